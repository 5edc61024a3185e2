// kv_medge.cpp: the KV_MESHEDGE class (type 17, parent KV_POB1).
//
// An edge is the straight segment from vertex[0] (t = 0) to vertex[1]
// (t = 1); its geometry lives in the vertices, so its transforms do
// nothing.  Deleting it deletes its faces and takes it out of its vertices'
// arrays.
#include <cmath>

#include "kv/construct/kv_vtol.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/mesh/kv_mesh.h"
#include "kv/object/mesh/kv_mesh_impl.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/curve/kv_spline_geo.h"
#include "kv/object/base/kv_stream.h"

namespace {

// medge_check returns an index into this table, so a text and the return statement for its number
// have to change together. Entry 0 holds the count, in step with 0 being the result for a valid
// edge.
const char* const check_msgs_medge[] = {
    "0: 19 (number of valid KV_MESHEDGE kv_check() messages)",
    "1: The KV_MESHEDGE class record has been corrupted.",
    "2: ->vertex[0] is NULL",
    "3: ->vertex[0] is not a mesh vertex object",
    "4: ->vertex[0]->edge is a NULL array",
    "5: ->vertex[0]->edgecount < 1",
    "6: ->vertex[0]->edge[] does not reference edge",
    "7: ->vertex[1] is NULL",
    "8: ->vertex[1] is not a mesh vertex object",
    "9: ->vertex[1]->edge is a NULL array",
    "10: ->vertex[1]->edgecount < 1",
    "11: ->vertex[1]->edge[] does not reference edge",
    "12: ->facecnt is negative",
    "13: ->facecnt is zero and ->face is not NULL",
    "14: ->facecnt is positive and ->face is not an array of faces",
    "15: ->face[] is not an array of mesh faces",
    "16: none of ->face[]->edge[0..2] equals edge",
    "17: ->kv_end0 has illegal value",
    "18: ->at_end1 has illegal value",
    "19: ->face[] contains duplicates",
};
const char* const compare_msgs_medge[] = {
    "0: 12 (number of valid KV_MESHEDGE kv_compare() messages)",
    "1: ->vertex[0]'s differ",
    "2: ->vertex[1]'s differ",
    "3: ->facecnt's differ",
    "4: ->label's differ",
    "5: ->radial's differ",
    "6: ->at_end0's differ",
    "7: ->at_end1's differ",
    "8: ->on_tedge's differ",
    "9: ->tangent0's differ",
    "10: ->tangent1's differ",
    "11: ->tangent0 = 1 and ->tangent[0][...]'s differ",
    "12: ->tangent1 = 1 and ->tangent[1][...]'s differ",
};
const KV_MESSAGES messages_medge = {check_msgs_medge, compare_msgs_medge};

// No class test happens here, so the callbacks rely on being called only for objects of this
// class.
KV_MESHEDGE* as_e(KV_OB* ob)
{
    return static_cast<KV_MESHEDGE*>(ob);
}

// Messages base + 0 .. base + 4 for one end.
int check_end(const KV_MESHEDGE* e, const KV_MESHVERTEX* v, int base)
{
    // Each test makes the next one legal: the class is confirmed before ->edge is read, and the
    // array before its entries. With base 7, a vertex that has edges but does not list e gives 7 +
    // 4 = 11, the matching text in check_msgs_medge.
    if (!v) return base;
    if (!kv_is_a(v->rec, KV_MESHVERTEX_ID)) return base + 1;
    if (!v->edge) return base + 2;
    if (v->edgecnt < 1) return base + 3;
    for (unsigned i = 0; i < v->edgecnt; ++i)
        if (v->edge[i] == e) return 0;
    return base + 4;
}

// Reports only the first problem found. The order isn't numeric: duplicate faces give 19 before
// at_end0 and at_end1 are tested for 17 and 18.
int medge_check(KV_OB* ob)
{
    KV_MESHEDGE* e = as_e(ob);
    if (kv_check_class(e->rec, KV_POB1_ID, "KV_MESHEDGE", static_cast<int>(sizeof(KV_MESHEDGE))))
        return 1;
    if (int r = check_end(e, e->vertex[0], 2)) return r;
    if (int r = check_end(e, e->vertex[1], 7)) return r;
    if (e->facecnt == 0 && e->face) return 13;
    if (e->facecnt > 0 && !e->face) return 14;
    // Has to finish before the next loop, which reads f->edge and so needs every entry to be a
    // non-NULL mesh face.
    for (unsigned i = e->facecnt; i-- > 0;)
        if (!e->face[i] || !kv_is_a(e->face[i]->rec, KV_MESHFACE_ID)) return 15;
    for (unsigned i = 0; i < e->facecnt; ++i) {
        const KV_MESHFACE* f = e->face[i];
        if (f->edge[0] != e && f->edge[1] != e && f->edge[2] != e) return 16;
    }
    for (unsigned i = 0; i < e->facecnt; ++i)
        for (unsigned k = i + 1; k < e->facecnt; ++k)
            if (e->face[i] == e->face[k]) return 19;
    if (e->at_end0 == 3) return 17;
    if (e->at_end1 == 3) return 18;
    return 0;
}

// The result names the first field that differs and is not an ordering. Only the number of faces
// is compared, not the faces themselves, and flag is ignored.
int medge_compare(KV_OB* oa, KV_OB* ob)
{
    KV_MESHEDGE* a = as_e(oa);
    KV_MESHEDGE* b = as_e(ob);
    if (kv_compare(a->vertex[0], b->vertex[0]) != 0) return 1;
    if (kv_compare(a->vertex[1], b->vertex[1]) != 0) return 2;
    if (a->facecnt != b->facecnt) return 3;
    if (a->label != b->label) return 4;
    if (a->radial != b->radial) return 5;
    if (a->at_end0 != b->at_end0) return 6;
    if (a->at_end1 != b->at_end1) return 7;
    if (a->on_tedge != b->on_tedge) return 8;
    if (a->tangent0 != b->tangent0) return 9;
    if (a->tangent1 != b->tangent1) return 10;
    // The flags of a and b are equal by now, so testing one covers both; coordinates kept behind a
    // cleared flag don't count as a difference.
    if (a->tangent0 && !kv_v_same_rel(a->tangent[0], b->tangent[0], 3)) return 11;
    if (a->tangent1 && !kv_v_same_rel(a->tangent[1], b->tangent[1], 3)) return 12;
    return 0;
}

// A new edge is a ring of one, linked to itself, so code can follow next and prev without a NULL
// test.
KV_OB* medge_create()
{
    KV_MESHEDGE* e = static_cast<KV_MESHEDGE*>(kv_alloc_ob(KV_MESHEDGE_ID, sizeof(KV_MESHEDGE)));
    if (e) e->next = e->prev = e;
    return e;
}

// Copies the edge's own values but not its connections: the vertex pointers and the entries of the
// face array aren't taken from src, although facecnt is. mesh_copy fills both in once the
// neighbouring copies exist.
KV_OB* medge_copy(KV_OB* ob)
{
    KV_MESHEDGE* src = as_e(ob);
    KV_MESHFACE** faces = nullptr;
    // The array is obtained before the edge, so a failure here leaves nothing to undo. With no
    // faces the pointer stays NULL, as medge_check demands for facecnt 0. medge_delete sizes its
    // kv_free by the same capacity rule.
    if (src->facecnt > 0 && !(faces = kv_mface_array(kv_mesh_capacity(src->facecnt, 2))))
        return nullptr;
    KV_MESHEDGE* e = as_e(kv_new(KV_MESHEDGE_ID));
    if (!e) {
        kv_free(&faces, sizeof(KV_MESHFACE*));
        return nullptr;
    }
    e->face = faces;
    e->label = src->label;
    e->facecnt = src->facecnt;
    e->radial = src->radial;
    e->on_tedge = src->on_tedge;
    e->at_end0 = src->at_end0;
    e->at_end1 = src->at_end1;
    e->flag = src->flag;
    e->tangent0 = src->tangent0;
    e->tangent1 = src->tangent1;
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 3; ++i) e->tangent[k][i] = src->tangent[k][i];
    return e;
}

