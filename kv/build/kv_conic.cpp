// kv_conic.cpp: exact circles, arcs and conic segments.
//
// Circular arcs are split into segments of at most a quarter turn so that
// every middle weight cos(phi / 2) stays at or above cos(45 degrees): the
// rational form is exact, and evaluation stays well conditioned.
#include "kv/build/kv_conic.h"

#include <cmath>

#include "kv/build/kv_bs_rec.h"
#include "kv/build/kv_frame.h"
#include "kv/build/kv_vtol.h"
#include "kv/eval/kv_cen_rad.h"
#include "kv/eval/kv_node.h"
#include "kv/object/kv_crv_query.h"
#include "kv/object/kv_crv_ring.h"
#include "kv/object/kv_init.h"
#include "kv/object/kv_ob.h"
#include "kv/object/kv_vec.h"

namespace {

constexpr double kPi = 3.141592653589793;
// Cosine of half a quarter turn. It is the middle weight of a 90 degree segment and, in
// kv_bs_arc_3pt, the bound on b between one segment and two.
constexpr double kCos45 = 0.7071067811865476;

// Lifts a 2D point into the plane z = 0, so that cross products and the circle through three
// points work alike for both dimensions.
void to3(const double* p, int d, double* out)
{
    out[0] = p[0];
    out[1] = p[1];
    out[2] = d == 3 ? p[2] : 0.0;
}

// The chain of k segments: pts holds 2k + 1 points of 3 coordinates (start,
// then shoulder and end of each segment), w the k middle weights.  Knots
// from 0 by the segment lengths; node = node0; box made.  Null on a
// zero-length segment or when the heap fails.
KV_SPLINE* build_chain(int k, const double (*pts)[3], const double* w, int d, int ctype, int form)
{
    // Room for four segments, the most that kv_bs_arc, kv_bs_arc_3pt and kv_bs_circle_3pt ask for.
    // A larger k would also overrun the point arrays of the callers.
    double len[4];
    double total = 0.0;
    for (int i = 0; i < k; ++i) {
        len[i] = kv_conic_span_len(pts[2 * i], pts[2 * i + 1], pts[2 * i + 2], w[i], d);
        // Written as a negated comparison so that a NaN length is refused along with zero; an
        // infinite one falls to the second test.
        if (!(len[i] > 0.0) || !std::isfinite(len[i]))
            return nullptr;
        total += len[i];
    }
    // Degree 2 with 2k - 1 spans gives the 2k + 1 control points of the chain: a full circle with
    // k = 4 has 7 spans and 9 points.
    KV_SPLINE* bs = kv_bld_bs(d, nullptr, nullptr, ctype, 2, 2 * k - 1, 1, form);
    if (!bs)
        return nullptr;
    kv_set_node_first(bs, 0.0, pts[0], 1.0);
    double t = 0.0;
    for (int i = 0; i < k; ++i) {
        t = i + 1 == k ? total : t + len[i];
        // The shoulder brings in the knot at which its segment ends, and the segment's end point
        // is added without a knot of its own, so t moves on once per segment.
        kv_set_node_next(bs, &t, pts[2 * i + 1], w[i]);
        kv_set_node_next(bs, nullptr, pts[2 * i + 2], 1.0);
    }
    bs->node = bs->node0;
    // Any node still without a knot means the build did not finish, and the whole spline is
    // dropped. The walk begins at the first node rather than node0, since knots also sit on the
    // nodes before it.
    for (KV_NODE* nd = kv_bs_first_node(bs); nd; nd = nd->next)
        if (!nd->t) {
            kv_bs_free(&bs);
            return nullptr;
        }
    kv_bs_set_box(bs);
    return bs;
}

// Points, normal, centre and radius of the circle through three points.
struct Circle3 {
    // The three points lifted to 3D, so every later step works on three coordinates whatever d
    // was.
    double P[3][3];
    // The sign of N matters: the arc and circle code count on N x (P3 - P1) pointing from the
    // chord towards the side of the arc that runs through P2.
    double O[3], N[3], R;
};

int circle_3pt(const double* P1, const double* P2, const double* P3, int d, Circle3* c)
{
    to3(P1, d, c->P[0]);
    to3(P2, d, c->P[1]);
    to3(P3, d, c->P[2]);
    if (kv_cen_rad_3pt(c->P[0], c->P[1], c->P[2], 3, c->O, &c->R, c->N) != 0)
        return 2;
    return 0;
}

// Chain of circular segments through the k + 1 given points on the circle
// about O; *status 3 when a shoulder failed.
KV_SPLINE* circular_chain(int k, const double (*ends)[3], const double* O, int d, int form,
                          int* status)
{
    double pts[9][3];
    double w[4];
    for (int c = 0; c < 3; ++c)
        pts[0][c] = ends[0][c];
    for (int i = 0; i < k; ++i) {
        int st = 0;
        w[i] = 1.0;
        // S enters as the middle of the chord and w[i] as 1. A failed shoulder does not stop the
        // loop: the chain is still built and may come back non-null with status 3, so a caller has
        // to look at the status as well as the pointer.
        double S[3];
        kv_v_mid(ends[i], ends[i + 1], S, 3);
        kv_arc_shoulder(ends[i], ends[i + 1], O, S, &w[i], &st);
        if (st)
            *status = 3;
        for (int c = 0; c < 3; ++c) {
            pts[2 * i + 1][c] = S[c];
            pts[2 * i + 2][c] = ends[i + 1][c];
        }
    }
    return build_chain(k, pts, w, d, KV_BS_CIRCLE, form);
}

KV_CURVE* curve_of(KV_SPLINE* bs)
{
    // Takes over bs in either case: it goes into the new curve, or is freed when there is no curve
    // to hold it.
    KV_CURVE* crv = static_cast<KV_CURVE*>(kv_new(KV_CURVE_ID));
    if (!crv) {
        kv_bs_free(&bs);
        return nullptr;
    }
    crv->dim = bs->dim;
    crv->form = bs->form;
    kv_crv_add_bs(crv, bs);
    // Set again after the add, so that the curve ends with the spline's form whatever adding a
    // component did to it.
    crv->form = bs->form;
    return crv;
}

}  // namespace

