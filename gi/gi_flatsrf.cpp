// gi_flatsrf.cpp - the flatsrf command.
#include "gi/gi_flatsrf.h"

#include "gi/gi_util.h"
#include "gk/arc_length.h"
#include "gk/bez_clp.h"
#include "gk/gk_alloc.h"
#include "gk/interp.h"
#include "gk/knot.h"
#include "gk/nurb.h"
#include "gk/nurb_ev.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/kv_convert.h"
#include "kv/intersect/curve/kv_circle_2d.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/curve/kv_crv_join.h"
#include "view/getobj.h"
#include "view/giobjects.h"
#include "view/giprompts.h"

#include <cmath>
#include <vector>

namespace {

// Fractional tolerances of the half-length search and of the stations.
constexpr double kHalfLengthTol = 0.001;
constexpr double kStationTol = 1e-4;
// Circles closer than this touch.
constexpr double kCircleTol = 1e-4;
// The kernel's distance tolerance: shorter end rulings are left out.
constexpr double kRulingTol = 1e-6;

// Clears the pointers as well, so that a record already released holds no stale arrays.
void FreeNurbFlatsrf(GK_NURB* n)
{
    gk_free(n->cv);
    gk_free(n->knot);
    n->cv = nullptr;
    n->knot = nullptr;
}

double Dist3Flatsrf(const double* a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// (b - a) x (p - a) in the plane: positive left of the line a -> b.
double SideFlatsrf(const double* a, const double* b, const double* p)
{
    // With a = (0,0), b = (1,0) and p = (0,1) this gives 1, so p is on the left.
    return (b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0]);
}

// Compares squared lengths in x and y only, as the flat points all have z = 0.
bool SameFlatsrf(const double* a, const double* b, double t)
{
    const double dx = a[0] - b[0], dy = a[1] - b[1];
    return dx * dx + dy * dy <= t * t;
}

// The new flat point p at ra from a and rb from b, on the left of a -> b
// (the first crossing unless it lies strictly right).  When a and b
// coincide, p is a moved by ra along +y.  False when the circles do not
// meet or are the same.
bool PlaceFlatsrf(const double* a, const double* b, double ra, double rb, double t, double* p)
{
    p[2] = 0;
    // Coincident points give no line to measure a side from, so a fixed direction is used.
    if (SameFlatsrf(a, b, t)) {
        p[0] = a[0];
        p[1] = a[1] + ra;
        return true;
    }
    double x1[2], x2[2];
    // With a = (0,0), b = (4,0), ra = 3 and rb = 5 the circles cross at (0,3) and (0,-3); the left
    // one, (0,3), is wanted.
    const int got = kv_circles_x_2d(a, ra, b, rb, kCircleTol, x1, x2);
    if (got == 1 || (got == 2 && SideFlatsrf(a, b, x1) >= 0)) {
        p[0] = x1[0], p[1] = x1[1];
        return true;
    }
    // Two crossings mirror each other across the line through the centres, so when the first is on
    // the right the second is on the left.
    if (got == 2) {
        p[0] = x2[0], p[1] = x2[1];
        return true;
    }
    return false;
}

// The spline as a curve, the form the document keeps, so that what is
// added is what a failed add takes out again; null (bs deleted) on failure.
KV_OB* CurveFlatsrf(KV_SPLINE* bs)
{
    if (!bs) return nullptr;
    // On success the curve takes the place of the spline; only a failed conversion leaves the
    // spline to be deleted here.
    if (KV_CURVE* c = kv_crv_from_bs(bs)) return c;
    KV_OB* ob = bs;
    kv_delete(&ob);
    return nullptr;
}

// The uniform cubic through count flat points with loose ends; null on
// failure.
KV_OB* FitFlatsrf(const std::vector<double>& pts, int count)
{
    GK_CURVE_INTERP_INPUT in{};
    in.knot_bias = 1.0;
    in.aPoint = const_cast<double*>(pts.data());
    in.dim = 3;
    in.count = count;
    in.is_closed = 0;
    in.method[0] = in.method[1] = 2;
    GK_NURB nurb{};
    KV_SPLINE* bs = nullptr;
    // A conversion that fails may still have left a spline behind, which is deleted. If the
    // interpolation itself fails, bs is still null and the function returns null.
    if (GK_InterpolatePointsToNurb(&in, &nurb) >= 0 && GK_ConvertNurbToKV_SPLINE(&nurb, &bs) != 0 &&
        bs) {
        KV_OB* ob = bs;
        kv_delete(&ob);
        bs = nullptr;
    }
    FreeNurbFlatsrf(&nurb);
    return CurveFlatsrf(bs);
}

void DropAllFlatsrf(KV_OB** obs, int n)
{
    for (int i = 0; i < n; ++i)
        if (obs[i]) kv_delete(&obs[i]);
}

}  // namespace

