// mainwnd.cpp - the main window's class, creation, placement, message
// handling and closing.
#include "palettes/toolbox.h"
#include "palettes/workspace.h"
#include "shell/mainwnd.h"

#include "palettes/layout.h"
#include "core/command.h"
#include "core/console.h"
#include "shell/keys.h"
#include "shell/mainmenu.h"
#include "core/parse.h"
#include "core/settings.h"
#include "shell/startup.h"
#include "core/statusbar.h"
#include "files/filecmds.h"
#include "view/getpoint.h"
#include "view/mscribe.h"
#include "view/prompts.h"
#include "view/viewport.h"

#include "platform/backend_headless.h"
#include "platform/charset.h"

#include <algorithm>
#include <cstdio>

namespace {

// Stays 0 for a normal close. WM_CLOSE sets it when changes are lost at the end of the input, and
// WM_DESTROY posts it and sets it back to 0.
int g_quit_code = 0;  // the quit message's code when the window goes

// The class names are kept because UnregisterMainWindowClasses needs them again.
char g_main_class[64];
char g_frame_class[64];
bool g_main_registered = false;

void ReportClassFailure()
{
    MessageBox(nullptr, "Could not register window class", nullptr, MB_OK);
}

}  // namespace

// Reads "left,top,right,bottom" and fits it to the screen. Returns 1 with *out filled, or 0 with
// *out untouched when the text can't be parsed or the rectangle is too small or entirely off the
// screen.
int SavedPlacementOnScreen(const char* text, int screen_width, int screen_height, RECT* out)
{
    int q[4];
    if (!text || !ParseIntQuad(text, q)) return 0;
    // In 64 bits: a hand-edited file may hold any int.
    long long left = q[0], top = q[1], width = (long long)q[2] - q[0],
              height = (long long)q[3] - q[1];
    // Also catches a rectangle whose right or bottom edge lies before its left or top one, as its
    // size comes out negative.
    if (width < MainMinTrackSize || height < MainMinTrackSize) return 0;
    if (left >= screen_width || top >= screen_height || left + width <= 0 || top + height <= 0)
        return 0;
    // A screen smaller than the one the placement was saved on: the
    // window keeps its place as far as it can and shrinks only to fit.
    width = std::min<long long>(width, screen_width);
    height = std::min<long long>(height, screen_height);
    // The size was capped to the screen first, so the upper bound can't fall below 0, which clamp
    // requires. On a 1024 wide screen a window from 900 to 1700 is 800 wide, so left is clamped to
    // 0..224 and becomes 224.
    left = std::clamp<long long>(left, 0, screen_width - width);
    top = std::clamp<long long>(top, 0, screen_height - height);
    *out = RECT{(LONG)left, (LONG)top, (LONG)(left + width), (LONG)(top + height)};
    return 1;
}

namespace {

// [Stuff] WindowSize and WindowMaximized, over the placement the window has.
void PlaceMainWindow()
{
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    // Starts from the present placement, so whatever the settings don't supply keeps its value.
    GetWindowPlacement(MainWindow, &wp);
    char size[200];
    // The default "x" can't begin a number, so it marks a missing entry for the test below.
    GetPrivateProfileString("Stuff", "WindowSize", "x", size, sizeof size, SettingsPath);
    RECT r;
    if (size[0] != 'x' && SavedPlacementOnScreen(size, GetSystemMetrics(SM_CXSCREEN),
                                                 GetSystemMetrics(SM_CYSCREEN), &r))
        wp.rcNormalPosition = r;
    int maximized = 1;
    ReadBoolSetting("Stuff", "WindowMaximized", &maximized);
    // The normal rectangle is set even when the window starts maximized, so restoring it later
    // leads to the saved size.
    wp.showCmd = maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    // This also shows the window, which is why CreateMainWindow has no ShowWindow call for it.
    SetWindowPlacement(MainWindow, &wp);
}

// Writes the placement for the next start.
void SavePlacement(HWND hwnd)
{
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    // If the placement can't be read, the one saved earlier stays in the settings.
    if (!GetWindowPlacement(hwnd, &wp)) return;
    char size[64];
    // The rectangle of the restored window, even while it is maximized or minimized.
    const RECT& n = wp.rcNormalPosition;
    snprintf(size, sizeof size, "%d,%d,%d,%d", (int)n.left, (int)n.top, (int)n.right,
             (int)n.bottom);
    WritePrivateProfileString("Stuff", "WindowSize", size, SettingsPath);
    // A minimized window that would restore to maximized is saved as maximized, so the next start
    // doesn't depend on its being an icon at closing time.
    bool maximized = wp.showCmd == SW_SHOWMAXIMIZED ||
                     (wp.showCmd == SW_SHOWMINIMIZED && (wp.flags & WPF_RESTORETOMAXIMIZED));
    WritePrivateProfileString("Stuff", "WindowMaximized", maximized ? "y" : "n", SettingsPath);
}

}  // namespace

