// kv_smat.cpp: the seven matrix kinds, the entry pool, the tree rows and
// the sparse elimination.
#include "kv/eval/numeric/kv_smat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <utility>

#include "kv/eval/numeric/kv_tick.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"

struct KV_SMAT_BLOCK {
    KV_SMAT_BLOCK* next;
    KV_SMAT_ENTRY* free;  // the pool's free list (first block only)
    long nfree;           // its length (first block only)
    int count;
    KV_SMAT_ENTRY entry[1];
};

namespace {

bool sparse_kind_smat(int kind)
{
    return kind == 1 || kind == 2;
}

// Rows whose storage is a tree or a list.
bool row_sparse_smat(const KV_SMAT* m, int r)
{
    return sparse_kind_smat(m->kind) || (m->kind == 7 && r >= m->n / 2);
}

// Rows that hold columns up to the row only.
bool row_lower_smat(const KV_SMAT* m, int r)
{
    return m->kind == 4 || m->kind == 6 || (m->kind == 7 && r < m->n / 2);
}

// Values in dense row r.
int dense_len_smat(const KV_SMAT* m, int r)
{
    return row_lower_smat(m, r) ? r + 1 : m->n;
}

KV_SMAT_ENTRY*& head_smat(KV_SMAT* m, int r)
{
    return m->row[r].head;
}

KV_SMAT_ENTRY* head_smat(const KV_SMAT* m, int r)
{
    return m->row[r].head;
}

// --- the pool ---------------------------------------------------------------

// Makes sure `count` entries are free: a new block of the block size (or of
// what is missing, when more) chained into the free list.
bool reserve_smat(KV_SMAT* m, long count)
{
    const long have = m->blocks ? m->blocks->nfree : 0;
    if (have >= count) return true;
    long size = m->block > 0 ? m->block : m->n;
    if (size < count - have) size = count - have;
    if (size < 1) size = 1;
    auto* b = static_cast<KV_SMAT_BLOCK*>(
        kv_alloc(sizeof(KV_SMAT_BLOCK) + (size_t)(size - 1) * sizeof(KV_SMAT_ENTRY)));
    if (!b) return false;
    b->count = (int)size;
    b->free = nullptr;
    b->nfree = 0;
    KV_SMAT_ENTRY* list = m->blocks ? m->blocks->free : nullptr;
    for (long i = size - 1; i >= 0; --i) {
        b->entry[i].right = list;
        list = &b->entry[i];
    }
    if (!m->blocks) {
        b->next = nullptr;
        m->blocks = b;
    } else {
        b->next = m->blocks->next;
        m->blocks->next = b;
    }
    m->blocks->free = list;
    m->blocks->nfree = have + size;
    return true;
}

KV_SMAT_ENTRY* entry_alloc_smat(KV_SMAT* m, int column, double value)
{
    if (!reserve_smat(m, 1)) return nullptr;
    KV_SMAT_ENTRY* e = m->blocks->free;
    m->blocks->free = e->right;
    --m->blocks->nfree;
    e->height = 1;
    e->left = e->right = nullptr;
    e->column = column;
    e->value = value;
    return e;
}

void entry_free_smat(KV_SMAT* m, KV_SMAT_ENTRY* e)
{
    e->left = nullptr;
    e->right = m->blocks->free;
    m->blocks->free = e;
    ++m->blocks->nfree;
}

// Returns a whole tree to the pool.
void tree_free_smat(KV_SMAT* m, KV_SMAT_ENTRY* t)
{
    while (t) {
        tree_free_smat(m, t->left);
        KV_SMAT_ENTRY* r = t->right;
        entry_free_smat(m, t);
        t = r;
    }
}

void list_free_smat(KV_SMAT* m, KV_SMAT_ENTRY* e)
{
    while (e) {
        KV_SMAT_ENTRY* next = e->right;
        entry_free_smat(m, e);
        e = next;
    }
}

// --- trees ------------------------------------------------------------------

int height_smat(const KV_SMAT_ENTRY* t)
{
    return t ? t->height : 0;
}

void reheight_smat(KV_SMAT_ENTRY* t)
{
    const int l = height_smat(t->left), r = height_smat(t->right);
    t->height = 1 + (l > r ? l : r);
}

// One single rotation towards the lower side when the subtrees differ by
// more than one; the new subtree root.
KV_SMAT_ENTRY* rotate_smat(KV_SMAT_ENTRY* t)
{
    const int l = height_smat(t->left), r = height_smat(t->right);
    if (l > r + 1) {
        KV_SMAT_ENTRY* y = t->left;
        t->left = y->right;
        y->right = t;
        reheight_smat(t);
        reheight_smat(y);
        return y;
    }
    if (r > l + 1) {
        KV_SMAT_ENTRY* y = t->right;
        t->right = y->left;
        y->left = t;
        reheight_smat(t);
        reheight_smat(y);
        return y;
    }
    return t;
}

KV_SMAT_ENTRY* tree_find_smat(KV_SMAT_ENTRY* t, int column)
{
    while (t && t->column != column) t = column < t->column ? t->left : t->right;
    return t;
}

// Inserts the new entry e (its column absent from the tree).
KV_SMAT_ENTRY* tree_insert_smat(KV_SMAT_ENTRY* t, KV_SMAT_ENTRY* e)
{
    if (!t) return e;
    if (e->column < t->column)
        t->left = tree_insert_smat(t->left, e);
    else
        t->right = tree_insert_smat(t->right, e);
    reheight_smat(t);
    return rotate_smat(t);
}

// The tree flattened in order onto `next`: the list head.
KV_SMAT_ENTRY* tree_to_list_smat(KV_SMAT_ENTRY* t, KV_SMAT_ENTRY* next)
{
    while (t) {
        t->right = tree_to_list_smat(t->right, next);
        KV_SMAT_ENTRY* l = t->left;
        t->left = nullptr;
        t->height = 1;
        next = t;
        t = l;
    }
    return next;
}

// The k entries from *cur on as a balanced tree: entry k / 2 the root.
KV_SMAT_ENTRY* list_to_tree_smat(KV_SMAT_ENTRY** cur, int k)
{
    if (k <= 0) return nullptr;
    KV_SMAT_ENTRY* left = list_to_tree_smat(cur, k / 2);
    KV_SMAT_ENTRY* root = *cur;
    *cur = root->right;
    root->left = left;
    root->right = list_to_tree_smat(cur, k - k / 2 - 1);
    reheight_smat(root);
    return root;
}

// --- visiting stored values ---------------------------------------------

// Calls fn(column, value) for every stored value of row r in column order.
template <class F> void tree_walk_smat(const KV_SMAT_ENTRY* t, F& fn)
{
    while (t) {
        tree_walk_smat(t->left, fn);
        fn(t->column, t->value);
        t = t->right;
    }
}

template <class F> void row_walk_smat(const KV_SMAT* m, int r, F& fn)
{
    if (row_sparse_smat(m, r)) {
        const KV_SMAT_ENTRY* e = head_smat(m, r);
        if (m->kind == 1)
            for (; e; e = e->right) fn(e->column, e->value);
        else
            tree_walk_smat(e, fn);
        return;
    }
    const double* v = m->row[r].v;
    if (!v) return;
    const int len = dense_len_smat(m, r);
    for (int c = 0; c < len; ++c) fn(c, v[c]);
}

long row_count_smat(const KV_SMAT* m, int r)
{
    long k = 0;
    auto count = [&k](int, double) { ++k; };
    row_walk_smat(m, r, count);
    return k;
}

// The dense row r of kinds 5 and 6, allocated on first use.
double* dense_row_smat(KV_SMAT* m, int r, bool make)
{
    if (!m->row[r].v && make && (m->kind == 5 || m->kind == 6))
        m->row[r].v = static_cast<double*>(kv_alloc_zero((size_t)dense_len_smat(m, r), sizeof(double)));
    return m->row[r].v;
}

double* address_smat(KV_SMAT* m, int row, int column, bool make)
{
    if (!m || m->kind < 1 || m->kind > 7 || row < 0 || row >= m->n || column < 0 ||
        column >= m->n)
        return nullptr;
    if (row_lower_smat(m, row) && column > row) return nullptr;
    if (!row_sparse_smat(m, row)) {
        double* v = dense_row_smat(m, row, make);
        return v ? v + column : nullptr;
    }
    KV_SMAT_ENTRY*& head = head_smat(m, row);
    if (m->kind == 1) {
        KV_SMAT_ENTRY** link = &head;
        while (*link && (*link)->column < column) link = &(*link)->right;
        if (*link && (*link)->column == column) return &(*link)->value;
        if (!make) return nullptr;
        KV_SMAT_ENTRY* e = entry_alloc_smat(m, column, 0.0);
        if (!e) return nullptr;
        e->right = *link;
        *link = e;
        return &e->value;
    }
    KV_SMAT_ENTRY* e = tree_find_smat(head, column);
    if (e) return &e->value;
    if (!make) return nullptr;
    if (!(e = entry_alloc_smat(m, column, 0.0))) return nullptr;
    head = tree_insert_smat(head, e);
    return &e->value;
}

// Copies the non-zero values of the source's first `count` rows into the
// empty target (lower-triangle targets take the lower triangle).  False on
// a heap failure.
bool copy_rows_smat(const KV_SMAT* src, KV_SMAT* dst, int count)
{
    for (int r = 0; r < count; ++r) {
        bool ok = true;
        if (dst->kind == 1) {
            // Values come in column order: append at the tail.
            KV_SMAT_ENTRY** tail = &head_smat(dst, r);
            while (*tail) tail = &(*tail)->right;
            auto add = [&](int c, double v) {
                if (!ok || v == 0.0) return;
                KV_SMAT_ENTRY* e = entry_alloc_smat(dst, c, v);
                if (!e) {
                    ok = false;
                    return;
                }
                *tail = e;
                tail = &e->right;
            };
            row_walk_smat(src, r, add);
        } else {
            auto add = [&](int c, double v) {
                if (!ok || v == 0.0) return;
                if (row_lower_smat(dst, r) && c > r) return;
                double* p = address_smat(dst, r, c, true);
                if (!p)
                    ok = false;
                else
                    *p = v;
            };
            row_walk_smat(src, r, add);
        }
        if (!ok) return false;
    }
    return true;
}

void release_storage_smat(KV_SMAT* m)
{
    if (m->row && (m->kind == 5 || m->kind == 6))
        for (int r = 0; r < m->n; ++r) kv_free(&m->row[r].v, 0);
    kv_free(&m->row, 0);
    kv_free(&m->dense, 0);
    while (m->blocks) {
        KV_SMAT_BLOCK* next = m->blocks->next;
        kv_free(&m->blocks, 0);
        m->blocks = next;
    }
}

bool row_ok_smat(const KV_SMAT* m, int r)
{
    return m && m->kind == 1 && r >= 0 && r < m->n;
}

// target row += a x source row (sorted lists).
bool axpy_smat(double a, const KV_SMAT* src, int sr, KV_SMAT* dst, int dr)
{
    if (!row_ok_smat(src, sr) || !row_ok_smat(dst, dr)) return false;
    if (std::fabs(a) < kv_eps) return true;
    // Enough entries first, so that a heap failure changes nothing.
    if (!reserve_smat(dst, row_count_smat(src, sr))) return false;
    KV_SMAT_ENTRY** link = &head_smat(dst, dr);
    for (const KV_SMAT_ENTRY* s = head_smat(src, sr); s; s = s->right) {
        while (*link && (*link)->column < s->column) link = &(*link)->right;
        if (*link && (*link)->column == s->column) {
            (*link)->value += a * s->value;
        } else {
            KV_SMAT_ENTRY* e = entry_alloc_smat(dst, s->column, a * s->value);
            e->right = *link;
            *link = e;
        }
        link = &(*link)->right;
    }
    return true;
}

// The largest |value| of row r (0 for an empty row); NaN values are passed
// over as the pivot test passes them.
double row_big_smat(const KV_SMAT* m, int r)
{
    double big = 0.0;
    for (const KV_SMAT_ENTRY* f = head_smat(m, r); f; f = f->right)
        if (std::fabs(f->value) > big) big = std::fabs(f->value);
    return big;
}

// axpy_smat of the pivot row j (of `count` entries) into row r of the same
// matrix whose head -a was just taken off (*big its largest |value| with
// the head), the target's largest |value| measured on the same walk.
// False on a heap failure (row r unchanged).
bool axpy_big_smat(double a, KV_SMAT* m, int j, long count, int r, double* big)
{
    if (std::fabs(a) < kv_eps) {
        // Only the head -a went: the largest value stays unless it was
        // the head's.
        if (!(std::fabs(a) < *big)) *big = row_big_smat(m, r);
        return true;
    }
    if (!reserve_smat(m, count)) return false;
    double b = 0.0;
    KV_SMAT_ENTRY** link = &head_smat(m, r);
    for (const KV_SMAT_ENTRY* s = head_smat(m, j); s; s = s->right) {
        for (; *link && (*link)->column < s->column; link = &(*link)->right)
            if (std::fabs((*link)->value) > b) b = std::fabs((*link)->value);
        if (*link && (*link)->column == s->column) {
            (*link)->value += a * s->value;
        } else {
            KV_SMAT_ENTRY* e = entry_alloc_smat(m, s->column, a * s->value);
            e->right = *link;
            *link = e;
        }
        if (std::fabs((*link)->value) > b) b = std::fabs((*link)->value);
        link = &(*link)->right;
    }
    for (; *link; link = &(*link)->right)
        if (std::fabs((*link)->value) > b) b = std::fabs((*link)->value);
    *big = b;
    return true;
}

// |first value| / largest |value| of row r when its first entry is in
// column j, else 0.
double pivot_ratio_smat(const KV_SMAT* m, int r, int j)
{
    const KV_SMAT_ENTRY* e = head_smat(m, r);
    if (!e || e->column != j) return 0.0;
    double big = 0.0;
    for (const KV_SMAT_ENTRY* f = e; f; f = f->right)
        if (std::fabs(f->value) > big) big = std::fabs(f->value);
    return big > 0.0 ? std::fabs(e->value) / big : 0.0;
}

// One column's tick, then the row from j on of the largest ratio(r), the
// first of equal ones; -1 with *status 2 (stopped) or 1 (none above
// kv_eps).
template <class Q> int pivot_smat(int j, int rows, Q ratio, int* status)
{
    if (!kv_tick(KV_SMAT_TICK_OWNER)) {
        *status = 2;
        return -1;
    }
    int best = -1;
    double size = 0.0;
    for (int r = j; r < rows; ++r) {
        const double q = ratio(r);
        if (best < 0 || q > size) {
            best = r;
            size = q;
        }
    }
    if (!(size > kv_eps)) {
        *status = 1;
        return -1;
    }
    return best;
}

void swap_rhs_smat(double* rhs, int width, int j, int best)
{
    for (int c = 0; c < width; ++c) {
        const double x = rhs[(size_t)j * width + c];
        rhs[(size_t)j * width + c] = rhs[(size_t)best * width + c];
        rhs[(size_t)best * width + c] = x;
    }
}

// The largest |value| of v[0 .. n), NaN values passed over, 0 for none.
// Two pairs of running maxima: a maximum is exact, so their order does not
// change it.  maxpd(x, b) answers b when x is NaN, as x > b ? x : b does.
double abs_max_smat(const double* v, int n)
{
    const __m128d mag = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    __m128d b0 = _mm_setzero_pd(), b1 = _mm_setzero_pd();
    int c = 0;
    for (; c + 4 <= n; c += 4) {
        b0 = _mm_max_pd(_mm_and_pd(_mm_loadu_pd(v + c), mag), b0);
        b1 = _mm_max_pd(_mm_and_pd(_mm_loadu_pd(v + c + 2), mag), b1);
    }
    b0 = _mm_max_pd(b1, b0);
    double b = _mm_cvtsd_f64(_mm_max_sd(_mm_unpackhi_pd(b0, b0), b0));
    for (; c < n; ++c) {
        const double x = std::fabs(v[c]);
        b = x > b ? x : b;
    }
    return b;
}

// A dense copy of the rows in use: values A and stored flags S (rows x W,
// row r of the copy at pr[r]), every row's largest |value|, and the pivot
// row's stored columns.
struct DENSE_SMAT {
    int rows = 0, W = 0;
    double* A = nullptr;
    unsigned char* S = nullptr;
    int* pr = nullptr;
    int* cols = nullptr;
    double* big = nullptr;
    int* hi = nullptr;
};

void dense_free_smat(DENSE_SMAT* d)
{
    kv_free(&d->A, 0);
    kv_free(&d->S, 0);
    kv_free(&d->pr, 0);
    kv_free(&d->cols, 0);
    kv_free(&d->big, 0);
    kv_free(&d->hi, 0);
}

// The zeroed arrays; false (nothing held) when the heap fails.
bool dense_alloc_smat(DENSE_SMAT* d, int rows, int W)
{
    const size_t cells = (size_t)rows * (size_t)W;
    d->rows = rows;
    d->W = W;
    d->A = static_cast<double*>(kv_alloc_zero(cells, sizeof(double)));
    d->S = static_cast<unsigned char*>(kv_alloc_zero(cells, 1));
    d->pr = static_cast<int*>(kv_alloc_array((size_t)rows, sizeof(int)));
    d->cols = static_cast<int*>(kv_alloc_array((size_t)W, sizeof(int)));
    d->big = static_cast<double*>(kv_alloc_array((size_t)rows, sizeof(double)));
    d->hi = static_cast<int*>(kv_alloc_array((size_t)rows, sizeof(int)));
    if (d->A && d->S && d->pr && d->cols && d->big && d->hi) return true;
    dense_free_smat(d);
    return false;
}

// Fill-in stays within each row's first to last column (before row swaps):
// a banded system whose rows span less than half the width is cheaper on
// the lists, and a large one is left to them too.
bool dense_worth_smat(int rows, int W, long span)
{
    return rows >= 16 && rows <= 1024 && W <= 2048 && span * 2 >= (long)rows * W;
}

// The elimination and back substitution of kv_smat_solve on the dense
// copy: the same operations in the same order as on the lists (a stored
// flag per value stands for an entry; absent values are 0), so the answer
// and the eliminated rows are the lists' own.  big[] holds the rows' largest
// |values| on entry.
//
// A row's values right of its last stored column are zeros, and a row
// takes in no column right of the pivot rows it meets: each row's last
// stored column (hi[], renewed as rows take in pivot rows) bounds every
// walk along it, so a banded system costs its band, not its width.
void dense_eliminate_smat(DENSE_SMAT* d, double* rhs, int width, int* status)
{
    const int rows = d->rows, W = d->W;
    double* const A = d->A;
    unsigned char* const S = d->S;
    int* const pr = d->pr;
    int* const cols = d->cols;
    double* const big = d->big;
    int* const hi = d->hi;
    for (int r = 0; r < rows; ++r) {
        pr[r] = r;
        const unsigned char* s = S + (size_t)r * W;
        int c = W - 1;
        while (c >= 0 && !s[c]) --c;
        hi[r] = c;
    }
    // Every row from j on starts at column j or later: a stored value in
    // column j is the list's head.  big[p] is the largest |value| of the
    // dense row p (absent values are 0, so it is the list's largest),
    // renewed whenever the row changes.
    for (int j = 0; j < rows; ++j) {
        auto ratio = [&](int r) {
            const size_t at = (size_t)pr[r] * W + j;
            return S[at] && big[pr[r]] > 0.0 ? std::fabs(A[at]) / big[pr[r]] : 0.0;
        };
        const int best = pivot_smat(j, rows, ratio, status);
        if (best < 0) break;
        if (best != j) {
            const int t = pr[j];
            pr[j] = pr[best];
            pr[best] = t;
            swap_rhs_smat(rhs, width, j, best);
        }
        double* aj = A + (size_t)pr[j] * W;
        unsigned char* sj = S + (size_t)pr[j] * W;
        const int end = hi[pr[j]] + 1;
        const double p = aj[j];
        aj[j] = 0.0;
        sj[j] = 0;
        int k = 0;
        for (int c = j + 1; c < end; ++c)
            if (sj[c]) {
                aj[c] /= p;
                cols[k++] = c;
            }
        // A full pivot row is added over its whole range (adding f x 0
        // leaves a value as it is).
        const bool full = 2 * k > end - j - 1;
        double* bj = rhs + (size_t)j * width;
        for (int c = 0; c < width; ++c) bj[c] /= p;
        for (int r = j + 1; r < rows; ++r) {
            double* ar = A + (size_t)pr[r] * W;
            unsigned char* sr = S + (size_t)pr[r] * W;
            if (!sr[j]) continue;
            const double g = ar[j];
            ar[j] = 0.0;
            sr[j] = 0;
            double* br = rhs + (size_t)r * width;
            for (int c = 0; c < width; ++c) br[c] -= g * bj[c];
            const double f = -g;
            if (std::fabs(f) < kv_eps) {
            } else if (full) {
                for (int c = j + 1; c < end; ++c) {
                    ar[c] += f * aj[c];
                    sr[c] |= sj[c];
                }
            } else {
                for (int i = 0; i < k; ++i) {
                    const int c = cols[i];
                    ar[c] += f * aj[c];
                    sr[c] = 1;
                }
            }
            if (k > 0 && end - 1 > hi[pr[r]]) hi[pr[r]] = end - 1;
            big[pr[r]] = abs_max_smat(ar + j + 1, hi[pr[r]] - j);
        }
    }
    if (*status == 0)
        for (int i = rows - 1; i >= 0; --i) {
            double* bi = rhs + (size_t)i * width;
            const double* a = A + (size_t)pr[i] * W;
            const unsigned char* s = S + (size_t)pr[i] * W;
            const int end = std::min(rows, hi[pr[i]] + 1);
            for (int c = i + 1; c < end; ++c)
                if (s[c])
                    for (int w = 0; w < width; ++w) bi[w] -= a[c] * rhs[(size_t)c * width + w];
        }
}

// The elimination of kv_smat_solve on a dense copy of the rows in use, for
// systems small and full enough that walking lists costs more than the
// arithmetic; the eliminated rows are written back into the lists.  False,
// nothing changed, when the system does not qualify or the work arrays
// cannot be had: the caller eliminates on the lists.
bool dense_solve_smat(KV_SMAT* m, double* rhs, int width, int* status)
{
    const int rows = m->rows;
    long stored = 0, span = 0;
    int W = rows;
    for (int r = 0; r < rows; ++r) {
        const KV_SMAT_ENTRY* e = head_smat(m, r);
        const int first = e ? e->column : 0;
        for (; e; e = e->right) {
            ++stored;
            if (e->column >= W) W = e->column + 1;
            if (!e->right) span += e->column - first + 1;
        }
    }
    DENSE_SMAT d;
    if (!dense_worth_smat(rows, W, span) || !dense_alloc_smat(&d, rows, W)) return false;
    for (int r = 0; r < rows; ++r) {
        double b = 0.0;
        for (const KV_SMAT_ENTRY* e = head_smat(m, r); e; e = e->right) {
            d.A[(size_t)r * W + e->column] = e->value;
            d.S[(size_t)r * W + e->column] = 1;
            if (std::fabs(e->value) > b) b = std::fabs(e->value);
        }
        d.big[r] = b;
    }
    dense_eliminate_smat(&d, rhs, width, status);
    // The eliminated rows back into the lists; a heap failure keeps the
    // lists as they came.
    const size_t cells = (size_t)rows * (size_t)W;
    long need = 0;
    for (size_t i = 0; i < cells; ++i) need += d.S[i];
    if (need > stored && !reserve_smat(m, need - stored)) {
        *status = 3;
    } else {
        for (int r = 0; r < rows; ++r) {
            list_free_smat(m, head_smat(m, r));
            head_smat(m, r) = nullptr;
        }
        for (int r = 0; r < rows; ++r) {
            const double* a = d.A + (size_t)d.pr[r] * W;
            const unsigned char* s = d.S + (size_t)d.pr[r] * W;
            KV_SMAT_ENTRY** tail = &head_smat(m, r);
            for (int c = 0; c < W; ++c)
                if (s[c]) {
                    *tail = entry_alloc_smat(m, c, a[c]);
                    tail = &(*tail)->right;
                }
        }
    }
    dense_free_smat(&d);
    return true;
}

}  // namespace

