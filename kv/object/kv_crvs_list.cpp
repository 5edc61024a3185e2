// kv_crvs_list.cpp: the KV_CRVS_LIST class record, its slots and builders.
#include "kv/object/kv_crvs_list.h"

#include "kv/object/kv_alloc.h"
#include "kv/object/kv_ob.h"
#include "kv/object/kv_stream.h"

namespace {

// Keeps an ordered list of curves in separate KV_CRVS nodes and offers it as a class record, which
// kv_register_crvs_list puts into the table. crvs0 is the head, n the count, and crvs is null or
// points to a node of the list. Curves come in through kv_crvl_add, which returns nothing, so
// list_copy and list_read compare n before and after to learn whether a curve was taken. From then
// on the list owns it, and kv_crvl_nodes_free deletes node and curve together. No box is cached:
// list_get_box merges the members' boxes on each call.
const char* const check_msgs[] = {
    "0: 9 (number of valid KV_CRVS_LIST kv_check() messages)",
    "1: The KV_CRVS_LIST object class record is corrupt.",
    "2: ->n < 0",
    "3: ->n == 0 but ->crvs0 != NULL",
    "4: ->n == 0 but ->crvs != NULL",
    "5: fewer than ->n KV_CRVS in list",
    "6: there is a bad KV_CURVE in the list",
    "7: crvs0->prev != NULL",
    "8: the ->n - th KV_CRVS has ->next != NULL",
    "9: ->crvs is not in the list",
};
// The return values of list_compare are positions in this table, so texts and codes have to be
// changed together.
const char* const compare_msgs[] = {
    "0: 4 (number of valid KV_CRVS_LIST kv_compare() messages)",
    "1: Different values of ->n",
    "2: Different KV_CURVEs in lists/loops",
    "3: The first list has fewer than ->n KV_CRVS",
    "4: The second list has fewer than ->n KV_CRVS",
};
const KV_MESSAGES messages = {check_msgs, compare_msgs};

constexpr int kMaxBoxDim = 16;

KV_CRVS_LIST* as_list(KV_OB* ob)
{
    return static_cast<KV_CRVS_LIST*>(ob);
}

// Returns 0 or the number of the first rule broken. The list must be an open chain here: a head
// with a prev gives 7, and a chain that goes on after n nodes gives 8.
int list_check(KV_OB* ob)
{
    KV_CRVS_LIST* l = as_list(ob);
    if (kv_check_class(l->rec, KV_GOB_ID, "KV_CRVS_LIST", sizeof(KV_CRVS_LIST))) return 1;
    if (l->n < 0) return 2;
    if (l->n == 0) {
        if (l->crvs0) return 3;
        return l->crvs ? 4 : 0;
    }
    if (l->crvs0 && l->crvs0->prev) return 7;
    // A null crvs is allowed, so it counts as found from the start. Otherwise one of the n nodes
    // visited below has to be the one it points to.
    bool found = !l->crvs;
    KV_CRVS* node = l->crvs0;
    KV_CRVS* last = nullptr;
    for (int i = 0; i < l->n; ++i) {
        if (!node) return 5;
        if (!node->crv || kv_check(node->crv) != 0) return 6;
        if (node == l->crvs) found = true;
        last = node;
        node = node->next;
    }
    if (last->next) return 8;
    return found ? 0 : 9;
}

// Compares the curves, not the nodes that hold them, and pairs them by position. Where crvs points
// in each list makes no difference.
int list_compare(KV_OB* oa, KV_OB* ob)
{
    KV_CRVS_LIST* a = as_list(oa);
    KV_CRVS_LIST* b = as_list(ob);
    if (a->n != b->n) return 1;
    KV_CRVS* p = a->crvs0;
    KV_CRVS* q = b->crvs0;
    for (int i = 0; i < a->n; ++i, p = p->next, q = q->next) {
        if (!p) return 3;
        if (!q) return 4;
        if (kv_compare(p->crv, q->crv) != 0) return 2;
    }
    return 0;
}

KV_OB* list_create()
{
    return kv_alloc_ob(KV_CRVS_LIST_ID, sizeof(KV_CRVS_LIST));
}

int list_delete(KV_OB** pob)
{
    KV_CRVS_LIST* l = as_list(*pob);
    kv_crvl_nodes_free(&l->crvs0);
    kv_free(pob, sizeof(KV_CRVS_LIST));
    return 0;
}

KV_OB* list_copy(KV_OB* ob)
{
    KV_CRVS_LIST* src = as_list(ob);
    KV_CRVS_LIST* copy = kv_bld_crvl(nullptr);
    if (!copy) return nullptr;
    // A member whose copy fails for want of memory fails the whole copy: a
    // shorter list would pass for a good one.
    KV_CRVS* node = src->crvs0;
    for (int i = 0; i < src->n && node; ++i, node = node->next) {
        if (!node->crv) continue;
        KV_OB* c = kv_copy(node->crv);
        const int before = copy->n;
        if (c) kv_crvl_add(copy, static_cast<KV_CURVE*>(c));
        // An unchanged count covers both failures, a null from kv_copy and a node that could not
        // be allocated. In the second case the list does not own c yet, so it is deleted apart
        // from the partial copy.
        if (copy->n == before) {
            kv_delete(&c);
            KV_OB* dead = copy;
            kv_delete(&dead);
            return nullptr;
        }
    }
    return copy;
}

// Level 1 prints only the list's own fields; from level 2 on the curves follow at level - 2. A
// curve that fails to print turns the result to -1 without stopping the loop.
int list_print(KV_OB* ob, int level)
{
    KV_CRVS_LIST* l = as_list(ob);
    if (level <= 0) return 0;
    kv_printf("curve list pointer: %p\n", static_cast<void*>(l));
    kv_printf("->n                 %d\n", l->n);
    kv_printf("->crvs0             %p\n", static_cast<void*>(l->crvs0));
    kv_printf("->crvs              %p\n", static_cast<void*>(l->crvs));
    if (level == 1) return 0;
    int result = 0;
    KV_CRVS* node = l->crvs0;
    for (int i = 0; i < l->n && node; ++i, node = node->next)
        if (node->crv && kv_print(node->crv, level - 2) != 0) result = -1;
    return result;
}

// Expects a 1 before each curve and a single 0 at the end, as list_write leaves them: two curves
// read as 1, curve, 1, curve, 0. Any other marker, or more than KV_MAX_STREAM_COUNT curves, fails
// the read.
int list_read(void* stream, KV_OB* ob)
{
    KV_CRVS_LIST* l = as_list(ob);
    for (;;) {
        int32_t marker = 0;
        if (kv_read_i32(stream, &marker) != 0) return -1;
        if (marker == 0) return 0;
        if (marker != 1 || l->n >= KV_MAX_STREAM_COUNT) return -1;
        // A member that cannot be read leaves the stream inside its body: the
        // whole list fails (the caller deletes what was read).
        KV_CURVE* crv = static_cast<KV_CURVE*>(kv_read_as(stream, KV_CURVE_ID));
        if (!crv) return -1;
        const int before = l->n;
        kv_crvl_add(l, crv);
        // The curve did not get into the list, so the caller's clean-up of the list would not
        // reach it; it has to be deleted here.
        if (l->n == before) {
            KV_OB* lost = crv;
            kv_delete(&lost);
            return -1;
        }
    }
}

// A node without a curve fails the write, because list_read expects a body after each 1.
int list_write(KV_OB* ob, void* stream)
{
    KV_CRVS_LIST* l = as_list(ob);
    if (l->n < 0) return -1;
    KV_CRVS* node = l->crvs0;
    for (int i = 0; i < l->n && node; ++i, node = node->next)
        if (kv_write_i32(stream, 1) != 0 || !node->crv || kv_write(node->crv, stream) != 0)
            return -1;
    return kv_write_i32(stream, 0);
}

KV_OB* list_none(KV_OB*)
{
    return nullptr;
}

// Returns the curve, not its node. The index wraps in both directions: with n = 4, i = 5 gives
// curve 1 and i = -1 gives curve 3.
KV_OB* list_component(KV_OB* ob, int i)
{
    KV_CRVS_LIST* l = as_list(ob);
    if (l->n <= 0) return nullptr;
    int k = i % l->n;
    if (k < 0) k += l->n;
    KV_CRVS* node = l->crvs0;
    for (; node && k > 0; --k) node = node->next;
    return node ? node->crv : nullptr;
}

int list_num_components(KV_OB* ob)
{
    return as_list(ob)->n;
}

size_t list_mem_size(KV_OB* ob)
{
    KV_CRVS_LIST* l = as_list(ob);
    size_t size = sizeof(KV_CRVS_LIST);
    KV_CRVS* node = l->crvs0;
    for (int i = 0; i < l->n && node; ++i, node = node->next)
        size += sizeof(KV_CRVS) + (node->crv ? kv_mem_size(node->crv) : 0);
    return size;
}

// Visits all nodes even after a failure. A node without a curve counts as a failure, so op can
// rely on a non-null argument.
template <class Op> int each_member(KV_CRVS_LIST* l, Op op)
{
    int result = 0;
    KV_CRVS* node = l->crvs0;
    for (int i = 0; i < l->n && node; ++i, node = node->next)
        if (!node->crv || op(node->crv) != 0) result = -1;
    return result;
}

int list_draw(KV_OB* ob)
{
    return each_member(as_list(ob), [](KV_OB* m) { return kv_draw(m); });
}

// The list stores no box, so this slot and the two after it have nothing to return, refresh or
// set. Corners are available through list_get_box.
KV_BOX* list_box(KV_OB*)
{
    return nullptr;
}
int list_no_box(KV_OB*)
{
    return -1;
}
int list_no_put(KV_OB*, const double*, const double*)
{
    return -1;
}

// Both arrays must have room for the largest member dimension up to kMaxBoxDim. They start out as
// an empty box (1, -1), which is what the caller finds if no member has one and the result is -1.
int list_get_box(KV_OB* ob, double* min, double* max)
{
    const int count = kv_num_components(ob);
    if (count <= 0 || !min || !max) return -1;
    min[0] = 1.0;
    max[0] = -1.0;
    int seen = 0;
    double lo[kMaxBoxDim], hi[kMaxBoxDim];
    for (int i = 0; i < count; ++i) {
        KV_OB* m = list_component(ob, i);
        const int d = m ? kv_dim(m) : 0;
        // Members above kMaxBoxDim are passed over because lo and hi have room for no more
        // coordinates.
        if (d < 1 || d > kMaxBoxDim || kv_get_box(m, lo, hi) != 0) continue;
        // A coordinate seen for the first time is set, not merged. After a 2D member with x 0..2
        // and y 0..1, a 3D member with x 1..5, y -1..0 and z 3..4 sets z to 3..4, and the loop
        // below widens x to 0..5 and y to -1..1.
        for (int c = seen; c < d; ++c) {
            min[c] = lo[c];
            max[c] = hi[c];
        }
        if (d > seen) seen = d;
        for (int c = 0; c < d; ++c) {
            if (lo[c] < min[c]) min[c] = lo[c];
            if (hi[c] > max[c]) max[c] = hi[c];
        }
    }
    return seen > 0 ? 0 : -1;
}

// The largest dimension among the curves, 0 for an empty list. list_transform measures the members
// against it.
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

int list_mirror(KV_OB* ob, const double* p, const double* n)
{
    return each_member(as_list(ob), [&](KV_OB* m) { return kv_mirror(m, p, n); });
}

int list_scale(KV_OB* ob, const double* p, double s)
{
    return each_member(as_list(ob), [&](KV_OB* m) { return kv_scale(m, p, s); });
}

// Members of a smaller dimension stay as they are and make the result -1, while the others are
// still transformed.
int list_transform(KV_OB* ob, double** rows)
{
    // The rows are sized for the list's (largest) dimension; a member of
    // another dimension would take the wrong row for its projective part.
    const int dim = list_dim(ob);
    return each_member(as_list(ob),
                       [&](KV_OB* m) { return kv_dim(m) == dim ? kv_transform(m, rows) : -1; });
}

int list_translate(KV_OB* ob, const double* v)
{
    return each_member(as_list(ob), [&](KV_OB* m) { return kv_translate(m, v); });
}

KV_CLASS list_class = {
    .parent = 0,
    .name = "KV_CRVS_LIST",
    .reserved = 0,
    .size = sizeof(KV_CRVS_LIST),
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
    .update_box = list_no_box,
    .get_box = list_get_box,
    .put_box = list_no_put,
    .dim = list_dim,
    .mirror = list_mirror,
    .scale = list_scale,
    .transform = list_transform,
    .translate = list_translate,
};

}  // namespace

