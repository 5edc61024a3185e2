// Twinning overlapping trimmed edges of two plane faces: the twinned parts
// checked against the shared stretch of the line y = 0 by evaluating each
// p-curve on its surface, twin links both ways, the rest of each loop still
// closed over its old perimeter, the shell check; refusals leave the
// shell equal.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_bs_raise.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/curve/kv_reparam.h"
#include "kv/construct/face/kv_te_twin.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/topology/kv_te_util.h"
#include "kv_curve_util.h"
#include "kv_topo_util.h"

namespace te_twin_test {

namespace {

class TeTwin : public ::testing::Test {
protected:
    void SetUp() override { kv_init_globals(); }
};

std::vector<double> srf_at(KV_TEDGE* te, double p)
{
    double uv[2], S[3];
    EXPECT_GE(kv_eval1_0(p, (KV_OB*)te->pedge, uv), 0);
    EXPECT_GE(kv_eval2_0(uv[0], uv[1], (KV_OB*)kv_face_srf(kv_te_face(te)), S), 0);
    return {S[0], S[1], S[2]};
}

double dist(const std::vector<double>& a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

std::vector<double> pdom(KV_TEDGE* te)
{
    double d[2];
    EXPECT_EQ(kv_domain((KV_OB*)te->pedge, d), 0);
    return {d[0], d[1]};
}

// The loop's length in the plane and whether each edge starts where the
// one before it ends.
double loop_length(KV_BOUNDARY* b, bool* chained)
{
    double len = 0;
    *chained = true;
    for (KV_TEDGE* e : kvtest::edges_of(b)) {
        const auto d = pdom(e);
        const auto s = srf_at(e, d[0]), t = srf_at(e, d[1]);
        len += dist(s, t.data());
        const auto pe = srf_at(e->prev, pdom(e->prev)[1]);
        if (dist(pe, s.data()) > 1e-9) *chained = false;
    }
    return len;
}

struct Twin {
    const char* name;
    std::vector<double> a, b;  // polygons; the edge tested is each one's first
    int rev_b;  // B's first edge gets its 3-D line reversed (revedge 1)
    int pairs;
    int edges_a, edges_b;  // loop sizes afterwards
    double x0, x1;         // the twinned stretch of y = 0
};

const Twin kTwins[] = {
    // End to end: no split.
    {"full", {0, 0, 1, 0, 1, 1, 0, 1}, {1, 0, 0, 0, 0, -1, 1, -1}, 0, 1, 4, 4, 0, 1},
    // Each end inside the other: both split once.
    {"partial", {0, 0, 2, 0, 2, 1, 0, 1}, {3, 0, 1, 0, 1, -1, 3, -1}, 0, 1, 5, 5, 1, 2},
    // The middle third of A: A in three.
    {"middle third", {0, 0, 3, 0, 3, 1, 0, 1}, {2, 0, 1, 0, 1, -1, 2, -1}, 0, 1, 6, 4, 1, 2},
    // B's 3-D line runs the same way as A's.
    {"reversed", {0, 0, 2, 0, 2, 1, 0, 1}, {3, 0, 1, 0, 1, -1, 3, -1}, 1, 1, 5, 5, 1, 2},
    {"reversed, middle third", {0, 0, 3, 0, 3, 1, 0, 1}, {2, 0, 1, 0, 1, -1, 2, -1}, 1, 1, 6, 4, 1, 2},
    // A common end only, collinear; apart; a perpendicular edge ending on A;
    // one at 60 degrees (cosine 0.5).
    {"touching", {0, 0, 2, 0, 2, 1, 0, 1}, {3, 0, 2, 0, 2, -1, 3, -1}, 0, 0, 4, 4, 0, 0},
    {"apart", {0, 0, 2, 0, 2, 1, 0, 1}, {4, 0, 3, 0, 3, -1, 4, -1}, 0, 0, 4, 4, 0, 0},
    {"perpendicular", {0, 0, 2, 0, 2, 1, 0, 1}, {1, -1, 1, 0, 0.5, -1}, 0, 0, 4, 3, 0, 0},
    {"steep", {0, 0, 2, 0, 2, 1, 0, 1}, {0.5, -0.8660254037844386, 1, 0, 0, -1}, 0, 0, 4, 3, 0, 0},
};

TEST_F(TeTwin, PlaneFacePairs)
{
    for (const Twin& c : kTwins) {
        SCOPED_TRACE(c.name);
        KV_SHELL* sh = kvtest::plane_pair_shell(c.a, c.b);
        ASSERT_NE(sh, nullptr);
        KV_BOUNDARY* ba = sh->face0->ob;
        KV_BOUNDARY* bb = sh->face0->next->ob;
        if (c.rev_b) {
            // X(s) = pedge's point at -s.
            KV_TEDGE* e = bb->te0;
            const double p0[3] = {c.b[2], c.b[3], 0}, p1[3] = {c.b[0], c.b[1], 0};
            KV_OB* line = (KV_OB*)kv_crv_line_t(-1, 0, p0, p1, 3);
            ASSERT_NE(line, nullptr);
            kv_obj_box(line);
            kv_delete(&e->edge);
            e->edge = line;
            e->revedge = 1;
        }
        bool chained = false;
        const double len_a = loop_length(ba, &chained), len_b = loop_length(bb, &chained);
        KV_OB* before = kv_copy(sh);
        int32_t st = -7;
        const int n = kv_te_twin_overlap(ba->te0, bb->te0, 1e-6, &st);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(n, c.pairs);
        EXPECT_EQ(kvtest::edges_of(ba).size(), (size_t)c.edges_a);
        EXPECT_EQ(kvtest::edges_of(bb).size(), (size_t)c.edges_b);
        if (n == 0) {
            EXPECT_EQ(kv_compare(before, sh), 0);
        }
        // Every loop still closed over its old length.
        EXPECT_NEAR(loop_length(ba, &chained), len_a, 1e-9);
        EXPECT_TRUE(chained);
        EXPECT_NEAR(loop_length(bb, &chained), len_b, 1e-9);
        EXPECT_TRUE(chained);
        int twinned = 0;
        for (KV_BOUNDARY* b : {ba, bb})
            for (KV_TEDGE* e : kvtest::edges_of(b)) {
                KV_OB* X = kv_te_edge(e);
                ASSERT_NE(X, nullptr);
                // The surface point of the p-curve follows the 3-D curve.
                const auto d = pdom(e);
                for (int i = 0; i <= 16; ++i) {
                    const double p = d[0] + (d[1] - d[0]) * i / 16.0;
                    double P[3];
                    ASSERT_GE(kv_eval1_0(e->revedge == 1 ? -p : p, X, P), 0);
                    EXPECT_LE(dist(srf_at(e, p), P), e->e_tol + e->pe_tol + 1e-12);
                }
                if (!e->twin) continue;
                ++twinned;
                EXPECT_EQ(e->twin->twin, e);
                EXPECT_NE(e->twin->owner, e->owner);
                EXPECT_EQ(e->gcon, 1);  // one plane on both sides
                // One of the pair gave up its curve and got a tolerance.
                if (!e->edge) {
                    EXPECT_NE(e->twin->edge, nullptr);
                    EXPECT_GE(e->e_tol, 1e-6);
                }
                // The twinned part is the shared stretch.
                const auto s = srf_at(e, d[0]), t = srf_at(e, d[1]);
                EXPECT_NEAR(s[1], 0, 1e-12);
                EXPECT_NEAR(t[1], 0, 1e-12);
                EXPECT_NEAR(std::min(s[0], t[0]), c.x0, 1e-9);
                EXPECT_NEAR(std::max(s[0], t[0]), c.x1, 1e-9);
                // Neighbours on one plane: the twins' loops run opposite ways.
                const auto ts = srf_at(e->twin, pdom(e->twin)[0]);
                EXPECT_NEAR(ts[0], t[0], 1e-9);
            }
        EXPECT_EQ(twinned, 2 * c.pairs);
        EXPECT_EQ(kv_check((KV_OB*)sh), 0);
        for (KV_FACE* f : {sh->face0, sh->face0->next}) EXPECT_TRUE(kvtest::face_checks(f));
        kv_delete(&before);
        KV_OB* o = sh;
        kv_delete(&o);
    }
}

// The giving edge: the one with a tolerance when only one has, else the
// one with more nodes (B on a tie); its tolerances widen by the other's.
TEST_F(TeTwin, GivingEdgeAndTolerances)
{
    struct Row {
        double tol_a, tol_b;
        bool knot_a;  // A's 3-D line gets an extra knot
        bool a_gives;
        double give_e, give_pe, keep_e;
    };
    const Row rows[] = {
        {0, 0, false, false, 1e-6, 0, 0},
        {0, 0, true, true, 1e-6, 0, 0},
        {1e-4, 0, false, true, 1e-4, 0, 0},
        {0, 2e-4, true, false, 2e-4, 0, 0},
        {1e-4, 2e-4, true, true, 3e-4, 2e-4, 2e-4},
        {1e-4, 2e-4, false, false, 3e-4, 1e-4, 1e-4},
        // Below 2.2e-15 counts as zero; small ones rise to 1e-6.
        {1e-16, 1e-9, false, false, 1e-6, 0, 0},
        {1e-9, 1e-8, false, false, 1e-6, 1e-6, 1e-6},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.tol_a << " " << r.tol_b << " " << r.knot_a);
        KV_SHELL* sh = kvtest::plane_pair_shell({0, 0, 1, 0, 1, 1, 0, 1}, {1, 0, 0, 0, 0, -1, 1, -1});
        KV_TEDGE* a = sh->face0->ob->te0;
        KV_TEDGE* b = sh->face0->next->ob->te0;
        a->e_tol = r.tol_a;
        b->e_tol = r.tol_b;
        if (r.knot_a) {
            ASSERT_EQ(kv_ob_insert_knot(&a->edge, 0.3), 0);
        }
        int32_t st = 0;
        ASSERT_EQ(kv_te_twin_overlap(a, b, 1e-6, &st), 1);
        KV_TEDGE* give = r.a_gives ? a : b;
        KV_TEDGE* keep = r.a_gives ? b : a;
        EXPECT_EQ(give->edge, nullptr);
        EXPECT_NE(keep->edge, nullptr);
        EXPECT_NEAR(give->e_tol, r.give_e, 1e-12);
        EXPECT_NEAR(give->pe_tol, r.give_pe, 1e-12);
        EXPECT_NEAR(keep->e_tol, r.keep_e, 1e-12);
        EXPECT_EQ(kv_check((KV_OB*)sh), 0);
        KV_OB* o = sh;
        kv_delete(&o);
    }
}

// Split points only where an end meets the other edge at a cosine above
// 0.5: cosines 0.87 split, 0.4 and 0 do not.
TEST_F(TeTwin, SplitPointAngle)
{
    const double c30 = 0.8660254037844386;
    const struct {
        std::vector<double> b;
        int na;
    } rows[] = {
        {{1 - c30, -0.5, 1, 0, 0, -1}, 1},
        {{0.6, -0.916515138991168, 1, 0, 0, -1}, 0},
        {{1, -1, 1, 0, 0.5, -1}, 0},
    };
    for (const auto& r : rows) {
        KV_SHELL* sh = kvtest::plane_pair_shell({0, 0, 2, 0, 2, 1, 0, 1}, r.b);
        KV_SPLIT_PT sa[2], sb[2];
        int na = -1, nb = -1;
        ASSERT_EQ(kv_te_overlap_find(sh->face0->ob->te0, sh->face0->next->ob->te0, 1e-6, sa, &na,
                                     sb, &nb),
                  0);
        EXPECT_EQ(na, r.na);
        EXPECT_EQ(nb, 0);
        if (na == 1) {
            EXPECT_NEAR(sa[0].t, 0.5, 1e-9);  // x = 1 on the line over [0, 1]
        }
        KV_OB* o = sh;
        kv_delete(&o);
    }
}

// Already twinned edges, an edge with itself and null edges make no pair
// and change nothing.
TEST_F(TeTwin, Refusals)
{
    KV_SHELL* sh = kvtest::plane_pair_shell({0, 0, 2, 0, 2, 1, 0, 1}, {3, 0, 1, 0, 1, -1, 3, -1});
    KV_TEDGE* a = sh->face0->ob->te0;
    KV_TEDGE* b = sh->face0->next->ob->te0;
    int32_t st = 0;
    EXPECT_EQ(kv_te_twin_overlap(a, a, 1e-6, &st), 0);
    EXPECT_NE(st, 0);
    EXPECT_EQ(kv_te_twin_overlap(nullptr, b, 1e-6, &st), 0);
    EXPECT_NE(st, 0);
    ASSERT_EQ(kv_te_twin_overlap(a, b, 1e-6, &st), 1);
    KV_OB* before = kv_copy(sh);
    // The twinned parts again, and a twinned part with a free one.
    EXPECT_EQ(kv_te_twin_overlap(a->next, a->next->twin, 1e-6, &st), 0);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(kv_te_twin_overlap(a->next, b, 1e-6, &st), 0);
    KV_SPLIT_PT sa[2], sb[2];
    int na = 0, nb = 0;
    EXPECT_EQ(kv_te_overlap_find(b, a->next, 1e-6, sa, &na, sb, &nb), -1);
    EXPECT_EQ(kv_compare(before, sh), 0);
    kv_delete(&before);
    KV_OB* o = sh;
    kv_delete(&o);
}

// The quadratic with control points cp (x, y pairs) on [0, 1], in the plane
// (dim 2) or on z = 0 (dim 3); with knot > 0 split there into two Bezier
// pieces and that joint moved to 0.5: the same shape at a speed that
// changes at the joint.
KV_CURVE* quad(const std::vector<double>& cp, int dim, double knot)
{
    KV_SPLINE* bs = kv_bld_bs_knots(dim, nullptr, nullptr, 0, 2, 1, 0, 0, 1);
    if (!bs) return nullptr;
    KV_NODE* x = bs->node0;
    for (int i = 0; i < 3; ++i, x = x->next)
        for (int c = 0; c < dim; ++c) x->Pw[c] = c < 2 ? cp[2 * i + c] : 0;
    KV_OB* o = (KV_OB*)kv_crv_from_bs(bs);
    if (knot > 0) {
        EXPECT_EQ(kv_ob_insert_knot(&o, knot), 0);
        KV_SPLINE* s = ((KV_CURVE*)o)->bs0;
        EXPECT_EQ(kv_bs_to_bezier_knots(s), 0);
        const double* last = nullptr;
        for (KV_NODE* n = kv_bs_first_node(s); n; n = n->next) {
            if (n->t != last && *n->t == knot) *n->t = 0.5;
            last = n->t;
        }
    }
    kv_obj_box(o);
    return (KV_CURVE*)o;
}

void set_quad(KV_TEDGE* e, const std::vector<double>& cp, double knot)
{
    KV_OB* p = (KV_OB*)e->pedge;
    kv_delete(&p);
    kv_delete(&e->edge);
    e->pedge = quad(cp, 2, knot);
    e->edge = (KV_OB*)quad(cp, 3, knot);
}

// The largest distance between the surface point of each twin's p-curve and
// the kept 3-D curve at the same parameter, over dense samples, less the
// twin's tolerances.
double same_param_excess(KV_TEDGE* e)
{
    KV_OB* X = kv_te_edge(e);
    const auto d = pdom(e);
    double worst = -1;
    for (int i = 0; i <= 200; ++i) {
        const double p = d[0] + (d[1] - d[0]) * i / 200.0;
        double P[3];
        EXPECT_GE(kv_eval1_0(e->revedge == 1 ? -p : p, X, P), 0);
        worst = std::max(worst, dist(srf_at(e, p), P) - e->e_tol - e->pe_tol);
    }
    return worst;
}

// A curved common edge whose two curves run at different speeds: the
// giver's p-curve is reparametrised piece by piece onto the kept curve, so
// both twins agree with it at every parameter (a linear map onto the kept
// domain misses by about 0.2 at the joint).
TEST_F(TeTwin, CurvedEdgeSameParameter)
{
    for (int flip : {0, 1}) {
        SCOPED_TRACE(flip);
        KV_SHELL* sh = kvtest::plane_pair_shell({0, 0, 1, 0, 1, 1, 0, 1}, {1, 0, 0, 0, 0, -1, 1, -1});
        KV_TEDGE* a = sh->face0->ob->te0;
        KV_TEDGE* b = sh->face0->next->ob->te0;
        set_quad(a, {0, 0, 0.5, -0.6, 1, 0}, 0);
        // B's 3-D curve in A's direction: 1 - 0.3 = 0.7 is A's 0.3.
        set_quad(b, {1, 0, 0.5, -0.6, 0, 0}, 0.7);
        if (flip) {
            kv_delete(&b->edge);
            b->edge = (KV_OB*)quad({0, 0, 0.5, -0.6, 1, 0}, 3, 0.3);
            kv_te_crv_reparam(b->edge, -1, 0);
            kv_obj_box(b->edge);
            b->revedge = 1;
        }
        kv_update_box((KV_OB*)sh);
        int32_t st = -7;
        ASSERT_EQ(kv_te_twin_overlap(a, b, 1e-6, &st), 1);
        EXPECT_EQ(st, 0);
        ASSERT_EQ(a->twin, b);
        EXPECT_EQ(b->edge, nullptr);  // more nodes: B gives
        for (KV_TEDGE* e : {a, b}) EXPECT_LE(same_param_excess(e), 1e-12);
        EXPECT_EQ(kv_check((KV_OB*)sh), 0);
        KV_OB* o = sh;
        kv_delete(&o);
    }
}

// A giver whose joint lies off the kept curve: its p-curve is mapped
// linearly onto the kept domain (negated for a reversed edge).
TEST_F(TeTwin, PcrvToTwinLinearFallback)
{
    for (int rev : {0, 1}) {
        SCOPED_TRACE(rev);
        const double p0[2] = {0, 5}, p1[2] = {1, 5};
        KV_TEDGE* keep = kvtest::line_edge(p0, p1, nullptr, 0, 2);
        KV_TEDGE* give = kvtest::line_edge(p0, p1, nullptr);
        set_quad(give, {1, 0, 0.5, -0.6, 0, 0}, 0.7);
        ASSERT_EQ(kv_te_pcrv_to_twin(give, keep, rev, 1e-3), 0);
        const auto d = pdom(give);
        EXPECT_NEAR(d[0], rev ? -2 : 0, 1e-12);
        EXPECT_NEAR(d[1], rev ? 0 : 2, 1e-12);
        // The joint at 0.5 keeps its share of the domain.
        double uv[2];
        ASSERT_GE(kv_eval1_0(rev ? -1.0 : 1.0, (KV_OB*)give->pedge, uv), 0);
        const double s = 0.7, q[2] = {(1 - s) * (1 - s) * 1 + 2 * s * (1 - s) * 0.5, 2 * s * (1 - s) * -0.6};
        EXPECT_NEAR(uv[0], q[0], 1e-12);
        EXPECT_NEAR(uv[1], q[1], 1e-12);
        for (KV_TEDGE* e : {keep, give}) {
            KV_OB* o = e;
            kv_delete(&o);
        }
    }
}

// The foot of a split point is P projected onto the surface, kept only
// within sqrt(2) t of P, and the p-curve's point nearest it within sqrt(2) r
// of it or sqrt(2 t^2 + 2 r^2) of P.  A's 3-D line (0, 0, h)-(2, 0, h), its
// p-curve (0, dv)-(2, dv); P = (1, 0, z), tol 1e-6.
TEST_F(TeTwin, SplitPointSurfaceBounds)
{
    const struct {
        double h, dv, z, e_tol;
        int found;
    } rows[] = {
        {1e-6, 0, 1.4e-6, 0, 1},       // |P - S| just inside sqrt(2) tol
        {1e-6, 0, 1.45e-6, 0, 0},      // just outside
        {1e-6, 0, 1.5e-6, 1.1e-6, 1},  // the edge tolerance widens t
        {1.2e-6, 1.3e-6, 1.2e-6, 0, 1},  // the p-curve's point near S
        {1.2e-6, 1.5e-6, 1.2e-6, 0, 1},  // not near S but near P
        {1.2e-6, 1.7e-6, 1.2e-6, 0, 0},  // near neither
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.h << " " << r.dv << " " << r.z);
        KV_SHELL* sh = kvtest::plane_pair_shell({0, 0, 2, 0, 2, 1, 0, 1}, {3, 0, 1, 0, 1, -1, 3, -1});
        KV_TEDGE* a = sh->face0->ob->te0;
        const double x0[3] = {0, 0, r.h}, x1[3] = {2, 0, r.h}, u0[2] = {0, r.dv}, u1[2] = {2, r.dv};
        kv_delete(&a->edge);
        KV_OB* pc = (KV_OB*)a->pedge;
        kv_delete(&pc);
        a->edge = (KV_OB*)kv_crv_line_t(0, 1, x0, x1, 3);
        a->pedge = kv_crv_line_t(0, 1, u0, u1, 2);
        a->e_tol = r.e_tol;
        const double P[3] = {1, 0, r.z}, T[3] = {-1, 0, 0};
        KV_SPLIT_PT sp{};
        ASSERT_EQ(kv_te_overlap_pt(a, P, T, 1e-6, &sp), r.found);
        if (r.found) {
            // The point is the surface's, the tangent turned along A.
            EXPECT_EQ(sp.P[0], 1);
            EXPECT_EQ(sp.P[1], 0);
            EXPECT_EQ(sp.P[2], 0);
            EXPECT_NEAR(sp.uv[0], 1, 1e-15);
            EXPECT_NEAR(sp.uv[1], 0, 1e-15);
            EXPECT_NEAR(sp.t, 0.5, 1e-9);
            EXPECT_NEAR(sp.p, 0.5, 1e-9);
            EXPECT_NEAR(sp.T[0], 1, 1e-12);
            EXPECT_NEAR(sp.duv[0], 1, 1e-12);
        }
        KV_OB* o = sh;
        kv_delete(&o);
    }
}

// The quadratic (0, 0), (1.5, -0.6), (3, 0) as a curve of members cut at
// the parameters `cuts`, re-timed when knot > 0 (see quad).
KV_CURVE* quad_members(int dim, double knot, const std::vector<double>& cuts)
{
    KV_CURVE* c = quad({0, 0, 1.5, -0.6, 3, 0}, dim, knot);
    for (double t : cuts) {
        KV_CURVE* low = kv_crv_split(c, t);
        EXPECT_NE(low, nullptr);
        KV_OB* rest = (KV_OB*)c;
        c = kv_crv_append(low, c);
        kv_delete(&rest);
    }
    kv_obj_box((KV_OB*)c);
    return c;
}

kvtest::Pt srf_pt(KV_TEDGE* e, double p)
{
    const kvtest::Pt uv = kvtest::crv_eval(e->pedge, p);
    return {uv[0], uv[1], 0};  // the plane of the fixture
}

kvtest::Pt x_pt(KV_TEDGE* e, double p)
{
    return kvtest::crv_eval((KV_CURVE*)kv_te_edge(e), e->revedge == 1 ? -p : p);
}

// Unit direction along the edge's p-curve at p, taken on the side of h
// (one-sided difference of the test's evaluator), of the p-curve (3-D
// false) or of the 3-D curve at the matching parameter.
kvtest::Pt dir_at(KV_TEDGE* e, double p, double h, bool in3d)
{
    kvtest::Pt a = in3d ? x_pt(e, p) : kvtest::crv_eval(e->pedge, p);
    kvtest::Pt b = in3d ? x_pt(e, p + h) : kvtest::crv_eval(e->pedge, p + h);
    double n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += (b[i] -= a[i]) * b[i];
    for (double& x : b) x /= (h > 0 ? 1 : -1) * std::sqrt(n);
    return b;
}

double dot(const kvtest::Pt& a, const kvtest::Pt& b)
{
    double s = 0;
    for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    return s;
}

// A curved edge A and, on the face below it, an edge B along its middle
// third: A is split at B's ends, its curves made to pass exactly through
// the projected points with continuous tangents, whatever member splines
// either curve has.
TEST_F(TeTwin, CurvedMiddleThirdSplits)
{
    const double y = -0.6 * 4 / 9;  // the quadratic at x = 1 and x = 2
    const struct {
        const char* name;
        std::vector<double> cuts_x, cuts_p;  // member cuts of A's 3-D and p-curve
        double knot;  // A's 3-D curve re-timed: its p-curve runs at another speed
        double lift;  // A's 3-D curve lifted off the plane (e_tol 1e-6)
    } rows[] = {
        {"one member", {}, {}, 0, 0},
        {"lifted", {}, {}, 0, 3e-7},
        {"two members", {0.5}, {0.5}, 0, 0},
        {"cut at the split", {1.0 / 3}, {0.6}, 0, 0},
        {"three members, lifted", {0.2, 0.8}, {0.5}, 0, 3e-7},
        {"re-timed", {}, {}, 0.4, 0},
        {"re-timed, two members", {0.25}, {0.7}, 0.4, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        KV_SHELL* sh = kvtest::plane_pair_shell({0, 0, 3, 0, 3, 1, 0, 1}, {2, y, 1, y, 1, -1, 2, -1});
        KV_BOUNDARY* ba = sh->face0->ob;
        KV_BOUNDARY* bb = sh->face0->next->ob;
        KV_TEDGE* a = ba->te0;
        KV_OB* pc = (KV_OB*)a->pedge;
        kv_delete(&pc);
        kv_delete(&a->edge);
        a->pedge = quad_members(2, 0, r.cuts_p);
        a->edge = (KV_OB*)quad_members(3, r.knot, r.cuts_x);
        if (r.lift > 0) {
            // Every control point but the two ends: the loop stays closed.
            KV_SPLINE* bs0 = ((KV_CURVE*)a->edge)->bs0;
            KV_SPLINE* bs = bs0;
            double* last = nullptr;
            do {
                for (KV_NODE* x = kv_bs_first_node(bs); x; x = x->next)
                    if (x->Pw) {
                        x->Pw[2] = bs == bs0 && x == bs->node0 ? 0 : r.lift;
                        last = x->Pw;
                    }
                bs = bs->next;
            } while (bs != bs0);
            last[2] = 0;
            kv_obj_box(a->edge);
            a->e_tol = 1e-6;
        }
        // B: the middle third of the quadratic (its blossom at 1/3, 2/3 the
        // middle control point), from x = 2 back to x = 1.
        set_quad(bb->te0, {2, y, 1.5, -0.6 * 5 / 9, 1, y}, 0);
        kv_update_box((KV_OB*)sh);
        // The projected split points, for the exact check below.
        KV_SPLIT_PT sa[2], sb[2];
        int na = 0, nb = 0;
        ASSERT_EQ(kv_te_overlap_find(a, bb->te0, 1e-6, sa, &na, sb, &nb), 0);
        ASSERT_EQ(na, 2);
        EXPECT_EQ(nb, 0);
        int32_t st = -7;
        const int n = kv_te_twin_overlap(a, bb->te0, 1e-6, &st);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(n, 1);
        if (kvtest::edges_of(ba).size() != 6u || kvtest::edges_of(bb).size() != 4u) {
            ADD_FAILURE() << "loop sizes";
            KV_OB* o = sh;
            kv_delete(&o);
            continue;
        }
        KV_TEDGE* part[3] = {a, a->next, a->next->next};
        EXPECT_EQ(part[1]->twin, bb->te0);
        EXPECT_EQ(part[0]->twin, nullptr);
        EXPECT_EQ(part[2]->twin, nullptr);
        if (r.knot == 0) {
            // Each edge's p-curve on the surface follows its 3-D curve.
            for (KV_BOUNDARY* b : {ba, bb})
                for (KV_TEDGE* e : kvtest::edges_of(b)) {
                    const auto d = pdom(e);
                    for (int i = 0; i <= 64; ++i) {
                        const double p = d[0] + (d[1] - d[0]) * i / 64.0;
                        EXPECT_LE(kvtest::dist(srf_pt(e, p), x_pt(e, p)), e->e_tol + e->pe_tol + 1e-12)
                            << p;
                    }
                }
            EXPECT_EQ(kv_check((KV_OB*)sh), 0);
        } else {
            // The 3-D knots moved to the p-curve's split values, the shapes
            // and the p-curve's speed kept.
            for (KV_TEDGE* e : {part[0], part[2]}) {
                double xd[2];
                ASSERT_EQ(kv_domain(e->edge, xd), 0);
                const auto d = pdom(e);
                EXPECT_NEAR(xd[0], d[0], 1e-15);
                EXPECT_NEAR(xd[1], d[1], 1e-15);
                for (int i = 0; i <= 64; ++i) {
                    const double p = d[0] + (d[1] - d[0]) * i / 64.0;
                    const kvtest::Pt X = x_pt(e, p), U = kvtest::crv_eval(e->pedge, p);
                    const double s = X[0] / 3;
                    EXPECT_NEAR(X[1], -1.2 * s * (1 - s), 1e-12) << p;
                    EXPECT_NEAR(U[0], 3 * p, 1e-7) << p;
                    EXPECT_NEAR(U[1], -1.2 * p * (1 - p), 1e-7) << p;
                }
            }
        }
        // A split exactly at B's ends on the plane, the tangents continuous
        // across the splits.
        const kvtest::Pt at[2] = {{1, y, 0}, {2, y, 0}};
        for (int k = 0; k < 2; ++k) {
            KV_TEDGE* e0 = part[k];
            KV_TEDGE* e1 = part[k + 1];
            const double p0 = pdom(e0)[1], p1 = pdom(e1)[0];
            EXPECT_LE(kvtest::dist(x_pt(e0, p0), at[k]), 1e-9);
            EXPECT_LE(kvtest::dist(x_pt(e1, p1), at[k]), 1e-9);
            // An own 3-D curve and the p-curves end exactly at the projected point.
            for (KV_TEDGE* e : {e0, e1})
                if (e->edge) {
                    double xd[2];
                    ASSERT_EQ(kv_domain(e->edge, xd), 0);
                    const double end = (e == e0) != (e->revedge == 1) ? xd[1] : xd[0];
                    EXPECT_LE(kvtest::dist(kvtest::crv_eval((KV_CURVE*)e->edge, end),
                                           {sa[k].P[0], sa[k].P[1], sa[k].P[2]}),
                              1e-15);
                }
            EXPECT_LE(kvtest::dist(kvtest::crv_eval(e0->pedge, p0), {sa[k].uv[0], sa[k].uv[1]}), 1e-15);
            EXPECT_LE(kvtest::dist(kvtest::crv_eval(e1->pedge, p1), {sa[k].uv[0], sa[k].uv[1]}), 1e-15);
            EXPECT_LE(kvtest::dist({sa[k].P[0], sa[k].P[1], sa[k].P[2]}, at[k]), 1e-14);
            for (bool in3d : {false, true})
                EXPECT_NEAR(dot(dir_at(e0, p0, -1e-7, in3d), dir_at(e1, p1, 1e-7, in3d)), 1, 1e-9) << in3d;
        }
        KV_OB* o = sh;
        kv_delete(&o);
    }
}

}  // namespace

}  // namespace te_twin_test
