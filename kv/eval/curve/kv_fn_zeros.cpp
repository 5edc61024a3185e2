// kv_fn_zeros.cpp: zeros of scalar B-spline functions span by span, the
// sign of each span read from its control values where they decide it and
// from the Bernstein roots of its Bezier form where they do not.
#include "kv/eval/curve/kv_fn_zeros.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/curve/kv_node.h"
#include "kv/eval/numeric/kv_scratch.h"
#include "kv/eval/numeric/kv_zeroin.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"

namespace {

// The three arrays are shared by all routines here and grow together. kv_bez_eval overwrites
// g_work on each call, while kv_bs_fn_zeros keeps a span's coefficients in g_coef and its roots in
// g_root.
double* g_coef = nullptr;  // span coefficients
double* g_work = nullptr;  // de Casteljau values
double* g_root = nullptr;  // roots
int g_size = 0;            // doubles in each array
bool g_registered = false;

// A derivative root where |f| is within this many machine epsilons of the
// largest coefficient is a touching root: rounding keeps f from reaching 0
// exactly at a double root that is not a binary fraction.
constexpr double kTouchEps = 16.0;
// A line's root this close to an end of [0, 1] is that end.
constexpr double kEndSnap = 1e-10;

// Carries the coefficients and degree through the void pointer of kv_zeroin to bez_cb; c is
// borrowed.
struct BezRec {
    const double* c;
    int n;
};

double bez_cb(double t, void* data)
{
    const BezRec* r = static_cast<const BezRec*>(data);
    double v = 0.0;
    kv_bez_eval(t, r->c, r->n, &v, nullptr);
    return v;
}

int sgn_fn_zeros(double x)
{
    return x > 0.0 ? 1 : (x < 0.0 ? -1 : 0);
}

// The root of the degree-2 polynomial inside (lo, hi), or NaN.
double quad_root(const double* c, double lo, double hi)
{
    // Power-basis form A t^2 + B t + C of the Bernstein coefficients. For c = (-1, -1, 3) it is 4
    // t^2 - 1.
    const double A = c[0] - 2.0 * c[1] + c[2], B = 2.0 * (c[1] - c[0]), C = c[0];
    double r[2] = {NAN, NAN};
    if (A == 0.0) {
        if (B != 0.0) r[0] = -C / B;
    } else {
        const double disc = B * B - 4.0 * A * C;
        if (disc >= 0.0) {
            // Adding the square root with B's own sign avoids cancellation; the second root then
            // follows from the product of the roots, C / A. In the example q = -2, giving -0.5 and
            // 0.5.
            const double q = -0.5 * (B + std::copysign(std::sqrt(disc), B));
            r[0] = q / A;
            if (q != 0.0) r[1] = C / q;
        }
    }
    // An entry left at NaN fails both comparisons, so it is never returned.
    for (double x : r)
        if (x > lo && x < hi) return x;
    return NAN;
}

}  // namespace

// Doubles as the cleanup handler and the release step when the pool grows. Clearing g_registered
// makes a later use register the handler again.
void kv_bez_roots_pool_free()
{
    kv_free(&g_coef, sizeof(double) * static_cast<size_t>(g_size));
    kv_free(&g_work, sizeof(double) * static_cast<size_t>(g_size));
    kv_free(&g_root, sizeof(double) * static_cast<size_t>(g_size));
    g_size = 0;
    g_registered = false;
}

