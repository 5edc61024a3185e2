// Analytic surface forms, conic spans, surface-point records, the surface
// Newton iterations and the analytic distances.  The fixtures are exact
// rational nets made here from closed forms: a profile in the (r, z) plane
// swept around the z axis in 1 to 4 circle spans, then moved by a rigid
// motion and a uniform scale, so every record can be checked against the
// geometry the net was made from.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/face/kv_topo_copy.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "kv/eval/surface/kv_bibez.h"
#include "kv/eval/numeric/kv_ccrv_prop.h"
#include "kv/eval/curve/kv_con_prop.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/eval/surface/kv_set_srfd.h"
#include "kv/eval/surface/kv_spt.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/eval/locate/kv_srf_newton.h"
#include "kv/eval/surface/kv_srf_prc.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/surface/kv_srf_kn.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"

namespace srf_form_test {

namespace {

const double kPi = std::acos(-1.0);

// ---------------------------------------------------------------------------
// Fixtures.

// Local coordinates to model: X = o + s R x.
struct Frame {
    double o[3] = {0, 0, 0};
    double R[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double s = 1.0;
    void map(const double* x, double* out) const
    {
        for (int r = 0; r < 3; ++r)
            out[r] = o[r] + s * (R[r][0] * x[0] + R[r][1] * x[1] + R[r][2] * x[2]);
    }
    void dir(const double* x, double* out) const
    {
        for (int r = 0; r < 3; ++r) out[r] = R[r][0] * x[0] + R[r][1] * x[1] + R[r][2] * x[2];
    }
};

// A tilted frame: rotation about (1, 2, 2)/3 by 0.7, moved to (1, -2, 0.5).
Frame tilted(double s = 1.0)
{
    Frame f;
    const double a[3] = {1.0 / 3, 2.0 / 3, 2.0 / 3}, t = 0.7;
    const double c = std::cos(t), sn = std::sin(t);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) f.R[i][j] = (i == j ? c : 0.0) + (1 - c) * a[i] * a[j];
    f.R[0][1] -= sn * a[2];
    f.R[0][2] += sn * a[1];
    f.R[1][0] += sn * a[2];
    f.R[1][2] -= sn * a[0];
    f.R[2][0] -= sn * a[1];
    f.R[2][1] += sn * a[0];
    f.o[0] = 1 * s;
    f.o[1] = -2 * s;
    f.o[2] = 0.5 * s;
    f.s = s;
    return f;
}

// A profile curve in the (r, z) half plane.
struct Profile {
    int m = 1;
    std::vector<double> knots;  // n + 2m - 1 values
    std::vector<double> r, z, w;
};

Profile line_profile(double r0, double z0, double r1, double z1)
{
    Profile p;
    p.knots = {0, 1};
    p.r = {r0, r1};
    p.z = {z0, z1};
    p.w = {1, 1};
    return p;
}

// A circular arc of the (r, z) plane about (cr, cz) from angle a0 in n
// equal spans of angle da each (double interior knots).
Profile arc_profile(double cr, double cz, double rad, double a0, double da, int n)
{
    Profile p;
    p.m = 2;
    const double h = std::cos(da / 2);
    for (int k = 0; k <= n; ++k) {
        p.knots.push_back(k);
        p.knots.push_back(k);
    }
    for (int i = 0; i <= 2 * n; ++i) {
        const double a = a0 + da * i / 2.0;
        const double f = (i % 2) ? 1.0 / h : 1.0;
        p.r.push_back(cr + rad * f * std::cos(a));
        p.z.push_back(cz + rad * f * std::sin(a));
        p.w.push_back((i % 2) ? h : 1.0);
    }
    return p;
}

struct SweptNet {
    Profile prof;
    int narcs = 4;
    double angle = 2 * kPi;  // negative: the circles run clockwise
    bool around_u = true;
    Frame frame;
    double squash_y = 1.0;  // circles made ellipses when not 1
};

// The net of the profile swept about z: circle direction in u (around_u)
// or v, Euclidean rational storage.
kvtest::SrfData rev_data(const SweptNet& s)
{
    const int n = s.narcs;
    const double th = s.angle / n, h = std::cos(th / 2);
    std::vector<double> cx, cy, cw, ck;
    for (int i = 0; i <= 2 * n; ++i) {
        const double a = th * i / 2.0, f = (i % 2) ? 1.0 / h : 1.0;
        cx.push_back(f * std::cos(a));
        cy.push_back(f * std::sin(a) * s.squash_y);
        cw.push_back((i % 2) ? h : 1.0);
    }
    for (int k = 0; k <= n; ++k) {
        ck.push_back(k);
        ck.push_back(k);
    }
    const Profile& p = s.prof;
    const int np = static_cast<int>(p.r.size());
    kvtest::SrfData d;
    d.rat = 1;
    const int nc = 2 * n - 1;
    const int npspans = static_cast<int>(p.knots.size()) - 2 * p.m + 1;
    if (s.around_u) {
        d.mu = 2, d.nu = nc, d.ku = ck;
        d.mv = p.m, d.nv = npspans, d.kv = p.knots;
    } else {
        d.mu = p.m, d.nu = npspans, d.ku = p.knots;
        d.mv = 2, d.nv = nc, d.kv = ck;
    }
    const int ci = 2 * n + 1;
    const int outer = s.around_u ? np : ci, inner = s.around_u ? ci : np;
    for (int a = 0; a < outer; ++a)
        for (int b = 0; b < inner; ++b) {
            const int i = s.around_u ? b : a, j = s.around_u ? a : b;
            const double x[3] = {p.r[j] * cx[i], p.r[j] * cy[i], p.z[j]};
            double X[3];
            s.frame.map(x, X);
            d.pts.insert(d.pts.end(), {X[0], X[1], X[2], p.w[j] * cw[i]});
        }
    return d;
}

KV_SURFACE* rev_srf(const SweptNet& s, int stype)
{
    KV_SURFACE* srf = kvtest::make_srf(rev_data(s));
    if (srf) srf->stype = stype;
    return srf;
}

void expect_vec(const double* a, const double* b, double tol, const char* what)
{
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[c], b[c], tol) << what << " [" << c << "]";
}

void expect_parallel(const double* a, const double* b, const char* what)
{
    double dot = 0;
    for (int c = 0; c < 3; ++c) dot += a[c] * b[c];
    EXPECT_NEAR(std::fabs(dot), 1.0, 1e-9) << what;
}

// The model point of local (x, y, z).
std::vector<double> at(const Frame& f, double x, double y, double z)
{
    const double l[3] = {x, y, z};
    std::vector<double> out(3);
    f.map(l, out.data());
    return out;
}

class SrfForm : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (KV_SURFACE* s : made) {
            KV_OB* ob = s;
            kv_delete(&ob);
        }
    }
    KV_SURFACE* keep(KV_SURFACE* s)
    {
        EXPECT_NE(s, nullptr);
        made.push_back(s);
        return s;
    }
    std::vector<KV_SURFACE*> made;
};

// ---------------------------------------------------------------------------
// Conic spans.

TEST(ConicProp, QuarterCircleAndTypesByMiddleWeight)
{
    const double s = std::sqrt(0.5);
    struct Case {
        double w1;
        int type;
    } cases[] = {{s, 3}, {1.0, 2}, {1.5, 5}, {0.5, 4}};
    for (const Case& c : cases) {
        KV_SPLINE* bs = kvtest::make_spline(2, 2, {0, 0, 1, 1}, {1, 0, 1, 1, 1, c.w1, 0, 1, 1}, 1);
        KV_CONIC_PROP rec;
        EXPECT_EQ(kv_conic_prop(bs, &rec), c.type) << c.w1;
        EXPECT_EQ(rec.type, c.type);
        EXPECT_EQ(kv_conic_type(bs), c.type);
        EXPECT_DOUBLE_EQ(rec.normal[2], -1.0);
        double centre[2], r, n[3];
        EXPECT_EQ(kv_conic_circle(bs, &rec, centre, &r, n), c.type == 3 ? 1 : 0);
        if (c.type == 3) {
            EXPECT_NEAR(centre[0], 0.0, 1e-14);
            EXPECT_NEAR(centre[1], 0.0, 1e-14);
            EXPECT_NEAR(r, 1.0, 1e-14);
            EXPECT_DOUBLE_EQ(n[2], -1.0);
            EXPECT_EQ(kv_conic_circle(bs, nullptr, centre, &r, n), 1);
        }
        kv_bs_free(&bs);
    }
}

