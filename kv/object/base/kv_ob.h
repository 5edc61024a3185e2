// kv_ob.h: the class registry, the class hierarchy and the generic object
// operations.  Every generic call looks the object's class up in
// kv_class_table and calls its slot; slots above 16 are called only after
// kv_is_a has confirmed the object's level (geometric, parametric, ...).
//
// Failure values: object operations give -1 to -4, 0 or null as documented
// per function; geometric operations give -1 (null for kv_obj_box) when the
// object is not geometric or its class lacks the slot.  Nothing is printed.
#pragma once

#include "kv/object/kv_types.h"

// The registry: 64 entries indexed by type; entry 0 unused, empty ones null.
extern KV_CLASS* kv_class_table[KV_CLASS_TABLE_SIZE];

// Registry and hierarchy ---------------------------------------------------

// Clears the registry and registers KV_OB, KV_GOB, KV_POB, KV_POB1, KV_POB2.
KV_CLASS** kv_init_base_classes();

// Register functions of the abstract classes: store the parent type, put
// the record at its entry, return the registry.
KV_CLASS** kv_register_ob(KV_CLASS** table);
KV_CLASS** kv_register_gob(KV_CLASS** table);
KV_CLASS** kv_register_pob(KV_CLASS** table);
KV_CLASS** kv_register_pob1(KV_CLASS** table);

KV_CLASS* kv_get_class(int type);
int kv_type(const KV_OB* ob);
const char* kv_type_to_name(int type);
int kv_name_to_type(const char* name);
int kv_is_a(int type, int ancestor);

// 0 when the record of `type` has exactly this parent, name and size; 4 no
// record; 1 parent differs; 3 size differs; 2 name missing or different.
int kv_check_class(int type, int parent, const char* name, int size);

// Replaces slot 14 of a class; returns the previous operation (null for an
// unregistered type).  A null fn only asks.
KV_DRAW_FN kv_set_draw_fn(int type, KV_DRAW_FN fn);

// Text of check message `number` (below 500) or compare message number - 500
// of a class; formatted texts share one static buffer.
const char* kv_message(int type, int number);

// Object operations ----------------------------------------------------------

// 0 valid, n > 0 check message n; -1 null, -2 type 0, -3 unregistered or
// name not mapping back, -4 no check operation.
int kv_check(KV_OB* ob);
// 0 equal (also both null); -1 a null, -2 b null, -3 a's class unusable,
// -4 types differ; else the slot's r, returned as 500 + r when positive.
int kv_compare(KV_OB* a, KV_OB* b);
KV_OB* kv_copy(KV_OB* ob);
KV_OB* kv_new(int type);
int kv_delete(KV_OB** ob);
// Fetches into the cache what kv_delete of ob will read first (depth 0) or
// next (depth 1, reading what depth 0 fetched); a hint only, for callers
// deleting many objects in a row.  Curves and splines only.
void kv_delete_prefetch(const KV_OB* ob, int depth);
KV_OB* kv_next(KV_OB* ob);
KV_OB* kv_prev(KV_OB* ob);
KV_OB* kv_owner(KV_OB* ob);
KV_OB* kv_get_component(KV_OB* ob, int i);
int kv_num_components(KV_OB* ob);
size_t kv_mem_size(KV_OB* ob);
// 0 for a null object; the slot's result; -1 when the class has no draw.
int kv_draw(KV_OB* ob);

// Geometric operations (the object must derive from KV_GOB) ---------------

KV_BOX* kv_obj_box(KV_OB* ob);
int kv_update_box(KV_OB* ob);
int kv_get_box(KV_OB* ob, double* min, double* max);
int kv_put_box(KV_OB* ob, const double* min, const double* max);
int kv_dim(KV_OB* ob);
int kv_mirror(KV_OB* ob, const double* point, const double* normal);
int kv_scale(KV_OB* ob, const double* point, double s);
int kv_transform(KV_OB* ob, double** rows);
int kv_translate(KV_OB* ob, const double* v);

// m: sixteen doubles row by row, column vectors, translation in column 3;
// objects of dimension 1 to 3.
int kv_transform_4x4(KV_OB* ob, const double* m);
// Rotation about the axis through point; 0 at once for 0 degrees.
int kv_rotate(KV_OB* ob, const double* point, const double* axis, double degrees);
// Orthogonal projection onto the plane through point with unit normal.
int kv_project_to_plane(KV_OB* ob, const double* point, const double* normal);

// The shared work matrix: row pointers to at least n + 1 rows of n + 1
// doubles; static 5 x 5 up to n = 4, heap beyond.  Null when the heap fails.
double** kv_work_matrix(int n);

// Helpers for class files --------------------------------------------------

// Creates a header-only instance of `size` bytes with every byte zero and
// `rec` set; null when the heap fails.
KV_OB* kv_alloc_ob(int type, size_t size);
