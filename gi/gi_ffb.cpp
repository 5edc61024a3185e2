// gi_ffb.cpp - ffb: the edge chains, their ranges, the five section shapes
// and the two-rail sweep between the chains.
#include "gi/gi_ffb.h"

#include "core/remembered.h"
#include "gi/gi_util.h"
#include "gk/gk_alloc.h"
#include "gk/gkmath.h"
#include "gk/nurb.h"
#include "gk/nurb_op.h"
#include "gk/sweep.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_improve.h"
#include "kv/construct/curve/kv_reparam.h"
#include "kv/construct/kv_convert.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/topology/kv_access.h"
#include "view/getobj.h"
#include "view/giobjects.h"
#include "view/giprompts.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

// Stored between runs; negatives are reset to "Smooth" when asked.
int s_ffb_end_type = 3;
int s_ffb_shape_type = 3;
const RememberedAnswers kFfbRemembered(s_ffb_end_type, s_ffb_shape_type);

// Both questions in ffb draw on this list: the end type is offered the first four words, the shape
// type all five. The order must match the table in GI_FfbSectionFunc, since the answer's index is
// used there directly.
const char* const kFfbWords[] = {"PLanar", "PErpendicular", "Chord", "Smooth", "Natural"};

double DotFfb(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The products are held in x, y and z before c is written, so c may be the same array as a or b.
void CrossFfb(const double* a, const double* b, double* c)
{
    const double x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2],
                 z = a[0] * b[1] - a[1] * b[0];
    c[0] = x;
    c[1] = y;
    c[2] = z;
}

// Normalises in place: false (unchanged) for a zero vector.
bool UnitFfb(double* v)
{
    const double l = std::sqrt(DotFfb(v, v));
    if (!(l > 0.0)) return false;
    for (int k = 0; k < 3; ++k) v[k] /= l;
    return true;
}

double Dist2Ffb(const double* a, const double* b)
{
    double s = 0;
    for (int k = 0; k < 3; ++k) s += (a[k] - b[k]) * (a[k] - b[k]);
    return s;
}

// Control points as Euclidean points; rational ones keep their weights.
int StrideFfb(const GK_NURB* c)
{
    return 3 + (c->is_rat ? 1 : 0);
}

double WeightFfb(const GK_NURB* c, int i)
{
    return c->is_rat ? c->cv[(size_t)i * 4 + 3] : 1.0;
}

void GetCvFfb(const GK_NURB* c, int i, double* P)
{
    const double* q = c->cv + (size_t)i * StrideFfb(c);
    // A rational point is stored multiplied by its weight. A zero weight would divide by zero, so
    // such a point is read as its raw coordinates.
    const double w = c->is_rat && q[3] != 0.0 ? q[3] : 1.0;
    for (int k = 0; k < 3; ++k) P[k] = q[k] / w;
}

void SetCvFfb(GK_NURB* c, int i, const double* P)
{
    double* q = c->cv + (size_t)i * StrideFfb(c);
    // The point moves and its weight stays: with a weight of 2, a coordinate of 3 is stored as 6.
    const double w = c->is_rat ? q[3] : 1.0;
    for (int k = 0; k < 3; ++k) q[k] = P[k] * w;
}

bool UsableSectionFfb(const GK_NURB* s)
{
    return s && s->cv && s->knot && s->dim == 3 && s->cv_count >= 4 && s->order >= 3;
}

// The sweep's own end sections are never touched.
bool SweepEndFfb(const GI_FFB* f, double t1, double t2)
{
    // In mode 0 GI_FfbEndSection is building an end section through the same shape functions, so
    // nothing may be skipped then. GI_FfbBuild switches to mode 1 once both end sections exist.
    if (f->sweep_mode != 1) return false;
    // The match is exact and needs both rails at the same end; a pair of parameters that differs
    // by rounding is shaped like an inner section.
    return (t1 == f->chain[0].start && t2 == f->chain[1].start) ||
           (t1 == f->chain[0].end && t2 == f->chain[1].end);
}

// Legs and curvatures at both ends: cv[1] = cv[0] + L0, cv[n-2] = cv[n-1] + L1.
void LegsFfb(GK_NURB* s, const double* L0, const double* L1, const double* K0, const double* K1)
{
    // The legs go in before the curvatures because GI_SetEndCurvature reads the second point to
    // find the end's first derivative. The caller must already have the end points in place, as
    // the legs are measured from them.
    const int n = s->cv_count;
    double E[3], Q[3];
    GetCvFfb(s, 0, E);
    for (int k = 0; k < 3; ++k) Q[k] = E[k] + L0[k];
    SetCvFfb(s, 1, Q);
    GetCvFfb(s, n - 1, E);
    for (int k = 0; k < 3; ++k) Q[k] = E[k] + L1[k];
    SetCvFfb(s, n - 2, Q);
    GI_SetEndCurvature(s, 0, K0, 0.0);
    GI_SetEndCurvature(s, 1, K1, 0.0);
}

// Point of the chain curve at t and the closest (u, v) and unit normal of
// the surface under the node at t's seam parameter.
int ChainPointFfb(GI_FFB* f, int i, double t, double* P, double* uv, double* N,
                  KV_SURFACE** srf)
{
    GI_EDGECHAIN* c = &f->chain[i];
    // The curve is evaluated at t itself, but the nodes keep the ranges they had before a closed
    // chain was restarted, so the lookup of the surface has to go through the seam.
    KV_SURFACE* s = GI_FfbSurfaceAt(c, GI_FfbSeamParam(c, t));
    if (!s || !c->curve) return -1;
    double T[3];
    if (kv_eval1_tan_curv(t, c->curve, 1, P, T, nullptr) < 0) return -1;
    if (kv_srf_closest_param(s, P, 0, uv) < 0) return -1;
    if (kv_srf_normal(uv[0], uv[1], s, 0, N) < 0) return -1;
    *srf = s;
    return 0;
}

// A leg is a quarter of the distance between the two rail points: points 8 apart give legs of 2.
double LegFfb(const double* P1, const double* P2)
{
    return std::sqrt(Dist2Ffb(P1, P2)) / 4.0;
}

}  // namespace

// ------------------------------------------------------------ curvature