// Makes room for degree n, at least 11 doubles per array, and does not shrink. Growing discards
// the contents and moves the arrays, so a pointer into the pool survives only calls of a degree
// that already fits. 0, or -1 on failure.
int kv_bez_roots_pool(int n)
{
    const int want = std::max(n, 10) + 1;
    if (want <= g_size) return 0;
    if (!g_registered) {
        if (kv_add_cleanup(kv_bez_roots_pool_free) != 0) return -1;
        g_registered = true;
    }
    // All three new arrays are obtained before the old ones are released, so a failed allocation
    // leaves the existing pool usable.
    double* c = static_cast<double*>(kv_alloc_array(static_cast<size_t>(want), sizeof(double)));
    double* w = static_cast<double*>(kv_alloc_array(static_cast<size_t>(want), sizeof(double)));
    double* r = static_cast<double*>(kv_alloc_array(static_cast<size_t>(want), sizeof(double)));
    if (!c || !w || !r) {
        kv_free(&c, 0);
        kv_free(&w, 0);
        kv_free(&r, 0);
        return -1;
    }
    // The handler is still registered while the pool grows; restoring the flag keeps it from being
    // added a second time.
    const bool registered = g_registered;
    kv_bez_roots_pool_free();
    g_registered = registered;
    g_coef = c;
    g_work = w;
    g_root = r;
    g_size = want;
    return 0;
}

// De Casteljau on a copy of c, stopped when two points remain: their difference times n is the
// derivative and their blend the value. For c = (0, 0, 1) at t = 0.5 they are 0 and 0.5, so the
// derivative is 1 and the value 0.25. Either output may be null.
int kv_bez_eval(double t, const double* c, int n, double* value, double* deriv)
{
    if (!c || n < 0 || kv_bez_roots_pool(n) != 0) return -1;
    double* b = g_work;
    for (int i = 0; i <= n; ++i) b[i] = c[i];
    const double s = 1.0 - t;
    for (int k = n; k > 1; --k)
        for (int i = 0; i < k; ++i) b[i] = s * b[i] + t * b[i + 1];
    if (deriv) *deriv = n > 0 ? n * (b[1] - b[0]) : 0.0;
    if (value) *value = n > 0 ? s * b[0] + t * b[1] : b[0];
    return 0;
}

// Finds the root of a polynomial that changes sign over [a, b], returning an end at once if it is
// an exact zero. The result -1 means no sign change or a failed evaluation; it cannot be confused
// with a root, since callers work in [0, 1].
double kv_bez_root_refine(double a, double b, const double* c, int n)
{
    // About as many halvings as machine precision has bits, plus 10, and at least 60.
    const int limit = std::max(60, static_cast<int>(std::fabs(std::log2(kv_eps / 2))) + 10);
    double fa = 0, da = 0, fb = 0, db = 0;
    if (kv_bez_eval(a, c, n, &fa, &da) != 0 || kv_bez_eval(b, c, n, &fb, &db) != 0) return -1.0;
    if (fa == 0.0) return a;
    if (fb == 0.0) return b;
    if (sgn_fn_zeros(fa) == sgn_fn_zeros(fb)) return -1.0;
    // From here on f has the sign slo at lo and the opposite sign at hi; each update replaces the
    // end whose sign matches, so the root stays bracketed.
    double lo = a, hi = b;
    const int slo = sgn_fn_zeros(fa);
    // The closed form gives either an exact zero or a point close to the root, which then tightens
    // one end of the bracket for the iteration.
    if (n == 2) {
        const double q = quad_root(c, lo, hi);
        if (q == q) {
            double fq = 0;
            kv_bez_eval(q, c, n, &fq, nullptr);
            if (fq == 0.0) return q;
            (sgn_fn_zeros(fq) == slo ? lo : hi) = q;
        }
    }
    // Safeguarded Newton from the end with the smaller |f|.
    double x = std::fabs(fa) < std::fabs(fb) ? a : b;
    double fx = 0, dx = 0, step = b - a;
    kv_bez_eval(x, c, n, &fx, &dx);
    for (int it = 0; it < limit && fx != 0.0; ++it) {
        // A zero derivative gives NaN, which fails the bracket test below and so leads to
        // bisection. A Newton step is also refused when it is longer than half the step before,
        // which keeps slow or oscillating sequences from using up the limit.
        double next = dx != 0.0 ? x - fx / dx : NAN;
        if (!(next > lo && next < hi) || std::fabs(next - x) > 0.5 * std::fabs(step))
            next = 0.5 * (lo + hi);
        step = next - x;
        x = next;
        kv_bez_eval(x, c, n, &fx, &dx);
        if (fx == 0.0) break;
        (sgn_fn_zeros(fx) == slo ? lo : hi) = x;
        if (std::fabs(step) <= std::fabs(x) * kv_eps / 2 || hi - lo <= std::fabs(x) * kv_eps) break;
    }
    // Still a noticeable residual after the loop: the remaining bracket goes to kv_zeroin,
    // provided its ends have strictly opposite signs.
    if (fx != 0.0 && std::fabs(fx) > kv_eps * std::min(std::fabs(fa), std::fabs(fb)) && lo < hi) {
        double flo = 0, fhi = 0;
        kv_bez_eval(lo, c, n, &flo, nullptr);
        kv_bez_eval(hi, c, n, &fhi, nullptr);
        if (sgn_fn_zeros(flo) * sgn_fn_zeros(fhi) < 0) {
            BezRec rec = {c, n};
            x = kv_zeroin(lo, hi, std::fabs(x) * kv_eps / 2, bez_cb, &rec);
        }
    }
    return x;
}

