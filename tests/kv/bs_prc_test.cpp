// Procedural curves: roots of functions along a curve, foot points, plane
// crossings and sides, knot points and chord bounds of an exact circle and a
// helix against their closed forms; and the sharing of a procedure's data by
// copied curve and surface records, freed in every order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_closest_pt.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/eval/curve/kv_bs_prc.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/eval/surface/kv_srf_prc.h"
#include "kv/eval/surface/kv_srf_prc_ops.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"

namespace bs_prc_test {

using kvtest::del;
using kvtest::make_spline;

namespace {

const double pi = 3.14159265358979323846;

// The procedures' shapes, in the record's data: a circle of radius r about
// c in the xy plane, t the angle; a helix r (cos t, sin t) + (0, 0, h t); a
// segment from a to b; a bump (t, A t^2 (1 - t)^2, 0).
struct Shape {
    int kind;  // 0 circle, 1 helix, 2 segment, 3 bump, 4 a segment failing beyond h
    double r, h, c[3], a[3], b[3];
};

int released = 0;

int shape_eval(double t, int nd, KV_SPLINE* bs, double** out)
{
    KV_BS_PRC* rec = static_cast<KV_BS_PRC*>(kv_prop_get(&bs->props, KV_PROP_BS_PRC));
    const Shape* s = static_cast<const Shape*>(rec->data);
    if (s->kind == 4 && t > s->h) return 1;
    for (int k = 0; k <= nd; ++k) {
        if (!out[k]) continue;
        double* o = out[k];
        switch (s->kind) {
        case 0:
        case 1: {
            // k-th derivative of (cos t, sin t): (cos(t + k pi/2), sin(t + k pi/2)).
            o[0] = (k == 0 ? s->c[0] : 0) + s->r * std::cos(t + k * pi / 2);
            o[1] = (k == 0 ? s->c[1] : 0) + s->r * std::sin(t + k * pi / 2);
            o[2] = s->kind == 0 ? (k == 0 ? s->c[2] : 0) : (k == 0 ? s->h * t : k == 1 ? s->h : 0);
            break;
        }
        case 2:
        case 4:
            for (int c = 0; c < 3; ++c)
                o[c] = k == 0 ? s->a[c] + t * (s->b[c] - s->a[c]) : k == 1 ? s->b[c] - s->a[c] : 0;
            break;
        default: {
            // t^2 (1 - t)^2 = t^2 - 2 t^3 + t^4 and its derivatives.
            const double y[3] = {t * t - 2 * t * t * t + t * t * t * t,
                                 2 * t - 6 * t * t + 4 * t * t * t, 2 - 12 * t + 12 * t * t};
            o[0] = k == 0 ? t : k == 1 ? 1 : 0;
            o[1] = k <= 2 ? s->h * y[k] : 0;
            o[2] = 0;
        }
        }
    }
    return 0;
}

void shape_release(KV_BS_PRC* rec)
{
    ++released;
    kv_free(&rec->data, sizeof(Shape));
}

// A 3-D procedural spline over [t0, t1] with the shape (its control
// polygon a line of degree m over the given knots).
KV_SPLINE* shaped(const Shape& s, std::vector<double> knots, int m = 1)
{
    const int npts = static_cast<int>(knots.size()) - m + 1;
    std::vector<double> pts;
    for (int i = 0; i < npts; ++i) pts.insert(pts.end(), {double(i), 0.5, -1.0});
    KV_SPLINE* bs = make_spline(3, m, knots, pts);
    Shape* data = static_cast<Shape*>(kv_alloc(sizeof(Shape)));
    *data = s;
    KV_BS_PRC* rec = kv_bld_bs_prc(bs, 0, 0, nullptr, data, shape_eval, shape_release);
    kv_prop_set(&bs->props, rec, KV_PROP_BS_PRC, sizeof(KV_BS_PRC), 0);
    return bs;
}

Shape circle(double r, double cx = 0, double cy = 0)
{
    return Shape{0, r, 0, {cx, cy, 0}, {}, {}};
}
Shape helix(double r, double h)
{
    return Shape{1, r, h, {}, {}, {}};
}
Shape segment(std::vector<double> a, std::vector<double> b)
{
    return Shape{2, 0, 0, {}, {a[0], a[1], a[2]}, {b[0], b[1], b[2]}};
}

class ProcCurve : public ::testing::Test {
protected:
    void SetUp() override { kv_init_globals(); }
};

void expect_roots(const std::vector<double>& want, const double* got, int n, double tol)
{
    ASSERT_EQ(n, static_cast<int>(want.size()));
    for (int i = 0; i < n; ++i) EXPECT_NEAR(got[i], want[static_cast<size_t>(i)], tol) << i;
}

// ---------------------------------------------------------------------------
// Roots of a function along a curve.

struct FnData {
    double (*f)(double);
};
int scalar(double t, KV_SPLINE*, void* data, double* out)
{
    out[0] = static_cast<FnData*>(data)->f(t);
    return 0;
}
int failing(double t, KV_SPLINE*, void*, double* out)
{
    out[0] = t - 0.5;
    return t > 0.7 ? 1 : 0;
}

struct RootCase {
    const char* name;
    double (*f)(double);
    double t0, t1;
    int max;
    std::vector<double> roots;
};

TEST_F(ProcCurve, FunctionRootsOnePerSampleInterval)
{
    const RootCase cases[] = {
        {"sin, all roots", [](double t) { return std::sin(t); }, 0.5, 10, 10, {pi, 2 * pi, 3 * pi}},
        {"sin, the first three", [](double t) { return std::sin(t); }, 0.5, 20, 3,
         {pi, 2 * pi, 3 * pi}},
        // Two roots 0.1 apart: ten intervals hold one each.
        {"ten intervals", [](double t) { return (t - 0.15) * (t - 0.25); }, 0, 1, 10, {0.15, 0.25}},
        // A count of 1 still samples five intervals: one interval [0, 1]
        // shows no change in either half and finds nothing.
        {"count 1, five intervals", [](double t) { return (t - 0.15) * (t - 0.25); }, 0, 1, 1,
         {0.15}},
        // Two roots in one interval of ten: the halvings take the first.
        {"two in one interval", [](double t) { return (t - 0.41) * (t - 0.48); }, 0, 1, 10, {0.41}},
        // Both in one half of the interval: neither half changes sign.
        {"two in one quarter", [](double t) { return (t - 0.41) * (t - 0.43); }, 0, 1, 10, {}},
        // A zero on a shared sample point, and at the start.
        {"zero on a sample", [](double t) { return t - 0.5; }, 0, 1, 10, {0.5}},
        {"zero at the start", [](double t) { return t; }, 0, 1, 10, {0}},
        {"zero at the end", [](double t) { return 1 - t; }, 0, 1, 10, {1}},
        {"no root", [](double t) { return 1 + t * t; }, -1, 1, 10, {}},
        {"reversed range", [](double t) { return std::cos(t); }, 3, 0, 10, {pi / 2}},
    };
    KV_SPLINE* bs = shaped(circle(1), {0, 2 * pi});
    for (const RootCase& c : cases) {
        SCOPED_TRACE(c.name);
        FnData d{c.f};
        double out[10];
        const int n = kv_crv_fn_roots(bs, scalar, &d, c.t0, c.t1, c.max, out);
        expect_roots(c.roots, out, n, 2e-8);
    }
    double out[10];
    EXPECT_EQ(kv_crv_fn_roots(bs, failing, nullptr, 0, 1, 10, out), -1);
    EXPECT_EQ(kv_crv_fn_roots(bs, scalar, nullptr, 0, 1, 0, out), 0);
    EXPECT_EQ(kv_crv_fn_roots(nullptr, scalar, nullptr, 0, 1, 5, out), -1);
    // No function: the curve's first coordinate, cos t on the circle.
    const int n = kv_crv_fn_roots(bs, nullptr, nullptr, 0, 2 * pi, 10, out);
    expect_roots({pi / 2, 3 * pi / 2}, out, n, 2e-8);
    del(bs);
}

// ---------------------------------------------------------------------------
// Foot points and plane crossings against closed forms.

struct FootCase {
    const char* name;
    Shape shape;
    double t0, t1;
    std::vector<double> P;
    std::vector<double> feet;
};

TEST_F(ProcCurve, FeetOfCircleAndHelix)
{
    const double a = std::atan2(0.3, 0.4);
    const FootCase cases[] = {
        // (X - P).X' = r (px sin t - py cos t): zero at atan2(py, px) and + pi.
        {"circle", circle(2), 0, 2 * pi, {0.4, 0.3, 0}, {a, a + pi}},
        {"circle, off its plane", circle(2), 0, 2 * pi, {0.4, 0.3, 5}, {a, a + pi}},
        {"circle, part of it", circle(2), 1, 2 * pi, {0.4, 0.3, 0}, {a + pi}},
        // Off centre: the feet of a point on a line through the centre.
        {"shifted circle", circle(1, 1, -1), 0, 2 * pi, {1, 0, 0}, {pi / 2, 3 * pi / 2}},
        // On the axis of a helix: (X - P).X' = h (h t - z).
        {"helix, axis point", helix(1, 0.5), 0, 4 * pi, {0, 0, 2}, {4}},
        {"helix, outside", helix(1, 0.5), 0, 4 * pi, {0, 0, 9}, {}},
    };
    for (const FootCase& c : cases) {
        SCOPED_TRACE(c.name);
        KV_SPLINE* bs = shaped(c.shape, {0, c.t1});
        double out[10];
        const int n = kv_bs_perp_params(c.P.data(), bs, c.t0, c.t1, out, 10);
        expect_roots(c.feet, out, n, 1e-7);
        del(bs);
    }
}

TEST_F(ProcCurve, FeetOfAnOrdinarySpline)
{
    // The parabola (t, t^2) on [-1, 2]: feet of (0, 2) where
    // t + 2 t (t^2 - 2) = 0, t = 0 and t = sqrt(1.5).
    KV_SPLINE* bs = make_spline(2, 2, {-1, -1, 2, 2}, {-1, 1, 0.5, -2, 2, 4});
    const double P[2] = {0, 2};
    double out[10];
    const int n = kv_bs_perp_params(P, bs, -1, 2, out, 10);
    expect_roots({0, std::sqrt(1.5)}, out, n, 1e-7);
    del(bs);
}

int fixed_feet(const double*, KV_SPLINE*, double t0, double, double* out, int max)
{
    if (max > 0) out[0] = t0 + 0.125;
    return 1;
}
int fixed_planes(const double*, const double*, KV_SPLINE*, double* out, int)
{
    out[0] = 0.25;
    out[1] = 0.5;
    return 2;
}

TEST_F(ProcCurve, OperationsOfTheProcedureComeFirst)
{
    KV_SPLINE* bs = shaped(circle(1), {0, 2 * pi});
    KV_BS_PRC* rec = static_cast<KV_BS_PRC*>(kv_prop_get(&bs->props, KV_PROP_BS_PRC));
    rec->methods->foot_params = fixed_feet;
    rec->methods->plane_params = fixed_planes;
    const double P[3] = {5, 5, 5}, q[3] = {0, 0, 1};
    double out[4];
    ASSERT_EQ(kv_bs_perp_params(P, bs, 1, 2, out, 4), 1);
    EXPECT_EQ(out[0], 1.125);
    ASSERT_EQ(kv_bs_plane_params(P, q, bs, out, 4), 2);
    EXPECT_EQ(out[1], 0.5);
    // Two crossings from the procedure: the curve crosses.
    EXPECT_EQ(kv_bs_prc_plane_side(P, q, bs, 0), 0);
    del(bs);
}

// A plane (p, q) against a shape over [0, t1]: its crossings, or the side
// with the end flag.
struct PlaneCase {
    const char* name;
    Shape shape;
    double t1;
    std::vector<double> p, q;
    std::vector<double> cross;
    int end = 0, side = 0;
};

TEST_F(ProcCurve, PlaneCrossings)
{
    const double c = std::acos(0.25);
    const PlaneCase cases[] = {
        {"circle, x = 0.5", circle(2), 2 * pi, {0.5, 7, 7}, {1, 0, 0}, {c, 2 * pi - c}},
        {"circle, scaled normal", circle(2), 2 * pi, {0.5, 0, 0}, {-3, 0, 0}, {c, 2 * pi - c}},
        {"circle, apart", circle(2), 2 * pi, {0, 0, 1}, {0, 0, 1}, {}},
        {"helix, z = 1.5", helix(1, 0.5), 4 * pi, {0, 0, 1.5}, {0, 0, 1}, {3}},
        // x = 0 on the helix: cos t = 0, at pi/2 + k pi.
        {"helix, x = 0", helix(1, 0.5), 4 * pi, {0, 0, 0}, {1, 0, 0},
         {pi / 2, 3 * pi / 2, 5 * pi / 2, 7 * pi / 2}},
    };
    for (const PlaneCase& k : cases) {
        SCOPED_TRACE(k.name);
        KV_SPLINE* bs = shaped(k.shape, {0, k.t1});
        double out[10];
        const int n = kv_bs_plane_params(k.p.data(), k.q.data(), bs, out, 10);
        expect_roots(k.cross, out, n, 1e-7);
        del(bs);
    }
    KV_SPLINE* plain = make_spline(3, 1, {0, 1}, {-1, 0, 0, 1, 0, 0});
    const double p[3] = {0, 0, 0}, q[3] = {1, 0, 0};
    double out[4];
    EXPECT_EQ(kv_bs_plane_params(p, q, plain, out, 4), 0);
    EXPECT_EQ(kv_bs_prc_plane_side(p, q, plain, 0), 0);
    del(plain);
}

TEST_F(ProcCurve, PlaneSide)
{
    const Shape line = segment({0, 0, 0}, {1, 0, 0});
    const PlaneCase cases[] = {
        {"circle left of x = 2", circle(1), 2 * pi, {2, 0, 0}, {1, 0, 0}, {}, 0, -1},
        {"circle right of x = -2", circle(1), 2 * pi, {-2, 0, 0}, {1, 0, 0}, {}, 0, 1},
        {"circle across x = 0.5", circle(1), 2 * pi, {0.5, 0, 0}, {1, 0, 0}, {}, 0, 0},
        {"helix across x = 0, end flag", helix(1, 1), 4 * pi, {0, 0, 0}, {1, 0, 0}, {}, -1, 0},
        // Touching at the start counts only with end flag -1.
        {"segment from x = 0, start", line, 1, {0, 0, 0}, {1, 0, 0}, {}, -1, 1},
        {"segment from x = 0, end", line, 1, {0, 0, 0}, {1, 0, 0}, {}, 1, 0},
        {"segment from x = 0, no flag", line, 1, {0, 0, 0}, {1, 0, 0}, {}, 0, 0},
        {"segment to x = 1, end", line, 1, {1, 0, 0}, {1, 0, 0}, {}, 1, -1},
        {"segment to x = 1, start", line, 1, {1, 0, 0}, {1, 0, 0}, {}, -1, 0},
        // A crossing just inside the start is a crossing.
        {"segment across x = 0.01", line, 1, {0.01, 0, 0}, {1, 0, 0}, {}, -1, 0},
        // The half circle touching x = 1 at its start from inside.
        {"half circle touching x = 1", circle(1), pi, {1, 0, 0}, {1, 0, 0}, {}, -1, -1},
        {"half circle touching x = 1, end", circle(1), pi, {1, 0, 0}, {1, 0, 0}, {}, 1, 0},
    };
    for (const PlaneCase& c : cases) {
        SCOPED_TRACE(c.name);
        KV_SPLINE* bs = shaped(c.shape, {0, c.t1});
        EXPECT_EQ(kv_bs_prc_plane_side(c.p.data(), c.q.data(), bs, c.end), c.side);
        del(bs);
    }
}

// A procedure that fails beyond 0.7 of [0, 1]: every search reports it.
TEST_F(ProcCurve, FailedEvaluations)
{
    Shape s = segment({0, 0, 0}, {1, 1, 0});
    s.kind = 4;
    s.h = 0.7;
    KV_SPLINE* bs = shaped(s, {0, 1});
    const double P[3] = {0.5, 0.5, 0}, q[3] = {1, 0, 0};
    double out[10];
    EXPECT_EQ(kv_bs_perp_params(P, bs, 0, 1, out, 10), -1);
    EXPECT_EQ(kv_bs_perp_params(P, bs, 0, 0.6, out, 10), 1);  // the working part
    EXPECT_EQ(kv_bs_perp_params(nullptr, bs, 0, 0.6, out, 10), -1);
    EXPECT_EQ(kv_bs_plane_params(P, nullptr, bs, out, 10), -1);
    EXPECT_EQ(kv_bs_plane_params(P, q, bs, out, 10), -1);
    EXPECT_EQ(kv_bs_prc_plane_side(P, q, bs, 0), 0);
    const double far[3] = {-5, 0, 0};
    EXPECT_EQ(kv_bs_prc_plane_side(far, q, bs, 0), 0);
    KV_CAPSULE cap{};
    EXPECT_EQ(kv_bs_prc_chord_bound(bs, 0, 1, &cap), 1);
    EXPECT_EQ(kv_bs_prc_chord_bound(bs, 0, 0.6, &cap), 0);
    EXPECT_EQ(kv_bs_prc_pts_at_knots(bs), -1);
    del(bs);
    // A record on a spline without a node list: no domain to search.
    KV_SPLINE bare{};
    bare.dim = 3;
    Shape* data = static_cast<Shape*>(kv_alloc(sizeof(Shape)));
    *data = circle(1);
    kv_prop_set(&bare.props, kv_bld_bs_prc(&bare, 0, 0, nullptr, data, shape_eval, shape_release),
                KV_PROP_BS_PRC, sizeof(KV_BS_PRC), 0);
    EXPECT_EQ(kv_bs_plane_params(P, q, &bare, out, 10), -1);
    EXPECT_EQ(kv_bs_prc_plane_side(far, q, &bare, 0), 0);
    EXPECT_EQ(kv_bs_prc_chord_bound(&bare, 0, 1, &cap), 1);
    kv_prop_free_all(&bare.props);
}

// ---------------------------------------------------------------------------
// Control points onto the curve.

TEST_F(ProcCurve, PointsAtKnots)
{
    for (int rat : {0, -1}) {
        SCOPED_TRACE(rat);
        // A quadratic: nodes from node0 run on past noden to a last node.
        const std::vector<double> knots = {0, 0, 1, 2, 3, 3};
        std::vector<double> pts;
        for (int i = 0; i < 5; ++i) {
            pts.insert(pts.end(), {9.0 * i, -2.0, 1.0});
            if (rat) pts.push_back(1.0 + i);
        }
        KV_SPLINE* bs = make_spline(3, 2, knots, pts, rat);
        Shape* data = static_cast<Shape*>(kv_alloc(sizeof(Shape)));
        *data = helix(2, 0.5);
        KV_BS_PRC* rec = kv_bld_bs_prc(bs, 0, 0, nullptr, data, shape_eval, shape_release);
        kv_prop_set(&bs->props, rec, KV_PROP_BS_PRC, sizeof(KV_BS_PRC), 0);
        ASSERT_EQ(kv_bs_prc_pts_at_knots(bs), 0);
        int seen = 0;
        for (KV_NODE* x = bs->node0; x; x = x->next, ++seen) {
            const double t = *x->t, w = rat ? x->Pw[3] : 1.0;
            EXPECT_NEAR(x->Pw[0] / w, 2 * std::cos(t), 1e-14) << t;
            EXPECT_NEAR(x->Pw[1] / w, 2 * std::sin(t), 1e-14) << t;
            EXPECT_NEAR(x->Pw[2] / w, 0.5 * t, 1e-14) << t;
            if (rat) {
                EXPECT_EQ(w, 1.0 + seen);  // the weights stay
            }
        }
        EXPECT_EQ(seen, 5);
        del(bs);
    }
    KV_SPLINE* plain = make_spline(3, 1, {0, 1}, {-1, 0, 0, 1, 0, 0});
    EXPECT_EQ(kv_bs_prc_pts_at_knots(plain), 1);
    EXPECT_EQ(kvtest::points_of(plain), (std::vector<double>{-1, 0, 0, 1, 0, 0}));
    del(plain);
}

// ---------------------------------------------------------------------------
// Chord bounds.

// Largest distance from the capsule's axis segment and largest
// 1 - (T.d)^2 over dense samples of the curve on [t0, t1].
void dense_extremes(KV_SPLINE* bs, double t0, double t1, const KV_CAPSULE& cap, double* dist,
                    double* bend)
{
    *dist = *bend = 0;
    for (int i = 0; i <= 2000; ++i) {
        const double t = t0 + (t1 - t0) * i / 2000.0;
        double X[3], D[3];
        double* out[2] = {X, D};
        ASSERT_EQ(kv_bs_prc_eval(t, 1, bs, out), 0);
        double s = 0, dd = 0, td = 0;
        for (int c = 0; c < 3; ++c) s += (X[c] - cap.start[c]) * cap.axis_dir[c];
        s = std::clamp(s, 0.0, cap.axis_len);
        double e2 = 0;
        for (int c = 0; c < 3; ++c) {
            const double e = X[c] - cap.start[c] - s * cap.axis_dir[c];
            e2 += e * e;
            dd += D[c] * D[c];
            td += D[c] * cap.axis_dir[c];
        }
        *dist = std::max(*dist, std::sqrt(e2));
        *bend = std::max(*bend, 1 - td * td / dd);
    }
}

TEST_F(ProcCurve, ChordBoundOfAQuarterCircle)
{
    const double r = 3;
    KV_SPLINE* bs = shaped(circle(r), {0, 2 * pi});
    KV_CAPSULE cap{};
    // The start is clamped into the domain.
    ASSERT_EQ(kv_bs_prc_chord_bound(bs, -1, pi / 2, &cap), 0);
    EXPECT_NEAR(cap.start[0], r, 1e-14);
    EXPECT_NEAR(cap.start[1], 0, 1e-14);
    EXPECT_NEAR(cap.axis_dir[0], -std::sqrt(0.5), 1e-14);
    EXPECT_NEAR(cap.axis_dir[1], std::sqrt(0.5), 1e-14);
    EXPECT_NEAR(cap.axis_dir[2], 0, 1e-14);
    EXPECT_NEAR(cap.axis_len, r * std::sqrt(2.0), 1e-14);
    // Sagitta r (1 - cos 45 deg); the ends' tangents lean 45 deg on the chord.
    const double sag = r * (1 - std::sqrt(0.5));
    EXPECT_GE(cap.radius, sag - 1e-12);
    EXPECT_LE(cap.radius, sag + 1e-3);
    EXPECT_GE(cap.bend, 0.5 - 1e-12);
    EXPECT_LE(cap.bend, 0.5 + 0.01);
    // A closed arc has no chord.
    EXPECT_EQ(kv_bs_prc_chord_bound(bs, 0, 2 * pi, &cap), 1);
    KV_SPLINE* plain = make_spline(3, 1, {0, 1}, {-1, 0, 0, 1, 0, 0});
    EXPECT_EQ(kv_bs_prc_chord_bound(plain, 0, 1, &cap), 1);
    del(plain);
    del(bs);
}

TEST_F(ProcCurve, ChordBoundHoldsTheArc)
{
    struct Case {
        const char* name;
        Shape shape;
        double t0, t1;
    };
    // The bump leaves its chord along it (no bend at t0) and leans most at
    // t = 0.21 and 0.79.
    const Case cases[] = {
        {"bump", Shape{3, 0, 5, {}, {}, {}}, 0, 1},
        {"bump, low", Shape{3, 0, 0.5, {}, {}, {}}, 0, 1},
        {"helix turn", helix(1, 0.3), 0.5, 6},
        {"circle arc", circle(2, 1, 1), 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KV_SPLINE* bs = shaped(c.shape, {std::min(c.t0, 0.0), c.t1});
        KV_CAPSULE cap{};
        ASSERT_EQ(kv_bs_prc_chord_bound(bs, c.t0, c.t1, &cap), 0);
        double dist, bend;
        dense_extremes(bs, c.t0, c.t1, cap, &dist, &bend);
        EXPECT_GE(cap.radius, dist);
        EXPECT_GE(cap.bend, bend);
        EXPECT_LE(cap.bend, 1.0);
        del(bs);
    }
}

int own_chord(KV_SPLINE*, double t0, double t1, void* record)
{
    static_cast<KV_CAPSULE*>(record)->axis_len = t1 - t0;
    return 7;
}

TEST_F(ProcCurve, ChordBoundOfTheProcedure)
{
    KV_SPLINE* bs = shaped(circle(1), {0, 2 * pi});
    KV_BS_PRC* rec = static_cast<KV_BS_PRC*>(kv_prop_get(&bs->props, KV_PROP_BS_PRC));
    rec->methods->chord_bound = own_chord;
    KV_CAPSULE cap{};
    EXPECT_EQ(kv_bs_prc_chord_bound(bs, 1, 9, &cap), 7);
    EXPECT_EQ(cap.axis_len, 8);  // raw parameters, not clamped
    del(bs);
}

// ---------------------------------------------------------------------------
// The closest point falls back to the sampled feet.

TEST_F(ProcCurve, ClosestPointWithoutAFootOperation)
{
    // A half circle of radius 2: the nearest point of (1, 1) is at 45 deg;
    // of (3, -1) the start; of (-0.5, 0.1) near pi.
    KV_SPLINE* bs = shaped(circle(2), {0, pi});
    struct Case {
        double P[3];
        double t;
    };
    const Case cases[] = {
        {{1, 1, 0}, pi / 4},
        {{3, -1, 0}, 0},
        {{-0.5, 0.1, 0}, pi - std::atan(0.2)},
        {{-1, -1, 0}, pi},
    };
    for (const Case& c : cases) {
        double t = -9;
        ASSERT_EQ(kv_bez_closest_param(bs, c.P, &t), 1);
        EXPECT_NEAR(t, c.t, 1e-7) << c.P[0] << " " << c.P[1];
        double params[8];
        const int n = kv_bez_perp_params(c.P, bs, 0, pi, params);
        ASSERT_GE(n, 0);
        for (int i = 0; i < n; ++i) {
            // Each answer is a foot: the tangent is perpendicular to X - P.
            const double x = 2 * std::cos(params[i]), y = 2 * std::sin(params[i]);
            EXPECT_NEAR((x - c.P[0]) * -y + (y - c.P[1]) * x, 0, 1e-6);
        }
    }
    del(bs);
}

// ---------------------------------------------------------------------------
// Shared data: every copy order and free order releases the data once, when
// the last record goes; the records left keep evaluating and keep a live
// master.

// Curves: a the built record, b a copy of a, c a copy of b, d a copy of a
// through the one-span curve copy.
TEST_F(ProcCurve, CopiesShareTheDataUntilTheLastIsFreed)
{
    std::vector<int> order = {0, 1, 2, 3};
    int runs = 0;
    do {
        SCOPED_TRACE(::testing::PrintToString(order));
        released = 0;
        KV_SPLINE* s[4];
        s[0] = shaped(circle(1), {0, 2 * pi});
        s[1] = make_spline(3, 1, {0, 1}, {0, 0, 0, 1, 0, 0});
        s[2] = make_spline(3, 1, {0, 1}, {0, 0, 0, 1, 0, 0});
        ASSERT_EQ(kv_bs_prc_copy(s[0], s[1], 1), 0);
        ASSERT_EQ(kv_bs_prc_copy(s[1], s[2], 1), 0);
        s[3] = make_spline(3, 1, {0, 1}, {0, 0, 0, 1, 0, 0});
        ASSERT_EQ(kv_bez_copy(s[0], s[3]), s[3]);
        auto rec = [&](int i) {
            return static_cast<KV_BS_PRC*>(kv_prop_get(&s[i]->props, KV_PROP_BS_PRC));
        };
        // A curve copy's master is the record it was copied from.
        EXPECT_EQ(rec(0)->master, rec(0));
        EXPECT_EQ(rec(1)->master, rec(0));
        EXPECT_EQ(rec(2)->master, rec(1));
        EXPECT_EQ(rec(3)->master, rec(0));
        bool alive[4] = {true, true, true, true};
        for (int k = 0; k < 4; ++k) {
            del(s[order[static_cast<size_t>(k)]]);
            alive[order[static_cast<size_t>(k)]] = false;
            EXPECT_EQ(released, k == 3 ? 1 : 0) << k;
            for (int i = 0; i < 4; ++i) {
                if (!alive[i]) continue;
                double X[3];
                double* out[1] = {X};
                ASSERT_EQ(kv_bs_prc_eval(0.5, 0, s[i], out), 0);
                EXPECT_NEAR(X[0], std::cos(0.5), 1e-15);
                // Masters stay among the live records.
                bool live = false;
                for (int j = 0; j < 4; ++j) live |= alive[j] && rec(i)->master == rec(j);
                EXPECT_TRUE(live) << i;
            }
        }
        ++runs;
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(runs, 24);
}

TEST_F(ProcCurve, BuiltWithASharingMaster)
{
    released = 0;
    KV_SPLINE* a = shaped(circle(1), {0, 2 * pi});
    KV_SPLINE* b = make_spline(3, 1, {0, 2 * pi}, {0, 0, 0, 1, 0, 0});
    KV_BS_PRC* ra = static_cast<KV_BS_PRC*>(kv_prop_get(&a->props, KV_PROP_BS_PRC));
    KV_BS_PRC* rb = kv_bld_bs_prc(b, 0, 0, ra, ra->data, shape_eval, shape_release);
    ASSERT_TRUE(rb);
    EXPECT_EQ(rb->master, ra);
    kv_prop_set(&b->props, rb, KV_PROP_BS_PRC, sizeof(KV_BS_PRC), 0);
    del(a);
    EXPECT_EQ(released, 0);
    double X[3];
    double* out[1] = {X};
    EXPECT_EQ(kv_bs_prc_eval(0, 0, b, out), 0);
    EXPECT_EQ(rb->master, rb);
    del(b);
    EXPECT_EQ(released, 1);
    // Copying a spline's record onto the spline itself keeps the data.
    KV_SPLINE* c = shaped(circle(1), {0, 2 * pi});
    EXPECT_EQ(kv_bs_prc_copy(c, c, 1), 0);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(kv_bs_prc_eval(0, 0, c, out), 0);
    del(c);
    EXPECT_EQ(released, 2);
}

// Surfaces: records as the builder leaves them (zero-filled, then filled).
int srf_released = 0;
KV_SRF_PRC* srf_freed_with = nullptr;
void srf_release(KV_SRF_PRC** rec)
{
    ++srf_released;
    srf_freed_with = *rec;
    kv_free(&(*rec)->data, sizeof(double));
}
int srf_eval(double u, double v, int, int, KV_SURFACE* srf, double** out)
{
    KV_SRF_PRC* rec = static_cast<KV_SRF_PRC*>(kv_prop_get(&srf->props, KV_PROP_SRF_PRC));
    const double z = *static_cast<double*>(rec->data);
    out[0][0] = u;
    out[0][1] = v;
    out[0][2] = z;
    return 0;
}

KV_SURFACE* flat()
{
    kvtest::SrfData d;
    d.ku = d.kv = {0, 1};
    d.pts = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    return kvtest::make_srf(d);
}

KV_SRF_PRC* srf_record(KV_SURFACE* srf, KV_SRF_PRC* master, void* data)
{
    KV_SRF_PRC* rec = kv_bld_srf_prc(srf, 0, 0, master, data, srf_eval, nullptr, srf_release);
    kv_prop_set(&srf->props, rec, KV_PROP_SRF_PRC, sizeof(KV_SRF_PRC), 1);
    return rec;
}

KV_SRF_PRC* srf_rec(KV_SURFACE* s)
{
    return static_cast<KV_SRF_PRC*>(kv_prop_get(&s->props, KV_PROP_SRF_PRC));
}

TEST_F(ProcCurve, SurfaceCopiesShareTheDataUntilTheLastIsFreed)
{
    std::vector<int> order = {0, 1, 2, 3};
    do {
        SCOPED_TRACE(::testing::PrintToString(order));
        srf_released = 0;
        KV_SURFACE* s[4] = {flat(), flat(), flat(), flat()};
        double* z = static_cast<double*>(kv_alloc(sizeof(double)));
        *z = 4.5;
        srf_record(s[0], nullptr, z);
        ASSERT_EQ(kv_srf_prc_copy(s[0], s[1], 0), 0);
        ASSERT_EQ(kv_srf_prc_copy(s[1], s[2], 0), 0);
        // A record built on the master's data shares it.
        srf_record(s[3], srf_rec(s[0]), z);
        // A surface copy keeps its source's master.
        EXPECT_EQ(srf_rec(s[1])->master, srf_rec(s[0]));
        EXPECT_EQ(srf_rec(s[2])->master, srf_rec(s[0]));
        bool alive[4] = {true, true, true, true};
        for (int k = 0; k < 4; ++k) {
            const int gone = order[static_cast<size_t>(k)];
            KV_SRF_PRC* last = srf_rec(s[gone]);
            kv_free_srf(&s[gone]);
            alive[gone] = false;
            EXPECT_EQ(srf_released, k == 3 ? 1 : 0) << k;
            if (k == 3) {
                EXPECT_EQ(srf_freed_with, last);  // the routine gets the record's address
            }
            for (int i = 0; i < 4; ++i) {
                if (!alive[i]) continue;
                double P[3];
                double* out[1] = {P};
                ASSERT_EQ(kv_srf_prc_eval(0.25, 0.5, 0, 0, s[i], out), 0);
                EXPECT_EQ(P[2], 4.5);
                bool live = false;
                for (int j = 0; j < 4; ++j) live |= alive[j] && srf_rec(s[i])->master == srf_rec(s[j]);
                EXPECT_TRUE(live) << i;
            }
        }
    } while (std::next_permutation(order.begin(), order.end()));
    // A zero-filled record holds its data alone.
    srf_released = 0;
    KV_SURFACE* one = flat();
    auto* rec = static_cast<KV_SRF_PRC*>(kv_alloc_zero(1, sizeof(KV_SRF_PRC)));
    rec->methods = static_cast<KV_SRF_PRC_METHODS*>(kv_alloc_zero(1, sizeof(KV_SRF_PRC_METHODS)));
    rec->methods->free = srf_release;
    rec->data = kv_alloc(sizeof(double));
    kv_prop_set(&one->props, rec, KV_PROP_SRF_PRC, sizeof(KV_SRF_PRC), 1);
    // Copying onto itself changes nothing.
    EXPECT_EQ(kv_srf_prc_copy(one, one, 0), 0);
    EXPECT_EQ(srf_rec(one), rec);
    kv_free_srf(&one);
    EXPECT_EQ(srf_released, 1);
}

}  // namespace

}  // namespace bs_prc_test
