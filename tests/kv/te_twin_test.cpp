// Twinning overlapping trimmed edges of two plane faces: the twinned parts
// checked against the shared stretch of the line y = 0 by evaluating each
// p-curve on its surface, twin links both ways, the rest of each loop still
// closed over its old perimeter, the shell check; refusals leave the
// shell equal.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kv/construct/kv_bs_raise.h"
#include "kv/construct/kv_bs_rec.h"
#include "kv/construct/kv_line.h"
#include "kv/construct/kv_reparam.h"
#include "kv/construct/kv_te_twin.h"
#include "kv/object/kv_access.h"
#include "kv/object/kv_crv_join.h"
#include "kv/object/kv_init.h"
#include "kv/object/kv_ob.h"
#include "kv/object/kv_param.h"
#include "kv/topology/kv_te_util.h"
#include "kv_topo_util.h"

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
        double sa[2][2], sb[2][2];
        int na = -1, nb = -1;
        ASSERT_EQ(kv_te_overlap_find(sh->face0->ob->te0, sh->face0->next->ob->te0, 1e-6, sa, &na,
                                     sb, &nb),
                  0);
        EXPECT_EQ(na, r.na);
        EXPECT_EQ(nb, 0);
        if (na == 1) {
            EXPECT_NEAR(sa[0][0], 0.5, 1e-9);  // x = 1 on the line over [0, 1]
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
    double sa[2][2], sb[2][2];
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

}  // namespace
