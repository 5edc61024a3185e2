// transfrm.cpp - building, combining, inverting and applying transforms.
//
// Inversion is Gauss-Jordan on [M | I] with partial pivoting and relative
// thresholds, so that exact zeros of the usual rigid and scaling
// transforms stay exact.  The point appliers run one loop per combination
// of dimension and rational form and multiply only the rows and columns a
// point uses.
#include "gk/transfrm.h"

#include <cmath>
#include <cstring>

#include "gk/error.h"
#include "gk/gkmath.h"
#include "gk/solve.h"

namespace {

// Builds 4x4 matrices that act on column vectors and applies them to points, CV arrays and
// primitive placements. The constructors write the identity before they check or fill anything
// further, so an early return leaves a usable matrix. Composite motions are put together by
// GK_MultiplyXform with the later step as the left factor. The curve and surface appliers pass
// their CVs to GK_XformPoints, while the primitive appliers share apply_to_placement. No state is
// kept between calls, and inputs are copied to locals wherever the output may be the same array.
void copy_xform(const GK_XFORM src, GK_XFORM dst)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) dst[r][c] = src[r][c];
}

// placement := xform placement, for the primitive appliers.
int apply_to_placement(const GK_XFORM xform, GK_XFORM placement)
{
    // The identity test comes first, so an identity transform returns 0 even when the placement is
    // all zero.
    if (GK_IsIdentityXform(xform)) return 0;
    // An all-zero placement would stay zero under any product and the motion would be lost without
    // notice, so the caller gets 1 and the record is left as it was.
    if (GK_IsZeroXform(xform) || GK_IsZeroXform(placement)) return 1;
    // The new transform is the left factor and so acts after the existing placement. Passing the
    // placement as both factor and result relies on the temporary inside GK_MultiplyXform.
    GK_MultiplyXform(xform, placement, placement);
    return 0;
}

}  // namespace

void GK_IdentityXform(GK_XFORM xform)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) xform[r][c] = (r == c) ? 1.0 : 0.0;
}

// The comparison has no tolerance: a matrix that is off by one rounding error counts as a real
// transform and is applied in full. A NaN element compares unequal and also gives 0.
int GK_IsIdentityXform(const GK_XFORM xform)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (xform[r][c] != ((r == c) ? 1.0 : 0.0)) return 0;
    return 1;
}

int GK_IsZeroXform(const GK_XFORM xform)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (xform[r][c] != 0.0) return 0;
    return 1;
}

void GK_MultiplyXform(const GK_XFORM A, const GK_XFORM B, GK_XFORM Product)
{
    // Each product element reads a whole row of A and a whole column of B, so writing straight
    // into Product would spoil later elements when it is one of the factors.
    GK_XFORM t;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            t[i][j] = A[i][0] * B[0][j] + A[i][1] * B[1][j] + A[i][2] * B[2][j] + A[i][3] * B[3][j];
    copy_xform(t, Product);
}

