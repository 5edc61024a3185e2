// kv_xss_util.cpp: angle roots and seed point arrays of the analytic pairs.
#include "kv/intersect/analytic/kv_xss_util.h"

#include <cmath>

#include "kv/construct/surface/kv_srf_iso.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/numeric/kv_heap_sort.h"
#include "kv/eval/numeric/kv_poly.h"
#include "kv/eval/curve/kv_pow_arith.h"
#include "kv/eval/surface/kv_spt.h"
#include "kv/intersect/ssi/kv_ssi_cnor.h"
#include "kv/intersect/curve/kv_x_cs_eps.h"
#include "kv/intersect/curve/kv_xcs_pts.h"
#include "kv/intersect/analytic/kv_xss_spec.h"
#include "kv/construct/surface/kv_srf_query.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"

namespace {
// Finds the angles and 3-D points that surface-pair intersections start from, and tests whether
// two surfaces merge at a contact. Seed points come from cutting the knot iso-curves of each
// surface with the other one: one curve/surface header serves every cut, its result ring is
// drained after each, and points not yet stored go into a growing array. The contact test tries
// analytic coincidence, then common planarity, then second-order agreement, stopping at the first
// that decides. Failures travel through the status word, which callers must check before trusting
// a 0.
constexpr double kTwoPiXssUtil = 6.283185307179586;
}

int kv_trig_poly_roots(const double* A, int a, const double* B, int b, double* out)
{
    // Coefficients of 1 - c^2, that is sin^2 t with c = cos t. Squaring removes the sign of the
    // sine, so P has degree at most 8 and roots of both signs appear; a caller wanting one sign
    // must filter, as kv_sweep_double_roots does by re-evaluating its discriminant.
    static const double G[3] = {1.0, 0.0, -1.0};
    double AA[10], BB[10], GBB[10], P[10];
    int daa = -1, dbb = -1, dg = -1, dp = -1;
    kv_poly_mul(A, a, A, a, AA, &daa);
    kv_poly_mul(B, b, B, b, BB, &dbb);
    kv_poly_mul(G, 2, BB, dbb, GBB, &dg);
    kv_poly_sub(AA, daa, GBB, dg, P, &dp);
    double sum = 0.0;
    for (int i = 0; i <= dp; ++i) sum += std::fabs(P[i]);
    if (sum <= kv_tol_dist) return -1;
    double c[10];
    const int nc = kv_poly_roots(P, dp, -1.0, 1, 1.0, 1, c);
    if (nc == -2) return -2;
    int n = 0;
    for (int i = 0; i < nc; ++i) {
        const double t = std::acos(std::fmax(-1.0, std::fmin(1.0, c[i])));
        out[n++] = t;
        // A cosine gives two angles: c = 0 yields pi/2 and 3 pi/2. Near c = 1 or -1 the mirror is
        // dropped, since it would be 2 pi (out of range) or pi again.
        if (std::fabs(c[i] * c[i] - 1.0) > 1e-6) out[n++] = kTwoPiXssUtil - t;
    }
    kv_sort_doubles(out, n);
    return n;
}

int kv_pt_is_new(const double* pts, int n)
{
    const double* P = pts + 3 * n;
    for (int i = 0; i < n; ++i) {
        const double* Q = pts + 3 * i;
        const double d[3] = {P[0] - Q[0], P[1] - Q[1], P[2] - Q[2]};
        // The squared distance is compared, so kv_tol_tiny bounds the square, not the length.
        if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] <= kv_tol_tiny) return 0;
    }
    return 1;
}

int kv_xss_pts_room(KV_XSS_PTS* pts)
{
    if (pts->n < pts->cap) return 1;
    const int cap = pts->cap ? 2 * pts->cap : 64;
    auto* p = static_cast<double*>(kv_alloc_array(static_cast<size_t>(cap) * 3, sizeof(double)));
    if (!p) return 0;
    // The old array is released only after the copy, so a failed allocation leaves the stored
    // points intact. Growth moves the array, so pointers into it must be taken again afterwards.
    for (int i = 0; i < 3 * pts->n; ++i) p[i] = pts->p[i];
    kv_free(&pts->p, 0);
    pts->p = p;
    pts->cap = cap;
    return 1;
}

void kv_xss_pts_free(KV_XSS_PTS* pts)
{
    kv_free(&pts->p, 0);
    pts->n = pts->cap = 0;
}

