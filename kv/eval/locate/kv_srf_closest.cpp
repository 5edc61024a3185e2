// kv_srf_closest.cpp: nearest points on surfaces.
#include "kv/eval/locate/kv_srf_closest.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kv/construct/curve/kv_closest_pt.h"
#include "kv/construct/surface/kv_srf_iso.h"
#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/surface/kv_bibez.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/eval/numeric/kv_scratch.h"
#include "kv/eval/surface/kv_set_srfd.h"
#include "kv/eval/surface/kv_spt.h"
#include "kv/eval/locate/kv_srf_newton.h"
#include "kv/eval/surface/kv_srf_prc.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_vec.h"

namespace {

// NaN also passes, because the comparison is negated. A caller's -2 reads as no bound yet, while 0
// or any positive squared distance is a real bound.
bool have(double d2)
{
    return !(d2 < -1.0);
}

// Callers read the knots here and at both next nodes to test a span for zero length, so this must
// hold before any of those pointers is followed.
bool knots_ok(const KV_SNODE* x)
{
    return x && x->u && x->v && x->unext && x->vnext && x->unext->u && x->vnext->v;
}

// Squared distance from P to the box of the (mu + 1) x (mv + 1) control
// points from corner; 0 when a point is missing (the span is then visited).
double net_box_dist2(KV_SNODE* corner, int mu, int mv, int dim, bool homog, const double* P)
{
    // Three slots per corner, so dim must be at most 3; kv_srf_global_closest rejects anything
    // larger before it gets here.
    double lo[3], hi[3];
    bool first = true;
    KV_SNODE* row = corner;
    for (int l = 0; l <= mv; ++l, row = row ? row->vnext : nullptr) {
        KV_SNODE* x = row;
        for (int k = 0; k <= mu; ++k, x = x ? x->unext : nullptr) {
            if (!x || !x->Pw) return 0.0;
            // Homogeneous points store their coordinates times the weight, so they are divided
            // back before they are compared with P.
            const double w = homog ? x->Pw[dim] : 1.0;
            // With positive weights the span lies in the convex hull of these points, so the box
            // distance is a true lower bound. A zero, negative or NaN weight breaks that argument,
            // and 0 keeps the span from being pruned.
            if (!(w > 0.0)) return 0.0;
            for (int c = 0; c < dim; ++c) {
                const double y = x->Pw[c] / w;
                if (first || y < lo[c]) lo[c] = y;
                if (first || y > hi[c]) hi[c] = y;
            }
            first = false;
        }
    }
    // Only the axes on which P lies outside the box add to the sum. For the box [0, 1] on each
    // axis and P = (3, 0.5, 2) the gaps are 2, 0 and 1, giving 5; a point inside gives 0.
    double d2 = 0.0;
    for (int c = 0; c < dim; ++c) {
        const double d = P[c] < lo[c] ? lo[c] - P[c] : (P[c] > hi[c] ? P[c] - hi[c] : 0.0);
        d2 += d * d;
    }
    return d2;
}

// Either direction at -1 means the control points carry weighted coordinates. Another non-zero
// value still means that a weight is stored, but beside unweighted coordinates, as patch_samples
// shows.
bool homogeneous(const KV_SURFACE* s)
{
    return s->ratu == -1 || s->ratv == -1;
}

// The non-degenerate spans of a surface (row by row) and the boxes of
// their control points, kept on the property list (dropped with every
// change of the net), so that a query measures boxes instead of nets.
struct SpanBoxes {
    // These fields are the key that span_boxes compares before it reuses a record. Moving a
    // control point changes none of them, so reuse relies on the property being dropped when the
    // net changes.
    int32_t count, nu, nv, mu, mv;
    KV_SNODE* node0;
    KV_SNODE* noden;
    // Both arrays lie in the same allocation as the struct, directly behind it, so one release of
    // the block frees everything and neither pointer may be freed alone.
    KV_SNODE** corner;  // count
    double* box;        // count x (lo[3], hi[3])
};

// Same walk as net_box_dist2, but it keeps the box instead of measuring it. On false, lo and hi
// may be half filled and the caller must overwrite them.
bool net_box(KV_SNODE* corner, int mu, int mv, int dim, bool homog, double* lo, double* hi)
{
    bool first = true;
    KV_SNODE* row = corner;
    for (int l = 0; l <= mv; ++l, row = row ? row->vnext : nullptr) {
        KV_SNODE* x = row;
        for (int k = 0; k <= mu; ++k, x = x ? x->unext : nullptr) {
            if (!x || !x->Pw) return false;
            const double w = homog ? x->Pw[dim] : 1.0;
            if (!(w > 0.0)) return false;
            for (int c = 0; c < dim; ++c) {
                const double y = x->Pw[c] / w;
                if (first || y < lo[c]) lo[c] = y;
                if (first || y > hi[c]) hi[c] = y;
            }
            first = false;
        }
    }
    return true;
}

// Returns the cached record or builds one; count must come from the same walk over non-degenerate
// spans as in kv_srf_global_closest. The surface's property list holds the result, so callers must
// not free it. Null only means that no cache could be made, and the caller then measures the nets
// directly.
SpanBoxes* span_boxes(KV_SURFACE* srf, int count)
{
    SpanBoxes* sb = static_cast<SpanBoxes*>(kv_prop_get(&srf->props, KV_PROP_SRF_CLOSEST));
    if (sb && sb->count == count && sb->nu == srf->nu && sb->nv == srf->nv && sb->mu == srf->mu &&
        sb->mv == srf->mv && sb->node0 == srf->node0 && sb->noden == srf->noden)
        return sb;
    // A record of another shape is replaced below (mode 0 releases it).
    const size_t bytes = sizeof(SpanBoxes) + static_cast<size_t>(count) * sizeof(KV_SNODE*) +
                         static_cast<size_t>(count) * 6 * sizeof(double);
    // The property call takes the size as an int, so a larger block could not be registered with
    // its true length.
    if (bytes > 0x7fffffff) return nullptr;
    sb = static_cast<SpanBoxes*>(kv_alloc(bytes));
    if (!sb) return nullptr;
    sb->count = count;
    sb->nu = srf->nu, sb->nv = srf->nv, sb->mu = srf->mu, sb->mv = srf->mv;
    sb->node0 = srf->node0, sb->noden = srf->noden;
    // Pointers come first and doubles after them, in the same order as the terms of the byte count
    // above; changing one layout without the other would run past the block.
    sb->corner = reinterpret_cast<KV_SNODE**>(sb + 1);
    sb->box = reinterpret_cast<double*>(sb->corner + count);
    const bool homog = srf->ratu == -1 || srf->ratv == -1;
    int n = 0;
    KV_SNODE* col = srf->node0;
    for (int i = 0; i < srf->nu && knots_ok(col); ++i, col = col->unext) {
        // A repeated knot makes a span of zero length, which holds no patch to project on.
        if (!(*col->u < *col->unext->u)) continue;
        KV_SNODE* x = col;
        for (int j = 0; j < srf->nv && knots_ok(x) && n < count; ++j, x = x->vnext) {
            if (!(*x->v < *x->vnext->v)) continue;
            double* b = sb->box + 6 * static_cast<size_t>(n);
            sb->corner[n] = x;
            // A net without a usable box gets an inverted one, low above high on every axis.
            // box_dist2 recognises that pattern and answers 0.
            if (!net_box(x, srf->mu, srf->mv, 3, homog, b, b + 3))
                for (int c = 0; c < 3; ++c)
                    b[c] = HUGE_VAL, b[3 + c] = -HUGE_VAL;  // always visited
            ++n;
        }
    }
    // A walk that found fewer spans than promised would leave corner entries unset, so the record
    // is dropped instead of stored. The property is set only after everything is filled in.
    if (n != count ||
        kv_prop_set(&srf->props, sb, KV_PROP_SRF_CLOSEST, static_cast<int>(bytes), 0) != 1) {
        kv_free(&sb, bytes);
        return nullptr;
    }
    return sb;
}

double box_dist2(const double* b, const double* P)
{
    // An inverted box marks a span without a usable bound; distance 0 puts it at the front of the
    // visit and rules out pruning.
    if (b[0] > b[3]) return 0.0;
    double d2 = 0.0;
    for (int c = 0; c < 3; ++c) {
        const double d = P[c] < b[c] ? b[c] - P[c] : (P[c] > b[3 + c] ? P[c] - b[3 + c] : 0.0);
        d2 += d * d;
    }
    return d2;
}

// A pooled copy of a bi-Bezier patch in power form on [0, 1] x [0, 1]
// (type 102); null when it cannot be made.
KV_SURFACE* pow_copy(KV_SURFACE* patch)
{
    if (!patch || !patch->node0 || patch->dim != 3) return nullptr;
    KV_SURFACE* c = kv_bibez_new(patch->mu, patch->mv, patch->ratu, patch->ratv, patch->dim);
    if (!c) return nullptr;
    // The weight travels as one extra coordinate when either direction is rational, so it has to
    // be copied along with the point.
    const int np = patch->dim + (patch->ratu || patch->ratv ? 1 : 0);
    KV_SNODE* a = patch->node0;
    KV_SNODE* b = c->node0;
    for (int l = 0; l <= patch->mv; ++l, a = a ? a->vnext : nullptr, b = b ? b->vnext : nullptr) {
        KV_SNODE* x = a;
        KV_SNODE* y = b;
        for (int k = 0; k <= patch->mu;
             ++k, x = x ? x->unext : nullptr, y = y ? y->unext : nullptr) {
            if (!x || !y || !x->Pw || !y->Pw) {
                kv_bibez_free(&c);
                return nullptr;
            }
            std::memcpy(y->Pw, x->Pw, sizeof(double) * np);
        }
    }
    c->stype = 104;
    kv_bibez_to_pow(c);
    return c;
}

// Point of a power-form patch at its (unit or domain) parameters.
void patch_pt(KV_SURFACE* pw, double s, double t, double* Q)
{
    KV_SPT_GRID1 g;
    KV_SPOINT* grid = kv_init_spt_d1(&g);
    kv_v_zero(g.v[0], 3);
    kv_eval_bibez(s, t, 0, 0, pw, grid);
    kv_v_copy(g.v[0], Q, 3);
}

// The local parameter in [0, 1] of the point of a one-span curve nearest P.
bool iso_local(KV_SPLINE* iso, const double* P, double* s)
{
    double t = 0.0;
    if (!iso || !kv_bez_closest_param(iso, P, &t)) return false;
    // The parameter found is in the curve's own interval and is rescaled: on [2, 4] a value of 3.5
    // becomes 0.75. An interval without length passes the value on undivided, and the clamp then
    // absorbs rounding at the ends.
    const double t0 = *iso->node0->t, t1 = *iso->noden->t;
    *s = t1 > t0 ? (t - t0) / (t1 - t0) : t;
    *s = *s < 0.0 ? 0.0 : (*s > 1.0 ? 1.0 : *s);
    return true;
}

void domain_srf_closest(KV_SURFACE* s, double* ua, double* ub, double* va, double* vb)
{
    *ua = *s->node0->u, *ub = *s->noden->u, *va = *s->node0->v, *vb = *s->noden->v;
}

// Squared distances from P to the points of a bi-Bezier patch at its unit
// parameters (i/g, j/g), i, j = 0..g, in d2[j (g + 1) + i]; false when the
// net is not usable.  Made from the net, so no iso-curve is extracted.
bool patch_samples(KV_SURFACE* patch, const double* P, int g, double* d2)
{
    // The net is summed in two stages, first along u into rows, then along v. Each net point is
    // thus read once instead of once per sample, of which there are (g + 1) squared.
    const int mu = patch->mu, mv = patch->mv;
    const bool rat = patch->ratu || patch->ratv;
    const bool homog = homogeneous(patch);
    const int np = rat ? 4 : 3;
    const int m = mu > mv ? mu : mv;
    // Bernstein values at the g + 1 parameters, then rows summed along u.
    KV_SCRATCH<256> bern(static_cast<size_t>(g + 1) * (m + 1));
    KV_SCRATCH<1024> rows(static_cast<size_t>(g + 1) * (mv + 1) * np);
    if (!bern.data() || !rows.data()) return false;
    // Builds the Bernstein values degree by degree in place. Index k runs downwards so that b[k -
    // 1] still holds the lower degree when it is read, and b[0] is updated last. For degree 2 at s
    // = 0.5 the row goes from 1 to (0.5, 0.5) to (0.25, 0.5, 0.25).
    auto fill = [&](int deg) {
        for (int i = 0; i <= g; ++i) {
            const double s = static_cast<double>(i) / g;
            double* b = bern.data() + static_cast<size_t>(i) * (m + 1);
            b[0] = 1.0;
            for (int j = 1; j <= deg; ++j) {
                b[j] = s * b[j - 1];
                for (int k = j - 1; k > 0; --k) b[k] = (1.0 - s) * b[k] + s * b[k - 1];
                b[0] *= 1.0 - s;
            }
        }
    };
    fill(mu);
    double* R = rows.data();
    // The rows are accumulated with += below, so they have to start from zero.
    for (int x = 0; x < (g + 1) * (mv + 1) * np; ++x) R[x] = 0.0;
    KV_SNODE* row = patch->node0;
    for (int l = 0; l <= mv; ++l, row = row->vnext) {
        KV_SNODE* x = row;
        for (int k = 0; k <= mu; ++k, x = x->unext) {
            // A missing row also ends here, since x then starts out null; that is why the loop
            // headers can follow vnext and unext unchecked.
            if (!x || !x->Pw) return false;
            double c[4] = {x->Pw[0], x->Pw[1], x->Pw[2], 1.0};
            // Sums must run over weighted coordinates. Homogeneous nets already hold them, while
            // other rational nets are multiplied here, and the division by S[3] at the end undoes
            // it.
            if (rat) {
                c[3] = x->Pw[3];
                if (!homog)
                    for (int q = 0; q < 3; ++q) c[q] *= c[3];
            }
            for (int i = 0; i <= g; ++i) {
                const double b = bern.data()[static_cast<size_t>(i) * (m + 1) + k];
                double* r = R + (static_cast<size_t>(i) * (mv + 1) + l) * np;
                for (int q = 0; q < np; ++q) r[q] += b * c[q];
            }
        }
    }
    // The u values are no longer needed once the rows are summed, so the same table is refilled
    // for v. Its stride m + 1 fits the larger of the two degrees.
    fill(mv);
    for (int j = 0; j <= g; ++j) {
        const double* b = bern.data() + static_cast<size_t>(j) * (m + 1);
        for (int i = 0; i <= g; ++i) {
            // A non-rational patch never adds to the fourth slot, so it stays 1 and the later
            // division changes nothing. A rational one has to start from 0 to collect its weights.
            double S[4] = {0.0, 0.0, 0.0, 1.0};
            if (rat) S[3] = 0.0;
            const double* r = R + static_cast<size_t>(i) * (mv + 1) * np;
            for (int l = 0; l <= mv; ++l)
                for (int q = 0; q < np; ++q) S[q] += b[l] * r[static_cast<size_t>(l) * np + q];
            if (!(S[3] > 0.0)) return false;
            double e = 0.0;
            for (int q = 0; q < 3; ++q) e += (S[q] / S[3] - P[q]) * (S[q] / S[3] - P[q]);
            d2[j * (g + 1) + i] = e;
        }
    }
    return true;
}

// Descends |S(u, v) - P|^2 from (u, v) inside [lo, hi] (u and v corners):
// Newton steps on the full Hessian where it is positive definite, else
// steepest descent, each halved until it lowers the distance; a bound
// that the gradient pushes against holds its coordinate.  Unlike the
// tangent-plane projection it cannot be thrown out of a minimum by the
// surface's curvature.  Returns the squared distance at the final (u, v).
double descend(KV_SURFACE* srf, const double* P, const double* lo, const double* hi, double* u,
               double* v)
{
    // If the start cannot be evaluated, the huge return value loses the caller's comparison and
    // the start is ignored.
    double S[3], Su[3], Sv[3], Suu[3], Suv[3], Svv[3], r[3];
    if (kv_eval_srf_d2(*u, *v, srf, S, Su, Sv, Suu, Suv, Svv) < 0) return HUGE_VAL;
    double f = kv_v_dist2(S, P, 3);
    const double span[2] = {hi[0] - lo[0], hi[1] - lo[1]};
    for (int it = 0; it < 40; ++it) {
        kv_v_diff(S, P, r, 3);
        // g and H are half the true gradient and Hessian of the squared distance. The factor
        // cancels in the Newton step and does not affect the sign tests.
        const double g[2] = {kv_v_dot(r, Su, 3), kv_v_dot(r, Sv, 3)};
        double H[3] = {kv_v_dot(Su, Su, 3) + kv_v_dot(r, Suu, 3),
                       kv_v_dot(Su, Sv, 3) + kv_v_dot(r, Suv, 3),
                       kv_v_dot(Sv, Sv, 3) + kv_v_dot(r, Svv, 3)};
        // A coordinate on its bound is held only if going downhill would leave the box; otherwise
        // it is free to move inwards. With both held the point is a constrained minimum and the
        // loop ends.
        const double x[2] = {*u, *v};
        bool fixed[2];
        for (int i = 0; i < 2; ++i)
            fixed[i] = (x[i] <= lo[i] && g[i] > 0.0) || (x[i] >= hi[i] && g[i] < 0.0);
        double d[2] = {0.0, 0.0};
        if (fixed[0] && fixed[1]) break;
        if (fixed[0] || fixed[1]) {
            const int i = fixed[0] ? 1 : 0;
            // H holds uu, uv and vv, so index 2 * i picks the pure second derivative of the free
            // coordinate. If that is not positive, the step follows the gradient scaled by the
            // squared tangent length, and the tiny addend avoids dividing by zero.
            const double h = H[2 * i];
            d[i] = h > 0.0 ? -g[i] / h : -g[i] / (kv_v_len2(i ? Sv : Su, 3) + 1e-300);
        } else {
            const double det = H[0] * H[2] - H[1] * H[1];
            // A positive first entry and a positive determinant together mean that the 2 x 2
            // matrix is positive definite, so the solved step points to a minimum rather than a
            // saddle.
            if (H[0] > 0.0 && det > 0.0) {
                d[0] = (-g[0] * H[2] + g[1] * H[1]) / det;
                d[1] = (-g[1] * H[0] + g[0] * H[1]) / det;
            }
            // Catches two cases: no Newton step was made and d is still zero, or rounding left one
            // that does not go downhill. The negated form catches NaN too.
            if (!(g[0] * d[0] + g[1] * d[1] < 0.0)) {
                // This sum is at least as large as the largest eigenvalue of H in magnitude, so
                // the gradient step does not overshoot in the quadratic model.
                const double a = kv_v_len2(Su, 3) + kv_v_len2(Sv, 3) + std::fabs(H[0]) +
                                 std::fabs(H[2]) + 2.0 * std::fabs(H[1]);
                d[0] = -g[0] / a, d[1] = -g[1] / a;
            }
        }
        bool moved = false;
        double step = 1.0, y[2] = {x[0], x[1]};
        for (int half = 0; half < 40 && !moved; ++half, step *= 0.5) {
            // Each trial is clamped separately, so a long step slides along the border of the box
            // instead of being refused.
            for (int i = 0; i < 2; ++i) y[i] = std::clamp(x[i] + step * d[i], lo[i], hi[i]);
            // The step has become too small to change either parameter, or the clamp cancels it,
            // so further halving cannot help.
            if (y[0] == x[0] && y[1] == x[1]) break;
            double Q[3];
            if (kv_eval_srf_pt(y[0], y[1], srf, Q) < 0) break;
            const double e = kv_v_dist2(Q, P, 3);
            // Only a strict decrease is accepted. The distance therefore falls with every accepted
            // step and the result is never farther than the start.
            moved = e < f;
            if (moved) f = e;
        }
        if (!moved) break;
        *u = y[0], *v = y[1];
        // On failure the point just accepted stands: u, v and f already agree, and only the
        // derivatives for another step are lacking.
        if (kv_eval_srf_d2(*u, *v, srf, S, Su, Sv, Suu, Suv, Svv) < 0) break;
        if (std::fabs(y[0] - x[0]) <= 1e-15 * span[0] && std::fabs(y[1] - x[1]) <= 1e-15 * span[1])
            break;
    }
    return f;
}

// Indices of the samples no neighbour undercuts (ties go to the first),
// nearest first; returns how many, at most max.
int sample_minima(const double* d2, int g, int* out, int max)
{
    int n = 0;
    const int side = g + 1;
    for (int j = 0; j <= g; ++j)
        for (int i = 0; i <= g; ++i) {
            const int id = j * side + i;
            const double e = d2[id];
            bool low = true;
            for (int b = j - 1; b <= j + 1 && low; ++b)
                for (int a = i - 1; a <= i + 1 && low; ++a) {
                    if (a < 0 || b < 0 || a > g || b > g || (a == i && b == j)) continue;
                    const int nb = b * side + a;
                    // Earlier neighbours must be strictly farther, later ones may be equal. Two
                    // equal samples side by side thus give one start, the one with the lower
                    // index.
                    low = nb < id ? e < d2[nb] : e <= d2[nb];
                }
            if (!low) continue;
            // Insert by distance; the farthest falls off a full list.
            if (n == max && e >= d2[out[max - 1]]) continue;
            // Insertion from the back. With max = 2, held distances 3 and 5 and a new 4, slot 1 is
            // overwritten and the list becomes 3, 4.
            int k = n < max ? n++ : max - 1;
            while (k > 0 && d2[out[k - 1]] > e) out[k] = out[k - 1], --k;
            out[k] = id;
        }
    return n;
}

}  // namespace

