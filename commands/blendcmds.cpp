// blendcmds.cpp - CurveBlend and SrfBlend.
//
// Both blends are quintic across the join: the first control point is the
// end, the second lies 0.2 d along the end's outward tangent (d the gap
// between the ends) and the third gives the Bezier the end's curvature
// vector.  SrfBlend does this for every control column of the two surfaces
// at their edges and lets the six rows become the blend's control columns.
#include "commands/blendcmds.h"

#include "core/console.h"
#include "core/vecmath.h"
#include "document/bezlist.h"
#include "document/kvobject.h"
#include "gk/gkmath.h"
#include "gk/nurb_ev.h"
#include "gk/nurb_op.h"
#include "gk/nurb_srf.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "view/getobj.h"
#include "view/viewport.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Bridges the gap between two picked curve ends or surface edges with new geometry that is added
// to the document. CurveBlendCommand picks both ends, reads point, tangent and curvature there and
// turns six control points into one spline. SrfBlendCommand finds the edge nearest each pick,
// classifies it, turns a NURBS form of each surface until that edge lies at v minimum and hands
// the pair to BuildSrfBlend. That order matters: BuildSrfBlend takes the control points at v index
// 0 as the edge and matches the two u directions as it finds them.
constexpr double kDistTol = 1e-6;
constexpr double kSideTol = 1e-6;
constexpr double kKnotTol = 1e-10;
constexpr int kBlendOrder = 6;

void Copy3Blendcmds(const double* a, double* b)
{
    memcpy(b, a, 3 * sizeof(double));
}

// The second and third control points at one end.
void EndPoints(const double* P, const double* T, const double* K, double d, double* Q, double* R)
{
    // The end derivative of a quintic Bezier is 5 (Q - P), so a step of 0.2 d gives it the length
    // d. For a gap of 10, Q lies 2 from P.
    PointAlongVector(P, T, 0.2 * d, Q);
    // When no third point can be had, R falls on Q: the join keeps its tangent but has zero
    // curvature at that end.
    if (GK_Get3rdBezCVFromCurvature(3, kBlendOrder, P, Q, K, R) != 0) Copy3Blendcmds(Q, R);
}

// A curve picked near one of its ends; highlights cleared after the pick.
// 1 with the curve and the end (1 the domain end), 0 when cancelled, -1
// for a closed curve (reported).
int PickCurveEnd(const char* prompt, KV_OB** curve, int* end)
{
    GETOBJ go;
    InitGetObj(&go);
    go.prompt = prompt;
    go.typefilter = kGoCurve;
    const int rc = GetObj(&go);
    // Done before the result is looked at, so a cancelled pick leaves no highlight behind either.
    UnhighlightAllObjects();
    UpdateViewports();
    if (rc != 0 || !go.object) return 0;
    if (kv_ob_is_open(go.object) != 1) {
        ConsolePrintf("This command only works on open curves.\n");
        return -1;
    }
    *curve = go.object;
    *end = NearCurveEnd(go.object, go.pickpoint);
    return 1;
}

// Point, outward unit tangent and curvature vector at the picked end.
int EndData(KV_OB* curve, int end, double* P, double* T, double* K)
{
    double d[2];
    if (kv_domain(curve, d) != 0) return 0;
    // Each end is evaluated from inside the domain: from below at the maximum, from above at the
    // minimum.
    if (kv_eval1_tan_curv(end ? d[1] : d[0], curve, end ? -1 : 1, P, T, K) < 0) return 0;
    // The tangent follows the increasing parameter, which at the start points into the curve. The
    // curvature vector does not depend on the direction and stays as it is.
    if (!end) NegateVector(T);
    return 1;
}

// --- SrfBlend ------------------------------------------------------------------

