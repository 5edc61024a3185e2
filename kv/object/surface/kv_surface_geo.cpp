// kv_surface_geo.cpp: the box, transform and span slots of KV_SURFACE.
//
// The transforms visit the control net row by row from node0; a missing
// point or a short row stops them with -1, the points already moved staying
// moved, as for the curve classes.
#include <cmath>

#include "kv/eval/surface/kv_bibez.h"
#include "kv/eval/numeric/kv_mmbox.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/surface/kv_srf_setup.h"
#include "kv/object/surface/kv_surface.h"

namespace {

// The cast is unchecked, so each slot below relies on being handed an object that really is a
// KV_SURFACE.
KV_SURFACE* as_srf_surface_geo(KV_OB* ob)
{
    return static_cast<KV_SURFACE*>(ob);
}

// A flag of -1 in either direction means each point is stored as (w*x, w*y, ..., w). The moves
// below must then multiply any Euclidean vector by the weight Q[dim] before mixing it with Q.
bool homogeneous(const KV_SURFACE* srf)
{
    return srf->ratu == -1 || srf->ratv == -1;
}

// Calls fn(point) on every control point of the net: 0, or -1 at the first
// missing point or short row.
template <class Fn> int each_point(KV_SURFACE* srf, Fn fn)
{
    // The net has mu + nu points per row and mv + nv rows. Since fn changes the points in place, a
    // caller that gets -1 has no way to tell how many were already changed.
    KV_SNODE* row = srf->node0;
    for (int j = 0; j < srf->mv + srf->nv; ++j, row = row->vnext) {
        if (!row) return -1;
        KV_SNODE* x = row;
        for (int i = 0; i < srf->mu + srf->nu; ++i, x = x->unext) {
            if (!x || !x->Pw) return -1;
            fn(x->Pw);
        }
    }
    return 0;
}

bool movable(KV_SURFACE* srf)
{
    return srf->dim > 0 && srf->node0 && srf->mu + srf->nu >= 2 && srf->mv + srf->nv >= 2;
}

// 1 when the linear part (first dim rows and columns) is a non-zero
// multiple of an orthogonal matrix, so that spheres stay spheres.
bool similarity(double** rows, int dim)
{
    // The sum is the squared length of the first column, which every other column must share.
    // Doubling in 3D gives scale 4, diagonal products 4 and mixed products 0, so it passes;
    // diag(2, 2, 3) fails because its last product is 9.
    double scale = 0.0;
    for (int i = 0; i < dim; ++i) scale += rows[i][0] * rows[i][0];
    // Written as a negated comparison so that a NaN is refused along with a zero column.
    if (!(scale > 0.0)) return false;
    const double tol = kv_tol_rel * scale;
    for (int a = 0; a < dim; ++a)
        for (int b = a; b < dim; ++b) {
            double dot = 0.0;
            for (int i = 0; i < dim; ++i) dot += rows[i][a] * rows[i][b];
            if (std::fabs(dot - (a == b ? scale : 0.0)) > tol) return false;
        }
    return true;
}

// The two directions' non-zero span starts from node0, then the end knot.
int breaks(KV_SURFACE* srf, bool in_u, double* out)
{
    // Nodes on one multiple knot share a cell, so a span is non-zero when the cell addresses
    // differ; the values are not compared. Cells A B B C over three spans give count 2 and out =
    // A, B, C, hence out needs room for count + 1 values.
    KV_SNODE* x = srf->node0;
    const int n = in_u ? srf->nu : srf->nv;
    int count = 0;
    for (int i = 0; i < n; ++i) {
        KV_SNODE* y = x ? (in_u ? x->unext : x->vnext) : nullptr;
        if (!x || !y) return -1;
        const double* a = in_u ? x->u : x->v;
        const double* b = in_u ? y->u : y->v;
        if (!a || !b) return -1;
        if (a != b) {
            if (out) out[count] = *a;
            ++count;
        }
        x = y;
    }
    const double* end = in_u ? x->u : x->v;
    if (out) out[count] = *end;
    return count;
}

}  // namespace

