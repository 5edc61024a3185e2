// sew_test.cpp: sewing faces into shells: edge joins, vertex repair, edge
// surgery, boundary and shell utilities, shell and face joins, and the
// randomized sewing of cut-up closed fixtures.
#include <gtest/gtest.h>

#include <cmath>

#include "../../fuzz/kv_sew_gen.h"
#include "face_shell_fixtures.h"
#include "kv/construct/kv_convert.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/topology/kv_ring.h"
#include "kv/topology/kv_te_join.h"
#include "kv/topology/kv_te_pedge.h"
#include "kv/topology/kv_te_vertex.h"
#include "kv_topo_util.h"
#include "loop_fixtures.h"

namespace sew_test {

namespace {

using kvtest::edges_of;

// Starts the library before each test and afterwards deletes what was handed to keep(). A test
// registers an object once and only while it is its own root: faces taken over by a shell are left
// to that shell, and a face detached from one is registered after the detaching.
class Sew : public ::testing::Test {
protected:
    void SetUp() override { kv_init(); }
    void TearDown() override
    {
        // TearDown also runs when an ASSERT ends a test early, so objects registered up to that
        // point are still deleted, in the order they were registered.
        for (KV_OB* o : owned) kv_delete(&o);
    }
    // Returns its argument with the type unchanged, so a construction can be wrapped where it is
    // made. Registering the same object twice would delete it twice.
    template <class T> T* keep(T* o)
    {
        owned.push_back(o);
        return o;
    }
    std::vector<KV_OB*> owned;
};

// A plane face on z = 0 bounded by the polygon through the (x, y) points
// (counter-clockwise), each side a line edge with its own 3-D curve.
KV_FACE* poly_face(const std::vector<double>& xy)
{
    KV_FACE* f =
        kv_bld_face(nullptr, nullptr, nullptr, kvtest::plane_srf(-5, 5, -5, 5), 0, 0, nullptr);
    kvtest::polygon_bnd(xy, 0, f);
    // The box is computed once the boundary is attached. Overlap analysis compares boxes before
    // anything finer, so a stale one could hide a possible join.
    kv_update_box(f);
    return f;
}

// The edge of the face whose 3-D curve starts at (x, y).
KV_TEDGE* edge_from(KV_FACE* f, double x, double y)
{
    // Evaluates through te itself and not te->edge, so the start is found in the direction of the
    // face even for an edge that gave up its curve in a join. Compares x and y only and gives null
    // when no side starts there.
    for (KV_TEDGE* te : sewgen::face_edges(f)) {
        double P[3];
        double d[2];
        kv_domain(te, d);
        kv_eval1_0(d[0], te, P);
        if (std::fabs(P[0] - x) + std::fabs(P[1] - y) < 1e-9) return te;
    }
    return nullptr;
}

double dist3(const double* a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// ---------------------------------------------------------------------------
// kv_te_pedge_param

TEST_F(Sew, PedgeParamOfExactEdgesIsTheEdgeParameter)
{
    KV_SHELL* cube = keep(kvtest::cube_shell());
    for (KV_TEDGE* te : kvtest::shell_edges(cube)) {
        // In the closed cube two faces share one curve, so the side that does not hold it is
        // skipped here and covered through the twin output instead.
        if (!te->edge) continue;
        double d[2];
        kv_domain(te->edge, d);
        for (double f : {0.0, 0.3, 0.5, 1.0}) {
            // With the domain [0, 1], f = 0.3 gives t = 0.3, for which the edge itself must answer
            // 0.3 and its twin -0.3.
            const double t = (1 - f) * d[0] + f * d[1];
            double own = 99, twin = 99;
            ASSERT_EQ(kv_te_pedge_param(te, t, &own, &twin), 0);
            EXPECT_NEAR(own, t, 1e-9);
            EXPECT_NEAR(twin, -t, 1e-9);  // the twin reads the curve backwards
        }
    }
}

TEST_F(Sew, PedgeParamOfABentEdgeIsTheNearestSurfacePoint)
{
    KV_FACE* f = keep(poly_face({0, 0, 2, 0, 2, 1, 0, 1}));
    // A fixed seed bends the sides the same way on each run. After bending, the 3-D curve and the
    // p-curve no longer give the same point at equal parameters, so the parameter has to be
    // searched for.
    sewgen::Rng rng(uint64_t{5});
    for (KV_TEDGE* te : sewgen::face_edges(f)) sewgen::bend_edge(te, 0.01, rng);
    for (KV_TEDGE* te : sewgen::face_edges(f)) {
        double d[2];
        kv_domain(te->edge, d);
        for (double fr : {0.2, 0.5, 0.9}) {
            const double t = (1 - fr) * d[0] + fr * d[1];
            double P[3], s = 0;
            kv_eval1_0(t, te->edge, P);
            ASSERT_EQ(kv_te_pedge_param(te, t, &s, nullptr), 0);
            // Brute force over the p-curve: no sample lies nearer than s's.
            auto gap = [&](double x) {
                // Distance from P to the surface point at p-curve parameter x: the p-curve gives
                // (u, v), the surface maps that to 3-D.
                double uv[2], S[3];
                kv_eval1_0(x, te->pedge, uv);
                kv_eval2_0(uv[0], uv[1], f->srf, S);
                return dist3(S, P);
            };
            double pd[2];
            kv_domain(te->pedge, pd);
            // The 2001 samples give only an upper bound of the true minimum. The check is
            // therefore one-sided: s may lie nearer to P than the best sample, but not farther by
            // more than 1e-9.
            double best = 1e300;
            for (int k = 0; k <= 2000; ++k)
                best = std::min(best, gap(pd[0] + (pd[1] - pd[0]) * k / 2000));
            EXPECT_LE(gap(s), best + 1e-9);
        }
    }
}

TEST_F(Sew, PedgeParamWithoutCurve)
{
    KV_FACE* f = keep(kvtest::natural_face(kvtest::plane_srf(0, 1, 0, 1), 0));
    KV_TEDGE* te = f->ob->te0;
    double own = 0, twin = 0;
    // With no 3-D curve to compare against, the parameter is passed through unchanged. Asking for
    // the twin's parameter as well turns the result into -1, yet the negated value is still
    // written.
    EXPECT_EQ(kv_te_pedge_param(te, 0.25, &own, nullptr), 0);
    EXPECT_EQ(own, 0.25);
    EXPECT_EQ(kv_te_pedge_param(te, 0.25, &own, &twin), -1);
    EXPECT_EQ(twin, -0.25);
}

// ---------------------------------------------------------------------------
// kv_te_join and kv_te_overlap

struct JoinCase {
    const char* name;
    std::vector<double> b;   // the second face's polygon; its first side meets A's right side
    int flip_b;              // flipnorm of B
    int pairs;               // kv_te_join's result
    // The other three sides stay whole, so each face must end up with 3 plus this many edges.
    int pieces_a, pieces_b;  // edges A's right side and B's first side become
    double dist;             // expected distance output (< 0: not checked)
};

TEST_F(Sew, JoinCases)
{
    // A's right side runs from (1, 0) up to (1, 1), and a partner must run down along it. In
    // "middle third" B covers y from 1/3 to 2/3, so A's side breaks into three and B's stays
    // whole. In "partial" B runs from y = 1.5 to 0.5 and shares only 0.5 to 1, so both sides break
    // in two. The last two cases fix that gaps of 3 and 9 times the tolerance do not join.
    const JoinCase cases[] = {
        {"whole", {1, 1, 1, 0, 2, 0, 2, 1}, 0, 1, 1, 1, -1},
        {"middle third", {1, 2.0 / 3, 1, 1.0 / 3, 2, 1.0 / 3, 2, 2.0 / 3}, 0, 1, 3, 1, -1},
        {"partial", {1, 1.5, 1, 0.5, 2, 0.5, 2, 1.5}, 0, 1, 2, 2, -1},
        {"touching at an end", {1, 2, 1, 1, 2, 1, 2, 2}, 0, 0, 1, 1, -1},
        {"same direction", {1, 1, 1, 0, 2, 0, 2, 1}, 1, 0, 1, 1, -1},
        {"boxes apart", {2, 1, 2, 0, 3, 0, 3, 1}, 0, 0, 1, 1, 1.0},
        {"end to end at a right angle", {1, 1, 2, 1, 2, 2, 1, 2}, 0, 0, 1, 1, -1},
        {"3 tolerances apart", {1.000003, 1, 1.000003, 0, 2, 0, 2, 1}, 0, 0, 1, 1, -1},
        {"9 tolerances apart", {1.000009, 1, 1.000009, 0, 2, 0, 2, 1}, 0, 0, 1, 1, -1},
    };
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(c.name);
        KV_FACE* a = keep(poly_face({0, 0, 1, 0, 1, 1, 0, 1}));
        KV_FACE* b = keep(poly_face(c.b));
        // Flipping reverses the sense in which the sides of B are run. The "same direction" case
        // has the same polygon as "whole" and differs in this flag alone.
        b->flipnorm = c.flip_b;
        KV_TEDGE* ea = edge_from(a, 1, 0);
        // The polygon's first side is the boundary's te0. Both edges are fetched before the join,
        // which may split them.
        KV_TEDGE* eb = b->ob->te0;
        ASSERT_TRUE(ea && eb);
        double dist = -1;
        EXPECT_EQ(kv_te_join(ea, eb, 1e-6, &dist), c.pairs);
        EXPECT_EQ(edges_of(a->ob).size(), 3u + c.pieces_a);
        EXPECT_EQ(edges_of(b->ob).size(), 3u + c.pieces_b);
        if (c.dist >= 0) {
            EXPECT_NEAR(dist, c.dist, 1e-12);
        }
        // A pair puts one twinned edge on each face, so counting A's side alone gives the number
        // of pairs. In "middle third" that is one of A's six edges.
        int twins = 0;
        for (KV_TEDGE* te : edges_of(a->ob)) twins += te->twin ? 1 : 0;
        EXPECT_EQ(twins, c.pairs);
        EXPECT_EQ(kv_check(a), 0);
        EXPECT_EQ(kv_check(b), 0);
        if (c.pairs && c.pieces_a == 1 && c.pieces_b == 1) {
            // The loser gives up its curve and reads the keeper's backwards.
            KV_TEDGE* lose = ea->edge ? eb : ea;
            EXPECT_EQ(lose->edge, nullptr);
            EXPECT_EQ(lose->revedge, 1);
            // Reading backwards negates the parameter and swaps the ends: a keeper's curve on [0,
            // 1] goes with a loser's p-curve on [-1, 0].
            double ld[2], kd[2];
            kv_domain(lose->pedge, ld);
            kv_domain(lose->twin->edge, kd);
            EXPECT_NEAR(ld[0], -kd[1], 1e-12);
            EXPECT_NEAR(ld[1], -kd[0], 1e-12);
        }
    }
}

TEST_F(Sew, OverlapBreaksAndMatches)
{
    KV_FACE* a = keep(poly_face({0, 0, 1, 0, 1, 1, 0, 1}));
    KV_FACE* b = keep(poly_face({1, 2.0 / 3, 1, 1.0 / 3, 2, 1.0 / 3, 2, 2.0 / 3}));
    int n[2], match[2][3];
    // Three pieces need four break values, ends included, hence the rows of four beside match rows
    // of three.
    double ebr[2][4], cbr[2][4], dist = 0;
    ASSERT_EQ(kv_te_overlap(edge_from(a, 1, 0), b->ob->te0, n, match, ebr, cbr, 1e-6, &dist), 1);
    EXPECT_EQ(n[0], 3);
    EXPECT_EQ(n[1], 1);
    // The expected values fit partner numbers counted from 1, with 0 for a piece without a
    // partner. A's middle piece holds 1 for B's first piece, and B's single piece holds 2 for A's
    // second.
    EXPECT_EQ(match[0][0], 0);
    EXPECT_EQ(match[0][1], 1);
    EXPECT_EQ(match[0][2], 0);
    EXPECT_EQ(match[1][0], 2);
    // A's side runs from y = 0 to y = 1 over the parameters 0 to 1, so B's corners at y = 1/3 and
    // 2/3 turn up directly as the inner breaks.
    EXPECT_NEAR(ebr[0][1], 1.0 / 3, 1e-9);
    EXPECT_NEAR(ebr[0][2], 2.0 / 3, 1e-9);
    EXPECT_NEAR(cbr[0][1], 1.0 / 3, 1e-9);
    // The failed analysis changes nothing and reports the box gap.
    KV_FACE* far = keep(poly_face({3, 1, 3, 0, 4, 0, 4, 1}));
    EXPECT_EQ(kv_te_overlap(edge_from(a, 1, 0), far->ob->te0, n, match, ebr, cbr, 1e-6, &dist), 0);
    // A ends at x = 1 and the far face starts at x = 3, which leaves a gap of 2.
    EXPECT_NEAR(dist, 2.0, 1e-12);
}

TEST_F(Sew, MidAgreeAndPiecesAgree)
{
    KV_FACE* a = keep(poly_face({0, 0, 1, 0, 1, 1, 0, 1}));
    KV_FACE* b = keep(poly_face({1, 1, 1, 0, 2, 0, 2, 1}));
    KV_TEDGE* ea = edge_from(a, 1, 0);
    KV_TEDGE* eb = b->ob->te0;
    double me = 0, sf = 0, dist = 0;
    // Both sides cover x = 1 from y = 0 to 1 but in opposite directions. Their midpoints coincide
    // at (1, 0.5), and -1 is the answer for agreement between sides that run against each other.
    EXPECT_EQ(kv_te_mid_agree(ea, 0, 1, &me, eb, 0, 1, &sf, 1e-6, &dist), -1);
    EXPECT_NEAR(me, 0.5, 1e-12);
    EXPECT_NEAR(sf, 0.5, 1e-9);
    EXPECT_EQ(kv_te_pieces_agree(ea, 0, 1, eb, 0, 1, 0, 1e-6, &dist), 1);
    // Only the flag before the tolerance differs from the call above: these two opposed pieces
    // agree with 0 and do not agree with 1.
    EXPECT_EQ(kv_te_pieces_agree(ea, 0, 1, eb, 0, 1, 1, 1e-6, &dist), 0);
    // Far apart: the gap overwrites the distance.
    KV_FACE* c = keep(poly_face({1.5, 1, 1.5, 0, 2, 0, 2, 1}));
    EXPECT_EQ(kv_te_mid_agree(ea, 0, 1, nullptr, c->ob->te0, 0, 1, nullptr, 1e-6, &dist), -2);
    EXPECT_NEAR(dist, 0.5, 1e-9);
    // Midpoints 2 to 10 tolerances apart do not agree.
    for (double k : {2.5, 5.0, 9.5}) {
        KV_FACE* g = keep(poly_face({1 + k * 1e-6, 1, 1 + k * 1e-6, 0, 2, 0, 2, 1}));
        EXPECT_EQ(kv_te_mid_agree(ea, 0, 1, nullptr, g->ob->te0, 0, 1, nullptr, 1e-6, &dist), -2)
            << k;
        // The distance is written although the call reports no agreement. For k = 2.5 the partner
        // stands at x = 1.0000025, so 2.5e-6 is expected.
        EXPECT_NEAR(dist, k * 1e-6, 1e-9) << k;
    }
    // A partner whose nearest point lies at its end is taken at its middle.
    KV_FACE* h = keep(poly_face({1, 0.5, 1, -1, 2, -1, 2, 0.5}));
    double sf2 = -1;
    // A's midpoint (1, 0.5) is nearest to h's starting corner, at the very end of that side. The
    // middle of h's side is used instead, (1, -0.25), which lies 0.75 away.
    EXPECT_EQ(kv_te_mid_agree(ea, 0, 1, nullptr, h->ob->te0, 0, 1, &sf2, 1e-6, &dist), -2);
    EXPECT_EQ(sf2, 0.5);
    EXPECT_NEAR(dist, 0.75, 1e-9);
}

TEST_F(Sew, FacesJoinEdgesCountsPairs)
{
    KV_FACE* a = keep(poly_face({0, 0, 1, 0, 1, 1, 0, 1}));
    KV_FACE* b = keep(poly_face({1, 0, 2, 0, 2, 1, 1, 1}));
    // The same face twice, or a null face, counts as zero pairs and not as an error.
    EXPECT_EQ(kv_faces_join_edges(a, a, 0.01), 0);
    EXPECT_EQ(kv_faces_join_edges(nullptr, b, 0.01), 0);
    // The squares share just the side x = 1, which b runs downwards from (1, 1) to (1, 0), against
    // a's direction.
    EXPECT_EQ(kv_faces_join_edges(a, b, 0.01), 1);
    EXPECT_EQ(kv_faces_join_edges(a, b, 0.01), 0);  // nothing naked left to join
}

// ---------------------------------------------------------------------------
// Vertex repair

// The 3-D end point at the vertex of an edge's curve.
void vertex_end(KV_TEDGE* te, int k, double* P)
{
    // kv_te_edge finds the curve even where te holds none of its own. When revedge is 1 the curve
    // is read backwards, so vertex k of the edge is end 1 - k of the curve. The upper end is
    // evaluated from the left, within the span that finishes there.
    KV_OB* crv = kv_te_edge(te);
    double d[2];
    kv_domain(crv, d);
    const int ce = te->revedge == 1 ? 1 - k : k;
    if (ce)
        kv_eval1_0_left(d[1], crv, P);
    else
        kv_eval1_0(d[0], crv, P);
}

TEST_F(Sew, VertexOfExactAgreeingEdgesStays)
{
    KV_SHELL* cube = keep(kvtest::cube_shell());
    KV_TEDGE* te = cube->face0->ob->te0;
    double before[3], after[3];
    vertex_end(te, 0, before);
    // The second argument selects the vertex: -1 is the start of te, as here, and 1 its end, as in
    // the overshoot test. The result counts the edges that meet there, three at a cube corner.
    EXPECT_EQ(kv_te_vertex_repair(te, -1), 3);
    vertex_end(te, 0, after);
    // Compared with exactly 0.0: ends that already agree must not shift even by rounding.
    EXPECT_EQ(dist3(before, after), 0.0);
    EXPECT_EQ(kv_check(cube), 0);
}

TEST_F(Sew, VertexWeightsFavourTightEdges)
{
    // Two faces sewn along x = 1; the top side of A ends 1e-4 off the
    // vertex (1, 1) and is loose (1e-3), the others tight (1e-6).
    KV_FACE* a = keep(poly_face({0, 0, 1, 0, 1, 1, 0, 1}));
    KV_FACE* b = keep(poly_face({1, 0, 2, 0, 2, 1, 1, 1}));
    ASSERT_EQ(kv_faces_join_edges(a, b, 1e-6), 1);
    // A is run counter-clockwise, so its top side starts at (1, 1) and the first control point of
    // its curve is the end at the shared vertex.
    KV_TEDGE* top = edge_from(a, 1, 1);
    ASSERT_TRUE(top);
    const double off[3] = {0, 1e-4, 0};
    double* cp = top->edge && kv_type(top->edge) == KV_CURVE_ID
                     ? static_cast<KV_CURVE*>(top->edge)->bs0->node0->Pw
                     : nullptr;
    ASSERT_TRUE(cp);
    for (int k = 0; k < 3; ++k) cp[k] += off[k];
    // Moving a control point directly leaves the curve's box out of date, so it is recomputed
    // before the repair uses the edge.
    kv_update_box(top->edge);
    top->e_tol = top->pe_tol = 1e-3;
    for (KV_TEDGE* te : sewgen::face_edges(a))
        if (te != top) te->e_tol = te->pe_tol = std::max(te->e_tol, 1e-6);
    for (KV_TEDGE* te : sewgen::face_edges(b)) te->e_tol = te->pe_tol = std::max(te->e_tol, 1e-6);
    // Three edges meet at (1, 1): the seam, A's top and B's top. The seam counts once although two
    // faces use it. Weights go inversely with tolerance, so against 1e-6 the loose top gets 1e-6 /
    // 1e-3 = 0.001.
    EXPECT_EQ(kv_te_vertex_repair(top, -1), 3);
    double V[3];
    vertex_end(top, 0, V);
    // Weights 1, 1 and 0.001: V = (1, 1 + 1e-4 * 0.001 / 2.001, 0).
    EXPECT_NEAR(V[0], 1.0, 1e-12);
    EXPECT_NEAR(V[1], 1.0 + 1e-7 / 2.001, 1e-12);
    // The seam runs from (1, 0) to (1, 1), so its end 1 is the repaired vertex. It must have moved
    // to V along with the top, or the faces would no longer meet in one point.
    KV_TEDGE* seam = edge_from(a, 1, 0);
    double S[3];
    vertex_end(seam, 1, S);
    EXPECT_NEAR(dist3(S, V), 0.0, 1e-12);
}

TEST_F(Sew, VertexOfDisagreeingExactEdgesIsTheirAverage)
{
    KV_FACE* a = keep(poly_face({0, 0, 1, 0, 1, 1, 0, 1}));
    KV_TEDGE* bottom = edge_from(a, 0, 0);
    // The side before the bottom one ends at (0, 0), where the bottom starts, so moving its last
    // control point opens a gap at that corner.
    KV_TEDGE* left = bottom->prev;
    // Move the left side's end 1e-3 along x; both stay exact (tolerance 0).
    double* cp = kv_type(left->edge) == KV_CURVE_ID
                     ? kv_bs_last_cp(static_cast<KV_CURVE*>(left->edge)->bs0)
                     : nullptr;
    ASSERT_TRUE(cp);
    cp[0] += 1e-3;
    kv_update_box(left->edge);
    EXPECT_EQ(kv_te_vertex_repair(bottom, -1), 2);
    double V[3], W[3];
    vertex_end(bottom, 0, V);
    vertex_end(left, 1, W);
    // Equal tolerances give equal weights: the ends at x = 0 and x = 1e-3 meet at 0.5e-3.
    EXPECT_NEAR(V[0], 0.5e-3, 1e-15);
    EXPECT_NEAR(dist3(V, W), 0.0, 1e-15);
    EXPECT_GE(bottom->e_tol + bottom->pe_tol, 0.5e-3 * (1 - 1e-9));  // widened to the gap
}

TEST_F(Sew, VertexCutsOvershootAndMovesShortEnds)
{
    for (double over : {0.1, -0.1}) {
        SCOPED_TRACE(over);
        KV_FACE* a = keep(poly_face({0, 0, 1, 0, 1, 1, 0, 1}));
        KV_TEDGE* bottom = edge_from(a, 0, 0);
        KV_TEDGE* right = bottom->next;
        // The bottom's curve runs on past (1, 0) (or stops short of it).
        KV_CURVE* crv = static_cast<KV_CURVE*>(bottom->edge);
        // Places the far end at x = 1.1 or x = 0.9, while the next side still starts at x = 1.
        kv_bs_last_cp(crv->bs0)[0] = 1 + over;
        kv_update_box(crv);
        bottom->e_tol = 0.2;
        right->e_tol = 1e-6;
        double d0[2];
        kv_domain(crv, d0);
        // The right side's 1e-6 is raised to the floor 0.001 * 0.2 = 2e-4 and weighs 1; the bottom
        // weighs 2e-4 / 0.2 = 0.001. For over = 0.1 the vertex comes to 1.0011 / 1.001, about x =
        // 1.0001.
        EXPECT_EQ(kv_te_vertex_repair(bottom, 1), 2);
        // Weights: the floor max(1e-6, 0.001 * 0.2) gives the loose end 1e-3.
        const double vx = (1.0 + 1e-3 * (1 + over)) / 1.001;
        double E[3];
        vertex_end(bottom, 1, E);
        EXPECT_NEAR(E[0], vx, 1e-12);
        EXPECT_NEAR(E[1], 0.0, 1e-12);
        double d1[2];
        kv_domain(bottom->edge, d1);
        // The parameter range has to survive both ways of repair. A curve merely cut at the vertex
        // would end at a smaller parameter, so the remaining part must be stretched back over the
        // old range.
        EXPECT_DOUBLE_EQ(d1[0], d0[0]);
        EXPECT_DOUBLE_EQ(d1[1], d0[1]);
        if (over > 0) {
            // Cut back, not squeezed: the curve stays straight and uniform.
            double M[3];
            kv_eval1_0(0.5 * (d1[0] + d1[1]), bottom->edge, M);
            EXPECT_NEAR(M[0], 0.5 * vx, 1e-9);
        }
    }
}

// A fan of n thin triangles about the origin, sewn side to side into a
// closed vertex star; the faces in order.
std::vector<KV_FACE*> fan(int n, std::vector<KV_OB*>& owned)
{
    std::vector<KV_FACE*> faces;
    for (int k = 0; k < n; ++k) {
        // Needs n of at least 3: with 2 the three corners of a triangle would lie on one line.
        const double a0 = 2 * M_PI * k / n, a1 = 2 * M_PI * (k + 1) / n;
        faces.push_back(poly_face({0, 0, std::cos(a0), std::sin(a0), std::cos(a1), std::sin(a1)}));
        owned.push_back(faces.back());
    }
    for (int k = 0; k < n; ++k) {
        KV_FACE* f = faces[static_cast<size_t>(k)];
        KV_FACE* g = faces[static_cast<size_t>((k + 1) % n)];
        // The last side of triangle k comes back to the origin along the ray on which the next
        // triangle's first side goes out, so the two run against each other and join. The modulo
        // joins the last triangle to the first and closes the star.
        kv_te_join(f->ob->te0->prev, g->ob->te0, 1e-6, nullptr);
    }
    return faces;
}

TEST_F(Sew, VertexStarCountsAndLimit)
{
    std::vector<KV_FACE*> small = fan(10, owned);
    // Ten joined rays meet at the origin, each counted once although two faces share it.
    EXPECT_EQ(kv_te_vertex_repair(small[0]->ob->te0, -1), 10);
    std::vector<KV_FACE*> big = fan(66, owned);
    KV_TEDGE* te = big[0]->ob->te0;
    // Makes sure the star really was sewn, so that the -1 below comes from its size and not from
    // missing joins.
    ASSERT_TRUE(te->twin);
    double before[3], after[3];
    vertex_end(te, 0, before);
    EXPECT_EQ(kv_te_vertex_repair(te, -1), -1);
    vertex_end(te, 0, after);
    // A star of 66 edges is refused before any end is moved.
    EXPECT_EQ(dist3(before, after), 0.0);
}

TEST_F(Sew, LiveNeighbours)
{
    KV_SHELL* sphere = keep(kvtest::sphere_shell());
    std::vector<KV_TEDGE*> e = edges_of(sphere->face0->ob);
    ASSERT_EQ(e.size(), 4u);
    // Sides 0 and 2 are singular at the poles: skipped.
    EXPECT_EQ(kv_te_next_live(e[1]), e[3]);
    // The way back skips the pole side e[2] just as the way forward does.
    EXPECT_EQ(kv_te_prev_live(e[3]), e[1]);
    EXPECT_EQ(kv_te_next_live(nullptr), nullptr);
}

// ---------------------------------------------------------------------------
// Gaps, tolerances, merges and detaching

TEST_F(Sew, GapAndRetol)
{
    KV_FACE* a = keep(poly_face({0, 0, 1, 0, 1, 1, 0, 1}));
    KV_TEDGE* te = edge_from(a, 0, 0);
    double g = 0;
    EXPECT_EQ(kv_te_gap(te, 0.5, &g), 0);
    EXPECT_NEAR(g, 0.0, 1e-15);
    const double up[3] = {0, 0, 1e-3};
    // Lifts only the 3-D curve; the p-curve still lies on the plane, which opens a gap of 1e-3
    // between the two.
    kv_translate(te->edge, up);
    EXPECT_EQ(kv_te_gap(te, 0.5, &g), 1);
    EXPECT_NEAR(g, 1e-3, 1e-12);
    // Raises both tolerances to the measured gap. The same gap, reported as 1 before, then counts
    // as within tolerance and gives 0.
    EXPECT_EQ(kv_te_retol(te), 0);
    EXPECT_NEAR(te->e_tol, 1e-3, 1e-12);
    EXPECT_NEAR(te->pe_tol, 1e-3, 1e-12);
    EXPECT_EQ(kv_te_gap(te, 0.5, &g), 0);
    EXPECT_EQ(kv_te_gap(nullptr, 0.5, &g), -1);
    // On failure the output is set to -1, a value no distance can have, so the earlier result does
    // not linger.
    EXPECT_EQ(g, -1.0);
}

TEST_F(Sew, MergeNextJoinsSplitEdges)
{
    KV_FACE* a = keep(poly_face({0, 0, 1, 0, 1, 1, 0, 1}));
    KV_TEDGE* p = edge_from(a, 0, 0);
    ASSERT_TRUE(sewgen::split_edge(p, 0.4));
    KV_TEDGE* r = p->next;
    // The parameter-plane ends disagree by 2e-4 at the joint.
    r->pedge->bs0->node0->Pw[1] += 2e-4;
    // The control point belongs to the inner spline, so its box is renewed first and the p-curve's
    // after it.
    kv_update_box(r->pedge->bs0);
    kv_update_box(r->pedge);
    KV_TEDGE* rr = r;
    ASSERT_EQ(kv_te_merge_next(p, &rr), 0);
    // The second edge is absorbed into p, and the caller's pointer to it is cleared so that it
    // cannot be used afterwards.
    EXPECT_EQ(rr, nullptr);
    EXPECT_EQ(edges_of(a->ob).size(), 4u);
    // The two ends meet halfway: each moves by half of 2e-4, and that 1e-4 is recorded as p-curve
    // tolerance.
    EXPECT_NEAR(p->pe_tol, 1e-4, 1e-9);
    EXPECT_EQ(kv_check(a), 0);
    double d[2];
    kv_domain(p->pedge, d);
    // The pieces of 0.4 and 0.6 add up to the full length of the original side again.
    EXPECT_NEAR(d[1] - d[0], 1.0, 1e-12);
}

TEST_F(Sew, MergeNextRefusals)
{
    KV_FACE* a = keep(poly_face({0, 0, 1, 0, 1, 1, 0, 1}));
    KV_FACE* b = keep(poly_face({1, 0, 2, 0, 2, 1, 1, 1}));
    KV_TEDGE* p = edge_from(a, 0, 0);
    // b's bottom side starts at (1, 0), exactly where p ends. The geometry would fit, so the
    // refusal rests on the edges lying in different boundaries.
    KV_TEDGE* r = edge_from(b, 1, 0);
    KV_TEDGE* rr = r;
    EXPECT_EQ(kv_te_merge_next(p, &rr), -1);  // another boundary
    EXPECT_EQ(rr, nullptr);                   // cleared all the same
    rr = p->next;
    KV_OB* keep3d = rr->edge;
    rr->edge = nullptr;
    EXPECT_EQ(kv_te_merge_next(p, &rr), -1);  // only one has a 3-D curve
    // The refused call has cleared rr, so the curve is put back through p->next. Without this the
    // face would stay without that curve and nothing would release it.
    p->next->edge = keep3d;
    EXPECT_EQ(kv_te_merge_next(nullptr, nullptr), -1);
    EXPECT_EQ(edges_of(a->ob).size(), 4u);
}

TEST_F(Sew, DetachFaces)
{
    KV_SHELL* cube = keep(kvtest::cube_shell());
    EXPECT_EQ(kv_face_detach(nullptr), -1);
    KV_FACE* f = cube->face0;
    ASSERT_EQ(kv_face_detach(f), 0);
    // Registered only now: until the detaching the face belonged to the shell, which is deleted
    // through its own entry.
    keep(f);
    // A cube without one face is no longer closed, so the shell loses its outer mark.
    EXPECT_EQ(cube->outer, 0);
    EXPECT_EQ(kvtest::faces_of(cube).size(), 5u);
    EXPECT_EQ(f->owner, nullptr);
    EXPECT_EQ(f->next, f);
    EXPECT_EQ(kv_face_naked_edges(f, 0), 4);
    // The four seams of the removed face turn naked on both sides, four on the face and four on
    // the shell.
    EXPECT_EQ(kv_shell_naked_edges(cube, 0), 4);
    EXPECT_EQ(kv_check(f), 0);
    EXPECT_EQ(kv_check(cube), 0);
    EXPECT_EQ(kv_face_detach(f), -1);  // no shell any more
    KV_SHELL* sheet = keep(kvtest::sheet_shell(0));
    // Taking the last face would leave an empty shell, so this is refused.
    EXPECT_EQ(kv_face_detach(sheet->face0), -1);  // the only face
}

// Parameterized by the mode passed to run_case. It has no list of owned objects, since the test
// body holds none itself.
class SewRandom : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { kv_init(); }
};

TEST_P(SewRandom, CutFixturesSewBackClosed)
{
    for (int seed = 0; seed < 40; ++seed) {
        // The generator depends on the seed number alone: seed 0 starts from 17, seed 1 from 7936.
        // A failing case can be repeated from the number in its message.
        sewgen::Rng rng(static_cast<uint64_t>(seed) * 7919u + 17u);
        const std::string fault = sewgen::run_case(rng, GetParam());
        // EXPECT and not ASSERT, so the loop goes on and one run names each failing seed.
        EXPECT_EQ(fault, "") << "seed " << seed << ", mode " << GetParam();
    }
}

// Two modes with 40 seeds each make 80 cases.
INSTANTIATE_TEST_SUITE_P(Modes, SewRandom, ::testing::Values(0, 1));

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Adding faces to shells and joining shells

TEST_F(Sew, AddFaceToEmptyShellAndFlippedFaces)
{
    KV_SHELL* sh = keep(kv_bld_shell(nullptr, nullptr, nullptr, 0, nullptr));
    // Not registered with keep(), because the shell takes the face over.
    KV_FACE* a = poly_face({0, 0, 1, 0, 1, 1, 0, 1});
    int status = 7;
    // -1 is the answer for the first face of an empty shell, which is taken without any join.
    // Starting status at 7 shows that the call writes it.
    EXPECT_EQ(kv_shell_add_face(sh, a, 0.01, &status), -1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(sh->face0, a);
    EXPECT_EQ(a->owner, sh);
    // Twins only when flipped: added flipped.
    KV_FACE* b = poly_face({1, 0, 2, 0, 2, 1, 1, 1});
    b->flipnorm = 1;
    // b is drawn counter-clockwise like a, so flipnorm = 1 makes the shared sides run the same way
    // and no twin is found. The second try, with b flipped, succeeds, and b keeps that
    // orientation.
    EXPECT_EQ(kv_shell_add_face(sh, b, 0.01, &status), 1);
    EXPECT_EQ(b->flipnorm, 0);
    EXPECT_EQ(b->owner, sh);
    EXPECT_EQ(kvtest::faces_of(sh).size(), 2u);
    EXPECT_EQ(kv_check(sh), 0);
    // Never twins: left out in its own orientation.
    KV_FACE* c = keep(poly_face({3, 0, 4, 0, 4, 1, 3, 1}));
    c->flipnorm = 1;
    EXPECT_EQ(kv_shell_add_face(sh, c, 0.01, &status), 0);
    // The trial flip must be undone when it finds no partner either, so a refused face comes back
    // as it was given. It stays with the test, hence keep() above.
    EXPECT_EQ(c->flipnorm, 1);
    EXPECT_EQ(c->owner, nullptr);
}

TEST_F(Sew, AddFaceRefusesOwnedFacesAndUnlinksLooseOnes)
{
    KV_SHELL* sh = keep(kv_bld_shell(nullptr, nullptr, nullptr, 0, nullptr));
    KV_FACE* a = poly_face({0, 0, 1, 0, 1, 1, 0, 1});
    int status = 0;
    ASSERT_EQ(kv_shell_add_face(sh, a, 0.01, &status), -1);
    // A face of a shell (this one too) is refused.
    EXPECT_EQ(kv_shell_add_face(sh, a, 0.01, &status), 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(kvtest::faces_of(sh).size(), 1u);
    // A loose face in a ring with another face is taken out of it first.
    KV_FACE* b = poly_face({1, 0, 2, 0, 2, 1, 1, 1});
    KV_FACE* c = keep(poly_face({5, 0, 6, 0, 6, 1, 5, 1}));
    // Links the two loose faces into a ring of two by hand, without any shell owning them.
    b->next = b->prev = c;
    c->next = c->prev = b;
    EXPECT_EQ(kv_shell_add_face(sh, b, 0.01, &status), 1);
    EXPECT_EQ(status, 0);
    // c must be closed into a ring of its own. Otherwise its links would lead to a face that now
    // belongs to the shell.
    EXPECT_EQ(c->next, c);
    EXPECT_EQ(c->prev, c);
    EXPECT_EQ(kvtest::faces_of(sh).size(), 2u);
    EXPECT_EQ(kv_shell_add_face(nullptr, c, 0.01, &status), 0);
}

TEST_F(Sew, JoinNakedShells)
{
    KV_SHELL* a = keep(kvtest::sheet_shell(0));
    KV_SHELL* b = keep(kvtest::sheet_shell(0));
    const double v[3] = {1, 0, 0};
    // Moves b to x from 1 to 2, so it touches a along x = 1.
    kv_translate(b, v);
    kv_update_box(b);
    int status = 5;
    EXPECT_EQ(kv_sh_join_naked(a, a, 0.01, &status), 0);  // with itself: nothing
    EXPECT_EQ(status, 0);
    EXPECT_EQ(kv_check(a), 0);
    KV_SHELL* far = keep(kvtest::sheet_shell(0));
    const double w[3] = {5, 0, 0};
    kv_translate(far, w);
    kv_update_box(far);
    EXPECT_EQ(kv_sh_join_naked(a, far, 0.01, &status), 0);
    EXPECT_EQ(kv_sh_join_naked(a, b, 0.01, &status), 1);
    EXPECT_EQ(b->face0, nullptr);  // emptied, not deleted
    EXPECT_EQ(kvtest::faces_of(a).size(), 2u);
    for (KV_FACE* f : kvtest::faces_of(a)) EXPECT_EQ(f->owner, a);
    // The box grows from x = 1 to x = 2 to take in the face that changed shells.
    EXPECT_NEAR(a->box->max[0], 2.0, 1e-12);
    EXPECT_EQ(kv_check(a), 0);
}

TEST_F(Sew, NakedFacesFirst)
{
    KV_SHELL* cube = keep(kvtest::cube_shell());
    std::vector<KV_FACE*> fs = kvtest::faces_of(cube);
    KV_FACE* f3 = fs[3];
    // Removing any one face of the cube leaves its four neighbours with one naked edge each and
    // the opposite face with none.
    ASSERT_EQ(kv_face_detach(f3), 0);
    keep(f3);
    KV_FACE *head = nullptr, *tail = nullptr;
    EXPECT_EQ(kv_sh_naked_faces_first(cube, &head, &tail), 4);
    std::vector<KV_FACE*> now = kvtest::faces_of(cube);
    ASSERT_EQ(now.size(), 5u);
    // head and tail mark the ends of the run of naked faces, now at the front of the ring; the
    // fully joined face comes after tail.
    EXPECT_EQ(now[0], head);
    EXPECT_EQ(now[3], tail);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(kv_face_naked_edges(now[static_cast<size_t>(i)], 1), 1);
    EXPECT_EQ(kv_face_naked_edges(now[4], 1), 0);
    KV_SHELL* closed = keep(kvtest::cube_shell());
    EXPECT_EQ(kv_sh_naked_faces_first(closed, &head, &tail), 0);
    // head still pointed into the other shell from the call above, so this shows that it is
    // cleared when there is nothing naked.
    EXPECT_EQ(head, nullptr);
}

// ---------------------------------------------------------------------------
// Boundary rings and loops

TEST_F(Sew, BoundaryRings)
{
    KV_BOUNDARY* spares = nullptr;
    for (int i = 0; i < 3; ++i) {
        KV_BOUNDARY* b = kv_bld_boundary(nullptr, nullptr, nullptr, 1, nullptr);
        kv_bnd_to_ring(b, &spares);
    }
    ASSERT_EQ(kv_ring_count(spares), 3);
    KV_BOUNDARY* first = spares;
    KV_FACE* f = keep(poly_face({0, 0, 1, 0, 1, 1}));
    KV_TEDGE* ring = f->ob->te0;
    // The face's own boundary lets go of its edge ring first, so that two boundaries never hold
    // the same edges.
    f->ob->te0 = nullptr;
    KV_BOUNDARY* got = kv_bnd_take(&spares, ring);
    // The first spare is unlinked and reused, and the edges are told their new owner.
    EXPECT_EQ(got, first);
    EXPECT_EQ(got->next, got);
    EXPECT_EQ(got->te0, ring);
    EXPECT_EQ(ring->owner, got);
    EXPECT_EQ(kv_ring_count(spares), 2);
    // Moving the taken loop back clears its edges; the edges stay.
    KV_BOUNDARY* follow = kv_bnd_ring_move(got, got, &spares);
    // got was alone in its ring, so no member is left to follow the moved range.
    EXPECT_EQ(follow, nullptr);
    EXPECT_EQ(got->te0, nullptr);
    EXPECT_EQ(kv_ring_count(spares), 3);
    EXPECT_EQ(spares->prev, got);  // put before the first member
    // Hands the borrowed edges back. kv_bnd_take had made got their owner, so each owner is reset
    // as well, or the check of f below would meet edges that name a freed boundary.
    f->ob->te0 = ring;
    for (KV_TEDGE* te : edges_of(f->ob)) te->owner = f->ob;
    kv_bnd_ring_free(&spares);
    EXPECT_EQ(spares, nullptr);
    EXPECT_EQ(kv_check(f), 0);
    // An empty spare ring gives a new boundary of unknown type.
    KV_BOUNDARY* fresh = kv_bnd_take(&spares, nullptr);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->btype, -1);
    kv_bnd_ring_free(&fresh);
}

TEST_F(Sew, NaturalSense)
{
    KV_FACE* nat = keep(kvtest::natural_face(kvtest::plane_srf(0, 2, 0, 1), 1));
    EXPECT_EQ(kv_bnd_natural_sense(nat->ob), 1);
    // One side with a p-curve tolerance above zero is enough to change the answer from 1, exact,
    // to 2.
    nat->ob->te0->pe_tol = 1e-6;
    EXPECT_EQ(kv_bnd_natural_sense(nat->ob), 2);
    // The same rectangle run clockwise.
    KV_FACE* cw = keep(poly_face({0, 0, 0, 1, 2, 1, 2, 0}));
    // The rectangle need not fill its surface: this one covers 2 by 1 within a patch from -5 to 5
    // and is still recognised, with -1 for the reversed sense.
    EXPECT_EQ(kv_bnd_natural_sense(cw->ob), -1);
    KV_FACE* tri = keep(poly_face({0, 0, 1, 0, 1, 1}));
    EXPECT_EQ(kv_bnd_natural_sense(tri->ob), 0);
    // Four straight sides of one span each.
    EXPECT_EQ(kv_bnd_nspans(nat->ob), 4);
}

TEST_F(Sew, InsideBoundary)
{
    KV_FACE* f = keep(kvtest::mixed_face());
    std::vector<KV_BOUNDARY*> loops = kvtest::bnds_of(f);
    ASSERT_GE(loops.size(), 3u);
    int status = 0;
    // The question is whether the first loop lies inside the second, so swapping the two changes
    // the answer, as the third call shows.
    EXPECT_EQ(kv_bnd_inside_bnd(loops[1], loops[0], &status), 1);  // a hole in the outer loop
    EXPECT_EQ(kv_bnd_inside_bnd(loops[2], loops[0], &status), 1);
    EXPECT_EQ(kv_bnd_inside_bnd(loops[0], loops[1], &status), 0);
    EXPECT_EQ(kv_bnd_inside_bnd(loops[1], loops[2], &status), 0);  // disjoint holes
    EXPECT_EQ(status, 0);
    // An edge not known to be monotone is split first (here it already is,
    // so it is only marked) and the answer is the same.
    loops[1]->te0->mono = 0;
    EXPECT_EQ(kv_bnd_inside_bnd(loops[1], loops[0], &status), 1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(loops[1]->te0->mono, 1);
}

TEST_F(Sew, SideEdgeAndEdgeNearPoint)
{
    KV_FACE* f = keep(kvtest::natural_face(kvtest::plane_srf(0, 2, 0, 1), 0));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(kv_bnd_set_side_edge(i, f->ob, f->srf), 0);
    // Sides are numbered 0 to 3; 4 is refused and the face still checks out below.
    EXPECT_EQ(kv_bnd_set_side_edge(4, f->ob, f->srf), -1);
    EXPECT_EQ(kv_check(f), 0);
    // Lies 0.001 outside the side u = 2: within the tolerance 0.01 of the first call, beyond the
    // 1e-4 of the last. The first must return the foot point (2, 0.5) on the edge.
    const double P[3] = {2.001, 0.5, 0};
    KV_TEDGE* te = nullptr;
    double t = -1, N[3];
    EXPECT_EQ(kv_face_edge_near_pt(P, f, 0.01, &te, &t, N), 1);
    EXPECT_EQ(te, f->ob->te0->next);  // the side u = 2
    EXPECT_NEAR(N[0], 2.0, 1e-12);
    EXPECT_NEAR(N[1], 0.5, 1e-9);
    EXPECT_EQ(kv_face_edge_near_pt(P, f, 1e-4, &te, &t, N), 0);
}

// ---------------------------------------------------------------------------
// Shell and face joins, conversions

TEST_F(Sew, JoinShellsAndFaces)
{
    KV_SHELL* a = keep(kvtest::sheet_shell(0));
    KV_SHELL* b = keep(kvtest::sheet_shell(0));
    const double v[3] = {1, 0, 0};
    kv_translate(b, v);
    kv_update_box(b);
    // Opposite orientations: joined by the reversed second try.
    kv_shell_flip(b);
    KV_SHELL* out = nullptr;
    EXPECT_EQ(kv_sh_join_sh(a, b, &out), 0);
    ASSERT_TRUE(out);
    // The new shell belongs to the caller. It is registered at once because the failing calls
    // below set out to null.
    keep(out);
    EXPECT_EQ(kvtest::faces_of(out).size(), 2u);
    EXPECT_EQ(kv_check(out), 0);
    EXPECT_EQ(kv_shell_naked_edges(a, 0), 4);  // the inputs are untouched
    // Bad input.
    EXPECT_EQ(kv_sh_join_sh(a, a, &out), -1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(kv_sh_join_sh(a, nullptr, &out), -1);
    EXPECT_EQ(kv_sh_join_sh(a, b, nullptr), -1);
    EXPECT_EQ(kv_sh_join_face(a->face0, a, &out), -1);  // the shell owns the face
    KV_SHELL* empty = keep(kv_bld_shell(nullptr, nullptr, nullptr, 0, nullptr));
    EXPECT_EQ(kv_sh_join_face(b->face0, empty, &out), -1);
    // Unlike kv_shell_add_face, this join does not accept an empty shell as a start and leaves it
    // empty.
    EXPECT_EQ(empty->face0, nullptr);
    // Nothing to join.
    KV_SHELL* far = keep(kvtest::sheet_shell(0));
    const double w[3] = {5, 0, 0};
    kv_translate(far, w);
    kv_update_box(far);
    // -2 means valid input without a common edge, as distinct from -1 for bad arguments.
    EXPECT_EQ(kv_sh_join_sh(a, far, &out), -2);
    EXPECT_EQ(kv_sh_join_face(far->face0, a, &out), -2);
    // A face joined to a shell.
    EXPECT_EQ(kv_sh_join_face(b->face0, a, &out), 0);
    ASSERT_TRUE(out);
    keep(out);
    EXPECT_EQ(kvtest::faces_of(out).size(), 2u);
    EXPECT_EQ(kv_check(out), 0);
    // Naked edges apart by a gap: joined within twice the coarse tolerance.
    for (double k : {0.5, 1.5, 1.9, 2.5, 4.0}) {
        SCOPED_TRACE(k);
        KV_SHELL* c = keep(kvtest::sheet_shell(0));
        const double g[3] = {1 + k * kv_tol_coarse, 0, 0};
        kv_translate(c, g);
        kv_update_box(c);
        // A gap of 1.9 coarse tolerances still joins and one of 2.5 does not. Both the shell and
        // the face version must draw the line at the same place.
        const int want = k < 2 ? 0 : -2;
        out = nullptr;
        EXPECT_EQ(kv_sh_join_sh(a, c, &out), want);
        if (out) keep(out);
        out = nullptr;
        EXPECT_EQ(kv_sh_join_face(c->face0, a, &out), want);
        if (out) keep(out);
    }
}

TEST_F(Sew, ConvertToShell)
{
    KV_SHELL* sheet = keep(kvtest::sheet_shell(0));
    KV_SHELL* out = nullptr;
    EXPECT_EQ(kv_convert_to_shell(sheet, &out), 0);
    ASSERT_TRUE(out);
    keep(out);
    // A shell converts to a separate copy that compares equal, so both are registered for
    // deletion.
    EXPECT_EQ(kv_compare(out, sheet), 0);
    KV_FACE* f = keep(kvtest::natural_face(kvtest::plane_srf(0, 1, 0, 1), 1));
    KV_SHELL* one = nullptr;
    EXPECT_EQ(kv_convert_to_shell(f, &one), 0);
    ASSERT_TRUE(one);
    keep(one);
    EXPECT_EQ(kvtest::faces_of(one).size(), 1u);
    // The new shell holds a copy of the face; f itself stays with the test.
    EXPECT_NE(one->face0, f);
    // A list of one shell converts; of two, not.
    KV_LIST* list = keep((KV_LIST*)kv_new(KV_LIST_ID));
    kv_list_add(list, sheet, 0);
    KV_SHELL* from_list = nullptr;
    EXPECT_EQ(kv_convert_to_shell(list, &from_list), 0);
    keep(from_list);
    kv_list_add(list, f, 0);
    EXPECT_EQ(kv_convert_to_shell(list, &from_list), -3);
    // The pointer is cleared on failure, and the shell from the first call is already registered.
    EXPECT_EQ(from_list, nullptr);
    KV_FACE* face_out = nullptr;
    EXPECT_EQ(kv_convert_to_face(sheet, &face_out), 0);
    keep(face_out);
    // A boundary cannot be made into a shell and gives -3, like the list of two; a missing output
    // pointer gives -1.
    EXPECT_EQ(kv_convert_to_shell(f->ob, &one), -3);
    EXPECT_EQ(kv_convert_to_shell(f, nullptr), -1);
}

}  // namespace

namespace {

TEST_F(Sew, FaceMovedBeyondToleranceStaysNaked)
{
    // The box with its top lifted by 2.5 times the join tolerance: the top
    // is left out and only the sides' upper edges stay naked.
    std::vector<KV_FACE*> fs = sewgen::box_faces(1, 1, 1);
    const double up[3] = {0, 0, 0.05};
    kv_translate(fs[1], up);
    kv_update_box(fs[1]);
    KV_SHELL* sh = keep(kv_bld_shell(nullptr, nullptr, nullptr, 0, nullptr));
    // The top is never taken by the shell, so it is registered here, while the other five faces go
    // with the shell.
    keep(fs[1]);
    int status = 0;
    // A face that touches none of those already in the shell is left out and stays without an
    // owner. The second pass offers it again once its neighbours are in.
    for (int pass = 0; pass < 2; ++pass)
        for (KV_FACE* f : fs)
            if (!f->owner && f != fs[1]) kv_shell_add_face(sh, f, 0.02, &status);
    EXPECT_EQ(kv_shell_add_face(sh, fs[1], 0.02, &status), 0);
    EXPECT_EQ(fs[1]->owner, nullptr);
    EXPECT_EQ(kvtest::faces_of(sh).size(), 5u);
    EXPECT_EQ(kv_shell_naked_edges(sh, 0), 4);
    for (KV_TEDGE* te : kvtest::shell_edges(sh))
        if (!te->twin) {
            double d[2], P[3];
            kv_domain(te, d);
            // Checks the middle of each naked edge: it must still lie at z = 1, so the refused top
            // at 1.05 has not pulled the sides towards it.
            kv_eval1_0(0.5 * (d[0] + d[1]), te, P);
            EXPECT_NEAR(P[2], 1.0, 1e-12);
        }
    EXPECT_EQ(sh->outer, 0);
    EXPECT_EQ(kv_check(sh), 0);
}

}  // namespace

}  // namespace sew_test
