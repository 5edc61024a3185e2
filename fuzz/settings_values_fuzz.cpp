// Fuzz target: the values users write by hand into the settings file
// (colours, yes/no keys, the window placement, the recent files) and the
// command-line options.  The input is the settings file's text, then, after
// a NUL byte, the program's arguments, one a line.
#include "core/globals.h"
#include "core/settings.h"
#include "files/recent.h"
#include "shell/mainwnd.h"
#include "shell/startup.h"

#include "platform/win.h"
#include "scratch_path.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Names the broken rule on stderr before aborting, so that a crash report tells which of the many
// checks failed.
void Check(bool ok, const char* what)
{
    if (ok) return;
    fprintf(stderr, "settings_values: %s\n", what);
    abort();
}

void Settings(const std::string& text)
{
    // The path is made once and the file rewritten for every input; SettingsPath is then pointed
    // at it before any of the settings readers run.
    static const std::string path = fuzzscratch::Path("settings-values-fuzz", ".ini");
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    snprintf(SettingsPath, sizeof SettingsPath, "%s", path.c_str());

    // 7 is neither yes nor no, so it shows whether a refused read left the flag alone. The -1 in
    // each colour below serves the same end, being outside 0..255.
    int flag = 7;
    const int read = ReadBoolSetting("Stuff", "ConsoleOnTop", &flag);
    Check(read ? flag == 0 || flag == 1 : flag == 7, "a yes/no value other than 0 or 1");
    int rgb[3] = {-1, -1, -1};
    if (ReadColorSetting("Colors", "Grid", &rgb[0], &rgb[1], &rgb[2]))
        for (int c : rgb) Check(c >= 0 && c <= 255, "a colour outside 0..255");
    else
        Check(rgb[0] == -1 && rgb[1] == -1 && rgb[2] == -1, "a refused colour changed its outputs");

    char size[200];
    GetPrivateProfileString("Stuff", "WindowSize", "x", size, sizeof size, SettingsPath);
    RECT r;
    // The rectangle is looked at only when the placement is accepted. Right and bottom are
    // exclusive edges: on this 1024 by 768 screen a right edge of 1024 passes and 1025 aborts.
    if (SavedPlacementOnScreen(size, 1024, 768, &r))
        Check(r.left >= 0 && r.top >= 0 && r.right <= 1024 && r.bottom <= 768 &&
                  r.right - r.left >= MainMinTrackSize && r.bottom - r.top >= MainMinTrackSize,
              "a placement off the screen or below the minimum size");

    LoadRecentFiles();
    // A negative RecentFilesMax counts as zero here: with -5 the list must be empty, and with 500
    // it may still hold no more than 100.
    Check(RecentFiles.count <= 100 && RecentFiles.count <= std::max(RecentFilesMax, 0),
          "more recent files than Max or the limit");
    for (int i = 0; i < RecentFiles.count; ++i) Check(RecentFile(i) != nullptr, "a null entry");
    SaveRecentFiles();
}

void Arguments(const std::string& text)
{
    // The first word stands for the program's name. Empty lines become empty arguments, but a
    // final newline adds none: "a\n\nb\n" gives bront, a, an empty word and b.
    std::vector<std::string> words{"bront"};
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    // Pointers are taken only once the word list is complete, since a growing vector moves its
    // strings and would leave earlier pointers dangling. The closing null is not counted in argc.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int argc = (int)words.size();
    const PlatformOptions o = PlatformOptionsFromArgs(&argc, argv.data());
    std::string line;
    // A width of 0 means there is no screen size to judge, so the range test is left out.
    if (CommandLineFromArgs(o, argc, argv.data(), &line) == 0 && o.width)
        Check(o.width >= PlatformMinScreenWidth && o.height >= PlatformMinScreenHeight &&
                  o.width <= PlatformMaxScreenSide && o.height <= PlatformMaxScreenSide,
              "a screen size out of range was taken");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string in(reinterpret_cast<const char*>(data), size);
    // Without a NUL, cut is npos: the whole input is settings text and the arguments are not
    // tried. Only the first NUL divides, so later ones stay inside the arguments.
    const size_t cut = in.find('\0');
    Settings(in.substr(0, cut));
    if (cut != std::string::npos) Arguments(in.substr(cut + 1));
    return 0;
}