// The left half of the 4x8 array starts as M and the right half as the identity; the row
// operations that reduce the left half turn the right half into the inverse. M is fully copied
// before anything is written, which is what lets Inverse be the same matrix.
int GK_InvertXform(const GK_XFORM M, GK_XFORM Inverse)
{
    const double eps = GK_EPSILON;
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            a[r][c] = M[r][c];
            a[r][c + 4] = (r == c) ? 1.0 : 0.0;
        }
    auto swap_rows = [&](int i, int j) {
        for (int c = 0; c < 8; ++c) {
            const double t = a[i][c];
            a[i][c] = a[j][c];
            a[j][c] = t;
        }
    };
    auto fail = [] {
        GK_ERROR("GK_InvertXform: singular matrix");
        return -1;
    };
    // Columns 0 and 1: partial pivoting over the remaining rows.
    for (int col = 0; col < 2; ++col) {
        int best = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[best][col])) best = r;
        // The largest candidate is exactly zero only if the whole remaining column is, so no row
        // exchange could supply a pivot.
        if (a[best][col] == 0.0) return fail();
        if (best != col) swap_rows(best, col);
        const double pivot = a[col][col];
        // A row whose entry in this column is negligible against the pivot is not touched, so
        // rounding residue does not spread into elements that should remain exactly zero.
        const double t = std::fabs(pivot) * eps;
        // Work starts at col + 1: the pivot is not set to 1, nor are the entries below it set to
        // 0. Those left-half elements are stale from here on, and no later step may read them.
        for (int c = col + 1; c < 8; ++c) a[col][c] /= pivot;
        for (int r = col + 1; r < 4; ++r) {
            const double f = a[r][col];
            if (std::fabs(f) > t)
                for (int c = col + 1; c < 8; ++c) a[r][c] -= f * a[col][c];
        }
    }
    // Column 2.
    if (std::fabs(a[3][2]) > std::fabs(a[2][2])) swap_rows(2, 3);
    {
        // Only rows 2 and 3 are left to choose from, and the swap above has put the larger entry
        // in row 2. The product is zero for a zero pivot and also for one so small that the
        // multiplication underflows; both count as singular.
        const double t = std::fabs(a[2][2]) * eps;
        if (t == 0.0) return fail();
        const double pivot = a[2][2];
        for (int c = 3; c < 8; ++c) a[2][c] /= pivot;
        const double f = a[3][2];
        if (std::fabs(f) > t)
            for (int c = 3; c < 8; ++c) a[3][c] -= f * a[2][c];
    }
    // Column 3.
    if (a[3][3] == 0.0) return fail();
    {
        // Row 3 is the last one, so there is no other row to exchange it with and only the right
        // half still needs dividing.
        const double pivot = a[3][3];
        for (int c = 4; c < 8; ++c) a[3][c] /= pivot;
    }
    // Back substitution on the right half.
    auto sub = [&](int row, int col, int from) {
        // The pivot rows have been divided to an implied unit diagonal, so this entry is itself
        // the multiplier and is compared with eps directly. Only the right half is updated,
        // because the left half is not needed after its multipliers have been read.
        const double f = a[row][col];
        if (std::fabs(f) <= eps) return;
        for (int c = 4; c < 8; ++c) a[row][c] -= f * a[from][c];
    };
    // The order matters: a row may be subtracted only once it is final. Row 2 is finished by this
    // call, row 1 by its subtractions of rows 3 and 2, and only then can row 1 be used to clear
    // row 0.
    sub(2, 3, 3);
    sub(1, 3, 3);
    sub(0, 3, 3);
    sub(1, 2, 2);
    sub(0, 2, 2);
    sub(0, 1, 1);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) Inverse[r][c] = a[r][c + 4];
    return 0;
}

int GK_Invert3x3Matrix(const double* M3, double* Inverse3)
{
    // The 3x3 matrix is set into the corner of a 4x4 identity. The extra row and column do not mix
    // with the rest, so the same corner of the 4x4 inverse is the wanted inverse. On failure
    // Inverse3 is not written.
    GK_XFORM m, inv;
    GK_IdentityXform(m);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] = M3[r * 3 + c];
    const int rc = GK_InvertXform(m, inv);
    if (rc != 0) return rc;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) Inverse3[r * 3 + c] = inv[r][c];
    return 0;
}

// ----------------------------------------------------------- constructors
int GK_GetTranslationXform(const double* Delta, GK_XFORM xform)
{
    if (!xform) return GK_ILLEGAL("!xform");
    GK_IdentityXform(xform);
    // Checked after the identity has been written, so a null Delta is reported but still leaves a
    // valid matrix behind.
    if (!Delta) return GK_ILLEGAL("!Delta");
    xform[0][3] = Delta[0];
    xform[1][3] = Delta[1];
    xform[2][3] = Delta[2];
    return GK_SUCCESS;
}

