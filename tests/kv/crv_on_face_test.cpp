// Curves on faces offset along the face and extended along it to the
// boundary.  Every answer is checked against closed forms: offsets on a
// plane (lines and arcs at the exact distance), on a cylinder (a circle
// moved along the axis, a ruling turned by the chord angle) and on a
// sphere (a latitude circle moved along the meridians); extensions ending
// on the boundary edge, still on the surface.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_crv_ext.h"
#include "kv/construct/curve/kv_crv_on_face.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/topology/kv_pt_class.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"

namespace crv_on_face_test {

namespace {

constexpr double kPi = std::numbers::pi;

struct P3 {
    double x, y, z;
};

void del_ob(KV_OB* o)
{
    if (o) kv_delete(&o);
}

template <class T>
void del_p(T* p)
{
    del_ob(static_cast<KV_OB*>(p));
}

std::vector<double> dom(KV_OB* c)
{
    double d[2] = {0, 0};
    kv_domain(c, d);
    return {d[0], d[1]};
}

P3 at(KV_OB* c, double t)
{
    double p[3] = {0, 0, 0};
    kv_eval1_0(t, c, p);
    return {p[0], p[1], p[2]};
}

double dist(P3 a, P3 b)
{
    return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
}

// Samples of a curve: n + 1 points over its domain, member by member so
// that a curve of separate pieces gives only points on them.
std::vector<P3> samples(KV_CURVE* c, int n = 40)
{
    std::vector<P3> out;
    KV_SPLINE* bs = c->bs0;
    for (int k = 0; bs && k < c->nbs; ++k, bs = bs->next) {
        const auto d = dom(bs);
        for (int i = 0; i <= n; ++i) out.push_back(at(bs, d[0] + (d[1] - d[0]) * i / n));
    }
    return out;
}

// The distance from p to the surface by the test's own foot: a dense grid
// of the surface's domain, then Newton-free refinement by halving steps.
double dist_to_srf(KV_SURFACE* s, P3 p)
{
    double du[2], uv[2] = {0, 0};
    double d4[4];
    kv_domain(s, d4);
    // Surface domains come as u0, v0, u1, v1.
    du[0] = d4[0];
    du[1] = d4[2];
    const double v0 = d4[1], v1 = d4[3];
    double best = 1e300;
    const int n = 60;
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) {
            const double u = du[0] + (du[1] - du[0]) * i / n, v = v0 + (v1 - v0) * j / n;
            double q[3];
            kv_eval2_0(u, v, s, q);
            const double d = dist(p, {q[0], q[1], q[2]});
            if (d < best) {
                best = d;
                uv[0] = u;
                uv[1] = v;
            }
        }
    double hu = (du[1] - du[0]) / n, hv = (v1 - v0) / n;
    for (int it = 0; it < 60; ++it) {
        bool moved = false;
        for (int a = -1; a <= 1; ++a)
            for (int b = -1; b <= 1; ++b) {
                const double u = std::fmin(std::fmax(uv[0] + a * hu, du[0]), du[1]);
                const double v = std::fmin(std::fmax(uv[1] + b * hv, v0), v1);
                double q[3];
                kv_eval2_0(u, v, s, q);
                const double d = dist(p, {q[0], q[1], q[2]});
                if (d < best) {
                    best = d;
                    uv[0] = u;
                    uv[1] = v;
                    moved = true;
                }
            }
        if (!moved) {
            hu /= 2;
            hv /= 2;
        }
    }
    return best;
}

// A face on the plane z = 0 over [0, w] x [0, h], bounded by its natural
// loop or, when given, by the polygon outer (and holes).
KV_FACE* plane_face(double w, double h, const std::vector<double>& outer = {},
                    const std::vector<std::vector<double>>& holes = {}, int flip = 0)
{
    KV_FACE* f = nullptr;
    if (outer.empty()) {
        f = kvtest::natural_face(kvtest::plane_srf(0, w, 0, h), 1);
    } else {
        f = kv_bld_face(nullptr, nullptr, nullptr, kvtest::plane_srf(0, w, 0, h), flip, 0, nullptr);
        kvtest::polygon_bnd(outer, 0, f);
    }
    for (const auto& hole : holes) kvtest::polygon_bnd(hole, 1, f);
    f->flipnorm = flip;
    kv_update_box(f);
    return f;
}

// A straight curve on the plane z = 0 with its p-curve, both over [t0, t1].
struct OnFace {
    KV_CURVE* G = nullptr;
    KV_CURVE* g = nullptr;
    ~OnFace()
    {
        del_p(G);
        del_p(g);
    }
};

void plane_line(OnFace* c, double x0, double y0, double x1, double y1, double t0 = 0, double t1 = 1)
{
    const double a3[3] = {x0, y0, 0}, b3[3] = {x1, y1, 0}, a2[2] = {x0, y0}, b2[2] = {x1, y1};
    c->G = kv_crv_line_t(t0, t1, a3, b3, 3);
    c->g = kv_crv_line_t(t0, t1, a2, b2, 2);
}

// An iso-curve of a surface as the pair: the 2-D line (c, t) (dir 1) or
// (t, c) (dir 2) over [t0, t1] and the surface's iso-curve there.
void iso_pair(OnFace* c, KV_SURFACE* s, int dir, double k, double t0, double t1)
{
    const double a[2] = {dir == 1 ? k : t0, dir == 1 ? t0 : k};
    const double b[2] = {dir == 1 ? k : t1, dir == 1 ? t1 : k};
    c->g = kv_crv_line_t(t0, t1, a, b, 2);
    KV_OB* iso = kv_iso_crv(s, k, dir);
    ASSERT_NE(iso, nullptr);
    KV_OB* cut = kv_pob1_sub(iso, t0, t1);
    del_ob(iso);
    ASSERT_NE(cut, nullptr);
    c->G = cut->rec == KV_CURVE_ID ? (KV_CURVE*)cut : kv_crv_from_bs((KV_SPLINE*)cut);
    // The pair agrees: G(t) = S(g(t)).
    for (int i = 0; i <= 8; ++i) {
        const double t = t0 + (t1 - t0) * i / 8;
        double uv[2], q[3];
        kv_eval1_0(t, c->g, uv);
        kv_eval2_0(uv[0], uv[1], s, q);
        ASSERT_LT(dist(at(c->G, t), {q[0], q[1], q[2]}), 1e-9);
    }
}

}  // namespace

