// WMF, QWMF, SetWMFRes and SetWMFFont in the running program, the dialogs
// answered by script and every file read back by the tests' own reader
// (placeable header and checksum, records walked to the end, the object
// table replayed).  Closed forms: the picture's size from the sheet and the
// view's aspect, a line's and a circle's recorded end points against the
// view's own projection scaled to the picture, point discs of radius 9,
// the annotation dot's discs and text from the display's measurement, an
// arrowhead as long as the annotation height.  Then the failures (no file,
// an oversized picture, an unwritable folder, every allocation) leave no
// file, temporary or cut, and the state as it was.
#include "render/metafilecmd.h"

#include "commands/cmd_fixture.h"
#include "core/command.h"
#include "core/globals.h"
#include "document/layer.h"
#include "document/object.h"
#include "platform/print.h"
#include "platform/test.h"
#include "render/printflag.h"
#include "render/render_alloc.h"
#include "support/wmf_reader.h"
#include "view/draw.h"
#include "view/projection.h"
#include "view/viewport.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace metafilecmd_test {

namespace fs = std::filesystem;

namespace {

using cmdtest::CommandTest;
using wmfread::Shape;

class MetafileCmdTest : public CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        if (HasFatalFailure()) return;
        std::string t = (fs::temp_directory_path() / "bront-wmfcmd-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(t.data()));
        folder_ = t;
        fs::create_directory(folder_ + "/tmp");
        const char* old = getenv("TMPDIR");
        old_tmpdir_ = old ? old : "";
        had_tmpdir_ = old != nullptr;
        setenv("TMPDIR", (folder_ + "/tmp").c_str(), 1);
        top_ = View("Top");
        ASSERT_NE(top_, nullptr);
        ActiveViewport = top_;
        ASSERT_EQ(Run("Circle", "0,0,0\r3\r"), 1);
        ASSERT_EQ(Run("Line", "-4,-4,0\r4,-4,0\r"), 1);
        ASSERT_EQ(Run("Point", "4,4,0\r"), 1);
    }
    void TearDown() override
    {
        EndMetafiles();
        RenderAllocFailAt = 0;
        if (had_tmpdir_)
            setenv("TMPDIR", old_tmpdir_.c_str(), 1);
        else
            unsetenv("TMPDIR");
        std::error_code ec;
        fs::remove_all(folder_, ec);
        CommandTest::TearDown();
    }
    std::string Out(const char* name) const { return folder_ + "/" + name; }
    bool TempEmpty() const { return fs::is_empty(folder_ + "/tmp"); }
    // The command with the file dialog answered (null: cancelled).
    int Write(const char* command, const char* file, std::string* text = nullptr)
    {
        headless::AnswerNextFileDialog(file);
        return Run(command, "", text);
    }
    // Reads and replays a written file; the test fails on any fault.
    void Load(const std::string& file, wmfread::File* f, wmfread::Play* play)
    {
        ASSERT_EQ(wmfread::ReadPath(file, f), "");
        ASSERT_TRUE(f->placeable);
        EXPECT_EQ(f->checksum, f->checksum_computed);
        ASSERT_EQ(wmfread::Replay(*f, play), "");
    }
    // A chosen font without the dialog: the face and the size in tenths.
    static void ChooseFontNow(const char* face, int tenths)
    {
        LOGFONT* lf = MetafileFont();
        *lf = LOGFONT{};
        strcpy(lf->lfFaceName, face);
        *MetafileFontTenths() = tenths;
    }
    VIEWPORT* top_ = nullptr;
    std::string folder_, old_tmpdir_;
    bool had_tmpdir_ = false;
};

// The viewport's own window pixel of a world point.
void ViewPixel(VIEWPORT* vp, const double* p, double xy[2])
{
    ProjectPointToScreen(p, xy, vp);
    FlipScreenY(vp, xy);
}

// The picture's size: the sheet's shape against the
// view's; truncated.
void PictureSize(int vw, int vh, double w, double h, int dpi, int* W, int* H)
{
    const double a = (double)vw / vh;
    if (w / h > a) {
        *H = (int)(h * dpi);
        *W = (int)(a * h * dpi);
    } else {
        *W = (int)(w * dpi);
        *H = (int)(w * dpi / a);
    }
}

std::vector<const Shape*> ShapesOf(const wmfread::Play& play, uint16_t function)
{
    std::vector<const Shape*> out;
    for (const Shape& s : play.shapes)
        if (s.function == function) out.push_back(&s);
    return out;
}

// --- the picture --------------------------------------------------------------------------

