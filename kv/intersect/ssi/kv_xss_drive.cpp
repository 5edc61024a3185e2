// kv_xss_drive.cpp: working records, result moves, boundary reference
// points and the pseg fitting of the surface-surface drivers.
#include "kv/intersect/ssi/kv_xss_drive.h"

#include <cmath>
#include <initializer_list>
#include <numbers>

#include "kv/construct/curve/kv_closest_pt.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_set_srfd.h"
#include "kv/eval/surface/kv_spt.h"
#include "kv/eval/locate/kv_srf_closest.h"
#include "kv/intersect/ssi/kv_bisp.h"
#include "kv/intersect/ssi/kv_sbx.h"
#include "kv/intersect/ssi/kv_ssi_fit.h"
#include "kv/intersect/ssi/kv_ssi_util.h"
#include "kv/intersect/ssi/kv_xss_ovl.h"
#include "kv/intersect/ssi/kv_xss_recs.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/curve/kv_crvs_list.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/topology/kv_ring.h"
#include "kv/object/base/kv_vec.h"

namespace {

// Carries one surface-surface intersection run around its marching stages. kv_ssi_setup puts a
// search record and a result header on the same two surfaces; the later routines read the header's
// trace segments and add reference points and fitted curve segments, and kv_xss_to_3d_header hands
// those to the 3-D header. Fitting drops a trace that runs along another, fits the rest run by run
// and skips a curve that repeats one already made. kv_xss_bnd_refpts compares against the trace
// segments and the surfaces' real forms, so it needs the traces in place and must not run while
// the fit has the forms changed.
constexpr int kPlane = 1;  // the plane's surface type

// ---------------------------------------------------------------------------
// Moving results.

bool overlap_codes(const KV_XSS_CSEG* c)
{
    for (int code : {c->lhsA, c->rhsA, c->lhsB, c->rhsB})
        if (code == 10 || code == -10) return true;
    return false;
}

// Moves the nodes of `from` to the end of *to (which takes the whole list
// when missing); `from` is freed or taken.
void move_nodes(KV_CRVS_LIST** from, KV_CRVS_LIST** to)
{
    // An empty source leaves *to alone, so a missing destination stays missing instead of becoming
    // an empty list.
    if (!(*from)->n) return kv_crvl_free(from);
    if (!*to) {
        *to = *from;
        *from = nullptr;
        return;
    }
    // The nodes form a null-terminated chain with no tail pointer, hence the walk to the last one.
    KV_CRVS* last = (*to)->crvs0;
    while (last && last->next) last = last->next;
    if (last) {
        last->next = (*from)->crvs0;
        (*from)->crvs0->prev = last;
    } else {
        (*to)->crvs0 = (*from)->crvs0;
    }
    // A crvs pointer that is already set keeps its node; one that is null starts at the head.
    if (!(*to)->crvs) (*to)->crvs = (*to)->crvs0;
    (*to)->n += (*from)->n;
    (*from)->crvs0 = (*from)->crvs = nullptr;
    (*from)->n = 0;
    // The source has been emptied by now, so freeing it cannot take the moved nodes along.
    kv_crvl_free(from);
}

// Empties a staging list without deleting curves it only borrows.
void drop_borrowed(KV_CRVS_LIST* list)
{
    // Run before kv_crvl_free when the curves were not copied: the csegs still own them, and a
    // node without a curve has nothing to delete.
    for (KV_CRVS* n = list ? list->crvs0 : nullptr; n; n = n->next) n->crv = nullptr;
}

// A null result has two meanings, told apart by *ok: true when the ring is empty, false when the
// list could not be built.
KV_CP_LIST* refpt_list(KV_XSS_REFPT* ring, bool* ok)
{
    *ok = true;
    if (!ring) return nullptr;
    KV_CP_LIST* list = kv_bld_cp_list(nullptr, nullptr, 0, 3);
    kv_ring_each(ring, [&](KV_XSS_REFPT* r) {
        // The free also nulls list, which makes the callback return 1 and ends the walk at the
        // first failed append.
        if (list && kv_cp_list_append(list, r->Va, 3) != 0) kv_cp_list_free(&list);
        return list ? 0 : 1;
    });
    *ok = list != nullptr;
    return list;
}

// ---------------------------------------------------------------------------
// Boundary reference points.

// Whether side k of the span lies on the surface's own side in an open
// direction.
bool open_side(const KV_SURFACE* srf, const KV_SNODE* span, int k)
{
    // Sides run around the span: 0 at low v, 1 at high u, 2 at high v, 3 at low u. Even sides
    // therefore depend on formv and odd ones on formu. The knots are compared exactly, without a
    // tolerance.
    switch (k) {
    case 0: return srf->formv == 0 && *span->v == *srf->node0->v;
    case 1: return srf->formu == 0 && *span->unext->u == *srf->noden->u;
    case 2: return srf->formv == 0 && *span->vnext->v == *srf->noden->v;
    default: return srf->formu == 0 && *span->u == *srf->node0->u;
    }
}

// The span has a side on the surface's boundary that is neither a pole nor
// in a closed direction.
bool boundary_patch(const KV_SURFACE* srf, const KV_SNODE* span)
{
    // An odd polev rules out side 0 and a polev of 2 or more rules out side 2; poleu does the same
    // for sides 3 and 1. With polev 3 neither v side counts.
    return (open_side(srf, span, 0) && !(srf->polev & 1)) || (open_side(srf, span, 1) && srf->poleu < 2) ||
           (open_side(srf, span, 2) && srf->polev < 2) || (open_side(srf, span, 3) && !(srf->poleu & 1));
}

// The side test of a boundary point on one surface (its patch a boundary
// patch): without a pole its side, or a side through its corner, on the
// open boundary; with a pole a side next to its side in an open direction.
bool side_test(const KV_SURFACE* srf, const KV_SNODE* span, int pole, int side, int corner)
{
    if (pole) {
        if (side == -1) return false;
        // The neighbours of side 0 are 1 and 3, both judged by formu; those of side 1 are 2 and 0,
        // both judged by formv.
        const int a = (side + 1) % 4, b = (side + 3) % 4;
        auto open_dir = [srf](int k) { return (k % 2 == 0 ? srf->formv : srf->formu) == 0; };
        return open_dir(a) || open_dir(b);
    }
    // A known side decides alone; the corner is looked at when there is no side.
    if (side != -1) return open_side(srf, span, side);
    if (corner == -1) return false;
    // Corner k joins side k to the side before it: corner 0 tests sides 0 and 3, corner 2 tests
    // sides 2 and 1.
    return open_side(srf, span, corner) || open_side(srf, span, (corner + 3) % 4);
}

bool near_trace_pt(KV_XSS_PSEG* psegs, const double* M, double eps)
{
    // A hit in the inner ring returns 1, which stops the outer ring too. A distance of exactly eps
    // does not count as near.
    return kv_ring_each(psegs, [&](KV_XSS_PSEG* s) {
               return kv_ring_each(s->first, [&](KV_SSI_TPT* p) { return kv_v_dist(p->P, M, 3) < eps ? 1 : 0; });
           }) != 0;
}

bool normals_apart(KV_SSI_WORK* w, const KV_SSI_BPT* b)
{
    double P[3], nA[3], nB[3];
    // A normal that cannot be evaluated counts as not apart, so such a point makes no reference
    // point.
    if (kv_eval_srf_pt_normal(b->pVa[0], b->pVa[1], w->srfA, P, nA) < 0) return false;
    if (kv_eval_srf_pt_normal(b->pVb[0], b->pVb[1], w->srfB, P, nB) < 0) return false;
    // The absolute value treats opposite normals like parallel ones; 0.999 is the cosine of about
    // 2.6 degrees.
    return std::fabs(kv_v_dot(nA, nB, 3)) < 0.999;
}

// The boundary point as a refpt of h; false when the heap fails.
bool add_bnd_refpt(KV_XSS_HEADER* h, KV_SSI_WORK* w, const KV_SSI_BPT* b)
{
    double M[3];
    kv_v_mid(b->Va, b->Vb, M, 3);
    // Returning true here means there is nothing to add, not that a point was added; false is kept
    // for a failed allocation. The negated comparison also turns away a dist that is not a number.
    if (!(b->dist < h->eps) || near_trace_pt(h->pseg0, M, h->eps)) return true;
    KV_XSS_REFPT* near = nullptr;
    // This takes the first refpt within eps in ring order, which need not be the nearest.
    kv_ring_each(h->refpt0, [&](KV_XSS_REFPT* r) {
        double R[3];
        kv_v_mid(r->Va, r->Vb, R, 3);
        if (kv_v_dist(R, M, 3) < h->eps) near = r;
        return near ? 1 : 0;
    });
    // On equal dist the existing refpt stays.
    if (near && !(near->dist > b->dist)) return true;
    if (!normals_apart(w, b)) return true;
    if (!near) {
        KV_XSS_REFPT* r = kv_bld_xss_refpt(h->refpt0, b->V_id, b->Va, b->Vb, b->pVa, b->pVb, b->dist, 0);
        if (!r) return false;
        // The ring's head is set just for the first refpt; later ones join the ring through the
        // head passed above.
        if (!h->refpt0) h->refpt0 = r;
        return true;
    }
    // Overwriting in place keeps the refpt's position in the ring, and with it the order in which
    // kv_xss_to_3d_header lists the points.
    near->V_id = b->V_id;
    kv_v_copy(b->Va, near->Va, 3);
    kv_v_copy(b->Vb, near->Vb, 3);
    kv_v_copy(b->pVa, near->pVa, 2);
    kv_v_copy(b->pVb, near->pVb, 2);
    near->dist = b->dist;
    near->ptype = 0;
    return true;
}

// ---------------------------------------------------------------------------
// Fitting.

// Positive forms of both surfaces are 0 while it lives.
struct OpenForms {
    KV_SURFACE* srf[2];
    // The first index is the surface, the second is 0 for formu and 1 for formv.
    int32_t keep[2][2];
    OpenForms(KV_SURFACE* A, KV_SURFACE* B) : srf{A, B}
    {
        for (int k = 0; k < 2; ++k) {
            keep[k][0] = srf[k]->formu;
            keep[k][1] = srf[k]->formv;
            if (srf[k]->formu > 0) srf[k]->formu = 0;
            if (srf[k]->formv > 0) srf[k]->formv = 0;
        }
    }
    ~OpenForms()
    {
        for (int k = 0; k < 2; ++k) {
            srf[k]->formu = keep[k][0];
            srf[k]->formv = keep[k][1];
        }
    }
    // A copy would put the forms back when it died, while the first object still needs them at 0.
    OpenForms(const OpenForms&) = delete;
    OpenForms& operator=(const OpenForms&) = delete;
};

// A surface-point record on srf, filled from the first corner for a plane.
struct PointRec {
    double uv[2] = {0, 0};
    double P[3], Pu[3], Pv[3], N[3];
    KV_SPT_GRID1 g;
    KV_SRFPT rec;
    explicit PointRec(KV_SURFACE* srf)
    {
        kv_set_srf_pt_rec(srf, uv, P, Pu, Pv, N, kv_init_spt_d1(&g), nullptr, &rec);
        if (srf->stype == kPlane) kv_srf_corner_pt_rec(&rec);
    }
    // rec is set up over the arrays beside it, so a copied record could not stand on its own.
    PointRec(const PointRec&) = delete;
    PointRec& operator=(const PointRec&) = delete;
};

// The slots hold the 3-D curve, then the parameter curves on A and on B. kv_xss_fit_pseg calls
// this on a part that append_parts has already freed, which relies on the slots being null after
// the first call.
void free_curves(KV_CURVE** c)
{
    for (int k = 0; k < 3; ++k) kv_crv_free(&c[k]);
}

// Appends the parts to the pseg's curves (the parts are consumed); false
// when an append fails.
bool append_parts(KV_CURVE** out, KV_CURVE** part)
{
    bool ok = true;
    for (int k = 0; k < 3; ++k) {
        // The first part is taken over whole. Later ones count as appended when the call returns
        // the target and leaves the part without splines; after a failure the loop still goes
        // through the remaining curves.
        if (!out[k]) {
            out[k] = part[k];
            part[k] = nullptr;
        } else if (kv_crv_append(out[k], part[k]) != out[k] || part[k]->nbs != 0) {
            ok = false;
        }
    }
    free_curves(part);
    return ok;
}

// One run on the leaves of its owner pair: 1 fitted into part, 0 not.
int fit_run(KV_SSI_WORK* w, KV_XSS_HEADER* hdr, KV_SSI_TPT* first, KV_SSI_TPT* last, KV_CURVE** part,
            int* status)
{
    KV_SSI_PAIR_NODE* pair = first->owner;
    KV_SBX_NODE* LA = nullptr;
    KV_SBX_NODE* LB = nullptr;
    // The trace point's owner holds the span on B, and that owner's own owner the span on A. Both
    // must lead to a leaf with a patch, or the run is not fitted.
    if (!pair || !pair->owner || !kv_sbx_find_leaf(w->treeA, pair->owner->patch, &LA) ||
        !kv_sbx_find_leaf(w->treeB, pair->patch, &LB) || !LA->patch || !LB->patch)
        return 0;
    KV_SURFACE* bez[2] = {kv_bisp_get_bez_hom(LA->patch), kv_bisp_get_bez_hom(LB->patch)};
    KV_SURFACE* pow[2] = {kv_bisp_get_pow(LA->patch), kv_bisp_get_pow(LB->patch)};
    if (!bez[0] || !bez[1] || !pow[0] || !pow[1]) return 0;
    PointRec ra(hdr->srfA), rb(hdr->srfB);
    double e[3];
    for (int pass = 0; pass < 2; ++pass) {
        KV_SURFACE* sA = pass ? bez[0] : nullptr;
        KV_SURFACE* sB = pass ? bez[1] : nullptr;
        const int r = kv_ssi_fit_trace(&ra.rec, &rb.rec, pow[0], pow[1], sA, sB, hdr->ftol, nullptr,
                                       nullptr, first, last, &part[0], &part[1], &part[2], &e[0],
                                       &e[1], &e[2], status);
        // A second pass happens just when the first gave 0 with a clear status; a fit or a set
        // status ends the loop at once.
        if (r != 0 || *status) return r;
    }
    return 0;
}

// Whether the fitted curve c, from vertex a to vertex b, runs along a cseg
// already made between the same two vertices (in either sense): each of a
// few inner points of c within tol of that cseg's curve.  Where the
// surfaces touch along the curve its sense is not defined, and the march
// may trace a piece once each way.
bool along_cseg(KV_CURVE* c, int32_t a, int32_t b, KV_XSS_CSEG* csegs, double tol)
{
    double d[2];
    if (kv_crv_domain(c, d) < 0) return false;
    return kv_ring_each(csegs, [&](KV_XSS_CSEG* s) {
               if (!s->crv || !((s->V_id0 == a && s->V_id1 == b) || (s->V_id0 == b && s->V_id1 == a)))
                   return 0;
               // The inner points lie at 1/6 to 5/6 of the domain: for 0 to 3 they are 0.5, 1,
               // 1.5, 2 and 2.5. The ends are left out because the vertex numbers already match. A
               // failed evaluation or projection counts as not along, so the new curve is kept.
               for (int i = 1; i < 6; ++i) {
                   double X[3], Y[3], t = 0;
                   int st = 0;
                   if (kv_eval_crv_pt(d[0] + (d[1] - d[0]) * i / 6, c, X) < 0 ||
                       kv_crv_closest_pt(s->crv, X, &t, &st) != 1 || kv_eval_crv_pt(t, s->crv, Y) < 0 ||
                       kv_v_dist(X, Y, 3) > tol)
                       return 0;
               }
               return 1;
           }) != 0;
}

void settle(KV_CURVE* c)
{
    kv_crv_set_form(c);
    kv_update_box(c);
    kv_crv_merge_bs(c);
    // Counted last, since merging can change the number of member splines.
    kv_crv_count_bs(c);
}

// ---------------------------------------------------------------------------
// Side lines.

bool point_normal(KV_SURFACE* srf, const double* uv, double* P, double* N)
{
    return kv_eval_srf_pt_normal(uv[0], uv[1], srf, P, N) >= 0;
}

// The point of S on the side line (fixed coordinate `fixed` at f) moved the
// fraction x towards uv.
void towards(const double* uv, int fixed, double f, double x, double* out)
{
    out[0] = uv[0];
    out[1] = uv[1];
    // With uv (0.4, 0.8), fixed 1, f 0 and x 0.25 the result is (0.4, 0.2); x 0 gives the point on
    // the line itself and x 1 gives uv.
    out[fixed] = f + x * (uv[fixed] - f);
}

}  // namespace

