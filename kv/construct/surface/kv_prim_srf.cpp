// kv_prim_srf.cpp: planar and bilinear patches, the quadrics and tori of
// revolution, revolved profiles and the box shell.
#include "kv/construct/surface/kv_prim_srf.h"

#include <cmath>

#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/curve/kv_reparam.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/fit/kv_fit.h"
#include "kv/construct/kv_frame.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/surface/kv_srf_rev.h"
#include "kv/construct/surface/kv_srf_ruled.h"
#include "kv/eval/curve/kv_small_bld.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_shell.h"
#include "kv/object/surface/kv_srf_setup.h"
#include "kv/object/base/kv_vec.h"
#include "kv/topology/kv_bnd_util.h"

namespace {

constexpr double kEps = 2.220446049250313e-16;

// Frees through the base object pointer and skips a null, so failure paths can pass pointers that
// were never filled.
template <class T> void drop_prim_srf(T** ob)
{
    if (*ob) kv_delete(reinterpret_cast<KV_OB**>(ob));
}

void set_status(int* status, int value)
{
    if (status) *status = value;
}

// Domain [0, lu] x [0, lv] on a one-span degree-1 surface.
void set_bilinear_knots(KV_SURFACE* srf, double lu, double lv)
{
    *srf->node0->u = 0;
    *srf->noden->u = lu;
    *srf->node0->v = 0;
    *srf->noden->v = lv;
}

// The spline replaced by its refit within tol when tol > 0; false (the
// spline freed) when that fails.
bool refit_if(KV_SPLINE** bs, double tol)
{
    // With tol at 0 or below the curve stays as built, which keeps the exact rational form that
    // the callers then label by type.
    if (tol <= 0) return true;
    int err = 0;
    KV_SPLINE* fit = kv_bs_refit(*bs, tol, &err);
    // The input is freed whether or not the refit worked. On failure *bs becomes null, so callers
    // return without dropping the spline again.
    drop_prim_srf(bs);
    *bs = fit;
    return fit != nullptr;
}

// 3-D end points of the trimmed edge: its 3-D curve's (revedge 0) or the
// surface's points at its p-curve's ends.
bool edge_ends(KV_TEDGE* te, KV_SURFACE* srf, double* a, double* b)
{
    // The ends come in parameter order, a at the domain's start and b at its end; twin_box_edges
    // depends on this to recognise opposite directions. Without a 3-D curve, the p-curve's end is
    // evaluated first to a (u, v) pair and then carried through srf into space.
    double d[2], uv[2];
    if (te->edge) {
        return kv_domain(te->edge, d) == 0 && kv_eval1_0(d[0], te->edge, a) == 0 &&
               kv_eval1_0(d[1], te->edge, b) == 0;
    }
    if (kv_domain(te->pedge, d) != 0 || kv_eval1_0(d[0], te->pedge, uv) != 0 ||
        kv_eval2_0(uv[0], uv[1], srf, a) != 0 || kv_eval1_0(d[1], te->pedge, uv) != 0)
        return false;
    return kv_eval2_0(uv[0], uv[1], srf, b) == 0;
}

// Walks the ring of the face's first boundary, stopping on return to te0 or at a null link. The
// next link is read after f has run, so f must leave te in place.
template <class F> void each_edge(KV_FACE* face, F f)
{
    KV_BOUNDARY* b = face->ob;
    KV_TEDGE* te = b ? b->te0 : nullptr;
    if (te) do {
            f(te);
            te = te->next;
        } while (te && te != b->te0);
}

// Twins every edge with a 3-D curve with the edge of another face that runs
// the other way between the same corners: revedge 1 and the p-curve's
// domain negated, so that its parameter s meets the curve's -s.
bool twin_box_edges(KV_FACE* faces[6])
{
    struct END {
        KV_TEDGE* te;
        double a[3], b[3];
    };
    // Six faces of four sides give 24 ends. The bound in the lambda protects the array, and an
    // extra edge or a failed evaluation makes the whole pairing fail.
    END ends[24];
    int n = 0;
    bool ok = true;
    for (int i = 0; i < 6; ++i)
        each_edge(faces[i], [&](KV_TEDGE* te) {
            if (n < 24 && edge_ends(te, faces[i]->srf, ends[n].a, ends[n].b))
                ends[n++].te = te;
            else
                ok = false;
        });
    if (!ok || n != 24) return false;
    int pairs = 0;
    for (int i = 0; i < n; ++i) {
        KV_TEDGE* E = ends[i].te;
        // E runs over the edges that own a 3-D curve and F over those without one, so a pair is
        // found once and not again from its other side.
        if (!E->edge) continue;
        for (int j = 0; j < n; ++j) {
            KV_TEDGE* F = ends[j].te;
            if (F->edge || F->twin || F->owner->owner == E->owner->owner) continue;
            // Start is compared with end and end with start, because neighbouring faces traverse
            // their shared box edge in opposite directions.
            if (kv_v_dist(ends[j].a, ends[i].b, 3) > kv_tol_dist ||
                kv_v_dist(ends[j].b, ends[i].a, 3) > kv_tol_dist)
                continue;
            double d[2];
            if (kv_domain(E->edge, d) != 0) return false;
            // If E's curve runs over [0, 5], F's p-curve is moved to [-5, 0]: its start s = -5
            // then meets the curve's end at 5. The domain must be read from E before this step.
            kv_crv_reparam(F->pedge, -d[1], -d[0]);
            kv_set_box(F->pedge);
            E->revedge = 0;
            F->revedge = 1;
            E->twin = F;
            F->twin = E;
            E->gcon = F->gcon = 0;
            ++pairs;
            break;
        }
    }
    // A box has 12 edges, so fewer pairs mean that a side found no partner and the shell would not
    // be closed.
    return pairs == 12;
}

}  // namespace

