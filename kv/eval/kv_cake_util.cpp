// kv_cake_util.cpp: patch bound slabs.
//
// The frame comes from the patch's centre partials, so subdivision keeps
// the slabs of near-flat patches thin; control points are measured in
// oblique coordinates along udir and vdir (dual vectors), which keeps the
// parallelogram tight when the partials are far from perpendicular.
#include "kv/eval/kv_cake_util.h"

#include <cmath>

#include "kv/eval/kv_eval_srf.h"
#include "kv/eval/kv_srf_prc.h"
#include "kv/eval/kv_srf_prc_ops.h"
#include "kv/eval/kv_v_value.h"
#include "kv/object/kv_alloc.h"
#include "kv/object/kv_init.h"
#include "kv/object/kv_vec.h"

namespace {

double dot(const double* a, const double* b)
{
    return kv_v_dot(a, b, 3);
}

// A unit vector perpendicular to the unit vector d: d crossed with the
// coordinate axis least aligned with it.
void perpendicular(const double* d, double* out)
{
    int least = 0;
    for (int k = 1; k < 3; ++k)
        if (std::fabs(d[k]) < std::fabs(d[least])) least = k;
    double e[3] = {0, 0, 0};
    e[least] = 1;
    kv_v_cross(d, e, out);
    kv_v_scale(1 / kv_v_len(out, 3), out, out, 3);
}

// The Euclidean 3-D point of a control node (missing coordinates 0).
void control_point(const KV_SURFACE* s, const KV_SNODE* x, bool homogeneous, double* q)
{
    const int dim = s->dim;
    double w = homogeneous ? x->Pw[dim] : 1.0;
    if (w == 0.0) w = 1.0;
    for (int k = 0; k < 3; ++k) q[k] = k < dim ? x->Pw[k] / w : 0.0;
}

struct NetScan {
    double pc[3];
    double a[3], b[3];  // dual vectors: s = a.D, t = b.D
    const double* normal;
    double eps2;
    double s_lo = 0, s_hi = 0, t_lo = 0, t_hi = 0, h_lo = 0, h_hi = 0;
    double w = 0;
    bool monotone = true;