// The trimmed edge with a 3-D curve nearest p over every loop of the face;
// the first on equal distances.  Null when none.
KV_TEDGE* NearestEdge(KV_FACE* face, const double* p)
{
    KV_TEDGE* best = nullptr;
    double bestd = 0;
    KV_BOUNDARY* b = face->ob;
    if (!b) return nullptr;
    do {
        KV_TEDGE* e = b->te0;
        // The edges form a ring that ends where it began; the null tests also end the walk on a
        // chain that is not closed. Edges without a 3-D curve, or where the closest point cannot
        // be found, are passed over.
        if (e) do {
                double t, q[3];
                if (e->edge && kv_crv_closest_param(e->edge, p, 0, &t) >= 0 &&
                    kv_eval1_0(t, e->edge, q) >= 0) {
                    const double d = PointDistance(p, q);
                    if (!best || d < bestd) best = e, bestd = d;
                }
                e = e->next;
            } while (e && e != b->te0);
        b = b->next;
    } while (b && b != face->ob);
    return best;
}

// Control point (i, j): u index i, v index j.
double* SrfCv(const GK_NURBSRF* s, int i, int j)
{
    // The v index runs fastest. With 4 control points along v and 3 numbers in each, point (2, 1)
    // starts at (2 * 4 + 1) * 3 = 27.
    return s->cv + ((size_t)i * s->cv_count[1] + j) * (s->dim + s->is_rat);
}

// Column q (the control points along v at u index q) as a new curve.
int Column(const GK_NURBSRF* s, int q, GK_NURB* col)
{
    const int np = s->dim + s->is_rat;
    *col = {s->dim, s->is_rat, s->order[1], s->cv_count[1], nullptr, nullptr};
    if (!AllocNurb(col)) return 0;
    // Knot vectors here hold order + count - 2 values: order 4 with 7 control points has 9.
    memcpy(col->knot, s->knot[1], sizeof(double) * (s->order[1] + s->cv_count[1] - 2));
    for (int j = 0; j < s->cv_count[1]; ++j)
        memcpy(col->cv + (size_t)j * np, SrfCv(s, q, j), sizeof(double) * np);
    return 1;
}

// A row over the surface's u order, knots and count; rational as the
// surface.
int NewRow(const GK_NURBSRF* s, GK_NURB* row)
{
    *row = {s->dim, s->is_rat, s->order[0], s->cv_count[0], nullptr, nullptr};
    if (!AllocNurb(row)) return 0;
    memcpy(row->knot, s->knot[0], sizeof(double) * (s->order[0] + s->cv_count[0] - 2));
    return 1;
}

// Stores p as a plain point. In a rational row it gets weight 1, so its coordinates need no
// scaling; the weight's fixed index 3 ties this to three-dimensional rows.
void SetRowCv(GK_NURB* row, int q, const double* p)
{
    double* cv = row->cv + (size_t)q * (row->dim + row->is_rat);
    Copy3Blendcmds(p, cv);
    if (row->is_rat) cv[3] = 1.0;
}

// The tangent and curvature rows of one surface; gaps[q] the distance
// between the edges at control point q's share of the domain.
int SideRows(const GK_NURBSRF* s, const double* gaps, GK_NURB* tan, GK_NURB* curv)
{
    // The start of the v domain, where the turned surface has its edge: for order 4 this is knot
    // 2.
    const double v0 = s->knot[1][s->order[1] - 2];
    for (int q = 0; q < s->cv_count[0]; ++q) {
        GK_NURB col;
        if (!Column(s, q, &col)) return 0;
        double P[3], T[3], D1[3], D2[3], K[3], Q[3], R[3];
        const bool ok = GK_EvNurbUnitTangent(&col, 0, v0, 1, P, T) >= 0 &&
                        GK_EvNurb2Der(&col, 0, v0, 1, P, D1, D2) >= 0;
        // Freed before the test so that a failed evaluation releases the column too.
        FreeNurb(&col);
        if (!ok) return 0;
        // T follows increasing v, from the edge into the surface, so the negative factor puts Q on
        // the side of the gap. A gap of 5 puts it 1 away from P.
        PointAlongVector(P, T, -0.2 * gaps[q], Q);
        if (GK_EvCurvature(3, D1, D2, nullptr, K) != 0 ||
            GK_Get3rdBezCVFromCurvature(3, kBlendOrder, P, Q, K, R) != 0)
            Copy3Blendcmds(Q, R);
        SetRowCv(tan, q, Q);
        SetRowCv(curv, q, R);
    }
    return 1;
}

}  // namespace

