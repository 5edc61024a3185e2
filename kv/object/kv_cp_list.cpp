// kv_cp_list.cpp: the KV_CP_LIST class.  Its points are handed to the point
// class's operations through a point record that borrows each coordinate
// array in turn; nothing is allocated per point.
#include "kv/object/kv_cp_list.h"

#include <cmath>

#include "kv/construct/kv_vtol.h"
#include "kv/eval/kv_cpoint.h"
#include "kv/eval/kv_mmbox.h"
#include "kv/object/kv_alloc.h"
#include "kv/object/kv_box.h"
#include "kv/object/kv_ob.h"
#include "kv/object/kv_stream.h"

namespace {

// Implements the KV_CP_LIST class, a doubly linked list of points with a cached bounding box, as a
// table of functions entered in the kernel's class table at registration. Every point shares the
// list's dim, and cp1, cpn and n have to agree, which the check function verifies. Drawing and the
// geometric operations lend each coordinate array to a temporary point record and call the point
// operation on it. Changing coordinates makes the cached box wrong, so mirror and transform
// recompute it from the points, while scale and translate apply the same change to the box.
const char* const check_msgs[] = {
    "0: 12 (number of valid KV_CP_LIST kv_check() messages)",
    "1: The KV_CP_LIST object class record is corrupt.",
    "2: ->dim < 0",
    "3: ->n < 0",
    "4: ->n != number of cpoints in list",
    "5: ->cp1->prev is not NULL",
    "6: ->cpn->next is not NULL",
    "7: ->n is zero and ->cp1 is not NULL",
    "8: ->n is zero and ->cpn is not NULL",
    "9: ->box is incorrectly set",
    "10: ->n > 0 and ->cp1 is NULL",
    "11: ->n > 0 and ->cpn is NULL",
    "12: a point has a NaN or infinite coordinate",
};
// A text's index is the code list_compare returns, and entry 0 states how many codes there are. A
// new code needs its text at the matching index and a new count in entry 0; check_msgs follows the
// same scheme for list_check.
const char* const compare_msgs[] = {
    "0: 5 (number of valid KV_CP_LIST kv_compare() messages)",
    "1: Different dimensions.",
    "2: Different number of points",
    "3: Points have different values",
    "4: NULL cpoint found",
    "5: Different bounding boxes",
};
const KV_MESSAGES messages = {check_msgs, compare_msgs};

KV_CP_LIST* as_list(KV_OB* ob)
{
    return static_cast<KV_CP_LIST*>(ob);
}

// A negative dim counts as 0; cast directly to size_t it would become a huge size.
size_t coord_bytes(int dim)
{
    return sizeof(double) * static_cast<size_t>(dim > 0 ? dim : 0);
}

// A point record borrowing one coordinate array at a time.
KV_POINT borrowed_point(int dim)
{
    KV_POINT pt{};
    pt.rec = KV_POINT_ID;
    pt.dim = dim;
    return pt;
}

// Returns the code of the first rule broken, so the order matters: the ends and length of the list
// are confirmed before the outer links are examined, and the coordinates come last.
int list_check(KV_OB* ob)
{
    KV_CP_LIST* l = as_list(ob);
    if (kv_check_class(l->rec, KV_GOB_ID, "KV_CP_LIST", sizeof(KV_CP_LIST))) return 1;
    if (l->dim < 0) return 2;
    if (l->n < 0) return 3;
    if (l->n > 0) {
        if (!l->cp1) return 10;
        if (!l->cpn) return 11;
        KV_CPOINT* p = l->cp1;
        int count = 1;
        // Stops at cpn, after n nodes or at the end of the links, so a looped list cannot hold it.
        // With n = 3 and cpn on the second node it stops at count 2, and the mismatch gives code
        // 4.
        while (p != l->cpn && count < l->n && p->next) {
            p = p->next;
            ++count;
        }
        if (p != l->cpn || count != l->n) return 4;
        if (l->cp1->prev) return 5;
        if (l->cpn->next) return 6;
    } else {
        if (l->cp1) return 7;
        if (l->cpn) return 8;
    }
    if (kv_box_check(l->box, l->dim)) return 9;
    KV_CPOINT* p = l->cp1;
    for (int i = 0; i < l->n && p; ++i, p = p->next)
        for (int c = 0; c < l->dim && p->P; ++c)
            if (!std::isfinite(p->P[c])) return 12;
    return 0;
}

// Points are compared position by position, so the same points in another order differ.
// Coordinates are judged by kv_v_same_rel, not by exact equality.
int list_compare(KV_OB* oa, KV_OB* ob)
{
    KV_CP_LIST* a = as_list(oa);
    KV_CP_LIST* b = as_list(ob);
    if (a->dim != b->dim) return 1;
    if (a->n != b->n) return 2;
    KV_CPOINT* p = a->cp1;
    KV_CPOINT* q = b->cp1;
    for (int i = 0; i < a->n; ++i, p = p->next, q = q->next) {
        if (!p || !q) return 4;
        if (!p->P || !q->P || !kv_v_same_rel(p->P, q->P, a->dim)) return 3;
    }
    if (kv_box_compare(a->box, b->box, a->dim)) return 5;
    return 0;
}

// Builds a list of the same size first, then fills in the coordinates. A source point without an
// array leaves its counterpart as built, and a dim of 0 or less gives null.
KV_OB* list_copy(KV_OB* ob)
{
    KV_CP_LIST* src = as_list(ob);
    if (src->n < 0 || src->dim <= 0) return nullptr;
    KV_CP_LIST* copy = kv_bld_cp_list(nullptr, nullptr, src->n, src->dim);
    if (!copy) return nullptr;
    KV_CPOINT* p = src->cp1;
    KV_CPOINT* q = copy->cp1;
    for (int i = 0; i < src->n && p && q; ++i, p = p->next, q = q->next)
        if (p->P)
            for (int c = 0; c < src->dim; ++c) q->P[c] = p->P[c];
    return copy;
}

KV_OB* list_create()
{
    return kv_alloc_ob(KV_CP_LIST_ID, sizeof(KV_CP_LIST));
}

int list_delete(KV_OB** pob)
{
    KV_CP_LIST* l = as_list(*pob);
    // Points and box are freed while the object still exists, because both calls read l->dim. The
    // neighbouring lists are then joined to each other and are not deleted.
    kv_cpt_list_free(&l->cp1, l->dim);
    l->cpn = nullptr;
    if (l->next) l->next->prev = l->prev;
    if (l->prev) l->prev->next = l->next;
    l->next = l->prev = nullptr;
    kv_mmbox_free(&l->box, l->dim);
    kv_free(pob, sizeof(KV_CP_LIST));
    return 0;
}

int list_print(KV_OB* ob, int level)
{
    KV_CP_LIST* l = as_list(ob);
    if (level <= 0) return 0;
    kv_printf("cpl pointer: %p\n", static_cast<void*>(l));
    kv_printf("->next       %p\n", static_cast<void*>(l->next));
    kv_printf("->prev       %p\n", static_cast<void*>(l->prev));
    kv_printf("->dim        %d\n", l->dim);
    kv_printf("->n          %d\n", l->n);
    if (level == 1) return 0;
    kv_box_print(l->box, l->dim);
    KV_CPOINT* p = l->cp1;
    for (int i = 1; i <= l->n && p; ++i, p = p->next) {
        kv_printf("%3d: (", i);
        if (p->P)
            for (int c = 0; c < l->dim; ++c) kv_printf(" %g", p->P[c]);
        kv_printf(" )\n");
    }
    return 0;
}

int list_read(void* stream, KV_OB* ob)
{
    KV_CP_LIST* l = as_list(ob);
    int32_t n = 0, dim = 0;
    if (kv_read_i32(stream, &n) != 0 || kv_read_i32(stream, &dim) != 0) return -1;
    if (n < 0 || n > KV_MAX_STREAM_COUNT || dim <= 0 || dim > KV_MAX_STREAM_DIM) return -1;
    l->dim = dim;
    // Points are allocated one by one as they arrive, so a count larger
    // than the data costs no more memory than the data itself.
    for (int32_t i = 0; i < n; ++i) {
        // The new node is linked after the current last one, so the stream order becomes the list
        // order. cp1 is set only for the first node.
        KV_CPOINT* node = kv_bld_cpoint(nullptr, l->cpn, dim);
        if (!node) return -1;
        if (!l->cp1) l->cp1 = node;
        l->cpn = node;
        // Counted before its coordinates are read, so after a short read n still matches the nodes
        // linked and the delete function can free them all.
        ++l->n;
        if (kv_read_f64(stream, node->P, static_cast<size_t>(dim)) != 0) return -1;
    }
    return kv_box_read_dim(stream, dim, &l->box);
}

int list_write(KV_OB* ob, void* stream)
{
    KV_CP_LIST* l = as_list(ob);
    // The limits match those of list_read, so a list it would reject is refused before the first
    // byte is written.
    if (l->n < 0 || l->n > KV_MAX_STREAM_COUNT || l->dim <= 0 || l->dim > KV_MAX_STREAM_DIM)
        return -1;
    if (kv_write_i32(stream, l->n) != 0 || kv_write_i32(stream, l->dim) != 0) return -1;
    KV_CPOINT* p = l->cp1;
    for (int i = 0; i < l->n; ++i, p = p->next) {
        if (!p || !p->P) return -1;
        if (kv_write_f64(stream, p->P, static_cast<size_t>(l->dim)) != 0) return -1;
    }
    return kv_box_write(l->box, l->dim, stream);
}

KV_OB* list_next(KV_OB* ob)
{
    return as_list(ob)->next;
}
KV_OB* list_prev(KV_OB* ob)
{
    return as_list(ob)->prev;
}
KV_OB* list_none(KV_OB*)
{
    return nullptr;
}
KV_OB* list_component(KV_OB*, int)
{
    return nullptr;
}
int list_num_components(KV_OB* ob)
{
    return as_list(ob)->n;
}

// Estimates the storage from the counts: 10 points of dimension 3 add 10 times 24 bytes of
// coordinates plus 10 node records, and then the box. A negative n counts as no points.
size_t list_mem_size(KV_OB* ob)
{
    KV_CP_LIST* l = as_list(ob);
    const size_t points = static_cast<size_t>(l->n > 0 ? l->n : 0);
    return sizeof(KV_CP_LIST) + points * (coord_bytes(l->dim) + sizeof(KV_CPOINT)) +
           kv_box_mem_size(l->box, l->dim);
}

// An empty list draws nothing and succeeds, unlike each_point, which gives -1 for it. A point that
// fails turns the result to -1 but does not stop the rest.
int list_draw(KV_OB* ob)
{
    KV_CP_LIST* l = as_list(ob);
    if (l->dim < 1 || l->n < 1 || !l->cp1) return 0;
    KV_POINT pt = borrowed_point(l->dim);
    int result = 0;
    KV_CPOINT* p = l->cp1;
    for (int i = 0; i < l->n && p; ++i, p = p->next) {
        pt.array = p->P;
        if (kv_draw(&pt) != 0) result = -1;
    }
    return result;
}

KV_BOX* list_box(KV_OB* ob)
{
    KV_CP_LIST* l = as_list(ob);
    // The box counts as current only if it has extent in the first coordinate. Points with x from
    // 1 to 4 reuse it; if every x is 2, max[0] equals min[0] and the box is computed again on each
    // call.
    if (l->box && l->box->max[0] > l->box->min[0]) return l->box;
    if (l->n <= 0 || l->dim <= 0 || !l->cp1 || !l->cp1->P) return nullptr;
    if (!l->box) {
        l->box = kv_bld_mmbox(l->dim);
        if (!l->box) return nullptr;
    }
    KV_CPOINT* p = l->cp1;
    // A null source starts the box from the first point alone, dropping the stale values; the loop
    // then widens it in place.
    kv_box_add_pt(nullptr, p->P, l->box, l->dim);
    p = p->next;
    for (int i = 1; i < l->n && p; ++i, p = p->next) kv_box_add_pt(l->box, p->P, l->box, l->dim);
    return l->box;
}

// list_box returns a box that still looks current unchanged, so it is marked stale first to force
// the recomputation. The result is 0 even when an empty list yields no box.
int list_update_box(KV_OB* ob)
{
    KV_CP_LIST* l = as_list(ob);
    kv_box_set_stale(l->box);
    list_box(ob);
    return 0;
}

int list_get_box(KV_OB* ob, double* min, double* max)
{
    return kv_box_to_corners(list_box(ob), min, max, as_list(ob)->dim);
}

// Corners set here stay in use until the box is recomputed, since list_box does not compare them
// with the points.
int list_put_box(KV_OB* ob, const double* min, const double* max)
{
    KV_CP_LIST* l = as_list(ob);
    return kv_box_from_corners(&l->box, min, max, l->dim);
}

int list_dim(KV_OB* ob)
{
    return as_list(ob)->dim;
}

// Applies one point operation to every point; -1 for an empty list or
// when any point failed (the others are still done).
template <class Op> int each_point(KV_CP_LIST* l, Op op)
{
    if (l->dim < 1 || l->n < 1 || !l->cp1) return -1;
    KV_POINT pt = borrowed_point(l->dim);
    int result = 0;
    KV_CPOINT* p = l->cp1;
    for (int i = 0; i < l->n && p; ++i, p = p->next) {
        pt.array = p->P;
        if (op(&pt) != 0) result = -1;
    }
    return result;
}

int list_mirror(KV_OB* ob, const double* p, const double* n)
{
    KV_CP_LIST* l = as_list(ob);
    int result = each_point(l, [&](KV_POINT* pt) { return kv_mirror(pt, p, n); });
    // Recomputed from the points, because the axis-aligned box of mirrored points cannot in
    // general be derived from the old box. This runs even when a point failed, as the others have
    // moved.
    list_update_box(ob);
    return result;
}

int list_scale(KV_OB* ob, const double* p, double s)
{
    KV_CP_LIST* l = as_list(ob);
    int result = each_point(l, [&](KV_POINT* pt) { return kv_scale(pt, p, s); });
    // The existing box is scaled along with the points, which saves a pass over them. Without a
    // box nothing is created; list_box builds one when asked.
    if (l->box && kv_box_scale(l->box, p, s, l->dim) != 0) result = -1;
    return result;
}

int list_transform(KV_OB* ob, double** rows)
{
    KV_CP_LIST* l = as_list(ob);
    int result = each_point(l, [&](KV_POINT* pt) { return kv_transform(pt, rows); });
    list_update_box(ob);
    return result;
}

int list_translate(KV_OB* ob, const double* v)
{
    KV_CP_LIST* l = as_list(ob);
    int result = each_point(l, [&](KV_POINT* pt) { return kv_translate(pt, v); });
    if (l->box && kv_box_translate(l->box, v, l->dim) != 0) result = -1;
    return result;
}

// One static record serves all lists, and the class table stores its address. Slots not named here
// are zero, and parent gets its real value at registration.
KV_CLASS list_class = {
    .parent = 0,
    .name = "KV_CP_LIST",
    .reserved = 0,
    .size = sizeof(KV_CP_LIST),
    .messages = &messages,
    .check = list_check,
    .compare = list_compare,
    .copy = list_copy,
    .create = list_create,
    .del = list_delete,
    .print = list_print,
    .read = list_read,
    .write = list_write,
    .next = list_next,
    .prev = list_prev,
    .owner = list_none,
    .component = list_component,
    .num_components = list_num_components,
    .mem_size = list_mem_size,
    .draw = list_draw,
    .box = list_box,
    .update_box = list_update_box,
    .get_box = list_get_box,
    .put_box = list_put_box,
    .dim = list_dim,
    .mirror = list_mirror,
    .scale = list_scale,
    .transform = list_transform,
    .translate = list_translate,
};

}  // namespace

KV_CLASS** kv_register_cp_list(KV_CLASS** table)
{
    list_class.parent = KV_GOB_ID;
    table[KV_CP_LIST_ID] = &list_class;
    return table;
}

// For callers that changed coordinates directly: without the stale mark the cached box would be
// returned as it was. A null list is ignored.
void kv_cp_list_set_box(KV_CP_LIST* list)
{
    if (!list) return;
    kv_box_set_stale(list->box);
    kv_obj_box(list);
}
