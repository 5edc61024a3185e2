// The seven matrix kinds against a plain dense copy kept by the test, every
// conversion and copy, the row operations, and the sparse elimination
// against the test's own long-double LU with partial pivoting.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "kv/eval/numeric/kv_smat.h"
#include "kv/eval/numeric/kv_tick.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"

namespace smat_test {

namespace {

using Dense = std::vector<double>;  // n x n, row-major

bool lower_kind(int kind)
{
    return kind == 4 || kind == 6 || kind == 7;
}

// Whether (r, c) exists in the kind (kind 7: lower only in its dense half).
bool exists(int kind, int n, int r, int c)
{
    if (kind == 4 || kind == 6) return c <= r;
    if (kind == 7 && r < n / 2) return c <= r;
    return true;
}

// A random pattern of non-zero values that the kind can hold.
Dense fill(KV_SMAT* m, std::mt19937& rng, double density)
{
    const int n = m->n;
    Dense d((size_t)n * n, 0.0);
    std::uniform_real_distribution<double> u(-1.0, 1.0), p(0.0, 1.0);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            if (!exists(m->kind, n, r, c) || p(rng) > density) continue;
            double* a = kv_smat_entry(m, r, c);
            EXPECT_NE(a, nullptr);
            if (!a) continue;
            *a = u(rng) + (u(rng) > 0 ? 0.5 : -0.5);
            d[(size_t)r * n + c] = *a;
        }
    return d;
}

// Every stored value matches the dense copy, and nothing is stored where
// the copy has a zero (dense storage reads as 0 there).
void expect_same(KV_SMAT* m, const Dense& d, int rows, const char* what)
{
    const int n = m->n;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < n; ++c) {
            const double* a = kv_smat_find(m, r, c);
            const double want = d[(size_t)r * n + c];
            EXPECT_EQ(a ? *a : 0.0, want) << what << " (" << r << ", " << c << ")";
        }
}

// Columns of a list row, in order.
std::vector<int> columns(const KV_SMAT* m, int r)
{
    std::vector<int> out;
    for (const KV_SMAT_ENTRY* e = m->row[r].head; e; e = e->right) out.push_back(e->column);
    return out;
}

int tree_height(const KV_SMAT_ENTRY* t)
{
    if (!t) return 0;
    const int l = tree_height(t->left), r = tree_height(t->right);
    return 1 + (l > r ? l : r);
}

// In order, with the stored heights checked.
void tree_columns(const KV_SMAT_ENTRY* t, std::vector<int>& out)
{
    if (!t) return;
    EXPECT_EQ(t->height, tree_height(t));
    tree_columns(t->left, out);
    out.push_back(t->column);
    tree_columns(t->right, out);
}

// Solves A X = B (n x n, n x w) by Gaussian elimination with partial
// pivoting in long double; false when a pivot vanishes.
bool dense_solve(Dense A, std::vector<double>& B, int n, int w)
{
    std::vector<long double> a(A.begin(), A.end()), b(B.begin(), B.end());
    for (int j = 0; j < n; ++j) {
        int p = j;
        for (int r = j + 1; r < n; ++r)
            if (std::fabs((double)a[(size_t)r * n + j]) > std::fabs((double)a[(size_t)p * n + j])) p = r;
        if (std::fabs((double)a[(size_t)p * n + j]) < 1e-300) return false;
        for (int c = 0; c < n; ++c) std::swap(a[(size_t)j * n + c], a[(size_t)p * n + c]);
        for (int c = 0; c < w; ++c) std::swap(b[(size_t)j * w + c], b[(size_t)p * w + c]);
        for (int r = j + 1; r < n; ++r) {
            const long double g = a[(size_t)r * n + j] / a[(size_t)j * n + j];
            for (int c = j; c < n; ++c) a[(size_t)r * n + c] -= g * a[(size_t)j * n + c];
            for (int c = 0; c < w; ++c) b[(size_t)r * w + c] -= g * b[(size_t)j * w + c];
        }
    }
    for (int r = n - 1; r >= 0; --r)
        for (int c = 0; c < w; ++c) {
            long double s = b[(size_t)r * w + c];
            for (int k = r + 1; k < n; ++k) s -= a[(size_t)r * n + k] * b[(size_t)k * w + c];
            b[(size_t)r * w + c] = s / a[(size_t)r * n + r];
        }
    for (size_t i = 0; i < B.size(); ++i) B[i] = (double)b[i];
    return true;
}

// A matrix of the given kind holding the dense values (all must fit).
KV_SMAT* from_dense(const Dense& d, int n, int kind)
{
    KV_SMAT* m = kv_smat_new(n, kind);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            if (d[(size_t)r * n + c] != 0.0) *kv_smat_entry(m, r, c) = d[(size_t)r * n + c];
    m->rows = n;
    return m;
}

// Sparse, diagonally dominant in most rows, rows shuffled so that pivoting
// has work to do.
Dense random_system(std::mt19937& rng, int n, double density, bool shuffle)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0), p(0.0, 1.0);
    Dense d((size_t)n * n, 0.0);
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c)
            if (p(rng) < density) d[(size_t)r * n + c] = u(rng);
        d[(size_t)r * n + r] = 3.0 + u(rng);
    }
    std::vector<int> perm(n);
    for (int i = 0; i < n; ++i) perm[i] = i;
    if (shuffle) std::shuffle(perm.begin(), perm.end(), rng);
    Dense out(d.size());
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) out[(size_t)perm[r] * n + c] = d[(size_t)r * n + c];
    return out;
}

}  // namespace