KV_SURFACE* kv_srf_plane_3pt(const double* P0, const double* P1, const double* P2)
{
    if (!P0 || !P1 || !P2) return nullptr;
    const double lu = kv_v_dist(P0, P1, 3), lv = kv_v_dist(P0, P2, 3);
    // Written as negated comparisons so that a NaN length is refused too; the finite test catches
    // infinite coordinates.
    if (!(lu > kv_tol_tiny) || !(lv > kv_tol_tiny) || !std::isfinite(lu + lv)) return nullptr;
    double P3[3];
    // The fourth corner completes the parallelogram: P0 (0,0,0), P1 (4,0,0) and P2 (1,3,0) give P3
    // (5,3,0).
    for (int c = 0; c < 3; ++c) P3[c] = P1[c] + P2[c] - P0[c];
    // The corner across v comes second and the one across u third, so P2 precedes P1 here.
    // Swapping them would exchange u and v and turn the normal round, which the box shell's corner
    // table relies on.
    KV_SURFACE* srf = kv_srf_bilinear(P0, P2, P1, P3);
    if (!srf) return nullptr;
    // Using the side lengths as the domain makes the parameters measure distance along both sides.
    set_bilinear_knots(srf, lu, lv);
    srf->stype = KV_SRF_PLANE;
    return srf;
}

int kv_plane_3pt(const double* p, const double* q, const double* r, KV_SURFACE** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!p || !q || !r) return -2;
    // Converts the angle tolerance from degrees to radians for the triangle test.
    const double angle = kv_angle_tol * 0.017453292519943295;
    const int shape = kv_tri_shape(p, q, r, angle, kv_tol_dist, 3);
    if (shape == 2 || shape == 3) return -3;
    if (shape == 1) return -4;
    KV_SURFACE* srf = kv_srf_plane_3pt(p, q, r);
    if (!srf) return -5;
    KV_OB* ob = srf;
    // The check takes the pointer by address and may delete the object, so the output is read back
    // from ob and not from srf.
    const int result = kv_frame_check(&ob);
    *out = static_cast<KV_SURFACE*>(ob);
    return result;
}

int kv_quad_planar(const double* P00, const double* P10, const double* P11, const double* P01)
{
    double a[3], b[3], n[3];
    kv_v_diff(P00, P10, a, 3);
    kv_v_diff(P11, P10, b, 3);
    kv_v_cross(a, b, n);
    const double L = kv_v_len(n, 3);
    // Three collinear corners fix no plane, and some plane through their line also holds P01, so
    // the four count as planar.
    if (!(L > kEps)) return 1;
    // Dividing by L turns the product with the unnormalised normal into a distance. For P00
    // (0,0,0), P10 (1,0,0), P11 (1,1,0) and P01 (0,1,0.5), n is (0,0,-1) and the distance 0.5, so
    // the result is 0.
    return std::fabs(kv_v_difdot(P01, P10, n, 3)) / L <= 1e-6 ? 1 : 0;
}

