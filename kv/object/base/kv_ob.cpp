// kv_ob.cpp: the class registry, the abstract classes KV_OB, KV_GOB, KV_POB
// and KV_POB1, and the generic operations that dispatch through the slots.
#include "kv/object/base/kv_ob.h"

#include <atomic>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "kv/eval/numeric/kv_mat.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_pob2.h"

// Turns a type number into behaviour: an object carries that number in rec, the number indexes
// this table, and the class record found there holds the functions to call. Object operations look
// up the record and call its slot if it is set, while geometric ones first climb the parent
// numbers to confirm that the class descends from KV_GOB. Rotation and plane projection have no
// slot of their own; they build a matrix and end in the transform slot. kv_init_base_classes has
// to run before objects are created or used, and before other classes register, because it empties
// the table. Besides the table, calls share one message buffer for the process and one scratch
// matrix per thread.
KV_CLASS* kv_class_table[KV_CLASS_TABLE_SIZE];

// ---------------------------------------------------------------------------
// The abstract classes: header-only instances whose slots do nothing.

namespace {

// Serves the four abstract types, which differ only in the number stored in rec because their
// instances are a bare KV_OB header.
KV_OB* abstract_create(int type)
{
    return kv_alloc_ob(type, sizeof(KV_OB));
}

int abstract_delete(KV_OB** ob)
{
    kv_free(ob, sizeof(KV_OB));
    return 0;
}

// kv_compare has already matched the types, and a bare header has nothing further to compare, so
// two instances of one abstract class always count as equal.
int abstract_compare(KV_OB*, KV_OB*)
{
    return 0;
}
// A fresh instance of the same type is a complete copy here, since there is no data beyond the
// header. Going through kv_new also leaves the copy's ksm_hanger null.
KV_OB* abstract_copy(KV_OB* ob)
{
    return kv_new(ob->rec);
}
int abstract_print(KV_OB*, int)
{
    return 0;
}
int abstract_read(void*, KV_OB*)
{
    return 0;
}
int abstract_write(KV_OB*, void*)
{
    return 0;
}
KV_OB* abstract_link(KV_OB*)
{
    return nullptr;
}
KV_OB* abstract_component(KV_OB*, int)
{
    return nullptr;
}
// Fills several slots with the same signature. As the dim slot it gives 0, so kv_mirror, kv_scale,
// kv_transform and kv_translate return -1 for an abstract instance before reaching its slots. As
// the draw slot it makes kv_draw return 0 instead of the -1 for a class without one.
int abstract_zero(KV_OB*)
{
    return 0;
}
size_t abstract_mem_size(KV_OB*)
{
    return sizeof(KV_OB);
}
KV_BOX* abstract_box(KV_OB*)
{
    return nullptr;
}
int abstract_get_box(KV_OB*, double*, double*)
{
    return 0;
}
int abstract_put_box(KV_OB*, const double*, const double*)
{
    return 0;
}
int abstract_mirror(KV_OB*, const double*, const double*)
{
    return 0;
}
int abstract_scale(KV_OB*, const double*, double)
{
    return 0;
}
int abstract_transform(KV_OB*, double**)
{
    return 0;
}
int abstract_translate(KV_OB*, const double*)
{
    return 0;
}
// The closest-parameter, domain, point-on and evaluation stubs return -1, unlike the stubs that
// return 0, because they would have to deliver a result and an abstract object has none to give.
int abstract_closest(KV_OB*, const double*, double*)
{
    return -1;
}
int abstract_domain(KV_OB*, double*)
{
    return -1;
}
int abstract_pt_on(KV_OB*, const double*, double, double*)
{
    return -1;
}
int abstract_param_position(KV_OB*, double)
{
    return 0;
}
int abstract_eval1(double, KV_OB*, int, int, double**)
{
    return -1;
}
int abstract_span_count1(KV_OB*)
{
    return 0;
}
int abstract_span_breaks1(KV_OB*, double*)
{
    return 0;
}
KV_OB* abstract_split(KV_OB*, double)
{
    return nullptr;
}

KV_OB* ob_create()
{
    return abstract_create(KV_OB_ID);
}
KV_OB* gob_create()
{
    return abstract_create(KV_GOB_ID);
}
KV_OB* pob_create()
{
    return abstract_create(KV_POB_ID);
}
KV_OB* pob1_create()
{
    return abstract_create(KV_POB1_ID);
}

// Collapses the different kv_check_class codes into 1, the only message number that the check
// table of this class holds. The three checks below do the same, each naming its own expected
// parent.
int ob_check(KV_OB* ob)
{
    return kv_check_class(ob->rec, 0, "KV_OB", sizeof(KV_OB)) ? 1 : 0;
}
int gob_check(KV_OB* ob)
{
    return kv_check_class(ob->rec, KV_OB_ID, "KV_GOB", sizeof(KV_OB)) ? 1 : 0;
}
int pob_check(KV_OB* ob)
{
    return kv_check_class(ob->rec, KV_GOB_ID, "KV_POB", sizeof(KV_OB)) ? 1 : 0;
}
int pob1_check(KV_OB* ob)
{
    return kv_check_class(ob->rec, KV_POB_ID, "KV_POB1", sizeof(KV_OB)) ? 1 : 0;
}

// Entry 0 is read by code: message_count parses the number after "0: " and kv_message refuses any
// index above it. A text added here stays unreachable until that number is raised, and a number
// larger than the list would let kv_message read past its end.
const char* const ob_check_msgs[] = {
    "0: 1 (number of valid KV_OB kv_check() messages)",
    "1: The KV_OB object class record is corrupt.",
};
const char* const ob_compare_msgs[] = {"0: 0 (number of valid KV_OB kv_compare() messages)"};
const char* const gob_check_msgs[] = {
    "0: 1 (number of valid KV_GOB kv_check() messages)",
    "1: The KV_GOB object class record is corrupt.",
};
const char* const gob_compare_msgs[] = {"0: 0 (number of valid KV_GOB kv_compare() messages)"};
const char* const pob_check_msgs[] = {
    "0: 1 (number of valid KV_POB kv_check() messages)",
    "1: The KV_POB object class record is corrupt.",
};
const char* const pob_compare_msgs[] = {"0: 0 (number of valid KV_POB kv_compare() messages)"};
const char* const pob1_check_msgs[] = {
    "0: 1 (number of valid KV_POB1 kv_check() messages)",
    "1: The KV_POB1 class record has been corrupted.",
};
const char* const pob1_compare_msgs[] = {"0: 0 (number of valid KV_POB1 kv_compare() messages)"};

// The initialiser is positional, check texts first and compare texts second; kv_message picks
// between the two by whether the number is below 500.
const KV_MESSAGES ob_messages = {ob_check_msgs, ob_compare_msgs};
const KV_MESSAGES gob_messages = {gob_check_msgs, gob_compare_msgs};
const KV_MESSAGES pob_messages = {pob_check_msgs, pob_compare_msgs};
const KV_MESSAGES pob1_messages = {pob1_check_msgs, pob1_compare_msgs};

// Slots 0 to 14 shared by the four records.
#define KV_ABSTRACT_OB_SLOTS(checkfn, createfn)                                                    \
    .check = checkfn, .compare = abstract_compare, .copy = abstract_copy, .create = createfn,      \
    .del = abstract_delete, .print = abstract_print, .read = abstract_read,                        \
    .write = abstract_write, .next = abstract_link, .prev = abstract_link, .owner = abstract_link, \
    .component = abstract_component, .num_components = abstract_zero,                              \
    .mem_size = abstract_mem_size, .draw = abstract_zero

// Used by the three records from KV_GOB down, so that their geometric slots are filled and the
// dispatchers find a function instead of null.
#define KV_ABSTRACT_GOB_SLOTS                                                                      \
    .box = abstract_box, .update_box = abstract_zero, .get_box = abstract_get_box,                 \
    .put_box = abstract_put_box, .dim = abstract_zero, .mirror = abstract_mirror,                  \
    .scale = abstract_scale, .transform = abstract_transform, .translate = abstract_translate

#define KV_ABSTRACT_POB_SLOTS .closest_param = abstract_closest, .domain = abstract_domain

// Slots not named in the initialiser are null, which is how a record says that its class lacks an
// operation; the dispatchers test for it. The parent value 0 in these records is provisional,
// since register_class writes the real one.
KV_CLASS ob_class = {
    .parent = 0,
    .name = "KV_OB",
    .reserved = 0,
    .size = sizeof(KV_OB),
    .messages = &ob_messages,
    KV_ABSTRACT_OB_SLOTS(ob_check, ob_create),
};

KV_CLASS gob_class = {
    .parent = 0,
    .name = "KV_GOB",
    .reserved = 0,
    .size = sizeof(KV_OB),
    .messages = &gob_messages,
    KV_ABSTRACT_OB_SLOTS(gob_check, gob_create),
    KV_ABSTRACT_GOB_SLOTS,
};

KV_CLASS pob_class = {
    .parent = 0,
    .name = "KV_POB",
    .reserved = 0,
    .size = sizeof(KV_OB),
    .messages = &pob_messages,
    KV_ABSTRACT_OB_SLOTS(pob_check, pob_create),
    KV_ABSTRACT_GOB_SLOTS,
    KV_ABSTRACT_POB_SLOTS,
    .num_params = 0,
    .pt_on = abstract_pt_on,
};

// Adds the curve-level slots, using the one-parameter form of eval, span_count and span_breaks to
// agree with num_params = 1.
KV_CLASS pob1_class = {
    .parent = 0,
    .name = "KV_POB1",
    .reserved = 0,
    .size = sizeof(KV_OB),
    .messages = &pob1_messages,
    KV_ABSTRACT_OB_SLOTS(pob1_check, pob1_create),
    KV_ABSTRACT_GOB_SLOTS,
    KV_ABSTRACT_POB_SLOTS,
    .num_params = 1,
    .pt_on = abstract_pt_on,
    .param_position = abstract_param_position,
    .eval = {.one = abstract_eval1},
    .span_count = {.one = abstract_span_count1},
    .span_breaks = {.one = abstract_span_breaks1},
    .split = abstract_split,
};

#undef KV_ABSTRACT_OB_SLOTS
#undef KV_ABSTRACT_GOB_SLOTS
#undef KV_ABSTRACT_POB_SLOTS

// Stores the parent as a type number, not a pointer, so the parent's record need not be in the
// table yet. The type is used as an index without a range check, and an earlier record at that
// entry is replaced.
KV_CLASS** register_class(KV_CLASS** table, KV_CLASS* record, int type, int parent)
{
    record->parent = parent;
    table[type] = record;
    return table;
}

}  // namespace

