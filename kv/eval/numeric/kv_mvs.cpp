// kv_mvs.cpp: the constrained least-squares fit: rows of basis values built
// per condition, weighted rows folded into a dense lower-triangle normal
// matrix, exact rows kept as sparse constraint rows below it, the whole
// solved as one symmetric Lagrange system by the sparse elimination (a
// system without constraints by symmetric elimination over its profile).
#include "kv/eval/numeric/kv_mvs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/eval/curve/kv_basis.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/eval/numeric/kv_smat.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/surface/kv_srf_setup.h"

// Basis functions per variable up to this order take the quick way for
// plain fit points.
constexpr int KV_MVS_QUICK_ORDER = 8;

// Basis rows kept per variable, by the parameter's bits.
constexpr int KV_MVS_BASIS_SLOTS = 128;

// A basis row of one variable kept for its parameter: the points of a grid
// share their parameters along rows and columns, and the same bits give
// the same values.
struct KV_MVS_BASIS {
    int set;
    int object;
    uint64_t bits;     // the parameter as given
    int first;         // first control point
    double N[KV_MVS_QUICK_ORDER];
};

// One object's space record.
struct KV_MVS_SPACE {
    KV_OB* ob;
    int nvar;          // 1 curve, 2 surface
    int dim;
    int rat;           // 0, 1 Euclidean with weight, -1 homogeneous
    int deg[2];
    int ncp[2];        // control points per variable
    int nknot[2];      // stored knots: spans + 2 degree - 1
    int periodic[2];
    double* knot[2];
    double** cp;       // control point addresses, linear order
    int ntotal;        // control points
    int nunk;          // unknowns
    int first;         // first unknown index
};

struct KV_MVS {
    int mode;
    int nobj;
    KV_MVS_SPACE* sp;
    int dim;           // the first object's
    int width;         // right-hand-side width
    int nunk;
    int n;             // free columns, -1 before prepare
    int* state;
    int solved;
    int want_aux;
    KV_SMAT* sys;      // kind 7 of 2n rows
    int rows;          // n plus the constraints so far
    double* rhs;       // 2n rows of width
    // The current row.
    int len;
    int* col;          // n
    double* coef;      // n
    int* map;          // column -> entry, -1
    double* target;    // width
    KV_SMAT* aux;      // 2n rows, kind 1
    KV_SMAT* auxrow;   // one row, kind 2
    double* scratch;   // basis rows, grown on demand (made at prepare)
    size_t nscratch;
    KV_MVS_BASIS basis[2][KV_MVS_BASIS_SLOTS];
};

namespace {

template <class T> T* alloc_mvs(size_t count)
{
    return static_cast<T*>(kv_alloc_zero(count ? count : 1, sizeof(T)));
}

void release_space_mvs(KV_MVS_SPACE* s)
{
    for (double*& k : s->knot) kv_free(&k, 0);
    kv_free(&s->cp, 0);
}

void release_mvs(KV_MVS* m)
{
    if (!m) return;
    for (int i = 0; m->sp && i < m->nobj; ++i) release_space_mvs(&m->sp[i]);
    kv_free(&m->sp, 0);
    kv_free(&m->state, 0);
    kv_smat_free(m->sys);
    kv_smat_free(m->aux);
    kv_smat_free(m->auxrow);
    kv_free(&m->rhs, 0);
    kv_free(&m->col, 0);
    kv_free(&m->coef, 0);
    kv_free(&m->map, 0);
    kv_free(&m->target, 0);
    kv_free(&m->scratch, 0);
    kv_free(&m, sizeof *m);
}

// Knots, degrees and control point addresses of a spline: 1, 0 for a bad
// object, -1 for a heap failure.
int space_bs_mvs(KV_MVS_SPACE* s, KV_SPLINE* bs)
{
    if (!bs->node0 || bs->m < 1 || bs->n < 1 || bs->dim < 1 || bs->rat < -1 || bs->rat > 1)
        return 0;
    s->nvar = 1;
    s->dim = bs->dim;
    s->rat = bs->rat;
    s->deg[0] = bs->m;
    s->ncp[0] = bs->n + bs->m;
    s->nknot[0] = bs->n + 2 * bs->m - 1;
    s->periodic[0] = bs->form == 2;
    s->knot[0] = alloc_mvs<double>((size_t)s->nknot[0]);
    s->cp = alloc_mvs<double*>((size_t)s->ncp[0]);
    if (!s->knot[0] || !s->cp) return -1;
    KV_NODE* nd = kv_bs_first_node(bs);
    for (int i = 0; i < s->nknot[0]; ++i, nd = nd->next) {
        if (!nd || !nd->t) return 0;
        s->knot[0][i] = *nd->t;
    }
    nd = bs->node0;
    for (int i = 0; i < s->ncp[0]; ++i, nd = nd->next) {
        if (!nd || !nd->Pw) return 0;
        s->cp[i] = nd->Pw;
    }
    s->ntotal = s->ncp[0];
    return 1;
}

int space_srf_mvs(KV_MVS_SPACE* s, KV_SURFACE* f)
{
    if (!f->node0 || f->mu < 1 || f->mv < 1 || f->nu < 1 || f->nv < 1 || f->dim < 1) return 0;
    s->nvar = 2;
    s->dim = f->dim;
    s->rat = f->ratu != 0 ? f->ratu : f->ratv;
    if (s->rat < -1 || s->rat > 1) return 0;
    s->deg[0] = f->mu;
    s->deg[1] = f->mv;
    s->ncp[0] = f->nu + f->mu;
    s->ncp[1] = f->nv + f->mv;
    s->nknot[0] = f->nu + 2 * f->mu - 1;
    s->nknot[1] = f->nv + 2 * f->mv - 1;
    s->periodic[0] = f->formu == 2;
    s->periodic[1] = f->formv == 2;
    for (int v = 0; v < 2; ++v)
        if (!(s->knot[v] = alloc_mvs<double>((size_t)s->nknot[v]))) return -1;
    s->ntotal = s->ncp[0] * s->ncp[1];
    if (!(s->cp = alloc_mvs<double*>((size_t)s->ntotal))) return -1;
    // Knot-only nodes stand before node0 in each direction.
    KV_SNODE* first = f->node0;
    for (int k = 1; k < f->mu && first; ++k) first = first->uprev;
    for (int i = 0; i < s->nknot[0]; ++i, first = first ? first->unext : nullptr) {
        if (!first || !first->u) return 0;
        s->knot[0][i] = *first->u;
    }
    first = f->node0;
    for (int k = 1; k < f->mv && first; ++k) first = first->vprev;
    for (int i = 0; i < s->nknot[1]; ++i, first = first ? first->vnext : nullptr) {
        if (!first || !first->v) return 0;
        s->knot[1][i] = *first->v;
    }
    KV_SNODE* colstart = f->node0;
    for (int iu = 0; iu < s->ncp[0]; ++iu, colstart = colstart->unext) {
        if (!colstart) return 0;
        KV_SNODE* nd = colstart;
        for (int iv = 0; iv < s->ncp[1]; ++iv, nd = nd->vnext) {
            if (!nd || !nd->Pw) return 0;
            s->cp[iu * s->ncp[1] + iv] = nd->Pw;
        }
    }
    return 1;
}

// The stored-knot index j of the span holding t ([K[j], K[j + 1]], j in
// deg - 1 .. ncp - 2): below the second knot span 0, at or beyond the last
// interior knot the last span, else by bisection, right past repeated
// knots.
int find_span_mvs(const KV_MVS_SPACE* s, int v, double t)
{
    const double* K = s->knot[v];
    const int p = s->deg[v];
    int lo = p - 1, hi = s->ncp[v] - 1;  // the domain is [K[lo], K[hi]]
    if (t < K[lo + 1]) return lo;
    if (t >= K[hi - 1]) return hi - 1;
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (t < K[mid])
            hi = mid;
        else
            lo = mid;
    }
    while (lo + 1 < s->ncp[v] - 1 && !(K[lo + 1] > K[lo])) ++lo;
    return lo;
}

