// gifilter.cpp - the object filter of the kernel commands, applied by the
// picking to every candidate and by the STL export to faces.
#include "view/gifilter.h"

#include "gk/gkmath.h"
#include "kv/construct/face/kv_gcon.h"
#include "kv/construct/surface/kv_srf_query.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/topology/kv_face_natural.h"
#include "view/getobj.h"

namespace {

// A control point in three Euclidean coordinates.
void Point3(const KV_SPLINE* bs, const KV_NODE* nd, double* P)
{
    // On a rational spline (rat of -1) the weight sits just after the coordinates, so with dim 3 a
    // Pw of 2, 4, 6, 2 becomes 1, 2, 3. A zero weight counts as 1 to avoid dividing by zero, and
    // axes beyond dim are filled with 0.
    const double w = bs->rat == -1 && nd->Pw[bs->dim] != 0.0 ? nd->Pw[bs->dim] : 1.0;
    for (int c = 0; c < 3; ++c) P[c] = c < bs->dim ? nd->Pw[c] / w : 0.0;
}

bool LastPoint(const KV_SPLINE* bs, double* P)
{
    const KV_NODE* nd = bs->node0;
    if (!nd) return false;
    // The list holds n + m nodes and node0 is the first, so n = 1, m = 3 takes three steps. A list
    // that ends early gives false.
    for (int i = 1; i < bs->n + bs->m; ++i)
        if (!(nd = nd->next)) return false;
    Point3(bs, nd, P);
    return true;
}

double Dist2(const double* a, const double* b)
{
    double s = 0.0;
    for (int c = 0; c < 3; ++c) s += (a[c] - b[c]) * (a[c] - b[c]);
    return s;
}

// Every control point within t2 (squared) of P0-P1, their segment
// parameters not going back; *last carries the parameter on.
bool SplineOnSegment(const KV_SPLINE* bs, const double* P0, const double* P1, double t2,
                     double* last)
{
    const KV_NODE* nd = bs->node0;
    for (int i = 0; i < bs->n + bs->m; ++i, nd = nd->next) {
        if (!nd || !nd->Pw) return false;
        double Q[3], s = 0.0;
        Point3(bs, nd, Q);
        if (GK_IsPointOnSegment(3, P0, P1, Q, t2, &s) == 0) return false;
        // Carrying the parameter forward catches a run that doubles back on the segment: after
        // 0.5, a point at 0.4 fails though it lies on the line. Repeated points pass, with an
        // epsilon for rounding.
        if (s < *last - 2.220446049250313e-16) return false;
        *last = s;
    }
    return true;
}

// The curve bits 0x1 .. 0x8 (already shifted down) on a curve or spline.
bool CurveBitsHold(unsigned bits, KV_OB* ob)
{
    // 0x1 asks for closed and 0x2 for open, so both together match nothing.
    if ((bits & 0x3) == 0x3) return false;
    KV_CURVE* crv = nullptr;
    if (kv_type(ob) == KV_CURVE_ID)
        crv = reinterpret_cast<KV_CURVE*>(ob);
    else if (kv_type(ob) == KV_SPLINE_ID)
        crv = kv_bs_as_curve(reinterpret_cast<KV_SPLINE*>(ob));
    if (!crv) return false;
    if (bits & 0x3) {
        const bool closed = kv_crv_is_closed(crv) != 0;
        if ((bits & 0x1) && !closed) return false;
        if ((bits & 0x2) && closed) return false;
    }
    if (bits & 0xC) {
        const bool straight = GI_IsStraight(ob, 0.0) != 0;
        if ((bits & 0x8) && !straight) return false;
        double n[3];
        // A straight curve lies in many planes and has no single normal, so it passes the planar
        // bit without that query.
        if ((bits & 0x4) && !straight && kv_crv_plane_normal(crv, n) != 1) return false;
    }
    return true;
}

bool EdgeBitsHold(unsigned flags, KV_TEDGE* te)
{
    // This holds whatever bits are set: an edge with neither its own curve nor a mate is refused.
    if (!te->edge && !te->twin) return false;
    // These are the curve bits moved up by four: 0xA0 becomes 0xA, open and straight, tested on
    // the edge's curve from kv_te_edge.
    if (flags & 0xF0) {
        KV_OB* e3 = kv_te_edge(te);
        if (!e3 || !CurveBitsHold((flags >> 4) & 0xF, e3)) return false;
    }
    if ((flags & 0x100) && !GI_IsStraight(te->pedge, 0.0)) return false;
    if ((flags & 0x200) && te->twin) return false;
    if ((flags & 0x400) && !te->twin) return false;
    // Continuity is a relation between two mated edges, so an unmated edge fails either bit. 0x800
    // wants a gcon of 0 or less, 0x1000 one above 0.
    if (flags & 0x1800) {
        if (!te->twin) return false;
        int status = 0;
        const int gcon = kv_te_gcon(te, &status);
        if ((flags & 0x800) && gcon > 0) return false;
        if ((flags & 0x1000) && gcon <= 0) return false;
    }
    if ((flags & 0x2000) && !te->edge) return false;
    return true;
}

// Each edge of the ring by the test; false at a broken ring.
template <class TEST> bool EveryEdge(KV_BOUNDARY* b, TEST test)
{
    KV_TEDGE* te = b->te0;
    if (!te) return true;
    do {
        if (!test(te)) return false;
        te = te->next;
    } while (te && te != b->te0);
    // A null te means the ring ended without coming back to te0. An empty ring has already passed
    // above.
    return te != nullptr;
}

bool BoundaryBitsHold(unsigned flags, KV_BOUNDARY* b)
{
    // Unmated edges pass here; an edge fails when its twin belongs to another boundary.
    if ((flags & 0x8000) &&
        !EveryEdge(b, [b](KV_TEDGE* te) { return !te->twin || te->twin->owner == b; }))
        return false;
    // An edge that has a curve needs a twin; one without a curve passes.
    if ((flags & 0x10000) && !EveryEdge(b, [](KV_TEDGE* te) { return !te->edge || te->twin; }))
        return false;
    if ((flags & 0x60000) == 0x60000) return false;
    if ((flags & 0x20000) && b->btype != 0) return false;
    if ((flags & 0x40000) && b->btype != 1) return false;
    return true;
}

// Untrimmed with one boundary, whose edges are either bare or mated within
// the face.
bool FaceClosedInItself(KV_FACE* f)
{
    // A boundary whose next is itself is the only one in the ring.
    if (!kv_face_is_natural(f) || !f->ob || f->ob->next != f->ob) return false;
    return EveryEdge(f->ob, [f](KV_TEDGE* te) {
        if (!te->twin) return !te->edge;
        return te->twin->owner && te->twin->owner->owner == f;
    });
}

bool FaceBitsHold(unsigned flags, KV_FACE* f)
{
    if ((flags & 0x80000) && !kv_face_is_natural(f)) return false;
    if (flags & 0x100000) {
        double P[3], N[3];
        if (!f->srf || kv_srf_is_planar(f->srf, kv_tol_dist, P, N) != 1) return false;
    }
    if ((flags & 0x600000) == 0x600000) return false;
    if ((flags & 0x200000) && !f->owner) return false;
    if ((flags & 0x400000) && f->owner) return false;
    if (flags & 0x1800000) {
        if ((flags & 0x1800000) == 0x1800000) return false;
        const bool closed = FaceClosedInItself(f);
        if ((flags & 0x1000000) && !closed) return false;
        if ((flags & 0x800000) && closed) return false;
    }
    return true;
}

bool ShellBitsHold(unsigned flags, KV_SHELL* s)
{
    if ((flags & 0xC000000) == 0xC000000) return false;
    if ((flags & 0x8000000) && s->outer == 0) return false;
    if ((flags & 0x4000000) && s->outer != 0) return false;
    // Exactly one face: face0 must exist and link back to itself.
    if ((flags & 0x10000000) && !(s->face0 && s->face0->next == s->face0)) return false;
    return true;
}

}  // namespace