TEST(SmatKinds, EntriesFindAndBoundsInEveryKind)
{
    std::mt19937 rng(11);
    for (int n : {1, 2, 7, 12}) {
        for (int kind = 1; kind <= 7; ++kind) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " n " << n);
            KV_SMAT* m = kv_smat_new(n, kind);
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->rows, 0);
            const Dense d = fill(m, rng, 0.4);
            expect_same(m, d, n, "filled");
            // Outside the storage: no address, not even made.
            const int bad[][2] = {{-1, 0}, {n, 0}, {0, -1}, {0, n}, {n - 1, n}, {n - 1, -5}};
            for (const auto& b : bad) {
                EXPECT_EQ(kv_smat_find(m, b[0], b[1]), nullptr) << b[0] << "," << b[1];
                EXPECT_EQ(kv_smat_entry(m, b[0], b[1]), nullptr) << b[0] << "," << b[1];
            }
            if (lower_kind(kind) && n > 1) {
                EXPECT_EQ(kv_smat_entry(m, 0, 1), nullptr);
                EXPECT_EQ(kv_smat_find(m, 0, n - 1), nullptr);
            }
            // Clear: every value gone or zero, and the entries reused.
            kv_smat_clear(m);
            expect_same(m, Dense((size_t)n * n, 0.0), n, "cleared");
            const Dense d2 = fill(m, rng, 0.5);
            expect_same(m, d2, n, "refilled");
            kv_smat_free(m);
        }
    }
    EXPECT_EQ(kv_smat_new(3, 0), nullptr);
    EXPECT_EQ(kv_smat_new(3, 8), nullptr);
    EXPECT_EQ(kv_smat_new(-1, 1), nullptr);
    KV_SMAT bogus{};
    bogus.kind = 9;
    bogus.n = 3;
    EXPECT_EQ(kv_smat_find(&bogus, 0, 0), nullptr);
    EXPECT_EQ(kv_smat_entry(&bogus, 0, 0), nullptr);
}

TEST(SmatKinds, SparseRowsStaySortedAndTreesBalanced)
{
    // Ascending, descending and shuffled columns into list and tree rows.
    std::mt19937 rng(5);
    const int n = 300;
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i) order[i] = i;
    for (int variant = 0; variant < 3; ++variant) {
        std::vector<int> cols = order;
        if (variant == 1) std::reverse(cols.begin(), cols.end());
        if (variant == 2) std::shuffle(cols.begin(), cols.end(), rng);
        for (int kind : {1, 2}) {
            KV_SMAT* m = kv_smat_new(n, kind);
            m->block = 7;  // several pool blocks
            for (int c : cols) *kv_smat_entry(m, 3, c) = c + 0.5;
            // An existing column is found, not added twice.
            *kv_smat_entry(m, 3, 17) += 1.0;
            std::vector<int> got;
            if (kind == 1) {
                got = columns(m, 3);
            } else {
                tree_columns(m->row[3].head, got);
                // Monotone insertions leave single rotations a balanced tree.
                if (variant < 2) {
                    EXPECT_LE(tree_height(m->row[3].head), 10);
                }
            }
            EXPECT_EQ(got, order) << "kind " << kind << " variant " << variant;
            EXPECT_EQ(*kv_smat_find(m, 3, 17), 18.5);
            kv_smat_free(m);
        }
    }
}

TEST(SmatConvert, EveryPairAgainstTheDenseCopy)
{
    std::mt19937 rng(23);
    for (int n : {1, 5, 8}) {
        for (int from = 1; from <= 7; ++from)
            for (int to = 1; to <= 7; ++to) {
                SCOPED_TRACE(testing::Message() << from << " -> " << to << " n " << n);
                KV_SMAT* m = kv_smat_new(n, from);
                m->rows = n - 1;  // every row converts, rows in use kept
                Dense d = fill(m, rng, 0.5);
                ASSERT_EQ(kv_smat_convert(m, to), 1);
                EXPECT_EQ(m->kind, to);
                EXPECT_EQ(m->rows, n - 1);
                // A lower-triangle target takes the lower triangle.
                for (int r = 0; r < n; ++r)
                    for (int c = 0; c < n; ++c)
                        if (!exists(to, n, r, c)) d[(size_t)r * n + c] = 0.0;
                expect_same(m, d, n, "converted");
                kv_smat_free(m);
            }
    }
    KV_SMAT* m = kv_smat_new(2, 1);
    EXPECT_EQ(kv_smat_convert(m, 0), 0);
    EXPECT_EQ(kv_smat_convert(m, 8), 0);
    EXPECT_EQ(m->kind, 1);
    kv_smat_free(m);
}

TEST(SmatConvert, ListsAndTreesKeepEveryEntry)
{
    // 1 -> 2 -> 1: the same columns in the same order, zero values too,
    // and the k / 2 rule's shapes for small rows.
    const int n = 40;
    KV_SMAT* m = kv_smat_new(n, 1);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < r; c += 1 + r % 3) *kv_smat_entry(m, r, c) = c % 4 == 0 ? 0.0 : c + 0.25;
    std::vector<std::vector<int>> before(n);
    for (int r = 0; r < n; ++r) before[r] = columns(m, r);
    ASSERT_EQ(kv_smat_convert(m, 2), 1);
    for (int r = 0; r < n; ++r) {
        std::vector<int> got;
        tree_columns(m->row[r].head, got);
        EXPECT_EQ(got, before[r]) << r;
        // A balanced tree of k entries has height floor(log2 k) + 1.
        const int k = (int)before[r].size();
        int h = 0;
        while ((1 << h) <= k) ++h;
        EXPECT_EQ(tree_height(m->row[r].head), h) << r;
    }
    // Two entries: the second is the root, the first its left child.
    KV_SMAT* two = kv_smat_new(4, 1);
    *kv_smat_entry(two, 1, 0) = 1.0;
    *kv_smat_entry(two, 1, 3) = 2.0;
    ASSERT_EQ(kv_smat_convert(two, 2), 1);
    ASSERT_NE(two->row[1].head, nullptr);
    EXPECT_EQ(two->row[1].head->column, 3);
    EXPECT_EQ(two->row[1].head->height, 2);
    ASSERT_NE(two->row[1].head->left, nullptr);
    EXPECT_EQ(two->row[1].head->left->column, 0);
    EXPECT_EQ(two->row[1].head->right, nullptr);
    kv_smat_free(two);
    ASSERT_EQ(kv_smat_convert(m, 1), 1);
    for (int r = 0; r < n; ++r) EXPECT_EQ(columns(m, r), before[r]) << r;
    EXPECT_NE(kv_smat_find(m, 5, 0), nullptr);  // the stored zero stays
    kv_smat_free(m);
}