KV_SMAT* kv_smat_new(int n, int kind)
{
    if (kind < 1 || kind > 7 || n < 0) return nullptr;
    auto* m = static_cast<KV_SMAT*>(kv_alloc_zero(1, sizeof(KV_SMAT)));
    if (!m) return nullptr;
    m->kind = kind;
    m->n = n;
    m->row = static_cast<KV_SMAT_ROW*>(kv_alloc_zero(n > 0 ? (size_t)n : 1, sizeof(KV_SMAT_ROW)));
    size_t dense = 0;
    if (kind == 3) dense = (size_t)n * (size_t)n;
    if (kind == 4) dense = (size_t)n * (size_t)(n + 1) / 2;
    if (kind == 7) dense = (size_t)(n / 2) * (size_t)(n / 2 + 1) / 2;
    if (dense) m->dense = static_cast<double*>(kv_alloc_zero(dense, sizeof(double)));
    if (!m->row || (dense && !m->dense)) {
        release_storage_smat(m);
        kv_free(&m, sizeof *m);
        return nullptr;
    }
    if (kind == 3)
        for (int r = 0; r < n; ++r) m->row[r].v = m->dense + (size_t)r * n;
    if (kind == 4 || kind == 7)
        for (int r = 0; r < (kind == 4 ? n : n / 2); ++r)
            m->row[r].v = m->dense + (size_t)r * (r + 1) / 2;
    return m;
}

