// kv_crv_edit.cpp: the curve editor.
//
// In homogeneous coordinates X (weights w kept) the curve point is X(t) / w(t)
// and its derivative (X' - C w') / w, so moving the point to P with the
// derivative T asks for X(t) = w P and X'(t) = w T + w' P.  With G and H the
// contributions of the span's other control points to X and X', the two
// carriers O and Q solve
//     N_O X_O + N_Q X_Q = w P - G,    N'_O X_O + N'_Q X_Q = w T + w' P - H,
// whose determinant is -S, S = N'_O N_Q - N'_Q N_O.  Each carrier is stored
// as coefficients of P and T plus a constant, so every drag is a few
// multiplications.
#include "kv/object/curve/kv_crv_edit.h"

#include <cmath>

#include "kv/construct/curve/kv_bs_raise.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/eval/curve/kv_basis.h"
#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/curve/kv_node.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"

namespace {

constexpr int kMaxEditDegree = 31;

// Knot values and control-point arrays of the whole list.
class Lists {
public:
    ~Lists()
    {
        kv_free(&K_, sizeof(double) * static_cast<size_t>(nk_));
        kv_free(&Pw_, sizeof(double*) * static_cast<size_t>(np_));
    }
    // False when the list does not have the spline's shape.
    bool collect(KV_SPLINE* bs)
    {
        const int m = bs->m, n = bs->n;
        nk_ = n + 2 * m - 1;
        np_ = n + m;
        K_ = static_cast<double*>(kv_alloc_array(static_cast<size_t>(nk_), sizeof(double)));
        Pw_ = static_cast<double**>(kv_alloc_array(static_cast<size_t>(np_), sizeof(double*)));
        if (!K_ || !Pw_ || !bs->node0) return false;
        KV_NODE* x = bs->node0;
        for (int i = 1; i < m; ++i)
            if (!(x = x->prev)) return false;
        if (x->prev) return false;
        int j = 0;
        for (; x && j < nk_; x = x->next, ++j) {
            if (!x->t) return false;
            K_[j] = *x->t;
            if (j >= m - 1) {
                if (!x->Pw) return false;
                Pw_[j - (m - 1)] = x->Pw;
            }
            if (j == m - 1 && x != bs->node0) return false;
            if (j == m - 1 + n && x != bs->noden) return false;
        }
        return j == nk_ && !x;
    }
    double* K() { return K_; }
    double** Pw() { return Pw_; }

private:
    double* K_ = nullptr;
    double** Pw_ = nullptr;
    int nk_ = 0;
    int np_ = 0;
};

// Homogeneous coordinate c and weight of a stored point.
inline double hx(const KV_SPLINE* bs, const double* Pw, int c)
{
    return bs->rat == 1 ? Pw[c] * Pw[bs->dim] : Pw[c];
}

inline double weight(const KV_SPLINE* bs, const double* Pw)
{
    return bs->rat ? Pw[bs->dim] : 1.0;
}

// The Euclidean point of a stored control point.
void euclid(const KV_SPLINE* bs, const double* Pw, double* x)
{
    const double w = bs->rat == -1 && Pw[bs->dim] != 0.0 ? Pw[bs->dim] : 1.0;
    for (int c = 0; c < bs->dim; ++c) x[c] = Pw[c] / w;
}

// Records the control points across, at and inside a knot of full
// multiplicity, with the flag of a smooth joint there.
void record_knot(KV_BS_EDIT* e, const KV_SPLINE* bs, double* across, double* at, double* inside)
{
    KV_BS_EDIT_KNOT& k = e->knot[e->nknots++];
    k.Pw[0] = across;
    k.Pw[1] = at;
    k.Pw[2] = inside;
    for (int i = 0; i < 3; ++i) k.w[i] = weight(bs, k.Pw[i]);
    double a[3], b[3], c[3];
    euclid(bs, across, a);
    euclid(bs, at, b);
    euclid(bs, inside, c);
    const int dim = bs->dim;
    double l1[3], l2[3];
    kv_v_diff(b, a, l1, dim);
    kv_v_diff(c, b, l2, dim);
    const double d = kv_v_dot(l1, l2, dim);
    const double cos2 = kv_cos_angle_tol * kv_cos_angle_tol;
    k.flag = d > 0.0 && d * d >= cos2 * kv_v_len2(l1, dim) * kv_v_len2(l2, dim) ? 1 : 0;
}

// Puts the point across a smooth knot back on the line through the knot's
// point and the inside neighbour, at its old distance from the knot's point.
void keep_smooth(const KV_BS_EDIT* e, const KV_BS_EDIT_KNOT& k, double distance)
{
    const KV_SPLINE* bs = e->bs;
    const int dim = bs->dim;
    double at[3], inside[3], dir[3];
    euclid(bs, k.Pw[1], at);
    euclid(bs, k.Pw[2], inside);
    kv_v_diff(inside, at, dir, dim);
    if (!kv_v_unit(dir, dim)) return;
    // Homogeneous during the edit (or polynomial): coordinates times weight.
    const double w = bs->rat ? k.Pw[0][dim] : 1.0;
    for (int c = 0; c < dim; ++c) k.Pw[0][c] = w * (at[c] - distance * dir[c]);
}

double knot_distance(const KV_SPLINE* bs, const KV_BS_EDIT_KNOT& k)
{
    double a[3], b[3];
    euclid(bs, k.Pw[0], a);
    euclid(bs, k.Pw[1], b);
    return kv_v_dist(a, b, bs->dim);
}

// The span an edit at *t works on: *t snapped onto a knot within tol, then
// the last knot at or below it (bisection), the span starting there, or the
// last span at the end of the domain.  *j the span's first knot index; 0,
// or the edit's failure code.
int find_edit_span(const double* K, int m, int n, double tol, double* tp, int* jp)
{
    double t = *tp;
    int lo = m - 1, hi = m - 1 + n;
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (K[mid] <= t)
            lo = mid;
        else
            hi = mid;
    }
    if (!(K[lo] <= t)) return -3;
    // Near a knot t snaps to it and the span follows the knot's side.
    int j = lo;
    if (t - K[lo] <= tol) {
        t = K[lo];
    } else if (K[lo + 1] - t <= tol) {
        t = K[lo + 1];
        j = lo + 1;
    }
    if (j >= m - 1 + n) {
        // The end of the domain: the last non-empty span, left-continuous.
        j = m - 2 + n;
        while (j > m - 1 && !(K[j] < K[j + 1])) --j;
    } else {
        while (j + 1 < m - 1 + n && !(K[j] < K[j + 1])) ++j;
    }
    if (j < m - 1 || !(K[j] < K[j + 1])) return -4;
    if (t < K[j] - tol || t > K[j + 1] + tol) return -5;
    *tp = t;
    *jp = j;
    return 0;
}