void kv_patch_iso_closest(KV_SURFACE* patch, const double* P, int nu, int nv, double* st,
                          double* d2)
{
    if (!patch || !P || !st || !d2) return;
    KV_SPLINE* iso = nullptr;
    bool first = true;
    double Q[3];
    auto take = [&](double s, double t) {
        patch_pt(patch, s, t, Q);
        const double e = kv_v_dist2(P, Q, 3);
        if (first || e < *d2) {
            st[0] = s, st[1] = t, *d2 = e;
            first = false;
        }
    };
    // Pass 0 fixes u and finds v on the curve, pass 1 the reverse, which is why the arguments of
    // take change places.
    for (int pass = 0; pass < 2; ++pass) {
        const int k = pass == 0 ? nu : nv;
        for (int i = 0; i < k; ++i) {
            // Three curves sit at 0, 0.5 and 1. A single curve would divide by zero, hence its own
            // case.
            const double f = k == 1 ? 0.0 : static_cast<double>(i) / (k - 1);
            KV_SPLINE* got =
                pass == 0 ? kv_ply_srf_iso_u(f, patch, iso) : kv_ply_srf_iso_v(f, patch, iso);
            if (!got) continue;
            // The curve is handed back to the next extraction for reuse. A failed extraction
            // leaves iso alone, so the earlier curve is still there to be reused and freed.
            iso = got;
            double r = 0.0;
            if (!iso_local(iso, P, &r)) continue;
            if (pass == 0)
                take(f, r);
            else
                take(r, f);
        }
        // The other direction runs the other way: its curves need a fresh one.
        kv_bez_free(&iso);
    }
}