int GI_SetEndCurvature(GK_NURB* c, int end, const double* K, double along)
{
    // Moves just the third control point from the given end. The end point and the leg fix
    // position and tangent, and the third point is then solved so that the curvature vector there
    // is K. Nothing is changed when -1 is returned.
    if (!c || !c->cv || !c->knot || !K || c->dim != 3 || c->order < 3 || c->cv_count < 3) return -1;
    const int p = c->order - 1, n = c->cv_count;
    const double* k = c->knot;
    double d1, d2, d3;
    int i0, i1, i2;
    if (end == 0) {
        // The stored knot vector lacks the first and last knot of the full one, so a curve of
        // order 6 with 6 points has 10 knots. With five 0s and five 1s, all three spans here are
        // 1.
        d1 = k[p] - k[0];
        d2 = k[p + 1] - k[1];
        d3 = k[p] - k[1];
        i0 = 0, i1 = 1, i2 = 2;
    } else {
        // Counted in the full vector, knot i is stored at i - 1; the indices below already contain
        // that shift and mirror the three spans of the start.
        const int m = n + p;  // index of the last knot of the full vector
        d1 = k[m - 2] - k[m - p - 2];
        d2 = k[m - 3] - k[m - p - 3];
        d3 = k[m - 3] - k[m - p - 2];
        i0 = n - 1, i1 = n - 2, i2 = n - 3;
    }
    // Each span is divided by below. Written as a negated comparison, the test also rejects a NaN.
    if (!(d1 > 0.0) || !(d2 > 0.0) || !(d3 > 0.0)) return -1;
    const double w0 = WeightFfb(c, i0), w1 = WeightFfb(c, i1), w2 = WeightFfb(c, i2);
    if (w0 == 0.0 || w1 == 0.0 || w2 == 0.0) return -1;
    // These are the factors of the derivative formulas: a and g for the first differences of the
    // points, dl for the difference of those differences. For the knots in GI_FfbEndSection they
    // are 5, 5 and 4.
    const double a = p / d1, g = p / d2, dl = (p - 1) / d3;
    double P0[3], P1[3], L[3], D1[3];
    GetCvFfb(c, i0, P0);
    GetCvFfb(c, i1, P1);
    for (int j = 0; j < 3; ++j) {
        L[j] = P1[j] - P0[j];
        D1[j] = a * w1 / w0 * L[j];
    }
    const double d1sq = DotFfb(D1, D1);
    // A leg of zero length gives no tangent, so no curvature can be set; the third point then
    // stays where it was.
    if (!(d1sq > 0.0)) return -1;
    // The homogeneous derivatives at the end solved for the third point
    // with C'' = |C'|^2 K + along U, U the unit leg.
    const double d1len = std::sqrt(d1sq);
    double P2[3];
    for (int j = 0; j < 3; ++j) {
        // The part of the second derivative across the curve is the squared speed times K; `along`
        // adds a part in the leg's direction, which leaves the curvature unchanged. The shape
        // functions here pass 0 for it through LegsFfb.
        const double D2 = d1sq * K[j] + along * D1[j] / d1len;
        // With unit weights, `along` 0 and the knots of GI_FfbEndSection this becomes P0 + 2L +
        // 1.25 |L|^2 K: D1 is 5L, so d1sq is 25 |L|^2, and dl * g is 20. For L = (2,0,0) and K =
        // (0,0.1,0) the third point is P0 + (4,0.5,0).
        P2[j] = P0[j] + (w0 * D2 + dl * (g + a) * w1 * L[j] + 2.0 * a * (w1 - w0) * D1[j]) / (dl * g * w2);
    }
    SetCvFfb(c, i2, P2);
    return 0;
}

int GI_FfbNormalCurvature(KV_SURFACE* srf, const double* uv, const double* d, const double* N,
                          double* K)
{
    // K is cleared first because the shape functions ignore the return value: when the surface
    // cannot be evaluated, the section simply gets zero curvature at that end.
    K[0] = K[1] = K[2] = 0.0;
    if (!srf) return -1;
    double P[3], Su[3], Sv[3], Suu[3], Suv[3], Svv[3];
    if (kv_eval2_2(uv[0], uv[1], srf, P, Su, Sv, Suu, Suv, Svv) < 0) return -1;
    if (GK_EvNormalCurvature(Su, Sv, Suu, Suv, Svv, N, d, K) != 0) {
        // The failed call may have written part of K, so it is cleared again to keep the rule that
        // a failure means zero.
        K[0] = K[1] = K[2] = 0.0;
        return -1;
    }
    return 0;
}

// ------------------------------------------------------------ frames

double GI_FfbSeamParam(const GI_EDGECHAIN* c, double t)
{
    // Turns a parameter of the restarted chain curve back into one of the chain as it was picked,
    // which is what the nodes' ranges refer to. An unrestarted chain has seam 0.
    const double s = c->seam;
    double d[2] = {0.0, 0.0};
    if (c->curve) kv_domain(c->curve, d);
    if (t >= 0) {
        // With a domain of [0, 10] and seam 4, t = 7 gives 11, which wraps to 1; t = 3 gives 7.
        double r = t + s;
        if (r > d[1]) r -= d[1];
        return r;
    }
    // RailFfb negates the range of a rail it reverses, so t is negative there. With a domain of
    // [-10, 0] and seam 4, t = -7 gives -11, which wraps to -1; GI_FfbNodeAt and GI_FfbEdgeParam
    // then take the absolute value.
    double r = t - s;
    if (r < d[0]) r -= d[0];
    return r;
}

GI_CHAINNODE* GI_FfbNodeAt(const GI_EDGECHAIN* c, double t)
{
    if (!c || !c->nodes) return nullptr;
    // The sign only marks a reversed rail, while the nodes' ranges run upwards from 0.
    const double x = std::fabs(t);
    GI_CHAINNODE* last = c->nodes;
    for (GI_CHAINNODE* n = c->nodes; n; n = n->next) {
        // Both bounds are inclusive, so a joint belongs to the earlier node: with ranges [0, 3]
        // and [3, 7], 3 finds the first. A parameter before the chain gets the first node and one
        // after it the last, so rounding at the ends still finds a face.
        if (n->start <= x && x <= n->end) return n;
        last = n;
    }
    return x < c->nodes->start ? c->nodes : last;
}

double GI_FfbEdgeParam(const GI_CHAINNODE* node, double t)
{
    const double x = std::fabs(t);
    double d[2] = {0.0, 0.0};
    kv_domain(node->edge, d);
    const double len = node->end - node->start;
    // The fraction of the node's range is carried over linearly to the edge's own domain; a node
    // without length maps to its beginning.
    const double f = len != 0.0 ? (x - node->start) / len : 0.0;
    const int rev = node->edge->revedge == 1;
    // `reversed` is relative to the 3-D curve, and so is the edge's own flag: when they agree, the
    // edge runs with the chain. For a node [2, 6] and an edge domain [0, 1], t = 3 gives 0.25 when
    // they agree and 0.75 when they differ.
    return node->reversed == rev ? d[0] + f * (d[1] - d[0]) : d[1] - f * (d[1] - d[0]);
}

KV_SURFACE* GI_FfbSurfaceAt(const GI_EDGECHAIN* c, double t)
{
    GI_CHAINNODE* n = GI_FfbNodeAt(c, t);
    return n && n->face ? n->face->srf : nullptr;
}