int kv_quad_convex(const double* P00, const double* P10, const double* P11, const double* P01)
{
    const double* Q[4] = {P00, P10, P11, P01};
    double n[4][3];
    // k counts the normals kept. A corner that is passed over leaves k alone, so the next corner
    // writes into the same slot.
    int k = 0;
    for (int i = 0; i < 4; ++i) {
        const int r =
            kv_quad_corner_normal(Q[i], Q[(i + 1) % 4], Q[(i + 2) % 4], Q[(i + 3) % 4], n[k]);
        if (r == 0) return 0;
        // A corner on a collapsed side has no normal of its own sides.
        if (r == 1) ++k;
    }
    // The comparison wraps round, so the last normal kept is also tested against the first. At a
    // reflex corner of a flat quadrilateral the normal points the other way, the product is about
    // -1, and the test fails.
    for (int i = 0; i < k; ++i)
        if (kv_v_dot(n[i], n[(i + 1) % k], 3) < kv_cos_angle_tol) return 0;
    return 1;
}

KV_SURFACE* kv_srf_bilinear_4pt_kn(const double* P00, const double* P10, const double* P11,
                                   const double* P01, double lu, double lv)
{
    if (!P00 || !P10 || !P11 || !P01 || !(lu > 0) || !(lv > 0)) return nullptr;
    const bool planar = kv_quad_planar(P00, P10, P11, P01) != 0;
    // Convexity is required of flat corners only; a twisted patch has normals that differ from
    // corner to corner and would fail the test without being wrong.
    if (planar && !kv_quad_convex(P00, P10, P11, P01)) return nullptr;
    // kv_srf_bilinear wants the v neighbour before the u neighbour, so the corners are not passed
    // in their order round the boundary.
    KV_SURFACE* srf = kv_srf_bilinear(P00, P01, P10, P11);
    if (!srf) return nullptr;
    set_bilinear_knots(srf, lu, lv);
    srf->stype = planar ? KV_SRF_PLNQUAD : 0;
    return srf;
}

KV_SURFACE* kv_srf_bilinear_4pt(const double* P00, const double* P10, const double* P11,
                                const double* P01)
{
    if (!P00 || !P10 || !P11 || !P01) return nullptr;
    // Taking the longer side keeps the domain positive when one side has collapsed: with |P00 P10|
    // = 3 and P01 = P11, lu is 3. If both u sides have no length, lu is 0 and the builder returns
    // null.
    const double lu = std::fmax(kv_v_dist(P00, P10, 3), kv_v_dist(P01, P11, 3));
    const double lv = std::fmax(kv_v_dist(P00, P01, 3), kv_v_dist(P10, P11, 3));
    KV_SURFACE* srf = kv_srf_bilinear_4pt_kn(P00, P10, P11, P01, lu, lv);
    if (srf) kv_srf_set_poles(srf);
    return srf;
}

KV_SURFACE* kv_srf_cone_tol(const double* P, const double* Q, double r0, double r1, double tol,
                            int* status)
{
    set_status(status, 0);
    if (!P || !Q) return nullptr;
    // This returns null while status is still 0, so a caller has to test the pointer as well as
    // the status.
    if (kv_v_dist(P, Q, 3) < 1e-6 && std::fabs(r0 - r1) < 1e-6) return nullptr;
    double W[3], U[3], X[3], D[3];
    kv_v_diff(Q, P, D, 3);
    kv_v_perp_frame(D, W, U, X);
    double a[3], b[3];
    // Both ends are offset along the same U, so the segment lies in one plane with the axis. A
    // radius of 0 puts its end on the axis and gives the apex of a cone.
    kv_v_add_scaled(P, r0, U, a, 3);
    kv_v_add_scaled(Q, r1, U, b, 3);
    KV_SPLINE* seg = kv_bs_line(a, b, 3);
    if (!seg) return nullptr;
    KV_SURFACE* srf = kv_bld_srf_rev(seg, P, D, 0, tol, status);
    drop_prim_srf(&seg);
    // The analytic type is set on the exact surface alone. Radii 2 and 2 give a cylinder, 2 and 0
    // a cone.
    if (srf && tol <= 0)
        srf->stype = std::fabs(r0 - r1) < 1e-6 ? KV_SRF_CYLINDER : KV_SRF_CONE;
    return srf;
}

