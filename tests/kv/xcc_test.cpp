// Curve-curve intersection: subdivision trees, the line and circle routes,
// the driver and its ring, and the overlap tests, checked against closed
// forms, independent evaluation and a dense-sampling oracle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/eval/curve/kv_arc_pgram.h"
#include "kv/intersect/curve/kv_bs_tree.h"
#include "kv/eval/locate/kv_pt_crv_ep.h"
#include "kv/intersect/curve/kv_ccxd.h"
#include "kv/intersect/curve/kv_span_cand.h"
#include "kv/intersect/curve/kv_xcc.h"
#include "kv/intersect/curve/kv_xcc_direct.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv_curve_util.h"
#include "kv_test_util.h"

namespace xcc_test {

namespace {

using kvtest::Pt;

// Builds small curves through thin wrappers, hands pairs of them to the intersection driver and
// checks what comes back. The central path is run(), which builds a header, lets the driver fill
// its ring of points, copies the ring into plain values and frees the header, so later checks hold
// no driver memory. expect_sound() then re-evaluates both curves at the reported parameters, while
// expected counts and positions come from closed forms or from crossings of dense polylines. Other
// tests call the trees, the arc helpers and the ring functions directly, and there each test frees
// its own objects.
constexpr double kPi = 3.14159265358979323846;

// Uniform clamped knots (interior step 1) for n spans of degree m.
std::vector<double> clamped(int m, int n)
{
    // An end knot appears m times, not m + 1, so there are n + 2m - 1 knots for n + m control
    // points. For m = 3, n = 2 this gives 0 0 0 1 2 2 2, seven knots for five points; point lists
    // passed alongside must match that count.
    std::vector<double> k;
    for (int i = 0; i < m - 1; ++i) k.push_back(0);
    for (int i = 0; i <= n; ++i) k.push_back(i);
    for (int i = 0; i < m - 1; ++i) k.push_back(n);
    return k;
}

// The dimension is taken from a alone, so b must have the same length: 2 values give a planar
// line, 3 a spatial one. With the default range the parameter is the fraction of the way from a to
// b, which is what the closed-form tests compare against.
KV_CURVE* line(const std::vector<double>& a, const std::vector<double>& b, double t0 = 0,
               double t1 = 1)
{
    return kvtest::curve_of(kv_bs_line_t(t0, t1, a.data(), b.data(), (int)a.size()));
}

// Circle of radius r about (cx, cy) in the plane z = 0 (dim 2 or 3).
KV_CURVE* circle(double cx, double cy, double r, int dim)
{
    // The centre, normal and start point are 3-D arrays even when dim is 2. The start point lies
    // on the +x side, so angle 0, and with it the seam of a full circle, is at (cx + r, cy).
    const double P[3] = {cx, cy, 0}, N[3] = {0, 0, 1}, S[3] = {cx + r, cy, 0};
    KV_SPLINE* bs = kv_bs_arc(P, N, r, S, 0, 2 * kPi, dim);
    return bs ? kvtest::curve_of(bs, bs->form) : nullptr;
}

// Angles are in radians, measured from the +x direction about +z, because the reference point S
// sits at angle 0 whatever a0 is. Short sweeps come out as one span and larger ones may be split,
// so tests that need a single span check bs->n.
KV_CURVE* arc(double cx, double cy, double r, double a0, double a1, int dim)
{
    const double P[3] = {cx, cy, 0}, N[3] = {0, 0, 1}, S[3] = {cx + r, cy, 0};
    return kvtest::curve_of(kv_bs_arc(P, N, r, S, a0, a1, dim));
}

void free_crv(KV_CURVE** c)
{
    // kv_delete takes the address of a base pointer, so the curve pointer is first copied into a
    // KV_OB*. The caller's own pointer is cleared separately, and a null curve is accepted.
    KV_OB* ob = *c;
    if (ob) kv_delete(&ob);
    *c = nullptr;
}

// One ring point copied by value. s and A belong to the first curve, t and B to the second. from
// and to describe the curves just before and just after the point in the direction of s: the tests
// expect 1 where they are apart, 0 where they run together and -1 where a curve ends.
struct Hit {
    double s, t, dist;
    Pt A, B;
    int from, to, parallel;
};

// The driver on the two curves at eps: status and the ring as values.
struct XRun {
    // The initial -1 stands for "driver never reported", so a run that fails before the driver is
    // called cannot pass for status 0.
    int32_t status = -1;
    std::vector<Hit> hits;
    double eps_used = 0;
};

// Ownership stays inside: the header is built and freed here, and the curves remain the caller's.
// When no header can be built the test is marked failed and the empty XRun is returned, so callers
// need no null check.
XRun run(KV_CURVE* a, KV_CURVE* b, double eps)
{
    XRun r;
    KV_XCC_HEADER* h = kv_bld_xcc_header(a, b, eps, nullptr);
    EXPECT_NE(h, nullptr);
    if (!h) return r;
    kv_xcc_eps(h, &r.status);
    r.eps_used = h->eps;
    // The points are cut to the first curve's dimension, at most 3, so that they compare directly
    // with evaluated points of the same length.
    const int dim = a->dim < 3 ? a->dim : 3;
    for (KV_CCXD* x = h->ccxd0; x; x = x->next) {
        r.hits.push_back({x->s, x->t, x->dist, Pt(x->A, x->A + dim), Pt(x->B, x->B + dim), x->from,
                          x->to, x->parallel});
        // The ring is circular, so the walk has to stop when the next node is the first one again.
        // The loop condition on x covers the other case, a null ccxd0 when there are no points.
        if (x->next == h->ccxd0) break;
    }
    kv_free_xcc_header(&h);
    return r;
}

// Every point lies on both curves at its parameters (independent de Boor),
// within eps of each other, in ascending s.
void expect_sound(KV_CURVE* a, KV_CURVE* b, const XRun& r, double eps, const char* what)
{
    // The looser 1e-8 compares two different evaluators, whereas the distance between the stored
    // points must match the stored dist to 1e-12, since both come from the same coordinates. The
    // factor on eps leaves room for rounding when a point lies exactly at the tolerance.
    for (size_t i = 0; i < r.hits.size(); ++i) {
        const Hit& h = r.hits[i];
        EXPECT_LT(kvtest::dist(kvtest::crv_eval(a, h.s), h.A), 1e-8) << what << " point " << i;
        EXPECT_LT(kvtest::dist(kvtest::crv_eval(b, h.t), h.B), 1e-8) << what << " point " << i;
        EXPECT_LE(h.dist, eps * (1 + 1e-9)) << what << " point " << i;
        EXPECT_NEAR(kvtest::dist(h.A, h.B), h.dist, 1e-12) << what;
        if (i) {
            const Hit& p = r.hits[i - 1];
            // The order is strict in (s, t), so a point reported twice with identical parameters
            // fails here too. Equal s with different t is allowed, as when the second curve passes
            // twice through one point of the first.
            EXPECT_TRUE(p.s < h.s || (p.s == h.s && p.t < h.t)) << what << " order at " << i;
        }
    }
}

// Crossings of the two curves' dense polylines (2-D).
std::vector<Pt> oracle_crossings(KV_CURVE* a, KV_CURVE* b, int samples = 700)
{
    // Both curves are sampled at equal parameter steps, samples + 1 points each, so the oracle
    // depends on point evaluation alone and shares no intersection code with the driver.
    auto poly = [samples](KV_CURVE* c) {
        double d[2];
        kv_crv_domain(c, d);
        std::vector<Pt> p;
        for (int i = 0; i <= samples; ++i)
            p.push_back(kvtest::crv_eval(c, d[0] + (d[1] - d[0]) * i / samples));
        return p;
    };
    const std::vector<Pt> pa = poly(a), pb = poly(b);
    std::vector<Pt> out;
    for (size_t i = 0; i + 1 < pa.size(); ++i)
        for (size_t j = 0; j + 1 < pb.size(); ++j) {
            const double ex = pa[i + 1][0] - pa[i][0], ey = pa[i + 1][1] - pa[i][1];
            const double fx = pb[j + 1][0] - pb[j][0], fy = pb[j + 1][1] - pb[j][1];
            // Solves pa + u e = pb + v f with 2-D cross products. For (0,0)-(4,2) against
            // (0,2)-(4,0), e = (4,2), f = (4,-2) and w = (0,2), so den = -16 and u = v = -8 / -16
            // = 0.5, the point (2,1).
            const double den = ex * fy - ey * fx;
            // Parallel chords have no single crossing and would divide by zero. The oracle
            // therefore suits transversal crossings, not overlaps or touches.
            if (den == 0) continue;
            const double wx = pb[j][0] - pa[i][0], wy = pb[j][1] - pa[i][1];
            const double u = (wx * fy - wy * fx) / den, v = (wx * ey - wy * ex) / den;
            // The half-open range counts a crossing that falls on a polyline vertex for the
            // segment starting there and not for the one ending there. With both ends closed it
            // would be counted twice, and the counts compared with the driver would be off.
            if (u < 0 || u >= 1 || v < 0 || v >= 1) continue;
            out.push_back({pa[i][0] + u * ex, pa[i][1] + u * ey});
        }
    return out;
}

// ---------------------------------------------------------------------------
// Trees

class BsTree : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Curves are released after the test body, and trees are freed inside it. That order
        // matters because tree ranges point at the splines and nodes of the curve. The loop runs
        // by reference so that the stored pointers are cleared as well.
        for (KV_CURVE*& c : made) free_crv(&c);
    }
    KV_CURVE* keep(KV_CURVE* c)
    {
        made.push_back(c);
        return c;
    }
    // A planar cubic with the given knots (interior runs allowed).
    KV_CURVE* cubic(const std::vector<double>& knots, double t_shift = 0)
    {
        std::vector<double> k = knots, pts;
        for (double& x : k) x += t_shift;
        const int np = (int)knots.size() - 1;
        for (int i = 0; i < np; ++i) {
            pts.push_back(i + t_shift);
            pts.push_back(std::sin(1.7 * i) * 2);
        }
        return keep(kvtest::curve_of(kvtest::make_spline(2, 3, k, pts)));
    }
    std::vector<KV_CURVE*> made;
};

