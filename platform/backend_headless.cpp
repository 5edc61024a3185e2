// backend_headless.cpp - the back end without a display: a virtual clock,
// scheduled input, scripted answers, and the stdin script of the headless
// program.
//
// The clock starts at a fixed value and moves only when the program waits:
// a poll that finds nothing adds 1 ms (so "wait up to 400 ms" loops end after
// 400 empty polls), and a blocking wait jumps to the next scheduled event or
// timer.  Runs are therefore deterministic.
//
// The headless program reads its script from standard input when it would
// otherwise block: a plain line is typed (each character, then Enter) into
// whatever has the focus; "@" lines are directives (see RunDirective).  At
// the end of the input the main window is asked to close once (a changed
// document is then given up unless an answer was scripted); a program
// still running 10 virtual seconds later exits with status 3.
#include "platform/backend_headless.h"
#include "platform/armlib.h"
#include "platform/charset.h"
#include "platform/dialog.h"
#include "platform/queue.h"

#include "platform/screen.h"
#include "platform/window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <strings.h>
#include <unistd.h>
#include <vector>

namespace plat {

namespace {

constexpr uint32_t kStartTime = 1000;

struct Scheduled {
    uint32_t due;
    uint64_t seq;
    RawEvent ev;
    std::function<void()> call;  // when set, run instead of delivering ev
};

struct State {
    uint32_t now = kStartTime;
    std::vector<Scheduled> schedule;  // sorted by (due, seq)
    uint64_t seq = 0;
    bool script = false;
    bool eof = false;
    bool close_posted = false;
    uint32_t eof_time = 0;
    uint32_t wait_until = 0;
    bool waiting = false;
    int beeps = 0;
    std::deque<int> box_answers;
    std::deque<std::pair<bool, std::string>> file_answers;
    std::deque<std::function<void(HWND)>> dialog_answers;
    std::vector<headless::MessageBoxRecord> box_log;
    bool strict = false;
    void (*hook)(const char*) = nullptr;
    bool has_clipboard = false;  // a stand-in for the desktop's clipboard
    std::string clipboard;
    bool tty = false;     // the script is typed at a terminal, which echoes it
    std::string echoed;   // what the terminal showed that the mirror has yet to repeat
    // A plain line that came while a dialog held the focus: typed once the
    // dialog, cancelled for it, is gone.
    bool has_pending = false;
    std::string pending;
    uint64_t cancelled_dialog = 0;  // serial of the dialog last cancelled for a line
};

State* g = nullptr;

void DeliverDue()
{
    while (g && !g->schedule.empty() && (int32_t)(g->now - g->schedule.front().due) >= 0) {
        Scheduled s = std::move(g->schedule.front());
        g->schedule.erase(g->schedule.begin());
        if (s.call)
            s.call();
        else
            DeliverRawEvent(s.ev);
    }
}

// --- the stdin script ---------------------------------------------------------

int VkForChar(unsigned char c)
{
    if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
    switch (c) {
    case ' ': return VK_SPACE;
    case '\r':
    case '\n': return VK_RETURN;
    case '\t': return VK_TAB;
    case '\b': return VK_BACK;
    case 27: return VK_ESCAPE;
    default: return VK_PACKET;
    }
}

void TypeNow(unsigned char c)
{
    RawEvent down;
    down.kind = RawKind::KeyDown;
    down.vk = VkForChar(c);
    down.ch = c == '\n' ? '\r' : c;
    DeliverRawEvent(down);
    RawEvent up = down;
    up.kind = RawKind::KeyUp;
    up.ch = 0;
    DeliverRawEvent(up);
}

struct KeyName {
    const char* name;
    int vk;
};
const KeyName kKeyNames[] = {
    {"escape", VK_ESCAPE},   {"esc", VK_ESCAPE},     {"enter", VK_RETURN},  {"return", VK_RETURN},
    {"tab", VK_TAB},         {"backspace", VK_BACK}, {"delete", VK_DELETE}, {"del", VK_DELETE},
    {"insert", VK_INSERT},   {"home", VK_HOME},      {"end", VK_END},       {"pageup", VK_PRIOR},
    {"pgup", VK_PRIOR},      {"pagedown", VK_NEXT},  {"pgdn", VK_NEXT},     {"left", VK_LEFT},
    {"right", VK_RIGHT},     {"up", VK_UP},          {"down", VK_DOWN},     {"shift", VK_SHIFT},
    {"control", VK_CONTROL}, {"ctrl", VK_CONTROL},   {"alt", VK_MENU},      {"space", VK_SPACE},
};

int KeyByName(const char* name)
{
    for (const KeyName& k : kKeyNames)
        if (strcasecmp(k.name, name) == 0) return k.vk;
    if ((name[0] == 'f' || name[0] == 'F') && name[1]) {
        int n = atoi(name + 1);
        if (n >= 1 && n <= 12) return VK_F1 + n - 1;
    }
    if (name[0] && !name[1]) return VkForChar((unsigned char)name[0]);
    return 0;
}

// Flags after the coordinates: right, middle, shift, ctrl, alt.
void ParseFlags(const std::vector<std::string>& words, size_t from, int* button, unsigned* mods)
{
    for (size_t i = from; i < words.size(); ++i) {
        const char* w = words[i].c_str();
        if (!strcasecmp(w, "right"))
            *button = 2;
        else if (!strcasecmp(w, "middle"))
            *button = 3;
        else if (!strcasecmp(w, "shift"))
            *mods |= ModShift;
        else if (!strcasecmp(w, "ctrl") || !strcasecmp(w, "control"))
            *mods |= ModCtrl;
        else if (!strcasecmp(w, "alt"))
            *mods |= ModAlt;
    }
}

WindowObj* ChildByTitle(WindowObj* w, const std::string& title)
{
    for (WindowObj* c : w->children) {
        if (c->text == title) return c;
        if (WindowObj* d = ChildByTitle(c, title)) return d;
    }
    return nullptr;
}

// A top-level window of that title, else the first child window of one
// (a viewport, say), depth first.
WindowObj* WindowByTitle(const std::string& title)
{
    for (WindowObj* t : g_toplevel)
        if (t->text == title) return t;
    for (WindowObj* t : g_toplevel)
        if (WindowObj* c = ChildByTitle(t, title)) return c;
    return nullptr;
}

void EndOfInput()
{
    g->eof = true;
    g->close_posted = true;
    g->eof_time = g->now;
    if (WindowObj* m = MainWindow())
        PostMessage(m, WM_CLOSE, 0, 0);
    else
        PostQuitMessage(0);
}

}  // namespace

// The console types a line word by word, so a blank the terminal showed
// comes back as the end of a console line.  The first text that differs
// from the terminal's echo ends the matching: from there on all is shown.
std::string HeadlessMirrorText(const char* text)
{
    if (!g || g->echoed.empty()) return text;
    const char* p = text;
    size_t k = 0;
    while (*p && k < g->echoed.size()) {
        char want = g->echoed[k];
        if (*p != want && !(want == ' ' && *p == '\n')) break;
        ++p;
        ++k;
    }
    if (*p && k < g->echoed.size())
        g->echoed.clear();
    else
        g->echoed.erase(0, k);
    return p;
}

// The words of a directive line after its "@", split at blanks; a part in
// double quotes keeps its blanks and joins the word it touches, so
// window:"Edit Layers" is the one word window:Edit Layers and "" is an empty
// word.  False when a quote is not closed.
bool SplitDirective(const std::string& line, std::vector<std::string>* words)
{
    words->clear();
    size_t i = line.empty() || line[0] != '@' ? 0 : 1;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::string word;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            if (line[i] == '"') {
                size_t close = line.find('"', i + 1);
                if (close == std::string::npos) return false;
                word.append(line, i + 1, close - i - 1);
                i = close + 1;
            } else {
                word += line[i++];
            }
        }
        words->push_back(word);
    }
    return true;
}

