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
#include "app/app_harness.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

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

std::string RunProgram(const std::string& folder, const std::string& script)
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
    pclose(p);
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

}  // namespace

}  // namespace dibwindow_test
