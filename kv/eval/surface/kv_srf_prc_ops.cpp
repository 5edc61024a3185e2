// kv_srf_prc_ops.cpp: procedural-surface records: building, boxes, poles,
// slabs, freezing and splitting.
//
// Everything that samples the surface evaluates the procedure itself: the
// control net of a procedural surface only approximates it.
#include "kv/eval/surface/kv_srf_prc_ops.h"

#include <cmath>

#include "kv/construct/surface/kv_srf_bez_split.h"
#include "kv/eval/numeric/kv_mmbox.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/eval/numeric/kv_scratch.h"
#include "kv/eval/surface/kv_srf_prc.h"
#include "kv/eval/surface/kv_srf_sample.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/surface/kv_srf_setup.h"
#include "kv/object/base/kv_vec.h"

namespace {

// Builds procedural-surface records and derives boxes, pole flags, bounding slabs, frozen nets and
// split halves from the procedure's own points. The sampling routines receive small callbacks that
// turn a surface point into the quantity to be bounded: a distance to a corner, oblique
// coordinates or the tilt of the normal. Freezing ties the parts together: it moves the net onto
// the procedure, then refreshes the box and finally the poles, whose tolerance depends on that
// box. Splitting subdivides the bare net with the records detached, then freezes both halves.
KV_SRF_PRC* record_of(KV_SURFACE* srf)
{
    return srf ? static_cast<KV_SRF_PRC*>(kv_prop_get(&srf->props, KV_PROP_SRF_PRC)) : nullptr;
}

// Callers read the domain by dereferencing these four knot pointers, so this must hold first; s
// itself must not be null.
bool has_domain(const KV_SURFACE* s)
{
    return s->node0 && s->noden && s->node0->u && s->node0->v && s->noden->u && s->noden->v;
}

// The point (and, with d1, the partials) from the procedure; false when it
// failed.
bool prc_point(KV_SURFACE* srf, double u, double v, double* P, double* Pu = nullptr,
               double* Pv = nullptr)
{
    KV_SRF_PRC* r = record_of(srf);
    if (!r || !r->methods || !r->methods->eval) return false;
    // Pu alone selects the derivative call, so Pv has to be given along with it.
    if (Pu) {
        double* out[3] = {P, Pu, Pv};
        return r->methods->eval(u, v, 1, 1, srf, out) > 0;
    }
    double* out[1] = {P};
    return r->methods->eval(u, v, 0, 0, srf, out) > 0;
}

// Drops every entry of the list but the procedure record, without
// allocating.
void keep_record_only(KV_SURFACE* srf)
{
    KV_PROP* keep = nullptr;
    // Walking the link addresses lets the entry be unhooked without tracking its predecessor. It
    // has to be out of the list before the list is freed; with no record present the list simply
    // ends up empty.
    for (KV_PROP** link = &srf->props; *link; link = &(*link)->next) {
        if ((*link)->key == KV_PROP_SRF_PRC) {
            keep = *link;
            *link = keep->next;
            keep->next = nullptr;
            break;
        }
    }
    kv_prop_free_all(&srf->props);
    srf->props = keep;
}

double largest_extent(const KV_SURFACE* srf)
{
    const KV_BOX* b = srf->box;
    // A missing or inverted box counts as extent 0, which makes the callers fall back to their
    // smallest tolerance.
    if (!b || !b->min || !b->max || srf->dim < 1 || b->max[0] < b->min[0]) return 0.0;
    double e = 0.0;
    for (int c = 0; c < srf->dim; ++c) e = std::fmax(e, b->max[c] - b->min[c]);
    return e;
}

struct CornerDist {
    const double* corner;
    int dim;
};

int corner_dist(double u, double v, KV_SURFACE* srf, void* data, double* out)
{
    const CornerDist* cd = static_cast<const CornerDist*>(data);
    // The buffer holds at most 16 coordinates; kv_srf_prc_set_poles rejects larger dimensions
    // before sampling with this callback.
    double P[16];
    if (!prc_point(srf, u, v, P)) return 1;
    out[0] = kv_v_dist(P, cd->corner, cd->dim);
    return 0;
}

// Frame of a slab: C is the patch centre, N the unit normal, and Us and Vs are the dual vectors
// that read off the coordinates along the two generally non-perpendicular edge directions.
struct SlabFrame {
    double C[3], Us[3], Vs[3], N[3];
};

// Gives the coefficients a, b, c of P - C = a U + b V + c N. Plain dot products with U and V would
// mix a and b whenever the two directions are not perpendicular, hence the dual vectors.
int oblique(double u, double v, KV_SURFACE* srf, void* data, double* out)
{
    const SlabFrame* f = static_cast<const SlabFrame*>(data);
    double P[3];
    if (!prc_point(srf, u, v, P)) return 1;
    const double D[3] = {P[0] - f->C[0], P[1] - f->C[1], P[2] - f->C[2]};
    out[0] = kv_v_dot(D, f->Us, 3);
    out[1] = kv_v_dot(D, f->Vs, 3);
    out[2] = kv_v_dot(D, f->N, 3);
    return 0;
}

// (n.N, 1 - (n.N)^2) of the unit normal n; (0, 1) where there is none.
int normal_cone(double u, double v, KV_SURFACE* srf, void* data, double* out)
{
    const SlabFrame* f = static_cast<const SlabFrame*>(data);
    double P[3], Pu[3], Pv[3], n[3];
    if (!prc_point(srf, u, v, P, Pu, Pv)) return 1;
    kv_v_cross(Pu, Pv, n);
    const double len = kv_v_len(n, 3);
    // A vanishing normal gives d = 0, which lies outside the cone tested by the slab routine, so a
    // singular point counts as fully bent.
    const double d = len > kv_eps ? kv_v_dot(n, f->N, 3) / len : 0.0;
    out[0] = d;
    out[1] = 1.0 - d * d;
    return 0;
}

}  // namespace

