// kv_bibez.cpp: the patch pool, span-to-patch extraction and the patch
// coefficient and storage conversions.
//
// Extraction gathers the span's (mu + 1) x (mv + 1) homogeneous points and
// 2 mu x 2 mv knots and turns each row, then each column, into Bezier form
// by blossoming: Bezier point i of a row is the blossom of the span's
// polynomial at (a, .. a, b, .. b) with i arguments b, evaluated by de
// Boor's triangle with those arguments.  The divisors are knot intervals
// that contain the span, so none vanishes for a non-zero span.
#include "kv/eval/surface/kv_bibez.h"

#include <cstring>

#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/eval/numeric/kv_scratch.h"
#include "kv/eval/surface/kv_srf_prc.h"
#include "kv/eval/numeric/kv_v_value.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/surface/kv_srf_setup.h"

namespace {

// These limits size the pool table, 33 by 33 by 5 lists. The entries with index 0 exist only to
// spare an offset: pooled_class rejects them, so their lists stay empty.
constexpr int kMaxDegree = 32;
constexpr int kMaxSize = 4;
constexpr int kPerClass = 10;

struct PatchClass {
    int count;
    KV_SURFACE* head;
};
PatchClass patch_pool[kMaxDegree + 1][kMaxDegree + 1][kMaxSize + 1];
bool pool_fresh = true;
// Set once the clean-up handler is registered, which the first kv_bibez_free attempts.
// cleanup_pool clears it again, so patches released after a clean-up register the handler anew.
bool release_added = false;

void first_use()
{
    if (pool_fresh) kv_bibez_pool_reset();
}

void cleanup_pool()
{
    kv_bibez_pool_release();
    release_added = false;
}

// The next patch of a class list is kept in the box field.
KV_SURFACE* pool_link(const KV_SURFACE* patch)
{
    // Valid only while the patch sits in the pool. In use, the same field holds a real box, so a
    // list walk must read the link before the field is overwritten.
    return reinterpret_cast<KV_SURFACE*>(patch->box);
}

bool pooled_class(int mu, int mv, int size)
{
    // Guards every index into patch_pool, so it must be tested before the table is touched.
    return mu >= 1 && mu <= kMaxDegree && mv >= 1 && mv <= kMaxDegree && size >= 1 &&
           size <= kMaxSize;
}

int point_size(int dim, int ratu, int ratv)
{
    // Doubles per control point: one non-zero flag in either direction adds a weight, so dim 3
    // gives 4 when rational and 3 when not.
    return dim + (ratu || ratv ? 1 : 0);
}

void set_domain(KV_SURFACE* patch, double a, double b, double c, double d)
{
    *patch->node0->u = a;
    *patch->noden->u = b;
    *patch->node0->v = c;
    *patch->noden->v = d;
}

// The (mu + 1) x (mv + 1) points of a one-span net, p[k][l] = node (k, l)
// from node0; false when one is missing.
template <class F> bool each_point(KV_SURFACE* srf, F f)
{
    // Walks u in the outer loop and v in the inner one. The test comes point by point, so f has
    // already run for the earlier points when false is returned, and a writing f leaves the net
    // partly filled.
    KV_SNODE* col = srf->node0;
    for (int k = 0; k <= srf->mu; ++k, col = col ? col->unext : nullptr) {
        KV_SNODE* x = col;
        for (int l = 0; l <= srf->mv; ++l, x = x ? x->vnext : nullptr) {
            if (!x || !x->Pw) return false;
            f(k, l, x->Pw);
        }
    }
    return true;
}

// Row of m + 1 points (stride apart, np doubles each) over the knots
// K[0 .. 2m-1] of span [K[m-1], K[m]] to Bezier form, in place, using tmp
// ((m + 1) np doubles) and out ((m + 1) np doubles).
void row_to_bezier(double* row, size_t stride, int np, int m, const double* K, double* tmp,
                   double* out)
{
    // Example for m = 2, K = 0, 1, 2, 3 and points p0, p1, p2: the span is [1, 2]. For i = 0 both
    // arguments are 1 and the triangle gives (p0 + p1) / 2; for i = 1 it gives p1; for i = 2, (p1
    // + p2) / 2.
    const double a = K[m - 1], b = K[m];
    for (int i = 0; i <= m; ++i) {
        // The triangle below destroys tmp, so each Bezier point starts from a new copy of the row.
        // The row itself must stay intact until the last one is done, which is why results collect
        // in out.
        for (int k = 0; k <= m; ++k)
            std::memcpy(tmp + k * np, row + k * stride, sizeof(double) * np);
        // Arguments: m - i copies of a, then i copies of b.
        for (int j = 1; j <= m; ++j) {
            const double t = j <= m - i ? a : b;
            for (int k = 0; k <= m - j; ++k) {
                const double lo = K[j - 1 + k], hi = K[m + k];
                const double al = (t - lo) / (hi - lo);
                double* p = tmp + k * np;
                const double* q = p + np;
                // Working in place is sound because k ascends: entry k reads k and k + 1, and k +
                // 1 still holds the value of the previous level.
                for (int e = 0; e < np; ++e) p[e] = (1 - al) * p[e] + al * q[e];
            }
        }
        std::memcpy(out + i * np, tmp, sizeof(double) * np);
    }
    for (int k = 0; k <= m; ++k) std::memcpy(row + k * stride, out + k * np, sizeof(double) * np);
}

}  // namespace

