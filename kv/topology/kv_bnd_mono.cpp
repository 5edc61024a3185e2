// kv_bnd_mono.cpp: joints and monotone splitting of boundary loops.
#include "kv/topology/kv_bnd_mono.h"

#include <cmath>
#include <vector>

#include "kv/construct/kv_bs_rec.h"
#include "kv/construct/kv_bs_trim.h"
#include "kv/construct/kv_crv_form.h"
#include "kv/construct/kv_err_hook.h"
#include "kv/construct/kv_line.h"
#include "kv/construct/kv_srf_iso.h"
#include "kv/construct/kv_topo_bld.h"
#include "kv/construct/kv_srf_query.h"
#include "kv/eval/kv_zeroin.h"
#include "kv/object/kv_bs_join.h"
#include "kv/object/kv_boundary.h"
#include "kv/object/kv_crv_query.h"
#include "kv/object/kv_init.h"
#include "kv/object/kv_ob.h"
#include "kv/object/kv_param.h"
#include "kv/object/kv_spline.h"
#include "kv/object/kv_vec.h"

namespace {

constexpr double kRel = 1e-10;

// Euclidean coordinate c of a control point of bs.
double cp_get(const KV_SPLINE* bs, const double* Pw, int c)
{
    return bs->rat < 0 ? Pw[c] / Pw[bs->dim] : Pw[c];
}

void cp_set(const KV_SPLINE* bs, double* Pw, int c, double x)
{
    Pw[c] = bs->rat < 0 ? x * Pw[bs->dim] : x;
}

// Control points of the spline in order.
std::vector<double*> cps_of(KV_SPLINE* bs)
{
    std::vector<double*> out;
    int count = bs->n + bs->m;
    for (KV_NODE* nd = bs->node0; nd && count > 0; nd = nd->next, --count)
        if (nd->Pw) out.push_back(nd->Pw);
    return out;
}

// The first leg of bs (from point a to its neighbour b) made axis-parallel
// when it nearly is; 1 when changed.
int snap_leg(KV_SPLINE* bs, double* a, double* b)
{
    for (int c = 0; c < 2 && c < bs->dim; ++c) {
        const double d = cp_get(bs, b, c) - cp_get(bs, a, c);
        if (std::fabs(d) < kv_eps10) {
            if (d == 0) return 0;
            cp_set(bs, b, c, cp_get(bs, a, c));
            return 1;
        }
    }
    return 0;
}

int snap_first_leg(KV_SPLINE* bs)
{
    if (!kv_bs_has_frame(bs)) return 0;
    std::vector<double*> P = cps_of(bs);
    if (P.size() < 2) return 0;
    return snap_leg(bs, P[0], P[1]);
}

int snap_last_leg(KV_SPLINE* bs)
{
    if (!kv_bs_has_frame(bs)) return 0;
    std::vector<double*> P = cps_of(bs);
    if (P.size() < 2) return 0;
    return snap_leg(bs, P[P.size() - 1], P[P.size() - 2]);
}

// Sign of a derivative coordinate, 0 within a relative zero.
int sgn(double x, double scale)
{
    if (std::fabs(x) <= 1e-13 * (scale > 1 ? scale : 1)) return 0;
    return x > 0 ? 1 : -1;
}

struct DERIV_DATA {
    KV_SPLINE* bs;
    int c;
};

double deriv_at(double t, void* data)
{
    auto* d = static_cast<DERIV_DATA*>(data);
    double P[3] = {0, 0, 0}, D[3] = {0, 0, 0};
    kv_eval1_1(t, d->bs, P, D);
    return D[d->c];
}

// The derivative's signs at t from one side, a degenerate (vanishing) first
// derivative read a little inside the span instead.
bool dirs_at(KV_SPLINE* bs, double t, int side, double inward, int* s)
{
    double P[3] = {0, 0, 0}, D[3] = {0, 0, 0};
    double* out[2] = {P, D};
    if (kv_eval1(t, bs, side, 1, out) < 0) return false;
    const double scale = std::fabs(D[0]) + std::fabs(D[1]);
    for (int c = 0; c < 2; ++c) s[c] = sgn(D[c], scale);
    if (s[0] == 0 && s[1] == 0) {
        if (kv_eval1(t + inward, bs, side, 1, out) < 0) return false;
        const double sc = std::fabs(D[0]) + std::fabs(D[1]);
        for (int c = 0; c < 2; ++c) s[c] = sgn(D[c], sc);
    }
    return true;
}

// Joint legs of two splines: P the last point of a and Q the one before it,
// R the first of b and S the next.
struct JOINT_PTS {
    KV_SPLINE* a;
    KV_SPLINE* b;
    double* P;
    double* Q;
    double* R;
    double* S;
};

bool joint_pts(KV_TEDGE* te1, KV_TEDGE* te2, JOINT_PTS* j)
{
    KV_CURVE* c1 = te1 ? te1->pedge : nullptr;
    KV_CURVE* c2 = te2 ? te2->pedge : nullptr;
    if (!c1 || !c2 || !c1->bs0 || !c2->bs0) return false;
    j->a = c1->bs0->prev ? c1->bs0->prev : c1->bs0;
    j->b = c2->bs0;
    if (!kv_bs_has_frame(j->a) || !kv_bs_has_frame(j->b)) return false;
    std::vector<double*> A = cps_of(j->a), B = cps_of(j->b);
    if (A.size() < 2 || B.size() < 2) return false;
    j->P = A[A.size() - 1];
    j->Q = A[A.size() - 2];
    j->R = B[0];
    j->S = B[1];
    return true;
}

// The singular side (0..3, counter-clockwise from v = vmin) both points lie
// on, or -1.
int common_pole_side(KV_SURFACE* srf, const double* p, const double* r)
{
    if (!srf || !srf->node0 || !srf->noden || !srf->node0->u || !srf->noden->u) return -1;
    const double u0 = *srf->node0->u, u1 = *srf->noden->u;
    const double v0 = *srf->node0->v, v1 = *srf->noden->v;
    const double eu = (u1 - u0) * kRel, ev = (v1 - v0) * kRel;
    for (int side = 0; side < 4; ++side) {
        if (!kv_srf_edge_singular(srf, side)) continue;
        auto on = [&](const double* x) {
            switch (side) {
            case 0: return std::fabs(x[1] - v0) <= ev;
            case 1: return std::fabs(x[0] - u1) <= eu;
            case 2: return std::fabs(x[1] - v1) <= ev;
            default: return std::fabs(x[0] - u0) <= eu;
            }
        };
        if (on(p) && on(r)) return side;
    }
    return -1;
}

void renew_boxes(JOINT_PTS* j, KV_TEDGE* te1, KV_TEDGE* te2)
{
    kv_bs_set_box(j->a);
    if (j->b != j->a) kv_bs_set_box(j->b);
    kv_set_box(te1->pedge);
    if (te2->pedge != te1->pedge) kv_set_box(te2->pedge);
}

}  // namespace

