// The bitmap editor driven with the mouse and its menu, against the test's
// own model of the picture: pen pixels, the union of the system's line DDA
// both ways, a 4-connected flood.  The slot is compared byte for byte and
// the editing area, read from the screen, cell by cell with its grid.
#include "app/app_harness.h"
#include "core/globals.h"
#include "palettes/bmpedit.h"
#include "palettes/btnedit.h"
#include "palettes/toolbox.h"
#include "platform/test.h"
#include "render/dib.h"
#include "support/dialog_driver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace bmpedit_test {

using apptest::AppTest;
using testsupport::AnswerDialog;
using testsupport::PumpDialog;

namespace {

const COLORREF kVga[16] = {
    RGB(0, 0, 0),       RGB(128, 0, 0),   RGB(0, 128, 0),   RGB(128, 128, 0),
    RGB(0, 0, 128),     RGB(128, 0, 128), RGB(0, 128, 128), RGB(192, 192, 192),
    RGB(128, 128, 128), RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(255, 255, 0),
    RGB(0, 0, 255),     RGB(255, 0, 255), RGB(0, 255, 255), RGB(255, 255, 255),
};

// A picture, top row first.
struct Picture {
    int w = 0, h = 0;
    std::vector<COLORREF> px;
    COLORREF& at(int x, int y) { return px[(size_t)y * w + x]; }
    bool operator==(const Picture& o) const { return w == o.w && h == o.h && px == o.px; }
};

Picture FromDIB(const DIB* d)
{
    Picture p;
    p.w = DIBWidth(d);
    p.h = DIBHeight(d);
    p.px.resize((size_t)p.w * p.h);
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            int r = 0, g = 0, b = 0;
            GetDIBPixel(d, x, p.h - 1 - y, &r, &g, &b);
            p.at(x, y) = RGB(r, g, b);
        }
    return p;
}

DIB* ToDIB(const Picture& p)
{
    DIB* d = CreateDIB(p.w, p.h, 24);
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            COLORREF c = p.px[(size_t)y * p.w + x];
            SetDIBPixel(d, x, p.h - 1 - y, GetRValue(c), GetGValue(c), GetBValue(c));
        }
    return d;
}

// Shows the differing pixels of two pictures of one size in a failure.
void PrintTo(const Picture& p, std::ostream* os)
{
    *os << p.w << " x " << p.h << ":";
    for (int y = 0; y < p.h; ++y) {
        *os << "\n";
        for (int x = 0; x < p.w; ++x) {
            int k = 0;
            while (k < 16 && kVga[k] != p.px[(size_t)y * p.w + x]) ++k;
            *os << (k < 16 ? "0123456789abcdef"[k] : '?');
        }
    }
}

Picture Slot(const TOOLBUTTON* b)
{
    DIB* d = GetButtonImage(b);
    Picture p = FromDIB(d);
    free(d);
    return p;
}

// A seeded picture of VGA colours in blocks, so that floods have edges.
Picture Seeded(int w, int h, unsigned seed)
{
    std::mt19937 rng(seed);
    Picture p{w, h, std::vector<COLORREF>((size_t)w * h)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.at(x, y) = kVga[(x / 4 + 3 * (y / 5)) % 3 == 0 ? 2 : 9];
    for (int k = 0; k < 12; ++k) p.at((int)(rng() % w), (int)(rng() % h)) = kVga[rng() % 16];
    return p;
}

void CALLBACK CollectModel(int x, int y, LPARAM data)
{
    reinterpret_cast<std::vector<POINT>*>(data)->push_back(POINT{x, y});
}

void ModelLine(Picture& p, POINT a, POINT b, COLORREF c)
{
    std::vector<POINT> pts;
    LineDDA(a.x, a.y, b.x, b.y, CollectModel, (LPARAM)&pts);
    LineDDA(b.x, b.y, a.x, a.y, CollectModel, (LPARAM)&pts);
    for (POINT q : pts) p.at(q.x, q.y) = c;
}

void ModelFlood(Picture& p, int x, int y, COLORREF c)
{
    const COLORREF seed = p.at(x, y);
    if (seed == c) return;
    std::deque<POINT> todo{{x, y}};
    p.at(x, y) = c;
    while (!todo.empty()) {
        POINT q = todo.front();
        todo.pop_front();
        const POINT next[4] = {{q.x + 1, q.y}, {q.x - 1, q.y}, {q.x, q.y + 1}, {q.x, q.y - 1}};
        for (POINT n : next)
            if (n.x >= 0 && n.y >= 0 && n.x < p.w && n.y < p.h && p.at(n.x, n.y) == seed) {
                p.at(n.x, n.y) = c;
                todo.push_back(n);
            }
    }
}

// A 24-bit BMP file of the picture, written here.
void WriteOwnBMP(const std::string& path, const Picture& p)
{
    const int row = (p.w * 3 + 3) / 4 * 4;
    const uint32_t size = 54 + (uint32_t)(row * p.h);
    std::vector<uint8_t> f(size, 0);
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + i] = (uint8_t)(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, (uint32_t)p.w);
    put32(22, (uint32_t)p.h);
    f[26] = 1;
    f[28] = 24;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            COLORREF c = p.px[(size_t)(p.h - 1 - y) * p.w + x];
            uint8_t* q = &f[54 + (size_t)y * row + (size_t)x * 3];
            q[0] = GetBValue(c);
            q[1] = GetGValue(c);
            q[2] = GetRValue(c);
        }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), f.size());
}