int GI_FfbFrames(GI_FFB* f, const double* t, double (*P)[3], double (*T)[3], double (*N)[3],
                 double (*B)[3], double (*uv)[2], KV_FACE** F)
{
    for (int i = 0; i < 2; ++i) {
        // The frame is taken from the trimmed edge itself rather than from the joined chain curve,
        // so it belongs to the face that supplies the normal and, later, the curvature.
        GI_EDGECHAIN* c = &f->chain[i];
        GI_CHAINNODE* node = GI_FfbNodeAt(c, GI_FfbSeamParam(c, t[i]));
        if (!node || !node->edge || !node->face || !node->face->srf) return -1;
        F[i] = node->face;
        const double e = GI_FfbEdgeParam(node, GI_FfbSeamParam(c, t[i]));
        if (kv_eval1_tan_curv(e, node->edge, 1, P[i], T[i], nullptr) < 0) return -1;
        if (kv_srf_closest_param(node->face->srf, P[i], 0, uv[i]) < 0) return -1;
        if (kv_srf_normal(uv[i][0], uv[i][1], node->face->srf, 0, N[i]) < 0) return -1;
        // B lies in the surface's tangent plane at right angles to the edge. T follows the trimmed
        // edge's own direction and is not turned for a reversed node, so B's side does not depend
        // on the way the chain runs.
        CrossFfb(T[i], N[i], B[i]);
    }
    return 0;
}

// ------------------------------------------------------------ sections

// The frames at both ends of a section that is to be shaped: 1 when the section is left as it is
// (no sweep data, an unusable section or the sweep's end), -1 when a frame cannot be found.
struct EndsFfb {
    GI_FFB* f;
    double P[2][3], T[2][3], N[2][3], B[2][3], uv[2][2];
    KV_FACE* F[2];
};

static int SectionEndsFfb(void* user, double t1, double t2, const GK_NURB* s, EndsFfb& e)
{
    e.f = static_cast<GI_FFB*>(user);
    // The first two tests must come before SweepEndFfb, which reads through the pointer. All three
    // mean that the section is left as it is, which the callers report as success.
    if (!e.f || !UsableSectionFfb(s) || SweepEndFfb(e.f, t1, t2)) return 1;
    const double t[2] = {t1, t2};
    return GI_FfbFrames(e.f, t, e.P, e.T, e.N, e.B, e.uv, e.F) != 0 ? -1 : 0;
}


int GI_FfbPlanar(void* user, double t1, double t2, GK_NURB* s)
{
    // The legs are laid in one plane through the chord. Its normal A is the mean of the two edge
    // tangents with the chord's part removed, and each leg follows the line where that plane meets
    // the surface's tangent plane.
    EndsFfb e;
    if (const int rc = SectionEndsFfb(user, t1, t2, s, e); rc != 0) return rc < 0 ? -1 : 0;
    auto& P = e.P;
    auto& T = e.T;
    auto& N = e.N;
    auto& B = e.B;
    auto& uv = e.uv;
    auto& F = e.F;
    double D[3] = {P[1][0] - P[0][0], P[1][1] - P[0][1], P[1][2] - P[0][2]};
    UnitFfb(D);
    const double h = LegFfb(P[0], P[1]);
    // The two edges may run in opposite directions; without the flip, tangents (1,0,0) and
    // (-1,0,0) would add up to zero and leave no plane.
    if (DotFfb(T[0], T[1]) < 0)
        for (double& x : T[1]) x = -x;
    double A[3] = {T[0][0] + T[1][0], T[0][1] + T[1][1], T[0][2] + T[1][2]};
    UnitFfb(A);
    const double da = DotFfb(D, A);
    // Removing the chord's part makes A perpendicular to the chord, so the plane holds both rail
    // points. With D = (1,0,0) and A = (0.6,0.8,0), da is 0.6 and A becomes (0,0.8,0), then
    // (0,1,0) once normalised.
    for (int k = 0; k < 3; ++k) A[k] -= da * D[k];
    UnitFfb(A);
    double C[2][3], L[2][3], K[2][3];
    for (int i = 0; i < 2; ++i) {
        // A vector perpendicular to both A and the surface normal lies in the section's plane and
        // in the tangent plane at once. Its sign is arbitrary, so it is turned to the side of B.
        CrossFfb(A, N[i], C[i]);
        UnitFfb(C[i]);
        if (DotFfb(B[i], C[i]) < 0)
            for (double& x : C[i]) x = -x;
        for (int k = 0; k < 3; ++k) L[i][k] = h * C[i][k];
        GI_FfbNormalCurvature(F[i]->srf, uv[i], C[i], N[i], K[i]);
    }
    // The end points have to be placed first: LegsFfb reads them back to position the points next
    // to them.
    SetCvFfb(s, 0, P[0]);
    SetCvFfb(s, s->cv_count - 1, P[1]);
    LegsFfb(s, L[0], L[1], K[0], K[1]);
    return 0;
}

int GI_FfbPerpendicular(void* user, double t1, double t2, GK_NURB* s)
{
    EndsFfb e;
    if (const int rc = SectionEndsFfb(user, t1, t2, s, e); rc != 0) return rc < 0 ? -1 : 0;
    auto& P = e.P;
    auto& N = e.N;
    auto& B = e.B;
    auto& uv = e.uv;
    auto& F = e.F;
    const double h = LegFfb(P[0], P[1]);
    double L[2][3], K[2][3];
    for (int i = 0; i < 2; ++i) {
        // B is the direction across the edge within the tangent plane, so each leg leaves its own
        // edge at a right angle; the two legs need not lie in one plane.
        for (int k = 0; k < 3; ++k) L[i][k] = h * B[i][k];
        GI_FfbNormalCurvature(F[i]->srf, uv[i], B[i], N[i], K[i]);
    }
    SetCvFfb(s, 0, P[0]);
    SetCvFfb(s, s->cv_count - 1, P[1]);
    LegsFfb(s, L[0], L[1], K[0], K[1]);
    return 0;
}