namespace {

// The dialog that holds the focus (or, with the focus nowhere, the topmost
// shown dialog): what a typed line would reach, and what @field and
// @answer ok|cancel answer.  Null when none is open.
WindowObj* OpenDialog()
{
    HWND focus = GetFocus();
    if (focus && Live(focus)) {
        WindowObj* top = TopLevelOf(focus);
        if (IsDialogWindow(top)) return top;
    }
    // A dialog that opened while another window kept the focus (a chooser
    // over a display window) is open all the same.
    for (WindowObj* t : g_toplevel)
        if (IsDialogWindow(t) && IsWindowVisible(t) && IsWindowEnabled(t)) return t;
    return nullptr;
}

// A typed line is for the console: when a window of its own (a display
// window, Help, a clicked History window) holds the focus, the main window
// takes it back first, as a user would click it.
void FocusTheConsole()
{
    WindowObj* main = MainWindow();
    if (!main || !IsWindowEnabled(main)) return;
    HWND focus = GetFocus();
    if (focus && Live(focus) && TopLevelOf(focus) == main) return;
    SetActiveWindow(main);
    focus = GetFocus();
    if (!focus || !Live(focus) || TopLevelOf(focus) != main) SetFocus(main);
}

// A control's text as a name: without the mnemonic marks and a closing colon.
std::string ControlName(const std::string& text)
{
    std::string name;
    for (char c : text)
        if (c != '&') name += c;
    while (!name.empty() && (name.back() == ':' || name.back() == ' ')) name.pop_back();
    return name;
}

bool ClassIs(WindowObj* w, const char* name)
{
    return w->cls && strcasecmp(w->cls->name.c_str(), name) == 0;
}

// The dialog's control named `name`: its number, its own text (a check box,
// a button), or the text of the label just before it in the dialog's order.
WindowObj* DialogControl(WindowObj* dlg, const std::string& name)
{
    std::vector<WindowObj*> controls = dlg->children;
    std::sort(controls.begin(), controls.end(),
              [](const WindowObj* a, const WindowObj* b) { return a->serial < b->serial; });
    const bool number = !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
    for (size_t i = 0; i < controls.size(); ++i) {
        WindowObj* c = controls[i];
        if (number) {
            if (c->id == atoi(name.c_str())) return c;
            continue;
        }
        if (strcasecmp(ControlName(c->text).c_str(), name.c_str()) != 0) continue;
        if (!ClassIs(c, "STATIC")) return c;
        for (size_t k = i + 1; k < controls.size(); ++k)
            if (!ClassIs(controls[k], "STATIC")) return controls[k];
    }
    return nullptr;
}

// @field NAME TEXT: the open dialog's edit field gets the text, its check
// box is set (on, yes, 1) or cleared (off, no, 0).
void AnswerField(const std::vector<std::string>& words)
{
    WindowObj* dlg = OpenDialog();
    WindowObj* c = dlg && words.size() >= 3 ? DialogControl(dlg, words[1]) : nullptr;
    if (!c) {
        fprintf(stderr, "bront: @field: %s\n",
                !dlg ? "no dialog is open"
                     : words.size() < 3 ? "a field name and a text are needed"
                                        : ("the dialog has no field \"" + words[1] + "\"").c_str());
        return;
    }
    std::string text;
    if (!Utf8ToCp1252(words[2], &text)) {
        fprintf(stderr, "bront: @field: \"%s\" holds a character outside the program's set\n",
                words[2].c_str());
        return;
    }
    const DWORD type = c->style & BS_TYPEMASK;
    if (ClassIs(c, "BUTTON") && (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX)) {
        const bool on = !strcasecmp(text.c_str(), "on") || !strcasecmp(text.c_str(), "yes") ||
                        text == "1";
        SendMessage(c, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
        SendMessage(GetParent(c), WM_COMMAND, MAKEWPARAM(c->id, BN_CLICKED), (LPARAM)c);
        return;
    }
    // A radio button "on" is clicked (its group follows); a list selects
    // the item of the text.
    if (ClassIs(c, "BUTTON") && (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON)) {
        const bool on = !strcasecmp(text.c_str(), "on") || !strcasecmp(text.c_str(), "yes") ||
                        text == "1";
        if (on) SendMessage(c, BM_CLICK, 0, 0);
        return;
    }
    if (ClassIs(c, "LISTBOX")) {
        const LRESULT at = SendMessage(c, LB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)text.c_str());
        if (at < 0) {
            fprintf(stderr, "bront: @field: the list \"%s\" has no item \"%s\"\n", words[1].c_str(),
                    words[2].c_str());
            return;
        }
        SendMessage(c, LB_SETCURSEL, (WPARAM)at, 0);
        SendMessage(GetParent(c), WM_COMMAND, MAKEWPARAM(c->id, LBN_SELCHANGE), (LPARAM)c);
        return;
    }
    SetWindowText(c, text.c_str());
}

// Presses a dialog's button as a click would.
void PressButton(WindowObj* dlg, int id)
{
    SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dlg, id));
}

