// gkmath.cpp - vector and matrix routines of the GK library.
//
// Lengths of dimension 2 and 3, by far the most frequent calls, scale by the
// largest component instead of squaring raw values, so that neither
// overflow nor underflow can spoil them.  Polygon lengths are summed in
// blocks of 128 segments to bound the rounding error of long polylines.
#include "gk/gkmath.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "gk/bez_ev.h"
#include "gk/error.h"
#include "gk/gk_alloc.h"
#include "gk/scratch.h"
#include "gk/solve.h"
#include "gk/transfrm.h"

namespace {

// Does vector, box, polygon, curve and surface arithmetic on plain arrays of doubles and keeps
// nothing between calls. The length and product routines at the bottom carry the rest: unit
// vectors, cross products, curvature and surface normals are built on them. Where the dimension is
// open, temporaries live in GkScratch buffers, whose ok() is tested before use. Rational points
// store the weight after their coordinates and are divided by it where a real position is needed.
// Integer results often classify the outcome instead of just reporting failure, so a nonzero value
// is not necessarily an error.
constexpr double kSqrt2 = 1.4142135623730951;

// Overflow-safe length of the vector of absolute values a[0..dim-1].
double safe_length(int dim, const double* a)
{
    switch (dim) {
    case 1: return std::fabs(a[0]);
    case 2: {
        double x = std::fabs(a[0]), y = std::fabs(a[1]);
        // Besides saving the square root, this catches two zeros, which would otherwise reach the
        // division as 0/0.
        if (x == y) return x * kSqrt2;
        if (x < y) std::swap(x, y);
        // The ratio lies in 0..1, so its square cannot overflow. For (3, 4): r = 0.75,
        // sqrt(1.5625) = 1.25, and 4 * 1.25 = 5.
        const double r = y / x;
        return x * std::sqrt(1.0 + r * r);
    }
    case 3: return GK_VectorLength3(a);
    // GK_VectorLength and GK_Distance handle 4 and more themselves, so from them only a dimension
    // below 1 gets here, and the empty sum gives 0.
    default: {
        double s = 0.0;
        for (int i = 0; i < dim; ++i) s += a[i] * a[i];
        return std::sqrt(s);
    }
    }
}

}  // namespace

// ------------------------------------------------------------ matrices
double** GK_AllocateMatrix(int row_count, int column_count)
{
    // Row table and cells share one block, so a single gk_free releases the matrix and rows[0] can
    // be used as one contiguous array, row after row.
    if (row_count < 1 || column_count < 1) {
        GK_ERROR("GK_AllocateMatrix: row_count < 1 || column_count < 1");
        return nullptr;
    }
    std::size_t table = (static_cast<std::size_t>(row_count) + 1) * sizeof(double*);
    // Rounds the table up to a multiple of 8 so that the doubles behind it are aligned. With
    // 4-byte pointers, 2 rows need 12 bytes and get 16.
    table = (table + 7) & ~static_cast<std::size_t>(7);
    const std::size_t cells = static_cast<std::size_t>(row_count) * column_count;
    void* block = gk_alloc(table + cells * sizeof(double));
    if (!block) {
        GK_ERROR("GK_AllocateMatrix: out of memory");
        return nullptr;
    }
    double** rows = static_cast<double**>(block);
    double* data = reinterpret_cast<double*>(static_cast<char*>(block) + table);
    // The table has one entry more than there are rows. The last one points just past the cells:
    // it marks the end and must not be read through.
    for (int i = 0; i <= row_count; ++i)
        rows[i] = data + static_cast<std::size_t>(i) * column_count;
    return rows;
}

void GK_FreeMatrix(double*** matrix_addr)
{
    // The address of the pointer is taken so that it can be cleared after the release; a second
    // call then ends at the check of *matrix_addr instead of freeing the block twice.
    if (!matrix_addr) {
        GK_ERROR("matrix_addr = 0");
        return;
    }
    if (!*matrix_addr) {
        GK_ERROR("*matrix_addr = 0");
        return;
    }
    gk_free(*matrix_addr);
    *matrix_addr = nullptr;
}

void GK_IdentityMatrix(int n, double* M)
{
    if (n <= 0 || !M) return;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) M[i * n + j] = (i == j) ? 1.0 : 0.0;
}

