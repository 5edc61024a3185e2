// kv_cub_sys.cpp: tridiagonal systems of interpolating cubics, end control
// points and end tangent estimates.
#include "kv/eval/curve/kv_cub_sys.h"

#include <cmath>

#include "kv/eval/numeric/kv_scratch.h"
#include "kv/object/base/kv_init.h"

namespace {

// v replaced by 1.0 when below kv_eps in magnitude, with *status = code.
double guard(double v, int code, int* status)
{
    // Keeps the caller's division finite, though the row then no longer expresses the
    // interpolation condition. status is written without a null test, so callers pass a local and
    // copy it out at the end.
    if (std::fabs(v) < kv_eps) {
        *status = code;
        return 1.0;
    }
    return v;
}

double knot(const KV_NODE* x)
{
    return *x->t;
}

}  // namespace

// One row is filled per pass, then the window slides by one node. Uniform knots 0, 1, 2, 3, 4 make
// q1 and q2 both 6, which gives lower 1/6, diag 4/6 and upper 1/6. A return of 0 can leave earlier
// rows filled, so callers compare the result with n.
int kv_cub_coeffs(int n, KV_NODE* start, double* lower, double* diag, double* upper, int sc, int ec,
                  int* status)
{
    int st = 0;
    if (n < 1 || !start || !start->prev) {
        if (status) *status = 0;
        return 0;
    }
    KV_NODE* w[5] = {start->prev, start, nullptr, nullptr, nullptr};
    for (int j = 2; j < 5; ++j) w[j] = w[j - 1] ? w[j - 1]->next : nullptr;
    for (int i = 0; i < n; ++i) {
        for (KV_NODE* x : w) {
            if (!x || !x->t) {
                if (status) *status = st;
                return 0;
            }
        }
        const double k0 = knot(w[0]), k1 = knot(w[1]), k2 = knot(w[2]), k3 = knot(w[3]),
                     k4 = knot(w[4]);
        const double q1 = guard((k3 - k0) * (k3 - k1), KV_CUB_Q1, &st);
        const double q2 = guard((k3 - k1) * (k4 - k1), KV_CUB_Q2, &st);
        double lo = (k3 - k2) * (k3 - k2) / q1;
        double di = (k2 - k0) * (k3 - k2) / q1 + (k4 - k2) * (k2 - k1) / q2;
        double up = (k2 - k1) * (k2 - k1) / q2;
        // The second control point equals h * first + (1 - h) * third with h = (k3 - k1) / d.
        // Substituting it moves the share 1 - h of lo to the diagonal and leaves lo * h for the
        // first control point. Knots k1, k2, k3 = 0, 1, 2 give d = 3 and h = 2/3. di is updated
        // first because it needs the unscaled lo.
        if (i == 0 && sc == 3) {
            const double d = guard((k3 - k1) + (k2 - k1), KV_CUB_START, &st);
            di += lo * (k2 - k1) / d;
            lo = lo * (k3 - k1) / d;
        }
        // Mirror image of the start condition, acting on up. With a single equation both blocks
        // change the same row.
        if (i == n - 1 && ec == 3) {
            const double d = guard((k3 - k1) + (k3 - k2), KV_CUB_END, &st);
            di += up * (k3 - k2) / d;
            up = up * (k3 - k1) / d;
        }
        lower[i] = lo, diag[i] = di, upper[i] = up;
        for (int j = 0; j < 4; ++j) w[j] = w[j + 1];
        w[4] = w[4]->next;
        if (i < n - 1 && !w[4]) {
            if (status) *status = st;
            return 0;
        }
    }
    if (status) *status = st;
    return n;
}

int kv_cub_coeffs_plain(int n, KV_NODE* start, double* lower, double* diag, double* upper,
                        int* status)
{
    return kv_cub_coeffs(n, start, lower, diag, upper, 1, 1, status);
}

// Elimination follows the next links and back substitution the prev links, so the n nodes must be
// linked both ways; this is not tested. lower[0] and upper[n - 1] are not read: the caller must
// have moved those terms to the right-hand side already.
void kv_tridiag_solve(int n, const double* lower, double* diag, const double* upper, KV_NODE* first,
                      int dim, int* status)
{
    int st = 0;
    if (n < 1 || !first) {
        if (status) *status = 0;
        return;
    }
    KV_NODE* x = first;
    for (int k = 1; k < n; ++k) {
        KV_NODE* y = x->next;
        diag[k - 1] = guard(diag[k - 1], 1, &st);
        // With lower 1, diag 4 and upper 1, c is -1/4 and the next diagonal becomes 3.75. The
        // right-hand side, held in the control points, takes the same row operation.
        const double c = -lower[k] / diag[k - 1];
        diag[k] += c * upper[k - 1];
        for (int j = 0; j < dim; ++j) y->Pw[j] += c * x->Pw[j];
        x = y;
    }
    diag[n - 1] = guard(diag[n - 1], 2, &st);
    for (int j = 0; j < dim; ++j) x->Pw[j] /= diag[n - 1];
    for (int k = n - 2; k >= 0; --k) {
        KV_NODE* y = x;
        x = x->prev;
        for (int j = 0; j < dim; ++j) x->Pw[j] = (x->Pw[j] - upper[k] * y->Pw[j]) / diag[k];
    }
    if (status) *status = st;
}

