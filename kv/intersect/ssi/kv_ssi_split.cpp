// kv_ssi_split.cpp: sub-patch splitting, division of trace points and the
// trace points on split lines.
#include "kv/intersect/ssi/kv_ssi_split.h"

#include <cmath>

#include "kv/construct/kv_err_hook.h"
#include "kv/construct/surface/kv_srf_bez_split.h"
#include "kv/construct/surface/kv_srf_copy.h"
#include "kv/eval/surface/kv_bibez.h"
#include "kv/eval/curve/kv_bs_prc.h"
#include "kv/eval/curve/kv_ply.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/intersect/curve/kv_x_cs_sub.h"
#include "kv/intersect/curve/kv_xcs_pts.h"
#include "kv/intersect/ssi/kv_bisp.h"
#include "kv/intersect/ssi/kv_srf_pole.h"
#include "kv/intersect/ssi/kv_srf_span_side.h"
#include "kv/intersect/ssi/kv_ssi_cnor_search.h"
#include "kv/intersect/ssi/kv_ssi_pseg.h"
#include "kv/intersect/ssi/kv_ssi_ring.h"
#include "kv/intersect/ssi/kv_ssi_util.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/surface/kv_srf_setup.h"
#include "kv/object/base/kv_vec.h"

namespace {

constexpr int kSplitOutside = 5880;
constexpr int kBadIndex = 5878;

int hook(int code, int detail, int* status)
{
    return kv_error_hook(code, detail, 904, 2, status);
}

int heap(int* status)
{
    *status = KV_BISP_HEAP;
    return *status;
}

bool is_rational(const KV_SURFACE* srf)
{
    return srf->ratu != 0 || srf->ratv != 0;
}

// Splits `upper` at t in dir: it keeps [t, end], `lower` receives the rest.
bool split_at_ssi_split(KV_SURFACE* upper, int dir, double t, KV_SURFACE* lower)
{
    return (dir == 0 ? kv_srf_bez_split_u(upper, t, lower) : kv_srf_bez_split_v(upper, t, lower)) ==
           1;
}

// A new empty patch shaped as p (degrees, rational flags, dimension).
KV_SURFACE* empty_like(const KV_SURFACE* p)
{
    // The split writes the lower half into this patch, so its shape has to match the patch being
    // split.
    return kv_bibez_new(p->mu, p->mv, p->ratu, p->ratv, p->dim);
}

// A copy of the homogeneous patch turned back into rational form.
KV_SURFACE* euclidean_copy(KV_SURFACE* hom)
{
    // The conversion works in place, so it runs on a copy; the homogeneous patch stays as it is
    // for later splits of the same half.
    KV_SURFACE* c = kv_srf_copy(hom, nullptr);
    if (c) kv_srf_to_euclidean(c);
    return c;
}

// The halves' patches; false when the heap fails.
bool split_patches(KV_SSI_SUBPATCH* sp, int dir, double t, KV_SSI_SUBPATCH* h1,
                   KV_SSI_SUBPATCH* h2)
{
    // The split trims h2's patch in place and fills h1's, so it works on a copy. sp->bez must
    // survive: at a root it is the leaf's own patch. On failure the patches made so far stay in
    // the halves, and kv_ssi_split_subpatch frees them.
    if (!is_rational(sp->srf)) {
        h2->bez = kv_srf_copy(sp->bez, nullptr);
        h1->bez = h2->bez ? empty_like(sp->bez) : nullptr;
        return h1->bez && split_at_ssi_split(h2->bez, dir, t, h1->bez);
    }
    // The homogeneous form is kept in the sub-patch because it can be split more than once: when
    // the other surface is split first, this sub-patch goes whole to both halves, and each of them
    // may split it again.
    if (!sp->hom) {
        sp->hom = kv_srf_copy(sp->bez, nullptr);
        if (!sp->hom) return false;
        kv_srf_to_homogeneous(sp->hom);
    }
    // Subdivision is linear in homogeneous coordinates, which is why rational patches are cut in
    // this form. Each half keeps its hom for further splits and gets a rational bez for everything
    // else.
    h2->hom = kv_srf_copy(sp->hom, nullptr);
    h1->hom = h2->hom ? empty_like(sp->hom) : nullptr;
    if (!h1->hom || !split_at_ssi_split(h2->hom, dir, t, h1->hom)) return false;
    h1->bez = euclidean_copy(h1->hom);
    h2->bez = h1->bez ? euclidean_copy(h2->hom) : nullptr;
    return h2->bez != nullptr;
}

double tpt_param(const KV_SSI_TPT* p, int s, int dir)
{
    return (s == 0 ? p->sideA.uv : p->sideB.uv)[dir];
}

// The split line as a curve typed for the curve-patch intersection.
KV_SPLINE* split_line(const KV_SSI_SUBPATCH* split, int dir, KV_SURFACE* h1bez)
{
    // After the split, the line at t is the maximum edge of the lower half, so the curve's own
    // parameter is the one in the other direction: v for a split in u, u for a split in v.
    KV_SPLINE* c = dir == 0 ? kv_srf_edge_crv_u(1, h1bez, nullptr) : kv_srf_edge_crv_v(1, h1bez, nullptr);
    if (!c) return nullptr;
    const int f = kv_srf_form(split->srf);
    // The line test comes first, so a degree 1 non-rational edge is typed as a line even on the
    // forms 2 to 5. The form is that of the whole surface, not of the half's patch.
    if (c->m == 1 && c->rat == 0)
        c->ctype = KV_BS_LINE;
    else if ((f >= 2 && f <= 5) || (f == 6 && c->rat != 0 && c->m == 2 && dir == 0))
        c->ctype = KV_BS_CIRCLE;
    else
        c->ctype = KV_BS_GENERAL;
    return c;
}

// Whether the curve-patch intersection may take the closed forms of the
// other surface: the patch record's bez is lent the surface's type for the
// call and keeps it only while it agrees with the patch.
struct Analytic {
    KV_SURFACE* patch;
    // The patch's own type, put back by the destructor on every way out.
    int32_t keep;
    // Non-zero only when the patch, carrying the lent type, is recognised as the same form as the
    // surface; line_hits then asks the intersection for its mode 2 instead of 0.
    int on;
    Analytic(KV_SPLINE* crv, KV_SURFACE* patch_, KV_SURFACE* srf)
        : patch(patch_), keep(patch_->stype), on(0)
    {
        const int f = kv_srf_form(srf);
        // A procedural curve, or a surface form outside the list, leaves the patch's type alone
        // and on at 0. Forms 2 to 5 also need a curve of degree 2 at most.
        if (kv_bs_is_prc(crv)) return;
        if (!(f == 1 || f == 21 || (f >= 2 && f <= 5 && crv->m <= 2))) return;
        patch->stype = srf->stype;
        on = kv_srf_form(patch) == f;
    }
    // This runs at the end of the block in line_hits, while the record holding the patch still
    // exists.
    ~Analytic() { patch->stype = keep; }
    Analytic(const Analytic&) = delete;
    Analytic& operator=(const Analytic&) = delete;
};

// The hits of the split line of X (at the u- or v-maximum side of h1bez)
// on the other sub-patch, with their distances, and the line's domain;
// false on a failure.
bool line_hits(const KV_SSI_SUBPATCH* X, int dir, KV_SURFACE* h1bez, KV_SSI_SUBPATCH* other,
               KV_CSXD** hits, double* dom)
{
    KV_PLY* ply = kv_ply_new(h1bez->dim);
    if (!ply) return false;
    // The curve hangs on ply, which is released at the end; nothing here frees it by itself.
    KV_SPLINE* crv = ply->bez_form = split_line(X, dir, h1bez);
    KV_BISP* rec = nullptr;
    int err = 0;
    if (crv) {
        other->bez->node = other->bez->node0;
        kv_bisp_from_span(other->bez, &rec, &err);
    }
    bool ok = rec && !err && kv_domain(crv, dom) >= 0;
    KV_SURFACE* P = ok ? kv_bisp_get_bez_hom(rec) : nullptr;
    if (P) {
        Analytic an(crv, P, other->srf);
        KV_XCS_WORK xw{kv_tol_dist, ply, rec, nullptr, other->srf};
        // Only hits strictly inside the other patch are kept: its edges'
        // crossings are not sought.
        kv_x_ply_bip_pts(&xw, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, an.on ? 2 : 0, &err);
        *hits = xw.csxd0;
    }
    ok = P && !err;
    // *hits is read even when the intersection never ran, so the caller must pass it in as null.
    // Each distance is the gap between the hit's point on the curve and its point on the surface,
    // which the caller filters on.
    if (KV_CSXD* h = *hits) {
        do {
            h->dist = kv_v_dist(h->C, h->S, 3);
            h = h->next;
        } while (h != *hits);
    }
    kv_bisp_free(&rec);
    kv_ply_free(&ply);
    return ok;
}

bool far_from_contacts(KV_SSI_CNPT* ring, const KV_CSXD* hit)
{
    // When the search finds no contact to measure against, the hit counts as far.
    double d = 0;
    return !kv_ssi_nearest_contact(ring, hit, &d) || d > 10 * kv_tol_dist;
}

bool far_from_pts(KV_SSI_TPT* ring, const KV_CSXD* hit)
{
    double d = 0;
    return !kv_ssi_nearest_trace_pt(ring, hit, &d) || d > kv_tol_dist;
}

bool inside_patch(const double* uv, KV_SURFACE* patch)
{
    double box[4];
    kv_srf_uv_box(patch, box);
    // The test is the negation of "inside", so a parameter that is not a number is rejected as
    // well. box holds both minima first, then both maxima.
    for (int k = 0; k < 2; ++k)
        if (!(uv[k] - box[k] > kv_tol_rel && box[k + 2] - uv[k] > kv_tol_rel)) return false;
    return true;
}

bool on_pole(KV_SURFACE* patch, const double* uv)
{
    int flags[4];
    return kv_srf_uv_on_poles(patch, uv, flags) != 0;
}

}  // namespace