int GI_FfbChord(void* user, double t1, double t2, GK_NURB* s)
{
    auto* f = static_cast<GI_FFB*>(user);
    if (!f || !UsableSectionFfb(s) || SweepEndFfb(f, t1, t2)) return 0;
    // Unlike the shapes that use GI_FfbFrames, this one needs no edge tangents, so it takes its
    // points from the chain curve.
    const double t[2] = {t1, t2};
    double P[2][3], N[2][3], uv[2][2];
    KV_SURFACE* S[2];
    for (int i = 0; i < 2; ++i)
        if (ChainPointFfb(f, i, t[i], P[i], uv[i], N[i], &S[i]) != 0) return -1;
    double W[2][3], L[2][3], K[2][3];
    for (int i = 0; i < 2; ++i) {
        const double* from = P[i];
        const double* to = P[1 - i];
        double V[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
        // The vector to the other rail is flattened into the tangent plane by removing its part
        // along the normal. With V = (3,0,4) and N = (0,0,1), vn is 4 and the direction becomes
        // (3,0,0), then (1,0,0).
        const double vn = DotFfb(V, N[i]);
        for (int k = 0; k < 3; ++k) W[i][k] = V[k] - vn * N[i][k];
        UnitFfb(W[i]);
    }
    const double h = LegFfb(P[0], P[1]);
    for (int i = 0; i < 2; ++i) {
        for (int k = 0; k < 3; ++k) L[i][k] = h * W[i][k];
        GI_FfbNormalCurvature(S[i], uv[i], W[i], N[i], K[i]);
    }
    SetCvFfb(s, 0, P[0]);
    SetCvFfb(s, s->cv_count - 1, P[1]);
    LegsFfb(s, L[0], L[1], K[0], K[1]);
    return 0;
}

int GI_FfbSmooth(void* user, double t1, double t2, GK_NURB* s)
{
    EndsFfb e;
    if (const int rc = SectionEndsFfb(user, t1, t2, s, e); rc != 0) return rc < 0 ? -1 : 0;
    auto& P = e.P;
    auto& B = e.B;
    auto& uv = e.uv;
    auto& F = e.F;
    GI_FFB* f = e.f;
    const double h = LegFfb(P[0], P[1]);
    double L[2][3], K[2][3];
    for (int i = 0; i < 2; ++i) {
        double Q[3], Su[3], Sv[3], Suu[3], Suv[3], Svv[3];
        // Each leg continues one of the surface's own parameter curves, the one that leads more
        // across the edge, and takes over the curvature of that curve instead of the normal
        // curvature used by the other shapes.
        if (kv_eval2_2(uv[i][0], uv[i][1], F[i]->srf, Q, Su, Sv, Suu, Suv, Svv) < 0) return -1;
        const double a = DotFfb(Su, B[i]), b = DotFfb(Sv, B[i]);
        double X[3], Y[3];
        // The partial derivatives are compared at full length, so their size counts as well as
        // their angle to B; a tie goes to the v direction.
        const bool use_u = std::fabs(b) < std::fabs(a);
        for (int k = 0; k < 3; ++k) {
            X[k] = use_u ? Su[k] : Sv[k];
            Y[k] = use_u ? Suu[k] : Svv[k];
        }
        // Only the first derivative is negated: running a curve backwards leaves its second
        // derivative and its curvature vector as they are.
        if ((use_u ? a : b) < 0)
            for (double& x : X) x = -x;
        if (GK_EvCurvature(3, X, Y, nullptr, K[i]) != 0) K[i][0] = K[i][1] = K[i][2] = 0.0;
        // Normalising has to wait until after the curvature, which needs X and Y in the same
        // parametrisation.
        UnitFfb(X);
        for (int k = 0; k < 3; ++k) L[i][k] = h * X[k];
    }
    // While an end section is being built its points are still zero and must be set. During the
    // sweep the end points that the section arrives with are kept.
    if (f->sweep_mode == 0) {
        SetCvFfb(s, 0, P[0]);
        SetCvFfb(s, s->cv_count - 1, P[1]);
    }
    LegsFfb(s, L[0], L[1], K[0], K[1]);
    return 0;
}

int GI_FfbNatural(void* user, double t1, double t2, GK_NURB* s)
{
    auto* f = static_cast<GI_FFB*>(user);
    if (!f || !UsableSectionFfb(s) || SweepEndFfb(f, t1, t2)) return 0;
    const int n = s->cv_count;
    double E[2][3], V[2][3];
    // Keeps the end points and legs that the section already has and tilts the legs into the
    // tangent planes. It therefore needs a section with real control points to start from.
    GetCvFfb(s, 0, E[0]);
    GetCvFfb(s, n - 1, E[1]);
    GetCvFfb(s, 1, V[0]);
    GetCvFfb(s, n - 2, V[1]);
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 3; ++k) V[i][k] -= E[i][k];
    const double t[2] = {t1, t2};
    double K[2][3];
    for (int i = 0; i < 2; ++i) {
        double P[3], uv[2], N[3];
        KV_SURFACE* S = nullptr;
        if (ChainPointFfb(f, i, t[i], P, uv, N, &S) != 0) return -1;
        const double vn = DotFfb(V[i], N);
        // The leg loses its part along the normal and is not scaled back, so a leg that rises
        // steeply from the surface becomes shorter.
        for (int k = 0; k < 3; ++k) V[i][k] -= vn * N[k];
        GI_FfbNormalCurvature(S, uv, V[i], N, K[i]);
    }
    LegsFfb(s, V[0], V[1], K[0], K[1]);
    return 0;
}

GK_SWEEP_SECTION_FUNC GI_FfbSectionFunc(int type)
{
    static const GK_SWEEP_SECTION_FUNC table[] = {GI_FfbPlanar, GI_FfbPerpendicular, GI_FfbChord,
                                                  GI_FfbSmooth, GI_FfbNatural};
    // The index is that of kFfbWords. Any other number gives null, which GI_FfbEndSection turns
    // into a failure.
    return type >= 0 && type < 5 ? table[type] : nullptr;
}

// ------------------------------------------------------------ chains

int GI_FfbPickEdge(KV_TEDGE** edge, const char* prompt)
{
    *edge = nullptr;
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoEdge;
    go.subfilter = 0;
    go.flags = 0x220;
    go.prompt = prompt;
    if (GetObj(&go) != 0 || !go.object || kv_type(go.object) != KV_TEDGE_ID) return 0;
    *edge = static_cast<KV_TEDGE*>(go.object);
    return 1;
}

int GI_FfbChainHas(const KV_TEDGE* edge, const GI_CHAINNODE* first)
{
    for (const GI_CHAINNODE* n = first; n; n = n->next)
        if (n->edge == edge) return 1;
    return 0;
}

namespace {

// Start (end 0) or end point of the edge's 3-D curve and its unit tangent.
int EdgeEndFfb(KV_TEDGE* te, int end, double* P, double* T)
{
    KV_OB* c = te ? kv_te_edge(te) : nullptr;
    double d[2];
    if (!c || kv_domain(c, d) != 0) return -1;
    return kv_eval1_tan_curv(d[end], c, end ? -1 : 1, P, T, nullptr) < 0 ? -1 : 0;
}

// The chain's start point and running direction (which 0), or its end
// point and direction (which 1).
int ChainEndFfb(const GI_CHAINNODE* first, int which, double* Q, double* U)
{
    // `first` must not be null; both callers test for an empty chain beforehand.
    const GI_CHAINNODE* n = first;
    if (which)
        while (n->next) n = n->next;
    // A node that runs with the chain starts at its curve's start.
    const int end = n->reversed ? !which : which;
    // The edge's tangent follows its own curve, so for a node that runs backwards it is turned
    // round to give the chain's direction.
    if (EdgeEndFfb(n->edge, end, Q, U) != 0) return -1;
    if (n->reversed)
        for (int k = 0; k < 3; ++k) U[k] = -U[k];
    return 0;
}

}  // namespace

