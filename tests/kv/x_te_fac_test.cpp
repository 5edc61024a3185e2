// The trimmed-edge/face driver on closed-form fixtures: lines and cubics
// against a planar square (the straight route and the general one), an arc
// through a cylinder face, cubics across a trimmed bicubic, a sphere's pole
// edges against planar faces.  The oracle is the sign change of the signed
// distance along the edge, found by dense sampling and bisection, kept
// where the face holds the point by its closed form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/intersect/analytic/kv_xss_sing.h"
#include "kv/intersect/face/kv_tefxd.h"
#include "kv/intersect/face/kv_x_line_pln.h"
#include "kv/intersect/face/kv_x_te_fac.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/topology/kv_te_sing.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"
#include "te_face_fixtures.h"

namespace x_te_fac_test {

namespace {

// The square [0, 4]^2 of the plane z = 0 inside the surface (u, v, 0) over
// [-10, 10]^2, with straight 3-D edges.
KV_FACE* square_face(int flip = 0)
{
    KV_FACE* f = kv_bld_face(nullptr, nullptr, nullptr, kvtest::plane_srf(-10, 10, -10, 10), flip, 0,
                             nullptr);
    kvtest::polygon_bnd({0, 0, 4, 0, 4, 4, 0, 4}, 0, f);
    kv_update_box((KV_OB*)f);
    return f;
}

KV_TEDGE* loose_edge(KV_OB* c)
{
    kv_obj_box(c);
    return kv_bld_tedge(nullptr, nullptr, nullptr, c, 0, 0, -1, 1, nullptr, 0, nullptr);
}

// The straight segment a -> b as a line (one degree-1 span) or as a cubic
// of evenly spaced control points on [0, 1].
KV_TEDGE* segment_edge(const double* a, const double* b, bool cubic)
{
    if (!cubic) return loose_edge((KV_OB*)kv_crv_line(a, b, 3));
    std::vector<double> pts;
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k) pts.push_back(a[k] + (b[k] - a[k]) * i / 3.0);
    return loose_edge((KV_OB*)kvtest::make_spline(3, 3, {0, 0, 0, 1, 1, 1}, pts));
}

struct RunXtf {
    KV_TEFXD* ring = nullptr;
    int status = -9, err = -9;
    std::vector<KV_TEFXD*> recs;
    ~RunXtf() { kv_free_tefxd_ring(&ring); }
};

void run(RunXtf* r, KV_TEDGE* te, KV_FACE* f, double tol = 1e-6)
{
    kv_x_te_fac(te, f, tol, &r->ring, &r->status, &r->err);
    r->recs = kvtest::ring(r->ring);
}

// The parameters where sd changes sign along [t0, t1] (3989 samples, then
// bisection; a zero at a sample is no change), kept when inside(t) holds.
std::vector<double> sign_changes(const std::function<double(double)>& sd, double t0, double t1,
                                 const std::function<bool(double)>& inside)
{
    std::vector<double> out;
    const int n = 3989;  // prime: no sample falls on the fixtures' round crossings
    double a = t0, fa = sd(a);
    for (int i = 1; i <= n; ++i) {
        const double b = t0 + (t1 - t0) * i / n, fb = sd(b);
        if ((fa < 0 && fb > 0) || (fa > 0 && fb < 0)) {
            double lo = a, hi = b, flo = fa;
            for (int k = 0; k < 80; ++k) {
                const double m = 0.5 * (lo + hi), fm = sd(m);
                if ((fm < 0) == (flo < 0)) {
                    lo = m;
                    flo = fm;
                } else {
                    hi = m;
                }
            }
            const double t = 0.5 * (lo + hi);
            if (inside(t)) out.push_back(t);
        }
        a = b;
        fa = fb;
    }
    return out;
}

std::vector<double> point_at(KV_OB* c, double t)
{
    std::vector<double> P(3);
    kv_eval1_0(t, c, P.data());
    return P;
}

// Missing and extra records against the oracle's parameters (matched
// within 1e-7, the records' points on the curve within 1e-8).
void expect_matches(const RunXtf& r, KV_OB* c, const std::vector<double>& truth, const char* what)
{
    std::vector<bool> used(r.recs.size(), false);
    int missing = 0;
    for (double t : truth) {
        bool found = false;
        for (size_t i = 0; i < r.recs.size() && !found; ++i)
            if (!used[i] && std::fabs(r.recs[i]->t - t) < 1e-7) used[i] = found = true;
        if (!found) ++missing;
    }
    int extra = 0;
    for (bool u : used) extra += u ? 0 : 1;
    EXPECT_EQ(missing, 0) << what;
    EXPECT_EQ(extra, 0) << what;
    for (KV_TEFXD* x : r.recs) {
        const std::vector<double> P = point_at(c, x->t);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(x->pt[k], P[k], 1e-8) << what;
        EXPECT_EQ(x->id, 0) << what;
    }
}

}  // namespace