TEST(SmatConvert, HybridToListsDropsValuesAtEpsSquared)
{
    const int n = 6;  // rows 0..2 dense, 3..5 sparse
    KV_SMAT* m = kv_smat_new(n, 7);
    *kv_smat_entry(m, 0, 0) = 4.0;
    *kv_smat_entry(m, 1, 0) = kv_eps_sq;        // dropped
    *kv_smat_entry(m, 1, 1) = 2.0 * kv_eps_sq;  // kept
    *kv_smat_entry(m, 2, 1) = -kv_eps_sq;       // dropped
    *kv_smat_entry(m, 2, 2) = -3.0;
    *kv_smat_entry(m, 4, 5) = 1e-40;  // sparse rows keep what they store
    *kv_smat_entry(m, 4, 1) = 7.0;
    ASSERT_EQ(kv_smat_convert(m, 1), 1);
    EXPECT_EQ(m->dense, nullptr);
    EXPECT_EQ(columns(m, 0), (std::vector<int>{0}));
    EXPECT_EQ(columns(m, 1), (std::vector<int>{1}));
    EXPECT_EQ(columns(m, 2), (std::vector<int>{2}));
    EXPECT_EQ(columns(m, 4), (std::vector<int>{1, 5}));
    EXPECT_EQ(*kv_smat_find(m, 1, 1), 2.0 * kv_eps_sq);
    EXPECT_EQ(*kv_smat_find(m, 4, 5), 1e-40);
    kv_smat_free(m);
}

TEST(SmatCopy, RowsInUseAndLowerTargets)
{
    std::mt19937 rng(3);
    const int n = 6;
    for (int from = 1; from <= 7; ++from)
        for (int to = 1; to <= 7; ++to) {
            SCOPED_TRACE(testing::Message() << from << " -> " << to);
            KV_SMAT* s = kv_smat_new(n, from);
            Dense d = fill(s, rng, 0.6);
            s->rows = 4;
            KV_SMAT* t = kv_smat_new(n, to);
            fill(t, rng, 0.3);  // cleared by the copy
            ASSERT_EQ(kv_smat_copy(s, t), 1);
            EXPECT_EQ(t->rows, 4);
            for (int r = 0; r < n; ++r)
                for (int c = 0; c < n; ++c)
                    if (r >= 4 || !exists(to, n, r, c)) d[(size_t)r * n + c] = 0.0;
            expect_same(t, d, n, "copied");
            kv_smat_free(s);
            kv_smat_free(t);
        }
    // A target of fewer rows than the source uses: rows in use 0, nothing.
    KV_SMAT* s = kv_smat_new(5, 3);
    s->rows = 5;
    *kv_smat_entry(s, 4, 4) = 1.0;
    KV_SMAT* t = kv_smat_new(4, 1);
    *kv_smat_entry(t, 0, 0) = 9.0;
    t->rows = 4;
    EXPECT_EQ(kv_smat_copy(s, t), 1);
    EXPECT_EQ(t->rows, 0);
    EXPECT_EQ(kv_smat_copy(nullptr, t), 0);
    EXPECT_EQ(kv_smat_copy(s, nullptr), 0);
    EXPECT_EQ(kv_smat_find(t, 0, 0), nullptr);
    kv_smat_free(s);
    kv_smat_free(t);
}

TEST(SmatRows, RowOperationsAgainstTheDenseCopy)
{
    std::mt19937 rng(8);
    const int n = 9;
    KV_SMAT* m = kv_smat_new(n, 1);
    Dense d = fill(m, rng, 0.45);
    KV_SMAT* o = kv_smat_new(n, 1);
    Dense e = fill(o, rng, 0.45);
    auto axpy = [&](Dense& t, int tr, double a, const Dense& s, int sr) {
        for (int c = 0; c < n; ++c)
            if (s[(size_t)sr * n + c] != 0.0) t[(size_t)tr * n + c] += a * s[(size_t)sr * n + c];
    };
    EXPECT_EQ(kv_smat_row_axpy(m, 0.75, 2, 5), 1);
    axpy(d, 5, 0.75, d, 2);
    EXPECT_EQ(kv_smat_row_axpy(m, -2.0, 4, 4), 1);  // a row onto itself
    axpy(d, 4, -2.0, Dense(d), 4);
    EXPECT_EQ(kv_smat_row_axpy_from(1.5, o, 1, m, 0), 1);
    axpy(d, 0, 1.5, e, 1);
    for (int r = 0; r < n; ++r) {
        const std::vector<int> c = columns(m, r);
        EXPECT_TRUE(std::is_sorted(c.begin(), c.end())) << r;
        EXPECT_EQ(std::adjacent_find(c.begin(), c.end()), c.end()) << r;
    }
    // Values are compared with rounding from the two orders of summation.
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            const double* a = kv_smat_find(m, r, c);
            EXPECT_NEAR(a ? *a : 0.0, d[(size_t)r * n + c], 1e-14) << r << "," << c;
        }
    // Below machine epsilon: nothing, not even new zero entries.
    const std::vector<int> before = columns(m, 6);
    EXPECT_EQ(kv_smat_row_axpy(m, 0.5 * kv_eps, 3, 6), 1);
    EXPECT_EQ(columns(m, 6), before);
    // A value that becomes zero stays stored.
    KV_SMAT* z = kv_smat_new(3, 1);
    *kv_smat_entry(z, 0, 1) = 2.0;
    *kv_smat_entry(z, 1, 1) = 1.0;
    EXPECT_EQ(kv_smat_row_axpy(z, -2.0, 1, 0), 1);
    ASSERT_NE(kv_smat_find(z, 0, 1), nullptr);
    EXPECT_EQ(*kv_smat_find(z, 0, 1), 0.0);
    kv_smat_free(z);
    // Copy, pop, clear.
    EXPECT_EQ(kv_smat_row_copy_from(o, 3, m, 7), 1);
    EXPECT_EQ(columns(m, 7), columns(o, 3));
    for (int c = 0; c < n; ++c) d[(size_t)7 * n + c] = e[(size_t)3 * n + c];
    expect_same(m, Dense(d), 8, "after copy");
    const std::vector<int> c7 = columns(m, 7);
    kv_smat_row_pop(m, 7);
    EXPECT_EQ(columns(m, 7), std::vector<int>(c7.begin() + (c7.empty() ? 0 : 1), c7.end()));
    // Between matrices on the same row index, and a row onto itself.
    EXPECT_EQ(kv_smat_row_copy_from(o, 5, m, 5), 1);
    EXPECT_EQ(columns(m, 5), columns(o, 5));
    const std::vector<int> c5 = columns(m, 5);
    EXPECT_EQ(kv_smat_row_copy_from(m, 5, m, 5), 1);
    EXPECT_EQ(columns(m, 5), c5);
    kv_smat_row_clear(m, 7);
    EXPECT_TRUE(columns(m, 7).empty());
    kv_smat_row_pop(m, 7);  // an empty row stays empty
    // Wrong kind or row: refused.
    KV_SMAT* tr = kv_smat_new(3, 2);
    EXPECT_EQ(kv_smat_row_axpy(tr, 1.0, 0, 1), 0);
    EXPECT_EQ(kv_smat_row_axpy(m, 1.0, 0, n), 0);
    EXPECT_EQ(kv_smat_row_copy_from(m, -1, m, 0), 0);
    kv_smat_free(tr);
    kv_smat_free(m);
    kv_smat_free(o);
}

