// sweep_blend.cpp - blend functions and the blended sections of a sweep.
#include "gk/sweep_blend.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "gk/error.h"
#include "gk/gk_alloc.h"
#include "gk/interp.h"
#include "gk/nurb.h"
#include "gk/nurb_ev.h"
#include "gk/solve.h"
#include "gk/transfrm.h"

namespace {

// Slope at `at` of the quadratic through (c[k], v[k]), k = 0..2; the
// parameters are taken relative to `at` so that the slope is the linear
// coefficient.  false when the system is singular.
bool quadratic_slope(const double* c, const double* v, double at, double* slope)
{
    // Unknowns are ordered constant, linear, quadratic, so b is the slope at t = 0, which is `at`
    // itself. With c = 0, 1, 2, v = 1, 0, 0 and at = 0 the slope is -1.5.
    double R[3][3];
    for (int k = 0; k < 3; ++k) {
        const double t = c[k] - at;
        R[k][0] = 1.0;
        R[k][1] = t;
        R[k][2] = t * t;
    }
    double a, b, q, ratio;
    if (GK_Solve3x3System(R[0], R[1], R[2], v[0], v[1], v[2], &a, &b, &q, &ratio) != 0)
        return false;
    *slope = b;
    return true;
}

// Fills the record's blend functions; 0 or a failure code.
int build_functions(GK_SWEEP_BLEND* B, int blend_option)
{
    const int N = B->count;
    const double* c = B->shape_param;
    double* knot = B->curve.knot;
    B->curve.dim = 1;
    B->curve.is_rat = 0;
    B->squared = 0;
    if (N < 2) return GK_SUCCESS;  // one shape: weight 1 everywhere
    // A closed sweep of three has two distinct shapes, because shape 0 owns the last place too.
    // The periodic cubic further down would have N + 2 = 5 CVs, three of them repeats, so this
    // case takes the piecewise form whatever blend_option says.
    if (blend_option == 0 || (B->closed && N == 3)) {
        B->curve.order = 4;
        B->curve.cv_count = 3 * N - 2;
        for (int i = 0; i < N; ++i) knot[3 * i] = knot[3 * i + 1] = knot[3 * i + 2] = c[i];
        for (int i = 0; i < N; ++i) {
            if (B->closed && i == N - 1) break;  // shape 0 owns the end
            double* f = B->function_cv[i];
            // Equal CVs on both sides of a triple knot give each function zero slope at the
            // shapes. Between two shapes the weights run as 1 - 3u^2 + 2u^3 and its complement: a
            // quarter of the way along they are 0.84375 and 0.15625. They sum to 1 and never go
            // negative.
            for (int k = 3 * i - 1; k <= 3 * i + 1; ++k)
                if (k >= 0 && k < 3 * N - 2) f[k] = 1.0;
            if (B->closed && i == 0) f[3 * N - 4] = f[3 * N - 3] = 1.0;
        }
        return GK_SUCCESS;
    }
    // Two shapes blend linearly. When closed, shape 0 holds both ends, so its weight is 1
    // throughout and shape 1 keeps weight 0.
    if (N == 2) {
        B->curve.order = 2;
        B->curve.cv_count = 2;
        knot[0] = c[0];
        knot[1] = c[1];
        B->function_cv[0][0] = 1.0;
        if (B->closed)
            B->function_cv[0][1] = 1.0;
        else
            B->function_cv[1][1] = 1.0;
        return GK_SUCCESS;
    }
    // These interpolating cubics can dip below 0 between shapes. The flag makes evaluate_weights
    // turn them into signed squares whose magnitudes sum to 1.
    B->squared = 1;
    B->curve.order = 4;
    B->curve.cv_count = N + 2;
    if (!B->closed) {
        knot[0] = knot[1] = c[0];
        for (int i = 0; i < N; ++i) knot[2 + i] = c[i];
        knot[N + 2] = knot[N + 3] = c[N - 1];
        for (int i = 0; i < N; ++i) {
            double* f = B->function_cv[i];
            // The data: 1 at shape i, 0 at every other shape.
            f[i == 0 ? 0 : (i == N - 1 ? N + 1 : i + 1)] = 1.0;
            // The end slopes come from the first three and the last three shapes, so N must be at
            // least 3 here. For N = 3 both triples are the same shapes.
            const double v0[3] = {i == 0 ? 1.0 : 0.0, i == 1 ? 1.0 : 0.0, i == 2 ? 1.0 : 0.0};
            const double v1[3] = {i == N - 3 ? 1.0 : 0.0, i == N - 2 ? 1.0 : 0.0,
                                  i == N - 1 ? 1.0 : 0.0};
            double d0 = 0.0, d1 = 0.0;
            if (!quadratic_slope(c, v0, c[0], &d0) ||
                !quadratic_slope(c + N - 3, v1, c[N - 1], &d1))
                return GK_ILLEGAL_INPUT;
            // A clamped cubic starts with slope 3 (f[1] - f[0]) / (c[1] - c[0]), solved here for
            // f[1]. For shapes at 0, 1, 2 and i = 0, d0 is -1.5 and f[1] becomes 0.5. Both end CVs
            // must be set before the solver runs, since it works on f in place.
            f[1] = f[0] + (c[1] - c[0]) * d0 / 3.0;
            f[N] = f[N + 1] - (c[N - 1] - c[N - 2]) * d1 / 3.0;
            const int rc = GK_SolveOpenCubicInterpolant(1, N + 2, knot, f);
            if (rc != 0) return rc;
        }
        return GK_SUCCESS;
    }
    // The shape parameters fill the middle N of the N + 4 knots. The two at either end are left to
    // GK_SetPeriodicKnots, which therefore has to come after this loop.
    for (int i = 0; i < N; ++i) knot[2 + i] = c[i];
    GK_SetPeriodicKnots(4, N + 2, knot);
    for (int i = 0; i < N; ++i) {
        double* f = B->function_cv[i];
        f[i + 1] = 1.0;
        const int rc = GK_SolvePeriodicCubicInterpolant(1, N + 2, knot, f);
        if (rc != 0) return rc;
    }
    return GK_SUCCESS;
}

double sign_sweep_blend(double v)
{
    return v < 0.0 ? -1.0 : 1.0;
}

// Divides signed squares by the sum of squares, so the magnitudes add up to 1 while the signs
// survive. Weights 1, 0.5, -0.5 become 2/3, 1/6, -1/6. All-zero weights are left as they are.
void squared_normalisation(int N, double* w)
{
    double sum = 0.0;
    for (int i = 0; i < N; ++i) sum += w[i] * w[i];
    if (sum == 0.0) return;
    for (int i = 0; i < N; ++i) w[i] = sign_sweep_blend(w[i]) * w[i] * w[i] / sum;
}

// The N weights at sweep parameter s.
int evaluate_weights(GK_SWEEP_BLEND* B, double s, double* w)
{
    const int N = B->count;
    if (N < 2) {
        w[0] = 1.0;
        return GK_SUCCESS;
    }
    // All functions share one knot vector, so the span found for one is the hint for the next. A
    // negative span is passed on as the failure code.
    int hint = 0;
    for (int i = 0; i < N; ++i) {
        B->curve.cv = B->function_cv[i];
        double* out[1] = {&w[i]};
        const int span = GK_EvNurb(&B->curve, hint, s, 0, 1, out);
        if (span < 0) return span;
        hint = span;
    }
    if (B->squared) squared_normalisation(N, w);
    // The normalisation squares once more, so in effect the weights are raised to twice the power.
    // With power 2, weights 0.8 and 0.2 become 0.64 and 0.04, then about 0.996 and 0.004. With
    // power 0.5, non-negative weights that sum to 1 come back unchanged.
    if (B->power != 1.0) {
        for (int i = 0; i < N; ++i)
            if (w[i] != 0.0 && w[i] != 1.0 && w[i] != -1.0)
                w[i] = sign_sweep_blend(w[i]) * std::pow(std::fabs(w[i]), B->power);
        squared_normalisation(N, w);
    }
    return GK_SUCCESS;
}

}  // namespace

