// Patch records, their quadtrees and the curve-patch Newton iterations,
// checked against the tensor-product sum of the fixture surfaces and
// closed-form line intersections.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "kv/construct/surface/kv_srf_copy.h"
#include "kv/eval/surface/kv_bibez.h"
#include "kv/eval/surface/kv_cake_util.h"
#include "kv/eval/curve/kv_cap_util.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_spt.h"
#include "kv/intersect/ssi/kv_bisp.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_vec.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"

namespace bisp_test {

using namespace kvtest;

namespace {

// Pairs the raw fixture data, from which the tests sum reference points, with the storage that the
// kernel surface should use. The reference therefore does not pass through the patch forms being
// tested.
struct FIXTURE {
    const char* name;
    SrfData data;
    bool homogeneous;  // the kernel surface stored with weighted points
    double u, v;       // a point inside the span used
};

// The three entries cover the storages the forms must handle: no weights (ratu 0), rational with
// Euclidean points (ratu 1) and rational with weighted points (ratu -1). Each (u, v) only selects
// a span.
std::vector<FIXTURE> fixtures()
{
    const double c[3] = {0, 0, 0};
    return {{"bicubic", wavy_data(0), false, 0.3, 0.4},
            {"sphere pole span", sphere_data(1, c), false, 0.5, 0.5},
            {"homogeneous cylinder", cylinder_data(2, 3), true, 0.5, 0.5}};
}

// The conversion happens in the kernel surface and leaves f.data alone, so the same data still
// gives the reference points afterwards. The caller owns the result and releases it with
// kv_delete.
KV_SURFACE* surface_of(const FIXTURE& f)
{
    KV_SURFACE* srf = make_srf(f.data);
    if (f.homogeneous) kv_srf_to_homogeneous(srf);
    return srf;
}

// Largest coordinate error divided by the largest reference coordinate, with 1 as the smallest
// divisor. An error of 1e-12 against (0, 0, 5) gives 2e-13, while against a point near the origin
// it stays 1e-12 instead of blowing up.
double rel_gap(const double* a, const std::vector<double>& b)
{
    double d = 0, m = 1;
    for (int i = 0; i < 3; ++i) {
        d = std::fmax(d, std::fabs(a[i] - b[static_cast<size_t>(i)]));
        m = std::fmax(m, std::fabs(b[static_cast<size_t>(i)]));
    }
    return d / m;
}

// Evaluates a power form through a one-node grid on the stack. With derivative orders 0 and 0 only
// the point is wanted, so all four links are null and the result lands directly in the caller's P.
void pow_point(KV_SURFACE* pw, double u, double v, double* P)
{
    KV_SPOINT n;
    n.unext = n.uprev = n.vnext = n.vprev = nullptr;
    n.P = P;
    kv_eval_bibez(u, v, 0, 0, pw, &n);
}

// Fills r as u start, u end, v start, v end of the span at srf->node. The node must already be set
// by a span search and must have neighbours in both directions, since the ends are read through
// unext and vnext.
void span_box(KV_SURFACE* srf, double* r)
{
    const KV_SNODE* s = srf->node;
    r[0] = *s->u;
    r[1] = *s->unext->u;
    r[2] = *s->v;
    r[3] = *s->vnext->v;
}

// Takes one span through each form of the record and checks identity, storage and points. The
// generator has a fixed seed, so a failing sample comes back on the next run.
TEST(BispForms, EveryFormIsTheSpan)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> f(0, 1);
    for (const FIXTURE& fx : fixtures()) {
        SCOPED_TRACE(fx.name);
        KV_SURFACE* srf = surface_of(fx);
        // The search leaves its result in srf->node. Both span_box and kv_bisp_from_span depend on
        // that, so it has to come first.
        ASSERT_EQ(kv_srf_find_span(fx.u, fx.v, srf), 1);
        double r[4];
        span_box(srf, r);
        KV_BISP* rec = nullptr;
        // Starting at -1 makes the later check for 0 prove that the call wrote err.
        int err = -1;
        // The macro binds rec by reference, so the comparison sees the pointer after the call has
        // filled it, not the null it held before.
        ASSERT_EQ(kv_bisp_from_span(srf, &rec, &err), rec);
        ASSERT_TRUE(rec && rec->bez);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(rec->keep, 1);
        EXPECT_EQ(*rec->bez->node0->u, r[0]);
        EXPECT_EQ(*rec->bez->noden->u, r[1]);
        EXPECT_EQ(*rec->bez->node0->v, r[2]);
        EXPECT_EQ(*rec->bez->noden->v, r[3]);
        // Going by the checks below, kv_bisp_get_bez_hom gives the patch in the span's own
        // storage, and kv_bisp_get_bez gives the one with weighted points.
        KV_SURFACE* bez = kv_bisp_get_bez_hom(rec);
        KV_SURFACE* hom = kv_bisp_get_bez(rec);
        KV_SURFACE* pw = kv_bisp_get_pow(rec);
        ASSERT_TRUE(bez && hom && pw);
        const bool rat = fx.data.rat != 0;
        // Without weights the two forms are one shared object. A rational span has two distinct
        // objects, even for the cylinder, whose own storage is already ratu -1.
        EXPECT_EQ(hom == bez, !rat);
        if (rat) {
            EXPECT_EQ(hom->ratu, -1);
            EXPECT_EQ(bez->ratu, fx.homogeneous ? -1 : 1);
        }
        // Asked again: the same objects.
        EXPECT_EQ(kv_bisp_get_bez_hom(rec), bez);
        EXPECT_EQ(kv_bisp_get_bez(rec), hom);
        EXPECT_EQ(kv_bisp_get_pow(rec), pw);
        for (int k = 0; k < 40; ++k) {
            // Samples stay inside the span because the patch carries only that span's polynomial,
            // while the reference sum changes to another one beyond a knot.
            const double u = r[0] + f(rng) * (r[1] - r[0]), v = r[2] + f(rng) * (r[3] - r[2]);
            const std::vector<double> want = srf_sum(fx.data, u, v, 1, 1, 0, 0);
            double P[4];
            kv_eval_srf_pt(u, v, bez, P);
            EXPECT_LT(rel_gap(P, want), 1e-13) << "bez " << u << " " << v;
            kv_eval_srf_pt(u, v, hom, P);
            EXPECT_LT(rel_gap(P, want), 1e-13) << "hom " << u << " " << v;
            pow_point(pw, u, v, P);
            EXPECT_LT(rel_gap(P, want), 1e-13) << "pow " << u << " " << v;
        }
        kv_bisp_free(&rec);
        EXPECT_EQ(rec, nullptr);
        kv_delete(reinterpret_cast<KV_OB**>(&srf));
    }
}

// Records holding only one form make the others from it.
TEST(BispForms, MadeFromWhicheverFormIsThere)
{
    // Fills a record by hand with a single form and asks for the rest, so both directions of
    // conversion are exercised and not just the path from an extracted span.
    const double c[3] = {1, -2, 0.5};
    SrfData d = sphere_data(2, c);
    KV_SURFACE* srf = make_srf(d);
    // This picks the span [2, 3] by [1, 2], and the sample parameters further down lie within it,
    // close to its ends as well as in the middle.
    ASSERT_EQ(kv_srf_find_span(2.5, 1.5, srf), 1);
    KV_BISP* src = nullptr;
    int err = 0;
    kv_bisp_from_span(srf, &src, &err);
    ASSERT_TRUE(kv_bisp_get_pow(src));
    // Fresh record: pow makes hom first.
    EXPECT_NE(src->hom, nullptr);
    enum { FROM_HOM, FROM_POW };
    for (int from : {FROM_HOM, FROM_POW}) {
        SCOPED_TRACE(from);
        KV_BISP* rec = kv_bisp_new();
        ASSERT_TRUE(rec);
        // A new record has no form to convert from, so the request gives null instead of an empty
        // patch.
        EXPECT_EQ(kv_bisp_get_bez_hom(rec), nullptr);
        // The form is copied, not shared, because freeing rec must not take away a patch that src
        // still holds for the next pass.
        if (from == FROM_HOM)
            rec->hom = kv_srf_copy(src->hom, nullptr);
        else
            rec->pow = kv_srf_copy(src->pow, nullptr);
        // Starting from pow, this request has to pass through hom, which is why hom is expected to
        // be filled afterwards. The patch comes back with ratu 1 although hom has weighted points.
        KV_SURFACE* bez = kv_bisp_get_bez_hom(rec);
        ASSERT_TRUE(bez);
        EXPECT_EQ(bez->ratu, 1);
        ASSERT_TRUE(rec->hom);
        EXPECT_EQ(kv_bisp_get_pow(rec) != nullptr, true);
        for (double u : {2.1, 2.5, 2.95})
            for (double v : {1.05, 1.5, 1.99}) {
                const std::vector<double> want = srf_sum(d, u, v, 1, 1, 0, 0);
                double P[4];
                kv_eval_srf_pt(u, v, bez, P);
                EXPECT_LT(rel_gap(P, want), 1e-13);
                kv_eval_srf_pt(u, v, rec->hom, P);
                EXPECT_LT(rel_gap(P, want), 1e-13);
                pow_point(rec->pow, u, v, P);
                EXPECT_LT(rel_gap(P, want), 1e-13);
            }
        kv_bisp_free(&rec);
    }
    kv_bisp_free(&src);
    EXPECT_EQ(kv_bisp_get_bez(nullptr), nullptr);
    EXPECT_EQ(kv_bisp_get_pow(nullptr), nullptr);
    kv_delete(reinterpret_cast<KV_OB**>(&srf));
}

// With keep set, the record caches its tree and counts itself as one holder. With keep 0 nothing
// is cached and the caller owns each tree it receives.
TEST(BispBox, KeptWhileKeepIsSetAndHandedOutOtherwise)
{
    KV_SURFACE* srf = make_srf(wavy_data(1));
    ASSERT_EQ(kv_srf_find_span(0.1, 0.1, srf), 1);
    KV_BISP* rec = nullptr;
    int err = 0;
    kv_bisp_from_span(srf, &rec, &err);
    KV_BISP_NODE* a = kv_bisp_get_box(rec, &err);
    ASSERT_TRUE(a);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(kv_bisp_get_box(rec, &err), a);
    // The single hold belongs to the record. The caller has only borrowed the pointer and must not
    // free it.
    EXPECT_EQ(a->hold, 1);
    EXPECT_EQ(a->ua, *rec->bez->node0->u);
    EXPECT_EQ(a->vb, *rec->bez->noden->v);
    // Another holder keeps the tree alive past the record.
    ++a->hold;
    // Freeing the record gives up its own hold, 2 down to 1, and leaves the tree alone because
    // somebody else still counts on it.
    kv_bisp_free(&rec);
    EXPECT_EQ(a->hold, 1);
    // The last hold is dropped by hand, since kv_free_bisp_tree leaves a held root in place.
    a->hold = 0;
    kv_free_bisp_tree(&a);
    EXPECT_EQ(a, nullptr);

    kv_bisp_from_span(srf, &rec, &err);
    rec->keep = 0;
    // Two requests build two separate trees, both with hold 0, so each must be freed on its own.
    KV_BISP_NODE* b = kv_bisp_get_box(rec, &err);
    KV_BISP_NODE* c2 = kv_bisp_get_box(rec, &err);
    ASSERT_TRUE(b && c2);
    EXPECT_NE(b, c2);
    EXPECT_EQ(rec->tree, nullptr);
    EXPECT_EQ(b->hold, 0);
    kv_free_bisp_tree(&b);
    kv_free_bisp_tree(&c2);
    // A cached tree asked for with keep 0 passes to the caller.
    rec->keep = 1;
    KV_BISP_NODE* t = kv_bisp_get_box(rec, &err);
    rec->keep = 0;
    // The cached tree is handed over, not rebuilt, and the record forgets it. Freeing the record
    // next therefore leaves t valid.
    EXPECT_EQ(kv_bisp_get_box(rec, &err), t);
    EXPECT_EQ(rec->tree, nullptr);
    kv_bisp_free(&rec);
    // Clears whatever count the tree was handed out with, so that the free below really releases
    // it.
    t->hold = 0;
    kv_free_bisp_tree(&t);
    EXPECT_EQ(kv_bisp_get_box(nullptr, &err), nullptr);
    kv_delete(reinterpret_cast<KV_OB**>(&srf));
}

// Every sample of the surface over the node's rectangle lies in its slab.
void expect_in_slab(const SrfData& d, const KV_BISP_NODE* n)
{
    // A 13 by 13 grid that includes the edges of the rectangle, where a slab that is too tight
    // would show first.
    for (int i = 0; i <= 12; ++i)
        for (int j = 0; j <= 12; ++j) {
            const double u = n->ua + (n->ub - n->ua) * i / 12.0;
            const double v = n->va + (n->vb - n->va) * j / 12.0;
            const std::vector<double> P = srf_sum(d, u, v, 1, 1, 0, 0);
            double st[2];
            // The 1e-12 margin absorbs rounding. A flat patch lies exactly in its slab's plane and
            // could otherwise fail by the last digit. The position written to st is not needed
            // here.
            EXPECT_EQ(kv_pt_near_patch_bound(n->slab, P.data(), 1e-12, st), 1) << u << " " << v;
        }
}

// Splits a tree by hand and compares rectangles, slabs and cut pieces with the surface. The root
// is built directly and not through the record, so the test owns it and frees it itself.
TEST(BispTree, QuartersAndSlabsFollowThePatch)
{
    for (const FIXTURE& fx : fixtures()) {
        SCOPED_TRACE(fx.name);
        KV_SURFACE* srf = surface_of(fx);
        ASSERT_EQ(kv_srf_find_span(fx.u, fx.v, srf), 1);
        KV_BISP* rec = nullptr;
        int err = 0;
        kv_bisp_from_span(srf, &rec, &err);
        KV_SURFACE* bez = kv_bisp_get_bez_hom(rec);
        KV_BISP_NODE* root = kv_bisp_tree_new(bez, &err);
        ASSERT_TRUE(root);
        expect_in_slab(fx.data, root);
        ASSERT_EQ(kv_bisp_tree_split(root, bez, &err), 1);
        // A node that already has children is left as it is, and the return of 0 tells this apart
        // from a split done (1) and a failure (-1).
        EXPECT_EQ(kv_bisp_tree_split(root, bez, &err), 0);
        const double um = 0.5 * (root->ua + root->ub), vm = 0.5 * (root->va + root->vb);
        // Children run round the rectangle: low u and low v, high u and low v, high both, then low
        // u and high v. Exact equality is expected, so neighbours share the very same midpoint and
        // leave no gap between them.
        const double want[4][4] = {{root->ua, um, root->va, vm},
                                   {um, root->ub, root->va, vm},
                                   {um, root->ub, vm, root->vb},
                                   {root->ua, um, vm, root->vb}};
        for (int i = 0; i < 4; ++i) {
            KV_BISP_NODE* k = root->child[i];
            ASSERT_TRUE(k);
            EXPECT_EQ(k->parent, root);
            EXPECT_EQ(k->ua, want[i][0]);
            EXPECT_EQ(k->ub, want[i][1]);
            EXPECT_EQ(k->va, want[i][2]);
            EXPECT_EQ(k->vb, want[i][3]);
            expect_in_slab(fx.data, k);
        }
        // One level down: the cut now starts inside the patch on every side.
        KV_BISP_NODE* inner = root->child[2];
        ASSERT_EQ(kv_bisp_tree_split(inner, bez, &err), 1);
        // If the root were the unit square, inner would be [0.5, 1] in both directions and its
        // first child [0.5, 0.75]. The four quarters of that child then end before the patch's
        // edges on all sides.
        ASSERT_EQ(kv_bisp_tree_split(inner->child[0], bez, &err), 1);
        for (KV_BISP_NODE* k : inner->child[0]->child) expect_in_slab(fx.data, k);
        // Cut pieces evaluate to the surface at their own parameters.
        for (KV_BISP_NODE* k : inner->child[0]->child) {
            // The cut piece keeps the original parameters over its smaller rectangle, so it can be
            // compared with the surface at the same (u, v) without rescaling. It is a patch of its
            // own and is freed as one.
            KV_SURFACE* q = kv_bisp_cut(bez, k->ua, k->ub, k->va, k->vb);
            ASSERT_TRUE(q);
            EXPECT_EQ(*q->node0->u, k->ua);
            EXPECT_EQ(*q->noden->v, k->vb);
            for (double a : {0.0, 0.37, 1.0})
                for (double b : {0.0, 0.81, 1.0}) {
                    const double u = k->ua + a * (k->ub - k->ua), v = k->va + b * (k->vb - k->va);
                    double P[4];
                    kv_eval_srf_pt(u, v, q, P);
                    EXPECT_LT(rel_gap(P, srf_sum(fx.data, u, v, 1, 1, 0, 0)), 1e-13);
                }
            kv_bibez_free(&q);
        }
        // A child is not freed on its own; the root takes all.
        KV_BISP_NODE* child = root->child[1];
        kv_free_bisp_tree(&child);
        EXPECT_EQ(child, root->child[1]);
        kv_free_bisp_tree(&root);
        EXPECT_EQ(root, nullptr);
        kv_bisp_free(&rec);
        kv_delete(reinterpret_cast<KV_OB**>(&srf));
    }
}

// Shows how holds steer freeing: a held root blocks it altogether, while a held child is cut loose
// and outlives its tree.
TEST(BispTree, HeldNodesSurviveAndRootWithoutPatchIsTheUnitSquare)
{
    int err = 0;
    KV_BISP_NODE* bare = kv_bisp_tree_new(nullptr, &err);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->ua, 0);
    EXPECT_EQ(bare->ub, 1);
    EXPECT_EQ(bare->vb, 1);
    EXPECT_EQ(bare->hold, 0);
    EXPECT_EQ(bare->parent, nullptr);
    kv_free_bisp_tree(&bare);

