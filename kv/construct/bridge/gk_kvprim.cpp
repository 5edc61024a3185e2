// gk_kvprim.cpp: GK primitive records to kernel shells and surfaces.
#include "kv/construct/bridge/gk_kvprim.h"

#include "gk/circle.h"
#include "gk/curve_srf.h"
#include "gk/error.h"
#include "gk/gkmath.h"
#include "gk/nurb.h"
#include "gk/nurb_ev.h"
#include "gk/nurb_srf.h"
#include "gk/primitive.h"
#include "gk/solve.h"
#include "gk/transfrm.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/curve/kv_reparam.h"
#include "kv/construct/face/kv_extrude_face.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/face/kv_face_tools.h"
#include "kv/construct/face/kv_plane_face.h"
#include "kv/construct/face/kv_sphere_shell.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/topology/kv_shell.h"
#include "kv/topology/kv_bnd_mono.h"

#include <cmath>
#include <cstring>

namespace {

// Room for the GK surfaces built here: arcs have at most 9 CVs, and a
// fillet profile up to kPrimMaxProfileCv.
constexpr int kPrimMaxProfileCv = 64;
// A record here has order + cv_count - 2 knots per direction. The largest profile let through
// below, order 16 with 64 control points, needs 78, so 80 is enough; raising either limit means
// raising this one.
constexpr int kPrimMaxKnots = kPrimMaxProfileCv + 16;

// A surface record together with the arrays it points into. The record holds addresses inside its
// own object, so a plain copy of a store would still point into the arrays of the one it was
// copied from.
struct PrimSrfStore {
    double cv[9 * kPrimMaxProfileCv * 4];
    double knot[2][kPrimMaxKnots];
    GK_NURBSRF srf;
    PrimSrfStore()
    {
        // The clearing has to come before the pointers are set, or it would wipe them. Fields not
        // set here start at 0.
        std::memset(&srf, 0, sizeof srf);
        srf.cv = cv;
        srf.knot[0] = knot[0];
        srf.knot[1] = knot[1];
    }
};

void drop_prim(KV_OB* ob)
{
    // kv_delete gets the address of the local copy, so the caller's own pointer keeps its old
    // value. Callers that may look at it again must clear it themselves.
    if (ob) kv_delete(&ob);
}

// The record's placement on a result built in local coordinates.
int place_prim(KV_OB* ob, const GK_XFORM xform)
{
    // An all-zero matrix counts as "no placement", like the identity, and the object stays in
    // local coordinates. linear_det_prim treats it the same way.
    if (GK_IsIdentityXform(xform) || GK_IsZeroXform(xform)) return 0;
    return kv_transform_4x4(ob, &xform[0][0]);
}

// Edge i, counted from 1, of the face's outer boundary. On the four-edged faces used here, 1 and 3
// are the ends in v, and 4 and 2 the start and end in u. Neither the face nor i is checked.
KV_TEDGE* nth_prim_edge(KV_FACE* f, int i)
{
    KV_TEDGE* te = f->ob->te0;
    for (int k = 1; k < i; ++k) te = te->next;
    return te;
}

// Euclidean control points of a spline, each handed to fn.
template <class FN> void each_bs_cp(KV_SPLINE* bs, FN fn)
{
    const int count = bs->n + bs->m;
    KV_NODE* nd = bs->node0;
    for (int i = 0; i < count && nd; ++i, nd = nd->next) {
        double P[3] = {0, 0, 0};
        // With rat -1 the nodes are homogeneous, the weight standing after the last coordinate: a
        // 3-D node (2, 4, 6, 2) is the point (1, 2, 3). A zero weight leaves the coordinates
        // undivided, and coordinates beyond the spline's dimension are 0.
        const double w = bs->rat == -1 ? nd->Pw[bs->dim] : 1.0;
        for (int c = 0; c < bs->dim && c < 3; ++c) P[c] = w != 0 ? nd->Pw[c] / w : nd->Pw[c];
        fn(P);
    }
}

// Hands fn the control points of a single spline or of each spline in a curve. A null edge or
// another class gives no calls, so the callers' minima and maxima stay at their start values.
template <class FN> void each_edge_cp(KV_OB* edge, FN fn)
{
    if (!edge) return;
    if (edge->rec == KV_SPLINE_ID) {
        each_bs_cp(static_cast<KV_SPLINE*>(edge), fn);
        return;
    }
    if (edge->rec != KV_CURVE_ID) return;
    KV_CURVE* crv = static_cast<KV_CURVE*>(edge);
    KV_SPLINE* bs = crv->bs0;
    for (int i = 0; i < crv->nbs && bs; ++i, bs = bs->next) each_bs_cp(bs, fn);
}

// The face an edge belongs to, through its boundary. Null for an edge not yet in a boundary or
// whose boundary has no face; the callers then treat the edge as lying on an unflipped face.
KV_FACE* edge_face(KV_TEDGE* te)
{
    return te->owner ? te->owner->owner : nullptr;
}

double dot3p(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The distance of P from the line through A along unit X.
double line_dist_prim(const double* P, const double* A, const double* X)
{
    double d[3] = {P[0] - A[0], P[1] - A[1], P[2] - A[2]};
    // s is the length of the part of d along X, which holds only for a unit X. For P (3, 4, 0), A
    // the origin and X (1, 0, 0), s is 3, the remainder is (0, 4, 0) and the distance 4.
    const double s = dot3p(d, X);
    for (int c = 0; c < 3; ++c) d[c] -= s * X[c];
    return std::sqrt(dot3p(d, d));
}

// Cap codes -6 to -8 come from building the cap (the heap, the projected
// curves' split), not from the hole's geometry: the caller's whole build
// fails with them rather than handing back a shell left open by chance.
// A cap that is built but fails its face check (-9, a loop the plane's
// normal sees turning the wrong way) leaves the shell open, as the other
// refusals do.
bool cap_build_failed(int rc)
{
    return rc <= -6 && rc >= -8;
}

// Scales v to length 1 in place. On false v is unchanged.
bool unit3(double* v)
{
    const double l = std::sqrt(dot3p(v, v));
    // Written as a negated comparison so that a NaN length is refused too; an infinite one needs
    // the second test.
    if (!(l > kv_tol_tiny) || !std::isfinite(l)) return false;
    for (int c = 0; c < 3; ++c) v[c] /= l;
    return true;
}

// Frees a ring of trimmed edges that no boundary owns, or whose boundary has had its te0 cleared
// first. Otherwise the boundary's own deletion would reach the same edges again.
void free_cap_ring(KV_TEDGE* te0)
{
    if (!te0) return;
    KV_OB* ob = te0;
    kv_free_bld_ring(&ob);
}

// The side surface of a frustum, shared by the surface and shell conversions. It returns -1 when
// no NURBS form can be made, otherwise the conversion's code; on success the caller owns the
// surface.
int frustum_surface(const GK_Frustrum* pFrustrum, KV_SURFACE** srf_addr)
{
    PrimSrfStore store;
    if (GK_NurbFrustrum(pFrustrum, &store.srf) < 0) {
        GK_ERROR("GK_ConvertFrustrumToKV_SURFACE: Unable to make valid KV surface");
        return -1;
    }
    const int rc = GK_ConvertNurbSrfToKV_SURFACE(&store.srf, srf_addr);
    if (rc != 0) return rc;
    const GK_Frustrum& F = *pFrustrum;
    // The radii are compared exactly and all four must agree: rx {2, 2} with ry {2, 2} is tagged a
    // cylinder, rx {2, 1} with ry {2, 1} a cone.
    const bool cyl = F.rx[0] == F.rx[1] && F.ry[0] == F.ry[1] && F.rx[0] == F.ry[0];
    (*srf_addr)->stype = cyl ? KV_SRF_CYLINDER : KV_SRF_CONE;
    return 0;
}

// The bilinear cap on four corners (P00, P10, P11, P01 taking q[0..3]) whose
// natural edges twin the given side edges in order (each running against
// its cap edge), linked into the shell.
bool add_quad_cap_prim(KV_SHELL* sh, const double* const* q, KV_TEDGE* const* tw)
{
    KV_SURFACE* cap = kv_srf_bilinear_4pt(q[0], q[1], q[2], q[3]);
    if (!cap) return false;
    KV_BOUNDARY* bnd = kv_srf_natural_bnd(cap, 0);
    if (!bnd) {
        drop_prim(cap);
        return false;
    }
    KV_TEDGE* te = bnd->te0;
    bool ok = true;
    // A cap edge runs against its twin, so parameter t on the cap answers to -t on the side edge.
    // With the side edge over [2, 5] the cap's p-curve goes over [-5, -2], its start meeting the
    // twin's end. A side edge without a 3-D curve or already twinned refuses the cap.
    for (int j = 0; j < 4 && ok; ++j, te = te->next) {
        double d[2];
        ok = tw[j]->edge && !tw[j]->twin && kv_domain(tw[j]->edge, d) == 0;
        if (!ok) break;
        kv_crv_reparam(te->pedge, -d[1], -d[0]);
        te->revedge = 1;
    }
    // The neighbours given are face0 and the face before it, so the cap goes in at the end of the
    // circular face list.
    KV_FACE* f = ok ? kv_bld_face(sh->face0, sh->face0->prev, sh, cap, 0, 0, bnd) : nullptr;
    if (!f) {
        free_cap_ring(bnd->te0);
        // The ring is already freed; clearing te0 keeps the boundary's deletion from freeing it a
        // second time. The side edges have not been touched yet, since twins are set only once the
        // face exists.
        bnd->te0 = nullptr;
        drop_prim(bnd);
        drop_prim(cap);
        return false;
    }
    te = bnd->te0;
    for (int j = 0; j < 4; ++j, te = te->next) {
        te->twin = tw[j];
        tw[j]->twin = te;
    }
    return true;
}

// A block whose top is no translate of its bottom: four sides on the eight
// corners and two bilinear caps.
KV_SHELL* block_hexahedron(const GK_Block& B)
{
    const double* base[4] = {B.corner[0], B.corner[1], B.corner[2], B.corner[3]};
    const double* top[4] = {B.corner[4], B.corner[5], B.corner[6], B.corner[7]};
    // Side k stands on the edge from base[k] to base[k + 1], its edge 1 at the bottom and its edge
    // 3 at the top; the twin tables below depend on that.
    KV_SHELL* sh = kv_shell_prism_sides(4, base, top);
    if (!sh) return nullptr;
    KV_FACE* side[4] = {sh->face0, sh->face0->next, sh->face0->next->next,
                        sh->face0->next->next->next};
    // The bottom corners are taken in reverse so that the cap turns against the sides. Its first
    // edge, base[0] to base[3], meets edge 1 of side 3, which runs from base[3] to base[0]. The
    // top keeps the corner order and meets the sides' edges 3 in turn.
    const double* qb[4] = {base[0], base[3], base[2], base[1]};
    KV_TEDGE* twb[4] = {nth_prim_edge(side[3], 1), nth_prim_edge(side[2], 1),
                        nth_prim_edge(side[1], 1), nth_prim_edge(side[0], 1)};
    KV_TEDGE* twt[4] = {nth_prim_edge(side[0], 3), nth_prim_edge(side[1], 3),
                        nth_prim_edge(side[2], 3), nth_prim_edge(side[3], 3)};
    if (!add_quad_cap_prim(sh, qb, twb) || !add_quad_cap_prim(sh, top, twt)) {
        drop_prim(sh);
        return nullptr;
    }
    // The signed volumes of the six faces add up to the block's. Their sign tells whether the
    // faces point out (outer 1) or in (-1), as the eight corners may be given in either hand; a
    // flat block gets 0.
    double vol = 0;
    KV_FACE* f = sh->face0;
    do {
        double v = 0;
        if (kv_face_volume3(f, &v) != 0) {
            drop_prim(sh);
            return nullptr;
        }
        vol += v;
        f = f->next;
    } while (f != sh->face0);
    kv_update_box(sh);
    sh->outer = vol > 0 ? 1 : vol < 0 ? -1 : 0;
    return sh;
}

// A line record of order 2 over [0, its length] in the caller's arrays.
void line_nurb_prim(const double* A, const double* B, double* cv, double* knot, GK_NURB* out)
{
    // The record keeps pointers to cv (6 doubles) and knot (2), so both must outlive it. From (0,
    // 0, 0) to (3, 4, 0) the knots are 0 and 5, which makes the parameter the distance from A.
    for (int c = 0; c < 3; ++c) {
        cv[c] = A[c];
        cv[3 + c] = B[c];
    }
    knot[0] = 0;
    knot[1] = std::sqrt((B[0] - A[0]) * (B[0] - A[0]) + (B[1] - A[1]) * (B[1] - A[1]) +
                        (B[2] - A[2]) * (B[2] - A[2]));
    GK_SetNurb(3, 0, 2, 2, cv, knot, out);
}

// Row u = i of a surface record as a curve record sharing its arrays.
GK_NURB srf_row_prim(GK_NURBSRF& s, int i)
{
    GK_NURB row;
    // Control points are stored with v running fastest, so row i starts i full rows on: with 5
    // rational 3-D points per row, row 1 starts at double 20. Changing the returned curve's points
    // changes the surface.
    const int cvdim = s.dim + s.is_rat;
    GK_SetNurb(s.dim, s.is_rat, s.order[1], s.cv_count[1], s.cv + i * s.cv_count[1] * cvdim,
               s.knot[1], &row);
    return row;
}

// Twice the signed area of the closed loop of profiles in the plane of
// the sweep's cross-section: (x, y) for an extrusion along z, (distance
// from the z axis, z) for a revolution about it; dense samples of each.
double loop_area2_prim(const GK_NURB* prof, int count, int revolve)
{
    // Each profile is cut into 64 chords and their cross products summed by the shoelace rule, so
    // a counter-clockwise unit square gives 2. Only the sign matters to the caller. A failed
    // evaluation gives 0, which the caller reads as "do not flip".
    constexpr int kSamples = 64;
    double area2 = 0, first[2] = {0, 0}, prev[2] = {0, 0};
    bool have = false;
    for (int k = 0; k < count; ++k) {
        double t0 = 0, t1 = 0;
        if (GK_GetNurbDomain(&prof[k], &t0, &t1) != 0) return 0;
        for (int i = 0; i <= kSamples; ++i) {
            double P[3];
            if (GK_EvNurbPoint(&prof[k], 0, t0 + (t1 - t0) * i / kSamples, P) < 0) return 0;
            // For a revolution the angle about z is dropped, so a profile in any half-plane
            // through the axis is measured as if it lay in the one plane of radius and height.
            const double q[2] = {revolve ? std::hypot(P[0], P[1]) : P[0], revolve ? P[2] : P[1]};
            // The first sample only opens the loop. A joint between two profiles is sampled twice,
            // but equal points have a zero cross product and add nothing.
            if (have) area2 += prev[0] * q[1] - q[0] * prev[1];
            else first[0] = q[0], first[1] = q[1], have = true;
            prev[0] = q[0], prev[1] = q[1];
        }
    }
    // The last term closes the loop from the final sample back to the first.
    return area2 + prev[0] * first[1] - first[0] * prev[1];
}

// Determinant of the upper left 3 x 3 part, negative when the placement mirrors. The translation
// has no say, and a zero matrix gives 1 because it stands for no placement.
double linear_det_prim(const GK_XFORM x)
{
    if (GK_IsZeroXform(x)) return 1;
    return x[0][0] * (x[1][1] * x[2][2] - x[1][2] * x[2][1]) -
           x[0][1] * (x[1][0] * x[2][2] - x[1][2] * x[2][0]) +
           x[0][2] * (x[1][0] * x[2][1] - x[1][1] * x[2][0]);
}

}  // namespace

// The output is cleared as soon as it is known to exist, so a later refusal leaves null there. The
// sphere is built about the local origin and the record's transform then carries it to its place.
int GK_ConvertSphereToKV_SHELL(const GK_Sphere* pSphere, KV_SHELL** sh_addr)
{
    if (!sh_addr) return GK_ILLEGAL("!sh_addr");
    *sh_addr = nullptr;
    if (!pSphere) return GK_ILLEGAL("!pSphere");
    if (pSphere->radius <= 0.0) return GK_ILLEGAL("pSphere->radius <= 0.0");
    const double origin[3] = {0, 0, 0};
    KV_SHELL* sh = kv_sphere_shell(origin, pSphere->radius);
    if (!sh) return -1;
    place_prim(sh, pSphere->xform);
    *sh_addr = sh;
    return 0;
}

int GK_ConvertSphereToKV_SURFACE(const GK_Sphere* pSphere, KV_SURFACE** srf_addr)
{
    if (!srf_addr) return GK_ILLEGAL("!srf_addr");
    *srf_addr = nullptr;
    if (!pSphere) return GK_ILLEGAL("!pSphere");
    PrimSrfStore store;
    const int rc = GK_NurbSphere(pSphere, &store.srf);
    // Only negative codes are failures here. A non-negative one is not passed on; the caller sees
    // the result of the kernel conversion instead.
    if (rc < 0) return rc;
    return GK_ConvertNurbSrfToKV_SURFACE(&store.srf, srf_addr);
}

int GK_ConvertTorusToKV_SURFACE(const GK_Torus* pTorus, KV_SURFACE** srf_addr)
{
    if (!srf_addr) return GK_ILLEGAL("!srf_addr");
    *srf_addr = nullptr;
    if (!pTorus) return GK_ILLEGAL("!pTorus");
    PrimSrfStore store;
    const int rc = GK_NurbTorus(pTorus, &store.srf);
    if (rc < 0) return rc;
    return GK_ConvertNurbSrfToKV_SURFACE(&store.srf, srf_addr);
}

// Three routes by shape: a block with a collapsed side becomes a wedge, one whose top is a shifted
// copy of its bottom is extruded from the bottom face, and any other is put together from six
// bilinear faces.
int GK_ConvertBlockToKV_SHELL(const GK_Block* pBlock, KV_SHELL** sh_addr)
{
    if (!sh_addr) return GK_ILLEGAL("!sh_addr");
    *sh_addr = nullptr;
    if (!pBlock) return GK_ILLEGAL("!pBlock");
    const GK_Block& B = *pBlock;
    for (int k = 0; k < 4; ++k) {
        const int j = (k + 1) % 4;
        // Neighbouring corners must coincide at both the bottom and the top. The tolerance is
        // about the rounding unit of a double, so only practically equal corners count.
        if (!GK_PointsWithinTolerance(3, B.corner[k], B.corner[j], 2.22e-16) ||
            !GK_PointsWithinTolerance(3, B.corner[4 + k], B.corner[4 + j], 2.22e-16))
            continue;
        GK_Wedge W;
        std::memcpy(W.xform, B.xform, sizeof W.xform);
        int w = 0;
        // Corner j repeats corner k and is left out at both levels. With k = 1 and j = 2 the wedge
        // gets bottom corners 0, 1, 3 and top corners 4, 5, 7.
        for (int i = 0; i < 4; ++i) {
            if (i == j) continue;
            std::memcpy(W.corner[w], B.corner[i], sizeof W.corner[w]);
            std::memcpy(W.corner[3 + w], B.corner[4 + i], sizeof W.corner[w]);
            ++w;
        }
        // The wedge conversion applies the placement copied above, so this path must not reach
        // place_prim below, or the block would be moved twice.
        return GK_ConvertWedgeToKV_SHELL(&W, sh_addr);
    }
    double D[3];
    // D is the step from corner 0 to corner 4. The block is a prism when the other three bottom
    // corners moved by D also land on their top corners within the distance tolerance.
    for (int c = 0; c < 3; ++c) D[c] = B.corner[4][c] - B.corner[0][c];
    bool prism = true;
    for (int k = 1; k < 4 && prism; ++k) {
        double e[3];
        for (int c = 0; c < 3; ++c) e[c] = B.corner[4 + k][c] - (B.corner[k][c] + D[c]);
        prism = std::sqrt(dot3p(e, e)) <= kv_tol_dist;
    }
    KV_SHELL* sh = nullptr;
    if (prism) {
        // The corners go round in the order 0, 3, 2, 1, as for the bottom in block_hexahedron, so
        // that the bottom face looks away from the top when the bottom runs counter-clockwise seen
        // from there.
        KV_SURFACE* srf = kv_srf_bilinear_4pt(B.corner[0], B.corner[3], B.corner[2], B.corner[1]);
        if (!srf) return -1;
        KV_FACE* face = kv_face_from_srf(srf);
        if (!face) {
            drop_prim(srf);
            return -1;
        }
        sh = kv_face_extrude_shell(&face, D);
        // The extrusion got the address of face; whatever it leaves there is freed, and a null is
        // harmless.
        drop_prim(face);
    } else {
        sh = block_hexahedron(B);
    }
    if (!sh) return -1;
    place_prim(sh, B.xform);
    *sh_addr = sh;
    return 0;
}

int GK_ConvertWedgeToKV_SHELL(const GK_Wedge* pWedge, KV_SHELL** sh_addr)
{
    if (!sh_addr) return GK_ILLEGAL("!sh_addr");
    *sh_addr = nullptr;
    if (!pWedge) return GK_ILLEGAL("!pWedge");
    // Corners 0 to 2 are one triangle and 3 to 5 the other, in matching order, as the block
    // conversion fills them.
    const double* pts[6];
    for (int i = 0; i < 6; ++i) pts[i] = pWedge->corner[i];
    KV_SHELL* sh = kv_shell_wedge(pts);
    if (!sh) return -1;
    place_prim(sh, pWedge->xform);
    *sh_addr = sh;
    return 0;
}

int GK_ConvertFrustrumToKV_SURFACE(const GK_Frustrum* pFrustrum, KV_SURFACE** srf_addr)
{
    if (!srf_addr) return GK_ILLEGAL("!srf_addr");
    *srf_addr = nullptr;
    if (!pFrustrum) return GK_ILLEGAL("!pFrustrum");
    return frustum_surface(pFrustrum, srf_addr);
}

int GK_ConvertFrustrumToKV_SHELL(const GK_Frustrum* pFrustrum, KV_SHELL** sh_addr)
{
    if (!sh_addr) return GK_ILLEGAL("!sh_addr");
    *sh_addr = nullptr;
    if (!pFrustrum) return GK_ILLEGAL("!pFrustrum");
    KV_SURFACE* srf = nullptr;
    const int rc = frustum_surface(pFrustrum, &srf);
    if (rc != 0) return rc;
    // Ownership moves up step by step: the face takes the surface, then the shell takes the face.
    // Each failure therefore frees only the outermost object made so far.
    KV_FACE* face = kv_face_from_srf(srf);
    if (!face) {
        drop_prim(srf);
        return -1;
    }
    KV_SHELL* sh = kv_shell_from_faces(face);
    if (!sh) {
        drop_prim(face);
        return -1;
    }
    // Radius 0 is a pole and needs no cap; a negative radius gets none
    // either, but leaves its end open.
    bool closed = true;
    for (int e = 0; e < 2; ++e) {
        const double r = pFrustrum->rx[e];
        if (r == 0.0) continue;
        // Edge 1 is the end of radius rx[0] and edge 3 that of rx[1]. A cap that succeeds links
        // itself into the face list of this shell.
        KV_TEDGE* te = nth_prim_edge(face, e == 0 ? 1 : 3);
        const int cap = r < 0.0 ? -1 : AddPlanarCapKV_FACE(1, &te);
        if (cap_build_failed(cap)) {
            drop_prim(sh);
            return -1;
        }
        if (cap != 0) closed = false;
    }
    sh->outer = closed ? 1 : 0;
    // The side faces out for a positive height in a proper placement; a
    // closed frustum turned inside out is flipped so that outer 1 holds.
    if (closed && pFrustrum->height * linear_det_prim(pFrustrum->xform) < 0) {
        kv_shell_flip(sh);
        sh->outer = 1;
    }
    kv_shell_box(sh);
    *sh_addr = sh;
    return 0;
}

int GK_ConvertSlabToKV_SHELL(const GK_Slab* pSlab, KV_SHELL** sh_addr)
{
    if (!sh_addr) return GK_ILLEGAL("!sh_addr");
    *sh_addr = nullptr;
    if (!pSlab) return GK_ILLEGAL("!pSlab");
    if (pSlab->height == 0.0) return GK_ILLEGAL("pSlab->height == 0.0");
    const GK_Slab& S = *pSlab;
    if (S.segment_count < 1 || S.point_count < 2 || !S.point || !S.is_arc) return -1;
    KV_CURVE* crv = kv_crv_new(3);
    if (!crv) return -1;
    // The walk stays within point_count, and the last segment must end on
    // point 0 (within the distance tolerance; it then ends there exactly).
    int last = 0;
    // Consecutive segments share their end point, so a line moves on by 1 point and an arc by 3.
    // Line, arc, line gives last = 5: at least 6 points are needed and point 5 must lie on point
    // 0.
    for (int j = 0; j < S.segment_count; ++j) last += S.is_arc[j] ? 3 : 1;
    if (last >= S.point_count ||
        std::hypot(S.point[last][0] - S.point[0][0], S.point[last][1] - S.point[0][1]) > kv_tol_dist) {
        drop_prim(crv);
        return -1;
    }
    int i = 0;
    bool ok = true;
    for (int j = 0; j < S.segment_count && ok; ++j) {
        const bool arc = S.is_arc[j] != 0;
        const int step = arc ? 3 : 1;
        // For a line q holds start and end; for an arc start, centre, mid point and end. The check
        // on last above keeps these indices within the point array.
        const double* q[4] = {S.point[i], S.point[i + 1], nullptr, nullptr};
        if (arc) q[2] = S.point[i + 2], q[3] = S.point[i + 3];
        // q[step] is the segment's end in both cases, q[1] for a line and q[3] for an arc. Using
        // point 0 itself removes any gap left within the tolerance.
        if (j == S.segment_count - 1) q[step] = S.point[0];
        // Room for the largest arc: 9 rational control points of 4 doubles, and 3 + 9 - 2 = 10
        // knots. The arrays are used again for the next segment, so each one is converted before
        // the walk goes on.
        double cv[9 * 4], knot[10];
        GK_NURB nurb;
        if (arc) {
            GK_Arc A{};
            double* dst[4] = {A.start, A.center, A.mid, A.end};
            for (int k = 0; k < 4; ++k) dst[k][0] = q[k][0], dst[k][1] = q[k][1];
            A.normal[2] = 1.0;
            A.dim = 3;
            GK_SetNurb(3, 1, 3, 0, cv, knot, &nurb);
            ok = GK_ArcToNurb(&A, &nurb) == 0;
        } else {
            const double P[3] = {q[0][0], q[0][1], 0};
            const double Q[3] = {q[1][0], q[1][1], 0};
            line_nurb_prim(P, Q, cv, knot, &nurb);
        }
        KV_SPLINE* bs = nullptr;
        ok = ok && GK_ConvertNurbToKV_SPLINE(&nurb, &bs) == 0;
        if (ok) kv_crv_add_bs(crv, bs);
        i += step;
    }
    KV_FACE* face = nullptr;
    if (ok) {
        crv->form = 1;
        const double O[3] = {0, 0, 0}, N[3] = {0, 0, 1}, U[3] = {1, 0, 0}, V[3] = {0, 1, 0};
        face = kv_bld_planar_face(&crv, O, N, U, V);
    }
    drop_prim(crv);
    if (!face) return -1;
    // The base lies in z = 0 with normal +z and must look away from the material. A positive
    // height puts the material above it, so the normal is flipped to -z; for a negative height +z
    // already points out.
    face->flipnorm = S.height > 0 ? 1 : 0;
    const double D[3] = {0, 0, S.height};
    KV_SHELL* sh = kv_face_extrude_shell(&face, D);
    drop_prim(face);
    if (!sh) return -1;
    place_prim(sh, S.xform);
    *sh_addr = sh;
    return 0;
}

int GK_ConvertChamferToKV_SHELL(const GK_Chamfer* pChamfer, KV_SHELL** sh_addr)
{
    if (!sh_addr) return GK_ILLEGAL("!sh_addr");
    *sh_addr = nullptr;
    if (!pChamfer) return GK_ILLEGAL("!pChamfer");
    const GK_Chamfer& C = *pChamfer;
    double cv[6], knot[2];
    GK_NURB line;
    // The loop through the corner, point 0, runs 1, 2, 0 for a revolution and 2, 1, 0 for an
    // extrusion, since the two sweeps face outward for opposite turns. A closed result is still
    // checked against the loop's area later.
    if (C.revolve)
        line_nurb_prim(C.point[1], C.point[2], cv, knot, &line);
    else
        line_nurb_prim(C.point[2], C.point[1], cv, knot, &line);
    return ConvertFilletOrChamferToKV_SHELL(C.revolve, &line, C.point[0], C.a, C.start_normal,
                                            C.end_normal, C.xform, 1, sh_addr);
}

int GK_ConvertChamferToKV_SURFACE(const GK_Chamfer* pChamfer, KV_SURFACE** srf_addr)
{
    if (!srf_addr) return GK_ILLEGAL("!srf_addr");
    *srf_addr = nullptr;
    if (!pChamfer) return GK_ILLEGAL("!pChamfer");
    const GK_Chamfer& C = *pChamfer;
    double cv[6], knot[2];
    GK_NURB line;
    // Without a shell there is no loop to orient, so the line runs from point 1 to point 2 for
    // both sweeps.
    line_nurb_prim(C.point[1], C.point[2], cv, knot, &line);
    return ConvertFilletOrChamferToKV_SHELL(C.revolve, &line, C.point[0], C.a, C.start_normal,
                                            C.end_normal, C.xform, 0, srf_addr);
}

int GK_ConvertFilletToKV_SHELL(const GK_Fillet* pFillet, KV_SHELL** sh_addr)
{
    if (!sh_addr) return GK_ILLEGAL("!sh_addr");
    *sh_addr = nullptr;
    if (!pFillet) return GK_ILLEGAL("!pFillet");
    const GK_Fillet& F = *pFillet;
    return ConvertFilletOrChamferToKV_SHELL(F.revolve, &F.profile, F.corner, F.a, F.start_normal,
                                            F.end_normal, F.xform, 1, sh_addr);
}

int GK_ConvertFilletToKV_SURFACE(const GK_Fillet* pFillet, KV_SURFACE** srf_addr)
{
    if (!srf_addr) return GK_ILLEGAL("!srf_addr");
    *srf_addr = nullptr;
    if (!pFillet) return GK_ILLEGAL("!pFillet");
    const GK_Fillet& F = *pFillet;
    return ConvertFilletOrChamferToKV_SHELL(F.revolve, &F.profile, F.corner, F.a, F.start_normal,
                                            F.end_normal, F.xform, 0, srf_addr);
}

// Sweeps the profile along z or about the z axis. With is_shell the two lines through the corner
// are swept as well and the three surfaces joined; otherwise only the profile's surface is
// returned. *out is written on success only, through a KV_OB pointer, whichever class comes back.
int ConvertFilletOrChamferToKV_SHELL(int revolve, const GK_NURB* pProfile, const double* corner,
                                     double a, const double* start_normal,
                                     const double* end_normal, const GK_XFORM xform, int is_shell,
                                     void* out)
{
    const int count = is_shell ? 3 : 1;
    KV_OB* result = nullptr;
    KV_SURFACE* srf[3] = {nullptr, nullptr, nullptr};
    // The profiles: the given one, then with a shell the lines from its end
    // to the corner and from the corner back to its start.
    GK_NURB prof[3];
    double line_cv[2][6], line_knot[2][2];
    // The limits on order and count keep the sweeps within the fixed arrays of PrimSrfStore. The
    // end normals are needed only for an extrusion, the corner only for a shell.
    bool ok = pProfile && out && pProfile->cv && pProfile->knot && pProfile->dim == 3 &&
              pProfile->cv_count >= 2 && pProfile->cv_count <= kPrimMaxProfileCv &&
              pProfile->order >= 2 && pProfile->order <= 16 && xform && (revolve || (start_normal && end_normal)) &&
              (!is_shell || corner);
    if (ok) {
        // A shallow copy: prof[0] shares the caller's control points and knots, which are only
        // read. The three profiles run head to tail, start to end, end to corner and corner to
        // start, as the joining expects.
        prof[0] = *pProfile;
        if (is_shell) {
            double S[3], E[3];
            ok = GK_EvNurbStartPoint(pProfile, S) == 0 && GK_EvNurbEndPoint(pProfile, E) == 0;
            line_nurb_prim(E, corner, line_cv[0], line_knot[0], &prof[1]);
            line_nurb_prim(corner, S, line_cv[1], line_knot[1], &prof[2]);
        }
    }
    // Each store takes close to 20 KB, so the three are kept per thread instead of on the stack.
    // They hold the last call's data, which is why each record is reset before use.
    static thread_local PrimSrfStore store[3];
    int made = 0;
    for (int k = 0; k < count && ok; ++k) {
        PrimSrfStore& st = store[k];
        st.srf = GK_NURBSRF{};
        st.srf.cv = st.cv;
        st.srf.knot[0] = st.knot[0];
        st.srf.knot[1] = st.knot[1];
        int rc;
        if (revolve) {
            GK_REVOLVE_INPUT in{};
            in.Point1[2] = 1.0;
            in.start_angle = 0.0;
            in.end_angle = a;
            in.pProfileNurb = &prof[k];
            rc = GK_RevolveNurb(&in, &st.srf);
        } else {
            GK_EXTRUDE_INPUT in{};
            // A negative a sweeps down the z axis; the orientation test after the joining takes
            // that sign into account.
            in.Direction[2] = a;
            in.pProfileNurb = &prof[k];
            rc = GK_ExtrudeNurb(&in, &st.srf);
        }
        ok = rc == 0;
        if (ok) ++made;
    }
    if (ok && is_shell) {
        // One u domain for all three, so that their seams share parameters.
        double w = -1, t0 = 0, t1 = 0;
        // The widest domain wins: for widths 1, 3 and 2 all three surfaces take over the second
        // one's interval. w starts at -1 so that the first valid domain is accepted.
        for (int k = 0; k < 3 && ok; ++k) {
            double a0, a1;
            ok = GK_GetNurbSrfDomain(&store[k].srf, 0, &a0, &a1) == 0;
            if (ok && a1 - a0 > w) w = a1 - a0, t0 = a0, t1 = a1;
        }
        for (int k = 0; k < 3 && ok; ++k) ok = GK_SetNurbSrfDomain(0, t0, t1, &store[k].srf) == 0;
    }
    if (ok && !revolve) {
        // Mitred ends: the end rows projected along z onto their planes.
        const double* nrm[2] = {start_normal, end_normal};
        for (int e = 0; e < 2 && ok; ++e) {
            if (nrm[e][2] == (e == 0 ? -1.0 : 1.0)) continue;
            // The start plane passes through the origin and the end plane through (0, 0, a). For
            // an end normal (0.6, 0, 0.8) and a = 10 the constant is -8, so a point at x = 3
            // slides along z to 7.75. Normals of exactly -z at the start and +z at the end mean
            // square ends and are skipped above.
            const double plane[4] = {nrm[e][0], nrm[e][1], nrm[e][2], e == 0 ? 0.0 : -nrm[e][2] * a};
            GK_XFORM skew;
            ok = GK_GetSkewProjectionXform(plane, nullptr, skew) == 0;
            for (int k = 0; k < count && ok; ++k) {
                // An extrusion has two rows in u, 0 at the start and 1 at the end. The row shares
                // the surface's points, so transforming it moves that end of the surface directly.
                GK_NURB row = srf_row_prim(store[k].srf, e);
                ok = GK_XformNurb(skew, &row) == 0;
            }
        }
    }
    for (int k = 0; k < count && ok; ++k) {
        // Surfaces converted before a failure stay in srf and are freed by the common clean-up
        // below.
        ok = GK_ConvertNurbSrfToKV_SURFACE(&store[k].srf, &srf[k]) == 0;
        if (ok)
            srf[k]->stype = revolve ? (k == 0 ? KV_SRF_TORUS : KV_SRF_REV)
                                    : (k == 0 ? KV_SRF_CYLINDER : KV_SRF_PLANE);
    }
    (void)made;
    if (ok) {
        if (is_shell) {
            // The joining takes over all three surfaces and clears their entries, also when it
            // fails, so the clean-up finds nothing left to free.
            KV_SHELL* sh = JoinFilletSurfacesToKV_SHELL(srf);
            // The faces point out when the loop runs clockwise in the
            // cross-section (counter-clockwise for a revolution) for a
            // positive a; a closed shell turned inside out is flipped so
            // that outer 1 holds.
            if (sh && sh->outer == 1 && loop_area2_prim(prof, 3, revolve) * a * (revolve ? -1 : 1) > 0) {
                kv_shell_flip(sh);
                sh->outer = 1;
            }
            result = sh;
        } else {
            result = srf[0];
            srf[0] = nullptr;
        }
    }
    for (KV_SURFACE* s : srf) drop_prim(s);
    if (!result) {
        GK_WARNING("ConvertFilletOrChamferToKV_SHELL: unable to convert.");
        return GK_FAILURE;
    }
    place_prim(result, xform);
    *static_cast<KV_OB**>(out) = result;
    return 0;
}

// Closes a hole bounded by n edges, given in the order the cap runs round, with a planar face
// linked to the first edge's neighbours. Codes -1 to -5 mean unusable edges or no plane, -6 to -8
// a failed build, -9 a failed face check. The new face is linked into the list only at the very
// end.
int AddPlanarCapKV_FACE(int n, KV_TEDGE** edges)
{
    if (n < 1 || !edges) return -1;
    for (int i = 0; i < n; ++i)
        if (!edges[i] || edges[i]->twin || !edges[i]->edge) return -1;
    // P[i] the end of edge i as it runs in its face.
    double P[3][3] = {};
    const int np = n < 3 ? n : 3;
    double dom0[2] = {0, 0};
    for (int i = 0; i < n; ++i) {
        KV_TEDGE* te = edges[i];
        double d[2];
        if (kv_domain(te->edge, d) != 0) return -2;
        if (i == 0) dom0[0] = d[0], dom0[1] = d[1];
        KV_FACE* f = edge_face(te);
        // On a flipped face the edge is run backwards, so its end is the start of the curve's
        // domain.
        const double t = f && f->flipnorm ? d[0] : d[1];
        double Q[3];
        if (kv_eval_crv_pt(t, te->edge, Q) < 0) return -3;
        if (i < np) std::memcpy(P[i], Q, sizeof Q);
    }
    double X[3];
    if (n == 1) {
        KV_TEDGE* te = edges[0];
        // One closed edge has no distinct ends, so three points are taken along it in the
        // direction the cap will run. Over [0, 4] with s = 1 they lie at 0, 3 and 2, going
        // backwards; with s = 0 at 0, 1 and 2. The order fixes which way the normal points, and
        // the first and third give X.
        KV_FACE* f = edge_face(te);
        int s = te->revedge == 0 ? 1 : 0;
        if (f && f->flipnorm) s = !s;
        const double t0 = dom0[0], t1 = dom0[1], g = s ? 0.25 : 0.75;
        if (kv_eval_crv_pt(t0, te->edge, P[0]) < 0 ||
            kv_eval_crv_pt(0.5 * (t0 + t1), te->edge, P[2]) < 0 ||
            kv_eval_crv_pt(t1 - g * (t1 - t0), te->edge, P[1]) < 0)
            return -3;
        for (int c = 0; c < 3; ++c) X[c] = P[0][c] - P[2][c];
    } else {
        for (int c = 0; c < 3; ++c) X[c] = P[1][c] - P[0][c];
    }
    if (!unit3(X)) return -4;
    // Two edges have no third end, and three ends may lie on one line: then
    // the control point farthest from the line P[0] P[1] spans the plane.
    // It is taken from the edges the cap runs along after P[1] (edges 1 on),
    // so that the normal keeps the loop's turn.
    double N[3];
    // With two edges P[2] has not been filled, so the normal test must not be tried on it; the
    // short-circuit sees to that.
    const bool need_third = n == 2 || GK_NormalTo3Points(P[0], P[1], P[2], N) < 0;
    if (need_third) {
        // Starting at the distance tolerance means points nearer to the line do not count as off
        // it. If none is farther away, the edges span no plane and the result is -5.
        double far = kv_tol_dist;
        bool found = false;
        for (int i = 1; i < n; ++i)
            each_edge_cp(edges[i]->edge, [&](const double* Q) {
                const double d = line_dist_prim(Q, P[0], X);
                if (d > far) {
                    far = d;
                    std::memcpy(P[2], Q, sizeof P[2]);
                    found = true;
                }
            });
        if (!found || GK_NormalTo3Points(P[0], P[1], P[2], N) < 0) return -5;
    }
    // Y is N x X, which makes X, Y, N right-handed: X along x and N along z give Y along y.
    double Y[3] = {N[1] * X[2] - N[2] * X[1], N[2] * X[0] - N[0] * X[2], N[0] * X[1] - N[1] * X[0]};
    if (!unit3(Y)) return -5;
    // The box of the control points in plane coordinates about P[0]. With positive weights a curve
    // stays inside the hull of its control points, so the curves need not be sampled.
    double umin = HUGE_VAL, umax = -HUGE_VAL, vmin = HUGE_VAL, vmax = -HUGE_VAL;
    for (int i = 0; i < n; ++i)
        each_edge_cp(edges[i]->edge, [&](const double* Q) {
            const double d[3] = {Q[0] - P[0][0], Q[1] - P[0][1], Q[2] - P[0][2]};
            const double u = dot3p(X, d), v = dot3p(Y, d);
            umin = std::fmin(umin, u), umax = std::fmax(umax, u);
            vmin = std::fmin(vmin, v), vmax = std::fmax(vmax, v);
        });
    // A margin of a sixteenth on each side keeps the trimming loop off the plane's own border: 0
    // to 16 becomes -1 to 17.
    const double du = (umax - umin) / 16, dv = (vmax - vmin) / 16;
    umin -= du, umax += du, vmin -= dv, vmax += dv;
    // The knots are the plane coordinates themselves, so a surface parameter (u, v) is the point
    // P[0] + u X + v Y. The projected curves below use the same frame and serve as p-curves
    // without rescaling.
    double cv[4 * 3], uk[2] = {umin, umax}, vk[2] = {vmin, vmax};
    const double us[2] = {umin, umax}, vs[2] = {vmin, vmax};
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
            for (int c = 0; c < 3; ++c) cv[(a * 2 + b) * 3 + c] = P[0][c] + us[a] * X[c] + vs[b] * Y[c];
    GK_NURBSRF plane{};
    plane.dim = 3;
    plane.order[0] = plane.order[1] = 2;
    plane.cv_count[0] = plane.cv_count[1] = 2;
    plane.knot[0] = uk;
    plane.knot[1] = vk;
    plane.cv = cv;
    KV_SURFACE* srf = nullptr;
    if (GK_ConvertNurbSrfToKV_SURFACE(&plane, &srf) != 0) return -6;
    srf->stype = KV_SRF_PLANE;
    KV_TEDGE* te0 = nullptr;
    for (int i = 0; i < n; ++i) {
        KV_TEDGE* te = edges[i];
        KV_CURVE* crv = te->edge->rec == KV_CURVE_ID ? static_cast<KV_CURVE*>(te->edge)
                                                     : kv_bs_as_curve(static_cast<KV_SPLINE*>(te->edge));
        KV_CURVE* pc = crv ? kv_crv_to_plane_coords(crv, P[0], N, X, Y) : nullptr;
        KV_TEDGE* made = nullptr;
        if (pc) {
            KV_FACE* f = edge_face(te);
            const bool flipped = f && f->flipnorm;
            // The cap must run against the face. An edge that follows its curve (revedge 0 on an
            // unflipped face, or revedge 1 on a flipped one) needs the projected curve reversed;
            // in the other two cases it already runs the right way.
            const int flag = (te->revedge == 0) != flipped ? 1 : 0;
            if (flag) kv_crv_reverse_ring(pc);
            double tol = 0;
            each_edge_cp(te->edge, [&](const double* Q) {
                const double d[3] = {Q[0] - P[0][0], Q[1] - P[0][1], Q[2] - P[0][2]};
                tol = std::fmax(tol, dot3p(N, d));
            });
            if (tol <= 1e-6) tol = 0;
            made = kv_bld_tedge(te0, nullptr, nullptr, nullptr, tol, flag, -1, 0, pc, tol, nullptr);
            if (!made) drop_prim(pc);
        }
        if (!made) {
            // The edges made in earlier rounds form a ring without a boundary yet, so they are
            // freed as a ring. The given edges have no twin set at this point.
            free_cap_ring(te0);
            drop_prim(srf);
            return -7;
        }
        if (!te0) te0 = made;
    }
    KV_BOUNDARY* bnd = kv_bld_boundary(nullptr, nullptr, nullptr, 0, te0);
    KV_FACE* face = bnd ? kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, bnd) : nullptr;
    if (!face) {
        if (bnd) {
            bnd->te0 = nullptr;
            drop_prim(bnd);
        }
        free_cap_ring(te0);
        drop_prim(srf);
        return -8;
    }
    // The new ring was built in the order of edges, so both are walked in step to pair each cap
    // edge with its partner.
    KV_TEDGE* te = te0;
    for (int i = 0; i < n; ++i, te = te->next) {
        te->twin = edges[i];
        edges[i]->twin = te;
    }
    // The kernel's edge check wants monotone p-curves (mono 1): the
    // projected curves are split where they turn, then the face checked.
    int split_status = 0;
    kv_face_split_monotone(face, &split_status);
    // A failed split counts as a failed build and stops the callers; a failed check does not, and
    // they go on with an open shell.
    const int failed = split_status != 0 ? -8 : kv_check(face) != 0 ? -9 : 0;
    if (failed) {
        // The given edges outlive the cap, so their twin pointers are cleared before it is
        // deleted.
        te = te0;
        for (int i = 0; i < n; ++i, te = te->next) {
            te->twin = nullptr;
            edges[i]->twin = nullptr;
        }
        drop_prim(face);
        return failed;
    }
    KV_FACE* f0 = edge_face(edges[0]);
    // Puts the cap just before f0 in the circular list. The old predecessor's next must be set
    // before f0->prev is overwritten. It also works for a lone face that is its own neighbour, as
    // with a frustum's side.
    if (f0) {
        face->next = f0;
        face->prev = f0->prev;
        f0->prev->next = face;
        f0->prev = face;
        face->owner = f0->owner;
    }
    return 0;
}

