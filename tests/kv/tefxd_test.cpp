// Trimmed-edge/face meeting records: builders and their defaults, release
// of whole holders, the merge of new rings into an edge's group (fusion of
// near-duplicates, moved hits, the end-of-edge replacement), groups kept
// in address order and found through a twin, parameter positions on edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/kv_err_hook.h"
#include "kv/intersect/analytic/kv_xss_sing.h"
#include "kv/intersect/face/kv_tefxd.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv_test_util.h"

namespace tefxd_test {

namespace {

// A standalone trimmed edge along the x axis over [t0, t1], optionally
// without its own 3-D curve.
KV_TEDGE* x_edge(double t0, double t1, bool with_curve = true)
{
    const double a[3] = {t0, 0, 0}, b[3] = {t1, 0, 0};
    const double pa[2] = {t0, 0}, pb[2] = {t1, 0};
    KV_CURVE* e = with_curve ? kv_crv_line_t(t0, t1, a, b, 3) : nullptr;
    KV_CURVE* p = kv_crv_line_t(t0, t1, pa, pb, 2);
    return kv_bld_tedge(nullptr, nullptr, nullptr, (KV_OB*)e, 0, 0, -1, 1, p, 0, nullptr);
}

// A ring of records at the parameters, each with `hits` hits (bte given).
KV_TEFXD* ring_at(const std::vector<double>& ts, int hits = 1, KV_TEDGE* bte = nullptr,
                  double bte_t = 1e11)
{
    KV_TEFXD* ring = nullptr;
    for (double t : ts) {
        KV_TEFXD_HIT* h = nullptr;
        for (int k = 0; k < hits; ++k) {
            KV_TEFXD_HIT* n = kv_bld_tefxd_hit(h, nullptr, nullptr, nullptr, nullptr, bte, bte_t);
            if (!h) h = n;
        }
        const double pt[3] = {t, 0, 0};
        KV_TEFXD* r = kv_bld_tefxd(ring, 0, pt, nullptr, t, t, -t, nullptr, h);
        if (!ring) ring = r;
    }
    return ring;
}

std::vector<double> ts_of(KV_TEFXD* ring)
{
    std::vector<double> v;
    for (KV_TEFXD* r : kvtest::ring(ring)) v.push_back(r->t);
    return v;
}

std::vector<int> hit_counts(KV_TEFXD* ring)
{
    std::vector<int> v;
    for (KV_TEFXD* r : kvtest::ring(ring)) v.push_back((int)kvtest::ring(r->hits).size());
    return v;
}

bool ring_links_ok(KV_TEFXD* ring)
{
    for (KV_TEFXD* r : kvtest::ring(ring))
        if (r->next->prev != r || r->prev->next != r) return false;
    return true;
}

}  // namespace

TEST(TefxdRecords, BuildersFillTheirFieldsAndNullArraysGive1e20)
{
    kv_init();
    KV_TEFXD* r = kv_bld_tefxd(nullptr, 7, nullptr, nullptr, 0.25, 1e11, 1e11, nullptr, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->next, r);
    EXPECT_EQ(r->prev, r);
    EXPECT_EQ(r->sing, nullptr);
    EXPECT_EQ(r->id, 7);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(r->pt[c], 1e20);
        EXPECT_EQ(r->V0[c], 0);
        EXPECT_EQ(r->K[c], 0);
        EXPECT_EQ(r->V2[c], 0);
    }
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(r->uv[c], 1e20);
        EXPECT_EQ(r->uv_twin[c], 1e20);
    }
    EXPECT_EQ(r->t_pe, 1e11);
    const double pt[3] = {1, 2, 3}, uvs[4] = {4, 5, 6, 7};
    KV_TEFXD* s = kv_bld_tefxd(r, -999, pt, uvs, 0.5, 0.6, -0.6, nullptr, nullptr);
    EXPECT_EQ(r->next, s);
    EXPECT_EQ(r->prev, s);
    EXPECT_EQ(s->pt[2], 3);
    EXPECT_EQ(s->uv[1], 5);
    EXPECT_EQ(s->uv_twin[0], 6);
    EXPECT_EQ(s->uv_twin[1], 7);
    EXPECT_EQ(s->t_pe_twin, -0.6);
    const double uv[2] = {0.1, 0.2};
    const int tan[2] = {1, -2}, side[2] = {3, 100};
    KV_TEDGE* marker = kv_tefxd_bte_unset();
    KV_TEFXD_HIT* h = kv_bld_tefxd_hit(nullptr, nullptr, uv, tan, side, marker, 1e11);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->next, h);
    EXPECT_EQ(h->uv[1], 0.2);
    EXPECT_EQ(h->tan_own, 1);
    EXPECT_EQ(h->tan_twin, -2);
    EXPECT_EQ(h->side0, 3);
    EXPECT_EQ(h->side1, 100);
    EXPECT_EQ(h->bte, marker);
    EXPECT_EQ(h->bte_t, 1e11);
    EXPECT_EQ(kv_free_tefxd_hit(&h), nullptr);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(kv_free_tefxd_ring(&r), 0);
    EXPECT_EQ(r, nullptr);
}

