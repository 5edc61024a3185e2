// kv_smat.h: a small matrix library with seven storage kinds under one
// interface, and a direct solver for square systems kept as sorted sparse
// rows (Gaussian elimination, partial pivoting by relative pivot size,
// several right-hand-side columns at once, progress ticks and stop).
//
// Kinds:
//   1  sparse rows, each a singly linked list sorted by increasing column;
//   2  sparse rows, each a height-balanced tree keyed by column;
//   3  dense n x n;
//   4  dense lower triangle, packed (row i holds columns 0 .. i);
//   5  dense rows of n values, each allocated (zeroed) on first use;
//   6  lower-triangular rows, row i of i + 1 values, allocated on first use;
//   7  hybrid: rows below n / 2 a packed lower triangle as kind 4, the rest
//      sparse trees as kind 2 (the symmetric Lagrange systems of the fits:
//      normal equations dense, constraint rows sparse).
// In kinds 4, 6 and the dense half of 7 a column above the row does not
// exist.  Sparse entries come from pooled blocks that go back to the heap
// only with the matrix.  One thread at a time per matrix; the solver
// reports progress under owner 2405.
#pragma once

struct KV_SMAT_ENTRY {
    int height;            // trees: 1 for a leaf
    KV_SMAT_ENTRY* left;   // trees
    KV_SMAT_ENTRY* right;  // the next entry of a list, or a tree's right child
    int column;
    double value;
};

struct KV_SMAT_BLOCK;

// A row: a list head or tree root (sparse rows), or its values (dense rows).
union KV_SMAT_ROW {
    KV_SMAT_ENTRY* head;
    double* v;
};

struct KV_SMAT {
    int kind;
    int rows;          // rows in use: what the solver and the copy work on
    int n;             // rows made for, and the column range
    KV_SMAT_ROW* row;  // n rows
    double* dense;     // the one block of kinds 3, 4 and 7
    KV_SMAT_BLOCK* blocks;  // the entry pool; the first block holds the free list
    int block;         // entries added per new pool block (0: n)
};

// Progress owner of the elimination.
constexpr int KV_SMAT_TICK_OWNER = 2405;

// A new n x n matrix (rows in use 0), or null for a kind outside 1 .. 7, a
// negative n or a heap failure.
KV_SMAT* kv_smat_new(int n, int kind);

// Releases everything (null is ignored).
void kv_smat_free(KV_SMAT* m);

// Sparse rows emptied into the pool (kind 7: its sparse half), dense values
// set to 0 (kinds 5 and 6: the allocated rows).
void kv_smat_clear(KV_SMAT* m);

// The address of the stored value (row, column), or null: no such stored
// entry, an unallocated dense row, a row or column outside 0 .. n - 1, a
// column above the row in a lower-triangle kind, a bad kind.
double* kv_smat_find(KV_SMAT* m, int row, int column);

// Like kv_smat_find, but a missing value is made: a sparse entry of value 0
// inserted in order, a dense row of kinds 5 and 6 allocated and zeroed.
// Null also when the heap fails.
double* kv_smat_entry(KV_SMAT* m, int row, int column);

// Changes the storage kind in place, every row kept (the sparse kinds keep
// their zero entries, other changes carry the non-zero values; 7 to 1
// keeps dense values above kv_eps_sq; a lower-triangle target takes the
// lower triangle).  1 done, 0 for a bad kind or a heap failure (the matrix
// as it was).
int kv_smat_convert(KV_SMAT* m, int kind);

// Clears the target and copies every stored non-zero value of the source's
// rows in use; the target's rows in use become the source's.  A target of
// fewer rows gets rows in use 0 and nothing.  A lower-triangle target takes
// the lower triangle.  1 done, 0 for a heap failure (the target cleared,
// rows in use 0).
int kv_smat_copy(const KV_SMAT* src, KV_SMAT* dst);

// Sorted-list rows (kind 1).  target += a x source (nothing when |a| is
// below kv_eps; entries that become zero stay).  1 done, 0 for a wrong
// kind, a bad row or a heap failure (the target row as it was).
int kv_smat_row_axpy(KV_SMAT* m, double a, int src_row, int dst_row);
int kv_smat_row_axpy_from(double a, const KV_SMAT* src, int src_row, KV_SMAT* dst, int dst_row);
// The target row becomes a copy of the source row (same 1 / 0).
int kv_smat_row_copy_from(const KV_SMAT* src, int src_row, KV_SMAT* dst, int dst_row);
// Removes the row's first entry; removes every entry.
void kv_smat_row_pop(KV_SMAT* m, int row);
void kv_smat_row_clear(KV_SMAT* m, int row);

// Kind 1: every strictly lower entry (i, j), j < i, mirrored to (j, i),
// appended behind row j's entries of columns up to j (a lower-triangular
// input becomes the full symmetric matrix, rows sorted).  1 done, 0 for a
// wrong kind or a heap failure (nothing changed).
int kv_smat_symmetrize(KV_SMAT* m);

// Solves the square system of the rows in use in place: rhs holds `rows`
// rows of `width` values and on return row i holds unknown i.  The matrix
// is converted to kind 1 and left eliminated.  *status 0; 1 singular (the
// largest relative pivot size of a column not above kv_eps; the system left
// half eliminated); 2 stopped through the progress hook (one tick per
// column, total rows + 1); 3 a heap failure or bad arguments.
void kv_smat_solve(KV_SMAT* m, double* rhs, int width, int* status);

// The symmetric system whose lower triangle a kind 7 matrix holds (as the
// fits build it), when small and full enough, eliminated on a dense copy
// made straight from that storage: the answer, status and ticks of
// kv_smat_convert to kind 1, kv_smat_symmetrize and kv_smat_solve.  1 when
// solved so (the matrix is left as it came, not eliminated); 0, nothing
// changed, when the system does not qualify, a sparse row holds a column
// right of its own, or the heap fails: the caller takes the lists.
int kv_smat_solve_sym_dense(KV_SMAT* m, double* rhs, int width, int* status);

// The symmetric positive system of a fit without constraints (a kind 7
// matrix whose rows in use, 16 to 1024, all lie in its packed triangle and
// whose sparse half is empty) by symmetric elimination over each row's
// profile (the lower triangle only, a banded system costing its band):
// where kv_smat_solve_sym_dense would eliminate with every pivot on the
// diagonal, the same steps on half the values, the answer within rounding
// of its own, status 0 or 2 (stopped; one tick per column, total rows + 1).
// 1 when solved so (the matrix left as it came); 0, the right-hand side
// untouched, when the system does not qualify, a pivot is not its row's
// clear largest value or the heap fails: the caller takes the dense copy
// or the lists (after a decline past the first column the progress starts
// again).
int kv_smat_solve_sym_band(KV_SMAT* m, double* rhs, int width, int* status);