KV_CLASS** kv_register_ob(KV_CLASS** table)
{
    return register_class(table, &ob_class, KV_OB_ID, 0);
}
KV_CLASS** kv_register_gob(KV_CLASS** table)
{
    return register_class(table, &gob_class, KV_GOB_ID, KV_OB_ID);
}
KV_CLASS** kv_register_pob(KV_CLASS** table)
{
    return register_class(table, &pob_class, KV_POB_ID, KV_GOB_ID);
}
KV_CLASS** kv_register_pob1(KV_CLASS** table)
{
    return register_class(table, &pob1_class, KV_POB1_ID, KV_POB_ID);
}

KV_CLASS** kv_init_base_classes()
{
    // Drops every earlier registration, so classes beyond the base ones must be registered after
    // this call.
    for (auto& entry : kv_class_table) entry = nullptr;
    kv_register_ob(kv_class_table);
    kv_register_gob(kv_class_table);
    kv_register_pob(kv_class_table);
    kv_register_pob1(kv_class_table);
    kv_register_pob2(kv_class_table);
    return kv_class_table;
}

// ---------------------------------------------------------------------------
// Registry queries.

KV_CLASS* kv_get_class(int type)
{
    // The number often comes straight from an object's rec, so a damaged object yields null here
    // instead of a read outside the table.
    if (type < 0 || type >= KV_CLASS_TABLE_SIZE) return nullptr;
    return kv_class_table[type];
}

