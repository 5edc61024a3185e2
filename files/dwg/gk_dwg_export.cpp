// gk_dwg_export.cpp - single entities as records: points, lines, circles,
// arcs, traces and solids, 3-D faces, text, and curves with a thickness or
// widths made into extrusions and ribbons.
#include "files/dwg/gk_dwg.h"

#include "gk/circle.h"
#include "gk/curve_srf.h"
#include "gk/gk_alloc.h"
#include "gk/gkmath.h"
#include "gk/nurb.h"
#include "gk/transfrm.h"

#include <cmath>
#include <cstring>

namespace {

// The tolerance is squared here, so callers pass plain points and the rule for "the same point"
// stays in one place for lines, solids and faces.
bool SameGkDwgExport(const GK_DwgConverter* c, const double* p, const double* q)
{
    return GK_PointsWithinTolerance(3, p, q, c->tolerance * c->tolerance) != 0;
}

void CopyGkDwgExport(double* to, const double* from)
{
    std::memcpy(to, from, 3 * sizeof(double));
}

}  // namespace

// Geometry stays in the entity's own coordinates, and record->xform carries the placement. A point
// with thickness becomes a line along z: (1, 2, 0) with thickness 3 runs to (1, 2, 3).
int ExportPoint(GK_DwgConverter* converter, const DwgEntity* entity, GK_Export* record)
{
    GetEntityXform(converter, entity, record->xform);
    const double* p = entity->body.point.point;
    // Comparing the absolute value lets a negative thickness through; the line then runs down z
    // from the point.
    if (std::fabs(entity->thickness) <= converter->tolerance) {
        record->kind = GK_EXPORT_POINT;
        CopyGkDwgExport(record->geometry.point, p);
        return 0;
    }
    record->kind = GK_EXPORT_LINE;
    CopyGkDwgExport(record->geometry.line[0], p);
    CopyGkDwgExport(record->geometry.line[1], p);
    record->geometry.line[1][2] += entity->thickness;
    return 0;
}

// Returns 1, with the record untouched, when both ends coincide. With thickness the line sweeps
// out a four-cornered face, and the sweep follows the extrusion vector, not z as in ExportPoint.
int ExportLine(GK_DwgConverter* converter, const DwgEntity* entity, GK_Export* record)
{
    const double* p0 = entity->body.line.start;
    const double* p1 = entity->body.line.end;
    if (SameGkDwgExport(converter, p0, p1)) return 1;
    GetEntityXform(converter, entity, record->xform);
    const double t = entity->thickness;
    if (std::fabs(t) <= converter->tolerance) {
        record->kind = GK_EXPORT_LINE;
        CopyGkDwgExport(record->geometry.line[0], p0);
        CopyGkDwgExport(record->geometry.line[1], p1);
        return 0;
    }
    record->kind = GK_EXPORT_QUADRANGLE;
    double(*q)[3] = record->geometry.quadrangle;
    const double* E = entity->extrusion;
    for (int i = 0; i < 3; ++i) {
        // The corners go round the face: out along the line, then back along its displaced copy.
        // Swapping the last two would make the outline cross itself.
        q[0][i] = p0[i];
        q[1][i] = p1[i];
        q[2][i] = p1[i] + t * E[i];
        q[3][i] = p0[i] + t * E[i];
    }
    return 0;
}

int Export3DLine(GK_DwgConverter* converter, const DwgEntity* entity, GK_Export* record)
{
    const double* p0 = entity->body.line.start;
    const double* p1 = entity->body.line.end;
    // The reader keeps no body for this type: its points are zero and the
    // entity is always dropped here.
    if (SameGkDwgExport(converter, p0, p1)) return 1;
    GetEntityXform(converter, entity, record->xform);
    record->kind = GK_EXPORT_LINE;
    CopyGkDwgExport(record->geometry.line[0], p0);
    CopyGkDwgExport(record->geometry.line[1], p1);
    return 0;
}