// Builds the map that takes a point's coordinates in `from`, flips y when mirrored, scales by x /
// a and rebuilds the point in `to`. Both frames must be orthonormal, as the transpose serves as
// the inverse. The divisor a stays in the bottom right entry instead of being divided out: a = 2
// and x = 3 enlarge the shape 1.5 times. A zero scale counts as 1.
void GK_GetSweepShapeXform(const GK_RAIL_FRAME* from, double a, const GK_RAIL_FRAME* to, double x,
                           int mirrored, GK_XFORM T)
{
    if (a == 0.0) a = 1.0;
    if (x == 0.0) x = 1.0;
    const double ys = mirrored ? -1.0 : 1.0;
    const double* R[3] = {from->x_axis, from->y_axis, from->z_axis};
    const double* M[3] = {to->x_axis, to->y_axis, to->z_axis};
    const double rs[3] = {1.0, ys, 1.0};
    double A[3][3];  // M^T R
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double v = 0.0;
            for (int k = 0; k < 3; ++k) v += M[k][r] * rs[k] * R[k][c];
            A[r][c] = v;
        }
    for (int r = 0; r < 3; ++r) {
        double t = 0.0;
        for (int c = 0; c < 3; ++c) {
            T[r][c] = x * A[r][c];
            t -= A[r][c] * from->origin[c];
        }
        T[r][3] = x * t + a * to->origin[r];
    }
    T[3][0] = T[3][1] = T[3][2] = 0.0;
    T[3][3] = a;
}

