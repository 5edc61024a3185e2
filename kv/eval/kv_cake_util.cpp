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

// Fixed-size 3-vector helpers, inline: the scan below runs them a hundred
// times per patch.
inline double dot(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The result must not share storage with a or b, because each component is written while the
// inputs are still being read.
inline void cross(const double* a, const double* b, double* c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

// Works component by component, so r may be a itself; the in-place normalisations below rely on
// that.
inline void scale(double f, const double* a, double* r)
{
    for (int k = 0; k < 3; ++k) r[k] = f * a[k];
}

// A unit vector perpendicular to the unit vector d: d crossed with the
// coordinate axis least aligned with it.
void perpendicular(const double* d, double* out)
{
    // For d = (0.6, 0.8, 0) the least component is z, and d x z gives (0.8, -0.6, 0). The least
    // component of a unit vector is at most 1/sqrt(3) in size, so the cross product cannot vanish
    // and the division by its length holds.
    int least = 0;
    for (int k = 1; k < 3; ++k)
        if (std::fabs(d[k]) < std::fabs(d[least])) least = k;
    double e[3] = {0, 0, 0};
    e[least] = 1;
    cross(d, e, out);
    scale(1 / std::sqrt(dot(out, out)), out, out);
}

// The Euclidean 3-D point of a control node (missing coordinates 0).
inline void control_point(int dim, const KV_SNODE* x, bool homogeneous, double* q)
{
    const double* Pw = x->Pw;
    q[2] = 0.0;
    // The weight sits just after the dim coordinates. A zero weight cannot be divided out, so such
    // a node is measured by its raw coordinates.
    if (homogeneous && Pw[dim] != 0.0) {
        const double w = Pw[dim];
        for (int k = 0; k < dim; ++k) q[k] = Pw[k] / w;
    } else {
        for (int k = 0; k < dim; ++k) q[k] = Pw[k];
    }
}

// Running extents of the control net in the patch frame. The ranges start at 0, the centre point's
// own coordinates, so they include the centre whatever the net does. The normal is borrowed from
// the bound being filled.
struct NetScan {
    double pc[3];
    double a[3], b[3];  // dual vectors: s = a.D, t = b.D
    const double* normal;
    double eps2;
    double s_lo = 0, s_hi = 0, t_lo = 0, t_hi = 0, h_lo = 0, h_hi = 0;
    double w = 0;
    bool monotone = true;

    // Writes (s, t, h) such that q = pc + s u + t v + h n, even when u and v are oblique.
    void coords(const double* q, double* st) const
    {
        const double d[3] = {q[0] - pc[0], q[1] - pc[1], q[2] - pc[2]};
        st[0] = dot(a, d);
        st[1] = dot(b, d);
        st[2] = dot(normal, d);
    }
    // Keeps in w the largest squared sine of the angle between a net leg and the frame plane: a
    // leg (3, 0, 4) against normal z gives 16 / 25 = 0.64. Legs shorter than eps count as flat,
    // which also keeps coincident control points from dividing by zero.
    void tilt(const double* p, const double* q)
    {
        const double leg[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
        const double l2 = dot(leg, leg);
        const double h = dot(leg, normal);
        // A select rather than a branch: the steepest leg is unpredictable.
        const double wl = l2 < eps2 ? 0.0 : h * h / l2;
        w = wl > w ? wl : w;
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

// Fills the bound in three steps: a frame from the centre partials, a scan of the control net in
// that frame, then origin, sizes and bend from the scan. Returns 0, or -1 for an unusable patch or
// failed evaluation; a procedural surface is handed to its own routine before the net is looked
// at.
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
    // The dot and cross helpers run over three components, so a planar patch needs a zero third
    // one.
    if (patch->dim == 2) P[2] = Pu[2] = Pv[2] = 0;

    double* u = bound->udir;
    double* v = bound->vdir;
    double* n = bound->normal;
    const double lu = std::sqrt(dot(Pu, Pu)), lv = std::sqrt(dot(Pv, Pv));
    bool framed = false;
    // Both partials must have usable length and must not be nearly parallel; ln is the sine of the
    // angle between them. Later divisions by the frame's triple product rely on ln being at least
    // eps.
    if (lu >= eps && lv >= eps) {
        scale(1 / lu, Pu, u);
        scale(1 / lv, Pv, v);
        cross(u, v, n);
        const double ln = std::sqrt(dot(n, n));
        if (ln >= eps) {
            scale(1 / ln, n, n);
            framed = true;
        }
    }
    // With only one usable direction, the longer-than-eps partial is kept, u first, and the other
    // two axes are built square to it. Both cross orders keep n = u x v. With neither, the
    // coordinate axes serve.
    if (!framed) {
        if (lu > eps) {
            scale(1 / lu, Pu, u);
            perpendicular(u, n);
            cross(n, u, v);
        } else if (lv > eps) {
            scale(1 / lv, Pv, v);
            perpendicular(v, n);
            cross(v, n, u);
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
    // n x v is perpendicular to v and n, so dividing by its dot with u gives a.u = 1 and a.v = 0;
    // b is the mirror case. With u = (1, 0, 0) and v = (0.6, 0.8, 0), a = (1, -0.75, 0) and b =
    // (0, 1.25, 0), so the offset (1.6, 0.8, 0) measures s = 1, t = 1.
    cross(n, v, nv);
    cross(n, u, nu);
    scale(1 / dot(nv, u), nv, scan.a);
    scale(1 / dot(nu, v), nu, scan.b);
    scan.normal = n;
    scan.eps2 = eps * eps;

    // Rows of constant v index in turn, each along increasing u index; the
    // row below is walked alongside for the t order and the v legs.  Each
    // row's points and t coordinates are kept for the next row (rows longer
    // than the buffer recompute the rest).
    constexpr int kRow = 32;
    struct Kept {
        double q[3];
        double t;
    };
    Kept rows[2][kRow];
    Kept* kept_below = rows[0];
    Kept* kept_row = rows[1];
    const int dim = patch->dim;
    KV_SNODE* below = nullptr;
    for (KV_SNODE* row = patch->node0; row && row->Pw; row = row->vnext) {
        double prev_s = 0;
        double prev_q[3] = {0, 0, 0};
        KV_SNODE* under = below;
        int i = 0;
        for (KV_SNODE* x = row; x && x->Pw; x = x->unext, ++i) {
            double q[3], c[3];
            control_point(dim, x, homogeneous, q);
            scan.coords(q, c);
            scan.s_lo = c[0] < scan.s_lo ? c[0] : scan.s_lo;
            scan.s_hi = c[0] > scan.s_hi ? c[0] : scan.s_hi;
            scan.t_lo = c[1] < scan.t_lo ? c[1] : scan.t_lo;
            scan.t_hi = c[1] > scan.t_hi ? c[1] : scan.t_hi;
            scan.h_lo = c[2] < scan.h_lo ? c[2] : scan.h_lo;
            scan.h_hi = c[2] > scan.h_hi ? c[2] : scan.h_hi;
            // The first node of a row has no predecessor, so prev_s is not compared there. Equal
            // neighbours still count as monotone; only a step backwards clears the flag.
            scan.monotone &= x == row || !(c[0] < prev_s);
            prev_s = c[0];
            if (under) {
                double p[3], cp[3];
                const double* pp = p;
                // Only the t coordinate of the node below is needed, so cp[1] alone is set from
                // the buffer.
                if (i < kRow) {
                    pp = kept_below[i].q;
                    cp[1] = kept_below[i].t;
                } else {
                    control_point(dim, under, homogeneous, p);
                    scan.coords(p, cp);
                }
                scan.monotone &= !(c[1] < cp[1]);
                scan.tilt(pp, q);
                under = under->unext;
            }
            if (x != row) scan.tilt(prev_q, q);
            for (int k = 0; k < 3; ++k) prev_q[k] = q[k];
            if (i < kRow) {
                for (int k = 0; k < 3; ++k) kept_row[i].q[k] = q[k];
                kept_row[i].t = c[1];
            }
        }
        below = row;
        // Swapping the pointers makes the row just scanned the one below and leaves the older
        // buffer to be overwritten.
        Kept* t = kept_below;
        kept_below = kept_row;
        kept_row = t;
    }

    // The origin is the low s, low t corner, moved to the middle of the height range so that thick
    // is a half thickness: heights -1 to 3 shift it by 1 along n and give thick 2.
    for (int k = 0; k < 3; ++k)
        bound->origin[k] =
            P[k] + scan.s_lo * u[k] + scan.t_lo * v[k] + (scan.h_lo + scan.h_hi) / 2 * n[k];
    bound->ulen = scan.s_hi - scan.s_lo;
    bound->vlen = scan.t_hi - scan.t_lo;
    bound->thick = (scan.h_hi - scan.h_lo) / 2;

    const double small = 0.01 * kv_tol_dist;
    // 1 is the largest bend and stays for a folded net or a side too short to judge. Otherwise it
    // grows with the steepest leg: with u and v square and w = 0.25, I = 0.5 and J = 1.25 give
    // 0.4, while a flat net gives 0.
    bound->bend = 1.0;
    if (scan.monotone && bound->ulen >= small && bound->vlen >= small) {
        const double c = dot(u, v);
        const double w = scan.w;
        const double I = 2 * w * (1 + c);
        const double J = (1 - c * c) * (1 - w) + I;
        if (J != 0) bound->bend = I / J;
    }
    return 0;
}

int kv_pt_near_patch_bound(const KV_PATCH_BOUND* bound, const double* point, double tol,
                           double* st)
{
    // Compared as squares to spare a root; a point exactly at the limit counts as near.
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
    // Radius and half thickness both come off the distance from axis to parallelogram: 4 with
    // radius 1 and thick 0.5 leaves 2.5. Overlap gives 0, not a negative gap.
    return r > d ? 0.0 : d - r;
}

int kv_patch_bounds_near(const KV_PATCH_BOUND* a, const KV_PATCH_BOUND* b, double x)
{
    // A missing bound can rule nothing out, so the pair is reported as near.
    if (!a || !b) return 1;
    double m = x + a->thick + b->thick;
    if (m < kv_tol_dist) m = kv_tol_dist;
    // The distance between origins is an upper limit on the separation, so it can settle the
    // answer before the costlier edge tests.
    double best = std::sqrt((a->origin[0] - b->origin[0]) * (a->origin[0] - b->origin[0]) +
                            (a->origin[1] - b->origin[1]) * (a->origin[1] - b->origin[1]) +
                            (a->origin[2] - b->origin[2]) * (a->origin[2] - b->origin[2]));
    if (m > best) return 1;
    // Two parallelograms come closest, or cross, at an edge of one of them, but it may be either
    // one, so both orders are tried.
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
            // From here on m is at most best, so a distance that does not improve best cannot be
            // below m and needs no test of its own.
            if (d < best) {
                best = d;
                if (m > d) return 1;
            }
        }
    }
    return 0;
}