int kv_patch_alt_proj(KV_SURFACE* patch, const double* P, double x, int maxit, double* uv,
                      double* d2)
{
    if (!patch || !P || !uv || !d2 || !patch->node0 || patch->dim != 3) return 0;
    // The type is switched to the unit-parameter form while the iterations run and put back
    // afterwards. If the input is already in power form, the caller's own patch is altered in the
    // meantime, so no return may be added between the two changes.
    const int own = patch->stype;
    KV_SURFACE* tmp = nullptr;
    KV_SURFACE* w = patch;
    double st[2] = {uv[0], uv[1]};
    const bool mapped = own != KV_BS_POWER01;
    if (mapped) {
        // Power coefficients on the unit parameters hold for type 101 as
        // well; any other patch is converted in a copy.
        if (own != KV_BS_POWER) {
            tmp = pow_copy(patch);
            if (!tmp) return 0;
            w = tmp;
        }
        // Converted while the patch still has its own type; the way back at the end likewise comes
        // after the type is restored.
        kv_srf_uv_to_unit(st, patch, uv);
        w->stype = KV_BS_POWER01;
    }
    KV_SPLINE* iu = nullptr;
    KV_SPLINE* iv = nullptr;
    double Q[3], R[3];
    patch_pt(w, st[0], st[1], Q);
    int done = 0;
    for (int it = 0; it < maxit && !done; ++it) {
        KV_SPLINE* a = kv_ply_srf_iso_u(st[0], w, iu);
        if (a) iu = a;
        double r;
        if (a && iso_local(iu, P, &r)) st[1] = r;
        // Uses the v just found, not the one from the start of the round, so the two projections
        // really alternate.
        KV_SPLINE* b = kv_ply_srf_iso_v(st[1], w, iv);
        if (b) iv = b;
        if (b && iso_local(iv, P, &r)) st[0] = r;
        patch_pt(w, st[0], st[1], R);
        const double step2 = kv_v_dist2(Q, R, 3);
        kv_v_copy(R, Q, 3);
        // Convergence is judged by movement in space, not in parameters. With x = 0.01 the limit
        // is 2.5e-5 squared, a step of 0.005.
        if (step2 <= x * x / 4.0) done = 1;
    }
    kv_bez_free(&iu);
    kv_bez_free(&iv);
    *d2 = kv_v_dist2(P, Q, 3);
    if (mapped) {
        // The patch keeps its own type (its power coefficients stay valid).
        w->stype = own;
        kv_srf_uv_from_unit(st, patch, uv);
    } else {
        uv[0] = st[0], uv[1] = st[1];
    }
    kv_bibez_free(&tmp);
    return done;
}