// Besides the three bands, elimination carries what each row holds in the last column (fc) and the
// last row's entry in the column being cleared (g). The last two rows end as a 2 x 2 block that is
// solved first on the way back. Control points change only after the row pointers have been
// checked, so -1 leaves them as they were.
int kv_cyclic_tridiag_solve(int n, const double* lower, double* diag, const double* upper,
                            KV_NODE* first, int dim, int* status)
{
    int st = 0;
    if (status) *status = 0;
    if (n < 3 || !first) return 0;
    // Row pointers to the control points, and the last-column fill per row.
    KV_SCRATCH<64, double*> rows(static_cast<size_t>(n));
    KV_SCRATCH<64> f(static_cast<size_t>(n));
    if (!rows.data() || !f.data()) return -1;
    double** P = rows.data();
    double* fc = f.data();
    KV_NODE* x = first;
    for (int k = 0; k < n; ++k, x = x ? x->next : nullptr) {
        if (!x || !x->Pw) return -1;
        P[k] = x->Pw;
        fc[k] = 0.0;
    }
    fc[0] = lower[0];
    // In row n - 2 the last column is also the upper neighbour, so that coefficient belongs to the
    // fill.
    fc[n - 2] += upper[n - 2];
    // g: the last row's entry in column k during step k.
    double g = upper[n - 1];
    if (n - 2 == 0) g += lower[n - 1];
    for (int k = 0; k <= n - 3; ++k) {
        diag[k] = guard(diag[k], 1, &st);
        const double c = lower[k + 1] / diag[k];
        diag[k + 1] -= c * upper[k];
        fc[k + 1] -= c * fc[k];
        for (int j = 0; j < dim; ++j) P[k + 1][j] -= c * P[k][j];
        const double d = g / diag[k];
        diag[n - 1] -= d * fc[k];
        for (int j = 0; j < dim; ++j) P[n - 1][j] -= d * P[k][j];
        // Clearing column k of the last row puts -d * upper[k] into column k + 1. At column n - 2
        // this meets the row's own lower coefficient, so the two are summed.
        g = -d * upper[k];
        if (k + 1 == n - 2) g += lower[n - 1];
    }
    diag[n - 2] = guard(diag[n - 2], 2, &st);
    const double d = g / diag[n - 2];
    diag[n - 1] -= d * fc[n - 2];
    for (int j = 0; j < dim; ++j) P[n - 1][j] -= d * P[n - 2][j];
    diag[n - 1] = guard(diag[n - 1], 3, &st);
    for (int j = 0; j < dim; ++j) P[n - 1][j] /= diag[n - 1];
    for (int j = 0; j < dim; ++j)
        P[n - 2][j] = (P[n - 2][j] - fc[n - 2] * P[n - 1][j]) / diag[n - 2];
    for (int k = n - 3; k >= 0; --k)
        for (int j = 0; j < dim; ++j)
            P[k][j] = (P[k][j] - upper[k] * P[k + 1][j] - fc[k] * P[n - 1][j]) / diag[k];
    if (status) *status = st;
    return 0;
}

