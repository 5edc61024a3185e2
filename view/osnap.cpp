// osnap.cpp - the snap words, the persistent snap and the snaps point input
// uses: every candidate is judged in pixels of the viewport under the mouse.
#include "view/osnap.h"

#include "core/console.h"
#include "core/list.h"
#include "core/parse.h"
#include "core/pointhistory.h"
#include "document/kvdraw.h"
#include "document/kvobject.h"
#include "document/layer.h"
#include "document/object.h"
#include "document/point.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_crv_tan.h"
#include "kv/construct/kv_ob_closest.h"
#include "kv/intersect/curve/kv_xcc.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "view/getobj.h"
#include "view/getpoint.h"
#include "view/projection.h"
#include "view/prompts.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

// Turns snap words into numbers, holds the persistent snap and finds snap points for point input.
// SnapAt does the main work for snaps 1 to 9: it gathers ends or points from the document, or
// takes the curve node near the pixel, and leaves screen choices to NearestScreenPoint.
// OsnapPoint, OsnapOnCurve and OsnapOnFace copy the result into a GETPOINT, the latter two holding
// it to the request's curve or face. Screen positions are passed between these functions as window
// pixels and mirrored just before comparison, so a caller must not flip them itself.
struct OSNAPWORD {
    const char* word;
    int number;
};

// Searched in this order; the first equal word wins.
const OSNAPWORD kOsnapWords[] = {
    {"nosnap", 0},
    {"near", 6},
    {"end", 1},
    {"e", 1},
    {"center", 7},
    {"cen", 7},
    {"knot", 3},
    {"mid", 2},
    {"midpoint", 2},
    {"midpt", 2},
    {"tan", 8},
    {"tangent", 8},
    {"tangentto", 8},
    {"point", 4},
    {"pt", 4},
    {"int", 5},
    {"inter", 5},
    {"intersection", 5},
    {"perp", 9},
    {"perpto", 9},
    {"perpendicular", 9},
    {"onsrf", 10},
    {"onface", 10},
    {"onsurface", 10},
    {"along", 11},
    {"alongtan", 12},
    {"alongtangent", 12},
    {"tanfrom", 12},
    {"tangentfrom", 12},
    {"alongperp", 13},
    {"alongperpendicular", 13},
    {"perpfrom", 13},
    {"perpendicularfrom", 13},
};

// Indexed by snap number, so the order must follow the numbers in kOsnapWords: entry 7 is
// "center", as {"cen", 7} demands.
const char* const kOsnapNames[] = {
    "nosnap",      "end",
    "midpoint",    "knot",
    "point",       "intersection",
    "near",        "center",
    "tangentto",   "perpendicularto",
    "onsurface",   "along",
    "tangentfrom", "perpendicularfrom",
};

// 0 means no persistent snap. SetPersistentOsnap and OsnapCommand keep the numbers 10 to 13 out of
// it.
int PersistentOsnap = 0;

}  // namespace

int OsnapProjection = 0;

// An unknown or null word returns 0 and leaves *number untouched; case is ignored.
int ParseOsnapName(const char* word, int* number)
{
    if (!word) return 0;
    for (const OSNAPWORD& w : kOsnapWords)
        if (SameTextIgnoringCase(word, w.word)) {
            *number = w.number;
            return 1;
        }
    return 0;
}

const char* OsnapName(int number)
{
    // A number outside the table reads as "nosnap" instead of indexing past its end.
    if (number < 0 || number >= (int)std::size(kOsnapNames)) return kOsnapNames[0];
    return kOsnapNames[number];
}

int IsOneShotOnlyOsnap(int number)
{
    // These are onsurface, along, tangentfrom and perpendicularfrom, which SnapAt does not handle.
    return number >= 10 && number <= 13;
}

int GetPersistentOsnap()
{
    return PersistentOsnap;
}

int SetPersistentOsnap(int number)
{
    // The former value is returned so that a caller can put it back later; a one-shot number
    // clears the snap instead of being stored.
    int old = PersistentOsnap;
    PersistentOsnap = IsOneShotOnlyOsnap(number) ? 0 : number;
    return old;
}