void GI_FlatsrfFree(GK_NURB* rails)
{
    if (!rails) return;
    FreeNurbFlatsrf(&rails[0]);
    FreeNurbFlatsrf(&rails[1]);
}

int GI_FlatsrfRails(KV_OB* const* objects, GK_NURB* rails)
{
    if (!objects || !rails) return -1;
    // Both records are emptied before either is filled, so that a failure on the first rail can
    // release the pair without reading unset pointers.
    rails[0] = GK_NURB{};
    rails[1] = GK_NURB{};
    for (int i = 0; i < 2; ++i) {
        KV_SPLINE* bs = nullptr;
        int rc = objects[i] ? kv_convert_to_bs(objects[i], &bs) : -1;
        if (rc >= 0 && bs) rc = GK_ConvertKV_SPLINEToNurb(bs, &rails[i]);
        else rc = -1;
        // The spline is only a stepping stone to the GK record and is freed whether or not the
        // conversion worked.
        kv_bs_free_list(&bs);
        if (rc != 0) {
            GI_FlatsrfFree(rails);
            return -1;
        }
    }
    return 0;
}

int GI_FlatsrfOrient(GK_NURB* rails, const double (*picks)[3])
{
    if (!rails || !picks) return -1;
    for (int i = 0; i < 2; ++i) {
        GK_NURB* r = &rails[i];
        double t0, t1, tm;
        if (GK_GetKnotDomain(r->order, r->cv_count, r->knot, &t0, &t1) != 0) return -1;
        // The comparison is by length, not by parameter. If half the length is reached at
        // parameter 0.3 on a domain of 0 to 1, a pick at 0.4 reverses the rail although it lies
        // below the middle of the domain.
        if (GK_ArcLengthPointOnNurb(r, t0, t1, 0.5, kHalfLengthTol, &tm, nullptr) < 0) return -1;
        double tp = tm;
        if (GK_EvNurbClosestPoint(0, r, t0, t1, picks[i], &tp) < 0) return -1;
        if (tp > tm && GK_ReverseNurb(r) < 0) return -1;
    }
    return 0;
}

int GI_FlatsrfDivisions(const GK_NURB* rails, int* n)
{
    if (!rails || !n) return -1;
    int most = 0;
    for (int i = 0; i < 2; ++i) {
        const int spans = GK_GetNurbSpanCount(rails[i].order, rails[i].cv_count, rails[i].knot);
        if (spans <= 0) return -1;
        // A cubic rail (order 4) with 5 spans counts 3 x 5 = 15 and a straight one of a single
        // span counts 1, so the default offered is 2 x 15 = 30.
        const int d = (rails[i].order - 1) * spans;
        if (d > most) most = d;
    }
    double v = 2.0 * most;
    const int rc = GI_GetNumber("Number of divisions", 1, 2.0, 0, 0.0, 0, 1, 1, &v);
    // Whatever non-zero answer the prompt gives is reported as a cancel.
    if (rc != 0) return -2;
    *n = (int)v;
    return *n >= 2 ? 0 : -1;
}

int GI_FlatsrfStations(const GK_NURB* rails, int count, double* params, double* steps)
{
    if (!rails || !params || count < 2) return -1;
    std::vector<double> s(count);
    // Fractions of the whole length, shared by both rails: five stations give 0, 0.25, 0.5, 0.75
    // and 1. Station i of one rail thus faces station i of the other, even when the rails differ
    // in length.
    for (int i = 0; i < count; ++i) s[i] = (double)i / (count - 1);
    s[count - 1] = 1.0;
    for (int r = 0; r < 2; ++r) {
        double t0, t1, length = 0;
        if (GK_GetKnotDomain(rails[r].order, rails[r].cv_count, rails[r].knot, &t0, &t1) != 0)
            return -1;
        if (GK_ArcLengthPointsOnNurb(&rails[r], t0, t1, count, s.data(), kStationTol,
                                     params + r * count, &length) < 0)
            return -1;
        if (steps) steps[r] = length / (count - 1);
    }
    return 0;
}

