// deformcmds.cpp - Bend, Twist, Taper, Shear and Sculpt.
//
// Each command fills its record from picked points and typed numbers and
// hands its map to the transform framework; the guides, previews and the
// "Copy" protocol are the shared ones of xformshare.h.
#include "commands/deformcmds.h"

#include "commands/xformshare.h"
#include "core/globals.h"
#include "core/console.h"
#include "core/interrupt.h"
#include "document/kvdraw.h"
#include "document/kvutil.h"
#include "document/object.h"
#include "kv/construct/kv_convert.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/curve/kv_crv_query.h"
#include "view/draw.h"
#include "view/erase.h"
#include "view/getpoint.h"
#include "view/lineinput.h"
#include "view/osnap.h"
#include "view/select.h"
#include "view/viewport.h"
#include "view/xform.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Bends, twists, tapers, shears and sculpts the selected objects by mapping their points. Apart
// from Sculpt, a command picks a reference line, fills a record on its stack, and asks for a point
// or number while a preview callback refills that record from the cursor and draws guides. The
// same map and record then go to xs::Apply, so the result follows the preview. With Copy on, the
// prompt comes back after an application until Enter or a cancel. Sculpt takes the newest
// composite curve as its tool and a push between two picked points. BendStraightEnd carries Bend's
// end choice between runs.
int BendStraightEnd = 0;

namespace xs = xformshare;