TEST(SmatRows, SymmetrizeMirrorsTheLowerTriangle)
{
    std::mt19937 rng(19);
    const int n = 10;
    KV_SMAT* m = kv_smat_new(n, 6);
    Dense d = fill(m, rng, 0.5);
    ASSERT_EQ(kv_smat_convert(m, 1), 1);
    ASSERT_EQ(kv_smat_symmetrize(m), 1);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < r; ++c) d[(size_t)c * n + r] = d[(size_t)r * n + c];
    expect_same(m, d, n, "symmetric");
    for (int r = 0; r < n; ++r) {
        const std::vector<int> c = columns(m, r);
        EXPECT_TRUE(std::is_sorted(c.begin(), c.end())) << r;
    }
    KV_SMAT* t = kv_smat_new(2, 2);
    EXPECT_EQ(kv_smat_symmetrize(t), 0);
    kv_smat_free(t);
    kv_smat_free(m);
}

TEST(SmatSolve, RandomSparseSystemsAgainstDenseLu)
{
    std::mt19937 rng(31);
    const int widths[] = {1, 3};
    for (int n : {1, 2, 5, 20, 60}) {
        for (double density : {0.1, 0.5}) {
            for (int w : widths) {
                for (int kind : {1, 2, 3, 7}) {
                    SCOPED_TRACE(testing::Message() << "n " << n << " density " << density << " w " << w
                                                    << " kind " << kind);
                    const Dense A = random_system(rng, n, density, kind != 7);
                    std::uniform_real_distribution<double> u(-5.0, 5.0);
                    std::vector<double> B((size_t)n * w);
                    for (double& b : B) b = u(rng);
                    std::vector<double> X = B;
                    ASSERT_TRUE(dense_solve(A, X, n, w));
                    // The hybrid kind's dense half holds the lower triangle
                    // only: its rows lose the columns above the diagonal.
                    Dense S = A;
                    if (kind == 7) {
                        for (int r = 0; r < n / 2; ++r)
                            for (int c = r + 1; c < n; ++c) S[(size_t)r * n + c] = 0.0;
                        X = B;
                        ASSERT_TRUE(dense_solve(S, X, n, w));
                    }
                    KV_SMAT* m = from_dense(S, n, kind);
                    std::vector<double> R = B;
                    int st = -1;
                    kv_smat_solve(m, R.data(), w, &st);
                    EXPECT_EQ(st, 0);
                    EXPECT_EQ(m->kind, 1);
                    for (size_t i = 0; i < R.size(); ++i)
                        EXPECT_NEAR(R[i], X[i], 1e-11 * (1 + std::fabs(X[i]))) << i;
                    kv_smat_free(m);
                }
            }
        }
    }
}

