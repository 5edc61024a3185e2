// Circle face pairs (sphere-sphere, sphere-plane, sphere-cylinder) against
// closed forms.  Each test builds the crossing records itself: the closed
// form curve is sampled densely, classified against both faces, and every
// change of class is bisected to the boundary; T = nB x nA with flipnorm and
// stype -2 where the curve followed along T enters the common part.  The
// edges returned must lie on both implicit surfaces and inside both faces,
// cover every sample of the curve inside both faces, end at the records
// with their ids, and carry p-curves that map onto the curve.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/eval/locate/kv_pt_on_srf.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/intersect/face/kv_tedl.h"
#include "kv/intersect/face/kv_te_seg.h"
#include "kv/intersect/face/kv_xff_circle.h"
#include "kv/intersect/face/kv_f_sph_cne.h"
#include "kv/intersect/face/kv_xff_conic.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/topology/kv_pt_class.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"

namespace xff_circle_test {

namespace {

using V3 = std::array<double, 3>;
constexpr double kPi = 3.14159265358979323846;

V3 xc_add(const V3& a, const V3& b, double s = 1)
{
    return {a[0] + s * b[0], a[1] + s * b[1], a[2] + s * b[2]};
}
double xc_dot(const V3& a, const V3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
V3 xc_cross(const V3& a, const V3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
V3 xc_unit(const V3& a)
{
    const double l = std::sqrt(xc_dot(a, a));
    return {a[0] / l, a[1] / l, a[2] / l};
}
double xc_len(const V3& a)
{
    return std::sqrt(xc_dot(a, a));
}

const V3 kO{0, 0, 0};

// A face on the surface, bounded by a (u, v) polygon or its natural
// boundary.
KV_FACE* xc_face(KV_SURFACE* s, const std::vector<double>& poly, int flip)
{
    KV_FACE* f = nullptr;
    if (poly.empty()) {
        f = kvtest::natural_face(s, 1);
    } else {
        f = kv_bld_face(nullptr, nullptr, nullptr, s, flip, 0, nullptr);
        kvtest::polygon_bnd(poly, 0, f);
    }
    f->flipnorm = flip;
    return f;
}

// The polygon of the box fractions (a0, b0) .. (a1, b1) of the surface's
// domain.
std::vector<double> xc_box(KV_SURFACE* s, double a0, double b0, double a1, double b1)
{
    double d[4];
    kv_domain(s, d);
    const double u0 = d[0] + a0 * (d[2] - d[0]), u1 = d[0] + a1 * (d[2] - d[0]);
    const double v0 = d[1] + b0 * (d[3] - d[1]), v1 = d[1] + b1 * (d[3] - d[1]);
    return {u0, v0, u1, v0, u1, v1, u0, v1};
}

// On the face's surface within tol and not outside the face; its (u, v).
int xc_class(KV_FACE* f, const V3& X, double* uv = nullptr, double tol = 1e-7)
{
    double u = 0, v = 0;
    int st = 0;
    if (!kv_pt_on_srf(f->srf, X.data(), &u, &v, tol, &st)) return 0;
    if (uv) {
        uv[0] = u;
        uv[1] = v;
    }
    int flag = 0;
    return kv_face_pt_class(f, u, v, &flag);
}

V3 xc_normal(KV_FACE* f, const double* uv)
{
    V3 P, N;
    kv_eval_srf_pt_normal(uv[0], uv[1], f->srf, P.data(), N.data());
    if (f->flipnorm) N = {-N[0], -N[1], -N[2]};
    return N;
}

// The closed-form curve: point and unit tangent at a parameter on [0, 2 pi)
// and the parameter of a point on it.
struct XcCurve {
    std::function<V3(double)> at;
    std::function<double(const V3&)> param;
    std::vector<std::function<double(const V3&)>> implicit;  // distances to each surface
};

XcCurve xc_circle(const V3& c, const V3& N, double r)
{
    double w[3], x[3], y[3];
    kv_v_perp_frame(N.data(), w, x, y);
    const V3 X{x[0], x[1], x[2]}, Y{y[0], y[1], y[2]}, n = xc_unit(N);
    XcCurve k;
    k.at = [=](double t) { return xc_add(xc_add(c, X, r * std::cos(t)), Y, r * std::sin(t)); };
    k.param = [=](const V3& P) {
        const V3 d = xc_add(P, c, -1);
        double a = std::atan2(xc_dot(d, Y), xc_dot(d, X));
        if (a < 0) a += 2 * kPi;
        return a;
    };
    (void)n;
    return k;
}

std::function<double(const V3&)> xc_sphere(const V3& C, double R)
{
    return [=](const V3& P) { return std::fabs(xc_len(xc_add(P, C, -1)) - R); };
}
std::function<double(const V3&)> xc_plane(const V3& O, const V3& N)
{
    const V3 n = xc_unit(N);
    return [=](const V3& P) { return std::fabs(xc_dot(xc_add(P, O, -1), n)); };
}
std::function<double(const V3&)> xc_cyl(const V3& A, const V3& D, double r)
{
    const V3 d = xc_unit(D);
    return [=](const V3& P) {
        const V3 w = xc_add(P, A, -1);
        return std::fabs(xc_len(xc_add(w, d, -xc_dot(w, d))) - r);
    };
}

struct XcPair {
    KV_FACE* A = nullptr;
    KV_FACE* B = nullptr;
    KV_FPSEG_SET* set = nullptr;
    KV_TEDL* ra = nullptr;
    KV_TEDL* rb = nullptr;
    double touch_dir = 1;
    std::vector<std::vector<double>> cross;  // per curve, the parameters of its records
    KV_TE_SEG* ring = nullptr;
    int next_id = 1;
    ~XcPair()
    {
        kv_free_tedl_list(&ra);
        kv_free_tedl_list(&rb);
        if (set) kv_free_fpseg_set(&set);
        for (KV_FACE* f : {A, B}) {
            KV_OB* o = f;
            if (f) kv_delete(&o);
        }
    }
};

bool xc_inside(const XcPair& p, const V3& X)
{
    return xc_class(p.A, X) == 1 && xc_class(p.B, X) == 1;
}

// The unit (du, dv) whose image runs along T.
void xc_duv(KV_FACE* f, const double* uv, const V3& T, double* duv)
{
    double P[3], Su[3], Sv[3];
    kv_eval_srf_d1(uv[0], uv[1], f->srf, P, Su, Sv);
    const double a = kv_v_dot(Su, Su, 3), b = kv_v_dot(Su, Sv, 3), d = kv_v_dot(Sv, Sv, 3);
    const double p = kv_v_dot(Su, T.data(), 3), q = kv_v_dot(Sv, T.data(), 3);
    const double det = a * d - b * b;
    duv[0] = (d * p - b * q) / det;
    duv[1] = (a * q - b * p) / det;
    kv_v_unit(duv, 2);
}

// The records where the curve crosses the faces' boundaries (ids 1, 2, ...);
// the set is made by xc_set.
void xc_records(XcPair* p, const XcCurve& k, int samples = 2880)
{
    p->cross.emplace_back();
    std::vector<bool> in(static_cast<size_t>(samples) + 1);
    for (int i = 0; i <= samples; ++i) in[static_cast<size_t>(i)] = xc_inside(*p, k.at(2 * kPi * i / samples));
    KV_TE_SEG*& ring = p->ring;
    int& id = p->next_id;
    for (int i = 0; i < samples; ++i) {
        if (in[static_cast<size_t>(i)] == in[static_cast<size_t>(i) + 1]) continue;
        double lo = 2 * kPi * i / samples, hi = 2 * kPi * (i + 1) / samples;
        const bool lo_in = in[static_cast<size_t>(i)];
        for (int it = 0; it < 70; ++it) {
            const double m = 0.5 * (lo + hi);
            (xc_inside(*p, k.at(m)) == lo_in ? lo : hi) = m;
        }
        const double t = 0.5 * (lo + hi);
        const V3 X = k.at(t);
        const V3 d = xc_unit(xc_add(k.at(t + 1e-6), k.at(t - 1e-6), -1));
        double uva[2], uvb[2];
        xc_class(p->A, X, uva);
        xc_class(p->B, X, uvb);
        V3 T = xc_cross(xc_normal(p->B, uvb), xc_normal(p->A, uva));
        // Touching faces: the tangent of the curve, oriented by the caller.
        T = xc_len(T) < 1e-9 ? xc_add(kO, d, p->touch_dir) : xc_unit(T);
        const bool enters_along_d = !lo_in;
        const bool along = xc_dot(T, d) > 0;
        const int stype = enters_along_d == along ? -2 : 2;
        double da[2], db[2];
        xc_duv(p->A, uva, T, da);
        xc_duv(p->B, uvb, T, db);
        KV_TE_SEG* g = kv_bld_te_seg(ring, id, id, X.data(), T.data(), stype, 0, uva, uvb, da, db,
                                     0, 0, nullptr, nullptr, 0, 0, 0, 0);
        if (!ring) ring = g;
        ++id;
        p->cross.back().push_back(t);
    }
}

void xc_set(XcPair* p)
{
    p->set = kv_bld_fpseg_set(nullptr, p->A, p->B, p->ring);
}

struct XcTally {
    int edges = 0, wrong = 0, missing = 0;
};

// The oracle on every edge of the rings.  Fitted edges lie within tol of
// the surfaces; without records, chained edges may close the curve
// between them instead of each closing it.
XcTally xc_check(XcPair& p, const std::vector<XcCurve>& ks, int lhsA = 1, int rhsA = -1,
                 bool touching_b = false, double tol = 1e-9, bool chained = false)
{
    const XcCurve& k = ks[0];
    XcTally t;
    std::vector<KV_TEDL*> ea, eb;
    for (KV_TEDL* x : kvtest::ring(p.ra)) ea.push_back(x);
    for (KV_TEDL* x : kvtest::ring(p.rb)) eb.push_back(x);
    EXPECT_EQ(ea.size(), eb.size());
    t.edges = static_cast<int>(ea.size());
    const int bins = 2880;
    std::vector<std::vector<char>> cover(ks.size(), std::vector<char>(static_cast<size_t>(bins), 0));
    for (size_t i = 0; i < ea.size() && i < eb.size(); ++i) {
        KV_TEDL* a = ea[i];
        KV_TEDL* b = eb[i];
        KV_TEDGE* ta = a->te;
        KV_TEDGE* tb = b->te;
        bool bad = !ta || !tb || ta->twin != tb || tb->twin != ta || !ta->edge || tb->edge ||
                   !ta->pedge || !tb->pedge;
        EXPECT_FALSE(bad);
        if (bad) {
            ++t.wrong;
            continue;
        }
        EXPECT_TRUE(a->V_id0 == b->V_id0 && a->V_id1 == b->V_id1);
        EXPECT_EQ(a->lhs, lhsA);
        EXPECT_EQ(a->rhs, rhsA);
        if (!touching_b) {
            EXPECT_TRUE(b->lhs == -1 && b->rhs == 1);
        }
        double d[2];
        kv_domain(ta->edge, d);
        // Ends at the records of their ids (or one closed edge).
        V3 S, E;
        kv_eval1_0(d[0], ta->edge, S.data());
        kv_eval1_0(d[1], ta->edge, E.data());
        if (!p.set->segs && chained) {
            int next = 0;
            for (KV_TEDL* x : ea) next += x->V_id0 == a->V_id1;
            EXPECT_EQ(next, 1);
        } else if (!p.set->segs) {
            EXPECT_EQ(a->V_id0, a->V_id1);
            EXPECT_LT(xc_len(xc_add(S, E, -1)), 1e-9);
        } else {
            for (KV_TE_SEG* g : kvtest::ring(p.set->segs)) {
                const V3 X{g->pt[0], g->pt[1], g->pt[2]};
                if (g->V_idA == a->V_id0) {
                    EXPECT_LT(xc_len(xc_add(S, X, -1)), 1e-9);
                }
                if (g->V_idA == a->V_id1) {
                    EXPECT_LT(xc_len(xc_add(E, X, -1)), 1e-9);
                }
            }
        }
        bool edge_bad = false;
        const int n = 4 * bins;
        for (int s = 0; s <= n; ++s) {
            const double u = d[0] + (d[1] - d[0]) * s / n;
            V3 X;
            kv_eval1_0(u, ta->edge, X.data());
            for (auto& f : k.implicit)
                if (f(X) > tol) edge_bad = true;
            const double on = std::fmax(1e-7, 2 * tol);
            if (s > 0 && s < n &&
                (xc_class(p.A, X, nullptr, on) == 0 || xc_class(p.B, X, nullptr, on) == 0))
                edge_bad = true;
            for (size_t c = 0; c < ks.size(); ++c) {
                const double u = ks[c].param(X);
                if (xc_len(xc_add(ks[c].at(u), X, -1)) > 1e-6) continue;
                const int bin = static_cast<int>(std::floor(u / (2 * kPi) * bins)) % bins;
                cover[c][static_cast<size_t>(bin)] = 1;
            }
            // Both p-curves map onto the curve (the closed form's surfaces).
            for (KV_TEDGE* te : {ta, tb}) {
                KV_SURFACE* srf = (te == ta ? p.A : p.B)->srf;
                double q[2], Y[3];
                double pd[2];
                kv_domain(te->pedge, pd);
                const double w = pd[0] + (pd[1] - pd[0]) * s / n;
                kv_eval1_0(w, te->pedge, q);
                kv_eval_srf_pt(q[0], q[1], srf, Y);
                const V3 Yv{Y[0], Y[1], Y[2]};
                for (auto& f : k.implicit)
                    if (f(Yv) > std::fmax(te->pe_tol, 1e-9) && !edge_bad) {
                        edge_bad = true;
                        ADD_FAILURE() << "p-curve off by " << f(Yv) << " pe_tol " << te->pe_tol;
                    }
            }
        }
        if (edge_bad) ++t.wrong;
    }
    // Every sample inside both faces, away from the records, is covered.
    for (size_t c = 0; c < ks.size(); ++c)
        for (int i = 0; i < bins; ++i) {
            const double u = 2 * kPi * (i + 0.5) / bins;
            bool near = false;
            for (double x : p.cross[c])
                if (std::fabs(x - u) < 4 * kPi / bins || std::fabs(x - u) > 2 * kPi - 4 * kPi / bins) near = true;
            if (near || !xc_inside(p, ks[c].at(u))) continue;
            if (!cover[c][static_cast<size_t>(i)]) ++t.missing;
        }
    return t;
}

KV_SURFACE* xc_sph(const V3& C, double r)
{
    int st = 0;
    return kv_srf_sphere(C.data(), r, &st);
}

TEST(XffCircle, SurfacesAreParametrisedAsTheFixturesAssume)
{
    KV_SURFACE* s = xc_sph(kO, 1);
    ASSERT_NE(s, nullptr);
    double d[4];
    ASSERT_EQ(kv_domain(s, d), 0);
    EXPECT_GT(d[2], d[0]);
    EXPECT_GT(d[3], d[1]);
    KV_OB* o = s;
    kv_delete(&o);
}

// Sphere A: the unit sphere about the origin; its axis is x (u from the
// pole (-1, 0, 0) to (1, 0, 0), v around it, the seam in the half-plane
// y = 0, z > 0).  Sphere B of the row.
struct SphSphRow {
    const char* name;
    V3 cb;
    double rb;
    std::array<double, 4> boxA, boxB;  // fractions of the domain; all 0: natural
    int flipA, flipB;
    int edges;
};

std::vector<double> xc_row_box(KV_SURFACE* s, const std::array<double, 4>& b)
{
    if (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0) return {};
    return xc_box(s, b[0], b[1], b[2], b[3]);
}

// The circle of two spheres (closed form).
XcCurve xc_sph_sph_circle(const V3& ca, double ra, const V3& cb, double rb)
{
    const V3 d = xc_add(cb, ca, -1);
    const double l = xc_len(d);
    const double a = (l * l + ra * ra - rb * rb) / (2 * l);
    XcCurve k = xc_circle(xc_add(ca, xc_unit(d), a), d, std::sqrt(ra * ra - a * a));
    k.implicit = {xc_sphere(ca, ra), xc_sphere(cb, rb)};
    return k;
}

class XffSphSph : public ::testing::TestWithParam<SphSphRow> {};

TEST_P(XffSphSph, ArcsBetweenTheCrossingsAgainstTheClosedCircle)
{
    const SphSphRow& row = GetParam();
    XcPair p;
    KV_SURFACE* sa = xc_sph(kO, 1);
    KV_SURFACE* sb = xc_sph(row.cb, row.rb);
    p.A = xc_face(sa, xc_row_box(sa, row.boxA), row.flipA);
    p.B = xc_face(sb, xc_row_box(sb, row.boxB), row.flipB);
    const XcCurve k = xc_sph_sph_circle(kO, 1, row.cb, row.rb);
    xc_records(&p, k);
    xc_set(&p);
    int vctr = 100, err = 0;
    EXPECT_EQ(kv_f_sph_sph(&vctr, p.set, 1e-7, &p.ra, &p.rb, &err), 1);
    EXPECT_EQ(err, 0);
    const XcTally t = xc_check(p, {k});
    EXPECT_EQ(t.edges, row.edges);
    EXPECT_EQ(t.wrong, 0);
    EXPECT_EQ(t.missing, 0);
    if (!p.set->segs && row.edges == 1 && p.ra) {
        EXPECT_EQ(vctr, 101);
        EXPECT_EQ(p.ra->V_id0, 101);
        EXPECT_EQ(p.ra->ff_tan0, 0);
    }
}

constexpr std::array<double, 4> kNat{0, 0, 0, 0};

INSTANTIATE_TEST_SUITE_P(
    Rows, XffSphSph,
    ::testing::Values(
        // x = 0.5, r sqrt(3)/2: a latitude of both spheres (straight p-curves).
        SphSphRow{"LatitudeTrimmed", {1, 0, 0}, 1, {0.1, 0.1, 0.9, 0.9}, kNat, 0, 0, 1},
        SphSphRow{"LatitudeBothTrimmed", {1, 0, 0}, 1, {0.1, 0.1, 0.9, 0.6}, {0.05, 0.3, 0.7, 0.95}, 0, 0, 1},
        SphSphRow{"LatitudeFlipped", {1, 0, 0}, 1, {0.1, 0.1, 0.9, 0.9}, kNat, 1, 0, 1},
        SphSphRow{"LatitudeTwoPieces", {1, 0, 0}, 1, {0.5, 0.05, 0.9, 0.95}, {0.1, 0.3, 0.6, 0.7}, 0, 1, 1},
        // Hemispheres (x >= 0 and the half of B towards A) cut to a band.
        SphSphRow{"Hemispheres", {1, 0, 0}, 1, {0.5, 0.1, 1, 0.7}, {0, 0.2, 0.5, 0.9}, 0, 0, 1},
        // A small sphere on A's side: a circle clear of every boundary
        // (one closed edge, one fresh id; neither latitude nor meridian).
        SphSphRow{"ClearCircle", {0, -1, 0}, 0.5, kNat, kNat, 0, 0, 1},
        SphSphRow{"ClearCircleFlipped", {0, -1, 0}, 0.5, kNat, kNat, 0, 1, 1},
        // The same circle trimmed by A: arcs fitted patch by patch.
        SphSphRow{"TiltedTrimmed", {0, -1, 0}, 0.5, {0.3, 0.55, 0.6, 0.9}, kNat, 0, 0, 1}),
    [](const ::testing::TestParamInfo<SphSphRow>& i) { return std::string(i.param.name); });


// The circle where the sphere (C, R) meets the plane through O normal to n.
XcCurve xc_sph_pln_circle(const V3& C, double R, const V3& O, const V3& n)
{
    const V3 u = xc_unit(n);
    const double h = xc_dot(xc_add(C, O, -1), u);
    XcCurve k = xc_circle(xc_add(C, u, -h), u, std::sqrt(R * R - h * h));
    k.implicit = {xc_sphere(C, R), xc_plane(O, u)};
    return k;
}

struct SphPlnRow {
    const char* name;
    std::array<V3, 4> corners;  // P00 P10 P11 P01; a parallelogram gives PLANE
    std::array<double, 4> boxA;
    int flipA, flipB;
    int quad;      // 1: the bilinear patch (PLNQUAD)
    int exact_pc;  // B's p-curve exact (pe_tol 0)
};


// Every span of every ring-A edge lies in one patch of face A's surface:
// the arcs are split at its knot lines (points of each span inverted, u and
// v each within one knot interval).
void xc_spans_in_patches(KV_TEDL* ra, KV_SURFACE* srf)
{
    std::vector<double> ku, kv;
    for (int d = 0; d < 2; ++d) {
        KV_CPOINT* chain = d ? kv_srf_v_breaks(srf) : kv_srf_u_breaks(srf);
        for (KV_CPOINT* c = chain; c; c = c->next) (d ? kv : ku).push_back(c->P[0]);
        kv_cpt_list_free(&chain, 1);
    }
    auto cell = [](const std::vector<double>& k, double w) {
        for (size_t i = 0; i + 1 < k.size(); ++i)
            if (w < k[i + 1] - 1e-9) return static_cast<int>(i);
        return static_cast<int>(k.size()) - 2;
    };
    for (KV_TEDL* e : kvtest::ring(ra)) {
        KV_SPLINE* bs = static_cast<KV_CURVE*>(e->te->edge)->bs0;
        std::vector<double> t;
        for (KV_NODE* nd = bs->node0;; nd = nd->next) {
            if (t.empty() || *nd->t > t.back()) t.push_back(*nd->t);
            if (nd == bs->noden) break;
        }
        for (size_t i = 0; i + 1 < t.size(); ++i) {
            int cu = -1, cv = -1;
            for (int j = 1; j < 8; ++j) {
                double X[3], u = 0, v = 0;
                int st = 0;
                kv_eval1_0(t[i] + (t[i + 1] - t[i]) * j / 8.0, bs, X);
                kv_pt_on_srf(srf, X, &u, &v, 1e-7, &st);
                if (j == 1) {
                    cu = cell(ku, u);
                    cv = cell(kv, v);
                }
                EXPECT_EQ(cell(ku, u), cu);
                EXPECT_EQ(cell(kv, v), cv);
            }
        }
    }
}

class XffSphPln : public ::testing::TestWithParam<SphPlnRow> {};

TEST_P(XffSphPln, ArcsOnThePlaneAgainstTheClosedCircle)
{
    const SphPlnRow& row = GetParam();
    XcPair p;
    KV_SURFACE* sa = xc_sph(kO, 1);
    const auto& c = row.corners;
    KV_SURFACE* sb = row.quad ? kv_srf_bilinear_4pt_kn(c[0].data(), c[1].data(), c[2].data(), c[3].data(), 4, 4)
                              : kv_srf_plane_3pt(c[0].data(), c[1].data(), c[3].data());
    ASSERT_NE(sb, nullptr);
    ASSERT_EQ(sb->stype, row.quad ? KV_SRF_PLNQUAD : KV_SRF_PLANE);
    p.A = xc_face(sa, xc_row_box(sa, row.boxA), row.flipA);
    p.B = xc_face(sb, {}, row.flipB);
    const V3 n = xc_cross(xc_add(c[1], c[0], -1), xc_add(c[3], c[0], -1));
    const XcCurve k = xc_sph_pln_circle(kO, 1, c[0], n);
    xc_records(&p, k);
    xc_set(&p);
    int vctr = 100, err = 0;
    EXPECT_EQ(kv_f_sph_pln(&vctr, p.set, 1e-7, &p.ra, &p.rb, &err), 1);
    EXPECT_EQ(err, 0);
    const XcTally t = xc_check(p, {k});
    EXPECT_GE(t.edges, 1);
    EXPECT_EQ(t.wrong, 0);
    EXPECT_EQ(t.missing, 0);
    for (KV_TEDL* e : kvtest::ring(p.rb)) EXPECT_EQ(e->te->pe_tol, row.exact_pc ? 0.0 : 1e-7);
    if (!row.boxA.empty() && row.boxA[2] > 0) xc_spans_in_patches(p.ra, sa);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, XffSphPln,
    ::testing::Values(
        // z = 0.5 on a PLANE square: the exact map into its parameters.
        SphPlnRow{"Horizontal", {{{-2, -2, 0.5}, {2, -2, 0.5}, {2, 2, 0.5}, {-2, 2, 0.5}}}, {0.1, 0.1, 0.9, 0.9}, 0, 0, 0, 1},
        SphPlnRow{"HorizontalWholeSphere", {{{-2, -2, 0.5}, {2, -2, 0.5}, {2, 2, 0.5}, {-2, 2, 0.5}}}, kNat, 0, 1, 0, 1},
        // The same plane as a bilinear quad that is no parallelogram: fitted.
        SphPlnRow{"HorizontalQuad", {{{-2, -2, 0.5}, {2, -2, 0.5}, {2.5, 2, 0.5}, {-1.5, 2.2, 0.5}}}, {0.1, 0.1, 0.9, 0.9}, 0, 0, 1, 0},
        // A tilted plane: neither latitude nor meridian (by patches on A).
        SphPlnRow{"Tilted", {{{-2, -2, -0.2}, {2, -2, 0.2}, {2, 2, 0.6}, {-2, 2, 0.2}}}, {0.1, 0.1, 0.9, 0.9}, 1, 0, 0, 1},
        // x = 0.5: a latitude (straight p-curves on the sphere).
        SphPlnRow{"Latitude", {{{0.5, -2, -2}, {0.5, 2, -2}, {0.5, 2, 2}, {0.5, -2, 2}}}, {0.1, 0.1, 0.9, 0.9}, 0, 0, 0, 1}),
    [](const ::testing::TestParamInfo<SphPlnRow>& i) { return std::string(i.param.name); });

KV_SURFACE* xc_cylx(double y0, double r)
{
    const V3 P{-2, y0, 0}, Q{2, y0, 0};
    int st = 0;
    return kv_srf_cylinder(P.data(), Q.data(), r, &st);
}

// Sphere R 1 about the origin and a cylinder about the x axis of radius
// 0.5: the circles x = +-sqrt(0.75) of radius 0.5.
TEST(XffSphCyl, CoaxialCirclesAgainstTheClosedForm)
{
    for (int flip = 0; flip < 2; ++flip) {
        XcPair p;
        KV_SURFACE* sa = xc_sph(kO, 1);
        KV_SURFACE* sb = xc_cylx(0, 0.5);
        p.A = xc_face(sa, xc_box(sa, 0.05, 0.1, 0.95, 0.8), flip);
        p.B = xc_face(sb, xc_box(sb, 0, 0.2, 1, 0.9), 0);
        const double x = std::sqrt(0.75);
        XcCurve k1 = xc_circle({x, 0, 0}, {1, 0, 0}, 0.5), k2 = xc_circle({-x, 0, 0}, {1, 0, 0}, 0.5);
        k1.implicit = k2.implicit = {xc_sphere(kO, 1), xc_cyl(kO, {1, 0, 0}, 0.5)};
        xc_records(&p, k1);
        xc_records(&p, k2);
        xc_set(&p);
        int vctr = 100, err = 0;
        EXPECT_EQ(kv_f_sph_cyl(&vctr, p.set, 1e-7, &p.ra, &p.rb, &err), 1);
        EXPECT_EQ(err, 0);
        const XcTally t = xc_check(p, {k1, k2});
        EXPECT_EQ(t.edges, 2);
        EXPECT_EQ(t.wrong, 0);
        EXPECT_EQ(t.missing, 0);
        for (KV_TEDL* e : kvtest::ring(p.rb)) EXPECT_EQ(e->te->pe_tol, 0.0);  // exact line
    }
}

// A far entry first in the ring (farther than the distance tolerance from
// both circle planes) is passed over: the edges of the later entries are
// still built.
TEST(XffSphCyl, AnEntryFarFromBothCirclesDoesNotStopTheOthers)
{
    XcPair p;
    KV_SURFACE* sa = xc_sph(kO, 1);
    KV_SURFACE* sb = xc_cylx(0, 0.5);
    p.A = xc_face(sa, xc_box(sa, 0.05, 0.1, 0.95, 0.8), 0);
    p.B = xc_face(sb, xc_box(sb, 0, 0.2, 1, 0.9), 0);
    const V3 far{0.2, 0.5, 0}, tan{0, 0, 1};
    p.ring = kv_bld_te_seg(nullptr, 99, 99, far.data(), tan.data(), -2, 0, nullptr, nullptr, nullptr,
                           nullptr, 0, 0, nullptr, nullptr, 0, 0, 0, 0);
    const double x = std::sqrt(0.75);
    XcCurve k1 = xc_circle({x, 0, 0}, {1, 0, 0}, 0.5), k2 = xc_circle({-x, 0, 0}, {1, 0, 0}, 0.5);
    k1.implicit = k2.implicit = {xc_sphere(kO, 1), xc_cyl(kO, {1, 0, 0}, 0.5)};
    xc_records(&p, k1);
    xc_records(&p, k2);
    xc_set(&p);
    int vctr = 100, err = 0;
    EXPECT_EQ(kv_f_sph_cyl(&vctr, p.set, 1e-7, &p.ra, &p.rb, &err), 1);
    EXPECT_EQ(kvtest::ring(p.ra).size(), 2u);
    EXPECT_EQ(kvtest::ring(p.rb).size(), 2u);
}

// Sphere R 1 inside the cylinder of radius 1: they touch along x = 0; ring
// A gets +-2 by the orientation rule, ring B keeps -1 / +1.
TEST(XffSphCyl, ASphereTouchingItsCylinderGivesTouchingCodes)
{
    for (int flip = 0; flip < 2; ++flip) {
        XcPair p;
        KV_SURFACE* sa = xc_sph(kO, 1);
        KV_SURFACE* sb = xc_cylx(0, 1);
        p.A = xc_face(sa, xc_box(sa, 0.05, 0.1, 0.95, 0.8), flip);
        p.B = xc_face(sb, xc_box(sb, 0, 0.2, 1, 0.9), 0);
        XcCurve k = xc_circle(kO, {1, 0, 0}, 1);
        k.implicit = {xc_sphere(kO, 1), xc_cyl(kO, {1, 0, 0}, 1)};
        xc_records(&p, k);
        xc_set(&p);
        int st = 0;
        const auto* sph = static_cast<const KV_SPH_PROP*>(kv_srf_form_rec(sa, &st));
        ASSERT_NE(sph, nullptr);
        const int code = (sph->orient == -1) == (flip == 1) ? -2 : 2;
        int vctr = 100, err = 0;
        EXPECT_EQ(kv_f_sph_cyl(&vctr, p.set, 1e-7, &p.ra, &p.rb, &err), 1);
        const XcTally t = xc_check(p, {k}, code, code);
        EXPECT_EQ(t.edges, 1);
        EXPECT_EQ(t.wrong, 0);
        EXPECT_EQ(t.missing, 0);
    }
}

TEST(XffSphCyl, OffAxisIsDeclinedAndNoRecordsGiveNoEdge)
{
    {
        XcPair p;
        KV_SURFACE* sa = xc_sph(kO, 1);
        KV_SURFACE* sb = xc_cylx(0.2, 0.5);
        p.A = xc_face(sa, {}, 0);
        p.B = xc_face(sb, {}, 0);
        const V3 X{0.9, 0.2, 0}, T{0, 0, 1};
        p.ring = kv_bld_te_seg(nullptr, 1, 1, X.data(), T.data(), -2, 0, nullptr, nullptr, nullptr,
                               nullptr, 0, 0, nullptr, nullptr, 0, 0, 0, 0);
        xc_set(&p);
        int vctr = 100, err = 0;
        EXPECT_EQ(kv_f_sph_cyl(&vctr, p.set, 1e-7, &p.ra, &p.rb, &err), 0);
        EXPECT_TRUE(!p.ra && !p.rb);
    }
    {
        XcPair p;
        p.A = xc_face(xc_sph(kO, 1), {}, 0);
        p.B = xc_face(xc_cylx(0, 0.5), {}, 0);
        xc_set(&p);
        int vctr = 100, err = 0;
        EXPECT_EQ(kv_f_sph_cyl(&vctr, p.set, 1e-7, &p.ra, &p.rb, &err), 1);
        EXPECT_TRUE(!p.ra && !p.rb);
        EXPECT_EQ(vctr, 100);
    }
}


// The curve where the plane through the origin normal to n meets the
// cylinder about the x axis of radius r, by the angle about the axis.
XcCurve xc_cyl_pln_curve(const V3& n, double r)
{
    XcCurve k;
    k.at = [=](double t) {
        const double y = r * std::cos(t), z = r * std::sin(t);
        return V3{-(n[1] * y + n[2] * z) / n[0], y, z};
    };
    k.param = [](const V3& P) {
        double a = std::atan2(P[2], P[1]);
        if (a < 0) a += 2 * kPi;
        return a;
    };
    k.implicit = {xc_cyl(kO, {1, 0, 0}, r), xc_plane(kO, n)};
    return k;
}

// A straight line through P along D over [-s, s], by a parameter on
// [0, 2 pi).
XcCurve xc_line(const V3& P, const V3& D, double s)
{
    const V3 d = xc_unit(D);
    XcCurve k;
    k.at = [=](double t) { return xc_add(P, d, -s + 2 * s * t / (2 * kPi)); };
    k.param = [=](const V3& X) { return (xc_dot(xc_add(X, P, -1), d) + s) / (2 * s) * 2 * kPi; };
    return k;
}

// A square PLANE face through O spanned by the unit vectors E1, E2.
KV_FACE* xc_plane_face(const V3& O, const V3& E1, const V3& E2, double h, int flip)
{
    const V3 P0 = xc_add(xc_add(O, E1, -h), E2, -h);
    const V3 P1 = xc_add(P0, E1, 2 * h), P2 = xc_add(P0, E2, 2 * h);
    return xc_face(kv_srf_plane_3pt(P0.data(), P1.data(), P2.data()), {}, flip);
}

// The cylinder about the x axis (radius 1) trimmed away from its seam, and
// planes through the origin: oblique (ellipse, semi-axes 1 and 1 / cos 30),
// A conic edge's layout: its domain [0, d], d the larger (u, v) difference
// on face A of its end records, and no span whose position along the axis
// bends both ways (second differences of a dense scan keep their sign).
void xc_conic_layout(const XcPair& p, KV_TEDL* e, const V3& axis)
{
    KV_SPLINE* bs = static_cast<KV_CURVE*>(e->te->edge)->bs0;
    double d[2];
    kv_domain(bs, d);
    const KV_TE_SEG* ends[2] = {nullptr, nullptr};
    for (KV_TE_SEG* g : kvtest::ring(p.set->segs)) {
        if (g->V_idA == e->V_id0) ends[0] = g;
        if (g->V_idA == e->V_id1) ends[1] = g;
    }
    ASSERT_TRUE(ends[0] && ends[1]);
    EXPECT_EQ(d[0], 0.0);
    if (e->V_id0 != e->V_id1) {
        const double want = std::fmax(std::fabs(ends[1]->uvA[0] - ends[0]->uvA[0]),
                                      std::fabs(ends[1]->uvA[1] - ends[0]->uvA[1]));
        EXPECT_NEAR(d[1], want, 1e-12);
    }
    std::vector<double> knots = kvtest::knots_of(bs);
    for (size_t j = 0; j + 1 < knots.size(); ++j) {
        const double a = knots[j], b = knots[j + 1];
        if (!(b > a)) continue;
        const int n = 400;
        const double h = (b - a) / (n + 2);
        auto z = [&](double t) {
            V3 X;
            kv_eval1_0(t, bs, X.data());
            return xc_dot(X, axis);
        };
        int pos = 0, neg = 0;
        for (int i = 1; i <= n; ++i) {
            const double t = a + h * (i + 0.5);
            const double d2 = z(t + h) - 2 * z(t) + z(t - h);
            if (std::fabs(d2) < 1e-13) continue;
            (d2 > 0 ? pos : neg)++;
        }
        EXPECT_TRUE(pos == 0 || neg == 0) << "span " << a << " .. " << b << " bends both ways";
    }
}

// perpendicular (circle).
TEST(XffCylPln, ConicEdgesAgainstTheClosedForm)
{
    const double c30 = std::cos(kPi / 6), s30 = std::sin(kPi / 6);
    struct Row {
        const char* name;
        V3 n;
        int flipA, flipB;
    } rows[] = {{"Oblique", {c30, s30, 0}, 0, 0},
                {"ObliqueFlipped", {c30, 0, s30}, 1, 0},
                {"Perpendicular", {1, 0, 0}, 0, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        XcPair p;
        KV_SURFACE* sa = xc_cylx(0, 1);
        p.A = xc_face(sa, xc_box(sa, 0, 0.05, 1, 0.9), row.flipA);
        V3 e1 = xc_unit(xc_cross(row.n, {0, 0, 1}));
        if (xc_len(xc_cross(row.n, {0, 0, 1})) < 0.1) e1 = xc_unit(xc_cross(row.n, {0, 1, 0}));
        const V3 e2 = xc_unit(xc_cross(row.n, e1));
        p.B = xc_plane_face(kO, e1, e2, 3, row.flipB);
        const XcCurve k = xc_cyl_pln_curve(xc_unit(row.n), 1);
        xc_records(&p, k);
        xc_set(&p);
        int vctr = 100, err = 0;
        EXPECT_EQ(kv_f_cyl_pln(&vctr, p.set, 1e-7, &p.ra, &p.rb, &err), 1);
        EXPECT_EQ(err, 0);
        const XcTally t = xc_check(p, {k});
        EXPECT_EQ(t.edges, 1);
        EXPECT_EQ(t.wrong, 0);
        EXPECT_EQ(t.missing, 0);
        for (KV_TEDL* e : kvtest::ring(p.ra)) {
            // Control points on the plane; a circle's p-curve on the
            // cylinder is exact.
            KV_SPLINE* bs = static_cast<KV_CURVE*>(e->te->edge)->bs0;
            for (KV_NODE* nd = bs->node0; nd; nd = nd->next) {
                const double w = bs->rat < 0 ? nd->Pw[3] : 1.0;
                const V3 X{nd->Pw[0] / w, nd->Pw[1] / w, nd->Pw[2] / w};
                EXPECT_LT(std::fabs(xc_dot(X, xc_unit(row.n))), 1e-12);
            }
            if (row.n[1] == 0 && row.n[2] == 0) {
                EXPECT_EQ(e->te->pe_tol, 0.0);
            } else {
                xc_conic_layout(p, e, {1, 0, 0});
            }
        }
    }
}

// A plane along the axis: at half the radius two lines, at the radius the
// touching line.
TEST(XffCylPln, LinesOfAPlaneAlongTheAxis)
{
    for (int flip = 0; flip < 4; ++flip) {
        for (double h : {0.5, 1.0}) {
            SCOPED_TRACE(flip * 10 + h);
            XcPair p;
            KV_SURFACE* sa = xc_cylx(0, 1);
            p.A = xc_face(sa, xc_box(sa, 0.1, 0.05, 0.9, 0.95), flip & 1);
            // The plane y = h (the cylinder's seam lies at y = 0, z > 0).
            p.B = xc_plane_face({0, h, 0}, {1, 0, 0}, {0, 0, 1}, 3, flip >> 1);
            std::vector<XcCurve> ks;
            const double z = std::sqrt(1 - h * h);
            ks.push_back(xc_line({0, h, z}, {1, 0, 0}, 2.5));
            if (h < 1) ks.push_back(xc_line({0, h, -z}, {1, 0, 0}, 2.5));
            for (XcCurve& k : ks) {
                k.implicit = {xc_cyl(kO, {1, 0, 0}, 1), xc_plane({0, h, 0}, {0, 1, 0})};
                xc_records(&p, k);
            }
            xc_set(&p);
            int vctr = 100, err = 0;
            EXPECT_EQ(kv_f_cyl_pln(&vctr, p.set, 1e-7, &p.ra, &p.rb, &err), 1);
            EXPECT_EQ(err, 0);
            int code = 1, code_b = -1;
            if (h == 1) {
                int st = 0;
                const auto* cyl = static_cast<const KV_CYL_PROP*>(kv_srf_form_rec(sa, &st));
                code = (cyl->orient == 1) == ((flip & 1) != 0) ? 2 : -2;
                // Ring B: the same code when "the axis lies on the plane's
                // normal side or the cylinder is reversed, not both" (the
                // tangent code 3) differs from equal flips, else negated.
                double uv[2] = {0, 0}, P[3], N[3];
                kv_eval_srf_pt_normal(uv[0], uv[1], p.B->srf, P, N);
                const bool below = (0 - h) * N[1] < 0;  // axis y = 0, plane y = h
                const bool first = (cyl->orient == 1) == below;
                code_b = first != ((flip & 1) == (flip >> 1)) ? code : -code;
            }
            const XcTally t = h < 1 ? xc_check(p, ks) : xc_check(p, ks, code, code, true);
            if (h == 1) {
                for (KV_TEDL* e : kvtest::ring(p.rb)) EXPECT_TRUE(e->lhs == code_b && e->rhs == code_b);
            }
            EXPECT_EQ(t.edges, h < 1 ? 2 : 1);
            EXPECT_EQ(t.wrong, 0);
            EXPECT_EQ(t.missing, 0);
        }
    }
}

TEST(XffCylPln, NoRecordsNoEdges)
{
    XcPair p;
    p.A = xc_face(xc_cylx(0, 1), {}, 0);
    p.B = xc_plane_face(kO, {0, 1, 0}, {0, 0, 1}, 3, 0);
    xc_set(&p);
    int vctr = 100, err = 0;
    EXPECT_EQ(kv_f_cyl_pln(&vctr, p.set, 1e-7, &p.ra, &p.rb, &err), 1);
    EXPECT_TRUE(!p.ra && !p.rb);
}

// Two cylinders about parallel axes: 1.5 apart (two lines in opposite
// directions), 2 apart (touching along a line), crossed (declined).
TEST(XffCylCyl, ParallelCylindersGiveLines)
{
    for (int flip = 0; flip < 4; ++flip) {
        for (double dy : {1.5, 2.0}) {
            SCOPED_TRACE(flip * 10 + dy);
            XcPair p;
            KV_SURFACE* sa = xc_cylx(0, 1);
            KV_SURFACE* sb = xc_cylx(dy, 1);
            p.A = xc_face(sa, xc_box(sa, 0.1, 0.05, 0.9, 0.95), flip & 1);
            p.B = xc_face(sb, xc_box(sb, 0.2, 0.05, 1, 0.95), flip >> 1);
            std::vector<XcCurve> ks;
            const double y = dy / 2, z = std::sqrt(1 - y * y);
            ks.push_back(xc_line({0, y, z}, {1, 0, 0}, 2.5));
            if (z > 0) ks.push_back(xc_line({0, y, -z}, {1, 0, 0}, 2.5));
            for (XcCurve& k : ks) {
                k.implicit = {xc_cyl(kO, {1, 0, 0}, 1), xc_cyl({0, dy, 0}, {1, 0, 0}, 1)};
                xc_records(&p, k);
            }
            xc_set(&p);
            int vctr = 100, err = 0;
            EXPECT_EQ(kv_f_cyl_cyl(&vctr, p.set, 1e-7, &p.ra, &p.rb, &err), 1);
            EXPECT_EQ(err, 0);
            if (z > 0) {
                const XcTally t = xc_check(p, ks);
                EXPECT_EQ(t.edges, 2);
                EXPECT_EQ(t.wrong, 0);
                EXPECT_EQ(t.missing, 0);
                // Opposite directions.
                std::vector<KV_TEDL*> e = kvtest::ring(p.ra);
                ASSERT_EQ(e.size(), 2u);
                double d0[2], d1[2], P[3], T0[3], T1[3];
                kv_domain(e[0]->te->edge, d0);
                kv_domain(e[1]->te->edge, d1);
                kv_eval1_1(d0[0], e[0]->te->edge, P, T0);
                kv_eval1_1(d1[0], e[1]->te->edge, P, T1);
                EXPECT_LT(T0[0] * T1[0], 0);
            } else {
                // Touching from outside with equal orientations (code 4):
                // codes by the table (cylinders of one radius, so L = +2).
                int st = 0;
                const auto* ca = static_cast<const KV_CYL_PROP*>(kv_srf_form_rec(sa, &st));
                const auto* cb = static_cast<const KV_CYL_PROP*>(kv_srf_form_rec(sb, &st));
                const bool FA = (ca->orient == 1) != ((flip & 1) != 0);
                const bool FB = (cb->orient == 1) != ((flip >> 1) != 0);
                const int want_a = !FA && !FB ? 2 : FA && !FB ? -2 : !FA && FB ? 2 : -2;
                std::vector<KV_TEDL*> e = kvtest::ring(p.ra);
                ASSERT_EQ(e.size(), 1u);
                EXPECT_EQ(e[0]->lhs, want_a);
                EXPECT_EQ(e[0]->rhs, want_a);
            }
        }
    }
    XcPair p;
    int st = 0;
    const V3 P{0, -2, 0.3}, Q{0, 2, 0.3};
    p.A = xc_face(xc_cylx(0, 1), {}, 0);
    p.B = xc_face(kv_srf_cylinder(P.data(), Q.data(), 1, &st), {}, 0);
    const V3 X{1, 0, 0}, T{0, 0, 1};
    p.ring = kv_bld_te_seg(nullptr, 1, 1, X.data(), T.data(), -2, 0, nullptr, nullptr, nullptr,
                           nullptr, 0, 0, nullptr, nullptr, 0, 0, 0, 0);
    xc_set(&p);
    int vctr = 100, err = 0;
    EXPECT_EQ(kv_f_cyl_cyl(&vctr, p.set, 1e-7, &p.ra, &p.rb, &err), 0);
}


// A cylinder of radius 0.5 inside one of radius 1, touching it along the
// line (x, 1, 0): code 3 (equal orientations, inside), L = -2 (A larger);
// ring A's codes a/a by the table.
TEST(XffCylCyl, TouchingFromInsideTakesTheFirstColumn)
{
    for (int flip = 0; flip < 4; ++flip) {
        SCOPED_TRACE(flip);
        XcPair p;
        KV_SURFACE* sa = xc_cylx(0, 1);
        KV_SURFACE* sb = xc_cylx(0.5, 0.5);
        p.A = xc_face(sa, xc_box(sa, 0.1, 0.05, 0.9, 0.95), flip & 1);
        p.B = xc_face(sb, xc_box(sb, 0.2, 0.05, 1, 0.95), flip >> 1);
        XcCurve k = xc_line({0, 1, 0}, {1, 0, 0}, 2.5);
        k.implicit = {xc_cyl(kO, {1, 0, 0}, 1), xc_cyl({0, 0.5, 0}, {1, 0, 0}, 0.5)};
        xc_records(&p, k);
        xc_set(&p);
        int vctr = 100, err = 0;
        EXPECT_EQ(kv_f_cyl_cyl(&vctr, p.set, 1e-7, &p.ra, &p.rb, &err), 1);
        int st = 0;
        const auto* ca = static_cast<const KV_CYL_PROP*>(kv_srf_form_rec(sa, &st));
        const auto* cb = static_cast<const KV_CYL_PROP*>(kv_srf_form_rec(sb, &st));
        ASSERT_EQ(ca->orient, cb->orient);
        const bool FA = (ca->orient == 1) != ((flip & 1) != 0);
        const bool FB = (cb->orient == 1) != ((flip >> 1) != 0);
        const int L = -2;
        const int want_a = !FA && !FB ? L : FA && !FB ? -2 : !FA && FB ? 2 : -L;
        const int want_b = !FA && !FB ? -L : FA && !FB ? 2 : !FA && FB ? -2 : L;
        std::vector<KV_TEDL*> ea = kvtest::ring(p.ra), eb = kvtest::ring(p.rb);
        ASSERT_EQ(ea.size(), 1u);
        ASSERT_EQ(eb.size(), 1u);
        EXPECT_TRUE(ea[0]->lhs == want_a && ea[0]->rhs == want_a);
        EXPECT_TRUE(eb[0]->lhs == want_b && eb[0]->rhs == want_b);
    }
}

// The cone about the x axis from radius 0.5 at x = -2 to 1.5 at x = 2
// (radius 1 + x / 4); the distance to it along its normal.
KV_SURFACE* xc_cnex()
{
    const V3 P{-2, 0, 0}, Q{2, 0, 0};
    int st = 0;
    return kv_srf_cone(P.data(), Q.data(), 0.5, 1.5, &st);
}
std::function<double(const V3&)> xc_cone_x()
{
    return [](const V3& P) {
        const double rho = std::hypot(P[1], P[2]);
        return std::fabs(rho - (1 + 0.25 * P[0])) / std::sqrt(1 + 0.0625);
    };
}

// Planes perpendicular to the cone's axis: circles, exact straight
// p-curves on the cone; whole around and trimmed faces, both flips.
TEST(XffCnePln, CirclesOfAPerpendicularPlane)
{
    struct Row {
        const char* name;
        double x, a0, a1;
        int flipA, flipB;
        int edges;
    } rows[] = {{"Whole", 0, 0, 1, 0, 0, 1},
                {"WholeFlipped", 0.5, 0, 1, 1, 0, 1},
                {"Trimmed", -0.5, 0.1, 0.9, 0, 1, 1},
                {"TrimmedBothFlipped", 1, 0.2, 0.8, 1, 1, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        XcPair p;
        KV_SURFACE* sa = xc_cnex();
        ASSERT_NE(sa, nullptr);
        p.A = xc_face(sa, xc_box(sa, row.a0, 0.05, row.a1, 0.95), row.flipA);
        p.B = xc_plane_face({row.x, 0, 0}, {0, 1, 0}, {0, 0, 1}, 3, row.flipB);
        XcCurve k = xc_circle({row.x, 0, 0}, {1, 0, 0}, 1 + 0.25 * row.x);
        k.implicit = {xc_cone_x(), xc_plane({row.x, 0, 0}, {1, 0, 0})};
        xc_records(&p, k);
        ASSERT_FALSE(p.cross.back().empty());
        xc_set(&p);
        int vctr = 100, err = 0;
        EXPECT_EQ(kv_f_cne_pln(&vctr, p.set, 1e-7, &p.ra, &p.rb, &err), 1);
        EXPECT_EQ(err, 0);
        const XcTally t = xc_check(p, {k});
        EXPECT_EQ(t.edges, row.edges);
        EXPECT_EQ(t.wrong, 0);
        EXPECT_EQ(t.missing, 0);
        for (KV_TEDL* e : kvtest::ring(p.ra)) EXPECT_EQ(e->te->pe_tol, 0.0);
    }
}

// Planes containing the axis: two rulings (+-1); a plane touching the cone
// along a ruling: one line (+-2 by the orientation rule).
TEST(XffCnePln, RulingsOfAPlaneThroughTheApex)
{
    const double th = 0.75 * kPi;
    const V3 e{0, std::cos(th), std::sin(th)}, n{0, -std::sin(th), std::cos(th)};
    for (int flip = 0; flip < 4; ++flip) {
        for (int touch = 0; touch < 2; ++touch) {
            SCOPED_TRACE(flip * 10 + touch);
            XcPair p;
            KV_SURFACE* sa = xc_cnex();
            p.A = xc_face(sa, xc_box(sa, 0.1, 0.05, 0.9, 0.95), flip & 1);
            std::vector<XcCurve> ks;
            if (touch) {
                // Tangent plane along the ruling (x, (1 + x / 4) e).
                const V3 D = xc_add({1, 0, 0}, e, 0.25);
                p.B = xc_plane_face(e, xc_unit(D), n, 3, flip >> 1);
                ks.push_back(xc_line(e, D, 2.5));
                ks.back().implicit = {xc_cone_x(), xc_plane(e, xc_cross(D, n))};
            } else {
                p.B = xc_plane_face(kO, {1, 0, 0}, e, 3, flip >> 1);
                for (double sg : {1.0, -1.0}) {
                    ks.push_back(xc_line(xc_add(kO, e, sg), xc_add({1, 0, 0}, e, 0.25 * sg), 2.5));
                    ks.back().implicit = {xc_cone_x(), xc_plane(kO, n)};
                }
            }
            for (XcCurve& k : ks) xc_records(&p, k);
            xc_set(&p);
            int vctr = 100, err = 0;
            EXPECT_EQ(kv_f_cne_pln(&vctr, p.set, 1e-7, &p.ra, &p.rb, &err), 1);
            EXPECT_EQ(err, 0);
            int code = 1;
            if (touch) {
                int st = 0;
                const auto* cne = static_cast<const KV_CNE_PROP*>(kv_srf_form_rec(sa, &st));
                code = (cne->orient == 1) == ((flip & 1) != 0) ? 2 : -2;
            }
            const XcTally t = touch ? xc_check(p, ks, code, code, true) : xc_check(p, ks);
            EXPECT_EQ(t.edges, touch ? 1 : 2);
            EXPECT_EQ(t.wrong, 0);
            EXPECT_EQ(t.missing, 0);
        }
    }
}

// The curve where the plane through O normal to n meets the cone, by the
// angle of its ruling about the axis (apex (-4, 0, 0)); rulings missing the
// plane give a far point.
XcCurve xc_cne_pln_curve(const V3& O, const V3& n)
{
    const V3 A{-4, 0, 0};
    XcCurve k;
    k.at = [=](double t) {
        const V3 D{1, 0.25 * std::cos(t), 0.25 * std::sin(t)};
        const double dn = xc_dot(D, n);
        const double lam = dn > 1e-12 ? xc_dot(xc_add(O, A, -1), n) / dn : -1;
        return lam > 0 && lam < 100 ? xc_add(A, D, lam) : V3{1e3, 1e3, 1e3};
    };
    k.param = [](const V3& P) {
        double a = std::atan2(P[2], P[1]);
        if (a < 0) a += 2 * kPi;
        return a;
    };
    k.implicit = {xc_cone_x(), xc_plane(O, n)};
    return k;
}

// Oblique planes: an ellipse, a parabola (parallel to a ruling) and a
// hyperbola (parallel to the axis), on whole-around and trimmed faces.
TEST(XffCnePln, ConicsOfAnObliquePlane)
{
    const double c30 = std::cos(kPi / 6), s30 = std::sin(kPi / 6);
    struct Row {
        const char* name;
        V3 O, n;
        double a0, a1;
        int flipA, flipB;
    } rows[] = {{"Ellipse", kO, {c30, s30, 0}, 0, 1, 0, 0},
                {"EllipseTrimmedFlipped", kO, {c30, 0, s30}, 0.1, 0.8, 1, 0},
                {"Parabola", kO, {0.25, -1, 0}, 0, 1, 0, 1},
                {"ParabolaTrimmed", kO, {0.25, 0, -1}, 0.15, 0.85, 1, 1},
                {"Hyperbola", {0, 0.3, 0}, {0, 1, 0}, 0, 1, 0, 0},
                {"HyperbolaTrimmedFlipped", {0, 0, -0.3}, {0, 0, -1}, 0.1, 0.9, 1, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        XcPair p;
        KV_SURFACE* sa = xc_cnex();
        p.A = xc_face(sa, xc_box(sa, row.a0, 0.05, row.a1, 0.95), row.flipA);
        const V3 n = xc_unit(row.n);
        V3 e1 = xc_cross(n, {0, 0, 1});
        if (xc_len(e1) < 0.1) e1 = xc_cross(n, {0, 1, 0});
        e1 = xc_unit(e1);
        p.B = xc_plane_face(row.O, e1, xc_unit(xc_cross(n, e1)), 4, row.flipB);
        const XcCurve k = xc_cne_pln_curve(row.O, n);
        xc_records(&p, k);
        ASSERT_FALSE(p.cross.back().empty());
        xc_set(&p);
        int vctr = 100, err = 0;
        EXPECT_EQ(kv_f_cne_pln(&vctr, p.set, 1e-7, &p.ra, &p.rb, &err), 1);
        EXPECT_EQ(err, 0);
        const XcTally t = xc_check(p, {k});
        EXPECT_GE(t.edges, 1);
        EXPECT_EQ(t.wrong, 0);
        EXPECT_EQ(t.missing, 0);
        for (KV_TEDL* e : kvtest::ring(p.ra)) {
            KV_SPLINE* bs = static_cast<KV_CURVE*>(e->te->edge)->bs0;
            for (KV_NODE* nd = bs->node0; nd; nd = nd->next) {
                const double w = bs->rat < 0 ? nd->Pw[3] : 1.0;
                const V3 X{nd->Pw[0] / w, nd->Pw[1] / w, nd->Pw[2] / w};
                EXPECT_LT(std::fabs(xc_dot(xc_add(X, row.O, -1), n)), 1e-12);
            }
            xc_conic_layout(p, e, {1, 0, 0});
        }
    }
}

TEST(XffCnePln, NoRecordsNoEdges)
{
    XcPair p;
    p.A = xc_face(xc_cnex(), {}, 0);
    p.B = xc_plane_face(kO, {0, 1, 0}, {0, 0, 1}, 3, 0);
    xc_set(&p);
    int vctr = 100, err = 0;
    EXPECT_EQ(kv_f_cne_pln(&vctr, p.set, 1e-7, &p.ra, &p.rb, &err), 1);
    EXPECT_TRUE(!p.ra && !p.rb);
}

// The distance to the double cone of apex A, unit axis a and half-angle
// tangent k.
std::function<double(const V3&)> xc_cone(const V3& A, const V3& a, double k)
{
    return [=](const V3& P) {
        const V3 w = xc_add(P, A, -1);
        const double h = xc_dot(w, a);
        return std::fabs(xc_len(xc_add(w, a, -h)) - std::fabs(h) * k) / std::sqrt(1 + k * k);
    };
}

// A cone of apex A, unit axis a and half-angle tangent k from h0 to h1
// along the axis.
KV_SURFACE* xc_cone_srf(const V3& A, const V3& a, double k, double h0, double h1)
{
    const V3 P = xc_add(A, a, h0), Q = xc_add(A, a, h1);
    int st = 0;
    return kv_srf_cone(P.data(), Q.data(), k * h0, k * h1, &st);
}

// Two cones of half-angle atan 1/4 sharing their apex, B's axis along a
// ruling of A: the two rulings at that angle from both axes, inside both
// faces, joined into one edge each.
TEST(XffCneCne, ASharedApexGivesRulings)
{
    const double k = 0.25, ca = 1 / std::sqrt(1 + k * k), sa = k * ca;
    const V3 apex{-4, 0, 0}, ax{1, 0, 0}, bx{ca, sa, 0};
    const double y = ca * (1 - ca) / sa, z = std::sqrt(1 - ca * ca - y * y);
    for (int flip = 0; flip < 4; ++flip) {
        SCOPED_TRACE(flip);
        XcPair p;
        KV_SURFACE* sa_ = xc_cnex();
        KV_SURFACE* sb = xc_cone_srf(apex, bx, k, 1.5, 6);
        ASSERT_NE(sb, nullptr);
        p.A = xc_face(sa_, xc_box(sa_, 0, 0.05, 1, 0.95), flip & 1);
        p.B = xc_face(sb, xc_box(sb, 0.02, 0, 0.9, 1), flip >> 1);
        std::vector<XcCurve> ks;
        for (double sg : {1.0, -1.0}) {
            const V3 u{ca, y, sg * z};
            ks.push_back(xc_line(xc_add(apex, u, 4), u, 4));
            ks.back().implicit = {xc_cone(apex, ax, k), xc_cone(apex, bx, k)};
        }
        for (XcCurve& c : ks) xc_records(&p, c);
        xc_set(&p);
        int vctr = 100, err = 0;
        EXPECT_EQ(kv_f_cne_cne(&vctr, p.set, 1e-7, &p.ra, &p.rb, &err), 1);
        EXPECT_EQ(err, 0);
        // Edges run along T = nB x nA, so NA . (NB x T) < 0: -1/+1 on A.
        const XcTally t = xc_check(p, ks, -1, 1, true);
        for (KV_TEDL* e : kvtest::ring(p.rb)) EXPECT_TRUE(e->lhs == 1 && e->rhs == -1);
        EXPECT_EQ(t.edges, 2);
        EXPECT_EQ(t.wrong, 0);
        EXPECT_EQ(t.missing, 0);
    }
}

// Cones whose apexes lie apart off a common ruling, cones with parallel
// axes apart, and cones 1e-3 rad off coaxial (B's axis turned; B's apex off
// A's axis with B's axis through A's apex): declined.
TEST(XffCneCne, GeneralConesAreDeclined)
{
    struct Row {
        V3 apex, axis;
    } rows[] = {{{-4, 1, 0.5}, xc_unit({1, 0.2, 0.1})},
                {{4, 0.5, 0}, {-1, 0, 0}},
                {{4, 0, 0}, xc_unit({-1, 1e-3, 0})},
                {{4, 0.008, 0}, xc_unit({-8, -0.008, 0})}};
    for (const Row& row : rows) {
        XcPair p;
        KV_SURFACE* sb = xc_cone_srf(row.apex, row.axis, 0.3, 1, 5);
        p.A = xc_face(xc_cnex(), {}, 0);
        p.B = xc_face(sb, {}, 0);
        xc_set(&p);
        int vctr = 100, err = 0;
        EXPECT_EQ(kv_f_cne_cne(&vctr, p.set, 1e-7, &p.ra, &p.rb, &err), 0);
        EXPECT_TRUE(!p.ra && !p.rb);
    }
}

// Each p-curve of the edge maps onto the edge's own 3-D curve (not onto
// the rest of the circle the long way round): the largest distance of 65
// p-curve images from 2001 samples of the edge, in units of the samples'
// spacing (below 1 when every image lies on the edge).
double xc_pcrv_stray(KV_TEDL* a, KV_SURFACE* sa, KV_SURFACE* sb)
{
    std::vector<V3> pts;
    double d[2];
    kv_domain(a->te->edge, d);
    for (int s = 0; s <= 2000; ++s) {
        V3 X;
        kv_eval1_0(d[0] + (d[1] - d[0]) * s / 2000, a->te->edge, X.data());
        pts.push_back(X);
    }
    // Off by more than the samples' spacing: the long way round.
    double gap = 0;
    for (size_t i = 1; i < pts.size(); ++i) gap = std::fmax(gap, xc_len(xc_add(pts[i], pts[i - 1], -1)));
    double worst = 0;
    for (KV_TEDGE* te : {a->te, a->te->twin}) {
        KV_SURFACE* srf = te == a->te ? sa : sb;
        double pd[2];
        kv_domain(te->pedge, pd);
        for (int s = 0; s <= 64; ++s) {
            double q[2];
            V3 Y;
            kv_eval1_0(pd[0] + (pd[1] - pd[0]) * s / 64, te->pedge, q);
            kv_eval_srf_pt(q[0], q[1], srf, Y.data());
            double best = 1e9;
            for (const V3& X : pts) best = std::fmin(best, xc_len(xc_add(X, Y, -1)));
            worst = std::fmax(worst, best);
        }
    }
    return worst / gap;
}

// The face of the box fractions (u along the cone's axis, v around it),
// or, with notch set, the U of two prongs v in [0.1, 0.3] and [0.7, 0.9]
// beyond u = 0.3.
std::vector<double> xc_cone_poly(KV_SURFACE* s, const std::array<double, 4>& b, bool notch)
{
    if (!notch) return xc_box(s, b[0], b[1], b[2], b[3]);
    double d[4];
    kv_domain(s, d);
    const double U[8][2] = {{0, 0.1}, {1, 0.1}, {1, 0.3}, {0.3, 0.3},
                            {0.3, 0.7}, {1, 0.7}, {1, 0.9}, {0, 0.9}};
    std::vector<double> poly;
    for (const auto& q : U) {
        poly.push_back(d[0] + q[0] * (d[2] - d[0]));
        poly.push_back(d[1] + q[1] * (d[3] - d[1]));
    }
    return poly;
}

// Coaxial cones meet in one circle (here x = 0, radius 1): B opening the
// other way at the same angle, or the same way at a wider angle; faces
// whole around, trimmed around, and a U-shaped face giving two pieces;
// four flip combinations.  Arcs between neighbouring records join into one
// edge per piece inside both faces.
TEST(XffCneCne, CoaxialConesGiveTheirCircle)
{
    struct Row {
        const char* name;
        V3 apex, axis;
        double k, h0, h1;
        std::array<double, 4> boxA, boxB;  // u0, v0, u1, v1 fractions
        bool notchB;
        double turnB;  // degrees B is turned about the axis (its seam with it)
        int edges;
    } rows[] = {{"OppositeWholeAround", {4, 0, 0}, {-1, 0, 0}, 0.25, 1, 6, {0.05, 0, 0.95, 1},
                 {0, 0, 1, 1}, false, 70, 2},
                {"OppositeTrimmedB", {4, 0, 0}, {-1, 0, 0}, 0.25, 1, 6, {0.05, 0, 0.95, 1},
                 {0, 0.1, 1, 0.8}, false, 0, 1},
                {"WiderBothTrimmed", {-2, 0, 0}, {1, 0, 0}, 0.5, 0.5, 4, {0.05, 0.3, 0.95, 0.9},
                 {0, 0.05, 1, 0.6}, false, -40, 1},
                {"TwoPieces", {-2, 0, 0}, {1, 0, 0}, 0.5, 0.5, 4, {0.05, 0.05, 0.95, 0.95}, {},
                 true, 0, 2}};
    for (const Row& row : rows) {
        for (int flip = 0; flip < 4; ++flip) {
            SCOPED_TRACE(std::string(row.name) + " flip " + std::to_string(flip));
            XcPair p;
            KV_SURFACE* sa = xc_cnex();
            KV_SURFACE* sb = xc_cone_srf(row.apex, row.axis, row.k, row.h0, row.h1);
            ASSERT_NE(sb, nullptr);
            const double x_axis[3] = {1, 0, 0};
            ASSERT_GE(kv_rotate(sb, kO.data(), x_axis, row.turnB), 0);
            const auto& a = row.boxA;
            p.A = xc_face(sa, xc_box(sa, a[0], a[1], a[2], a[3]), flip & 1);
            p.B = xc_face(sb, xc_cone_poly(sb, row.boxB, row.notchB), flip >> 1);
            XcCurve k = xc_circle(kO, {1, 0, 0}, 1);
            k.implicit = {xc_cone_x(), xc_cone(row.apex, row.axis, row.k)};
            xc_records(&p, k);
            ASSERT_FALSE(p.cross.back().empty());
            xc_set(&p);
            int vctr = 100, err = 0;
            EXPECT_EQ(kv_f_cne_cne(&vctr, p.set, 1e-7, &p.ra, &p.rb, &err), 1);
            EXPECT_EQ(err, 0);
            // Edges run along T = nB x nA: -1/+1 on A, +1/-1 on B.
            const XcTally t = xc_check(p, {k}, -1, 1, true);
            for (KV_TEDL* e : kvtest::ring(p.rb)) EXPECT_TRUE(e->lhs == 1 && e->rhs == -1);
            EXPECT_EQ(t.edges, row.edges);
            EXPECT_EQ(t.wrong, 0);
            EXPECT_EQ(t.missing, 0);
            for (KV_TEDL* e : kvtest::ring(p.ra)) {
                EXPECT_EQ(e->te->pe_tol, 0.0);
                EXPECT_LT(xc_pcrv_stray(e, sa, sb), 1.0);
            }
        }
    }
}

// A cone whose apex lies on the cylinder, its axis meeting the cylinder's
// at its half-angle: the faces touch along the shared ruling (side codes
// 0).  Turned off that angle: declined.
TEST(XffCylCne, ASharedRulingGivesOneTouchingLine)
{
    const double k = 0.25, ca = 1 / std::sqrt(1 + k * k), sa = k * ca;
    const V3 apex{-3, 1, 0};
    for (int flip = 0; flip < 4; ++flip) {
        SCOPED_TRACE(flip);
        XcPair p;
        KV_SURFACE* sa_ = xc_cylx(0, 1);
        KV_SURFACE* sb = xc_cone_srf(apex, {ca, -sa, 0}, k, 1, 4);
        p.A = xc_face(sa_, xc_box(sa_, 0.1, 0.05, 0.9, 0.8), flip & 1);
        p.B = xc_face(sb, {}, flip >> 1);
        XcCurve c = xc_line({0, 1, 0}, {1, 0, 0}, 3);
        c.implicit = {xc_cyl(kO, {1, 0, 0}, 1), xc_cone(apex, {ca, -sa, 0}, k)};
        xc_records(&p, c);
        ASSERT_EQ(p.cross.back().size(), 2u);
        xc_set(&p);
        int vctr = 100, err = 0;
        EXPECT_EQ(kv_f_cyl_cne(&vctr, p.set, 1e-7, &p.ra, &p.rb, &err), 1);
        EXPECT_EQ(err, 0);
        const XcTally t = xc_check(p, {c}, 0, 0, true);
        EXPECT_EQ(t.edges, 1);
        EXPECT_EQ(t.wrong, 0);
        EXPECT_EQ(t.missing, 0);
    }
    XcPair q;
    q.A = xc_face(xc_cylx(0, 1), {}, 0);
    q.B = xc_face(xc_cone_srf(apex, xc_unit({ca, -2 * sa, 0}), k, 1, 4), {}, 0);
    xc_set(&q);
    int vctr = 100, err = 0;
    EXPECT_EQ(kv_f_cyl_cne(&vctr, q.set, 1e-7, &q.ra, &q.rb, &err), 0);
}


// A ball of radius 0.6 about the origin resting in the cone of apex
// (-1, 0, 0) along x with half-angle tangent 0.75 (sin 0.6): they touch
// along the circle x = -0.36 of radius 0.48.  The ball may be turned about
// z (its contact circle then no latitude of the sphere) and the cone about
// x (its seam elsewhere on the circle).
struct SphCneRow {
    const char* name;
    std::array<double, 4> boxA, boxB;  // fractions; all 0: natural
    bool notchB;
    double turnA, turnB;  // degrees
    int edges;
};

const V3 kSphCneApex{-1, 0, 0};

KV_SURFACE* xc_sph_cne_cone(double turn)
{
    KV_SURFACE* s = xc_cone_srf(kSphCneApex, {1, 0, 0}, 0.75, 0.3, 1.5);
    const double x_axis[3] = {1, 0, 0};
    if (s && turn != 0) kv_rotate(s, kO.data(), x_axis, turn);
    return s;
}

XcCurve xc_sph_cne_circle()
{
    XcCurve k = xc_circle({-0.36, 0, 0}, {1, 0, 0}, 0.48);
    k.implicit = {xc_sphere(kO, 0.6), xc_cone(kSphCneApex, {1, 0, 0}, 0.75)};
    return k;
}

class XffSphCne : public ::testing::TestWithParam<SphCneRow> {};

// The fitted contact circle: on both surfaces and inside both faces within
// the fit tolerance, covering the circle inside both faces, ending at the
// records, side codes 0 on both rings, p-curves within pe_tol = ftol; either
// flip of each face and either sense of the records' tangents.
TEST_P(XffSphCne, TheContactCircleOfARestingBall)
{
    const SphCneRow& row = GetParam();
    const double ftol = 1e-7;
    // Bits: face A flipped, face B flipped, records' tangents turned; each
    // bit set and clear in one of the four.
    for (int flip : {0, 3, 5, 6}) {
        SCOPED_TRACE(std::string(row.name) + " flip " + std::to_string(flip));
        XcPair p;
        KV_SURFACE* sa = xc_sph(kO, 0.6);
        const double z_axis[3] = {0, 0, 1};
        if (row.turnA != 0) kv_rotate(sa, kO.data(), z_axis, row.turnA);
        KV_SURFACE* sb = xc_sph_cne_cone(row.turnB);
        ASSERT_TRUE(sa && sb);
        p.A = xc_face(sa, xc_row_box(sa, row.boxA), flip & 1);
        const bool natB = row.boxB == std::array<double, 4>{0, 0, 0, 0} && !row.notchB;
        p.B = xc_face(sb, natB ? std::vector<double>{} : xc_cone_poly(sb, row.boxB, row.notchB),
                      (flip >> 1) & 1);
        p.touch_dir = flip & 4 ? -1 : 1;
        const XcCurve k = xc_sph_cne_circle();
        xc_records(&p, k);
        xc_set(&p);
        // Second values the entries must carry from the records at their
        // ends (0 at a fresh end).
        for (KV_TE_SEG* g : kvtest::ring(p.set->segs)) g->side = g->V_idA % 3 - 1;
        auto side_of = [&](int id) {
            for (KV_TE_SEG* g : kvtest::ring(p.set->segs))
                if (g->V_idA == id) return g->side;
            return 0;
        };
        int vctr = 100, err = 0;
        EXPECT_EQ(kv_f_sph_cne(&vctr, p.set, ftol, &p.ra, &p.rb, &err), 1);
        for (KV_TEDL* e : kvtest::ring(p.ra)) {
            EXPECT_EQ(e->ff_tan0, side_of(e->V_id0));
            EXPECT_EQ(e->ff_tan1, side_of(e->V_id1));
        }
        EXPECT_EQ(err, 0);
        const XcTally t = xc_check(p, {k}, 0, 0, true, ftol, true);
        EXPECT_EQ(t.edges, row.edges);
        EXPECT_EQ(t.wrong, 0);
        EXPECT_EQ(t.missing, 0);
        for (KV_TEDL* e : kvtest::ring(p.rb)) EXPECT_TRUE(e->lhs == 0 && e->rhs == 0);
        for (KV_TEDL* e : kvtest::ring(p.ra)) {
            EXPECT_EQ(e->te->pe_tol, ftol);
            EXPECT_EQ(e->te->twin->pe_tol, ftol);
            // Along the records' tangents: an entry starts its edge (where a
            // natural seam puts an exit and an entry at one point, either
            // record's id may name it).
            for (KV_TE_SEG* g : kvtest::ring(p.set->segs)) {
                int at = 0;
                for (KV_TE_SEG* h : kvtest::ring(p.set->segs))
                    at += kv_v_dist(g->pt, h->pt, 3) < 1e-6;
                if (at > 1) continue;
                if (g->V_idA == e->V_id0) {
                    EXPECT_LT(g->stype, 0);
                }
                if (g->V_idA == e->V_id1) {
                    EXPECT_GT(g->stype, 0);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, XffSphCne,
    ::testing::Values(SphCneRow{"NaturalSeamsTogether", kNat, kNat, false, 0, 0, 1},
                      SphCneRow{"NaturalSeamsApart", kNat, kNat, false, 0, 90, 2},
                      SphCneRow{"BallTrimmedAround", {0, 0.1, 1, 0.7}, kNat, false, 0, 90, 1},
                      SphCneRow{"BothTrimmed", {0, 0.1, 1, 0.7}, {0, 0.3, 1, 0.95}, false, 0, 0, 1},
                      SphCneRow{"TwoPiecesOnTheCone", kNat, {}, true, 0, 90, 2},
                      SphCneRow{"TurnedBall", {0.2, 0.1, 0.9, 0.9}, {0, 0.1, 1, 0.8}, false, 35, 20, 1}),
    [](const ::testing::TestParamInfo<SphCneRow>& i) { return std::string(i.param.name); });

// Declined: a ball off the axis by 1e-3, balls 1e-6 and 2e-8 too large
// (cutting the cone in two circles) or too small, a ball well inside
// cutting it; a cylinder in the cone's place is no pair of this handler.
TEST(XffSphCne, ABallNotRestingIsDeclined)
{
    const struct {
        const char* name;
        V3 c;
        double r;
    } rows[] = {{"OffAxis", {0, 1e-3, 0}, 0.6},   {"JustOffAxis", {0, 1e-7, 0}, 0.6},
                {"TooLarge", kO, 0.6 + 1e-6},
                {"JustTooLarge", kO, 0.6 + 2e-8}, {"JustTooSmall", kO, 0.6 - 2e-8},
                {"Cutting", kO, 0.7},             {"TooSmall", kO, 0.5}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        XcPair p;
        p.A = xc_face(xc_sph(row.c, row.r), {}, 0);
        p.B = xc_face(xc_sph_cne_cone(0), {}, 0);
        xc_set(&p);
        int vctr = 100, err = 0;
        EXPECT_EQ(kv_f_sph_cne(&vctr, p.set, 1e-7, &p.ra, &p.rb, &err), 0);
        EXPECT_EQ(err, 0);
        EXPECT_TRUE(!p.ra && !p.rb);
        EXPECT_EQ(vctr, 100);
    }
    // Within 1e-8 of resting: answered.
    for (double r : {0.6 - 5e-9, 0.6 + 5e-9}) {
        XcPair p;
        p.A = xc_face(xc_sph(kO, r), {}, 0);
        p.B = xc_face(xc_sph_cne_cone(0), {}, 0);
        xc_set(&p);
        int vctr = 100, err = 0;
        EXPECT_EQ(kv_f_sph_cne(&vctr, p.set, 1e-7, &p.ra, &p.rb, &err), 1) << r;
        EXPECT_EQ(err, 0);
        EXPECT_NE(p.ra, nullptr) << r;
    }
    XcPair q;
    q.A = xc_face(xc_sph(kO, 0.6), {}, 0);
    q.B = xc_face(xc_cylx(0, 0.6), {}, 0);
    xc_set(&q);
    int vctr = 100, err = 0;
    EXPECT_EQ(kv_f_sph_cne(&vctr, q.set, 1e-7, &q.ra, &q.rb, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(kv_f_sph_cne(&vctr, nullptr, 1e-7, &q.ra, &q.rb, &err), 0);
}

}  // namespace

}  // namespace xff_circle_test
