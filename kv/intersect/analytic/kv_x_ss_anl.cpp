// kv_x_ss_anl.cpp: plane pairs and the analytic pair table.
#include "kv/intersect/analytic/kv_x_ss_anl.h"

#include <cmath>

#include "kv/construct/curve/kv_line.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/eval/locate/kv_pt_on_srf.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/intersect/analytic/kv_anl_rel.h"
#include "kv/intersect/analytic/kv_xss_circle.h"
#include "kv/object/curve/kv_crvs_list.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/topology/kv_ring.h"
#include "kv/object/base/kv_vec.h"

namespace {

// Intersects planar quads with each other and spheres with planes without marching, and maps two
// surface forms to a pair kind and argument order. For two planes, corners and normals are read
// first, the quads are clipped against each other, and the segments become a point or a curve in
// the header. For a sphere and a plane, their relation decides between nothing, a touching point
// and a circle. Outside the circle case, which passes on its helper's result, a solver returns 1
// once the pair is settled, even with no intersection, and 0 when it cannot handle the pair or a
// step fails.
constexpr int kMaxSegs = 8;

bool same_pt(const double* a, const double* b)
{
    // The tolerance applies to each coordinate, not to the distance, so points 0.9 tol apart in
    // all three still match.
    for (int c = 0; c < 3; ++c)
        if (std::fabs(a[c] - b[c]) > kv_tol_dist) return false;
    return true;
}

// Narrows [t0, t1] of V + t E to the inside of the quad's four half-planes;
// false once the interval is empty.
bool clip_to_quad(const double* Q, const double* n, const double* V, const double* E, double* t0,
                  double* t1)
{
    for (int i = 0; i < 4; ++i) {
        const double* Vh = Q + 3 * i;
        const double* Wh = Q + 3 * ((i + 1) % 4);
        double Eh[3], Nh[3];
        kv_v_diff(Wh, Vh, Eh, 3);
        // Nh points out of the quad only if the corners run counterclockwise about n; the other
        // winding would keep the outside. For the unit square with V = (-1, 0.5, 0) and E = (1, 0,
        // 0), the left side gives num = -1, g = -1 and so t >= 1, the right side num = 2, g = 1
        // and so t <= 2.
        kv_v_cross(Eh, n, Nh);
        const double num = kv_v_difdot(Vh, V, Nh, 3);
        const double g = kv_v_dot(E, Nh, 3);
        if (std::fabs(g) > kv_tol_dist) {
            if (g <= 0.0) {
                if (num / g > *t0) *t0 = num / g;
            } else if (num / g < *t1) {
                *t1 = num / g;
            }
        } else if (num < -kv_tol_dist) {
            // The line runs parallel to this side and lies beyond it, so no t can bring it inside.
            return false;
        }
        // Equal ends pass, so a mere touch survives as a zero-length interval.
        if (*t0 > *t1) return false;
    }
    return true;
}

// Appends P to x_pts (made when missing): 1, or 0 with *err -1 and the
// header as it was.
int put_x_pt(KV_XSS_3D_HEADER* h, const double* P, int* err)
{
    const bool made = !h->x_pts;
    if (made) h->x_pts = kv_bld_cp_list(nullptr, nullptr, 0, 3);
    if (h->x_pts && kv_xss_add_pt(h->x_pts, P, 3)) return 1;
    // Only a list made by this call is freed; one that was there before keeps its points.
    if (made) kv_cp_list_free(&h->x_pts);
    if (err) *err = -1;
    return 0;
}

}  // namespace

int kv_pln_pln_line(const double* PA, const double* nA, const double* PB, const double* nB,
                    double* L, double* D)
{
    kv_v_cross(nB, nA, D);
    const int ok = kv_v_unit(D, 3);
    double w[3];
    kv_v_cross(D, nA, w);
    // w lies in plane A, square to the line, so moving from PA along w stays in A until B is
    // reached. With unit normals, a is minus the sine of the angle between the planes, hence the
    // test for near-parallel ones. For PA = 0, nA = z, nB = x and PB = (3, 0, 0): w = -x, a = -1,
    // the step is -3 and L = (3, 0, 0).
    const double a = kv_v_dot(w, nB, 3);
    if (!ok || std::fabs(a) < kv_eps10) {
        kv_v_copy(PA, L, 3);
        return -1;
    }
    kv_v_add_scaled(PA, kv_v_difdot(PB, PA, nB, 3) / a, w, L, 3);
    return 0;
}