namespace {

constexpr double kDegreesDeform = M_PI / 180.0;
constexpr double kOffSpine = 1e-6;    // T this near the spine line gives no circle
constexpr double kShortAxis = 1e-6;   // Taper's axis and radii
constexpr double kRightShear = 1e-4;  // this near 90 degrees a shear is impossible

// The normalising result is dropped here, so a caller that must refuse coincident points has to
// test the vector again, as TwistCommand and ShearCommand do.
void Unit3Deform(const double* a, const double* b, double* out)
{
    VectorBetween(a, b, out);
    NormalizeOrZero(out);
}

// p turned by the angle about the unit axis d through c (right-hand rule).
void TurnAboutAxis(const double* p, const double* c, const double* d, double angle, double* out)
{
    double v[3], k[3];
    VectorBetween(c, p, v);
    CrossProduct(d, v, k);
    const double co = std::cos(angle), si = std::sin(angle), along = xs::Dot(d, v) * (1 - co);
    // Rodrigues' rotation formula: the part of v along d is kept and the rest turns. With c at the
    // origin, d = (0,0,1), p = (1,0,0) and 90 degrees, k is (0,1,0) and so is the result.
    for (int i = 0; i < 3; ++i) out[i] = c[i] + v[i] * co + k[i] * si + d[i] * along;
}

// Bend --------------------------------------------------------------------------

int BendUpdate(xs::PREVIEW* p, const double* cursor)
{
    auto* rec = static_cast<BENDREC*>(p->rec);
    xs::Copy3(cursor, rec->through);
    // The record is solved again for each cursor position; with the cursor on the spine line there
    // is no circle and the update answers 0.
    if (!BendParams(rec)) return 0;
    xs::GUIDE* g = &p->guide;
    xs::GuideSegment(g, rec->start, rec->end);
    // The arc drawn from C through S for the spine's length, in a frame
    // turning the same way as the map (a negative radius bends toward -v).
    g->hasarc = 1;
    CIRCLEREC& c = g->arc.circle;
    xs::Copy3(rec->centre, c.frame.origin);
    // The sign makes the guide's x axis point from the centre to the start on either side. For
    // radius -2 the centre is start - 2v, and the record's x axis -v is flipped to +v.
    const double s = rec->radius < 0 ? -1.0 : 1.0;
    for (int k = 0; k < 3; ++k) {
        c.frame.xaxis[k] = s * rec->xaxis[k];
        c.frame.yaxis[k] = rec->yaxis[k];
    }
    c.radius = std::fabs(rec->radius);
    // A spine longer than the circumference would wrap over itself, so the guide stops at one
    // turn: length 20 on radius 2 is 10 radians and is drawn as 2 pi.
    g->arc.sweep = std::fmin(std::fabs(rec->sweep), 2 * M_PI);
    xs::GuideMarker(g, rec->centre);
    xs::GuideMarker(g, rec->start);
    xs::GuideMarker(g, rec->end);
    return 1;
}

// Twist -------------------------------------------------------------------------

int TwistAxisGuide(xs::PREVIEW* p, const double* cursor)
{
    auto* rec = static_cast<TWISTREC*>(p->rec);
    xs::GuideSegment(&p->guide, rec->a, rec->b);
    xs::GuideSegment(&p->guide, rec->a, cursor);
    xs::GuideMarker(&p->guide, rec->a);
    xs::GuideMarker(&p->guide, rec->b);
    return 1;
}

int TwistUpdate(xs::PREVIEW* p, const double* cursor)
{
    auto* rec = static_cast<TWISTREC*>(p->rec);
    // This call also advances the sector and turn count in the record, so the preview's moves are
    // what lets the final angle exceed a full turn.
    if (!TwistAngleFromPoint(rec, cursor)) return 0;
    xs::GuideSegment(&p->guide, rec->a, rec->b);
    xs::GuideSegment(&p->guide, rec->a, rec->first);
    xs::GuideSegment(&p->guide, rec->a, cursor);
    xs::GuideMarker(&p->guide, rec->a);
    xs::GuideMarker(&p->guide, rec->b);
    xs::GuideMarker(&p->guide, rec->first);
    return 1;
}

// Taper -------------------------------------------------------------------------

// q moved along the axis onto the plane through base square to it: 0 when
// it lands on base (the point is on the axis line).
int ProjectAcrossAxis(const TAPERREC* rec, const double* base, const double* q, double* out)
{
    double v[3];
    VectorBetween(base, q, v);
    const double along = xs::Dot(v, rec->d);
    // With base at the origin, d = (0,0,1) and q = (3,4,5), along is 5 and the result (3,4,0), so
    // the radius measured from base is 5.
    for (int k = 0; k < 3; ++k) out[k] = q[k] - along * rec->d[k];
    return !PointsEqual(out, base);
}

int TaperStartGuide(xs::PREVIEW* p, const double* cursor)
{
    auto* rec = static_cast<TAPERREC*>(p->rec);
    double foot[3];
    // The result is ignored while tracking: a cursor on the axis just gives a guide segment
    // without length. TaperCommand makes the real test on the picked point.
    ProjectAcrossAxis(rec, rec->a, cursor, foot);
    xs::GuideSegment(&p->guide, rec->a, rec->b);
    xs::GuideSegment(&p->guide, rec->a, foot);
    xs::GuideMarker(&p->guide, rec->a);
    xs::GuideMarker(&p->guide, rec->b);
    return 1;
}

int TaperUpdate(xs::PREVIEW* p, const double* cursor)
{
    auto* rec = static_cast<TAPERREC*>(p->rec);
    if (!ProjectAcrossAxis(rec, rec->b, cursor, rec->p2)) return 0;
    rec->r2 = PointDistance(rec->p2, rec->b);
    // With both radii near zero there is no ratio to scale by. TaperCommand repeats this test,
    // since typed radii don't pass through here.
    if (rec->r1 < kShortAxis && rec->r2 < kShortAxis) return 0;
    xs::GuideSegment(&p->guide, rec->a, rec->b);
    xs::GuideSegment(&p->guide, rec->a, rec->p1);
    xs::GuideSegment(&p->guide, rec->b, rec->p2);
    xs::GuideMarker(&p->guide, rec->a);
    xs::GuideMarker(&p->guide, rec->b);
    xs::GuideMarker(&p->guide, rec->p1);
    return 1;
}

// Shear -------------------------------------------------------------------------

// The angle from a point R2: 0 when it is within 0.0001 of a right angle
// to the reference direction.  The side sign follows the point either way.
int ShearAngleFromPoint(SHEARREC* rec, const double* r2)
{
    xs::Copy3(r2, rec->second);
    double w[3];
    VectorBetween(rec->o, r2, w);
    // The side is stored before the right-angle test can fail, because ShearCommand multiplies a
    // typed angle by it.
    rec->side = PlaneEqnValue(r2, &rec->pv) < 0 ? -1 : 1;
    NormalizeOrZero(w);
    // The arc cosine gives 0 to pi without a side; the sign comes from the plane through the
    // origin with normal v. A point 30 degrees from u on the -v side gives -30 degrees.
    const double angle = std::acos(DotClamped(w, rec->u));
    if (std::fabs(angle - M_PI / 2) < kRightShear) return 0;
    rec->angle = rec->side * angle;
    return 1;
}

int ShearUpdate(xs::PREVIEW* p, const double* cursor)
{
    auto* rec = static_cast<SHEARREC*>(p->rec);
    if (!ShearAngleFromPoint(rec, cursor)) return 0;
    xs::GuideSegment(&p->guide, rec->o, rec->first);
    xs::GuideSegment(&p->guide, rec->o, cursor);
    xs::GuideMarker(&p->guide, rec->o);
    xs::GuideMarker(&p->guide, rec->first);
    return 1;
}

// Sculpt ------------------------------------------------------------------------

struct SCULPTWORK {
    SCULPTREC* rec;
    KV_OB* moved;  // the tool curve where the push leaves it, while drawn
    double cursor[3];
};

int DrawSculptGuide(VIEWPORT* vp, void* data)
{
    auto* work = static_cast<SCULPTWORK*>(data);
    if (MouseInterrupt()) return 0;
    // An interrupted curve drawing ends the guide here, before the tracking point.
    if (work->moved && !DrawKvObject(vp, work->moved, 2, MouseInterrupt)) return 0;
    DrawTrackingPoint(vp, work->cursor);
    return 1;
}

void SculptPreview(GETPOINT* request)
{
    auto* work = static_cast<SCULPTWORK*>(request->userdata);
    xs::Copy3(request->point, work->rec->p1);
    xs::Copy3(request->point, work->cursor);
    double offset[3];
    VectorBetween(work->rec->p0, work->rec->p1, offset);
    // The push is shown on a copy, because SculptMap intersects with the tool at its original
    // place during the same draw.
    work->moved = kv_copy(work->rec->tool);
    if (work->moved) MapKvObjectPoints(work->moved, XformTranslate, offset);
    DynamicDrawSelected(request->viewport, MouseInterrupt, SculptMap, work->rec, 0, 0,
                        DrawSculptGuide, work);
    // The drawing above has finished with the copy, so it is released before the next cursor move
    // makes another.
    kv_delete(&work->moved);
}

// The newest kernel object holding a composite curve, selected or not.
KV_CURVE* NewestCurve()
{
    for (HEADER* h = FirstHeader; h; h = h->next) {
        KV_OB* ob = GetObjectKvObject(h);
        // Objects without a kernel object are passed over, and so are kernel objects of other
        // types, other kinds of curve included.
        if (ob && kv_type(ob) == KV_CURVE_ID) return static_cast<KV_CURVE*>(ob);
    }
    return nullptr;
}

}  // namespace