int CurveBlendPoints(const double* P0, const double* T0, const double* K0, const double* P1,
                     const double* T1, const double* K1, double (*cv)[3])
{
    const double d = PointDistance(P0, P1);
    // The negated comparison also refuses a distance that is not a number.
    if (!(d >= kDistTol)) return 0;
    Copy3Blendcmds(P0, cv[0]);
    Copy3Blendcmds(P1, cv[5]);
    EndPoints(P0, T0, K0, d, cv[1], cv[2]);
    // The second end is built outwards from P1, so its points are stored backwards: Q1 at index 4,
    // R1 at index 3.
    EndPoints(P1, T1, K1, d, cv[4], cv[3]);
    return 1;
}

int EdgeSideCode(const KV_TEDGE* edge, KV_SURFACE* srf)
{
    double lo[2], hi[2], d[4];
    if (!edge || !edge->pedge || kv_get_box(edge->pedge, lo, hi) != 0 || kv_domain(srf, d) != 0)
        return -1;
    // The box lies in the parameter plane, and d holds u min, v min, u max, v max. On a domain of
    // 0..10 by 0..5, a box with u 10..10 and v 0..5 has no width in u, misses d[0] and meets d[2],
    // which gives 3. As u is tested first, a box without extent either way counts as constant u.
    if (hi[0] - lo[0] < kSideTol) {
        if (std::fabs(lo[0] - d[0]) < kSideTol) return 2;
        if (std::fabs(hi[0] - d[2]) < kSideTol) return 3;
        return 1;
    }
    if (hi[1] - lo[1] < kSideTol) {
        if (std::fabs(lo[1] - d[1]) < kSideTol) return 5;
        if (std::fabs(hi[1] - d[3]) < kSideTol) return 6;
        return 4;
    }
    return 0;
}

int TurnSrfToEdge(GK_NURBSRF* srf, int side, const double* pick)
{
    int rc = 0;
    // Side 3 is mirrored to u minimum and then shares the transpose of side 2, which exchanges u
    // and v. Side 6 is mirrored in v, and side 5 already lies right. A failed step stops the ones
    // after it.
    if (side == 3) rc = GK_ReverseNurbSrf(0, srf);
    if (rc == 0 && (side == 2 || side == 3)) rc = GK_TransposeNurbSrf(srf);
    if (rc == 0 && side == 6) rc = GK_ReverseNurbSrf(1, srf);
    if (rc != 0) return rc;
    double u0, u1, v0, v1, a[3], b[3];
    if ((rc = GK_GetNurbSrfDomain(srf, 0, &u0, &u1)) != 0 ||
        (rc = GK_GetNurbSrfDomain(srf, 1, &v0, &v1)) != 0 ||
        (rc = GK_EvNurbSrfPoint(srf, nullptr, u0, v0, a)) != 0 ||
        (rc = GK_EvNurbSrfPoint(srf, nullptr, u1, v0, b)) != 0)
        return rc;
    // The blend joins equal u on the two surfaces. Starting u at the picked end of each edge lets
    // the user pair the ends and so avoid a twisted blend.
    if (PointDistance(pick, a) > PointDistance(pick, b)) rc = GK_ReverseNurbSrf(0, srf);
    return rc;
}