void kv_smat_free(KV_SMAT* m)
{
    if (!m) return;
    release_storage_smat(m);
    kv_free(&m, sizeof *m);
}

void kv_smat_clear(KV_SMAT* m)
{
    if (!m) return;
    for (int r = 0; r < m->n; ++r) {
        if (row_sparse_smat(m, r)) {
            KV_SMAT_ENTRY*& head = head_smat(m, r);
            if (m->kind == 1)
                list_free_smat(m, head);
            else
                tree_free_smat(m, head);
            head = nullptr;
        } else if (m->row[r].v) {
            std::memset(m->row[r].v, 0, (size_t)dense_len_smat(m, r) * sizeof(double));
        }
    }
}

double* kv_smat_find(KV_SMAT* m, int row, int column)
{
    return address_smat(m, row, column, false);
}

double* kv_smat_entry(KV_SMAT* m, int row, int column)
{
    return address_smat(m, row, column, true);
}

int kv_smat_convert(KV_SMAT* m, int kind)
{
    if (!m || kind < 1 || kind > 7) return 0;
    if (m->kind == kind) return 1;
    if (m->kind == 2 && kind == 1) {
        for (int r = 0; r < m->n; ++r) head_smat(m, r) = tree_to_list_smat(head_smat(m, r), nullptr);
        m->kind = 1;
        return 1;
    }
    if (m->kind == 1 && kind == 2) {
        for (int r = 0; r < m->n; ++r) {
            KV_SMAT_ENTRY* cur = head_smat(m, r);
            const int k = (int)row_count_smat(m, r);
            head_smat(m, r) = list_to_tree_smat(&cur, k);
        }
        m->kind = 2;
        return 1;
    }
    if (m->kind == 7 && kind == 1) {
        // Lists for the dense rows first: a heap failure gives the entries
        // back and leaves the matrix as it was.
        const int h = m->n / 2;
        long need = 0;
        for (int r = 0; r < h; ++r)
            for (int c = 0; c <= r; ++c)
                if (std::fabs(m->row[r].v[c]) > kv_eps_sq) ++need;
        if (!reserve_smat(m, need)) return 0;
        for (int r = 0; r < h; ++r) {
            const double* v = m->row[r].v;
            KV_SMAT_ENTRY* list = nullptr;
            for (int c = r; c >= 0; --c)
                if (std::fabs(v[c]) > kv_eps_sq) {
                    KV_SMAT_ENTRY* e = entry_alloc_smat(m, c, v[c]);
                    e->right = list;
                    list = e;
                }
            m->row[r].head = list;
        }
        for (int r = h; r < m->n; ++r) head_smat(m, r) = tree_to_list_smat(head_smat(m, r), nullptr);
        kv_free(&m->dense, 0);
        m->kind = 1;
        return 1;
    }
    KV_SMAT* t = kv_smat_new(m->n, kind);
    if (!t) return 0;
    t->block = m->block;
    if (!copy_rows_smat(m, t, m->n)) {
        kv_smat_free(t);
        return 0;
    }
    t->rows = m->rows;
    release_storage_smat(m);
    *m = *t;
    kv_free(&t, sizeof *t);
    return 1;
}

