// headless_fixture.h - a GoogleTest fixture that runs the window system on
// the headless back end: a fresh layer per test with a given screen size,
// strict scripting (an unanswered box or a wait that can never end fails the
// test), and a PNG of the screen left behind when a test fails.
#pragma once

#include "platform/test.h"
#include "platform/win.h"

#include <gtest/gtest.h>

namespace testsupport {

class HeadlessTest : public ::testing::Test {
protected:
    explicit HeadlessTest(int width = 640, int height = 480) : width_(width), height_(height) {}
    void SetUp() override;
    void TearDown() override;

    // Retrieves and dispatches (with TranslateMessage) every waiting message,
    // paint included, until none is left; returns how many.  Stops after
    // `limit` messages so a message that keeps coming back cannot hang a test.
    int PumpMessages(int limit = 10000);
    // Dispatches waiting messages except WM_PAINT (left pending).
    int PumpInput(int limit = 10000);

    int width_, height_;
};

// Where failure pictures go: $BRONT_TEST_DUMPS, else ./test-dumps.
std::string DumpDirectory();

}  // namespace testsupport
