// kv_conic.cpp: exact circles, arcs and conic segments.
//
// Circular arcs are split into segments of at most a quarter turn so that
// every middle weight cos(phi / 2) stays at or above cos(45 degrees): the
// rational form is exact, and evaluation stays well conditioned.
#include "kv/construct/curve/kv_conic.h"

#include <cmath>
#include <initializer_list>
#include <utility>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_bs_trim.h"
#include "kv/construct/curve/kv_closest_pt.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/kv_frame.h"
#include "kv/construct/kv_vtol.h"
#include "kv/eval/curve/kv_cen_rad.h"
#include "kv/eval/numeric/kv_dist_misc.h"
#include "kv/eval/curve/kv_node.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/curve/kv_bs_join.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_vec.h"

namespace {

constexpr double kPi = 3.141592653589793;
// Cosine of half a quarter turn. kv_bs_arc_3pt compares it with the cosine of half the sweep, so
// +kCos45 separates sweeps at 90 degrees and -kCos45 separates them at 270.
constexpr double kCos45 = 0.7071067811865476;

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
// The segment lengths of a chain: false on a zero-length or non-finite one.
bool chain_lens(int k, const double (*pts)[3], const double* w, int d, double* len, double* total)
{
    *total = 0.0;
    // Segment i uses points 2i, 2i + 1 and 2i + 2, so neighbouring segments share an end point.
    for (int i = 0; i < k; ++i) {
        len[i] = kv_conic_span_len(pts[2 * i], pts[2 * i + 1], pts[2 * i + 2], w[i], d);
        // The negated test also rejects NaN. A length that is not positive would leave two segment
        // ends on the same knot.
        if (!(len[i] > 0.0) || !std::isfinite(len[i])) return false;
        *total += len[i];
    }
    return true;
}

// Knots of a chain's segment ends, from offset by the lengths, the last
// offset + total.
void chain_knots(int k, const double* len, double total, double offset, double* knots)
{
    double t = 0.0;
    for (int i = 0; i < k; ++i) {
        // The last knot is taken from total instead of the running sum, so a chain ends exactly at
        // offset + total. Lengths 1 and 2 with offset 5 give knots 6 and 8.
        t = i + 1 == k ? total : t + len[i];
        knots[i] = t + offset;
    }
}

// Measures the segments first, then lays knots from 0 by those lengths. The local arrays hold four
// entries, so k must not exceed 4; kv_bs_arc_chain, which may need more, calls kv_bs_conic_chain
// with its own arrays.
KV_SPLINE* build_chain(int k, const double (*pts)[3], const double* w, int d, int ctype, int form)
{
    double len[4], knots[4], total = 0.0;
    if (!chain_lens(k, pts, w, d, len, &total)) return nullptr;
    chain_knots(k, len, total, 0.0, knots);
    return kv_bs_conic_chain(k, pts, w, 0.0, knots, d, ctype, form);
}

// The segments of an arc of angle f (at most a full turn): a quarter turn
// at the most each, e the angle tolerance.
int arc_segments(double f, double e)
{
    // The tolerance e keeps an arc that rounding has pushed just past a quarter turn in one
    // segment. An angle of 2 radians lies between kPi / 2 and kPi and gives 2 segments.
    return f < kPi / 2 + e ? 1 : f < kPi + e ? 2 : f < 1.5 * kPi + e ? 3 : 4;
}

// The k + 1 points of an arc about C (frame X, Y, radius R) from angle a0
// in k equal segments of f / k, with their shoulders and weights, into pts
// (2k + 1) and w (k); false when a shoulder has no direction.
bool arc_points(const double* C, const double* X, const double* Y, double R, double a0, double f,
                int k, bool full, double (*pts)[3], double* w)
{
    const double step = f / k;
    const double c = std::cos(0.5 * step);
    for (int i = 0; i <= k; ++i) {
        const double t = a0 + i * step;
        double q[3];
        for (int j = 0; j < 3; ++j) q[j] = R * (std::cos(t) * X[j] + std::sin(t) * Y[j]);
        kv_v_zero_small(q, q, 3);
        kv_v_sum(C, q, pts[2 * i], 3);
    }
    // A full turn reuses the first point as the last, since the sines and cosines of a0 and a0 + 2
    // pi may differ by rounding. It is done before the shoulders are computed, so the last one is
    // built on the point that is kept.
    if (full) kv_v_copy(pts[0], pts[2 * k], 3);
    for (int i = 0; i < k; ++i) {
        double mid[3];
        // The shoulder lies on the ray from the centre through the chord's midpoint, at distance R
        // / cos(step / 2), where the end tangents meet. For a quarter turn with R = 1 that is
        // 1.4142. A half turn has its chord midpoint at the centre, leaving no direction, hence
        // the false return.
        kv_v_mid(pts[2 * i], pts[2 * i + 2], mid, 3);
        kv_v_diff(mid, C, mid, 3);
        kv_v_zero_small(mid, mid, 3);
        if (!kv_v_unit(mid, 3)) return false;
        kv_v_add_scaled(C, R / c, mid, pts[2 * i + 1], 3);
        w[i] = c;
    }
    return true;
}

// The 3-D frame of an arc about P normal to N with angle 0 towards S.
bool arc_frame3(const double* P, const double* N, const double* S, double* X, double* Y)
{
    double v[3];
    kv_v_diff(S, P, v, 3);
    // Crossing with N drops the part of S - P along N, so S need not lie in the arc's plane and
    // its distance from P does not matter. It fails when S - P is zero or parallel to N.
    kv_v_cross(N, v, Y);
    if (!kv_v_unit(Y, 3)) return false;
    // Y x N is the in-plane part of S - P, which makes X, Y and N right-handed: angles grow
    // counter-clockwise seen from the tip of N.
    kv_v_cross(Y, N, X);
    return kv_v_unit(X, 3) != 0;
}

// Points, normal, centre and radius of the circle through three points.
struct Circle3 {
    double P[3][3];
    double O[3], N[3], R;
};

int circle_3pt(const double* P1, const double* P2, const double* P3, int d, Circle3* c)
{
    to3(P1, d, c->P[0]);
    to3(P2, d, c->P[1]);
    to3(P3, d, c->P[2]);
    if (kv_cen_rad_3pt(c->P[0], c->P[1], c->P[2], 3, c->O, &c->R, c->N) != 0) return 2;
    return 0;
}

// Chain of circular segments through the k + 1 given points on the circle
// about O; *status 3 when a shoulder failed.
KV_SPLINE* circular_chain(int k, const double (*ends)[3], const double* O, int d, int form,
                          int* status)
{
    // Room for four segments: 2 * 4 + 1 points and 4 weights. Callers pass k from 1 to 4.
    double pts[9][3];
    double w[4];
    for (int c = 0; c < 3; ++c) pts[0][c] = ends[0][c];
    for (int i = 0; i < k; ++i) {
        int st = 0;
        w[i] = 1.0;
        double S[3];
        // S goes in as the chord's midpoint and w as 1, and kv_arc_shoulder is handed both by
        // address to set the shoulder and weight. A failure is recorded in *status but does not
        // stop the chain, so a spline may come back together with status 3.
        kv_v_mid(ends[i], ends[i + 1], S, 3);
        kv_arc_shoulder(ends[i], ends[i + 1], O, S, &w[i], &st);
        if (st) *status = 3;
        for (int c = 0; c < 3; ++c) {
            pts[2 * i + 1][c] = S[c];
            pts[2 * i + 2][c] = ends[i + 1][c];
        }
    }
    return build_chain(k, pts, w, d, KV_BS_CIRCLE, form);
}

// Takes over bs: it is freed here if no curve can be made, so callers must not use or free it
// after the call.
KV_CURVE* curve_of(KV_SPLINE* bs)
{
    KV_CURVE* crv = static_cast<KV_CURVE*>(kv_new(KV_CURVE_ID));
    if (!crv) {
        kv_bs_free(&bs);
        return nullptr;
    }
    crv->dim = bs->dim;
    crv->form = bs->form;
    kv_crv_add_bs(crv, bs);
    // Set again after the spline is added, so the curve ends with the spline's form whatever the
    // add did to the field.
    crv->form = bs->form;
    return crv;
}

// The circle through three points for the three-point builders: true with
// *status 0; false with *status 1 for a dimension other than 2 or 3, 2 for
// a missing point or points that fix no circle.
bool checked_circle_3pt(const double* P1, const double* P2, const double* P3, int d, Circle3* c,
                        int* status)
{
    *status = 0;
    if (d != 2 && d != 3) {
        *status = 1;
        return false;
    }
    if (!P1 || !P2 || !P3 || circle_3pt(P1, P2, P3, d, c) != 0) {
        *status = 2;
        return false;
    }
    return true;
}

}  // namespace

