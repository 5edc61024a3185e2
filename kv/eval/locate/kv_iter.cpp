// kv_iter.cpp: the damped Newton driver.
#include "kv/eval/locate/kv_iter.h"

#include <cmath>

#include "kv/construct/curve/kv_crv_form.h"
#include "kv/eval/numeric/kv_scratch.h"

namespace {

// Runs a damped Newton iteration over spline and curve parameters: kv_it_solve places every
// parameter in a span, then repeats step, factor, move and eval until a counter runs out. Both
// kinds of parameter move through the move_iter template, which crosses a border only when the
// side code says the parameter already stands there. Side codes, span cursors and each curve's
// current member must match the parameters, so a trial is saved and undone with all four together.
// Shared arrays hold the nbs spline entries first, then the ncrv curve entries.
constexpr double kEdge = 1e-10;

bool nonempty(const KV_NODE* x)
{
    return kv_it_span_nonempty(x);
}

KV_NODE* first_span(KV_SPLINE* bs)
{
    return kv_it_first_span(bs);
}

KV_NODE* last_span(KV_SPLINE* bs)
{
    return kv_it_last_span(bs);
}

// The span [a, b] at bs->node.
void span_of_iter(KV_SPLINE* bs, double* a, double* b)
{
    KV_NODE* x = bs->node ? bs->node : bs->node0;
    *a = *x->t;
    *b = x->next && x->next->t ? *x->next->t : *a;
}

// The move of one parameter on a spline.  wrap_prev / wrap_next handle the
// first span's start and the last span's end: false keeps the parameter.
template <class Prev, class Next>
void move_iter(KV_SPLINE* bs, double f, double* t, double g, int* side, Prev wrap_prev, Next wrap_next)
{
    double a, b;
    span_of_iter(bs, &a, &b);
    const double n = *t + f * (g - *t);
    // The undamped target g picks the branch, and the damped value n says how far this trial gets.
    // On span [0, 1] with t = 0.5, g = 3 and f = 0.2004, n is about 1.001, so t stops at 1 with
    // side 1; the next move towards a target above 1 leaves t at 1 and changes only the cursor and
    // the side.
    if (g >= a && g <= b) {
        *t = n;
        *side = n < a + kEdge ? -1 : n > b - kEdge ? 1 : 0;
    } else if (g < a) {
        if (*side != -1) {
            if (n < a + kEdge)
                *t = a, *side = -1;
            else
                *t = n, *side = 0;
        } else if (bs->node != first_span(bs)) {
            KV_NODE* x = bs->node->prev;
            while (x && !nonempty(x) && x != bs->node0) x = x->prev;
            bs->node = x;
            *t = a, *side = 1;
        } else {
            wrap_prev(t, side);
        }
    } else {
        if (*side != 1) {
            if (n <= b - kEdge)
                *t = n, *side = 0;
            else
                *t = b, *side = 1;
        } else if (bs->node != last_span(bs)) {
            KV_NODE* x = bs->node->next;
            while (x && !nonempty(x) && x != bs->noden) x = x->next;
            bs->node = x;
            *t = b, *side = -1;
        } else {
            wrap_next(t, side);
        }
    }
}

// Everything a trial changes, for restoring.
struct STATE_ITER {
    double* t;
    int* side;
    KV_NODE** node;
    // Wrapping can switch a curve to another member, so the member is state too; this array has
    // ncrv entries, the other three nbs + ncrv.
    KV_SPLINE** member;
};

void save_iter(KV_ITER* it, const int* side, STATE_ITER* s)
{
    const int nb = it->nbs, nc = it->ncrv;
    for (int i = 0; i < nb; ++i) {
        s->t[i] = it->bs_t[i], s->side[i] = side[i], s->node[i] = it->bs[i]->node;
    }
    for (int j = 0; j < nc; ++j) {
        s->t[nb + j] = it->crv_t[j], s->side[nb + j] = side[nb + j];
        s->member[j] = it->crv[j]->bs;
        s->node[nb + j] = it->crv[j]->bs->node;
    }
}

void restore_iter(KV_ITER* it, int* side, const STATE_ITER* s)
{
    const int nb = it->nbs, nc = it->ncrv;
    for (int i = 0; i < nb; ++i) {
        it->bs_t[i] = s->t[i], side[i] = s->side[i], it->bs[i]->node = s->node[i];
    }
    for (int j = 0; j < nc; ++j) {
        it->crv_t[j] = s->t[nb + j], side[nb + j] = s->side[nb + j];
        // The member goes back first, because the saved cursor belongs to that spline and not to
        // the one a trial wrapped into.
        it->crv[j]->bs = s->member[j];
        it->crv[j]->bs->node = s->node[nb + j];
    }
}

}  // namespace

