// kv_bez.cpp: pools of one-span curves and boxes, Bezier extraction of a
// span by knot insertion in homogeneous form, and the change between
// Bezier and power-basis coefficients.
#include "kv/eval/curve/kv_bez.h"

#include <cstring>

#include "kv/construct/curve/kv_bs_end.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/eval/numeric/kv_mmbox.h"
#include "kv/eval/curve/kv_node.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/eval/numeric/kv_scratch.h"
#include "kv/eval/numeric/kv_v_value.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"

namespace {

// Keeps free lists of one-span curves and boxes, and uses those curves to hold Bezier pieces cut
// from splines and converted to and from power form. Extraction loads the cached span's points and
// knots into scratch, shifts the knots to the piece's ends, stores the points in a supplied or
// pooled curve and then sets its domain and box. The pools are plain static state without locking;
// returning an object to them registers the clean-up hook. Curves are recycled only if they still
// have the exact shared-knot layout.
constexpr int kMaxPoolDegree = 32;
constexpr int kMaxPoolSize = 4;
constexpr int kCurvesPerClass = 10;
constexpr int kBoxesPerDim = 660;

struct CurveClass {
    int count;
    KV_SPLINE* head;
};
CurveClass curve_pool[kMaxPoolDegree + 1][kMaxPoolSize + 1];

struct BoxClass {
    int count;
    KV_BOX* head;
};
BoxClass box_pool[kMaxPoolSize + 1];

bool pools_fresh = true;  // cleared on the first pool operation
bool curve_release_added = false;

void first_use()
{
    if (pools_fresh) kv_bez_pool_reset();
}

void cleanup_pools()
{
    kv_bez_pool_release();
    // Clearing the flag makes the next curve or box returned to a pool register the hook again.
    curve_release_added = false;
}

void register_release()
{
    if (!curve_release_added && kv_add_cleanup(cleanup_pools) == 0) curve_release_added = true;
}

// The next box of a pool list is kept in the first word of its min array.
KV_BOX* box_link(const KV_BOX* box)
{
    KV_BOX* next;
    // memcpy moves the pointer's bytes without reading a double array through a pointer type.
    std::memcpy(&next, box->min, sizeof next);
    return next;
}

void set_box_link(KV_BOX* box, KV_BOX* next)
{
    // This overwrites min[0], so a pooled box has no usable corners until kv_box_get rewrites
    // them.
    std::memcpy(box->min, &next, sizeof next);
}

// Both rational forms, 1 and -1, store one extra double for the weight, so a rational plane curve
// and a non-rational space curve both take 3.
int point_size(int dim, int rat)
{
    return dim + (rat ? 1 : 0);
}

bool pooled_class(int m, int size)
{
    return m >= 0 && m <= kMaxPoolDegree && size >= 0 && size <= kMaxPoolSize;
}

// Gives a freshly built one-span node list its two shared knot doubles.
bool give_bezier_knots(KV_SPLINE* bs)
{
    // The two knots are the curve's only knot storage. If the second cannot be made, the first is
    // freed here because no node refers to it yet.
    double* start = kv_node_new_knot_in(kv_block_of(bs->node0), 0.0);
    double* end = start ? kv_node_new_knot_in(kv_block_of(bs->node0), 1.0) : nullptr;
    if (!end) {
        kv_free(&start, sizeof(double));
        return false;
    }
    KV_NODE* x = bs->node0;
    // Steps back m - 1 nodes from node0 to the head of the list.
    for (int i = 1; i < bs->m && x->prev; ++i) x = x->prev;
    // Once noden has the end knot, the nodes after it inherit it through the prev test. For m = 3
    // the six nodes get start, start, start, end, end, end.
    for (; x; x = x->next) x->t = x == bs->noden || (x->prev && x->prev->t == end) ? end : start;
    return true;
}

// One span whose start knot double is shared by node0 and the m - 1 nodes
// before it, and the end double by noden and the m - 1 after it, so that
// writing the two doubles sets the whole knot vector.
bool bezier_shape(const KV_SPLINE* bs)
{
    // Knots are compared by address, not value: two equal but separate doubles would not move
    // together when set_domain writes them.
    if (bs->n != 1 || bs->m < 1 || !bs->node0 || !bs->noden || bs->node0->next != bs->noden ||
        !bs->node0->t || !bs->noden->t || bs->node0->t == bs->noden->t)
        return false;
    const KV_NODE* x = bs->node0;
    for (int i = 1; i < bs->m; ++i) {
        x = x->prev;
        if (!x || x->t != bs->node0->t) return false;
    }
    // A further node on either side would make the list longer than the 2m nodes the degree calls
    // for. Points are required from node0 onward, which gives the m + 1 control points.
    if (x->prev) return false;
    x = bs->noden;
    for (int i = 1; i < bs->m; ++i) {
        x = x->next;
        if (!x || x->t != bs->noden->t || !x->Pw) return false;
    }
    return !x->next && bs->node0->Pw && bs->noden->Pw;
}

void unlink_ring(KV_SPLINE* bs)
{
    KV_SPLINE* next = bs->next;
    KV_SPLINE* prev = bs->prev;
    // Joins the two neighbours; in a ring of two they are the same curve, which ends up linked to
    // itself. The other branches handle a curve linked on one side only, and the curve itself
    // leaves as a ring of one.
    if (next && next != bs && prev && prev != bs) {
        next->prev = prev;
        prev->next = next;
    } else if (next && next != bs && next->prev == bs) {
        next->prev = next;
    } else if (prev && prev != bs && prev->next == bs) {
        prev->next = prev;
    }
    bs->next = bs->prev = bs;
}

// Writes m + 1 points into the curve from node0; homogeneous values are
// divided back for a Euclidean result (weights 0 left).
void store_points(KV_SPLINE* bez, const double* P, int np, bool euclidean)
{
    const int dim = bez->dim;
    KV_NODE* x = bez->node0;
    for (int i = 0; i <= bez->m && x; ++i, x = x->next) {
        const double* src = P + static_cast<size_t>(i) * np;
        for (int c = 0; c < np; ++c) x->Pw[c] = src[c];
        if (euclidean && src[dim] != 0.0)
            for (int c = 0; c < dim; ++c) x->Pw[c] = src[c] / src[dim];
    }
}

// Scratch for a window: (m + 1) np points and 2m knots.
class Window {
public:
    // One scratch block holds both arrays, points first. For m = 3 and np = 4 that is 16 doubles
    // of points and 6 of knots.
    Window(int m, int np)
        : pts_((static_cast<size_t>(m) + 1) * static_cast<size_t>(np)),
          work_(pts_ + 2 * static_cast<size_t>(m))
    {}
    double* points() { return work_.data(); }
    double* knots() { return work_.data() ? work_.data() + pts_ : nullptr; }

private:
    // Must stay declared before work_, since members are initialised in declaration order and the
    // size of work_ is computed from pts_.
    size_t pts_;
    KV_SCRATCH<160> work_;
};

// The result curve of an extraction: the given one when it fits, else a
// pooled one of bs's shape with curve type `ctype`.
KV_SPLINE* result_curve(KV_SPLINE* bs, KV_SPLINE* bez, int ctype)
{
    const int size = point_size(bs->dim, bs->rat);
    if (bez) {
        // A supplied curve that does not fit is refused rather than replaced by a pooled one, so
        // the caller keeps its ownership unchanged.
        if (bez->m != bs->m || point_size(bez->dim, bez->rat) != size || !bezier_shape(bez))
            return nullptr;
        // The same point size can hide another dimension.
        kv_bez_set_dim(bez, bs->dim);
        return bez;
    }
    return kv_bez_new(bs->m, bs->rat, ctype, bs->dim);
}

// Two writes set the whole knot vector, which holds only for curves that pass bezier_shape or come
// from give_bezier_knots.
void set_domain(KV_SPLINE* bez, double a, double b)
{
    *bez->node0->t = a;
    *bez->noden->t = b;
    bez->node = bez->node0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Pools.

void kv_bez_pool_reset()
{
    // Drops the lists without freeing their members, so pools that hold anything have to be
    // released first.
    for (auto& row : curve_pool)
        for (auto& c : row) c = {0, nullptr};
    for (auto& b : box_pool) b = {0, nullptr};
    pools_fresh = false;
}

KV_SPLINE* kv_bez_new(int m, int rat, int ctype, int dim)
{
    if (m < 1 || dim < 1 || rat < -1 || rat > 1) return nullptr;
    first_use();
    const int size = point_size(dim, rat);
    KV_SPLINE* bez = nullptr;
    // The class depends on doubles per point, not dimension, so the coordinate arrays fit whatever
    // mix of dim and rat gives that size.
    if (pooled_class(m, size) && curve_pool[m][size].head) {
        CurveClass& cls = curve_pool[m][size];
        bez = cls.head;
        cls.head = bez->next;
        --cls.count;
        // While pooled, next was the list link and prev was null; the curve becomes a ring of one
        // again before it is used or freed.
        bez->next = bez->prev = bez;
        bez->box = kv_box_get(dim);
        if (!bez->box) {
            kv_bs_free(&bez);
            return nullptr;
        }
        bez->props = nullptr;
        bez->n = 1;
    } else {
        bez = kv_bld_bs(dim, nullptr, nullptr, ctype, m, 1, rat, 0);
        if (!bez) return nullptr;
        if (!give_bezier_knots(bez)) {
            kv_bs_free(&bez);
            return nullptr;
        }
    }
    // A reused curve takes the whole shape asked for, as a new one has it.
    bez->dim = dim;
    bez->rat = rat;
    bez->ctype = ctype;
    bez->form = 0;
    set_domain(bez, 0.0, 1.0);
    return bez;
}

int kv_bez_free(KV_SPLINE** pbez)
{
    if (!pbez || !*pbez) return 0;
    KV_SPLINE* bez = *pbez;
    *pbez = nullptr;
    first_use();
    register_release();
    // Has to come before pooling, because the pool reuses next as its own link.
    unlink_ring(bez);
    const int size = point_size(bez->dim, bez->rat);
    const bool fits = bezier_shape(bez);
    if (fits && pooled_class(bez->m, size) && curve_pool[bez->m][size].count < kCurvesPerClass) {
        kv_prop_free_all(&bez->props);
        // The box goes back under the dimension it was sized for, so this must happen before dim
        // is changed.
        kv_box_put(&bez->box, bez->dim);
        // Recording the size as a plain dimension with rat 0 keeps point_size equal to the class
        // index while the curve is pooled.
        bez->dim = size;
        bez->rat = 0;
        bez->ctype = 0;
        bez->form = 0;
        CurveClass& cls = curve_pool[bez->m][size];
        bez->prev = nullptr;
        bez->next = cls.head;
        cls.head = bez;
        ++cls.count;
        return 0;
    }
    kv_bs_free(&bez);
    return 0;
}

KV_BOX* kv_box_get(int dim)
{
    first_use();
    KV_BOX* box = nullptr;
    if (dim >= 1 && dim <= kMaxPoolSize && box_pool[dim].head) {
        box = box_pool[dim].head;
        box_pool[dim].head = box_link(box);
        --box_pool[dim].count;
    } else {
        box = kv_bld_mmbox(dim);
        if (!box) return nullptr;
    }
    // A minimum above the maximum marks the box as empty. It also replaces the list link left in
    // min[0], which has been read by now.
    for (int c = 0; c < dim; ++c) {
        box->min[c] = 1.0;
        box->max[c] = -1.0;
    }
    return box;
}

int kv_box_put(KV_BOX** pbox, int dim)
{
    if (!pbox || !*pbox) return 0;
    first_use();
    register_release();
    KV_BOX* box = *pbox;
    *pbox = nullptr;
    if (dim >= 1 && dim <= kMaxPoolSize && box_pool[dim].count < kBoxesPerDim && box->min &&
        box->max) {
        set_box_link(box, box_pool[dim].head);
        box_pool[dim].head = box;
        ++box_pool[dim].count;
        return 0;
    }
    kv_mmbox_free(&box, dim);
    return 0;
}

void kv_box_pool_release()
{
    for (int d = 0; d <= kMaxPoolSize; ++d) {
        KV_BOX* box = box_pool[d].head;
        while (box) {
            // The link lies inside the box's own min array, so it must be read before the box is
            // freed.
            KV_BOX* next = box_link(box);
            kv_mmbox_free(&box, d);
            box = next;
        }
        box_pool[d] = {0, nullptr};
    }
}

void kv_bez_pool_release()
{
    for (int m = 0; m <= kMaxPoolDegree; ++m)
        for (int s = 0; s <= kMaxPoolSize; ++s) {
            KV_SPLINE* bez = curve_pool[m][s].head;
            while (bez) {
                KV_SPLINE* next = bez->next;
                // Detached from the pool list first, so that kv_bs_free is handed a curve standing
                // alone.
                bez->next = bez->prev = bez;
                kv_bs_free(&bez);
                bez = next;
            }
            curve_pool[m][s] = {0, nullptr};
        }
    kv_box_pool_release();
}

// ---------------------------------------------------------------------------
// Extraction.

KV_SPLINE* kv_bs_span_to_bez(KV_SPLINE* bs, KV_SPLINE* bez)
{
    if (!bs || bs->m < 1 || bs->dim < 1 || bs->rat < -1 || bs->rat > 1) return nullptr;
    KV_NODE* s = bs->node;
    // Shared knot doubles are caught by address, separate but equal ones by value; either way the
    // span has no length.
    if (!s || !s->next || !s->t || !s->next->t || s->t == s->next->t || *s->t == *s->next->t)
        return nullptr;
    const int m = bs->m, np = point_size(bs->dim, bs->rat);
    Window w(m, np);
    double* P = w.points();
    double* K = w.knots();
    if (!P || !kv_bs_load_window(bs, s, P, K, true)) return nullptr;
    // The window has 2m knots with the span in the middle, at K[m - 1] and K[m]. The ends are read
    // before the shifts are given K to work on.
    const double a = K[m - 1], b = K[m];
    KV_SPLINE* out = result_curve(bs, bez, bs->ctype);
    if (!out) return nullptr;
    kv_bs_knot_shift_end(P, K, b, m, np);
    kv_bs_knot_shift(P, K, a, m, np);
    // The stored points are homogeneous, so the curve must say so before kv_bs_to_euclidean, which
    // does nothing unless rat is negative.
    out->rat = bs->rat ? -1 : 0;
    store_points(out, P, np, false);
    set_domain(out, a, b);
    if (bs->rat == 1)
        kv_bs_to_euclidean(out);
    else
        kv_bs_set_box(out);
    return out;
}

KV_SPLINE* kv_bs_span_to_bez_sub(KV_SPLINE* bs, double t0, double t1, KV_SPLINE* bez, int* err)
{
    int local_err = 0;
    int& e = err ? *err : local_err;
    // Code 1 stands until a more specific code or success replaces it, so it also covers failed
    // scratch and a bez that does not fit.
    e = 1;
    if (!bs || bs->m < 1 || bs->dim < 1 || bs->rat < -1 || bs->rat > 1) return nullptr;
    KV_NODE* s = bs->node;
    if (!s || !s->next || !s->t || !s->next->t || s->t == s->next->t || *s->t == *s->next->t)
        return nullptr;
    const double a = *s->t, b = *s->next->t;
    if (t1 <= a + kv_tol_rel || t0 >= b - kv_tol_rel) {
        e = 2;
        return nullptr;
    }
    // An end within kv_tol_rel of the span's end, or beyond it, snaps to it. For span [2, 3] with
    // t0 = 2.25 and t1 = 5, the piece is [2.25, 3].
    const double lo = t0 > a + kv_tol_rel ? t0 : a;
    const double hi = t1 < b - kv_tol_rel ? t1 : b;
    const int m = bs->m, np = point_size(bs->dim, bs->rat);
    Window w(m, np);
    double* P = w.points();
    double* K = w.knots();
    if (!P || !kv_bs_load_window(bs, s, P, K, true)) return nullptr;
    if (!kv_bs_knot_shift_checked(P, K, lo, m, np) ||
        !kv_bs_knot_shift_end_checked(P, K, hi, m, np)) {
        e = 3;
        return nullptr;
    }
    KV_SPLINE* out = result_curve(bs, bez, 0);
    if (!out) return nullptr;
    out->rat = bs->rat ? -1 : 0;
    store_points(out, P, np, false);
    set_domain(out, lo, hi);
    if (bs->rat == 1)
        kv_bs_to_euclidean(out);
    else
        kv_bs_set_box(out);
    e = 0;
    return out;
}

void kv_bez_set_dim(KV_SPLINE* bez, int dim)
{
    if (bez->box && bez->dim != dim) {
        // The old box is returned while bez->dim still gives its size; dim is updated last.
        kv_box_put(&bez->box, bez->dim);
        bez->box = kv_box_get(dim);
    }
    bez->dim = dim;
}

bool kv_bez_points(KV_SPLINE* bez, double** pts)
{
    KV_NODE* x = bez->node0;
    // On a false return, the entries of pts before the gap have already been written.
    for (int i = 0; i <= bez->m; ++i, x = x ? x->next : nullptr) {
        if (!x || !x->Pw) return false;
        pts[i] = x->Pw;
    }
    return true;
}

KV_SPLINE* kv_bez_to_pow(KV_SPLINE* bez)
{
    if (!bez || bez->m < 0 || bez->dim < 1) return bez;
    kv_bs_to_homogeneous(bez);
    const int m = bez->m, np = point_size(bez->dim, bez->rat);
    KV_SCRATCH<34, double*> scratch(static_cast<size_t>(m) + 1);
    double** b = scratch.data();
    if (b && kv_bez_points(bez, b)) {
        for (int i = 1; i <= m; ++i) {
            // Repeated forward differences in place, running down so that b[k - 1] still has its
            // previous value.
            for (int k = m; k >= i; --k)
                for (int c = 0; c < np; ++c) b[k][c] -= b[k - 1][c];
            // Entry i - 1 is scaled only after the pass has used it unscaled. For m = 2, the
            // values 1, 3, 2 become 1, 2, -1 and then 1, 4, -3, that is 1 + 4t - 3t^2.
            const double f = kv_binom(m, i - 1);
            for (int c = 0; c < np; ++c) b[i - 1][c] *= f;
        }
        bez->ctype = bez->ctype == KV_BS_BEZIER01 ? KV_BS_POWER01 : KV_BS_POWER;
        kv_prop_free_all(&bez->props);
    }
    return bez;
}

KV_SPLINE* kv_pow_to_bez(KV_SPLINE* bez)
{
    if (!bez || bez->m < 0 || bez->dim < 1) return bez;
    const int m = bez->m, np = point_size(bez->dim, bez->rat);
    KV_SCRATCH<34, double*> scratch(static_cast<size_t>(m) + 1);
    double** a = scratch.data();
    if (a && kv_bez_points(bez, a)) {
        // b_i = sum_(j <= i) C(i, j) / C(m, j) a_j, from the top so that the
        // lower entries still hold the a_j.
        for (int i = m; i >= 0; --i)
            for (int c = 0; c < np; ++c) {
                double sum = 0.0;
                // Undoes the example in kv_bez_to_pow: from 1, 4, -3, entry 2 is 1 + 4 - 3 = 2,
                // entry 1 is 1 + 4 / 2 = 3, and entry 0 stays 1.
                for (int j = 0; j <= i; ++j) sum += kv_binom(i, j) / kv_binom(m, j) * a[j][c];
                a[i][c] = sum;
            }
        kv_prop_free_all(&bez->props);
        bez->ctype = KV_BS_GENERAL;
        // Conversion to Euclidean form comes before the curve type, box and form are recomputed,
        // so those work on the final points.
        if (bez->rat == -1) kv_bs_to_euclidean(bez);
        kv_bs_set_ctype(bez);
        kv_bs_set_box(bez);
        kv_bs_set_form(bez);
    }
    return bez;
}

KV_SPLINE* kv_bs_span_to_pow(KV_SPLINE* bs, KV_SPLINE* bez, int* err)
{
    if (err) *err = 0;
    // The power conversion runs in place on the extracted curve, so a rational source gives
    // homogeneous coefficients whichever form it was stored in.
    KV_SPLINE* out = kv_bs_span_to_bez(bs, bez);
    return out ? kv_bez_to_pow(out) : nullptr;
}

// ---------------------------------------------------------------------------
// Rational storage.

void kv_bs_to_homogeneous(KV_SPLINE* bs)
{
    // Returning for rat -1 keeps a second call from multiplying by the weights again.
    if (!bs || bs->rat <= 0) return;
    const int dim = bs->dim;
    for (KV_NODE* x = bs->node0; x; x = x->next)
        if (x->Pw)
            for (int c = 0; c < dim; ++c) x->Pw[c] *= x->Pw[dim];
    bs->rat = -1;
}

void kv_bs_to_euclidean(KV_SPLINE* bs)
{
    if (!bs || bs->rat >= 0) return;
    const int dim = bs->dim;
    for (KV_NODE* x = bs->node0; x; x = x->next) {
        if (!x->Pw) continue;
        const double w = x->Pw[dim];
        // A zero weight cannot be divided out, so that point keeps its homogeneous coordinates; a
        // weight of 1 would change nothing.
        if (w == 1.0 || w == 0.0) continue;
        for (int c = 0; c < dim; ++c) x->Pw[c] /= w;
    }
    bs->rat = 1;
    kv_bs_set_box(bs);
}