TEST(CrvSideOnFace, LeftAndRightAsSeenFromTheFaceNormal)
{
    struct Case {
        const char* name;
        int flip;
        P3 p;
        int side;
        double d;
    } const cases[] = {
        {"left", 0, {2, 5, 0}, 0, 3},
        {"right", 0, {2, 1, 0}, 1, 1},
        {"left flipped", 1, {2, 5, 0}, 1, 3},
        {"right flipped", 1, {2, 1, 0}, 0, 1},
        {"beyond the end", 0, {7, 3, 0}, 0, std::hypot(1, 1)},
        {"above", 0, {3, 2.5, 4}, 0, std::hypot(0.5, 4)},
    };
    OnFace c;
    plane_line(&c, 1, 2, 6, 2);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        KV_FACE* f = plane_face(8, 8, {}, {}, k.flip);
        const double P[3] = {k.p.x, k.p.y, k.p.z};
        double d = -1;
        EXPECT_EQ(kv_crv_side_on_face(f, c.G, c.g, P, &d), k.side);
        EXPECT_NEAR(d, k.d, 1e-9);
        del_p(f);
    }
    KV_FACE* f = plane_face(8, 8);
    const double P[3] = {2, 5, 0};
    EXPECT_EQ(kv_crv_side_on_face(f, c.G, nullptr, P, nullptr), 2);
    EXPECT_EQ(kv_crv_side_on_face(f, nullptr, c.g, P, nullptr), 2);
    EXPECT_EQ(kv_crv_side_on_face(f, c.G, c.g, nullptr, nullptr), 2);
    del_p(f);
}

TEST(BsKnotsFromCrv, SpansMappedOntoTheFirstCoordinate)
{
    // X a cubic on [0, 2] with a knot at 1; Y(t) = (t^2 + 1, 7) as an exact
    // quadratic: the knots 0, 1, 2 become 1, 2, 5, each span mapped
    // linearly, and X keeps its points.
    auto cubic = [] {
        return kvtest::make_spline(3, 3, {0, 0, 0, 1, 2, 2, 2},
                                   {0, 0, 0, 1, 2, 0, 2, 2, 1, 3, 0, 1, 4, 1, 0});
    };
    KV_SPLINE* X = cubic();
    KV_SPLINE* ref = cubic();
    KV_CURVE* Y = kv_crv_from_bs(kvtest::make_spline(2, 2, {0, 0, 2, 2}, {1, 7, 1, 7, 5, 7}));
    ASSERT_EQ(kv_bs_knots_from_crv(X, Y), 0);
    const auto d = dom(X);
    EXPECT_DOUBLE_EQ(d[0], 1);
    EXPECT_DOUBLE_EQ(d[1], 5);
    struct Row {
        double old_t, new_t;
    } const rows[] = {{0, 1}, {0.3, 1.3}, {1, 2}, {1.5, 3.5}, {1.9, 4.7}, {2, 5}};
    for (const Row& r : rows) EXPECT_LT(dist(at(X, r.new_t), at(ref, r.old_t)), 1e-12) << r.old_t;
    del_p(Y);
    // Y running back over part of the domain: refused, X as it was.
    Y = kv_crv_from_bs(kvtest::make_spline(2, 2, {0, 0, 2, 2}, {1, 0, -1, 0, 1, 0}));
    del_p(X);
    X = cubic();
    EXPECT_EQ(kv_bs_knots_from_crv(X, Y), 1);
    const auto e = dom(X);
    EXPECT_DOUBLE_EQ(e[0], 0);
    EXPECT_DOUBLE_EQ(e[1], 2);
    for (double t : {0.0, 0.4, 1.0, 1.7, 2.0}) EXPECT_LT(dist(at(X, t), at(ref, t)), 1e-12) << t;
    EXPECT_EQ(kv_bs_knots_from_crv(X, nullptr), 1);
    EXPECT_EQ(kv_bs_knots_from_crv(nullptr, Y), 1);
    del_p(Y);
    del_p(X);
    del_p(ref);
}

