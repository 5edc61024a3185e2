// kv_boundary.cpp: the KV_BOUNDARY class record and its slots, and the
// signed area of parameter-plane loops.
#include "kv/object/topology/kv_boundary.h"

#include <cmath>

#include "kv/construct/kv_vtol.h"
#include "kv/eval/numeric/kv_mmbox.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_spline.h"
#include "kv/object/base/kv_stream.h"

namespace {

// Keeps a boundary as a ring of edges doubly linked from te0 and gives it its class slots, which
// are reached through the record that kv_register_boundary puts in the table. Reading and copying
// build the ring through append_edge, while counting and visiting stop after KV_MAX_STREAM_COUNT
// edges so that a damaged ring cannot hold them. The parameter box is a cache, rebuilt from the
// edges' pedges when it is marked stale. The signed area of the control polygons gives the loop
// its sense, which the check slot compares with btype.
const char* const check_msgs[] = {
    "0: 15 (number of valid KV_BOUNDARY kv_check() messages)",
    "1: The KV_BOUNDARY object class record is corrupt.",
    "2: The boundary contains a bad tedge.",
    "3: The boundary has a tedge with a NULL tedge->prev.",
    "4: The boundary has a tedge with a NULL tedge->next.",
    "5: The boundary has a tedge with tedge->prev->next != tedge.",
    "6: The boundary has a tedge with tedge->next->prev != tedge.",
    "7: The boundary has a tedge with tedge->owner != boundary.",
    "8: The pedge's do not form a continuous curve.",
    "9: The boundary contains a NULL tedge.",
    "10: End of last pedge not equal to the start of first pedge.",
    "11: Outer boundary does not have counter-clockwise orientation",
    "12: Inner boundary does not have clockwise orientation",
    "13: ->btype has illegal value (!=0 and !=1)",
    "14: The tedges's 3D edgesdo not form a continuous curve.",
    "15: End of last tedge not equal to the start of first tedge.",
};
const char* const compare_msgs[] = {
    "0: 4 (number of valid KV_BOUNDARY kv_compare() messages)",
    "1: Different ->btype flags.",
    "2: Different numbers of tedges.",
    "3: Different tedges.",
    "4: Different parameter space boxes",
};
const KV_MESSAGES messages = {check_msgs, compare_msgs};

KV_BOUNDARY* as_bnd(KV_OB* ob)
{
    return static_cast<KV_BOUNDARY*>(ob);
}

// The number of edges along next from te0 back to te0; -1 when the ring
// breaks (a null next) or does not come back within the stream's limit.
int ring_count(KV_BOUNDARY* bnd)
{
    KV_TEDGE* te = bnd->te0;
    // An empty boundary counts 0, apart from the -1 of a broken ring; copy and write refuse both.
    if (!te) return 0;
    int n = 0;
    do {
        if (++n > KV_MAX_STREAM_COUNT) return -1;
        te = te->next;
        if (!te) return -1;
    } while (te != bnd->te0);
    return n;
}

// The edges of an intact ring, at most `limit` of them (a damaged ring is
// walked until it breaks).
template <class Op> int each_edge(KV_BOUNDARY* bnd, Op op)
{
    KV_TEDGE* te = bnd->te0;
    int n = 0;
    while (te && n < KV_MAX_STREAM_COUNT) {
        // Read before op runs, so the walk does not depend on what op does to the links of te.
        KV_TEDGE* next = te->next;
        if (op(te) != 0) return -1;
        ++n;
        if (next == bnd->te0) break;
        te = next;
    }
    return 0;
}

// The box of an edge's pedge when it is a 2-D curve.
KV_BOX* pedge_box(KV_TEDGE* te)
{
    KV_CURVE* p = te->pedge;
    return p && p->rec == KV_CURVE_ID && p->dim == 2 ? kv_obj_box(p) : nullptr;
}

// The end points of an edge: the pedge's (2-D) and the edge's own (3-D).
bool edge_ends(KV_TEDGE* te, double* ps, double* pe, double* xs, double* xe)
{
    double pd[2];
    if (!te->pedge || kv_domain(te->pedge, pd) != 0) return false;
    // The edge is evaluated over its pedge's domain, so both curves must share one parameter. The
    // end point uses the left-hand evaluation. Callers supply two doubles for ps and pe, three for
    // xs and xe.
    return kv_eval1_0(pd[0], te->pedge, ps) >= 0 && kv_eval1_0_left(pd[1], te->pedge, pe) >= 0 &&
           kv_eval1_0(pd[0], te, xs) >= 0 && kv_eval1_0_left(pd[1], te, xe) >= 0;
}

// Returns the index in check_msgs of the first fault met, or 0. The order matters: the links of an
// edge are proved before they are followed, and the sense of the loop is judged only once the ring
// is known to close.
int bnd_check(KV_OB* ob)
{
    KV_BOUNDARY* bnd = as_bnd(ob);
    if (kv_check_class(bnd->rec, KV_GOB_ID, "KV_BOUNDARY", sizeof(KV_BOUNDARY))) return 1;
    KV_TEDGE* te = bnd->te0;
    if (!te) return 9;
    double first_p[2], first_x[3], last_p[2], last_x[3];
    bool first = true;
    // No step limit is needed. Since next->prev must lead back to each edge passed, the walk
    // cannot run into a cycle that leaves out te0: the edge where it joined would need two
    // different prev links, and that ends in 6.
    for (;;) {
        if (kv_check(te) != 0) return 2;
        if (!te->prev) return 3;
        if (!te->next) return 4;
        if (te->prev->next != te) return 5;
        if (te->next->prev != te) return 6;
        if (te->owner != bnd) return 7;
        double ps[2], pe[2], xs[3], xe[3];
        // An edge that cannot be evaluated is reported as a bad tedge, like one that fails its own
        // check.
        if (!edge_ends(te, ps, pe, xs, xe)) return 2;
        if (first) {
            first_p[0] = ps[0], first_p[1] = ps[1];
            for (int i = 0; i < 3; ++i) first_x[i] = xs[i];
        } else {
            // Each start is held against the end of the edge before, first in the parameter plane,
            // then in space. The joint from the last edge back to the first is tested after the
            // loop, with codes 10 and 15.
            if (!kv_v_same_rel(last_p, ps, 2)) return 8;
            if (!kv_v_same_rel(last_x, xs, 3)) return 14;
        }
        first = false;
        last_p[0] = pe[0], last_p[1] = pe[1];
        for (int i = 0; i < 3; ++i) last_x[i] = xe[i];
        te = te->next;
        if (!te) return 9;
        if (te == bnd->te0) break;
    }
    if (!kv_v_same_rel(last_p, first_p, 2)) return 10;
    if (!kv_v_same_rel(last_x, first_x, 3)) return 15;
    const int orient = kv_bnd_orientation(bnd);
    // An orientation of 0, a loop without a clear sense, fails for either btype.
    if (bnd->btype == 0) return orient == 1 ? 0 : 11;
    if (bnd->btype == 1) return orient == -1 ? 0 : 12;
    return 13;
}

int bnd_compare(KV_OB* oa, KV_OB* ob)
{
    KV_BOUNDARY* a = as_bnd(oa);
    KV_BOUNDARY* b = as_bnd(ob);
    if (a->btype != b->btype) return 1;
    const int n = ring_count(a);
    if (n != ring_count(b)) return 2;
    KV_TEDGE* p = a->te0;
    KV_TEDGE* q = b->te0;
    // Edges are paired from te0 on, so the same loop started at another edge does not count as
    // equal unless the edges happen to match.
    for (int i = 0; i < n && p && q; ++i, p = p->next, q = q->next)
        if (kv_compare(p, q) != 0) return 3;
    if (kv_box_compare(a->box, b->box, 2) != 0) return 4;
    return 0;
}

KV_OB* bnd_create()
{
    return kv_alloc_ob(KV_BOUNDARY_ID, sizeof(KV_BOUNDARY));
}

// Puts a ring-of-itself edge at the end of the boundary's ring.
void append_edge(KV_BOUNDARY* bnd, KV_TEDGE* te)
{
    te->owner = bnd;
    if (!bnd->te0) {
        bnd->te0 = te->next = te->prev = te;
        return;
    }
    // The tail is te0->prev, so appending takes no walk. This rests on the first edge having been
    // linked to itself.
    KV_TEDGE* last = bnd->te0->prev;
    te->prev = last;
    te->next = bnd->te0;
    last->next = te;
    bnd->te0->prev = te;
}

int bnd_delete(KV_OB** pob)
{
    KV_BOUNDARY* bnd = as_bnd(*pob);
    kv_mmbox_free(&bnd->box, 2);
    // A boundary alone in its list is its own neighbour. Clearing these links first makes the
    // owner's ob null below instead of leaving it on freed memory.
    if (bnd->next == bnd) bnd->next = nullptr;
    if (bnd->prev == bnd) bnd->prev = nullptr;
    if (bnd->owner && bnd->owner->ob == bnd) bnd->owner->ob = bnd->next;
    if (bnd->next && bnd->next->prev == bnd) bnd->next->prev = bnd->prev;
    if (bnd->prev && bnd->prev->next == bnd) bnd->prev->next = bnd->next;
    int result = 0;
    KV_TEDGE* te = bnd->te0;
    bnd->te0 = nullptr;
    // Opens the ring behind te0, so the last edge has a null next and the loop below ends there.
    if (te && te->prev) te->prev->next = nullptr;
    KV_TEDGE* first = te;
    while (te) {
        // The comparison with first ends the loop also when te0 had no prev and the ring could not
        // be opened.
        KV_TEDGE* next = te->next != first ? te->next : nullptr;
        // Each edge is cut from its neighbours and its owner before it is deleted, so its delete
        // slot cannot reach edges already gone or this boundary. A failure is remembered and the
        // remaining edges are still deleted.
        te->next = te->prev = nullptr;
        te->owner = nullptr;
        KV_OB* o = te;
        if (kv_delete(&o) != 0) result = -1;
        te = next;
    }
    kv_free(pob, sizeof(KV_BOUNDARY));
    return result;
}

KV_OB* bnd_copy(KV_OB* ob)
{
    KV_BOUNDARY* src = as_bnd(ob);
    if (ring_count(src) <= 0) return nullptr;
    KV_BOUNDARY* copy = as_bnd(kv_new(KV_BOUNDARY_ID));
    if (!copy) return nullptr;
    copy->btype = src->btype;
    // The copy stands alone in a list of itself and is not given the source's owner; the caller
    // has to link it in.
    copy->next = copy->prev = copy;
    bool ok = true;
    if (src->box) {
        copy->box = kv_bld_mmbox(2);
        ok = copy->box != nullptr;
        if (ok) kv_box_copy(src->box, copy->box, 2);
    }
    if (ok)
        ok = each_edge(src, [&](KV_TEDGE* te) {
                 KV_TEDGE* c = static_cast<KV_TEDGE*>(kv_copy(te));
                 if (!c) return -1;
                 append_edge(copy, c);
                 return 0;
             }) == 0;
    if (!ok) {
        copy->next = copy->prev = nullptr;
        KV_OB* c = copy;
        // Deleting the copy also deletes the edges already appended to it.
        kv_delete(&c);
        return nullptr;
    }
    return copy;
}

int bnd_print(KV_OB* ob, int level)
{
    KV_BOUNDARY* bnd = as_bnd(ob);
    if (level <= 0) return 0;
    kv_printf("->owner %p  ->prev %p  ->next %p\n", static_cast<void*>(bnd->owner),
              static_cast<void*>(bnd->prev), static_cast<void*>(bnd->next));
    kv_printf("->btype %d (%s", bnd->btype,
              bnd->btype == 0   ? "outer boundary)\n"
              : bnd->btype == 1 ? "inner boundary)\n"
                                : "illegal value)\n");
    const int n = ring_count(bnd);
    kv_printf("Boundary has %d boundary tedge%s", n, n == 1 ? ".\n" : "s.\n");
    if (level == 1) return 0;
    kv_box_print(bnd->box, 2);
    int result = 0;
    int i = 0;
    each_edge(bnd, [&](KV_TEDGE* te) {
        kv_printf("\nBoundary Tedge %d of %d: ", ++i, n);
        // Edges print two levels lower: level 2 asks them for level 0, level 3 for level 1.
        if (kv_print(te, level - 2) != 0) result = -1;
        return 0;
    });
    return result;
}

int bnd_read(void* stream, KV_OB* ob)
{
    KV_BOUNDARY* bnd = as_bnd(ob);
    bnd->next = bnd->prev = bnd;
    int32_t n = 0;
    // The limit is the one ring_count uses, so a ring of any accepted length can be counted again.
    if (kv_read_i32(stream, &n) != 0 || n <= 0 || n > KV_MAX_STREAM_COUNT) return -1;
    for (int32_t i = 0; i < n; ++i) {
        KV_OB* m = kv_read_as(stream, KV_TEDGE_ID);
        // Edges read so far remain attached to the boundary, so whoever deletes it after a failure
        // frees them too.
        if (!m) return -1;
        append_edge(bnd, static_cast<KV_TEDGE*>(m));
    }
    int32_t btype = 0;
    if (kv_read_i32(stream, &btype) != 0 || (btype != 0 && btype != 1)) return -1;
    bnd->btype = btype;
    return kv_box_read_dim(stream, 2, &bnd->box);
}

int bnd_write(KV_OB* ob, void* stream)
{
    KV_BOUNDARY* bnd = as_bnd(ob);
    const int n = ring_count(bnd);
    // Refused before the first item goes out. After that the order is count, edges, btype, box, as
    // bnd_read expects it.
    if (n <= 0 || (bnd->btype != 0 && bnd->btype != 1)) return -1;
    if (kv_write_i32(stream, n) != 0) return -1;
    KV_TEDGE* te = bnd->te0;
    for (int i = 0; i < n; ++i, te = te->next)
        if (kv_write(te, stream) != 0) return -1;
    if (kv_write_i32(stream, bnd->btype) != 0) return -1;
    return kv_box_write(bnd->box, 2, stream);
}

KV_OB* bnd_next(KV_OB* ob)
{
    return as_bnd(ob)->next;
}
KV_OB* bnd_prev(KV_OB* ob)
{
    return as_bnd(ob)->prev;
}
KV_OB* bnd_owner(KV_OB* ob)
{
    return as_bnd(ob)->owner;
}

KV_OB* bnd_component(KV_OB* ob, int i)
{
    KV_TEDGE* te = as_bnd(ob)->te0;
    // Steps around the ring without a bound, so indices wrap: with four edges, 5 and -3 both give
    // the edge after te0.
    for (; te && i > 0; --i) te = te->next;
    for (; te && i < 0; ++i) te = te->prev;
    return te;
}

int bnd_num_components(KV_OB* ob)
{
    const int n = ring_count(as_bnd(ob));
    // A broken ring reports no components, so each_component leaves its edges alone and returns 0.
    return n < 0 ? 0 : n;
}

size_t bnd_mem_size(KV_OB* ob)
{
    KV_BOUNDARY* bnd = as_bnd(ob);
    size_t size = sizeof(KV_BOUNDARY) + sizeof(KV_BOX) + 4 * sizeof(double);
    each_edge(bnd, [&](KV_TEDGE* te) {
        size += kv_mem_size(te);
        return 0;
    });
    return size;
}

int bnd_draw(KV_OB* ob)
{
    int result = 0;
    // The assignment doubles as the return value: the first nonzero result stops the walk and is
    // handed back.
    each_edge(as_bnd(ob), [&](KV_TEDGE* te) { return (result = kv_draw(te)); });
    return result;
}

// Returns the cached box, or rebuilds it as the union of the pedge boxes cut to the domain of the
// face's surface. Null when there is neither a usable pedge nor a surface domain.
KV_BOX* bnd_box(KV_OB* ob)
{
    KV_BOUNDARY* bnd = as_bnd(ob);
    if (!bnd->box) {
        bnd->box = kv_bld_mmbox(2);
        if (!bnd->box) return nullptr;
        // A new box has no contents yet, so it is marked stale to fall through to the rebuild
        // below.
        kv_box_set_stale(bnd->box);
    }
    KV_BOX* box = bnd->box;
    // A maximum below the minimum in the first coordinate is the mark of a stale box; anything
    // else is returned as it stands.
    if (!(box->max[0] < box->min[0])) return box;
    bool any = false;
    each_edge(bnd, [&](KV_TEDGE* te) {
        if (!te->owner) te->owner = bnd;
        KV_BOX* pb = pedge_box(te);
        if (pb) {
            // The first box is copied, not united, because the stale limits must not enter the
            // union.
            if (any)
                kv_box_union(box, pb, box, 2);
            else
                kv_box_copy(pb, box, 2);
            any = true;
        }
        return 0;
    });
    double dom[4];
    KV_FACE* face = bnd->owner;
    if (face && face->srf && kv_domain(face->srf, dom) == 0) {
        if (!any) {
            // dom holds the two lower limits, then the two upper ones. Without any pedge box the
            // whole domain serves as the box.
            box->min[0] = dom[0], box->min[1] = dom[1];
            box->max[0] = dom[2], box->max[1] = dom[3];
            any = true;
        } else {
            for (int k = 0; k < 2; ++k) {
                // A pedge box may reach past the curve or the surface. With a domain of 0 to 1, a
                // range of -0.1 to 0.5 becomes 0 to 0.5.
                if (box->min[k] < dom[k]) box->min[k] = dom[k];
                if (box->max[k] > dom[k + 2]) box->max[k] = dom[k + 2];
            }
        }
    }
    if (!any) {
        // Marked stale again, so a later call tries anew once edges or a face are there.
        kv_box_set_stale(box);
        return nullptr;
    }
    return box;
}

int bnd_update_box(KV_OB* ob)
{
    // Without this mark bnd_box would hand back the old limits. The result is 0 even when no box
    // could be formed.
    kv_box_set_stale(as_bnd(ob)->box);
    bnd_box(ob);
    return 0;
}

int bnd_get_box(KV_OB* ob, double* min, double* max)
{
    return kv_box_to_corners(bnd_box(ob), min, max, 2);
}

int bnd_put_box(KV_OB* ob, const double* min, const double* max)
{
    return kv_box_from_corners(&as_bnd(ob)->box, min, max, 2);
}

int bnd_dim(KV_OB* ob)
{
    KV_BOUNDARY* bnd = as_bnd(ob);
    // The owning face decides the dimension; the first edge is asked only for a loose boundary,
    // and an empty one gives -1.
    if (bnd->owner) return kv_dim(bnd->owner);
    return bnd->te0 ? kv_dim(bnd->te0) : -1;
}

template <class Op> int each_component(KV_BOUNDARY* bnd, Op op)
{
    const int n = bnd_num_components(bnd);
    int result = 0;
    KV_TEDGE* te = bnd->te0;
    // Goes on after a failure, unlike each_edge, so one edge that refuses does not keep the others
    // from being moved; the failure still shows in the result.
    for (int i = 0; i < n && te; ++i, te = te->next)
        if (op(te) != 0) result = -1;
    return result;
}

int bnd_mirror(KV_OB* ob, const double* p, const double* n)
{
    return each_component(as_bnd(ob), [&](KV_TEDGE* te) { return kv_mirror(te, p, n); });
}
int bnd_scale(KV_OB* ob, const double* p, double s)
{
    return each_component(as_bnd(ob), [&](KV_TEDGE* te) { return kv_scale(te, p, s); });
}
int bnd_transform(KV_OB* ob, double** rows)
{
    return each_component(as_bnd(ob), [&](KV_TEDGE* te) { return kv_transform(te, rows); });
}
int bnd_translate(KV_OB* ob, const double* v)
{
    return each_component(as_bnd(ob), [&](KV_TEDGE* te) { return kv_translate(te, v); });
}

KV_CLASS boundary_class = {
    .parent = 0,
    .name = "KV_BOUNDARY",
    .reserved = 0,
    .size = sizeof(KV_BOUNDARY),
    .messages = &messages,
    .check = bnd_check,
    .compare = bnd_compare,
    .copy = bnd_copy,
    .create = bnd_create,
    .del = bnd_delete,
    .print = bnd_print,
    .read = bnd_read,
    .write = bnd_write,
    .next = bnd_next,
    .prev = bnd_prev,
    .owner = bnd_owner,
    .component = bnd_component,
    .num_components = bnd_num_components,
    .mem_size = bnd_mem_size,
    .draw = bnd_draw,
    .box = bnd_box,
    .update_box = bnd_update_box,
    .get_box = bnd_get_box,
    .put_box = bnd_put_box,
    .dim = bnd_dim,
    .mirror = bnd_mirror,
    .scale = bnd_scale,
    .transform = bnd_transform,
    .translate = bnd_translate,
};

// An end point of the spline in the plane; the cursor is left as it was.
bool end_point(KV_SPLINE* bs, const KV_NODE* node, double* P)
{
    // Evaluation may move the spline's cursor, so it is saved and put back even when the
    // evaluation fails.
    KV_NODE* cursor = bs->node;
    const int r = kv_eval1_0(*node->t, bs, P);
    bs->node = cursor;
    return r >= 0;
}

}  // namespace