int GI_FfbJoinCode(const GI_CHAINNODE* first, KV_TEDGE* edge, double T, double cos_limit)
{
    // The sign of the code tells where the edge goes, negative in front and positive behind; a
    // size of 2 means it has to be reversed. 0 means it does not fit.
    if (!edge || !kv_te_edge(edge)) return 0;
    if (!first) return 1;
    double P0[3], T0[3], P1[3], T1[3], Q[3], U[3], Qe[3], Ue[3];
    if (EdgeEndFfb(edge, 0, P0, T0) != 0 || EdgeEndFfb(edge, 1, P1, T1) != 0) return 0;
    if (ChainEndFfb(first, 0, Q, U) != 0 || ChainEndFfb(first, 1, Qe, Ue) != 0) return 0;
    // The front of the chain is tested before its back, so an edge that closes a loop by touching
    // both goes in front. Here the edge's start meets the chain's start, so it must run backwards
    // to lead into the chain, hence the minus on its tangent.
    if (Dist2Ffb(P0, Q) <= T && -DotFfb(T0, U) >= cos_limit) return -2;
    if (Dist2Ffb(P1, Q) <= T && DotFfb(T1, U) >= cos_limit) return -1;
    if (Dist2Ffb(P0, Qe) <= T && DotFfb(T0, Ue) >= cos_limit) return 1;
    if (Dist2Ffb(P1, Qe) <= T && -DotFfb(T1, Ue) >= cos_limit) return 2;
    return 0;
}

int GI_FfbChainAdd(int code, GI_EDGECHAIN* chain, KV_TEDGE* edge)
{
    auto* node = static_cast<GI_CHAINNODE*>(kv_alloc_zero(1, sizeof(GI_CHAINNODE)));
    if (!node) return -1;
    // The node refers to the edge and its face without owning them; GI_FfbFreeChain leaves both
    // alone.
    node->edge = edge;
    node->face = kv_te_face(edge);
    node->reversed = code == 2 || code == -2;
    if (!chain->nodes) {
        chain->nodes = node;
    } else if (code >= 1) {
        GI_CHAINNODE* last = chain->nodes;
        while (last->next) last = last->next;
        last->next = node;
        node->prev = last;
    } else {
        // A new first node changes where the chain starts, which is why the ranges are not set
        // until GI_FfbChainCurve runs over the finished list.
        node->next = chain->nodes;
        chain->nodes->prev = node;
        chain->nodes = node;
    }
    return 0;
}

int GI_FfbChainClosed(const GI_CHAINNODE* first, double T)
{
    if (!first) return 0;
    double Q[3], U[3], Qe[3], Ue[3];
    if (ChainEndFfb(first, 0, Q, U) != 0 || ChainEndFfb(first, 1, Qe, Ue) != 0) return 0;
    // The ends are compared for a single node too, so one closed edge already makes a closed
    // chain.
    return Dist2Ffb(Q, Qe) <= T;
}

void GI_FfbFreeChain(GI_EDGECHAIN* chain)
{
    if (!chain) return;
    GI_CHAINNODE* n = chain->nodes;
    while (n) {
        GI_CHAINNODE* next = n->next;
        // Node curves exist only while GI_FfbChainCurve is at work or after it has stopped midway;
        // once the chain curve is joined they are null.
        KV_OB* c = n->curve;
        kv_delete(&c);
        kv_free(&n, sizeof *n);
        n = next;
    }
    chain->nodes = nullptr;
    KV_OB* c = chain->curve;
    kv_delete(&c);
    chain->curve = nullptr;
}

namespace {

// The Euclidean point of a spline control point, and writing one back.
void CpGetFfb(const KV_SPLINE* bs, const double* Pw, double* P)
{
    // Coordinates count as multiplied by the weight only when `rat` is -1; otherwise they are
    // taken as plain ones.
    const double w = bs->rat == -1 && Pw[3] != 0.0 ? Pw[3] : 1.0;
    for (int k = 0; k < 3; ++k) P[k] = Pw[k] / w;
}

void CpSetFfb(const KV_SPLINE* bs, double* Pw, const double* P)
{
    const double w = bs->rat == -1 ? Pw[3] : 1.0;
    for (int k = 0; k < 3; ++k) Pw[k] = P[k] * w;
}

}  // namespace

int GI_FfbChainCurve(GI_EDGECHAIN* chain)
{
    // Works in two passes: the first copies each edge's curve and lays the copies end to end in
    // parameter, the second joins them into the first one. The edges themselves are not changed.
    double s = 0.0;
    for (GI_CHAINNODE* n = chain->nodes; n; n = n->next) {
        KV_OB* src = kv_te_edge(n->edge);
        KV_OB* copy = src ? kv_copy(src) : nullptr;
        if (copy && kv_type(copy) == KV_SPLINE_ID) {
            KV_CURVE* c = kv_crv_from_bs(static_cast<KV_SPLINE*>(copy));
            if (!c) kv_delete(&copy);
            // A failed wrapping leaves null here, which the next test treats like any curve of the
            // wrong type.
            copy = c;
        }
        if (!copy || kv_type(copy) != KV_CURVE_ID) {
            kv_delete(&copy);
            // Copies made for earlier nodes are dropped as well, so a failure leaves no partly
            // filled chain.
            for (GI_CHAINNODE* m = chain->nodes; m; m = m->next) {
                KV_OB* o = m->curve;
                kv_delete(&o);
                m->curve = nullptr;
            }
            return -1;
        }
        n->curve = static_cast<KV_CURVE*>(copy);
        if (n->reversed) kv_crv_reverse(n->curve);
        double d[2] = {0.0, 0.0};
        kv_domain(n->curve, d);
        // Each node keeps the length of its curve's own domain. Domains [2, 5] and [0, 4] become
        // [0, 3] and [3, 7], and the chain's range is [0, 7]; GI_FfbNodeAt relies on these ranges
        // meeting without gaps.
        const double L = std::fabs(d[1] - d[0]);
        kv_crv_reparam(n->curve, s, s + L);
        n->start = s;
        n->end = s + L;
        s += L;
    }
    chain->start = 0.0;
    chain->end = s;
    GI_CHAINNODE* first = chain->nodes;
    if (!first) return -1;
    chain->curve = first->curve;
    // The first node's curve now belongs to the chain, so the node must let go of it or
    // GI_FfbFreeChain would delete it twice.
    first->curve = nullptr;
    for (GI_CHAINNODE* n = first->next; n; n = n->next) {
        KV_SPLINE* last = chain->curve->bs0 ? chain->curve->bs0->prev : nullptr;
        KV_SPLINE* head = n->curve->bs0;
        if (last && head) {
            double* a = kv_bs_last_cp(last);
            double* b = head->node0 ? head->node0->Pw : nullptr;
            double A[3], B[3];
            if (a && b) {
                CpGetFfb(last, a, A);
                CpGetFfb(head, b, B);
                // The distance is squared, so 1e-12 stands for a gap of 1e-6. A wider gap is
                // closed by moving both end points to the middle: ends at 0 and 0.002 both go to
                // 0.001.
                if (Dist2Ffb(A, B) > 1e-12) {
                    double M[3];
                    for (int k = 0; k < 3; ++k) M[k] = 0.5 * (A[k] + B[k]);
                    CpSetFfb(last, a, M);
                    CpSetFfb(head, b, M);
                }
            }
        }
        kv_crv_append(chain->curve, n->curve);
        KV_OB* emptied = n->curve;
        // After the append the curve object itself is still this function's to delete.
        kv_delete(&emptied);
        n->curve = nullptr;
    }
    return 0;
}

