// kv_cp_list.cpp: the KV_CP_LIST class.  Its points are handed to the point
// class's operations through a point record that borrows each coordinate
// array in turn; nothing is allocated per point.
#include "kv/object/base/kv_cp_list.h"

#include <cmath>

#include "kv/construct/kv_vtol.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/eval/numeric/kv_mmbox.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_node_list.h"

namespace {

// The number before each text is the value check returns, and entry 0 holds the count. A new check
// code needs its text here and a new count.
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
const char* const compare_msgs[] = {
    "0: 5 (number of valid KV_CP_LIST kv_compare() messages)",
    "1: Different dimensions.",
    "2: Different number of points",
    "3: Points have different values",
    "4: NULL cpoint found",
    "5: Different bounding boxes",
};
// Pairs the two tables for the class record built at the end of this namespace.
const KV_MESSAGES messages = {check_msgs, compare_msgs};

size_t coord_bytes(int dim)
{
    return sizeof(double) * static_cast<size_t>(dim > 0 ? dim : 0);
}

// The static functions here fill the class's slots; those not defined here, such as update_box,
// come from the two bases.
struct Slots : KvGobSlots, KvDimBoxSlots<Slots, KV_CP_LIST> {
    static KV_CP_LIST* as_list(KV_OB* ob) { return static_cast<KV_CP_LIST*>(ob); }

    // op on each point as a point record borrowing its coordinates; -1 when
    // op failed for one.
    template <class Op> static int each_point(KV_CP_LIST* l, Op op)
    {
        // One stack record serves the whole walk, with only its array pointer changing. An
        // operation works directly on the list's coordinates and must not free the array or keep
        // the record's address.
        KV_POINT pt{};
        pt.rec = KV_POINT_ID;
        pt.dim = l->dim;
        return kv_nodes_each(l->cp1, l->n, [&](KV_CPOINT* p) {
            pt.array = p->P;
            return op(&pt);
        });
    }

    static int check(KV_OB* ob)
    {
        KV_CP_LIST* l = as_list(ob);
        if (kv_check_class(l->rec, KV_GOB_ID, "KV_CP_LIST", sizeof(KV_CP_LIST))) return 1;
        if (l->dim < 0) return 2;
        if (l->n < 0) return 3;
        // The end pointers are tested before the walk uses them, so codes 10 and 11 come out ahead
        // of 4, 5 and 6.
        if (l->n > 0) {
            if (!l->cp1) return 10;
            if (!l->cpn) return 11;
            KV_CPOINT* p = l->cp1;
            int count = 1;
            // The walk stops at cpn, after n points or at the end of the chain, whichever comes
            // first, so a chain closed into a ring cannot hold it forever. With n = 3 and cpn
            // reached as the second point, count is 2 and the result is 4.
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
        // Any nonzero answer becomes 9, including the one for max below min. A box still carrying
        // the stale marker therefore fails the check.
        if (kv_box_check(l->box, l->dim)) return 9;
        bool finite = true;
        // Points without a coordinate array are passed over; just the coordinates that exist must
        // be finite.
        kv_nodes_each(l->cp1, l->n, [&](KV_CPOINT* p) {
            for (int c = 0; c < l->dim && p->P; ++c) finite = finite && std::isfinite(p->P[c]);
            return 0;
        });
        return finite ? 0 : 12;
    }

    static int compare(KV_OB* oa, KV_OB* ob)
    {
        KV_CP_LIST* a = as_list(oa);
        KV_CP_LIST* b = as_list(ob);
        if (a->dim != b->dim) return 1;
        if (a->n != b->n) return 2;
        // A point lacking its coordinates on either side counts as a different value, even when
        // both sides lack them.
        const int r = kv_nodes_pair(a->cp1, b->cp1, a->n, 4, 4, [&](KV_CPOINT* p, KV_CPOINT* q) {
            return !p->P || !q->P || !kv_v_same_rel(p->P, q->P, a->dim) ? 3 : 0;
        });
        if (r) return r;
        // Compared last, so 5 means the points agreed. A box missing on one side is no difference,
        // since kv_box_compare returns 0 for null.
        if (kv_box_compare(a->box, b->box, a->dim)) return 5;
        return 0;
    }

    // Builds a list of the same size and then fills in the coordinates. The source's box is not
    // copied, nor are its links to neighbouring lists, so the copy belongs to no chain of the
    // source.
    static KV_OB* copy(KV_OB* ob)
    {
        KV_CP_LIST* src = as_list(ob);
        if (src->n < 0 || src->dim <= 0) return nullptr;
        KV_CP_LIST* copy = kv_bld_cp_list(nullptr, nullptr, src->n, src->dim);
        if (!copy) return nullptr;
        KV_CPOINT* p = src->cp1;
        KV_CPOINT* q = copy->cp1;
        // Both chains are walked in step and the loop ends at the shorter one. A source point
        // without coordinates leaves its counterpart as it was built.
        for (int i = 0; i < src->n && p && q; ++i, p = p->next, q = q->next)
            if (p->P)
                for (int c = 0; c < src->dim; ++c) q->P[c] = p->P[c];
        return copy;
    }

    static KV_OB* create() { return kv_alloc_ob(KV_CP_LIST_ID, sizeof(KV_CP_LIST)); }

    static int del(KV_OB** pob)
    {
        KV_CP_LIST* l = as_list(*pob);
        // The points and the box go before the record, because freeing them needs l->dim.
        kv_cpt_list_free(&l->cp1, l->dim);
        l->cpn = nullptr;
        // Closes the gap between the neighbouring lists. A KV_CPL_LIST that holds this list is not
        // told: its cpl1, cpln and n keep their values, so a member has to be taken out there
        // separately.
        if (l->next) l->next->prev = l->prev;
        if (l->prev) l->prev->next = l->next;
        l->next = l->prev = nullptr;
        kv_mmbox_free(&l->box, l->dim);
        kv_free(pob, sizeof(KV_CP_LIST));
        return 0;
    }

    static int print(KV_OB* ob, int level)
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
        int i = 0;
        kv_nodes_each(l->cp1, l->n, [&](KV_CPOINT* p) {
            kv_printf("%3d: (", ++i);
            for (int c = 0; c < l->dim && p->P; ++c) kv_printf(" %g", p->P[c]);
            kv_printf(" )\n");
            return 0;
        });
        return 0;
    }