int object_of_mvs(const KV_MVS* m, int k)
{
    int o = 0;
    while (o + 1 < m->nobj && k >= m->sp[o + 1].first) ++o;
    return o;
}

int binom_mvs(int n, int k)
{
    int r = 1;
    for (int i = 1; i <= k; ++i) r = r * (n - k + i) / i;
    return r;
}

// Doubles of basis work for derivative orders (ku, kv) of an object.
size_t scratch_need_mvs(const KV_MVS_SPACE* s, int ku, int kv)
{
    const size_t pu = (size_t)s->deg[0] + 1, pv = s->nvar == 2 ? (size_t)s->deg[1] + 1 : 1;
    const size_t nb = (size_t)(ku + 1) * pu + (size_t)(kv + 1) * pv;
    return nb + 2 * (size_t)(ku + 1) * (kv + 1) * pu * pv;
}

bool scratch_grow_mvs(KV_MVS* m, size_t need)
{
    if (m->nscratch >= need) return true;
    double* w = static_cast<double*>(kv_alloc_zero(need, sizeof(double)));
    if (!w) return false;
    kv_free(&m->scratch, 0);
    m->scratch = w;
    m->nscratch = need;
    return true;
}

// The coefficients of the (o0, o1) derivative of the object at params on
// the span's (p + 1)(q + 1) control points (u slowest) into *Rout (the
// context's scratch); first control point per variable into first.  0; 4
// heap failure; 5 zero weight sum.
int basis_row_mvs(KV_MVS* m, const KV_MVS_SPACE* s, const double* params, const int* orders,
                  double** Rout, int* first)
{
    int ord[2] = {0, 0}, span[2] = {0, 0}, np[2] = {1, 1};
    double t[2] = {0, 0};
    for (int v = 0; v < s->nvar; ++v) {
        const int o = orders ? orders[v] : 0;
        ord[v] = o < 0 ? -o : o;
        t[v] = params[v];
        const double* K = s->knot[v];
        const double lo = K[s->deg[v] - 1], hi = K[s->ncp[v] - 1];
        if (s->periodic[v] && hi > lo && (t[v] < lo || t[v] > hi)) {
            t[v] = lo + std::fmod(t[v] - lo, hi - lo);
            if (t[v] < lo) t[v] += hi - lo;
        }
        const double look = o < 0 ? t[v] - 1e-10 * (std::fabs(t[v]) + 10) : t[v];
        span[v] = find_span_mvs(s, v, look);
        np[v] = s->deg[v] + 1;
        first[v] = span[v] - s->deg[v] + 1;
    }
    const int pu = np[0], pv = np[1], cnt = pu * pv;
    const int ku = ord[0], kvv = ord[1];
    // Basis derivatives 0 .. ku in u, 0 .. kv in v; for a rational object
    // the derivatives of w N / W by the Leibniz rule for every lower pair.
    const size_t nb = (size_t)(ku + 1) * pu + (size_t)(kvv + 1) * pv;
    const size_t nr = (size_t)(ku + 1) * (kvv + 1) * cnt;
    if (!scratch_grow_mvs(m, nb + 2 * nr)) return 4;
    double* work = m->scratch;
    // A polynomial row reads only what the basis calls below write; the
    // rational one sums whole blocks, so it starts from zeros.
    if (s->rat) std::memset(work, 0, (nb + 2 * nr) * sizeof(double));
    double* Bu = work;
    double* Bv = Bu + (size_t)(ku + 1) * pu;
    double* A = Bv + (size_t)(kvv + 1) * pv;
    double* R = A + nr;
    const int lowu = s->rat ? 0 : ku, lowv = s->rat ? 0 : kvv;
    for (int r = lowu; r <= ku; ++r)
        kv_basis_funs(s->knot[0] + span[0], s->deg[0], t[0], Bu + (size_t)r * pu, r);
    if (s->nvar == 2)
        for (int r = lowv; r <= kvv; ++r)
            kv_basis_funs(s->knot[1] + span[1], s->deg[1], t[1], Bv + (size_t)r * pv, r);
    else
        Bv[0] = 1.0;
    const int cv = s->nvar == 2 ? s->ncp[1] : 1;
    auto at = [&](double* X, int a, int b) { return X + ((size_t)a * (kvv + 1) + b) * cnt; };
    for (int a = lowu; a <= ku; ++a)
        for (int b = lowv; b <= kvv; ++b) {
            double* X = at(A, a, b);
            for (int i = 0; i < pu; ++i)
                for (int j = 0; j < pv; ++j) {
                    double w = 1.0;
                    if (s->rat) w = s->cp[(first[0] + i) * cv + (s->nvar == 2 ? first[1] + j : 0)][s->dim];
                    X[i * pv + j] = w * Bu[(size_t)a * pu + i] * Bv[(size_t)b * pv + j];
                }
        }
    double* out = at(A, ku, kvv);
    if (s->rat) {
        double W0 = 0.0;
        for (int e = 0; e < cnt; ++e) W0 += at(A, 0, 0)[e];
        if (std::fabs(W0) <= kv_eps) return 5;
        for (int a = 0; a <= ku; ++a)
            for (int b = 0; b <= kvv; ++b) {
                double* X = at(R, a, b);
                std::memcpy(X, at(A, a, b), (size_t)cnt * sizeof(double));
                for (int c = 0; c <= a; ++c)
                    for (int d = 0; d <= b; ++d) {
                        if (c == 0 && d == 0) continue;
                        double Wcd = 0.0;
                        for (int e = 0; e < cnt; ++e) Wcd += at(A, c, d)[e];
                        const double f = binom_mvs(a, c) * binom_mvs(b, d) * Wcd;
                        const double* Y = at(R, a - c, b - d);
                        for (int e = 0; e < cnt; ++e) X[e] -= f * Y[e];
                    }
                for (int e = 0; e < cnt; ++e) X[e] /= W0;
            }
        out = at(R, ku, kvv);
        // A homogeneous unknown is w P: its coefficient is R / w.
        if (s->rat < 0)
            for (int i = 0; i < pu; ++i)
                for (int j = 0; j < pv; ++j) {
                    const double w = s->cp[(first[0] + i) * cv + (s->nvar == 2 ? first[1] + j : 0)][s->dim];
                    out[i * pv + j] = w != 0.0 ? out[i * pv + j] / w : 0.0;
                }
    }
    std::memmove(work, out, (size_t)cnt * sizeof(double));
    *Rout = work;
    return 0;
}

// Adds the basis row R (first control points first) times factor on
// coordinate coord (mode 0) or on the control points (mode 1, coord -1).
void put_basis_mvs(KV_MVS* m, const KV_MVS_SPACE* s, const double* R, const int* first,
                   double factor, int coord)
{
    const int pu = s->deg[0] + 1, pv = s->nvar == 2 ? s->deg[1] + 1 : 1;
    const int cv = s->nvar == 2 ? s->ncp[1] : 1;
    const int* state = m->state;
    int* map = m->map;
    for (int i = 0; i < pu; ++i)
        for (int j = 0; j < pv; ++j) {
            const int cpi = (first[0] + i) * cv + (s->nvar == 2 ? first[1] + j : 0);
            const int k = s->first + (m->mode == 0 ? cpi * s->dim + coord : cpi);
            const double c = factor * R[i * pv + j];
            if (c == 0.0) continue;
            // A free column is summed in place here; fixed and auxiliary
            // unknowns take the general way.
            const int col = state[k];
            if (col < 0) {
                kv_mvs_row_add(m, c, k);
                continue;
            }
            int e = map[col];
            if (e < 0) {
                e = m->len++;
                m->col[e] = col;
                m->coef[e] = 0.0;
                map[col] = e;
            }
            m->coef[e] += c;
        }
}

