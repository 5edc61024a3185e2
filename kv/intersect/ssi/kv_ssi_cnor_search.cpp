// kv_ssi_cnor_search.cpp: common-normal points of a leaf pair.
#include "kv/intersect/ssi/kv_ssi_cnor_search.h"

#include <cmath>

#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/surface/kv_cake_util.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/locate/kv_pt_on_srf.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/eval/locate/kv_ss_extremal.h"
#include "kv/intersect/analytic/kv_cnor.h"
#include "kv/intersect/curve/kv_line_srf.h"
#include "kv/intersect/kv_ring_owner.h"
#include "kv/intersect/ssi/kv_sbx.h"
#include "kv/intersect/ssi/kv_ssi_cnor.h"
#include "kv/intersect/ssi/kv_srf_span_side.h"
#include "kv/intersect/ssi/kv_ssi_recs.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/topology/kv_ring.h"
#include "kv/object/base/kv_vec.h"

namespace {

constexpr double kSepFloor = 1e-8;   // separation floor and plane-extremum margin
constexpr double kParTol = 1e-10;    // parameter tolerance of the Newton steps
constexpr int kItersSsiCnorSearch = 100;

// The patch's parameter box as (u0, u1, v0, v1).
void patch_bounds(const KV_SURFACE* s, double* b)
{
    // The order differs from kv_srf_uv_box, which gives both lower bounds first; the two layouts
    // must not be mixed.
    b[0] = *s->node0->u;
    b[1] = *s->noden->u;
    b[2] = *s->node0->v;
    b[3] = *s->noden->v;
}

bool in_closed(double x, double a, double b)
{
    // Both ends count, so a point on a common edge passes for the spans on either side and is
    // copied into each pair. kv_ssi_cnpt_known later drops the repeats.
    return x >= a && x <= b;
}

// The closed parameter range of a span: from its node to its u-next and
// v-next neighbours.
bool in_span(const KV_SNODE* n, const double* uv)
{
    return in_closed(uv[0], *n->u, *n->unext->u) && in_closed(uv[1], *n->v, *n->vnext->v);
}

bool planar(int form)
{
    return form == KV_SRF_PLANE || form == KV_SRF_PLNQUAD;
}

// Lends a patch its surface's type for the form tests, as long as it lives.
struct LentType {
    KV_SURFACE* patch;
    int32_t keep;
    LentType(KV_SURFACE* p, const KV_SURFACE* srf) : patch(p), keep(p->stype) { p->stype = srf->stype; }
    ~LentType() { patch->stype = keep; }
    LentType(const LentType&) = delete;
    LentType& operator=(const LentType&) = delete;
};

}  // namespace

int kv_xss_cnorm_spec(KV_SSI_WORK* work, KV_SSI_PAIR_NODE* pair, KV_SSI_CNPT** out, int* ids,
                      int* err)
{
    if (!work || !pair || !pair->owner || !out || !work->cnlist) return 0;
    // The special points are computed once, by the first pair that asks.
    int e = 0;
    kv_cnor_spec(work, ids, &e);
    if (e) {
        if (err) *err = e;
        return 0;
    }
    // Without a special solution the pair gets nothing here; with state -1 kv_ssi_cnor goes on to
    // the general search.
    if (work->cnlist->state != 1) return 0;
    const KV_SNODE* nodeA = pair->owner->patch;
    const KV_SNODE* nodeB = pair->patch;
    int n = 0;
    KV_SSI_CNPT* head = work->cnlist->cnpts;
    for (KV_SSI_CNPT* p = head; p;) {
        if (in_span(nodeA, p->pVa) && in_span(nodeB, p->pVb)) {
            KV_SSI_CNPT* q = kv_ssi_cnpt_new(nullptr, nullptr);
            // The shared list keeps its own points and the caller gets copies. Copies pushed
            // before a failure stay in *out, for the caller to free.
            if (!q || kv_ssi_cnpt_copy(p, q) < 0) {
                kv_free_ssi_cnpt_ring(&q);
                if (err) *err = KV_BISP_HEAP;
                return 0;
            }
            kv_ring_push(out, q);
            ++n;
        }
        p = p->next;
        if (p == head) break;
    }
    return n;
}