int kv_smat_copy(const KV_SMAT* src, KV_SMAT* dst)
{
    if (!src || !dst) return 0;
    if (src == dst) return 1;
    kv_smat_clear(dst);
    if (dst->n < src->rows) {
        dst->rows = 0;
        return 1;
    }
    dst->rows = src->rows;
    if (copy_rows_smat(src, dst, src->rows)) return 1;
    kv_smat_clear(dst);
    dst->rows = 0;
    return 0;
}

int kv_smat_row_axpy(KV_SMAT* m, double a, int src_row, int dst_row)
{
    return axpy_smat(a, m, src_row, m, dst_row) ? 1 : 0;
}

int kv_smat_row_axpy_from(double a, const KV_SMAT* src, int src_row, KV_SMAT* dst, int dst_row)
{
    return axpy_smat(a, src, src_row, dst, dst_row) ? 1 : 0;
}

int kv_smat_row_copy_from(const KV_SMAT* src, int src_row, KV_SMAT* dst, int dst_row)
{
    if (!row_ok_smat(src, src_row) || !row_ok_smat(dst, dst_row)) return 0;
    if (src == dst && src_row == dst_row) return 1;
    if (!reserve_smat(dst, row_count_smat(src, src_row))) return 0;
    kv_smat_row_clear(dst, dst_row);
    KV_SMAT_ENTRY** tail = &head_smat(dst, dst_row);
    for (const KV_SMAT_ENTRY* s = head_smat(src, src_row); s; s = s->right) {
        *tail = entry_alloc_smat(dst, s->column, s->value);
        tail = &(*tail)->right;
    }
    return 1;
}

