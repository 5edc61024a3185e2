// bez_ev.cpp - Bezier, span and polynomial evaluation, and boxes.
//
// Bezier evaluation runs de Casteljau from the nearer end of the interval,
// so both halves are evaluated with the same accuracy; the derivatives come
// from the differences of the sub-Bezier that starts at the parameter.  A
// rational point whose weight vanishes with all its coordinates is a common
// factor of numerator and weight and is divided out (the limit point).
//
// Span evaluation uses the Cox-de Boor triangle of basis values and the
// standard derivative recurrence on its lower rows.  Scratch lives on the
// stack; the few arrays sized by the caller's dimension or derivative count
// move to the heap when they are large.
#include "gk/bez_ev.h"

#include <cmath>
#include <cstring>

#include "gk/bez.h"
#include "gk/binom.h"
#include "gk/error.h"
#include "gk/gkmath.h"
#include "gk/nurb_knot.h"
#include "gk/scratch.h"

namespace {

// Divides out the factor s shared by numerator and weight while the first
// CV is a homogeneous zero, then raises the degree back to `order` CVs.
int resolve_zero_weight(int dim, int order, double* w)
{
    const int cvdim = dim + 1;
    int count = order;
    while (w[dim] == 0.0) {
        for (int i = 0; i < dim; ++i)
            if (w[i] != 0.0) return -1;  // a point at infinity
        if (count < 3) return -2;
        const int degree = count - 1;
        for (int j = 0; j < degree; ++j) {
            const double f = static_cast<double>(degree) / (j + 1);
            for (int i = 0; i < cvdim; ++i) w[j * cvdim + i] = w[(j + 1) * cvdim + i] * f;
        }
        --count;
    }
    while (count < order) {
        GK_IncreaseBezierDegree(cvdim, count, w, w);
        ++count;
    }
    return 0;
}

int box_recursive(int dim, int is_rat, int order, const double* cv, double* min, double* max,
                  int level);

int box_by_halves(int dim, int is_rat, int order, const double* cv, double* min, double* max,
                  int level)
{
    if (level >= 3) return -1;
    const int cvdim = dim + is_rat;
    const std::size_t cv_doubles = static_cast<std::size_t>(order) * cvdim;
    GkScratch<43> work((2 * static_cast<std::size_t>(order) - 1) * cvdim);
    GkScratch<32> copy(cv_doubles);
    GkScratch<8> rbox(2 * static_cast<std::size_t>(dim));
    if (!work.ok() || !copy.ok() || !rbox.ok()) return -1;
    double* c = copy.get();
    std::memcpy(c, cv, cv_doubles * sizeof(double));
    if (is_rat) {
        // End weights of 1 keep the halves' weights away from the extremes.
        const double w0 = c[dim], w1 = c[(order - 1) * cvdim + dim];
        if (w0 != 0.0 && w1 != 0.0 && ((w0 > 0.0) == (w1 > 0.0)) && (w0 != 1.0 || w1 != 1.0))
            GK_ReweightBezier(cvdim, order, c, 0, 1.0, order - 1, 1.0);
    }
    // Spread the CVs over every other slot and halve in place: the left half
    // is slots 0 .. order-1, the right half slots order-1 .. 2*order-2.
    double* w = work.get();
    for (int j = 0; j < order; ++j)
        std::memcpy(w + 2 * j * cvdim, c + j * cvdim, cvdim * sizeof(double));
    for (int k = 1; k < order; ++k)
        for (int i = k; i <= 2 * order - 2 - k; i += 2)
            for (int m = 0; m < cvdim; ++m)
                w[i * cvdim + m] = (w[(i - 1) * cvdim + m] + w[(i + 1) * cvdim + m]) * 0.5;
    double* rmin = rbox.get();
    double* rmax = rmin + dim;
    if (box_recursive(dim, is_rat, order, w, min, max, level + 1) != 0) return -1;
    if (box_recursive(dim, is_rat, order, w + (order - 1) * cvdim, rmin, rmax, level + 1) != 0)
        return -1;
    GK_MinPoint(dim, min, rmin, min);
    GK_MaxPoint(dim, max, rmax, max);
    return 0;
}

int box_recursive(int dim, int is_rat, int order, const double* cv, double* min, double* max,
                  int level)
{
    const int cvdim = dim + is_rat;
    int rc;
    if (!is_rat || (cv[dim] != 0.0 && cv[(order - 1) * cvdim + dim] != 0.0)) {
        rc = GK_GetBoundingBox(dim, is_rat, order, cv, 1, min, max);
    } else {
        // An end at weight zero: box the evaluated end points, then the inner CVs.
        GkScratch<8> ends(2 * static_cast<std::size_t>(dim));
        if (!ends.ok()) return -1;
        double* out0 = ends.get();
        double* out1 = out0 + dim;
        if (GK_EvBezier(dim, is_rat, order, cv, 0.0, 1.0, 0.0, 0, &out0) != 0) return -1;
        if (GK_EvBezier(dim, is_rat, order, cv, 0.0, 1.0, 1.0, 0, &out1) != 0) return -1;
        GK_MinPoint(dim, out0, out1, min);
        GK_MaxPoint(dim, out0, out1, max);
        rc = (order > 2) ? GK_GetBoundingBox(dim, is_rat, order - 2, cv + cvdim, 0, min, max) : 0;
    }
    if (rc == -2) return box_by_halves(dim, is_rat, order, cv, min, max, level);
    return rc < 0 ? -1 : 0;
}

}  // namespace

