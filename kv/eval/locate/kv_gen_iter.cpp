// kv_gen_iter.cpp: the generic damped iteration and its span-by-span moves.
#include "kv/eval/locate/kv_gen_iter.h"

#include <cmath>

#include "kv/construct/curve/kv_crv_form.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/locate/kv_iter.h"
#include "kv/eval/numeric/kv_v_value.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"

namespace {

// One variable's span cursor, whatever carries it: a spline node, a curve
// member and its node, or a surface node walked along u or along v.
struct CURSOR {
    KV_SPLINE* bs;   // spline, or the curve's current member
    KV_CURVE* crv;   // null for a lone spline
    // When set, it decides: the span helpers test it first and then ignore bs and crv.
    KV_SURFACE* srf;
    bool in_u;
};

void span_of(const CURSOR& c, double* s, double* e)
{
    if (c.srf) {
        // Without a cached node the first node stands in; the object itself is not changed here.
        const KV_SNODE* n = c.srf->node ? c.srf->node : c.srf->node0;
        *s = c.in_u ? *n->u : *n->v;
        *e = c.in_u ? *n->unext->u : *n->vnext->v;
        return;
    }
    const KV_NODE* x = c.bs->node ? c.bs->node : c.bs->node0;
    *s = *x->t;
    *e = x->next && x->next->t ? *x->next->t : *s;
}

// Moves the cursor to the next span of non-zero length; false at the last.
bool next_span(CURSOR& c)
{
    if (c.srf) {
        KV_SNODE* n = c.srf->node;
        if (c.in_u) {
            // Knots are compared by address, not by value: nodes of a repeated knot share one u
            // pointer. The loop below stops on the last node of the knot, so for knots 0 0 1 1 2 2
            // the move from [0, 1] lands on the second 1 and its span [1, 2].
            if (n->unext->u == c.srf->noden->u) return false;
            n = n->unext;
            while (n->unext && n->unext->u == n->u) n = n->unext;
        } else {
            if (n->vnext->v == c.srf->noden->v) return false;
            n = n->vnext;
            while (n->vnext && n->vnext->v == n->v) n = n->vnext;
        }
        c.srf->node = n;
        return true;
    }
    // Being short of the last span guarantees a non-empty one ahead, so the walk over repeated
    // knots finds it.
    if (c.bs->node != kv_it_last_span(c.bs)) {
        KV_NODE* x = c.bs->node->next;
        while (x != c.bs->noden && !kv_it_span_nonempty(x)) x = x->next;
        c.bs->node = x;
        return true;
    }
    // Members form a ring, so reaching bs0 again means the curve has ended; a lone spline ends
    // here too.
    if (!c.crv || c.bs->next == c.crv->bs0) return false;
    // The cursor is a copy that dies with the move. Writing the member back to crv->bs is what
    // lets the next crv_cursor resume there.
    c.bs = c.crv->bs = c.bs->next;
    c.bs->node = kv_it_first_span(c.bs);
    return true;
}

bool prev_span(CURSOR& c)
{
    if (c.srf) {
        KV_SNODE* n = c.srf->node;
        if (c.in_u) {
            if (n->u == c.srf->node0->u) return false;
            // The previous node may still carry the same knot, so the walk goes back to the last
            // node of the knot before it, whose span ends where the old one began.
            KV_SNODE* p = n->uprev;
            while (p->uprev && p->u == n->u) p = p->uprev;
            n = p;
        } else {
            if (n->v == c.srf->node0->v) return false;
            KV_SNODE* p = n->vprev;
            while (p->vprev && p->v == n->v) p = p->vprev;
            n = p;
        }
        c.srf->node = n;
        return true;
    }
    if (c.bs->node != kv_it_first_span(c.bs)) {
        KV_NODE* x = c.bs->node->prev;
        while (x != c.bs->node0 && !kv_it_span_nonempty(x)) x = x->prev;
        c.bs->node = x;
        return true;
    }
    if (!c.crv || c.bs == c.crv->bs0) return false;
    c.bs = c.crv->bs = c.bs->prev;
    c.bs->node = kv_it_last_span(c.bs);
    return true;
}

// The first (last) span of the whole object.
void wrap_first(CURSOR& c)
{
    if (c.srf) {
        KV_SNODE* n = c.srf->node;
        // Walking back stops at the first node met that carries the start knot, which is the last
        // of its repeats, so the span found is not empty.
        if (c.in_u)
            while (n->u != c.srf->node0->u && n->uprev) n = n->uprev;
        else
            while (n->v != c.srf->node0->v && n->vprev) n = n->vprev;
        c.srf->node = n;
        return;
    }
    if (c.crv) c.bs = c.crv->bs = c.crv->bs0;
    c.bs->node = kv_it_first_span(c.bs);
}

void wrap_last(CURSOR& c)
{
    if (c.srf) {
        KV_SNODE* n = c.srf->node;
        if (c.in_u)
            while (n->unext->u != c.srf->noden->u && n->unext->unext) n = n->unext;
        else
            while (n->vnext->v != c.srf->noden->v && n->vnext->vnext) n = n->vnext;
        c.srf->node = n;
        return;
    }
    // The ring's bs0->prev is the last member.
    if (c.crv) c.bs = c.crv->bs = c.crv->bs0->prev;
    c.bs->node = kv_it_last_span(c.bs);
}

// The move rules shared by every kind of variable.
void move(CURSOR c, bool closed, double x, double* value, double target, int* p)
{
    // A span border takes two calls to cross: the first stops on the border and sets the code, the
    // second enters the neighbour span with the opposite code. This way the caller evaluates on
    // both sides of a knot. At an open end with no neighbour the value stays put.
    double s, e;
    span_of(c, &s, &e);
    // Span [0, 1], value 0.5, target 3, x 0.4: w is 1.5, so the value stops at 1 with code 1. If
    // the next target is still above 1, the cursor moves on, the value stays 1 and the code
    // becomes -1.
    const double w = *value + (target - *value) * x;
    if (target > e) {
        if (*p != 1) {
            if (w <= e - kv_tol_rel)
                *value = w, *p = 0;
            else
                *value = e, *p = 1;
        } else if (next_span(c)) {
            *value = e, *p = -1;
        } else if (closed) {
            wrap_first(c);
            // The span must be read again after the wrap, as the value jumps to the other end: on
            // a closed [0, 4] it goes from 4 to 0.
            span_of(c, &s, &e);
            *value = s, *p = -1;
        }
    } else if (target < s) {
        if (*p != -1) {
            if (w < s + kv_tol_rel) *value = s, *p = -1;
            else *value = w;
        } else if (prev_span(c)) {
            *value = s, *p = 1;
        } else if (closed) {
            wrap_last(c);
            span_of(c, &s, &e);
            *value = e, *p = 1;
        }
    } else {
        *value = w;
    }
}

CURSOR bs_cursor(KV_SPLINE* bs)
{
    return {bs, nullptr, nullptr, false};
}

CURSOR crv_cursor(KV_CURVE* crv)
{
    if (!crv->bs) crv->bs = crv->bs0;
    return {crv->bs, crv, nullptr, false};
}

CURSOR srf_cursor(KV_SURFACE* srf, bool in_u)
{
    // The span moves dereference srf->node without a test, so it must be set before a cursor is
    // handed out.
    if (!srf->node) srf->node = srf->node0;
    return {nullptr, nullptr, srf, in_u};
}

// Everything a move changes: values, position codes and span cursors.
struct STATE {
    double* value;
    int* pos;
    void** cursor;  // per curve variable one node, per edge member and node,
                    // per surface one node
};

int state_size(const KV_ITER_CTX* ctx, int* nv, int* nc)
{
    *nv = ctx->n_crv + ctx->n_edge + 2 * ctx->n_srf;
    *nc = ctx->n_crv + 2 * ctx->n_edge + ctx->n_srf;
    return *nv;
}

// Value and code slots: curves, then edges, then every surface's u, then
// every surface's v.
void save(const KV_ITER_CTX* ctx, const int* pos, STATE* s)
{
    // One curve, one edge and two surfaces give slots 0 curve, 1 edge, 2 and 3 u, 4 and 5 v; the
    // cursors then take 1 + 2 + 2 = 5 entries.
    const int nu = ctx->n_crv + ctx->n_edge, ns = ctx->n_srf;
    int m = 0;
    for (int i = 0; i < ctx->n_crv; ++i) {
        s->value[i] = ctx->crv_t[i];
        s->cursor[m++] = ctx->crv[i]->node;
    }
    for (int i = 0; i < ctx->n_edge; ++i) {
        KV_CURVE* c = ctx->edge[i]->pedge;
        s->value[ctx->n_crv + i] = ctx->edge_t[i];
        s->cursor[m++] = c->bs;
        // Only the current member's node is kept; the others need none, because entering a member
        // sets its node afresh.
        s->cursor[m++] = c->bs ? c->bs->node : nullptr;
    }
    for (int i = 0; i < ns; ++i) {
        s->value[nu + i] = ctx->srf_u[i];
        s->value[nu + ns + i] = ctx->srf_v[i];
        s->cursor[m++] = ctx->srf[i]->node;
    }
    for (int k = 0; k < nu + 2 * ns; ++k) s->pos[k] = pos[k];
}

void restore(KV_ITER_CTX* ctx, int* pos, const STATE* s)
{
    const int nu = ctx->n_crv + ctx->n_edge, ns = ctx->n_srf;
    int m = 0;
    for (int i = 0; i < ctx->n_crv; ++i) {
        ctx->crv_t[i] = s->value[i];
        ctx->crv[i]->node = static_cast<KV_NODE*>(s->cursor[m++]);
    }
    for (int i = 0; i < ctx->n_edge; ++i) {
        KV_CURVE* c = ctx->edge[i]->pedge;
        ctx->edge_t[i] = s->value[ctx->n_crv + i];
        // The member goes back before its node, since the node is written through c->bs.
        c->bs = static_cast<KV_SPLINE*>(s->cursor[m++]);
        KV_NODE* node = static_cast<KV_NODE*>(s->cursor[m++]);
        if (c->bs) c->bs->node = node;
    }
    for (int i = 0; i < ns; ++i) {
        ctx->srf_u[i] = s->value[nu + i];
        ctx->srf_v[i] = s->value[nu + ns + i];
        ctx->srf[i]->node = static_cast<KV_SNODE*>(s->cursor[m++]);
    }
    for (int k = 0; k < nu + 2 * ns; ++k) pos[k] = s->pos[k];
}

// Position code of value in [s, e].
int position(double value, double s, double e)
{
    // The start is tested first, so in a span shorter than the tolerance the code is -1.
    return value < s + kv_tol_rel ? -1 : value > e - kv_tol_rel ? 1 : 0;
}

}  // namespace

