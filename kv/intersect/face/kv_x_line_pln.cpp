// kv_x_line_pln.cpp: the straight route of the trimmed-edge/face
// intersection.
#include "kv/intersect/face/kv_x_line_pln.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <initializer_list>

#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/locate/kv_pt_on_srf.h"
#include "kv/eval/locate/kv_te_closest.h"
#include "kv/eval/locate/kv_x_te_bnd.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/intersect/curve/kv_x_cs_anl.h"
#include "kv/intersect/curve/kv_xcs_pts.h"
#include "kv/intersect/face/kv_te_meet.h"
#include "kv/intersect/face/kv_tefxd.h"
#include "kv/intersect/face/kv_tefxd_refine.h"
#include "kv/intersect/face/kv_tefxd_stage.h"
#include "kv/intersect/face/kv_xff_util.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_access.h"
#include "kv/topology/kv_pt_class.h"

namespace {

constexpr double kDtolLinePln = 1e-6;   // distance tolerance
constexpr double kPtolLinePln = 1e-10;  // parametric tolerance
constexpr double kEpsLinePln = 2.22e-16;

// The one degree-1 span of an edge's 3-D curve, or null.
KV_SPLINE* line_span_linepln(KV_OB* crv)
{
    if (!crv) return nullptr;
    KV_SPLINE* bs = nullptr;
    if (crv->rec == KV_SPLINE_ID) {
        bs = reinterpret_cast<KV_SPLINE*>(crv);
    } else if (crv->rec == KV_CURVE_ID) {
        auto* c = reinterpret_cast<KV_CURVE*>(crv);
        if (c->nbs != 1) return nullptr;
        bs = c->bs0;
    }
    if (!bs || bs->m != 1 || bs->n != 1 || !bs->node0) return nullptr;
    return bs;
}

// The first record of the group in ring order and its first hit.
KV_TEFXD_HIT* first_hit_linepln(KV_TEFXD* r) { return r ? r->hits : nullptr; }

void drop_rec_linepln(KV_TEFXD_GROUP* group, KV_TEFXD* rec)
{
    if (group->recs == rec) group->recs = rec->next != rec ? rec->next : nullptr;
    kv_free_tefxd_rec(&rec);
}

bool boxes_meet_linepln(KV_SURFACE* srf, const double* A, const double* B)
{
    if (!srf->box || !srf->box->min || !srf->box->max) return true;
    for (int i = 0; i < 3; ++i) {
        const double lo = std::min(A[i], B[i]), hi = std::max(A[i], B[i]);
        if (lo > srf->box->max[i] + kDtolLinePln || hi < srf->box->min[i] - kDtolLinePln) return false;
    }
    return true;
}

// The unit normal of a planar surface: its plane's, kept with the form,
// else evaluated in the middle of the domain.
bool plane_normal_linepln(KV_SURFACE* srf, double* N)
{
    if (const KV_PLN_PROP* pln = kv_srf_plane_rec(srf)) {
        for (int i = 0; i < 3; ++i) N[i] = pln->N[i];
        return true;
    }
    double dom[4];
    return kv_domain(srf, dom) == 0 &&
           kv_srf_normal(0.5 * (dom[0] + dom[2]), 0.5 * (dom[1] + dom[3]), srf, 1, N) >= 0;
}

// Both line ends farther from the infinite plane than twice the end
// search's reach: neither can lie on the bounded surface, so that search
// has nothing to find.  False where the surface keeps no plane.
bool ends_off_plane_linepln(KV_SURFACE* srf, const double* A, const double* B)
{
    const KV_PLN_PROP* pln = kv_srf_plane_rec(srf);
    if (!pln) return false;
    const double* N = pln->N;
    const double reach = 2 * kDtolLinePln * std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
    for (const double* X : {A, B}) {
        const double h = N[0] * (X[0] - pln->origin[0]) + N[1] * (X[1] - pln->origin[1]) +
                         N[2] * (X[2] - pln->origin[2]);
        if (!(std::fabs(h) > reach)) return false;
    }
    return true;
}

}  // namespace

int kv_line_end_pts(KV_OB* crv, double* A, double* B, double* s)
{
    if (!crv || kv_domain(crv, s) < 0) return 0;
    // A plain line's ends come from its two control points, the same bits.
    if (kv_crv_line_eval(crv, s[0], A, nullptr) && kv_crv_line_eval(crv, s[1], B, nullptr)) return 1;
    return kv_eval1_0(s[0], crv, A) >= 0 && kv_eval1_0(s[1], crv, B) >= 0 ? 1 : 0;
}