TEST(SmatSolve, EdgeCasesAndThePivotRule)
{
    struct CASE {
        const char* name;
        int n;
        Dense A;
        std::vector<double> b;
        int status;
        std::vector<double> x;  // when solved
    };
    const CASE cases[] = {
        {"1 x 1", 1, {2}, {4}, 0, {2}},
        {"zero matrix", 3, Dense(9, 0.0), {1, 2, 3}, 1, {}},
        {"rank one", 2, {1, 2, 2, 4}, {1, 2}, 1, {}},
        {"dependent rows after elimination", 3, {1, 1, 0, 0, 1, 1, 1, 2, 1}, {1, 1, 2}, 1, {}},
        // Row 0 starts right of column 0: never the pivot for it.
        {"row starting right", 2, {0, 1, 1e-3, 1}, {1, 2}, 0, {1000, 1}},
        {"permutation", 3, {0, 0, 2, 0, 4, 0, 8, 0, 0}, {2, 8, 16}, 0, {2, 2, 1}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KV_SMAT* m = from_dense(c.A, c.n, 1);
        std::vector<double> r = c.b;
        int st = -1;
        kv_smat_solve(m, r.data(), 1, &st);
        EXPECT_EQ(st, c.status);
        if (c.status == 0) {
            for (int i = 0; i < c.n; ++i) EXPECT_NEAR(r[i], c.x[i], 1e-12 * (1 + std::fabs(c.x[i])));
        }
        kv_smat_free(m);
    }
    // The relative size decides, not the absolute one: row 1 (5, 100) is
    // larger but relatively small; row 0 stays the pivot and keeps its
    // scaled remainder 0.1 in column 1.  Ties go to the first row: rows
    // (1, 2, 0) and (2, 4, 1) both have 0.5; row 0 stays (no column 2).
    {
        KV_SMAT* m = from_dense({1, 0.1, 5, 100}, 2, 1);
        double b[2] = {1, 1};
        int st = -1;
        kv_smat_solve(m, b, 1, &st);
        EXPECT_EQ(st, 0);
        ASSERT_NE(kv_smat_find(m, 0, 1), nullptr);
        EXPECT_DOUBLE_EQ(*kv_smat_find(m, 0, 1), 0.1);
        kv_smat_free(m);
        KV_SMAT* t = from_dense({1, 2, 0, 2, 4, 1, 0, 1, 1}, 3, 1);
        double bt[3] = {1, 1, 1};
        kv_smat_solve(t, bt, 1, &st);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(kv_smat_find(t, 0, 2), nullptr);
        ASSERT_NE(kv_smat_find(t, 0, 1), nullptr);
        EXPECT_EQ(*kv_smat_find(t, 0, 1), 2.0);
        kv_smat_free(t);
    }
    // Bad arguments.
    int st = -1;
    double b = 1;
    kv_smat_solve(nullptr, &b, 1, &st);
    EXPECT_EQ(st, 3);
    KV_SMAT* m = kv_smat_new(1, 1);
    m->rows = 1;
    kv_smat_solve(m, &b, 0, &st);
    EXPECT_EQ(st, 3);
    kv_smat_free(m);
}

// The pivot rule reads each row's largest value as the row stands after
// the earlier columns, stored zeros included: a row whose head (the
// largest) went without an elimination step (|multiplier| below machine
// epsilon) is measured by what is left; a row of stored zeros is never
// the pivot; a multiplier of exactly machine epsilon still eliminates.
// Entries are (row, column, value); a value of 0 is a stored zero.
TEST(SmatSolve, PivotsReadTheRowsAsTheyStand)
{
    struct CASE {
        const char* name;
        int n;
        std::vector<std::array<double, 3>> entries;
        std::vector<double> b;
        int status;
        std::vector<double> x;  // when solved
        int row0_col1;          // 1: row 0 ends with an entry in column 1
        double row0_value;
    };
    const double e = kv_eps;
    const CASE cases[] = {
        // Column 0: row 0 wins the tie with row 1 (ratio 1 each); row 1's
        // head 1e-17 leaves without a step, so in column 1 row 1 (1e-18,
        // now its largest) beats row 2 (0.5 of 1): solved.  Measured with
        // the head still counted, row 2 would be chosen and row 1 left
        // with nothing for column 2.
        {"head gone without a step", 3,
         {{0, 0, 1}, {1, 0, 1e-17}, {1, 1, 1e-18}, {2, 1, 0.5}, {2, 2, 1}},
         {0, 1e-18, 1}, 0, {0, 1, 0.5}, 0, 0},
        // Row 0 holds stored zeros only: row 1 is the pivot for column 0,
        // and the elimination reaches column 1 before it finds nothing.
        {"row of stored zeros", 2, {{0, 0, 0}, {0, 1, 0}, {1, 0, 2}, {1, 1, 1}}, {1, 1}, 1, {}, 1, 0.5},
        // Row 0 (ratio 1e-15) pivots over row 1 (ratio e); row 1 takes
        // e times row 0: 1 - e 1e15 remains in column 1.
        {"multiplier of machine epsilon", 2, {{0, 0, 1}, {0, 1, 1e15}, {1, 0, e}, {1, 1, 1}}, {1, 1}, 0,
         {1 - 1e15 * (1 - e) / (1 - e * 1e15), (1 - e) / (1 - e * 1e15)}, 1, 1e15},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KV_SMAT* m = kv_smat_new(c.n, 1);
        for (const auto& t : c.entries) *kv_smat_entry(m, (int)t[0], (int)t[1]) = t[2];
        m->rows = c.n;
        std::vector<double> r = c.b;
        int st = -1;
        kv_smat_solve(m, r.data(), 1, &st);
        EXPECT_EQ(st, c.status);
        if (c.status == 0) {
            for (int i = 0; i < c.n; ++i) EXPECT_NEAR(r[i], c.x[i], 1e-9 * (1 + std::fabs(c.x[i]))) << i;
        }
        if (c.row0_col1) {
            ASSERT_NE(kv_smat_find(m, 0, 1), nullptr);
            EXPECT_DOUBLE_EQ(*kv_smat_find(m, 0, 1), c.row0_value);
        }
        kv_smat_free(m);
    }
}

// Systems of sixteen rows and more that are full enough are eliminated on
// a dense copy: the pivot rule, the rows left behind, a singular system
// and the stop must be the lists' own.  The pivot-rule blocks of the small
// cases sit on the diagonal of a larger system with a full remainder.
TEST(SmatSolve, FullSystemsKeepTheRulesOfTheLists)
{
    const int n = 18;
    auto embed = [n](bool singular) {
        Dense A((size_t)n * n, 0.0);
        auto at = [&](int r, int c) -> double& { return A[(size_t)r * n + c]; };
        at(0, 0) = 1, at(0, 1) = 0.1, at(1, 0) = 5, at(1, 1) = 100;  // relative, not absolute
        const double ties[3][3] = {{1, 2, 0}, {2, 4, 1}, {0, 1, 1}};  // first of equal ratios
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) at(2 + r, 2 + c) = ties[r][c];
        for (int r = 5; r < n; ++r)
            for (int c = 5; c < n; ++c) at(r, c) = r == c ? 20.0 + r : std::sin(r * 7.0 + c);
        if (singular)
            for (int c = 5; c < n; ++c) at(9, c) = 0.0;
        return A;
    };
    const Dense A = embed(false);
    std::vector<double> B(n), X;
    for (int i = 0; i < n; ++i) B[i] = std::cos(i + 0.5);
    X = B;
    ASSERT_TRUE(dense_solve(A, X, n, 1));
    KV_SMAT* m = from_dense(A, n, 1);
    std::vector<double> R = B;
    int st = -1;
    kv_smat_solve(m, R.data(), 1, &st);
    EXPECT_EQ(st, 0);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(R[i], X[i], 1e-13 * (1 + std::fabs(X[i]))) << i;
    // Row 0 stayed the pivot and keeps its scaled remainder; row 1 is used
    // up; the tie kept row 2 (no column 4, its 2 in column 3 scaled by 1).
    ASSERT_NE(kv_smat_find(m, 0, 1), nullptr);
    EXPECT_DOUBLE_EQ(*kv_smat_find(m, 0, 1), 0.1);
    EXPECT_EQ(kv_smat_find(m, 1, 1), nullptr);
    EXPECT_EQ(kv_smat_find(m, 2, 4), nullptr);
    ASSERT_NE(kv_smat_find(m, 2, 3), nullptr);
    EXPECT_EQ(*kv_smat_find(m, 2, 3), 2.0);
    // Every row holds columns right of its own only.
    for (int r = 0; r < n; ++r)
        for (int c = 0; c <= r; ++c) EXPECT_EQ(kv_smat_find(m, r, c), nullptr) << r << " " << c;
    kv_smat_free(m);

    m = from_dense(embed(true), n, 1);
    R = B;
    kv_smat_solve(m, R.data(), 1, &st);
    EXPECT_EQ(st, 1);
    kv_smat_free(m);
}