int kv_type(const KV_OB* ob)
{
    return ob ? ob->rec : 0;
}

const char* kv_type_to_name(int type)
{
    if (type == 0) return nullptr;
    KV_CLASS* c = kv_get_class(type);
    return c ? c->name : nullptr;
}

// Returns the lowest type with a matching name. If two records shared a name, the higher one would
// not map back to itself, and kv_check reports that as -3. A null name gives 0, which is no valid
// type.
int kv_name_to_type(const char* name)
{
    if (!name) return 0;
    for (int type = 1; type < KV_CLASS_TABLE_SIZE; ++type) {
        KV_CLASS* c = kv_class_table[type];
        if (c && c->name && std::strcmp(c->name, name) == 0) return type;
    }
    return 0;
}

// A class counts as its own ancestor. For KV_POB1 against KV_GOB the walk goes KV_POB1, KV_POB,
// KV_GOB and returns 1; against a type that is not in the chain it ends at parent 0, or at an
// unregistered type, and returns 0.
int kv_is_a(int type, int ancestor)
{
    if (ancestor == 0 || type <= 0 || type >= KV_CLASS_TABLE_SIZE) return 0;
    // The chain is at most a handful of steps; the bound guards a corrupted
    // record whose parent points back into the chain.
    for (int steps = 0; steps < KV_CLASS_TABLE_SIZE && type > 0; ++steps) {
        if (type == ancestor) return 1;
        KV_CLASS* c = kv_get_class(type);
        if (!c) return 0;
        type = c->parent;
    }
    return 0;
}