// Maps ----------------------------------------------------------------------------

void BendMap(const double* p, double* out, void* data)
{
    const auto* rec = static_cast<const BENDREC*>(data);
    double w[3];
    VectorBetween(rec->start, p, w);
    // The point is split into its distance along the spine (a), towards the bend side (b) and out
    // of the plane (c). The out-of-plane part goes through the bend unchanged.
    const double a = xs::Dot(w, rec->u), b = xs::Dot(w, rec->v), c = xs::Dot(w, rec->n);
    // Points before the start or past the end of the spine stay where they are. At a = 0 the bend
    // itself gives the point back, so the two cases meet there without a jump.
    if (a <= 0 || a > rec->length) {
        xs::Copy3(p, out);
        return;
    }
    // Past the through point the straight-end form stops curving and carries the rest rigidly. At
    // a = arclength and b = 0 the turn leaves the point fixed and the shift puts it on the through
    // point, where the arc also ends.
    if (rec->straight && a >= rec->arclength) {
        double q[3];
        RotatePointWithCplanes(p, q, &rec->pair);
        for (int k = 0; k < 3; ++k) out[k] = q[k] + rec->shift[k];
        return;
    }
    // Distance along the spine becomes angle. With radius 2, a = pi and b = 0, t is a quarter turn
    // and the point lands at centre + 2u, which is start + 2u + 2v. A negative radius flips both r
    // and t, so it needs no case of its own.
    const double r = rec->radius - b, t = a / rec->radius;
    const double co = r * std::cos(t), si = r * std::sin(t);
    for (int k = 0; k < 3; ++k)
        out[k] = rec->centre[k] + co * rec->xaxis[k] + si * rec->yaxis[k] + c * rec->n[k];
}