// ---------------------------------------------------------------- Bezier
int GK_EvBezier(int dim, int is_rat, int order, const double* cv, double t0, double t1, double t,
                int der_count, double** aOut)
{
    const int cvdim = dim + is_rat;
    const int degree = order - 1;
    if (der_count < 0) der_count = 0;
    const int dc = der_count < degree ? der_count : degree;  // computed orders
    const int slots = (is_rat && der_count + 1 > order) ? der_count + 1 : order;
    GkScratch<145> work(static_cast<std::size_t>(slots) * cvdim);
    if (!work.ok()) return GK_OUT_OF_MEMORY;
    double* w = work.get();

    double a, b, h;
    const double len = t1 - t0;
    if (t <= 0.5 * (t0 + t1)) {
        std::memcpy(w, cv, static_cast<std::size_t>(order) * cvdim * sizeof(double));
        a = (t1 - t) / len;
        b = (t - t0) / len;
        h = t1 - t;
    } else {
        for (int j = 0; j < order; ++j)
            std::memcpy(w + j * cvdim, cv + (degree - j) * cvdim, cvdim * sizeof(double));
        a = (t - t0) / len;
        b = (t1 - t) / len;
        h = t0 - t;
    }
    // de Casteljau over the full triangle: w becomes the CVs of the part from
    // t to the far end, w[0] the point at t.
    for (int level = 1; level <= degree; ++level)
        for (int j = 0; j <= degree - level; ++j) {
            double* p = w + j * cvdim;
            const double* q = p + cvdim;
            for (int c = 0; c < cvdim; ++c) p[c] = a * p[c] + b * q[c];
        }
    if (is_rat && w[dim] == 0.0) {
        const int rc = resolve_zero_weight(dim, order, w);
        if (rc != 0) return rc;
    }
    for (int k = 1; k <= dc; ++k) {
        const double f = (degree - k + 1) / h;
        for (int j = dc; j >= k; --j) {
            double* p = w + j * cvdim;
            const double* q = p - cvdim;
            for (int c = 0; c < cvdim; ++c) p[c] = (p[c] - q[c]) * f;
        }
    }
    if (is_rat) {
        for (int j = dc + 1; j <= der_count; ++j)
            for (int c = 0; c < cvdim; ++c) w[j * cvdim + c] = 0.0;
        const int rc = GK_EvRationalDerivatives(dim, der_count, w);
        if (rc != 0) return rc;
    }
    for (int d = 0; d <= der_count; ++d) {
        double* out = aOut[d];
        if (!out) continue;
        if (d <= dc || is_rat)
            std::memcpy(out, w + d * cvdim, dim * sizeof(double));
        else
            for (int c = 0; c < dim; ++c) out[c] = 0.0;
    }
    return 0;
}

