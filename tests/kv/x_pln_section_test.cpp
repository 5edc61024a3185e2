// Closed-form cuts of a plane face and a cylinder R 3 along z (height 0 to
// 4) by square plane patches.  Each row's pieces are judged by the shapes
// alone: every sampled point on the patch's plane, on the cylinder (or the
// face's plane), within the cylinder's height and inside the patch and the
// face; the tangent along N_patch x N_surface (the surfaces' own normals);
// the pieces' total length against the length found by densely sampling
// the ideal cut, or a length worked out by hand.  The marching intersector
// is run beside each row: its curves must lie on ours and run the same way.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/surface/kv_srf_rev.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/intersect/analytic/kv_x_pln_section.h"
#include "kv/intersect/ssi/kv_x_srf_srf.h"
#include "kv/intersect/ssi/kv_xss_recs.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_closest.h"

namespace x_pln_section_test {

namespace {

using P3 = std::array<double, 3>;
const double kPi = std::acos(-1.0);

P3 Add(const P3& a, const P3& b, double s = 1)
{
    return {a[0] + s * b[0], a[1] + s * b[1], a[2] + s * b[2]};
}
double Dot(const P3& a, const P3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
P3 Cross(const P3& a, const P3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
P3 Unit(const P3& a)
{
    const double l = std::sqrt(Dot(a, a));
    return {a[0] / l, a[1] / l, a[2] / l};
}
double Dist(const P3& a, const P3& b)
{
    const P3 d = Add(a, b, -1);
    return std::sqrt(Dot(d, d));
}

template <class T> void Drop(T*& p)
{
    KV_OB* o = p;
    p = nullptr;
    if (o) kv_delete(&o);
}

// A square patch of half side h about Q whose plane has unit normal N
// (x along X, y along N x X), made as the ball blend makes its patches.
struct Patch {
    P3 Q, N, x, y;
    double h;
    KV_SURFACE* srf = nullptr;
    Patch(const P3& q, const P3& n, const P3& xdir, double half) : Q(q), N(Unit(n)), h(half)
    {
        x = Unit(Add(xdir, N, -Dot(xdir, N)));
        y = Cross(N, x);
        const P3 c[4] = {Add(Add(Q, x, h), y, h), Add(Add(Q, x, h), y, -h), Add(Add(Q, x, -h), y, -h),
                         Add(Add(Q, x, -h), y, h)};
        srf = kv_srf_bilinear_4pt(c[0].data(), c[1].data(), c[2].data(), c[3].data());
    }
    ~Patch() { Drop(srf); }
    bool Inside(const P3& X, double e) const
    {
        const P3 d = Add(X, Q, -1);
        return std::fabs(Dot(d, x)) <= h + e && std::fabs(Dot(d, y)) <= h + e;
    }
};

KV_SURFACE* Cylinder()
{
    int st = 0;
    const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 4};
    return kv_srf_cylinder(P, Q, 3.0, &st);
}

// The slab's top: the plane z = 0 over [-6, 6]^2.
KV_SURFACE* Slab()
{
    const double a[3] = {-6, -6, 0}, b[3] = {6, -6, 0}, c[3] = {-6, 6, 0};
    return kv_srf_plane_3pt(a, b, c);
}

struct Pieces {
    KV_CURVE* c[8] = {};
    int n = -3;
    ~Pieces()
    {
        for (auto*& p : c) Drop(p);
    }
};

// The surface's own unit normal at the point of it nearest X.
P3 SurfaceNormal(KV_SURFACE* s, const P3& X)
{
    double uv[2], N[3];
    EXPECT_GE(kv_srf_closest_param(s, X.data(), 0, uv), 0);
    EXPECT_GE(kv_srf_normal(uv[0], uv[1], s, 1, N), 0);
    return Unit({N[0], N[1], N[2]});
}

// Samples of a curve: points and unit tangents, and the chord length.
struct Run {
    std::vector<P3> pt, tan;
    double length = 0;
};

Run Sample(KV_CURVE* c, int n)
{
    Run r;
    double d[2];
    EXPECT_EQ(kv_domain(c, d), 0);
    for (int k = 0; k <= n; ++k) {
        double P[3], D[3];
        EXPECT_GE(kv_eval1_1(d[0] + (d[1] - d[0]) * k / n, c, P, D), 0);
        r.pt.push_back({P[0], P[1], P[2]});
        r.tan.push_back(Unit({D[0], D[1], D[2]}));
        if (k) r.length += Dist(r.pt[k], r.pt[k - 1]);
    }
    return r;
}

// The ideal cut of the cylinder (axis z, R 3, z in [0, 4]) by the patch's
// plane, densely sampled: the length of it inside the patch.
double CylinderCutLength(const Patch& p)
{
    const double R = 3, d = Dot(p.N, p.Q);
    double total = 0;
    auto inside = [&](const P3& X) { return X[2] >= 0 && X[2] <= 4 && p.Inside(X, 0); };
    if (std::fabs(p.N[2]) > 1e-9) {
        const int n = 400000;
        P3 prev{};
        bool was = false;
        for (int k = 0; k <= n; ++k) {
            const double t = 2 * kPi * k / n, cx = R * std::cos(t), cy = R * std::sin(t);
            const P3 X = {cx, cy, (d - p.N[0] * cx - p.N[1] * cy) / p.N[2]};
            const bool in = inside(X);
            if (in && was) total += Dist(X, prev);
            prev = X, was = in;
        }
        return total;
    }
    // Rulings: the angles where R (N . (cos, sin)) = d, found by sign changes.
    const int n = 100000;
    auto g = [&](double t) { return R * (p.N[0] * std::cos(t) + p.N[1] * std::sin(t)) - d; };
    for (int k = 0; k < n; ++k) {
        double a = 2 * kPi * k / n, b = 2 * kPi * (k + 1) / n;
        if ((g(a) > 0) == (g(b) > 0)) continue;
        for (int i = 0; i < 80; ++i) {
            const double m = 0.5 * (a + b);
            ((g(m) > 0) == (g(a) > 0) ? a : b) = m;
        }
        const double t = 0.5 * (a + b);
        const int m = 40000;
        for (int j = 0; j < m; ++j) {
            const P3 A = {R * std::cos(t), R * std::sin(t), 4.0 * j / m}, B = {A[0], A[1], 4.0 * (j + 1) / m};
            if (inside(A) && inside(B)) total += 4.0 / m;
        }
    }
    return total;
}

// The march's cut of s by the patch: the curves, each as samples.
std::vector<Run> Marched(KV_SURFACE* s, KV_SURFACE* patch, int* status)
{
    std::vector<Run> out;
    KV_XSS_HEADER* hdr = kv_bld_xss_header(s, patch, 1e-6, 0.01, nullptr, nullptr, nullptr);
    EXPECT_NE(hdr, nullptr);
    if (!hdr) return out;
    *status = 0;
    kv_x_srf_srf_eps(hdr, nullptr, 1, status);
    if (KV_XSS_CSEG* c = *status == 0 ? hdr->cseg0 : nullptr) do {
            if (c->crv) out.push_back(Sample(c->crv, 40));
            c = c->next;
        } while (c && c != hdr->cseg0);
    KV_OB* h = hdr;
    kv_delete(&h);
    return out;
}

// Every check of the table on one cut of surface s (a cylinder when cyl).
void Judge(KV_SURFACE* s, bool cyl, const Patch& p, const Pieces& got, int pieces, double length,
           bool touching, const std::function<bool(const P3&)>& in_face = {}, double beyond_patch = 1e-9)
{
    ASSERT_EQ(got.n, pieces);
    double total = 0;
    std::vector<Run> runs;
    for (int i = 0; i < got.n; ++i) {
        ASSERT_NE(got.c[i], nullptr);
        const Run r = Sample(got.c[i], 200);
        total += r.length;
        for (size_t k = 0; k < r.pt.size(); ++k) {
            const P3& X = r.pt[k];
            EXPECT_NEAR(Dot(Add(X, p.Q, -1), p.N), 0, 1e-9) << "off the patch's plane, piece " << i;
            if (cyl) {
                EXPECT_NEAR(std::hypot(X[0], X[1]), 3, 1e-9) << "off the cylinder, piece " << i;
                EXPECT_GE(X[2], -1e-9);
                EXPECT_LE(X[2], 4 + 1e-9);
            } else {
                EXPECT_NEAR(X[2], 0, 1e-9);
                EXPECT_TRUE(in_face(X)) << "outside the face";
            }
            EXPECT_TRUE(p.Inside(X, beyond_patch)) << "outside the patch, piece " << i;
            const P3 T = Cross(SurfaceNormal(p.srf, X), SurfaceNormal(s, X));
            if (touching) {
                EXPECT_GT(r.tan[k][2], 0.999) << "a touching ruling runs up the axis";
            } else {
                EXPECT_GT(Dot(T, r.tan[k]), 0.999 * std::sqrt(Dot(T, T))) << "against N_B x N_A, piece " << i;
            }
        }
        runs.push_back(r);
    }
    EXPECT_NEAR(total, length, 2e-3);
    // The general path's curves on ours, the same way round.
    int status = 0;
    for (const Run& m : Marched(s, p.srf, &status)) {
        for (size_t k = 0; k < m.pt.size(); ++k) {
            double best = 1e300;
            P3 tan{};
            for (int i = 0; i < got.n; ++i) {
                double t = 0, P[3], D[3];
                ASSERT_GE(kv_crv_closest_param(got.c[i], m.pt[k].data(), 0, &t), 0);
                ASSERT_GE(kv_eval1_1(t, got.c[i], P, D), 0);
                const double d = Dist(m.pt[k], {P[0], P[1], P[2]});
                if (d < best) best = d, tan = Unit({D[0], D[1], D[2]});
            }
            EXPECT_LT(best, 0.01) << "a marched point off our pieces";
            if (!touching) {
                EXPECT_GT(Dot(tan, m.tan[k]), 0.9) << "marched the other way";
            }
        }
    }
}

struct CylRow {
    const char* what;
    P3 Q, N, X;
    double half;
    int pieces;
    double length;  // < 0: the dense sampling's
    bool touching;
};

}  // namespace

TEST(PlnSection, CylinderCutByPlanes)
{
    const double s30 = 0.5, c30 = std::sqrt(3.0) / 2;
    const CylRow rows[] = {
        {"square to the axis, whole circle", {0, 0, 2}, {0, 0, 1}, {1, 0, 0}, 5, 1, 6 * kPi, false},
        {"square to the axis, facing down", {0, 0, 1}, {0, 0, -1}, {1, 0, 0}, 5, 1, 6 * kPi, false},
        {"square to the axis, one arc inside the patch", {3, 0, 2}, {0, 0, 1}, {1, 0, 0}, 2, 1, -1, false},
        {"square to the axis, the patch's sides touching the circle", {0, 0, 2}, {0, 0, 1}, {1, 0, 0}, 3, 1,
         6 * kPi, false},
        {"square to the axis, beyond the top", {0, 0, 4.5}, {0, 0, 1}, {1, 0, 0}, 5, 0, 0, false},
        {"oblique 30 degrees, whole ellipse", {0, 0, 2}, {0, s30, c30}, {1, 0, 0}, 6, 1, -1, false},
        {"oblique 60 degrees, cut by both ends", {0, 0, 2}, {0, c30, s30}, {1, 0, 0}, 9, 2, -1, false},
        {"oblique, the patch holding part of one arc", {0, -3, 2}, {0, c30, s30}, {1, 0, 0}, 1.5, 1, -1, false},
        {"oblique, missing the patch", {9, 9, 2}, {0, s30, c30}, {1, 0, 0}, 2, 0, 0, false},
        {"along the axis through it: two rulings", {0, 0, 2}, {0, 1, 0}, {1, 0, 0}, 5, 2, 8, false},
        {"along the axis, off it: two rulings", {1, 0, 2}, {1, 0, 0}, {0, 1, 0}, 5, 2, 8, false},
        {"along the axis, only one ruling in the patch", {0, 3, 3.5}, {1, 0, 0}, {0, 1, 0}, 1, 1, 1.5, false},
        {"radial, as a blend's section at the top edge", {3, 0, 4}, {0, 1, 0}, {1, 0, 0}, 2, 1, 2, false},
        {"touching: one ruling", {3, 0, 2}, {1, 0, 0}, {0, 1, 0}, 5, 1, 4, true},
        {"along the axis, missing", {4, 0, 2}, {1, 0, 0}, {0, 1, 0}, 5, 0, 0, false},
    };
    KV_SURFACE* cyl = Cylinder();
    ASSERT_NE(cyl, nullptr);
    for (const CylRow& r : rows) {
        SCOPED_TRACE(r.what);
        Patch p(r.Q, r.N, r.X, r.half);
        ASSERT_NE(p.srf, nullptr);
        Pieces got;
        got.n = kv_x_pln_section(cyl, p.srf, 0.01, got.c, 8);
        const double len = r.length >= 0 ? r.length : CylinderCutLength(p);
        if (r.length < 0) {
            EXPECT_GT(len, 0.5) << "the row should cut something";
        }
        Judge(cyl, true, p, got, r.pieces, len, r.touching);
        // What each piece says it is: a circle only square to the axis.
        const int kind = std::fabs(r.N[2]) == 1 ? KV_BS_CIRCLE : r.N[2] != 0 ? KV_BS_ELLIPSE : KV_BS_LINE;
        for (int i = 0; i < got.n; ++i) EXPECT_EQ(got.c[i]->bs0->ctype, kind) << "piece " << i;
    }
    Drop(cyl);
}

// Arcs meeting across the cylinder's seam come out as one piece.
TEST(PlnSection, ArcAcrossTheSeamIsOnePiece)
{
    KV_SURFACE* cyl = Cylinder();
    ASSERT_NE(cyl, nullptr);
    double d[4], S[3];
    ASSERT_EQ(kv_domain(cyl, d), 0);
    // The domain reads u0, v0, u1, v1.
    ASSERT_GE(kv_eval2_0(d[0], d[1], cyl, S), 0);
    for (const double tilt : {0.0, 0.5}) {
        Patch p({S[0], S[1], 2}, {0, tilt, 1}, {1, 0, 0}, 1.5);
        Pieces got;
        got.n = kv_x_pln_section(cyl, p.srf, 0.01, got.c, 8);
        Judge(cyl, true, p, got, 1, CylinderCutLength(p), false);
    }
    Drop(cyl);
}

// A patch side cutting slivers off the cut.  Square to the axis, a patch of
// half side h about the circle of radius 3 at z = 2 cuts four, each of
// angle 2 acos(h / 3): under the tolerance (0.01 long) they are bridged and
// the circle comes out whole and closed; above it the four arcs between
// them stay apart.  On the steep plane whose cut the cylinder's ends part
// into two arcs, a side 2.9999995 from the axis nicks one of them where the
// cylinder's seam (its angle 0) runs through it: bridged, the two arcs stay
// whole.  Those rows are turned about the axis onto the seam.
TEST(PlnSection, SliversShorterThanTheToleranceAreBridged)
{
    KV_SURFACE* cyl = Cylinder();
    ASSERT_NE(cyl, nullptr);
    const double s60 = std::sqrt(3.0) / 2;
    const struct {
        const char* what;
        P3 Q, N;
        double half;
        int pieces;
        double whole;  // half side of a patch about Q's axis point taking all the cut
        bool closed;
    } rows[] = {
        {"four slivers under the tolerance", {0, 0, 2}, {0, 0, 1}, 2.999998, 1, 9, true},
        {"four slivers over it", {0, 0, 2}, {0, 0, 1}, 2.99999, 4, -1, false},
        {"a sliver across the seam", {2.9999995 - 3.1, 0, 2}, {0, s60, 0.5}, 3.1, 2, 9, false},
    };
    double d[4], S[3];
    ASSERT_EQ(kv_domain(cyl, d), 0);
    ASSERT_GE(kv_eval2_0(d[0], d[1], cyl, S), 0);
    const double c = S[0] / 3, sn = S[1] / 3;
    const auto turn = [&](const P3& v) { return P3{c * v[0] - sn * v[1], sn * v[0] + c * v[1], v[2]}; };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        Patch p(turn(r.Q), turn(r.N), turn({1, 0, 0}), r.half);
        Pieces got;
        got.n = kv_x_pln_section(cyl, p.srf, 0.01, got.c, 8);
        double len = 0;
        if (r.whole > 0) {
            const double h = Dot(r.N, r.Q) / r.N[2];  // the plane's height on the axis
            len = CylinderCutLength(Patch({0, 0, h}, turn(r.N), turn({1, 0, 0}), r.whole));
        } else {
            len = CylinderCutLength(p);
        }
        // Bridged slivers stick out of the patch by their sagitta.
        Judge(cyl, true, p, got, r.pieces, len, false, {}, r.whole > 0 ? 1e-6 : 1e-9);
        for (int i = 0; i < got.n; ++i) EXPECT_EQ(got.c[i]->form == 1, r.closed);
    }
    Drop(cyl);
}

struct PlaneRow {
    const char* what;
    P3 Q, N, X;
    double half;
    int pieces;
    double length;
    bool skewed;  // the face (0, 0), (4, 0), (6, 4), (2, 4) instead of the slab
};

TEST(PlnSection, PlaneCutByPlanes)
{
    const PlaneRow rows[] = {
        {"upright, inside the face", {1, 0, 0}, {1, 0, 0}, {0, 1, 0}, 2, 1, 4, false},
        {"upright, overhanging the face's edge", {5.5, 0, 0}, {0, 1, 0}, {1, 0, 0}, 2, 1, 2.5, false},
        {"upright, facing the other way", {5.5, 0, 0}, {0, -1, 0}, {1, 0, 0}, 2, 1, 2.5, false},
        {"oblique, the patch's corner reaching down", {0, 0, 1}, {1, 1, 1}, {1, -1, 0}, 3, 1, -1, false},
        {"beyond the face", {10, 0, 0}, {1, 0, 0}, {0, 1, 0}, 2, 0, 0, false},
        // y = 2 crosses the slanted sides at x = 1 and x = 5.
        {"across a skewed face, between its slanted sides", {3, 2, 0}, {0, 1, 0}, {1, 0, 0}, 5, 1, 4, true},
        {"across a skewed face, the patch ending inside it", {3, 2, 0}, {0, 1, 0}, {1, 0, 0}, 1.5, 1, 3, true},
    };
    KV_SURFACE* slab = Slab();
    ASSERT_NE(slab, nullptr);
    const double k0[3] = {0, 0, 0}, k1[3] = {4, 0, 0}, k2[3] = {2, 4, 0};
    KV_SURFACE* skewed = kv_srf_plane_3pt(k0, k1, k2);
    ASSERT_NE(skewed, nullptr);
    const auto in_slab = [](const P3& X) { return std::max(std::fabs(X[0]), std::fabs(X[1])) <= 6 + 1e-9; };
    const auto in_skewed = [](const P3& X) {
        return X[1] >= -1e-9 && X[1] <= 4 + 1e-9 && X[0] >= 0.5 * X[1] - 1e-9 && X[0] <= 4 + 0.5 * X[1] + 1e-9;
    };
    for (const PlaneRow& r : rows) {
        SCOPED_TRACE(r.what);
        Patch p(r.Q, r.N, r.X, r.half);
        ASSERT_NE(p.srf, nullptr);
        KV_SURFACE* face = r.skewed ? skewed : slab;
        Pieces got;
        got.n = kv_x_pln_section(face, p.srf, 0.01, got.c, 8);
        double len = r.length;
        if (len < 0) {
            // The line z = 0, x + y = 1 inside the patch, densely sampled.
            len = 0;
            const int n = 200000;
            for (int k = 0; k < n; ++k) {
                const double a = -10 + 20.0 * k / n, b = -10 + 20.0 * (k + 1) / n;
                if (p.Inside({a, 1 - a, 0}, 0) && p.Inside({b, 1 - b, 0}, 0)) len += std::sqrt(2.0) * 20.0 / n;
            }
            EXPECT_GT(len, 1);
        }
        Judge(face, false, p, got, r.pieces, len, false, r.skewed ? std::function<bool(const P3&)>(in_skewed)
                                                                  : std::function<bool(const P3&)>(in_slab));
    }
    Drop(skewed);
    Drop(slab);
}

// Pairs without a closed form here are left to the march: -1, nothing made.
TEST(PlnSection, OtherPairsAreDeclined)
{
    KV_SURFACE* cyl = Cylinder();
    KV_SURFACE* slab = Slab();
    Patch square({0, 0, 2}, {0, 1, 0}, {1, 0, 0}, 5);
    Patch flat({0, 0, 1}, {0, 0, 1}, {1, 0, 0}, 5);
    // The same cylinder refitted without weights, claiming the form.
    int st = 0;
    const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 4};
    KV_SURFACE* polycyl = kv_srf_cone_tol(P, Q, 3, 3, 1e-4, &st);
    ASSERT_NE(polycyl, nullptr);
    polycyl->stype = KV_SRF_CYLINDER;
    // Half a cylinder, exact, claiming the form.
    const double A[3] = {3, 0, 0}, B[3] = {3, 0, 4}, O[3] = {0, 0, 0}, Z[3] = {0, 0, 1};
    KV_SPLINE* ruling = kv_bs_line_t(0, 4, A, B, 3);
    KV_SURFACE* half = kv_bld_srf_rev_arc(ruling, O, Z, 0, kPi, 0, 0, &st);
    ASSERT_NE(half, nullptr);
    half->stype = KV_SRF_CYLINDER;
    KV_OB* r = ruling;
    kv_delete(&r);
    // A trapezoid patch.
    const double t[4][3] = {{-5, 0, -5}, {5, 0, -5}, {3, 0, 5}, {-3, 0, 5}};
    KV_SURFACE* trapezoid = kv_srf_bilinear_4pt(t[0], t[1], t[2], t[3]);
    ASSERT_NE(trapezoid, nullptr);
    struct {
        const char* what;
        KV_SURFACE *s, *patch;
    } rows[] = {
        {"a cylinder net without weights", polycyl, square.srf},
        {"half a cylinder", half, square.srf},
        {"a patch that is no parallelogram", cyl, trapezoid},
        {"parallel planes", slab, flat.srf},
        {"a surface as the patch", slab, cyl},
        {"no surface", nullptr, square.srf},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        KV_CURVE* out[8] = {};
        EXPECT_EQ(kv_x_pln_section(row.s, row.patch, 0.01, out, 8), -1);
        for (KV_CURVE* c : out) EXPECT_EQ(c, nullptr);
    }
    // Too little room: declined too, nothing left behind.
    KV_CURVE* one[1] = {};
    EXPECT_EQ(kv_x_pln_section(cyl, square.srf, 0.01, one, 1), -1);
    EXPECT_EQ(one[0], nullptr);
    Drop(trapezoid);
    Drop(half);
    Drop(polycyl);
    Drop(slab);
    Drop(cyl);
}

}  // namespace x_pln_section_test
