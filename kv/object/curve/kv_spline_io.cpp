// kv_spline_io.cpp: dump and stream body of splines.
//
// The reader takes the knot runs into a scratch table first and then builds
// the node list node by node as the control points arrive, so that a count
// in a damaged stream costs no more memory than the data actually present,
// and a read that stops half way leaves a list the delete slot can free.
#include "kv/object/curve/kv_spline_io.h"

#include "kv/eval/curve/kv_node.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_stream.h"

namespace {

// Prints, reads and writes KV_SPLINE objects whose knots and control points sit in one doubly
// linked node list. For degree m and n spans that list has n + 2m - 1 nodes, with node0 at index m
// - 1 and noden at m - 1 + n, and control points are needed from node0 on. Nodes of one knot run
// share a single knot value by pointer, so print and write find multiplicities by comparing t
// pointers, and read rebuilds the same sharing. Reader and writer have to keep one field order:
// header, runs, points, box.
const char* ctype_name(int ctype)
{
    switch (ctype) {
    case KV_BS_GENERAL: return "nothing special";
    case KV_BS_LINE: return "LINE";
    case KV_BS_PARABOLA: return "PARABOLA";
    case KV_BS_CIRCLE: return "CIRCLE";
    case KV_BS_ELLIPSE: return "ELLIPSE";
    case KV_BS_HYPERBOLA: return "HYPERBOLA";
    case KV_BS_C2_CUBIC: return "C2_CUBIC";
    case KV_BS_POWER: return "POWER";
    case KV_BS_POWER01: return "POWER01";
    case KV_BS_BEZIER: return "BEZIER";
    case KV_BS_BEZIER01: return "BEZIER01";
    case KV_BS_POWER_STD: return "POWER_STD";
    default: return "?UNKNOWN?";
    }
}

// Walks count links towards the start and gives null when the list ends first, which print and
// write treat as damage. From node0, m - 1 steps reach the first knot node.
KV_NODE* back_spline_io(KV_NODE* x, int count)
{
    for (int i = 0; i < count && x; ++i) x = x->prev;
    return x;
}

void print_point(const double* p, int np)
{
    if (!p) {
        kv_printf(" NULL ");
        return;
    }
    kv_printf("{");
    // The last coordinate gets a trailing space instead of a comma, so 1 and 2 come out as "{ 1, 2
    // }".
    for (int c = 0; c < np; ++c) kv_printf(c + 1 < np ? " %g," : " %g ", p[c]);
    kv_printf("}");
}

struct Run {
    int32_t mult;
    double value;
};

// A growable table of runs, released on scope exit.
class Runs {
public:
    ~Runs() { kv_free(&runs_, sizeof(Run) * static_cast<size_t>(cap_)); }
    // Appends a run, doubling the table when it is full: 16 entries at first, then 32, then 64.
    // False means the allocation failed; the old array is released only after its contents are
    // copied, so the runs already held survive.
    bool push(int32_t mult, double value)
    {
        if (count_ == cap_) {
            const int cap = cap_ ? 2 * cap_ : 16;
            Run* fresh = static_cast<Run*>(kv_alloc_array(static_cast<size_t>(cap), sizeof(Run)));
            if (!fresh) return false;
            for (int i = 0; i < count_; ++i) fresh[i] = runs_[i];
            kv_free(&runs_, sizeof(Run) * static_cast<size_t>(cap_));
            runs_ = fresh;
            cap_ = cap;
        }
        runs_[count_++] = {mult, value};
        return true;
    }
    int count() const { return count_; }
    const Run& operator[](int i) const { return runs_[i]; }

private:
    Run* runs_ = nullptr;
    int count_ = 0;
    int cap_ = 0;
};

}  // namespace