// Returns true when the directive produced something for the program to do.
bool RunDirective(const std::string& line)
{
    std::vector<std::string> words;
    if (!SplitDirective(line, &words)) {
        fprintf(stderr, "bront: a quote is not closed in the directive \"%s\"\n", line.c_str());
        return false;
    }
    if (words.empty()) return false;
    const std::string& cmd = words[0];
    auto num = [&](size_t k) { return k < words.size() ? atoi(words[k].c_str()) : 0; };
    if (cmd == "move" || cmd == "click" || cmd == "down" || cmd == "up") {
        RawEvent ev;
        ev.x = num(1);
        ev.y = num(2);
        ev.button = 1;
        ParseFlags(words, 3, &ev.button, &ev.mods);
        if (cmd == "move") {
            ev.kind = RawKind::MouseMove;
            DeliverRawEvent(ev);
        } else {
            if (cmd != "up") {
                ev.kind = RawKind::MouseDown;
                DeliverRawEvent(ev);
            }
            if (cmd != "down") {
                ev.kind = RawKind::MouseUp;
                DeliverRawEvent(ev);
            }
        }
        return true;
    }
    if (cmd == "key" && words.size() >= 2) {
        RawEvent ev;
        ev.kind = RawKind::KeyDown;
        ev.vk = KeyByName(words[1].c_str());
        int button = 0;
        ParseFlags(words, 2, &button, &ev.mods);
        if (!ev.vk) {
            fprintf(stderr, "bront: unknown key \"%s\"\n", words[1].c_str());
            return false;
        }
        if (words[1].size() == 1) ev.ch = (unsigned char)words[1][0];
        DeliverRawEvent(ev);
        ev.kind = RawKind::KeyUp;
        ev.ch = 0;
        DeliverRawEvent(ev);
        return true;
    }
    if (cmd == "wait") {
        g->wait_until = g->now + (uint32_t)std::max(0, num(1));
        g->waiting = true;
        return false;
    }
    if (cmd == "answer" && words.size() >= 2) {
        const char* a = words[1].c_str();
        int id = !strcasecmp(a, "yes")  ? IDYES
                 : !strcasecmp(a, "no") ? IDNO
                 : !strcasecmp(a, "ok") ? IDOK
                                        : IDCANCEL;
        // OK and Cancel answer an open dialog; otherwise the next message box.
        if (WindowObj* dlg = (id == IDOK || id == IDCANCEL) ? OpenDialog() : nullptr) {
            PressButton(dlg, id);
            return true;
        }
        PushMessageBoxAnswer(id);
        return false;
    }
    if (cmd == "field") {
        AnswerField(words);
        return false;
    }
    if (cmd == "file" && words.size() >= 2) {
        // An unquoted name is the rest of the line, blanks and all.
        size_t at = line.find_first_not_of(" \t", line.find("file") + 4);
        std::string rest = line[at] == '"' ? words[1] : line.substr(at);
        // The script is UTF-8; the dialog answers in the program's set.
        std::string name;
        if (!Utf8ToCp1252(rest, &name)) {
            fprintf(stderr, "bront: the file name \"%s\" holds a character outside the program's "
                            "character set\n", rest.c_str());
            return false;
        }
        PushFileDialogAnswer(strcasecmp(name.c_str(), "cancel") == 0 ? nullptr : name.c_str());
        return false;
    }
    if (cmd == "dump" && words.size() >= 3) {
        const std::string& what = words[1];
        const std::string& path = words[2];
        bool ok = false;
        if (what == "screen") {
            ok = headless::DumpScreenPNG(path.c_str());
        } else if (what.rfind("window:", 0) == 0 || what.rfind("client:", 0) == 0) {
            if (WindowObj* w = WindowByTitle(what.substr(7)))
                ok = headless::DumpWindowPNG(w, path.c_str(), what[0] == 'c');
        }
        if (!ok) fprintf(stderr, "bront: could not dump %s to %s\n", what.c_str(), path.c_str());
        return false;
    }
    if (cmd == "quit") {
        EndOfInput();
        return true;
    }
    fprintf(stderr, "bront: unknown directive \"%s\"\n", line.c_str());
    return false;
}

