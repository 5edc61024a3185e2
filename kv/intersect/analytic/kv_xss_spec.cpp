// kv_xss_spec.cpp: coincidence of analytic surfaces and the dispatch of
// analytic pairs to their closed-form routines.
#include "kv/intersect/analytic/kv_xss_spec.h"

#include <algorithm>
#include <cmath>

#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/eval/surface/kv_srf_grid.h"
#include "kv/intersect/analytic/kv_anl_rel.h"
#include "kv/intersect/analytic/kv_x_ss_anl.h"
#include "kv/intersect/analytic/kv_x_ss_quad.h"
#include "kv/intersect/analytic/kv_x_ss_sweep.h"
#include "kv/intersect/ssi/kv_xss_ovl.h"
#include "kv/intersect/ssi/kv_xss_recs.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_vec.h"

namespace {

// Written to *dev before the first test, so an early return leaves a value far above a working
// tolerance and a caller comparing dev with its tolerance does not take the pair for a match.
constexpr double kUnmeasured = 1e11;

// The range test relies on the enumerators from KV_SRF_PLANE to KV_SRF_TORUS standing in one run;
// KV_SRF_PLNQUAD is tested by itself.
bool analytic(int f)
{
    return (f >= KV_SRF_PLANE && f <= KV_SRF_TORUS) || f == KV_SRF_PLNQUAD;
}
bool planar(int f)
{
    return f == KV_SRF_PLANE || f == KV_SRF_PLNQUAD;
}

// The analytic record of srf, or null with *status set.
const void* rec_of_xss_spec(KV_SURFACE* srf, int* status)
{
    int st = 0;
    const void* r = kv_srf_form_rec(srf, &st);
    // A null record never leaves *status at 0: the form routine's own code is passed on, or -1
    // where it gave none. Callers below rely on this to tell a failure from a plain "no".
    if (!r) *status = st ? st : -1;
    return r;
}

// Smallest and largest signed distance of the net's first point, its u and
// v neighbours and its last point to the plane (O, N).
bool corner_range(KV_SURFACE* srf, const KV_PLN_PROP* pln, double* lo, double* hi)
{
    KV_SNODE* nd[4] = {srf->node0, srf->node0 ? srf->node0->unext : nullptr, kv_srf_last_node(srf),
                       srf->node0 ? srf->node0->vnext : nullptr};
    *lo = 1e300;
    *hi = -1e300;
    for (KV_SNODE* n : nd) {
        double P[3];
        if (!kv_srf_ctl_pt(srf, n, P)) return false;
        const double d = kv_v_difdot(P, pln->origin, pln->N, 3);
        *lo = std::min(*lo, d);
        *hi = std::max(*hi, d);
    }
    return true;
}

// A cone seen from its wider end: start, unit direction, length and the
// radii at the start and the end.
struct ConeXssSpec {
    double S[3], D[3], L, r0, r1;
    // Linear between the ends and not clamped, so an s outside 0..L extrapolates the taper. With
    // r0 = 5, r1 = 2, L = 6, s = 2 gives 4. A length of zero would divide by zero, hence the
    // constant.
    double radius(double s) const { return L > 0.0 ? r0 + (r1 - r0) * s / L : r0; }
};

ConeXssSpec wide_end(const KV_CNE_PROP* c)
{
    ConeXssSpec k;
    k.L = c->length;
    // Both cones are put in the same form, r0 >= r1, whichever end their records start from.
    // Starting at c2 means walking back along the axis, so the direction is negated; equal radii
    // also start at c2.
    if (c->r2 >= c->r1) {
        kv_v_copy(c->c2, k.S, 3);
        kv_v_neg(c->axis, k.D, 3);
        k.r0 = c->r2;
        k.r1 = c->r1;
    } else {
        kv_v_copy(c->c1, k.S, 3);
        kv_v_copy(c->axis, k.D, 3);
        k.r0 = c->r1;
        k.r1 = c->r2;
    }
    return k;
}

}  // namespace