int NearestScreenPoint(const double* screenpt, double tolerance, const VIEWPORT* vp,
                       const double (*points)[3], int n, double* distance)
{
    if (!vp || !points) return -1;
    // The candidates are projected in back-buffer pixels, so the window
    // pixel is mirrored first.
    double at[2] = {screenpt[0], screenpt[1]};
    FlipScreenY(vp, at);
    int best = -1;
    double bestd = 0.0;
    for (int i = 0; i < n; ++i) {
        double xy[2];
        // A point that cannot be projected is no candidate, but its index still counts, so the
        // result indexes the caller's array directly.
        if (!ProjectPointToScreen(points[i], xy, vp)) continue;
        // A candidate must lie at least 4 pixels inside the clip box: with a left edge at 0, a
        // point at x 3 is passed over.
        if (xy[0] - 4 < vp->clipbox[0] || xy[0] + 4 > vp->clipbox[2] ||
            xy[1] - 4 < vp->clipbox[1] || xy[1] + 4 > vp->clipbox[3])
            continue;
        double dx = xy[0] - at[0], dy = xy[1] - at[1];
        double d = sqrt(dx * dx + dy * dy);
        if (d > tolerance) continue;
        // The comparison is strict, so of two candidates at equal distance the earlier one wins.
        // AddCurveEnds relies on no other rule for joints entered twice.
        if (best < 0 || d < bestd) best = i, bestd = d;
    }
    // *distance is written just when a point was found; on -1 it keeps its old value.
    if (best >= 0 && distance) *distance = bestd;
    return best;
}