int kv_bs_snap_end_legs(KV_SPLINE* bs)
{
    const int changed = snap_first_leg(bs) | snap_last_leg(bs);
    if (changed) kv_bs_set_box(bs);
    return changed;
}

int kv_bs_snap_cut_legs(KV_SPLINE* bs)
{
    if (!bs) return 0;
    int changed = 0;
    if (snap_first_leg(bs)) {
        kv_bs_set_box(bs);
        changed = 1;
    }
    KV_SPLINE* before = bs->prev ? bs->prev : bs;
    if (snap_last_leg(before)) {
        kv_bs_set_box(before);
        changed = 1;
    }
    return changed;
}

int kv_bnd_joint(KV_TEDGE* te1, KV_TEDGE* te2, KV_SURFACE* srf)
{
    JOINT_PTS j{};
    if (!joint_pts(te1, te2, &j)) return -1;
    const int d = j.a->dim < 2 ? j.a->dim : 2;
    double p[2] = {0, 0}, r[2] = {0, 0};
    for (int c = 0; c < d; ++c) {
        p[c] = cp_get(j.a, j.P, c);
        r[c] = cp_get(j.b, j.R, c);
    }
    if (kv_v_dist(p, r, 2) > kv_tol_dist) {
        const int side = common_pole_side(srf, p, r);
        if (side >= 0) {
            // The coordinate that runs along the side parametrises the bridge.
            const int c = side == 0 || side == 2 ? 0 : 1;
            double t0 = p[c], t1 = r[c];
            // A bridge running backwards in that coordinate keeps the
            // parameters increasing: its domain is the negated range.
            if (t1 < t0) {
                t0 = -t0;
                t1 = -t1;
            }
            KV_CURVE* line = kv_crv_line_t(t0, t1, p, r, 2);
            if (!line) return -1;
            const double tol = te1->pe_tol > te2->pe_tol ? te1->pe_tol : te2->pe_tol;
            KV_TEDGE* bridge =
                kv_bld_tedge(te2, te1, te1->owner, nullptr, 0, 0, -1, 1, line, tol, nullptr);
            if (!bridge) {
                kv_delete(reinterpret_cast<KV_OB**>(&line));
                return -1;
            }
            return KV_JOINT_POLE;
        }
    }
    int code = 0;
    for (int c = 0; c < d; ++c) {
        double* pts[4] = {j.Q, j.P, j.R, j.S};
        KV_SPLINE* own[4] = {j.a, j.a, j.b, j.b};
        double x[4];
        for (int i = 0; i < 4; ++i) {
            x[i] = cp_get(own[i], pts[i], c);
            if (std::fabs(x[i]) < kv_eps10 && x[i] != 0) {
                x[i] = 0;
                cp_set(own[i], pts[i], c, 0);
            }
        }
        const double g = x[2] - x[1];
        if (g == 0) continue;
        const double ag = std::fabs(g);
        code = ag < kv_eps10      ? KV_JOINT_TINY
               : ag < kRel        ? KV_JOINT_REL
               : ag < kv_tol_dist ? KV_JOINT_DIST
                                  : KV_JOINT_WIDE;
        if (x[1] == x[0]) {
            cp_set(j.b, j.R, c, x[1]);
        } else if (x[3] == x[2]) {
            cp_set(j.b, j.S, c, x[2]);
            cp_set(j.a, j.P, c, x[2]);
        } else {
            const double m = 0.5 * (x[1] + x[2]);
            cp_set(j.a, j.P, c, m);
            cp_set(j.b, j.R, c, m);
        }
    }
    kv_bs_snap_cut_legs(j.b);
    if (j.a != j.b->prev) snap_last_leg(j.a);
    renew_boxes(&j, te1, te2);
    return code;
}

