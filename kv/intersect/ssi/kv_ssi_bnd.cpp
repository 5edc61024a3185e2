// kv_ssi_bnd.cpp: the boundary stage of the marching intersection and its
// cache.
#include "kv/intersect/ssi/kv_ssi_bnd.h"

#include <cmath>
#include <functional>

#include "kv/eval/curve/kv_bs_prc.h"
#include "kv/eval/surface/kv_cake_util.h"
#include "kv/eval/curve/kv_cap_util.h"
#include "kv/eval/curve/kv_ply.h"
#include "kv/eval/locate/kv_pt_crv_ep.h"
#include "kv/eval/locate/kv_pt_srf_ep.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/eval/surface/kv_srf_prc.h"
#include "kv/eval/numeric/kv_tick.h"
#include "kv/intersect/curve/kv_ccxd.h"
#include "kv/intersect/curve/kv_ply2.h"
#include "kv/intersect/curve/kv_pt_biply.h"
#include "kv/intersect/curve/kv_x_cs_sub.h"
#include "kv/intersect/curve/kv_xcs_pts.h"
#include "kv/intersect/ssi/kv_bisp.h"
#include "kv/intersect/ssi/kv_sbx.h"
#include "kv/intersect/ssi/kv_srf_span_side.h"
#include "kv/intersect/ssi/kv_ssi_recs.h"
#include "kv/intersect/ssi/kv_xss_recs.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_vec.h"

// Intersects the sides of each surface's leaves with the patches of the partner leaves on the
// other surface, and leaves the hits on the partner entries. Pass 0 takes A's sides against B's
// patches, pass 1 the reverse. For each pair, cheap box and capsule tests come first, then
// side-by-side crossings and side ends placed on the patch, and these seed the curve-patch solver.
// The partial results are kept in a stack of memos keyed by knot-cell addresses, so neighbouring
// leaves and the second pass can reuse them. Pass 1 takes its side crossings from pass 0, so the
// order of the passes matters.
KV_SSI_SOLVE_FN kv_ssi_solve_hook = nullptr;

