// headless_fixture.cpp - the headless test fixture.
#include "support/headless_fixture.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace testsupport {

// Gives each test its own start of the headless window system and turns that system's complaints
// into non-fatal test failures, so the test body carries on after one. SetUp starts the platform
// before it sets strict mode and the failure hook. TearDown saves the screen of a failed test
// first and shuts the platform down last, since the picture comes from the running system. In
// between, a test drives the message queue through the two pump methods.
static void FailTest(const char* what)
{
    ADD_FAILURE() << "window system: " << what;
}

std::string DumpDirectory()
{
    const char* env = getenv("BRONT_TEST_DUMPS");
    return env && *env ? env : "test-dumps";
}

void HeadlessTest::SetUp()
{
    PlatformOptions o;
    o.backend = PlatformBackend::Headless;
    o.width = width_;
    o.height = height_;
    ASSERT_TRUE(PlatformInit(o)) << "the headless window system did not start";
    headless::SetStrict(true);
    headless::SetFailureHook(FailTest);
}

void HeadlessTest::TearDown()
{
    if (HasFailure()) {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        // Parameterised tests have slashes in their names: Sizes/BoxTest.Draws/0 becomes
        // Sizes_BoxTest.Draws_0, a single file name and not a path.
        for (char& c : name)
            if (c == '/') c = '_';
        std::string dir = DumpDirectory();
        mkdir(dir.c_str(), 0777);
        std::string path = dir + "/" + name + ".png";
        if (headless::DumpScreenPNG(path.c_str()))
            std::printf("screen at failure: %s\n", path.c_str());
    }
    PlatformShutdown();
}

int HeadlessTest::PumpMessages(int limit)
{
    MSG msg;
    int n = 0;
    while (n < limit && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage((int)msg.wParam);  // leave it for the test to see
            break;
        }
        TranslateMessage(&msg);
        DispatchMessage(&msg);
        ++n;
    }
    return n;
}

int HeadlessTest::PumpInput(int limit)
{
    MSG msg;
    int n = 0;
    // WM_PAINT is 0x000F, so the first call covers 0 to 0x000E and the second 0x0010 to 0xFFFF.
    // Lower-numbered messages are therefore taken first, whatever order they were queued in.
    while (n < limit && (PeekMessage(&msg, nullptr, 0, WM_PAINT - 1, PM_REMOVE) ||
                         PeekMessage(&msg, nullptr, WM_PAINT + 1, 0xFFFF, PM_REMOVE))) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage((int)msg.wParam);
            break;
        }
        TranslateMessage(&msg);
        DispatchMessage(&msg);
        ++n;
    }
    return n;
}

}  // namespace testsupport
