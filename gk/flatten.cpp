// flatten.cpp - Bezier span export and adaptive curve flattening.
//
// Flattening needs no evaluation: each span, as a Bezier, is halved at its
// parameter midpoint by de Casteljau with exact averaging, and the halves'
// control points are the only points looked at.  At depth 0 a span is
// accepted as flat only when its whole control polygon lies along the
// chord, so a span that doubles back is never mistaken for a line.  All
// scratch is one 256-point work area on the stack, which together with
// max_depth bounds the recursion.
#include "gk/flatten.h"

#include <cmath>
#include <cstring>

#include "gk/error.h"
#include "gk/knot.h"
#include "gk/nurb.h"
#include "gk/nurb_ev.h"
#include "gk/nurb_knot.h"
#include "gk/scratch.h"

namespace {

constexpr int kWorkPoints = 256;

// Deeper halving does not pay: at depth 20 a piece is 2^-20 of its span and
// its midpoint lies within 4^-20 (about 1e-12) of the span's size from the
// chord, far below any drawing or slicing tolerance.  The cap keeps a span at
// no more than 2^21 points whatever depth the caller asks for.
constexpr int kMaxFlattenDepth = 20;

struct FlattenState {
    double min_chord2, max_chord2, max_dev2, max_rel2;
    int max_depth;
    void* context;
    GK_FLATTEN_POINT_FUNC next_point;
    double work[kWorkPoints][4];
};

enum class Shape { kSubdivide, kFlat, kFlatWithMidpoint };

inline double dot3_flatten(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

inline bool euclid(const double* h, double* p)
{
    if (!(h[3] > 0.0)) return false;
    p[0] = h[0] / h[3];
    p[1] = h[1] / h[3];
    p[2] = h[2] / h[3];
    return true;
}

int emit(FlattenState* st, const double* h, double t)
{
    if (!(h[3] > 0.0)) return 0;  // skipped: not a finite point
    double p[3];
    euclid(h, p);
    return st->next_point(st->context, t, p);
}

// cv: n points (inside the work area); free_at: the first free slot.
int subdivide(FlattenState* st, const double (*cv)[4], int n, int free_at, double ta, double tb,
              int depth)
{
    // Where no control weight is positive the weight is nowhere positive:
    // every point the piece would give is skipped, so its halving down to
    // the depth limit (a million pieces a span, no callback to stop it) is
    // left out.
    {
        int positive = 0;
        for (int j = 0; j < n && !positive; ++j) positive = cv[j][3] > 0.0;
        if (!positive) return 0;
    }
    double(*W)[4] = st->work + free_at;
    const int m = 2 * n - 1;
    for (int j = 0; j < n; ++j) std::memcpy(W[2 * j], cv[j], sizeof W[0]);
    for (int level = 1; level < n; ++level)
        for (int i = level; i <= m - 1 - level; i += 2)
            for (int c = 0; c < 4; ++c) W[i][c] = (W[i - 1][c] + W[i + 1][c]) * 0.5;
    const double* H0 = W[0];
    const double* Hm = W[n - 1];
    const double* He = W[m - 1];

    Shape shape = Shape::kSubdivide;
    double P0[3], Pm[3], Pe[3];
    if (depth >= 1 && (1 << (depth < 30 ? depth : 30)) < n - 1) {
        shape = Shape::kSubdivide;
    } else if (!euclid(H0, P0) || !euclid(Hm, Pm) || !euclid(He, Pe)) {
        shape = Shape::kSubdivide;
    } else {
        const double C[3] = {Pe[0] - P0[0], Pe[1] - P0[1], Pe[2] - P0[2]};
        const double c2 = dot3_flatten(C, C);
        const double E[3] = {Pm[0] - 0.5 * (P0[0] + Pe[0]), Pm[1] - 0.5 * (P0[1] + Pe[1]),
                             Pm[2] - 0.5 * (P0[2] + Pe[2])};
        if (depth >= 1 && c2 <= st->min_chord2) {
            shape = Shape::kFlat;
        } else if (!(c2 > 0.0) || c2 > st->max_chord2) {
            shape = Shape::kSubdivide;
        } else {
            const double p = dot3_flatten(E, C);
            const double rel_limit = c2 * st->max_rel2;
            const double dist2 = dot3_flatten(E, E) - p * p / c2;
            if (std::fabs(p) > 0.25 * c2 || dist2 > st->max_dev2 || dist2 > rel_limit) {
                shape = Shape::kSubdivide;
            } else {
                shape = (4.0 * dist2 > st->max_dev2 || 4.0 * dist2 > rel_limit)
                            ? Shape::kFlatWithMidpoint
                            : Shape::kFlat;
            }
            if (depth == 0) {
                if (shape == Shape::kFlatWithMidpoint) {
                    shape = Shape::kSubdivide;
                } else if (shape == Shape::kFlat) {
                    // Every inner point of the halving must lie along the chord.
                    for (int i = 1; i < m - 1; ++i) {
                        double Q[3];
                        if (!euclid(W[i], Q)) {
                            shape = Shape::kSubdivide;
                            break;
                        }
                        const double D[3] = {Q[0] - P0[0], Q[1] - P0[1], Q[2] - P0[2]};
                        const double q = dot3_flatten(D, C);
                        const double d2 = dot3_flatten(D, D) - q * q / c2;
                        if (q < 0.0 || q > c2 || d2 > st->max_dev2 || d2 > rel_limit) {
                            shape = Shape::kSubdivide;
                            break;
                        }
                    }
                }
            }
        }
    }

    const double tm = 0.5 * (ta + tb);
    if (shape == Shape::kSubdivide) {
        const int next_free = free_at + m;
        if (next_free + m > kWorkPoints || depth >= st->max_depth) {
            shape = Shape::kFlatWithMidpoint;
        } else {
            int rc = subdivide(st, W, n, next_free, ta, tm, depth + 1);
            if (rc != 0) return rc;
            return subdivide(st, W + (n - 1), n, next_free, tm, tb, depth + 1);
        }
    }
    if (shape == Shape::kFlatWithMidpoint) {
        const int rc = emit(st, Hm, tm);
        if (rc != 0) return rc;
    }
    return emit(st, He, tb);
}

int flatten_span(void* context, int /*position*/, double t0, double t1, int order,
                 const double* aCV)
{
    FlattenState* st = static_cast<FlattenState*>(context);
    if (order < 2 || 3 * order > kWorkPoints) return -1;
    double(*w)[4] = st->work;
    std::memcpy(w, aCV, static_cast<std::size_t>(order) * 4 * sizeof(double));
    int n = order;
    auto is_zero = [](const double* h) {
        return h[0] == 0.0 && h[1] == 0.0 && h[2] == 0.0 && h[3] == 0.0;
    };
    // A homogeneous zero at an end is a factor s (or 1 - s) shared by the
    // numerator and the weight: divide it out.
    while (n >= 2 && is_zero(w[0])) {
        const int deg = n - 1;
        for (int j = 0; j < deg; ++j)
            for (int c = 0; c < 4; ++c) w[j][c] = w[j + 1][c] * deg / (j + 1);
        --n;
    }
    while (n >= 2 && is_zero(w[n - 1])) {
        const int deg = n - 1;
        for (int j = 0; j < deg; ++j)
            for (int c = 0; c < 4; ++c) w[j][c] = w[j][c] * deg / (deg - j);
        --n;
    }
    if (n < 2) return -1;
    if (w[0][3] < 0.0 && w[n - 1][3] < 0.0)
        for (int j = 0; j < n; ++j)
            for (int c = 0; c < 4; ++c) w[j][c] = -w[j][c];
    if (!(w[0][3] > 0.0) || !(w[n - 1][3] > 0.0)) return -1;
    if (n == 2) return emit(st, w[1], t1);
    return subdivide(st, w, n, n, t0, t1, 0);
}

}  // namespace

int GK_NurbToBezierSpans(const GK_NURB* pNurb, void* context, GK_BEZIER_SPAN_FUNC callback)
{
    if (!nurb_is_valid(pNurb) || !callback)
        return GK_ILLEGAL(
            "!pNurb||!pNurb->knot||!pNurb->cv||pNurb->dim<1||pNurb->is_rat<0||pNurb->is_rat>1 "
            "||pNurb->order<2||pNurb->cv_count<pNurb->order"
            "||!GK_AreKnotsFinite(pNurb->order,pNurb->cv_count,pNurb->knot)");
    const int order = pNurb->order, dim = pNurb->dim, is_rat = pNurb->is_rat;
    const int cvdim = dim + is_rat;
    GkScratch<104> span_cv(static_cast<std::size_t>(order) * cvdim);
    GkScratch<104> out(static_cast<std::size_t>(order) * 4);
    if (!span_cv.ok() || !out.ok()) return GK_OUT_OF_MEMORY;
    const int last = pNurb->cv_count - order;
    bool first = true;
    for (int s = 0; s <= last; ++s) {
        const double* k = pNurb->knot + s;
        const double t0 = k[order - 2], t1 = k[order - 1];
        if (!(t0 < t1)) continue;
        std::memcpy(span_cv.get(), pNurb->cv + static_cast<std::size_t>(s) * cvdim,
                    static_cast<std::size_t>(order) * cvdim * sizeof(double));
        if (GK_ConvertSpanToBezier(cvdim, order, span_cv.get(), k, t0, t1) != 0) return -1;
        for (int j = 0; j < order; ++j) {
            const double* c = span_cv.get() + static_cast<std::size_t>(j) * cvdim;
            double* o = out.get() + static_cast<std::size_t>(j) * 4;
            const double w = is_rat ? c[dim] : 1.0;
            if (dim == 1) {
                const double x = (j == order - 1) ? t1 : t0 + j * (t1 - t0) / (order - 1);
                o[0] = x * w;
                o[1] = c[0];
                o[2] = 0.0;
            } else {
                for (int i = 0; i < 3; ++i) o[i] = (i < dim) ? c[i] : 0.0;
            }
            o[3] = w;
        }
        const int position = (pNurb->cv_count == order) ? 3 : (first ? 1 : 0);
        first = false;
        const int rc = callback(context, position, t0, t1, order, out.get());
        if (rc != 0) return rc;
    }
    return 0;
}

int GK_FlattenNurb(const GK_NURB* pNurb, double min_chord, double max_chord, double max_deviation,
                   double max_relative_deviation, int max_depth, void* context,
                   GK_FLATTEN_POINT_FUNC first_point, GK_FLATTEN_POINT_FUNC next_point,
                   GK_FLATTEN_FINISH_FUNC finish)
{
    const GK_NURB* nurb = pNurb;
    if (!nurb_is_valid(nurb) || !first_point || !next_point || !finish)
        return GK_ILLEGAL(
            "!pNurb||!pNurb->knot||!pNurb->cv||pNurb->dim<1||pNurb->is_rat<0||pNurb->is_rat>1 "
            "||pNurb->order<2||pNurb->cv_count<pNurb->order"
            "||!GK_AreKnotsFinite(pNurb->order,pNurb->cv_count,pNurb->knot)");
    if (nurb->dim > 256 * 4) return GK_ILLEGAL("nurb->dim > 256*4");
    // Zero (or NaN) limits would halve every span down to the depth limit.
    if (!(min_chord >= 0.0) || !(max_chord > 0.0) || !(max_deviation > 0.0) ||
        !(max_relative_deviation > 0.0) || max_depth < 0)
        return GK_ILLEGAL("!(min_chord >= 0.0) || !(max_chord > 0.0) || !(max_deviation > 0.0) || "
                          "!(max_relative_deviation > 0.0) || max_depth < 0");
    if (max_depth > kMaxFlattenDepth) max_depth = kMaxFlattenDepth;
    FlattenState st;
    st.min_chord2 = min_chord * min_chord;
    st.max_chord2 = max_chord * max_chord;
    st.max_dev2 = max_deviation * max_deviation;
    st.max_rel2 = max_relative_deviation * max_relative_deviation;
    st.max_depth = max_depth;
    st.context = context;
    st.next_point = next_point;

    GkScratch<64> start(static_cast<std::size_t>(nurb->dim));
    if (!start.ok()) return GK_OUT_OF_MEMORY;
    if (GK_EvNurbStartPoint(nurb, start.get()) < 0) return -1;
    const double t0 = nurb->knot[nurb->order - 2];
    double P[3] = {0.0, 0.0, 0.0};
    if (nurb->dim == 1) {
        P[0] = t0;
        P[1] = start[0];
    } else {
        for (int i = 0; i < 3 && i < nurb->dim; ++i) P[i] = start[i];
    }
    int rc = first_point(context, t0, P);
    if (rc != 0) return rc;
    rc = GK_NurbToBezierSpans(nurb, &st, flatten_span);
    if (rc != 0) return rc;
    return finish(context);
}