namespace {

constexpr int kTickOwner = 1;
constexpr double kPtol = 1e-10;

// Slot bits of a memo.
constexpr int32_t kAonB = 1, kBonA = 2, kAonSideB = 4, kSideAonCB = 16, kXX = 64, kXXB = 1024;

// The two parameter-direction end corners of each side.
constexpr int kEnds[4][2] = {{0, 1}, {1, 2}, {3, 2}, {0, 3}};

// Keys are addresses of knot cells, which may belong to unrelated allocations; std::less orders
// such pointers fully where the plain operator need not.
bool less_key(const double* a, const double* b)
{
    return std::less<const double*>()(a, b);
}

// The entry of key in the sorted ring *head (the lowest first), made below
// up when missing and make is set.  Null when missing (or the heap fails,
// *heap then 1).
template <class T> T* ring_find(T** head, void* up, const double* key, bool make, int* heap)
{
    T* first = *head;
    // In a closed ring, going before the first entry is the same as going last. With keys 10, 20,
    // 40: key 30 goes before 40, key 50 skips the scan and is linked at the tail, and key 5 takes
    // the same place but also becomes the head.
    T* before = first;  // the new entry goes before this one
    bool lowest = !first;
    if (first) {
        if (less_key(key, first->key)) {
            lowest = true;
        } else if (!less_key(first->prev->key, key)) {
            for (T* e = first;; e = e->next) {
                if (e->key == key) return e;
                if (less_key(key, e->key)) {
                    before = e;
                    break;
                }
                if (e->next == first) break;
            }
        }
    }
    if (!make) return nullptr;
    auto* n = static_cast<T*>(kv_alloc_zero(1, sizeof(T)));
    if (!n) {
        *heap = 1;
        return nullptr;
    }
    n->up = up;
    n->key = key;
    if (before) {
        n->next = before;
        n->prev = before->prev;
        before->prev->next = n;
        before->prev = n;
    } else {
        n->next = n->prev = n;
    }
    if (lowest) *head = n;
    return n;
}

// A section without a Bezier curve counts as procedural too, which keeps it out of the overlap
// test.
bool prc(KV_PLY* sec)
{
    KV_SPLINE* bz = kv_ply_bez(sec);
    return !bz || kv_bs_is_prc(bz);
}

// The first failure stays: a status already set, such as the -1 of a stopped pass, is not replaced
// by 1. The result is nonzero, so callers can return it directly.
int fail(int* status)
{
    if (*status == 0) *status = 1;
    return *status;
}

// The pass in hand: the pass's leaf L is an A leaf when b is 0.
struct Pass {
    KV_SSI_WORK* work;
    // The distance within which a point counts as lying on the other surface; tol is wider by
    // kv_tol_dist and serves the rejection tests, so these do not drop a pair that eps would
    // accept.
    double eps;
    double tol;
    int b;
    int* status;
    KV_SURFACE* own() const { return b ? work->srfB : work->srfA; }
    // The surface whose patches are being hit in this pass.
    KV_SURFACE* other() const { return b ? work->srfA : work->srfB; }
};

// The memo of (A element, B element); made when make is set.  A lookup
// that misses leaves the stack's cur as it was.
KV_SSI_MEMO* memo(KV_SSI_WORK* w, bool make, KV_SBX_NODE* a, int ia, int ka, KV_SBX_NODE* b, int ib,
                  int kb, int* status)
{
    KV_SSI_STACK* st = w->stack;
    if (!st) {
        fail(status);
        return nullptr;
    }
    // kv_ssi_memo_find clears cur before it searches, so the old entry is held here and put back
    // after a miss or a failure.
    KV_SSI_MEMO* keep = st->cur;
    if (kv_ssi_memo_find(make ? 0 : 1, st, w->srfA, w->srfB, a, ia, ka, b, ib, kb) < 0) {
        st->cur = keep;
        fail(status);
        return nullptr;
    }
    if (!st->cur) {
        st->cur = keep;
        return nullptr;
    }
    return st->cur;
}

// An empty result: remembered only on an entry that already exists.
void mark_empty(KV_SSI_WORK* w, KV_SBX_NODE* a, int ia, int ka, KV_SBX_NODE* b, int ib, int kb,
                int32_t bit, int* status)
{
    // Making an entry just to say "nothing here" would fill the stack, so without one the empty
    // result is not recorded and a later call works it out again.
    if (KV_SSI_MEMO* m = memo(w, false, a, ia, ka, b, ib, kb, status)) m->done |= bit;
}

// A copy of a ring; -1 when the heap fails (nothing made).
int ccxd_copy(const KV_CCXD* ring, KV_CCXD** out)
{
    *out = nullptr;
    if (!ring) return 0;
    const KV_CCXD* p = ring;
    do {
        auto* n = static_cast<KV_CCXD*>(kv_new_ring_node(*out, nullptr, sizeof(KV_CCXD)));
        if (!n) {
            kv_free_ccxd(out);
            return -1;
        }
        // The assignment below overwrites the new node's links with those of the source ring, so
        // they are saved first and put back after.
        KV_CCXD* nx = n->next;
        KV_CCXD* pv = n->prev;
        *n = *p;
        n->next = nx;
        n->prev = pv;
        if (!*out) *out = n;
        p = p->next;
    } while (p != ring);
    return 0;
}

// The solver's shape code of a section of surface srf on its leaf's side
// k: 1 line, 3 conic, 0 general; -1 leaves a procedural section alone.
int shape_code(KV_SURFACE* srf, KV_PLY* sec, int k)
{
    KV_SPLINE* bz = kv_ply_bez(sec);
    // The caller changes the curve's type only for codes of 0 and up, so -1 keeps a procedural
    // section's own type.
    if (!bz || kv_bs_is_prc(bz)) return -1;
    if (bz->m == 1 && !bz->rat) return 1;
    const int f = kv_srf_form(srf);
    if (f >= 2 && f <= 5) return 3;
    // On this form just the sections along v, sides 1 and 3, qualify, and then only as rational
    // quadratics.
    if (f == 6 && (k == 1 || k == 3) && bz->rat && bz->m == 2) return 3;
    return 0;
}

// A point-surface record's (u, v) when it places the point within eps:
// on the surface, else on a knot line (foot, then the end candidate).
bool rec_uv(const KV_PT_SRF_REC* r, double eps, double* uv)
{
    if (!r) return false;
    // The distance is compared by size, so a negative one is accepted as well.
    if (r->on_srf && std::fabs(r->dist) < eps) {
        uv[0] = r->u, uv[1] = r->v;
        return true;
    }
    auto along = [eps](const KV_PTCRV& k, double* t) {
        if (k.in_flag && k.in_dist < eps) return *t = k.in_t, true;
        if (k.end_flag && k.end_dist < eps) return *t = k.end_t, true;
        return false;
    };
    double t;
    // On a u knot line u is fixed and the line's own parameter is v; on a v knot line below the
    // roles are exchanged.
    if (r->u_knot_hit && along(r->u_knot_rec, &t)) {
        uv[0] = r->u_knot, uv[1] = t;
        return true;
    }
    if (r->v_knot_hit && along(r->v_knot_rec, &t)) {
        uv[0] = t, uv[1] = r->v_knot;
        return true;
    }
    return false;
}

bool ptcrv_near(const KV_PTCRV& r, double eps)
{
    return (r.in_flag && r.in_dist < eps) || (r.end_flag && r.end_dist < eps);
}

// Shifts x by the period of a closed direction into [a, b] when it lies
// outside; false when it stays outside.
bool into_span(double* x, double a, double b, int closed, double lo, double hi)
{
    // The slack grows with the period: for a domain from 0 to 6 it is 7e-9. There, x = 0 tested
    // against the span [5, 6] of a closed direction is moved to 6 and accepted. One period at most
    // is added or taken away, and x keeps the shift even when the answer is false.
    const double t = 10 * kPtol * (1 + std::fabs(hi - lo));
    if (closed > 0 && (*x < a - t || *x > b + t)) {
        const double p = hi - lo;
        if (*x < a - t)
            *x += p;
        else
            *x -= p;
    }
    return *x >= a - t && *x <= b + t;
}

// The end record of a corner placed on leaf P's patch of srf.
KV_PT_PATCH end_rec(const KV_PT_SRF_REC* r, double eps, KV_SURFACE* srf, const KV_SBX_NODE* P)
{
    KV_PT_PATCH out{};
    double uv[2];
    if (!rec_uv(r, eps, uv)) return out;
    // The corner was placed on the whole surface, so it may fall in another span than P's. In that
    // case the record stays zero, which the solver is given as an end that is not on the patch.
    const KV_SNODE* s = P->span;
    if (into_span(&uv[0], *s->u, *s->unext->u, srf->formu, *srf->node0->u, *srf->noden->u) &&
        into_span(&uv[1], *s->v, *s->vnext->v, srf->formv, *srf->node0->v, *srf->noden->v)) {
        out.on = 1;
        out.uv[0] = uv[0];
        out.uv[1] = uv[1];
    }
    return out;
}

// The section's box overlaps the patch surface's box within tol, and its
// capsule tree comes within tol of the patch's slab.
bool sec_near_patch(KV_PLY* sec, KV_SBX_NODE* P, double tol, int* status)
{
    KV_SPLINE* bz = kv_ply_bez(sec);
    KV_SURFACE* S = kv_bisp_get_bez_hom(P->patch);
    if (!bz || !S) return fail(status), false;
    double lo[3], hi[3];
    const KV_BOX box{lo, hi};
    KV_BOX* pb = kv_obj_box((KV_OB*)S);
    if (kv_get_box((KV_OB*)bz, lo, hi) != 0 || !pb) return fail(status), false;
    // A false answer means either too far apart or failed; *status tells the two apart, so callers
    // look at it after each false. The boxes are compared first because the capsule tree and the
    // slab cost more to obtain.
    if (!kv_box_overlap(&box, pb, tol, 3)) return false;
    int32_t ce = 0;
    int pe = 0;
    KV_CAPTREE* cap = kv_ply_captree(sec, &ce);
    KV_BISP_NODE* root = cap ? kv_bisp_get_box(P->patch, &pe) : nullptr;
    if (!cap || !root || ce || pe) return fail(status), false;
    return kv_capsule_patch_gap(cap->capsule, root->slab) < tol;
}

bool sec_near_sec(KV_PLY* a, KV_PLY* b, double tol, int* status)
{
    // A missing side is simply not near and sets no failure.
    if (!a || !b) return false;
    KV_SPLINE* A = kv_ply_bez(a);
    KV_SPLINE* B = kv_ply_bez(b);
    double alo[3], ahi[3], blo[3], bhi[3];
    const KV_BOX ab{alo, ahi}, bb{blo, bhi};
    if (!A || !B || kv_get_box((KV_OB*)A, alo, ahi) != 0 || kv_get_box((KV_OB*)B, blo, bhi) != 0)
        return fail(status), false;
    if (!kv_box_overlap(&ab, &bb, tol, 3)) return false;
    int32_t ea = 0, eb = 0;
    KV_CAPTREE* ca = kv_ply_captree(a, &ea);
    KV_CAPTREE* cb = ca ? kv_ply_captree(b, &eb) : nullptr;
    if (!ca || !cb || ea || eb) return fail(status), false;
    return kv_cap_dist(ca->capsule, cb->capsule, 3) < tol;
}

// The point within tol of the patch surface's box, then of its slab.
bool pt_near_patch(const double* Q, KV_SBX_NODE* P, double tol, int* status)
{
    KV_SURFACE* S = kv_bisp_get_bez_hom(P->patch);
    KV_BOX* pb = S ? kv_obj_box((KV_OB*)S) : nullptr;
    if (!pb) return fail(status), false;
    // This test takes the squared distance, the slab test below the plain one.
    if (!kv_box_pt_near(pb, Q, tol * tol, 3)) return false;
    int pe = 0;
    KV_BISP_NODE* root = kv_bisp_get_box(P->patch, &pe);
    if (!root || pe) return fail(status), false;
    double st[2];
    return kv_pt_near_patch_bound(root->slab, Q, tol, st) != 0;
}

// Corner k of leaf L on leaf P's patch: a_corner 1 when L is the A leaf.
KV_PT_SRF_REC* corner_on_patch(KV_SSI_WORK* w, double eps, KV_SBX_NODE* L, int k, KV_SBX_NODE* P,
                               int a_corner, int* status)
{
    // Memo keys put the A element first, so the corner and the span change places when L is a leaf
    // of B.
    KV_SBX_NODE* a = a_corner ? L : P;
    KV_SBX_NODE* b = a_corner ? P : L;
    const int ia = a_corner ? k : 0, ka = a_corner ? KV_SSI_CORNER : KV_SSI_SPAN;
    const int ib = a_corner ? 0 : k, kb = a_corner ? KV_SSI_SPAN : KV_SSI_CORNER;
    const int32_t bit = a_corner ? kAonB : kBonA;
    // The done bit, not the pointer, says the work was done: bit set with a null slot means the
    // corner is known to miss the patch.
    if (KV_SSI_MEMO* m = memo(w, false, a, ia, ka, b, ib, kb, status); m && (m->done & bit))
        return a_corner ? m->cAonB : m->cBonA;
    if (*status) return nullptr;
    KV_SURFACE* srf = a_corner ? w->srfB : w->srfA;
    const double* Q = L->corner[k];
    KV_PT_SRF_REC rec{};
    int err = 0;
    const int f = kv_srf_form(srf);
    if ((f >= 1 && f <= 5) || f == 21) {
        double wuv[2] = {0, 0};
        kv_pt_srf_ep_rec(Q, srf, eps, wuv, &rec, &err);
    } else {
        // The other forms go by way of the patch's four sides. Each s[j] is the corner's record on
        // one side or null, and belongs to the memo, so nothing is freed here.
        KV_PTCRV* s[4];
        for (int j = 0; j < 4; ++j) {
            s[j] = kv_ssi_corner_on_sec(w, eps, L, k, P, j, a_corner, status);
            if (*status) return nullptr;
        }
        KV_PT_PATCH pp{};
        kv_pt_on_bip_sides(Q, P->patch, eps, s[0], s[1], s[2], s[3], &pp, &err);
        // The patch result is moved into the same record the direct route fills, so rec_uv and the
        // memo treat both routes alike.
        rec.u_knot_hit = pp.uside;
        rec.u_knot = pp.u;
        rec.u_knot_rec = pp.urec;
        rec.v_knot_hit = pp.vside;
        rec.v_knot = pp.v;
        rec.v_knot_rec = pp.vrec;
        rec.on_srf = pp.on;
        rec.u = pp.uv[0];
        rec.v = pp.uv[1];
        kv_v_copy(pp.foot, rec.foot, 3);
        rec.dist = pp.dist;
    }
    if (err) {
        fail(status);
        return nullptr;
    }
    double uv[2];
    if (!rec_uv(&rec, eps, uv)) {
        mark_empty(w, a, ia, ka, b, ib, kb, bit, status);
        return nullptr;
    }
    // An entry is made only now that there is a hit to keep. The memo owns the record, and the
    // pointer returned is on loan until the stack is freed.
    KV_SSI_MEMO* m = memo(w, true, a, ia, ka, b, ib, kb, status);
    if (!m) return nullptr;
    KV_PT_SRF_REC*& slot = a_corner ? m->cAonB : m->cBonA;
    if (!slot) slot = static_cast<KV_PT_SRF_REC*>(kv_alloc(sizeof(KV_PT_SRF_REC)));
    if (!slot) {
        fail(status);
        return nullptr;
    }
    *slot = rec;
    m->done |= bit;
    return slot;
}

// Exchanges the two curves of every record of the ring.
void exchange(KV_CCXD* ring)
{
    // Works in place and leaves the links alone, so the records keep their order in the ring; a
    // second call would restore the old roles.
    KV_CCXD* p = ring;
    if (!p) return;
    do {
        std::swap(p->s, p->t);
        for (int c = 0; c < 3; ++c) std::swap(p->A[c], p->B[c]);
        std::swap(p->at_s_knot, p->at_t_knot);
        std::swap(p->md_A_to_B, p->md_B_to_A);
        p = p->next;
    } while (p != ring);
}

// One owned side i of the pass's leaf L against partner entry E's patch.
void leaf_side(Pass& c, KV_SBX_NODE* L, KV_SBX_PARTNER* E, int i)
{
    KV_SSI_WORK* w = c.work;
    KV_SBX_NODE* P = E->leaf;
    KV_PLY* sec = L->side[i];
    if (!sec_near_patch(sec, P, c.tol, c.status) || *c.status) return;
    KV_CCXD* x[4] = {nullptr, nullptr, nullptr, nullptr};
    // Frees the copied rings on the early exits. Once the leaf intersection has been called they
    // are no longer this method's to free.
    auto drop = [&x]() {
        for (KV_CCXD*& r : x) kv_free_ccxd(&r);
    };
    for (int j = 0; j < 4; ++j) {
        if (!sec_near_sec(sec, P->side[j], c.tol, c.status)) {
            if (*c.status) return drop();
            continue;
        }
        // Pass 0 solves the side pair or finds it in the memo; pass 1 just picks up what pass 0
        // left for the same pair.
        KV_CCXD* cached = c.b ? kv_ssi_side_x_side_b(w, L, i, P, j, c.status)
                              : kv_ssi_side_x_side(w, c.eps, L, i, P, j, c.status);
        if (*c.status) return drop();
        // The leaf intersection frees the rings it is given.
        if (ccxd_copy(cached, &x[j]) < 0) return fail(c.status), drop();
    }
    KV_PT_PATCH ends[2] = {};
    for (int e = 0; e < 2; ++e) {
        // The corner at the start of the side's parameter comes first. Side 2 runs in u from
        // corner 3 to corner 2, so its ends are taken in that order and match the solver's first
        // and second end.
        const int k = kEnds[i][e];
        if (!pt_near_patch(L->corner[k], P, c.tol, c.status)) {
            if (*c.status) return drop();
            continue;
        }
        KV_PT_SRF_REC* r = c.b ? kv_ssi_corner_on_patch_b(w, c.eps, L, k, P, c.status)
                               : kv_ssi_corner_on_patch(w, c.eps, L, k, P, c.status);
        if (*c.status) return drop();
        ends[e] = end_rec(r, c.eps, c.other(), P);
    }
    KV_SPLINE* bz = kv_ply_bez(sec);
    const int f = kv_srf_form(c.other());
    int analytic = 0;
    // Forms 1 and 21 take the per-form route at any section degree, forms 2 to 5 up to degree 2; a
    // procedural section stays on the general route.
    if (bz && !kv_bs_is_prc(bz)) analytic = f == 1 || f == 21 || (f >= 2 && f <= 5 && bz->m <= 2);
    // The per-form route reads the form of the patch surface itself, which
    // the seeds made a plain Bezier patch: it lends the patch its surface's
    // form for the call, and falls back to the general route when the patch
    // does not have that form.
    KV_SURFACE* PS = kv_bisp_get_bez_hom(P->patch);
    // The patch is shared with the tree, so its own type must be back in place before any return
    // after the loan; it is restored ahead of the error test for that reason.
    const int32_t keep = PS ? PS->stype : 0;
    if (analytic && PS) {
        PS->stype = c.other()->stype;
        analytic = kv_srf_form(PS) == f;
    }
    KV_XCS_WORK xw{c.tol, sec, P->patch, nullptr, c.other()};
    int err = 0;
    kv_x_ply_bip_pts(&xw, &ends[0], &ends[1], &x[0], &x[1], &x[2], &x[3], analytic, &err);
    if (PS) PS->stype = keep;
    if (err) {
        // A solver that fails part way may have left hits, which are freed here; the entry keeps
        // its former ring.
        kv_free_xcs_pts(&xw.csxd0);
        fail(c.status);
        return;
    }
    if (KV_CSXD* p = xw.csxd0) {
        do {
            // Each hit carries the gap between its point on the curve and its point on the
            // surface.
            p->dist = kv_v_dist(p->C, p->S, 3);
            p = p->next;
        } while (p != xw.csxd0);
    }
    // The entry owns its ring, so an older result is freed before the new one takes its place.
    kv_free_xcs_pts(&E->hits[i]);
    E->hits[i] = xw.csxd0;
}

}  // namespace