// Reads a bottom-up 24-bit BMP file; an empty picture when it is not one.
Picture ReadOwnBMP(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto get32 = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= (uint32_t)f[at + i] << (8 * i);
        return v;
    };
    Picture p;
    if (f.size() < 54 || f[0] != 'B' || f[1] != 'M' || f[28] != 24) return p;
    p.w = (int)get32(18);
    p.h = (int)get32(22);
    const uint32_t off = get32(10);
    const int row = (p.w * 3 + 3) / 4 * 4;
    if (f.size() < off + (size_t)row * p.h) return Picture{};
    p.px.resize((size_t)p.w * p.h);
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            const uint8_t* q = &f[off + (size_t)(p.h - 1 - y) * row + (size_t)x * 3];
            p.at(x, y) = RGB(q[2], q[1], q[0]);
        }
    return p;
}

class BitmapEditor : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        t_ = NewToolbox();
        ASSERT_NE(t_, nullptr);
        RenameToolbox(t_, "Edit");
        b_ = NewToolboxButton(t_);
        other_ = NewToolboxButton(t_);
        start_ = Seeded(24, 24, 7);
        DIB* d = ToDIB(start_);
        SetButtonImage(b_, d);
        free(d);
        UpdateToolboxBitmap(t_);
        SetWindowPos(t_->hwnd, nullptr, 600, 400, 100, 60, SWP_NOZORDER | SWP_NOACTIVATE);
        ShowWindow(t_->hwnd, SW_SHOWNOACTIVATE);
        RunUntilIdle();
    }
    // Runs the editor on b_ with the steps; each step's effects are
    // dispatched before the next.
    void Edit(testsupport::DialogSteps steps)
    {
        AnswerDialog(std::move(steps));
        EditButtonBitmap(MainWindow, b_);
        RunUntilIdle();
    }
    static HWND Dialog() { return GetParent(BitmapEditorWindow(0)); }
    static void Menu(int id) { SendMessage(Dialog(), WM_COMMAND, (WPARAM)id, 0); }
    // The screen point inside cell (px, py) of the editing area.
    static POINT Cell(int px, int py)
    {
        const int z = BitmapEditorZoom();
        POINT p{px * z + z / 2, py * z + z / 2};
        ClientToScreen(BitmapEditorWindow(0), &p);
        return p;
    }
    static void Stroke(int button, const std::vector<POINT>& cells)
    {
        POINT first = Cell(cells[0].x, cells[0].y);
        headless::MouseDown(button, first.x, first.y);
        PumpDialog(Dialog());
        for (size_t i = 1; i < cells.size(); ++i) {
            POINT p = Cell(cells[i].x, cells[i].y);
            headless::MouseMove(p.x, p.y);
            PumpDialog(Dialog());
        }
        POINT last = Cell(cells.back().x, cells.back().y);
        headless::MouseUp(button, last.x, last.y);
        PumpDialog(Dialog());
    }
    // The editing area on the screen equals the picture enlarged, each cell
    // inside a black grid; "" or the first difference.
    static std::string AreaDiffers(const Picture& p)
    {
        HWND area = BitmapEditorWindow(0);
        UpdateWindow(area);
        const int z = BitmapEditorZoom();
        RECT r;
        GetClientRect(area, &r);
        if (r.right != p.w * z + 1 || r.bottom != p.h * z + 1) return "the area's size";
        POINT o{0, 0};
        ClientToScreen(area, &o);
        for (int y = 0; y < r.bottom; ++y)
            for (int x = 0; x < r.right; ++x) {
                const bool grid = x % z == 0 || y % z == 0;
                // The grid's last column and row end short of the corner.
                if (x == p.w * z && y == p.h * z) continue;
                const COLORREF want = grid ? RGB(0, 0, 0) : p.px[(size_t)(y / z) * p.w + x / z];
                const COLORREF got = headless::ScreenPixel(o.x + x, o.y + y);
                if (got != want) {
                    char text[96];
                    snprintf(text, sizeof text, "(%d, %d): %06lx, not %06lx", x, y, (unsigned long)got,
                             (unsigned long)want);
                    return text;
                }
            }
        return "";
    }
    TOOLBOXREC* t_ = nullptr;
    TOOLBUTTON* b_ = nullptr;
    TOOLBUTTON* other_ = nullptr;
    Picture start_;
};