// Joins three swept surfaces along their profile ends into a tube and caps its two ends if it is
// open in u. It owns the surfaces from the start: their entries are null afterwards, whatever the
// outcome.
KV_SHELL* JoinFilletSurfacesToKV_SHELL(KV_SURFACE** srfs)
{
    if (!srfs) return nullptr;
    KV_FACE* face[3] = {nullptr, nullptr, nullptr};
    bool ok = true;
    for (int i = 0; i < 3 && ok; ++i) {
        KV_SURFACE* s = srfs[i];
        // The seams use edges 1 and 3, so the profile direction must be neither closed nor shrunk
        // to a pole at an end.
        ok = s && s->formv == 0 && s->polev == 0;
        if (ok) face[i] = kv_face_from_srf(s);
        ok = ok && face[i];
        if (ok) srfs[i] = nullptr;
    }
    if (!ok) {
        for (int i = 0; i < 3; ++i) {
            drop_prim(face[i]);
            drop_prim(srfs[i]);
            srfs[i] = nullptr;
        }
        return nullptr;
    }
    for (int i = 0; i < 3; ++i) {
        // p is the face before i: 2, 0, 1 for i = 0, 1, 2. Its profile ends where that of face i
        // starts, so its edge 3 lies on edge 1 of face i.
        const int p = (i + 2) % 3;
        KV_TEDGE* e = nth_prim_edge(face[i], 1);
        KV_TEDGE* q = nth_prim_edge(face[p], 3);
        double d[2] = {0, 0};
        if (e->edge) kv_domain(e->edge, d);
        e->twin = q;
        q->twin = e;
        // Both edges came with the same 3-D curve. Face i keeps its copy, and q drops its own and
        // runs the shared one in reverse, its p-curve over the negated domain: [0, 5] becomes [-5,
        // 0].
        q->revedge = 1;
        drop_prim(q->edge);
        q->edge = nullptr;
        kv_crv_reparam(q->pedge, -d[1], -d[0]);
        // The list runs 0, 2, 1 and back to 0; after the third round it is a closed ring.
        face[i]->next = face[p];
        face[p]->prev = face[i];
    }
    KV_SHELL* sh = kv_bld_shell(nullptr, nullptr, nullptr, 0, face[0]);
    if (!sh) {
        KV_OB* f = face[0];
        kv_free_bld_ring(&f);
        return nullptr;
    }
    kv_shell_box(sh);
    int closed_u = 0;
    // Three surfaces closed in u are a full turn and leave no hole. With none closed both ends
    // need caps; a mixed count is left without caps.
    for (KV_FACE* f : face) closed_u += f->srf->formu != 0;
    if (closed_u == 3) {
        sh->outer = 1;
    } else if (closed_u == 0) {
        KV_TEDGE* start[3] = {nth_prim_edge(face[0], 4), nth_prim_edge(face[1], 4),
                              nth_prim_edge(face[2], 4)};
        // The end edges are taken as 0, 2, 1, the reverse of the start, because the cap there
        // looks the other way along the sweep.
        KV_TEDGE* end[3] = {nth_prim_edge(face[0], 2), nth_prim_edge(face[2], 2),
                            nth_prim_edge(face[1], 2)};
        const int c0 = AddPlanarCapKV_FACE(3, start);
        // If the start hole is merely refused as no plane, the end is still tried and the shell
        // may stay open there. After a failed build the second cap is skipped and c1 repeats the
        // code.
        const int c1 = c0 == 0 || !cap_build_failed(c0) ? AddPlanarCapKV_FACE(3, end) : c0;
        if (cap_build_failed(c0) || cap_build_failed(c1)) {
            drop_prim(sh);
            return nullptr;
        }
        if (c0 == 0 && c1 == 0) sh->outer = 1;
        kv_shell_box(sh);
    }
    return sh;
}