// Capital names hold the stations in space and small ones their flat images. The strip grows from
// the first ruling, and each new point is fixed by its true distances to two points already
// placed, so every triangle keeps its side lengths. A point that cannot be placed ends the work
// before any curve is made.
int GI_FlatsrfUnroll(const GK_NURB* rails, int count, const double* params)
{
    if (!rails || !params || count < 2) return -1;
    std::vector<double> A(3 * count), B(3 * count), a(3 * count), b(3 * count);
    for (int i = 0; i < count; ++i) {
        if (GK_EvNurbPoint(&rails[0], 0, params[i], &A[3 * i]) < 0 ||
            GK_EvNurbPoint(&rails[1], 0, params[count + i], &B[3 * i]) < 0)
            return -1;
    }
    double t = 0.01;
    kv_get_tol_coarse(&t);
    // The first ruling is laid along +x from the origin at its true length, which fixes where the
    // flat strip sits.
    a[0] = a[1] = a[2] = 0;
    b[0] = Dist3Flatsrf(&A[0], &B[0]), b[1] = b[2] = 0;
    for (int i = 1; i < count; ++i) {
        const double *Ai = &A[3 * i], *Bi = &B[3 * i];
        const double *Ap = &A[3 * (i - 1)], *Bp = &B[3 * (i - 1)];
        double *ai = &a[3 * i], *bi = &b[3 * i];
        const double *ap = &a[3 * (i - 1)], *bp = &b[3 * (i - 1)];
        // Each four-sided piece is split along the diagonal from Ai to Bp. This triangle stands on
        // the previous ruling, and the next one stands on that diagonal, so ai must be placed
        // before bi. For a unit square with ap = (0,0) and bp = (1,0), ai comes from radii 1 and
        // 1.414 and lands at (0,1); bi, from radii 1 and 1 about ai and bp, lands at (1,1).
        if (!PlaceFlatsrf(ap, bp, Dist3Flatsrf(Ai, Ap), Dist3Flatsrf(Ai, Bp), t, ai)) return -1;
        if (!PlaceFlatsrf(ai, bp, Dist3Flatsrf(Ai, Bi), Dist3Flatsrf(Bi, Bp), t, bi)) return -1;
    }
    // Everything is made before anything is added.
    KV_OB* made[4] = {FitFlatsrf(a, count), FitFlatsrf(b, count), nullptr, nullptr};
    bool ok = made[0] && made[1];
    const double* ends[2][2] = {{&a[0], &b[0]}, {&a[3 * (count - 1)], &b[3 * (count - 1)]}};
    for (int e = 0; e < 2 && ok; ++e) {
        // Rails that meet at an end have no ruling there. That is not a failure: the slot stays
        // null and is passed over when adding.
        if (Dist3Flatsrf(ends[e][0], ends[e][1]) < kRulingTol) continue;
        made[2 + e] = CurveFlatsrf(kv_bs_line(ends[e][0], ends[e][1], 3));
        ok = made[2 + e] != nullptr;
    }
    if (!ok) {
        DropAllFlatsrf(made, 4);
        return -1;
    }
    KV_OB* added[4] = {};
    int done = 0;
    for (int i = 0; i < 4; ++i) {
        if (!made[i]) continue;
        // Kept apart from made[i], whose address goes to the add, so that the object can still be
        // taken out if a later one fails.
        KV_OB* keep = made[i];
        if (GI_AddObjectAndDraw(&made[i]) != 0) {
            for (int k = 0; k < done; ++k) GI_DeleteObject(&added[k]);
            DropAllFlatsrf(made, 4);
            return -1;
        }
        added[done++] = keep;
    }
    return 0;
}

// The steps depend on each other in this order: the rails are turned to start near their picks
// before the stations are laid, since stations are paired by index from the start. Only the
// unrolling adds to the document, so a failure or cancel in an earlier step has nothing to take
// back.
int flatsrf()
{
    GI_BeginAction();
    KV_OB* objects[2] = {nullptr, nullptr};
    double picks[2][3] = {};
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoCurve;
    go.prompt = "Choose Rail Curve (near start)";
    go.min = go.max = 2;
    go.objects = objects;
    go.pickpoints = picks;
    if (GetObjArray(&go) != 0 || go.count != 2) return GI_Cancel();
    GK_NURB rails[2] = {};
    if (GI_FlatsrfRails(objects, rails) != 0) return GI_Cancel();
    int n = 0;
    int rc = GI_FlatsrfOrient(rails, picks);
    if (rc == 0) rc = GI_FlatsrfDivisions(rails, &n);
    std::vector<double> params;
    if (rc == 0) {
        // n divisions have n + 1 stations on each of two rails: 30 divisions need 62 parameters.
        params.resize(2 * (n + 1));
        rc = GI_FlatsrfStations(rails, n + 1, params.data(), nullptr);
    }
    if (rc == 0) rc = GI_FlatsrfUnroll(rails, n + 1, params.data());
    // Freed before the result is looked at, so that success and failure both release the rails.
    GI_FlatsrfFree(rails);
    if (rc != 0) return GI_Cancel();
    GI_EndAction();
    return 1;
}
