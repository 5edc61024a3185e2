// inputloop.h - the message loop of every request that waits for input (a
// point, a bare screen click, an object).  The loop pumps messages, ends on
// quit and Escape, takes "!", Enter and "undo" from the command queue and
// hands everything else to the request's own steps; a typed word that no
// step takes goes to the transparent commands, or is answered with why it
// was not taken.
#pragma once

#include "core/parse.h"
#include "platform/win.h"

#include <string>
#include <vector>

constexpr int kInputOn = -100;    // taken; the input goes on
constexpr int kInputPass = -101;  // not taken; the shared handling follows

constexpr int kInputAcceptUndo = 0x01;   // "undo" and "u": code 2
constexpr int kInputAcceptNumber = 0x10;  // a typed number: code 7
constexpr int kInputAcceptEnter = 0x20;  // a bare Enter: code 1

// One request's steps.  Each answers with an end code, kInputOn or
// kInputPass; a null step passes everything.
struct INPUTSTEPS {
    void* request;
    int flags;           // the accept bits above
    const char* prompt;  // shown again after a word that was not taken; may be null
    bool endsonclose;    // a close aimed at the main window is posted again and ends it
    // A message before the shared key handling (mouse, digitizer, ...).
    int (*message)(void* request, const MSG& msg);
    // A key press other than Escape, before it is dispatched.
    int (*key)(void* request, const MSG& msg);
    // A typed word that is not "!", an accepted Enter or an accepted undo.
    int (*word)(void* request, char* word);
    // What the request takes, as a sentence ending in ".\n", printed after
    // the refusal of a word no step took; may be null.
    std::string (*wanted)(void* request);
};

// The answer to a typed word a prompt does not take: the command it names
// can't run now, or the word isn't an answer; then `wanted` (a sentence
// ending in ".\n", may be null).  The caller asks again.
void RefuseWord(const char* word, const char* wanted);
// "a", "a or b", "a, b or c".
std::string ListOfForms(const std::vector<std::string>& forms);

// Runs until a step or the shared handling gives an end code; returns it.
int RunInputLoop(const INPUTSTEPS& steps);

// The key callback of a request: 5 when it takes the key.
template <class R> int OfferKeyCallback(R* r, const MSG& msg)
{
    if (!r->keycallback) return kInputPass;
    r->key = (int)msg.wParam;
    return r->keycallback(r) ? 5 : kInputPass;
}

// A typed number, when the request takes one: 7 with number set.
template <class R> int OfferNumber(R* r, const char* word)
{
    double number;
    if (!(r->flags & kInputAcceptNumber) || !ParseNumberWord(word, &number)) return kInputPass;
    r->number = number;
    return 7;
}

// The string callback (4), then the options (3, the index in option).
template <class R> int OfferStringOrOption(R* r, char* word)
{
    if (r->stringcallback) {
        r->string = word;
        int taken = r->stringcallback(r);
        r->string = nullptr;
        if (taken) return 4;
    }
    if (r->options && r->options[0]) {
        int i = MatchOption(word, r->options);
        if (i >= 0) {
            r->option = i;
            return 3;
        }
    }
    return kInputPass;
}