// Roots in ascending order, found by searching the derivative first: between its neighbouring
// roots the polynomial is monotone and crosses zero at most once. Returns the count, or -1 on
// failure. c and *np are changed when the degree drops, so a caller needing the original
// coefficients must reload them.
int kv_bez_roots(double* c, int* np, double* roots)
{
    if (!c || !np || !roots || *np < 1) return 0;
    int n = *np;
    // A zero third difference means the cubic is a degree-raised quadratic, whose middle
    // coefficient is recovered here. For (0, 0, 1, 3) it is (3 * 1 - 0 - 3) / 4 = 0, giving (0, 0,
    // 3), which is 3 t^2.
    if (n == 3 && c[3] - 3 * c[2] + 3 * c[1] - c[0] == 0.0) {
        c[1] = (3 * (c[1] + c[2]) - c[0] - c[3]) / 4;
        c[2] = c[3];
        n = 2;
    }
    if (n == 2 && c[0] - 2 * c[1] + c[2] == 0.0) {
        c[1] = c[2];
        n = 1;
    }
    *np = n;
    int count = 0;
    if (c[0] == 0.0) {
        roots[count++] = 0.0;
        if (n == 1) return 1;
        // Looks for the first nonzero coefficient. If only the last one is nonzero the function is
        // a multiple of t^n, and if no later coefficient has the opposite sign it keeps one sign
        // inside (0, 1); in both cases the root at 0 is the whole answer.
        int k = 0;
        while (k <= n && c[k] == 0.0) ++k;
        if (k >= n) return 1;
        bool turns = false;
        for (int i = k + 1; i <= n; ++i) turns = turns || sgn_fn_zeros(c[i]) == -sgn_fn_zeros(c[k]);
        if (!turns) return 1;
    }
    if (n == 1) {
        if (c[1] == c[0]) return count;
        // Zero of the line from c[0] to c[1]: for (1, -3) it is 1 / 4. A zero c[1] is given as
        // exactly 1 without dividing.
        double r = c[1] == 0.0 ? 1.0 : c[0] / (c[0] - c[1]);
        if (std::fabs(r) <= kEndSnap) r = 0.0;
        if (std::fabs(r - 1.0) <= kEndSnap) r = 1.0;
        if (r >= 0.0 && r <= 1.0 && !(count > 0 && r == 0.0)) roots[count++] = r;
        return count;
    }
    double big = 0.0, least = HUGE_VAL;
    bool one_sign = true;
    for (int i = 0; i <= n; ++i) {
        big = std::max(big, std::fabs(c[i]));
        least = std::min(least, std::fabs(c[i]));
        one_sign = one_sign && sgn_fn_zeros(c[i]) == sgn_fn_zeros(c[0]);
    }
    // Coefficients of one sign bound the polynomial away from 0 by the
    // least of them (a convex sum): no crossing, and no touch while that
    // stays clear of the touch level.  Derivatives of high degree mostly
    // end here, before their own derivatives are searched.
    if (count == 0 && one_sign && least > 2.0 * kTouchEps * kv_eps * big) return 0;
    KV_SCRATCH<11> d(static_cast<size_t>(n) + 1), dr(static_cast<size_t>(n) + 1);
    if (!d.data() || !dr.data() || kv_bez_roots_pool(n) != 0) return -1;
    // The factor n of the true derivative is left out, since scaling does not move roots. The
    // recursion works on this copy, loses a degree each time and ends at a line at the latest.
    for (int k = 0; k < n; ++k) d.data()[k] = c[k + 1] - c[k];
    int dn = n - 1;
    const int nd = kv_bez_roots(d.data(), &dn, dr.data());
    if (nd < 0) return -1;
    const double touch = kTouchEps * kv_eps * big;
    // Left end of the current monotone piece and the value there.
    double x0 = 0.0, f0 = c[0];
    // The derivative's roots inside (0, 1), then 1.
    for (int i = 0; i <= nd; ++i) {
        const bool at_end = i == nd;
        const double x = at_end ? 1.0 : dr.data()[i];
        if (!at_end && !(x > x0 && x < 1.0)) continue;
        double fx = 0.0;
        if (kv_bez_eval(x, c, n, &fx, nullptr) != 0) return -1;
        // Setting the value to 0 records the touch at x and also disables the sign test of the
        // next piece, so rounding cannot yield a second root beside it. For (1, -1, 1), the
        // derivative root 0.5 gives the single double root 0.5.
        if (!at_end && std::fabs(fx) <= touch) fx = 0.0;
        if (fx == 0.0) {
            if (count == 0 || roots[count - 1] < x) roots[count++] = x;
        } else if (f0 != 0.0 && sgn_fn_zeros(f0) != sgn_fn_zeros(fx)) {
            const double r = kv_bez_root_refine(x0, x, c, n);
            if (r >= 0.0 && (count == 0 || roots[count - 1] < r)) roots[count++] = r;
        }
        x0 = x;
        f0 = fx;
    }
    return count;
}