// Estimates the length by two chords through the conic's point at the middle parameter. For the
// unit quarter circle (1,0), (1,1), (0,1) with w = 0.7071, c is 0.4142, q is (0.7071, 0.7071) and
// the result 1.5307, against a true length of 1.5708.
double kv_conic_span_len(const double* P0, const double* P1, const double* P2, double w, int dim)
{
    // q divides the way from the chord's middle to P1 in the ratio c = w / (1 + w). The weight -1
    // would divide by zero, so it takes the chord's middle instead.
    const double c = w == -1.0 ? 0.0 : w / (w + 1.0);
    double a = 0.0, b = 0.0;
    for (int i = 0; i < dim; ++i) {
        const double q = (1.0 - c) * 0.5 * (P0[i] + P2[i]) + c * P1[i];
        a += (P0[i] - q) * (P0[i] - q);
        b += (q - P2[i]) * (q - P2[i]);
    }
    return std::sqrt(a) + std::sqrt(b);
}

int kv_conic_type(double w)
{
    // The class holds for end weights of 1. The band around 1 lets a weight that is off only by
    // rounding still count as a parabola.
    if (w > 1.0 + kv_eps10)
        return KV_BS_HYPERBOLA;
    if (w < 1.0 - kv_eps10)
        return KV_BS_ELLIPSE;
    return KV_BS_PARABOLA;
}