TEST(ConicProp, CollinearLinesAndScaleFreeDegeneracy)
{
    // Collinear: type 0.
    KV_SPLINE* bs = kvtest::make_spline(3, 2, {0, 0, 1, 1}, {0, 0, 0, 1, 1, 1, 2, 2, 2});
    KV_CONIC_PROP rec;
    EXPECT_EQ(kv_conic_prop(bs, &rec), 0);
    EXPECT_EQ(rec.type, 0);
    kv_bs_free(&bs);
    // Degree 1: 1 and the record untouched.
    bs = kvtest::make_spline(3, 1, {0, 1}, {0, 0, 0, 1, 1, 1});
    rec.type = 77;
    EXPECT_EQ(kv_conic_prop(bs, &rec), 1);
    EXPECT_EQ(rec.type, 77);
    EXPECT_EQ(kv_conic_prop(nullptr, &rec), 0);
    kv_bs_free(&bs);
    // A 120-degree arc of radius 1e-5 is as much a circle as one of radius 1.
    // (At 1e-5 the determinant is about 1e-20, below any absolute bound.)
    for (double scale : {1.0, 1e-5, 1e3}) {
        const double h = 0.5, t = std::sqrt(3.0);
        bs = kvtest::make_spline(
            3, 2, {0, 0, 1, 1},
            {scale, 0, 0, 1, scale, scale * t, 0, h, -0.5 * scale, scale * t / 2, 0, 1}, 1);
        double c[3], r, n[3];
        EXPECT_EQ(kv_conic_prop(bs, &rec), 3) << scale;
        EXPECT_EQ(kv_conic_circle(bs, &rec, c, &r, n), 1) << scale;
        EXPECT_NEAR(r, scale, 1e-12 * scale);
        EXPECT_NEAR(std::hypot(c[0], c[1]), 0.0, 1e-12 * scale);
        kv_bs_free(&bs);
    }
}

TEST(ConicProp, SpansOfALongerSplineAreExtracted)
{
    // Four quarter spans of a circle of radius 2 about (1, 1, 0): each span
    // is a circle with that centre, its knots those of the span.
    const double s = std::sqrt(0.5);
    const double x[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1}, y[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
    std::vector<double> pts;
    for (int i = 0; i < 9; ++i)
        pts.insert(pts.end(), {1 + 2 * x[i], 1 + 2 * y[i], 0, i % 2 ? s : 1});
    KV_SPLINE* bs = kvtest::make_spline(3, 2, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4}, pts, 1);
    int k = 0;
    for (KV_NODE* nd = bs->node0; nd != bs->noden; nd = nd->next) {
        if (*nd->t == *nd->next->t) continue;
        bs->node = nd;
        KV_CONIC_PROP rec;
        double c[3], r, n[3];
        ASSERT_EQ(kv_conic_prop(bs, &rec), 3);
        EXPECT_EQ(rec.t0, k);
        EXPECT_EQ(rec.t1, k + 1);
        EXPECT_EQ(rec.node, nd);
        ASSERT_EQ(kv_conic_circle(bs, &rec, c, &r, n), 1);
        EXPECT_NEAR(c[0], 1, 1e-14);
        EXPECT_NEAR(c[1], 1, 1e-14);
        EXPECT_NEAR(r, 2, 1e-14);
        EXPECT_NEAR(n[2], -1, 1e-14);  // unit (P0 - P1) x (P2 - P1)
        ++k;
    }
    EXPECT_EQ(k, 4);
    kv_bs_free(&bs);
}

TEST(ConicProp, ParabolaFrameStartsAtNode0)
{
    // (0, 0), (1, 2), (2, 0): the first node of the list carries a knot
    // only, the frame starts at the first control point.
    KV_SPLINE* bs = kvtest::make_spline(2, 2, {5, 5, 6, 6}, {0, 0, 1, 2, 2, 0});
    double p0[3], cd[3], ad[3], len, shape, n[3];
    ASSERT_EQ(kv_parabola_frame(bs, p0, cd, ad, &len, &shape, n), 1);
    EXPECT_DOUBLE_EQ(p0[0], 0.0);
    EXPECT_DOUBLE_EQ(p0[1], 0.0);
    EXPECT_DOUBLE_EQ(len, 2.0);
    EXPECT_DOUBLE_EQ(cd[0], 1.0);
    EXPECT_DOUBLE_EQ(ad[1], 1.0);
    EXPECT_DOUBLE_EQ(n[2], 1.0);
    // d1 = 1, d2 = 4: sqrt(1) sqrt(1/4 + 1) - 1/2.
    EXPECT_NEAR(shape, std::sqrt(1.25) - 0.5, 1e-15);
    kv_bs_free(&bs);
    bs = kvtest::make_spline(2, 2, {0, 0, 1, 1}, {0, 0, 1, 0, 2, 0});
    EXPECT_EQ(kv_parabola_frame(bs, p0, cd, ad, &len, &shape, n), 0);  // apex on the chord
    kv_bs_free(&bs);
}

TEST(ConicProp, PrincipalAxesOfPointsAlongX)
{
    // Points at x = -2 .. 2 on the line y = 1, z = 3, moments about the
    // origin, axes about the centroid.
    double mom[10] = {};
    for (int i = -2; i <= 2; ++i) {
        const double p[3] = {double(i), 1, 3};
        mom[0] += 1;
        for (int c = 0; c < 3; ++c) mom[1 + c] += p[c], mom[4 + c] += p[c] * p[c];
        mom[7] += p[1] * p[2], mom[8] += p[0] * p[2], mom[9] += p[0] * p[1];
    }
    const double o[3] = {0, 0, 0}, q[3] = {0, 1, 3};
    double a0[3], a1[3], a2[3], m0, m1, m2;
    int err = -1;
    kv_principal_axes(mom, o, q, 1e-12, a0, a1, a2, &m0, &m1, &m2, &err);
    EXPECT_EQ(err, 0);
    const double ex[3] = {1, 0, 0}, ey[3] = {0, 1, 0}, ez[3] = {0, 0, 1};
    expect_vec(a0, ex, 1e-12, "axis0");
    expect_vec(a1, ey, 1e-12, "axis1");
    expect_vec(a2, ez, 1e-12, "axis2");
    EXPECT_NEAR(m0, 0.0, 1e-12);
    EXPECT_NEAR(m1, 10.0, 1e-12);  // sum of x^2
    EXPECT_NEAR(m2, 10.0, 1e-12);
}

// ---------------------------------------------------------------------------
// Cylinders and cones.

struct RuledCase {
    int narcs;
    bool around_u;
    double angle_sign;
    double r0, r1;      // profile radii at z = 0 and z = h (equal: cylinder)
    bool down;          // profile runs from z = h to 0
    bool full = false;  // a whole circle in narcs spans (else quarter spans)
};