TEST_F(BitmapEditor, PenLineAndBucketStrokesMatchTheModel)
{
    Picture model = start_;
    Picture other_before = Slot(other_);
    std::string area;
    Edit({[&] {
              // The pen: left white, right black; the path clamps left of
              // and above the first cell.
              Stroke(headless::Left, {{3, 3}, {4, 3}, {5, 4}});
              for (POINT q : std::vector<POINT>{{3, 3}, {4, 3}, {5, 4}}) model.at(q.x, q.y) = kVga[15];
              POINT o{0, 0};
              ClientToScreen(BitmapEditorWindow(0), &o);
              // On the grid line left of the first column, then dragged
              // out above and left of the area (the stroke holds the mouse).
              headless::MouseDown(headless::Right, o.x, o.y + 2 * BitmapEditorZoom() + 3);
              PumpDialog(Dialog());
              headless::MouseMove(o.x - 30, o.y - 30);
              PumpDialog(Dialog());
              headless::MouseUp(headless::Right, o.x - 30, o.y - 30);
              PumpDialog(Dialog());
              model.at(0, 2) = kVga[0];
              model.at(0, 0) = kVga[0];
          },
          [&] {
              // The line tool, blue on the left; the rubber line moved about
              // before the release, which commits from start to end.
              testsupport::ClickClient(BitmapEditorWindow(2), 13, 43);
              testsupport::ClickClient(BitmapEditorWindow(1), 35, 135);
              Stroke(headless::Left, {{2, 10}, {20, 15}, {10, 20}, {15, 22}});
              ModelLine(model, {2, 10}, {15, 22}, kVga[12]);
              // Mid-stroke the area shows the picture and the rubber line
              // only: the earlier rubber lines' cells are restored.
              POINT a = Cell(3, 3), b = Cell(20, 1), c = Cell(12, 18);
              headless::MouseDown(headless::Left, a.x, a.y);
              PumpDialog(Dialog());
              headless::MouseMove(b.x, b.y);
              PumpDialog(Dialog());
              headless::MouseMove(c.x, c.y);
              PumpDialog(Dialog());
              Picture rubber = model;
              ModelLine(rubber, {3, 3}, {12, 18}, kVga[12]);
              EXPECT_EQ(AreaDiffers(rubber), "");
              EXPECT_EQ(Slot(b_), model) << "nothing is drawn before the release";
              headless::MouseUp(headless::Left, c.x, c.y);
              PumpDialog(Dialog());
              ModelLine(model, {3, 3}, {12, 18}, kVga[12]);
              // Upward and to the left too.
              Stroke(headless::Left, {{22, 20}, {5, 1}, {17, 6}});
              ModelLine(model, {22, 20}, {17, 6}, kVga[12]);
          },
          [&] {
              EXPECT_EQ(Slot(b_), model) << "after the lines";
              // The bucket, colour 3 on the right.
              testsupport::ClickClient(BitmapEditorWindow(2), 43, 12);
              POINT p{15, 115};
              ClientToScreen(BitmapEditorWindow(1), &p);
              headless::Click(p.x, p.y, headless::Right);
              PumpDialog(Dialog());
              POINT c = Cell(20, 2);
              headless::Click(c.x, c.y, headless::Right);
              ModelFlood(model, 20, 2, kVga[3]);
          },
          [&] {
              EXPECT_EQ(Slot(b_), model);
              area = AreaDiffers(model);
              Menu(1);
          }});
    EXPECT_EQ(area, "");
    EXPECT_EQ(Slot(other_), other_before) << "only the button's slot changes";
    // The toolbox's display bitmap, kept up slot by slot, equals one made
    // afresh from the strip.
    auto bits = [](HBITMAP b) {
        headless::BitmapView v = headless::BitmapBits(b);
        return std::string(reinterpret_cast<const char*>(v.bits), (size_t)v.stride * v.height);
    };
    const std::string kept = bits(t_->bitmap);
    UpdateToolboxBitmap(t_);
    EXPECT_TRUE(kept == bits(t_->bitmap));
}