namespace {

// Hands a curve made by the GK routines (its own arrays) to the thick-curve
// record and frees the arrays.
int CurveToRecordGkDwgExport(GK_DwgConverter* c, const DwgEntity* entity, GK_NURB* curve, GK_Export* record)
{
    GetEntityXform(c, entity, record->xform);
    const int rc = ExportThickCurve(c, entity->thickness, nullptr, entity->extrusion, curve, record);
    // The arrays are freed whether or not the record was made, so a caller must not touch the
    // curve after this call.
    gk_free(curve->cv);
    gk_free(curve->knot);
    return rc;
}

}  // namespace

// The circle is built as an ellipse with two equal, perpendicular half-axes, then handed to the
// same thick-curve path as arcs, so thickness turns it into a cylinder wall.
int ExportCircle(GK_DwgConverter* converter, const DwgEntity* entity, GK_Export* record)
{
    const double r = entity->body.circle.radius;
    // Written as a negated "greater than" so that a radius that is not a number is dropped along
    // with zero, tiny and negative ones.
    if (!(r > converter->tolerance)) return 1;
    const double a0[3] = {r, 0, 0}, a1[3] = {0, r, 0};
    GK_NURB curve;
    // Zeroed first, so the failure path hands gk_free either null or what the GK routine set, not
    // leftover stack values.
    std::memset(&curve, 0, sizeof(curve));
    const int rc = GK_QuadraticNurbEllipse(3, entity->body.circle.centre, a0, a1, &curve);
    if (rc) {
        gk_free(curve.cv);
        gk_free(curve.knot);
        // Exporters use 1 for an entity that is dropped, so a positive code from the GK routine is
        // turned into GK_FAILURE; negative codes pass through as they are.
        return rc < 0 ? rc : GK_FAILURE;
    }
    return CurveToRecordGkDwgExport(converter, entity, &curve, record);
}

// Angles are in radians and the arc runs counter-clockwise from start to end. It is described to
// the GK routine by three points on it plus the sweep, then follows the same path as a circle.
int ExportArc(GK_DwgConverter* converter, const DwgEntity* entity, GK_Export* record)
{
    const DwgArcBody& a = entity->body.arc;
    const double r = a.radius;
    if (!(r > converter->tolerance)) return 1;
    const double a0 = a.start_angle, a1 = a.end_angle;
    double sweep, mid;
    // An end angle below the start means the arc crosses angle zero, so a full turn is added to
    // the sweep and half a turn to the middle. From 4.712 to 1.571 the sweep is 3.142 and the
    // middle 6.283, which points along +x.
    if (a0 <= a1) {
        sweep = a1 - a0;
        mid = 0.5 * (a0 + a1);
    } else {
        sweep = a1 - a0 + 2.0 * GK_PI;
        mid = 0.5 * (a0 + a1) + GK_PI;
    }
    // This tests the arc's length, not its angle, so a small sweep on a large radius survives.
    // Equal start and end angles give sweep 0 and are dropped, not read as a full circle.
    if (!(std::fabs(sweep) * r > converter->tolerance)) return 1;
    const double* c = a.centre;
    const double ps[3] = {c[0] + r * std::cos(a0), c[1] + r * std::sin(a0), c[2]};
    const double pm[3] = {c[0] + r * std::cos(mid), c[1] + r * std::sin(mid), c[2]};
    const double pe[3] = {c[0] + r * std::cos(a1), c[1] + r * std::sin(a1), c[2]};
    GK_NURB curve;
    std::memset(&curve, 0, sizeof(curve));
    const int rc = GK_Quadratic3dNurbArc(3, nullptr, c, r, ps, pm, pe, sweep, &curve);
    if (rc) {
        gk_free(curve.cv);
        gk_free(curve.knot);
        return rc < 0 ? rc : GK_FAILURE;
    }
    return CurveToRecordGkDwgExport(converter, entity, &curve, record);
}