void kv_gen_iter_locate_t(KV_OB* curve, double* t, int* pos)
{
    if (!curve) return;
    KV_SPLINE* bs = reinterpret_cast<KV_SPLINE*>(curve);
    if (curve->rec == KV_CURVE_ID) {
        KV_CURVE* crv = reinterpret_cast<KV_CURVE*>(curve);
        if (!crv->bs0) return;
        *t = kv_clamp(*t, *crv->bs0->node0->t, *crv->bs0->prev->noden->t);
        if (kv_crv_find_span(crv, t) < 0) return;
        bs = crv->bs;
    }
    kv_it_locate(bs, t, pos);
}

void kv_gen_iter_locate_uv(KV_ITER_CTX* ctx, int* pos_u, int* pos_v, int i)
{
    KV_SURFACE* srf = ctx->srf[i];
    double& u = ctx->srf_u[i];
    double& v = ctx->srf_v[i];
    // The side on which a value lay outside is noted before clamping and overrides the code found
    // from the span: u = -0.2 on [0, 1] becomes 0 with code -1.
    const double u0 = *srf->node0->u, u1 = *srf->noden->u;
    const double v0 = *srf->node0->v, v1 = *srf->noden->v;
    const int cu = u < u0 ? -1 : u > u1 ? 1 : 0, cv = v < v0 ? -1 : v > v1 ? 1 : 0;
    u = kv_clamp(u, u0, u1);
    v = kv_clamp(v, v0, v1);
    // Both span_of calls below read srf->node, so the span search has to come first.
    kv_srf_find_span(u, v, srf);
    double s, e;
    span_of(srf_cursor(srf, true), &s, &e);
    pos_u[i] = cu ? cu : position(u, s, e);
    span_of(srf_cursor(srf, false), &s, &e);
    pos_v[i] = cv ? cv : position(v, s, e);
}