    KV_SURFACE* srf = make_srf(wavy_data(0));
    kv_srf_find_span(0.1, 0.1, srf);
    KV_BISP* rec = nullptr;
    kv_bisp_from_span(srf, &rec, &err);
    KV_BISP_NODE* root = kv_bisp_tree_new(rec->bez, &err);
    ASSERT_EQ(kv_bisp_tree_split(root, rec->bez, &err), 1);
    root->hold = 1;
    // The call does nothing while the root is held, and the caller's pointer stays set, which is
    // how a caller can tell.
    kv_free_bisp_tree(&root);
    ASSERT_NE(root, nullptr);
    root->hold = 0;
    KV_BISP_NODE* kept = root->child[3];
    kept->hold = 1;
    kv_free_bisp_tree(&root);
    EXPECT_EQ(root, nullptr);
    // The held child became a root of its own.
    EXPECT_EQ(kept->parent, nullptr);
    // Having no parent any more, the node can be freed directly once its hold is gone.
    kept->hold = 0;
    kv_free_bisp_tree(&kept);
    EXPECT_EQ(kept, nullptr);
    kv_bisp_free(&rec);
    kv_delete(reinterpret_cast<KV_OB**>(&srf));
}

// A split whose allocations fail leaves the node a leaf.
TEST(BispTree, FailedSplitLeavesNoChildren)
{
    KV_SURFACE* srf = make_srf(cylinder_data(2, 3));
    kv_srf_find_span(0.5, 0.5, srf);
    KV_BISP* rec = nullptr;
    int err = 0;
    kv_bisp_from_span(srf, &rec, &err);
    int failures = 0;
    // Makes the first, second, third and later allocation of the split fail in turn. If a split
    // needs 9 allocations, n = 10 is the first value never reached: the count of 9 is below it and
    // the loop ends.
    for (long n = 1; n < 200; ++n) {
        KV_BISP_NODE* root = kv_bisp_tree_new(rec->bez, &err);
        ASSERT_TRUE(root);
        kv_alloc_fail_at(n);
        const int r = kv_bisp_tree_split(root, rec->bez, &err);
        const long made = kv_alloc_count();
        // The count is read before this call, and the failure is switched off before anything else
        // runs, so that the checks, the free and the next root do not hit it.
        kv_alloc_fail_at(0);
        if (r != 1) {
            ++failures;
            EXPECT_EQ(r, -1);
            EXPECT_NE(err, 0);
            // The split is all or nothing. Code walking the tree can take one non-null child to
            // mean that there are four.
            for (KV_BISP_NODE* k : root->child) EXPECT_EQ(k, nullptr);
        } else {
            for (KV_BISP_NODE* k : root->child) EXPECT_NE(k, nullptr);
        }
        kv_free_bisp_tree(&root);
        if (made < n) break;
    }
    // Guards against a loop that passes without having made any allocation fail.
    EXPECT_GT(failures, 0);
    kv_bisp_free(&rec);
    kv_delete(reinterpret_cast<KV_OB**>(&srf));
}

