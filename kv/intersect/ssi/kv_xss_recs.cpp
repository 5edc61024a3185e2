// kv_xss_recs.cpp: result records of the surface-surface intersection and
// the surface-pair box test.
#include "kv/intersect/ssi/kv_xss_recs.h"

#include <initializer_list>

#include "kv/construct/surface/kv_srf_query.h"
#include "kv/intersect/curve/kv_ccxd.h"
#include "kv/intersect/kv_ring_owner.h"
#include "kv/intersect/ssi/kv_ssi_recs.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"

namespace {

// The links are all that is set up here; each builder below fills in the other fields before it
// returns the node.
template <class T> T* new_node(T* ring)
{
    return static_cast<T*>(kv_new_ring_node(ring, nullptr, sizeof(T)));
}

// Joins the node's neighbours and leaves it a ring of one.
template <class T> void unlink_xss_recs(T* n)
{
    // A node whose links were never set has no neighbours to join. A ring of one passes through
    // unchanged, since it is its own neighbour.
    if (!n->next || !n->prev) return;
    n->prev->next = n->next;
    n->next->prev = n->prev;
    n->next = n->prev = n;
}

void pseg_free(KV_XSS_PSEG* s)
{
    // Only first is released, so last has to point into that same ring and must not be used
    // afterwards.
    kv_free_ssi_pt_ring(&s->first);
    kv_free(&s, sizeof(KV_XSS_PSEG));
}

void cseg_free(KV_XSS_CSEG* s)
{
    // kv_delete takes the address of a KV_OB pointer, so each curve goes through a local one. The
    // segment's own slots are left stale, which is harmless as the segment is freed next.
    for (KV_CURVE** c : {&s->crv, &s->pcrvA, &s->pcrvB}) {
        KV_OB* ob = *c;
        kv_delete(&ob);
    }
    kv_free(&s, sizeof(KV_XSS_CSEG));
}

void refpt_free(KV_XSS_REFPT* r)
{
    kv_free(&r, sizeof(KV_XSS_REFPT));
}

// srf's plane in *rec, found unless rec was found for srf.
const KV_XSS_PLANE* plane_of(KV_SURFACE* srf, KV_XSS_PLANE* rec)
{
    // The surface's address is the only key, and a "not planar" answer is kept too. A record must
    // therefore be reset when its surface changes shape or is replaced by another at the same
    // address.
    if (rec->srf != srf) {
        rec->planar = kv_srf_is_planar(srf, kv_tol_dist, rec->P, rec->N) ? 1 : 0;
        rec->srf = srf;
    }
    return rec;
}

// 0 when srf is planar and other's box lies farther than t + the distance
// tolerance from its plane.
int plane_near(KV_SURFACE* srf, KV_XSS_PLANE* rec, KV_SURFACE* other, double t)
{
    KV_XSS_PLANE fresh{nullptr, 0, {0, 0, 0}, {0, 0, 0}};
    const KV_XSS_PLANE* pl = plane_of(srf, rec ? rec : &fresh);
    // Without a plane there is nothing to rule the pair out with, so the answer stays "may meet".
    if (!pl->planar) return 1;
    // The surface may itself stray from the fitted plane by the distance tolerance, so t is
    // widened by it; t alone could reject a pair that meets.
    return kv_box_plane_near(pl->P, pl->N, kv_obj_box(other), t + kv_tol_dist);
}

}  // namespace

KV_XSS_HEADER* kv_bld_xss_header(KV_SURFACE* srfA, KV_SURFACE* srfB, double eps, double ftol,
                                 KV_XSS_PSEG* pseg0, KV_XSS_CSEG* cseg0, KV_XSS_REFPT* refpt0)
{
    auto* h = static_cast<KV_XSS_HEADER*>(kv_new(KV_XSS_HEADER_ID));
    // On null the three rings still belong to the caller, who has to free them.
    if (!h) return nullptr;
    h->srfA = srfA;
    h->srfB = srfB;
    h->eps = eps;
    h->ftol = ftol;
    h->pseg0 = pseg0;
    h->cseg0 = cseg0;
    h->refpt0 = refpt0;
    return h;
}