void kv_gen_iter_factor_one(double* x, double value, double target, double start, double end)
{
    // The margin aims just past the border so that rounding cannot stop the move short of it. Span
    // [0, 1], value 0.5, target 2.5 gives 0.501 / 2 = 0.2505, which leads to 1.001, and the move
    // then snaps to 1.
    const double margin = 0.001 * (end - start);
    double f = *x;
    if (target > end)
        f = (margin + std::fabs(end - value)) / std::fabs(target - value);
    else if (target < start)
        f = (margin + std::fabs(start - value)) / std::fabs(target - value);
    // The factor is only ever lowered, so the variable that meets its border first sets the step
    // for all.
    if (f < *x) *x = f;
}

double kv_gen_iter_factor(KV_ITER_CTX* ctx)
{
    double x = 1.0, s, e;
    for (int i = 0; i < ctx->n_crv; ++i) {
        span_of(bs_cursor(ctx->crv[i]), &s, &e);
        kv_gen_iter_factor_one(&x, ctx->crv_t[i], ctx->crv_target[i], s, e);
    }
    for (int i = 0; i < ctx->n_edge; ++i) {
        span_of(crv_cursor(ctx->edge[i]->pedge), &s, &e);
        kv_gen_iter_factor_one(&x, ctx->edge_t[i], ctx->edge_target[i], s, e);
    }
    for (int i = 0; i < ctx->n_srf; ++i) {
        span_of(srf_cursor(ctx->srf[i], true), &s, &e);
        kv_gen_iter_factor_one(&x, ctx->srf_u[i], ctx->srf_u_target[i], s, e);
        span_of(srf_cursor(ctx->srf[i], false), &s, &e);
        kv_gen_iter_factor_one(&x, ctx->srf_v[i], ctx->srf_v_target[i], s, e);
    }
    return x;
}