    static int read(void* stream, KV_OB* ob)
    {
        KV_CP_LIST* l = as_list(ob);
        int32_t n = 0, dim = 0;
        if (kv_read_i32(stream, &n) != 0 || kv_read_i32(stream, &dim) != 0) return -1;
        // The dimension sizes each point's allocation, so both numbers are bounded before anything
        // is built.
        if (n < 0 || n > KV_MAX_STREAM_COUNT || dim <= 0 || dim > KV_MAX_STREAM_DIM) return -1;
        l->dim = dim;
        // Points are allocated one by one as they arrive, so a count larger
        // than the data costs no more memory than the data itself.
        for (int32_t i = 0; i < n; ++i) {
            KV_CPOINT* node = kv_bld_cpoint(nullptr, l->cpn, dim);
            if (!node) return -1;
            // The node joins the list and is counted before its coordinates are read. If that read
            // fails, the points so far, this one included, are still reachable from cp1 and n
            // matches them.
            if (!l->cp1) l->cp1 = node;
            l->cpn = node;
            ++l->n;
            if (kv_read_f64(stream, node->P, static_cast<size_t>(dim)) != 0) return -1;
        }
        return kv_box_read_dim(stream, dim, &l->box);
    }

    static int write(KV_OB* ob, void* stream)
    {
        KV_CP_LIST* l = as_list(ob);
        // The same limits as in read, so a list that read would refuse is not written.
        if (l->n < 0 || l->n > KV_MAX_STREAM_COUNT || l->dim <= 0 || l->dim > KV_MAX_STREAM_DIM)
            return -1;
        if (kv_write_i32(stream, l->n) != 0 || kv_write_i32(stream, l->dim) != 0) return -1;
        KV_CPOINT* p = l->cp1;
        for (int i = 0; i < l->n; ++i, p = p->next) {
            // A chain shorter than n is noticed here, after the header and the earlier points have
            // gone out; on -1 the stream holds a partial record.
            if (!p || !p->P) return -1;
            if (kv_write_f64(stream, p->P, static_cast<size_t>(l->dim)) != 0) return -1;
        }
        return kv_box_write(l->box, l->dim, stream);
    }

    static KV_OB* next(KV_OB* ob) { return as_list(ob)->next; }
    static KV_OB* prev(KV_OB* ob) { return as_list(ob)->prev; }
    static KV_OB* component(KV_OB*, int) { return nullptr; }
    static int num_components(KV_OB* ob) { return as_list(ob)->n; }