int kv_srf_patch_closest(KV_SURFACE* patch, void*, const double* P, double* st, double* d2)
{
    if (!patch || !P || !st || !d2 || !patch->node0 || !patch->noden || patch->dim != 3) return 0;
    // The copy may be null; the search then starts from the middle of the patch and skips the
    // iso-curve stages.
    KV_SURFACE* pw = pow_copy(patch);
    double ua, ub, va, vb;
    domain_srf_closest(patch, &ua, &ub, &va, &vb);
    st[0] = st[1] = 0.5;
    double Q[3];
    const bool prc = kv_srf_is_prc(patch) != 0;
    if (pw && !prc) {
        kv_patch_iso_closest(pw, P, patch->mu, patch->mv, st, d2);
    } else {
        kv_eval_srf_pt(ua + (ub - ua) * st[0], va + (vb - va) * st[1], patch, Q);
        *d2 = kv_v_dist2(P, Q, 3);
    }
    double u = ua + (ub - ua) * st[0], v = va + (vb - va) * st[1];
    const double start2 = *d2;
    // Reads u and v by reference, so it converts whatever the latest solve left in them back to
    // the unit range. A direction without length gives 0.
    auto unit = [&](double* out) {
        out[0] = ub > ua ? (u - ua) / (ub - ua) : 0.0;
        out[1] = vb > va ? (v - va) / (vb - va) : 0.0;
    };
    // A converged Newton step is a foot, not necessarily the nearest one:
    // it is kept only when it is not farther than where it started.
    if (kv_srf_project_newton(patch, P, &u, &v, Q, -kv_tol_dist) && kv_v_dist2(P, Q, 3) <= start2) {
        unit(st);
        *d2 = kv_v_dist2(P, Q, 3);
    } else if (pw && !prc) {
        // Runs only when Newton failed or ended farther away. It works on a copy of st, so a worse
        // result changes nothing.
        double alt[2] = {st[0], st[1]}, e = 0.0;
        kv_patch_alt_proj(pw, P, kv_tol_dist, 16, alt, &e);
        if (e < *d2) st[0] = alt[0], st[1] = alt[1], *d2 = e;
    }
    kv_bibez_free(&pw);
    if (prc) return 1;
    // The iso-curves can lead Newton to the farther of two minima: every
    // local minimum of a sample grid starts a solve of its own.
    constexpr int kMaxStarts = 8;
    const int m = patch->mu > patch->mv ? patch->mu : patch->mv;
    // The grid grows with the degree: degree 3 gives 12 intervals, degree 1 is raised to 6 and
    // degree 7 is cut from 28 to 24. The cap makes at most 25 x 25 = 625 samples, which is the
    // size of the scratch buffer.
    const int g = std::clamp(4 * m, 6, 24);
    KV_SCRATCH<625> samples(static_cast<size_t>(g + 1) * (g + 1));
    // The grid only improves on a result that already exists, so failing to build it is still a
    // success.
    if (!samples.data() || !patch_samples(patch, P, g, samples.data())) return 1;
    int start[kMaxStarts];
    const int n = sample_minima(samples.data(), g, start, kMaxStarts);
    const double lo[2] = {ua, va}, hi[2] = {ub, vb};
    for (int k = 0; k < n; ++k) {
        // Undoes the index j (g + 1) + i: with g = 6, index 17 gives i = 3 and j = 2, so the start
        // lies at 3/6 along u and 2/6 along v.
        u = ua + (ub - ua) * static_cast<double>(start[k] % (g + 1)) / g;
        v = va + (vb - va) * static_cast<double>(start[k] / (g + 1)) / g;
        const double e = descend(patch, P, lo, hi, &u, &v);
        if (e < *d2) unit(st), *d2 = e;
    }
    return 1;
}