// The parent is set before the record enters the table, so a lookup does not meet the placeholder
// 0.
KV_CLASS** kv_register_crvs_list(KV_CLASS** table)
{
    list_class.parent = KV_GOB_ID;
    table[KV_CRVS_LIST_ID] = &list_class;
    return table;
}

// Links the new node between the given neighbours, either of which may be null. The curve pointer
// is stored, not copied. If allocation fails, the neighbours have not been touched.
KV_CRVS* kv_bld_crvl_node(KV_CRVS* next, KV_CRVS* prev, KV_CURVE* crv)
{
    KV_CRVS* node = static_cast<KV_CRVS*>(kv_alloc_zero(1, sizeof(KV_CRVS)));
    if (!node) return nullptr;
    node->crv = crv;
    node->next = next;
    node->prev = prev;
    if (next) next->prev = node;
    if (prev) prev->next = node;
    return node;
}

// When the curve cannot be added, the list still comes back, but empty, and the curve stays with
// the caller; n tells the two cases apart.
KV_CRVS_LIST* kv_bld_crvl(KV_CURVE* crv)
{
    KV_CRVS_LIST* l = static_cast<KV_CRVS_LIST*>(kv_new(KV_CRVS_LIST_ID));
    if (l && crv) kv_crvl_add(l, crv);
    return l;
}