double kv_conic_span_len(const double* P0, const double* P1, const double* P2, double w, int dim)
{
    // c is the shoulder's share in the conic's point at parameter 1/2, (P0 + 2 w P1 + P2) / (2 + 2
    // w). The length is that of the two chords through this point. For (0,0), (1,1), (2,0) and w =
    // 1, c is 0.5, the point is (1, 0.5) and the result is about 2.236. At w = -1 the quotient has
    // no value, and the chord's midpoint is used.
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
    // Assumes end weights of 1. A circular arc also has a weight below 1 and would be reported as
    // an ellipse, so the circle builders pass KV_BS_CIRCLE themselves.
    if (w > 1.0 + kv_eps10) return KV_BS_HYPERBOLA;
    if (w < 1.0 - kv_eps10) return KV_BS_ELLIPSE;
    return KV_BS_PARABOLA;
}

// P2 serves to fix the circle and its normal; it is not made a segment end. The segment ends are
// P1, P3 and points placed symmetrically about the direction D from the centre to the middle of
// the arc. A non-null result can carry status 3, so callers should test the status too.
KV_SPLINE* kv_bs_arc_3pt(const double* P1, const double* P2, const double* P3, int d, int* status)
{
    int dummy;
    if (!status) status = &dummy;
    Circle3 c;
    if (!checked_circle_3pt(P1, P2, P3, d, &c, status)) return nullptr;
    const double* O = c.O;
    const double R = c.R;
    double chord[3], D[3], E[3], ND[3];
    kv_v_diff(c.P[2], c.P[0], chord, 3);
    kv_v_cross(c.N, chord, D);
    kv_v_diff(c.P[2], O, E, 3);
    if (!kv_v_unit(D, 3) || !kv_v_unit(E, 3)) {
        *status = 2;
        return nullptr;
    }
    // With D towards the middle of the arc and E towards its end, b is the cosine of half the
    // sweep. Sweeps of 90, 180 and 270 degrees give 0.7071, 0 and -0.7071, the limits for 1, 2 and
    // 3 segments; s keeps a sweep that meets a limit up to rounding in the smaller count.
    const double b = kv_v_dot(D, E, 3);
    const double s = kv_sqrt_eps;
    kv_v_cross(c.N, D, ND);
    double ends[5][3];
    kv_v_copy(c.P[0], ends[0], 3);
    int k;
    if (b > kCos45 - s) {
        k = 1;
    } else if (b > -s) {
        k = 2;
        kv_v_add_scaled(O, R, D, ends[1], 3);
    } else if (b > -s - kCos45) {
        k = 3;
        // phi is a third of the half sweep, and the two inner ends sit at phi on either side of D.
        // For a 240 degree arc b is -0.5 and phi is 40 degrees, so the three segments span 80
        // degrees each.
        const double phi = std::acos(b) / 3.0;
        for (int i = 0; i < 3; ++i) {
            ends[1][i] = O[i] + R * std::sin(phi) * ND[i] + R * std::cos(phi) * D[i];
            ends[2][i] = O[i] - R * std::sin(phi) * ND[i] + R * std::cos(phi) * D[i];
        }
    } else {
        k = 4;
        double M[3], u[3], v[3];
        // M is the middle of the arc. Each half is then split where the direction perpendicular to
        // its chord meets the circle, the same construction that gave D for the whole arc.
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
    // The given end point is copied rather than recomputed, so the arc ends exactly on it.
    kv_v_copy(c.P[2], ends[k], 3);
    KV_SPLINE* bs = circular_chain(k, ends, O, d, 0, status);
    if (!bs && *status == 0) *status = 2;
    return bs;
}

KV_CURVE* kv_crv_arc_3pt(const double* P1, const double* P2, const double* P3, int d, int* status)
{
    int st = 0;
    KV_SPLINE* bs = kv_bs_arc_3pt(P1, P2, P3, d, &st);
    if (status) *status = st;
    // Stricter than kv_bs_arc_3pt: a spline that came with a non-zero status is freed and not
    // wrapped.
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
    if (!status) status = &dummy;
    Circle3 c;
    if (!checked_circle_3pt(P1, P2, P3, d, &c, status)) return nullptr;
    double D[3], ND[3];
    kv_v_diff(c.O, c.P[0], D, 3);
    // D points from P1 to the centre, so the quarter points are P1, O + R ND, O + R D opposite P1,
    // and O - R ND. P2 and P3 set the plane and, through the normal, the sense of travel, but are
    // not segment ends.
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
    // The last end repeats the first exactly, so the chain closes without a rounding gap.
    kv_v_copy(c.P[0], ends[4], 3);
    KV_SPLINE* bs = circular_chain(4, ends, c.O, d, 1, status);
    if (!bs) {
        if (*status == 0) *status = 2;
        return nullptr;
    }
    bs->node = bs->node0;
    bs->form = kv_q_closed(bs, kv_tol_rel, kv_tol_dist);
    kv_bs_set_box(bs);
    return bs;
}

KV_CURVE* kv_crv_circle_3pt(const double* P1, const double* P2, const double* P3, int d,
                            int* status)
{
    KV_SPLINE* bs = kv_bs_circle_3pt(P1, P2, P3, d, status);
    return bs ? curve_of(bs) : nullptr;
}

// S gives the direction of angle 0; the radius comes from R alone. In 2-D the sweep may be
// negative and the arc then runs clockwise, while in 3-D a1 must exceed a0 and the opposite sense
// is had by reversing N. Sweeps beyond a full turn are cut to one turn.
KV_SPLINE* kv_bs_arc(const double* P, const double* N, double R, const double* S, double a0,
                     double a1, int d)
{
    if ((d != 2 && d != 3) || !P || !S || (d == 3 && !N) || !(R >= kv_tol_dist)) return nullptr;
    // The angle whose arc length on this radius is the distance tolerance. A sweep below it is
    // refused, and one within it of a full turn is closed to exactly 2 pi.
    const double e = kv_tol_dist / R;
    double f = a1 - a0;
    const double sweep = std::fabs(f);
    bool full = false;
    if (d == 2) {
        if (!(sweep >= e)) return nullptr;
        if (sweep > 2.0 * kPi - e) {
            full = true;
            f = f < 0.0 ? -2.0 * kPi : 2.0 * kPi;
        }
    } else {
        if (!(f >= e)) return nullptr;
        if (f > 2.0 * kPi - e) {
            full = true;
            f = 2.0 * kPi;
        }
    }
    double C[3], X[3], Y[3];
    to3(P, d, C);
    if (d == 3) {
        if (!arc_frame3(P, N, S, X, Y)) return nullptr;
    } else {
        X[0] = S[0] - P[0];
        X[1] = S[1] - P[1];
        X[2] = 0.0;
        if (!kv_v_unit(X, 2)) return nullptr;
        // Y is X turned a quarter counter-clockwise, so positive angles have the usual sense in
        // the plane.
        kv_v_set3(-X[1], X[0], 0.0, Y);
    }
    const int k = arc_segments(sweep, e);
    double pts[9][3];
    double ws[4];
    if (!arc_points(C, X, Y, R, a0, f, k, full, pts, ws)) return nullptr;
    KV_SPLINE* bs = build_chain(k, pts, ws, d, KV_BS_CIRCLE, full ? 1 : 0);
    if (!bs) return nullptr;
    bs->node = bs->node0;
    bs->form = kv_q_closed(bs, kv_tol_rel, kv_tol_dist);
    kv_bs_set_box(bs);
    return bs;
}

// Shared last step of the chain builders. knots[i] is the parameter at the end of segment i, and
// the values must rise from t0. Segment ends get weight 1 and shoulders get w[i].
KV_SPLINE* kv_bs_conic_chain(int k, const double (*pts)[3], const double* w, double t0,
                             const double* knots, int d, int ctype, int form)
{
    // Degree 2 with n = 2k - 1 makes 2k + 1 nodes. One segment has n = 1 and three nodes, the
    // shape kv_bs_conic_unit_ends requires.
    KV_SPLINE* bs = kv_bld_bs(d, nullptr, nullptr, ctype, 2, 2 * k - 1, 1, form);
    if (!bs) return nullptr;
    kv_set_node_first(bs, t0, pts[0], 1.0);
    for (int i = 0; i < k; ++i) {
        kv_set_node_next(bs, &knots[i], pts[2 * i + 1], w[i]);
        kv_set_node_next(bs, nullptr, pts[2 * i + 2], 1.0);
    }
    bs->node = bs->node0;
    // A node without its knot pointer makes the spline unusable, so it is freed here instead of
    // being handed out half built.
    for (KV_NODE* nd = kv_bs_first_node(bs); nd; nd = nd->next)
        if (!nd->t) {
            kv_bs_free(&bs);
            return nullptr;
        }
    kv_bs_set_box(bs);
    return bs;
}

// The entries of ends are cumulative angles measured from S, not sweeps, and must rise. Each arc
// is split on its own, so every given angle falls on a segment end.
KV_SPLINE* kv_bs_arc_chain(const double* P, const double* N, double R, const double* S,
                           const double* ends, int n)
{
    if (!P || !N || !S || !ends || n < 1 || !(R >= kv_tol_dist)) return nullptr;
    const double e = kv_tol_dist / R;
    double X[3], Y[3];
    if (!arc_frame3(P, N, S, X, Y)) return nullptr;
    int K = 0;
    for (int j = 0; j < n; ++j) {
        const double f = ends[j] - (j ? ends[j - 1] : 0.0);
        // An arc must be at least the tolerance angle long and may not reach a full turn. The
        // check runs for all arcs before memory is taken, and K then sizes the block.
        if (!(f >= e) || f > 2.0 * kPi - e) return nullptr;
        K += arc_segments(f, e);
    }
    // Points (2K + 1 of 3), weights and knots (K each) in one block.
    double* block = static_cast<double*>(kv_alloc_array(8 * static_cast<size_t>(K) + 3, sizeof(double)));
    if (!block) return nullptr;
    auto* pts = reinterpret_cast<double(*)[3]>(block);
    // Points take 6K + 3 doubles, followed by K weights and K knots. With ends at pi / 2 and 2 pi
    // the arcs need 1 and 3 segments, so K = 4 and the block holds 35 doubles.
    double* w = block + 6 * K + 3;
    double* knots = w + K;
    double offset = 0.0;
    int at = 0;
    bool ok = true;
    for (int j = 0; ok && j < n; ++j) {
        const double a0 = j ? ends[j - 1] : 0.0, f = ends[j] - a0;
        const int k = arc_segments(f, e);
        double len[4], total = 0.0;
        // Each arc starts at the end point of the one before.
        double keep[3] = {0.0, 0.0, 0.0};
        if (j) kv_v_copy(pts[2 * at], keep, 3);
        ok = arc_points(P, X, Y, R, a0, f, k, false, pts + 2 * at, w + at) &&
             chain_lens(k, pts + 2 * at, w + at, 3, len, &total);
        if (!ok) break;
        // arc_points has just rewritten the shared point from its own angle; putting the saved
        // value back leaves the previous segment's end as it was built.
        if (j) kv_v_copy(keep, pts[2 * at], 3);
        chain_knots(k, len, total, offset, knots + at);
        at += k;
        // The next arc's knots go on from the last one written, so the parameter rises through the
        // whole chain.
        offset = knots[at - 1];
    }
    KV_SPLINE* bs = ok ? kv_bs_conic_chain(K, pts, w, 0.0, knots, 3, KV_BS_CIRCLE, 0) : nullptr;
    // The spline has been built from the block by now, so the block is released whether or not the
    // build succeeded.
    kv_free(&block, 0);
    double A[3], B[3];
    if (bs && kv_bs_end_pt(bs, 0, A) == 0 && kv_bs_end_pt(bs, 1, B) == 0 && kv_v_same_dist2(A, B, kv_tol_tiny, 3))
        bs->form = 1;
    return bs;
}

// Angles are in degrees, and the radius is the distance from O to S. Negative results tell the
// failures apart: -1 no output pointer, -2 a missing input, -3 equal angles, -4 zero radius, -5 no
// arc built.
int kv_arc_center_deg(const double* O, const double* S, const double* N, double A0, double A1,
                      KV_SPLINE** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!O || !S || !N) return -2;
    if (A0 == A1) return -3;
    // kv_bs_arc takes only rising angles in 3-D, so the order of A0 and A1 does not select a
    // direction: 90 to 0 gives the same arc as 0 to 90.
    if (A1 < A0) std::swap(A0, A1);
    const double k = 0.017453292519943295;
    A0 *= k;
    A1 *= k;
    const double R = std::sqrt((S[0] - O[0]) * (S[0] - O[0]) + (S[1] - O[1]) * (S[1] - O[1]) +
                               (S[2] - O[2]) * (S[2] - O[2]));
    if (!(R > 0.0)) return -4;
    KV_SPLINE* bs = kv_bs_arc(O, N, R, S, A0, A1, 3);
    if (!bs) return -5;
    KV_OB* ob = bs;
    // The check receives the pointer by address, so the caller is given what ob holds afterwards,
    // not bs.
    const int result = kv_frame_check(&ob);
    *out = static_cast<KV_SPLINE*>(ob);
    return result;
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

KV_SPLINE* kv_bs_conic_arc(const double* P0, const double* P1, const double* P2, double w,
                           const double* t0, const double* t1, int d, int c)
{
    if ((d != 2 && d != 3) || !P0 || !P1 || !P2 || !(w > 0.0) || !std::isfinite(w)) return nullptr;
    const double start = t0 ? *t0 : 0.0;
    // Without t1 the domain length is the two-chord length of the segment. A given t1 must lie
    // above the start, or nothing is built.
    const double end = t1 ? *t1 : start + kv_conic_span_len(P0, P1, P2, w, d);
    if (!(end > start)) return nullptr;
    double pts[3][3];
    to3(P0, d, pts[0]);
    to3(P1, d, pts[1]);
    to3(P2, d, pts[2]);
    return kv_bs_conic_chain(1, pts, &w, start, &end, d, c < 0 ? kv_conic_type(w) : c, 0);
}

KV_SPLINE* kv_bs_conic_rho(const double* P0, const double* P1, const double* P2, double rho, int d)
{
    if (!(rho > 0.0 && rho < 1.0)) return nullptr;
    int c;
    double w;
    if (rho < 0.5 - kv_eps10) {
        c = KV_BS_ELLIPSE;
        // rho is the fraction of the way from the chord's midpoint to P1 at which the conic
        // crosses, and w / (1 + w) = rho gives this formula. rho = 0.75 gives w = 3, and rho =
        // 0.4142 gives about 0.7071.
        w = rho / (1.0 - rho);
    } else if (rho > 0.5 + kv_eps10) {
        c = KV_BS_HYPERBOLA;
        w = rho / (1.0 - rho);
    } else {
        c = KV_BS_PARABOLA;
        w = 1.0;
    }
    return kv_bs_conic_arc(P0, P1, P2, w, nullptr, nullptr, d, c);
}

KV_SPLINE* kv_bs_conic_4pt(const double* P0, const double* P1, const double* P2, const double* Q,
                           int d)
{
    if ((d != 2 && d != 3) || !P0 || !P1 || !P2 || !Q) return nullptr;
    double a[3], b[3], c[3], q[3], N[3];
    to3(P0, d, a);
    to3(P1, d, b);
    to3(P2, d, c);
    to3(Q, d, q);
    if (kv_normal_3pt(a, b, c, 3, N) != 0) return nullptr;
    // Barycentric weights of Q in the control triangle: for the conic they
    // are (1-s)^2 : 2ws(1-s) : s^2, which fixes w.
    double u[3], v[3], x[3];
    kv_v_diff(c, q, u, 3);
    kv_v_diff(b, q, v, 3);
    kv_v_diff(a, q, x, 3);
    // t1, t2 and t3 are proportional to the shares of P0, P2 and P1 in Q, so t3 / (2 sqrt(t1 t2))
    // cancels s and leaves w. For the quarter circle (1,0), (1,1), (0,1) with Q at 45 degrees the
    // shares are 0.2929, 0.2929 and 0.4142, and w is 0.7071.
    const double t1 = std::fabs(kv_v_trip(N, u, v));
    const double t2 = std::fabs(kv_v_trip(N, v, x));
    const double t3 = std::fabs(kv_v_trip(N, x, u));
    const double sum = t1 + t2 + t3;
    double w = 1.0;
    // When Q is almost on a side of the triangle one share nearly vanishes and the quotient loses
    // its meaning; w then stays 1 and a parabola is built.
    if (!(t1 < 0.001 * sum || t2 < 0.001 * sum || t3 < 0.001 * sum))
        w = t3 / (2.0 * std::sqrt(t1 * t2));
    const int type = kv_conic_type(w);
    if (type == KV_BS_PARABOLA) w = 1.0;
    return kv_bs_conic_arc(P0, P1, P2, w, nullptr, nullptr, d, type);
}

void kv_bs_conic_unit_ends(KV_SPLINE* bs)
{
    if (!bs || bs->m != 2 || bs->n != 1 || bs->rat == 0 || !bs->node0) return;
    KV_NODE* n0 = bs->node0;
    KV_NODE* n1 = n0->next;
    KV_NODE* n2 = n1 ? n1->next : nullptr;
    if (!n1 || !n2 || !n0->Pw || !n1->Pw || !n2->Pw) return;
    const int d = bs->dim;
    const double w0 = n0->Pw[d], w1 = n1->Pw[d], w2 = n2->Pw[d];
    // Nothing to do when both ends are already 1. End weights of opposite sign, or a zero one,
    // have no real square root to scale by, and the spline is left as it is.
    if (w0 == 1.0 && w2 == 1.0) return;
    if (!(w0 * w2 > 0.0)) return;
    // Weights (w0, w1, w2) and (w0, l w1, l^2 w2) describe the same conic
    // (a rational reparametrisation); l = sqrt(w0 / w2) and a division by w0
    // give (1, w1 / sqrt(w0 w2), 1).  The Euclidean points stay.
    const double nw1 = w1 / std::sqrt(w0 * w2);
    // With rat == -1 the coordinates are stored multiplied by their weights, so they must be
    // scaled along with them for the points to stay. Weights (4, 2, 1) become (1, 1, 1): the curve
    // keeps its shape, but inner points move to other parameters.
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

// Builds the circle through three of its own points. *err is 1 for a radius not above the
// tolerance, 2 for a missing or zero normal, 3 when the build fails and 4 for a bad dimension.
KV_SPLINE* kv_bs_circle_cr(const double* centre, double r, const double* normal, int dim, int* err)
{
    int dummy;
    if (!err) err = &dummy;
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
    // The points at 0, 90 and 270 degrees in the frame X, Y. The first becomes the start of the
    // circle; the order of the three fixes the sense of travel.
    kv_v_add_scaled(C, r, X, a, 3);
    kv_v_add_scaled(C, r, Y, b, 3);
    kv_v_add_scaled(C, -r, Y, c, 3);
    int st = 0;
    KV_SPLINE* bs = kv_bs_circle_3pt(a, b, c, dim, &st);
    if (!bs || st != 0) {
        kv_bs_free(&bs);
        *err = 3;
        return nullptr;
    }
    return bs;
}

// A zero radius is refused as -2 with the missing inputs, while a negative or too small one comes
// back as -3 through err 1. A bad normal gives -4 and a failed build -5.
int kv_circle(const double* P, double r, const double* N, KV_SPLINE** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!P || !N || r == 0.0) return -2;
    int err = 0;
    KV_SPLINE* bs = kv_bs_circle_cr(P, r, N, 3, &err);
    if (!bs || err != 0) {
        kv_bs_free(&bs);
        return err == 1 ? -3 : err == 2 ? -4 : -5;
    }
    *out = bs;
    KV_OB* ob = bs;
    const int r99 = kv_frame_check(&ob);
    *out = static_cast<KV_SPLINE*>(ob);
    return r99;
}

// ---------------------------------------------------------------------------
// Ellipses.

namespace {

// O + cos(t) A + sin(t) B in 3-D (d coordinates given, the rest 0).
void ellipse_pt(const double* O, const double* A, const double* B, double t, int d, double* P)
{
    for (int c = 0; c < 3; ++c) P[c] = c < d ? O[c] + std::cos(t) * A[c] + std::sin(t) * B[c] : 0.0;
}

// The unit tangent -sin(t) A + cos(t) B; false when it vanishes.
bool ellipse_tan(const double* A, const double* B, double t, int d, double* T)
{
    for (int c = 0; c < 3; ++c) T[c] = c < d ? -std::sin(t) * A[c] + std::cos(t) * B[c] : 0.0;
    return kv_v_unit(T, 3) != 0;
}

}  // namespace

KV_SPLINE* kv_bs_ellipse_small(const double* O, const double* A, const double* B, double g,
                               double h, int d, int* status)
{
    int dummy;
    if (!status) status = &dummy;
    double P0[3], P2[3];
    ellipse_pt(O, A, B, g, d, P0);
    ellipse_pt(O, A, B, h, d, P2);
    // Ends this close are joined by a straight segment: a shoulder at the midpoint with weight 1
    // traces the chord.
    if (kv_v_dist(P0, P2, 3) <= kv_tol_dist) {
        double M[3];
        kv_v_mid(P0, P2, M, 3);
        return kv_bs_conic_arc(P0, M, P2, 1.0, nullptr, nullptr, d, KV_BS_PARABOLA);
    }
    // A short segment's weight is ill-conditioned: build it wider and cut
    // it back to the true ends.
    const double widen = h >= g ? 0.5 : -0.5;
    // Widening by 0.5 at both ends leaves a span of at least 1, well past the 0.05 below which
    // kv_bs_ellipse_piece calls back here, so the two functions do not recurse further. Angles 0
    // to 0.02 are built as -0.5 to 0.52.
    KV_SPLINE* seg = kv_bs_ellipse_piece(O, A, B, g - widen, h + widen, d, status);
    if (!seg) {
        *status = 1;
        return nullptr;
    }
    double ta = 0.0, tb = 0.0, best;
    best = 1e-14;
    // best starts at 1e-14, a squared distance, so an end is found only if the wider segment
    // passes within 1e-7 of it.
    const int fa = kv_bs_pt_search(seg, nullptr, nullptr, P0, &best, &ta, nullptr);
    best = 1e-14;
    const int fb = kv_bs_pt_search(seg, nullptr, nullptr, P2, &best, &tb, nullptr);
    if (!fa || !fb || !(tb > ta)) {
        *status = 1;
        kv_bs_free(&seg);
        return nullptr;
    }
    kv_bez_set_start(seg, ta);
    kv_bez_set_end(seg, tb);
    // Cutting can leave end weights other than 1. They are brought back to 1 first, because
    // kv_conic_type judges the middle weight on that assumption.
    kv_bs_conic_unit_ends(seg);
    const double w = seg->node0->next->Pw[d];
    seg->ctype = w == 1.0 ? KV_BS_PARABOLA : kv_conic_type(w);
    seg->node = seg->node0;
    kv_bs_set_box(seg);
    return seg;
}

KV_SPLINE* kv_bs_ellipse_piece(const double* O, const double* A, const double* B, double g,
                               double h, int d, int* status)
{
    if (std::fabs(g - h) <= 0.05) return kv_bs_ellipse_small(O, A, B, g, h, d, status);
    double P0[3], P2[3], T0[3], T2[3], S[3], M[3];
    ellipse_pt(O, A, B, g, d, P0);
    ellipse_pt(O, A, B, h, d, P2);
    if (!ellipse_tan(A, B, g, d, T0) || !ellipse_tan(A, B, h, d, T2)) return nullptr;
    // The end tangents meet at the shoulder, and the point at the middle angle then fixes the
    // weight. The span must stay below a half turn, where the tangents become parallel;
    // kv_bs_ellipse_angles passes at most a quarter turn.
    kv_lines_isect(P0, T0, P2, T2, S, 3);
    ellipse_pt(O, A, B, 0.5 * (g + h), d, M);
    return kv_bs_conic_4pt(P0, S, P2, M, d);
}

// A and B are the axis vectors with their lengths, and g and h are eccentric angles; h below g
// runs the arc backwards. Refused input returns null with status 0, a failed segment null with
// status 1, so the pointer has to be tested.
KV_SPLINE* kv_bs_ellipse_angles(const double* O, const double* A, const double* B, double g,
                                double h, int d, int* status)
{
    int dummy;
    if (!status) status = &dummy;
    *status = 0;
    if (!O || !A || !B || (d != 2 && d != 3)) return nullptr;
    double l = std::fabs(g - h);
    if (!(l > 1e-10)) return nullptr;
    if (l > 2.0 * kPi) {
        h = h > g ? g + 2.0 * kPi : g - 2.0 * kPi;
        l = 2.0 * kPi;
    }
    const int k = l <= kPi / 2 + 1e-10 ? 1 : l <= kPi + 1e-10 ? 2 : l <= 1.5 * kPi + 1e-10 ? 3 : 4;
    double cuts[5];
    // Cuts at equal steps of eccentric angle: 0 to 3 radians takes two segments, cut at 0, 1.5 and
    // 3. The last cut is then set to h itself to shed rounding.
    for (int i = 0; i <= k; ++i) cuts[i] = ((k - i) * g + i * h) / k;
    cuts[k] = h;
    KV_SPLINE* chain = nullptr;
    for (int i = 0; i < k; ++i) {
        int st = 0;
        KV_SPLINE* seg = kv_bs_ellipse_piece(O, A, B, cuts[i], cuts[i + 1], d, &st);
        if (!seg || st != 0) {
            kv_bs_free(&seg);
            kv_bs_free(&chain);
            *status = 1;
            return nullptr;
        }
        if (!chain) {
            chain = seg;
        } else if (kv_bs_join(chain, &seg) < 0) {
            kv_bs_free(&seg);
            kv_bs_free(&chain);
            *status = 1;
            return nullptr;
        }
    }
    // A closed result gets its form from the closure test: the joined
    // segments have double knots, so their control data is not periodic.
    if (chain->form == 1) chain->form = kv_q_closed(chain, kv_tol_rel, kv_tol_dist);
    chain->node = chain->node0;
    kv_bs_set_box(chain);
    return chain;
}

KV_SPLINE* kv_bs_ellipse_arc(const double* O, const double* U, double a, const double* V, double b,
                             const double* S, const double* E, int d, int* status)
{
    int dummy;
    if (!status) status = &dummy;
    *status = 0;
    if (!O || !U || !V || !S || !E || (d != 2 && d != 3)) return nullptr;
    // Unit axis directions, their lengths moved into the radii: the
    // eccentric angle below needs unit vectors.
    double u[3] = {0, 0, 0}, v[3] = {0, 0, 0};
    kv_v_copy(U, u, d);
    kv_v_copy(V, v, d);
    const double lu = kv_v_len(u, 3), lv = kv_v_len(v, 3);
    if (!kv_v_unit(u, 3) || !kv_v_unit(v, 3)) return nullptr;
    a *= lu;
    b *= lv;
    auto angle = [&](const double* P) {
        double x = 0.0, y = 0.0;
        for (int c = 0; c < d; ++c) {
            x += (P[c] - O[c]) * u[c];
            y += (P[c] - O[c]) * v[c];
        }
        // A point on the ellipse has x = a cos t and y = b sin t, so scaling y by a and x by b
        // leaves t. With a = 2, b = 1 the point (1.4142, 0.7071) gives 45 degrees, though it is
        // seen from the centre at about 26.6.
        double t = std::atan2(y * a, x * b);
        if (t < 0.0) t += 2.0 * kPi;
        return t;
    };
    const double g = angle(S);
    double h = angle(E);
    // Matching start and end angles mean the whole ellipse, not an empty arc.
    if (std::fabs(h - g) < 1e-6) h = g + 2.0 * kPi;
    double A[3], B[3];
    for (int c = 0; c < 3; ++c) {
        A[c] = a * u[c];
        B[c] = b * v[c];
    }
    return kv_bs_ellipse_angles(O, A, B, g, h, d, status);
}

int kv_ellipse_arc(const double* O, const double* Pa, const double* Pb, const double* S,
                   const double* E, KV_SPLINE** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!O || !Pa || !Pb || !S || !E) return -2;
    double U[3], W[3], V[3], X[3];
    kv_v_diff(Pa, O, U, 3);
    kv_v_diff(Pb, O, W, 3);
    const double a = kv_v_len(U, 3), b = kv_v_len(W, 3);
    if (!kv_v_unit(U, 3) || !kv_v_unit(W, 3)) return -3;
    // V is left at the length of the sine between the axes, so that b V
    // reaches across from the first axis line to Pb.
    kv_v_cross(U, W, X);
    // If Pb is not square to the first axis, only its perpendicular part counts: a Pb at length 2
    // and 60 degrees from Pa gives a second radius of 1.732. Parallel axes leave V zero, and the
    // arc builder then refuses it.
    kv_v_cross(X, U, V);
    int status = 0;
    KV_SPLINE* bs = kv_bs_ellipse_arc(O, U, a, V, b, S, E, 3, &status);
    if (!bs || status != 0) {
        kv_bs_free(&bs);
        return -3;
    }
    kv_bs_set_form(bs);
    KV_OB* ob = bs;
    const int r = kv_frame_check(&ob);
    *out = static_cast<KV_SPLINE*>(ob);
    return r;
}