// The request carries the span and says whether a box is wanted. The return value reports the box
// and not the patch, so 0 is also the answer of a successful call that was not asked for one.
TEST(BispSpanPatch, BezierTypedWithTheSpanKnotsAndBoxOnRequest)
{
    KV_SURFACE* srf = make_srf(cylinder_data(2, 3));
    kv_srf_find_span(1.5, 0.5, srf);
    KV_BISP_SPAN_REQ req{srf->node, 1, {0, 0, 0}, {0, 0, 0}};
    // Moves the surface's current node away from the requested span. The knots 1 and 2 checked
    // below can then only come from req.node.
    srf->node = srf->node0;
    KV_BISP* rec = nullptr;
    int err = 0;
    EXPECT_EQ(kv_bisp_span_patch(&req, srf, &rec, &err), 1);
    ASSERT_TRUE(rec && rec->bez);
    EXPECT_EQ(rec->bez->stype, KV_BS_BEZIER);
    EXPECT_EQ(*rec->bez->node0->u, 1);
    EXPECT_EQ(*rec->bez->noden->u, 2);
    // The flag is cleared once the box is filled, so repeating the request below returns 0.
    EXPECT_EQ(req.want_box, 0);
    // The second quadrant of the circle of radius 2, height 3.
    EXPECT_NEAR(req.box_min[0], -2, 1e-12);
    EXPECT_NEAR(req.box_max[1], 2, 1e-12);
    EXPECT_NEAR(req.box_max[2], 3, 1e-12);
    kv_bisp_free(&rec);
    EXPECT_EQ(kv_bisp_span_patch(&req, srf, &rec, &err), 0);
    kv_bisp_free(&rec);
    // No span: no patch, no box.
    req.node = nullptr;
    req.want_box = 1;
    EXPECT_EQ(kv_bisp_span_patch(&req, srf, &rec, &err), 0);
    // Here the 0 does mean failure, and only err distinguishes it from the unrequested box above.
    EXPECT_NE(err, 0);
    kv_bisp_free(&rec);
    kv_delete(reinterpret_cast<KV_OB**>(&srf));
}

