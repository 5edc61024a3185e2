// kv_mvs.cpp: the least-squares control-point fit over one curve or
// surface: a dense lower-triangle normal matrix, solved by Cholesky.
#include "kv/eval/numeric/kv_mvs.h"

#include <cmath>
#include <cstring>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/eval/curve/kv_basis.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/object/surface/kv_srf_setup.h"

struct KV_MVS {
    KV_OB* ob;
    int nvar;          // 1 curve, 2 surface
    int dim;           // coordinates per control point (the unknown's width)
    int rat;           // 0, 1 Euclidean with weight, -1 homogeneous
    int deg[2];
    int ncp[2];        // control points per variable
    int nknot[2];      // stored knots: spans + 2 degree - 1
    double* knot[2];
    double** cp;       // control point addresses, linear order
    int ntotal;        // control points
    int* state;        // -2 free, -1 fixed, >= 0 column after prepare
    int n;             // free unknowns, -1 before prepare
    double* N;         // n x n, lower triangle used
    double* b;         // n x dim
    // The current row.
    int* col;
    double* coef;
    int len;
    double* target;
    double* basis;     // scratch: deg + 1 per variable, then the products
};

namespace {

constexpr double kEpsMvs = 2.220446049250313e-16;

template <class T> T* alloc_mvs(size_t count)
{
    return static_cast<T*>(kv_alloc_zero(count ? count : 1, sizeof(T)));
}

void release_mvs(KV_MVS* m)
{
    if (!m) return;
    for (double*& k : m->knot) kv_free(&k, 0);
    kv_free(&m->cp, 0);
    kv_free(&m->state, 0);
    kv_free(&m->N, 0);
    kv_free(&m->b, 0);
    kv_free(&m->col, 0);
    kv_free(&m->coef, 0);
    kv_free(&m->target, 0);
    kv_free(&m->basis, 0);
    kv_free(&m, sizeof *m);
}

// Knots, degrees and control point addresses of a spline.
bool space_bs_mvs(KV_MVS* m, KV_SPLINE* bs)
{
    if (!bs->node0 || bs->m < 1 || bs->n < 1) return false;
    m->nvar = 1;
    m->dim = bs->dim;
    m->rat = bs->rat;
    m->deg[0] = bs->m;
    m->ncp[0] = bs->n + bs->m;
    m->nknot[0] = bs->n + 2 * bs->m - 1;
    m->knot[0] = alloc_mvs<double>((size_t)m->nknot[0]);
    m->cp = alloc_mvs<double*>((size_t)m->ncp[0]);
    if (!m->knot[0] || !m->cp) return false;
    KV_NODE* nd = kv_bs_first_node(bs);
    for (int i = 0; i < m->nknot[0]; ++i, nd = nd->next) {
        if (!nd || !nd->t) return false;
        m->knot[0][i] = *nd->t;
    }
    nd = bs->node0;
    for (int i = 0; i < m->ncp[0]; ++i, nd = nd->next) {
        if (!nd || !nd->Pw) return false;
        m->cp[i] = nd->Pw;
    }
    m->ntotal = m->ncp[0];
    return true;
}

bool space_srf_mvs(KV_MVS* m, KV_SURFACE* s)
{
    if (!s->node0 || s->mu < 1 || s->mv < 1 || s->nu < 1 || s->nv < 1) return false;
    m->nvar = 2;
    m->dim = s->dim;
    m->rat = s->ratu != 0 ? s->ratu : s->ratv;
    m->deg[0] = s->mu;
    m->deg[1] = s->mv;
    m->ncp[0] = s->nu + s->mu;
    m->ncp[1] = s->nv + s->mv;
    m->nknot[0] = s->nu + 2 * s->mu - 1;
    m->nknot[1] = s->nv + 2 * s->mv - 1;
    for (int v = 0; v < 2; ++v)
        if (!(m->knot[v] = alloc_mvs<double>((size_t)m->nknot[v]))) return false;
    m->ntotal = m->ncp[0] * m->ncp[1];
    if (!(m->cp = alloc_mvs<double*>((size_t)m->ntotal))) return false;
    // Knot-only nodes stand before node0 in each direction.
    KV_SNODE* first = s->node0;
    for (int k = 1; k < s->mu && first; ++k) first = first->uprev;
    for (int i = 0; i < m->nknot[0]; ++i, first = first ? first->unext : nullptr) {
        if (!first || !first->u) return false;
        m->knot[0][i] = *first->u;
    }
    first = s->node0;
    for (int k = 1; k < s->mv && first; ++k) first = first->vprev;
    for (int i = 0; i < m->nknot[1]; ++i, first = first ? first->vnext : nullptr) {
        if (!first || !first->v) return false;
        m->knot[1][i] = *first->v;
    }
    KV_SNODE* colstart = s->node0;
    for (int iu = 0; iu < m->ncp[0]; ++iu, colstart = colstart->unext) {
        if (!colstart) return false;
        KV_SNODE* nd = colstart;
        for (int iv = 0; iv < m->ncp[1]; ++iv, nd = nd->vnext) {
            if (!nd || !nd->Pw) return false;
            m->cp[iu * m->ncp[1] + iv] = nd->Pw;
        }
    }
    return true;
}

// The stored-knot index j of the span holding t: [K[j], K[j + 1]] with
// j in [deg - 1, ncp - 2], the last non-empty one at the domain end.
int find_span_mvs(const KV_MVS* m, int v, double t)
{
    const double* K = m->knot[v];
    const int p = m->deg[v];
    int lo = p - 1, hi = m->ncp[v] - 1;  // the domain is [K[lo], K[hi]]
    if (t < K[lo + 1]) {
        while (lo + 1 < hi && !(K[lo + 1] > K[lo])) ++lo;
        return lo;
    }
    if (t >= K[hi - 1]) {
        int j = hi - 1;
        while (j > lo && !(K[j + 1] > K[j])) --j;
        return j;
    }
    // K[lo] <= t < K[hi]: bisection, then right past repeated knots.
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (t < K[mid])
            hi = mid;
        else
            lo = mid;
    }
    while (lo + 1 < m->ncp[v] - 1 && !(K[lo + 1] > K[lo])) ++lo;
    return lo;
}