int kv_srf_global_closest(KV_SURFACE* srf, KV_PATCH_CLOSEST_FN fn, void* data, const double* P,
                          double* uv, double* bound, int* err)
{
    if (!srf || !fn || !P || !uv || !bound || !srf->node0 || !srf->noden || srf->dim < 1 ||
        srf->dim > 3)
        return 0;
    const int dim = srf->dim, mu = srf->mu, mv = srf->mv;
    const bool homog = homogeneous(srf);
    // Non-degenerate spans, row by row.
    int count = 0;
    {
        // Counted first so that the arrays can be sized; the loops that fill them have to skip the
        // same spans.
        KV_SNODE* col = srf->node0;
        for (int i = 0; i < srf->nu && knots_ok(col); ++i, col = col->unext) {
            if (!(*col->u < *col->unext->u)) continue;
            KV_SNODE* x = col;
            for (int j = 0; j < srf->nv && knots_ok(x); ++j, x = x->vnext)
                if (*x->v < *x->vnext->v) ++count;
        }
    }
    if (count < 1) return 0;
    KV_SCRATCH<25, KV_SNODE*> corner(static_cast<size_t>(count));
    KV_SCRATCH<25> dist(static_cast<size_t>(count));
    KV_SCRATCH<25, int> order(static_cast<size_t>(count));
    if (!corner.data() || !dist.data() || !order.data()) return 0;
    int n = 0;
    // The cached boxes have exactly three axes, so other dimensions, or a cache that could not be
    // made, measure each net directly below.
    SpanBoxes* sb = dim == 3 ? span_boxes(srf, count) : nullptr;
    if (sb) {
        for (; n < count; ++n) {
            corner.data()[n] = sb->corner[n];
            order.data()[n] = n;
            dist.data()[n] = box_dist2(sb->box + 6 * static_cast<size_t>(n), P);
        }
    } else {
        KV_SNODE* col = srf->node0;
        for (int i = 0; i < srf->nu && knots_ok(col); ++i, col = col->unext) {
            if (!(*col->u < *col->unext->u)) continue;
            KV_SNODE* x = col;
            for (int j = 0; j < srf->nv && knots_ok(x) && n < count; ++j, x = x->vnext) {
                if (!(*x->v < *x->vnext->v)) continue;
                corner.data()[n] = x;
                order.data()[n] = n;
                dist.data()[n++] = net_box_dist2(x, mu, mv, dim, homog, P);
            }
        }
    }
    // Nearest box first.  The visit usually stops after a few spans, so the
    // order is drawn from a heap as it is needed rather than sorted whole
    // (ties in index order, as a stable sort would give them).
    const double* key = dist.data();
    // The standard heap keeps the largest element on top, so ordering by later puts the nearest
    // span there. Keys 4, 1, 1 come out as spans 1, 2, 0.
    auto later = [key](int a, int b) { return key[a] > key[b] || (key[a] == key[b] && a > b); };
    int* heap = order.data();
    int left = n;
    std::make_heap(heap, heap + left, later);
    double best = *bound;
    KV_SNODE* win = nullptr;
    KV_SNODE* saved = srf->node;
    KV_SURFACE* patch = nullptr;
    while (left > 0) {
        std::pop_heap(heap, heap + left, later);
        // pop_heap moves the top to the last place of the range, so it is read there and the range
        // shrinks by one.
        const int idx = heap[--left];
        // Everything still in the heap is at least as far, so the whole search can stop. A
        // caller's bound counts from the first span on, which may end the search without a winner.
        if (have(best) && dist.data()[idx] > best) break;
        KV_SNODE* S = corner.data()[idx];
        // The extraction gets no span argument; it works on the span the surface's node points at.
        srf->node = S;
        int e = 0;
        KV_SURFACE* got = kv_srf_span_to_bibez(srf, patch, &e);
        if (!got) {
            // A failed span is skipped and the search goes on, so *err can be set even when the
            // function returns 1.
            if (e && err) *err = e;
            continue;
        }
        patch = got;
        // The patch's own net hugs the surface more closely than the spline net, so this second
        // test can save the costly projection. It skips only this span, because the heap is
        // ordered by the looser boxes and a later patch may still be nearer.
        const double pd = net_box_dist2(patch->node0, mu, mv, dim, homogeneous(patch), P);
        if (have(best) && pd > best) continue;
        double st[2] = {0.0, 0.0}, d2 = 0.0;
        if (!fn(patch, data, P, st, &d2)) continue;
        if (!have(best) || d2 < best) {
            // The patch routine answers in 0 to 1, which is stretched over the span's knots: on
            // [2, 4] a value of 0.25 becomes 2.5.
            const double ua = *S->u, ub = *S->unext->u, va = *S->v, vb = *S->vnext->v;
            uv[0] = ua + (ub - ua) * st[0];
            uv[1] = va + (vb - va) * st[1];
            best = d2;
            win = S;
        }
    }
    kv_bibez_free(&patch);
    // Without a winner the caller's span is restored, and uv and *bound keep their values.
    srf->node = win ? win : saved;
    if (win) *bound = best;
    return win ? 1 : 0;
}