// Adds to out without clearing it, so the caller must start from zeroed CVs and call once per
// contributing shape.
void GK_AddCarriedShape(const GK_XFORM T, int is_rat, int count, const double* cv, double weight,
                        double* out)
{
    const int cvdim = 3 + (is_rat ? 1 : 0);
    for (int k = 0; k < count; ++k) {
        double p[4];
        if (is_rat)
            GK_Xform4DPoint(T, cv + k * cvdim, p);
        else
            GK_Xform3DPoint(T, cv + k * cvdim, p);
        for (int c = 0; c < cvdim; ++c) out[k * cvdim + c] += weight * p[c];
    }
}

// Writes the blended section at gt[j] into row cv0 + j of a new grid; rows outside that range stay
// zero. is_rat and both cv_count values must be set beforehand. The surface is changed only after
// every row has succeeded, so a failure leaves its old CVs in place.
int GK_MakeSweepBlend(GK_NURBSRF* pNurbSrf, double blend_exponent, int blend_option, int closed,
                      int cv0, int n, const double* gt, const double* section_scale,
                      const GK_RAIL_FRAME* section_frame, int shape_count,
                      const double* shape_param, const double* shape_scale,
                      const GK_RAIL_FRAME* shape_frame, const double* const* shape_cv,
                      const double* last_shape)
{
    if (!pNurbSrf || !gt || !section_frame || !shape_param || !shape_frame || !shape_cv ||
        shape_count < 1 || n < 0)
        return GK_ILLEGAL(
            "!pNurbSrf || !gt || !section_frame || !shape_param || !shape_frame || !shape_cv");
    const int N = shape_count;
    for (int i = 1; i < N; ++i)
        if (!(shape_param[i - 1] < shape_param[i]))
            return GK_ILLEGAL("shape_param[i-1] >= shape_param[i]");
    const int rat = pNurbSrf->is_rat ? 1 : 0;
    const int rows = pNurbSrf->cv_count[0], cols = pNurbSrf->cv_count[1];
    if (rows < 1 || cols < 1 || cv0 < 0 || cv0 + n > rows)
        return GK_ILLEGAL("cv0 < 0 || cv0 + n > pNurbSrf->cv_count[0]");
    const int cvdim = 3 + rat;

    // A grid of more doubles than an int indexes cannot be addressed by the
    // library's surface code: refused as memory it cannot have.
    if (static_cast<long long>(rows) * cols * cvdim > INT_MAX) return GK_OUT_OF_MEMORY;
    const std::size_t grid_size = static_cast<std::size_t>(rows) * cols * cvdim;
    double* grid = static_cast<double*>(gk_alloc_zero(grid_size, sizeof(double)));
    if (!grid) return GK_OUT_OF_MEMORY;

    // The work record: record, function pointers, then the doubles.
    const std::size_t fcv = static_cast<std::size_t>(std::max(N + 3, 3 * N - 2));
    const std::size_t knots = static_cast<std::size_t>(std::max(3 * N, N + 4));
    if (static_cast<long long>(N) * static_cast<long long>(fcv) > INT_MAX) {
        gk_free(grid);
        return GK_OUT_OF_MEMORY;
    }
    // In order: shape parameters, shared knots, N function CV arrays, and the weights. For N = 4
    // that is 4 + 12 + 40 + 4 = 60 doubles. Each size is the larger of what the piecewise and the
    // interpolating forms need.
    const std::size_t doubles = N + knots + N * fcv + N;
    const std::size_t bytes =
        sizeof(GK_SWEEP_BLEND) + N * sizeof(double*) + doubles * sizeof(double);
    void* block = gk_alloc_zero(1, bytes);
    if (!block) {
        gk_free(grid);
        return GK_OUT_OF_MEMORY;
    }
    GK_SWEEP_BLEND* B = static_cast<GK_SWEEP_BLEND*>(block);
    B->block = block;
    B->function_cv = reinterpret_cast<double**>(B + 1);
    double* d = reinterpret_cast<double*>(B->function_cv + N);
    B->shape_param = d;
    std::memcpy(B->shape_param, shape_param, N * sizeof(double));
    B->curve.knot = d + N;
    for (int i = 0; i < N; ++i) B->function_cv[i] = d + N + knots + i * fcv;
    double* w = d + N + knots + N * fcv;
    B->closed = closed ? 1 : 0;
    B->count = N;
    const double e = std::clamp(blend_exponent, -5.0, 5.0);
    // The clamped exponent gives a power from 1/32 to 32; 0 gives 1, which switches the extra step
    // in evaluate_weights off.
    B->power = e == 0.0 ? 1.0 : std::pow(2.0, e);

    int rc = build_functions(B, blend_option);
    for (int j = 0; rc == GK_SUCCESS && j < n; ++j) {
        rc = evaluate_weights(B, gt[j], w);
        if (rc != GK_SUCCESS) break;
        if (shape_scale && N > 1) {
            // A shape shrunk to a point takes part only at its own place.
            if (shape_scale[0] == 0.0 && shape_param[0] < gt[j]) {
                // The weight goes to the neighbour so that the total is kept: 0.7 and 0.3 become 0
                // and 1. Without this the point would be blended in at full weight along the
                // sweep, as no scale can enlarge it.
                w[1] += w[0];
                w[0] = 0.0;
            }
            if (shape_scale[N - 1] == 0.0 && gt[j] < shape_param[N - 1]) {
                w[N - 2] += w[N - 1];
                w[N - 1] = 0.0;
            }
        }
        double* row = grid + static_cast<std::size_t>(cv0 + j) * cols * cvdim;
        const double x = section_scale ? section_scale[j] : 1.0;
        for (int i = 0; i < N; ++i) {
            // Skipping also avoids reading CVs that may not exist, such as a null last shape whose
            // weight is 0 in a closed piecewise blend.
            if (w[i] == 0.0) continue;
            const double* cv = (i == N - 1 && last_shape) ? last_shape : shape_cv[i];
            GK_XFORM T;
            // A negative weight is applied as the shape mirrored in its frame's y direction with a
            // positive weight, not as a subtraction.
            GK_GetSweepShapeXform(&shape_frame[i], shape_scale ? shape_scale[i] : 1.0,
                                  &section_frame[j], x, w[i] < 0.0, T);
            GK_AddCarriedShape(T, rat, cols, cv, std::fabs(w[i]), row);
        }
    }
    // The parameters, knots, functions and w all live in this one block, so none of them may be
    // used from here on.
    gk_free(B->block);
    if (rc != GK_SUCCESS) {
        gk_free(grid);
        return rc;
    }
    // The surface takes ownership of the grid, and the CV array it replaces must have come from
    // the gk allocator.
    gk_free(pNurbSrf->cv);
    pNurbSrf->cv = grid;
    pNurbSrf->dim = 3;
    return GK_SUCCESS;
}
