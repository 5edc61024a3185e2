// kv_pt_on_crv.cpp: point on a B-spline, Bernstein roots.
#include "kv/eval/locate/kv_pt_on_crv.h"

#include <cmath>
#include <utility>

#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/curve/kv_con_prop.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/numeric/kv_poly.h"
#include "kv/eval/numeric/kv_scratch.h"
#include "kv/eval/numeric/kv_zeroin.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_vec.h"

namespace {

// Decides whether a point lies on a B-spline and finds roots of polynomials in Bernstein form.
// kv_bs_pt_on tests the start point, then cuts out each non-empty span whose control box is near
// the point and hands it by degree to the line, conic or general test. The general test reduces
// the question to the roots of one polynomial, which kv_bern_roots finds. The cheap algebra in
// these tests only proposes a parameter; a measured distance decides. The spline's span cursor
// moves during the search and is put back at the end.
constexpr int kMaxDeg = 32;

// Euclidean coordinates of a control point.
bool euclid(const KV_SPLINE* bs, const KV_NODE* x, double* out)
{
    if (!x || !x->Pw) return false;
    const int dim = bs->dim;
    // With rat -1 the coordinates are stored multiplied by the weight, so in two dimensions (2, 4,
    // 2) is the point (1, 2); otherwise they are taken as they stand. A zero weight has no
    // Euclidean point and fails.
    const double w = bs->rat == -1 ? x->Pw[dim] : 1.0;
    if (w == 0.0) return false;
    for (int c = 0; c < dim; ++c) out[c] = x->Pw[c] / w;
    return true;
}

double weight(const KV_SPLINE* bs, const KV_NODE* x)
{
    return bs->rat ? x->Pw[bs->dim] : 1.0;
}

KV_NODE* last_cp(KV_SPLINE* bez)
{
    KV_NODE* x = bez->node0;
    // The m + 1 control points sit on the first nodes, so the last one is m links from node0 and
    // is not read from noden.
    for (int i = 0; i < bez->m && x; ++i) x = x->next;
    return x;
}

bool point_at(KV_SPLINE* bez, double t, double* Q)
{
    KV_NODE* saved = bez->node;
    bez->node = bez->node0;
    const int r = kv_eval_bs_pt(t, bez, Q);
    bez->node = saved;
    return r == 0;
}

struct Bern {
    const double* c;
    double a, b;
    int d;
    double* work;  // d + 1 values for de Casteljau
};

// Works on a copy, so c is kept. For c = {0, 0, 1} on [0, 2] at x = 1, s is 0.5 and the values
// shrink from {0, 0, 1} through {0, 0.5} to 0.25.
double casteljau(const double* c, double a, double b, int d, double x, double* w)
{
    for (int i = 0; i <= d; ++i) w[i] = c[i];
    const double len = b - a;
    const double s = len != 0.0 ? (x - a) / len : 0.0, r = 1.0 - s;
    for (int k = 1; k <= d; ++k)
        for (int i = 0; i <= d - k; ++i) w[i] = r * w[i] + s * w[i + 1];
    return w[0];
}

double bern_cb(double x, void* data)
{
    const Bern* p = static_cast<const Bern*>(data);
    return casteljau(p->c, p->a, p->b, p->d, x, p->work);
}

// Values within ten machine epsilons of the coefficients' size count as
// zero: the test must not depend on how the polynomial was scaled.
double sign_tol(const double* c, int d)
{
    double big = 0.0;
    for (int i = 0; i <= d; ++i) big = std::fmax(big, std::fabs(c[i]));
    return kv_eps10 * (big > 0.0 ? big : 1.0);
}

}  // namespace

void kv_conic_span_point(const KV_CONIC_PROP* r, double tau, double* X)
{
    const double a = (1 - tau) * (1 - tau) * r->w0, b = 2 * tau * (1 - tau) * r->w1,
                 c = tau * tau * r->w2;
    const double W = a + b + c;
    for (int i = 0; i < r->dim; ++i) X[i] = (a * r->P0[i] + b * r->P1[i] + c * r->P2[i]) / W;
}