void kv_tefxd_keep_off_bnd(KV_TEFXD_GROUP* group)
{
    if (!group || !group->recs) return;
    KV_TEFXD* r = group->recs;
    KV_TEFXD* stop = r->prev;
    for (;;) {
        KV_TEFXD* nx = r->next;
        const bool last = r == stop;
        KV_TEFXD_HIT* h = first_hit_linepln(r);
        if (h && h->bte && h->bte != kv_tefxd_bte_unset()) drop_rec_linepln(group, r);
        if (last || !group->recs) break;
        r = nx;
    }
}

void kv_xcs_trim_line_ends(KV_XCS_HEADER* xcs)
{
    if (!xcs || !xcs->csxd0 || !xcs->crv) return;
    double s[2];
    if (kv_domain(xcs->crv, s) < 0) return;
    KV_CSXD* first = xcs->csxd0;
    if (std::fabs(first->t - s[0]) <= kPtolLinePln) {
        xcs->csxd0 = first->next != first ? first->next : nullptr;
        kv_free_xcs_pt(&first);
    }
    if (xcs->csxd0) {
        KV_CSXD* last = xcs->csxd0->prev;
        if (std::fabs(last->t - s[1]) <= kPtolLinePln) {
            if (xcs->csxd0 == last) xcs->csxd0 = nullptr;
            kv_free_xcs_pt(&last);
        }
    }
    while (xcs->csxd0 && xcs->csxd0->next != xcs->csxd0) {
        KV_CSXD* a = xcs->csxd0;
        KV_CSXD* b = a->next;
        if (a->dist > b->dist) {
            xcs->csxd0 = b;
            kv_free_xcs_pt(&a);
        } else {
            kv_free_xcs_pt(&b);
        }
    }
}

namespace {

// The sides of the records on the line from A (at s[0]) to B (at s[1]),
// the edge's 3-D curve crv.
void line_plane_sides_linepln(KV_TEFXD_GROUP* group, KV_OB* crv, const double* A, const double* B,
                              const double* s)
{
    KV_TEDGE* te = group->te;
    KV_TEFXD_HIT* h0 = first_hit_linepln(group->recs);
    if (!h0 || !h0->face || !h0->face->srf) return;
    KV_FACE* face = h0->face;
    KV_TEFXD* first = group->recs;
    KV_TEFXD* last = first->prev;
    if (first == last) {
        double N[3];
        double h = 0;
        if (plane_normal_linepln(face->srf, N)) {
            h = N[0] * (B[0] - A[0]) + N[1] * (B[1] - A[1]) + N[2] * (B[2] - A[2]);
            if (face->flipnorm) h = -h;
        }
        h0->side0 = h < -kEpsLinePln ? 1 : h > kEpsLinePln ? -1 : 0;
        h0->side1 = -h0->side0;
    } else {
        for (KV_TEFXD* r = first; r != last; r = r->next) {
            KV_TEFXD_HIT* a = r->hits;
            KV_TEFXD_HIT* b = r->next->hits;
            if (!a || !b || (a->side1 == 4 && b->side0 == 4)) continue;
            double P[3], u = 0, v = 0;
            int st = 0, flag = 0;
            const bool inside = kv_eval1_0(0.5 * (r->t + r->next->t), crv, P) >= 0 &&
                                kv_pt_on_srf(face->srf, P, &u, &v, 2 * kDtolLinePln, &st) == 1 &&
                                kv_face_pt_class(face, u, v, &flag) == 1;
            a->side1 = b->side0 = inside ? 3 : 0;
        }
    }
    // Records at the line's end points sit exactly on them.
    auto snap = [&](KV_TEFXD* r, const double* P, double t) {
        const double d[3] = {r->pt[0] - P[0], r->pt[1] - P[1], r->pt[2] - P[2]};
        if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] >= 1e-12) return;
        for (int i = 0; i < 3; ++i) r->pt[i] = P[i];
        r->t = t;
        r->t_pe = te->revedge ? -t : t;
        r->t_pe_twin = te->twin ? -r->t_pe : 0;
    };
    snap(first, A, s[0]);
    snap(last, B, s[1]);
    if (first->hits && std::fabs(first->t - s[0]) <= kPtolLinePln) first->hits->side0 = 0;
    if (last->hits && std::fabs(last->t - s[1]) <= kPtolLinePln) last->hits->side1 = 0;
    KV_TEFXD* r = first;
    do {
        if (KV_TEFXD_HIT* h = r->hits) {
            if (h->side0 == 100) h->side0 = 0;
            if (h->side1 == 100) h->side1 = 0;
        }
        r = r->next;
    } while (r != first);
    if (first->hits && std::abs(first->hits->side0) != 1) first->hits->side0 = 0;
    if (last->hits && std::abs(last->hits->side1) != 1) last->hits->side1 = 0;
}

