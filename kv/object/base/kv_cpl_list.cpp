// kv_cpl_list.cpp: the KV_CPL_LIST class.
#include "kv/object/base/kv_cpl_list.h"

#include "kv/eval/numeric/kv_mmbox.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_node_list.h"

namespace {

// Indexed by the value check returns, with the count in entry 0. Code 6 stands for any failure of
// a member's own check, not just a bad point.
const char* const check_msgs_cpl_list[] = {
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
// SlotsCplList defines no compare of its own, so these texts must stay in step with the codes of
// the inherited one.
const char* const compare_msgs_cpl_list[] = {
    "0: 4 (number of valid KV_CPL_LIST kv_compare() messages)",
    "1: Different values of ->n",
    "2: Different KV_CP_LISTS the KV_CPL_LISTs",
    "3: The first list has fewer than ->n KV_CP_LISTs",
    "4: The second list has fewer than ->n KV_CP_LISTs",
};
const KV_MESSAGES messages_cpl_list = {check_msgs_cpl_list, compare_msgs_cpl_list};

// The box of this class has three coordinates whatever the dimension of its members; code that
// mixes the two has to take the smaller.
constexpr int kBoxDim = 3;

// The members are the nodes: they chain through their own next and prev.
struct Members {
    using List = KV_CPL_LIST;
    using Node = KV_CP_LIST;
    static constexpr int id = KV_CPL_LIST_ID;
    static constexpr int member_id = KV_CP_LIST_ID;
    // Zero because the member is its own node, so there is no separate link record to account for.
    static constexpr size_t node_bytes = 0;
    static Node*& first(List* l) { return l->cpl1; }
    static KV_OB* member(Node* m) { return m; }
    static bool add(List* l, KV_OB* m)
    {
        kv_cpl_list_add(l, static_cast<KV_CP_LIST*>(m));
        return true;
    }
    // Unlinked first: a point list's delete would relink its neighbours.
    static void free_node(Node* m)
    {
        // With both links cleared, the member's delete does not write to neighbours, which may
        // themselves be freed already while a whole list is torn down.
        m->next = m->prev = nullptr;
        KV_OB* dead = m;
        kv_delete(&dead);
    }
};

// Strictly below, so a box around a single point (max equal to min) counts as current here, unlike
// in the point list's own test.
bool stale(const KV_BOX* box)
{
    return box->max[0] < box->min[0];
}

struct SlotsCplList : KvMemberListSlots<Members> {
    using Base = KvMemberListSlots<Members>;

    static int check(KV_OB* ob)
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
        // Follows next for exactly n steps. A chain that ends early gives 5, and one that goes on
        // gives 8 through last->next. Since n > 0 here, last is set once the loop completes.
        for (int i = 0; i < l->n; ++i, m = m->next) {
            if (!m) return 5;
            if (kv_check(m) != 0) return 6;
            last = m;
        }
        if (l->cpl1->prev) return 7;
        if (last->next) return 8;
        return last == l->cpln ? 0 : 9;
    }

    static int del(KV_OB** pob)
    {
        // The inherited delete knows nothing of the box, so it is freed while *pob still points at
        // the list.
        kv_mmbox_free(&as_list(*pob)->box, kBoxDim);
        return Base::del(pob);
    }

    static int print(KV_OB* ob, int level)
    {
        KV_CPL_LIST* l = as_list(ob);
        if (level <= 0) return 0;
        kv_printf("cpoint list list pointer: %p\n", static_cast<void*>(l));
        kv_printf("->n                %d\n", l->n);
        kv_printf("->cpl1             %p\n", static_cast<void*>(l->cpl1));
        kv_printf("->cpln             %p\n", static_cast<void*>(l->cpln));
        kv_box_print(l->box, kBoxDim);
        return level == 1 ? 0 : print_members(l, level);
    }

    static int read(void* stream, KV_OB* ob)
    {
        KV_CPL_LIST* l = as_list(ob);
        if (read_members(stream, l) != 0) return -1;
        // The box follows the members, as write puts it. A box stored with the stale marker is
        // accepted and rebuilt at the first query.
        return kv_box_read_dim(stream, kBoxDim, &l->box);
    }

    static int write(KV_OB* ob, void* stream)
    {
        KV_CPL_LIST* l = as_list(ob);
        if (write_members(l, stream) != 0) return -1;
        return kv_box_write(l->box, kBoxDim, stream);
    }

    static size_t mem_size(KV_OB* ob)
    {
        return sizeof(KV_CPL_LIST) + sizeof(KV_BOX) + 2 * kBoxDim * sizeof(double) +
               members_mem_size(as_list(ob));
    }

    static KV_BOX* box(KV_OB* ob)
    {
        KV_CPL_LIST* l = as_list(ob);
        if (l->n <= 0 || !l->cpl1) return nullptr;
        if (!l->box) {
            l->box = kv_bld_mmbox(kBoxDim);
            if (!l->box) return nullptr;
        }
        // The stored box is reused until something marks it stale. Changing a member directly does
        // not do so; the list's box has to be marked as well.
        if (!stale(l->box)) return l->box;
        bool filled = false;
        kv_nodes_each(l->cpl1, l->n, [&](KV_CP_LIST* m) {
            // Coordinates beyond the third are ignored, so a 4-D member adds its first three and a
            // 2-D member its first two.
            const int d = m->dim < kBoxDim ? m->dim : kBoxDim;
            KV_BOX* b = d > 0 ? kv_obj_box(m) : nullptr;
            // A member without a box, such as an empty one, is skipped and does not end the walk.
            if (!b) return 0;
            // The first usable box replaces the stale corners. Merging into them would be wrong,
            // since kv_box_union does not recognise the marker and would take its 1 and -1 for
            // real extents.
            if (!filled) {
                // A flat member lies in z = 0.
                for (int c = d; c < kBoxDim; ++c) l->box->min[c] = l->box->max[c] = 0.0;
                kv_box_copy(b, l->box, d);
                filled = true;
            } else {
                kv_box_union(l->box, b, l->box, d);
            }
            return 0;
        });
        // If no member had a box, the marker is still in place, so the next query tries again.
        return filled ? l->box : nullptr;
    }

    static int update_box(KV_OB* ob)
    {
        // Marks the box and leaves the walk over the members to the next query, so several changes
        // in a row cost one rebuild. A list without a box needs nothing.
        kv_box_set_stale(as_list(ob)->box);
        return 0;
    }

    static int get_box(KV_OB* ob, double* min, double* max)
    {
        KV_CPL_LIST* l = as_list(ob);
        if (!l->box) return -1;
        return kv_box_to_corners(l->box, min, max, kBoxDim);
    }

    static int put_box(KV_OB* ob, const double* min, const double* max)
    {
        return kv_box_from_corners(&as_list(ob)->box, min, max, kBoxDim);
    }

    // The box's coordinates a vector of the list's dimension can move.
    static int box_dim(KV_OB* ob)
    {
        // v and p hold as many coordinates as the list's dimension. For a 2-D list d is 2, which
        // keeps the box code from reading a third one and leaves the box's z range alone.
        const int d = dim(ob);
        return d < kBoxDim ? d : kBoxDim;
    }

    static int mirror(KV_OB* ob, const double* p, const double* n)
    {
        const int result = Base::mirror(ob, p, n);
        // Runs whatever the members' result, since some may have moved before another failed.
        update_box(ob);
        return result;
    }

    static int scale(KV_OB* ob, const double* p, double s)
    {
        int result = Base::scale(ob, p, s);
        KV_CPL_LIST* l = as_list(ob);
        const int d = box_dim(ob);
        if (l->box && d > 0 && kv_box_scale(l->box, p, s, d) != 0) result = -1;
        return result;
    }

    static int transform(KV_OB* ob, double** rows)
    {
        const int result = Base::transform(ob, rows);
        update_box(ob);
        return result;
    }

    static int translate(KV_OB* ob, const double* v)
    {
        int result = Base::translate(ob, v);
        KV_CPL_LIST* l = as_list(ob);
        const int d = box_dim(ob);
        // The test d > 0 is needed because kv_box_translate returns -1 for n <= 0, which would
        // turn a list without a usable dimension into a failure.
        if (l->box && d > 0 && kv_box_translate(l->box, v, d) != 0) result = -1;
        return result;
    }
};

constinit KV_CLASS list_class_cpl_list = kv_gob_class<SlotsCplList>("KV_CPL_LIST", sizeof(KV_CPL_LIST), &messages_cpl_list);

}  // namespace

KV_CLASS** kv_register_cpl_list(KV_CLASS** table)
{
    return kv_register_gob(table, KV_CPL_LIST_ID, &list_class_cpl_list);
}

// Appends cp itself, not a copy, and overwrites its links without unlinking it. It must not be in
// another list at the time, and lists chained behind it are cut off, since one member is added per
// call.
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
    // The new member may reach outside the old box, so the next query has to rebuild it.
    kv_box_set_stale(list->box);
}