// Adds the condition's coefficients (times factor x scale[coord]) on
// coordinate coord (mode 0) or on the control points (mode 1, coord -1).
int add_basis_mvs(KV_MVS* m, double factor, int object, const double* params, const int* orders,
                  int coord)
{
    const KV_MVS_SPACE* s = &m->sp[object];
    double* R = nullptr;
    int first[2] = {0, 0};
    const int rc = basis_row_mvs(m, s, params, orders, &R, first);
    if (rc) return rc;
    put_basis_mvs(m, s, R, first, factor, coord);
    return 0;
}

void clear_row_mvs(KV_MVS* m)
{
    for (int e = 0; e < m->len; ++e) m->map[m->col[e]] = -1;
    m->len = 0;
    for (int i = 0; i < m->width; ++i) m->target[i] = 0.0;
    if (m->auxrow) kv_smat_clear(m->auxrow);
}

bool ready_mvs(const KV_MVS* m, int object)
{
    return m && m->n >= 0 && !m->solved && object >= 0 && object < m->nobj;
}

// Drops insignificant coefficients: 1 or 2 when none is left (the row
// cleared), else 0.
int significant_mvs(KV_MVS* m)
{
    double r1 = 0, t1 = 0;
    for (int e = 0; e < m->len; ++e) r1 += std::fabs(m->coef[e]);
    for (int i = 0; i < m->width; ++i) t1 += std::fabs(m->target[i]);
    const double floor = 1000 * kv_eps * (kv_eps + r1 + t1);
    // The leading entries that stay keep their places and their map.
    int kept = 0;
    while (kept < m->len && std::fabs(m->coef[kept]) > floor) ++kept;
    if (kept > 0 && kept == m->len) return 0;
    for (int e = kept; e < m->len; ++e) {
        m->map[m->col[e]] = -1;
        if (std::fabs(m->coef[e]) > floor) {
            m->col[kept] = m->col[e];
            m->coef[kept] = m->coef[e];
            m->map[m->col[kept]] = kept;
            ++kept;
        }
    }
    m->len = kept;
    if (kept) return 0;
    const int st = t1 > kv_eps ? 2 : 1;
    clear_row_mvs(m);
    return st;
}

void row_fit_mvs(KV_MVS* m, double w)
{
    // Every pair of entries meets one cell of the lower triangle once, so
    // the entries' order does not matter.
    const bool aux = m->aux && m->auxrow->row[0].head;
    if (aux) kv_smat_convert(m->auxrow, 1);
    const int len = m->len, width = m->width;
    const int* col = m->col;
    const double* coef = m->coef;
    const double* target = m->target;
    KV_SMAT_ROW* row = m->sys->row;
    // Columns in rising order (a tensor row without ties) put every pair's
    // product in the later entry's triangle row.
    bool rising = true;
    for (int e = 1; e < len && rising; ++e) rising = col[e - 1] < col[e];
    for (int e = 0; e < len; ++e) {
        const int cj = col[e];
        const double ce = coef[e];
        const double aj = 2 * w * ce;
        double* vj = row[cj].v;
        if (rising) {
            for (int f = 0; f <= e; ++f) vj[col[f]] += aj * coef[f];
        } else {
            for (int f = 0; f <= e; ++f) {
                const int ck = col[f];
                // The larger column's scaled coefficient times the other's.
                if (ck <= cj)
                    vj[ck] += aj * coef[f];
                else
                    row[ck].v[cj] += 2 * w * coef[f] * ce;
            }
        }
        double* b = m->rhs + (size_t)cj * width;
        for (int i = 0; i < width; ++i) b[i] += aj * target[i];
        if (aux) kv_smat_row_axpy_from(aj, m->auxrow, 0, m->aux, cj);
    }
    if (aux) kv_smat_convert(m->auxrow, 2);
}

// 0 accepted, 4 heap failure (nothing kept).
int row_exact_mvs(KV_MVS* m)
{
    const int r = m->rows;
    for (int e = 0; e < m->len; ++e) {
        double* a = kv_smat_entry(m->sys, r, m->col[e]);
        if (!a) {
            // The entries made so far stay, as zeros: the next constraint
            // takes this row again.
            for (int f = 0; f < e; ++f) *kv_smat_entry(m->sys, r, m->col[f]) = 0.0;
            return 4;
        }
        *a = m->coef[e];
    }
    if (m->aux && m->auxrow->row[0].head) {
        kv_smat_convert(m->auxrow, 1);
        const int ok = kv_smat_row_copy_from(m->auxrow, 0, m->aux, r);
        kv_smat_convert(m->auxrow, 2);
        if (!ok) {
            for (int f = 0; f < m->len; ++f) *kv_smat_entry(m->sys, r, m->col[f]) = 0.0;
            return 4;
        }
    }
    for (int i = 0; i < m->width; ++i) m->rhs[(size_t)r * m->width + i] = m->target[i];
    ++m->rows;
    return 0;
}

// One condition (value or derivative on coordinate coord, or on the
// control points with coord -1) closed at once.
void condition_mvs(KV_MVS* m, double factor, int object, const double* params, const int* orders,
                   int coord, const double* target, bool exact, double w, int* status)
{
    if (!ready_mvs(m, object) || !params || !target) {
        *status = 3;
        return;
    }
    clear_row_mvs(m);
    for (int i = 0; i < m->width; ++i) m->target[i] = target[i];
    const int rc = add_basis_mvs(m, factor, object, params, orders, coord);
    if (rc) {
        clear_row_mvs(m);
        *status = rc;
        return;
    }
    if (exact)
        kv_mvs_commit_exact(m, status);
    else
        kv_mvs_commit_fit(m, w, status);
}

// A point condition of mode 0 as one row per coordinate, in order, the
// basis evaluated once for all of them; stops at the first refused row.
void coords_mvs(KV_MVS* m, double factor, int object, const double* params, const int* orders,
                const double* target, bool exact, double w, int* status)
{
    if (!params) {
        *status = 3;
        return;
    }
    const KV_MVS_SPACE* s = &m->sp[object];
    double* R = nullptr;
    int first[2] = {0, 0};
    for (int c = 0; c < s->dim; ++c) {
        clear_row_mvs(m);
        m->target[0] = target[c];
        if (c == 0) {
            const int rc = basis_row_mvs(m, s, params, orders, &R, first);
            if (rc) {
                clear_row_mvs(m);
                *status = rc;
                return;
            }
        }
        put_basis_mvs(m, s, R, first, factor, c);
        if (exact)
            kv_mvs_commit_exact(m, status);
        else
            kv_mvs_commit_fit(m, w, status);
        if (*status) return;
    }
}

// The values of variable v's basis functions at param (order 0 of a
// polynomial object, found as basis_row_mvs finds them), from the last
// row when the parameter is the same; the first control point into first.
const double* quick_basis_mvs(KV_MVS* m, int object, const KV_MVS_SPACE* s, int v, double param,
                              int* first)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &param, sizeof bits);
    KV_MVS_BASIS& b = m->basis[v][(bits * 0x9E3779B97F4A7C15ull) >> 57];
    if (b.set && b.object == object && b.bits == bits) {
        *first = b.first;
        return b.N;
    }
    double t = param;
    const double* K = s->knot[v];
    const double lo = K[s->deg[v] - 1], hi = K[s->ncp[v] - 1];
    if (s->periodic[v] && hi > lo && (t < lo || t > hi)) {
        t = lo + std::fmod(t - lo, hi - lo);
        if (t < lo) t += hi - lo;
    }
    const int span = find_span_mvs(s, v, t);
    kv_basis_funs(K + span, s->deg[v], t, b.N, 0);
    b.set = 1;
    b.object = object;
    b.bits = bits;
    b.first = span - s->deg[v] + 1;
    *first = b.first;
    return b.N;
}