TEST_F(SrfForm, CylindersAndConesMatchTheirClosedForms)
{
    const double h = 3.0;
    const RuledCase cases[] = {
        {1, true, 1, 2, 2, false},
        {2, true, -1, 2, 2, false},
        {3, false, 1, 2, 2, false},
        {4, false, -1, 2, 2, true},
        {4, true, 1, 2, 2, true},
        {1, true, 1, 1, 2.5, false},
        {2, false, 1, 1, 2.5, false},
        {3, true, -1, 2.5, 1, false},
        {4, false, 1, 0, 2, false},
        {4, true, -1, 2, 0, false},
        {3, true, 1, 0, 1.5, true},
        {3, true, 1, 2, 2, false, true},  // three 120-degree spans
        {3, false, -1, 1, 2, true, true},
    };
    const Frame f = tilted(1.0);
    for (const RuledCase& c : cases) {
        SweptNet s;
        s.narcs = c.narcs;
        s.around_u = c.around_u;
        s.angle = c.angle_sign * 2 * kPi * (c.full ? 1.0 : c.narcs / 4.0);
        s.frame = f;
        s.prof = c.down ? line_profile(c.r1, h, c.r0, 0) : line_profile(c.r0, 0, c.r1, h);
        const bool cone = c.r0 != c.r1;
        KV_SURFACE* srf = keep(rev_srf(s, cone ? 3 : 2));
        const bool pole_start = (c.down ? c.r1 : c.r0) == 0, pole_end = (c.down ? c.r0 : c.r1) == 0;
        const int pole = (pole_start ? 1 : 0) | (pole_end ? 2 : 0);
        (c.around_u ? srf->polev : srf->poleu) = pole;
        SCOPED_TRACE(testing::Message()
                     << "narcs " << c.narcs << " around_u " << c.around_u << " sign "
                     << c.angle_sign << " r " << c.r0 << ".." << c.r1 << " down " << c.down);
        ASSERT_EQ(kv_srf_form(srf), srf->stype);
        int st = -1;
        void* rec = kv_srf_form_rec(srf, &st);
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(kv_srf_form_rec(srf, &st), rec);  // cached
        // Normal of the net: Pu x Pv points away from the axis when the
        // circles run in u counter-clockwise and the profile rises.
        const int orient = (c.around_u ? 1 : -1) * (c.angle_sign > 0 ? 1 : -1) * (c.down ? -1 : 1);
        const double zdir[3] = {0, 0, 1};
        double axis[3];
        f.dir(zdir, axis);
        const std::vector<double> start = at(f, 0, 0, c.down ? h : 0);
        const std::vector<double> end = at(f, 0, 0, c.down ? 0 : h);
        if (!cone) {
            const KV_CYL_PROP* cy = static_cast<KV_CYL_PROP*>(rec);
            EXPECT_EQ(cy->srf, srf);
            EXPECT_EQ(cy->pdir, c.around_u ? 2 : 1);
            EXPECT_EQ(cy->narcs, c.narcs);
            EXPECT_EQ(cy->orient, orient);
            EXPECT_NEAR(cy->radius, 2.0, 1e-12);
            EXPECT_NEAR(cy->length, h, 1e-12);
            expect_vec(cy->start, start.data(), 1e-12, "start");
            expect_vec(cy->end, end.data(), 1e-12, "end");
            const double sign = c.down ? -1 : 1;
            const double ax[3] = {sign * axis[0], sign * axis[1], sign * axis[2]};
            expect_vec(cy->axis, ax, 1e-12, "axis");
            for (int i = 0; i < cy->narcs; ++i) EXPECT_EQ(cy->arcs[i].type, 3);
        } else {
            const KV_CNE_PROP* cn = static_cast<KV_CNE_PROP*>(rec);
            const double rs = std::fmin(c.r0, c.r1), rl = std::fmax(c.r0, c.r1);
            const double zs = c.r0 < c.r1 ? 0 : h, zl = h - zs;
            EXPECT_EQ(cn->narcs, c.narcs);
            EXPECT_EQ(cn->orient, orient);
            EXPECT_NEAR(cn->r1, rs, 1e-12);
            EXPECT_NEAR(cn->r2, rl, 1e-12);
            EXPECT_NEAR(cn->length, h, 1e-12);
            expect_vec(cn->c1, at(f, 0, 0, zs).data(), 1e-12, "c1");
            expect_vec(cn->c2, at(f, 0, 0, zl).data(), 1e-12, "c2");
            const double sign = zl > zs ? 1 : -1;
            const double ax[3] = {sign * axis[0], sign * axis[1], sign * axis[2]};
            expect_vec(cn->axis, ax, 1e-12, "axis");
            // The smaller circle at the start or end of the line direction.
            const bool small_at_start = (zs == 0) != c.down;
            const int kind = c.around_u ? (small_at_start ? 0 : 2) : (small_at_start ? 3 : 1);
            EXPECT_EQ(cn->kind, kind);
        }
    }
}

// Knots inserted along the rulings add rows of control points between the
// end circles without changing the shape: still the same cylinder or cone,
// judged against the closed form; a middle row moved off the ruling is
// refused.
TEST_F(SrfForm, KnotsAlongTheRulingsKeepTheForm)
{
    const double P[3] = {1, -2, 0.5}, Q[3] = {1, -2, 3.5};  // axis along z, length 3
    struct Case {
        const char* what;
        double r0, r1;
        std::vector<double> knots;  // u fractions of the domain
        bool bend;                  // the first inserted row pushed outwards
        bool form;
    } cases[] = {
        {"cylinder, one knot", 2, 2, {1.0 / 3}, false, true},
        {"cylinder, two knots", 2, 2, {0.25, 0.8}, false, true},
        {"cone, one knot", 0.5, 2, {0.6}, false, true},
        {"cone, two knots", 2, 0.75, {0.2, 0.5}, false, true},
        {"cylinder, bent middle row", 2, 2, {0.5}, true, false},
        {"cone, bent middle row", 0.5, 2, {0.5}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int st = 0;
        const bool cyl = c.r0 == c.r1;
        KV_SURFACE* srf = keep(cyl ? kv_srf_cylinder(P, Q, c.r0, &st) : kv_srf_cone(P, Q, c.r0, c.r1, &st));
        ASSERT_NE(srf, nullptr);
        ASSERT_EQ(srf->mu, 1);
        const int stype = srf->stype;
        ASSERT_EQ(stype, cyl ? 2 : 3);
        const double u0 = *srf->node0->u, u1 = *srf->noden->u;
        for (double f : c.knots) ASSERT_EQ(kv_srf_insert_knot(u0 + f * (u1 - u0), 1, srf, 0, 1e-10), 1);
        if (c.bend) {
            // The control points of the first inserted row, 1e-3 outwards.
            for (KV_SNODE* x = srf->node0->unext; x; x = x->vnext) {
                const double w = srf->ratv == -1 || srf->ratu == -1 ? x->Pw[3] : 1.0;
                x->Pw[0] += 1e-3 * w;
            }
        }
        EXPECT_EQ(kv_srf_form(srf), c.form ? stype : 0);
        void* rec = kv_srf_form_rec(srf, &st);
        if (!c.form) {
            EXPECT_EQ(rec, nullptr);
            continue;
        }
        ASSERT_NE(rec, nullptr);
        if (cyl) {
            const KV_CYL_PROP* cy = static_cast<KV_CYL_PROP*>(rec);
            EXPECT_NEAR(cy->length, 3, 1e-12);
            EXPECT_NEAR(cy->radius, 2, 1e-12);
            expect_vec(cy->start, P, 1e-12, "start");
            expect_vec(cy->end, Q, 1e-12, "end");
        } else {
            const KV_CNE_PROP* cn = static_cast<KV_CNE_PROP*>(rec);
            EXPECT_NEAR(cn->length, 3, 1e-12);
            EXPECT_NEAR(cn->r1, std::fmin(c.r0, c.r1), 1e-12);
            EXPECT_NEAR(cn->r2, std::fmax(c.r0, c.r1), 1e-12);
            expect_vec(cn->c1, c.r0 < c.r1 ? P : Q, 1e-12, "c1");
            expect_vec(cn->c2, c.r0 < c.r1 ? Q : P, 1e-12, "c2");
        }
    }
}

TEST_F(SrfForm, NetsThatOnlyClaimTheFormAreRefused)
{
    const Frame f = tilted(1.0);
    struct Case {
        const char* what;
        SweptNet net;
        int stype;
        int edit;  // 1: the third span's shoulder moved outwards
    };
    std::vector<Case> cases;
    SweptNet five;
    five.narcs = 5;
    five.prof = line_profile(2, 0, 2, 3);
    five.frame = f;
    cases.push_back({"five spans", five, 2, 0});
    SweptNet ellipse = five;
    ellipse.narcs = 4;
    ellipse.squash_y = 0.8;
    ellipse.prof = line_profile(1, 0, 2, 3);
    cases.push_back({"elliptic frustum", ellipse, 3, 0});
    SweptNet equal = five;
    equal.narcs = 4;
    cases.push_back({"cone with equal radii", equal, 3, 0});
    cases.push_back({"circle edited in its third span", equal, 2, 1});
    SweptNet edited_cone = equal;
    edited_cone.prof = line_profile(1, 0, 2, 3);
    cases.push_back({"cone edited in its third span", edited_cone, 3, 1});
    SweptNet sphere;
    sphere.prof = arc_profile(0, 0, 2, -kPi / 2, kPi / 2, 2);
    sphere.frame = f;
    cases.push_back({"sphere claimed as a torus", sphere, 5, 0});
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        KV_SURFACE* srf = keep(rev_srf(c.net, c.stype));
        if (c.edit) {
            // Control point 5 of each circle row (third span's shoulder).
            for (KV_SNODE* row = srf->node0; row; row = row->vnext) {
                KV_SNODE* x = row;
                for (int i = 0; i < 5; ++i) x = x->unext;
                for (int k = 0; k < 3; ++k) x->Pw[k] *= 1.05;
            }
        }
        EXPECT_EQ(kv_srf_form(srf), 0);
        int st = -1;
        EXPECT_EQ(kv_srf_form_rec(srf, &st), nullptr);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(srf->props, nullptr) << "a failed build caches nothing";
    }
}

