// commdlg.cpp - message boxes, the file dialogs and path splitting.
//
// Every message box is logged with its caption, text, buttons and answer.
// Headless, a box takes the next scripted answer, or runs as a real dialog
// when a dialog script waits for it, or else takes its least destructive
// button (Cancel, else No, else OK), reported in strict mode and on standard
// error otherwise.  The display back end always shows the box: our own
// dialog with an icon, the word-wrapped text and its buttons.
//
// The file dialogs are our own modal dialog: a name field, the files of the
// current folder that match the chosen filter (letter case ignored, so
// "*.WS" finds "x.ws"), the folders with "..", and the list of filters.
// Headless they take the next scripted path (or cancel) unless a dialog
// script drives the real one.  Either way the chosen name passes the same
// checks: the default extension is appended as given to a name without
// one, a missing folder or (for opening) file is refused with a message, an
// existing file to be overwritten asks first.  The current directory never
// changes.
#include "platform/win.h"

#include "platform/backend_headless.h"
#include "platform/dialog.h"
#include "platform/sysfile.h"
#include "platform/window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fnmatch.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// --- message boxes --------------------------------------------------------------------

int LeastDestructive(UINT type)
{
    // The low four bits of type choose the button set. The id returned here must be one that
    // Buttons gives for the same type, because RunBox and MessageBox return it as the user's
    // answer.
    switch (type & 0x0F) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL: return IDCANCEL;
    case MB_YESNO: return IDNO;
    default: return IDOK;
    }
}

// The order is the left-to-right order on screen, and also what the default-button number in type
// counts along: number 1 in a Yes/No/Cancel box is No.
std::vector<int> Buttons(UINT type)
{
    switch (type & 0x0F) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    default: return {IDOK};
    }
}

// Tests an answer, whether scripted, clicked or returned by the dialog, against the buttons of
// this box, so that a caller gets no id it did not ask for.
bool Offers(UINT type, int id)
{
    std::vector<int> b = Buttons(type);
    return std::find(b.begin(), b.end(), id) != b.end();
}

// The "&" marks the access key on the button; MessageBox skips it when it prints a label on
// standard error.
const char* Label(int id)
{
    switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDYES: return "&Yes";
    default: return "&No";
    }
}

// What BoxProc needs to build and paint one box. It lives on RunBox's stack and only borrows its
// strings, which is enough because the modal loop ends before RunBox returns. text may be null.
struct BoxRun {
    const char* text;
    UINT type;
    const char* caption;
};

// Sizes in pixels: BoxProc lays the box out itself instead of using the template's dialog units.
constexpr int kBoxMargin = 12, kBoxIcon = 32, kButtonW = 75, kButtonH = 23, kButtonGap = 8;

// Draws within a square of kBoxIcon pixels with its top left corner at x, y: a triangle for the
// exclamation, a filled circle for the other icons.
void DrawBoxIcon(HDC dc, UINT icon, int x, int y)
{
    COLORREF fill = icon == MB_ICONHAND          ? RGB(255, 0, 0)
                    : icon == MB_ICONEXCLAMATION ? RGB(255, 255, 0)
                                                 : RGB(0, 0, 255);
    HBRUSH b = CreateSolidBrush(fill);
    HGDIOBJ ob = SelectObject(dc, b);
    HGDIOBJ op = SelectObject(dc, GetStockObject(BLACK_PEN));
    if (icon == MB_ICONEXCLAMATION) {
        // With x = y = 12 the corners are (28,13), (43,42) and (13,42), inside the 32-pixel
        // square.
        POINT tri[3] = {{x + 16, y + 1}, {x + 31, y + 30}, {x + 1, y + 30}};
        Polygon(dc, tri, 3);
    } else {
        Ellipse(dc, x, y, x + kBoxIcon, y + kBoxIcon);
    }
    // The old pen and brush go back first: a brush must not be deleted while it is selected into a
    // device context.
    SelectObject(dc, op);
    SelectObject(dc, ob);
    DeleteObject(b);
    const char* glyph = icon == MB_ICONHAND          ? "X"
                        : icon == MB_ICONQUESTION    ? "?"
                        : icon == MB_ICONEXCLAMATION ? "!"
                                                     : "i";
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, icon == MB_ICONEXCLAMATION ? RGB(0, 0, 0) : RGB(255, 255, 255));
    HGDIOBJ of = SelectObject(dc, GetStockObject(SYSTEM_FONT));
    // Starting 4 pixels down moves the centre of the glyph 2 pixels below that of the square,
    // towards the wider part of the triangle.
    RECT r{x, y + 4, x + kBoxIcon, y + kBoxIcon};
    DrawText(dc, glyph, 1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, of);
}