KV_SURFACE* kv_srf_cone(const double* P, const double* Q, double r0, double r1, int* status)
{
    return kv_srf_cone_tol(P, Q, r0, r1, 0, status);
}

KV_SURFACE* kv_srf_cylinder(const double* P, const double* Q, double r, int* status)
{
    return kv_srf_cone_tol(P, Q, r, r, 0, status);
}

KV_SURFACE* kv_srf_sphere_tol(const double* C, double r, double tol, int* status)
{
    set_status(status, 0);
    if (!C) return nullptr;
    // The negated test refuses a NaN radius along with zero and negative ones.
    if (!(r >= kEps)) {
        set_status(status, 1);
        return nullptr;
    }
    double a[3], m[3], b[3];
    kv_v_copy(C, a, 3);
    kv_v_copy(C, m, 3);
    kv_v_copy(C, b, 3);
    // The profile's two ends lie on the axis of revolution and become the poles. With C at the
    // origin and r = 2 the points are (-2,0,0), (0,2,0) and (2,0,0).
    a[0] -= r;
    m[1] += r;
    b[0] += r;
    int same = 0;
    if (kv_pts_collinear(a, m, b, 3, &same)) return nullptr;
    int st = 0;
    KV_SPLINE* arc = kv_bs_arc_3pt(a, m, b, 3, &st);
    if (!arc || st != 0) {
        drop_prim_srf(&arc);
        set_status(status, 2);
        return nullptr;
    }
    // Half the tolerance for the profile, half for the revolution.
    if (tol > 0) tol *= 0.5;
    // refit_if has already freed the arc when it fails, so nothing is dropped on this path.
    if (!refit_if(&arc, tol)) {
        set_status(status, 3);
        return nullptr;
    }
    const double X[3] = {1, 0, 0};
    KV_SURFACE* srf = kv_bld_srf_rev(arc, C, X, 0, tol, &st);
    // The arc is dropped before the result is tested, so success and failure both release it.
    drop_prim_srf(&arc);
    if (!srf || st != 0) {
        drop_prim_srf(&srf);
        set_status(status, 3);
        return nullptr;
    }
    if (tol <= 0) srf->stype = KV_SRF_SPHERE;
    return srf;
}

KV_SURFACE* kv_srf_sphere(const double* C, double r, int* status)
{
    return kv_srf_sphere_tol(C, r, 0, status);
}

KV_SURFACE* kv_srf_torus_tol(const double* C, const double* N, double a, double b, double tol,
                             int* status)
{
    set_status(status, 0);
    if (!C || !N) return nullptr;
    if (!(a >= kEps) || !(b >= kEps)) {
        set_status(status, 1);
        return nullptr;
    }
    double W[3], U[3], X[3];
    kv_v_perp_frame(N, W, U, X);
    // A zero W is how the frame reports an axis without direction; going on would collapse the
    // profile points.
    if (kv_v_len2(W, 3) == 0) {
        set_status(status, 2);
        return nullptr;
    }
    double M[3], p0[3], p1[3], p2[3];
    // M is the centre of the profile circle. With C at the origin, W = z, U = x, a = 5 and b = 2,
    // M is (5,0,0) and the points are (5,0,-2), (7,0,0) and (5,0,2).
    kv_v_add_scaled(C, a, U, M, 3);
    kv_v_add_scaled(M, -b, W, p0, 3);
    kv_v_add_scaled(M, b, U, p1, 3);
    kv_v_add_scaled(M, b, W, p2, 3);
    int st = 0;
    KV_SPLINE* circle = kv_bs_circle_3pt(p0, p1, p2, 3, &st);
    if (!circle || st != 0) {
        drop_prim_srf(&circle);
        set_status(status, 3);
        return nullptr;
    }
    if (tol > 0) tol *= 0.5;
    if (!refit_if(&circle, tol)) {
        set_status(status, 4);
        return nullptr;
    }
    KV_SURFACE* srf = kv_bld_srf_rev(circle, C, W, 0, tol, &st);
    drop_prim_srf(&circle);
    if (!srf || st != 0) {
        drop_prim_srf(&srf);
        set_status(status, 5);
        return nullptr;
    }
    // Set for the approximated torus too, unlike the type below.
    srf->formu = 1;
    if (tol <= 0) srf->stype = KV_SRF_TORUS;
    return srf;
}