KV_SRF_PRC*
kv_bld_srf_prc(KV_SURFACE* owner, double param, int option, KV_SRF_PRC* master, void* data,
               int (*eval)(double u, double v, int nu, int nv, KV_SURFACE* srf, double** out),
               int (*bound)(KV_SURFACE* srf, int mode, KV_BOX* box),
               void (*free_fn)(KV_SRF_PRC** record))
{
    // Fields not named here start at zero (a zeroed record is its data's
    // sole owner).
    const KV_SRF_PRC_METHODS table{nullptr, eval, nullptr, nullptr, bound, nullptr, free_fn};
    KV_SRF_PRC init{};
    init.owner = owner;
    init.param = param;
    init.option = option;
    init.data = data;
    auto* r = static_cast<KV_SRF_PRC*>(kv_alloc_zero(1, sizeof(KV_SRF_PRC)));
    auto* m = static_cast<KV_SRF_PRC_METHODS*>(kv_alloc(sizeof(KV_SRF_PRC_METHODS)));
    if (r && m) {
        *m = table;
        *r = init;
        r->master = master ? master : r;
        r->methods = m;
        // Joining the master's ring keeps common data from being released once per record. A
        // master with different data is only referred to.
        if (master && master->data == data) kv_srf_prc_share(master, r);
        return r;
    }
    // Only the two blocks allocated here are released; after a failure data still belongs to the
    // caller.
    kv_free(&r, sizeof(KV_SRF_PRC));
    kv_free(&m, sizeof(KV_SRF_PRC_METHODS));
    return nullptr;
}

int kv_srf_prc_box(KV_SURFACE* srf, int mode, KV_BOX* box)
{
    KV_SRF_PRC* r = record_of(srf);
    if (!r) return 1;
    if (r->methods && r->methods->bound) return r->methods->bound(srf, mode, box);
    return kv_srf_prc_box_default(srf, mode, box);
}