int kv_ssi_split_subpatch(int s, int dir, double t, KV_SSI_SUBPATCH* A, KV_SSI_SUBPATCH* B,
                          KV_SSI_SUBPATCH* h1, KV_SSI_SUBPATCH* h2, int* status)
{
    *status = 0;
    KV_SSI_SUBPATCH* sp = s == 0 ? A : B;
    // The halves are set up before t is checked, so a rejected split still leaves them in a state
    // the caller can free.
    kv_ssi_subpatch_init(h1, sp->srf, sp->span);
    kv_ssi_subpatch_init(h2, sp->srf, sp->span);
    double box[4];
    kv_srf_uv_box(sp->bez, box);
    if (!(t - box[dir] > kv_tol_rel && box[dir + 2] - t > kv_tol_rel))
        return hook(kSplitOutside, 1, status);
    if (!split_patches(sp, dir, t, h1, h2)) {
        kv_ssi_subpatch_free(h1);
        kv_ssi_subpatch_free(h2);
        return heap(status);
    }
    kv_srf_set_box(h1->bez);
    kv_srf_set_box(h2->bez);
    // Only the lower half carries the history of the split. kv_ssi_split_on_srf reads it to favour
    // the other direction next, while the upper half is judged on the split values alone.
    h1->splits = 1;
    h1->last_dir = dir;
    return 0;
}

