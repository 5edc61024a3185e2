// kv_xss_fit.cpp: traced surface-surface chains fitted run by run into
// rational cubic curves and recorded as fitted segments.
#include "kv/intersect/ssi/kv_xss_fit.h"

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/eval/surface/kv_fit_ssx.h"
#include "kv/intersect/ssi/kv_bisp.h"
#include "kv/intersect/ssi/kv_plane_newton.h"
#include "kv/intersect/ssi/kv_sbx.h"
#include "kv/intersect/ssi/kv_ssi_pseg.h"
#include "kv/intersect/ssi/kv_ssi_ring.h"
#include "kv/intersect/ssi/kv_xss_recs.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"

namespace {

// Point, tangent, then (u, v) and direction on the fit's first surface (B)
// and on its second (A).
void pack(const KV_SSI_TPT* p, double* rec)
{
    const KV_SSI_TPT_SIDE* side[2] = {&p->sideB, &p->sideA};
    for (int i = 0; i < 3; ++i) {
        rec[i] = p->P[i];
        rec[3 + i] = p->T[i];
    }
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < 2; ++i) {
            rec[6 + 4 * s + i] = side[s]->uv[i];
            rec[8 + 4 * s + i] = side[s]->duv[i];
        }
}

bool same_patches(const KV_SSI_TPT* p, const KV_SSI_TPT* q)
{
    return p->sideA.patch == q->sideA.patch && p->sideB.patch == q->sideB.patch;
}

// The patch of the leaf of tree over span, or null.
KV_SURFACE* leaf_patch(KV_SBX_NODE* tree, KV_SNODE* span)
{
    KV_SBX_NODE* leaf = nullptr;
    if (!kv_sbx_find_leaf(tree, span, &leaf) || !leaf->patch) return nullptr;
    return kv_bisp_get_bez_hom(leaf->patch);
}

// The chain's curve from its ring of fitted runs (taken over): members
// chained, box and count set, meeting members joined, form decided.
KV_CURVE* ring_to_curve(KV_SPLINE* ring, int* err)
{
    KV_CURVE* crv = kv_crv_new(3);
    if (!crv) {
        kv_bs_free_list(&ring);
        *err = KV_BISP_HEAP;
        return nullptr;
    }
    crv->form = 0;
    const double t0 = *ring->node0->t;
    kv_crv_add_bs(crv, ring);
    kv_crv_count_bs(crv);
    if (kv_set_box(crv) != 0) {
        kv_crv_free(&crv);
        *err = KV_BISP_HEAP;
        return nullptr;
    }
    kv_crv_join_bs(t0, crv);
    kv_crv_set_form(crv);
    return crv;
}

// Forms of the two surfaces while fitting: periodic directions closed.
struct FORMS {
    KV_SURFACE* srf[2];
    int32_t u[2], v[2];
};

void close_periodic(FORMS* f, KV_SURFACE* A, KV_SURFACE* B)
{
    f->srf[0] = A;
    f->srf[1] = B;
    for (int k = 0; k < 2; ++k) {
        KV_SURFACE* s = f->srf[k];
        if (!s) continue;
        f->u[k] = s->formu;
        f->v[k] = s->formv;
        if (s->formu == 2) s->formu = 1;
        if (s->formv == 2) s->formv = 1;
    }
}

// In reverse order, so that one surface given twice gets its own forms.
void restore_forms(const FORMS& f)
{
    for (int k = 1; k >= 0; --k) {
        if (!f.srf[k]) continue;
        f.srf[k]->formu = f.u[k];
        f.srf[k]->formv = f.v[k];
    }
}

}  // namespace

int kv_xss_tpt_kind(const KV_SSI_TPT* p)
{
    return kv_ssi_code_sign(p);
}

void kv_xss_span_ends(const KV_SSI_TPT* p, const KV_SSI_TPT* q, KV_FIT_SSX* sp)
{
    double rec[2][14];
    pack(p, rec[0]);
    pack(q, rec[1]);
    *sp = KV_FIT_SSX{};
    kv_fit_set_span_ends(rec[0], rec[1], sp);
}