KV_BOX* kv_srf_box_slot(KV_OB* ob)
{
    KV_SURFACE* srf = as_srf_surface_geo(ob);
    if (srf->dim < 1) return nullptr;
    // A box with max[0] below min[0] counts as stale and is computed again; any other box is
    // returned as it stands. The returned pointer is the surface's own box, not a copy.
    if (srf->box && !(srf->box->max[0] < srf->box->min[0])) return srf->box;
    kv_srf_set_box(srf);
    return srf->box;
}

int kv_srf_update_box_slot(KV_OB* ob)
{
    KV_SURFACE* srf = as_srf_surface_geo(ob);
    // Only a box that already exists is refreshed. A surface without one gets it when
    // kv_srf_box_slot is next asked.
    if (srf->box) {
        kv_box_set_stale(srf->box);
        kv_srf_box_slot(ob);
    }
    return 0;
}

int kv_srf_get_box_slot(KV_OB* ob, double* min, double* max)
{
    return kv_box_to_corners(kv_srf_box_slot(ob), min, max, as_srf_surface_geo(ob)->dim);
}

int kv_srf_put_box_slot(KV_OB* ob, const double* min, const double* max)
{
    KV_SURFACE* srf = as_srf_surface_geo(ob);
    return kv_box_from_corners(&srf->box, min, max, srf->dim);
}

int kv_srf_mirror_slot(KV_OB* ob, const double* p, const double* n)
{
    KV_SURFACE* srf = as_srf_surface_geo(ob);
    if (!movable(srf) || !p || !n) return -1;
    // The properties go before the first point moves, so none remain even when the walk stops
    // early with -1.
    kv_prop_free_all(&srf->props);
    const int dim = srf->dim;
    const bool hom = homogeneous(srf);
    double pn = 0.0;
    for (int c = 0; c < dim; ++c) pn += p[c] * n[c];
    const int r = each_point(srf, [&](double* Q) {
        double qn = 0.0;
        for (int c = 0; c < dim; ++c) qn += Q[c] * n[c];
        // This is Q - 2((Q - p).n)n with p scaled by the weight, and it is a true reflection only
        // for n of unit length. With p = n = (0,0,1) and Q = (2,3,4), k is 2(1 - 4) = -6 and z
        // becomes -2.
        const double k = 2.0 * ((hom ? Q[dim] : 1.0) * pn - qn);
        for (int c = 0; c < dim; ++c) Q[c] += k * n[c];
    });
    kv_srf_update_box_slot(ob);
    return r;
}

int kv_srf_scale_slot(KV_OB* ob, const double* p, double s)
{
    KV_SURFACE* srf = as_srf_surface_geo(ob);
    if (!movable(srf) || !p) return -1;
    kv_prop_free_all(&srf->props);
    const int dim = srf->dim;
    const bool hom = homogeneous(srf);
    const int r = each_point(srf, [&](double* Q) {
        const double w = hom ? Q[dim] : 1.0;
        // The weight itself stays, so only the position scales about p. In one coordinate with p =
        // 1, s = 3 and Q = (4, w = 2), the result is 3(4 - 2) + 2 = 8, which is 4 after division,
        // as 1 + 3(2 - 1) demands.
        for (int c = 0; c < dim; ++c) Q[c] = s * (Q[c] - w * p[c]) + w * p[c];
    });
    if (srf->box) kv_box_scale(srf->box, p, s, dim);
    return r;
}

int kv_srf_translate_slot(KV_OB* ob, const double* v)
{
    KV_SURFACE* srf = as_srf_surface_geo(ob);
    if (!movable(srf) || !v) return -1;
    kv_prop_free_all(&srf->props);
    const int dim = srf->dim;
    const bool hom = homogeneous(srf);
    const int r = each_point(srf, [&](double* Q) {
        const double w = hom ? Q[dim] : 1.0;
        // Adding w * v moves the quotient Q/w by exactly v.
        for (int c = 0; c < dim; ++c) Q[c] += w * v[c];
    });
    if (srf->box) kv_box_translate(srf->box, v, dim);
    return r;
}