void kv_smat_row_pop(KV_SMAT* m, int row)
{
    if (!row_ok_smat(m, row)) return;
    KV_SMAT_ENTRY*& head = head_smat(m, row);
    if (!head) return;
    KV_SMAT_ENTRY* e = head;
    head = e->right;
    entry_free_smat(m, e);
}

void kv_smat_row_clear(KV_SMAT* m, int row)
{
    if (!row_ok_smat(m, row)) return;
    list_free_smat(m, head_smat(m, row));
    head_smat(m, row) = nullptr;
}

int kv_smat_symmetrize(KV_SMAT* m)
{
    if (!m || m->kind != 1) return 0;
    long need = 0;
    for (int j = 0; j < m->n; ++j)
        for (const KV_SMAT_ENTRY* e = head_smat(m, j); e; e = e->right)
            if (e->column < j) ++need;
    KV_SMAT_ENTRY*** tail =
        static_cast<KV_SMAT_ENTRY***>(kv_alloc_zero(m->n > 0 ? (size_t)m->n : 1, sizeof(void*)));
    if (!tail || !reserve_smat(m, need)) {
        kv_free(&tail, 0);
        return 0;
    }
    for (int j = 0; j < m->n; ++j) tail[j] = &head_smat(m, j);
    for (int j = 0; j < m->n; ++j) {
        for (const KV_SMAT_ENTRY* e = head_smat(m, j); e && e->column < j; e = e->right) {
            const int i = e->column;
            KV_SMAT_ENTRY* c = entry_alloc_smat(m, j, e->value);
            c->right = *tail[i];
            *tail[i] = c;
            tail[i] = &c->right;
        }
        while (*tail[j] && (*tail[j])->column <= j) tail[j] = &(*tail[j])->right;
    }
    kv_free(&tail, 0);
    return 1;
}

