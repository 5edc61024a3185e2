// kv_crv_form.cpp: form deciders, end points and lookups of splines and
// curves.
#include "kv/construct/curve/kv_crv_form.h"

#include <cmath>

#include "kv/construct/curve/kv_bs_end.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/kv_vtol.h"
#include "kv/eval/curve/kv_bs_prc.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/curve/kv_node.h"
#include "kv/eval/numeric/kv_v_value.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/curve/kv_spline.h"
#include "kv/object/base/kv_vec.h"

namespace {

// Reads the end points of splines, curves, edges and boundaries, derives from them whether an
// object is open or closed, and looks up members, spans and control points. End queries on general
// objects go through ob_end, which picks the reader by record type and ends in kv_bs_end_pt. The
// form codes set here are 0 open, 1 closed and, for a curve whose members do not join, -1; form 2
// is treated as periodic. The lookups share the cursors crv->bs and bs->node: they search from
// there and move them, even on a miss, so seemingly read-only calls can change their object.
KV_SPLINE* last_member(KV_CURVE* crv)
{
    if (!crv || !crv->bs0) return nullptr;
    if (crv->bs0->prev) return crv->bs0->prev;
    KV_SPLINE* x = crv->bs0;
    for (int i = 1; i < crv->nbs && x->next; ++i) x = x->next;
    return x;
}

// Coordinates per point, for work arrays sized by dimension.
class Points {
public:
    Points(int dim, int count)
        : n_(static_cast<size_t>(dim > 0 ? dim : 0) * static_cast<size_t>(count))
    {
        // Up to 32 doubles sit in the object itself: two 3-D points need 6, while two points of
        // dimension 17 need 34 and go to the heap. get() is null when the heap fails, so callers
        // test it.
        p_ = n_ <= kLocal ? local_ : static_cast<double*>(kv_alloc_zero(n_, sizeof(double)));
    }
    ~Points()
    {
        if (p_ != local_) kv_free(&p_, n_ * sizeof(double));
    }
    Points(const Points&) = delete;
    Points& operator=(const Points&) = delete;
    double* get() { return p_; }

private:
    static constexpr size_t kLocal = 32;
    double local_[kLocal];
    double* p_;
    size_t n_;
};

double box_diagonal(KV_OB* ob, int dim)
{
    KV_BOX* box = kv_obj_box(ob);
    // -1 marks a missing or empty box and makes scaled() leave its base unshrunk.
    if (!box || box->max[0] < box->min[0]) return -1.0;
    return kv_v_dist(box->min, box->max, dim);
}

// The size-scaled tolerance: base, times the size when that is below 1,
// never below `floor`.
double scaled(double base, double size, double floor)
{
    double x = base;
    // A base of 1e-6 with size 0.01 becomes 1e-8; sizes of 1 or more and the -1 of an unknown size
    // leave it alone.
    if (size >= 0.0 && size < 1.0) x *= size;
    return x < floor ? floor : x;
}

int edge_end(KV_TEDGE* te, int which, double* P)
{
    KV_OB* edge = kv_te_edge(te);
    if (!edge) return -2;
    if (te->revedge) which = 1 - which;
    return which ? kv_ob_end_pt(edge, P) : kv_ob_start_pt(edge, P);
}

// A boundary's start is the start of its first edge that has a 3-D curve,
// its end the end of the last one, each taken in the loop's direction.
int boundary_end(KV_BOUNDARY* bnd, int which, double* P)
{
    KV_TEDGE* te0 = bnd->te0;
    if (!te0) return -2;
    KV_TEDGE* te = te0;
    for (int guard = 0; guard < (1 << 20) && te; ++guard) {
        // The end is searched backwards from te0->prev: with edges A, B, C the candidates are C, B
        // and A before te is back at te0.
        KV_TEDGE* cand = which ? te->prev : te;
        if (cand && kv_te_edge(cand)) return edge_end(cand, which, P);
        te = which ? te->prev : te->next;
        if (te == te0) break;
    }
    return -2;
}

int ob_end(KV_OB* ob, int which, double* P)
{
    if (!ob) return -2;
    switch (ob->rec) {
    case KV_SPLINE_ID: return kv_bs_end_pt(static_cast<KV_SPLINE*>(ob), which, P) == 0 ? 0 : -2;
    case KV_CURVE_ID: return kv_crv_end_pt(static_cast<KV_CURVE*>(ob), which, P) == 0 ? 0 : -2;
    case KV_TEDGE_ID: return edge_end(static_cast<KV_TEDGE*>(ob), which, P);
    case KV_BOUNDARY_ID: return boundary_end(static_cast<KV_BOUNDARY*>(ob), which, P);
    default: return -2;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// End points.

int kv_bs_end_pt(KV_SPLINE* bs, int which, double* P)
{
    if (!kv_bs_has_frame(bs) || !P) return -1;
    const int dim = bs->dim;
    if (kv_bs_end_clamped(bs, which ? 1 : 0)) {
        const double* Pw = which ? kv_bs_last_cp(bs) : bs->node0->Pw;
        if (!Pw) return -1;
        // A homogeneous point is divided out; the stored coordinates of
        // other splines are the point.
        const double w = bs->rat == -1 && Pw[dim] != 0.0 ? Pw[dim] : 1.0;
        for (int c = 0; c < dim; ++c) P[c] = Pw[c] / w;
        return 0;
    }
    // The cursor goes onto the end span before the evaluation, since noden itself begins no span,
    // and it stays there afterwards.
    bs->node = which ? bs->noden->prev : bs->node0;
    if (bs->node && kv_eval_bs_pt(which ? *bs->noden->t : *bs->node0->t, bs, P) == 0) return 0;
    // The end span has zero length: the exact end value from the last span
    // that has any.
    return kv_bs_end_euclid(bs, which ? 1 : 0, P) == 0 ? 0 : -1;
}

int kv_crv_end_pt(KV_CURVE* crv, int which, double* P)
{
    if (!crv || !crv->bs0 || !P) return -1;
    return kv_bs_end_pt(which ? last_member(crv) : crv->bs0, which, P);
}

int kv_ob_start_pt(KV_OB* ob, double* P)
{
    // A null object is left to ob_end and gives -2 here, while kv_ob_end_pt answers -1.
    if (!P) return -1;
    return ob_end(ob, 0, P);
}

int kv_ob_end_pt(KV_OB* ob, double* P)
{
    if (!ob) return -1;
    if (!P) return -1;
    return ob_end(ob, 1, P);
}

// Answers 1 open, 0 closed or a negative error, so callers must compare with 1. The distance
// between the end points decides, not the stored form; a form other than 0 over a real gap is
// recomputed on the way, which changes the object.
int kv_ob_is_open(KV_OB* ob)
{
    if (!ob) return -1;
    if (ob->rec == KV_BOUNDARY_ID) return 0;
    if (ob->rec != KV_SPLINE_ID && ob->rec != KV_CURVE_ID && ob->rec != KV_TEDGE_ID) return -2;
    const int dim = kv_dim(ob->rec == KV_TEDGE_ID ? kv_te_edge(static_cast<KV_TEDGE*>(ob)) : ob);
    if (dim < 1) return -2;
    Points pts(dim, 2);
    double* a = pts.get();
    if (!a || ob_end(ob, 0, a) != 0 || ob_end(ob, 1, a + dim) != 0) return -2;
    const int open = kv_v_dist(a, a + dim, dim) > kv_tol_dist ? 1 : 0;
    if (open && ob->rec == KV_SPLINE_ID && static_cast<KV_SPLINE*>(ob)->form != 0)
        kv_bs_set_form(static_cast<KV_SPLINE*>(ob));
    if (open && ob->rec == KV_CURVE_ID && static_cast<KV_CURVE*>(ob)->form != 0)
        kv_crv_set_form(static_cast<KV_CURVE*>(ob));
    return open;
}

KV_CURVE* kv_bnd_to_crv(KV_BOUNDARY* bnd)
{
    if (!bnd || !bnd->te0) return nullptr;
    KV_CURVE* crv = nullptr;
    KV_TEDGE* te = bnd->te0;
    for (int guard = 0; guard < (1 << 20) && te; ++guard) {
        KV_OB* edge = kv_te_edge(te);
        // Edges without a curve are skipped. The result is created with the first copy, so a
        // boundary with no usable edge gives null.
        if (edge && (edge->rec == KV_SPLINE_ID || edge->rec == KV_CURVE_ID)) {
            KV_SPLINE* first = edge->rec == KV_SPLINE_ID ? static_cast<KV_SPLINE*>(edge)
                                                         : static_cast<KV_CURVE*>(edge)->bs0;
            const int count = edge->rec == KV_SPLINE_ID ? 1 : static_cast<KV_CURVE*>(edge)->nbs;
            // The edge's curve is shared with the face across it: a reversed
            // edge is read from the last member back, each copy turned.
            const bool rev = te->revedge != 0;
            KV_SPLINE* x = rev && count > 1 ? first->prev : first;
            for (int i = 0; i < count && x; ++i, x = rev ? x->prev : x->next) {
                if (!crv && !(crv = kv_crv_new(3))) return nullptr;
                KV_SPLINE* copy = kv_bs_copy(x, nullptr, nullptr);
                if (!copy) {
                    kv_crv_free(&crv);
                    return nullptr;
                }
                if (rev) kv_bs_reverse_keep_t(copy);
                kv_crv_add_bs(crv, copy);
            }
        }
        te = te->next;
        if (te == bnd->te0) break;
    }
    if (!crv) return nullptr;
    kv_crv_set_form(crv);
    kv_update_box(crv);
    return crv;
}

// ---------------------------------------------------------------------------
// Forms and types.

int kv_bs_set_form(KV_SPLINE* bs)
{
    if (!bs) return 0;
    // A single Bezier span of degree 1 or 2 counts as open without its ends being compared.
    if (bs->n == 1 && bs->m < 3 && kv_bs_is_bezier(bs) && !kv_bs_is_prc(bs)) {
        bs->form = 0;
        return 0;
    }
    if (!kv_bs_has_frame(bs)) {
        bs->form = 0;
        return 0;
    }
    // Both tolerances shrink for sizes below 1, so that a tiny open spline does not pass as
    // closed: a box diagonal of 1e-3 gives 1e-9, unless kv_eps is larger.
    const double dtol = scaled(1e-6, box_diagonal(bs, bs->dim), kv_eps);
    const double ptol = scaled(kv_tol_rel, *bs->noden->t - *bs->node0->t, kv_eps);
    bs->form = kv_q_closed(bs, ptol, dtol);
    return bs->form;
}

void kv_crv_set_form(KV_CURVE* crv)
{
    if (!crv || !crv->bs0 || crv->form == 2) return;
    KV_SPLINE* bs0 = crv->bs0;
    KV_SPLINE* last = last_member(crv);
    const int dim = crv->dim;
    // d2 and p2 are squares of the tolerances 1e-6 and 1e-10, so they shrink with the square of
    // the size: a diagonal of 0.1 gives d2 = 1e-14.
    double d2 = 1e-12;
    const double diag = box_diagonal(crv, dim);
    if (diag >= 0.0 && diag < 1.0) d2 *= diag * diag;
    if (d2 < kv_eps_sq) d2 = kv_eps_sq;
    double p2 = 1e-20;
    if (kv_bs_has_frame(bs0) && kv_bs_has_frame(last)) {
        const double len = *last->noden->t - *bs0->node0->t;
        if (std::fabs(len) < 1.0) p2 *= len * len;
    }
    if (p2 < kv_eps_sq) p2 = kv_eps_sq;

    int count = 0;
    bool connected = true;
    KV_SPLINE* x = bs0;
    const int limit = crv->nbs > 0 ? crv->nbs : 1;
    // The walk also refreshes the members' own forms. A member closed in itself cannot be a link
    // of a longer chain, so a non-zero form makes a curve of several members unconnected.
    do {
        if (kv_bs_set_form(x) != 0) connected = false;
        ++count;
        x = x->next;
    } while (x && x != bs0 && count < limit);
    if (count == 1 || bs0 == last) {
        crv->form = bs0->form;
        return;
    }
    Points pts(dim > 0 ? dim : 1, 2);
    double* a = pts.get();
    if (!a || dim < 1) {
        crv->form = -1;
        return;
    }
    double* b = a + dim;
    x = bs0;
    for (int i = 0; connected && i < count - 1 && x && x->next; ++i, x = x->next) {
        KV_SPLINE* y = x->next;
        if (y == bs0) break;
        if (kv_bs_end_pt(x, 1, a) != 0 || kv_bs_end_pt(y, 0, b) != 0 ||
            !kv_v_same_dist2(a, b, d2, dim))
            connected = false;
        else if (!kv_bs_has_frame(x) || !kv_bs_has_frame(y))
            connected = false;
        else {
            // Meeting in space is not enough: the next member's knots must also start where this
            // one's end.
            const double dt = *y->node0->t - *x->noden->t;
            if (!(dt * dt <= p2)) connected = false;
        }
    }
    if (!connected) {
        crv->form = -1;
        return;
    }
    // The closing joint is judged by position alone, since the parameters there differ by the
    // whole range of the curve.
    crv->form = kv_bs_end_pt(last, 1, a) == 0 && kv_bs_end_pt(bs0, 0, b) == 0 &&
                        kv_v_same_dist2(a, b, d2, dim)
                    ? 1
                    : 0;
}

int kv_bs_set_ctype(KV_SPLINE* bs)
{
    if (!bs) return 0;
    if (kv_bs_is_prc(bs)) return bs->ctype;
    int type = KV_BS_GENERAL;
    if (bs->m == 1 && bs->n == 1) {
        type = KV_BS_LINE;
    } else if (bs->m == 2 && bs->n == 1 && !bs->rat) {
        type = KV_BS_PARABOLA;
    } else if (bs->m == 2 && bs->n == 1 && bs->node0 && bs->node0->next && bs->node0->next->next &&
               bs->node0->Pw && bs->node0->next->Pw && bs->node0->next->next->Pw) {
        const int d = bs->dim;
        const double w0 = bs->node0->Pw[d];
        const double w1 = bs->node0->next->Pw[d];
        const double w2 = bs->node0->next->next->Pw[d];
        if (w1 * w1 > kv_eps_sq) {
            // This ratio does not change when the weights are rescaled without altering the curve.
            // Weights 1, 0.7071, 1 give about 2, an ellipse; 1, 2, 1 give 0.25, a hyperbola.
            const double k = w2 / (w1 * w1) * w0;
            if (std::fabs(k - 1.0) < 1e-20)
                type = KV_BS_PARABOLA;
            else
                type = k > 1.0 ? KV_BS_ELLIPSE : KV_BS_HYPERBOLA;
        }
    }
    bs->ctype = type;
    return type;
}

// ---------------------------------------------------------------------------
// Lookups.

int kv_crv_count_bs(KV_CURVE* crv)
{
    if (!crv || !crv->bs0) {
        if (crv) crv->nbs = 0;
        return 0;
    }
    int count = 0;
    KV_SPLINE* x = crv->bs0;
    do {
        ++count;
        x = x->next;
    } while (x && x != crv->bs0 && count < (1 << 30));
    // kv_crv_set_form and kv_crv_find_bs bound their walks by this stored count.
    crv->nbs = count;
    return count;
}

// Searches outwards from the cursor crv->bs, so the answer at a joint depends on where it stood.
// With members [0, 1], [1, 2] and [2, 3], t = 1 stays in the first member if the cursor is there,
// but coming back from the third it lands in the second. A miss returns 0 with the cursor on the
// first or last member.
int kv_crv_find_bs(double t, KV_CURVE* crv)
{
    if (!crv) return 0;
    if (!crv->bs) crv->bs = crv->bs0;
    if (!crv->bs0 || !crv->bs) return 0;
    KV_SPLINE* cur = crv->bs;
    if (!kv_bs_has_frame(cur)) return 0;
    double start = *cur->node0->t, end = *cur->noden->t;
    if (cur->form == 2 && end > start && (t < start || t > end))
        t = kv_fold_periodic(t, start, end);
    const int limit = crv->nbs > 0 ? crv->nbs : 1;
    if (t > end) {
        KV_SPLINE* x = cur->next;
        for (int i = 0; i < limit && x && x != crv->bs0; ++i, x = x->next)
            if (kv_bs_has_frame(x) && !(*x->noden->t < t)) {
                crv->bs = x;
                return 1;
            }
        crv->bs = last_member(crv);
        return 0;
    }
    if (t >= start) return 1;
    KV_SPLINE* x = cur;
    for (int i = 0; i < limit && x != crv->bs0 && x->prev; ++i) {
        x = x->prev;
        if (kv_bs_has_frame(x) && !(*x->node0->t > t)) {
            crv->bs = x;
            return 1;
        }
    }
    crv->bs = crv->bs0;
    return 0;
}

// At a knot the answer depends on the cursor: with knots 0, 1, 2, 3 and t = 2, a search from the
// first span stops in [1, 2], while a cursor on [2, 3] stays. A caller that needs one side must
// set bs->node first, as kv_bs_end_pt does.
int kv_bs_find_node(double t, KV_SPLINE* bs)
{
    if (!kv_bs_has_frame(bs)) return 0;
    KV_NODE* s = bs->node ? bs->node : bs->node0;
    if (s == bs->noden && s->prev) {
        s = s->prev;
        bs->node = s;
    }
    if (bs->form == 2) {
        const double a = *bs->node0->t, b = *bs->noden->t;
        if (b > a && (t < a || t > b)) t = kv_fold_periodic(t, a, b);
    }
    // Nodes of a multiple knot can share one t pointer; a cursor on such a pair begins no real
    // span, so the search restarts from node0.
    if (!s->next || !s->prev || !s->t || !s->next->t || s->t == s->next->t) s = bs->node0;
    KV_NODE* q = s->next;
    if (q && q->t && t > *q->t) {
        while (q != bs->noden && q->next && q->next->t && t > *q->t) q = q->next;
        // q is the first node not before t, so its predecessor begins the span; beyond the last
        // knot that is the last span, with result 0.
        bs->node = q->prev;
        return t > *q->t ? 0 : 1;
    }
    if (s->t && !(*s->t > t)) {
        bs->node = s;
        return 1;
    }
    for (KV_NODE* x = s; x; x = x->prev) {
        // Going back, the first node not after t is the last of a run of equal knots, so the span
        // found has length.
        if (x->t && !(*x->t > t)) {
            bs->node = x;
            return 1;
        }
        if (x == bs->node0) break;
    }
    bs->node = bs->node0;
    return 0;
}

KV_NODE* kv_bs_find_last_node(KV_SPLINE* bs)
{
    if (!bs || !bs->noden) return nullptr;
    KV_NODE* x = bs->noden;
    while (x->next) x = x->next;
    return x;
}

int kv_bs_nspans(KV_SPLINE* bs)
{
    if (!bs || !bs->node0 || !bs->noden) return 0;
    int count = 0;
    // Pointers are compared first, as nodes may share a knot, then the values of knots stored
    // apart. Knots 0, 1, 1, 2 give 2 spans.
    for (KV_NODE* x = bs->node0; x && x != bs->noden; x = x->next)
        if (x->next && x->t != x->next->t && (!x->t || !x->next->t || *x->t != *x->next->t))
            ++count;
    return count;
}

double* kv_bs_last_cp(KV_SPLINE* bs)
{
    if (!bs || !bs->noden) return nullptr;
    KV_NODE* x = bs->noden;
    // The last control point sits m - 1 nodes past noden: a one-span conic (m = 2) has its three
    // on node0, noden and the node after.
    for (int i = 1; i < bs->m && x; ++i) x = x->next;
    return x ? x->Pw : nullptr;
}

// Counts the nodes passed in crossing `count` spans and adds them to base. Multiple knots are
// recognised by a shared t pointer alone, unlike in kv_bs_nspans. With pointers a, a, b and count
// 1 it steps to the second a and on to b, giving base + 2. A null node gives 0, not base.
int kv_bs_span_node_index(KV_NODE* node, int count, int base)
{
    if (!node) return 0;
    int steps = 0;
    for (int i = 0; i < count && node; ++i) {
        while (node->next && node->next->t == node->t) {
            node = node->next;
            ++steps;
        }
        node = node->next;
        ++steps;
    }
    return base + steps;
}