int GK_GetPowerToBezierMatrix(int degree, double* M)
{
    if (!M) return GK_ILLEGAL("!M");
    if (degree < 1 || degree > 3) return GK_ILLEGAL("degree < 1 || degree > 3");
    // All 16 cells are cleared because rows are always 4 apart, whatever the degree; a lower
    // degree leaves the unused rows and columns at zero.
    for (int i = 0; i < 16; ++i) M[i] = 0.0;
    // Row i holds the coefficients of Bezier CV i; column k the power a_k.
    for (int i = 0; i <= degree; ++i) {
        // CV i = sum_k C(i, k)/C(degree, k) a_k.
        double cik = 1.0, cnk = 1.0;
        // Both binomials are updated from one k to the next instead of being computed afresh. For
        // degree 3 and i = 2, cik runs 1, 2, 1 and cnk runs 1, 3, 3, which gives the row 1, 2/3,
        // 1/3, 0.
        for (int k = 0; k <= i; ++k) {
            M[i * 4 + k] = cik / cnk;
            cik = cik * (i - k) / (k + 1);
            cnk = cnk * (degree - k) / (k + 1);
        }
    }
    return GK_SUCCESS;
}

// ----------------------------------------------------- lengths, products
double GK_LengthSquared(int dim, const double* V)
{
    double s = 0.0;
    for (int i = 0; i < dim; ++i) s += V[i] * V[i];
    return s;
}

double GK_DistanceSquared(int dim, const double* P, const double* Q)
{
    double s = 0.0;
    for (int i = 0; i < dim; ++i) {
        const double d = Q[i] - P[i];
        s += d * d;
    }
    return s;
}

double GK_VectorLength(int dim, const double* V)
{
    // From four components on the raw squares are summed, so very large or very small values can
    // overflow or underflow here, unlike in the shorter cases.
    if (dim >= 4) return std::sqrt(GK_LengthSquared(dim, V));
    return safe_length(dim, V);
}

double GK_Distance(int dim, const double* P, const double* Q)
{
    if (dim >= 4) return std::sqrt(GK_DistanceSquared(dim, P, Q));
    double d[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < dim; ++i) d[i] = Q[i] - P[i];
    return safe_length(dim, d);
}

double GK_DistanceToMidpoint(int dim, const double* P, const double* A, const double* B)
{
    if (dim >= 4) {
        double s = 0.0;
        for (int i = 0; i < dim; ++i) {
            // The midpoint is formed one component at a time, so no temporary point is needed for
            // higher dimensions.
            const double d = P[i] - 0.5 * (A[i] + B[i]);
            s += d * d;
        }
        return std::sqrt(s);
    }
    double d[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < dim; ++i) d[i] = P[i] - 0.5 * (A[i] + B[i]);
    return safe_length(dim, d);
}

double GK_DotProduct(int dim, const double* P, const double* Q)
{
    double s = 0.0;
    for (int i = 0; i < dim; ++i) s += P[i] * Q[i];
    return s;
}

double GK_DotProductOfDifference(int dim, const double* V, const double* A, const double* B)
{
    double s = 0.0;
    for (int i = 0; i < dim; ++i) s += (A[i] - B[i]) * V[i];
    return s;
}

int GK_CrossProduct(const double* A, const double* B, double* AxB, double* sin)
{
    const double la = GK_VectorLength(3, A);
    const double lb = GK_VectorLength(3, B);
    // The code is a bit mask: 1 for a zero A, 2 for a zero B, 3 for both. In each case the product
    // and the sine are set to zero.
    const int rc = (la == 0.0 ? 1 : 0) | (lb == 0.0 ? 2 : 0);
    if (rc) {
        AxB[0] = AxB[1] = AxB[2] = 0.0;
        if (sin) *sin = 0.0;
        return rc;
    }
    // The product is taken of the unit vectors, so its length is directly the sine of the angle
    // between them, and the two lengths are multiplied back in at the end. A and B are no longer
    // read after this, so AxB may be the same array as either.
    const double a[3] = {A[0] / la, A[1] / la, A[2] / la};
    const double b[3] = {B[0] / lb, B[1] / lb, B[2] / lb};
    const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                         a[0] * b[1] - a[1] * b[0]};
    if (sin) *sin = GK_VectorLength(3, c);
    const double s = la * lb;
    AxB[0] = s * c[0];
    AxB[1] = s * c[1];
    AxB[2] = s * c[2];
    return 0;
}