int kv_cub_solve(KV_SPLINE* bs, int n, KV_CPOINT* data, int sc, int ec, int* status)
{
    if (status) *status = 0;
    if (!bs || !bs->node || !bs->node->next || n < 0) return -1;
    const int dim = bs->dim;
    // The nodes run start, before (known), n sought ones from first, then after (known). bs->node
    // must be positioned before the call, and for n >= 1 it needs a predecessor, because the knot
    // window begins one node earlier.
    KV_NODE* start = bs->node;
    KV_NODE* before = start->next;
    KV_NODE* first = before->next;
    KV_NODE* after = first;
    for (int i = 0; i < n && after; ++i) after = after->next;
    if (!first || !after || !before->Pw || !after->Pw) return -1;
    int st = 0;
    if (n >= 1) {
        KV_SCRATCH<96> work(3 * static_cast<size_t>(n));
        if (!work.data()) return -1;
        double* lo = work.data();
        double* di = lo + n;
        double* up = di + n;
        int cst = 0;
        if (kv_cub_coeffs(n, start, lo, di, up, sc, ec, &cst) != n) return -1;
        KV_CPOINT* q = data;
        for (int i = 0; i < n; ++i, q = q->next)
            if (!q || !q->P) return -1;
        if (cst) st = 1;
        KV_NODE* x = first;
        q = data;
        for (int i = 0; i < n; ++i, x = x->next, q = q->next)
            for (int j = 0; j < dim; ++j) x->Pw[j] = q->P[j];
        if (n == 1) {
            if (std::fabs(di[0]) < kv_eps) di[0] = 1.0, st = 2;
            for (int j = 0; j < dim; ++j)
                first->Pw[j] =
                    (first->Pw[j] - lo[0] * before->Pw[j] - up[0] * after->Pw[j]) / di[0];
        } else {
            KV_NODE* last = after->prev;
            for (int j = 0; j < dim; ++j) {
                // kv_tridiag_solve does not read the outermost coefficients, so their known terms
                // are subtracted here. With condition 3, lo[0] is already the weight of the first
                // control point, so before must hold a copy of that point at this stage, as
                // kv_bs_set_end_tangents leaves it when no start tangent is used. The same holds
                // for after at the other end.
                first->Pw[j] -= lo[0] * before->Pw[j];
                last->Pw[j] -= up[n - 1] * after->Pw[j];
            }
            int tst = 0;
            kv_tridiag_solve(n, lo, di, up, first, dim, &tst);
            if (tst) st = 2;
        }
    }
    // A free end: the second control point on the segment of its neighbours.
    if (sc == 3 && start->t && before->t && first->t && start->Pw) {
        // This must follow the solve, since it reads the solved first->Pw. The split h is the one
        // kv_cub_coeffs folded into the first row.
        const double t0 = *start->t, t1 = *before->t, t2 = *first->t;
        const double s = (t2 - t0) + (t1 - t0);
        const double h = std::fabs(s) < kv_eps ? 0.5 : (t2 - t0) / s;
        for (int j = 0; j < dim; ++j) before->Pw[j] = h * start->Pw[j] + (1.0 - h) * first->Pw[j];
    }
    // A free end: the next-to-last control point likewise, from the knots
    // of the last two spans (after sits one node past noden).
    KV_NODE* end = after->next;
    KV_NODE* nn = after->prev;
    if (ec == 3 && end && end->Pw && nn && nn->t && nn->prev && nn->prev->t && nn->prev->prev &&
        nn->prev->prev->t) {
        const double t2 = *nn->t, t1 = *nn->prev->t, t0 = *nn->prev->prev->t;
        const double s = (t2 - t0) + (t2 - t1);
        const double h = std::fabs(s) < kv_eps ? 0.5 : (t2 - t0) / s;
        for (int j = 0; j < dim; ++j) after->Pw[j] = h * end->Pw[j] + (1.0 - h) * nn->Pw[j];
    }
    if (status) *status = st;
    return 0;
}

void kv_bs_set_end_tangents(KV_SPLINE* bs, const double* P0, const double* T0, const double* Pn,
                            const double* Tn, int cond)
{
    if (!bs || !bs->node0 || !bs->noden || !bs->node0->next || !bs->noden->next ||
        !bs->noden->next->next)
        return;
    const int dim = bs->dim;
    KV_NODE* a = bs->node0;
    KV_NODE* b = a->next;
    KV_NODE* z = bs->noden->next->next;
    KV_NODE* y = bs->noden->next;
    // A clamped cubic has the derivative 3 (P1 - P0) / (t1 - t0) at its start, hence the third of
    // the span. T0 and Tn are therefore parameter derivatives, not unit directions: for knots 0
    // and 0.6, s0 is 0.2 and T0 = (5, 0) shifts the second point by (1, 0).
    const double s0 = (*b->t - *a->t) / 3.0;
    const double sn = (*bs->noden->t - *bs->noden->prev->t) / 3.0;
    const bool t0 = (cond == 1 || cond == 3) && T0;
    const bool tn = (cond == 2 || cond == 3) && Tn;
    for (int j = 0; j < dim; ++j) {
        a->Pw[j] = P0[j];
        b->Pw[j] = t0 ? P0[j] + s0 * T0[j] : P0[j];
        z->Pw[j] = Pn[j];
        y->Pw[j] = tn ? Pn[j] - sn * Tn[j] : Pn[j];
    }
}

void kv_bs_set_end_tangents3(KV_SPLINE* bs, const double* P0, const double* T0, const double* Pn,
                             const double* Tn)
{
    kv_bs_set_end_tangents(bs, P0, T0, Pn, Tn, 3);
}

void kv_bs_copy_cps(KV_SPLINE* bs, int n, KV_CPOINT* points)
{
    if (!bs) return;
    KV_NODE* x = bs->node;
    for (int i = 0; i < n && x && points; ++i, x = x->next, points = points->next)
        for (int j = 0; j < bs->dim; ++j) x->Pw[j] = points->P[j];
}