TEST_F(SrfForm, ARecordIsDroppedWithTheNetAndRederived)
{
    SweptNet s;
    s.prof = line_profile(2, 0, 2, 3);
    KV_SURFACE* srf = keep(rev_srf(s, 2));
    ASSERT_EQ(kv_srf_form(srf), 2);
    EXPECT_NE(kv_prop_get(&srf->props, KV_PROP_CYLINDER), nullptr);
    // Scaled unevenly behind the class's back: the stype still claims a
    // cylinder, the dropped record is re-derived and refused.
    for (KV_SNODE* row = srf->node0; row; row = row->vnext)
        for (KV_SNODE* x = row; x; x = x->unext) x->Pw[1] *= 1.5;
    kv_prop_free_all(&srf->props);
    EXPECT_EQ(srf->stype, 2);
    EXPECT_EQ(kv_srf_form(srf), 0);
    // Through the class: a similarity keeps the form, an uneven scale not.
    KV_SURFACE* sph = keep(rev_srf(
        [] {
            SweptNet r;
            r.prof = arc_profile(0, 0, 2, -kPi / 2, kPi / 2, 2);
            return r;
        }(),
        4));
    sph->polev = 3;
    ASSERT_EQ(kv_srf_form(sph), 4);
    const double origin[3] = {0, 0, 0};
    ASSERT_EQ(kv_scale(sph, origin, 2.0), 0);
    ASSERT_EQ(kv_srf_form(sph), 4);
    EXPECT_NEAR(static_cast<KV_SPH_PROP*>(kv_srf_form_rec(sph, nullptr))->radius, 4.0, 1e-12);
    double rows[4][4] = {{1, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    double* rp[4] = {rows[0], rows[1], rows[2], rows[3]};
    ASSERT_EQ(kv_transform(sph, rp), 0);
    EXPECT_EQ(kv_srf_form(sph), 0);
    // A procedural surface is no analytic form, and nothing is built.
    KV_SURFACE* prc = keep(rev_srf(s, 2));
    void* rec = kv_alloc_zero(1, sizeof(KV_SRF_PRC));
    ASSERT_EQ(kv_prop_set(&prc->props, rec, KV_PROP_SRF_PRC, sizeof(KV_SRF_PRC), 1), 1);
    EXPECT_EQ(kv_srf_form(prc), 0);
    EXPECT_EQ(kv_prop_get(&prc->props, KV_PROP_CYLINDER), nullptr);
}

// ---------------------------------------------------------------------------
// Spheres, tori, revolutions and planes.

TEST_F(SrfForm, SpheresInEitherDirection)
{
    const Frame f = tilted(1.0);
    for (bool around_u : {true, false})
        for (double sign : {1.0, -1.0}) {
            SCOPED_TRACE(testing::Message() << "around_u " << around_u << " sign " << sign);
            SweptNet s;
            s.around_u = around_u;
            s.angle = sign * 2 * kPi;
            s.frame = f;
            s.prof = arc_profile(0, 0, 1.5, -kPi / 2, kPi / 2, 2);
            KV_SURFACE* srf = keep(rev_srf(s, 4));
            (around_u ? srf->polev : srf->poleu) = 3;
            ASSERT_EQ(kv_srf_form(srf), 4);
            const KV_SPH_PROP* r = static_cast<KV_SPH_PROP*>(kv_srf_form_rec(srf, nullptr));
            EXPECT_EQ(r->pdir, around_u ? 1 : 2);
            EXPECT_EQ(r->orient, (around_u ? 1 : -1) * (sign > 0 ? 1 : -1));
            EXPECT_NEAR(r->radius, 1.5, 1e-12);
            expect_vec(r->centre, f.o, 1e-12, "centre");
            const double z[3] = {0, 0, 1};
            double axis[3];
            f.dir(z, axis);
            expect_parallel(r->axis, axis, "axis");
            EXPECT_NEAR(r->ref[0] * r->axis[0] + r->ref[1] * r->axis[1] + r->ref[2] * r->axis[2],
                        0.0, 1e-12);
            EXPECT_EQ(r->nuarcs, around_u ? 4 : 2);
            EXPECT_EQ(r->nvarcs, around_u ? 2 : 4);
        }
}

TEST_F(SrfForm, ToriInEitherDirection)
{
    const Frame f = tilted(1.0);
    for (bool around_u : {true, false})
        for (int narcs : {3, 4}) {
            SCOPED_TRACE(testing::Message() << "around_u " << around_u << " narcs " << narcs);
            SweptNet s;
            s.around_u = around_u;
            s.narcs = narcs;
            s.angle = 2 * kPi * narcs / 4.0;
            s.frame = f;
            s.prof = arc_profile(3, 0, 1, 0, kPi / 2, 4);
            KV_SURFACE* srf = keep(rev_srf(s, 5));
            ASSERT_EQ(kv_srf_form(srf), 5);
            const KV_TOR_PROP* r = static_cast<KV_TOR_PROP*>(kv_srf_form_rec(srf, nullptr));
            EXPECT_EQ(r->pdir, around_u ? 1 : 2);
            EXPECT_EQ(r->orient, around_u ? 1 : -1);
            EXPECT_NEAR(r->R, 3.0, 1e-12);
            EXPECT_NEAR(r->r, 1.0, 1e-12);
            expect_vec(r->centre, f.o, 1e-12, "centre");
            const double x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
            double ref[3], axis[3];
            f.dir(x, ref);
            f.dir(z, axis);
            expect_vec(r->ref, ref, 1e-12, "ref");
            expect_parallel(r->axis, axis, "axis");
        }
}

TEST_F(SrfForm, RevolutionOfACircularArcDecidesItsAxisByThePlanes)
{
    const Frame f = tilted(1.0);
    for (bool around_u : {true, false}) {
        SCOPED_TRACE(around_u);
        SweptNet s;
        s.around_u = around_u;
        s.frame = f;
        s.prof = arc_profile(3, 0, 1, -kPi / 3, 2 * kPi / 3, 1);
        KV_SURFACE* srf = keep(rev_srf(s, 6));
        ASSERT_EQ(kv_srf_form(srf), 6);
        const KV_REV_PROP* r = static_cast<KV_REV_PROP*>(kv_srf_form_rec(srf, nullptr));
        EXPECT_EQ(r->kind, around_u ? 1 : 2);
        EXPECT_EQ(r->narcs, 4);
        const double z[3] = {0, 0, 1};
        double axis[3];
        f.dir(z, axis);
        expect_parallel(r->axis, axis, "axis");
        // The reference circle passes through node0: radius 3.5 at height
        // -sqrt(3)/2.
        EXPECT_NEAR(r->radius, 3.5, 1e-12);
        expect_vec(r->axpt, at(f, 0, 0, -std::sqrt(3.0) / 2).data(), 1e-12, "axpt");
        // The lines share the surface's nodes.
        EXPECT_EQ(r->uline.bs.node0->Pw, srf->node0->Pw);
        EXPECT_EQ(r->vline.bs.node0->Pw, srf->node0->Pw);
        // Filled uncached into the caller's record, released there.
        KV_ANL_FORM form;
        ASSERT_EQ(kv_srf_form_fill(srf, &form), 1);
        EXPECT_EQ(form.stype, 6);
        EXPECT_EQ(form.rev.kind, r->kind);
        EXPECT_NEAR(form.rev.radius, r->radius, 0.0);
        kv_rev_prop_release(&form.rev);
        EXPECT_EQ(form.rev.uline.nodes, nullptr);
    }
}

KV_SURFACE* bilinear(const double* P00, const double* P10, const double* P01, const double* P11,
                     int stype)
{
    kvtest::SrfData d;
    d.ku = {0, 1};
    d.kv = {0, 2};
    for (const double* p : {P00, P10, P01, P11}) d.pts.insert(d.pts.end(), p, p + 3);
    KV_SURFACE* s = kvtest::make_srf(d);
    if (s) s->stype = stype;
    return s;
}

TEST_F(SrfForm, PlanesAndPlanarQuads)
{
    const double a[3] = {1, 1, 2}, b[3] = {4, 1, 2}, c[3] = {1, 3, 2}, d[3] = {4, 3, 2};
    KV_SURFACE* pl = keep(bilinear(a, b, c, d, 1));
    ASSERT_EQ(kv_srf_form(pl), 1);
    const KV_PLN_PROP* r = static_cast<KV_PLN_PROP*>(kv_srf_form_rec(pl, nullptr));
    EXPECT_EQ(r->kind, 1);
    EXPECT_EQ(r->flag, 1);
    expect_vec(r->origin, a, 0, "origin");
    const double U[3] = {3, 0, 0}, V[3] = {0, 2, 0}, N[3] = {0, 0, 1};
    expect_vec(r->U, U, 0, "U");
    expect_vec(r->V, V, 0, "V");
    expect_vec(r->N, N, 1e-15, "N");
    EXPECT_DOUBLE_EQ(r->det, -36.0);
    // Collapsed first corner: the normal from the opposite corner.
    KV_SURFACE* tri = keep(bilinear(a, a, c, d, 1));
    ASSERT_EQ(kv_srf_form(tri), 1);
    r = static_cast<KV_PLN_PROP*>(kv_srf_form_rec(tri, nullptr));
    expect_vec(r->N, N, 1e-15, "N");
    EXPECT_EQ(r->flag, 0);
    // A planar quad: mid-domain origin, no frame.
    const double e[3] = {5, 4, 2};
    KV_SURFACE* q = keep(bilinear(a, b, c, e, 21));
    ASSERT_EQ(kv_srf_form(q), 21);
    r = static_cast<KV_PLN_PROP*>(kv_srf_form_rec(q, nullptr));
    const double mid[3] = {2.75, 2.25, 2};
    expect_vec(r->origin, mid, 1e-14, "origin");
    EXPECT_EQ(r->det, 0.0);
    // Not planar: refused.
    const double lifted[3] = {4, 3, 2.5};
    KV_SURFACE* claims = keep(bilinear(a, b, c, lifted, 1));
    EXPECT_EQ(kv_srf_form(claims), 0);
    // Forms without records come back unchanged.
    KV_SURFACE* other = keep(bilinear(a, b, c, lifted, 8));
    EXPECT_EQ(kv_srf_form(other), 8);
    EXPECT_EQ(kv_srf_form_rec(other, nullptr), nullptr);
    // The plane record by itself: planes and planar quads only.
    EXPECT_EQ(kv_srf_plane_rec(pl), kv_srf_form_rec(pl, nullptr));
    EXPECT_EQ(kv_srf_plane_rec(q), kv_srf_form_rec(q, nullptr));
    EXPECT_EQ(kv_srf_plane_rec(claims), nullptr);
    EXPECT_EQ(kv_srf_plane_rec(other), nullptr);
    EXPECT_EQ(kv_srf_plane_rec(nullptr), nullptr);
    int st = 0;
    const double C[3] = {0, 0, 0};
    KV_SURFACE* ball = keep(kv_srf_sphere(C, 1.0, &st));
    ASSERT_NE(kv_srf_form_rec(ball, nullptr), nullptr);
    EXPECT_EQ(kv_srf_plane_rec(ball), nullptr);
}

TEST(SrfFormLines, IsoLinesShareTheNetAndCountSpans)
{
    SweptNet s;
    s.narcs = 4;
    s.prof = line_profile(2, 0, 2, 3);
    KV_SURFACE* srf = kvtest::make_srf(rev_data(s));
    EXPECT_EQ(kv_srf_line_len(srf, 1), 2 * 2 + 7 - 1);
    EXPECT_EQ(kv_srf_line_len(srf, 2), 2);
    KV_NODE nodes[10];
    KV_ISO_LINE line;
    line.nodes = nodes;
    line.count = 9;  // too short
    EXPECT_EQ(kv_srf_iso_line(srf, srf->node0, 1, &line), -1);
    line.count = 10;
    ASSERT_EQ(kv_srf_iso_line(srf, srf->node0->vnext, 1, &line), 0);
    EXPECT_EQ(line.bs.node0->Pw, srf->node0->vnext->Pw);
    EXPECT_EQ(*line.bs.node0->t, *srf->node0->u);
    EXPECT_EQ(line.bs.ctype, KV_BS_CIRCLE);
    EXPECT_NEAR(line.bmax[2], 3.0, 1e-15);
    EXPECT_NEAR(line.bmax[0] - line.bmin[0], 4.0, 1e-12);
    KV_CONIC_PROP arcs[5];
    EXPECT_EQ(kv_iso_line_conics(&line, arcs), 4);
    EXPECT_EQ(arcs[2].t0, 2.0);
    const double lo[3] = {0, 1, 2}, hi[3] = {1, 4, 2.5};
    EXPECT_EQ(kv_v_max_extent(lo, hi, 3), 3.0);
    const double neg[2] = {-1, -2};
    EXPECT_EQ(kv_v_max_extent(lo, neg, 2), 0.0);
    KV_OB* ob = srf;
    kv_delete(&ob);
}

// ---------------------------------------------------------------------------
// Distances.

// The nearest point of the surface by a grid search refined by a
// shrinking pattern search; the signed distance by the normal there.
double brute_dist(KV_SURFACE* srf, const double* P)
{
    const double u0 = *srf->node0->u, u1 = *srf->noden->u;
    const double v0 = *srf->node0->v, v1 = *srf->noden->v;
    auto d2 = [&](double u, double v) {
        u = std::fmin(std::fmax(u, u0), u1);
        v = std::fmin(std::fmax(v, v0), v1);
        double S[3];
        kv_eval_srf_pt(u, v, srf, S);
        return (S[0] - P[0]) * (S[0] - P[0]) + (S[1] - P[1]) * (S[1] - P[1]) +
               (S[2] - P[2]) * (S[2] - P[2]);
    };
    const int n = 48;
    double bu = u0, bv = v0, best = 1e300;
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) {
            const double u = u0 + (u1 - u0) * i / n, v = v0 + (v1 - v0) * j / n;
            const double x = d2(u, v);
            if (x < best) best = x, bu = u, bv = v;
        }
    double hu = (u1 - u0) / n, hv = (v1 - v0) / n;
    while (hu > 1e-13 || hv > 1e-13) {
        bool moved = false;
        for (int k = 0; k < 8; ++k) {
            const double du = hu * ((k == 0) - (k == 1) + (k >= 4 ? (k % 2 ? 1 : -1) : 0));
            const double dv = hv * ((k == 2) - (k == 3) + (k >= 4 ? (k < 6 ? 1 : -1) : 0));
            const double u = std::fmin(std::fmax(bu + du, u0), u1);
            const double v = std::fmin(std::fmax(bv + dv, v0), v1);
            const double x = d2(u, v);
            if (x < best) best = x, bu = u, bv = v, moved = true;
        }
        if (!moved) hu /= 2, hv /= 2;
    }
    double S[3], N[3];
    kv_eval_srf_pt_normal(bu, bv, srf, S, N);
    const double side = (P[0] - S[0]) * N[0] + (P[1] - S[1]) * N[1] + (P[2] - S[2]) * N[2];
    return side < 0 ? -std::sqrt(best) : std::sqrt(best);
}

TEST_F(SrfForm, AnalyticDistancesMatchABruteForceSearch)
{
    const Frame f = tilted(1.0);
    struct Case {
        const char* what;
        SweptNet net;
        int stype;
        double offset;  // largest distance of the random points
    };
    std::vector<Case> cases;
    SweptNet cyl;
    cyl.frame = f;
    cyl.prof = line_profile(2, 0, 2, 3);
    cases.push_back({"cylinder", cyl, 2, 0.8});
    SweptNet cone = cyl;
    cone.angle = -2 * kPi;
    cone.prof = line_profile(1, 0, 2.5, 3);
    cases.push_back({"cone", cone, 3, 0.5});
    SweptNet sph = cyl;
    sph.prof = arc_profile(0, 0, 2, -kPi / 2, kPi / 2, 2);
    cases.push_back({"sphere", sph, 4, 1.0});
    SweptNet tor = cyl;
    tor.around_u = false;
    tor.prof = arc_profile(3, 0, 1, 0, kPi / 2, 4);
    cases.push_back({"torus", tor, 5, 0.6});
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> uni(0.1, 0.9), off(-1, 1);
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        KV_SURFACE* srf = keep(rev_srf(c.net, c.stype));
        if (c.stype == 4) srf->polev = 3;
        ASSERT_EQ(kv_srf_form(srf), c.stype);
        const double u0 = *srf->node0->u, u1 = *srf->noden->u;
        const double v0 = *srf->node0->v, v1 = *srf->noden->v;
        for (int i = 0; i < 12; ++i) {
            double S[3], N[3], P[3];
            kv_eval_srf_pt_normal(u0 + (u1 - u0) * uni(rng), v0 + (v1 - v0) * uni(rng), srf, S, N);
            const double t = c.offset * off(rng);
            for (int k = 0; k < 3; ++k) P[k] = S[k] + t * N[k];
            int st = -1;
            const double d = kv_pt_anl_srf_dist(P, srf, &st);
            EXPECT_EQ(st, 0);
            EXPECT_NEAR(d, brute_dist(srf, P), 1e-7) << "point " << i;
        }
    }
    // A point on the cone's axis at the middle: the mean radius times the
    // cosine of the half angle, inside; a sphere's centre: -radius with
    // outward normals.
    KV_SURFACE* cn = keep(rev_srf(cases[1].net, 3));
    const std::vector<double> mid = at(f, 0, 0, 1.5);
    int st = -1;
    const double k = 1.5 / 3;
    EXPECT_NEAR(kv_pt_anl_srf_dist(mid.data(), cn, &st), 1.75 / std::sqrt(1 + k * k), 1e-12);
    EXPECT_NEAR(kv_pt_anl_srf_dist(mid.data(), cn, &st), brute_dist(cn, mid.data()), 1e-7);
    KV_SURFACE* sp = keep(rev_srf(cases[2].net, 4));
    sp->polev = 3;
    EXPECT_NEAR(kv_pt_anl_srf_dist(f.o, sp, &st), -2.0, 1e-12);
    EXPECT_EQ(st, 0);
    // Planes by their own normal; other forms refused through the status.
    const double a[3] = {0, 0, 1}, b[3] = {2, 0, 1}, c[3] = {0, 2, 1}, d[3] = {2, 2, 1};
    KV_SURFACE* pl = keep(bilinear(a, b, c, d, 1));
    const double P[3] = {5, 5, -2};
    EXPECT_DOUBLE_EQ(kv_pt_anl_srf_dist(P, pl, &st), -3.0);
    KV_SURFACE* rev = keep(rev_srf(cases[0].net, 6));
    EXPECT_EQ(kv_pt_anl_srf_dist(P, rev, &st), 0.0);
    EXPECT_EQ(st, 1);
    const double core_c[3] = {0, 0, 0}, z[3] = {0, 0, 1}, Q[3] = {3, 4, 12};
    EXPECT_NEAR(kv_pt_torus_core_dist(Q, core_c, z, 2.0, 3), std::hypot(3.0, 12.0), 1e-12);
    EXPECT_NEAR(kv_pt_torus_core_dist(Q, core_c, z, 2.0, 2), 3.0, 1e-12);
}

