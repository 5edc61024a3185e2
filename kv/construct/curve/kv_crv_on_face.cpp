// kv_crv_on_face.cpp: offset of a curve on a face along the face, and its
// extension along the face up to the face's boundary.
#include "kv/construct/curve/kv_crv_on_face.h"

#include <cmath>
#include <new>
#include <numbers>
#include <vector>

#include "kv/construct/curve/kv_bs_raise.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_closest_pt.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/fit/kv_hermite.h"
#include "kv/eval/locate/kv_srf_closest.h"
#include "kv/eval/surface/kv_bld_spt.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/surface/kv_tube.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/intersect/face/kv_xff.h"
#include "kv/intersect/face/kv_xff_header.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/topology/kv_access.h"
#include "kv/topology/kv_fsplit_cut.h"
#include "kv/topology/kv_pt_class.h"

namespace {

// Distance that counts as the curve's end point in the extension.
constexpr double kCofEndTol = 1e-6;

template <class T>
void cof_drop(T** p)
{
    KV_OB* o = *p;
    if (o) kv_delete(&o);
    *p = nullptr;
}

double cof_dist(const double* a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// The 3-D curve of a trimmed edge (own or twin's) as a new curve.
KV_CURVE* cof_te_crv(KV_TEDGE* te)
{
    KV_OB* X = te ? kv_te_edge(te) : nullptr;
    if (!X) return nullptr;
    if (X->rec == KV_CURVE_ID) return kv_crv_copy((KV_CURVE*)X, nullptr);
    if (X->rec != KV_SPLINE_ID) return nullptr;
    KV_OB* c = kv_copy(X);
    if (!c) return nullptr;
    KV_CURVE* out = kv_crv_from_bs((KV_SPLINE*)c);
    if (!out) kv_delete(&c);
    return out;
}


// The tube's circle at rail parameter t met with the surface: the angle v
// and the surface's (a, b) where tube(t, v) = S(a, b), by Newton from the
// values in x; the 3-D point, its derivative along the rail, the p-curve's
// derivative.
struct CofTrace {
    KV_SURFACE* srf;
    KV_SURFACE* tube;
    double sd[4];  // the surface's domain: u0, u1, v0, v1
    double v0, v1;  // the tube's angles
    double tol;
};

struct CofSample {
    double t;
    double x[3];   // v, a, b
    double P[3];   // the point
    double dP[3];  // its derivative along t
    double duv[2];  // (a', b')
};

// Solves the 3 x 3 system [c0 c1 c2] y = r by Cramer's rule; false when
// singular.
bool cof_solve3(const double* c0, const double* c1, const double* c2, const double* r, double* y)
{
    auto det = [](const double* a, const double* b, const double* c) {
        return a[0] * (b[1] * c[2] - b[2] * c[1]) - b[0] * (a[1] * c[2] - a[2] * c[1]) +
               c[0] * (a[1] * b[2] - a[2] * b[1]);
    };
    const double D = det(c0, c1, c2);
    const double scale = std::sqrt(c0[0] * c0[0] + c0[1] * c0[1] + c0[2] * c0[2]) *
                         std::sqrt(c1[0] * c1[0] + c1[1] * c1[1] + c1[2] * c1[2]) *
                         std::sqrt(c2[0] * c2[0] + c2[1] * c2[1] + c2[2] * c2[2]);
    if (!(std::fabs(D) > 1e-12 * scale)) return false;
    y[0] = det(r, c1, c2) / D;
    y[1] = det(c0, r, c2) / D;
    y[2] = det(c0, c1, r) / D;
    return true;
}

// 1 solved (s filled), 0 no point of the circle on the surface within the
// domains near the start values, -1 an evaluation failed.
int cof_solve_at(CofTrace* tr, double t, const double* start, CofSample* s)
{
    double x[3] = {start[0], start[1], start[2]};
    const double wu = tr->sd[1] - tr->sd[0], wv = tr->sd[3] - tr->sd[2];
    for (int it = 0; it < 40; ++it) {
        double T[3][3];
        double* out[3] = {T[0], T[1], T[2]};  // P, Pu, Pv
        double S[3], Sa[3], Sb[3];
        if (kv_tube_eval(t, x[0], 1, 1, tr->tube, out) != 1) return -1;
        if (kv_eval2_1(x[1], x[2], (KV_OB*)tr->srf, S, Sa, Sb) < 0) return -1;
        const double F[3] = {T[0][0] - S[0], T[0][1] - S[1], T[0][2] - S[2]};
        const double Fn = std::sqrt(F[0] * F[0] + F[1] * F[1] + F[2] * F[2]);
        const double nSa[3] = {-Sa[0], -Sa[1], -Sa[2]}, nSb[3] = {-Sb[0], -Sb[1], -Sb[2]};
        if (Fn <= 1e-3 * tr->tol) {
            // Converged: the derivatives along the rail from
            // Pu + Pv v' - Sa a' - Sb b' = 0.
            const double r[3] = {-T[1][0], -T[1][1], -T[1][2]};
            double y[3];
            if (!cof_solve3(T[2], nSa, nSb, r, y)) return 0;
            s->t = t;
            for (int i = 0; i < 3; ++i) {
                s->x[i] = x[i];
                s->P[i] = T[0][i];
                s->dP[i] = T[1][i] + T[2][i] * y[0];
            }
            s->duv[0] = y[1];
            s->duv[1] = y[2];
            const double su = 1e-9 * (std::fabs(wu) + 1), sv = 1e-9 * (std::fabs(wv) + 1);
            if (x[1] < tr->sd[0] - su || x[1] > tr->sd[1] + su || x[2] < tr->sd[2] - sv ||
                x[2] > tr->sd[3] + sv || x[0] < tr->v0 || x[0] > tr->v1)
                return 0;
            return 1;
        }
        const double r[3] = {-F[0], -F[1], -F[2]};
        double y[3];
        if (!cof_solve3(T[2], nSa, nSb, r, y)) return 0;
        // Steps limited to a part of the domains.
        const double lim[3] = {0.25 * (tr->v1 - tr->v0), 0.25 * wu, 0.25 * wv};
        double k = 1;
        for (int i = 0; i < 3; ++i)
            if (std::fabs(y[i]) * k > lim[i]) k = lim[i] / std::fabs(y[i]);
        for (int i = 0; i < 3; ++i) x[i] += k * y[i];
    }
    return 0;
}

// The cubic Hermite value of a piece at fraction f (n coordinates).
void cof_hermite(int n, double h, const double* p0, const double* d0, const double* p1,
                 const double* d1, double f, double* out)
{
    const double f2 = f * f, f3 = f2 * f;
    const double h00 = 2 * f3 - 3 * f2 + 1, h10 = f3 - 2 * f2 + f, h01 = -2 * f3 + 3 * f2,
                 h11 = f3 - f2;
    for (int i = 0; i < n; ++i) out[i] = h00 * p0[i] + h10 * h * d0[i] + h01 * p1[i] + h11 * h * d1[i];
}

// A cubic Hermite spline through the samples' points (3-D) or (a, b).
KV_SPLINE* cof_hermite_bs(const std::vector<CofSample>& smp, bool uv)
{
    const int n = (int)smp.size(), dim = uv ? 2 : 3;
    KV_SP_ARRAY* data = kv_sp_array_new(2, n, dim);
    if (!data) return nullptr;
    std::vector<double> t(smp.size());
    KV_SPOINT* site = data->sp1;
    for (int i = 0; i < n && site; ++i, site = site->vnext) {
        t[i] = smp[i].t;
        for (int k = 0; k < dim; ++k) {
            site->P[k] = uv ? smp[i].x[1 + k] : smp[i].P[k];
            site->unext->P[k] = uv ? smp[i].duv[k] : smp[i].dP[k];
        }
    }
    KV_SPLINE* bs = kv_bs_hermite(n, 1, dim, t.data(), data);
    kv_sp_array_free(&data);
    return bs;
}

// The first run of the intersection along the rail over [t0, t1]: the
// samples refined until the Hermite pieces meet the true curve within the
// tolerance at their middles.  0 with both splines; 1 none (or failure,
// *status set on a failed evaluation or the heap).
int cof_trace(CofTrace* tr, double t0, double t1, KV_SPLINE** X, KV_SPLINE** XS, int* status)
{
    *X = *XS = nullptr;
    try {
        const int n0 = 32;
        const double h = (t1 - t0) / n0;
        // The start: the first rail parameter whose circle meets the surface.
        std::vector<CofSample> smp;
        double guess[3];
        int i0 = 0;
        for (; i0 <= n0; ++i0) {
            const double t = i0 == n0 ? t1 : t0 + h * i0;
            double P[3];
            double* out[1] = {P};
            if (kv_tube_eval(t, 0.5 * (tr->v0 + tr->v1), 0, 0, tr->tube, out) != 1) {
                *status = 1;
                return 1;
            }
            double uv[2];
            if (kv_srf_closest_param(tr->srf, P, 0, uv) < 0) {
                *status = 1;
                return 1;
            }
            guess[0] = 0.5 * (tr->v0 + tr->v1);
            guess[1] = uv[0];
            guess[2] = uv[1];
            CofSample s;
            const int r = cof_solve_at(tr, t, guess, &s);
            if (r < 0) {
                *status = 1;
                return 1;
            }
            if (r == 1) {
                smp.push_back(s);
                break;
            }
        }
        if (smp.empty()) return 1;
        // Onwards while the circle keeps meeting the surface; the end of a
        // run found by halving.
        for (int i = i0 + 1; i <= n0; ++i) {
            const double t = i == n0 ? t1 : t0 + h * i;
            CofSample s;
            const int r = cof_solve_at(tr, t, smp.back().x, &s);
            if (r < 0) {
                *status = 1;
                return 1;
            }
            if (r == 1) {
                smp.push_back(s);
                continue;
            }
            double lo = smp.back().t, hi = t;
            for (int k = 0; k < 50 && hi - lo > 1e-12 * (std::fabs(t1 - t0) + 1); ++k) {
                const double m = 0.5 * (lo + hi);
                CofSample q;
                const int rq = cof_solve_at(tr, m, smp.back().x, &q);
                if (rq < 0) {
                    *status = 1;
                    return 1;
                }
                if (rq == 1) {
                    smp.push_back(q);
                    lo = m;
                } else {
                    hi = m;
                }
            }
            break;
        }
        if (smp.size() < 2 || !(smp.back().t - smp.front().t > 1e-10)) return 1;
        // Refinement: a piece whose middle strays is halved.
        for (int pass = 0; pass < 12; ++pass) {
            std::vector<CofSample> next{smp.front()};
            bool split = false;
            for (size_t i = 0; i + 1 < smp.size(); ++i) {
                const CofSample& a = smp[i];
                const CofSample& b = smp[i + 1];
                const double hh = b.t - a.t;
                CofSample m;
                double mx[3];
                for (int k = 0; k < 3; ++k) mx[k] = 0.5 * (a.x[k] + b.x[k]);
                const int r = hh > 1e-12 ? cof_solve_at(tr, a.t + 0.5 * hh, mx, &m) : 0;
                if (r < 0) {
                    *status = 1;
                    return 1;
                }
                bool good = r == 0;  // a piece too short or unsolvable stays
                if (r == 1) {
                    double H[3], G[2], S[3];
                    cof_hermite(3, hh, a.P, a.dP, b.P, b.dP, 0.5, H);
                    const double ua[2] = {a.x[1], a.x[2]}, ub[2] = {b.x[1], b.x[2]};
                    cof_hermite(2, hh, ua, a.duv, ub, b.duv, 0.5, G);
                    if (kv_eval2_0(G[0], G[1], (KV_OB*)tr->srf, S) < 0) {
                        *status = 1;
                        return 1;
                    }
                    good = cof_dist(H, m.P) <= tr->tol && cof_dist(S, m.P) <= tr->tol;
                }
                if (!good) {
                    next.push_back(m);
                    split = true;
                }
                next.push_back(b);
            }
            smp.swap(next);
            if (!split) break;
        }
        *X = cof_hermite_bs(smp, false);
        *XS = *X ? cof_hermite_bs(smp, true) : nullptr;
        if (!*X || !*XS) {
            kv_bs_free(X);
            kv_bs_free(XS);
            *status = 1;
            return 1;
        }
        return 0;
    } catch (const std::bad_alloc&) {
        kv_bs_free(X);
        kv_bs_free(XS);
        *status = 1;
        return 1;
    }
}

}  // namespace

int kv_crv_side_on_face(KV_FACE* face, KV_CURVE* G, KV_CURVE* g, const double* P, double* dist)
{
    if (!face || !face->srf || !G || !g || !P) return 2;
    double t = 0;
    int st = 0;
    if (kv_crv_closest_pt(G, P, &t, &st) != 1) return 2;
    double Gt[3];
    if (kv_eval1_0(t, (KV_OB*)G, Gt) < 0) return 2;
    if (dist) *dist = cof_dist(Gt, P);
    double uv[2], duv[2], Q[3], Su[3], Sv[3], N[3];
    if (kv_eval1_1(t, (KV_OB*)g, uv, duv) < 0) return 2;
    if (kv_srf_normal_partials(uv[0], uv[1], (KV_OB*)face->srf, 1, Q, Su, Sv, N) < 0) return 2;
    if (face->flipnorm == 1)
        for (double& x : N) x = -x;
    double T[3], B[3];
    for (int i = 0; i < 3; ++i) T[i] = duv[0] * Su[i] + duv[1] * Sv[i];
    B[0] = N[1] * T[2] - N[2] * T[1];
    B[1] = N[2] * T[0] - N[0] * T[2];
    B[2] = N[0] * T[1] - N[1] * T[0];
    const double s = (P[0] - Q[0]) * B[0] + (P[1] - Q[1]) * B[1] + (P[2] - Q[2]) * B[2];
    return s < 0 ? 1 : 0;
}

int kv_bs_knots_from_crv(KV_SPLINE* X, KV_CURVE* Y)
{
    if (!X || !Y || !X->node0) return 1;
    if (kv_bs_to_bezier_knots(X) != 0) return 1;
    // The distinct knot cells from the list's head, in order.
    KV_NODE* head = X->node0;
    while (head->prev) head = head->prev;
    std::vector<double*> cells;
    for (KV_NODE* nd = head; nd; nd = nd->next)
        if (nd->t && (cells.empty() || cells.back() != nd->t)) cells.push_back(nd->t);
    std::vector<double> values(cells.size());
    for (size_t i = 0; i < cells.size(); ++i) {
        double y[16];
        if (Y->dim > 16 || kv_eval1_0(*cells[i], (KV_OB*)Y, y) < 0) return 1;
        values[i] = y[0];
        if (i > 0 && !(values[i] > values[i - 1])) return 1;
    }
    for (size_t i = 0; i < cells.size(); ++i) *cells[i] = values[i];
    kv_prop_free_all(&X->props);
    X->node = X->node0;
    return 0;
}

int kv_srf_tube_x(KV_SURFACE* srf, KV_SURFACE* tube, double eps, double ftol, KV_CURVE** crv,
                  KV_CURVE** pcrv, int* status)
{
    if (crv) *crv = nullptr;
    if (pcrv) *pcrv = nullptr;
    if (status) *status = 0;
    if (!srf || !tube || !crv || !pcrv) return 1;
    CofTrace tr{srf, tube, {0, 0, 0, 0}, 0, 0, 0};
    // Surface domains come as u0, v0, u1, v1.
    double ts[4], sd[4];
    if (kv_domain((KV_OB*)srf, sd) != 0 || kv_domain((KV_OB*)tube, ts) != 0 || !(ts[2] > ts[0])) return 1;
    tr.sd[0] = sd[0];
    tr.sd[1] = sd[2];
    tr.sd[2] = sd[1];
    tr.sd[3] = sd[3];
    tr.v0 = ts[1];
    tr.v1 = ts[3];
    tr.tol = std::fmax(std::fmin(eps, ftol), 1e-9);
    int st = 0;
    KV_SPLINE* X = nullptr;
    KV_SPLINE* XS = nullptr;
    const int rc = cof_trace(&tr, ts[0], ts[2], &X, &XS, &st);
    if (status) *status = st;
    if (rc != 0) return 1;
    *crv = kv_crv_from_bs(X);
    *pcrv = kv_crv_from_bs(XS);
    if (!*crv || !*pcrv) {
        if (*crv) cof_drop(crv);
        else kv_bs_free(&X);
        if (*pcrv) cof_drop(pcrv);
        else kv_bs_free(&XS);
        if (status) *status = 1;
        return 1;
    }
    kv_update_box(*crv);
    kv_update_box(*pcrv);
    return 0;
}

KV_CURVE* kv_crv_offset_on_face(KV_FACE* face, KV_CURVE* G, KV_CURVE* g, int mode, const double* P,
                                double r, double tol, int* status, int* xstatus)
{
    int dummy = 0;
    if (!status) status = &dummy;
    *status = 1;
    if (xstatus) *xstatus = 0;
    if (!face || !face->srf || !G || !g || mode < 0) return nullptr;
    int side = mode;
    if (mode >= 2) {
        side = kv_crv_side_on_face(face, G, g, P, &r);
        if (side == 2) return nullptr;
    }
    // A tube of no width would meet the surface all along the rail.
    if (!(r > kv_tol_dist)) return nullptr;
    KV_SPLINE* rail = kv_crv_to_bs(g);
    if (!rail) return nullptr;
    const double pi = std::numbers::pi;
    const double a0 = side == face->flipnorm ? pi / 2 : -pi / 2;
    KV_SURFACE* tube = kv_bld_srf_tube(face->srf, rail, 0, nullptr, r, a0, a0 + pi, nullptr);
    KV_CURVE* X = nullptr;
    KV_CURVE* XS = nullptr;
    int xst = 0;
    const int xrc = tube ? kv_srf_tube_x(face->srf, tube, kv_tol_dist, 0.001, &X, &XS, &xst) : 1;
    if (xstatus) *xstatus = xst;
    cof_drop(&tube);
    kv_bs_free(&rail);
    if (xrc != 0) return nullptr;
    int bst = 0;
    KV_CUT_REC* recs = kv_x_crv_face_bnd(face, X, tol, &bst);
    if (xstatus && bst) *xstatus = bst;
    KV_CURVE* result = nullptr;
    bool failed = !recs || bst != 0;
    for (KV_CUT_REC* c = recs; !failed && c != recs->prev; c = c->next) {
        double uv[2];
        int flag = 0;
        const double tm = 0.5 * (c->t + c->next->t);
        if (kv_eval1_0(tm, (KV_OB*)XS, uv) < 0) {
            failed = true;
            break;
        }
        if (kv_pt_in_face(uv[0], uv[1], face->ob, &flag) != 1) continue;
        KV_CURVE* part = kv_crv_sub(X, c->t, c->next->t);
        if (!part) {
            failed = true;
            break;
        }
        if (!result) {
            result = part;
        } else {
            kv_crv_append(result, part);
            cof_drop(&part);
        }
    }
    kv_free_crv_face_bnd_x(&recs);
    cof_drop(&X);
    cof_drop(&XS);
    if (failed) {
        cof_drop(&result);
        return nullptr;
    }
    *status = 0;
    return result;
}

int kv_crv_extend_on_face(KV_FACE* face, KV_CURVE** crv, int end, double tol, int* ffstatus)
{
    if (ffstatus) *ffstatus = 0;
    if ((end != 0 && end != 1) || !face || !face->srf || !crv || !*crv || !(*crv)->bs0) return 1;
    KV_CURVE* c = *crv;
    KV_SPLINE* member = end ? c->bs0->prev : c->bs0;
    double dom[2];
    if (kv_domain((KV_OB*)member, dom) != 0) return 1;
    const double te = end ? dom[1] : dom[0];
    double E[3], T[3];
    if (kv_eval1_tan_curv(te, (KV_OB*)member, end ? -1 : 1, E, T, nullptr) < 0) return 1;
    if (!end)
        for (double& x : T) x = -x;
    double uv[2];
    // The global search; a patch it could not make is a heap failure.
    int perr = 0;
    const int found = kv_srf_closest_pt(face->srf, E, uv, &perr);
    if (perr != 0) {
        if (ffstatus) *ffstatus = 2;
        return 1;
    }
    if (found != 1) return 1;
    int flag = 0;
    if (kv_pt_in_face(uv[0], uv[1], face->ob, &flag) != 1) return 0;
    double N[3];
    if (kv_srf_normal(uv[0], uv[1], (KV_OB*)face->srf, 1, N) < 0) return 1;
    KV_BOX* box = kv_obj_box((KV_OB*)face);
    if (!box) {
        if (ffstatus) *ffstatus = 2;
        return 1;
    }
    const double s = (box->max[0] - box->min[0]) + (box->max[1] - box->min[1]) +
                     (box->max[2] - box->min[2]);
    double P0[3], P1[3], P2[3];
    for (int i = 0; i < 3; ++i) {
        P0[i] = E[i] - s * N[i];
        P1[i] = P0[i] + s * T[i];
        P2[i] = E[i] + s * N[i];
    }
    // A strip or header that cannot be made counts as a failed face-face
    // run (status 2, as the driver's own heap failures).
    KV_SURFACE* plane = kv_srf_plane_3pt(P0, P1, P2);
    KV_FACE* strip = plane ? kv_face_from_srf(plane) : nullptr;
    if (!strip) {
        cof_drop(&plane);
        if (ffstatus) *ffstatus = 2;
        return 1;
    }
    KV_XFF_HEADER* h = kv_bld_xff_header(face, strip, nullptr, nullptr, tol);
    int st = h ? 0 : 2;
    if (h) kv_xff(h, &st);
    // The first piece starting at E, else ending there.
    KV_CURVE* X = nullptr;
    bool reversed = false;
    bool failed = !h || st != 0;
    KV_TEDL* e = h && !failed ? h->nteAdp : nullptr;
    if (e) do {
        KV_CURVE* k = cof_te_crv(e->te);
        double d[2], a[3], b[3];
        if (!k) {
            if (kv_te_edge(e->te)) {
                failed = true;
                st = 2;
            }
        } else if (kv_crv_domain(k, d) == 0 && kv_eval1_0(d[0], (KV_OB*)k, a) >= 0 &&
                   kv_eval1_0_left(d[1], (KV_OB*)k, b) >= 0) {
            if (cof_dist(a, E) <= kCofEndTol) {
                X = k;
            } else if (cof_dist(b, E) <= kCofEndTol) {
                X = k;
                reversed = true;
            }
        }
        if (k && k != X) cof_drop(&k);
        e = e->next;
    } while (!failed && !X && e && e != h->nteAdp);
    if (h) kv_free_xff_header(&h);
    cof_drop(&strip);
    if (ffstatus) *ffstatus = st;
    if (failed || !X) {
        cof_drop(&X);
        return 1;
    }
    // X oriented to leave the curve at E and timed to continue it.
    double d[2], cd[2];
    kv_crv_domain(c, cd);
    if (reversed == (end == 1)) kv_crv_reverse(X);
    kv_crv_domain(X, d);
    if (end) {
        kv_crv_set_start_t(cd[1], X);
        kv_crv_append(c, X);
        cof_drop(&X);
    } else {
        kv_crv_set_start_t(cd[0] - (d[1] - d[0]), X);
        kv_crv_append(X, c);
        cof_drop(crv);
        *crv = X;
    }
    return 0;
}
