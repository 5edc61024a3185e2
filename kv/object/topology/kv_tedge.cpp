// kv_tedge.cpp: the KV_TEDGE class record and its slots.
//
// Every evaluation goes through the 3-D curve (the edge's own or its twin's)
// with the parameter negated for a reversed edge; a singular edge evaluates
// to its pole with zero derivatives.  Transforms touch the own curve only, so
// that a twin pair is moved once.
#include "kv/object/topology/kv_tedge.h"

#include <cmath>

#include "kv/eval/curve/kv_small_bld.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_stream.h"
#include "kv/object/topology/kv_te_sing.h"
#include "kv/object/topology/kv_tedge_chk.h"
#include "kv/topology/kv_bnd_from_crvs.h"

namespace {

// Implements the slots of a trimmed edge, which owns up to two curves: a 3-D curve, edge, and a
// curve in the surface's parameters, pedge. Two twins can share one 3-D curve held by either of
// them; kv_te_edge finds it from both sides, while ownership, copying, storage and size go by
// te->edge alone. An edge without such a curve falls back on the singular-edge test. The stream
// holds no twin links, so the shell restores them after its edges are read. Registration must come
// before creation, since kv_te_new_in refuses to work without the class.
KV_TEDGE* as_te(KV_OB* ob)
{
    return static_cast<KV_TEDGE*>(ob);
}

// A buffer of n doubles on the stack up to 10, else on the heap.
struct Coords {
    double local[10];
    double* p = nullptr;
    double* heap = nullptr;
    explicit Coords(int n)
    {
        // When the heap allocation fails p stays null, so users test p before they write to it.
        if (n <= 10) {
            p = local;
        } else {
            heap = static_cast<double*>(kv_alloc_array(static_cast<size_t>(n), sizeof(double)));
            p = heap;
        }
    }
    ~Coords() { kv_free(&heap, sizeof(double)); }
    // A copy would point into the other object's local array or free the same heap block twice.
    Coords(const Coords&) = delete;
    Coords& operator=(const Coords&) = delete;
};

int te_dim(KV_OB* ob)
{
    KV_TEDGE* te = as_te(ob);
    // The 3-D curve decides the dimension; without one it is the surface's, and -1 when there is
    // no face or surface either.
    if (KV_OB* e = kv_te_edge(te)) return kv_dim(e);
    KV_FACE* face = kv_te_face(te);
    if (face && face->srf) return face->srf->dim;
    return -1;
}

KV_OB* te_create()
{
    return kv_te_new_in(nullptr);
}

int te_delete(KV_OB** pob)
{
    KV_TEDGE* te = as_te(*pob);
    int result = 0;
    KV_TEDGE* w = te->twin;
    // The twin is touched only if it names this edge back.
    if (w && w != te && w->twin == te) {
        w->twin = nullptr;
        // -1 is also the value a new edge starts with in kv_te_new_in.
        w->gcon = -1;
        // The survivor keeps the shared curve.
        if (!w->edge) {
            w->edge = te->edge;
            // Ownership has moved to the survivor; without this the delete below would destroy the
            // curve it now holds.
            te->edge = nullptr;
        }
    }
    te->twin = nullptr;
    if (te->edge && kv_delete(&te->edge) != 0) result = -1;
    if (te->pedge) {
        KV_OB* p = te->pedge;
        if (kv_delete(&p) != 0) result = -1;
        te->pedge = nullptr;
    }
    // The neighbours are not joined: their links to this edge become null and the ring is left
    // open. kv_ring_delete clears next and prev beforehand, so nothing happens here in that case.
    if (te->next && te->next != te && te->next->prev == te) te->next->prev = nullptr;
    if (te->prev && te->prev != te && te->prev->next == te) te->prev->next = nullptr;
    kv_free(pob, sizeof(KV_TEDGE));
    return result;
}

KV_OB* te_copy(KV_OB* ob)
{
    KV_TEDGE* src = as_te(ob);
    // The copy gets no twin, owner or ring neighbours from the source. If the source borrows its
    // twin's 3-D curve, the copy has none, and whoever copies a whole ring or shell must pair the
    // edges again.
    KV_TEDGE* copy = as_te(kv_new(KV_TEDGE_ID));
    if (!copy) return nullptr;
    copy->e_tol = src->e_tol;
    copy->pe_tol = src->pe_tol;
    copy->revedge = src->revedge;
    copy->gcon = src->gcon;
    copy->mono = src->mono;
    bool ok = true;
    if (src->edge) ok = (copy->edge = kv_copy(src->edge)) != nullptr;
    if (ok && src->pedge) {
        copy->pedge = static_cast<KV_CURVE*>(kv_copy(src->pedge));
        ok = copy->pedge != nullptr;
    }
    if (!ok) {
        KV_OB* c = copy;
        // Deleting the partial copy also releases a 3-D curve that was copied before the pedge
        // failed.
        kv_delete(&c);
        return nullptr;
    }
    return copy;
}

int te_print(KV_OB* ob, int level)
{
    KV_TEDGE* te = as_te(ob);
    if (level <= 0) return 0;
    kv_printf("tedge pointer: %p\n", static_cast<void*>(te));
    kv_printf("->next         %p\n", static_cast<void*>(te->next));
    kv_printf("->prev         %p\n", static_cast<void*>(te->prev));
    kv_printf("->owner        %p\n", static_cast<void*>(te->owner));
    kv_printf("->edge         %p\n", static_cast<void*>(te->edge));
    kv_printf("->pedge        %p\n", static_cast<void*>(te->pedge));
    kv_printf("->e_tol        %f\n", te->e_tol);
    kv_printf("->pe_tol       %f\n", te->pe_tol);
    kv_printf("->revedge      %d\n", te->revedge);
    kv_printf("->gcon         %d\n", te->gcon);
    kv_printf("->mono         %d\n", te->mono);
    kv_printf("->twin         %p\n", static_cast<void*>(te->twin));
    if (level == 1) return 0;
    int result = 0;
    if (te->edge) {
        if (kv_print(te->edge, level - 1) != 0) result = -1;
    } else {
        KV_FACE* face = kv_te_face(te);
        // At least 3, because the line below prints three coordinates; for a 2-D surface the third
        // stays at its 0.
        const int n = face && face->srf && face->srf->dim > 3 ? face->srf->dim : 3;
        Coords pole(n);
        if (pole.p) {
            for (int i = 0; i < n; ++i) pole.p[i] = 0.0;
            if (kv_q_te_sing(te, 0, pole.p))
                kv_printf("Singular twin edge at ( %g %g %g )\n", pole.p[0], pole.p[1], pole.p[2]);
        }
    }
    if (te->pedge && kv_print(te->pedge, level - 1) != 0) result = -1;
    return result;
}

// A member curve read from the stream: the 3-D curve must be a spline or a
// curve of dimension 3, the pedge a curve of dimension 2.
bool read_member(void* stream, bool pedge, KV_OB** out)
{
    int32_t flag = 0;
    if (kv_read_i32(stream, &flag) != 0 || (flag != 0 && flag != 1)) return false;
    // A flag of 0 is a success that leaves *out as it was, so the caller's null stands for no
    // curve.
    if (flag == 0) return true;
    KV_OB* m = kv_read_as(stream, KV_POB1_ID);
    if (!m) return false;
    // The dimension is checked because later code relies on it: a pedge yields a (u, v) pair.
    const bool ok = pedge ? m->rec == KV_CURVE_ID && static_cast<KV_CURVE*>(m)->dim == 2
                          : (m->rec == KV_SPLINE_ID || m->rec == KV_CURVE_ID) && kv_dim(m) == 3;
    if (!ok) {
        kv_delete(&m);
        return false;
    }
    *out = m;
    return true;
}

bool tol_ok(double x)
{
    // A NaN fails the comparison and infinity fails the second test.
    return x >= 0.0 && std::isfinite(x);
}

int te_read(void* stream, KV_OB* ob)
{
    KV_TEDGE* te = as_te(ob);
    // A fresh edge is a ring of one.
    te->next = te->prev = te;
    // The order must match te_write: 3-D curve, pedge, revedge, gcon, mono, e_tol, pe_tol. Each
    // curve is stored in the edge as soon as it is read, so it belongs to the edge if a later
    // field is refused.
    if (!read_member(stream, false, &te->edge)) return -1;
    KV_OB* p = nullptr;
    if (!read_member(stream, true, &p)) return -1;
    te->pedge = static_cast<KV_CURVE*>(p);
    int32_t revedge = 0, gcon = 0, mono = 0;
    if (kv_read_i32(stream, &revedge) != 0 || (revedge != 0 && revedge != 1)) return -1;
    te->revedge = revedge;
    if (kv_read_i32(stream, &gcon) != 0 || gcon < -2 || gcon > 3) return -1;
    te->gcon = gcon;
    if (kv_read_i32(stream, &mono) != 0 || (mono != 0 && mono != 1)) return -1;
    te->mono = mono;
    if (kv_read_f64(stream, &te->e_tol, 1) != 0 || !tol_ok(te->e_tol)) return -1;
    if (kv_read_f64(stream, &te->pe_tol, 1) != 0 || !tol_ok(te->pe_tol)) return -1;
    return 0;
}

int te_write(KV_OB* ob, void* stream)
{
    KV_TEDGE* te = as_te(ob);
    // Everything that can be judged beforehand is tested before the first value is written, with
    // the ranges te_read accepts.
    if (te->edge && !kv_is_a(kv_type(te->edge), KV_POB1_ID)) return -1;
    if (te->pedge && !kv_is_a(kv_type(te->pedge), KV_POB1_ID)) return -1;
    if (te->gcon < -2 || te->gcon > 3) return -1;
    if (!tol_ok(te->e_tol) || !tol_ok(te->pe_tol)) return -1;
    // An undecided -1 is settled for the stream alone; the edge keeps its own value.
    const int revedge = kv_te_revedge_to_write(te);
    if (revedge < 0) return -1;
    // Only the edge's own curve is written. A twin that borrows it stores 0, so a shared curve
    // appears once in the stream.
    if (kv_write_i32(stream, te->edge ? 1 : 0) != 0) return -1;
    if (te->edge && kv_write(te->edge, stream) != 0) return -1;
    if (kv_write_i32(stream, te->pedge ? 1 : 0) != 0) return -1;
    if (te->pedge && kv_write(te->pedge, stream) != 0) return -1;
    if (kv_write_i32(stream, revedge) != 0 || kv_write_i32(stream, te->gcon) != 0 ||
        kv_write_i32(stream, te->mono ? 1 : 0) != 0 || kv_write_f64(stream, &te->e_tol, 1) != 0 ||
        kv_write_f64(stream, &te->pe_tol, 1) != 0)
        return -1;
    return 0;
}

KV_OB* te_next(KV_OB* ob)
{
    return as_te(ob)->next;
}
KV_OB* te_prev(KV_OB* ob)
{
    return as_te(ob)->prev;
}
KV_OB* te_owner(KV_OB* ob)
{
    return as_te(ob)->owner;
}

KV_OB* te_component(KV_OB* ob, int i)
{
    KV_TEDGE* te = as_te(ob);
    switch (i) {
    case 0: return te->edge;
    case 1: return te->pedge;
    // The twin can be asked for, but te_num_components gives 2, so a loop over the count meets
    // just the curves the edge owns.
    case 2: return te->twin;
    default: return nullptr;
    }
}

int te_num_components(KV_OB*)
{
    return 2;
}

size_t te_mem_size(KV_OB* ob)
{
    KV_TEDGE* te = as_te(ob);
    size_t size = sizeof(KV_TEDGE);
    // A borrowed curve is left to the twin's size, which keeps a pair from counting it twice.
    if (te->edge) size += kv_mem_size(te->edge);
    if (te->pedge) size += kv_mem_size(te->pedge);
    return size;
}

int te_domain(KV_OB* ob, double* out)
{
    KV_TEDGE* te = as_te(ob);
    // The parameter range is that of the pedge. For a reversed edge over 0 .. 1 the 3-D curve runs
    // over -1 .. 0.
    return te->pedge ? kv_domain(te->pedge, out) : -1;
}

int te_eval(double t, KV_OB* ob, int side, int n, double** P)
{
    KV_TEDGE* te = as_te(ob);
    if (KV_OB* e = kv_te_edge(te)) {
        if (te->revedge != 1) return kv_eval1(t, e, side, n, P);
        // The edge at t is the curve at -t, so approaching from the right on one is approaching
        // from the left on the other, and side must flip too.
        const int r = kv_eval1(-t, e, side >= 0 ? -1 : 1, n, P);
        if (r < 0) return r;
        const int d = kv_dim(e);
        // By the chain rule the k-th derivative gains a factor (-1)^k: with n = 3, P[1] and P[3]
        // change sign while P[0] and P[2] stay. Null entries are skipped.
        for (int k = 1; k <= n; k += 2)
            if (P[k])
                for (int i = 0; i < d; ++i) P[k][i] = -P[k][i];
        return r;
    }
    // No 3-D curve on either side: the edge must be singular, otherwise the evaluation fails.
    const int d = te_dim(ob);
    if (d <= 0) return -1;
    Coords pole(d);
    if (!pole.p || !kv_q_te_sing(te, 0, pole.p)) return -1;
    if (P[0])
        for (int i = 0; i < d; ++i) P[0][i] = pole.p[i];
    for (int k = 1; k <= n; ++k)
        if (P[k])
            for (int i = 0; i < d; ++i) P[k][i] = 0.0;
    return 0;
}

int te_draw(KV_OB* ob)
{
    KV_TEDGE* te = as_te(ob);
    const int d = te_dim(ob);
    if (d < 1) return -1;
    if (KV_OB* e = kv_te_edge(te)) return kv_draw(e);
    double dom[2];
    if (te_domain(ob, dom) != 0) return -1;
    Coords at(d);
    if (!at.p) return -1;
    double* P[1] = {at.p};
    // The middle of the domain serves as well as another parameter, since a singular edge gives
    // its pole throughout. The pole is then drawn as a point.
    if (te_eval(0.5 * (dom[0] + dom[1]), ob, 1, 0, P) < 0) return -1;
    KV_POINT* pt = kv_bld_point(d, at.p);
    if (!pt) return -1;
    const int r = kv_draw(pt);
    // With dim and array cleared the delete sees a point without coordinates, and the buffer stays
    // with at, whose destructor releases it.
    pt->dim = 0;
    pt->array = nullptr;
    KV_OB* o = pt;
    kv_delete(&o);
    return r;
}

KV_BOX* te_box(KV_OB* ob)
{
    KV_OB* e = kv_te_edge(as_te(ob));
    return e ? kv_obj_box(e) : nullptr;
}
int te_update_box(KV_OB*)
{
    // The box shown by te_box belongs to the 3-D curve, so the edge has none to refresh or set.
    return -1;
}
int te_get_box(KV_OB* ob, double* min, double* max)
{
    KV_OB* e = kv_te_edge(as_te(ob));
    return e ? kv_get_box(e, min, max) : -1;
}
int te_put_box(KV_OB*, const double*, const double*)
{
    return -1;
}

int te_mirror(KV_OB* ob, const double* p, const double* n)
{
    KV_TEDGE* te = as_te(ob);
    // 0 without an own curve is a success, not a failure: a borrowed curve is moved through the
    // twin that holds it. The pedge holds surface parameters and is not touched.
    return te->edge ? kv_mirror(te->edge, p, n) : 0;
}
int te_scale(KV_OB* ob, const double* p, double s)
{
    KV_TEDGE* te = as_te(ob);
    return te->edge ? kv_scale(te->edge, p, s) : 0;
}
int te_transform(KV_OB* ob, double** rows)
{
    KV_TEDGE* te = as_te(ob);
    return te->edge ? kv_transform(te->edge, rows) : 0;
}
int te_translate(KV_OB* ob, const double* v)
{
    KV_TEDGE* te = as_te(ob);
    return te->edge ? kv_translate(te->edge, v) : 0;
}

int te_closest_param(KV_OB* ob, const double* point, double* t)
{
    KV_TEDGE* te = as_te(ob);
    if (KV_OB* e = kv_te_edge(te)) {
        const int r = kv_closest_param(e, point, t);
        if (te->revedge == 1) t[0] = -t[0];
        return r;
    }
    double dom[2];
    if (!kv_q_te_sing(te, 0, nullptr) || te_domain(ob, dom) != 0) return -1;
    // On a singular edge the whole domain maps to the pole, so the start stands for it.
    t[0] = dom[0];
    return 0;
}

int te_pt_on(KV_OB* ob, const double* point, double d, double* t)
{
    KV_TEDGE* te = as_te(ob);
    if (KV_OB* e = kv_te_edge(te)) {
        const int r = kv_pt_on_pob(e, point, d, t);
        // t is turned round only for a hit, when the curve has supplied a parameter.
        if (r >= 1 && te->revedge == 1) t[0] = -t[0];
        return r;
    }
    const int dim = te_dim(ob);
    if (dim < 3) return -1;
    Coords pole(dim);
    double dom[2];
    if (!pole.p || !kv_q_te_sing(te, 0, pole.p) || te_domain(ob, dom) != 0) return -1;
    t[0] = dom[0];
    double d2 = 0.0;
    for (int i = 0; i < dim; ++i) d2 += (point[i] - pole.p[i]) * (point[i] - pole.p[i]);
    // Squares are compared, which spares a root: a point at (0, 3, 4) from the pole has d2 = 25
    // and is on for d = 5 but not for d = 4.9.
    return d2 <= d * d ? 1 : 0;
}

int te_param_position(KV_OB* ob, double t)
{
    KV_TEDGE* te = as_te(ob);
    KV_OB* e = kv_te_edge(te);
    double dom[2];
    if (e ? kv_domain(e, dom) != 0 : te_domain(ob, dom) != 0) return -1;
    const double a = dom[0], b = dom[1], eps = kv_tol_rel * (b - a);
    // The order of the tests gives the codes: 0 beyond the tolerance, 3 outside but within it, 2
    // at an end from inside, 1 in the interior.
    if (t < a - eps || t > b + eps) return 0;
    if (t < a || t > b) return 3;
    if (t <= a + eps || t >= b - eps) return 2;
    return 1;
}

int te_span_count(KV_OB* ob)
{
    KV_OB* e = kv_te_edge(as_te(ob));
    // A singular edge has no spans and gives 0 here, while te_span_breaks gives -1 for it.
    return e ? kv_span_count(e) : 0;
}

int te_span_breaks(KV_OB* ob, double* values)
{
    KV_TEDGE* te = as_te(ob);
    KV_OB* e = kv_te_edge(te);
    if (!e) return -1;
    const int n = kv_span_breaks(e, values);
    if (n > 0 && te->revedge == 1) {
        // Negating alone would leave the breaks descending, so they are reversed first: -1, -0.4,
        // 0 becomes 0, -0.4, -1 and then 0, 0.4, 1.
        for (int i = 0, j = n - 1; i < j; ++i, --j) {
            const double x = values[i];
            values[i] = values[j];
            values[j] = x;
        }
        for (int i = 0; i < n; ++i) values[i] = -values[i];
    }
    return n;
}

// The check, compare and split slots and the messages are defined outside this file.
KV_CLASS tedge_class = {
    .parent = 0,
    .name = "KV_TEDGE",
    .reserved = 0,
    .size = sizeof(KV_TEDGE),
    .messages = &kv_tedge_messages,
    .check = kv_te_check_slot,
    .compare = kv_te_compare_slot,
    .copy = te_copy,
    .create = te_create,
    .del = te_delete,
    .print = te_print,
    .read = te_read,
    .write = te_write,
    .next = te_next,
    .prev = te_prev,
    .owner = te_owner,
    .component = te_component,
    .num_components = te_num_components,
    .mem_size = te_mem_size,
    .draw = te_draw,
    .box = te_box,
    .update_box = te_update_box,
    .get_box = te_get_box,
    .put_box = te_put_box,
    .dim = te_dim,
    .mirror = te_mirror,
    .scale = te_scale,
    .transform = te_transform,
    .translate = te_translate,
    .closest_param = te_closest_param,
    .domain = te_domain,
    .num_params = 1,
    .pt_on = te_pt_on,
    .param_position = te_param_position,
    .eval = {.one = te_eval},
    .span_count = {.one = te_span_count},
    .span_breaks = {.one = te_span_breaks},
    .split = kv_te_split_slot,
};

double dist2(const double* a, const double* b, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
    return s;
}

}  // namespace