TEST_F(BsTree, OneSpanRootIsALeafAndAnsweredWithItself)
{
    KV_CURVE* c = cubic(clamped(3, 1));
    KV_BS_TREE* root = kv_bs_tree_bld(c);
    ASSERT_NE(root, nullptr);
    KV_BS_TREE* out[2] = {nullptr, nullptr};
    int n = 0;
    // A return of 1 means the node cannot be divided: n is 1 and the node itself is the answer. A
    // return of 0 means two children were delivered. The tree tests below use this value as their
    // leaf test.
    EXPECT_EQ(kv_bs_tree_split(root, &n, out, 2), 1);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(out[0], root);
    EXPECT_EQ(root->left, nullptr);
    kv_bs_tree_free(root, 2);
}

TEST_F(BsTree, MembersHalveAndTurnToSpansAndDegenerateSpansAreSteppedOver)
{
    // Three members end to end: 2 + 1, the single one in span mode at once.
    KV_CURVE* c = keep(kvtest::curve_of(kvtest::make_spline(2, 3, clamped(3, 2), {0, 0, 1, 1, 2, 0, 3, 1, 4, 0})));
    for (int k = 1; k <= 2; ++k) {
        std::vector<double> kn = clamped(3, 1);
        // Maps the knots 0 0 0 1 1 1 to k + 1 and k + 2, so the added members cover [2,3] and
        // [3,4] and continue the first member's domain [0,2].
        for (double& x : kn) x = k + 1 + (x > 0 ? 1 : 0);
        kv_crv_add_bs(c, kvtest::make_spline(2, 3, kn, {4.0 * k, 0, 4.0 * k + .3, 1, 4.0 * k + .6, -1, 4.0 * k + 1, 0}));
    }
    ASSERT_EQ(c->nbs, 3);
    KV_BS_TREE* root = kv_bs_tree_bld(c);
    ASSERT_NE(root, nullptr);
    // A null node marks a range that counts whole members; once node is set, count means spans of
    // the one member bs. That is why count is 3 here, and 1 for the third member alone, which has
    // a single span.
    EXPECT_EQ(root->range->node, nullptr);
    EXPECT_EQ(root->range->count, 3);
    KV_BS_TREE* out[2];
    int n = 0;
    ASSERT_EQ(kv_bs_tree_split(root, &n, out, 2), 0);
    // Three members divide as 2 + 1, the larger part first. index is the one-based position of the
    // range's first member in the curve, hence 1 for the left child and 3 for the right.
    EXPECT_EQ(out[0]->range->count, 2);
    EXPECT_EQ(out[0]->range->node, nullptr);
    EXPECT_EQ(out[0]->range->index, 1);
    EXPECT_EQ(out[1]->range->bs, c->bs0->next->next);
    EXPECT_EQ(out[1]->range->index, 3);
    EXPECT_EQ(out[1]->range->node, c->bs0->next->next->node0);  // span mode
    EXPECT_EQ(out[1]->range->count, 1);
    KV_BS_TREE* first = out[0];
    KV_BS_TREE* again[2];
    ASSERT_EQ(kv_bs_tree_split(first, &n, again, 2), 0);
    EXPECT_EQ(again[0]->range->bs, c->bs0);
    EXPECT_EQ(again[0]->range->count, 2);  // the first member's two spans
    EXPECT_NE(again[0]->range->node, nullptr);
    EXPECT_EQ(again[1]->range->bs, c->bs0->next);
    EXPECT_EQ(again[1]->range->index, 2);
    KV_BS_TREE* same[2];
    // Splitting a node again must return the children made the first time. The driver may meet one
    // node in many pairs, and new children on each call would lose the earlier ones along with
    // their reference counts.
    ASSERT_EQ(kv_bs_tree_split(first, &n, same, 2), 0);
    EXPECT_EQ(same[0], again[0]);
    EXPECT_EQ(same[1], again[1]);
    kv_bs_tree_free(root, 2);

    // Five spans with a double knot at 2: portions of 3 and 2 spans, the
    // second starting at 3 (the empty span at 2 is no portion).
    KV_CURVE* d = cubic({0, 0, 0, 1, 2, 2, 3, 4, 5, 5, 5});
    ASSERT_EQ(kv_bs_nspans(d->bs0), 5);
    root = kv_bs_tree_bld(d);
    ASSERT_EQ(kv_bs_tree_split(root, &n, out, 2), 0);
    EXPECT_EQ(out[0]->range->count, 3);
    EXPECT_EQ(out[1]->range->count, 2);
    EXPECT_EQ(*out[1]->range->node->t, 3.0);
    ASSERT_EQ(kv_bs_tree_split(out[0], &n, again, 2), 0);
    // The portion [0,3] has three spans and divides as 2 + 1, so its second part starts at the
    // double knot 2. It has to start at the last knot of that run, since starting at the first
    // would give a span of zero length.
    EXPECT_EQ(*again[1]->range->node->t, 2.0);
    EXPECT_NE(again[1]->range->node->t, again[1]->range->node->next->t);
    kv_bs_tree_free(root, 2);
}

TEST_F(BsTree, EveryNodeBoxHoldsItsPortion)
{
    KV_CURVE* c = cubic({0, 0, 0, 1, 2, 2, 3, 4, 5, 6, 6, 6});
    KV_BS_TREE* root = kv_bs_tree_bld(c);
    // Walks the tree depth first with an explicit list, and split itself creates the children on
    // the way. Boxes are compared with curve points at the leaves, where the range is one span
    // from node to node->next.
    std::vector<KV_BS_TREE*> todo{root};
    int leaves = 0;
    while (!todo.empty()) {
        KV_BS_TREE* t = todo.back();
        todo.pop_back();
        KV_BS_TREE* out[2];
        int n = 0;
        if (kv_bs_tree_split(t, &n, out, 2) == 1) {
            ++leaves;
            KV_NODE* x = t->range->node;
            const double a = *x->t, b = *x->next->t;
            for (int i = 0; i <= 50; ++i) {
                const Pt p = kvtest::eval(c->bs0, a + (b - a) * i / 50);
                EXPECT_TRUE(kv_box_pt_in(p.data(), t->box, 2)) << a << " " << i;
            }
            continue;
        }
        todo.push_back(out[0]);
        todo.push_back(out[1]);
    }
    // The knots hold six non-empty spans from 0 to 6, and the repeated 2 adds none. The count
    // shows that the splitting loses no span and visits none twice.
    EXPECT_EQ(leaves, 6);
    kv_bs_tree_free(root, 2);
}

