// meshnurb.cpp - NURBS curves to polylines by tolerance.
//
// A span is flat enough when its chord is short enough, its end and middle
// tangents agree within the angle, and its middle point lies within the
// distance and ratio tolerances of the chord; at the top level the whole
// split control polygon must also run along the chord, so a span that
// doubles back on itself between the three points looked at is halved.
#include "gk/meshnurb.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "gk/arc_length.h"
#include "gk/error.h"
#include "gk/gk_alloc.h"
#include "gk/nurb.h"
#include "gk/nurb_ev.h"
#include "gk/nurb_knot.h"
#include "gk/polyline.h"
#include "gk/scratch.h"

namespace {

// Turns NURBS curves into polylines. Each knot span becomes a homogeneous Bezier piece at the
// front of a shared workspace, has its ends and weights put in order, and is halved recursively
// until flat; points are appended in rising parameter order, each piece adding only its end.
// Afterwards the new points are thinned, and where segment lengths differ too much they are
// dropped and made again at equal arc length. The same equal-length path is taken directly when
// the caller gives a segment count.
constexpr int kMaxDepth = 6;
// As large as an int gets, so that the count test in the subdivision sets no practical limit here.
constexpr int kMaxCount = 0x7FFFFFFF;
// A uniform redo never asks for more than this many points.
constexpr double kMaxUniformPoints = 1000000.0;

double dot(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// A zero vector stays zero. Its dot product with other tangents is then 0, which fails the angle
// test whenever a limit below 90 degrees is set.
void unit_meshnurb(double* V)
{
    const double l = std::sqrt(dot(V, V));
    if (l > 0.0)
        for (int i = 0; i < 3; ++i) V[i] /= l;
}

// The point of a homogeneous 4-vector, or its direction when w is 0.
void euclid_meshnurb(const double* H, double* P)
{
    const double w = H[3] != 0.0 ? H[3] : 1.0;
    for (int i = 0; i < 3; ++i) P[i] = H[i] / w;
}

// Appends a point computed in three coordinates to a polyline of any dim.
int append3(GK_POLYLINE_WORK* mb, double t, const double* P, const double* T)
{
    const int dim = mb->pPolyline->dim;
    // The fast path passes the vectors straight on. Other dimensions drop the surplus coordinates
    // or fill the missing ones with zeros.
    if (dim == 3) return GK_AppendPolylinePoint(&t, P, T, mb->pPolyline);
    GkScratch<16> buf(2 * static_cast<std::size_t>(dim));
    if (!buf.ok()) return GK_OUT_OF_MEMORY;
    double* p = buf.get();
    double* q = p + dim;
    for (int i = 0; i < dim; ++i) {
        p[i] = i < 3 ? P[i] : 0.0;
        q[i] = i < 3 ? T[i] : 0.0;
    }
    return GK_AppendPolylinePoint(&t, p, q, mb->pPolyline);
}

// Whether the curve's range [t0, t1] is usable; else the whole domain.
void resolve_range(const GK_NURB* nurb, double* t0, double* t1)
{
    double d0, d1;
    GK_GetNurbDomain(nurb, &d0, &d1);
    // A range that sticks out is not clipped but replaced: 0.5 to 1.2 on the domain 0 to 1 becomes
    // 0 to 1.
    if (*t1 <= *t0 || *t0 < d0 || *t1 > d1) {
        *t0 = d0;
        *t1 = d1;
    }
}

// Adapter that gives the point evaluator the callback form the thinning step expects.
int curve_point(const void* curve, double t, double* P)
{
    return GK_EvNurbPoint(static_cast<const GK_NURB*>(curve), 0, t, P);
}

// Turns a tolerance into its square for comparison with squared lengths. Zero becomes 1e300, which
// in practice means no limit.
double square_or_none(double v)
{
    const double s = v * v;
    return s > 0.0 ? s : 1e300;
}

}  // namespace

int GK_SubdivideBezierToPolyline(double t0, double t1, const double* P0, const double* P1,
                                 const double* T0, const double* T1, GK_POLYLINE_WORK* pMB,
                                 int order, int depth, int src, int next_free)
{
    GK_POLYLINE_WORK* mb = pMB;
    const int n = order;
    // src, next_free and Blength count points of four doubles, not doubles. This level takes 2n -
    // 1 points from next_free on.
    double(*Q)[4] = reinterpret_cast<double(*)[4]>(mb->B + 4 * next_free);
    // De Casteljau with both halves kept: the left half ends up in Q[0 ..
    // n-1], the right half in Q[n-1 .. 2n-2].
    std::memmove(Q + n - 1, mb->B + 4 * src, 4 * n * sizeof(double));
    // With n = 3 and points a, b, c at Q[2..4], the first pass saves a in Q[0] and leaves ab, bc,
    // c; the second saves ab in Q[1] and leaves the middle point in Q[2]. That point belongs to
    // both halves.
    for (int r = 1; r < n; ++r) {
        std::memcpy(Q[r - 1], Q[n - 1], sizeof Q[0]);
        for (int j = 0; j <= n - 1 - r; ++j)
            for (int c = 0; c < 4; ++c) Q[n - 1 + j][c] = 0.5 * (Q[n - 1 + j][c] + Q[n + j][c]);
    }
    const double* M = Q[n - 1];
    const double w = M[3];
    double Pm[3], Tm[3], A[3], Bp[3];
    if (w != 0.0) {
        euclid_meshnurb(M, Pm);
    } else {
        // A middle point at infinity has no coordinates, so the chord's middle is used. The
        // flatness test requires w > 0 and therefore still splits such a span if depth and room
        // allow.
        for (int i = 0; i < 3; ++i) Pm[i] = 0.5 * (P0[i] + P1[i]);
    }
    euclid_meshnurb(Q[n - 2], A);
    euclid_meshnurb(Q[n], Bp);
    // The neighbours of the middle point in the split polygon lie on the tangent there, so their
    // difference gives its direction without evaluating a derivative.
    for (int i = 0; i < 3; ++i) Tm[i] = Bp[i] - A[i];
    unit_meshnurb(Tm);
    const double tm = 0.5 * (t0 + t1);

    bool flat = mb->pPolyline->count >= mb->max_count;
    if (!flat) {
        double D[3], V[3];
        for (int i = 0; i < 3; ++i) {
            D[i] = P1[i] - P0[i];
            V[i] = Pm[i] - 0.5 * (P0[i] + P1[i]);
        }
        const double dd = dot(D, D);
        // Coincident ends give dd = 0 and are never flat by this test, so a closed loop is split
        // rather than reduced to one point; the check also comes before the divisions by dd.
        flat = dd > 0.0 && dd < mb->length2 && w > 0.0 && dot(T0, T1) >= mb->cos_angle &&
               dot(T0, Tm) >= mb->cos_angle && dot(T1, Tm) >= mb->cos_angle;
        if (flat) {
            const double vd = dot(V, D);
            const double off2 = dot(V, V) - vd * vd / dd;
            // V starts at the chord's middle, so the first condition keeps the middle point's foot
            // within the middle half: on a chord of length 4, between 1 and 3. off2 is the squared
            // distance from the chord's line, and ratio2 * dd turns the height-to-length ratio
            // into a squared height.
            flat = std::fabs(vd) <= 0.25 * dd && off2 <= mb->distance2 && off2 <= mb->ratio2 * dd;
        }
        // The three points can all sit on the chord while the span loops
        // away between them: at the top level the polygon must follow too.
        double previous = 0.0;
        // Projections on the chord may not step back or pass its end, and each polygon point meets
        // the same distance limits. Positive weights are required because only then does the curve
        // stay within the hull of its control points.
        for (int j = 1; flat && depth == 0 && j < 2 * n - 2; ++j) {
            if (!(Q[j][3] > 0.0)) {
                flat = false;
                break;
            }
            double X[3];
            euclid_meshnurb(Q[j], X);
            for (int i = 0; i < 3; ++i) X[i] -= P0[i];
            const double pr = dot(X, D);
            const double off2 = dot(X, X) - pr * pr / dd;
            flat = pr >= previous && pr <= dd && off2 <= mb->distance2 && off2 <= mb->ratio2 * dd;
            previous = pr;
        }
    }
    // Only the end is appended; the start is already there, from the piece before or from the
    // caller.
    if (flat) return append3(mb, t1, P1, T1);
    const int in_use = next_free + 2 * n - 1;
    // Without room for another split, or at the depth limit, the middle and the end are emitted
    // untested. With a depth limit of 6 and enough room, a span gives at most 64 pieces of two
    // segments, 128 in all.
    if (mb->Blength < in_use + 2 * n || depth >= mb->max_depth) {
        const int rc = append3(mb, tm, Pm, Tm);
        return rc < 0 ? rc : append3(mb, t1, P1, T1);
    }
    const int rc = GK_SubdivideBezierToPolyline(t0, tm, P0, Pm, T0, Tm, mb, n, depth + 1,
                                                next_free, in_use);
    if (rc < 0) return rc;
    // The left half must be finished first, both for point order and because both calls use the
    // space from in_use on. The right half lies below in_use, so the left call does not overwrite
    // it.
    return GK_SubdivideBezierToPolyline(tm, t1, Pm, P1, Tm, T1, mb, n, depth + 1,
                                        next_free + n - 1, in_use);
}

int GK_BezierToPolyline(int order, double t0, double t1, int first, GK_POLYLINE_WORK* pMB)
{
    GK_POLYLINE_WORK* mb = pMB;
    // The span itself takes order points and its first split 2 * order - 1 more, so 3 * order is
    // the least workspace that works.
    if (order < 2 || 3 * order > mb->Blength)
        return GK_ILLEGAL("order < 2 || 3*order > pMB->Blength");
    double(*B)[4] = reinterpret_cast<double(*)[4]>(mb->B);
    auto zero = [](const double* h) { return h[0] == 0.0 && h[1] == 0.0 && h[2] == 0.0 && h[3] == 0.0; };
    // A zero end point is a common factor of the homogeneous span: divide
    // it out by lowering the degree.
    while (order > 1 && zero(B[0])) {
        // Dividing out t takes the factor (order - 1) / j; using order instead scales every point
        // alike, which homogeneous points ignore. For order 3 the remaining two points get factors
        // 3 and 1.5, the same 2 to 1 as the exact ones.
        for (int j = 1; j < order; ++j)
            for (int c = 0; c < 4; ++c) B[j - 1][c] = B[j][c] * order / j;
        --order;
    }
    while (order > 1 && zero(B[order - 1])) {
        for (int j = 0; j + 1 < order; ++j)
            for (int c = 0; c < 4; ++c) B[j][c] = B[j][c] * order / (order - j);
        --order;
    }
    if (order < 2) return GK_ILLEGAL("order < 2");
    // Negating every coordinate leaves the projected curve unchanged and gives the positive
    // weights that the later tests expect.
    if (B[0][3] < 0.0 && B[order - 1][3] < 0.0)
        for (int j = 0; j < order; ++j)
            for (int c = 0; c < 4; ++c) B[j][c] = -B[j][c];
    // A zero end weight has no finite end point, and ends of opposite sign mean that the weight
    // passes through zero in between.
    if (B[0][3] <= 0.0 || B[order - 1][3] <= 0.0)
        return GK_ILLEGAL("B[0][3] <= 0.0 || B[order-1][3] <= 0.0");

    double P0[3], P1[3], T0[3], T1[3];
    euclid_meshnurb(B[0], P0);
    euclid_meshnurb(B[order - 1], P1);
    if (order == 2) {
        for (int i = 0; i < 3; ++i) T0[i] = P1[i] - P0[i];
        unit_meshnurb(T0);
        std::memcpy(T1, T0, sizeof T0);
    } else {
        double X[3];
        euclid_meshnurb(B[1], X);
        // A control point of weight 0 is already a direction, so it serves as the tangent itself;
        // at the far end it is negated, because the curve arrives from there.
        for (int i = 0; i < 3; ++i) T0[i] = B[1][3] != 0.0 ? X[i] - P0[i] : B[1][i];
        euclid_meshnurb(B[order - 2], X);
        for (int i = 0; i < 3; ++i) T1[i] = B[order - 2][3] != 0.0 ? P1[i] - X[i] : -B[order - 2][i];
        unit_meshnurb(T0);
        unit_meshnurb(T1);
    }
    // Left out when the polyline already ends at this point, as it does for the spans after the
    // first.
    if (first) {
        const int rc = append3(mb, t0, P0, T0);
        if (rc < 0) return rc;
    }
    if (order > 2)
        return GK_SubdivideBezierToPolyline(t0, t1, P0, P1, T0, T1, mb, order, 0, 0, order);

    double D[3];
    for (int i = 0; i < 3; ++i) D[i] = P1[i] - P0[i];
    const double dd = dot(D, D);
    if (dd > mb->length2) {
        // A line of length 10 with limit 3 gives ceil(3.33) = 4 pieces of 2.5, so no piece exceeds
        // the limit.
        const int n = static_cast<int>(std::ceil(std::sqrt(dd / mb->length2)));
        for (int k = 1; k < n; ++k) {
            const double f = double(k) / n;
            double X[3];
            for (int i = 0; i < 3; ++i) X[i] = P0[i] + f * D[i];
            const int rc = append3(mb, t0 + f * (t1 - t0), X, T1);
            if (rc < 0) return rc;
        }
    }
    return append3(mb, t1, P1, T1);
}

// Makes n * m pieces of equal arc length. With m = 1 the points go straight to the output; with a
// larger m each group of m pieces is thinned by the tolerances before it is appended.
int GK_NurbToPolylineUniform(const GK_NURB* pNurb, double t0, double t1, int first, int n, int m,
                             double angle, double ratio, double distance, double length,
                             GK_POLYLINE* pPolyline)
{
    if (!nurb_is_valid(pNurb) || !pPolyline || n < 1 || m < 1)
        return GK_ILLEGAL("!pNurb || !pPolyline || n < 1 || m < 1");
    GK_POLYLINE* out = pPolyline;
    if (out->count == 0) out->dim = pNurb->dim;
    if (out->dim != pNurb->dim) return GK_ILLEGAL("pPolyline->dim > 0 && pPolyline->dim != pNurb->dim");
    resolve_range(pNurb, &t0, &t1);
    const int N = n * m;
    double tol = 0.05 / (N + 1);
    if (tol < 0.00001) tol = 0.00001;
    if (tol > 0.01) tol = 0.01;
    // Holds the fractions of the length first and then, overwritten in place, the parameters found
    // for them.
    double* s = static_cast<double*>(gk_alloc((N + 1) * sizeof(double)));
    if (!s) return GK_OUT_OF_MEMORY;
    for (int i = 0; i < N; ++i) s[i] = double(i) / N;
    s[N] = 1.0;
    int rc = GK_ArcLengthPointsOnNurb(pNurb, t0, t1, N + 1, s, tol, s, nullptr);
    if (rc > 0) rc = GK_SUCCESS;  // a target not pinned down is still a good point

    const int dim = pNurb->dim;
    GkScratch<16> buf(2 * static_cast<std::size_t>(dim));
    GK_POLYLINE group;
    GK_InitPolyline(dim, &group);
    int hint = 0;
    // Each evaluation starts its span search from the last one found, which suits rising
    // parameters. The last point is evaluated from the left so that its tangent belongs to the
    // curve before the end.
    auto point = [&](int i, GK_POLYLINE* into) {
        const int span =
            GK_EvNurbUnitTangent(pNurb, hint, s[i], i == N ? -1 : 1, buf.get(), buf.get() + dim);
        if (span < 0) return span;
        hint = span;
        return GK_AppendPolylinePoint(&s[i], buf.get(), buf.get() + dim, into);
    };
    if (rc == GK_SUCCESS && !buf.ok()) rc = GK_OUT_OF_MEMORY;
    if (rc == GK_SUCCESS && m == 1) {
        if (first) rc = point(0, out);
        // A parameter that does not advance is skipped, so that no repeated point gets in.
        for (int i = 1; rc == GK_SUCCESS && i <= N; ++i)
            if (s[i] > s[i - 1]) rc = point(i, out);
    } else if (rc == GK_SUCCESS) {
        // Neighbouring groups share their joint: n = 2 and m = 3 give points 0 to 3 and 3 to 6.
        // The last argument of the append is 0 only for the first group with first set, which
        // keeps the shared point from appearing twice.
        for (int g = 0; rc == GK_SUCCESS && g < N; g += m) {
            group.count = 0;
            for (int i = g; rc == GK_SUCCESS && i <= g + m; ++i) rc = point(i, &group);
            if (rc != GK_SUCCESS) break;
            GK_ReducePolyline(angle, ratio, distance, length, 0, group.count, &group);
            rc = GK_AppendPolyline(out, &group, g == 0 && first ? 0 : 1);
        }
    }
    GK_FreePolyline(&group);
    gk_free(s);
    return rc;
}

int GK_NurbToPolyline(const GK_NURB* pNurb, double t0, double t1, int first, int n, int m,
                      double angle, double ratio, double uniformity, double distance,
                      double length, GK_POLYLINE* pPolyline)
{
    GK_POLYLINE* out = pPolyline;
    if (!out || out->dim < 0 || out->count < 0)
        return GK_ILLEGAL("!pPolyline || pPolyline->dim < 0 || pPolyline->count < 0");
    if (!nurb_is_valid(pNurb)) return GK_ILLEGAL("!pNurb");
    if (out->dim > 0 && out->dim != pNurb->dim)
        return GK_ILLEGAL("pPolyline->dim > 0 && pPolyline->dim != pNurb->dim");
    out->dim = pNurb->dim;
    // An explicit segment count bypasses the subdivision altogether.
    if (n > 0)
        return GK_NurbToPolylineUniform(pNurb, t0, t1, first, n, m > 0 ? m : 1, angle, ratio,
                                        distance, length, out);
    double u = uniformity;
    if (u < 1.0)
        u = 0.0;
    else if (u < std::sqrt(2.0))
        u = std::sqrt(2.0);

    GK_POLYLINE_WORK mb{};
    // Takes a smaller workspace when memory is short. The size limits the order: 128 points allow
    // order 42 (126 points) but not 43.
    for (int points : {512, 256, 128}) {
        mb.B = static_cast<double*>(gk_alloc(4 * points * sizeof(double)));
        mb.Blength = points;
        if (mb.B) break;
    }
    if (!mb.B) {
        GK_ERROR("OUT_OF_MEMORY: MB.B = NULL");
        return GK_OUT_OF_MEMORY;
    }
    // Outside the open range 0 to pi the cosine becomes 0, which still refuses tangents more than
    // 90 degrees apart.
    mb.cos_angle = angle > 0.0 && angle < GK_PI ? std::cos(angle) : 0.0;
    mb.ratio2 = square_or_none(ratio);
    mb.distance2 = square_or_none(distance);
    mb.length2 = square_or_none(length);
    mb.max_depth = kMaxDepth;
    mb.max_count = kMaxCount;
    mb.pPolyline = out;
    resolve_range(pNurb, &t0, &t1);

    const int order = pNurb->order, cvdim = pNurb->dim + pNurb->is_rat;
    // Points already in the polyline belong to the caller; thinning and a possible redo begin at
    // this index.
    const int start = out->count;
    int rc = GK_SUCCESS;
    bool first_span = true;
    for (int s = 0; rc == GK_SUCCESS && s <= pNurb->cv_count - order; ++s) {
        const double ka = pNurb->knot[order - 2 + s], kb = pNurb->knot[order - 1 + s];
        // A range that reaches into a span by less than this tiny share of its width is ignored,
        // which avoids sliver pieces from rounding. Knots rise, so the first span beyond t1 ends
        // the loop, while spans of no width or before t0 are passed over.
        const double eps = (kb - ka) * GK_SQRT_EPSILON;
        if (ka + eps >= t1) break;
        if (kb == ka || kb - eps <= t0) continue;
        if (3 * order <= mb.Blength) {
            for (int j = 0; j < order; ++j) {
                // Curves of any dimension are widened to x, y, z, w: missing coordinates are 0 and
                // a non-rational curve gets weight 1, so one subdivision routine serves them all.
                const double* cv = pNurb->cv + static_cast<std::size_t>(s + j) * cvdim;
                double* h = mb.B + 4 * j;
                for (int c = 0; c < 3; ++c) h[c] = c < pNurb->dim ? cv[c] : 0.0;
                h[3] = pNurb->is_rat ? cv[pNurb->dim] : 1.0;
            }
            rc = GK_ConvertSpanToBezier(4, order, mb.B, pNurb->knot + s, ka > t0 ? ka : t0,
                                        kb < t1 ? kb : t1);
        }
        // An order too large for the workspace is refused here, untouched.
        if (rc == GK_SUCCESS)
            rc = GK_BezierToPolyline(order, ka > t0 ? ka : t0, kb < t1 ? kb : t1,
                                     first_span ? first : 0, &mb);
        first_span = false;
    }
    gk_free(mb.B);
    // Thinning looks at the curve between the points too: a merged chord
    // is held to the same middle-point test as a subdivided piece.
    if (rc == GK_SUCCESS && out->count > start && order < pNurb->cv_count)
        reduce_polyline_on_curve(angle, ratio, distance, length, start, out->count, out,
                                 curve_point, pNurb);

    if (rc == GK_SUCCESS && u >= 1.0) {
        // Only this call's points (and the joint before them) count.
        const int from = first || start == 0 ? start : start - 1;
        // A view into the same arrays, shifted to the first point that counts. It owns nothing and
        // must not be freed or appended to.
        GK_POLYLINE made = *out;
        made.count = out->count - from;
        made.t = out->t ? out->t + from : nullptr;
        made.P = out->P + static_cast<std::size_t>(from) * out->dim;
        made.T = out->T ? out->T + static_cast<std::size_t>(from) * out->dim : nullptr;
        int lo = 0, hi = 0;
        double total = 0.0;
        if (made.count >= 2 && GK_GetPolylineSegmentExtremes(&made, &lo, &hi) == GK_SUCCESS &&
            GK_LengthPolyline(&made, &total) == GK_SUCCESS) {
            const int dim = out->dim;
            double shortest = 0.0, longest = 0.0;
            for (int i = 0; i < dim; ++i) {
                const double a = made.P[(lo + 1) * dim + i] - made.P[lo * dim + i];
                const double b = made.P[(hi + 1) * dim + i] - made.P[hi * dim + i];
                shortest += a * a;
                longest += b * b;
            }
            shortest = std::sqrt(shortest);
            longest = std::sqrt(longest);
            if (shortest > 0.0 && u * shortest < longest) {
                // For shortest 1, total 30 and uniformity 3, h is 3: 10 segments with 3 pieces
                // each. Below 2 the shortest segment itself is the step, and the rounded-down
                // factor gives one piece per segment.
                const double h = u < 2.0 ? shortest : u * shortest;
                const double segments = std::ceil(total / h);
                const double mm = std::floor(u);
                // One tiny segment would ask for an unbounded number of
                // points: keep the adaptive result then.
                const double limit = std::fmin(kMaxUniformPoints, 64.0 * made.count);
                if (segments * mm <= limit) {
                    // Setting the count back discards this call's points, joint excepted, and the
                    // equal-length version is written in their place.
                    out->count = start;
                    rc = GK_NurbToPolylineUniform(pNurb, t0, t1, first, int(segments), int(mm),
                                                  angle, ratio, distance, length, out);
                }
            }
        }
    }
    GK_CompactPolyline(out);
    return rc;
}