// Lines across the square, by the straight route and as cubics by the
// general route: records against the oracle, and the codes each case
// names.
TEST(XTeFac, SegmentsAgainstAPlanarSquare)
{
    kv_init();
    struct Row {
        const char* name;
        double a[3], b[3];
        int n;
        int side0, side1;  // of the first record's first hit; 9 not checked
        bool bte;
    } rows[] = {
        {"crossing inside", {1, 2, -1}, {3, 2, 1}, 1, -1, 1, false},
        {"crossing downwards", {1, 2, 1}, {3, 1, -1}, 1, 1, -1, false},
        {"crossing outside", {6, 2, -1}, {8, 2, 1}, 0, 9, 9, false},
        {"crossing on an edge", {0, 2, -1}, {0, 2, 1}, 1, 9, 9, true},
        {"crossing within tol of an edge", {4 + 4e-7, 2, -1}, {4 + 4e-7, 2, 1}, 1, 9, 9, true},
        {"crossing at a vertex", {4, 4, -1}, {4, 4, 1}, 1, 9, 9, true},
        {"ending on the plane", {1, 2, -1}, {1, 3, 0}, 1, -1, 0, false},
        {"starting on the plane", {1, 2, 0}, {1, 3, 1}, 1, 0, 1, false},
        {"parallel above", {-1, 2, 1}, {5, 2, 1}, 0, 9, 9, false},
    };
    for (int flip : {0, 1}) {
        KV_FACE* f = square_face(flip);
        // The plane is a PLANE surface: lines take the straight route.
        ASSERT_EQ(kv_srf_form(f->srf), 1);
        for (const Row& row : rows) {
            for (bool cubic : {false, true}) {
                const std::string what = std::string(row.name) + (cubic ? ", cubic" : ", line") +
                                         (flip ? ", flipped" : "");
                KV_TEDGE* te = segment_edge(row.a, row.b, cubic);
                RunXtf r;
                run(&r, te, f);
                EXPECT_EQ(r.status, 0) << what;
                EXPECT_EQ(r.err, 0) << what;
                double dom[2];
                kv_domain(te->edge, dom);
                const auto sd = [&](double t) { return point_at(te->edge, t)[2]; };
                const auto in = [&](double t) {
                    const std::vector<double> P = point_at(te->edge, t);
                    return P[0] >= -1e-6 && P[0] <= 4 + 1e-6 && P[1] >= -1e-6 && P[1] <= 4 + 1e-6;
                };
                std::vector<double> truth = sign_changes(sd, dom[0], dom[1], in);
                // A point at an end is no sign change but a meeting.
                for (double t : {dom[0], dom[1]})
                    if (std::fabs(sd(t)) < 1e-12 && in(t)) truth.push_back(t);
                ASSERT_EQ(static_cast<int>(truth.size()), row.n) << what << ": the oracle";
                expect_matches(r, te->edge, truth, what.c_str());
                if (row.n && !r.recs.empty()) {
                    KV_TEFXD_HIT* h = r.recs[0]->hits;
                    ASSERT_NE(h, nullptr) << what;
                    EXPECT_EQ(h->face, f) << what;
                    const int s = flip ? -1 : 1;
                    if (row.side0 != 9) {
                        EXPECT_EQ(h->side0, s * row.side0) << what;
                    }
                    if (row.side1 != 9) {
                        EXPECT_EQ(h->side1, s * row.side1) << what;
                    }
                    EXPECT_EQ(h->bte != nullptr, row.bte) << what;
                    if (row.bte) {
                        EXPECT_NE(h->bte, kv_tefxd_bte_unset()) << what;
                        // The boundary edge's point at bte_t is the record's.
                        double Q[3];
                        ASSERT_GE(kv_eval1_0(h->bte_t, h->bte->edge, Q), 0) << what;
                        for (int k = 0; k < 2; ++k) EXPECT_NEAR(Q[k], r.recs[0]->pt[k], 1e-5) << what;
                    }
                    // An end on the plane: the record sits on the end point.
                    if (row.side1 == 0) {
                        EXPECT_EQ(r.recs[0]->t, dom[1]) << what;
                        for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.recs[0]->pt[k], row.b[k], 1e-12) << what;
                    }
                }
                kvtest::del(te);
            }
        }
        kvtest::del(f);
    }
}

// A line lying in the plane across the square meets its boundary twice;
// the stretch between lies on the face (3), the ends' outward codes are 0.
TEST(XTeFac, ALineInThePlaneAcrossTheFace)
{
    kv_init();
    KV_FACE* f = square_face();
    for (bool cubic : {false, true}) {
        const double a[3] = {-1, 2, 0}, b[3] = {5, 2, 0};
        KV_TEDGE* te = segment_edge(a, b, cubic);
        RunXtf r;
        run(&r, te, f);
        EXPECT_EQ(r.err, 0);
        ASSERT_EQ(r.recs.size(), 2u) << (cubic ? "cubic" : "line");
        const double xs[2] = {0, 4};
        for (int i = 0; i < 2; ++i) {
            EXPECT_NEAR(r.recs[i]->pt[0], xs[i], 1e-9);
            EXPECT_NEAR(r.recs[i]->pt[1], 2, 1e-9);
            ASSERT_NE(r.recs[i]->hits, nullptr);
            EXPECT_NE(r.recs[i]->hits->bte, nullptr);
        }
        EXPECT_EQ(r.recs[0]->hits->side1, 3);
        EXPECT_EQ(r.recs[1]->hits->side0, 3);
        EXPECT_EQ(r.recs[0]->hits->side0, 0);
        EXPECT_EQ(r.recs[1]->hits->side1, 0);
        kvtest::del(te);
    }
    kvtest::del(f);
}

TEST(XTeFac, NullArgumentsAndARaisedTolerance)
{
    kv_init();
    KV_FACE* f = square_face();
    const double a[3] = {1, 2, -1}, b[3] = {3, 2, 1};
    KV_TEDGE* te = segment_edge(a, b, false);
    RunXtf r0;
    kv_x_te_fac(nullptr, f, 1e-6, &r0.ring, &r0.status, &r0.err);
    EXPECT_EQ(r0.status, 1);
    EXPECT_EQ(r0.ring, nullptr);
    kv_x_te_fac(te, nullptr, 1e-6, &r0.ring, &r0.status, &r0.err);
    EXPECT_EQ(r0.status, 1);
    // A tolerance below 1e-6 is raised: the crossing 4e-7 beyond the edge
    // stays on it.
    const double c[3] = {4 + 4e-7, 2, -1}, d[3] = {4 + 4e-7, 2, 1};
    KV_TEDGE* near = segment_edge(c, d, true);
    RunXtf r1;
    run(&r1, near, f, 1e-9);
    ASSERT_EQ(r1.recs.size(), 1u);
    EXPECT_NE(r1.recs[0]->hits->bte, nullptr);
    kvtest::del(near);
    kvtest::del(te);
    kvtest::del(f);
}