// Gauss-Newton on the squared distance: second derivatives are left out, and each step is num /
// den along the tangent, clamped to the span. At most four rounds run, so tau has to start near
// the foot, and the caller still has to measure the distance.
double kv_conic_span_foot(const KV_CONIC_PROP* r, const double* X, double tau)
{
    const int n = r->dim;
    for (int it = 0; it < 4; ++it) {
        // C = N / W and C' = (N' - W' C) / W.
        const double s = tau, q = 1 - s;
        const double a = q * q * r->w0, b = 2 * s * q * r->w1, c = s * s * r->w2;
        const double da = -2 * q * r->w0, db = 2 * (1 - 2 * s) * r->w1, dc = 2 * s * r->w2;
        const double W = a + b + c, dW = da + db + dc;
        double C[3], D[3], num = 0.0, den = 0.0;
        for (int i = 0; i < n; ++i) {
            C[i] = (a * r->P0[i] + b * r->P1[i] + c * r->P2[i]) / W;
            D[i] = (da * r->P0[i] + db * r->P1[i] + dc * r->P2[i] - dW * C[i]) / W;
            num += (C[i] - X[i]) * D[i];
            den += D[i] * D[i];
        }
        if (!(den > 0.0)) break;
        const double next = std::fmin(1.0, std::fmax(0.0, tau - num / den));
        const bool still = std::fabs(next - tau) > 1e-15;
        tau = next;
        if (!still) break;
    }
    return tau;
}

double kv_bern_eval(const double* c, double a, double b, int d, double x)
{
    if (!c || d < 0) return 0.0;
    KV_SCRATCH<kMaxDeg + 1> w(static_cast<size_t>(d) + 1);
    return w.data() ? casteljau(c, a, b, d, x, w.data()) : NAN;
}

void kv_bern_diff(const double* c, int count, double* out)
{
    // The factor degree / (b - a) of a true derivative is left out: it is positive and changes
    // neither roots nor signs. c must hold count + 1 values.
    for (int i = 0; i < count; ++i) out[i] = c[i + 1] - c[i];
}

// Level k of the difference table is the k-th derivative up to a positive factor. Between
// neighbouring roots of its derivative a polynomial is monotone, so a sign change there marks a
// single root. For c = {1, -3, 1} on [0, 1] the first differences {-4, 4} give 0.5; c is 1, -1 and
// 1 at 0, 0.5 and 1, so its roots are near 0.146 and 0.854.
int kv_bern_roots(const double* c, int d, double a, int inc_a, double b, int inc_b, double* roots)
{
    if (!c || !roots || d < 1 || !(b > a)) return 0;
    // Difference table, level k at an offset of k (2 d + 3 - k) / 2.
    const size_t total = static_cast<size_t>(d + 1) * (d + 2) / 2;
    KV_SCRATCH<44> table(total);
    KV_SCRATCH<13, double*> level(static_cast<size_t>(d) + 1);
    KV_SCRATCH<44> work(2 * (static_cast<size_t>(d) + 2));
    KV_SCRATCH<kMaxDeg + 1> eval(static_cast<size_t>(d) + 1);
    if (!table.data() || !level.data() || !work.data() || !eval.data()) return -1;
    double* p = table.data();
    for (int k = 0; k <= d; ++k) {
        level.data()[k] = p;
        if (k == 0)
            for (int i = 0; i <= d; ++i) p[i] = c[i];
        else
            kv_bern_diff(level.data()[k - 1], d + 1 - k, p);
        p += d + 1 - k;
    }
    double* above = work.data();
    double* here = above + d + 2;
    int n_above = 0;
    for (int k = d - 1; k >= 0; --k) {
        Bern poly = {level.data()[k], a, b, d - k, eval.data()};
        const double tol = sign_tol(poly.c, d - k);
        int n = 0;
        double left = a;
        for (int i = 0; i <= n_above; ++i) {
            const double right = i < n_above ? above[i] : b;
            if (right < left) continue;
            const int sl = kv_sign_tol(bern_cb(left, &poly), tol);
            const int sr = kv_sign_tol(bern_cb(right, &poly), tol);
            if (sl != 0) {
                // A touching root has no sign change, as at 0.5 for c = {1, -1, 1}, but it shows
                // up as a zero at a root of the derivative. It is recorded as a right end only, so
                // the next interval, which starts with sl 0, does not add it twice; b itself is
                // left to the final inc_b test.
                if (sr == 0) {
                    if (right != b) here[n++] = right;
                } else if (sl != sr) {
                    here[n++] = kv_zeroin(left, right, 0.0, bern_cb, &poly);
                }
            }
            left = right;
        }
        std::swap(above, here);
        n_above = n;
    }
    Bern poly = {c, a, b, d, eval.data()};
    const double tol = sign_tol(c, d);
    int n = 0;
    if (inc_a && kv_sign_tol(bern_cb(a, &poly), tol) == 0) roots[n++] = a;
    for (int i = 0; i < n_above; ++i)
        if (!(n > 0 && roots[n - 1] == above[i]) && above[i] > a) roots[n++] = above[i];
    if (inc_b && kv_sign_tol(bern_cb(b, &poly), tol) == 0) roots[n++] = b;
    return n;
}

