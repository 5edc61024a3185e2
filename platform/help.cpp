// help.cpp - the help engine: one modeless help window with a finder (the
// list of topic titles) beside a topic view.
//
// There are no help files on disk.  The program hands the engine each file's
// topics (keyword, title, text) under the file's name before it asks for the
// file, as a compiled help file would carry them; WinHelp then looks a file
// up by that name.  The engine holds copies, so the program's texts may go
// away after the call.  Keywords are compared ignoring letter case, as the
// help keyword index is.
#include "platform/help.h"

#include "platform/test.h"
#include "platform/window.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <strings.h>
#include <vector>

namespace plat {

namespace {

constexpr const char* kHelpClass = "HelpEngineWindow";
constexpr int kFinderId = 1;
constexpr int kViewId = 2;
constexpr int kMargin = 6;

struct Topic {
    std::string keyword, title, text;
};

struct HelpFile {
    std::vector<Topic> topics;
};

// Help file names compare ignoring letter case, as paths of the program's
// help files did.
struct NoCase {
    bool operator()(const std::string& a, const std::string& b) const
    {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};

std::map<std::string, HelpFile, NoCase>* g_files = nullptr;
HWND g_window = nullptr;
std::string g_shown_file;  // the file whose topics the finder lists

HelpFile* FindFile(const char* name)
{
    if (!g_files || !name) return nullptr;
    auto it = g_files->find(name);
    return it == g_files->end() ? nullptr : &it->second;
}

void Layout(HWND hwnd)
{
    RECT rc;
    GetClientRect(hwnd, &rc);
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    int finder_w = std::max(60, w / 3);
    MoveWindow(GetDlgItem(hwnd, kFinderId), kMargin, kMargin, finder_w - kMargin,
               std::max(0, h - 2 * kMargin), TRUE);
    MoveWindow(GetDlgItem(hwnd, kViewId), finder_w + kMargin, kMargin,
               std::max(0, w - finder_w - 2 * kMargin), std::max(0, h - 2 * kMargin), TRUE);
}

void ShowTopic(const HelpFile& file, int index)
{
    if (!g_window || index < 0 || index >= (int)file.topics.size()) return;
    const Topic& t = file.topics[(size_t)index];
    SetDlgItemText(g_window, kViewId, t.text.c_str());
    SetWindowText(g_window, t.title.c_str());
}

// Fills the finder with the file's topic titles (sorted by the list box),
// each item remembering its topic.
void FillFinder(const char* name, const HelpFile& file)
{
    HWND list = GetDlgItem(g_window, kFinderId);
    SendMessage(list, LB_RESETCONTENT, 0, 0);
    for (size_t i = 0; i < file.topics.size(); ++i) {
        LRESULT at = SendMessage(list, LB_ADDSTRING, 0, (LPARAM)file.topics[i].title.c_str());
        if (at >= 0) SendMessage(list, LB_SETITEMDATA, (WPARAM)at, (LPARAM)i);
    }
    g_shown_file = name;
    SetDlgItemText(g_window, kViewId, "");
}

void SelectTopic(int index)
{
    HWND list = GetDlgItem(g_window, kFinderId);
    int n = (int)SendMessage(list, LB_GETCOUNT, 0, 0);
    for (int i = 0; i < n; ++i)
        if ((int)SendMessage(list, LB_GETITEMDATA, (WPARAM)i, 0) == index) {
            SendMessage(list, LB_SETCURSEL, (WPARAM)i, 0);
            return;
        }
}

LRESULT CALLBACK HelpProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    switch (msg) {
    case WM_CREATE:
        CreateWindow("LISTBOX", "",
                     WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY |
                         LBS_SORT | LBS_HASSTRINGS,
                     0, 0, 10, 10, hwnd, (HMENU)(intptr_t)kFinderId, PlatformInstance(), nullptr);
        CreateWindow("EDIT", "",
                     WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY |
                         ES_AUTOVSCROLL,
                     0, 0, 10, 10, hwnd, (HMENU)(intptr_t)kViewId, PlatformInstance(), nullptr);
        Layout(hwnd);
        return 0;
    case WM_SIZE:
        Layout(hwnd);
        return 0;
    case WM_COMMAND:
        if (LOWORD(wparam) == kFinderId && HIWORD(wparam) == LBN_SELCHANGE) {
            HWND list = GetDlgItem(hwnd, kFinderId);
            LRESULT sel = SendMessage(list, LB_GETCURSEL, 0, 0);
            HelpFile* f = FindFile(g_shown_file.c_str());
            if (f && sel >= 0) ShowTopic(*f, (int)SendMessage(list, LB_GETITEMDATA, (WPARAM)sel, 0));
        }
        return 0;
    case WM_DESTROY:
        if (g_window == hwnd) g_window = nullptr;
        return 0;
    }
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

// The help window, made on first use: modeless, owned by `owner` so it stays
// above it, and left open while the program goes on.
bool EnsureWindow(HWND owner)
{
    if (g_window && IsWindow(g_window)) return true;
    int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    int w = std::min(560, sw), h = std::min(400, sh);
    g_window = CreateWindowEx(0, kHelpClass, "Help Topics", WS_OVERLAPPEDWINDOW, (sw - w) / 2,
                              (sh - h) / 2, w, h, owner, nullptr, PlatformInstance(), nullptr);
    return g_window != nullptr;
}

}  // namespace

void HelpInit()
{
    WNDCLASS wc{};
    wc.lpfnWndProc = HelpProc;
    wc.hbrBackground = (HBRUSH)(intptr_t)(COLOR_BTNFACE + 1);
    wc.lpszClassName = kHelpClass;
    RegisterSystemClass(wc);
}

void HelpShutdown()
{
    delete g_files;
    g_files = nullptr;
    g_window = nullptr;
    g_shown_file.clear();
}

HWND HelpWindow()
{
    return g_window && IsWindow(g_window) ? g_window : nullptr;
}

}  // namespace plat

namespace headless {

HWND HelpWindow()
{
    return plat::HelpWindow();
}

}  // namespace headless

using namespace plat;

BOOL HelpRegisterFile(LPCSTR file, const HELPTOPIC* topics, int count)
{
    if (!file || !*file || count < 0 || (count > 0 && !topics)) return FALSE;
    if (!g_files) g_files = new std::map<std::string, HelpFile, NoCase>;
    HelpFile f;
    for (int i = 0; i < count; ++i) {
        const HELPTOPIC& t = topics[i];
        f.topics.push_back({t.keyword ? t.keyword : "", t.title ? t.title : "", t.text ? t.text : ""});
    }
    (*g_files)[file] = std::move(f);
    // An open finder of this file shows the new topics.
    if (HelpWindow() && !strcasecmp(g_shown_file.c_str(), file)) {
        FillFinder(file, (*g_files)[file]);
        SetWindowText(g_window, "Help Topics");
    }
    return TRUE;
}

BOOL WinHelp(HWND owner, LPCSTR file, UINT command, ULONG_PTR data)
{
    if (command == HELP_QUIT) {
        if (HelpWindow()) DestroyWindow(g_window);
        return TRUE;
    }
    HelpFile* f = FindFile(file);
    if (!f) {
        MessageBox(owner, "The help file could not be found.", "Help", MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    if (command != HELP_FINDER && command != HELP_KEY) return FALSE;
    if (!EnsureWindow(owner)) return FALSE;
    FillFinder(file, *f);
    SetWindowText(g_window, "Help Topics");
    if (command == HELP_KEY) {
        const char* key = (const char*)data;
        int found = -1;
        for (size_t i = 0; key && i < f->topics.size(); ++i)
            if (!strcasecmp(f->topics[i].keyword.c_str(), key)) {
                found = (int)i;
                break;
            }
        if (found >= 0) {
            SelectTopic(found);
            ShowTopic(*f, found);
        } else {
            std::string text = "No topic has the keyword \"";
            text += key ? key : "";
            text += "\".";
            SetDlgItemText(g_window, kViewId, text.c_str());
        }
    }
    // Shown without taking the activation: the user reads beside the
    // console and goes on typing there (the answer a waiting command asked
    // for); a click brings the help window forward.
    if (!IsWindowVisible(g_window))
        ShowWindow(g_window, SW_SHOWNOACTIVATE);
    else
        SetWindowPos(g_window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return TRUE;
}