void kv_ssi_setup(KV_XSS_3D_HEADER* d, double eps, KV_SSI_WORK* work, KV_XSS_HEADER* hdr)
{
    *work = KV_SSI_WORK{};
    // The surfaces are shared, not copied: the forms that kv_xss_fit_psegs changes through hdr are
    // those of d's own surfaces.
    work->srfA = d->srfA;
    work->srfB = d->srfB;
    work->eps = eps;
    work->ftol = d->ftol;
    *hdr = KV_XSS_HEADER{};
    hdr->srfA = d->srfA;
    hdr->srfB = d->srfB;
    hdr->eps = eps;
    hdr->ftol = d->ftol;
}

int kv_xss_to_3d_header(KV_XSS_3D_HEADER* d, KV_XSS_HEADER* h, int copy)
{
    // Everything that can fail is done on these staging lists and on the new point list first, so
    // that an error can be undone without having touched d or h.
    KV_CRVS_LIST* stage[2] = {kv_bld_crvl(nullptr), kv_bld_crvl(nullptr)};  // plain, overlap
    bool ok = stage[0] && stage[1];
    kv_ring_each(h->cseg0, [&](KV_XSS_CSEG* c) {
        if (!ok || !c->crv) return 0;
        KV_CURVE* crv = copy == 1 ? kv_crv_copy(c->crv, nullptr) : c->crv;
        KV_CRVS_LIST* l = stage[overlap_codes(c) ? 1 : 0];
        const int n0 = l->n;
        if (crv) kv_crvl_add(l, crv);
        // A failed add shows as an unchanged node count.
        if (!crv || l->n != n0 + 1) {
            // A borrowed curve must not be freed here, as its cseg still points to it.
            if (copy == 1) kv_crv_free(&crv);
            ok = false;
        }
        return 0;
    });
    KV_CP_LIST* pts = nullptr;
    if (ok) {
        bool made = true;
        pts = refpt_list(h->refpt0, &made);
        ok = made;
    }
    if (!ok) {
        for (KV_CRVS_LIST*& l : stage) {
            if (copy != 1) drop_borrowed(l);
            kv_crvl_free(&l);
        }
        return -1;
    }
    // Ownership passes to the lists at this point, after the last step that can fail; without
    // clearing the pointers both the cseg and the list would hold the curve.
    if (copy != 1)
        kv_ring_each(h->cseg0, [](KV_XSS_CSEG* c) {
            c->crv = nullptr;
            return 0;
        });
    move_nodes(&stage[0], &d->x_crvs);
    move_nodes(&stage[1], &d->x_crvs_ov);
    // Without refpts d keeps the point list it had.
    if (pts) {
        kv_cp_list_free(&d->x_pts);
        d->x_pts = pts;
    }
    return 0;
}