int kv_xcs_collect_pts(KV_XCS_HEADER* hdr, KV_XSS_PTS* pts)
{
    int ok = 1;
    KV_CSXD* x = hdr->csxd0;
    if (x) {
        do {
            if (!kv_xss_pts_room(pts)) {
                ok = 0;
                break;
            }
            double* P = pts->p + 3 * pts->n;
            P[0] = x->C[0];
            P[1] = x->C[1];
            P[2] = x->C[2];
            // The candidate already sits in slot n; a repeat leaves n unchanged and the next
            // candidate overwrites it.
            if (kv_pt_is_new(pts->p, pts->n)) ++pts->n;
            x = x->next;
        } while (x != hdr->csxd0);
    }
    kv_free_xcs_pts(&hdr->csxd0);
    return ok;
}

namespace {

// The iso-curves of `iso` in both directions against the header's surface.
int iso_pass(KV_XCS_HEADER* hdr, KV_SURFACE* iso, KV_XSS_PTS* pts, int* status)
{
    for (int dir = 0; dir < 2; ++dir) {
        KV_CPOINT* ks = dir == 0 ? kv_srf_u_breaks(iso) : kv_srf_v_breaks(iso);
        if (!ks) {
            *status = -1;
            return 0;
        }
        const int pole = dir == 0 ? iso->poleu : iso->polev;
        for (KV_CPOINT* k = ks; k; k = k->next) {
            // Bit 1 marks a pole at the first break, bit 2 at the last; a value of 3 skips both
            // ends.
            if ((k == ks && (pole & 1)) || (!k->next && (pole & 2))) continue;
            KV_CURVE* crv = dir == 0 ? kv_srf_iso_crv_u(k->P[0], iso, nullptr)
                                     : kv_srf_iso_crv_v(k->P[0], iso, nullptr);
            if (!crv) {
                *status = -1;
                break;
            }
            hdr->crv = crv;
            kv_free_xcs_pts(&hdr->csxd0);
            int f = 0;
            // Only the points are kept: the knot-line crossings of spans
            // off the surface repeat roots.
            kv_x_cs_eps_iso(hdr, &f, nullptr, nullptr, 0);
            const int ok = kv_xcs_collect_pts(hdr, pts);
            // Detach the curve before freeing it, so the header never keeps a dangling pointer.
            hdr->crv = nullptr;
            kv_crv_free(&crv);
            if (f || !ok) {
                *status = f ? 1 : -1;
                break;
            }
        }
        kv_cpt_list_free(&ks, 1);
        if (*status) return 0;
    }
    return 1;
}

}  // namespace

int kv_xss_knot_iso_pts(KV_SURFACE* srfA, KV_SURFACE* srfB, KV_XSS_PTS* pts, int* status)
{
    *status = 0;
    KV_XCS_HEADER* hdr = kv_bld_xcs_header(nullptr, srfA, kv_tol_dist, nullptr);
    if (!hdr) {
        *status = -1;
        return 0;
    }
    const int n0 = pts->n;
    bool ok = iso_pass(hdr, srfB, pts, status);
    // The roles swap: the header now holds srfB, to be cut by srfA's iso-curves.
    hdr->srf = srfB;
    ok = ok && iso_pass(hdr, srfA, pts, status);
    kv_free_xcs_header(&hdr);
    return ok ? pts->n - n0 : 0;
}

int kv_xss_contact_dirs(const double* uvA, KV_SURFACE* srfA, const double* uvB, KV_SURFACE* srfB,
                        int* status)
{
    KV_SPT_GRID2 ga, gb;
    KV_SPOINT* a = kv_init_spt_d2(&ga);
    KV_SPOINT* b = kv_init_spt_d2(&gb);
    // A failed evaluation leaves the grids unwritten: nothing to compare.
    if (!srfA || !srfB || kv_eval_srf_spt_regular(uvA, srfA, a) < 0 ||
        kv_eval_srf_spt_regular(uvB, srfB, b) < 0) {
        *status = 2;
        return -1;
    }
    double d1[3], d2[3];
    const int r = kv_xss_sing_tangents(a, b, d1, d2, status);
    return *status ? -1 : r;
}

int kv_xss_local_overlap(const double* uvA, KV_SURFACE* srfA, const double* uvB, KV_SURFACE* srfB,
                         double tol, int* status)
{
    *status = 0;
    double dev = 0.0;
    const int c = kv_xss_spec_coincide(srfA, srfB, tol, &dev, status);
    if (*status) return 0;
    if (c != -1) return c;
    double P[3], N[3];
    // The first call fills P and N with srfA's plane, which the second then tests srfB against, so
    // the order matters.
    if (kv_srf_is_planar(srfA, tol, P, N) && kv_srf_is_planar_pn(srfB, tol, P, N)) return 1;
    const int r = kv_xss_contact_dirs(uvA, srfA, uvB, srfB, status);
    if (*status) return 0;
    // Non-negative results become 0, so that a 1 from the direction test is not read as
    // coincidence.
    return r < 0 ? r : 0;
}