// Reduces a corner, side or span to two knot-cell addresses, so that the same element reached from
// neighbouring leaves finds the same memo. Side 1 of a leaf and side 3 of the leaf to its right
// both give the line they share and the start of v. Sides 0 and 3 of one leaf give the same pair,
// as do its corner 0 and its span; separate slots and done bits, chosen by kind and by side & 1,
// keep those results apart.
void kv_ssi_elem_keys(KV_SURFACE* srf, const KV_SBX_NODE* leaf, int idx, int kind,
                      const double** k0, const double** k1)
{
    const KV_SNODE* s = leaf->span;
    const double* u = s->u;
    const double* v = s->v;
    if (kind == KV_SSI_CORNER) {
        if (idx == 1 || idx == 2) u = s->unext->u;
        if (idx == 2 || idx == 3) v = s->vnext->v;
    } else if (kind == KV_SSI_SIDE) {
        if (idx == 1) u = s->unext->u;
        if (idx == 2) v = s->vnext->v;
    }
    if (kind != KV_SSI_SPAN) {
        const double* fu = srf->node0->u;
        const double* fv = srf->node0->v;
        const double lu = *srf->noden->u, lv = *srf->noden->v;
        // On a closed direction the last line is the same set of points as the first, so it takes
        // the first line's key. This happens before the pole tests, which then see the folded
        // line.
        if (srf->formu > 0 && *u == lu) u = fu;
        if (srf->formv > 0 && *v == lv) v = fv;
        const bool umin = (srf->poleu & 1) && *u == *fu, umax = (srf->poleu & 2) && *u == lu;
        const bool vmin = (srf->polev & 1) && *v == *fv, vmax = (srf->polev & 2) && *v == lv;
        if (kind == KV_SSI_CORNER) {
            // Every corner on one pole is the same point, so the parameter that runs along the
            // pole is set to its first cell. Corners at (u 3, v max) and (u 5, v max) of a surface
            // with a pole at v max both become (first u, last v).
            if (umin || vmin) {
                u = fu;
                v = fv;
            } else if (umax) {
                v = fv;
            } else if (vmax) {
                u = fu;
            }
        } else if (idx == 1 || idx == 3) {
            // A side lying wholly on a pole has shrunk to that point, so all such sides on the
            // pole share one key.
            if (umin || umax) v = fv;
        } else if (vmin || vmax) {
            u = fu;
        }
    }
    *k0 = u;
    *k1 = v;
}