KV_CSXD* kv_ssi_side_hits(KV_SSI_WORK* work, KV_SSI_PAIR_NODE* pair, int which, int side,
                          KV_SBX_NODE* leaf)
{
    if (!work || !pair || !pair->owner || !leaf || side < 0 || side > 3) return nullptr;
    KV_SURFACE* srf = which ? work->srfB : work->srfA;
    KV_SBX_NODE* tree = which ? work->treeB : work->treeA;
    const KV_SNODE* other = which ? pair->owner->patch : pair->patch;
    KV_SBX_NODE* L = leaf;
    int s = side;
    // A section shared by two leaves has its hits stored with the leaf that owns it. If that is
    // the neighbour, the lookup moves there and takes the neighbour's number for the same side,
    // entry, since hits[] is indexed by the owner's numbering.
    if (!L->own[s]) {
        KV_SNODE* across = nullptr;
        int entry = 0;
        if (!kv_srf_span_across(srf, L->span, s, &across, &entry)) return nullptr;
        KV_SBX_NODE* L2 = nullptr;
        if (!kv_sbx_find_leaf(tree, across, &L2) || !L2->own[entry]) return nullptr;
        L = L2;
        s = entry;
    }
    for (KV_SBX_PARTNER* e = L->partners; e; e = e->next)
        if (e->leaf && e->leaf->span == other) return e->hits[s];
    return nullptr;
}

KV_CSXD* kv_ssi_hit_iter(KV_CSXD* head, KV_CSXD* cur)
{
    if (!cur) return head;
    // The ring ends where it comes back to head; a null next ends the walk as well. An empty ring
    // gives null on the first call.
    KV_CSXD* next = cur->next;
    return next == head ? nullptr : next;
}

void kv_ssi_hit_start_uv(const KV_CSXD* hit, int which, int side, const KV_SNODE* nodeA,
                         const KV_SNODE* nodeB, double* sA, double* sB)
{
    // A hit holds t along the side's section and uv on the other patch. With which 0 the side
    // belongs to A, so sB is copied from uv and sA is worked out from t.
    double* on_side = which ? sB : sA;
    double* on_other = which ? sA : sB;
    on_other[0] = hit->uv[0];
    on_other[1] = hit->uv[1];
    kv_srf_side_uv(which ? nodeB : nodeA, side, hit->t, on_side);
}

int kv_ssi_side_hit_starts(KV_SURFACE* A, KV_SURFACE* B, const KV_SNODE* nodeA,
                           const KV_SNODE* nodeB, KV_CSXD* hits, int which, int side,
                           KV_SSI_CNPT** ring, int* ids)
{
    int n = 0;
    for (KV_CSXD* h = kv_ssi_hit_iter(hits, nullptr); h; h = kv_ssi_hit_iter(hits, h)) {
        double sA[2], sB[2];
        // side is the pair's own side number, even when the hits came from the leaf across, so the
        // start lies on this pair's span.
        kv_ssi_hit_start_uv(h, which, side, nodeA, nodeB, sA, sB);
        const int r = kv_ssi_cnor_newton_pt(A, B, sA, sB, ring, ids);
        if (r < 0) return -1;
        n += r;
    }
    return n;
}

int kv_ssi_cnor_newton_pt(KV_SURFACE* A, KV_SURFACE* B, const double* sA, const double* sB,
                          KV_SSI_CNPT** ring, int* ids)
{
    double bA[4], bB[4];
    patch_bounds(A, bA);
    patch_bounds(B, bB);
    double uvA[2] = {sA[0], sA[1]}, uvB[2] = {sB[0], sB[1]};
    // Whatever the iteration reports, the pairs it leaves go to the tests
    // below: they alone decide what is a common normal.
    kv_ss_extremal_iter(A, uvA, bA, B, uvB, bB, kSepFloor, kParTol, kItersSsiCnorSearch);
    double PA[3], PB[3], NA[3], NB[3];
    // A start that ends where no normal can be evaluated is dropped and not reported as an error.
    if (kv_eval_srf_pt_normal(uvA[0], uvA[1], A, PA, NA) < 0 ||
        kv_eval_srf_pt_normal(uvB[0], uvB[1], B, PB, NB) < 0)
        return 0;
    const double c = 1 - 0.01 * kv_sqrt_eps;
    // The absolute value lets opposed normals through as well as equal ones.
    if (std::fabs(kv_v_dot(NA, NB, 3)) < c) return 0;
    double D[3];
    kv_v_diff(PA, PB, D, 3);
    const double d = kv_v_len(D, 3);
    // The segment must also run along the normal; since the normals are parallel, testing NA is
    // enough. For d = 2 the projection must reach 2c. At or below kSepFloor the segment is too
    // short to have a reliable direction, so the normals alone decide.
    if (d > kSepFloor && std::fabs(kv_v_dot(D, NA, 3)) < d * c) return 0;
    KV_SSI_CNPT* p = kv_bld_ssi_cnpt(nullptr, 0, *ids + 1, PA, PB, NA, NB, uvA, uvB, sA, sB);
    if (!p) return -1;
    // Several starts often converge to one point. The number *ids + 1 is provisional until this
    // test is passed, so a duplicate uses up no vertex number.
    if (kv_ssi_cnpt_known(p, *ring, kv_tol_dist)) {
        kv_free_ssi_cnpt_ring(&p);
        return 0;
    }
    ++*ids;
    kv_ring_push(ring, p);
    return 1;
}