int GK_ScaleVectorByLengthSquared(int dim, const double* P, const double* Q, double* R)
{
    // The factor is complete before R is written, so R may be the same array as P or Q.
    const double s = GK_LengthSquared(dim, P);
    for (int i = 0; i < dim; ++i) R[i] = s * Q[i];
    return 0;
}

int GK_UnitVector(int dim, const double* V, double* U)
{
    const double len = GK_VectorLength(dim, V);
    // U is left as it was for a zero vector, so the caller has to test the result before using it.
    if (len == 0.0) {
        GK_WARNING("GK_UnitVector(dim,zero vector,.)");
        return -1;
    }
    for (int i = 0; i < dim; ++i) U[i] = V[i] / len;
    return 0;
}

void GK_MinPoint(int count, const double* A, const double* B, double* Out)
{
    // Each component is chosen on its own, so the result is the lower corner of the box around A
    // and B and need not equal either point. Out may be one of the inputs.
    for (int i = 0; i < count; ++i) Out[i] = (B[i] < A[i]) ? B[i] : A[i];
}

void GK_MaxPoint(int count, const double* A, const double* B, double* Out)
{
    for (int i = 0; i < count; ++i) Out[i] = (B[i] > A[i]) ? B[i] : A[i];
}

int GK_ReverseArray(int step, int count, double* items)
{
    if (step < 1 || count < 1 || !items) return -1;
    // Whole groups of step values are exchanged while the order inside a group stays. With step 2
    // and count 3, (a b c d e f) becomes (e f c d a b); the middle group of an odd count does not
    // move.
    for (int i = 0, j = count - 1; i < j; ++i, --j) {
        double* a = items + static_cast<std::size_t>(i) * step;
        double* b = items + static_cast<std::size_t>(j) * step;
        for (int k = 0; k < step; ++k) {
            const double t = a[k];
            a[k] = b[k];
            b[k] = t;
        }
    }
    return 0;
}

double GK_DegreesToRadians(double angle)
{
    return angle * 0.017453292519943295;
}
double GK_GradiansToRadians(double angle)
{
    return angle * 0.015707963267948967;
}

// ------------------------------------------------------ tolerance tests
int GK_PointsWithinTolerance(int count, const double* P, const double* Q, double tolerance_squared)
{
    if (tolerance_squared < 0.0) return 0;
    double s = 0.0;
    for (int i = 0; i < count; ++i) {
        const double d = P[i] - Q[i];
        s += d * d;
        // The sum can only grow, so the remaining components cannot bring it back within the
        // tolerance.
        if (s > tolerance_squared) return 0;
    }
    return 1;
}

int GK_IsEqualPoint(int count, const double* A, const double* B)
{
    // One scale is used for all components: the largest absolute coordinate of either point. For
    // (1000, 0) the second component is therefore allowed the same deviation as the first. The
    // start value keeps the tolerance above zero for points near the origin.
    double scale = GK_SQRT_EPSILON, diff = 0.0;
    for (int i = 0; i < count; ++i) {
        const double a = std::fabs(A[i]), b = std::fabs(B[i]);
        if (a > scale) scale = a;
        if (b > scale) scale = b;
        const double d = std::fabs(A[i] - B[i]);
        if (d > diff) diff = d;
    }
    return diff <= scale * GK_SQRT_EPSILON ? 1 : 0;
}

int GK_IsParallel(double AA, double AB, double BB, double* cross_squared)
{
    // AA, AB and BB are the dot products of two vectors A and B. By Lagrange's identity this
    // difference is the squared length of A x B. It is handed out before any decision, so the
    // caller gets it with either answer.
    const double cross = AA * BB - AB * AB;
    if (cross_squared) *cross_squared = cross;
    // A zero vector, or one that is negligibly short beside the other, has no usable direction and
    // counts as parallel.
    if (BB * GK_EPSILON >= AA || AA * GK_EPSILON >= BB) return 1;
    const double a = AA * BB, b = AB * AB;
    // Relative to the squared lengths this compares the squared sine of the angle with the
    // tolerance, so scaling the vectors does not change the answer.
    return std::fabs(cross) <= (a > b ? a : b) * GK_SQRT_EPSILON ? 1 : 0;
}