void kv_bibez_pool_reset()
{
    for (auto& a : patch_pool)
        for (auto& b : a)
            for (auto& c : b) c = PatchClass{0, nullptr};
    pool_fresh = false;
}

int kv_bibez_pool_count(int mu, int mv, int size)
{
    first_use();
    return pooled_class(mu, mv, size) ? patch_pool[mu][mv][size].count : -1;
}

void kv_bibez_pool_release()
{
    first_use();
    for (auto& a : patch_pool)
        for (auto& b : a)
            for (auto& c : b) {
                while (c.head) {
                    // The order matters here: the link is read first, then the field is cleared,
                    // since kv_free_srf would otherwise be handed a surface pointer where it
                    // expects a box.
                    KV_SURFACE* p = c.head;
                    c.head = pool_link(p);
                    p->box = nullptr;
                    kv_free_srf(&p);
                }
                c.count = 0;
            }
    kv_box_pool_release();
}

KV_SURFACE* kv_bibez_new(int mu, int mv, int ratu, int ratv, int dim)
{
    first_use();
    if (dim < 1 || ratu < -1 || ratu > 1 || ratv < -1 || ratv > 1) return nullptr;
    const int size = point_size(dim, ratu, ratv);
    KV_SURFACE* patch = nullptr;
    if (pooled_class(mu, mv, size) && patch_pool[mu][mv][size].head) {
        PatchClass& cls = patch_pool[mu][mv][size];
        patch = cls.head;
        // The box is obtained before the patch is unlinked, so a failure here leaves the list and
        // its count as they were.
        KV_BOX* box = kv_box_get(dim);
        if (!box) return nullptr;
        cls.head = pool_link(patch);
        --cls.count;
        patch->box = box;
        patch->props = nullptr;
        // The pooled patch carries its point size as dim and zero flags, so the caller's shape has
        // to be written back. The degrees need no update, being part of the class; type, form and
        // pole flags were zeroed on release.
        patch->dim = dim;
        patch->ratu = ratu;
        patch->ratv = ratv;
    } else {
        patch = kv_bld_srf_bez(dim, 0, mu, mv, ratu, ratv, 0, 0);
        if (!patch) return nullptr;
    }
    // A reused patch still has the knots of its last span in its cells, so the unit domain is set
    // on both paths.
    set_domain(patch, 0.0, 1.0, 0.0, 1.0);
    patch->node = patch->node0;
    return patch;
}