// Folds the row of a bicubic block (four runs of four consecutive
// columns, rising) into the triangle: the products of the general way,
// pair by pair, two at a time along a run.
void fold_runs4_mvs(KV_SMAT_ROW* row, const int* col, const double* coef, double w, double* rhs,
                    const double* target, int width)
{
    __m128d x[8];
    for (int q = 0; q < 8; ++q) x[q] = _mm_loadu_pd(coef + 2 * q);
    for (int e = 0; e < 16; ++e) {
        const int i = e / 4, j = e % 4;
        const double aj = 2 * w * coef[e];
        const __m128d a = _mm_set1_pd(aj);
        double* vj = row[col[e]].v;
        for (int r = 0; r < i; ++r) {
            double* d = vj + col[4 * r];
            _mm_storeu_pd(d, _mm_add_pd(_mm_loadu_pd(d), _mm_mul_pd(a, x[2 * r])));
            _mm_storeu_pd(d + 2, _mm_add_pd(_mm_loadu_pd(d + 2), _mm_mul_pd(a, x[2 * r + 1])));
        }
        double* d = vj + col[4 * i];
        if (j >= 1) _mm_storeu_pd(d, _mm_add_pd(_mm_loadu_pd(d), _mm_mul_pd(a, x[2 * i])));
        if (j == 3) _mm_storeu_pd(d + 2, _mm_add_pd(_mm_loadu_pd(d + 2), _mm_mul_pd(a, x[2 * i + 1])));
        if (j == 0) d[0] += aj * coef[4 * i];
        if (j == 2) d[2] += aj * coef[4 * i + 2];
        double* t = rhs + (size_t)col[e] * width;
        if (width == 3) {
            _mm_storeu_pd(t, _mm_add_pd(_mm_loadu_pd(t), _mm_mul_pd(a, _mm_loadu_pd(target))));
            t[2] += aj * target[2];
        } else {
            for (int k = 0; k < width; ++k) t[k] += aj * target[k];
        }
    }
}

// The common bicubic point: sixteen values, none near the row's floor,
// on four runs of four free columns, rising.  The floor is bounded from
// above by a sum in any order, so the ordered sum the general way takes is
// needed only when a value comes near it (then false, nothing added).
bool bicubic_block_mvs(KV_MVS* m, const KV_MVS_SPACE* s, const double* Bu, const double* Bv,
                       const int* first, double factor, const double* target, double w)
{
    const int cv = s->ncp[1];
    const int* state = m->state + s->first + first[0] * cv + first[1];
    int col[16];
    double coef[16];
    double part[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        const int* st = state + i * cv;
        const int k = st[0];
        if (k < 0 || st[1] != k + 1 || st[2] != k + 2 || st[3] != k + 3) return false;
        if (i > 0 && k <= col[4 * i - 1]) return false;
        for (int j = 0; j < 4; ++j) {
            const double c = factor * (Bu[i] * Bv[j]);
            col[4 * i + j] = k + j;
            coef[4 * i + j] = c;
            part[j] += std::fabs(c);
        }
    }
    double t1 = 0;
    for (int i = 0; i < m->width; ++i) t1 += std::fabs(target[i]);
    const double r1 = (part[0] + part[1] + part[2] + part[3]) * (1 + 1e-12);
    const double floor = 1000 * kv_eps * (kv_eps + r1 + t1) * (1 + 1e-12);
    for (int e = 0; e < 16; ++e)
        if (!(std::fabs(coef[e]) > floor)) return false;
    fold_runs4_mvs(m->sys->row, col, coef, w, m->rhs, target, m->width);
    return true;
}

// A fit point on the control points (mode 1) of a polynomial object whose
// touched unknowns are all free and untied: the row, its significance test
// and its fold as condition_mvs and kv_mvs_commit_fit make them, without
// the row map.  False, nothing added, when the point does not qualify or
// the general way must judge it (a row with nothing significant).
bool quick_fit_pt_mvs(KV_MVS* m, double factor, int object, const double* params,
                      const int* orders, const double* target, double w, int* status)
{
    if (!ready_mvs(m, object) || !params || !target || m->mode != 1 || m->aux) return false;
    const KV_MVS_SPACE* s = &m->sp[object];
    const int pu = s->deg[0] + 1, pv = s->nvar == 2 ? s->deg[1] + 1 : 1;
    if (s->rat || pu > KV_MVS_QUICK_ORDER || pv > KV_MVS_QUICK_ORDER) return false;
    for (int v = 0; orders && v < s->nvar; ++v)
        if (orders[v] != 0) return false;
    clear_row_mvs(m);
    int first[2] = {0, 0};
    static const double one = 1.0;
    const double* Bu = quick_basis_mvs(m, object, s, 0, params[0], &first[0]);
    const double* Bv = s->nvar == 2 ? quick_basis_mvs(m, object, s, 1, params[1], &first[1]) : &one;
    if (pu == 4 && pv == 4 && bicubic_block_mvs(m, s, Bu, Bv, first, factor, target, w)) {
        *status = 0;
        return true;
    }
    const int cv = s->nvar == 2 ? s->ncp[1] : 1;
    const int* state = m->state;
    int col[KV_MVS_QUICK_ORDER * KV_MVS_QUICK_ORDER];
    double coef[KV_MVS_QUICK_ORDER * KV_MVS_QUICK_ORDER];
    int len = 0;
    for (int i = 0; i < pu; ++i) {
        const int k0 = s->first + (first[0] + i) * cv + first[1];
        for (int j = 0; j < pv; ++j) {
            const double c = factor * (Bu[i] * Bv[j]);
            if (c == 0.0) continue;
            const int k = state[k0 + j];
            if (k < 0 || (len > 0 && k <= col[len - 1])) return false;
            col[len] = k;
            coef[len++] = c;
        }
    }
    double r1 = 0, t1 = 0;
    for (int e = 0; e < len; ++e) r1 += std::fabs(coef[e]);
    for (int i = 0; i < m->width; ++i) t1 += std::fabs(target[i]);
    const double floor = 1000 * kv_eps * (kv_eps + r1 + t1);
    int kept = 0;
    for (int e = 0; e < len; ++e)
        if (std::fabs(coef[e]) > floor) {
            col[kept] = col[e];
            coef[kept++] = coef[e];
        }
    if (kept == 0) return false;
    // A whole block of 4 x 4 (bicubic) in consecutive runs takes the fixed
    // kernel; any other row the pairs one by one.
    bool runs = kept == 16 && pu == 4 && pv == 4;
    for (int e = 0; e < kept && runs; ++e) runs = col[e] == col[e - e % 4] + e % 4;
    if (runs) {
        fold_runs4_mvs(m->sys->row, col, coef, w, m->rhs, target, m->width);
    } else {
        KV_SMAT_ROW* row = m->sys->row;
        for (int e = 0; e < kept; ++e) {
            const double aj = 2 * w * coef[e];
            double* vj = row[col[e]].v;
            for (int f = 0; f <= e; ++f) vj[col[f]] += aj * coef[f];
            double* b = m->rhs + (size_t)col[e] * m->width;
            for (int i = 0; i < m->width; ++i) b[i] += aj * target[i];
        }
    }
    *status = 0;
    return true;
}

