// kv_pob2.cpp: KV_POB2, the abstract two-parameter class.  Its draw slot is
// the iso-curve drawing of kv_pob2_draw.
#include "kv/object/base/kv_pob2.h"

#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_pob2_draw.h"

namespace {

// Supplies the base class record for two-parameter objects, whose slots are mostly neutral
// defaults: some queries give -1 or null, while many other operations just return 0. An instance
// is a bare KV_OB with no data of its own. kv_register_pob2 links the record to its parent and
// enters it in the class table. The iso density is a separate program-wide setting that starts at
// 1 and is reached through its setter and getter.
int iso_density = 1;

int pob2_check(KV_OB* ob)
{
    // The 1 matches the corruption text in check_msgs_pob2; 0 means the record passed.
    return kv_check_class(ob->rec, KV_POB_ID, "KV_POB2", sizeof(KV_OB)) ? 1 : 0;
}
int pob2_compare(KV_OB*, KV_OB*)
{
    return 0;
}
KV_OB* pob2_copy(KV_OB*)
{
    return kv_new(KV_POB2_ID);
}
KV_OB* pob2_create()
{
    return kv_alloc_ob(KV_POB2_ID, sizeof(KV_OB));
}
int pob2_delete(KV_OB** ob)
{
    // The size must match the one pob2_create allocates with.
    kv_free(ob, sizeof(KV_OB));
    return 0;
}
int pob2_print(KV_OB*, int)
{
    return 0;
}
int pob2_read(void*, KV_OB*)
{
    return 0;
}
int pob2_write(KV_OB*, void*)
{
    return 0;
}
KV_OB* pob2_link(KV_OB*)
{
    return nullptr;
}
KV_OB* pob2_component(KV_OB*, int)
{
    return nullptr;
}
// Fills three slots with 0: the component count, the box update and the dimension.
int pob2_zero(KV_OB*)
{
    return 0;
}
size_t pob2_mem_size(KV_OB*)
{
    return sizeof(KV_OB);
}
KV_BOX* pob2_box(KV_OB*)
{
    return nullptr;
}
int pob2_get_box(KV_OB*, double*, double*)
{
    return 0;
}
int pob2_put_box(KV_OB*, const double*, const double*)
{
    return 0;
}
int pob2_mirror(KV_OB*, const double*, const double*)
{
    return 0;
}
int pob2_scale(KV_OB*, const double*, double)
{
    return 0;
}
int pob2_transform(KV_OB*, double**)
{
    return 0;
}
int pob2_translate(KV_OB*, const double*)
{
    return 0;
}
int pob2_closest(KV_OB*, const double*, double*)
{
    return -1;
}
int pob2_domain(KV_OB*, double*)
{
    return -1;
}
int pob2_pt_on(KV_OB*, const double*, double, double*)
{
    return -1;
}
int pob2_param_position(KV_OB*, double)
{
    return 0;
}
int pob2_eval(double, double, KV_OB*, int, int, double**)
{
    return 0;
}
int pob2_span_count(KV_OB*, int* nu, int* nv)
{
    // Either pointer may be null. Zero counts make a test such as nu < 1 in is_g1_surface reject
    // the object.
    if (nu) *nu = 0;
    if (nv) *nv = 0;
    return 0;
}
int pob2_span_breaks(KV_OB*, double*, double*)
{
    return -1;
}
KV_OB* pob2_iso(KV_OB*, double, int)
{
    return nullptr;
}

const char* const check_msgs_pob2[] = {
    "0: 1 (number of valid KV_POB2 kv_check() messages)",
    "1: The KV_POB2 class record has been corrupted.",
};
const char* const compare_msgs_pob2[] = {"0: 0 (number of valid KV_POB2 kv_compare() messages)"};
const KV_MESSAGES messages_pob2 = {check_msgs_pob2, compare_msgs_pob2};

// Evaluation and span slots fill the .two member, which kv_eval2, kv_q_spans2 and kv_q_breaks2
// read. The one-parameter wrappers read .one, so their level test has to come first.
KV_CLASS pob2_class = {
    .parent = 0,
    .name = "KV_POB2",
    .reserved = 0,
    .size = sizeof(KV_OB),
    .messages = &messages_pob2,
    .check = pob2_check,
    .compare = pob2_compare,
    .copy = pob2_copy,
    .create = pob2_create,
    .del = pob2_delete,
    .print = pob2_print,
    .read = pob2_read,
    .write = pob2_write,
    .next = pob2_link,
    .prev = pob2_link,
    .owner = pob2_link,
    .component = pob2_component,
    .num_components = pob2_zero,
    .mem_size = pob2_mem_size,
    .draw = kv_draw_isos,
    .box = pob2_box,
    .update_box = pob2_zero,
    .get_box = pob2_get_box,
    .put_box = pob2_put_box,
    .dim = pob2_zero,
    .mirror = pob2_mirror,
    .scale = pob2_scale,
    .transform = pob2_transform,
    .translate = pob2_translate,
    .closest_param = pob2_closest,
    .domain = pob2_domain,
    .num_params = 2,
    .pt_on = pob2_pt_on,
    .param_position = pob2_param_position,
    .eval = {.two = pob2_eval},
    .span_count = {.two = pob2_span_count},
    .span_breaks = {.two = pob2_span_breaks},
    .iso_curve = pob2_iso,
};

}  // namespace

KV_CLASS** kv_register_pob2(KV_CLASS** table)
{
    // The table receives a pointer to the static record, not a copy, so later changes to
    // pob2_class show through it.
    pob2_class.parent = KV_POB_ID;
    table[KV_POB2_ID] = &pob2_class;
    return table;
}

void kv_set_iso_density(int k)
{
    // Values below -1 are raised to it: -5 is stored as -1, while 0 and 3 stay as they are.
    iso_density = k < -1 ? -1 : k;
}

int kv_get_iso_density()
{
    return iso_density;
}