int BuildSrfBlend(GK_NURBSRF* first, GK_NURBSRF* second, GK_NURBSRF* out)
{
    for (int dir = 0; dir < 2; ++dir) {
        double a0, a1, b0, b1;
        if (GK_GetNurbSrfDomain(first, dir, &a0, &a1) != 0 ||
            GK_GetNurbSrfDomain(second, dir, &b0, &b1) != 0)
            return 0;
        // Both surfaces get the longer domain, starting at 0: u domains 0..4 and 2..12 both become
        // 0..10. One parameter then serves both edges.
        const double L = std::fmax(a1 - a0, b1 - b0);
        if (GK_SetNurbSrfDomain(dir, 0, L, first) != 0 || GK_SetNurbSrfDomain(dir, 0, L, second) != 0)
            return 0;
    }
    // Zeroed because the cleanup at the end passes all six rows to FreeNurb, even when allocation
    // stopped early.
    GK_NURB rows[6] = {};
    int ok = 1;
    for (int r = 0; r < 6 && ok; ++r) ok = NewRow(r < 3 ? first : second, &rows[r]);
    double* gaps[2] = {nullptr, nullptr};
    if (ok) {
        const int np0 = first->dim + first->is_rat, np1 = second->dim + second->is_rat;
        for (int q = 0; q < first->cv_count[0]; ++q)
            memcpy(rows[0].cv + (size_t)q * np0, SrfCv(first, q, 0), sizeof(double) * np0);
        for (int q = 0; q < second->cv_count[0]; ++q)
            memcpy(rows[5].cv + (size_t)q * np1, SrfCv(second, q, 0), sizeof(double) * np1);
        // The gap at each control point's share of the common u domain.
        double u0, L;
        GK_GetNurbSrfDomain(first, 0, &u0, &L);
        const GK_NURBSRF* s[2] = {first, second};
        for (int k = 0; k < 2 && ok; ++k) {
            const int n = s[k]->cv_count[0];
            gaps[k] = static_cast<double*>(malloc(sizeof(double) * n));
            if (!gaps[k]) ok = 0;
            for (int q = 0; q < n && ok; ++q) {
                // Control point 2 of 5 on a domain of length 10 is measured at t = 2 / 4 * 10 = 5.
                // A single control point uses 0, which avoids dividing by zero.
                const double t = n > 1 ? (double)q / (n - 1) * L : 0;
                double a[3], b[3];
                ok = GK_EvNurbPoint(&rows[0], 0, t, a) >= 0 && GK_EvNurbPoint(&rows[5], 0, t, b) >= 0;
                if (ok) gaps[k][q] = PointDistance(a, b);
            }
        }
    }
    // The rows run across the gap: edge, tangent, curvature, then curvature, tangent, edge. The
    // second surface therefore fills row 4 before row 3. The gap arrays are read only when ok
    // still holds.
    ok = ok && SideRows(first, gaps[0], &rows[1], &rows[2]) &&
         SideRows(second, gaps[1], &rows[4], &rows[3]);
    free(gaps[0]);
    free(gaps[1]);
    if (ok) {
        GK_NURB* list[6];
        for (int r = 0; r < 6; ++r) list[r] = &rows[r];
        // The two sides may differ in order, knots and count along u. The copy below reads all six
        // rows with the layout of row 0, so it depends on this step.
        if (GK_MakeNurbsCompatible(kKnotTol, 6, list, 1, 1) < 0) {
            ConsolePrintf("Couldn't make knots compatible.\n");
            ok = 0;
        }
    }
    if (ok) {
        const GK_NURB& r0 = rows[0];
        *out = {};
        out->dim = 3;
        out->is_rat = r0.is_rat;
        out->order[0] = r0.order;
        out->cv_count[0] = r0.cv_count;
        out->order[1] = kBlendOrder;
        // Six control points at order 6 make a single span across the gap.
        out->cv_count[1] = kBlendOrder;
        ok = AllocNurbSrf(out);
        if (ok) {
            memcpy(out->knot[0], r0.knot, sizeof(double) * (r0.order + r0.cv_count - 2));
            MakeUniformKnots(out->knot[1], kBlendOrder, kBlendOrder);
            const int np = 3 + out->is_rat;
            for (int i = 0; i < r0.cv_count; ++i)
                for (int j = 0; j < 6; ++j)
                    memcpy(SrfCv(out, i, j), rows[j].cv + (size_t)i * np, sizeof(double) * np);
        }
    }
    for (GK_NURB& r : rows) FreeNurb(&r);
    return ok;
}