void TwistMap(const double* p, double* out, void* data)
{
    const auto* rec = static_cast<const TWISTREC*>(data);
    // The unit axis is the normal of the plane through A.
    const double axis[3] = {rec->pd.a, rec->pd.b, rec->pd.c};
    double w[3];
    VectorBetween(rec->a, p, w);
    const double s = xs::Dot(w, axis);
    // Points outside the slab between the planes through A and B are left alone.
    if (s < 0 || s > rec->length) {
        xs::Copy3(p, out);
        return;
    }
    double q[3];
    // The turn is full at A and fades to nothing at B: on a length of 10 with an angle of 90
    // degrees, a point at s = 2.5 turns 67.5 degrees. At B it therefore meets the unmoved points
    // beyond.
    TurnAboutAxis(p, rec->a, axis, (1 - s / rec->length) * rec->angle, q);
    xs::Copy3(q, out);
}

void TaperMap(const double* p, double* out, void* data)
{
    if (DebugState) DebuggerBreak();
    const auto* rec = static_cast<const TAPERREC*>(data);
    double w[3];
    VectorBetween(rec->a, p, w);
    const double a = xs::Dot(w, rec->d);
    if (a < 0 || a > rec->length) {
        xs::Copy3(p, out);
        return;
    }
    // The scale runs linearly from 1 at the start of the axis to the ratio at its end. Radii 2 and
    // 1 give a ratio of 0.5, so halfway along k is 0.75.
    const double k = (TaperRatio(rec) - 1) * a / rec->length + 1;
    const double x = k * xs::Dot(w, rec->plane.xaxis), y = k * xs::Dot(w, rec->plane.yaxis);
    for (int i = 0; i < 3; ++i)
        out[i] = rec->a[i] + x * rec->plane.xaxis[i] + y * rec->plane.yaxis[i] + a * rec->d[i];
}

void ShearMap(const double* p, double* out, void* data)
{
    const auto* rec = static_cast<const SHEARREC*>(data);
    double w[3];
    VectorBetween(rec->o, p, w);
    const double a = xs::Dot(w, rec->v), b = xs::Dot(w, rec->u), c = xs::Dot(w, rec->n);
    // Points slide along v in proportion to their distance along u: at 45 degrees a point with b =
    // 2 moves 2. The u axis thus lands on the line through the origin and the picked point.
    const double along = a + b * std::tan(rec->angle);
    for (int k = 0; k < 3; ++k)
        out[k] = rec->o[k] + along * rec->v[k] + b * rec->u[k] + c * rec->n[k];
}

void SculptMap(const double* p, double* out, void* data)
{
    const auto* rec = static_cast<const SCULPTREC*>(data);
    double line[6], push[3];
    VectorBetween(rec->p0, rec->p1, push);
    for (int k = 0; k < 3; ++k) {
        line[k] = p[k];
        // The line ends where P would have been before the push. For a push of (0,0,5) and P =
        // (1,1,4), it runs from z = 4 down to z = -1.
        line[3 + k] = p[k] - push[k];
    }
    // The line from P back along the push meets the tool curve where the
    // push swept over P; the crossing nearest P is the one it met first.
    // The points are taken on the tool (its curve first), so that a carried
    // point lands on the tool's final place even where the intersection's
    // tolerance joins a crossing to the line's end.
    KV_OB* spline = MakeKvLine(line);
    KV_OB* crv = nullptr;
    if (spline) kv_convert_to_crv(spline, &crv);
    kv_delete(&spline);
    double* points = nullptr;
    int count = 0;
    int best = -1;
    double nearest = 0;
    // If the line couldn't be made or converted, crv is still null and the point stays put, as it
    // does when there is no crossing.
    if (crv && CurveIntersectionPoints(rec->tool, crv, &points, &count))
        for (int i = 0; i < count; ++i) {
            const double d = PointDistance(points + 3 * i, line);
            if (best < 0 || d < nearest) best = i, nearest = d;
        }
    if (best >= 0)
        for (int k = 0; k < 3; ++k) out[k] = points[3 * best + k] + push[k];
    else
        xs::Copy3(line, out);
    // The point array comes from the intersection call and is released here for each mapped point,
    // together with the temporary curve.
    free(points);
    kv_delete(&crv);
}