int GK_GetScaleXform(double scale, const double* center, GK_XFORM xform)
{
    if (!xform) return GK_ILLEGAL("!xform");
    GK_IdentityXform(xform);
    if (scale == 0.0) return GK_ILLEGAL("scale == 0.0");
    for (int i = 0; i < 3; ++i) {
        xform[i][i] = scale;
        // This translation keeps the center fixed, since s*c + (1 - s)*c = c. With scale 2 and
        // center x = 1 it is -1, and the point x = 1 maps to 2 - 1 = 1.
        xform[i][3] = center ? (1.0 - scale) * center[i] : 0.0;
    }
    return GK_SUCCESS;
}

int GK_GetNonUniformScaleXform(double s0, const double* axis0, double s1, const double* axis1,
                               double s2, const double* axis2, const double* center, GK_XFORM xform)
{
    if (!xform) return GK_ILLEGAL("!xform");
    // With equal factors the directions have no influence, so the axes are ignored. The shorter
    // route refuses a common factor of zero, whereas a single zero factor passes below and
    // flattens space along its axis.
    if (s0 == s1 && s1 == s2) return GK_GetScaleXform(s0, center, xform);
    static const double kAxes[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
    const double* ax[3] = {axis0 ? axis0 : kAxes[0], axis1 ? axis1 : kAxes[1],
                           axis2 ? axis2 : kAxes[2]};
    const double s[3] = {s0, s1, s2};
    static const double kOrigin[3] = {0.0, 0.0, 0.0};
    const double* c = center ? center : kOrigin;
    GK_IdentityXform(xform);
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col) {
            double v = 0.0;
            // The block is the sum of s[k] times the outer product of axis k with itself. The
            // factors act independently only if the axes are orthonormal; that is not checked.
            // Factors 2, 1, 1 on the coordinate axes give the diagonal 2, 1, 1.
            for (int k = 0; k < 3; ++k) v += s[k] * ax[k][r] * ax[k][col];
            xform[r][col] = v;
        }
    for (int r = 0; r < 3; ++r) {
        double v = c[r];
        // The center minus its scaled image, computed axis by axis, so that the center maps to
        // itself. With factors 2, 1, 1 and center (1, 0, 0) the translation is 1 - 2 = -1 in x.
        for (int k = 0; k < 3; ++k) v -= s[k] * GK_DotProduct(3, ax[k], c) * ax[k][r];
        xform[r][3] = v;
    }
    return GK_SUCCESS;
}

int GK_GetRotationXform(const double* axis, const double* center, double sin, double cos,
                        GK_XFORM xform)
{
    if (!xform) return GK_ILLEGAL("!xform");
    GK_IdentityXform(xform);
    // An exact zero angle keeps the untouched identity, which the appliers can then recognise and
    // skip.
    if (sin == 0.0 && cos == 1.0) return GK_SUCCESS;
    const double x = axis ? axis[0] : 0.0, y = axis ? axis[1] : 0.0, z = axis ? axis[2] : 1.0;
    const double s = sin, c = cos, t = 1.0 - cos;
    // Rodrigues' formula. The axis must have unit length and sin and cos must belong to one angle,
    // or the block also scales and shears; neither is checked. About z with sin 1 and cos 0, t is
    // 1, element [0][1] is -1 and [1][0] is 1, so (1, 0, 0) goes to (0, 1, 0).
    xform[0][0] = c + t * x * x;
    xform[0][1] = t * x * y - s * z;
    xform[0][2] = t * x * z + s * y;
    xform[1][0] = t * x * y + s * z;
    xform[1][1] = c + t * y * y;
    xform[1][2] = t * y * z - s * x;
    xform[2][0] = t * x * z - s * y;
    xform[2][1] = t * y * z + s * x;
    xform[2][2] = c + t * z * z;
    if (center) {
        // The translation is the center minus its rotated image. For the quarter turn about z and
        // center (1, 0, 0) the image is (0, 1, 0), which gives (1, -1, 0).
        for (int r = 0; r < 3; ++r)
            xform[r][3] = center[r] - (xform[r][0] * center[0] + xform[r][1] * center[1] +
                                       xform[r][2] * center[2]);
    }
    return GK_SUCCESS;
}