TEST_F(MetafileCmdTest, WmfRecordsTheViewAtTheSheetsScale)
{
    // Every object on the default layer, drawn in its colour.
    LAYER* layer = GetLayer(0);
    ASSERT_NE(layer, nullptr);
    const uint8_t rgb[3] = {layer->red, layer->green, layer->blue};
    layer->red = 200, layer->green = 30, layer->blue = 10;
    const uint32_t colour = 0x000A1EC8u;  // as a metafile stores it: red in the low byte
    std::string text;
    const int written = Write("WMF", Out("a.wmf").c_str(), &text);
    layer->red = rgb[0], layer->green = rgb[1], layer->blue = rgb[2];
    ASSERT_EQ(written, 1) << text;
    EXPECT_EQ(text, "");
    EXPECT_TRUE(TempEmpty());
    wmfread::File f;
    wmfread::Play play;
    Load(Out("a.wmf"), &f, &play);
    int W = 0, H = 0;
    PictureSize(top_->Width, top_->Height, 3.5, 10.0, 600, &W, &H);
    EXPECT_EQ(f.box[0], 0);
    EXPECT_EQ(f.box[1], 0);
    EXPECT_EQ(f.box[2], W);
    EXPECT_EQ(f.box[3], H);
    EXPECT_EQ(f.inch, 600);

    // The picture's scale: the view's pixels per unit, scaled.
    const double o[3] = {0, 0, 0}, e[3] = {1, 0, 0};
    double vo[2], ve[2];
    ViewPixel(top_, o, vo);
    ViewPixel(top_, e, ve);
    // A window's scale spans its shorter half size (from the middle of the
    // first pixel to the middle of the last): the picture's over the view's.
    auto half = [](int n) { return (n - 1) / 2.0 - 0.01; };
    const double k = std::min(half(W), half(H)) / std::min(half(top_->Width), half(top_->Height));
    const double S = (ve[0] - vo[0]) * k;
    ASSERT_GT(S, 10);
    const double cx = W / 2.0 + (vo[0] - top_->Width / 2.0) * k;
    const double cy = H / 2.0 + (vo[1] - top_->Height / 2.0) * k;
    const auto lines = ShapesOf(play, META_LINETO);
    ASSERT_FALSE(lines.empty());
    // The line y = -4 from x = -4 to 4: one segment, its ends at the
    // scaled projection; every other segment is the circle's, its ends at
    // 3 S from the centre.
    int line_segments = 0;
    std::vector<std::array<double, 2>> ring;
    for (const Shape* s : lines) {
        EXPECT_EQ(s->pen.width, 5);
        EXPECT_EQ(s->pen.color, colour);
        const double y0 = s->xy[1] - cy, y1 = s->xy[3] - cy;
        if (std::fabs(y0 - 4 * S) < k + 1 && std::fabs(y1 - 4 * S) < k + 1) {
            ++line_segments;
            // Its length is 8 units at the picture's scale, within a pixel.
            EXPECT_NEAR(std::abs(s->xy[2] - s->xy[0]), 8 * S, 1.0);
            EXPECT_NEAR(std::min(s->xy[0], s->xy[2]), cx - 4 * S, k / 2 + 1);
            continue;
        }
        for (int end = 0; end < 2; ++end)
            ring.push_back({(double)s->xy[2 * end], (double)s->xy[2 * end + 1]});
    }
    EXPECT_EQ(line_segments, 1);
    ASSERT_GT(ring.size(), 32u);
    // The circle: every end point 3 S from the ring's own middle, within a
    // pixel; the middle where the view shows the origin, scaled.
    double mx = 0, my = 0;
    for (const auto& q : ring) mx += q[0] / ring.size(), my += q[1] / ring.size();
    int wrong = 0;
    for (const auto& q : ring)
        if (std::fabs(std::hypot(q[0] - mx, q[1] - my) - 3 * S) > 1.0) ++wrong;
    EXPECT_EQ(wrong, 0) << "of " << ring.size();
    EXPECT_NEAR(mx, cx, k / 2 + 1);
    EXPECT_NEAR(my, cy, k / 2 + 1);
    // The point at (4, 4): a disc of radius 9 at 600 dpi, pen 4, white inside.
    const auto discs = ShapesOf(play, META_ELLIPSE);
    ASSERT_EQ(discs.size(), 1u);
    const Shape& d = *discs[0];
    EXPECT_EQ(d.xy[2] - d.xy[0], 19);
    EXPECT_EQ(d.xy[3] - d.xy[1], 19);
    EXPECT_NEAR((d.xy[0] + d.xy[2] - 1) / 2.0, cx + 4 * S, k + 1);
    EXPECT_NEAR((d.xy[1] + d.xy[3] - 1) / 2.0, cy - 4 * S, k + 1);
    EXPECT_EQ(d.pen.width, 4);
    EXPECT_EQ(d.pen.color, colour);
    EXPECT_EQ(d.brush, 0xFFFFFFu);
    // Nothing past the picture.
    for (const Shape& s : play.shapes)
        for (size_t i = 0; i < s.xy.size(); ++i)
            EXPECT_TRUE(s.xy[i] >= -20 && s.xy[i] <= (i % 2 ? H : W) + 20) << s.function;
    // The drawing state is the program's again.
    EXPECT_EQ(PointSize, 2);
    EXPECT_EQ(PointStyle, 0);
    EXPECT_EQ(PrintingFlag, 0);
}