int kv_bibez_free(KV_SURFACE** ppatch)
{
    if (!ppatch || !*ppatch) return 0;
    first_use();
    // A failed registration leaves the flag false, and the next release tries again.
    if (!release_added && kv_add_cleanup(cleanup_pool) == 0) release_added = true;
    KV_SURFACE* patch = *ppatch;
    *ppatch = nullptr;
    const int size = point_size(patch->dim, patch->ratu, patch->ratv);
    // Only a plain one-cell grid may be pooled: the node to the right of node0 must also be the
    // one below noden. A patch whose grid was changed by its user is deleted instead.
    const bool one_span = patch->nu == 1 && patch->nv == 1 && patch->node0 && patch->noden &&
                          patch->node0->unext == patch->noden->vprev;
    if (one_span && pooled_class(patch->mu, patch->mv, size) &&
        patch_pool[patch->mu][patch->mv][size].count < kPerClass) {
        PatchClass& cls = patch_pool[patch->mu][patch->mv][size];
        kv_prop_free_all(&patch->props);
        // The box goes back under the patch's true dimension, so this must precede the change of
        // dim below.
        kv_box_put(&patch->box, patch->dim);
        // Stored as a non-rational patch of the full point size, so dim and flags still describe
        // the control arrays. A rational patch of dim 3 is kept as dim 4 and can later serve
        // either dim 3 rational or dim 4 non-rational.
        patch->dim = size;
        patch->ratu = patch->ratv = 0;
        patch->stype = 0;
        patch->formu = patch->formv = 0;
        patch->poleu = patch->polev = 0;
        patch->box = reinterpret_cast<KV_BOX*>(cls.head);
        cls.head = patch;
        ++cls.count;
        return 0;
    }
    kv_free_srf(&patch);
    return 0;
}

