// kv_cpl_list.cpp: the KV_CPL_LIST class.
#include "kv/object/kv_cpl_list.h"

#include "kv/eval/kv_mmbox.h"
#include "kv/object/kv_alloc.h"
#include "kv/object/kv_box.h"
#include "kv/object/kv_ob.h"
#include "kv/object/kv_stream.h"

namespace {

// Implements a doubly linked list of KV_CP_LIST objects whose operations are reached through
// list_class, which kv_register_cpl_list puts into the class table. The members are chained by
// their own next and prev fields, and n, cpl1 and cpln have to change together, which
// kv_cpl_list_add does for copying and reading alike. The list owns its members and one cached box
// of three coordinates. That box counts as stale while max[0] < min[0]: adding, mirroring and
// transforming mark it, scaling and translating move it along, and list_box rebuilds it from the
// members' boxes when asked.
const char* const check_msgs[] = {
    "0: 9 (number of valid KV_CPL_LIST kv_check() messages)",
    "1: The KV_CPL_LIST object class record is corrupt.",
    "2: ->n < 0",
    "3: ->n == 0 but ->cpl1 != NULL",
    "4: ->n == 0 but ->cpln != NULL",
    "5: fewer than ->n KV_CP_LISTs in list",
    "6: there is a bad KV_CPOINT in the list",
    "7: ->cpl1->prev != NULL",
    "8: ->cpln->next != NULL",
    "9: the n-th KV_CP_LIST != ->cpln",
};
// list_compare returns an index into this table, as list_check does into check_msgs, so a new
// return code needs its text at the same position and a new count in entry 0.
const char* const compare_msgs[] = {
    "0: 4 (number of valid KV_CPL_LIST kv_compare() messages)",
    "1: Different values of ->n",
    "2: Different KV_CP_LISTS the KV_CPL_LISTs",
    "3: The first list has fewer than ->n KV_CP_LISTs",
    "4: The second list has fewer than ->n KV_CP_LISTs",
};
const KV_MESSAGES messages = {check_msgs, compare_msgs};

constexpr int kBoxDim = 3;

KV_CPL_LIST* as_list(KV_OB* ob)
{
    return static_cast<KV_CPL_LIST*>(ob);
}

// The first coordinate alone carries the mark. A box with min[0] == max[0] is still valid, as a
// list lying in one plane of constant x has such a box.
bool stale(const KV_BOX* box)
{
    return box->max[0] < box->min[0];
}

// Returns 0 or the number of the first rule broken. The walk is bounded by n, so a ring cannot
// trap it; a chain that goes on after n members is caught by the last member's next.
int list_check(KV_OB* ob)
{
    KV_CPL_LIST* l = as_list(ob);
    if (kv_check_class(l->rec, KV_GOB_ID, "KV_CPL_LIST", sizeof(KV_CPL_LIST))) return 1;
    if (l->n < 0) return 2;
    if (l->n == 0) {
        if (l->cpl1) return 3;
        return l->cpln ? 4 : 0;
    }
    KV_CP_LIST* m = l->cpl1;
    KV_CP_LIST* last = nullptr;
    for (int i = 0; i < l->n; ++i, m = m->next) {
        if (!m) return 5;
        if (kv_check(m) != 0) return 6;
        last = m;
    }
    // n is above 0 and the loop has passed, so cpl1 and last are both non-null from here on.
    if (l->cpl1->prev) return 7;
    if (last->next) return 8;
    return last == l->cpln ? 0 : 9;
}

// Members are compared pairwise in list order, so the same members in another order count as
// different. The cached boxes take no part.
int list_compare(KV_OB* oa, KV_OB* ob)
{
    KV_CPL_LIST* a = as_list(oa);
    KV_CPL_LIST* b = as_list(ob);
    if (a->n != b->n) return 1;
    KV_CP_LIST* p = a->cpl1;
    KV_CP_LIST* q = b->cpl1;
    for (int i = 0; i < a->n; ++i, p = p->next, q = q->next) {
        if (!p) return 3;
        if (!q) return 4;
        if (kv_compare(p, q) != 0) return 2;
    }
    return 0;
}

KV_OB* list_create()
{
    return kv_alloc_ob(KV_CPL_LIST_ID, sizeof(KV_CPL_LIST));
}

int list_delete(KV_OB** pob)
{
    KV_CPL_LIST* l = as_list(*pob);
    kv_mmbox_free(&l->box, kBoxDim);
    KV_CP_LIST* m = l->cpl1;
    // Cuts the link from a predecessor to the first member. On a ring this gives the last member a
    // null next, without which the walk below would come back to a member already deleted.
    if (m && m->prev) {
        m->prev->next = nullptr;
        m->prev = nullptr;
    }
    while (m) {
        KV_CP_LIST* next = m->next;
        // next is saved first, then both links are cleared so that the member goes to kv_delete as
        // a single object that refers to no neighbour.
        m->next = m->prev = nullptr;
        KV_OB* dead = m;
        kv_delete(&dead);
        m = next;
    }
    kv_free(pob, sizeof(KV_CPL_LIST));
    return 0;
}

// Copies each member with kv_copy and appends it. The source's box is not carried over; list_box
// works one out for the copy.
KV_OB* list_copy(KV_OB* ob)
{
    KV_CPL_LIST* src = as_list(ob);
    KV_OB* copy = kv_new(KV_CPL_LIST_ID);
    if (!copy) return nullptr;
    KV_CP_LIST* m = src->cpl1;
    for (int i = 0; i < src->n && m; ++i, m = m->next) {
        // A member that cannot be copied fails the copy: a shorter list
        // would pass for a good one.
        KV_OB* c = kv_copy(m);
        if (!c) {
            kv_delete(&copy);
            return nullptr;
        }
        kv_cpl_list_add(as_list(copy), static_cast<KV_CP_LIST*>(c));
    }
    return copy;
}

// Level 0 prints nothing, level 1 the list's own fields, and higher levels also the members at
// level - 2, so level 3 prints each member at level 1. A failing member makes the result -1 but
// the others are still printed.
int list_print(KV_OB* ob, int level)
{
    KV_CPL_LIST* l = as_list(ob);
    if (level <= 0) return 0;
    kv_printf("cpoint list list pointer: %p\n", static_cast<void*>(l));
    kv_printf("->n                %d\n", l->n);
    kv_printf("->cpl1             %p\n", static_cast<void*>(l->cpl1));
    kv_printf("->cpln             %p\n", static_cast<void*>(l->cpln));
    kv_box_print(l->box, kBoxDim);
    if (level == 1) return 0;
    int result = 0;
    KV_CP_LIST* m = l->cpl1;
    for (int i = 0; i < l->n && m; ++i, m = m->next)
        if (kv_print(m, level - 2) != 0) result = -1;
    return result;
}

// Reads what list_write produces: a 1 before each member, a 0 after the last, then the box. Two
// members give 1, member, 1, member, 0, box. As no count comes first, KV_MAX_STREAM_COUNT is what
// bounds the loop.
int list_read(void* stream, KV_OB* ob)
{
    KV_CPL_LIST* l = as_list(ob);
    for (;;) {
        int32_t marker = 0;
        if (kv_read_i32(stream, &marker) != 0) return -1;
        if (marker == 0) break;
        if (marker != 1 || l->n >= KV_MAX_STREAM_COUNT) return -1;
        // A member that cannot be read leaves the stream inside its body: the
        // whole list fails (the caller deletes what was read).
        KV_OB* m = kv_read_as(stream, KV_CP_LIST_ID);
        if (!m) return -1;
        kv_cpl_list_add(l, static_cast<KV_CP_LIST*>(m));
    }
    // The box has to come after the members, because each kv_cpl_list_add marks the list's box
    // stale.
    return kv_box_read_dim(stream, kBoxDim, &l->box);
}

int list_write(KV_OB* ob, void* stream)
{
    KV_CPL_LIST* l = as_list(ob);
    if (l->n < 0) return -1;
    KV_CP_LIST* m = l->cpl1;
    for (int i = 0; i < l->n && m; ++i, m = m->next)
        if (kv_write_i32(stream, 1) != 0 || kv_write(m, stream) != 0) return -1;
    if (kv_write_i32(stream, 0) != 0) return -1;
    return kv_box_write(l->box, kBoxDim, stream);
}

KV_OB* list_none(KV_OB*)
{
    return nullptr;
}

// The index wraps both ways. With n = 3, i = 4 gives member 1, and i = -1 leaves the remainder -1,
// corrected to 2, the last member. The test for n <= 0 also prevents a division by zero.
KV_OB* list_component(KV_OB* ob, int i)
{
    KV_CPL_LIST* l = as_list(ob);
    if (l->n <= 0) return nullptr;
    int k = i % l->n;
    if (k < 0) k += l->n;
    KV_CP_LIST* m = l->cpl1;
    for (; m && k > 0; --k) m = m->next;
    return m;
}

int list_num_components(KV_OB* ob)
{
    return as_list(ob)->n;
}

size_t list_mem_size(KV_OB* ob)
{
    KV_CPL_LIST* l = as_list(ob);
    size_t size = sizeof(KV_CPL_LIST) + sizeof(KV_BOX) + 2 * kBoxDim * sizeof(double);
    KV_CP_LIST* m = l->cpl1;
    for (int i = 0; i < l->n && m; ++i, m = m->next) size += kv_mem_size(m);
    return size;
}

// Goes on after a failure, so one bad member does not keep the rest from being drawn or moved; the
// result then is -1.
template <class Op> int each_member(KV_CPL_LIST* l, Op op)
{
    int result = 0;
    KV_CP_LIST* m = l->cpl1;
    for (int i = 0; i < l->n && m; ++i, m = m->next)
        if (op(m) != 0) result = -1;
    return result;
}

int list_draw(KV_OB* ob)
{
    return each_member(as_list(ob), [](KV_OB* m) { return kv_draw(m); });
}

// The returned box stays the list's own. Null means an empty list, no memory, or no member that
// has a box.
KV_BOX* list_box(KV_OB* ob)
{
    KV_CPL_LIST* l = as_list(ob);
    if (l->n <= 0 || !l->cpl1) return nullptr;
    if (!l->box) {
        l->box = kv_bld_mmbox(kBoxDim);
        if (!l->box) return nullptr;
    }
    if (!stale(l->box)) return l->box;
    bool filled = false;
    KV_CP_LIST* m = l->cpl1;
    for (int i = 0; i < l->n && m; ++i, m = m->next) {
        // Only coordinates that both the member and the box have are used: a member of dimension 5
        // contributes its first 3.
        const int d = m->dim < kBoxDim ? m->dim : kBoxDim;
        KV_BOX* b = d > 0 ? kv_obj_box(m) : nullptr;
        if (!b) continue;
        if (!filled) {
            // A flat member lies in z = 0.
            for (int c = d; c < kBoxDim; ++c) l->box->min[c] = l->box->max[c] = 0.0;
            kv_box_copy(b, l->box, d);
            filled = true;
        } else {
            kv_box_union(l->box, b, l->box, d);
        }
    }
    return filled ? l->box : nullptr;
}

int list_update_box(KV_OB* ob)
{
    kv_box_set_stale(as_list(ob)->box);
    return 0;
}

int list_get_box(KV_OB* ob, double* min, double* max)
{
    KV_CPL_LIST* l = as_list(ob);
    if (!l->box) return -1;
    return kv_box_to_corners(l->box, min, max, kBoxDim);
}

int list_put_box(KV_OB* ob, const double* min, const double* max)
{
    return kv_box_from_corners(&as_list(ob)->box, min, max, kBoxDim);
}

// Gives the largest member dimension, 0 for an empty list. The lambda returns 0 throughout, so the
// result of each_member carries nothing and is dropped.
int list_dim(KV_OB* ob)
{
    int d = 0;
    each_member(as_list(ob), [&](KV_OB* m) {
        const int k = kv_dim(m);
        if (k > d) d = k;
        return 0;
    });
    return d;
}

// The box's coordinates a vector of the list's dimension can move.
int box_dim(KV_OB* ob)
{
    const int d = list_dim(ob);
    return d < kBoxDim ? d : kBoxDim;
}

// The box is marked stale even when a member fails, since the other members may have moved
// already.
int list_mirror(KV_OB* ob, const double* p, const double* n)
{
    int result = each_member(as_list(ob), [&](KV_OB* m) { return kv_mirror(m, p, n); });
    list_update_box(ob);
    return result;
}

// An axis-parallel box stays one under scaling, so the cached box is scaled too instead of being
// rebuilt. For a list of dimension 2, d is 2 and the box's third coordinate is left alone.
int list_scale(KV_OB* ob, const double* p, double s)
{
    KV_CPL_LIST* l = as_list(ob);
    int result = each_member(l, [&](KV_OB* m) { return kv_scale(m, p, s); });
    const int d = box_dim(ob);
    if (l->box && d > 0 && kv_box_scale(l->box, p, s, d) != 0) result = -1;
    return result;
}

int list_transform(KV_OB* ob, double** rows)
{
    int result = each_member(as_list(ob), [&](KV_OB* m) { return kv_transform(m, rows); });
    list_update_box(ob);
    return result;
}

int list_translate(KV_OB* ob, const double* v)
{
    KV_CPL_LIST* l = as_list(ob);
    int result = each_member(l, [&](KV_OB* m) { return kv_translate(m, v); });
    const int d = box_dim(ob);
    if (l->box && d > 0 && kv_box_translate(l->box, v, d) != 0) result = -1;
    return result;
}

KV_CLASS list_class = {
    .parent = 0,
    .name = "KV_CPL_LIST",
    .reserved = 0,
    .size = sizeof(KV_CPL_LIST),
    .messages = &messages,
    .check = list_check,
    .compare = list_compare,
    .copy = list_copy,
    .create = list_create,
    .del = list_delete,
    .print = list_print,
    .read = list_read,
    .write = list_write,
    .next = list_none,
    .prev = list_none,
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

// Fills in the parent before the record becomes reachable through the table, and returns the
// table.
KV_CLASS** kv_register_cpl_list(KV_CLASS** table)
{
    list_class.parent = KV_GOB_ID;
    table[KV_CPL_LIST_ID] = &list_class;
    return table;
}

// Appends cp and takes it over: list_delete will delete it with the list. Its own links are
// overwritten, so it must not be in another list at that time. A null argument changes nothing.
void kv_cpl_list_add(KV_CPL_LIST* list, KV_CP_LIST* cp)
{
    if (!list || !cp) return;
    cp->next = nullptr;
    if (!list->cpl1) {
        cp->prev = nullptr;
        list->cpl1 = list->cpln = cp;
    } else {
        cp->prev = list->cpln;
        if (list->cpln) list->cpln->next = cp;
        list->cpln = cp;
    }
    ++list->n;
    kv_box_set_stale(list->box);
}
