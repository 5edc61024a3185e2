// kv_dir_ext.cpp: turning points of a B-spline along a direction.
#include "kv/eval/curve/kv_dir_ext.h"

#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/numeric/kv_poly.h"
#include "kv/eval/curve/kv_pow_arith.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"

namespace {

// Turning points this close to a flat end of the span are that end.
constexpr double kEndDrop = 1e-5;

int sgn(double x)
{
    return x > 0.0 ? 1 : (x < 0.0 ? -1 : 0);
}

// Meant for the 1-D projection, whose weight sits at index 1. With rat -1 the coordinate is stored
// multiplied by that weight.
double euclid(const KV_SPLINE* bs, const double* Pw)
{
    return bs->rat == -1 ? Pw[0] / Pw[1] : Pw[0];
}

// What one span contributes: its first and last code, its interior
// turning points, and whether it is constant.
struct Span {
    // Both codes are 0 for a constant span, +1 or -1 for an end that rises or falls at once, and
    // +2 or -2 where the control polygon is flat at that end. The vectors below run in parallel.
    int a = 0, b = 0;
    std::vector<double> t;
    std::vector<int> before, after;
};

// Builds the record list span by span; see the header for the codes.
struct Composer {
    KV_SPLINE* spline;
    bool closed;
    KV_EXT_REC* head = nullptr;
    KV_EXT_REC* tail = nullptr;
    KV_EXT_REC* run = nullptr;    // open constant run, after-code -4
    KV_EXT_REC* first = nullptr;  // record at the first knot of a closed curve
    // Code with which the previous span ended; until a span has been added it is the end marker, 3
    // for an open curve and -3 for a closed one.
    int K;
    int a0 = 0;
    bool started = false;
    bool failed = false;

    Composer(KV_SPLINE* s) : spline(s), closed(s->form != 0), K(closed ? -3 : 3) {}