namespace {

// kv_srf_span_to_bibez, the span's Bezier net taken from `net` when given
// (homogeneous, as the surface's patch cache keeps it).
KV_SURFACE* span_to_bibez(KV_SURFACE* srf, KV_SURFACE* patch, const double* net, int* err)
{
    int local_err = 0;
    int& e = err ? *err : local_err;
    e = 0;
    if (!srf) return e = 1, nullptr;
    if (srf->dim <= 0) return e = 1, nullptr;
    KV_SNODE* S = srf->node;
    if (!S || !S->unext || !S->vnext || !S->u || !S->v || !S->unext->u || !S->vnext->v)
        return e = 1, nullptr;
    // Compares the knot cells, not their values: neighbouring nodes that share a cell bound a span
    // of zero length. The result is null while the error code stays 0, so callers must look at
    // both.
    if (S->u == S->unext->u || S->v == S->vnext->v) return nullptr;
    const int mu = srf->mu, mv = srf->mv, dim = srf->dim;
    const bool rat = srf->ratu || srf->ratv;
    // Flag 1 means the coordinates are stored divided by the weight, -1 that they are multiplied
    // by it. One direction with flag 1 is enough to need the conversion.
    const bool eucl = rat && (srf->ratu == 1 || srf->ratv == 1);
    const int np = dim + (rat ? 1 : 0);
    const bool own = patch == nullptr;
    if (own) {
        patch = kv_bibez_new(mu, mv, srf->ratu, srf->ratv, dim);
        if (!patch) return e = 1, nullptr;
    } else if (patch->mu != mu || patch->mv != mv || patch->nu != 1 || patch->nv != 1 ||
               point_size(patch->dim, patch->ratu, patch->ratv) != np || !patch->node0 ||
               !patch->noden) {
        return e = 1, nullptr;
    }
    // Only a patch taken from the pool here is returned to it. A caller's patch stays with the
    // caller, possibly with its fields and points already overwritten.
    auto fail = [&](int code) -> KV_SURFACE* {
        e = code;
        if (own) kv_bibez_free(&patch);
        return nullptr;
    };
    patch->dim = dim;
    patch->stype = srf->stype;
    patch->formu = srf->nu < 2 ? srf->formu : 0;
    patch->formv = srf->nv < 2 ? srf->formv : 0;
    // Marked homogeneous because homogeneous points are written below. For a Euclidean surface
    // kv_srf_to_euclidean flips the flags back at the end, and it would do nothing without a -1
    // here.
    patch->ratu = srf->ratu == 1 ? -1 : srf->ratu;
    patch->ratv = srf->ratv == 1 ? -1 : srf->ratv;
    patch->node = patch->node0;
    // Pole flags by the span's place in each direction.
    const bool first_u = S->u == srf->node0->u;
    const bool last_u = S->unext->u == srf->noden->u;
    const bool first_v = S->v == srf->node0->v;
    const bool last_v = S->vnext->v == srf->noden->v;
    auto pole = [](int flag, bool first, bool last) {
        // Bit 1 stands for a pole at the start and bit 2 for one at the end. With flag 3, the
        // first of several spans keeps 1, the last keeps 2 and those between get 0.
        return ((flag & 1) && first ? 1 : 0) | ((flag & 2) && last ? 2 : 0);
    };
    patch->poleu = pole(srf->poleu, first_u, last_u);
    patch->polev = pole(srf->polev, first_v, last_v);

    // Knots of the span and the points, homogeneous.
    const size_t n = static_cast<size_t>(mu + 1) * (mv + 1) * np;
    const int m = mu > mv ? mu : mv;
    KV_SCRATCH<512> pts(n);
    // Holds 2m knots for each direction, m being the larger degree; V starts at the fixed offset
    // 2m whatever mu is.
    KV_SCRATCH<128> knots(4 * static_cast<size_t>(m));
    KV_SCRATCH<128> tmp(2 * static_cast<size_t>(m + 1) * np);
    if (!pts.data() || !knots.data() || !tmp.data()) return fail(1);
    double* U = knots.data();
    double* V = U + 2 * m;
    KV_SNODE* x = S;
    // Steps back mu - 1 nodes so that the span lands at U[mu - 1], U[mu]. For mu = 3 that is two
    // steps back and six knots, the span being U[2], U[3].
    for (int i = 1; i < mu && x; ++i) x = x->uprev;
    for (int i = 0; i < 2 * mu; ++i, x = x ? x->unext : nullptr) {
        if (!x || !x->u) return fail(1);
        U[i] = *x->u;
    }
    x = S;
    for (int i = 1; i < mv && x; ++i) x = x->vprev;
    for (int i = 0; i < 2 * mv; ++i, x = x ? x->vnext : nullptr) {
        if (!x || !x->v) return fail(1);
        V[i] = *x->v;
    }
    double* P = pts.data();
    // P(k, l) = P + (k (mv + 1) + l) np: columns contiguous.
    KV_SNODE* col = net ? nullptr : S;
    // A given net is already in Bezier form, so the gathering and both conversion passes are
    // skipped. The knots above are still needed for the domain.
    if (net) std::memcpy(P, net, sizeof(double) * n);
    for (int k = 0; k <= mu && !net; ++k, col = col ? col->unext : nullptr) {
        KV_SNODE* y = col;
        for (int l = 0; l <= mv; ++l, y = y ? y->vnext : nullptr) {
            if (!y || !y->Pw) return fail(1);
            double* dst = P + (static_cast<size_t>(k) * (mv + 1) + l) * np;
            if (eucl) {
                const double w = y->Pw[dim];
                // Blossoming is linear only in homogeneous points, so the coordinates are
                // multiplied by the weight before any averaging.
                for (int c = 0; c < dim; ++c) dst[c] = y->Pw[c] * w;
                dst[dim] = w;
            } else {
                for (int c = 0; c < np; ++c) dst[c] = y->Pw[c];
            }
        }
    }
    double* t1 = tmp.data();
    double* t2 = t1 + static_cast<size_t>(m + 1) * np;
    // Rows along u (fixed l), then columns along v (fixed k).
    for (int l = 0; l <= mv && !net; ++l)
        row_to_bezier(P + static_cast<size_t>(l) * np, static_cast<size_t>(mv + 1) * np, np, mu, U,
                      t1, t2);
    for (int k = 0; k <= mu && !net; ++k)
        row_to_bezier(P + static_cast<size_t>(k) * (mv + 1) * np, np, np, mv, V, t1, t2);
    set_domain(patch, U[mu - 1], U[mu], V[mv - 1], V[mv]);
    if (!each_point(patch, [&](int k, int l, double* dst) {
            std::memcpy(dst, P + (static_cast<size_t>(k) * (mv + 1) + l) * np, sizeof(double) * np);
        }))
        return fail(1);
    // Back to the surface's storage first: the conversion refreshes the box
    // and drops cached records, which must not take the procedure record
    // copied below with them.
    if (eucl)
        kv_srf_to_euclidean(patch);
    else if (!rat)
        kv_srf_set_box(patch);
    // On failure a pooled patch goes back to the pool, and code 2 tells this case from a bad span.
    if (srf->props && kv_srf_is_prc(srf) && kv_srf_prc_copy(srf, patch, 1) != 0) return fail(2);
    return patch;
}

}  // namespace