// An arc through a cylinder face twice, away from its seam; both crossings
// with opposite codes, by the closed-form radial distance.
TEST(XTeFac, AnArcThroughACylinderFace)
{
    kv_init();
    int st = 0;
    const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 2};
    KV_SURFACE* s = kv_srf_cylinder(P, Q, 1, &st);
    ASSERT_NE(s, nullptr);
    KV_FACE* f = kvtest::natural_face(s, 1);
    ASSERT_NE(f, nullptr);
    kv_update_box((KV_OB*)f);
    const double phi = 0.8;
    auto at = [&](double th, double* X) {
        const double rho = 1 + 0.5 * std::cos(th);
        X[0] = rho * std::cos(phi);
        X[1] = rho * std::sin(phi);
        X[2] = 1 + 0.5 * std::sin(th);
    };
    double A[3], B[3], C[3];
    at(-1.0, A);
    at(M_PI, B);
    at(1.0, C);
    KV_CURVE* arc = kv_crv_arc_3pt(A, B, C, 3, &st);
    ASSERT_NE(arc, nullptr);
    KV_TEDGE* te = loose_edge((KV_OB*)arc);
    RunXtf r;
    run(&r, te, f);
    EXPECT_EQ(r.err, 0);
    double dom[2];
    kv_domain(te->edge, dom);
    const auto sd = [&](double t) {
        const std::vector<double> X = point_at(te->edge, t);
        return std::hypot(X[0], X[1]) - 1;
    };
    const std::vector<double> truth = sign_changes(sd, dom[0], dom[1], [](double) { return true; });
    ASSERT_EQ(truth.size(), 2u);
    expect_matches(r, te->edge, truth, "arc");
    ASSERT_EQ(r.recs.size(), 2u);
    for (KV_TEFXD* x : r.recs) {
        // The side before the point by the surface's own normal there.
        KV_TEFXD_HIT* h = x->hits;
        double N[3];
        ASSERT_GE(kv_srf_normal(h->uv[0], h->uv[1], (KV_OB*)f->srf, 1, N), 0);
        const std::vector<double> X0 = point_at(te->edge, x->t - 1e-3);
        const double side = (X0[0] - x->pt[0]) * N[0] + (X0[1] - x->pt[1]) * N[1] + (X0[2] - x->pt[2]) * N[2];
        EXPECT_EQ(h->side0, side > 0 ? 1 : -1);
        EXPECT_EQ(h->side1, -h->side0);
        EXPECT_EQ(h->bte, nullptr);
    }
    kvtest::del(te);
    kvtest::del(f);
}

// Cubics across the trimmed bicubic z = S(x, y) (x = u, y = v): the
// crossings are the sign changes of the height over the surface, kept
// inside the trimming rectangle.
TEST(XTeFac, CubicsAcrossATrimmedBicubic)
{
    kv_init();
    KV_FACE* f = kvtest::trimmed_bicubic_face();
    ASSERT_NE(f, nullptr);
    const double nets[][12] = {
        {0.2, 0.3, -1, 1.0, 1.2, 1.5, 2.0, 1.8, -1.2, 2.8, 2.2, 1},
        {0.6, 1.0, 0.8, 1.5, 1.4, -0.9, 2.0, 1.0, 0.9, 2.4, 1.2, -0.8},
        {-0.5, 1.5, 0, 1.0, 1.5, 0.3, 2.0, 1.5, -0.3, 3.5, 1.5, 0},
        {1.0, 0.2, 2, 1.1, 1.0, -2, 1.2, 2.0, 2, 1.3, 2.8, -2},
        {0.1, 0.1, 3, 0.5, 0.5, 2.5, 1.0, 1.0, 2.0, 1.5, 1.5, 1.5},
        {0.7, 1.0, 3, 1.2, 1.3, -6, 1.8, 1.7, 6, 2.3, 2.0, -3},
        {2.4, 0.7, -2, 0.6, 1.2, 5, 2.4, 1.8, -5, 0.6, 2.3, 2},
    };
    int k = 0, total = 0;
    for (const auto& net : nets) {
        KV_SPLINE* c = kvtest::make_spline(3, 3, {0, 0, 0, 1, 1, 1}, std::vector<double>(net, net + 12));
        KV_TEDGE* te = loose_edge((KV_OB*)c);
        RunXtf r;
        run(&r, te, f);
        EXPECT_EQ(r.err, 0) << k;
        const auto sd = [&](double t) {
            const std::vector<double> X = point_at(te->edge, t);
            double S[3];
            kv_eval_srf_pt(X[0], X[1], f->srf, S);
            return X[2] - S[2];
        };
        const auto in = [&](double t) {
            const std::vector<double> X = point_at(te->edge, t);
            return X[0] >= 0.5 && X[0] <= 2.5 && X[1] >= 0.6 && X[1] <= 2.4;
        };
        const std::vector<double> truth = sign_changes(sd, 0, 1, in);
        total += static_cast<int>(truth.size());
        expect_matches(r, te->edge, truth, ("cubic " + std::to_string(k)).c_str());
        for (KV_TEFXD* x : r.recs) {
            EXPECT_EQ(x->hits->side0, -x->hits->side1) << k;
            EXPECT_EQ(std::abs(x->hits->side0), 1) << k;
        }
        kvtest::del(te);
        ++k;
    }
    EXPECT_GE(total, 8);
    kvtest::del(f);
}

}  // namespace x_te_fac_test