// The first mismatch decides the code, tested in the order record, parent, size, name. A record
// with both a wrong parent and a wrong name therefore reports 1, not 2.
int kv_check_class(int type, int parent, const char* name, int size)
{
    KV_CLASS* c = kv_get_class(type);
    if (!c || type == 0) return 4;
    if (c->parent != parent) return 1;
    if (c->size != size) return 3;
    if (!c->name || !name || std::strcmp(c->name, name) != 0) return 2;
    return 0;
}

// Changes the shared class record, so the new function applies to every object of that type,
// existing ones included. Since a null fn only queries, a draw operation cannot be removed this
// way. A null result can also mean that the class had no draw function.
KV_DRAW_FN kv_set_draw_fn(int type, KV_DRAW_FN fn)
{
    KV_CLASS* c = type > 0 ? kv_get_class(type) : nullptr;
    if (!c) return nullptr;
    KV_DRAW_FN old = c->draw;
    if (fn) c->draw = fn;
    return old;
}

namespace {

// Overwritten by the next formatted message, so callers must use or copy such a text before asking
// again. Texts taken from the class tables are constants and stay valid.
char message_buffer[256];

// Reads the count from entry 0: "0: 1 (number of ..." gives 1. A missing table, a header that does
// not parse or a negative count gives 0, which leaves no index acceptable to kv_message.
int message_count(const char* const* texts)
{
    int count = 0;
    if (!texts || !texts[0] || std::sscanf(texts[0], "0: %d ", &count) != 1 || count < 0) return 0;
    return count;
}

}  // namespace

const char* kv_message(int type, int number)
{
    static const char unknown[] = "Unknown object ID.\n";
    if (type <= 0 || type >= KV_CLASS_TABLE_SIZE) {
        std::snprintf(message_buffer, sizeof message_buffer, "%s", unknown);
        return message_buffer;
    }
    // Answered before the class lookup, so 300 and 301 give these texts for any type number in
    // range, even an unregistered one.
    if (number == 300) return "KV object->(Vestrane id)->ob != object.";
    if (number == 301) return "KV object has Vestrane id an KV owner.";
    KV_CLASS* c = kv_class_table[type];
    if (!c) {
        std::snprintf(message_buffer, sizeof message_buffer, "%s", unknown);
        return message_buffer;
    }
    const char* name = c->name ? c->name : "?";
    // Undoes the offset that kv_compare adds: 502 becomes entry 2 of the compare table, and 500
    // becomes 0, the no-differences text. The fallback message at the end prints the reduced
    // number.
    const bool compare = number >= 500;
    if (compare) number -= 500;
    if (number == 0) {
        std::snprintf(message_buffer, sizeof message_buffer,
                      "No errors or differences detected in %s object.\n", name);
        return message_buffer;
    }
    const char* const* texts = nullptr;
    if (c->messages) texts = compare ? c->messages->compare : c->messages->check;
    int count = message_count(texts);
    if (number >= 1 && number <= count && texts[number]) return texts[number];
    std::snprintf(message_buffer, sizeof message_buffer, "No %s message for number %d.\n", name,
                  number);
    return message_buffer;
}