void kv_smat_solve(KV_SMAT* m, double* rhs, int width, int* status)
{
    int dummy = 0;
    if (!status) status = &dummy;
    *status = 3;
    if (!m || !rhs || width < 1 || m->rows < 0 || m->rows > m->n) return;
    const int rows = m->rows;
    kv_tick_begin(KV_SMAT_TICK_OWNER, rows + 1);
    *status = 0;
    if (!kv_smat_convert(m, 1)) {
        *status = 3;
        kv_tick_end(KV_SMAT_TICK_OWNER);
        return;
    }
    if (dense_solve_smat(m, rhs, width, status)) {
        kv_tick_end(KV_SMAT_TICK_OWNER);
        return;
    }
    // Every row's largest |value|, kept with the row and renewed on the
    // walk that changes it, so that the pivot test need not walk the
    // candidates again (without room for them each test walks its row).
    auto* big = static_cast<double*>(kv_alloc_array(rows > 0 ? (size_t)rows : 1, sizeof(double)));
    if (big)
        for (int r = 0; r < rows; ++r) big[r] = row_big_smat(m, r);
    auto ratio = [&](int r, int j) {
        if (!big) return pivot_ratio_smat(m, r, j);
        const KV_SMAT_ENTRY* e = head_smat(m, r);
        if (!e || e->column != j) return 0.0;
        return big[r] > 0.0 ? std::fabs(e->value) / big[r] : 0.0;
    };
    for (int j = 0; j < rows; ++j) {
        const int best = pivot_smat(
            j, rows, [&](int r) { return ratio(r, j); }, status);
        if (best < 0) break;
        if (best != j) {
            const KV_SMAT_ROW t = m->row[j];
            m->row[j] = m->row[best];
            m->row[best] = t;
            swap_rhs_smat(rhs, width, j, best);
            if (big) std::swap(big[j], big[best]);
        }
        const double p = head_smat(m, j)->value;
        kv_smat_row_pop(m, j);
        for (KV_SMAT_ENTRY* e = head_smat(m, j); e; e = e->right) e->value /= p;
        double* bj = rhs + (size_t)j * width;
        for (int c = 0; c < width; ++c) bj[c] /= p;
        const long count = row_count_smat(m, j);
        for (int r = j + 1; r < rows && *status == 0; ++r) {
            KV_SMAT_ENTRY* e = head_smat(m, r);
            if (!e || e->column != j) continue;
            const double g = e->value;
            kv_smat_row_pop(m, r);
            double* br = rhs + (size_t)r * width;
            for (int c = 0; c < width; ++c) br[c] -= g * bj[c];
            if (!(big ? axpy_big_smat(-g, m, j, count, r, &big[r]) : axpy_smat(-g, m, j, m, r)))
                *status = 3;
        }
        if (*status) break;
    }
    kv_free(&big, 0);
    if (*status == 0)
        for (int i = rows - 1; i >= 0; --i) {
            double* bi = rhs + (size_t)i * width;
            for (const KV_SMAT_ENTRY* e = head_smat(m, i); e; e = e->right)
                if (e->column < rows)
                    for (int c = 0; c < width; ++c) bi[c] -= e->value * rhs[(size_t)e->column * width + c];
        }
    kv_tick_end(KV_SMAT_TICK_OWNER);
}