// The line A + t (B - A), t in [0, 1].
KV_SPLINE* line(const double* A, const double* B)
{
    // Degree 1 with two points over [0, 1], so t is simply the fraction of the way from A to B.
    return make_spline(3, 1, {0, 1}, {A[0], A[1], A[2], B[0], B[1], B[2]});
}

// Wraps the segment in a capsule node whose remaining fields are zero. A and B must differ, or the
// axis has no direction.
KV_CAPTREE* line_node(const double* A, const double* B)
{
    KV_CAPSULE cap{};
    kv_v_copy(A, cap.start, 3);
    kv_v_diff(B, A, cap.axis_dir, 3);
    // The length is taken while axis_dir is still B - A, because the next line scales it to 1. For
    // (0.2, 0.1, 2) that is sqrt(4.05), about 2.012.
    cap.axis_len = kv_v_len(cap.axis_dir, 3);
    kv_v_unit(cap.axis_dir, 3);
    return kv_captree_new(0, 1, 0, nullptr, &cap, 3);
}

struct SOLVE_CASE {
    const char* name;
    SrfData data;
    double su, sv;  // inside the span used
    double A[3], B[3];
    double X[3];  // the closed-form crossing
};

// One flat and two curved cases, each with a crossing known in closed form, so the solvers are not
// judged by their own evaluator.
std::vector<SOLVE_CASE> crossings()
{
    SrfData plane;
    plane.mu = plane.mv = 1;
    plane.ku = plane.kv = {0, 1};
    // The points give S(u, v) = (2u, 2v, 0). The crossing at (0.6, 0.75, 0) is therefore at u =
    // 0.3, v = 0.375.
    plane.pts = {0, 0, 0, 2, 0, 0, 0, 2, 0, 2, 2, 0};
    const double c[3] = {0, 0, 0};
    // Lines whose nearest approach to the sphere's centre (the cylinder's
    // axis) lies inside the patch, crossing it once within t in [0, 1].
    SOLVE_CASE sph{"sphere", sphere_data(1, c), 0.5, 0.5, {}, {}, {}};
    SOLVE_CASE cyl{"cylinder", cylinder_data(2, 3), 0.5, 0.5, {}, {}, {}};
    // Q is the point of the line nearest the centre or axis, d a unit direction and h the half
    // chord. A and B are one unit apart, so the crossings lie at t_at_Q - h and t_at_Q + h, and X
    // is the first of them.
    auto place = [](SOLVE_CASE* sc, const double* Q, const double* d, double t_at_Q, double h) {
        for (int i = 0; i < 3; ++i) {
            sc->A[i] = Q[i] - t_at_Q * d[i];
            sc->B[i] = Q[i] + (1 - t_at_Q) * d[i];
            sc->X[i] = Q[i] - h * d[i];
        }
    };
    // The two vectors are perpendicular, 1 + 1 - 1.2 * 5/3 = 0, which is what makes Q the nearest
    // point of the line.
    double n[3] = {1, 1, -1.2}, d[3] = {1, 1, 5.0 / 3};
    kv_v_unit(n, 3);
    kv_v_unit(d, 3);
    double Q[3];
    kv_v_scale(0.9, n, Q, 3);
    // The half chord at distance 0.9 in the unit sphere is sqrt(0.19), about 0.436. The crossings
    // are at t = 0.364 and 1.236, so only the first is on the segment.
    place(&sph, Q, d, 0.8, std::sqrt(1 - 0.81));
    const double s = std::sqrt(0.5);
    const double Qc[3] = {1.9 * s, 1.9 * s, 1.5}, dc[3] = {-s, s, 0};
    // The same at distance 1.9 from the axis of the cylinder of radius 2: sqrt(0.39) is about
    // 0.624, giving t = 0.076 and 1.324.
    place(&cyl, Qc, dc, 0.7, std::sqrt(4 - 3.61));
    return {{"plane", plane, 0.5, 0.5, {0.5, 0.7, -1}, {0.7, 0.8, 1}, {0.6, 0.75, 0}}, sph, cyl};
}

