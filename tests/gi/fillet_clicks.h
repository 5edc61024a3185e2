// fillet_clicks.h - for the tests of the face fillet, blend and cap
// commands: clicks at world points in named views, each followed by the
// typed input written after its "@", and an Escape held back until the
// program waits for input (typed ahead, an Escape cancels whatever prompt
// is up when it arrives, overtaking clicks and lines typed before it).
// A click may open the object chooser (an edge and its twin both under
// it): the chooser is then answered OK from a timer and the click's text
// typed only once it has closed, since keys typed while it runs never
// reach the prompt behind it.
#pragma once

#include "commands/cmd_fixture.h"
#include "platform/test.h"
#include "view/chooser.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace filletclicks {

using P3 = std::array<double, 3>;
using Clicks = std::vector<std::pair<P3, const char*>>;

// Top-view clicks at the points.
inline Clicks InTop(const std::vector<P3>& points)
{
    Clicks out;
    for (const P3& p : points) out.push_back({p, "Top"});
    return out;
}

class ClickTest : public cmdtest::CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        if (HasFatalFailure()) return;
        RegisterTransparentCommand("FilletClickNext", ClickNext);
        clicks_.clear();
        script_.clear();
        choosers_.clear();
        StopChooserTimer();
    }
    void TearDown() override
    {
        clicks_.clear();
        script_.clear();
        choosers_.clear();
        StopChooserTimer();
        CommandTest::TearDown();
    }
    // Types the text; an Escape in it (and what follows) comes once the
    // program waits.
    static void TypeHeld(const std::string& text)
    {
        const size_t esc = text.find('\x1b');
        if (esc != 0) headless::Type(text.substr(0, esc).c_str());
        if (esc != std::string::npos) headless::Type(text.substr(esc).c_str(), headless::After(1000));
    }
    static void StopChooserTimer()
    {
        if (chooser_timer_) KillTimer(nullptr, chooser_timer_);
        chooser_timer_ = 0;
    }
    // Presses OK once the chooser is up; types the held text once it has
    // closed again (or, a failure, when it never opened).
    static void CALLBACK AnswerChooser(HWND, UINT, UINT_PTR, DWORD)
    {
        if (ChooserWindow) {
            if (!chooser_answered_) {
                chooser_answered_ = true;
                SendMessage(ChooserWindow, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            }
            return;
        }
        if (!chooser_answered_ && ++chooser_ticks_ < kChooserPatience) return;
        if (!chooser_answered_) ADD_FAILURE() << "the click opened no chooser";
        StopChooserTimer();
        TypeHeld(chooser_held_);
    }
    static int ClickNext()
    {
        if (clicks_.empty()) return 0;
        MoveTarget(clicks_.front().first.data(), clicks_.front().second);
        clicks_.pop_front();
        const bool chooser = !choosers_.empty() && choosers_.front();
        if (!choosers_.empty()) choosers_.pop_front();
        const int rc = PostClick();
        std::string held;
        if (!script_.empty()) {
            held = script_.front();
            script_.pop_front();
        }
        if (chooser) {
            StopChooserTimer();
            chooser_held_ = held;
            chooser_answered_ = false;
            chooser_ticks_ = 0;
            chooser_timer_ = SetTimer(nullptr, 0, 10, AnswerChooser);
        } else if (!held.empty()) {
            TypeHeld(held);
        }
        return rc;
    }
    // The command with a click for each "@" of typed, at the points in the
    // views given; the clicks flagged in choosers open the chooser, which
    // takes its first candidate.
    int RunClicks(const char* command, const Clicks& clicks, const std::string& typed,
                  std::string* text, const std::vector<bool>& choosers = {})
    {
        clicks_.assign(clicks.begin(), clicks.end());
        choosers_.assign(choosers.begin(), choosers.end());
        std::vector<std::string> pieces(1);
        for (char c : typed) {
            if (c == '@') {
                pieces.back() += "FilletClickNext\r";
                pieces.emplace_back();
            } else {
                pieces.back() += c;
            }
        }
        script_.assign(pieces.begin() + 1, pieces.end());
        const size_t esc = pieces[0].find('\x1b');
        if (esc == std::string::npos) return Run(command, pieces[0].c_str(), text);
        TypeHeld(pieces[0].substr(esc));
        return Run(command, pieces[0].substr(0, esc).c_str(), text);
    }
    static inline std::deque<std::pair<P3, const char*>> clicks_;
    static inline std::deque<std::string> script_;
    static inline std::deque<bool> choosers_;
    static constexpr int kChooserPatience = 100;  // ticks of 10 ms
    static inline UINT_PTR chooser_timer_ = 0;
    static inline std::string chooser_held_;
    static inline bool chooser_answered_ = false;
    static inline int chooser_ticks_ = 0;
};

}  // namespace filletclicks