KV_SPLINE* kv_bs_arc_3pt(const double* P1, const double* P2, const double* P3, int d, int* status)
{
    int dummy;
    if (!status)
        status = &dummy;
    *status = 0;
    if (d != 2 && d != 3) {
        *status = 1;
        return nullptr;
    }
    Circle3 c;
    if (!P1 || !P2 || !P3 || circle_3pt(P1, P2, P3, d, &c) != 0) {
        *status = 2;
        return nullptr;
    }
    const double* O = c.O;
    const double R = c.R;
    double chord[3], D[3], E[3], ND[3];
    // D is the direction from the centre to the middle of the arc, and E the one to its end. The
    // angle between them is half the arc's angle, which stays unambiguous even past a half turn.
    kv_v_diff(c.P[2], c.P[0], chord, 3);
    kv_v_cross(c.N, chord, D);
    kv_v_diff(c.P[2], O, E, 3);
    if (!kv_v_unit(D, 3) || !kv_v_unit(E, 3)) {
        *status = 2;
        return nullptr;
    }
    const double b = kv_v_dot(D, E, 3);
    // Slack on the limits below, so that an arc of exactly 90, 180 or 270 degrees is not cut into
    // one more segment by rounding.
    const double s = kv_sqrt_eps;
    kv_v_cross(c.N, D, ND);
    double ends[5][3];
    kv_v_copy(c.P[0], ends[0], 3);
    int k;
    // b is the cosine of half the arc's angle, so the limits cos 45, 0 and -cos 45 stand for arcs
    // of 90, 180 and 270 degrees. A half circle has b = 0 and takes two segments.
    if (b > kCos45 - s) {
        k = 1;
    } else if (b > -s) {
        k = 2;
        kv_v_add_scaled(O, R, D, ends[1], 3);
    } else if (b > -s - kCos45) {
        k = 3;
        // The two inner ends lie a sixth of the arc to either side of D. For 240 degrees b is -0.5
        // and phi 40 degrees, which gives three segments of 80 degrees.
        const double phi = std::acos(b) / 3.0;
        for (int i = 0; i < 3; ++i) {
            ends[1][i] = O[i] + R * std::sin(phi) * ND[i] + R * std::cos(phi) * D[i];
            ends[2][i] = O[i] - R * std::sin(phi) * ND[i] + R * std::cos(phi) * D[i];
        }
    } else {
        k = 4;
        double M[3], u[3], v[3];
        // M halves the arc, and each half is halved again by the same N x chord rule that gave D.
        // Each half spans at least about 135 degrees, so its chord is far from zero and u has a
        // direction.
        kv_v_add_scaled(O, R, D, M, 3);
        kv_v_diff(M, c.P[0], v, 3);
        kv_v_cross(c.N, v, u);
        kv_v_unit(u, 3);
        kv_v_add_scaled(O, R, u, ends[1], 3);
        kv_v_copy(M, ends[2], 3);
        kv_v_diff(c.P[2], M, v, 3);
        kv_v_cross(c.N, v, u);
        kv_v_unit(u, 3);
        kv_v_add_scaled(O, R, u, ends[3], 3);
    }
    // The given end point is used itself instead of a computed one, so the arc ends exactly on it.
    kv_v_copy(c.P[2], ends[k], 3);
    KV_SPLINE* bs = circular_chain(k, ends, O, d, 0, status);
    // A status of 3 set by a shoulder is kept; only a null chain without a reason becomes 2.
    if (!bs && *status == 0)
        *status = 2;
    return bs;
}

KV_CURVE* kv_crv_arc_3pt(const double* P1, const double* P2, const double* P3, int d, int* status)
{
    int st = 0;
    KV_SPLINE* bs = kv_bs_arc_3pt(P1, P2, P3, d, &st);
    if (status)
        *status = st;
    // A spline can come with a non-zero status, so it is freed here and no curve is made of it.
    if (st != 0) {
        kv_bs_free(&bs);
        return nullptr;
    }
    return bs ? curve_of(bs) : nullptr;
}

KV_SPLINE* kv_bs_circle_3pt(const double* P1, const double* P2, const double* P3, int d,
                            int* status)
{
    int dummy;
    if (!status)
        status = &dummy;
    *status = 0;
    if (d != 2 && d != 3) {
        *status = 1;
        return nullptr;
    }
    Circle3 c;
    if (!P1 || !P2 || !P3 || circle_3pt(P1, P2, P3, d, &c) != 0) {
        *status = 2;
        return nullptr;
    }
    double D[3], ND[3];
    // D points from P1 to the centre, so O + R D is the point opposite P1 and O + R ND and O - R
    // ND are the quarter points. P2 and P3 fix only the circle and the way round; they need not be
    // segment ends.
    kv_v_diff(c.O, c.P[0], D, 3);
    kv_v_cross(c.N, D, ND);
    if (!kv_v_unit(D, 3) || !kv_v_unit(ND, 3)) {
        *status = 2;
        return nullptr;
    }
    double ends[5][3];
    kv_v_copy(c.P[0], ends[0], 3);
    kv_v_add_scaled(c.O, c.R, ND, ends[1], 3);
    kv_v_add_scaled(c.O, c.R, D, ends[2], 3);
    kv_v_add_scaled(c.O, -c.R, ND, ends[3], 3);
    // The start is copied as the end, so the circle closes without a rounding gap.
    kv_v_copy(c.P[0], ends[4], 3);
    KV_SPLINE* bs = circular_chain(4, ends, c.O, d, 1, status);
    if (!bs) {
        if (*status == 0)
            *status = 2;
        return nullptr;
    }
    bs->node = bs->node0;
    bs->form = kv_q_closed(bs, 1e-10, 1e-6);
    kv_bs_set_box(bs);
    return bs;
}