int GI_IsStraight(KV_OB* ob, double tol)
{
    if (!ob) return 0;
    // kv_tol_dist is the floor, so the callers here that pass 0.0 get that tolerance. It is
    // squared below because the distances compared are squared too.
    const double t = tol > kv_tol_dist ? tol : kv_tol_dist;
    const double t2 = t * t;
    // The very low start lets the first control point pass the ordering test.
    double P0[3], P1[3], last = -1e300;
    switch (kv_type(ob)) {
    case KV_SPLINE_ID: {
        auto* bs = reinterpret_cast<KV_SPLINE*>(ob);
        if (!bs->node0 || !bs->node0->Pw || !LastPoint(bs, P1)) return 0;
        Point3(bs, bs->node0, P0);
        // Coinciding ends give no segment to measure against, so a closed or point-sized spline is
        // not straight.
        if (Dist2(P0, P1) <= t2) return 0;
        if (bs->m == 1 && bs->n == 1) return 1;
        return SplineOnSegment(bs, P0, P1, t2, &last) ? 1 : 0;
    }
    case KV_CURVE_ID: {
        auto* crv = reinterpret_cast<KV_CURVE*>(ob);
        KV_SPLINE* first = crv->bs0;
        // The segments form a ring, so first->prev is the last one and supplies the far end of the
        // whole curve.
        if (!first || !first->prev || !first->node0 || !first->node0->Pw) return 0;
        if (!LastPoint(first->prev, P1)) return 0;
        Point3(first, first->node0, P0);
        if (Dist2(P0, P1) <= t2) return 0;
        KV_SPLINE* bs = first;
        do {
            // Each segment is measured against the ends of the whole curve, and last carries over
            // between segments, so a later one that turns back is caught.
            if (!SplineOnSegment(bs, P0, P1, t2, &last)) return 0;
            bs = bs->next;
        } while (bs && bs != first);
        return bs ? 1 : 0;
    }
    case KV_TEDGE_ID: {
        KV_OB* e3 = kv_te_edge(reinterpret_cast<KV_TEDGE*>(ob));
        // The type check keeps this recursion to one level.
        return e3 && kv_type(e3) != KV_TEDGE_ID ? GI_IsStraight(e3, tol) : 0;
    }
    default: return 0;
    }
}

int FilterKVObject(unsigned flags, KV_OB* ob)
{
    if (!ob) return 0;
    // With no flags every non-null object passes, even of types the switch below refuses.
    if (flags == 0) return 1;
    if ((flags & 0x80000000u) && kv_owner(ob)) return 0;
    bool pass = false;
    switch (kv_type(ob)) {
    // Each type looks at its own bits, so flags do not select a type: 0x100000, planar face, masks
    // to 0 here and lets a curve through. A bare spline has no case and fails once any flag is
    // set.
    case KV_CURVE_ID: pass = CurveBitsHold(flags & 0xF, ob); break;
    case KV_TEDGE_ID: pass = EdgeBitsHold(flags, reinterpret_cast<KV_TEDGE*>(ob)); break;
    case KV_BOUNDARY_ID: pass = BoundaryBitsHold(flags, reinterpret_cast<KV_BOUNDARY*>(ob)); break;
    case KV_FACE_ID: pass = FaceBitsHold(flags, reinterpret_cast<KV_FACE*>(ob)); break;
    case KV_SHELL_ID: pass = ShellBitsHold(flags, reinterpret_cast<KV_SHELL*>(ob)); break;
    default: break;
    }
    return pass ? 1 : 0;
}