TEST_F(MetafileCmdTest, QwmfDrawsTheSelectionBlackAndTheRestGrey)
{
    // Select the circle, the first object made: the list's first header, or
    // its last when the list keeps the newest (the point) first.
    HEADER* last = FirstHeader;
    ASSERT_NE(last, nullptr);
    while (last->next) last = last->next;
    HEADER* circle = FirstHeader->class_index == PointClassIndex ? last : FirstHeader;
    circle->flags |= kHeaderSelected;
    ASSERT_EQ(Write("QWMF", Out("q.wmf").c_str()), 1);
    circle->flags &= ~kHeaderSelected;
    wmfread::File f;
    wmfread::Play play;
    Load(Out("q.wmf"), &f, &play);
    int black = 0, grey = 0;
    for (const Shape* s : ShapesOf(play, META_LINETO)) {
        if (s->pen.color == 0 && s->pen.width == 5)
            ++black;
        else if (s->pen.color == 0xB4B4B4u && s->pen.width == 4)
            ++grey;
        else
            ADD_FAILURE() << "pen " << s->pen.width << " colour " << s->pen.color;
    }
    EXPECT_GT(black, 16);  // the selected circle
    EXPECT_EQ(grey, 1);    // the line
    // The point twice: grey 3, then black 4 on top.
    const auto discs = ShapesOf(play, META_ELLIPSE);
    ASSERT_EQ(discs.size(), 2u);
    EXPECT_EQ(discs[0]->pen.color, 0xB4B4B4u);
    EXPECT_EQ(discs[0]->pen.width, 3);
    EXPECT_EQ(discs[1]->pen.color, 0u);
    EXPECT_EQ(discs[1]->pen.width, 4);
}

TEST_F(MetafileCmdTest, TheSheetAndTheViewsShapeGiveThePicturesSize)
{
    // A square view and a view twice as wide as high on the default sheet;
    // the header's checksum by its closed form.
    const struct {
        int vw, vh, W, H;
        unsigned checksum;
    } rows[] = {{300, 300, 2100, 2100, 0x5549}, {400, 200, 2100, 1050, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.vw);
        VIEWPORT vp = *top_;
        vp.Width = r.vw;
        vp.Height = r.vh;
        double ext[2] = {0, 0};
        const std::string meta = Out("view.emf"), out = Out("view.wmf");
        HMETAFILE mf = MakeViewMetafile(&vp, 600, 3.5, 10.0, ext, meta.c_str(), 0);
        ASSERT_NE(mf, nullptr);
        DeleteMetaFile(mf);
        EXPECT_EQ(ext[0], r.W);
        EXPECT_EQ(ext[1], r.H);
        ASSERT_EQ(WritePlaceableMetafile(meta.c_str(), out.c_str(), (int)ext[0], (int)ext[1], 600),
                  1);
        wmfread::File f;
        ASSERT_EQ(wmfread::ReadPath(out, &f), "");
        unsigned expect = 0xCDD7 ^ 0x9AC6 ^ (unsigned)r.W ^ (unsigned)r.H ^ 600u;
        if (r.checksum) {
            EXPECT_EQ(expect, r.checksum);
        }
        EXPECT_EQ(f.checksum, expect);
        EXPECT_EQ(f.checksum_computed, expect);
        EXPECT_EQ(f.box[2], r.W);
        EXPECT_EQ(f.box[3], r.H);
        // The metafile behind the header is the recorded one, byte for byte.
        EXPECT_EQ(fs::file_size(out), fs::file_size(meta) + 22);
        remove(meta.c_str());
        remove(out.c_str());
    }
    // A wide view whose width decides: 32768 pixels refused, 32767 made.
    {
        VIEWPORT vp = *top_;
        vp.Width = 400;
        vp.Height = 200;
        double ext[2] = {0, 0};
        EXPECT_EQ(MakeViewMetafile(&vp, 1024, 32, 100, ext, Out("w.emf").c_str(), 0), nullptr);
        EXPECT_FALSE(fs::exists(Out("w.emf")));
        HMETAFILE mf =
            MakeViewMetafile(&vp, 1024, 31.9990234375, 100, ext, Out("w.emf").c_str(), 0);
        ASSERT_NE(mf, nullptr);
        DeleteMetaFile(mf);
        EXPECT_EQ(ext[0], 32767);
        remove(Out("w.emf").c_str());
    }
    double ext[2];
    for (const double w : {0.0, -1.0})
        EXPECT_EQ(MakeViewMetafile(top_, 600, w, 10, ext, Out("n.emf").c_str(), 0), nullptr);
    EXPECT_EQ(MakeViewMetafile(top_, 0, 3.5, 10, ext, Out("n.emf").c_str(), 0), nullptr);
    EXPECT_EQ(MakeViewMetafile(top_, 600, 3.5, 10, ext, Out("none/n.emf").c_str(), 0), nullptr);
    EXPECT_EQ(WritePlaceableMetafile(Out("missing.emf").c_str(), Out("o.wmf").c_str(), 1, 1, 600),
              0);
    // The copy checks its reads and writes: a metafile that cannot be read
    // (a folder), an output on a full disk.
    {
        const std::string meta = Out("full.emf");
        FILE* f = fopen(meta.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::vector<char> bytes(40000, 'x');
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        fs::create_directory(Out("folder.emf"));
        EXPECT_EQ(
            WritePlaceableMetafile(Out("folder.emf").c_str(), Out("o.wmf").c_str(), 1, 1, 600), 0);
        if (fs::exists("/dev/full")) {
            EXPECT_EQ(WritePlaceableMetafile(meta.c_str(), "/dev/full", 1, 1, 600), 0);
        }
        ASSERT_EQ(WritePlaceableMetafile(meta.c_str(), Out("o.wmf").c_str(), 1, 1, 600), 1);
        EXPECT_EQ(fs::file_size(Out("o.wmf")), 40022u);  // three blocks and a part, whole
        remove(meta.c_str());
        remove(Out("o.wmf").c_str());
        fs::remove(Out("folder.emf"));
    }
    EXPECT_FALSE(fs::exists(Out("n.emf")));
    EXPECT_FALSE(fs::exists(Out("o.wmf")));
}

TEST_F(MetafileCmdTest, PointDiscsAreRadius4UpTo300DotsPerInchAnd9Above)
{
    const struct {
        int dpi, side;
    } rows[] = {{300, 9}, {301, 19}, {150, 9}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.dpi);
        char typed[40];
        snprintf(typed, sizeof typed, "3.5\r10\r%d\r", r.dpi);
        ASSERT_EQ(Run("SetWMFRes", typed), 1);
        const std::string file = Out(("p" + std::to_string(r.dpi) + ".wmf").c_str());
        ASSERT_EQ(Write("WMF", file.c_str()), 1);
        wmfread::File f;
        wmfread::Play play;
        Load(file, &f, &play);
        EXPECT_EQ(f.inch, r.dpi);
        const auto discs = ShapesOf(play, META_ELLIPSE);
        ASSERT_EQ(discs.size(), 1u);
        EXPECT_EQ(discs[0]->xy[2] - discs[0]->xy[0], r.side);
        EXPECT_EQ(discs[0]->xy[3] - discs[0]->xy[1], r.side);
    }
}