TEST(TefxdRecords, FreeingAHolderReleasesEveryGroupRecordHitAndBranchOnce)
{
    kv_init();
    // Null-safe everywhere.
    KV_TEFXD_HEAD* none = nullptr;
    EXPECT_EQ(kv_free_tefxd(&none), 0);
    EXPECT_EQ(kv_free_tefxd(nullptr), 0);
    KV_TEFXD* nr = nullptr;
    EXPECT_EQ(kv_free_tefxd_ring(&nr), 0);
    EXPECT_EQ(kv_free_tefxd_ring(nullptr), 0);
    EXPECT_EQ(kv_free_tefxd_rec(&nr), nullptr);
    KV_TEFXD_GROUP* ng = nullptr;
    EXPECT_EQ(kv_free_tefxd_group(&ng), 0);
    EXPECT_EQ(kv_free_tefxd_hit(nullptr), nullptr);

    KV_TEFXD_HEAD* head = kv_bld_tefxd_head(nullptr);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->groups, nullptr);
    std::vector<KV_TEDGE*> edges;
    for (int g = 0; g < 4; ++g) {
        edges.push_back(x_edge(0, 1));
        KV_TEFXD* recs = ring_at(g == 0 ? std::vector<double>{0.5} : std::vector<double>{0.1, 0.4, 0.9},
                                 g + 1);
        // Records of a degenerate edge own a branch record.
        if (g == 2) recs->next->sing = kv_bld_sing_pt(nullptr, nullptr);
        KV_TEFXD_GROUP* grp = kv_bld_tefxd_group(head->groups, edges.back(), recs);
        if (!head->groups) head->groups = grp;
    }
    EXPECT_EQ(kvtest::ring(head->groups).size(), 4u);
    EXPECT_EQ(kv_free_tefxd(&head), 0);
    EXPECT_EQ(head, nullptr);
    for (KV_TEDGE* e : edges) kvtest::del(e);

    // The only record of its ring leaves nothing linked to it.
    KV_TEFXD* a = ring_at({0.1, 0.2, 0.3});
    KV_TEFXD* b = a->next;
    EXPECT_EQ(kv_free_tefxd_rec(&b), nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(ts_of(a), (std::vector<double>{0.1, 0.3}));
    EXPECT_TRUE(ring_links_ok(a));
    kv_free_tefxd_ring(&a);
}

// A group of existing records, a ring of new ones, the parameters after
// the merge and the number of hits on each.
struct InsertCase {
    std::vector<double> old_t, new_t, want_t;
    std::vector<int> want_hits;
};

class TefxdInsert : public ::testing::TestWithParam<InsertCase> {};

TEST_P(TefxdInsert, NewRecordsAreSortedInOrFusedWithTheirTwin)
{
    kv_init();
    const InsertCase& c = GetParam();
    KV_TEDGE* te = x_edge(0, 1);
    KV_TEFXD_HEAD* head = kv_bld_tefxd_head(nullptr);
    if (!c.old_t.empty()) {
        KV_TEFXD* old = ring_at(c.old_t);
        int st = 0;
        kv_tefxd_insert(te, &old, head, &st);
        ASSERT_EQ(st, 0);
        EXPECT_EQ(old, nullptr);
    }
    KV_TEFXD* fresh = ring_at(c.new_t);
    int st = 0;
    kv_tefxd_insert(te, &fresh, head, &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(fresh, nullptr);
    KV_TEFXD_GROUP* g = kv_tefxd_group_find(te, head);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(ts_of(g->recs), c.want_t);
    EXPECT_EQ(hit_counts(g->recs), c.want_hits);
    EXPECT_TRUE(ring_links_ok(g->recs));
    kv_free_tefxd(&head);
    kvtest::del(te);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TefxdInsert,
    ::testing::Values(
        // into an empty group
        InsertCase{{}, {0.2, 0.7}, {0.2, 0.7}, {1, 1}},
        // before all: the new record becomes the first
        InsertCase{{0.5, 0.6}, {0.1}, {0.1, 0.5, 0.6}, {1, 1, 1}},
        // after all
        InsertCase{{0.5, 0.6}, {0.8, 0.9}, {0.5, 0.6, 0.8, 0.9}, {1, 1, 1, 1}},
        // interleaved
        InsertCase{{0.2, 0.4, 0.6}, {0.1, 0.3, 0.5, 0.7}, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7},
                   {1, 1, 1, 1, 1, 1, 1}},
        // near-duplicates within 1e-7 fuse: the hits move to the old record
        InsertCase{{0.2, 0.4}, {0.2 + 5e-8, 0.3, 0.4 - 9e-8}, {0.2, 0.3, 0.4}, {2, 1, 2}},
        // 2e-7 apart is not a duplicate
        InsertCase{{0.2}, {0.2 + 2e-7}, {0.2, 0.2 + 2e-7}, {1, 1}},
        // several new records fuse with one old record
        InsertCase{{0.5}, {0.5 - 4e-8, 0.5 + 4e-8}, {0.5}, {3}}));