// Returns 2 for coincident, 1 for crossing with the line in pt and dir, 0 for parallel or apart,
// -1 for a wrong form or a failure. *dev is measured only when the normals are parallel.
int kv_pln_pln_rel(KV_SURFACE* srfA, KV_SURFACE* srfB, double t, double* pt, double* dir,
                   double* dev, int* status)
{
    *status = 0;
    *dev = kUnmeasured;
    if (!srfA || !srfB || !planar(kv_srf_form(srfA)) || !planar(kv_srf_form(srfB))) return -1;
    const auto* a = static_cast<const KV_PLN_PROP*>(rec_of_xss_spec(srfA, status));
    const auto* b = a ? static_cast<const KV_PLN_PROP*>(rec_of_xss_spec(srfB, status)) : nullptr;
    if (!b) return -1;
    double minA, maxA, minB, maxB;
    // Each net is measured against the other surface's plane, not its own.
    if (!corner_range(srfA, b, &minA, &maxA) || !corner_range(srfB, a, &minB, &maxB)) return -1;
    // The absolute value lets opposed normals count as parallel. The largest distance either way
    // is kept, so a slight tilt shows up at the farthest point.
    if (std::fabs(kv_v_dot(a->N, b->N, 3)) > kv_cos_angle_tol) {
        *dev = std::max({std::fabs(minA), std::fabs(maxA), std::fabs(minB), std::fabs(maxB)});
        return *dev < t ? 2 : 0;
    }
    // A product below zero means the net has points on both sides: -1 and 3 straddle, 0 and 5 do
    // not. The pair is dropped only when neither net straddles; one that does is enough to go on
    // to the line.
    if (minA * maxA >= 0.0 && minB * maxB >= 0.0) return 0;
    return kv_pln_pln_line(a->origin, a->N, b->origin, b->N, pt, dir) == 0 ? 1 : -1;
}

int kv_cne_cne_coincide(KV_SURFACE* srfA, KV_SURFACE* srfB, double t, double* dev, int* status)
{
    *status = 0;
    *dev = kUnmeasured;
    if (kv_srf_form(srfA) != KV_SRF_CONE || kv_srf_form(srfB) != KV_SRF_CONE) return 0;
    const auto* ra = static_cast<const KV_CNE_PROP*>(rec_of_xss_spec(srfA, status));
    const auto* rb = ra ? static_cast<const KV_CNE_PROP*>(rec_of_xss_spec(srfB, status)) : nullptr;
    if (!rb) return 0;
    const ConeXssSpec A = wide_end(ra), B = wide_end(rb);
    if (std::fabs(kv_v_dot(A.D, B.D, 3)) < 1.0 - kv_sqrt_eps) return 0;
    // B's two ends as stations along A's axis. Opposed directions give them in falling order,
    // hence the swap.
    double s0 = kv_v_difdot(B.S, A.S, A.D, 3);
    double s1 = s0 + B.L * kv_v_dot(B.D, A.D, 3);
    if (s0 > s1) std::swap(s0, s1);
    if (s1 < -t || s0 > A.L + t) return 0;
    // Cut to the stretch both cones cover: A.L = 10 with B from 4 to 14 leaves 4 to 10.
    s0 = std::max(s0, 0.0);
    s1 = std::min(s1, A.L);
    double worst = 0.0;
    // Two stations are enough: axis offset and radius difference are both convex in s, so their
    // sum is largest at an end of the stretch.
    for (double s : {s0, s1}) {
        double X[3], Y[3];
        kv_v_add_scaled(A.S, s, A.D, X, 3);
        const double sb = kv_v_difdot(X, B.S, B.D, 3);
        kv_v_add_scaled(B.S, sb, B.D, Y, 3);
        // The radius difference counts whatever its sign: a larger radius
        // must not make up for an axis offset.
        worst = std::max(worst, kv_v_dist(X, Y, 3) + std::fabs(A.radius(s) - B.radius(sb)));
    }
    *dev = worst;
    return worst < t ? 1 : 0;
}

int kv_tor_tor_coincide(KV_SURFACE* srfA, KV_SURFACE* srfB, double t, double* dev, int* status)
{
    *status = 0;
    *dev = kUnmeasured;
    if (kv_srf_form(srfA) != KV_SRF_TORUS || kv_srf_form(srfB) != KV_SRF_TORUS) return 0;
    const auto* a = static_cast<const KV_TOR_PROP*>(rec_of_xss_spec(srfA, status));
    const auto* b = a ? static_cast<const KV_TOR_PROP*>(rec_of_xss_spec(srfB, status)) : nullptr;
    // A torus is unchanged when its axis is reversed, so only the absolute cosine counts.
    if (!b || std::fabs(kv_v_dot(a->axis, b->axis, 3)) < 1.0 - kv_sqrt_eps) return 0;
    *dev = kv_v_dist(a->centre, b->centre, 3) + std::fabs(a->R - b->R) + std::fabs(a->r - b->r);
    // The three deviations are summed, so with t = 0.01, parts of 0.004, 0.003 and 0.004 fail
    // although each is below t.
    return *dev < t ? 1 : 0;
}

