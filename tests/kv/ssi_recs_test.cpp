// Result and working records of the surface-surface intersection: ring
// rules of the builders, common-normal points and their holder, the
// releases (LeakSanitizer checks that nothing is left), and the surface
// pair box test.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "kv/construct/curve/kv_line.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/locate/kv_pt_crv_ep.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/intersect/curve/kv_ccxd.h"
#include "kv/intersect/ssi/kv_sbx.h"
#include "kv/intersect/ssi/kv_ssi_recs.h"
#include "kv/intersect/ssi/kv_ssi_util.h"
#include "kv/intersect/ssi/kv_xss_header.h"
#include "kv/intersect/ssi/kv_xss_recs.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/topology/kv_ring.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"

namespace ssi_recs_test {

using namespace kvtest;

namespace {

const double O[3] = {0, 0, 0};

KV_CURVE* line_crv(double y)
{
    const double a[3] = {0, y, 0}, b[3] = {1, y, 0};
    return kv_crv_line_t(0, 1, a, b, 3);
}

KV_SSI_TPT* tpt_ring(int n)
{
    KV_SSI_TPT* head = nullptr;
    for (int i = 0; i < n; ++i) {
        auto* p = static_cast<KV_SSI_TPT*>(kv_new_ring_node(head, nullptr, sizeof(KV_SSI_TPT)));
        KV_SSI_TPT* n = p->next;
        KV_SSI_TPT* q = p->prev;
        *p = KV_SSI_TPT{};
        p->next = n;
        p->prev = q;
        if (!head) head = p;
    }
    return head;
}

template <class T> std::vector<T*> ring_nodes(T* head)
{
    std::vector<T*> v;
    kv_ring_each(head, [&](T* n) {
        v.push_back(n);
        return 0;
    });
    return v;
}

// The ring closes both ways in the order given.
template <class T> void expect_ring(T* head, const std::vector<T*>& order)
{
    ASSERT_EQ(ring_nodes(head), order);
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(order[i]->next, order[(i + 1) % order.size()]);
        EXPECT_EQ(order[(i + 1) % order.size()]->prev, order[i]);
    }
}

// A builder appends before the head: null gives a ring of one, a ring of
// one gets the node after the head, a longer ring before it; each release
// of the whole ring clears the head.
template <class T> void ring_rules(const std::function<T*(T*)>& bld, void (*release)(T**))
{
    T* a = bld(nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->next, a);
    EXPECT_EQ(a->prev, a);
    T* b = bld(a);
    expect_ring(a, {a, b});
    T* c = bld(a);
    expect_ring(a, {a, b, c});
    release(&a);
    EXPECT_EQ(a, nullptr);
    release(&a);
    release(nullptr);
}

TEST(SsiRecs, BuildersFollowTheRingRules)
{
    SCOPED_TRACE("pseg");
    ring_rules<KV_XSS_PSEG>(
        [](KV_XSS_PSEG* r) {
            KV_SSI_TPT* pts = tpt_ring(2);
            return kv_bld_xss_pseg(r, pts, pts->prev, 0, 10, -10, 0);
        },
        kv_free_xss_pseg_list);
    SCOPED_TRACE("cseg");
    ring_rules<KV_XSS_CSEG>(
        [](KV_XSS_CSEG* r) {
            return kv_bld_xss_cseg(r, 1, 2, line_crv(0), line_crv(1), line_crv(2), 0, 1, 0, 0, 10,
                                   0);
        },
        kv_free_xss_cseg_list);
    SCOPED_TRACE("refpt");
    ring_rules<KV_XSS_REFPT>(
        [](KV_XSS_REFPT* r) { return kv_bld_xss_refpt(r, 3, O, O, O, O, 0.5, 1); },
        kv_free_xss_refpt_list);
    SCOPED_TRACE("cnpt");
    ring_rules<KV_SSI_CNPT>(
        [](KV_SSI_CNPT* r) {
            // Boxes too, so that the release must free them.
            KV_SSI_CNPT* p = kv_bld_ssi_cnpt(r, 1, 4, O, O, O, O, O, O, O, O);
            EXPECT_EQ(kv_ssi_cnpt_boxes(p), 0);
            return p;
        },
        kv_free_ssi_cnpt_ring);
    SCOPED_TRACE("cnpt_new");
    ring_rules<KV_SSI_CNPT>([](KV_SSI_CNPT* r) { return kv_ssi_cnpt_new(r, nullptr); },
                            kv_free_ssi_cnpt_ring);
    // The head-taking adders set an empty head.
    KV_SSI_CNPT* head = nullptr;
    KV_SSI_CNPT* a = kv_ssi_cnpt_add(&head);
    EXPECT_EQ(head, a);
    KV_SSI_CNPT* b = kv_ssi_cnpt_add(&head);
    expect_ring(head, {a, b});
    kv_free_ssi_cnpt_ring(&head);
    KV_SSI_CNLIST list{0, nullptr};
    a = kv_ssi_cnlist_add(&list);
    b = kv_ssi_cnlist_add(&list);
    expect_ring(list.cnpts, {a, b});
    kv_free_ssi_cnpt_ring(&list.cnpts);
    EXPECT_EQ(kv_ssi_cnlist_add(nullptr), nullptr);
}

TEST(SsiRecs, BuildersStoreTheirFields)
{
    const double Va[3] = {1, 2, 3}, Vb[3] = {4, 5, 6}, pa[2] = {0.25, 0.5}, pb[2] = {0.75, 1};
    KV_XSS_REFPT* r = kv_bld_xss_refpt(nullptr, 9, Va, Vb, pa, pb, 0.125, -1);
    EXPECT_EQ(r->V_id, 9);
    EXPECT_EQ(std::vector<double>(r->Va, r->Va + 3), std::vector<double>(Va, Va + 3));
    EXPECT_EQ(std::vector<double>(r->Vb, r->Vb + 3), std::vector<double>(Vb, Vb + 3));
    EXPECT_EQ(std::vector<double>(r->pVa, r->pVa + 2), std::vector<double>(pa, pa + 2));
    EXPECT_EQ(std::vector<double>(r->pVb, r->pVb + 2), std::vector<double>(pb, pb + 2));
    EXPECT_EQ(r->dist, 0.125);
    EXPECT_EQ(r->ptype, -1);
    kv_free_xss_refpt_list(&r);

    KV_CURVE* c[3] = {line_crv(0), line_crv(1), line_crv(2)};
    KV_XSS_CSEG* s = kv_bld_xss_cseg(nullptr, 1, 2, c[0], c[1], c[2], 1, -2, 10, -10, 0, 10);
    const int codes[8] = {s->V_id0, s->V_id1, s->tan0, s->tan1, s->lhsA, s->rhsA, s->lhsB, s->rhsB};
    EXPECT_EQ(std::vector<int>(codes, codes + 8), (std::vector<int>{1, 2, 1, -2, 10, -10, 0, 10}));
    EXPECT_EQ(s->crv, c[0]);
    EXPECT_EQ(s->pcrvA, c[1]);
    EXPECT_EQ(s->pcrvB, c[2]);
    kv_free_xss_cseg_list(&s);

    KV_SSI_TPT* pts = tpt_ring(3);
    KV_XSS_PSEG* p = kv_bld_xss_pseg(nullptr, pts, pts->prev, -10, 0, 0, 10);
    EXPECT_EQ(p->first, pts);
    EXPECT_EQ(p->last, pts->prev);
    EXPECT_EQ(p->lhsA, -10);
    EXPECT_EQ(p->rhsB, 10);
    kv_free_xss_pseg_list(&p);
}

// Freeing one node joins its neighbours; the node's own records go with it.
TEST(SsiRecs, SingleNodeReleasesUnlink)
{
    KV_XSS_PSEG* head = nullptr;
    std::vector<KV_XSS_PSEG*> ps;
    for (int i = 0; i < 3; ++i) {
        KV_SSI_TPT* pts = tpt_ring(i + 1);
        ps.push_back(kv_bld_xss_pseg(head, pts, pts->prev, 0, 0, 0, 0));
        if (!head) head = ps[0];
    }
    KV_XSS_PSEG* mid = ps[1];
    kv_free_xss_pseg(&mid);
    EXPECT_EQ(mid, nullptr);
    expect_ring(head, {ps[0], ps[2]});
    kv_free_xss_pseg_list(&head);

    KV_XSS_CSEG* ch = kv_bld_xss_cseg(nullptr, 0, 0, line_crv(0), nullptr, nullptr, 0, 0, 0, 0, 0, 0);
    KV_XSS_CSEG* c2 = kv_bld_xss_cseg(ch, 0, 0, line_crv(1), line_crv(2), nullptr, 0, 0, 0, 0, 0, 0);
    kv_free_xss_cseg(&c2);
    expect_ring(ch, {ch});
    kv_free_xss_cseg(&ch);
    EXPECT_EQ(ch, nullptr);

    KV_XSS_REFPT* rh = kv_bld_xss_refpt(nullptr, 1, O, O, O, O, 0, 0);
    KV_XSS_REFPT* r2 = kv_bld_xss_refpt(rh, 2, O, O, O, O, 0, 0);
    kv_free_xss_refpt(&rh);
    expect_ring(r2, {r2});
    kv_free_xss_refpt(&r2);
    kv_free_xss_pseg(nullptr);
}

// A header from the builder owns its rings: deleting it (its class delete
// calls kv_free_xss_lists) frees trace points and curves.
TEST(SsiRecs, HeaderOwnsItsResultRings)
{
    KV_SURFACE* A = plane_srf(0, 1, 0, 1);
    KV_SURFACE* B = plane_srf(0, 2, 0, 1);
    KV_SSI_TPT* pts = tpt_ring(4);
    KV_XSS_PSEG* ps = kv_bld_xss_pseg(nullptr, pts, pts->prev, 0, 0, 0, 0);
    KV_XSS_CSEG* cs = kv_bld_xss_cseg(nullptr, 1, 2, line_crv(0), line_crv(1), line_crv(2), 0, 0,
                                      0, 0, 0, 0);
    KV_XSS_REFPT* rs = kv_bld_xss_refpt(nullptr, 1, O, O, O, O, 0, 0);
    KV_XSS_HEADER* h = kv_bld_xss_header(A, B, 1e-3, 1e-2, ps, cs, rs);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(kv_type(h), KV_XSS_HEADER_ID);
    EXPECT_EQ(h->srfA, A);
    EXPECT_EQ(h->srfB, B);
    EXPECT_EQ(h->eps, 1e-3);
    EXPECT_EQ(h->ftol, 1e-2);
    EXPECT_EQ(h->pseg0, ps);
    EXPECT_EQ(h->cseg0, cs);
    EXPECT_EQ(h->refpt0, rs);
    EXPECT_EQ(kv_check(h), 0);
    EXPECT_EQ(kv_mem_size(h), sizeof(KV_XSS_HEADER) + sizeof(KV_XSS_PSEG) + 4 * sizeof(KV_SSI_TPT) +
                                  sizeof(KV_XSS_CSEG) + kv_mem_size(cs->crv) +
                                  kv_mem_size(cs->pcrvA) + kv_mem_size(cs->pcrvB) +
                                  sizeof(KV_XSS_REFPT));
    EXPECT_EQ(kv_free_xss_lists(h), 0);
    EXPECT_EQ(h->pseg0, nullptr);
    EXPECT_EQ(h->cseg0, nullptr);
    EXPECT_EQ(h->refpt0, nullptr);
    h->pseg0 = kv_bld_xss_pseg(nullptr, tpt_ring(2), nullptr, 0, 0, 0, 0);
    KV_OB* ob = h;
    kv_delete(&ob);
    EXPECT_EQ(kv_free_xss_lists(nullptr), 0);
    del(A);
    del(B);
}

TEST(SsiRecs, CommonNormalPointValues)
{
    KV_SSI_CNPT* e = kv_ssi_cnpt_new(nullptr, nullptr);
    EXPECT_EQ(e->state, 0);
    EXPECT_EQ(e->V_id, -1);
    EXPECT_EQ(e->dist, -1.0);
    EXPECT_EQ(e->same_dir, 0);
    EXPECT_EQ(e->boxA, nullptr);
    EXPECT_EQ(e->boxB, nullptr);
    EXPECT_EQ(e->Va[2], 0.0);
    kv_free_ssi_cnpt_ring(&e);

    const double up[3] = {0, 0, 1}, down[3] = {0, 0, -1}, tilt[3] = {0.6, 0, 0.8};
    const double P[3] = {1, 2, 3}, Q[3] = {2, 0, 5};
    struct Case {
        const double *Va, *Vb, *nA, *nB;
        double dist;
        int same;
    } cases[] = {
        {P, P, up, up, 0, 1},                    // equal points
        {P, Q, up, down, 2, 0},                  // opposite normals
        {P, Q, tilt, up, 0.6 * 1 + 0.8 * 2, 1},  // the gap along nA, not along nB
        {Q, P, up, tilt, -2, 1},
        {P, Q, up, tilt, 2, 1},
        {P, P, up, tilt, 0, 1},
        {P, P, tilt, down, 0, 0},
    };
    const double pa[2] = {0.1, 0.2}, pb[2] = {0.3, 0.4}, sa[2] = {0.5, 0.6}, sb[2] = {0.7, 0.8};
    for (const Case& c : cases) {
        KV_SSI_CNPT* p = kv_bld_ssi_cnpt(nullptr, 7, 3, c.Va, c.Vb, c.nA, c.nB, pa, pb, sa, sb);
        EXPECT_NEAR(p->dist, c.dist, 1e-15);
        EXPECT_EQ(p->same_dir, c.same);
        EXPECT_EQ(p->state, 7);
        EXPECT_EQ(p->V_id, 3);
        EXPECT_EQ(p->boxA, nullptr);
        EXPECT_EQ(p->sB[1], 0.8);
        EXPECT_EQ(p->pVa[0], 0.1);
        kv_free_ssi_cnpt_ring(&p);
    }
}

// The copy leaves state and links alone, gives both records their missing
// boxes, and takes the source's box corners even where they are wider than
// the degenerate box at the parameters.
TEST(SsiRecs, CommonNormalPointCopy)
{
    const double n[3] = {0, 0, 1}, m[3] = {0, 0, -1}, V[3] = {1, 1, 1};
    const double pa[2] = {0.25, 0.5}, pb[2] = {2, 3}, s[2] = {9, 9};
    KV_SSI_CNPT* src = kv_bld_ssi_cnpt(nullptr, 1, 5, V, O, n, m, pa, pb, s, s);
    KV_SSI_CNPT* ring = kv_bld_ssi_cnpt(nullptr, 2, 6, O, V, m, n, pb, pa, pa, pb);
    KV_SSI_CNPT* dst = kv_ssi_cnpt_add(&ring);
    // The source's boxA is wider than its point.
    ASSERT_EQ(kv_ssi_cnpt_boxes(src), 0);
    src->boxA->min[0] = -1;
    src->boxA->max[1] = 4;
    ASSERT_EQ(kv_ssi_cnpt_copy(src, dst), 0);
    EXPECT_EQ(dst->state, 0);
    EXPECT_EQ(dst->next, ring);
    EXPECT_EQ(dst->prev, ring);
    EXPECT_EQ(src->next, src);
    EXPECT_EQ(dst->V_id, 5);
    EXPECT_EQ(dst->Va[0], 1.0);
    EXPECT_EQ(dst->nB[2], -1.0);
    EXPECT_EQ(dst->sA[0], 9.0);
    EXPECT_EQ(dst->pVb[1], 3.0);
    EXPECT_EQ(dst->same_dir, 0);
    EXPECT_EQ(dst->dist, -1.0);
    ASSERT_TRUE(dst->boxA && dst->boxB);
    EXPECT_EQ(dst->boxA->min[0], -1.0);
    EXPECT_EQ(dst->boxA->min[1], 0.5);
    EXPECT_EQ(dst->boxA->max[0], 0.25);
    EXPECT_EQ(dst->boxA->max[1], 4.0);
    EXPECT_EQ(dst->boxB->min[0], 2.0);
    EXPECT_EQ(dst->boxB->max[1], 3.0);
    // A source without boxes gets them; the destination's are then refilled.
    KV_SSI_CNPT* src2 = kv_bld_ssi_cnpt(nullptr, 1, 8, V, O, n, m, pb, pa, s, s);
    ASSERT_EQ(kv_ssi_cnpt_copy(src2, dst), 0);
    ASSERT_TRUE(src2->boxA && src2->boxB);
    EXPECT_EQ(src2->boxA->min[0], 2.0);
    EXPECT_EQ(dst->boxA->min[0], 2.0);
    EXPECT_EQ(dst->boxA->max[1], 3.0);
    EXPECT_EQ(dst->boxB->max[0], 0.25);
    kv_free_ssi_cnpt_ring(&src);
    kv_free_ssi_cnpt_ring(&src2);
    kv_free_ssi_cnpt_ring(&ring);
}

// The form pairs with a special common-normal solution, both orders.
TEST(SsiRecs, CnlistStateByFormPair)
{
    int st = 0;
    const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 2}, N[3] = {0, 0, 1};
    const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 1, 0}, d[3] = {1, 1, 0},
                 e[3] = {0.2, 1, 0};
    struct Form {
        const char* name;
        KV_SURFACE* srf;
    } forms[] = {
        {"plane", kv_srf_plane_3pt(a, b, c)},
        {"plnquad", kv_srf_bilinear_4pt_kn(a, b, d, e, 1, 1)},
        {"cylinder", kv_srf_cylinder(P, Q, 1, &st)},
        {"cone", kv_srf_cone(P, Q, 1, 0.5, &st)},
        {"sphere", kv_srf_sphere(P, 1, &st)},
        {"torus", kv_srf_torus(P, N, 2, 0.5, &st)},
        {"general", make_srf(wavy_data(0))},
    };
    const int expect_forms[7] = {1, 21, 2, 3, 4, 5, 0};
    // Rows and columns in the order above: 0 special, -1 not.
    const int table[7][7] = {
        {-1, -1, -1, -1, 0, 0, -1}, {-1, -1, -1, -1, 0, 0, -1}, {-1, -1, 0, 0, 0, 0, -1},
        {-1, -1, 0, 0, 0, 0, -1},   {0, 0, 0, 0, 0, 0, -1},     {0, 0, 0, 0, 0, 0, -1},
        {-1, -1, -1, -1, -1, -1, -1},
    };
    for (int i = 0; i < 7; ++i) {
        ASSERT_NE(forms[i].srf, nullptr) << forms[i].name;
        const int f = kv_srf_form(forms[i].srf);
        EXPECT_EQ(f == 0 ? 0 : f, expect_forms[i]) << forms[i].name;
    }
    for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 7; ++j) {
            KV_SSI_WORK w{};
            w.srfA = forms[i].srf;
            w.srfB = forms[j].srf;
            ASSERT_EQ(kv_ssi_cnlist_init(&w), 0);
            ASSERT_NE(w.cnlist, nullptr);
            EXPECT_EQ(w.cnlist->state, table[i][j]) << forms[i].name << " " << forms[j].name;
            EXPECT_EQ(w.cnlist->cnpts, nullptr);
            // An existing holder is kept.
            KV_SSI_CNLIST* held = w.cnlist;
            held->state = 1;
            EXPECT_EQ(kv_ssi_cnlist_init(&w), 0);
            EXPECT_EQ(w.cnlist, held);
            EXPECT_EQ(held->state, 1);
            kv_free_ssi_cnlist(&w.cnlist);
            EXPECT_EQ(w.cnlist, nullptr);
        }
    for (Form& f : forms) del(f.srf);
}

