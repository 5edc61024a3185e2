// Shape fonts and text strokes against hand-computed strokes: fonts written
// by the fixture writer from byte lists, every code and direction, the
// escapes, the layout flags, the font files found for styles, the box when
// there is none, and fonts broken in every header field and every length.
#include <gtest/gtest.h>

#include "files/dwg/dwg.h"
#include "files/dwg/dwg_alloc.h"
#include "files/dwg/dwg_entity.h"
#include "files/dwg/dwg_load.h"
#include "files/dwg/dwg_shx.h"
#include "files/dwg/dwg_tables.h"
#include "files/dwg/dwg_wire.h"
#include "support/dwg_writer.h"
#include "support/shx_writer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace dwg_shx_test {

namespace fx = dwgfixture;
namespace sx = shxfixture;
namespace fs = std::filesystem;
using Def = std::vector<unsigned char>;

// Checks the strokes drawn from shape fonts at two depths. The lower tests build a font from byte
// lists, load it through Pad and call the drawing functions with a hand-filled state. The upper
// ones write a drawing with fonts beside it, open and load it, run a pass over its entities and
// copy out the segments. Strokes from either path are compared by ExpectStrokes in the order they
// were drawn. Files go to one temporary folder per process and test name, so two fonts of one test
// under the same file name replace each other on disk.
constexpr double kPi = 3.14159265358979323846;

// The name joins the process id and the running test's name, so parallel runs stay apart while
// repeated calls within a test give the same folder. It must be called from inside a test, since
// there is no current test info outside one.
fs::path Folder()
{
    const fs::path dir = fs::temp_directory_path() /
                         ("dwg_shx_test_" + std::to_string(getpid()) + "_" +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    return dir;
}

// Uses EXPECT because an ASSERT can only leave a function that returns void. A failed write is
// reported here and the path still goes back to the caller.
std::string WriteFont(const fs::path& path, const sx::FontDesc& desc)
{
    EXPECT_TRUE(fx::WriteFile(path.string(), sx::Font(desc)));
    return path.string();
}

// One expected stroke from a to b, in x and y only; heights are checked apart where they matter.
struct Seg {
    double a[2], b[2];
};

// A drawing record to draw into and a font loaded from shapes.
struct Pad {
    // Shape 0 is added behind the shapes a test lists, because the loader refuses a font without
    // it. Its first value, above, is how many shape units make up the text height. The outcome of
    // loading is kept in load, since a constructor cannot assert; each test checks it before
    // drawing.
    Pad(const std::vector<sx::Shape>& shapes, const std::string& version = " 1.0", int above = 1)
        : file(std::make_unique<DwgFile>()), dir(Folder())
    {
        sx::FontDesc desc;
        desc.version = version;
        desc.shapes = shapes;
        desc.shapes.push_back(sx::FontShape(above, 2));
        const std::string path = WriteFont(dir / "pad.shx", desc);
        load = DwgLoadShapeFont(path.c_str(), &font);
        // The call takes no record, so the coordinate state it resets is shared by the process and
        // could otherwise carry over from an earlier test.
        DwgResetCoords();
        for (int i = 0; i < 3; ++i) {
            // The extents start inside out, so the first point drawn becomes both minimum and
            // maximum.
            file->extents_min[i] = 1e300;
            file->extents_max[i] = -1e300;
        }
    }
    ~Pad()
    {
        // The segments are released while the file record that holds them still exists; the
        // unique_ptr lets go of the record only after this body. An ASSERT that leaves a test
        // early still passes through here.
        DwgFreeSegments(file.get());
        DwgFreeShapeFont(font);
        fs::remove_all(dir);
    }
    // A fresh pen at the origin: down, unrotated, not slanted, width 1. Fields not set below are
    // zero from the braces, which covers sine, oblique_tan, generation and origin.
    DwgTextState State(double height = 1) const
    {
        DwgTextState s{};
        s.scale = height;
        // Height times this factor is the size of one shape unit: height 3 over above 2 gives 1.5.
        // It reads the font, so loading must have succeeded first.
        s.unit = 1.0 / font->above;
        s.cosine = 1;
        s.width = 1;
        s.down = true;
        s.colour = 2;
        // File and font are borrowed, so a state must not outlive its Pad.
        s.file = file.get();
        s.font = font;
        return s;
    }
    // Returns a copy sized by a count taken first, so the result stays valid after the file's
    // segments are freed.
    std::vector<DwgSegment> Segments() const
    {
        std::vector<DwgSegment> s(DwgSegmentCount(file.get()));
        DwgCopySegments(file.get(), s.data(), s.size());
        return s;
    }
    void Clear() { DwgFreeSegments(file.get()); }
    std::unique_ptr<DwgFile> file;
    fs::path dir;
    DwgShapeFont* font = nullptr;
    int load = -1;
};

// Strokes must match in number, order and direction; a line drawn from its other end fails.
void ExpectStrokes(const std::vector<DwgSegment>& got, const std::vector<Seg>& want)
{
    // This leaves only the helper and not the calling test, and it keeps the loop from indexing
    // past the shorter list.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        for (int k = 0; k < 2; ++k) {
            EXPECT_NEAR(got[i].start[k], want[i].a[k], 1e-5);
            EXPECT_NEAR(got[i].end[k], want[i].b[k], 1e-5);
        }
    }
}

// Wraps the string's own characters without copying, so the string must outlive the draw call; a
// temporary in the same expression does. The length is cut to 16 bits, which is ample for these
// texts.
DwgText TextOf(const std::string& s)
{
    return DwgText{static_cast<uint16_t>(s.size()), const_cast<char*>(s.c_str())};
}