// Takes one entry of e out of the vertex's array.
void leave_vertex(KV_MESHVERTEX* v, const KV_MESHEDGE* e)
{
    if (!v || !v->edge) return;
    // Stops after one removal, since the array has changed under the index. For an edge with the
    // same vertex at both ends, medge_delete calls this twice and so drops two entries.
    for (unsigned i = v->edgecnt; i-- > 0;)
        if (v->edge[i] == e) {
            kv_mvert_remove_at(v, i);
            return;
        }
}

// Works in the order the pointers are needed: faces, face array, ring links, the vertices'
// entries, and the edge's own memory last. A failed face doesn't stop it; the edge is freed anyway
// and -1 is returned.
int medge_delete(KV_OB** pob)
{
    KV_MESHEDGE* e = as_e(*pob);
    int result = 0;
    for (unsigned i = e->facecnt; i-- > 0;) {
        KV_MESHFACE* f = e->face ? e->face[i] : nullptr;
        if (!f) {
            result = -1;
            continue;
        }
        bool gone = false;
        // Entries above i have been handled, so finding f there means it was already deleted. The
        // pointer is only compared, not followed: with face[] = {A, B, A}, index 2 deletes A and
        // index 0 skips it.
        for (unsigned k = i + 1; k < e->facecnt; ++k) gone = gone || e->face[k] == f;
        if (gone) continue;
        // Cuts the face loose from e first, so that its delete can't come back through f->edge and
        // alter the array this loop is walking.
        for (KV_MESHEDGE*& side : f->edge)
            if (side == e) side = nullptr;
        KV_OB* fob = f;
        if (kv_delete(&fob) != 0) result = -1;
    }
    kv_free(&e->face, kv_mesh_capacity(e->facecnt, 2) * sizeof(KV_MESHFACE*));
    kv_mesh_unlink(e);
    leave_vertex(e->vertex[0], e);
    leave_vertex(e->vertex[1], e);
    kv_free(pob, sizeof(KV_MESHEDGE));
    return result;
}

