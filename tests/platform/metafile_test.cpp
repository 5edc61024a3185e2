// The recording DC, read back by the tests' own reader (published record
// layout): the header's sizes, every record walked to the end record, the
// object table (lowest free slot, stock objects created once), segments and
// polygons cut at the picture's edge instead of wrapping; the failures; the
// font dialog answered as a user would; the display's measuring DC.
#include "platform/metafile.h"
#include "platform/print.h"
#include "platform/test.h"
#include "platform/win.h"
#include "support/headless_fixture.h"
#include "support/wmf_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace metafile_test {

namespace fs = std::filesystem;

class MetafileTest : public testsupport::HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        std::string t = (fs::temp_directory_path() / "bront-wmf-test-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(t.data()));
        folder_ = t;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(folder_, ec);
        HeadlessTest::TearDown();
    }
    std::string Path(const char* name) const { return folder_ + "/" + name; }
    std::string folder_;
};

std::vector<const wmfread::Record*> RecordsOf(const wmfread::File& f, uint16_t function)
{
    std::vector<const wmfread::Record*> out;
    for (const auto& r : f.records)
        if (r.function == function) out.push_back(&r);
    return out;
}

// Segments given to LineTo on a 200 x 100 picture, and what the file must
// hold: the part inside the picture, or nothing.
struct SegmentRow {
    const char* what;
    int x0, y0, x1, y1;
    bool shown;
    int cx0, cy0, cx1, cy1;
};
const SegmentRow kSegmentRows[] = {
    {"inside", 10, 10, 50, 60, true, 10, 10, 50, 60},
    {"over the right edge", 150, 50, 250, 50, true, 150, 50, 200, 50},
    {"wholly outside", -100, -100, -50, -10, false, 0, 0, 0, 0},
    {"past 16 bits, outside", 70000, 0, 70000, 50, false, 0, 0, 0, 0},
    {"past 16 bits both ways, across", -40000, 50, 40000, 50, true, 0, 50, 200, 50},
    {"diagonal through a corner", -20, -10, 20, 10, true, 0, 0, 20, 10},
};