// Records in the holder's ring are freed whatever its state: a ring
// filled part-way (state still 0) must not leak.
TEST(SsiRecs, CnlistReleaseFreesTheRingInEveryState)
{
    for (int state : {-1, 0, 1}) {
        auto* l = static_cast<KV_SSI_CNLIST*>(kv_alloc_zero(1, sizeof(KV_SSI_CNLIST)));
        l->state = state;
        if (state != -1)
            for (int i = 0; i < 3; ++i) kv_ssi_cnpt_boxes(kv_ssi_cnlist_add(l));
        kv_free_ssi_cnlist(&l);
        EXPECT_EQ(l, nullptr);
    }
    kv_free_ssi_cnlist(nullptr);
}

// ---------------------------------------------------------------------------
// The boundary stage's cache, built by hand: two entries on each level,
// every memo slot filled.

KV_CCXD* ccxd_ring(int n)
{
    KV_CCXD* head = nullptr;
    for (int i = 0; i < n; ++i) {
        KV_CCXD* x = kv_bld_ccxd_node(head, nullptr, i, i, O, O, 0, 0, 3);
        if (!head) head = x;
    }
    return head;
}

KV_SSI_STACK* hand_cache(const std::vector<double>& keys)
{
    auto* st = static_cast<KV_SSI_STACK*>(kv_alloc_zero(1, sizeof(KV_SSI_STACK)));
    std::function<void*(void*, int)> level = [&](void* up, int lv) -> void* {
        if (lv == 4) {
            KV_SSI_MEMO* ring = nullptr;
            for (int k = 0; k < 2; ++k) {
                auto* m = static_cast<KV_SSI_MEMO*>(kv_alloc_zero(1, sizeof(KV_SSI_MEMO)));
                m->up = up;
                m->key = &keys[k];
                m->done = 0x3fff;
                m->cAonB = static_cast<KV_PT_SRF_REC*>(kv_alloc_zero(1, 160));
                m->cBonA = static_cast<KV_PT_SRF_REC*>(kv_alloc_zero(1, 160));
                for (int i = 0; i < 2; ++i) {
                    m->cAonSideB[i] = static_cast<KV_PTCRV*>(kv_alloc_zero(1, sizeof(KV_PTCRV)));
                    m->sideAonCB[i] = static_cast<KV_PTCRV*>(kv_alloc_zero(1, sizeof(KV_PTCRV)));
                }
                for (int i = 0; i < 4; ++i) {
                    m->xx[i] = ccxd_ring(i + 1);
                    m->xxB[i] = ccxd_ring(2);
                }
                kv_ring_push(&ring, m);
            }
            return ring;
        }
        KV_SSI_LEVEL* ring = nullptr;
        for (int k = 0; k < 2; ++k) {
            auto* e = static_cast<KV_SSI_LEVEL*>(kv_alloc_zero(1, sizeof(KV_SSI_LEVEL)));
            e->up = up;
            e->key = &keys[k];
            e->down = level(e, lv + 1);
            kv_ring_push(&ring, e);
        }
        return ring;
    };
    st->top = static_cast<KV_SSI_LEVEL*>(level(st, 1));
    st->cur = static_cast<KV_SSI_MEMO*>(static_cast<KV_SSI_LEVEL*>(
        static_cast<KV_SSI_LEVEL*>(st->top->down)->down)->down);
    return st;
}