void kv_tan_3pt(int which, const double* X0, const double* X1, const double* X2, double* T, int n,
                int* status)
{
    // P is the point asked for, A the next and B the previous one in cyclic order, so one formula
    // serves the three cases.
    const double *P = X0, *A = X1, *B = X2;
    if (which == 1) P = X1, A = X2, B = X0;
    if (which == 2) P = X2, A = X0, B = X1;
    double g = 0.0, h = 0.0, d = 0.0;
    for (int j = 0; j < n; ++j) {
        g += (A[j] - P[j]) * (A[j] - P[j]);
        h += (P[j] - B[j]) * (P[j] - B[j]);
        d += (A[j] - B[j]) * (A[j] - B[j]);
    }
    d = std::sqrt(d);
    const double tol = kv_tol_dist;
    if (g >= tol * tol && h >= tol * tol && d >= tol) {
        // The weighted sum of the chords B to P and P to A has length d * sqrt(g * h), so s makes
        // T a unit vector. For (1, 0), (0, 1), (-1, 0) and which 1, g, h and d are each 2 and T is
        // (-1, 0).
        const double s = 1.0 / (d * std::sqrt(g * h));
        for (int j = 0; j < n; ++j) T[j] = (g * (P[j] - B[j]) + h * (A[j] - P[j])) * s;
        if (status) *status = 0;
        return;
    }
    for (int j = 0; j < n; ++j) T[j] = g > h ? A[j] - P[j] : P[j] - B[j];
    if (status) *status = 1;
}

void kv_end_tan_4pt(int end, const double* X0, const double* X1, const double* X2, const double* X3,
                    double* T, int n, int* status)
{
    double l1 = 0.0, l2 = 0.0, l3 = 0.0;
    for (int j = 0; j < n; ++j) {
        l1 += (X1[j] - X0[j]) * (X1[j] - X0[j]);
        l2 += (X2[j] - X1[j]) * (X2[j] - X1[j]);
        l3 += (X3[j] - X2[j]) * (X3[j] - X2[j]);
    }
    l1 = std::sqrt(l1), l2 = std::sqrt(l2), l3 = std::sqrt(l3);
    const double L = l1 + l2 + l3;
    if (L < kv_eps) {
        for (int j = 0; j < n; ++j) T[j] = 0.0;
        if (status) *status = 1;
        return;
    }
    const double u1 = l1 / L, u2 = (l1 + l2) / L;
    // The cubic is taken in Bezier form on [0, 1] with X0 and X3 as end points. D equals 9 u1 u2
    // (1 - u1)(1 - u2)(u2 - u1), so these spacing tests keep it positive. Equal chords give u1 =
    // 1/3, u2 = 2/3 and D = 4/27.
    if (u1 >= kv_eps && u2 - u1 >= kv_eps && 1.0 - u2 >= kv_eps) {
        const double a1 = 3 * u1 * (1 - u1) * (1 - u1), b1 = 3 * u1 * u1 * (1 - u1);
        const double a2 = 3 * u2 * (1 - u2) * (1 - u2), b2 = 3 * u2 * u2 * (1 - u2);
        const double c1 = (1 - u1) * (1 - u1) * (1 - u1), e1 = u1 * u1 * u1;
        const double c2 = (1 - u2) * (1 - u2) * (1 - u2), e2 = u2 * u2 * u2;
        const double D = a1 * b2 - a2 * b1;
        double len = 0.0;
        for (int j = 0; j < n; ++j) {
            // R1 and R2 are what the two inner control points must contribute. Cramer's rule
            // yields the one next to the wanted end, and its offset from that end is the tangent
            // direction.
            const double R1 = X1[j] - (c1 * X0[j] + e1 * X3[j]);
            const double R2 = X2[j] - (c2 * X0[j] + e2 * X3[j]);
            T[j] = end == 0 ? (b2 * R1 - b1 * R2) / D - X0[j] : X3[j] - (a1 * R2 - a2 * R1) / D;
            len += T[j] * T[j];
        }
        len = std::sqrt(len);
        if (len > 0.0)
            for (int j = 0; j < n; ++j) T[j] /= len;
        if (status) *status = 0;
        return;
    }
    // The circle needs distinct points: X1 serves as the middle one when X2 falls onto X3,
    // otherwise X2.
    const double* M = (1.0 - u2 < kv_eps && u1 >= kv_eps && u2 - u1 >= kv_eps) ? X1 : X2;
    kv_tan_3pt(end == 0 ? 0 : 2, X0, M, X3, T, n, nullptr);
    if (status) *status = 2;
}