TEST_F(MetafileTest, RecordsWalkToTheEndAndSegmentsAreCutAtThePicture)
{
    const std::string file = Path("a.wmf");
    HDC dc = CreateMetaFile(file.c_str());
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(SetMapMode(dc, MM_ANISOTROPIC), MM_TEXT);
    EXPECT_TRUE(SetWindowExtEx(dc, 200, 100, nullptr));
    HPEN red = CreatePen(PS_SOLID, 5, RGB(255, 0, 0));
    SelectObject(dc, red);
    for (const SegmentRow& row : kSegmentRows) {
        MoveToEx(dc, row.x0, row.y0, nullptr);
        EXPECT_TRUE(LineTo(dc, row.x1, row.y1)) << row.what;
    }
    // A triangle past the bottom right corner: clipped to a 10 x 10 square.
    const POINT tri[3] = {{190, 90}, {230, 90}, {190, 130}};
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    EXPECT_TRUE(Polygon(dc, tri, 3));
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    EXPECT_TRUE(Ellipse(dc, 20, 20, 41, 41));
    SelectObject(dc, GetStockObject(BLACK_PEN));
    DeleteObject(red);  // its slot is free again
    HPEN green = CreatePen(PS_SOLID, 2, RGB(0, 255, 0));
    SelectObject(dc, green);
    EXPECT_TRUE(Rectangle(dc, 1, 2, 3, 4));
    LOGFONT lf{};
    lf.lfHeight = -100;
    strcpy(lf.lfFaceName, "DejaVu Serif");
    HFONT font = CreateFontIndirect(&lf);
    SelectObject(dc, font);
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkMode(dc, TRANSPARENT);
    EXPECT_TRUE(TextOut(dc, 5, 6, "abc", 3));
    EXPECT_EQ(SetPixel(dc, 7, 8, RGB(1, 2, 3)), RGB(1, 2, 3));
    SelectObject(dc, GetStockObject(BLACK_PEN));
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    HMETAFILE mf = CloseMetaFile(dc);
    ASSERT_NE(mf, nullptr);
    EXPECT_TRUE(DeleteMetaFile(mf));
    EXPECT_FALSE(DeleteMetaFile(mf));
    DeleteObject(green);
    DeleteObject(font);

    wmfread::File f;
    ASSERT_EQ(wmfread::ReadPath(file, &f), "");
    EXPECT_FALSE(f.placeable);
    EXPECT_EQ(f.version, 0x0300);
    // red, white brush, black pen, system font; green took red's slot.
    EXPECT_EQ(f.objects, 5);
    wmfread::Play play;
    ASSERT_EQ(wmfread::Replay(f, &play), "");
    EXPECT_EQ(play.creates, 6);  // the font's and the stock font's too
    EXPECT_EQ(RecordsOf(f, META_CREATEBRUSHINDIRECT).size(), 1u) << "a stock brush is created once";
    const auto pens = RecordsOf(f, META_CREATEPENINDIRECT);
    ASSERT_EQ(pens.size(), 3u);
    // The green pen's create is followed by a select of slot 0.
    for (size_t i = 0; i + 1 < f.records.size(); ++i)
        if (&f.records[i] == pens[2]) {
            EXPECT_EQ(f.records[i + 1].function, META_SELECTOBJECT);
            EXPECT_EQ(f.records[i + 1].params[0], 0);
        }
    const auto ext = RecordsOf(f, META_SETWINDOWEXT);
    ASSERT_EQ(ext.size(), 1u);
    EXPECT_EQ(ext[0]->params, (std::vector<uint16_t>{100, 200}));

    std::vector<const wmfread::Shape*> lines, boxes, polys, texts;
    for (const auto& s : play.shapes) {
        if (s.function == META_LINETO) lines.push_back(&s);
        if (s.function == META_ELLIPSE || s.function == META_RECTANGLE) boxes.push_back(&s);
        if (s.function == META_POLYGON) polys.push_back(&s);
        if (s.function == META_TEXTOUT) texts.push_back(&s);
    }
    size_t k = 0;
    for (const SegmentRow& row : kSegmentRows) {
        if (!row.shown) continue;
        ASSERT_LT(k, lines.size()) << row.what;
        EXPECT_EQ(lines[k]->xy, (std::vector<int>{row.cx0, row.cy0, row.cx1, row.cy1})) << row.what;
        EXPECT_EQ(lines[k]->pen.width, 5) << row.what;
        EXPECT_EQ(lines[k]->pen.color, 0x0000FFu) << row.what;
        ++k;
    }
    EXPECT_EQ(k, lines.size());
    ASSERT_EQ(polys.size(), 1u);
    std::vector<std::pair<int, int>> corners;
    for (size_t i = 0; i + 1 < polys[0]->xy.size(); i += 2)
        corners.emplace_back(polys[0]->xy[i], polys[0]->xy[i + 1]);
    std::sort(corners.begin(), corners.end());
    EXPECT_EQ(corners, (std::vector<std::pair<int, int>>{{190, 90}, {190, 100}, {200, 90}, {200, 100}}));
    EXPECT_EQ(polys[0]->brush, 0xFFFFFFu);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0]->xy, (std::vector<int>{20, 20, 41, 41}));
    EXPECT_EQ(boxes[1]->xy, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(boxes[1]->pen.color, 0x00FF00u);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->text, "abc");
    EXPECT_EQ(texts[0]->xy, (std::vector<int>{5, 6}));
    EXPECT_EQ(texts[0]->font_height, -100);
    EXPECT_EQ(texts[0]->face, "DejaVu Serif");
    EXPECT_EQ(texts[0]->text_color, 0xFFFFFFu);
    const auto pixel = RecordsOf(f, META_SETPIXEL);
    ASSERT_EQ(pixel.size(), 1u);
    EXPECT_EQ(pixel[0]->params, (std::vector<uint16_t>{0x0201, 0x0003, 8, 7}));
}