int kv_bnd_check_joints(KV_TEDGE* first, KV_TEDGE* last, KV_SURFACE* srf, int mode)
{
    if (!first || !last) return -1;
    int worst = 0;
    if ((mode & 1) && first->prev && first->prev != first) {
        const int c = kv_bnd_joint(first->prev, first, srf);
        if (c > worst) worst = c;
    }
    int guard = 0;
    for (KV_TEDGE* te = first; te != last; ++guard) {
        if (guard > KV_MAX_STREAM_COUNT) return -2;
        KV_TEDGE* nx = te->next;
        if (!nx) return -2;
        const int c = kv_bnd_joint(te, nx, srf);
        if (c < 0) return -2;
        if (c > worst) worst = c;
        // A pole bridge stands between te and nx now: step over it.
        te = nx == te->next ? nx : te->next->next;
    }
    if ((mode & 2) && last->next && last->next != last) {
        const int c = kv_bnd_joint(last, last->next, srf);
        if (c > worst) worst = c;
    }
    return worst;
}

double kv_bs_next_turn(KV_SPLINE* bs, double after, int* err)
{
    double dom[2];
    if (!kv_bs_has_frame(bs) || bs->dim < 2 || kv_domain(bs, dom) < 0) {
        if (err) kv_error_hook(6156, 2, 904, 2, err);
        return after;
    }
    const int nb = kv_span_count(bs);
    std::vector<double> br(static_cast<size_t>(nb > 0 ? nb + 1 : 2));
    if (nb < 1 || kv_span_breaks(bs, br.data()) != nb + 1) {
        br = {dom[0], dom[1]};
    }
    const double lo = after + kRel;
    int prev_end[2] = {0, 0};
    bool have_prev = false;
    for (size_t k = 0; k + 1 < br.size(); ++k) {
        const double a = br[k], b = br[k + 1];
        if (b - a <= kRel) continue;
        const double in = 1e-7 * (b - a);
        int s0[2], s1[2];
        if (!dirs_at(bs, a, 1, in, s0) || !dirs_at(bs, b, -1, -in, s1)) {
            if (err) kv_error_hook(6156, 2, 904, 2, err);
            return after;
        }
        // A knot where the directions on its two sides differ.
        if (have_prev && a > lo) {
            for (int c = 0; c < 2; ++c)
                if (prev_end[c] * s0[c] < 0) return a;
        }
        if (bs->m >= 2 && b > lo) {
            // Roots of the derivative inside the span, from a sampling dense
            // enough for the span's degree, refined by bracketing.
            const int samples = 4 * bs->m + 4;
            double best = b;
            for (int c = 0; c < 2; ++c) {
                DERIV_DATA dd{bs, c};
                double tp = a, fp = s0[c];
                for (int i = 1; i <= samples; ++i) {
                    const double t = i == samples ? b : a + (b - a) * i / samples;
                    const double f = i == samples ? s1[c] : deriv_at(t, &dd);
                    if (fp * f < 0) {
                        const double ta = i == 1 ? a + in : tp;
                        const double tb = i == samples ? b - in : t;
                        const double fa = deriv_at(ta, &dd), fb = deriv_at(tb, &dd);
                        double root = fa * fb < 0
                                          ? kv_zeroin_brent(ta, tb, fa, fb, 0, deriv_at, &dd)
                                          : 0.5 * (ta + tb);
                        if (root > lo && root < best && root > a + kRel * (b - a + 1) &&
                            root < b - kRel * (b - a + 1))
                            best = root;
                        break;
                    }
                    if (f != 0) {
                        tp = t;
                        fp = f;
                    }
                }
            }
            if (best < b) return best;
        }
        prev_end[0] = s1[0];
        prev_end[1] = s1[1];
        have_prev = true;
    }
    return dom[1];
}