int kv_xss_spec_coincide(KV_SURFACE* srfA, KV_SURFACE* srfB, double t, double* dev, int* status)
{
    *status = 0;
    *dev = kUnmeasured;
    const int fa = kv_srf_form(srfA), fb = kv_srf_form(srfB);
    if (!analytic(fa) || !analytic(fb)) return -1;
    // The two planar forms may be mixed; other forms must be equal.
    if (planar(fa) != planar(fb) || (!planar(fa) && fa != fb)) return 0;
    if (planar(fa)) {
        double P[3], D[3];
        // A -1 from the plane test also becomes 0 here, so a record failure shows only in *status.
        return kv_pln_pln_rel(srfA, srfB, t, P, D, dev, status) == 2 ? 1 : 0;
    }
    if (fa == KV_SRF_CONE) return kv_cne_cne_coincide(srfA, srfB, t, dev, status);
    if (fa == KV_SRF_TORUS) return kv_tor_tor_coincide(srfA, srfB, t, dev, status);
    const void* ra = rec_of_xss_spec(srfA, status);
    const void* rb = ra ? rec_of_xss_spec(srfB, status) : nullptr;
    if (!rb) return 0;
    // Code 6 is the coincident case; the points it also returns are dropped.
    if (fa == KV_SRF_CYLINDER) {
        double p[3], q[3], r[3], s[3], p2[3], p3[3], p4[3];
        return kv_cyl_cyl_rel(srfA, srfB, static_cast<const KV_CYL_PROP*>(ra),
                              static_cast<const KV_CYL_PROP*>(rb), t, p, q, r, s, p2, p3, p4,
                              dev) == 6
                   ? 1
                   : 0;
    }
    // Whatever form is left is cast to a sphere, so a form added to the analytic range needs its
    // own branch above.
    const auto* a = static_cast<const KV_SPH_PROP*>(ra);
    const auto* b = static_cast<const KV_SPH_PROP*>(rb);
    *dev = kv_v_dist(a->centre, b->centre, 3) + std::fabs(a->radius - b->radius);
    double c[3], n[3], rad = 0.0;
    int ka = 0, kb = 0;
    // The verdict comes from the relation code, not from *dev, which is set either way.
    return kv_sph_sph_rel(srfA, srfB, a, b, t, c, n, &rad, &ka, &kb) == 4 ? 1 : 0;
}

int kv_xss_spec_ovl(KV_XSS_3D_HEADER* h, double t, int* status)
{
    *status = 0;
    if (!h || !kv_xss_box_test(h->srfA, h->srfB, t)) return 0;
    const int fa = kv_srf_form(h->srfA), fb = kv_srf_form(h->srfB);
    if (!analytic(fa) || !analytic(fb)) return 0;
    if (!(planar(fa) && planar(fb)) && fa != fb) return 0;
    double dev = 0.0;
    // A failure also returns 0, so *status must be checked along with the result.
    if (kv_xss_spec_coincide(h->srfA, h->srfB, t, &dev, status) != 1 || *status) return 0;
    return kv_xss_overlap(h, t, status);
}

int kv_xss_spec(KV_XSS_3D_HEADER* h, double eps, int* status)
{
    *status = 0;
    if (!h) return 0;
    const int fa = kv_srf_form(h->srfA), fb = kv_srf_form(h->srfB);
    if (!kv_xss_box_test(h->srfA, h->srfB, eps)) return 0;
    // Coincident pairs are taken out before the dispatch, at kv_tol_dist and not eps. A nonzero
    // result ends the work, and so does a failure, which must not run on into the closed forms.
    if (const int r = kv_xss_spec_ovl(h, kv_tol_dist, status)) return r;
    if (*status) return 0;
    // Only pairs of unlike forms pass on cell.swap; for like forms the order does not select a
    // role.
    const KV_XSS_PAIR_CELL cell = kv_xss_pair_cell(fa, fb);
    switch (cell.pair) {
    case KV_XSS_PAIR_PLN_PLN: return kv_x_pln_pln(h, status);
    case KV_XSS_PAIR_SPH_PLN: return kv_x_sph_pln(h, cell.swap, status);
    case KV_XSS_PAIR_CYL_PLN: return kv_x_cyl_pln(h, cell.swap, status);
    case KV_XSS_PAIR_CNE_PLN: return kv_x_cne_pln(h, cell.swap, status);
    case KV_XSS_PAIR_CYL_CYL: return kv_x_cyl_cyl(h, status);
    case KV_XSS_PAIR_CYL_CNE: return kv_x_cyl_cne(h, cell.swap, status);
    case KV_XSS_PAIR_CNE_CNE: return kv_x_cne_cne(h, status);
    case KV_XSS_PAIR_SPH_CYL: return kv_x_sph_cyl(h, cell.swap, status);
    case KV_XSS_PAIR_SPH_CNE: return kv_x_sph_cne(h, cell.swap, status);
    case KV_XSS_PAIR_SPH_SPH: return kv_x_sph_sph(h, status);
    // A pair with no closed form returns 0 with *status 0, the same answer as boxes that stay
    // apart.
    case KV_XSS_PAIR_NONE: break;
    }
    return 0;
}