// ---------------------------------------------------------------------------
// Object operations.

namespace {

KV_CLASS* class_of(const KV_OB* ob)
{
    return ob ? kv_get_class(ob->rec) : nullptr;
}

// The class of a geometric object (the level test for slots 17 to 25).
KV_CLASS* gob_class_of(const KV_OB* ob)
{
    KV_CLASS* c = class_of(ob);
    return c && kv_is_a(ob->rec, KV_GOB_ID) ? c : nullptr;
}

}  // namespace

// The size is the caller's, so a class with a larger struct gets its own fields zeroed along with
// the header. It must be at least sizeof(KV_OB), because rec is written into the block.
KV_OB* kv_alloc_ob(int type, size_t size)
{
    KV_OB* ob = static_cast<KV_OB*>(kv_alloc_zero(1, size));
    if (ob) ob->rec = type;
    return ob;
}

int kv_check(KV_OB* ob)
{
    if (!ob) return -1;
    if (ob->rec == 0) return -2;
    KV_CLASS* c = class_of(ob);
    // The round trip from type to name and back catches a record without a name as well as one
    // whose name is already held by a lower type.
    if (!c || kv_name_to_type(kv_type_to_name(ob->rec)) != ob->rec) return -3;
    if (!c->check) return -4;
    return c->check(ob);
}

int kv_compare(KV_OB* a, KV_OB* b)
{
    if (!a && !b) return 0;
    if (!a) return -1;
    if (!b) return -2;
    KV_CLASS* c = class_of(a);
    if (!c || !c->compare) return -3;
    if (a->rec != b->rec) return -4;
    int r = c->compare(a, b);
    // The offset keeps compare numbers apart from check numbers, so either kind of result can be
    // handed to kv_message as it is. A slot result of 2 becomes 502; zero and negative results
    // pass through unchanged.
    return r > 0 ? 500 + r : r;
}

KV_OB* kv_copy(KV_OB* ob)
{
    KV_CLASS* c = class_of(ob);
    return c && c->copy ? c->copy(ob) : nullptr;
}

// Clears ksm_hanger whatever the class's create function did with it, so new objects start without
// one. Returns null for an unregistered type, a class without a create slot or a failed creation.
KV_OB* kv_new(int type)
{
    KV_CLASS* c = type > 0 ? kv_get_class(type) : nullptr;
    if (!c || !c->create) return nullptr;
    KV_OB* ob = c->create();
    if (ob) ob->ksm_hanger = nullptr;
    return ob;
}

// Meant to be called for an object some way ahead of the one being deleted. Depth 1 dereferences
// bs0, which is quick only if depth 0 has already brought that spline in. A spline passed directly
// has no such first stage and takes the same path at either depth.
void kv_delete_prefetch(const KV_OB* ob, int depth)
{
    if (!ob) return;
    const auto fetch = [](const void* p) { __builtin_prefetch(p); };
    const int type = ob->rec;
    if (type != KV_CURVE_ID && type != KV_SPLINE_ID) return;
    const KV_SPLINE* bs = nullptr;
    if (type == KV_CURVE_ID) {
        const KV_CURVE* c = static_cast<const KV_CURVE*>(ob);
        if (depth == 0) {
            fetch(c->box);
            fetch(c->bs0);
            return;
        }
        bs = c->bs0;
    } else {
        bs = static_cast<const KV_SPLINE*>(ob);
    }
    if (!bs) return;
    fetch(bs->box);
    // The list's records lie about its first control point's node in their
    // block: the lines before and after it.
    const KV_NODE* near = bs->node0 ? bs->node0 : bs->node;
    if (!near) return;
    const uintptr_t at = reinterpret_cast<uintptr_t>(near);
    // Covers thirteen 64-byte steps, from 256 bytes before the node to 512 after it. The address
    // is computed on integers because a pointer stepped outside its block would be undefined; a
    // negative step wraps in uintptr_t and the sum still comes out right. Prefetching an address
    // that is not mapped does not fault.
    for (int i = -4; i <= 8; ++i) fetch(reinterpret_cast<const void*>(at + static_cast<uintptr_t>(64 * i)));
}