// ---------------------------------------------------------------------------
// Conic fit.

namespace {

struct FitPoint {
    double P[3], T[3];
};

bool fit_eval(KV_CONIC_FIT* fit, double t, FitPoint* f)
{
    // Clears z beforehand, so an evaluator for 2-D data may fill two coordinates and the 3-D
    // vector work below still holds.
    f->P[2] = f->T[2] = 0.0;
    return fit->eval(t, fit->data, f->P, f->T) == 0;
}

// Tries one conic from the ends, end tangents and middle point of the range, then a straight
// segment, and otherwise halves the range and joins the two results. Acceptance rests on these
// three samples. Status 1 stops the whole fit; status 2 marks a piece left out while the rest goes
// on.
KV_SPLINE* fit_piece(KV_CONIC_FIT* fit, double t0, double t1, int depth)
{
    FitPoint a, m, e;
    const double tm = 0.5 * (t0 + t1);
    if (!fit_eval(fit, t0, &a) || !fit_eval(fit, tm, &m) || !fit_eval(fit, t1, &e)) {
        fit->status = 1;
        return nullptr;
    }
    // The evaluator's tangents follow rising t. On a falling range they are turned to point from a
    // towards e, as the signs of s and u below require.
    if (t1 < t0)
        for (FitPoint* f : {&a, &m, &e}) kv_v_neg(f->T, f->T, 3);
    const double tol = kv_tol_dist;
    // All three distances are needed: a closed range has equal ends but a distant middle, and must
    // be split rather than dropped.
    if (kv_v_dist(a.P, m.P, 3) <= tol && kv_v_dist(m.P, e.P, 3) <= tol &&
        kv_v_dist(a.P, e.P, 3) <= tol) {
        fit->status = 2;
        return nullptr;
    }
    const int d = fit->d;
    bool accepted = false;
    double S[3], w = 1.0;
    // Shoulder: P0 + s T0 = P2 - u T2 in the least-squares sense.
    double chord[3];
    kv_v_diff(e.P, a.P, chord, 3);
    const double t00 = kv_v_dot(a.T, a.T, 3), t02 = kv_v_dot(a.T, e.T, 3),
                 t22 = kv_v_dot(e.T, e.T, 3);
    const double det = t00 * t22 - t02 * t02;
    // det is the product of the squared tangent lengths and the squared sine of the angle between
    // them. Near zero the tangents are parallel and give no usable shoulder, which leaves the
    // straight test or a split.
    if (std::fabs(det) > kv_sqrt_eps) {
        const double r0 = kv_v_dot(chord, a.T, 3), r2 = kv_v_dot(chord, e.T, 3);
        const double s = (r0 * t22 - t02 * r2) / det;
        const double u = (t00 * r2 - t02 * r0) / det;
        // Both distances must be positive, so that the shoulder lies ahead of the start and behind
        // the end. An S-shaped piece fails this and is divided.
        if (s > 0.1 * tol && u > 0.1 * tol) {
            kv_v_add_scaled(a.P, s, a.T, S, 3);
            // The middle weight from the barycentric place of the midpoint.
            double N[3] = {0.0, 0.0, 1.0};
            if (d == 3) kv_normal_3pt(a.P, S, e.P, 3, N);
            double x[3], y[3], z[3];
            kv_v_diff(e.P, m.P, x, 3);
            kv_v_diff(S, m.P, y, 3);
            kv_v_diff(a.P, m.P, z, 3);
            const double p1 = kv_v_trip(N, x, y), p2 = kv_v_trip(N, y, z), p3 = kv_v_trip(N, z, x);
            // Equal signs mean that the midpoint is strictly inside the triangle of a, S and e,
            // which also keeps the root below away from zero.
            if ((p1 > 0 && p2 > 0 && p3 > 0) || (p1 < 0 && p2 < 0 && p3 < 0)) {
                w = std::fabs(p3) / (2.0 * std::sqrt(std::fabs(p1 * p2)));
                // A circular arc has w = cos(half its turn), so the limit of 0.3 corresponds to a
                // turn of about 145 degrees; flatter weights than that are split.
                accepted = w > 0.3;
            }
        }
    }
    if (!accepted) {
        // A straight piece: both tangents and the midpoint on the chord.
        double mid[3];
        kv_v_mid(a.P, e.P, mid, 3);
        double dir[3];
        kv_v_copy(chord, dir, 3);
        if (kv_v_unit(dir, 3)) {
            double ca[3], ce[3];
            kv_v_cross(dir, a.T, ca);
            kv_v_cross(dir, e.T, ce);
            double off[3], cm[3];
            kv_v_diff(m.P, a.P, off, 3);
            kv_v_cross(dir, off, cm);
            // The sine of each end tangent's angle to the chord, times the chord's length, is the
            // sideways drift over the piece. It and the midpoint's offset must stay within tol,
            // and the start tangent must point along the chord.
            if (kv_v_len(ca, 3) * kv_v_len(chord, 3) <= tol &&
                kv_v_len(ce, 3) * kv_v_len(chord, 3) <= tol && kv_v_len(cm, 3) <= tol &&
                kv_v_dot(a.T, dir, 3) > 0.0) {
                kv_v_copy(mid, S, 3);
                w = 1.0;
                accepted = true;
            }
        }
    }
    if (accepted) {
        // kv_bs_conic_arc needs a rising domain, so the lower parameter goes first even when the
        // range falls.
        const double lo = std::fmin(t0, t1), hi = std::fmax(t0, t1);
        const int type = w == 1.0 ? KV_BS_PARABOLA : kv_conic_type(w);
        return kv_bs_conic_arc(a.P, S, e.P, w, &lo, &hi, d, type);
    }
    // Bounds the recursion where halving never yields an acceptable piece, such as at a corner.
    // The range is then left out, like a degenerate one.
    if (depth >= 30) {
        fit->status = 2;
        return nullptr;
    }
    KV_SPLINE* left = fit_piece(fit, t0, tm, depth + 1);
    if (fit->status == 1) {
        kv_bs_free(&left);
        return nullptr;
    }
    KV_SPLINE* right = fit_piece(fit, tm, t1, depth + 1);
    if (fit->status == 1) {
        kv_bs_free(&left);
        kv_bs_free(&right);
        return nullptr;
    }
    // A half that was left out comes back null, and the other stands for the whole range; both may
    // be null.
    if (!left) return right;
    if (right && kv_bs_join(left, &right) < 0) kv_bs_free(&right);
    kv_bs_set_box(left);
    return left;
}

}  // namespace

KV_SPLINE* kv_bs_conic_fit(KV_CONIC_FIT* fit)
{
    if (!fit) return nullptr;
    fit->status = 0;
    // Refused arguments return null with status 0, so callers must test the pointer as well.
    // Status 2 remains set when no piece at all could be built.
    if (!fit->eval || (fit->d != 2 && fit->d != 3) || fit->t0 == fit->t1) return nullptr;
    KV_SPLINE* bs = fit_piece(fit, fit->t0, fit->t1, 0);
    if (bs && fit->status == 2)
        fit->status = 0;  // a degenerate piece was left out, the rest stands
    return bs;
}