TEST_F(BitmapEditor, UndoSwapsAndClearTakesTheRightColour)
{
    Picture stroke = start_;
    Edit({[&] {
              Stroke(headless::Left, {{1, 1}, {2, 2}});
              stroke.at(1, 1) = stroke.at(2, 2) = kVga[15];
              EXPECT_EQ(Slot(b_), stroke);
              Menu(204);
              EXPECT_EQ(Slot(b_), start_) << "Undo";
              Menu(204);
              EXPECT_EQ(Slot(b_), stroke) << "Undo again redoes";
              Menu(202);
              EXPECT_EQ(Slot(b_), (Picture{24, 24, std::vector<COLORREF>(576, kVga[0])}))
                  << "Clear: the right colour";
              Menu(204);
              EXPECT_EQ(Slot(b_), stroke);
          },
          [&] { Menu(1); }});
}

TEST_F(BitmapEditor, ZoomOutStopsAtTwoAndZoomInAtTheScreen)
{
    std::string area;
    int smallest = 0, largest = 0;
    Edit({[&] {
              EXPECT_EQ(BitmapEditorZoom(), 15);
              for (int i = 0; i < 10; ++i) Menu(302);
              smallest = BitmapEditorZoom();
          },
          [&] {
              area = AreaDiffers(start_);
              for (int i = 0; i < 100; ++i) Menu(301);
              largest = BitmapEditorZoom();
          },
          [&] { Menu(1); }});
    EXPECT_EQ(smallest, 2) << "15, 13, ... 3, then 2";
    EXPECT_EQ(area, "");
    // From 2 by twos: 24 x z + 1 fits the screen's 600 rows up to z = 24.
    EXPECT_EQ(largest, 24);
    EXPECT_LE(24 * largest + 1, GetSystemMetrics(SM_CYSCREEN));
    EXPECT_GT(24 * (largest + 2) + 1, GetSystemMetrics(SM_CYSCREEN));
    // The zoom is kept for the next use.
    Edit({[&] {
              EXPECT_EQ(BitmapEditorZoom(), largest);
              Menu(1);
          }});
}

TEST_F(BitmapEditor, ImportExportCopyAndPaste)
{
    Picture big = Seeded(32, 32, 99);
    Picture middle{24, 24, std::vector<COLORREF>(576)};
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) middle.at(x, y) = big.at(x + 4, y + 4);
    const std::string in = Folder() + "/in.bmp", out = Folder() + "/out.bmp",
                      bad = Folder() + "/bad.bmp";
    WriteOwnBMP(in, big);
    std::ofstream(bad) << "BM but not really";
    Edit({[&] {
              headless::AnswerNextFileDialog(in.c_str());
              Menu(101);
              EXPECT_EQ(Slot(b_), middle) << "a 32 x 32 file: its middle";
              headless::AnswerNextFileDialog(bad.c_str());
              headless::AnswerNextMessageBox(IDOK);
              Menu(101);
              const auto& log = headless::MessageBoxLog();
              ASSERT_FALSE(log.empty());
              EXPECT_EQ(log.back().caption + ": " + log.back().text, "File Error: Error reading bitmap file");
              EXPECT_EQ(Slot(b_), middle);
              headless::AnswerNextFileDialog(out.c_str());
              Menu(102);
              EXPECT_EQ(ReadOwnBMP(out), middle) << "exported";
              // Copy, Clear, Paste: the copied picture exactly.
              Menu(201);
              Menu(202);
              Menu(203);
              EXPECT_EQ(Slot(b_), middle) << "pasted";
              // A 32 x 32 picture on the clipboard: its middle.
              DIB* d = ToDIB(big);
              CopyDIBToClipboard(d);
              free(d);
              Menu(202);
              Menu(203);
              EXPECT_EQ(Slot(b_), middle);
          },
          [&] { Menu(1); }});
}

TEST_F(BitmapEditor, GrabTakesTheScreenUnderTheRectangle)
{
    // The other button's picture, a seeded pattern, shown in the toolbox.
    Picture pattern = Seeded(24, 24, 5);
    DIB* d = ToDIB(pattern);
    SetButtonImage(other_, d);
    free(d);
    UpdateToolboxBitmap(t_);
    InvalidateRect(t_->hwnd, nullptr, TRUE);
    RunUntilIdle();
    RECT wr;
    GetWindowRect(t_->hwnd, &wr);
    // Somewhere over the toolbox's buttons.
    const POINT at{wr.left + 30, wr.top + 28};
    Picture screen{24, 24, std::vector<COLORREF>(576)};
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) screen.at(x, y) = headless::ScreenPixel(at.x - 12 + x, at.y - 12 + y);
    Edit({[&] {
              headless::MouseMove(at.x - 40, at.y - 40);
              headless::MouseMove(at.x, at.y, 0, headless::After(20));
              headless::MouseDown(headless::Left, at.x, at.y, 0, headless::After(40));
              headless::MouseUp(headless::Left, at.x, at.y, 0, headless::After(50));
              Menu(205);
              EXPECT_EQ(GetCapture(), nullptr);
          },
          [&] { Menu(1); }});
    EXPECT_EQ(Slot(b_), screen);
    int differ = 0;
    for (int i = 0; i < 576; ++i) differ += screen.px[i] != start_.px[i];
    EXPECT_GT(differ, 0) << "the grab changed the picture";
}