int GK_IsPointOnSegment(int dim, const double* P0, const double* P1, const double* Q,
                        double tolerance_squared, double* t)
{
    double s = 0.0;
    if (GK_ClosestPointOnSegment(dim, P0, P1, Q, &s) != 0) return 0;
    // The parameter is stored before the distance is tested, so t is also set when the point turns
    // out to be too far away.
    if (t) *t = s;
    // The result tells where the point lies: 2 at P0, 3 at P1, 1 between them, 0 off the segment.
    // The ends are compared with the given points themselves, which avoids the rounding of an
    // interpolated point.
    if (s == 0.0) return GK_PointsWithinTolerance(dim, P0, Q, tolerance_squared) ? 2 : 0;
    if (s == 1.0) return GK_PointsWithinTolerance(dim, P1, Q, tolerance_squared) ? 3 : 0;
    GkScratch<16> point(dim);
    if (!point.ok()) return 0;
    for (int i = 0; i < dim; ++i) point[i] = P0[i] * (1.0 - s) + P1[i] * s;
    return GK_PointsWithinTolerance(dim, point.get(), Q, tolerance_squared) ? 1 : 0;
}

// --------------------------------------------------------------- boxes
int GK_GetBoundingBox(int dim, int is_rat, int count, const double* points, int init, double* min,
                      double* max)
{
    if (dim < 1 || count < 1 || !points || !min || !max)
        return GK_ILLEGAL("dim < 1 || count < 1 || !points || !min || !max");
    // With init zero the box is extended, so it has to be a valid one; an inverted box would break
    // the either-or test of min and max below.
    if (!init) {
        for (int i = 0; i < dim; ++i)
            if (min[i] > max[i]) return GK_ILLEGAL("*min++ > *max++");
    }
    const int stride = dim + (is_rat ? 1 : 0);
    const double w_first = is_rat ? points[dim] : 1.0;
    int grew = 0;
    for (int k = 0; k < count; ++k) {
        const double* p = points + static_cast<std::size_t>(k) * stride;
        double w = 1.0;
        if (is_rat) {
            w = p[dim];
            // Dividing by zero, or by a negative weight after a positive first one, gives no
            // usable bound. The points before this one have already been merged into min and max
            // when -2 is returned.
            if (w == 0.0 || (w < 0.0 && w_first > 0.0)) return -2;
        }
        for (int i = 0; i < dim; ++i) {
            const double v = is_rat ? p[i] / w : p[i];
            // The first point sets both corners, so old contents of min and max do not matter when
            // init is set.
            if (init && k == 0) {
                min[i] = max[i] = v;
            } else if (v < min[i]) {
                min[i] = v;
                grew = 1;
            } else if (v > max[i]) {
                max[i] = v;
                grew = 1;
            }
        }
    }
    // Growth is reported only when an existing box is extended; a fresh box returns 0.
    return init ? 0 : grew;
}

void GK_GetBoxExtentsAlongVector(const double* P, const double* V, const double* min,
                                 const double* max, double* low, double* high)
{
    double lo = 0.0, hi = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double a = (min[i] - P[i]) * V[i];
        const double b = (max[i] - P[i]) * V[i];
        // Each axis adds its smaller term to the low end and its larger one to the high end, so
        // the 8 corners need not be visited. For the unit box, P at the origin and V = (1, -1, 0),
        // the range is -1 to 1. The values are dot products, so they scale with the length of V.
        lo += a < b ? a : b;
        hi += a < b ? b : a;
    }
    *low = lo;
    *high = hi;
}

int GK_DistanceToBox(int dim, const double* P, const double* min, const double* max,
                     double* near_distance, double* far_distance)
{
    GkScratch<16> near(dim), far(dim);
    if (!near.ok() || !far.ok()) return GK_OUT_OF_MEMORY;
    int outside = 0, on_faces = 1;
    for (int i = 0; i < dim; ++i) {
        const double p = P[i];
        if (p < min[i]) {
            near[i] = min[i];
            outside = 1;
        } else if (p > max[i]) {
            near[i] = max[i];
            outside = 1;
        } else {
            // The near point is P clamped to the box. Inside, it is P itself and the near distance
            // becomes 0.
            near[i] = p;
        }
        if (p != min[i] && p != max[i]) on_faces = 0;
        // The farther bound is picked on each axis, and together these form the corner farthest
        // from P.
        far[i] = (std::fabs(min[i] - p) > std::fabs(max[i] - p)) ? min[i] : max[i];
    }
    if (near_distance) *near_distance = GK_Distance(dim, P, near.get());
    if (far_distance) *far_distance = GK_Distance(dim, P, far.get());
    if (outside) return 2;
    return on_faces ? 1 : 0;
}