int kv_ssi_memo_find(int lookup, KV_SSI_STACK* stack, KV_SURFACE* srfA, KV_SURFACE* srfB,
                     KV_SBX_NODE* leafA, int idxA, int kindA, KV_SBX_NODE* leafB, int idxB,
                     int kindB)
{
    stack->cur = nullptr;
    const double* key[4];
    kv_ssi_elem_keys(srfA, leafA, idxA, kindA, &key[0], &key[1]);
    kv_ssi_elem_keys(srfB, leafB, idxB, kindB, &key[2], &key[3]);
    const bool make = lookup == 0;
    int heap = 0;
    void* up = stack;
    KV_SSI_LEVEL** head = &stack->top;
    // The first three keys, A's two and B's first, each select an entry in a sorted ring whose
    // down pointer heads the next ring. The fourth key selects the memo in the last ring. In
    // lookup mode a missing level ends the search with 0 and a null cur.
    for (int lv = 0; lv < 3; ++lv) {
        KV_SSI_LEVEL* e = ring_find(head, up, key[lv], make, &heap);
        if (!e) return heap ? -1 : 0;
        up = e;
        head = reinterpret_cast<KV_SSI_LEVEL**>(&e->down);
    }
    auto** mhead = reinterpret_cast<KV_SSI_MEMO**>(head);
    stack->cur = ring_find(mhead, up, key[3], make, &heap);
    return heap ? -1 : 0;
}