TEST_F(MetafileTest, PolylinesSplitAtThePictureAndExtendedTextKeepsItsFields)
{
    const std::string file = Path("b.wmf");
    HDC dc = CreateMetaFile(file.c_str());
    ASSERT_NE(dc, nullptr);
    SetWindowExtEx(dc, 200, 100, nullptr);
    // Out along the top, down outside, back along the bottom: two runs.
    const POINT path[4] = {{10, 10}, {250, 10}, {250, 90}, {10, 90}};
    EXPECT_TRUE(Polyline(dc, path, 4));
    const RECT clip = {1, 2, 30, 40};
    const INT dx[3] = {7, 8, 9};
    // Three characters of a longer text: the pad byte is 0, not the fourth.
    EXPECT_TRUE(ExtTextOut(dc, 11, 12, ETO_CLIPPED, &clip, "xyzw", 3, dx));
    EXPECT_TRUE(ExtTextOut(dc, 13, 14, 0, nullptr, "ab", 2, nullptr));
    // Two points are the least a polyline or a polygon records; one is refused.
    const POINT two[2] = {{3, 4}, {5, 6}};
    EXPECT_TRUE(Polyline(dc, two, 2));
    EXPECT_TRUE(Polygon(dc, two, 2));
    EXPECT_FALSE(Polyline(dc, two, 1));
    EXPECT_FALSE(Polygon(dc, two, 1));
    EXPECT_EQ(SetMapMode(dc, 99), 0);
    SetROP2(dc, R2_NOT);
    SetBkColor(dc, RGB(1, 2, 3));
    EXPECT_TRUE(TextOut(dc, 15, 16, "", 0));  // an empty text is still a record
    HMETAFILE mf = CloseMetaFile(dc);
    ASSERT_NE(mf, nullptr);
    DeleteMetaFile(mf);
    wmfread::File f;
    ASSERT_EQ(wmfread::ReadPath(file, &f), "");
    const auto runs = RecordsOf(f, META_POLYLINE);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0]->params, (std::vector<uint16_t>{2, 10, 10, 200, 10}));
    EXPECT_EQ(runs[1]->params, (std::vector<uint16_t>{2, 200, 90, 10, 90}));
    EXPECT_EQ(runs[2]->params, (std::vector<uint16_t>{2, 3, 4, 5, 6}));
    const auto polys = RecordsOf(f, META_POLYGON);
    ASSERT_EQ(polys.size(), 1u);
    EXPECT_EQ(polys[0]->params, (std::vector<uint16_t>{2, 3, 4, 5, 6}));
    EXPECT_TRUE(RecordsOf(f, META_SETMAPMODE).empty());
    const auto rop = RecordsOf(f, META_SETROP2);
    ASSERT_EQ(rop.size(), 1u);
    EXPECT_EQ(rop[0]->params, (std::vector<uint16_t>{R2_NOT}));
    const auto bk = RecordsOf(f, META_SETBKCOLOR);
    ASSERT_EQ(bk.size(), 1u);
    EXPECT_EQ(bk[0]->params, (std::vector<uint16_t>{0x0201, 0x0003}));
    const auto plain = RecordsOf(f, META_TEXTOUT);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0]->params, (std::vector<uint16_t>{0, 16, 15}));
    const auto texts = RecordsOf(f, META_EXTTEXTOUT);
    ASSERT_EQ(texts.size(), 2u);
    // y, x, count, options, the rectangle, the text padded to a word, the
    // advances.
    EXPECT_EQ(texts[0]->params, (std::vector<uint16_t>{12, 11, 3, ETO_CLIPPED, 1, 2, 30, 40, 'x' | 'y' << 8,
                                                       'z', 7, 8, 9}));
    EXPECT_EQ(texts[1]->params, (std::vector<uint16_t>{14, 13, 2, 0, 'a' | 'b' << 8}));
}

TEST_F(MetafileTest, FailuresMakeNoHandleAndLeaveNoFile)
{
    EXPECT_EQ(CreateMetaFile(nullptr), nullptr);
    EXPECT_EQ(CreateMetaFile(""), nullptr);
    EXPECT_EQ(CreateMetaFile(Path("no/such/folder.wmf").c_str()), nullptr);
    // Deleted unclosed: the recording is dropped with its file.
    HDC dc = CreateMetaFile(Path("dropped.wmf").c_str());
    ASSERT_NE(dc, nullptr);
    EXPECT_TRUE(fs::exists(Path("dropped.wmf")));
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_FALSE(fs::exists(Path("dropped.wmf")));
    // Only a metafile DC closes; other DCs have no window extent.
    HDC mem = CreateCompatibleDC(nullptr);
    EXPECT_EQ(CloseMetaFile(mem), nullptr);
    EXPECT_FALSE(SetWindowExtEx(mem, 10, 10, nullptr));
    DeleteDC(mem);
    EXPECT_FALSE(DeleteMetaFile(nullptr));
    EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(MetafileTest, TheDisplayDcMeasuresAsTheLayerDraws)
{
    HDC display = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    ASSERT_NE(display, nullptr);
    HDC mem = CreateCompatibleDC(nullptr);
    LOGFONT lf{};
    lf.lfHeight = -100;
    strcpy(lf.lfFaceName, "DejaVu Sans");
    HFONT font = CreateFontIndirect(&lf);
    SelectObject(display, font);
    SelectObject(mem, font);
    SIZE a{}, b{};
    EXPECT_TRUE(GetTextExtentPoint32(display, "12", 2, &a));
    EXPECT_TRUE(GetTextExtentPoint32(mem, "12", 2, &b));
    EXPECT_EQ(a.cx, b.cx);
    EXPECT_EQ(a.cy, b.cy);
    EXPECT_GT(a.cy, 100);  // a character height of 100 in a taller cell
    SelectObject(display, GetStockObject(SYSTEM_FONT));
    SelectObject(mem, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
    DeleteDC(display);
    DeleteDC(mem);
}

}  // namespace metafile_test