// The carriers of an edit: the control point (or two) that the point and
// tangent at the edited parameter move, as linear functions of them.  P
// the span's m + 1 points, N and Nd the basis values and derivatives there,
// w and wd the weight function and its derivative.  0, or the edit's
// failure code when the basis cannot carry the edit.
int set_carriers(KV_BS_EDIT* e, double* const* P, const double* N, const double* Nd, double w,
                 double wd, int* first_local, int* last_local)
{
    const KV_SPLINE* bs = e->bs;
    const int m = bs->m, dim = bs->dim;
    int nonzero = 0, only = 0;
    for (int i = 0; i <= m; ++i)
        if (std::fabs(N[i]) > kv_eps) {
            ++nonzero;
            only = i;
        }
    if (nonzero == 1) {
        if (!(N[only] > kv_eps)) return -11;
        KV_BS_EDIT_CARRIER& c = e->carrier[0];
        c.Pw = P[only];
        c.kind = 1;
        c.cp = w / N[only];
        for (int k = 0; k < dim; ++k) {
            double sum = 0.0;
            for (int i = 0; i <= m; ++i)
                if (i != only) sum += N[i] * hx(bs, P[i], k);
            c.cst[k] = -sum / N[only];
        }
        e->ncarriers = 1;
        e->editable[0] = 1;
        *first_local = *last_local = only;
    } else {
        int O = 0;
        for (int i = 1; i <= m; ++i)
            if (N[i] > N[O]) O = i;
        if (!(N[O] > kv_eps)) return -12;
        int Q = O == 0 ? 1 : 0;
        for (int i = 0; i <= m; ++i)
            if (i != O && N[i] > N[Q]) Q = i;
        const double S = Nd[O] * N[Q] - Nd[Q] * N[O];
        if (!(std::fabs(S) > kv_sqrt_eps)) return -15;
        double G[3], H[3];
        for (int k = 0; k < dim; ++k) {
            G[k] = H[k] = 0.0;
            for (int i = 0; i <= m; ++i)
                if (i != O && i != Q) {
                    G[k] += N[i] * hx(bs, P[i], k);
                    H[k] += Nd[i] * hx(bs, P[i], k);
                }
        }
        KV_BS_EDIT_CARRIER& co = e->carrier[0];
        co.Pw = P[O];
        co.kind = 2;
        co.cp = (N[Q] * wd - Nd[Q] * w) / S;
        co.ct = N[Q] * w / S;
        KV_BS_EDIT_CARRIER& cq = e->carrier[1];
        cq.Pw = P[Q];
        cq.kind = 2;
        cq.cp = (Nd[O] * w - N[O] * wd) / S;
        cq.ct = -N[O] * w / S;
        for (int k = 0; k < dim; ++k) {
            co.cst[k] = (Nd[Q] * G[k] - N[Q] * H[k]) / S;
            cq.cst[k] = (N[O] * H[k] - Nd[O] * G[k]) / S;
        }
        e->ncarriers = 2;
        e->editable[0] = e->editable[1] = e->editable[2] = 1;
        *first_local = O < Q ? O : Q;
        *last_local = O > Q ? O : Q;
    }
    return 0;
}

}  // namespace