int kv_bs_span_cp_near(KV_SPLINE* bs, const double* P, double bound2)
{
    if (!bs || !P || !bs->node) return 0;
    const int dim = bs->dim < 3 ? bs->dim : 3;
    double lo[3], hi[3];
    KV_NODE* x = bs->node;
    for (int i = 0; i <= bs->m; ++i, x = x->next) {
        if (!x || !x->Pw) return 0;
        for (int c = 0; c < dim; ++c) {
            if (i == 0 || x->Pw[c] < lo[c]) lo[c] = x->Pw[c];
            if (i == 0 || x->Pw[c] > hi[c]) hi[c] = x->Pw[c];
        }
    }
    KV_BOX box = {lo, hi};
    return kv_box_pt_dist2(&box, P, dim) <= bound2 ? 1 : 0;
}

int kv_bez_pt_on_line(KV_SPLINE* bez, const double* P, double* t, double tol)
{
    if (!bez || !P || !t || bez->m != 1 || bez->dim > 16) return 0;
    const int dim = bez->dim;
    double P0[16], P1[16], Q[16];
    KV_NODE* n0 = bez->node0;
    KV_NODE* n1 = last_cp(bez);
    if (!euclid(bez, n0, P0) || !euclid(bez, n1, P1)) return 0;
    const double t0 = *bez->node0->t, t1 = *bez->noden->t;
    const double len2 = kv_v_dist2(P0, P1, dim);
    if (len2 == 0.0) {
        // A point segment: only its point is on it.
        *t = t0;
        return kv_v_dist2(P, P0, dim) <= tol * tol ? 1 : 0;
    }
    // The fraction comes from the distance to P0, not from a projection, so it means something
    // only for P on the segment; the final distance test rejects the rest. From (0, 0) to (4, 0),
    // P = (3, 0) gives 0.75.
    double s = std::sqrt(kv_v_dist2(P, P0, dim) / len2);
    if (bez->rat) {
        const double w0 = weight(bez, n0), w1 = weight(bez, n1);
        const double den = (1.0 - s) * w1 + s * w0;
        // Undoes the pull of the weights: with w0 = 1, w1 = 3 and s = 0.75, den is 1.5 and s
        // becomes 0.5, where the rational segment does pass (3, 0).
        if (den != 0.0) s = w0 * s / den;
    }
    s = s < 0.0 ? 0.0 : (s > 1.0 ? 1.0 : s);
    *t = (1.0 - s) * t0 + s * t1;
    if (!point_at(bez, *t, Q)) return 0;
    return kv_v_dist2(P, Q, dim) <= tol * tol ? 1 : 0;
}