// Reads and runs one line; false at the end of the input or when the line
// gave the program nothing to do.
bool RunScriptLine()
{
    if (g->tty) g->echoed.clear();
    std::string line;
    if (g->has_pending) {
        line = g->pending;
        g->has_pending = false;
    } else {
        int c;
        while ((c = fgetc(stdin)) != EOF && c != '\n') line += (char)c;
        if (c == EOF && line.empty()) {
            EndOfInput();
            return true;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '@') return RunDirective(line);
    }
    // A typed line is for the console, never for a dialog: a dialog still
    // open is cancelled (once; one that stays is closed) and the line waits.
    if (WindowObj* dlg = OpenDialog()) {
        fprintf(stderr,
                "bront: the line \"%s\" came while the dialog \"%s\" was open; the dialog is "
                "cancelled (a script answers a dialog with @field and @answer)\n",
                line.c_str(), dlg->text.c_str());
        g->pending = line;
        g->has_pending = true;
        if (g->cancelled_dialog == dlg->serial) {
            DestroyWindow(dlg);
        } else {
            g->cancelled_dialog = dlg->serial;
            PressButton(dlg, IDCANCEL);
        }
        return true;
    }
    // Standard input is UTF-8; the program types in its 8-bit set.  A line
    // with a character outside it is refused whole: typing the rest would
    // make another word (and another command).
    std::string text;
    size_t bad = 0;
    if (!Utf8ToCp1252(line, &text, &bad)) {
        HeadlessBeep();
        fprintf(stderr,
                "bront: the line \"%s\" holds a character outside the program's character set "
                "(at byte %zu); it is not typed\n",
                line.c_str(), bad + 1);
        return false;
    }
    if (g->tty) g->echoed = line + "\n";
    FocusTheConsole();
    for (unsigned char ch : text) TypeNow(ch);
    TypeNow('\r');
    return true;
}

