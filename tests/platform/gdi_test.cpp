// The exact drawing rules: DIB sections shown through their colour tables
// bottom-up, inverting shapes that cancel when drawn twice, the width-1 line
// rule and LineDDA, nearest colour-table entries, integer stretching,
// exclusive rectangle edges and blit clipping.
#include "support/headless_fixture.h"
#include "support/message_recorder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <vector>

#include <ostream>

namespace gdi_test {

using namespace testsupport;

namespace {

// A BITMAPINFO with room for a full colour table.
struct DibInfo {
    // The header has to stay first, with the colours right behind it, because bmi() reinterprets
    // the whole struct as a BITMAPINFO. Both members start zeroed, so colours a test leaves unset
    // read as black.
    BITMAPINFOHEADER h{};
    RGBQUAD colors[256]{};
    const BITMAPINFO* bmi() const { return reinterpret_cast<const BITMAPINFO*>(this); }
};

DibInfo MakeInfo(int w, int h, int bpp, int ncolors)
{
    // A negative h passes straight through and makes the DIB top-down. The header fields not
    // assigned here stay zero from the initialiser.
    DibInfo d;
    d.h.biSize = sizeof(BITMAPINFOHEADER);
    d.h.biWidth = w;
    d.h.biHeight = h;
    d.h.biPlanes = 1;
    d.h.biBitCount = (WORD)bpp;
    d.h.biCompression = BI_RGB;
    // For 8 bits and below, a biClrUsed of zero means the full table, so tests with a short table
    // must pass its real length.
    d.h.biClrUsed = (DWORD)ncolors;
    return d;
}

COLORREF TableColor(const RGBQUAD& q)
{
    // RGBQUAD stores blue first while COLORREF keeps red in the low byte, so the channels are
    // matched by name instead of copied as raw bytes.
    return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

// The line rule, computed independently by integer midpoint stepping along
// the major axis (ties step the minor axis); `end` includes the last point.
std::vector<POINT> SteppedLine(int x0, int y0, int x1, int y1, bool end)
{
    std::vector<POINT> pts;
    int dx = x1 - x0, dy = y1 - y0, adx = abs(dx), ady = abs(dy);
    // A zero delta gives a zero step, so horizontal and vertical lines stay on their row or column
    // even though e is still updated.
    int sx = dx > 0 ? 1 : dx < 0 ? -1 : 0, sy = dy > 0 ? 1 : dy < 0 ? -1 : 0;
    int major = std::max(adx, ady), minor = std::min(adx, ady);
    // e holds twice the distance from the midpoint, so everything stays in integers and zero is an
    // exact tie. From (0,0) to (2,1), e starts at 2*1-2 = 0: (0,0) is stored, y steps to 1 and x
    // to 1, and e becomes -2. Then (1,1) is stored and x moves on to 2.
    int x = x0, y = y0, e = 2 * minor - major;
    for (int i = 0; i < major; ++i) {
        pts.push_back(POINT{x, y});
        if (e >= 0) {
            // Equal deltas count as x-major. Here e starts at major, so both coordinates step on
            // each pass and the line is a true diagonal.
            if (adx >= ady)
                y += sy;
            else
                x += sx;
            e -= 2 * major;
        }
        if (adx >= ady)
            x += sx;
        else
            y += sy;
        e += 2 * minor;
    }
    // After the loop (x, y) is the end point. A zero-length line skips the loop, so it yields
    // nothing, or one point when `end` is set.
    if (end) pts.push_back(POINT{x, y});
    return pts;
}

class GdiTest : public HeadlessTest {
protected:
    // The loops in NoiseScreen and Snapshot use this same 320 by 240 size; change them together.
    GdiTest() : HeadlessTest(320, 240) {}

    // Fills the screen with reproducible noise through a 24-bit DIB.
    void NoiseScreen(unsigned seed)
    {
        DibInfo info = MakeInfo(320, 240, 24, 0);
        void* bits = nullptr;
        HBITMAP bm = CreateDIBSection(nullptr, info.bmi(), DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_TRUE(bm);
        std::mt19937 rng(seed);
        auto* p = (uint8_t*)bits;
        // A row is 320*3 = 960 bytes, already a multiple of 4, so there is no padding and this
        // count fills the whole section.
        for (int i = 0; i < 320 * 240 * 3; ++i) p[i] = (uint8_t)rng();
        HDC mem = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(mem, bm);
        HDC screen = GetDC(nullptr);
        BitBlt(screen, 0, 0, 320, 240, mem, 0, 0, SRCCOPY);
        ReleaseDC(nullptr, screen);
        // The bitmap leaves the DC before it is deleted, since deleting a selected bitmap does not
        // take effect until it is deselected.
        SelectObject(mem, old);
        DeleteDC(mem);
        DeleteObject(bm);
    }
    std::vector<COLORREF> Snapshot()
    {
        // Pixels go in row by row, so index i is x = i % 320, y = i / 320. Index 650 in a failure
        // message is x=10, y=2.
        std::vector<COLORREF> s;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) s.push_back(headless::ScreenPixel(x, y));
        return s;
    }
};

struct DibCase {
    const char* name;
    int bpp;
    int width, height;  // height < 0: top-down
};

// Parameters print as their names (test lists and CTest stay readable).
void PrintTo(const DibCase& c, std::ostream* os)
{
    *os << c.name;
}

class DibToScreen : public GdiTest, public ::testing::WithParamInterface<DibCase> {};

// Each pixel becomes exactly its colour-table entry (or its own colour),
// with DC row y read from stored row height - 1 - y for bottom-up DIBs.
TEST_P(DibToScreen, ThroughTheColourTable)
{
    const DibCase& c = GetParam();
    // This gives 2, 16 or 256 table entries for 1, 4 or 8 bits, and none for the direct-colour
    // formats.
    int ncolors = c.bpp <= 8 ? 1 << c.bpp : 0;
    DibInfo info = MakeInfo(c.width, c.height, c.bpp, ncolors);
    // The green value 255 - i differs for every index up to 255, so all entries are distinct and a
    // wrong index shows as a wrong colour, even where i * 7 wraps past a byte.
    for (int i = 0; i < ncolors; ++i)
        info.colors[i] = RGBQUAD{(BYTE)(i * 7), (BYTE)(255 - i), (BYTE)(i * 3 + 1), 0};
    void* bits = nullptr;
    HBITMAP bm = CreateDIBSection(nullptr, info.bmi(), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_TRUE(bm);
    int h = abs(c.height);
    headless::BitmapView v = headless::BitmapBits(bm);
    // The view and the section must share one memory block, because the noise written through
    // `bits` below is what the blit has to show.
    EXPECT_EQ(v.bits, bits);
    // For example, 11 pixels at 4 bits need 44 bits, and (44 + 31) / 32 = 2 words give 8 bytes. 13
    // pixels at 8 bits give 16 bytes.
    EXPECT_EQ(v.stride, ((c.width * c.bpp + 31) / 32) * 4);  // rows padded to 4 bytes
    DIBSECTION ds;
    ASSERT_EQ(GetObject(bm, sizeof ds, &ds), (int)sizeof ds);
    EXPECT_EQ(ds.dsBm.bmBits, bits);
    // The height keeps its sign, which is how a top-down section can be told from a bottom-up one.
    EXPECT_EQ(ds.dsBmih.biHeight, c.height);
    std::mt19937 rng(c.bpp * 31 + c.width);
    // The padding bytes get noise as well, so a blit that read past the end of a row would bring
    // stray values to the screen.
    for (int i = 0; i < v.stride * h; ++i) ((uint8_t*)bits)[i] = (uint8_t)rng();

    HDC mem = CreateCompatibleDC(nullptr);
    HGDIOBJ first = SelectObject(mem, bm);
    HDC screen = GetDC(nullptr);
    // The offset of (10, 20) leaves desktop around the image for the checks after the loop.
    ASSERT_TRUE(BitBlt(screen, 10, 20, c.width, h, mem, 0, 0, SRCCOPY));
    ReleaseDC(nullptr, screen);
    for (int y = 0; y < h; ++y) {
        // With 7 bottom-up rows, DC row 0 comes from stored row 6. In the top-down case stored row
        // and DC row are the same.
        const uint8_t* row =
            (const uint8_t*)bits + (size_t)(c.height > 0 ? h - 1 - y : y) * v.stride;
        for (int x = 0; x < c.width; ++x) {
            COLORREF want;
            switch (c.bpp) {
            // The leftmost pixel is the highest bit of its byte: x=9 reads byte 1 shifted right by
            // 6.
            case 1: want = TableColor(info.colors[(row[x / 8] >> (7 - x % 8)) & 1]); break;
            case 4:
                // Even pixels use the high half of the byte and odd ones the low half, so x=5 is
                // the low half of byte 2.
                want = TableColor(info.colors[x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4]);
                break;
            case 8: want = TableColor(info.colors[row[x]]); break;
            // Memory order is blue, green, red. The 32-bit case has the same order plus a fourth
            // byte that plays no part in the colour.
            case 24: want = RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]); break;
            default: want = RGB(row[4 * x + 2], row[4 * x + 1], row[4 * x]); break;
            }
            ASSERT_EQ(headless::ScreenPixel(10 + x, 20 + y), want) << "x=" << x << " y=" << y;
        }
    }
    // Outside the blit nothing moved.
    EXPECT_EQ(headless::ScreenPixel(9, 20), (COLORREF)GetSysColor(COLOR_DESKTOP));
    EXPECT_EQ(headless::ScreenPixel(10, 20 + h), (COLORREF)GetSysColor(COLOR_DESKTOP));
    SelectObject(mem, first);
    DeleteDC(mem);
    DeleteObject(bm);
}

// Most widths do not fill a whole number of 4-byte units, so rows carry padding. The 4-bit case
// also ends in half a byte, and the 1-bit case ends after 3 bits of its third byte.
const DibCase kDibs[] = {
    {"Indexed8BottomUp", 8, 13, 7},
    {"Indexed8TopDown", 8, 13, -7},
    {"Indexed4", 4, 11, 5},
    {"Indexed1", 1, 19, 4},
    {"Rgb24", 24, 5, 6},
    {"Rgb32", 32, 6, 3},
};

INSTANTIATE_TEST_SUITE_P(Formats, DibToScreen, ::testing::ValuesIn(kDibs),
                         [](const ::testing::TestParamInfo<DibCase>& i) {
                             // GoogleTest accepts just letters, digits and underscores here, and
                             // the names must be unique within the suite.
                             return std::string(i.param.name);
                         });

struct InvertCase {
    const char* name;
    // The function runs twice on the same DC, so whatever it selects must leave the second call
    // drawing the same pixels as the first.
    std::function<void(HDC)> draw;
};

// Parameters print as their names (test lists and CTest stay readable).
void PrintTo(const InvertCase& c, std::ostream* os)
{
    *os << c.name;
}

class InvertTwice : public GdiTest, public ::testing::WithParamInterface<InvertCase> {};

// Every covered pixel is touched once per call, so drawing twice restores
// the screen exactly, and drawing once inverts (never leaves) what it covers.
TEST_P(InvertTwice, RestoresTheScreen)
{
    NoiseScreen(7);
    std::vector<COLORREF> before = Snapshot();
    HDC dc = GetDC(nullptr);
    // R2_NOT inverts the destination and ignores pen and brush colours, so pens and brushes matter
    // here for the pixels they cover.
    SetROP2(dc, R2_NOT);
    // With the null brush, shapes draw just their outline unless a case selects a brush of its
    // own.
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    HPEN pen2 = CreatePen(PS_SOLID, 2, RGB(0, 0, 0));
    HGDIOBJ oldpen = SelectObject(dc, pen2);
    GetParam().draw(dc);
    std::vector<COLORREF> once = Snapshot();
    int changed = 0;
    for (size_t i = 0; i < once.size(); ++i) {
        if (once[i] == before[i]) continue;
        ++changed;
        // The mask keeps the 24 colour bits, because ~ would also set the unused top byte:
        // 0x102030 must become 0xEFDFCF.
        ASSERT_EQ(once[i], (~before[i]) & 0xFFFFFFu) << "pixel " << i << " was not inverted";
    }
    // A shape that covered nothing would pass both comparisons, so at least one pixel has to
    // change.
    EXPECT_GT(changed, 0);
    GetParam().draw(dc);
    EXPECT_EQ(Snapshot(), before);
    // This takes pen2 out of the DC, so the delete below acts on a free pen. In the cases that
    // select another pen it is already out.
    SelectObject(dc, oldpen);
    DeleteObject(pen2);
    ReleaseDC(nullptr, dc);
}

// The joints are the hard part, as a pixel inverted by two strokes would return to its old colour.
// ThinRectangle2 spans columns 20 to 22, so its two sides of width 2 have to share a column.
const InvertCase kInverts[] = {
    {"Rectangle2", [](HDC dc) { Rectangle(dc, 20, 30, 200, 150); }},
    {"ThinRectangle2", [](HDC dc) { Rectangle(dc, 20, 30, 23, 150); }},
    {"Rectangle1",
     [](HDC dc) {
         // The width-1 pen replaces the width-2 one set by the test. It is swapped back so that
         // the second call starts from the same state.
         HGDIOBJ old = SelectObject(dc, GetStockObject(BLACK_PEN));
         Rectangle(dc, 5, 5, 100, 60);
         SelectObject(dc, old);
     }},
    {"Polyline2",
     [](HDC dc) {
         // The first point is repeated to close the path, so the start pixel belongs to two
         // segments and must still be inverted once.
         POINT pts[] = {{10, 10}, {300, 200}, {40, 220}, {10, 10}};
         Polyline(dc, pts, 4);
     }},
    {"Ellipse",
     [](HDC dc) {
         // The width-2 pen stays selected, so both fill and outline are drawn and must not invert
         // a shared pixel twice.
         SelectObject(dc, GetStockObject(WHITE_BRUSH));
         Ellipse(dc, 50, 50, 117, 90);
     }},
    {"PolygonFilled",
     [](HDC dc) {
         SelectObject(dc, GetStockObject(BLACK_PEN));
         // Pen and brush stay selected after the call. That does no harm, as the second call
         // selects the same stock objects again.
         SelectObject(dc, GetStockObject(WHITE_BRUSH));
         POINT pts[] = {{100, 20}, {140, 100}, {60, 100}};
         Polygon(dc, pts, 3);
     }},
    {"FocusRect",
     [](HDC dc) {
         RECT r{30, 40, 131, 91};
         // DrawFocusRect combines its dotted frame with the screen by XOR, so the same call
         // removes it again.
         DrawFocusRect(dc, &r);
     }},
    {"InvertRect",
     [](HDC dc) {
         RECT r{0, 0, 320, 240};
         InvertRect(dc, &r);
     }},
};

INSTANTIATE_TEST_SUITE_P(Shapes, InvertTwice, ::testing::ValuesIn(kInverts),
                         [](const ::testing::TestParamInfo<InvertCase>& i) {
                             return std::string(i.param.name);
                         });

// A 32-bit memory surface for reading back single pixels.
struct Surface {
    // The struct owns dc and bm and frees them in its destructor. A copy would free them twice, so
    // pass it by reference.
    HDC dc;
    HBITMAP bm;
    // The bitmap the DC was created with, kept so that bm can be taken out again at the end.
    HGDIOBJ first;
    Surface(int w, int h)
    {
        dc = CreateCompatibleDC(nullptr);
        // Black() steps 4 bytes per pixel, so it depends on compatible bitmaps being 32-bit.
        bm = CreateCompatibleBitmap(nullptr, w, h);
        first = SelectObject(dc, bm);
        RECT r{0, 0, w, h};
        FillRect(dc, &r, (HBRUSH)GetStockObject(WHITE_BRUSH));
    }
    ~Surface()
    {
        // The order matters: bm is swapped out first, which leaves it free for DeleteObject once
        // the DC is gone.
        SelectObject(dc, first);
        DeleteDC(dc);
        DeleteObject(bm);
    }
    // Black pixels, read straight from the bits (XRGB, top row first).
    std::set<std::pair<int, int>> Black(int w, int h) const
    {
        headless::BitmapView v = headless::BitmapBits(bm);
        // A set holds coverage without drawing order, so a pixel drawn twice looks the same as one
        // drawn once.
        std::set<std::pair<int, int>> s;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint32_t p;
                // memcpy reads the four bytes without relying on alignment or casting the byte
                // pointer. The mask below then drops the unused top byte.
                memcpy(&p, v.bits + (size_t)y * v.stride + 4 * x, 4);
                if ((p & 0xFFFFFF) == 0) s.insert({x, y});
            }
        return s;
    }
};

void CollectDda(int x, int y, LPARAM data)
{
    ((std::vector<POINT>*)data)->push_back(POINT{x, y});
}

// The line is checked twice against SteppedLine: by coverage for LineTo, and point by point in
// order for LineDDA.
TEST_F(GdiTest, WidthOneLinesAndLineDdaFollowTheRuleWithoutTheEndPoint)
{
    Surface s(64, 64);
    SelectObject(s.dc, GetStockObject(BLACK_PEN));
    // The 41 by 41 end points around (30,30) reach every octant, the axes and the diagonals.
    // Coordinates stay within 10 to 50, inside the 64-pixel surface.
    for (int dy = -20; dy <= 20; ++dy)
        for (int dx = -20; dx <= 20; ++dx) {
            RECT all{0, 0, 64, 64};
            // The surface is wiped for each line, or pixels of the previous one would be counted
            // as well.
            FillRect(s.dc, &all, (HBRUSH)GetStockObject(WHITE_BRUSH));
            MoveToEx(s.dc, 30, 30, nullptr);
            LineTo(s.dc, 30 + dx, 30 + dy);
            // With dx and dy both zero this is empty, so LineTo must draw nothing and LineDDA must
            // not call back.
            std::vector<POINT> want = SteppedLine(30, 30, 30 + dx, 30 + dy, false);
            std::set<std::pair<int, int>> want_set;
            for (const POINT& p : want) want_set.insert({p.x, p.y});
            ASSERT_EQ(s.Black(64, 64), want_set) << "dx=" << dx << " dy=" << dy;
            std::vector<POINT> dda;
            // The vector's address travels as the LPARAM. LineDDA makes its callbacks before it
            // returns, so the local vector is still alive.
            LineDDA(30, 30, 30 + dx, 30 + dy, CollectDda, (LPARAM)&dda);
            // Checking the sizes first keeps the indexing of `want` below in range.
            ASSERT_EQ(dda.size(), want.size());
            for (size_t i = 0; i < dda.size(); ++i) {
                ASSERT_EQ(dda[i].x, want[i].x);
                ASSERT_EQ(dda[i].y, want[i].y);
            }
        }
}

TEST_F(GdiTest, LineDdaBothWaysHoldsBothEndsAndTheTieShift)
{
    // The bitmap editor unions both directions: the end points come back,
    // and at an exact half each direction keeps its own pixel.
    std::vector<POINT> fwd, back;
    // Forward gives (0,0) and (1,1), backward gives (2,1) and (1,0), so the union has four points
    // where a single direction has two.
    LineDDA(0, 0, 2, 1, CollectDda, (LPARAM)&fwd);
    LineDDA(2, 1, 0, 0, CollectDda, (LPARAM)&back);
    ASSERT_EQ(fwd.size(), 2u);
    EXPECT_EQ(fwd[1].x, 1);
    EXPECT_EQ(fwd[1].y, 1);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].x, 1);
    EXPECT_EQ(back[1].y, 0);
}