int BendParams(BENDREC* rec)
{
    double ne[3];
    xs::Copy3(rec->start, rec->origin);
    VectorBetween(rec->start, rec->end, rec->u);
    rec->length = VectorLength(rec->u);
    // A spine without length has no direction, and the rest of the solution divides by or builds
    // on it.
    if (!NormalizeOrZero(rec->u)) return 0;
    CplaneNormal(&rec->plane, rec->n);
    CrossProduct(rec->n, rec->u, rec->v);
    if (!NormalizeOrZero(rec->v)) return 0;
    double w[3];
    VectorBetween(rec->start, rec->through, w);
    const double du = xs::Dot(w, rec->u), dv = xs::Dot(w, rec->v);
    // A through point on the spine line would make the radius below infinite.
    if (std::fabs(dv) < kOffSpine) return 0;
    // This is the circle tangent to the spine at its start that passes through the point. For du =
    // 2 and dv = 2 it gives 8 / 4 = 2, with the centre at start + 2v. The radius takes the sign of
    // dv, so a point on the -v side gives a negative one.
    rec->radius = (du * du + dv * dv) / (2 * dv);
    PointAlongVector(rec->start, rec->v, rec->radius, rec->centre);
    rec->sweep = rec->length / rec->radius;
    double cs[3], ct[3];
    Unit3Deform(rec->centre, rec->start, cs);
    Unit3Deform(rec->centre, rec->through, ct);
    double theta = std::acos(DotClamped(cs, ct));
    PLANEEQN below;
    PlaneEqnFromPointNormal(rec->centre, rec->u, &below);
    // The arc cosine stops at a half turn, so a through point behind the centre along u has its
    // angle taken the long way round. With du = -2 and dv = 2, the quarter turn becomes three
    // quarters and the arc length 3 pi.
    if (PlaneEqnValue(rec->through, &below) < 0) theta = 2 * M_PI - theta;
    rec->arclength = std::fabs(rec->radius) * theta;
    double o[3];
    // This is the point of the straight spine that the bend carries onto the through point. The
    // rigid end turns about it, then shifts by the gap between the two.
    PointAlongVector(rec->start, rec->u, rec->arclength, o);
    AddVectors(o, rec->n, ne);
    // Turning right-handed about n takes u towards v, so the angle follows the sign of the radius
    // and the straight end leaves along the arc's tangent.
    if (!AxisRotationCplanes(o, ne, rec->radius >= 0 ? theta : -theta, &rec->pair)) return 0;
    VectorBetween(o, rec->through, rec->shift);
    for (int k = 0; k < 3; ++k) rec->xaxis[k] = -rec->v[k];
    xs::Copy3(rec->u, rec->yaxis);
    PlaneEqnFromPointNormal(rec->start, rec->u, &rec->pu);
    PlaneEqnFromPointNormal(rec->start, rec->v, &rec->pv);
    PlaneEqnFromPointNormal(rec->start, rec->n, &rec->pn);
    return 1;
}

int TwistQuadrant(TWISTREC* rec, const double* cursor)
{
    const int q = SectorOfPoint(rec->a, rec->qx, rec->qy, cursor);
    if (rec->quadrant == 0) {
        // The first position settles the direction: in sector 2 or 3 the shorter way from the
        // reference is the negative one.
        rec->direction = q == 2 || q == 3 ? -1 : 1;
    } else if (rec->quadrant - 1 == 0 && q == 3) {
        // Going from sector 0 back to 3 crosses the reference direction negatively: it adds a turn
        // to a negative twist, takes one off a positive twist, and with none left reverses the
        // direction. Crossing from 3 to 0 is the mirror case. A jump between other sectors changes
        // no count, so a fast move that skips sector 0 or 3 isn't counted.
        if (rec->direction == -1)
            rec->turns++;
        else if (rec->turns > 0)
            rec->turns--;
        else
            rec->direction = -1;
    } else if (rec->quadrant - 1 == 3 && q == 0) {
        if (rec->direction == 1)
            rec->turns++;
        else if (rec->turns > 0)
            rec->turns--;
        else
            rec->direction = 1;
    }
    // Stored one higher than the sector, so that 0 can mean no position yet.
    rec->quadrant = q + 1;
    return q;
}

int TwistAngleFromPoint(TWISTREC* rec, const double* cursor)
{
    xs::Copy3(cursor, rec->second);
    // Must run before the angle is composed, which needs the direction and turns for this
    // position. Repeating a position changes nothing, so the final pick after a preview at the
    // same point doesn't count a turn twice.
    TwistQuadrant(rec, cursor);
    double alpha;
    if (!AngleInCplane(&rec->plane, rec->a, rec->first, rec->second, &alpha)) return 0;
    if (rec->direction == -1)
        rec->angle = -(2 * M_PI - alpha) - 2 * M_PI * rec->turns;
    else
        rec->angle = alpha + 2 * M_PI * rec->turns;
    return 1;
}