int kv_ssi_cnor_plane_grid(KV_SURFACE* F, KV_SURFACE* P, const double* O, const double* N,
                           double* fu, double* fv, double* pu, double* pv, int n, int* err)
{
    const int pform = kv_srf_form(P);
    double bF[4], bP[4];
    patch_bounds(F, bF);
    patch_bounds(P, bP);
    auto dist = [&](const KV_SNODE* s) { return kv_v_difdot(s->Pw, O, N, 3); };
    // The walk begins one node in from both edges and stops before the last, so the four
    // neighbours read below exist.
    const KV_SNODE* col = F->node0->unext;
    for (int i = 1; i < F->mu; ++i, col = col->unext) {
        const KV_SNODE* s = col->vnext;
        for (int j = 1; j < F->mv; ++j, s = s->vnext) {
            // The caller's arrays hold KV_SSI_NSTARTS entries, and this test keeps the writes
            // below within them.
            if (n >= KV_SSI_NSTARTS) return n;
            const double e = dist(s);
            const double nb[4] = {dist(s->unext), dist(s->uprev), dist(s->vnext), dist(s->vprev)};
            bool low = true, high = true;
            for (double ek : nb) {
                // Ties pass, within the margin: a distance of 1 among neighbours 1, 2, 3 and 1 is
                // low, and a level net is both low and high. Among 0, 2, 1 and 1 it is neither,
                // and the control point is skipped.
                low = low && e < ek + kSepFloor;
                high = high && e > ek - kSepFloor;
            }
            if (!low && !high) continue;
            double uv[2] = {bF[0] + (bF[1] - bF[0]) * i / (F->mu + 1),
                            bF[2] + (bF[3] - bF[2]) * j / (F->mv + 1)};
            double X[3], Q[3], Pu[3], Pv[3], Nf[3];
            kv_v_copy(s->Pw, X, 3);
            KV_SRFPT rec = {F, uv, Q, Pu, Pv, Nf, nullptr, nullptr};
            // rec points at uv, so the refined parameters are read back from there. A control
            // point whose line along N gives no hit on F makes no start.
            if (kv_line_srf_newton(&rec, X, N, kSepFloor) <= 0) continue;
            // The control point's foot on the plane, located on P.
            double Xp[3], u = 0, v = 0;
            // e is the signed distance along the unit normal, so going back by e lands on the
            // plane: a point 3 above it moves 3 down.
            kv_v_add_scaled(X, -e, N, Xp, 3);
            int on = 0;
            if (pform == KV_SRF_PLANE) {
                int st = 0;
                on = kv_pt_on_pln(P, Xp, &u, &v, kv_tol_dist, &st);
                if (st) {
                    if (err) *err = st;
                    return 0;
                }
            } else {
                on = kv_pt_on_plnquad(P, Xp, &u, &v, kv_tol_dist);
            }
            // A foot outside the patch does not lose the start; the middle of P stands in for it.
            if (!on) {
                u = 0.5 * (bP[0] + bP[1]);
                v = 0.5 * (bP[2] + bP[3]);
            }
            fu[n] = uv[0];
            fv[n] = uv[1];
            pu[n] = u;
            pv[n] = v;
            ++n;
        }
    }
    return n;
}

int kv_ssi_cnor_plane_starts(KV_SURFACE* A, KV_SURFACE* B, double** st, int* err)
{
    double bA[4], bB[4];
    patch_bounds(A, bA);
    patch_bounds(B, bB);
    // Slot 0 is the pair of patch middles and is filled whatever the patches are, so a return of 1
    // means just that start. The rows are u and v of A, then u and v of B.
    st[0][0] = 0.5 * (bA[0] + bA[1]);
    st[1][0] = 0.5 * (bA[2] + bA[3]);
    st[2][0] = 0.5 * (bB[0] + bB[1]);
    st[3][0] = 0.5 * (bB[2] + bB[3]);
    // The form is built and checked only where the type names a plane: a
    // patch of any other type is never planar, and its record is costly.
    const bool pa = planar(A->stype) && planar(kv_srf_form(A));
    if (!pa && !(planar(B->stype) && planar(kv_srf_form(B)))) return 1;
    KV_SURFACE* P = pa ? A : B;
    KV_SURFACE* F = pa ? B : A;
    // These are the first rows of the plane and of the other patch: with B the plane, p is 2 and f
    // is 0. When both are planar, A is taken as the plane.
    const int p = pa ? 0 : 2, f = pa ? 2 : 0;
    double O[3], N[3];
    if (kv_eval_srf_pt_normal(st[p][0], st[p + 1][0], P, O, N) < 0) return 1;
    return kv_ssi_cnor_plane_grid(F, P, O, N, st[f], st[f + 1], st[p], st[p + 1], 1, err);
}

