// kv_bs_prc.cpp: procedural-curve records and the sampled bound.
#include "kv/eval/curve/kv_bs_prc.h"

#include <cmath>

#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/curve/kv_prc_ring.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_init.h"

namespace {

// Null stands for both a null spline and one without a record, so callers need a single test.
KV_BS_PRC* record_of(KV_SPLINE* bs)
{
    return bs ? static_cast<KV_BS_PRC*>(kv_prop_get(&bs->props, KV_PROP_BS_PRC)) : nullptr;
}

// Size of the value buffer in Sampler::add; kv_crv_sample_box refuses a larger n before sampling.
constexpr int kMaxSampled = 16;

// Gathers one box over successive calls of add. The fields are filled by position in
// kv_crv_sample_box, so their order has to match that initializer.
struct Sampler {
    KV_SPLINE* bs;
    KV_NODE* start;
    int n;
    KV_CRV_FN fn;
    void* data;
    KV_BOX* box;
    int limit;
    const int* min_check;
    const int* max_check;
    const double* lower;
    const double* upper;
    bool started = false;

    // Adds the value at t; growth receives the largest change of a corner
    // coordinate.  0, 1 at a limit, -1 on a failed evaluation.
    int add(double t, double* growth)
    {
        double v[kMaxSampled];
        if (fn) {
            if (fn(t, bs, data, v) != 0) return -1;
        } else {
            // Each evaluation starts from the given span again, wherever the previous one left the
            // current node.
            bs->node = start;
            if (kv_eval_bs_pt(t, bs, v) != 0) return -1;
        }
        for (int c = 0; c < n; ++c) {
            // The first sample sets both corners and reports no growth, as there is no earlier box
            // to compare with.
            if (!started) {
                box->min[c] = box->max[c] = v[c];
            } else {
                if (v[c] < box->min[c]) {
                    *growth = std::fmax(*growth, box->min[c] - v[c]);
                    box->min[c] = v[c];
                }
                if (v[c] > box->max[c]) {
                    *growth = std::fmax(*growth, v[c] - box->max[c]);
                    box->max[c] = v[c];
                }
            }
            // Only coordinates with their check flag set are tested. Returning here leaves the
            // remaining coordinates of this sample out of the box, so after a 1 the box is
            // incomplete.
            if (limit && ((min_check && min_check[c] && lower && v[c] < lower[c]) ||
                          (max_check && max_check[c] && upper && v[c] > upper[c])))
                return 1;
        }
        started = true;
        return 0;
    }
};

void widen(KV_BOX* box, int n, double w)
{
    for (int c = 0; c < n; ++c) {
        box->min[c] -= w;
        box->max[c] += w;
    }
}

}  // namespace

KV_BS_PRC* kv_bld_bs_prc(KV_SPLINE* owner, double param, int option, KV_BS_PRC* master, void* data,
                         int (*eval)(double t, int nd, KV_SPLINE* bs, double** out),
                         void (*free_fn)(KV_BS_PRC* record))
{
    KV_BS_PRC* r = static_cast<KV_BS_PRC*>(kv_alloc_zero(1, sizeof(KV_BS_PRC)));
    KV_BS_PRC_METHODS* m =
        static_cast<KV_BS_PRC_METHODS*>(kv_alloc_zero(1, sizeof(KV_BS_PRC_METHODS)));
    if (!r || !m) {
        kv_free(&r, sizeof(KV_BS_PRC));
        kv_free(&m, sizeof(KV_BS_PRC_METHODS));
        return nullptr;
    }
    // copy and bound stay null from the zeroed allocation, which selects the generic paths in
    // kv_bs_prc_copy and kv_bs_prc_box.
    m->eval = eval;
    m->free = free_fn;
    r->owner = owner;
    r->param = param;
    r->option = option;
    // A record without a master is its own. The new record is not attached to the owner's
    // properties here; that is left to the caller.
    r->master = master ? master : r;
    r->data = data;
    r->methods = m;
    // The ring links records that share one data pointer, so that the data is released once. A
    // record with data of its own stays outside the master's ring.
    if (master && master->data == data) kv_prc_ring_join(master, r);
    return r;
}

int kv_bs_is_prc(KV_SPLINE* bs)
{
    return record_of(bs) ? 1 : 0;
}

int kv_bs_prc_eval(double t, int nd, KV_SPLINE* bs, double** out)
{
    KV_BS_PRC* r = record_of(bs);
    if (!r || !r->methods || !r->methods->eval) return 2;
    return r->methods->eval(t, nd, bs, out);
}

void kv_bs_prc_free(KV_BS_PRC** record)
{
    if (!record || !*record) return;
    KV_BS_PRC* r = *record;
    // The free callback runs only if leaving the ring reports that it should, since other records
    // may still use the data. It has to run before the method table that holds it is released.
    if (kv_prc_ring_leave(r) && r->methods && r->methods->free) r->methods->free(r);
    kv_free(&r->methods, sizeof(KV_BS_PRC_METHODS));
    kv_free(record, sizeof(KV_BS_PRC));
}