double TaperRatio(const TAPERREC* rec)
{
    // A start radius near zero gives 0 instead of a division by almost nothing.
    return rec->r1 < kShortAxis ? 0.0 : rec->r2 / rec->r1;
}

void InitDeformSettings()
{
    BendStraightEnd = 0;
}

// Commands ------------------------------------------------------------------------

int BendCommand()
{
    if (GetObjects(1) != 0) return xs::Done(0);
    BENDREC rec = {};
    double line[6];
    if (!GetPlanarLine(line, &rec.plane, "Beginning of spine", "End of spine")) return xs::Done(0);
    xs::Copy3(line, rec.start);
    xs::Copy3(line + 3, rec.end);
    // The command works on its own copy of the choice and stores it back on Enter or on a point
    // picked without Copy. A cancel leaves the stored choice alone.
    rec.straight = BendStraightEnd;
    int copy = 0;
    xs::PREVIEW preview = {&rec, BendUpdate, BendMap, &rec, 0, 0, 1, {}};
    GETPOINT tmpl = xs::Template("Point to bend through", &preview);
    tmpl.mode = kGpPlane;
    tmpl.plane = rec.plane;
    tmpl.flags = kGpAcceptEnter;
    for (;;) {
        char options[32];
        // Copy drops out of the list once chosen, and the end option names the state it switches
        // to. OptionWord looks the answer up in this same text, so both must use one string.
        snprintf(options, sizeof options, "%s%s", copy ? "" : "Copy ",
                 rec.straight ? "NoStraightEnd" : "StraightEnd");
        GETPOINT gp = tmpl;
        // Set on the request and not on the template, since the buffer lasts for one pass of the
        // loop.
        gp.options = options;
        const int rc = GetPoint(&gp);
        if (rc == 3) {
            char word[16];
            xs::OptionWord(options, gp.option, word, sizeof word);
            if (!strcasecmp(word, "Copy"))
                copy = 1;
            else if (!strcasecmp(word, "NoStraightEnd"))
                rec.straight = 0;
            else if (!strcasecmp(word, "StraightEnd"))
                rec.straight = 1;
            continue;
        }
        if (rc == 1) {
            BendStraightEnd = rec.straight;
            return xs::Done(1);
        }
        if (rc != 0) return xs::Done(0);
        xs::Copy3(gp.point, rec.through);
        if (!copy) {
            BendStraightEnd = rec.straight;
            if (!BendParams(&rec)) return xs::Done(0);
            xs::Apply(0, BendMap, &rec, 0, 0);
            return xs::Done(1);
        }
        // With Copy on, a point that gives no circle is skipped and the prompt comes back.
        if (BendParams(&rec)) xs::Apply(1, BendMap, &rec, 0, 0);
    }
}

int TwistCommand()
{
    if (GetObjects(1) != 0) return xs::Done(0);
    TWISTREC rec = {};
    double line[6];
    if (!GetLine(line, "Twist axis begin point", "Twist axis end point")) return xs::Done(0);
    xs::Copy3(line, rec.a);
    xs::Copy3(line + 3, rec.b);
    double d[3];
    VectorBetween(rec.a, rec.b, d);
    rec.length = VectorLength(d);
    if (!NormalizeOrZero(d)) return xs::Done(0);
    // Both reference points are tracked in this plane through A square to the axis, so the angle
    // between them is a turn about the axis.
    CplaneFromPointNormal(rec.a, d, &rec.plane);
    PlaneEqnFromPointNormal(rec.a, d, &rec.pd);
    int copy = 0;
    xs::PREVIEW guide = {&rec, TwistAxisGuide, nullptr, nullptr, 0, 0, 0, {}};
    GETPOINT tmpl = xs::Template("Angle or first reference point", &guide);
    xs::SetBase(&tmpl, rec.a);
    tmpl.mode = kGpPlane;
    tmpl.plane = rec.plane;
    tmpl.flags = kGpAcceptEnter | kGpAcceptNumber;
    GETPOINT gp;
    for (;;) {
        const int rc = xs::Ask(tmpl, &gp, &copy);
        if (rc == 1) return xs::Done(1);
        if (rc == 7) {
            // A number at the first prompt is the whole twist, with its sign as typed; no
            // reference points are needed.
            rec.angle = gp.number * kDegreesDeform;
            xs::Apply(copy, TwistMap, &rec, 0, 0);
            if (!copy) return xs::Done(1);
            continue;
        }
        if (rc != 0) return xs::Done(0);
        xs::Copy3(gp.point, rec.first);
        break;
    }
    Unit3Deform(rec.a, rec.first, rec.qx);
    CrossProduct(d, rec.qx, rec.qy);
    // A first reference point on A has no direction to measure from.
    if (!NormalizeOrZero(rec.qx) || !NormalizeOrZero(rec.qy)) return xs::Done(0);
    xs::PREVIEW preview = {&rec, TwistUpdate, TwistMap, &rec, 0, 0, 1, {}};
    tmpl = xs::Template("Second reference point", &preview);
    xs::SetBase(&tmpl, rec.a);
    tmpl.mode = kGpPlane;
    tmpl.plane = rec.plane;
    tmpl.flags = kGpAcceptEnter | kGpAcceptNumber;
    for (;;) {
        const int rc = xs::Ask(tmpl, &gp, &copy);
        if (rc == 1) return xs::Done(1);
        if (rc == 0) {
            if (!TwistAngleFromPoint(&rec, gp.point)) {
                if (!copy) return xs::Done(0);
                continue;
            }
        } else if (rc == 7) {
            // The typed angle follows the way the cursor went: 90 after a negative start means
            // -90. Without any movement the direction is still 0 and counts as positive.
            rec.angle = gp.number * kDegreesDeform * (rec.direction == -1 ? -1 : 1);
        } else {
            return xs::Done(0);
        }
        xs::Apply(copy, TwistMap, &rec, 0, 0);
        if (!copy) return xs::Done(1);
    }
}

