// The small system services: module path, version query, instance token.
#include "support/headless_fixture.h"

#include <cstring>

namespace system_test {

using namespace testsupport;

namespace {

using SystemTest = HeadlessTest;

TEST_F(SystemTest, ModuleFileNameIsCutSafely)
{
    headless::SetModuleFileNameOverride("/opt/bront/bront");
    char buf[400];
    // The count leaves out the terminator: 4 + 6 + 6 characters.
    EXPECT_EQ(GetModuleFileName(nullptr, buf, sizeof buf), 16u);
    EXPECT_STREQ(buf, "/opt/bront/bront");
    char small[6];
    // Six bytes hold five characters and the terminator. A cut name returns the full buffer size
    // instead of the length copied, which is how a caller can tell.
    EXPECT_EQ(GetModuleFileName(nullptr, small, sizeof small), (DWORD)sizeof small);
    EXPECT_STREQ(small, "/opt/");
    // Null drops the override, so the next call reports a path that the test knows only to be
    // absolute.
    headless::SetModuleFileNameOverride(nullptr);
    EXPECT_GT(GetModuleFileName(nullptr, buf, sizeof buf), 0u);
    EXPECT_EQ(buf[0], '/');
}

TEST_F(SystemTest, VersionPassesTheStartUpCheck)
{
    OSVERSIONINFO v{};
    // The structure is zeroed, so its size is 0 here and the call has to refuse it.
    EXPECT_FALSE(GetVersionEx(&v));  // the size field must be set
    v.dwOSVersionInfoSize = sizeof v;
    ASSERT_TRUE(GetVersionEx(&v));
    EXPECT_EQ(v.dwPlatformId, (DWORD)VER_PLATFORM_WIN32_NT);
    EXPECT_TRUE(v.dwMajorVersion > 3 || (v.dwMajorVersion == 3 && v.dwMinorVersion > 50));
    // GetVersion packs the major version into the lowest byte, and both calls must agree on it.
    EXPECT_EQ(LOBYTE(LOWORD(GetVersion())), v.dwMajorVersion);
}

TEST_F(SystemTest, InstancePrintsAsAStableNumber)
{
    char a[64], b[64];
    // The handle goes through intptr_t first, then is cut to int for %d. Two calls must give the
    // same text.
    snprintf(a, sizeof a, "Bront Parent %d Class", (int)(intptr_t)PlatformInstance());
    snprintf(b, sizeof b, "Bront Parent %d Class", (int)(intptr_t)PlatformInstance());
    EXPECT_STREQ(a, b);
    EXPECT_TRUE(Ctl3dRegister(PlatformInstance()));
    EXPECT_TRUE(Ctl3dAutoSubclass(PlatformInstance()));
    EXPECT_TRUE(Ctl3dUnregister(PlatformInstance()));
}

TEST_F(SystemTest, ClassesAreFoundIgnoringCase)
{
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.hInstance = PlatformInstance();
    wc.lpszClassName = "Bront Toolbox Class 1";
    ASSERT_NE(RegisterClass(&wc), 0);
    EXPECT_EQ(RegisterClass(&wc), 0);  // already there
    HWND w = CreateWindow("bront toolbox class 1", "t", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                          nullptr, nullptr);
    ASSERT_TRUE(w);
    char name[64];
    // 21 characters without the terminator, spelled as registered and not as CreateWindow was
    // given it.
    EXPECT_EQ(GetClassName(w, name, sizeof name), 21);
    EXPECT_STREQ(name, "Bront Toolbox Class 1");
    // Order matters: the class can go only once its last window is destroyed.
    EXPECT_FALSE(UnregisterClass("Bront Toolbox Class 1", nullptr));  // a window still uses it
    DestroyWindow(w);
    EXPECT_TRUE(UnregisterClass("BRONT TOOLBOX CLASS 1", nullptr));
}

}  // namespace

}  // namespace system_test
