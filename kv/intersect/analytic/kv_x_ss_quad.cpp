// kv_x_ss_quad.cpp: sphere-sphere, sphere-cylinder and cylinder-cylinder.
#include "kv/intersect/analytic/kv_x_ss_quad.h"

#include <cmath>

#include "kv/construct/curve/kv_line.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/eval/locate/kv_pt_on_srf.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/intersect/analytic/kv_anl_rel.h"
#include "kv/intersect/analytic/kv_xss_circle.h"
#include "kv/object/curve/kv_crvs_list.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_vec.h"

namespace {


// 1 on the surface, 0 off, -1 when the test fails (*err set).
int on_srf(KV_SURFACE* srf, const double* P, int* err)
{
    double u = 0.0, v = 0.0;
    int st = 0;
    const int on = kv_pt_on_srf(srf, P, &u, &v, kv_tol_dist, &st);
    // The status is read before the answer, so a failed inversion is never taken for "off the
    // surface".
    if (st) {
        if (err) *err = st;
        return -1;
    }
    return on > 0 ? 1 : 0;
}

// 1 appended, 0 heap failure (*err -1).
int add_pt(KV_XSS_3D_HEADER* s, const double* P, int* err)
{
    // The list is made on the header passed in, which is the stage here, so a list made for a
    // point that then fails to append goes the way of the stage.
    if (!s->x_pts) s->x_pts = kv_bld_cp_list(nullptr, nullptr, 0, 3);
    if (s->x_pts && kv_xss_add_pt(s->x_pts, P, 3)) return 1;
    if (err) *err = -1;
    return 0;
}

// Appends the segment P0 P1 as a curve of its own to x_crvs: 1, or 0 with *err -1 when the list,
// the curve or the append fails.
int add_line_x_ss_quad(KV_XSS_3D_HEADER* s, const double* P0, const double* P1, int* err)
{
    if (!s->x_crvs) s->x_crvs = kv_bld_crvl(nullptr);
    KV_CURVE* crv = s->x_crvs ? kv_crv_line(P0, P1, 3) : nullptr;
    if (crv) {
        // Success of the append is read from the count growing by one. Otherwise the curve still
        // belongs to this function and is freed here.
        const int n0 = s->x_crvs->n;
        kv_crvl_add(s->x_crvs, crv);
        if (s->x_crvs->n == n0 + 1) return 1;
        kv_crv_free(&crv);
    }
    if (err) *err = -1;
    return 0;
}

// Ends a staged pair routine: commits on success, else drops.
int finish_x_ss_quad(KV_XSS_3D_HEADER* stage, KV_XSS_3D_HEADER* h, bool ok)
{
    if (ok)
        kv_xss_stage_commit(stage, h);
    else
        kv_xss_stage_drop(stage);
    return ok ? 1 : 0;
}

}  // namespace

int kv_sph_project(const double* P, const KV_SPH_PROP* sph, double* out)
{
    double d[3];
    kv_v_diff(P, sph->centre, d, 3);
    const double l = kv_v_len(d, 3);
    // Without this test the division below would blow up, as a point at the centre has no
    // direction. With centre 0, radius 5 and P = (0, 0, 2), l is 2, the factor 2.5 and the result
    // (0, 0, 5).
    if (l <= kv_tol_dist) return 0;
    kv_v_add_scaled(sph->centre, sph->radius / l, d, out, 3);
    return 1;
}

int kv_cyl_project(const double* P, const KV_CYL_PROP* cyl, double* out)
{
    double F[3], d[3];
    // The foot formula needs a unit axis, and the axis line is not cut to the cylinder's length.
    // With start 0, axis z, radius 10 and P = (3, 4, 7), F is (0, 0, 7), l is 5 and the result (6,
    // 8, 7).
    kv_v_add_scaled(cyl->start, kv_v_difdot(P, cyl->start, cyl->axis, 3), cyl->axis, F, 3);
    kv_v_diff(P, F, d, 3);
    const double l = kv_v_len(d, 3);
    if (l <= kv_tol_dist) return 0;
    kv_v_add_scaled(F, cyl->radius / l, d, out, 3);
    return 1;
}

int kv_x_sph_sph(KV_XSS_3D_HEADER* h, int* err)
{
    if (!h) return 0;
    const auto* a = static_cast<const KV_SPH_PROP*>(kv_xss_form_rec(h->srfA, KV_SRF_SPHERE, err));
    // The second form is looked up only when the first was found, so a failure code from the first
    // is not overwritten.
    const auto* b = a ? static_cast<const KV_SPH_PROP*>(kv_xss_form_rec(h->srfB, KV_SRF_SPHERE, err)) : nullptr;
    if (!a || !b) return 0;
    double c[3], n[3], rho = 0.0;
    int ca = 0, cb = 0;
    const int rel = kv_sph_sph_rel(h->srfA, h->srfB, a, b, kv_tol_dist, c, n, &rho, &ca, &cb);
    // Results gather in the stage s, and h receives them only through finish_x_ss_quad, so a
    // failure halfway leaves no partial result.
    KV_XSS_3D_HEADER s = kv_xss_stage(h);
    bool ok = true;
    if (rel == 2 || rel == 3) {
        const int oa = on_srf(h->srfA, c, err);
        // A result other than 1 passes straight through to ob: -1 makes ok false, while 0 keeps ok
        // true and adds no point, so a tangency outside a domain still counts as handled.
        const int ob = oa == 1 ? on_srf(h->srfB, c, err) : oa;
        ok = oa >= 0 && ob >= 0 && (ob == 0 || add_pt(&s, c, err));
    } else if (rel == 5) {
        ok = kv_xss_circle_out(&s, h->srfA, h->srfB, c, n, rho, err);
    }
    return finish_x_ss_quad(&s, h, ok);
}

