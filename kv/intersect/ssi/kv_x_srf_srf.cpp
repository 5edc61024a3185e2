// kv_x_srf_srf.cpp: the surface-surface intersection drivers.
#include "kv/intersect/ssi/kv_x_srf_srf.h"

#include <cstdint>

#include "kv/intersect/analytic/kv_xss_spec.h"
#include "kv/intersect/ssi/kv_bisp.h"
#include "kv/intersect/ssi/kv_sbx.h"
#include "kv/intersect/ssi/kv_ssi_bnd.h"
#include "kv/intersect/ssi/kv_ssi_cnor.h"
#include "kv/intersect/ssi/kv_ssi_exbi.h"
#include "kv/intersect/ssi/kv_ssi_recs.h"
#include "kv/intersect/ssi/kv_ssi_resolve.h"
#include "kv/intersect/ssi/kv_xss_drive.h"
#include "kv/intersect/ssi/kv_xss_fit.h"
#include "kv/intersect/ssi/kv_xss_header.h"
#include "kv/intersect/ssi/kv_xss_ovl.h"
#include "kv/intersect/ssi/kv_xss_recs.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/curve/kv_crvs_list.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/topology/kv_ring.h"

namespace {

// The marching stages from the seeds to the resolution, each stopping the
// run when it sets the status.  0 when the run may go on to fitting.
bool trace(KV_SSI_WORK* w, KV_XSS_HEADER* hdr, KV_BOX* region, double eps, int32_t* counter,
           int* status)
{
    kv_ssi_seeds(w->srfA, w->srfB, region, eps, &w->treeA, &w->treeB, status);
    if (*status || !w->treeA || !w->treeB) return false;
    kv_ssi_get(w, eps, status);
    kv_free_ssi_stack(&w->stack);
    if (*status) return false;
    kv_ssi_cnor(w, hdr, eps, counter, status);
    if (*status) return false;
    kv_ssi_exbi(w, eps, counter, status);
    if (*status) return false;
    kv_ssi_resolve(w, hdr, eps, counter, status);
    return *status == 0;
}

// Trace points of the header's psegs forget their patch pairs, which go
// with the working record.
void orphan_trace_pts(KV_XSS_HEADER* hdr)
{
    kv_ring_each(hdr->pseg0, [](KV_XSS_PSEG* s) {
        for (KV_SSI_TPT* p = s->first; p; p = p->next) {
            p->owner = nullptr;
            if (p == s->last || p->next == s->first) break;
        }
        return 0;
    });
}

// The curves of list (at least one; all their members gathered first)
// broken into connected chains, in a new list; the list itself is not
// touched.  Null with *ok false when the heap fails.
KV_CRVS_LIST* chains_of(KV_CRVS_LIST* list, bool* ok)
{
    KV_CRVS_LIST* copy = kv_bld_crvl(nullptr);
    KV_CRVS_LIST* chains = copy ? kv_bld_crvl(nullptr) : nullptr;
    *ok = chains != nullptr;
    for (KV_CRVS* n = list->crvs0; *ok && n; n = n->next) {
        KV_CURVE* c = kv_crv_copy(n->crv, nullptr);
        const int before = copy->n;
        if (c) kv_crvl_add(copy, c);
        if (!c || copy->n == before) {
            if (c) kv_delete(reinterpret_cast<KV_OB**>(&c));
            *ok = false;
        }
    }
    // The list holds a curve: null only when the heap fails.  A gathering
    // of empty curves gives no chain.
    KV_CURVE* all = *ok ? kv_crvl_to_crv(copy) : nullptr;
    kv_crvl_free(&copy);
    if (!all || (all->bs0 && !kv_crv_to_crvl(0.0, all, 0, &chains))) *ok = false;
    if (all) kv_delete(reinterpret_cast<KV_OB**>(&all));
    if (!*ok) kv_crvl_free(&chains);
    return chains;
}

// The list's curves replaced by the chains (their nodes taken over; the
// chains' list freed).
void take_chains(KV_CRVS_LIST* list, KV_CRVS_LIST** chains)
{
    kv_crvl_nodes_free(&list->crvs0);
    list->crvs0 = list->crvs = (*chains)->crvs0;
    list->n = (*chains)->n;
    (*chains)->crvs0 = (*chains)->crvs = nullptr;
    (*chains)->n = 0;
    kv_crvl_free(chains);
}

// The final joining of x_crvs and then x_crvs_ov, each list holding at
// least one curve; both lists are replaced only when both could be made.
bool join_lists(KV_XSS_3D_HEADER* h)
{
    KV_CRVS_LIST* lists[2] = {h->x_crvs, h->x_crvs_ov};
    KV_CRVS_LIST* chains[2] = {nullptr, nullptr};
    bool ok = true;
    for (int i = 0; i < 2 && ok; ++i)
        if (lists[i] && lists[i]->n > 0) chains[i] = chains_of(lists[i], &ok);
    for (int i = 0; i < 2; ++i)
        if (chains[i]) {
            if (ok)
                take_chains(lists[i], &chains[i]);
            else
                kv_crvl_free(&chains[i]);
        }
    return ok;
}

// What a run may change in a 3-D header: the curve lists only grow at
// their ends (or are made), the analytic routes append points, and
// marching replaces the point list (kept aside here meanwhile).
struct Before {
    KV_CRVS_LIST* crvs;
    int ncrvs;
    KV_CRVS* at_crvs;
    KV_CRVS_LIST* ov;
    int nov;
    KV_CRVS* at_ov;
    KV_CP_LIST* pts;
    int npts;
};

Before before(const KV_XSS_3D_HEADER* h)
{
    return {h->x_crvs, h->x_crvs ? h->x_crvs->n : 0, h->x_crvs ? h->x_crvs->crvs : nullptr,
            h->x_crvs_ov, h->x_crvs_ov ? h->x_crvs_ov->n : 0, h->x_crvs_ov ? h->x_crvs_ov->crvs : nullptr,
            h->x_pts, h->x_pts ? h->x_pts->n : 0};
}

// The curves after the first n of *list dropped (the list itself when the
// run made it).
void trim_crvs(KV_CRVS_LIST** list, KV_CRVS_LIST* was, int n, KV_CRVS* at)
{
    if (!was) {
        kv_crvl_free(list);
        return;
    }
    KV_CRVS_LIST* l = *list;
    KV_CRVS** tail = &l->crvs0;
    for (int i = 0; i < n && *tail; ++i) tail = &(*tail)->next;
    kv_crvl_nodes_free(tail);
    l->n = n;
    l->crvs = at;
}

// The header put back as it was before the run.
void restore(KV_XSS_3D_HEADER* h, const Before& b, bool marched)
{
    trim_crvs(&h->x_crvs, b.crvs, b.ncrvs, b.at_crvs);
    trim_crvs(&h->x_crvs_ov, b.ov, b.nov, b.at_ov);
    if (marched || !b.pts) {
        if (h->x_pts != b.pts) kv_cp_list_free(&h->x_pts);
        h->x_pts = b.pts;
        return;
    }
    KV_CP_LIST* l = h->x_pts;
    while (l->n > b.npts && l->cpn) {
        KV_CPOINT* last = l->cpn;
        l->cpn = last->prev;
        kv_cpoint_free(&last, l->dim);
        --l->n;
    }
    if (!l->cpn) l->cp1 = nullptr;
}

}  // namespace