TEST_F(BsTree, PairStackCountsReferencesAndFreeSparesHeldNodes)
{
    KV_CURVE* c = cubic(clamped(3, 4));
    KV_BS_TREE* root = kv_bs_tree_bld(c);
    KV_BS_TREE* out[2];
    int n = 0;
    ASSERT_EQ(kv_bs_tree_split(root, &n, out, 2), 0);
    KV_BS_PAIR* stack = nullptr;
    KV_BS_TREE* a = nullptr;
    KV_BS_TREE* b = nullptr;
    // Popping an empty stack returns 0 and leaves both outputs null, which lets a caller loop on
    // the return value.
    EXPECT_EQ(kv_bs_tree_pair_pop(&a, &b, &stack), 0);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);
    ASSERT_NE(kv_bs_tree_pair_push(out[0], root, &stack), nullptr);
    ASSERT_NE(kv_bs_tree_pair_push(out[0], out[1], &stack), nullptr);
    // The left child sits in both pairs, so it carries two references. Each pop gives back one for
    // each tree of the pair, which is why the count drops to 1 after the next call.
    EXPECT_EQ(out[0]->refs, 2);
    ASSERT_EQ(kv_bs_tree_pair_pop(&a, &b, &stack), 1);
    EXPECT_EQ(b, out[1]);  // last in, first out
    EXPECT_EQ(out[0]->refs, 1);
    ASSERT_EQ(kv_bs_tree_pair_pop(&a, &b, &stack), 1);
    EXPECT_EQ(b, root);
    // Held by a pair again: freeing the root keeps the left child alive.
    KV_BS_TREE* left = out[0];
    // A pair of a node with itself counts twice, hence refs 2 below. Freeing the root must then
    // detach this child and clear its parent, or the parent pointer would refer to freed memory.
    ASSERT_NE(kv_bs_tree_pair_push(left, left, &stack), nullptr);
    kv_bs_tree_free(root, 2);
    EXPECT_EQ(left->parent, nullptr);
    EXPECT_EQ(left->refs, 2);
    // With references outstanding the call leaves the node alone, so the pop below still reads
    // valid memory. Once that pop has dropped both references, the same call really frees it.
    kv_bs_tree_free(left, 2);  // still held: nothing
    ASSERT_EQ(kv_bs_tree_pair_pop(&a, &b, &stack), 1);
    kv_bs_tree_free(left, 2);  // LeakSanitizer checks that it went
    EXPECT_EQ(stack, nullptr);
}

// ---------------------------------------------------------------------------
// Parallelogram of an arc

TEST(ArcPgram, HoldsTheArcAndRefusesDegenerateLegs)
{
    for (double sweep : {0.3, 1.0, 1.5}) {
        KV_CURVE* a = arc(1, -2, 3, 0.2, 0.2 + sweep, 3);
        ASSERT_NE(a, nullptr);
        KV_SPLINE* bs = a->bs0;
        EXPECT_EQ(bs->n, 1) << sweep;
        double O[3], U[3], V[3], N[3], l1, l2;
        ASSERT_EQ(kv_arc_pgram(bs, O, U, V, &l1, &l2, N), 1);
        // The arc lies in z = 0, so its normal is +z or -z, and the absolute value accepts either
        // sense. It also justifies working with x and y alone in the frame coordinates below.
        EXPECT_NEAR(std::fabs(N[2]), 1.0, 1e-12);
        for (int i = 0; i <= 100; ++i) {
            const Pt p = kvtest::eval(bs, kvtest::t0_of(bs) + (kvtest::t1_of(bs) - kvtest::t0_of(bs)) * i / 100);
            // Coordinates of p in the (U, V) frame at O.
            const double dx = p[0] - O[0], dy = p[1] - O[1];
            // The two legs need not be perpendicular, so dot products would give wrong
            // coordinates. Cramer's rule solves p - O = x U + y V instead, and the arc is inside
            // when x stays in [0, l1] and y in [0, l2].
            const double det = U[0] * V[1] - U[1] * V[0];
            const double x = (dx * V[1] - dy * V[0]) / det, y = (U[0] * dy - U[1] * dx) / det;
            EXPECT_GE(x, -1e-9);
            EXPECT_LE(x, l1 + 1e-9);
            EXPECT_GE(y, -1e-9);
            EXPECT_LE(y, l2 + 1e-9);
        }
        free_crv(&a);
    }
    // Three control points on one line have parallel legs, which span no parallelogram, so the
    // answer is 0. The cubic below is refused as well, although its control points are not
    // collinear.
    KV_SPLINE* flat = kvtest::make_spline(2, 2, {0, 0, 1, 1}, {0, 0, 1, 0, 2, 0});
    double O[3], U[3], V[3], N[3], l1, l2;
    EXPECT_EQ(kv_arc_pgram(flat, O, U, V, &l1, &l2, N), 0);
    KV_SPLINE* cub = kvtest::make_spline(2, 3, clamped(3, 1), {0, 0, 1, 1, 2, 1, 3, 0});
    EXPECT_EQ(kv_arc_pgram(cub, O, U, V, &l1, &l2, N), 0);
    KV_OB* ob = flat;
    kv_delete(&ob);
    ob = cub;
    kv_delete(&ob);
}

// ---------------------------------------------------------------------------
// Direct routes

TEST(XccLines, SegmentPairsAgainstClosedForms)
{
    // Expected parameters follow from the end points. In the collinear overlap B starts at x = 2,
    // giving s = 2/4 = 0.5 and t = 0, and A ends at x = 4, giving s = 1 and t = (4 - 2)/4 = 0.5.
    // The two skew pairs lie 1e-7 and 1e-3 apart, on either side of the eps of 1e-6 used for the
    // run.
    struct Case {
        const char* what;
        std::vector<double> a0, a1, b0, b1;
        std::vector<std::vector<double>> want;  // s, t of each point
        int parallel;
        int status;
    } cases[] = {
        {"interior crossing", {0, 0}, {4, 2}, {0, 2}, {4, 0}, {{0.5, 0.5}}, 0, 0},
        {"shared end, once", {0, 0}, {1, 1}, {1, 1}, {3, 0}, {{1, 0}}, 0, 0},
        {"end to end, same direction", {0, 0}, {1, 0}, {1, 0}, {2, 0}, {{1, 0}}, 1, 0},
        {"T: an end on the other's interior", {0, 0}, {4, 0}, {1, -1}, {1, 0}, {{0.25, 1}}, 0, 0},
        {"collinear overlap", {0, 0}, {4, 0}, {2, 0}, {6, 0}, {{0.5, 0}, {1, 0.5}}, 1, 0},
        // No crossing step on a point: both of its ends project on A; its
        // tangent vanishes, so the flags report a failure (the points stay).
        {"zero-length B on A", {0, 0}, {4, 0}, {1, 0}, {1, 0}, {{0.25, 0}, {0.25, 1}}, 0, 2},
        {"zero-length B off A", {0, 0}, {4, 0}, {1, 1}, {1, 1}, {}, 0, 0},
        {"skew in 3-D", {0, 0, 0}, {2, 0, 0}, {1, -1, 1e-7}, {1, 1, 1e-7}, {{0.5, 0.5}}, 0, 0},
        {"skew apart", {0, 0, 0}, {2, 0, 0}, {1, -1, 1e-3}, {1, 1, 1e-3}, {}, 0, 0},
    };
    for (const Case& c : cases) {
        KV_CURVE* A = line(c.a0, c.a1);
        KV_CURVE* B = line(c.b0, c.b1);
        const XRun r = run(A, B, 1e-6);
        EXPECT_EQ(r.status, c.status) << c.what;
        ASSERT_EQ(r.hits.size(), c.want.size()) << c.what;
        for (size_t i = 0; i < c.want.size(); ++i) {
            EXPECT_NEAR(r.hits[i].s, c.want[i][0], 1e-12) << c.what;
            EXPECT_NEAR(r.hits[i].t, c.want[i][1], 1e-12) << c.what;
        }
        // The parallel flag is compared for single points between proper segments. A zero-length B
        // has no tangent, so there is no direction to be parallel to.
        if (c.want.size() == 1 && c.b0 != c.b1) {
            EXPECT_EQ(r.hits[0].parallel, c.parallel) << c.what;
        }
        if (c.want.size() == 2 && c.status == 0) {
            // Apart before the overlap, together along it, the end after.
            EXPECT_EQ(r.hits[0].from, 1) << c.what;
            EXPECT_EQ(r.hits[0].to, 0) << c.what;
            EXPECT_EQ(r.hits[1].from, 0) << c.what;
            EXPECT_EQ(r.hits[1].to, -1) << c.what;
        }
        expect_sound(A, B, r, 1e-6, c.what);
        free_crv(&A);
        free_crv(&B);
    }
}