// The four corners become a clean outline first: reordered, stripped of repeats, checked for area
// and turned to suit the thickness. Only then is the record chosen: a flat triangle or quadrangle,
// or a wedge or block when there is thickness.
int ExportTraceSolid(GK_DwgConverter* converter, const DwgEntity* entity, GK_Export* record)
{
    const double t = converter->tolerance;
    double thickness = entity->thickness;
    if (std::fabs(thickness) <= t) thickness = 0.0;
    const double(*c)[3] = entity->body.corners.corners;
    // Corners are stored in zigzag order, so the last two are swapped to walk round the edge.
    // Stored as (0,0), (1,0), (0,1), (1,1), a unit square comes out as (0,0), (1,0), (1,1), (0,1).
    const int order[4] = {0, 1, 3, 2};
    double outline[4][3];
    int n = 0;
    for (int k : order) {
        // A corner that repeats the one before is skipped, so a solid whose third and fourth
        // corners coincide becomes a triangle with n = 3.
        if (n > 0 && SameGkDwgExport(converter, c[k], outline[n - 1])) continue;
        CopyGkDwgExport(outline[n++], c[k]);
    }
    // Testing n first matters little for memory, since the first corner is always taken, but it
    // rejects points and single edges. An outline that ends where it began is dropped, not
    // shortened.
    if (n < 3 || SameGkDwgExport(converter, outline[0], outline[n - 1])) return 1;
    // Coinciding opposite corners mean the outline runs out and back over itself and encloses
    // nothing.
    if (n == 4 && (SameGkDwgExport(converter, outline[0], outline[2]) ||
                   SameGkDwgExport(converter, outline[1], outline[3])))
        return 1;
    // The sum is twice the signed area in x and y, positive for a counter-clockwise outline. The
    // unit square gets its whole value, 2, from the edge (1,1) to (0,1): (1 - 0) * (1 + 1).
    double area = 0.0;
    for (int i = 0; i < n; ++i) {
        const double* p = outline[i];
        const double* q = outline[(i + 1) % n];
        area += (p[0] - q[0]) * (q[1] + p[1]);
    }
    // Both sides are doubled, so the outline needs an area above the squared tolerance. A bow-tie
    // whose two halves cancel is dropped here too.
    if (!(std::fabs(area) > 2.0 * t * t)) return 1;
    // The base must turn counter-clockwise for a positive thickness and clockwise for a negative
    // one, so the solid's corner order has the same handedness either way. With zero thickness the
    // product is 0 and the stored direction is kept.
    if (thickness * area < 0.0) {
        double reversed[4][3];
        // Corner 0 stays first while the rest run backwards: for four corners the order becomes 0,
        // 3, 2, 1.
        for (int k = 0; k < n; ++k) CopyGkDwgExport(reversed[k], outline[(n - k) % n]);
        std::memcpy(outline, reversed, sizeof(outline));
    }
    GetEntityXform(converter, entity, record->xform);
    if (thickness == 0.0) {
        record->kind = n == 3 ? GK_EXPORT_TRIANGLE : GK_EXPORT_QUADRANGLE;
        // Both flat kinds are written through the quadrangle member; n limits the copy to three
        // corners for a triangle.
        std::memcpy(record->geometry.quadrangle, outline, static_cast<size_t>(n) * 3 * sizeof(double));
        return 0;
    }
    double(*corner)[3];
    if (n == 3) {
        record->kind = GK_EXPORT_WEDGE;
        GK_IdentityXform(record->geometry.wedge.xform);
        corner = record->geometry.wedge.corner;
    } else {
        record->kind = GK_EXPORT_BLOCK;
        GK_IdentityXform(record->geometry.box.xform);
        corner = record->geometry.box.corner;
    }
    // The base fills corners 0 to n - 1 and the raised copy follows in the same order, so corner n
    // + k stands over corner k. In a block, corner 5 is above corner 1.
    for (int k = 0; k < n; ++k) {
        CopyGkDwgExport(corner[k], outline[k]);
        CopyGkDwgExport(corner[n + k], outline[k]);
        corner[n + k][2] += thickness;
    }
    return 0;
}

