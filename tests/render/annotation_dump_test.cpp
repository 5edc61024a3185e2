// Annotations in the real program, run headless with a script: a dot, an
// arrow, and an arrowhead at a line's end are drawn in the Top viewport
// (grid, axes and icon off), and the viewport is read back through the
// @dump PNG.  The pixels are held against the closed forms, the world
// points projected by the parallel top view's own formula from the view
// numbers ViewInfo prints: the disc round and centred on its point, the
// shaft along its segment, each head a triangle 10 pixels long and 5 wide
// with its tip at the arrow's end, and nothing anywhere else.
#include "bront_test_paths.h"
#include "platform/imaging.h"
#include "render/dib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace annotation_dump_test {

namespace fs = std::filesystem;

namespace {

// A folder of its own holding a copy of the program; removed with it.
class RunFolder {
public:
    RunFolder()
    {
        std::string tmpl = (fs::temp_directory_path() / "bront-annotate-XXXXXX").string();
        if (mkdtemp(tmpl.data())) folder_ = tmpl;
        std::error_code ec;
        fs::create_hard_link(BRONT_EXE, folder_ + "/bront", ec);
        if (ec) fs::copy_file(BRONT_EXE, folder_ + "/bront", ec);
    }
    ~RunFolder()
    {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    std::string Path(const char* name) const { return folder_ + "/" + name; }
    // Runs the program on the script; the standard output.
    std::string Run(const std::string& script) const
    {
        const std::string in = Path("script.txt");
        FILE* f = fopen(in.c_str(), "w");
        if (!f) return "";
        fputs(script.c_str(), f);
        fclose(f);
        const std::string cmd = folder_ + "/bront --headless --screen 640x480 < " + in + " 2>" +
                                Path("err.txt");
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) return "";
        std::string out;
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
        return out;
    }

private:
    std::string folder_;
};

// A dumped picture; pixels addressed as on the screen, y down.
struct Picture {
    DIB* dib = nullptr;
    explicit Picture(const std::string& path)
    {
        size_t n = 0;
        dib = (DIB*)ImagingLoadFile(path.c_str(), &n);
    }
    ~Picture() { free(dib); }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    int W() const { return DIBWidth(dib); }
    int H() const { return DIBHeight(dib); }
    int At(int x, int y) const
    {
        int r = 0, g = 0, b = 0;
        GetDIBPixel(dib, x, H() - 1 - y, &r, &g, &b);
        return r << 16 | g << 8 | b;
    }
};

// Where the client picture lies on the screen picture: the one place
// where every pixel agrees.
bool FindOnScreen(const Picture& screen, const Picture& client, int* ox, int* oy)
{
    int found = 0;
    for (int y = 0; y + client.H() <= screen.H(); ++y)
        for (int x = 0; x + client.W() <= screen.W(); ++x) {
            bool same = true;
            for (int j = 0; j < client.H() && same; ++j)
                for (int i = 0; i < client.W() && same; ++i)
                    same = screen.At(x + i, y + j) == client.At(i, j);
            if (same) {
                *ox = x, *oy = y;
                ++found;
            }
        }
    return found == 1;
}

// The number after `label` in the text, NaN when it is not there.
double NumberAfter(const std::string& text, const std::string& label)
{
    const size_t at = text.find(label);
    if (at == std::string::npos) return std::nan("");
    return std::strtod(text.c_str() + at + label.size(), nullptr);
}

struct Pt {
    double x, y;
};
Pt Sub(Pt a, Pt b)
{
    return {a.x - b.x, a.y - b.y};
}
double Cross(Pt a, Pt b)
{
    return a.x * b.y - a.y * b.x;
}
double Dot(Pt a, Pt b)
{
    return a.x * b.x + a.y * b.y;
}

// Distance from p to the segment a-b.
double SegmentDistance(Pt p, Pt a, Pt b)
{
    const Pt d = Sub(b, a);
    const double len2 = Dot(d, d);
    double t = len2 > 0 ? Dot(Sub(p, a), d) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - a.x - t * d.x, p.y - a.y - t * d.y);
}

