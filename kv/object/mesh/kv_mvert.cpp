// kv_mvert.cpp: the KV_MESHVERTEX class (type 16, parent KV_GOB).
//
// A vertex keeps the edges that end at it; deleting it deletes them (and
// with them their faces).  Its geometric slots move the coordinates only:
// a vertex with a source object is flagged as moved off it.
#include <cmath>

#include "kv/construct/kv_vtol.h"
#include "kv/construct/surface/kv_srf_query.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/mesh/kv_mesh.h"
#include "kv/object/mesh/kv_mesh_impl.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_point.h"
#include "kv/object/base/kv_stream.h"

namespace {

// As for faces, the leading number is the index and the code mvert_check returns. Codes 19 to 22
// must stay in the order of the singular values 1 to 4, since they are computed as 18 + singular.
const char* const check_msgs_mvert[] = {
    "0: 23 (number of valid KV_MESHVERTEX kv_check() messages)",
    "1: class record is corrupt",
    "2: ->edgecnt is negative",
    "3: ->edgecnt is positive and ->edge array is NULL",
    "4: ->edgecnt is zero and ->edge is not NULL",
    "5: ->edgecnt is positive and ->edge[] is not an array of mesh edges",
    "6: neither ->edge[]->v[0] nor ->edge[]->v[1] equals vertex",
    "7: ->edge[] has multiply listed edges that are not loops",
    "8: ->edge[] is a loop that is not listed twice.",
    "9: ->prev is NULL",
    "10: ->next is NULL",
    "11: ->prev->next is not equal to vertex",
    "12: ->next->prev is not equal to vertex",
    "13: ->type == 1 and ->object is not a 1 parameter object",
    "14: ->type == 2 and ->object is not a 2 parameter object",
    "15: ->type > 2 is illegal",
    "16: ->type == 1 and kv_domain() failed",
    "17: ->type == 2 and kv_domain() failed",
    "18: ->on_seam = 1 or 2 but vertex is not on a seam",
    "19: ->singular = 1 but vertex not at a bottom singular point",
    "20: ->singular = 2 but vertex not at a right singular point",
    "21: ->singular = 3 but vertex not at a top singular point",
    "22: ->singular = 4 but vertex not at a left singular point",
    "23: illegal ->singular value",
};
const char* const compare_msgs_mvert[] = {
    "0: 7 (number of valid KV_MESHVERTEX kv_compare() messages)",
    "1: coordinates differ",
    "2: ->edgecnt values differ",
    "3: ->label values differ",
    "4: ->type values differ",
    "5: ->flag values differ",
    "6: ->on_seam values differ",
    "7: ->singular values differ",
};
const KV_MESSAGES messages_mvert = {check_msgs_mvert, compare_msgs_mvert};

KV_MESHVERTEX* as_v(KV_OB* ob)
{
    return static_cast<KV_MESHVERTEX*>(ob);
}

// The source object; a free vertex has none (its record ends before it).
KV_OB* source_of(const KV_MESHVERTEX* v)
{
    return v->type == 1 || v->type == 2 ? v->object : nullptr;
}

// Counts how often the edge is listed at the vertex. An ordinary edge should give 1 and a loop 2,
// one entry for each of its ends.
int count_in(const KV_MESHVERTEX* v, const KV_MESHEDGE* e)
{
    int n = 0;
    for (unsigned i = 0; i < v->edgecnt; ++i)
        if (v->edge[i] == e) ++n;
    return n;
}

// True when the vertex sits on a collapsed side of its object that the
// `singular` value names.
bool at_singular_side(const KV_MESHVERTEX* v)
{
    KV_OB* ob = source_of(v);
    if (!ob) return false;
    if (ob->rec == KV_SURFACE_ID)
        return kv_srf_edge_singular(static_cast<KV_SURFACE*>(ob), v->singular - 1) != 0;
    // For this kind of object the side is taken as collapsed when components 0 and 2 are both
    // missing, whatever the singular value is.
    if (ob->rec == KV_TEDGE_ID) return !kv_get_component(ob, 0) && !kv_get_component(ob, 2);
    return false;
}

// The order of the tests matters: the array and its entries are proved usable before the later
// loops read through them, and the type is proved to be at most 2 before the source object is
// looked at. The first failure decides the code.
int mvert_check(KV_OB* ob)
{
    KV_MESHVERTEX* v = as_v(ob);
    // The size passed is that of the full record, matching the class entry, even though a free
    // vertex is allocated shorter.
    if (kv_check_class(v->rec, KV_GOB_ID, "KV_MESHVERTEX", static_cast<int>(sizeof(KV_MESHVERTEX))))
        return 1;
    if (v->edgecnt > 0 && !v->edge) return 3;
    if (v->edgecnt == 0 && v->edge) return 4;
    for (unsigned i = v->edgecnt; i-- > 0;)
        if (!v->edge[i] || !kv_is_a(v->edge[i]->rec, KV_MESHEDGE_ID)) return 5;
    for (unsigned i = 0; i < v->edgecnt; ++i)
        if (v->edge[i]->vertex[0] != v && v->edge[i]->vertex[1] != v) return 6;
    // An edge with two different ends may appear once. Loops are left out here because they are
    // held to exactly two entries by the next pass.
    for (unsigned i = 0; i < v->edgecnt; ++i) {
        const KV_MESHEDGE* e = v->edge[i];
        if (e->vertex[0] != e->vertex[1] && count_in(v, e) > 1) return 7;
    }
    for (unsigned i = 0; i < v->edgecnt; ++i) {
        const KV_MESHEDGE* e = v->edge[i];
        if (e->vertex[0] == e->vertex[1] && count_in(v, e) != 2) return 8;
    }
    if (!v->prev) return 9;
    if (!v->next) return 10;
    if (v->prev->next != v) return 11;
    if (v->next->prev != v) return 12;
    if (v->type > 2) return 15;
    double dom[4];
    if (v->type == 1) {
        // The object field is read inside the type test because the record of a free vertex ends
        // before it.
        if (!v->object || !kv_is_a(v->object->rec, KV_POB1_ID)) return 13;
        if (kv_domain(v->object, dom) != 0) return 16;
    }
    if (v->type == 2) {
        if (!v->object || !kv_is_a(v->object->rec, KV_POB2_ID)) return 14;
        if (kv_domain(v->object, dom) != 0) return 17;
    }
    if (v->singular > 4) return 23;
    // A vertex with singular = 3 that is not on such a side gives 18 + 3 = 21. Values above 4 have
    // left with 23 by now, so the sum stays within the message table.
    if (v->singular > 0 && !at_singular_side(v)) return 18 + static_cast<int>(v->singular);
    if (v->on_seam != 0) {
        KV_OB* src = source_of(v);
        if (!src || (src->rec != KV_SURFACE_ID && src->rec != KV_TEDGE_ID)) return 18;
    }
    return 0;
}

// The edges are compared by count, not one by one, and the source object and its parameters are
// left out. Two vertices with different sources but equal coordinates and flags can therefore
// compare as equal, provided their types agree.
int mvert_compare(KV_OB* oa, KV_OB* ob)
{
    KV_MESHVERTEX* a = as_v(oa);
    KV_MESHVERTEX* b = as_v(ob);
    if (!kv_v_same_rel(a->coordinates, b->coordinates, 3)) return 1;
    if (a->edgecnt != b->edgecnt) return 2;
    if (a->label != b->label) return 3;
    if (a->type != b->type) return 4;
    if (a->flag != b->flag) return 5;
    if (a->on_seam != b->on_seam) return 6;
    if (a->singular != b->singular) return 7;
    return 0;
}

// The short record has no room for a source object or parameters. Setting type to 1 or 2 on such a
// vertex would make kv_mvert_size and source_of reach past its end, so a vertex with a source has
// to be allocated at full size.
KV_OB* mvert_create()
{
    KV_MESHVERTEX* v =
        static_cast<KV_MESHVERTEX*>(kv_alloc_ob(KV_MESHVERTEX_ID, KV_MVERT_SHORT_SIZE));
    if (v) v->next = v->prev = v;
    return v;
}

// A copy stands alone: its edge array has the source's count of null
// entries, to be filled by whoever copies the edges (the mesh copy).
KV_OB* mvert_copy(KV_OB* ob)
{
    KV_MESHVERTEX* src = as_v(ob);
    KV_MESHVERTEX* v = nullptr;
    // The builder is chosen by type so that the copy gets a source object where the original has
    // one.
    if (src->type == 1) {
        v = kv_bld_mvert_crv(src->object, src->parameter[0]);
    } else if (src->type == 2) {
        v = kv_bld_mvert_srf(src->object, src->parameter[0], src->parameter[1]);
    } else {
        v = kv_bld_mvert(src->coordinates);
    }
    if (!v) return nullptr;
    if (src->edgecnt > 0) {
        // The capacity follows the usual block of 8, so a source with 9 edges gets 16 null
        // entries. Code that frees the array later works out the same size from edgecnt.
        v->edge = kv_medge_array(kv_mesh_capacity(src->edgecnt, 8));
        if (!v->edge) {
            kv_free(&v, kv_mvert_size(v));
            return nullptr;
        }
    }
    // Coordinates moved off the source object are kept, not re-evaluated.
    for (int i = 0; i < 3; ++i) v->coordinates[i] = src->coordinates[i];
    // A free vertex has no parameter fields, hence the test. The second parameter is copied for
    // type 1 too, because the curve builder is given just the first and mvert_print shows that a
    // tedge vertex uses both.
    if (src->type == 1 || src->type == 2) {
        v->parameter[0] = src->parameter[0];
        v->parameter[1] = src->parameter[1];
    }
    v->label = src->label;
    v->flag = src->flag;
    v->on_seam = src->on_seam;
    v->singular = src->singular;
    // The count is set although the entries are still null, so the copy does not pass mvert_check
    // until its edges are filled in.
    v->edgecnt = src->edgecnt;
    return v;
}

// Deletes the listed edges first, then the array, then the record. A null entry or a failed edge
// delete turns the result into -1, but the vertex is still taken down completely.
int mvert_delete(KV_OB** pob)
{
    KV_MESHVERTEX* v = as_v(*pob);
    int result = 0;
    for (unsigned i = v->edgecnt; i-- > 0;) {
        KV_MESHEDGE* e = v->edge ? v->edge[i] : nullptr;
        if (!e) {
            result = -1;
            continue;
        }
        // A loop edge is listed twice: the later entry has deleted it.
        bool gone = false;
        // The loop runs downwards, so entries above i have been handled. The pointers are compared
        // by value alone, because the edge behind an equal one has been released.
        for (unsigned k = i + 1; k < v->edgecnt; ++k) gone = gone || v->edge[k] == e;
        if (gone) continue;
        // Both ends are looked at so that a loop loses both references to this vertex before the
        // edge is deleted.
        for (KV_MESHVERTEX*& end : e->vertex)
            if (end == v) end = nullptr;
        KV_OB* eob = e;
        if (kv_delete(&eob) != 0) result = -1;
    }
    kv_free(&v->edge, kv_mesh_capacity(v->edgecnt, 8) * sizeof(KV_MESHEDGE*));
    kv_mesh_unlink(v);
    // The size depends on the type field, so it has to be read while the record still exists.
    const size_t size = kv_mvert_size(v);
    kv_free(pob, size);
    return result;
}

// Prints nothing at level 0 or below. The object line appears for vertices with a source, since
// the others have no such fields to read.
int mvert_print(KV_OB* ob, int level)
{
    KV_MESHVERTEX* v = as_v(ob);
    if (level <= 0) return 0;
    kv_printf("vertex label: %6u  pointer: %p", static_cast<unsigned>(v->label),
              static_cast<void*>(v));
    kv_printf(v->flag ? " FLAG=1\n" : "\n");
    kv_printf("  coordinates:    [ %g %g %g ]\n", v->coordinates[0], v->coordinates[1],
              v->coordinates[2]);
    if (v->type == 1 || v->type == 2) {
        // A missing object is shown under the name of type 0 instead of being read.
        const int type = v->object ? v->object->rec : 0;
        kv_printf("  object: %p ( %s )  parameter: ( %g", static_cast<void*>(v->object),
                  kv_type_to_name(type), v->parameter[0]);
        if (v->type == 2)
            kv_printf(", %g", v->parameter[1]);
        else if (type == KV_TEDGE_ID)
            kv_printf(" ) ( pedge parameter: %g", v->parameter[1]);
        kv_printf(" )\n");
    }
    static const char* const singular[] = {
        "",
        "  singular = 1: bottom singular point\n",
        "  singular = 2: right singular point\n",
        "  singular = 3: top singular point\n",
        "  singular = 4: left singular point\n",
    };
    if (v->singular > 4)
        kv_printf("  singular = ILLEGAL VALUE\n");
    else if (v->singular > 0)
        kv_printf("%s", singular[v->singular]);
    static const char* const seam[] = {
        "",
        "  on_seam = 1: possible double point\n",
        "  on_seam = 2: resolved double point\n",
        "  on_seam = ILLEGAL VALUE\n",
    };
    if (v->on_seam) kv_printf("%s", seam[v->on_seam]);
    kv_printf("  %d edges in vertex's ->edge[] array\n", static_cast<int>(v->edgecnt));
    if (v->edgecnt > 0) {
        kv_printf("    {");
        if (!v->edge) {
            kv_printf(" NULL ->edge[] array!");
        } else {
            for (unsigned i = 0; i < v->edgecnt; ++i) {
                const KV_MESHEDGE* e = v->edge[i];
                if (!e) {
                    kv_printf(" ?NULL!");
                    continue;
                }
                // The sign shows which end of the edge is here: '-' when it starts at this vertex,
                // '+' when it ends here, '?' when neither holds. Both entries of a loop print '-',
                // as the start is tested first.
                const char c = e->vertex[0] == v ? '-' : e->vertex[1] == v ? '+' : '?';
                if (e->label != 0)
                    kv_printf(" %ce%d", c, e->label);
                else
                    kv_printf(" %ce(%p)", c, static_cast<const void*>(e));
            }
        }
        kv_printf(" }\n");
    }
    return 0;
}

// Reads the label, three coordinates and the edge count, in the order mvert_write puts them out.
// Nothing is stored in the vertex until the stream has been read and the array obtained. The
// source object and flags are not part of the record.
int mvert_read(void* stream, KV_OB* ob)
{
    KV_MESHVERTEX* v = as_v(ob);
    int32_t label = 0, count = 0;
    double P[3];
    if (kv_read_i32(stream, &label) != 0 || kv_read_f64(stream, P, 3) != 0 ||
        kv_read_i32(stream, &count) != 0)
        return -1;
    // The mask keeps the count within KV_MESH_MAX_COUNT, whatever the 32-bit value in the stream
    // holds.
    const unsigned n = static_cast<uint32_t>(count) & KV_MESH_MAX_COUNT;
    // The entries start out null and are to be filled by the reader of the edges; a count of 0
    // leaves the vertex without an array, as mvert_check demands.
    if (n > 0 && !(v->edge = kv_medge_array(kv_mesh_capacity(n, 8)))) return -1;
    v->label = label;
    for (int i = 0; i < 3; ++i) v->coordinates[i] = P[i];
    v->edgecnt = n;
    return 0;
}

int mvert_write(KV_OB* ob, void* stream)
{
    KV_MESHVERTEX* v = as_v(ob);
    if (kv_write_i32(stream, v->label) != 0 || kv_write_f64(stream, v->coordinates, 3) != 0 ||
        kv_write_i32(stream, static_cast<int32_t>(v->edgecnt)) != 0)
        return -1;
    return 0;
}

KV_OB* mvert_next(KV_OB* ob)
{
    return as_v(ob)->next;
}
KV_OB* mvert_prev(KV_OB* ob)
{
    return as_v(ob)->prev;
}
KV_OB* mvert_owner(KV_OB*)
{
    return nullptr;
}

// The index wraps round in both directions. With 5 edges, i = 7 gives entry 2, and i = -1 gives
// entry 4 because the remainder of -1 is negative and n is added.
KV_OB* mvert_component(KV_OB* ob, int i)
{
    KV_MESHVERTEX* v = as_v(ob);
    if (v->edgecnt == 0 || !v->edge) return nullptr;
    const int n = static_cast<int>(v->edgecnt);
    int k = i % n;
    if (k < 0) k += n;
    return v->edge[k];
}

int mvert_num_components(KV_OB* ob)
{
    return static_cast<int>(as_v(ob)->edgecnt);
}

// Adds the edge array at its allocated capacity, not its count: 9 edges count as 16 pointers. The
// edges themselves are not included.
size_t mvert_mem_size(KV_OB* ob)
{
    KV_MESHVERTEX* v = as_v(ob);
    return kv_mvert_size(v) + kv_mesh_capacity(v->edgecnt, 8) * sizeof(KV_MESHEDGE*);
}

// A lone vertex shows as a point; one with edges is drawn by them.
int mvert_draw(KV_OB* ob)
{
    KV_MESHVERTEX* v = as_v(ob);
    if (v->edgecnt > 0) return 0;
    static double coords[3];
    // The lambda runs once, on the first call, and ties the point to the static coordinates. Later
    // calls overwrite those numbers and draw the same point object again.
    static KV_POINT point = [] {
        KV_POINT p{};
        p.rec = KV_POINT_ID;
        p.dim = 3;
        p.array = coords;
        return p;
    }();
    for (int i = 0; i < 3; ++i) coords[i] = v->coordinates[i];
    kv_draw(&point);
    return 0;
}

KV_BOX* mvert_box(KV_OB*)
{
    return nullptr;
}
int mvert_update_box(KV_OB*)
{
    return 0;
}
// The box of a vertex is the point itself, with min equal to max. Either output may be null.
int mvert_get_box(KV_OB* ob, double* min, double* max)
{
    KV_MESHVERTEX* v = as_v(ob);
    for (int i = 0; i < 3; ++i) {
        if (min) min[i] = v->coordinates[i];
        if (max) max[i] = v->coordinates[i];
    }
    return 0;
}
int mvert_put_box(KV_OB*, const double*, const double*)
{
    return -1;
}
int mvert_dim(KV_OB*)
{
    return 3;
}

// Reflects the vertex in the plane through p with normal n, which must have unit length for the
// distance to come out right. With z = 5, p at z = 2 and n = (0, 0, 1), s is -3 and the new z is 5
// - 6 = -1.
int mvert_mirror(KV_OB* ob, const double* p, const double* n)
{
    KV_MESHVERTEX* v = as_v(ob);
    double Q[3];
    double s = 0.0;
    for (int i = 0; i < 3; ++i) s += (p[i] - v->coordinates[i]) * n[i];
    for (int i = 0; i < 3; ++i) Q[i] = v->coordinates[i] + 2.0 * s * n[i];
    return kv_mvert_set_pt(Q, v);
}

// The point p stays fixed and distances from it are multiplied by s: a coordinate 4 with p = 1 and
// s = 2 becomes 2 * 3 + 1 = 7.
int mvert_scale(KV_OB* ob, const double* p, double s)
{
    KV_MESHVERTEX* v = as_v(ob);
    double Q[3];
    for (int i = 0; i < 3; ++i) Q[i] = s * (v->coordinates[i] - p[i]) + p[i];
    return kv_mvert_set_pt(Q, v);
}

// Applies a 4 by 4 matrix given as row pointers, with the translation in the last column, and
// divides by the fourth result. A last row of 0 0 0 2 halves the position. The new values are
// gathered in Q because each row needs the old coordinates.
int mvert_transform(KV_OB* ob, double** rows)
{
    KV_MESHVERTEX* v = as_v(ob);
    const double* c = v->coordinates;
    double Q[4];
    for (int r = 0; r < 4; ++r)
        Q[r] = rows[r][0] * c[0] + rows[r][1] * c[1] + rows[r][2] * c[2] + rows[r][3];
    // With a fourth value of 0 there is no finite position. The division is skipped, the undivided
    // values are still stored and the caller is told by -1.
    const bool flat = Q[3] == 0.0;
    if (!flat)
        for (int i = 0; i < 3; ++i) Q[i] /= Q[3];
    kv_mvert_set_pt(Q, v);
    return flat ? -1 : 0;
}

int mvert_translate(KV_OB* ob, const double* d)
{
    KV_MESHVERTEX* v = as_v(ob);
    double Q[3];
    for (int i = 0; i < 3; ++i) Q[i] = v->coordinates[i] + d[i];
    return kv_mvert_set_pt(Q, v);
}

// The size entry is that of the full record, while mvert_create allocates the short one. The
// parent is filled in by kv_register_mvert.
KV_CLASS mvert_class = {
    .parent = 0,
    .name = "KV_MESHVERTEX",
    .reserved = 0,
    .size = static_cast<int32_t>(sizeof(KV_MESHVERTEX)),
    .messages = &messages_mvert,
    .check = mvert_check,
    .compare = mvert_compare,
    .copy = mvert_copy,
    .create = mvert_create,
    .del = mvert_delete,
    .print = mvert_print,
    .read = mvert_read,
    .write = mvert_write,
    .next = mvert_next,
    .prev = mvert_prev,
    .owner = mvert_owner,
    .component = mvert_component,
    .num_components = mvert_num_components,
    .mem_size = mvert_mem_size,
    .draw = mvert_draw,
    .box = mvert_box,
    .update_box = mvert_update_box,
    .get_box = mvert_get_box,
    .put_box = mvert_put_box,
    .dim = mvert_dim,
    .mirror = mvert_mirror,
    .scale = mvert_scale,
    .transform = mvert_transform,
    .translate = mvert_translate,
};

}  // namespace

