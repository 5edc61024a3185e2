// The display window and the Display command: a headless transcript (typed
// lines in, console text out, the screen dumped and searched for the image),
// and the window's menu driven in-process: Save As, Copy To Clipboard
// (byte-exact CF_DIB), Close (both bitmaps freed, which the leak checker
// sees).
#include "core/globals.h"
#include "platform/imaging.h"
#include "platform/test.h"
#include "render/bitmapfile.h"
#include "render/bmpfile.h"
#include "render/dibwindow.h"
#include "render/palette.h"
#include "app/app_harness.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace dibwindow_test {

namespace fs = std::filesystem;

namespace {

// A 4-bit picture of distinct colours: the command must widen it to 24 bits.
DIB* TestPicture(int w, int h)
{
    DIB* dib = CreateDIB(w, h, 4);
    RGBQUAD* t = (RGBQUAD*)((uint8_t*)dib + 40);
    for (int i = 0; i < 16; ++i) t[i] = RGBQUAD{(BYTE)(i * 16), (BYTE)(255 - i * 9), (BYTE)(i * 13 + 7), 0};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* row = DIBBits(dib) + (size_t)y * DIBRowBytes(dib);
            int v = (x * 3 + y * 5) & 15;
            row[x / 2] |= (uint8_t)((x & 1) ? v : v << 4);
        }
    return dib;
}

// Where the 24-bit picture lies in the screen (top-down coordinates of its
// top-left pixel), or false when it is nowhere whole.
bool FindPicture(const DIB* screen, const DIB* pic, int* at_x, int* at_y)
{
    int sw = DIBWidth(screen), sh = DIBHeight(screen), pw = DIBWidth(pic), ph = DIBHeight(pic);
    auto px = [](const DIB* d, int x, int top_y) {
        int r, g, b;
        GetDIBPixel(d, x, DIBHeight(d) - 1 - top_y, &r, &g, &b);
        return (r << 16) | (g << 8) | b;
    };
    for (int y = 0; y + ph <= sh; ++y)
        for (int x = 0; x + pw <= sw; ++x) {
            bool all = true;
            for (int j = 0; j < ph && all; ++j)
                for (int i = 0; i < pw && all; ++i) all = px(screen, x + i, y + j) == px(pic, i, j);
            if (all) {
                *at_x = x, *at_y = y;
                return true;
            }
        }
    return false;
}