KV_CURVE* kv_crv_circle_3pt(const double* P1, const double* P2, const double* P3, int d,
                            int* status)
{
    KV_SPLINE* bs = kv_bs_circle_3pt(P1, P2, P3, d, status);
    return bs ? curve_of(bs) : nullptr;
}

// Angles count from the direction of S, turning towards Y. In 2D a1 may lie below a0 and the arc
// then runs the other way; in 3D the sweep must be positive, the reverse being had by turning N
// round.
KV_SPLINE* kv_bs_arc(const double* P, const double* N, double R, const double* S, double a0,
                     double a1, int d)
{
    if ((d != 2 && d != 3) || !P || !S || (d == 3 && !N) || !(R >= kv_tol_dist))
        return nullptr;
    // The angle whose arc is as long as the distance tolerance. Shorter sweeps are refused, and
    // sweeps this close to a full turn become exactly one.
    const double e = kv_tol_dist / R;
    double f = a1 - a0;
    const double sweep = std::fabs(f);
    bool full = false;
    if (d == 2) {
        if (!(sweep >= e))
            return nullptr;
        if (sweep > 2.0 * kPi - e) {
            full = true;
            f = f < 0.0 ? -2.0 * kPi : 2.0 * kPi;
        }
    } else {
        if (!(f >= e))
            return nullptr;
        if (f > 2.0 * kPi - e) {
            full = true;
            f = 2.0 * kPi;
        }
    }
    double C[3], X[3], Y[3];
    to3(P, d, C);
    if (d == 3) {
        double v[3];
        // S need not lie in the plane of the arc: Y = N x (S - P) drops the part along N and X is
        // the remaining direction. S on the axis leaves Y zero and fails. N need not have unit
        // length.
        kv_v_diff(S, P, v, 3);
        kv_v_cross(N, v, Y);
        if (!kv_v_unit(Y, 3))
            return nullptr;
        kv_v_cross(Y, N, X);
        if (!kv_v_unit(X, 3))
            return nullptr;
    } else {
        X[0] = S[0] - P[0];
        X[1] = S[1] - P[1];
        X[2] = 0.0;
        if (!kv_v_unit(X, 2))
            return nullptr;
        kv_v_set3(-X[1], X[0], 0.0, Y);
    }
    // Segments of at most a quarter turn, give or take e. A sweep of pi takes two of 90 degrees
    // with w = cos 45; one of 1.2 pi takes three of 72 degrees.
    const int k = sweep < kPi / 2 + e ? 1 : sweep < kPi + e ? 2 : sweep < 1.5 * kPi + e ? 3 : 4;
    const double step = f / k;
    const double w = std::cos(0.5 * step);
    double pts[9][3];
    double ws[4];
    for (int i = 0; i <= k; ++i) {
        const double t = a0 + i * step;
        double q[3];
        for (int c = 0; c < 3; ++c)
            q[c] = R * (std::cos(t) * X[c] + std::sin(t) * Y[c]);
        kv_v_zero_small(q, q, 3);
        kv_v_sum(C, q, pts[2 * i], 3);
    }
    // The sine and cosine of a0 and of a0 plus a full turn can differ in the last digits, so the
    // first point is copied to close the circle exactly.
    if (full)
        kv_v_copy(pts[0], pts[2 * k], 3);
    for (int i = 0; i < k; ++i) {
        double mid[3];
        kv_v_mid(pts[2 * i], pts[2 * i + 2], mid, 3);
        kv_v_diff(mid, C, mid, 3);
        kv_v_zero_small(mid, mid, 3);
        if (!kv_v_unit(mid, 3))
            return nullptr;
        // The tangents at both ends of a segment meet on its bisector at R / cos(step / 2), and w
        // is that cosine. For R = 1 and a quarter turn this is 1.4142 from the centre.
        kv_v_add_scaled(C, R / w, mid, pts[2 * i + 1], 3);
        ws[i] = w;
    }
    KV_SPLINE* bs = build_chain(k, pts, ws, d, KV_BS_CIRCLE, full ? 1 : 0);
    if (!bs)
        return nullptr;
    bs->node = bs->node0;
    // The form passed to the build is replaced by what the finished points show.
    bs->form = kv_q_closed(bs, 1e-10, 1e-6);
    kv_bs_set_box(bs);
    return bs;
}

