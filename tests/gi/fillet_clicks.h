// fillet_clicks.h - for the tests of the face fillet, blend and cap
// commands: clicks at world points in named views, each followed by the
// typed input written after its "@", and an Escape held back until the
// program waits for input (typed ahead, an Escape cancels whatever prompt
// is up when it arrives, overtaking clicks and lines typed before it).
#pragma once

#include "commands/cmd_fixture.h"
#include "platform/test.h"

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
    }
    void TearDown() override
    {
        clicks_.clear();
        script_.clear();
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
    static int ClickNext()
    {
        if (clicks_.empty()) return 0;
        MoveTarget(clicks_.front().first.data(), clicks_.front().second);
        clicks_.pop_front();
        const int rc = PostClick();
        if (!script_.empty()) {
            TypeHeld(script_.front());
            script_.pop_front();
        }
        return rc;
    }
    // The command with a click for each "@" of typed, at the points in the
    // views given.
    int RunClicks(const char* command, const Clicks& clicks, const std::string& typed,
                  std::string* text)
    {
        clicks_.assign(clicks.begin(), clicks.end());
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
};

}  // namespace filletclicks