KV_TEDGE* kv_bnd_split_monotone(KV_TEDGE* first, KV_TEDGE* last, KV_SURFACE* srf, int* err)
{
    int st = 0;
    int* status = err ? err : &st;
    const int joints = kv_bnd_check_joints(first, last, srf, 0);
    if (joints < 0) {
        kv_error_hook(6156, 1, 904, 2, status);
        return nullptr;
    }
    int guard = 0;
    for (KV_TEDGE* te = first;; te = te->next) {
        if (!te || ++guard > KV_MAX_STREAM_COUNT) {
            kv_error_hook(6156, 1, 904, 2, status);
            return nullptr;
        }
        KV_CURVE* crv = te->pedge;
        if (!crv || !crv->bs0) {
            kv_error_hook(6156, 1, 904, 2, status);
            return nullptr;
        }
        bool split = false, all_done = true;
        KV_SPLINE* bs = crv->bs0;
        const int members = crv->nbs;
        for (int i = 0; i < members && bs; ++i) {
            KV_SPLINE* next_member = bs->next;
            if (!kv_bs_clamped(bs)) {
                double d[2];
                if (kv_domain(bs, d) == 0) kv_bs_trim(d[0], d[1], bs);
            }
            kv_bs_snap_end_legs(bs);
            double d[2];
            if (kv_domain(bs, d) < 0) {
                kv_error_hook(6156, 1, 904, 2, status);
                return nullptr;
            }
            int terr = 0;
            double cut = d[0];
            double h = kv_bs_next_turn(bs, cut, &terr);
            while (!terr && h > cut + kRel && h < d[1] - kRel) {
                KV_SPLINE* part = kv_bs_split(bs, h);
                if (!part || part == bs) {
                    kv_error_hook(6156, 1, 904, 2, status);
                    return nullptr;
                }
                if (bs == crv->bs0) crv->bs0 = part;
                ++crv->nbs;
                kv_bs_set_box(part);
                kv_bs_snap_cut_legs(bs);
                split = true;
                cut = h;
                h = kv_bs_next_turn(bs, cut, &terr);
            }
            if (terr) {
                *status = terr;
                return nullptr;
            }
            if (h <= cut) all_done = false;
            kv_bs_set_box(bs);
            bs = next_member;
        }
        if (split) {
            crv->bs = crv->bs0;
            kv_crv_set_form(crv);
            kv_set_box(crv);
        }
        if (all_done) te->mono = 1;
        if (te == last) break;
    }
    return last;
}