KV_SPLINE* kv_bs_arc2(const double* P, double R, const double* S, double a0, double a1)
{
    return kv_bs_arc(P, nullptr, R, S, a0, a1, 2);
}

KV_SPLINE* kv_bs_arc3(const double* P, const double* N, double R, const double* S, double a0,
                      double a1)
{
    return kv_bs_arc(P, N, R, S, a0, a1, 3);
}

// Without t0 the domain starts at 0, and without t1 it is as long as the estimated length. A
// negative c asks for the class to be taken from w; any other c is stored as given.
KV_SPLINE* kv_bs_conic_arc(const double* P0, const double* P1, const double* P2, double w,
                           const double* t0, const double* t1, int d, int c)
{
    if ((d != 2 && d != 3) || !P0 || !P1 || !P2 || !(w > 0.0) || !std::isfinite(w))
        return nullptr;
    const double start = t0 ? *t0 : 0.0;
    const double end = t1 ? *t1 : start + kv_conic_span_len(P0, P1, P2, w, d);
    // Also refuses a NaN end and three coincident points, whose estimated length is zero.
    if (!(end > start))
        return nullptr;
    KV_SPLINE* bs = kv_bld_bs(d, nullptr, nullptr, c < 0 ? kv_conic_type(w) : c, 2, 1, 1, 0);
    if (!bs)
        return nullptr;
    kv_set_node_first(bs, start, P0, 1.0);
    kv_set_node_next(bs, &end, P1, w);
    kv_set_node_next(bs, nullptr, P2, 1.0);
    bs->node = bs->node0;
    for (KV_NODE* nd = kv_bs_first_node(bs); nd; nd = nd->next)
        if (!nd->t) {
            kv_bs_free(&bs);
            return nullptr;
        }
    kv_bs_set_box(bs);
    return bs;
}

// rho = w / (1 + w) tells how far the middle point lies from the chord towards P1, so w = rho / (1
// - rho): 0.75 gives 3, a hyperbola, and 0.4142 gives 0.7071, a circle when the triangle fits one.
KV_SPLINE* kv_bs_conic_rho(const double* P0, const double* P1, const double* P2, double rho, int d)
{
    if (!(rho > 0.0 && rho < 1.0))
        return nullptr;
    int c;
    double w;
    if (rho < 0.5 - kv_eps10) {
        c = KV_BS_ELLIPSE;
        w = rho / (1.0 - rho);
    } else if (rho > 0.5 + kv_eps10) {
        c = KV_BS_HYPERBOLA;
        w = rho / (1.0 - rho);
    } else {
        c = KV_BS_PARABOLA;
        // Inside the band the weight is set to exactly 1, so that class and weight agree.
        w = 1.0;
    }
    return kv_bs_conic_arc(P0, P1, P2, w, nullptr, nullptr, d, c);
}

KV_SPLINE* kv_bs_conic_4pt(const double* P0, const double* P1, const double* P2, const double* Q,
                           int d)
{
    if ((d != 2 && d != 3) || !P0 || !P1 || !P2 || !Q)
        return nullptr;
    double a[3], b[3], c[3], q[3], N[3];
    to3(P0, d, a);
    to3(P1, d, b);
    to3(P2, d, c);
    to3(Q, d, q);
    // Collinear control points span no triangle to measure Q in.
    if (kv_normal_3pt(a, b, c, 3, N) != 0)
        return nullptr;
    // Barycentric weights of Q in the control triangle: for the conic they
    // are (1-s)^2 : 2ws(1-s) : s^2, which fixes w.
    double u[3], v[3], x[3];
    kv_v_diff(c, q, u, 3);
    kv_v_diff(b, q, v, 3);
    kv_v_diff(a, q, x, 3);
    // t1, t2 and t3 are the shares of P0, P2 and P1, each from the triangle opposite. For (1,0),
    // (1,1), (0,1) and Q = (0.7071, 0.7071) they stand as 0.2929, 0.2929 and 0.4142, so w = 0.4142
    // / (2 x 0.2929) = 0.7071.
    const double t1 = std::fabs(kv_v_trip(N, u, v));
    const double t2 = std::fabs(kv_v_trip(N, v, x));
    const double t3 = std::fabs(kv_v_trip(N, x, u));
    const double sum = t1 + t2 + t3;
    double w = 1.0;
    // With Q nearly on a side or a corner one share vanishes and the quotient says nothing useful,
    // so the weight stays at 1.
    if (!(t1 < 0.001 * sum || t2 < 0.001 * sum || t3 < 0.001 * sum))
        w = t3 / (2.0 * std::sqrt(t1 * t2));
    const int type = kv_conic_type(w);
    if (type == KV_BS_PARABOLA)
        w = 1.0;
    return kv_bs_conic_arc(P0, P1, P2, w, nullptr, nullptr, d, type);
}