// --- settings and transcripts ------------------------------------------------------------

TEST_F(MetafileCmdTest, SheetSettingsLastTheRunAndACancelKeepsTheEarlierAnswers)
{
    std::string text;
    ASSERT_EQ(Run("SetWMFRes", "7\r5\r300\r", &text), 1);
    EXPECT_NE(text.find("Sheet width in inches"), std::string::npos) << text;
    EXPECT_NE(text.find("Sheet height in inches"), std::string::npos) << text;
    EXPECT_NE(text.find("Target dots per inch"), std::string::npos) << text;
    EXPECT_EQ(MetafileSheet()->width, 7);
    EXPECT_EQ(MetafileSheet()->height, 5);
    EXPECT_EQ(MetafileSheet()->dpi, 300);
    // Cancelled at the height: the width answered stays.
    EXPECT_EQ(Run("SetWMFRes", "2\r!\r"), 0);
    EXPECT_EQ(MetafileSheet()->width, 2);
    EXPECT_EQ(MetafileSheet()->height, 5);
    EXPECT_EQ(MetafileSheet()->dpi, 300);
    // A sheet width of 0 writes nothing and says nothing (no dialog opens).
    ASSERT_EQ(Run("SetWMFRes", "0\r\r\r"), 1);
    EXPECT_EQ(Run("WMF", "", &text), 0);
    EXPECT_EQ(text, "");
    EXPECT_TRUE(TempEmpty());
    // No active viewport: likewise.
    ASSERT_EQ(Run("SetWMFRes", "3.5\r10\r600\r"), 1);
    ActiveViewport = nullptr;
    EXPECT_EQ(Run("QWMF", "", &text), 0);
    EXPECT_EQ(text, "");
    ActiveViewport = top_;
    // The file dialog cancelled: 0, nothing left.
    EXPECT_EQ(Write("WMF", nullptr, &text), 0);
    EXPECT_EQ(text, "");
    EXPECT_TRUE(TempEmpty());
    EXPECT_FALSE(fs::exists(Out("a.wmf")));
}

TEST_F(MetafileCmdTest, AnOversizedPictureIsRefusedAndNothingWritten)
{
    ASSERT_EQ(Run("SetWMFRes", "60\r100\r600\r"), 1);  // 36000 pixels wide
    std::string text;
    EXPECT_EQ(Run("WMF", "", &text), 0);  // no file dialog
    int W = 0, H = 0;
    PictureSize(top_->Width, top_->Height, 60, 100, 600, &W, &H);
    char expect[160];
    snprintf(expect, sizeof expect,
             "Picture too large for a metafile (%d x %d pixels, at most 32767).\n", W, H);
    EXPECT_EQ(text, expect);
    EXPECT_TRUE(TempEmpty());
    // The edge, in values a double holds exactly: a picture 32768 pixels
    // high is refused, 32767 written (the sheet relatively wider than the
    // view, so the height decides).
    ASSERT_LT(top_->Width, top_->Height * 100 / 32);
    ASSERT_EQ(Run("SetWMFRes", "100\r32\r1024\r"), 1);
    EXPECT_EQ(Run("WMF", "", &text), 0);
    EXPECT_NE(text.find(" x 32768 pixels, at most 32767).\n"), std::string::npos) << text;
    ASSERT_EQ(Run("SetWMFRes", "100\r31.9990234375\r1024\r"), 1);
    ASSERT_EQ(Write("WMF", Out("edge.wmf").c_str(), &text), 1) << text;
    wmfread::File f;
    wmfread::Play play;
    Load(Out("edge.wmf"), &f, &play);
    EXPECT_EQ(f.box[3], 32767);
    EXPECT_TRUE(TempEmpty());
}

TEST_F(MetafileCmdTest, AFolderThatCannotBeWrittenFailsWithTheMessage)
{
    std::string text;
    EXPECT_EQ(Write("WMF", "/proc/bront-view.wmf", &text), 0);
    for (const auto& m : headless::MessageBoxLog()) ADD_FAILURE() << m.caption << ": " << m.text;
    EXPECT_NE(text.find("File Error - Unable to write /proc/bront-view.wmf"), std::string::npos)
        << text;
    EXPECT_TRUE(TempEmpty());
}