// ---------------------------------------------------------------------------
// Surface-point records and the Newton iterations.

struct PtRec {
    double uv[2], P[3], Pu[3], Pv[3], N[3];
    KV_SPT_GRID1 g;
    KV_SRFPT rec;
    explicit PtRec(KV_SURFACE* srf, double u = 0, double v = 0, void* box = nullptr)
    {
        uv[0] = u;
        uv[1] = v;
        KV_SPOINT* grid = kv_init_spt_d1(&g);
        kv_set_srf_pt_rec(srf, uv, P, Pu, Pv, N, grid, box, &rec);
    }
};

TEST(SrfPtRec, GridWritesIntoTheRecordAndCornerPartials)
{
    const double a[3] = {0, 0, 0}, b[3] = {2, 0, 0}, c[3] = {0, 1, 0}, d[3] = {2, 1, 1};
    KV_SURFACE* srf = bilinear(a, b, c, d, 0);
    PtRec r(srf);
    ASSERT_GE(kv_eval_srf_spt(0.5, 1.0, 1, 1, srf, r.rec.spt), 0);
    const double P[3] = {1, 0.5, 0.25}, Pu[3] = {2, 0, 0.5}, Pv[3] = {0, 0.5, 0.25};
    expect_vec(r.P, P, 1e-15, "P");
    expect_vec(r.Pu, Pu, 1e-15, "Pu");
    expect_vec(r.Pv, Pv, 1e-15, "Pv");
    // The corner: exact partials of the bilinear patch (v runs over [0, 2]).
    ASSERT_EQ(kv_srf_corner_pt_rec(&r.rec), 1);
    const double Pu0[3] = {2, 0, 0}, Pv0[3] = {0, 0.5, 0}, N0[3] = {0, 0, 1};
    expect_vec(r.P, a, 0, "corner");
    expect_vec(r.Pu, Pu0, 1e-15, "Pu0");
    expect_vec(r.Pv, Pv0, 1e-15, "Pv0");
    expect_vec(r.N, N0, 1e-15, "N0");
    EXPECT_EQ(r.uv[0], 0.0);
    // The same corner at 1e-8 scale (|Pu x Pv| about 1e-16) is as regular.
    const double s = 1e-8, as[3] = {0, 0, 0}, bs[3] = {2 * s, 0, 0}, cs[3] = {0, s, 0},
                 ds[3] = {2 * s, s, s};
    KV_SURFACE* small = bilinear(as, bs, cs, ds, 0);
    PtRec rs(small);
    EXPECT_EQ(kv_srf_corner_pt_rec(&rs.rec), 1);
    expect_vec(rs.N, N0, 1e-12, "N small");
    // Collapsed corner: N zero.
    KV_SURFACE* col = bilinear(a, a, c, d, 0);
    PtRec rc(col);
    EXPECT_EQ(kv_srf_corner_pt_rec(&rc.rec), 0);
    EXPECT_EQ(rc.N[0], 0.0);
    EXPECT_EQ(rc.N[2], 0.0);
    // A first knot interval shorter than 1e-10 in u.
    kvtest::SrfData dd;
    dd.mu = 1, dd.nu = 2;
    dd.ku = {0, 1, 2};
    dd.kv = {0, 1};
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i) dd.pts.insert(dd.pts.end(), {double(i), double(j), 0});
    KV_SURFACE* thin = kvtest::make_srf(dd);
    ASSERT_NE(thin, nullptr);
    *thin->node0->unext->u = 1e-11;
    PtRec rt(thin);
    EXPECT_EQ(kv_srf_corner_pt_rec(&rt.rec), 0);
    for (KV_SURFACE* x : {srf, small, col, thin}) {
        KV_OB* ob = x;
        kv_delete(&ob);
    }
}