int GI_FfbPickChains(GI_FFB* f)
{
    static const char* const prompts[2] = {"\nFirst edge", "\nSecond edge"};
    for (int i = 0; i < 2; ++i) {
        GI_EDGECHAIN* c = &f->chain[i];
        const char* prompt = prompts[i];
        for (;;) {
            KV_TEDGE* edge = nullptr;
            // A pick that yields no edge ends this chain; it is not an error as long as the chain
            // already has an edge.
            if (GI_FfbPickEdge(&edge, prompt) != 1) break;
            // A repeated edge, or one that GI_FfbJoinCode cannot attach, is passed over without a
            // message and the picking goes on.
            if (!GI_FfbChainHas(edge, c->nodes)) {
                const int code = GI_FfbJoinCode(c->nodes, edge, f->tolerance, f->cos_limit);
                if (code != 0) {
                    if (GI_FfbChainAdd(code, c, edge) != 0) return -1;
                    GI_HighlightObject(edge);
                }
            }
            // A closed loop has no free end left to extend, so the picking stops by itself.
            if (GI_FfbChainClosed(c->nodes, f->tolerance)) break;
            prompt = "more...";
        }
        if (!c->nodes) return -1;
        if (GI_FfbChainCurve(c) != 0) return -1;
    }
    return 0;
}

// ------------------------------------------------------------ shapes, ranges

int GI_FfbShapeEndOnRail(KV_OB* shape, int k, KV_CURVE* rail, double T, double* t)
{
    double d[2], P[3], Q[3];
    if (!shape || !rail || kv_domain(shape, d) != 0) return 0;
    if (kv_eval1_0(d[k ? 1 : 0], shape, P) < 0) return 0;
    double r = 0.0;
    if (kv_crv_closest_param(rail, P, 0, &r) < 0) return 0;
    if (kv_eval1_0(r, rail, Q) < 0) return 0;
    // Both sides are squared distances. The parameter is handed back only when the shape's end
    // really lies on the rail.
    if (Dist2Ffb(P, Q) > T * T) return 0;
    *t = r;
    return 1;
}

int GI_FfbPickShapes(GI_FFB* f)
{
    static const char* const prompts[2] = {"Start shape", "End shape"};
    GETOBJ go;
    InitGetObj(&go);
    for (int j = 0; j < 2; ++j) {
        go.typefilter = kGoCurve;
        go.flags = 0x220;
        go.prompt = prompts[j];
        go.object = nullptr;
        const int rc = GetObj(&go);
        // No shape for this end: its section stays null, and GI_FfbRanges and GI_FfbBuild fill in
        // the range and the section later.
        if (rc == 1) continue;
        if (rc != 0) return -1;
        KV_OB* S = go.object;
        double a0 = 0, a1 = 0, b0 = 0, b1 = 0;
        int reverse = -1;
        // A shape counts when its two ends lie on different rails. It is tried from the first
        // chain to the second, then the other way round.
        if (GI_FfbShapeEndOnRail(S, 0, f->chain[0].curve, f->tolerance, &a0) &&
            GI_FfbShapeEndOnRail(S, 1, f->chain[1].curve, f->tolerance, &a1))
            reverse = 0;
        else if (GI_FfbShapeEndOnRail(S, 0, f->chain[1].curve, f->tolerance, &b1) &&
                 GI_FfbShapeEndOnRail(S, 1, f->chain[0].curve, f->tolerance, &b0))
            reverse = 1;
        // A curve that does not connect the two rails is treated as if no shape had been given,
        // without asking again.
        if (reverse < 0) continue;
        auto* nurb = static_cast<GK_NURB*>(gk_alloc_zero(1, sizeof(GK_NURB)));
        if (!nurb) return -1;
        if (GK_ConvertKV_OBToNurb(S, nurb) != 0) {
            gk_free(nurb);
            return -1;
        }
        // Sections run from the first chain to the second, so that control point 0 is on rail 0; a
        // shape drawn the other way is turned round.
        if (reverse) GK_ReverseNurb(nurb);
        GI_HighlightObject(S);
        const double t0 = reverse ? b0 : a0, t1 = reverse ? b1 : a1;
        // The shape also fixes where the sweep begins or ends on each rail, so it overwrites that
        // end of both ranges.
        if (j == 0) {
            f->start_section = nurb;
            f->chain[0].start = t0;
            f->chain[1].start = t1;
        } else {
            f->end_section = nurb;
            f->chain[0].end = t0;
            f->chain[1].end = t1;
        }
    }
    return 0;
}

int GI_FfbRestartClosed(GI_EDGECHAIN* c, double s, double e, int has_e)
{
    // Cuts the closed curve and joins the pieces in a new order so that it begins at s, with
    // parameters from 0. The range can then run past the old start of the loop without a break.
    double d[2] = {0.0, 0.0};
    if (kv_domain(c->curve, d) != 0) return -1;
    const double d0 = d[0], d1 = d[1];
    // The domain end is the loop's start point.
    if (has_e && s >= d1) s = d0;
    KV_CURVE* parts[3] = {nullptr, nullptr, nullptr};
    auto drop = [&]() {
        for (KV_CURVE*& p : parts) {
            KV_OB* o = p;
            kv_delete(&o);
            p = nullptr;
        }
    };
    if (has_e && e < s) {
        // [d0, e], then [e, s]; the curve keeps [s, d1].
        parts[0] = kv_crv_split(c->curve, e);
        // No piece comes back when e is the domain's start, since nothing lies before it; anywhere
        // else that is a failure.
        if (!parts[0] && e > d0) return -1;
        parts[1] = kv_crv_split(c->curve, s);
        if (!parts[1]) return drop(), -1;
        kv_crv_reparam(c->curve, 0.0, d1 - s);
        // With a domain of [0, 10], s = 7 and e = 2, the piece [7, 10] becomes [0, 3], [0, 2]
        // becomes [3, 5] and [2, 7] becomes [5, 10]. mid is 5, so the range is [0, 5].
        const double mid = (e - d0) + (d1 - s);
        if (parts[0]) kv_crv_reparam(parts[0], d1 - s, mid);
        kv_crv_reparam(parts[1], mid, d1 - d0);
        if (parts[0]) kv_crv_append(c->curve, parts[0]);
        kv_crv_append(c->curve, parts[1]);
        c->start = 0.0;
        c->end = mid;
    } else if (has_e) {
        // [d0, s], then [s, e]; the curve keeps [e, d1].
        parts[0] = kv_crv_split(c->curve, s);
        if (!parts[0] && s > d0) return -1;
        KV_CURVE* mid = kv_crv_split(c->curve, e);
        if (!mid) return drop(), -1;
        parts[1] = mid == c->curve ? nullptr : mid;
        if (mid == c->curve) {
            // e at the domain end: nothing is left after it.
            c->curve = nullptr;
            parts[1] = mid;
        }
        // With a domain of [0, 10], s = 2 and e = 7, the piece [2, 7] becomes [0, 5], [7, 10]
        // becomes [5, 8] and [0, 2] becomes [8, 10]; the range is [0, 5].
        if (parts[1]) kv_crv_reparam(parts[1], 0.0, e - s);
        if (c->curve) kv_crv_reparam(c->curve, e - s, d1 - s);
        if (parts[0]) kv_crv_reparam(parts[0], d1 - s, d1 - d0);
        KV_CURVE* head = parts[1];
        if (c->curve) kv_crv_append(head, c->curve);
        if (parts[0]) kv_crv_append(head, parts[0]);
        KV_OB* old = c->curve;
        kv_delete(&old);
        c->curve = head;
        // The piece is now the chain's curve, so it is taken off the list before drop() deletes
        // what is left there.
        parts[1] = nullptr;
        c->start = 0.0;
        c->end = e - s;
    } else {
        parts[0] = kv_crv_split(c->curve, s);
        if (!parts[0]) return -1;
        // Without an end the whole loop is used: with a domain of [0, 10] and s = 4, [4, 10]
        // becomes [0, 6] and [0, 4] becomes [6, 10].
        kv_crv_reparam(c->curve, 0.0, d1 - s);
        kv_crv_reparam(parts[0], d1 - s, d1 - d0);
        kv_crv_append(c->curve, parts[0]);
        c->start = 0.0;
        c->end = d1 - d0;
    }
    drop();
    // The nodes' ranges are left as they were; GI_FfbSeamParam adds this shift to find the right
    // node again.
    c->seam = s;
    return 0;
}