KV_SPLINE* kv_xss_fit_run(KV_SURFACE* A, KV_SURFACE* B, KV_SURFACE* pA, KV_SURFACE* pB,
                          KV_SSI_TPT* first, KV_SSI_TPT* last, double ftol, int refine,
                          int use_patches, int* err)
{
    if (!first || first == last || !err) return nullptr;
    KV_SURFACE* sa = use_patches ? pA : A;
    KV_SURFACE* sb = use_patches ? pB : B;
    if (!sa || !sb) return nullptr;
    // The fit's first surface is B (see the header).
    KV_SRF_EVAL E1{sb, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    KV_SRF_EVAL E2{sa, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    KV_SPLINE* bs = nullptr;
    KV_SSI_TPT* p = first;
    if (kv_xss_tpt_kind(p) == 1 && p->next != first && kv_xss_tpt_kind(p->next) == -1) {
        p = p->next;
        if (p == last) return nullptr;
    }
    for (;;) {
        KV_SSI_TPT* q = p->next;
        if (!q || q == first) break;
        KV_FIT_SSX sp;
        kv_xss_span_ends(p, q, &sp);
        if (!bs) {
            bs = kv_fit_ssx_first_span(&E1, &E2, &sp, ftol, err);
            if (!bs) break;
            bs->node = bs->node0;
        } else if (!kv_fit_ssx_next_span(bs, &E1, &E2, &sp, ftol, err)) {
            break;
        }
        if (refine && !kv_fit_ssx_refine(0, bs, &E1, &E2, ftol, &sp, err)) break;
        if (kv_bs_set_box(bs) != 0) {
            *err = KV_BISP_HEAP;
            break;
        }
        if (q == last) return bs;
        const int kind = kv_xss_tpt_kind(q);
        if (kind == 0) {
            p = q;
            continue;
        }
        // A point and its twin: the next span starts at the twin.
        if (kind != 1 || q->next == first || kv_xss_tpt_kind(q->next) != -1) break;
        p = q->next;
        if (p == last) return bs;
    }
    kv_bs_free(&bs);
    return nullptr;
}

KV_CURVE* kv_xss_fit_chain(KV_SSI_WORK* work, double ftol, KV_XSS_PSEG* chain, int refine, int* err)
{
    if (!work || !chain || !chain->first || !chain->last || !err) return nullptr;
    KV_SSI_TPT* first = chain->first;
    KV_SSI_TPT* last = chain->last;
    if (first == last) return nullptr;
    KV_SPLINE* ring = nullptr;
    KV_SSI_TPT* p = first;
    while (p != last) {
        // The run: up to the first point on another pair of patches.
        KV_SSI_TPT* r = p->next;
        while (r != last && r != first && same_patches(r, p)) r = r->next;
        if (r == first) break;  // last is not on the ring
        KV_SPLINE* bs =
            kv_xss_fit_run(work->srfA, work->srfB, nullptr, nullptr, p, r, ftol, refine, 0, err);
        if (!bs && *err == 0) {
            KV_SURFACE* pA = leaf_patch(work->treeA, p->sideA.patch);
            KV_SURFACE* pB = leaf_patch(work->treeB, p->sideB.patch);
            if (pA && pB)
                bs = kv_xss_fit_run(work->srfA, work->srfB, pA, pB, p, r, ftol, refine, 1, err);
        }
        if (*err != 0) {
            kv_bs_free(&bs);
            kv_bs_free_list(&ring);
            return nullptr;
        }
        kv_ring_append(&ring, bs);
        p = r;
    }
    return ring ? ring_to_curve(ring, err) : nullptr;
}

int kv_xss_fit_chains(KV_SSI_WORK* work, KV_XSS_HEADER* hdr, int refine, int* err)
{
    if (!work || !hdr || !err || !hdr->pseg0) return 0;
    kv_free_xss_cseg_list(&hdr->cseg0);
    FORMS forms;
    close_periodic(&forms, work->srfA, work->srfB);
    int count = 0;
    KV_XSS_PSEG* s = hdr->pseg0;
    do {
        KV_CURVE* crv = kv_xss_fit_chain(work, hdr->ftol, s, refine, err);
        if (*err != 0) {
            kv_crv_free(&crv);
            break;
        }
        if (crv) {
            KV_XSS_CSEG* c =
                kv_bld_xss_cseg(hdr->cseg0, s->first->V_id, s->last->V_id, crv, nullptr, nullptr,
                                s->first->tan, s->last->tan, s->lhsA, s->rhsA, s->lhsB, s->rhsB);
            if (!c) {
                kv_crv_free(&crv);
                *err = KV_BISP_HEAP;
                break;
            }
            if (!hdr->cseg0) hdr->cseg0 = c;
            ++count;
        }
        s = s->next;
    } while (s != hdr->pseg0);
    restore_forms(forms);
    return count;
}
