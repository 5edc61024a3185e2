// kv_pt_srf_ep.cpp: points on analytic surfaces in closed form.
#include "kv/eval/locate/kv_pt_srf_ep.h"

#include <cmath>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/surface/kv_srf_iso.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/locate/kv_pt_on_srf.h"
#include "kv/eval/locate/kv_srf_closest.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_vec.h"

namespace {

// Which worker a form code goes to: 1 plane, 2 cylinder, 3 cone, 4 sphere,
// 5 torus, 0 the general path.
int worker_of(int form)
{
    // Form 21 shares the plane's foot computation but keeps its own domain test in domain_test.
    // Code 0 sends kv_pt_srf_ep to the general search and makes the closed-form workers answer 0.
    switch (form) {
    case 1:
    case 21: return 1;
    case 2:
    case 3:
    case 4:
    case 5: return form;
    default: return 0;
    }
}

// How far form_foot got. Callers pass the distance on for everything but NO_DIST, and go on to the
// domain test only for FOOT.
enum FootResult { NO_DIST, FAR_OFF, NO_FOOT, FOOT };

// Plain double arithmetic on 3-vectors: the feet are asked for every
// crossing a curve-surface intersection places, and the tolerances they
// are judged by are far above the rounding the general vector routines'
// extended sums avoid.
inline double dot3_ep(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Distance and foot of P on the form's surface (fam as worker_of).  NO_DIST
// writes nothing; FAR_OFF and NO_FOOT write only d.
FootResult form_foot(int fam, void* rec, const double* P, double tol, double* d, double* F)
{
    if (!rec) return NO_DIST;
    double w[3];
    switch (fam) {
    case 1: {
        const auto* r = static_cast<const KV_PLN_PROP*>(rec);
        // N has to be of unit length for the dot product to be a distance. With origin 0, N =
        // (0,0,1) and P = (2,3,0.5), d is 0.5 and the foot (2,3,0).
        for (int c = 0; c < 3; ++c) w[c] = P[c] - r->origin[c];
        *d = dot3_ep(w, r->N);
        if (std::fabs(*d) > tol) return FAR_OFF;
        for (int c = 0; c < 3; ++c) F[c] = P[c] - *d * r->N[c];
        return FOOT;
    }
    case 2:
    case 4: {
        // Cylinder and sphere differ only in the centre C: the cylinder takes the axis point level
        // with P, the sphere its fixed centre. From there both are the same radial problem.
        double C[3], R;
        if (fam == 2) {
            const auto* r = static_cast<const KV_CYL_PROP*>(rec);
            for (int c = 0; c < 3; ++c) w[c] = P[c] - r->start[c];
            const double h = dot3_ep(w, r->axis);
            for (int c = 0; c < 3; ++c) C[c] = r->start[c] + h * r->axis[c];
            R = r->radius;
        } else {
            const auto* r = static_cast<const KV_SPH_PROP*>(rec);
            for (int c = 0; c < 3; ++c) C[c] = r->centre[c];
            R = r->radius;
        }
        for (int c = 0; c < 3; ++c) w[c] = P[c] - C[c];
        const double rho = std::sqrt(dot3_ep(w, w));
        *d = rho - R;
        // The distance is judged before the foot, so a point on the axis of a cylinder with radius
        // above tol is FAR_OFF with d = -R. NO_FOOT remains for radii that the tolerance covers.
        if (std::fabs(*d) > tol) return FAR_OFF;
        // On the axis or at the centre every direction is as near.
        if (!(rho > kv_eps)) return NO_FOOT;
        // Scales the radial vector to length R. For R = 5 and w = (4,0,0), d is -1, k is 1.25 and
        // the foot lies at C + (5,0,0).
        const double k = R / rho;
        for (int c = 0; c < 3; ++c) F[c] = C[c] + k * w[c];
        return FOOT;
    }
    case 3: {
        const auto* r = static_cast<const KV_CNE_PROP*>(rec);
        // The nearest point lies in the half-plane through the axis and P, so the cone reduces to
        // one straight generator: rad is the unit direction from the axis towards P.
        kv_v_diff(P, r->c1, w, 3);
        double rad[3];
        kv_v_sub_scaled(w, kv_v_dot(w, r->axis, 3), r->axis, rad, 3);
        if (!kv_v_unit(rad, 3)) {
            // On the axis: any meridian gives the true distance.
            double a[3], x[3];
            kv_v_perp_frame(r->axis, a, rad, x);
        }
        double E1[3], E2[3], G[3];
        // E1 and E2 are the points of the record's two circles in direction rad, and G is the
        // generator between them.
        kv_v_add_scaled(r->c1, r->r1, rad, E1, 3);
        kv_v_add_scaled(r->c2, r->r2, rad, E2, 3);
        kv_v_diff(E2, E1, G, 3);
        const double gg = kv_v_dot(G, G, 3);
        // The projection is not clamped to the piece E1..E2, so the foot may lie beyond either
        // circle; the domain test decides about that. With E1 = (1,0,0), E2 = (0,0,1) and P =
        // (2,0,0), G is (-1,0,1), the factor -1/2 and the foot (1.5,0,-0.5).
        kv_v_add_scaled(E1, kv_v_difdot(P, E1, G, 3) / gg, G, F, 3);
        *d = kv_v_dist(F, P, 3);
        return *d > tol ? FAR_OFF : FOOT;
    }
    case 5: {
        const auto* r = static_cast<const KV_TOR_PROP*>(rec);
        double e[3], g[3];
        for (int c = 0; c < 3; ++c) w[c] = P[c] - r->centre[c];
        const double h = dot3_ep(w, r->axis);
        // e is the part of w square to the axis; it points from the axis towards P and gives the
        // direction of the nearest core circle point.
        for (int c = 0; c < 3; ++c) e[c] = w[c] - h * r->axis[c];
        const double le = std::sqrt(dot3_ep(e, e));
        // On the axis e has no direction and R / le would divide by zero. Unlike the cylinder
        // case, no distance is reported here.
        if (le == 0.0) return NO_DIST;
        // g runs from the tube's core circle M = R e / |e| to P.
        const double k = r->R / le;
        for (int c = 0; c < 3; ++c) g[c] = w[c] - k * e[c];
        const double lg = std::sqrt(dot3_ep(g, g));
        *d = lg - r->r;
        if (std::fabs(*d) > tol) return FAR_OFF;
        // P on the core circle: each direction across the tube is equally near, and r / lg would
        // blow up.
        if (!(lg > kv_eps)) return NO_FOOT;
        // Goes from the centre to the core circle and then r along g. For R = 5, r = 1 and P at
        // (7,0,0) from the centre, g is (2,0,0), d is 1, q is 0.5 and the foot is (6,0,0).
        const double q = r->r / lg;
        for (int c = 0; c < 3; ++c) F[c] = r->centre[c] + k * e[c] + q * g[c];
        return FOOT;
    }
    default: return NO_DIST;
    }
}

// The form's domain test on the foot at the kernel distance tolerance, with
// the record form_foot used (the form is looked up once per call).
// The record look-up the per-form tests made left *err at 0; so does this.
int domain_test(KV_SURFACE* srf, int form, void* rec, const double* F, double* u, double* v,
                int* err)
{
    if (form == 21) {
        // kv_pt_on_plnquad may move its point onto the patch's plane, so it gets a copy. Its codes
        // 2 to 5, a collapsed corner, count as in the domain just like 1.
        double X[3] = {F[0], F[1], F[2]};
        return kv_pt_on_plnquad(srf, X, u, v, kv_tol_dist) != 0;
    }
    // Reached only once a foot exists, so the status of a look-up that gave no record is not wiped
    // here.
    if (err) *err = 0;
    return kv_pt_on_form_rec(srf, form, rec, F, u, v, kv_tol_dist);
}

// The form's record; *err takes the look-up's status when it has one.
void* form_rec_ep(KV_SURFACE* srf, int* err)
{
    // A local status keeps *err untouched when the look-up reports nothing.
    int status = 0;
    void* rec = kv_srf_form_rec(srf, &status);
    if (err && status) *err = status;
    return rec;
}

// The worker with the form's record in hand.
int rec_plain_worker(int form, void* rec, KV_SURFACE* srf, const double* P, double* u, double* v,
                     double tol, double* dist, int* err)
{
    const int fam = worker_of(form);
    if (!srf || !P || fam == 0) return 0;
    double d = 0.0, F[3];
    // Two tolerances are at work: the caller's tol judges the distance of P, while the foot is
    // tested against the domain at kv_tol_dist. A wide tol therefore does not widen the domain.
    const FootResult res = form_foot(fam, rec, P, tol, &d, F);
    if (res != NO_DIST && dist) *dist = d;
    if (res != FOOT) return 0;
    double uu = 0.0, vv = 0.0;
    // u and v are handed out also when the foot falls outside the domain; only the return value
    // tells the two cases apart.
    const int in = domain_test(srf, form, rec, F, &uu, &vv, err);
    if (u) *u = uu;
    if (v) *v = vv;
    return in ? 1 : 0;
}

int plain_worker(int form, KV_SURFACE* srf, const double* P, double* u, double* v, double tol,
                 double* dist, int* err)
{
    // Form 0, which form_of_fam gives for a surface of another family, ends here before the record
    // is looked up.
    if (!srf || !P || worker_of(form) == 0) return 0;
    return rec_plain_worker(form, form_rec_ep(srf, err), srf, P, u, v, tol, dist, err);
}

// The surface's form when its worker is fam's, else 0 (no worker).
int form_of_fam(KV_SURFACE* srf, int fam)
{
    const int form = kv_srf_form(srf);
    return worker_of(form) == fam ? form : 0;
}

// Resets the hit flags and knot values only. u, v, foot, dist and the two curve records keep their
// former contents until a later step writes them, so read them only as far as the result allows.
void clear_rec(KV_PT_SRF_REC* rec)
{
    rec->u_knot_hit = 0;
    rec->u_knot = 0.0;
    rec->v_knot_hit = 0;
    rec->v_knot = 0.0;
    rec->on_srf = 0;
}

int rec_worker(int form, const double* P, KV_SURFACE* srf, double tol, KV_PT_SRF_REC* rec, int* err)
{
    const int fam = worker_of(form);
    if (!srf || !P || !rec || fam == 0) return 0;
    clear_rec(rec);
    void* frec = form_rec_ep(srf, err);
    double d = 0.0, F[3];
    const FootResult res = form_foot(fam, frec, P, tol, &d, F);
    if (res != NO_DIST) rec->dist = d;
    // Without a foot the knot lines are not tried, and both hit flags stay 0.
    if (res != FOOT) return 0;
    kv_v_copy(F, rec->foot, 3);
    rec->on_srf = domain_test(srf, form, frec, F, &rec->u, &rec->v, err) ? 1 : 0;
    // Runs whether or not the foot is in the domain, so a point just past an edge can still be
    // accepted through the iso-curve of that edge.
    const int knot = kv_pt_srf_knot_lines(srf, P, rec, tol, err);
    return rec->on_srf || knot ? 1 : 0;
}

// One direction of the knot-line test (dir 0: iso-curves at u knots).
int knot_pass(KV_SURFACE* srf, const double* P, int dir, double tol, KV_PTCRV* out, double* knot)
{
    // Walks the nodes in ascending knot order and tests each distinct value once. For knots 0,
    // 0.5, 0.5, 1, 1 the curves at 0, 0.5 and 1 are built, and the walk stops at the first 1.
    const double end = dir == 0 ? *srf->noden->u : *srf->noden->v;
    double last = 0.0;
    for (KV_SNODE* n = srf->node0; n; n = dir == 0 ? n->unext : n->vnext) {
        const double k = dir == 0 ? *n->u : *n->v;
        // The test for node0 is needed because last starts at 0: a first knot of 0 would otherwise
        // pass for a repeat and the lower edge would be skipped.
        if (n != srf->node0 && k == last) continue;
        if (n != srf->node0 && k > end) break;
        last = k;
        KV_SPLINE* iso = dir == 0 ? kv_srf_iso_bs_u(k, srf, nullptr) : kv_srf_iso_bs_v(k, srf, nullptr);
        if (!iso) return 0;
        const int hit = kv_pt_on_bs_rec(P, iso, tol, out);
        // The iso-curve belongs to this loop and is freed before the hit is looked at, so both
        // ways out release it.
        kv_bs_free(&iso);
        if (hit) {
            *knot = k;
            return 1;
        }
        // The end knot is the upper domain edge; it has been tested by now, and nodes behind it
        // are not visited.
        if (k >= end) break;
    }
    return 0;
}

}  // namespace

int kv_pt_srf_knot_lines(KV_SURFACE* srf, const double* P, KV_PT_SRF_REC* rec, double tol,
                         int* /*err*/)
{
    if (!srf || !P || !rec || !srf->node0 || !srf->noden) return 0;
    // Both directions are always tested, so a point where a u line and a v line cross sets both
    // hits.
    rec->u_knot_hit = knot_pass(srf, P, 0, tol, &rec->u_knot_rec, &rec->u_knot);
    rec->v_knot_hit = knot_pass(srf, P, 1, tol, &rec->v_knot_rec, &rec->v_knot);
    return rec->u_knot_hit || rec->v_knot_hit ? 1 : 0;
}

int kv_pt_pln_ep(KV_SURFACE* srf, const double* P, double* u, double* v, double tol, double* dist,
                 int* err)
{
    return plain_worker(form_of_fam(srf, 1), srf, P, u, v, tol, dist, err);
}

int kv_pt_cyl_ep(KV_SURFACE* srf, const double* P, double* u, double* v, double tol, double* dist,
                 int* err)
{
    return plain_worker(form_of_fam(srf, 2), srf, P, u, v, tol, dist, err);
}

int kv_pt_cne_ep(KV_SURFACE* srf, const double* P, double* u, double* v, double tol, double* dist,
                 int* err)
{
    return plain_worker(form_of_fam(srf, 3), srf, P, u, v, tol, dist, err);
}

int kv_pt_sph_ep(KV_SURFACE* srf, const double* P, double* u, double* v, double tol, double* dist,
                 int* err)
{
    return plain_worker(form_of_fam(srf, 4), srf, P, u, v, tol, dist, err);
}

int kv_pt_tor_ep(KV_SURFACE* srf, const double* P, double* u, double* v, double tol, double* dist,
                 int* err)
{
    return plain_worker(form_of_fam(srf, 5), srf, P, u, v, tol, dist, err);
}

int kv_pt_pln_ep_rec(const double* P, KV_SURFACE* srf, double tol, double* /*work_uv*/,
                     KV_PT_SRF_REC* rec, int* err)
{
    // work_uv is ignored by the closed-form workers; it keeps their parameter list equal to that
    // of kv_pt_srf_ep_rec.
    return rec_worker(form_of_fam(srf, 1), P, srf, tol, rec, err);
}

int kv_pt_cyl_ep_rec(const double* P, KV_SURFACE* srf, double tol, double* /*work_uv*/,
                     KV_PT_SRF_REC* rec, int* err)
{
    return rec_worker(form_of_fam(srf, 2), P, srf, tol, rec, err);
}

int kv_pt_cne_ep_rec(const double* P, KV_SURFACE* srf, double tol, double* /*work_uv*/,
                     KV_PT_SRF_REC* rec, int* err)
{
    return rec_worker(form_of_fam(srf, 3), P, srf, tol, rec, err);
}

int kv_pt_sph_ep_rec(const double* P, KV_SURFACE* srf, double tol, double* /*work_uv*/,
                     KV_PT_SRF_REC* rec, int* err)
{
    return rec_worker(form_of_fam(srf, 4), P, srf, tol, rec, err);
}

int kv_pt_tor_ep_rec(const double* P, KV_SURFACE* srf, double tol, double* /*work_uv*/,
                     KV_PT_SRF_REC* rec, int* err)
{
    return rec_worker(form_of_fam(srf, 5), P, srf, tol, rec, err);
}

int kv_pt_srf_ep_form(KV_SURFACE* srf, int form, void* rec, const double* P, double* u, double* v,
                      double tol, double* dist, int* err)
{
    // rec is cast according to form without a check, so the two must come from the same surface.
    return rec_plain_worker(form, rec, srf, P, u, v, tol, dist, err);
}

int kv_pt_srf_ep(KV_SURFACE* srf, const double* P, double* u, double* v, double tol, double* dist,
                 int* err)
{
    if (!srf || !P) return 0;
    const int form = kv_srf_form(srf);
    // The closed-form answer is final: a 0 from it does not fall through to the search.
    if (worker_of(form)) return plain_worker(form, srf, P, u, v, tol, dist, err);
    double uv[2];
    const int found = kv_srf_closest_pt(srf, P, uv, err);
    if (!found) return 0;
    // Written before the distance is known, so the nearest parameters come back even when P turns
    // out to be farther away than tol.
    if (u) *u = uv[0];
    if (v) *v = uv[1];
    double S[3];
    if (kv_eval_srf_pt(uv[0], uv[1], srf, S) < 0) return 0;
    const double d = kv_v_dist(P, S, 3);
    if (dist) *dist = d;
    return d <= tol ? 1 : 0;
}

int kv_pt_srf_ep_rec(const double* P, KV_SURFACE* srf, double tol, double* work_uv,
                     KV_PT_SRF_REC* rec, int* err)
{
    if (!srf || !P || !rec) return 0;
    clear_rec(rec);
    const int form = kv_srf_form(srf);
    if (worker_of(form)) return rec_worker(form, P, srf, tol, rec, err);
    double local[2];
    // The search needs room for its result even when the caller passes no work_uv.
    double* uv = work_uv ? work_uv : local;
    if (kv_srf_closest_pt(srf, P, uv, err)) {
        double S[3];
        if (kv_eval_srf_pt(uv[0], uv[1], srf, S) >= 0) {
            rec->u = uv[0];
            rec->v = uv[1];
            kv_v_copy(S, rec->foot, 3);
            rec->dist = kv_v_dist(P, S, 3);
            // A hit returns at once and leaves the knot fields cleared, whereas rec_worker tests
            // the knot lines after a hit too. A miss, or a failed search, is left to the knot
            // lines below.
            if (rec->dist <= tol) {
                rec->on_srf = 1;
                return 1;
            }
        }
    }
    return kv_pt_srf_knot_lines(srf, P, rec, tol, err);
}