int CurveBlendCommand()
{
    KV_OB* curve[2];
    int end[2];
    if (PickCurveEnd("First curve - pick near end", &curve[0], &end[0]) != 1) return 0;
    if (PickCurveEnd("Second curve - pick near end", &curve[1], &end[1]) != 1) return 0;
    // One curve may be picked twice if the ends differ; the blend then bridges its own gap.
    if (curve[0] == curve[1] && end[0] == end[1]) return 0;
    double P[2][3], T[2][3], K[2][3];
    for (int i = 0; i < 2; ++i)
        if (!EndData(curve[i], end[i], P[i], T[i], K[i])) return 0;
    double cv[6][3];
    if (!CurveBlendPoints(P[0], T[0], K[0], P[1], T[1], K[1], cv)) return 0;
    BEZIER bez = {3, 0, kBlendOrder, &cv[0][0]};
    KV_SPLINE* bs = BezierToKvSpline(&bez);
    return bs && AddKvObject(bs) ? 1 : 0;
}

int SrfBlendCommand()
{
    const char* prompts[2] = {"First surface (pick near end of edge)",
                              "Second surface (pick near end of edge)"};
    KV_FACE* face[2];
    double pick[2][3];
    for (int i = 0; i < 2; ++i) {
        GETOBJ go;
        InitGetObj(&go);
        go.prompt = prompts[i];
        go.typefilter = kGoFace;
        const int rc = GetObj(&go);
        UnhighlightAllObjects();
        UpdateViewports();
        if (rc != 0 || !go.object || kv_type(go.object) != KV_FACE_ID) return 0;
        face[i] = static_cast<KV_FACE*>(go.object);
        Copy3Blendcmds(go.pickpoint, pick[i]);
    }
    KV_TEDGE* edge[2];
    int side[2];
    for (int i = 0; i < 2; ++i) {
        edge[i] = NearestEdge(face[i], pick[i]);
        if (!edge[i] || !edge[i]->pedge) return 0;
    }
    // An edge cannot be blended with itself. Edges are compared, not faces, so two edges of one
    // face pass.
    if (edge[0] == edge[1]) return 0;
    for (int i = 0; i < 2; ++i) {
        side[i] = EdgeSideCode(edge[i], face[i]->srf);
        if (side[i] < 0) return 0;
        // TurnSrfToEdge can bring just a side of the domain to v minimum, so slanted, curved and
        // interior edges stop here.
        if (side[i] == 0 || side[i] == 1 || side[i] == 4) {
            ConsolePrintf("Can't do arbitrary trim curves yet.\n");
            return 0;
        }
    }
    // Zeroed so that both can go to FreeNurbSrf below even if the first conversion fails. The
    // turning and the new domains apply to these forms.
    GK_NURBSRF srf[2] = {}, blend = {};
    int ok = 1;
    for (int i = 0; i < 2 && ok; ++i)
        ok = GK_ConvertKV_SURFACEToNurbSrf(face[i]->srf, &srf[i]) == 0 &&
             TurnSrfToEdge(&srf[i], side[i], pick[i]) == 0;
    int added = 0;
    if (ok && BuildSrfBlend(&srf[0], &srf[1], &blend)) {
        added = AddKvObjectFromNurbSrf(&blend);
        FreeNurbSrf(&blend);
    }
    FreeNurbSrf(&srf[0]);
    FreeNurbSrf(&srf[1]);
    return added;
}