int GK_ProjectPointToPlane(const double* PlaneEqn, const double* P, double* Out)
{
    const double a = PlaneEqn[0], b = PlaneEqn[1], c = PlaneEqn[2], d = PlaneEqn[3];
    const double nn = a * a + b * b + c * c;
    if (nn == 0.0) return GK_ILLEGAL_INPUT;
    // A null P stands for the origin.
    const double x = P ? P[0] : 0.0, y = P ? P[1] : 0.0, z = P ? P[2] : 0.0;
    // Dividing by the squared normal length means the plane equation need not be normalised. For
    // the plane (0, 0, 2, -4) and the origin, nn = 4 and s = -1, so the result is (0, 0, 2), which
    // satisfies 2 * 2 - 4 = 0.
    const double s = (a * x + b * y + c * z + d) / nn;
    Out[0] = x - s * a;
    Out[1] = y - s * b;
    Out[2] = z - s * c;
    return GK_SUCCESS;
}

// ------------------------------------------- polygons, knots, curvature
int GK_LengthPolygon(int dim, int is_rat, int count, const double* P, int stride, double* length)
{
    // Cleared before anything can fail, so each error return leaves a length of 0.
    if (length) *length = 0.0;
    // A stride of 0 means tightly packed points; the check that follows then sees the derived
    // value.
    if (stride == 0) stride = dim + is_rat;
    if (dim < 1 || count < 2 || is_rat < 0 || is_rat > 1 || stride < (dim + is_rat) || !P ||
        !length)
        return GK_ILLEGAL(
            "dim < 1 || count < 2 || is_rat < 0 || is_rat > 1 || stride < (dim+is_rat) || !P "
            "|| !length");
    GkScratch<32> buf(2 * static_cast<std::size_t>(dim));
    if (!buf.ok()) return GK_OUT_OF_MEMORY;
    double* a = buf.get();
    double* b = a + dim;
    auto point = [&](int k, double* out) {
        const double* p = P + static_cast<std::size_t>(k) * stride;
        if (!is_rat) {
            for (int i = 0; i < dim; ++i) out[i] = p[i];
            return true;
        }
        const double w = p[dim];
        // A zero weight makes the point infinite; the failure passes through segment_sum and ends
        // the whole call with -1.
        if (w == 0.0) return false;
        for (int i = 0; i < dim; ++i) out[i] = p[i] / w;
        return true;
    };
    auto segment_sum = [&](int first, int last, double* sum) {  // segments first..last-1
        double s = 0.0;
        if (!point(first, a)) return false;
        for (int k = first + 1; k <= last; ++k) {
            if (!point(k, b)) return false;
            s += GK_Distance(dim, a, b);
            // Exchanging the pointers makes the current point the next start without a copy. The
            // pointers may end up swapped, which is harmless because each call refills a first.
            double* t = a;
            a = b;
            b = t;
        }
        *sum = s;
        return true;
    };
    // The unfinished last block first, then the full blocks in order: the same
    // additions as storing every block's sum and adding them up at the end.
    const int segments = count - 1;
    const int full_blocks = segments / 128;
    double total = 0.0;
    // For 300 points there are 299 segments and 2 full blocks, so this sums segments 256 to 298.
    // When the count is a multiple of 128 no segment is left, and the call only loads the last
    // point and adds 0.
    if (!segment_sum(full_blocks * 128, segments, &total)) {
        GK_ERROR("GK_LengthPolygon: Zero weight");
        return -1;
    }
    for (int blk = 0; blk < full_blocks; ++blk) {
        double s = 0.0;
        // Neighbouring blocks share their boundary point, so no segment is lost between them.
        if (!segment_sum(blk * 128, blk * 128 + 128, &s)) {
            GK_ERROR("GK_LengthPolygon: Zero weight");
            return -1;
        }
        total += s;
    }
    *length = total;
    return 0;
}

