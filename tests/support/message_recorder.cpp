// message_recorder.cpp - recording window procedure for tests.
#include "support/message_recorder.h"

#include <algorithm>
#include <cstdio>

namespace testsupport {

// Logs the messages that reach windows of the registered classes and decides who answers them. The
// classes share one static procedure, which finds its recorder through current_, so messages are
// logged only while a recorder is current. Proc updates the window's title, appends to the log,
// then calls a matching handler or the default procedure. Filter, Trace and Count read the log
// afterwards and leave it unchanged.
MessageRecorder* MessageRecorder::current_ = nullptr;

MessageRecorder::MessageRecorder()
{
    current_ = this;
}

MessageRecorder::~MessageRecorder()
{
    for (const std::string& c : classes_) UnregisterClass(c.c_str(), PlatformInstance());
    // A newer recorder may have taken over already, so only the current one clears the pointer.
    // After that, windows still alive fall through to DefWindowProc.
    if (current_ == this) current_ = nullptr;
}

bool MessageRecorder::Register(const char* class_name, UINT style, HBRUSH background,
                               int extra_bytes, HCURSOR cursor)
{
    WNDCLASS wc{};
    wc.style = style;
    wc.lpfnWndProc = Proc;
    wc.cbWndExtra = extra_bytes;
    wc.hInstance = PlatformInstance();
    wc.hbrBackground = background;
    wc.hCursor = cursor;
    wc.lpszClassName = class_name;
    if (!RegisterClass(&wc)) return false;
    // Only names that registered are kept, so the destructor does not unregister a class that this
    // recorder failed to register.
    classes_.push_back(class_name);
    return true;
}

void MessageRecorder::Handle(HWND hwnd, UINT msg, Handler handler)
{
    handlers_.push_back(Entry{hwnd, msg, std::move(handler)});
}

LRESULT CALLBACK MessageRecorder::Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    MessageRecorder* r = current_;
    if (!r) return DefWindowProc(hwnd, msg, wparam, lparam);
    // Titles are tracked from creation and WM_SETTEXT, so a trace can name
    // windows that are gone by the time it is read.
    std::string* name = nullptr;
    for (auto& n : r->names_)
        if (n.first == hwnd) name = &n.second;
    if (msg == WM_NCCREATE) {
        auto* cs = (const CREATESTRUCT*)lparam;
        std::string title = cs && cs->lpszName ? cs->lpszName : "";
        // A handle seen before now belongs to a new window: its title is replaced, as a second
        // entry would leave two names for one handle.
        if (name) {
            *name = title;
        } else {
            r->names_.emplace_back(hwnd, title);
            name = &r->names_.back().second;
        }
    } else if (msg == WM_SETTEXT && name) {
        *name = lparam ? (const char*)lparam : "";
    }
    // Logged before any handler runs, so messages the handler itself causes come after this one.
    // The title is copied now because a handler that creates windows can grow names_ and
    // invalidate the pointer. A WM_SETTEXT already carries the new title; a window with no entry
    // yet shows as "?".
    r->log.push_back(Msg{hwnd, msg, wparam, lparam, name ? *name : std::string("?")});
    // The newest handler for this window wins over older and general ones.
    for (size_t i = r->handlers_.size(); i-- > 0;) {
        const Entry& e = r->handlers_[i];
        if (e.msg == msg && (e.hwnd == hwnd || e.hwnd == nullptr)) {
            Handler fn = e.fn;  // the handler may add handlers
            return fn(hwnd, msg, wparam, lparam);
        }
    }
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

std::vector<Msg> MessageRecorder::Filter(std::initializer_list<UINT> only) const
{
    std::vector<Msg> out;
    for (const Msg& m : log)
        if (std::find(only.begin(), only.end(), m.msg) != only.end()) out.push_back(m);
    return out;
}

std::vector<std::string> MessageRecorder::Trace(std::initializer_list<UINT> only) const
{
    std::vector<std::string> out;
    // MessageName may return its shared buffer; joining it into a string copies the text before
    // the next call can overwrite it.
    for (const Msg& m : Filter(only)) out.push_back(m.name + ":" + MessageName(m.msg));
    return out;
}

// The handle must match exactly: a null hwnd is no wildcard here, unlike in Handle.
int MessageRecorder::Count(HWND hwnd, UINT msg) const
{
    int n = 0;
    for (const Msg& m : log)
        if (m.hwnd == hwnd && m.msg == msg) ++n;
    return n;
}

const char* MessageName(UINT msg)
{
    switch (msg) {
#define NAME(m)                                                                                    \
    case m: return #m;
        NAME(WM_CREATE)
        NAME(WM_NCCREATE) NAME(WM_DESTROY) NAME(WM_NCDESTROY) NAME(WM_CLOSE) NAME(WM_QUIT)
            NAME(WM_MOVE) NAME(WM_SIZE) NAME(WM_WINDOWPOSCHANGING) NAME(WM_WINDOWPOSCHANGED)
                NAME(WM_GETMINMAXINFO) NAME(WM_SHOWWINDOW) NAME(WM_QUERYOPEN) NAME(WM_SYSCOMMAND)
                    NAME(WM_ENABLE) NAME(WM_ACTIVATE) NAME(WM_NCACTIVATE) NAME(WM_MOUSEACTIVATE)
                        NAME(WM_SETFOCUS) NAME(WM_KILLFOCUS) NAME(WM_CAPTURECHANGED)
                            NAME(WM_SETCURSOR) NAME(WM_NCHITTEST) NAME(WM_PAINT) NAME(WM_ERASEBKGND)
                                NAME(WM_NCPAINT) NAME(WM_SETTEXT) NAME(WM_GETTEXT) NAME(WM_KEYDOWN)
                                    NAME(WM_KEYUP) NAME(WM_CHAR) NAME(WM_TIMER) NAME(WM_SYSTIMER)
                                        NAME(WM_MOUSEMOVE) NAME(WM_LBUTTONDOWN) NAME(WM_LBUTTONUP)
                                            NAME(WM_LBUTTONDBLCLK) NAME(WM_RBUTTONDOWN)
                                                NAME(WM_RBUTTONUP) NAME(WM_NCMOUSEMOVE)
                                                    NAME(WM_NCLBUTTONDOWN) NAME(WM_NCLBUTTONUP)
                                                        NAME(WM_NCLBUTTONDBLCLK) NAME(WM_USER)
#undef NAME
                                                            default:
        {
            // Holds the text for numbers not listed above, such as "0x0401" for WM_USER + 1. It
            // lasts only until the next unlisted number is formatted.
            static char buf[16];
            snprintf(buf, sizeof buf, "0x%04x", msg);
            return buf;
        }
    }
}

}  // namespace testsupport