void row_add_mvs(KV_MVS* m, double c, int k)
{
    if (c == 0.0) return;
    const int s = m->state[k];
    if (s == -1) {
        for (int i = 0; i < m->dim; ++i) m->target[i] -= c * m->cp[k][i];
        return;
    }
    for (int e = 0; e < m->len; ++e)
        if (m->col[e] == s) {
            m->coef[e] += c;
            return;
        }
    m->col[m->len] = s;
    m->coef[m->len++] = c;
}

// Ascending columns (the row holds at most (p + 1)(q + 1) entries).
void sort_row_mvs(KV_MVS* m)
{
    for (int i = 1; i < m->len; ++i) {
        const int c = m->col[i];
        const double a = m->coef[i];
        int j = i;
        for (; j > 0 && m->col[j - 1] > c; --j) {
            m->col[j] = m->col[j - 1];
            m->coef[j] = m->coef[j - 1];
        }
        m->col[j] = c;
        m->coef[j] = a;
    }
}

}  // namespace

KV_MVS* kv_mvs_new1(KV_OB* ob, int mode, int* status)
{
    int dummy = 0;
    if (!status) status = &dummy;
    if (mode != 1) {
        *status = 3;
        return nullptr;
    }
    const int type = ob ? kv_type(ob) : -1;
    if (type != KV_SPLINE_ID && type != KV_SURFACE_ID) {
        *status = 1;
        return nullptr;
    }
    auto* m = alloc_mvs<KV_MVS>(1);
    if (!m) {
        *status = 2;
        return nullptr;
    }
    m->ob = ob;
    m->n = -1;
    const bool ok = type == KV_SPLINE_ID ? space_bs_mvs(m, static_cast<KV_SPLINE*>(ob))
                                           : space_srf_mvs(m, static_cast<KV_SURFACE*>(ob));
    if (!ok || m->dim < 1 || m->rat < -1 || m->rat > 1) {
        // A heap failure leaves the arrays unset; anything else is a bad
        // object.
        const bool heap = m->cp == nullptr || (m->nvar >= 1 && m->knot[m->nvar - 1] == nullptr);
        release_mvs(m);
        *status = heap ? 2 : 1;
        return nullptr;
    }
    int width = 2 * (m->deg[0] + 1);
    if (m->nvar == 2) width = m->deg[0] + 1 + (m->deg[1] + 1) * (1 + m->deg[0] + 1);
    m->state = alloc_mvs<int>((size_t)m->ntotal);
    m->basis = alloc_mvs<double>((size_t)width);
    if (!m->state || !m->basis) {
        release_mvs(m);
        *status = 2;
        return nullptr;
    }
    for (int i = 0; i < m->ntotal; ++i) m->state[i] = -2;
    *status = 0;
    return m;
}

void kv_mvs_fix_cp(KV_MVS* m, int object, const int* index, int* status)
{
    int dummy = 0;
    if (!status) status = &dummy;
    *status = 1;
    if (!m || object != 0 || !index || m->n >= 0) return;
    int k = 0;
    for (int v = 0; v < m->nvar; ++v) {
        if (index[v] < 0 || index[v] >= m->ncp[v]) return;
        k = k * m->ncp[v] + index[v];
    }
    m->state[k] = -1;
    *status = 0;
}