KV_CLASS** kv_register_boundary(KV_CLASS** table)
{
    // The record carries parent 0 until this call, so it must be registered before anything relies
    // on its parent.
    boundary_class.parent = KV_GOB_ID;
    table[KV_BOUNDARY_ID] = &boundary_class;
    return table;
}

int kv_pcrv_area(KV_CURVE* crv, double* area)
{
    if (!crv || crv->rec != KV_CURVE_ID || !crv->bs0 || !area) return -1;
    // Collects twice the signed area between the control polygon and the u axis. For an open curve
    // this is only its share; the shares add up to the enclosed area when the curves of a closed
    // loop are summed. The caller's area is written only on success.
    double sum = 0.0;
    KV_SPLINE* bs = crv->bs0;
    int members = 0;
    do {
        if (!bs || ++members > KV_MAX_STREAM_COUNT) return -1;
        if (!kv_bs_has_frame(bs) || bs->dim < 2) return -1;
        double x0[2], x1[2];
        // The two ends are evaluated on the curve and only the points between come from the net,
        // so the polygon starts and stops on the curve whatever its end knots are.
        if (!end_point(bs, bs->node0, x0)) return -1;
        // noden need not be the last node of the list. The true last one is found so that the loop
        // below can leave it out, its place being taken by the evaluated end.
        KV_NODE* last = bs->noden;
        while (last->next) last = last->next;
        for (KV_NODE* k = bs->node0->next; k && k != last; k = k->next) {
            if (!k->Pw) return -1;
            x1[0] = k->Pw[0];
            x1[1] = k->Pw[1];
            if (bs->rat != 0) {
                const double w = k->Pw[bs->dim];
                // Written as a negation so that a NaN weight is refused along with zero and
                // negative ones.
                if (!(w > 0.0)) return -1;
                // With rat -1 the coordinates are stored multiplied by the weight: 1 with weight
                // 0.5 stands for 2. Other nonzero values use them undivided.
                if (bs->rat == -1) x1[0] /= w, x1[1] /= w;
            }
            // Counter-clockwise loops come out positive. Around the unit square from the origin
            // the four sides give 0, 0, (1 - 0) * (1 + 1) = 2 and 0, and half of that is the area
            // 1.
            sum += (x0[0] - x1[0]) * (x1[1] + x0[1]);
            x0[0] = x1[0], x0[1] = x1[1];
        }
        if (!end_point(bs, bs->noden, x1)) return -1;
        sum += (x0[0] - x1[0]) * (x1[1] + x0[1]);
        // A null next does not end the loop here; it goes round once more and is refused at the
        // top.
        bs = bs->next;
    } while (bs != crv->bs0);
    *area = 0.5 * sum;
    return 0;
}

