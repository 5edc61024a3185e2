// recent.cpp - the recent-file list and its settings keys.
#include "files/recent.h"

#include "core/command.h"
#include "core/console.h"
#include "core/parse.h"
#include "core/globals.h"

#include "platform/win.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

LIST RecentFiles = {nullptr, 0, 0, (int32_t)sizeof(char*), 12};
int RecentFilesMax = 10;

namespace {

// Set by LoadRecentFiles: a list never read is never written over the file.
bool g_loaded = false;
// The largest key LoadRecentFiles could read (Max, at most 100): keys up
// to it are deleted when the list is written, so none stays behind with a
// Max above 30.
int g_largest_key = 0;

constexpr char kSection[] = "RecentFiles";
// Entries read at most, whatever Max says.
constexpr int kReadLimit = 100;
// Keys deleted up to this number when the list is written.
constexpr int kKeyLimit = 30;

char*& Entry(int i)
{
    return *static_cast<char**>(GetListItem(&RecentFiles, i));
}

void FreeEntries()
{
    for (int i = 0; i < RecentFiles.count; ++i) free(Entry(i));
    FreeList(&RecentFiles);
}

// A value however long: a path cut short would name another file.
std::string ReadWholeValue(const char* key)
{
    std::string value(512, '\0');
    for (;;) {
        DWORD n = GetPrivateProfileString(kSection, key, "x", value.data(), (DWORD)value.size(),
                                          SettingsPath);
        if (n + 1 < value.size()) {
            value.resize(n);
            return value;
        }
        value.assign(value.size() * 2, '\0');
    }
}

}  // namespace

void LoadRecentFiles()
{
    FreeEntries();
    InitList(&RecentFiles, (int)sizeof(char*), 12);
    g_loaded = true;
    RecentFilesMax = (int)GetPrivateProfileInt(kSection, "Max", 10, SettingsPath);
    g_largest_key = RecentFilesMax < kReadLimit ? RecentFilesMax : kReadLimit;
    for (int i = 1; i <= RecentFilesMax && i <= kReadLimit; ++i) {
        char key[16];
        snprintf(key, sizeof key, "%d", i);
        std::string value = ReadWholeValue(key);
        if (SameTextIgnoringCase(value.c_str(), "x")) break;
        char* copy = strdup(value.c_str());
        if (!copy || !AddListItem(&RecentFiles, &copy)) {
            free(copy);
            break;
        }
    }
}

void SaveRecentFiles()
{
    if (!g_loaded) return;
    g_loaded = false;
    char key[16];
    for (int i = 0; i < RecentFiles.count; ++i) {
        snprintf(key, sizeof key, "%d", i + 1);
        WritePrivateProfileString(kSection, key, Entry(i), SettingsPath);
    }
    const int last = g_largest_key > kKeyLimit ? g_largest_key : kKeyLimit;
    for (int i = RecentFiles.count + 1; i <= last; ++i) {
        snprintf(key, sizeof key, "%d", i);
        WritePrivateProfileString(kSection, key, nullptr, SettingsPath);
    }
    FreeEntries();
}

void AddRecentFile(const char* path)
{
    if (!path || SamePrefixIgnoringCase(ModelFileName, "Untitled.", 9)) return;
    char* copy = strdup(path);
    if (!copy) return;
    if (RecentFiles.count == 0) {
        if (RecentFilesMax == 0 || !AddListItem(&RecentFiles, &copy)) free(copy);
        return;
    }
    for (int i = 0; i < RecentFiles.count; ++i)
        // Exactly: two names differing in case are two files here.
        if (strcmp(Entry(i), path) == 0) {
            char* old = Entry(i);
            int count = RecentFiles.count;
            RemoveListItem(&RecentFiles, i);
            if (RecentFiles.count < count) free(old);
            break;
        }
    if (!InsertListItem(&RecentFiles, &copy, 0)) free(copy);
    TrimRecentFiles();
}

void TrimRecentFiles()
{
    int keep = RecentFilesMax < 0 ? 0 : RecentFilesMax;
    for (int i = keep; i < RecentFiles.count; ++i) free(Entry(i));
    if (RecentFiles.count > keep) RecentFiles.count = keep;
}

void OpenRecentFile(int identifier)
{
    if (identifier < 120 || identifier > 130) return;
    const char* path = RecentFile(identifier - 120);
    if (!path) return;
    // The command line has no way to quote a double quote.
    if (strchr(path, '"')) {
        ConsolePrintf("A file name cannot hold a double quote: %s\n", path);
        return;
    }
    std::string text = std::string("Open \"") + path + "\"";
    QueueCommand(text.c_str());
}

const char* RecentFile(int i)
{
    char** entry = static_cast<char**>(GetListItem(&RecentFiles, i));
    return entry ? *entry : nullptr;
}