KV_SURFACE* kv_srf_torus(const double* C, const double* N, double a, double b, int* status)
{
    return kv_srf_torus_tol(C, N, a, b, 0, status);
}

KV_SURFACE* kv_srf_rev_profile(const double* P, const double* Q, double e, double f, int kind,
                               double tol, int* status)
{
    set_status(status, 0);
    if (!P || !Q) return nullptr;
    if (!(e >= kEps) || !(f >= kEps)) {
        set_status(status, 1);
        return nullptr;
    }
    double W[3], U[3], X[3], D[3];
    // The difference is P - Q, so W points from Q towards P and a positive distance along it from
    // Q goes into the cup.
    kv_v_diff(P, Q, D, 3);
    kv_v_perp_frame(D, W, U, X);
    if (kv_v_len2(W, 3) == 0) {
        set_status(status, 2);
        return nullptr;
    }
    // g is the outer radius. h keeps the cup's bottom off the axis, so the profile stays a closed
    // ring around a narrow hole: e = 2 and f = 1 give g = 3 and h = 0.01.
    const double g = e + f, h = 0.01 * f;
    // Profile corners as (axis point, distance along W from it, radius).
    struct CORNER {
        const double* base;
        double along, radius;
    };
    // The last corner repeats the first in all three tables to close the polyline. For cup_q with
    // e = 2, f = 1, Q at height 0 and P at 10, the (radius, height) pairs run (0.01,0), (3,0),
    // (3,10), (2,10), (2,1), (0.01,1) and back.
    const CORNER tube[] = {{Q, 0, e}, {Q, 0, g}, {P, 0, g}, {P, 0, e}, {Q, 0, e}};
    const CORNER cup_q[] = {{Q, 0, h}, {Q, 0, g}, {P, 0, g}, {P, 0, e},
                            {Q, f, e}, {Q, f, h}, {Q, 0, h}};
    const CORNER cup_p[] = {{P, -f, h}, {P, -f, e}, {Q, 0, e}, {Q, 0, g},
                            {P, 0, g},  {P, 0, h},  {P, -f, h}};
    const CORNER* c = kind == 1 ? cup_q : kind == 2 ? cup_p : tube;
    // n must match the length of the chosen table, and pts must hold the longest one.
    const int n = kind == 1 || kind == 2 ? 7 : 5;
    double pts[7][3];
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k)
            pts[i][k] = c[i].base[k] + c[i].along * W[k] + c[i].radius * U[k];
    KV_CP_LIST* list = nullptr;
    if (kv_cp_list_from_pts3(n, &pts[0][0], &list) != 0) {
        set_status(status, 3);
        return nullptr;
    }
    KV_SPLINE* profile = kv_bs_polyline(list);
    drop_prim_srf(&list);
    int st = 0;
    // The polyline is not refitted, so the revolution gets the whole tolerance, not half as for
    // the sphere and torus. A failed polyline ends in the same status 3 as a failed revolution.
    KV_SURFACE* srf = profile ? kv_bld_srf_rev(profile, P, W, 0, tol, &st) : nullptr;
    drop_prim_srf(&profile);
    if (!srf || st != 0) {
        drop_prim_srf(&srf);
        set_status(status, 3);
        return nullptr;
    }
    return srf;
}