int GI_FfbRanges(GI_FFB* f)
{
    // Two given shapes have already set both ends of both ranges, so there is nothing to ask.
    if (f->start_section && f->end_section) return 0;
    for (GI_EDGECHAIN& c : f->chain)
        for (GI_CHAINNODE* n = c.nodes; n; n = n->next) GI_UnhighlightObject(n->edge);
    static const char* const prompts[2][2] = {{"Start of first edge", "End of first edge"},
                                              {"Start of second edge", "End of second edge"}};
    bool any = false;
    for (int i = 0; i < 2; ++i) {
        GI_EDGECHAIN* c = &f->chain[i];
        double s = c->start, e = c->end, P[3];
        bool has_s = false, has_e = false;
        if (f->start_section) {
            has_s = true;
        } else {
            const int rc = GI_GetPointOnObject(prompts[i][0], c->curve, &s, nullptr, P);
            // -2 stops the command. Any other nonzero answer means that no point was given and the
            // range keeps its default at this end.
            if (rc == -2) return -1;
            has_s = rc == 0;
        }
        if (f->end_section) {
            has_e = true;
        } else {
            const int rc = GI_GetPointOnObject(prompts[i][1], c->curve, &e, nullptr, P);
            if (rc == -2) return -1;
            has_e = rc == 0;
        }
        any = any || has_s || has_e;
        double d[2] = {0.0, 0.0};
        kv_domain(c->curve, d);
        const bool closed = kv_crv_is_closed(c->curve) != 0;
        if (has_s && has_e) {
            // On an open chain the end may come before the start; such a backward range is kept
            // and RailFfb reverses the rail for it.
            if (!closed) {
                c->start = s;
                c->end = e;
            } else if (GI_FfbRestartClosed(c, s, e, 1) != 0) {
                return -1;
            }
        } else if (has_s) {
            // A start at either end of the domain is already the loop's own start, so no restart
            // is needed.
            if (closed && std::fabs(s - d[0]) > 1e-10 && std::fabs(s - d[1]) > 1e-10) {
                if (GI_FfbRestartClosed(c, s, 0.0, 0) != 0) return -1;
            } else if (!closed) {
                // Against the whole chain: a picked end shape has already
                // written its parameter over the range's end.
                c->end = std::fabs(s - d[1]) < std::fabs(s - d[0]) ? d[0] : d[1];
                c->start = s;
            }
        } else if (has_e) {
            // The same rule from the other side: on [0, 10], an end at 8 starts at 0 and an end at
            // 3 starts at 10.
            c->start = std::fabs(e - d[0]) < std::fabs(e - d[1]) ? d[1] : d[0];
            c->end = e;
        }
    }
    // Points picked on open chains say which way each rail runs. With no points, or after a loop
    // was restarted in its own direction, the two directions may disagree and would twist the
    // surface, so they are compared here.
    if (!any || f->chain[0].seam != 0.0 || f->chain[1].seam != 0.0) {
        double U[2][3];
        for (int i = 0; i < 2; ++i) {
            double P[3];
            const double m = 0.5 * (f->chain[i].start + f->chain[i].end);
            if (kv_eval1_tan(m, f->chain[i].curve, P, U[i]) < 0) return -1;
            // The tangent follows the curve's parameter; for a backward range it is turned to show
            // the direction of the sweep.
            if (f->chain[i].end < f->chain[i].start)
                for (double& x : U[i]) x = -x;
        }
        // Swapping the second range is enough to make both rails run the same way; RailFfb does
        // the actual reversing.
        if (DotFfb(U[0], U[1]) < 0) {
            const double t = f->chain[1].start;
            f->chain[1].start = f->chain[1].end;
            f->chain[1].end = t;
        }
    }
    return 0;
}

// ------------------------------------------------------------ build

void GI_FfbFreeSections(GI_FFB* f)
{
    for (GK_NURB** p : {&f->start_section, &f->end_section}) {
        if (!*p) continue;
        gk_free((*p)->cv);
        gk_free((*p)->knot);
        gk_free(*p);
        *p = nullptr;
    }
}

int GI_FfbEndSection(GI_FFB* f, double t1, double t2, GK_SWEEP_SECTION_FUNC func, GK_NURB* s)
{
    // Five equal knots at each end make this a single Bezier piece of degree 5, whose six control
    // points are exactly the end point, leg and curvature point of each side.
    static const double knots[10] = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1};
    s->dim = 3;
    s->is_rat = 0;
    s->order = 6;
    s->cv_count = 6;
    s->cv = static_cast<double*>(gk_alloc_zero(18, sizeof(double)));
    s->knot = static_cast<double*>(gk_alloc(sizeof knots));
    if (!s->cv || !s->knot) return -1;
    std::memcpy(s->knot, knots, sizeof knots);
    // The mode must be 0 before the shape function is called: otherwise SweepEndFfb would leave
    // the zeroed section as it is, and GI_FfbSmooth would not place the end points.
    f->sweep_mode = 0;
    if (!func || func(f, t1, t2, s) != 0) return -1;
    return 0;
}