// Lengths of the runs ending at the newest value. Only the zero run uses tol; an exact 0 extends
// both sign runs. Feeding 1, 0, -2 leaves nonneg at 1, 2, 0 and nonpos at 0, 1, 2.
int kv_fn_sign_runs(double x, double tol, int* zero, int* nonneg, int* nonpos)
{
    *zero = std::fabs(x) <= tol ? *zero + 1 : 0;
    if (x > 0.0) {
        ++*nonneg;
        *nonpos = 0;
    } else if (x < 0.0) {
        *nonneg = 0;
        ++*nonpos;
    } else {
        ++*nonneg;
        ++*nonpos;
    }
    return 0;
}

// Appends a zero-filled record after the last one reachable from zero, or starts a chain when zero
// is null. On null the existing chain is unchanged.
KV_FN_ZERO* kv_fn_zero_add(KV_FN_ZERO* zero)
{
    KV_FN_ZERO* z = static_cast<KV_FN_ZERO*>(kv_alloc_zero(1, sizeof(KV_FN_ZERO)));
    if (!z) return nullptr;
    if (zero) {
        while (zero->next) zero = zero->next;
        zero->next = z;
        z->prev = zero;
    }
    return z;
}

// Accepts any record of the chain, since it first walks back to the head. Returns 1 when there is
// nothing to free.
int kv_fn_zeros_free(KV_FN_ZERO** zero)
{
    if (!zero || !*zero) return 1;
    KV_FN_ZERO* z = *zero;
    while (z->prev) z = z->prev;
    while (z) {
        KV_FN_ZERO* next = z->next;
        kv_free(&z, sizeof(KV_FN_ZERO));
        z = next;
    }
    *zero = nullptr;
    return 0;
}

namespace {

// The chain under construction; any failed allocation marks it failed.
struct Chain {
    KV_FN_ZERO* head = nullptr;
    KV_FN_ZERO* tail = nullptr;
    bool failed = false;

