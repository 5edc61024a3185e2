// kv_cap_util.cpp: capsule trees.
//
// The builder cuts the span's homogeneous control polygon by de Casteljau's
// construction, once per interval, on one polygon that shrinks from the
// left; each interval's Euclidean polygon then gives the capsule: the axis
// runs parallel to the chord through the polygon's centroid, and the radius
// is the largest offset of a control point from it (the convex hull holds
// the arc).  Degrees up to 32 work on the stack, higher ones on the heap.
#include "kv/eval/curve/kv_cap_util.h"

#include <cmath>

#include "kv/construct/kv_err_hook.h"
#include "kv/eval/curve/kv_bs_prc.h"
#include "kv/eval/numeric/kv_v_value.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"

namespace {

// Highest degree whose two working polygons fit on the stack: 2 * 33 points of four doubles.
constexpr int kStackDegree = 32;
// Sizes the array of mapped parameters in kv_cap_build, which refuses more intervals than this.
constexpr int kMaxIntervals = 9;

// A capsule shrunk to a point. The direction is still a unit vector, so code that projects on the
// axis keeps working and the zero length clamps the result to the start.
void point_capsule(const double* Q0, KV_CAPSULE* cap)
{
    for (int c = 0; c < 3; ++c) {
        cap->start[c] = Q0[c];
        cap->axis_dir[c] = c == 0 ? 1.0 : 0.0;
    }
    cap->axis_len = cap->radius = cap->bend = 0.0;
}

// The capsule of the Euclidean polygon Q (m + 1 points, stride 4, the
// coordinates beyond dim zero).
void capsule_of(const double* Q, int m, KV_CAPSULE* cap)
{
    const double* Q0 = Q;
    const double* Qm = Q + 4 * m;
    double c[3], len2 = 0.0;
    for (int k = 0; k < 3; ++k) {
        c[k] = Qm[k] - Q0[k];
        len2 += c[k] * c[k];
    }
    double len = std::sqrt(len2);
    if (len < kv_eps10) {
        // A closed span: its arc can go far from Q(0), so it is bounded as a
        // polygon turning back, along the direction of its farthest point.
        int far = 0;
        double far2 = 0.0;
        // The two end points are left out: they coincide within kv_eps10 in this branch and give
        // no direction.
        for (int j = 1; j < m; ++j) {
            double d2 = 0.0;
            for (int k = 0; k < 3; ++k) d2 += (Q[4 * j + k] - Q0[k]) * (Q[4 * j + k] - Q0[k]);
            if (d2 > far2) {
                far2 = d2;
                far = j;
            }
        }
        if (std::sqrt(far2) < kv_eps10) {
            point_capsule(Q0, cap);
            return;
        }
        const double dfar = std::sqrt(far2);
        for (int k = 0; k < 3; ++k) {
            cap->axis_dir[k] = (Q[4 * far + k] - Q0[k]) / dfar;
            cap->start[k] = Q0[k];
        }
        // Q(0) projects to 0, so the range starts there and only grows. The squared offset comes
        // from Pythagoras: v = (3, 4) on the axis (1, 0) has s = 3 and v2 = 25, leaving 16, an
        // offset of 4.
        double lo = 0.0, hi = 0.0, r2 = 0.0;
        for (int j = 0; j <= m; ++j) {
            double s = 0.0, v2 = 0.0;
            for (int k = 0; k < 3; ++k) {
                const double v = Q[4 * j + k] - Q0[k];
                s += v * cap->axis_dir[k];
                v2 += v * v;
            }
            lo = s < lo ? s : lo;
            hi = s > hi ? s : hi;
            r2 = v2 - s * s > r2 ? v2 - s * s : r2;
        }
        for (int k = 0; k < 3; ++k) cap->start[k] += lo * cap->axis_dir[k];
        cap->axis_len = hi - lo;
        cap->radius = std::sqrt(r2);
        // Marks a polygon that turns back. The monotone case below gives at most 1, so 3 cannot be
        // confused with a measured bend.
        cap->bend = 3.0;
        return;
    }
    for (int k = 0; k < 3; ++k) {
        cap->axis_dir[k] = c[k] / len;
        cap->start[k] = Q0[k];
    }
    cap->axis_len = len;
    cap->radius = cap->bend = 0.0;
    // A degree-one span is its own chord, so radius and bend are exactly zero.
    if (m == 1) return;
    // Moving the axis to the centroid spreads the offsets over both sides. For (0, 0), (2, 3), (4,
    // 0) the centroid is (2, 1) and ga is 2, so the axis starts at (0, 1); the offsets are 1, 2, 1
    // and the radius is 2, where an axis on the chord would need 3.
    double g[3] = {0.0, 0.0, 0.0};
    for (int j = 0; j <= m; ++j)
        for (int k = 0; k < 3; ++k) g[k] += Q[4 * j + k];
    double ga = 0.0;
    for (int k = 0; k < 3; ++k) {
        g[k] /= m + 1;
        ga += (g[k] - Q0[k]) * cap->axis_dir[k];
    }
    double r2 = 0.0;
    for (int k = 0; k < 3; ++k) {
        cap->start[k] = g[k] - ga * cap->axis_dir[k];
        r2 += (Q0[k] - cap->start[k]) * (Q0[k] - cap->start[k]);
    }
    double hi = len, lo = 0.0, prev = 0.0, h = 1.0;
    bool monotone = true;
    for (int j = 1; j <= m; ++j) {
        double s = 0.0, v2 = 0.0, leg2 = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double v = Q[4 * j + k] - cap->start[k];
            const double leg = Q[4 * j + k] - Q[4 * (j - 1) + k];
            s += v * cap->axis_dir[k];
            v2 += v * v;
            leg2 += leg * leg;
        }
        // Only inner points may stretch the axis. The last one projects to len by construction,
        // and rounding in its s must not make the polygon look as if it turned back.
        if (j < m) {
            if (s > hi) {
                hi = s;
                monotone = false;
            } else if (s < lo) {
                lo = s;
                monotone = false;
            }
        }
        if (v2 - s * s > r2) r2 = v2 - s * s;
        // h keeps the smallest squared cosine between a leg and the axis. In the example above
        // both legs, (2, 3) and (2, -3), give 4/13, so the bend is 9/13. One leg that does not
        // advance ends this for good.
        if (monotone) {
            if (s - prev > 0.0) {
                const double cos2 = (s - prev) * (s - prev) / leg2;
                if (cos2 < h) h = cos2;
            } else {
                monotone = false;
            }
        }
        prev = s;
    }
    if (monotone) {
        cap->bend = 1.0 - h;
    } else {
        // The axis now has to cover all projections: with lo = -1 and hi = 4 it is 5 long and its
        // start moves back by 1.
        cap->bend = 3.0;
        cap->axis_len = hi - lo;
        for (int k = 0; k < 3; ++k) cap->start[k] += lo * cap->axis_dir[k];
    }
    cap->radius = std::sqrt(r2);
}