namespace x_te_fac_test {

// A unit sphere about (2, 2, 0) whose poles lie on the plane z = 0 (its
// axis is x; turned about it so that the seam lies off the plane): the
// plane cuts it in a great circle through both poles, which leaves each
// pole in two directions (+-y) into the sphere face.
TEST(XTeFac, ASpheresPoleEdgesAgainstPlanarFaces)
{
    kv_init();
    int st = 0;
    const double C[3] = {0, 0, 0};
    KV_SURFACE* s = kv_srf_sphere(C, 1, &st);
    ASSERT_NE(s, nullptr);
    const double X[3] = {1, 0, 0}, move[3] = {2, 2, 0};
    ASSERT_EQ(kv_rotate(s, C, X, 45), 0);
    ASSERT_EQ(kv_translate(s, move), 0);
    KV_FACE* sph = kvtest::natural_face(s, 1);
    ASSERT_NE(sph, nullptr);
    kv_update_box((KV_OB*)sph);
    std::vector<KV_TEDGE*> poles;
    for (KV_BOUNDARY* b : kvtest::bnds_of(sph))
        for (KV_TEDGE* te : kvtest::edges_of(b))
            if (kv_q_te_sing(te, 1, nullptr)) poles.push_back(te);
    ASSERT_EQ(poles.size(), 2u);
    KV_FACE* holding = square_face();
    KV_FACE* apart = kv_bld_face(nullptr, nullptr, nullptr, kvtest::plane_srf(-10, 10, -10, 10), 0, 0,
                                 nullptr);
    kvtest::polygon_bnd({5, 0, 9, 0, 9, 4, 5, 4}, 0, apart);
    kv_update_box((KV_OB*)apart);
    for (KV_TEDGE* te : poles) {
        double pole[3];
        kv_q_te_sing(te, 1, pole);
        EXPECT_NEAR(std::fabs(pole[0] - 2), 1, 1e-12);
        EXPECT_NEAR(pole[1], 2, 1e-12);
        EXPECT_NEAR(pole[2], 0, 1e-12);
        RunXtf in;
        run(&in, te, holding);
        EXPECT_EQ(in.status, 0);
        EXPECT_EQ(in.err, 0);
        ASSERT_EQ(in.recs.size(), 2u);
        double last_t = -1e300;
        for (KV_TEFXD* x : in.recs) {
            ASSERT_NE(x->sing, nullptr);
            EXPECT_EQ(x->sing->kind, 1);
            EXPECT_GE(x->t, last_t);
            last_t = x->t;
            for (int k = 0; k < 3; ++k) EXPECT_EQ(x->pt[k], pole[k]);
            ASSERT_NE(x->hits, nullptr);
            EXPECT_EQ(x->hits->face, holding);
            EXPECT_NEAR(x->hits->uv[0], pole[0], 1e-9);
            EXPECT_NEAR(x->hits->uv[1], pole[1], 1e-9);
            EXPECT_EQ(x->hits->bte, nullptr);
            // The branch leaves the pole along the great circle in z = 0:
            // its tangent on the sphere is +-y.
            EXPECT_NEAR(std::fabs(x->sing->T[1]), 1, 1e-9);
            // The surface point at the branch's (u, v) is the pole.
            double P[3];
            ASSERT_GE(kv_eval_srf_pt(x->uv[0], x->uv[1], s, P), 0);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(P[k], pole[k], 1e-9);
        }
        EXPECT_NE(in.recs[0]->sing, in.recs[1]->sing);
        EXPECT_LT(in.recs[0]->sing->T[1] * in.recs[1]->sing->T[1], 0);
        RunXtf out;
        run(&out, te, apart);
        EXPECT_EQ(out.status, 0);
        EXPECT_EQ(out.recs.size(), 0u);
    }
    kvtest::del(holding);
    kvtest::del(apart);
    kvtest::del(sph);
}

}  // namespace x_te_fac_test