void print_end(const KV_MESHVERTEX* v)
{
    if (!v)
        kv_printf("  NULL vertex!");
    else if (v->label != 0)
        kv_printf("  v%d", v->label);
    else
        kv_printf("  v(X%p)", static_cast<const void*>(v));
}

int medge_print(KV_OB* ob, int level)
{
    KV_MESHEDGE* e = as_e(ob);
    if (level <= 0) return 0;
    kv_printf("edge label: %6d  pointer: %p", e->label, static_cast<void*>(e));
    kv_printf(e->flag ? " FLAG=1\n" : "\n");
    print_end(e->vertex[0]);
    kv_printf("  to");
    print_end(e->vertex[1]);
    kv_printf("\n");
    if (e->on_tedge) kv_printf("  on_tedge is TRUE\n");
    const unsigned at[2] = {e->at_end0, e->at_end1};
    for (int k = 0; k < 2; ++k) {
        if (at[k] == 0) continue;
        kv_printf("  at_end%d = %d: ", k, static_cast<int>(at[k]));
        kv_printf(at[k] == 1   ? "(start of one parameter object)\n"
                  : at[k] == 2 ? "(end of one parameter object)\n"
                               : "(ILLEGAL VALUE!)\n");
    }
    if (e->tangent0 || e->tangent1) {
        if (e->tangent0)
            kv_printf("  tangent0: %g %g %g", e->tangent[0][0], e->tangent[0][1], e->tangent[0][2]);
        if (e->tangent1)
            kv_printf("  tangent1: %g %g %g", e->tangent[1][0], e->tangent[1][1], e->tangent[1][2]);
        kv_printf("\n");
    }
    kv_printf("  %d faces in edge's ->face[] array.\n", static_cast<int>(e->facecnt));
    if (e->facecnt > 0) {
        kv_printf(e->radial ? "    (radially ordered) {" : "    {");
        for (unsigned i = 0; e->face && i < e->facecnt; ++i) {
            const KV_MESHFACE* f = e->face[i];
            if (!f) {
                kv_printf(" ?NULL!");
                continue;
            }
            // The sign comes from the first side of f that holds e: '-' when kv_mface_rev is set
            // for it, '+' when not. '?' remains when no side refers to e, which medge_check
            // reports as 16.
            char c = '?';
            for (int k = 0; k < 3; ++k)
                if (f->edge[k] == e) {
                    c = kv_mface_rev(f, k) ? '-' : '+';
                    break;
                }
            if (f->label != 0)
                kv_printf(" %cf%d", c, f->label);
            else
                kv_printf(" %cf(X%p)", c, static_cast<const void*>(f));
        }
        kv_printf(" }\n");
    }
    return 0;
}