// Takes the address of the caller's pointer and passes it on to the class's del slot. An object
// whose type is not registered is left untouched and gives 0, the same as a null one. If the class
// has no del slot the result is -1, but ksm_hanger has been cleared by then.
int kv_delete(KV_OB** pob)
{
    if (!pob || !*pob) return 0;
    KV_CLASS* c = class_of(*pob);
    if (!c) return 0;
    (*pob)->ksm_hanger = nullptr;
    if (!c->del) return -1;
    return c->del(pob);
}

KV_OB* kv_next(KV_OB* ob)
{
    KV_CLASS* c = class_of(ob);
    return c && c->next ? c->next(ob) : nullptr;
}

KV_OB* kv_prev(KV_OB* ob)
{
    KV_CLASS* c = class_of(ob);
    return c && c->prev ? c->prev(ob) : nullptr;
}

KV_OB* kv_owner(KV_OB* ob)
{
    KV_CLASS* c = class_of(ob);
    return c && c->owner ? c->owner(ob) : nullptr;
}

KV_OB* kv_get_component(KV_OB* ob, int i)
{
    KV_CLASS* c = class_of(ob);
    return c && c->component ? c->component(ob, i) : nullptr;
}

// A missing slot gives 0, so the result does not tell an object without components from a null
// object or a class that lacks the operation.
int kv_num_components(KV_OB* ob)
{
    KV_CLASS* c = class_of(ob);
    return c && c->num_components ? c->num_components(ob) : 0;
}

size_t kv_mem_size(KV_OB* ob)
{
    KV_CLASS* c = class_of(ob);
    return c && c->mem_size ? c->mem_size(ob) : 0;
}

int kv_draw(KV_OB* ob)
{
    if (!ob) return 0;
    KV_CLASS* c = class_of(ob);
    return c && c->draw ? c->draw(ob) : -1;
}

// ---------------------------------------------------------------------------
// Geometric operations.

KV_BOX* kv_obj_box(KV_OB* ob)
{
    KV_CLASS* c = gob_class_of(ob);
    return c && c->box ? c->box(ob) : nullptr;
}

int kv_update_box(KV_OB* ob)
{
    KV_CLASS* c = gob_class_of(ob);
    return c && c->update_box ? c->update_box(ob) : -1;
}

int kv_get_box(KV_OB* ob, double* min, double* max)
{
    KV_CLASS* c = gob_class_of(ob);
    return c && c->get_box ? c->get_box(ob, min, max) : -1;
}

int kv_put_box(KV_OB* ob, const double* min, const double* max)
{
    KV_CLASS* c = gob_class_of(ob);
    return c && c->put_box ? c->put_box(ob, min, max) : -1;
}

int kv_dim(KV_OB* ob)
{
    KV_CLASS* c = gob_class_of(ob);
    return c && c->dim ? c->dim(ob) : -1;
}

// A dimension below 2 is refused. That test also stops objects whose class has no dim slot,
// because kv_dim then returns -1.
int kv_mirror(KV_OB* ob, const double* point, const double* normal)
{
    KV_CLASS* c = gob_class_of(ob);
    if (!c || !c->mirror || !point || !normal || kv_dim(ob) < 2) return -1;
    return c->mirror(ob, point, normal);
}

int kv_scale(KV_OB* ob, const double* point, double s)
{
    KV_CLASS* c = gob_class_of(ob);
    if (!c || !c->scale || !point || kv_dim(ob) < 1) return -1;
    return c->scale(ob, point, s);
}