// Columns right of the rows in use count for the relative pivot size and
// take fill-in, but the answer is the square system's.
TEST(SmatSolve, ColumnsBeyondTheRowsInUse)
{
    const int rows = 18, n = 22;
    Dense A((size_t)rows * rows, 0.0);
    KV_SMAT* m = kv_smat_new(n, 1);
    ASSERT_NE(m, nullptr);
    m->rows = rows;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < rows; ++c) {
            const double v = r == c ? 30.0 + r : std::sin(3.0 * r + 5.0 * c);
            A[(size_t)r * rows + c] = v;
            *kv_smat_entry(m, r, c) = v;
        }
        *kv_smat_entry(m, r, n - 1 - r % 4) = 1e3 * (r + 1);  // outweighs the square part
    }
    std::vector<double> B(rows), X;
    for (int i = 0; i < rows; ++i) B[i] = 1.0 + i;
    X = B;
    ASSERT_TRUE(dense_solve(A, X, rows, 1));
    int st = -1;
    kv_smat_solve(m, B.data(), 1, &st);
    EXPECT_EQ(st, 0);
    for (int i = 0; i < rows; ++i) EXPECT_NEAR(B[i], X[i], 1e-12 * (1 + std::fabs(X[i]))) << i;
    kv_smat_free(m);
}

TEST(SmatSolve, FillInOfAnArrowSystem)
{
    // Dense first row and column: eliminating column 0 fills every row.
    const int n = 30;
    Dense A((size_t)n * n, 0.0);
    for (int i = 0; i < n; ++i) {
        A[(size_t)i * n + i] = 4.0 + i % 3;
        A[(size_t)i * n] = A[i] = 1.0;
    }
    A[0] = 0.5;  // column 0 pivots on a later row
    std::vector<double> B(n);
    for (int i = 0; i < n; ++i) B[i] = std::sin(i + 1.0);
    std::vector<double> X = B;
    ASSERT_TRUE(dense_solve(A, X, n, 1));
    KV_SMAT* m = from_dense(A, n, 2);
    m->block = 3;
    int st = -1;
    kv_smat_solve(m, B.data(), 1, &st);
    EXPECT_EQ(st, 0);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(B[i], X[i], 1e-13) << i;
    kv_smat_free(m);
}

namespace {
std::vector<std::pair<int, int>> ticks_smat;
int stop_after_smat = -1;
int record_tick_smat(int done, int total)
{
    ticks_smat.emplace_back(done, total);
    return stop_after_smat >= 0 && (int)ticks_smat.size() > stop_after_smat ? 1 : 0;
}
}  // namespace

TEST(SmatSolve, TicksAndStop)
{
    const Dense A = {4, 1, 0, 1, 4, 1, 0, 1, 4};
    struct CASE {
        int stop_after;  // calls before the stop request (-1 never)
        int status;
        size_t calls;
    };
    // Begin, then one tick per column, then the end report (0, 0).
    const CASE cases[] = {{-1, 0, 5}, {2, 2, 4}, {1, 2, 3}};
    for (const CASE& c : cases) {
        ticks_smat.clear();
        stop_after_smat = c.stop_after;
        KV_TICK_FN old = kv_set_tick_callback(record_tick_smat);
        KV_SMAT* m = from_dense(A, 3, 1);
        double b[3] = {5, 6, 5};
        int st = -1;
        kv_smat_solve(m, b, 1, &st);
        kv_set_tick_callback(old);
        EXPECT_EQ(st, c.status);
        ASSERT_EQ(ticks_smat.size(), c.calls) << c.stop_after;
        EXPECT_EQ(ticks_smat.front(), std::make_pair(0, 4));
        EXPECT_EQ(ticks_smat.back(), std::make_pair(0, 0));  // the bracket closed
        if (c.status == 0) {
            EXPECT_NEAR(b[0], 1.0, 1e-15);
            EXPECT_NEAR(b[1], 1.0, 1e-15);
            EXPECT_NEAR(b[2], 1.0, 1e-15);
        }
        kv_smat_free(m);
    }
    // A singular system closes the bracket too.
    ticks_smat.clear();
    stop_after_smat = -1;
    KV_TICK_FN old = kv_set_tick_callback(record_tick_smat);
    KV_SMAT* m = from_dense(Dense(4, 0.0), 2, 1);
    double b[2] = {1, 1};
    int st = -1;
    kv_smat_solve(m, b, 1, &st);
    kv_set_tick_callback(old);
    EXPECT_EQ(st, 1);
    ASSERT_FALSE(ticks_smat.empty());
    EXPECT_EQ(ticks_smat.back(), std::make_pair(0, 0));
    kv_smat_free(m);
}

namespace {

// A fit's symmetric system as kind 7 holds it: the normal block of u
// unknowns in the packed lower triangle (band: how far from the diagonal
// its values reach), k constraint rows in the sparse half, rows in use
// u + k.
struct SYM_CASE {
    const char* what;
    int u, k, band;
    bool eps_column;   // every normal row holds kv_eps_sq in column 0
    bool zero_fill;    // the constraint rows store 0 in every other column
    bool beyond;       // a sparse row past the rows in use, mirrored into them
    bool right;        // a constraint row holds a column right of its own
    bool twin;         // two equal constraint rows: singular
    bool diag;         // the constraint rows hold their diagonal too
    bool spread;       // off-diagonal values over six decades, a small diagonal
    int far;           // a pair (far, 9) in the normal block (0 none)
    int stop_after;    // ticks before the stop request (-1 never)
    int taken;         // what kv_smat_solve_sym_dense answers
};

double normal_at(const SYM_CASE& c, int i, int j)
{
    if (c.spread)  // pivots decided by each row's largest value, wherever it sits
        return i == j ? 0.1 : std::cos(1.7 * i + 1.7 * j) * std::pow(10.0, (i * j + i + j) % 7 - 3);
    if (i == j) return 6.0 + i % 4;
    if (c.far && i == c.far && j == 9) return 0.3;
    return std::abs(i - j) <= c.band ? 0.4 * std::cos(1.7 * i + 1.7 * j) : 0.0;
}

// The matrix, and the test's own dense copy of the whole symmetric system
// of the rows in use.
KV_SMAT* sym_system(const SYM_CASE& c, Dense* full)
{
    const int n = 2 * c.u, rows = c.u + c.k;
    KV_SMAT* m = kv_smat_new(n, 7);
    if (!m) return nullptr;
    m->rows = rows;
    full->assign((size_t)rows * rows, 0.0);
    auto put = [&](int r, int col, double v) {
        *kv_smat_entry(m, r, col) = v;
        if (r < rows && col < rows) {
            (*full)[(size_t)r * rows + col] = v;
            (*full)[(size_t)col * rows + r] = v;
        }
    };
    for (int i = 0; i < c.u; ++i)
        for (int j = 0; j <= i; ++j)
            if (normal_at(c, i, j) != 0.0) put(i, j, normal_at(c, i, j));
    if (c.eps_column)
        for (int i = c.band + 1; i < c.u; ++i) *kv_smat_entry(m, i, 0) = kv_eps_sq;  // dropped as 0
    for (int q = 0; q < c.k; ++q) {
        const int r = c.u + q, a = c.twin ? 1 : (3 * q + 1) % c.u, b = c.twin ? 5 : (7 * q + 4) % c.u;
        if (c.zero_fill)
            for (int col = 0; col < c.u; ++col) put(r, col, 0.0);
        put(r, a, 1.0);
        put(r, b, c.twin ? 2.0 : -0.5 - q);
        if (c.diag) put(r, r, 0.25);
    }
    if (c.right) *kv_smat_entry(m, c.u, c.u + 1) = 1.0;
    if (c.beyond) {
        // Large values right of the square part: they only weigh in the
        // relative pivot sizes of rows 2 and u - 3.
        *kv_smat_entry(m, rows, 2) = 1e3;
        *kv_smat_entry(m, rows, c.u - 3) = -1e3;
        *kv_smat_entry(m, rows + 1, rows) = 5.0;  // mirrored into a row not in use: no part of it
    }
    return m;
}

std::vector<std::pair<int, int>> sym_ticks;
int sym_stop_after = -1;
int record_sym_tick(int done, int total)
{
    sym_ticks.emplace_back(done, total);
    return sym_stop_after >= 0 && (int)sym_ticks.size() > sym_stop_after ? 1 : 0;
}

}  // namespace