int kv_srf_prc_box_default(KV_SURFACE* srf, int mode, KV_BOX* box)
{
    if (!srf || !box || !box->min || !box->max || srf->dim < 1 || srf->dim > 3 || !has_domain(srf))
        return 1;
    const int dim = srf->dim;
    double lo[3], hi[3];
    KV_BOX scratch{lo, hi};
    // The span cache is saved here and put back after sampling, so asking for a box does not move
    // the current span.
    KV_SNODE* cursor = srf->node;
    // Mode 1 begins at the cached span and stops after the first non-empty one; without a cached
    // span it begins at node0.
    KV_SNODE* start = mode == 1 && cursor ? cursor : srf->node0;
    const double umax = *srf->noden->u, vmax = *srf->noden->v;
    bool first = true, done = false;
    int result = 0;
    for (KV_SNODE* row = start;
         row && !done && row->v && row->vnext && row->vnext->v && *row->v < vmax;
         row = row->vnext) {
        const double va = *row->v, vb = *row->vnext->v;
        // Repeated knots make empty spans, which are skipped. With u knots 0, 0, 1, 2 and umax =
        // 2, the inner loop skips 0 to 0, samples 0 to 1 and 1 to 2, and ends at 2.
        if (!(vb > va)) continue;
        for (KV_SNODE* x = row; x && x->u && x->unext && x->unext->u && *x->u < umax;
             x = x->unext) {
            const double ua = *x->u, ub = *x->unext->u;
            if (!(ub > ua)) continue;
            result = kv_srf_sample_box(srf, ua, va, ub, vb, dim, nullptr, nullptr, kv_tol_dist,
                                       &scratch, 0, nullptr, nullptr, nullptr, nullptr);
            // The first span's box is copied (a union with no box).
            if (result == 0) kv_box_union(first ? nullptr : box, &scratch, box, dim);
            first = false;
            done = result != 0 || mode == 1;
            if (done) break;
        }
    }
    srf->node = cursor;
    // Also fails when no non-empty span was found, in which case box was never written.
    return result != 0 || first ? 1 : 0;
}

int kv_srf_prc_set_poles(KV_SURFACE* srf)
{
    if (!kv_srf_is_prc(srf) || !has_domain(srf) || srf->dim < 1 || srf->dim > 16) return -1;
    srf->poleu = srf->polev = 0;
    double tol = 10 * kv_tol_dist;
    const double extent = largest_extent(srf);
    // The two rules meet at an extent of 10: extent 4 gives 10 kv_tol_dist, extent 250 gives 250
    // kv_tol_dist.
    if (extent > 10) tol = extent * kv_tol_dist;
    const double u0 = *srf->node0->u, v0 = *srf->node0->v;
    const double u1 = *srf->noden->u, v1 = *srf->noden->v;
    // The first corner of each side in the order v = v0, u = u1, v = v1, u = u0; the switch below
    // relies on this order.
    const double corners[4][2] = {{u0, v0}, {u1, v0}, {u0, v1}, {u0, v0}};
    const int check = 1;
    const KV_SAMPLE_LIMITS lim{1, nullptr, &check, nullptr, &tol};
    for (int side = 0; side < 4; ++side) {
        double corner[16];
        if (!prc_point(srf, corners[side][0], corners[side][1], corner)) continue;
        CornerDist cd{corner, srf->dim};
        double lo = 0.0, hi = 0.0;
        KV_BOX box{&lo, &hi};
        // A nonzero result, whether the limit was exceeded or sampling failed, leaves the side's
        // flag unset.
        if (kv_srf_sample_edge(srf, side, u0, v0, u1, v1, 10, 1, 1, corner_dist, &cd, &box, &lim) !=
            0)
            continue;
        // Each flag is 1 for a pole at the start of its parameter, 2 at the end and 3 at both. For
        // poleu the end side comes first, so a pole at u1 sets 2 and one at u0 then raises it to
        // 3.
        switch (side) {
        case 0: srf->polev = 1; break;
        case 1: srf->poleu = 2; break;
        case 2: srf->polev = srf->polev == 1 ? 3 : 2; break;
        default: srf->poleu = srf->poleu == 2 ? 3 : 1; break;
        }
    }
    return 0;
}