TEST_F(BitmapEditor, ALostCaptureEndsTheStroke)
{
    Picture model = start_;
    Edit({[&] {
              POINT a = Cell(5, 5);
              headless::MouseDown(headless::Left, a.x, a.y);
              PumpDialog(Dialog());
              model.at(5, 5) = kVga[15];
              headless::FocusLoss();
              PumpDialog(Dialog());
              headless::MouseUp(headless::Left, a.x, a.y);
              PumpDialog(Dialog());
              // The next press starts a stroke of its own.
              POINT b = Cell(9, 9);
              headless::Click(b.x, b.y, headless::Right);
              PumpDialog(Dialog());
              model.at(9, 9) = kVga[0];
              EXPECT_EQ(Slot(b_), model);
          },
          [&] { Menu(1); }});
}

TEST_F(BitmapEditor, TheMenuEnablesPasteAndUndoOnlyWhenTheyCanAct)
{
    std::vector<UINT> states;
    auto read = [&] {
        HMENU edit = GetSubMenu(GetMenu(Dialog()), 1);
        SendMessage(Dialog(), WM_INITMENUPOPUP, (WPARAM)edit, 1);
        states.push_back(GetMenuState(edit, 203, MF_BYCOMMAND) & MF_GRAYED);
        states.push_back(GetMenuState(edit, 204, MF_BYCOMMAND) & MF_GRAYED);
    };
    OpenClipboard(nullptr);
    EmptyClipboard();
    CloseClipboard();
    Edit({read,
          [&] {
              Menu(201);
              Menu(202);
              read();
              Menu(1);
          }});
    EXPECT_EQ(states, (std::vector<UINT>{MF_GRAYED, MF_GRAYED, 0, 0}));
}

TEST_F(BitmapEditor, AQuitDuringTheGrabIsPostedBack)
{
    bool found = false;
    WPARAM code = 0;
    Edit({[&] {
              PostQuitMessage(7);
              Menu(205);
              EXPECT_EQ(GetCapture(), nullptr) << "the grab ended";
              // Taken off the queue here, so that the program goes on.
              MSG m;
              found = PeekMessage(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0;
              code = m.wParam;
              Menu(1);
          }});
    EXPECT_TRUE(found);
    EXPECT_EQ(code, 7u);
    EXPECT_EQ(Slot(b_), start_);
}

TEST_F(BitmapEditor, ColoursAndZoomPersistTheToolIsThePenAtEachOpening)
{
    Edit({[&] {
              testsupport::ClickClient(BitmapEditorWindow(1), 35, 135);  // left: 12
              testsupport::ClickClient(BitmapEditorWindow(2), 43, 12);   // the bucket
              Menu(302);
              Menu(1);
          }});
    Picture model = start_;
    Edit({[&] {
              EXPECT_EQ(BitmapEditorZoom(), 13);
              // The palette: row 0 the left and right colours, row 1
              // empty, rows 2..9 the sixteen colours by column.
              HWND palette = BitmapEditorWindow(1);
              UpdateWindow(palette);
              auto square = [&](int c, int r) {
                  POINT p{20 * c + 15, 20 * r + 15};
                  ClientToScreen(palette, &p);
                  return headless::ScreenPixel(p.x, p.y);
              };
              EXPECT_EQ(square(0, 0), kVga[12]);
              EXPECT_EQ(square(1, 0), kVga[0]);
              EXPECT_EQ(square(0, 1), GetSysColor(COLOR_BTNFACE));
              for (int c = 0; c < 2; ++c)
                  for (int r = 2; r < 10; ++r) EXPECT_EQ(square(c, r), kVga[8 * c + r - 2]) << c << " " << r;
              // The pen again, painting the colour chosen last time.
              Stroke(headless::Left, {{6, 6}});
              model.at(6, 6) = kVga[12];
              EXPECT_EQ(Slot(b_), model);
              Menu(1);
          }});
}

}  // namespace

}  // namespace bmpedit_test