// --- annotations --------------------------------------------------------------------------

TEST_F(MetafileCmdTest, TheFirstWmfWithAnnotationsAsksForTheFontAndACancelLeavesThemOut)
{
    ASSERT_EQ(Run("AnnotateDot", "12\r-2,2,0\r"), 1);
    headless::AnswerNextDialog(
        [](HWND dlg) { SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); });
    std::string text;
    ASSERT_EQ(Write("WMF", Out("plain.wmf").c_str(), &text), 1);
    EXPECT_EQ(text, "");
    wmfread::File f;
    wmfread::Play play;
    Load(Out("plain.wmf"), &f, &play);
    EXPECT_TRUE(ShapesOf(play, META_TEXTOUT).empty());
    EXPECT_EQ(MetafileFont()->lfFaceName[0], 0);

    // Chosen: 12 points at 600 dpi is a height of 100 pixels, 50 at 300.
    headless::AnswerNextDialog([](HWND dlg) {
        SendMessage(GetDlgItem(dlg, 0x470), LB_SETCURSEL, 0, 0);
        SetDlgItemText(dlg, 0x482, "12");
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    ASSERT_EQ(Run("SetWMFFont", "", &text), 1);
    EXPECT_EQ(text, "Using font DejaVu Sans set for 600 dpi.\n");
    EXPECT_EQ(*MetafileFontTenths(), 120);
    EXPECT_EQ(MetafileFont()->lfHeight, -100);
    EXPECT_EQ(MetafileAnnotationHeight(600), 100);
    for (const int dpi : {600, 300}) {
        SCOPED_TRACE(dpi);
        char typed[40];
        snprintf(typed, sizeof typed, "3.5\r10\r%d\r", dpi);
        ASSERT_EQ(Run("SetWMFRes", typed), 1);
        const std::string file = Out(dpi == 600 ? "dot600.wmf" : "dot300.wmf");
        ASSERT_EQ(Write("WMF", file.c_str()), 1);
        Load(file, &f, &play);
        const auto texts = ShapesOf(play, META_TEXTOUT);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0]->text, "12");
        EXPECT_EQ(texts[0]->font_height, -(120 * dpi / 720));
        EXPECT_EQ(texts[0]->face, "DejaVu Sans");
        EXPECT_EQ(texts[0]->text_color, 0xFFFFFFu);
        // The text's size as the display measures it.
        HDC display = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
        LOGFONT lf = *MetafileFont();
        lf.lfHeight = -(120 * dpi / 720);
        HFONT font = CreateFontIndirect(&lf);
        SelectObject(display, font);
        SIZE ext{};
        GetTextExtentPoint32(display, "12", 2, &ext);
        SelectObject(display, GetStockObject(SYSTEM_FONT));
        DeleteObject(font);
        DeleteDC(display);
        const int s = std::max((int)ext.cx, (int)ext.cy);
        // Discs: white grown by dpi / 50, black grown by 2, both centred on
        // the point; the text's top left half its size up and left of it.
        std::vector<const Shape*> discs;
        for (const Shape* e : ShapesOf(play, META_ELLIPSE))
            if (e->xy[2] - e->xy[0] > 19) discs.push_back(e);
        ASSERT_EQ(discs.size(), 2u);
        const Shape& white = *discs[0];
        const Shape& black = *discs[1];
        EXPECT_EQ(white.brush, 0xFFFFFFu);
        EXPECT_EQ(white.pen.color, 0xFFFFFFu);
        EXPECT_EQ(black.brush, 0u);
        EXPECT_EQ(black.pen.color, 0u);
        const int grow = dpi / 50;
        EXPECT_EQ(white.xy[2] - white.xy[0], 2 * (s / 2) + 2 * grow + 1);
        EXPECT_EQ(black.xy[2] - black.xy[0], 2 * (s / 2) + 2 * 2 + 1);
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(white.xy[c] - black.xy[c], c < 2 ? -(grow - 2) : grow - 2);
        const int px = black.xy[0] + 2 + s / 2, py = black.xy[1] + 2 + s / 2;
        EXPECT_EQ(texts[0]->xy[0], px - ext.cx / 2);
        EXPECT_EQ(texts[0]->xy[1], py - ext.cy / 2);
    }
}

TEST_F(MetafileCmdTest, AnArrowsHeadIsAsLongAsTheAnnotationHeight)
{
    ASSERT_EQ(Run("AnnotateArrow", "0,0,0\r2,0,0\r"), 1);
    ChooseFontNow("DejaVu Sans", 120);
    ASSERT_EQ(Write("WMF", Out("arrow.wmf").c_str()), 1);
    wmfread::File f;
    wmfread::Play play;
    Load(Out("arrow.wmf"), &f, &play);
    const auto heads = ShapesOf(play, META_POLYGON);
    ASSERT_EQ(heads.size(), 1u);
    const Shape& h = *heads[0];
    ASSERT_EQ(h.xy.size(), 6u);
    EXPECT_EQ(h.pen.width, 2);
    EXPECT_EQ(h.pen.color, 0u);
    EXPECT_EQ(h.brush, 0u);
    // Tip, then the two base corners; the base's middle lies 100 pixels
    // (the height at 600 dpi) back along the arrow, the base 50 wide.
    const double mx = (h.xy[2] + h.xy[4]) / 2.0, my = (h.xy[3] + h.xy[5]) / 2.0;
    EXPECT_NEAR(std::hypot(mx - h.xy[0], my - h.xy[1]), 100, 1.5);
    EXPECT_NEAR(std::hypot(h.xy[2] - h.xy[4], h.xy[3] - h.xy[5]), 50, 1.5);
    // The arrow points along +x: its tip right of the base.
    EXPECT_GT(h.xy[0], mx + 90);
}