int GK_GetGrevAb(int order, int cv_count, const double* knot, int cv0, int cv1, double* g)
{
    if (order < 2 || !knot || !g || cv_count < order || cv0 < 0 || cv1 < cv0 || cv1 >= cv_count)
        return GK_ILLEGAL(
            "order < 2 || !knot || !g || cv_count < order || cv0 < 0 || cv1 < cv0 || cv1 >= "
            "cv_count");
    const int k = order;
    for (int i = cv0; i <= cv1; ++i) {
        const double* w = knot + i;  // k - 1 knots
        double value;
        if (k == 2) {
            value = w[0];
        } else if (w[0] == w[k - 2]) {
            value = w[0];
        } else {
            double sum = 0.0;
            for (int j = 0; j < k - 1; ++j) sum += w[j];
            const double m = sum / (k - 1);
            // If the average agrees with the middle knot up to rounding, the knot is used, so that
            // evenly spaced knots give exact values. Knots 0, 1, 2 for order 4 give the mean 1 and
            // c = 1.
            const double c = knot[i + (k - 1) / 2];
            value =
                (std::fabs(m - c) <= (std::fabs(w[k - 2] - w[0]) + std::fabs(m)) * GK_SQRT_EPSILON)
                    ? c
                    : m;
        }
        // Results are stored from g[0] on, whatever cv0 is, so g needs cv1 - cv0 + 1 places.
        g[i - cv0] = value;
    }
    return 0;
}

int GK_EvCurvature(int dim, const double* D1, const double* D2, double* T, double* K)
{
    GkScratch<16> tbuf(dim);
    if (!tbuf.ok()) return GK_OUT_OF_MEMORY;
    // The tangent is needed for the curvature even if the caller does not want it, so a null T is
    // replaced by the scratch buffer.
    double* t = T ? T : tbuf.get();
    const double len = GK_VectorLength(dim, D1);
    if (len == 0.0) {
        const double len2 = D2 ? GK_VectorLength(dim, D2) : 0.0;
        if (K)
            for (int i = 0; i < dim; ++i) K[i] = 0.0;
        // Where the first derivative vanishes, the second one gives the direction of the tangent,
        // with -2 as the result. If that is missing or zero too, T is zero and the result is -1.
        // The curvature is zero in both cases.
        if (len2 > 0.0) {
            for (int i = 0; i < dim; ++i) t[i] = D2[i] / len2;
            return -2;
        }
        for (int i = 0; i < dim; ++i) t[i] = 0.0;
        return -1;
    }
    for (int i = 0; i < dim; ++i) t[i] = D1[i] / len;
    if (K) {
        if (!D2) {
            for (int i = 0; i < dim; ++i) K[i] = 0.0;
        } else {
            // Removing the part of D2 along the tangent leaves the part that bends the curve. On a
            // circle of radius 2 with D1 = (0, 2) and D2 = (-2, 0), d is 0 and K = (-0.5, 0), of
            // length 1/2.
            const double d = GK_DotProduct(dim, D2, t);
            const double l2 = len * len;
            for (int i = 0; i < dim; ++i) K[i] = (D2[i] - d * t[i]) / l2;
        }
    }
    return 0;
}

int GK_EvNormalCurvature(const double* Su, const double* Sv, const double* Suu, const double* Suv,
                         const double* Svv, const double* N, const double* T, double* K)
{
    double du = 0.0, dv = 0.0, residual = 0.0, ratio = 0.0;
    // Finds the parameter direction (du, dv) whose image on the surface is T. If the solver
    // cannot, its code is returned with a zero curvature.
    const int rc = GK_Solve3x2System(Su, Sv, T, &du, &dv, &residual, &ratio);
    if (rc != 0) {
        K[0] = K[1] = K[2] = 0.0;
        return rc;
    }
    double D2[3], Kc[3];
    for (int i = 0; i < 3; ++i)
        D2[i] = du * du * Suu[i] + 2.0 * du * dv * Suv[i] + dv * dv * Svv[i];
    const int result = GK_EvCurvature(3, T, D2, nullptr, Kc);
    // Only the part along N is kept; it is the same for all surface curves with this tangent
    // direction. N must have unit length, since it enters the product twice.
    const double kn = GK_DotProduct(3, Kc, N);
    for (int i = 0; i < 3; ++i) K[i] = kn * N[i];
    return result;
}