// Unlike a trace or solid, a face stores its corners in order round the edge, so they are not
// swapped. Thickness is not looked at, and the direction of the outline is kept.
int Export3DFace(GK_DwgConverter* converter, const DwgEntity* entity, GK_Export* record)
{
    const double(*c)[3] = entity->body.corners.corners;
    double face[4][3];
    int n = 0;
    // Taking the first corner without a test gives the loop below a previous corner to compare
    // with.
    CopyGkDwgExport(face[n++], c[0]);
    for (int k = 1; k < 4; ++k)
        if (!SameGkDwgExport(converter, c[k], face[n - 1])) CopyGkDwgExport(face[n++], c[k]);
    if (n < 3 || SameGkDwgExport(converter, face[0], face[n - 1])) return 1;
    if (n == 4 && (SameGkDwgExport(converter, face[0], face[2]) || SameGkDwgExport(converter, face[1], face[3])))
        return 1;
    GetEntityXform(converter, entity, record->xform);
    record->kind = n == 3 ? GK_EXPORT_TRIANGLE : GK_EXPORT_QUADRANGLE;
    std::memcpy(record->geometry.quadrangle, face, static_cast<size_t>(n) * 3 * sizeof(double));
    return 0;
}

// Missing or empty text returns 1 before the record is touched. The writing frame is given as two
// vectors in the entity's plane: a unit direction along the baseline and an up vector as long as
// the text height.
int ExportText(GK_DwgConverter* converter, const DwgEntity* entity, GK_Export* record)
{
    const DwgTextBody& b = entity->body.text;
    if (!b.text.text || b.text.length < 1 || b.text.text[0] == '\0') return 1;
    GetEntityXform(converter, entity, record->xform);
    record->kind = GK_EXPORT_TEXT;
    GK_ExportText& t = record->geometry.text;
    CopyGkDwgExport(t.insertion, b.insertion);
    CopyGkDwgExport(t.alignment, b.alignment);
    t.direction[0] = std::cos(b.rotation);
    t.direction[1] = std::sin(b.rotation);
    t.direction[2] = 0.0;
    // Up leans from the perpendicular by the obliquing angle.
    const double up = b.rotation + 0.5 * GK_PI - b.oblique;
    // With rotation 0 and no obliquing, up is (0, height). An obliquing angle of 30 degrees turns
    // it to 60 degrees, about (0.5, 0.866) times the height.
    t.up[0] = b.height * std::cos(up);
    t.up[1] = b.height * std::sin(up);
    t.up[2] = 0.0;
    t.size[0] = b.height;
    t.size[1] = b.width;
    t.backward = (b.generation & 2) ? 1 : 0;
    t.upside_down = (b.generation & 4) ? 1 : 0;
    // The string is not copied: the record points at the entity's text, so it must be used while
    // the entity is still there.
    t.text = b.text.text;
    return 0;
}

