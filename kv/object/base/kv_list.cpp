// kv_list.cpp: the KV_LIST class record, its slots and its link operations.
//
// Transforms never change an object the list does not own: such a member
// is first replaced in its link by a copy the list owns.
#include "kv/object/base/kv_list.h"

#include "kv/eval/numeric/kv_mmbox.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_node_list.h"

namespace {

// The number that check returns is the index of its message here, and entry 0 states how many
// follow. A new test needs its text at the matching index and a new count in entry 0.
const char* const check_msgs_list[] = {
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
const char* const compare_msgs_list[] = {
    "0: 2 (number of valid KV_LIST kv_compare() messages)",
    "1: Lists have different lengths",
    "2: Lists have different objects",
};
const KV_MESSAGES messages_list = {check_msgs_list, compare_msgs_list};

// The slot functions that kv_gob_class puts into the class record. KvGobSlots gives the null next,
// prev and owner; KvDimBoxSlots builds update_box, get_box and put_box on this struct's box and
// the list's dim field.
struct SlotsList : KvGobSlots, KvDimBoxSlots<SlotsList, KV_LIST> {
    static KV_LIST* as_list(KV_OB* ob) { return static_cast<KV_LIST*>(ob); }

    // op on the member of each of the first length links that has one; -1
    // when op failed for one.
    template <class Op> static int each_ob(KV_LIST* l, Op op)
    {
        return kv_nodes_each(l->link0, l->length,
                             [&](KV_LIST_LINK* k) { return k->ob ? op(k->ob) : 0; });
    }

    // Tests run from cheap to structural, and the first failure decides. Each pointer is tested
    // for null before the neighbour tests follow it, so a broken ring is reported rather than
    // dereferenced.
    static int check(KV_OB* ob)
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
        // Counting to length bounds the walk even when the ring never returns to link0. With
        // length 3, a ring of two links closes at count 2 and gives 11; a ring of five leaves the
        // loop after three steps and also gives 11.
        for (int count = 1; count <= l->length; ++count) {
            // A link without an object is valid; only an object that fails its own check makes the
            // list bad.
            if (k->ob && kv_check(k->ob) != 0) return 6;
            if (!k->next) return 7;
            if (!k->prev) return 8;
            if (k->next->prev != k) return 9;
            if (k->prev->next != k) return 10;
            if (k == l->link) met = true;
            k = k->next;
            if (k == l->link0) {
                if (count != l->length) return 11;
                return l->link && !met ? 12 : 0;
            }
        }
        return 11;
    }

    // A chain that ends early compares as equal so far.
    static int compare(KV_OB* oa, KV_OB* ob)
    {
        KV_LIST* a = as_list(oa);
        KV_LIST* b = as_list(ob);
        if (a->length != b->length) return 1;
        // Pairs are taken in order from link0, so the same members in another order, or in a ring
        // that starts elsewhere, give 2. Ownership and the current link are not compared.
        return kv_nodes_pair(
            a->link0, b->link0, a->length, 0, 0,
            [](KV_LIST_LINK* p, KV_LIST_LINK* q) { return kv_compare(p->ob, q->ob) != 0 ? 2 : 0; });
    }

    static KV_OB* create() { return kv_alloc_ob(KV_LIST_ID, sizeof(KV_LIST)); }

    static int del(KV_OB** pob)
    {
        KV_LIST* l = as_list(*pob);
        int result = 0;
        // Removal works on the current link, so starting at link0 deletes the members in list
        // order; each removal makes the following link both first and current.
        l->link = l->link0;
        // Kept apart because kv_list_remove lowers l->length on every pass; testing the field
        // itself would stop the loop about halfway.
        const int length = l->length;
        for (int i = 0; i < length; ++i)
            if (kv_list_remove(l) != 0) result = -1;
        if (l->length != 0 || l->link0) result = -1;
        // The box is released with the dim it was built for, so this must come before the list's
        // own memory goes. A failed member delete does not stop the teardown; it only turns the
        // result into -1.
        kv_mmbox_free(&l->box, l->dim);
        l->rec = 0;
        kv_free(pob, sizeof(KV_LIST));
        return result;
    }

    // The copy owns all its members, even those the source merely refers to. A link without an
    // object is copied as such, which keeps positions equal. A member that cannot be copied
    // discards the whole copy.
    static KV_OB* copy(KV_OB* ob)
    {
        KV_LIST* src = as_list(ob);
        KV_OB* copy = kv_new(KV_LIST_ID);
        if (!copy) return nullptr;
        KV_LIST_LINK* k = src->link0;
        for (int i = 0; i < src->length && k; ++i, k = k->next) {
            KV_OB* member = nullptr;
            if (k->ob && !(member = kv_copy(k->ob))) {
                kv_delete(&copy);
                return nullptr;
            }
            kv_list_add(as_list(copy), member, 1);
        }
        return copy;
    }

    static int print(KV_OB* ob, int level)
    {
        KV_LIST* l = as_list(ob);
        if (level <= 0) return 0;
        kv_printf("The list has %d links and dimension %d.\n", l->length, l->dim);
        if (level == 1) return 0;
        // Members get one level less: level 3 prints this list's line and each member at level 2,
        // while level 1 stops at the line above.
        return each_ob(l, [&](KV_OB* m) { return kv_print(m, level - 1); });
    }

    static int read(void* stream, KV_OB* ob)
    {
        KV_LIST* l = as_list(ob);
        int32_t length = 0;
        if (kv_read_i32(stream, &length) != 0 || length < 0 || length > KV_MAX_STREAM_COUNT)
            return -1;
        for (int32_t i = 0; i < length; ++i) {
            KV_OB* member = kv_read(stream);
            if (!member) return -1;
            // The new link goes after the current one, so the last link (the one before link0 in
            // the ring) is made current to append in stream order.
            l->link = l->link0 ? l->link0->prev : nullptr;
            // kv_list_add returns nothing, so an unchanged length is the only sign that no link
            // was made; the member then still belongs to this function and is deleted.
            const int before = l->length;
            kv_list_add(l, member, 1);
            if (l->length == before) {
                kv_delete(&member);  // the link could not be made
                return -1;
            }
        }
        l->link = l->link0;
        return 0;
    }

    static int write(KV_OB* ob, void* stream)
    {
        KV_LIST* l = as_list(ob);
        if (l->length < 0 || kv_write_i32(stream, l->length) != 0) return -1;
        KV_LIST_LINK* k = l->link0;
        for (int i = 0; i < l->length; ++i, k = k->next)
            if (!k || !k->ob || kv_write(k->ob, stream) != 0) return -1;
        return 0;
    }

    static KV_OB* component(KV_OB* ob, int i)
    {
        KV_LIST* l = as_list(ob);
        if (l->length <= 0 || !l->link0) return nullptr;
        // Indices within one turn are left signed, so a negative one walks back along prev. With 5
        // links, -2 takes two steps back to member 3; 7 becomes 2; -7 becomes -2 and then 3.
        if (i <= -l->length || i >= l->length) {
            i %= l->length;
            if (i < 0) i += l->length;
        }
        KV_LIST_LINK* k = l->link0;
        for (; k && i > 0; --i) k = k->next;
        for (; k && i < 0; ++i) k = k->prev;
        return k ? k->ob : nullptr;
    }

    static int num_components(KV_OB* ob) { return as_list(ob)->length; }

    // Counts members in full whether or not the list owns them, so an object held by two lists is
    // counted in both.
    static size_t mem_size(KV_OB* ob)
    {
        KV_LIST* l = as_list(ob);
        size_t size = sizeof(KV_LIST);
        kv_nodes_each(l->link0, l->length, [&](KV_LIST_LINK* k) {
            size += sizeof(KV_LIST_LINK) + (k->ob ? kv_mem_size(k->ob) : 0);
            return 0;
        });
        return size;
    }

    static int draw(KV_OB* ob)
    {
        return each_ob(as_list(ob), [](KV_OB* m) { return kv_draw(m); });
    }

    // The first member's dimension, which can be below the dim field: a 2-D member followed by a
    // 3-D one gives 2 here and 3 in the field. The box uses the field, the transforms use this.
    static int dim(KV_OB* ob) { return kv_dim(component(ob, 0)); }

    static KV_BOX* box(KV_OB* ob)
    {
        KV_LIST* l = as_list(ob);
        // The box has the coordinates of the largest member (the dim field);
        // a member of fewer coordinates counts as 0 in the others.
        const int n = l->dim;
        if (kv_dim(l) < 1 || n < 1) return nullptr;
        // A maximum below the minimum in coordinate 0 is the stale mark; any other existing box is
        // returned without visiting the members.
        if (l->box && !(l->box->max[0] < l->box->min[0])) return l->box;
        if (!l->box) {
            l->box = kv_bld_mmbox(n);
            if (!l->box) return nullptr;
        }
        // Until a first member box is met, the corners hold nothing usable, so that member
        // overwrites them instead of being compared. In a 3-D list a 2-D member contributes 0 to 0
        // in the third coordinate.
        bool any = false;
        each_ob(l, [&](KV_OB* m) {
            const int md = kv_dim(m);
            KV_BOX* mb = md >= 1 ? kv_obj_box(m) : nullptr;
            if (!mb) return 0;
            for (int c = 0; c < n; ++c) {
                const double lo = c < md ? mb->min[c] : 0.0;
                const double hi = c < md ? mb->max[c] : 0.0;
                if (!any || lo < l->box->min[c]) l->box->min[c] = lo;
                if (!any || hi > l->box->max[c]) l->box->max[c] = hi;
            }
            any = true;
            return 0;
        });
        if (!any) {
            // No member had a box, so the corners were never filled; marking them stale keeps the
            // next call from returning them.
            kv_box_set_stale(l->box);
            return nullptr;
        }
        return l->box;
    }

    // Every member, owned first when the list did not own it, goes through
    // op; -1 when any failed (the others are still done).  The caller's
    // vectors and matrices have the list's dimension (its first member's): a
    // member with more coordinates (or, for a matrix, another number) would
    // be read past them, so it is left alone and counts as failed.  The box
    // is made stale: it no longer bounds the moved members.
    template <class Op> static int each_owned_member(KV_LIST* l, bool same_dim, Op op)
    {
        const int d = kv_dim(l);
        const int result = kv_nodes_each(l->link0, l->length, [&](KV_LIST_LINK* k) {
            if (!k->ob) return 0;
            const int md = kv_dim(k->ob);
            if (md > d || (same_dim && md != d)) return -1;
            if (!k->owned) {
                // The copy takes the link's place before op runs and the original stays with its
                // owner, unchanged. If op then fails, the link still keeps the owned copy.
                KV_OB* copy = kv_copy(k->ob);
                if (!copy) return -1;
                k->ob = copy;
                k->owned = 1;
            }
            return op(k->ob);
        });
        kv_box_set_stale(l->box);
        return result;
    }

    static int mirror(KV_OB* ob, const double* p, const double* n)
    {
        return each_owned_member(as_list(ob), false, [&](KV_OB* m) { return kv_mirror(m, p, n); });
    }

    static int scale(KV_OB* ob, const double* p, double s)
    {
        return each_owned_member(as_list(ob), false, [&](KV_OB* m) { return kv_scale(m, p, s); });
    }

    static int transform(KV_OB* ob, double** rows)
    {
        // Passes true because a matrix fits one dimension only; the vector operations also accept
        // members of fewer coordinates.
        return each_owned_member(as_list(ob), true,
                                 [&](KV_OB* m) { return kv_transform(m, rows); });
    }

    static int translate(KV_OB* ob, const double* v)
    {
        return each_owned_member(as_list(ob), false, [&](KV_OB* m) { return kv_translate(m, v); });
    }
};

// Built at compile time, so it is ready before any start-up code runs. It is not const because
// kv_register_gob writes its parent.
constinit KV_CLASS list_class_list = kv_gob_class<SlotsList>("KV_LIST", sizeof(KV_LIST), &messages_list);

}  // namespace