int GK_GetVectorToVectorXform(const double* UnitV0, const double* UnitV1, GK_XFORM xform)
{
    if (!xform) return GK_ILLEGAL("!xform");
    GK_IdentityXform(xform);
    if (!UnitV0 || !UnitV1) return GK_ILLEGAL("!UnitV0 || !UnitV1");
    // This compares addresses, not coordinates: it is a shortcut for one array passed as both
    // arguments.
    if (UnitV0 == UnitV1) return GK_SUCCESS;
    double axis[3], s = 0.0;
    if (GK_CrossProduct(UnitV0, UnitV1, axis, &s) != 0) return GK_SUCCESS;
    if (GK_UnitVector(3, axis, axis) != 0) return GK_SUCCESS;
    // The dot product is the cosine only for unit inputs, which the caller has to supply. For x
    // onto y it is 0 and the turn is a quarter.
    const double c = GK_DotProduct(3, UnitV0, UnitV1);
    return GK_GetRotationXform(axis, nullptr, s, c, xform);
}

int GK_GetPlaneProjectionXform(const double* point, const double* normal, GK_XFORM xform)
{
    if (!xform) return GK_ILLEGAL("!xform");
    static const double kZ[3] = {0.0, 0.0, 1.0};
    const double* n = normal ? normal : kZ;
    GK_IdentityXform(xform);
    // The block I - n n^T removes the component along n, which takes a unit normal. Adding d*n
    // then lifts the result onto the plane. With normal z and point (0, 0, 5), d is 5 and (1, 2,
    // 3) goes to (1, 2, 5).
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) xform[r][c] = ((r == c) ? 1.0 : 0.0) - n[r] * n[c];
    const double d = point ? GK_DotProduct(3, n, point) : 0.0;
    for (int r = 0; r < 3; ++r) xform[r][3] = d * n[r];
    return GK_SUCCESS;
}

int GK_GetSkewProjectionXform(const double* PlaneEqn, const double* Vector, GK_XFORM xform)
{
    if (!xform) return GK_ILLEGAL("!xform");
    GK_IdentityXform(xform);
    if (!PlaneEqn) return GK_ILLEGAL("!PlaneEqn");
    static const double kZ[3] = {0.0, 0.0, 1.0};
    const double* v = Vector ? Vector : kZ;
    // The rate at which the plane equation's value changes along the vector. Dividing by it
    // cancels the lengths of both the vector and the normal, so neither has to be a unit vector.
    const double k = v[0] * PlaneEqn[0] + v[1] * PlaneEqn[1] + v[2] * PlaneEqn[2];
    if (k == 0.0) {
        GK_ERROR("GK_GetSkewProjectionXform: Vector is zero or parallel to plane");
        return -1;
    }
    for (int r = 0; r < 3; ++r) {
        // Row r encodes x[r] - v[r] * (plane value at x) / k, with the constant term of the plane
        // landing in column 3. For the plane {0, 0, 1, -5} and vector (1, 0, 1), k is 1 and (0, 0,
        // 3), whose plane value is -2, goes to (2, 0, 5).
        const double f = v[r] / k;
        for (int c = 0; c < 4; ++c) xform[r][c] = ((r == c) ? 1.0 : 0.0) - f * PlaneEqn[c];
    }
    return GK_SUCCESS;
}