int kv_srf_project_newton_box(KV_SURFACE* srf, const double* P, double* u, double* v,
                              const double* lo, const double* hi, double* foot, double tol)
{
    if (!srf || !P || !u || !v || !lo || !hi || !foot || srf->dim != 3) return 0;
    KV_SPT_GRID1 g;
    KV_SPOINT* grid = kv_init_spt_d1(&g);
    double uv[2] = {*u, *v}, N[3] = {0.0, 0.0, 0.0};
    // The record works on local copies, so *u and *v change only when the projection succeeds. The
    // corners are copied as well because the record takes non-const pointers.
    double lo2[2] = {lo[0], lo[1]}, hi2[2] = {hi[0], hi[1]};
    double* corners[2] = {lo2, hi2};
    KV_SRFPT rec;
    kv_set_srf_pt_rec(srf, uv, g.v[0], g.v[1], g.v[2], N, grid, corners, &rec);
    const int passes = kv_srf_newton_proj(P, &rec, foot, tol);
    // Zero or a negative pass count means that the projection did not succeed.
    if (passes <= 0) return 0;
    *u = uv[0];
    *v = uv[1];
    kv_v_copy(rec.P, foot, 3);
    return 1;
}

int kv_srf_project_newton(KV_SURFACE* srf, const double* P, double* u, double* v, double* foot,
                          double tol)
{
    if (!srf || !srf->node0 || !srf->noden || !srf->node0->u || !srf->noden->u) return 0;
    const double lo[2] = {*srf->node0->u, *srf->node0->v};
    const double hi[2] = {*srf->noden->u, *srf->noden->v};
    return kv_srf_project_newton_box(srf, P, u, v, lo, hi, foot, tol);
}