// In place on W (m + 1 points of four doubles): W becomes the part after s;
// the part before it goes to E when E is not null.
void cut(double* W, double* E, int m, double s)
{
    if (E)
        for (int k = 0; k < 4; ++k) E[k] = W[k];
    // Ascending j reads each right neighbour before this pass overwrites it. After pass r, W's
    // first point is point r of the left part. For values 0, 4, 0 and s = 0.5, E becomes 0, 2, 2
    // and W becomes 2, 2, 0. The weight is blended like a coordinate, so rational arcs are cut
    // exactly.
    for (int r = 1; r <= m; ++r) {
        for (int j = 0; j <= m - r; ++j)
            for (int k = 0; k < 4; ++k)
                W[4 * j + k] = (1.0 - s) * W[4 * j + k] + s * W[4 * (j + 1) + k];
        if (E)
            for (int k = 0; k < 4; ++k) E[4 * r + k] = W[k];
    }
}

}  // namespace

KV_CAPSULE* kv_cap_new()
{
    return static_cast<KV_CAPSULE*>(kv_alloc(sizeof(KV_CAPSULE)));
}

void kv_cap_free(KV_CAPSULE** cap)
{
    kv_free(cap, sizeof(KV_CAPSULE));
}

KV_CAPSULE* kv_cap_copy(const KV_CAPSULE* src, KV_CAPSULE* dst, int dim)
{
    if (!src) return dst;
    if (!dst) dst = kv_cap_new();
    if (!dst) return nullptr;
    dst->axis_len = src->axis_len;
    dst->radius = src->radius;
    dst->bend = src->bend;
    // Coordinates from dim up keep whatever dst held, which in a new capsule is uninitialised.
    for (int k = 0; k < dim && k < 3; ++k) {
        dst->start[k] = src->start[k];
        dst->axis_dir[k] = src->axis_dir[k];
    }
    return dst;
}