// Finds the two ribbon edge points for one control point, half the width to each side along the
// mitre of the neighbouring legs. Either neighbour may be null, as at the ends of an open curve.
// Rational points are homogeneous (coordinates times weight) both coming in and going out.
int OffsetWidthPoints(int is_rat, double width, const double* previous, const double* point, const double* next,
                      double* left, double* right)
{
    const int cvdim = 3 + (is_rat ? 1 : 0);
    // Both sides start as copies of the point, so z and weight carry over, and the early returns
    // leave the ribbon with no width here.
    std::memcpy(left, point, static_cast<size_t>(cvdim) * sizeof(double));
    std::memcpy(right, point, static_cast<size_t>(cvdim) * sizeof(double));
    if (!(width > 0.0)) return 0;
    const double w = is_rat ? point[3] : 1.0;
    double P[2], A[2], B[2];
    bool hasA = false, hasB = false;
    // A zero weight has no position to divide out. Dropping both neighbours leaves no normal, so
    // the two sides stay on the point.
    if (is_rat && w == 0.0) {
        previous = next = nullptr;
        P[0] = point[0];
        P[1] = point[1];
    } else {
        P[0] = point[0] / w;
        P[1] = point[1] / w;
    }
    auto unproject = [&](const double* q, double* out) {
        const double qw = is_rat ? q[3] : 1.0;
        // A neighbour with zero weight counts as missing, and the other leg alone then sets the
        // direction.
        if (qw == 0.0) return false;
        out[0] = q[0] / qw;
        out[1] = q[1] / qw;
        return true;
    };
    double Q[2];
    if (previous && unproject(previous, Q)) {
        const double dx = P[0] - Q[0], dy = P[1] - Q[1], len = std::hypot(dx, dy);
        if (len > 0.0) {
            // The leg's direction is turned a quarter counter-clockwise, so a leg along +x has its
            // left at +y. Coincident points have no direction and leave the flag unset.
            A[0] = -dy / len;
            A[1] = dx / len;
            hasA = true;
        }
    }
    if (next && unproject(next, Q)) {
        const double dx = Q[0] - P[0], dy = Q[1] - P[1], len = std::hypot(dx, dy);
        if (len > 0.0) {
            B[0] = -dy / len;
            B[1] = dx / len;
            hasB = true;
        }
    }
    double off[2] = {0.0, 0.0};
    bool has = false;
    const double S[2] = {hasA && hasB ? A[0] + B[0] : 0.0, hasA && hasB ? A[1] + B[1] : 0.0};
    const double slen = std::hypot(S[0], S[1]);
    // If the curve doubles straight back, the two normals cancel and the sum has no direction; the
    // incoming leg's normal is used instead.
    if (hasA && hasB && slen > 0.0) {
        const double m[2] = {S[0] / slen, S[1] / slen};
        // This is the cosine of half the turn, and dividing by it keeps each edge half a width
        // from both legs. For a left turn from +x to +y with width 2, m is (-0.707, 0.707), the
        // cosine 0.707 and the offset (-1, 1).
        const double cosine = 0.5 * (S[0] * m[0] + S[1] * m[1]);
        off[0] = m[0] * (0.5 * width) / cosine;
        off[1] = m[1] * (0.5 * width) / cosine;
        has = true;
    } else if (hasA) {
        off[0] = A[0] * 0.5 * width;
        off[1] = A[1] * 0.5 * width;
        has = true;
    } else if (hasB) {
        off[0] = B[0] * 0.5 * width;
        off[1] = B[1] * 0.5 * width;
        has = true;
    }
    if (!has) return 0;
    // The offset is scaled by the weight because the stored coordinates are too; dividing by the
    // weight later gives the intended distance.
    const double scale = is_rat ? w : 1.0;
    for (int i = 0; i < 2; ++i) {
        left[i] = point[i] + off[i] * scale;
        right[i] = point[i] - off[i] * scale;
    }
    return 0;
}