namespace {

// Checks an offset result sample by sample: on the surface (the test's
// own foot), at distance r from the base curve (its own nearest point by
// dense sampling), and where the closed form puts it.
struct Want {
    std::function<bool(P3)> on_form;  // the closed form's locus
    P3 first, last;                   // expected ends (NaN x: not checked)
};

double dist_to_crv(KV_CURVE* c, P3 p)
{
    const auto d = dom(c);
    double best = 1e300, tb = d[0];
    const int n = 400;
    for (int i = 0; i <= n; ++i) {
        const double t = d[0] + (d[1] - d[0]) * i / n;
        const double x = dist(at(c, t), p);
        if (x < best) {
            best = x;
            tb = t;
        }
    }
    double h = (d[1] - d[0]) / n;
    for (int it = 0; it < 60; ++it) {
        const double a = std::fmax(tb - h, d[0]), b = std::fmin(tb + h, d[1]);
        const double xa = dist(at(c, a), p), xb = dist(at(c, b), p);
        if (xa < best) {
            best = xa;
            tb = a;
        } else if (xb < best) {
            best = xb;
            tb = b;
        } else {
            h /= 2;
        }
    }
    return best;
}

void check_offset(KV_CURVE* res, KV_FACE* f, KV_CURVE* G, double r, const Want& w, bool interior)
{
    ASSERT_NE(res, nullptr);
    int bad_form = 0, bad_r = 0, bad_srf = 0;
    for (P3 p : samples(res, 20)) {
        if (!w.on_form(p)) ++bad_form;
        if (interior && std::fabs(dist_to_crv(G, p) - r) > 1e-5) ++bad_r;
        if (dist_to_srf(f->srf, p) > 1e-6) ++bad_srf;
    }
    EXPECT_EQ(bad_form, 0);
    EXPECT_EQ(bad_r, 0);
    EXPECT_EQ(bad_srf, 0);
    // The ends of the first and the last piece (a curve of separate pieces
    // evaluates member by member).
    KV_SPLINE* first = res->bs0;
    KV_SPLINE* last = res->bs0->prev;
    if (!std::isnan(w.first.x)) {
        EXPECT_LT(dist(at(first, dom(first)[0]), w.first), 1e-5);
        EXPECT_LT(dist(at(last, dom(last)[1]), w.last), 1e-5);
    }
}

const P3 kNoEnd = {NAN, 0, 0};

}  // namespace