KV_CLASS** kv_register_mvert(KV_CLASS** table)
{
    mvert_class.parent = KV_GOB_ID;
    table[KV_MESHVERTEX_ID] = &mvert_class;
    return table;
}

// The capacity should be a multiple of 8 from kv_mesh_capacity, because the array's size is
// recomputed from the edge count when it is freed.
KV_MESHEDGE** kv_medge_array(size_t capacity)
{
    return static_cast<KV_MESHEDGE**>(kv_alloc_zero(capacity, sizeof(KV_MESHEDGE*)));
}

// Removes one entry per call, so a loop edge needs two calls. The order of the remaining entries
// is kept, and a missing array or an index past the end changes nothing.
void kv_mvert_remove_at(KV_MESHVERTEX* v, unsigned i)
{
    const unsigned n = v->edgecnt;
    if (!v->edge || i >= n) return;
    for (unsigned k = i; k + 1 < n; ++k) v->edge[k] = v->edge[k + 1];
    v->edge[n - 1] = nullptr;
    const unsigned left = n - 1;
    if (left == 0) {
        // The size freed is taken from the old count n; the new count of 0 would give a size of 0.
        kv_free(&v->edge, kv_mesh_capacity(n, 8) * sizeof(KV_MESHEDGE*));
    } else if (left % 8 == 0) {
        // Cut in place, which cannot fail: a failed copy into a smaller
        // array kept the larger one while the size went by the count.
        v->edge = static_cast<KV_MESHEDGE**>(kv_shrink(v->edge, left * sizeof(KV_MESHEDGE*)));
    }
    v->edgecnt = left;
}
