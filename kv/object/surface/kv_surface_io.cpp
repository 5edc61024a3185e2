// kv_surface_io.cpp: dump and stream body of KV_SURFACE.
//
// The reader takes the knot groups and the control points into scratch
// tables first and builds the grid only when the whole body has arrived,
// so that the counts of a damaged stream cost no more memory than the data
// actually present, and a failed read leaves the record as it was made.
#include <cmath>
#include <cstdint>

#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/eval/numeric/kv_mmbox.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_stream.h"
#include "kv/object/surface/kv_surface.h"

namespace {

const char* stype_name(int stype)
{
    switch (stype) {
    case 0: return "nothing special";
    case 1: return "PLANE";
    case 2: return "CYLINDER";
    case 3: return "CONE";
    case 4: return "SPHERE";
    case 5: return "TORUS";
    case 6: return "SRF_REV";
    case 7: return "SRF_TAB_CYL";
    case 8: return "SRF_RULED";
    case 9: return "SRF_GEN_QUAD";
    case 10: return "SRF_C2_CUBIC";
    case 21: return "PLNQUAD";
    case 30: return "TRISRF";
    case 101: return "POWER";
    case 102: return "POWER01";
    case 103: return "BEZIER";
    case 104: return "BEZIER01";
    case 105: return "POWER_STD";
    // The reader accepts any stype, so values outside this list can reach the dump.
    default: return "?UNKNOWN?";
    }
}

const char* rat_text(int rat)
{
    // The texts carry the closing parenthesis and the newline that the caller's format string
    // leaves open; form_text and pole_text work the same way.
    switch (rat) {
    case 0: return "not rational)\n";
    case -1: return "homogeneous rational)\n";
    case 1: return "non-homogeneous rational)\n";
    default: return "Illegal value)\n";
    }
}

const char* form_text(int form)
{
    switch (form) {
    case 0: return "open)\n";
    case 1: return "closed)\n";
    case 2: return "closed with periodic control data)\n";
    default: return "Illegal value)\n";
    }
}

const char* pole_text(int pole, bool in_u)
{
    static const char* const u_texts[] = {"umin and umax edges nonsingular)\n",
                                          "umin edge singular)\n", "umax edge singular)\n",
                                          "umin and umax edges singular)\n"};
    static const char* const v_texts[] = {"vmin and vmax edges nonsingular)\n",
                                          "vmin edge singular)\n", "vmax edge singular)\n",
                                          "vmin and vmax edges singular)\n"};
    if (pole < 0 || pole > 3) return "Illegal value)\n";
    return in_u ? u_texts[pole] : v_texts[pole];
}

KV_SNODE* grid_corner(KV_SURFACE* srf)
{
    // node0 carries the first control point, while the knots begin mu - 1 columns and mv - 1 rows
    // before it. With mu = 3 that is two steps back along uprev. A grid that ends too early yields
    // null.
    KV_SNODE* x = srf->node0;
    for (int i = 1; x && i < srf->mu; ++i) x = x->uprev;
    for (int i = 1; x && i < srf->mv; ++i) x = x->vprev;
    return x;
}

// One knot line of the dump: "(mult) value" per group, five to a line.
int print_knots(KV_SNODE* first, bool in_u, int64_t count)
{
    int64_t done = 0;
    int entries = 0;
    KV_SNODE* x = first;
    while (done < count) {
        if (!x) return -1;
        const double* cell = in_u ? x->u : x->v;
        int mult = 0;
        // Multiplicity is the number of successive nodes sharing one knot cell. Neighbouring cells
        // with equal values therefore print as separate groups.
        while (x && done < count && (in_u ? x->u : x->v) == cell) {
            ++mult;
            ++done;
            x = in_u ? x->unext : x->vnext;
        }
        kv_printf("(%d) %g", mult, cell ? *cell : 0.0);
        ++entries;
        kv_printf(entries % 5 == 0 ? "\n" : "   ");
    }
    if (entries % 5 != 0) kv_printf("\n");
    return 0;
}

bool writable(const KV_SURFACE* srf)
{
    // These are the limits kv_srf_read_slot sets on the single header fields; stype is left
    // unchecked on both sides.
    if (srf->dim < 1 || srf->mu < 1 || srf->mv < 1 || srf->nu < 1 || srf->nv < 1) return false;
    if (srf->dim > KV_MAX_STREAM_DIM || srf->mu > KV_MAX_STREAM_DEGREE ||
        srf->mv > KV_MAX_STREAM_DEGREE || srf->nu > KV_MAX_STREAM_COUNT ||
        srf->nv > KV_MAX_STREAM_COUNT)
        return false;
    if (srf->ratu < -1 || srf->ratu > 1 || srf->ratv < -1 || srf->ratv > 1) return false;
    // The reader and the check take forms 0 to 2 only; so does the writer,
    // or what it wrote could not be read back.
    if (srf->formu < 0 || srf->formu > 2 || srf->formv < 0 || srf->formv > 2) return false;
    if (srf->poleu < 0 || srf->poleu > 3 || srf->polev < 0 || srf->polev > 3) return false;
    return srf->node0 && srf->noden;
}

// The knot groups of one line: multiplicity then value, exactly count
// nodes, no group longer than m.
int write_knots(void* stream, KV_SNODE* first, bool in_u, int64_t count, int m)
{
    int64_t done = 0;
    KV_SNODE* x = first;
    while (done < count) {
        if (!x) return -1;
        const double* cell = in_u ? x->u : x->v;
        if (!cell) return -1;
        int32_t mult = 0;
        // The run is cut off at count as well, so nodes beyond the knot vector never enter the
        // last group.
        while (x && done < count && (in_u ? x->u : x->v) == cell) {
            ++mult;
            ++done;
            x = in_u ? x->unext : x->vnext;
        }
        // The reader refuses a multiplicity above the degree, so such a group must not be written.
        if (mult > m) return -1;
        if (kv_write_i32(stream, mult) != 0 || kv_write_f64(stream, cell, 1) != 0) return -1;
    }
    return 0;
}

// A growable scratch table, released on scope exit.
template <class T> class Table {
public:
    ~Table() { kv_free(&items_, sizeof(T) * cap_); }
    // Returns the first of the new slots. A call that needs more room moves the items, so pointers
    // from earlier calls must not be kept. An empty table asked for 100 items goes from 64 to a
    // capacity of 128.
    T* grow(size_t more)
    {
        if (count_ + more > cap_) {
            size_t cap = cap_ ? cap_ : 64;
            while (cap < count_ + more) cap *= 2;
            // The old block is released only after the new one exists and is filled, so a refused
            // allocation leaves the table usable and still owned by the destructor.
            T* fresh = static_cast<T*>(kv_alloc_array(cap, sizeof(T)));
            if (!fresh) return nullptr;
            for (size_t i = 0; i < count_; ++i) fresh[i] = items_[i];
            // The size handed back is that of the allocated capacity, not of the items in use.
            kv_free(&items_, sizeof(T) * cap_);
            items_ = fresh;
            cap_ = cap;
        }
        T* slot = items_ + count_;
        count_ += more;
        return slot;
    }
    size_t count() const { return count_; }
    T& operator[](size_t i) { return items_[i]; }

private:
    T* items_ = nullptr;
    size_t count_ = 0;
    size_t cap_ = 0;
};

// One knot cell as it stands in the stream: its value and the number of successive grid lines that
// share it.
struct Group {
    int32_t mult;
    double value;
};

// The groups of one direction: multiplicities 1 .. m adding up to exactly
// count, finite values that never decrease, and a domain (the knots at
// index m - 1 and m - 1 + spans) of positive length.
int read_knots(void* stream, int m, int spans, Table<Group>* groups)
{
    // With m = 3 and 2 spans there are 2 + 6 - 1 = 7 knots. Groups (3, 0), (1, 1), (3, 2) fill
    // them exactly; the domain runs from index 2 to index 4, giving lo = 0 and hi = 2.
    const int64_t count = int64_t{spans} + 2 * int64_t{m} - 1;
    int64_t done = 0;
    double lo = 0.0, hi = 0.0;
    while (done < count) {
        int32_t mult = 0;
        double value = 0.0;
        if (kv_read_i32(stream, &mult) != 0 || mult < 1 || mult > m) return -1;
        // Refusing a group that overshoots lets the loop end only with done equal to count.
        if (mult > count - done) return -1;
        if (kv_read_f64(stream, &value, 1) != 0 || !std::isfinite(value)) return -1;
        // Equal neighbouring values pass and stay two groups, so knots written from separate cells
        // come back as separate cells.
        if (groups->count() > 0 && value < (*groups)[groups->count() - 1].value) return -1;
        Group* g = groups->grow(1);
        if (!g) return -1;
        *g = {mult, value};
        // The group covering a domain index supplies that end of the domain. If one group covers
        // both indices, lo equals hi and the knots are refused at the end.
        if (done <= m - 1 && m - 1 < done + mult) lo = value;
        if (done <= m - 1 + spans && m - 1 + spans < done + mult) hi = value;
        done += mult;
    }
    return hi > lo ? 0 : -1;
}

// Hangs one new cell per group on the grid's columns (rows).
bool hang_knots(KV_SURFACE* srf, Table<Group>& groups, bool in_u)
{
    // Starts at the knot corner, not at node0, because the groups include the knots outside the
    // domain.
    KV_SNODE* line = grid_corner(srf);
    for (size_t g = 0; g < groups.count(); ++g) {
        double* cell = static_cast<double*>(kv_alloc(sizeof(double)));
        if (!cell) return false;
        *cell = groups[g].value;
        for (int k = 0; k < groups[g].mult; ++k) {
            if (!line) {
                kv_free(&cell, sizeof(double));
                return false;
            }
            // All nodes of a grid line get the same cell, and so do the next lines of the same
            // group. That sharing is what the writer, the dump and the span count read as
            // multiplicity.
            for (KV_SNODE* x = line; x; x = in_u ? x->vnext : x->unext) (in_u ? x->u : x->v) = cell;
            line = in_u ? line->unext : line->vnext;
        }
    }
    return true;
}

}  // namespace