void kv_mvs_fix_border(KV_MVS* m, int object, int a, int b, int c, int d, int* status)
{
    int dummy = 0;
    if (!status) status = &dummy;
    *status = 1;
    if (!m || object != 0 || m->nvar != 2 || m->n >= 0 || a < 0 || b < 0 || c < 0 || d < 0)
        return;
    const int cu = m->ncp[0], cv = m->ncp[1];
    const bool all = a + c >= cv || b + d > cu;
    for (int iu = 0; iu < cu; ++iu)
        for (int iv = 0; iv < cv; ++iv)
            if (all || iv < a || iu >= cu - b || iv >= cv - c || iu < d)
                m->state[iu * cv + iv] = -1;
    *status = 0;
}

void kv_mvs_prepare(KV_MVS* m, int* status)
{
    int dummy = 0;
    if (!status) status = &dummy;
    *status = 1;
    if (!m || m->n >= 0) return;
    int n = 0;
    for (int i = 0; i < m->ntotal; ++i)
        if (m->state[i] == -2) ++n;
    int rowmax = 1;
    for (int v = 0; v < m->nvar; ++v) rowmax *= m->deg[v] + 1;
    m->N = alloc_mvs<double>((size_t)n * (size_t)n);
    m->b = alloc_mvs<double>((size_t)n * (size_t)m->dim);
    m->col = alloc_mvs<int>((size_t)rowmax);
    m->coef = alloc_mvs<double>((size_t)rowmax);
    m->target = alloc_mvs<double>((size_t)m->dim);
    if (!m->N || !m->b || !m->col || !m->coef || !m->target) {
        kv_free(&m->N, 0);
        kv_free(&m->b, 0);
        kv_free(&m->col, 0);
        kv_free(&m->coef, 0);
        kv_free(&m->target, 0);
        return;
    }
    int j = 0;
    for (int i = 0; i < m->ntotal; ++i)
        if (m->state[i] == -2) m->state[i] = j++;
    m->n = n;
    *status = 0;
}

void kv_mvs_add_fit_pt(KV_MVS* m, double factor, int object, const double* params,
                       const int* orders, int* status, const double* target, double w)
{
    int dummy = 0;
    if (!status) status = &dummy;
    *status = 3;
    if (!m || m->n < 0 || object != 0 || !params || !target) return;
    if (orders)
        for (int v = 0; v < m->nvar; ++v)
            if (orders[v] != 0) {
                *status = 4;
                return;
            }
    m->len = 0;
    for (int i = 0; i < m->dim; ++i) m->target[i] = target[i];
    int span[2] = {0, 0};
    double* B[2] = {m->basis, m->basis + m->deg[0] + 1};
    for (int v = 0; v < m->nvar; ++v) {
        span[v] = find_span_mvs(m, v, params[v]);
        kv_basis_funs(m->knot[v] + span[v], m->deg[v], params[v], B[v], 0);
    }
    // Products (u slowest), then the rational basis from the held weights.
    const int pu = m->deg[0] + 1, pv = m->nvar == 2 ? m->deg[1] + 1 : 1;
    double* R = m->basis + m->deg[0] + 1 + (m->nvar == 2 ? pv : 0);
    const int first_u = span[0] - m->deg[0] + 1, first_v = m->nvar == 2 ? span[1] - m->deg[1] + 1 : 0;
    const int cv = m->nvar == 2 ? m->ncp[1] : 1;
    double W = 0;
    for (int a = 0; a < pu; ++a)
        for (int c = 0; c < pv; ++c) {
            double r = B[0][a] * (m->nvar == 2 ? B[1][c] : 1.0);
            if (m->rat != 0) {
                const int k = (first_u + a) * cv + first_v + c;
                r *= m->cp[k][m->dim];
                W += r;
            }
            R[a * pv + c] = r;
        }
    if (m->rat != 0) {
        if (std::fabs(W) <= kEpsMvs) {
            *status = 5;
            return;
        }
        for (int a = 0; a < pu * pv; ++a) {
            R[a] /= W;
            // A homogeneous unknown is w P: its coefficient is N / W.
            if (m->rat < 0) {
                const int k = (first_u + a / pv) * cv + first_v + a % pv;
                const double wk = m->cp[k][m->dim];
                R[a] = wk != 0.0 ? R[a] / wk : 0.0;
            }
        }
    }
    for (int a = 0; a < pu; ++a)
        for (int c = 0; c < pv; ++c)
            row_add_mvs(m, factor * R[a * pv + c], (first_u + a) * cv + first_v + c);
    // Significance: coefficients lost in the row's own rounding are dropped.
    double r1 = 0, t1 = 0;
    for (int e = 0; e < m->len; ++e) r1 += std::fabs(m->coef[e]);
    for (int i = 0; i < m->dim; ++i) t1 += std::fabs(m->target[i]);
    const double floor = 1000 * kEpsMvs * (kEpsMvs + r1 + t1);
    int kept = 0;
    for (int e = 0; e < m->len; ++e)
        if (std::fabs(m->coef[e]) > floor) {
            m->col[kept] = m->col[e];
            m->coef[kept++] = m->coef[e];
        }
    m->len = kept;
    if (kept == 0) {
        *status = t1 > kEpsMvs ? 2 : 1;
        return;
    }
    sort_row_mvs(m);
    const int n = m->n, dim = m->dim;
    for (int e = 0; e < m->len; ++e) {
        const int cj = m->col[e];
        const double aj = 2 * w * m->coef[e];
        for (int f = 0; f <= e; ++f) m->N[(size_t)cj * n + m->col[f]] += aj * m->coef[f];
        for (int i = 0; i < dim; ++i) m->b[(size_t)cj * dim + i] += aj * m->target[i];
    }
    m->len = 0;
    *status = 0;
}