// Header fields are printed before any node is visited, so level 1 works even when the node list
// is damaged.
int kv_bs_print_slot(KV_OB* ob, int level)
{
    KV_SPLINE* bs = static_cast<KV_SPLINE*>(ob);
    if (level <= 0) return 0;
    kv_printf("dimension: %d\n", bs->dim);
    kv_printf("degree %d  spans %d\n", bs->m, bs->n);
    kv_printf("->rat %d (", bs->rat);
    switch (bs->rat) {
    case 0: kv_printf("not rational)\n"); break;
    case 1: kv_printf("non-homogeneous rational)\n"); break;
    case -1: kv_printf("homogeneous rational)\n"); break;
    default: kv_printf("Illegal value)\n"); break;
    }
    kv_printf("B-spline type: %d (%s)\n", bs->ctype, ctype_name(bs->ctype));
    kv_printf("->form %d  (", bs->form);
    switch (bs->form) {
    case 0: kv_printf("open)\n"); break;
    case 1: kv_printf("closed)\n"); break;
    case 2: kv_printf("closed with periodic control data)\n"); break;
    default: kv_printf("Illegal value)\n"); break;
    }
    kv_printf("->prev %p  ->next %p\n", static_cast<void*>(bs->prev), static_cast<void*>(bs->next));
    if (level == 1) return 0;
    kv_box_print(bs->box, bs->dim);
    // A spline without nodes ends with 0; only a list that exists but has fewer than m - 1 nodes
    // before node0 is reported as an error.
    if (!bs->node0) return 0;
    const int m = bs->m, n = bs->n;
    KV_NODE* first = m >= 1 ? back_spline_io(bs->node0, m - 1) : nullptr;
    if (!first) {
        kv_printf("This bspline data structure contains errors.\n");
        return -1;
    }
    kv_printf("knot vector (multiplicity) value\n");
    long total = 0;
    int runs = 0;
    bool at_line_start = true;
    for (KV_NODE* x = first; x;) {
        int mult = 1;
        KV_NODE* y = x;
        // Compares addresses, not values: two neighbouring knots of equal value in separate
        // storage print as two runs.
        while (y->next && y->next->t == x->t) {
            y = y->next;
            ++mult;
        }
        if (!at_line_start) kv_printf("  ");
        kv_printf("(%d) %g", mult, x->t ? *x->t : 0.0);
        at_line_start = false;
        if (++runs % 5 == 0) {
            kv_printf("\n");
            at_line_start = true;
        }
        total += mult;
        x = y->next;
    }
    if (!at_line_start) kv_printf("\n");
    // With m = 3 and n = 2 the runs have to add up to 2 + 6 - 1 = 7 nodes.
    if (total != static_cast<long>(n) + 2L * m - 1) {
        kv_printf("Not enough knots\n");
        return -1;
    }
    const int np = bs->dim + (bs->rat ? 1 : 0);
    kv_printf("\nControl points:");
    if (level == 2) {
        KV_NODE* last = bs->noden;
        // The last control point lies m - 1 nodes beyond noden. With m = 3 and n = 2, noden is at
        // index 4 and two steps lead to index 6, the last of 7.
        for (int i = 1; i < m && last; ++i) last = last->next;
        kv_printf(" ");
        if (bs->node0->Pw)
            print_point(bs->node0->Pw, np);
        else
            kv_printf("{ NULL!? }");
        kv_printf(", ");
        if (m + n > 2) kv_printf("... ( %d control points ) ..., ", m + n - 2);
        if (last && last->Pw)
            print_point(last->Pw, np);
        else
            kv_printf("{ NULL!? }");
        kv_printf("\n");
        return 0;
    }
    kv_printf("\n\n");
    int i = 0;
    for (KV_NODE* x = bs->node0; x; x = x->next, ++i) {
        kv_printf("%3d: ", i);
        print_point(x->Pw, np);
        kv_printf("\n");
    }
    return 0;
}