void kv_gen_iter_move_crv(KV_ITER_CTX* ctx, double x, int* pos, int i)
{
    move(bs_cursor(ctx->crv[i]), ctx->crv_closed[i] >= 1, x, &ctx->crv_t[i], ctx->crv_target[i],
         &pos[i]);
}

void kv_gen_iter_move_edge(KV_ITER_CTX* ctx, double x, int* pos, int i)
{
    move(crv_cursor(ctx->edge[i]->pedge), ctx->edge_closed[i] >= 1, x, &ctx->edge_t[i],
         ctx->edge_target[i], &pos[i]);
}

void kv_gen_iter_move_u(KV_ITER_CTX* ctx, double x, int* pos, int i)
{
    move(srf_cursor(ctx->srf[i], true), ctx->srf_u_closed[i] >= 1, x, &ctx->srf_u[i],
         ctx->srf_u_target[i], &pos[i]);
}

void kv_gen_iter_move_v(KV_ITER_CTX* ctx, double x, int* pos, int i)
{
    move(srf_cursor(ctx->srf[i], false), ctx->srf_v_closed[i] >= 1, x, &ctx->srf_v[i],
         ctx->srf_v_target[i], &pos[i]);
}

namespace {

void move_all(KV_ITER_CTX* ctx, double x, int* pos)
{
    // These offsets must match the slot order of save and restore.
    const int ne = ctx->n_crv, ns = ne + ctx->n_edge;
    for (int i = 0; i < ctx->n_crv; ++i) kv_gen_iter_move_crv(ctx, x, pos, i);
    for (int i = 0; i < ctx->n_edge; ++i) kv_gen_iter_move_edge(ctx, x, pos + ne, i);
    for (int i = 0; i < ctx->n_srf; ++i) {
        kv_gen_iter_move_u(ctx, x, pos + ns, i);
        // Both directions share srf->node, so the v move starts from the node the u move left.
        kv_gen_iter_move_v(ctx, x, pos + ns + ctx->n_srf, i);
    }
}

// eval, with the span cursors kept where the moves left them (evaluators
// move the objects' caches).
bool evaluate(KV_ITER_CTX* ctx, int* pos, STATE* here)
{
    // The restore also undoes changes eval makes to the parameters; ctx->error and ctx->failed are
    // not part of the state and survive.
    save(ctx, pos, here);
    ctx->eval(ctx);
    restore(ctx, pos, here);
    return ctx->failed == 0;
}

}  // namespace