bool kv_it_span_nonempty(const KV_NODE* x)
{
    return x && x->next && x->t && x->next->t && *x->next->t > *x->t;
}

KV_NODE* kv_it_first_span(KV_SPLINE* bs)
{
    for (KV_NODE* x = bs->node0; x && x != bs->noden; x = x->next)
        if (kv_it_span_nonempty(x)) return x;
    return bs->node0;
}

KV_NODE* kv_it_last_span(KV_SPLINE* bs)
{
    for (KV_NODE* x = bs->noden->prev; x; x = x->prev) {
        if (kv_it_span_nonempty(x)) return x;
        if (x == bs->node0) break;
    }
    return bs->node0;
}

void kv_it_locate(KV_SPLINE* bs, double* t, int* side)
{
    if (!bs || !bs->node0 || !bs->noden) return;
    const double t0 = *bs->node0->t, t1 = *bs->noden->t;
    if (*t > t1) {
        *t = t1;
        bs->node = last_span(bs);
        *side = 1;
        return;
    }
    if (*t < t0) {
        *t = t0;
        bs->node = first_span(bs);
        *side = -1;
        return;
    }
    kv_bs_find_node(*t, bs);
    // A cursor on a zero-length span would give equal borders, so the usable span at the nearer
    // end of the domain is taken, the last one on a tie.
    if (!nonempty(bs->node)) bs->node = *t - t0 < t1 - *t ? first_span(bs) : last_span(bs);
    double a, b;
    span_of_iter(bs, &a, &b);
    *side = *t < a + kEdge ? -1 : *t > b - kEdge ? 1 : 0;
}

void kv_it_factor_limit(double* f, const double* t, const double* g, const double* a,
                        const double* b)
{
    // The slack makes the trial land just past the border, so that move_iter snaps it there. With
    // [0, 1], t = 0.5 and goal 3 the limit is 0.501 / 2.5 = 0.2004; with t already at 1 it drops
    // to 0.001 / 2 = 0.0005.
    const double w = 0.001 * (*b - *a);
    if (*g > *b)
        *f = std::fmin(*f, (*b + w - *t) / (*g - *t));
    else if (*g < *a)
        *f = std::fmin(*f, (*t - *a + w) / (*t - *g));
}

double kv_it_factor(KV_ITER* it)
{
    // One factor serves every parameter, so a single one waiting at its border shortens the whole
    // step.
    double f = 1.0, a, b;
    for (int i = 0; i < it->nbs; ++i) {
        span_of_iter(it->bs[i], &a, &b);
        kv_it_factor_limit(&f, &it->bs_t[i], &it->bs_goal[i], &a, &b);
    }
    for (int j = 0; j < it->ncrv; ++j) {
        span_of_iter(it->crv[j]->bs, &a, &b);
        kv_it_factor_limit(&f, &it->crv_t[j], &it->crv_goal[j], &a, &b);
    }
    return f;
}

void kv_it_move_bs(KV_ITER* it, double f, int* side, int i)
{
    KV_SPLINE* bs = it->bs[i];
    const bool closed = it->bs_form[i] >= 1;
    move_iter(
        bs, f, &it->bs_t[i], it->bs_goal[i], side,
        [&](double* t, int* s) {
            if (!closed) return;
            bs->node = last_span(bs);
            *t = *bs->noden->t, *s = 1;
        },
        [&](double* t, int* s) {
            if (!closed) return;
            bs->node = first_span(bs);
            *t = *bs->node0->t, *s = -1;
        });
}