int ExportThickCurve(GK_DwgConverter* converter, double thickness, const double* widths, const double* extrusion,
                     const GK_NURB* curve, GK_Export* record)
{
    (void)extrusion;  // the curve is in the entity's own system: its z is the extrusion
    // Three shapes come out of here: a copied curve without widths or thickness, an extruded
    // surface for thickness alone, and a ribbon or closed box section when widths are given. The
    // widths array must hold one entry per control point.
    const bool wide = widths != nullptr;
    const bool thick = std::fabs(thickness) > converter->tolerance;
    const int k = curve->order, n = curve->cv_count, r = curve->is_rat;
    const int src = curve->dim + r;
    if (!wide && !thick) {
        record->kind = GK_EXPORT_NURB;
        GK_NURB& out = record->geometry.nurb;
        out.dim = curve->dim;
        out.is_rat = r;
        out.order = k;
        out.cv_count = n;
        // The kind, order and counts must be set before AllocExport, which has only the record to
        // size its arrays from. The knots and control points are copied after it.
        const int rc = AllocExport(record);
        if (rc) return rc;
        // Knot arrays here hold order + count - 2 values: 10 for order 3 with 9 control points.
        std::memcpy(out.knot, curve->knot, static_cast<size_t>(k + n - 2) * sizeof(double));
        std::memcpy(out.cv, curve->cv, static_cast<size_t>(n) * src * sizeof(double));
        return 0;
    }
    record->kind = GK_EXPORT_NURBSRF;
    GK_NURBSRF& s = record->geometry.nurbsrf;
    s.dim = 3;
    s.is_rat = r;
    s.order[0] = 2;
    s.order[1] = k;
    // Direction 0 runs across the section and is linear. Two rows make a flat strip; five make a
    // box section whose last row repeats the first to close it.
    s.cv_count[0] = wide && thick ? 5 : 2;
    s.cv_count[1] = n;
    int rc = AllocExport(record);
    if (rc) return rc;
    std::memcpy(s.knot[1], curve->knot, static_cast<size_t>(k + n - 2) * sizeof(double));
    const int cvdim = 3 + r;
    if (!wide) {
        GK_EXTRUDE_INPUT in;
        std::memset(&in, 0, sizeof(in));
        in.Direction[2] = thickness;
        in.pProfileNurb = const_cast<GK_NURB*>(curve);
        rc = GK_ExtrudeNurb(&in, &s);
        if (rc) {
            gk_free(record->block);
            // Cleared after freeing because FinishPolyline frees record.block again on a failure.
            record->block = nullptr;
            return rc < 0 ? rc : GK_FAILURE;
        }
        return 0;
    }
    // The control points as 3-D (homogeneous) points.
    double* cv3 = static_cast<double*>(gk_alloc(static_cast<size_t>(n) * cvdim * sizeof(double)));
    if (!cv3) {
        gk_free(record->block);
        record->block = nullptr;
        return GK_OUT_OF_MEMORY;
    }
    for (int j = 0; j < n; ++j) {
        const double* p = curve->cv + j * src;
        double* q = cv3 + j * cvdim;
        // Flat curves get z = 0, and the weight moves to the fourth place, where OffsetWidthPoints
        // looks for it.
        q[0] = p[0];
        q[1] = p[1];
        q[2] = curve->dim == 3 ? p[2] : 0.0;
        if (r) q[3] = p[curve->dim];
    }
    const int closed = GK_IsNurbClosed(curve);
    double m = 0.0;
    double* row0 = s.cv;
    double* row1 = s.cv + n * cvdim;
    for (int i = 0; i < n; ++i) {
        const double* prev = nullptr;
        const double* next = nullptr;
        // End points of a closed curve borrow neighbours from across the seam, so both sides of
        // the seam get the same mitre. With closed 1 the last point repeats the first, so the one
        // before it is used. With closed 2 the last order - 1 points repeat the first ones: for
        // order 4 and 7 points, point 3 comes before point 0 and also after point 6.
        if (i > 0) prev = cv3 + (i - 1) * cvdim;
        else if (closed == 1 && n >= 2) prev = cv3 + (n - 2) * cvdim;
        else if (closed == 2) prev = cv3 + (n - k) * cvdim;
        if (i < n - 1) next = cv3 + (i + 1) * cvdim;
        else if (closed == 1 && n >= 2) next = cv3 + 1 * cvdim;
        else if (closed == 2) next = cv3 + (k - 1) * cvdim;
        if (widths[i] > m) m = widths[i];
        OffsetWidthPoints(r, widths[i], prev, cv3 + i * cvdim, next, row0 + i * cvdim, row1 + i * cvdim);
    }
    gk_free(cv3);
    const size_t row = static_cast<size_t>(n) * cvdim;
    if (!thick) {
        s.knot[0][0] = 0.0;
        s.knot[0][1] = 2.0 * m;
        return 0;
    }
    double* row2 = s.cv + 2 * row;
    double* row3 = s.cv + 3 * row;
    double* row4 = s.cv + 4 * row;
    // Going round the section, the rows are left, right, right raised, left raised, and left
    // again.
    std::memcpy(row2, row1, row * sizeof(double));
    std::memcpy(row3, row0, row * sizeof(double));
    std::memcpy(row4, row0, row * sizeof(double));
    for (int j = 0; j < n; ++j) {
        // Raising a homogeneous point needs the thickness times its weight. One weight serves both
        // rows, since OffsetWidthPoints gives left and right the weight of the same point.
        const double w = r ? row2[j * cvdim + 3] : 1.0;
        row2[j * cvdim + 2] += thickness * w;
        row3[j * cvdim + 2] += thickness * w;
    }
    // The absolute value keeps the knots rising when the thickness is negative. With m = 1 and
    // thickness -3 they are 0, 2, 5, 7, 10.
    const double T = std::fabs(thickness);
    s.knot[0][0] = 0.0;
    s.knot[0][1] = 2.0 * m;
    s.knot[0][2] = 2.0 * m + T;
    s.knot[0][3] = 4.0 * m + T;
    s.knot[0][4] = 4.0 * m + 2.0 * T;
    return 0;
}
