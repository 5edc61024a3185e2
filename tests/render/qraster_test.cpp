// The quick display's fills and clips on a bare viewport buffer, against two
// truths of the test's own: a slow reference that applies the integer fill
// rules row by row in closed form (each edge value as start + k x slope,
// reciprocals divided out, no table and no stepping), compared byte for byte
// in image and depth; and, for coverage, the exact triangle: a pixel more
// than one pixel inside it must be drawn, one more than one pixel outside
// must not.
#include "core/view_types.h"
#include "render/fixed.h"
#include "render/qraster.h"
#include "render/renderitems.h"
#include "view/view_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace qraster_test {

namespace {

// --- the reference --------------------------------------------------------

struct QRefPicture {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    std::vector<uint16_t> z;
    QRefPicture(int width, int height)
        : w(width), h(height), px((size_t)width * height, 0), z((size_t)width * height, 0xFFFF)
    {
    }
};

int64_t QRefFloorDiv(int64_t a, int64_t b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

int32_t QRefRound(int64_t v)
{
    return (int32_t)QRefFloorDiv(v + 0x8000, 65536);
}

// Slope of a difference over n rows or columns: (65536 / n) x dv, rounded.
int32_t QRefSlope(int n, int64_t dv)
{
    n = n < 0 ? -n : n;
    if (n == 0) return 0;
    return (int32_t)QRefFloorDiv((65536 / n) * dv + 0x8000, 65536);
}

void QRefSpan(QRefPicture& p, int y, int64_t x0, int64_t x1, int64_t s0, int64_t s1, int64_t z0,
              int64_t z1)
{
    const int start = QRefRound(x0), end = QRefRound(x1);
    const int n = std::abs(end - start), dir = end >= start ? 1 : -1;
    const int64_t ds = QRefSlope(n, s1 - s0), dz = QRefSlope(n, z1 - z0);
    for (int k = 0; k < n; ++k) {
        const int x = start + k * dir;
        const uint16_t d = (uint16_t)QRefRound(z0 + k * dz);
        uint16_t& stored = p.z[(size_t)y * p.w + x];
        if (stored >= d) {
            p.px[(size_t)y * p.w + x] = (uint8_t)QRefRound(s0 + k * ds);
            stored = d;
        }
    }
}

// An edge's x, shade and depth k rows below its start.
struct QRefEdgeValue {
    int64_t x, s, z;
};
QRefEdgeValue QRefEdgeAt(const QVERTEX& a, const QVERTEX& b, int k)
{
    const int dy = b.y - a.y;
    return {(int64_t)a.x * 65536 + (int64_t)k * QRefSlope(dy, (int64_t)(b.x - a.x) * 65536),
            a.shade + (int64_t)k * QRefSlope(dy, (int64_t)b.shade - a.shade),
            a.depth + (int64_t)k * QRefSlope(dy, (int64_t)b.depth - a.depth)};
}

void QRefRow(QRefPicture& p, int y, const QRefEdgeValue& a, const QRefEdgeValue& b)
{
    if (a.x <= b.x)
        QRefSpan(p, y, a.x, b.x, a.s, b.s, a.z, b.z);
    else
        QRefSpan(p, y, b.x, a.x, b.s, a.s, b.z, a.z);
}

void QRefTriangle(QRefPicture& p, const QVERTEX& a, const QVERTEX& b, const QVERTEX& c)
{
    std::vector<QVERTEX> v = {a, b, c};
    std::stable_sort(v.begin(), v.end(), [](const QVERTEX& l, const QVERTEX& r) { return l.y < r.y; });
    for (int y = v[0].y; y < v[2].y; ++y) {
        const QRefEdgeValue along = QRefEdgeAt(v[0], v[2], y - v[0].y);
        const QRefEdgeValue side =
            y < v[1].y ? QRefEdgeAt(v[0], v[1], y - v[0].y) : QRefEdgeAt(v[1], v[2], y - v[1].y);
        QRefRow(p, y, along, side);
    }
}

// A polygon whose two chains from its first top vertex are monotone in y.
void QRefPolygon(QRefPicture& p, const std::vector<QVERTEX>& v)
{
    const int n = (int)v.size();
    int top = 0, bottom = v[0].y;
    for (int i = 0; i < n; ++i) {
        if (v[i].y < v[top].y) top = i;
        bottom = std::max(bottom, v[i].y);
    }
    // The edge of each chain that holds row y (the first one that reaches
    // below it).
    auto edge_at = [&](int step, int y) {
        int from = top;
        for (int guard = 0; guard < n; ++guard) {
            const int to = (from + step + n) % n;
            if (v[to].y > y) return QRefEdgeAt(v[from], v[to], y - v[from].y);
            from = to;
        }
        return QRefEdgeAt(v[from], v[from], 0);
    };
    for (int y = v[top].y; y < bottom; ++y) QRefRow(p, y, edge_at(-1, y), edge_at(+1, y));
}

// --- the fixture ----------------------------------------------------------

QVERTEX QV(int x, int y, int shade, int depth)
{
    QVERTEX v = {};
    v.x = x, v.y = y, v.shade = shade, v.depth = depth;
    v.ex = x, v.ey = y;
    return v;
}

class QuickRaster : public viewtest::ViewportTest {
protected:
    QuickRaster() : ViewportTest(640, 480) {}
    void SetUp() override
    {
        ViewportTest::SetUp();
        ASSERT_EQ(InitReciprocalTable(), 1);
    }
    void TearDown() override
    {
        QuickShadeTarget = nullptr;
        FreeReciprocalTable();
        ViewportTest::TearDown();
    }
    VIEWPORT* Target(int w, int h)
    {
        VIEWPORT* vp = MakeViewport(w, h, viewtest::View::Top);
        memset(vp->bits, 0, (size_t)vp->imagesize);
        memset(vp->zbuffer, 0xFF, (size_t)vp->zrowbytes * vp->zheight);
        QuickShadeTarget = vp;
        return vp;
    }
    // Pixels and depths that differ from the reference.
    static int Wrong(const VIEWPORT* vp, const QRefPicture& ref, std::string* first)
    {
        int wrong = 0;
        for (int y = 0; y < vp->Height; ++y)
            for (int x = 0; x < vp->Width; ++x) {
                const uint8_t px = vp->rows[y][x];
                const uint16_t z = vp->zbuffer[(size_t)y * (vp->zrowbytes / 2) + x];
                const size_t i = (size_t)y * ref.w + x;
                if (px == ref.px[i] && z == ref.z[i]) continue;
                if (wrong++ == 0)
                    *first = "at (" + std::to_string(x) + ", " + std::to_string(y) + "): pixel " +
                             std::to_string(px) + " depth " + std::to_string(z) +
                             ", reference " + std::to_string(ref.px[i]) + " " +
                             std::to_string(ref.z[i]);
            }
        return wrong;
    }
};

uint16_t DepthAt(const VIEWPORT* vp, int x, int y)
{
    return vp->zbuffer[(size_t)y * (vp->zrowbytes / 2) + x];
}

// The fill rules on the shape of the text: rows 10 to 19, the first row's
// span columns 10 to 19, the end pixel and row C.y left out; a triangle of
// height 0 draws nothing.
TEST_F(QuickRaster, TheRightTriangleFillsItsRowsAndColumns)
{
    VIEWPORT* vp = Target(40, 30);
    const QVERTEX a = QV(10, 10, 20 << 16, 100 << 16), b = QV(20, 10, 20 << 16, 100 << 16),
                  c = QV(10, 20, 20 << 16, 100 << 16);
    FillShadedTriangle(&a, &b, &c);
    for (int y = 0; y < vp->Height; ++y)
        for (int x = 0; x < vp->Width; ++x) {
            const bool in = y >= 10 && y <= 19 && x >= 10 && x <= 29 - y;
            ASSERT_EQ(vp->rows[y][x], in ? 20 : 0) << x << ", " << y;
            ASSERT_EQ(DepthAt(vp, x, y), in ? 100 : 0xFFFF) << x << ", " << y;
        }
    const QVERTEX f0 = QV(5, 7, 30 << 16, 0), f1 = QV(30, 7, 30 << 16, 0),
                  f2 = QV(12, 7, 30 << 16, 0);
    FillShadedTriangle(&f0, &f1, &f2);
    FillShadedTriangle(&f2, &f0, &f1);
    for (int x = 0; x < vp->Width; ++x) EXPECT_EQ(vp->rows[7][x], 0) << x;
}

// Equal depths pass the test: the later of two coplanar fills wins, a
// nearer one is not overdrawn by a farther one.
TEST_F(QuickRaster, EqualDepthsDrawOverFartherOnesDoNot)
{
    VIEWPORT* vp = Target(40, 30);
    const QVERTEX a = QV(2, 2, 15 << 16, 500 << 16), b = QV(30, 3, 15 << 16, 500 << 16),
                  c = QV(8, 25, 15 << 16, 500 << 16);
    FillShadedTriangle(&a, &b, &c);
    QVERTEX a2 = a, b2 = b, c2 = c;
    a2.shade = b2.shade = c2.shade = 40 << 16;
    FillShadedTriangle(&a2, &b2, &c2);
    EXPECT_EQ(vp->rows[10][10], 40);
    QVERTEX a3 = a, b3 = b, c3 = c;
    a3.shade = b3.shade = c3.shade = 60 << 16;
    a3.depth = b3.depth = c3.depth = 501 << 16;
    FillShadedTriangle(&a3, &b3, &c3);
    EXPECT_EQ(vp->rows[10][10], 40);
    EXPECT_EQ(DepthAt(vp, 10, 10), 500);
}

// Small triangles of every orientation, shade and depth, overlapping, drawn
// in turn by the fill and by the reference: the same bytes.
TEST_F(QuickRaster, SmallTrianglesEqualTheReference)
{
    const int W = 97, H = 71;
    VIEWPORT* vp = Target(W, H);
    QRefPicture ref(W, H);
    std::mt19937 rng(113);
    std::uniform_int_distribution<int> px(0, W - 1), py(0, H - 1), off(-24, 24),
        shade(10 << 16, (73 << 16) + 0xFFFF), depth(0, 32767 << 16);
    for (int t = 0; t < 3000; ++t) {
        QVERTEX v[3];
        const int cx = px(rng), cy = py(rng);
        for (QVERTEX& q : v)
            q = QV(std::clamp(cx + off(rng), 0, W - 1), std::clamp(cy + off(rng), 0, H - 1),
                   shade(rng), depth(rng));
        FillShadedTriangle(&v[0], &v[1], &v[2]);
        QRefTriangle(ref, v[0], v[1], v[2]);
    }
    std::string first;
    EXPECT_EQ(Wrong(vp, ref, &first), 0) << first;
}

// Polygons: convex ones of 3 to 8 vertices on ellipses, and the polygons the
// border clip makes of triangles reaching out of the buffer.
TEST_F(QuickRaster, PolygonsAndClippedTrianglesEqualTheReference)
{
    const int W = 120, H = 90;
    VIEWPORT* vp = Target(W, H);
    QRefPicture ref(W, H);
    std::mt19937 rng(1131);
    std::uniform_real_distribution<double> u(0, 1);
    std::uniform_int_distribution<int> shade(10 << 16, 73 << 16), depth(0, 32767 << 16);
    int clipped = 0;
    for (int t = 0; t < 800; ++t) {
        std::vector<QVERTEX> poly;
        if (t % 2 == 0) {
            const int n = 3 + (t / 2) % 6;
            std::vector<double> angles;
            for (int i = 0; i < n; ++i) angles.push_back(2 * M_PI * u(rng));
            std::sort(angles.begin(), angles.end());
            const double cx = 10 + (W - 20) * u(rng), cy = 10 + (H - 20) * u(rng);
            const double rx = 2 + 30 * u(rng), ry = 2 + 30 * u(rng);
            for (double a : angles)
                poly.push_back(QV(std::clamp((int)std::lround(cx + rx * cos(a)), 0, W - 1),
                                  std::clamp((int)std::lround(cy + ry * sin(a)), 0, H - 1),
                                  shade(rng), depth(rng)));
        } else {
            QVERTEX tri[3];
            for (QVERTEX& q : tri) {
                q = QV(0, 0, shade(rng), depth(rng));
                q.ex = -60 + (W + 120) * u(rng);
                q.ey = -60 + (H + 120) * u(rng);
                q.x = RoundToInt(q.ex);
                q.y = RoundToInt(q.ey);
                q.outcode = ScreenOutcode(q.ex, q.ey, W, H);
            }
            QVERTEX out[3 + 4];
            int m = -1;
            ASSERT_EQ(SutherlandHodgmanClip(tri, 3, out, &m), 1);
            ASSERT_LE(m, 7);
            for (int i = 0; i < m; ++i) {
                ASSERT_EQ(out[i].outcode, 0);
                ASSERT_TRUE(out[i].x >= 0 && out[i].x < W && out[i].y >= 0 && out[i].y < H);
            }
            clipped += m > 3;
            poly.assign(out, out + m);
        }
        if (poly.size() < 3) continue;
        FillShadedPolygon(poly.data(), (int)poly.size());
        QRefPolygon(ref, poly);
    }
    EXPECT_GT(clipped, 50);
    std::string first;
    EXPECT_EQ(Wrong(vp, ref, &first), 0) << first;
}

// Signed distance of (x, y) inside a triangle's exact corners (positive
// inside, the least over its three sides).
double InsideBy(const double (*t)[2], double x, double y)
{
    const double area = (t[1][0] - t[0][0]) * (t[2][1] - t[0][1]) -
                        (t[2][0] - t[0][0]) * (t[1][1] - t[0][1]);
    const double sign = area >= 0 ? 1 : -1;
    double least = 1e300;
    for (int k = 0; k < 3; ++k) {
        const double* a = t[k];
        const double* b = t[(k + 1) % 3];
        const double ex = b[0] - a[0], ey = b[1] - a[1];
        const double len = std::hypot(ex, ey);
        if (len == 0) return -1e300;
        least = std::min(least, sign * (ex * (y - a[1]) - ey * (x - a[0])) / len);
    }
    return least;
}

// A triangle 3000 pixels wide on a 4096-pixel buffer (spans and edges beyond
// the reciprocal table) and a triangle reaching far outside a small buffer
// (clipped on all four sides): every pixel more than one pixel inside the
// visible part is drawn, none more than one pixel outside; the wide one
// also equals the reference.  (The visible part ends at the last column and
// row, which the fill rules leave out.)
TEST_F(QuickRaster, CoverageOfWideAndClippedTriangles)
{
    struct Case {
        const char* name;
        int w, h;
        double t[3][2];
    } cases[] = {
        {"3000 pixels wide", 4096, 48, {{40.2, 1.7}, {3040.6, 20.1}, {700.3, 46.4}}},
        {"over every side", 64, 48, {{-200.5, -10.3}, {300.2, 20.7}, {20.4, 400.9}}},
        {"long and flat", 4096, 48, {{3.1, 0.4}, {4090.2, 40.6}, {2500.7, 46.2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VIEWPORT* vp = Target(c.w, c.h);
        QRefPicture ref(c.w, c.h);
        QVERTEX v[3];
        for (int k = 0; k < 3; ++k) {
            v[k] = QV(0, 0, (20 + 10 * k) << 16, (1000 + 5000 * k) << 16);
            v[k].ex = c.t[k][0], v[k].ey = c.t[k][1];
            v[k].x = RoundToInt(v[k].ex), v[k].y = RoundToInt(v[k].ey);
            v[k].outcode = ScreenOutcode(v[k].ex, v[k].ey, c.w, c.h);
        }
        if (!v[0].outcode && !v[1].outcode && !v[2].outcode) {
            FillShadedTriangle(&v[0], &v[1], &v[2]);
            QRefTriangle(ref, v[0], v[1], v[2]);
            std::string first;
            EXPECT_EQ(Wrong(vp, ref, &first), 0) << first;
        } else {
            ClipShadedTriangle(&v[0], &v[1], &v[2], 0, 0, 1);
        }
        int wrong = 0, inside = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                // The visible part: the triangle within the clip's borders,
                // columns 0 to w - 1 and rows 0 to h - 1.
                const double d = std::min({InsideBy(c.t, x, y), (double)x, (double)(c.w - 1 - x),
                                           (double)y, (double)(c.h - 1 - y)});
                const bool drawn = DepthAt(vp, x, y) != 0xFFFF;
                inside += d > 1;
                if ((d > 1 && !drawn) || (d < -1 && drawn)) ++wrong;
            }
        EXPECT_GT(inside, 100);
        EXPECT_EQ(wrong, 0) << "wrong pixels";
        FreeViewport(vp);
    }
}

// The border clip: a polygon wholly inside comes back as it was; one wholly
// beyond a side leaves nothing (result 1); more vertices than its room is a
// failure; a crossing takes shade and depth at its place on the edge.
TEST_F(QuickRaster, BorderClipCases)
{
    Target(50, 40);
    QVERTEX in[3] = {QV(1, 1, 10 << 16, 0), QV(48, 2, 20 << 16, 0), QV(3, 38, 30 << 16, 0)};
    QVERTEX out[16];
    int m = -1;
    ASSERT_EQ(SutherlandHodgmanClip(in, 3, out, &m), 1);
    ASSERT_EQ(m, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(memcmp(&out[i], &in[i], sizeof in[i]), 0) << i;

    QVERTEX left[3] = {QV(-5, 1, 0, 0), QV(-9, 20, 0, 0), QV(-2, 30, 0, 0)};
    for (QVERTEX& q : left) q.outcode = ScreenOutcode(q.ex, q.ey, 50, 40);
    EXPECT_EQ(SutherlandHodgmanClip(left, 3, out, &m), 1);
    EXPECT_EQ(m, 0);

    QVERTEX many[kMaxClipInput + 1];
    for (int i = 0; i <= kMaxClipInput; ++i) many[i] = QV(i, i, 0, 0);
    EXPECT_EQ(SutherlandHodgmanClip(many, kMaxClipInput + 1, out, &m), 0);

    // A polygon bent back and forth across both sides (no clip of a
    // triangle makes one) outgrows its room of n + 4 at the right side: a
    // failure with the vertices that fit, nothing written beyond them.
    QVERTEX zigzag[8];
    for (int i = 0; i < 8; ++i) {
        zigzag[i] = QV(i % 2 ? 60 : -10, 2 + 4 * i, 0, 0);
        zigzag[i].outcode = ScreenOutcode(zigzag[i].ex, zigzag[i].ey, 50, 40);
    }
    QVERTEX room[8 + 4 + 1], untouched;
    memset(&room[8 + 4], 0x5A, sizeof untouched);
    memset(&untouched, 0x5A, sizeof untouched);
    EXPECT_EQ(SutherlandHodgmanClip(zigzag, 8, room, &m), 0);
    EXPECT_EQ(m, 8 + 4);
    EXPECT_EQ(memcmp(&room[8 + 4], &untouched, sizeof untouched), 0);

    // From x = -10 (shade 10, depth 100) to x = 30 (shade 50, depth 500)
    // along row 5: the crossing of column 0 lies a quarter of the way.
    QVERTEX edge[3] = {QV(-10, 5, 10 << 16, 100 << 16), QV(30, 5, 50 << 16, 500 << 16),
                       QV(30, 20, 50 << 16, 500 << 16)};
    for (QVERTEX& q : edge) q.outcode = ScreenOutcode(q.ex, q.ey, 50, 40);
    ASSERT_EQ(SutherlandHodgmanClip(edge, 3, out, &m), 1);
    bool found = false;
    for (int i = 0; i < m; ++i)
        if (out[i].x == 0 && out[i].y == 5) {
            found = true;
            EXPECT_EQ(out[i].shade, 20 << 16);
            EXPECT_EQ(out[i].depth, 200 << 16);
            EXPECT_DOUBLE_EQ(out[i].ex, 0.0);
        }
    EXPECT_TRUE(found);
}

}  // namespace

}  // namespace qraster_test