KV_SURFACE* kv_srf_span_to_bibez(KV_SURFACE* srf, KV_SURFACE* patch, int* err)
{
    return span_to_bibez(srf, patch, nullptr, err);
}

KV_SURFACE* kv_srf_span_to_bibez_net(KV_SURFACE* srf, const double* net, int* err)
{
    // The null patch makes span_to_bibez take one from the pool. A null net is accepted too, and
    // the points are then gathered from the surface.
    return span_to_bibez(srf, nullptr, net, err);
}

KV_SURFACE* kv_bibez_to_pow(KV_SURFACE* patch)
{
    if (!patch || !patch->node0) return patch;
    const int mu = patch->mu, mv = patch->mv, dim = patch->dim;
    const bool rat = patch->ratu || patch->ratv;
    const int np = dim + (rat ? 1 : 0);
    KV_SCRATCH<512> buf(static_cast<size_t>(mu + 1) * (mv + 1) * np);
    double* P = buf.data();
    // Without the buffer the patch is returned untouched, its stype included; there is no other
    // sign of the failure. A missing control point ends the same way.
    if (!P) return patch;
    auto at = [P, mv, np](int k, int l) {
        return P + (static_cast<size_t>(k) * (mv + 1) + l) * np;
    };
    if (!each_point(patch, [&](int k, int l, double* src) {
            std::memcpy(at(k, l), src, sizeof(double) * np);
        }))
        return patch;
    // The differences below need homogeneous points. This is done in the buffer, and the weight at
    // index dim is left as it is.
    if (rat && patch->ratu != -1 && patch->ratv != -1)
        for (int k = 0; k <= mu; ++k)
            for (int l = 0; l <= mv; ++l)
                for (int c = 0; c < dim; ++c) at(k, l)[c] *= at(k, l)[dim];
    for (int l = 0; l <= mv; ++l)
        for (int i = 1; i <= mu; ++i)
            for (int k = mu; k >= i; --k)
                for (int c = 0; c < np; ++c) at(k, l)[c] -= at(k - 1, l)[c];
    for (int k = 0; k <= mu; ++k)
        for (int i = 1; i <= mv; ++i)
            for (int l = mv; l >= i; --l)
                for (int c = 0; c < np; ++c) at(k, l)[c] -= at(k, l - 1)[c];
    for (int k = 0; k <= mu; ++k)
        for (int l = 0; l <= mv; ++l) {
            const double f = kv_binom(mu, k) * kv_binom(mv, l);
            for (int c = 0; c < np; ++c) at(k, l)[c] *= f;
        }
    each_point(patch,
               [&](int k, int l, double* dst) { std::memcpy(dst, at(k, l), sizeof(double) * np); });
    patch->stype = patch->stype == 104 ? 102 : 101;
    return patch;
}

KV_SURFACE* kv_pow_to_bibez(KV_SURFACE* patch)
{
    if (!patch || !patch->node0) return patch;
    const int mu = patch->mu, mv = patch->mv, dim = patch->dim;
    const int np = dim + (patch->ratu || patch->ratv ? 1 : 0);
    KV_SCRATCH<512> buf(static_cast<size_t>(mu + 1) * (mv + 1) * np);
    double* P = buf.data();
    if (!P) return patch;
    auto at = [P, mv, np](int k, int l) {
        return P + (static_cast<size_t>(k) * (mv + 1) + l) * np;
    };
    if (!each_point(patch, [&](int k, int l, double* src) {
            std::memcpy(at(k, l), src, sizeof(double) * np);
        }))
        return patch;
    // b_i = sum over j <= i of C(i, j) / C(m, j) a_j, from the top down.
    for (int k = 0; k <= mu; ++k)
        for (int i = mv; i >= 0; --i)
            for (int c = 0; c < np; ++c) {
                double s = 0.0;
                // Going down keeps a_0 to a_i unconverted until b_i is formed. For degree 2 with
                // 1, 4, 4: b_2 = 1 + 4 + 4 = 9, b_1 = 1 + 4 / 2 = 3 and b_0 = 1.
                for (int j = 0; j <= i; ++j) s += kv_binom(i, j) / kv_binom(mv, j) * at(k, j)[c];
                at(k, i)[c] = s;
            }
    for (int l = 0; l <= mv; ++l)
        for (int i = mu; i >= 0; --i)
            for (int c = 0; c < np; ++c) {
                double s = 0.0;
                for (int j = 0; j <= i; ++j) s += kv_binom(i, j) / kv_binom(mu, j) * at(j, l)[c];
                at(i, l)[c] = s;
            }
    each_point(patch,
               [&](int k, int l, double* dst) { std::memcpy(dst, at(k, l), sizeof(double) * np); });
    patch->stype = 103;
    return patch;
}