TEST(XccCircle, LinesAndCirclesMeetWhereTheCircleEquationSays)
{
    // The circle x^2 + y^2 = 4 against y = c lines, crvA the circle.
    for (int dim : {2, 3}) {
        // (y 0 is left out: the seam of the closed circle would count twice.)
        for (double y : {0.3, 1.0, 1.9, 2.0, 2.5}) {
            KV_CURVE* C = circle(0, 0, 2, dim);
            std::vector<double> l0(dim, 0), l1(dim, 0);
            l0[0] = -3;
            l1[0] = 3;
            l0[1] = l1[1] = y;
            KV_CURVE* L = line(l0, l1);
            // The spline's current-node cursor and its type mark are saved because the driver
            // works on the caller's curve. Both must read the same after the run, or an
            // intersection would change its input.
            KV_NODE* cursor = C->bs0->node;
            const int ctype = C->bs0->ctype;
            const XRun r = run(C, L, 1e-6);
            EXPECT_EQ(r.status, 0);
            // The crossings lie at x = +-sqrt(4 - y^2), about +-0.62 for y = 1.9. At y = 2 they
            // merge into one touch, which must carry the parallel flag, and y = 2.5 misses the
            // circle.
            const size_t want = y < 2 ? 2 : (y == 2 ? 1 : 0);
            EXPECT_EQ(r.hits.size(), want) << "y " << y << " dim " << dim;
            for (const Hit& h : r.hits) {
                EXPECT_NEAR(h.A[1], y, 1e-9);
                EXPECT_NEAR(std::hypot(h.A[0], h.A[1]), 2.0, 1e-9);
                EXPECT_NEAR(h.B[0], h.A[0], 1e-6);
            }
            if (want == 1) {
                EXPECT_NE(r.hits[0].parallel, 0);
            }
            expect_sound(C, L, r, 1e-6, "circle-line");
            EXPECT_EQ(C->bs0->node, cursor);
            EXPECT_EQ(C->bs0->ctype, ctype);
            // Swapped: s now on the line.
            const XRun q = run(L, C, 1e-6);
            // Swapping the arguments reverses the order. The circle starts at (2, 0) and runs
            // counterclockwise, so it meets the right-hand point first, while the line starts at x
            // = -3 and meets the left-hand one first. Hence the index want - 1 - i.
            ASSERT_EQ(q.hits.size(), want);
            for (size_t i = 0; i < want; ++i)
                EXPECT_NEAR(kvtest::dist(q.hits[i].A, r.hits[want - 1 - i].B), 0, 1e-6);
            expect_sound(L, C, q, 1e-6, "line-circle");
            free_crv(&C);
            free_crv(&L);
        }
    }
    // Two circles, radius 2 at the origin and radius 1.5 at (3, 0):
    // x = (4 - 2.25 + 9) / 6.
    KV_CURVE* C1 = circle(0, 0, 2, 2);
    KV_CURVE* C2 = circle(3, 0, 1.5, 2);
    const XRun r = run(C1, C2, 1e-6);
    ASSERT_EQ(r.hits.size(), 2u);
    // Subtracting (x - 3)^2 + y^2 = 2.25 from x^2 + y^2 = 4 leaves 6x - 9 = 1.75, so x is about
    // 1.792 and y about +-0.889.
    const double x = (4 - 2.25 + 9) / 6.0;
    for (const Hit& h : r.hits) {
        EXPECT_NEAR(h.A[0], x, 1e-9);
        EXPECT_NEAR(std::fabs(h.A[1]), std::sqrt(4 - x * x), 1e-9);
    }
    expect_sound(C1, C2, r, 1e-6, "circles");
    free_crv(&C1);
    free_crv(&C2);
}

TEST(XccCircle, ACubicTouchingALineGivesOnePoint)
{
    // y = 3 t^2 (1 - t) ... a cubic with its top touching y = 4/9 at t = 2/3.
    KV_CURVE* X = kvtest::curve_of(kvtest::make_spline(2, 3, clamped(3, 1), {0, 0, 1, 0, 2, 1, 3, 0}));
    // Bernstein: y(t) = 3 t^2 (1 - t), maximum 4/9 at t = 2/3.
    KV_CURVE* L = line({-1, 4.0 / 9}, {4, 4.0 / 9});
    const XRun r = run(X, L, 1e-6);
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.hits.size(), 1u);
    // Near the top the curve falls away by about 3 d^2 for a parameter offset d, so everything
    // within roughly 6e-4 of 2/3 is already within eps of the line. The 1e-6 bound therefore
    // demands the touch itself, not just some point within tolerance.
    EXPECT_NEAR(r.hits[0].s, 2.0 / 3, 1e-6);
    EXPECT_NE(r.hits[0].parallel, 0);
    expect_sound(X, L, r, 1e-6, "touch");
    free_crv(&X);
    free_crv(&L);
}

TEST(XccCircle, ALineFarFromAnArcIsRejectedByItsParallelogram)
{
    KV_CURVE* Q = arc(0, 0, 1, 0.1, 1.4, 3);
    ASSERT_EQ(Q->bs0->n, 1);
    KV_CURVE* far = line({2, 2, 0}, {3, 2.5, 0});
    KV_CURVE* near = line({0.5, 0.5, 0}, {3, 3, 0});
    // A result of 0 rules the pair out before any solving. A result of 1 only says that the line
    // comes near the parallelogram, which holds the arc but is larger than it, so the solver still
    // has to decide.
    EXPECT_EQ(kv_xcc_line_arc_near(far->bs0, Q->bs0, 1e-6), 0);
    EXPECT_EQ(kv_xcc_line_arc_near(near->bs0, Q->bs0, 1e-6), 1);
    EXPECT_TRUE(run(Q, far, 1e-6).hits.empty());
    const XRun r = run(Q, near, 1e-6);
    ASSERT_EQ(r.hits.size(), 1u);
    EXPECT_NEAR(r.hits[0].A[0], std::sqrt(0.5), 1e-9);
    free_crv(&Q);
    free_crv(&far);
    free_crv(&near);
}

TEST(XccCircle, TheClosedFormFootOfAPointOnAnArcAgreesWithTheRootFinder)
{
    // Arcs (centre, radius, angles) of one span; points by angle, distance
    // from the centre in the plane and height above it.
    struct Arc {
        double cx, cy, r, a0, a1;
        int dim;
    };
    const Arc arcs[] = {{0, 0, 1, 0.1, 1.4, 2},      {0, 0, 1, 0.1, 1.4, 3},
                        {1, -2, 2.5, -1.3, 1.5, 3},  {0, 0, 1, 0, kPi / 2, 2},
                        {-3, 1, 0.5, 2.0, 4.9, 3},   {2, 1, 0.8, -0.4, 0.9, 3}};
    // The angles fall inside the arcs, on their ends, just beyond them and on the opposite side.
    // The radius factors put the point at the centre, inside, on and outside the circle; at the
    // centre every arc point is equally far, so the closed form must decline.
    const double angles[] = {0.0, 0.05, 0.7, 1.4, 1.45, 2.5, 3.9, 4.2, -0.3, -2.0};
    const double rads[] = {0.0, 0.3, 1.0, 2.7};
    const double heights[] = {0.0, 0.4};
    int one_span = 0;
    for (const Arc& a : arcs) {
        KV_CURVE* Q = arc(a.cx, a.cy, a.r, a.a0, a.a1, a.dim);
        ASSERT_NE(Q, nullptr);
        if (Q->bs0->n != 1) {
            // Split into spans: not for the closed form.
            const double P[3] = {a.cx + 2 * a.r, a.cy, 0};
            KV_PTCRV rec{};
            EXPECT_EQ(kv_xcc_arc_foot(P, Q->bs0, &rec), 0);
            free_crv(&Q);
            continue;
        }
        ++one_span;
        for (double ang : angles)
            for (double rf : rads)
                for (double h : heights) {
                    if (a.dim == 2 && h != 0) continue;
                    const double rho = rf * a.r;
                    const double P[3] = {a.cx + rho * std::cos(ang), a.cy + rho * std::sin(ang), h};
                    KV_PTCRV got{}, want{};
                    const int closed = kv_xcc_arc_foot(P, Q->bs0, &got);
                    EXPECT_EQ(closed, rf > 0 ? 1 : 0) << ang << " " << rf;
                    if (!closed) continue;
                    kv_pt_bez_nearest(P, Q->bs0, &want);
                    const std::string at = std::to_string(a.a0) + ".." + std::to_string(a.a1) +
                                           " " + std::to_string(ang) + " " + std::to_string(rf) +
                                           " " + std::to_string(h);
                    EXPECT_EQ(got.end_t, want.end_t) << at;
                    EXPECT_NEAR(got.end_dist, want.end_dist, 1e-12) << at;
                    // Stationary points on the range: the foot or the far point.
                    double rel = std::remainder(ang - a.a0, 2 * kPi);
                    if (rel < 0) rel += 2 * kPi;
                    const double span = a.a1 - a.a0;
                    const bool inside = rel < span - 1e-9 || rel > 2 * kPi - 1e-9;
                    const double far = std::fmod(rel + kPi, 2 * kPi);
                    const bool far_in = far > 1e-9 && far < span - 1e-9;
                    if (!inside && !far_in) {
                        // No stationary point is expected when both the foot and the far point
                        // clearly miss the arc. If either falls on an arc end within 1e-9,
                        // rounding may decide both ways and nothing is demanded.
                        if (rel > span + 1e-9 && rel < 2 * kPi - 1e-9 && far > span + 1e-9) {
                            EXPECT_EQ(got.in_flag, 0) << at;
                        }
                        continue;
                    }
                    ASSERT_EQ(got.in_flag, 1) << at;
                    ASSERT_EQ(want.in_flag, 1) << at;
                    EXPECT_NEAR(got.in_t, want.in_t, 1e-12) << at;
                    EXPECT_NEAR(got.in_dist, want.in_dist, 1e-12) << at;
                    // By Pythagoras the distance combines the in-plane gap with the height. For r
                    // = 1, rho = 0.3 and h = 0.4 the foot is hypot(0.7, 0.4), about 0.806 away,
                    // and the far point hypot(1.3, 0.4), about 1.360.
                    const double truth =
                        inside ? std::hypot(rho - a.r, h) : std::hypot(rho + a.r, h);
                    EXPECT_NEAR(got.in_dist, truth, 1e-12) << at;
                }
        free_crv(&Q);
    }
    // Arcs that were split into spans skip the comparison, so this guards against a loop that
    // passes without having tested the closed form.
    EXPECT_GE(one_span, 3);
    // A whole circle has several spans: not for the closed form.
    KV_CURVE* C = circle(0, 0, 1, 3);
    const double P[3] = {2, 0.5, 0};
    KV_PTCRV rec{};
    EXPECT_EQ(kv_xcc_arc_foot(P, C->bs0, &rec), 0);
    free_crv(&C);
}