int kv_srf_closest_pt(KV_SURFACE* srf, const double* P, double* uv, int* err)
{
    if (err) *err = 0;
    if (!srf || !P || !uv || srf->dim != 3) return 0;
    double bound = -2.0, found[2] = {0.0, 0.0};
    if (!kv_srf_global_closest(srf, kv_srf_patch_closest, nullptr, P, found, &bound, err)) return 0;
    // Remembered because the refinement and evaluation below also work on srf and could leave its
    // node elsewhere; it is put back before returning.
    KV_SNODE* win = srf->node;
    double u = found[0], v = found[1], Q[3], S[3];
    if (kv_srf_project_newton(srf, P, &u, &v, Q, -1.0) &&
        kv_eval_srf_pt(found[0], found[1], srf, S) >= 0) {
        double a[3], b[3];
        kv_v_diff(Q, S, a, 3);
        // The dot product of Q - S and 2P - Q - S equals |P - S|^2 - |P - Q|^2, so a positive
        // value means that Q is nearer. On a line with P = 0, S = 3, Q = 2 it is (-1)(-5) = 5 = 9
        // - 4. This form avoids subtracting two nearly equal squares.
        for (int c = 0; c < 3; ++c) b[c] = 2.0 * P[c] - Q[c] - S[c];
        if (kv_v_dot(a, b, 3) > 0.0) found[0] = u, found[1] = v;
    }
    srf->node = win;
    // Snap onto the domain ends, scaled by the end spans' lengths.
    KV_SNODE* n0 = srf->node0;
    KV_SNODE* nn = srf->noden;
    // ua and va are the far ends of the first spans, ub and vb the near ends of the last ones. The
    // snap width is kv_eps10 times that span's length, so it follows the local knot spacing;
    // without a neighbouring knot the whole domain is used.
    const double u0 = *n0->u, u1 = *nn->u, v0 = *n0->v, v1 = *nn->v;
    const double ua = n0->unext && n0->unext->u ? *n0->unext->u : u1;
    const double ub = nn->uprev && nn->uprev->u ? *nn->uprev->u : u0;
    const double va = n0->vnext && n0->vnext->v ? *n0->vnext->v : v1;
    const double vb = nn->vprev && nn->vprev->v ? *nn->vprev->v : v0;
    if (found[0] < u0 + kv_eps10 * (ua - u0))
        found[0] = u0;
    else if (found[0] > u1 - kv_eps10 * (u1 - ub))
        found[0] = u1;
    if (found[1] < v0 + kv_eps10 * (va - v0))
        found[1] = v0;
    else if (found[1] > v1 - kv_eps10 * (v1 - vb))
        found[1] = v1;
    uv[0] = found[0];
    uv[1] = found[1];
    return 1;
}