namespace x_te_fac_test {

// A seam branch at a pole lies at both corners of the pole side (its first
// and its last knot); only the corner it turns into is kept.  The unit
// sphere about the origin has its poles at (+-1, 0, 0); its seam leaves the
// pole P = (1, 0, 0) along a unit s perpendicular to x (read from the
// surface), and q = x cross s completes the frame.  With y = X.s, z = X.q,
// the plane through P holding s with normal n = sin(b) x + cos(b) q meets
// the sphere, near P, in
//   x = 1 - (y^2 + z^2) / 2,  z = tan(b) (1 - x)  =>  z = tan(b) y^2 / 2,
// a curve tangent to the seam whose angle about x, atan2(z, y), is
// tan(b) y / 2: it enters the face on the side of growing angle for b > 0
// and of falling angle for b < 0.  A second branch leaves along -s.  Which
// knot end grows the angle is read from the surface (S just past the first
// knot near the pole); the closed form's answer is confirmed by sampling
// the plane's signed distance along a parallel close to the pole.
TEST(XTeFac, APolesSeamBranchIsKeptAtTheCornerItTurnsInto)
{
    kv_init();
    int st = 0;
    const double O[3] = {0, 0, 0};
    KV_SURFACE* s = kv_srf_sphere(O, 1, &st);
    ASSERT_NE(s, nullptr);
    KV_FACE* sph = kvtest::natural_face(s, 1);
    ASSERT_NE(sph, nullptr);
    kv_update_box((KV_OB*)sph);
    KV_TEDGE* te = nullptr;
    for (KV_BOUNDARY* b : kvtest::bnds_of(sph))
        for (KV_TEDGE* e : kvtest::edges_of(b)) {
            double pole[3];
            if (kv_q_te_sing(e, 1, pole) && pole[0] > 0.5) te = e;
        }
    ASSERT_NE(te, nullptr);
    // The pole side in the sphere's parameters: coordinate c runs along it,
    // the other one is the pole's knot vp.
    double kn[2], A[2], B[2], sd[4];
    KV_OB* pc = reinterpret_cast<KV_OB*>(te->pedge);
    ASSERT_GE(kv_domain(pc, kn), 0);
    ASSERT_GE(kv_eval1_0(kn[0], pc, A), 0);
    ASSERT_GE(kv_eval1_0(kn[1], pc, B), 0);
    ASSERT_EQ(kv_domain((KV_OB*)s, sd), 0);
    const int c = std::fabs(A[0] - B[0]) > std::fabs(A[1] - B[1]) ? 0 : 1;
    const double vp = A[1 - c], lo = sd[c], hi = sd[c + 2];
    ASSERT_NEAR(std::min(A[c], B[c]), lo, 1e-12);
    ASSERT_NEAR(std::max(A[c], B[c]), hi, 1e-12);
    // Inwards from the pole's knot by a twentieth of the other range.
    const double other_lo = sd[1 - c], other_hi = sd[3 - c];
    const double vin = vp + (vp == other_lo ? 1 : -1) * 0.05 * (other_hi - other_lo);
    auto at = [&](double u, double v, double* X) {
        double uv[2];
        uv[c] = u;
        uv[1 - c] = v;
        ASSERT_GE(kv_eval_srf_pt(uv[0], uv[1], s, X), 0);
    };
    double X0[3], Xh[3];
    at(lo, vin, X0);
    at(lo + 1e-3 * (hi - lo), vin, Xh);
    const double sl = std::hypot(X0[1], X0[2]);
    ASSERT_GT(sl, 0.1);
    const double sd3[3] = {0, X0[1] / sl, X0[2] / sl}, q[3] = {0, -sd3[2], sd3[1]};
    const bool angle_grows_with_u = Xh[1] * q[1] + Xh[2] * q[2] > 0;
    for (double deg : {20.0, -20.0}) {
        const std::string what = "tilt " + std::to_string(deg);
        const double b = deg * M_PI / 180;
        double n[3], w[3];
        for (int k = 0; k < 3; ++k) {
            const double x = k == 0 ? 1.0 : 0.0;
            n[k] = std::sin(b) * x + std::cos(b) * q[k];
            w[k] = std::cos(b) * x - std::sin(b) * q[k];
        }
        double Q[4][3];
        for (int k = 0; k < 3; ++k) {
            const double P = k == 0 ? 1.0 : 0.0, y = sd3[k];
            Q[0][k] = P - 2 * y - 2 * w[k];
            Q[1][k] = P + 2 * y - 2 * w[k];
            Q[2][k] = P + 2 * y + 2 * w[k];
            Q[3][k] = P - 2 * y + 2 * w[k];
        }
        KV_FACE* pl = kvtest::natural_face(kv_srf_bilinear_4pt(Q[0], Q[1], Q[2], Q[3]), 1);
        ASSERT_NE(pl, nullptr);
        kv_update_box((KV_OB*)pl);
        // Closed form: the seam branch enters at the first knot when the
        // angle grows with u and b > 0 (or both are the other way).
        const bool at_first = (deg > 0) == angle_grows_with_u;
        // Sampled: the plane's signed distance along the parallel at vin
        // changes sign within a hundredth of the range of the seam, at one
        // end only.
        auto f = [&](double u) {
            double X[3];
            at(u, vin, X);
            return n[0] * (X[0] - 1) + n[1] * X[1] + n[2] * X[2];
        };
        int near_first = 0, near_last = 0, middle = 0;
        const int m = 4001;
        double fa = f(lo);
        for (int i = 1; i <= m; ++i) {
            const double u = lo + (hi - lo) * i / m, fb = f(u);
            if ((fa < 0) != (fb < 0)) {
                const double r = (u - lo) / (hi - lo);
                (r < 0.01 ? near_first : r > 0.99 ? near_last : middle) += 1;
            }
            fa = fb;
        }
        EXPECT_EQ(near_first, at_first ? 1 : 0) << what;
        EXPECT_EQ(near_last, at_first ? 0 : 1) << what;
        EXPECT_EQ(middle, 1) << what;

        RunXtf r;
        run(&r, te, pl);
        EXPECT_EQ(r.status, 0) << what;
        EXPECT_EQ(r.err, 0) << what;
        ASSERT_EQ(r.recs.size(), 2u) << what;
        int first = 0, last = 0, inner = 0;
        for (KV_TEFXD* x : r.recs) {
            ASSERT_NE(x->sing, nullptr) << what;
            EXPECT_EQ(x->sing->kind, 1) << what;
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(x->pt[k], k == 0 ? 1.0 : 0.0, 1e-12) << what;
            const double u = x->uv[c];
            if (std::fabs(u - lo) < 1e-6)
                ++first;
            else if (std::fabs(u - hi) < 1e-6)
                ++last;
            else
                ++inner;
            // The seam branch leaves along s, the other along -s.
            const bool seam = std::fabs(u - lo) < 1e-6 || std::fabs(u - hi) < 1e-6;
            const double Ts = x->sing->T[1] * sd3[1] + x->sing->T[2] * sd3[2];
            EXPECT_NEAR(Ts, seam ? 1.0 : -1.0, 1e-9) << what;
        }
        EXPECT_EQ(first, at_first ? 1 : 0) << what;
        EXPECT_EQ(last, at_first ? 0 : 1) << what;
        EXPECT_EQ(inner, 1) << what;
        EXPECT_NE(r.recs[0]->sing, r.recs[1]->sing) << what;
        kvtest::del(pl);
    }
    kvtest::del(sph);
}

// Lines lying in the plane of the square [0, 4]^2, and of the same square
// with the hole [1, 3]^2, as lines (the plane's own 2-D route) and as
// cubics (the general route).  Closed forms: the records lie where the line
// meets the boundary or ends inside the face, in order along it, on a
// boundary edge (whose point at bte_t is the record's) exactly where the
// boundary passes; between records 3 where the face lies, 4 along the
// boundary, else 0, and 0 outward at the line's ends.  Lines within the
// distance tolerance of a side, a corner or the plane meet them as if
// they touched (the tolerances decide: the general route's answer).
TEST(XTeFac, LinesInTheFacePlaneAgainstItsBoundary)
{
    kv_init();
    struct Rec {
        double x, y;
        bool bnd;
        int side0, side1;
    };
    struct Row {
        const char* name;
        bool hole;
        double a[3], b[3];
        std::vector<Rec> recs;
        double tol;  // on the records' points and their boundary points
    };
    const double n7 = 4e-7, c7 = 5e-7 * std::sqrt(2.0);
    const Row rows[] = {
        {"crossing two sides", false, {-1, 2, 0}, {5, 2, 0}, {{0, 2, true, 0, 3}, {4, 2, true, 3, 0}}, 1e-12},
        {"through two corners", false, {-1, -1, 0}, {5, 5, 0}, {{0, 0, true, 0, 3}, {4, 4, true, 3, 0}}, 1e-12},
        {"crossing near corners", false, {-1, 0.5, 0}, {3.5, 5, 0}, {{0, 1.5, true, 0, 3}, {2.5, 4, true, 3, 0}},
         1e-12},
        {"inside, clear of the boundary", false, {1, 1, 0}, {3, 2, 0}, {{1, 1, false, 0, 3}, {3, 2, false, 3, 0}},
         1e-12},
        {"from inside across a side", false, {2, 2, 0}, {6, 3, 0}, {{2, 2, false, 0, 3}, {4, 2.5, true, 3, 0}}, 1e-12},
        {"along a side, beyond both ends", false, {-1, 0, 0}, {5, 0, 0}, {{0, 0, true, 0, 4}, {4, 0, true, 4, 0}},
         1e-12},
        {"along a side, backwards, within it", false, {3, 4, 0}, {1, 4, 0}, {{3, 4, true, 0, 4}, {1, 4, true, 4, 0}},
         1e-12},
        {"along a side from its corner on", false, {0, 1, 0}, {0, 7, 0}, {{0, 1, true, 0, 4}, {0, 4, true, 4, 0}},
         1e-12},
        {"on the side's line, end to end", false, {4, 0, 0}, {6, 0, 0}, {{4, 0, true, 0, 0}}, 1e-12},
        {"ending on a side from outside", false, {2, -2, 0}, {2, 0, 0}, {{2, 0, true, 0, 0}}, 1e-12},
        {"through a corner only", false, {3, -1, 0}, {5, 1, 0}, {{4, 0, true, 0, 0}}, 1e-12},
        {"outside", false, {5, 5, 0}, {6, 7, 0}, {}, 0},
        {"across the hole", true, {-1, 2, 0}, {5, 2, 0},
         {{0, 2, true, 0, 3}, {1, 2, true, 3, 0}, {3, 2, true, 0, 3}, {4, 2, true, 3, 0}}, 1e-12},
        {"along the hole's side", true, {1, 0.5, 0}, {1, 3.5, 0},
         {{1, 0.5, false, 0, 3}, {1, 1, true, 3, 4}, {1, 3, true, 4, 3}, {1, 3.5, false, 3, 0}}, 1e-12},
        {"from inside the hole out", true, {2, 2, 0}, {2, 5, 0}, {{2, 3, true, 0, 3}, {2, 4, true, 3, 0}}, 1e-12},
        {"a corner of the hole to the outer corner", true, {3, 3, 0}, {4, 4, 0},
         {{3, 3, true, 0, 3}, {4, 4, true, 3, 0}}, 1e-12},
        // The tolerances decide.
        {"ending just short of a side", false, {2, 2, 0}, {4 - n7, 2, 0},
         {{2, 2, false, 0, 3}, {4 - n7, 2, true, 3, 0}}, 1e-6},
        {"passing just outside a corner", false, {2, 6 + c7, 0}, {6, 2 + c7, 0}, {{4, 4, true, 0, 0}}, 1e-6},
        {"just above the plane", false, {-1, 2, 1e-9}, {5, 2, 1e-9}, {{0, 2, true, 0, 3}, {4, 2, true, 3, 0}}, 1e-8},
        {"through the plane at a grazing angle", false, {-1, 2, -1e-9}, {5, 2, 1e-9},
         {{0, 2, true, 0, 3}, {4, 2, true, 3, 0}}, 1e-8},
    };
    KV_FACE* faces[3] = {square_face(), square_face(), nullptr};
    kvtest::polygon_bnd({1, 1, 1, 3, 3, 3, 3, 1}, 1, faces[1]);
    kv_update_box((KV_OB*)faces[1]);
    {
        // The square again, its top side (4, 4) -> (0, 4) a straight cubic:
        // no plain line, so the plane's own route leaves the face alone.
        faces[2] = kv_bld_face(nullptr, nullptr, nullptr, kvtest::plane_srf(-10, 10, -10, 10), 0, 0, nullptr);
        const double c[4][2] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
        KV_TEDGE* first = nullptr;
        for (int i = 0; i < 4; ++i) {
            const double* a = c[i];
            const double* b = c[(i + 1) % 4];
            if (i != 2) {
                KV_TEDGE* e = kvtest::line_edge(a, b, first);
                if (!first) first = e;
                continue;
            }
            std::vector<double> pts;
            for (int k = 0; k < 4; ++k) pts.insert(pts.end(), {a[0] + (b[0] - a[0]) * k / 3.0, a[1] + (b[1] - a[1]) * k / 3.0, 0});
            KV_CURVE* e3 = kv_crv_from_bs(kvtest::make_spline(3, 3, {0, 0, 0, 1, 1, 1}, pts));
            KV_CURVE* p2 = kv_crv_line_t(0, 1, a, b, 2);
            kv_obj_box((KV_OB*)e3);
            kv_obj_box((KV_OB*)p2);
            kv_bld_tedge(first, nullptr, nullptr, (KV_OB*)e3, 0, 0, -1, 1, p2, 0, nullptr);
        }
        faces[2]->ob = kv_bld_boundary(nullptr, nullptr, faces[2], 0, first);
        kv_update_box(faces[2]->ob);
        kv_update_box((KV_OB*)faces[2]);
    }
    // The segment as a line, a cubic, and a line of weights 1 and 3 (its
    // parameter no longer proportional to the length).
    auto make_edge = [](const double* a, const double* b, int kind) {
        if (kind < 2) return segment_edge(a, b, kind == 1);
        const std::vector<double> pw{a[0], a[1], a[2], 1, b[0], b[1], b[2], 3};
        return loose_edge((KV_OB*)kvtest::make_spline(3, 1, {0, 1}, pw, 1));
    };
    const char* const kinds[3] = {", line", ", cubic", ", weighted line"};
    for (const Row& row : rows)
        for (int fi : {0, 1, 2}) {
        if ((fi == 1) != row.hole) continue;
        KV_FACE* f = faces[fi];
        for (int kind = 0; kind < 3; ++kind) {
            const std::string what = std::string(row.name) + kinds[kind] + (fi == 2 ? ", cubic side" : "");
            KV_TEDGE* te = make_edge(row.a, row.b, kind);
            RunXtf r;
            run(&r, te, f);
            EXPECT_EQ(r.status, 0) << what;
            EXPECT_EQ(r.err, 0) << what;
            ASSERT_EQ(r.recs.size(), row.recs.size()) << what;
            for (size_t i = 0; i < row.recs.size(); ++i) {
                const Rec& want = row.recs[i];
                KV_TEFXD* x = r.recs[i];
                EXPECT_NEAR(x->pt[0], want.x, row.tol) << what << " #" << i;
                EXPECT_NEAR(x->pt[1], want.y, row.tol) << what << " #" << i;
                // On the line at its parameter (the curve runs over [0, 1]).
                const std::vector<double> P = point_at(te->edge, x->t);
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(x->pt[k], P[k], row.tol) << what << " #" << i;
                if (i > 0) {
                    EXPECT_GT(x->t, r.recs[i - 1]->t) << what << " #" << i;
                }
                KV_TEFXD_HIT* h = x->hits;
                ASSERT_NE(h, nullptr) << what << " #" << i;
                EXPECT_EQ(h->next, h) << what << " #" << i;
                EXPECT_EQ(h->face, f) << what << " #" << i;
                // The plane is (u, v, 0).
                EXPECT_NEAR(h->uv[0], x->pt[0], std::max(row.tol, 1e-9)) << what << " #" << i;
                EXPECT_NEAR(h->uv[1], x->pt[1], std::max(row.tol, 1e-9)) << what << " #" << i;
                EXPECT_EQ(h->side0, want.side0) << what << " #" << i;
                EXPECT_EQ(h->side1, want.side1) << what << " #" << i;
                EXPECT_EQ(h->bte != nullptr, want.bnd) << what << " #" << i;
                if (h->bte) {
                    double Q[3];
                    ASSERT_GE(kv_eval1_0(h->bte_t, h->bte->edge, Q), 0) << what;
                    for (int k = 0; k < 2; ++k) EXPECT_NEAR(Q[k], x->pt[k], 2 * row.tol) << what << " #" << i;
                }
            }
            kvtest::del(te);
        }
        }
    kvtest::del(faces[0]);
    kvtest::del(faces[1]);
    kvtest::del(faces[2]);
}

// The edges of one box lying in its face x = 1 against the face x = 1 of
// another box beside it (the same square, shifted across a side, across a
// corner, a smaller square inside, a larger one around), both ways round:
// edges that belong to faces, so that the records carry (u, v) on the
// edge's two faces and their meeting classes.  Closed forms for these
// axis-parallel edges: the records lie at the ends of the edge's part in
// the other square (none when it misses, one where it only touches), on a
// boundary edge exactly where that square's boundary passes; between them
// 4 along its boundary, else 3; every (u, v) lands on the point; the face
// of the edge in the plane x = 1 meets the other box's face with the
// opposite orientation (-2), the other face of the edge crosses it (0).
TEST(XTeFac, BoxEdgesInAnotherBoxsFacePlane)
{
    kv_init();
    struct Row {
        const char* name;
        double p[3], d[3];
    };
    const Row rows[] = {
        {"same square", {1, 0, 0}, {1, 1, 1}},
        {"shifted in y", {1, 0.5, 0}, {1, 1, 1}},
        {"shifted across a corner", {1, 0.5, 0.5}, {1, 1, 1}},
        {"smaller square inside", {1, 0.25, 0.25}, {0.5, 0.5, 0.5}},
        {"larger square around", {1, -0.5, -0.5}, {1, 2, 2}},
    };
    // The face of a box's shell whose middle lies at x = 1.
    auto face_at_x1 = [](KV_SHELL* sh) {
        KV_FACE* at = nullptr;
        for (KV_FACE* f : kvtest::ring(sh->face0)) {
            double dom[4], S[3];
            kv_domain(f->srf, dom);
            kv_eval2_0(0.5 * (dom[0] + dom[2]), 0.5 * (dom[1] + dom[3]), f->srf, S);
            if (S[0] == 1) at = f;
        }
        return at;
    };
    auto lands = [](const double* uv, KV_FACE* f, const double* P) {
        double S[3];
        return f && kv_eval2_0(uv[0], uv[1], f->srf, S) >= 0 &&
               std::fabs(S[0] - P[0]) + std::fabs(S[1] - P[1]) + std::fabs(S[2] - P[2]) < 1e-12;
    };
    for (const Row& row : rows) {
        const double o[3] = {0, 0, 0}, one[3] = {1, 1, 1};
        KV_SHELL* sh[2] = {nullptr, nullptr};
        ASSERT_EQ(kv_block_corner_diag(o, one, &sh[0]), 0);
        ASSERT_EQ(kv_block_corner_diag(row.p, row.d, &sh[1]), 0);
        // The squares [y0, y1] x [z0, z1] of the two faces.
        const double sq[2][4] = {{0, 1, 0, 1}, {row.p[1], row.p[1] + row.d[1], row.p[2], row.p[2] + row.d[2]}};
        for (int k = 0; k < 2; ++k) {
            KV_FACE* other = face_at_x1(sh[1 - k]);
            ASSERT_NE(other, nullptr) << row.name;
            const double* q = sq[1 - k];
            for (KV_FACE* f : kvtest::ring(sh[k]->face0))
                for (KV_BOUNDARY* bd : kvtest::bnds_of(f))
                    for (KV_TEDGE* te : kvtest::edges_of(bd)) {
                        double dom[2], A[3], B[3];
                        KV_OB* E = kv_te_edge(te);
                        kv_domain(E, dom);
                        kv_eval1_0(dom[0], E, A);
                        kv_eval1_0(dom[1], E, B);
                        if (A[0] != 1 || B[0] != 1) continue;
                        const std::string what = std::string(row.name) + (k ? ", its edges" : ", the cube's edges");
                        // The edge runs along y (c = 1) or z (c = 2) at the other
                        // coordinate w; its part [lo, hi] in the other square.
                        const int c = A[1] != B[1] ? 1 : 2, o2 = 3 - c;
                        const double w = A[o2], lo_q = q[2 * (c - 1)], hi_q = q[2 * (c - 1) + 1];
                        const double wlo = q[2 * (o2 - 1)], whi = q[2 * (o2 - 1) + 1];
                        const double lo = std::max(std::min(A[c], B[c]), lo_q), hi = std::min(std::max(A[c], B[c]), hi_q);
                        std::vector<double> at;
                        if (w >= wlo && w <= whi && lo <= hi) {
                            at = {lo, hi};
                            if (lo == hi) at.pop_back();
                            if (B[c] < A[c]) std::reverse(at.begin(), at.end());
                        }
                        const bool along = w == wlo || w == whi;
                        RunXtf r;
                        run(&r, te, other);
                        EXPECT_EQ(r.err, 0) << what;
                        ASSERT_EQ(r.recs.size(), at.size()) << what;
                        for (size_t i = 0; i < at.size(); ++i) {
                            KV_TEFXD* x = r.recs[i];
                            double P[3] = {1, 0, 0};
                            P[c] = at[i], P[o2] = w;
                            for (int m = 0; m < 3; ++m) EXPECT_EQ(x->pt[m], P[m]) << what << " #" << i;
                            KV_TEFXD_HIT* h = x->hits;
                            ASSERT_NE(h, nullptr) << what;
                            EXPECT_EQ(h->face, other) << what;
                            const bool on_bnd = along || at[i] == lo_q || at[i] == hi_q;
                            EXPECT_EQ(h->bte != nullptr, on_bnd) << what << " #" << i;
                            const int between = along ? 4 : 3;
                            EXPECT_EQ(h->side0, at.size() == 2 && i == 1 ? between : 0) << what << " #" << i;
                            EXPECT_EQ(h->side1, at.size() == 2 && i == 0 ? between : 0) << what << " #" << i;
                            EXPECT_TRUE(lands(x->uv, kv_te_face(te), x->pt)) << what << " #" << i;
                            EXPECT_TRUE(lands(x->uv_twin, kv_te_face(te->twin), x->pt)) << what << " #" << i;
                            EXPECT_TRUE(lands(h->uv, other, x->pt)) << what << " #" << i;
                            EXPECT_EQ(h->tan_own, kv_te_face(te) == face_at_x1(sh[k]) ? -2 : 0) << what << " #" << i;
                            EXPECT_EQ(h->tan_twin, kv_te_face(te->twin) == face_at_x1(sh[k]) ? -2 : 0) << what << " #" << i;
                        }
                    }
        }
        kvtest::del(sh[0]);
        kvtest::del(sh[1]);
    }
}


// The straight route's line ends are the evaluator's at the domain's ends,
// bit for bit: signed zeros (a zero end coordinate meets the other end's
// term), offset and negative knots, a span too short for the evaluator to
// read from its start, a line as a bare spline and as a curve, and a
// two-member polyline curve (the evaluator's own answer).
TEST(XTeFac, LineEndsAreTheEvaluatorsBitForBit)
{
    const double nz = -0.0;
    struct Row {
        const char* what;
        double P0[3], P1[3], t0, t1;
        bool bare;
    } rows[] = {
        {"signed zeros, curve", {nz, 1, nz}, {2, nz, 0}, 0, 1, false},
        {"signed zeros, spline", {nz, -3, 0}, {-1, nz, nz}, 0, 1, true},
        {"zeros at both ends", {nz, 0, nz}, {0, nz, 1}, -2, 5, false},
        {"large and negative knots", {1e8, -7.25, 3e-9}, {-4e7, 1e-300, -0.5}, -1e6, -3, false},
        {"span within the epsilon", {1, 2, 3}, {4, 5, 6}, 0, 1e-16, false},
        {"span within the epsilon, spline", {1, nz, 3}, {-4, 5, nz}, 0.5, 0.5 + 1e-16, true},
    };
    for (const Row& r : rows) {
        KV_OB* c = r.bare ? (KV_OB*)kv_bs_line_t(r.t0, r.t1, r.P0, r.P1, 3)
                          : (KV_OB*)kv_crv_line_t(r.t0, r.t1, r.P0, r.P1, 3);
        ASSERT_NE(c, nullptr) << r.what;
        double A[3], B[3], s[2], d[2], EA[3], EB[3];
        ASSERT_EQ(kv_line_end_pts(c, A, B, s), 1) << r.what;
        ASSERT_EQ(kv_domain(c, d), 0) << r.what;
        ASSERT_GE(kv_eval1_0(d[0], c, EA), 0) << r.what;
        ASSERT_GE(kv_eval1_0(d[1], c, EB), 0) << r.what;
        EXPECT_EQ(std::memcmp(s, d, sizeof d), 0) << r.what;
        EXPECT_EQ(std::memcmp(A, EA, sizeof A), 0) << r.what;
        EXPECT_EQ(std::memcmp(B, EB, sizeof B), 0) << r.what;
        kvtest::del(c);
    }
    // Two members, and a rational line: the evaluator answers.
    const std::vector<double> poly{nz, 0, 1, 2, nz, 1, 3, 1, nz};
    const std::vector<double> ratl{0.1, 0.7, nz, 0.3, 1.3, nz, 0.9, 0.7};
    KV_OB* others[2] = {(KV_OB*)kvtest::make_spline(3, 1, {0, 1, 2}, poly),
                        (KV_OB*)kvtest::make_spline(3, 1, {0, 1}, ratl, 1)};
    double A[3], B[3], s[2], EA[3], EB[3];
    for (KV_OB* c : others) {
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(kv_line_end_pts(c, A, B, s), 1);
        ASSERT_GE(kv_eval1_0(s[0], c, EA), 0);
        ASSERT_GE(kv_eval1_0(s[1], c, EB), 0);
        EXPECT_EQ(std::memcmp(A, EA, sizeof A), 0);
        EXPECT_EQ(std::memcmp(B, EB, sizeof B), 0);
        kvtest::del(c);
    }
    EXPECT_EQ(kv_line_end_pts(nullptr, A, B, s), 0);
}

}  // namespace x_te_fac_test