// WM_INITDIALOG creates the text and buttons, then sizes the window around them; WM_PAINT adds the
// icon; WM_COMMAND ends the dialog with the chosen id. The BoxRun travels in DWLP_USER, which the
// later messages check for null.
INT_PTR CALLBACK BoxProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_INITDIALOG: {
        auto* run = (BoxRun*)lp;
        SetWindowLongPtr(dlg, DWLP_USER, lp);
        HFONT font = plat::DialogFont(dlg);
        UINT icon = run->type & 0xF0;
        // The text starts at 12 without an icon and at 12 + 32 + 12 = 56 with one.
        int tx = kBoxMargin + (icon ? kBoxIcon + kBoxMargin : 0);
        // Lines wrap at three fifths of the screen width, but not below 200: 384 pixels on a
        // 640-pixel screen. DT_CALCRECT draws nothing and leaves the measured size in tr. The
        // dialog's font has to be selected for this, since the text control is given the same one.
        RECT tr{0, 0, std::max(200, GetSystemMetrics(SM_CXSCREEN) * 3 / 5), 0};
        HDC dc = GetDC(dlg);
        HGDIOBJ old = SelectObject(dc, font);
        DrawText(dc, run->text ? run->text : "", -1, &tr, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
        SelectObject(dc, old);
        ReleaseDC(dlg, dc);
        // Text lower than the icon still gets a row of the icon's height.
        int text_h = std::max<int>(tr.bottom, icon ? kBoxIcon : 0);
        std::vector<int> ids = Buttons(run->type);
        // Three buttons take 3 * 75 + 2 * 8 = 241 pixels.
        int bw = (int)ids.size() * kButtonW + ((int)ids.size() - 1) * kButtonGap;
        int cw = std::max<int>(tx + tr.right + kBoxMargin, bw + 2 * kBoxMargin);
        // Wide enough for the whole caption beside its system and close boxes.
        SIZE cap{0, 0};
        if (run->caption) {
            HDC cdc = GetDC(dlg);
            HGDIOBJ of = SelectObject(cdc, GetStockObject(SYSTEM_FONT));
            GetTextExtentPoint32(cdc, run->caption, (int)strlen(run->caption), &cap);
            SelectObject(cdc, of);
            ReleaseDC(dlg, cdc);
        }
        cw = std::max<int>(cw, (int)cap.cx + 2 * GetSystemMetrics(SM_CXSIZE) + 16);
        // Text row and button row with a margin above, between and below. One short line beside an
        // icon gives 12 + 32 + 12 + 23 + 12 = 91.
        int ch = kBoxMargin + text_h + kBoxMargin + kButtonH + kBoxMargin;
        // The text is centred on the row: 13 pixels of text beside an icon start at 12 + (32 - 13)
        // / 2 = 21. SS_NOPREFIX matches the DT_NOPREFIX used in measuring, so an "&" in a message
        // or file name shows as itself.
        HWND t =
            CreateWindow("STATIC", run->text ? run->text : "", WS_CHILD | WS_VISIBLE | SS_NOPREFIX,
                         tx, kBoxMargin + (text_h - tr.bottom) / 2, tr.right + 1, tr.bottom, dlg,
                         (HMENU)(intptr_t)-1, nullptr, nullptr);
        SendMessage(t, WM_SETFONT, (WPARAM)font, FALSE);
        // Bits 8 and 9 hold the number of the default button, counted from 0. A number past the
        // last button, such as 2 in a Yes/No box, falls back to the first.
        int def = (run->type >> 8) & 3;
        if (def >= (int)ids.size()) def = 0;
        int x = (cw - bw) / 2;
        HWND focus = nullptr;
        for (size_t i = 0; i < ids.size(); ++i) {
            DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP |
                          ((int)i == def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
            HWND b =
                CreateWindow("BUTTON", Label(ids[i]), style, x, ch - kBoxMargin - kButtonH,
                             kButtonW, kButtonH, dlg, (HMENU)(intptr_t)ids[i], nullptr, nullptr);
            SendMessage(b, WM_SETFONT, (WPARAM)font, FALSE);
            if ((int)i == def) focus = b;
            x += kButtonW + kButtonGap;
        }
        // cw and ch are the client area; this adds the frame and caption so that MoveWindow gets
        // the outer size.
        RECT wr{0, 0, cw, ch};
        AdjustWindowRectEx(&wr, (DWORD)GetWindowLongPtr(dlg, GWL_STYLE), FALSE,
                           (DWORD)GetWindowLongPtr(dlg, GWL_EXSTYLE));
        int w = wr.right - wr.left, h = wr.bottom - wr.top;
        // The box is centred over its owner, or on the screen when it has none.
        RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        if (HWND owner = GetWindow(dlg, GW_OWNER)) GetWindowRect(owner, &area);
        int ax = (area.left + area.right - w) / 2, ay = (area.top + area.bottom - h) / 2;
        // Keeps the box on the screen. The inner max is needed when the box is larger than the
        // screen: the upper bound would turn negative, and std::clamp requires it not to be below
        // the lower one. Such a box then starts at 0.
        ax = std::clamp(ax, 0, std::max(0, GetSystemMetrics(SM_CXSCREEN) - w));
        ay = std::clamp(ay, 0, std::max(0, GetSystemMetrics(SM_CYSCREEN) - h));
        MoveWindow(dlg, ax, ay, w, h, FALSE);
        // Returning FALSE tells the dialog code that the focus has already been set, so it stays
        // on the default button instead of moving to the first.
        SetFocus(focus);
        return FALSE;
    }
    case WM_PAINT: {
        auto* r = (BoxRun*)GetWindowLongPtr(dlg, DWLP_USER);
        UINT icon = r ? r->type & 0xF0 : 0;
        // A box without an icon has nothing of its own to paint and leaves the message to the
        // default handling.
        if (!icon) return FALSE;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(dlg, &ps);
        if (dc) DrawBoxIcon(dc, icon, kBoxMargin, kBoxMargin);
        EndPaint(dlg, &ps);
        return TRUE;
    }
    case WM_COMMAND: {
        auto* r = (BoxRun*)GetWindowLongPtr(dlg, DWLP_USER);
        int id = LOWORD(wp);
        if (!r) return FALSE;
        // Escape and the close box mean Cancel, or OK for a box with OK only;
        // a Yes/No box must be answered.
        if (id == IDCANCEL && !Offers(r->type, IDCANCEL)) {
            if ((r->type & 0x0F) != MB_OK) return TRUE;
            id = IDOK;
        }
        // Commands whose id is not one of the box's buttons are taken but end nothing.
        if (Offers(r->type, id)) EndDialog(dlg, id);
        return TRUE;
    }
    default: return FALSE;
    }
}