std::string RunProgram(const std::string& folder, const std::string& script, int* status = nullptr)
{
    std::string exe = folder + "/bront";
    fs::copy_file(BRONT_EXE, exe, fs::copy_options::overwrite_existing);
    std::string in = folder + "/script.txt";
    FILE* f = fopen(in.c_str(), "w");
    fputs(script.c_str(), f);
    fclose(f);
    std::string cmd = exe + " --headless --screen 640x480 < " + in + " 2>" + folder + "/err.txt";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    const int st = pclose(p);
    if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

TEST(DisplayCommand, HeadlessTranscriptShowsThePicture)
{
    std::string tmpl = (fs::temp_directory_path() / "bront-display-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(tmpl.data()));
    const std::string folder = tmpl;
    DIB* pic = TestPicture(21, 13);
    std::string path = folder + "/pic.bmp", png = folder + "/screen.png";
    ASSERT_EQ(WriteBMPFile(pic, path.c_str()), 1);

    struct {
        const char* name;
        std::string script, transcript;
    } cases[] = {
        {"shown", "@file " + path + "\nDisplay\n@dump screen " + png + "\n", "Command: Display\nCommand: \n"},
        {"cancelled", "@file cancel\nDisplay\n", "Command: Display\nCommand: \n"},
        {"unreadable", "@file " + folder + "/script.txt\nDisplay\n",
         "Command: Display\nCouldn't read bitmap " + folder + "/script.txt\nCommand: \n"},
    };
    for (auto& c : cases) EXPECT_EQ(RunProgram(folder, c.script), c.transcript) << c.name;

    size_t n = 0;
    DIB* screen = (DIB*)ImagingLoadFile(png.c_str(), &n);
    ASSERT_NE(screen, nullptr);
    DIB* wide = ConvertDIBTo24(pic);
    int x = -1, y = -1;
    EXPECT_TRUE(FindPicture(screen, wide, &x, &y)) << "the picture is not on the screen";
    EXPECT_GT(x, 50);
    EXPECT_GT(y, 50);
    free(wide);
    free(screen);
    free(pic);
    fs::remove_all(folder);
}

// A display window opened by a command shows without taking the keyboard:
// the script's next lines still reach the console, the command after it
// runs and the program ends on "exit" (not at the end of the input, with
// the changes given up).  The window stays whole on the screen.
TEST(DisplayCommand, LinesTypedAfterTheWindowOpensReachTheConsole)
{
    std::string tmpl = (fs::temp_directory_path() / "bront-display-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(tmpl.data()));
    const std::string folder = tmpl;
    DIB* pic = TestPicture(21, 13);
    const std::string path = folder + "/pic.bmp", png = folder + "/screen.png", client = folder + "/client.png";
    ASSERT_EQ(WriteBMPFile(pic, path.c_str()), 1);
    const std::string next = "Sphere\n5,0,0\n1\n@dump screen " + png + "\n@dump \"client:Display Window\" " + client +
                             "\n@answer no\nexit\n";
    const std::string next_text = "Command: Sphere\nCenter point: 5,0,0\nRadius: 1\nCommand: exit\nCommand: \n";
    struct {
        const char* name;
        std::string script, transcript;
    } cases[] = {
        {"Render", "Sphere\n0,0,0\n2\nRender\n" + next,
         "Command: Sphere\nCenter point: 0,0,0\nRadius: 2\nCommand: Render\nRendering...\n"
         "Transparency used 0.06 megabytes.\nT seconds elapsed\n" +
             next_text},
        {"Display", "@file " + path + "\nDisplay\n" + next, "Command: Display\n" + next_text},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        int status = -1;
        std::string out = RunProgram(folder, c.script, &status);
        out = std::regex_replace(out, std::regex("[0-9.e+-]+ seconds elapsed"), "T seconds elapsed");
        EXPECT_EQ(out, c.transcript);
        EXPECT_EQ(status, 0);
        size_t n = 0;
        DIB* screen = (DIB*)ImagingLoadFile(png.c_str(), &n);
        DIB* shown = (DIB*)ImagingLoadFile(client.c_str(), &n);
        ASSERT_NE(screen, nullptr);
        ASSERT_NE(shown, nullptr);
        int x = -1, y = -1;
        EXPECT_TRUE(FindPicture(screen, shown, &x, &y)) << "the display window is not whole on the screen";
        if (!strcmp(c.name, "Display")) {
            DIB* wide = ConvertDIBTo24(pic);
            EXPECT_TRUE(FindPicture(shown, wide, &x, &y)) << "the picture is not in the window";
            free(wide);
        }
        free(shown);
        free(screen);
        fs::remove(png);
        fs::remove(client);
    }
    free(pic);
    fs::remove_all(folder);
}

class DisplayWindow : public apptest::AppTest {};

TEST_F(DisplayWindow, MenuSavesCopiesAndCloses)
{
    DIB* pic = TestPicture(9, 6);
    std::string path = Folder() + "/pic.bmp";
    ASSERT_EQ(WriteBMPFile(pic, path.c_str()), 1);
    headless::AnswerNextFileDialog(path.c_str());
    TypeLine("Display");
    HWND w = nullptr;
    for (HWND t = GetWindow(MainWindow, GW_HWNDFIRST); t; t = GetWindow(t, GW_HWNDNEXT)) {
        char cls[80] = "";
        GetClassName(t, cls, sizeof cls);
        if (!strcmp(cls, DIBWindowClassName())) w = t;
    }
    ASSERT_NE(w, nullptr);
    RECT outer, client;
    GetWindowRect(w, &outer);
    GetClientRect(w, &client);
    EXPECT_EQ(outer.left, 50);
    EXPECT_EQ(outer.top, 50);
    EXPECT_EQ(client.right - client.left, 9);
    EXPECT_EQ(client.bottom - client.top, 6);
    EXPECT_EQ(outer.right - outer.left, 9 + 2 * GetSystemMetrics(SM_CXFRAME));
    EXPECT_EQ(outer.bottom - outer.top, 6 + 2 * GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) +
                                            GetSystemMetrics(SM_CYMENU));
    DIB* wide = ConvertDIBTo24(pic);

    // Copy To Clipboard: the 24-bit image, byte for byte.
    SendMessage(w, WM_COMMAND, 102, 0);
    ASSERT_TRUE(OpenClipboard(nullptr));
    HGLOBAL h = (HGLOBAL)GetClipboardData(CF_DIB);
    ASSERT_NE(h, nullptr);
    ASSERT_GE(GlobalSize(h), (size_t)DIBTotalSize(wide));
    EXPECT_EQ(memcmp(GlobalLock(h), wide, DIBTotalSize(wide)), 0);
    GlobalUnlock(h);
    CloseClipboard();

    // Save As: a name without extension under the first filter.
    std::string saved = Folder() + "/copy";
    headless::AnswerNextFileDialog(saved.c_str());
    SendMessage(w, WM_COMMAND, 101, 0);
    DIB* back = ReadBMPFile((saved + ".bmp").c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(memcmp(DIBBits(back), DIBBits(wide), DIBImageSize(wide)), 0);
    free(back);
    EXPECT_TRUE(IsWindowEnabled(w));

    // Close: the window goes, its bitmaps with it.
    SendMessage(w, WM_COMMAND, 104, 0);
    RunUntilIdle();
    EXPECT_FALSE(IsWindow(w));
    free(wide);
    free(pic);

    // No bitmap to save.
    headless::AnswerNextMessageBox(IDOK);
    size_t boxes = headless::MessageBoxLog().size();
    SaveDIBWindowBitmap(MainWindow, nullptr);
    ASSERT_EQ(headless::MessageBoxLog().size(), boxes + 1);
    EXPECT_EQ(headless::MessageBoxLog()[boxes].text, "No Bitmap to save");
    EXPECT_EQ(headless::MessageBoxLog()[boxes].caption, "Error - No bitmap");
    EXPECT_EQ(ShowDIBWindow(nullptr, 0), nullptr);
}

// A paint of part of the window shows the picture there and leaves the
// rest of the screen alone, on a true-colour and an 8-bit display: whole
// paints, rows, columns, corners, two apart, past the picture.
TEST_F(DisplayWindow, PaintsShowThePictureInTheirRectangles)
{
    const int saved_depth = DisplayDepth;
    const COLORREF fill = RGB(255, 0, 255);
    for (int depth : {24, 8}) {
        SCOPED_TRACE(depth);
        DisplayDepth = depth;
        DIB* pic = CreateDIB(37, 23, 24);
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 37; ++x) SetDIBPixel(pic, x, y, x * 7, y * 11, (x * y) & 255);
        HWND w = ShowDIBWindow(pic, 0);
        ASSERT_NE(w, nullptr);
        RunUntilIdle();
        auto* rec = (DIBWINDOW*)GetWindowLongPtr(w, 0);
        ASSERT_NE(rec, nullptr);
        const DIB* shown = rec->copy ? rec->copy : rec->dib;
        EXPECT_EQ(rec->copy != nullptr, depth == 8);
        POINT o{0, 0};
        ClientToScreen(w, &o);
        RECT client;
        GetClientRect(w, &client);
        // What the screen shows of the client against what a paint of
        // `parts` should have left there.
        auto wrong = [&](const std::vector<RECT>& parts) {
            int n = 0;
            for (int y = 0; y < client.bottom; ++y)
                for (int x = 0; x < client.right; ++x) {
                    bool in = false;
                    for (const RECT& r : parts) in |= x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                    COLORREF want = fill;
                    if (in) {
                        int r, g, b;
                        GetDIBPixel(shown, x, 22 - y, &r, &g, &b);
                        want = RGB(r, g, b);
                    }
                    n += headless::ScreenPixel(o.x + x, o.y + y) != want;
                }
            return n;
        };
        EXPECT_EQ(client.right, 37);
        EXPECT_EQ(client.bottom, 23);
        const std::vector<std::vector<RECT>> cases = {
            {{0, 0, 37, 23}},                   // whole
            {{0, 0, 37, 1}},                    // the top row
            {{0, 22, 37, 23}},                  // the bottom row
            {{0, 9, 37, 14}},                   // a band
            {{5, 3, 17, 11}},                   // inside
            {{36, 0, 37, 23}},                  // the last column
            {{30, 20, 37, 23}},                 // a corner
            {{0, 2, 37, 4}, {0, 15, 37, 18}},   // two bands apart
            {{3, 1, 9, 5}, {20, 12, 30, 19}},   // two boxes apart
        };
        for (size_t k = 0; k < cases.size(); ++k) {
            SCOPED_TRACE(k);
            HDC dc = GetDC(w);
            HBRUSH brush = CreateSolidBrush(fill);
            FillRect(dc, &client, brush);
            DeleteObject(brush);
            ReleaseDC(w, dc);
            ASSERT_EQ(wrong({}), 0);
            for (const RECT& r : cases[k]) InvalidateRect(w, &r, FALSE);
            UpdateWindow(w);
            EXPECT_EQ(wrong(cases[k]), 0);
        }
        // A rectangle reaching past the client's edges paints what is there.
        {
            HDC dc = GetDC(w);
            HBRUSH brush = CreateSolidBrush(fill);
            FillRect(dc, &client, brush);
            DeleteObject(brush);
            ReleaseDC(w, dc);
            RECT past{-5, 18, 60, 40};
            InvalidateRect(w, &past, FALSE);
            UpdateWindow(w);
            EXPECT_EQ(wrong({{0, 18, 37, 23}}), 0);
        }
        DestroyWindow(w);
        RunUntilIdle();
    }
    DisplayDepth = saved_depth;
}

}  // namespace

}  // namespace dibwindow_test