// Everything is read into locals and stored only after the last read succeeds, so a short or
// malformed stream leaves ob unchanged.
int medge_read(void* stream, KV_OB* ob)
{
    KV_MESHEDGE* e = as_e(ob);
    int32_t label = 0;
    if (kv_read_i32(stream, &label) != 0) return -1;
    double T[2][3] = {};
    int32_t has[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        if (kv_read_i32(stream, &has[k]) != 0 || (has[k] != 0 && has[k] != 1)) return -1;
        if (has[k] == 1 && kv_read_f64(stream, T[k], 3) != 0) return -1;
    }
    e->label = label;
    e->tangent0 = static_cast<unsigned>(has[0]);
    e->tangent1 = static_cast<unsigned>(has[1]);
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 3; ++i) e->tangent[k][i] = T[k][i];
    return 0;
}

// Has to match medge_read item for item: the label, then for each end a flag, followed by three
// doubles only if it is set. With just tangent1 set, the stream gets label, 0, 1 and three
// doubles.
int medge_write(KV_OB* ob, void* stream)
{
    KV_MESHEDGE* e = as_e(ob);
    if (kv_write_i32(stream, e->label) != 0) return -1;
    const unsigned has[2] = {e->tangent0, e->tangent1};
    for (int k = 0; k < 2; ++k) {
        if (kv_write_i32(stream, static_cast<int32_t>(has[k])) != 0) return -1;
        if (has[k] && kv_write_f64(stream, e->tangent[k], 3) != 0) return -1;
    }
    return 0;
}

KV_OB* medge_next(KV_OB* ob)
{
    return as_e(ob)->next;
}
KV_OB* medge_prev(KV_OB* ob)
{
    return as_e(ob)->prev;
}
KV_OB* medge_owner(KV_OB*)
{
    return nullptr;
}

// The index wraps in both directions. With three faces, i = 3 gives face 0; for i = -1 the
// remainder is -1 and adding 3 gives face 2.
KV_OB* medge_component(KV_OB* ob, int i)
{
    KV_MESHEDGE* e = as_e(ob);
    if (e->facecnt == 0 || !e->face) return nullptr;
    const int n = static_cast<int>(e->facecnt);
    int k = i % n;
    if (k < 0) k += n;
    return e->face[k];
}

int medge_num_components(KV_OB* ob)
{
    return static_cast<int>(as_e(ob)->facecnt);
}

size_t medge_mem_size(KV_OB* ob)
{
    return sizeof(KV_MESHEDGE) + as_e(ob)->facecnt * sizeof(KV_MESHFACE*);
}

// Homogeneous control points for the Bezier callback.
void put_hpt(double* out, const double* P)
{
    for (int i = 0; i < 3; ++i) out[i] = P[i];
    out[3] = 1.0;
}