bool same_bits_mvs(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Whether n surface points lie on a tensor grid u_i x v_j: point k at
// (u[k / nv], v[k % nv]) or at (u[k % nu], v[k / nu]), parameters equal to
// the last bit.  The grid's sizes and the steps of i and j in the list.
bool grid_of_mvs(int n, const double* uv, int* nu, int* nv, int* si, int* sj)
{
    if (n < 2) return false;
    int run = 1;
    while (run < n && same_bits_mvs(uv[2 * run], uv[0])) ++run;
    if (run > 1) {
        *nv = run, *nu = n / run, *si = run, *sj = 1;
    } else {
        while (run < n && same_bits_mvs(uv[2 * run + 1], uv[1])) ++run;
        if (run == 1) return false;
        *nu = run, *nv = n / run, *si = 1, *sj = run;
    }
    if (*nu * *nv != n) return false;
    for (int i = 0; i < *nu; ++i)
        for (int j = 0; j < *nv; ++j) {
            const double* p = uv + 2 * (i * *si + j * *sj);
            if (!same_bits_mvs(p[0], uv[2 * i * *si]) || !same_bits_mvs(p[1], uv[2 * j * *sj + 1]))
                return false;
        }
    return true;
}

// The weighted rows of the grid's points folded at once.  Over the grid
// the normal matrix of the points is the Kronecker product of the two 1-D
// sums Gu = sum_i b(u_i) b(u_i)' and Gv = sum_j b(v_j) b(v_j)', and the
// right-hand side is Bu' P Bv: a few thousand products where point by
// point each point costs its whole block.  Fixed neighbours move to the
// right-hand side, tied unknowns sum into their column, as the rows do.
// 1 done; 4 a thinned row lost to the heap (the points after it not
// added); 0, nothing added, when the object or its unknowns do not suit or
// the scratch is not to be had: the caller goes point by point.
int fit_grid_mvs(KV_MVS* m, int object, const double* uv, int nu, int nv, int si, int sj,
                 const double* targets, double w)
{
    const KV_MVS_SPACE* s = &m->sp[object];
    if (s->nvar != 2 || s->rat || m->aux || s->dim > 4) return 0;
    const int pu = s->deg[0] + 1, pv = s->deg[1] + 1, dim = s->dim, cv = s->ncp[1];
    if (pu > KV_MVS_QUICK_ORDER || pv > KV_MVS_QUICK_ORDER) return 0;
    const int* state = m->state + s->first;
    for (int k = 0; k < s->nunk; ++k)
        if (state[k] < -2) return 0;
    // The basis rows and their first control points, per grid line.
    const size_t nb = (size_t)nu * pu + (size_t)nv * pv;
    auto* B = static_cast<double*>(kv_alloc_zero(nb, sizeof(double)));
    auto* F = static_cast<int*>(kv_alloc_zero((size_t)nu + nv, sizeof(int)));
    if (!B || !F) {
        kv_free(&B, 0);
        kv_free(&F, 0);
        return 0;
    }
    double* Bu = B;
    double* Bv = B + (size_t)nu * pu;
    int* fu = F;
    int* fv = F + nu;
    for (int i = 0; i < nu; ++i)
        std::memcpy(Bu + (size_t)i * pu, quick_basis_mvs(m, object, s, 0, uv[2 * i * si], &fu[i]),
                    (size_t)pu * sizeof(double));
    for (int j = 0; j < nv; ++j)
        std::memcpy(Bv + (size_t)j * pv,
                    quick_basis_mvs(m, object, s, 1, uv[2 * j * sj + 1], &fv[j]),
                    (size_t)pv * sizeof(double));
    // The control points the grid touches.
    int u0 = fu[0], u1 = fu[0], v0 = fv[0], v1 = fv[0];
    for (int i = 1; i < nu; ++i) u0 = std::min(u0, fu[i]), u1 = std::max(u1, fu[i]);
    for (int j = 1; j < nv; ++j) v0 = std::min(v0, fv[j]), v1 = std::max(v1, fv[j]);
    const int wu = u1 - u0 + pu, wv = v1 - v0 + pv;
    // Gu, Gv, the rows of P Bv per u line, then Bu' (P Bv).
    const size_t ng = (size_t)wu * wu + (size_t)wv * wv;
    const size_t nt = (size_t)nu * wv * dim, nr = (size_t)wu * wv * dim;
    auto* G = static_cast<double*>(kv_alloc_zero(ng + nt + nr, sizeof(double)));
    if (!G) {
        kv_free(&B, 0);
        kv_free(&F, 0);
        return 0;
    }
    double* Gu = G;
    double* Gv = Gu + (size_t)wu * wu;
    double* T = Gv + (size_t)wv * wv;
    double* R = T + nt;
    for (int i = 0; i < nu; ++i) {
        const double* b = Bu + (size_t)i * pu;
        double* g = Gu + (size_t)(fu[i] - u0) * (wu + 1);
        for (int x = 0; x < pu; ++x)
            for (int y = 0; y < pu; ++y) g[(size_t)x * wu + y] += b[x] * b[y];
    }
    for (int j = 0; j < nv; ++j) {
        const double* b = Bv + (size_t)j * pv;
        double* g = Gv + (size_t)(fv[j] - v0) * (wv + 1);
        for (int x = 0; x < pv; ++x)
            for (int y = 0; y < pv; ++y) g[(size_t)x * wv + y] += b[x] * b[y];
    }
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            const double* P = targets + (size_t)dim * (i * si + j * sj);
            const double* b = Bv + (size_t)j * pv;
            double* t = T + ((size_t)i * wv + (fv[j] - v0)) * dim;
            for (int y = 0; y < pv; ++y)
                for (int c = 0; c < dim; ++c) t[(size_t)y * dim + c] += b[y] * P[c];
        }
    for (int i = 0; i < nu; ++i) {
        const double* b = Bu + (size_t)i * pu;
        const double* t = T + (size_t)i * wv * dim;
        for (int x = 0; x < pu; ++x) {
            double* r = R + (size_t)(fu[i] - u0 + x) * wv * dim;
            for (size_t e = 0; e < (size_t)wv * dim; ++e) r[e] += b[x] * t[e];
        }
    }
    // Each free unknown's row: every neighbour of the band, a free one at
    // or left of its column into the triangle, a fixed one's value out of
    // the right-hand side.
    const int du = pu - 1, dv = pv - 1, per = m->mode == 0 ? dim : 1;
    KV_SMAT_ROW* row = m->sys->row;
    const double w2 = 2 * w;
    for (int x = 0; x < wu; ++x)
        for (int y = 0; y < wv; ++y) {
            const int cpa = (u0 + x) * cv + v0 + y;
            for (int c = 0; c < per; ++c) {
                const int ca = state[cpa * per + c];
                if (ca < 0) continue;
                double sum[4];
                const int cw = m->mode == 0 ? 1 : dim;
                const int c0 = m->mode == 0 ? c : 0;
                for (int k = 0; k < cw; ++k) sum[k] = R[((size_t)x * wv + y) * dim + c0 + k];
                double* va = row[ca].v;
                for (int x2 = std::max(0, x - du); x2 <= std::min(wu - 1, x + du); ++x2) {
                    const double gu = Gu[(size_t)x * wu + x2];
                    if (gu == 0.0) continue;
                    for (int y2 = std::max(0, y - dv); y2 <= std::min(wv - 1, y + dv); ++y2) {
                        const double g = gu * Gv[(size_t)y * wv + y2];
                        if (g == 0.0) continue;
                        const int cpb = (u0 + x2) * cv + v0 + y2;
                        const int cb = state[cpb * per + c];
                        if (cb == -1) {
                            for (int k = 0; k < cw; ++k) sum[k] -= g * s->cp[cpb][c0 + k];
                        } else if (cb >= 0 && cb <= ca) {
                            va[cb] += w2 * g;
                        }
                    }
                }
                double* b = m->rhs + (size_t)ca * m->width;
                for (int k = 0; k < cw; ++k) b[k] += w2 * sum[k];
            }
        }
    kv_free(&G, 0);
    // A point the rows would thin (a basis product at or below the floor
    // of its row's scale) gives back its whole share and is added as its
    // row, thinned.  Flagged by bounds from above: the row's sums, its
    // target with the fixed neighbours moved into it.
    double xmax = 0;
    for (int k = 0; k < s->ntotal; ++k) {
        bool fixed = false;
        for (int c = 0; c < per; ++c) fixed = fixed || state[k * per + c] == -1;
        if (!fixed) continue;
        double x = 0;
        for (int c = 0; c < dim; ++c) x += std::fabs(s->cp[k][c]);
        xmax = std::max(xmax, x);
    }
    bool ok = true;
    for (int i = 0; i < nu && ok; ++i) {
        const double* bu = Bu + (size_t)i * pu;
        double su = 0, lu = HUGE_VAL;
        for (int x = 0; x < pu; ++x)
            if (bu[x] != 0.0) su += std::fabs(bu[x]), lu = std::min(lu, std::fabs(bu[x]));
        for (int j = 0; j < nv && ok; ++j) {
            const double* bv = Bv + (size_t)j * pv;
            double sv = 0, lv = HUGE_VAL;
            for (int y = 0; y < pv; ++y)
                if (bv[y] != 0.0) sv += std::fabs(bv[y]), lv = std::min(lv, std::fabs(bv[y]));
            const double* P = targets + (size_t)dim * (i * si + j * sj);
            const double r1 = su * sv * (1 + 1e-12);
            double t1 = r1 * xmax;
            for (int c = 0; c < dim; ++c) t1 += std::fabs(P[c]);
            if (lu * lv > 1000 * kv_eps * (kv_eps + r1 + t1) * (1 + 1e-12)) continue;
            double R[KV_MVS_QUICK_ORDER * KV_MVS_QUICK_ORDER];
            for (int x = 0; x < pu; ++x)
                for (int y = 0; y < pv; ++y) R[x * pv + y] = bu[x] * bv[y];
            const int first[2] = {fu[i], fv[j]};
            for (int c = 0; c < per; ++c) {
                clear_row_mvs(m);
                for (int k = 0; k < m->width; ++k) m->target[k] = P[m->mode == 0 ? c : k];
                put_basis_mvs(m, s, R, first, 1.0, m->mode == 0 ? c : -1);
                row_fit_mvs(m, -w);
                clear_row_mvs(m);
            }
            const double at[2] = {uv[2 * i * si], uv[2 * j * sj + 1]};
            int st = 0;
            kv_mvs_add_fit_pt(m, 1.0, object, at, nullptr, &st, P, w);
            ok = st != 4;
        }
    }
    kv_free(&B, 0);
    kv_free(&F, 0);
    return ok ? 1 : 4;
}

}  // namespace