KV_SHELL* kv_bld_box_shell(const double* P0, const double* D0)
{
    if (!P0 || !D0) return nullptr;
    double P[3], D[3];
    for (int k = 0; k < 3; ++k) {
        // A negative extent moves the corner instead: P = 5 with D = -2 becomes P = 3 with D = 2.
        // Without this the corner table would give inward normals for some boxes.
        P[k] = D0[k] < 0 ? P0[k] + D0[k] : P0[k];
        D[k] = std::fabs(D0[k]);
        if (!(D[k] > kv_tol_tiny)) return nullptr;
    }
    // Corner c of the box: P + (c & 1) dx X + (c & 2 ? dy Y) + (c & 4 ? dz Z).
    double C[8][3];
    // Bit k of c selects the far side along axis k, so corner 5 (binary 101) is displaced in x and
    // z but not in y.
    for (int c = 0; c < 8; ++c)
        for (int k = 0; k < 3; ++k) C[c][k] = P[k] + ((c >> k) & 1 ? D[k] : 0.0);
    // Bottom, top, front, back, right, left: corners P0, P1, P2.
    static const int kCorners[6][3] = {{0, 2, 1}, {4, 5, 6}, {0, 1, 4},
                                       {2, 6, 3}, {1, 3, 5}, {0, 4, 2}};
    // Sides that carry their own 3-D curves (bit i: side i).
    static const int kSides[6] = {15, 15, 2 | 8, 1 | 4, 0, 0};
    KV_FACE* faces[6] = {};
    KV_FACE* ring = nullptr;
    // Faces already built hang together in ring, so freeing it releases them along with their
    // surfaces and boundaries.
    auto fail = [&]() -> KV_SHELL* {
        if (ring) kv_free_bld_ring(reinterpret_cast<KV_OB**>(&ring));
        return nullptr;
    };
    for (int i = 0; i < 6; ++i) {
        // The corner order makes (P1 - P0) x (P2 - P0) point out of the box. For the bottom,
        // corners 0, 2, 1 give Y x X = -Z; for the top, 4, 5, 6 give X x Y = +Z.
        KV_SURFACE* S =
            kv_srf_plane_3pt(C[kCorners[i][0]], C[kCorners[i][1]], C[kCorners[i][2]]);
        KV_BOUNDARY* bnd = S ? kv_srf_natural_bnd(S, kSides[i] == 15) : nullptr;
        bool ok = bnd != nullptr;
        // Bottom and top own curves on four sides, front and back on two, which makes the 12
        // curves of the box. Right and left have p-curves alone and borrow the curves of their
        // neighbours.
        if (ok && kSides[i] != 15)
            for (int s = 0; s < 4; ++s)
                if ((kSides[i] >> s & 1) && kv_bnd_set_side_edge(s, bnd, S) != 0) ok = false;
        KV_FACE* F = ok ? kv_bld_face(ring, nullptr, nullptr, S, 0, 0, bnd) : nullptr;
        if (!F) {
            // A face that was not built has not taken over its boundary and surface, so both are
            // released here, apart from the ring.
            drop_prim_srf(&bnd);
            drop_prim_srf(&S);
            return fail();
        }
        if (!ring) ring = F;
        faces[i] = F;
        each_edge(F, [](KV_TEDGE* te) {
            te->revedge = 0;
            te->mono = 1;
        });
    }
    // Twinning needs all six faces, because the partner of an edge may lie on a face built later.
    if (!twin_box_edges(faces)) return fail();
    KV_SHELL* shell = kv_bld_shell(nullptr, nullptr, nullptr, 1, ring);
    if (!shell) return fail();
    for (KV_FACE* f : faces) kv_update_box(f);
    kv_shell_box(shell);
    return shell;
}

int kv_torus(const double* C, const double* N, double a, double b, KV_SURFACE** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!C || !N || a == 0 || b == 0) return -2;
    if (kv_v_len(N, 3) < 1e-6) return -3;
    int st = 0;
    // The builder wants the distance from the axis to the circle's centre, hence a + b. With a = 3
    // and b = 2 the centre is at 5 and the tube reaches from 3 to 7. A negative b passes the zero
    // test above but is refused by the builder, giving -4.
    KV_SURFACE* srf = kv_srf_torus(C, N, a + b, b, &st);
    if (!srf || st != 0) {
        drop_prim_srf(&srf);
        return -4;
    }
    KV_OB* ob = srf;
    const int result = kv_frame_check(&ob);
    *out = static_cast<KV_SURFACE*>(ob);
    return result;
}

int kv_rev_profile_shell(const double* P, const double* Q, double e, double f, int kind,
                         KV_SHELL** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!P || !Q || e == 0 || f == 0) return -2;
    // Normalised before the build, so an unknown kind gives the tube and not an error.
    if (kind < 0 || kind > 2) kind = 0;
    int st = 0;
    KV_SURFACE* srf = kv_srf_rev_profile(P, Q, e, f, kind, 0, &st);
    if (!srf || st != 0) {
        drop_prim_srf(&srf);
        return -3;
    }
    KV_OB* ob = srf;
    KV_SHELL* shell = kv_shell_from_srf(&ob);
    // A pointer still set after the call means the shell did not take the surface over, so it is
    // freed here; srf must not be used from this point on.
    if (ob) kv_delete(&ob);
    if (!shell) return -4;
    KV_OB* res = shell;
    const int result = kv_frame_check(&res);
    *out = static_cast<KV_SHELL*>(res);
    return result;
}
