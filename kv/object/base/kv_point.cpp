// kv_point.cpp: the KV_POINT class.
#include "kv/object/base/kv_point.h"

#include <cmath>

#include "kv/eval/numeric/kv_mat.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_stream.h"
#include "kv/construct/kv_vtol.h"

// Supplies the class-table slots for a point: a heap array of dim coordinates plus an optional box
// record. The box has no corners of its own, since both of its pointers refer to the coordinate
// array; moving the coordinates in place therefore moves the box too, and the update slot has
// nothing to do. Copying, box requests and deletion all depend on that sharing. Drawing leaves
// through a replaceable hook, and registration sets the parent and puts the table entry in place.
int (*kv_point_draw_hook)(const double* xyzw) = nullptr;

namespace {

// The number point_check returns is the index of its text here, so the two must be changed
// together.
const char* const check_msgs_point[] = {
    "0: 6 (number of valid KV_POINT kv_check() messages)",
    "1: The KV_POINT object class record is corrupt.",
    "2: ->dim < 0",
    "3: ->dim > 0 but ->array is NULL",
    "4: ->dim equals 0, but ->array is not NULL",
    "5: ->box is incorrectly set",
    "6: a coordinate is NaN or infinite",
};
const char* const compare_msgs_point[] = {
    "0: 5 (number of valid KV_POINT kv_compare() messages)",
    "1: Different dimensions.",
    "2: First point has a NULL ->array pointer.",
    "3: Second point has a NULL ->array pointer.",
    "4: Points have different values.",
    "5: Bounding boxes have different values",
};
const KV_MESSAGES messages_point = {check_msgs_point, compare_msgs_point};

KV_POINT* as_point(KV_OB* ob)
{
    return static_cast<KV_POINT*>(ob);
}

// A negative dim gives 0 bytes; cast directly to size_t it would become a huge size.
size_t coord_bytes_point(int dim)
{
    return sizeof(double) * static_cast<size_t>(dim > 0 ? dim : 0);
}

int point_check(KV_OB* ob)
{
    KV_POINT* pt = as_point(ob);
    if (kv_check_class(pt->rec, KV_GOB_ID, "KV_POINT", sizeof(KV_POINT))) return 1;
    if (pt->dim < 0) return 2;
    if (pt->dim > 0 && !pt->array) return 3;
    if (pt->dim == 0 && pt->array) return 4;
    if (kv_box_check(pt->box, pt->dim)) return 5;
    // Tests 2 to 4 have already ensured that the array exists if this loop runs at all.
    for (int i = 0; i < pt->dim; ++i)
        if (!std::isfinite(pt->array[i])) return 6;
    return 0;
}

int point_compare(KV_OB* oa, KV_OB* ob)
{
    KV_POINT* a = as_point(oa);
    KV_POINT* b = as_point(ob);
    if (a->dim != b->dim) return 1;
    // Points of equal dimension below 1 match without a look at their arrays or boxes.
    if (a->dim < 1) return 0;
    if (!a->array) return 2;
    if (!b->array) return 3;
    if (!kv_v_same_rel(a->array, b->array, a->dim)) return 4;
    if (kv_box_compare(a->box, b->box, a->dim)) return 5;
    return 0;
}

// A box record whose corners are the point's own coordinates.
KV_BOX* self_box(KV_POINT* pt)
{
    KV_BOX* box = static_cast<KV_BOX*>(kv_alloc(sizeof(KV_BOX)));
    // No corner memory is allocated. Replacing pt->array later without remaking the box would
    // leave both pointers dangling.
    if (box) box->min = box->max = pt->array;
    return box;
}

KV_OB* point_create()
{
    return kv_alloc_ob(KV_POINT_ID, sizeof(KV_POINT));
}

int point_delete(KV_OB** pob)
{
    KV_POINT* pt = as_point(*pob);
    // Just the record is freed. Freeing min or max as well would release the coordinate array
    // twice.
    kv_free(&pt->box, sizeof(KV_BOX));
    // The size comes from dim, so dim must still be the value the array was allocated with.
    kv_free(&pt->array, coord_bytes_point(pt->dim));
    kv_free(pob, sizeof(KV_POINT));
    return 0;
}

// Copies the coordinates into a new array and builds a new box over them. Copying the source's box
// pointers would tie the copy to memory that the source frees.
KV_OB* point_copy(KV_OB* ob)
{
    KV_POINT* src = as_point(ob);
    if (src->dim < 0 || (src->dim > 0 && !src->array)) return nullptr;
    KV_POINT* pt = static_cast<KV_POINT*>(kv_new(KV_POINT_ID));
    if (!pt) return nullptr;
    pt->dim = src->dim;
    if (src->dim > 0) {
        pt->array =
            static_cast<double*>(kv_alloc_array(static_cast<size_t>(src->dim), sizeof(double)));
        if (!pt->array) {
            // kv_delete takes the address of a KV_OB pointer, and the address of a KV_POINT
            // pointer does not convert to that, hence the extra variable.
            KV_OB* dead = pt;
            kv_delete(&dead);
            return nullptr;
        }
        for (int i = 0; i < src->dim; ++i) pt->array[i] = src->array[i];
        if (src->box) {
            pt->box = self_box(pt);
            if (!pt->box) {
                KV_OB* dead = pt;
                kv_delete(&dead);
                return nullptr;
            }
        }
    }
    return pt;
}

// Level 0 or below prints nothing, level 1 the header fields, and higher levels add the box and
// the coordinates.
int point_print(KV_OB* ob, int level)
{
    KV_POINT* pt = as_point(ob);
    if (level <= 0) return 0;
    kv_printf("point pointer: %p\n", static_cast<void*>(pt));
    kv_printf("->dim          %d\n", pt->dim);
    kv_printf("->array        %p\n", static_cast<void*>(pt->array));
    kv_printf("->box          %p\n", static_cast<void*>(pt->box));
    if (level == 1) return 0;
    if (pt->box && kv_box_print(pt->box, pt->dim) != 0) return -1;
    if (pt->dim > 0 && pt->array) {
        kv_printf("(");
        for (int i = 0; i < pt->dim; ++i) kv_printf(" %g", pt->array[i]);
        kv_printf(" )\n");
    }
    return 0;
}

// The body is dim, the coordinates and a 0 or 1 box flag; with dim 0 it ends after dim. A failure
// may leave the object half filled, and kv_read then deletes it.
int point_read(void* stream, KV_OB* ob)
{
    KV_POINT* pt = as_point(ob);
    int32_t dim = 0;
    if (kv_read_i32(stream, &dim) != 0 || dim < 0 || dim > KV_MAX_STREAM_DIM) return -1;
    // Stored before the allocation, so that deleting after a short read frees the array with the
    // right size.
    pt->dim = dim;
    if (dim == 0) return 0;
    pt->array = static_cast<double*>(kv_alloc_array(static_cast<size_t>(dim), sizeof(double)));
    if (!pt->array || kv_read_f64(stream, pt->array, static_cast<size_t>(dim)) != 0) return -1;
    int32_t flag = 0;
    if (kv_read_i32(stream, &flag) != 0 || (flag != 0 && flag != 1)) return -1;
    if (flag == 1 && !kv_obj_box(pt)) return -1;
    return 0;
}

int point_write(KV_OB* ob, void* stream)
{
    KV_POINT* pt = as_point(ob);
    if (pt->dim < 0 || pt->dim > KV_MAX_STREAM_DIM || (pt->dim > 0 && !pt->array)) return -1;
    if (kv_write_i32(stream, pt->dim) != 0) return -1;
    if (pt->dim == 0) return 0;
    if (kv_write_f64(stream, pt->array, static_cast<size_t>(pt->dim)) != 0) return -1;
    // A flag is enough, because the corners can be rebuilt from the coordinates.
    return kv_write_i32(stream, pt->box ? 1 : 0);
}

KV_OB* point_none(KV_OB*)
{
    return nullptr;
}
KV_OB* point_component(KV_OB*, int)
{
    return nullptr;
}
int point_num_components(KV_OB* ob)
{
    return as_point(ob)->dim;
}

size_t point_mem_size(KV_OB* ob)
{
    KV_POINT* pt = as_point(ob);
    size_t size = sizeof(KV_POINT);
    // The box adds just its record below, as its corners lie in this array.
    if (pt->array && pt->dim >= 1) size += coord_bytes_point(pt->dim);
    if (pt->box) size += sizeof(KV_BOX);
    return size;
}

int point_draw(KV_OB* ob)
{
    return kv_point_draw(as_point(ob));
}

// The box is made on the first request and kept. A point without coordinates and without a box
// gives null.
KV_BOX* point_box(KV_OB* ob)
{
    KV_POINT* pt = as_point(ob);
    if (!pt->box && pt->dim > 0 && pt->array) pt->box = self_box(pt);
    return pt->box;
}

int point_update_box(KV_OB*)
{
    return 0;
}

int point_get_box(KV_OB* ob, double* min, double* max)
{
    KV_POINT* pt = as_point(ob);
    if (pt->dim <= 0 || !pt->array) return -1;
    // Either output may be null, and is then skipped.
    for (int i = 0; i < pt->dim; ++i) {
        if (min) min[i] = pt->array[i];
        if (max) max[i] = pt->array[i];
    }
    return 0;
}

// Refused, because writing to the corners would overwrite the point itself.
int point_put_box(KV_OB*, const double*, const double*)
{
    return -1;
}
int point_dim(KV_OB* ob)
{
    return as_point(ob)->dim;
}

// Reflects in the plane through p with normal n, which must have unit length. With x = (3, 0), p =
// (1, 0) and n = (1, 0), s is -2 and x becomes (-1, 0). The sum must be complete before any
// coordinate changes.
int point_mirror(KV_OB* ob, const double* p, const double* n)
{
    KV_POINT* pt = as_point(ob);
    if (pt->dim < 1 || !pt->array) return -1;
    double s = 0.0;
    for (int i = 0; i < pt->dim; ++i) s += (p[i] - pt->array[i]) * n[i];
    for (int i = 0; i < pt->dim; ++i) pt->array[i] += 2.0 * s * n[i];
    return 0;
}

int point_scale(KV_OB* ob, const double* p, double s)
{
    KV_POINT* pt = as_point(ob);
    if (pt->dim < 1 || !pt->array) return -1;
    // With p = 1, s = 2 and a coordinate of 3, the result is 1 + 2 * 2 = 5.
    for (int i = 0; i < pt->dim; ++i) pt->array[i] = p[i] + s * (pt->array[i] - p[i]);
    return 0;
}

int point_transform(KV_OB* ob, double** rows)
{
    KV_POINT* pt = as_point(ob);
    if (pt->dim < 1 || !pt->array) return -1;
    // Source and destination are the same array, so the pointers in the box stay valid.
    return kv_mat_xform_pt(rows, pt->array, pt->array, pt->dim, pt->dim) == 0 ? 0 : -1;
}

int point_translate(KV_OB* ob, const double* v)
{
    KV_POINT* pt = as_point(ob);
    if (pt->dim < 1 || !pt->array) return -1;
    for (int i = 0; i < pt->dim; ++i) pt->array[i] += v[i];
    return 0;
}

KV_CLASS point_class = {
    .parent = 0,
    .name = "KV_POINT",
    .reserved = 0,
    .size = sizeof(KV_POINT),
    .messages = &messages_point,
    .check = point_check,
    .compare = point_compare,
    .copy = point_copy,
    .create = point_create,
    .del = point_delete,
    .print = point_print,
    .read = point_read,
    .write = point_write,
    .next = point_none,
    .prev = point_none,
    .owner = point_none,
    .component = point_component,
    .num_components = point_num_components,
    .mem_size = point_mem_size,
    .draw = point_draw,
    .box = point_box,
    .update_box = point_update_box,
    .get_box = point_get_box,
    .put_box = point_put_box,
    .dim = point_dim,
    .mirror = point_mirror,
    .scale = point_scale,
    .transform = point_transform,
    .translate = point_translate,
};

}  // namespace

// The table receives a pointer to a static record, which must not be freed.
KV_CLASS** kv_register_point(KV_CLASS** table)
{
    point_class.parent = KV_GOB_ID;
    table[KV_POINT_ID] = &point_class;
    return table;
}

void kv_set_point_draw_hook(int (*hook)(const double* xyzw))
{
    kv_point_draw_hook = hook;
}

int kv_point_draw(KV_POINT* pt)
{
    if (!kv_point_draw_hook || !pt || pt->dim <= 0 || !pt->array) return -1;
    // Coordinates the point lacks stay 0 and w stays 1: (5, 7) is drawn as (5, 7, 0, 1). Past the
    // third, coordinates are ignored.
    double h[4] = {0.0, 0.0, 0.0, 1.0};
    for (int i = 0; i < 3 && i < pt->dim; ++i) h[i] = pt->array[i];
    return kv_point_draw_hook(h);
}