int kv_xss_bnd_refpts(KV_XSS_HEADER* h, KV_SSI_WORK* work)
{
    KV_SURFACE* A = work->srfA;
    KV_SURFACE* B = work->srfB;
    auto closed = [](const KV_SURFACE* s) { return s->formu > 0 && s->formv > 0; };
    if (closed(A) && closed(B)) return 0;
    for (KV_SBX_NODE* L = kv_sbx_first_leaf(work->treeA); L; L = kv_sbx_next_leaf(L)) {
        for (KV_SBX_PARTNER* e = L->partners; e; e = e->next) {
            const bool bA = boundary_patch(A, L->span), bB = boundary_patch(B, e->leaf->span);
            if (!bA && !bB) continue;
            KV_SSI_PAIR_NODE* pair = nullptr;
            if (kv_ssi_pair(work, L->span, e->leaf->span, &pair) < 0) return -1;
            const int r = kv_ring_each(pair->bpts, [&](KV_SSI_BPT* b) {
                // Points at no corner of either patch are passed over.
                if (b->cornerA == -1 && b->cornerB == -1) return 0;
                const bool used =
                    (bA && side_test(A, L->span, b->poleA, b->sideA, b->cornerA)) ||
                    (bB && side_test(B, e->leaf->span, b->poleB, b->sideB, b->cornerB));
                // The callback gives 1 just for a failed allocation, which stops the ring and
                // becomes the -1 below.
                return used && !add_bnd_refpt(h, work, b) ? 1 : 0;
            });
            if (r) return -1;
        }
    }
    return 0;
}

