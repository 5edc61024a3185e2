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
#include "kv/object/kv_box.h"
#include "kv/object/kv_crv_join.h"
#include "kv/object/kv_crv_ring.h"
#include "kv/object/kv_crvs_list.h"
#include "kv/object/kv_init.h"
#include "kv/object/kv_ob.h"
#include "kv/object/kv_ring.h"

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

// Breaks the curves of *list (all their members gathered first) into
// connected chains; the list keeps its curves when the heap fails.
bool compact(KV_CRVS_LIST* list)
{
    if (!list || list->n < 1) return true;
    KV_CRVS_LIST* copy = kv_bld_crvl(nullptr);
    if (!copy) return false;
    for (KV_CRVS* n = list->crvs0; n; n = n->next) {
        if (!n->crv) continue;
        KV_CURVE* c = kv_crv_copy(n->crv, nullptr);
        const int before = copy->n;
        if (c) kv_crvl_add(copy, c);
        if (!c || copy->n == before) {
            if (c) kv_delete(reinterpret_cast<KV_OB**>(&c));
            kv_crvl_free(&copy);
            return false;
        }
    }
    KV_CURVE* all = kv_crvl_to_crv(copy);
    kv_crvl_free(&copy);
    if (!all) return false;
    KV_CRVS_LIST* chains = nullptr;
    const bool ok = kv_crv_to_crvl(0.0, all, 0, &chains) != nullptr;
    kv_delete(reinterpret_cast<KV_OB**>(&all));
    if (!ok) {
        kv_crvl_free(&chains);
        return false;
    }
    kv_crvl_nodes_free(&list->crvs0);
    list->crvs0 = chains->crvs0;
    list->crvs = chains->crvs0;
    list->n = chains->n;
    chains->crvs0 = chains->crvs = nullptr;
    chains->n = 0;
    kv_crvl_free(&chains);
    return true;
}

}  // namespace

void kv_x_srf_srf(KV_XSS_3D_HEADER* h, double tol, KV_BOX* region, int fit, int* status)
{
    if (!h || !h->srfA || !h->srfB || h->srfA == h->srfB || tol < 0) return;
    const double eps = tol + kv_tol_dist;
    if (!kv_xss_box_test(h->srfA, h->srfB, eps)) return;
    *status = 0;
    if (!kv_xss_spec(h, eps, status) && !*status && !kv_xss_overlap_planar(h, eps, status) &&
        !*status)
        kv_xss_march(h, eps, region, fit, status);
    if (*status) return;
    // Each list on its own: a failure in the second leaves the first joined.
    if (!compact(h->x_crvs) || !compact(h->x_crvs_ov)) *status = KV_BISP_HEAP;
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
    const bool empty = !hdr->pseg0 && !hdr->cseg0 && !hdr->refpt0;
    kv_xss_overlap_hdr(hdr, status);
    if (*status || hdr->cseg0) return;
    // No coincident region: what the pass left (its corner points) would
    // come again from the fit's own run of it.
    if (empty) kv_free_xss_lists(hdr);
    if (trace(&work, hdr, region, eps, &counter, status) &&
        !kv_xss_fit_psegs(&work, hdr, &counter, status) && kv_xss_bnd_refpts(hdr, &work) != 0)
        *status = KV_BISP_HEAP;
    orphan_trace_pts(hdr);
    kv_free_ssi_work(&work);
}