void kv_x_srf_srf(KV_XSS_3D_HEADER* h, double tol, KV_BOX* region, int fit, int* status)
{
    if (!h || !h->srfA || !h->srfB || h->srfA == h->srfB || tol < 0) return;
    const double eps = tol + kv_tol_dist;
    if (!kv_xss_box_test(h->srfA, h->srfB, eps)) return;
    *status = 0;
    Before was = before(h);
    bool marched = false;
    if (!kv_xss_spec(h, eps, status) && !*status && !kv_xss_overlap_planar(h, eps, status) &&
        !*status) {
        // The old points stay aside until the run is through.
        h->x_pts = nullptr;
        marched = true;
        kv_xss_march(h, eps, region, fit, status);
    }
    if (!*status && join_lists(h)) {
        if (!marched) return;
        if (h->x_pts)
            kv_cp_list_free(&was.pts);
        else
            h->x_pts = was.pts;
        return;
    }
    if (!*status) *status = KV_BISP_HEAP;
    restore(h, was, marched);
}

void kv_xss_march(KV_XSS_3D_HEADER* h, double eps, KV_BOX* region, int fit, int* status)
{
    int32_t counter = 1;
    KV_SSI_WORK work;
    KV_XSS_HEADER hdr;
    kv_ssi_setup(h, eps, &work, &hdr);
    if (kv_xss_box_test(h->srfA, h->srfB, eps) && trace(&work, &hdr, region, eps, &counter, status)) {
        kv_xss_fit_chains(&work, &hdr, fit, status);
        if (!*status && kv_xss_bnd_refpts(&hdr, &work) != 0) *status = KV_BISP_HEAP;
        if (!*status && kv_xss_to_3d_header(h, &hdr, 1) != 0) *status = KV_BISP_HEAP;
    }
    kv_free_xss_lists(&hdr);
    kv_free_ssi_work(&work);
}

void kv_x_srf_srf_eps(KV_XSS_HEADER* hdr, KV_BOX* region, int, int* status)
{
    if (!hdr || !hdr->srfA || !hdr->srfB) return;
    *status = 0;
    int32_t counter = 1;
    const double eps = hdr->eps;
    KV_SSI_WORK work{};
    work.srfA = hdr->srfA;
    work.srfB = hdr->srfB;
    work.eps = eps;
    work.ftol = hdr->ftol;
    if (!kv_box_overlap(kv_obj_box(hdr->srfA), kv_obj_box(hdr->srfB), eps, 3)) return;
    const int ncseg = kv_ring_count(hdr->cseg0), nref = kv_ring_count(hdr->refpt0);
    kv_xss_overlap_hdr(hdr, status);
    if (*status || kv_ring_count(hdr->cseg0) > ncseg) return;
    // No coincident region: the corner points the pass added would come
    // again from the fit's own run of it.
    for (int n = kv_ring_count(hdr->refpt0); n > nref; --n) {
        KV_XSS_REFPT* last = hdr->refpt0->prev;
        if (last == hdr->refpt0) hdr->refpt0 = nullptr;
        kv_free_xss_refpt(&last);
    }
    if (trace(&work, hdr, region, eps, &counter, status) &&
        !kv_xss_fit_psegs(&work, hdr, &counter, status) && kv_xss_bnd_refpts(hdr, &work) != 0)
        *status = KV_BISP_HEAP;
    orphan_trace_pts(hdr);
    kv_free_ssi_work(&work);
}