int kv_bez_pt_on_general(KV_SPLINE* bez, const double* P, double* t, double bound2)
{
    if (!bez || !P || !t || bez->m < 1 || bez->dim > 16) return 0;
    const int dim = bez->dim, m = bez->m;
    double S[16], E[16], D[16], X[16], Q[16];
    KV_SCRATCH<kMaxDeg + 1> fs(static_cast<size_t>(m) + 1), rs(static_cast<size_t>(m) + 1);
    double* f = fs.data();
    double* roots = rs.data();
    if (!f || !roots) return 0;
    if (!euclid(bez, bez->node0, S) || !euclid(bez, last_cp(bez), E)) return 0;
    kv_v_diff(E, S, D, dim);
    const double pd = kv_v_dot(P, D, dim);
    KV_NODE* x = bez->node0;
    for (int i = 0; i <= m; ++i, x = x->next) {
        if (!euclid(bez, x, X)) return 0;
        // Coefficients of the weighted numerator of (P - C(t)) . D, whose roots are where the span
        // crosses the plane through P square to its chord. For S = (0, 0), E = (4, 0), P = (1, 0)
        // and m = 1 without weights they are 4 and -12, with the root a quarter of the way along.
        f[i] = (pd - kv_v_dot(X, D, dim)) * (bez->rat ? weight(bez, x) : 1.0);
    }
    const double t0 = *bez->node0->t, t1 = *bez->noden->t;
    const int n = kv_bern_roots(f, m, t0, 0, t1, 0, roots);
    for (int i = 0; i < n; ++i) {
        if (!point_at(bez, roots[i], Q)) continue;
        if (kv_v_dist2(P, Q, dim) <= bound2) {
            *t = roots[i];
            return 1;
        }
    }
    return 0;
}

int kv_bez_pt_on_conic(KV_SPLINE* bez, KV_CONIC_PROP* rec, const double* P, double* t, double tol,
                       int* status)
{
    int dummy = 0;
    int& st = status ? *status : dummy;
    st = 0;
    if (!bez || bez->m != 2) {
        st = 1;
        return 0;
    }
    if (!P || !t) return 0;
    KV_CONIC_PROP local;
    if (!rec) {
        rec = &local;
        rec->spline = nullptr;
    }
    if (rec->spline != bez || rec->node != bez->node) {
        rec->type = 0;
        kv_conic_prop(bez, rec);
    }
    const double det = rec->aa * rec->bb - rec->ab * rec->ab;
    // A nearly flat control triangle would make the divisions below useless, so such spans go to
    // the general test.
    if (rec->type == 0 || std::fabs(det) < kv_eps10 || det < kv_sqrt_eps * rec->aa * rec->bb)
        return kv_bez_pt_on_general(bez, P, t, tol * tol);
    const int dim = rec->dim;
    double D[3];
    kv_v_diff(P, rec->P1, D, dim);
    if (dim == 3 && std::fabs(kv_v_dot(D, rec->normal, 3)) > tol) return 0;
    const double da = kv_v_dot(D, rec->a, dim), db = kv_v_dot(D, rec->b, dim);
    double l0 = (db * rec->ab - da * rec->bb) / rec->disc;
    double l2 = (da * rec->ab - db * rec->aa) / rec->disc;
    // Rounding can push a point on the triangle's edge slightly negative, which would fail the
    // test below although the point belongs to the triangle.
    if (l0 > -kv_eps10 && l0 < 0.0) l0 = 0.0;
    if (l2 > -kv_eps10 && l2 < 0.0) l2 = 0.0;
    double l1 = 1.0 - l0 - l2;
    if (l1 > -kv_eps10 && l1 < 0.0) l1 = 0.0;
    if (l0 < 0.0 || l1 < 0.0 || l2 < 0.0) return 0;
    // The implicit value is dimensionless: a point at distance e from the
    // arc moves it by about e over the triangle's size, so it only filters
    // here; the distance of the arc's point decides below.
    const double size = std::sqrt(std::fmax(rec->aa, rec->bb));
    if (std::fabs(l0 * l2 - rec->k * l1 * l1) > 16.0 * (1.0 + rec->k) * tol / size) return 0;
    const double w0 = rec->w0, w2 = rec->w2;
    // Inverts the ratio l2 / l0 = s^2 w2 / ((1 - s)^2 w0). With unit weights, l0 = 0.5625 and l2 =
    // 0.0625 give r0 = 0.75, r2 = 0.25 and s = 0.25.
    const double r0 = std::sqrt(l0 * w2), r2 = std::sqrt(l2 * w0);
    double s;
    if (l0 >= 0.5)
        s = l2 == 0.0 ? 0.0 : r2 / (r0 + r2);
    else
        s = l0 == 0.0 ? 1.0 : 1.0 - r0 / (r0 + r2);
    const double t0 = rec->t0, t1 = rec->t1;
    // Accepted by the distance of the span's point at the foot parameter.
    double Q[3];
    s = kv_conic_span_foot(rec, P, s);
    double u = t0 + (t1 - t0) * s;
    if (std::fabs(u - t0) <= kv_tol_rel)
        u = t0;
    else if (std::fabs(u - t1) <= kv_tol_rel)
        u = t1;
    if (!point_at(bez, u, Q) || kv_v_dist2(P, Q, dim) > tol * tol) return 0;
    *t = u;
    return 1;
}