int GK_EvBezierPoint(const GK_BEZIER* pBezier, double t, double* Point)
{
    double* out[1] = {Point};
    return GK_EvBezier(pBezier->dim, pBezier->is_rat, pBezier->order, pBezier->cv, 0.0, 1.0, t, 0,
                       out);
}

int GK_EvBezier2Der(const GK_BEZIER* pBezier, double t, double* Point, double* Der1, double* Der2)
{
    double* out[3] = {Point, Der1, Der2};
    return GK_EvBezier(pBezier->dim, pBezier->is_rat, pBezier->order, pBezier->cv, 0.0, 1.0, t, 2,
                       out);
}

int GK_EvBezierUnitTangent(const GK_BEZIER* pBezier, double t, double* Point, double* UnitTangent)
{
    const int dim = pBezier->dim;
    GkScratch<16> der(dim);
    if (!der.ok()) return GK_OUT_OF_MEMORY;
    double* out[2] = {Point, der.get()};
    const int rc =
        GK_EvBezier(dim, pBezier->is_rat, pBezier->order, pBezier->cv, 0.0, 1.0, t, 1, out);
    if (rc != 0) return rc;
    if (UnitTangent) {
        const double len = GK_VectorLength(dim, der.get());
        if (!(len > 0.0)) {
            GK_ERROR("GK_EvBezierUnitTangent has zero length UnitTangent");
            return -3;
        }
        for (int i = 0; i < dim; ++i) UnitTangent[i] = der[i] / len;
    }
    return 0;
}

// -------------------------------------------------------- spans and basis
namespace {

// The derivative recurrence on the lower-degree functions of one span: B(r, j)
// is the basis function of degree j with relative index r, D(j, r) the knot
// difference it was divided by.  rows[k*order + r] becomes the k-th
// derivative of the full-order function r, k = 1 .. der_count (row 0 is
// left alone).  M bounds the order.
template <int M, class Basis, class Diff>
void derivative_rows(int order, int der_count, Basis B, Diff D, double* rows)
{
    const int p = order - 1;
    double a[2][M];
    for (int r = 0; r <= p; ++r) {
        int s1 = 0, s2 = 1;
        a[0][0] = 1.0;
        for (int k = 1; k <= der_count; ++k) {
            double d = 0.0;
            const int rk = r - k, pk = p - k;
            if (r >= k) {
                a[s2][0] = a[s1][0] / D(pk + 1, rk);
                d = a[s2][0] * B(rk, pk);
            }
            const int j1 = (rk >= -1) ? 1 : -rk;
            const int j2 = (r - 1 <= pk) ? k - 1 : p - r;
            for (int j = j1; j <= j2; ++j) {
                a[s2][j] = (a[s1][j] - a[s1][j - 1]) / D(pk + 1, rk + j);
                d += a[s2][j] * B(rk + j, pk);
            }
            if (r <= pk) {
                a[s2][k] = -a[s1][k - 1] / D(pk + 1, r);
                d += a[s2][k] * B(r, pk);
            }
            rows[k * order + r] = d;
            const int tmp = s1;
            s1 = s2;
            s2 = tmp;
        }
    }
    double f = p;
    for (int k = 1; k <= der_count; ++k) {
        for (int r = 0; r <= p; ++r) rows[k * order + r] *= f;
        f *= (p - k);
    }
}

}  // namespace