int kv_srf_prc_freeze(KV_SURFACE* srf)
{
    if (!kv_srf_is_prc(srf) || !srf->node0 || srf->dim < 1) return -1;
    // Cached entries go first because they may describe the net that is about to change, while the
    // record is still needed to evaluate the points.
    keep_record_only(srf);
    const int dim = srf->dim;
    const bool homogeneous = srf->ratu == -1 || srf->ratv == -1;
    KV_SCRATCH<8> buf(static_cast<size_t>(dim));
    double* P = buf.data();
    int result = P ? 0 : -1;
    for (KV_SNODE* row = srf->node0; row && P; row = row->vnext) {
        for (KV_SNODE* x = row; x; x = x->unext) {
            if (!x->Pw || !x->u || !x->v) continue;
            if (!prc_point(srf, *x->u, *x->v, P)) {
                // The failure is remembered but the walk goes on, so the remaining nodes are still
                // moved onto the procedure.
                result = -1;
                continue;
            }
            // A homogeneous net stores coordinates already multiplied by the weight: with w = 2
            // the point (1, 3, 0) is stored as (2, 6, 0), and the weight after it stays 2.
            const double w = homogeneous ? x->Pw[dim] : 1.0;
            for (int c = 0; c < dim; ++c) x->Pw[c] = P[c] * w;
        }
    }
    kv_srf_set_forms(srf);
    if (!srf->box) srf->box = kv_bld_mmbox(dim);
    if (srf->box && kv_srf_prc_box(srf, 0, srf->box) != 0) {
        // No procedural box: the net's, with the record kept aside (the
        // box refresh drops the list).
        KV_PROP* list = srf->props;
        srf->props = nullptr;
        kv_srf_set_box(srf);
        srf->props = list;
    }
    // Must follow the box update, since the pole tolerance is taken from the box's largest extent.
    kv_srf_prc_set_poles(srf);
    srf->stype = 0;
    return result;
}

int kv_srf_prc_split(KV_SURFACE* srf, int dir, double t, KV_SURFACE* second)
{
    if (!kv_srf_is_prc(srf)) return 1;
    if (!second || second == srf) return -1;
    // The copy first: a failure leaves srf as it was.
    if (kv_srf_prc_copy(srf, second, 1) != 0) return -1;
    KV_PROP* list_a = srf->props;
    KV_PROP* list_b = second->props;
    // The subdivision works on plain nets, so neither list is within its reach; both are put back
    // before the result is tested, so a failed split loses no record.
    srf->props = second->props = nullptr;
    const int split =
        dir != 0 ? kv_srf_bez_split_v(srf, t, second) : kv_srf_bez_split_u(srf, t, second);
    srf->props = list_a;
    second->props = list_b;
    if (!split) return -1;
    // Both halves are frozen even when the first fails.
    const int a = kv_srf_prc_freeze(srf);
    const int b = kv_srf_prc_freeze(second);
    return a == 0 && b == 0 ? 0 : -2;
}