// Registers the classes, then creates the main window, its children and their contents. Returns 1,
// or 0 at the first failure, leaving what was already created in place.
int CreateMainWindow()
{
    // Must precede CreateWindow, which loads "MENU_1" through the class.
    RegisterMainMenu();
    snprintf(g_main_class, sizeof g_main_class, "Bront Parent %d Class",
             (int)(intptr_t)AppInstance);
    WNDCLASS wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = MainWndProc;
    wc.hInstance = AppInstance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)GetStockObject(LTGRAY_BRUSH);
    wc.lpszMenuName = "MENU_1";
    wc.lpszClassName = g_main_class;
    g_main_registered = RegisterClass(&wc) != 0;
    // The same structure serves three classes, so a field not reset here carries over to the next
    // one.
    wc.lpszMenuName = nullptr;
    // The viewport frame and the viewports.
    snprintf(g_frame_class, sizeof g_frame_class, "Bront Frame %d Class",
             (int)(intptr_t)AppInstance);
    wc.lpfnWndProc = ViewportFrameProc;
    wc.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
    wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    wc.lpszClassName = g_frame_class;
    RegisterClass(&wc);
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
    wc.lpfnWndProc = ViewportWndProc;
    wc.cbWndExtra = 4;
    wc.hIcon = nullptr;
    wc.hbrBackground = (HBRUSH)GetStockObject(GRAY_BRUSH);
    wc.lpszClassName = ViewportClassName();
    RegisterClass(&wc);
    if (!RegisterConsoleClasses(AppInstance) || !RegisterStatusBarClass(AppInstance)) {
        ReportClassFailure();
        return 0;
    }

    MainWindow = CreateWindow(g_main_class, "Brontivane", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                              nullptr, AppInstance, nullptr);
    if (!MainWindow) return 0;
    ViewportFrameWindow =
        CreateWindow(g_frame_class, "", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 10, 10,
                     MainWindow, nullptr, AppInstance, nullptr);
    if (!ViewportFrameWindow) return 0;

    Console = CreateConsole(MainWindow, AppInstance);
    if (!Console) return 0;
    ConsoleWindow = Console->command_pane.window;
    // A line entered in either pane goes to the same command queue.
    Console->command_pane.line_entered = QueueCommandWord;
    Console->history_pane.line_entered = QueueCommandWord;

    StatusBar = CreateStatusBar(MainWindow, AppInstance);
    if (!StatusBar) return 0;
    // x, y and z with their coordinates form one group; a value; a spare.
    static const int widths[8] = {2, 8, 2, 8, 2, 8, 8, 8};
    static const uint32_t joined[8] = {0, 1, 1, 1, 1, 1, 0, 0};
    SetStatusPanes(StatusBar, 8, widths, joined);
    SetStatusText(StatusBar, 0, "x");
    SetStatusText(StatusBar, 2, "y");
    SetStatusText(StatusBar, 4, "z");

    ShowWindow(ViewportFrameWindow, SW_SHOW);
    ShowWindow(ConsoleWindow, SW_SHOW);
    ShowWindow(StatusBar->window, SW_SHOW);
    PlaceMainWindow();
    // The children are placed once they all exist, whether or not the
    // placement changed the window's size.
    LayoutMainWindow();
    UpdateWindow(MainWindow);
    UpdateWindow(ViewportFrameWindow);
    UpdateWindow(ConsoleWindow);
    UpdateWindow(StatusBar->window);
    return 1;
}

// A second call does nothing, as both marks are cleared. The frame's name doubles as the mark for
// the frame and viewport classes.
void UnregisterMainWindowClasses(HINSTANCE instance)
{
    if (g_main_registered) UnregisterClass(g_main_class, instance);
    g_main_registered = false;
    if (g_frame_class[0]) {
        UnregisterClass(g_frame_class, instance);
        UnregisterClass(ViewportClassName(), instance);
    }
    g_frame_class[0] = 0;
}