// An arrow's head by the drawing's closed form: tip at the end T, the base
// `size` back towards the start P and size / 4 either side.
struct Head {
    Pt c[3];
    Head(Pt P, Pt T, double size)
    {
        Pt e = Sub(P, T);
        const double len = std::hypot(e.x, e.y);
        e = {e.x / len, e.y / len};
        const Pt n = {-e.y, e.x};
        c[0] = T;
        c[1] = {T.x + size * e.x + size / 4 * n.x, T.y + size * e.y + size / 4 * n.y};
        c[2] = {T.x + size * e.x - size / 4 * n.x, T.y + size * e.y - size / 4 * n.y};
    }
    // Signed distance inside (positive) from the nearest edge.
    double Inside(Pt p) const
    {
        const double orient = Cross(Sub(c[1], c[0]), Sub(c[2], c[0])) > 0 ? 1 : -1;
        double d = 1e300;
        for (int k = 0; k < 3; ++k) {
            const Pt a = c[k], b = c[(k + 1) % 3], e = Sub(b, a);
            d = std::min(d, orient * Cross(e, Sub(p, a)) / std::hypot(e.x, e.y));
        }
        return d;
    }
    double Distance(Pt p) const
    {
        if (Inside(p) >= 0) return 0;
        return std::min({SegmentDistance(p, c[0], c[1]), SegmentDistance(p, c[1], c[2]),
                         SegmentDistance(p, c[2], c[0])});
    }
};