// Starts each solver near a plain crossing. Newton must land on it, and the tangent search must
// not report it as a contact.
TEST(CrvPatch, NewtonFindsTheCrossingAndTouchRejectsIt)
{
    for (const SOLVE_CASE& sc : crossings()) {
        SCOPED_TRACE(sc.name);
        KV_SURFACE* srf = make_srf(sc.data);
        kv_srf_find_span(sc.su, sc.sv, srf);
        KV_BISP* rec = nullptr;
        int err = 0;
        kv_bisp_from_span(srf, &rec, &err);
        KV_SURFACE* bez = kv_bisp_get_bez_hom(rec);
        KV_BISP_NODE* root = kv_bisp_get_box(rec, &err);
        KV_CAPTREE* cn = line_node(sc.A, sc.B);
        KV_SPLINE* ln = line(sc.A, sc.B);
        // Near the crossing in t, the patch's middle in (u, v).
        const double tx = kv_v_dist(sc.X, sc.A, 3) / kv_v_dist(sc.B, sc.A, 3);
        double t = tx + 0.1, u = 0.5 * (root->ua + root->ub), v = 0.5 * (root->va + root->vb);
        const double tr[2] = {0, 1}, ur[2] = {root->ua, root->ub}, vr[2] = {root->va, root->vb};
        double S[3];
        // The solvers overwrite t, u and v, so each gets its own copy of the same start.
        double t1 = t, u1 = u, v1 = v;
        SCOPED_TRACE(testing::Message() << t << " " << u << " " << v);
        EXPECT_EQ(kv_crv_patch_newton(ln, bez, 1e-9, 30, tr, ur, vr, &t1, &u1, &v1, S), 1);
        EXPECT_LT(kv_v_dist(S, sc.X, 3), 1e-10);
        EXPECT_NEAR(t1, tx, 1e-10);
        double t2 = t, u2 = u, v2 = v;
        EXPECT_EQ(kv_crv_patch_touch(ln, bez, 1e-9, 30, tr, ur, vr, &t2, &u2, &v2, S), 0);
        // The projections settle on the crossing too, from nearby on the
        // outer side (inside, they drift to the nearest approach).
        double to, uo, vo;
        // Two percent of the patch's u width, so the offset fits whatever parameter range the span
        // has.
        const double ps = 0.02 * (ur[1] - ur[0]);
        // This solver takes its start by value and writes to separate outputs. It is allowed 300
        // steps against Newton's 30 and is held to 1e-8 instead of 1e-10.
        EXPECT_EQ(
            kv_crv_patch_project(ln, bez, 300, tr, ur, vr, tx - 0.1, u1 + ps, v1, &to, &uo, &vo, S),
            1);
        EXPECT_LT(kv_v_dist(S, sc.X, 3), 1e-8);
        kv_captree_free(&cn);
        kv_delete(reinterpret_cast<KV_OB**>(&ln));
        kv_bisp_free(&rec);
        kv_delete(reinterpret_cast<KV_OB**>(&srf));
    }
}

