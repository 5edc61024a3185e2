// interp.cpp - cubic interpolation through points (see interp.h for the
// layout every function here shares).
#include "gk/interp.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "gk/bez.h"
#include "gk/bez_ev.h"
#include "gk/error.h"
#include "gk/gk_alloc.h"
#include "gk/gkmath.h"
#include "gk/nurb.h"
#include "gk/scratch.h"
#include "gk/solve.h"

namespace {

// The parameter rule for both the point and the section spacings: dist2(i,
// j) gives the squared distance of items i and j.
template <class Dist2>
void apply_parameter_rule(int count, double e, int is_closed, double* p, Dist2 dist2)
{
    // Only the sign of e selects reciprocal steps. The magnitude is halved because dist2 is
    // already squared: e = 1 gives a = 0.5 and so the plain distance, e = 0.5 gives a = 0.25 and
    // so its square root.
    const bool neg = e < 0.0;
    double a = 0.5 * std::fabs(e);
    if (a < 0.0625) a = 0.0625;
    if (a > 16.0) a = 16.0;
    // An exponent within rounding of a common value is snapped to it, so the exact comparisons in
    // step pick multiplication-free or square-root forms instead of pow.
    for (double snap : {1.0, 0.5, 0.25})
        if (std::fabs(a - snap) <= GK_SQRT_EPSILON) a = snap;
    auto step = [&](int i, int j) {
        const double d = dist2(i, j);
        double s;
        if (a == 1.0)
            s = d;
        else if (a == 0.5)
            s = std::sqrt(d);
        else if (a == 0.25)
            s = std::sqrt(std::sqrt(d));
        else
            s = std::pow(d, a);
        return neg ? 1.0 / s : s;
    };
    p[0] = 0.0;
    for (int i = 1; i < count; ++i) p[i] = p[i - 1] + step(i - 1, i);
    // The closing step runs from the last item back to item 0, so a closed call writes count + 1
    // parameters and p must have room for them.
    if (is_closed) p[count] = p[count - 1] + step(count - 1, 0);
}

// Both parameter functions test this before they look at any distance, so uniform spacing also
// works for a single item and for coincident items.
bool uniform_exponent(double e)
{
    return std::fabs(e) <= GK_SQRT_EPSILON;
}

void uniform_parameters(int count, int is_closed, double* p)
{
    for (int i = 0; i < count; ++i) p[i] = i;
    if (is_closed) p[count] = count;
}

// Squared distance of two CVs' Euclidean positions (a zero weight counts
// as 1).
double cv_distance2(int dim, int is_rat, const double* A, const double* B)
{
    // Rational CVs store coordinates multiplied by their weight, so each is divided by its own
    // weight before comparing. For example (2, w = 2) and (3, w = 3) are both at 1 and have
    // distance 0.
    double wa = 1.0, wb = 1.0;
    if (is_rat) {
        if (A[dim] != 0.0) wa = A[dim];
        if (B[dim] != 0.0) wb = B[dim];
    }
    double s = 0.0;
    for (int k = 0; k < dim; ++k) {
        const double d = A[k] / wa - B[k] / wb;
        s += d * d;
    }
    return s;
}

// The solves run this over their whole result, because a tiny pivot can pass the zero tests and
// still overflow to infinity or NaN.
bool all_finite_interp(const double* v, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// The three cubic basis values that are non-zero at the data parameter
// knot[j+2] (start of span j): those of CV j, j+1 and j+2.  False when the
// span is empty (a repeated data parameter).
bool data_basis(const double* knot, int j, double* abc)
{
    // Written as a negated "less than" so that a NaN knot is refused along with equal or
    // decreasing ones.
    if (!(knot[j + 2] < knot[j + 3])) return false;
    double rows[4];
    // The window starting at knot[j] makes [knot[j+2], knot[j+3]] the evaluated span. The fourth
    // basis function of that span is zero at its start, so rows[3] is dropped. Evenly spaced knots
    // give 1/6, 2/3, 1/6.
    gk_ev_basis_rows(4, knot + j, knot[j + 2], 0, rows);
    abc[0] = rows[0];
    abc[1] = rows[1];
    abc[2] = rows[2];
    return true;
}

}  // namespace

// Points are read with a stride of dim, plus one when rational. The uniform case returns before
// the count test, so one point is accepted there and refused with any distance-based exponent.
int GK_GetPointParameters(int count, int dim, int is_rat, const double* pPoints, double exponent,
                          int is_closed, double* aParam)
{
    if (count < 1 || !aParam) return GK_ILLEGAL("count < 1 || !aKnot");
    if (dim < 1 || !pPoints) return GK_ILLEGAL("dim < 1 || !pPoints");
    if (uniform_exponent(exponent)) {
        uniform_parameters(count, is_closed, aParam);
        return GK_SUCCESS;
    }
    if (count == 1) return GK_ILLEGAL("count == 1");
    const int cvdim = dim + (is_rat ? 1 : 0);
    apply_parameter_rule(count, exponent, is_closed, aParam, [&](int i, int j) {
        return cv_distance2(dim, is_rat ? 1 : 0, pPoints + static_cast<std::size_t>(i) * cvdim,
                            pPoints + static_cast<std::size_t>(j) * cvdim);
    });
    return GK_SUCCESS;
}

// Same order of checks as for points: the uniform case never looks at the sections, so their
// pointers and CV arrays are validated only once distances are needed.
int GK_GetLoftParameters(int count, GK_NURB* const* apNurb, double exponent, int is_closed,
                         double* aParam)
{
    if (count < 1 || !aParam) return GK_ILLEGAL("count < 1 || !aKnot");
    if (!apNurb) return GK_ILLEGAL("!apNurb");
    if (uniform_exponent(exponent)) {
        uniform_parameters(count, is_closed, aParam);
        return GK_SUCCESS;
    }
    if (count == 1) return GK_ILLEGAL("count == 1");
    for (int i = 0; i < count; ++i)
        if (!apNurb[i] || !apNurb[i]->cv) return GK_ILLEGAL("!apNurb");
    apply_parameter_rule(count, exponent, is_closed, aParam, [&](int i, int j) {
        const GK_NURB* A = apNurb[i];
        const GK_NURB* B = apNurb[j];
        // Only the CVs both sections have are compared, so sections of
        // different sizes are never read past their ends.
        const int n = A->cv_count < B->cv_count ? A->cv_count : B->cv_count;
        const int dim = A->dim < B->dim ? A->dim : B->dim;
        // Each section is walked with its own stride, since the two may differ in dimension or in
        // being rational. Only the coordinates they share enter the sum.
        const int da = A->dim + A->is_rat, db = B->dim + B->is_rat;
        double best = 0.0;
        for (int k = 0; k < n; ++k) {
            const double* a = A->cv + static_cast<std::size_t>(k) * da;
            const double* b = B->cv + static_cast<std::size_t>(k) * db;
            const double wa = (A->is_rat && a[A->dim] != 0.0) ? a[A->dim] : 1.0;
            const double wb = (B->is_rat && b[B->dim] != 0.0) ? b[B->dim] : 1.0;
            double s = 0.0;
            for (int c = 0; c < dim; ++c) {
                const double d = a[c] / wa - b[c] / wb;
                s += d * d;
            }
            if (s > best) best = s;
        }
        // Coincident sections would give a zero step and two equal parameters, which data_basis
        // later refuses as an empty span. A squared distance of 1 makes the step 1 whatever the
        // exponent.
        return best > 0.0 ? best : 1.0;
    });
    return GK_SUCCESS;
}

// ------------------------------------------------------ end conditions

namespace {

// One end of the layout seen from that end: CV index of the end point (k =
// 0) and of the next data points inward (k = 1, 2, 3), and their
// parameters, negated at the end so that both ends read as increasing.
struct EndView {
    int n;
    bool at_end;
    // Skips the slot at CV 1, which holds no data, so k = 1, 2, 3 read CV 2, 3, 4. With n = 5, k =
    // 2 gives i = 3, the far slot, and becomes CV 4; at the other end the same k gives CV 0.
    int cv(int k) const
    {
        int i = (k == 0) ? 0 : k + 1;
        if (k > 0 && i >= n - 2) i = n - 1;  // past the far slot: the far end point
        return at_end ? n - 1 - i : i;
    }
    int slot() const { return at_end ? n - 2 : 1; }
    // Negating the knots at the end lets end_slot use one set of formulas: parameters 0, 1, 3 seen
    // from the end read as -3, -1, 0, and their differences stay positive.
    double u(const double* knot, int k) const { return at_end ? -knot[n - 1 - k] : knot[2 + k]; }
};

// Computes one slot from data already placed in pCV. The method is a local copy that degenerate
// cases lower from 2 to 0 and from 0 to 1, so the blocks below must stay in the order 2, 0,
// switch.
void end_slot(const EndView& v, int method, const double* V, int cvdim, double* pCV,
              const double* knot)
{
    const int n = v.n;
    // Four CVs hold only two data points and five hold three, too few for a quadratic and a cubic
    // respectively, so the method is lowered before any point further inward is read.
    if (n == 4 && method <= 2) method = 1;
    if (n == 5 && method == 2) method = 0;
    double* S = pCV + static_cast<std::size_t>(v.slot()) * cvdim;
    const double* E = pCV + static_cast<std::size_t>(v.cv(0)) * cvdim;
    const double* D1 = pCV + static_cast<std::size_t>(v.cv(1)) * cvdim;
    const double u0 = v.u(knot, 0), u1 = v.u(knot, 1);
    const double sign = v.at_end ? -1.0 : 1.0;

    if (method == 2) {
        const double u2 = v.u(knot, 2), u3 = v.u(knot, 3);
        if (u0 == u3) {
            method = 0;
        } else {
            // b1 and b2 place the next two data points on a 0 to 1 scale over the first three
            // spans. The cubic is treated as a Bezier curve whose end CVs are E and D3 and whose
            // two inner CVs are unknown.
            const double b1 = (u1 - u0) / (u3 - u0), b2 = (u2 - u0) / (u3 - u0);
            auto B1 = [](double x) { return 3.0 * x * (1.0 - x) * (1.0 - x); };
            auto B2 = [](double x) { return 3.0 * x * x * (1.0 - x); };
            const double a11 = B1(b1), a12 = B2(b1), a21 = B1(b2), a22 = B2(b2);
            // The determinant works out to 9 b1 (1-b1) b2 (1-b2) (b2-b1), so it vanishes when b1
            // equals b2 or either reaches 0 or 1. With b1 = 1/3 and b2 = 2/3 it is 16/81 - 4/81 =
            // 4/27.
            const double det = a11 * a22 - a12 * a21;
            if (std::fabs(det) <= 1e-150) {
                method = 0;
            } else {
                const double* D2 = pCV + static_cast<std::size_t>(v.cv(2)) * cvdim;
                const double* D3 = pCV + static_cast<std::size_t>(v.cv(3)) * cvdim;
                const double e1 = (1.0 - b1) * (1.0 - b1) * (1.0 - b1), f1 = b1 * b1 * b1;
                const double e2 = (1.0 - b2) * (1.0 - b2) * (1.0 - b2), f2 = b2 * b2 * b2;
                for (int c = 0; c < cvdim; ++c) {
                    const double r1 = D1[c] - e1 * E[c] - f1 * D3[c];
                    const double r2 = D2[c] - e2 * E[c] - f2 * D3[c];
                    // Cramer's rule for the first inner Bezier CV; the second is not needed.
                    const double X1 = (r1 * a22 - r2 * a12) / det;
                    // The end span is the first b1 of the cubic, and cutting a Bezier curve there
                    // puts the second CV of the cut piece at this blend of E and X1.
                    S[c] = (1.0 - b1) * E[c] + b1 * X1;
                }
                return;
            }
        }
    }
    if (method == 0) {
        const double u2 = v.u(knot, 2);
        const double s = (u0 == u2) ? 0.0 : (u1 - u0) / (u2 - u0);
        // A data point whose parameter coincides with either neighbour makes s 0 or 1, and the
        // division by s (1 - s) below would blow up. The one-third rule needs no parameters and
        // takes over.
        if (u0 == u2 || std::fabs(s * (1.0 - s)) <= GK_EPSILON) {
            method = 1;
        } else {
            const double* D2 = pCV + static_cast<std::size_t>(v.cv(2)) * cvdim;
            for (int c = 0; c < cvdim; ++c) {
                // M is the middle CV of the quadratic, solved from D1 = (1-s)^2 E + 2s(1-s) M +
                // s^2 D2. With s = 1/2 this is M = 2 D1 - E/2 - D2/2.
                const double M = D1[c] / (2.0 * s * (1.0 - s)) - E[c] * (1.0 - s) / (2.0 * s) -
                                 D2[c] * s / (2.0 * (1.0 - s));
                S[c] = (1.0 - s) * E[c] + s * M;
            }
            return;
        }
    }
    switch (method) {
    case 1:
        for (int c = 0; c < cvdim; ++c) S[c] = (2.0 / 3.0) * E[c] + (1.0 / 3.0) * D1[c];
        break;
    case 3: {
        // V is expected to point along the increasing parameter at both ends, which is why sign
        // puts the end slot behind E. V is not normalised, so the offset is L/3 only for a unit
        // vector.
        const double L = GK_Distance(cvdim, E, D1);
        for (int c = 0; c < cvdim; ++c) S[c] = E[c] + sign * (L / 3.0) * V[c];
        break;
    }
    case 4: {
        double h = v.at_end ? knot[n - 1] - knot[n - 2] : knot[3] - knot[2];
        // An empty end span falls back to the distance to the next data point. If that is zero
        // too, the slot is put on the end point rather than dividing by zero.
        if (h <= 0.0) h = GK_Distance(cvdim, E, D1);
        if (h == 0.0) {
            for (int c = 0; c < cvdim; ++c) S[c] = E[c];
        } else {
            for (int c = 0; c < cvdim; ++c) S[c] = E[c] + sign * V[c] / (3.0 * h);
        }
        break;
    }
    // Methods 5 to 7 use V as given and ignore sign, so a caller wanting an inward offset at the
    // end must choose 6 or negate V itself.
    case 5:
        for (int c = 0; c < cvdim; ++c) S[c] = E[c] + V[c];
        break;
    case 6:
        for (int c = 0; c < cvdim; ++c) S[c] = E[c] - V[c];
        break;
    case 7:
        for (int c = 0; c < cvdim; ++c) S[c] = V[c];
        break;
    default: break;
    }
}

}  // namespace

// Call this after the data and knots are placed and before the solve: the slots are computed from
// data points in CV 2 .. CV n-3, which the solve then overwrites. Filling one slot never reads the
// other, so the two ends may be done in either order.
int GK_SetInterpolationEndCondition(int side, int method, const double* aEndVector, int cvdim,
                                    int cv_count, double* pCV, const double* aKnot)
{
    if (cv_count < 4 || cvdim < 1 || !pCV || !aKnot)
        return GK_ILLEGAL("cv_count < 4 || cvdim < 1 || !pCV || !aKnot");
    if (method < 0 || method > 7 || (method >= 3 && !aEndVector))
        return GK_ILLEGAL("method < 0 || method > 7 || (method >= 3 && !aEndVector)");
    const bool bDoStart = side <= 0 || side >= 2;
    const bool bDoEnd = side >= 1;
    // One vector cannot describe both ends, so the vector methods need a separate call for each
    // side.
    if (method >= 3 && bDoStart && bDoEnd) return GK_ILLEGAL("method >= 3 && bDoStart && bDoEnd");
    if (bDoStart) end_slot(EndView{cv_count, false}, method, aEndVector, cvdim, pCV, aKnot);
    if (bDoEnd) end_slot(EndView{cv_count, true}, method, aEndVector, cvdim, pCV, aKnot);
    return GK_SUCCESS;
}

// ---------------------------------------------------------------- solves

int GK_SolveOpenCubicInterpolant(int cvdim, int cv_count, const double* aKnot, double* pCV)
{
    const int n = cv_count;
    if (n < 5 || cvdim < 1 || !aKnot || !pCV) return -1;
    const std::size_t d = static_cast<std::size_t>(cvdim);
    // Row j (1 .. n-4): alpha CV j + beta CV j+1 + gamma CV j+2 = data in CV
    // j+1.  The known CV 1 and CV n-2 move to the right-hand sides.  The
    // solve runs in scratch so that a failure leaves the data untouched.
    const int rows = n - 4;
    const std::size_t values = static_cast<std::size_t>(rows) * d;
    GkScratch<96> coef(static_cast<std::size_t>(3) * rows);
    GkScratch<96> rhs(values);
    if (!coef.ok() || !rhs.ok()) return GK_OUT_OF_MEMORY;
    double* sub = coef.get();
    double* diag = sub + rows;
    double* super = diag + rows;
    double* R = rhs.get();
    std::memcpy(R, pCV + 2 * d, values * sizeof(double));
    for (int j = 1; j <= rows; ++j) {
        double abc[3];
        if (!data_basis(aKnot, j, abc)) return -2;
        // The sub-diagonal has no entry for the first row, so the one for row j goes to index j -
        // 2 and sub[0] belongs to the second row.
        if (j > 1) sub[j - 2] = abc[0];
        diag[j - 1] = abc[1];
        super[j - 1] = abc[2];
        // Both this and the last-row correction apply when there is a single row. With knots 0 0 0
        // 1 2 2 2 the basis is 1/4, 1/2, 1/4, so CV 2 = (data - CV 1/4 - CV 3/4) / (1/2).
        if (j == 1)
            for (std::size_t c = 0; c < d; ++c) R[c] -= abc[0] * pCV[d + c];
        if (j == rows)
            for (std::size_t c = 0; c < d; ++c)
                R[(rows - 1) * d + c] -= abc[2] * pCV[(n - 2) * d + c];
    }
    int rc = 0;
    if (rows == 1) {
        // A zero beta has no solution: refused like a zero pivot below.
        if (diag[0] == 0.0) return -2;
        for (std::size_t c = 0; c < d; ++c) R[c] /= diag[0];
    } else {
        // The right-hand sides and the solution share one array (the solver
        // reads each row before it writes it).
        rc = GK_SolveTridiagonal(cvdim, rows, sub, diag, super, R, R);
    }
    if (rc != 0) return rc;
    // Checked before the copy, so pCV receives only a finite solution.
    if (!all_finite_interp(R, values)) return -2;
    std::memcpy(pCV + 2 * d, R, values * sizeof(double));
    return 0;
}

// The data points must sit in CV 1 .. CV N on entry and are overwritten in place during
// elimination, so unlike the open solve a failure with -2 may leave them partly changed.
int GK_SolvePeriodicCubicInterpolant(int cvdim, int cv_count, const double* aKnot, double* pCV)
{
    const int n = cv_count;
    if (n < 6 || cvdim < 1 || !aKnot || !pCV) return -1;
    const std::size_t d = static_cast<std::size_t>(cvdim);
    const int N = n - 3;  // unknowns: CV 1 .. CV N, taken cyclically
    // Row i (unknown i in CV i+1, data at knot[i+2]):
    //   a_i x(i-1) + b_i x(i) + c_i x(i+1) = r_i, indices mod N.
    // Forward elimination normalises rows 0 .. N-2 to
    //   x(i) + U_i x(i+1) + E_i x(N-1) = Y_i
    // (the corner column N-1 carried along) while the last row is reduced
    // to one equation in x(N-1); then back substitution.
    GkScratch<64> ue(static_cast<std::size_t>(2) * N);
    GkScratch<64> last(d);
    if (!ue.ok() || !last.ok()) return GK_OUT_OF_MEMORY;
    double* U = ue.get();
    double* E = U + N;
    double* L = last.get();
    auto X = [&](int i) { return pCV + static_cast<std::size_t>(i + 1) * d; };

    double abc[3];
    // Row N-1 is set aside first. Its leading unknown starts as x(0), because x(N) wraps round to
    // it, and the loop moves that coefficient one column to the right at each step.
    if (!data_basis(aKnot, N - 1, abc)) return -2;
    const double aL = abc[0];
    double bL = abc[1];
    double lc = abc[2];  // coefficient of the leading unknown in the last row
    std::memcpy(L, X(N - 1), d * sizeof(double));

    for (int i = 0; i <= N - 2; ++i) {
        if (!data_basis(aKnot, i, abc)) return -2;
        double a = abc[0], b = abc[1], c = abc[2];
        double e = 0.0;
        double* Y = X(i);
        if (i == 0) {
            // In row 0 the left neighbour x(-1) is x(N-1), so its coefficient starts the corner
            // column.
            e = a;
        } else {
            b -= a * U[i - 1];
            e = -a * E[i - 1];
            const double* Yp = X(i - 1);
            for (std::size_t k = 0; k < d; ++k) Y[k] -= a * Yp[k];
        }
        // The right neighbour of row N-2 is x(N-1) itself, so its coefficient joins the corner
        // column and U becomes 0.
        if (i == N - 2) {
            e += c;
            c = 0.0;
        }
        if (b == 0.0) return -2;
        U[i] = c / b;
        E[i] = e / b;
        for (std::size_t k = 0; k < d; ++k) Y[k] /= b;
        // Eliminate x(i) from the last row.
        bL -= lc * E[i];
        for (std::size_t k = 0; k < d; ++k) L[k] -= lc * Y[k];
        // Replacing x(i) leaves -lc U_i on x(i+1). The last row's own entry aL belongs to x(N-2)
        // and is added when that column becomes the leading one.
        lc = -lc * U[i] + (i + 1 == N - 2 ? aL : 0.0);
    }
    if (bL == 0.0) return -2;
    double* XN = X(N - 1);
    for (std::size_t k = 0; k < d; ++k) XN[k] = L[k] / bL;
    for (int i = N - 2; i >= 0; --i) {
        double* Y = X(i);
        const double* Xn = X(i + 1);
        for (std::size_t k = 0; k < d; ++k) Y[k] -= U[i] * Xn[k] + E[i] * XN[k];
    }
    if (!all_finite_interp(pCV + d, static_cast<std::size_t>(N) * d)) return -2;
    // The three wrapped CVs repeat solved ones so that the curve closes smoothly. For n = 7, CV 0
    // copies CV 4, CV 5 copies CV 1 and CV 6 copies CV 2.
    std::memcpy(pCV, X(N - 1), d * sizeof(double));
    std::memcpy(pCV + (n - 2) * d, X(0), d * sizeof(double));
    std::memcpy(pCV + (n - 1) * d, X(1), d * sizeof(double));
    return 0;
}

// --------------------------------------------------------- entry points

namespace {

double* alloc_doubles(std::size_t count)
{
    // A count of zero still asks for one double, so a null result can be read as out of memory.
    return static_cast<double*>(gk_alloc((count ? count : 1) * sizeof(double)));
}

// Exact comparison: points that differ by rounding count as distinct and are kept.
bool same_point(int dim, const double* A, const double* B)
{
    for (int c = 0; c < dim; ++c)
        if (A[c] != B[c]) return false;
    return true;
}

// Needs the first and last parameters in knot[2] and knot[n-1] already, since the two outer knots
// at each end are copied from them.
void clamp_ends(int n, double* knot)
{
    knot[0] = knot[1] = knot[2];
    knot[n] = knot[n + 1] = knot[n - 1];
}

// Places m data points (plus Q0 again when closed) in the open layout:
// CV 0, CV 2 .. CV n-3 and CV n-1; the slots are left alone.
void place_open_data(int dim, int m, const double* Q, int closed, int n, double* cv)
{
    const std::size_t d = static_cast<std::size_t>(dim);
    const int data = m + (closed ? 1 : 0);
    // Index m wraps to point 0, which supplies the closing point. Closed with m = 3 gives n = 6
    // and places Q0, Q1, Q2, Q0 in CV 0, 2, 3 and 5.
    auto point = [&](int k) { return Q + static_cast<std::size_t>(k < m ? k : 0) * d; };
    std::memcpy(cv, point(0), d * sizeof(double));
    for (int k = 1; k <= data - 2; ++k) std::memcpy(cv + (k + 1) * d, point(k), d * sizeof(double));
    std::memcpy(cv + (n - 1) * d, point(data - 1), d * sizeof(double));
}

}  // namespace

int GK_InterpolatePointsToNurb(GK_CURVE_INTERP_INPUT* pInput, GK_NURB* pNurb)
{
    if (!pNurb) return GK_ILLEGAL("!pNurb");
    std::memset(pNurb, 0, sizeof *pNurb);
    if (!pInput) return GK_ILLEGAL("!pInput");
    const int dim = pInput->dim;
    int count = pInput->count;
    const int is_closed = pInput->is_closed;
    if (dim < 1 || count < 2 || !pInput->aPoint || is_closed < 0 || is_closed > 2)
        return GK_ILLEGAL("dim < 1 || count < 2 || !aPoint || is_closed < 0 || is_closed > 2");
    if (pInput->bKnotsAreSet && !pInput->aKnot)
        return GK_ILLEGAL("pInput->bKnotsAreSet && !pInput->aKnot");
    if (is_closed && count < 3) return GK_ILLEGAL("is_closed && count < 3");

    // Repeated consecutive points (polylines from files often have them)
    // would get equal parameters and make the system singular: without
    // given parameters they are dropped first.
    const std::size_t d = static_cast<std::size_t>(dim);
    const double* Q = pInput->aPoint;
    double* compact = nullptr;
    if (!pInput->bKnotsAreSet) {
        // Counts the first point plus each change of position. For a closed A A B C A this gives
        // 4, then 3 once the closing A is dropped. The test kept > 1 stops a run of identical
        // points from being counted down to none.
        int kept = 1;
        for (int i = 1; i < count; ++i)
            if (!same_point(dim, Q + (i - 1) * d, Q + i * d)) ++kept;
        if (is_closed && kept > 1 && same_point(dim, Q, Q + (count - 1) * d)) --kept;
        if (kept != count) {
            compact = alloc_doubles(static_cast<std::size_t>(kept) * d);
            if (!compact) {
                GK_ERROR("Out of memory");
                return GK_OUT_OF_MEMORY;
            }
            int k = 0;
            std::memcpy(compact, Q, d * sizeof(double));
            // The bound on k ends the copy before a dropped closing point is reached.
            for (int i = 1; i < count && k + 1 < kept; ++i)
                if (!same_point(dim, Q + (i - 1) * d, Q + i * d))
                    std::memcpy(compact + (++k) * d, Q + i * d, d * sizeof(double));
            Q = compact;
            count = kept;
            if (count < 2 || (is_closed && count < 3)) {
                // Freed by hand because the Release guard is declared only after this block.
                gk_free(compact);
                return GK_ILLEGAL("too few distinct points");
            }
        }
    }
    // Q may point into the compacted copy, so the copy has to live until the data is placed; the
    // destructor then frees it on each return below.
    struct Release {
        double* p;
        ~Release() { gk_free(p); }
    } release{compact};

    const int n = count + (is_closed ? 3 : 2);
    double* knot = pInput->aKnot;
    // The record gives up the array at once, leaving one owner. Without bKnotsAreSet it serves
    // only as storage for n + 2 knots; with it, the parameters are read from knot[2] on and only
    // the outer knots are replaced.
    if (knot) {
        pInput->aKnot = nullptr;
    } else {
        knot = alloc_doubles(static_cast<std::size_t>(n) + 2);
        if (!knot) {
            GK_ERROR("Out of memory");
            return GK_OUT_OF_MEMORY;
        }
    }
    pNurb->dim = dim;
    pNurb->order = 4;
    pNurb->cv_count = n;
    pNurb->knot = knot;
    // The bias lowers the exponent from chord length: 0 gives the distance, 0.5 its square root
    // and 1 uniform spacing. Any nonzero is_closed also adds the closing parameter.
    if (!pInput->bKnotsAreSet && GK_GetPointParameters(count, dim, 0, Q, 1.0 - pInput->knot_bias,
                                                       is_closed, knot + 2) != GK_SUCCESS)
        return GK_ILLEGAL_INPUT;
    // The outer knots come after the parameters because the solves need them: the periodic rows
    // use basis windows from knot[0] to knot[n+1].
    if (is_closed == 2)
        GK_SetPeriodicKnots(4, n, knot);
    else
        clamp_ends(n, knot);

    double* cv = pInput->aCV;
    if (cv) {
        pInput->aCV = nullptr;
    } else {
        cv = alloc_doubles(static_cast<std::size_t>(n) * d);
        if (!cv) {
            GK_ERROR("Out of memory");
            return GK_OUT_OF_MEMORY;
        }
    }
    pNurb->cv = cv;

    if (is_closed == 2) {
        std::memcpy(cv + d, Q, static_cast<std::size_t>(count) * d * sizeof(double));
        return GK_SolvePeriodicCubicInterpolant(dim, n, knot, cv);
    }
    place_open_data(dim, count, Q, is_closed, n, cv);
    if (GK_SetInterpolationEndCondition(0, pInput->method[0], pInput->aEndVector[0], dim, n, cv,
                                        knot) != GK_SUCCESS ||
        GK_SetInterpolationEndCondition(1, pInput->method[1], pInput->aEndVector[1], dim, n, cv,
                                        knot) != GK_SUCCESS)
        return GK_ILLEGAL_INPUT;
    // With four CVs the two end points and the two slots are the whole curve, and the open solve
    // refuses n < 5.
    if (n > 4) return GK_SolveOpenCubicInterpolant(dim, n, knot, cv);
    return GK_SUCCESS;
}

int GK_CubicInterpolatePoints(int dim, int count, const double* aPoint, int is_closed,
                              const double* start_tangent, const double* end_tangent,
                              int param_type, GK_NURB* pNurb)
{
    if (!pNurb) return -1;
    std::memset(pNurb, 0, sizeof *pNurb);
    if (dim < 1 || !aPoint || count < 2 || is_closed < 0 || is_closed > 2) return -1;
    // A closed curve uses one tangent at the seam for both ends, so a separate end tangent is
    // refused. A periodic curve has no slots at all, so the next test refuses a start tangent too.
    if (is_closed && (count == 2 || end_tangent)) return -1;
    if (is_closed == 2 && start_tangent) return -1;

    const std::size_t d = static_cast<std::size_t>(dim);
    const int m = count;
    const int n = m + (is_closed ? 3 : 2);
    double* knot = alloc_doubles(static_cast<std::size_t>(n) + 2);
    double* cv = alloc_doubles(static_cast<std::size_t>(n) * d);
    // Both arrays stay local until the solve has succeeded, so each failure after allocation must
    // leave through here to release them.
    auto fail = [&](int code) {
        gk_free(knot);
        gk_free(cv);
        return code;
    };
    if (!knot || !cv) return fail(GK_OUT_OF_MEMORY);

    auto Q = [&](int k) { return aPoint + static_cast<std::size_t>(k % m) * d; };
    const int steps = m - 1 + (is_closed ? 1 : 0);
    double* p = knot + 2;
    p[0] = 0.0;
    if (param_type == 1 || param_type == 2) {
        double lo = 0.0, hi = 0.0;
        for (int i = 1; i <= steps; ++i) {
            const double dist = GK_Distance(dim, Q(i - 1), Q(i));
            if (i == 1 || dist < lo) lo = dist;
            if (i == 1 || dist > hi) hi = dist;
            p[i] = p[i - 1] + (param_type == 1 ? dist : std::sqrt(dist));
        }
        // The shortest chord is judged against the longest, so the test does not depend on the
        // scale of the data. Repeated points give lo = 0 and are refused here, not dropped as in
        // GK_InterpolatePointsToNurb.
        if (!(hi > 0.0) || lo <= GK_SQRT_EPSILON * hi) return fail(-2);
    } else {
        for (int i = 1; i <= steps; ++i) p[i] = i;
    }

    int rc = 0;
    if (is_closed == 2) {
        GK_SetPeriodicKnots(4, n, knot);
        std::memcpy(cv + d, aPoint, static_cast<std::size_t>(m) * d * sizeof(double));
        rc = GK_SolvePeriodicCubicInterpolant(dim, n, knot, cv);
    } else {
        clamp_ends(n, knot);
        GkScratch<8> tbuf(3 * d);
        if (!tbuf.ok()) return fail(GK_OUT_OF_MEMORY);
        double* T0 = tbuf.get();
        double* T1 = T0 + d;
        double* M = T1 + d;
        // Unit vector from P toward the middle CV of the quadratic through P,
        // A and B (toward A alone when B is null); a zero vector stays zero.
        auto estimate = [&](const double* P, const double* A, const double* B, double* T) {
            if (B)
                GK_QuadraticBezierThrough3Points(dim, P, A, B, M);
            else
                std::memcpy(M, A, d * sizeof(double));
            for (std::size_t c = 0; c < d; ++c) T[c] = M[c] - P[c];
            const double len = GK_VectorLength(dim, T);
            if (len > 0.0)
                for (std::size_t c = 0; c < d; ++c) T[c] /= len;
        };
        if (start_tangent)
            std::memcpy(T0, start_tangent, d * sizeof(double));
        else
            estimate(Q(0), Q(1), m > 2 ? Q(2) : nullptr, T0);
        if (is_closed) {
            std::memcpy(T1, T0, d * sizeof(double));
        } else if (end_tangent) {
            std::memcpy(T1, end_tangent, d * sizeof(double));
        } else {
            // Seen from the last point the estimate looks back into the curve, so it is negated to
            // run with the increasing parameter, as the slot formula below expects.
            estimate(Q(m - 1), Q(m - 2), m > 2 ? Q(m - 3) : nullptr, T1);
            for (std::size_t c = 0; c < d; ++c) T1[c] = -T1[c];
        }
        place_open_data(dim, m, aPoint, is_closed, n, cv);
        // Two points make a single Bezier span with CV 0 and CV 3 already placed. Only CV 1 and CV
        // 2 are missing and there is nothing to solve.
        if (!is_closed && m == 2) {
            GK_CubicBezierFromEndTangents(dim, cv, T0, cv + 3 * d, T1, cv + d, cv + 2 * d);
        } else {
            double h0 = knot[3] - knot[2];
            const double hn = knot[n - 1] - knot[n - 2];
            // A closed curve takes the shorter end span for both slots. Since T1 equals T0, they
            // lie at equal distances on opposite sides of the seam point: spans 2 and 1 give
            // offsets of T0/3 each way.
            if (is_closed && hn < h0) h0 = hn;
            const double h1 = is_closed ? h0 : hn;
            for (std::size_t c = 0; c < d; ++c) {
                // At a clamped end the derivative of a cubic is 3 (CV 1 - CV 0) / h, so a
                // derivative T0 puts the slot at h/3 times T0 from the end point.
                cv[d + c] = cv[c] + (h0 / 3.0) * T0[c];
                cv[(n - 2) * d + c] = cv[(n - 1) * d + c] - (h1 / 3.0) * T1[c];
            }
            rc = GK_SolveOpenCubicInterpolant(dim, n, knot, cv);
        }
    }
    if (rc != 0) return fail(rc);
    pNurb->dim = dim;
    pNurb->is_rat = 0;
    pNurb->order = 4;
    pNurb->cv_count = n;
    pNurb->cv = cv;
    pNurb->knot = knot;
    return 0;
}

// Each value/derivative pair is replaced by the two CVs that reproduce it at t(k), so pairs are
// converted independently. For n = 6 the knots are 0 0 0 1 1 2 2 2 and t(k) reads knot[2], knot[4]
// and knot[6].
int GK_HermiteToNurb(int cvdim, int cv_count, const double* aKnot, double* pCV)
{
    if (cv_count < 4 || (cv_count & 1) || cvdim < 1 || !aKnot || !pCV) return -1;
    const int n = cv_count;
    const int m = n / 2;
    const std::size_t d = static_cast<std::size_t>(cvdim);
    for (int k = 0; k + 1 < m; ++k)
        if (!(aKnot[2 * k + 2] < aKnot[2 * k + 4])) return -1;
    auto t = [&](int k) { return aKnot[2 * k + 2]; };
    double* V0 = pCV;
    double* D0 = pCV + d;
    for (std::size_t c = 0; c < d; ++c) D0[c] = V0[c] + D0[c] * (t(1) - t(0)) / 3.0;
    for (int k = 1; k + 1 < m; ++k) {
        // Span 2k starts at t_k; only CVs 2k and 2k+1 are non-zero there.
        double rows[8];
        gk_ev_basis_rows(4, aKnot + 2 * k, t(k), 1, rows);
        // The derivatives of the two basis functions sum to zero, so gamma alone describes both:
        // alpha V + beta D = v and V - D = q. With unit spans alpha = beta = 1/2 and gamma = -3/2,
        // so value 1 and derivative 3 give q = -2, V = 0 and D = 2.
        const double alpha = rows[0], beta = rows[1], gamma = rows[4];
        if (gamma == 0.0) return -1;
        double* V = pCV + 2 * k * d;
        double* D = V + d;
        for (std::size_t c = 0; c < d; ++c) {
            const double v = V[c], q = D[c] / gamma;
            V[c] = (v + beta * q) / (alpha + beta);
            D[c] = (v - alpha * q) / (alpha + beta);
        }
    }
    double* VL = pCV + (n - 2) * d;
    double* DL = pCV + (n - 1) * d;
    const double h = t(m - 1) - t(m - 2);
    for (std::size_t c = 0; c < d; ++c) {
        // The last pair is stored the other way round, with the value as the final CV and the
        // inner CV before it, so v is saved before its place is overwritten.
        const double v = VL[c];
        VL[c] = v - DL[c] * h / 3.0;
        DL[c] = v;
    }
    return 0;
}