int GK_EvBasisFunctions(int order, const double* knot, double t, double* aBasis)
{
    if (order > GK_MAX_ORDER) return GK_ILLEGAL("order > GK_MAX_ORDER");
    const int p = order - 1;
    for (int i = 0; i < order * order; ++i) aBasis[i] = 0.0;
    if (knot[p - 1] == knot[p]) return 0;  // an empty span
    double left[GK_MAX_ORDER], right[GK_MAX_ORDER];
    aBasis[p] = 1.0;
    for (int j = 1; j <= p; ++j) {
        left[j] = t - knot[p - j];
        right[j] = knot[p - 1 + j] - t;
        const double* prev = aBasis + (j - 1) * order + (p - j + 1);
        double* cur = aBasis + j * order + (p - j);
        double saved = 0.0;
        for (int r = 0; r < j; ++r) {
            const double temp = prev[r] / (right[r + 1] + left[j - r]);
            cur[r] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        cur[j] = saved;
    }
    return 0;
}

int GK_EvBasisDerivatives(int order, const double* knot, int der_count, double* aBasis)
{
    if (order > GK_MAX_ORDER) return GK_ILLEGAL("order > GK_MAX_ORDER");
    const int p = order - 1;
    if (der_count > p) der_count = p;
    if (der_count < 0) der_count = 0;
    if (knot[p - 1] == knot[p]) {
        for (int i = 0; i < (der_count + 1) * order; ++i) aBasis[i] = 0.0;
        return 0;
    }
    // The lower-order rows are read while rows are overwritten: keep a copy.
    double table[GK_MAX_ORDER * GK_MAX_ORDER];
    std::memcpy(table, aBasis, static_cast<std::size_t>(order) * order * sizeof(double));
    // Basis of degree j, relative index r (0..j): row j, column p - j + r.
    auto B = [&](int r, int j) { return table[j * order + (p - j + r)]; };
    // The knot difference that divided it: u_{span+r+1} - u_{span+1-j+r}.
    auto D = [&](int j, int r) { return knot[p + r] - knot[p - j + r]; };

    for (int r = 0; r <= p; ++r) aBasis[r] = B(r, p);
    derivative_rows<GK_MAX_ORDER>(order, der_count, B, D, aBasis);
    return 0;
}

namespace {

// Cox-de Boor over the span: ndu[r][j] (r <= j) is the basis function of
// degree j with relative index r, ndu[j][r] (r < j) the knot difference it
// was divided by.  M bounds the order, so the small orders that make up
// nearly every call keep their scratch small.
template <int M> inline void basis_triangle(int order, const double* k, double t, double (*ndu)[M])
{
    const int p = order - 1;
    double left[M], right[M];
    ndu[0][0] = 1.0;
    for (int j = 1; j <= p; ++j) {
        left[j] = t - k[p - j];
        right[j] = k[p - 1 + j] - t;
        double saved = 0.0;
        for (int r = 0; r < j; ++r) {
            ndu[j][r] = right[r + 1] + left[j - r];
            const double temp = ndu[r][j - 1] / ndu[j][r];
            ndu[r][j] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        ndu[j][j] = saved;
    }
}

template <int M> void basis_rows(int order, const double* k, double t, int der_count, double* rows)
{
    const int p = order - 1;
    if (der_count <= 1) {
        // The triangle in one row.  Its last level divides each function of
        // degree p - 1 by its knot span; those quotients give the first
        // derivatives directly: N'_r = p (q_{r-1} - q_r).
        double left[M], right[M], q[M + 1];
        q[0] = 0.0;
        double* N = rows;
        N[0] = 1.0;
        for (int j = 1; j <= p; ++j) {
            left[j] = t - k[p - j];
            right[j] = k[p - 1 + j] - t;
            double saved = 0.0;
            for (int r = 0; r < j; ++r) {
                const double temp = N[r] / (right[r + 1] + left[j - r]);
                if (j == p) q[r] = temp;
                N[r] = saved + right[r + 1] * temp;
                saved = left[j - r] * temp;
            }
            N[j] = saved;
        }
        if (der_count < 1) return;
        double* D = rows + order;
        D[0] = -p * q[0];
        for (int r = 1; r < p; ++r) D[r] = p * (q[r - 1] - q[r]);
        D[p] = p * q[p - 1];
        return;
    }
    double ndu[M][M];
    basis_triangle<M>(order, k, t, ndu);
    for (int r = 0; r <= p; ++r) rows[r] = ndu[r][p];
    derivative_rows<M>(
        order, der_count, [&](int r, int j) { return ndu[r][j]; },
        [&](int j, int r) { return ndu[j][r]; }, rows);
}

constexpr int kSmallOrder = 8;

// A span of a small order with at most 4 doubles per CV: the derivatives
// come from the span's derivative control points (differences of the CVs
// over their knot spans) summed with the lower-degree basis functions of
// the same Cox-de Boor triangle.  Everything stays in a few cache lines.
int span_small(int dim, int is_rat, int order, const double* cv, const double* knot, double t,
               int der_count, int dc, double** aOut)
{
    const int cvdim = dim + is_rat;
    const int p = order - 1;
    double H[8][4];
    H[0][0] = H[0][1] = H[0][2] = H[0][3] = 0.0;  // always written below; keeps the compiler sure
    if (dc <= 1) {
        // Values (and first derivatives) of the basis from one pass.
        double N[2 * kSmallOrder];
        basis_rows<kSmallOrder>(order, knot, t, dc, N);
        for (int d = 0; d <= dc; ++d) {
            double h[4] = {0.0, 0.0, 0.0, 0.0};
            for (int j = 0; j < order; ++j) {
                const double* c = cv + j * cvdim;
                const double n = N[d * order + j];
                for (int i = 0; i < cvdim; ++i) h[i] += n * c[i];
            }
            for (int i = 0; i < 4; ++i) H[d][i] = h[i];
        }
    } else {
        // The triangle keeps the reciprocals of its knot differences (lower
        // part): the derivative control points divide by the same differences,
        // level k + 1 by those of the degree p - k level.
        double ndu[kSmallOrder][kSmallOrder];
        {
            double left[kSmallOrder], right[kSmallOrder];
            ndu[0][0] = 1.0;
            for (int j = 1; j <= p; ++j) {
                left[j] = t - knot[p - j];
                right[j] = knot[p - 1 + j] - t;
                double saved = 0.0;
                for (int r = 0; r < j; ++r) {
                    ndu[j][r] = 1.0 / (right[r + 1] + left[j - r]);
                    const double temp = ndu[r][j - 1] * ndu[j][r];
                    ndu[r][j] = saved + right[r + 1] * temp;
                    saved = left[j - r] * temp;
                }
                ndu[j][j] = saved;
            }
        }
        double Q[kSmallOrder][4];
        for (int j = 0; j <= p; ++j)
            for (int i = 0; i < cvdim; ++i) Q[j][i] = cv[j * cvdim + i];
        for (int k = 0;; ++k) {
            // C^(k) = sum_j Q^k_j N_{j, p-k}.
            double h[4] = {0.0, 0.0, 0.0, 0.0};
            for (int j = 0; j <= p - k; ++j) {
                const double n = ndu[j][p - k];
                for (int i = 0; i < cvdim; ++i) h[i] += n * Q[j][i];
            }
            for (int i = 0; i < 4; ++i) H[k][i] = h[i];
            if (k == dc) break;
            // Q^(k+1)_j = (p-k) (Q^k_{j+1} - Q^k_j) / (knot[j+p] - knot[j+k]).
            const double f = p - k;
            for (int j = 0; j < p - k; ++j) {
                const double s = f * ndu[p - k][j];
                for (int i = 0; i < cvdim; ++i) Q[j][i] = (Q[j + 1][i] - Q[j][i]) * s;
            }
        }
    }
    int values = dc + 1;
    if (is_rat) {
        if (der_count == 0) {
            const double w = H[0][dim];
            if (w == 0.0) return -1;
            for (int i = 0; i < dim; ++i) H[0][i] /= w;
        } else {
            // Zero homogeneous derivatives above the degree, then the quotient
            // rule on the packed values.
            double packed[8 * 4];
            for (int d = 0; d <= der_count; ++d)
                for (int i = 0; i < cvdim; ++i) packed[d * cvdim + i] = (d <= dc) ? H[d][i] : 0.0;
            const int rc = GK_EvRationalDerivatives(dim, der_count, packed);
            if (rc != 0) return rc;
            for (int d = 0; d <= der_count; ++d)
                for (int i = 0; i < dim; ++i) H[d][i] = packed[d * cvdim + i];
            values = der_count + 1;
        }
    }
    for (int d = 0; d <= der_count; ++d) {
        double* out = aOut[d];
        if (!out) continue;
        for (int i = 0; i < dim; ++i) out[i] = (d < values) ? H[d][i] : 0.0;
    }
    return 0;
}

}  // namespace

void gk_ev_basis_rows(int order, const double* k, double t, int der_count, double* rows)
{
    if (order <= kSmallOrder)
        basis_rows<kSmallOrder>(order, k, t, der_count, rows);
    else
        basis_rows<GK_MAX_ORDER>(order, k, t, der_count, rows);
}

int GK_EvNurbSpan(int dim, int is_rat, int order, const double* cv, const double* knot, double t,
                  int der_count, double** aOut)
{
    if (order > GK_MAX_ORDER) return GK_ILLEGAL("order > GK_MAX_ORDER");
    const int cvdim = dim + is_rat;
    const int p = order - 1;
    if (der_count < 0) der_count = 0;
    const int dc = der_count < p ? der_count : p;
    if (knot[p - 1] == knot[p]) {
        // An empty span: every basis value is zero.
        if (is_rat) return -1;
        for (int d = 0; d <= der_count; ++d)
            if (aOut[d])
                for (int c = 0; c < dim; ++c) aOut[d][c] = 0.0;
        return 0;
    }
    if (order <= kSmallOrder && cvdim <= 4 && der_count < 8)
        return span_small(dim, is_rat, order, cv, knot, t, der_count, dc, aOut);
    double rows[GK_MAX_ORDER * GK_MAX_ORDER];
    gk_ev_basis_rows(order, knot, t, dc, rows);

    const int values = is_rat ? der_count + 1 : dc + 1;
    GkScratch<64> hbuf(static_cast<std::size_t>(values) * cvdim);
    if (!hbuf.ok()) return GK_OUT_OF_MEMORY;
    double* H = hbuf.get();
    for (int i = 0; i < values * cvdim; ++i) H[i] = 0.0;
    for (int d = 0; d <= dc; ++d) {
        const double* row = rows + d * order;
        double* h = H + d * cvdim;
        for (int j = 0; j < order; ++j) {
            const double n = row[j];
            const double* c = cv + j * cvdim;
            for (int i = 0; i < cvdim; ++i) h[i] += n * c[i];
        }
    }
    if (is_rat) {
        const int rc = (der_count == 0) ? (H[dim] == 0.0 ? -1 : 0)
                                        : GK_EvRationalDerivatives(dim, der_count, H);
        if (rc != 0) return rc;
        if (der_count == 0)
            for (int i = 0; i < dim; ++i) H[i] /= H[dim];
    }
    for (int d = 0; d <= der_count; ++d) {
        double* out = aOut[d];
        if (!out) continue;
        if (d < values)
            std::memcpy(out, H + d * cvdim, dim * sizeof(double));
        else
            for (int c = 0; c < dim; ++c) out[c] = 0.0;
    }
    return 0;
}

double GK_EvBSplineBasis(int degree, int index, const double* knot, double t)
{
    const double* k = knot + (index - degree);  // degree + 2 knots
    if (t < k[0] || t >= k[degree + 1]) return 0.0;
    switch (degree) {
    case 0: return 1.0;
    case 1:
        if (t < k[1]) return (t - k[0]) / (k[1] - k[0]);
        return (k[2] - t) / (k[2] - k[1]);
    case 2: {
        const double a = k[0], b = k[1], c = k[2], d = k[3];
        if (t < b) return (t - a) * (t - a) / ((c - a) * (b - a));
        if (t < c)
            return (t - a) * (c - t) / ((c - a) * (c - b)) +
                   (d - t) * (t - b) / ((d - b) * (c - b));
        return (d - t) * (d - t) / ((d - b) * (d - c));
    }
    default: {
        double v = 0.0;
        const double d0 = k[degree] - k[0];
        if (d0 != 0.0) v += (t - k[0]) / d0 * GK_EvBSplineBasis(degree - 1, index - 1, knot, t);
        const double d1 = k[degree + 1] - k[1];
        if (d1 != 0.0)
            v += (k[degree + 1] - t) / d1 * GK_EvBSplineBasis(degree - 1, index, knot, t);
        return v;
    }
    }
}

// ----------------------------------------------------------- polynomials
namespace {

// Horner on the power-form coefficients; v and d receive cvdim values each
// (d may be null).  Leading coefficients of zero weight are dropped first
// (numerator and weight share the factor t).  0, -1, -2 as the callers say.
int horner(int dim, int is_rat, int order, const double* cv, double t, double* v, double* d)
{
    const int cvdim = dim + is_rat;
    if (is_rat) {
        while (order > 0 && cv[dim] == 0.0) {
            for (int i = 0; i < dim; ++i)
                if (cv[i] != 0.0) return -1;
            cv += cvdim;
            --order;
        }
        if (order == 0) return -2;
    }
    const double* c = cv + (order - 1) * cvdim;
    for (int i = 0; i < cvdim; ++i) {
        v[i] = c[i];
        if (d) d[i] = 0.0;
    }
    for (int k = order - 2; k >= 0; --k) {
        c = cv + k * cvdim;
        for (int i = 0; i < cvdim; ++i) {
            if (d) d[i] = d[i] * t + v[i];
            v[i] = v[i] * t + c[i];
        }
    }
    return 0;
}

}  // namespace

int GK_EvPolynomialPoint(int dim, int is_rat, int order, const double* cv, double t, double* Point)
{
    if (dim < 1 || order < 1 || !cv || !Point)
        return GK_ILLEGAL("dim < 1 || order < 1 || !cv || !Point");
    if (!is_rat && dim == 1) {
        double v = cv[order - 1];
        for (int k = order - 2; k >= 0; --k) v = v * t + cv[k];
        Point[0] = v;
        return 0;
    }
    const int cvdim = dim + is_rat;
    GkScratch<37> buf(cvdim);
    if (!buf.ok()) return GK_OUT_OF_MEMORY;
    const int rc = horner(dim, is_rat, order, cv, t, buf.get(), nullptr);
    if (rc == -1) return -1;
    if (rc == -2) {
        for (int i = 0; i < dim; ++i) Point[i] = 1.0;
        return -2;
    }
    if (is_rat) {
        const double w = buf[dim];
        if (w == 0.0) {
            GK_ERROR("GK_EvPolynomialPoint() rational polynomial has zero weight.");
            return -1;
        }
        for (int i = 0; i < dim; ++i) Point[i] = buf[i] / w;
    } else {
        std::memcpy(Point, buf.get(), dim * sizeof(double));
    }
    return 0;
}

int GK_EvPolynomial1Der(int dim, int is_rat, int order, const double* cv, double t, double* Point,
                        double* Der1)
{
    if (dim < 1 || order < 1 || !cv) return GK_ILLEGAL("dim < 1 || order < 1 || !cv");
    if (!Der1) return GK_EvPolynomialPoint(dim, is_rat, order, cv, t, Point);
    if (!is_rat && dim == 1) {
        double v = cv[order - 1], d = 0.0;
        for (int k = order - 2; k >= 0; --k) {
            d = d * t + v;
            v = v * t + cv[k];
        }
        if (Point) Point[0] = v;
        Der1[0] = d;
        return 0;
    }
    const int cvdim = dim + is_rat;
    GkScratch<37> buf(2 * static_cast<std::size_t>(cvdim));
    if (!buf.ok()) return GK_OUT_OF_MEMORY;
    double* v = buf.get();
    double* d = v + cvdim;
    const int rc = horner(dim, is_rat, order, cv, t, v, d);
    if (rc == -1) return -1;
    if (rc == -2) {
        for (int i = 0; i < dim; ++i) {
            if (Point) Point[i] = 1.0;
            Der1[i] = 1.0;
        }
        return -2;
    }
    int result = 0;
    if (is_rat) {
        double w = v[dim];
        if (w == 0.0) {
            GK_ERROR("GK_EvPolynomial1Der() rational polynomial has zero weight");
            w = 1.0;
            result = -1;
        }
        const double dw = d[dim];
        for (int i = 0; i < dim; ++i) {
            const double p = v[i] / w;
            if (Point) Point[i] = p;
            Der1[i] = (d[i] - dw * p) / w;
        }
    } else {
        for (int i = 0; i < dim; ++i) {
            if (Point) Point[i] = v[i];
            Der1[i] = d[i];
        }
    }
    return result;
}

int GK_BezierToPolynomial(int cvdim, int order, double* cv)
{
    for (int k = 1; k < order; ++k) {
        const double f = static_cast<double>(order - k) / k;
        for (int j = order - 1; j >= k; --j) {
            double* p = cv + j * cvdim;
            const double* q = p - cvdim;
            for (int i = 0; i < cvdim; ++i) p[i] = (p[i] - q[i]) * f;
        }
    }
    return 0;
}

void GK_EvCubicBezier(int dim, const double* P0, const double* P1, const double* P2,
                      const double* P3, double t, double* Point, double* Der1)
{
    if (t == 0.0) {
        for (int i = 0; i < dim; ++i) {
            if (Point) Point[i] = P0[i];
            if (Der1) Der1[i] = 3.0 * (P1[i] - P0[i]);
        }
        return;
    }
    if (t == 1.0) {
        for (int i = 0; i < dim; ++i) {
            if (Point) Point[i] = P3[i];
            if (Der1) Der1[i] = 3.0 * (P3[i] - P2[i]);
        }
        return;
    }
    if (t == 0.5) {
        for (int i = 0; i < dim; ++i) {
            if (Point) Point[i] = (P0[i] + 3.0 * P1[i] + 3.0 * P2[i] + P3[i]) / 8.0;
            if (Der1) Der1[i] = 0.75 * (P3[i] + P2[i] - P1[i] - P0[i]);
        }
        return;
    }
    const double s = 1.0 - t;
    for (int i = 0; i < dim; ++i) {
        const double E = s * P1[i] + t * P2[i];
        const double R = t * (s * P2[i] + t * P3[i]) + s * E;
        const double L = s * (s * P0[i] + t * P1[i]) + t * E;
        if (Point) Point[i] = s * L + t * R;
        if (Der1) Der1[i] = 3.0 * (R - L);
    }
}

// ----------------------------------------------------------------- boxes
int GK_GetBezierBox(int dim, int is_rat, int order, const double* cv, double* min, double* max)
{
    if (dim < 1 || order < 2 || !cv || !min || !max)
        return GK_ILLEGAL("dim < 1 || order < 2 || !cv || !min || !max");
    return box_recursive(dim, is_rat ? 1 : 0, order, cv, min, max, 0);
}

int GK_GetNurbBox(int dim, int is_rat, int order, int cv_count, const double* cv,
                  const double* knot, double* min, double* max)
{
    int rc = GK_GetBoundingBox(dim, is_rat, cv_count, cv, 1, min, max);
    if (rc == 0) return 0;
    if (rc != -2 || !is_rat) return -1;
    const int cvdim = dim + 1;
    GkScratch<27> span_cv(static_cast<std::size_t>(order) * cvdim);
    GkScratch<8> sbox(2 * static_cast<std::size_t>(dim));
    if (!span_cv.ok() || !sbox.ok()) return -1;
    double* smin = sbox.get();
    double* smax = smin + dim;
    bool first = true;
    for (int s = 0; s <= cv_count - order; ++s) {
        const double* k = knot + s;
        if (k[order - 2] == k[order - 1]) continue;
        std::memcpy(span_cv.get(), cv + static_cast<std::size_t>(s) * cvdim,
                    static_cast<std::size_t>(order) * cvdim * sizeof(double));
        if (GK_ConvertSpanToBezier(cvdim, order, span_cv.get(), k, k[order - 2], k[order - 1]) != 0)
            return -1;
        if (GK_GetBezierBox(dim, 1, order, span_cv.get(), first ? min : smin, first ? max : smax) !=
            0)
            return -1;
        if (!first) {
            GK_MinPoint(dim, min, smin, min);
            GK_MaxPoint(dim, max, smax, max);
        }
        first = false;
    }
    return first ? -1 : 0;
}