namespace {

template <class F> void each_control(KV_SURFACE* srf, F f)
{
    // Nodes without a control point are passed over. The order depends only on the grid's links,
    // so two walks over an unchanged grid meet the same nodes in the same order.
    for (KV_SNODE* row = srf->node0; row; row = row->vnext)
        for (KV_SNODE* x = row; x; x = x->unext)
            if (x->Pw) f(x);
}

}  // namespace

void kv_srf_to_homogeneous(KV_SURFACE* srf)
{
    if (!srf || (srf->ratu != 1 && srf->ratv != 1)) return;
    // Negation turns 1 into -1 and leaves a direction with flag 0 alone.
    srf->ratu = -srf->ratu;
    srf->ratv = -srf->ratv;
    const int dim = srf->dim;
    each_control(srf, [dim](KV_SNODE* x) {
        const double w = x->Pw[dim];
        if (w != 1.0)
            for (int c = 0; c < dim; ++c) x->Pw[c] *= w;
    });
    kv_prop_free_all(&srf->props);
}

void kv_srf_to_euclidean(KV_SURFACE* srf)
{
    if (!srf || (srf->ratu != -1 && srf->ratv != -1)) return;
    srf->ratu = -srf->ratu;
    srf->ratv = -srf->ratv;
    const int dim = srf->dim;
    each_control(srf, [dim](KV_SNODE* x) {
        const double w = x->Pw[dim];
        // A zero weight has no Euclidean point, so its coordinates stay as stored rather than
        // being divided by zero.
        if (w != 1.0 && w != 0.0)
            for (int c = 0; c < dim; ++c) x->Pw[c] /= w;
    });
    kv_srf_set_box(srf);  // drops the property list too
}

KV_SURFACE* kv_srf_make_rational(KV_SURFACE* srf)
{
    if (!srf || srf->ratu || srf->ratv || srf->dim < 1) return srf;
    size_t count = 0;
    each_control(srf, [&count](KV_SNODE*) { ++count; });
    const size_t dim = static_cast<size_t>(srf->dim);
    // All new arrays are allocated before the surface is touched, which is what lets a heap
    // failure leave it unchanged. The table starts zeroed, so slots after the first failure are
    // null when the clean-up loop passes over them.
    double** fresh = static_cast<double**>(kv_alloc_zero(count, sizeof(double*)));
    if (!fresh) return nullptr;
    bool ok = true;
    for (size_t i = 0; i < count && ok; ++i) {
        fresh[i] = static_cast<double*>(kv_alloc_array(dim + 1, sizeof(double)));
        ok = fresh[i] != nullptr;
    }
    if (!ok) {
        for (size_t i = 0; i < count; ++i) kv_free(&fresh[i], (dim + 1) * sizeof(double));
        kv_free(&fresh, count * sizeof(double*));
        return nullptr;
    }
    size_t i = 0;
    each_control(srf, [&](KV_SNODE* x) {
        // Pairs arrays with nodes by visiting order; the counting walk above saw the same nodes,
        // so i ends at count.
        double* p = fresh[i++];
        std::memcpy(p, x->Pw, dim * sizeof(double));
        p[dim] = 1.0;
        // The old array is freed with its old size of dim doubles; the new one has dim + 1,
        // matching the rational flags set below.
        kv_free(&x->Pw, dim * sizeof(double));
        x->Pw = p;
    });
    kv_free(&fresh, count * sizeof(double*));
    srf->ratu = srf->ratv = 1;
    kv_prop_free_all(&srf->props);
    return srf;
}