    KV_EXT_REC* add(int before, int after, KV_NODE* node, double t)
    {
        if (failed) return nullptr;
        KV_EXT_REC* r = kv_ext_rec_new(&head, nullptr, tail, spline, before, after, node, t);
        if (!r) failed = true;
        else tail = r;
        return r;
    }
    static bool turns(int k, int a)
    {
        return k != 3 && k != -3 && k != 0 && sgn(k) != sgn(a);
    }
    // Settles the joint at ta, appends the interior points, then opens a record at tb if the span
    // ends flat. Spans must arrive in parameter order, since the joint is judged from K and run,
    // which the previous call left behind.
    void span(const Span& s, KV_NODE* node, double ta, double tb)
    {
        const bool flat_a = s.a == 0 || s.a == 2 || s.a == -2;
        if (run) {
            // Two constant spans in a row form one run, so the record between them is dropped and
            // a new one is opened at the later end. tail is searched again because the drop
            // updates head alone. Otherwise the waiting record just receives its after-code:
            // constant then rising gives 0 before and 1 after.
            if (run->before == 0 && s.a == 0) {
                kv_ext_rec_drop_last(&head);
                tail = last();
            } else {
                run->after = s.a;
            }
            run = nullptr;
        } else if (!started) {
            if (!closed) add(3, s.a, node, ta);
            else if (flat_a) first = add(-3, s.a, node, ta);
        } else if (flat_a || turns(K, s.a)) {
            add(K, s.a, node, ta);
        }
        if (!started) a0 = s.a;
        started = true;
        for (size_t i = 0; i < s.t.size(); ++i) add(s.before[i], s.after[i], node, s.t[i]);
        if (s.b == 0 || s.b == 2 || s.b == -2) run = add(s.b, -4, node, tb);
        K = s.b;
    }
    KV_EXT_REC* last()
    {
        KV_EXT_REC* r = head;
        while (r && r->next) r = r->next;
        return r;
    }
    // Ends the list and links it into a ring.
    void close(KV_NODE* first_node, KV_NODE* last_node, double t0, double t1)
    {
        // Completes the ends and then joins the list. At the seam of a closed curve the last
        // span's code meets a0, the first span's: a constant stretch running across it keeps -3 on
        // both sides, a flat end or start gets the codes of both neighbours, and a plain change of
        // direction gets a new record in front.
        if (!started || failed) return;
        if (!closed) {
            if (run) run->after = 3;
            else add(K, 3, last_node, t1);
        } else if (run) {
            if (run->before == 0 && a0 == 0) {
                run->after = -3;
                if (first) first->before = -3;
            } else {
                run->after = a0;
                if (first) first->before = run->before;
            }
        } else if (first) {
            first->before = K;
        } else if (sgn(K) != sgn(a0)) {
            KV_EXT_REC* r = kv_ext_rec_new(&head, head, nullptr, spline, K, a0, first_node, t0);
            if (!r) failed = true;
            else head = r;
        }
        // A list without records stays null, and walk() still returns 0 for it.
        if (failed || !head) return;
        tail = last();
        tail->next = head;
        head->prev = tail;
    }
    void free_all()
    {
        kv_ext_ring_free(&head);
        head = tail = nullptr;
    }
};

// The projection on d as a 1-D spline (Euclidean rational when rational).
KV_SPLINE* scalar_of(const double* d, KV_SPLINE* bs)
{
    // Projection is linear, so the 1-D spline built from the projected control points takes the
    // curve's value along d at each parameter. Coordinates are divided by their weight where
    // needed: Pw = (6, 4, 2) with d = (1, 0) and rat -1 gives 3, stored next to the weight 2.
    KV_SPLINE* S = kv_bs_same_knots(bs, 1, nullptr, nullptr, KV_BS_GENERAL, bs->rat ? 1 : 0, bs->form, 0.0);
    if (!S) return nullptr;
    KV_NODE* s = bs->node0;
    KV_NODE* x = S->node0;
    for (int i = 0; i < bs->n + bs->m && s && x; ++i, s = s->next, x = x->next) {
        double v = 0.0;
        for (int c = 0; c < bs->dim; ++c) v += s->Pw[c] * d[c];
        if (bs->rat == -1) v /= s->Pw[bs->dim];
        x->Pw[0] = v;
        if (bs->rat) x->Pw[1] = s->Pw[bs->dim];
    }
    return S;
}

// Each span of positive length is classified on its own and handed to the Composer. The cheap test
// is the control polygon; a conversion to Bezier form follows where the polygon leaves the answer
// open.
int walk(const double* d, KV_SPLINE* bs, KV_EXT_REC** ring, bool linear)
{
    KV_SPLINE* S = scalar_of(d, bs);
    if (!S) return -1;
    const int m = bs->m, count = bs->n + bs->m;
    std::vector<double> v(static_cast<size_t>(count));
    {
        KV_NODE* x = S->node0;
        for (int i = 0; i < count && x; ++i, x = x->next) v[static_cast<size_t>(i)] = euclid(S, x->Pw);
    }
    Composer cm(bs);
    KV_SPLINE* bez = nullptr;
    // A rational span's derivative numerator has degree at most 2m - 1, so 2m - 1 roots and two
    // ends fit. For m = 3 that is 7 entries.
    std::vector<double> params(static_cast<size_t>(2 * m + 1));
    std::vector<int> bef(static_cast<size_t>(2 * m + 1)), aft(static_cast<size_t>(2 * m + 1));
    bool failed = false;
    KV_NODE* in = bs->node0;
    int idx = 0;
    for (KV_NODE* nd = S->node0; nd != S->noden && !failed && !cm.failed; nd = nd->next, in = in->next, ++idx) {
        const double ta = *nd->t, tb = *nd->next->t;
        // Repeated knots add no span, but idx and in still advance, because the span at node i
        // uses the control values i to i + m.
        if (!(tb > ta)) continue;
        Span sp;
        // Polygon differences of the span's window.
        int s0 = 2, mixed = 0;
        for (int i = idx; i < idx + m && i + 1 < count; ++i) {
            // The tolerance applies to projected differences, so the length of d influences what
            // counts as flat.
            const int s = kv_sign_tol(v[static_cast<size_t>(i + 1)] - v[static_cast<size_t>(i)], kv_tol_dist);
            if (s0 == 2) s0 = s;
            else if (s != s0) mixed = 1;
        }
        // Polygon legs of one non-zero sign make the span monotone: values 0, 1, 3, 4 give code 1
        // at both ends. A zero leg among others counts as mixed, since it may mean a flat end.
        if (linear || (!mixed && s0 != 0)) {
            sp.a = sp.b = s0 == 2 ? 0 : s0;
        } else {
            S->node = nd;
            KV_SPLINE* got = kv_bs_span_to_bez(S, bez);
            int n = 0;
            if (!got) {
                failed = true;
                break;
            }
            bez = got;
            if (kv_bez_dir_extrema(bez, params.data(), bef.data(), aft.data(), &n) != 0) {
                failed = true;
                break;
            }
            // The first and last entries are the span's ends and supply its codes; those between
            // are turning points.
            sp.a = aft[0];
            sp.b = bef[static_cast<size_t>(n - 1)];
            for (int i = 1; i + 1 < n; ++i) {
                sp.t.push_back(params[static_cast<size_t>(i)]);
                sp.before.push_back(bef[static_cast<size_t>(i)]);
                sp.after.push_back(aft[static_cast<size_t>(i)]);
            }
        }
        // The node passed on belongs to bs and not to S, because S is freed before the records
        // reach the caller.
        cm.span(sp, in, ta, tb);
    }
    if (!failed) {
        KV_NODE* last = bs->node0;
        for (KV_NODE* nd = bs->node0; nd != bs->noden; nd = nd->next)
            if (*nd->next->t > *nd->t) last = nd;
        cm.close(bs->node0, last, *bs->node0->t, *bs->noden->t);
    }
    kv_bez_free(&bez);
    kv_bs_free(&S);
    if (failed || cm.failed) {
        cm.free_all();
        return -1;
    }
    *ring = cm.head;
    return 0;
}

}  // namespace