// --- allocation ---------------------------------------------------------------------------

TEST_F(MetafileCmdTest, AFailedAllocationAtEveryStepWritesNothingAndRestoresTheState)
{
    ASSERT_EQ(Run("AnnotateDot", "7\r-2,2,0\r"), 1);
    ASSERT_EQ(Run("AnnotateArrow", "0,0,0\r2,0,0\r"), 1);
    ChooseFontNow("DejaVu Sans", 100);
    for (const char* command : {"WMF", "QWMF"}) {
        SCOPED_TRACE(command);
        RenderAllocCount = 0;
        RenderAllocFailAt = 0;
        ASSERT_EQ(Write(command, Out("clean.wmf").c_str()), 1);
        const int steps = RenderAllocCount;
        // The view copy, a pen per object and pass, the font, the arrow's
        // pen, the display's DC.
        EXPECT_GE(steps, 7);
        for (int n = 1; n <= steps; ++n) {
            SCOPED_TRACE(n);
            RenderAllocCount = 0;
            RenderAllocFailAt = n;
            // Nothing is drawn whole, so the file dialog never opens.
            EXPECT_EQ(Run(command, ""), 0);
            RenderAllocFailAt = 0;
            EXPECT_TRUE(TempEmpty());
            EXPECT_EQ(PointSize, 2);
            EXPECT_EQ(PointStyle, 0);
            EXPECT_EQ(PrintingFlag, 0);
        }
        remove(Out("clean.wmf").c_str());
    }
}

// --- an independent program ---------------------------------------------------------------

// One element of the other reader's SVG: its tag, numbers and stroke.
struct SvgElement {
    std::string tag, text, stroke_text;
    std::map<std::string, double> num;
    uint32_t stroke = 0xFFFFFFFFu;  // 0x00BBGGRR as a metafile stores it; unset: all ones
};

// The other reader names a stroke by the nearest colour of SVG's list, or
// as "#rrggbb" or "rgb(r,g,b)": in the metafile's byte order (red low).
// The names the drawings here can meet; another gives all ones but one.
uint32_t SvgColour(const std::string& v)
{
    static const struct {
        const char* name;
        unsigned r, g, b;
    } names[] = {{"black", 0, 0, 0},       {"white", 255, 255, 255},   {"firebrick", 178, 34, 34},
                 {"gray", 128, 128, 128},  {"grey", 128, 128, 128},    {"darkgray", 169, 169, 169},
                 {"darkgrey", 169, 169, 169}, {"silver", 192, 192, 192}, {"lightgray", 211, 211, 211},
                 {"lightgrey", 211, 211, 211}};
    unsigned r = 0, g = 0, b = 0;
    for (const auto& n : names)
        if (v == n.name) return n.r | n.g << 8 | n.b << 16;
    if (v.size() == 7 && v[0] == '#' && std::sscanf(v.c_str() + 1, "%2x%2x%2x", &r, &g, &b) == 3)
        return r | g << 8 | b << 16;
    if (std::sscanf(v.c_str(), "rgb(%u,%u,%u)", &r, &g, &b) == 3) return r | g << 8 | b << 16;
    return 0xFFFFFFFEu;
}

// The largest difference of the two colours' channels.
int ChannelGap(uint32_t a, uint32_t b)
{
    int gap = 0;
    for (int k = 0; k < 3; ++k) gap = std::max(gap, std::abs((int)(a >> 8 * k & 255) - (int)(b >> 8 * k & 255)));
    return gap;
}