TEST(CrvPatch, StartLocatesTheAxisPointInTheSlab)
{
    // The plane patch's slab is the square [0, 2]^2 itself.
    SrfData plane = crossings()[0].data;
    KV_SURFACE* srf = make_srf(plane);
    int err = 0;
    KV_BISP_NODE* root = kv_bisp_tree_new(srf, &err);
    const double A[3] = {0.5, 0.7, -1}, B[3] = {0.7, 0.8, 1};
    KV_CAPTREE* cn = line_node(A, B);
    double t, u, v;
    // Negative fraction: where the axis meets the slab's plane.
    kv_crv_patch_start(cn, root, -1, &t, &u, &v);
    // The line climbs from z = -1 to z = 1 and meets the plane halfway, at (0.6, 0.75, 0). Halving
    // x and y gives u and v.
    EXPECT_NEAR(t, 0.5, 1e-14);
    EXPECT_NEAR(u, 0.3, 1e-14);
    EXPECT_NEAR(v, 0.375, 1e-14);
    kv_crv_patch_start(cn, root, 0.25, &t, &u, &v);
    // A fraction of 0.25 is used as it stands: the axis point there has x = 0.55 and y = 0.725,
    // which halve to 0.275 and 0.3625.
    EXPECT_NEAR(t, 0.25, 1e-14);
    EXPECT_NEAR(u, 0.275, 1e-14);
    EXPECT_NEAR(v, 0.3625, 1e-14);
    // Outside the square: clamped, the fraction following the clamped point.
    const double C[3] = {3, 1, 0}, D[3] = {5, 1, 0};
    KV_CAPTREE* out = line_node(C, D);
    // Halfway along is x = 4, which is clamped to the square's edge at x = 2, so u = 1. Seen from
    // the line, that edge point lies before its start at x = 3, so t ends at 0 and not 0.5.
    kv_crv_patch_start(out, root, 0.5, &t, &u, &v);
    EXPECT_NEAR(u, 1, 1e-14);
    EXPECT_NEAR(v, 0.5, 1e-14);
    EXPECT_NEAR(t, 0, 1e-14);
    // Parallel to the plane, a negative fraction starts at the middle.
    kv_crv_patch_start(out, root, -1, &t, &u, &v);
    EXPECT_NEAR(t, 0, 1e-14);
    kv_captree_free(&out);
    kv_captree_free(&cn);
    kv_free_bisp_tree(&root);
    kv_delete(reinterpret_cast<KV_OB**>(&srf));
}