// ------------------------------------------------------------------
// The coplanar route: a plain line lying in the plane of a face bounded by
// plain lines in that plane.  The general stages find where it meets the
// boundary by curve-curve requests and place its ends by distance
// searches; here both are read in the plane's 2-D frame (the two
// coordinates beside the normal's largest), where meetings and the ends'
// places are exact.  The records are built as the general stages build
// them and merged by the same merge.  Anything a tolerance would have to
// decide (a meeting or an end nearer than kNearLinePln but not within
// rounding) is left to the general stages.

// A point within this (relative to the coordinates' size) of the plane, or
// of a segment in it, lies on it.
constexpr double kFlatLinePln = 1e-12;
// Distances between rounding and this are the tolerances' to decide.
constexpr double kNearLinePln = 1e-5;
// Parameters this near a domain end without lying on it: the same.
constexpr double kParNearLinePln = 1e-7;

struct Seg3LinePln {
    double P0[3], P1[3];  // the curve's ends (its control points' bits)
    double d[2];          // its domain
    double p[2][2];       // the ends in the 2-D frame
};

double cross2_linepln(const double* u, const double* v) { return u[0] * v[1] - u[1] * v[0]; }

double dist2d_linepln(const double* a, const double* b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

// Distance in 2-D from x to the segment [a, b].
double pt_seg_linepln(const double* x, const double* a, const double* b)
{
    const double D[2] = {b[0] - a[0], b[1] - a[1]}, W[2] = {x[0] - a[0], x[1] - a[1]};
    const double dd = D[0] * D[0] + D[1] * D[1];
    double u = dd > 0 ? (W[0] * D[0] + W[1] * D[1]) / dd : 0.0;
    u = u < 0 ? 0 : (u > 1 ? 1 : u);
    return std::hypot(W[0] - u * D[0], W[1] - u * D[1]);
}

double snap_linepln(double v, double v0, double v1)
{
    if (std::fabs(v - v0) <= 1e-10) return v0;
    if (std::fabs(v - v1) <= 1e-10) return v1;
    return v;
}

struct FrameLinePln {
    const KV_PLN_PROP* pln = nullptr;
    int i = 0, j = 1;
    double tiny = 0;
    bool on_plane(const double* X) const
    {
        const double* N = pln->N;
        const double h = N[0] * (X[0] - pln->origin[0]) + N[1] * (X[1] - pln->origin[1]) +
                         N[2] * (X[2] - pln->origin[2]);
        return std::fabs(h) <= tiny;
    }
    void to2(const double* X, double* p) const { p[0] = X[i], p[1] = X[j]; }
};

// A plain line (one polynomial span of degree one) in the frame's plane,
// with an accurate 3-D curve: its ends; false otherwise.
bool plain_seg_linepln(const FrameLinePln& fr, KV_TEDGE* te, KV_OB* crv, Seg3LinePln* g)
{
    KV_SPLINE* bs = line_span_linepln(crv);
    if (!bs || bs->rat != 0) return false;
    if (kv_te_tol_class(te) != 1) return false;
    const KV_TEDGE* holder = te->edge ? te : te->twin;
    if (!holder || holder->e_tol > kv_tol_dist || te->pe_tol > kv_tol_dist) return false;
    if (!kv_line_end_pts(crv, g->P0, g->P1, g->d)) return false;
    if (!fr.on_plane(g->P0) || !fr.on_plane(g->P1)) return false;
    fr.to2(g->P0, g->p[0]);
    fr.to2(g->P1, g->p[1]);
    return dist2d_linepln(g->p[0], g->p[1]) > kNearLinePln;
}

// One place where the edge meets a boundary segment: parameters s (edge)
// and t (boundary curve), the edge's point P, the side codes (4 where the
// two run together on that side, else 100), and whether the general stage
// would refine it as a crossing of the two (no end involved).
struct MeetLinePln {
    double s, t, P[3];
    double Y[3];  // the request's point of the edge (what an edge without a face keeps)
    int side[2];
    bool cross;
};

// The meetings (at most two, ascending s) of the edge segment a with the
// boundary segment b: 0 none, 1 or 2, -1 when a tolerance would have to
// decide.  The parameters follow the curve-curve request's own formulas,
// so that they carry its bits.
int meet_linepln(const Seg3LinePln& a, const Seg3LinePln& b, double tiny, MeetLinePln* m)
{
    const double* pa = a.p[0];
    const double* pb = a.p[1];
    const double* qa = b.p[0];
    const double* qb = b.p[1];
    const double D[2] = {pb[0] - pa[0], pb[1] - pa[1]}, F[2] = {qb[0] - qa[0], qb[1] - qa[1]};
    const double lD = std::hypot(D[0], D[1]), lF = std::hypot(F[0], F[1]);
    // The 3-D quantities of the request.
    double E3[3], F3[3], W0[3], W1[3], W2[3], aa = 0, bb = 0;
    for (int c = 0; c < 3; ++c) {
        E3[c] = a.P1[c] - a.P0[c];
        F3[c] = b.P1[c] - b.P0[c];
        W0[c] = a.P0[c] - b.P0[c];
        W1[c] = a.P0[c] - b.P1[c];
        W2[c] = a.P1[c] - b.P0[c];
        aa += E3[c] * E3[c];
        bb += F3[c] * F3[c];
    }
    const double a0 = a.d[0], a1 = a.d[1], b0 = b.d[0], b1 = b.d[1];
    // The request's crossing step, as it computes it.
    double ab = 0, e1 = 0, e2 = 0;
    for (int c = 0; c < 3; ++c) {
        ab += E3[c] * F3[c];
        e1 += E3[c] * W0[c];
        e2 += F3[c] * W0[c];
    }
    const double K = std::fabs(aa) < std::fabs(bb) ? std::fabs(aa) : std::fabs(bb);
    const double aK = aa / K, abK = ab / K, bK = bb / K, f1 = -e1 / K, f2 = -e2 / K;
    const double det = abK * abK - aK * bK;
    // The edge's end k on b: t by the projection of that end.
    auto end_on_b = [&](int k, MeetLinePln* x) {
        const double* W = k ? W2 : W0;
        const double v = (W[0] * F3[0] + W[1] * F3[1] + W[2] * F3[2]) / bb;
        x->s = k ? a1 : a0;
        x->t = snap_linepln(b0 + (b1 - b0) * v, b0, b1);
        for (int c = 0; c < 3; ++c) x->P[c] = k ? a.P1[c] : a.P0[c];
    };
    // b's end k on the edge: s by the projection of that end.
    auto b_end_on_a = [&](int k, MeetLinePln* x) {
        const double* W = k ? W1 : W0;
        double u = -(W[0] * E3[0] + W[1] * E3[1] + W[2] * E3[2]) / aa;
        const double s = snap_linepln(a0 + (a1 - a0) * u, a0, a1);
        if (s == a0) u = 0;
        if (s == a1) u = 1;
        x->s = s;
        x->t = k ? b1 : b0;
        for (int c = 0; c < 3; ++c) x->P[c] = a.P0[c] + u * E3[c];
    };
    auto both_ends = [&](int k, int l, MeetLinePln* x) {
        x->s = k ? a1 : a0;
        x->t = l ? b1 : b0;
        for (int c = 0; c < 3; ++c) x->P[c] = k ? a.P1[c] : a.P0[c];
    };
    auto plain = [](MeetLinePln* x) {
        x->side[0] = x->side[1] = 100;
        x->cross = false;
        for (int c = 0; c < 3; ++c) x->Y[c] = x->P[c];
    };
    const double W2d[2] = {qa[0] - pa[0], qa[1] - pa[1]}, V2d[2] = {qb[0] - pa[0], qb[1] - pa[1]};
    const double hq0 = std::fabs(cross2_linepln(D, W2d)) / lD, hq1 = std::fabs(cross2_linepln(D, V2d)) / lD;
    if (hq0 <= tiny && hq1 <= tiny) {
        // On one line: the overlap's ends, each an end of one or both (the
        // request takes no crossing step there).
        if (std::fabs(det) > 10.0 * DBL_EPSILON) return -1;
        const double tq0 = (D[0] * W2d[0] + D[1] * W2d[1]) / (lD * lD);
        const double tq1 = (D[0] * V2d[0] + D[1] * V2d[1]) / (lD * lD);
        const int kmin = tq0 <= tq1 ? 0 : 1;  // b's end first along the edge
        const double tmin = kmin ? tq1 : tq0, tmax = kmin ? tq0 : tq1;
        const double lo = std::max(0.0, tmin), hi = std::min(1.0, tmax);
        const double gap = (lo - hi) * lD;
        if (gap > kNearLinePln) return 0;
        // Each end of the overlap: the edge's end, b's end, or both.
        const double dlo = std::fabs(tmin) * lD, dhi = std::fabs(tmax - 1) * lD;
        if ((dlo > tiny && dlo <= kNearLinePln) || (dhi > tiny && dhi <= kNearLinePln)) return -1;
        if (gap >= -tiny) {
            // One point: an end of each.
            const double* ends_a[2] = {pa, pb};
            const double* ends_b[2] = {qa, qb};
            int n = 0, k0 = 0, l0 = 0;
            for (int k = 0; k < 2; ++k)
                for (int l = 0; l < 2; ++l)
                    if (dist2d_linepln(ends_a[k], ends_b[l]) <= tiny) ++n, k0 = k, l0 = l;
            if (n != 1) return -1;
            both_ends(k0, l0, m);
            plain(m);
            return 1;
        }
        if (-gap <= kNearLinePln) return -1;
        const int kmax = 1 - kmin;
        // Start of the overlap.
        if (dlo <= tiny)
            both_ends(0, kmin, &m[0]);
        else if (tmin < 0)
            end_on_b(0, &m[0]);
        else
            b_end_on_a(kmin, &m[0]);
        if (dhi <= tiny)
            both_ends(1, kmax, &m[1]);
        else if (tmax > 1)
            end_on_b(1, &m[1]);
        else
            b_end_on_a(kmax, &m[1]);
        plain(&m[0]);
        plain(&m[1]);
        m[0].side[1] = 4;
        m[1].side[0] = 4;
        return 2;
    }
    // Apart from the line of one another: one meeting at most, where the
    // request takes its crossing step first.
    const double d[4] = {pt_seg_linepln(pa, qa, qb), pt_seg_linepln(pb, qa, qb), pt_seg_linepln(qa, pa, pb),
                         pt_seg_linepln(qb, pa, pb)};
    for (double x : d)
        if (x > tiny && x <= kNearLinePln) return -1;
    const bool on[4] = {d[0] <= tiny, d[1] <= tiny, d[2] <= tiny, d[3] <= tiny};
    const bool touch = on[0] || on[1] || on[2] || on[3];
    if (!touch) {
        // A proper crossing: the ends of each strictly on either side of
        // the other.
        const double o1 = cross2_linepln(D, W2d), o2 = cross2_linepln(D, V2d);
        const double X0[2] = {pa[0] - qa[0], pa[1] - qa[1]}, X1[2] = {pb[0] - qa[0], pb[1] - qa[1]};
        const double o3 = cross2_linepln(F, X0), o4 = cross2_linepln(F, X1);
        if (!((o1 < 0) != (o2 < 0)) || !((o3 < 0) != (o4 < 0))) return 0;
    }
    if (!(std::fabs(cross2_linepln(D, F)) > 1e-8 * lD * lF) || !(std::fabs(det) > 10.0 * DBL_EPSILON)) return -1;
    double u = (f1 * -bK + f2 * abK) / det, v = (f1 * -abK + f2 * aK) / det;
    const double s = snap_linepln(a0 + (a1 - a0) * u, a0, a1), t = snap_linepln(b0 + (b1 - b0) * v, b0, b1);
    if (s == a0) u = 0;
    if (s == a1) u = 1;
    if (!(a0 <= s && s <= a1 && b0 <= t && t <= b1)) return -1;
    // Ends found on the other must be where the step lands.
    if ((on[0] && s != a0) || (on[1] && s != a1) || (on[2] && t != b0) || (on[3] && t != b1) ||
        (touch && s != a0 && s != a1 && t != b0 && t != b1))
        return -1;
    m->s = s;
    m->t = t;
    for (int c = 0; c < 3; ++c) m->P[c] = a.P0[c] + u * E3[c];
    plain(m);
    m->cross = !touch;
    return 1;
}

// A meeting's parameters well inside both domains, or on their ends.
bool clear_params_linepln(const MeetLinePln& m, const Seg3LinePln& a, const Seg3LinePln& b)
{
    auto ok = [](double x, const double* d) {
        if (x == d[0] || x == d[1]) return true;
        return x > d[0] && x < d[1] && x - d[0] > kParNearLinePln && d[1] - x > kParNearLinePln;
    };
    return ok(m.s, a.d) && ok(m.t, b.d);
}

// The boundary stage's record of meeting m with boundary edge B, appended
// to *made: false when a (u, v) cannot be read or a step fails (the
// general stage decides then).
bool meet_rec_linepln(KV_TEDGE* te, KV_FACE* face, KV_TEDGE* B, const MeetLinePln& m, KV_TEFXD** made)
{
    KV_FACE* own = kv_te_face(te);
    KV_FACE* twin = te->twin ? kv_te_face(te->twin) : nullptr;
    double uvs[4] = {1e11, 1e11, 1e11, 1e11}, huv[2];
    int tan[2] = {11111, 11111};
    if ((own && (!kv_x_te_bnd_pcrv_at(te, m.s, uvs) || (te->twin && !kv_x_te_bnd_pcrv_at(te->twin, m.s, uvs + 2)))) ||
        !kv_x_te_bnd_pcrv_at(B, m.t, huv))
        return false;
    if (own) {
        double SF[3], NF[3], SO[3], NO[3];
        if (kv_eval_srf_pt_normal(huv[0], huv[1], face->srf, SF, NF) < 0 ||
            kv_eval_srf_pt_normal(uvs[0], uvs[1], own->srf, SO, NO) < 0)
            return false;
        tan[0] = kv_te_x_tangency(face, huv, NF, own, uvs, NO);
        if (twin) {
            if (kv_eval_srf_pt_normal(uvs[2], uvs[3], twin->srf, SO, NO) < 0) return false;
            tan[1] = kv_te_x_tangency(face, huv, NF, twin, uvs + 2, NO);
        }
    }
    KV_TEFXD_HIT* h = kv_bld_tefxd_hit(nullptr, face, huv, tan, m.side, B, m.t);
    KV_TEFXD* r = h ? kv_bld_tefxd(*made, 0, own ? m.P : m.Y, uvs, m.s, 1e11, 1e11, nullptr, h) : nullptr;
    if (!r) {
        kv_free_tefxd_hit(&h);
        return false;
    }
    h->dist = 0;
    if (!*made) *made = r;
    return true;
}

// Even-odd crossings of the rays from p along +x (k 0) and +y (k 1) with
// the segment; graze[k] when that ray passes within tiny of an end.
void ray_linepln(const double* p, const double* a, const double* b, double tiny, int* par, bool* graze)
{
    for (int k = 0; k < 2; ++k) {
        const int x = k, y = 1 - k;
        if (std::fabs(a[y] - p[y]) <= tiny || std::fabs(b[y] - p[y]) <= tiny) {
            if ((a[x] > p[x] - tiny) || (b[x] > p[x] - tiny)) graze[k] = true;
            continue;
        }
        if ((a[y] > p[y]) == (b[y] > p[y])) continue;
        const double xc = a[x] + (p[y] - a[y]) / (b[y] - a[y]) * (b[x] - a[x]);
        if (xc > p[x]) par[k] ^= 1;
    }
}

// The face's extent for the rounding scale: its box, else the plane's
// origin, and the line's ends.
double scale_linepln(KV_FACE* face, const KV_PLN_PROP* pln, const double* A, const double* B)
{
    double m = 1;
    for (int c = 0; c < 3; ++c) m = std::max({m, std::fabs(A[c]), std::fabs(B[c]), std::fabs(pln->origin[c])});
    if (face->box && face->box->min && face->box->max)
        for (int c = 0; c < 3; ++c) m = std::max({m, std::fabs(face->box->min[c]), std::fabs(face->box->max[c])});
    return m;
}

// The coplanar route's plan: 1 when it applies, with the boundary stage's
// records (sorted and merged, as that stage leaves them before snapping)
// in *made and which of the line's ends lie inside the face clear of its
// boundary; 0 when it does not (nothing made).
int coplanar_plan_linepln(KV_TEDGE* tedge, KV_FACE* face, KV_OB* crv, const double* A, const double* B,
                          KV_TEFXD** made, bool* inside)
{
    *made = nullptr;
    const KV_PLN_PROP* pln = kv_srf_plane_rec(face->srf);
    KV_FACE* own = kv_te_face(tedge);
    if (!pln || (own && !own->srf) || !face->ob) return 0;
    FrameLinePln fr;
    fr.pln = pln;
    const double* N = pln->N;
    const int k = std::fabs(N[0]) >= std::fabs(N[1]) ? (std::fabs(N[0]) >= std::fabs(N[2]) ? 0 : 2)
                                                     : (std::fabs(N[1]) >= std::fabs(N[2]) ? 1 : 2);
    fr.i = (k + 1) % 3, fr.j = (k + 2) % 3;
    fr.tiny = kFlatLinePln * scale_linepln(face, pln, A, B);
    Seg3LinePln a;
    if (!plain_seg_linepln(fr, tedge, crv, &a)) return 0;
    // Every boundary edge a plain line in the plane, every meeting clear;
    // the ends' places by their distance from the boundary and two rays.
    int par[2][2] = {{0, 0}, {0, 0}};
    bool graze[2][2] = {{false, false}, {false, false}};
    double dmin[2] = {1e300, 1e300};
    KV_BOUNDARY* bnd = face->ob;
    do {
        KV_TEDGE* Bt = bnd->te0;
        if (!Bt) return 0;
        do {
            KV_OB* Bc = kv_te_edge(Bt);
            Seg3LinePln g;
            if (!Bc || !plain_seg_linepln(fr, Bt, Bc, &g)) return 0;
            for (int e = 0; e < 2; ++e) {
                dmin[e] = std::min(dmin[e], pt_seg_linepln(a.p[e], g.p[0], g.p[1]));
                ray_linepln(a.p[e], g.p[0], g.p[1], fr.tiny, par[e], graze[e]);
            }
            if (Bc != crv) {
                MeetLinePln m[2];
                const int n = meet_linepln(a, g, fr.tiny, m);
                if (n < 0) return 0;
                for (int i = 0; i < n; ++i)
                    if (!clear_params_linepln(m[i], a, g)) return 0;
            }
            Bt = Bt->next;
        } while (Bt && Bt != bnd->te0);
        bnd = bnd->next;
    } while (bnd && bnd != face->ob);
    for (int e = 0; e < 2; ++e) {
        inside[e] = false;
        if (dmin[e] <= fr.tiny) continue;
        if (dmin[e] <= kNearLinePln) return 0;
        const int ray = !graze[e][0] ? 0 : (!graze[e][1] ? 1 : -1);
        if (ray < 0) return 0;
        inside[e] = par[e][ray] != 0;
    }
    // The boundary stage's records, in its order: loops, their edges, and
    // the meetings along the line.
    bnd = face->ob;
    do {
        KV_TEDGE* Bt = bnd->te0;
        do {
            KV_OB* Bc = kv_te_edge(Bt);
            Seg3LinePln g;
            MeetLinePln m[2];
            const int n = Bc != crv && plain_seg_linepln(fr, Bt, Bc, &g) ? meet_linepln(a, g, fr.tiny, m) : 0;
            for (int i = 0; i < n; ++i) {
                if (m[i].cross) {
                    // Refined on both edges as the boundary stage does.
                    double Q[3];
                    int e = 0;
                    kv_te_te_closest(tedge, Bt, &m[i].s, &m[i].t, m[i].P, Q, &e);
                    const double d[3] = {m[i].P[0] - Q[0], m[i].P[1] - Q[1], m[i].P[2] - Q[2]};
                    if (e || !(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) <= kv_tol_dist)) {
                        kv_free_tefxd_ring(made);
                        return 0;
                    }
                }
                if (!meet_rec_linepln(tedge, face, Bt, m[i], made)) {
                    kv_free_tefxd_ring(made);
                    return 0;
                }
            }
            Bt = Bt->next;
        } while (Bt && Bt != bnd->te0);
        bnd = bnd->next;
    } while (bnd && bnd != face->ob);
    if (kv_tefxd_sort_merge(made) != 0) {
        kv_free_tefxd_ring(made);
        return 0;
    }
    return 1;
}