int kv_xss_fit_psegs(KV_SSI_WORK* work, KV_XSS_HEADER* hdr, int32_t*, int* status)
{
    *status = 0;
    KV_XSS_PSEG* first = hdr->pseg0;
    // Counted before the coincident-region pass, which adds its segments behind the traced ones;
    // the first `traced` entries of the ring are then the ones to fit.
    const int traced = kv_ring_count(first);
    kv_xss_overlap_hdr(hdr, status);
    if (*status || !traced) return *status;
    auto* dropped = static_cast<int32_t*>(kv_alloc_zero(static_cast<size_t>(traced), sizeof(int32_t)));
    if (!dropped) return *status = KV_BISP_HEAP;
    // Placed after the coincident-region pass, so that pass still sees the real forms.
    OpenForms open(hdr->srfA, hdr->srfB);
    KV_XSS_PSEG* q = first;
    for (int i = 0; i < traced && !*status; ++i, q = q->next) {
        int j = 0;
        const int along = kv_ring_each(hdr->pseg0, [&](KV_XSS_PSEG* p) {
            const int k = j++;
            // Segments from the coincident-region pass have no flag, hence the bound on k.
            // Ignoring dropped psegs keeps one of a matching pair: if 0 and 1 run along each
            // other, 0 is dropped, and 1 is then no longer compared with it and gets fitted.
            if (p == q || (k < traced && dropped[k])) return 0;
            return kv_xss_pseg_on_pseg(q, p, hdr);
        });
        if (along) {
            dropped[i] = 1;
            continue;
        }
        KV_CURVE* c[3] = {nullptr, nullptr, nullptr};
        // A pseg without a curve is passed over while the status is clear; a set status ends the
        // loop through its condition.
        if (!kv_xss_fit_pseg(work, hdr, q, &c[0], &c[1], &c[2], status)) continue;
        KV_SSI_TPT* a = q->first;
        KV_SSI_TPT* b = q->last;
        if (along_cseg(c[0], a->V_id, b->V_id, hdr->cseg0, 2 * hdr->ftol)) {
            free_curves(c);
            continue;
        }
        KV_XSS_CSEG* s = kv_bld_xss_cseg(hdr->cseg0, a->V_id, b->V_id, c[0], c[1], c[2], a->tan, b->tan,
                                         q->lhsA, q->rhsA, q->lhsB, q->rhsB);
        if (!s) {
            // The curves belong to the cseg once it is made; without one they are still this
            // function's to free.
            free_curves(c);
            *status = KV_BISP_HEAP;
        } else if (!hdr->cseg0) {
            hdr->cseg0 = s;
        }
    }
    kv_free(&dropped, sizeof(int32_t) * static_cast<size_t>(traced));
    return *status;
}