void JumpTo(uint32_t target)
{
    if ((int32_t)(target - g->now) > 0) g->now = target;
    DeliverDue();
}

void ScriptWait(uint32_t timeout)
{
    for (int guard = 0; guard < 100000; ++guard) {
        uint32_t next = timeout == kWaitForever ? kWaitForever : g->now + timeout;
        if (!g->schedule.empty()) next = std::min(next, g->schedule.front().due);
        if (g->waiting) {
            if ((int32_t)(g->wait_until - g->now) > 0) {
                JumpTo(std::min(next, g->wait_until));
                return;
            }
            g->waiting = false;
        }
        if (!g->schedule.empty() && (int32_t)(g->now - g->schedule.front().due) >= 0) {
            DeliverDue();
            return;
        }
        if (!g->eof) {
            if (RunScriptLine()) return;
            continue;
        }
        uint32_t limit = g->eof_time + 10000;
        if ((int32_t)(g->now - limit) >= 0) {
            fprintf(stderr, "bront: still running 10 s after the end of the input\n");
            fflush(stdout);
            fflush(stderr);
            _Exit(3);
        }
        JumpTo(std::min(next, limit));
        return;
    }
}

// --- back-end table ------------------------------------------------------------------

void HlShutdown()
{
    delete g;
    g = nullptr;
}
void HlPresent() {}
void HlPump()
{
    DeliverDue();
    ArmPoll();
}
uint32_t HlNow()
{
    return g ? g->now : 0;
}
void HlIdle()
{
    if (g) g->now += 1;
}

