// kv_rail_fit.cpp: the rail and section elements of the blend fit and the
// two fits built on them.  The rails only decide where to split: a rail's
// span fits when the cubic the section writes for it (ends and end
// derivatives scaled to the written span length) meets the rail's middle
// point within the tolerance.  The section writes the rows segment by
// segment into a store shared by all its copies.
#include "kv/construct/surface/kv_rail_fit.h"

#include <cmath>
#include <cstring>

#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/surface/kv_srf_setup.h"

namespace {

constexpr int kFirstRows = 256;
constexpr int kStart = 0, kEnd = 1, kMid = 2;

// Two copies of an element, also handed out as the halves of a split: 0,
// or -1 when the heap fails (nothing kept, both halves null).
template <class T>
int two_copies(const T* src, T** a, T** b, KV_SPAN_EL** first, KV_SPAN_EL** second)
{
    *a = static_cast<T*>(kv_alloc(sizeof(T)));
    *b = static_cast<T*>(kv_alloc(sizeof(T)));
    if (!*a || !*b) {
        kv_free(a, sizeof(T));
        kv_free(b, sizeof(T));
        *first = *second = nullptr;
        return -1;
    }
    **a = *src;
    **b = *src;
    *first = *a;
    *second = *b;
    return 0;
}

// The rail's data at t: 0, or -1 when an evaluation fails.
int rail_eval(const KV_RAIL_EL* r, double t, KV_RAIL_PT* p)
{
    double a[3] = {0, 0, 0}, d[3] = {0, 0, 0};
    if (kv_eval_crv_d1(t, (KV_OB*)r->crv, a, d) < 0) return -1;
    if (!r->srf) {
        std::memcpy(p->P, a, sizeof p->P);
        std::memcpy(p->T, d, sizeof p->T);
        return 0;
    }
    double Su[3], Sv[3];
    if (kv_eval_srf_d1(a[0], a[1], r->srf, p->P, Su, Sv) < 0) return -1;
    p->uv[0] = a[0];
    p->uv[1] = a[1];
    p->duv[0] = d[0];
    p->duv[1] = d[1];
    kv_v_comb2(d[0], Su, d[1], Sv, p->T, 3);
    kv_v_comb2(d[1], Su, -d[0], Sv, p->D, 3);
    return 0;
}

int rail_op(int op, KV_SPAN_SET* set, int index, KV_SPAN_EL** first, KV_SPAN_EL** second)
{
    KV_RAIL_EL* r = static_cast<KV_RAIL_EL*>(set->el[index]);
    switch (op) {
    case KV_FINISH_SPAN:
        return 1;
    case KV_MIDDLE_SPAN:
        r->tm = 0.5 * (r->t0 + r->t1);
        return rail_eval(r, r->tm, &r->at[kMid]) == 0 ? 1 : -1;
    case KV_FITNESS_OF_SPAN: {
        // Middle of the cubic with end derivatives T (t1 - t0) scale:
        // (P0 + P1) / 2 + (h / 8)(T0 - T1), h the written span length.
        const KV_RAIL_PT& a = r->at[kStart];
        const KV_RAIL_PT& b = r->at[kEnd];
        const double h8 = r->scale * (r->t1 - r->t0) / 8;
        double pred[3];
        for (int c = 0; c < 3; ++c) pred[c] = 0.5 * (a.P[c] + b.P[c]) + h8 * (a.T[c] - b.T[c]);
        return kv_v_dist(pred, r->at[kMid].P, 3) <= r->tol ? 1 : 0;
    }
    case KV_DELETE_SPAN:
        kv_free(&r, sizeof(KV_RAIL_EL));
        set->el[index] = nullptr;
        return 1;
    case KV_SPLIT_SPAN: {
        KV_RAIL_EL* a = nullptr;
        KV_RAIL_EL* b = nullptr;
        if (two_copies(r, &a, &b, first, second) != 0) return -1;
        a->t1 = b->t0 = r->tm;
        a->at[kEnd] = b->at[kStart] = r->at[kMid];
        return 1;
    }
    default:
        return 0;
    }
}

KV_RAIL_EL* rail_new(KV_SURFACE* srf, KV_CURVE* crv, double tol)
{
    double dom[2];
    if (!crv || kv_crv_domain(crv, dom) != 0 || !(dom[1] > dom[0])) return nullptr;
    KV_RAIL_EL* r = static_cast<KV_RAIL_EL*>(kv_alloc_zero(1, sizeof(KV_RAIL_EL)));
    if (!r) return nullptr;
    r->op = rail_op;
    r->srf = srf;
    r->crv = crv;
    r->t0 = dom[0];
    r->t1 = dom[1];
    r->tm = 0.5 * (dom[0] + dom[1]);
    r->tol = tol;
    r->scale = 1;
    if (rail_eval(r, r->t0, &r->at[kStart]) != 0 || rail_eval(r, r->t1, &r->at[kEnd]) != 0) {
        kv_free(&r, sizeof(KV_RAIL_EL));
        return nullptr;
    }
    return r;
}

void store_free(KV_RAIL_STORE** s)
{
    if (!*s) return;
    kv_free(&(*s)->pts, 0);
    kv_free(&(*s)->knots, 0);
    kv_free(s, sizeof(KV_RAIL_STORE));
}

// Room for cap rows (the rows kept): 0, or -1 when the heap fails (the
// store unchanged).
int store_room(KV_RAIL_STORE* s, int cap)
{
    double* pts = static_cast<double*>(kv_alloc_array(size_t(cap) * s->width * 3, sizeof(double)));
    double* knots = static_cast<double*>(kv_alloc_array(size_t(cap) + 2, sizeof(double)));
    if (!pts || !knots) {
        kv_free(&pts, 0);
        kv_free(&knots, 0);
        return -1;
    }
    if (s->rows > 0) {
        std::memcpy(pts, s->pts, sizeof(double) * s->rows * s->width * 3);
        std::memcpy(knots, s->knots, sizeof(double) * (s->rows + 2));
    }
    kv_free(&s->pts, 0);
    kv_free(&s->knots, 0);
    s->pts = pts;
    s->knots = knots;
    s->cap = cap;
    return 0;
}

KV_RAIL_SECTION* section_new(KV_SPAN_OP op, int width, int ia, int ib, int flag_a, int flag_b)
{
    KV_RAIL_SECTION* s = static_cast<KV_RAIL_SECTION*>(kv_alloc_zero(1, sizeof(KV_RAIL_SECTION)));
    KV_RAIL_STORE* st = static_cast<KV_RAIL_STORE*>(kv_alloc_zero(1, sizeof(KV_RAIL_STORE)));
    if (st) st->width = width;
    if (!s || !st || store_room(st, kFirstRows) != 0) {
        kv_free(&s, sizeof(KV_RAIL_SECTION));
        store_free(&st);
        return nullptr;
    }
    s->op = op;
    s->ia = ia;
    s->ib = ib;
    s->flag_a = flag_a;
    s->flag_b = flag_b;
    s->owner = 1;
    s->store = st;
    return s;
}

// The cross-section row at one end of a segment, from rail a's data there
// (a free curve when the store is 3 wide) to rail b's.
void end_row(const KV_RAIL_SECTION* s, const KV_RAIL_PT& a, const KV_RAIL_PT& b, double* row)
{
    const int width = s->store->width;
    const double l = kv_v_dist(a.P, b.P, 3);
    const double sa = s->flag_a ? -1.0 : 1.0;
    const double sb = s->flag_b ? -1.0 : 1.0;
    // Across: a third of the rails' distance out of each surface (half of
    // it out of the surface alone beside a free curve).
    const double share = width == 4 ? 1.0 / 3 : 0.5;
    const double da = kv_v_len(a.D, 3), eb = kv_v_len(b.D, 3);
    const double fa = da > 0 ? sa * l * share / da : 0;
    const double fb = eb > 0 ? sb * l * share / eb : 0;
    double* out = row;
    std::memcpy(out, a.P, 3 * sizeof(double));
    out += 3;
    if (width == 4) {
        kv_v_add_scaled(a.P, fa, a.D, out, 3);
        out += 3;
        kv_v_sub_scaled(b.P, fb, b.D, out, 3);
    } else {
        kv_v_add_scaled(b.P, fb, b.D, out, 3);
    }
    out += 3;
    std::memcpy(out, b.P, 3 * sizeof(double));
}

// Appends the row moved along the rails by k T (side a) and k U (side b).
void put_row(KV_RAIL_STORE* st, const double* row, double k, const double* T, const double* U,
             double knot)
{
    double* out = st->pts + size_t(st->rows) * st->width * 3;
    const int half = st->width / 2;  // points 0 .. half - 1 follow rail a
    for (int i = 0; i < st->width; ++i) {
        const double* along = i < half ? T : U;
        kv_v_add_scaled(row + 3 * i, k, along, out + 3 * i, 3);
    }
    st->knots[2 + st->rows] = knot;
    ++st->rows;
}

int section_finish(KV_RAIL_SECTION* s, KV_SPAN_SET* set)
{
    const KV_RAIL_EL* a = static_cast<const KV_RAIL_EL*>(set->el[s->ia]);
    const KV_RAIL_EL* b = static_cast<const KV_RAIL_EL*>(set->el[s->ib]);
    KV_RAIL_STORE* st = s->store;
    if (st->cap - st->rows < 4 && store_room(st, 2 * st->cap) != 0) return -1;
    const double h = ((a->t1 + b->t1) - (a->t0 + b->t0)) / 2;
    const double k = h / 3;
    const double knot0 = (a->t0 + b->t0) / 2, knot1 = (a->t1 + b->t1) / 2;
    double r0[12], r1[12];
    end_row(s, a->at[kStart], b->at[kStart], r0);
    end_row(s, a->at[kEnd], b->at[kEnd], r1);
    if (st->rows == 0) {
        st->knots[0] = st->knots[1] = knot0;
        put_row(st, r0, 0, a->at[kStart].T, b->at[kStart].T, knot0);
    }
    put_row(st, r0, k, a->at[kStart].T, b->at[kStart].T, knot1);
    put_row(st, r1, -k, a->at[kEnd].T, b->at[kEnd].T, knot1);
    put_row(st, r1, 0, a->at[kEnd].T, b->at[kEnd].T, knot1);
    return 1;
}

int section_op(int op, KV_SPAN_SET* set, int index, KV_SPAN_EL** first, KV_SPAN_EL** second)
{
    KV_RAIL_SECTION* s = static_cast<KV_RAIL_SECTION*>(set->el[index]);
    switch (op) {
    case KV_FINISH_SPAN:
        return section_finish(s, set);
    case KV_MIDDLE_SPAN:
    case KV_FITNESS_OF_SPAN:
        return 1;
    case KV_DELETE_SPAN:
        if (s->owner) store_free(&s->store);
        kv_free(&s, sizeof(KV_RAIL_SECTION));
        set->el[index] = nullptr;
        return 1;
    case KV_SPLIT_SPAN: {
        KV_RAIL_SECTION* a = nullptr;
        KV_RAIL_SECTION* b = nullptr;
        if (two_copies(s, &a, &b, first, second) != 0) return -1;
        a->owner = b->owner = 0;
        return 1;
    }
    default:
        return 0;
    }
}

// The two section kinds differ only in their rows (end_row, put_row read
// the store's width); each kind keeps a routine of its own.
int section2_op(int op, KV_SPAN_SET* set, int index, KV_SPAN_EL** first, KV_SPAN_EL** second)
{
    return section_op(op, set, index, first, second);
}

// Runs the set of rail a, rail b and the section (places 0, 1, 2) and
// builds the surface of degree mu across from the section's rows.  The set
// is freed; null when a place is empty or the run fails.
KV_SURFACE* fit_set(KV_SPAN_SET* set, int mu)
{
    KV_SURFACE* srf = nullptr;
    if (set->el[0] && set->el[1] && set->el[2]) {
        KV_RAIL_EL* a = static_cast<KV_RAIL_EL*>(set->el[0]);
        KV_RAIL_EL* b = static_cast<KV_RAIL_EL*>(set->el[1]);
        const double la = a->t1 - a->t0, lb = b->t1 - b->t0;
        a->scale = (la + lb) / (2 * la);
        b->scale = (la + lb) / (2 * lb);
    }
    if (kv_span_set_run(set) == 0) {
        const KV_RAIL_STORE* st = static_cast<KV_RAIL_SECTION*>(set->el[2])->store;
        int status = 0;
        srf = kv_bld_srf_data(mu, 1, nullptr, 3, st->rows - 3, st->knots, 3, 3 * st->width, st->pts,
                              3, 0, &status);
        if (srf) kv_srf_set_box(srf);
    }
    kv_span_set_free(&set);
    return srf;
}

}  // namespace