TEST(XccCircle, LinesMeetOneSpanArcsWhereTheCircleEquationSays)
{
    // One-span arcs: centre, normal, start direction (unit, across the
    // normal), radius, angles; reparam c > 0: the quarter circle with
    // weights 1, c/sqrt(2), c^2 (same curve, another parameter).
    struct ArcCase {
        double C[3], N[3], U[3], r, a0, a1;
        int dim;
        double reparam;
    };
    const double s2 = std::sqrt(0.5);
    const ArcCase arcs[] = {
        {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 1, 0.1, 1.4, 2, 0},
        {{1, -2, 0.5}, {0, 0.6, 0.8}, {1, 0, 0}, 2.5, -1.3, 0.2, 3, 0},
        {{-3, 1, 2}, {s2, 0, s2}, {0, 1, 0}, 0.5, 2.0, 3.4, 3, 0},
        {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 1, 0, kPi / 2, 2, 3.0},
        {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 1, 0, kPi / 2, 2, 0.4},
    };
    // Lines in the arc's frame: the in-plane line x.n = c with n at angle
    // th, lifted by h along the normal; tilt leans it through the point
    // at angle th on the circle; cut ends the segment on that point.
    struct LineCase {
        const char* what;
        double th, c, h;
        bool tilt, cut;
    };
    constexpr double eps = 1e-6;
    size_t planted = 0;
    for (const ArcCase& q : arcs) {
        KV_CURVE* Q = nullptr;
        if (q.reparam > 0) {
            const double c = q.reparam;
            // Multiplying the weights by 1, c, c^2 changes only the parameter. The ratio w1^2 /
            // (w0 w2) stays (c^2 / 2) / c^2 = 1/2, the value of a quarter circle, while the middle
            // parameter no longer falls on the middle angle. Code that assumes symmetric weights
            // would report wrong parameters here.
            KV_SPLINE* bs = kvtest::make_spline(2, 2, {0, 0, 1, 1},
                                                {1, 0, 1, 1, 1, c * s2, 0, 1, c * c}, 1);
            bs->ctype = KV_BS_CIRCLE;
            Q = kvtest::curve_of(bs);
        } else {
            const double S[3] = {q.C[0] + q.r * q.U[0], q.C[1] + q.r * q.U[1], q.C[2] + q.r * q.U[2]};
            Q = kvtest::curve_of(kv_bs_arc(q.C, q.N, q.r, S, q.a0, q.a1, q.dim));
        }
        ASSERT_NE(Q, nullptr);
        ASSERT_EQ(Q->bs0->n, 1);
        {
            // Circle data are there (the closed forms apply).
            const double far[3] = {q.C[0] + 3 * q.r, q.C[1], q.C[2]};
            KV_PTCRV rec{};
            EXPECT_EQ(kv_xcc_arc_foot(far, Q->bs0, &rec), 1);
        }
        // V = N x U completes a right-handed frame, so the arc point at angle a is C + r (cos a U
        // + sin a V). This lets the same line cases be placed on tilted arcs as well as planar
        // ones.
        const double V[3] = {q.N[1] * q.U[2] - q.N[2] * q.U[1], q.N[2] * q.U[0] - q.N[0] * q.U[2],
                             q.N[0] * q.U[1] - q.N[1] * q.U[0]};
        auto at = [&](double x, double y, double z) {
            Pt P(q.dim);
            for (int c = 0; c < q.dim; ++c) P[c] = q.C[c] + x * q.U[c] + y * V[c] + z * q.N[c];
            return P;
        };
        auto on_arc = [&](double a) {
            double rel = std::remainder(a - q.a0, 2 * kPi);
            // An angle a hair below the start is kept as a tiny negative value. Wrapping it to
            // almost 2 pi would put a crossing exactly on the start point off the arc.
            if (rel < -1e-9) rel += 2 * kPi;
            return rel <= q.a1 - q.a0 + 1e-9;
        };
        const double mid = 0.5 * (q.a0 + q.a1), sweep = q.a1 - q.a0, r = q.r;
        // The cases through an arc end aim one crossing at it: with c = 0.3 r the line meets the
        // circle at th +- acos(0.3), so th = a0 + acos(0.3) puts the lower crossing on a0. The eps
        // cases place the gap at half and at three times the tolerance, clear of rounding at the
        // limit itself.
        const LineCase lines[] = {
            {"secant", mid, 0.5 * r, 0, false, false},
            {"secant off the middle", q.a0 + 0.3 * sweep, 0.8 * r, 0, false, false},
            {"through the start", q.a0 + std::acos(0.3), 0.3 * r, 0, false, false},
            {"through the end", q.a1 - std::acos(-0.2), -0.2 * r, 0, false, false},
            {"secant missing the arc", q.a1 + 1.5, 0.6 * r, 0, false, false},
            {"tangent", mid, r, 0, false, false},
            {"secant by 1e-9", mid, r - 1e-9, 0, false, false},
            {"missing by eps / 2", mid, r + 0.5 * eps, 0, false, false},
            {"missing by 3 eps", mid, r + 3 * eps, 0, false, false},
            {"above the plane by eps / 2", mid, 0.5 * r, 0.5 * eps, false, false},
            {"above the plane by 3 eps", mid, 0.5 * r, 3 * eps, false, false},
            {"piercing the plane on the arc", q.a0 + 0.4 * sweep, r, 0, true, false},
            {"ending on the arc", q.a0 + 0.6 * sweep, r, 0, false, true},
        };
        for (const LineCase& l : lines) {
            if (q.dim == 2 && (l.h != 0 || l.tilt)) continue;
            // The in-plane segments reach 3 r to both sides of their nearest point to the centre.
            // A chord is at most 2 r long, so the ends never cut a crossing off, except in the
            // "ending on the arc" case, which stops there on purpose.
            const double nx = std::cos(l.th), ny = std::sin(l.th), L = 3 * r;
            Pt l0, l1;
            if (l.tilt) {
                // The direction is 0.6 along the tangent and 0.8 along the normal, a unit vector,
                // and the segment's middle is the circle point at th. The line thus meets the
                // arc's plane in that one point. This needs a third dimension, which is why planar
                // arcs skip it.
                l0 = at(l.c * nx - 0.6 * L * ny, l.c * ny + 0.6 * L * nx, -0.8 * L);
                l1 = at(l.c * nx + 0.6 * L * ny, l.c * ny - 0.6 * L * nx, 0.8 * L);
            } else if (l.cut) {
                l0 = at((l.c + L) * nx, (l.c + L) * ny, 0);
                l1 = at(l.c * nx, l.c * ny, 0);
            } else {
                l0 = at(l.c * nx - L * ny, l.c * ny + L * nx, l.h);
                l1 = at(l.c * nx + L * ny, l.c * ny - L * nx, l.h);
            }
            // The truth: crossing angles of the in-plane line, on the arc;
            // within eps without crossing, the nearest point; a pierce or a
            // cut end meets at the point at th only.
            std::vector<double> want;
            double gap = std::fabs(l.h);
            if (l.tilt || l.cut) {
                want.push_back(l.th);
            } else if (std::fabs(l.c) < r) {
                // The line at distance c meets the circle at th +- acos(c / r). For the arc
                // 0.1..1.4 and "secant off the middle", th = 0.49 and acos(0.8) = 0.644, giving
                // -0.154, which is off the arc, and 1.134, which is on it, so one point is
                // expected.
                const double half = std::acos(l.c / r);
                for (double a : {l.th - half, l.th + half})
                    if (on_arc(a)) want.push_back(a);
            } else if (std::fabs(l.c) - r < eps) {
                gap = std::hypot(gap, std::fabs(l.c) - r);
                if (on_arc(l.th)) want.push_back(l.th);
            }
            // gap is the distance the reported points must show: the height, combined with the
            // in-plane miss when the line passes outside the circle. At eps or more the expected
            // set is emptied, even if the angles were on the arc.
            if (gap >= eps) want.clear();
            planted += want.size();
            const std::string at_what = std::string(l.what) + " on arc " +
                                        std::to_string(q.a0) + ".." + std::to_string(q.a1) +
                                        " reparam " + std::to_string(q.reparam);
            KV_CURVE* Ln = line(l0, l1);
            // Both argument orders are run because the roles of s and t, and with them the
            // sorting, change with the order. arc_pt picks the point on the arc in either case.
            for (int order = 0; order < 2; ++order) {
                const XRun run_ = order ? run(Ln, Q, eps) : run(Q, Ln, eps);
                EXPECT_EQ(run_.status, 0) << at_what;
                auto arc_pt = [&](const Hit& h) { return order ? h.B : h.A; };
                // Near tangency the two crossings and the touch between
                // them may all be reported; each lies within eps.
                if (std::string(l.what) != "secant by 1e-9") {
                    EXPECT_EQ(run_.hits.size(), want.size()) << at_what << " order " << order;
                }
                for (double a : want) {
                    const Pt P = at(r * std::cos(a), r * std::sin(a), 0);
                    int found = 0;
                    for (const Hit& h : run_.hits)
                        if (kvtest::dist(arc_pt(h), P) < 1e-9) {
                            ++found;
                            EXPECT_NEAR(h.dist, gap, 1e-12) << at_what;
                        }
                    // Exactly one match rules out a missing point as well as a duplicate. This
                    // still applies to the near tangency, whose total count is left open above.
                    EXPECT_EQ(found, 1) << at_what << " angle " << a << " order " << order;
                }
                if (order)
                    expect_sound(Ln, Q, run_, eps, at_what.c_str());
                else
                    expect_sound(Q, Ln, run_, eps, at_what.c_str());
            }
            free_crv(&Ln);
        }
        free_crv(&Q);
    }
    // Some cases expect no point on some arcs, so the total shows that enough real meetings were
    // checked.
    EXPECT_GE(planted, 40u);
    // All weights negated (the same quarter circle): beyond the half-angle
    // map, the closed forms refuse it.
    KV_SPLINE* neg = kvtest::make_spline(2, 2, {0, 0, 1, 1}, {1, 0, -1, 1, 1, -s2, 0, 1, -1}, 1);
    neg->ctype = KV_BS_CIRCLE;
    const double P[3] = {0.5, 0.6, 0};
    KV_PTCRV rec{};
    EXPECT_EQ(kv_xcc_arc_foot(P, neg, &rec), 0);
    KV_OB* ob = neg;
    kv_delete(&ob);
}