// The midpoint is moved first; scale and rotation then act about its new position and leave it
// there. Taking (0,0,0)-(2,0,0) onto (0,0,0)-(0,4,0) moves the midpoint by (-1,2,0), scales by 2
// about (0,2,0) and turns a quarter about z: the first end goes to (-1,2,0), then (-2,2,0), then
// (0,0,0).
int GK_GetSegmentToSegmentXform(const double* A0, const double* A1, const double* B0,
                                const double* B1, double tolerance, GK_XFORM xform)
{
    if (!xform) return GK_ILLEGAL("!xform");
    GK_IdentityXform(xform);
    if (!A0 || !A1 || !B0 || !B1 || tolerance < 0.0)
        return GK_ILLEGAL("!A0 || !A1 || !B0 || !B1 || tolerance < 0.0");
    const double tol = tolerance;
    if (GK_Distance(3, A0, B0) <= tol && GK_Distance(3, A1, B1) <= tol) return GK_SUCCESS;
    const double LA = GK_Distance(3, A0, A1), LB = GK_Distance(3, B0, B1);
    if ((LA <= tol) != (LB <= tol)) return -1;
    // Zero serves as a mark that both segments are shorter than the tolerance. They have no usable
    // direction or length ratio, so only the translation is applied.
    const double factor = (LA <= tol) ? 0.0 : LB / LA;
    double MA[3], MB[3], D[3];
    for (int i = 0; i < 3; ++i) {
        MA[i] = 0.5 * (A0[i] + A1[i]);
        MB[i] = 0.5 * (B0[i] + B1[i]);
        D[i] = MB[i] - MA[i];
    }
    // The fixed point of the later steps has to be where the midpoint really is: MB after a
    // translation, but still MA when the move was within tolerance and left out.
    const double* centre = MA;
    if (GK_VectorLength(3, D) > tol) {
        GK_GetTranslationXform(D, xform);
        centre = MB;
    }
    if (factor == 0.0) return GK_SUCCESS;
    if (factor != 1.0) {
        GK_XFORM S;
        GK_GetScaleXform(factor, centre, S);
        GK_MultiplyXform(S, xform, xform);
    }
    double U[3], V[3], N[3];
    for (int i = 0; i < 3; ++i) {
        U[i] = A1[i] - A0[i];
        V[i] = B1[i] - B0[i];
    }
    const double lu = GK_VectorLength(3, U), lv = GK_VectorLength(3, V);
    if (lu == 0.0 || lv == 0.0) return -1;
    for (int i = 0; i < 3; ++i) {
        U[i] /= lu;
        V[i] /= lv;
    }
    // Rounding can carry the dot product of two unit vectors slightly outside -1 to 1, so it is
    // clamped before it is used as a cosine.
    double c = GK_DotProduct(3, U, V);
    if (c > 1.0) c = 1.0;
    if (c < -1.0) c = -1.0;
    N[0] = U[1] * V[2] - U[2] * V[1];
    N[1] = U[2] * V[0] - U[0] * V[2];
    N[2] = U[0] * V[1] - U[1] * V[0];
    double s = GK_VectorLength(3, N);
    if (s != 0.0)
        for (int i = 0; i < 3; ++i) N[i] /= s;
    // A sine above 1 comes from rounding at nearly perpendicular directions and is replaced by an
    // exact quarter turn.
    if (s > 1.0) {
        s = 1.0;
        c = 0.0;
    } else if (c == 1.0 || c == -1.0) {
        s = 0.0;
    }
    // The sine is weighed by the scale factor against the tolerance. Below it, directions that
    // agree need no rotation. Opposite ones still need a half turn, but their cross product is too
    // short to give a dependable axis, so N is replaced by a perpendicular of U.
    if (factor * s <= tol) {
        if (c < 0.0) {
            GK_PerpendicularVector(U, N);
        } else {
            s = 0.0;
            c = 1.0;
        }
    }
    if (c != 1.0) {
        GK_XFORM R;
        GK_GetRotationXform(N, centre, s, c, R);
        GK_MultiplyXform(R, xform, xform);
    }
    return GK_SUCCESS;
}