KV_TEDGE* kv_te_new_in(KV_BLOCK* blk)
{
    // As kv_new: none before the kernel is started (kv_delete could not free it).
    if (!kv_get_class(KV_TEDGE_ID)) return nullptr;
    KV_TEDGE* te = static_cast<KV_TEDGE*>(kv_block_alloc(blk, sizeof(KV_TEDGE)));
    if (!te) return nullptr;
    te->rec = KV_TEDGE_ID;
    // No twin is linked yet, hence the same -1 that te_delete gives a surviving twin.
    te->gcon = -1;
    return te;
}

KV_CLASS** kv_register_tedge(KV_CLASS** table)
{
    tedge_class.parent = KV_POB1_ID;
    table[KV_TEDGE_ID] = &tedge_class;
    return table;
}

int kv_te_revedge_to_write(KV_TEDGE* te)
{
    if (!te) return -1;
    // 0 and 1 are already decided, -1 means undecided, and another value makes the write fail.
    if (te->revedge == 0 || te->revedge == 1) return te->revedge;
    if (te->revedge != -1) return -1;
    KV_OB* e = kv_te_edge(te);
    // Without a 3-D curve there is no direction to compare, so 0 is stored.
    if (!e) return 0;
    double pd[2], ed[2];
    if (!te->pedge || kv_domain(te->pedge, pd) != 0 || kv_domain(e, ed) != 0) return 0;
    KV_FACE* face = kv_te_face(te);
    const int d = kv_dim(e);
    // Points can be compared only in the same dimension, and 16 is the size of the buffers.
    if (face && face->srf && face->srf->dim == d && d >= 1 && d <= 16) {
        double uv[2], S[16], A[16], B[16];
        // S is the surface point at the start of the pedge, A and B are the ends of the 3-D curve.
        // S nearer to B means the curve runs the other way and gives 1; a tie gives 0.
        if (kv_eval1_0(pd[0], te->pedge, uv) >= 0 && kv_eval2_0(uv[0], uv[1], face->srf, S) >= 0 &&
            kv_eval1_0(ed[0], e, A) >= 0 && kv_eval1_0_left(ed[1], e, B) >= 0)
            return dist2(S, B, d) < dist2(S, A, d) ? 1 : 0;
    }
    // Fallback on the domains alone: a pedge over 0 .. 1 and a curve over -1 .. 0 give 0 < 1,
    // hence reversed; a curve over 0 .. 1 gives 1 < 0, hence not.
    return std::fabs(ed[0] + pd[1]) < std::fabs(ed[0] - pd[0]) ? 1 : 0;
}
