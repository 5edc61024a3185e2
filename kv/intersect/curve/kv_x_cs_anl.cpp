// kv_x_cs_anl.cpp: analytic curve spans against surfaces.
#include "kv/intersect/curve/kv_x_cs_anl.h"

#include <algorithm>
#include <cmath>

#include "kv/construct/curve/kv_bs_end.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/surface/kv_srf_iso.h"
#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/curve/kv_bs_prc.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/numeric/kv_heap_sort.h"
#include "kv/eval/numeric/kv_v_value.h"
#include "kv/eval/locate/kv_pt_srf_ep.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/eval/locate/kv_srf_newton.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/intersect/curve/kv_ccxd.h"
#include "kv/intersect/curve/kv_ply_plane.h"
#include "kv/intersect/curve/kv_span_cand.h"
#include "kv/intersect/ssi/kv_srf_pole.h"
#include "kv/intersect/curve/kv_xcc_direct.h"
#include "kv/intersect/curve/kv_xcs_pts.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_ring.h"
#include "kv/object/base/kv_vec.h"

namespace {

constexpr double kPtol = 1e-10;
constexpr int kListRoom = 134;
constexpr int kMaxDepth = 44;

// Doubles on the stack for the common degrees, from the kernel heap beyond.
template <size_t N> class Scratch {
public:
    explicit Scratch(size_t n) : n_(n)
    {
        p_ = n <= N ? buf_ : static_cast<double*>(kv_alloc_array(n, sizeof(double)));
    }
    ~Scratch()
    {
        if (p_ && p_ != buf_) kv_free(&p_, n_ * sizeof(double));
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    double* get() { return p_; }

private:
    double buf_[N];
    double* p_;
    size_t n_;
};

struct Poly {
    double* c;
    int deg;
};

// Binomial coefficients by table for the degrees the products reach
// mostly; the kernel's own beyond.
constexpr int kBinomRowsAnl = 41;
struct BinomTableAnl {
    double t[kBinomRowsAnl][kBinomRowsAnl];
};
constexpr BinomTableAnl make_binom_anl()
{
    BinomTableAnl b{};
    for (int i = 0; i < kBinomRowsAnl; ++i) {
        b.t[i][0] = b.t[i][i] = 1.0;
        for (int j = 1; j < i; ++j) b.t[i][j] = b.t[i - 1][j - 1] + b.t[i - 1][j];
    }
    return b;
}
constexpr BinomTableAnl kBinomAnl = make_binom_anl();
double binom_anl(int n, int k)
{
    return n < kBinomRowsAnl ? kBinomAnl.t[n][k] : kv_binom(n, k);
}

// Polynomials of one span in Bernstein form on [0, 1], carved from one
// arena: each slot holds 8m + 2 coefficients, enough for every product the
// workers form.  The Bernstein form keeps the roots of the high degrees
// (a rational degree-9 span makes a torus polynomial of degree 36) that the
// power form loses to cancellation.
class SpanPolys {
public:
    static constexpr int kSlots = 40;
    // The root finder's levels and its de Casteljau row.
    static constexpr int kWork = kMaxDepth + 2;

    explicit SpanPolys(KV_SPLINE* span)
        : m_(span->m), room_(8 * span->m + 2),
          mem_(static_cast<size_t>(kSlots + kWork) * room_ + 4 * (static_cast<size_t>(span->m) + 1))
    {
        if (!mem_.get()) return;
        cv_ = mem_.get() + static_cast<size_t>(kSlots + kWork) * room_;
        kv_bs_get_cv4(span, cv_);
        dim_ = span->dim < 3 ? span->dim : 3;
        rat_ = span->rat;
        ok_ = true;
    }
    bool ok() const { return ok_; }

    // A fresh slot; past the last one the arena is marked spent and slot 0
    // handed out again, so nothing is written outside it.
    Poly slot()
    {
        if (used_ >= kSlots) {
            ok_ = false;
            used_ = 0;
        }
        Poly p{mem_.get() + static_cast<size_t>(used_++) * room_, -1};
        return p;
    }
    // The root finder's room beyond the slots.
    double* work() { return mem_.get() + static_cast<size_t>(kSlots) * room_; }
    int room() const { return room_; }
    // Euclidean control point i into E, its weight returned.
    double point(int i, double* E) const
    {
        const double* q = cv_ + 4 * i;
        const double w = rat_ ? q[dim_] : 1.0;
        const double f = rat_ == -1 ? 1.0 / w : 1.0;
        for (int k = 0; k < 3; ++k) E[k] = k < dim_ ? q[k] * f : 0.0;
        return w;
    }
    // The Bernstein coefficients w_i f(E_i).
    template <class F> Poly bern(F f)
    {
        Poly p = slot();
        double E[3];
        for (int i = 0; i <= m_; ++i) {
            const double w = point(i, E);
            p.c[i] = w * f(E);
        }
        p.deg = m_;
        return p;
    }
    // The smallest weight (1 when not rational).
    double min_weight() const
    {
        double w = 1.0;
        for (int i = 0; rat_ && i <= m_; ++i) w = i == 0 ? cv_[4 * i + dim_] : std::min(w, cv_[4 * i + dim_]);
        return w;
    }
    Poly weight()
    {
        if (!rat_) return constant(1.0, 0);
        return bern([](const double*) { return 1.0; });
    }
    Poly constant(double x, int deg)
    {
        Poly p = slot();
        for (int i = 0; i <= deg; ++i) p.c[i] = x;
        p.deg = deg;
        return p;
    }
    Poly mul(Poly a, Poly b)
    {
        Poly r = slot();
        r.deg = a.deg + b.deg;
        // The binomial rows of both factors in the root finder's room,
        // unused while polynomials are built.
        double* ba = work();
        double* bb = ba + room_;
        for (int i = 0; i <= a.deg; ++i) ba[i] = binom_anl(a.deg, i);
        for (int i = 0; i <= b.deg; ++i) bb[i] = binom_anl(b.deg, i);
        for (int k = 0; k <= r.deg; ++k) {
            double sum = 0.0;
            for (int i = std::max(0, k - b.deg); i <= std::min(a.deg, k); ++i)
                sum += ba[i] * bb[k - i] * a.c[i] * b.c[k - i];
            r.c[k] = sum / binom_anl(r.deg, k);
        }
        return r;
    }
    Poly add(Poly a, Poly b, double sb = 1.0)
    {
        if (a.deg < b.deg) a = mul(a, constant(1.0, b.deg - a.deg));
        if (b.deg < a.deg) b = mul(b, constant(1.0, a.deg - b.deg));
        Poly r = slot();
        r.deg = a.deg;
        for (int i = 0; i <= r.deg; ++i) r.c[i] = a.c[i] + sb * b.c[i];
        return r;
    }
    Poly sub(Poly a, Poly b) { return add(a, b, -1.0); }
    // X^2 + Y^2 with X, Y the coordinates about the line through A along D
    // in the frame of kv_v_perp_frame.
    Poly radial2(const double* A, const double* D)
    {
        double w[3], e1[3], e2[3];
        kv_v_perp_frame(D, w, e1, e2);
        const Poly X = bern([&](const double* E) { return kv_v_difdot(E, A, e1, 3); });
        const Poly Y = bern([&](const double* E) { return kv_v_difdot(E, A, e2, 3); });
        return add(mul(X, X), mul(Y, Y));
    }
    Poly scale(double s, Poly a)
    {
        Poly r = slot();
        r.deg = a.deg;
        for (int i = 0; i <= r.deg; ++i) r.c[i] = s * a.c[i];
        return r;
    }
    Poly diff(Poly a)
    {
        if (a.deg < 1) return constant(0.0, 0);
        Poly r = slot();
        r.deg = a.deg - 1;
        for (int i = 0; i <= r.deg; ++i) r.c[i] = a.deg * (a.c[i + 1] - a.c[i]);
        return r;
    }

private:
    int m_, room_;
    Scratch<4096> mem_;
    double* cv_ = nullptr;
    int dim_ = 3, rat_ = 0, used_ = 0;
    bool ok_ = false;
};

// de Casteljau: the value at s; with halves, b is split at s into left
// (in place of b's copy) and right.
double casteljau(const double* b, int n, double s, double* left, double* right, double* tmp)
{
    for (int i = 0; i <= n; ++i) tmp[i] = b[i];
    for (int r = 1; r <= n; ++r) {
        if (left) left[r - 1] = tmp[0];
        if (right) right[n - r + 1] = tmp[n - r + 1];
        for (int i = 0; i <= n - r; ++i) tmp[i] = (1 - s) * tmp[i] + s * tmp[i + 1];
    }
    if (left) left[n] = tmp[0];
    if (right) right[0] = tmp[0];
    return tmp[0];
}

struct RootSink {
    double* list;
    int cap, n;
    void add(double s)
    {
        for (int i = 0; i < n; ++i)
            if (std::fabs(list[i] - s) < kPtol) return;
        if (n < cap) list[n++] = s;
    }
};

// The value of b (degree n) at s by a Horner scheme in s / (1 - s) (or
// its mirror past the middle): linear in n where de Casteljau is
// quadratic, for the many values a root takes.
double bern_value_anl(const double* b, int n, double s)
{
    // f(s) = sum C(n,i) b_i s^i (1-s)^(n-i): from the end whose power of
    // the ratio stays at most 1.
    const bool low = s <= 0.5;
    const double big = low ? 1.0 - s : s, r = low ? s / big : (1.0 - s) / big;
    double acc = low ? b[n] : b[0], binom = 1.0;
    for (int j = 1; j <= n; ++j) {
        binom = binom * (n - j + 1) / j;
        acc = acc * r + binom * (low ? b[n - j] : b[j]);
    }
    double pw = 1.0;
    for (int i = 0; i < n; ++i) pw *= big;
    return acc * pw;
}

// The one root in (0, 1) of b (degree n) whose ends differ in sign:
// secant steps that keep the bracket (the end kept twice has its value
// halved), a halving whenever three steps did not halve the bracket,
// until the bracket's ends are neighbouring doubles (in closed form for a
// line).
double single_root(const double* b, int n, double* /*tmp*/)
{
    if (n == 1) return b[0] / (b[0] - b[1]);
    double lo = 0.0, hi = 1.0, flo = b[0], fhi = b[n];
    const bool neg0 = b[0] < 0;
    if (n == 2) {
        // A quadratic's root in closed form, kept only when it brackets the
        // sign change within one double (the stop rule below); else it
        // still narrows the bracket the steps start from.
        const double A = b[0] - 2.0 * b[1] + b[2], B = 2.0 * (b[1] - b[0]), C = b[0];
        double x = -1.0;
        const double disc = B * B - 4.0 * A * C;
        if (A == 0.0) {
            x = B != 0.0 ? -C / B : -1.0;
        } else if (disc >= 0.0) {
            const double q = -0.5 * (B + std::copysign(std::sqrt(disc), B));
            const double r1 = q / A, r2 = q != 0.0 ? C / q : -1.0;
            x = r1 > 0.0 && r1 < 1.0 ? r1 : r2;
        }
        if (x > 0.0 && x < 1.0) {
            const double fx = bern_value_anl(b, n, x);
            if (fx == 0.0) return x;
            const bool below = (fx < 0) == neg0;  // the root lies above x
            const double y = std::nextafter(x, below ? 1.0 : 0.0);
            const double fy = bern_value_anl(b, n, y);
            if (fy == 0.0) return y;
            if ((fy < 0) != (fx < 0)) return (x + y) / 2;
            if (below)
                lo = x, flo = fx;
            else
                hi = x, fhi = fx;
        }
    }
    int kept = 0;
    double width = hi - lo;
    for (int k = 0; k < 400; ++k) {
        const double mid = (lo + hi) / 2;
        if (mid <= lo || mid >= hi) break;
        double x = hi - fhi * (hi - lo) / (fhi - flo);
        if (k % 3 == 2) {
            if (hi - lo > 0.5 * width) x = mid;
            width = hi - lo;
        }
        if (!(x > lo && x < hi)) x = mid;
        const double fx = bern_value_anl(b, n, x);
        if (fx == 0.0) return x;
        if ((fx < 0) == neg0) {
            lo = x;
            flo = fx;
            if (kept == -1) fhi /= 2;
            kept = -1;
        } else {
            hi = x;
            fhi = fx;
            if (kept == 1) flo /= 2;
            kept = 1;
        }
    }
    return (lo + hi) / 2;
}

// Roots of the Bernstein polynomial b (degree n) on [a, c] of the unit
// interval: a single sign change of the coefficients with opposite ends is
// bisected; more are split in half; a piece narrower than 1e-12 that still
// changes sign holds a multiple root.  Each level keeps its half in
// `level` (n + 1 doubles per level below); tmp is n + 1 doubles.
void bern_roots(const double* b, int n, double a, double c, RootSink* out, double* level,
                double* tmp, int depth)
{
    int changes = 0, last = 0;
    for (int i = 0; i <= n; ++i) {
        const int sg = b[i] > 0 ? 1 : b[i] < 0 ? -1 : 0;
        if (sg && last && sg != last) ++changes;
        if (sg) last = sg;
    }
    if (b[0] == 0.0) out->add(a);
    if (b[n] == 0.0) out->add(c);
    if (changes == 0) return;
    if (c - a < 1e-12 || depth >= kMaxDepth) {
        out->add((a + c) / 2);
        return;
    }
    if (changes == 1 && b[0] != 0.0 && b[n] != 0.0) {
        out->add(a + (c - a) * single_root(b, n, tmp));
        return;
    }
    const double m = (a + c) / 2;
    double* next = level + (n + 1);
    casteljau(b, n, 0.5, level, nullptr, tmp);
    bern_roots(level, n, a, m, out, next, tmp, depth + 1);
    casteljau(b, n, 0.5, nullptr, level, tmp);
    bern_roots(level, n, m, c, out, next, tmp, depth + 1);
}

// Roots of p in [0, 1] as span parameters, ascending: -1 when p is
// negligible on the span (no coefficient above `vanish`).
int span_roots(SpanPolys& sp, KV_SPLINE* span, Poly p, double* list, double vanish = kv_tol_dist)
{
    double big = 0.0;
    for (int i = 0; i <= p.deg; ++i) big = std::max(big, std::fabs(p.c[i]));
    if (big <= vanish) return -1;
    if (p.deg < 1) return 0;
    RootSink out{list, p.deg + 1, 0};
    double* w = sp.work();
    bern_roots(p.c, p.deg, 0.0, 1.0, &out, w + (p.deg + 1), w, 0);
    std::sort(list, list + out.n);
    kv_bez_map_params(span, list, out.n);
    return out.n;
}

// span_roots for a polynomial of degree 2 or less given by its
// coefficients, with the root finder's levels on the stack.
int low_span_roots_anl(KV_SPLINE* span, const double* c, int deg, double* list, double vanish)
{
    double big = 0.0;
    for (int i = 0; i <= deg; ++i) big = std::max(big, std::fabs(c[i]));
    if (big <= vanish) return -1;
    if (deg < 1) return 0;
    double w[3 * (kMaxDepth + 2)];
    RootSink out{list, deg + 1, 0};
    bern_roots(c, deg, 0.0, 1.0, &out, w + (deg + 1), w, 0);
    std::sort(list, list + out.n);
    kv_bez_map_params(span, list, out.n);
    return out.n;
}

// The ends of a polynomial one-span line, the case met most: its
// polynomials are written down without the arena.
bool line_span_ends_anl(KV_SPLINE* span, double* P0, double* P1)
{
    const int dim = span->dim;
    if (span->m != 1 || span->rat != 0 || dim < 1 || dim > 3) return false;
    const KV_NODE* a = span->node0;
    const KV_NODE* b = span->noden;
    if (!a || !b || a->next != b || !a->Pw || !b->Pw) return false;
    for (int k = 0; k < 3; ++k) {
        P0[k] = k < dim ? a->Pw[k] : 0.0;
        P1[k] = k < dim ? b->Pw[k] : 0.0;
    }
    return true;
}

// List A from F and list B from the numerator of (F / W^k)'; vanishA and
// vanishB the bounds below which either counts as vanishing.
int both_lists(SpanPolys& sp, KV_SPLINE* span, Poly F, Poly W, int k, double* listA, int* nA,
               double* listB, int* nB, double vanishA = kv_tol_dist,
               double vanishB = kv_tol_dist)
{
    Poly Wk = W;
    for (int i = 1; i < k; ++i) Wk = sp.mul(Wk, W);
    const Poly G = sp.sub(sp.mul(sp.diff(F), Wk), sp.mul(F, sp.diff(Wk)));
    if (!sp.ok()) return -1;
    *nA = span_roots(sp, span, F, listA, vanishA);
    *nB = span_roots(sp, span, G, listB, vanishB);
    return 0;
}

double t_start(KV_SPLINE* span)
{
    return *span->node0->t;
}

double t_end(KV_SPLINE* span)
{
    return *span->noden->t;
}

// The spans here are evaluated many times each, where the general
// evaluator's set-up outweighs the arithmetic of a Bezier span.
}  // namespace

bool kv_xcs_bez_d1(KV_SPLINE* span, double t, double* C, double* D)
{
    constexpr int kMaxM = 12;
    const int m = span->m, dim = span->dim, rat = span->rat;
    if (m < 1 || m > kMaxM || dim < 1 || dim > 3 || rat < -1 || rat > 1) return false;
    if (span->props && kv_bs_is_prc(span)) return false;
    KV_NODE* x = span->node0;
    if (!x || !span->noden || !x->t || !span->noden->t) return false;
    const double t0 = *x->t, t1 = *span->noden->t;
    if (!(t1 > t0)) return false;
    if (m == 1 && rat == 0) {
        // A line: its points by one blend, its tangent constant.
        const KV_NODE* y = x->next;
        if (y != span->noden || !x->Pw || !y->Pw) return false;
        const double s = (t - t0) / (t1 - t0), scale = 1.0 / (t1 - t0);
        for (int k = 0; k < dim; ++k) {
            C[k] = (1.0 - s) * x->Pw[k] + s * y->Pw[k];
            D[k] = (y->Pw[k] - x->Pw[k]) * scale;
        }
        return true;
    }
    double H[kMaxM + 1][4];
    for (int i = 0; i <= m; ++i, x = x->next) {
        // One span: the domain's end follows its start.
        if (!x || !x->Pw || (i == 1) != (x == span->noden)) return false;
        const double w = rat ? x->Pw[dim] : 1.0;
        const double f = rat == 1 ? w : 1.0;
        for (int k = 0; k < 3; ++k) H[i][k] = k < dim ? f * x->Pw[k] : 0.0;
        H[i][3] = w;
    }
    const double s = (t - t0) / (t1 - t0), r = 1.0 - s;
    for (int level = m; level > 1; --level)
        for (int i = 0; i < level; ++i)
            for (int k = 0; k < 4; ++k) H[i][k] = r * H[i][k] + s * H[i + 1][k];
    double P[4], dP[4];
    for (int k = 0; k < 4; ++k) {
        P[k] = r * H[0][k] + s * H[1][k];
        dP[k] = m * (H[1][k] - H[0][k]);
    }
    if (P[3] == 0.0) return false;
    const double inv = 1.0 / P[3], scale = 1.0 / (t1 - t0);
    for (int k = 0; k < dim; ++k) {
        C[k] = P[k] * inv;
        D[k] = (dP[k] - C[k] * dP[3]) * inv * scale;
    }
    return true;
}

namespace {

bool eval_pt(KV_SPLINE* span, double t, double* C, double* D)
{
    double d[3];
    if (kv_xcs_bez_d1(span, t, C, D ? D : d)) return true;
    return kv_eval_bs_d1(t, span, C, D ? D : d) >= 0;
}

// The analytic record when the surface has the form (forms 1 and 21 both
// for 1); null for another form, and with *status 1 when it cannot be had.
template <class T> const T* form_rec(KV_XCS_HEADER* tmp, int form, int* status)
{
    const int f = kv_srf_form(tmp->srf);
    if (f != form && !(form == 1 && f == 21)) return nullptr;
    int st = 0;
    const void* rec = kv_srf_form_rec(tmp->srf, &st);
    if (!rec) *status = 1;
    return static_cast<const T*>(rec);
}

// The points at both lists once the worker gave res (negative: its scratch
// failed, status 1); a failure among the points is status 2.
int after_roots(int res, KV_SPLINE* span, KV_XCS_HEADER* tmp, const double* listA, int nA,
                const double* listB, int nB, int* status)
{
    if (res < 0) {
        *status = 1;
        return 0;
    }
    int st = 0;
    kv_xcs_pts_from_roots(span, tmp, nA, listA, nB, listB, &st);
    if (st) *status = 2;
    return 1;
}

bool small(double x, double s, double scale)
{
    return x < s || x < s * scale;
}

void add_or_free(KV_CSXD* rec, KV_XCS_HEADER* tmp)
{
    if (rec && !kv_xcs_add_pt(rec, tmp)) kv_free_xcs_pt(&rec);
}

}  // namespace

int kv_cs_pln_roots(KV_SPLINE* span, const double* O, const double* N, double* listA, int* nA,
                    double* listB, int* nB)
{
    *nA = *nB = 0;
    double P0[3], P1[3];
    if (line_span_ends_anl(span, P0, P1)) {
        // F linear; the numerator of F' a constant, raised to degree 1.
        const double F[2] = {kv_v_difdot(P0, O, N, 3), kv_v_difdot(P1, O, N, 3)};
        const double G[2] = {F[1] - F[0], F[1] - F[0]};
        *nA = low_span_roots_anl(span, F, 1, listA, kv_tol_dist);
        *nB = low_span_roots_anl(span, G, 1, listB, kv_tol_dist);
        return 0;
    }
    SpanPolys sp(span);
    if (!sp.ok()) return -1;
    const Poly F = sp.bern([&](const double* E) { return kv_v_difdot(E, O, N, 3); });
    return both_lists(sp, span, F, sp.weight(), 1, listA, nA, listB, nB);
}

int kv_cs_cyl_roots(KV_SPLINE* span, const double* A, const double* D, double r, double* listA,
                    int* nA, double* listB, int* nB)
{
    *nA = *nB = 0;
    SpanPolys sp(span);
    if (!sp.ok()) return -1;
    const Poly W = sp.weight();
    const Poly F = sp.sub(sp.radial2(A, D), sp.scale(r * r, sp.mul(W, W)));
    return both_lists(sp, span, F, W, 2, listA, nA, listB, nB);
}

int kv_cs_sph_roots(KV_SPLINE* span, const double* Q, double r, double* listA, int* nA,
                    double* listB, int* nB)
{
    *nA = *nB = 0;
    // Negligible as a distance within the tolerance of the radius, in the
    // units of the squared distances and the weights they carry.
    const double tol = kv_tol_dist, unit = tol * (2.0 * std::fabs(r) + tol);
    double P0[3], P1[3];
    if (line_span_ends_anl(span, P0, P1)) {
        // F quadratic; the numerator of F' linear, raised to degree 2.
        double S[3] = {0.0, 0.0, 0.0};
        for (int k = 0; k < 3; ++k) {
            const double a0 = P0[k] - Q[k], a1 = P1[k] - Q[k];
            S[0] += a0 * a0;
            S[1] += a0 * a1;
            S[2] += a1 * a1;
        }
        const double r2 = r * r;
        const double F[3] = {S[0] - r2, S[1] - r2, S[2] - r2};
        const double g0 = 2.0 * (F[1] - F[0]), g1 = 2.0 * (F[2] - F[1]);
        const double G[3] = {g0, (g0 + g1) / 2, g1};
        *nA = low_span_roots_anl(span, F, 2, listA, unit);
        *nB = low_span_roots_anl(span, G, 2, listB, unit);
        return 0;
    }
    SpanPolys sp(span);
    if (!sp.ok()) return -1;
    Poly S{nullptr, -1};
    for (int k = 0; k < 3; ++k) {
        const Poly c = sp.bern([&](const double* E) { return E[k] - Q[k]; });
        S = k == 0 ? sp.mul(c, c) : sp.add(S, sp.mul(c, c));
    }
    const Poly W = sp.weight();
    const Poly F = sp.sub(S, sp.scale(r * r, sp.mul(W, W)));
    const double w2 = sp.min_weight() * sp.min_weight();
    return both_lists(sp, span, F, W, 2, listA, nA, listB, nB, unit * w2, unit * w2 * w2);
}

int kv_cs_cne_roots(KV_SPLINE* span, const double* A, const double* D, double R, double H,
                    double* listA, int* nA, double* listB, int* nB)
{
    *nA = *nB = 0;
    SpanPolys sp(span);
    if (!sp.ok()) return -1;
    const Poly Z = sp.bern([&](const double* E) { return kv_v_difdot(E, A, D, 3); });
    const Poly W = sp.weight();
    const Poly HWZ = sp.sub(sp.scale(H, W), Z);
    const Poly F = sp.sub(sp.scale(H * H, sp.radial2(A, D)),
                          sp.scale(R * R, sp.mul(HWZ, HWZ)));
    return both_lists(sp, span, F, W, 2, listA, nA, listB, nB);
}

int kv_cs_tor_roots(KV_SPLINE* span, const double* Q, const double* D, double Rm, double rm,
                    double* listA, int* nA, double* listB, int* nB)
{
    *nA = *nB = 0;
    SpanPolys sp(span);
    if (!sp.ok()) return -1;
    Poly S{nullptr, -1};
    for (int k = 0; k < 3; ++k) {
        const Poly c = sp.bern([&](const double* E) { return E[k] - Q[k]; });
        S = k == 0 ? sp.mul(c, c) : sp.add(S, sp.mul(c, c));
    }
    const Poly Z = sp.bern([&](const double* E) { return kv_v_difdot(E, Q, D, 3); });
    const Poly W = sp.weight();
    const Poly W2 = sp.mul(W, W);
    const double R2 = Rm * Rm, r2 = rm * rm;
    Poly F = sp.mul(S, S);
    F = sp.sub(F, sp.scale(2.0 * (R2 + r2), sp.mul(S, W2)));
    F = sp.add(F, sp.scale(4.0 * R2, sp.mul(sp.mul(Z, Z), W2)));
    F = sp.add(F, sp.scale((R2 - r2) * (R2 - r2), sp.mul(W2, W2)));
    return both_lists(sp, span, F, W, 4, listA, nA, listB, nB);
}

int kv_x_cs_pln(KV_SPLINE* span, KV_XCS_HEADER* tmp, double* listA, int* nA, double* listB,
                int* nB, int* status)
{
    const auto* r = form_rec<KV_PLN_PROP>(tmp, 1, status);
    if (!r) return 0;
    const int res = kv_cs_pln_roots(span, r->origin, r->N, listA, nA, listB, nB);
    return after_roots(res, span, tmp, listA, *nA, listB, *nB, status);
}

int kv_x_cs_cyl(KV_SPLINE* span, KV_XCS_HEADER* tmp, double* listA, int* nA, double* listB,
                int* nB, int* status)
{
    const auto* r = form_rec<KV_CYL_PROP>(tmp, 2, status);
    if (!r) return 0;
    const int res = kv_cs_cyl_roots(span, r->start, r->axis, r->radius, listA, nA, listB, nB);
    return after_roots(res, span, tmp, listA, *nA, listB, *nB, status);
}

int kv_x_cs_cne(KV_SPLINE* span, KV_XCS_HEADER* tmp, double* listA, int* nA, double* listB,
                int* nB, int* status)
{
    const auto* r = form_rec<KV_CNE_PROP>(tmp, 3, status);
    if (!r) return 0;
    // Set up from the apex side; radii within eps make it a cylinder.
    const double rA = r->r1, rB = r->r2, L = r->length, e = tmp->eps;
    int res;
    if (rA > rB + e) {
        res = kv_cs_cne_roots(span, r->c1, r->axis, rA, rA * L / (rA - rB), listA, nA, listB, nB);
    } else if (rB > rA + e) {
        double D[3];
        kv_v_neg(r->axis, D, 3);
        res = kv_cs_cne_roots(span, r->c2, D, rB, rB * L / (rB - rA), listA, nA, listB, nB);
    } else {
        res = kv_cs_cyl_roots(span, r->c1, r->axis, rA, listA, nA, listB, nB);
    }
    return after_roots(res, span, tmp, listA, *nA, listB, *nB, status);
}

int kv_x_cs_sph(KV_SPLINE* span, KV_XCS_HEADER* tmp, double* listA, int* nA, double* listB,
                int* nB, int* status)
{
    const auto* r = form_rec<KV_SPH_PROP>(tmp, 4, status);
    if (!r) return 0;
    const int res = kv_cs_sph_roots(span, r->centre, r->radius, listA, nA, listB, nB);
    return after_roots(res, span, tmp, listA, *nA, listB, *nB, status);
}

int kv_x_cs_tor(KV_SPLINE* span, KV_XCS_HEADER* tmp, double* listA, int* nA, double* listB,
                int* nB, int* status)
{
    const auto* r = form_rec<KV_TOR_PROP>(tmp, 5, status);
    if (!r) return 0;
    const int res = kv_cs_tor_roots(span, r->centre, r->axis, r->R, r->r, listA, nA, listB, nB);
    // The refined approach stands for the extremum only while no crossing
    // lies between them: the side codes read the function there.
    for (int i = 0; res == 0 && i < *nB; ++i) {
        double x = listB[i];
        kv_bez_circle_refine(&x, span, r->centre, r->R, r->axis, 1e-9, 6);
        bool crossed = false;
        for (int j = 0; j < *nA; ++j)
            crossed = crossed || (listA[j] - x) * (listA[j] - listB[i]) <= 0.0;
        if (!crossed) listB[i] = x;
    }
    return after_roots(res, span, tmp, listA, *nA, listB, *nB, status);
}

KV_CSXD* kv_bld_csxd(double t, double u, double v, KV_SPLINE* span, KV_SURFACE* srf, int* error)
{
    double D1[3], Su[3], Sv[3];
    return kv_bld_csxd_d1(t, u, v, span, srf, error, D1, Su, Sv);
}

KV_CSXD* kv_bld_csxd_d1(double t, double u, double v, KV_SPLINE* span, KV_SURFACE* srf, int* error,
                        double* D1, double* Su, double* Sv)
{
    return kv_bld_csxd_form(t, u, v, span, srf, -1, nullptr, error, D1, Su, Sv);
}

// form -1: the analytic distance looks the form up itself.
KV_CSXD* kv_bld_csxd_form(double t, double u, double v, KV_SPLINE* span, KV_SURFACE* srf, int form,
                          const void* rec, int* error, double* D1, double* Su, double* Sv)
{
    *error = 0;
    double box[4];
    if (kv_srf_uv_box(srf, box) != 0) return nullptr;
    if (std::fabs(u - box[0]) < kPtol) u = box[0];
    if (std::fabs(u - box[2]) < kPtol) u = box[2];
    if (std::fabs(v - box[1]) < kPtol) v = box[1];
    if (std::fabs(v - box[3]) < kPtol) v = box[3];
    if (!kv_srf_find_span(u, v, srf)) return nullptr;
    const KV_SNODE* sn = srf->node;
    const double t0 = t_start(span), t1 = t_end(span);
    int at_t = 0;
    if (std::fabs(t - t0) < kPtol) t = t0, at_t = 1;
    if (std::fabs(t - t1) < kPtol) t = t1, at_t = 1;
    if (t < t0 || t > t1) return nullptr;
    auto near_knot = [](double x, const double* a, const double* b) {
        return (a && std::fabs(x - *a) < kPtol) || (b && std::fabs(x - *b) < kPtol);
    };
    const int at_u = sn && near_knot(u, sn->u, sn->unext ? sn->unext->u : nullptr);
    const int at_v = sn && near_knot(v, sn->v, sn->vnext ? sn->vnext->v : nullptr);

    double C[3], S[3], N[3];
    if (!eval_pt(span, t, C, D1) || kv_eval_srf_d1(u, v, srf, S, Su, Sv) < 0) {
        *error = 1;
        return nullptr;
    }
    const double uv[2] = {u, v};
    KV_CSXD* p = kv_csxd_new(t, uv, C, S, at_t, at_u, at_v);
    if (!p) {
        *error = 2;
        return nullptr;
    }
    double CS[3];
    kv_v_diff(C, S, CS, 3);

    const double z = kv_eps10;
    kv_v_cross(Su, Sv, N);
    double nl = kv_v_len(N, 3);
    if (nl < z) {
        double P[3], Nu[3];
        if (kv_eval_srf_pt_normal(u, v, srf, P, Nu) >= 0 && kv_v_len(Nu, 3) > 0.5) {
            kv_v_copy(Nu, N, 3);
            nl = 1.0;
        }
    }
    kv_csxd_tan_flags(p, D1, CS, N, nl);
    int st = 0;
    const double g = form < 0 ? kv_pt_anl_srf_dist(C, srf, &st) : kv_pt_anl_form_dist(C, form, rec, &st);
    if (st) {
        *error = 1;
    } else if (p->dist < z + std::fabs(g)) {
        p->md_C_to_su = p->md_C_to_sv = 1;
    } else {
        kv_csxd_perp_flags(p, CS, Su, Sv);
    }
    p->from = p->to = -2;
    return p;
}

KV_CSXD* kv_csxd_new(double t, const double* uv, const double* C, const double* S, int at_t,
                     int at_u, int at_v)
{
    KV_CSXD* p = static_cast<KV_CSXD*>(kv_alloc_zero(1, sizeof(KV_CSXD)));
    if (!p) return nullptr;
    p->next = p->prev = p;
    p->t = t;
    p->uv[0] = uv[0];
    p->uv[1] = uv[1];
    kv_v_copy(C, p->C, 3);
    kv_v_copy(S, p->S, 3);
    p->at_t_knot = at_t;
    p->at_u_knot = at_u;
    p->at_v_knot = at_v;
    p->dist = kv_v_dist(C, S, 3);
    return p;
}

void kv_csxd_tan_flags(KV_CSXD* p, const double* D1, const double* CS, const double* N, double nl)
{
    const double s = kv_sqrt_eps, z = kv_eps10;
    const double cl = kv_v_len(D1, 3);
    p->parallel = nl > z && small(std::fabs(kv_v_dot(D1, N, 3)), s, nl * cl);
    p->md_S_to_C = cl > z && small(std::fabs(kv_v_dot(CS, D1, 3)), s, cl);
}

void kv_csxd_perp_flags(KV_CSXD* p, const double* CS, const double* Su, const double* Sv)
{
    const double s = kv_sqrt_eps, z = kv_eps10;
    const double lu = kv_v_len(Su, 3), lv = kv_v_len(Sv, 3);
    p->md_C_to_su = lu > z && small(std::fabs(kv_v_dot(CS, Su, 3)), s, lu);
    p->md_C_to_sv = lv > z && small(std::fabs(kv_v_dot(CS, Sv, 3)), s, lv);
}

void kv_xcs_pts_from_roots(KV_SPLINE* span, KV_XCS_HEADER* tmp, int nA, const double* listA,
                           int nB, const double* listB, int* status)
{
    const int counts[2] = {nA, nB};
    const double* lists[2] = {listA, listB};
    for (int l = 0; l < 2; ++l) {
        for (int i = 0; i < counts[l]; ++i) {
            const double t = lists[l][i];
            double C[3], u = 0.0, v = 0.0, d = 0.0;
            if (!eval_pt(span, t, C, nullptr)) {
                *status = 2;
                continue;
            }
            int err = 0;
            if (!kv_pt_srf_ep(tmp->srf, C, &u, &v, tmp->eps, &d, &err)) {
                if (err) *status = 2;
                continue;
            }
            if (err) {
                *status = 2;
                continue;
            }
            int e = 0;
            KV_CSXD* rec = kv_bld_csxd(t, u, v, span, tmp->srf, &e);
            if (e) *status = 2;
            add_or_free(rec, tmp);
        }
    }
}

void kv_xcs_span_end_pts(KV_SPLINE* span, KV_XCS_HEADER* tmp, int* status)
{
    const double ends[2] = {t_start(span), t_end(span)};
    kv_xcs_pts_from_roots(span, tmp, 2, ends, 0, nullptr, status);
}

namespace {

// A Bezier curve's control points in homogeneous form (w x, w y, w z, w),
// all weights positive, so that the curve lies in the hull of the
// Euclidean points.
constexpr int kHullDeg = 12;
struct HullBez {
    int n = -1;
    double h[kHullDeg + 1][4];
    double lo[3], hi[3];  // the box of the Euclidean points
};

// Point i from q: dim coordinates (Euclidean ones multiplied out when
// euclid) and, when w_at is not negative, the weight at q[w_at]; false for
// a weight that is not positive.
bool hull_point(HullBez* out, int i, const double* q, int dim, int w_at, bool euclid)
{
    const double w = w_at >= 0 ? q[w_at] : 1.0;
    if (!(w > 0.0)) return false;
    for (int k = 0; k < 3; ++k) out->h[i][k] = k < dim ? q[k] * (euclid ? w : 1.0) : 0.0;
    out->h[i][3] = w;
    return true;
}

void hull_seal(HullBez* b, int n)
{
    b->n = n;
    for (int i = 0; i <= n; ++i) {
        const double r = 1.0 / b->h[i][3];
        for (int k = 0; k < 3; ++k) {
            const double x = b->h[i][k] * r;
            b->lo[k] = i ? std::min(b->lo[k], x) : x;
            b->hi[k] = i ? std::max(b->hi[k], x) : x;
        }
    }
}

bool hull_bez(KV_SPLINE* bez, HullBez* out)
{
    if (bez->m > kHullDeg || bez->dim < 1) return false;
    const int dim = bez->dim < 3 ? bez->dim : 3;
    KV_NODE* x = bez->node0;
    for (int i = 0; i <= bez->m; ++i, x = x->next)
        if (!x || !x->Pw ||
            !hull_point(out, i, x->Pw, dim, bez->rat ? bez->dim : -1, bez->rat == 1))
            return false;
    hull_seal(out, bez->m);
    return true;
}

// The span of bs starting at node s, as hull_bez gives a Bezier.
bool hull_span(KV_SPLINE* bs, KV_NODE* s, HullBez* out)
{
    const int m = bs->m, dim = bs->dim, np = dim + (bs->rat ? 1 : 0);
    if (m < 1 || m > kHullDeg || dim < 1 || np > 4) return false;
    double P[4 * (kHullDeg + 1)], K[2 * kHullDeg];
    if (!kv_bs_load_window(bs, s, P, K, true)) return false;
    const double a = K[m - 1], b = K[m];
    if (!(a < b)) return false;
    // Knots of full multiplicity at both ends: the window is the Bezier.
    if (K[2 * m - 1] != b) kv_bs_knot_shift_end(P, K, b, m, np);
    if (K[0] != a) kv_bs_knot_shift(P, K, a, m, np);
    for (int i = 0; i <= m; ++i)
        if (!hull_point(out, i, P + np * i, dim < 3 ? dim : 3, bs->rat ? dim : -1, false))
            return false;
    hull_seal(out, m);
    return true;
}

// The halves of b at its parameter middle.
void hull_split(const HullBez& b, HullBez* left, HullBez* right)
{
    double t[kHullDeg + 1][4];
    std::copy(&b.h[0][0], &b.h[0][0] + 4 * (b.n + 1), &t[0][0]);
    for (int r = 0; r <= b.n; ++r) {
        for (int k = 0; k < 4; ++k) {
            left->h[r][k] = t[0][k];
            right->h[b.n - r][k] = t[b.n - r][k];
        }
        for (int i = 0; i < b.n - r; ++i)
            for (int k = 0; k < 4; ++k) t[i][k] = 0.5 * (t[i][k] + t[i + 1][k]);
    }
    hull_seal(left, b.n);
    hull_seal(right, b.n);
}

// False when no point of a comes within e of a point of b: their hull
// boxes lie apart, or do after halving the larger one, down to depth
// halvings; true when that cannot be shown within *budget box pairs.
bool hulls_meet(const HullBez& a, const HullBez& b, double e, int depth, int* budget)
{
    if (--*budget < 0) return true;
    double sa = 0.0, sb = 0.0;
    for (int k = 0; k < 3; ++k) {
        if (a.lo[k] > b.hi[k] + e || b.lo[k] > a.hi[k] + e) return false;
        sa = std::max(sa, a.hi[k] - a.lo[k]);
        sb = std::max(sb, b.hi[k] - b.lo[k]);
    }
    if (depth == 0) return true;
    HullBez l, r;
    if (sa >= sb) {
        hull_split(a, &l, &r);
        return hulls_meet(l, b, e, depth - 1, budget) || hulls_meet(r, b, e, depth - 1, budget);
    }
    hull_split(b, &l, &r);
    return hulls_meet(a, l, e, depth - 1, budget) || hulls_meet(a, r, e, depth - 1, budget);
}

// The iso-curve at knot k of direction dir, refilled into the last one
// when that holds no cached data, else new (the last one freed).
KV_SPLINE* next_iso(KV_SURFACE* srf, int dir, double k, KV_SPLINE* last)
{
    if (last && !last->props) {
        if (KV_SPLINE* iso = kv_srf_iso_bs(dir, k, srf, last)) return iso;
    }
    if (last) kv_bs_free(&last);
    return kv_srf_iso_bs(dir, k, srf, nullptr);
}

// False when no point of the piece a comes within e of the iso-curve:
// the iso-curve's box, then its spans' hulls; true when that cannot be
// shown (no hull for a span, or the budget of box pairs spent).
bool iso_may_meet(const HullBez& a, KV_SPLINE* iso, double e, int* budget)
{
    if (!iso->node0 || !iso->noden) return true;
    KV_BOX* ib = kv_obj_box(iso);
    if (ib) {
        double lo[3], hi[3];
        std::copy(a.lo, a.lo + 3, lo);
        std::copy(a.hi, a.hi + 3, hi);
        const KV_BOX ab{lo, hi};
        if (!kv_box_overlap(&ab, ib, e, iso->dim < 3 ? iso->dim : 3)) return false;
    }
    for (KV_NODE* n = iso->node0; n && n != iso->noden; n = n->next) {
        if (!n->next || *n->next->t == *n->t) continue;
        HullBez b;
        if (!hull_span(iso, n, &b) || hulls_meet(a, b, e, 24, budget)) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Where a span can meet a knot iso-curve.  Every iso-curve lies on the
// surface, so the curve-curve step finds points only where the span comes
// within eps of the surface: the pieces of the span where it may (from the
// form's implicit function, widened by eps, on halvings of the span) are
// tested against the iso-curves' hulls, which are kept on the surface.

constexpr int kNearCap = 16;
constexpr int kNearDepth = 10;
constexpr int kNearDeg = 4 * kHullDeg;

// The span's hull on each piece where it may come near the surface; whole
// when the pieces could not be narrowed (then the one piece is the span).
struct NearPieces {
    int n = 0;
    bool whole = false;
    HullBez piece[kNearCap];
};

bool all_above(const double* c, int d)
{
    for (int i = 0; i <= d; ++i)
        if (!(c[i] > 0.0)) return false;
    return true;
}

bool all_below(const double* c, int d)
{
    for (int i = 0; i <= d; ++i)
        if (!(c[i] < 0.0)) return false;
    return true;
}

struct IsoHullHead;
bool box_near_isos(const HullBez& h, const IsoHullHead* cache, double e);

// A point of the span within the widened eps has lo <= 0 <= hi; a piece
// where either sign shows on every coefficient is left out, and so is one
// whose box stays farther than ee from every kept iso-curve hull (the
// curve-curve step could find nothing there).
void near_split(const double* lo, int dl, const double* hi, int dh, const HullBez& h, int depth,
                const IsoHullHead* cache, double ee, NearPieces* out)
{
    if (out->whole || all_above(lo, dl) || all_below(hi, dh)) return;
    if (cache && !box_near_isos(h, cache, ee)) return;
    if (depth == 0) {
        if (out->n == kNearCap) {
            out->whole = true;
            return;
        }
        out->piece[out->n++] = h;
        return;
    }
    double ll[kNearDeg + 1], lr[kNearDeg + 1], hl[kNearDeg + 1], hr[kNearDeg + 1],
        tmp[kNearDeg + 1];
    casteljau(lo, dl, 0.5, ll, lr, tmp);
    casteljau(hi, dh, 0.5, hl, hr, tmp);
    HullBez left, right;
    hull_split(h, &left, &right);
    near_split(ll, dl, hl, dh, left, depth - 1, cache, ee, out);
    near_split(lr, dl, hr, dh, right, depth - 1, cache, ee, out);
}

// The bounds lo and hi of the span's points within e of the surface (see
// near_split); false for a form without them (a cone) or when they cannot
// be formed.
bool near_bounds(SpanPolys& sp, KV_SURFACE* srf, double e, Poly* lo, Poly* hi)
{
    const int form = kv_srf_form(srf);
    int st = 0;
    const void* rec = kv_srf_form_rec(srf, &st);
    if (!rec) return false;
    const Poly W = sp.weight();
    // Between the spheres (cylinders) of radii r - e and r + e.
    auto shell = [&](Poly S, double r) {
        const Poly W2 = sp.mul(W, W);
        *lo = sp.sub(S, sp.scale((r + e) * (r + e), W2));
        *hi = r > e ? sp.sub(S, sp.scale((r - e) * (r - e), W2)) : sp.constant(1.0, 0);
    };
    switch (form) {
    case 1:
    case 21: {
        const auto* r = static_cast<const KV_PLN_PROP*>(rec);
        const Poly X = sp.bern([&](const double* E) { return kv_v_difdot(E, r->origin, r->N, 3); });
        *lo = sp.sub(X, sp.scale(e, W));
        *hi = sp.add(X, sp.scale(e, W));
        break;
    }
    case 2: {
        const auto* r = static_cast<const KV_CYL_PROP*>(rec);
        shell(sp.radial2(r->start, r->axis), r->radius);
        break;
    }
    case 4: {
        const auto* r = static_cast<const KV_SPH_PROP*>(rec);
        Poly S{nullptr, -1};
        for (int k = 0; k < 3; ++k) {
            const Poly c = sp.bern([&](const double* E) { return E[k] - r->centre[k]; });
            S = k == 0 ? sp.mul(c, c) : sp.add(S, sp.mul(c, c));
        }
        shell(S, r->radius);
        break;
    }
    case 5: {
        // The torus of tube radius x is (q^2 - x^2)(q'^2 - x^2) = 0, q and
        // q' the distances from the near and the far point of the centre
        // circle; q' stays above R, so for a ring torus the sign is that of
        // q - x.
        const auto* r = static_cast<const KV_TOR_PROP*>(rec);
        if (!(r->R > r->r + e)) return false;
        Poly S{nullptr, -1};
        for (int k = 0; k < 3; ++k) {
            const Poly c = sp.bern([&](const double* E) { return E[k] - r->centre[k]; });
            S = k == 0 ? sp.mul(c, c) : sp.add(S, sp.mul(c, c));
        }
        const Poly Z = sp.bern([&](const double* E) { return kv_v_difdot(E, r->centre, r->axis, 3); });
        const Poly W2 = sp.mul(W, W);
        const Poly SS = sp.mul(S, S), SW2 = sp.mul(S, W2), ZZW2 = sp.mul(sp.mul(Z, Z), W2),
                   W4 = sp.mul(W2, W2);
        const double R2 = r->R * r->R;
        auto tube = [&](double x) {
            const double x2 = x * x;
            Poly F = sp.sub(SS, sp.scale(2.0 * (R2 + x2), SW2));
            F = sp.add(F, sp.scale(4.0 * R2, ZZW2));
            return sp.add(F, sp.scale((R2 - x2) * (R2 - x2), W4));
        };
        *lo = tube(r->r + e);
        *hi = r->r > e ? tube(r->r - e) : sp.constant(1.0, 0);
        break;
    }
    default: return false;
    }
    return sp.ok() && lo->deg <= kNearDeg && hi->deg <= kNearDeg;
}

// The pieces of the span that may come within e of the surface (and
// within ee of the kept iso-curve hulls, when cache holds them).
void near_pieces(KV_SPLINE* span, KV_SURFACE* srf, double e, const IsoHullHead* cache, double ee,
                 NearPieces* out)
{
    out->n = 0;
    out->whole = true;
    if (!hull_bez(span, &out->piece[0])) return;  // no hull: nothing can be left out
    double lo[kNearDeg + 1], hi[kNearDeg + 1];
    int dl = -1, dh = -1;
    {
        SpanPolys sp(span);
        Poly L{nullptr, -1}, H{nullptr, -1};
        if (!sp.ok() || !near_bounds(sp, srf, e, &L, &H)) {
            out->n = 1;
            return;
        }
        dl = L.deg;
        dh = H.deg;
        std::copy(L.c, L.c + dl + 1, lo);
        std::copy(H.c, H.c + dh + 1, hi);
    }
    const HullBez whole = out->piece[0];
    out->whole = false;
    near_split(lo, dl, hi, dh, whole, kNearDepth, cache, ee, out);
    if (out->whole) {
        out->piece[0] = whole;
        out->n = 1;
    }
}

// The surface's knot iso-curves in the order iso_pass meets them (u knots,
// then v knots, none on a pole side), each with the hulls of its spans.
constexpr int kIsoHullsKey = 48;
struct alignas(8) IsoHullHead {
    int32_t count, npieces;
    int32_t room;  // entries laid out (pole knots make count smaller)
    int32_t mu, mv, nu, nv, poleu, polev;
};
struct IsoHullEntry {
    double knot;
    int32_t dir, first, n;
    int32_t ok;  // 0: no hulls (the iso-curve is made and tested as it is)
};

// One block: the head, the entries, the hulls, each part aligned for the
// next without padding.
static_assert(sizeof(IsoHullHead) % alignof(IsoHullEntry) == 0 &&
                  sizeof(IsoHullHead) % alignof(HullBez) == 0 &&
                  sizeof(IsoHullEntry) % alignof(HullBez) == 0,
              "the kept iso-curve hulls are laid out without padding");

size_t iso_entries_at()
{
    return sizeof(IsoHullHead);
}

size_t iso_hulls_at(int count)
{
    return iso_entries_at() + static_cast<size_t>(count) * sizeof(IsoHullEntry);
}

const IsoHullEntry* iso_entry(const IsoHullHead* h, int i)
{
    return reinterpret_cast<const IsoHullEntry*>(reinterpret_cast<const char*>(h) + iso_entries_at()) + i;
}

const HullBez* iso_hull(const IsoHullHead* h, int i)
{
    return reinterpret_cast<const HullBez*>(reinterpret_cast<const char*>(h) + iso_hulls_at(h->room)) + i;
}

// Calls f(k) for every distinct knot of direction dir an iso-curve is made
// at: the first and last of a pole side left out.
template <class F> void for_each_iso_knot(KV_SURFACE* srf, int dir, F f)
{
    const int pole = dir == 0 ? srf->poleu : srf->polev;
    const double end = dir == 0 ? *srf->noden->u : *srf->noden->v;
    bool first = true;
    double last = 0.0;
    for (KV_SNODE* n = srf->node0; n; n = dir == 0 ? n->unext : n->vnext) {
        const double k = dir == 0 ? *n->u : *n->v;
        if (!first && k == last) continue;
        if (!first && k > end) break;
        const bool at_start = first, at_end = k >= end;
        first = false;
        last = k;
        if ((at_start && (pole & 1)) || (at_end && (pole & 2))) {
            if (at_end) break;
            continue;
        }
        if (!f(k)) return;
        if (at_end) break;
    }
}

int distinct_knots(KV_SURFACE* srf, int dir)
{
    int n = 0;
    const double end = dir == 0 ? *srf->noden->u : *srf->noden->v;
    bool first = true;
    double last = 0.0;
    for (KV_SNODE* x = srf->node0; x; x = dir == 0 ? x->unext : x->vnext) {
        const double k = dir == 0 ? *x->u : *x->v;
        if (!first && (k == last || k > end)) {
            if (k > end) break;
            continue;
        }
        first = false;
        last = k;
        ++n;
    }
    return n;
}

// The cached hulls of the surface's iso-curves, made on first use; null
// when they cannot be had (the iso-curves are then made span by span).
const IsoHullHead* iso_hulls(KV_SURFACE* srf)
{
    if (auto* h = static_cast<const IsoHullHead*>(kv_prop_get(&srf->props, kIsoHullsKey))) {
        if (h->mu == srf->mu && h->mv == srf->mv && h->nu == srf->nu && h->nv == srf->nv &&
            h->poleu == srf->poleu && h->polev == srf->polev)
            return h;
        return nullptr;
    }
    const int ku = distinct_knots(srf, 0), kv = distinct_knots(srf, 1);
    const int count = ku + kv;
    const int pieces = ku * std::max(kv - 1, 0) + kv * std::max(ku - 1, 0);
    const size_t bytes = iso_hulls_at(count) + static_cast<size_t>(pieces) * sizeof(HullBez);
    void* mem = kv_alloc_zero(1, bytes);
    if (!mem) return nullptr;
    auto* head = static_cast<IsoHullHead*>(mem);
    *head = {0, 0, count, srf->mu, srf->mv, srf->nu, srf->nv, srf->poleu, srf->polev};
    auto* entries = reinterpret_cast<IsoHullEntry*>(static_cast<char*>(mem) + iso_entries_at());
    auto* hulls = reinterpret_cast<HullBez*>(static_cast<char*>(mem) + iso_hulls_at(count));
    KV_SPLINE* iso = nullptr;
    bool fits = true;
    for (int dir = 0; dir < 2 && fits; ++dir)
        for_each_iso_knot(srf, dir, [&](double k) {
            if (head->count == count) return fits = false;
            IsoHullEntry& e = entries[head->count++];
            e = {k, dir, head->npieces, 0, 0};
            iso = next_iso(srf, dir, k, iso);
            if (!iso || !iso->node0 || !iso->noden) return true;
            e.ok = 1;
            for (KV_NODE* n = iso->node0; n && n != iso->noden && e.ok; n = n->next) {
                if (!n->next || *n->next->t == *n->t) continue;
                if (head->npieces == pieces || !hull_span(iso, n, &hulls[head->npieces]))
                    e.ok = 0;
                else
                    ++e.n, ++head->npieces;
            }
            return true;
        });
    if (iso) kv_bs_free(&iso);
    if (!fits || !kv_prop_set(&srf->props, mem, kIsoHullsKey, static_cast<int>(bytes), 0)) {
        kv_free(&mem, bytes);
        return nullptr;
    }
    return head;
}

// False only when h's box lies farther than e from the box of every kept
// hull and every iso-curve has its hulls kept.
bool box_near_isos(const HullBez& h, const IsoHullHead* cache, double e)
{
    for (int i = 0; i < cache->count; ++i)
        if (!iso_entry(cache, i)->ok) return true;
    for (int j = 0; j < cache->npieces; ++j) {
        const HullBez& b = *iso_hull(cache, j);
        bool apart = false;
        for (int k = 0; k < 3 && !apart; ++k) apart = h.lo[k] > b.hi[k] + e || b.lo[k] > h.hi[k] + e;
        if (!apart) return true;
    }
    return false;
}

// False when no near piece comes within e of the entry's hulls.
bool near_meets(const NearPieces& near, const IsoHullHead* h, const IsoHullEntry& e, double ee)
{
    int budget = 400;
    for (int i = 0; i < near.n; ++i)
        for (int j = 0; j < e.n; ++j)
            if (hulls_meet(near.piece[i], *iso_hull(h, e.first + j), ee, 24, &budget)) return true;
    return false;
}

// The iso-curves at the distinct knots of one direction against the span
// (crvA carries each iso-curve in turn, crvB the span).
void iso_pass(KV_SPLINE* span, KV_XCS_HEADER* tmp, KV_XCC_HEADER* xh, int dir,
              const NearPieces& near, const IsoHullHead* cache, int* index, int* status)
{
    KV_SURFACE* srf = tmp->srf;
    const double e = tmp->eps + kv_tol_dist;
    KV_SPLINE* iso = nullptr;  // refilled in place from knot to knot
    for_each_iso_knot(srf, dir, [&](double k) {
        const IsoHullEntry* entry = cache && *index < cache->count ? iso_entry(cache, (*index)++) : nullptr;
        if (entry && (entry->dir != dir || entry->knot != k)) {
            cache = nullptr;
            entry = nullptr;
        }
        if (entry && entry->ok && !near_meets(near, cache, *entry, e)) return true;
        iso = next_iso(srf, dir, k, iso);
        if (!iso) {
            *status = 1;
            return true;
        }
        if (!(entry && entry->ok)) {
            int budget = 400;
            bool meet = near.n == 0;  // no hull of the span
            for (int i = 0; i < near.n && !meet; ++i) meet = iso_may_meet(near.piece[i], iso, e, &budget);
            if (!meet) return true;
        }
        iso->ctype = iso->m == 1 ? KV_BS_LINE : KV_BS_CIRCLE;
        xh->crvA->bs0 = xh->crvA->bs = iso;
        xh->crvA->nbs = 1;
        int32_t err = 0;
        kv_x_crv_crv_eps(xh, &err);
        if (err) *status = 1;
        kv_ring_each(xh->ccxd0, [&](KV_CCXD* q) {
            int er = 0;
            KV_CSXD* rec = dir == 0 ? kv_bld_csxd(q->t, k, q->s, span, srf, &er)
                                    : kv_bld_csxd(q->t, q->s, k, span, srf, &er);
            if (er) *status = 2;
            add_or_free(rec, tmp);
            return 0;
        });
        kv_free_ccxd(&xh->ccxd0);
        xh->crvA->bs0 = xh->crvA->bs = nullptr;
        xh->crvA->nbs = 0;
        return true;
    });
    if (iso) kv_bs_free(&iso);
}

}  // namespace

void kv_xcs_iso_pts(KV_SPLINE* span, KV_XCS_HEADER* tmp, int* status)
{
    KV_SURFACE* srf = tmp->srf;
    if (!srf || !srf->node0 || !srf->noden) return;
    // The surface distance is taken from the analytic form, which the
    // iso-curves follow to the form tolerance: the pieces are widened by
    // twice the step's own reach.
    const double e = tmp->eps + kv_tol_dist;
    const IsoHullHead* cache = iso_hulls(srf);
    HullBez whole;
    // A span whose box keeps away from every knot line meets none.
    if (cache && hull_bez(span, &whole) && !box_near_isos(whole, cache, e)) return;
    NearPieces near;
    near_pieces(span, srf, 2.0 * e, cache, e, &near);
    if (near.n == 0 && !near.whole) return;
    if (near.n == 0) cache = nullptr;
    if (cache) {
        bool any = false;
        for (int i = 0; i < cache->count && !any; ++i) {
            const IsoHullEntry& entry = *iso_entry(cache, i);
            any = !entry.ok || near_meets(near, cache, entry, e);
        }
        if (!any) return;
    }
    KV_CURVE* ca = kv_crv_new(3);
    KV_CURVE* cb = kv_crv_new(3);
    if (ca && cb) {
        cb->bs0 = cb->bs = span;
        cb->nbs = 1;
        KV_XCC_HEADER xh{};
        xh.rec = KV_XCC_HEADER_ID;
        xh.eps = tmp->eps;
        xh.crvA = ca;
        xh.crvB = cb;
        int index = 0;
        iso_pass(span, tmp, &xh, 0, near, cache, &index, status);
        iso_pass(span, tmp, &xh, 1, near, cache, &index, status);
        cb->bs0 = cb->bs = nullptr;
        cb->nbs = 0;
    } else {
        *status = 1;
    }
    KV_OB* a = ca;
    KV_OB* b = cb;
    if (a) kv_delete(&a);
    if (b) kv_delete(&b);
}

int kv_xcs_edge_flags(const KV_CSXD* pt, KV_SURFACE* srf, int* flags)
{
    double box[4];
    flags[0] = flags[1] = flags[2] = flags[3] = 0;
    if (kv_srf_uv_box(srf, box) != 0) return 0;
    flags[0] = std::fabs(pt->uv[0] - box[0]) < kPtol;
    flags[1] = std::fabs(pt->uv[1] - box[1]) < kPtol;
    flags[2] = std::fabs(pt->uv[0] - box[2]) < kPtol;
    flags[3] = std::fabs(pt->uv[1] - box[3]) < kPtol;
    return flags[0] + flags[1] + flags[2] + flags[3];
}

void kv_xcs_edge_cross(const int* flags, const double* T, const double* Su, const double* Sv,
                       int* entering, int* leaving)
{
    const double s = kv_sqrt_eps;
    const double du = kv_v_dot(T, Su, 3), dv = kv_v_dot(T, Sv, 3);
    // Leaving across a minimum edge runs against its parameter.
    const double dd[4] = {du, dv, -du, -dv};
    *entering = *leaving = 0;
    for (int i = 0; i < 4; ++i) {
        if (!flags[i]) continue;
        if (dd[i] < -s)
            *leaving = 1;
        else if (dd[i] > s)
            *entering = 1;
    }
}

namespace {

struct SideCtx {
    KV_SPLINE* span;
    KV_SURFACE* srf;
    KV_CSXD* first;
    KV_CSXD* last;
    double e, t0, t1;
    const double* listA;
    int nA;
    const double* listB;
    int nB;
};

// The code one side of P gets from the nearest event on that side (dir -1
// before P, +1 after it); 0 and *failed when the analytic distance failed.
int side_code(const SideCtx& c, KV_CSXD* P, double dt, int dir, int* failed)
{
    const double p = kPtol, s = kv_sqrt_eps, t = P->t;
    const double end = dir < 0 ? c.t0 : c.t1;
    if (dir < 0 ? t < c.t0 + p : t > c.t1 - p) return -2;
    double A = end;
    const double lim = t + dir * dt;
    auto nearer = [&](double x) { return dir < 0 ? x > A : x < A; };
    auto beyond = [&](double x) { return dir < 0 ? x < lim : x > lim; };
    for (int l = 0; l < 2; ++l) {
        const double* list = l ? c.listB : c.listA;
        const int n = l ? c.nB : c.nA;
        double best = end;
        bool found = false;
        for (int i = 0; i < n; ++i)
            if (beyond(list[i]) && (!found || (dir < 0 ? list[i] > best : list[i] < best))) {
                best = list[i];
                found = true;
            }
        if (found && nearer(best)) A = best;
    }
    const KV_CSXD* from_pt = nullptr;
    for (KV_CSXD* q = dir < 0 ? c.first : c.last;; q = dir < 0 ? q->next : q->prev) {
        if (!beyond(q->t)) break;
        if (dir < 0 ? q->t > A - p : q->t < A + p) {
            A = q->t;
            from_pt = q;
        }
        if (q == (dir < 0 ? c.last : c.first)) break;
    }
    double CA[3];
    int st = 0;
    double G = 0.0;
    if (eval_pt(c.span, A, CA, nullptr))
        G = kv_pt_anl_srf_dist(CA, c.srf, &st);
    else
        st = 1;
    if (st) {
        *failed = 1;
        return 0;
    }
    if (from_pt) G = std::copysign(from_pt->dist, G);
    if (G < -c.e) return -1;
    if (G > c.e) return 1;
    if (std::fabs(A - end) >= p) return 0;
    const KV_CSXD* endpt = dir < 0 ? c.first : c.last;
    double N[3], K;
    if (std::fabs(endpt->t - end) > p) {
        if (kv_srf_normal(P->uv[0], P->uv[1], c.srf, 0, N) < 0) return 0;
        K = dir < 0 ? kv_v_difdot(P->C, CA, N, 3) : kv_v_difdot(CA, P->C, N, 3);
        return K < -s ? -dir : K > s ? dir : 0;
    }
    if (endpt->dist > c.e) {
        if (kv_srf_normal(endpt->uv[0], endpt->uv[1], c.srf, 0, N) < 0) return 0;
        K = dir < 0 ? kv_v_difdot(P->C, endpt->C, N, 3) : kv_v_difdot(endpt->C, P->C, N, 3);
        return K > 0 ? dir : K < 0 ? -dir : 0;
    }
    return 0;
}

}  // namespace

void kv_xcs_span_sides(KV_CSXD* ring, double eps, KV_SPLINE* span, KV_SURFACE* srf,
                       const double* listA, int nA, const double* listB, int nB, int* status)
{
    if (!ring) return;
    const SideCtx c{span,  srf, ring, ring->prev, eps, t_start(span), t_end(span),
                    listA, nA,  listB, nB};
    KV_CSXD* P = ring;
    do {
        bool from_done = false, to_done = false;
        int f[4];
        double X[3], D1[3];
        const bool have = eval_pt(span, P->t, X, D1);
        if (kv_xcs_edge_flags(P, srf, f) && P->parallel) {
            double T[3], S[3], Su[3], Sv[3];
            if (kv_eval1_tan(P->t, span, X, T) >= 0 &&
                kv_eval_srf_d1(P->uv[0], P->uv[1], srf, S, Su, Sv) >= 0) {
                int entering, leaving;
                kv_xcs_edge_cross(f, T, Su, Sv, &entering, &leaving);
                if (leaving) P->to = 2, to_done = true;
                if (entering) P->from = 2, from_done = true;
            }
        }
        const double dt = have ? kv_xcs_tol_step(kv_v_len(D1, 3)) : 0.0;
        int failed = 0;
        if (!from_done) P->from = side_code(c, P, dt, -1, &failed);
        if (!to_done) P->to = side_code(c, P, dt, 1, &failed);
        if (failed) *status = 1;
        P = P->next;
    } while (P != ring);
}

bool kv_xcs_span_far(KV_SPLINE* span, KV_SURFACE* srf, double d)
{
    for (double f : {0.0, 0.5, 1.0}) {
        double C[3];
        int st = 0;
        if (!eval_pt(span, t_start(span) + f * (t_end(span) - t_start(span)), C, nullptr)) return false;
        const double g = kv_pt_anl_srf_dist(C, srf, &st);
        if (st || !(std::fabs(g) > d)) return false;
    }
    return true;
}

void kv_x_cs_span(KV_SPLINE* span, KV_XCS_HEADER* hdr, int* status)
{
    kv_x_cs_span_iso(span, hdr, 1, status);
}

void kv_x_cs_span_iso(KV_SPLINE* span, KV_XCS_HEADER* hdr, int iso, int* status)
{
    *status = 0;
    if (!span || !hdr || !hdr->srf || !span->node0 || !span->noden) return;
    KV_XCS_HEADER tmp{};
    tmp.rec = KV_XCS_HEADER_ID;
    tmp.eps = hdr->eps;
    tmp.crv = hdr->crv;
    tmp.srf = hdr->srf;
    tmp.csxd0 = nullptr;

    const int room = std::max(kListRoom, 8 * span->m + 2);
    Scratch<2 * kListRoom> lists(2 * static_cast<size_t>(room));
    if (!lists.get()) {
        *status = 1;
        return;
    }
    double* listA = lists.get();
    double* listB = listA + room;
    int nA = 0, nB = 0, st = 0;
    switch (kv_srf_form(hdr->srf)) {
    case 1:
    case 21: kv_x_cs_pln(span, &tmp, listA, &nA, listB, &nB, &st); break;
    case 2: kv_x_cs_cyl(span, &tmp, listA, &nA, listB, &nB, &st); break;
    case 3: kv_x_cs_cne(span, &tmp, listA, &nA, listB, &nB, &st); break;
    case 4: kv_x_cs_sph(span, &tmp, listA, &nA, listB, &nB, &st); break;
    case 5: kv_x_cs_tor(span, &tmp, listA, &nA, listB, &nB, &st); break;
    default: return;
    }
    if (st) *status = 1;
    st = 0;
    // A crossing of a knot line lies within eps of the surface, at a root
    // already listed, unless the span lies on the surface or the roots
    // failed; a span at a constant distance (nB < 0) has one only when that
    // distance is small.
    if (iso || *status || nA < 0 || (nB < 0 && !kv_xcs_span_far(span, hdr->srf, 2.0 * hdr->eps + kv_tol_dist)))
        kv_xcs_iso_pts(span, &tmp, &st);
    if (st) *status = 2;
    st = 0;
    kv_xcs_span_end_pts(span, &tmp, &st);
    if (st) *status = 3;
    if (nA > 1) kv_sort_doubles(listA, nA);
    if (nB > 1) kv_sort_doubles(listB, nB);
    st = 0;
    kv_xcs_span_sides(tmp.csxd0, hdr->eps, span, hdr->srf, listA, nA, listB, nB, &st);
    if (st) *status = 4;
    kv_xcs_merge_pts(hdr, &tmp.csxd0);
    kv_xcs_prune_pts(span, hdr->srf, &hdr->csxd0, hdr->eps);
}

void kv_x_cs_bs_spans(KV_SPLINE* bs, KV_XCS_HEADER* hdr, int* failed)
{
    kv_x_cs_bs_spans_iso(bs, hdr, 1, failed);
}

void kv_x_cs_bs_spans_iso(KV_SPLINE* bs, KV_XCS_HEADER* hdr, int iso, int* failed)
{
    *failed = 0;
    if (!bs || !hdr || !hdr->srf || !bs->node0 || !bs->noden) return;
    double smin[3], smax[3];
    const bool sbox = kv_get_box(hdr->srf, smin, smax) == 0;
    const KV_BOX sb{smin, smax};
    double P0[3], P1[3];
    if (bs->next == bs && line_span_ends_anl(bs, P0, P1) && *bs->noden->t > *bs->node0->t &&
        !(bs->props && kv_bs_is_prc(bs))) {
        // A lone line is its own Bezier span: no copy.
        double bmin[3], bmax[3];
        for (int k = 0; k < 3; ++k) bmin[k] = std::min(P0[k], P1[k]), bmax[k] = std::max(P0[k], P1[k]);
        const KV_BOX bb{bmin, bmax};
        if (!sbox || kv_box_overlap(&bb, &sb, hdr->eps + kv_tol_dist, 3)) {
            int st = 0;
            kv_x_cs_span_iso(bs, hdr, iso, &st);
            if (st) *failed = 1;
        }
        bs->node = bs->node0;
        return;
    }
    for (KV_NODE* n = bs->node0; n && n != bs->noden; n = n->next) {
        while (n->next && n->next != bs->noden && *n->next->t == *n->t) n = n->next;
        if (!n->next || *n->next->t == *n->t) continue;
        bs->node = n;
        // The span's hull first: a span kept off the surface is not copied.
        HullBez hull;
        if (sbox && hull_span(bs, n, &hull)) {
            const KV_BOX hb{hull.lo, hull.hi};
            if (!kv_box_overlap(&hb, &sb, hdr->eps + kv_tol_dist, 3)) continue;
        }
        KV_SPLINE* bez = kv_bs_span_to_bez(bs, nullptr);
        if (!bez) {
            *failed = 1;
            continue;
        }
        double bmin[3], bmax[3];
        const KV_BOX bb{bmin, bmax};
        if (!sbox || kv_get_box(bez, bmin, bmax) != 0 ||
            kv_box_overlap(&bb, &sb, hdr->eps + kv_tol_dist, 3)) {
            int st = 0;
            kv_x_cs_span_iso(bez, hdr, iso, &st);
            if (st) *failed = 1;
        }
        kv_bez_free(&bez);
    }
    bs->node = bs->node0;
}