TEST(UvStep, WrapsClampsAndRefusesNonNumbers)
{
    SweptNet s;
    s.prof = line_profile(2, 0, 2, 3);
    KV_SURFACE* srf = kvtest::make_srf(rev_data(s));
    srf->formu = 2;  // u around the circle, domain [0, 4]
    struct Case {
        double u, v, du, dv, eu, ev;
    } cases[] = {
        {3.5, 0.5, 1.0, 0.0, 0.5, 0.5},        // one period back
        {0.5, 0.5, -9.0, 0.0, 3.5, 0.5},       // three periods forward
        {1.0, 0.5, 0.0, 2.0, 1.0, 1 + 1e-10},  // v is not periodic: 1e-10 beyond
        {1.0, 0.5, 0.0, -2.0, 1.0, -1e-10},
        {0.0, 0.5, 8.0, 0.0, 4.0, 0.5},  // whole periods land on the end
    };
    for (const Case& c : cases) {
        double uv[2] = {c.u, c.v};
        const double st[2] = {c.du, c.dv};
        kv_srf_uv_step(uv, st, nullptr, srf);
        EXPECT_NEAR(uv[0], c.eu, 1e-15) << c.u << " + " << c.du;
        EXPECT_NEAR(uv[1], c.ev, 1e-15) << c.v << " + " << c.dv;
    }
    // A huge step returns at once and stays in the domain; NaN and infinite
    // steps leave uv alone.
    double uv[2] = {1.0, 0.5};
    const double huge[2] = {1e300, 0.0};
    kv_srf_uv_step(uv, huge, nullptr, srf);
    EXPECT_GE(uv[0], 0.0);
    EXPECT_LE(uv[0], 4.0);
    for (double bad : {std::nan(""), HUGE_VAL}) {
        double w[2] = {1.0, 0.5};
        const double st[2] = {bad, 0.1};
        kv_srf_uv_step(w, st, nullptr, srf);
        EXPECT_EQ(w[0], 1.0);
        EXPECT_EQ(w[1], 0.5);
    }
    // A box clamps after the wrap.
    double lo[2] = {1.0, 0.25}, hi[2] = {2.0, 0.75};
    double* box[2] = {lo, hi};
    double w[2] = {1.5, 0.5};
    const double st[2] = {0.8, -1.0};
    kv_srf_uv_step(w, st, box, srf);
    EXPECT_EQ(w[0], 2.0);
    EXPECT_EQ(w[1], 0.25);
    KV_OB* ob = srf;
    kv_delete(&ob);
}