TEST(DwgShapeCodes, EveryCodeAndDirection)
{
    // The directions as the format lists them.
    const double dir[16][2] = {{1, 0},  {1, 0.5},  {1, 1},  {0.5, 1},   {0, 1},   {-0.5, 1},
                               {-1, 1}, {-1, 0.5}, {-1, 0}, {-1, -0.5}, {-1, -1}, {-0.5, -1},
                               {0, -1}, {0.5, -1}, {1, -1}, {1, -0.5}};
    // One shape definition with the strokes it must give from the origin. Generation stays 0
    // unless a row asks for mirroring (2 in x, 4 in y) or vertical text (16).
    struct Row {
        const char* what;
        Def bytes;
        std::vector<Seg> want;
        int generation = 0;
    };
    std::vector<Row> rows;
    // A vector byte holds its length in the high four bits and its direction in the low four. With
    // d = 3 the byte is 0x33, and the stroke runs to 3 * (0.5, 1) = (1.5, 3).
    for (int d = 0; d < 16; ++d)
        rows.push_back({"vector",
                        {static_cast<unsigned char>(0x30 | d)},
                        {{{0, 0}, {3 * dir[d][0], 3 * dir[d][1]}}}});
    // Offsets are signed bytes: 0xFD is -3 and 0xFF is -1. Codes 9 and 13 read on until a 0, 0
    // pair. Arcs come out as strokes: a bulge of 127 over (2, 0) is a half circle through (1, -1),
    // and 0x81, which is -127, bends the other way, so (2, 0) to (2, 2) passes (1, 1). Code 14
    // lets the next command run only in vertical text; otherwise the whole command with its
    // operands must be skipped, or the operands would be drawn as vectors.
    const std::vector<Row> more = {
        {"length 0", {0x0F}, {}},
        {"code 8", {8, 5, 0xFD}, {{{0, 0}, {5, -3}}}},
        {"code 9",
         {9, 1, 2, 0xFF, 0, 0, 0, 0x10},
         {{{0, 0}, {1, 2}}, {{1, 2}, {0, 2}}, {{0, 2}, {1, 2}}}},
        {"pen up and down", {2, 8, 2, 0, 1, 8, 0, 1}, {{{2, 0}, {2, 1}}}},
        {"code 4", {4, 2, 0x10}, {{{0, 0}, {2, 0}}}},
        {"code 3", {3, 2, 0x10}, {{{0, 0}, {0.5, 0}}}},
        {"code 3 by 0 ignored", {3, 0, 0x10}, {{{0, 0}, {1, 0}}}},
        {"push and pop", {5, 0x10, 6, 0x14}, {{{0, 0}, {1, 0}}, {{0, 0}, {0, 1}}}},
        {"pop with none", {6, 0x10}, {{{0, 0}, {1, 0}}}},
        // Eight saved at (0, 0); a ninth at (1, 0) is ignored.
        {"push beyond 8", {2, 5, 5, 5, 5, 5, 5, 5, 5, 0x10, 5, 6, 1, 0x14}, {{{0, 0}, {0, 1}}}},
        {"code 7 from a copy", {7, 65, 0x14}, {{{0, 0}, {2, 0}}, {{0, 0}, {0, 1}}}},
        {"code 10 and 11", {10, 0x10, 0x10, 11, 1, 2, 3, 4, 5, 0x14}, {{{0, 0}, {0, 1}}}},
        {"code 12", {12, 2, 0, 127}, {{{0, 0}, {1, -1}}, {{1, -1}, {2, 0}}}},
        {"code 13",
         {13, 2, 0, 127, 0, 2, 0x81, 0, 0, 0x10},
         {{{0, 0}, {1, -1}},
          {{1, -1}, {2, 0}},
          {{2, 0}, {1, 1}},
          {{1, 1}, {2, 2}},
          {{2, 2}, {3, 2}}}},
        {"code 14 horizontal", {14, 8, 5, 3, 0x4C, 0}, {{{0, 0}, {0, -4}}}},
        {"code 14 vertical", {14, 8, 5, 3, 0x4C, 0}, {{{0, 0}, {5, 3}}, {{5, 3}, {5, -1}}}, 16},
        {"code 14 over a code 9", {14, 9, 1, 1, 2, 2, 0, 0, 0x10}, {{{0, 0}, {1, 0}}}},
        {"code 14 over a code 13", {14, 13, 1, 1, 9, 0, 0, 0x10}, {{{0, 0}, {1, 0}}}},
        {"code 14 over a vector", {14, 0x10, 0x14}, {{{0, 0}, {0, 1}}}},
        {"code 14 over code 7", {14, 7, 65, 0x14}, {{{0, 0}, {0, 1}}}},
        {"code 14 over code 11", {14, 11, 1, 2, 3, 4, 5, 0x14}, {{{0, 0}, {0, 1}}}},
        {"code 14 over code 12", {14, 12, 1, 2, 3, 0x14}, {{{0, 0}, {0, 1}}}},
        {"code 8 cut short", {8, 5}, {}},
        {"code 9 without its end", {9, 1, 2}, {{{0, 0}, {1, 2}}}},
        {"code 13 cut short", {13, 1, 1}, {}},
        {"code 3 cut short", {3}, {}},
        {"code 14 at the end", {0x10, 14}, {{{0, 0}, {1, 0}}}},
        {"code 14 over a cut command", {14, 8, 1}, {}},
        {"mirrored in x", {0x21}, {{{0, 0}, {-2, 1}}}, 2},
        {"mirrored in y", {0x21}, {{{0, 0}, {2, -1}}}, 4},
    };
    rows.insert(rows.end(), more.begin(), more.end());
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Shape 65 (right 2) is there for the rows that call it by code 7. Shape 63 draws up 4, so
        // falling back to it by mistake would show as an extra stroke.
        Pad pad({{65, {0x20}}, {200, r.bytes}, {63, {0x44}}});
        ASSERT_EQ(pad.load, 0);
        DwgTextState s = pad.State();
        s.generation = r.generation;
        // The result is 0 for definitions cut short too: the shape just ends, keeping what it had
        // drawn.
        EXPECT_EQ(DwgDrawShape(&s, 200), 0);
        ExpectStrokes(pad.Segments(), r.want);
        for (const DwgSegment& g : pad.Segments()) EXPECT_EQ(g.colour, 2);
    }
}