int kv_srf_print_slot(KV_OB* ob, int level)
{
    KV_SURFACE* srf = static_cast<KV_SURFACE*>(ob);
    if (level <= 0) return 0;
    kv_printf("dimension: %d\n", srf->dim);
    kv_printf("u degree %d  u spans %d\n", srf->mu, srf->nu);
    kv_printf("v degree %d  v spans %d\n", srf->mv, srf->nv);
    kv_printf("->ratu  %d  (%s", srf->ratu, rat_text(srf->ratu));
    kv_printf("->ratv  %d  (%s", srf->ratv, rat_text(srf->ratv));
    kv_printf("surface type: %d (%s)\n", srf->stype, stype_name(srf->stype));
    kv_printf("->formu %d  (%s", srf->formu, form_text(srf->formu));
    kv_printf("->formv %d  (%s", srf->formv, form_text(srf->formv));
    kv_printf("->poleu %d  (%s", srf->poleu, pole_text(srf->poleu, true));
    kv_printf("->polev %d  (%s", srf->polev, pole_text(srf->polev, false));
    // Level 1 ends with the header, level 2 adds the box and the knots, and higher levels add the
    // control points.
    if (level == 1) return 0;
    kv_box_print(srf->box, srf->dim);
    if (srf->node0) {
        KV_SNODE* corner = grid_corner(srf);
        // The degrees are tested here because grid_corner takes no steps for a degree below 1 and
        // would return node0 as if it were the corner.
        if (!corner || srf->mu < 1 || srf->mv < 1) {
            kv_printf("This surface data structure contains errors.\n");
            return -1;
        }
        kv_printf("u knot vector (multiplicity) value\n");
        if (print_knots(corner, true, int64_t{srf->nu} + 2 * int64_t{srf->mu} - 1) != 0) {
            kv_printf("Not enough u knots\n");
            return -1;
        }
        kv_printf("v knot vector (multiplicity) value\n");
        if (print_knots(corner, false, int64_t{srf->nv} + 2 * int64_t{srf->mv} - 1) != 0) {
            kv_printf("Not enough v knots\n");
            return -1;
        }
    }
    if (level == 2 || !srf->node0) return 0;
    kv_printf("\nControl points\n\n");
    const int cu = srf->mu + srf->nu, cv = srf->mv + srf->nv;
    // One weight is stored per point even when both directions are rational.
    const int np = srf->dim + (srf->ratu || srf->ratv ? 1 : 0);
    KV_SNODE* top = srf->node0;
    int rows = 1;
    // Climbs to the last row that exists, so a short net is still dumped. Rows are then printed
    // downwards, with v growing up the page.
    while (rows < cv && top->vnext) {
        top = top->vnext;
        ++rows;
    }
    for (int j = rows - 1; top && j >= 0; --j, top = top->vprev) {
        int i = 0;
        for (KV_SNODE* x = top; x && i < cu; x = x->unext, ++i) kv_printf("(%3d,%3d )  ", i, j);
        kv_printf("\n");
        // Each pass prints one coordinate for the whole row, so a point reads as a column under
        // its index pair.
        for (int c = 0; c < np; ++c) {
            i = 0;
            for (KV_SNODE* x = top; x && i < cu; x = x->unext, ++i)
                kv_printf("%10g  ", x->Pw ? x->Pw[c] : 0.0);
            kv_printf("\n");
        }
        kv_printf("\n");
    }
    return 0;
}