KV_EXT_REC* kv_ext_rec_new(KV_EXT_REC** head, KV_EXT_REC* next, KV_EXT_REC* prev,
                           KV_SPLINE* spline, int before, int after, KV_NODE* node, double t)
{
    KV_EXT_REC* r = static_cast<KV_EXT_REC*>(kv_alloc_zero(1, sizeof(KV_EXT_REC)));
    if (!r) return nullptr;
    r->spline = spline;
    r->before = before;
    r->after = after;
    r->node = node;
    r->t = t;
    r->next = next;
    r->prev = prev;
    if (prev) prev->next = r;
    if (next) next->prev = r;
    // head is set just for an empty list. Inserting in front of it leaves the caller to move head,
    // as close() does.
    if (head && !*head) *head = r;
    return r;
}

void kv_ext_rec_drop_last(KV_EXT_REC** head)
{
    if (!head || !*head) return;
    KV_EXT_REC* r = *head;
    while (r->next && r->next != *head) r = r->next;
    if (r == *head) {
        *head = nullptr;
    } else {
        r->prev->next = r->next;
        if (r->next) r->next->prev = r->prev;
    }
    kv_free(&r, sizeof(KV_EXT_REC));
}

void kv_ext_ring_free(KV_EXT_REC** ring)
{
    if (!ring || !*ring) return;
    // Works on a ring and on an open list, which free_all() may hand over after a failure. In a
    // ring the walk back stops at the record after *ring; in an open list it reaches the start.
    // *ring itself is not cleared.
    KV_EXT_REC* first = *ring;
    while (first->prev && first->prev != *ring) first = first->prev;
    KV_EXT_REC* r = first;
    do {
        KV_EXT_REC* next = r->next;
        kv_free(&r, sizeof(KV_EXT_REC));
        r = next;
    } while (r && r != first);
}

int kv_bez_coefs(KV_SPLINE* bez, int k, double* out, int* degree)
{
    if (!bez || !bez->node0) {
        if (degree) *degree = -1;
        return 0;
    }
    KV_NODE* nd = bez->node0;
    for (int i = 0; i <= bez->m && nd; ++i, nd = nd->next) out[i] = nd->Pw[k];
    if (degree) *degree = bez->m;
    return 0;
}