int kv_bs_prc_copy(KV_SPLINE* src, KV_SPLINE* dst, int flag)
{
    KV_BS_PRC* r = record_of(src);
    if (!r) return 1;
    // A record with its own copy method takes over entirely, including the return code and the
    // handling of a null dst.
    if (r->methods && r->methods->copy) return r->methods->copy(src, dst, flag);
    if (!dst) return -1;
    KV_BS_PRC* c = static_cast<KV_BS_PRC*>(kv_alloc_zero(1, sizeof(KV_BS_PRC)));
    KV_BS_PRC_METHODS* m =
        static_cast<KV_BS_PRC_METHODS*>(kv_alloc_zero(1, sizeof(KV_BS_PRC_METHODS)));
    if (!c || !m) {
        kv_free(&c, sizeof(KV_BS_PRC));
        kv_free(&m, sizeof(KV_BS_PRC_METHODS));
        return -1;
    }
    // The table is duplicated because each record frees its own; the data pointer below is shared
    // instead, and the ring keeps track of that.
    if (r->methods) *m = *r->methods;
    c->owner = dst;
    c->param = r->param;
    c->option = r->option;
    c->master = r;
    c->data = r->data;
    c->methods = m;
    kv_prc_ring_join(r, c);
    if (!kv_prop_set(&dst->props, c, KV_PROP_BS_PRC, static_cast<int>(sizeof(KV_BS_PRC)), 2)) {
        // This also takes the copy out of the ring again, so the source record is left as it was.
        kv_bs_prc_free(&c);
        return -1;
    }
    return 0;
}

int kv_crv_sample_box(KV_SPLINE* bs, KV_NODE* start, double t0, double t1, int n, KV_CRV_FN fn,
                      void* data, double tau, KV_BOX* box, int limit, const int* min_check,
                      const int* max_check, const double* lower, const double* upper)
{
    if (!bs || !box || n < 1 || n > kMaxSampled || (!fn && (!start || bs->dim != n))) return -1;
    Sampler s{bs, start, n, fn, data, box, limit, min_check, max_check, lower, upper};
    double growth[5] = {0, 0, 0, 0, 0};  // levels 1, 2, 4, 8, 16
    int r = s.add(t0, &growth[0]);
    if (r == 0) r = s.add(t1, &growth[0]);
    int level = 0;
    auto run_level = [&](int c) {
        // Only odd e are evaluated, as the even ones were sampled at a coarser level: c = 4 adds
        // the parameters at 1/4 and 3/4. Nine samples exist after c = 8 and seventeen after c =
        // 16.
        for (int e = 1; e < c && r == 0; e += 2)
            r = s.add(((c - e) * t0 + e * t1) / c, &growth[level]);
    };
    for (int c = 2; c <= 8 && r == 0; c *= 2) {
        ++level;
        run_level(c);
    }
    if (r != 0) return r;
    // growth[2] is level 4, growth[3] level 8.
    if (growth[2] <= tau && growth[3] <= tau / 2) {
        widen(box, n, std::fmax(std::fmax(growth[3], growth[2]), tau / 10));
        return 0;
    }
    ++level;
    run_level(16);
    if (r != 0) return r;
    if (growth[3] <= tau && growth[4] <= tau / 2) {
        widen(box, n, std::fmax(std::fmax(growth[4], growth[3]), tau / 10));
        return 0;
    }
    // Not settled even at 16 intervals: the box is still returned with 0, but widened by ten times
    // the largest recent change, or ten times tau if that is larger.
    widen(box, n, 10 * std::fmax(std::fmax(growth[2], growth[3]), std::fmax(growth[4], tau)));
    return 0;
}

int kv_bs_prc_box(KV_SPLINE* bs, int mode, KV_BOX* box)
{
    if (!bs || !box) return 1;
    KV_BS_PRC* r = record_of(bs);
    if (!r || !r->methods) return 1;
    if (r->methods->bound) return r->methods->bound(bs, mode, box);
    // Generic: each span's sampled box, united.
    if (bs->dim < 1 || bs->dim > 3 || !bs->noden || !bs->noden->t || !box->min || !box->max)
        return 1;
    KV_NODE* x = mode == 1 ? bs->node : bs->node0;
    // The start must be a span of positive length; a node sharing its knot with the next one is
    // refused.
    if (!x || !x->t || !x->next || x->next->t == x->t || !(*bs->noden->t > *x->t)) return 1;
    const int dim = bs->dim;
    double lo[3], hi[3];
    KV_BOX scratch{lo, hi};
    // Sampling moves the current node, so it is saved here and restored after success and failure
    // alike.
    KV_NODE* cursor = bs->node;
    bool first = true;
    int result = 0;
    while (x && x->next && x->t && x->next->t && *x->t < *bs->noden->t) {
        if (kv_crv_sample_box(bs, x, *x->t, *x->next->t, dim, nullptr, nullptr, kv_tol_dist,
                              &scratch, 0, nullptr, nullptr, nullptr, nullptr) != 0) {
            // Spans already united remain in box, so its content is not usable when the result is
            // 1.
            result = 1;
            break;
        }
        if (first)
            kv_box_copy(&scratch, box, dim);
        else
            kv_box_union(box, &scratch, box, dim);
        first = false;
        if (mode == 1) break;
        // Moves on to the last node of a repeated knot, so that the next span sampled has length.
        x = x->next;
        while (x->next && x->next->t == x->t) x = x->next;
    }
    bs->node = cursor;
    return result;
}