void HlWait(uint32_t timeout)
{
    if (!g) return;
    if (g->script) {
        ScriptWait(timeout);
        return;
    }
    uint32_t next = timeout == kWaitForever ? kWaitForever : g->now + timeout;
    if (!g->schedule.empty()) next = std::min(next, g->schedule.front().due);
    if (next == kWaitForever) {
        HeadlessFault("a wait that can never end: no input is scheduled and no timer runs");
        PostQuitMessage(-1);
        return;
    }
    JumpTo(next);
}

void HlBeep()
{
    HeadlessBeep();
}

// Headless, the screen is all there is to show.
bool HlReadPresented(int x, int y, uint32_t* rgb)
{
    if (x < 0 || y < 0 || x >= g_screen.width || y >= g_screen.height) return false;
    *rgb = g_screen.pixels[(size_t)y * g_screen.width + x];
    return true;
}

bool HlClipboardGet(std::string* text)
{
    if (!g || !g->has_clipboard) return false;
    *text = g->clipboard;
    return true;
}

void HlClipboardSet(const std::string& text)
{
    if (!g) return;
    g->clipboard = text;
    g->has_clipboard = !text.empty();
}

const Backend kHeadless = {
    "headless", HlShutdown,      HlPresent,      HlPump,         HlWait,
    HlIdle,     HlNow,           nullptr,        nullptr,        nullptr,
    HlBeep,     HlReadPresented, HlClipboardGet, HlClipboardSet, nullptr,
};

}  // namespace

bool HeadlessBackendInit(const PlatformOptions& options, int* width, int* height)
{
    delete g;
    g = new State;
    g->script = options.script_stdin;
    g->tty = options.script_stdin && isatty(0);
    *width = options.width > 0 ? options.width : 1024;
    *height = options.height > 0 ? options.height : 768;
    g_backend = &kHeadless;
    return true;
}

bool HeadlessActive()
{
    return g != nullptr;
}
bool HeadlessUnattended()
{
    return g && !g->script && g->schedule.empty();
}
bool HeadlessHasDialogAnswer()
{
    return g && !g->dialog_answers.empty();
}
bool HeadlessInputEnded()
{
    return g && g->script && g->eof;
}
bool HeadlessHasMessageBoxAnswer()
{
    return g && !g->box_answers.empty();
}
void HeadlessSetDesktopClipboard(const char* text)
{
    if (!g) return;
    g->has_clipboard = text != nullptr;
    g->clipboard = text ? text : "";
}
bool HeadlessDesktopClipboard(std::string* text)
{
    return HlClipboardGet(text);
}

namespace {

void Schedule(Scheduled s, int64_t at)
{
    if (at < 0 || (int32_t)((uint32_t)at - g->now) <= 0) {
        DeliverDue();  // earlier events first
        if (s.call)
            s.call();
        else
            DeliverRawEvent(s.ev);
        return;
    }
    s.due = (uint32_t)at;
    s.seq = g->seq++;
    auto it = std::upper_bound(
        g->schedule.begin(), g->schedule.end(), s, [](const Scheduled& a, const Scheduled& b) {
            return (int32_t)(a.due - b.due) < 0 || (a.due == b.due && a.seq < b.seq);
        });
    g->schedule.insert(it, std::move(s));
}

}  // namespace