int kv_bez_dir_extrema(KV_SPLINE* bez, double* params, int* before, int* after, int* count)
{
    const int n = bez->m;
    const double t0 = *bez->node0->t, t1 = *bez->noden->t;
    std::vector<double> v(static_cast<size_t>(n) + 1);
    {
        KV_NODE* nd = bez->node0;
        for (int i = 0; i <= n; ++i, nd = nd->next) v[static_cast<size_t>(i)] = euclid(bez, nd->Pw);
    }
    int first = -1, last = -1;
    std::vector<int> s(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        s[static_cast<size_t>(i)] = kv_sign_tol(v[static_cast<size_t>(i + 1)] - v[static_cast<size_t>(i)], kv_tol_dist);
        if (s[static_cast<size_t>(i)] != 0) {
            if (first < 0) first = i;
            last = i;
        }
    }
    params[0] = t0;
    before[0] = -4;
    if (first < 0) {
        after[0] = 0;
        params[1] = t1;
        before[1] = 0;
        after[1] = -4;
        *count = 2;
        return 0;
    }
    // A first leg of zero means the derivative vanishes at the end itself, which doubles the code.
    // Values 0, 0, 1, 3 give a = 2 and b = 1.
    const int a = s[static_cast<size_t>(first)] * (first == 0 ? 1 : 2);
    const int b = s[static_cast<size_t>(last)] * (last == n - 1 ? 1 : 2);
    after[0] = a;
    int k = 1;
    if (n > 1) {
        // kv_bez_to_pow converts in place, so it works on a copy and the caller's span keeps its
        // Bezier form.
        KV_SPLINE* pw = kv_bez_copy(bez, nullptr);
        if (!pw) return -1;
        kv_bez_to_pow(pw);
        const bool rat = bez->rat != 0;
        std::vector<double> x(static_cast<size_t>(n) + 1), w(static_cast<size_t>(n) + 1, 0.0);
        int deg = 0;
        kv_bez_coefs(pw, 0, x.data(), &deg);
        if (rat) kv_bez_coefs(pw, 1, w.data(), &deg);
        kv_bez_free(&pw);
        std::vector<double> dx(static_cast<size_t>(n)), dw(static_cast<size_t>(n));
        kv_poly_deriv(x.data(), n, dx.data());
        std::vector<double> num;
        int dn = n - 1;
        if (rat) {
            // x' w - x w', the numerator of the quotient's derivative.
            kv_poly_deriv(w.data(), n, dw.data());
            // Upper bound from the product degrees. The leading terms of the two products cancel
            // in exact arithmetic, so zero top coefficients are stripped before the root search.
            dn = 2 * n - 1;
            std::vector<double> p(static_cast<size_t>(dn) + 1), q(static_cast<size_t>(dn) + 1);
            int dp = 0, dq = 0;
            kv_poly_mul(dx.data(), n - 1, w.data(), n, p.data(), &dp);
            kv_poly_mul(x.data(), n, dw.data(), n - 1, q.data(), &dq);
            num.resize(static_cast<size_t>(dn) + 1);
            kv_poly_sub(p.data(), dp, q.data(), dq, num.data(), &dn);
            while (dn > 0 && num[static_cast<size_t>(dn)] == 0.0) --dn;
        } else {
            num = dx;
        }
        std::vector<double> roots(static_cast<size_t>(dn) + 2);
        int nr = dn >= 1 ? kv_poly_roots(num.data(), dn, 0.0, 0, 1.0, 0, roots.data()) : 0;
        if (nr == -2) return -1;
        if (nr < 0) nr = 0;
        int from = 0, to = nr;
        // The end entry already stands for a root at a flat end. Values 0, 0, 1 give the
        // derivative 2t, whose root 0 is dropped here. This and the neighbour comparison below
        // rely on ascending roots.
        if ((a == 2 || a == -2) && to > from && roots[static_cast<size_t>(from)] < kEndDrop) ++from;
        if ((b == 2 || b == -2) && to > from && roots[static_cast<size_t>(to - 1)] > 1.0 - kEndDrop) --to;
        auto value = [&](double r) {
            const double num_x = kv_poly_eval(x.data(), n, r);
            return rat ? num_x / kv_poly_eval(w.data(), n, r) : num_x;
        };
        std::vector<double> f;
        for (int i = from; i < to; ++i) f.push_back(value(roots[static_cast<size_t>(i)]));
        const int cnt = to - from;
        for (int i = 0; i < cnt; ++i) {
            // Directions come from the values at neighbouring turning points or ends. A level
            // inflection therefore keeps one sign: values 0, 0.5, 1 give 2 before and 2 after.
            const double fp = i == 0 ? v[0] : f[static_cast<size_t>(i - 1)];
            const double fn = i + 1 == cnt ? v[static_cast<size_t>(n)] : f[static_cast<size_t>(i + 1)];
            params[k] = t0 + roots[static_cast<size_t>(from + i)] * (t1 - t0);
            before[k] = 2 * sgn(f[static_cast<size_t>(i)] - fp);
            after[k] = 2 * sgn(fn - f[static_cast<size_t>(i)]);
            ++k;
        }
    }
    params[k] = t1;
    before[k] = b;
    after[k] = -4;
    *count = k + 1;
    return 0;
}

// Bad arguments return -2 and leave *failed at 0; a failure during the walk returns -1 and sets it
// to 1. In both cases *ring, if given, is null.
int kv_bs_dir_extrema(const double* d, KV_SPLINE* spline, KV_EXT_REC** ring, int* failed)
{
    if (failed) *failed = 0;
    if (ring) *ring = nullptr;
    if (!d || !spline || !ring || !spline->node0 || !spline->noden || spline->m < 1) return -2;
    const int r = walk(d, spline, ring, spline->m == 1);
    if (r != 0 && failed) *failed = 1;
    return r;
}

int kv_bs_dir_extrema_lin(const double* d, KV_SPLINE* spline, KV_EXT_REC** ring)
{
    if (ring) *ring = nullptr;
    if (!d || !spline || !ring || !spline->node0 || !spline->noden || spline->m != 1) return -2;
    return walk(d, spline, ring, true);
}