// Keeps the end points of the ring at the line's ends marked inside (s the
// domain): false when some such end has no point (the general stages
// decide then).
bool keep_inside_ends_linepln(KV_XCS_HEADER* xcs, const double* s, const bool* inside)
{
    int found[2] = {0, 0};
    KV_CSXD* p = xcs->csxd0;
    if (!p) return !inside[0] && !inside[1];
    KV_CSXD* stop = p->prev;
    for (;;) {
        KV_CSXD* nx = p->next;
        const bool last = p == stop;
        const int e = std::fabs(p->t - s[0]) <= kPtolLinePln ? 0 : (std::fabs(p->t - s[1]) <= kPtolLinePln ? 1 : -1);
        if (e >= 0 && inside[e]) {
            ++found[e];
        } else {
            if (xcs->csxd0 == p) xcs->csxd0 = p->next != p ? p->next : nullptr;
            kv_free_xcs_pt(&p);
        }
        if (last || !xcs->csxd0) break;
        p = nx;
    }
    return found[0] == (inside[0] ? 1 : 0) && found[1] == (inside[1] ? 1 : 0);
}

}  // namespace

void kv_tefxd_line_plane_sides(KV_TEFXD_GROUP* group)
{
    if (!group || !group->recs || !group->te) return;
    KV_OB* crv = kv_te_edge(group->te);
    KV_TEFXD_HIT* h0 = first_hit_linepln(group->recs);
    if (!crv || !h0 || !h0->face || !h0->face->srf) return;
    double A[3], B[3], s[2];
    if (!kv_line_end_pts(crv, A, B, s)) return;
    line_plane_sides_linepln(group, crv, A, B, s);
}

