// rectcmds.cpp - rectangle commands and rounded rectangles.
//
// A rounded outline is made from one corner (and, for circular corners, the
// straight parts of two sides) mirrored through the planes through the
// centre with normals x and y, then joined into one closed curve.
#include "commands/rectcmds.h"

#include "commands/primbuild.h"
#include "core/interrupt.h"
#include "core/remembered.h"
#include "document/kvobject.h"
#include "kv/construct/curve/kv_join.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"
#include "view/draw.h"
#include "view/erase.h"
#include "view/getpoint.h"
#include "view/rectinput.h"
#include "view/viewport.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Turns picked rectangles into planes, plain outlines or rounded outlines and adds them to the
// document. Each command obtains a RECTREC from an input step, builds one kernel object and passes
// it to AddResult. The rounded path goes through GetRoundedRectangle, which loops on a point
// prompt and calls the same builders for the live preview as for the final answer. Those builders
// take their centre, half sides and far corner from Terms, so the rectangle must already be
// normalised. Ownership of pieces stays with the builder until the join; the finished outline
// passes to the caller.
int RoundedCornerMode = 0;

namespace {

const RememberedAnswers kRoundedCornerRemembered(RoundedCornerMode);

// Serves both as the smallest usable radius and as the shortest half length for which a straight
// side piece is still made.
constexpr double kMinRadius = 1e-6;

double DotRectcmds(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The half sides, the centre and the far corner of a normalised rectangle.
struct RECTTERMS {
    double a, b;
    double centre[3], far[3];
    const double *x, *y;
};

// For a 10 by 4 rectangle, a is 5 and b is 2; the centre lies at origin + 5x + 2y and far at
// origin + 10x + 4y.
RECTTERMS Terms(const RECTREC* rect)
{
    RECTTERMS t;
    const CPLANE& f = rect->frame;
    t.a = rect->width / 2;
    t.b = rect->height / 2;
    t.x = f.xaxis;
    t.y = f.yaxis;
    PointAlong2Vectors(f.origin, f.xaxis, t.a, f.yaxis, t.b, t.centre);
    PointAlong2Vectors(f.origin, f.xaxis, rect->width, f.yaxis, rect->height, t.far);
    return t;
}

// A new mirror of ob through the plane through the centre with the normal;
// null when ob is null or the mirror fails.
KV_OB* Mirrored(KV_OB* ob, const double* centre, const double* normal)
{
    if (!ob) return nullptr;
    KV_OB* out = nullptr;
    if (kv_mirror_ob(ob, centre, normal, &out) != 0) return nullptr;
    return out;
}

// q moved into the quarter on the positive side of both centre planes.
void FoldIntoQuarter(const RECTTERMS& t, const double* q, double* out)
{
    memcpy(out, q, 3 * sizeof(double));
    // The axes are perpendicular unit vectors, so each reflection leaves the other coordinate
    // alone and the order does not matter. With q at (-3, 2) from the centre, s is -3 for x and
    // subtracting 2 * -3 * x brings it to (3, 2).
    for (const double* n : {t.x, t.y}) {
        double v[3];
        VectorBetween(t.centre, out, v);
        const double s = DotRectcmds(v, n);
        if (s < 0)
            for (int k = 0; k < 3; ++k) out[k] -= 2 * s * n[k];
    }
}

KV_OB* PlainOutline(const RECTREC* rect)
{
    return MakeKvRectangle(rect);
}

void Delete(KV_OB* ob)
{
    if (ob) kv_delete(&ob);
}

// The candidate of the rounded-rectangle preview.
struct ROUNDWORK {
    RECTREC rect;
    double cursor[3];
    int mode;
    KV_OB* candidate;
};

// Answers 0 as soon as the mouse interrupts, so a slow outline does not hold up the next cursor
// position.
int DrawRoundCandidate(VIEWPORT* vp, void* data)
{
    auto* work = static_cast<ROUNDWORK*>(data);
    if (MouseInterrupt()) return 0;
    DrawRectangle(vp, &work->rect, 2);
    if (work->candidate && !DrawKvObject(vp, work->candidate, 2, MouseInterrupt)) return 0;
    DrawTrackingPoint(vp, work->cursor);
    return 1;
}

// Builds the outline for the current cursor point, draws it and deletes it again. The candidate is
// therefore valid only during the DynamicDraw call, and the pointer is cleared so that the work
// record never keeps a deleted object.
void RoundPreview(GETPOINT* request)
{
    auto* work = static_cast<ROUNDWORK*>(request->userdata);
    memcpy(work->cursor, request->point, sizeof work->cursor);
    work->candidate = work->mode ? RoundedRectConic(&work->rect, request->point, 0)
                                 : RoundedRectByPoint(&work->rect, request->point);
    DynamicDraw(request->viewport, DrawRoundCandidate, work);
    Delete(work->candidate);
    work->candidate = nullptr;
}

int AddResult(KV_OB* ob)
{
    if (ob) AddKvObject(ob);
    UpdateViewports();
    return 1;
}

int PlaneFrom(int (*step)(RECTREC*))
{
    RECTREC rect;
    if (!step(&rect)) return 0;
    return AddResult(MakeKvPlaneFromRect(&rect));
}

int OutlineFrom(int (*step)(RECTREC*))
{
    RECTREC rect;
    if (!step(&rect)) return 0;
    return AddResult(MakeKvRectangle(&rect));
}

}  // namespace

KV_OB* RoundedRectCircular(const RECTREC* rect, double r)
{
    // Written as a negated comparison so that a NaN radius also ends in the plain outline.
    if (!(r >= kMinRadius)) return PlainOutline(rect);
    const RECTTERMS t = Terms(rect);
    // At the cap the shorter sides have no straight part left: with half sides 5 and 2, a radius
    // of 3 becomes 2, right and left stay null, and the two ends are half circles.
    r = std::min(r, std::min(t.a, t.b));
    KV_OB *right = nullptr, *left = nullptr, *top = nullptr, *bottom = nullptr;
    if (t.b - r > kMinRadius) {
        double line[6];
        PointAlong2Vectors(t.centre, t.x, t.a, t.y, -(t.b - r), line);
        PointAlong2Vectors(t.centre, t.x, t.a, t.y, t.b - r, line + 3);
        right = MakeKvLine(line);
        left = Mirrored(right, t.centre, t.x);
    }
    if (t.a - r > kMinRadius) {
        double line[6];
        PointAlong2Vectors(t.centre, t.y, t.b, t.x, t.a - r, line);
        PointAlong2Vectors(t.centre, t.y, t.b, t.x, -(t.a - r), line + 3);
        top = MakeKvLine(line);
        bottom = Mirrored(top, t.centre, t.y);
    }
    ARCREC arc = {};
    // The arc centre lies r inside both sides at the far corner, so a quarter turn from the x axis
    // to the y axis touches the right side first and the top second.
    PointAlong2Vectors(t.far, t.x, -r, t.y, -r, arc.circle.frame.origin);
    memcpy(arc.circle.frame.xaxis, t.x, sizeof arc.circle.frame.xaxis);
    memcpy(arc.circle.frame.yaxis, t.y, sizeof arc.circle.frame.yaxis);
    arc.circle.radius = r;
    arc.sweep = M_PI / 2;
    KV_OB* tr = MakeKvArc(&arc);
    KV_OB* tl = Mirrored(tr, t.centre, t.x);
    KV_OB* bl = Mirrored(tl, t.centre, t.y);
    KV_OB* br = Mirrored(bl, t.centre, t.x);
    // The order runs once around the outline from the right side, so neighbours in the list share
    // an end point. Null entries stand for sides that were too short and are skipped when the list
    // is filled.
    KV_OB* pieces[] = {right, tr, top, tl, left, bl, bottom, br};
    KV_OB* list = kv_new(KV_LIST_ID);
    if (!list) {
        for (KV_OB* p : pieces) Delete(p);
        return PlainOutline(rect);
    }
    for (KV_OB* p : pieces)
        if (p) kv_list_add(static_cast<KV_LIST*>(list), p, 1);
    // Success requires more than a zero code: the holder must have changed from the list into a
    // single object. A result that is still a list is deleted and replaced by the plain outline.
    if (kv_join_crvs(&list) == 0 && list && kv_type(list) != KV_LIST_ID) return list;
    Delete(list);
    return PlainOutline(rect);
}

KV_OB* RoundedRectByPoint(const RECTREC* rect, const double* q)
{
    const RECTTERMS t = Terms(rect);
    double folded[3], k[3], v[3];
    FoldIntoQuarter(t, q, folded);
    const double m = std::min(t.a, t.b);
    // The corner square has side m, half the shorter side; k is its inner corner, so u and w
    // measure q from there and reach m on the rectangle's sides.
    PointAlong2Vectors(t.far, t.x, -m, t.y, -m, k);
    VectorBetween(k, folded, v);
    const double u = DotRectcmds(v, t.x), w = DotRectcmds(v, t.y);
    if (u >= m || w >= m) return PlainOutline(rect);
    double r = m;
    if (u > 0 && w > 0) {
        // The circle tangent to both sides at the far corner, through q.
        const double p = u - m, s = w - m;
        // With p and s the offsets of q from the far corner, a circle centred r inside both sides
        // passes through q when r*r + 2(p + s)r + p*p + s*s = 0. The larger root puts q on the arc
        // facing the corner. For p = s = -1, g is 4, disc is 8 and r is about 3.41.
        const double g = -2 * (p + s);
        const double disc = g * g - 4 * (p * p + s * s);
        if (disc > 0) r = (g + std::sqrt(disc)) / 2;
    }
    return RoundedRectCircular(rect, std::min(r, m));
}

KV_OB* RoundedRectConic(const RECTREC* rect, const double* q, double rho)
{
    const RECTTERMS t = Terms(rect);
    double R[3], T[3];
    PointAlongVector(t.centre, t.x, t.a, R);
    PointAlongVector(t.centre, t.y, t.b, T);
    KV_SPLINE* quarter = nullptr;
    if (q) {
        double folded[3], ax[3], by[3];
        FoldIntoQuarter(t, q, folded);
        for (int k = 0; k < 3; ++k) {
            ax[k] = t.a * t.x[k];
            by[k] = t.b * t.y[k];
        }
        // The conic is only attempted when the folded point lies in the region SideOfCorner
        // reports as 2; other points give the plain outline.
        if (SideOfCorner(t.centre, ax, by, folded) != 2) return PlainOutline(rect);
        kv_conic_pt(R, t.far, T, folded, &quarter);
    } else {
        kv_conic_rho(R, t.far, T, rho, &quarter);
    }
    if (!quarter) return PlainOutline(rect);
    KV_OB* q1 = quarter;
    KV_OB* q2 = Mirrored(q1, t.centre, t.x);
    KV_OB* q3 = Mirrored(q2, t.centre, t.y);
    KV_OB* q4 = Mirrored(q3, t.centre, t.x);
    KV_OB *j1 = nullptr, *j2 = nullptr, *j3 = nullptr;
    // Each quarter starts where the previous one ended, so they are joined in turn: top right, top
    // left, bottom left, bottom right. The joins run only if all the mirrors succeeded.
    if (q2 && q3 && q4 && kv_crv_join2(q1, q2, &j1) == 0 && kv_crv_join2(j1, q3, &j2) == 0)
        kv_crv_join2(j2, q4, &j3);
    // The joins leave their inputs alive, so the quarters and the intermediate curves are deleted
    // here on success and failure alike; only j3 survives.
    for (KV_OB* p : {q1, q2, q3, q4, j1, j2}) Delete(p);
    return j3 ? j3 : PlainOutline(rect);
}

KV_OB* GetRoundedRectangle(const RECTREC* rect)
{
    ROUNDWORK work = {};
    work.rect = *rect;
    work.mode = RoundedCornerMode;
    // Choosing the option flips the mode and asks again, with the prompt then offering the other
    // shape. The loop works on its own copy of the mode, so a cancelled prompt leaves
    // RoundedCornerMode as it was.
    for (;;) {
        GETPOINT gp;
        InitGetPoint(&gp);
        gp.prompt = "Choose a point in the corner to define roundness";
        gp.mode = kGpPlane;
        gp.plane = rect->frame;
        gp.flags = kGpAcceptNumber;
        gp.options = work.mode ? "Circular" : "Conic";
        gp.dyndraw = RoundPreview;
        gp.userdata = &work;
        const int rc = GetPoint(&gp);
        EraseDynamicDraw();
        if (rc == 3) {
            work.mode = !work.mode;
            continue;
        }
        KV_OB* out = nullptr;
        if (rc == 0)
            out = work.mode ? RoundedRectConic(rect, gp.point, 0) : RoundedRectByPoint(rect, gp.point);
        else if (rc == 7)
            out = work.mode ? RoundedRectConic(rect, nullptr, gp.number)
                            : RoundedRectCircular(rect, gp.number);
        else
            return nullptr;
        RoundedCornerMode = work.mode;
        return out;
    }
}

int PlaneCommand()
{
    return PlaneFrom(GetCornerRect);
}

int VPlaneCommand()
{
    return PlaneFrom(GetVerticalRect);
}

int ThreePtPlaneCommand()
{
    return PlaneFrom(Get3PtRect);
}

int VRectangleCommand()
{
    return OutlineFrom(GetVerticalRect);
}

int ThreePtRectangleCommand()
{
    return OutlineFrom(Get3PtRect);
}

int RectangleCommand()
{
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.prompt = "First corner";
    gp.options = "Rounded";
    const int rc = GetPoint(&gp);
    RECTREC rect;
    if (rc == 0) {
        if (!GetOtherCorner(gp.point, &rect)) return 0;
        // The second corner may lie on any side of the first, so the sides are normalised before
        // building.
        NormalizeRectangle(&rect);
        return AddResult(MakeKvRectangle(&rect));
    }
    if (rc != 3 || !GetCornerRect(&rect)) return 0;
    NormalizeRectangle(&rect);
    return AddResult(GetRoundedRectangle(&rect));
}
