// Subdivision trees and the seed stage of the marching surface-surface
// intersection, checked against counts and boxes worked out from the
// fixtures' own knot vectors and control nets, an independent surface
// evaluator, and a brute-force pairing over all leaf pairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "kv/eval/surface/kv_cake_util.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/numeric/kv_mmbox.h"
#include "kv/eval/curve/kv_ply.h"
#include "kv/intersect/ssi/kv_bisp.h"
#include "kv/intersect/ssi/kv_sbx.h"
#include "kv/intersect/ssi/kv_ssi_recs.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_ob.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"

namespace sbx_test {

using namespace kvtest;

namespace {

// Distinct knot intervals of the domain.
std::vector<std::pair<double, double>> spans_of(const std::vector<double>& k, int m, int n)
{
    std::vector<std::pair<double, double>> s;
    for (int i = m - 1; i < m - 1 + n; ++i)
        if (k[i + 1] > k[i]) s.push_back({k[i], k[i + 1]});
    return s;
}

// Index into the knot vector of the start of the span [a, b).
int knot_index(const std::vector<double>& k, int m, int n, double a)
{
    int idx = -1;
    for (int i = m - 1; i < m - 1 + n; ++i)
        if (k[i] == a && k[i + 1] > a) idx = i;
    return idx;
}

struct Box3 {
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    void add(const double* p)
    {
        for (int c = 0; c < 3; ++c) lo[c] = std::min(lo[c], p[c]), hi[c] = std::max(hi[c], p[c]);
    }
    bool overlaps(const Box3& o, double eps) const
    {
        for (int c = 0; c < 3; ++c)
            if (lo[c] > o.hi[c] + eps || o.lo[c] > hi[c] + eps) return false;
        return true;
    }
};

// The box of the control points that act on span (iu, iv), from the
// description (rat 0 or Euclidean rat 1 only).
Box3 net_box(const SrfData& d, int iu, int iv)
{
    const auto U = spans_of(d.ku, d.mu, d.nu), V = spans_of(d.kv, d.mv, d.nv);
    const int i0 = knot_index(d.ku, d.mu, d.nu, U[iu].first) - (d.mu - 1);
    const int j0 = knot_index(d.kv, d.mv, d.nv, V[iv].first) - (d.mv - 1);
    const int stride = d.dim + (d.rat ? 1 : 0), row = d.nu + d.mu;
    Box3 b;
    for (int j = j0; j <= j0 + d.mv; ++j)
        for (int i = i0; i <= i0 + d.mu; ++i) b.add(&d.pts[(j * row + i) * stride]);
    return b;
}

Box3 kbox(const KV_BOX* b)
{
    Box3 r;
    r.add(b->min);
    r.add(b->max);
    return r;
}

bool is_leaf(const KV_SBX_NODE* n)
{
    return !n->child0 && !n->child1;
}

std::vector<KV_SBX_NODE*> leaves(KV_SBX_NODE* root)
{
    std::vector<KV_SBX_NODE*> v;
    for (KV_SBX_NODE* L = kv_sbx_first_leaf(root); L; L = kv_sbx_next_leaf(L)) {
        v.push_back(L);
        if (v.size() > 10000) break;
    }
    return v;
}

template <class F> void each_node(KV_SBX_NODE* n, F f)
{
    if (!n) return;
    f(n);
    each_node(n->child0, f);
    each_node(n->child1, f);
}

std::string shape(const KV_SBX_NODE* n)
{
    if (!n) return "-";
    std::string s = std::to_string(n->id) + ":" + std::to_string(n->nu) + "x" +
                    std::to_string(n->nv) + "@" + std::to_string(n->iu0) + "," +
                    std::to_string(n->iv0);
    if (!is_leaf(n)) s += "[" + shape(n->child0) + "," + shape(n->child1) + "]";
    return s;
}

// The tree against the description: one leaf per distinct span pair, each
// leaf on its span and its box holding dense samples of the surface there;
// inner boxes hold their children; the walks and the finder agree.
void check_tree(KV_SURFACE* srf, const SrfData& d, KV_SBX_NODE* root)
{
    const auto U = spans_of(d.ku, d.mu, d.nu), V = spans_of(d.kv, d.mv, d.nv);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->nu, int(U.size()));
    EXPECT_EQ(root->nv, int(V.size()));
    EXPECT_EQ(root->parent, nullptr);
    const std::vector<KV_SBX_NODE*> ls = leaves(root);
    EXPECT_EQ(int(ls.size()), int(U.size() * V.size()));
    EXPECT_EQ(kv_sbx_count_leaves(root), int(ls.size()));
    std::set<std::pair<int, int>> seen;
    for (KV_SBX_NODE* L : ls) {
        SCOPED_TRACE(testing::Message() << "leaf " << L->iu0 << "," << L->iv0);
        ASSERT_EQ(L->nu, 1);
        ASSERT_EQ(L->nv, 1);
        EXPECT_TRUE(seen.insert({L->iu0, L->iv0}).second);
        const auto su = U[L->iu0], sv = V[L->iv0];
        EXPECT_EQ(*L->span->u, su.first);
        EXPECT_EQ(*L->span->unext->u, su.second);
        EXPECT_EQ(*L->span->v, sv.first);
        EXPECT_EQ(*L->span->vnext->v, sv.second);
        kv_srf_find_span(0.5 * (su.first + su.second), 0.5 * (sv.first + sv.second), srf);
        EXPECT_EQ(srf->node, L->span);
        KV_SBX_NODE* found = nullptr;
        EXPECT_EQ(kv_sbx_find_leaf(root, L->span, &found), 1);
        EXPECT_EQ(found, L);
        const double tol = 1e-9;
        for (int a = 0; a <= 8; ++a)
            for (int b = 0; b <= 8; ++b) {
                const double u = su.first + (su.second - su.first) * a / 8;
                const double v = sv.first + (sv.second - sv.first) * b / 8;
                const std::vector<double> P = srf_sum(d, u, v, a < 8 ? 1 : -1, b < 8 ? 1 : -1, 0, 0);
                for (int c = 0; c < 3; ++c) {
                    EXPECT_GE(P[c], L->box->min[c] - tol) << u << " " << v;
                    EXPECT_LE(P[c], L->box->max[c] + tol) << u << " " << v;
                }
            }
    }
    each_node(root, [](KV_SBX_NODE* n) {
        for (KV_SBX_NODE* c : {n->child0, n->child1}) {
            if (!c) continue;
            EXPECT_EQ(c->parent, n);
            EXPECT_EQ(kv_box_inside(c->box, n->box, 3), 1) << c->id << " in " << n->id;
        }
    });
}

// A grid of degree mu in u (points at x = i) and 1 in v (y = the knots).
SrfData grid(const std::vector<double>& ku, const std::vector<double>& kv, int mu = 1)
{
    SrfData d;
    d.mu = mu;
    d.nu = int(ku.size()) - (2 * mu - 1);
    d.nv = int(kv.size()) - 1;
    d.ku = ku;
    d.kv = kv;
    for (size_t j = 0; j < kv.size(); ++j)
        for (int i = 0; i < d.nu + mu; ++i) d.pts.insert(d.pts.end(), {double(i), kv[j], 0.1 * i * j});
    return d;
}

TEST(SbxTree, SplitsTheLongerDirectionFirst)
{
    struct Case {
        const char* name;
        SrfData d;
        std::string shape;
    } cases[] = {
        {"3 x 1", grid({0, 1, 2, 3}, {0, 1}), "1:3x1@0,0[2:2x1@0,0[3:1x1@0,0,4:1x1@1,0],5:1x1@2,0]"},
        {"2 x 2", grid({0, 1, 2}, {0, 1, 2}),
         "1:2x2@0,0[2:1x2@0,0[3:1x1@0,0,4:1x1@0,1],5:1x2@1,0[6:1x1@1,0,7:1x1@1,1]]"},
        {"1 x 3", grid({0, 2}, {0, 0.5, 1, 3}),
         "1:1x3@0,0[2:1x2@0,0[3:1x1@0,0,4:1x1@0,1],5:1x1@0,2]"},
        // A repeated knot: the span of zero length is stepped over.
        {"repeated knot", grid({0, 0, 1, 1, 2, 3, 3}, {0, 1}, 2),
         "1:3x1@0,0[2:2x1@0,0[3:1x1@0,0,4:1x1@1,0],5:1x1@2,0]"},
        {"wavy, double and full knots", wavy_data(0), ""},
        {"rational wavy", wavy_data(1), ""},
        {"cylinder", cylinder_data(1, 2), ""},
        {"bicubic", wave_data(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KV_SURFACE* srf = make_srf(c.d);
        int err = -1;
        KV_SBX_NODE* root = kv_sbx_build(srf, nullptr, 0, &err);
        EXPECT_EQ(err, 0);
        if (!c.shape.empty()) {
            EXPECT_EQ(shape(root), c.shape);
        }
        check_tree(srf, c.d, root);
        kv_sbx_free(&root);
        EXPECT_EQ(root, nullptr);
        del(srf);
    }
}

// A span node that is not a leaf's span: the first of a repeated knot's
// nodes, and the grid's last node.
TEST(SbxTree, FindLeafGivesNullForOtherNodes)
{
    SrfData d = grid({0, 0, 1, 1, 2, 3, 3}, {0, 1}, 2);
    KV_SURFACE* srf = make_srf(d);
    ASSERT_NE(srf, nullptr);
    KV_SBX_NODE* root = kv_sbx_build(srf, nullptr, 0);
    KV_SNODE* zero = srf->node0;
    while (*zero->unext->u != *zero->u) zero = zero->unext;
    ASSERT_EQ(*zero->u, 1.0);
    KV_SBX_NODE* out = root;
    EXPECT_EQ(kv_sbx_find_leaf(root, zero, &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(kv_sbx_find_leaf(root, srf->noden, &out), 0);
    EXPECT_EQ(kv_sbx_find_leaf(nullptr, zero, &out), 0);
    // An inner node's own span finds the leaf at its corner.
    EXPECT_EQ(kv_sbx_find_leaf(root, root->child0->span, &out), 1);
    EXPECT_EQ(out, root->child0->child0);
    kv_sbx_free(&root);
    del(srf);
}

// A region box drops the nodes that do not come near it; walks step over
// the missing children.
TEST(SbxTree, RegionBoxLeavesOutFarNodes)
{
    SrfData d = grid({0, 1, 2, 3}, {0, 1});
    KV_SURFACE* srf = make_srf(d);
    const double lo[3] = {2.2, -1, -1}, hi[3] = {4, 2, 2};
    KV_BOX* region = nullptr;
    ASSERT_EQ(kv_box_from_corners(&region, lo, hi, 3), 0);
    KV_SBX_NODE* root = kv_sbx_build(srf, region, 0.1);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->child0, nullptr);
    ASSERT_NE(root->child1, nullptr);
    EXPECT_EQ(kv_sbx_first_leaf(root), root->child1);
    EXPECT_EQ(kv_sbx_next_leaf(root->child1), nullptr);
    EXPECT_EQ(kv_sbx_count_leaves(root), 1);
    KV_SBX_NODE* out = nullptr;
    EXPECT_EQ(kv_sbx_find_leaf(root, root->child1->span, &out), 1);
    EXPECT_EQ(kv_sbx_find_leaf(root, srf->node0, &out), 0);
    // Within eps of the middle leaf too.
    kv_sbx_free(&root);
    root = kv_sbx_build(srf, region, 0.25);
    EXPECT_EQ(kv_sbx_count_leaves(root), 2);
    kv_sbx_free(&root);
    // Nothing near: no tree.
    const double far[3] = {10, 10, 10};
    kv_box_from_corners(&region, far, far, 3);
    int err = -1;
    EXPECT_EQ(kv_sbx_build(srf, region, 0.1, &err), nullptr);
    EXPECT_EQ(err, 0);
    kv_mmbox_free(&region, 3);
    del(srf);
    // A region around the origin, the surface well off it: inner nodes whose
    // children all fall away must go too, not stay as empty boxes.
    srf = make_srf(grid({0, 1, 2, 3}, {5, 6}));
    const double olo[3] = {-1, -1, -1}, ohi[3] = {1, 1, 1};
    ASSERT_EQ(kv_box_from_corners(&region, olo, ohi, 3), 0);
    err = -1;
    EXPECT_EQ(kv_sbx_build(srf, region, 0.1, &err), nullptr);
    EXPECT_EQ(err, 0);
    kv_mmbox_free(&region, 3);
    del(srf);
}

// ---------------------------------------------------------------------------
// Seeds.

struct Side {
    KV_SURFACE* srf;
    SrfData d;
    KV_SBX_NODE* tree = nullptr;
};

// The leaf of the tree at span indices (iu, iv), wrapping closed directions;
// null outside an open side.
KV_SBX_NODE* leaf_at(KV_SBX_NODE* root, const KV_SURFACE* srf, int iu, int iv)
{
    const int nu = root->nu, nv = root->nv;
    if (iu < 0 || iu >= nu) {
        if (srf->formu <= 0) return nullptr;
        iu = (iu + nu) % nu;
    }
    if (iv < 0 || iv >= nv) {
        if (srf->formv <= 0) return nullptr;
        iv = (iv + nv) % nv;
    }
    for (KV_SBX_NODE* L : leaves(root))
        if (L->iu0 == iu && L->iv0 == iv) return L;
    return nullptr;
}

// Sections of the prepared leaves: every side present except at a pole,
// shared as one object with the leaf across, made (owned) exactly once, and
// running along the patch's side between its corners on the surface.
void check_sections(Side& s, int expect_owned)
{
    const int du[4] = {0, 1, 0, -1}, dv[4] = {-1, 0, 1, 0};
    std::map<KV_PLY*, int> owners;
    for (KV_SBX_NODE* L : leaves(s.tree)) {
        if (!L->patch) {
            for (int k = 0; k < 4; ++k) EXPECT_EQ(L->own[k], 0);
            continue;
        }
        for (int k = 0; k < 4; ++k)
            if (L->own[k]) ++owners[L->side[k]];
    }
    int owned = 0;
    for (auto& [ply, n] : owners) {
        EXPECT_EQ(n, 1);
        ++owned;
    }
    EXPECT_EQ(owned, expect_owned);
    const auto U = spans_of(s.d.ku, s.d.mu, s.d.nu), V = spans_of(s.d.kv, s.d.mv, s.d.nv);
    const int corner_of[4][2] = {{0, 1}, {1, 2}, {3, 2}, {0, 3}};
    for (KV_SBX_NODE* L : leaves(s.tree)) {
        if (!L->patch) continue;
        SCOPED_TRACE(testing::Message() << "leaf " << L->iu0 << "," << L->iv0);
        const double u0 = U[L->iu0].first, u1 = U[L->iu0].second;
        const double v0 = V[L->iv0].first, v1 = V[L->iv0].second;
        const double cu[4] = {u0, u1, u1, u0}, cv[4] = {v0, v0, v1, v1};
        for (int k = 0; k < 4; ++k) {
            const std::vector<double> P = srf_sum(s.d, cu[k], cv[k], k == 0 || k == 3 ? 1 : -1,
                                                  k < 2 ? 1 : -1, 0, 0);
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(L->corner[k][c], P[c], 1e-12) << "corner " << k;
        }
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(testing::Message() << "side " << k);
            const bool pole = (k == 0 && (s.srf->polev & 1)) || (k == 2 && (s.srf->polev & 2)) ||
                              (k == 3 && (s.srf->poleu & 1)) || (k == 1 && (s.srf->poleu & 2));
            const bool at_pole = pole && ((k == 0 && L->iv0 == 0) || (k == 2 && L->iv0 == s.tree->nv - 1) ||
                                          (k == 3 && L->iu0 == 0) || (k == 1 && L->iu0 == s.tree->nu - 1));
            if (at_pole) {
                EXPECT_EQ(L->side[k], nullptr);
                continue;
            }
            ASSERT_NE(L->side[k], nullptr);
            EXPECT_EQ(owners.count(L->side[k]), 1u);
            KV_SBX_NODE* M = leaf_at(s.tree, s.srf, L->iu0 + du[k], L->iv0 + dv[k]);
            if (M && M->side[(k + 2) % 4]) {
                EXPECT_EQ(M->side[(k + 2) % 4], L->side[k]);
            }
            if (M && M->patch) {
                EXPECT_NE(L->own[k], M->own[(k + 2) % 4]);
            }
            // The section runs from the side's first corner to its second.
            KV_SPLINE* bs = L->side[k]->bez_form;
            const double t0 = *bs->node0->t, t1 = *bs->noden->t;
            const std::vector<double> a = eval(bs, t0), b = eval(bs, t1), m = eval(bs, 0.5 * (t0 + t1));
            const double* ca = L->corner[corner_of[k][0]];
            const double* cb = L->corner[corner_of[k][1]];
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(a[c], ca[c], 1e-12);
                EXPECT_NEAR(b[c], cb[c], 1e-12);
            }
            const double mu = k == 1 ? u1 : k == 3 ? u0 : 0.5 * (u0 + u1);
            const double mv = k == 0 ? v0 : k == 2 ? v1 : 0.5 * (v0 + v1);
            const std::vector<double> S = srf_sum(s.d, mu, mv, k == 1 ? -1 : 1, k == 2 ? -1 : 1, 0, 0);
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(m[c], S[c], 1e-9);
        }
    }
}

int distinct_sections(KV_SBX_NODE* tree)
{
    std::set<KV_PLY*> s;
    for (KV_SBX_NODE* L : leaves(tree))
        for (KV_PLY* p : L->side)
            if (p) s.insert(p);
    return int(s.size());
}

// The seed stage against brute force: marks from the nets' boxes, patches
// on exactly the marked leaves with their Bezier boxes, and partner lists
// equal to all leaf pairs whose boxes and slabs meet, sorted and mirrored.
void check_seeds(Side& A, Side& B, double eps)
{
    const std::vector<KV_SBX_NODE*> la = leaves(A.tree), lb = leaves(B.tree);
    each_node(A.tree, [](KV_SBX_NODE* n) { EXPECT_EQ(n->mark, 0); });
    each_node(B.tree, [](KV_SBX_NODE* n) { EXPECT_EQ(n->mark, 0); });
    for (auto [s, o, mine, theirs] : {std::make_tuple(&A, &B, &la, &lb), std::make_tuple(&B, &A, &lb, &la)}) {
        for (KV_SBX_NODE* L : *mine) {
            const Box3 nb = net_box(s->d, L->iu0, L->iv0);
            bool near = false;
            for (KV_SBX_NODE* M : *theirs) near = near || nb.overlaps(net_box(o->d, M->iu0, M->iv0), eps);
            EXPECT_EQ(L->patch != nullptr, near) << L->iu0 << "," << L->iv0;
            if (!L->patch) continue;
            // The leaf's box is its patch's control-point box.
            KV_SURFACE* bez = L->patch->bez;
            Box3 pb;
            KV_SNODE* r = bez->node0;
            for (int j = 0; j <= bez->mv; ++j, r = r->vnext) {
                KV_SNODE* n = r;
                for (int i = 0; i <= bez->mu; ++i, n = n->unext) pb.add(n->Pw);
            }
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(L->box->min[c], pb.lo[c], 1e-12);
                EXPECT_NEAR(L->box->max[c], pb.hi[c], 1e-12);
            }
        }
    }
    std::set<std::pair<KV_SBX_NODE*, KV_SBX_NODE*>> expect, got, mirrored;
    for (KV_SBX_NODE* a : la)
        for (KV_SBX_NODE* b : lb) {
            if (!a->patch || !b->patch || !kbox(a->box).overlaps(kbox(b->box), eps)) continue;
            int e = 0;
            KV_BISP_NODE* sa = kv_bisp_get_box(a->patch, &e);
            KV_BISP_NODE* sb = kv_bisp_get_box(b->patch, &e);
            ASSERT_TRUE(sa && sb);
            if (kv_patch_bounds_near(sa->slab, sb->slab, eps)) expect.insert({a, b});
        }
    auto sorted = [](KV_SBX_PARTNER* e) {
        for (; e && e->next; e = e->next) {
            EXPECT_EQ(e->next->prev, e);
            const KV_SNODE *p = e->leaf->span, *q = e->next->leaf->span;
            EXPECT_TRUE(*p->v < *q->v || (*p->v == *q->v && *p->u < *q->u));
        }
    };
    for (KV_SBX_NODE* a : la) {
        if (a->partners) {
            EXPECT_EQ(a->partners->prev, nullptr);
        }
        sorted(a->partners);
        for (KV_SBX_PARTNER* e = a->partners; e; e = e->next) {
            EXPECT_TRUE(got.insert({a, e->leaf}).second);
            for (KV_CSXD* h : e->hits) EXPECT_EQ(h, nullptr);
        }
    }
    for (KV_SBX_NODE* b : lb) {
        sorted(b->partners);
        for (KV_SBX_PARTNER* e = b->partners; e; e = e->next)
            EXPECT_TRUE(mirrored.insert({e->leaf, b}).second);
    }
    EXPECT_FALSE(expect.empty());
    EXPECT_EQ(got, expect);
    EXPECT_EQ(mirrored, expect);
}

TEST(SbxSeeds, PairsEqualBruteForce)
{
    SrfData plane = grid({0, 1, 2}, {0, 1, 2});
    for (size_t i = 0; i < plane.pts.size(); i += 3) {
        plane.pts[i] = 2 * plane.pts[i] - 2;
        plane.pts[i + 1] = 2 * plane.pts[i + 1] - 2;
        plane.pts[i + 2] = 1;
    }
    struct Case {
        const char* name;
        SrfData a, b;
        double eps;
        int ownedA, ownedB;  // sections of the prepared leaves
    } cases[] = {
        {"crossing bicubic nets", wave_data(), wall_data(), 1e-3, -1, -1},
        {"cylinder against a plane", cylinder_data(1, 2), plane, 1e-3, 12, 12},
        {"bicubic nets, wide eps", wave_data(), wall_data(), 0.4, -1, -1},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Side A{make_srf(c.a), c.a}, B{make_srf(c.b), c.b};
        int st = 0;
        EXPECT_EQ(kv_ssi_seeds(A.srf, B.srf, nullptr, c.eps, &A.tree, &B.tree, &st), 0);
        EXPECT_EQ(st, 0);
        check_tree(A.srf, A.d, A.tree);
        check_tree(B.srf, B.d, B.tree);
        check_seeds(A, B, c.eps);
        // Where only some leaves are prepared: every section any leaf holds
        // is owned once.
        check_sections(A, c.ownedA >= 0 ? c.ownedA : distinct_sections(A.tree));
        check_sections(B, c.ownedB >= 0 ? c.ownedB : distinct_sections(B.tree));
        KV_SSI_WORK w{};
        w.treeA = A.tree;
        w.treeB = B.tree;
        kv_free_ssi_work(&w);
        del(A.srf);
        del(B.srf);
    }
}

TEST(SbxSeeds, FarSurfacesGiveNoMarksPatchesOrPairs)
{
    SrfData far = wall_data();
    for (size_t i = 2; i < far.pts.size(); i += 3) far.pts[i] += 10;
    KV_SURFACE* a = make_srf(wave_data());
    KV_SURFACE* b = make_srf(far);
    KV_SSI_WORK w{};
    int st = 0;
    EXPECT_EQ(kv_ssi_seeds(a, b, nullptr, 1e-3, &w.treeA, &w.treeB, &st), 0);
    ASSERT_TRUE(w.treeA && w.treeB);
    for (KV_SBX_NODE* t : {w.treeA, w.treeB})
        each_node(t, [](KV_SBX_NODE* n) {
            EXPECT_EQ(n->mark, 0);
            EXPECT_EQ(n->patch, nullptr);
            EXPECT_EQ(n->partners, nullptr);
            for (KV_PLY* s : n->side) EXPECT_EQ(s, nullptr);
        });
    kv_free_ssi_work(&w);
    del(a);
    del(b);
}

// Every leaf prepared (marked against itself with a huge eps): a closed
// direction's seam is made once, by the first column, and a pole side gets
// no section.
TEST(SbxPrepare, SeamsAndPoles)
{
    const double c[3] = {0, 0, 0};
    struct Case {
        const char* name;
        SrfData d;
        int formu, polev, owned;
    } cases[] = {
        // 4 x 1 spans, closed around: 4 seams across u, 8 sides along u.
        {"cylinder", cylinder_data(1, 2), 1, 0, 12},
        // 4 x 2 spans, poles at both ends of v: 8 sides across u, 4 along u
        // at the equator.
        {"sphere", sphere_data(1, c), 1, 3, 12},
        {"open grid", grid({0, 1, 2, 3}, {0, 1, 2}), 0, 0, 17},
    };
    for (Case& k : cases) {
        SCOPED_TRACE(k.name);
        Side s{make_srf(k.d), k.d};
        ASSERT_EQ(s.srf->formu > 0, k.formu > 0);
        ASSERT_EQ(s.srf->polev, k.polev);
        s.tree = kv_sbx_build(s.srf, nullptr, 0);
        kv_sbx_mark(s.tree, s.tree, 100);
        for (KV_SBX_NODE* L : leaves(s.tree)) ASSERT_EQ(L->mark, 1);
        int st = 0;
        EXPECT_EQ(kv_sbx_prepare(s.srf, s.tree, s.tree, &st), 0);
        check_sections(s, k.owned);
        if (k.formu > 0)
            for (KV_SBX_NODE* L : leaves(s.tree)) {
                if (L->iu0 != 0) continue;
                KV_SBX_NODE* last = leaf_at(s.tree, s.srf, s.tree->nu - 1, L->iv0);
                EXPECT_EQ(L->own[3], 1);
                EXPECT_EQ(last->own[1], 0);
                EXPECT_EQ(last->side[1], L->side[3]);
            }
        kv_sbx_free(&s.tree);
        del(s.srf);
    }
}

// Only the middle leaf marked: it makes the side it shares with an unmarked
// neighbour on either hand (the left one in the second pass) and hands the
// right one's over; the unmarked leaves own nothing.
TEST(SbxPrepare, UnmarkedNeighboursLeaveTheSharedSideToTheMarkedLeaf)
{
    SrfData d = grid({0, 1, 2, 3}, {0, 1});
    Side s{make_srf(d), d};
    s.tree = kv_sbx_build(s.srf, nullptr, 0);
    // Mark the middle leaf and its ancestors.
    KV_SBX_NODE* mid = leaf_at(s.tree, s.srf, 1, 0);
    for (KV_SBX_NODE* n = mid; n; n = n->parent) n->mark = 1;
    int st = 0;
    EXPECT_EQ(kv_sbx_prepare(s.srf, s.tree, s.tree, &st), 0);
    for (int k = 0; k < 4; ++k) {
        EXPECT_NE(mid->side[k], nullptr);
        EXPECT_EQ(mid->own[k], 1);
    }
    for (int i : {0, 2}) {
        KV_SBX_NODE* L = leaf_at(s.tree, s.srf, i, 0);
        EXPECT_EQ(L->patch, nullptr);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(L->own[k], 0);
    }
    EXPECT_EQ(leaf_at(s.tree, s.srf, 2, 0)->side[3], mid->side[1]);
    EXPECT_EQ(leaf_at(s.tree, s.srf, 0, 0)->side[1], nullptr);
    check_sections(s, 4);
    kv_sbx_free(&s.tree);
    del(s.srf);
}

// The merge sort: v first, then u; a list of two is swapped only when its
// first entry is greater; equal keys in a merge take the second half first.
TEST(SbxSort, PartnerOrder)
{
    double ku[4] = {0, 1, 2, 3}, kv[3] = {0, 1, 2};
    std::vector<KV_SNODE> spans;
    std::vector<KV_SBX_NODE> nodes(8);
    const int uv[8][2] = {{2, 1}, {0, 1}, {1, 0}, {1, 1}, {0, 0}, {2, 0}, {1, 0}, {1, 0}};
    spans.resize(8);
    for (int i = 0; i < 8; ++i) {
        spans[i] = KV_SNODE{};
        spans[i].u = &ku[uv[i][0]];
        spans[i].v = &kv[uv[i][1]];
        nodes[i].span = &spans[i];
    }
    struct Case {
        std::vector<int> in, out;
    } cases[] = {
        {{}, {}},
        {{0}, {0}},
        {{0, 1}, {1, 0}},
        {{6, 7}, {6, 7}},                           // equal keys: not swapped
        {{6, 7, 2}, {2, 6, 7}},                     // second half's 2 first
        {{0, 1, 2, 3, 4, 5}, {4, 2, 5, 1, 3, 0}},   // (u, v): v first
        {{5, 4, 3, 2, 1, 0, 6, 7}, {4, 6, 7, 2, 5, 1, 3, 0}},  // 6, 7 from the second half
    };
    for (const Case& c : cases) {
        std::vector<KV_SBX_PARTNER> e(c.in.size());
        KV_SBX_PARTNER* list = nullptr;
        for (size_t i = c.in.size(); i-- > 0;) {
            e[i].leaf = &nodes[c.in[i]];
            e[i].next = list;
            if (list) list->prev = &e[i];
            list = &e[i];
        }
        kv_sbx_sort(&list);
        std::vector<int> got;
        KV_SBX_PARTNER* prev = nullptr;
        for (KV_SBX_PARTNER* p = list; p; prev = p, p = p->next) {
            EXPECT_EQ(p->prev, prev);
            got.push_back(int(p->leaf - nodes.data()));
        }
        EXPECT_EQ(got, c.out);
    }
}

}  // namespace

}  // namespace sbx_test