    KV_FN_ZERO* add(double t, int where, int contact, int isolated)
    {
        // After one failure further additions do nothing, so the span loop can go on and test the
        // flag once at the end.
        if (failed) return nullptr;
        KV_FN_ZERO* z = kv_fn_zero_add(tail);
        if (!z) {
            failed = true;
            return nullptr;
        }
        if (!head) head = z;
        tail = z;
        z->t = t;
        z->where = where;
        z->contact = contact;
        z->isolated = isolated;
        return z;
    }
    // A zero already recorded at t (the end of the span before) takes the
    // new sign after it instead of a second record.
    void isolated(double t, int where, int before, int after)
    {
        // Exact comparison is enough because kv_bs_fn_zeros replaces roots close to a knot by the
        // knot value itself. The sign before stays as the earlier span recorded it.
        if (tail && tail->t == t) {
            if (tail->isolated || tail->after == 0) tail->after = after;
            return;
        }
        if (KV_FN_ZERO* z = add(t, where, 0, 1)) {
            z->before = before;
            z->after = after;
        }
    }
    // Stores a stretch of zeros as two records, its start and its end, both with contact 2.
    // Adjoining stretches leave two records at the shared knot, which kv_bs_fn_zeros removes
    // afterwards.
    void interval(double ta, int wa, double tb, int wb)
    {
        if (tail && tail->t == ta && tail->isolated) {
            // The isolated zero found at the start knot opens the interval.
            tail->isolated = 0;
            tail->contact = 2;
            tail->where = wa;
            tail->after = 0;
        } else {
            add(ta, wa, 2, 0);
        }
        add(tb, wb, 2, 0);
    }
    void unlink(KV_FN_ZERO* z)
    {
        (z->prev ? z->prev->next : head) = z->next;
        (z->next ? z->next->prev : tail) = z->prev;
        kv_free(&z, sizeof(KV_FN_ZERO));
    }
};

// Sign of the function just before a zero: a rising slope means it was negative, and with a flat
// slope the second derivative gives the same sign on both sides. -99 stands for undecided. With d1
// = 2, this gives -1 and after_rule gives 1.
int before_rule(double d1, double d2)
{
    if (d1 != 0.0) return d1 <= 0.0 ? 1 : -1;
    if (d2 != 0.0) return d2 <= 0.0 ? -1 : 1;
    return -99;
}

int after_rule(double d1, double d2)
{
    if (d1 != 0.0) return d1 <= 0.0 ? -1 : 1;
    if (d2 != 0.0) return d2 <= 0.0 ? -1 : 1;
    return -99;
}

// Value and derivatives of F at t from the span at `span`.
bool eval_on(KV_SPLINE* F, KV_NODE* span, double t, double* v)
{
    double* out[3] = {v, v + 1, v + 2};
    v[2] = 0.0;
    F->node = span;
    return kv_eval_bs_span(t, 2, F, out) == 0;
}

// The scalar function: f's first coordinate, homogeneous when rational.
KV_SPLINE* scalar_of_fn_zeros(KV_SPLINE* f)
{
    KV_SPLINE* F = kv_bs_same_knots(f, 1, nullptr, nullptr, KV_BS_GENERAL, f->rat ? -1 : 0, f->form, 0.0);
    if (!F) return nullptr;
    KV_NODE* s = f->node0;
    KV_NODE* d = F->node0;
    for (int i = 0; i < f->n + f->m && s && d; ++i, s = s->next, d = d->next) {
        const double w = f->rat ? s->Pw[f->dim] : 1.0;
        // With rat == 1 the stored coordinate is Euclidean and is multiplied by its weight; with
        // -1 it is already homogeneous and is copied. The result is a new spline that
        // kv_bs_fn_zeros frees.
        d->Pw[0] = f->rat == 1 ? s->Pw[0] * w : s->Pw[0];
        if (f->rat) d->Pw[1] = w;
    }
    F->node = F->node0;
    return F;
}

}  // namespace

