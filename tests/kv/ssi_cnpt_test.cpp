// The common-normal stage of the marching surface-surface intersection:
// touching points classified into reference points and branch trace
// points, and common-normal points filed in every patch pair holding them.
// Truths: closed forms of bilinear and Bernstein sums (the saddle's lines
// on the plane, the cap's top), the test's own tensor-product evaluator,
// and the knot layout of the fixtures.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <set>
#include <vector>

#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_spt.h"
#include "kv/intersect/ssi/kv_sbx.h"
#include "kv/intersect/ssi/kv_ssi_bnd.h"
#include "kv/intersect/ssi/kv_ssi_cnor.h"
#include "kv/intersect/ssi/kv_ssi_cnpt.h"
#include "kv/intersect/ssi/kv_ssi_recs.h"
#include "kv/intersect/ssi/kv_ssi_util.h"
#include "kv/intersect/ssi/kv_xss_recs.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/topology/kv_ring.h"
#include "kv/object/base/kv_vec.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"

namespace ssi_cnpt_test {

using namespace kvtest;

namespace {

using P3 = std::array<double, 3>;

// A bicubic of nu x nv unit spans whose control point (i, j) is f(x_i,
// y_j) at the Greville abscissae.
SrfData bicubic(int nu, int nv, const std::function<P3(double, double)>& f)
{
    return greville_bicubic(nu, nv, [&f](double x, double y, int, int) { return f(x, y); });
}

// The saddle z = k (x - 0.5)(y - 0.5) over the skewed map (x + y cos a,
// y sin a): on the plane z = 0 it holds the lines x = 0.5 and y = 0.5, whose
// directions at the saddle point are (1, 0, 0) and (cos a, sin a, 0).
constexpr double kSaddle = 0.8;
SrfData saddle(double a)
{
    return bicubic(1, 1, [a](double x, double y) {
        return P3{x + y * std::cos(a), y * std::sin(a), kSaddle * (x - 0.5) * (y - 0.5)};
    });
}

// A cap over n x n spans on [0, n]^2, symmetric about x = y = n / 2 (a knot
// when n is even): highest at the middle, its top from the test's own sum.
SrfData cap(int n)
{
    const double m = 0.5 * n;
    return bicubic(n, n, [m](double x, double y) {
        return P3{x, y, -0.3 * ((x - m) * (x - m) + (y - m) * (y - m))};
    });
}

P3 at(const SrfData& d, double u, double v)
{
    const std::vector<double> p = srf_sum(d, u, v, 1, 1, 0, 0);
    return P3{p[0], p[1], p[2]};
}

// The plane z = h over [-1, 3]^2 (u along x from (-1, -1), v along y); its
// normal +z, or -z when flipped (u along y, v along x).
KV_SURFACE* plane_z(double h, bool flip = false)
{
    const double P0[3] = {-1, -1, h}, Px[3] = {3, -1, h}, Py[3] = {-1, 3, h};
    return flip ? kv_srf_plane_3pt(P0, Py, Px) : kv_srf_plane_3pt(P0, Px, Py);
}

// A marching run after the seeds and the boundary stage; the surfaces and
// the result's reference points belong to it.
struct StageRun {
    KV_SSI_WORK w{};
    KV_XSS_HEADER res{};
    int32_t counter = 0;
    int status = 0;
    StageRun(KV_SURFACE* a, KV_SURFACE* b, double eps = 1e-3)
    {
        EXPECT_EQ(seed_ssi_work(&w, a, b, eps), 0);
    }
    void stage() { kv_ssi_cnor(&w, &res, 0, &counter, &status); }
    std::vector<KV_SSI_PAIR_NODE*> pairs()
    {
        std::vector<KV_SSI_PAIR_NODE*> v;
        for (KV_SSI_PATCH_NODE* g : kvtest::ring(w.patches))
            for (KV_SSI_PAIR_NODE* p : kvtest::ring(g->pairs)) v.push_back(p);
        return v;
    }
    // The pairs holding a copy of the point with that vertex number.
    std::vector<KV_SSI_CNPT*> copies(int32_t vid)
    {
        std::vector<KV_SSI_CNPT*> v;
        for (KV_SSI_PAIR_NODE* p : pairs())
            for (KV_SSI_CNPT* c : kvtest::ring(p->cnpts))
                if (c->V_id == vid) v.push_back(c);
        return v;
    }
    ~StageRun()
    {
        kv_free_xss_refpt_list(&res.refpt0);
        KV_SURFACE* a = w.srfA;
        KV_SURFACE* b = w.srfB;
        kv_free_ssi_work(&w);
        kv_delete((KV_OB**)&a);
        kv_delete((KV_OB**)&b);
    }
    StageRun(const StageRun&) = delete;
    StageRun& operator=(const StageRun&) = delete;
};

double dist(const P3& a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// The node of the span of srf holding (u, v) from the start side.
KV_SNODE* span_at(KV_SURFACE* s, double u, double v)
{
    kv_srf_find_span(u, v, s);
    return s->node;
}

bool same_dir3(const double* a, const P3& b, double tol)
{
    return std::fabs(a[0] - b[0]) < tol && std::fabs(a[1] - b[1]) < tol &&
           std::fabs(a[2] - b[2]) < tol;
}

P3 unit(P3 a)
{
    const double l = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    return P3{a[0] / l, a[1] / l, a[2] / l};
}

}  // namespace

// A cap touching a plane at its top: one reference point there (ptype by
// the normals' orientation), no branch points, the point filed in the one
// pair of the spans holding it; with the plane's normal turned, ptype -1.
TEST(SsiCnor, CapTouchingAPlaneIsOneReferencePoint)
{
    const SrfData d = cap(1);
    const P3 top = at(d, 0.5, 0.5);
    for (bool flip : {false, true}) {
        SCOPED_TRACE(flip ? "plane normal -z" : "plane normal +z");
        StageRun r(make_srf(d), plane_z(top[2], flip));
        r.stage();
        ASSERT_EQ(r.status, 0);
        const auto refs = kvtest::ring(r.res.refpt0);
        ASSERT_EQ(refs.size(), 1u);
        const KV_XSS_REFPT* p = refs[0];
        EXPECT_LT(dist(top, p->Va), 1e-9);
        EXPECT_LT(dist(top, p->Vb), 1e-9);
        EXPECT_NEAR(p->pVa[0], 0.5, 1e-7);
        EXPECT_NEAR(p->pVa[1], 0.5, 1e-7);
        // The cap's normal at its top is +z (Su = x, Sv = y there).
        EXPECT_EQ(p->ptype, flip ? -1 : 1);
        EXPECT_LT(std::fabs(p->dist), 1e-9);
        EXPECT_EQ(r.w.pts, nullptr);
        const auto c = r.copies(p->V_id);
        ASSERT_EQ(c.size(), 1u);
        EXPECT_EQ(c[0]->pVa[0], p->pVa[0]);
        EXPECT_EQ(c[0]->boxA->min[0], p->pVa[0]);
        EXPECT_EQ(c[0]->boxB->max[1], p->pVb[1]);
    }
}

// A saddle touching a plane: a reference point and four branch points
// along the lines the saddle holds in the plane, +2 along the first
// direction both ways, -2 along the second; on each surface the span,
// parameters and unit parameter direction.  Skewed lines 60 and 0.3
// degrees apart: the second pair lies closer than the angle tolerance and
// merges into their middle direction.
TEST(SsiCnor, SaddleTouchingAPlaneBranchesAlongItsLines)
{
    const double deg = M_PI / 180;
    for (double a : {60 * deg, 0.3 * deg}) {
        SCOPED_TRACE(a / deg);
        const SrfData d = saddle(a);
        StageRun r(make_srf(d), plane_z(0));
        r.stage();
        ASSERT_EQ(r.status, 0);
        const auto refs = kvtest::ring(r.res.refpt0);
        ASSERT_EQ(refs.size(), 1u);
        const P3 X = {0.5 + 0.5 * std::cos(a), 0.5 * std::sin(a), 0};
        EXPECT_LT(dist(X, refs[0]->Va), 1e-9);
        const auto br = kvtest::ring(r.w.pts);
        ASSERT_EQ(br.size(), 4u);
        const P3 e1 = {1, 0, 0}, e2 = {std::cos(a), std::sin(a), 0};
        const bool merged = a < 0.5 * deg;
        const P3 m = unit({e1[0] + e2[0], e1[1] + e2[1], 0});
        for (int k = 0; k < 4; ++k) {
            const KV_SSI_TPT* t = br[k];
            EXPECT_EQ(t->type, k < 2 ? 2 : -2);
            EXPECT_EQ(t->tan, 1);
            EXPECT_EQ(t->owner, nullptr);
            EXPECT_EQ(t->V_id, refs[0]->V_id);
            EXPECT_LT(dist(X, t->P), 1e-9);
            EXPECT_NEAR(kv_v_len(t->T, 3), 1, 1e-12);
            // Each pair runs both ways.
            if (k % 2) {
                for (int c = 0; c < 3; ++c) EXPECT_NEAR(t->T[c], -br[k - 1]->T[c], 1e-12);
            }
            bool on_line = false;
            for (const P3& e : merged ? std::vector<P3>{m} : std::vector<P3>{e1, e2})
                for (double s : {1.0, -1.0})
                    on_line = on_line || same_dir3(t->T, P3{s * e[0], s * e[1], s * e[2]}, 1e-7);
            EXPECT_TRUE(on_line) << k << ": " << t->T[0] << " " << t->T[1] << " " << t->T[2];
            // On the saddle: (du, dv) unit along its parameter line; on the
            // plane: T's own x and y.
            EXPECT_NEAR(t->sideA.uv[0], 0.5, 1e-7);
            EXPECT_NEAR(t->sideA.uv[1], 0.5, 1e-7);
            EXPECT_NEAR(std::hypot(t->sideA.duv[0], t->sideA.duv[1]), 1, 1e-12);
            if (!merged) {
                EXPECT_NEAR(std::fabs(t->sideA.duv[0] * t->sideA.duv[1]), 0, 1e-7);
            }
            EXPECT_NEAR(t->sideB.uv[0], X[0] + 1, 1e-7);
            EXPECT_NEAR(t->sideB.uv[1], X[1] + 1, 1e-7);
            EXPECT_NEAR(t->sideB.duv[0], t->T[0], 1e-9);
            EXPECT_NEAR(t->sideB.duv[1], t->T[1], 1e-9);
            EXPECT_EQ(t->sideA.patch, span_at(r.w.srfA, 0.5, 0.5));
            EXPECT_EQ(t->sideB.patch, r.w.srfB->node0);
        }
        if (!merged) {
            // The two pairs lie on different lines.
            EXPECT_LT(std::fabs(kv_v_dot(br[0]->T, br[2]->T, 3)), std::cos(a) + 1e-9);
        }
    }
}

// With the plane's normal turned the two directions exchange.
TEST(SsiCnor, OppositeNormalsExchangeTheDirections)
{
    const SrfData d = saddle(M_PI / 3);
    double T[2][3];
    for (int flip = 0; flip < 2; ++flip) {
        StageRun r(make_srf(d), plane_z(0, flip));
        r.stage();
        ASSERT_EQ(r.status, 0);
        const auto br = kvtest::ring(r.w.pts);
        ASSERT_EQ(br.size(), 4u);
        kv_v_copy(br[0]->T, T[flip], 3);
        if (flip) {
            // The first direction of one run is the second of the other.
            EXPECT_GT(std::fabs(kv_v_dot(T[0], br[2]->T, 3)), 1 - 1e-9);
            EXPECT_LT(std::fabs(kv_v_dot(T[0], T[1], 3)), 0.51);
        }
    }
}

// A cylinder lying on a plane touches it along a ruling: every touching
// point found gives four branch points along that one direction, two each
// way.
TEST(SsiCnor, CylinderOnAPlaneGivesOneDirection)
{
    int st = 0;
    const double P[3] = {0, 0, 1}, Q[3] = {2, 0, 1};
    StageRun r(kv_srf_cylinder(P, Q, 1, &st), plane_z(0));
    ASSERT_EQ(st, 0);
    r.stage();
    ASSERT_EQ(r.status, 0);
    const auto refs = kvtest::ring(r.res.refpt0);
    const auto br = kvtest::ring(r.w.pts);
    ASSERT_GE(refs.size(), 1u);
    ASSERT_EQ(br.size(), 4 * refs.size());
    for (const KV_XSS_REFPT* p : refs) {
        EXPECT_NEAR(p->Va[1], 0, 1e-7);
        EXPECT_NEAR(p->Va[2], 0, 1e-7);
    }
    for (size_t k = 0; k < br.size(); ++k) {
        EXPECT_NEAR(std::fabs(br[k]->T[0]), 1, 1e-9) << k;
        EXPECT_EQ(br[k]->type, k % 4 < 2 ? 2 : -2);
        // +d, -d, +d, -d.
        EXPECT_NEAR(br[k]->T[0], (k % 2 ? -1 : 1) * br[k - k % 4]->T[0], 1e-12);
    }
}

// The plane lifted off the saddle point by a part of the distance
// tolerance: below a tenth a contact with branches, from a tenth to one
// only the filing, beyond it a separated point (also only filed).  The
// reference point keeps the signed gap along A's normal (+z here).
TEST(SsiCnor, GapDecidesWhatATouchingPointMakes)
{
    struct Case {
        double lift;  // in distance tolerances
        int refs, branches;
    };
    const SrfData d = saddle(M_PI / 2);
    for (const Case& c :
         {Case{0.05, 1, 4}, Case{-0.05, 1, 4}, Case{0.5, 0, 0}, Case{-0.99, 0, 0}, Case{2, 0, 0}}) {
        SCOPED_TRACE(c.lift);
        const double h = c.lift * kv_tol_dist;
        StageRun r(make_srf(d), plane_z(h));
        r.stage();
        ASSERT_EQ(r.status, 0);
        const auto refs = kvtest::ring(r.res.refpt0);
        ASSERT_EQ(int(refs.size()), c.refs);
        EXPECT_EQ(int(kvtest::ring(r.w.pts).size()), c.branches);
        if (c.refs) {
            EXPECT_NEAR(refs[0]->dist, h, 1e-12);
        }
        // The saddle point's common normal is filed whatever it made.
        int filed = 0;
        for (KV_SSI_PAIR_NODE* p : r.pairs())
            for (KV_SSI_CNPT* q : kvtest::ring(p->cnpts))
                if (dist(P3{0.5, 0.5, 0}, q->Va) < 1e-9) {
                    ++filed;
                    EXPECT_NEAR(q->dist, h, 1e-12);
                }
        EXPECT_EQ(filed, 1);
    }
}

// Processing skips a point the pair already holds at the same parameters
// on A only, on B only, or at the same two points; a point differing in
// all three is processed (filed once more).
TEST(SsiCnor, KnownPointsAreSkipped)
{
    const SrfData d = saddle(M_PI / 2);
    StageRun r(make_srf(d), plane_z(0));
    r.stage();
    ASSERT_EQ(r.status, 0);
    const auto refs = kvtest::ring(r.res.refpt0);
    ASSERT_EQ(refs.size(), 1u);
    const auto held = r.copies(refs[0]->V_id);
    ASSERT_EQ(held.size(), 1u);
    KV_SSI_PAIR_NODE* pair = r.pairs()[0];
    const KV_SSI_CNPT* h = held[0];
    struct Case {
        const char* name;
        double dA, dB;  // parameter shifts on A and B
        double dP;      // shift of both points
        int filed;      // a new point lies apart from B: separated, only filed
    };
    int fresh = 0;
    for (const Case& c :
         {Case{"same uv on A", 0, 0.1, 0.1, 0}, Case{"same uv on B", 0.1, 0, 0.1, 0},
          Case{"same points", 0.1, 0.1, 1e-4 * kv_tol_dist, 0}, Case{"new", 0.1, 0.1, 0.1, 1}}) {
        SCOPED_TRACE(c.name);
        const double Va[3] = {h->Va[0] + c.dP, h->Va[1], h->Va[2] + 2 * kv_tol_dist * c.filed};
        const double Vb[3] = {h->Vb[0] + c.dP, h->Vb[1], h->Vb[2]};
        const double pVa[2] = {h->pVa[0] + c.dA, h->pVa[1]}, pVb[2] = {h->pVb[0] + c.dB, h->pVb[1]};
        KV_SSI_CNPT* ring =
            kv_bld_ssi_cnpt(nullptr, 0, 99, Va, Vb, h->nA, h->nB, pVa, pVb, pVa, pVb);
        ASSERT_NE(ring, nullptr);
        // A new separated point after it is processed whatever came first.
        const double f = 0.1 * ++fresh;
        const double Fa[3] = {f, 0.2, 0.3}, Fb[3] = {f, 0.2, 0.4}, fa[2] = {f, 0.3},
                     fb[2] = {1 + f, 1.2};
        ASSERT_NE(kv_bld_ssi_cnpt(ring, 0, 98, Fa, Fb, h->nA, h->nB, fa, fb, fa, fb), nullptr);
        const size_t before = kvtest::ring(pair->cnpts).size();
        int st = 0;
        kv_ssi_cnpt_process(ring, pair, &r.w, &r.res, kv_tol_dist, &st);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(kvtest::ring(pair->cnpts).size(), before + c.filed + 1);
        EXPECT_EQ(kvtest::ring(r.res.refpt0).size(), 1u);
        kv_free_ssi_cnpt_ring(&ring);
    }
}

// Filing in the pairs of the spans holding a point, on a cap of 2 x 2 spans
// (its top at the knot corner (1, 1)) against a plane.  The run touches at
// the corner: one reference point, a copy in each of the four pairs at the
// corner's knots.  Hand-made points filed through the locate step: a point
// whose parameters miss the corner or a knot line by far less than the
// point's ten distance tolerances is snapped onto it (every leaf tested,
// though the seeds cleared every mark).
TEST(SsiCnptSpread, CornersAndSidesOfLeaves)
{
    const SrfData d = cap(2);
    const P3 top = at(d, 1, 1);
    StageRun r(make_srf(d), plane_z(top[2]));
    r.stage();
    ASSERT_EQ(r.status, 0);
    const auto refs = kvtest::ring(r.res.refpt0);
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_LT(dist(top, refs[0]->Va), 1e-9);
    const auto c = r.copies(refs[0]->V_id);
    ASSERT_EQ(c.size(), 4u);
    std::set<KV_SNODE*> spans;
    for (KV_SSI_PAIR_NODE* p : r.pairs())
        for (KV_SSI_CNPT* q : kvtest::ring(p->cnpts))
            if (q->V_id == refs[0]->V_id) {
                spans.insert(p->owner->patch);
                EXPECT_EQ(q->pVa[0], 1.0);
                EXPECT_EQ(q->pVa[1], 1.0);
                EXPECT_EQ(q->boxA->min[0], 1.0);
            }
    EXPECT_EQ(spans.size(), 4u);

    struct Case {
        const char* name;
        double u, v;
        int pos;
        size_t pairs;
        double su, sv;  // located parameters
    };
    const double e = 1e-8;
    for (const Case& k : {Case{"corner", 1 + e, 1 - e, KV_CNPT_CORNER, 4, 1, 1},
                          Case{"surface corner", 2 - e, e, KV_CNPT_CORNER, 1, 2, 0},
                          Case{"knot line", 1 - e, 0.25, KV_CNPT_SIDE, 2, 1, 0.25},
                          Case{"inside", 0.6, 1.4, KV_CNPT_INSIDE, 1, 0.6, 1.4}}) {
        SCOPED_TRACE(k.name);
        const P3 Va = at(d, k.u, k.v);
        const double uvA[2] = {k.u, k.v}, uvB[2] = {Va[0] + 1, Va[1] + 1};
        const double Vb[3] = {Va[0], Va[1], top[2]};
        const double n[3] = {0, 0, 1};
        KV_SSI_CNPT* pt = kv_bld_ssi_cnpt(nullptr, 0, 50, Va.data(), Vb, n, n, uvA, uvB, uvA, uvB);
        ASSERT_NE(pt, nullptr);
        KV_SNODE *sa = nullptr, *sb = nullptr;
        int pa = -1, pb = -1, st = 0;
        ASSERT_EQ(kv_ssi_cnpt_locate(&r.w, pt, &sa, &sb, &pa, &pb, &st), 0);
        EXPECT_EQ(pa, k.pos);
        EXPECT_EQ(pb, KV_CNPT_INSIDE);
        EXPECT_NEAR(pt->sA[0], k.su, k.pos == KV_CNPT_INSIDE ? 0 : 1e-9);
        EXPECT_NEAR(pt->sA[1], k.sv, k.pos == KV_CNPT_INSIDE ? 0 : 1e-9);
        EXPECT_EQ(sa, span_at(r.w.srfA, k.u, k.v));
        ASSERT_EQ(kv_ssi_cnpt_spread(&r.w, pt, &st), 0);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(r.copies(50).size(), k.pairs);
        for (KV_SSI_PAIR_NODE* p : r.pairs())
            for (KV_SSI_CNPT* q : kvtest::ring(p->cnpts))
                if (q->V_id == 50) {
                    const KV_SNODE* s = p->owner->patch;
                    EXPECT_TRUE(q->pVa[0] >= *s->u && q->pVa[0] <= *s->unext->u);
                    EXPECT_TRUE(q->pVa[1] >= *s->v && q->pVa[1] <= *s->vnext->v);
                    q->V_id = -50;  // counted once
                }
        kv_free_ssi_cnpt_ring(&pt);
    }
}

// A touching point at a pole corner of a sphere is filed along the pole
// side: a copy in the pair of every span around the pole, at the middle of
// the span's pole side.
TEST(SsiCnptSpread, PoleCornerAlongThePoleSide)
{
    const double C[3] = {0, 0, 0};
    const SrfData d = sphere_data(1, C);  // u around over [0, 4], v pole to pole
    StageRun r(make_srf(d), plane_z(-1));
    ASSERT_NE(r.w.srfA->polev & 1, 0);
    // The south pole (v = 0) seen from u = 1.3.
    const double uvA[2] = {1.3, 0}, uvB[2] = {1, 1};
    const double Va[3] = {0, 0, -1}, n[3] = {0, 0, -1}, nB[3] = {0, 0, 1};
    KV_SSI_CNPT* pt = kv_bld_ssi_cnpt(nullptr, 0, 70, Va, Va, n, nB, uvA, uvB, uvA, uvB);
    ASSERT_NE(pt, nullptr);
    int st = 0;
    ASSERT_EQ(kv_ssi_cnpt_spread(&r.w, pt, &st), 0);
    EXPECT_EQ(st, 0);
    std::set<double> mids;
    int copies = 0;
    for (KV_SSI_PAIR_NODE* p : r.pairs())
        for (KV_SSI_CNPT* q : kvtest::ring(p->cnpts)) {
            if (q->V_id != 70) continue;
            ++copies;
            const KV_SNODE* s = p->owner->patch;
            EXPECT_EQ(*s->v, 0.0);
            EXPECT_NEAR(q->sA[0], 0.5 * (*s->u + *s->unext->u), 1e-15);
            EXPECT_EQ(q->sA[1], 0.0);
            EXPECT_EQ(q->sB[0], 1.0);
            mids.insert(q->sA[0]);
        }
    // Four spans around the pole: u in [0, 1], [1, 2], [2, 3], [3, 4].
    EXPECT_EQ(copies, 4);
    EXPECT_EQ(mids, (std::set<double>{0.5, 1.5, 2.5, 3.5}));
    kv_free_ssi_cnpt_ring(&pt);
}

// The direction maps: a tangent vector back to (du, dv) on skewed
// partials; parallel partials give zeros, and a unit request on them sets
// the status.
TEST(SsiCnor, TangentToParameterDirection)
{
    const double Su[3] = {1, 0.2, 0.1}, Sv[3] = {0.3, 2, -0.4};
    double vec[3], duv[2];
    kv_v_comb2(2, Su, -3, Sv, vec, 3);
    kv_v_tangent_uv(vec, Su, Sv, duv);
    EXPECT_NEAR(duv[0], 2, 1e-12);
    EXPECT_NEAR(duv[1], -3, 1e-12);
    KV_SPT_GRID2 g;
    KV_SPOINT* grid = kv_init_spt_d2(&g);
    kv_v_copy(Su, grid->right->P, 3);
    kv_v_copy(Sv, grid->down->P, 3);
    int st = 0;
    kv_v_uv_dir(grid, vec, duv, 1, &st);
    EXPECT_EQ(st, 0);
    EXPECT_NEAR(duv[0], 2 / std::sqrt(13.0), 1e-12);
    EXPECT_NEAR(duv[1], -3 / std::sqrt(13.0), 1e-12);
    kv_v_copy(Su, grid->down->P, 3);
    kv_v_tangent_uv(vec, Su, Su, duv);
    EXPECT_EQ(duv[0], 0.0);
    EXPECT_EQ(duv[1], 0.0);
    kv_v_uv_dir(grid, vec, duv, 0, &st);
    EXPECT_EQ(st, 0);
    kv_v_uv_dir(grid, vec, duv, 1, &st);
    EXPECT_EQ(st, 1);
}

// Through the stage: a sphere half a unit over a plane (the pairs made
// within that) has its separated common normal at the pole facing the
// plane; found by the Newton search (a sphere net whose south pole is side
// v = 0 of spans of u length 1) or from the closed form (an exact sphere,
// its pole at the end of u), it is filed at the middle of the pole side of
// every span around the pole, the sphere as A or as B.
TEST(SsiCnptSpread, SeparatedPointAtAPoleThroughTheStage)
{
    const double C[3] = {0, 0, 0};
    int st = 0;
    const double P0[3] = {1.5, -2, -2}, P1[3] = {1.5, 2, -2}, P2[3] = {1.5, -2, 2};
    for (bool exact : {false, true})
        for (bool swap : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << (exact ? "exact sphere" : "sphere net") << (swap ? " as B" : " as A"));
            KV_SURFACE* sphere = exact ? kv_srf_sphere(C, 1, &st) : make_srf(sphere_data(1, C));
            KV_SURFACE* plane = exact ? kv_srf_plane_3pt(P0, P1, P2) : plane_z(-1.5);
            StageRun r(swap ? plane : sphere, swap ? sphere : plane, 0.6);
            ASSERT_EQ(st, 0);
            r.stage();
            ASSERT_EQ(r.status, 0);
            EXPECT_EQ(r.res.refpt0, nullptr);
            EXPECT_EQ(r.w.pts, nullptr);
            const P3 pole = exact ? P3{1, 0, 0} : P3{0, 0, -1};
            std::set<double> along;
            for (KV_SSI_PAIR_NODE* p : r.pairs())
                for (KV_SSI_CNPT* q : kvtest::ring(p->cnpts)) {
                    EXPECT_LT(dist(pole, swap ? q->Vb : q->Va), 1e-9);
                    EXPECT_NEAR(std::fabs(q->dist), 0.5, 1e-9);
                    const KV_SNODE* s = swap ? p->patch : p->owner->patch;
                    const double* on = swap ? q->sB : q->sA;
                    const int k = exact ? 1 : 0;  // the parameter along the pole side
                    const double lo = k ? *s->v : *s->u, hi = k ? *s->vnext->v : *s->unext->u;
                    EXPECT_NEAR(on[k], 0.5 * (lo + hi), 1e-15);
                    EXPECT_EQ(on[1 - k], exact ? *s->unext->u : 0.0);
                    along.insert(on[k]);
                }
            EXPECT_EQ(along.size(), 4u);
            if (!exact) {
                EXPECT_EQ(along, (std::set<double>{0.5, 1.5, 2.5, 3.5}));
            }
        }
}

// The gap against the distance tolerance, on hand-made points at the top
// of a cap over a plane: touching strictly below it (an isolated contact),
// separated from it on.
TEST(SsiCnor, TouchingIsStrictlyBelowTheTolerance)
{
    const SrfData d = cap(1);
    const P3 top = at(d, 0.5, 0.5);
    StageRun r(make_srf(d), plane_z(top[2]));
    for (double gap : {0.0, 0.99, 1.0, 1.5}) {
        SCOPED_TRACE(gap);
        const double Va[3] = {0, 0, 0}, Vb[3] = {0, 0, gap * kv_tol_dist}, n[3] = {0, 0, 1};
        const double uvA[2] = {0.5, 0.5}, uvB[2] = {1.5, 1.5};
        KV_SSI_CNPT* pt = kv_bld_ssi_cnpt(nullptr, 0, 1, Va, Vb, n, n, uvA, uvB, uvA, uvB);
        ASSERT_NE(pt, nullptr);
        KV_SSI_TPT* br = nullptr;
        KV_XSS_PSEG* pseg = nullptr;
        int st = 0;
        EXPECT_EQ(kv_ssi_cnpt_branches(&r.w, pt, &br, &pseg, &st), gap < 1 ? 1 : 0);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(br, nullptr);
        kv_free_ssi_cnpt_ring(&pt);
    }
}

// Where the two surfaces agree to second order (coincident planes) the
// classification is undecided: 0 without a status.
TEST(SsiCnor, SecondOrderAgreementIsUndecided)
{
    KV_SSI_WORK w{};
    w.srfA = plane_z(0);
    w.srfB = plane_z(0, true);
    const double V[3] = {0.5, 0.5, 0}, nA[3] = {0, 0, 1}, nB[3] = {0, 0, -1};
    const double uvA[2] = {1.5, 1.5}, uvB[2] = {1.5, 1.5};
    KV_SSI_CNPT* pt = kv_bld_ssi_cnpt(nullptr, 0, 1, V, V, nA, nB, uvA, uvB, uvA, uvB);
    ASSERT_NE(pt, nullptr);
    KV_SSI_TPT* br = nullptr;
    int st = 0;
    EXPECT_EQ(kv_ssi_cnpt_branches(&w, pt, &br, nullptr, &st), 0);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(br, nullptr);
    kv_free_ssi_cnpt_ring(&pt);
    kv_delete((KV_OB**)&w.srfA);
    kv_delete((KV_OB**)&w.srfB);
}

// A sphere resting on the top of a cap of 2 x 2 spans (the sphere as A or
// as B), and two spheres resting on each other: a point at the sphere's
// pole and the cap's knot corner, or at both poles, has one copy for every
// span along a pole side with every span of the other surface holding the
// point (four knot cells, or every span along its pole side), at the
// middles of the pole sides and at the knots of the corner.
TEST(SsiCnptSpread, PoleWithCornerAndPoleWithPole)
{
    const SrfData cd = cap(2);
    const P3 top = at(cd, 1, 1);
    const double C1[3] = {1, 1, top[2] + 1}, C2[3] = {1, 1, top[2] - 1};
    const double V[3] = {1, 1, top[2]}, down[3] = {0, 0, -1}, up[3] = {0, 0, 1};
    // The south pole seen from u = 1.3, the north pole from u = 2.6, the
    // cap's corner.
    const double south[2] = {1.3, 0}, north[2] = {2.6, 2}, corner[2] = {1, 1};
    // A copy's parameters on a sphere's span along its pole side at v, or
    // on a cap's span at the corner.
    auto on_pole = [](const double* s, const KV_SNODE* n, double v) {
        EXPECT_EQ(v == 0 ? *n->v : *n->vnext->v, v);
        EXPECT_NEAR(s[0], 0.5 * (*n->u + *n->unext->u), 1e-15);
        EXPECT_EQ(s[1], v);
    };
    auto at_corner = [](const double* s, const KV_SNODE* n) {
        EXPECT_EQ(s[0], 1.0);
        EXPECT_EQ(s[1], 1.0);
        EXPECT_TRUE(*n->u == 1.0 || *n->unext->u == 1.0);
        EXPECT_TRUE(*n->v == 1.0 || *n->vnext->v == 1.0);
    };
    enum Kind { POLE_ON_CORNER, CORNER_UNDER_POLE, POLE_ON_POLE };
    for (Kind k : {POLE_ON_CORNER, CORNER_UNDER_POLE, POLE_ON_POLE}) {
        SCOPED_TRACE(k);
        KV_SURFACE* sphere = make_srf(sphere_data(1, C1));
        KV_SURFACE* other = k == POLE_ON_POLE ? make_srf(sphere_data(1, C2)) : make_srf(cd);
        const bool swap = k == CORNER_UNDER_POLE;
        StageRun r(swap ? other : sphere, swap ? sphere : other);
        const double* uvA = swap ? corner : south;
        const double* uvB = k == POLE_ON_POLE ? north : swap ? south : corner;
        KV_SSI_CNPT* pt = kv_bld_ssi_cnpt(nullptr, 0, 80, V, V, swap ? up : down, swap ? down : up,
                                          uvA, uvB, uvA, uvB);
        ASSERT_NE(pt, nullptr);
        int st = 0;
        ASSERT_EQ(kv_ssi_cnpt_spread(&r.w, pt, &st), 0);
        EXPECT_EQ(st, 0);
        std::set<std::pair<KV_SNODE*, KV_SNODE*>> pairs;
        for (KV_SSI_PAIR_NODE* p : r.pairs())
            for (KV_SSI_CNPT* q : kvtest::ring(p->cnpts)) {
                if (q->V_id != 80) continue;
                pairs.insert({p->owner->patch, p->patch});
                if (swap) {
                    at_corner(q->sA, p->owner->patch);
                    on_pole(q->sB, p->patch, 0);
                } else {
                    on_pole(q->sA, p->owner->patch, 0);
                    if (k == POLE_ON_POLE)
                        on_pole(q->sB, p->patch, 2);
                    else
                        at_corner(q->sB, p->patch);
                }
            }
        EXPECT_EQ(pairs.size(), 16u);
        kv_free_ssi_cnpt_ring(&pt);
    }
}

}  // namespace ssi_cnpt_test