void kv_it_move_crv(KV_ITER* it, double f, int* side, int j)
{
    KV_CURVE* crv = it->crv[j];
    const bool closed = it->crv_form[j] >= 1;
    move_iter(
        crv->bs, f, &it->crv_t[j], it->crv_goal[j], side,
        [&](double* t, int* s) {
            if (!closed) return;
            // The prev and next links are followed untested, so the members of a closed curve must
            // be linked in a ring.
            crv->bs = crv->bs->prev;
            crv->bs->node = last_span(crv->bs);
            *t = *crv->bs->noden->t, *s = 1;
        },
        [&](double* t, int* s) {
            if (!closed) return;
            crv->bs = crv->bs->next;
            crv->bs->node = first_span(crv->bs);
            *t = *crv->bs->node0->t, *s = -1;
        });
}

int kv_it_solve(KV_ITER* it)
{
    if (!it || !it->step || !it->eval) return -1;
    const int nb = it->nbs, nc = it->ncrv, np = nb + nc;
    // Three blocks of np side codes: the live ones, those before the current step and those of the
    // best point.
    KV_SCRATCH<16, int> sides(3 * static_cast<size_t>(np) + 1);
    KV_SCRATCH<16> tv(2 * static_cast<size_t>(np) + 1);
    KV_SCRATCH<16, KV_NODE*> nodes(2 * static_cast<size_t>(np) + 1);
    KV_SCRATCH<16, KV_SPLINE*> members(2 * static_cast<size_t>(nc) + 1);
    if (!sides.data() || !tv.data() || !nodes.data() || !members.data()) {
        it->err = -1;
        return -1;
    }
    int* side = sides.data();
    STATE_ITER saved = {tv.data(), side + np, nodes.data(), members.data()};
    STATE_ITER best = {tv.data() + np, side + 2 * np, nodes.data() + np, members.data() + nc};
    for (int i = 0; i < nb; ++i) kv_it_locate(it->bs[i], &it->bs_t[i], &side[i]);
    for (int j = 0; j < nc; ++j) {
        if (!it->crv[j]->bs) it->crv[j]->bs = it->crv[j]->bs0;
        kv_it_locate(it->crv[j]->bs, &it->crv_t[j], &side[nb + j]);
    }
    it->eval(it);
    if (it->err) return -1;
    double r = it->resid, r_best = r;
    save_iter(it, side, &best);
    // A residual below 1 does not end the loop; it only starts using up the budget, so with budget
    // 3 and r = 0.5 at most three more trials run.
    while (it->budget > 0 && it->maxit-- > 0) {
        it->step(it);
        if (it->err) return -1;
        double f = kv_it_factor(it);
        // Halved trials restart from here with the same targets; otherwise each would add to the
        // move before it.
        save_iter(it, side, &saved);
        for (;;) {
            for (int i = 0; i < nb; ++i) kv_it_move_bs(it, f, &side[i], i);
            for (int j = 0; j < nc; ++j) kv_it_move_crv(it, f, &side[nb + j], j);
            it->eval(it);
            if (it->err) return -1;
            const double rt = it->resid;
            if (r < 1.0) --it->budget;
            if (rt < r_best) {
                r_best = rt;
                save_iter(it, side, &best);
            }
            if (rt < r) {
                r = rt;
                break;
            }
            // The last trial stands (it may carry a parameter across a span
            // border without changing the residual); the best point seen is
            // what the run returns.
            if (!(f > 0.1) || it->budget <= 0) break;
            restore_iter(it, side, &saved);
            // From 1 the factors run 0.5, 0.25, 0.125 and 0.0625, so a step has at most five
            // trials.
            f *= 0.5;
        }
    }
    if (it->resid != r_best) {
        // eval runs again so that resid and whatever else it writes match the restored parameters.
        restore_iter(it, side, &best);
        it->eval(it);
        if (it->err) return -1;
    }
    return std::fabs(it->resid) <= 1.0 ? 0 : 1;
}
