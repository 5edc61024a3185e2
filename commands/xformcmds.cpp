// xformcmds.cpp - Move, Copy, Rotate, Scale, Stretch, Mirror and Rotate3D.
//
// The guides, previews and the "Copy" protocol are the shared ones of
// xformshare.h.
#include "commands/xformcmds.h"

#include "commands/xformshare.h"

#include "core/console.h"
#include "core/interrupt.h"
#include "view/draw.h"
#include "view/erase.h"
#include "view/getpoint.h"
#include "view/lineinput.h"
#include "view/select.h"
#include "view/viewport.h"
#include "view/xform.h"

#include <cmath>
#include <cstring>

namespace {

using xformshare::Apply;
using xformshare::Ask;
using xformshare::Done;
using xformshare::GuideMarker;
using xformshare::GuideSegment;
using xformshare::SetBase;
using xformshare::Template;
using PREVIEW_XFORMCMDS = xformshare::PREVIEW;

// Smallest usable length and smallest usable factor alike. Distances are tested against it before
// they become divisors, and factors before they are applied, so nothing is flattened to a point or
// a plane.
constexpr double kMinScale = 1e-6;
constexpr double kDegrees = M_PI / 180.0;

void Copy3Xformcmds(const double* a, double* b)
{
    xformshare::Copy3(a, b);
}

double DotXformcmds(const double* a, const double* b)
{
    return xformshare::Dot(a, b);
}

// The first prompt of Rotate, Scale and Stretch: a point with "Copy".
int AskFixedPoint(const char* prompt, int* copy, double* out)
{
    // Every answer other than a point counts as a refusal and leaves out unwritten. The copy flag
    // goes through to Ask, so the word can already be given at this prompt and holds for the later
    // ones.
    GETPOINT gp;
    const GETPOINT tmpl = Template(prompt, nullptr);
    if (Ask(tmpl, &gp, copy) != 0) return 0;
    Copy3Xformcmds(gp.point, out);
    return 1;
}

int LineGuideOnly(PREVIEW_XFORMCMDS* p, const double* cursor)
{
    // Here rec is the bare origin point (three doubles), not a command record, because AskOrigin
    // fills the guide with it.
    const double* from = static_cast<const double*>(p->rec);
    GuideSegment(&p->guide, from, cursor);
    GuideMarker(&p->guide, from);
    return 1;
}

// Scale's and Stretch's first prompt, "Origin point", and the request of
// their second, "Scale factor or first reference point", with its guide.
int AskOrigin(double* origin, int* copy, PREVIEW_XFORMCMDS* guide, GETPOINT* tmpl)
{
    // On success the guide keeps the address of origin and tmpl the address of the guide, so the
    // caller must keep both in place for as long as it asks with tmpl.
    if (!AskFixedPoint("Origin point", copy, origin)) return 0;
    *guide = PREVIEW_XFORMCMDS{origin, LineGuideOnly, nullptr, nullptr, 1, 0, 0, {}};
    *tmpl = Template("Scale factor or first reference point", guide);
    SetBase(tmpl, origin);
    // Enter comes back from Ask as 1 and a typed number as 7; the callers' loops branch on these
    // codes.
    tmpl->flags = kGpAcceptEnter | kGpAcceptNumber;
    return 1;
}

// Move and Copy ---------------------------------------------------------------

int MoveUpdate(PREVIEW_XFORMCMDS* p, const double* cursor)
{
    // The preview's map data is rec->offset itself, so rewriting it here is what moves the
    // previewed objects with the cursor.
    auto* rec = static_cast<MOVEREC*>(p->rec);
    Copy3Xformcmds(cursor, rec->to);
    VectorBetween(rec->from, rec->to, rec->offset);
    GuideSegment(&p->guide, rec->from, cursor);
    GuideMarker(&p->guide, rec->from);
    return 1;
}

// Copy differs from Move in two ways: it loops for further offset points until Enter, and it
// passes copy to Apply. Move ends after its first point.
int MoveOrCopy(int copy)
{
    if (GetObjects(1) != 0) return Done(0);
    MOVEREC rec = {};
    GETPOINT gp;
    GETPOINT tmpl = Template("Choose base point", nullptr);
    tmpl.options = "Vertical";
    int vertical = 0;
    int rc = GetPoint(&(gp = tmpl));
    // Code 3 is the option word. The base point is then asked again without the option, since the
    // choice is already made.
    if (rc == 3) {
        vertical = 1;
        rc = GetPoint(&(gp = Template("Choose base point", nullptr)));
    }
    if (rc != 0) return Done(0);
    Copy3Xformcmds(gp.point, rec.from);
    // World z stands in when neither the pick nor the program has a viewport to take a
    // construction plane from.
    double normal[3] = {0, 0, 1};
    if (vertical) {
        VIEWPORT* vp = gp.viewport ? gp.viewport : ActiveViewport;
        if (vp) CplaneNormal(&vp->cplane, normal);
    }
    // The preview points into rec, so rec must stay where it is until the last GetPoint returns.
    PREVIEW_XFORMCMDS preview = {&rec, MoveUpdate, XformTranslate, rec.offset, 1, 0, 1, {}};
    tmpl = Template("Choose offset point", &preview);
    if (vertical) {
        // Vertical holds the offset point on the line through the base point along the plane's
        // normal, so the move has no part within the plane.
        tmpl.mode = kGpLine;
        Copy3Xformcmds(rec.from, tmpl.lineorigin);
        Copy3Xformcmds(normal, tmpl.direction);
    } else {
        SetBase(&tmpl, rec.from);
    }
    if (copy) tmpl.flags |= kGpAcceptEnter;
    for (;;) {
        rc = GetPoint(&(gp = tmpl));
        // Enter is the normal end of copying and counts as success, even when no copy was placed.
        if (copy && rc == 1) return Done(1);
        if (rc != 0) return Done(0);
        Copy3Xformcmds(gp.point, rec.to);
        // Recomputed from the accepted point rather than taken from the last preview. Each offset
        // is measured from the same base point: base 0 with picks at x = 5 and x = 10 gives
        // offsets 5 and 10, not 5 and 5.
        VectorBetween(rec.from, rec.to, rec.offset);
        Apply(copy, XformTranslate, rec.offset, 1, 0);
        if (!copy) return Done(1);
    }
}

// Rotate and Rotate3D ----------------------------------------------------------

struct ROTATEREC {
    // The angle runs from first to second as seen from centre. RotateUpdate overwrites second at
    // each cursor position.
    double centre[3], first[3], second[3];
    CPLANE plane;  // the reference plane
    // The rotation in the form RotateMap reads. RotationAboutNormal refills it, and preview and
    // Apply both point at it, so it must be current before either runs.
    CPLANEPAIR pair;
    double axisend[3];  // Rotate3D: the axis end; the guide shows the axis
    // Nonzero for Rotate3D: the plane is then fixed before RotateStages starts and must not be
    // replaced by a picked or active one.
    int axis;
};

// Used until the first reference point is known; it draws guides only, as there is no angle to
// preview yet.
int RotateGuide(PREVIEW_XFORMCMDS* p, const double* cursor)
{
    auto* rec = static_cast<ROTATEREC*>(p->rec);
    if (rec->axis) {
        GuideSegment(&p->guide, rec->centre, rec->axisend);
        GuideMarker(&p->guide, rec->axisend);
    }
    GuideSegment(&p->guide, rec->centre, cursor);
    GuideMarker(&p->guide, rec->centre);
    return 1;
}

// The pair turning by the angle about the reference plane's normal through
// the centre.
int RotationAboutNormal(ROTATEREC* rec, double angle)
{
    double n[3], end[3];
    CplaneNormal(&rec->plane, n);
    // The axis is given by two points, the second one normal's length from the centre: centre
    // (2,0,0) with normal (0,0,1) gives the end (2,0,1).
    AddVectors(rec->centre, n, end);
    return AxisRotationCplanes(rec->centre, end, angle, &rec->pair) != nullptr;
}

int RotateUpdate(PREVIEW_XFORMCMDS* p, const double* cursor)
{
    auto* rec = static_cast<ROTATEREC*>(p->rec);
    Copy3Xformcmds(cursor, rec->second);
    double angle;
    // The pair must be rebuilt before the objects are drawn. When no angle or rotation can be had,
    // 0 is returned and no guide is drawn.
    if (!AngleInCplane(&rec->plane, rec->centre, rec->first, rec->second, &angle) ||
        !RotationAboutNormal(rec, angle))
        return 0;
    if (rec->axis) {
        GuideSegment(&p->guide, rec->centre, rec->axisend);
        GuideMarker(&p->guide, rec->axisend);
    }
    GuideSegment(&p->guide, rec->centre, rec->first);
    GuideSegment(&p->guide, rec->centre, cursor);
    GuideMarker(&p->guide, rec->centre);
    GuideMarker(&p->guide, rec->first);
    return 1;
}

// The angle stages shared by Rotate (plane from the first reference point's
// request, typed angles about the active construction plane) and Rotate3D
// (the plane square to the axis throughout).
int RotateStages(ROTATEREC* rec, int copy)
{
    PREVIEW_XFORMCMDS guide = {rec, RotateGuide, nullptr, nullptr, 1, 0, 0, {}};
    GETPOINT tmpl = Template("Angle or first reference point", &guide);
    SetBase(&tmpl, rec->centre);
    tmpl.flags = kGpAcceptEnter | kGpAcceptNumber;
    // Rotate3D already has its plane, so the pick is held to it. Rotate has none yet: it asks for
    // a point parallel to a plane through the centre and takes the plane from the answer below.
    if (rec->axis) {
        tmpl.mode = kGpPlane;
        tmpl.plane = rec->plane;
    } else {
        tmpl.mode = kGpParallel;
        Copy3Xformcmds(rec->centre, tmpl.planepoint);
    }
    GETPOINT gp;
    // A typed angle is applied at once, and with copying on the same question comes again for the
    // next angle. A picked point leaves the loop for the second stage.
    for (;;) {
        const int rc = Ask(tmpl, &gp, &copy);
        if (rc == 1) return Done(1);
        if (rc == 7) {
            if (!rec->axis) {
                // Read when the angle is typed, so it follows the viewport active at that moment;
                // the world xy plane serves when there is none. Its origin is moved to the centre
                // of rotation.
                rec->plane = ActiveViewport ? ActiveViewport->cplane : CPLANE{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
                Copy3Xformcmds(rec->centre, rec->plane.origin);
            }
            if (!RotationAboutNormal(rec, gp.number * kDegrees)) return Done(0);
            Apply(copy, RotateMap, &rec->pair, 1, 0);
            if (!copy) return Done(1);
            continue;
        }
        if (rc != 0) return Done(0);
        Copy3Xformcmds(gp.point, rec->first);
        if (!rec->axis) {
            rec->plane = gp.plane;
            // A first point on the centre gives no direction to measure an angle from.
            if (PointsEqual(rec->first, rec->centre)) return Done(0);
        }
        break;
    }
    PREVIEW_XFORMCMDS preview = {rec, RotateUpdate, RotateMap, &rec->pair, 1, 0, 1, {}};
    tmpl = Template("Second reference point", &preview);
    SetBase(&tmpl, rec->centre);
    tmpl.flags = kGpAcceptEnter | kGpAcceptNumber;
    tmpl.mode = kGpPlane;
    // The second point is held to the plane the angle is measured in, for both commands.
    tmpl.plane = rec->plane;
    for (;;) {
        const int rc = Ask(tmpl, &gp, &copy);
        if (rc == 1) return Done(1);
        if (rc == 0) {
            Copy3Xformcmds(gp.point, rec->second);
            double angle;
            if (!AngleInCplane(&rec->plane, rec->centre, rec->first, rec->second, &angle) ||
                !RotationAboutNormal(rec, angle)) {
                // While copying, an unusable point only repeats the question, so one bad pick does
                // not end the run.
                if (!copy) return Done(0);
                continue;
            }
        } else if (rc == 7) {
            // Unlike the first stage, a typed angle here turns about the reference plane already
            // fixed by the first point, not about the plane active now.
            if (!RotationAboutNormal(rec, gp.number * kDegrees)) return Done(0);
        } else {
            return Done(0);
        }
        Apply(copy, RotateMap, &rec->pair, 1, 0);
        if (!copy) return Done(1);
    }
}

// Scale -------------------------------------------------------------------------

int ScaleUpdate(PREVIEW_XFORMCMDS* p, const double* cursor)
{
    auto* rec = static_cast<SCALEREC*>(p->rec);
    Copy3Xformcmds(cursor, rec->second);
    const double d1 = PointDistance(rec->origin, rec->first);
    const double d2 = PointDistance(rec->origin, rec->second);
    // Tested before the division and before factor is touched, so a cursor on the origin leaves
    // the last good factor in place.
    if (d1 < kMinScale || d2 < kMinScale) return 0;
    rec->factor = d2 / d1;
    GuideSegment(&p->guide, rec->origin, rec->first);
    GuideSegment(&p->guide, rec->origin, cursor);
    GuideMarker(&p->guide, rec->origin);
    GuideMarker(&p->guide, rec->first);
    return 1;
}

// Stretch -----------------------------------------------------------------------

int StretchUpdate(PREVIEW_XFORMCMDS* p, const double* cursor)
{
    auto* rec = static_cast<STRETCHREC*>(p->rec);
    Copy3Xformcmds(cursor, rec->direction);
    if (!StretchParams(rec)) return 0;
    // With a typed factor no first reference point was picked, so rec->first holds nothing to
    // draw.
    if (!rec->typed) GuideSegment(&p->guide, rec->origin, rec->first);
    GuideSegment(&p->guide, rec->origin, cursor);
    GuideMarker(&p->guide, rec->origin);
    if (!rec->typed) GuideMarker(&p->guide, rec->first);
    return 1;
}

// Mirror ------------------------------------------------------------------------

int MirrorUpdate(PREVIEW_XFORMCMDS* p, const double* cursor)
{
    auto* rec = static_cast<MIRRORREC*>(p->rec);
    Copy3Xformcmds(cursor, rec->second);
    if (!MirrorParams(rec)) return 0;
    GuideSegment(&p->guide, rec->first, cursor);
    GuideMarker(&p->guide, rec->first);
    return 1;
}

}  // namespace

void ScaleMap(const double* p, double* out, void* data)
{
    const auto* rec = static_cast<const SCALEREC*>(data);
    // The origin stays fixed and every other point moves along its ray: with origin 1, factor 3
    // and p 2 on one axis, the result is 1 + 3 * 1 = 4.
    for (int k = 0; k < 3; ++k) out[k] = rec->origin[k] + rec->factor * (p[k] - rec->origin[k]);
}

void StretchMap(const double* p, double* out, void* data)
{
    const auto* rec = static_cast<const STRETCHREC*>(data);
    double v[3];
    VectorBetween(rec->origin, p, v);
    // Only the part of v along u is scaled; the rest is kept. With the origin at 0, u = (1,0,0)
    // and factor 3, the point (2,5,0) has f = 2 * 2 = 4 and goes to (6,5,0). This relies on u
    // having unit length.
    const double f = DotXformcmds(v, rec->u) * (rec->factor - 1.0);
    for (int k = 0; k < 3; ++k) out[k] = p[k] + f * rec->u[k];
}

void MirrorMap(const double* p, double* out, void* data)
{
    const auto* rec = static_cast<const MIRRORREC*>(data);
    double v[3];
    VectorBetween(rec->first, p, v);
    // Twice the signed distance from the mirror plane, which needs a unit normal. With first at 0
    // and normal (1,0,0), the point (3,4,0) has f = 6 and goes to (-3,4,0).
    const double f = 2.0 * DotXformcmds(v, rec->normal);
    for (int k = 0; k < 3; ++k) out[k] = p[k] - f * rec->normal[k];
}

void RotateMap(const double* p, double* out, void* data)
{
    // The result goes through q, so p and out may be the same array.
    double q[3];
    RotatePointWithCplanes(p, q, static_cast<const CPLANEPAIR*>(data));
    Copy3Xformcmds(q, out);
}

// Derives u, plane and, unless it was typed, the factor. rec->direction is a picked point, not a
// vector; the direction runs from the origin to it. On 0 the record keeps its former values.
int StretchParams(STRETCHREC* rec)
{
    double v[3];
    VectorBetween(rec->origin, rec->direction, v);
    const double d = VectorLength(v);
    if (d < kMinScale) return 0;
    // One pick then sets both direction and amount: with first at distance 2 and the direction
    // point at (0,6,0) from the origin, the factor is 3 and u is (0,1,0). With a typed factor the
    // distance of the pick does not matter beyond the minimum.
    if (!rec->typed) {
        const double d1 = PointDistance(rec->origin, rec->first);
        if (d1 < kMinScale) return 0;
        rec->factor = d / d1;
    }
    for (int k = 0; k < 3; ++k) rec->u[k] = v[k] / d;
    PlaneEqnFromPointNormal(rec->origin, rec->u, &rec->plane);
    return 1;
}

int MirrorParams(MIRRORREC* rec)
{
    double d[3], n[3];
    if (PointsEqual(rec->first, rec->second)) return 0;
    VectorBetween(rec->first, rec->second, d);
    NormalizeOrZero(d);
    CplaneNormal(&rec->plane, n);
    // The mirror plane holds the picked line and the construction plane's normal, so its own
    // normal is square to both. A line along (1,0,0) in the xy plane gives (0,-1,0), which swaps
    // the sign of y.
    CrossProduct(d, n, rec->normal);
    // The product vanishes when the line runs along the plane's normal; no mirror plane is defined
    // then.
    if (!NormalizeOrZero(rec->normal)) return 0;
    PlaneEqnFromPointNormal(rec->first, rec->normal, &rec->mirror);
    return 1;
}

int MoveCommand()
{
    return MoveOrCopy(0);
}

int CopyCommand()
{
    return MoveOrCopy(1);
}

int RotateCommand()
{
    if (GetObjects(1) != 0) return Done(0);
    // Zeroing leaves axis at 0, which selects Rotate's branches in RotateStages.
    ROTATEREC rec = {};
    int copy = 0;
    if (!AskFixedPoint("Choose center of rotation", &copy, rec.centre)) return Done(0);
    return RotateStages(&rec, copy);
}

int Rotate3DCommand()
{
    if (GetObjects(1) != 0) return Done(0);
    ROTATEREC rec = {};
    rec.axis = 1;
    double line[6];
    if (!GetLine(line, "Rotate axis begin point", "Rotate axis end point")) return Done(0);
    // GetLine packs both ends in one array: begin in elements 0 to 2, end in 3 to 5.
    Copy3Xformcmds(line, rec.centre);
    Copy3Xformcmds(line + 3, rec.axisend);
    double n[3];
    VectorBetween(rec.centre, rec.axisend, n);
    // An axis whose ends coincide has no direction, so the command ends here.
    if (!NormalizeOrZero(n)) return Done(0);
    CplaneFromPointNormal(rec.centre, n, &rec.plane);
    // No earlier prompt offered copying, so it starts off; the prompts in RotateStages can still
    // turn it on.
    return RotateStages(&rec, 0);
}

int ScaleCommand()
{
    if (GetObjects(1) != 0) return Done(0);
    SCALEREC rec = {};
    int copy = 0;
    PREVIEW_XFORMCMDS guide;
    GETPOINT tmpl, gp;
    if (!AskOrigin(rec.origin, &copy, &guide, &tmpl)) return Done(0);
    for (;;) {
        const int rc = Ask(tmpl, &gp, &copy);
        if (rc == 1) return Done(1);
        if (rc == 7) {
            // The sign is dropped, so typing -2 scales by 2 and Scale never turns objects over;
            // that is why its Apply calls pass 0 as the last argument.
            rec.factor = std::fabs(gp.number);
            if (rec.factor < kMinScale) {
                ConsolePrintf("Invalid scale factor.\n");
                continue;
            }
            Apply(copy, ScaleMap, &rec, 1, 0);
            if (!copy) return Done(1);
            continue;
        }
        if (rc != 0) return Done(0);
        Copy3Xformcmds(gp.point, rec.first);
        break;
    }
    PREVIEW_XFORMCMDS preview = {&rec, ScaleUpdate, ScaleMap, &rec, 1, 0, 1, {}};
    tmpl = Template("Second reference point", &preview);
    SetBase(&tmpl, rec.origin);
    tmpl.flags = kGpAcceptEnter | kGpAcceptNumber;
    for (;;) {
        const int rc = Ask(tmpl, &gp, &copy);
        if (rc == 1) return Done(1);
        if (rc == 0) {
            Copy3Xformcmds(gp.point, rec.second);
            const double d1 = PointDistance(rec.origin, rec.first);
            const double d2 = PointDistance(rec.origin, rec.second);
            // The accepted point is tested again, independently of the preview. While copying, a
            // bad point asks again; otherwise the command ends.
            if (d1 < kMinScale || d2 < kMinScale) {
                if (copy) continue;
                ConsolePrintf("Invalid Scale Factor.\n");
                return Done(0);
            }
            rec.factor = d2 / d1;
        } else if (rc == 7) {
            rec.factor = std::fabs(gp.number);
            if (rec.factor < kMinScale) {
                ConsolePrintf("Invalid scale factor.\n");
                continue;
            }
        } else {
            return Done(0);
        }
        Apply(copy, ScaleMap, &rec, 1, 0);
        if (!copy) return Done(1);
    }
}

int StretchCommand()
{
    if (GetObjects(1) != 0) return Done(0);
    STRETCHREC rec = {};
    int copy = 0;
    PREVIEW_XFORMCMDS guide;
    GETPOINT tmpl, gp;
    if (!AskOrigin(rec.origin, &copy, &guide, &tmpl)) return Done(0);
    for (;;) {
        const int rc = Ask(tmpl, &gp, &copy);
        if (rc == 1) return Done(1);
        if (rc == 7) {
            // Only the size is tested and the sign is kept, unlike in Scale: -2 is a valid
            // stretch, while 0 would flatten the objects.
            if (std::fabs(gp.number) < kMinScale) {
                ConsolePrintf("Invalid scale factor.\n");
                continue;
            }
            rec.factor = gp.number;
            // Tells StretchParams to keep this factor instead of deriving one from rec.first,
            // which stays unset.
            rec.typed = 1;
            break;
        }
        if (rc != 0) return Done(0);
        Copy3Xformcmds(gp.point, rec.first);
        break;
    }
    // A negative typed factor turns the objects over.
    PREVIEW_XFORMCMDS preview = {&rec, StretchUpdate, StretchMap, &rec, 2, 0, 1, {}};
    tmpl = Template("Choose a direction to scale in", &preview);
    SetBase(&tmpl, rec.origin);
    tmpl.flags = kGpAcceptEnter;
    for (;;) {
        // Set before each request so that the preview agrees with the flag given to Apply. Only a
        // typed factor can be negative; a derived one is a quotient of two lengths.
        preview.mirrored = rec.factor < 0.0;
        const int rc = Ask(tmpl, &gp, &copy);
        if (rc == 1) return Done(1);
        if (rc != 0) return Done(0);
        Copy3Xformcmds(gp.point, rec.direction);
        // A point too close to the origin gives no direction, and nothing is applied for it.
        if (StretchParams(&rec)) Apply(copy, StretchMap, &rec, 2, rec.factor < 0.0);
        if (!copy) return Done(1);
    }
}

int MirrorCommand()
{
    if (GetObjects(1) != 0) return Done(0);
    MIRRORREC rec = {};
    GETPOINT gp = Template(nullptr, nullptr);
    gp.mode = kGpCplane;
    if (GetPoint(&gp) != 0) return Done(0);
    Copy3Xformcmds(gp.point, rec.first);
    // Saved before gp is rebuilt for the second request. The second point is held to this same
    // plane, whose normal MirrorParams then uses.
    rec.plane = gp.plane;
    PREVIEW_XFORMCMDS preview = {&rec, MirrorUpdate, MirrorMap, &rec, 1, 1, 1, {}};
    gp = Template(nullptr, &preview);
    gp.mode = kGpPlane;
    gp.plane = rec.plane;
    SetBase(&gp, rec.first);
    if (GetPoint(&gp) != 0) return Done(0);
    Copy3Xformcmds(gp.point, rec.second);
    // Worked out again from the accepted point, so the result does not depend on where the preview
    // last stood.
    if (!MirrorParams(&rec)) return Done(0);
    // The copy argument is fixed at 1 and no "Copy" word is offered, so there is one pass and no
    // loop. The last argument marks the map as one that turns objects over.
    Apply(1, MirrorMap, &rec, 1, 1);
    return Done(1);
}