TEST(CrvOffsetOnFace, PlaneLinesAndArcsAtTheExactDistance)
{
    // A line along +x at y = 2 from x = 1 to 6 on the plane z = 0, normal
    // up: side 0 lies at y = 2 + r, side 1 at y = 2 - r; a flipped face
    // swaps them.  A trimmed outer loop [2, 5] x [0, 8] clips the offset
    // at its edges; a hole [3, 4] x [2.3, 2.7] cuts it in two, kept in
    // order.  Mode 2 takes side and distance from a point.
    struct Case {
        const char* name;
        std::function<KV_FACE*()> face;
        int mode;
        P3 p;
        double r;
        double y;          // the offset's line
        double x0, x1;     // its ends
        int members;       // at least this many (a hole splits it)
    } const cases[] = {
        {"side 0", [] { return plane_face(8, 8); }, 0, {0, 0, 0}, 0.5, 2.5, 1, 6, 1},
        {"side 1", [] { return plane_face(8, 8); }, 1, {0, 0, 0}, 0.5, 1.5, 1, 6, 1},
        {"flipped side 0", [] { return plane_face(8, 8, {}, {}, 1); }, 0, {0, 0, 0}, 0.5, 1.5, 1, 6, 1},
        {"flipped side 1", [] { return plane_face(8, 8, {}, {}, 1); }, 1, {0, 0, 0}, 0.5, 2.5, 1, 6, 1},
        {"clipped", [] { return plane_face(8, 8, {2, 0, 5, 0, 5, 8, 2, 8}); }, 0, {0, 0, 0}, 0.5, 2.5, 2, 5, 1},
        {"hole", [] { return plane_face(8, 8, {}, {{3, 2.3, 3, 2.7, 4, 2.7, 4, 2.3}}); }, 0, {0, 0, 0}, 0.5, 2.5, 1, 6, 2},
        {"point left", [] { return plane_face(8, 8); }, 2, {3, 5, 0}, 0.1, 5, 1, 6, 1},
        {"point right", [] { return plane_face(8, 8); }, 3, {4, 1.25, 0}, 7, 1.25, 1, 6, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KV_FACE* f = c.face();
        OnFace k;
        plane_line(&k, 1, 2, 6, 2, 0, 5);
        const double P[3] = {c.p.x, c.p.y, c.p.z};
        int st = -7, xst = -7;
        KV_CURVE* res = kv_crv_offset_on_face(f, k.G, k.g, c.mode, P, c.r, 1e-6, &st, &xst);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(xst, 0);
        const double y = c.y;
        check_offset(res, f, k.G, std::fabs(c.y - 2),
                     {[=](P3 p) {
                          int flag = 0;
                          return std::fabs(p.y - y) < 1e-6 && std::fabs(p.z) < 1e-9 &&
                                 p.x > c.x0 - 1e-6 && p.x < c.x1 + 1e-6 &&
                                 kv_pt_in_face(p.x, p.y, f->ob, &flag) != 0;
                      },
                      {c.x0, y, 0},
                      {c.x1, y, 0}},
                     true);
        if (res) {
            EXPECT_GE(res->nbs, c.members);
            // Parametrised like the rail: the first piece's point at t lies
            // above x = 1 + t; later pieces, appended, continue its
            // parameters with the rail's speed.
            KV_SPLINE* bs = res->bs0;
            for (int k = 0; k < res->nbs; ++k, bs = bs->next) {
                const auto d = dom(bs);
                const double shift = at(bs, d[0]).x - (1 + d[0]);
                if (k == 0) {
                    EXPECT_NEAR(shift, 0, 1e-6);
                }
                for (int i = 0; i <= 10; ++i) {
                    const double t = d[0] + (d[1] - d[0]) * i / 10;
                    EXPECT_NEAR(at(bs, t).x, 1 + t + shift, 1e-6) << t;
                }
            }
        }
        del_p(res);
        del_p(f);
    }
}

TEST(CrvOffsetOnFace, ArcOnAPlane)
{
    // The half circle of radius 1 about (4, 4) running counter-clockwise
    // from (5, 4): its left (side 0) is inwards, radius 1 - r; side 1
    // radius 1 + r.
    int st = 0;
    const double A3[3] = {5, 4, 0}, B3[3] = {4, 5, 0}, C3[3] = {3, 4, 0};
    const double A2[2] = {5, 4}, B2[2] = {4, 5}, C2[2] = {3, 4};
    OnFace k;
    k.G = kv_crv_arc_3pt(A3, B3, C3, 3, &st);
    k.g = kv_crv_arc_3pt(A2, B2, C2, 2, &st);
    ASSERT_NE(k.G, nullptr);
    ASSERT_NE(k.g, nullptr);
    KV_FACE* f = plane_face(8, 8);
    for (int side : {0, 1}) {
        SCOPED_TRACE(side);
        const double r = 0.25, R = side == 0 ? 0.75 : 1.25;
        int s = -1;
        KV_CURVE* res = kv_crv_offset_on_face(f, k.G, k.g, side, nullptr, r, 1e-6, &s, nullptr);
        EXPECT_EQ(s, 0);
        check_offset(res, f, k.G, r,
                     {[=](P3 p) { return std::fabs(std::hypot(p.x - 4, p.y - 4) - R) < 1e-6 && p.y > 4 - 1e-6; },
                      {4 + R, 4, 0},
                      {4 - R, 4, 0}},
                     true);
        del_p(res);
    }
    del_p(f);
}

TEST(CrvOffsetOnFace, NothingInsideAndRefusals)
{
    OnFace k;
    plane_line(&k, 1, 2, 6, 2);
    // The outer loop [0, 8] x [0, 2.2]: the offset at y = 2.5 lies outside.
    KV_FACE* low = plane_face(8, 8, {0, 0, 8, 0, 8, 2.2, 0, 2.2});
    int st = -1;
    EXPECT_EQ(kv_crv_offset_on_face(low, k.G, k.g, 0, nullptr, 0.5, 1e-6, &st, nullptr), nullptr);
    EXPECT_EQ(st, 0);
    // A tube of no width is no answer.
    KV_FACE* f = plane_face(8, 8);
    struct Bad {
        const char* name;
        int mode;
        double r;
        P3 p;
    } const bad[] = {
        {"zero", 0, 0, {0, 0, 0}},
        {"below the distance tolerance", 1, 0.5e-6, {0, 0, 0}},
        {"negative", 0, -1, {0, 0, 0}},
        {"point on the curve", 2, 1, {3, 2, 0}},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        const double P[3] = {b.p.x, b.p.y, b.p.z};
        st = 0;
        EXPECT_EQ(kv_crv_offset_on_face(f, k.G, k.g, b.mode, P, b.r, 1e-6, &st, nullptr), nullptr);
        EXPECT_EQ(st, 1);
    }
    st = 0;
    EXPECT_EQ(kv_crv_offset_on_face(f, k.G, k.g, 2, nullptr, 1, 1e-6, &st, nullptr), nullptr);
    EXPECT_EQ(st, 1);
    st = 0;
    EXPECT_EQ(kv_crv_offset_on_face(nullptr, k.G, k.g, 0, nullptr, 1, 1e-6, &st, nullptr), nullptr);
    EXPECT_EQ(st, 1);
    del_p(f);
    del_p(low);
}

TEST(CrvOffsetOnFace, StopsWhereTheTubeLeavesTheSurface)
{
    // The surface ends at y = 8.  A line from (1, 7) to (6, 7.6) offset by
    // 0.5 to its left climbs across y = 8: the offset is the part below,
    // ending on y = 8, every point 0.5 from the line.  A line along y = 7.8
    // offset by 0.5 to its left lies beyond the surface: status 1.
    KV_FACE* f = plane_face(8, 8);
    OnFace k;
    plane_line(&k, 1, 7, 6, 7.6);
    int st = -1;
    KV_CURVE* res = kv_crv_offset_on_face(f, k.G, k.g, 0, nullptr, 0.5, 1e-6, &st, nullptr);
    EXPECT_EQ(st, 0);
    ASSERT_NE(res, nullptr);
    const double L = std::hypot(5, 0.6), nx = -0.6 / L, ny = 5 / L;
    const auto d = dom(res);
    EXPECT_NEAR(at(res, d[0]).x, 1 + 0.5 * nx, 1e-6);
    EXPECT_NEAR(at(res, d[0]).y, 7 + 0.5 * ny, 1e-6);
    EXPECT_NEAR(at(res, d[1]).y, 8, 1e-6);
    int bad = 0;
    for (P3 p : samples(res, 40)) {
        // Signed distance from the line, the left normal (nx, ny).
        if (std::fabs((p.x - 1) * nx + (p.y - 7) * ny - 0.5) > 1e-6 || std::fabs(p.z) > 1e-9) ++bad;
        if (p.y > 8 + 1e-6) ++bad;
    }
    EXPECT_EQ(bad, 0);
    del_p(res);
    OnFace top;
    plane_line(&top, 1, 7.8, 6, 7.8);
    st = 0;
    EXPECT_EQ(kv_crv_offset_on_face(f, top.G, top.g, 0, nullptr, 0.5, 1e-6, &st, nullptr), nullptr);
    EXPECT_EQ(st, 1);
    // The right side of the same line is there.
    res = kv_crv_offset_on_face(f, top.G, top.g, 1, nullptr, 0.5, 1e-6, &st, nullptr);
    EXPECT_EQ(st, 0);
    ASSERT_NE(res, nullptr);
    EXPECT_NEAR(at(res, dom(res)[0]).y, 7.3, 1e-9);
    del_p(res);
    del_p(f);
}

TEST(CrvOffsetOnFace, CylinderAndSphere)
{
    // The cylinder of radius 1 about the z axis, z in [0, 2]: a circle
    // moved along the axis by r; a ruling turned about it by the chord
    // angle 2 asin(r / 2).  The sphere of radius 2 about the origin: a
    // circle of latitude moved along the meridians by the chord angle
    // 2 asin(r / 4).
    int st = 0;
    const double O[3] = {0, 0, 0}, Z[3] = {0, 0, 2};
    KV_SURFACE* cyl = kv_srf_cylinder(O, Z, 1.0, &st);
    KV_SURFACE* sph = kv_srf_sphere(O, 2.0, &st);
    ASSERT_NE(cyl, nullptr);
    ASSERT_NE(sph, nullptr);
    KV_FACE* fc = kvtest::natural_face(cyl, 1);
    KV_FACE* fs = kvtest::natural_face(sph, 1);
    double dc[4], ds[4];
    kv_domain(cyl, dc);
    kv_domain(sph, ds);
    const double r = 0.3;
    // Which parameter runs along the axis: u when S(u0, v) and S(u1, v)
    // differ in z.
    double a[3], b[3];
    kv_eval2_0(dc[0], dc[1], cyl, a);
    kv_eval2_0(dc[2], dc[1], cyl, b);
    const int axis_u = std::fabs(a[2] - b[2]) > 1 ? 1 : 0;
    kv_eval2_0(ds[0], ds[1], sph, a);
    kv_eval2_0(ds[2], ds[1], sph, b);
    const int meridian_u = dist({a[0], a[1], a[2]}, {b[0], b[1], b[2]}) > 1 ? 1 : 0;
    struct Case {
        const char* name;
        KV_FACE* f;
        int dir;     // iso direction of the base curve
        double k;    // its fixed parameter (as a fraction of the domain)
        double s0, s1;  // its running range (fractions)
        std::function<double(P3)> form;  // the offset's invariant
        std::vector<double> want;        // the two values of the invariant (either side)
    };
    const double zc = 1, th = 2 * std::asin(r / 2);
    // Latitude circles of the sphere: x fixed (the sphere is revolved
    // about the x axis).
    const double lat = 0.5;  // fraction of the meridian
    std::vector<Case> cases;
    {
        // A circle of the cylinder at mid height: the iso at fixed axial
        // parameter.
        const int dir = axis_u ? 1 : 2;
        cases.push_back({"cylinder circle", fc, dir, 0.5, 0.1, 0.4,
                         [](P3 p) { return p.z; }, {zc + r, zc - r}});
        cases.push_back({"cylinder ruling", fc, axis_u ? 2 : 1, 0.15, 0.1, 0.9,
                         [](P3 p) { return std::atan2(p.y, p.x); }, {}});
        (void)th;
    }
    {
        const int dir = meridian_u ? 1 : 2;
        cases.push_back({"sphere latitude", fs, dir, lat, 0.1, 0.4, [](P3 p) { return p.x; }, {}});
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        double* d = c.f == fc ? dc : ds;
        const double k = c.dir == 1 ? d[0] + (d[2] - d[0]) * c.k : d[1] + (d[3] - d[1]) * c.k;
        const double lo = c.dir == 1 ? d[1] : d[0], hi = c.dir == 1 ? d[3] : d[2];
        OnFace on;
        iso_pair(&on, c.f->srf, c.dir, k, lo + (hi - lo) * c.s0, lo + (hi - lo) * c.s1);
        // The base curve's invariant and the closed form's two answers.
        const P3 m = at(on.G, 0.5 * (dom(on.G)[0] + dom(on.G)[1]));
        std::vector<double> want = c.want;
        if (std::string(c.name) == "cylinder ruling") {
            const double a0 = std::atan2(m.y, m.x);
            want = {a0 + th, a0 - th};
        }
        if (std::string(c.name) == "sphere latitude") {
            const double phi = std::acos(m.x / 2), dphi = 2 * std::asin(r / 4);
            want = {2 * std::cos(phi - dphi), 2 * std::cos(phi + dphi)};
        }
        std::vector<double> got;
        for (int side : {0, 1}) {
            int s = -1;
            KV_CURVE* res = kv_crv_offset_on_face(c.f, on.G, on.g, side, nullptr, r, 1e-6, &s, nullptr);
            EXPECT_EQ(s, 0) << side;
            if (!res) {
                ADD_FAILURE() << "no offset on side " << side;
                continue;
            }
            const std::vector<P3> pts = samples(res, 20);
            const double v0 = c.form(pts.front());
            got.push_back(v0);
            int bad = 0;
            for (P3 p : pts) {
                if (std::fabs(c.form(p) - v0) > 2e-6) ++bad;
                if (dist_to_srf(c.f->srf, p) > 1e-6) ++bad;
            }
            // Interior samples lie at distance r from the base curve.
            for (size_t i = 2; i + 2 < pts.size(); ++i)
                if (std::fabs(dist_to_crv(on.G, pts[i]) - r) > 1e-5) ++bad;
            EXPECT_EQ(bad, 0) << side;
            // The side as defined: (P - Q) . (N x T) > 0 for side 0, with N
            // the face's normal and T the curve's direction at Q.
            const auto dg = dom(on.G);
            const double tm = 0.5 * (dg[0] + dg[1]);
            double uv[2], N[3], Q[3], D[3];
            kv_eval1_0(tm, on.g, uv);
            kv_srf_normal(uv[0], uv[1], c.f->srf, 1, N);
            kv_eval1_1(tm, on.G, Q, D);
            const double B[3] = {N[1] * D[2] - N[2] * D[1], N[2] * D[0] - N[0] * D[2], N[0] * D[1] - N[1] * D[0]};
            const P3 pm = at(res, 0.5 * (dom(res)[0] + dom(res)[1]));
            const double s_dot = (pm.x - Q[0]) * B[0] + (pm.y - Q[1]) * B[1] + (pm.z - Q[2]) * B[2];
            EXPECT_EQ(s_dot > 0, side == 0);
            del_p(res);
        }
        ASSERT_EQ(got.size(), 2u);
        const bool direct = std::fabs(got[0] - want[0]) < 1e-6 && std::fabs(got[1] - want[1]) < 1e-6;
        const bool swapped = std::fabs(got[0] - want[1]) < 1e-6 && std::fabs(got[1] - want[0]) < 1e-6;
        EXPECT_TRUE(direct || swapped) << got[0] << " " << got[1] << " want " << want[0] << " " << want[1];
    }
    del_p(fc);
    del_p(fs);
}

TEST(CrvExtendOnFace, PlaneLinesReachTheBoundary)
{
    // A line inside the square [0, 4]^2 of the plane z = 0, extended at
    // either end, reaches the edge along its own direction; the pieces
    // continue its parameters.  A hole [2.5, 3] x [1, 3] stops it at its
    // edge; a line ending on the boundary is left alone.
    struct Case {
        const char* name;
        std::function<KV_FACE*()> face;
        P3 a, b;  // the line, over [0, |b - a|]
        int end;
        int rc;
        P3 reach;  // the extended end (start for end 0)
    } const cases[] = {
        {"end", [] { return plane_face(4, 4); }, {1, 2, 0}, {2, 2, 0}, 1, 0, {4, 2, 0}},
        {"start", [] { return plane_face(4, 4); }, {1, 2, 0}, {2, 2, 0}, 0, 0, {0, 2, 0}},
        {"diagonal end", [] { return plane_face(4, 4); }, {1, 1, 0}, {2, 1.5, 0}, 1, 0, {4, 2.5, 0}},
        {"diagonal start", [] { return plane_face(4, 4); }, {1, 1, 0}, {2, 1.5, 0}, 0, 0, {0, 0.5, 0}},
        {"hole in the way", [] { return plane_face(4, 4, {}, {{2.5, 1, 2.5, 3, 3, 3, 3, 1}}); }, {1, 2, 0},
         {2, 2, 0}, 1, 0, {2.5, 2, 0}},
        {"trimmed outer loop", [] { return plane_face(4, 4, {0, 0, 3, 0, 3, 4, 0, 4}); }, {1, 2, 0}, {2, 2, 0},
         1, 0, {3, 2, 0}},
        {"on the boundary", [] { return plane_face(4, 4); }, {1, 2, 0}, {4, 2, 0}, 1, 0, {4, 2, 0}},
        {"outside", [] { return plane_face(4, 4); }, {5, 2, 0}, {6, 2, 0}, 1, 0, {6, 2, 0}},
        {"end 2", [] { return plane_face(4, 4); }, {1, 2, 0}, {2, 2, 0}, 2, 1, {2, 2, 0}},
        {"end -1", [] { return plane_face(4, 4); }, {1, 2, 0}, {2, 2, 0}, -1, 1, {2, 2, 0}},
        {"above the face", [] { return plane_face(4, 4); }, {1, 2, 1}, {2, 2, 1}, 1, 1, {2, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KV_FACE* f = c.face();
        const double a[3] = {c.a.x, c.a.y, c.a.z}, b[3] = {c.b.x, c.b.y, c.b.z};
        const double L = dist(c.a, c.b);
        KV_CURVE* crv = kv_crv_line_t(0, L, a, b, 3);
        KV_CURVE* before = crv;
        int ff = -1;
        EXPECT_EQ(kv_crv_extend_on_face(f, &crv, c.end, 1e-6, &ff), c.rc);
        ASSERT_NE(crv, nullptr);
        const auto d = dom(crv);
        const bool at_end = c.end != 0;
        EXPECT_LT(dist(at(crv, at_end ? d[1] : d[0]), c.reach), 1e-6);
        // The original stretch keeps its parameters and points.
        for (int i = 0; i <= 4; ++i) {
            const double t = L * i / 4;
            const P3 want = {c.a.x + (c.b.x - c.a.x) * t / L, c.a.y + (c.b.y - c.a.y) * t / L,
                             c.a.z + (c.b.z - c.a.z) * t / L};
            EXPECT_LT(dist(at(crv, t), want), 1e-9) << t;
        }
        // Continuous parameters and a straight extension on the line.
        int off = 0;
        for (int i = 0; i <= 50; ++i) {
            const double t = d[0] + (d[1] - d[0]) * i / 50;
            const P3 p = at(crv, t);
            const double cx = (p.x - c.a.x) * (c.b.y - c.a.y) - (p.y - c.a.y) * (c.b.x - c.a.x);
            if (std::fabs(cx) > 1e-9 || std::fabs(p.z - c.a.z) > 1e-9) ++off;
        }
        EXPECT_EQ(off, 0);
        if (c.rc == 0 && dist(c.reach, at_end ? c.b : c.a) > 1e-9) {
            EXPECT_EQ(ff, 0);
            KV_OB* o = crv;
            EXPECT_EQ(kv_check(o), 0);
            // Chained: no jump at the joint.
            const double tj = at_end ? L : 0;
            EXPECT_LT(dist(at(crv, tj - 1e-9), at(crv, tj + 1e-9)), 1e-8);
        }
        if (c.rc != 0) {
            EXPECT_EQ(crv, before);
        }
        del_p(crv);
        del_p(f);
    }
}

TEST(CrvExtendOnFace, CylinderRulingReachesTheEndCircles)
{
    // A ruling of the cylinder of radius 1 about the z axis (z in [0, 2])
    // from z = 0.5 to 1.5: extended at both ends through the face-boundary
    // entry, it runs from z = 0 to z = 2 on the same ruling.
    int st = 0;
    const double O[3] = {0, 0, 0}, Z[3] = {0, 0, 2};
    KV_FACE* f = kvtest::natural_face(kv_srf_cylinder(O, Z, 1.0, &st), 1);
    ASSERT_NE(f, nullptr);
    const double c = std::cos(0.7), s = std::sin(0.7);
    const double a[3] = {c, s, 0.5}, b[3] = {c, s, 1.5};
    KV_CURVE* ruling = kv_crv_line_t(0, 1, a, b, 3);
    for (int ends : {0, 1, 2, 9}) {
        SCOPED_TRACE(ends);
        KV_CURVE* out = nullptr;
        ASSERT_EQ(Kv_extend_crv_face_bnd(ruling, f, ends, &out), 0);
        ASSERT_NE(out, nullptr);
        const auto d = dom(out);
        const bool s_ext = ends != 1, e_ext = ends != 0;
        EXPECT_NEAR(at(out, d[0]).z, s_ext ? 0 : 0.5, 1e-6);
        EXPECT_NEAR(at(out, d[1]).z, e_ext ? 2 : 1.5, 1e-6);
        EXPECT_NEAR(d[0], s_ext ? -0.5 : 0, 1e-6);
        EXPECT_NEAR(d[1], e_ext ? 1.5 : 1, 1e-6);
        int off = 0;
        for (int i = 0; i <= 40; ++i) {
            const P3 p = at(out, d[0] + (d[1] - d[0]) * i / 40);
            if (std::hypot(p.x - c, p.y - s) > 1e-6) ++off;
            if (dist_to_srf(f->srf, p) > 1e-6) ++off;
        }
        EXPECT_EQ(off, 0);
        del_p(out);
    }
    del_p(ruling);
    del_p(f);
}

TEST(CrvExtendOnFace, FaceBoundaryEntryCodes)
{
    KV_FACE* f = plane_face(4, 4);
    const double a[3] = {1, 2, 0}, b[3] = {2, 2, 0}, up_a[3] = {1, 2, 1}, up_b[3] = {2, 2, 1};
    KV_CURVE* line = kv_crv_line_t(0, 1, a, b, 3);
    KV_CURVE* above = kv_crv_line_t(0, 1, up_a, up_b, 3);
    KV_CURVE* out = nullptr;
    // Both ends: the whole width; the input stays as it was.
    ASSERT_EQ(Kv_extend_crv_face_bnd(line, f, 2, &out), 0);
    auto d = dom(out);
    EXPECT_LT(dist(at(out, d[0]), {0, 2, 0}), 1e-6);
    EXPECT_LT(dist(at(out, d[1]), {4, 2, 0}), 1e-6);
    EXPECT_NEAR(d[0], -1, 1e-6);
    EXPECT_NEAR(d[1], 3, 1e-6);
    EXPECT_EQ(dom(line), (std::vector<double>{0, 1}));
    EXPECT_EQ(line->nbs, 1);
    del_p(out);
    // Off the face: both ends fail (-6); one end asked gives the copy.
    EXPECT_EQ(Kv_extend_crv_face_bnd(above, f, 2, &out), -6);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(Kv_extend_crv_face_bnd(above, f, 1, &out), 0);
    EXPECT_LT(dist(at(out, 1), {2, 2, 1}), 1e-12);
    EXPECT_EQ(dom(out), (std::vector<double>{0, 1}));
    del_p(out);
    // Both asked, the start off the surface (above the inside) and the end
    // on it: only the end is extended (0, not -6).
    {
        const double s0[3] = {1, 2, 1}, s1[3] = {2, 2, 0};
        KV_CURVE* slant = kv_crv_line_t(0, 1, s0, s1, 3);
        ASSERT_EQ(Kv_extend_crv_face_bnd(slant, f, 2, &out), 0);
        const auto ds = dom(out);
        EXPECT_LT(dist(at(out, ds[0]), {1, 2, 1}), 1e-12);
        EXPECT_LT(dist(at(out, ds[1]), {4, 2, 0}), 1e-6);
        del_p(out);
        out = nullptr;
        del_p(slant);
    }
    // A face that is a surface converts; a curve does not (-5).
    KV_SURFACE* srf = kvtest::plane_srf(0, 4, 0, 4);
    ASSERT_EQ(Kv_extend_crv_face_bnd(line, srf, 1, &out), 0);
    EXPECT_LT(dist(at(out, dom(out)[1]), {4, 2, 0}), 1e-6);
    del_p(out);
    EXPECT_EQ(Kv_extend_crv_face_bnd(line, above, 1, &out), -5);
    EXPECT_EQ(Kv_extend_crv_face_bnd(line, f, 1, nullptr), -1);
    EXPECT_EQ(Kv_extend_crv_face_bnd(nullptr, f, 1, &out), -2);
    EXPECT_EQ(Kv_extend_crv_face_bnd(line, nullptr, 1, &out), -2);
    EXPECT_EQ(out, nullptr);
    // Null face or curve to the worker: 1.
    KV_CURVE* none = nullptr;
    EXPECT_EQ(kv_crv_extend_on_face(f, &none, 1, 1e-6, nullptr), 1);
    EXPECT_EQ(kv_crv_extend_on_face(nullptr, &line, 1, 1e-6, nullptr), 1);
    del_p(srf);
    del_p(above);
    del_p(line);
    del_p(f);
}

}  // namespace crv_on_face_test