int kv_bs_pt_on(KV_SPLINE* bs, const double* P, double* t, double tol, int* status)
{
    int dummy = 0;
    int& st = status ? *status : dummy;
    st = 0;
    if (!bs || !P || !t || !bs->node0 || !bs->noden || bs->dim < 1 || bs->dim > 16) return 0;
    const int dim = bs->dim;
    const double tol2 = tol * tol;
    KV_BOX* box = kv_obj_box(bs);
    if (box && kv_box_pt_dist2(box, P, dim) > tol2) return 0;
    KV_NODE* saved = bs->node;
    double S[16];
    // The start is tested once here; in the loop each span adds only its end, so together they
    // cover the end parameters that the general test leaves out.
    if (euclid(bs, bs->node0, S) && kv_v_dist2(P, S, dim) <= tol2) {
        *t = *bs->node0->t;
        return 1;
    }
    int result = 0;
    for (KV_NODE* s = bs->node0; s && s != bs->noden && !result; s = s->next) {
        if (!s->t || !s->next || !s->next->t || *s->t == *s->next->t) continue;
        bs->node = s;
        if (!kv_bs_span_cp_near(bs, P, tol2)) continue;
        KV_SPLINE* bez = kv_bs_span_to_bez(bs, nullptr);
        if (!bez) continue;
        double E[16];
        KV_BOX* bb = kv_obj_box(bez);
        if (euclid(bez, last_cp(bez), E) && kv_v_dist2(P, E, dim) <= tol2) {
            *t = *s->next->t;
            result = 1;
        } else if (!bb || kv_box_pt_dist2(bb, P, dim) <= tol2) {
            if (bez->m == 1)
                result = kv_bez_pt_on_line(bez, P, t, tol);
            else if (bez->m == 2 && dim <= 3) {
                KV_CONIC_PROP rec;
                // The null spline forces fresh properties: a new Bezier piece may reuse the
                // address of a freed one.
                rec.spline = nullptr;
                result = kv_bez_pt_on_conic(bez, &rec, P, t, tol, &st);
            } else
                result = kv_bez_pt_on_general(bez, P, t, tol2);
        }
        kv_bez_free(&bez);
    }
    bs->node = saved;
    return result;
}