// The triangle goes straight to the dense copy when the mirrored lists
// would: the same answer to the bit, status and ticks as converting,
// mirroring and solving on the lists, the answer the test's own LU's; what
// the lists' conversion drops (values at kv_eps_sq) or keeps (stored zeros,
// rows past the ones in use) shapes the test as it shapes the lists.
TEST(SmatSolve, SymmetricTriangleOnTheDenseCopy)
{
    const SYM_CASE cases[] = {
        // what, u, k, band, eps_column, zero_fill, beyond, right, twin, diag, spread, far, stop, taken
        {"full block, three constraints", 20, 3, 99, false, false, false, false, false, false, false, 0, -1, 1},
        {"banded: the lists", 40, 0, 1, false, false, false, false, false, false, false, 0, -1, 0},
        {"values at kv_eps_sq are no entries", 40, 0, 1, true, false, false, false, false, false, false, 0, -1, 0},
        {"stored zeros widen the rows", 40, 4, 1, false, true, false, false, false, false, false, 0, -1, 1},
        {"rows spanning just under half", 16, 0, 4, false, false, false, false, false, false, false, 0, -1, 0},
        {"rows spanning exactly half", 16, 0, 4, false, false, false, false, false, false, false, 15, -1, 1},
        {"a row past the rows in use", 20, 2, 99, false, false, true, false, false, false, false, 0, -1, 1},
        {"a column right of its row", 20, 2, 99, false, false, false, true, false, false, false, 0, -1, 0},
        {"diagonal values in the sparse half", 20, 2, 99, false, false, false, false, false, true, false, 0, -1, 1},
        {"magnitudes over six decades", 23, 3, 99, false, false, false, false, false, false, true, 0, -1, 1},
        {"fifteen rows", 12, 3, 99, false, false, false, false, false, false, false, 0, -1, 0},
        {"sixteen rows", 13, 3, 99, false, false, false, false, false, false, false, 0, -1, 1},
        {"singular", 20, 2, 99, false, false, false, false, true, false, false, 0, -1, 1},
        {"stopped", 20, 2, 99, false, false, false, false, false, false, false, 0, 3, 1},
    };
    const int width = 2;
    for (const SYM_CASE& c : cases) {
        SCOPED_TRACE(c.what);
        const int rows = c.u + c.k;
        Dense full, unused;
        KV_SMAT* m = sym_system(c, &full);
        KV_SMAT* lists = sym_system(c, &unused);
        ASSERT_TRUE(m && lists);
        Dense B((size_t)rows * width);
        for (size_t i = 0; i < B.size(); ++i) B[i] = std::sin(0.9 * (double)i + 0.3);
        Dense X = B, L = B;
        sym_ticks.clear();
        sym_stop_after = c.stop_after;
        KV_TICK_FN old = kv_set_tick_callback(record_sym_tick);
        int st = -7;
        const int taken = kv_smat_solve_sym_dense(m, X.data(), width, &st);
        const auto ticks = sym_ticks;
        sym_ticks.clear();
        int lst = -7;
        ASSERT_EQ(kv_smat_convert(lists, 1), 1);
        ASSERT_EQ(kv_smat_symmetrize(lists), 1);
        kv_smat_solve(lists, L.data(), width, &lst);
        kv_set_tick_callback(old);
        EXPECT_EQ(taken, c.taken);
        if (!taken) {
            // Nothing touched: the caller takes the lists.
            EXPECT_EQ(st, -7);
            EXPECT_EQ(m->kind, 7);
            EXPECT_EQ(X, B);
            EXPECT_TRUE(ticks.empty());
        } else {
            EXPECT_EQ(st, lst);
            EXPECT_EQ(ticks, sym_ticks);
            for (size_t i = 0; i < X.size(); ++i) EXPECT_EQ(X[i], L[i]) << i;
        }
        EXPECT_EQ(lst, c.twin ? 1 : c.stop_after >= 0 ? 2 : 0);
        if (lst == 0 && !c.right) {  // the value right of its row is no part of the symmetric system
            Dense T = B;
            ASSERT_TRUE(dense_solve(full, T, rows, width));
            for (size_t i = 0; i < T.size(); ++i) EXPECT_NEAR(L[i], T[i], 1e-12 * (1 + std::fabs(T[i]))) << i;
        }
        kv_smat_free(m);
        kv_smat_free(lists);
    }
    // Outside its kind or with bad arguments it declines.
    KV_SMAT* one = kv_smat_new(20, 1);
    one->rows = 20;
    double b[20] = {};
    int st = -7;
    EXPECT_EQ(kv_smat_solve_sym_dense(one, b, 1, &st), 0);
    EXPECT_EQ(kv_smat_solve_sym_dense(nullptr, b, 1, &st), 0);
    kv_smat_free(one);
    EXPECT_EQ(st, -7);
}