int kv_x_sph_cyl(KV_XSS_3D_HEADER* h, int swap, int* err)
{
    if (!h) return 0;
    KV_SURFACE* sc = swap ? h->srfA : h->srfB;
    KV_SURFACE* ss = swap ? h->srfB : h->srfA;
    const auto* cyl = static_cast<const KV_CYL_PROP*>(kv_xss_form_rec(sc, KV_SRF_CYLINDER, err));
    const auto* sph = cyl ? static_cast<const KV_SPH_PROP*>(kv_xss_form_rec(ss, KV_SRF_SPHERE, err)) : nullptr;
    if (!cyl || !sph) return 0;
    double p[3], q[3], T[3];
    const int rel = kv_sph_cyl_rel(sc, ss, cyl, sph, kv_tol_dist, p, q, T);
    // Declining before the stage is made leaves nothing to drop.
    if (rel == 1) return 0;
    KV_XSS_3D_HEADER s = kv_xss_stage(h);
    bool ok = true;
    if (rel == 2) {
        double Pc[3], Ps[3];
        // Each surface is tested at the projection of T onto it, while T itself is stored. A
        // failed projection counts as off the surface.
        const int oc = kv_cyl_project(T, cyl, Pc) ? on_srf(sc, Pc, err) : 0;
        const int os = oc == 1 && kv_sph_project(T, sph, Ps) ? on_srf(ss, Ps, err) : 0;
        ok = oc >= 0 && os >= 0 && (os == 0 || add_pt(&s, T, err));
    } else if (rel >= 3) {
        double n[3];
        // The sign of n carries the order of the pair, since the knot lines below are passed
        // sphere first whatever swap is.
        kv_v_scale(swap ? 1.0 : -1.0, cyl->axis, n, 3);
        // The knot lines of both surfaces once for both circles.
        KV_XSS_KNOT_LINES Ls, Lc;
        ok = kv_xss_knot_lines(ss, &Ls) && kv_xss_knot_lines(sc, &Lc);
        if (!ok && err) *err = -1;
        // 3, 4 tangent circle and 5 the first circle at p; 6 the second at
        // q; 7 both.
        if (ok && rel != 6) ok = kv_xss_circle_out_at(&s, &Ls, &Lc, p, n, cyl->radius, err);
        // The second circle runs about the opposite direction: with swap 1 the one at p turns
        // about +axis and the one at q about -axis.
        kv_v_neg(n, n, 3);
        if (ok && rel >= 6) ok = kv_xss_circle_out_at(&s, &Ls, &Lc, q, n, cyl->radius, err);
    }
    return finish_x_ss_quad(&s, h, ok);
}

int kv_x_cyl_cyl(KV_XSS_3D_HEADER* h, int* err)
{
    if (!h) return 0;
    const auto* a = static_cast<const KV_CYL_PROP*>(kv_xss_form_rec(h->srfA, KV_SRF_CYLINDER, err));
    const auto* b = a ? static_cast<const KV_CYL_PROP*>(kv_xss_form_rec(h->srfB, KV_SRF_CYLINDER, err)) : nullptr;
    if (!a || !b) return 0;
    // The rows of L pair up as line ends: 0 and 1 for the first line, 2 and 3 for the second.
    double L[4][3], r[3], p3[3], T[3], dev = 0.0;
    const int rel =
        kv_cyl_cyl_rel(h->srfA, h->srfB, a, b, kv_tol_dist, L[0], L[1], r, L[2], L[3], p3, T, &dev);
    if (rel == 1 || rel == 6) return 0;
    KV_XSS_3D_HEADER s = kv_xss_stage(h);
    bool ok = true;
    // 1 when X projects onto both cylinders and the projections lie on
    // them, -1 on a failed test.
    auto on_both = [&](const double* X) {
        double Pa[3], Pb[3];
        const int oa = kv_cyl_project(X, a, Pa) ? on_srf(h->srfA, Pa, err) : 0;
        // Both 0 and -1 return at once, so the second test cannot hide a failure of the first.
        if (oa != 1) return oa;
        return kv_cyl_project(X, b, Pb) ? on_srf(h->srfB, Pb, err) : 0;
    };
    if (rel == 2) {
        const int o = on_both(T);
        ok = o >= 0 && (o == 0 || add_pt(&s, T, err));
    } else if (rel >= 3) {
        // Relation 5 gives two lines, the others that get here one. A failure on the second line
        // also discards the first, as both are only staged.
        for (int i = 0; ok && i < (rel == 5 ? 2 : 1); ++i) {
            // Only the two ends are tested; the line is neither trimmed nor checked between them.
            const int o0 = on_both(L[2 * i]);
            const int o1 = o0 == 1 ? on_both(L[2 * i + 1]) : o0;
            ok = o0 >= 0 && o1 >= 0 && (o1 == 0 || add_line_x_ss_quad(&s, L[2 * i], L[2 * i + 1], err));
        }
    }
    return finish_x_ss_quad(&s, h, ok);
}