void HeadlessSchedule(const RawEvent& ev, int64_t at)
{
    if (g) Schedule(Scheduled{0, 0, ev, nullptr}, at);
}

void HeadlessScheduleCall(std::function<void()> call, int64_t at)
{
    if (g && call) Schedule(Scheduled{0, 0, RawEvent{}, std::move(call)}, at);
}

void HeadlessAdvance(uint32_t ms)
{
    if (!g) return;
    uint32_t end = g->now + ms;
    while (!g->schedule.empty() && (int32_t)(end - g->schedule.front().due) >= 0) {
        if ((int32_t)(g->schedule.front().due - g->now) > 0) g->now = g->schedule.front().due;
        DeliverDue();
    }
    g->now = end;
}

uint32_t HeadlessNow()
{
    return g ? g->now : 0;
}
size_t HeadlessPending()
{
    return g ? g->schedule.size() : 0;
}
void HeadlessBeep()
{
    if (g) g->beeps++;
}
int HeadlessBeepCount()
{
    return g ? g->beeps : 0;
}

void PushMessageBoxAnswer(int id)
{
    if (g) g->box_answers.push_back(id);
}
void PushFileDialogAnswer(const char* path)
{
    if (g) g->file_answers.emplace_back(path == nullptr, path ? path : "");
}
void PushDialogAnswer(std::function<void(HWND)> script)
{
    if (g) g->dialog_answers.push_back(std::move(script));
}

bool TakeMessageBoxAnswer(int* id)
{
    if (!g || g->box_answers.empty()) return false;
    *id = g->box_answers.front();
    g->box_answers.pop_front();
    return true;
}

bool TakeFileDialogAnswer(std::string* path, bool* cancel)
{
    if (!g || g->file_answers.empty()) return false;
    *cancel = g->file_answers.front().first;
    *path = g->file_answers.front().second;
    g->file_answers.pop_front();
    return true;
}

bool TakeDialogAnswer(std::function<void(HWND)>* script)
{
    if (!g || g->dialog_answers.empty()) return false;
    *script = std::move(g->dialog_answers.front());
    g->dialog_answers.pop_front();
    return true;
}

void DropUnusedScriptAnswers(const std::string& command)
{
    if (!g || !g->script) return;
    // A command that closes the program (Exit) asks its question after it
    // returns: the answers wait for that.
    if (PostedMessageQueued(WM_CLOSE, 0)) return;
    for (int id : g->box_answers)
        fprintf(stderr, "bront: @answer %s was not taken by %s (no question asked it); it is "
                        "dropped\n",
                id == IDYES ? "yes" : id == IDNO ? "no" : id == IDOK ? "ok" : "cancel",
                command.c_str());
    for (const auto& [cancel, path] : g->file_answers)
        fprintf(stderr, "bront: @file %s was not taken by %s (no file dialog asked it); it is "
                        "dropped\n",
                cancel ? "cancel" : Cp1252ToUtf8(path).c_str(), command.c_str());
    g->box_answers.clear();
    g->file_answers.clear();
}

const std::vector<headless::MessageBoxRecord>& HeadlessMessageBoxLog()
{
    static const std::vector<headless::MessageBoxRecord> empty;
    return g ? g->box_log : empty;
}

void HeadlessSetStrict(bool strict)
{
    if (g) g->strict = strict;
}
bool HeadlessStrict()
{
    return g && g->strict;
}
void HeadlessSetFailureHook(void (*hook)(const char*))
{
    if (g) g->hook = hook;
}

void LogMessageBox(const char* caption, const char* text, UINT type, int answer, bool scripted)
{
    if (!g) return;
    g->box_log.push_back(headless::MessageBoxRecord{caption ? caption : "", text ? text : "", type,
                                                    answer, scripted});
    if (!scripted && g->strict) HeadlessFault("a message box was not answered by the script");
}

void HeadlessFault(const char* what)
{
    if (g && g->hook)
        g->hook(what);
    else
        fprintf(stderr, "bront: %s\n", what);
}

}  // namespace plat