TEST(DwgShapeCodes, LayoutOfTheMove)
{
    // Each row changes one part of the layout and leaves the rest neutral, so a failure points at
    // that part.
    struct Row {
        const char* what;
        double height, width, oblique, rotation;
        int above;
        double origin[3];
        Seg want;
    };
    const double c = std::cos(0.5), s = std::sin(0.5);
    // The shape is one diagonal step (1, 1), which makes both axes show. Slanting adds y times the
    // tangent to x, so 45 degrees gives (1 + 1, 1) = (2, 1). Rotation by r gives (cos r - sin r,
    // sin r + cos r).
    const Row rows[] = {
        {"height over above", 3, 1, 0, 0, 2, {0, 0, 0}, {{0, 0}, {1.5, 1.5}}},
        {"width factor", 1, 2, 0, 0, 1, {0, 0, 0}, {{0, 0}, {2, 1}}},
        {"oblique", 1, 1, kPi / 4, 0, 1, {0, 0, 0}, {{0, 0}, {2, 1}}},
        {"rotation", 1, 1, 0, 0.5, 1, {0, 0, 0}, {{0, 0}, {c - s, s + c}}},
        {"origin", 1, 1, 0, 0, 1, {10, 20, 7}, {{10, 20}, {11, 21}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Pad pad({{200, {0x12}}}, " 1.0", r.above);
        ASSERT_EQ(pad.load, 0);
        DwgTextState st = pad.State(r.height);
        st.width = r.width;
        // The state takes the tangent of the slant and the sine and cosine of the rotation, not
        // the angles themselves.
        st.oblique_tan = std::tan(r.oblique);
        st.sine = std::sin(r.rotation);
        st.cosine = std::cos(r.rotation);
        std::memcpy(st.origin, r.origin, sizeof st.origin);
        EXPECT_EQ(DwgDrawShape(&st, 200), 0);
        ExpectStrokes(pad.Segments(), {r.want});
        // ExpectStrokes cannot end this test when it fails, so the size is asserted again before
        // the first segment is read.
        ASSERT_EQ(pad.Segments().size(), 1u);
        // ExpectStrokes skips z, so the origin's height is checked here: 7 in the last row. The
        // comparison is made in float.
        EXPECT_FLOAT_EQ(pad.Segments()[0].end[2], static_cast<float>(r.origin[2]));
    }
    {
        SCOPED_TRACE("code 7 calling itself: 17 levels, then it stops");
        // Each level calls itself first and draws its one stroke on the way back, so the stroke
        // count equals the number of levels that ran: the first and sixteen nested in it.
        Pad pad({{201, {7, 201, 0x10}}});
        DwgTextState st = pad.State();
        EXPECT_EQ(DwgDrawShape(&st, 201), 0);
        EXPECT_EQ(pad.Segments().size(), 17u);
    }
}

TEST(DwgShapeStrings, EscapesAndFallbacks)
{
    // Each shape advances by its own vector so the order shows.
    auto mark = [](int n, unsigned char v) { return sx::Shape{n, {v, 0x10}}; };
    // The marks are listed as expected vector bytes, so a row names the shapes that should be
    // drawn and the strokes are worked out from them below.
    struct Row {
        const char* what;
        std::string version;
        std::string text;
        bool with63;
        int result;
        std::vector<int> marks;  // the vector bytes drawn, in order
    };
    // In 1.0 fonts the escapes lead to shapes 127, 128 and 129, in 1.1 fonts to 256, 257 and 258,
    // in either letter case. Digits give a shape number: %%65BC is shape 65, then B and C. A
    // number with no shape falls back to 63, and so does a byte such as 0xCA. Without 63 a plain
    // character ends the string with -1, while an escape whose shape is absent is passed over.
    const Row rows[] = {
        {"%%d in 1.0", " 1.0", "%%d", true, 0, {0x41}},
        {"%%d in 1.1", " 1.1", "%%d", true, 0, {0x42}},
        {"%%c and %%p in 1.0", " 1.0", "%%c%%P", true, 0, {0x43, 0x44}},
        {"%%C and %%p in 1.1", " 1.1", "%%C%%p", true, 0, {0x45, 0x46}},
        {"%%%", " 1.0", "%%%", true, 0, {0x47}},
        {"%%65BC", " 1.0", "%%65BC", true, 0, {0x48, 0x49, 0x4A}},
        {"%%u draws nothing", " 1.0", "A%%uB", true, 0, {0x48, 0x49}},
        {"%%999999999999 saturates", " 1.0", "%%999999999999", true, 0, {0x4B}},
        {"%%65535", " 1.0", "%%65535", true, 0, {0x4B}},
        {"accented byte drawn", " 1.0", "\xC9", true, 0, {0x4C}},
        {"unknown byte as 63", " 1.0", "\xCA", true, 0, {0x4B}},
        {"missing escape shape not counted", " 1.0", "%%dA", false, 0, {0x48}},
        {"no 63: the string stops", " 1.0", "AZB", false, -1, {0x48}},
        {"%% at the end", " 1.0", "A%%", true, 0, {0x48, 0x47, 0x47}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<sx::Shape> shapes = {mark(65, 0x48), mark(66, 0x49), mark(67, 0x4A),
                                         mark(201, 0x4C)};
        // For a 1.0 font with63 also decides whether the escape shapes exist. The row with %%dA
        // depends on that: neither 127 nor 63 is there, and still A is drawn and the result is 0.
        if (r.version == " 1.0") {
            for (auto [n, v] : {std::pair{127, 0x41}, {129, 0x43}, {128, 0x44}, {37, 0x47}})
                if (r.with63) shapes.push_back(mark(n, static_cast<unsigned char>(v)));
        } else {
            for (auto [n, v] : {std::pair{256, 0x42}, {258, 0x45}, {257, 0x46}})
                shapes.push_back(mark(n, static_cast<unsigned char>(v)));
        }
        if (r.with63) shapes.push_back(mark(63, 0x4B));
        Pad pad(shapes, r.version);
        ASSERT_EQ(pad.load, 0);
        DwgTextState st = pad.State();
        EXPECT_EQ(DwgDrawShapeString(&st, TextOf(r.text)), r.result);
        // Each mark is a vector of length 4 in its own direction, then an
        // advance of 1; the next shape starts where it ended.
        std::vector<Seg> want;
        // The pen is carried from mark to mark as the text should carry it. Mark 0x48 at the
        // origin gives (0, 0) to (-4, 0), then (-4, 0) to (-3, 0), and the next mark starts at
        // (-3, 0).
        double px = 0, py = 0;
        for (int m : r.marks) {
            // Thirteen directions are enough because the marks in use end in 1 to 12; a mark
            // ending in 13 or more would read past this table.
            const double dirs[13][2] = {{1, 0},    {1, 0.5},   {1, 1},    {0.5, 1}, {0, 1},
                                        {-0.5, 1}, {-1, 1},    {-1, 0.5}, {-1, 0},  {-1, -0.5},
                                        {-1, -1},  {-0.5, -1}, {0, -1}};
            const double ex = px + 4 * dirs[m & 15][0], ey = py + 4 * dirs[m & 15][1];
            want.push_back({{px, py}, {ex, ey}});
            want.push_back({{ex, ey}, {ex + 1, ey}});
            px = ex + 1;
            py = ey;
        }
        ExpectStrokes(pad.Segments(), want);
    }
    // A text draws its own length only, whatever follows it in memory.
    Pad pad({mark(65, 0x48), mark(66, 0x49), mark(63, 0x4B)});
    ASSERT_EQ(pad.load, 0);
    DwgTextState st = pad.State();
    // B has a shape in this font, so reading one character too many would add two strokes.
    char two[] = "AB";
    EXPECT_EQ(DwgDrawShapeString(&st, DwgText{1, two}), 0);
    ExpectStrokes(pad.Segments(), {{{0, 0}, {-4, 0}}, {{-4, 0}, {-3, 0}}});
}

// A shape that runs past the step limit (itself called sixteen deep, each
// level drawing three hundred strokes) ends quietly where the limit falls;
// the text goes on with its next character.
TEST(DwgShapeStrings, AShapePastTheStepLimitEndsAndTheTextGoesOn)
{
    // The call comes before the strokes, so the nesting goes to its full depth before anything is
    // drawn, and the limit falls on the way back out.
    std::vector<unsigned char> runaway = {7, 88};
    runaway.insert(runaway.end(), 300, 0x10);
    Pad pad({{88, runaway}, {65, {0x48, 0x10}}});
    ASSERT_EQ(pad.load, 0);
    DwgTextState st = pad.State();
    EXPECT_EQ(DwgDrawShapeString(&st, TextOf("XA")), 0);
    const std::vector<DwgSegment> got = pad.Segments();
    // Fewer strokes than the seventeen levels hold; the last two are A's.
    ASSERT_GT(got.size(), 2u);
    // With no step limit the shape would give 17 * 300 = 5100 strokes, so a smaller count shows
    // that the limit took effect.
    EXPECT_LT(got.size(), 17u * 300u);
    // Where the cut shape leaves the pen is not fixed here, so only the differences of A's first
    // stroke are checked: left 4, level.
    const DwgSegment& a = got[got.size() - 2];
    EXPECT_NEAR(a.end[0] - a.start[0], -4, 1e-9);
    EXPECT_NEAR(a.end[1] - a.start[1], 0, 1e-9);
}

// Characters repeat within a text and from text to text: each drawing of a
// shape must give the strokes its own state asks for, whatever state the
// shape was last drawn in.
TEST(DwgShapeStrings, RepeatedShapes)
{
    // One string with the layout it is drawn in. The defaults equal a fresh state, so a row names
    // only what it changes.
    struct Draw {
        std::string text;
        double height = 1, width = 1, oblique_tan = 0;
        int generation = 0;
    };
    struct Row {
        const char* what;
        std::vector<sx::Shape> shapes;
        std::vector<Draw> draws;  // each from a fresh state at the origin
        std::vector<Seg> want;
    };
    // Two drawings of a shape of sixty unit steps, joined end to end: 120 strokes from x = 0 to x
    // = 120.
    std::vector<Seg> long_run;
    for (int i = 0; i < 120; ++i) long_run.push_back({{double(i), 0}, {double(i + 1), 0}});
    // Pen, scale and saved positions live in the state and pass from one character to the next. In
    // BABB, the A draws to (2, 1), lifts the pen and moves to (3, 1); the next B then goes up to
    // (3, 2) undrawn, lowers the pen and draws only its step to (4, 2). In SS the factor 2 is
    // applied twice, so the second stroke is 4 long. A called shape gives the position back, so C
    // draws its upward stroke from where it began.
    const std::vector<Row> rows = {
        {"the pen's state carried into a shape drawn again",
         {{65, {0x10, 2, 0x10}}, {66, {0x14, 1, 0x10}}},
         {{"BABB"}},
         {{{0, 0}, {0, 1}}, {{0, 1}, {1, 1}}, {{1, 1}, {2, 1}}, {{3, 2}, {4, 2}}, {{4, 2}, {4, 3}}, {{4, 3}, {5, 3}}}},
        {"a scale that stays for the next character",
         {{83, {4, 2, 0x10}}},
         {{"SS"}},
         {{{0, 0}, {2, 0}}, {{2, 0}, {6, 0}}}},
        {"pens saved by one character, restored by another",
         {{80, {5, 0x10}}, {81, {6, 0x14}}},
         {{"PPQ"}},
         {{{0, 0}, {1, 0}}, {{1, 0}, {2, 0}}, {{1, 0}, {1, 1}}}},
        {"a called shape each time",
         {{67, {7, 65, 0x14}}, {65, {0x10}}},
         {{"CC"}},
         {{{0, 0}, {1, 0}}, {{0, 0}, {0, 1}}, {{0, 1}, {1, 1}}, {{0, 1}, {0, 2}}}},
        {"one shape in turn in each layout",
         {{65, {0x21}}},
         {{"A"}, {"A", 2}, {"A", 1, 3}, {"A", 1, 1, 1}, {"A", 1, 1, 0, 2}, {"A", 1, 1, 0, 4}, {"A"}},
         {{{0, 0}, {2, 1}},
          {{0, 0}, {4, 2}},
          {{0, 0}, {6, 1}},
          {{0, 0}, {3, 1}},
          {{0, 0}, {-2, 1}},
          {{0, 0}, {2, -1}},
          {{0, 0}, {2, 1}}}},
        {"code 14 horizontal, vertical, horizontal",
         {{86, {14, 0x10, 0x14}}},
         {{"V"}, {"V", 1, 1, 0, 16}, {"V"}},
         {{{0, 0}, {0, 1}}, {{0, 0}, {1, 0}}, {{1, 0}, {1, 1}}, {{0, 0}, {0, 1}}}},
        {"a shape of many moves", {{76, Def(60, 0x10)}}, {{"LL"}}, long_run},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Pad pad(r.shapes);
        ASSERT_EQ(pad.load, 0);
        // The strokes of a row's draws pile up in one file, so the wanted list covers them
        // together.
        for (const Draw& d : r.draws) {
            DwgTextState st = pad.State(d.height);
            st.width = d.width;
            st.oblique_tan = d.oblique_tan;
            st.generation = d.generation;
            EXPECT_EQ(DwgDrawShapeString(&st, TextOf(d.text)), 0);
        }
        ExpectStrokes(pad.Segments(), r.want);
    }
    {
        SCOPED_TRACE("two fonts with their own A, drawn in turn");
        // Both Pads use the same folder and file name. That works because the first font is
        // already loaded when the second is written. Drawing them in turn shows that a shape is
        // told apart by its font as well as its number.
        Pad one(std::vector<sx::Shape>{{65, {0x10}}}), two(std::vector<sx::Shape>{{65, {0x14}}});
        ASSERT_EQ(one.load, 0);
        ASSERT_EQ(two.load, 0);
        for (int k = 0; k < 2; ++k) {
            DwgTextState a = one.State(), b = two.State();
            EXPECT_EQ(DwgDrawShapeString(&a, TextOf("A")), 0);
            EXPECT_EQ(DwgDrawShapeString(&b, TextOf("A")), 0);
        }
        ExpectStrokes(one.Segments(), {{{0, 0}, {1, 0}}, {{0, 0}, {1, 0}}});
        ExpectStrokes(two.Segments(), {{{0, 0}, {0, 1}}, {{0, 0}, {0, 1}}});
    }
    {
        SCOPED_TRACE("a font freed and another loaded in its place");
        // A new font can land at the address of the one just freed, so anything remembered by that
        // address alone would draw the previous direction.
        for (unsigned char v : {0x10, 0x14, 0x18}) {
            Pad pad(std::vector<sx::Shape>{{65, {v}}});
            ASSERT_EQ(pad.load, 0);
            DwgTextState st = pad.State();
            EXPECT_EQ(DwgDrawShapeString(&st, TextOf("AA")), 0);
            const double dir[3][2] = {{1, 0}, {0, 1}, {-1, 0}};
            // Directions 0, 4 and 8 are right, up and left, so dividing by 4 gives the row of the
            // table.
            const double* d = dir[(v & 15) / 4];
            ExpectStrokes(pad.Segments(), {{{0, 0}, {d[0], d[1]}}, {{d[0], d[1]}, {2 * d[0], 2 * d[1]}}});
        }
    }
}

TEST(DwgShapeFonts, BrokenFontsAreRefused)
{
    const fs::path dir = Folder();
    // The sound font that the broken ones are made from: shape 0 with above 6 and below 2, then
    // shapes 65 and 66, whose definitions are 3 and 4 bytes long, closing 0 included.
    sx::FontDesc good;
    good.shapes = {sx::FontShape(6, 2), {65, {0x10, 0x20, 0}}, {66, {8, 1, 1, 0}}};
    const std::vector<unsigned char> bytes = sx::Font(good);
    const std::string path = (dir / "f.shx").string();
    DwgShapeFont* font = nullptr;
    ASSERT_TRUE(fx::WriteFile(path, bytes));
    ASSERT_EQ(DwgLoadShapeFont(path.c_str(), &font), 0);
    // Version " 1.0" is stored as 0, " 1.1" as 1, and another version, such as " 1.2", still loads
    // and is stored as -1.
    EXPECT_EQ(font->version, 0);
    EXPECT_EQ(font->first, 0);
    EXPECT_EQ(font->last, 66);
    EXPECT_EQ(font->above, 6);
    EXPECT_EQ(font->below, 2);
    EXPECT_EQ(font->shapes[65].length, 3);
    EXPECT_EQ(font->shapes[66].bytes[1], 1);
    // The shapes are indexed by number from first to last, so numbers without a definition have a
    // null entry.
    EXPECT_EQ(font->shapes[1].bytes, nullptr);
    EXPECT_EQ(std::string(font->name), path);
    DwgFreeShapeFont(font);
    // Cut at every byte.
    for (size_t n = 0; n < bytes.size(); ++n) {
        // Lengths run from 0, an empty file, to one byte short of the whole font, so the last byte
        // counts too.
        ASSERT_TRUE(fx::WriteFile(
            path, std::vector<unsigned char>(bytes.begin(), bytes.begin() + static_cast<long>(n))));
        // Reset before each load so the check for null shows that a refused font hands nothing
        // back.
        font = nullptr;
        EXPECT_EQ(DwgLoadShapeFont(path.c_str(), &font), -1) << n;
        EXPECT_EQ(font, nullptr);
    }
    struct Row {
        const char* what;
        sx::FontDesc desc;
        int result;
        int version;
    };
    // Copies the sound font and applies one change, so a row fails for that change alone and the
    // rows do not affect one another.
    auto with = [&](auto change) {
        sx::FontDesc s = good;
        change(s);
        return s;
    };
    // The number range may be wider than the shapes in it, so last + 1 loads, but a shape outside
    // the range is refused. The shape count must agree with what the file holds. An above of 0 is
    // refused because text height is divided by it.
    const Row rows[] = {
        {"title off", with([](sx::FontDesc& s) { s.title = "AutoCAD-86 shapez"; }), -1, 0},
        {"version 1.1", with([](sx::FontDesc& s) { s.version = " 1.1"; }), 0, 1},
        {"version 1.2", with([](sx::FontDesc& s) { s.version = " 1.2"; }), 0, -1},
        {"first + 1: shape 0 outside", with([](sx::FontDesc& s) { s.first = 1; }), -1, 0},
        {"last - 1: shape 66 outside", with([](sx::FontDesc& s) { s.last = 65; }), -1, 0},
        {"last + 1", with([](sx::FontDesc& s) { s.last = 67; }), 0, 0},
        {"first above last", with([](sx::FontDesc& s) { s.first = 67; }), -1, 0},
        {"count + 1", with([](sx::FontDesc& s) { s.count = 4; }), -1, 0},
        {"count far past the file", with([](sx::FontDesc& s) { s.count = 60000; }), -1, 0},
        {"a length past the end", with([](sx::FontDesc& s) {
             // Shape 66 is the last definition and has 4 bytes, so a stated length of 5 reaches
             // one byte too far.
             s.lengths = {-1, -1, 5};
         }),
         -1, 0},
        {"a length of 0", with([](sx::FontDesc& s) {
             s.lengths = {-1, 0, -1};
         }),
         -1, 0},
        {"a number given twice", with([](sx::FontDesc& s) { s.shapes[2].number = 65; }), -1, 0},
        {"no shape 0", with([](sx::FontDesc& s) { s.shapes[0].number = 64; }), -1, 0},
        {"shape 0 of 3 bytes", with([](sx::FontDesc& s) {
             s.shapes[0].bytes = {6, 2, 0};
         }),
         -1, 0},
        {"above 0", with([](sx::FontDesc& s) { s.shapes[0] = sx::FontShape(0, 2); }), -1, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        WriteFont(path, r.desc);
        font = nullptr;
        EXPECT_EQ(DwgLoadShapeFont(path.c_str(), &font), r.result);
        // Only rows with result 0 are expected to set font; the rest have no version to compare.
        if (font) {
            EXPECT_EQ(font->version, r.version);
        }
        DwgFreeShapeFont(font);
    }
    EXPECT_EQ(DwgLoadShapeFont((dir / "none.shx").c_str(), &font), -1);
    fs::remove_all(dir);
}

// Texts of a drawing through their styles' fonts, beside the drawing.
struct TextDrawing {
    // STYLE entries by font name and mode; records of the entities section.
    std::vector<std::pair<std::string, int>> styles;
    std::vector<unsigned char> entities;
    std::vector<unsigned char> blocks;  // one block when not empty
    int block_flags = 0;                // 4: an external reference
    // Builds the whole drawing from the fields as they stand, with a STYLE table and, when blocks
    // is not empty, a BLOCK table of one entry. A text's style number is the position of its entry
    // in styles.
    std::vector<unsigned char> Bytes() const
    {
        const std::string v = "AC1009";
        std::vector<fx::WrittenEntry> entries;
        for (size_t i = 0; i < styles.size(); ++i) {
            fx::WrittenEntry e = fx::Entry(DWG_STYLE, v, static_cast<int>(i), -1);
            // After the 35-byte head: three doubles, the mode byte, a
            // double, the 64-byte font name.
            e.bytes[59] = static_cast<unsigned char>(styles[i].second);
            // The name field is cleared first, so a short name is followed by zeros and not by
            // what the entry writer had put there. Names must fit in the 64 bytes, as the copy
            // below does not check.
            std::fill(e.bytes.begin() + 68, e.bytes.begin() + 132, 0);
            std::memcpy(e.bytes.data() + 68, styles[i].first.c_str(), styles[i].first.size());
            entries.push_back(e);
        }
        std::vector<fx::TableBlob> tables = {
            fx::Table(DWG_STYLE, entries, fx::EntryLength(DWG_STYLE, v, 0))};
        if (!blocks.empty()) {
            fx::WrittenEntry b = fx::Entry(DWG_BLOCK, v, 0, -1);
            fx::PutFlags(b, block_flags);
            // The single block starts at offset 0 of the blocks section, so blocks must begin with
            // its start record.
            fx::PutBlockOffset(b, v, 0);
            tables.insert(tables.begin(),
                          fx::Table(DWG_BLOCK, {b}, fx::EntryLength(DWG_BLOCK, v, 0)));
        }
        return fx::Drawing(v, 205, tables, entities, blocks);
    }
};

// A TEXT record: insertion, height, text, rotation, style, generation.
std::vector<unsigned char> TextRecord(double x, double y, double height, const std::string& text,
                                      int style, double rotation = 0, int generation = 0)
{
    // The body is built first because the head states the length of the whole record.
    fx::Bytes b;
    b.D(x).D(y).D(height).Text(text).D(rotation).U8(style).U8(generation);
    fx::Bytes r;
    // The head is 8 bytes: 1 + 1 + 2 + 2 + 2. Its last value flags the optional fields that follow
    // the text, in rising order of bit: 1 rotation, 8 style, 16 generation. Fields and flags must
    // agree or the reader takes one value for another.
    r.U8(DWG_TEXT).U8(0).I16(8 + static_cast<int>(b.b.size())).I16(0).I16(1 | 8 | 16);
    r.b.insert(r.b.end(), b.b.begin(), b.b.end());
    return r.b;
}

// An ATTDEF (texts: first, second, the tag drawn) or ATTRIB (the value
// drawn, second) with style 0.
std::vector<unsigned char> AttributeRecord(int type, double x, double y, const std::string& drawn)
{
    fx::Bytes b;
    // The height is 2, so with a font whose above is 2 one shape unit is one drawing unit.
    b.D(x).D(y).D(2);
    if (type == DWG_ATTDEF)
        b.Text("first").Text("second").Text(drawn);
    else
        b.Text(drawn).Text("second");
    b.U8(0);
    fx::Bytes r;
    // No optional fields are flagged, which is why the style falls to entry 0.
    r.U8(type).U8(0).I16(8 + static_cast<int>(b.b.size())).I16(0).I16(0);
    r.b.insert(r.b.end(), b.b.begin(), b.b.end());
    return r.b;
}

// Puts finished records one after another into a section; their order is the order in which they
// are read and drawn.
std::vector<unsigned char> Join(std::initializer_list<std::vector<unsigned char>> records)
{
    std::vector<unsigned char> out;
    for (const auto& r : records) out.insert(out.end(), r.begin(), r.end());
    return out;
}

int g_font_errors = 0;
// Counts the failures reported and returns the code unchanged, so the failing call's own result
// can be checked as well.
int FontEcho(DwgContext*, int code)
{
    ++g_font_errors;
    return code;
}

TEST(DwgShapeText, StylesFontsAndTheBox)
{
    const fs::path dir = Folder();
    sx::FontDesc f;
    // A is right 2; B is up 4, then right 2. The file name is in capitals while the styles ask for
    // romans.shx and Romans.Shx, so finding it must not depend on case.
    f.shapes = {sx::FontShape(2, 1), {'A', {0x20}}, {'B', {0x44, 0x20}}};
    WriteFont(dir / "ROMANS.SHX", f);
    sx::FontDesc simplex = f;
    simplex.shapes[1].bytes = {0x2C, 0x20};  // down 2, right 2
    WriteFont(dir / "simplex.shx", simplex);
    TextDrawing d;
    // A mode of 4 makes the second style vertical. A .pfb name is answered with simplex.shx, and
    // the .ttf name has no shape font, so its text becomes a box.
    d.styles = {{"romans", 0}, {"Romans.Shx", 4}, {"x.pfb", 0}, {"x.ttf", 0}, {"none", 0}};
    // Height 2 over above 2: one unit a shape unit.
    d.entities = TextRecord(10, 5, 2, "AB", 0);
    // The empty text must add no strokes. The .ttf text comes last, behind the ones that should
    // draw normally.
    for (const auto& r : {TextRecord(0, 0, 2, "B", 1), TextRecord(0, 0, 2, "A", 2),
                          TextRecord(0, 0, 2, "A", 0, kPi / 2, 2), TextRecord(0, 0, 2, "", 0),
                          TextRecord(100, 0, 2, "ABC", 3, 0.5)})
        d.entities.insert(d.entities.end(), r.begin(), r.end());
    const std::string path = (dir / "text.dwg").string();
    ASSERT_TRUE(fx::WriteFile(path, d.Bytes()));
    DwgContext* c = DwgNewContext();
    DwgSetErrorHandler(c, FontEcho);
    const int id = DwgOpenFile(c, path.c_str());
    ASSERT_EQ(DwgLoadDrawing(c, id), 0);
    // Zeroed after loading, so only failures from the drawing pass are counted.
    g_font_errors = 0;
    // The ttf style fails with -120 after its box.
    EXPECT_EQ(DwgComputeExtents(c, id), -120);
    EXPECT_EQ(g_font_errors, 1);
    EXPECT_EQ(DwgCachedFontCount(), 2);  // ROMANS.SHX once, simplex.shx
    const DwgFile* file = DwgFindFile(c, id);
    std::vector<DwgSegment> segs(DwgSegmentCount(file));
    DwgCopySegments(file, segs.data(), segs.size());
    // The box: 5.1 along the rotation (0.5), 2 across it.
    const double w = 3 * 1 * 2 * 0.85, c5 = std::cos(0.5), s5 = std::sin(0.5);
    // The up vector is the height 2 turned by the rotation: 2 * (-sin 0.5, cos 0.5).
    const double p1[2] = {100 + w * c5, w * s5}, up[2] = {-2 * s5, 2 * c5};
    ExpectStrokes(segs, {
                            {{10, 5}, {12, 5}},  // A
                            {{12, 5}, {12, 9}},  // B: up 4 ...
                            {{12, 9}, {14, 9}},  // ... right 2
                            {{0, 0}, {0, 4}},    // vertical: code-less, the same B
                            {{0, 4}, {2, 4}},
                            {{0, 0}, {0, -2}},  // pfb: simplex's A
                            {{0, -2}, {2, -2}},
                            {{0, 0}, {0, -2}},  // mirrored in x, rotated a quarter: (-2, 0) turned
                            {{100, 0}, {p1[0], p1[1]}},  // the box of "ABC"
                            {{p1[0], p1[1]}, {p1[0] + up[0], p1[1] + up[1]}},
                            {{p1[0] + up[0], p1[1] + up[1]}, {100 + up[0], up[1]}},
                            {{100 + up[0], up[1]}, {100, 0}},
                        });
    DwgFreeContext(&c);
    // The cache is shared beyond one context, so the count has to be taken after the context is
    // freed.
    EXPECT_EQ(DwgCachedFontCount(), 0);  // freed with the last context
    fs::remove_all(dir);
}

// Extrusion (0, 0, -1): the text's coordinate system mirrors x, so "A"
// (right 2) at (10, 5) runs from (-10, 5) to (-12, 5).
TEST(DwgShapeText, TextInItsCoordinateSystem)
{
    const fs::path dir = Folder();
    sx::FontDesc f;
    f.shapes = {sx::FontShape(2, 1), {'A', {0x20}}};
    WriteFont(dir / "romans.shx", f);
    TextDrawing d;
    d.styles = {{"romans", 0}};
    fx::Bytes b;
    // The extrusion follows the text directly, since no field in between is flagged; the flag 128
    // in the head announces it. The style is left out as well, and entry 0 is used.
    b.D(10).D(5).D(2).Text("A").P3(0, 0, -1);
    fx::Bytes r;
    r.U8(DWG_TEXT).U8(0).I16(8 + static_cast<int>(b.b.size())).I16(0).I16(128);
    r.b.insert(r.b.end(), b.b.begin(), b.b.end());
    d.entities = r.b;
    const std::string path = (dir / "mirrored.dwg").string();
    ASSERT_TRUE(fx::WriteFile(path, d.Bytes()));
    DwgContext* c = DwgNewContext();
    const int id = DwgOpenFile(c, path.c_str());
    ASSERT_EQ(DwgLoadDrawing(c, id), 0);
    EXPECT_EQ(DwgComputeExtents(c, id), 0);
    const DwgFile* file = DwgFindFile(c, id);
    std::vector<DwgSegment> segs(DwgSegmentCount(file));
    DwgCopySegments(file, segs.data(), segs.size());
    ExpectStrokes(segs, {{{-10, 5}, {-12, 5}}});
    // The text's coordinate system must be taken off again after drawing, or later entities would
    // be mirrored too.
    EXPECT_EQ(DwgCoordDepth(), 0);
    DwgFreeContext(&c);
    fs::remove_all(dir);
}

// A pass remembers the fonts it found, per font name and drawing folder: a
// referenced drawing in another folder gets the font beside it, and a later
// pass after the fonts were freed loads the font file as it is now.
TEST(DwgShapeText, FontsPerFolderAndPass)
{
    const fs::path dir = Folder();
    fs::create_directories(dir / "main");
    fs::create_directories(dir / "ref");
    sx::FontDesc right;
    right.shapes = {sx::FontShape(2, 1), {'A', {0x20}}};  // right 2
    sx::FontDesc up = right;
    // The two fonts share a name and a letter and differ only in direction, so each stroke tells
    // which folder its font came from.
    up.shapes[1].bytes = {0x24};  // up 2
    WriteFont(dir / "main" / "romans.shx", right);
    WriteFont(dir / "ref" / "romans.shx", up);
    TextDrawing ref;
    ref.styles = {{"romans", 0}};
    ref.entities = TextRecord(0, 0, 2, "A", 0);
    ASSERT_TRUE(fx::WriteFile((dir / "ref" / "r.dwg").string(), ref.Bytes()));
    // The main drawing: its own text, then the reference inserted at (0, 10).
    TextDrawing d;
    d.styles = {{"romans", 0}};
    fx::Bytes insert;
    // Block number 0, then the insertion point (0, 10).
    insert.I16(0).D(0).D(10);
    fx::Bytes r;
    r.U8(DWG_INSERT).U8(0).I16(8 + static_cast<int>(insert.b.size())).I16(0).I16(0);
    r.b.insert(r.b.end(), insert.b.begin(), insert.b.end());
    // The main drawing has a text on each side of the reference. The second one shows that its own
    // font is in use again after the reference's font was drawn with.
    d.entities = Join({TextRecord(0, 0, 2, "A", 0), r.b, TextRecord(5, 0, 2, "A", 0)});
    // The path is stored without an extension, though the file on disk is r.dwg.
    const std::string to = (dir / "ref" / "r").string();
    fx::Bytes start;
    start.D(0).D(0).Text(to);
    fx::Bytes head;
    // The flag 2 announces the path that follows the two doubles of the block start.
    head.U8(DWG_BLOCK_START).U8(0).I16(8 + static_cast<int>(start.b.size())).I16(0).I16(2);
    head.b.insert(head.b.end(), start.b.begin(), start.b.end());
    fx::Bytes end;
    end.U8(DWG_ENDBLK).U8(0).I16(8).I16(0).I16(0);
    d.blocks = Join({head.b, end.b});
    d.block_flags = 4;
    const std::string path = (dir / "main" / "m.dwg").string();
    ASSERT_TRUE(fx::WriteFile(path, d.Bytes()));
    // Each pass has its own context, and freeing it at the end of the first lets go of the fonts.
    // The second must then read the rewritten file and not a font remembered from before.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        if (pass == 1) WriteFont(dir / "main" / "romans.shx", up);  // the old font was freed
        DwgContext* c = DwgNewContext();
        const int id = DwgOpenFile(c, path.c_str());
        ASSERT_EQ(DwgLoadDrawing(c, id), 0);
        EXPECT_EQ(DwgComputeExtents(c, id), 0);
        const DwgFile* file = DwgFindFile(c, id);
        std::vector<DwgSegment> segs(DwgSegmentCount(file));
        DwgCopySegments(file, segs.data(), segs.size());
        // The main font draws right 2 in the first pass and up 2 in the second; the reference
        // draws up in both.
        const double main_dx = pass == 0 ? 2 : 0, main_dy = pass == 0 ? 0 : 2;
        ExpectStrokes(segs, {{{0, 0}, {main_dx, main_dy}},
                             {{0, 10}, {0, 12}},  // the reference's font
                             {{5, 0}, {5 + main_dx, main_dy}}});
        DwgFreeContext(&c);
    }
    fs::remove_all(dir);
}

// ATTDEF tags are drawn only outside inserts; ATTRIB values everywhere.
TEST(DwgShapeText, AttributesInAndOutOfInserts)
{
    const fs::path dir = Folder();
    sx::FontDesc f;
    f.shapes = {sx::FontShape(2, 1), {'A', {0x20}}, {'B', {0x44}}};
    WriteFont(dir / "romans.shx", f);
    TextDrawing d;
    d.styles = {{"romans", 0}};
    fx::Bytes insert;
    insert.I16(0).D(0).D(10);
    fx::Bytes r;
    r.U8(DWG_INSERT).U8(0).I16(8 + static_cast<int>(insert.b.size())).I16(0).I16(0);
    r.b.insert(r.b.end(), insert.b.begin(), insert.b.end());
    d.entities =
        Join({AttributeRecord(DWG_ATTDEF, 0, 0, "A"), r.b, AttributeRecord(DWG_ATTRIB, 7, 0, "B")});
    fx::Bytes start;
    // The length 24 is the 8-byte head plus two doubles of 8 bytes each.
    start.U8(DWG_BLOCK_START).U8(0).I16(24).I16(0).I16(0).D(0).D(0);
    fx::Bytes end;
    end.U8(DWG_ENDBLK).U8(0).I16(8).I16(0).I16(0);
    // The block holds one of each kind. Through the insert at (0, 10) only the ATTRIB at (5, 0) is
    // drawn, moved to (5, 10).
    d.blocks = Join({start.b, AttributeRecord(DWG_ATTDEF, 0, 0, "A"),
                     AttributeRecord(DWG_ATTRIB, 5, 0, "B"), end.b});
    const std::string path = (dir / "attributes.dwg").string();
    ASSERT_TRUE(fx::WriteFile(path, d.Bytes()));
    DwgContext* c = DwgNewContext();
    const int id = DwgOpenFile(c, path.c_str());
    ASSERT_EQ(DwgLoadDrawing(c, id), 0);
    EXPECT_EQ(DwgComputeExtents(c, id), 0);
    const DwgFile* file = DwgFindFile(c, id);
    std::vector<DwgSegment> segs(DwgSegmentCount(file));
    DwgCopySegments(file, segs.data(), segs.size());
    // A stroke from (0, 10) to (2, 10) would mean that the ATTDEF inside the block had been drawn.
    ExpectStrokes(segs, {{{0, 0}, {2, 0}}, {{5, 10}, {5, 14}}, {{7, 0}, {7, 4}}});
    DwgFreeContext(&c);
    fs::remove_all(dir);
}

TEST(DwgShapeText, ResolvingFontFiles)
{
    const fs::path dir = Folder();
    TextDrawing d;
    // With mode 128 the name "d" is not used, and the answer is a bare ".shx".
    d.styles = {{"romans", 0}, {"a.SHX", 0}, {"b.PfB", 0}, {"c.ttf", 0}, {"d", 128}};
    const std::string path = (dir / "fonts.dwg").string();
    ASSERT_TRUE(fx::WriteFile(path, d.Bytes()));
    DwgContext* c = DwgNewContext();
    const int id = DwgOpenFile(c, path.c_str());
    ASSERT_EQ(DwgLoadDrawing(c, id), 0);
    char out[4096];
    struct Row {
        int style;
        int result;
        const char* name;
    };
    // A name without an extension gets .shx, and one that has it keeps its spelling. Style 5 is
    // one past the five entries and fails as the .ttf name does.
    const Row rows[] = {{0, 0, "romans.shx"}, {1, 0, "a.SHX"}, {2, 0, "simplex.shx"},
                        {3, -1, ""},          {4, 0, ".shx"},  {5, -1, ""}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.style);
        EXPECT_EQ(DwgResolveFontFile(c, id, r.style, out, sizeof out), r.result);
        if (r.result == 0) {
            EXPECT_STREQ(out, r.name);
        }
        // A code left pending by a failed row must not decide the result of the next one.
        c->last_error = 0;
    }
    // The resolver answers for purpose 2 with the drawing's path.
    DwgSetPathResolver(c, [](char* o, size_t n, const char* name, const char* referring,
                             int purpose) {
        // Writes out the arguments it was given so that they can be compared as text. snprintf
        // returns the length it needed, so the answer is 0 even when the text did not fit. The
        // referring path must contain a slash, which the temporary folder's path does.
        return std::snprintf(o, n, "%d:%s:%s", purpose, name, std::strrchr(referring, '/') + 1) > 0
                   ? 0
                   : 1;
    });
    EXPECT_EQ(DwgResolveFontFile(c, id, 0, out, sizeof out), 0);
    EXPECT_STREQ(out, "2:romans.shx:fonts.dwg");
    // The resolver never reports the lack of room itself, so the -1 has to come from
    // DwgResolveFontFile.
    EXPECT_EQ(DwgResolveFontFile(c, id, 0, out, 5), -1);  // no room
    DwgFreeContext(&c);
    fs::remove_all(dir);
}

// A TEXT record with its obliquing angle as well.
std::vector<unsigned char> SlantedTextRecord(double x, double y, double height, const std::string& text,
                                             double rotation, double oblique)
{
    fx::Bytes b;
    b.D(x).D(y).D(height).Text(text).D(rotation).D(oblique).U8(0).U8(0);
    fx::Bytes r;
    // The flag 4 adds the slant, which lies between the rotation and the style byte in the body.
    r.U8(DWG_TEXT).U8(0).I16(8 + static_cast<int>(b.b.size())).I16(0).I16(1 | 4 | 8 | 16);
    r.b.insert(r.b.end(), b.b.begin(), b.b.end());
    return r.b;
}

// Texts of one pass whose rotation and obliquing change from one to the
// next, and come back: each drawn at its own angles.  The shape goes up 2
// units (height 2 over above 2), then right 2: obliqued by a, the first
// stroke leans to (2 tan a, 2); both are then turned by the rotation.
TEST(DwgShapeText, AnglesChangingFromTextToText)
{
    const fs::path dir = Folder();
    sx::FontDesc f;
    f.shapes = {sx::FontShape(2, 1), {'B', {0x24, 0x20}}};
    WriteFont(dir / "romans.shx", f);
    const double q = kPi / 4, h = kPi / 2;
    // The list changes one angle at a time, then both, repeats a pair and returns to zero. Sines,
    // cosines or tangents kept from the text before would therefore show up as misplaced strokes.
    const double angles[][2] = {{0, 0}, {h, 0},  {h, q},   {0, q},   {0, 0},
                                {-h, -q}, {-h, -q}, {0, -q}, {0.3, 0.2}, {0, 0}};
    TextDrawing d;
    d.styles = {{"romans", 0}};
    std::vector<Seg> want;
    double x = 0;
    for (const auto& a : angles) {
        const auto rec = SlantedTextRecord(x, 5, 2, "B", a[0], a[1]);
        d.entities.insert(d.entities.end(), rec.begin(), rec.end());
        const double c = std::cos(a[0]), s = std::sin(a[0]);
        const double lean = 2 * std::tan(a[1]);
        const double p[3][2] = {{0, 0}, {lean, 2}, {lean + 2, 2}};
        double w[3][2];
        for (int i = 0; i < 3; ++i) {
            // The slanted points are turned about the insertion point. The third text, at x = 20
            // with rotation 90 degrees and slant 45, has points (0, 0), (2, 2) and (4, 2), which
            // become (20, 5), (18, 7) and (18, 9).
            w[i][0] = x + p[i][0] * c - p[i][1] * s;
            w[i][1] = 5 + p[i][0] * s + p[i][1] * c;
        }
        want.push_back({{w[0][0], w[0][1]}, {w[1][0], w[1][1]}});
        want.push_back({{w[1][0], w[1][1]}, {w[2][0], w[2][1]}});
        x += 10;
    }
    const std::string path = (dir / "angles.dwg").string();
    ASSERT_TRUE(fx::WriteFile(path, d.Bytes()));
    DwgContext* c = DwgNewContext();
    const int id = DwgOpenFile(c, path.c_str());
    ASSERT_EQ(DwgLoadDrawing(c, id), 0);
    // The second pass begins with the angles and strokes the first one left. Getting the same list
    // again shows that strokes are replaced and not added to.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        EXPECT_EQ(DwgComputeExtents(c, id), 0);
        const DwgFile* file = DwgFindFile(c, id);
        std::vector<DwgSegment> segs(DwgSegmentCount(file));
        DwgCopySegments(file, segs.data(), segs.size());
        ExpectStrokes(segs, want);
    }
    DwgFreeContext(&c);
    fs::remove_all(dir);
}

// Draws whatever entity arrives without looking at its type, which suits a drawing that holds a
// single TEXT. The drawing result is passed on as the handler's own.
int DrawEachText(DwgEntityEvent* event)
{
    return DwgDrawText(event->file, event->entity, 2);
}

// The font kept for a style during a pass belongs to one drawing's record:
// once forgotten, a record naming another folder (as a drawing read in its
// place may) finds the font beside that folder's drawing.
TEST(DwgShapeText, StyleFontForgottenWithItsDrawing)
{
    const fs::path dir = Folder();
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    sx::FontDesc right;
    right.shapes = {sx::FontShape(2, 1), {'A', {0x20}}};  // right 2
    sx::FontDesc up = right;
    up.shapes[1].bytes = {0x24};  // up 2
    WriteFont(dir / "a" / "romans.shx", right);
    WriteFont(dir / "b" / "romans.shx", up);
    TextDrawing d;
    d.styles = {{"romans", 0}};
    d.entities = TextRecord(0, 0, 2, "A", 0);
    const std::string path = (dir / "a" / "t.dwg").string();
    ASSERT_TRUE(fx::WriteFile(path, d.Bytes()));
    std::string other = (dir / "b" / "t.dwg").string();
    DwgContext* c = DwgNewContext();
    const int id = DwgOpenFile(c, path.c_str());
    ASSERT_EQ(DwgLoadDrawing(c, id), 0);
    DwgFile* file = DwgFindFile(c, id);
    // The test runs the entity reader itself and not DwgComputeExtents, so it sets the resolver
    // and the handler, resets the coordinates and opens the font pass by hand.
    DwgSetPathResolver(c, DwgFindOnAcadPath);
    DwgSetEntityHandler(c, DrawEachText);
    DwgResetCoords();
    DwgBeginFontPass();
    EXPECT_EQ(DwgReadEntities(c, id), DWG_END);
    char* own = file->path;
    // The record now points into the local string other, so other must stay alive and unchanged
    // until the record's own pointer is put back, which happens before the context is freed.
    file->path = other.data();
    // Without this call, the font kept for the style would serve the second reading too, and its
    // stroke would go right again.
    DwgForgetStyleFonts();
    EXPECT_EQ(DwgReadEntities(c, id), DWG_END);
    DwgEndFontPass();
    file->path = own;
    std::vector<DwgSegment> segs(DwgSegmentCount(file));
    DwgCopySegments(file, segs.data(), segs.size());
    // Nothing clears the segments between the two readings, so both strokes are there: right 2
    // from folder a, then up 2 from folder b.
    ExpectStrokes(segs, {{{0, 0}, {2, 0}}, {{0, 0}, {0, 2}}});
    DwgFreeContext(&c);
    fs::remove_all(dir);
}

}  // namespace dwg_shx_test