int kv_x_line_plnface(KV_TEDGE* tedge, KV_FACE* face, KV_TEFXD_GROUP* group, int* err)
{
    int err_local = 0;
    if (!err) err = &err_local;
    if (!tedge || !face || !face->srf || !group) return 0;
    KV_OB* crv = kv_te_edge(tedge);
    KV_SPLINE* bs = line_span_linepln(crv);
    // Only a surface declared a plane can be one; asking any other for its
    // form would build (and for a fresh copy, rebuild) its record for nothing.
    const int declared = face->srf->stype;
    if (!bs || (declared != 1 && declared != 21)) return 0;
    const int form = kv_srf_form(face->srf);
    if (form != 1 && form != 21) return 0;
    KV_TEDGE* E = tedge->edge ? tedge : tedge->twin;
    double A[3], B[3], s[2];
    if (!E || !kv_line_end_pts(crv, A, B, s)) return 0;

    bs->node = bs->node0;
    // A polynomial line of one span is its own Bezier form: the searches
    // read it in place instead of a copy.
    KV_SPLINE* bez = bs->rat == 0 ? bs : kv_bs_span_to_bez(bs, nullptr);
    if (!bez) return 0;
    KV_XCS_HEADER tmp{};
    tmp.rec = KV_XCS_HEADER_ID;
    tmp.eps = kDtolLinePln;
    tmp.crv = crv;
    tmp.srf = face->srf;
    int state = 0;
    // Every way out frees the Bezier and the points; the caller frees
    // the records of a failed route.
    auto out = [&](int handled) {
        kv_free_xcs_pts(&tmp.csxd0);
        if (bez != bs) kv_bez_free(&bez);
        return handled;
    };
    // Refinement on the exact line: the edge's tolerance would let the
    // points slide along it.
    auto refine = [&](bool exact) {
        const double keep = E->e_tol;
        if (exact) E->e_tol = 0;
        kv_tefxd_refine(tedge, group, &state, err);
        E->e_tol = keep;
    };

    // A line in the plane of a face of plain lines: its meetings and ends
    // read in the plane (see coplanar_plan_linepln).
    bool planned = false;
    if (boxes_meet_linepln(face->srf, A, B) && !group->recs && bs->rat == 0) {
        KV_TEFXD* made = nullptr;
        bool inside[2] = {false, false};
        planned = coplanar_plan_linepln(tedge, face, crv, A, B, &made, inside) == 1;
        if (planned && (inside[0] || inside[1])) {
            // The ends inside the face as the general stages make them: no
            // edge lies within their reach, so they classify as inside by the
            // exact test (-1, distance 1, no boundary edge).
            int st = 0;
            kv_xcs_span_end_pts(bez, &tmp, &st);
            planned = !st && keep_inside_ends_linepln(&tmp, s, inside) && !kv_tefxd_from_xcs(face, &tmp, group);
            kv_free_xcs_pts(&tmp.csxd0);
            if (planned) {
                refine(true);
                planned = !*err;
            }
            if (planned) {
                KV_TEFXD* r = group->recs;
                do {
                    r->id = -1;
                    if (KV_TEFXD_HIT* h = r->hits) h->dist = 1.0, h->bte = nullptr;
                    r = r->next;
                } while (r != group->recs);
            } else {
                kv_free_tefxd_ring(&group->recs);
                *err = 0;
            }
        }
        if (planned && made) {
            KV_TEFXD_GROUP bnd{};
            bnd.next = bnd.prev = &bnd;
            bnd.te = tedge;
            bnd.recs = made;
            kv_tefxd_snap_ends(&bnd, tedge);
            kv_tefxd_merge_bnd(&bnd, group, kDtolLinePln, &state, err);
            kv_free_tefxd_ring(&bnd.recs);
            if (*err) return out(0);
        } else {
            kv_free_tefxd_ring(&made);
        }
    }
    if (!planned && boxes_meet_linepln(face->srf, A, B)) {
        int st = 0;
        if (!ends_off_plane_linepln(face->srf, A, B)) kv_xcs_span_end_pts(bez, &tmp, &st);
        if (st) *err = st;
        if (!*err && kv_tefxd_from_xcs(face, &tmp, group)) *err = 2;
        kv_free_xcs_pts(&tmp.csxd0);
        if (*err) return out(0);
        refine(true);
        if (*err) return out(0);
        kv_tefxd_classify(group, kDtolLinePln, err);
        if (*err) return out(0);
        kv_tefxd_keep_off_bnd(group);
        kv_tefxd_drop_below(group, -5);
        kv_tefxd_bnd_stage(tedge, face, group, kDtolLinePln, &state, err);
        if (*err) return out(0);
    }
    if (!group->recs) {
        double listA[16], listB[16];
        int nA = 0, nB = 0, st = 0;
        kv_x_cs_pln(bez, &tmp, listA, &nA, listB, &nB, &st);
        if (st) {
            *err = st;
            return out(0);
        }
        kv_xcs_trim_line_ends(&tmp);
        if (kv_tefxd_from_xcs(face, &tmp, group)) *err = 2;
        kv_free_xcs_pts(&tmp.csxd0);
        if (*err) return out(0);
        refine(false);
        if (*err) return out(0);
        kv_tefxd_classify(group, kDtolLinePln, err);
        if (*err) return out(0);
        kv_tefxd_drop_below(group, -5);
    }
    // The group's own edge keeps the line's ends found above: the curve is
    // not touched between.
    if (group->te != tedge)
        kv_tefxd_line_plane_sides(group);
    else if (group->recs)
        line_plane_sides_linepln(group, crv, A, B, s);
    kv_tefxd_clear_cls(group);
    return out(1);
}