TEST(TefxdInsert, ShuffledRingsWithNearDuplicatesMatchTheSortedUnion)
{
    kv_init();
    std::mt19937 rng(115);
    for (int round = 0; round < 50; ++round) {
        // Old parameters on a grid of 0.01; new ones either beside a grid
        // value (within 1e-8, a duplicate) or half-way between two.
        std::vector<int> cells(100);
        for (int i = 0; i < 100; ++i) cells[i] = i;
        std::shuffle(cells.begin(), cells.end(), rng);
        std::vector<double> old_t, new_t;
        std::vector<std::pair<double, int>> want;  // parameter, hits
        for (int i = 0; i < 20; ++i) old_t.push_back(0.01 * cells[i]);
        std::sort(old_t.begin(), old_t.end());
        for (double t : old_t) want.push_back({t, 1});
        for (int i = 0; i < 15; ++i) {
            const double base = 0.01 * cells[rng() % 30];
            const bool dup = std::find(old_t.begin(), old_t.end(), base) != old_t.end() && (rng() & 1);
            if (dup) {
                const double t = base + ((rng() & 1) ? 1e-8 : -1e-8);
                if (std::find(new_t.begin(), new_t.end(), t) != new_t.end()) continue;
                new_t.push_back(t);
                for (auto& w : want)
                    if (w.first == base) ++w.second;
            } else {
                const double t = base + 0.005;
                if (std::find(new_t.begin(), new_t.end(), t) != new_t.end()) continue;
                new_t.push_back(t);
                want.push_back({t, 1});
            }
        }
        std::sort(new_t.begin(), new_t.end());
        std::sort(want.begin(), want.end());
        KV_TEDGE* te = x_edge(0, 1);
        KV_TEFXD_HEAD* head = kv_bld_tefxd_head(nullptr);
        KV_TEFXD* a = ring_at(old_t);
        KV_TEFXD* b = ring_at(new_t);
        int st = 0;
        kv_tefxd_insert(te, &a, head, &st);
        kv_tefxd_insert(te, &b, head, &st);
        KV_TEFXD* got = kv_tefxd_group_find(te, head)->recs;
        std::vector<double> wt;
        std::vector<int> wh;
        for (auto& w : want) wt.push_back(w.first), wh.push_back(w.second);
        ASSERT_EQ(ts_of(got), wt) << "round " << round;
        ASSERT_EQ(hit_counts(got), wh) << "round " << round;
        kv_free_tefxd(&head);
        kvtest::del(te);
    }
}

