// Text: metrics from the fonts, extents as sums of whole-pixel advances, and
// DT_CALCRECT measuring exactly what DrawText paints.
#include "support/headless_fixture.h"

#include <cstring>

#include <ostream>

namespace text_test {

using namespace testsupport;

namespace {

class TextTest : public HeadlessTest {
protected:
    TextTest() : HeadlessTest(400, 200) {}
};

// The bounding box of pixels that are not the given colour.
RECT PaintedBox(COLORREF background, int w, int h)
{
    RECT b{w, h, 0, 0};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (headless::ScreenPixel(x, y) != background) {
                b.left = std::min<LONG>(b.left, x);
                b.top = std::min<LONG>(b.top, y);
                b.right = std::max<LONG>(b.right, x + 1);
                b.bottom = std::max<LONG>(b.bottom, y + 1);
            }
    return b;
}

struct TextCase {
    const char* name;
    int height;  // 0: the stock font below
    int weight;
    const char* face;
    int stock;
    const char* text;
    UINT format;
};

// Parameters print as their names (test lists and CTest stay readable).
void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.name;
}

class CalcRect : public TextTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(CalcRect, EqualsThePaintedExtent)
{
    const TextCase& c = GetParam();
    HDC dc = GetDC(nullptr);
    HFONT font = c.stock < 0 ? CreateFont(c.height, 0, 0, 0, c.weight, 0, 0, 0, ANSI_CHARSET, 0, 0,
                                          0, 0, c.face)
                             : (HFONT)GetStockObject(c.stock);
    HGDIOBJ old = SelectObject(dc, font);
    RECT calc{20, 30, 20 + 180, 30};
    int h = DrawText(dc, c.text, -1, &calc, c.format | DT_CALCRECT);
    EXPECT_EQ(h, calc.bottom - calc.top);
    // Paint it with an opaque background of its own colour on white: the
    // painted box is exactly the measured one.
    RECT white{0, 0, 400, 200};
    FillRect(dc, &white, (HBRUSH)GetStockObject(WHITE_BRUSH));
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, RGB(255, 255, 0));
    SetTextColor(dc, RGB(0, 0, 0));
    RECT paint = calc;
    DrawText(dc, c.text, -1, &paint, c.format);
    RECT box = PaintedBox(RGB(255, 255, 255), 400, 200);
    EXPECT_TRUE(EqualRect(&box, &calc))
        << "painted " << box.left << "," << box.top << "," << box.right << "," << box.bottom
        << " measured " << calc.left << "," << calc.top << "," << calc.right << "," << calc.bottom;
    // Transparent text stays inside it too.
    FillRect(dc, &white, (HBRUSH)GetStockObject(WHITE_BRUSH));
    SetBkMode(dc, TRANSPARENT);
    DrawText(dc, c.text, -1, &paint, c.format);
    RECT ink = PaintedBox(RGB(255, 255, 255), 400, 200);
    EXPECT_FALSE(IsRectEmpty(&ink));
    RECT u;
    UnionRect(&u, &ink, &calc);
    EXPECT_TRUE(EqualRect(&u, &calc));
    SelectObject(dc, old);
    if (c.stock < 0) DeleteObject(font);
    ReleaseDC(nullptr, dc);
}

const TextCase kTexts[] = {
    {"SansSingleLine", -11, FW_NORMAL, "MS Sans Serif", -1, "Toolbox Title",
     DT_SINGLELINE | DT_NOPREFIX},
    {"BoldCellHeight", 16, FW_BOLD, "Helv", -1, "Bold Words", DT_SINGLELINE},
    {"FixedStock", 0, 0, nullptr, ANSI_FIXED_FONT, "Command: line 42", DT_SINGLELINE},
    {"SystemStock", 0, 0, nullptr, SYSTEM_FONT, "&File and && more", DT_SINGLELINE},
    {"TwoLines", -13, FW_NORMAL, "Arial", -1, "first line\r\nsecond, longer line", 0},
    {"Wrapped", -12, FW_NORMAL, "MS Sans Serif", -1,
     "a few words that do not fit on one line of the box", DT_WORDBREAK},
    {"Serif", -14, FW_NORMAL, "Times New Roman", -1, "Serif text", DT_SINGLELINE},
};

INSTANTIATE_TEST_SUITE_P(Fonts, CalcRect, ::testing::ValuesIn(kTexts),
                         [](const ::testing::TestParamInfo<TextCase>& i) {
                             return std::string(i.param.name);
                         });

TEST_F(TextTest, MetricsAreConsistent)
{
    HDC dc = GetDC(nullptr);
    HFONT f =
        CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "MS Sans Serif");
    SelectObject(dc, f);
    TEXTMETRIC a, b;
    ASSERT_TRUE(GetTextMetrics(dc, &a));
    EXPECT_EQ(a.tmHeight, a.tmAscent + a.tmDescent);
    EXPECT_EQ(a.tmInternalLeading, a.tmHeight - 11);
    EXPECT_EQ(a.tmExternalLeading, 0);
    EXPECT_GT(a.tmAveCharWidth, 0);
    EXPECT_GE(a.tmMaxCharWidth, a.tmAveCharWidth);
    // The same font asked again measures the same (a title height computed
    // twice agrees).
    HFONT g = CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "helv");
    SelectObject(dc, g);
    ASSERT_TRUE(GetTextMetrics(dc, &b));
    EXPECT_EQ(a.tmHeight + a.tmDescent, b.tmHeight + b.tmDescent);
    // A positive height is the cell height: the face fits in it.
    HFONT cell = CreateFont(20, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
    SelectObject(dc, cell);
    ASSERT_TRUE(GetTextMetrics(dc, &b));
    EXPECT_LE(b.tmHeight, 20);
    EXPECT_GE(b.tmHeight, 17);
    // The fixed font's cell is 8 pixels wide and every character advances by it.
    SelectObject(dc, GetStockObject(ANSI_FIXED_FONT));
    ASSERT_TRUE(GetTextMetrics(dc, &b));
    EXPECT_EQ(b.tmAveCharWidth, 8);
    SIZE sz;
    ASSERT_TRUE(GetTextExtentPoint32(dc, "iWm.", 4, &sz));
    EXPECT_EQ(sz.cx, 32);
    EXPECT_EQ(sz.cy, b.tmHeight);
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
    DeleteObject(g);
    DeleteObject(cell);
    ReleaseDC(nullptr, dc);
}