int kv_transform(KV_OB* ob, double** rows)
{
    KV_CLASS* c = gob_class_of(ob);
    if (!c || !c->transform || !rows) return -1;
    int dim = kv_dim(ob);
    if (dim < 1) return -1;
    // A transform needs dim + 1 rows, the last being the projective one, so the loop includes i ==
    // dim. Only the row pointers can be tested; each row must hold dim + 1 values.
    for (int i = 0; i <= dim; ++i)
        if (!rows[i]) return -1;
    return c->transform(ob, rows);
}

int kv_translate(KV_OB* ob, const double* v)
{
    KV_CLASS* c = gob_class_of(ob);
    if (!c || !c->translate || !v || kv_dim(ob) < 1) return -1;
    return c->translate(ob, v);
}

// Cuts a 4 x 4 matrix down to the (dim + 1) x (dim + 1) one that kv_transform expects. For a plane
// object it keeps rows 0, 1 and 3 and columns 0, 1 and 3, dropping everything about z; for
// dimension 3 all sixteen values pass through.
int kv_transform_4x4(KV_OB* ob, const double* m)
{
    int dim = kv_dim(ob);
    if (!m || dim < 1 || dim > 3) return -1;
    // The leading dim x dim block, the translation column, and the
    // projective row restricted to the object's coordinates.
    double r[4][4];
    double* rows[4] = {r[0], r[1], r[2], r[3]};
    for (int i = 0; i <= dim; ++i) {
        // The last output row is always taken from row 3 of m, whatever the dimension.
        const int src = i < dim ? i : 3;
        for (int j = 0; j < dim; ++j) r[i][j] = m[4 * src + j];
        r[i][dim] = m[4 * src + 3];
    }
    return kv_transform(ob, rows);
}

int kv_rotate(KV_OB* ob, const double* point, const double* axis, double degrees)
{
    // Tested before anything else, so zero degrees succeeds even for a null object or missing
    // arguments.
    if (degrees == 0.0) return 0;
    int dim = kv_dim(ob);
    if ((dim != 2 && dim != 3) || !point || !axis) return -1;
    // The rotation builder needs a unit axis.
    double a[3] = {axis[0], axis[1], axis[2]};
    double len = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    // Written as a negated comparison so that a NaN length is refused together with zero; the
    // second test refuses an infinite one. Three axis components are read even for a plane object,
    // whereas point needs only two there.
    if (!(len > 0.0) || !std::isfinite(len)) return -1;
    for (double& x : a) x /= len;
    double p[3] = {point[0], point[1], dim == 3 ? point[2] : 0.0};
    double** w = kv_work_matrix(3);
    if (!w) return -1;
    kv_mat_rot_about(p, a, degrees * 0.017453292519943295, w);
    // A plane object takes the in-plane block together with its translation
    // column, so that rotating about a point off the origin moves it right.
    double m[16];
    // The work matrix is shared within the thread, so the values are copied out before the class's
    // transform slot runs; a kv_work_matrix call made there could otherwise overwrite them.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m[4 * i + j] = w[i][j];
    return kv_transform_4x4(ob, m);
}

// Builds the map x -> x - (x . n) n + d n, where d = point . n. With normal (0, 0, 1) and point
// (0, 0, 5), d is 5 and the third row becomes 0 0 0 5, so every z turns into 5 while x and y stay.
// The normal must have unit length, as it is not normalised here.
int kv_project_to_plane(KV_OB* ob, const double* point, const double* normal)
{
    int dim = kv_dim(ob);
    if (dim < 2 || !point || !normal) return -1;
    double d = 0.0;
    for (int i = 0; i < dim; ++i) d += point[i] * normal[i];
    const size_t side = static_cast<size_t>(dim) + 1;
    double local[32 * 32];
    double* block = local;
    // Dimension 31 gives a side of 32 and exactly fills the local arrays; from 32 on, both the
    // block and the row table come from the heap.
    if (dim >= 32) {
        block = static_cast<double*>(kv_alloc_array(side * side, sizeof(double)));
        if (!block) return -1;
    }
    double* row_local[32];
    double** rows = row_local;
    if (dim >= 32) {
        rows = static_cast<double**>(kv_alloc_array(side, sizeof(double*)));
        if (!rows) {
            kv_free(&block, side * side * sizeof(double));
            return -1;
        }
    }
    for (int i = 0; i <= dim; ++i) {
        rows[i] = block + static_cast<size_t>(i) * side;
        for (int j = 0; j <= dim; ++j) {
            double v;
            if (i < dim && j < dim)
                v = -normal[i] * normal[j] + (i == j ? 1.0 : 0.0);
            else if (i < dim)
                v = normal[i] * d;
            else
                v = j == dim ? 1.0 : 0.0;
            rows[i][j] = v;
        }
    }
    int result = kv_transform(ob, rows);
    // Both heap choices hang on the same dimension test, so a block that is not the local one
    // means the row table must be freed too.
    if (block != local) {
        kv_free(&block, side * side * sizeof(double));
        kv_free(&rows, side * sizeof(double*));
    }
    return result;
}