// A plane z = 0 over [-5, 5]^2 and a cylinder of radius 2 about the z axis
// (u around, v along z over [-3, 3]), both at scale s.
KV_SURFACE* flat(double s, double z = 0)
{
    const double a[3] = {-5 * s, -5 * s, z * s}, b[3] = {5 * s, -5 * s, z * s},
                 c[3] = {-5 * s, 5 * s, z * s}, d[3] = {5 * s, 5 * s, z * s};
    return bilinear(a, b, c, d, 1);
}

KV_SURFACE* cylinder(double s, const Frame* f = nullptr)
{
    SweptNet r;
    if (f) r.frame = *f;
    r.frame.s *= s;
    for (double& x : r.frame.o) x *= s;
    r.prof = line_profile(2, -3, 2, 3);
    KV_SURFACE* srf = kvtest::make_srf(rev_data(r));
    srf->stype = 2;
    srf->formu = 2;
    return srf;
}

TEST(SrfNewton, ProjectionLandsOnClosedFormFeet)
{
    for (double s : {1.0, 1e-3}) {
        SCOPED_TRACE(s);
        KV_SURFACE* pl = flat(s);
        KV_SURFACE* cy = cylinder(s);
        // Plane: the foot of (1, 2, 3) s is (1, 2, 0) s.
        PtRec a(pl, 0.2, 0.9);
        const double P[3] = {1 * s, 2 * s, 3 * s};
        double q[3];
        int passes = kv_srf_newton_proj(P, &a.rec, q, -1.0);
        ASSERT_GT(passes, 0);
        EXPECT_NEAR(a.P[0], 1 * s, 1e-12 * s);
        EXPECT_NEAR(a.P[1], 2 * s, 1e-12 * s);
        EXPECT_NEAR(a.P[2], 0.0, 1e-12 * s);
        // Again from the foot: one pass.
        EXPECT_EQ(kv_srf_newton_proj(P, &a.rec, q, 1e-6), 1);
        // Cylinder: (1.44, 1.92, 1) s, 0.4 s outside, has its foot at
        // (1.2, 1.6, 1) s.  (The tangent-plane steps converge for points
        // nearer the axis than twice the radius.)
        PtRec b(cy, 0.6, 0.5);
        const double Q[3] = {1.44 * s, 1.92 * s, 1 * s};
        passes = kv_srf_newton_proj(Q, &b.rec, q, 0.0);
        ASSERT_GT(passes, 0);
        EXPECT_NEAR(b.P[0], 1.2 * s, 1e-12 * s);
        EXPECT_NEAR(b.P[1], 1.6 * s, 1e-12 * s);
        EXPECT_NEAR(b.P[2], 1.0 * s, 1e-12 * s);
        // A positive tolerance stops as soon as the step is below it.  The
        // iterations allocate nothing (the span caches exist by now).
        PtRec c(cy, 0.6, 0.5);
        kv_alloc_fail_at(1L << 40);
        EXPECT_GT(kv_srf_newton_proj(Q, &c.rec, q, 0.1 * s), 0);
        PtRec e(cy, 0.6, 0.5);
        EXPECT_GT(kv_srf_newton_proj(Q, &e.rec, q, 0.0), 0);
        EXPECT_EQ(kv_alloc_count(), 0);
        kv_alloc_fail_at(0);
        for (KV_SURFACE* x : {pl, cy}) {
            KV_OB* ob = x;
            kv_delete(&ob);
        }
    }
}

