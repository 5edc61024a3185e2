// kv_mface.cpp: the KV_MESHFACE class (type 18, parent KV_POB2).
//
// A face is the flat triangle P(u, v) = (1 - u - v) K0 + u K1 + v K2 of its
// corners; like an edge it keeps no geometry of its own.
#include <cmath>
#include <initializer_list>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/eval/curve/kv_bez.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/mesh/kv_mesh.h"
#include "kv/object/mesh/kv_mesh_impl.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_spline_geo.h"
#include "kv/object/base/kv_stream.h"

namespace {

// The number that opens a message is both its index here and the code mface_check returns for it,
// so a new test needs its text at the matching position and a higher count in entry 0.
const char* const check_msgs[] = {
    "0: 17 (number of valid KV_MESHFACE kv_check() messages)",
    "1: The KV_MESHFACE class record has been corrupted.",
    "2: ->edge[0] is NULL",
    "3: ->edge[0] is not a mesh edge object",
    "4: ->edge[0]->face is NULL",
    "5: ->edge[0]->face[] list does not contain face",
    "6: ->edge[1] is NULL",
    "7: ->edge[1] is not a mesh edge object",
    "8: ->edge[1]->face is NULL",
    "9: ->edge[1]->face[] list does not contain face",
    "10: ->edge[2] is NULL",
    "11: ->edge[2] is not a mesh edge object",
    "12: ->edge[2]->face is NULL",
    "13: ->edge[2]->face[] list does not contain face",
    "14: end of ->edge[0] != start of ->edge[1]",
    "15: end of ->edge[1] != start of ->edge[2]",
    "16: end of ->edge[2] != start of ->edge[0]",
    "17: ->edge[] contains duplicates",
};
const char* const compare_msgs[] = {
    "0: 7 (number of valid KV_MESHFACE kv_compare() messages)",
    "1: different ->label",
    "2: different ->reverse0",
    "3: different ->reverse1",
    "4: different ->reverse2",
    "5: different ->edge[0]",
    "6: different ->edge[1]",
    "7: different ->edge[2]",
};
const KV_MESSAGES messages = {check_msgs, compare_msgs};

KV_MESHFACE* as_f(KV_OB* ob)
{
    return static_cast<KV_MESHFACE*>(ob);
}

// The tests run from the record outwards: class record, then edge by edge, then the joins between
// edges. The joins are tested after the first loop because by then the three edge pointers are
// known to be set.
int mface_check(KV_OB* ob)
{
    KV_MESHFACE* f = as_f(ob);
    if (kv_check_class(f->rec, KV_POB2_ID, "KV_MESHFACE", static_cast<int>(sizeof(KV_MESHFACE))))
        return 1;
    for (int k = 0; k < 3; ++k) {
        const KV_MESHEDGE* e = f->edge[k];
        // Four codes are reserved per edge, so the base is 2, 6 or 10. An edge[1] whose face array
        // lacks this face gives 6 + 3 = 9.
        const int base = 2 + 4 * k;
        if (!e) return base;
        if (!kv_is_a(e->rec, KV_MESHEDGE_ID)) return base + 1;
        if (!e->face) return base + 2;
        bool found = false;
        for (unsigned i = 0; i < e->facecnt && !found; ++i) found = e->face[i] == f;
        if (!found) return base + 3;
    }
    // Walking the edges with their reversal bits must give a closed cycle. For k = 2 the successor
    // is (2 + 1) % 3 = 0, so a gap between the last and the first edge gives 16.
    for (int k = 0; k < 3; ++k)
        if (kv_mface_end(f, k) != kv_mface_start(f, (k + 1) % 3)) return 14 + k;
    if (f->edge[0] == f->edge[1] || f->edge[1] == f->edge[2] || f->edge[0] == f->edge[2])
        return 17;
    return 0;
}

// The result is the number of the first difference found, so a pair differing in label and in
// edges reports 1. The flag field is copied by mface_copy but takes no part here.
int mface_compare(KV_OB* oa, KV_OB* ob)
{
    KV_MESHFACE* a = as_f(oa);
    KV_MESHFACE* b = as_f(ob);
    if (a->label != b->label) return 1;
    if (a->reverse0 != b->reverse0) return 2;
    if (a->reverse1 != b->reverse1) return 3;
    if (a->reverse2 != b->reverse2) return 4;
    for (int k = 0; k < 3; ++k)
        if (kv_compare(a->edge[k], b->edge[k]) != 0) return 5 + k;
    return 0;
}

KV_OB* mface_create()
{
    KV_MESHFACE* f = static_cast<KV_MESHFACE*>(kv_alloc_ob(KV_MESHFACE_ID, sizeof(KV_MESHFACE)));
    // A new face is a ring of one, the same state kv_mesh_unlink leaves behind, so its links can
    // be followed before it joins a mesh.
    if (f) f->next = f->prev = f;
    return f;
}

// The edge pointers and ring links of the source are not taken over, since they belong to the
// source's mesh. Whoever copies the mesh must set the edges in the same order, because the
// reversal bits copied here apply by position.
KV_OB* mface_copy(KV_OB* ob)
{
    KV_MESHFACE* src = as_f(ob);
    KV_MESHFACE* f = as_f(kv_new(KV_MESHFACE_ID));
    if (!f) return nullptr;
    f->label = src->label;
    f->reverse0 = src->reverse0;
    f->reverse1 = src->reverse1;
    f->reverse2 = src->reverse2;
    f->flag = src->flag;
    return f;
}

int mface_delete(KV_OB** pob)
{
    KV_MESHFACE* f = as_f(*pob);
    kv_mesh_unlink(f);
    // The edges outlive the face, so their back-references must go before the record is freed or
    // they would point at released memory. Missing edges are accepted by the call, and an edge
    // held twice is emptied of this face the first time.
    for (KV_MESHEDGE* e : f->edge) kv_medge_leave_face(e, f);
    kv_free(pob, sizeof(KV_MESHFACE));
    return 0;
}

int mface_print(KV_OB* ob, int level)
{
    KV_MESHFACE* f = as_f(ob);
    if (level <= 0) return 0;
    kv_printf("face label %6d:  pointer: %p", f->label, static_cast<void*>(f));
    kv_printf(f->flag ? " FLAG=1\n" : "\n");
    kv_printf("  {");
    for (int k = 0; k < 3; ++k) {
        const KV_MESHEDGE* e = f->edge[k];
        // The sign tells how the face runs through the edge: '-' against its stored vertex order,
        // '+' along it. A face may print as { +e12 -e7 +e9 }, with a pointer in place of a label
        // of 0.
        const char c = kv_mface_rev(f, k) ? '-' : '+';
        if (!e)
            kv_printf("  NULL edge!");
        else if (e->label != 0)
            kv_printf(" %ce%d", c, e->label);
        else
            kv_printf(" %ce(X%p)", c, static_cast<const void*>(e));
    }
    kv_printf(" }\n");
    return 0;
}

// The label is the whole record of a face in the stream, so edges and reversal bits have to be set
// by the caller. The local variable keeps the face unchanged when the read fails.
int mface_read(void* stream, KV_OB* ob)
{
    int32_t label = 0;
    if (kv_read_i32(stream, &label) != 0) return -1;
    as_f(ob)->label = label;
    return 0;
}

int mface_write(KV_OB* ob, void* stream)
{
    return kv_write_i32(stream, as_f(ob)->label);
}

KV_OB* mface_next(KV_OB* ob)
{
    return as_f(ob)->next;
}
KV_OB* mface_prev(KV_OB* ob)
{
    return as_f(ob)->prev;
}
KV_OB* mface_none(KV_OB*)
{
    return nullptr;
}
KV_OB* mface_component(KV_OB*, int)
{
    return nullptr;
}
int mface_num_components(KV_OB*)
{
    return 0;
}
// Counts the record itself; the edges and vertices are separate objects with their own sizes.
size_t mface_mem_size(KV_OB*)
{
    return sizeof(KV_MESHFACE);
}

// Draws a normal at each corner as a line segment and then the edge leaving that corner. If the
// corners or normals cannot be had, the edges are still drawn.
int mface_draw(KV_OB* ob)
{
    KV_MESHFACE* f = as_f(ob);
    double K[3][3], N[3][3];
    const bool corners = kv_mface_points(f, K[0], K[1], K[2]) == 0;
    const bool normals = corners && kv_get_meshface_normal(f, N[0], N[1], N[2]) == 0;
    // Corner k is followed by the edge that leaves it: K0 by edge[2] ...
    static const int leaving[3] = {2, 0, 1};
    for (int k = 0; k < 3; ++k) {
        if (normals) {
            // Two points of four doubles, the corner in 0 to 2 and the tip of the normal in 4 to
            // 6, with weight 1 in slots 3 and 7.
            double pts[8];
            for (int i = 0; i < 3; ++i) {
                pts[i] = K[k][i];
                pts[4 + i] = K[k][i] + N[k][i];
            }
            pts[3] = pts[7] = 1.0;
            kv_call_bezier_cb(2, pts);
        }
        kv_draw(f->edge[leaving[k]]);
    }
    return 0;
}

// A face stores no box, so there is none to hand out or refresh; mface_get_box works it out from
// the corners at each call.
KV_BOX* mface_box(KV_OB*)
{
    return nullptr;
}
int mface_update_box(KV_OB*)
{
    return 0;
}
// A flat triangle lies within the extremes of its corners, so three points are enough. Either
// output may be null when the caller wants just the other one.
int mface_get_box(KV_OB* ob, double* min, double* max)
{
    double K[3][3];
    if (kv_mface_points(as_f(ob), K[0], K[1], K[2]) != 0) return -1;
    for (int i = 0; i < 3; ++i) {
        if (min) min[i] = std::fmin(K[0][i], std::fmin(K[1][i], K[2][i]));
        if (max) max[i] = std::fmax(K[0][i], std::fmax(K[1][i], K[2][i]));
    }
    return 0;
}
int mface_put_box(KV_OB*, const double*, const double*)
{
    return -1;
}
int mface_dim(KV_OB*)
{
    return 3;
}
// Mirroring, scaling, transforming and translating a face succeed without doing anything. The
// corners come from its vertices, and those carry out the move through their own class slots.
int mface_mirror(KV_OB*, const double*, const double*)
{
    return 0;
}
int mface_scale(KV_OB*, const double*, double)
{
    return 0;
}
int mface_transform(KV_OB*, double**)
{
    return 0;
}
int mface_translate(KV_OB*, const double*)
{
    return 0;
}
int mface_closest(KV_OB*, const double*, double*)
{
    return -1;
}
int mface_pt_on(KV_OB*, const double*, double, double*)
{
    return -1;
}

// The lower bounds go in the first two slots and the upper bounds in the last two. This is the
// unit square, although the triangle itself covers just the half where u + v <= 1.
int mface_domain(KV_OB*, double* out)
{
    out[0] = out[1] = 0.0;
    out[2] = out[3] = 1.0;
    return 0;
}

// Fills P with the point, then the u and v derivatives, then zeros, since the second and higher
// derivatives of a plane triangle vanish. Parameters with u + v > 1 are not refused and give a
// point of the same plane outside the triangle.
int mface_eval(double u, double v, KV_OB* ob, int, int n, double** P)
{
    double K[3][3];
    if (kv_mface_points(as_f(ob), K[0], K[1], K[2]) != 0) return -1;
    // Derivatives up to total order n form a triangular list: n = 1 gives 2 * 3 / 2 = 3 entries, n
    // = 2 gives 6. Entries that are null are skipped.
    const int count = (n + 1) * (n + 2) / 2;
    for (int k = 0; k < count; ++k) {
        if (!P[k]) continue;
        for (int i = 0; i < 3; ++i) {
            double x = 0.0;
            if (k == 0)
                x = (1.0 - u - v) * K[0][i] + u * K[1][i] + v * K[2][i];
            else if (k == 1)
                x = K[1][i] - K[0][i];
            else if (k == 2)
                x = K[2][i] - K[0][i];
            P[k][i] = x;
        }
    }
    return 0;
}

int mface_span_count(KV_OB*, int* nu, int* nv)
{
    if (nu) *nu = 1;
    if (nv) *nv = 1;
    return 0;
}

int mface_span_breaks(KV_OB*, double* ub, double* vb)
{
    for (double* b : {ub, vb})
        if (b) {
            b[0] = 0.0;
            b[1] = 1.0;
        }
    return 0;
}

// A straight iso-line of the triangle as a degree-1 Bezier over [0, 1 - t].
KV_OB* mface_iso(KV_OB* ob, double t, int index)
{
    // At t = 1 the line would shrink to a corner and its parameter range to nothing. Writing the
    // test in the negated form also turns away a NaN.
    if (!(t >= 0.0 && t < 1.0)) return nullptr;
    double a[2], b[2];
    // Index 1 holds u at t, index 2 holds v at t, and other values hold 1 - u - v at t. With index
    // 2 and t = 0.25 the line runs from (0, 0.25) to (0.75, 0.25).
    if (index == 1) {
        a[0] = t, a[1] = 0.0, b[0] = t, b[1] = 1.0 - t;
    } else if (index == 2) {
        a[0] = 0.0, a[1] = t, b[0] = 1.0 - t, b[1] = t;
    } else {
        a[0] = 1.0 - t, a[1] = 0.0, b[0] = 0.0, b[1] = 1.0 - t;
    }
    KV_SPLINE* bez = kv_bez_new(1, 0, KV_BS_LINE, 3);
    if (!bez) return nullptr;
    double* pts[2];
    if (!kv_bez_points(bez, pts) || kv_eval2_0(a[0], a[1], ob, pts[0]) != 0 ||
        kv_eval2_0(b[0], b[1], ob, pts[1]) != 0) {
        kv_bez_free(&bez);
        return nullptr;
    }
    *bez->noden->t = 1.0 - t;
    // Once the curve exists, a failure must free it before returning null, as no caller would hold
    // it.
    if (kv_bs_set_box(bez) != 0) {
        kv_bez_free(&bez);
        return nullptr;
    }
    return bez;
}

// The parent stays 0 until kv_register_mface sets it, which is why the record is not const.
// Designated initializers have to follow the member order of KV_CLASS.
KV_CLASS mface_class = {
    .parent = 0,
    .name = "KV_MESHFACE",
    .reserved = 0,
    .size = static_cast<int32_t>(sizeof(KV_MESHFACE)),
    .messages = &messages,
    .check = mface_check,
    .compare = mface_compare,
    .copy = mface_copy,
    .create = mface_create,
    .del = mface_delete,
    .print = mface_print,
    .read = mface_read,
    .write = mface_write,
    .next = mface_next,
    .prev = mface_prev,
    .owner = mface_none,
    .component = mface_component,
    .num_components = mface_num_components,
    .mem_size = mface_mem_size,
    .draw = mface_draw,
    .box = mface_box,
    .update_box = mface_update_box,
    .get_box = mface_get_box,
    .put_box = mface_put_box,
    .dim = mface_dim,
    .mirror = mface_mirror,
    .scale = mface_scale,
    .transform = mface_transform,
    .translate = mface_translate,
    .closest_param = mface_closest,
    .domain = mface_domain,
    .num_params = 2,
    .pt_on = mface_pt_on,
    // No parameter position: the slot takes one parameter and is
    // dispatched for one-parameter objects only.
    .eval = {.two = mface_eval},
    .span_count = {.two = mface_span_count},
    .span_breaks = {.two = mface_span_breaks},
    .iso_curve = mface_iso,
};

}  // namespace