KV_CCXD* kv_ssi_side_x_side(KV_SSI_WORK* w, double eps, KV_SBX_NODE* L, int i, KV_SBX_NODE* P,
                            int j, int* status)
{
    // Opposite sides have the same parity, so a side and its neighbour's matching side share a
    // slot. For i = 1 and j = 2 the slot is 2 and the bit is 64 << 2, or 256.
    const int idx = 2 * (i & 1) + (j & 1);
    const int32_t bit = kXX << idx;
    // A leaf across P's side j met first in L's list holds the result.
    KV_SNODE* span = nullptr;
    // Needed by the call, but not read: the neighbour's side has the parity of j already, and that
    // is all the slot depends on.
    int entry = 0;
    KV_SBX_NODE* Q = nullptr;
    if (kv_srf_span_across(w->srfB, P->span, j, &span, &entry))
        kv_sbx_find_leaf(w->treeB, span, &Q);
    if (Q && Q != P) {
        KV_SBX_PARTNER* E = L->partners;
        while (E && E->leaf != P && E->leaf != Q) E = E->next;
        // The loop above stops at whichever of P and Q comes first in the list. When it is Q, the
        // shared side has had its turn, and a pair with nothing recorded is taken as empty.
        if (E && E->leaf == Q) {
            KV_SSI_MEMO* m = memo(w, false, L, i, KV_SSI_SIDE, P, j, KV_SSI_SIDE, status);
            if (!m) return nullptr;
            if (m->done & bit) return m->xx[idx];
            m->done |= bit;
            return nullptr;
        }
    }
    KV_PLY* a = L->side[i];
    KV_PLY* b = P->side[j];
    if (!a || !b) return nullptr;
    const double tol = eps + kv_tol_dist;
    const int ca = shape_code(w->srfA, a, i), cb = shape_code(w->srfB, b, j);
    // End records in the order the solver takes them: the start and end of A's section on B's,
    // then the start and end of B's section on A's. Null marks an end that is not near.
    KV_PTCRV* e[4];
    for (int k = 0; k < 2; ++k) {
        e[k] = kv_ssi_corner_on_sec(w, eps, L, kEnds[i][k], P, j, 1, status);
        if (*status) return nullptr;
    }
    for (int k = 0; k < 2; ++k) {
        e[2 + k] = kv_ssi_corner_on_sec(w, eps, P, kEnds[j][k], L, i, 0, status);
        if (*status) return nullptr;
    }
    // Reached just when a pair is about to be solved, not when a neighbour's result is reused.
    if (kv_ssi_solve_hook) kv_ssi_solve_hook(a, b);
    KV_SPLINE* A = kv_ply_bez(a);
    KV_SPLINE* B = kv_ply_bez(b);
    // The shape codes are lent to the curves for the solver calls below. Both types are put back
    // before the error test, so a failure cannot leave a section with a borrowed type.
    const int32_t ta = A->ctype, tb = B->ctype;
    if (ca >= 0) A->ctype = ca;
    if (cb >= 0) B->ctype = cb;
    KV_PLY2_X rec{tol, a, b, nullptr};
    int32_t err = 0;
    const int r = kv_ply2_common_end(&rec, &err);
    // The steps go from special to general. A result of 1 from the common-end step ends the work;
    // -1 leads to the overlap test if neither section is procedural; the general intersection runs
    // unless the overlap step returned 1.
    if (!err && r != 1) {
        int ov = 0;
        if (r == -1 && !prc(a) && !prc(b)) ov = kv_ply2_overlap(&rec, &err);
        if (!err && ov != 1) kv_ply2_x_eps(&rec, e[0], e[1], e[2], e[3], &err);
    }
    A->ctype = ta;
    B->ctype = tb;
    if (err) {
        kv_free_ccxd(&rec.ring);
        fail(status);
        return nullptr;
    }
    // No crossing makes no memo entry and sets no bit.
    if (!rec.ring) return nullptr;
    KV_SSI_MEMO* m = memo(w, true, L, i, KV_SSI_SIDE, P, j, KV_SSI_SIDE, status);
    if (!m) {
        kv_free_ccxd(&rec.ring);
        return nullptr;
    }
    // From here the memo owns the ring. Callers that pass it to something that frees rings must
    // copy it first, as leaf_side does.
    kv_free_ccxd(&m->xx[idx]);
    m->xx[idx] = rec.ring;
    m->done |= bit;
    return rec.ring;
}