// Appends crv and takes it over on success. On failure n is unchanged and the caller keeps the
// curve.
void kv_crvl_add(KV_CRVS_LIST* list, KV_CURVE* crv)
{
    if (!list || !crv) return;
    KV_CRVS* last = list->crvs0;
    // Walks from the head to the tail, at most n - 1 steps: for n = 3, two steps reach the third
    // node. The bound on i also ends the walk on a chain closed into a ring.
    for (int i = 1; last && last->next && i < list->n; ++i) last = last->next;
    KV_CRVS* node = kv_bld_crvl_node(nullptr, list->n >= 1 ? last : nullptr, crv);
    if (!node) return;
    ++list->n;
    if (!list->crvs0) {
        list->crvs0 = node;
        list->crvs = node;
    }
}

void kv_crvl_free(KV_CRVS_LIST** list)
{
    if (!list || !*list) return;
    KV_OB* ob = *list;
    kv_delete(&ob);
    *list = nullptr;
}

// Frees the nodes from *node onward with their curves, and handles an open chain, a ring and a
// node linked to itself. Pass the head: nodes before *node are not visited and would keep a link
// to freed memory.
void kv_crvl_nodes_free(KV_CRVS** node)
{
    if (!node || !*node) return;
    KV_CRVS* first = *node;
    KV_CRVS* cur = first;
    while (cur) {
        KV_CRVS* next = cur->next;
        KV_OB* c = cur->crv;
        kv_delete(&c);
        // Worked out before the node is freed. Without this test and the one against first, a ring
        // would lead the loop back into freed nodes.
        const bool self = next == cur;
        kv_free(&cur, sizeof(KV_CRVS));
        if (self || next == first) break;
        cur = next;
    }
    *node = nullptr;
}
