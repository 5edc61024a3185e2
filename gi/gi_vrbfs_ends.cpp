// gi_vrbfs_ends.cpp - where the sweep's rails end on their faces and the
// directions in which the end sections leave the faces there, with the
// two cubic end sections built from them.
#include "gi/gi_vrbfs.h"

#include "gk/bez.h"
#include "gk/gk_alloc.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_crv_uv.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/topology/kv_access.h"

#include <cmath>
#include <cstring>

namespace {

double Dot3End(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

double Dist2End(const double* a, const double* b)
{
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return Dot3End(d, d);
}

// v / |v| into out; -1 for a zero vector.
int Unit3End(const double* v, double* out)
{
    const double len = std::sqrt(Dot3End(v, v));
    if (!(len > 0.0)) return -1;
    for (int i = 0; i < 3; ++i) out[i] = v[i] / len;
    return 0;
}

void DropSplineEnd(KV_SPLINE** bs)
{
    KV_OB* ob = *bs;
    *bs = nullptr;
    if (ob) kv_delete(&ob);
}

// The edge's unit tangent at t, from the side that lies inside its domain
// at an end.
int EdgeTangentEnd(KV_OB* edge, double t, bool at_end, double* T)
{
    const int rc =
        at_end ? kv_eval1_tan_left(t, edge, nullptr, T) : kv_eval1_tan(t, edge, nullptr, T);
    return rc < 0 ? -1 : 0;
}

// Whether the edge's 3-D curve runs along its loop: its own curve unless
// reversed against the parameter curve; a twin's curve runs along the twin,
// which runs against this loop.
bool CurveRunsWithLoopEnd(const KV_TEDGE* te)
{
    if (te->edge) return te->revedge == 0;
    return te->twin && te->twin->revedge != 0;
}

// Whether one end of the edge's 3-D curve lies within tol of V.
bool EdgeMeetsEnd(KV_TEDGE* te, const double* V, double tol2)
{
    KV_OB* e = kv_te_edge(te);
    double d[2], P[3];
    if (!e || kv_domain(e, d) != 0) return false;
    for (double t : d)
        if (kv_eval1_0(t, e, P) >= 0 && Dist2End(P, V) <= tol2) return true;
    return false;
}

}  // namespace

int GI_ChordInPlane(const double* chord, const double* N, double* out)
{
    const double c = Dot3End(chord, N);
    const double p[3] = {chord[0] - c * N[0], chord[1] - c * N[1], chord[2] - c * N[2]};
    // A chord along the normal has no direction in the plane; the section
    // then leaves straight towards the other rail.
    if (Dot3End(p, p) > 1e-20 * Dot3End(chord, chord)) return Unit3End(p, out);
    return Unit3End(chord, out);
}

int GI_LocateRailEnds(GI_VRBSIDE* side)
{
    const double tol = side->tol, tol2 = tol * tol;
    KV_SURFACE* srf = kv_face_srf(side->face);
    double d[2];
    if (!srf || kv_domain(side->rail, d) != 0) return -1;
    KV_SPLINE* image = nullptr;
    const int rc = kv_crv_to_srf_uv(side->rail, srf, d[0], nullptr, nullptr, d[1], nullptr, nullptr,
                                    tol, 8, &image);
    if (rc != 0 || !image) {
        DropSplineEnd(&image);
        return rc != 0 ? rc : -1;
    }
    double id[2];
    int result = kv_domain(image, id) == 0 ? 0 : -1;
    KV_BOUNDARY* outer = side->face->ob;
    for (int k = 0; k < 2 && result == 0; ++k) {
        double P[3];
        if (kv_eval1_0(id[k], image, P) < 0) {
            result = -1;
            break;
        }
        double best = 1e99, kept_t = 0, kept_P[3] = {0, 0, 0};
        KV_TEDGE* kept = nullptr;
        bool kept_vertex = false;
        KV_TEDGE* te0 = outer ? outer->te0 : nullptr;
        KV_TEDGE* te = te0;
        while (te) {
            KV_OB* e = kv_te_edge(te);
            double ed[2], E0[3], E1[3];
            if (!e || kv_domain(e, ed) != 0 || kv_eval1_0(ed[0], e, E0) < 0 ||
                kv_eval1_0(ed[1], e, E1) < 0) {
                result = -1;
                break;
            }
            double t = 0, Q[3];
            bool vertex = true;
            if (Dist2End(P, E0) <= tol2) {
                t = ed[0];
                std::memcpy(Q, E0, sizeof Q);
            } else if (Dist2End(P, E1) <= tol2) {
                t = ed[1];
                std::memcpy(Q, E1, sizeof Q);
            } else {
                vertex = false;
                if (kv_crv_closest_param(e, P, 0, &t) < 0 || kv_eval1_0(t, e, Q) < 0) {
                    result = -1;
                    break;
                }
            }
            const double dd = Dist2End(P, Q);
            if (dd <= tol2 && dd < best) {
                best = dd;
                kept = te;
                kept_t = t;
                kept_vertex = vertex;
                std::memcpy(kept_P, Q, sizeof kept_P);
            }
            te = te->next;
            if (vertex || te == te0) break;
        }
        if (result != 0) break;
        side->end_edge[k] = kept;
        if (kept) {
            side->end_kind[k] = kept_vertex ? 2 : 1;
            side->end_param[k] = kept_t;
            std::memcpy(side->end_point[k], kept_P, sizeof kept_P);
        } else {
            side->end_kind[k] = 0;
            side->end_param[k] = id[k];
            std::memcpy(side->end_point[k], P, sizeof P);
        }
        std::memset(side->end_dir[k], 0, sizeof side->end_dir[k]);
    }
    DropSplineEnd(&image);
    return result;
}

int GI_FreeEndDirection(GI_VRBSIDE* side, int k, const double* chord)
{
    KV_SURFACE* srf = kv_face_srf(side->face);
    double uv[2], N[3];
    if (!srf || kv_srf_closest_param(srf, side->end_point[k], 0, uv) < 0 ||
        kv_srf_normal(uv[0], uv[1], srf, 1, N) < 0)
        return -1;
    return GI_ChordInPlane(chord, N, side->end_dir[k]);
}

int GI_EdgeEndDirection(GI_VRBSIDE* side, int k, const double* chord)
{
    KV_OB* e = kv_te_edge(side->end_edge[k]);
    double d[2], T[3];
    if (!e || kv_domain(e, d) != 0) return -1;
    if (EdgeTangentEnd(e, side->end_param[k], side->end_param[k] >= d[1], T) != 0) return -1;
    const double s = Dot3End(T, chord) < 0 ? -1.0 : 1.0;
    for (int i = 0; i < 3; ++i) side->end_dir[k][i] = s * T[i];
    return 0;
}

int GI_VertexEndDirection(GI_VRBSIDE* side, int k, const double* chord)
{
    KV_TEDGE* te = side->end_edge[k];
    KV_OB* e = kv_te_edge(te);
    const double tol2 = side->tol * side->tol;
    const double* V = side->end_point[k];
    double d[2], T1[3], T2[3];
    if (!e || kv_domain(e, d) != 0) return -1;
    const double t = side->end_param[k];
    // T1 and T2 both leave the vertex along their edges.
    const bool at_start = std::fabs(t - d[0]) < std::fabs(t - d[1]);
    if (EdgeTangentEnd(e, at_start ? d[0] : d[1], !at_start, T1) != 0) return -1;
    if (!at_start)
        for (double& x : T1) x = -x;
    // The other edge at the vertex lies across it in the loop: after the
    // edge where its curve ends in loop order, before it where it starts.
    // Which ring neighbour that is depends on the curve's direction, so the
    // neighbour that really meets the vertex is preferred.
    const bool at_loop_end = at_start != CurveRunsWithLoopEnd(te);
    KV_TEDGE* across = at_loop_end ? te->next : te->prev;
    KV_TEDGE* other = at_loop_end ? te->prev : te->next;
    if (across && other && !EdgeMeetsEnd(across, V, tol2) && EdgeMeetsEnd(other, V, tol2))
        across = other;
    KV_OB* e2 = kv_te_edge(across);
    double d2[2], S[3];
    if (!e2 || kv_domain(e2, d2) != 0 || kv_eval1_0(d2[0], e2, S) < 0) return -1;
    if (Dist2End(S, V) <= tol2) {
        if (EdgeTangentEnd(e2, d2[0], false, T2) != 0) return -1;
    } else {
        if (EdgeTangentEnd(e2, d2[1], true, T2) != 0) return -1;
        for (double& x : T2) x = -x;
    }
    const double a1 = Dot3End(chord, T1), a2 = Dot3End(chord, T2);
    if (a1 >= 0 && a2 >= 0) return GI_FreeEndDirection(side, k, chord);
    const double* T = a1 < a2 ? T1 : T2;
    const double away[3] = {-T[0], -T[1], -T[2]};
    return Unit3End(away, side->end_dir[k]);
}

int GI_RailEndDirections(GI_VRBSIDE* own, const GI_VRBSIDE* other)
{
    int result = 0;
    for (int k = 0; k < 2; ++k) {
        double chord[3];
        for (int i = 0; i < 3; ++i) chord[i] = other->end_point[k][i] - own->end_point[k][i];
        int rc = -1;
        switch (own->end_kind[k]) {
        case 1: rc = GI_EdgeEndDirection(own, k, chord); break;
        case 2: rc = GI_VertexEndDirection(own, k, chord); break;
        default: rc = GI_FreeEndDirection(own, k, chord); break;
        }
        if (rc != 0) result = -1;
    }
    return result;
}

int GI_AnalyseRailEnds(GI_VRBSIDE* a, GI_VRBSIDE* b)
{
    int rc = GI_LocateRailEnds(a);
    if (rc == 0) rc = GI_LocateRailEnds(b);
    if (rc == 0) rc = GI_RailEndDirections(a, b);
    if (rc == 0) rc = GI_RailEndDirections(b, a);
    return rc;
}

int GI_EndShapes(GI_VRBSIDE* a, GI_VRBSIDE* b, GK_NURB* shape1, GK_NURB* shape0)
{
    std::memset(shape1, 0, sizeof *shape1);
    std::memset(shape0, 0, sizeof *shape0);
    for (int k = 0; k < 2; ++k) {
        GK_NURB* shape = k == 0 ? shape0 : shape1;
        double* dirB = b->end_dir[k];
        for (int i = 0; i < 3; ++i) dirB[i] = -dirB[i];
        double cv[12];
        std::memcpy(cv, a->end_point[k], 3 * sizeof(double));
        std::memcpy(cv + 9, b->end_point[k], 3 * sizeof(double));
        GK_CubicBezierFromEndTangents(3, a->end_point[k], a->end_dir[k], b->end_point[k], dirB,
                                      cv + 3, cv + 6);
        KV_SPLINE* bs = nullptr;
        int rc = GK_ConvertBezierToKV_SPLINE(3, 0, 4, cv, &bs);
        if (rc == 0) rc = GK_ConvertKV_SPLINEToNurb(bs, shape);
        DropSplineEnd(&bs);
        if (rc != 0) {
            GI_FreeShape(shape0);
            GI_FreeShape(shape1);
            return -1;
        }
    }
    return 0;
}

void GI_FreeShape(GK_NURB* shape)
{
    gk_free(shape->cv);
    gk_free(shape->knot);
    std::memset(shape, 0, sizeof *shape);
}