int kv_ssi_cnor_general(KV_SSI_WORK* work, KV_SSI_PAIR_NODE* pair, KV_SSI_CNPT** out, int* ids,
                        int* err)
{
    if (!work || !pair || !pair->owner || !out || !ids) return 0;
    KV_SNODE* nodeA = pair->owner->patch;
    KV_SNODE* nodeB = pair->patch;
    KV_SBX_NODE* LA = nullptr;
    KV_SBX_NODE* LB = nullptr;
    if (!kv_sbx_find_leaf(work->treeA, nodeA, &LA) || !kv_sbx_find_leaf(work->treeB, nodeB, &LB) ||
        !LA->patch || !LB->patch)
        return 0;
    KV_SURFACE* A = kv_bisp_get_bez(LA->patch);
    KV_SURFACE* B = kv_bisp_get_bez(LB->patch);
    int e = 0;
    if (!A || !B) e = KV_BISP_HEAP;
    // The boxes are fetched only to make sure they can be built; a null box without an error code
    // is reported as KV_BISP_SLAB.
    if (!e && !kv_bisp_get_box(LA->patch, &e) && !e) e = KV_BISP_SLAB;
    if (!e && !kv_bisp_get_box(LB->patch, &e) && !e) e = KV_BISP_SLAB;
    if (e) {
        if (err) *err = e;
        return 0;
    }
    int n = 0;
    for (int which = 0; which < 2; ++which) {
        KV_SBX_NODE* L = which ? LB : LA;
        for (int side = 0; side < 4; ++side) {
            KV_CSXD* hits = kv_ssi_side_hits(work, pair, which, side, L);
            // One ring collects the points from both patches' sides and from the starts below, so
            // the duplicate test covers them together. On an error the points found so far stay in
            // *out.
            const int r = kv_ssi_side_hit_starts(A, B, nodeA, nodeB, hits, which, side, out, ids);
            if (r < 0) {
                if (err) *err = KV_BISP_HEAP;
                return 0;
            }
            n += r;
        }
    }
    const int m = kv_ssi_cnor_from_starts(A, B, work->srfA, work->srfB, out, ids, &e);
    if (e) {
        if (err) *err = e;
        return 0;
    }
    return n + m;
}

int kv_ssi_cnor_from_starts(KV_SURFACE* A, KV_SURFACE* B, const KV_SURFACE* srfA,
                            const KV_SURFACE* srfB, KV_SSI_CNPT** out, int* ids, int* err)
{
    *err = 0;
    double su[2][KV_SSI_NSTARTS], sv[2][KV_SSI_NSTARTS];
    double* st[4] = {su[0], sv[0], su[1], sv[1]};
    int count = 0;
    {
        // The starts' plane test reads stype, so the patches carry their surfaces' types for this
        // block. Leaving it puts the old types back, on an error too, before the Newton runs.
        LentType ta(A, srfA), tb(B, srfB);
        count = kv_ssi_cnor_plane_starts(A, B, st, err);
    }
    if (*err) return 0;
    int n = 0;
    for (int i = 0; i < count; ++i) {
        const double sA[2] = {su[0][i], sv[0][i]}, sB[2] = {su[1][i], sv[1][i]};
        const int r = kv_ssi_cnor_newton_pt(A, B, sA, sB, out, ids);
        if (r < 0) {
            *err = KV_BISP_HEAP;
            return 0;
        }
        n += r;
    }
    return n;
}

int kv_bisp_normals_can_align(KV_BISP* A, KV_BISP* B, int* err)
{
    int e = 0;
    KV_BISP_NODE* ra = kv_bisp_get_box(A, &e);
    // B's box is asked for only once A's is there, so that an error from A is not overwritten.
    KV_BISP_NODE* rb = ra ? kv_bisp_get_box(B, &e) : nullptr;
    if (!ra || !rb || !ra->slab || !rb->slab) {
        if (err) *err = e ? e : KV_BISP_SLAB;
        return -1;
    }
    const double c = kv_v_dot(ra->slab->normal, rb->slab->normal, 3);
    // 1 - c * c is the squared sine of the angle between the slab normals, and it may be at most
    // twice the summed bends. For c = 0.8 the bends must add up to 0.18, for perpendicular normals
    // to 0.5. Squaring c treats opposed normals like equal ones.
    return 2 * (ra->slab->bend + rb->slab->bend) + c * c >= 1 ? 1 : 0;
}