int kv_srf_write_slot(KV_OB* ob, void* stream)
{
    KV_SURFACE* srf = static_cast<KV_SURFACE*>(ob);
    // Checked before the first value goes out, so an unfit header writes nothing. Failures found
    // later, in the grid or the stream, can leave part of a body behind.
    if (!writable(srf)) return -1;
    // The order is the format: kv_srf_read_slot addresses these twelve values by position, for
    // example h[4] for mu and h[8] for ratu.
    const int32_t head[] = {srf->dim, srf->formu, srf->formv, srf->stype, srf->mu,    srf->mv,
                            srf->nu,  srf->nv,    srf->ratu,  srf->ratv,  srf->poleu, srf->polev};
    for (int32_t value : head)
        if (kv_write_i32(stream, value) != 0) return -1;
    KV_SNODE* corner = grid_corner(srf);
    if (!corner) return -1;
    if (write_knots(stream, corner, true, int64_t{srf->nu} + 2 * int64_t{srf->mu} - 1, srf->mu) !=
            0 ||
        write_knots(stream, corner, false, int64_t{srf->nv} + 2 * int64_t{srf->mv} - 1, srf->mv) !=
            0)
        return -1;
    const size_t np = static_cast<size_t>(srf->dim) + (srf->ratu || srf->ratv ? 1 : 0);
    // Knots were written from the corner, but points start at node0 and cover only the mu + nu by
    // mv + nv net.
    KV_SNODE* row = srf->node0;
    for (int j = 0; j < srf->mv + srf->nv; ++j, row = row->vnext) {
        if (!row) return -1;
        KV_SNODE* x = row;
        for (int i = 0; i < srf->mu + srf->nu; ++i, x = x->unext)
            if (!x || !x->Pw || kv_write_f64(stream, x->Pw, np) != 0) return -1;
    }
    return kv_box_write(srf->box, srf->dim, stream);
}