std::vector<SvgElement> ParseSvg(const std::string& doc)
{
    std::vector<SvgElement> out;
    const std::regex element(R"(<(line|ellipse|text|rect|polygon|polyline|path)\b([^>]*)>)");
    const std::regex attribute(R"(([\w-]+)="([^"]*)\")");
    for (auto it = std::sregex_iterator(doc.begin(), doc.end(), element); it != std::sregex_iterator(); ++it) {
        SvgElement e;
        e.tag = (*it)[1];
        const std::string attrs = (*it)[2];
        for (auto a = std::sregex_iterator(attrs.begin(), attrs.end(), attribute); a != std::sregex_iterator();
             ++a) {
            const std::string name = (*a)[1], value = (*a)[2];
            if (name == "style") {
                const size_t at = value.find("stroke:");
                if (at != std::string::npos) {
                    const size_t end = value.find(';', at);
                    e.stroke_text = value.substr(at + 7, end == std::string::npos ? end : end - at - 7);
                    e.stroke = SvgColour(e.stroke_text);
                }
            } else {
                char* stop = nullptr;
                const double v = std::strtod(value.c_str(), &stop);
                if (stop != value.c_str()) e.num[name] = v;
            }
        }
        if (e.tag == "text") {
            const size_t close = doc.find("</text>", it->position() + it->length());
            if (close != std::string::npos)
                e.text = doc.substr(it->position() + it->length(), close - it->position() - it->length());
        }
        out.push_back(e);
    }
    return out;
}

// The least-squares line v = a u + b through the pairs.
std::array<double, 2> FitAxis(const std::vector<std::array<double, 2>>& uv)
{
    double su = 0, sv = 0, suu = 0, suv = 0;
    for (const auto& p : uv) {
        su += p[0];
        sv += p[1];
        suu += p[0] * p[0];
        suv += p[0] * p[1];
    }
    const double n = (double)uv.size(), d = n * suu - su * su;
    if (n < 2 || std::fabs(d) < 1e-12) return {1, 0};
    const double a = (n * suv - su * sv) / d;
    return {a, (sv - a * su) / n};
}

std::string ReadText(const std::string& path)
{
    std::string doc;
    FILE* f = fopen(path.c_str(), "r");
    if (!f) return doc;
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, f)) > 0) doc.append(buf, got);
    fclose(f);
    return doc;
}

// Debian's libwmf (wmf2svg) reads every file written: the same segments,
// discs and texts in the same order; the coordinates agree after one scale
// and offset per axis fitted over all of them (residual under half a
// picture pixel); each segment's stroke is its pen's colour; the texts are
// the annotations'.
TEST_F(MetafileCmdTest, AnotherReaderSeesTheSameDrawing)
{
    if (system("command -v wmf2svg >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "wmf2svg is not installed";
    ASSERT_EQ(Run("AnnotateDot", "Qz\r-2,2,0\r"), 1);
    ChooseFontNow("DejaVu Sans", 120);
    // The layer in a colour of SVG's list, so that the other reader names
    // it exactly.
    LAYER* layer = GetLayer(0);
    ASSERT_NE(layer, nullptr);
    const uint8_t rgb[3] = {layer->red, layer->green, layer->blue};
    for (const char* command : {"WMF", "QWMF"}) {
        SCOPED_TRACE(command);
        layer->red = 178, layer->green = 34, layer->blue = 34;  // "firebrick"
        const std::string wmf = Out((std::string(command) + ".wmf").c_str()),
                          svg = Out((std::string(command) + ".svg").c_str());
        const int written = Write(command, wmf.c_str());
        layer->red = rgb[0], layer->green = rgb[1], layer->blue = rgb[2];
        ASSERT_EQ(written, 1);
        wmfread::File f;
        wmfread::Play play;
        Load(wmf, &f, &play);
        const std::string cmd = "wmf2svg -o " + svg + " " + wmf + " 2>/dev/null";
        ASSERT_EQ(system(cmd.c_str()), 0);
        const std::string doc = ReadText(svg);
        ASSERT_NE(doc.find("<svg"), std::string::npos);
        const std::vector<SvgElement> els = ParseSvg(doc);
        auto of = [&](const char* tag) {
            std::vector<const SvgElement*> v;
            for (const SvgElement& e : els)
                if (e.tag == tag) v.push_back(&e);
            return v;
        };
        const auto lines = ShapesOf(play, META_LINETO), discs = ShapesOf(play, META_ELLIPSE),
                   texts = ShapesOf(play, META_TEXTOUT);
        const auto slines = of("line"), sdiscs = of("ellipse"), stexts = of("text");
        ASSERT_EQ(slines.size(), lines.size());
        ASSERT_EQ(sdiscs.size(), discs.size());
        ASSERT_EQ(stexts.size(), texts.size());
        ASSERT_FALSE(lines.empty());
        ASSERT_FALSE(discs.empty());
        EXPECT_TRUE(of("path").empty() && of("polygon").empty() && of("polyline").empty() && of("rect").empty())
            << "elements the file does not hold";
        // A first map from the boxes of all the points, then the pairing of
        // each segment's ends (the other reader may list them either way)
        // and the fit over every pair.
        double lo[2][2] = {{1e300, 1e300}, {1e300, 1e300}}, hi[2][2] = {{-1e300, -1e300}, {-1e300, -1e300}};
        auto widen = [&](int side, double x, double y) {
            lo[side][0] = std::min(lo[side][0], x), hi[side][0] = std::max(hi[side][0], x);
            lo[side][1] = std::min(lo[side][1], y), hi[side][1] = std::max(hi[side][1], y);
        };
        for (size_t i = 0; i < lines.size(); ++i) {
            widen(0, lines[i]->xy[0], lines[i]->xy[1]);
            widen(0, lines[i]->xy[2], lines[i]->xy[3]);
            widen(1, slines[i]->num.at("x1"), slines[i]->num.at("y1"));
            widen(1, slines[i]->num.at("x2"), slines[i]->num.at("y2"));
        }
        std::array<double, 2> ax, ay;
        for (int k = 0; k < 2; ++k) {
            const double a = (hi[1][k] - lo[1][k]) / std::max(hi[0][k] - lo[0][k], 1.0);
            (k ? ay : ax) = {a, lo[1][k] - a * lo[0][k]};
        }
        std::vector<std::array<double, 2>> px, py;
        auto pair_up = [&](double x, double y, double sx, double sy) {
            px.push_back({x, sx});
            py.push_back({y, sy});
        };
        for (int pass = 0; pass < 2; ++pass) {
            px.clear();
            py.clear();
            for (size_t i = 0; i < lines.size(); ++i) {
                const auto& o = lines[i]->xy;
                const SvgElement& e = *slines[i];
                const double s[4] = {e.num.at("x1"), e.num.at("y1"), e.num.at("x2"), e.num.at("y2")};
                auto err = [&](int j, int k) {
                    return std::hypot(ax[0] * o[2 * j] + ax[1] - s[2 * k], ay[0] * o[2 * j + 1] + ay[1] - s[2 * k + 1]);
                };
                const bool swapped = err(0, 1) + err(1, 0) < err(0, 0) + err(1, 1);
                for (int j = 0; j < 2; ++j) {
                    const int k = swapped ? 1 - j : j;
                    pair_up(o[2 * j], o[2 * j + 1], s[2 * k], s[2 * k + 1]);
                }
            }
            for (size_t i = 0; i < discs.size(); ++i) {
                const auto& b = discs[i]->xy;
                pair_up(0.5 * (b[0] + b[2]), 0.5 * (b[1] + b[3]), sdiscs[i]->num.at("cx"), sdiscs[i]->num.at("cy"));
            }
            ax = FitAxis(px);
            ay = FitAxis(py);
        }
        ASSERT_GT(std::fabs(ax[0]), 1e-6);
        ASSERT_GT(std::fabs(ay[0]), 1e-6);
        double worst = 0;
        for (size_t i = 0; i < px.size(); ++i) {
            worst = std::max(worst, std::fabs(ax[0] * px[i][0] + ax[1] - px[i][1]) / std::fabs(ax[0]));
            worst = std::max(worst, std::fabs(ay[0] * py[i][0] + ay[1] - py[i][1]) / std::fabs(ay[0]));
        }
        EXPECT_LT(worst, 0.5) << "picture pixels";
        // Disc radii within a pixel of the box's halves.
        for (size_t i = 0; i < discs.size(); ++i) {
            const auto& b = discs[i]->xy;
            EXPECT_NEAR(sdiscs[i]->num.at("rx") / std::fabs(ax[0]), 0.5 * std::abs(b[2] - b[0]), 1.0) << i;
            EXPECT_NEAR(sdiscs[i]->num.at("ry") / std::fabs(ay[0]), 0.5 * std::abs(b[3] - b[1]), 1.0) << i;
        }
        // Strokes: the pens' colours, which are the layer's (WMF: named
        // exactly) or grey 180 (QWMF, nothing selected: the nearest name).
        const bool wmf_colours = std::string(command) == "WMF";
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i]->pen.color, wmf_colours ? 0x002222B2u : 0x00B4B4B4u) << i;
            EXPECT_LE(ChannelGap(slines[i]->stroke, lines[i]->pen.color), wmf_colours ? 0 : 12)
                << i << " " << slines[i]->stroke_text;
        }
        for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(stexts[i]->text, texts[i]->text);
        EXPECT_EQ(stexts[0]->text, "Qz");
    }
}

}  // namespace
}  // namespace metafilecmd_test

