// The patch-side stage of the marching surface-surface intersection: trace
// points of real runs checked against independent surface sums, boundary
// points of hand-built hits at knots and corners, and branch points through
// a pole.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/intersect/ssi/kv_sbx.h"
#include "kv/intersect/ssi/kv_srf_span_side.h"
#include "kv/intersect/ssi/kv_ssi_pole.h"
#include "kv/intersect/ssi/kv_ssi_bnd.h"
#include "kv/intersect/ssi/kv_ssi_exbi.h"
#include "kv/intersect/ssi/kv_ssi_recs.h"
#include "kv/intersect/ssi/kv_ssi_util.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/topology/kv_ring.h"
#include "kv/object/base/kv_vec.h"
#include "kv_srf_util.h"

namespace ssi_exbi_test {

using namespace kvtest;

namespace {

// A working record of two surfaces, seeded and through the boundary stage
// when asked.
struct StageWork {
    KV_SSI_WORK w{};
    explicit StageWork(KV_SURFACE* a, KV_SURFACE* b, bool stages = true)
    {
        w.srfA = a;
        w.srfB = b;
        w.eps = 1e-3;
        if (stages) {
            EXPECT_EQ(seed_ssi_work(&w, a, b, 1e-3), 0);
        }
    }
    ~StageWork()
    {
        kv_free_ssi_work(&w);
        kv_delete((KV_OB**)&w.srfA);
        kv_delete((KV_OB**)&w.srfB);
    }
    StageWork(const StageWork&) = delete;
    StageWork& operator=(const StageWork&) = delete;
};

template <class T> std::vector<T*> members(T* ring)
{
    std::vector<T*> v;
    kv_ring_each(ring, [&](T* m) {
        v.push_back(m);
        return 0;
    });
    return v;
}

std::vector<KV_SSI_PAIR_NODE*> pairs(KV_SSI_WORK& w)
{
    std::vector<KV_SSI_PAIR_NODE*> v;
    for (KV_SSI_PATCH_NODE* g : members(w.patches))
        for (KV_SSI_PAIR_NODE* p : members(g->pairs)) v.push_back(p);
    return v;
}

bool in_span(const KV_SNODE* n, const double* uv)
{
    const double e = 1e-12;
    return uv[0] >= *n->u - e && uv[0] <= *n->unext->u + e && uv[1] >= *n->v - e &&
           uv[1] <= *n->vnext->v + e;
}

double gap(const std::vector<double>& a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

KV_SNODE* span_at(KV_SURFACE* s, double u, double v)
{
    kv_srf_find_span(u, v, s);
    return s->node;
}

}  // namespace

// Two crossing bicubic nets of 3 x 3 spans: every converged ordinary hit
// closer than a tenth of the tolerance gives a trace point in the pair of
// its leaf's span and the partner's (and across the side when there is a
// span there), under one vertex number; every trace point lies on both
// surfaces (the nets' own sums) in the spans it names.
TEST(SsiExbi, CrossingNetsFileTracePoints)
{
    const SrfData da = wave_net(3), db = wall_net(3);
    StageWork r(make_srf(da), make_srf(db));
    int32_t counter = 0;
    int st = 0;
    kv_ssi_exbi(&r.w, 0, &counter, &st);
    ASSERT_EQ(st, 0);
    int pts = 0;
    std::map<int32_t, int> per_vid;
    for (KV_SSI_PAIR_NODE* p : pairs(r.w))
        for (KV_SSI_TPT* t : members(p->pts)) {
            ++pts;
            ++per_vid[t->V_id];
            EXPECT_EQ(t->owner, p);
            EXPECT_EQ(t->sideA.patch, p->owner->patch);
            EXPECT_EQ(t->sideB.patch, p->patch);
            EXPECT_TRUE(in_span(t->sideA.patch, t->sideA.uv));
            EXPECT_TRUE(in_span(t->sideB.patch, t->sideB.uv));
            const auto PA = srf_sum(da, t->sideA.uv[0], t->sideA.uv[1], 1, 1, 0, 0);
            const auto PB = srf_sum(db, t->sideB.uv[0], t->sideB.uv[1], 1, 1, 0, 0);
            EXPECT_LT(gap(PA, t->P), kv_tol_dist);
            EXPECT_LT(gap(PB, t->P), kv_tol_dist);
            EXPECT_TRUE(t->type == 1 || t->type == -1 || t->type == 2 || t->type == -2 ||
                        t->type == 3 || t->type == 4)
                << t->type;
            EXPECT_NEAR(kv_v_len(t->T, 3), 1.0, 1e-9);
        }
    EXPECT_GT(pts, 0);
    EXPECT_EQ(int(per_vid.size()), counter) << "a vertex number without trace points";
    int shared = 0;
    for (auto& [vid, n] : per_vid) {
        EXPECT_GE(vid, 1);
        EXPECT_LE(vid, counter);
        EXPECT_LE(n, 2) << vid;
        shared += n == 2;
    }
    // Crossings of knot lines inside the nets: one point on each side.
    EXPECT_GT(shared, 0);
    // Each converged hit has its point in the pair of its two leaves.
    for (int b = 0; b < 2; ++b)
        for (KV_SBX_NODE* L = kv_sbx_first_leaf(b ? r.w.treeB : r.w.treeA); L;
             L = kv_sbx_next_leaf(L))
            for (KV_SBX_PARTNER* E = L->partners; E; E = E->next)
                for (KV_CSXD* ring : E->hits)
                    for (KV_CSXD* h : members(ring)) {
                        if (!h->md_C_to_su || !h->md_C_to_sv || !h->md_S_to_C ||
                            h->dist > 0.1 * kv_tol_dist)
                            continue;
                        KV_SSI_PAIR_NODE* p = nullptr;
                        ASSERT_EQ(kv_ssi_pair(&r.w, b ? E->leaf->span : L->span,
                                              b ? L->span : E->leaf->span, &p),
                                  0);
                        bool found = false;
                        for (KV_SSI_TPT* t : members(p->pts))
                            found = found || gap({h->C[0], h->C[1], h->C[2]}, t->P) < kv_tol_dist;
                        EXPECT_TRUE(found) << "hit at " << h->C[0] << " " << h->C[1];
                    }
    // Nothing of the nets' crossing lies at a knot: no boundary points.
    for (KV_SSI_PAIR_NODE* p : pairs(r.w)) EXPECT_EQ(p->bpts, nullptr);
}

// Hand-built hits on two nets of 3 x 3 spans over [0, 3] x [0, 3] spread
// as boundary points: the pairs of every span of A and of B holding the
// point, each with the corner or side of the point on its span.
TEST(SsiExbi, SpreadAtKnotsAndCorners)
{
    struct Case {
        const char* name;
        double leaf[2];  // inside A's leaf span
        int side;
        double t;
        double uvB[2];
        int pairs;
        std::set<int> cornersA, cornersB;  // -1: none
    };
    const std::vector<Case> cases = {
        {"corner on corner", {1.5, 1.5}, 0, 1.0, {1, 2}, 16, {0, 1, 2, 3}, {0, 1, 2, 3}},
        {"side end on a side", {1.5, 1.5}, 1, 2.0, {1.5, 2}, 8, {0, 1, 2, 3}, {-1}},
        {"side on a corner", {1.5, 1.5}, 2, 1.5, {2, 1}, 8, {-1}, {0, 1, 2, 3}},
        {"side on a side", {0.5, 1.5}, 1, 1.5, {1.5, 1}, 4, {-1}, {-1}},
        {"surface corner inside", {0.5, 0.5}, 0, 0.0, {2.5, 2.5}, 1, {0}, {-1}},
        {"surface sides", {2.5, 0.5}, 1, 0.5, {1.5, 3}, 1, {-1}, {-1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StageWork r(make_srf(wave_net(3)), make_srf(wall_net(3)), false);
        KV_SBX_NODE la{}, lb{};
        la.span = span_at(r.w.srfA, c.leaf[0], c.leaf[1]);
        lb.span = span_at(r.w.srfB, c.uvB[0] == 3 ? 2.5 : c.uvB[0] + 0.25,
                          c.uvB[1] == 3 ? 2.5 : c.uvB[1] + 0.25);
        KV_SBX_PARTNER E{};
        E.leaf = &lb;
        KV_CSXD h{};
        h.t = c.t;
        h.uv[0] = c.uvB[0];
        h.uv[1] = c.uvB[1];
        double uvA[2];
        kv_srf_side_uv(la.span, c.side, c.t, uvA);
        kv_eval_srf_pt(uvA[0], uvA[1], r.w.srfA, h.C);
        kv_eval_srf_pt(h.uv[0], h.uv[1], r.w.srfB, h.S);
        KV_SSI_HITREF ref;
        kv_ssi_hitref_set(&ref, 1, &la, &E, c.side, &h, 3);
        ASSERT_EQ(kv_ssi_exbi_spread(&r.w, &ref, 7), 0);
        int n = 0;
        std::set<int> ca, cb;
        std::set<std::pair<KV_SNODE*, KV_SNODE*>> seen;
        for (KV_SSI_PAIR_NODE* p : pairs(r.w)) {
            ASSERT_EQ(kv_ring_count(p->bpts), 1);
            KV_SSI_BPT* b = p->bpts;
            ++n;
            EXPECT_TRUE(seen.insert({p->owner->patch, p->patch}).second);
            EXPECT_EQ(b->owner, p);
            EXPECT_EQ(b->V_id, 7);
            EXPECT_EQ(b->kind, 3);
            EXPECT_EQ(b->poleA, 0);
            EXPECT_EQ(b->poleB, 0);
            EXPECT_NEAR(b->dist, kv_v_dist(h.C, h.S, 3), 1e-12);
            // The parameters name the same point on each span.
            EXPECT_NEAR(b->pVa[0], uvA[0], 1e-12);
            EXPECT_NEAR(b->pVa[1], uvA[1], 1e-12);
            EXPECT_NEAR(b->pVb[0], c.uvB[0], 1e-12);
            EXPECT_NEAR(b->pVb[1], c.uvB[1], 1e-12);
            EXPECT_TRUE(in_span(p->owner->patch, b->pVa));
            EXPECT_TRUE(in_span(p->patch, b->pVb));
            ca.insert(b->cornerA);
            cb.insert(b->cornerB);
            // A side is named only off the corners.
            EXPECT_TRUE(b->cornerA < 0 || b->sideA < 0);
            EXPECT_EQ(b->cornerA < 0 && b->sideA < 0,
                      std::fmod(uvA[0], 1) != 0 && std::fmod(uvA[1], 1) != 0);
        }
        EXPECT_EQ(n, c.pairs);
        EXPECT_EQ(ca, c.cornersA);
        EXPECT_EQ(cb, c.cornersB);
    }
}

// The span routines against the knots of a 3 x 3 net.
TEST(SsiExbi, SpanSideMiddlesAndCorners)
{
    KV_SURFACE* s = make_srf(wave_net(3));
    ASSERT_TRUE(s);
    KV_SNODE* n = span_at(s, 1.5, 2.5);  // [1, 2] x [2, 3]
    const double mids[4][2] = {{1.5, 2}, {2, 2.5}, {1.5, 3}, {1, 2.5}};
    const double corners[4][2] = {{1, 2}, {2, 2}, {2, 3}, {1, 3}};
    for (int k = 0; k < 4; ++k) {
        double u = -1, v = -1;
        kv_span_side_mid(n, k, &u, &v);
        EXPECT_EQ(u, mids[k][0]);
        EXPECT_EQ(v, mids[k][1]);
        int c = 9, sd = 9;
        kv_span_uv_where(n, u, v, &c, &sd);
        EXPECT_EQ(c, -1);
        EXPECT_EQ(sd, k);
        kv_span_corner_uv(n, k, &u, &v);
        EXPECT_EQ(u, corners[k][0]);
        EXPECT_EQ(v, corners[k][1]);
        kv_span_uv_where(n, u, v, &c, &sd);
        EXPECT_EQ(c, k);
        EXPECT_EQ(sd, -1);
    }
    kv_delete((KV_OB**)&s);
}

// The bicubic sheets' corner: the class passes file one boundary point of kind 1
// in all sixteen pairs around it (its repeats skipped), and the start pass
// gives one pair of loose trace points there (-1 and +1, on both sheets),
// not a trace point of a pair node.
TEST(SsiExbi, CornerHitOfTwoSheets)
{
    const SrfData da = corner_sheet(false), db = corner_sheet(true);
    StageWork r(make_srf(da), make_srf(db));
    int32_t counter = 0;
    int st = 0;
    kv_ssi_exbi(&r.w, 0, &counter, &st);
    ASSERT_EQ(st, 0);
    const double X[3] = {1, 1, 0};
    int at_corner = 0;
    std::set<int32_t> vids;
    for (KV_SSI_PAIR_NODE* p : pairs(r.w))
        for (KV_SSI_BPT* b : members(p->bpts)) {
            if (kv_v_dist(b->Va, X, 3) > 1e-6) continue;
            ++at_corner;
            vids.insert(b->V_id);
            EXPECT_EQ(kv_ring_count(p->bpts), 1);
            EXPECT_EQ(b->kind, 1);
            EXPECT_GE(b->cornerA, 0);
            EXPECT_GE(b->cornerB, 0);
        }
    EXPECT_EQ(at_corner, 16);
    ASSERT_EQ(vids.size(), 1u);
    const int32_t vid = *vids.begin();
    std::vector<int> types;
    for (KV_SSI_TPT* t : members(r.w.pts)) {
        if (t->V_id != vid) continue;
        types.push_back(t->type);
        EXPECT_LT(kv_v_dist(t->P, X, 3), 1e-6);
        EXPECT_LT(gap(srf_sum(da, t->sideA.uv[0], t->sideA.uv[1], 1, 1, 0, 0), X), 1e-6);
        EXPECT_LT(gap(srf_sum(db, t->sideB.uv[0], t->sideB.uv[1], 1, 1, 0, 0), X), 1e-6);
    }
    EXPECT_EQ(types, (std::vector<int>{-1, 1}));
    for (KV_SSI_PAIR_NODE* p : pairs(r.w))
        for (KV_SSI_TPT* t : members(p->pts)) EXPECT_NE(t->V_id, vid);
}

// A sphere (poles on the x axis) cut by a plane through its axis, turned
// off the sphere's knot meridians: the hits at the poles become boundary
// points on the pole sides and branch trace points through each pole,
// leaving along the plane's trace on the sphere (the great circle).
TEST(SsiExbi, PlaneThroughThePoles)
{
    const double C[3] = {0, 0, 0};
    const double c = std::cos(0.5), s = std::sin(0.5);
    const double P0[3] = {-2, -2 * c, -2 * s}, P1[3] = {2, -2 * c, -2 * s},
                 P2[3] = {-2, 2 * c, 2 * s};
    for (bool swap : {false, true}) {
        SCOPED_TRACE(swap ? "sphere as B" : "sphere as A");
        int st = 0;
        KV_SURFACE* sphere = kv_srf_sphere(C, 1, &st);
        KV_SURFACE* plane = kv_srf_plane_3pt(P0, P1, P2);
        StageWork r(swap ? plane : sphere, swap ? sphere : plane);
        int32_t counter = 0;
        kv_ssi_exbi(&r.w, 0, &counter, &st);
        ASSERT_EQ(st, 0);
        int pole_bpts = 0;
        for (KV_SSI_PAIR_NODE* p : pairs(r.w))
            for (KV_SSI_BPT* b : members(p->bpts)) {
                EXPECT_EQ(b->poleA, swap ? 0 : b->poleA);
                EXPECT_EQ(b->poleB, swap ? b->poleB : 0);
                if (!b->poleA && !b->poleB) continue;
                ++pole_bpts;
                EXPECT_EQ(swap ? b->cornerB : b->cornerA, -1);
                EXPECT_GE(swap ? b->sideB : b->sideA, 0);
                EXPECT_NEAR(std::fabs(b->Va[0]), 1, 1e-6);
            }
        EXPECT_GT(pole_bpts, 0);
        std::set<int> poles;
        for (KV_SSI_TPT* t : members(r.w.pts)) {
            EXPECT_NEAR(std::fabs(t->P[0]), 1, 1e-6);
            poles.insert(t->P[0] > 0 ? 1 : -1);
            // Along the great circle in the plane: no x, tangent in the plane.
            EXPECT_NEAR(t->T[0], 0, 1e-4);
            EXPECT_NEAR(t->T[1] * s - t->T[2] * c, 0, 1e-4);
            EXPECT_EQ(std::abs(t->type), 2);
        }
        EXPECT_EQ(poles.size(), 2u);
    }
}

// One hit of the start pass on the bicubic corner sheets, where B's side
// u = 1 (a side of B itself) crosses A at (1 + c, 1.5, 0.35 c): what the
// pair's common-normal and boundary points and the loose ring make of it.
TEST(SsiExbi, StartRules)
{
    const double c = std::sqrt(0.75);
    const double X[3] = {1 + c, 1.5, 0.35 * c};
    const double uvA[2] = {1 + c, 1.5}, uvB[2] = {1, 0.35 * c};
    const SrfData da = corner_sheet(false), db = corner_sheet(true);
    enum Extra { NONE, CNPT_AT, CNPT_FAR, CNPT_GAP, BPT, BPT_LOOSE, BPT_LOOSE_POLE };
    struct Case {
        const char* name;
        double dist;  // of the hit, in distance tolerances
        Extra extra;
        int counter;             // after the hit
        std::vector<int> pair;   // types of the pair's trace points
        std::vector<int> loose;  // types of the loose ones
    };
    const std::vector<Case> cases = {
        {"ordinary on B's own side", 0, NONE, 1, {-2}, {}},
        {"too far apart", 0.2, NONE, 0, {}, {}},
        {"just close enough", 0.1, NONE, 1, {-2}, {}},
        {"at a touching common normal", 0, CNPT_AT, 0, {}, {}},
        {"beyond ten tolerances of it", 0, CNPT_FAR, 1, {-2}, {}},
        {"common normal with a gap", 0, CNPT_GAP, 1, {-2}, {}},
        {"at a boundary point", 0, BPT, 0, {}, {-2, 2}},
        {"its vertex already loose", 0, BPT_LOOSE, 0, {}, {-2, 2, 0}},
        {"loose, on a pole", 0, BPT_LOOSE_POLE, 0, {}, {-1, 1, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        StageWork r(make_srf(da), make_srf(db), false);
        KV_SBX_NODE lb{}, la{};
        lb.span = span_at(r.w.srfB, 0.5, 0.5);
        la.span = span_at(r.w.srfA, 1.5, 1.5);
        KV_SBX_PARTNER E{};
        E.leaf = &la;
        KV_CSXD h{};
        h.t = uvB[1];
        h.uv[0] = uvA[0];
        h.uv[1] = uvA[1];
        kv_v_copy(X, h.C, 3);
        kv_v_copy(X, h.S, 3);
        h.dist = k.dist * kv_tol_dist;
        h.md_C_to_su = h.md_C_to_sv = h.md_S_to_C = 1;
        KV_SSI_HITREF ref;
        kv_ssi_hitref_set(&ref, 0, &lb, &E, 1, &h, 0);
        KV_SSI_PAIR_NODE* pair = nullptr;
        ASSERT_EQ(kv_ssi_pair(&r.w, la.span, lb.span, &pair), 0);
        KV_SSI_CNPT cn{};
        cn.next = cn.prev = &cn;
        kv_v_copy(X, cn.Va, 3);
        kv_v_copy(X, cn.Vb, 3);
        if (k.extra == CNPT_FAR) cn.Va[2] = cn.Vb[2] = X[2] + 20 * kv_tol_dist;
        if (k.extra == CNPT_GAP) cn.dist = 1e-5;
        if (k.extra == CNPT_AT || k.extra == CNPT_FAR || k.extra == CNPT_GAP) pair->cnpts = &cn;
        if (k.extra >= BPT) {
            // A little off the true point along B's normal (s, -c, 0): the
            // refinement comes back to it.
            const double e = 0.3 * kv_tol_dist;
            double V[3] = {X[0] + 0.5 * e, X[1] - c * e, X[2]};
            KV_SSI_BPT* b = kv_ssi_bld_bpt(&r.w, 5, V, V, uvA, uvB, -1, -1, -1, 1, 2, pair);
            ASSERT_TRUE(b);
            b->poleA = k.extra == BPT_LOOSE_POLE;
        }
        if (k.extra == BPT_LOOSE || k.extra == BPT_LOOSE_POLE)
            for (int t : {-1, 1, 0}) {
                auto* p = static_cast<KV_SSI_TPT*>(kv_alloc_zero(1, sizeof(KV_SSI_TPT)));
                p->V_id = 5;
                p->type = t;
                kv_ring_push(&r.w.pts, p);
            }
        int32_t counter = 0;
        int st = 0;
        kv_ssi_exbi_start(&r.w, pair, &ref, &counter, &st);
        pair->cnpts = nullptr;
        EXPECT_EQ(st, 0);
        EXPECT_EQ(counter, k.counter);
        std::vector<int> pt, lt;
        for (KV_SSI_TPT* t : members(pair->pts)) {
            pt.push_back(t->type);
            EXPECT_EQ(t->V_id, 1);
            EXPECT_LT(kv_v_dist(t->P, X, 3), 1e-9);
        }
        for (KV_SSI_TPT* t : members(r.w.pts)) {
            lt.push_back(t->type);
            EXPECT_EQ(t->V_id, 5);
            if (k.extra != BPT) continue;
            // Refined onto both sheets.
            EXPECT_LT(gap(srf_sum(da, t->sideA.uv[0], t->sideA.uv[1], 1, 1, 0, 0), X), 1e-9);
            EXPECT_LT(gap(srf_sum(db, t->sideB.uv[0], t->sideB.uv[1], 1, 1, 0, 0), X), 1e-9);
            EXPECT_EQ(t->owner, nullptr);
        }
        EXPECT_EQ(pt, k.pair);
        EXPECT_EQ(lt, k.loose);
    }
}

// A touching common-normal point at the sheets' corner (or within ten
// tolerances of it) in every pair: the corner makes nothing; one with a
// gap, or farther off, leaves the corner's records as they were.
TEST(SsiExbi, TouchingContactAtTheCornerMakesNothing)
{
    const SrfData da = corner_sheet(false), db = corner_sheet(true);
    const double X[3] = {1, 1, 0};
    struct Case {
        const char* name;
        double off, gap;  // in distance tolerances
        bool corner;      // records at the corner
    };
    for (const Case& k : {Case{"at the corner", 0, 0, false}, Case{"nine off", 9, 0, false},
                          Case{"eleven off", 11, 0, true}, Case{"with a gap", 0, 20, true}}) {
        SCOPED_TRACE(k.name);
        StageWork r(make_srf(da), make_srf(db));
        for (KV_SBX_NODE* L = kv_sbx_first_leaf(r.w.treeA); L; L = kv_sbx_next_leaf(L))
            for (KV_SBX_PARTNER* E = L->partners; E; E = E->next) {
                KV_SSI_PAIR_NODE* p = nullptr;
                ASSERT_EQ(kv_ssi_pair(&r.w, L->span, E->leaf->span, &p), 0);
                auto* cn = static_cast<KV_SSI_CNPT*>(kv_alloc_zero(1, sizeof(KV_SSI_CNPT)));
                ASSERT_TRUE(cn);
                kv_v_copy(X, cn->Va, 3);
                cn->Va[2] += k.off * kv_tol_dist;
                kv_v_copy(cn->Va, cn->Vb, 3);
                cn->dist = k.gap * kv_tol_dist;
                kv_ring_push(&p->cnpts, cn);
            }
        int32_t counter = 0;
        int st = 0;
        kv_ssi_exbi(&r.w, 0, &counter, &st);
        ASSERT_EQ(st, 0);
        int bpts = 0, loose = 0;
        for (KV_SSI_PAIR_NODE* p : pairs(r.w))
            for (KV_SSI_BPT* b : members(p->bpts)) bpts += kv_v_dist(b->Va, X, 3) < 1e-6;
        for (KV_SSI_TPT* t : members(r.w.pts)) loose += kv_v_dist(t->P, X, 3) < 1e-6;
        EXPECT_EQ(bpts, k.corner ? 16 : 0);
        EXPECT_EQ(loose, k.corner ? 2 : 0);
    }
}

// On a surface closed in u, a hit on the last span's u-maximum side is
// filed across the seam too, in the first span at u = 0.
TEST(SsiExbi, SpreadAcrossTheSeam)
{
    SrfData da = wave_net(3);
    da.formu = 1;
    StageWork r(make_srf(da), make_srf(wall_net(3)), false);
    ASSERT_TRUE(r.w.srfA && r.w.srfB);
    KV_SBX_NODE la{}, lb{};
    la.span = span_at(r.w.srfA, 2.5, 1.5);
    lb.span = span_at(r.w.srfB, 1.5, 1.5);
    KV_SBX_PARTNER E{};
    E.leaf = &lb;
    KV_CSXD h{};
    h.t = 1.25;
    h.uv[0] = h.uv[1] = 1.5;
    KV_SSI_HITREF ref;
    kv_ssi_hitref_set(&ref, 1, &la, &E, 1, &h, 4);
    ASSERT_EQ(kv_ssi_exbi_spread(&r.w, &ref, 3), 0);
    std::set<double> us;
    for (KV_SSI_PAIR_NODE* p : pairs(r.w)) {
        ASSERT_EQ(kv_ring_count(p->bpts), 1);
        const KV_SSI_BPT* b = p->bpts;
        EXPECT_EQ(p->patch, lb.span);
        EXPECT_EQ(b->pVa[1], 1.25);
        EXPECT_EQ(b->sideA, b->pVa[0] == 0 ? 3 : 1);
        EXPECT_EQ(b->cornerA, -1);
        EXPECT_TRUE(in_span(p->owner->patch, b->pVa));
        us.insert(b->pVa[0]);
    }
    EXPECT_EQ(us, (std::set<double>{0, 3}));
}

// The class pass over one side: a corner hit next to a touching
// common-normal point is skipped, and the next hit of the side's ring
// (another corner of the side) is still filed.
TEST(SsiExbi, SideClassGoesOnAfterASkip)
{
    const SrfData da = corner_sheet(false), db = corner_sheet(true);
    StageWork r(make_srf(da), make_srf(db));
    const double X[3] = {1, 1, 0};
    for (KV_SBX_NODE* L = kv_sbx_first_leaf(r.w.treeA); L; L = kv_sbx_next_leaf(L))
        for (KV_SBX_PARTNER* E = L->partners; E; E = E->next)
            for (int side = 0; side < 4; ++side)
                for (KV_CSXD* h : members(E->hits[side])) {
                    if (!h->at_t_knot || !h->at_u_knot || !h->at_v_knot ||
                        kv_v_dist(h->C, X, 3) > 1e-6)
                        continue;
                    auto* h2 = static_cast<KV_CSXD*>(kv_alloc_zero(1, sizeof(KV_CSXD)));
                    ASSERT_TRUE(h2);
                    *h2 = *h;
                    // The side's other end, on the same corner of B's patch.
                    h2->t = h->t == *L->span->u || h->t == *L->span->v ? h->t + 1 : h->t - 1;
                    for (double* P : {h2->C, h2->S}) P[2] += 0.5;
                    kv_ring_push(&E->hits[side], h2);
                    KV_SSI_PAIR_NODE* p = nullptr;
                    ASSERT_EQ(kv_ssi_pair(&r.w, L->span, E->leaf->span, &p), 0);
                    auto* cn = static_cast<KV_SSI_CNPT*>(kv_alloc_zero(1, sizeof(KV_SSI_CNPT)));
                    ASSERT_TRUE(cn);
                    kv_v_copy(X, cn->Va, 3);
                    kv_v_copy(X, cn->Vb, 3);
                    kv_ring_push(&p->cnpts, cn);
                    int32_t counter = 0;
                    int st = 0;
                    kv_ssi_exbi_side_class(&r.w, &counter, 1, side, 1, p, L, E, &st);
                    EXPECT_EQ(st, 0);
                    EXPECT_EQ(counter, 1);
                    int at_h2 = 0, at_x = 0;
                    for (KV_SSI_PAIR_NODE* q : pairs(r.w))
                        for (KV_SSI_BPT* b : members(q->bpts)) {
                            at_h2 += kv_v_dist(b->Va, h2->C, 3) < 1e-9;
                            at_x += kv_v_dist(b->Va, X, 3) < 1e-6;
                        }
                    EXPECT_GT(at_h2, 0);
                    EXPECT_EQ(at_x, 0);
                    return;
                }
    FAIL() << "no corner hit";
}

}  // namespace ssi_exbi_test