TEST(XccCircle, ACircleMarkWithoutCircleDataGoesThroughTheDriver)
{
    // An elliptic quadratic arc marked CIRCLE against a cubic: the points
    // are those of the same arc unmarked (the subdivision route).
    // Quarter ellipse x = 2 cos, y = sin: (2,0) w1, (2,1) w sqrt(1/2), (0,1) w1.
    const double w = std::sqrt(0.5);
    KV_CURVE* E = kvtest::curve_of(kvtest::make_spline(2, 2, {0, 0, 1, 1}, {2, 0, 1, 2, 1, w, 0, 1, 1}, 1));
    KV_CURVE* X = kvtest::curve_of(kvtest::make_spline(2, 3, clamped(3, 2), {0, 0, 1, 1.5, 2, -0.5, 2, 2, 3, 0}));
    // With the mark cleared the arc goes through subdivision and gives the reference result. The
    // second run uses the same spline with the mark set and must agree, even though the arc is an
    // ellipse with half axes 2 and 1 that has no circle radius to offer.
    E->bs0->ctype = 0;
    const XRun plain = run(E, X, 1e-6);
    E->bs0->ctype = KV_BS_CIRCLE;
    const XRun marked = run(E, X, 1e-6);
    EXPECT_EQ(E->bs0->ctype, KV_BS_CIRCLE);
    EXPECT_EQ(marked.status, 0);
    ASSERT_FALSE(plain.hits.empty());
    ASSERT_EQ(marked.hits.size(), plain.hits.size());
    for (size_t i = 0; i < plain.hits.size(); ++i) {
        EXPECT_NEAR(marked.hits[i].s, plain.hits[i].s, 1e-8);
        EXPECT_NEAR(marked.hits[i].t, plain.hits[i].t, 1e-8);
    }
    expect_sound(E, X, marked, 1e-6, "marked ellipse");
    EXPECT_EQ(oracle_crossings(E, X).size(), plain.hits.size());
    free_crv(&E);
    free_crv(&X);
}

// ---------------------------------------------------------------------------
// Driver

TEST(Xcc, GuardsAndStatuses)
{
    KV_CURVE* A = line({0, 0}, {2, 2});
    KV_CURVE* B = line({0, 2}, {2, 0});
    KV_XCC_HEADER* h = kv_bld_xcc_header(A, B, 0, nullptr);
    int32_t st = -1;
    kv_xcc_eps(h, &st);
    // An eps of 0 is replaced by the default 1e-6, and the value actually used is written back
    // into the header.
    EXPECT_EQ(h->eps, 1e-6);
    EXPECT_EQ(st, 0);
    EXPECT_NE(h->ccxd0, nullptr);
    kv_free_xcc_header(&h);
    EXPECT_EQ(h, nullptr);
    // One object twice.
    EXPECT_TRUE(run(A, A, 1e-3).hits.empty());
    EXPECT_EQ(run(A, A, 1e-3).status, 0);
    // Dimensions differ.
    KV_CURVE* C = line({0, 0, 0}, {2, 2, 0});
    EXPECT_EQ(run(A, C, 1e-6).status, 4);
    // Not connected: status 1, unless the boxes are apart.
    B->form = -1;
    XRun r = run(A, B, 1e-6);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.hits.empty());
    KV_CURVE* far = line({10, 10}, {11, 11});
    far->form = -1;
    // Disjoint boxes give status 0 with no points even though this curve is marked as not
    // connected. The box rejection thus comes before the connectivity check, while B, whose box
    // overlaps A's, gets status 1.
    EXPECT_EQ(run(A, far, 1e-6).status, 0);
    free_crv(&A);
    free_crv(&B);
    free_crv(&C);
    free_crv(&far);
}

