// inputloop.cpp - the one message loop of the waiting requests.
#include "view/inputloop.h"

#include "core/command.h"
#include "core/console.h"
#include "core/globals.h"
#include "core/interrupt.h"

#include <cstring>

namespace {

constexpr size_t kWordField = 500;  // a typed word, as the command queue gives it

bool IsEnterWord(const char* word)
{
    return (unsigned char)word[0] == EnterByte && word[1] == 0;
}

// A word no step took: a transparent command runs; anything else is
// answered, so that no typed line vanishes unexplained.  Either way the
// prompt is asked again, so the next line is seen to answer it.
void NotTaken(const INPUTSTEPS& s, const char* word)
{
    if (!IsEnterWord(word)) {
        COMMAND* c = FindCommand(word);
        if (!(RunTransparentCommand(word) && c && c->transparent))
            RefuseWord(word, s.wanted ? s.wanted(s.request).c_str() : nullptr);
    }
    if (s.prompt) ConsolePrompt(s.prompt);
}

int Message(const INPUTSTEPS& s, MSG& msg)
{
    if (msg.message == WM_QUIT) {
        PostQuitMessage((int)msg.wParam);
        return -1;
    }
    if (s.endsonclose && msg.message == WM_CLOSE && msg.hwnd == MainWindow && MainWindow) {
        PostMessage(MainWindow, WM_CLOSE, msg.wParam, msg.lParam);
        return -1;
    }
    int code = s.message ? s.message(s.request, msg) : kInputPass;
    if (code != kInputPass) return code;
    if (msg.message == WM_KEYDOWN) {
        if (msg.wParam == VK_ESCAPE) return -1;
        code = s.key ? s.key(s.request, msg) : kInputPass;
        if (code != kInputPass && code != kInputOn) return code;
    }
    TranslateMessage(&msg);
    DispatchMessage(&msg);
    return kInputOn;
}

int Word(const INPUTSTEPS& s, char* word)
{
    if (strcmp(word, "!") == 0) return -1;
    if (IsEnterWord(word) && (s.flags & kInputAcceptEnter)) return 1;
    if ((s.flags & kInputAcceptUndo) &&
        (SameTextIgnoringCase(word, "undo") || SameTextIgnoringCase(word, "u")))
        return 2;
    int code = s.word ? s.word(s.request, word) : kInputPass;
    if (code != kInputPass) return code;
    NotTaken(s, word);
    return kInputOn;
}

}  // namespace

void RefuseWord(const char* word, const char* wanted)
{
    if (FindCommand(word))
        ConsolePrintf("%s can't run while another command waits for input (! cancels it).\n", word);
    else
        ConsolePrintf("%s isn't an answer here (! cancels the command).\n", word);
    if (wanted && *wanted) ConsolePrintf("%s", wanted);
}

std::string ListOfForms(const std::vector<std::string>& forms)
{
    std::string text;
    for (size_t i = 0; i < forms.size(); ++i) {
        if (i) text += i + 1 == forms.size() ? " or " : ", ";
        text += forms[i];
    }
    return text;
}

int RunInputLoop(const INPUTSTEPS& steps)
{
    // The libraries' stop polls leave an Escape for this loop meanwhile.
    struct Depth {
        Depth() { ++InputLoopDepth; }
        ~Depth() { --InputLoopDepth; }
    } depth;
    for (;;) {
        int code = kInputOn;
        MSG msg;
        if (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            code = Message(steps, msg);
        } else if (CommandBuffer && CommandBuffer[0]) {
            char word[kWordField];
            GetNextWord(word, sizeof word);
            if (word[0]) code = Word(steps, word);
        } else {
            WaitMessage();
        }
        if (code != kInputOn) return code;
    }
}
