// The test interface itself: scheduled input, scripted answers and the
// PNG dumps (8-bit sections as indexed PNGs with their colour tables).
#include "platform/backend_headless.h"
#include "support/headless_fixture.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace test_api_test {

using namespace testsupport;

namespace {

using TestApi = HeadlessTest;

// A file that cannot be opened gives an empty vector, which the size assertions of the caller
// catch before any byte is indexed.
std::vector<unsigned char> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
}

// Looks for the four letters anywhere in the file without walking the chunks, so type must have at
// least four characters.
bool HasChunk(const std::vector<unsigned char>& png, const char* type)
{
    return std::search(png.begin(), png.end(), type, type + 4) != png.end();
}

TEST_F(TestApi, EightBitSectionsDumpAsIndexedPng)
{
    struct {
        BITMAPINFOHEADER h;
        RGBQUAD c[4];
    } info{};
    // 5 by 3 pixels at 8 bits, with four colours used to match the four entries of c.
    info.h = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 5, 3, 1, 8, BI_RGB, 0, 0, 0, 4, 0};
    // RGBQUAD runs blue, green, red, so entry 1 is pure red.
    info.c[1] = RGBQUAD{0, 0, 255, 0};
    void* bits = nullptr;
    HBITMAP bm = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS,
                                  &bits, nullptr, 0);
    ASSERT_TRUE(bm);
    // The process id keeps test processes running side by side off each other's file.
    std::string path = "/tmp/bront-dump-" + std::to_string(getpid()) + ".png";
    ASSERT_TRUE(headless::DumpBitmapPNG(bm, path.c_str()));
    std::vector<unsigned char> png = ReadFile(path);
    // The 8-byte signature and the 25-byte IHDR chunk make 33 bytes, so the fixed offsets below
    // are in range.
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png[1], 'P');
    // Width fills bytes 16 to 19 and height 20 to 23, high byte first, so small sizes show in the
    // last byte of each.
    EXPECT_EQ(png[19], 5);  // width
    EXPECT_EQ(png[23], 3);  // height
    EXPECT_EQ(png[24], 8);  // bit depth
    EXPECT_EQ(png[25], 3);  // colour type: palette
    EXPECT_TRUE(HasChunk(png, "PLTE"));
    ASSERT_TRUE(headless::DumpScreenPNG(path.c_str()));
    png = ReadFile(path);
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png[25], 2);  // RGB
    remove(path.c_str());
    DeleteObject(bm);
}

TEST_F(TestApi, ScheduledEventsArriveInTimeOrder)
{
    MSG m;
    // Empties the queue first, so that only the scheduled keys are left to find.
    PumpMessages();
    uint32_t t0 = headless::Now();
    HWND w = CreateWindow("STATIC_NONE", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(w, nullptr);  // no such class
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "Plain";
    RegisterClass(&wc);
    w = CreateWindow("Plain", "p", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                     nullptr);
    // The later key is scheduled first, so call order and time order differ.
    headless::KeyDown('B', 0, headless::At(t0 + 20));
    headless::KeyDown('A', 0, headless::At(t0 + 10));
    EXPECT_EQ(headless::PendingEvents(), 2u);
    // 25 is past both due times, so one step delivers both events.
    headless::AdvanceTime(25);
    EXPECT_EQ(headless::PendingEvents(), 0u);
    std::vector<WPARAM> keys;
    while (PeekMessage(&m, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE)) {
        keys.push_back(m.wParam);
        // Each message carries its own due time, not the time the clock was moved to.
        EXPECT_EQ(m.time, t0 + (m.wParam == 'A' ? 10u : 20u));
    }
    EXPECT_EQ(keys, (std::vector<WPARAM>{'A', 'B'}));
}

TEST_F(TestApi, AnswersAreTakenInOrderAndMissingOnesAreReported)
{
    headless::AnswerNextMessageBox(IDYES);
    headless::AnswerNextMessageBox(IDCANCEL);
    headless::AnswerNextFileDialog("/tmp/a.ws");
    headless::AnswerNextFileDialog(nullptr);
    int id = 0;
    ASSERT_TRUE(plat::TakeMessageBoxAnswer(&id));
    EXPECT_EQ(id, IDYES);
    ASSERT_TRUE(plat::TakeMessageBoxAnswer(&id));
    EXPECT_EQ(id, IDCANCEL);
    // Two answers were queued and both are taken, so a third request finds none and says so.
    EXPECT_FALSE(plat::TakeMessageBoxAnswer(&id));
    std::string path;
    // Starts as true, so the false expected below must have been written by the call.
    bool cancel = true;
    ASSERT_TRUE(plat::TakeFileDialogAnswer(&path, &cancel));
    EXPECT_FALSE(cancel);
    EXPECT_EQ(path, "/tmp/a.ws");
    ASSERT_TRUE(plat::TakeFileDialogAnswer(&path, &cancel));
    // A null path in the script stands for a cancelled dialog.
    EXPECT_TRUE(cancel);
    // An unanswered box is logged; in strict mode it is a failure.
    static int reported;
    // A lambda without captures can still reach a static. It is set to 0 here because it outlives
    // the test body.
    reported = 0;
    headless::SetFailureHook([](const char*) { ++reported; });
    plat::LogMessageBox("Bront", "Save changes?", MB_YESNOCANCEL, IDCANCEL, false);
    EXPECT_EQ(reported, 1);
    // Taking the scripted answers above logged nothing; only the LogMessageBox call did.
    ASSERT_EQ(headless::MessageBoxLog().size(), 1u);
    EXPECT_EQ(headless::MessageBoxLog()[0].text, "Save changes?");
    EXPECT_EQ(headless::MessageBoxLog()[0].answer, IDCANCEL);
}

}  // namespace

}  // namespace test_api_test