TEST(SsiRecs, StackReleaseFreesEveryLevel)
{
    const std::vector<double> keys = {0, 1};
    KV_SSI_STACK* st = hand_cache(keys);
    kv_free_ssi_stack(&st);
    EXPECT_EQ(st, nullptr);
    // A memo with empty slots and a holder without levels.
    st = static_cast<KV_SSI_STACK*>(kv_alloc_zero(1, sizeof(KV_SSI_STACK)));
    kv_free_ssi_stack(&st);
    kv_free_ssi_stack(nullptr);
}

// ---------------------------------------------------------------------------
// The working record with every ring and tree filled.

KV_SSI_LINK* link_ring(int n)
{
    KV_SSI_LINK* head = nullptr;
    for (int i = 0; i < n; ++i) {
        auto* l = static_cast<KV_SSI_LINK*>(kv_new_ring_node(head, nullptr, sizeof(KV_SSI_LINK)));
        if (!head) head = l;
    }
    return head;
}

// Two crossing bilinear sheets: every leaf of each meets the other.
SrfData sheet(bool vertical)
{
    SrfData d;
    d.mu = d.mv = 1;
    d.nu = d.nv = 2;
    d.ku = d.kv = {0, 1, 2};
    for (int j = 0; j <= 2; ++j)
        for (int i = 0; i <= 2; ++i) {
            if (vertical)
                d.pts.insert(d.pts.end(), {double(i), 1, double(j) - 1});
            else
                d.pts.insert(d.pts.end(), {double(i), double(j), 0});
        }
    return d;
}