TEST(Xcc, RingInsertionOrdersAndMergesByTheStatedRules)
{
    KV_XCC_HEADER h{};
    const double P[3] = {0, 0, 0};
    auto pt = [&](double s, double t, int from, int to) {
        KV_CCXD* x = kv_bld_ccxd_node(nullptr, nullptr, s, t, P, P, 0, 0, 3);
        x->from = from;
        x->to = to;
        return x;
    };
    KV_CCXD* cursor = nullptr;
    const double ss[][2] = {{0.5, 0}, {0.1, 0}, {0.9, 0}, {0.5, 0.2}, {0.5, -0.2}, {0.3, 0}};
    // The points arrive out of order, with one cursor carried from call to call, so the insertion
    // has to search both ways from the last position. A pointer left non-null means the node went
    // into the ring; the ring then owns it.
    for (auto& v : ss) {
        KV_CCXD* x = pt(v[0], v[1], 1, -1);
        kv_xcc_insert_pt(&h, &cursor, &x);
        EXPECT_NE(x, nullptr);
    }
    // An equal point (within 1e-10) merges: 0 wins over 1, 1 over -1.
    KV_CCXD* same = pt(0.5 + 5e-11, 0.2, 0, 1);
    kv_xcc_insert_pt(&h, &cursor, &same);
    // The merged node is consumed and its pointer cleared. Its flags 0, 1 combine with the stored
    // 1, -1 to give 0, 1, while the stored s stays exactly 0.5, which the exact comparison below
    // relies on.
    EXPECT_EQ(same, nullptr);
    std::vector<std::vector<double>> got;
    KV_CCXD* x = h.ccxd0;
    do {
        got.push_back({x->s, x->t, (double)x->from, (double)x->to});
        x = x->next;
    } while (x != h.ccxd0);
    const std::vector<std::vector<double>> want = {
        {0.1, 0, 1, -1}, {0.3, 0, 1, -1}, {0.5, -0.2, 1, -1}, {0.5, 0, 1, -1},
        {0.5, 0.2, 0, 1}, {0.9, 0, 1, -1}};
    EXPECT_EQ(got, want);
    // Knot marks order two points at one parameter.
    KV_CCXD* n = pt(0.4, 0, 1, 1);
    KV_CCXD* p = pt(0.4 + 5e-11, 0, 1, 1);
    // The two parameters differ by 5e-11, within the merging tolerance, so without marks they
    // would count as equal. The marks -1 and 1 put the first point before the second, and since s
    // already agrees with that order it is left unchanged.
    n->at_s_knot = -1;
    p->at_s_knot = 1;
    EXPECT_EQ(kv_ccxd_compare(n, p), -1);
    EXPECT_EQ(n->s, 0.4);
    // With the marks exchanged the first point must come second although its s is smaller. The
    // comparison then raises its s to the other's value so that the ring stays ascending:
    // comparing can modify a node.
    n->at_s_knot = 1;
    p->at_s_knot = -1;
    EXPECT_EQ(kv_ccxd_compare(n, p), 1);
    EXPECT_EQ(n->s, 0.4 + 5e-11);
    kv_free_ccxd(&n);
    kv_free_ccxd(&p);
    kv_free_ccxd(&h.ccxd0);
}

TEST(Xcc, MergeFlagsUnifiesCoincidentPointsAndTheSeamOfAClosedCurve)
{
    KV_CURVE* C = circle(0, 0, 1, 2);
    ASSERT_GE(C->form, 1);
    double d[2];
    ASSERT_EQ(kv_crv_domain(C, d), 0);
    KV_XCC_HEADER h{};
    h.crvA = C;
    const double P[3] = {0, 0, 0};
    // a and e sit at the two ends of the closed circle's domain, one place on the curve, and b and
    // c lie 1e-11 apart in the middle. The t values all differ, so the pairing can rest on s
    // alone.
    KV_CCXD* a = kv_bld_ccxd_node(nullptr, nullptr, d[0], 0, P, P, 0, 0, 3);
    KV_CCXD* b = kv_bld_ccxd_node(a, nullptr, 0.5 * (d[0] + d[1]), 0.1, P, P, 0, 0, 3);
    KV_CCXD* c = kv_bld_ccxd_node(a, nullptr, 0.5 * (d[0] + d[1]) + 1e-11, 0.2, P, P, 0, 0, 3);
    KV_CCXD* e = kv_bld_ccxd_node(a, nullptr, d[1], 0.3, P, P, 0, 0, 3);
    h.ccxd0 = a;
    a->from = -1;
    a->to = 1;
    e->from = 0;
    e->to = -1;
    b->from = 1;
    b->to = -1;
    c->from = -1;
    c->to = 0;
    c->at_s_knot = -1;
    kv_xcc_merge_flags(&h);
    // Both members of a pair end up with the same flags, under the rule that 0 beats 1 and 1 beats
    // -1. At the seam from combines -1 and 0 into 0, and to combines 1 and -1 into 1.
    EXPECT_EQ(a->from, 0);
    EXPECT_EQ(e->from, 0);
    EXPECT_EQ(a->to, 1);
    EXPECT_EQ(e->to, 1);
    EXPECT_EQ(b->from, 1);
    EXPECT_EQ(c->from, 1);
    EXPECT_EQ(b->to, 0);
    EXPECT_EQ(c->to, 0);
    // The knot mark is shared as well: c carried -1, and both points of the pair end with 1.
    EXPECT_EQ(b->at_s_knot, 1);
    EXPECT_EQ(c->at_s_knot, 1);
    kv_free_ccxd(&h.ccxd0);
    free_crv(&C);
}

// Random control points in [-1, 1]^dim, clamped uniform knots.
KV_CURVE* random_spline(std::mt19937& g, int dim, int m, int spans, bool rat, double t0 = 0)
{
    // The weights stay in [0.5, 2], so the denominator cannot vanish. Values are drawn in sequence
    // from the caller's generator, so adding a draw or a trial changes every later curve. The
    // standard does not fix the distribution's algorithm, so another library may produce other
    // curves from the same seed.
    std::uniform_real_distribution<double> u(-1, 1), w(0.5, 2);
    std::vector<double> k = clamped(m, spans), pts;
    for (double& x : k) x += t0;
    for (int i = 0; i < spans + m; ++i) {
        for (int c = 0; c < dim; ++c) pts.push_back(u(g));
        if (rat) pts.push_back(w(g));
    }
    return kvtest::curve_of(kvtest::make_spline(dim, m, k, pts, rat ? 1 : 0));
}

TEST(Xcc, RandomPlanarPairsFindEveryCrossingOnce)
{
    std::mt19937 g(61);
    int total = 0;
    for (int trial = 0; trial < 24; ++trial) {
        KV_CURVE* A;
        KV_CURVE* B;
        // The trial number selects one of six pairings, four rounds of each, so that spline,
        // rational, degree-one, circle and arc inputs all pass through the driver.
        switch (trial % 6) {
        case 0: A = random_spline(g, 2, 3, 4, false); B = random_spline(g, 2, 3, 3, false); break;
        case 1: A = random_spline(g, 2, 3, 5, true); B = random_spline(g, 2, 2, 3, false); break;
        case 2: A = random_spline(g, 2, 3, 6, false); B = circle(0.1 * trial / 24, 0, 0.6, 2); break;
        case 3: A = circle(0, 0.2, 0.7, 2); B = random_spline(g, 2, 3, 1, false); break;
        case 4: A = random_spline(g, 2, 1, 5, false); B = random_spline(g, 2, 3, 4, true); break;
        default: A = arc(0, 0, 0.8, 0.3, 4.0, 2); B = line({-1, -0.9 + 0.07 * trial}, {1, 0.5}); break;
        }
        ASSERT_TRUE(A && B);
        const XRun r = run(A, B, 1e-6);
        EXPECT_EQ(r.status, 0) << trial;
        expect_sound(A, B, r, 1e-6, "random");
        const std::vector<Pt> want = oracle_crossings(A, B);
        // Equal counts together with exactly one hit near each oracle point mean that no crossing
        // is missed and none is reported twice.
        EXPECT_EQ(r.hits.size(), want.size()) << "trial " << trial;
        for (const Pt& p : want) {
            int near = 0;
            // A shallow crossing moves the chords' crossing along the curves.
            for (const Hit& h : r.hits) near += kvtest::dist(h.A, p) < 2e-3;
            EXPECT_EQ(near, 1) << "trial " << trial << " at " << p[0] << " " << p[1];
        }
        total += (int)want.size();
        free_crv(&A);
        free_crv(&B);
    }
    EXPECT_GT(total, 30);
}