KV_CCXD* kv_ssi_side_x_side_b(KV_SSI_WORK* w, KV_SBX_NODE* L, int i, KV_SBX_NODE* P, int j,
                              int* status)
{
    KV_SSI_MEMO* m = memo(w, false, P, j, KV_SSI_SIDE, L, i, KV_SSI_SIDE, status);
    if (!m) return nullptr;
    // L is a leaf of B here, so ia is the slot pass 0 used, with A's side first, and ib the slot
    // for this order. For B's side 1 and A's side 2, ib is 2 and ia is 1.
    const int ib = (j & 1) + 2 * (i & 1), ia = 2 * (j & 1) + (i & 1);
    if (m->done & (kXXB << ib)) return m->xxB[ib];
    if (m->done & (kXX << ia)) {
        // The ring is turned round and moved, not copied, and the old slot is cleared so that it
        // has a single owner. Pass 0 must be finished with it by then, since its slot reads as
        // empty afterwards.
        exchange(m->xx[ia]);
        kv_free_ccxd(&m->xxB[ib]);
        m->xxB[ib] = m->xx[ia];
        m->xx[ia] = nullptr;
        m->done |= kXXB << ib;
        return m->xxB[ib];
    }
    // Pass 0 left nothing for this pair, so it is marked as done and empty; nothing is solved in
    // this direction.
    m->done |= kXXB << ib;
    return nullptr;
}