// Shows the box and waits for the answer. If the dialog cannot be created, or ends with an id the
// box does not offer, the least destructive button counts as the answer.
int RunBox(HWND owner, const char* text, const char* caption, UINT type)
{
    // The template has no controls and only a token size, because BoxProc creates the controls and
    // sets the real size once it has measured the text.
    static const DialogTemplate kBox = {
        "#messagebox",   "", 0,       0, 10, 10, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
        "MS Sans Serif", 8,  nullptr, {}};
    BoxRun run{text, type, caption};
    HWND dlg = plat::CreateDialogFrom(&kBox, nullptr, owner, BoxProc, (LPARAM)&run, true);
    if (!dlg) return LeastDestructive(type);
    SetWindowText(dlg, caption);
    INT_PTR r = plat::RunModalDialog(dlg, owner, "message box");
    return Offers(type, (int)r) ? (int)r : LeastDestructive(type);
}

// --- paths ------------------------------------------------------------------------------

// Paths here are the program's (its 8-bit set); the system's names are
// converted where they come in and go out.
std::string Cwd()
{
    char buf[4096];
    std::string cwd;
    // The root stands in when the current directory cannot be read or its name cannot be expressed
    // in the program's character set.
    return getcwd(buf, sizeof buf) && plat::ProgramFileName(buf, &cwd) ? cwd : std::string("/");
}