int GK_EvSrfNormal(int quadrant, const double* Su, const double* Sv, const double* Suu,
                   const double* Suv, const double* Svv, double* N)
{
    const double AA = GK_LengthSquared(3, Su), AB = GK_DotProduct(3, Su, Sv),
                 BB = GK_LengthSquared(3, Sv);
    int degenerate = 0;
    if (GK_IsParallel(AA, AB, BB, nullptr)) {
        degenerate = 1;
        // The signs give the diagonal of the parameter plane along which the point is approached:
        // quadrant 2 is (-1, 1), 3 is (-1, -1), 4 is (1, -1), and other values mean (1, 1).
        double l = 1.0, m = 1.0;
        switch (quadrant) {
        case 2:
            l = -1.0;
            m = 1.0;
            break;
        case 3:
            l = -1.0;
            m = -1.0;
            break;
        case 4:
            l = 1.0;
            m = -1.0;
            break;
        default: break;
        }
        double U[3], W[3];
        for (int i = 0; i < 3; ++i) {
            // U and W are the derivatives of Su and Sv along that diagonal. The sum below is the
            // product rule applied to Su x Sv, which gives the limiting direction of the normal
            // where the product itself vanishes.
            U[i] = l * Suu[i] + m * Suv[i];
            W[i] = l * Suv[i] + m * Svv[i];
        }
        N[0] = (U[1] * Sv[2] - U[2] * Sv[1]) + (Su[1] * W[2] - Su[2] * W[1]);
        N[1] = (U[2] * Sv[0] - U[0] * Sv[2]) + (Su[2] * W[0] - Su[0] * W[2]);
        N[2] = (U[0] * Sv[1] - U[1] * Sv[0]) + (Su[0] * W[1] - Su[1] * W[0]);
    } else {
        GK_CrossProduct(Su, Sv, N, nullptr);
    }
    const double len = GK_VectorLength(3, N);
    // Neither the product nor its derivative gives a direction, and N stays zero. Otherwise the
    // result is 1 for a normal found as a limit and 0 for a regular one.
    if (len == 0.0) return -1;
    for (int i = 0; i < 3; ++i) N[i] /= len;
    return degenerate;
}

// ------------------------------------------------ Bezier CVs from derivatives
void GK_Get2ndBezCVFrom1rstDer(int dim, int k, const double* P0, const double* D1, double* P1)
{
    // A Bezier curve of order k starts with the derivative (k - 1) * (P1 - P0), which is solved
    // here for P1. For k = 4, P0 = 0 and D1 = 3, P1 is 1. The order must be at least 2.
    const double s = 1.0 / (k - 1);
    for (int i = 0; i < dim; ++i) P1[i] = P0[i] + D1[i] * s;
}

void GK_Get3rdBezCVFrom2ndDer(int dim, int k, const double* P0, const double* P1, const double* D2,
                              double* P2)
{
    // The second derivative at the start is (k - 1)(k - 2)(P0 - 2 P1 + P2), solved for P2. For k =
    // 4, P0 = 0, P1 = 1 and D2 = 6, P2 is 3. The order must be at least 3.
    const double s = 1.0 / ((k - 1.0) * (k - 2.0));
    for (int i = 0; i < dim; ++i) P2[i] = D2[i] * s - P0[i] + 2.0 * P1[i];
}

int GK_Get3rdBezCVFromCurvature(int dim, int k, const double* P0, const double* P1, const double* K,
                                double* P2)
{
    GkScratch<32> buf(2 * static_cast<std::size_t>(dim));
    if (!buf.ok()) return GK_OUT_OF_MEMORY;
    double* D1 = buf.get();
    double* D2 = D1 + dim;
    // The first derivative follows from the two CVs already placed, so P1 must be final before
    // this call.
    for (int i = 0; i < dim; ++i) D1[i] = (k - 1) * (P1[i] - P0[i]);
    // For K perpendicular to D1, a second derivative of |D1|^2 K has exactly the curvature K, as
    // GK_EvCurvature would compute it.
    GK_ScaleVectorByLengthSquared(dim, D1, K, D2);
    GK_Get3rdBezCVFrom2ndDer(dim, k, P0, P1, D2, P2);
    return 0;
}