int TaperCommand()
{
    if (GetObjects(1) != 0) return xs::Done(0);
    TAPERREC rec = {};
    double line[6];
    if (!GetLine(line, "Taper axis begin point", "Taper axis end point")) return xs::Done(0);
    xs::Copy3(line, rec.a);
    xs::Copy3(line + 3, rec.b);
    VectorBetween(rec.a, rec.b, rec.d);
    rec.length = VectorLength(rec.d);
    if (rec.length < kShortAxis || !NormalizeOrZero(rec.d)) return xs::Done(0);
    CplaneFromPointNormal(rec.a, rec.d, &rec.plane);
    PlaneEqnFromPointNormal(rec.a, rec.plane.xaxis, &rec.px);
    PlaneEqnFromPointNormal(rec.a, rec.plane.yaxis, &rec.py);
    PlaneEqnFromPointNormal(rec.a, rec.d, &rec.pd);
    int copy = 0;
    xs::PREVIEW guide = {&rec, TaperStartGuide, nullptr, nullptr, 0, 0, 0, {}};
    GETPOINT tmpl = xs::Template("Beginning distance", &guide);
    tmpl.mode = kGpParallel;
    xs::Copy3(rec.a, tmpl.planepoint);
    tmpl.flags = kGpAcceptNumber;
    GETPOINT gp;
    int rc = xs::Ask(tmpl, &gp, &copy);
    if (rc == 7) {
        rec.r1 = std::fabs(gp.number);
        // A typed radius has no picked point, so one is placed at that distance for the preview's
        // guide line.
        PointAlongVector(rec.a, rec.plane.xaxis, -rec.r1, rec.p1);
    } else if (rc == 0) {
        if (!ProjectAcrossAxis(&rec, rec.a, gp.point, rec.p1)) return xs::Done(0);
        rec.r1 = PointDistance(rec.p1, rec.a);
    } else {
        return xs::Done(0);
    }
    xs::PREVIEW preview = {&rec, TaperUpdate, TaperMap, &rec, 0, 0, 1, {}};
    tmpl = xs::Template("End distance", &preview);
    tmpl.mode = kGpParallel;
    xs::Copy3(rec.b, tmpl.planepoint);
    tmpl.flags = kGpAcceptEnter | kGpAcceptNumber;
    for (;;) {
        rc = xs::Ask(tmpl, &gp, &copy);
        if (rc == 1) return xs::Done(1);
        if (rc == 7) {
            // The sign is dropped, as for the first radius. With a first radius of 4, typing 2 or
            // -2 halves the section at the far end.
            rec.r2 = std::fabs(gp.number);
            PointAlongVector(rec.b, rec.plane.xaxis, -rec.r2, rec.p2);
        } else if (rc == 0) {
            if (!ProjectAcrossAxis(&rec, rec.b, gp.point, rec.p2)) return xs::Done(0);
            rec.r2 = PointDistance(rec.p2, rec.b);
        } else {
            return xs::Done(0);
        }
        // Tested for typed and picked radii alike, and before anything is changed.
        if (rec.r1 < kShortAxis && rec.r2 < kShortAxis) return xs::Done(0);
        xs::Apply(copy, TaperMap, &rec, 0, 0);
        if (!copy) return xs::Done(1);
    }
}