namespace {

// Rail i: the chain curve as one GK curve, reversed first when its range
// runs backwards.
int RailFfb(GI_EDGECHAIN* c, GK_NURB* rail)
{
    // A range from 7 to 2 becomes -7 to -2 on the reversed curve and so runs upwards. The negative
    // sign is also what tells GI_FfbSeamParam that the rail was reversed.
    if (c->start > c->end) {
        kv_crv_reverse_ring(c->curve);
        c->start = -c->start;
        c->end = -c->end;
    }
    KV_SPLINE* bs = nullptr;
    if (kv_convert_to_bs(c->curve, &bs) < 0 || !bs) {
        kv_bs_free_list(&bs);
        return -1;
    }
    const int rc = GK_ConvertKV_SPLINEToNurb(bs, rail);
    kv_bs_free_list(&bs);
    return rc == 0 ? 0 : -1;
}

void FreeRailsFfb(GK_NURB* rails)
{
    for (int i = 0; i < 2; ++i) {
        gk_free(rails[i].cv);
        gk_free(rails[i].knot);
        // The curves are cleared after their arrays are freed, so no pointer to freed memory stays
        // behind.
        std::memset(&rails[i], 0, sizeof rails[i]);
    }
}

}  // namespace

int GI_FfbBuild(GI_FFB* f)
{
    GK_NURB rails[2] = {};
    // The rails come first because RailFfb may negate the ranges, and both the end sections and
    // the sweep's parameters below must use the final values.
    for (int i = 0; i < 2; ++i)
        if (RailFfb(&f->chain[i], &rails[i]) != 0) return FreeRailsFfb(rails), -1;
    for (int j = 0; j < 2; ++j) {
        GK_NURB** sec = j == 0 ? &f->start_section : &f->end_section;
        if (*sec) continue;
        *sec = static_cast<GK_NURB*>(gk_alloc_zero(1, sizeof(GK_NURB)));
        if (!*sec) return FreeRailsFfb(rails), -1;
        const double t1 = j == 0 ? f->chain[0].start : f->chain[0].end;
        const double t2 = j == 0 ? f->chain[1].start : f->chain[1].end;
        if (GI_FfbEndSection(f, t1, t2, GI_FfbSectionFunc(f->end_type), *sec) != 0)
            return FreeRailsFfb(rails), -1;
    }
    GK_NURB* secs[2] = {f->start_section, f->end_section};
    for (GK_NURB* s : secs) {
        // Order 6 guarantees at least six control points, so the three that LegsFfb and
        // GI_SetEndCurvature work with at one end are not shared with the other end.
        const int rc = s->order < 6 ? GK_IncreaseNurbDegree(s, 1, 1, 5) : 0;
        if (rc < 0) return FreeRailsFfb(rails), rc;
    }
    // The sweep input has a single order, point count and knot vector for both shapes, which are
    // read from the first section below; the two sections must agree before that.
    int rc = GK_MakeNurbsCompatible(f->tolerance, 2, secs, 1, 1);
    if (rc < 0) return FreeRailsFfb(rails), rc;

    GK_SWEEP_INPUT in{};
    // The arrays are picked up only now, as raising the degree and matching the sections may have
    // replaced them.
    double* cvs[2] = {secs[0]->cv, secs[1]->cv};
    double params[2][2] = {{f->chain[0].start, f->chain[0].end},
                           {f->chain[1].start, f->chain[1].end}};
    in.shape_count = 2;
    in.shape_is_rat = secs[0]->is_rat;
    in.shape_order = secs[0]->order;
    in.shape_cv_count = secs[0]->cv_count;
    in.shape_knot = secs[0]->knot;
    in.shape_cv = cvs;
    in.tolerance = f->tolerance;
    in.apRail[0] = &rails[0];
    in.apRail[1] = &rails[1];
    in.aRailParameter[0] = params[0];
    in.aRailParameter[1] = params[1];
    GI_GetCplane(nullptr, nullptr, nullptr, in.plane_normal);
    // From here on the shape functions leave the two end sections alone and shape the ones
    // between.
    f->sweep_mode = 1;
    GK_NURBSRF srf{};
    rc = GK_2RailSweep(&in, f, GI_FfbSectionFunc(f->shape_type), &srf);
    // The rails are local and are no longer needed, whatever the result; the sections stay with f
    // and are freed by ffb.
    FreeRailsFfb(rails);
    if (rc >= 0) {
        KV_SURFACE* out = nullptr;
        if (GK_ConvertNurbSrfToKV_SURFACE(&srf, &out) != 0 || !out) {
            KV_OB* o = out;
            kv_delete(&o);
            rc = -1;
        } else {
            f->result = out;
        }
    }
    // The sweep gave the surface its own knot vectors and net.
    gk_free(srf.cv);
    gk_free(srf.knot[0]);
    gk_free(srf.knot[1]);
    return rc;
}

// ------------------------------------------------------------ handler

int ffb()
{
    GI_BeginAction();
    GI_FFB f;
    // Everything starts as null or zero, so the cleanup below works no matter how far the command
    // got.
    std::memset(&f, 0, sizeof f);
    double tol = 0.01;
    kv_get_tol_coarse(&tol);
    f.tolerance = tol / 2;
    // The cosine of pi is -1, so the direction tests in GI_FfbJoinCode let practically any angle
    // through and the position of the ends decides.
    f.cos_limit = std::cos(3.14159265358979323846);
    bool go = GI_FfbPickChains(&f) == 0;
    if (go) {
        int rc = GI_FfbPickShapes(&f);
        if (rc == 0) rc = GI_FfbRanges(&f);
        go = rc == 0;
    }
    if (go) {
        if (s_ffb_end_type < 0) s_ffb_end_type = 3;
        if (s_ffb_shape_type < 0) s_ffb_shape_type = 3;
        // The end type is needed only when at least one end section has to be built.
        if (!(f.start_section && f.end_section)) {
            int index = s_ffb_end_type;
            // Natural is the fifth word and is left out here: it keeps legs that a section already
            // has, while GI_FfbEndSection starts from zeros.
            if (GI_GetOption("End type", 4, kFfbWords, 1, &index) != 0 || index < 0 || index > 3)
                go = false;
            else
                s_ffb_end_type = index;
        }
        f.end_type = s_ffb_end_type;
        if (go) {
            int index = s_ffb_shape_type;
            if (GI_GetOption("Shape type", 5, kFfbWords, 1, &index) != 0 || index < 0 || index > 4)
                go = false;
            else
                s_ffb_shape_type = index;
        }
        f.shape_type = s_ffb_shape_type;
    }
    // The return code is not needed: success shows in f.result, which is set once the surface has
    // been converted.
    if (go) GI_FfbBuild(&f);
    // Runs after failures and cancellations too. The finished surface does not depend on the
    // chains or sections any more.
    GI_FfbFreeChain(&f.chain[0]);
    GI_FfbFreeChain(&f.chain[1]);
    GI_FfbFreeSections(&f);
    int added = 0;
    if (f.result) {
        kv_srf_param_by_length(f.result);
        KV_OB* ob = f.result;
        f.result = nullptr;
        added = GI_AddObjectAndDraw(&ob) == 0;
        // When the object could not be added it still belongs to this function and has to be
        // deleted here.
        if (!added) kv_delete(&ob);
    }
    if (!added) return GI_Cancel();
    GI_EndAction();
    return 1;
}