// ---------------------------------------------------------------- appliers
int GK_Xform3DPoint(const GK_XFORM xform, const double* pPoint0, double* pPoint1)
{
    if (!xform || !pPoint0 || !pPoint1) return GK_ILLEGAL("!xform || !pPoint0 || !pPoint1");
    // The input is copied to locals first because the output may be the same point.
    const double x = pPoint0[0], y = pPoint0[1], z = pPoint0[2];
    double out[4];
    for (int r = 0; r < 4; ++r)
        out[r] = xform[r][0] * x + xform[r][1] * y + xform[r][2] * z + xform[r][3];
    if (out[3] == 0.0) {
        pPoint1[0] = out[0];
        pPoint1[1] = out[1];
        pPoint1[2] = out[2];
        GK_ERROR("GK_Xform3DPoint: zero weight.");
        return -1;
    }
    // A weight row of (0, 0, 0, 1) gives exactly 1 here, so the usual affine transforms skip the
    // divisions.
    if (out[3] == 1.0) {
        pPoint1[0] = out[0];
        pPoint1[1] = out[1];
        pPoint1[2] = out[2];
    } else {
        pPoint1[0] = out[0] / out[3];
        pPoint1[1] = out[1] / out[3];
        pPoint1[2] = out[2] / out[3];
    }
    return GK_SUCCESS;
}

int GK_Xform4DPoint(const GK_XFORM xform, const double* pPoint0, double* pPoint1)
{
    if (!xform || !pPoint0 || !pPoint1) return GK_ILLEGAL("!xform || !pPoint0 || !pPoint1");
    // All four coordinates are saved before the first write, which allows in-place use. There is
    // no division: the weight is carried like any other coordinate.
    const double p[4] = {pPoint0[0], pPoint0[1], pPoint0[2], pPoint0[3]};
    for (int r = 0; r < 4; ++r)
        pPoint1[r] =
            xform[r][0] * p[0] + xform[r][1] * p[1] + xform[r][2] * p[2] + xform[r][3] * p[3];
    return GK_SUCCESS;
}

int GK_Xform3DVector(const GK_XFORM xform, const double* pVector0, double* pVector1)
{
    if (!xform || !pVector0 || !pVector1) return GK_ILLEGAL("!xform || !pVector0 || !pVector1");
    const double v[3] = {pVector0[0], pVector0[1], pVector0[2]};
    for (int r = 0; r < 3; ++r)
        pVector1[r] = xform[r][0] * v[0] + xform[r][1] * v[1] + xform[r][2] * v[2];
    // The translation column plays no part for a vector. The weight is computed from the saved
    // copy, since pVector1 may already have overwritten the input.
    if (xform[3][0] * v[0] + xform[3][1] * v[1] + xform[3][2] * v[2] != 0.0) {
        GK_ERROR("GK_Xform3DVector: non zero weight");
        return -1;
    }
    return GK_SUCCESS;
}