// Handles each nonempty span by the cheapest test that decides it, then joins intervals across
// knots and sets the order of contact. Null means no zeros, bad input or failure; only failure
// sets *failed_out to 1. The caller owns the chain returned.
KV_FN_ZERO* kv_bs_fn_zeros(KV_SPLINE* f, int* failed_out)
{
    int local = 0;
    int& failed_st = failed_out ? *failed_out : local;
    failed_st = 0;
    if (!f || !f->node0 || !f->noden || f->dim < 1 || f->m < 1) return nullptr;
    const int m = f->m, count = f->n + f->m;
    // Control values of f (Euclidean) decide the box.
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    {
        KV_NODE* nd = f->node0;
        for (int i = 0; i < count && nd; ++i, nd = nd->next) {
            const double x = f->rat == -1 ? nd->Pw[0] / nd->Pw[f->dim] : nd->Pw[0];
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
    }
    // Zero tolerance for values, growing with their range but not below that of a range of 1:
    // control values from -1 to 3 give 4 sqrt(kv_eps).
    const double eps = std::sqrt(kv_eps) * std::max(hi - lo, 1.0);
    // A spline stays within the range of its control values, so one lying wholly beyond the
    // tolerance on one side has no zero.
    if (lo > eps || hi < -eps) return nullptr;
    const double t_first = *f->node0->t, t_last = *f->noden->t;
    Chain ch;
    if (lo >= -eps && hi <= eps) {
        ch.interval(t_first, -2, t_last, 2);
        if (ch.failed) {
            kv_fn_zeros_free(&ch.head);
            failed_st = 1;
        }
        return ch.head;
    }
    // Reserving degree m now keeps g_coef and g_root in place during the span loop, where no later
    // request is larger.
    if (kv_bez_roots_pool(m) != 0) {
        failed_st = 1;
        return nullptr;
    }
    KV_SPLINE* F = scalar_of_fn_zeros(f);
    if (!F) {
        failed_st = 1;
        return nullptr;
    }
    std::vector<double> c(static_cast<size_t>(count));
    {
        KV_NODE* nd = F->node0;
        for (int i = 0; i < count && nd; ++i, nd = nd->next) c[static_cast<size_t>(i)] = nd->Pw[0];
    }
    int spans = 0;
    for (KV_NODE* nd = F->node0; nd != F->noden; nd = nd->next) spans += *nd->next->t > *nd->t;
    const bool single = spans == 1 && kv_node_mult(F->node0) == m && kv_node_mult(F->noden) == m;
    KV_SPLINE* bez = nullptr;
    bool failed = false;

    // Z, P2 and N2 are runs of near-zero, nonnegative and nonpositive control values up to the
    // newest one; P1 and N1 are the sign runs among the values that act at the knot just reached.
    int Z = 0, P1 = 0, N1 = 0;
    const int E = kv_node_mult(F->node0);
    int fed = 0;
    // At a knot of multiplicity E only m - E + 1 control values act. For m = 3 and E = 3 that is
    // the first alone, the next two follow below, and the fourth is fed inside the loop.
    for (; fed <= m - E && fed < count; ++fed) kv_fn_sign_runs(c[static_cast<size_t>(fed)], eps, &Z, &P1, &N1);
    int P2 = P1, N2 = N1;
    // When all values acting at the knot are near zero, clearing the runs forces the knot to be
    // evaluated later.
    if (m - E < Z) P1 = N1 = 0;
    for (; fed <= m - 1 && fed < count; ++fed) kv_fn_sign_runs(c[static_cast<size_t>(fed)], eps, &Z, &P2, &N2);

    int Lp = E;
    int idx = 0;
    for (KV_NODE* nd = F->node0; nd != F->noden && !failed;) {
        // The span at position idx depends on c[idx] to c[idx + m], so each step adds one value
        // and a run longer than m covers the whole span.
        if (idx + m < count) kv_fn_sign_runs(c[static_cast<size_t>(idx + m)], eps, &Z, &P2, &N2);
        // Empty spans at a repeated knot are passed over, but their control values must still
        // enter the runs.
        while (nd != F->noden && *nd->next->t == *nd->t) {
            nd = nd->next;
            ++idx;
            if (nd != F->noden && idx + m < count)
                kv_fn_sign_runs(c[static_cast<size_t>(idx + m)], eps, &Z, &P2, &N2);
        }
        if (nd == F->noden) break;
        const double ta = *nd->t, tb = *nd->next->t;
        const double tau = (tb - ta) * kv_eps;
        const int L = kv_node_mult(nd->next);
        const int wa = ta == t_first ? -2 : -1, wb = tb == t_last ? 2 : 1;
        // Kept for the test at the start knot; P1 and N1 are then recomputed for the end knot.
        // With m = 3, L = 1 and P2 = 5, P1 becomes 3, and 3 + 1 > 3 shows that the knot needs no
        // evaluation.
        const int oldP1 = P1, oldN1 = N1;
        if (m - L < Z) {
            P1 = N1 = 0;
        } else {
            P1 = std::min(m - L + 1, P2);
            N1 = std::min(m - L + 1, N2);
        }
        double va[3], vb[3];
        if (Z > m) {
            ch.interval(ta, wa, tb, wb);
        } else if (P2 > m || N2 > m) {
            // The whole span has one weak sign, so zeros are looked for only at its two knots, and
            // only at those whose own control values do not settle the matter.
            const int side = P2 > m ? 1 : -1;
            if (oldP1 + Lp <= m && oldN1 + Lp <= m) {
                if (!eval_on(F, nd, ta, va)) failed = true;
                if (!failed && std::fabs(va[0]) <= eps) ch.isolated(ta, wa, before_rule(va[1], va[2]), side);
            }
            if (!failed && P1 + L <= m && N1 + L <= m) {
                if (!eval_on(F, nd, tb, vb)) failed = true;
                if (!failed && std::fabs(vb[0]) <= eps) ch.isolated(tb, wb, side, after_rule(vb[1], vb[2]));
            }
        } else {
            F->node = nd;
            // Takes the previous span's Bezier curve and yields the one for this span; bez keeps
            // the last good result, which is freed after the loop.
            KV_SPLINE* got = kv_bs_span_to_bez(F, bez);
            if (!got) {
                failed = true;
                break;
            }
            bez = got;
            double* bc = g_coef;
            double blo = HUGE_VAL, bhi = -HUGE_VAL;
            {
                KV_NODE* b = bez->node0;
                for (int j = 0; j <= m; ++j, b = b->next) {
                    bc[j] = b->Pw[0];
                    // The box uses Euclidean values, while bc holds the homogeneous numerators
                    // whose roots are searched.
                    const double x = F->rat ? b->Pw[0] / b->Pw[1] : b->Pw[0];
                    blo = std::min(blo, x);
                    bhi = std::max(bhi, x);
                }
            }
            int nr = 0;
            bool search = false;
            if (single) {
                search = true;
            } else if (blo >= -eps && bhi <= eps) {
                ch.interval(ta, wa, tb, wb);
            } else if (blo > eps || bhi < -eps) {
            } else if (std::fabs(blo) <= eps || std::fabs(bhi) <= eps) {
                // The box reaches zero only at its edge. If no inner coefficient is near zero the
                // curve can touch zero only at its ends, so (0, 1, 2, 3) gives the root 0 without
                // a search.
                for (int j = 1; j < m; ++j) search = search || std::fabs(bc[j]) <= eps;
                if (!search) {
                    if (std::fabs(bc[0]) <= eps) g_root[nr++] = 0.0;
                    if (std::fabs(bc[m]) <= eps) g_root[nr++] = 1.0;
                }
            } else {
                search = true;
            }
            // Saved before the root search may reduce bc in place; they give the sign ahead of the
            // first root and behind the last one.
            const double c0 = bc[0], cm = bc[m];
            if (search) {
                int deg = m;
                nr = kv_bez_roots(bc, &deg, g_root);
                if (nr < 0) failed = true;
                // The coefficients may have been reduced in place.
                KV_NODE* b = bez->node0;
                for (int j = 0; j <= m; ++j, b = b->next) bc[j] = b->Pw[0];
            }
            int prev_after = 0;
            for (int i = 0; i < nr && !failed; ++i) {
                const double r = g_root[i];
                double t = ta + (tb - ta) * r;
                int where = 0;
                // A root within rounding of a knot takes the knot's exact value, on which the
                // matching of records in Chain depends.
                if (r == 0.0 || t - ta <= tau) {
                    t = ta;
                    where = wa;
                } else if (r == 1.0 || tb - t <= tau) {
                    t = tb;
                    where = wb;
                }
                int before = 0, after = 0;
                if (i == 0) {
                    if (t == ta) {
                        // At the start knot there is no part of this span to the left, so the sign
                        // before is inferred from derivatives.
                        failed = !eval_on(F, nd, ta, va);
                        before = before_rule(va[1], va[2]);
                    } else {
                        before = c0 > 0.0 ? 1 : -1;
                    }
                } else {
                    before = prev_after;
                }
                if (i + 1 == nr) {
                    if (t < tb) {
                        after = cm > 0.0 ? 1 : -1;
                    } else {
                        failed = failed || !eval_on(F, nd, tb, vb);
                        after = after_rule(vb[1], vb[2]);
                    }
                } else {
                    double mid[3];
                    // Between two roots the sign is constant, so one sample halfway to the next
                    // root gives it.
                    const double tn = ta + (tb - ta) * g_root[i + 1];
                    failed = failed || !eval_on(F, nd, 0.5 * (t + std::min(tn, tb)), mid);
                    after = mid[0] > 0.0 ? 1 : (mid[0] < 0.0 ? -1 : -99);
                }
                ch.isolated(t, where, before, after);
                prev_after = after;
            }
        }
        Lp = L;
        nd = nd->next;
        ++idx;
    }
    failed = failed || ch.failed;
    // One interval runs on across a knot.
    for (KV_FN_ZERO* z = ch.head; z && z->next && !failed;) {
        KV_FN_ZERO* n = z->next;
        // An interval ending at a knot meets one starting there, so both inner records go: zeros
        // over [0, 1] and [1, 2] leave just 0 and 2. The scan resumes at the remaining end, which
        // may join a further interval.
        if (!z->isolated && z->where == 1 && !n->isolated && n->t == z->t && n->where == -1) {
            KV_FN_ZERO* after = n->next;
            ch.unlink(z);
            ch.unlink(n);
            z = after;
            continue;
        }
        z = n;
    }
    // Order of contact of the isolated zeros.
    for (KV_FN_ZERO* z = ch.head; z && !failed; z = z->next) {
        if (z->contact != 0) continue;
        // Picks the last nonempty span starting at or before the zero, so a zero at an inner knot
        // is judged from the right-hand span and one at the curve's end from the last span.
        KV_NODE* span = F->node0;
        for (KV_NODE* nd = F->node0; nd != F->noden; nd = nd->next)
            if (*nd->next->t > *nd->t && *nd->t <= z->t) span = nd;
        double v[3];
        if (!eval_on(F, span, z->t, v)) {
            failed = true;
            break;
        }
        // Contact stays 0 for a clear slope; a flat slope gives 1 when the second derivative is
        // clearly nonzero and 2 otherwise.
        if (std::fabs(v[1]) <= kv_sqrt_eps) z->contact = std::fabs(v[2]) > kv_sqrt_eps ? 1 : 2;
    }
    kv_bez_free(&bez);
    kv_bs_free(&F);
    if (failed) {
        // Frees the partial chain and nulls its head, so a failed call returns null.
        kv_fn_zeros_free(&ch.head);
        failed_st = 1;
    }
    return ch.head;
}