double kv_srf_signed_dist(KV_SURFACE* srf, const double* P, double* foot, double* u, double* v,
                          double tol, int* status)
{
    int dummy = 0;
    // Binding to a local when status is null lets the code below set st without testing. Since 0
    // is also the distance of a point on the surface, only the status tells a failure apart.
    int& st = status ? *status : dummy;
    st = 0;
    if (!kv_srf_project_newton(srf, P, u, v, foot, tol)) {
        st = 1;
        return 0.0;
    }
    double N[3];
    const int r = kv_eval_srf_normal(*u, *v, srf, N);
    if (r != 0 && r != 1) {
        st = 2;
        return 0.0;
    }
    // The normal is still usable here, so the distance is computed and the status only warns the
    // caller.
    if (r == 1) st = 3;
    // Positive on the side the normal points to. With the foot at the origin, N = (0, 0, 1) and P
    // = (1, 0, 2) the result is 2, so any sideways offset, as at a domain edge, is not counted.
    return kv_v_difdot(P, foot, N, 3);
}

int kv_srf_list_normal_hit(const double* P, KV_SRFS_LIST* list, double* foot, double tol)
{
    if (!P || !list || !list->srfs0) return 0;
    KV_SRFS* s = list->srfs0;
    // The walk ends at the count or at a null link, and the test at the bottom stops it when a
    // circular list comes round again.
    for (int i = 0; i < list->n && s; ++i, s = s->next) {
        KV_SURFACE* srf = s->srf;
        double uv[2], Q[3], N[3];
        int err = 0;
        if (!srf || !kv_srf_closest_pt(srf, P, uv, &err)) continue;
        if (kv_eval_srf_pt_normal(uv[0], uv[1], srf, Q, N) < 0) continue;
        const double d = kv_v_dist(P, Q, 3);
        // Tested first because the direction below is divided by d, which may be zero when P lies
        // on the surface.
        bool hit = d < kv_tol_dist;
        if (!hit) {
            double D[3], a[3], b[3];
            kv_v_diff(P, Q, D, 3);
            kv_v_scale(1.0 / d, D, D, 3);
            // For unit vectors the length of the difference is 2 sin(angle / 2), so tol = 0.1
            // accepts about 5.7 degrees. The sum does the same for the opposite direction.
            kv_v_diff(N, D, a, 3);
            kv_v_sum(N, D, b, 3);
            hit = kv_v_len(a, 3) <= tol || kv_v_len(b, 3) <= tol;
        }
        if (hit) {
            // The first hit in list order wins, even if a later surface is nearer. Without a hit
            // foot is left unchanged.
            if (foot) kv_v_copy(Q, foot, 3);
            return 1;
        }
        if (s->next == list->srfs0) break;
    }
    return 0;
}