int GK_XformPoints(const GK_XFORM xform, int dim, int is_rat, int count, int stride0,
                   const double* pPoint0, int stride1, double* pPoint1)
{
    // The count is not part of this check; with zero or fewer points the loops do not run and the
    // call succeeds.
    if (!xform || dim < 1 || dim > 3 || is_rat < 0 || is_rat > 1 || stride0 < dim + is_rat ||
        stride1 < dim + is_rat || !pPoint0 || !pPoint1)
        return GK_ILLEGAL(
            "!xform || dim < 1 || dim > 3 || is_rat < 0 || is_rat > 1 || stride0 < dim+is_rat || "
            "stride1 < dim+is_rat || !pPoint0 || !pPoint1");
    const double(*M)[4] = xform;
    const double* in = pPoint0;
    double* out = pPoint1;
    auto zero_weight = [] {
        GK_ERROR("GK_XformPoints: zero weight");
        return -1;
    };
    // The key is distinct for each pair because is_rat is 0 or 1: dim 3 rational gives 7, the one
    // value left for the default branch. Every loop reads a point into locals before writing it,
    // so equal arrays with equal strides work.
    switch (dim * 2 + is_rat) {
    case 2:  // dim 1
        for (int k = 0; k < count; ++k, in += stride0, out += stride1) {
            const double x = in[0];
            const double w = M[3][0] * x + M[3][3];
            if (w == 0.0) return zero_weight();
            out[0] = (M[0][0] * x + M[0][3]) / w;
        }
        break;
    case 3:  // dim 1, rational
        for (int k = 0; k < count; ++k, in += stride0, out += stride1) {
            const double x = in[0], w = in[1];
            // The stored coordinate is already multiplied by its weight, so the translation is
            // multiplied by w too. Nothing is divided here, and a zero weight is therefore no
            // failure in the rational cases.
            out[0] = M[0][0] * x + M[0][3] * w;
            out[1] = M[3][0] * x + M[3][3] * w;
        }
        break;
    case 4:  // dim 2
        for (int k = 0; k < count; ++k, in += stride0, out += stride1) {
            const double x = in[0], y = in[1];
            const double w = M[3][0] * x + M[3][1] * y + M[3][3];
            if (w == 0.0) return zero_weight();
            // In lower dimensions the missing coordinates count as zero, and the matrix rows that
            // would produce them are not evaluated.
            out[0] = (M[0][0] * x + M[0][1] * y + M[0][3]) / w;
            out[1] = (M[1][0] * x + M[1][1] * y + M[1][3]) / w;
        }
        break;
    case 5:  // dim 2, rational
        for (int k = 0; k < count; ++k, in += stride0, out += stride1) {
            const double x = in[0], y = in[1], w = in[2];
            out[0] = M[0][0] * x + M[0][1] * y + M[0][3] * w;
            out[1] = M[1][0] * x + M[1][1] * y + M[1][3] * w;
            out[2] = M[3][0] * x + M[3][1] * y + M[3][3] * w;
        }
        break;
    case 6:  // dim 3
        for (int k = 0; k < count; ++k, in += stride0, out += stride1) {
            const double x = in[0], y = in[1], z = in[2];
            const double w = M[3][0] * x + M[3][1] * y + M[3][2] * z + M[3][3];
            if (w == 0.0) return zero_weight();
            out[0] = (M[0][0] * x + M[0][1] * y + M[0][2] * z + M[0][3]) / w;
            out[1] = (M[1][0] * x + M[1][1] * y + M[1][2] * z + M[1][3]) / w;
            out[2] = (M[2][0] * x + M[2][1] * y + M[2][2] * z + M[2][3]) / w;
        }
        break;
    default:  // dim 3, rational
        for (int k = 0; k < count; ++k, in += stride0, out += stride1) {
            const double x = in[0], y = in[1], z = in[2], w = in[3];
            out[0] = M[0][0] * x + M[0][1] * y + M[0][2] * z + M[0][3] * w;
            out[1] = M[1][0] * x + M[1][1] * y + M[1][2] * z + M[1][3] * w;
            out[2] = M[2][0] * x + M[2][1] * y + M[2][2] * z + M[2][3] * w;
            out[3] = M[3][0] * x + M[3][1] * y + M[3][2] * z + M[3][3] * w;
        }
        break;
    }
    return GK_SUCCESS;
}

int GK_TranslatePoints(const double* Delta, int dim, int is_rat, int count, double* Points)
{
    if (dim < 1) return GK_ILLEGAL("dim < 1");
    if (count < 1) return GK_ILLEGAL("count < 1");
    if (!Points) return GK_ILLEGAL("!Points");
    if (!Delta) return GK_ILLEGAL("!Delta");
    const int stride = dim + (is_rat ? 1 : 0);
    int zeros = 0;
    for (int i = 0; i < dim; ++i)
        if (Delta[i] == 0.0) ++zeros;
    // Testing for zero components is done only when enough of them are zero; the result is the
    // same either way. The first condition is needed for dim 1 and 2, where dim / 3 is 0 and would
    // hold with no zeros at all.
    const bool skip_zero = zeros > 0 && zeros >= dim / 3;
    for (int k = 0; k < count; ++k) {
        double* p = Points + static_cast<std::size_t>(k) * stride;
        const double w = is_rat ? p[dim] : 1.0;
        for (int i = 0; i < dim; ++i) {
            if (skip_zero && Delta[i] == 0.0) continue;
            // A homogeneous coordinate holds x*w, so moving by d adds d*w. A point at 3 with
            // weight 2 is stored as 6; moving it by 1 gives 8, and 8 / 2 = 4.
            p[i] += is_rat ? Delta[i] * w : Delta[i];
        }
    }
    return GK_SUCCESS;
}