int kv_xss_fit_pseg(KV_SSI_WORK* work, KV_XSS_HEADER* hdr, KV_XSS_PSEG* pseg, KV_CURVE** crv,
                    KV_CURVE** pcrvA, KV_CURVE** pcrvB, int* status)
{
    KV_CURVE* out[3] = {nullptr, nullptr, nullptr};
    *crv = *pcrvA = *pcrvB = nullptr;
    KV_SSI_TPT* head = pseg->first;
    // The trace points form a ring, so a lone point is its own next.
    if (!head || head->next == head) return 0;
    KV_SSI_TPT* p = head;
    bool ok = true;
    for (;;) {
        // A run ends at the last point or before a change of owner. Five points with owners X X X
        // Y Y give a run of three and a run of two.
        KV_SSI_TPT* end = p;
        while (end != pseg->last && end->next->owner == p->owner) end = end->next;
        if (end != p) {
            KV_CURVE* part[3] = {nullptr, nullptr, nullptr};
            ok = fit_run(work, hdr, p, end, part, status) == 1 && append_parts(out, part);
            // Clears what a failed fit may have left in the part; after append_parts there is
            // nothing left to free.
            free_curves(part);
        }
        if (!ok || end == pseg->last || *status) break;
        p = end->next;
    }
    // One failed run discards the parts already joined, so the caller gets no partial curve.
    if (!ok || *status) {
        free_curves(out);
        return 0;
    }
    for (KV_CURVE* c : out)
        if (c) settle(c);
    *crv = out[0];
    *pcrvA = out[1];
    *pcrvB = out[2];
    // When no run had two points there was no failure, but there is no curve either, and the
    // result is 0.
    return out[0] ? 1 : 0;
}