int medge_draw(KV_OB* ob)
{
    KV_MESHEDGE* e = as_e(ob);
    if (!e->vertex[0] || !e->vertex[1]) return -1;
    const double* P0 = e->vertex[0]->coordinates;
    const double* P1 = e->vertex[1]->coordinates;
    double pts[16];
    if (e->tangent0 && e->tangent1) {
        double A[3], B[3];
        for (int i = 0; i < 3; ++i) {
            // A cubic Bezier's end derivative is three times the step between its outer two
            // control points, hence the division by 3. Both tangents are added: with P1 at x = 3
            // and tangent[1] at x = -3, B lies at x = 2.
            A[i] = P0[i] + e->tangent[0][i] / 3.0;
            B[i] = P1[i] + e->tangent[1][i] / 3.0;
        }
        put_hpt(pts, P0);
        put_hpt(pts + 4, A);
        put_hpt(pts + 8, B);
        put_hpt(pts + 12, P1);
        kv_call_bezier_cb(4, pts);
    } else {
        put_hpt(pts, P0);
        put_hpt(pts + 4, P1);
        kv_call_bezier_cb(2, pts);
    }
    return 0;
}

KV_BOX* medge_box(KV_OB*)
{
    return nullptr;
}
int medge_update_box(KV_OB*)
{
    return 0;
}
int medge_get_box(KV_OB* ob, double* min, double* max)
{
    KV_MESHEDGE* e = as_e(ob);
    if (!e->vertex[0] || !e->vertex[1]) return -1;
    const double* P0 = e->vertex[0]->coordinates;
    const double* P1 = e->vertex[1]->coordinates;
    for (int i = 0; i < 3; ++i) {
        if (min) min[i] = std::fmin(P0[i], P1[i]);
        if (max) max[i] = std::fmax(P0[i], P1[i]);
    }
    return 0;
}
int medge_put_box(KV_OB*, const double*, const double*)
{
    return -1;
}
int medge_dim(KV_OB*)
{
    return 3;
}
// Reports success without doing anything, so a mesh-wide mirror, which visits edges as well as
// vertices, doesn't count its edges as failures.
int medge_mirror(KV_OB*, const double*, const double*)
{
    return 0;
}
int medge_scale(KV_OB*, const double*, double)
{
    return 0;
}
int medge_transform(KV_OB*, double**)
{
    return 0;
}
int medge_translate(KV_OB*, const double*)
{
    return 0;
}

// The parameter of the segment's point nearest p, in [0, 1].
double nearest_t(const KV_MESHEDGE* e, const double* p)
{
    // Projects p on the line; callers must have checked both vertices. For P0 = (0,0,0), P1 =
    // (4,0,0) and p = (1,5,0), dd is 16 and pd is 4, so t = 0.25.
    const double* P0 = e->vertex[0]->coordinates;
    const double* P1 = e->vertex[1]->coordinates;
    double dd = 0.0, pd = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double d = P1[i] - P0[i];
        dd += d * d;
        pd += (p[i] - P0[i]) * d;
    }
    // Coinciding ends give no length to divide by, so t is 0; written as a negation, the test also
    // catches NaN.
    if (!(dd > 0.0)) return 0.0;
    return std::fmin(1.0, std::fmax(0.0, pd / dd));
}

int medge_closest(KV_OB* ob, const double* p, double* t)
{
    KV_MESHEDGE* e = as_e(ob);
    if (!e->vertex[0] || !e->vertex[1] || !p || !t) return -1;
    *t = nearest_t(e, p);
    return 0;
}

int medge_domain(KV_OB*, double* out)
{
    out[0] = 0.0;
    out[1] = 1.0;
    return 0;
}