int kv_bs_edit_begin(KV_SPLINE* bs, double t, KV_BS_EDIT** out, int* editable, double* P,
                     double* T1, double* T2)
{
    if (!out) return -1;
    *out = nullptr;
    if (!bs || bs->n < 1 || bs->m < 2 || bs->m > kMaxEditDegree || (bs->dim != 2 && bs->dim != 3) ||
        bs->rat < -1 || bs->rat > 1)
        return -1;
    const int m = bs->m, n = bs->n, dim = bs->dim;
    Lists lists;
    if (!lists.collect(bs)) return -2;
    const double* K = lists.K();
    double** Pw = lists.Pw();
    const double t0 = K[m - 1], t1 = K[m - 1 + n];

    // The tolerance: a distance along the curve turned into a parameter.
    double C[3], D[3];
    if (kv_eval1_1(t, bs, C, D) < 0) return -6;
    const double speed = kv_v_len(D, dim);
    const double tol = speed > 0.0 ? kv_tol_dist / speed : kv_tol_rel;
    if (t < t0 - tol) return -7;
    if (t > t1 + tol) return -9;
    t = t < t0 ? t0 : t > t1 ? t1 : t;
    int j = 0;
    const int span_rc = find_edit_span(K, m, n, tol, &t, &j);
    if (span_rc != 0) return span_rc;
    int mult = 1;
    for (int i = j - 1; i >= 0 && K[i] == K[j]; --i) ++mult;
    for (int i = j + 1; i < n + 2 * m - 1 && K[i] == K[j]; ++i) ++mult;
    if (mult < 1) return -8;
    if (mult > m) return -10;
    const int r = j - (m - 1);  // first control point of the span
    double N[kMaxEditDegree + 1], Nd[kMaxEditDegree + 1];
    kv_basis_funs(K + j, m, t, N, 0);
    kv_basis_funs(K + j, m, t, Nd, 1);

    double w = 0.0, wd = 0.0;
    for (int i = 0; i <= m; ++i) {
        w += N[i] * weight(bs, Pw[r + i]);
        wd += Nd[i] * weight(bs, Pw[r + i]);
    }
    KV_BS_EDIT* e = static_cast<KV_BS_EDIT*>(kv_alloc_zero(1, sizeof(KV_BS_EDIT)));
    if (!e) return -1;
    e->bs = bs;
    e->dim = dim;
    int first_local = 0, last_local = 0;
    const int carrier_rc = set_carriers(e, Pw + r, N, Nd, w, wd, &first_local, &last_local);
    if (carrier_rc != 0) {
        kv_free(&e, sizeof(KV_BS_EDIT));
        return carrier_rc;
    }
    // Full-multiplicity knots at the span's ends next to a carrier.
    auto full = [&](int k) {
        int count = 1;
        for (int i = k - 1; i >= 0 && K[i] == K[k]; --i) ++count;
        for (int i = k + 1; i < n + 2 * m - 1 && K[i] == K[k]; ++i) ++count;
        return count >= m;
    };
    if (first_local <= 1 && full(j) && r >= 1) record_knot(e, bs, Pw[r - 1], Pw[r], Pw[r + 1]);
    if (last_local >= m - 1 && full(j + 1) && r + m + 1 < n + m)
        record_knot(e, bs, Pw[r + m + 1], Pw[r + m], Pw[r + m - 1]);

    // The current point and tangent from the same basis values.
    for (int k = 0; k < dim; ++k) {
        double X = 0.0, Xd = 0.0;
        for (int i = 0; i <= m; ++i) {
            X += N[i] * hx(bs, Pw[r + i], k);
            Xd += Nd[i] * hx(bs, Pw[r + i], k);
        }
        e->P[k] = X / w;
        e->T1[k] = e->T2[k] = (Xd - e->P[k] * wd) / w;
    }

    // The edit works on an open, untyped, homogeneous spline.
    bs->form = 0;
    bs->ctype = KV_BS_GENERAL;
    kv_box_set_stale(bs->box);
    kv_prop_free_all(&bs->props);
    if (bs->rat == 1) {
        kv_bs_to_homogeneous(bs);
        e->homogenised = 1;
    }
    *out = e;
    if (editable)
        for (int i = 0; i < 3; ++i) editable[i] = e->editable[i];
    for (int k = 0; k < dim; ++k) {
        if (P) P[k] = e->P[k];
        if (T1) T1[k] = e->T1[k];
        if (T2) T2[k] = e->T2[k];
    }
    return 0;
}