void kv_bs_conic_unit_ends(KV_SPLINE* bs)
{
    if (!bs || bs->m != 2 || bs->n != 1 || bs->rat == 0 || !bs->node0)
        return;
    KV_NODE* n0 = bs->node0;
    KV_NODE* n1 = n0->next;
    KV_NODE* n2 = n1 ? n1->next : nullptr;
    if (!n1 || !n2 || !n0->Pw || !n1->Pw || !n2->Pw)
        return;
    const int d = bs->dim;
    const double w0 = n0->Pw[d], w1 = n1->Pw[d], w2 = n2->Pw[d];
    if (w0 == 1.0 && w2 == 1.0)
        return;
    // End weights of different sign, or a zero one, have no real square root to scale by, and the
    // spline is left as it was.
    if (!(w0 * w2 > 0.0))
        return;
    // Weights (w0, w1, w2) and (w0, l w1, l^2 w2) describe the same conic
    // (a rational reparametrisation); l = sqrt(w0 / w2) and a division by w0
    // give (1, w1 / sqrt(w0 w2), 1).  The Euclidean points stay.
    const double nw1 = w1 / std::sqrt(w0 * w2);
    // Here the nodes hold coordinates already multiplied by their weight, so they must be scaled
    // with it to keep the points in place. Otherwise the coordinates stay and only the weights
    // change.
    if (bs->rat == -1) {
        for (int c = 0; c < d; ++c) {
            n0->Pw[c] /= w0;
            n1->Pw[c] *= nw1 / w1;
            n2->Pw[c] /= w2;
        }
    }
    n0->Pw[d] = 1.0;
    n1->Pw[d] = nw1;
    n2->Pw[d] = 1.0;
}

KV_SPLINE* kv_bs_circle_cr(const double* centre, double r, const double* normal, int dim, int* err)
{
    int dummy;
    if (!err)
        err = &dummy;
    *err = 0;
    if (!(r > kv_tol_dist)) {
        *err = 1;
        return nullptr;
    }
    if (dim != 2 && dim != 3) {
        *err = 4;
        return nullptr;
    }
    double n[3] = {0.0, 0.0, 1.0};
    if (dim == 3) {
        if (!normal) {
            *err = 2;
            return nullptr;
        }
        kv_v_copy(normal, n, 3);
        if (!kv_v_unit(n, 3)) {
            *err = 2;
            return nullptr;
        }
    }
    double w[3], X[3], Y[3], C[3];
    kv_v_perp_frame(n, w, X, Y);
    to3(centre, dim, C);
    double a[3], b[3], c[3];
    // The first point becomes the start and end of the circle, and the order of the three decides
    // which way it runs.
    kv_v_add_scaled(C, r, X, a, 3);
    kv_v_add_scaled(C, r, Y, b, 3);
    kv_v_add_scaled(C, -r, Y, c, 3);
    int st = 0;
    KV_SPLINE* bs = kv_bs_circle_3pt(a, b, c, dim, &st);
    // A spline that arrives with a failed shoulder is dropped too, so a caller sees either a good
    // circle or null.
    if (!bs || st != 0) {
        kv_bs_free(&bs);
        *err = 3;
        return nullptr;
    }
    return bs;
}

int kv_circle(const double* P, double r, const double* N, KV_SPLINE** out)
{
    if (!out)
        return -1;
    *out = nullptr;
    if (!P || !N || r == 0.0)
        return -2;
    int err = 0;
    KV_SPLINE* bs = kv_bs_circle_cr(P, r, N, 3, &err);
    if (!bs || err != 0) {
        kv_bs_free(&bs);
        // A zero radius has already given -2; one that is negative or within the distance
        // tolerance gives -3, a normal without direction -4, and the rest -5.
        return err == 1 ? -3 : err == 2 ? -4 : -5;
    }
    *out = bs;
    KV_OB* ob = bs;
    // The check gets the address of the pointer, so the result is read back from ob and not from
    // bs.
    const int r99 = kv_frame_check(&ob);
    *out = static_cast<KV_SPLINE*>(ob);
    return r99;
}