namespace metafilecmd_test {
namespace {

// The real program, its dialogs answered by the script's directives: the
// font chosen in the dialog the first WMF opens, the file named; QWMF's
// file dialog cancelled.
TEST(MetafileTranscript, TheScriptChoosesTheFontAndTheFile)
{
    std::string folder = (fs::temp_directory_path() / "bront-wmf-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(folder.data()));
    fs::create_directory(folder + "/tmp");
    fs::copy_file(BRONT_EXE, folder + "/bront", fs::copy_options::overwrite_existing);
    const std::string script = "Circle\n0,0,0\n3\nAnnotateDot\nhi\n1,1,0\nWMF\n"
                               "@field Font \"DejaVu Serif\"\n@field Size 12\n@answer ok\n@file " +
                               folder + "/t.wmf\nQWMF\n@answer cancel\n";
    {
        FILE* f = fopen((folder + "/script.txt").c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(script.c_str(), f);
        fclose(f);
    }
    const std::string cmd = "TMPDIR=" + folder + "/tmp " + folder +
                            "/bront --headless --screen 800x600 < " + folder + "/script.txt 2>" +
                            folder + "/err.txt";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    EXPECT_NE(
        out.find(
            "Command: WMF\nUsing font DejaVu Serif set for 600 dpi.\nCommand: QWMF\nCommand: "),
        std::string::npos)
        << out;
    wmfread::File f;
    wmfread::Play play;
    ASSERT_EQ(wmfread::ReadPath(folder + "/t.wmf", &f), "");
    ASSERT_EQ(wmfread::Replay(f, &play), "");
    EXPECT_TRUE(f.placeable);
    EXPECT_EQ(f.checksum, f.checksum_computed);
    const auto texts = ShapesOf(play, META_TEXTOUT);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->text, "hi");
    EXPECT_EQ(texts[0]->face, "DejaVu Serif");
    EXPECT_EQ(texts[0]->font_height, -100);
    EXPECT_TRUE(fs::is_empty(folder + "/tmp"));
    std::error_code ec;
    fs::remove_all(folder, ec);
}

}  // namespace
}  // namespace metafilecmd_test
