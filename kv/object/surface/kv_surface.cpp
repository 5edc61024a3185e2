// kv_surface.cpp: the KV_SURFACE class record and the slots the surface
// builders and evaluators rest on.
#include "kv/object/base/kv_init.h"
#include "kv/object/surface/kv_surface.h"

#include <cmath>

#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/surface/kv_srf_copy.h"
#include "kv/construct/surface/kv_srf_iso.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/numeric/kv_mmbox.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/eval/locate/kv_pt_on_srf.h"
#include "kv/eval/numeric/kv_scratch.h"
#include "kv/eval/locate/kv_srf_closest.h"
#include "kv/eval/surface/kv_srf_prc.h"
#include "kv/eval/surface/kv_srf_prc_iso.h"
#include "kv/eval/numeric/kv_v_value.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_pob2_draw.h"

namespace {

// Supplies the class record through which generic object code creates, copies, measures, searches,
// evaluates and frees a B-spline surface. surface_class joins the small adapters here, which cast
// the object and call the construction and evaluation routines, with slot functions defined
// elsewhere; kv_register_surface enters it in the class table. Evaluation is the longest path: the
// parameters are folded into the domain read by srf_domain, a span is located on the surface, and
// the span evaluator writes through a reordered list of the caller's pointers.
const char* const check_msgs_surface[] = {
    "0: 64 (number of valid KV_SURFACE kv_check() messages)",
    "1: The KV_OB object class record is corrupt.",
    "2: ->node0 is NULL.",
    "3: ->noden is NULL.",
    "4: ->dim < 1.",
    "5: ->mu < 1.",
    "6: ->mv < 1.",
    "7: ->nu < 1.",
    "8: ->nv < 1.",
    "9: ->ratu < -1 or ->ratu > 1.",
    "10: ->ratv < -1 or ->ratv > 1.",
    "11: ->formu < 0 or ->formu > 2.",
    "12: ->formv < 0 or ->formv > 2.",
    "13: ->stype < 0 or ->stype > 255.",
    "14: ->poleu < 0 or ->poleu > 3.",
    "15: ->polev < 0 or ->polev > 3.",
    "16: Too few u nodes to the left of node0.",
    "17: Too many u nodes to the left of node0.",
    "18: Too few v nodes below node0.",
    "19: Too many v nodes below node0.",
    "20: Nodes below and left of node0 are a cartesian array.",
    "21: ->node0->u is NULL.",
    "22: ->noden->u is NULL.",
    "23: *->noden->u <= *->node0->u.",
    "24: node in bottom row has non-NULL ->vprev.",
    "25: node in bottom row has NULL ->u.",
    "26: node in bottom row has ->v != ->node0->v.",
    "27: Too few nodes in u direction.",
    "28: Too many nodes in u direction.",
    "29: u knot has multiplicity > ->mu.",
    "30: ->u != ->unext->u but (->unext->u - *->u) <= knot tol.",
    "31: ->node0->v is NULL.",
    "32: ->noden->v is NULL.",
    "33: *->noden->v <= *->node0->v.",
    "34: Node on left side has non-NULL ->uprev.",
    "35: Node on left side has NULL ->u.",
    "36: Node on left side has ->u != ->node0->u.",
    "37: Too few nodes in v direction.",
    "38: Too many nodes in v direction.",
    "39: v knot has multiplicity > ->mv.",
    "40: ->v != ->vnext->v but (->vnext->v - *->v) <= knot tol.",
    "41: ->u != ->vprev->u.",
    "42: ->v != ->uprev->v.",
    "43: nd->uprev->vnext != nd->vnext->uprev.",
    "44: nd->uprev->unext != nd.",
    "45: nd->vprev->vnext != nd.",
    "46: Too many nodes in u direction.",
    "47: Too many nodes in u direction.",
    "48: Node on top row has non->NULL ->vnext.",
    "49: NULL control point.",
    "50: Non-singular edge has coincident control points.",
    "51: Internal control points are coincident.",
    "52: ->stype = KV_POWER.. or KV_BEZIER.. but not a Bezier",
    "53: ->stype = KV_C2_CUBIC but surface is not a cubic",
    "54: ->stype = KV_POWER or KV_POWER01 - convert to bi-Bezier",
    "55: surface is not G1",
    "56: non-NULL node->Pw found left of node0 column",
    "57: non-NULL node->Pw found below node0 row",
    "58: poleu flag is wrong",
    "59: polev flag is wrong",
    "60: both poleu and polev are nonzero",
    "61: knot value is NaN or infinite",
    "62: control point has a NaN or infinite coordinate",
    "63: domain too short to be subdivided",
    "64: ->box has a NaN or infinite corner",
};

// Entry r is the text for return value r of kv_srf_compare_slot, so entries cannot be reordered:
// surfaces that first differ in nu return 6 and must find the span message there.
const char* const compare_msgs_surface[] = {
    "0: 20 (number of valid KV_SURFACE kv_compare() messages)",
    "1: null snode",
    "2: dim mismatch",
    "3: stype mismatch",
    "4: degree (mu) problem",
    "5: degree (mv) problem",
    "6: number of spans (nu)",
    "7: number of spans (nv)",
    "8: ratu problem",
    "9: ratv problem",
    "10: formu problem",
    "11: formv problem",
    "12: poleu problem",
    "13: polev problem",
    "14: min-max box problem",
    "15: snode mismatch",
    "16: snode u list mismatch",
    "17: snode v list mismatch",
    "18: different control point values",
    "19: different u knot values",
    "20: different v knot values",
};

const KV_MESSAGES messages_surface = {check_msgs_surface, compare_msgs_surface};

// An unchecked downcast: the record id is not tested, so callers must already know that ob is a
// surface. A null stays null, which lets kv_srf_eval_slot test after the cast.
KV_SURFACE* as_srf(KV_OB* ob)
{
    return static_cast<KV_SURFACE*>(ob);
}

KV_OB* srf_create()
{
    return kv_alloc_ob(KV_SURFACE_ID, sizeof(KV_SURFACE));
}

int srf_delete(KV_OB** pob)
{
    KV_SURFACE* srf = as_srf(*pob);
    // The box, properties and grid are reached through the record, and freeing the box needs its
    // dim, so the record itself has to go last.
    kv_mmbox_free(&srf->box, srf->dim);
    kv_prop_free_all(&srf->props);
    kv_srf_grid_free(srf);
    kv_free(pob, sizeof(KV_SURFACE));
    return 0;
}

int srf_dim(KV_OB* ob)
{
    return as_srf(ob)->dim;
}

int srf_domain(KV_OB* ob, double* out)
{
    KV_SURFACE* srf = as_srf(ob);
    // Knots are held by pointer and may be missing on an unfinished or damaged grid, so each link
    // is tested before any value is read. With a null out the call only answers whether a domain
    // exists.
    if (!srf->node0 || !srf->noden || !srf->node0->u || !srf->node0->v || !srf->noden->u ||
        !srf->noden->v)
        return -1;
    if (out) {
        // The layout is low corner then high corner, (u0, v0, u1, v1), not one range after the
        // other: kv_srf_split takes the u range from entries 0 and 2.
        out[0] = *srf->node0->u;
        out[1] = *srf->node0->v;
        out[2] = *srf->noden->u;
        out[3] = *srf->noden->v;
    }
    return 0;
}

// The record, every grid node with its control point, one double where a
// node's u cell differs from its left neighbour's and one where its v cell
// differs from the node below's, and the box.
size_t srf_mem_size(KV_OB* ob)
{
    KV_SURFACE* srf = as_srf(ob);
    size_t size = sizeof(KV_SURFACE);
    // A dim below zero counts as zero, since the cast to size_t would turn it into a huge size.
    // One weight is stored when either direction is rational: dim 3 then takes 4 doubles.
    const size_t point = sizeof(double) * static_cast<size_t>(srf->dim > 0 ? srf->dim : 0) +
                         (srf->ratu || srf->ratv ? sizeof(double) : 0);
    // Either end node will do as a start, because the walk left and then down leads to the grid
    // corner. With neither, only the record and the box are counted.
    KV_SNODE* row = srf->node0 ? srf->node0 : srf->noden;
    if (row) {
        while (row->uprev) row = row->uprev;
        while (row->vprev) row = row->vprev;
    }
    for (; row; row = row->vnext)
        for (KV_SNODE* x = row; x; x = x->unext) {
            size += sizeof(KV_SNODE);
            // Cells are compared by address, not value: neighbours that share a cell form one
            // multiple knot and add a single double.
            if (x->u && (!x->uprev || x->uprev->u != x->u)) size += sizeof(double);
            if (x->v && (!x->vprev || x->vprev->v != x->v)) size += sizeof(double);
            if (x->Pw) size += point;
        }
    return size + kv_box_mem_size(srf->box, srf->dim);
}

KV_OB* srf_copy(KV_OB* ob)
{
    return kv_srf_copy(as_srf(ob), nullptr);
}

// The surface's nearest point by the global search; 0, -1 when the search
// fails (only 3-D surfaces are searched).
int srf_closest(KV_OB* ob, const double* p, double* uv)
{
    KV_SURFACE* srf = as_srf(ob);
    double found[2];
    int err = 0;
    // A null result and a nonzero err both count as failure, and uv is written only after both
    // tests pass.
    if (!kv_srf_closest_pt(srf, p, found, &err) || err) return -1;
    uv[0] = found[0], uv[1] = found[1];
    return 0;
}

// 1 with (u, v) when p lies within d of the surface, 0 when not (at once
// when it lies farther than d from the box), -1 without a box or when a
// span could not be searched.
int srf_pt_on(KV_OB* ob, const double* p, double d, double* uv)
{
    KV_SURFACE* srf = as_srf(ob);
    KV_BOX* box = kv_obj_box(ob);
    if (!box || srf->dim != 3) return -1;
    // The box test is given the squared distance, hence d * d, and spares the costly span search
    // for points far away.
    if (!kv_box_pt_near(box, p, d * d, srf->dim)) return 0;
    double u = 0.0, v = 0.0;
    int status = 0;
    const int on = kv_pt_on_srf(srf, p, &u, &v, d, &status);
    // A miss alone is not conclusive: a nonzero status turns it into -1, so that a failed search
    // is not taken for a point off the surface.
    if (!on) return status ? -1 : 0;
    uv[0] = u, uv[1] = v;
    return 1;
}

// Shared by the next, prev and owner slots, each of which answers null for a surface.
KV_OB* srf_none(KV_OB*)
{
    return nullptr;
}

KV_OB* srf_component(KV_OB*, int)
{
    return nullptr;
}

int srf_num_components(KV_OB*)
{
    return 0;
}

// A procedural surface's iso-curve evaluates through its procedure.
KV_OB* srf_iso(KV_OB* ob, double t, int index)
{
    KV_SURFACE* srf = as_srf(ob);
    // This slot numbers the directions 1 and 2, the procedural routine 0 and 1. Here and below, an
    // index other than 1 is treated as 2.
    if (kv_srf_is_prc(srf)) return kv_srf_prc_iso_crv(srf, nullptr, index == 1 ? 0 : 1, t);
    return index == 1 ? kv_srf_iso_bs_u(t, srf, nullptr) : kv_srf_iso_bs_v(t, srf, nullptr);
}

// Not const, because kv_register_surface fills in the parent; until then it is 0.
KV_CLASS surface_class = {
    .parent = 0,
    .name = "KV_SURFACE",
    .reserved = 0,
    .size = sizeof(KV_SURFACE),
    .messages = &messages_surface,
    .check = kv_srf_check_slot,
    .compare = kv_srf_compare_slot,
    .copy = srf_copy,
    .create = srf_create,
    .del = srf_delete,
    .print = kv_srf_print_slot,
    .read = kv_srf_read_slot,
    .write = kv_srf_write_slot,
    .next = srf_none,
    .prev = srf_none,
    .owner = srf_none,
    .component = srf_component,
    .num_components = srf_num_components,
    .mem_size = srf_mem_size,
    .draw = kv_pob2_draw_bounds,
    .box = kv_srf_box_slot,
    .update_box = kv_srf_update_box_slot,
    .get_box = kv_srf_get_box_slot,
    .put_box = kv_srf_put_box_slot,
    .dim = srf_dim,
    .mirror = kv_srf_mirror_slot,
    .scale = kv_srf_scale_slot,
    .transform = kv_srf_transform_slot,
    .translate = kv_srf_translate_slot,
    .closest_param = srf_closest,
    .domain = srf_domain,
    .num_params = 2,
    .pt_on = srf_pt_on,
    .eval = {.two = kv_srf_eval_slot},
    .span_count = {.two = kv_srf_span_count_slot},
    .span_breaks = {.two = kv_srf_span_breaks_slot},
    .iso_curve = srf_iso,
};

}  // namespace