KV_CLASS** kv_register_list(KV_CLASS** table)
{
    return kv_register_gob(table, KV_LIST_ID, &list_class_list);
}

void kv_list_add(KV_LIST* list, KV_OB* ob, int owned)
{
    if (!list) return;
    KV_LIST_LINK* k = static_cast<KV_LIST_LINK*>(kv_alloc_zero(1, sizeof(KV_LIST_LINK)));
    if (!k) return;
    // A null object counts as -1 and so never raises the list's dimension.
    const int d = ob ? kv_dim(ob) : -1;
    if (d > list->dim) {
        // The box's corners have the old number of coordinates.
        kv_mmbox_free(&list->box, list->dim);
        list->dim = d;
    }
    k->ob = ob;
    // Only the lowest bit counts: 3 means owned, 2 means not owned.
    k->owned = owned & 1;
    if (!list->link0) {
        // A single link is its own neighbour on both sides, so the ring rule holds from the first
        // link and insertion needs no null tests.
        k->next = k->prev = k;
        list->link0 = list->link = k;
    } else {
        if (!list->link) list->link = list->link0->prev;
        KV_LIST_LINK* at = list->link;
        k->prev = at;
        k->next = at->next;
        // Must precede the next line, which overwrites at->next. With A, B, C and A current,
        // adding D gives A, D, B, C with D current; link0 stays at A.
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
    if (!k) return list->length == 0 && !list->link0 ? 0 : -1;
    int result = 0;
    // A failed delete is only recorded: the link is still taken out, so a caller that loops until
    // the list is empty makes progress.
    if (k->owned && k->ob && kv_delete(&k->ob) != 0) result = -1;
    // Null when the link is its own neighbour, meaning it is the last one. Otherwise the ring
    // wraps: removing C from A, B, C makes A current.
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

// After length calls the current link is back where it began. Null can also come from a link
// without an object, so callers should count steps rather than stop at null.
KV_OB* kv_list_next_ob(KV_LIST* list)
{
    if (!list || list->length <= 0 || !list->link) return nullptr;
    KV_OB* ob = list->link->ob;
    list->link = list->link->next;
    return ob;
}