// Q receives the corners in boundary order P00, P10, P11, P01, which the side loop in clip_to_quad
// depends on.
int kv_pln_quad(KV_SURFACE* srf, double* Q, double* n)
{
    if (!srf || srf->dim < 3) return 0;
    KV_SNODE* p00 = srf->node0;
    KV_SNODE* p10 = p00 ? p00->unext : nullptr;
    KV_SNODE* p01 = p00 ? p00->vnext : nullptr;
    KV_SNODE* p11 = p10 ? p10->vnext : nullptr;
    if (!kv_srf_ctl_pt(srf, p00, Q) || !kv_srf_ctl_pt(srf, p10, Q + 3) ||
        !kv_srf_ctl_pt(srf, p11, Q + 6) || !kv_srf_ctl_pt(srf, p01, Q + 9))
        return 0;
    double a[3], b[3];
    kv_v_diff(Q + 3, Q, a, 3);
    kv_v_diff(Q + 9, Q, b, 3);
    kv_v_cross(a, b, n);
    // The sides at P00 may be collapsed or collinear; the opposite corner P11 then supplies a
    // normal of the same sense.
    if (kv_v_len(n, 3) <= kv_tol_dist) {
        kv_v_diff(Q + 9, Q + 6, a, 3);
        kv_v_diff(Q + 3, Q + 6, b, 3);
        kv_v_cross(a, b, n);
    }
    return kv_v_unit(n, 3);
}

int kv_pln_quads_clip(const double* QA, const double* nA, const double* QB, const double* nB,
                      double* seg)
{
    double B[12], n[3];
    kv_v_copy(QB, B, 12);
    kv_v_copy(nB, n, 3);
    // Both quads must wind the same way about nA, since the coplanar branch clips against either
    // one with nA.
    if (kv_v_dot(nA, nB, 3) < 0.0) {
        kv_v_swap(B + 3, B + 9, 3);  // P00, P01, P11, P10
        kv_v_neg(n, n, 3);
    }
    double sigma = 0.0, d[3];
    const double* both[2] = {QA, B};
    for (const double* Q : both) sigma += kv_v_dist_l1(Q + 3, Q, 3) + kv_v_dist_l1(Q + 9, Q, 3);
    kv_v_diff(QA, B, d, 3);
    sigma += kv_v_len_l1(d, 3);

    int ns = 0;
    double x[3];
    kv_v_cross(nA, n, x);
    // Coplanar quads: the outline of the overlap consists of the parts of each quad's sides that
    // lie inside the other.
    if (kv_v_len_l1(x, 3) < kv_sin_angle_tol && std::fabs(kv_v_dot(d, nA, 3)) < kv_tol_dist) {
        const double* quads[2][2] = {{QA, B}, {B, QA}};
        for (auto& qq : quads) {
            for (int i = 0; i < 4; ++i) {
                const double* V = qq[0] + 3 * i;
                double E[3], t0 = 0.0, t1 = 1.0;
                kv_v_diff(qq[0] + 3 * ((i + 1) % 4), V, E, 3);
                if (!clip_to_quad(qq[1], nA, V, E, &t0, &t1)) continue;
                kv_v_add_scaled(V, t0, E, seg + 6 * ns, 3);
                kv_v_add_scaled(V, t1, E, seg + 6 * ns + 3, 3);
                ++ns;
            }
        }
    } else {
        double L[3], D[3];
        if (kv_v_len(x, 3) < kv_sqrt_eps || kv_pln_pln_line(QA, nA, B, n, L, D) != 0) return 0;
        kv_v_neg(D, D, 3);
        // D is a unit vector, so t is a length; the start interval is scaled to the quads' sizes
        // and their separation.
        double t0 = -10.0 * sigma, t1 = 10.0 * sigma;
        if (!clip_to_quad(B, n, L, D, &t0, &t1) || !clip_to_quad(QA, nA, L, D, &t0, &t1)) return 0;
        kv_v_add_scaled(L, t0, D, seg, 3);
        kv_v_add_scaled(L, t1, D, seg + 3, 3);
        return 1;
    }

    // Tidy: degenerate pieces, repeats, then chain end to start.
    int k = 0;
    for (int i = 0; i < ns; ++i) {
        const double* s = seg + 6 * i;
        // Sides that only touch the other quad leave points, which are dropped unless the point is
        // the sole piece.
        if (ns > 1 && same_pt(s, s + 3)) continue;
        bool rep = false;
        for (int j = 0; j < k && !rep; ++j)
            rep = same_pt(seg + 6 * j, s) && same_pt(seg + 6 * j + 3, s + 3);
        if (rep) continue;
        // k never exceeds i, so compacting in place overwrites no piece still to be read.
        if (k != i) kv_v_copy(s, seg + 6 * k, 6);
        ++k;
    }
    // For squares [0,2]x[0,2] and [1,3]x[1,3], the second piece ends at (1,2) but the fourth
    // starts there, so it is swapped into third place and the outline closes.
    for (int i = 0; i + 1 < k; ++i) {
        for (int j = i + 1; j < k; ++j) {
            if (same_pt(seg + 6 * i + 3, seg + 6 * j)) {
                if (j != i + 1) kv_v_swap(seg + 6 * (i + 1), seg + 6 * j, 6);
                break;
            }
        }
    }
    // Quads sharing a side from opposite sides yield it twice in opposite directions, which the
    // repeat test does not catch; one copy is enough.
    return k == 2 ? 1 : k;
}

