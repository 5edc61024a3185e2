// Polynomial segments: the three forms round-trip and share objects as
// stated, the span request, the cached capsule tree and the point search
// against points placed by the test's own evaluation.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/curve/kv_ply.h"
#include "kv/object/base/kv_init.h"
#include "kv_test_util.h"
#include "span_fixtures.h"

namespace ply_test {

namespace {

using kvtest::SpanData;

// Builds a segment that holds only its Bezier form, so the tree or any other form has to be
// derived from that one on request. The spline is handed over with it: the tests never delete it
// themselves and release the segment with kv_ply_free.
KV_PLY* ply_of(const SpanData& d)
{
    KV_PLY* p = kv_ply_new(d.dim);
    p->bez_form = kvtest::make_bez(d);
    return p;
}

// Euclidean control points (and weights) of a Bezier form.
std::vector<double> euclid_pts(KV_SPLINE* bez)
{
    std::vector<double> v;
    KV_NODE* x = bez->node0;
    // A span of degree m has m + 1 control points, one per node, so the walk counts nodes and does
    // not look for a null end.
    for (int i = 0; i <= bez->m; ++i, x = x->next) {
        const double w = bez->rat ? x->Pw[bez->dim] : 1.0;
        // A rat of -1 marks coordinates stored multiplied by their weight. Dividing brings them
        // back to Euclidean: Pw = (2, 4, 6, 2) gives the point (1, 2, 3) with weight 2. The weight
        // is pushed undivided, so both rational forms yield the same list.
        const double f = bez->rat == -1 ? 1.0 / w : 1.0;
        for (int c = 0; c < bez->dim; ++c) v.push_back(x->Pw[c] * f);
        v.push_back(w);
    }
    return v;
}

// Counts the nodes recursively, with a null tree as 0. Comparing counts before and after a search
// shows whether it split anything.
int tree_nodes(const KV_CAPTREE* n)
{
    return n ? 1 + tree_nodes(n->left) + tree_nodes(n->right) : 0;
}

TEST(PlyForms, RoundTripAndSharing)
{
    std::mt19937 rng(24);
    for (int rat = 0; rat < 2; ++rat)
        for (int m = 1; m <= 6; ++m) {
            SpanData d = kvtest::random_span(rng, 3, m, rat);
            // An interval other than [0, 1] makes the round trip prove that the power form carries
            // the parameter range too; both ends are compared exactly below.
            d.a = 0.5;
            d.b = 3.0;
            KV_PLY* p = ply_of(d);
            KV_SPLINE* hom = kv_ply_homog(p);
            KV_SPLINE* pw = kv_ply_pow(p);
            ASSERT_TRUE(hom && pw);
            // With all weights 1 the homogeneous and Euclidean points coincide, so a polynomial
            // segment uses one spline for both forms. A rational one needs two objects.
            EXPECT_EQ(hom == p->bez_form, rat == 0);
            EXPECT_EQ(hom->rat, rat ? -1 : 0);
            // A second segment made from the power form alone.
            KV_PLY* q = kv_ply_new(3);
            // A copy is needed because pw belongs to p, and p and q are freed separately.
            q->pow_form = kv_bez_copy(pw, nullptr);
            KV_SPLINE* bez = kv_ply_bez(q);
            ASSERT_NE(bez, nullptr);
            EXPECT_EQ(bez == q->hom_form, rat == 0);
            // Asking for the Bezier form has already filled hom_form on the way, and this request
            // must return that same object.
            EXPECT_EQ(kv_ply_homog(q), q->hom_form);
            const auto want = euclid_pts(p->bez_form), got = euclid_pts(bez);
            ASSERT_EQ(want.size(), got.size());
            for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12);
            EXPECT_EQ(*bez->node0->t, d.a);
            EXPECT_EQ(*bez->noden->t, d.b);
            const auto hw = euclid_pts(q->hom_form);
            for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(hw[i], want[i], 1e-12);
            kv_ply_free(&p);
            kv_ply_free(&q);
            EXPECT_EQ(q, nullptr);
        }
    // A polynomial segment from its homogeneous form: one object, freed once.
    SpanData d = kvtest::random_span(rng, 2, 3, false);
    KV_PLY* p = kv_ply_new(2);
    p->hom_form = kvtest::make_bez(d);
    EXPECT_EQ(kv_ply_bez(p), kv_ply_homog(p));
    kv_ply_free(&p);
    // With no form to start from, each request returns null, and the segment can still be freed.
    KV_PLY* none = kv_ply_new(2);
    EXPECT_EQ(kv_ply_bez(none), nullptr);
    EXPECT_EQ(kv_ply_homog(none), nullptr);
    EXPECT_EQ(kv_ply_pow(none), nullptr);
    kv_ply_free(&none);
}

TEST(PlyForms, FromSpanRequest)
{
    // Cubic on [0, 1, 1, 1, 3]: spans [0, 1] and [1, 3] and empty ones.
    KV_SPLINE* bs =
        kvtest::make_spline(3, 3, {0, 0, 0, 1, 1, 1, 3, 3, 3},
                            {0, 0, 0, 1, 2, 0, 2, -1, 1, 3, 0, 0, 4, 1, 1, 5, 0, 2, 6, 2, 0});
    ASSERT_NE(bs, nullptr);
    KV_NODE* empty = bs->node0->next;  // [1, 1]
    // The knot 1 occurs three times. The node after node0 is its first copy, and two steps on is
    // the third, the one whose next knot is 3.
    KV_NODE* second = empty->next->next;
    ASSERT_EQ(*second->t, 1.0);
    ASSERT_EQ(*second->next->t, 3.0);
    // Saved to check that taking a span out leaves the spline's current node where it was.
    KV_NODE* cursor = bs->node;
    KV_PLY_REQ req{bs, empty, 1, {7, 7, 7}, {8, 8, 8}};
    // A non-null junk value, so the null check below proves that the call writes the result even
    // for an empty span.
    KV_PLY* p = reinterpret_cast<KV_PLY*>(1);
    EXPECT_EQ(kv_ply_from_span(&req, &p), 0);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(req.want_box, 1);
    EXPECT_EQ(req.box_min[0], 7);
    // The same request is used again. The empty span left want_box set and the box untouched, so
    // this call still has the box to fill; it then clears the flag.
    req.node = second;
    EXPECT_EQ(kv_ply_from_span(&req, &p), 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(req.want_box, 0);
    EXPECT_EQ(p->bez_form->ctype, KV_BS_BEZIER);
    EXPECT_EQ(bs->node, cursor);
    EXPECT_EQ(*p->bez_form->node0->t, 1.0);
    EXPECT_EQ(*p->bez_form->noden->t, 3.0);
    // The box holds the span's points (dense samples of the spline).
    for (int i = 0; i <= 50; ++i) {
        const auto X = kvtest::eval(bs, 1.0 + 2.0 * i / 50);
        for (int c = 0; c < 3; ++c) {
            EXPECT_LE(req.box_min[c], X[c] + 1e-12);
            EXPECT_GE(req.box_max[c], X[c] - 1e-12);
        }
    }
    KV_PLY* q = nullptr;
    // The return value tells whether the box was filled, not whether a segment was made: here it
    // is 0 and q is still valid.
    EXPECT_EQ(kv_ply_from_span(&req, &q), 0);  // flag now clear
    ASSERT_NE(q, nullptr);
    kv_ply_free(&p);
    kv_ply_free(&q);
    kvtest::del(bs);
}

// Points 1e-7 off random spans are found, 1e-5 off are not; the parameter's
// point lies within 1e-6.
TEST(PlyPointOn, FindsPointsNearTheSegment)
{
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> u(0, 1);
    int found = 0, tried = 0;
    for (int rat = 0; rat < 2; ++rat)
        for (int m = 1; m <= 5; ++m)
            for (int dim = 2; dim <= 3; ++dim) {
                SpanData d = kvtest::random_span(rng, dim, m, rat);
                d.a = 2;
                d.b = 4;
                KV_PLY* p = ply_of(d);
                for (int k = 0; k < 10; ++k) {
                    const double t = d.a + (d.b - d.a) * u(rng);
                    auto X = kvtest::span_point(d, t);
                    auto Y = kvtest::span_point(d, std::min(d.b, t + 1e-6));
                    // Off along a direction normal to the chord of a short step.
                    double dx = Y[0] - X[0], dy = Y[1] - X[1], len = std::hypot(dx, dy);
                    // The step shrinks to nothing when t is at the end of the interval, and
                    // dividing by its length would then give no usable direction.
                    if (len < 1e-12) continue;
                    for (double off : {1e-7, 1e-5}) {
                        // The step turned by a quarter in the x-y plane: (3, 4) of length 5
                        // becomes (-0.8, 0.6). z stays as it is.
                        double P[3] = {X[0] - dy / len * off, X[1] + dx / len * off, X[2]};
                        double dist = 0;
                        // The expected answer rests on the measured distance, not on off, since a
                        // shifted point may lie closer to another part of the curve.
                        kvtest::span_nearest(d, P, &dist, 301);
                        double s = -1;
                        int32_t err = -1;
                        const int r = kv_ply_pt_on(p, P, &s, &err);
                        // A miss is not an error, so err must be 0 for both offsets.
                        EXPECT_EQ(err, 0);
                        ++tried;
                        // Distances from 0.9e-6 to 1.1e-6 are left unjudged, because rounding may
                        // tip them either way at the 1e-6 tolerance.
                        if (dist < 0.9e-6) {
                            ASSERT_EQ(r, 1) << "m=" << m << " t=" << t << " off=" << off;
                            const auto Z = kvtest::span_point(d, s);
                            EXPECT_LT(std::hypot(std::hypot(Z[0] - P[0], Z[1] - P[1]), Z[2] - P[2]),
                                      1e-6);
                            ++found;
                        } else if (dist > 1.1e-6) {
                            EXPECT_EQ(r, 0) << "m=" << m << " t=" << t << " off=" << off;
                        }
                    }
                }
                kv_ply_free(&p);
            }
    // Guards against a run that passes because hardly anything was found. About half of the probes
    // use the small offset, so a third is a loose floor.
    EXPECT_GT(found, tried / 3);
}

// A one-span closed loop and a span shrunk to a point are searched whole.
TEST(PlyPointOn, ClosedAndDegenerateSpans)
{
    // The first and last control points coincide, so the chord has zero length and gives no
    // direction to work with.
    kvtest::SpanData loop = kvtest::span_of(3, {0, 0, 0, 3, 0, 0, 3, 3, 0, 0, 0, 0});
    KV_PLY* p = ply_of(loop);
    for (double t : {0.2, 0.5, 0.8}) {
        const auto X = kvtest::span_point(loop, t);
        double s = -1;
        int32_t err = 0;
        ASSERT_EQ(kv_ply_pt_on(p, X.data(), &s, &err), 1) << t;
        const auto Z = kvtest::span_point(loop, s);
        EXPECT_LT(std::hypot(Z[0] - X[0], Z[1] - X[1]), 1e-6);
    }
    kv_ply_free(&p);

    // Every parameter gives the same point here, so the checks below ask only that s lies in [0,
    // 1].
    kvtest::SpanData dot = kvtest::span_of(2, {1, 1, 1, 1, 1, 1, 1, 1, 1});
    p = ply_of(dot);
    const double on[3] = {1, 1, 1 + 1e-8}, off[3] = {1, 1, 1.1};
    double s = -1;
    int32_t err = 0;
    EXPECT_EQ(kv_ply_pt_on(p, on, &s, &err), 1);
    EXPECT_GE(s, 0.0);
    EXPECT_LE(s, 1.0);
    EXPECT_EQ(kv_ply_pt_on(p, off, &s, &err), 0);
    kv_ply_free(&p);
}

TEST(PlyCapTree, CachedTreeIsReusedAndHandedOver)
{
    kvtest::SpanData d = kvtest::span_of(3, {0, 0, 0, 1, 3, 0, 2, -3, 1, 3, 0, 0}, {}, 1, 5);
    KV_PLY* p = ply_of(d);
    int32_t err = -1;
    KV_CAPTREE* root = kv_ply_captree(p, &err);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(root->t0, 1.0);
    EXPECT_EQ(root->t1, 5.0);
    EXPECT_EQ(root->use_count, 1);
    EXPECT_EQ(kv_ply_captree(p, &err), root);
    const auto X = kvtest::span_point(d, 2.2);
    double s = 0;
    ASSERT_EQ(kv_ply_pt_on(p, X.data(), &s, &err), 1);
    // The search splits nodes of the cached tree in place, so the count grows beyond the single
    // root.
    const int after_first = tree_nodes(p->tree);
    EXPECT_GT(after_first, 1);
    ASSERT_EQ(kv_ply_pt_on(p, X.data(), &s, &err), 1);
    EXPECT_EQ(tree_nodes(p->tree), after_first);  // nothing split again
    // Comparing parameters is valid because x grows linearly along this curve: 2.2 on [1, 5] is
    // the fraction 0.3, which only x = 0.9 matches.
    EXPECT_NEAR(s, 2.2, 1e-6);
    kv_ply_free(&p);

    // keep 0: the tree is handed to the caller and the search frees it.
    p = ply_of(d);
    // Must be set before the tree is requested, since it decides whether the segment holds on to
    // it. A kept tree has use_count 1, a handed over one 0.
    p->keep = 0;
    root = kv_ply_captree(p, &err);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(p->tree, nullptr);
    EXPECT_EQ(root->use_count, 0);
    EXPECT_EQ(kv_ply_pt_search(p, &root, X.data(), &s, &err), 1);
    EXPECT_EQ(root, nullptr);
    kv_ply_free(&p);

    // A segment whose tree cannot be built.
    SpanData bad = d;
    bad.rat = true;
    // One negative weight among positive ones is enough to make the tree fail.
    bad.w = {1, -3, 1, 1};
    p = ply_of(bad);
    EXPECT_EQ(kv_ply_captree(p, &err), nullptr);
    EXPECT_EQ(err, 1);
    // The result is 0 just as for a plain miss; only err tells the two apart.
    EXPECT_EQ(kv_ply_pt_on(p, X.data(), &s, &err), 0);
    EXPECT_EQ(err, 1);
    kv_ply_free(&p);
}

TEST(PlyNewton, ConvergesAndStaysInTheInterval)
{
    const SpanData d = kvtest::span_of(2, {0, 0, 0, 1, 2, 0, 2, 0, 0});
    KV_PLY* p = ply_of(d);
    // From the far end of the interval to a point on the arc.
    const auto X = kvtest::span_point(d, 0.3);
    // t is both the starting guess and the result. Here x = 2t, so the target (0.6, 0.84) belongs
    // to t = 0.3 alone.
    double t = 1.0;
    EXPECT_EQ(kv_ply_newton(p, X.data(), 0.0, 1.0, &t), 1);
    EXPECT_NEAR(t, 0.3, 1e-7);
    // The foot lies outside [0.5, 1]: the end is reached, not passed.
    t = 0.9;
    EXPECT_EQ(kv_ply_newton(p, X.data(), 0.5, 1.0, &t), 0);
    // Exact equality holds because t is set to the interval end itself; the return value 0 reports
    // that no foot was reached.
    EXPECT_EQ(t, 0.5);
    kv_ply_free(&p);
}

}  // namespace

}  // namespace ply_test