int kv_xss_pseg_on_pseg(KV_XSS_PSEG* q, KV_XSS_PSEG* p, KV_XSS_HEADER* hdr)
{
    const KV_SSI_TPT* s0 = p->first;
    int which = -1, fixed = -1;
    for (int k = 0; k < 2 && which < 0; ++k) {
        const KV_SSI_TPT_SIDE& sd = k == 0 ? s0->sideA : s0->sideB;
        // A v side fixes v (index 1), a u side fixes u (index 0). A is looked at before B, and v
        // wins when both flags are set.
        if (sd.on_vside || sd.on_uside) {
            which = k;
            fixed = sd.on_vside ? 1 : 0;
        }
    }
    if (which < 0) return 0;
    KV_SURFACE* S = which == 0 ? hdr->srfA : hdr->srfB;
    KV_SURFACE* O = which == 0 ? hdr->srfB : hdr->srfA;
    const double f = (which == 0 ? s0->sideA : s0->sideB).uv[fixed];
    const double tol = 2 * hdr->ftol;
    const double cos1 = std::cos(std::numbers::pi / 180);
    // The callback returns 1 at the first point that fails, so the final result is the reverse of
    // r. A failed evaluation also counts as not along, which leaves q to be fitted.
    const int r = kv_ring_each(q->first, [&](KV_SSI_TPT* t) {
        const double* uvS = (which == 0 ? t->sideA : t->sideB).uv;
        double line[2], X[3], N[3];
        if (t == q->first || t == q->last) {
            double PA[3], NA[3], PB[3], NB[3];
            if (!point_normal(hdr->srfA, t->sideA.uv, PA, NA) || !point_normal(hdr->srfB, t->sideB.uv, PB, NB) ||
                std::fabs(kv_v_dot(NA, NB, 3)) < cos1)
                return 1;
            towards(uvS, fixed, f, 0, line);
            if (!point_normal(S, line, X, N)) return 1;
            return kv_v_dist(X, PB, 3) <= tol ? 0 : 1;
        }
        // For a line at v = 0 and a point at v = 0.8 the samples are at v = 0.2, 0.4 and 0.6,
        // testing whether the two surfaces coincide across the strip between line and trace.
        for (double x : {0.25, 0.5, 0.75}) {
            towards(uvS, fixed, f, x, line);
            double uvO[2], Y[3];
            int err = 0;
            if (!point_normal(S, line, X, N) || !kv_srf_closest_pt(O, X, uvO, &err) ||
                kv_eval_srf_pt(uvO[0], uvO[1], O, Y) < 0 || kv_v_dist(X, Y, 3) > tol)
                return 1;
        }
        return 0;
    });
    return r ? 0 : 1;
}
