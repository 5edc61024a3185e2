// kv_list.cpp: the KV_LIST class record, its slots and its link operations.
//
// Transforms never change an object the list does not own: such a member
// is first replaced in its link by a copy the list owns.
#include "kv/object/kv_list.h"

#include "kv/eval/kv_mmbox.h"
#include "kv/object/kv_alloc.h"
#include "kv/object/kv_box.h"
#include "kv/object/kv_ob.h"
#include "kv/object/kv_stream.h"

namespace {

// Implements a list of objects as a circular, doubly linked ring of links, with link0 as its head
// and link as a cursor. kv_list_add inserts after the cursor and kv_list_remove takes out the link
// under it, and the copy, read and delete slots are built on these two. Each link records whether
// the list owns its object, which decides if removal deletes it and if a transform must copy it
// first. The box is kept between calls and computed again once stale. The check and compare slots
// return indexes into the message tables below.
const char* const check_msgs[] = {
    "0: 12 (number of valid KV_LIST kv_check() messages)",
    "1: The KV_LIST object class record is corrupt.",
    "2: List has length < 0",
    "3: List has length == 0 and ->link0 is not NULL",
    "4: List has length == 0 and ->link is not NULL",
    "5: List has length > 0 and ->link0 is NULL",
    "6: List contains a bad object",
    "7: A link has NULL ->next",
    "8: A link has NULL ->prev",
    "9: link->next->prev != link",
    "10: link->prev->next != link",
    "11: list->length != number of links",
    "12: list->link not in loop beginning with list->link0",
};
const char* const compare_msgs[] = {
    "0: 2 (number of valid KV_LIST kv_compare() messages)",
    "1: Lists have different lengths",
    "2: Lists have different objects",
};
const KV_MESSAGES messages = {check_msgs, compare_msgs};

KV_LIST* as_list(KV_OB* ob)
{
    return static_cast<KV_LIST*>(ob);
}

int list_check(KV_OB* ob)
{
    KV_LIST* l = as_list(ob);
    if (kv_check_class(l->rec, KV_GOB_ID, "KV_LIST", sizeof(KV_LIST))) return 1;
    if (l->length < 0) return 2;
    if (l->length == 0) {
        if (l->link0) return 3;
        if (l->link) return 4;
        return 0;
    }
    if (!l->link0) return 5;
    bool met = false;
    KV_LIST_LINK* k = l->link0;
    // The walk is limited to length steps, so a broken ring cannot trap it. With length 3 and a
    // ring of 2, the head comes back at count 2 and gives 11; with a ring of 4 the loop runs out
    // and also gives 11. Links without an object pass.
    for (int count = 1; count <= l->length; ++count) {
        if (k->ob && kv_check(k->ob) != 0) return 6;
        if (!k->next) return 7;
        if (!k->prev) return 8;
        if (k->next->prev != k) return 9;
        if (k->prev->next != k) return 10;
        if (k == l->link) met = true;
        k = k->next;
        if (k == l->link0) {
            if (count != l->length) return 11;
            // A null cursor is accepted; one that is set must have been met on the way round.
            return l->link && !met ? 12 : 0;
        }
    }
    return 11;
}

int list_compare(KV_OB* oa, KV_OB* ob)
{
    KV_LIST* a = as_list(oa);
    KV_LIST* b = as_list(ob);
    if (a->length != b->length) return 1;
    KV_LIST_LINK* p = a->link0;
    KV_LIST_LINK* q = b->link0;
    // Objects are paired by position from the head, so order matters, while ownership and the
    // cursor take no part.
    for (int i = 0; i < a->length && p && q; ++i, p = p->next, q = q->next)
        if (kv_compare(p->ob, q->ob) != 0) return 2;
    return 0;
}

KV_OB* list_create()
{
    return kv_alloc_ob(KV_LIST_ID, sizeof(KV_LIST));
}

int list_delete(KV_OB** pob)
{
    KV_LIST* l = as_list(*pob);
    int result = 0;
    // Starting at the head makes each removal hand the cursor to the following link, until the
    // ring is empty. The length is saved first because kv_list_remove lowers it.
    l->link = l->link0;
    const int length = l->length;
    for (int i = 0; i < length; ++i)
        if (kv_list_remove(l) != 0) result = -1;
    // Links left over count as a failure, but the list itself is still freed.
    if (l->length != 0 || l->link0) result = -1;
    kv_mmbox_free(&l->box, l->dim);
    l->rec = 0;
    kv_free(pob, sizeof(KV_LIST));
    return result;
}

KV_OB* list_copy(KV_OB* ob)
{
    KV_LIST* src = as_list(ob);
    KV_LIST* copy = as_list(kv_new(KV_LIST_ID));
    if (!copy) return nullptr;
    KV_LIST_LINK* k = src->link0;
    for (int i = 0; i < src->length && k; ++i, k = k->next) {
        KV_OB* member = nullptr;
        if (k->ob) {
            // The copy is deep: it owns every member it holds, even where the source only refers
            // to one. Links without an object are copied as such.
            member = kv_copy(k->ob);
            if (!member) {
                KV_OB* c = copy;
                kv_delete(&c);
                return nullptr;
            }
        }
        // The cursor moves to each new link, so the source order is kept and the copy's cursor
        // ends on its last link.
        kv_list_add(copy, member, 1);
    }
    return copy;
}

int list_print(KV_OB* ob, int level)
{
    KV_LIST* l = as_list(ob);
    if (level <= 0) return 0;
    kv_printf("The list has %d links and dimension %d.\n", l->length, l->dim);
    // Level 1 stops after the summary line; level 2 also prints the members, each at level 1.
    if (level == 1) return 0;
    int result = 0;
    KV_LIST_LINK* k = l->link0;
    for (int i = 0; i < l->length && k; ++i, k = k->next)
        if (k->ob && kv_print(k->ob, level - 1) != 0) result = -1;
    return result;
}

int list_read(void* stream, KV_OB* ob)
{
    KV_LIST* l = as_list(ob);
    int32_t length = 0;
    // The count is checked before any member is read. A later failure leaves the members read so
    // far in the list.
    if (kv_read_i32(stream, &length) != 0 || length < 0 || length > KV_MAX_STREAM_COUNT) return -1;
    for (int32_t i = 0; i < length; ++i) {
        KV_OB* member = kv_read(stream);
        if (!member) return -1;
        // The cursor is put on the last link so that the insertion below appends, wherever the
        // cursor stood before.
        l->link = l->link0 ? l->link0->prev : nullptr;
        const int before = l->length;
        kv_list_add(l, member, 1);
        // kv_list_add returns nothing, so an unchanged length is the sign of failure. The member
        // then still belongs to this function.
        if (l->length == before) {
            kv_delete(&member);  // the link could not be made
            return -1;
        }
    }
    l->link = l->link0;
    return 0;
}

int list_write(KV_OB* ob, void* stream)
{
    KV_LIST* l = as_list(ob);
    if (l->length < 0 || kv_write_i32(stream, l->length) != 0) return -1;
    KV_LIST_LINK* k = l->link0;
    for (int i = 0; i < l->length; ++i, k = k->next)
        if (!k || !k->ob || kv_write(k->ob, stream) != 0) return -1;
    return 0;
}

KV_OB* list_none(KV_OB*)
{
    return nullptr;
}

KV_OB* list_component(KV_OB* ob, int i)
{
    KV_LIST* l = as_list(ob);
    if (l->length <= 0 || !l->link0) return nullptr;
    // Indexes wrap. With length 3, 4 becomes 1, and -4 leaves remainder -1, which becomes 2.
    // Values from -2 to 2 are left as they are, negative ones stepping back from the head, so -1
    // gives the last member.
    if (i <= -l->length || i >= l->length) {
        i %= l->length;
        if (i < 0) i += l->length;
    }
    KV_LIST_LINK* k = l->link0;
    for (; k && i > 0; --i) k = k->next;
    for (; k && i < 0; ++i) k = k->prev;
    return k ? k->ob : nullptr;
}

int list_num_components(KV_OB* ob)
{
    return as_list(ob)->length;
}

size_t list_mem_size(KV_OB* ob)
{
    KV_LIST* l = as_list(ob);
    size_t size = sizeof(KV_LIST);
    KV_LIST_LINK* k = l->link0;
    for (int i = 0; i < l->length && k; ++i, k = k->next) {
        size += sizeof(KV_LIST_LINK);
        if (k->ob) size += kv_mem_size(k->ob);
    }
    return size;
}

int list_draw(KV_OB* ob)
{
    KV_LIST* l = as_list(ob);
    int result = 0;
    KV_LIST_LINK* k = l->link0;
    for (int i = 0; i < l->length && k; ++i, k = k->next)
        if (k->ob && kv_draw(k->ob) != 0) result = -1;
    return result;
}

int list_dim(KV_OB* ob)
{
    // This is the first member's dimension, while the dim field holds the largest one added. With
    // members of 2 and 3 coordinates in that order, the slot gives 2 and the field 3.
    return kv_dim(list_component(ob, 0));
}

KV_BOX* list_box(KV_OB* ob)
{
    KV_LIST* l = as_list(ob);
    // The box has the coordinates of the largest member (the dim field);
    // a member of fewer coordinates counts as 0 in the others.
    const int n = l->dim;
    if (kv_dim(l) < 1 || n < 1) return nullptr;
    // A max[0] below min[0] marks a stale box; otherwise the stored box is returned without
    // visiting the members.
    if (l->box && !(l->box->max[0] < l->box->min[0])) return l->box;
    if (!l->box) {
        l->box = kv_bld_mmbox(n);
        if (!l->box) return nullptr;
    }
    bool any = false;
    KV_LIST_LINK* k = l->link0;
    for (int i = 0; i < l->length && k; ++i, k = k->next) {
        const int md = k->ob ? kv_dim(k->ob) : -1;
        KV_BOX* mb = md >= 1 ? kv_obj_box(k->ob) : nullptr;
        if (!mb) continue;
        // The first member with a box overwrites the old corners and later ones only widen them.
        // In a list of dimension 3, a planar member gives z from 0 to 0, and a second member with
        // z from 3 to 6 widens that to 0 to 6.
        for (int c = 0; c < n; ++c) {
            const double lo = c < md ? mb->min[c] : 0.0;
            const double hi = c < md ? mb->max[c] : 0.0;
            if (!any || lo < l->box->min[c]) l->box->min[c] = lo;
            if (!any || hi > l->box->max[c]) l->box->max[c] = hi;
        }
        any = true;
    }
    if (!any) {
        // With nothing to bound, the box is marked stale so that the next call does not take its
        // contents for a result.
        kv_box_set_stale(l->box);
        return nullptr;
    }
    return l->box;
}

int list_update_box(KV_OB* ob)
{
    // Marking the box stale first keeps list_box from returning early with the old corners. The
    // result is 0 even when no box can be made.
    kv_box_set_stale(as_list(ob)->box);
    list_box(ob);
    return 0;
}

int list_get_box(KV_OB* ob, double* min, double* max)
{
    return kv_box_to_corners(list_box(ob), min, max, as_list(ob)->dim);
}

int list_put_box(KV_OB* ob, const double* min, const double* max)
{
    KV_LIST* l = as_list(ob);
    return kv_box_from_corners(&l->box, min, max, l->dim);
}

// Every member, owned first when the list did not own it, goes through op;
// -1 when any failed (the others are still done).  The caller's vectors and
// matrices have the list's dimension (its first member's): a member with
// more coordinates (or, for a matrix, another number) would be read past
// them, so it is left alone and counts as failed.  The box is made stale:
// it no longer bounds the moved members.
template <class Op> int each_owned_member(KV_LIST* l, bool same_dim, Op op)
{
    int result = 0;
    const int dim = kv_dim(l);
    KV_LIST_LINK* k = l->link0;
    for (int i = 0; i < l->length && k; ++i, k = k->next) {
        if (!k->ob) continue;
        const int md = kv_dim(k->ob);
        // For a list of dimension 2, a member of 3 coordinates is refused; one of 1 coordinate is
        // moved unless same_dim is set.
        if (md > dim || (same_dim && md != dim)) {
            result = -1;
            continue;
        }
        if (!k->owned) {
            KV_OB* copy = kv_copy(k->ob);
            if (!copy) {
                result = -1;
                continue;
            }
            k->ob = copy;
            // The flag makes the list delete this copy later. The object it replaces is not
            // deleted, since the list never owned it. A failed copy leaves the link unchanged.
            k->owned = 1;
        }
        if (op(k->ob) != 0) result = -1;
    }
    kv_box_set_stale(l->box);
    return result;
}

int list_mirror(KV_OB* ob, const double* p, const double* n)
{
    return each_owned_member(as_list(ob), false, [&](KV_OB* m) { return kv_mirror(m, p, n); });
}

int list_scale(KV_OB* ob, const double* p, double s)
{
    return each_owned_member(as_list(ob), false, [&](KV_OB* m) { return kv_scale(m, p, s); });
}

int list_transform(KV_OB* ob, double** rows)
{
    return each_owned_member(as_list(ob), true, [&](KV_OB* m) { return kv_transform(m, rows); });
}

int list_translate(KV_OB* ob, const double* v)
{
    return each_owned_member(as_list(ob), false, [&](KV_OB* m) { return kv_translate(m, v); });
}

KV_CLASS list_class = {
    .parent = 0,
    .name = "KV_LIST",
    .reserved = 0,
    .size = sizeof(KV_LIST),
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

KV_CLASS** kv_register_list(KV_CLASS** table)
{
    list_class.parent = KV_GOB_ID;
    table[KV_LIST_ID] = &list_class;
    return table;
}

// Adds a link after the cursor and moves the cursor to it, so repeated calls keep their order.
// With A and B in the ring and the cursor on A, adding C gives A, C, B with the cursor on C. A
// failed allocation leaves the list unchanged, and ownership of the object stays with the caller.
void kv_list_add(KV_LIST* list, KV_OB* ob, int owned)
{
    if (!list) return;
    KV_LIST_LINK* k = static_cast<KV_LIST_LINK*>(kv_alloc_zero(1, sizeof(KV_LIST_LINK)));
    if (!k) return;
    const int d = ob ? kv_dim(ob) : -1;
    if (d > list->dim) {
        // The box's corners have the old number of coordinates.
        kv_mmbox_free(&list->box, list->dim);
        list->dim = d;
    }
    k->ob = ob;
    k->owned = owned & 1;
    if (!list->link0) {
        k->next = k->prev = k;
        list->link0 = list->link = k;
    } else {
        // Without a cursor, the new link goes at the end, just before the head.
        if (!list->link) list->link = list->link0->prev;
        KV_LIST_LINK* at = list->link;
        k->prev = at;
        k->next = at->next;
        // The old successor is reached through at->next, so its prev must be set before at->next
        // is overwritten.
        at->next->prev = k;
        at->next = k;
        list->link = k;
    }
    ++list->length;
}

int kv_list_remove(KV_LIST* list)
{
    if (!list) return -1;
    KV_LIST_LINK* k = list->link;
    // A null cursor is a success only when the list is really empty; otherwise there is no link to
    // pick and the call fails.
    if (!k) return list->length == 0 && !list->link0 ? 0 : -1;
    int result = 0;
    // If the member's deletion fails, the link is still taken out and the failure is only
    // reported.
    if (k->owned && k->ob && kv_delete(&k->ob) != 0) result = -1;
    // A link that is its own successor is the last one, so head and cursor become null. Removing
    // the head A from A, B, C makes B both head and cursor.
    KV_LIST_LINK* next = k->next != k ? k->next : nullptr;
    if (list->link0 == k) list->link0 = next;
    if (next) {
        k->prev->next = next;
        next->prev = k->prev;
    }
    list->link = next;
    kv_free(&k, sizeof(KV_LIST_LINK));
    --list->length;
    if (list->length <= 0 || !list->link0) {
        list->link0 = list->link = nullptr;
        list->length = 0;
    }
    return result;
}

// Returns the object under the cursor, then moves on. The ring has no end, so the caller must
// count by length to stop after one round. Null can also mean a link that has no object.
KV_OB* kv_list_next_ob(KV_LIST* list)
{
    if (!list || list->length <= 0 || !list->link) return nullptr;
    KV_OB* ob = list->link->ob;
    list->link = list->link->next;
    return ob;
}
