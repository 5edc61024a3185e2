// kv_fil_trace.cpp: the fillet spine traced by the surface-surface stages
// on the two offsets, and its segments cut into fillet pieces.
#include "kv/construct/fillet/kv_fil_trace.h"

#include <algorithm>

#include "kv/eval/numeric/kv_tick.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/intersect/ssi/kv_sbx.h"
#include "kv/intersect/ssi/kv_ssi_bnd.h"
#include "kv/intersect/ssi/kv_ssi_cnor.h"
#include "kv/intersect/ssi/kv_ssi_exbi.h"
#include "kv/intersect/ssi/kv_ssi_recs.h"
#include "kv/intersect/ssi/kv_ssi_resolve.h"
#include "kv/intersect/ssi/kv_xss_drive.h"
#include "kv/intersect/ssi/kv_xss_recs.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/topology/kv_ring.h"

namespace {

// Traces the intersection of the two offset surfaces, which is the fillet's spine, and turns its
// segments into pieces that hold rings of points. kv_fil_trace_spine runs the intersection stages
// in order and passes each resulting segment to kv_fil_pieces_from_seg. That copies the segment's
// points, adding the contact point and tangent on each base surface, and splits the ring wherever
// the direction turns sharply. The new pieces are appended to data->pieces in the order of the
// segments.
int fill_side(KV_SURFACE* base, const KV_SSI_TPT_SIDE& s, KV_FIL_PT_SIDE* d)
{
    d->patch = s.patch;
    kv_v_copy(s.uv, d->uv, 2);
    kv_v_copy(s.duv, d->duv, 2);
    d->pole = s.pole;
    d->on_vside = s.on_vside;
    d->on_uside = s.on_uside;
    d->on_side = s.on_side;
    d->lhs = s.lhs;
    d->rhs = s.rhs;
    double Su[3], Sv[3], T[3];
    // The parameters were traced on the offset but are evaluated on the base, giving the contact
    // point Q that belongs to the spine point.
    if (!base || kv_eval_srf_d1(s.uv[0], s.uv[1], base, d->Q, Su, Sv) < 0) return -1;
    // The chain rule gives the contact curve's direction from the parameter velocity: duv = (1, 0)
    // yields Su alone.
    kv_v_comb2(s.duv[0], Su, s.duv[1], Sv, T, 3);
    kv_v_unit_min(T, d->QT, 3, kv_eps10);
    return 0;
}

bool tangents_turn(const double* a, const double* b)
{
    // Expects unit vectors, for which the dot product is the cosine of the angle; a value below
    // the bound means a larger turn.
    return kv_v_dot(a, b, 3) < kv_cos_angle_tol;
}

}  // namespace

int kv_fil_pt_fill(KV_SURFACE* srfA, KV_SURFACE* srfB, const KV_SSI_TPT* tp, int flag,
                   KV_FIL_PT* p)
{
    p->flag = flag;
    p->V_id = tp->V_id;
    p->tan = tp->tan;
    p->type = tp->type;
    kv_v_copy(tp->P, p->P, 3);
    kv_v_copy(tp->T, p->T, 3);
    p->spare = 0;
    if (fill_side(srfA, tp->sideA, &p->sideA) != 0) return -1;
    return fill_side(srfB, tp->sideB, &p->sideB);
}

KV_FIL_PT* kv_bld_fil_pt(KV_SURFACE* srfA, KV_SURFACE* srfB, const KV_SSI_TPT* tp, int flag)
{
    auto* p = static_cast<KV_FIL_PT*>(kv_alloc_zero(1, sizeof(KV_FIL_PT)));
    if (!p) return nullptr;
    // A new point is a ring of one, the form the ring functions work on.
    p->next = p->prev = p;
    if (kv_fil_pt_fill(srfA, srfB, tp, flag, p) != 0) kv_free(&p, sizeof(KV_FIL_PT));
    return p;
}

void kv_fil_pt_append(KV_FIL_PT** ring, KV_FIL_PT* p)
{
    kv_ring_push(ring, p);
}

int kv_fil_pt_joint(const KV_FIL_PT* p, const KV_FIL_PT* q)
{
    // Only a pair with equal V_id, the first of type 1 or more and the second of negative type,
    // can be a break; any other pair is continuous. Note the sense: 0 means break, 1 means none.
    if (p->V_id != q->V_id || p->type < 1 || q->type >= 0) return 1;
    // A sharp turn of the spine or of either contact is enough, as one smooth piece could not
    // follow it.
    if (tangents_turn(p->T, q->T) || tangents_turn(p->sideA.QT, q->sideA.QT) ||
        tangents_turn(p->sideB.QT, q->sideB.QT))
        return 0;
    return 1;
}

KV_FIL_PT* kv_fil_pt_find_break(KV_FIL_PT* first, KV_FIL_PT* last)
{
    // The pair formed by last and its successor is not tested, so the ring's closing joint never
    // counts as a break.
    for (KV_FIL_PT* p = first; p != last; p = p->next)
        if (kv_fil_pt_joint(p, p->next) == 0) return p;
    return nullptr;
}