KV_SPAN_EL* kv_srf_rail_new(KV_SURFACE* srf, KV_CURVE* crv, double tol)
{
    if (!srf || srf->dim != 3 || !crv || crv->dim < 2 || crv->dim > 3) return nullptr;
    return rail_new(srf, crv, tol);
}

KV_SPAN_EL* kv_crv_rail_new(KV_CURVE* crv, double tol)
{
    if (!crv || crv->dim != 3) return nullptr;
    return rail_new(nullptr, crv, tol);
}

KV_SPAN_EL* kv_rail_section_new(int ia, int ib, int flag_a, int flag_b)
{
    return section_new(section_op, 4, ia, ib, flag_a, flag_b);
}

KV_SPAN_EL* kv_rail_section2_new(int ia, int ib, int flag_b)
{
    return section_new(section2_op, 3, ia, ib, 0, flag_b);
}

KV_SURFACE* kv_rail_fit(KV_SURFACE* srf_a, KV_SURFACE* srf_b, KV_CURVE* crv_a, KV_CURVE* crv_b,
                        int flag_a, int flag_b, double tol, double /*angle*/)
{
    KV_SPAN_SET* set = kv_span_set_new(3);
    if (!set) return nullptr;
    kv_span_set_put(set, 0, kv_srf_rail_new(srf_a, crv_a, tol));
    kv_span_set_put(set, 1, kv_srf_rail_new(srf_b, crv_b, tol));
    kv_span_set_put(set, 2, kv_rail_section_new(0, 1, flag_a, flag_b));
    return fit_set(set, 3);
}

KV_SURFACE* kv_rail_fit_free(KV_CURVE* K, KV_SURFACE* srf_b, KV_CURVE* crv_b, int flag_b,
                             double tol, double /*cos_limit*/)
{
    KV_SPAN_SET* set = kv_span_set_new(3);
    if (!set) return nullptr;
    kv_span_set_put(set, 0, kv_crv_rail_new(K, tol));
    kv_span_set_put(set, 1, kv_srf_rail_new(srf_b, crv_b, tol));
    kv_span_set_put(set, 2, kv_rail_section2_new(0, 1, flag_b));
    return fit_set(set, 2);
}