int kv_srf_eval_slot(double u, double v, KV_OB* ob, int quadrant, int n, double** P)
{
    KV_SURFACE* srf = as_srf(ob);
    if (!srf || !P || n < 0) return -1;
    // A position on a bilinear surface takes a shortcut before the domain is read, so u and v are
    // not folded and quadrant has no effect on this path.
    if (n == 0 && kv_srf_is_bilinear(srf)) {
        kv_eval_bilinear(u, v, srf, P[0]);
        return 0;
    }
    double dom[4];
    if (srf_domain(ob, dom) != 0) return -1;
    if (srf->formu > 0) kv_wrap_periodic(dom[0], dom[2], &u);
    if (srf->formv > 0) kv_wrap_periodic(dom[1], dom[3], &v);
    const bool from_left = quadrant == 2 || quadrant == 3;
    const bool from_below = quadrant == 3 || quadrant == 4;
    // The tolerances scale with the length of each direction, so the test for lying at the start
    // works alike for short and long domains.
    const double tu = kv_tol_rel * (dom[2] - dom[0]), tv = kv_tol_rel * (dom[3] - dom[1]);
    // A closed direction approached from below its start is the end of
    // its last span.
    if (from_left && srf->formu > 0 && std::fabs(u - dom[0]) <= tu) u += dom[2] - dom[0];
    // On a closed domain [0, 4], v = 0 approached from below becomes 4, and from above stays 0.
    // Adding the length instead of assigning the end keeps a small offset from the start.
    if (from_below && srf->formv > 0 && std::fabs(v - dom[1]) <= tv) v += dom[3] - dom[1];
    // The signs choose the span on the approach side when a parameter falls on a knot; quadrant 3
    // gives -1 for both. The result is kept in srf, where kv_eval_srf_span picks it up, so nothing
    // may move the span between the two calls.
    kv_srf_find_span_dir(u, v, from_left ? -1.0 : 1.0, from_below ? -1.0 : 1.0, srf);
    // The caller's order (by total order) to the span evaluator's (by v
    // order).
    const int count = (n + 1) * (n + 2) / 2;
    // The 28 built-in entries cover n up to 6, as 7 * 8 / 2 = 28.
    KV_SCRATCH<28, double*> list(static_cast<size_t>(count));
    double** L = list.data();
    if (!L) return -1;
    for (int i = 0; i <= n; ++i) {
        // Row i holds n + 1 - i entries, so for n = 2 the rows start at 0, 3 and 5.
        const int row = i * (n + 1) - i * (i - 1) / 2;  // start of v order i
        for (int j = 0; j + i <= n; ++j) {
            const int k = i + j;
            // Only pointers are rearranged, so results land directly in the caller's buffers. For
            // n = 2, the mixed partial i = 1, j = 1 has k = 2 and joins L[4] to P[4], while i = 0,
            // j = 2 joins L[2] to P[3].
            L[row + j] = P[k * (k + 1) / 2 + i];
        }
    }
    return kv_eval_srf_span(u, v, n, n, srf, L) < 0 ? -1 : 0;
}

KV_CLASS** kv_register_surface(KV_CLASS** table)
{
    surface_class.parent = KV_POB2_ID;
    // The table stores the address of the static record, not a copy, and must reach at least to
    // index KV_SURFACE_ID.
    table[KV_SURFACE_ID] = &surface_class;
    return table;
}