KV_PTCRV* kv_ssi_corner_on_sec(KV_SSI_WORK* w, double eps, KV_SBX_NODE* C, int corner,
                               KV_SBX_NODE* S, int side, int a_corner, int* status)
{
    KV_PLY* sec = S->side[side];
    const double* Q = C->corner[corner];
    if (!sec || !Q) return nullptr;
    KV_SPLINE* bz = kv_ply_bez(sec);
    double lo[3], hi[3];
    const KV_BOX box{lo, hi};
    if (!bz || kv_get_box((KV_OB*)bz, lo, hi) != 0) return fail(status), nullptr;
    // Points farther than eps are turned away by the box and then by the capsule, before the memo
    // is searched or a closest point is computed.
    if (!kv_box_pt_near(&box, Q, eps * eps, 3)) return nullptr;
    int32_t ce = 0;
    KV_CAPTREE* cap = kv_ply_captree(sec, &ce);
    if (!cap || ce) return fail(status), nullptr;
    if (!kv_cap_pt_near(cap->capsule, Q, eps, 3)) return nullptr;
    KV_SBX_NODE* a = a_corner ? C : S;
    KV_SBX_NODE* b = a_corner ? S : C;
    const int ia = a_corner ? corner : side, ka = a_corner ? KV_SSI_CORNER : KV_SSI_SIDE;
    const int ib = a_corner ? side : corner, kb = a_corner ? KV_SSI_SIDE : KV_SSI_CORNER;
    // The shift by parity gives sides 0 and 2 one bit and sides 1 and 3 the next: an A corner on
    // side 3 uses 4 << 1, or 8.
    const int32_t bit = (a_corner ? kAonSideB : kSideAonCB) << (side & 1);
    if (KV_SSI_MEMO* m = memo(w, false, a, ia, ka, b, ib, kb, status); m && (m->done & bit))
        return a_corner ? m->cAonSideB[side & 1] : m->sideAonCB[side & 1];
    if (*status) return nullptr;
    KV_PTCRV rec{};
    // The search uses the wider tolerance, and the test after it keeps the record only if the foot
    // or an end lies within eps.
    kv_pt_bez_closest(Q, bz, eps + kv_tol_dist, &rec);
    if (!ptcrv_near(rec, eps)) {
        mark_empty(w, a, ia, ka, b, ib, kb, bit, status);
        return nullptr;
    }
    KV_SSI_MEMO* m = memo(w, true, a, ia, ka, b, ib, kb, status);
    if (!m) return nullptr;
    KV_PTCRV*& slot = a_corner ? m->cAonSideB[side & 1] : m->sideAonCB[side & 1];
    if (!slot) slot = static_cast<KV_PTCRV*>(kv_alloc(sizeof(KV_PTCRV)));
    if (!slot) return fail(status), nullptr;
    *slot = rec;
    m->done |= bit;
    return slot;
}