KV_MVS* kv_mvs_new(KV_OB** objects, int count, int mode, int* status)
{
    int dummy = 0;
    if (!status) status = &dummy;
    if (!objects || count < 1 || (mode != 0 && mode != 1)) {
        *status = 3;
        return nullptr;
    }
    for (int i = 0; i < count; ++i) {
        const int type = objects[i] ? kv_type(objects[i]) : -1;
        if (type != KV_SPLINE_ID && type != KV_SURFACE_ID) {
            *status = 1;
            return nullptr;
        }
    }
    auto* m = alloc_mvs<KV_MVS>(1);
    if (m) m->sp = alloc_mvs<KV_MVS_SPACE>((size_t)count);
    if (!m || !m->sp) {
        kv_free(&m, sizeof *m);
        *status = 2;
        return nullptr;
    }
    m->mode = mode;
    m->n = -1;
    m->nobj = count;
    int first = 0;
    for (int i = 0; i < count; ++i) {
        KV_MVS_SPACE* s = &m->sp[i];
        s->ob = objects[i];
        const int rc = kv_type(objects[i]) == KV_SPLINE_ID
                           ? space_bs_mvs(s, static_cast<KV_SPLINE*>(objects[i]))
                           : space_srf_mvs(s, static_cast<KV_SURFACE*>(objects[i]));
        if (rc <= 0 || (mode == 1 && s->dim != m->sp[0].dim)) {
            *status = rc < 0 || rc == 1 ? 2 : 1;
            release_mvs(m);
            return nullptr;
        }
        s->nunk = s->ntotal * (mode == 0 ? s->dim : 1);
        s->first = first;
        first += s->nunk;
    }
    m->dim = m->sp[0].dim;
    m->width = mode == 1 ? m->dim : 1;
    m->nunk = first;
    m->state = alloc_mvs<int>((size_t)m->nunk);
    if (!m->state) {
        release_mvs(m);
        *status = 2;
        return nullptr;
    }
    for (int i = 0; i < m->nunk; ++i) m->state[i] = -2;
    *status = 0;
    return m;
}

KV_MVS* kv_mvs_new1(KV_OB* ob, int mode, int* status)
{
    int st = 0;
    KV_MVS* m = kv_mvs_new(&ob, 1, mode, &st);
    if (status) *status = st > 1 ? 2 : st;
    return m;
}

int* kv_mvs_status_table(KV_MVS* m)
{
    return m ? m->state : nullptr;
}

int kv_mvs_unknowns(const KV_MVS* m)
{
    return m ? m->nunk : 0;
}

int kv_mvs_first_unknown(const KV_MVS* m, int object)
{
    return m && object >= 0 && object < m->nobj ? m->sp[object].first : -1;
}

void kv_mvs_fix_coord(KV_MVS* m, int object, const int* index, int* status)
{
    int dummy = 0;
    if (!status) status = &dummy;
    *status = 1;
    if (!m || object < 0 || object >= m->nobj || !index || m->n >= 0) return;
    const KV_MVS_SPACE* s = &m->sp[object];
    int k = 0;
    for (int v = 0; v < s->nvar; ++v) {
        if (index[v] < 0 || index[v] >= s->ncp[v]) return;
        k = k * s->ncp[v] + index[v];
    }
    if (m->mode == 0) {
        const int c = index[s->nvar];
        if (c < 0 || c >= s->dim) return;
        k = k * s->dim + c;
    }
    m->state[s->first + k] = -1;
    *status = 0;
}

void kv_mvs_fix_cp(KV_MVS* m, int object, const int* index, int* status)
{
    int dummy = 0;
    if (!status) status = &dummy;
    *status = 1;
    if (!m || object < 0 || object >= m->nobj || !index) return;
    const KV_MVS_SPACE* s = &m->sp[object];
    int idx[3] = {index[0], s->nvar == 2 ? index[1] : 0, 0};
    for (int c = 0; c < (m->mode == 0 ? s->dim : 1); ++c) {
        idx[s->nvar] = c;
        kv_mvs_fix_coord(m, object, idx, status);
        if (*status) return;
    }
}

void kv_mvs_fix_all(KV_MVS* m, int object)
{
    if (!m || object < 0 || object >= m->nobj || m->n >= 0) return;
    const KV_MVS_SPACE* s = &m->sp[object];
    for (int k = 0; k < s->nunk; ++k) m->state[s->first + k] = -1;
}