void kv_mvs_solve(KV_MVS* m, int* status)
{
    int dummy = 0;
    if (!status) status = &dummy;
    *status = 2;
    if (!m || m->n < 0) return;
    const int n = m->n, dim = m->dim;
    if (n == 0) {
        *status = 0;
        return;
    }
    double* L = alloc_mvs<double>((size_t)n * (size_t)n);
    double* x = alloc_mvs<double>((size_t)n * (size_t)dim);
    if (!L || !x) {
        kv_free(&L, 0);
        kv_free(&x, 0);
        return;
    }
    // Cholesky of the lower triangle: a pivot lost against its own diagonal
    // leaves that unknown undetermined by the conditions.
    bool singular = false;
    for (int j = 0; j < n && !singular; ++j) {
        double d = m->N[(size_t)j * n + j];
        const double scale = d;
        for (int k = 0; k < j; ++k) d -= L[(size_t)j * n + k] * L[(size_t)j * n + k];
        if (!(d > 1e3 * kEpsMvs * scale) || !(scale > 0)) {
            singular = true;
            break;
        }
        const double piv = std::sqrt(d);
        L[(size_t)j * n + j] = piv;
        for (int i = j + 1; i < n; ++i) {
            double s = m->N[(size_t)i * n + j];
            for (int k = 0; k < j; ++k) s -= L[(size_t)i * n + k] * L[(size_t)j * n + k];
            L[(size_t)i * n + j] = s / piv;
        }
    }
    if (singular) {
        kv_free(&L, 0);
        kv_free(&x, 0);
        *status = 1;
        return;
    }
    for (int c = 0; c < dim; ++c) {
        for (int i = 0; i < n; ++i) {
            double s = m->b[(size_t)i * dim + c];
            for (int k = 0; k < i; ++k) s -= L[(size_t)i * n + k] * x[(size_t)k * dim + c];
            x[(size_t)i * dim + c] = s / L[(size_t)i * n + i];
        }
        for (int i = n - 1; i >= 0; --i) {
            double s = x[(size_t)i * dim + c];
            for (int k = i + 1; k < n; ++k) s -= L[(size_t)k * n + i] * x[(size_t)k * dim + c];
            x[(size_t)i * dim + c] = s / L[(size_t)i * n + i];
        }
    }
    for (int k = 0; k < m->ntotal; ++k)
        if (m->state[k] >= 0)
            for (int c = 0; c < dim; ++c) m->cp[k][c] = x[(size_t)m->state[k] * dim + c];
    kv_free(&L, 0);
    kv_free(&x, 0);
    if (m->nvar == 1) {
        auto* bs = static_cast<KV_SPLINE*>(m->ob);
        kv_prop_free_all(&bs->props);
        kv_bs_set_box(bs);
    } else {
        auto* srf = static_cast<KV_SURFACE*>(m->ob);
        kv_prop_free_all(&srf->props);
        kv_srf_set_box(srf);
    }
    *status = 0;
}

void kv_mvs_free(KV_MVS** m, int* status)
{
    if (status) *status = 0;
    if (!m || !*m) return;
    release_mvs(*m);
    *m = nullptr;
}

int kv_mvs_free_count(const KV_MVS* m)
{
    return m ? m->n : -1;
}