KV_PT_SRF_REC* kv_ssi_corner_on_patch(KV_SSI_WORK* w, double eps, KV_SBX_NODE* L, int corner,
                                      KV_SBX_NODE* P, int* status)
{
    return corner_on_patch(w, eps, L, corner, P, 1, status);
}

KV_PT_SRF_REC* kv_ssi_corner_on_patch_b(KV_SSI_WORK* w, double eps, KV_SBX_NODE* L, int corner,
                                        KV_SBX_NODE* P, int* status)
{
    return corner_on_patch(w, eps, L, corner, P, 0, status);
}

int kv_ssi_get_pass(KV_SSI_WORK* w, double eps, int b, int* status)
{
    Pass c{w, eps, eps + kv_tol_dist, b, status};
    KV_SBX_NODE* tree = b ? w->treeB : w->treeA;
    // Stands for the other surface as a whole, with no plane prepared. A leaf that misses the
    // whole surface is dropped before its partners are looked at.
    KV_XSS_PLANE whole{nullptr, 0, {0, 0, 0}, {0, 0, 0}};
    for (KV_SBX_NODE* L = kv_sbx_first_leaf(tree); L && !*status; L = kv_sbx_next_leaf(L)) {
        KV_SURFACE* SL = L->patch ? kv_bisp_get_bez_hom(L->patch) : nullptr;
        if (!SL || !kv_xss_box_test_kept(SL, &L->plane, c.other(), &whole, c.tol)) continue;
        // When the tick returns 0 the pass stops with -1, and the hits already stored stay on
        // their entries.
        if (!kv_tick(kTickOwner)) {
            *status = -1;
            break;
        }
        for (KV_SBX_PARTNER* E = L->partners; E && !*status; E = E->next) {
            KV_SBX_NODE* P = E->leaf;
            KV_SURFACE* SP = P->patch ? kv_bisp_get_bez_hom(P->patch) : nullptr;
            if (!SP || !kv_xss_box_test_kept(SL, &L->plane, SP, &P->plane, c.tol)) continue;
            // Sides the leaf does not own, or that have no section, are passed over; the loop
            // conditions also stop all further work once *status is set.
            for (int i = 0; i < 4 && !*status; ++i)
                if (L->own[i] && L->side[i]) leaf_side(c, L, E, i);
        }
    }
    return *status;
}

int kv_ssi_get(KV_SSI_WORK* w, double eps, int* status)
{
    *status = 0;
    if (!w) return *status;
    // Memos from an earlier run were made for that run's eps and leaves, so the stack starts
    // afresh. The new one stays with the work record after the return.
    kv_free_ssi_stack(&w->stack);
    w->stack = static_cast<KV_SSI_STACK*>(kv_alloc_zero(1, sizeof(KV_SSI_STACK)));
    if (!w->stack) return fail(status);
    // Pass 1 runs only after pass 0 has succeeded, because it reads the side crossings from the
    // memos that pass 0 filled.
    if (kv_ssi_get_pass(w, eps, 0, status) == 0) kv_ssi_get_pass(w, eps, 1, status);
    return *status;
}
