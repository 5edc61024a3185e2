// message_recorder.h - window classes whose procedure records every message
// and lets a test answer chosen messages, for tests of message order.
#pragma once

#include "platform/win.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace testsupport {

struct Msg {
    HWND hwnd;
    UINT msg;
    WPARAM wparam;
    LPARAM lparam;
    std::string name;  // the window's title when the message arrived
};

using Handler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

// One recorder is current at a time (the layer is single-threaded); its
// classes are unregistered when it goes.
class MessageRecorder {
public:
    MessageRecorder();
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    // Registers a class whose windows record their messages.
    bool Register(const char* class_name, UINT style = 0, HBRUSH background = nullptr,
                  int extra_bytes = 0, HCURSOR cursor = nullptr);
    // Answers `msg` for `hwnd` (or for every window when hwnd is null)
    // instead of the default procedure.
    void Handle(HWND hwnd, UINT msg, Handler handler);

    void Clear() { log.clear(); }
    // The recorded messages whose number is in `only`, in order.
    std::vector<Msg> Filter(std::initializer_list<UINT> only) const;
    // "window-name:MESSAGE" strings for the chosen messages, for readable
    // comparisons; windows are named by their text.
    std::vector<std::string> Trace(std::initializer_list<UINT> only) const;
    int Count(HWND hwnd, UINT msg) const;

    std::vector<Msg> log;

private:
    struct Entry {
        HWND hwnd;
        UINT msg;
        Handler fn;
    };
    std::vector<Entry> handlers_;
    std::vector<std::pair<HWND, std::string>> names_;
    std::vector<std::string> classes_;
    static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
    static MessageRecorder* current_;
};

const char* MessageName(UINT msg);

}  // namespace testsupport