// A fit's system without constraints, every pivot on its diagonal, takes
// the symmetric elimination over each row's profile: the answer of the
// dense copy (and the test's own LU) within rounding, its ticks and stop;
// whatever would pivot off the diagonal, carries constraints or sparse
// values, or is too small is declined with the right-hand side untouched.
TEST(SmatSolve, SymmetricProfileEliminationOrDecline)
{
    struct Case {
        SYM_CASE sys;
        bool beyond_row;  // a sparse-half row holding a value in a column in use
        int taken;
    };
    const Case cases[] = {
        // what, u, k, band, eps_column, zero_fill, beyond, right, twin, diag, spread, far, stop, taken
        {{"band 1", 40, 0, 1, false, false, false, false, false, false, false, 0, -1, 1}, false, 1},
        {{"band 3, values at kv_eps_sq", 40, 0, 3, true, false, false, false, false, false, false, 0, -1, 1}, false, 1},
        {{"a far pair widens a profile", 40, 0, 2, false, false, false, false, false, false, false, 30, -1, 1}, false, 1},
        {{"not banded: full", 24, 0, 99, false, false, false, false, false, false, false, 0, -1, 1}, false, 1},
        {{"sixteen rows", 16, 0, 99, false, false, false, false, false, false, false, 0, -1, 1}, false, 1},
        {{"stopped", 30, 0, 5, false, false, false, false, false, false, false, 0, 4, 1}, false, 1},
        {{"pivots off the diagonal", 23, 0, 99, false, false, false, false, false, false, true, 0, -1, 0}, false, 0},
        {{"constraint rows", 20, 3, 99, false, false, false, false, false, false, false, 0, -1, 0}, false, 0},
        {{"fifteen rows", 15, 0, 99, false, false, false, false, false, false, false, 0, -1, 0}, false, 0},
        {{"a value in the sparse half", 20, 0, 3, false, false, false, false, false, false, false, 0, -1, 0}, true, 0},
    };
    const int width = 3;
    for (const Case& cs : cases) {
        const SYM_CASE& c = cs.sys;
        SCOPED_TRACE(c.what);
        const int rows = c.u + c.k;
        Dense full, unused;
        KV_SMAT* m = sym_system(c, &full);
        KV_SMAT* d = sym_system(c, &unused);
        ASSERT_TRUE(m && d);
        if (cs.beyond_row) {
            *kv_smat_entry(m, c.u + 2, 4) = 1e3;
            *kv_smat_entry(d, c.u + 2, 4) = 1e3;
        }
        Dense B((size_t)rows * width);
        for (size_t i = 0; i < B.size(); ++i) B[i] = std::sin(0.9 * (double)i + 0.3);
        Dense X = B, Y = B;
        sym_ticks.clear();
        sym_stop_after = c.stop_after;
        KV_TICK_FN old = kv_set_tick_callback(record_sym_tick);
        int st = -7;
        const int taken = kv_smat_solve_sym_band(m, X.data(), width, &st);
        const auto ticks = sym_ticks;
        sym_ticks.clear();
        int dst = -7;
        if (!kv_smat_solve_sym_dense(d, Y.data(), width, &dst)) {
            ASSERT_EQ(kv_smat_convert(d, 1), 1);
            ASSERT_EQ(kv_smat_symmetrize(d), 1);
            kv_smat_solve(d, Y.data(), width, &dst);
        }
        kv_set_tick_callback(old);
        EXPECT_EQ(taken, cs.taken);
        EXPECT_EQ(m->kind, 7);
        if (!taken) {
            EXPECT_EQ(st, -7);
            EXPECT_EQ(X, B);
        } else {
            EXPECT_EQ(st, dst);
            EXPECT_EQ(ticks, sym_ticks);
            if (st == 0) {
                Dense T = B;
                ASSERT_TRUE(dense_solve(full, T, rows, width));
                for (size_t i = 0; i < X.size(); ++i) {
                    EXPECT_NEAR(X[i], Y[i], 1e-13 * (1 + std::fabs(Y[i]))) << i;
                    EXPECT_NEAR(X[i], T[i], 1e-12 * (1 + std::fabs(T[i]))) << i;
                }
            }
        }
        // The matrix is left as it came: a second solve answers the same.
        if (taken && st == 0) {
            Dense Z = B;
            int st2 = -7;
            sym_stop_after = -1;
            EXPECT_EQ(kv_smat_solve_sym_band(m, Z.data(), width, &st2), 1);
            EXPECT_EQ(st2, 0);
            EXPECT_EQ(Z, X);
        }
        kv_smat_free(m);
        kv_smat_free(d);
    }
    // A work array the heap refuses: declined, the right-hand side as it was.
    {
        const SYM_CASE c = {"heap", 20, 0, 2, false, false, false, false, false, false, false, 0, -1, 1};
        Dense full;
        KV_SMAT* m = sym_system(c, &full);
        ASSERT_TRUE(m);
        Dense B(20, 1.5);
        for (long n = 1; n <= 4; ++n) {
            Dense X = B;
            int st = -7;
            kv_alloc_fail_at(n);
            EXPECT_EQ(kv_smat_solve_sym_band(m, X.data(), 1, &st), 0) << n;
            kv_alloc_fail_at(0);
            EXPECT_EQ(st, -7);
            EXPECT_EQ(X, B);
        }
        kv_smat_free(m);
    }
    KV_SMAT* one = kv_smat_new(40, 1);
    one->rows = 20;
    double b[20] = {};
    int st = -7;
    EXPECT_EQ(kv_smat_solve_sym_band(one, b, 1, &st), 0);
    EXPECT_EQ(kv_smat_solve_sym_band(nullptr, b, 1, &st), 0);
    kv_smat_free(one);
    KV_SMAT* seven = kv_smat_new(40, 7);
    seven->rows = 20;
    EXPECT_EQ(kv_smat_solve_sym_band(seven, nullptr, 1, &st), 0);
    EXPECT_EQ(kv_smat_solve_sym_band(seven, b, 0, &st), 0);
    kv_smat_free(seven);
    EXPECT_EQ(st, -7);
}

}  // namespace smat_test
