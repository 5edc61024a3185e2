// Loose trace points on the seam of a closed surface.  The fixture is the
// unit cylinder about z (0 <= z <= 2) cut by the plane z = c + k (X . F), F
// square to the seam's direction E: the common curve is
//     X(th) = cos th E + sin th F + (c + k sin th) z.
// With c = 1, k = sqrt(2) it is an ellipse that crosses the seam (th = 0)
// at z = 1 at a slant, reaches the top rim at th = 45 degrees and the
// bottom rim at th = -45 degrees, and is an iso-line of neither surface:
// the cosines of the chord decide.  With c = 2 the ellipse leaves the
// cylinder where the seam meets the top rim.  With c = 1, k = 0 it is the
// circle z = 1, an iso-line of the cylinder lying on the plane.  Points are
// made on the curve from the closed form; a linked pair must be a step of
// that curve: its straight step in the cylinder's (u, v) stays on the arc
// between the two points' angles.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kv/construct/surface/kv_srf_join.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/locate/kv_srf_closest.h"
#include "kv/intersect/ssi/kv_sbx.h"
#include "kv/intersect/ssi/kv_ssi_link.h"
#include "kv/intersect/ssi/kv_ssi_pseg.h"
#include "kv/intersect/ssi/kv_ssi_recs.h"
#include "kv/object/base/kv_init.h"
#include "ssi_link_fixtures.h"

