// kv_sp_array.cpp: the KV_SP_ARRAY class.  Its points are handed to the
// point class's operations through a point record that borrows each
// coordinate array in turn; nothing is allocated per point.
#include "kv/object/base/kv_sp_array.h"

#include <cstdint>

#include "kv/construct/kv_vtol.h"
#include "kv/eval/surface/kv_bld_spt.h"
#include "kv/eval/numeric/kv_mmbox.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_stream.h"

namespace {

// Supplies the class-table slots for a grid of linked nodes, nu across and nv up, where each node
// points to its own coordinates. Walks start at sp1, the bottom left node, climb by vnext and
// cross each row by unext; spn marks the opposite corner. Moving the grid sends the nodes through
// the point operations and then brings the box into step, by moving it or by recomputing it. A box
// whose first max is below its first min counts as stale and is refilled on request.
const char* const check_msgs_sp_array[] = {
    "0: 23 (number of valid KV_SP_ARRAY kv_check() messages)",
    "1: The KV_SP_ARRAY object class record is corrupt.",
    "2: ->dim < 0",
    "3: ->nu < 0",
    "4: ->nv < 0",
    "5: ->nu > 0 but ->nv == 0",
    "6: ->nv > 0 but ->nu == 0",
    "7: ->nu = ->nv = 0 but ->sp1 or ->spn != NULL",
    "8: ->uprev != NULL on left side",
    "9: ->vprev != NULL on bottom",
    "10: ->vprev == NULL when it shouldn't",
    "11: ->vprev->vnext = itself",
    "12: ->vnext != NULL on top",
    "13: ->vnext == NULL when it shouldn't",
    "14: ->vnext->vprev != itselt",
    "15: ->uprev != NULL on left side",
    "16: ->uprev == NULL when it shouldn't",
    "17: ->uprev->unext != itself",
    "18: ->unext != NULL on right side",
    "19: ->unext == NULL when it shouldn't",
    "20: ->unext->uprev != itself",
    "21: ->nu > actual number of columns",
    "22: ->nv > actual number of rows",
    "23: ->box is bad",
};
// array_compare returns the index of the text that applies, so the order here is tied to its
// return values.
const char* const compare_msgs_sp_array[] = {
    "0: 5 (number of valid KV_SP_ARRAY kv_compare() messages)",
    "1: different dimensions",
    "2: different ->nu values",
    "3: different ->nv values",
    "4: different points",
    "5: different ->box values",
};
const KV_MESSAGES messages_sp_array = {check_msgs_sp_array, compare_msgs_sp_array};

KV_SP_ARRAY* as_array(KV_OB* ob)
{
    return static_cast<KV_SP_ARRAY*>(ob);
}

// Clamped so that a negative dim cannot turn into a huge byte count.
size_t coord_bytes_sp_array(int dim)
{
    return sizeof(double) * static_cast<size_t>(dim > 0 ? dim : 0);
}

// Calls op on every node, row by row from the bottom, at most nv rows of
// nu nodes; stops early where the grid does.
template <class Op> void each_node(KV_SP_ARRAY* a, Op op)
{
    KV_SPOINT* row = a->sp1;
    // Just the first column's vnext links are followed. The vertical links of the other columns
    // play no part in the walk.
    for (int i = 0; i < a->nv && row; ++i, row = row->vnext) {
        KV_SPOINT* node = row;
        for (int j = 0; j < a->nu && node; ++j, node = node->unext) op(node);
    }
}

// The links of node (column j, row i) against the grid's shape.
int check_node(const KV_SP_ARRAY* a, const KV_SPOINT* node, int i, int j)
{
    // Each side either lies on the border, where the link must be null, or has a neighbour that
    // must link back. In a grid of 3 columns and 2 rows, the node at j = 2, i = 0 needs null vprev
    // and unext, and mutual links through vnext and uprev.
    if (i == 0) {
        if (node->vprev) return 9;
    } else {
        if (!node->vprev) return 10;
        if (node->vprev->vnext != node) return 11;
    }
    // With nv = 1 the row is both bottom and top, so both vertical links must be null.
    if (i == a->nv - 1) {
        if (node->vnext) return 12;
    } else {
        // Up the first column the rows themselves end.
        if (!node->vnext) return j == 0 ? 22 : 13;
        if (node->vnext->vprev != node) return 14;
    }
    if (j == 0) {
        if (node->uprev) return 15;
    } else {
        if (!node->uprev) return 16;
        if (node->uprev->unext != node) return 17;
    }
    if (j == a->nu - 1) {
        if (node->unext) return 18;
    } else {
        // Along the bottom row the columns themselves end.
        if (!node->unext) return i == 0 ? 21 : 19;
        if (node->unext->uprev != node) return 20;
    }
    return 0;
}

// Tests the counts first, then the links, then the box, and returns the code of the first failure.
// The node tests rely on nu and nv both being positive by then.
int array_check(KV_OB* ob)
{
    KV_SP_ARRAY* a = as_array(ob);
    if (kv_check_class(a->rec, KV_GOB_ID, "KV_SP_ARRAY", sizeof(KV_SP_ARRAY))) return 1;
    if (a->dim < 0) return 2;
    if (a->nu < 0) return 3;
    if (a->nv < 0) return 4;
    if (a->nu > 0 && a->nv == 0) return 5;
    if (a->nu == 0 && a->nv > 0) return 6;
    // An empty grid is finished here, and its box is not examined.
    if (a->nu == 0 && a->nv == 0) return a->sp1 || a->spn ? 7 : 0;
    KV_SPOINT* row = a->sp1;
    int i = 0;
    for (; i < a->nv && row; ++i, row = row->vnext) {
        // Tested ahead of check_node, so a left link at the start of a row is reported as 8 and
        // not as 15.
        if (row->uprev) return 8;
        KV_SPOINT* node = row;
        int j = 0;
        for (; j < a->nu && node; ++j, node = node->unext)
            if (const int r = check_node(a, node, i, j)) return r;
        if (j < a->nu) return 21;
    }
    // A null sp1 in a grid with positive counts also ends here, with i still 0.
    if (i < a->nv) return 22;
    if (kv_box_check(a->box, a->dim)) return 23;
    return 0;
}

int array_compare(KV_OB* oa, KV_OB* ob)
{
    KV_SP_ARRAY* a = as_array(oa);
    KV_SP_ARRAY* b = as_array(ob);
    if (a->dim != b->dim) return 1;
    if (a->nu != b->nu) return 2;
    if (a->nv != b->nv) return 3;
    KV_SPOINT* ra = a->sp1;
    KV_SPOINT* rb = b->sp1;
    // Both grids are walked in step. The equal counts tested above let one pair of loop limits
    // serve both.
    for (int i = 0; i < a->nv && ra && rb; ++i, ra = ra->vnext, rb = rb->vnext) {
        KV_SPOINT* p = ra;
        KV_SPOINT* q = rb;
        for (int j = 0; j < a->nu && p && q; ++j, p = p->unext, q = q->unext) {
            // Without coordinates just the shape of the grids is compared.
            if (a->dim < 1) continue;
            if (!p->P || !q->P) {
                // At least one pointer is null here, so unequal pointers mean that exactly one
                // node has coordinates. Two nodes without any count as equal.
                if (p->P != q->P) return 4;
                continue;
            }
            if (!kv_v_same_rel(p->P, q->P, a->dim)) return 4;
        }
    }
    if (kv_box_compare(a->box, b->box, a->dim)) return 5;
    return 0;
}

KV_OB* array_create()
{
    return kv_alloc_ob(KV_SP_ARRAY_ID, sizeof(KV_SP_ARRAY));
}

int array_delete(KV_OB** pob)
{
    KV_SP_ARRAY* a = as_array(*pob);
    // Must come before the record is freed, and needs the dim the coordinate arrays were allocated
    // with.
    kv_sp_grid_free(&a->sp1, a->dim);
    // spn refers to a node of the grid just freed and owns nothing, so it is cleared and not
    // freed.
    a->spn = nullptr;
    kv_mmbox_free(&a->box, a->dim);
    kv_free(pob, sizeof(KV_SP_ARRAY));
    return 0;
}

// Gets a new grid of the same shape from kv_sp_array_new, then copies coordinates node by node.
// The copy shares no coordinate array with its source; a pair in which either node has none is
// skipped.
KV_OB* array_copy(KV_OB* ob)
{
    KV_SP_ARRAY* src = as_array(ob);
    KV_SP_ARRAY* copy = kv_sp_array_new(src->nu, src->nv, src->dim);
    if (!copy) return nullptr;
    if (src->dim > 0) {
        KV_SPOINT* rs = src->sp1;
        KV_SPOINT* rc = copy->sp1;
        for (int i = 0; i < src->nv && rs && rc; ++i, rs = rs->vnext, rc = rc->vnext) {
            KV_SPOINT* p = rs;
            KV_SPOINT* q = rc;
            for (int j = 0; j < src->nu && p && q; ++j, p = p->unext, q = q->unext)
                if (p->P && q->P)
                    for (int c = 0; c < src->dim; ++c) q->P[c] = p->P[c];
        }
    }
    if (src->box && copy->box) kv_box_copy(src->box, copy->box, src->dim);
    return copy;
}

// Level 1 stops after the counts and the box. Higher levels print the grid with the top row first,
// so that v increases up the page and the ->sp1 label falls under the bottom left node.
int array_print(KV_OB* ob, int level)
{
    KV_SP_ARRAY* a = as_array(ob);
    if (level <= 0) return 0;
    kv_printf("spary pointer: %p\n", static_cast<void*>(a));
    kv_printf("->dim          %d\n", a->dim);
    kv_printf("->nu           %d\n", a->nu);
    kv_printf("->nv           %d\n", a->nv);
    kv_box_print(a->box, a->dim);
    if (level == 1) return 0;
    if (!a->sp1) return -1;
    KV_SPOINT* top = a->sp1;
    for (int i = 1; i < a->nv; ++i) {
        // Climbs nv - 1 links to the top row; a chain that ends sooner makes the print fail.
        top = top->vnext;
        if (!top) return -1;
    }
    KV_SPOINT* row = top;
    for (int i = 0; i < a->nv && row; ++i, row = row->vprev) {
        // Each coordinate has its own line: a row of 3 nodes with dim 2 prints three first
        // coordinates, then three second ones below them.
        for (int c = 0; c < a->dim; ++c) {
            KV_SPOINT* node = row;
            for (int j = 0; j < a->nu && node; ++j, node = node->unext)
                kv_printf("%10g ", node->P ? node->P[c] : 0.0);
            kv_printf("\n");
        }
        if (i + 1 < a->nv && row->vprev) kv_printf("\n");
    }
    kv_printf("     (->sp1)\n");
    return 0;
}

// Reads one row of nu points above the row that starts at below (null for
// the bottom row); its first node, or null on a short read or when the heap
// fails (the partial row is freed then and the grid below is as it was).
// Each point is read before its node is made, so memory follows the data.
KV_SPOINT* read_row(void* stream, KV_SPOINT* below, int nu, int dim)
{
    // The buffer has a fixed size, so dim must not exceed KV_MAX_STREAM_DIM. array_read tests this
    // before the first call.
    double coords[KV_MAX_STREAM_DIM];
    KV_SPOINT* first = nullptr;
    KV_SPOINT* prev = nullptr;
    bool ok = true;
    for (int j = 0; j < nu && ok; ++j) {
        // Cleared at the start of each pass and set again at its end, so any break leaves it false
        // and leads to the cleanup below.
        ok = false;
        if (kv_read_f64(stream, coords, static_cast<size_t>(dim)) != 0) break;
        double* P = static_cast<double*>(kv_alloc_array(static_cast<size_t>(dim), sizeof(double)));
        if (!P) break;
        for (int c = 0; c < dim; ++c) P[c] = coords[c];
        // Finds the node underneath without searching. For j = 2, prev is in column 1, its vprev
        // is column 1 of the row below, and that node's unext is column 2. In the bottom row this
        // stays null.
        KV_SPOINT* under = !prev ? below : prev->vprev ? prev->vprev->unext : nullptr;
        KV_SPOINT* node = kv_sp_node_new(nullptr, prev, nullptr, under, P);
        if (!node) {
            // No node holds P yet, so the cleanup loop would not reach it.
            kv_free(&P, coord_bytes_sp_array(dim));
            break;
        }
        if (!first) first = node;
        prev = node;
        ok = true;
    }
    if (ok) return first;
    while (first) {
        // Fetched before the free, which ends the life of the node holding the link.
        KV_SPOINT* next = first->unext;
        kv_sp_node_free(&first, dim);
        first = next;
    }
    return nullptr;
}

int array_read(void* stream, KV_OB* ob)
{
    KV_SP_ARRAY* a = as_array(ob);
    int32_t dim = 0, nu = 0, nv = 0;
    if (kv_read_i32(stream, &dim) != 0 || kv_read_i32(stream, &nu) != 0 ||
        kv_read_i32(stream, &nv) != 0)
        return -1;
    if (dim <= 0 || nu <= 0 || nv <= 0 || dim > KV_MAX_STREAM_DIM) return -1;
    // The product is formed in 64 bits: 65536 by 65536 would wrap to 0 in 32 bits and pass the
    // limit.
    if (static_cast<uint64_t>(nu) * static_cast<uint64_t>(nv) >
        static_cast<uint64_t>(KV_MAX_STREAM_COUNT))
        return -1;
    // Set before any row exists, because a delete after a failed row needs it to size the
    // coordinate arrays.
    a->dim = dim;
    // Rows are added as their data arrives; the grid held is always whole
    // rows, which the delete's walk frees.
    KV_SPOINT* below = nullptr;
    for (int32_t i = 0; i < nv; ++i) {
        KV_SPOINT* row = read_row(stream, below, nu, dim);
        if (!row) return -1;
        // Taken from the bottom row alone. From then on the object owns the grid, so a later
        // failure can simply return.
        if (!a->sp1) a->sp1 = row;
        below = row;
    }
    // Here below is the first node of the top row, and it is not null because nv is at least 1.
    // Following unext from it gives the top right node for spn.
    KV_SPOINT* last = below;
    while (last->unext) last = last->unext;
    a->nu = nu;
    a->nv = nv;
    a->spn = last;
    return kv_box_read_dim(stream, dim, &a->box);
}

// Writes dim, nu and nv, then the points row by row from the bottom, then the box, which is the
// order array_read expects. The same limits apply, so an array that could not be read back is
// refused before anything is written.
int array_write(KV_OB* ob, void* stream)
{
    KV_SP_ARRAY* a = as_array(ob);
    if (a->dim <= 0 || a->nu <= 0 || a->nv <= 0 || a->dim > KV_MAX_STREAM_DIM) return -1;
    if (static_cast<uint64_t>(a->nu) * static_cast<uint64_t>(a->nv) >
        static_cast<uint64_t>(KV_MAX_STREAM_COUNT))
        return -1;
    if (kv_write_i32(stream, a->dim) != 0 || kv_write_i32(stream, a->nu) != 0 ||
        kv_write_i32(stream, a->nv) != 0)
        return -1;
    KV_SPOINT* row = a->sp1;
    for (int i = 0; i < a->nv; ++i, row = row->vnext) {
        if (!row) return -1;
        KV_SPOINT* node = row;
        for (int j = 0; j < a->nu; ++j, node = node->unext) {
            // A short row or a node without coordinates fails here, after the header and perhaps
            // some points have gone out.
            if (!node || !node->P) return -1;
            if (kv_write_f64(stream, node->P, static_cast<size_t>(a->dim)) != 0) return -1;
        }
    }
    return kv_box_write(a->box, a->dim, stream);
}

KV_OB* array_none(KV_OB*)
{
    return nullptr;
}
KV_OB* array_component(KV_OB*, int)
{
    return nullptr;
}
int array_num_components(KV_OB*)
{
    return 0;
}

// Computed from nu and nv without walking the grid, so each node is counted as having a coordinate
// array.
size_t array_mem_size(KV_OB* ob)
{
    KV_SP_ARRAY* a = as_array(ob);
    const size_t nodes =
        static_cast<size_t>(a->nu > 0 ? a->nu : 0) * static_cast<size_t>(a->nv > 0 ? a->nv : 0);
    return sizeof(KV_SP_ARRAY) + nodes * (sizeof(KV_SPOINT) + coord_bytes_sp_array(a->dim)) +
           kv_box_mem_size(a->box, a->dim);
}

// A point record borrowing one coordinate array at a time.
KV_POINT borrowed_point(int dim)
{
    // The other fields start at zero, so the record has no box. It must never be deleted as a
    // point, since that would free the node's coordinates.
    KV_POINT pt{};
    pt.rec = KV_POINT_ID;
    pt.dim = dim;
    return pt;
}

// Applies one point operation to every node; -1 when any point failed
// (the others are still done).
template <class Op> int each_point(KV_SP_ARRAY* a, Op op)
{
    // One record serves the whole walk. Nothing is copied back to the node, so op must change the
    // coordinates in place and leave pt.array alone.
    KV_POINT pt = borrowed_point(a->dim);
    int result = 0;
    each_node(a, [&](KV_SPOINT* node) {
        pt.array = node->P;
        if (op(&pt) != 0) result = -1;
    });
    return result;
}

int array_draw(KV_OB* ob)
{
    return each_point(as_array(ob), [](KV_POINT* pt) { return kv_draw(pt); });
}

// Makes the box if there is none and fills it if it is stale. When sp1 is null or has no
// coordinates, a stale box is returned as it is.
KV_BOX* array_box(KV_OB* ob)
{
    KV_SP_ARRAY* a = as_array(ob);
    if (!a->box) {
        a->box = kv_bld_mmbox(a->dim);
        if (!a->box) return nullptr;
    }
    if (a->box->max[0] < a->box->min[0] && a->sp1 && a->sp1->P) {
        // This first call has no input box, so the inverted corners do not enter the result. The
        // walk then grows the box from sp1's point; meeting that point again changes nothing.
        kv_box_add_pt(nullptr, a->sp1->P, a->box, a->dim);
        each_node(a, [&](KV_SPOINT* node) {
            if (node->P) kv_box_add_pt(a->box, node->P, a->box, a->dim);
        });
    }
    return a->box;
}

// Marking the box stale forces array_box to recompute it. An array that had no box is given one.
int array_update_box(KV_OB* ob)
{
    kv_box_set_stale(as_array(ob)->box);
    array_box(ob);
    return 0;
}

int array_get_box(KV_OB* ob, double* min, double* max)
{
    // A query can therefore allocate or refill the box.
    return kv_box_to_corners(array_box(ob), min, max, as_array(ob)->dim);
}

int array_put_box(KV_OB* ob, const double* min, const double* max)
{
    KV_SP_ARRAY* a = as_array(ob);
    return kv_box_from_corners(&a->box, min, max, a->dim);
}

int array_dim(KV_OB* ob)
{
    return as_array(ob)->dim;
}

int array_mirror(KV_OB* ob, const double* p, const double* n)
{
    int result = each_point(as_array(ob), [&](KV_POINT* pt) { return kv_mirror(pt, p, n); });
    // Recomputed from the points, because the mirror image of an axis-aligned box in a slanted
    // plane is no longer axis-aligned.
    array_update_box(ob);
    return result;
}

int array_scale(KV_OB* ob, const double* p, double s)
{
    KV_SP_ARRAY* a = as_array(ob);
    int result = each_point(a, [&](KV_POINT* pt) { return kv_scale(pt, p, s); });
    // Scaling about a point keeps the box aligned with the axes, so an existing box is scaled
    // without another walk. None is made if there was none.
    if (a->box && kv_box_scale(a->box, p, s, a->dim) != 0) result = -1;
    return result;
}

int array_transform(KV_OB* ob, double** rows)
{
    int result = each_point(as_array(ob), [&](KV_POINT* pt) { return kv_transform(pt, rows); });
    // A general matrix can turn the grid, so the box is taken anew from the moved points.
    array_update_box(ob);
    return result;
}

int array_translate(KV_OB* ob, const double* v)
{
    KV_SP_ARRAY* a = as_array(ob);
    int result = each_point(a, [&](KV_POINT* pt) { return kv_translate(pt, v); });
    // A shift keeps the size of the box, so its corners move with the points.
    if (a->box && kv_box_translate(a->box, v, a->dim) != 0) result = -1;
    return result;
}

KV_CLASS array_class = {
    .parent = 0,
    .name = "KV_SP_ARRAY",
    .reserved = 0,
    .size = sizeof(KV_SP_ARRAY),
    .messages = &messages_sp_array,
    .check = array_check,
    .compare = array_compare,
    .copy = array_copy,
    .create = array_create,
    .del = array_delete,
    .print = array_print,
    .read = array_read,
    .write = array_write,
    .next = array_none,
    .prev = array_none,
    .owner = array_none,
    .component = array_component,
    .num_components = array_num_components,
    .mem_size = array_mem_size,
    .draw = array_draw,
    .box = array_box,
    .update_box = array_update_box,
    .get_box = array_get_box,
    .put_box = array_put_box,
    .dim = array_dim,
    .mirror = array_mirror,
    .scale = array_scale,
    .transform = array_transform,
    .translate = array_translate,
};

}  // namespace

KV_CLASS** kv_register_sp_array(KV_CLASS** table)
{
    array_class.parent = KV_GOB_ID;
    table[KV_SP_ARRAY_ID] = &array_class;
    return table;
}