int ShearCommand()
{
    if (GetObjects(1) != 0) return xs::Done(0);
    SHEARREC rec = {};
    double line[6];
    CPLANE plane;
    if (!GetPlanarLine(line, &plane, "Origin point", "First reference point")) return xs::Done(0);
    xs::Copy3(line, rec.origin);
    xs::Copy3(line, rec.o);
    xs::Copy3(line + 3, rec.first);
    CplaneNormal(&plane, rec.n);
    Unit3Deform(rec.o, rec.first, rec.u);
    CrossProduct(rec.u, rec.n, rec.v);
    // Unit3Deform doesn't report a zero vector, so coincident reference points are caught here.
    if (!NormalizeOrZero(rec.u) || !NormalizeOrZero(rec.v)) return xs::Done(0);
    PlaneEqnFromPointNormal(rec.o, rec.v, &rec.pv);
    PlaneEqnFromPointNormal(rec.o, rec.u, &rec.pu);
    PlaneEqnFromPointNormal(rec.o, rec.n, &rec.pn);
    // A number typed before the cursor has moved needs a side, or the angle would be multiplied by
    // 0.
    rec.side = 1;
    int copy = 0;
    xs::PREVIEW preview = {&rec, ShearUpdate, ShearMap, &rec, 2, 0, 1, {}};
    GETPOINT tmpl = xs::Template("Angle to shear", &preview);
    xs::SetBase(&tmpl, rec.o);
    tmpl.mode = kGpPlane;
    tmpl.plane = plane;
    tmpl.flags = kGpAcceptEnter | kGpAcceptNumber;
    GETPOINT gp;
    for (;;) {
        const int rc = xs::Ask(tmpl, &gp, &copy);
        if (rc == 1) return xs::Done(1);
        if (rc == 7) {
            const double n = gp.number;
            if (n < -90 || n > 90) {
                ConsolePrintf("Only shears of between 0 and 90 degrees are possible.\n");
                continue;
            }
            // The tolerance counts in degrees here: 89.99995 is refused and 89.9 accepted. Near 90
            // the tangent in ShearMap would throw points out without limit.
            if (std::fabs(std::fabs(n) - 90) < kRightShear) {
                ConsolePrintf("Shear of 90 degrees isn't possible.\n");
                continue;
            }
            // With the cursor last on the negative side, 30 gives -30 degrees and -30 gives 30.
            rec.angle = n * kDegreesDeform * rec.side;
        } else if (rc == 0) {
            if (!ShearAngleFromPoint(&rec, gp.point)) {
                if (!copy) return xs::Done(0);
                continue;
            }
        } else {
            return xs::Done(0);
        }
        xs::Apply(copy, ShearMap, &rec, 2, 0);
        if (!copy) return xs::Done(1);
    }
}

int SculptCommand()
{
    SCULPTREC rec = {};
    rec.tool = NewestCurve();
    if (!rec.tool) return xs::Done(0);
    double normal[3];
    // The normal itself isn't used later; the call serves as the test that the tool is planar.
    if (kv_crv_plane_normal(rec.tool, normal) != 1) {
        ConsolePrintf("Requires a planar curve\n");
        return xs::Done(0);
    }
    GETPOINT gp;
    InitGetPoint(&gp);
    if (GetPoint(&gp) != 0) return xs::Done(0);
    xs::Copy3(gp.point, rec.p0);
    SCULPTWORK work = {&rec, nullptr, {}};
    // Reset so that nothing from the first answer carries into the second request, which adds the
    // preview.
    InitGetPoint(&gp);
    gp.dyndraw = SculptPreview;
    gp.userdata = &work;
    if (GetPoint(&gp) != 0) return xs::Done(0);
    xs::Copy3(gp.point, rec.p1);
    // The last preview is taken off the screen before the objects it was drawn from are changed
    // and redrawn.
    EraseDynamicDraw();
    XformSelectedAndRedraw(SculptMap, &rec, 0, 0);
    return xs::Done(1);
}