TEST_F(GdiTest, RectangleEdgesAreExclusive)
{
    Surface s(40, 40);
    SelectObject(s.dc, GetStockObject(BLACK_PEN));
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    SelectObject(s.dc, red);
    // This covers columns 10 to 19 and rows 10 to 14. The loop below scans two pixels further on
    // every side to catch any spill.
    Rectangle(s.dc, 10, 10, 20, 15);
    for (int y = 8; y < 17; ++y)
        for (int x = 8; x < 22; ++x) {
            bool inside = x >= 10 && x < 20 && y >= 10 && y < 15;
            bool edge = inside && (x == 10 || x == 19 || y == 10 || y == 14);
            COLORREF want = !inside ? RGB(255, 255, 255) : edge ? RGB(0, 0, 0) : RGB(255, 0, 0);
            EXPECT_EQ(GetPixel(s.dc, x, y), want) << x << "," << y;
        }
    // A wide pen draws inside the rectangle; FillRect covers [l, r) x [t, b).
    HPEN wide = CreatePen(PS_SOLID, 3, RGB(0, 0, 255));
    HGDIOBJ old = SelectObject(s.dc, wide);
    // With a width of 3 the border takes columns 0 to 2 and rows 20 to 22. So (2,22) is its inner
    // corner, (3,23) the first brush pixel, and column 10 is outside.
    Rectangle(s.dc, 0, 20, 10, 30);
    EXPECT_EQ(GetPixel(s.dc, 2, 22), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(s.dc, 3, 23), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(s.dc, 10, 25), RGB(255, 255, 255));
    RECT f{30, 30, 33, 32};
    FillRect(s.dc, &f, (HBRUSH)GetStockObject(BLACK_BRUSH));
    // Columns 30 to 32 and rows 30 to 31 are filled, so (32,31) is the last pixel covered and its
    // neighbours right and below stay clear.
    EXPECT_EQ(s.Black(40, 40).count({32, 31}), 1u);
    EXPECT_EQ(s.Black(40, 40).count({33, 31}), 0u);
    EXPECT_EQ(s.Black(40, 40).count({32, 32}), 0u);
    // Both the pen and the brush are replaced in the DC before they are deleted.
    SelectObject(s.dc, old);
    SelectObject(s.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(wide);
    DeleteObject(red);
}

TEST_F(GdiTest, NearestTableEntryIntoEightBitSections)
{
    DibInfo info = MakeInfo(8, 2, 8, 4);
    info.colors[0] = RGBQUAD{0, 0, 0, 0};
    info.colors[1] = RGBQUAD{0, 0, 200, 0};  // red 200
    info.colors[2] = RGBQUAD{0, 200, 0, 0};  // green 200
    info.colors[3] = RGBQUAD{0, 0, 200, 0};  // red again: the lower index wins
    void* bits = nullptr;
    HBITMAP bm = CreateDIBSection(nullptr, info.bmi(), DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC mem = CreateCompatibleDC(nullptr);
    HGDIOBJ first = SelectObject(mem, bm);
    // Two rows of 8 bytes. 0xEE lies outside the 4-entry table, so a byte that nothing wrote to is
    // easy to recognise.
    memset(bits, 0xEE, 16);
    // In squared channel differences, red is 10*10 + 10*10 = 200 away and black 190*190 + 10*10 =
    // 36200.
    SetPixel(mem, 0, 0, RGB(190, 10, 0));            // nearest: red, index 1 (tie with 3)
    // Green is 7400 away in squared differences and black 15400, so the darker pixel still goes to
    // green.
    SetPixel(mem, 1, 0, RGB(10, 120, 30));           // green
    // Matching by colour would give index 1, as entries 1 and 3 are equal. The stored byte checked
    // below tells the two apart, where GetPixel could not.
    SetPixel(mem, 2, 0, PALETTEINDEX(3));            // an index goes in as it is
    SetPixel(mem, 3, 0, PALETTERGB(255, 255, 255));  // nearest of white: red/green tie -> 1
    RECT r{4, 0, 6, 1};
    HBRUSH b = CreateSolidBrush(RGB(0, 180, 0));
    // A brush colour is matched to the table just as a pixel is: green 180 becomes index 2 in
    // columns 4 and 5.
    FillRect(mem, &r, b);
    const uint8_t* top = (const uint8_t*)bits + 8;  // DC row 0 is the second stored row
    EXPECT_EQ(top[0], 1);
    EXPECT_EQ(top[1], 2);
    EXPECT_EQ(top[2], 3);
    EXPECT_EQ(top[3], 1);
    EXPECT_EQ(top[4], 2);
    EXPECT_EQ(top[5], 2);
    EXPECT_EQ(top[6], 0xEE);  // nothing else written
    EXPECT_EQ(((const uint8_t*)bits)[0], 0xEE);
    // Reading goes the other way: stored index 3 is turned back into its table colour.
    EXPECT_EQ(GetPixel(mem, 2, 0), RGB(200, 0, 0));
    SelectObject(mem, first);
    DeleteDC(mem);
    DeleteObject(bm);
    DeleteObject(b);
}

TEST_F(GdiTest, IntegerStretchRepeatsEveryPixel)
{
    DibInfo info = MakeInfo(3, 2, 24, 0);
    void* bits = nullptr;
    HBITMAP bm = CreateDIBSection(nullptr, info.bmi(), DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* p = (uint8_t*)bits;  // stride 12 bytes
    for (int row = 0; row < 2; ++row)
        for (int x = 0; x < 3; ++x) {
            // Blue encodes the source position, for instance 120 for column 2 of stored row 1. Its
            // largest value still fits in a byte.
            p[row * 12 + 3 * x] = (uint8_t)(10 * x + 100 * row);
            p[row * 12 + 3 * x + 1] = 7;
            p[row * 12 + 3 * x + 2] = 9;
        }
    HDC mem = CreateCompatibleDC(nullptr);
    HGDIOBJ first = SelectObject(mem, bm);
    HDC screen = GetDC(nullptr);
    ASSERT_TRUE(StretchBlt(screen, 0, 0, 9, 6, mem, 0, 0, 3, 2, SRCCOPY));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 9; ++x) {
            // Each source pixel covers a 3 by 3 block. Screen (7,1) comes from column 2 of DC row
            // 0, which is stored row 1, so its blue is 120.
            int sx = x / 3, sy = y / 3, stored = 1 - sy;
            COLORREF want = RGB(9, 7, 10 * sx + 100 * stored);
            ASSERT_EQ(headless::ScreenPixel(x, y), want) << x << "," << y;
        }
    // A shrink takes src = src0 + floor(i * sw / dw).
    ASSERT_TRUE(StretchBlt(screen, 20, 0, 2, 1, mem, 0, 0, 3, 1, SRCCOPY));
    EXPECT_EQ(headless::ScreenPixel(20, 0), RGB(9, 7, 100));
    EXPECT_EQ(headless::ScreenPixel(21, 0), RGB(9, 7, 110));
    ReleaseDC(nullptr, screen);
    SelectObject(mem, first);
    DeleteDC(mem);
    DeleteObject(bm);
}

TEST_F(GdiTest, WindowDrawingIsClippedToItsVisibleRegion)
{
    MessageRecorder rec;
    ASSERT_TRUE(rec.Register("Win"));
    // The outer box is 10 to 109 by 10 to 89. The 1-pixel border leaves client pixels 11 to 108 by
    // 11 to 88.
    HWND below = CreateWindow("Win", "below", WS_POPUP | WS_VISIBLE | WS_BORDER, 10, 10, 100, 80,
                              nullptr, nullptr, PlatformInstance(), nullptr);
    HWND above = CreateWindow("Win", "above", WS_POPUP | WS_VISIBLE, 60, 40, 100, 100, nullptr,
                              nullptr, PlatformInstance(), nullptr);
    HWND child = CreateWindow("Win", "child", WS_CHILD | WS_VISIBLE, 0, 0, 20, 20, below, nullptr,
                              PlatformInstance(), nullptr);
    // Handles the messages from creation first, so that painting they cause cannot cover the
    // colours set below.
    PumpMessages();
    ASSERT_TRUE(child && above);
    HDC sdc = GetDC(nullptr);
    RECT screen{0, 0, 320, 240};
    // The screen DC paints over the windows too, so any black found later came from the window DC.
    FillRect(sdc, &screen, (HBRUSH)GetStockObject(WHITE_BRUSH));
    HDC dc = GetDC(below);
    // The rectangle reaches past the client area on all sides, so it is the DC's clipping that
    // stops the fill.
    RECT all{-50, -50, 500, 500};
    FillRect(dc, &all, (HBRUSH)GetStockObject(BLACK_BRUSH));
    ReleaseDC(below, dc);
    EXPECT_EQ(headless::ScreenPixel(40, 40), RGB(0, 0, 0));         // own client area
    // Column 59 is the last one before the overlapping window starts at 60, and row 88 is the last
    // client row.
    EXPECT_EQ(headless::ScreenPixel(59, 88), RGB(0, 0, 0));         // its bottom client row
    EXPECT_EQ(headless::ScreenPixel(10, 10), RGB(255, 255, 255));   // its border
    EXPECT_EQ(headless::ScreenPixel(109, 50), RGB(255, 255, 255));  // its border
    // The child's area is expected to stay untouched although the parent is created without
    // WS_CLIPCHILDREN.
    EXPECT_EQ(headless::ScreenPixel(15, 15), RGB(255, 255, 255));   // the child
    EXPECT_EQ(headless::ScreenPixel(70, 50), RGB(255, 255, 255));   // the window above
    EXPECT_EQ(headless::ScreenPixel(115, 50), RGB(255, 255, 255));  // beyond the window
    // The screen DC is not clipped at all.
    SetPixel(sdc, 70, 50, RGB(1, 2, 3));
    ReleaseDC(nullptr, sdc);
    EXPECT_EQ(headless::ScreenPixel(70, 50), RGB(1, 2, 3));
}

TEST_F(GdiTest, OwnDcKeepsItsObjects)
{
    MessageRecorder rec;
    ASSERT_TRUE(rec.Register("Own", CS_OWNDC));
    HWND w = CreateWindow("Own", "w", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                          PlatformInstance(), nullptr);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
    HDC a = GetDC(w);
    SelectObject(a, pen);
    SetBkMode(a, TRANSPARENT);
    ReleaseDC(w, a);
    // With CS_OWNDC the same handle returns with its state intact, where an ordinary window DC
    // would come back with defaults.
    HDC b = GetDC(w);
    EXPECT_EQ(a, b);
    EXPECT_EQ(GetBkMode(b), TRANSPARENT);
    ReleaseDC(w, b);
    HDC painted = nullptr;
    // The handler writes to `painted` by reference. BeginPaint has to hand out the window's own DC
    // as well.
    rec.Handle(w, WM_PAINT, [&](HWND h, UINT, WPARAM, LPARAM) -> LRESULT {
        PAINTSTRUCT ps;
        painted = BeginPaint(h, &ps);
        EndPaint(h, &ps);
        return 0;
    });
    InvalidateRect(w, nullptr, TRUE);
    // UpdateWindow sends WM_PAINT directly when there is something to update, so `painted` is set
    // before the check that follows.
    UpdateWindow(w);
    EXPECT_EQ(painted, a);
    // SelectObject returns the object it replaces, which proves the pen survived both releases and
    // the paint. It also frees the pen for deletion.
    EXPECT_EQ(SelectObject(a, GetStockObject(BLACK_PEN)), (HGDIOBJ)pen);
    DeleteObject(pen);
}

TEST_F(GdiTest, MemoryDcStartsWithAOnePixelBitmapAndCompatibleBitmapsAre32Bit)
{
    HDC mem = CreateCompatibleDC(nullptr);
    HBITMAP bm = CreateCompatibleBitmap(nullptr, 7, 5);
    HGDIOBJ first = SelectObject(mem, bm);
    BITMAP info;
    // `first` is the DC's initial bitmap, a 1 by 1 monochrome one. Drawing in colour therefore
    // needs another bitmap selected first.
    ASSERT_EQ(GetObject(first, sizeof info, &info), (int)sizeof info);
    EXPECT_EQ(info.bmWidth, 1);
    EXPECT_EQ(info.bmHeight, 1);
    EXPECT_EQ(info.bmBitsPixel, 1);
    ASSERT_EQ(GetObject(bm, sizeof info, &info), (int)sizeof info);
    EXPECT_EQ(info.bmBitsPixel, 32);
    EXPECT_EQ(info.bmPlanes, 1);
    EXPECT_EQ(info.bmWidth, 7);
    // A bitmap lives in one DC at a time.
    HDC other = CreateCompatibleDC(nullptr);
    // bm is still selected in mem, so the second DC refuses it with a null result. Once mem takes
    // its first bitmap back, the same call succeeds.
    EXPECT_EQ(SelectObject(other, bm), nullptr);
    EXPECT_EQ(SelectObject(mem, first), (HGDIOBJ)bm);
    EXPECT_NE(SelectObject(other, bm), nullptr);
    DeleteDC(other);  // releases bm
    DeleteDC(mem);
    EXPECT_TRUE(DeleteObject(bm));
}

TEST_F(GdiTest, DeletingASelectedObjectWaitsForTheDc)
{
    HDC mem = CreateCompatibleDC(nullptr);
    DibInfo info = MakeInfo(4, 4, 8, 2);
    info.colors[1] = RGBQUAD{255, 255, 255, 0};
    HBITMAP bm = CreateDIBSection(nullptr, info.bmi(), DIB_RGB_COLORS, nullptr, nullptr, 0);
    HGDIOBJ first = SelectObject(mem, bm);
    // Deletion reports success while the bitmap is still selected. The actual release comes when
    // the DC lets go of it.
    EXPECT_TRUE(DeleteObject(bm));
    // Still drawable until it leaves the DC; then it is gone.
    EXPECT_NE(SetPixel(mem, 1, 1, RGB(255, 255, 255)), CLR_INVALID);
    SelectObject(mem, first);
    // With a null buffer GetObject returns the size needed for a live bitmap, so zero here means
    // the handle is no longer valid.
    EXPECT_EQ(GetObject(bm, 0, nullptr), 0);
    DeleteDC(mem);
}

TEST_F(GdiTest, GetDibitsConvertsToTwentyFourBitsBottomUp)
{
    DibInfo info = MakeInfo(3, 2, 8, 3);
    info.colors[0] = RGBQUAD{1, 2, 3, 0};
    info.colors[1] = RGBQUAD{4, 5, 6, 0};
    info.colors[2] = RGBQUAD{7, 8, 9, 0};
    void* bits = nullptr;
    HBITMAP bm = CreateDIBSection(nullptr, info.bmi(), DIB_RGB_COLORS, &bits, nullptr, 0);
    // The fourth byte of each stored row is padding and must not turn into a pixel.
    const uint8_t idx[8] = {0, 1, 2, 0, 2, 2, 1, 0};  // stride 4: stored rows 0 and 1
    memcpy(bits, idx, 8);
    DibInfo out = MakeInfo(3, 2, 24, 0);
    // Three pixels take 9 bytes, padded to 12 a row. The comparison includes those padding bytes
    // and expects them to be zero.
    uint8_t rgb[2 * 12] = {};
    // The result is the number of rows copied, here both of them.
    ASSERT_EQ(
        GetDIBits(nullptr, bm, 0, 2, rgb, reinterpret_cast<BITMAPINFO*>(&out), DIB_RGB_COLORS), 2);
    // Stored row order is kept (both bottom-up), BGR bytes from the table.
    const uint8_t want[2 * 12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0,
                                  7, 8, 9, 7, 8, 9, 4, 5, 6, 0, 0, 0};
    EXPECT_EQ(memcmp(rgb, want, sizeof want), 0);
    DeleteObject(bm);
}

TEST_F(GdiTest, ThirtyTwoBitScreenHasNoPalette)
{
    HDC dc = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 32);
    EXPECT_EQ(GetDeviceCaps(dc, PLANES), 1);
    EXPECT_EQ(GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE, 0);
    EXPECT_EQ(GetDeviceCaps(dc, SIZEPALETTE), 0);
    EXPECT_EQ(GetDeviceCaps(dc, NUMRESERVED), 20);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
    // LOGPALETTE declares room for a single entry, so this struct repeats its layout with three.
    // The field order and types must match for the cast below.
    struct {
        WORD version, count;
        PALETTEENTRY e[3];
    } lp = {0x300, 3, {{10, 20, 30, 0}, {40, 50, 60, 0}, {70, 80, 90, 0}}};
    HPALETTE pal = CreatePalette(reinterpret_cast<const LOGPALETTE*>(&lp));
    HPALETTE old = SelectPalette(dc, pal, FALSE);
    EXPECT_EQ(old, (HPALETTE)GetStockObject(DEFAULT_PALETTE));
    // No entries have to be mapped on a screen without a palette, so the count is zero. The
    // logical palette still resolves PALETTEINDEX colours.
    EXPECT_EQ(RealizePalette(dc), 0u);
    SetPixel(dc, 0, 0, PALETTEINDEX(2));
    EXPECT_EQ(headless::ScreenPixel(0, 0), RGB(70, 80, 90));
    EXPECT_EQ(GetNearestColor(dc, RGB(12, 34, 56)), RGB(12, 34, 56));
    PALETTEENTRY got[3];
    // Five entries are requested from index 1 but two remain, so the count is cut to 2 and got[1]
    // is palette entry 2.
    EXPECT_EQ(GetPaletteEntries(pal, 1, 5, got), 2u);
    EXPECT_EQ(got[1].peRed, 70);
    // The old palette goes back into the DC before `pal` is deleted.
    SelectPalette(dc, old, FALSE);
    ReleaseDC(nullptr, dc);
    DeleteObject(pal);
}

TEST_F(GdiTest, ScrollMovesPixelsAndInvalidatesWhatItUncovers)
{
    MessageRecorder rec;
    ASSERT_TRUE(rec.Register("Win"));
    HWND w = CreateWindow("Win", "w", WS_POPUP | WS_VISIBLE, 20, 20, 60, 40, nullptr, nullptr,
                          PlatformInstance(), nullptr);
    // Any paint still owed from creation is handled here. Otherwise the update rectangle at the
    // end would be larger than the uncovered strip.
    PumpMessages();
    HDC dc = GetDC(w);
    for (int y = 0; y < 40; ++y) {
        RECT row{0, y, 60, y + 1};
        // The red value is the row number, so each row can be recognised wherever it ends up.
        HBRUSH b = CreateSolidBrush(RGB(y, 0, 0));
        FillRect(dc, &row, b);
        DeleteObject(b);
    }
    ReleaseDC(w, dc);
    RECT uncovered;
    // A shift of -10 moves the content up: row 0 now shows what was row 10, and rows 30 to 39 have
    // no source left.
    ScrollWindowEx(w, 0, -10, nullptr, nullptr, nullptr, &uncovered, SW_INVALIDATE);
    for (int y = 0; y < 30; ++y)
        EXPECT_EQ(headless::ScreenPixel(50, 20 + y), RGB(y + 10, 0, 0)) << y;
    RECT want{0, 30, 60, 40};
    EXPECT_TRUE(EqualRect(&uncovered, &want));
    RECT u;
    ASSERT_TRUE(GetUpdateRect(w, &u, FALSE));
    EXPECT_TRUE(EqualRect(&u, &want));
}


// A polygon region holds exactly the pixels Polygon fills with the same
// corners (a concave star drawn with a null pen, so only the fill shows);
// the winding mode also holds the star's centre, which the alternate mode
// leaves out.
TEST_F(GdiTest, PolygonRegionsHoldThePixelsPolygonFills)
{
    const POINT star[] = {{20, 2}, {32, 36}, {2, 14}, {38, 14}, {8, 36}};
    DibInfo info = MakeInfo(40, 40, 8, 2);
    info.colors[0] = RGBQUAD{0, 0, 0, 0};
    info.colors[1] = RGBQUAD{255, 255, 255, 0};
    void* bits = nullptr;
    HBITMAP bm = CreateDIBSection(nullptr, info.bmi(), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_TRUE(bm);
    memset(bits, 0, 40 * 40);
    HDC mem = CreateCompatibleDC(nullptr);
    HGDIOBJ old_bm = SelectObject(mem, bm);
    HGDIOBJ old_pen = SelectObject(mem, GetStockObject(NULL_PEN));
    HGDIOBJ old_brush = SelectObject(mem, GetStockObject(WHITE_BRUSH));
    // A new DC fills polygons in ALTERNATE mode, so the result is compared with `alt`.
    Polygon(mem, star, 5);
    HRGN alt = CreatePolygonRgn(star, 5, ALTERNATE);
    HRGN wind = CreatePolygonRgn(star, 5, WINDING);
    ASSERT_TRUE(alt && wind);
    int filled = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            bool lit = GetPixel(mem, x, y) == RGB(255, 255, 255);
            filled += lit;
            ASSERT_EQ(PtInRegion(alt, x, y) != 0, lit) << x << "," << y;
        }
    // If nothing had been drawn, an empty region would match it, so a minimum area is required.
    EXPECT_GT(filled, 200);
    // The star's edges wind twice around its centre. Two is even, so alternate mode leaves it out,
    // and non-zero, so winding mode includes it.
    EXPECT_FALSE(PtInRegion(alt, 20, 18));
    EXPECT_TRUE(PtInRegion(wind, 20, 18));
    EXPECT_FALSE(PtInRegion(wind, 0, 0));
    const POINT two[] = {{0, 0}, {5, 5}};
    // Two corners enclose no area and 7 is not a fill mode, so both calls return null instead of
    // an empty region.
    EXPECT_EQ(CreatePolygonRgn(two, 2, ALTERNATE), nullptr);
    EXPECT_EQ(CreatePolygonRgn(star, 5, 7), nullptr);
    EXPECT_FALSE(PtInRegion(nullptr, 1, 1));
    EXPECT_TRUE(DeleteObject(alt));
    EXPECT_TRUE(DeleteObject(wind));
    SelectObject(mem, old_brush);
    SelectObject(mem, old_pen);
    SelectObject(mem, old_bm);
    DeleteDC(mem);
    DeleteObject(bm);
}

}  // namespace

}  // namespace gdi_test
