// Surface patch trees: span counts of the halves, leaf boxes holding the
// surface over their spans (sampled by the tests' own tensor-product sum),
// the tree freed only from an unused root; and the line-box clip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "kv/construct/surface/kv_patch_tree.h"
#include "kv/eval/numeric/kv_mmbox.h"
#include "kv/object/base/kv_ob.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"

namespace patch_tree_test {

using kvtest::cubic_data;
using kvtest::SrfData;

namespace {

// Builds a test surface with nu by nv spans. A cubic direction with n spans and no repeated inner
// knots takes n + 3 control points, so grid(4, 2) gets 7 x 5 = 35 of them.
SrfData grid(int nu, int nv)
{
    SrfData d = cubic_data(nu, nv);
    // The u index runs fastest. The first two coordinates are the indices themselves, and the sine
    // bends the third so that the surface is not flat.
    for (int j = 0; j < nv + 3; ++j)
        for (int i = 0; i < nu + 3; ++i) {
            d.pts.push_back(i);
            d.pts.push_back(j);
            d.pts.push_back(std::sin(i + 0.5 * j));
        }
    return d;
}

// Each case pins the split rule: the direction with more spans is halved, u wins a tie, and the
// first half takes the extra span of an odd count. So 3 x 3 gives 2 x 3 and 1 x 3, and 2 x 5 gives
// 2 x 3 and 2 x 2.
TEST(PatchTree, FirstSplit)
{
    struct Case {
        const char* what;
        SrfData d;
        int nu, nv;          // of the root
        int au, av, bu, bv;  // of the halves; 0 for a leaf
    };
    const Case cases[] = {
        {"1 x 1 is a leaf", grid(1, 1), 1, 1, 0, 0, 0, 0},
        {"4 x 2 splits in u", grid(4, 2), 4, 2, 2, 2, 2, 2},
        {"3 x 3 splits in u on a tie", grid(3, 3), 3, 3, 2, 3, 1, 3},
        {"2 x 5 splits in v", grid(2, 5), 2, 5, 2, 3, 2, 2},
        {"repeated knots count once", kvtest::wavy_data(0), 4, 3, 2, 3, 2, 3},
    };
    for (const Case& c : cases) {
        KV_SURFACE* srf = kvtest::make_srf(c.d);
        KV_PATCH_NODE* root = kv_patch_tree_new(srf);
        ASSERT_NE(root, nullptr) << c.what;
        // The root shares the surface's own first node rather than a copy, which is why the tree
        // is freed before the surface below.
        EXPECT_EQ(root->node, srf->node0);
        EXPECT_EQ(root->nu, c.nu) << c.what;
        EXPECT_EQ(root->nv, c.nv) << c.what;
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(root->box->min[k], srf->box->min[k]);
            EXPECT_EQ(root->box->max[k], srf->box->max[k]);
        }
        int kind = 0;
        KV_PATCH_NODE* out[2] = {};
        // A leaf expands to itself: the call returns 1 with kind 1, and the node gains no
        // children. A split returns 0 with kind 2 and both halves in out.
        if (c.au == 0) {
            EXPECT_EQ(kv_patch_expand(srf, root, &kind, out), 1) << c.what;
            EXPECT_EQ(kind, 1);
            EXPECT_EQ(out[0], root);
            EXPECT_EQ(root->a, nullptr);
        } else {
            EXPECT_EQ(kv_patch_expand(srf, root, &kind, out), 0) << c.what;
            EXPECT_EQ(kind, 2);
            EXPECT_EQ(out[0]->nu, c.au) << c.what;
            EXPECT_EQ(out[0]->nv, c.av) << c.what;
            EXPECT_EQ(out[1]->nu, c.bu) << c.what;
            EXPECT_EQ(out[1]->nv, c.bv) << c.what;
            EXPECT_EQ(out[0]->parent, root);
            // Asked again: the same children, no new split.
            KV_PATCH_NODE* again[2] = {};
            EXPECT_EQ(kv_patch_expand(srf, root, &kind, again), 0);
            EXPECT_EQ(again[0], out[0]);
            EXPECT_EQ(again[1], out[1]);
        }
        kv_patch_tree_free(&root);
        EXPECT_EQ(root, nullptr);
        kvtest::del(srf);
    }
}

// Expanded to the leaves: one leaf per non-empty span, each starting on
// its span's knots, each box holding the surface over its span.
TEST(PatchTree, LeavesCoverEverySpanInsideTheirBoxes)
{
    for (int rat : {0, 1, -1}) {
        const SrfData d = kvtest::wavy_data(rat);
        KV_SURFACE* srf = kvtest::make_srf(d);
        KV_PATCH_NODE* root = kv_patch_tree_new(srf);
        ASSERT_NE(root, nullptr);
        // Depth-first walk with an explicit stack. The order in which leaves turn up does not
        // matter, since their starts are compared as a set.
        std::vector<KV_PATCH_NODE*> todo = {root}, leaves;
        while (!todo.empty()) {
            KV_PATCH_NODE* p = todo.back();
            todo.pop_back();
            int kind = 0;
            KV_PATCH_NODE* out[2] = {};
            const int r = kv_patch_expand(srf, p, &kind, out);
            ASSERT_GE(r, 0);
            if (r == 1) {
                leaves.push_back(p);
            } else {
                todo.push_back(out[0]);
                todo.push_back(out[1]);
            }
        }
        // The first knot strictly greater than a, so repeated knots are stepped over and the span
        // has a positive width. It needs a to lie below the last knot, or it would dereference
        // end().
        auto next_knot = [](const std::vector<double>& k, double a) {
            return *std::upper_bound(k.begin(), k.end(), a);
        };
        std::set<std::pair<double, double>> starts;
        for (KV_PATCH_NODE* leaf : leaves) {
            const double u0 = *leaf->node->u, v0 = *leaf->node->v;
            starts.insert({u0, v0});
            const double u1 = next_knot(d.ku, u0), v1 = next_knot(d.kv, v0);
            // Seven samples each way, both span ends included, make 49 points per leaf. The 1e-12
            // slack below absorbs rounding where the surface touches its box.
            for (int i = 0; i <= 6; ++i)
                for (int j = 0; j <= 6; ++j) {
                    const double u = u0 + (u1 - u0) * i / 6, v = v0 + (v1 - v0) * j / 6;
                    const std::vector<double> P = kvtest::srf_sum(d, u, v, -1, -1, 0, 0);
                    for (int k = 0; k < 3; ++k) {
                        EXPECT_GE(P[k], leaf->box->min[k] - 1e-12) << rat << " " << u << " " << v;
                        EXPECT_LE(P[k], leaf->box->max[k] + 1e-12) << rat << " " << u << " " << v;
                    }
                }
        }
        const std::set<std::pair<double, double>> want = {
            {0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1.5}, {1, 1.5},
            {2, 1.5}, {3, 1.5}, {0, 2.5}, {1, 2.5}, {2, 2.5}, {3, 2.5}};
        // 4 spans in u times 3 in v. The count is checked besides the set because the set would
        // merge two leaves with the same start.
        EXPECT_EQ(leaves.size(), 12u) << rat;
        EXPECT_EQ(starts, want) << rat;
        kv_patch_tree_free(&root);
        kvtest::del(srf);
    }
}

// Freeing is refused in two cases, for a node with a parent and for a root whose use is not zero.
// A refusal shows in the caller's pointer staying as it was, while a real free sets it to null.
TEST(PatchTree, FreeLeavesUsedOrParentedNodesAlone)
{
    KV_SURFACE* srf = kvtest::make_srf(grid(4, 2));
    KV_PATCH_NODE* root = kv_patch_tree_new(srf);
    int kind = 0;
    KV_PATCH_NODE* out[2] = {};
    // The 4 x 2 grid is sure to split, so there is a child to try to free.
    ASSERT_EQ(kv_patch_expand(srf, root, &kind, out), 0);
    KV_PATCH_NODE* child = out[0];
    kv_patch_tree_free(&child);
    EXPECT_EQ(child, out[0]);
    EXPECT_EQ(root->a, out[0]);
    root->use = 1;
    kv_patch_tree_free(&root);
    // Has to be an ASSERT, because the next line writes through root.
    ASSERT_NE(root, nullptr);
    root->use = 0;
    kv_patch_tree_free(&root);  // the whole tree: LeakSanitizer checks
    EXPECT_EQ(root, nullptr);
    kvtest::del(srf);
}

TEST(LineBoxClip, Cases)
{
    KV_BOX* box = kv_bld_mmbox(3);
    for (int k = 0; k < 3; ++k) {
        box->min[k] = 0;
        box->max[k] = 1;
    }
    // The clip pushes each box face out by this much on top of the margin, so hits come back
    // slightly early and leave slightly late. In t the shift is w divided by the size of the
    // direction's component: with -2 it is w / 2.
    const double w = 1e-6;
    struct Case {
        const char* what;
        double P[3], D[3], margin;
        int want;
        double t0, t1;
    };
    // Backwards: x = 3 - 2t meets x = 1 at t = 1 and x = 0 at t = 1.5. Skew miss: x allows t from
    // 1 to 2 but y only from -1.5 to -0.5, so the range comes out empty, with t0 = 1 above t1 =
    // -0.5, and is still written.
    const Case cases[] = {
        {"through from outside", {-1, 0.5, 0.5}, {1, 0, 0}, 0, 1, 1 - w, 2 + w},
        {"backwards direction", {3, 0.5, 0.5}, {-2, 0, 0}, 0, 1, 1 - w / 2, 1.5 + w / 2},
        {"with a margin", {-1, 0.5, 0.5}, {1, 0, 0}, 0.25, 1, 0.75 - w, 2.25 + w},
        {"diagonal", {-1, -1, 0.5}, {1, 1, 0}, 0, 1, 1 - w, 2 + w},
        {"parallel outside", {-1, 2, 0.5}, {1, 0, 0}, 0, 0, 9, 9},
        {"skew miss", {-1, 1.5, 0.5}, {1, 1, 0}, 0, 0, 1 - w, -0.5 + w},
        {"no direction", {0.5, 0.5, 0.5}, {0, 0, 0}, 0, -1, 9, 9},
    };
    for (const Case& c : cases) {
        // 9 marks an untouched output. The parallel miss and the zero direction must return
        // without writing t0 or t1, the latter with -1 even though its point lies inside the box.
        double t0 = 9, t1 = 9;
        EXPECT_EQ(kv_line_box_clip(c.P, c.D, box, 3, c.margin, &t0, &t1), c.want) << c.what;
        EXPECT_NEAR(t0, c.t0, 1e-12) << c.what;
        EXPECT_NEAR(t1, c.t1, 1e-12) << c.what;
    }
    // Takes the same dimension, 3, that the box was built with.
    kv_mmbox_free(&box, 3);
}

}  // namespace

}  // namespace patch_tree_test