TEST(Xcc, SpatialCubicsMeetOnlyWhereTheyWereMadeTo)
{
    std::mt19937 g(7);
    std::uniform_real_distribution<double> u(0.05, 0.95);
    for (int trial = 0; trial < 10; ++trial) {
        KV_CURVE* A = random_spline(g, 3, 3, 5, trial % 2 == 1);
        // B is kept non-rational because its control points are translated below by adding a plain
        // offset. With weighted coordinates the offset would have to be multiplied by each weight.
        KV_CURVE* B = random_spline(g, 3, 3, 4, false);
        double da[2], db[2];
        kv_crv_domain(A, da);
        kv_crv_domain(B, db);
        const double s0 = da[0] + (da[1] - da[0]) * u(g), t0 = db[0] + (db[1] - db[0]) * u(g);
        const Pt pa = kvtest::crv_eval(A, s0), pb = kvtest::crv_eval(B, t0);
        // Move B so that B(t0) = A(s0).
        for (KV_NODE* x = B->bs0->node0; x; x = x->next)
            if (x->Pw)
                for (int c = 0; c < 3; ++c) x->Pw[c] += pa[c] - pb[c];
        // The control points were changed in place, so the cached boxes of both the spline and the
        // curve no longer fit. Left as they were, they could make the driver reject the pair or
        // prune the portion that holds the meeting point.
        kv_box_set_stale(B->bs0->box);
        kv_box_set_stale(B->box);
        const XRun r = run(A, B, 1e-6);
        EXPECT_EQ(r.status, 0);
        expect_sound(A, B, r, 1e-6, "spatial");
        // Two random curves in space generally do not meet, so the point planted at (s0, t0)
        // should be the only one.
        ASSERT_EQ(r.hits.size(), 1u) << trial;
        EXPECT_NEAR(r.hits[0].s, s0, 1e-6) << trial;
        EXPECT_NEAR(r.hits[0].t, t0, 1e-6) << trial;
        free_crv(&A);
        free_crv(&B);
    }
}

TEST(Xcc, OverlapsGiveTheirEndsWithSideCodesZeroBetween)
{
    // Two three-span cubics on the same spline, one a copy over [1, 3] of
    // the first's domain: their shared stretch.
    std::mt19937 g(3);
    KV_CURVE* A = random_spline(g, 2, 3, 3, false);
    // The copy is complete, so the shared stretch is the whole domain and its ends lie at s = 0
    // and s = 3, the values checked below.
    KV_OB* copy = kv_copy(A);
    KV_CURVE* B = (KV_CURVE*)copy;
    const XRun r = run(A, B, 1e-6);
    EXPECT_EQ(r.status, 0);
    ASSERT_GE(r.hits.size(), 2u);
    EXPECT_NEAR(r.hits.front().s, 0, 1e-10);
    EXPECT_NEAR(r.hits.back().s, 3, 1e-10);
    // Points may also be reported inside the stretch, so the check runs over neighbours: leaving
    // one point and arriving at the next must both say that the curves run together.
    for (size_t i = 0; i + 1 < r.hits.size(); ++i) {
        EXPECT_EQ(r.hits[i].to, 0) << i;
        EXPECT_EQ(r.hits[i + 1].from, 0) << i;
    }
    expect_sound(A, B, r, 1e-6, "overlap");
    free_crv(&A);
    free_crv(&B);
}

TEST(Xcc, PairsWithinALargeEpsAreKept)
{
    // Two bumps 3 apart at their closest, each of two spans; eps 4 must
    // find the approach (a squared distance 9 against 4 would drop it).
    KV_CURVE* A = kvtest::curve_of(kvtest::make_spline(2, 3, clamped(3, 2), {-4, 0, -2, 0, 0, 3, 2, 0, 4, 0}));
    KV_CURVE* B = kvtest::curve_of(kvtest::make_spline(2, 3, clamped(3, 2), {-4, 9, -2, 9, 0, 1, 2, 9, 4, 9}));
    // The reference distance comes from sampling A around its top and searching B for the nearest
    // point. At parameter 1 the middle control points weigh 1/4, 1/2, 1/4, so A peaks at y = 1.5
    // and B dips to 9/4 + 1/2 + 9/4 = 5.
    double dmin = 1e9;
    for (int i = 0; i <= 100; ++i) {
        const Pt p = kvtest::crv_eval(A, 0.8 + 0.4 * i / 100);
        double d = 0;
        kvtest::crv_nearest_t(B, p, &d, 801);
        dmin = std::min(dmin, d);
    }
    ASSERT_LT(dmin, 4);
    const XRun r = run(A, B, 4.0);
    EXPECT_EQ(r.status, 0);
    ASSERT_FALSE(r.hits.empty());
    double best = 1e9;
    for (const Hit& h : r.hits) best = std::min(best, h.dist);
    // Being within eps is not enough, since many pairs of points are closer than 4. The best
    // reported point has to be the actual closest approach.
    EXPECT_NEAR(best, dmin, 1e-6);
    free_crv(&A);
    free_crv(&B);
}

TEST(Xcc, SplineOverlapTestsKnowDirectionAndShift)
{
    // A graph over x: no self-crossing to confuse the ring.
    KV_CURVE* A = kvtest::curve_of(
        kvtest::make_spline(2, 3, clamped(3, 3), {0, 0, 1, 1, 2, -1, 3, 0.5, 4, 0, 5, 1}));
    KV_SPLINE* a = A->bs0;
    KV_SPLINE* same = kv_bs_copy(a, nullptr, nullptr);
    KV_SPLINE* rev = kv_bs_copy(a, nullptr, nullptr);
    kv_bs_reverse(rev);
    KV_SPLINE* shifted = kv_bs_copy(a, nullptr, nullptr);
    for (KV_NODE* x = shifted->node0; x; x = x->next)
        if (x->Pw) x->Pw[1] += 1e-4;
    kv_box_set_stale(shifted->box);
    int32_t st = 0;
    // The result carries the direction: 1 for an overlap run the same way, -1 for one run in
    // reverse and 0 for none. The shift of 1e-4 is a hundred times eps, so it must count as no
    // overlap.
    EXPECT_EQ(kv_bs_overlap(a, same, 1e-6, &st), 1);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(kv_bs_overlap(a, rev, 1e-6, &st), -1);
    EXPECT_EQ(kv_bs_overlap(a, shifted, 1e-6, &st), 0);
    double dev = -1;
    EXPECT_EQ(kv_bs_overlap_dev(a, same, 1e-6, &dev, &st), 1);
    EXPECT_LT(dev, 1e-9);
    EXPECT_EQ(kv_bs_overlap_dev(a, shifted, 1e-6, &dev, &st), 0);
    EXPECT_GT(dev, 1e-6);
    // Moving a curve up by 1e-4 leaves each point at most that far from the moved curve, and less
    // where the curve is steep, so the shift bounds the deviation from above.
    EXPECT_LE(dev, 1e-4 * (1 + 1e-9));
    // The spline is a ring of one inside its curve, linked to itself. The overlap tests must leave
    // that link as they found it, since A is still used and freed as a curve.
    EXPECT_EQ(a->next, a);
    // Steep in the middle and on a domain away from 0: [10, 13].
    KV_SPLINE* steep = kvtest::make_spline(2, 3, {10, 10, 10, 11, 12, 13, 13, 13},
                                           {0, 0, 1, 1, -1, 2, 0.5, 3, 0, 4, 1, 5});
    KV_SPLINE* steep2 = kv_bs_copy(steep, nullptr, nullptr);
    EXPECT_EQ(kv_bs_overlap(steep, steep2, 1e-6, &st), 1);
    kv_bs_reverse(steep2);
    EXPECT_EQ(kv_bs_overlap(steep, steep2, 1e-6, &st), -1);
    for (KV_SPLINE* s : {same, rev, shifted, steep, steep2}) {
        KV_OB* ob = s;
        kv_delete(&ob);
    }
    free_crv(&A);
}

TEST(Xcc, TidyKeepsTheCircleMarkOfARealCircle)
{
    KV_CURVE* C = circle(1, 2, 3, 3);
    ASSERT_EQ(C->bs0->ctype, KV_BS_CIRCLE);
    kv_bs_tidy(C->bs0);
    EXPECT_EQ(C->bs0->ctype, KV_BS_CIRCLE);
    // Squashed: no longer circular arcs.
    for (KV_NODE* x = C->bs0->node0; x; x = x->next)
        if (x->Pw) x->Pw[1] *= 0.5;
    // Halving every y turns the circle of radius 3 into an ellipse with half axes 3 and 1.5. The
    // stored mark is then out of date, and tidying has to compare it with the control points and
    // drop it.
    kv_bs_tidy(C->bs0);
    EXPECT_NE(C->bs0->ctype, KV_BS_CIRCLE);
    free_crv(&C);
}

}  // namespace

}  // namespace xcc_test
