// Small matrices: products, transposition, inversion, rotations, the
// Jacobi eigen-solver and the nearest axis permutation, each checked by an
// invariant (A A^-1 = I, A V = V D, R orthonormal, ...).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "kv/eval/numeric/kv_mat.h"
#include "kv/object/base/kv_init.h"

namespace mat_test {

namespace {

using V = std::vector<double>;

// Runs the kernel's small-matrix routines on hand-made and seeded random input and compares each
// result with exact values or an identity it must satisfy. M supplies the double** rows those
// routines take, over one row-major vector; product and off_identity turn most of the checks into
// a distance from the identity. A plain copy of an M keeps row pointers into the source's data, so
// an independent copy has to be built from data, while a move keeps them valid.
struct M {
    int r, c;
    V data;
    std::vector<double*> rows;
    // An empty list gives zeros; any other list must hold r * c values. For a 2 x 3 matrix rows[1]
    // points at data[3].
    M(int r_, int c_, V values = {})
        : r(r_), c(c_), data(values.empty() ? V(r_ * c_, 0.0) : values), rows(r_)
    {
        for (int i = 0; i < r; ++i) rows[i] = &data[i * c];
    }
    double** p() { return rows.data(); }
    double& operator()(int i, int j) { return data[i * c + j]; }
};

// The inner size is a.c, so b must have that many rows. The result goes to fresh storage and never
// overlaps a factor.
M product(M& a, M& b)
{
    M out(a.r, b.c);
    kv_mat_mul(a.p(), b.p(), out.p(), a.r, a.c, b.c);
    return out;
}

// Largest absolute deviation from the identity, so one bound covers every entry: {1, 0.1, 0, 0.8}
// gives 0.2.
double off_identity(M& m)
{
    double worst = 0;
    for (int i = 0; i < m.r; ++i)
        for (int j = 0; j < m.c; ++j)
            worst = std::fmax(worst, std::fabs(m(i, j) - (i == j ? 1 : 0)));
    return worst;
}

class Mat : public ::testing::Test {
protected:
    void SetUp() override { kv_init_globals(); }
};

TEST_F(Mat, IdentityProductsAndTranspose)
{
    // Starting from fives shows that the off-diagonal entries are written too, not just the ones.
    M a(3, 3, V(9, 5.0));
    EXPECT_EQ(kv_mat_identity(a.p(), 3), 0);
    EXPECT_EQ(off_identity(a), 0.0);
    EXPECT_EQ(kv_mat_identity(nullptr, 3), -1);
    EXPECT_EQ(kv_mat_identity(a.p(), 0), -1);
    // Only the row table loses its entry; the vector still owns the numbers.
    a.rows[1] = nullptr;
    EXPECT_EQ(kv_mat_identity(a.p(), 3), -1);

    M x(2, 3, {1, 2, 3, 4, 5, 6}), y(3, 2, {7, 8, 9, 10, 11, 12});
    M xy = product(x, y);
    EXPECT_EQ(xy.data, V({58, 64, 139, 154}));
    // With inner size 0 each entry is an empty sum, so the nines must be overwritten by zeros.
    M none(2, 2, V(4, 9.0));
    kv_mat_mul(x.p(), y.p(), none.p(), 2, 0, 2);
    EXPECT_EQ(none.data, V(4, 0.0));

    const double v[3] = {1, -1, 2};
    double out[2];
    // The column count comes before the row count here, the reverse of kv_mat_vec_rows below. The
    // second row gives 4 - 5 + 12 = 11.
    kv_mat_vec(x.p(), v, out, 3, 2);
    EXPECT_EQ(out[0], 5.0);
    EXPECT_EQ(out[1], 11.0);
    kv_mat_vec_rows(x.p(), v, out, 2, 3);
    EXPECT_EQ(out[1], 11.0);
    // Affine: the last column is the translation; in place.
    double pt[2] = {1, -1};
    // Input and output are the same array, so the second row must still see the old pt[0]: with 1
    // it gives 5, with the new value 2 it would give 9.
    kv_mat_affine_pt(x.p(), pt, pt, 2, 2);
    EXPECT_EQ(pt[0], 1 - 2 + 3.0);
    EXPECT_EQ(pt[1], 4 - 5 + 6.0);

    M t(3, 2);
    EXPECT_EQ(kv_mat_transpose(x.p(), 2, 3, t.p()), 2);
    EXPECT_EQ(t.data, V({1, 4, 2, 5, 3, 6}));
    M sq(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    kv_mat_transpose(sq.p(), 3, 3, sq.p());
    EXPECT_EQ(sq.data, V({1, 4, 7, 2, 5, 8, 3, 6, 9}));
}

TEST_F(Mat, Rotations)
{
    M R(4, 4);
    const double z[3] = {0, 0, 1};
    // A quarter turn takes x to y. M_PI / 2 is rounded, which leaves a cosine near 6e-17, hence a
    // bound instead of equality.
    kv_mat_rot_axis(z, M_PI / 2, R.p());
    const double xaxis[3] = {1, 0, 0};
    double y[3];
    kv_mat_affine_pt(R.p(), xaxis, y, 3, 3);
    EXPECT_NEAR(y[0], 0, 1e-16);
    EXPECT_NEAR(y[1], 1, 1e-16);
    EXPECT_NEAR(y[2], 0, 1e-16);
    // Any axis: orthonormal, determinant 1, the axis fixed.
    double a[3] = {1, -2, 2};
    // (1, -2, 2) has length 3, so this makes it a unit vector.
    for (double& v : a) v /= 3;
    kv_mat_rot_axis(a, 0.7, R.p());
    M Rt(4, 4);
    kv_mat_transpose(R.p(), 4, 4, Rt.p());
    // Multiplying all four rows and columns also shows that the translation is zero.
    M I = product(R, Rt);
    EXPECT_LT(off_identity(I), 1e-15);
    kv_mat_affine_pt(R.p(), a, y, 3, 3);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(y[i], a[i], 1e-15);
    // About an axis through P: points on the axis stay, others keep their
    // distance to it.
    const double P[3] = {3, -1, 2};
    kv_mat_rot_about(P, a, 1.3, R.p());
    const double on[3] = {P[0] + 2 * a[0], P[1] + 2 * a[1], P[2] + 2 * a[2]};
    kv_mat_affine_pt(R.p(), on, y, 3, 3);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(y[i], on[i], 1e-14);
}

TEST_F(Mat, InverseTable)
{
    struct Case {
        const char* name;
        int n;
        V values;
    } cases[] = {
        {"needs a row exchange", 3, {0, 1, 2, 1, 0, 3, 4, -3, 8}},
        {"1 x 1", 1, {-4}},
        {"large entries", 2, {2e15, 1e15, 1e15, 1e15}},
        {"small entries", 3, {2e-9, 1e-9, 0, 1e-9, 3e-9, 1e-9, 0, 1e-9, 4e-9}},
        {"Hilbert 4",
         4,
         {1, 1. / 2, 1. / 3, 1. / 4, 1. / 2, 1. / 3, 1. / 4, 1. / 5, 1. / 3, 1. / 4, 1. / 5, 1. / 6,
          1. / 4, 1. / 5, 1. / 6, 1. / 7}},
        {"rotation and shift", 4, {0, -1, 0, 2, 1, 0, 0, 3, 0, 0, 1, -4, 0, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        // The inversion gets work, so A still holds the original for the product check whatever
        // the call leaves behind.
        M A(c.n, c.n, c.values), work(c.n, c.n, c.values), inv(c.n, c.n);
        double s = 0;
        ASSERT_EQ(kv_mat_invert(work.p(), c.n, inv.p(), &s), 0) << c.name;
        M I = product(A, inv);
        EXPECT_LT(off_identity(I), 1e-10) << c.name;
        // The scalar is the determinant up to sign (row exchanges are not
        // counted): compare with an independent expansion for small n.
        double det;
        if (c.n == 1)
            det = A(0, 0);
        else if (c.n == 2)
            det = A(0, 0) * A(1, 1) - A(0, 1) * A(1, 0);
        else if (c.n == 3)
            det = A(0, 0) * (A(1, 1) * A(2, 2) - A(1, 2) * A(2, 1)) -
                  A(0, 1) * (A(1, 0) * A(2, 2) - A(1, 2) * A(2, 0)) +
                  A(0, 2) * (A(1, 0) * A(2, 1) - A(1, 1) * A(2, 0));
        else
            continue;
        // The bound is relative because the determinants run from about 1e-26 to 1e30. In the row
        // exchange case the expansion gives 4 - 6 = -2, so s must be 2 or -2.
        EXPECT_NEAR(std::fabs(s), std::fabs(det), 1e-10 * std::fabs(det)) << c.name;
    }
    struct Singular {
        const char* name;
        int n;
        V values;
    } singular[] = {
        {"zero column", 3, {1, 0, 2, 3, 0, 4, 5, 0, 6}},
        {"equal rows", 3, {1, 2, 3, 1, 2, 3, 0, 1, 1}},
        {"zero", 2, {0, 0, 0, 0}},
    };
    for (const auto& c : singular) {
        M A(c.n, c.n, c.values), inv(c.n, c.n);
        // A nonzero start proves that the call itself writes the 0.
        double s = 7;
        EXPECT_EQ(kv_mat_invert(A.p(), c.n, inv.p(), &s), 1) << c.name;
        EXPECT_EQ(s, 0.0) << c.name;
    }
}

TEST_F(Mat, JacobiEigen)
{
    // Diagonal: nothing to rotate.
    M D(3, 3, {3, 0, 0, 0, -1, 0, 0, 0, 2}), Vd(3, 3);
    int status = -1;
    kv_jacobi_eigen(D.p(), Vd.p(), 3, 100, 1e-14, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(off_identity(Vd), 0.0);
    EXPECT_EQ(D.data, V({3, 0, 0, 0, -1, 0, 0, 0, 2}));
    // Closed form: [[2, 1], [1, 2]] has eigenvalues 1 and 3.
    M two(2, 2, {2, 1, 1, 2}), V2(2, 2);
    kv_jacobi_eigen(two.p(), V2.p(), 2, 10, 1e-15, &status);
    EXPECT_EQ(status, 0);
    // The order of the eigenvalues on the diagonal is left open, so they are sorted first.
    const double lo = std::fmin(two(0, 0), two(1, 1)), hi = std::fmax(two(0, 0), two(1, 1));
    EXPECT_NEAR(lo, 1, 1e-15);
    EXPECT_NEAR(hi, 3, 1e-15);
    // Random symmetric matrices: A V = V diag, V orthonormal, trace kept.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-2, 2);
    for (int n : {3, 3, 4, 6}) {
        M A(n, n);
        // Each draw fills both mirror entries, which makes A exactly symmetric.
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) A(i, j) = A(j, i) = u(rng);
        M work = A, Vm(n, n);
        // Rebuilding from the values gives work its own rows. Through the copied pointers the
        // solver would overwrite A, which the A V check below still needs.
        work = M(n, n, A.data);
        double trace = 0;
        for (int i = 0; i < n; ++i) trace += A(i, i);
        kv_jacobi_eigen(work.p(), Vm.p(), n, 100, 1e-13, &status);
        EXPECT_EQ(status, 0) << n;
        M AV = product(A, Vm);
        double worst = 0, tr = 0;
        for (int i = 0; i < n; ++i) {
            tr += work(i, i);
            // Column j of A V must be column j of V scaled by the j-th eigenvalue.
            for (int j = 0; j < n; ++j)
                worst = std::fmax(worst, std::fabs(AV(i, j) - Vm(i, j) * work(j, j)));
        }
        EXPECT_LT(worst, 1e-12) << n;
        EXPECT_NEAR(tr, trace, 1e-13) << n;
        M Vt(n, n);
        kv_mat_transpose(Vm.p(), n, n, Vt.p());
        M I = product(Vt, Vm);
        EXPECT_LT(off_identity(I), 1e-14) << n;
    }
    // Too few rotations allowed: status 1 after max + 1 rotations.
    M full(3, 3, {1, 2, 3, 2, 4, 5, 3, 5, 6}), Vf(3, 3);
    kv_jacobi_eigen(full.p(), Vf.p(), 3, 0, 1e-14, &status);
    EXPECT_EQ(status, 1);
}

TEST_F(Mat, NearestAxisPermutation)
{
    // The two other axes follow in cyclic order, so the turn is right-handed about each: axis 1
    // gives a = 2, b = 0.
    auto rot = [](double deg, int axis) {
        const double c = std::cos(deg * M_PI / 180), s = std::sin(deg * M_PI / 180);
        M r(3, 3);
        const int a = (axis + 1) % 3, b = (axis + 2) % 3;
        r(axis, axis) = 1;
        r(a, a) = c;
        r(a, b) = -s;
        r(b, a) = s;
        r(b, b) = c;
        return r;
    };
    // Both arrays are indexed by column: perm[j] is the row of column j's dominant entry and
    // signs[j] its sign. In the quarter turn column 1 is (-1, 0, 0), giving perm[1] = 0 and
    // signs[1] = -1.
    struct Case {
        const char* name;
        M m;
        int perm[3], signs[3];
    } cases[] = {
        {"quarter turn about z", M(3, 3, {0, -1, 0, 1, 0, 0, 0, 0, 1}), {1, 0, 2}, {1, -1, 1}},
        {"identity", M(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}), {0, 1, 2}, {1, 1, 1}},
        {"mirror in z", M(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, -1}), {0, 1, 2}, {1, 1, -1}},
        {"85 degrees about x", rot(85, 0), {0, 2, 1}, {1, 1, -1}},
        {"10 degrees about y", rot(10, 1), {0, 1, 2}, {1, 1, 1}},
        {"half turn about x", rot(180, 0), {0, 1, 2}, {1, -1, -1}},
    };
    for (auto& c : cases) {
        int perm[3], signs[3];
        kv_mat3_axes_perm(c.m.p(), perm, signs);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(perm[i], c.perm[i]) << c.name << " " << i;
            EXPECT_EQ(signs[i], c.signs[i]) << c.name << " " << i;
        }
    }
}

}  // namespace

}  // namespace mat_test