int kv_srf_transform_slot(KV_OB* ob, double** rows)
{
    KV_SURFACE* srf = as_srf_surface_geo(ob);
    if (!movable(srf) || !rows) return -1;
    const int dim = srf->dim;
    kv_prop_free_all(&srf->props);
    bool projective = false;
    // Non-zero entries in the last row ahead of its corner make the divisor differ from point to
    // point. The matrix has dim + 1 rows and columns and acts on column vectors, its last column
    // holding the translation.
    for (int c = 0; c < dim; ++c) projective = projective || rows[dim][c] != 0.0;
    // Forms that only similarities keep: a sheared or unevenly scaled
    // sphere is no sphere.
    if (srf->stype >= 2 && srf->stype <= 6 && (projective || !similarity(rows, dim)))
        srf->stype = 0;
    const bool rational = srf->ratu || srf->ratv;
    double divide = 1.0;
    if (!rational) {
        if (projective) {
            // A projective map gives each point its own weight, so the net needs a weight slot
            // before the walk writes Q[dim].
            if (!kv_srf_make_rational(srf)) return -1;
        } else {
            // Without weights the corner entry is a divisor common to all points: a corner of 2
            // halves every mapped coordinate.
            divide = rows[dim][dim];
            if (divide == 0.0) return -1;
        }
    }
    bool turn_back = false;
    // The matrix is linear only on (w*x, w), so nets that keep Euclidean points beside their
    // weights are converted first and turned back afterwards.
    if (srf->ratu == 1 || srf->ratv == 1) {
        kv_srf_to_homogeneous(srf);
        turn_back = true;
    }
    // Tested again rather than reusing rational, because kv_srf_make_rational may have added
    // weights in between.
    const bool weighted = srf->ratu || srf->ratv;
    double in[KV_MAX_STREAM_DIM + 1];
    if (dim > KV_MAX_STREAM_DIM) return -1;
    const int r = each_point(srf, [&](double* Q) {
        // Each output sum needs all the old coordinates, so they are copied before Q is
        // overwritten.
        for (int c = 0; c < dim; ++c) in[c] = Q[c];
        in[dim] = weighted ? Q[dim] : 1.0;
        for (int i = 0; i <= dim; ++i) {
            if (i == dim && !weighted) break;
            double sum = 0.0;
            for (int c = 0; c <= dim; ++c) sum += rows[i][c] * in[c];
            Q[i] = sum;
        }
        if (!weighted)
            for (int c = 0; c < dim; ++c) Q[c] /= divide;
        else if (!(Q[dim] > 0.0))
            turn_back = false;
    });
    // Turning back divides by the weights. One mapped weight that is not positive clears
    // turn_back, and the whole surface then stays homogeneous.
    if (turn_back) kv_srf_to_euclidean(srf);
    kv_srf_update_box_slot(ob);
    return r;
}

int kv_srf_span_count_slot(KV_OB* ob, int* nu, int* nv)
{
    KV_SURFACE* srf = as_srf_surface_geo(ob);
    // Both directions are counted before either result is stored, so a failure leaves nu and nv
    // untouched.
    const int cu = breaks(srf, true, nullptr), cv = breaks(srf, false, nullptr);
    if (cu < 0 || cv < 0) return -1;
    if (nu) *nu = cu;
    if (nv) *nv = cv;
    return 0;
}

int kv_srf_span_breaks_slot(KV_OB* ob, double* ubreaks, double* vbreaks)
{
    KV_SURFACE* srf = as_srf_surface_geo(ob);
    // Each array needs one more entry than its span count, and a null array is skipped. The u
    // values may already be written when the v direction fails.
    if (breaks(srf, true, ubreaks) < 0 || breaks(srf, false, vbreaks) < 0) return -1;
    return 0;
}