LRESULT CALLBACK MainWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    // The arm's reports count only while some input is waited for.
    if (InputDepth && MscribeIsActive() && msg == MscribeUpdateMsg()) {
        OnMscribeUpdate(wparam, lparam);
        return 0;
    }
    switch (msg) {
    case WM_SIZE: LayoutMainWindow(); return 0;
    // A modal dialog disables the main window; the palettes follow it.
    case WM_ENABLE: EnableToolboxWindows((int)wparam); return 0;
    case WM_DESTROY:
        DestroyAllViewports();
        // The globals are cleared so that code testing them, such as Exit and Menu, sees that the
        // window is gone.
        MainWindow = nullptr;
        ViewportFrameWindow = nullptr;
        ConsoleWindow = nullptr;
        StatusBar = nullptr;  // freed with its window
        PostQuitMessage(g_quit_code);
        g_quit_code = 0;
        return 0;
    case WM_GETMINMAXINFO: {
        auto* mm = reinterpret_cast<MINMAXINFO*>(lparam);
        mm->ptMinTrackSize = POINT{MainMinTrackSize, MainMinTrackSize};
        return 0;
    }
    case WM_ACTIVATE:
        // The low word holds the activation state; the high word tells whether the window is
        // minimized.
        if (LOWORD(wparam) != WA_INACTIVE) SetFocus(hwnd);
        return 0;
    case WM_SETFOCUS:
        if (Console) ShowConsoleCaret(&Console->command_pane);
        return 0;
    case WM_KILLFOCUS:
        if (Console) HideConsoleCaret(&Console->command_pane);
        return 0;
    case WM_CLOSE:
    case WM_QUERYENDSESSION:
        // A changed document asks to be saved first: Cancel, or a save that
        // failed, keeps the program running.  The workspace is saved with
        // the palettes.
        if (DocumentModified && msg == WM_CLOSE && plat::HeadlessInputEnded() &&
            !plat::HeadlessHasMessageBoxAnswer()) {
            // A script that ended leaves no one to answer the question.
            fprintf(stderr, "bront: the input ended; the changes to %s were not saved\n",
                    plat::Cp1252ToUtf8(ModelFileName).c_str());
            g_quit_code = ExitUnsavedChanges;
        } else if (DocumentModified) {
            const int answer = QuerySaveChanges();
            // Returning 0 keeps the window open on WM_CLOSE and refuses the end of the session on
            // WM_QUERYENDSESSION. Answering No goes on without saving.
            if (answer == IDCANCEL || (answer == IDYES && SaveCommand() != 1)) return 0;
        }
        SaveLastWorkspace();
        // Has to happen before DestroyWindow, while the window still has a placement to read.
        SavePlacement(hwnd);
        // This message only asks for consent, so the window isn't destroyed here.
        if (msg == WM_QUERYENDSESSION) return 1;
        DestroyWindow(hwnd);
        return 0;
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
    case WM_LBUTTONDOWN:
    // Breaks instead of returning, so DefWindowProc still handles the click, such as dragging by
    // the title bar.
    case WM_RBUTTONDOWN: SetFocus(hwnd); break;
    case WM_KEYDOWN: ProcessKeyDown((int)wparam, lparam); return 0;
    case WM_COMMAND: MenuCommand(LOWORD(wparam)); return 0;
    case WM_INITMENUPOPUP: InitMenuPopup((HMENU)wparam); return 0;
    case WM_QUERYDRAGICON: return (LRESULT)ProgramIcon;
    case WM_PAINT:
        if (IsIconic(hwnd) && ProgramIcon) {
            PAINTSTRUCT ps;
            HDC hdc = BeginPaint(hwnd, &ps);
            RECT r;
            GetClientRect(hwnd, &r);
            // Centres a 32 by 32 icon in the client area.
            DrawIcon(hdc, (r.right - 32) / 2, (r.bottom - 32) / 2, ProgramIcon);
            EndPaint(hwnd, &ps);
            return 0;
        }
        break;
    case WM_CHAR:
        // The main window holds the focus, so typed characters arrive here and are passed to the
        // console.
        if (ConsoleWindow) SendMessage(ConsoleWindow, WM_CHAR, wparam, lparam);
        return 0;
    default: break;
    }
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

int Exit()
{
    // Posted, not sent: the command returns before the window closes, and closing takes the same
    // path as the close box, with its question about unsaved changes.
    if (MainWindow) PostMessage(MainWindow, WM_CLOSE, 0, 0);
    return 1;
}