int kv_srf_prc_patch_slab(KV_SURFACE* srf, KV_PATCH_BOUND* bound)
{
    KV_SRF_PRC* r = record_of(srf);
    if (!r || !bound) return -1;
    if (r->methods && r->methods->patch_bound) return r->methods->patch_bound(srf, bound);
    if (srf->dim != 3 || !has_domain(srf)) return 2;
    const double u0 = *srf->node0->u, v0 = *srf->node0->v;
    const double u1 = *srf->noden->u, v1 = *srf->noden->v;
    const double eps = 0.001 * kv_tol_dist;
    SlabFrame f;
    double Pu[3], Pv[3], U[3], V[3];
    // The frame is taken at the middle of the domain; each tangent must have usable length before
    // it is normalized.
    if (!prc_point(srf, (u0 + u1) / 2, (v0 + v1) / 2, f.C, Pu, Pv)) return 2;
    const double lu = kv_v_len(Pu, 3), lv = kv_v_len(Pv, 3);
    if (lu < eps || lv < eps) return 2;
    kv_v_scale(1 / lu, Pu, U, 3);
    kv_v_scale(1 / lv, Pv, V, 3);
    kv_v_cross(U, V, f.N);
    const double ln = kv_v_len(f.N, 3);
    // U and V are unit vectors, so ln is the sine of the angle between them; a tiny value means
    // nearly parallel directions that span no plane.
    if (ln < eps) return 2;
    kv_v_scale(1 / ln, f.N, f.N, 3);
    double NV[3], NU[3];
    kv_v_cross(f.N, V, NV);
    kv_v_cross(f.N, U, NU);
    // Scaling makes Us.U = 1 while Us.V = Us.N = 0, and likewise for Vs. For U = (1, 0, 0) and V =
    // (0.6, 0.8, 0), Us is (1, -0.75, 0) and Vs is (0, 1.25, 0), so U + V reads as (1, 1). The
    // divisors are -ln and ln, already known to be nonzero.
    kv_v_scale(1 / kv_v_dot(NV, U, 3), NV, f.Us, 3);
    kv_v_scale(1 / kv_v_dot(NU, V, 3), NU, f.Vs, 3);

    // A tenth of the patch size is the sampling tolerance for the slab, but never less than
    // kv_tol_dist.
    const double tau = std::fmax(largest_extent(srf) / 10, kv_tol_dist);
    double lo[3], hi[3];
    KV_BOX box{lo, hi};
    if (kv_srf_sample_box(srf, u0, v0, u1, v1, 3, oblique, &f, tau, &box, 0, nullptr, nullptr,
                          nullptr, nullptr) != 0)
        return 2;
    // The first component is checked against its lower limit and the second against its upper one.
    // Both describe the same 30 degree cone: the cosine is sqrt(3)/2, and 1 - 3/4 = 0.25.
    const int min_check[2] = {1, 0}, max_check[2] = {0, 1};
    const double lower[2] = {std::sqrt(3.0) / 2, 0.0}, upper[2] = {0.0, 0.25};
    double clo[2], chi[2];
    KV_BOX cone{clo, chi};
    const int rc = kv_srf_sample_box(srf, u0, v0, u1, v1, 2, normal_cone, &f, 0.001, &cone, 1,
                                     min_check, max_check, lower, upper);
    if (rc < 0) return 2;

    for (int k = 0; k < 3; ++k) {
        // The origin is the low corner in U and V but the middle in N, which is why thick is half
        // the height. With lo = (-2, -1, -0.1) and hi = (2, 1, 0.3) it is C - 2U - V + 0.1N, with
        // ulen 4, vlen 2 and thick 0.2.
        bound->origin[k] = f.C[k] + lo[0] * U[k] + lo[1] * V[k] + (lo[2] + hi[2]) / 2 * f.N[k];
        bound->udir[k] = U[k];
        bound->vdir[k] = V[k];
        bound->normal[k] = f.N[k];
    }
    bound->ulen = hi[0] - lo[0];
    bound->vlen = hi[1] - lo[1];
    bound->thick = (hi[2] - lo[2]) / 2;
    // The sampled maximum of 1 - (n.N)^2 is capped, since a squared sine cannot exceed 1.
    bound->bend = rc == 1 ? 1.0 : std::fmin(chi[1], 1.0);
    return 0;
}