int kv_x_pln_pln(KV_XSS_3D_HEADER* h, int* err)
{
    if (!h) return 0;
    double QA[12], QB[12], nA[3], nB[3];
    if (!kv_pln_quad(h->srfA, QA, nA) || !kv_pln_quad(h->srfB, QB, nB)) return 0;
    // Room for the coplanar worst case, four sides from each of two quads.
    double seg[6 * kMaxSegs];
    const int ns = kv_pln_quads_clip(QA, nA, QB, nB, seg);
    if (ns == 0) return 1;
    if (ns == 1 && same_pt(seg, seg + 3)) {
        double M[3];
        kv_v_mid(seg, seg + 3, M, 3);
        return put_x_pt(h, M, err);
    }
    KV_CURVE* crv = kv_crv_new(3);
    bool ok = crv != nullptr;
    for (int i = 0; ok && i < ns; ++i) {
        KV_SPLINE* bs = kv_bs_line(seg + 6 * i, seg + 6 * i + 3, 3);
        if (!bs) {
            ok = false;
            break;
        }
        kv_ring_push(&crv->bs0, bs);
        ++crv->nbs;
    }
    // A single segment is an ordinary intersection curve; several pieces bound an overlap and go
    // to the other list.
    KV_CRVS_LIST** list = ns == 1 ? &h->x_crvs : &h->x_crvs_ov;
    if (ok && !*list) *list = kv_bld_crvl(nullptr);
    if (ok && *list) {
        crv->form = -1;
        kv_crv_set_form(crv);
        const int n0 = (*list)->n;
        kv_crvl_add(*list, crv);
        // The count is the only sign that the list took the curve; otherwise it is still owned
        // here and freed below.
        if ((*list)->n == n0 + 1) return 1;
    }
    kv_crv_free(&crv);
    if (err) *err = -1;
    return 0;
}