int GK_XformNurb(const GK_XFORM xform, GK_NURB* pNurb)
{
    if (!xform || !pNurb || pNurb->dim < 1 || pNurb->dim > 3)
        return GK_ILLEGAL("!xform || !pNurb || pNurb->dim < 1 || pNurb->dim > 3");
    if (GK_IsIdentityXform(xform)) return 0;
    if (GK_IsZeroXform(xform)) return 1;
    // The CVs are taken as packed, with no gap between one and the next.
    const int stride = pNurb->dim + pNurb->is_rat;
    return GK_XformPoints(xform, pNurb->dim, pNurb->is_rat, pNurb->cv_count, stride, pNurb->cv,
                          stride, pNurb->cv);
}

int GK_XformNurbSrf(const GK_XFORM xform, GK_NURBSRF* pNurbSrf)
{
    if (!xform || !pNurbSrf || pNurbSrf->dim < 1 || pNurbSrf->dim > 3)
        return GK_ILLEGAL("!xform || !pNurbSrf || pNurbSrf->dim < 1 || pNurbSrf->dim > 3");
    if (GK_IsIdentityXform(xform)) return 0;
    if (GK_IsZeroXform(xform)) return 1;
    const int stride = pNurbSrf->dim + pNurbSrf->is_rat;
    // Each CV is transformed on its own, so the grid can be handled as one flat list of
    // cv_count[0] * cv_count[1] points whatever its row order.
    return GK_XformPoints(xform, pNurbSrf->dim, pNurbSrf->is_rat,
                          pNurbSrf->cv_count[0] * pNurbSrf->cv_count[1], stride, pNurbSrf->cv,
                          stride, pNurbSrf->cv);
}

int GK_XformBlock(const GK_XFORM xform, GK_Block* pBlock)
{
    if (!xform || !pBlock) return GK_ILLEGAL("!xform || !pBlock");
    // Only the placement matrix changes. Any scale or mirroring in the transform ends up in that
    // matrix, not in the other fields of the record.
    return apply_to_placement(xform, pBlock->xform);
}

int GK_XformWedge(const GK_XFORM xform, GK_Wedge* pWedge)
{
    if (!xform || !pWedge) return GK_ILLEGAL("!xform || !pWedge");
    return apply_to_placement(xform, pWedge->xform);
}

int GK_XformSphere(const GK_XFORM xform, GK_Sphere* pSphere)
{
    if (!xform || !pSphere) return GK_ILLEGAL("!xform || !pSphere");
    return apply_to_placement(xform, pSphere->xform);
}

int GK_XformTorus(const GK_XFORM xform, GK_Torus* pTorus)
{
    if (!xform || !pTorus) return GK_ILLEGAL("!xform || !pTorus");
    return apply_to_placement(xform, pTorus->xform);
}

int GK_XformFrustrum(const GK_XFORM xform, GK_Frustrum* pFrustrum)
{
    if (!xform || !pFrustrum) return GK_ILLEGAL("!xform || !pFrustrum");
    return apply_to_placement(xform, pFrustrum->xform);
}

int GK_XformSlab(const GK_XFORM xform, GK_Slab* pSlab)
{
    if (!xform || !pSlab) return GK_ILLEGAL("!xform || !pSlab");
    return apply_to_placement(xform, pSlab->xform);
}