// Locates each variable in its span, evaluates once for a baseline, then repeats: step, common
// factor, move, evaluate, with the factor halved while the error does not improve. Returns 0 when
// the best error is at most 1 in size, 1 when it is larger, and -1 on bad input, heap failure or a
// failed callback.
int kv_gen_iter(KV_ITER_CTX* ctx)
{
    if (!ctx || !ctx->step || !ctx->eval) return -1;
    ctx->failed = 0;
    int nv, nc;
    state_size(ctx, &nv, &nc);
    // Three states (saved, best, current) of values, codes and cursors, and
    // the live codes.
    const size_t bytes = 3 * (sizeof(double) * nv + sizeof(void*) * nc) + 4 * sizeof(int) * nv;
    // The extra byte keeps the request above zero when there are no variables.
    char* block = static_cast<char*>(kv_alloc_array(bytes + 1, 1));
    if (!block) {
        ctx->failed = -1;
        return -1;
    }
    char* cur = block;
    auto take = [&cur](size_t n) {
        char* p = cur;
        cur += n;
        return p;
    };
    STATE st[3];
    for (STATE& s : st) {
        // Doubles and pointers are carved first and the int arrays last, so that the ints cannot
        // misalign the wider items.
        s.value = reinterpret_cast<double*>(take(sizeof(double) * nv));
        s.cursor = reinterpret_cast<void**>(take(sizeof(void*) * nc));
    }
    for (STATE& s : st) s.pos = reinterpret_cast<int*>(take(sizeof(int) * nv));
    int* pos = reinterpret_cast<int*>(take(sizeof(int) * nv));
    STATE& saved = st[0];
    STATE& best_state = st[1];
    STATE& here = st[2];

    const int ne = ctx->n_crv, ns = ne + ctx->n_edge;
    for (int i = 0; i < ctx->n_crv; ++i) kv_gen_iter_locate_t(ctx->crv[i], &ctx->crv_t[i], &pos[i]);
    for (int i = 0; i < ctx->n_edge; ++i)
        kv_gen_iter_locate_t(ctx->edge[i]->pedge, &ctx->edge_t[i], &pos[ne + i]);
    for (int i = 0; i < ctx->n_srf; ++i) kv_gen_iter_locate_uv(ctx, pos + ns, pos + ns + ctx->n_srf, i);
    int result = -1;
    if (evaluate(ctx, pos, &here)) {
        double best = ctx->error;
        save(ctx, pos, &best_state);
        int steps = 0;
        bool failed = false;
        // With polish at zero or below on entry no step is taken, and the result rests on the
        // starting point alone.
        while (ctx->polish > 0 && steps++ < ctx->max_iter && !failed) {
            ctx->step(ctx);
            if (ctx->failed) {
                failed = true;
                break;
            }
            // The factor is taken after step, so it uses the targets as step left them.
            double x = kv_gen_iter_factor(ctx);
            // Each retry has to start from this state, since a move changes values, codes and
            // cursors together.
            save(ctx, pos, &saved);
            for (;;) {
                move_all(ctx, x, pos);
                if (!evaluate(ctx, pos, &here)) {
                    failed = true;
                    break;
                }
                // The budget counts evaluations, halved retries included, but only once the best
                // error is below 1.
                if (best < 1.0) --ctx->polish;
                // From x = 1 the tries are 1, 0.5, 0.25, 0.125 and 0.0625; the last is kept even
                // if worse, and the next step goes on from there.
                if (ctx->error < best || !(x > 0.1) || ctx->polish <= 0) break;
                restore(ctx, pos, &saved);
                x *= 0.5;
            }
            if (!failed && ctx->error < best) {
                best = ctx->error;
                save(ctx, pos, &best_state);
            }
        }
        if (!failed) {
            // A worse step accepted at the smallest factor is not where the
            // run ends: the best state is.
            if (ctx->error != best) {
                restore(ctx, pos, &best_state);
                // The new evaluation brings ctx->error and whatever eval writes back in line with
                // the restored parameters.
                failed = !evaluate(ctx, pos, &here);
            }
            if (!failed) result = std::fabs(best) > 1.0 ? 1 : 0;
        }
    }
    kv_free(&block, bytes + 1);
    return result;
}