KV_FIL_PT* kv_ring_split(KV_FIL_PT** ring, KV_FIL_PT* q)
{
    KV_FIL_PT* head = *ring;
    KV_FIL_PT* last = head->prev;
    // q must be in the ring and not be its head. Splitting a, b, c, d at c leaves a, b in *ring
    // and returns c, d.
    KV_FIL_PT* p = q->prev;
    p->next = head;
    head->prev = p;
    q->prev = last;
    last->next = q;
    return q;
}

KV_FIL_PIECE* kv_fil_pieces_from_seg(KV_SURFACE* srfA, KV_SURFACE* srfB, const KV_XSS_PSEG* pseg,
                                     int* error)
{
    // A segment without points gives null with no error, and the caller passes over it.
    if (!pseg || !pseg->first) return nullptr;
    KV_FIL_PT* ring = nullptr;
    const KV_SSI_TPT* tp = pseg->first;
    do {
        KV_FIL_PT* p = kv_bld_fil_pt(srfA, srfB, tp, 0);
        if (!p) {
            kv_fil_pt_free_ring(&ring);
            *error = -1;
            return nullptr;
        }
        kv_fil_pt_append(&ring, p);
        // The last point is included, so the test follows the append; the loop condition also ends
        // the walk after one full round.
        if (tp == pseg->last) break;
        tp = tp->next;
    } while (tp != pseg->first);
    KV_FIL_PIECE* pieces = kv_bld_fil_piece(nullptr, nullptr, pseg->lhsA, pseg->rhsA, pseg->lhsB,
                                            pseg->rhsB, 0, nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
    if (!pieces) {
        kv_fil_pt_free_ring(&ring);
        *error = -1;
        return nullptr;
    }
    pieces->first = ring;
    for (KV_FIL_PIECE* cur = pieces;;) {
        // Each round cuts at the first break and goes on with the remainder. Ten points with
        // breaks after the 4th and 7th give pieces of 4, 3 and 3 points.
        KV_FIL_PT* p = kv_fil_pt_find_break(cur->first, cur->first->prev);
        if (!p) break;
        KV_FIL_PIECE* next =
            kv_bld_fil_piece(pieces, nullptr, cur->info[KV_FIL_LHSA], cur->info[KV_FIL_RHSA],
                             cur->info[KV_FIL_LHSB], cur->info[KV_FIL_RHSB], 0, nullptr, nullptr,
                             nullptr, nullptr, nullptr);
        if (!next) {
            kv_fil_free_list(&pieces);
            *error = -1;
            return nullptr;
        }
        // The break is never the last point, so p->next is never the head, as kv_ring_split
        // requires.
        next->first = kv_ring_split(&cur->first, p->next);
        cur = next;
    }
    return pieces;
}

namespace {

// The stages of one trace; false when one set *error or left no trees.
bool run_stages(KV_SSI_WORK* work, KV_XSS_HEADER* hdr, double eps, int* error)
{
    // The last three stages share this counter, so it must live across their calls.
    int32_t counter = 0;
    kv_ssi_seeds(work->srfA, work->srfB, nullptr, eps, &work->treeA, &work->treeB, error);
    // Missing trees without an error mean there is nothing to trace; the caller then returns with
    // no pieces added.
    if (*error || !work->treeA || !work->treeB) return false;
    kv_ssi_get(work, eps, error);
    kv_free_ssi_stack(&work->stack);
    if (*error) return false;
    kv_ssi_cnor(work, hdr, eps, &counter, error);
    if (*error) return false;
    kv_ssi_exbi(work, eps, &counter, error);
    if (*error) return false;
    kv_ssi_resolve(work, hdr, eps, &counter, error);
    return *error == 0;
}

}  // namespace

void kv_fil_trace_spine(KV_FIL_DATA* data, int flag, KV_SSI_WORK* work, KV_XSS_HEADER* header,
                        int* error)
{
    *error = 0;
    const double eps = std::max(data->tol, kv_tol_dist);
    KV_XSS_3D_HEADER request{};
    request.srfA = data->offA;
    request.srfB = data->offB;
    request.ftol = data->ftol;
    // Setup comes before the box test because the caller frees work and header even when the boxes
    // are apart.
    kv_ssi_setup(&request, eps, work, header);
    if (!kv_xss_box_test(data->offA, data->offB, eps)) return;
    KV_TICK_FN poll = flag ? kv_tick_callback : kv_set_tick_callback(nullptr);
    const bool traced = run_stages(work, header, eps, error);
    // Restored before the result is looked at, so a failed trace can't leave the callback switched
    // off.
    if (!flag) kv_set_tick_callback(poll);
    if (!traced) return;
    KV_XSS_PSEG* s = header->pseg0;
    if (!s) return;
    do {
        KV_FIL_PIECE* made = kv_fil_pieces_from_seg(data->srfA, data->srfB, s, error);
        // Pieces from earlier segments stay in data when a later one fails.
        if (*error) return;
        if (made) {
            if (!data->pieces) {
                data->pieces = made;
            } else {  // splice the new ring at the end
                KV_FIL_PIECE* last = data->pieces->prev;
                KV_FIL_PIECE* mlast = made->prev;
                last->next = made;
                made->prev = last;
                mlast->next = data->pieces;
                data->pieces->prev = mlast;
            }
        }
        s = s->next;
    } while (s && s != header->pseg0);
}