TEST(HeadlessProgram, AnnotationsShowWhereTheirClosedFormsPutThem)
{
    RunFolder run;
    // Where the Top viewport's client lies on the screen, for the click.
    // The first run: where the Top viewport's client lies on the screen
    // (for the click), and the view numbers (Top made active, its grid,
    // axes and icon off).  The second: a dot "A", an arrow from (-1, -1)
    // to (3, 2), a line from (-7, -4) to (-2, -4) and an arrowhead at its
    // end, picked by a click at (-2.5, -4) whose pixel the same view
    // numbers give.
    const std::string info = run.Run("@dump screen " + run.Path("screen.png") + "\n@dump client:Top " +
                                     run.Path("top0.png") + "\nNextViewport\nShowGrid\nViewInfo\n");
    int ox = 0, oy = 0;
    {
        Picture screen(run.Path("screen.png")), top(run.Path("top0.png"));
        ASSERT_TRUE(screen.dib && top.dib);
        ASSERT_TRUE(FindOnScreen(screen, top, &ox, &oy));
    }
    ASSERT_NE(info.find("Projection method = PARALLEL"), std::string::npos) << info;
    ASSERT_NE(info.find("Angle1=0.00 Angle2=0.00 Angle3=0.00"), std::string::npos) << info;
    const double vps = NumberAfter(info, "Viewplane size = "), ws = NumberAfter(info, "window size = "),
                 xoff = NumberAfter(info, "xoff = "), yoff = NumberAfter(info, "yoff = "),
                 tx = NumberAfter(info, "target  x "),
                 ty = NumberAfter(info.substr(std::min(info.find("target  x "), info.size())), " y "),
                 width = NumberAfter(info, "Width = "), height = NumberAfter(info, "Height = ");
    for (double v : {vps, ws, xoff, yoff, tx, ty, width, height}) ASSERT_TRUE(std::isfinite(v)) << info;
    // A parallel top view: x to the right, y up about the target, window
    // rows counted down.
    const double scale = ws / vps;
    auto pixel = [&](double X, double Y) { return Pt{xoff + scale * (X - tx), yoff - scale * (Y - ty)}; };
    auto round_px = [](double v) { return (int)std::floor(v + 0.5); };
    const Pt pick = pixel(-2.5, -4);
    char click[64];
    snprintf(click, sizeof click, "@click %d %d\n", ox + round_px(pick.x), oy + round_px(pick.y));
    const std::string out =
        run.Run("NextViewport\nShowGrid\nAnnotateDot\nA\n-4.5,3.5,0\nAnnotateArrow\n-1,-1,0\n3,2,0\n"
                "Line\n-7,-4,0\n-2,-4,0\nAnnotateArrowhead\n" +
                std::string(click) + "@dump client:Top " + run.Path("top.png") + "\n");
    EXPECT_NE(out.find("Choose a curve to add an arrowhead to."), std::string::npos) << out;
    Picture top(run.Path("top.png"));
    ASSERT_NE(top.dib, nullptr) << out;
    ASSERT_EQ(top.W(), (int)width);
    ASSERT_EQ(top.H(), (int)height);
    ASSERT_GT(scale, 8.0) << "too far out to tell the shapes apart";

    // The background: the colour of most pixels.
    std::map<int, int> counts;
    for (int y = 0; y < top.H(); ++y)
        for (int x = 0; x < top.W(); ++x) ++counts[top.At(x, y)];
    int bg = 0, most = 0;
    for (const auto& [c, n] : counts)
        if (n > most) bg = c, most = n;
    auto drawn = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < top.W() && y < top.H() && top.At(x, y) != bg;
    };

    // The dot: a disc centred on the point's pixel, round, at least 5
    // across (two either side of the centre), black with the white letter.
    const Pt dot = pixel(-4.5, 3.5);
    const int cx = round_px(dot.x), cy = round_px(dot.y);
    int l = cx, r = cx, t = cy, b = cy, black = 0, white = 0;
    for (int y = cy - 25; y <= cy + 25; ++y)
        for (int x = cx - 25; x <= cx + 25; ++x)
            if (drawn(x, y)) {
                l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
                black += top.At(x, y) == 0;
                white += top.At(x, y) == 0xFFFFFF;
            }
    EXPECT_EQ(l + r, 2 * cx) << "disc columns " << l << ".." << r << " about " << cx;
    EXPECT_EQ(t + b, 2 * cy) << "disc rows " << t << ".." << b << " about " << cy;
    EXPECT_EQ(r - l, b - t) << "not round";
    EXPECT_GE(r - l, 4);
    EXPECT_LT(r - l, 40);
    EXPECT_GT(black, white);
    EXPECT_GT(white, 0) << "no letter";
    const double radius = (r - l) / 2.0;
    int disc_holes = 0;
    for (int y = t; y <= b; ++y)
        for (int x = l; x <= r; ++x)
            if (std::hypot(x - cx, y - cy) <= radius - 1) disc_holes += !drawn(x, y);
    EXPECT_EQ(disc_holes, 0) << "the disc is not filled";

    // The arrow: the shaft along its segment, one drawn pixel within a
    // pixel of the segment in every column; the head at the far end.
    const Pt P = pixel(-1, -1), T = pixel(3, 2);
    const Head head(P, T, 10);
    int shaft_gaps = 0;
    for (int x = (int)std::ceil(P.x); x <= (int)std::floor(T.x); ++x) {
        const double y = P.y + (T.y - P.y) * (x - P.x) / (T.x - P.x);
        bool any = false;
        for (int yy = (int)std::floor(y - 1); yy <= (int)std::ceil(y + 1); ++yy)
            any |= drawn(x, yy) && std::fabs(yy - y) <= 1.0;
        shaft_gaps += !any;
    }
    EXPECT_EQ(shaft_gaps, 0);

    // Filled: every pixel a pixel inside the head's triangle is drawn.
    int head_inner = 0, head_holes = 0;
    for (int y = round_px(T.y) - 15; y <= round_px(T.y) + 15; ++y)
        for (int x = round_px(T.x) - 15; x <= round_px(T.x) + 15; ++x)
            if (head.Inside({(double)x, (double)y}) >= 1.0) {
                ++head_inner;
                head_holes += !drawn(x, y);
            }
    EXPECT_GE(head_inner, 3);
    EXPECT_EQ(head_holes, 0);

    // The line and its arrowhead: the tip at the line's end, the base 10
    // pixels back along the line.  The line is one pixel wide, so the rows
    // either side of it, 6 to 9 pixels back from the tip (where the head
    // is more than 1 pixel wide each way), show the head alone.
    const Pt L0 = pixel(-7, -4), L1 = pixel(-2, -4);
    const Head tip(L0, L1, 10);
    const int ex = round_px(L1.x), ey = round_px(L1.y);
    int beside = 0;
    for (int k = 6; k <= 9; ++k) beside += drawn(ex - k, ey - 1) + drawn(ex - k, ey + 1);
    EXPECT_EQ(beside, 8) << "no head at the line's end";
    EXPECT_FALSE(drawn(ex + 2, ey)) << "the head runs past the end";

    // Nothing anywhere else: every drawn pixel lies within the disc, a
    // pixel and a half of a segment or a head.
    int stray = 0;
    for (int y = 0; y < top.H(); ++y)
        for (int x = 0; x < top.W(); ++x) {
            if (!drawn(x, y)) continue;
            const Pt p = {(double)x, (double)y};
            const bool placed = std::hypot(x - cx, y - cy) <= radius + 1 ||
                                SegmentDistance(p, P, T) <= 1.0 || SegmentDistance(p, L0, L1) <= 1.0 ||
                                head.Distance(p) <= 1.5 || tip.Distance(p) <= 1.5;
            if (!placed && ++stray <= 10) ADD_FAILURE() << "a drawn pixel at " << x << ", " << y;
        }
    EXPECT_EQ(stray, 0);
}

}  // namespace

}  // namespace annotation_dump_test
