// kv_tube.cpp: the tube procedure.  Derivatives along the rail come from
// truncated Taylor series: the base surface's partials at c(u) composed with
// the rail's series give Q, Su and Sv along u, then the frame by the product
// and unit-vector rules.  All work lives in fixed arrays on the stack.
#include "kv/construct/surface/kv_tube.h"

#include <cmath>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/eval/curve/kv_bs_prc.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/eval/surface/kv_srf_prc.h"
#include "kv/eval/surface/kv_srf_prc_iso.h"
#include "kv/eval/surface/kv_srf_prc_ops.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_init.h"

namespace {

// Builds a surface whose points are computed on demand from a base surface, a rail and a radius,
// and evaluates, bounds and releases the record that makes this possible. kv_bld_srf_tube stores a
// KV_TUBE and the three callbacks in that record, and tube_of finds the data again on later calls.
// An evaluation runs from rail_derivs through the base surface's partials and compose to the
// frame, with point_only as a shorter path for plain points. Evaluating moves the current span
// kept in the node field of the rail and law, so calls that share them must not overlap.
constexpr int kMaxOrder = 3;
// T is the unit form of Q', so nu derivatives of T take nu + 1 of Q. At order 3 that is 4, and
// arrays of kK + 1 rows hold orders 0 to 4.
constexpr int kK = kMaxOrder + 1;  // rail orders the tangent needs
constexpr int kMaxDim = 16;
constexpr int kUnitMaxOrder = 7;

double binom(int n, int k)
{
    double b = 1;
    // Multiplying before dividing keeps each partial result a whole number: C(4, 2) goes 1 * 3 / 1
    // = 3, then 3 * 4 / 2 = 6.
    for (int i = 1; i <= k; ++i) b = b * (n - k + i) / i;
    return b;
}

double fact(int n)
{
    double f = 1;
    for (int i = 2; i <= n; ++i) f *= i;
    return f;
}

void cross(const double* a, const double* b, double* c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

double len3(const double* a)
{
    return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}

KV_TUBE* tube_of(KV_SURFACE* srf)
{
    auto* r = srf ? static_cast<KV_SRF_PRC*>(kv_prop_get(&srf->props, KV_PROP_SRF_PRC)) : nullptr;
    // The eval callback serves as the type tag: data of a procedural surface of another kind must
    // not be cast to KV_TUBE.
    return r && r->methods && r->methods->eval == kv_tube_eval ? static_cast<KV_TUBE*>(r->data)
                                                               : nullptr;
}

bool has_domain(const KV_SURFACE* s)
{
    return s && s->node0 && s->noden && s->node0->u && s->node0->v && s->noden->u && s->noden->v;
}

// Derivatives 0 .. n at t of a spline's first `keep` coordinates.
bool spline_derivs(KV_SPLINE* bs, double t, int n, int keep, double (*d)[2])
{
    // The buffer rows hold kMaxDim doubles, so a dim of at most 15 leaves one slot beyond the
    // coordinates.
    if (bs->dim < keep || bs->dim >= kMaxDim) return false;
    double buf[kK + 1][kMaxDim];
    double* ptr[kK + 1];
    for (int k = 0; k <= n; ++k) ptr[k] = buf[k];
    // The evaluator works in the curve's current span, so the span has to be placed for t first.
    kv_bs_find_node(t, bs);
    if (kv_bs_derivs_at(t, n, bs, ptr) < 0) return false;
    for (int k = 0; k <= n; ++k)
        for (int c = 0; c < keep; ++c) d[k][c] = buf[k][c];
    return true;
}

// c(u) and its derivatives 0 .. n.
bool rail_derivs(const KV_TUBE* t, double u, int n, double (*c)[2])
{
    for (int k = 0; k <= n; ++k) c[k][0] = c[k][1] = 0;
    if (t->rail) return spline_derivs(t->rail, u, n, 2, c);
    const KV_SURFACE* s = t->srf;
    const double u0 = *s->node0->u, u1 = *s->noden->u, v0 = *s->node0->v, v1 = *s->noden->v;
    // Indexed by side. For side 1 the running coordinate is v, so c(u) = (u1, u) with first
    // derivative (0, 1); the higher derivatives stay 0.
    const double fixed[4] = {v0, u1, v1, u0};
    const int run = t->side % 2 == 0 ? 0 : 1;  // the coordinate that follows u
    c[0][run] = u;
    c[0][1 - run] = fixed[t->side];
    if (n >= 1) c[1][run] = 1;
    return true;
}

// Index of D(j, i) in the row order of a request (K, K).
int row_index(int K, int j, int i)
{
    int idx = 0;
    // Row r holds K - r + 1 partials. With K = 2, D(1, 1) follows the three entries of row 0 and
    // sits at 3 + 1 = 4.
    for (int r = 0; r < i; ++r) idx += K - r + 1;
    return idx + j;
}

// Truncated series product (orders 0 .. K).
void series_mul(const double* a, const double* b, double* c, int K)
{
    for (int k = 0; k <= K; ++k) {
        double s = 0;
        for (int i = 0; i <= k; ++i) s += a[i] * b[k - i];
        c[k] = s;
    }
}

// Derivatives 0 .. L of F(c(u)) where F has the partials D(a + sa, b + sb),
// from the powers of the rail's increments.
void compose(double** D, int K, int sa, int sb, const double (*pu)[kK + 1],
             const double (*pv)[kK + 1], int L, double (*out)[3])
{
    for (int k = 0; k <= L; ++k) out[k][0] = out[k][1] = out[k][2] = 0;
    for (int a = 0; a <= L; ++a)
        for (int b = 0; a + b <= L; ++b) {
            double prod[kK + 1];
            series_mul(pu[a], pv[b], prod, L);
            const double* P = D[row_index(K, a + sa, b + sb)];
            // Taylor weight of the partial of order (a, b). The sums are built as series
            // coefficients and become derivatives only in the last loop: with du = {0, 2, 0}, F_uu
            // adds 4 / 2 to coefficient 2, and times 2! that gives 4 F_uu.
            const double w = 1.0 / (fact(a) * fact(b));
            // The increments have no constant term, so a product of a + b of them has nothing
            // below order a + b.
            for (int k = a + b; k <= L; ++k)
                for (int c = 0; c < 3; ++c) out[k][c] += w * prod[k] * P[c];
        }
    for (int k = 0; k <= L; ++k)
        for (int c = 0; c < 3; ++c) out[k][c] *= fact(k);
}

// Leibniz: derivatives 0 .. n of a x b.
void cross_derivs(const double (*a)[3], const double (*b)[3], int n, double (*c)[3])
{
    for (int k = 0; k <= n; ++k) {
        c[k][0] = c[k][1] = c[k][2] = 0;
        for (int i = 0; i <= k; ++i) {
            double x[3];
            cross(a[i], b[k - i], x);
            const double w = binom(k, i);
            for (int q = 0; q < 3; ++q) c[k][q] += w * x[q];
        }
    }
}

// P = Q + r (cos v B + sin v N) from first partials only; false when T or N
// is too short (the general path decides then).
bool point_only(const KV_TUBE* t, double u, double v, double* P)
{
    double c[2][2];
    if (!rail_derivs(t, u, 1, c)) return false;
    double S[3], Su[3], Sv[3];
    double cu = c[0][0], cv = c[0][1];
    kv_srf_locate(t->srf, &cu, &cv);
    double* out[3] = {S, Su, Sv};
    if (kv_eval_srf_span(cu, cv, 1, 1, t->srf, out) <= 0) return false;
    double T[3], N[3], B[3];
    for (int q = 0; q < 3; ++q) T[q] = c[1][0] * Su[q] + c[1][1] * Sv[q];
    cross(Su, Sv, N);
    const double lt = len3(T), ln = len3(N);
    // Written as negated comparisons so that a NaN length also fails. A false return is not an
    // error here: kv_tube_eval goes on to the series path, whose own test is relative to the size
    // of the derivatives.
    if (!(lt >= kv_tol_dist) || !(ln >= kv_tol_dist)) return false;
    for (int q = 0; q < 3; ++q) {
        T[q] /= lt;
        N[q] /= ln;
    }
    cross(T, N, B);
    double r = t->radius;
    if (t->law) {
        double d[1][2];
        if (!spline_derivs(t->law, u, 0, 1, d)) return false;
        r = d[0][0];
    }
    const double cs = r * std::cos(v), sn = r * std::sin(v);
    for (int q = 0; q < 3; ++q) P[q] = S[q] + cs * B[q] + sn * N[q];
    return true;
}

}  // namespace

int kv_bs_derivs_at(double t, int n, KV_SPLINE* bs, double** out)
{
    return kv_eval_bs_span(t, n, bs, out);
}

// Differentiates L * L = w . w to get the length's derivatives L[k], then w = out * L to get those
// of the unit vector, each order solved from the lower ones. For w = (3, 4) and w' = (1, 0): s =
// {25, 6}, L = {5, 0.6}, out = (0.6, 0.8) and out' = (0.128, -0.096), which is perpendicular to
// out as it must be.
int kv_unit_derivs(const double* w, double* out, int n, int dim)
{
    if (!w || !out || n < 0 || n > kUnitMaxOrder || dim < 1 || dim > kMaxDim) return 1;
    double s[kUnitMaxOrder + 1], L[kUnitMaxOrder + 1];
    for (int k = 0; k <= n; ++k) {
        s[k] = 0;
        for (int i = 0; i <= k; ++i) {
            double d = 0;
            for (int c = 0; c < dim; ++c) d += w[i * dim + c] * w[(k - i) * dim + c];
            s[k] += binom(k, i) * d;
        }
    }
    if (!(s[0] > 0)) return 1;
    L[0] = std::sqrt(s[0]);
    double sum = L[0];
    for (int k = 1; k <= n; ++k) {
        double x = s[k];
        // The two end terms of the Leibniz sum, both L[0] * L[k], are left out here and accounted
        // for by the division by 2 * L[0].
        for (int i = 1; i < k; ++i) x -= binom(k, i) * L[i] * L[k - i];
        L[k] = x / (2 * L[0]);
        sum += std::fabs(L[k]);
    }
    if (!(L[0] > kv_eps * (sum + kv_eps))) return 1;
    for (int k = 0; k <= n; ++k)
        for (int c = 0; c < dim; ++c) {
            double x = w[k * dim + c];
            for (int i = 0; i < k; ++i) x -= binom(k, i) * out[i * dim + c] * L[k - i];
            out[k * dim + c] = x / L[0];
        }
    return 0;
}

// Computes Q, r N and r B as derivative lists in u, then combines them with the derivatives of cos
// v and sin v, which is possible because u and v separate in the formula. Negative orders count as
// 0, and parameters outside the domain are moved to its nearest edge, so the surface is never
// extrapolated.
int kv_tube_eval(double u, double v, int nu, int nv, KV_SURFACE* srf, double** out)
{
    if (nu < 0) nu = 0;
    if (nv < 0) nv = 0;
    if (nu > kMaxOrder || nv > kMaxOrder || !out) return 0;
    KV_TUBE* t = tube_of(srf);
    if (!t || !has_domain(srf) || !has_domain(t->srf)) return 0;
    const double umin = *srf->node0->u, umax = *srf->noden->u;
    const double vmin = *srf->node0->v, vmax = *srf->noden->v;
    u = u < umin ? umin : (u > umax ? umax : u);
    v = v < vmin ? vmin : (v > vmax ? vmax : v);

    if (nu == 0 && nv == 0 && point_only(t, u, v, out[0])) return 1;

    // The rail's series and the base surface's partials to order K.
    const int K = nu + 1;
    double c[kK + 1][2];
    if (!rail_derivs(t, u, K, c)) return 0;
    double pu[kK + 1][kK + 1] = {}, pv[kK + 1][kK + 1] = {};
    double du[kK + 1] = {}, dv[kK + 1] = {};
    for (int k = 1; k <= K; ++k) {
        // Dividing by k! turns derivatives into series coefficients. Entry 0 stays 0 because the
        // series describes the step away from c(u), not the position itself.
        du[k] = c[k][0] / fact(k);
        dv[k] = c[k][1] / fact(k);
    }
    pu[0][0] = pv[0][0] = 1;
    for (int a = 1; a <= K; ++a) {
        series_mul(pu[a - 1], du, pu[a], K);
        series_mul(pv[a - 1], dv, pv[a], K);
    }
    // A request of order K = 4 fills 5 + 4 + 3 + 2 + 1 = 15 rows, the largest that can occur here.
    double grid[15][kMaxDim];
    double* D[15];
    for (int i = 0; i < 15; ++i) D[i] = grid[i];
    double cu = c[0][0], cv = c[0][1];
    kv_srf_locate(t->srf, &cu, &cv);
    if (kv_eval_srf_span(cu, cv, K, K, t->srf, D) <= 0) return 0;

    double Q[kK + 1][3], Su[kK + 1][3], Sv[kK + 1][3], W[kK + 1][3], N[kK + 1][3];
    compose(D, K, 0, 0, pu, pv, K, Q);
    // Su and Sv stop at order nu: they start from first partials, so order nu already reaches the
    // partials of total order K.
    compose(D, K, 1, 0, pu, pv, nu, Su);
    compose(D, K, 0, 1, pu, pv, nu, Sv);
    cross_derivs(Su, Sv, nu, W);
    if (kv_unit_derivs(&W[0][0], &N[0][0], nu, 3)) return 0;
    double T[kK + 1][3];
    // Starting at Q[1] makes row 0 the tangent vector itself and row k its k-th derivative.
    if (kv_unit_derivs(&Q[1][0], &T[0][0], nu, 3)) return 0;

    double r[kK + 1] = {};
    r[0] = t->radius;
    if (t->law) {
        double d[kK + 1][2];
        if (!spline_derivs(t->law, u, nu, 1, d)) return 0;
        for (int k = 0; k <= nu; ++k) r[k] = d[k][0];
    }
    // The radius is multiplied into N before the cross product, so T x (r N) gives r B together
    // with the derivatives of the law.
    double rN[kK + 1][3], rB[kK + 1][3];
    for (int k = 0; k <= nu; ++k)
        for (int q = 0; q < 3; ++q) {
            double x = 0;
            for (int i = 0; i <= k; ++i) x += binom(k, i) * r[i] * N[k - i][q];
            rN[k][q] = x;
        }
    cross_derivs(T, rN, nu, rB);

    // sin and cos derivatives cycle with period four.
    const double sv = std::sin(v), cv_ = std::cos(v);
    const double sin_d[4] = {sv, cv_, -sv, -cv_};
    const double cos_d[4] = {cv_, -sv, -cv_, sv};
    const int top = nu > nv ? nu : nv;
    int idx = 0;
    for (int m = 0; m <= nv; ++m) {
        // Total order is capped at the larger of nu and nv. With nu = 2 and nv = 1 the rows are P,
        // Pu, Puu, Pv, Puv, five in all.
        const int jmax = nu < top - m ? nu : top - m;
        for (int i = 0; i <= jmax; ++i, ++idx) {
            double* P = out[idx];
            if (!P) continue;
            for (int q = 0; q < 3; ++q)
                P[q] = (m == 0 ? Q[i][q] : 0.0) + cos_d[m % 4] * rB[i][q] + sin_d[m % 4] * rN[i][q];
        }
    }
    return 1;
}

// Boxes the curves at the two end angles and widens the result by how far the arc between them can
// bulge. The caller's current span is put back before the result is tested, so it survives a
// failure too.
int kv_tube_box(KV_SURFACE* srf, int mode, KV_BOX* box)
{
    KV_TUBE* t = tube_of(srf);
    if (!t || !box || !box->min || !box->max || !has_domain(srf)) return 1;
    KV_SNODE* cursor = srf->node;
    KV_SNODE* span = mode == 1 && cursor ? cursor : srf->node0;
    const double v0 = *span->v;
    double v1 = *srf->noden->v;
    double umid = 0;
    if (mode == 1) {
        if (!span->vnext || !span->vnext->v || !span->unext || !span->unext->u) return 1;
        v1 = *span->vnext->v;
        umid = (*span->u + *span->unext->u) / 2;
    }
    KV_SPLINE* iso = kv_srf_prc_iso_crv(srf, nullptr, 1, v0);
    int result = iso ? 0 : 1;
    auto curve_box = [&](KV_BOX* b) {
        // The span's midpoint lies inside it, so the search cannot land in a neighbouring span as
        // it could at a knot.
        if (mode == 1) kv_bs_find_node(umid, iso);
        return kv_bs_prc_box(iso, mode == 1 ? 1 : 0, b);
    };
    if (!result) result = curve_box(box);
    // For a whole tube closed in v the second curve would repeat the first, so one is enough.
    if (!result && (mode == 1 || srf->formv == 0)) {
        double lo[3], hi[3];
        KV_BOX other{lo, hi};
        result = kv_srf_prc_iso_crv(srf, iso, 1, v1) ? curve_box(&other) : 1;
        if (!result) kv_box_union(box, &other, box, 3);
    }
    kv_bs_free(&iso);
    srf->node = cursor;
    if (result) return 1;

    double r = t->radius;
    if (t->law && t->law->node0) {
        // The control polygon's largest first coordinate bounds the law.
        const KV_SPLINE* law = t->law;
        r = -HUGE_VAL;
        int k = 0;
        for (KV_NODE* x = law->node0; x && x->Pw && k < law->n + law->m; x = x->next, ++k) {
            const double w = law->rat == -1 && x->Pw[law->dim] != 0 ? x->Pw[law->dim] : 1.0;
            r = std::fmax(r, x->Pw[0] / w);
        }
    }
    // Height of the arc over its chord: radius 2 over a quarter turn gives 2 * (1 - cos(pi / 4)),
    // about 0.59. A full turn gives 2 r, which reaches the whole circle from one point on it.
    double grow = r * (1 - std::cos((v1 - v0) / 2));
    if (!(grow > 0)) grow = 0;
    for (int q = 0; q < 3; ++q) {
        box->min[q] -= grow;
        box->max[q] += grow;
    }
    return 0;
}

void kv_tube_free(KV_SRF_PRC** record)
{
    if (!record || !*record) return;
    auto* t = static_cast<KV_TUBE*>((*record)->data);
    // Only the KV_TUBE block is released. The base surface, rail and law remain the caller's and
    // must outlive the tube.
    kv_free(&t, sizeof(KV_TUBE));
    (*record)->data = nullptr;
}

KV_SURFACE* kv_bld_srf_tube(KV_SURFACE* srf, KV_SPLINE* rail, int side, KV_SPLINE* law,
                            double r, double a0, double a1, int* status)
{
    (void)status;  // kept for the callers' signature; never written
    if (!srf || srf->dim != 3 || !has_domain(srf)) return nullptr;
    if (!rail && (side < 0 || side > 3)) return nullptr;
    if (rail && (rail->dim < 2 || rail->dim >= kMaxDim)) return nullptr;
    const int nv = a1 - a0 >= 3.142592653589793 ? 2 : 1;
    // With one span only the first two entries are used: a0 = 0, a1 = 2 gives 0, 2, while a1 = 4
    // gives 0, 2, 4.
    const double vk[3] = {a0, nv == 2 ? (a0 + a1) / 2 : a1, a1};
    KV_SURFACE* tube = nullptr;
    if (rail) {
        KV_SPLINE* angle = kv_bld_bs_knots(1, nullptr, nullptr, 0, 1, nv, 0, 0, 1);
        if (!angle) return nullptr;
        int k = 0;
        for (KV_NODE* x = angle->node0; x && x->t && k <= nv; x = x->next, ++k) *x->t = vk[k];
        // The tube is polynomial in u whatever the rail's weights.
        const int rat = rail->rat;
        rail->rat = 0;
        tube = kv_bld_srf_kn_2bs(3, rail, angle);
        // Restored before the result is looked at, so the rail is unchanged on failure as well.
        rail->rat = rat;
        kv_bs_free(&angle);
    } else {
        KV_CPOINT* breaks = side % 2 == 0 ? kv_srf_u_breaks(srf) : kv_srf_v_breaks(srf);
        int count = 0;
        // The count == 0 test lets the walk enter a circular list and stop on its return to the
        // head; a list ending in null works too.
        for (KV_CPOINT* p = breaks; p && (p != breaks || count == 0); p = p->next) ++count;
        auto* knots = count >= 2 ? static_cast<double*>(kv_alloc(count * sizeof(double))) : nullptr;
        if (knots) {
            int k = 0;
            for (KV_CPOINT* p = breaks; p && k < count; p = p->next) knots[k++] = p->P[0];
            int st = 0;
            tube = kv_bld_srf_data(1, count - 1, knots, 1, nv, vk, 0, 0, nullptr, 3, 0, &st);
        }
        kv_free(&knots, count * sizeof(double));
        kv_cpt_list_free(&breaks, 1);
    }
    if (!tube) return nullptr;

    // Allocated by its size: the record holds pointers, so no fixed byte
    // count fits every platform.
    auto* data = static_cast<KV_TUBE*>(kv_alloc_zero(1, sizeof(KV_TUBE)));
    KV_SRF_PRC* rec = nullptr;
    if (data) {
        *data = KV_TUBE{r, srf, rail, law, side};
        rec = kv_bld_srf_prc(tube, 0, 0, nullptr, data, kv_tube_eval, kv_tube_box, kv_tube_free);
    }
    // Once a record exists it holds data, so the failure path frees either the record or the bare
    // block, not both.
    if (!rec || kv_prop_set(&tube->props, rec, KV_PROP_SRF_PRC, sizeof(KV_SRF_PRC), 1) != 1) {
        if (rec)
            kv_srf_prc_free(&rec);
        else
            kv_free(&data, sizeof(KV_TUBE));
        kv_free_srf(&tube);
        return nullptr;
    }
    // Comes last because tube_of finds the procedure only after the record is in the surface's
    // properties.
    kv_srf_prc_freeze(tube);
    return tube;
}