TEST(CrvPatch, TouchFindsTheTangentContact)
{
    // Tangent to the cylinder of radius 2 at 45 degrees, height 1.5.
    KV_SURFACE* srf = make_srf(cylinder_data(2, 3));
    kv_srf_find_span(0.5, 0.5, srf);
    KV_BISP* rec = nullptr;
    int err = 0;
    kv_bisp_from_span(srf, &rec, &err);
    KV_SURFACE* bez = kv_bisp_get_bez_hom(rec);
    const double s = std::sqrt(2.0);
    const double X[3] = {s, s, 1.5};
    // The segment runs along (-2, 2, 0), at right angles to the radius at X, and has X as its
    // midpoint. Hence t = 0.5, and v = 1.5 / 3 = 0.5.
    const double A[3] = {s + 1, s - 1, 1.5}, B[3] = {s - 1, s + 1, 1.5};
    KV_SPLINE* ln = line(A, B);
    const double tr[2] = {0, 1}, ur[2] = {0, 1}, vr[2] = {0, 1};
    double t = 0.4, u = 0.4, v = 0.6, S[3];
    EXPECT_EQ(kv_crv_patch_touch(ln, bez, 1e-9, 30, tr, ur, vr, &t, &u, &v, S), 1);
    EXPECT_LT(kv_v_dist(S, X, 3), 1e-9);
    EXPECT_NEAR(t, 0.5, 1e-9);
    EXPECT_NEAR(v, 0.5, 1e-9);
    // Moved off the cylinder by 0.1: the same contact conditions, too far.
    const double A2[3] = {A[0] + 0.1 / s, A[1] + 0.1 / s, 1.5},
                 B2[3] = {B[0] + 0.1 / s, B[1] + 0.1 / s, 1.5};
    KV_SPLINE* off = line(A2, B2);
    // The first call left its solution in these variables, so the start is set again to make the
    // second search do its own work.
    t = 0.4, u = 0.4, v = 0.6;
    // The iteration still settles and S holds the surface point it reached. The 0 says only that
    // the line is farther away than the tolerance.
    EXPECT_EQ(kv_crv_patch_touch(off, bez, 1e-9, 30, tr, ur, vr, &t, &u, &v, S), 0);
    EXPECT_LT(kv_v_dist(S, X, 3), 1e-9);
    kv_delete(reinterpret_cast<KV_OB**>(&off));
    kv_delete(reinterpret_cast<KV_OB**>(&ln));
    kv_bisp_free(&rec);
    kv_delete(reinterpret_cast<KV_OB**>(&srf));
}