int kv_smat_solve_sym_dense(KV_SMAT* m, double* rhs, int width, int* status)
{
    if (!m || m->kind != 7 || !rhs || width < 1 || m->rows < 0 || m->rows > m->n) return 0;
    const int rows = m->rows, n = m->n, h = n / 2;
    // Every stored value of the triangle (row i, column c <= i) once: what
    // the conversion to lists keeps (dense values above kv_eps_sq, every
    // sparse entry) and the mirror adds.  False for a sparse value right of
    // its row, which the mirror would leave out of order.
    auto walk = [&](auto&& fn) {
        for (int i = 0; i < h; ++i) {
            const double* v = m->row[i].v;
            for (int c = 0; c <= i; ++c)
                if (std::fabs(v[c]) > kv_eps_sq) fn(i, c, v[c]);
        }
        bool lower = true;
        for (int i = h; i < n; ++i) {
            auto put = [&](int c, double x) {
                if (c > i)
                    lower = false;
                else
                    fn(i, c, x);
            };
            tree_walk_smat(head_smat(m, i), put);
        }
        return lower;
    };
    // The rows' first and last columns after the mirror: the shape test of
    // the list path, before any large array is made.
    int* lo = static_cast<int*>(kv_alloc_array(rows > 0 ? (size_t)rows : 1, sizeof(int)));
    int* hi = static_cast<int*>(kv_alloc_array(rows > 0 ? (size_t)rows : 1, sizeof(int)));
    if (!lo || !hi) {
        kv_free(&lo, 0);
        kv_free(&hi, 0);
        return 0;
    }
    for (int r = 0; r < rows; ++r) lo[r] = n, hi[r] = -1;
    int W = rows;
    auto shape = [&](int i, int c, double) {
        if (i < rows) {
            lo[i] = std::min(lo[i], c);
            hi[i] = std::max(hi[i], c);
        }
        if (c < i && c < rows) {
            lo[c] = std::min(lo[c], i);
            hi[c] = std::max(hi[c], i);
            W = std::max(W, i + 1);
        }
    };
    const bool lower = walk(shape);
    long span = 0;
    for (int r = 0; r < rows; ++r)
        if (hi[r] >= 0) span += hi[r] - lo[r] + 1;
    kv_free(&lo, 0);
    kv_free(&hi, 0);
    DENSE_SMAT d;
    if (!lower || !dense_worth_smat(rows, W, span) || !dense_alloc_smat(&d, rows, W)) return 0;
    auto fill = [&](int i, int c, double x) {
        if (i < rows) {
            d.A[(size_t)i * W + c] = x;
            d.S[(size_t)i * W + c] = 1;
        }
        if (c < i && c < rows) {
            d.A[(size_t)c * W + i] = x;
            d.S[(size_t)c * W + i] = 1;
        }
    };
    walk(fill);
    // Absent values are 0: the largest |value| of a row is its entries'.
    for (int r = 0; r < rows; ++r) d.big[r] = abs_max_smat(d.A + (size_t)r * W, W);
    int dummy = 0;
    if (!status) status = &dummy;
    kv_tick_begin(KV_SMAT_TICK_OWNER, rows + 1);
    *status = 0;
    dense_eliminate_smat(&d, rhs, width, status);
    kv_tick_end(KV_SMAT_TICK_OWNER);
    dense_free_smat(&d);
    return 1;
}