int GK_SetNurbEndDerivatives(const double* P, const double* D1, const double* D2, int end,
                             GK_NURB* pNurb)
{
    if (!P || !D1 || !D2 || !pNurb || !pNurb->cv || !pNurb->knot || pNurb->order < 3 ||
        pNurb->order > GK_MAX_ORDER || pNurb->cv_count < pNurb->order || pNurb->dim < 1)
        return GK_ILLEGAL(
            "!P || !D1 || !D2 || !pNurb || !pNurb->cv || !pNurb->knot || pNurb->order < 3 || "
            "pNurb->order > GK_MAX_ORDER || pNurb->cv_count < pNurb->order || pNurb->dim < 1");
    const int k = pNurb->order, dim = pNurb->dim, is_rat = pNurb->is_rat ? 1 : 0;
    const int cvdim = dim + is_rat;
    // The first or the last span is used. Knots and CVs are both offset by it, so all indices
    // below run from 0 to k - 1 within that span.
    const int span = (end > 0) ? pNurb->cv_count - k : 0;
    const double t = (end > 0) ? pNurb->knot[pNurb->cv_count - 1] : pNurb->knot[k - 2];
    const double* knot = pNurb->knot + span;
    double* cv = pNurb->cv + static_cast<std::size_t>(span) * cvdim;

    double basis[GK_MAX_ORDER * GK_MAX_ORDER];
    if (GK_EvBasisFunctions(k, knot, t, basis) != 0) return -1;
    if (GK_EvBasisDerivatives(k, knot, 2, basis) != 0) return -1;
    const double* N0 = basis;
    const double* N1 = basis + k;
    const double* N2 = basis + 2 * k;

    int moved[3];
    if (end > 0) {
        // The three CVs nearest the chosen end are the unknowns; an order of at least 3 keeps
        // their indices distinct and not negative.
        moved[0] = k - 1;
        moved[1] = k - 2;
        moved[2] = k - 3;
    } else {
        moved[0] = 0;
        moved[1] = 1;
        moved[2] = 2;
    }
    double M[9], Minv[9];
    // The rows hold value, first and second derivative, the columns the moved CVs. Solving all
    // three together does not require the end knots to be fully multiple.
    for (int c = 0; c < 3; ++c) {
        M[0 * 3 + c] = N0[moved[c]];
        M[1 * 3 + c] = N1[moved[c]];
        M[2 * 3 + c] = N2[moved[c]];
    }
    if (GK_Invert3x3Matrix(M, Minv) != 0) return -1;

    double W0 = 1.0, W1 = 0.0, W2 = 0.0;
    // The weights stay as they are, so the weight function and its derivatives can be computed
    // beforehand. Without weights the function is the constant 1.
    if (is_rat) {
        W0 = W1 = W2 = 0.0;
        for (int j = 0; j < k; ++j) {
            const double w = cv[static_cast<std::size_t>(j) * cvdim + dim];
            W0 += w * N0[j];
            W1 += w * N1[j];
            W2 += w * N2[j];
        }
    }
    GkScratch<48> buf(3 * static_cast<std::size_t>(dim));
    if (!buf.ok()) return GK_OUT_OF_MEMORY;
    double* H0 = buf.get();
    double* H1 = H0 + dim;
    double* H2 = H1 + dim;
    for (int i = 0; i < dim; ++i) {
        // The conditions are turned into ones on weighted coordinates by the product rule for W *
        // C, which makes them linear in the stored CVs even for a rational curve.
        H0[i] = W0 * P[i];
        H1[i] = W1 * P[i] + W0 * D1[i];
        H2[i] = W2 * P[i] + 2.0 * W1 * D1[i] + W0 * D2[i];
    }
    for (int j = 0; j < k; ++j) {
        // What the fixed CVs of the span contribute is moved to the right-hand side. With order 3
        // no CV is fixed and each pass is skipped.
        if (j == moved[0] || j == moved[1] || j == moved[2]) continue;
        const double* c = cv + static_cast<std::size_t>(j) * cvdim;
        for (int i = 0; i < dim; ++i) {
            H0[i] -= N0[j] * c[i];
            H1[i] -= N1[j] * c[i];
            H2[i] -= N2[j] * c[i];
        }
    }
    // The curve is written only here, after all the steps that can fail, so an error return leaves
    // its CVs unchanged. Only the dim coordinates change, not the weight behind them.
    for (int r = 0; r < 3; ++r) {
        double* c = cv + static_cast<std::size_t>(moved[r]) * cvdim;
        for (int i = 0; i < dim; ++i)
            c[i] = Minv[r * 3 + 0] * H0[i] + Minv[r * 3 + 1] * H1[i] + Minv[r * 3 + 2] * H2[i];
    }
    return 0;
}