// A linear problem: the half first step, then the crossing; convergence is
// only reported once the points stop moving.
TEST(CrvPatch, NewtonReportsConvergenceOnlyWhenSettled)
{
    KV_SURFACE* srf = make_srf(crossings()[0].data);
    const double A[3] = {0.5, 0.7, -1}, B[3] = {0.7, 0.8, 1};
    KV_SPLINE* ln = line(A, B);
    const double tr[2] = {0, 1}, ur[2] = {0, 1}, vr[2] = {0, 1};
    // From t = 0.1, half of the way to 0.5 is 0.3 and the next full step is exact. Two iterations
    // thus have the right t but no further step to confirm it, so they return 0, while four return
    // 1.
    for (int iters : {2, 4}) {
        double t = 0.1, u = 0.1, v = 0.9, S[3];
        EXPECT_EQ(kv_crv_patch_newton(ln, srf, 1e-9, iters, tr, ur, vr, &t, &u, &v, S),
                  iters == 4 ? 1 : 0);
        EXPECT_NEAR(t, 0.5, 1e-14);
    }
    kv_delete(reinterpret_cast<KV_OB**>(&ln));
    kv_delete(reinterpret_cast<KV_OB**>(&srf));
}

// On a plane with oblique parameters one projection step lands on the foot.
TEST(CrvPatch, ProjectionStepOnObliqueParameters)
{
    SrfData d;
    d.ku = d.kv = {0, 1};
    // These points give S(u, v) = (2u + v, v, 0), whose u and v directions are not perpendicular,
    // so the step has to solve for both parameters together. Above (1.25, 0.4) the foot is v =
    // 0.4, u = 0.425. Treating the directions separately from (0.1, 0.1) would give v = 0.725.
    d.pts = {0, 0, 0, 2, 0, 0, 1, 1, 0, 3, 1, 0};
    KV_SURFACE* srf = make_srf(d);
    const double A[3] = {1, 0.2, 1}, B[3] = {1.5, 0.6, 2};
    KV_SPLINE* ln = line(A, B);
    // The u and v ranges are wider than the patch, so that clamping cannot disturb the step being
    // measured.
    const double tr[2] = {0, 1}, ur[2] = {-1, 2}, vr[2] = {-1, 2};
    double to, uo, vo, S[3], C[3];
    ASSERT_EQ(kv_crv_patch_project(ln, srf, 1, tr, ur, vr, 0.5, 0.1, 0.1, &to, &uo, &vo, S), 1);
    // The line point is taken at the returned t, so the check holds whatever t the step settles
    // on: S must lie straight below it.
    kv_v_comb2(1 - to, A, to, B, C, 3);
    EXPECT_NEAR(S[0], C[0], 1e-14);
    EXPECT_NEAR(S[1], C[1], 1e-14);
    EXPECT_EQ(S[2], 0);
    kv_delete(reinterpret_cast<KV_OB**>(&ln));
    kv_delete(reinterpret_cast<KV_OB**>(&srf));
}

TEST(CrvPatch, ClosestPointOutsideTheBoxIsStuck)
{
    SrfData plane = crossings()[0].data;
    KV_SURFACE* srf = make_srf(plane);
    // Crosses the plane at x = 3, beyond the patch's u end.
    const double A[3] = {3, 1, -1}, B[3] = {3.2, 1.1, 1};
    KV_SPLINE* ln = line(A, B);
    const double tr[2] = {0, 1}, ur[2] = {0, 1}, vr[2] = {0, 1};
    double t = 0.5, u = 0.9, v = 0.5, S[3];
    // The line meets the plane at t = 0.5, where u would be 1.55. The iteration is held at the end
    // of the range, and -1 keeps this apart from 0, which the earlier tests get for running out of
    // steps or missing the tolerance.
    EXPECT_EQ(kv_crv_patch_newton(ln, srf, 1e-9, 40, tr, ur, vr, &t, &u, &v, S), -1);
    // Exact equality holds because u was set to the range's end and not merely brought close to
    // it.
    EXPECT_EQ(u, 1);
    // The start is restored because the Newton call has moved u to the boundary.
    t = 0.5, u = 0.9, v = 0.5;
    EXPECT_EQ(kv_crv_patch_touch(ln, srf, 1e-9, 40, tr, ur, vr, &t, &u, &v, S), -1);
    kv_delete(reinterpret_cast<KV_OB**>(&ln));
    kv_delete(reinterpret_cast<KV_OB**>(&srf));
}

}  // namespace

}  // namespace bisp_test