int kv_smat_solve_sym_band(KV_SMAT* m, double* rhs, int width, int* status)
{
    if (!m || m->kind != 7 || !rhs || width < 1 || m->rows < 16 || m->rows > m->n / 2 ||
        m->rows > 1024)
        return 0;
    const int n = m->rows;
    // Values in the sparse half would weigh in the row exchanges' pivot
    // sizes: such a system is left to them.
    for (int i = m->n / 2; i < m->n; ++i)
        if (head_smat(m, i)) return 0;
    // The triangle as the lists would take it (values at kv_eps_sq or
    // below are no entries), each row from its first value on: the profile
    // that the elimination fills and never leaves.
    double* L = static_cast<double*>(kv_alloc_zero((size_t)n * (size_t)n, sizeof(double)));
    double* x = static_cast<double*>(kv_alloc_array((size_t)n * (size_t)width, sizeof(double)));
    double* g = static_cast<double*>(kv_alloc_array(2 * (size_t)n, sizeof(double)));
    int* lo = static_cast<int*>(kv_alloc_array((size_t)n, sizeof(int)));
    auto release = [&]() {
        kv_free(&L, 0);
        kv_free(&x, 0);
        kv_free(&g, 0);
        kv_free(&lo, 0);
    };
    if (!L || !x || !g || !lo) {
        release();
        return 0;
    }
    double* l = g + n;
    for (int i = 0; i < n; ++i) {
        const double* v = m->row[i].v;
        double* Li = L + (size_t)i * n;
        lo[i] = i;
        for (int c = 0; c <= i; ++c)
            if (std::fabs(v[c]) > kv_eps_sq) {
                if (c < lo[i]) lo[i] = c;
                Li[c] = v[c];
            }
    }
    std::memcpy(x, rhs, (size_t)n * (size_t)width * sizeof(double));
    int dummy = 0;
    if (!status) status = &dummy;
    kv_tick_begin(KV_SMAT_TICK_OWNER, n + 1);
    int st = 0;
    for (int j = 0; j < n && st == 0; ++j) {
        if (!kv_tick(KV_SMAT_TICK_OWNER)) {
            st = 2;
            break;
        }
        const double p = L[(size_t)j * n + j];
        // The rows below that meet column j, and the column's largest size.
        int last = j;
        double big = 0.0;
        for (int r = j + 1; r < n; ++r)
            if (lo[r] <= j) {
                g[r] = L[(size_t)r * n + j];
                big = std::max(big, std::fabs(g[r]));
                last = r;
            } else {
                g[r] = 0.0;
            }
        // The pivot the row exchanges would take is the diagonal when it
        // is its row's largest value with room to spare; anything closer
        // is left to them.
        if (!(p > 0.0) || !(p >= big * (1 + 1e-9))) {
            st = -1;
            break;
        }
        double* xj = x + (size_t)j * width;
        for (int c = 0; c < width; ++c) xj[c] /= p;
        for (int r = j + 1; r <= last; ++r) L[(size_t)r * n + j] = l[r] = g[r] / p;
        for (int r = j + 1; r <= last; ++r) {
            const double gr = g[r];
            if (lo[r] > j) continue;
            double* xr = x + (size_t)r * width;
            for (int c = 0; c < width; ++c) xr[c] -= gr * xj[c];
            if (std::fabs(gr) < kv_eps) continue;
            const double f = -gr;
            double* Lr = L + (size_t)r * n;
            for (int c = j + 1; c <= r; ++c) Lr[c] += f * l[c];
        }
    }
    if (st == 0) {
        for (int i = n - 1; i >= 0; --i) {
            double* xi = x + (size_t)i * width;
            for (int c = i + 1; c < n; ++c) {
                const double l = L[(size_t)c * n + i];
                if (l != 0.0)
                    for (int w = 0; w < width; ++w) xi[w] -= l * x[(size_t)c * width + w];
            }
        }
        std::memcpy(rhs, x, (size_t)n * (size_t)width * sizeof(double));
    }
    kv_tick_end(KV_SMAT_TICK_OWNER);
    release();
    if (st < 0) return 0;
    *status = st;
    return 1;
}