// ---------------------------------------------------------------------------
// The work matrix.

namespace {

// One work matrix per thread.  Plain data, so no initialisation check on
// access; the row table of the small matrix is set on use.
thread_local double work_static[5][5];
// Row pointers into this thread's own work_static, which is why they are filled at run time by
// kv_work_matrix.
thread_local double* work_static_rows[5];
thread_local double* work_heap = nullptr;
thread_local double** work_heap_rows = nullptr;
thread_local int work_heap_side = 0;
// Shared by all threads, unlike the matrices, so that only one of them registers the cleanup
// function.
std::atomic<bool> work_cleanup_added{false};

// Resetting the side together with the pointers matters, because kv_work_matrix decides by the
// side whether the matrix it holds can be reused.
void work_matrix_free()
{
    kv_free(&work_heap, sizeof(double));
    kv_free(&work_heap_rows, sizeof(double*));
    work_heap_side = 0;
}

// Run by kv_cleanup, which also drops the registration.
void work_matrix_cleanup()
{
    // Being thread-local, the matrix released here is that of the thread running the cleanup.
    // Clearing the flag afterwards lets a later heap matrix register the cleanup again.
    work_matrix_free();
    work_cleanup_added = false;
}

// Its destructor runs when a thread ends and releases the heap matrix that the thread still holds.
// Only threads that have built a heap matrix ever construct one.
struct WorkMatrixOwner {
    ~WorkMatrixOwner() { work_matrix_free(); }
};

}  // namespace

// The rows stay valid only until this thread's next call with a different size: a small request
// frees the heap matrix, and a different large one replaces it. The contents are not cleared, so
// callers must write each value before reading it.
double** kv_work_matrix(int n)
{
    if (n <= 4) {
        work_matrix_free();
        for (int i = 0; i < 5; ++i) work_static_rows[i] = work_static[i];
        return work_static_rows;
    }
    const size_t side = static_cast<size_t>(n) + 1;
    // Reuse needs an exact match, not just enough room: after n = 9, a request for n = 6 frees the
    // 10 x 10 matrix and builds a 7 x 7 one.
    if (static_cast<int>(side) == work_heap_side && work_heap_rows) return work_heap_rows;
    work_matrix_free();
    work_heap = static_cast<double*>(kv_alloc_array(side * side, sizeof(double)));
    work_heap_rows = static_cast<double**>(kv_alloc_array(side, sizeof(double*)));
    if (!work_heap || !work_heap_rows) {
        work_matrix_free();
        return nullptr;
    }
    for (size_t i = 0; i < side; ++i) work_heap_rows[i] = work_heap + i * side;
    work_heap_side = static_cast<int>(side);
    // A heap matrix still held at shutdown is freed with the other statics.
    thread_local WorkMatrixOwner owner;
    (void)owner;
    // The exchange lets only the first thread through to register. If registration fails the flag
    // is taken back, so the next newly built heap matrix tries again; the current call still
    // returns its matrix.
    if (!work_cleanup_added.exchange(true) && kv_add_cleanup(work_matrix_cleanup) != 0)
        work_cleanup_added = false;
    return work_heap_rows;
}
