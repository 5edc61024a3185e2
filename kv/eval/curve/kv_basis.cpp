// kv_basis.cpp: basis functions by the Cox-de Boor recursion and their
// derivatives by the derivative recurrence
//     N'_(k,j) = j (N_(k-1,j-1) / (t_(k) - t_(k-j)) - N_(k,j-1) / (t_(k+1) - t_(k+1-j))),
// both in place over one row (entry k of degree j belongs to the function
// starting j knots left of the span); rational derivatives by the quotient
// rule (Leibniz) on the weighted rows.
#include "kv/eval/curve/kv_basis.h"

#include <atomic>

#include "kv/eval/numeric/kv_scratch.h"
#include "kv/eval/numeric/kv_v_value.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"

namespace {

// Evaluates the non-zero B-spline functions of one knot span and builds derivatives, tensor
// products and rational forms from them in stages. The curve routines fill rows the caller
// provides; kv_basis_products multiplies two such row sets held in per-thread buffers, and
// kv_rat_basis_products applies the weights and the quotient rule. kv_srf_rat_basis chains both
// over a per-thread table and copies out one partial. Busy flags keep a nested call on the same
// thread from resizing buffers in use, and a reserve call must succeed before a buffer's pointers
// are read.
constexpr int kMaxCapacity = 1024;

// One Cox-de Boor step raising row N from degree j - 1 to j.
void cox_step(const double* t, int j, double x, double* N)
{
    // The index runs down because entry k needs the old entries k - 1 and k; running up would
    // overwrite N[k - 1] too early. With unit-spaced knots, t[0] = 0 and x = 0.5, the row 1
    // becomes 0.5, 0.5 at degree 1 and 0.125, 0.75, 0.125 at degree 2.
    for (int k = j; k >= 0; --k) {
        double v = 0.0;
        if (k > 0) v += (x - t[k - j]) / (t[k] - t[k - j]) * N[k - 1];
        // The degree j - 1 row ends at entry j - 1, so N[j] may be uninitialised on entry and must
        // not be read.
        if (k < j) v += (t[k + 1] - x) / (t[k + 1] - t[k + 1 - j]) * N[k];
        N[k] = v;
    }
}

// One derivative step: row N (degree j - 1 functions or their derivatives)
// becomes the derivative row of degree j.
void derivative_step(const double* t, int j, double* N)
{
    // Runs down for the same in-place reason as cox_step. Each old entry is added to one new entry
    // and subtracted from its neighbour over the same knot difference, so the new row sums to
    // zero: on a span of length h the row 1 becomes -1/h, 1/h.
    for (int k = j; k >= 0; --k) {
        double v = 0.0;
        if (k > 0) v += N[k - 1] / (t[k] - t[k - j]);
        if (k < j) v -= N[k] / (t[k + 1] - t[k + 1 - j]);
        N[k] = j * v;
    }
}

// Work areas, one set per thread; the shutdown hooks free the set of the
// thread that runs them, a thread's end frees its own.
thread_local KV_BASIS_ROWS* rows_u = nullptr;
thread_local KV_BASIS_ROWS* rows_v = nullptr;
thread_local bool products_busy = false;
// Shared between threads, unlike the buffers, because one registered hook serves the process.
std::atomic<bool> products_cleanup_added{false};

thread_local KV_BASIS_TABLE* rat_table = nullptr;
thread_local bool rat_busy = false;
std::atomic<bool> rat_cleanup_added{false};

// The destructor runs at the end of a thread that reached the owner object in kv_basis_products.
// The buffer pointers themselves have no destructor, so they can still be read at that point.
struct ProductsOwner {
    ~ProductsOwner() { kv_basis_products_cleanup(); }
};
struct RatOwner {
    ~RatOwner() { kv_srf_rat_basis_cleanup(); }
};

void release_rows(KV_BASIS_ROWS* b)
{
    // rows[0] is the start of the single block of doubles, so it has to be freed while the pointer
    // array still exists.
    if (b->rows) kv_free(&b->rows[0], sizeof(double));
    kv_free(&b->rows, sizeof(double*));
    kv_free(&b->scratch, sizeof(double));
    b->mid = nullptr;
    b->a = b->b = -1;
}

void release_table(KV_BASIS_TABLE* t)
{
    if (t->T) {
        // The first entry at each level is the start of that level's block. The three addresses
        // are collected before anything is freed, since they are reachable only through T.
        double*** tij = t->T[0];
        double** rowp = tij ? tij[0] : nullptr;
        double* data = rowp ? rowp[0] : nullptr;
        kv_free(&data, sizeof(double));
        kv_free(&rowp, sizeof(double*));
        kv_free(&tij, sizeof(double**));
        kv_free(&t->T, sizeof(double***));
    }
    if (t->spare) kv_free(&t->spare[0], sizeof(double));
    kv_free(&t->spare, sizeof(double*));
    kv_free(&t->su, sizeof(double));
    kv_free(&t->sv, sizeof(double));
    t->a = t->n = t->b = t->c = -1;
}

void products_cleanup_hook()
{
    kv_basis_products_cleanup();
    // Clearing the flag lets a later kv_basis_products call register the hook again.
    products_cleanup_added = false;
}

void rat_cleanup_hook()
{
    kv_srf_rat_basis_cleanup();
    rat_cleanup_added = false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Curves.

void kv_basis_funs(const double* t, int m, double x, double* out, int r)
{
    if (!t || !out || m < 0) return;
    // A polynomial piece of degree m has zero derivatives above order m, and the step counts below
    // would turn negative.
    if (r > m) {
        for (int k = 0; k <= m; ++k) out[k] = 0.0;
        return;
    }
    if (r < 0) r = 0;
    out[0] = 1.0;
    // Values are raised to degree m - r, and the remaining r degrees are gained by
    // differentiating. For m = 3 and r = 1, two Cox-de Boor steps reach degree 2 and one
    // derivative step reaches degree 3.
    for (int j = 1; j <= m - r; ++j) cox_step(t, j, x, out);
    for (int j = m - r + 1; j <= m; ++j) derivative_step(t, j, out);
}

int kv_basis_ders(const double* t, int m, double x, double** rows, int n)
{
    if (!t || !rows || m < 0 || n < 0) return -1;
    for (int r = 0; r <= n; ++r)
        if (!rows[r]) return -1;
    const int q = n < m ? n : m;
    // The highest useful derivative starts from the lowest degree, so its row is filled first and
    // seeds the rows below it.
    double* top = rows[q];
    top[0] = 1.0;
    for (int j = 1; j <= m - q; ++j) cox_step(t, j, x, top);
    // Row r takes the m - r values of row r + 1 and raises them one degree, so no recursion
    // restarts from degree 0. For m = 3 and n = 2, rows 2, 1 and 0 hold values of degree 1, 2 and
    // 3.
    for (int r = q - 1; r >= 0; --r) {
        for (int k = 0; k <= m - r - 1; ++k) rows[r][k] = rows[r + 1][k];
        cox_step(t, m - r, x, rows[r]);
    }
    // Differentiation waits until the copying is finished, because the copies need plain values.
    // Row r then takes r steps up to degree m.
    for (int r = 1; r <= q; ++r)
        for (int j = m - r + 1; j <= m; ++j) derivative_step(t, j, rows[r]);
    for (int r = q + 1; r <= n; ++r)
        for (int k = 0; k <= m; ++k) rows[r][k] = 0.0;
    return 0;
}

int kv_rat_basis_ders(int m, double** rows, int n, const double* w, double** out)
{
    if (!rows || !w || !out || m < 0 || n < 0) return -1;
    double W = 0.0;
    for (int k = 0; k <= m; ++k) {
        out[0][k] = w[k] * rows[0][k];
        W += out[0][k];
    }
    // On this return out[0] holds the weighted values w N, not yet divided, and the higher rows
    // are untouched.
    if (W == 0.0) return 1;
    for (int k = 0; k <= m; ++k) out[0][k] /= W;
    KV_SCRATCH<64> sums(static_cast<size_t>(n) + 1);
    double* Wr = sums.data();
    if (!Wr) return -1;
    for (int r = 1; r <= n; ++r) {
        double s = 0.0;
        for (int k = 0; k <= m; ++k) {
            out[r][k] = w[k] * rows[r][k] / W;
            s += out[r][k];
        }
        // Since the row is already divided by W, this is the r-th derivative of the weight
        // function over W.
        Wr[r] = s;
    }
    // Rows must be finished in ascending r, because row r subtracts multiples of the completed
    // rows below it. For r = 2 the factors are Wr[2] on row 0 and 2 Wr[1] on row 1.
    for (int r = 1; r <= n; ++r)
        for (int j = 0; j < r; ++j) {
            const double f = kv_binom(r, j) * Wr[r - j];
            for (int k = 0; k <= m; ++k) out[r][k] -= f * out[j][k];
        }
    return 0;
}

// ---------------------------------------------------------------------------
// Buffers.

KV_BASIS_ROWS* kv_basis_rows_new()
{
    KV_BASIS_ROWS* b = static_cast<KV_BASIS_ROWS*>(kv_alloc_zero(1, sizeof(KV_BASIS_ROWS)));
    if (b) b->a = b->b = -1;
    return b;
}

int kv_basis_rows_reserve(KV_BASIS_ROWS* buf, int a, int b)
{
    if (!buf || a < 0 || b < 0 || a > kMaxCapacity || b > kMaxCapacity) return -1;
    // Tested before the capacity check, so a = 0 releases even a buffer that is large enough.
    if (a == 0) {
        release_rows(buf);
        return -2;
    }
    if (buf->a >= a && buf->b >= b && buf->rows) return 0;
    // Old contents are not carried over, and a failed allocation leaves the buffer empty. Both
    // capacities take the new request: a buffer of (3, 5) asked for (4, 1) ends as (4, 1).
    release_rows(buf);
    const size_t width = static_cast<size_t>(a) + 1, height = static_cast<size_t>(b) + 1;
    double* data = static_cast<double*>(kv_alloc_zero(width * height, sizeof(double)));
    double** rows = static_cast<double**>(kv_alloc_zero(height, sizeof(double*)));
    double* scratch =
        static_cast<double*>(kv_alloc_zero(2 * static_cast<size_t>(a), sizeof(double)));
    if (!data || !rows || !scratch) {
        kv_free(&data, sizeof(double));
        kv_free(&rows, sizeof(double*));
        kv_free(&scratch, sizeof(double));
        return -1;
    }
    for (size_t i = 0; i < height; ++i) rows[i] = data + i * width;
    buf->rows = rows;
    buf->scratch = scratch;
    // Gives the scratch the index range of a knot window, mid[1 - a] to mid[a]. For a = 3 that is
    // mid[-2] to mid[3], six doubles.
    buf->mid = scratch + a - 1;
    buf->a = a;
    buf->b = b;
    return 0;
}

void kv_basis_rows_free(KV_BASIS_ROWS** buf)
{
    if (!buf || !*buf) return;
    release_rows(*buf);
    kv_free(buf, sizeof(KV_BASIS_ROWS));
}

KV_BASIS_TABLE* kv_basis_table_new()
{
    KV_BASIS_TABLE* t = static_cast<KV_BASIS_TABLE*>(kv_alloc_zero(1, sizeof(KV_BASIS_TABLE)));
    if (t) t->a = t->n = t->b = t->c = -1;
    return t;
}

int kv_basis_table_reserve(KV_BASIS_TABLE* t, int a, int n, int b, int c)
{
    if (!t || a < 0 || n < 0 || c < 0 || a > kMaxCapacity || b > kMaxCapacity || n > kMaxCapacity ||
        c > kMaxCapacity)
        return -1;
    // Comes before the check on b, so a release does not need a valid b.
    if (a == 0) {
        release_table(t);
        return -2;
    }
    if (b < 1) return -1;
    if (t->T && t->a >= a && t->n >= n && t->b >= b && t->c >= c) return 0;
    release_table(t);
    const size_t A = static_cast<size_t>(a) + 1, B = static_cast<size_t>(b) + 1;
    const size_t N = static_cast<size_t>(n) + 1, C = static_cast<size_t>(c) + 1;
    double**** T = static_cast<double****>(kv_alloc_zero(N, sizeof(double***)));
    double*** tij = static_cast<double***>(kv_alloc_zero(N * C, sizeof(double**)));
    double** rowp = static_cast<double**>(kv_alloc_zero(N * C * A, sizeof(double*)));
    double* data = static_cast<double*>(kv_alloc_zero(N * C * A * B, sizeof(double)));
    double** spare = static_cast<double**>(kv_alloc_zero(A, sizeof(double*)));
    double* spare_data = static_cast<double*>(kv_alloc_zero(A * B, sizeof(double)));
    double* su = static_cast<double*>(kv_alloc_zero(2 * static_cast<size_t>(a), sizeof(double)));
    double* sv = static_cast<double*>(kv_alloc_zero(2 * static_cast<size_t>(b), sizeof(double)));
    if (!T || !tij || !rowp || !data || !spare || !spare_data || !su || !sv) {
        kv_free(&T, sizeof(double***));
        kv_free(&tij, sizeof(double**));
        kv_free(&rowp, sizeof(double*));
        kv_free(&data, sizeof(double));
        kv_free(&spare, sizeof(double*));
        kv_free(&spare_data, sizeof(double));
        kv_free(&su, sizeof(double));
        kv_free(&sv, sizeof(double));
        return -1;
    }
    // The pointer levels index one contiguous block. With a = 3, b = 2, n = 1 and c = 1,
    // T[1][0][2] starts at double ((1 * 2 + 0) * 4 + 2) * 3 = 30.
    for (size_t i = 0; i < N; ++i) {
        T[i] = tij + i * C;
        for (size_t j = 0; j < C; ++j) {
            T[i][j] = rowp + (i * C + j) * A;
            for (size_t k = 0; k < A; ++k) T[i][j][k] = data + ((i * C + j) * A + k) * B;
        }
    }
    for (size_t k = 0; k < A; ++k) spare[k] = spare_data + k * B;
    t->T = T;
    t->spare = spare;
    t->su = su;
    t->sv = sv;
    t->a = a;
    t->n = n;
    t->b = b;
    t->c = c;
    return 0;
}

void kv_basis_table_free(KV_BASIS_TABLE** t)
{
    if (!t || !*t) return;
    release_table(*t);
    kv_free(t, sizeof(KV_BASIS_TABLE));
}

void kv_basis_products_cleanup()
{
    kv_basis_rows_free(&rows_u);
    kv_basis_rows_free(&rows_v);
}

void kv_srf_rat_basis_cleanup()
{
    kv_basis_table_free(&rat_table);
}

// ---------------------------------------------------------------------------
// Surfaces.

int kv_basis_products(const double* tu, const double* tv, int mu, int mv, double u, double v,
                      double**** T, int nu, int nv)
{
    // Checked ahead of the release request too, so a nested call cannot free rows that are being
    // filled.
    if (products_busy) return -1;
    if (mu == 0) {
        kv_basis_products_cleanup();
        return -2;
    }
    if (!tu || !tv || !T || mu < 1 || mv < 1 || nu < 0 || nv < 0) return -1;
    products_busy = true;
    int result = -1;
    if (!rows_u) rows_u = kv_basis_rows_new();
    if (!rows_v) rows_v = kv_basis_rows_new();
    if (rows_u && rows_v) {
        thread_local ProductsOwner owner;
        (void)owner;
        // exchange lets one thread win the registration. If registering fails the flag goes back
        // to false and a later call tries again.
        if (!products_cleanup_added.exchange(true) && kv_add_cleanup(products_cleanup_hook) != 0)
            products_cleanup_added = false;
    }
    if (rows_u && rows_v && kv_basis_rows_reserve(rows_u, mu, nu) == 0 &&
        kv_basis_rows_reserve(rows_v, mv, nv) == 0 &&
        kv_basis_ders(tu, mu, u, rows_u->rows, nu) == 0 &&
        kv_basis_ders(tv, mv, v, rows_v->rows, nv) == 0) {
        for (int i = 0; i <= nu; ++i)
            for (int j = 0; j <= nv; ++j) {
                double** Tij = T[i] ? T[i][j] : nullptr;
                if (!Tij) continue;
                for (int k = 0; k <= mu; ++k)
                    for (int l = 0; l <= mv; ++l)
                        Tij[k][l] = rows_u->rows[i][k] * rows_v->rows[j][l];
            }
        result = 0;
    }
    products_busy = false;
    return result;
}

int kv_rat_basis_products(double**** T, double** w, double**** R, int mu, int mv, int nu, int nv)
{
    if (!T || !w || !R || mu < 0 || mv < 0 || nu < 0 || nv < 0) return -1;
    double W = 0.0;
    for (int k = 0; k <= mu; ++k)
        for (int l = 0; l <= mv; ++l) {
            R[0][0][k][l] = w[k][l] * T[0][0][k][l];
            W += R[0][0][k][l];
        }
    // Leaves before the division, with the partials other than (0, 0) unwritten.
    if (W == 0.0) return 1;
    const size_t cols = static_cast<size_t>(nv) + 1;
    KV_SCRATCH<64> sums((static_cast<size_t>(nu) + 1) * cols);
    double* Wij = sums.data();
    if (!Wij) return -1;
    for (int k = 0; k <= mu; ++k)
        for (int l = 0; l <= mv; ++l) R[0][0][k][l] /= W;
    for (int i = 0; i <= nu; ++i)
        for (int j = 0; j <= nv; ++j) {
            if (i == 0 && j == 0) continue;
            double s = 0.0;
            for (int k = 0; k <= mu; ++k)
                for (int l = 0; l <= mv; ++l) {
                    // R may be T because an entry reads only its own old value before it is
                    // overwritten.
                    R[i][j][k][l] = w[k][l] * T[i][j][k][l] / W;
                    s += R[i][j][k][l];
                }
            Wij[i * cols + j] = s;
        }
    // In this order the partials (p, q) with p <= i and q <= j are complete before (i, j) uses
    // them. For (2, 1), the term from (1, 0) has the factor 2 * 1 * Wij of (1, 1).
    for (int i = 0; i <= nu; ++i)
        for (int j = i == 0 ? 1 : 0; j <= nv; ++j)
            for (int p = 0; p <= i; ++p)
                for (int q = 0; q <= j; ++q) {
                    if (p == i && q == j) continue;
                    const double f =
                        kv_binom(i, p) * kv_binom(j, q) * Wij[(i - p) * cols + (j - q)];
                    for (int k = 0; k <= mu; ++k)
                        for (int l = 0; l <= mv; ++l) R[i][j][k][l] -= f * R[p][q][k][l];
                }
    return 0;
}

int kv_srf_rat_basis(const double* tu, const double* tv, double** w, int mu, int mv, double u,
                     double v, double** out, int ku, int kv)
{
    if (rat_busy) return -1;
    if (mu == 0) {
        kv_srf_rat_basis_cleanup();
        return 1;
    }
    if (!tu || !tv || !w || !out || mu < 1 || mv < 1 || ku < 0 || kv < 0) return -1;
    rat_busy = true;
    int result = -1;
    if (!rat_table) rat_table = kv_basis_table_new();
    if (rat_table) {
        thread_local RatOwner owner;
        (void)owner;
        if (!rat_cleanup_added.exchange(true) && kv_add_cleanup(rat_cleanup_hook) != 0)
            rat_cleanup_added = false;
    }
    // The table serves as both input and output of the rational step. The lower partials are
    // computed as well because the quotient rule needs them; a zero weight sum ends here as -1.
    if (rat_table && kv_basis_table_reserve(rat_table, mu, ku, mv, kv) == 0 &&
        kv_basis_products(tu, tv, mu, mv, u, v, rat_table->T, ku, kv) == 0 &&
        kv_rat_basis_products(rat_table->T, w, rat_table->T, mu, mv, ku, kv) == 0) {
        for (int k = 0; k <= mu; ++k)
            for (int l = 0; l <= mv; ++l) out[k][l] = rat_table->T[ku][kv][k][l];
        result = 0;
    }
    rat_busy = false;
    return result;
}