TEST(SrfNewton, PowerFormPatchAtAnySize)
{
    // A tilted bilinear patch held in power form: its normal test compares
    // |Pu x Pv|^2 with |Pu|^2 |Pv|^2, so a patch of size 1e-5 (|N|^2 about
    // 1e-20) projects as well as one of size 1.
    for (double s : {1.0, 1e-5}) {
        SCOPED_TRACE(s);
        const double a[3] = {0, 0, 0}, b[3] = {2 * s, 0, s}, c[3] = {0, 3 * s, 0},
                     d[3] = {2 * s, 3 * s, s};
        KV_SURFACE* srf = bilinear(a, b, c, d, 0);
        int err = -1;
        KV_SURFACE* patch = kv_srf_span_to_bibez(srf, nullptr, &err);
        ASSERT_NE(patch, nullptr);
        kv_bibez_to_pow(patch);
        ASSERT_EQ(patch->stype, KV_BS_POWER);
        // The point 0.5 s above the surface point at (0.25, 0.5).
        const double n[3] = {-1 / std::sqrt(5.0), 0, 2 / std::sqrt(5.0)};
        const double S[3] = {0.5 * s, 1.5 * s, 0.25 * s};
        double P[3];
        for (int k = 0; k < 3; ++k) P[k] = S[k] + 0.5 * s * n[k];
        PtRec r(patch, 0.9, 0.1);
        double q[3];
        ASSERT_GT(kv_srf_newton_proj(P, &r.rec, q, 0.0), 0);
        expect_vec(r.P, S, 1e-12 * s, "foot");
        expect_vec(r.N, n, 1e-12, "normal");
        kv_bibez_free(&patch);
        KV_OB* ob = srf;
        kv_delete(&ob);
    }
}

TEST(SrfNewton, MeetingOfTwoSurfaces)
{
    for (double s : {1.0, 1e-3}) {
        SCOPED_TRACE(s);
        // Plane z = 1 against the cylinder of radius 2: the circle at
        // height 1; the point nearest (2.3, 0, 1.4) s is (2, 0, 1) s.
        KV_SURFACE* pl = flat(s, 1);
        KV_SURFACE* cy = cylinder(s);
        PtRec a(pl, 0.5, 1.0), b(cy, 0.3, 0.7);
        const double P[3] = {2.3 * s, 0, 1.4 * s};
        double q[3];
        // The cylinder's iterate crosses the seam at every pass and the
        // distances shrink linearly but fast: refinement is still going on
        // at the pass limit, which is then a success, not a failure.
        EXPECT_EQ(kv_ssx_newton_pt(P, &a.rec, &b.rec, q, 0.0), 17);
        EXPECT_NEAR(q[0], 2 * s, 1e-9 * s);
        EXPECT_NEAR(q[1], 0.0, 1e-9 * s);
        EXPECT_NEAR(q[2], 1 * s, 1e-9 * s);
        // Two cylinders of radius 2 about z and about x: the point of their
        // meeting nearest (1.5, 1.5, 2) s is (x, y, z) with x^2 + y^2 = 4 =
        // y^2 + z^2; by symmetry x = z, and y from the direction of P.
        Frame f;
        const double R[3][3] = {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};  // z axis to x
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) f.R[i][j] = R[i][j];
        KV_SURFACE* cx = cylinder(s, &f);
        PtRec c(cy, 0.5, 0.7), d(cx, 1.5, 0.7);
        const double Q[3] = {1.5 * s, 1.5 * s, 1.5 * s};
        ASSERT_GT(kv_ssx_newton_pt(Q, &c.rec, &d.rec, q, 0.0), 0);
        EXPECT_NEAR(q[0] * q[0] + q[1] * q[1], 4 * s * s, 1e-9 * s * s);
        EXPECT_NEAR(q[1] * q[1] + q[2] * q[2], 4 * s * s, 1e-9 * s * s);
        EXPECT_NEAR(q[0], q[2], 1e-9 * s);
        PtRec c2(cy, 0.5, 0.7), d2(cx, 1.5, 0.7);
        kv_alloc_fail_at(1L << 40);
        EXPECT_GT(kv_ssx_newton_pt(Q, &c2.rec, &d2.rec, q, 0.0), 0);
        EXPECT_EQ(kv_alloc_count(), 0);
        kv_alloc_fail_at(0);
        // Parallel tangent planes: refused at once.
        KV_SURFACE* pl2 = flat(s, 2);
        PtRec e(pl, 0.5, 1.0), g(pl2, 0.5, 1.0);
        e.uv[0] = 0.5;
        const double uva[2] = {e.uv[0], e.uv[1]};
        EXPECT_EQ(kv_ssx_newton_pt(P, &e.rec, &g.rec, q, 0.0), 0);
        EXPECT_EQ(e.uv[0], uva[0]);
        EXPECT_EQ(e.uv[1], uva[1]);
        for (KV_SURFACE* x : {pl, cy, cx, pl2}) {
            KV_OB* ob = x;
            kv_delete(&ob);
        }
    }
}

// A shell copy takes along the form records its surfaces had (not built
// again for the copy), each naming the copy's own surface; a copy moved
// afterwards has its forms built anew where the surfaces now are.
TEST_F(SrfForm, AShellCopyCarriesItsSurfacesForms)
{
    kv_init();
    const double P[3] = {1, 2, -1}, Q[3] = {1, 2, 3}, r = 0.7;
    KV_OB* o = nullptr;
    ASSERT_EQ(kv_cylinder(P, Q, r, 1, &o), 0);
    KV_SHELL* sh = reinterpret_cast<KV_SHELL*>(o);
    int cylinders = 0;
    for (KV_FACE* f = sh->face0; f; f = f->next == sh->face0 ? nullptr : f->next) {
        ASSERT_NE(f->srf, nullptr);
        EXPECT_NE(kv_srf_form(f->srf), 0);
        cylinders += f->srf->stype == 2;
    }
    ASSERT_GT(cylinders, 0);
    KV_SHELL* copy = kv_shell_copy(sh);
    ASSERT_NE(copy, nullptr);
    KV_FACE* g = copy->face0;
    for (KV_FACE* f = sh->face0; f; f = f->next == sh->face0 ? nullptr : f->next, g = g->next) {
        const int key = f->srf->stype == 2 ? KV_PROP_CYLINDER : KV_PROP_PLANE;
        void* had = kv_prop_get(&f->srf->props, key);
        void* got = kv_prop_get(&g->srf->props, key);
        ASSERT_NE(got, nullptr) << "stype " << f->srf->stype;
        EXPECT_NE(got, had);
        EXPECT_EQ(kv_srf_form_rec(g->srf, nullptr), got);
        if (key == KV_PROP_CYLINDER) {
            const auto* c = static_cast<const KV_CYL_PROP*>(got);
            EXPECT_EQ(c->srf, g->srf);
            EXPECT_NEAR(c->radius, r, 1e-12);
            EXPECT_NEAR(c->length, 4, 1e-12);
            EXPECT_NEAR(std::fabs(c->axis[2]), 1, 1e-12);
        } else {
            EXPECT_EQ(static_cast<const KV_PLN_PROP*>(got)->srf, g->srf);
        }
    }
    const double v[3] = {5, -3, 0.5};
    ASSERT_EQ(kv_translate(reinterpret_cast<KV_OB*>(copy), v), 0);
    for (g = copy->face0; g; g = g->next == copy->face0 ? nullptr : g->next) {
        if (g->srf->stype != 2) continue;
        const auto* c = static_cast<const KV_CYL_PROP*>(kv_srf_form_rec(g->srf, nullptr));
        ASSERT_NE(c, nullptr);
        // The axis through P + v: the start's offset from it lies along the axis.
        const double d[3] = {c->start[0] - P[0] - v[0], c->start[1] - P[1] - v[1], 0};
        EXPECT_NEAR(std::hypot(d[0], d[1]), 0, 1e-12);
        EXPECT_NEAR(c->radius, r, 1e-12);
    }
    KV_OB* a = sh;
    KV_OB* b = copy;
    kv_delete(&a);
    kv_delete(&b);
}

}  // namespace

}  // namespace srf_form_test