namespace ssi_link_seam_test {

namespace {

using namespace poletest;
using namespace ssilink;

const double kDeg = M_PI / 180;
const P3 kZ{0, 0, 1};

// Where a point of the table lies on the cylinder: on the seam seen at the
// domain's start (lo) or end (hi), on a rim (th = +-45), or inside.
enum Place { LO, HI, RIM, INSIDE };

struct Oblique {
    Seam f;  // its cylinder; its own plane is not used
    Srf Pl{nullptr};
    KV_SURFACE* A = nullptr;
    KV_SURFACE* B = nullptr;
    const double k, c;
    P3 F{}, V{}, O{};
    // moved: the cylinder's domains start at -10 (else at its own start).
    Oblique(bool around_u, bool cyl_is_b, bool moved, double k_, double c_)
        : f(around_u), k(k_), c(c_)
    {
        if (moved) {
            kv_srf_shift_u(-10, f.C.s);
            kv_srf_shift_v(-10, f.C.s);
            const double lo[2] = {*f.C.s->node0->u, *f.C.s->node0->v};
            const double hi[2] = {*f.C.s->noden->u, *f.C.s->noden->v};
            const int a = around_u ? 0 : 1;
            f.u0 = lo[a], f.u1 = hi[a], f.v0 = lo[1 - a], f.v1 = hi[1 - a];
        }
        F = cross(kZ, f.E);
        V = unit(comb(1.0, F, k, kZ));
        // The plane's (u, v) = (X - O) . E, (X - O) . V on [0, 4]^2.
        O = comb(1.0, comb(-2.0, f.E, -2.0, V), c, kZ);
        Pl.s = plane3(O, comb(1.0, O, 4.0, f.E), comb(1.0, O, 4.0, V));
        A = cyl_is_b ? Pl.s : f.C.s;
        B = cyl_is_b ? f.C.s : Pl.s;
    }
    bool cyl_is_b() const { return A != f.C.s; }
    P3 X(double th) const
    {
        return comb(1.0, comb(std::cos(th), f.E, std::sin(th), F), c + k * std::sin(th), kZ);
    }
    P3 dX(double th) const
    {
        return comb(1.0, comb(-std::sin(th), f.E, std::cos(th), F), k * std::cos(th), kZ);
    }
    // The angle about z of a point, from the seam towards F.
    double angle(const double* X) const { return std::atan2(dot(of(X), F), dot(of(X), f.E)); }
    KV_SSI_TPT_SIDE& cside(KV_SSI_TPT* t) const { return cyl_is_b() ? t->sideB : t->sideA; }
    // The trace point at angle th (degrees) of the arc, running towards
    // growing th when dir is 1, falling when -1.
    KV_SSI_TPT* pt(double th_deg, Place at, int dir, int type, int key) const
    {
        const double th = th_deg * kDeg;
        const P3 Xt = X(th);
        double cu[2];
        if (at == LO || at == HI) {
            f.cuv(at == LO ? f.u0 : f.u1, Xt[2], cu);
        } else {
            int err = 0;
            EXPECT_TRUE(kv_srf_closest_pt(f.C.s, Xt.data(), cu, &err));
            EXPECT_EQ(err, 0);
            if (at == RIM) cu[f.around_u ? 1 : 0] = Xt[2] > 1 ? f.v1 : f.v0;
        }
        const P3 d = comb(1.0, Xt, -1.0, O);
        const double p[2] = {dot(d, f.E), dot(d, V)};
        KV_SSI_TPT* t = cyl_is_b() ? make_pt(A, B, p[0], p[1], cu[0], cu[1], type, key)
                                   : make_pt(A, B, cu[0], cu[1], p[0], p[1], type, key);
        // The fixture's own check: on the arc, the tangent along it.
        EXPECT_LT(kv_v_dist(t->P, Xt.data(), 3), 1e-9);
        const P3 T = unit(comb(double(dir), dX(th), 0.0, kZ));
        if (dot(of(t->T), T) < 0) {
            kv_v_neg(t->T, t->T, 3);
            kv_v_neg(t->sideA.duv, t->sideA.duv, 2);
            kv_v_neg(t->sideB.duv, t->sideB.duv, 2);
        }
        EXPECT_GT(dot(of(t->T), T), 1 - 1e-9);
        return t;
    }
    // The cylinder's straight step from P to Q in (u, v), sampled: every
    // sample must lie on the cylinder within the arc from P's angle to
    // Q's (the short way) and near the ellipse at its angle.
    void expect_step_on_arc(KV_SSI_TPT* P, KV_SSI_TPT* Q, double thP_deg, double thQ_deg) const
    {
        const double lo = std::fmin(thP_deg, thQ_deg) * kDeg,
                     hi = std::fmax(thP_deg, thQ_deg) * kDeg;
        const KV_SSI_TPT_SIDE& p = cside(P);
        const KV_SSI_TPT_SIDE& q = cside(Q);
        for (int i = 0; i <= 8; ++i) {
            const double s = i / 8.0;
            double S[3];
            ASSERT_GE(kv_eval_srf_pt(p.uv[0] + s * (q.uv[0] - p.uv[0]),
                                     p.uv[1] + s * (q.uv[1] - p.uv[1]), f.C.s, S),
                      0);
            const double a = angle(S);
            EXPECT_GE(a, lo - 1e-6) << "sample " << i;
            EXPECT_LE(a, hi + 1e-6) << "sample " << i;
            EXPECT_NEAR(S[2], X(a)[2], 0.1) << "sample " << i;
        }
    }
};

// The table: P a start, Q an end, each at an angle (degrees) and a place.
struct Row {
    const char* name;
    double thP;
    Place atP;
    int typeP;
    double thQ;
    Place atQ;
    int typeQ;
    bool linked;
};

// A point on the seam, given at either end of the closed direction, with a
// partner inside: the seam value must be the one the step runs into or
// comes from.  Rows for the ellipse and the circle alike.
const Row kSeamEnds[] = {
    {"start on the seam (lo), rising", 0, LO, -1, 30, INSIDE, 1, true},
    {"start on the seam (hi), rising", 0, HI, -1, 30, INSIDE, 1, true},
    {"start on the seam (lo), falling", 0, LO, -2, -30, INSIDE, 1, true},
    {"start on the seam (hi), falling", 0, HI, -2, -30, INSIDE, 1, true},
    {"end on the seam (lo), from above", 30, INSIDE, -1, 0, LO, 2, true},
    {"end on the seam (hi), from above", 30, INSIDE, -1, 0, HI, 1, true},
    {"end on the seam (lo), from below", -30, INSIDE, -1, 0, LO, 1, true},
    {"end on the seam (hi), from below", -30, INSIDE, -1, 0, HI, 2, true},
};

// The ellipse's side points (+-2): one on a seam is a crossing, one on a
// rim is not; points of kind 3 are no crossings, on a seam or not.
const Row kSideKinds[] = {
    {"seam side start to rim side end", 0, LO, -2, 45, RIM, 2, true},
    {"seam side start down to the bottom rim", 0, HI, -2, -45, RIM, 2, true},
    {"rim side start to seam side end", -45, RIM, -2, 0, HI, 2, true},
    {"seam side start to an end of kind 3", 0, LO, -2, 30, INSIDE, 3, true},
    {"side start inside the domain to rim side end", 10, INSIDE, -2, 45, RIM, 2, false},
    {"start of kind 3 on the seam, end of kind 3", 0, HI, -3, 30, INSIDE, 3, false},
    {"start of kind 3 on the seam, rim side end", 0, LO, -3, 45, RIM, 2, false},
    {"rim side start, end of kind 3 on the seam", -45, RIM, -2, 0, LO, 3, false},
};

// The ellipse leaving through the corner of the seam and the top rim: a
// side point there lies on an open side too, and is no crossing.
const Row kCorner[] = {
    {"ordinary start, side end at the corner (lo)", -30, INSIDE, -1, 0, LO, 2, true},
    {"ordinary start, side end at the corner (hi)", -30, INSIDE, -1, 0, HI, 2, true},
    {"start of kind 3, side end at the corner (lo)", -30, INSIDE, -3, 0, LO, 2, false},
    {"start of kind 3, side end at the corner (hi)", -30, INSIDE, -3, 0, HI, 2, false},
};

struct Variant {
    bool around_u, cyl_is_b, trees, moved;
    bool general = false;  // both surfaces typed as general nets
    std::string name() const
    {
        return std::string(around_u ? "AroundU" : "AroundV") +
               (cyl_is_b ? "CylinderB" : "CylinderA") + (trees ? "WithTrees" : "") +
               (moved ? "DomainsMoved" : "") + (general ? "General" : "");
    }
};

// The rows on one curve z = c + k sin th (k = 0: the circle).  kind
// non-zero: both points of that kind instead (-kind the start).
template <size_t N>
void run_rows(const Variant& var, const Row (&rows)[N], double k, double c, int kind = 0)
{
    const bool level = k == 0;
    Oblique o(var.around_u, var.cyl_is_b, var.moved, k, c);
    if (var.general) o.A->stype = o.B->stype = 0;
    for (Row r : rows) {
        if (kind) r.typeP = -kind, r.typeQ = kind;
        SCOPED_TRACE(std::string(r.name) + (kind ? ", both of kind 3" : ""));
        Work run(o.A, o.B);
        if (var.trees) {
            int st = 0;
            kv_ssi_seeds(o.A, o.B, nullptr, 1e-3, &run.w.treeA, &run.w.treeB, &st);
            ASSERT_EQ(st, 0);
        }
        const int dir = r.thQ > r.thP ? 1 : -1;
        KV_SSI_TPT* P = o.pt(r.thP, r.atP, dir, r.typeP, 1);
        KV_SSI_TPT* Q = o.pt(r.thQ, r.atQ, dir, r.typeQ, 2);
        if (!level) {
            // Neither surface has the two on one iso-line.
            KV_SSI_TPT p = *P, q = *Q;
            int a = 9, b = 9, err = 0;
            EXPECT_EQ(kv_ssi_iso_link(o.A, o.B, &p, &q, &a, &b, &err), 0);
            EXPECT_EQ(a, 0);
            EXPECT_EQ(b, 0);
            EXPECT_EQ(err, 0);
        }
        const P3 XP = of(P->P), XQ = of(Q->P);
        kv_ring_add_node(P, &run.w.pts);
        kv_ring_add_node(Q, &run.w.pts);
        int st = 0;
        kv_ssi_link_loose_pts(&run.w, &run.res, &st);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(run.points(), 2);
        // No point changes its kind: each runs across the seam or lies off it.
        EXPECT_EQ(P->type, r.typeP);
        EXPECT_EQ(Q->type, r.typeQ);
        if (!r.linked) {
            EXPECT_EQ(run.res.pseg0, nullptr);
            continue;
        }
        const auto segs = segs_of(run.res.pseg0);
        ASSERT_EQ(segs.size(), 1u);
        ASSERT_EQ(ids(segs[0]->first), (std::vector<int>{1, 2}));
        EXPECT_EQ(segs[0]->last, Q);
        ASSERT_NE(P->owner, nullptr);
        EXPECT_EQ(P->owner, Q->owner);
        // In place, and each (u, v) still on its point.
        for (auto [T, X] : {std::pair{P, XP}, {Q, XQ}}) {
            EXPECT_LT(kv_v_dist(T->P, X.data(), 3), 1e-9);
            double S[3];
            const KV_SSI_TPT_SIDE& cs = o.cside(T);
            ASSERT_GE(kv_eval_srf_pt(cs.uv[0], cs.uv[1], o.f.C.s, S), 0);
            EXPECT_LT(kv_v_dist(S, X.data(), 3), 1e-7);
        }
        o.expect_step_on_arc(P, Q, r.thP, r.thQ);
        if (level) {
            // Filed under the cylinder's span at the arc's middle.
            const P3 M = o.X(0.5 * (r.thP + r.thQ) * kDeg);
            double cu[2];
            int err = 0;
            ASSERT_TRUE(kv_srf_closest_pt(o.f.C.s, M.data(), cu, &err));
            kv_srf_find_span(cu[0], cu[1], o.f.C.s);
            EXPECT_EQ(var.cyl_is_b ? P->owner->patch : P->owner->owner->patch, o.f.C.s->node);
        }
    }
}

class SsiLinkSeam : public testing::TestWithParam<Variant> {};

TEST_P(SsiLinkSeam, ChordLinksFollowTheEllipseAcrossTheSeam)
{
    kv_init();
    run_rows(GetParam(), kSeamEnds, std::sqrt(2.0), 1.0);
    run_rows(GetParam(), kSideKinds, std::sqrt(2.0), 1.0);
}

TEST_P(SsiLinkSeam, SidePointsAtTheSeamsRimAreNoCrossings)
{
    kv_init();
    run_rows(GetParam(), kCorner, std::sqrt(2.0), 2.0);
}

TEST_P(SsiLinkSeam, IsoLineLinksFollowTheCircleAcrossTheSeam)
{
    kv_init();
    run_rows(GetParam(), kSeamEnds, 0.0, 1.0);
    // Points of kind 3 link along the line too, but only with the seam
    // value right: no chord links them.
    run_rows(GetParam(), kSeamEnds, 0.0, 1.0, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Cylinder, SsiLinkSeam,
    testing::Values(Variant{true, false, false, false}, Variant{false, false, false, false},
                    Variant{true, true, false, false}, Variant{false, true, false, false},
                    Variant{true, false, true, false}, Variant{false, true, true, false},
                    Variant{true, false, false, true}, Variant{false, true, false, true},
                    Variant{true, true, true, false, true},
                    Variant{false, false, false, true, true}),
    [](const testing::TestParamInfo<Variant>& i) { return i.param.name(); });

}  // namespace

}  // namespace ssi_link_seam_test
