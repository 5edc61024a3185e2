// Points on analytic surfaces: closed-form foot, (u, v) and signed distance
// against points offset from known parameters along the geometric normal of
// tilted primitives, the tolerance band, axis and centre points, the domain
// and knot-line tests, and the general path.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/locate/kv_pt_srf_ep.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"

namespace pt_srf_ep_test {

namespace {

// Wraps an array in a struct so that helpers can return a vector by value. The member x still
// decays to const double*, which is what dot, cross and the evaluator calls take.
struct V3 {
    double x[3];
};

// Divides by the length without testing it, so the argument must be nonzero. Hence radial needs a
// point off the axis and the plane case needs three points that are not collinear.
V3 unit(V3 a)
{
    const double l = std::sqrt(a.x[0] * a.x[0] + a.x[1] * a.x[1] + a.x[2] * a.x[2]);
    return {{a.x[0] / l, a.x[1] / l, a.x[2] / l}};
}

V3 sub(const double* a, const double* b)
{
    return {{a[0] - b[0], a[1] - b[1], a[2] - b[2]}};
}

double dot(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The order of the operands sets the sign: swapping a and b flips the result, and with it the side
// of the plane that counts as positive.
V3 cross(const double* a, const double* b)
{
    return {{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}};
}

// A tilted primitive and its geometric outward normal at a surface point;
// `sign_free` for the cone (distances never negative).
struct Case {
    const char* name;
    // Code expected from kv_srf_form. The cases run 1 to 5 in order, and the worker test relies on
    // that position to pair a case with its worker.
    int form;
    std::function<KV_SURFACE*()> make;
    std::function<V3(const double* S)> normal;
    // Scales a random factor between -1 and 1 into the offset along the normal. It stays below the
    // sphere's radius and the torus's tube radius, so an inward offset cannot cross the centre and
    // make another point the nearest one.
    double max_offset;
    bool sign_free = false;
};

const double P0[3] = {0.3, -1.1, 0.7}, P1[3] = {2.3, 0.4, -0.2}, P2[3] = {-0.4, 0.9, 2.1};
const double AX0[3] = {0.2, -0.3, 0.5}, AX1[3] = {1.4, 1.9, 2.6};
const double CEN[3] = {-0.7, 0.4, 1.3};
// Already of unit length: 0.1296 + 0.2304 + 0.64 = 1. The torus normal projects along it without
// normalising, so a replacement must be a unit vector too.
const double TN[3] = {0.36, -0.48, 0.8};

V3 axis_dir()
{
    return unit(sub(AX1, AX0));
}

// Outward unit vector from the axis line through AX0 to S.
V3 radial(const double* S)
{
    const V3 D = axis_dir();
    V3 w = sub(S, AX0);
    const double h = dot(w.x, D.x);
    // Removing the component along the axis leaves the part that points straight out from it. This
    // works only because D has unit length.
    for (int i = 0; i < 3; ++i) w.x[i] -= h * D.x[i];
    return unit(w);
}

std::vector<Case> cases()
{
    std::vector<Case> c;
    c.push_back({"plane", 1, [] { return kv_srf_plane_3pt(P0, P1, P2); },
                 [](const double*) {
                     const V3 a = sub(P1, P0), b = sub(P2, P0);
                     return unit(cross(a.x, b.x));
                 },
                 0.5});
    c.push_back({"cylinder", 2,
                 [] {
                     int st = 0;
                     return kv_srf_cylinder(AX0, AX1, 0.8, &st);
                 },
                 radial, 0.3});
    c.push_back({"cone", 3,
                 [] {
                     int st = 0;
                     return kv_srf_cone(AX0, AX1, 0.4, 1.3, &st);
                 },
                 [](const double* S) {
                     // The generator through S and the normal across it.
                     const V3 r = radial(S), D = axis_dir();
                     // The temporaries returned by sub live until the end of the full expression,
                     // so the pointers into them remain valid while dot runs.
                     const double L = std::sqrt(dot(sub(AX1, AX0).x, sub(AX1, AX0).x));
                     V3 g;
                     // Along a generator the radius grows from 0.4 to 1.3 while the axis advances
                     // by L, so its direction is L along D plus 0.9 along r. The radii and their
                     // order must match the kv_srf_cone call above.
                     for (int i = 0; i < 3; ++i) g.x[i] = L * D.x[i] + (1.3 - 0.4) * r.x[i];
                     g = unit(g);
                     V3 n;
                     // Subtracting the part of r along the generator leaves the normal. Here L is
                     // about 3.27 and k about 0.9 / 3.39 = 0.27, so n still points mostly outward
                     // but leans back towards the AX0 end.
                     const double k = dot(r.x, g.x);
                     for (int i = 0; i < 3; ++i) n.x[i] = r.x[i] - k * g.x[i];
                     return unit(n);
                 },
                 0.15, true});
    c.push_back({"sphere", 4,
                 [] {
                     int st = 0;
                     return kv_srf_sphere(CEN, 1.7, &st);
                 },
                 [](const double* S) { return unit(sub(S, CEN)); }, 0.5});
    c.push_back({"torus", 5,
                 [] {
                     int st = 0;
                     return kv_srf_torus(CEN, TN, 2.0, 0.6, &st);
                 },
                 [](const double* S) {
                     V3 w = sub(S, CEN);
                     const double h = dot(w.x, TN);
                     for (int i = 0; i < 3; ++i) w.x[i] -= h * TN[i];
                     const V3 e = unit(w);
                     double M[3];
                     // M is the centre of the tube's circular section nearest S, at the major
                     // radius 2.0 from CEN. The normal runs from M to S, so 2.0 has to agree with
                     // the value passed to kv_srf_torus.
                     for (int i = 0; i < 3; ++i) M[i] = CEN[i] + 2.0 * e.x[i];
                     return unit(sub(S, M));
                 },
                 0.25});
    return c;
}

// Fills d as u low, u high, v low, v high, taking both low ends from the first node and both high
// ends from the last.
void domain_of(KV_SURFACE* srf, double* d)
{
    d[0] = *srf->node0->u;
    d[1] = *srf->noden->u;
    d[2] = *srf->node0->v;
    d[3] = *srf->noden->v;
}

TEST(PointSrfEp, ClosedFormsInvertPointsOffsetFromKnownParameters)
{
    // The fixed seed makes a failing sample repeatable with the same standard library. The
    // engine's sequence is standardised, but the way the distributions map it to doubles is not.
    std::mt19937 rng(73);
    // The margin of 0.03 keeps samples off the domain ends, where a closed direction has two
    // parameters for the same point and the comparison with u0 or v0 would be ambiguous.
    std::uniform_real_distribution<double> unit01(0.03, 0.97), off(-1.0, 1.0);
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        KV_SURFACE* srf = c.make();
        ASSERT_NE(srf, nullptr);
        // Without this check a surface that was not recognised as analytic could be answered by
        // the general path, and the closed form would go untested.
        ASSERT_EQ(kv_srf_form(srf), c.form);
        double dom[4];
        domain_of(srf, dom);
        const double su = dom[1] - dom[0], sv = dom[3] - dom[2];
        for (int k = 0; k < 60; ++k) {
            const double u0 = dom[0] + unit01(rng) * su, v0 = dom[2] + unit01(rng) * sv;
            double S[3];
            ASSERT_GE(kv_eval_srf_pt(u0, v0, srf, S), 0);
            const V3 n = c.normal(S);
            // Every fifth sample, 12 of the 60, lies on the surface itself, so zero distance is
            // covered as well as both sides.
            const double h = k % 5 == 0 ? 0.0 : off(rng) * c.max_offset;
            double P[3];
            for (int i = 0; i < 3; ++i) P[i] = S[i] + h * n.x[i];
            const double want = c.sign_free ? std::fabs(h) : h;

            // The value -99 marks an output as not written. The tolerance of 1.0 below exceeds
            // every max_offset, so each of these points must be accepted.
            double u = -99, v = -99, d = -99;
            int err = 0;
            ASSERT_EQ(kv_pt_srf_ep(srf, P, &u, &v, 1.0, &d, &err), 1);
            // The parameter tolerance scales with the domain's span, because the rounding error in
            // u grows with the size of its range.
            EXPECT_NEAR(u, u0, 1e-12 * su);
            EXPECT_NEAR(v, v0, 1e-12 * sv);
            EXPECT_NEAR(d, want, 1e-12 * 4);

            KV_PT_SRF_REC rec{};
            double work[2];
            ASSERT_EQ(kv_pt_srf_ep_rec(P, srf, 1.0, work, &rec, &err), 1);
            EXPECT_EQ(rec.on_srf, 1);
            EXPECT_NEAR(rec.dist, want, 1e-12 * 4);
            double F[3];
            // Evaluating the surface at the returned parameters checks that they and the returned
            // foot describe the same point, not just that each is plausible alone.
            ASSERT_GE(kv_eval_srf_pt(rec.u, rec.v, srf, F), 0);
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(rec.foot[i], S[i], 1e-12 * 4);
                EXPECT_NEAR(F[i], rec.foot[i], 1e-12 * 4);
            }

            // Farther than the tolerance: refused, the distance still given.
            if (std::fabs(h) > 1e-3) {
                // Cleared because the accepted call above left the right distance in d, which
                // would let a refusal that writes nothing pass.
                d = -99;
                EXPECT_EQ(kv_pt_srf_ep(srf, P, &u, &v, std::fabs(h) / 2, &d, &err), 0);
                EXPECT_NEAR(d, want, 1e-12 * 4);
            }
        }
        kvtest::del(srf);
    }
}

// Each worker answers only its own form and leaves the outputs alone.
TEST(PointSrfEp, WorkersDeclineOtherForms)
{
    using Plain = int (*)(KV_SURFACE*, const double*, double*, double*, double, double*, int*);
    using Rec = int (*)(const double*, KV_SURFACE*, double, double*, KV_PT_SRF_REC*, int*);
    // Both tables must follow the order of cases(), since entry i is expected to accept case i and
    // decline the other four.
    const Plain plain[5] = {kv_pt_pln_ep, kv_pt_cyl_ep, kv_pt_cne_ep, kv_pt_sph_ep, kv_pt_tor_ep};
    const Rec recs[5] = {kv_pt_pln_ep_rec, kv_pt_cyl_ep_rec, kv_pt_cne_ep_rec, kv_pt_sph_ep_rec,
                         kv_pt_tor_ep_rec};
    const std::vector<Case> cs = cases();
    for (size_t i = 0; i < cs.size(); ++i) {
        KV_SURFACE* srf = cs[i].make();
        double S[3];
        ASSERT_GE(kv_eval_srf_pt(*srf->node0->u, *srf->node0->v, srf, S), 0);
        for (int w = 0; w < 5; ++w) {
            SCOPED_TRACE(std::string(cs[i].name) + " worker " + std::to_string(w));
            double u = -99, v = -99, d = -99;
            int err = 0;
            KV_PT_SRF_REC rec{};
            rec.dist = -99;
            // The null calls come first and the markers are not reset after them, so a value
            // written by one of them would also show up in the untouched checks below.
            EXPECT_EQ(plain[w](srf, nullptr, &u, &v, 1e-6, &d, &err), 0);
            EXPECT_EQ(plain[w](nullptr, S, &u, &v, 1e-6, &d, &err), 0);
            EXPECT_EQ(recs[w](nullptr, srf, 1e-6, nullptr, &rec, &err), 0);
            EXPECT_EQ(recs[w](S, srf, 1e-6, nullptr, nullptr, &err), 0);
            const int p = plain[w](srf, S, &u, &v, 1e-6, &d, &err);
            const int r = recs[w](S, srf, 1e-6, nullptr, &rec, &err);
            if (w == static_cast<int>(i)) {
                EXPECT_EQ(p, 1);
                EXPECT_EQ(r, 1);
            } else {
                EXPECT_EQ(p, 0);
                EXPECT_EQ(r, 0);
                EXPECT_EQ(d, -99);
                EXPECT_EQ(u, -99);
                EXPECT_EQ(rec.dist, -99);
            }
        }
        kvtest::del(srf);
    }
}

// Axis-aligned fixtures where the distances come out exact in binary.
TEST(PointSrfEp, ToleranceBandAxesAndCentres)
{
    const double O[3] = {0, 0, 0}, Z[3] = {0, 0, 4}, X[3] = {4, 0, 0}, Y[3] = {0, 4, 0};
    const double up[3] = {0, 0, 1};
    int st = 0;
    KV_SURFACE* pl = kv_srf_plane_3pt(O, X, Y);
    KV_SURFACE* cyl = kv_srf_cylinder(O, Z, 1.0, &st);
    KV_SURFACE* thin = kv_srf_cylinder(O, Z, 0.25, &st);
    KV_SURFACE* sph = kv_srf_sphere(O, 1.0, &st);
    KV_SURFACE* small = kv_srf_sphere(O, 0.25, &st);
    KV_SURFACE* tor = kv_srf_torus(O, up, 2.0, 0.5, &st);
    KV_SURFACE* cone = kv_srf_cone(O, Z, 1.0, 2.0, &st);
    KV_SURFACE* pointed = kv_srf_cone(O, Z, 0.0, 2.0, &st);
    ASSERT_TRUE(pl && cyl && thin && sph && small && tor && cone && pointed);
    ASSERT_EQ(kv_srf_form(pointed), 3);
    // A point exactly on the torus record's axis.
    ASSERT_EQ(kv_srf_form(tor), 5);
    // The cast is valid only for form 5, which is why the form is asserted first.
    const auto* trec = static_cast<const KV_TOR_PROP*>(kv_srf_form_rec(tor, &st));
    double tax[3];
    for (int i = 0; i < 3; ++i) tax[i] = trec->centre[i];  // q = 0: e is exactly 0

    struct Row {
        const char* what;
        KV_SURFACE* srf;
        double P[3];
        double tol;
        int want;
        // When false, the distance must still hold its -99 marker after both calls.
        bool dist_written;
        double dist;
        // When false, u and v must be untouched. When true, they are not compared with anything.
        bool uv_written;
    };
    // Halfway up, the radius is 1.5, and the slant of 1 in 4 shortens the distance to 6 / 4.123,
    // about 1.455. The two cone axis rows bracket it: a tolerance of 1e-6 refuses and 1.5 accepts.
    const double cone_axis_dist = 1.5 * 4 / std::sqrt(17.0);  // r(z) cos(atan(1/4))
    // The band is inclusive: distance 0.5 passes at tolerance 0.5 and fails at the next double
    // below. On a cylinder axis or at a sphere centre no foot is unique, so the call refuses even
    // when the radius 0.25 is within the tolerance 0.5, yet it still reports minus the radius. The
    // torus axis reports no distance at all.
    const Row rows[] = {
        {"plane at the band", pl, {1, 1, 0.5}, 0.5, 1, true, 0.5, true},
        {"plane past the band", pl, {1, 1, 0.5}, std::nextafter(0.5, 0.0), 0, true, 0.5, false},
        {"below the plane", pl, {1, 1, -0.25}, 0.5, 1, true, -0.25, true},
        {"cylinder within the band", cyl, {1.5, 0, 1}, 0.5 + 1e-12, 1, true, 0.5, true},
        {"cylinder past the band", cyl, {1.5, 0, 1}, 0.5 - 1e-12, 0, true, 0.5, false},
        {"inside the cylinder", cyl, {0, -0.75, 1}, 0.5, 1, true, -0.25, true},
        {"cylinder axis", cyl, {0, 0, 1}, 0.5, 0, true, -1.0, false},
        {"thin cylinder axis within tol", thin, {0, 0, 1}, 0.5, 0, true, -0.25, false},
        {"sphere at the band", sph, {0, 1.5, 0}, 0.5, 1, true, 0.5, true},
        {"sphere centre", sph, {0, 0, 0}, 0.5, 0, true, -1.0, false},
        {"small sphere centre within tol", small, {0, 0, 0}, 0.5, 0, true, -0.25, false},
        {"torus at the band", tor, {3, 0, 0}, 0.5, 1, true, 0.5, true},
        {"inside the tube", tor, {2, 0, 0.25}, 0.5, 1, true, -0.25, true},
        {"torus axis", tor, {tax[0], tax[1], tax[2]}, 5.0, 0, false, 0, false},
        {"cone axis: the true distance", cone, {0, 0, 2}, 1e-6, 0, true, cone_axis_dist, false},
        {"cone axis within that distance", cone, {0, 0, 2}, 1.5, 1, true, cone_axis_dist, true},
        {"cone apex reached", pointed, {0, 0, 0}, 1e-9, 1, true, 0.0, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        double u = -99, v = -99, d = -99;
        int err = 0;
        EXPECT_EQ(kv_pt_srf_ep(r.srf, r.P, &u, &v, r.tol, &d, &err), r.want);
        if (r.dist_written) {
            EXPECT_NEAR(d, r.dist, 1e-15);
        } else {
            EXPECT_EQ(d, -99);
        }
        if (!r.uv_written) {
            EXPECT_EQ(u, -99);
            EXPECT_EQ(v, -99);
        }
        KV_PT_SRF_REC rec{};
        rec.dist = -99;
        EXPECT_EQ(kv_pt_srf_ep_rec(r.P, r.srf, r.tol, nullptr, &rec, &err), r.want);
        if (r.dist_written) {
            EXPECT_NEAR(rec.dist, r.dist, 1e-15);
        } else {
            EXPECT_EQ(rec.dist, -99);
        }
    }
    for (KV_SURFACE* s : {pl, cyl, thin, sph, small, tor, cone, pointed}) kvtest::del(s);
}

// Outside the parameter box but on the infinite surface: the plain entry
// refuses; the record entry finds the boundary iso-curve.  Knot lines are
// always tested on analytic forms and not on a general surface whose point
// was found on it.
TEST(PointSrfEp, DomainAndKnotLines)
{
    const double O[3] = {0, 0, 0}, Z[3] = {0, 0, 4};
    int st = 0, err = 0;
    KV_SURFACE* cyl = kv_srf_cylinder(O, Z, 1.0, &st);
    ASSERT_EQ(kv_srf_form(cyl), 2);

    // On the unit cylinder but 1e-4 past its end at z = 4, so within the tolerance of 1e-3. The
    // second point, at 4.1, is 0.1 past the end and out of reach.
    const double beyond[3] = {std::cos(0.3), std::sin(0.3), 4.0 + 1e-4};
    double u, v, d;
    EXPECT_EQ(kv_pt_srf_ep(cyl, beyond, &u, &v, 1e-3, &d, &err), 0);
    KV_PT_SRF_REC rec{};
    EXPECT_EQ(kv_pt_srf_ep_rec(beyond, cyl, 1e-3, nullptr, &rec, &err), 1);
    EXPECT_EQ(rec.on_srf, 0);
    // The sum requires a hit in exactly one direction without fixing which parameter runs along
    // the axis.
    EXPECT_EQ(rec.u_knot_hit + rec.v_knot_hit, 1);
    const double far_beyond[3] = {std::cos(0.3), std::sin(0.3), 4.1};
    EXPECT_EQ(kv_pt_srf_ep_rec(far_beyond, cyl, 1e-3, nullptr, &rec, &err), 0);
    // The record still carries the hit from the previous call, so zero here shows that a failed
    // search clears the flags.
    EXPECT_EQ(rec.u_knot_hit + rec.v_knot_hit, 0);

    // On the surface and on the seam: the knot passes still run.
    double S[3];
    const double ua = *cyl->node0->u, va = *cyl->node0->v;
    const double ub = *cyl->noden->u, vb = *cyl->noden->v;
    ASSERT_GE(kv_eval_srf_pt(0.5 * (ua + ub), va, cyl, S), 0);
    ASSERT_EQ(kv_pt_srf_ep_rec(S, cyl, 1e-6, nullptr, &rec, &err), 1);
    EXPECT_EQ(rec.on_srf, 1);
    EXPECT_EQ(rec.v_knot_hit, 1);
    // The seam is reached from both ends of the v range. The exact comparison requires the low
    // end, va, to be the one reported.
    EXPECT_EQ(rec.v_knot, va);
    // Halfway between the knots of both directions: no knot line.
    double M[3];
    // The check below holds only while neither 0.37 of the u span nor 0.11 of the v span falls on
    // a knot.
    ASSERT_GE(kv_eval_srf_pt(ua + 0.37 * (ub - ua), va + 0.11 * (vb - va), cyl, M), 0);
    ASSERT_EQ(kv_pt_srf_ep_rec(M, cyl, 1e-6, nullptr, &rec, &err), 1);
    EXPECT_EQ(rec.u_knot_hit + rec.v_knot_hit, 0);
    kvtest::del(cyl);

    // A general surface: a point on an interior knot line is found on the
    // surface and the knot passes do not run.
    KV_SURFACE* wave = kvtest::make_srf(kvtest::wavy_data(0));
    ASSERT_EQ(kv_srf_form(wave), 0);
    double P[3];
    ASSERT_GE(kv_eval_srf_pt(1.0, 0.5, wave, P), 0);
    // Starts at -1 so that the check on work[0] proves the call stored the u it found there.
    double work[2] = {-1, -1};
    rec = KV_PT_SRF_REC{};
    ASSERT_EQ(kv_pt_srf_ep_rec(P, wave, 1e-6, work, &rec, &err), 1);
    EXPECT_EQ(rec.on_srf, 1);
    EXPECT_EQ(rec.u_knot_hit, 0);
    EXPECT_EQ(rec.v_knot_hit, 0);
    EXPECT_NEAR(work[0], 1.0, 1e-8);
    EXPECT_NEAR(rec.dist, 0.0, 1e-9);
    // Off it by 0.01 along z: the plain entry's distance is never negative.
    P[2] -= 0.01;
    ASSERT_EQ(kv_pt_srf_ep(wave, P, &u, &v, 0.1, &d, &err), 1);
    // The point was moved by 0.01 from a point of the surface, so the nearest distance cannot
    // exceed that, and it is smaller wherever the surface is tilted against z.
    EXPECT_GT(d, 0.0);
    EXPECT_LE(d, 0.01 + 1e-12);
    // Half of d is computed and passed by value before the call starts, so using d as the output
    // of the same call does not disturb the tolerance.
    EXPECT_EQ(kv_pt_srf_ep(wave, P, &u, &v, d / 2, &d, &err), 0);
    kvtest::del(wave);
}

}  // namespace

}  // namespace pt_srf_ep_test