TEST(TefxdInsert, APointAtAnEndOfABoundaryEdgeReplacesTheOldPoint)
{
    kv_init();
    KV_TEDGE* te = x_edge(0, 1);
    KV_TEDGE* bA = x_edge(2, 5);  // boundary edges the points lie on
    KV_TEDGE* bB = x_edge(-1, 3);
    KV_TEFXD_HEAD* head = kv_bld_tefxd_head(nullptr);
    // The old record: on bA near its start, on bB inside.
    KV_TEFXD* old = ring_at({0.4}, 1, bA, 2.0 + 1e-6);
    kv_bld_tefxd_hit(old->hits, nullptr, nullptr, nullptr, nullptr, bB, 2.9);
    kv_bld_tefxd_hit(old->hits, nullptr, nullptr, nullptr, nullptr, nullptr, 1e11);
    old->V0[0] = 9;
    int st = 0;
    kv_tefxd_insert(te, &old, head, &st);
    // The new one: at the end of bB (within the parametric tolerance).
    KV_TEFXD* fresh = ring_at({0.4 + 5e-8}, 1, bB, 3.0 - 1e-11);
    fresh->V0[0] = 7;
    fresh->pt[1] = 0.125;
    kv_tefxd_insert(te, &fresh, head, &st);
    KV_TEFXD* r = kv_tefxd_group_find(te, head)->recs;
    ASSERT_EQ(kvtest::ring(r).size(), 1u);
    EXPECT_EQ(r->t, 0.4 + 5e-8);
    EXPECT_EQ(r->t_pe, 0.4 + 5e-8);
    EXPECT_EQ(r->pt[1], 0.125);
    EXPECT_EQ(r->V0[0], 7);
    std::vector<KV_TEFXD_HIT*> hs = kvtest::ring(r->hits);
    ASSERT_EQ(hs.size(), 4u);
    EXPECT_EQ(hs[0]->bte_t, 2.0);  // snapped to bA's nearer end
    EXPECT_EQ(hs[1]->bte_t, 3.0);  // bB's nearer end
    EXPECT_EQ(hs[2]->bte_t, 1e11);
    EXPECT_EQ(hs[3]->bte, bB);  // the new hit, moved over

    // Not at an end: the old point stays.
    KV_TEFXD* mid = ring_at({0.4}, 1, bB, 1.5);
    mid->pt[1] = 0.5;
    kv_tefxd_insert(te, &mid, head, &st);
    EXPECT_EQ(r->pt[1], 0.125);
    EXPECT_EQ(kvtest::ring(r->hits).size(), 5u);
    kv_free_tefxd(&head);
    for (KV_TEDGE* e : {te, bA, bB}) kvtest::del(e);
}

TEST(TefxdGroups, GroupsStayInAddressOrderAndAreFoundThroughTheTwin)
{
    kv_init();
    std::vector<KV_TEDGE*> es;
    for (int i = 0; i < 6; ++i) es.push_back(x_edge(0, 1));
    std::vector<KV_TEDGE*> order = es;
    std::sort(order.begin(), order.end());
    KV_TEFXD_HEAD* head = kv_bld_tefxd_head(nullptr);
    for (int i : {3, 1, 5, 0, 4, 2}) {
        KV_TEFXD_GROUP* g = kv_tefxd_group_get(order[i], head);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->te, order[i]);
        EXPECT_EQ(kv_tefxd_group_get(order[i], head), g);  // found, not made again
    }
    std::vector<KV_TEDGE*> got;
    for (KV_TEFXD_GROUP* g : kvtest::ring(head->groups)) got.push_back(g->te);
    EXPECT_EQ(got, order);
    // An edge without its own 3-D curve is its twin's group.
    KV_TEDGE* bare = x_edge(0, 1, false);
    bare->twin = order[2];
    EXPECT_EQ(kv_tefxd_group_find(bare, head), kv_tefxd_group_find(order[2], head));
    KV_TEFXD* recs = ring_at({0.3});
    int st = 0;
    kv_tefxd_insert(bare, &recs, head, &st);
    EXPECT_EQ(kvtest::ring(kv_tefxd_group_find(order[2], head)->recs).size(), 1u);
    bare->twin = nullptr;
    EXPECT_EQ(kv_tefxd_group_find(bare, head), nullptr);
    kv_free_tefxd(&head);
    // Without a holder there is no group: the error and the ring stay.
    KV_TEFXD* keep = ring_at({0.1});
    st = 0;
    kv_tefxd_insert(es[0], &keep, nullptr, &st);
    EXPECT_EQ(st, 6896);
    EXPECT_NE(keep, nullptr);
    kv_free_tefxd_ring(&keep);
    for (KV_TEDGE* e : es) kvtest::del(e);
    kvtest::del(bare);
}

TEST(TefxdGroups, ParameterPositionOnCurvesAndEdges)
{
    kv_init();
    KV_TEDGE* te = x_edge(2, 4);
    KV_TEDGE* bare = x_edge(2, 4, false);  // p-curve only
    struct Row {
        double t;
        int want;
    };
    for (Row r : {Row{2.0, -1}, Row{2.0 + 5e-11, -1}, Row{1.5, -1}, Row{2.0 + 1e-9, 0}, Row{3, 0},
                  Row{4.0 - 1e-9, 0}, Row{4.0 - 5e-11, 1}, Row{4.5, 1}}) {
        EXPECT_EQ(kv_crv_param_cmp(r.t, te->edge), r.want) << r.t;
        EXPECT_EQ(kv_te_param_cmp(r.t, te), r.want) << r.t;
        EXPECT_EQ(kv_te_param_cmp(r.t, bare), r.want) << r.t;
    }
    EXPECT_EQ(kv_crv_param_cmp(3, nullptr), 2);
    EXPECT_EQ(kv_te_param_cmp(3, nullptr), 2);
    kvtest::del(te);
    kvtest::del(bare);
}

}  // namespace tefxd_test