int kv_srf_read_slot(void* stream, KV_OB* ob)
{
    KV_SURFACE* srf = static_cast<KV_SURFACE*>(ob);
    int32_t h[12];
    // dim, formu, formv, stype, mu, mv, nu, nv, ratu, ratv, poleu, polev,
    // each refused as soon as it is read.
    for (int i = 0; i < 12; ++i) {
        if (kv_read_i32(stream, &h[i]) != 0) return -1;
        const int32_t x = h[i];
        bool ok = true;
        switch (i) {
        case 0: ok = x >= 1 && x <= KV_MAX_STREAM_DIM; break;
        case 1:
        case 2: ok = x >= 0 && x <= 2; break;
        // Any stype is taken as it comes; stype_name has a text for unknown ones.
        case 3: break;
        case 4:
        case 5: ok = x >= 1 && x <= KV_MAX_STREAM_DEGREE; break;
        case 6:
        case 7: ok = x >= 1 && x <= KV_MAX_STREAM_COUNT; break;
        case 8:
        case 9: ok = x >= -1 && x <= 1; break;
        default: ok = x >= 0 && x <= 3; break;
        }
        if (!ok) return -1;
    }
    const int dim = h[0], mu = h[4], mv = h[5], nu = h[6], nv = h[7];
    // The node total is bounded like any other count of a stream.
    const int64_t cols = int64_t{nu} + 2 * int64_t{mu} - 1;
    const int64_t rows = int64_t{nv} + 2 * int64_t{mv} - 1;
    // For mu = mv = 3 and nu = nv = 4 the grid is 9 by 9, or 81 nodes, although only 7 by 7 of
    // them carry control points. The sums are widened to 64 bits before they are formed.
    if (cols * rows > KV_MAX_STREAM_COUNT) return -1;
    Table<Group> ug, vg;
    if (read_knots(stream, mu, nu, &ug) != 0 || read_knots(stream, mv, nv, &vg) != 0) return -1;
    const size_t np = static_cast<size_t>(dim) + (h[8] || h[9] ? 1 : 0);
    // A row is the unit of reading: nu = 4, mu = 3 and rational points in 3D make 7 * 4 = 28
    // doubles.
    const size_t row_len = (static_cast<size_t>(nu) + mu) * np;
    Table<double> points;
    for (int j = 0; j < mv + nv; ++j) {
        double* dst = points.grow(row_len);
        if (!dst || kv_read_f64(stream, dst, row_len) != 0) return -1;
    }
    // The box comes last in the stream. From here on it belongs to this function, and a failure in
    // building the grid must release it.
    KV_BOX* box = nullptr;
    if (kv_box_read_dim(stream, dim, &box) != 0) return -1;

    KV_SURFACE* grid = kv_bld_srf(dim, 0, mu, mv, nu, nv, h[8], h[9], h[1], h[2]);
    // The order matters: the knots are hung only on a grid that was built, and a failure in either
    // direction discards the grid with whatever was hung on it.
    if (!grid || !hang_knots(grid, ug, true) || !hang_knots(grid, vg, false)) {
        kv_free_srf(&grid);
        kv_mmbox_free(&box, dim);
        return -1;
    }
    // Degrees and span counts are at least 1, so there are at least four points and the first
    // element exists.
    const double* src = &points[0];
    KV_SNODE* row = grid->node0;
    for (int j = 0; j < mv + nv; ++j, row = row->vnext) {
        KV_SNODE* x = row;
        // src moves on by np per node, row by row from node0, which is the order the writer used.
        for (int i = 0; i < mu + nu; ++i, x = x->unext, src += np)
            for (size_t c = 0; c < np; ++c) x->Pw[c] = src[c];
    }
    // The record takes over the grid.
    srf->dim = dim;
    srf->formu = h[1];
    srf->formv = h[2];
    srf->stype = h[3];
    srf->mu = mu;
    srf->mv = mv;
    srf->nu = nu;
    srf->nv = nv;
    srf->ratu = h[8];
    srf->ratv = h[9];
    srf->poleu = h[10];
    srf->polev = h[11];
    // The nodes pass to the record together with the knot cells and points hanging on them.
    // Nothing after this step can fail, so the record is never left half filled.
    srf->node0 = grid->node0;
    srf->noden = grid->noden;
    srf->node = srf->node0;
    srf->box = box;
    // The pointers are cleared before kv_free_srf, which would otherwise release the nodes the
    // record now owns.
    grid->node0 = grid->noden = grid->node = nullptr;
    kv_free_srf(&grid);
    return 0;
}