TEST(SsiRecs, WorkReleaseFreesEverything)
{
    KV_SURFACE* A = make_srf(sheet(false));
    KV_SURFACE* B = make_srf(sheet(true));
    for (bool with_stack : {false, true}) {
        KV_SSI_WORK w{};
        w.srfA = A;
        w.srfB = B;
        int st = 0;
        ASSERT_EQ(kv_ssi_seeds(A, B, nullptr, 1e-3, &w.treeA, &w.treeB, &st), 0);
        ASSERT_TRUE(w.treeA && w.treeB);
        // Hits on every partner entry of both trees.
        int entries = 0;
        for (KV_SBX_NODE* t : {w.treeA, w.treeB})
            for (KV_SBX_NODE* L = kv_sbx_first_leaf(t); L; L = kv_sbx_next_leaf(L))
                for (KV_SBX_PARTNER* e = L->partners; e; e = e->next, ++entries)
                    for (KV_CSXD*& h : e->hits) {
                        h = static_cast<KV_CSXD*>(kv_new_ring_node(nullptr, nullptr, sizeof(KV_CSXD)));
                        kv_new_ring_node(h, nullptr, sizeof(KV_CSXD));
                    }
        EXPECT_GT(entries, 0);
        // Pair nodes with all five rings.
        kv_srf_find_span(0.5, 0.5, A);
        KV_SNODE* a0 = A->node;
        for (double u : {0.5, 1.5}) {
            kv_srf_find_span(u, 0.5, B);
            KV_SSI_PAIR_NODE* p = nullptr;
            ASSERT_EQ(kv_ssi_pair(&w, a0, B->node, &p), 0);
            p->pts = tpt_ring(2);
            p->cnpts = kv_bld_ssi_cnpt(nullptr, 0, 1, O, O, O, O, O, O, O, O);
            kv_ssi_cnpt_boxes(p->cnpts);
            p->reserved1 = link_ring(2);
            p->reserved2 = link_ring(1);
            auto* bp = static_cast<KV_SSI_BPT*>(kv_new_ring_node(nullptr, nullptr, sizeof(KV_SSI_BPT)));
            p->bpts = bp;
        }
        w.pts = tpt_ring(3);
        ASSERT_EQ(kv_ssi_cnlist_init(&w), 0);
        kv_ssi_cnpt_boxes(kv_ssi_cnlist_add(w.cnlist));
        const std::vector<double> keys = {0, 1};
        if (with_stack) w.stack = hand_cache(keys);
        kv_free_ssi_work(&w);
        EXPECT_EQ(w.patches, nullptr);
        EXPECT_EQ(w.treeA, nullptr);
        EXPECT_EQ(w.treeB, nullptr);
        EXPECT_EQ(w.stack, nullptr);
        EXPECT_EQ(w.pts, nullptr);
        EXPECT_EQ(w.cnlist, nullptr);
        EXPECT_EQ(w.srfA, A);
        EXPECT_EQ(kv_check(A), 0);
    }
    kv_free_ssi_work(nullptr);
    del(A);
    del(B);
}