// Follows symbolic links, so a link to a folder is a folder. A path that cannot be examined is
// neither a folder nor a file.
bool IsDir(const std::string& p)
{
    struct stat st;
    return stat(plat::SystemFileName(p.c_str()).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whatever exists and is not a folder counts, devices and pipes included.
bool IsFile(const std::string& p)
{
    struct stat st;
    return stat(plat::SystemFileName(p.c_str()).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The entries of a folder the program can name, without "." and "..".
std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list, just like an empty one. The names come
    // in the order the system returns them, so sorting is left to the callers.
    if (DIR* d = opendir(plat::SystemFileName(folder.c_str()).c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n;
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..") &&
                plat::ProgramFileName(e->d_name, &n))
                names.push_back(n);
        }
        closedir(d);
    }
    return names;
}

// A path made absolute against `base` and tidied: "." and ".." resolved
// by name, doubled separators dropped.
std::string Absolute(const std::string& path, const std::string& base)
{
    std::string p = path;
    for (char& c : p)
        if (c == '\\') c = '/';
    // Only the text is worked on, so the path need not exist. For example "..\b//x.ws" against
    // "/home/a" becomes "/home/a/../b//x.ws" and ends as "/home/b/x.ws".
    if (p.empty() || p[0] != '/') p = base + "/" + p;
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        std::string part = p.substr(i, j - i);
        if (part == "..") {
            // A ".." at the root has nothing to remove and is ignored.
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const std::string& part : parts) out += "/" + part;
    // The result has no trailing slash unless it is the root itself; Folder and the code that
    // joins names to a folder rely on that.
    return out.empty() ? "/" : out;
}

// Expects a path from Absolute: "/a/b" gives "/a", and "/a" gives "/".
std::string Folder(const std::string& abs)
{
    size_t s = abs.rfind('/');
    return s == 0 || s == std::string::npos ? "/" : abs.substr(0, s);
}

// Looks for both separators because it is also given the caller's initial name, which has not been
// through Absolute.
std::string FileName(const std::string& abs)
{
    size_t s = abs.find_last_of("/\\");
    return s == std::string::npos ? abs : abs.substr(s + 1);
}

// The name of an existing entry that differs from `abs` only in letter
// case (names typed, and default extensions, follow no case), else abs.
std::string ExistingSpelling(const std::string& abs)
{
    struct stat st;
    // An exact match wins before any search, so two files differing only in case can both be
    // reached.
    if (stat(plat::SystemFileName(abs.c_str()).c_str(), &st) == 0) return abs;
    std::string folder = Folder(abs), name = FileName(abs);
    std::string found;
    // Only the last part of the path is matched without case; the folder must be spelled as it is.
    // Of several candidates the first one the system lists is taken.
    for (const std::string& e : FolderEntries(folder))
        if (strcasecmp(e.c_str(), name.c_str()) == 0) {
            found = e;
            break;
        }
    // Nothing similar exists, so a new file keeps the spelling the user typed.
    if (found.empty()) return abs;
    // The root adds no prefix, as "/" + "/" would double the separator.
    return (folder == "/" ? "" : folder) + "/" + found;
}

// Patterns separated by ';'; letter case is ignored and "*.*" takes every name.
bool Matches(const std::string& name, const std::string& patterns)
{
    // Each piece between semicolons is trimmed and tried in turn, so "*.ws; *.txt" takes names of
    // either kind. Empty pieces match nothing.
    size_t i = 0;
    while (i <= patterns.size()) {
        size_t j = patterns.find(';', i);
        if (j == std::string::npos) j = patterns.size();
        std::string p = patterns.substr(i, j - i);
        while (!p.empty() && p.front() == ' ') p.erase(p.begin());
        while (!p.empty() && p.back() == ' ') p.pop_back();
        // Must come before fnmatch, for which "*.*" requires a dot and would leave out a name such
        // as "README".
        if (p == "*.*" || p == "*") return true;
        if (!p.empty() && fnmatch(p.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
        i = j + 1;
    }
    return false;
}

// --- the file dialog ------------------------------------------------------------------------

enum : int {
    // These ids tie the controls in kFileDialog to the messages that FileProc and FillLists send
    // and receive.
    kNameEdit = 1152,
    kFileList = 1120,
    kFolderText = 1088,
    kFolderList = 1121,
    kFilterList = 1136
};

// The state of one file dialog, shared by the scripted and the interactive route. It lives on
// RunFileDialog's stack. The caller's structure, ofn, is written only when Accept succeeds.
struct FileRun {
    OPENFILENAME* ofn = nullptr;
    bool save = false;
    std::vector<std::pair<std::string, std::string>> filters;  // description, patterns
    // Counted from 0, whereas the caller's nFilterIndex counts from 1; RunFileDialog and Accept
    // convert.
    int filter = 0;
    // Always absolute; typed names are resolved against it, not against the current directory.
    std::string folder;
    std::string pattern;  // a wildcard typed into the name field, else empty
    bool done = false;
    bool ok = false;
};

std::string Title(const FileRun& r)
{
    if (r.ofn->lpstrTitle) return r.ofn->lpstrTitle;
    return r.save ? "Save As" : "Open";
}

// A typed wildcard takes precedence over the chosen filter. Without any filters all names are
// shown.
std::string CurrentPatterns(const FileRun& r)
{
    if (!r.pattern.empty()) return r.pattern;
    if (r.filter >= 0 && r.filter < (int)r.filters.size())
        return r.filters[(size_t)r.filter].second;
    return "*.*";
}

// Takes the name the user gave: true when the dialog is done (r.ok says
// whether with a name); false when it stays open (a folder was entered, a
// pattern typed, or a question answered No).
bool Accept(FileRun& r, HWND parent, const std::string& typed)
{
    OPENFILENAME* ofn = r.ofn;
    if (typed.empty()) return false;
    std::string full = Absolute(typed, r.folder);
    // Tested before the extension is added, so that typing ".." or "sub" enters the folder instead
    // of looking for a file.
    if (IsDir(full)) {
        r.folder = full;
        r.pattern.clear();
        return false;
    }
    std::string name = FileName(full);
    if (name.find_first_of("*?") != std::string::npos) {
        r.folder = Folder(full);
        r.pattern = name;
        return false;
    }
    std::string title = Title(r);
    // With the default extension "ws", "report" becomes "report.ws", while "report.txt" and "v1.2"
    // already hold a dot and stay as they are.
    if (name.find('.') == std::string::npos && ofn->lpstrDefExt && *ofn->lpstrDefExt) {
        full += ".";
        full += ofn->lpstrDefExt;
    }
    // Has to follow the extension: "report" with the default "WS" must still find "report.ws". The
    // checks below and the overwrite question then concern the file that really exists.
    full = ExistingSpelling(full);
    char msg[4200];
    // Saving always needs an existing folder; opening needs one only if the caller set one of the
    // two flags.
    if ((r.save || (ofn->Flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST))) &&
        !IsDir(Folder(full))) {
        snprintf(msg, sizeof msg, "%s\nPath does not exist.\nCheck the path and try again.",
                 full.c_str());
        MessageBox(parent, msg, title.c_str(), MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    if (!r.save && (ofn->Flags & OFN_FILEMUSTEXIST) && !IsFile(full)) {
        snprintf(msg, sizeof msg, "%s\nFile not found.\nCheck the file name and try again.",
                 full.c_str());
        MessageBox(parent, msg, title.c_str(), MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    if (r.save && (ofn->Flags & OFN_OVERWRITEPROMPT) && IsFile(full)) {
        snprintf(msg, sizeof msg, "%s already exists.\nDo you want to replace it?", full.c_str());
        if (MessageBox(parent, msg, title.c_str(), MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
            return false;
    }
    r.done = true;
    // A name that does not fit the caller's buffer counts as Cancel.
    if (full.size() + 1 > ofn->nMaxFile) {
        r.ok = false;
        return true;
    }
    // Reached only after every check, so after a refusal or a Cancel the caller's buffer still
    // holds what it held before.
    memcpy(ofn->lpstrFile, full.c_str(), full.size() + 1);
    // Offsets count from the start of the path: "/docs/x.ws" has its last slash at 5 and its dot
    // at 7, giving nFileOffset 6 and nFileExtension 8. A dot before the last slash belongs to a
    // folder, and the extension offset is then 0.
    size_t slash = full.rfind('/');
    ofn->nFileOffset = (WORD)std::min<size_t>(slash + 1, 0xFFFF);
    size_t dot = full.rfind('.');
    ofn->nFileExtension =
        dot != std::string::npos && dot > slash ? (WORD)std::min<size_t>(dot + 1, 0xFFFF) : 0;
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
        std::string t = full.substr(slash + 1);
        // The title is cut to fit its buffer, unlike the full path, where a name too long cancels.
        size_t n = std::min<size_t>(t.size(), ofn->nMaxFileTitle - 1);
        memcpy(ofn->lpstrFileTitle, t.data(), n);
        ofn->lpstrFileTitle[n] = 0;
    }
    if (!r.filters.empty()) ofn->nFilterIndex = (DWORD)r.filter + 1;
    r.ok = true;
    return true;
}

// Rebuilds the folder text and both lists from r. It has to be called after each change of folder,
// filter or pattern, as nothing else refreshes them.
void FillLists(HWND dlg, FileRun& r)
{
    SetDlgItemText(dlg, kFolderText, r.folder.c_str());
    SendDlgItemMessage(dlg, kFileList, LB_RESETCONTENT, 0, 0);
    SendDlgItemMessage(dlg, kFolderList, LB_RESETCONTENT, 0, 0);
    std::vector<std::string> files, folders;
    const std::string patterns = CurrentPatterns(r);
    for (const std::string& n : FolderEntries(r.folder)) {
        // Names starting with a dot are not listed, though they can still be typed.
        if (n.empty() || n[0] == '.') continue;
        std::string path = r.folder + (r.folder == "/" ? "" : "/") + n;
        if (IsDir(path))
            folders.push_back(n);
        else if (Matches(n, patterns))
            files.push_back(n);
    }
    for (const std::string& f : files)
        SendDlgItemMessage(dlg, kFileList, LB_ADDSTRING, 0, (LPARAM)f.c_str());
    // Sorted here because ".." must stay on top, so kFolderList has no LBS_SORT. The file list
    // does have it and takes its names unsorted.
    std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    });
    if (r.folder != "/") folders.insert(folders.begin(), "..");
    for (const std::string& f : folders)
        SendDlgItemMessage(dlg, kFolderList, LB_ADDSTRING, 0, (LPARAM)f.c_str());
}

// When Accept returns false it may have changed the folder or the pattern, so the lists are filled
// again. A finished dialog without a usable name ends as Cancel.
void TryAccept(HWND dlg, FileRun& r, const std::string& typed)
{
    if (Accept(r, dlg, typed)) {
        EndDialog(dlg, r.ok ? IDOK : IDCANCEL);
        return;
    }
    FillLists(dlg, r);
}

// Turns the controls' messages into changes of the FileRun kept in DWLP_USER, which is null until
// WM_INITDIALOG stores it. Names go through TryAccept; folder and filter choices change the state
// and call FillLists.
INT_PTR CALLBACK FileProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp)
{
    auto* r = (FileRun*)GetWindowLongPtr(dlg, DWLP_USER);
    switch (msg) {
    case WM_INITDIALOG: {
        r = (FileRun*)lp;
        SetWindowLongPtr(dlg, DWLP_USER, lp);
        SetWindowText(dlg, Title(*r).c_str());
        for (const auto& f : r->filters)
            SendDlgItemMessage(dlg, kFilterList, LB_ADDSTRING, 0, (LPARAM)f.first.c_str());
        SendDlgItemMessage(dlg, kFilterList, LB_SETCURSEL, (WPARAM)r->filter, 0);
        FillLists(dlg, *r);
        // Only the last part of the initial name is shown, since the folder has its own field.
        SetDlgItemText(dlg, kNameEdit,
                       FileName(r->ofn->lpstrFile ? r->ofn->lpstrFile : "").c_str());
        RECT wr;
        GetWindowRect(dlg, &wr);
        int w = wr.right - wr.left, h = wr.bottom - wr.top;
        MoveWindow(dlg, (GetSystemMetrics(SM_CXSCREEN) - w) / 2,
                   (GetSystemMetrics(SM_CYSCREEN) - h) / 2, w, h, FALSE);
        return TRUE;
    }
    case WM_COMMAND: {
        if (!r) return FALSE;
        int id = LOWORD(wp), code = HIWORD(wp);
        char buf[1024];
        // Selecting a file only copies its name to the name field; a double click accepts it as
        // well.
        if (id == kFileList) {
            int i = (int)SendDlgItemMessage(dlg, kFileList, LB_GETCURSEL, 0, 0);
            if (i < 0) return TRUE;
            SendDlgItemMessage(dlg, kFileList, LB_GETTEXT, (WPARAM)i, (LPARAM)buf);
            SetDlgItemText(dlg, kNameEdit, buf);
            if (code == LBN_DBLCLK) TryAccept(dlg, *r, buf);
        } else if (id == kFolderList && code == LBN_DBLCLK) {
            int i = (int)SendDlgItemMessage(dlg, kFolderList, LB_GETCURSEL, 0, 0);
            if (i < 0) return TRUE;
            SendDlgItemMessage(dlg, kFolderList, LB_GETTEXT, (WPARAM)i, (LPARAM)buf);
            // Absolute also handles "..": from "/docs/a" it leads to "/docs". A typed pattern
            // stays in force in the new folder.
            r->folder = Absolute(buf, r->folder);
            FillLists(dlg, *r);
        } else if (id == kFilterList && code == LBN_SELCHANGE) {
            int i = (int)SendDlgItemMessage(dlg, kFilterList, LB_GETCURSEL, 0, 0);
            if (i >= 0) r->filter = i;
            // Without this the typed wildcard would go on overriding the filter just chosen.
            r->pattern.clear();
            FillLists(dlg, *r);
        } else if (id == IDOK) {
            GetDlgItemText(dlg, kNameEdit, buf, sizeof buf);
            TryAccept(dlg, *r, buf);
        } else if (id == IDCANCEL) {
            EndDialog(dlg, IDCANCEL);
        }
        return TRUE;
    }
    default: return FALSE;
    }
}

// Positions and sizes are in dialog units. The order of the controls is the tab order, and a
// label's access key leads to the next control that can take the focus, so each label must stay
// ahead of its field. LBS_NOTIFY makes the lists send the selection and double-click messages
// FileProc acts on.
const DialogTemplate kFileDialog = {
    "#filedialog",
    "",
    0,
    0,
    264,
    184,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
    "MS Sans Serif",
    8,
    nullptr,
    {
        rc::LText("File &name:", -1, 6, 6, 120, 9),
        rc::EditText(kNameEdit, 6, 16, 120, 12, ES_AUTOHSCROLL),
        rc::ListBox(kFileList, 6, 32, 120, 100, LBS_SORT | LBS_NOTIFY | WS_VSCROLL | WS_BORDER),
        rc::LText("&Folders:", -1, 134, 6, 124, 9),
        rc::LText("", kFolderText, 134, 16, 124, 9, SS_NOPREFIX),
        rc::ListBox(kFolderList, 134, 32, 124, 100, LBS_NOTIFY | WS_VSCROLL | WS_BORDER),
        rc::LText("List files of &type:", -1, 6, 138, 120, 9),
        rc::ListBox(kFilterList, 6, 148, 120, 32, LBS_NOTIFY | WS_VSCROLL | WS_BORDER),
        rc::DefPushButton("OK", IDOK, 208, 148, 50, 14),
        rc::PushButton("Cancel", IDCANCEL, 208, 166, 50, 14),
    }};

// Sets up a FileRun from the caller's structure, then has Accept judge names from the script or
// from the dialog. Returns TRUE only when a name was written to lpstrFile.
BOOL RunFileDialog(LPOPENFILENAME ofn, bool save)
{
    if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0) return FALSE;
    FileRun r;
    r.ofn = ofn;
    r.save = save;
    // The filter is a run of zero-terminated strings in pairs, ended by an empty one:
    // "Texts\0*.txt\0\0" gives one pair. A description without a pattern ends the list.
    for (const char* p = ofn->lpstrFilter; p && *p;) {
        std::string desc = p;
        p += desc.size() + 1;
        if (!*p) break;
        std::string pat = p;
        p += pat.size() + 1;
        r.filters.emplace_back(desc, pat);
    }
    // nFilterIndex 1 means the first filter, stored as 0; 0 or a number past the end also selects
    // the first.
    r.filter = ofn->nFilterIndex >= 1 && ofn->nFilterIndex <= r.filters.size()
                   ? (int)ofn->nFilterIndex - 1
                   : 0;
    // The start folder: the one asked for, else that of the initial name,
    // else the current directory.
    std::string cwd = Cwd();
    // strnlen keeps the read inside the caller's buffer even if no terminator is found there.
    std::string initial(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile));
    if (ofn->lpstrInitialDir && *ofn->lpstrInitialDir && IsDir(Absolute(ofn->lpstrInitialDir, cwd)))
        r.folder = Absolute(ofn->lpstrInitialDir, cwd);
    else if (initial.find_first_of("/\\") != std::string::npos &&
             IsDir(Folder(Absolute(initial, cwd))))
        r.folder = Folder(Absolute(initial, cwd));
    else
        r.folder = cwd;
    HWND owner = ofn->hwndOwner && IsWindow(ofn->hwndOwner) ? ofn->hwndOwner : nullptr;

    if (plat::HeadlessActive()) {
        std::string path;
        bool cancel = false;
        bool answered = false;
        // A refused name, an entered folder or a typed pattern leaves the question open, so the
        // next scripted path is tried, resolved against the folder reached so far. Messages raised
        // by Accept go through MessageBox and take scripted answers of their own.
        while (plat::TakeFileDialogAnswer(&path, &cancel)) {
            answered = true;
            if (cancel) return FALSE;
            if (Accept(r, owner, path)) return r.ok;
        }
        // Scripted paths that ran out without settling the matter, or no script at all, end as
        // Cancel with a report. Only when no path was taken and a dialog script is waiting does
        // the real dialog open below.
        if (answered || !plat::HeadlessHasDialogAnswer()) {
            std::string why = "a file dialog was not answered by the script: " + Title(r);
            if (plat::HeadlessStrict())
                plat::HeadlessFault(why.c_str());
            else
                fprintf(stderr, "bront: %s\n", why.c_str());
            return FALSE;
        }
    }
    HWND dlg = plat::CreateDialogFrom(&kFileDialog, nullptr, owner, FileProc, (LPARAM)&r, true);
    if (!dlg) return FALSE;
    INT_PTR res = plat::RunModalDialog(dlg, owner, "file dialog");
    return res == IDOK && r.ok;
}

// Copies at most n - 1 bytes and terminates (n > 0).
void Put(char* out, size_t n, const char* begin, const char* end)
{
    // A null pointer means the caller does not want this part.
    if (!out) return;
    size_t len = std::min<size_t>((size_t)(end - begin), n - 1);
    memcpy(out, begin, len);
    out[len] = 0;
}

}  // namespace

// Chooses where the answer comes from, in this order when headless: a scripted answer that fits
// the box, the real dialog if a dialog script waits, then the least destructive button. The result
// is logged in every case.
int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    const char* title = caption ? caption : "Error";
    if (owner && !IsWindow(owner)) owner = nullptr;
    int answer = 0;
    bool scripted = false;
    if (plat::HeadlessActive()) {
        const bool taken = plat::TakeMessageBoxAnswer(&answer);
        scripted = taken && Offers(type, answer);
        // The unfitting answer has already been taken from the script and is not tried again.
        // Adding the comparison to the pointer skips a leading "&", so "&Yes" prints as "Yes".
        if (taken && !scripted && !plat::HeadlessStrict())
            fprintf(stderr, "bront: the scripted answer %s is not a button of this box\n",
                    Label(answer) + (Label(answer)[0] == '&'));
        if (!scripted && plat::HeadlessHasDialogAnswer()) {
            answer = RunBox(owner, text, title, type);
            scripted = true;
        } else if (!scripted) {
            answer = LeastDestructive(type);
            // Tests read the log; a person running the program reads standard error.
            if (!plat::HeadlessStrict())
                fprintf(stderr, "bront: %s: %s\n", title, text ? text : "");
        }
    } else {
        answer = RunBox(owner, text, title, type);
        // Tells the log that the answer was really given, not filled in by LeastDestructive.
        scripted = true;
    }
    plat::LogMessageBox(title, text, type, answer, scripted);
    return answer;
}

BOOL GetOpenFileName(LPOPENFILENAME ofn)
{
    return RunFileDialog(ofn, false);
}
BOOL GetSaveFileName(LPOPENFILENAME ofn)
{
    return RunFileDialog(ofn, true);
}

// Each part keeps its punctuation: "c:/docs/v1.2/x.ws" gives "c:", "/docs/v1.2/", "x" and ".ws".
// Parts that are absent become empty strings, and each is cut to its _MAX_ size.
void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext)
{
    if (!path) path = "";
    const char* p = path;
    const char* end = path + strlen(path);
    const char* d_end = p;
    if (((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':')
        d_end = p + 2;
    Put(drive, _MAX_DRIVE, p, d_end);
    const char* last_sep = nullptr;
    for (const char* q = d_end; q < end; ++q)
        if (*q == '/' || *q == '\\') last_sep = q;
    const char* name = last_sep ? last_sep + 1 : d_end;
    Put(dir, _MAX_DIR, d_end, name);
    // The search starts at the name, so the dot in a folder such as "v1.2" is not taken for an
    // extension. The last dot counts: "a.b.c" splits into "a.b" and ".c".
    const char* dot = nullptr;
    for (const char* q = name; q < end; ++q)
        if (*q == '.') dot = q;
    if (!dot) dot = end;
    Put(fname, _MAX_FNAME, name, dot);
    Put(ext, _MAX_EXT, dot, end);
}

// Joins the parts, adding ":", "/" and "." only where they are missing: "c", "docs", "x" and "ws"
// give "c:docs/x.ws". Null or empty parts add nothing.
void _makepath(char* path, const char* drive, const char* dir, const char* fname, const char* ext)
{
    if (!path) return;
    std::string out;
    if (drive && *drive) {
        out += drive;
        if (out.back() != ':') out += ':';
    }
    if (dir && *dir) {
        out += dir;
        if (out.back() != '/' && out.back() != '\\') out += '/';
    }
    if (fname) out += fname;
    if (ext && *ext) {
        if (*ext != '.') out += '.';
        out += ext;
    }
    // The path is written only after all parts have been read, so it may share a buffer with one
    // of them. A longer result is cut to _MAX_PATH - 1 bytes.
    Put(path, _MAX_PATH, out.data(), out.data() + out.size());
}