KV_CAPTREE* kv_captree_new(double t0, double t1, int use_count, KV_CAPTREE* parent,
                           const KV_CAPSULE* cap, int dim)
{
    KV_CAPTREE* node = static_cast<KV_CAPTREE*>(kv_alloc(sizeof(KV_CAPTREE)));
    if (!node) return nullptr;
    node->capsule = kv_cap_new();
    if (!node->capsule) {
        kv_free(&node, sizeof(KV_CAPTREE));
        return nullptr;
    }
    // Without cap the capsule's contents stay unset until something fills them, as kv_cap_build
    // does for the children of a split.
    if (cap) kv_cap_copy(cap, node->capsule, dim);
    node->t0 = t0;
    node->t1 = t1;
    node->use_count = use_count;
    node->parent = parent;
    node->left = node->right = nullptr;
    return node;
}

void kv_captree_free(KV_CAPTREE** pnode)
{
    if (!pnode || !*pnode) return;
    KV_CAPTREE* node = *pnode;
    if (node->use_count != 0 || node->parent) return;
    if (node->left) {
        // The parent link is cleared first, because the recursive call refuses a node that still
        // has one. A pinned child is then left alone and lives on for its holders.
        node->left->parent = nullptr;
        kv_captree_free(&node->left);
    }
    if (node->right) {
        node->right->parent = nullptr;
        kv_captree_free(&node->right);
    }
    kv_cap_free(&node->capsule);
    kv_free(pnode, sizeof(KV_CAPTREE));
}

void kv_captree_split(KV_CAPTREE* node, KV_SPLINE* crv, int32_t* err)
{
    int32_t unused = 0;
    int32_t& e = err ? *err : unused;
    e = 0;
    if (!node) {
        e = 1;
        return;
    }
    if (node->left) return;
    const double mid = (node->t0 + node->t1) * 0.5;
    const int dim = crv ? crv->dim : 3;
    // The children start without a parent so that kv_captree_free will accept them if the build
    // fails; they are linked only after both capsules are filled.
    KV_CAPTREE* l = kv_captree_new(node->t0, mid, 0, nullptr, nullptr, dim);
    KV_CAPTREE* r = kv_captree_new(mid, node->t1, 0, nullptr, nullptr, dim);
    // Preset to a failure, so a child that could not be allocated takes the same cleanup path as a
    // failed build.
    int32_t st = 3;
    if (l && r) {
        KV_CAPSULE* caps[2] = {l->capsule, r->capsule};
        const double p[3] = {node->t0, mid, node->t1};
        kv_cap_build(crv, 2, p, caps, &st);
    }
    if (st != 0) {
        // Unfilled children would be taken as split by the next search.
        kv_captree_free(&l);
        kv_captree_free(&r);
        e = 1;
        return;
    }
    l->parent = r->parent = node;
    node->left = l;
    node->right = r;
}