int kv_bs_edit_apply(KV_BS_EDIT* e, int index, double* P, double* T1, double* T2)
{
    if (!e || index < 0 || index > 2 || !e->editable[index]) return -1;
    const int dim = e->dim;
    if (index == 0) {
        if (!P) return -1;
        for (int k = 0; k < dim; ++k) e->P[k] = P[k];
    } else {
        const double* T = index == 1 ? T1 : T2;
        if (!T || !(kv_v_len(T, dim) >= kv_sqrt_eps)) return -1;
        for (int k = 0; k < dim; ++k) e->T1[k] = e->T2[k] = T[k];
    }
    double distance[2];
    for (int i = 0; i < e->nknots; ++i) distance[i] = knot_distance(e->bs, e->knot[i]);
    for (int i = 0; i < e->ncarriers; ++i) {
        const KV_BS_EDIT_CARRIER& c = e->carrier[i];
        for (int k = 0; k < dim; ++k)
            c.Pw[k] = c.cp * e->P[k] + (c.kind == 1 ? 0.0 : c.ct * e->T1[k]) + c.cst[k];
    }
    for (int i = 0; i < e->nknots; ++i)
        if (e->knot[i].flag) keep_smooth(e, e->knot[i], distance[i]);
    kv_prop_free_all(&e->bs->props);
    for (int k = 0; k < dim; ++k) {
        if (P) P[k] = e->P[k];
        if (T1) T1[k] = e->T1[k];
        if (T2) T2[k] = e->T2[k];
    }
    return 0;
}

int kv_bs_edit_end(KV_BS_EDIT** pe)
{
    if (!pe || !*pe) return 0;
    KV_BS_EDIT* e = *pe;
    if (e->homogenised) kv_bs_to_euclidean(e->bs);
    kv_bs_tidy(e->bs);
    kv_free(pe, sizeof(KV_BS_EDIT));
    return 0;
}

int kv_crv_edit_begin(KV_OB* ob, double t, KV_CRV_EDIT** out, int* editable, double* P, double* T1,
                      double* T2)
{
    if (!out) return -1;
    *out = nullptr;
    if (!ob || (ob->rec != KV_SPLINE_ID && ob->rec != KV_CURVE_ID)) return -1;
    KV_CURVE* crv = ob->rec == KV_CURVE_ID ? static_cast<KV_CURVE*>(ob) : nullptr;
    KV_SPLINE* bs = crv ? crv->bs0 : static_cast<KV_SPLINE*>(ob);
    if (!bs) return -1;
    if (crv && crv->nbs > 1) {
        // The members become one spline that replaces them.
        KV_SPLINE* merged = kv_crv_to_bs(crv);
        if (!merged) return -1;
        kv_bs_free_list(&crv->bs0);
        merged->next = merged->prev = merged;
        crv->bs0 = crv->bs = bs = merged;
        crv->nbs = 1;
        crv->form = 0;
        kv_box_set_stale(crv->box);
    }
    if (bs->m < 3 && kv_bs_raise_degree(bs, 3) != 0) return -1;
    KV_CRV_EDIT* e = static_cast<KV_CRV_EDIT*>(kv_alloc_zero(1, sizeof(KV_CRV_EDIT)));
    if (!e) return -1;
    const int r = kv_bs_edit_begin(bs, t, &e->bs_edit, editable, P, T1, T2);
    if (r != 0) {
        kv_free(&e, sizeof(KV_CRV_EDIT));
        return r;
    }
    e->crv = crv;
    *out = e;
    return 0;
}

int kv_crv_edit_apply(KV_CRV_EDIT* edit, int index, double* P, double* T1, double* T2)
{
    return edit ? kv_bs_edit_apply(edit->bs_edit, index, P, T1, T2) : -1;
}

int kv_crv_edit_end(KV_CRV_EDIT** pedit)
{
    if (!pedit || !*pedit) return 0;
    KV_CRV_EDIT* edit = *pedit;
    kv_bs_edit_end(&edit->bs_edit);
    if (edit->crv) {
        kv_crv_set_form(edit->crv);
        kv_set_box(edit->crv);
    }
    kv_free(pedit, sizeof(KV_CRV_EDIT));
    return 0;
}