namespace {

void Copy3Osnap(const double* a, double* b)
{
    for (int k = 0; k < 3; ++k) b[k] = a[k];
}

double Distance3(const double* a, const double* b)
{
    const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The display nodes of the objects a snap may use: kernel objects on
// visible, unfrozen layers.
bool Snappable(HEADER* h)
{
    return h->class_index == KvObjectClassIndex() && IsObjectVisible(h) && !IsObjectFrozen(h);
}

// The two lists stay parallel: a point whose curve cannot be added goes.
void AddEnd(LIST* points, LIST* curves, const double* p, KV_OB* curve)
{
    if (AddListItem(points, p) && !AddListItem(curves, &curve))
        RemoveListItem(points, points->count - 1);
}

// With a viewport and a square (back-buffer pixels), a node whose screen
// box (which covers its children's) misses the square is passed over with
// its children: none of its ends can lie inside.
void AddCurveEnds(DISPLAYOBJ* node, LIST* points, LIST* curves, VIEWPORT* vp, const double* square)
{
    // Siblings are walked by the loop and children by recursion. A node whose screen box cannot be
    // had is visited, not skipped.
    for (; node; node = node->next) {
        double box[4];
        if (vp && square && GetNodeScreenBox(node, vp, box) &&
            (box[2] < square[0] || box[0] > square[2] || box[3] < square[1] || box[1] > square[3]))
            continue;
        KV_OB* ob = node->kvobp;
        if (ob && kv_type(ob) == KV_CURVE_ID) {
            auto* crv = reinterpret_cast<KV_CURVE*>(ob);
            KV_SPLINE* bs = crv->bs0;
            for (int i = 0; bs && i < crv->nbs; ++i, bs = bs->next) {
                double p[3] = {0, 0, 0}, q[3] = {0, 0, 0};
                // Both ends must evaluate or neither is added. Where one spline joins the next,
                // the joint is entered twice, as an end and as a start.
                if (kv_ob_start_pt(bs, p) != 0 || kv_ob_end_pt(bs, q) != 0) continue;
                AddEnd(points, curves, p, ob);
                AddEnd(points, curves, q, ob);
            }
        }
        AddCurveEnds(node->child, points, curves, vp, square);
    }
}

// Every spline end of every curve node of the snappable objects, with the
// curve each belongs to; rebuilt at every use.  With a viewport and a
// square, only the nodes whose screen boxes meet the square are visited.
void CollectCurveEnds(LIST* points, LIST* curves, VIEWPORT* vp = nullptr,
                      const double* square = nullptr)
{
    // Both lists are set up here, so the caller must release both with FreeList, even when nothing
    // was collected.
    InitList(points, 3 * sizeof(double), 5000);
    InitList(curves, sizeof(KV_OB*), 5000);
    for (HEADER* h = FirstHeader; h; h = h->next)
        if (Snappable(h))
            AddCurveEnds(reinterpret_cast<KVOBJHEADER*>(h)->kvobject, points, curves, vp, square);
}

// The window pixel as a back-buffer pixel.
void BackBufferPixel(const VIEWPORT* vp, const double* screenpt, double* at)
{
    at[0] = screenpt[0];
    at[1] = screenpt[1];
    FlipScreenY(vp, at);
}

// The parameter and point of the curve node under the window pixel.
int PickOnNode(DISPLAYOBJ* node, VIEWPORT* vp, const double* screenpt, double tolerance, double* t,
               double* p)
{
    if (!node) return 0;
    double at[2];
    // PickCurvePoint is given the mirrored pixel, while screenpt itself stays a window pixel for
    // the other calls of the caller.
    BackBufferPixel(vp, screenpt, at);
    return PickCurvePoint(node, vp, at, tolerance, t, p);
}

int DomainMiddle(KV_OB* curve, double* t, double* p)
{
    // The middle is that of the parameter range, not of the length: a domain of 0 to 4 gives t =
    // 2, which on an unevenly parametrised curve is not halfway along it.
    double d[2];
    if (!curve || kv_domain(curve, d) != 0) return 0;
    *t = 0.5 * (d[0] + d[1]);
    return kv_eval1_0(*t, curve, p) >= 0;
}

int CenterOfCurvature(KV_OB* curve, double t, double* out)
{
    double P[3], T[3], K[3];
    if (kv_eval1_tan_curv(t, curve, 1, P, T, K) < 0) return 0;
    const double k2 = K[0] * K[0] + K[1] * K[1] + K[2] * K[2];
    // A straight spot has zero curvature and no centre; the negated test turns away NaN too and
    // guards the division below.
    if (!(k2 > 0)) return 0;
    // K points to the centre with length 1 / radius, so K / |K|^2 has the length of the radius.
    // For radius 5, |K| is 0.2 and 0.2 / 0.04 = 5.
    for (int i = 0; i < 3; ++i) out[i] = P[i] + K[i] / k2;
    return 1;
}

// Point candidates: the command's point history, point objects, and the
// shown points of every other object, on visible, unfrozen layers.
void CollectPoints(std::vector<double>& pts)
{
    // The history comes first in the list, so it wins a tie against an object's point at the same
    // pixel.
    auto* hist = static_cast<const double*>(PointHistory.data);
    if (hist) pts.insert(pts.end(), hist, hist + 3 * PointHistory.count);
    for (HEADER* h = FirstHeader; h; h = h->next) {
        if (!IsObjectVisible(h) || IsObjectFrozen(h)) continue;
        // A point object gives its location and is done; the test for shown points below is for
        // the other objects.
        if (const double* at = PointLocation(h)) {
            pts.insert(pts.end(), at, at + 3);
            continue;
        }
        if (!ObjectPointsAreOn(h) || !ClassOf(h)->GetPoints) continue;
        double* shown = nullptr;
        uint8_t* flags = nullptr;
        int n = 0;
        // The shown points are copied into pts at once, so nothing here keeps the pointer beyond
        // this pass.
        if (!ClassOf(h)->GetPoints(h, &shown, &flags, &n) || !shown) continue;
        pts.insert(pts.end(), shown, shown + 3 * (size_t)(n > 0 ? n : 0));
    }
}

int NearestOf(const std::vector<double>& pts, VIEWPORT* vp, const double* screenpt,
              double tolerance, double* out)
{
    const int n = (int)(pts.size() / 3);
    // The vector is read as an array of triples, so it must hold whole points; the index found is
    // scaled by 3 to get back to the coordinates.
    const int i = NearestScreenPoint(screenpt, tolerance, vp,
                                     reinterpret_cast<const double(*)[3]>(pts.data()), n, nullptr);
    if (i < 0) return 0;
    Copy3Osnap(&pts[3 * (size_t)i], out);
    return 1;
}

// The intersections of two curves nearest the pixel: 1 with the point.
int NearestIntersection(KV_OB* a, KV_OB* b, VIEWPORT* vp, const double* screenpt, double tolerance,
                        double* out)
{
    double* pts = nullptr;
    int n = 0;
    if (!CurveIntersectionPoints(a, b, &pts, &n)) return 0;
    // The array from CurveIntersectionPoints belongs to the caller, so it is copied and freed
    // before the nearest point is sought.
    std::vector<double> v(pts, pts + 3 * (size_t)n);
    free(pts);
    return NearestOf(v, vp, screenpt, tolerance, out);
}

// Tangent to (8): the points of a planar curve whose tangent lines pass
// through the base point, which must lie in the curve's plane; the nearest
// on the screen.  Perpendicular to (9): the foot of the perpendicular from
// the base point nearest the picked curve point.
int TangentOrPerpendicularSnap(int number, DISPLAYOBJ* node, VIEWPORT* vp, const double* screenpt,
                               double tolerance, const double* base, double* out)
{
    auto* crv = reinterpret_cast<KV_CURVE*>(node->kvobp);
    if (number == 9) {
        double t = 0, pick[3];
        int status = 0;
        // The picked point steers which foot is found, so the pixel must be on the curve within
        // the tolerance. Both a return of 1 and a zero status are required.
        if (!PickOnNode(node, vp, screenpt, tolerance, &t, pick) ||
            kv_crv_perp_from_pt(crv, base, pick, &t, &status) != 1 || status != 0)
            return 0;
        return kv_eval1_0(t, crv, out) >= 0;
    }
    double n[3], start[3], d[2];
    // The plane test needs a nonzero normal and a point of the curve, here its start; failing any
    // of these there is no tangent snap.
    if (kv_crv_plane_normal(crv, n) != 1 || !(n[0] * n[0] + n[1] * n[1] + n[2] * n[2] > 0) ||
        kv_ob_start_pt(crv, start) != 0 || kv_domain(crv, d) != 0)
        return 0;
    const double off =
        (base[0] - start[0]) * n[0] + (base[1] - start[1]) * n[1] + (base[2] - start[2]) * n[2];
    // For a base point off the plane no tangent line of the curve can pass through it, so the
    // search is not started.
    if (std::fabs(off) > 1e-6) return 0;
    // The arrays have the size passed as the limit of 50, and the loop below is held to it as
    // well.
    double params[50];
    int kinds[50], count = 0, status = 0;
    if (kv_crv_tan_from_pt(crv, base, n, d[0], d[1], 50, params, kinds, &count, &status) != 0 ||
        status != 0)
        return 0;
    std::vector<double> pts;
    for (int i = 0; i < count && i < 50; ++i) {
        double p[3];
        // A parameter that does not evaluate is dropped; if none is left, NearestOf gets an empty
        // list and returns 0.
        if (kv_eval1_0(params[i], crv, p) >= 0) pts.insert(pts.end(), p, p + 3);
    }
    return NearestOf(pts, vp, screenpt, tolerance, out);
}

// The snaps 1 to 9 at a pixel; *object the curve used (null for point and
// center).
int SnapAt(VIEWPORT* vp, const double* screenpt, double tolerance, int number, const double* base,
           double* out, KV_OB** object)
{
    *object = nullptr;
    if (!vp || !screenpt || number < 1 || number > 9) return 0;
    // Tangent and perpendicular are drawn from a base point and have no meaning without one.
    if ((number == 8 || number == 9) && !base) return 0;
    if (number == 1) {
        // Only ends within the tolerance of the pixel can win.
        double at[2];
        BackBufferPixel(vp, screenpt, at);
        // One pixel is added around the tolerance so that rounding loses no end at its edge. For
        // pixel (200, 150) and tolerance 10 the square runs from 189 to 211 and from 139 to 161.
        const double square[4] = {at[0] - tolerance - 1, at[1] - tolerance - 1,
                                  at[0] + tolerance + 1, at[1] + tolerance + 1};
        LIST points, curves;
        CollectCurveEnds(&points, &curves, vp, square);
        const int i =
            NearestScreenPoint(screenpt, tolerance, vp,
                               static_cast<const double(*)[3]>(points.data), points.count, nullptr);
        if (i >= 0) {
            // The same index serves both lists because they are kept parallel. Point and curve are
            // copied out before the lists are freed.
            Copy3Osnap(static_cast<const double*>(GetListItem(&points, i)), out);
            *object = *static_cast<KV_OB**>(GetListItem(&curves, i));
        }
        FreeList(&points);
        FreeList(&curves);
        return i >= 0;
    }
    if (number == 4) {
        std::vector<double> pts;
        CollectPoints(pts);
        return NearestOf(pts, vp, screenpt, tolerance, out);
    }
    // The remaining snaps start from the curve near the pixel. Its result may lie far from the
    // mouse: pointing anywhere at a curve with snap 2 gives its middle.
    DISPLAYOBJ* node = NearestCurveNode(screenpt, tolerance, vp, nullptr);
    if (!node || !node->kvobp || kv_type(node->kvobp) != KV_CURVE_ID) return 0;
    KV_OB* curve = node->kvobp;
    double t = 0, p[3];
    switch (number) {
    case 2:
        if (!DomainMiddle(curve, &t, p)) return 0;
        break;
    case 3: {
        double knot = 0;
        // The pick gives the parameter, NearestKnotParam moves it to a knot, and the point is then
        // evaluated there.
        if (!PickOnNode(node, vp, screenpt, tolerance, &t, p) ||
            !NearestKnotParam(curve, t, &knot) || kv_eval1_0(knot, curve, p) < 0)
            return 0;
        break;
    }
    case 5: {
        // An intersection takes a second curve near the same pixel. That the other node is a curve
        // at all is tested in CurveIntersectionPoints.
        DISPLAYOBJ* other = NearestCurveNode(screenpt, tolerance, vp, node);
        if (!other || !other->kvobp ||
            !NearestIntersection(curve, other->kvobp, vp, screenpt, tolerance, p))
            return 0;
        break;
    }
    case 6:
        if (!PickOnNode(node, vp, screenpt, tolerance, &t, p)) return 0;
        break;
    case 7:
        if (!PickOnNode(node, vp, screenpt, tolerance, &t, p) || !CenterOfCurvature(curve, t, p))
            return 0;
        // The centre does not lie on the curve, so this case returns early and leaves *object
        // null.
        Copy3Osnap(p, out);
        return 1;  // no object
    case 8:
    case 9:
        if (!TangentOrPerpendicularSnap(number, node, vp, screenpt, tolerance, base, p)) return 0;
        break;
    default: return 0;
    }
    // The cases work in p, so a failed snap leaves out unchanged.
    Copy3Osnap(p, out);
    *object = curve;
    return 1;
}

}  // namespace

int NearestKnotParam(KV_OB* curve, double t, double* knot)
{
    if (!curve || !knot || kv_type(curve) != KV_CURVE_ID) return 0;
    auto* crv = reinterpret_cast<KV_CURVE*>(curve);
    double at[3];
    // The place on the curve at t is kept because the choice between two knots is made by distance
    // in space, not by parameter.
    if (kv_eval1_0(t, curve, at) < 0) return 0;
    KV_SPLINE* bs = crv->bs0;
    for (int i = 0; bs && i < crv->nbs; ++i, bs = bs->next) {
        const int spans = kv_span_count(bs);
        if (spans < 1) continue;
        // A spline with n spans has n + 1 breaks, and the buffer must hold them before
        // kv_span_breaks fills it.
        std::vector<double> k((size_t)spans + 1);
        if (kv_span_breaks(bs, k.data()) < 0) continue;
        for (size_t j = 0; j < k.size(); ++j) {
            // A parameter already on a break, within 1e-10, is returned as that break without
            // evaluating its neighbours.
            if (std::fabs(k[j] - t) <= 1e-10) {
                *knot = k[j];
                return 1;
            }
            // The first break above t ends the search. With breaks 0, 1 and 4 and t = 2, the curve
            // points at 1 and 4 are compared; a tie goes to the lower break.
            if (k[j] <= t) continue;
            // No break of this spline lies below t, so there is no lower neighbour to compare with
            // and its first break is taken.
            if (j == 0) {
                *knot = k[0];
                return 1;
            }
            double p[3], q[3];
            if (kv_eval1_0(k[j], curve, p) < 0 || kv_eval1_0(k[j - 1], curve, q) < 0) return 0;
            *knot = Distance3(at, p) < Distance3(at, q) ? k[j] : k[j - 1];
            return 1;
        }
    }
    // Reached when t lies beyond the last break of the last spline or no spline gave its breaks;
    // *knot is then unchanged.
    return 0;
}

int CurveIntersectionPoints(void* a, void* b, double** points, int* count)
{
    // The outputs are cleared before the checks, so a failure leaves a null array and a count of
    // 0.
    if (points) *points = nullptr;
    if (count) *count = 0;
    auto* A = static_cast<KV_OB*>(a);
    auto* B = static_cast<KV_OB*>(b);
    if (!A || !B || !points || !count || kv_type(A) != KV_CURVE_ID || kv_type(B) != KV_CURVE_ID)
        return 0;
    double fine = 0;
    kv_get_tol_fine(&fine);
    KV_XCC_HEADER* hdr = kv_bld_xcc_header(reinterpret_cast<KV_CURVE*>(A),
                                           reinterpret_cast<KV_CURVE*>(B), 2 * fine, nullptr);
    if (!hdr) return 0;
    int32_t status = 0;
    kv_xcc_eps(hdr, &status);
    int n = 0;
    // The list may end in null or lead back to its head; the loop stops at either, and n == 0 lets
    // it get past the head the first time.
    for (KV_CCXD* x = hdr->ccxd0; x && (n == 0 || x != hdr->ccxd0); x = x->next) ++n;
    // A failed intersection or an empty list allocates nothing and ends in 0. Otherwise the array
    // is from malloc and the caller must free() it.
    double* out = status || !n ? nullptr : static_cast<double*>(malloc(sizeof(double) * 3 * n));
    if (out) {
        KV_CCXD* x = hdr->ccxd0;
        for (int i = 0; i < n; ++i, x = x->next) Copy3Osnap(x->A, out + 3 * i);
        *points = out;
        *count = n;
    }
    // The list goes with the header, so the points are copied out before this, and it runs whether
    // or not there were any.
    kv_free_xcc_header(&hdr);
    return out ? 1 : 0;
}

int OsnapAt(VIEWPORT* vp, const double* screenpt, double tolerance, int number, double* point)
{
    // Numbers above 7 need a base point or are one-shot snaps, and this call has no base to give.
    if (number > 7) return 0;
    KV_OB* object = nullptr;
    return SnapAt(vp, screenpt, tolerance, number, nullptr, point, &object);
}

int OsnapPoint(GETPOINT* request)
{
    const int n = request->osnap;
    // Refuses "no snap" and the one-shot numbers before any searching.
    if (n <= 0 || n > 9) return 0;
    if ((n == 8 || n == 9) && !request->hasbase) return 0;
    KV_OB* object = nullptr;
    double p[3];
    if (!SnapAt(request->viewport, request->screenpt, kOsnapTolerance, n,
                request->hasbase ? request->base : nullptr, p, &object))
        return 0;
    Copy3Osnap(p, request->point);
    // For points and centres the request keeps the object it had, since no curve was used.
    if (n != 4 && n != 7) request->object = object;
    return 1;
}

int OsnapOnCurve(GETPOINT* request)
{
    auto* curve = static_cast<KV_OB*>(request->object);
    VIEWPORT* vp = request->viewport;
    if (!curve || kv_type(curve) != KV_CURVE_ID || !vp) return 0;
    // The request names the curve, so its own display node is picked against, whatever other curve
    // is nearer to the pixel.
    DISPLAYOBJ* node = KvObjectNode(curve);
    double d[2];
    if (kv_domain(curve, d) != 0) return 0;
    double t = 0, p[3];
    bool found = false;
    switch (request->osnap) {
    case 1: {
        double ends[2][3];
        if (kv_eval1_0(d[0], curve, ends[0]) >= 0 && kv_eval1_0(d[1], curve, ends[1]) >= 0) {
            // The ends here are those of the whole domain, not of each spline as in SnapAt. The
            // index found also selects the matching parameter from d.
            const int i =
                NearestScreenPoint(request->screenpt, kOsnapTolerance, vp, ends, 2, nullptr);
            if (i >= 0) {
                t = d[i];
                Copy3Osnap(ends[i], p);
                found = true;
            }
        }
        break;
    }
    case 2: found = DomainMiddle(curve, &t, p) != 0; break;
    case 3: {
        double knot = 0;
        // p is first the picked point and is overwritten with the point at the knot.
        found = PickOnNode(node, vp, request->screenpt, kOsnapTolerance, &t, p) &&
                NearestKnotParam(curve, t, &knot) && kv_eval1_0(knot, curve, p) >= 0;
        // The parameter follows the point to the knot, so that curveparam and point describe the
        // same place.
        if (found) t = knot;
        break;
    }
    case 4: {
        KV_OB* unused = nullptr;
        double q[3];
        // The point snapped to may lie off the curve, so the closest curve point takes its place.
        found = SnapAt(vp, request->screenpt, kOsnapTolerance, 4, nullptr, q, &unused) &&
                kv_crv_closest_param(curve, q, 0, &t) == 0 && kv_eval1_0(t, curve, p) >= 0;
        break;
    }
    case 5: {
        DISPLAYOBJ* other = NearestCurveNode(request->screenpt, kOsnapTolerance, vp, node);
        double q[3];
        found =
            other && other->kvobp &&
            NearestIntersection(curve, other->kvobp, vp, request->screenpt, kOsnapTolerance, q) &&
            kv_crv_closest_param(curve, q, 0, &t) == 0;
        // The intersection point itself is kept, and t is the curve parameter closest to it.
        if (found) Copy3Osnap(q, p);
        break;
    }
    // Near, center, tangent and perpendicular have no case of their own and fall through to the
    // plain pick.
    default: break;
    }
    // Without a snap the curve point nearest the pick.
    if (!found && !PickOnNode(node, vp, request->screenpt, kOsnapTolerance, &t, p)) return 0;
    Copy3Osnap(p, request->point);
    request->curveparam = t;
    return 1;
}

int OsnapOnFace(GETPOINT* request)
{
    auto* face = static_cast<KV_OB*>(request->object);
    if (!face || kv_type(face) != KV_FACE_ID) return 0;
    KV_OB* unused = nullptr;
    double p[3], uv[2];
    // The snap is found first as on open ground, then brought to the closest place on the face and
    // evaluated there. A miss at any stage returns 0 before the request is written, and snap
    // number 0 is a miss.
    if (!SnapAt(request->viewport, request->screenpt, kOsnapTolerance, request->osnap,
                request->hasbase ? request->base : nullptr, p, &unused) ||
        !kv_face_closest_uv(reinterpret_cast<KV_FACE*>(face), p, uv) ||
        kv_eval2_0(uv[0], uv[1], face, p) < 0)
        return 0;
    Copy3Osnap(p, request->point);
    request->faceu = uv[0];
    request->facev = uv[1];
    return 1;
}

int NearestCurveEnd3d(const double* point, double distance, double* out, void** curve)
{
    if (!point) return 0;
    LIST points, curves;
    // Called without viewport or square, so no node is passed over for its place on the screen.
    CollectCurveEnds(&points, &curves);
    int best = -1;
    double bestd = 0;
    for (int i = 0; i < points.count; ++i) {
        // Distances here are in world units, unlike the pixel distances of the other snaps.
        const double d = Distance3(point, static_cast<const double*>(GetListItem(&points, i)));
        if (best < 0 || d < bestd) best = i, bestd = d;
    }
    // The limit is inclusive, and with no ends collected best stays -1 and the result is 0.
    const int ok = best >= 0 && bestd <= distance;
    if (ok) {
        // out and curve are both optional, and they are filled before the lists they are read from
        // are freed.
        if (out) Copy3Osnap(static_cast<const double*>(GetListItem(&points, best)), out);
        if (curve) *curve = *static_cast<KV_OB**>(GetListItem(&curves, best));
    }
    FreeList(&points);
    FreeList(&curves);
    return ok;
}

int OsnapCommand()
{
    char answer[501];
    // The current snap's name is put in the buffer before the prompt, so GetString starts with it
    // as the answer.
    snprintf(answer, sizeof answer, "%s", OsnapName(PersistentOsnap));
    if (GetString("Enter persistent osnap name", 1, answer, sizeof answer) != 0) return 0;
    int number = 0;
    // "none" is not among the snap words, so it has to be caught before ParseOsnapName would
    // refuse it.
    if (SameTextIgnoringCase(answer, "none")) {
        PersistentOsnap = 0;
        return 1;
    }
    // One-shot words such as "along" parse well but cannot persist, so they get the same message
    // and the old snap stays.
    if (!ParseOsnapName(answer, &number) || IsOneShotOnlyOsnap(number)) {
        ConsolePrintf("Not a valid persistent osnap name.\n");
        return 0;
    }
    PersistentOsnap = number;
    return 1;
}

int NosnapCommand()
{
    PersistentOsnap = 0;
    return 1;
}

int ProjectOsnapCommand()
{
    // Toggles between 0 and 1, so running the command twice restores the setting.
    OsnapProjection = !OsnapProjection;
    ConsolePrintf("Osnap Projection is now %s\n", OsnapProjection ? "On" : "Off");
    return 1;
}