int kv_bnd_orientation(KV_BOUNDARY* bnd)
{
    if (!bnd || !bnd->te0) return 0;
    double total = 0.0;
    KV_TEDGE* te = bnd->te0;
    int n = 0;
    do {
        double a = 0.0;
        // A pedge without a usable area leaves the whole loop without a sense, as does a ring that
        // breaks or runs past the limit.
        if (++n > KV_MAX_STREAM_COUNT || kv_pcrv_area(te->pedge, &a) != 0) return 0;
        total += a;
        te = te->next;
        if (!te) return 0;
    } while (te != bnd->te0);
    // The control polygons enclose the curves' area only for lines: where
    // an arc's polygon runs back along the loop (a quarter circle cutting
    // off the corner of a square has that corner for its middle point) the
    // sum is near zero, of either sign.  A sum small against the loop's box
    // is taken again from points on the curves; a loop whose points enclose
    // nothing beyond rounding has no sense.
    const int polygon = total > 0.0 ? 1 : total < 0.0 ? -1 : 0;
    // In a box of 2 by 1 a sum of at least 0.2 in size is decided here. Without a box, or with a
    // zero sum, the points on the curves decide.
    const KV_BOX* box = bnd->box;
    if (polygon && box && box->min && box->max &&
        std::fabs(total) >= 0.1 * (box->max[0] - box->min[0]) * (box->max[1] - box->min[1]))
        return polygon;
    constexpr int kSamples = 32;
    double sampled = 0.0, first[2] = {0, 0}, prev[2] = {0, 0}, reach = 0.0;
    bool any = false;
    te = bnd->te0;
    // Needs no step limit or null test, as the first loop has already come back to te0.
    do {
        double d[2];
        // When a curve cannot be sampled, the sign of the polygon sum is the best answer left.
        if (kv_domain((KV_OB*)te->pedge, d) != 0) return polygon;
        for (int i = 0; i < kSamples; ++i) {
            double uv[2];
            // The end of the domain is left out, since the next edge starts there: over 0 to 1 the
            // samples run from 0 to 31/32.
            if (kv_eval1_0(d[0] + (d[1] - d[0]) * i / kSamples, (KV_OB*)te->pedge, uv) < 0) return polygon;
            if (any) {
                sampled += (prev[0] - uv[0]) * (uv[1] + prev[1]);
                // The largest distance from the first point along either axis, which scales the
                // tolerance below to the size of the loop.
                reach = std::fmax(reach, std::fmax(std::fabs(uv[0] - first[0]), std::fabs(uv[1] - first[1])));
            } else {
                first[0] = uv[0], first[1] = uv[1];
            }
            prev[0] = uv[0], prev[1] = uv[1];
            any = true;
        }
        te = te->next;
    } while (te != bnd->te0);
    // Adds the closing piece from the last sample to the first before halving.
    sampled = 0.5 * (sampled + (prev[0] - first[0]) * (first[1] + prev[1]));
    // With a reach of 1 the area must exceed 1e-9. The negated test also returns 0 for NaN and for
    // points that all coincide, where both sides are 0.
    if (!(std::fabs(sampled) > 1e-9 * reach * reach)) return 0;
    return sampled > 0.0 ? 1 : -1;
}

// Unlike bnd_box this rebuilds every time, does not cut to the surface domain and makes bnd the
// owner of each edge it visits. When no edge has a 2-D pedge box, the limits stay as they were.
void kv_bnd_box2d(KV_BOUNDARY* bnd)
{
    if (!bnd) return;
    if (!bnd->box && !(bnd->box = kv_bld_mmbox(2))) return;
    bool any = false;
    each_edge(bnd, [&](KV_TEDGE* te) {
        te->owner = bnd;
        KV_BOX* pb = pedge_box(te);
        if (pb) {
            if (any)
                kv_box_union(bnd->box, pb, bnd->box, 2);
            else
                kv_box_copy(pb, bnd->box, 2);
            any = true;
        }
        return 0;
    });
}