void kv_cap_build(KV_SPLINE* crv, int n, const double* p, KV_CAPSULE** caps, int32_t* status)
{
    int32_t unused = 0;
    int32_t* st = status ? status : &unused;
    *st = 0;
    if (!crv || !p || !caps || n < 1 || n > kMaxIntervals || !crv->node0 || !crv->noden) {
        *st = 3;
        return;
    }
    // All targets are checked before any is filled, so a null entry leaves every capsule
    // untouched.
    for (int i = 0; i < n; ++i)
        if (!caps[i]) {
            *st = 3;
            return;
        }
    if (crv->props && kv_bs_is_prc(crv)) {
        for (int i = 0; i < n; ++i)
            if (kv_bs_prc_chord_bound(crv, p[i], p[i + 1], caps[i]) != 0) {
                // The hook receives the status pointer as well, so the status is set after the
                // call to make 1 the final value.
                kv_error_hook(5010, 1, 904, 2, st);
                *st = 1;
                return;
            }
        return;
    }
    const int m = crv->m, dim = crv->dim;
    if (m < 1 || dim < 1 || dim > 3) {
        *st = 3;
        return;
    }
    const double a = *crv->node0->t, b = *crv->noden->t;
    // This curve type takes its parameters as already running from 0 to 1, so its knots are not
    // used for the mapping and need not be increasing.
    const bool unit = crv->ctype == KV_BS_BEZIER01;
    if (!unit && !(b > a)) {
        *st = 3;
        return;
    }
    double q[kMaxIntervals + 1];
    // On a domain [2, 6] the parameter 3 maps to 0.25.
    for (int i = 0; i <= n; ++i) q[i] = unit ? p[i] : (p[i] - a) / (b - a);

    double stack[2 * 4 * (kStackDegree + 1)];
    double* heap = nullptr;
    double* W = stack;
    if (m > kStackDegree) {
        heap = static_cast<double*>(
            kv_alloc_array(2 * 4 * (static_cast<size_t>(m) + 1), sizeof(double)));
        if (!heap) {
            *st = 3;
            return;
        }
        W = heap;
    }
    // E is the second half of the same buffer: W holds what is left of the span, E the interval
    // just cut off.
    double* E = W + 4 * (m + 1);
    KV_NODE* x = crv->node0;
    for (int j = 0; j <= m; ++j, x = x->next) {
        // Cutting needs homogeneous points. A rat of 1 has plain coordinates beside the weight, so
        // they are multiplied up here; other non-zero values are already multiplied, and
        // non-rational points get weight 1. The walk expects m + 1 linked nodes from node0.
        const double w = crv->rat ? x->Pw[dim] : 1.0;
        const double f = crv->rat == 1 ? w : 1.0;
        for (int k = 0; k < 3; ++k) W[4 * j + k] = k < dim ? x->Pw[k] * f : 0.0;
        W[4 * j + 3] = w;
    }
    double lo = 0.0;
    // Drops the part before the first interval. A start at or past 1 shrinks W to the end point.
    if (q[0] > 0.0) {
        cut(W, nullptr, m, q[0] < 1.0 ? q[0] : 1.0);
        lo = q[0];
    }
    for (int i = 0; i < n; ++i) {
        const double e = q[i + 1];
        if (e < 1.0) {
            // The cut is relative to what remains of the span. For intervals ending at 0.25 and
            // 0.5, the first cut is at 0.25 and the second at (0.5 - 0.25) / 0.75 = 1/3. An end
            // that does not pass lo gives 0: E becomes one repeated point and W is unchanged.
            const double s = lo < 1.0 && e > lo ? (e - lo) / (1.0 - lo) : 0.0;
            cut(W, E, m, s);
            lo = e > lo ? e : lo;
        } else {
            for (int j = 0; j < 4 * (m + 1); ++j) E[j] = W[j];
        }
        if (crv->rat) {
            // Weights are tested before the division below, and the negated comparison also
            // catches NaN.
            for (int j = 0; j <= m; ++j)
                if (!(E[4 * j + 3] >= kv_eps10)) {
                    kv_error_hook(5010, 2, 904, 2, st);
                    *st = 2;
                    kv_free(&heap, 0);
                    return;
                }
            for (int j = 0; j <= m; ++j)
                for (int k = 0; k < 3; ++k) E[4 * j + k] /= E[4 * j + 3];
        }
        capsule_of(E, m, caps[i]);
    }
    kv_free(&heap, 0);
}

int kv_cap_pt_near(const KV_CAPSULE* cap, const double* P, double tol, int dim)
{
    if (!cap || !P) return 0;
    double s = 0.0;
    for (int k = 0; k < dim; ++k) s += (P[k] - cap->start[k]) * cap->axis_dir[k];
    // Clamping rounds the ends. With an axis of length 10 along x from the origin, radius 1 and
    // tol 0.5, P = (11, 1) clamps to s = 10; d2 = 2 is within 1.5 squared = 2.25, so it is near.
    s = s < 0.0 ? 0.0 : (s > cap->axis_len ? cap->axis_len : s);
    double d2 = 0.0;
    for (int k = 0; k < dim; ++k) {
        const double d = P[k] - (cap->start[k] + s * cap->axis_dir[k]);
        d2 += d * d;
    }
    const double r = cap->radius + tol;
    return d2 <= r * r ? 1 : 0;
}

double kv_cap_dist(const KV_CAPSULE* a, const KV_CAPSULE* b, int dim)
{
    if (!a || !b) return 0.0;
    double s1, t1, s2, t2;
    int parallel = 0, unique = 0;
    const double d2 = kv_dist2_seg_seg(a->start, a->axis_dir, a->axis_len, b->start, b->axis_dir,
                                       b->axis_len, &s1, &t1, &s2, &t2, &parallel, &unique, dim);
    // Axes 5 apart with radii 1 and 2 leave 2; with radii 3 and 3 the result is negative and
    // becomes 0. A null capsule also gives 0, so callers cannot tell it from an overlap.
    const double d = std::sqrt(d2) - b->radius - a->radius;
    return d > 0.0 ? d : 0.0;
}