// Returns 1 when p is within tol of the segment, 0 when it isn't and -1 for missing input. The
// nearest parameter is stored for both 1 and 0.
int medge_pt_on(KV_OB* ob, const double* p, double tol, double* t)
{
    KV_MESHEDGE* e = as_e(ob);
    if (!e->vertex[0] || !e->vertex[1] || !p || !t) return -1;
    const double s = nearest_t(e, p);
    *t = s;
    const double* P0 = e->vertex[0]->coordinates;
    const double* P1 = e->vertex[1]->coordinates;
    double d2 = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double d = (1.0 - s) * P0[i] + s * P1[i] - p[i];
        d2 += d * d;
    }
    return d2 <= tol * tol ? 1 : 0;
}

// Codes: 1 inside, 2 at an end, 3 outside by no more than tol, 0 further out. So 5e-11 gives 2,
// -5e-11 gives 3 and -1e-9 gives 0; NaN fails every test and also ends as 0.
int medge_param_position(KV_OB*, double t)
{
    const double tol = 1e-10;
    if (t < -tol) return 0;
    if (t < 0.0) return 3;
    if (t <= tol) return 2;
    if (t < 1.0 - tol) return 1;
    if (t <= 1.0) return 2;
    if (t <= 1.0 + tol) return 3;
    return 0;
}

// P holds n + 1 pointers, one per derivative order, and NULL ones are skipped. Order 1 is the
// constant P1 - P0. t isn't clamped: t = 2 gives 2*P1 - P0, beyond the segment.
int medge_eval(double t, KV_OB* ob, int, int n, double** P)
{
    KV_MESHEDGE* e = as_e(ob);
    if (!e->vertex[0] || !e->vertex[1]) return -1;
    const double* P0 = e->vertex[0]->coordinates;
    const double* P1 = e->vertex[1]->coordinates;
    for (int k = 0; k <= n; ++k) {
        if (!P[k]) continue;
        for (int i = 0; i < 3; ++i)
            P[k][i] = k == 0 ? (1.0 - t) * P0[i] + t * P1[i] : k == 1 ? P1[i] - P0[i] : 0.0;
    }
    return 0;
}

int medge_span_count(KV_OB*)
{
    return 1;
}

// Returns the number of breaks written, one more than the span count, so out needs room for two
// doubles.
int medge_span_breaks(KV_OB*, double* out)
{
    out[0] = 0.0;
    out[1] = 1.0;
    return 2;
}

KV_OB* medge_split(KV_OB*, double)
{
    return nullptr;
}

KV_CLASS medge_class = {
    .parent = 0,
    .name = "KV_MESHEDGE",
    .reserved = 0,
    .size = static_cast<int32_t>(sizeof(KV_MESHEDGE)),
    .messages = &messages_medge,
    .check = medge_check,
    .compare = medge_compare,
    .copy = medge_copy,
    .create = medge_create,
    .del = medge_delete,
    .print = medge_print,
    .read = medge_read,
    .write = medge_write,
    .next = medge_next,
    .prev = medge_prev,
    .owner = medge_owner,
    .component = medge_component,
    .num_components = medge_num_components,
    .mem_size = medge_mem_size,
    .draw = medge_draw,
    .box = medge_box,
    .update_box = medge_update_box,
    .get_box = medge_get_box,
    .put_box = medge_put_box,
    .dim = medge_dim,
    .mirror = medge_mirror,
    .scale = medge_scale,
    .transform = medge_transform,
    .translate = medge_translate,
    .closest_param = medge_closest,
    .domain = medge_domain,
    .num_params = 1,
    .pt_on = medge_pt_on,
    .param_position = medge_param_position,
    .eval = {.one = medge_eval},
    .span_count = {.one = medge_span_count},
    .span_breaks = {.one = medge_span_breaks},
    .split = medge_split,
};

}  // namespace

// Sets parent, which the initialiser leaves at 0, before the record becomes reachable through the
// table. The table needs a slot at index KV_MESHEDGE_ID.
KV_CLASS** kv_register_medge(KV_CLASS** table)
{
    medge_class.parent = KV_POB1_ID;
    table[KV_MESHEDGE_ID] = &medge_class;
    return table;
}