TEST_F(TextTest, ExtentIsTheSumOfTheParts)
{
    HDC dc = GetDC(nullptr);
    const char* s = "Hello, World \x80\xe9";
    SIZE whole, part;
    int sum = 0;
    for (size_t i = 0; i < strlen(s); ++i) {
        ASSERT_TRUE(GetTextExtentPoint32(dc, s + i, 1, &part));
        sum += part.cx;
    }
    ASSERT_TRUE(GetTextExtentPoint32(dc, s, (int)strlen(s), &whole));
    EXPECT_EQ(whole.cx, sum);
    ReleaseDC(nullptr, dc);
}

TEST_F(TextTest, OpaqueTextOutFillsTheCell)
{
    HDC dc = GetDC(nullptr);
    RECT white{0, 0, 400, 200};
    FillRect(dc, &white, (HBRUSH)GetStockObject(WHITE_BRUSH));
    SetBkColor(dc, RGB(0, 0, 255));
    TextOut(dc, 10, 20, "Abc", 3);
    SIZE sz;
    GetTextExtentPoint32(dc, "Abc", 3, &sz);
    RECT box = PaintedBox(RGB(255, 255, 255), 400, 200);
    RECT want{10, 20, 10 + sz.cx, 20 + sz.cy};
    EXPECT_TRUE(EqualRect(&box, &want));
    // ETO_OPAQUE fills the given rectangle whatever the mode, ETO_CLIPPED keeps ink inside it.
    FillRect(dc, &white, (HBRUSH)GetStockObject(WHITE_BRUSH));
    SetBkMode(dc, TRANSPARENT);
    RECT r{50, 50, 60, 58};
    ExtTextOut(dc, 45, 45, ETO_OPAQUE | ETO_CLIPPED, &r, "WWWW", 4, nullptr);
    box = PaintedBox(RGB(255, 255, 255), 400, 200);
    EXPECT_TRUE(EqualRect(&box, &r));
    ReleaseDC(nullptr, dc);
}

TEST_F(TextTest, TextIntoEightBitSectionsUsesTableEntriesOnly)
{
    struct {
        BITMAPINFOHEADER h;
        RGBQUAD c[3];
    } info{};
    info.h.biSize = sizeof(BITMAPINFOHEADER);
    info.h.biWidth = 64;
    info.h.biHeight = 20;
    info.h.biPlanes = 1;
    info.h.biBitCount = 8;
    info.h.biClrUsed = 3;
    info.c[0] = RGBQUAD{255, 255, 255, 0};
    info.c[1] = RGBQUAD{0, 0, 0, 0};
    info.c[2] = RGBQUAD{0, 0, 255, 0};
    void* bits = nullptr;
    HBITMAP bm = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS,
                                  &bits, nullptr, 0);
    HDC mem = CreateCompatibleDC(nullptr);
    HGDIOBJ first = SelectObject(mem, bm);
    SetTextColor(mem, RGB(10, 10, 10));  // nearest: black, index 1
    SetBkColor(mem, RGB(250, 0, 0));     // nearest: red, index 2
    TextOut(mem, 2, 2, "Ab", 2);
    int counts[256] = {};
    for (int i = 0; i < 64 * 20; ++i) counts[((uint8_t*)bits)[i]]++;
    EXPECT_GT(counts[1], 0);
    EXPECT_GT(counts[2], 0);
    EXPECT_EQ(counts[0] + counts[1] + counts[2], 64 * 20);  // no blended values
    SelectObject(mem, first);
    DeleteDC(mem);
    DeleteObject(bm);
}

}  // namespace

namespace {

// Top row of the ink of one character drawn at (10, 40) on white.
LONG InkTop(HDC dc, const char* ch)
{
    RECT white{0, 0, 400, 200};
    FillRect(dc, &white, (HBRUSH)GetStockObject(WHITE_BRUSH));
    SetBkMode(dc, TRANSPARENT);
    TextOut(dc, 10, 40, ch, 1);
    return PaintedBox(RGB(255, 255, 255), 400, 200).top;
}


// The bytes 0x80..0x9F draw the letters of the 8-bit set there: a letter
// with a caron or diaeresis advances as its base letter and carries ink
// above it.
TEST_F(TextTest, HighBytesDrawTheirLettersOfTheSet)
{
    const struct {
        const char* byte;
        const char* base;
    } rows[] = {{"\x8A", "S"}, {"\x8E", "Z"}, {"\x9A", "s"}, {"\x9E", "z"}, {"\x9F", "Y"}};
    HDC dc = GetDC(nullptr);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.base);
        SIZE letter, base;
        ASSERT_TRUE(GetTextExtentPoint32(dc, r.byte, 1, &letter));
        ASSERT_TRUE(GetTextExtentPoint32(dc, r.base, 1, &base));
        EXPECT_EQ(letter.cx, base.cx);
        EXPECT_LT(InkTop(dc, r.byte), InkTop(dc, r.base));
    }
    ReleaseDC(nullptr, dc);
}

}  // namespace

}  // namespace text_test