    static size_t mem_size(KV_OB* ob)
    {
        KV_CP_LIST* l = as_list(ob);
        const size_t points = static_cast<size_t>(l->n > 0 ? l->n : 0);
        // Counts one node and one coordinate array per point, taking n at its word without walking
        // the chain. A negative n or dim counts as 0.
        return sizeof(KV_CP_LIST) + points * (coord_bytes(l->dim) + sizeof(KV_CPOINT)) +
               kv_box_mem_size(l->box, l->dim);
    }

    static int draw(KV_OB* ob)
    {
        KV_CP_LIST* l = as_list(ob);
        // An empty list draws nothing and succeeds, while the transforms below return -1 for it.
        if (l->dim < 1 || l->n < 1 || !l->cp1) return 0;
        return each_point(l, [](KV_POINT* pt) { return kv_draw(pt); });
    }

    static KV_BOX* box(KV_OB* ob)
    {
        KV_CP_LIST* l = as_list(ob);
        // Width along axis 0 has to be strictly positive for the stored box to be reused. A list
        // whose points share one x value, say 2, has min[0] = max[0] and is rebuilt on every call,
        // with the same result.
        if (l->box && l->box->max[0] > l->box->min[0]) return l->box;
        if (l->n <= 0 || l->dim <= 0 || !l->cp1 || !l->cp1->P) return nullptr;
        if (!l->box) {
            l->box = kv_bld_mmbox(l->dim);
            if (!l->box) return nullptr;
        }
        // The null first argument sets the box to the first point and discards the old corners;
        // growing the old box could not shrink it after points had moved.
        kv_box_add_pt(nullptr, l->cp1->P, l->box, l->dim);
        kv_nodes_each(l->cp1->next, l->n - 1, [&](KV_CPOINT* p) {
            // A point without coordinates leaves the box unchanged, because kv_box_add_pt then
            // copies the box onto itself.
            kv_box_add_pt(l->box, p->P, l->box, l->dim);
            return 0;
        });
        return l->box;
    }

    static int dim(KV_OB* ob) { return as_list(ob)->dim; }

    // One point operation on every point; -1 for an empty list or when any
    // point failed (the others are still done).
    template <class Op> static int each_point_op(KV_CP_LIST* l, Op op)
    {
        if (l->dim < 1 || l->n < 1 || !l->cp1) return -1;
        return each_point(l, op);
    }

    static int mirror(KV_OB* ob, const double* p, const double* n)
    {
        const int result =
            each_point_op(as_list(ob), [&](KV_POINT* pt) { return kv_mirror(pt, p, n); });
        // The box of mirrored points cannot in general be had by moving two corners, so it goes
        // through update_box even when some point failed.
        update_box(ob);
        return result;
    }

    static int scale(KV_OB* ob, const double* p, double s)
    {
        KV_CP_LIST* l = as_list(ob);
        int result = each_point_op(l, [&](KV_POINT* pt) { return kv_scale(pt, p, s); });
        if (l->box && kv_box_scale(l->box, p, s, l->dim) != 0) result = -1;
        return result;
    }

    static int transform(KV_OB* ob, double** rows)
    {
        const int result =
            each_point_op(as_list(ob), [&](KV_POINT* pt) { return kv_transform(pt, rows); });
        update_box(ob);
        return result;
    }

    static int translate(KV_OB* ob, const double* v)
    {
        KV_CP_LIST* l = as_list(ob);
        int result = each_point_op(l, [&](KV_POINT* pt) { return kv_translate(pt, v); });
        // Shifting both corners by v gives the moved points' box without a walk. A stale box stays
        // stale: with v[0] = 5, the marker's 1 and -1 become 6 and 4, still max below min.
        if (l->box && kv_box_translate(l->box, v, l->dim) != 0) result = -1;
        return result;
    }
};

// constinit makes the compiler insist on static initialization, so the record is complete before
// any dynamic initializer runs and registration does not depend on start-up order.
constinit KV_CLASS list_class = kv_gob_class<Slots>("KV_CP_LIST", sizeof(KV_CP_LIST), &messages);

}  // namespace

KV_CLASS** kv_register_cp_list(KV_CLASS** table)
{
    return kv_register_gob(table, KV_CP_LIST_ID, &list_class);
}

// Call this after changing coordinates directly. Marking comes first because the box slot returns
// a box of positive width as it is, so the old extents would survive. An empty list has nothing to
// rebuild from, and its box, if there is one, stays stale.
void kv_cp_list_set_box(KV_CP_LIST* list)
{
    if (!list) return;
    kv_box_set_stale(list->box);
    kv_obj_box(list);
}