void kv_medge_leave_face(KV_MESHEDGE* e, const KV_MESHFACE* f)
{
    if (!e || !e->face) return;
    // The allocated size is not stored but follows from the count, so it must be taken before the
    // count changes.
    const unsigned cap = static_cast<unsigned>(kv_mesh_capacity(e->facecnt, 2));
    unsigned n = e->facecnt;
    // Going down from the end, the entries that shift into slot i have been examined already, so
    // neighbouring duplicates are not skipped.
    for (unsigned i = n; i-- > 0;) {
        if (e->face[i] != f) continue;
        for (unsigned k = i; k + 1 < n; ++k) e->face[k] = e->face[k + 1];
        e->face[--n] = nullptr;
    }
    e->facecnt = n;
    if (n == 0)
        kv_free(&e->face, cap * sizeof(KV_MESHFACE*));
    else if (kv_mesh_capacity(n, 2) < cap)  // the size goes by the count
        e->face = static_cast<KV_MESHFACE**>(kv_shrink(e->face, kv_mesh_capacity(n, 2) * sizeof(KV_MESHFACE*)));
}

KV_CLASS** kv_register_mface(KV_CLASS** table)
{
    mface_class.parent = KV_POB2_ID;
    table[KV_MESHFACE_ID] = &mface_class;
    return table;
}

// The capacity should come from kv_mesh_capacity with a block of 2, because kv_medge_leave_face
// derives the size it frees from the face count in that way.
KV_MESHFACE** kv_mface_array(size_t capacity)
{
    return static_cast<KV_MESHFACE**>(kv_alloc_zero(capacity, sizeof(KV_MESHFACE*)));
}