KV_XSS_PSEG* kv_bld_xss_pseg(KV_XSS_PSEG* ring, KV_SSI_TPT* first, KV_SSI_TPT* last, int lhsA,
                             int rhsA, int lhsB, int rhsB)
{
    KV_XSS_PSEG* s = new_node(ring);
    // The trace points are not freed on this path; they stay with the caller.
    if (!s) return nullptr;
    s->first = first;
    s->last = last;
    s->lhsA = lhsA;
    s->rhsA = rhsA;
    s->lhsB = lhsB;
    s->rhsB = rhsB;
    return s;
}

void kv_free_xss_pseg_list(KV_XSS_PSEG** head)
{
    kv_ring_free(head, pseg_free);
}

void kv_free_xss_pseg(KV_XSS_PSEG** node)
{
    if (!node || !*node) return;
    // Only the pointer passed in is cleared. When the node heads a longer ring, the caller must
    // first move the head to a neighbour, or the remaining nodes are lost.
    unlink_xss_recs(*node);
    pseg_free(*node);
    *node = nullptr;
}

KV_XSS_CSEG* kv_bld_xss_cseg(KV_XSS_CSEG* ring, int V_id0, int V_id1, KV_CURVE* crv,
                             KV_CURVE* pcrvA, KV_CURVE* pcrvB, int tan0, int tan1, int lhsA,
                             int rhsA, int lhsB, int rhsB)
{
    KV_XSS_CSEG* s = new_node(ring);
    if (!s) return nullptr;
    s->V_id0 = V_id0;
    s->V_id1 = V_id1;
    s->crv = crv;
    s->pcrvA = pcrvA;
    s->pcrvB = pcrvB;
    s->tan0 = tan0;
    s->tan1 = tan1;
    s->lhsA = lhsA;
    s->rhsA = rhsA;
    s->lhsB = lhsB;
    s->rhsB = rhsB;
    return s;
}

void kv_free_xss_cseg_list(KV_XSS_CSEG** head)
{
    kv_ring_free(head, cseg_free);
}

void kv_free_xss_cseg(KV_XSS_CSEG** node)
{
    if (!node || !*node) return;
    unlink_xss_recs(*node);
    cseg_free(*node);
    *node = nullptr;
}

KV_XSS_REFPT* kv_bld_xss_refpt(KV_XSS_REFPT* ring, int V_id, const double* Va, const double* Vb,
                               const double* pVa, const double* pVb, double dist, int ptype)
{
    KV_XSS_REFPT* r = new_node(ring);
    if (!r) return nullptr;
    r->V_id = V_id;
    for (int c = 0; c < 3; ++c) {
        r->Va[c] = Va[c];
        r->Vb[c] = Vb[c];
    }
    for (int c = 0; c < 2; ++c) {
        r->pVa[c] = pVa[c];
        r->pVb[c] = pVb[c];
    }
    r->dist = dist;
    r->ptype = ptype;
    return r;
}

void kv_free_xss_refpt_list(KV_XSS_REFPT** head)
{
    kv_ring_free(head, refpt_free);
}

void kv_free_xss_refpt(KV_XSS_REFPT** node)
{
    if (!node || !*node) return;
    unlink_xss_recs(*node);
    refpt_free(*node);
    *node = nullptr;
}

int kv_xss_box_test(KV_SURFACE* srfA, KV_SURFACE* srfB, double t)
{
    return kv_xss_box_test_kept(srfA, nullptr, srfB, nullptr, t);
}

int kv_xss_box_test_kept(KV_SURFACE* srfA, KV_XSS_PLANE* planeA, KV_SURFACE* srfB,
                         KV_XSS_PLANE* planeB, double t)
{
    // The box comparison comes first so that planarity is looked into only for pairs that pass it.
    if (!kv_box_overlap(kv_obj_box(srfA), kv_obj_box(srfB), t, 3)) return 0;
    // A tilted plane fills little of its box. With A the plane z = x over the unit cube and B's
    // box x 0.9 to 1, z 0 to 0.1, the boxes overlap, yet B stays about 0.57 from the plane, so a
    // small t gives 0.
    if (!plane_near(srfA, planeA, srfB, t)) return 0;
    return plane_near(srfB, planeB, srfA, t);
}