// Expects a spline without nodes, because the first node built is recorded only while bs->node is
// null.
int kv_bs_read_slot(void* stream, KV_OB* ob)
{
    KV_SPLINE* bs = static_cast<KV_SPLINE*>(ob);
    int32_t dim = 0, form = 0, ctype = 0, m = 0, n = 0, rat = 0;
    if (kv_read_i32(stream, &dim) != 0 || kv_read_i32(stream, &form) != 0 ||
        kv_read_i32(stream, &ctype) != 0 || kv_read_i32(stream, &m) != 0 ||
        kv_read_i32(stream, &n) != 0 || kv_read_i32(stream, &rat) != 0)
        return -1;
    // The ranges are checked before a field of the spline is set, so a rejected header leaves the
    // object as it was. ctype is not limited here; print shows an unlisted value as unknown.
    if (dim < 1 || dim > KV_MAX_STREAM_DIM || form < -1 || form > 2 || m < 1 ||
        m > KV_MAX_STREAM_DEGREE || n < 1 || n > KV_MAX_STREAM_COUNT || rat < -1 || rat > 1)
        return -1;
    bs->dim = dim;
    bs->form = form;
    bs->ctype = ctype;
    bs->m = m;
    bs->n = n;
    bs->rat = rat;
    const long total = static_cast<long>(n) + 2L * m - 1;
    Runs runs;
    long sum = 0;
    // The stream holds no run count; the table is complete when the multiplicities reach the
    // total. For m = 3 and n = 2, runs of 3, 1 and 3 make 7. A run that would pass the total is
    // refused, so the sum ends exactly on it.
    while (sum < total) {
        int32_t mult = 0;
        double value = 0.0;
        if (kv_read_i32(stream, &mult) != 0 || kv_read_f64(stream, &value, 1) != 0) return -1;
        if (mult < 1 || mult > m || sum + mult > total || !runs.push(mult, value)) return -1;
        sum += mult;
    }
    const int np = dim + (rat ? 1 : 0);
    const size_t point_bytes = sizeof(double) * static_cast<size_t>(np);
    KV_BLOCK* blk = kv_block_new(kv_bs_block_bytes(m, n, np));
    // The guard calls kv_block_done on every way out, early returns included, so the returns below
    // need not do it.
    struct Hold {
        KV_BLOCK** b;
        ~Hold() { kv_block_done(b); }
    } hold{&blk};
    long index = 0;
    KV_NODE* last = nullptr;
    for (int r = 0; r < runs.count(); ++r) {
        double* knot = nullptr;
        // One knot value is allocated per run and shared by its nodes, while index counts nodes
        // across all runs. This sharing is what lets write and print recover the multiplicities
        // later.
        for (int k = 0; k < runs[r].mult; ++k, ++index) {
            double* Pw = nullptr;
            // The first m - 1 nodes carry a knot only. With m = 3 and n = 2, indices 2 to 6 take
            // the n + m = 5 control points in stream order.
            if (index >= m - 1) {
                Pw = static_cast<double*>(kv_block_alloc(blk, point_bytes));
                if (!Pw || kv_read_f64(stream, Pw, static_cast<size_t>(np)) != 0) {
                    kv_free(&Pw, point_bytes);
                    return -1;
                }
            }
            // Remembers whether this pass made the knot. If linking the node fails, a fresh knot
            // belongs to no node and is released here, but an older one is still used by earlier
            // nodes of the run.
            const bool fresh = !knot;
            if (fresh) {
                knot = kv_node_new_knot_in(blk, runs[r].value);
                if (!knot) {
                    kv_free(&Pw, point_bytes);
                    return -1;
                }
            }
            KV_NODE* node = kv_bld_node_in(blk, nullptr, last, Pw, knot);
            if (!node) {
                kv_free(&Pw, point_bytes);
                if (fresh) kv_free(&knot, sizeof(double));
                return -1;
            }
            if (!bs->node) bs->node = node;  // lets the delete slot find a half-read list
            if (index == m - 1) bs->node0 = node;
            if (index == m - 1 + n) bs->noden = node;
            last = node;
        }
    }
    // During the build bs->node marked the start of the list; a finished spline has it on node0.
    bs->node = bs->node0;
    return kv_box_read_dim(stream, dim, &bs->box);
}

// Applies the same ranges as the reader, then walks the whole list once to check it before the
// output passes.
int kv_bs_write_slot(KV_OB* ob, void* stream)
{
    KV_SPLINE* bs = static_cast<KV_SPLINE*>(ob);
    const int dim = bs->dim, m = bs->m, n = bs->n;
    if (dim < 1 || dim > KV_MAX_STREAM_DIM || m < 1 || m > KV_MAX_STREAM_DEGREE || n < 1 ||
        n > KV_MAX_STREAM_COUNT || bs->form < -1 || bs->form > 2 || bs->rat < -1 || bs->rat > 1 ||
        !bs->node0 || !bs->noden)
        return -1;
    // Everything is verified before the first byte goes out.
    KV_NODE* first = back_spline_io(bs->node0, m - 1);
    if (!first) return -1;
    const long total = static_cast<long>(n) + 2L * m - 1;
    long count = 0;
    bool past_node0 = false;
    long noden_index = -1;
    int run = 0;
    for (KV_NODE* x = first; x; x = x->next, ++count) {
        // Stopping at total also ends the walk on a list whose links form a loop.
        if (count >= total || !x->t) return -1;
        if (x == bs->node0) past_node0 = true;
        if (past_node0 && !x->Pw) return -1;
        if (x == bs->noden) noden_index = count;
        // Counts neighbours sharing a knot pointer; a run longer than m would be refused by the
        // reader.
        run = x != first && x->prev->t == x->t ? run + 1 : 1;
        if (run > m) return -1;
    }
    // node0 is at index m - 1 because first was found by stepping back from it, so only the length
    // and the place of noden remain to be tested.
    if (count != total || noden_index != m - 1 + n) return -1;
    if (kv_write_i32(stream, dim) || kv_write_i32(stream, bs->form) ||
        kv_write_i32(stream, bs->ctype) || kv_write_i32(stream, m) || kv_write_i32(stream, n) ||
        kv_write_i32(stream, bs->rat))
        return -1;
    for (KV_NODE* x = first; x;) {
        int32_t mult = 1;
        KV_NODE* y = x;
        while (y->next && y->next->t == x->t) {
            y = y->next;
            ++mult;
        }
        if (kv_write_i32(stream, mult) || kv_write_f64(stream, x->t, 1)) return -1;
        x = y->next;
    }
    const size_t np = static_cast<size_t>(dim + (bs->rat ? 1 : 0));
    for (KV_NODE* x = bs->node0; x; x = x->next)
        if (kv_write_f64(stream, x->Pw, np)) return -1;
    return kv_box_write(bs->box, dim, stream);
}