int kv_ssi_divide_pts(int s, int dir, double t, KV_SSI_TPT** ring, KV_SSI_TPT** ring1,
                      KV_SSI_TPT** ring2, int* status)
{
    *status = 0;
    if (s != 0 && s != 1) return hook(kBadIndex, 1, status);
    if (dir != 0 && dir != 1) return hook(kBadIndex, 2, status);
    // Points are taken from the head and appended at the end, so each new ring keeps their order.
    while (KV_SSI_TPT* p = *ring) {
        const double x = tpt_param(p, s, dir);
        KV_SSI_TPT* copy = nullptr;
        // The copy is made before p leaves the ring, so a failed copy loses no point. With t =
        // 0.5, a point at 0.3 goes to ring1 and one at 0.7 to ring2, while one at 0.5 goes to
        // ring1 with a copy in ring2, since both halves have it on their border.
        if (std::fabs(x - t) <= kv_tol_rel && !(copy = kv_ssi_tpt_dup(p))) return heap(status);
        kv_ring_unlink(p, ring);
        kv_ring_append(x > t + kv_tol_rel ? ring2 : ring1, p);
        if (copy) kv_ring_append(ring2, copy);
    }
    return 0;
}

int kv_ssi_split_line_pts(int s, int dir, double t, KV_SSI_SUBPATCH* A, KV_SSI_SUBPATCH* B,
                          KV_SSI_SUBPATCH* h1, KV_SSI_SUBPATCH* h2, KV_SSI_TPT** ring1,
                          KV_SSI_TPT** ring2, KV_SSI_CNPT** cnpts, KV_SSI_PAIR_NODE* pair,
                          int32_t* counter, KV_SSI_CNPT** found, int* status)
{
    *status = 0;
    KV_SSI_SUBPATCH* X = s == 0 ? A : B;
    KV_SSI_SUBPATCH* O = s == 0 ? B : A;
    KV_CSXD* hits = nullptr;
    double dom[2] = {0, 0};
    // A failed search may still have delivered some hits, so they are freed on this path too.
    if (!line_hits(X, dir, h1->bez, O, &hits, dom)) {
        kv_free_xcs_pts(&hits);
        return heap(status);
    }
    // Entry k belongs to rings[k]: the line is the maximum side of the lower half and the minimum
    // side of the upper one.
    const int sides[2] = {dir == 0 ? 1 : 2, dir == 0 ? 3 : 0};
    KV_SSI_TPT** rings[2] = {ring1, ring2};
    for (KV_CSXD* h = hits; h && !*status; h = h->next == hits ? nullptr : h->next) {
        // The rings and *found grow during this loop, so a hit is also compared with what earlier
        // hits produced; a second hit on the same spot is dropped here.
        if (!(h->dist < 0.1 * kv_tol_dist) || !far_from_contacts(*cnpts, h) ||
            !far_from_contacts(*found, h) || !far_from_pts(*ring1, h) || !far_from_pts(*ring2, h) ||
            !(h->t - dom[0] > kv_tol_rel && dom[1] - h->t > kv_tol_rel) || !inside_patch(h->uv, O->bez))
            continue;
        double uvX[2];
        // The hit only knows its place along the line. For a split at u = 0.5 with h->t = 0.3 the
        // full parameters are (0.5, 0.3), for one at v = 0.5 they are (0.3, 0.5).
        uvX[dir] = t;
        uvX[1 - dir] = h->t;
        const double* uvA = s == 0 ? uvX : h->uv;
        const double* uvB = s == 0 ? h->uv : uvX;
        // A hit on a pole gives no trace point, but it still serves as a start for the
        // common-normal search below.
        if (!on_pole(X->bez, uvX) && !on_pole(O->bez, h->uv)) {
            int err = 0;
            // The number is only proposed here; the counter moves on once a point exists, so a hit
            // that yields none leaves no gap in the numbering.
            KV_SSI_TPT* p = kv_ssi_bnd_trace_pt(A->srf, B->srf, A->span, B->span, -1, 0, nullptr,
                                                uvA, uvB, pair, *counter + 1, &err);
            KV_SSI_TPT* q = p ? kv_ssi_tpt_dup(p) : nullptr;
            if (err || (p && !q)) {
                kv_ssi_tpts_free(&p);
                heap(status);
                break;
            }
            if (p) {
                ++*counter;
                KV_SSI_TPT* pts[2] = {p, q};
                for (int k = 0; k < 2; ++k) {
                    // The two copies share vertex and parameters but not their type, because the
                    // curve that leaves one half across the line enters the other.
                    pts[k]->type = kv_ssi_side_code_at(X->srf, O->srf, X->span, O->span, s == 0 ? 1 : 0,
                                                       sides[k], uvX, h->uv);
                    kv_ring_append(rings[k], pts[k]);
                }
            }
        }
        // A negative answer sets the status, which ends the loop through its condition.
        if (kv_ssi_cnor_newton_pt(A->bez, B->bez, uvA, uvB, found, counter) < 0) heap(status);
    }
    kv_free_xcs_pts(&hits);
    // The halves are searched last, so contacts found from the hits are already in *found when the
    // further starts are tried.
    KV_SSI_SUBPATCH* halves[2] = {h1, h2};
    for (int k = 0; k < 2 && !*status; ++k) {
        KV_SURFACE* pa = s == 0 ? halves[k]->bez : A->bez;
        KV_SURFACE* pb = s == 0 ? B->bez : halves[k]->bez;
        kv_ssi_cnor_from_starts(pa, pb, A->srf, B->srf, found, counter, status);
    }
    return *status;
}