void kv_mvs_fix_border(KV_MVS* m, int object, int a, int b, int c, int d, int* status)
{
    int dummy = 0;
    if (!status) status = &dummy;
    *status = 1;
    if (!m || object < 0 || object >= m->nobj || m->sp[object].nvar != 2 || m->n >= 0 || a < 0 ||
        b < 0 || c < 0 || d < 0)
        return;
    const KV_MVS_SPACE* s = &m->sp[object];
    const int cu = s->ncp[0], cv = s->ncp[1], per = m->mode == 0 ? s->dim : 1;
    const bool all = a + c >= cv || b + d > cu;
    for (int iu = 0; iu < cu; ++iu)
        for (int iv = 0; iv < cv; ++iv)
            if (all || iv < a || iu >= cu - b || iv >= cv - c || iu < d)
                for (int k = 0; k < per; ++k) m->state[s->first + (iu * cv + iv) * per + k] = -1;
    *status = 0;
}

void kv_mvs_want_aux(KV_MVS* m)
{
    if (m && m->n < 0) m->want_aux = 1;
}

void kv_mvs_prepare(KV_MVS* m, int* status)
{
    int dummy = 0;
    if (!status) status = &dummy;
    *status = 1;
    if (!m || m->n >= 0) return;
    // Ties first: the table is only numbered when every tie is sound.
    for (int i = 0; i < m->nunk; ++i) {
        const int k = m->state[i];
        if (k < 0) continue;
        if (k >= i) return;
        int root = k;
        while (m->state[root] >= 0) root = m->state[root];
        if (m->state[root] == -1) {
            *status = 2;
            return;
        }
    }
    int n = 0;
    for (int i = 0; i < m->nunk; ++i)
        if (m->state[i] == -2) ++n;
    m->sys = kv_smat_new(2 * n, 7);
    m->rhs = alloc_mvs<double>((size_t)2 * n * (size_t)m->width);
    m->col = alloc_mvs<int>((size_t)n);
    m->coef = alloc_mvs<double>((size_t)n);
    m->map = alloc_mvs<int>((size_t)n);
    m->target = alloc_mvs<double>((size_t)m->width);
    size_t need = 0;
    for (int o = 0; o < m->nobj; ++o) {
        const size_t k = scratch_need_mvs(&m->sp[o], 2, m->sp[o].nvar == 2 ? 2 : 0);
        if (k > need) need = k;
    }
    const bool scratch = scratch_grow_mvs(m, need);
    if (m->want_aux) {
        m->aux = kv_smat_new(2 * n, 1);
        m->auxrow = kv_smat_new(m->nunk, 2);
        if (m->auxrow) m->auxrow->block = 25;
    }
    if (!scratch || !m->sys || !m->rhs || !m->col || !m->coef || !m->map ||
        !m->target ||
        (m->want_aux && (!m->aux || !m->auxrow))) {
        kv_smat_free(m->sys);
        kv_smat_free(m->aux);
        kv_smat_free(m->auxrow);
        m->sys = m->aux = m->auxrow = nullptr;
        kv_free(&m->rhs, 0);
        kv_free(&m->col, 0);
        kv_free(&m->coef, 0);
        kv_free(&m->map, 0);
        kv_free(&m->target, 0);
        kv_free(&m->scratch, 0);
        m->nscratch = 0;
        return;
    }
    for (int j = 0; j < n; ++j) m->map[j] = -1;
    // A tied unknown takes its target's column (numbered before it).
    int j = 0;
    for (int i = 0; i < m->nunk; ++i) {
        if (m->state[i] == -2)
            m->state[i] = j++;
        else if (m->state[i] >= 0)
            m->state[i] = m->state[m->state[i]];
    }
    m->n = n;
    m->rows = n;
    m->sys->rows = n;
    *status = 0;
}

void kv_mvs_row_add(KV_MVS* m, double c, int k)
{
    if (!m || m->n < 0 || c == 0.0 || k < 0 || k >= m->nunk) return;
    const int s = m->state[k];
    if (s == -1) {
        const int o = object_of_mvs(m, k);
        const KV_MVS_SPACE* sp = &m->sp[o];
        const int local = k - sp->first;
        if (m->mode == 0)
            m->target[0] -= c * sp->cp[local / sp->dim][local % sp->dim];
        else
            for (int i = 0; i < m->width; ++i) m->target[i] -= c * sp->cp[local][i];
        return;
    }
    if (s < -2) {
        if (m->auxrow) {
            double* a = kv_smat_entry(m->auxrow, 0, -(s + 3));
            if (a) *a -= c;
        }
        return;
    }
    if (s < 0) return;
    int e = m->map[s];
    if (e < 0) {
        e = m->len++;
        m->col[e] = s;
        m->coef[e] = 0.0;
        m->map[s] = e;
    }
    m->coef[e] += c;
}

double* kv_mvs_row_target(KV_MVS* m)
{
    return m && m->n >= 0 ? m->target : nullptr;
}

void kv_mvs_add_exact_pt(KV_MVS* m, double factor, int object, const double* params,
                         const int* orders, int* status, const double* target)
{
    int dummy = 0;
    if (!status) status = &dummy;
    if (m && m->mode == 0 && target && ready_mvs(m, object)) {
        coords_mvs(m, factor, object, params, orders, target, true, 0.0, status);
        return;
    }
    condition_mvs(m, factor, object, params, orders, -1, target, true, 0.0, status);
}

void kv_mvs_add_fit_pt(KV_MVS* m, double factor, int object, const double* params,
                       const int* orders, int* status, const double* target, double w)
{
    int dummy = 0;
    if (!status) status = &dummy;
    if (m && m->mode == 0 && target && ready_mvs(m, object)) {
        coords_mvs(m, factor, object, params, orders, target, false, w, status);
        return;
    }
    if (quick_fit_pt_mvs(m, factor, object, params, orders, target, w, status)) return;
    condition_mvs(m, factor, object, params, orders, -1, target, false, w, status);
}

void kv_mvs_add_fit_pt1(KV_MVS* m, const double* target, int object, const double* params,
                        double w, int* status)
{
    kv_mvs_add_fit_pt(m, 1.0, object, params, nullptr, status, target, w);
}

void kv_mvs_add_fit_pts(KV_MVS* m, int object, int n, const double* params, const double* targets,
                        const double* w, int wstride, int* status)
{
    int dummy = 0;
    if (!status) status = &dummy;
    *status = 0;
    if (n <= 0) return;
    if (!ready_mvs(m, object) || !params || !targets || !w) {
        *status = 3;
        return;
    }
    const KV_MVS_SPACE* s = &m->sp[object];
    bool one = true;
    for (int k = 1; k < n && wstride != 0 && one; ++k)
        one = same_bits_mvs(w[(size_t)k * wstride], w[0]);
    int nu = 0, nv = 0, si = 0, sj = 0;
    if (one && s->nvar == 2 && grid_of_mvs(n, params, &nu, &nv, &si, &sj)) {
        const int rc = fit_grid_mvs(m, object, params, nu, nv, si, sj, targets, w[0]);
        if (rc) {
            *status = rc == 4 ? 4 : 0;
            return;
        }
    }
    for (int k = 0; k < n; ++k) {
        int st = 0;
        kv_mvs_add_fit_pt(m, 1.0, object, params + (size_t)s->nvar * k, nullptr, &st,
                          targets + (size_t)s->dim * k, w[(size_t)k * wstride]);
        if (st == 4) {
            *status = 4;
            return;
        }
    }
}

void kv_mvs_add_exact_coord(KV_MVS* m, double factor, int object, const double* params,
                            const int* orders, int coord, double target, int* status)
{
    int dummy = 0;
    if (!status) status = &dummy;
    if (!m || m->mode != 0 || !ready_mvs(m, object) || coord < 0 || coord >= m->sp[object].dim) {
        *status = 3;
        return;
    }
    condition_mvs(m, factor, object, params, orders, coord, &target, true, 0.0, status);
}