    void coords(const double* q, double* st) const
    {
        const double d[3] = {q[0] - pc[0], q[1] - pc[1], q[2] - pc[2]};
        st[0] = dot(a, d);
        st[1] = dot(b, d);
        st[2] = dot(normal, d);
    }
    void tilt(const double* p, const double* q)
    {
        const double leg[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
        const double len2 = dot(leg, leg);
        if (len2 < eps2) return;
        const double h = dot(leg, normal);
        const double wl = h * h / len2;
        if (wl > w) w = wl;
    }
};

}  // namespace

KV_PATCH_BOUND* kv_patch_bound_new()
{
    return static_cast<KV_PATCH_BOUND*>(kv_alloc(sizeof(KV_PATCH_BOUND)));
}

void kv_patch_bound_free(KV_PATCH_BOUND** bound)
{
    kv_free(bound, sizeof(KV_PATCH_BOUND));
}

int kv_bld_patch_bound(KV_SURFACE* patch, KV_PATCH_BOUND* bound, int*)
{
    if (patch && bound && kv_srf_is_prc(patch)) return kv_srf_prc_patch_slab(patch, bound);
    if (!patch || !bound || !patch->node0 || !patch->noden || patch->dim < 2 || patch->dim > 3)
        return -1;
    const bool homogeneous = patch->ratu == -1 || patch->ratv == -1;
    const double eps = 0.001 * kv_tol_dist;

    const double uc = (*patch->node0->u + *patch->noden->u) / 2;
    const double vc = (*patch->node0->v + *patch->noden->v) / 2;
    double P[4] = {0, 0, 0, 0}, Pu[4] = {0, 0, 0, 0}, Pv[4] = {0, 0, 0, 0};
    if (kv_eval_srf_d1(uc, vc, patch, P, Pu, Pv) < 0) return -1;
    if (patch->dim == 2) P[2] = Pu[2] = Pv[2] = 0;

    double* u = bound->udir;
    double* v = bound->vdir;
    double* n = bound->normal;
    const double lu = kv_v_len(Pu, 3), lv = kv_v_len(Pv, 3);
    bool framed = false;
    if (lu >= eps && lv >= eps) {
        kv_v_scale(1 / lu, Pu, u, 3);
        kv_v_scale(1 / lv, Pv, v, 3);
        kv_v_cross(u, v, n);
        const double ln = kv_v_len(n, 3);
        if (ln >= eps) {
            kv_v_scale(1 / ln, n, n, 3);
            framed = true;
        }
    }
    if (!framed) {
        if (lu > eps) {
            kv_v_scale(1 / lu, Pu, u, 3);
            perpendicular(u, n);
            kv_v_cross(n, u, v);
        } else if (lv > eps) {
            kv_v_scale(1 / lv, Pv, v, 3);
            perpendicular(v, n);
            kv_v_cross(v, n, u);
        } else {
            const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
            for (int k = 0; k < 3; ++k) {
                u[k] = x[k];
                v[k] = y[k];
                n[k] = z[k];
            }
        }
    }

    NetScan scan;
    for (int k = 0; k < 3; ++k) scan.pc[k] = P[k];
    double nv[3], nu[3];
    kv_v_cross(n, v, nv);
    kv_v_cross(n, u, nu);
    kv_v_scale(1 / dot(nv, u), nv, scan.a, 3);
    kv_v_scale(1 / dot(nu, v), nu, scan.b, 3);
    scan.normal = n;
    scan.eps2 = eps * eps;

    // Rows of constant v index in turn, each along increasing u index; the
    // row below is walked alongside for the t order and the v legs.
    KV_SNODE* below = nullptr;
    for (KV_SNODE* row = patch->node0; row && row->Pw; row = row->vnext) {
        double prev_s = 0;
        KV_SNODE* under = below;
        for (KV_SNODE* x = row; x && x->Pw; x = x->unext) {
            double q[3], c[3];
            control_point(patch, x, homogeneous, q);
            scan.coords(q, c);
            if (c[0] < scan.s_lo) scan.s_lo = c[0];
            if (c[0] > scan.s_hi) scan.s_hi = c[0];
            if (c[1] < scan.t_lo) scan.t_lo = c[1];
            if (c[1] > scan.t_hi) scan.t_hi = c[1];
            if (c[2] < scan.h_lo) scan.h_lo = c[2];
            if (c[2] > scan.h_hi) scan.h_hi = c[2];
            if (x != row && c[0] < prev_s) scan.monotone = false;
            prev_s = c[0];
            if (under) {
                double p[3], cp[3];
                control_point(patch, under, homogeneous, p);
                scan.coords(p, cp);
                if (c[1] < cp[1]) scan.monotone = false;
                scan.tilt(p, q);
                under = under->unext;
            }
            if (x != row) {
                double p[3];
                control_point(patch, x->uprev, homogeneous, p);
                scan.tilt(p, q);
            }
        }
        below = row;
    }

    for (int k = 0; k < 3; ++k)
        bound->origin[k] =
            P[k] + scan.s_lo * u[k] + scan.t_lo * v[k] + (scan.h_lo + scan.h_hi) / 2 * n[k];
    bound->ulen = scan.s_hi - scan.s_lo;
    bound->vlen = scan.t_hi - scan.t_lo;
    bound->thick = (scan.h_hi - scan.h_lo) / 2;

    const double small = 0.01 * kv_tol_dist;
    bound->bend = 1.0;
    if (scan.monotone && bound->ulen >= small && bound->vlen >= small) {
        const double c = dot(u, v);
        const double I = 2 * scan.w * (1 + c);
        const double J = (1 - c * c) * (1 - scan.w) + I;
        if (J != 0) bound->bend = I / J;
    }
    return 0;
}

int kv_pt_near_patch_bound(const KV_PATCH_BOUND* bound, const double* point, double tol,
                           double* st)
{
    const double d2 = kv_dist2_pt_pgram(bound->origin, bound->udir, bound->vdir, bound->normal,
                                        bound->ulen, bound->vlen, point, st);
    const double r = bound->thick + tol;
    return d2 <= r * r ? 1 : 0;
}

double kv_capsule_patch_gap(const KV_CAPSULE* capsule, const KV_PATCH_BOUND* bound)
{
    const double d = kv_dist_seg_pgram(bound->origin, bound->normal, bound->udir, bound->vdir,
                                       bound->ulen, bound->vlen, capsule->start,
                                       capsule->axis_dir, capsule->axis_len);
    const double r = capsule->radius + bound->thick;
    return r > d ? 0.0 : d - r;
}

int kv_patch_bounds_near(const KV_PATCH_BOUND* a, const KV_PATCH_BOUND* b, double x)
{
    if (!a || !b) return 1;
    double m = x + a->thick + b->thick;
    if (m < kv_tol_dist) m = kv_tol_dist;
    double best = std::sqrt((a->origin[0] - b->origin[0]) * (a->origin[0] - b->origin[0]) +
                            (a->origin[1] - b->origin[1]) * (a->origin[1] - b->origin[1]) +
                            (a->origin[2] - b->origin[2]) * (a->origin[2] - b->origin[2]));
    if (m > best) return 1;
    const KV_PATCH_BOUND* pair[2][2] = {{a, b}, {b, a}};
    for (const auto& pr : pair) {
        const KV_PATCH_BOUND* e = pr[0];
        const KV_PATCH_BOUND* o = pr[1];
        // Edges of e: along u from the origin, along v from the u end,
        // along u from the v end, along v from the origin.
        double starts[4][3];
        const double* dirs[4] = {e->udir, e->vdir, e->udir, e->vdir};
        const double lens[4] = {e->ulen, e->vlen, e->ulen, e->vlen};
        for (int k = 0; k < 3; ++k) {
            starts[0][k] = e->origin[k];
            starts[1][k] = e->origin[k] + e->ulen * e->udir[k];
            starts[2][k] = e->origin[k] + e->vlen * e->vdir[k];
            starts[3][k] = e->origin[k];
        }
        for (int i = 0; i < 4; ++i) {
            const double d = kv_dist_seg_pgram(o->origin, o->normal, o->udir, o->vdir, o->ulen,
                                               o->vlen, starts[i], dirs[i], lens[i]);
            if (d < best) {
                best = d;
                if (m > d) return 1;
            }
        }
    }
    return 0;
}