// ---------------------------------------------------------------------------
// The box test.

KV_SURFACE* quad(const double* P00, const double* P10, const double* P11, const double* P01)
{
    SrfData d;
    d.ku = d.kv = {0, 1};
    d.pts.insert(d.pts.end(), P00, P00 + 3);
    d.pts.insert(d.pts.end(), P10, P10 + 3);
    d.pts.insert(d.pts.end(), P01, P01 + 3);
    d.pts.insert(d.pts.end(), P11, P11 + 3);
    return make_srf(d);
}

TEST(SsiRecs, BoxTest)
{
    // A tilted plane through the unit cube's diagonal: z = x; its box is
    // the whole cube.
    const double a[3] = {0, 0, 0}, b[3] = {1, 0, 1}, c[3] = {1, 1, 1}, d[3] = {0, 1, 0};
    KV_SURFACE* tilted = quad(a, b, c, d);
    // Small non-planar bumps: one on the plane's one side at a given height
    // above (0.8, y, z), the gap along the plane's normal being h.
    auto bump = [](double x, double z, double w) {
        SrfData s;
        s.mu = s.mv = 2;
        s.ku = s.kv = {0, 0, 1, 1};
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
                s.pts.insert(s.pts.end(),
                             {x + 0.05 * i, 0.4 + 0.05 * j, z + (i == 1 && j == 1 ? w : 0.0)});
        return make_srf(s);
    };
    // Points of box corners: the bump's lowest corner (x + 0.1, z) lies
    // (x + 0.1 - z) / sqrt(2) from the plane z = x.
    KV_SURFACE* above_far = bump(0.1, 0.9, 0.02);  // box within the cube, 0.57 from the plane
    KV_SURFACE* above_near = bump(0.5, 0.62, 0.02);  // lowest corner 0.0141 from the plane
    KV_SURFACE* apart = bump(3, 3, 0.02);
    // Two bumps side by side, boxes overlapping: neither is planar.
    KV_SURFACE* overlap = bump(0.52, 0.62, 0.03);
    struct Case {
        const char* name;
        KV_SURFACE *A, *B;
        double t;
        int expect;
    } cases[] = {
        {"boxes apart", tilted, apart, 0.1, 0},
        {"boxes apart within a large t", tilted, apart, 3, 1},
        {"box far from the plane", tilted, above_far, 0.1, 0},
        {"box far from the plane, swapped", above_far, tilted, 0.1, 0},
        {"box near the plane", tilted, above_near, 0.02, 1},
        {"box just beyond the plane's reach", tilted, above_near, 0.01, 0},
        {"box near the plane, swapped", above_near, tilted, 0.02, 1},
        {"overlapping boxes, no plane", above_near, overlap, 0, 1},
    };
    for (const Case& k : cases) EXPECT_EQ(kv_xss_box_test(k.A, k.B, k.t), k.expect) << k.name;
    // The same answers with each surface's plane kept in a record of its
    // own across every case, found fresh in a null record, and found again
    // in a record kept for another surface: the plane z = 1 - x, where the
    // kept plane z = x of the tilted square would turn the far bump away.
    const double e[3] = {0, 0, 1}, f[3] = {1, 0, 0}, g[3] = {1, 1, 0}, h[3] = {0, 1, 1};
    KV_SURFACE* falling = quad(e, f, g, h);
    KV_SURFACE* all[] = {tilted, above_far, above_near, apart, overlap, falling};
    KV_XSS_PLANE kept[6];
    for (KV_XSS_PLANE& k : kept) k = KV_XSS_PLANE{nullptr, 0, {0, 0, 0}, {0, 0, 0}};
    auto rec_of = [&](KV_SURFACE* s) {
        for (int i = 0; i < 6; ++i)
            if (all[i] == s) return &kept[i];
        return static_cast<KV_XSS_PLANE*>(nullptr);
    };
    for (int pass = 0; pass < 2; ++pass)
        for (const Case& k : cases) {
            EXPECT_EQ(kv_xss_box_test_kept(k.A, rec_of(k.A), k.B, rec_of(k.B), k.t), k.expect)
                << k.name << ", kept planes, pass " << pass;
            EXPECT_EQ(kv_xss_box_test_kept(k.A, nullptr, k.B, nullptr, k.t), k.expect) << k.name;
        }
    EXPECT_EQ(rec_of(tilted)->srf, tilted);
    EXPECT_EQ(rec_of(tilted)->planar, 1);
    EXPECT_EQ(rec_of(above_far)->planar, 0);
    EXPECT_EQ(kv_xss_box_test(falling, above_far, 0.1), 1);
    KV_XSS_PLANE stale = *rec_of(tilted);
    EXPECT_EQ(kv_xss_box_test_kept(falling, &stale, above_far, nullptr, 0.1), 1);
    EXPECT_EQ(stale.srf, falling);
    stale = *rec_of(tilted);
    EXPECT_EQ(kv_xss_box_test_kept(above_far, nullptr, falling, &stale, 0.1), 1);
    EXPECT_EQ(kv_xss_box_test_kept(tilted, rec_of(tilted), above_far, nullptr, 0.1), 0);
    for (KV_SURFACE* s : all) del(s);
}

}  // namespace

}  // namespace ssi_recs_test