int kv_bnd_split_monotone_all(KV_BOUNDARY* bnd, int* status)
{
    if (!bnd || !bnd->te0) return 0;
    KV_SURFACE* srf = bnd->owner ? bnd->owner->srf : nullptr;
    int count = 0, guard = 0;
    KV_TEDGE* te = bnd->te0;
    do {
        if (!te || ++guard > KV_MAX_STREAM_COUNT) {
            if (status) kv_error_hook(6156, 1, 904, 2, status);
            return 0;
        }
        KV_TEDGE* nx = te->next;
        if (!te->mono) {
            const int before = te->pedge ? te->pedge->nbs : 0;
            int err = 0;
            if (!kv_bnd_split_monotone(te, te, srf, &err)) {
                if (status) *status = err ? err : 6156;
                return 0;
            }
            if (te->pedge && te->pedge->nbs != before) ++count;
        }
        te = nx;
    } while (te != bnd->te0);
    if (count) kv_bnd_box2d(bnd);
    return count;
}

int kv_face_split_monotone(KV_FACE* face, int* status)
{
    if (!face || !face->ob) return 0;
    int total = 0, guard = 0;
    KV_BOUNDARY* b = face->ob;
    do {
        if (!b || ++guard > KV_MAX_STREAM_COUNT) return 0;
        int st = 0;
        const int n = kv_bnd_split_monotone_all(b, &st);
        if (st) {
            if (status) *status = st;
            return 0;
        }
        total += n;
        b = b->next;
    } while (b != face->ob);
    return total;
}

double kv_srf_avg_iso_length(KV_SURFACE* srf, int in_u, int count)
{
    if (!srf || !srf->node0 || !srf->noden) return 0;
    if (count < 1) count = 1;
    const double a = in_u ? *srf->node0->u : *srf->node0->v;
    const double b = in_u ? *srf->noden->u : *srf->noden->v;
    const double step = (b - a) / (count + 1);
    double sum = 0;
    KV_SPLINE* iso = nullptr;
    for (int i = 1; i <= count; ++i) {
        KV_SPLINE* got = in_u ? kv_srf_iso_bs_u(a + i * step, srf, iso)
                              : kv_srf_iso_bs_v(a + i * step, srf, iso);
        if (!got) break;
        iso = got;
        const int nb = kv_span_count(iso);
        std::vector<double> br(static_cast<size_t>(nb > 0 ? nb + 1 : 1));
        if (nb < 1 || kv_span_breaks(iso, br.data()) != nb + 1) continue;
        const int dim = iso->dim;
        std::vector<double> P(static_cast<size_t>(dim)), Q(static_cast<size_t>(dim));
        kv_eval1_0(br[0], iso, P.data());
        for (int k = 0; k < nb; ++k) {
            const double ts[2] = {0.5 * (br[k] + br[k + 1]), br[k + 1]};
            for (double t : ts) {
                kv_eval1_0(t, iso, Q.data());
                sum += kv_v_dist(P.data(), Q.data(), dim);
                P = Q;
            }
        }
    }
    if (iso) kv_delete(reinterpret_cast<KV_OB**>(&iso));
    return sum / count;
}