// The second field is 1 when the form named first in the pair kind is surface B, 0 when it is A,
// and -1 when both play the same role. It agrees with the swap argument of kv_x_sph_pln: a plane
// as A and a sphere as B give 1.
KV_XSS_PAIR_CELL kv_xss_pair_cell(int formA, int formB)
{
    // Rows and columns: PLANE, PLNQUAD, CYLINDER, CONE, SPHERE.
    static const KV_XSS_PAIR_CELL table[5][5] = {
        {{KV_XSS_PAIR_PLN_PLN, -1},
         {KV_XSS_PAIR_PLN_PLN, -1},
         {KV_XSS_PAIR_CYL_PLN, 1},
         {KV_XSS_PAIR_CNE_PLN, 1},
         {KV_XSS_PAIR_SPH_PLN, 1}},
        {{KV_XSS_PAIR_PLN_PLN, -1},
         {KV_XSS_PAIR_PLN_PLN, -1},
         {KV_XSS_PAIR_NONE, 0},
         {KV_XSS_PAIR_NONE, 0},
         {KV_XSS_PAIR_SPH_PLN, 1}},
        {{KV_XSS_PAIR_CYL_PLN, 0},
         {KV_XSS_PAIR_NONE, 0},
         {KV_XSS_PAIR_CYL_CYL, -1},
         {KV_XSS_PAIR_CYL_CNE, 0},
         {KV_XSS_PAIR_SPH_CYL, 1}},
        {{KV_XSS_PAIR_CNE_PLN, 0},
         {KV_XSS_PAIR_NONE, 0},
         {KV_XSS_PAIR_CYL_CNE, 1},
         {KV_XSS_PAIR_CNE_CNE, -1},
         {KV_XSS_PAIR_SPH_CNE, 1}},
        {{KV_XSS_PAIR_SPH_PLN, 0},
         {KV_XSS_PAIR_SPH_PLN, 0},
         {KV_XSS_PAIR_SPH_CYL, 0},
         {KV_XSS_PAIR_SPH_CNE, 0},
         {KV_XSS_PAIR_SPH_SPH, -1}},
    };
    // These numbers must follow the row order of the table.
    auto index = [](int f) {
        switch (f) {
        case KV_SRF_PLANE: return 0;
        case KV_SRF_PLNQUAD: return 1;
        case KV_SRF_CYLINDER: return 2;
        case KV_SRF_CONE: return 3;
        case KV_SRF_SPHERE: return 4;
        default: return -1;
        }
    };
    const int a = index(formA), b = index(formB);
    if (a < 0 || b < 0) return {KV_XSS_PAIR_NONE, 0};
    return table[a][b];
}

int kv_x_sph_pln(KV_XSS_3D_HEADER* h, int swap, int* err)
{
    if (!h || !h->srfA || !h->srfB) return 0;
    KV_SURFACE* ps = swap ? h->srfA : h->srfB;
    KV_SURFACE* ss = swap ? h->srfB : h->srfA;
    const int pform = kv_srf_form(ps);
    if (kv_srf_form(ss) != KV_SRF_SPHERE || (pform != KV_SRF_PLANE && pform != KV_SRF_PLNQUAD)) return 0;
    int st = 0;
    const auto* sph = static_cast<const KV_SPH_PROP*>(kv_srf_form_rec(ss, &st));
    const auto* pln = static_cast<const KV_PLN_PROP*>(kv_srf_form_rec(ps, &st));
    if (!sph || !pln) {
        if (err && st) *err = st;
        return 0;
    }
    double P[3], rho = 0.0;
    const int rel = kv_sph_pln_rel(ps, ss, pln, sph, kv_tol_dist, P, &rho);
    if (rel == 0) return 1;
    if (rel == 4) {
        double u = 0.0, v = 0.0, X[3];
        kv_v_copy(P, X, 3);
        int s1 = 0, s2 = 0;
        const int on_s = kv_pt_on_sph(ss, P, &u, &v, kv_tol_dist, &s1);
        const int on_p = pform == KV_SRF_PLANE ? kv_pt_on_pln(ps, P, &u, &v, kv_tol_dist, &s2)
                                               : kv_pt_on_plnquad(ps, X, &u, &v, kv_tol_dist);
        if (s1 || s2) {
            if (err) *err = s1 ? s1 : s2;
            return 0;
        }
        // The relation ignores the surfaces' bounds, so a touching point off either one counts as
        // a miss.
        if (!on_s || !on_p) return 1;
        return put_x_pt(h, P, err);
    }
    double n[3];
    kv_v_copy(pln->N, n, 3);
    // Makes a counterclockwise circle about n follow N_B x N_A. With the sphere as A and orient 1,
    // that is N x radial, so N stays; exchanging the surfaces or reversing the sphere's normal
    // flips it, and doing both restores it.
    if ((swap == 1 && sph->orient == 1) || (swap == 0 && sph->orient == -1)) kv_v_neg(n, n, 3);
    return kv_xss_circle_out(h, ss, ps, P, n, rho, err);
}