void kv_mvs_add_fit_coord(KV_MVS* m, double factor, int object, const double* params,
                          const int* orders, int coord, double target, double w, int* status)
{
    int dummy = 0;
    if (!status) status = &dummy;
    if (!m || m->mode != 0 || !ready_mvs(m, object) || coord < 0 || coord >= m->sp[object].dim) {
        *status = 3;
        return;
    }
    condition_mvs(m, factor, object, params, orders, coord, &target, false, w, status);
}

void kv_mvs_add_dot(KV_MVS* m, double factor, const double* vector, int object,
                    const double* params, const int* orders, int* status)
{
    int dummy = 0;
    if (!status) status = &dummy;
    if (!m || m->mode != 0 || !vector || !params || !ready_mvs(m, object)) {
        *status = 3;
        return;
    }
    *status = 0;
    // One basis row serves every coordinate.
    const KV_MVS_SPACE* s = &m->sp[object];
    double* R = nullptr;
    int first[2] = {0, 0};
    bool made = false;
    for (int c = 0; c < s->dim; ++c) {
        if (vector[c] == 0.0) continue;
        if (!made) {
            *status = basis_row_mvs(m, s, params, orders, &R, first);
            if (*status) return;
            made = true;
        }
        put_basis_mvs(m, s, R, first, factor * vector[c], c);
    }
}

void kv_mvs_commit_fit(KV_MVS* m, double w, int* status)
{
    int dummy = 0;
    if (!status) status = &dummy;
    if (!m || m->n < 0 || m->solved) {
        *status = 3;
        return;
    }
    *status = significant_mvs(m);
    if (*status) return;
    row_fit_mvs(m, w);
    clear_row_mvs(m);
}

void kv_mvs_commit_exact(KV_MVS* m, int* status)
{
    int dummy = 0;
    if (!status) status = &dummy;
    if (!m || m->n < 0 || m->solved) {
        *status = 3;
        return;
    }
    *status = significant_mvs(m);
    if (*status) return;
    if (m->rows >= 2 * m->n) {
        *status = 3;
    } else {
        *status = row_exact_mvs(m);
    }
    clear_row_mvs(m);
}

void kv_mvs_solve(KV_MVS* m, int* status)
{
    int dummy = 0;
    if (!status) status = &dummy;
    *status = 3;
    if (!m || m->n < 0 || m->solved) return;
    const int n = m->n, w = m->width;
    if (n == 0) {
        m->solved = 1;
        *status = 0;
        return;
    }
    m->sys->rows = m->rows;
    // A fit without constraints whose pivots lie on the diagonal takes the
    // symmetric elimination; a small full system goes from its triangle
    // straight to a dense copy; else sorted lists without the dense zeros,
    // mirrored, then eliminated.
    if (kv_smat_solve_sym_band(m->sys, m->rhs, w, status) ||
        kv_smat_solve_sym_dense(m->sys, m->rhs, w, status)) {
        m->solved = 1;
    } else {
        if (!kv_smat_convert(m->sys, 1) || !kv_smat_symmetrize(m->sys)) return;
        m->solved = 1;
        kv_smat_solve(m->sys, m->rhs, w, status);
    }
    if (*status) return;
    for (int o = 0; o < m->nobj; ++o) {
        const KV_MVS_SPACE* s = &m->sp[o];
        for (int k = 0; k < s->nunk; ++k) {
            const int c = m->state[s->first + k];
            if (c < 0) continue;
            if (m->mode == 0)
                s->cp[k / s->dim][k % s->dim] = m->rhs[c];
            else
                for (int i = 0; i < w; ++i) s->cp[k][i] = m->rhs[(size_t)c * w + i];
        }
        if (s->nvar == 1) {
            auto* bs = static_cast<KV_SPLINE*>(s->ob);
            kv_prop_free_all(&bs->props);
            kv_bs_set_box(bs);
        } else {
            auto* srf = static_cast<KV_SURFACE*>(s->ob);
            kv_prop_free_all(&srf->props);
            kv_srf_set_box(srf);
        }
    }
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

int kv_mvs_row_count(const KV_MVS* m)
{
    return m && m->n >= 0 ? m->rows : 0;
}

const KV_SMAT* kv_mvs_aux(const KV_MVS* m)
{
    return m ? m->aux : nullptr;
}

int kv_mvs_grid_begin(const KV_SURFACE* srf, int a, int b, KV_MVS_GRID* g)
{
    if (!g) return -1;
    std::memset(g, 0, sizeof *g);
    if (!srf) return -1;
    KV_OB* ob = const_cast<KV_SURFACE*>(srf);
    int st = 0;
    KV_MVS* m = kv_mvs_new1(ob, 1, &st);
    if (!m) return -1;
    const KV_MVS_SPACE* s = &m->sp[0];
    int live[2] = {0, 0};
    for (int v = 0; v < 2; ++v)
        for (int j = s->deg[v] - 1; j < s->ncp[v] - 1; ++j)
            if (s->knot[v][j + 1] > s->knot[v][j]) ++live[v];
    auto count = [&](int x, int v) {
        if (x > 0) return x;
        if (x < 0) return s->deg[v] - x;
        const int spans = s->ncp[v] - s->deg[v];
        return (spans + s->deg[v] - 1) / (live[v] > 0 ? live[v] : 1) + 1;
    };
    g->a = count(a, 0);
    g->b = count(b, 1);
    g->ku = alloc_mvs<double>((size_t)s->nknot[0]);
    g->kv = alloc_mvs<double>((size_t)s->nknot[1]);
    if (!g->ku || !g->kv) {
        kv_mvs_grid_end(g);
        kv_mvs_free(&m, nullptr);
        return -1;
    }
    std::memcpy(g->ku, s->knot[0], (size_t)s->nknot[0] * sizeof(double));
    std::memcpy(g->kv, s->knot[1], (size_t)s->nknot[1] * sizeof(double));
    g->srf = srf;
    g->su = s->deg[0] - 1;
    g->sv = s->deg[1] - 1;
    g->i = g->j = 0;
    g->started = 0;
    kv_mvs_free(&m, nullptr);
    return 0;
}

int kv_mvs_grid_next(KV_MVS_GRID* g)
{
    if (!g || !g->srf || !g->ku) return 0;
    const int lastu = g->srf->nu + g->srf->mu - 2, lastv = g->srf->nv + g->srf->mv - 2;
    auto advance = [&]() {
        if (++g->j < g->b) return;
        g->j = 0;
        if (++g->i < g->a) return;
        g->i = 0;
        if (++g->su <= lastu) return;
        g->su = g->srf->mu - 1;
        ++g->sv;
    };
    if (g->started) advance();
    g->started = 1;
    // Past zero-length spans.
    for (;;) {
        if (g->sv > lastv) {
            kv_mvs_grid_end(g);
            return 0;
        }
        if (g->ku[g->su + 1] > g->ku[g->su] && g->kv[g->sv + 1] > g->kv[g->sv]) break;
        g->i = g->j = 0;
        if (++g->su > lastu) {
            g->su = g->srf->mu - 1;
            ++g->sv;
        }
    }
    const double du = (g->ku[g->su + 1] - g->ku[g->su]) / g->a;
    const double dv = (g->kv[g->sv + 1] - g->kv[g->sv]) / g->b;
    g->u = g->ku[g->su] + (g->i + 0.5) * du;
    g->v = g->kv[g->sv] + (g->j + 0.5) * dv;
    return g->i == 0 && g->j == 0 ? -1 : 1;
}

void kv_mvs_grid_end(KV_MVS_GRID* g)
{
    if (!g) return;
    kv_free(&g->ku, 0);
    kv_free(&g->kv, 0);
    g->srf = nullptr;
}
