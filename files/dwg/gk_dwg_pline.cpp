// gk_dwg_pline.cpp - a polyline from its POLYLINE up to its SEQEND:
// collecting its head, vertices and faces, then building its record: a
// curve of lines, bulge arcs or a spline frame (ribbons and extrusions for
// widths and thickness), a bilinear surface for a grid, a mesh for a
// polyface.
#include "files/dwg/gk_dwg.h"

#include "gk/circle.h"
#include "gk/error.h"
#include "gk/gk_acad.h"
#include "gk/gk_alloc.h"
#include "gk/gkmath.h"
#include "gk/interp.h"
#include "gk/nurb.h"
#include "gk/transfrm.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

const char* const kGkDwgPlineSource = "gk_dwg";

// Points, bulges and widths are parallel arrays and grow together. Capacity changes only after all
// three have grown, so after a failure part way it still holds for each of them.
int GrowVerticesGkDwgPline(GK_DwgPolyline& p)
{
    // One slot is kept spare: with a capacity of 512, the array grows when 511 vertices are in it.
    if (p.capacity > p.count + 1) return 0;
    const int length = p.capacity + 512;
    void* a = p.points;
    int rc = Grow_Array(&a, length, 3 * sizeof(double));
    if (rc) return rc;
    // Stored back at once because growing may move the block; a later failure must not leave the
    // old pointer behind.
    p.points = static_cast<double(*)[3]>(a);
    a = p.bulges;
    rc = Grow_Array(&a, length, sizeof(double));
    if (rc) return rc;
    p.bulges = static_cast<double*>(a);
    a = p.widths;
    rc = Grow_Array(&a, length, 2 * sizeof(double));
    if (rc) return rc;
    p.widths = static_cast<double(*)[2]>(a);
    p.capacity = length;
    return 0;
}

}  // namespace

// Saves the head of the polyline, sorts it by its flags and sends the entities that follow to
// PolylineVertexCallback. Nothing is exported until FinishPolyline, which also undoes the handler
// switch and the transform pushed here.
int StartPolyline(GK_DwgConverter* converter, DwgEntityEvent* event)
{
    GK_DwgPolyline& p = converter->pline;
    if (p.reading) {
        GK_ReportError(kGkDwgPlineSource, __LINE__, "StartPolyline: already reading a polyline");
        return -1;
    }
    const DwgEntity* e = event->entity;
    // The smaller of the two sizes is copied, so the copy neither reads beyond a polyline entity
    // nor writes beyond the saved one.
    std::memcpy(&p.entity, e, sizeof(DwgEntity) < DwgEntityTypeSize(DWG_POLYLINE) ? sizeof(DwgEntity)
                                                                                   : DwgEntityTypeSize(DWG_POLYLINE));
    // The saved head is used long after this event, so it gives up its pointer to the extended
    // data.
    p.entity.xdata = nullptr;
    p.entity.xdata_length = 0;
    if (std::fabs(p.entity.thickness) <= converter->tolerance) p.entity.thickness = 0.0;
    // Only the counts are reset. The arrays from earlier polylines are kept and written over.
    p.count = p.bulge_count = p.width_count = p.face_count = 0;
    const unsigned flags = e->body.polyline.flags;
    // Bit 16 wins over bit 64, and a polyline with none of 8, 16 and 64 is flat. Flags 17 give a
    // polygon mesh closed in M.
    p.polygon_mesh = (flags & 16) != 0;
    p.polyface_mesh = !p.polygon_mesh && (flags & 64) != 0;
    p.two_d = (flags & (8 | 16 | 64)) == 0;
    const int st = e->body.polyline.surface_type;
    // The smooth type is kept only with bit 4 set and a value of 5, 6 or 8. Zero means the plain
    // vertices are used, which decides both the vertices collected and the curve built.
    p.smooth_type = (flags & 4) && (st == 5 || st == 6 || st == 8) ? st : 0;
    p.pushed = 0;
    if (p.two_d) {
        GK_XFORM m, ocs;
        GK_ACAD_GetOCSXform(e->extrusion, ocs);
        // Flat polylines keep their vertices in the system of their extrusion, so that transform
        // is combined with the current one on the stack. Other kinds use the stack as it stands.
        if (converter->xform_count > 0) GK_MultiplyXform(converter->xforms[converter->xform_count - 1], ocs, m);
        else std::memcpy(m, ocs, sizeof(GK_XFORM));
        const int rc = PushXform(converter, m);
        if (rc) return rc;
        p.pushed = 1;
    }
    // Set only after the push has succeeded, so a failed start does not leave the converter
    // waiting for vertices.
    p.reading = 1;
    DwgSetEntityHandler(converter->reader, PolylineVertexCallback);
    DwgSetUserData(converter->reader, converter);
    return 0;
}

// Receives each entity between the polyline's head and its end. Vertices are collected, a SEQEND
// finishes the polyline, and another type finishes it and is then converted itself.
int PolylineVertexCallback(DwgEntityEvent* event)
{
    if (!event || !event->entity) return -1;
    auto* c = static_cast<GK_DwgConverter*>(event->user_data);
    if (!c) return -1;
    const DwgEntity* e = event->entity;
    if (e->type == DWG_SEQEND) {
        ++c->entity_count;
        return FinishPolyline(c, event);
    }
    if (e->type != DWG_VERTEX) {
        // A polyline without its SEQEND ends here; the entity is then an
        // entity like any other.
        const int rc = FinishPolyline(c, event);
        if (rc) return rc;
        return ConvertDwgEntity(event);
    }
    ++c->entity_count;
    const GK_DwgPolyline& p = c->pline;
    const int32_t f = e->body.vertex.flags;
    // Vertices with bit 1, 2 or 8 are counted as entities but not collected.
    if (f & (1 | 2 | 8)) return 0;
    int rc = 0;
    if (!(f & 128)) {
        // A plain polyline leaves out the control points of a spline frame (bit 16), and bit 64 is
        // accepted only in a polygon mesh. A smoothed one takes nothing but the control points.
        if (p.smooth_type == 0) {
            if (f & 16) return 0;
            if ((f & 64) && !p.polygon_mesh) return 0;
        } else if (!(f & 16)) {
            return 0;
        }
        rc = AddPolylineVertex(c, e);
    } else {
        if (!p.polyface_mesh) return 0;
        // In a polyface mesh, 128 with 64 is a position and 128 alone is a face, so flags 192 add
        // a vertex and 128 adds indices.
        rc = (f & 64) ? AddPolylineVertex(c, e) : AddPolylineFace(c, e);
    }
    // Remembers at which entity the failure happened, using the count already raised for this
    // vertex.
    if (rc) c->stopped_at = c->entity_count;
    return rc;
}

int AddPolylineVertex(GK_DwgConverter* converter, const DwgEntity* vertex)
{
    GK_DwgPolyline& p = converter->pline;
    const int rc = GrowVerticesGkDwgPline(p);
    if (rc) return rc;
    const DwgVertexBody& v = vertex->body.vertex;
    std::memcpy(p.points[p.count], v.point, 3 * sizeof(double));
    // Defaults are written each time because the slot may still hold values from an earlier
    // polyline.
    p.bulges[p.count] = 0.0;
    p.widths[p.count][0] = p.widths[p.count][1] = 0.0;
    if (p.two_d) {
        // Bulges count only on a plain flat polyline; in a spline frame the vertices are control
        // points and the steps between them are not arcs.
        if (p.smooth_type == 0) {
            p.bulges[p.count] = v.bulge;
            if (v.bulge != 0.0) ++p.bulge_count;
        }
        p.widths[p.count][0] = v.start_width;
        p.widths[p.count][1] = v.end_width;
        // Counts vertices with at least one positive width; WidthsGkDwgPline compares this with
        // the number of vertices.
        if (v.start_width > 0.0 || v.end_width > 0.0) ++p.width_count;
    }
    ++p.count;
    return 0;
}

int AddPolylineFace(GK_DwgConverter* converter, const DwgEntity* vertex)
{
    GK_DwgPolyline& p = converter->pline;
    const DwgVertexBody& v = vertex->body.vertex;
    // A face without its first two vertices is skipped without an error.
    if (v.indices[0] == 0 || v.indices[1] == 0) return 0;
    if (p.face_capacity <= p.face_count + 1) {
        void* a = p.faces;
        const int rc = Grow_Array(&a, p.face_capacity + 512, 4 * sizeof(int));
        if (rc) return rc;
        p.faces = static_cast<int(*)[4]>(a);
        p.face_capacity += 512;
    }
    int* face = p.faces[p.face_count++];
    bool ended = false;
    // Indices are counted from 1 and may be negative; the sign is dropped and 1 taken off. The
    // first zero ends the face, so (3, -4, 5, 0) is stored as (2, 3, 4, -1).
    for (int i = 0; i < 4; ++i) {
        if (v.indices[i] == 0) ended = true;
        face[i] = ended ? -1 : std::abs(v.indices[i]) - 1;
    }
    return 0;
}

int BulgeToArc(const double* start, const double* end, double bulge, GK_DwgArc* arc)
{
    // A bulge is the tangent of a quarter of the sweep: 1 gives 4 * atan(1), a half circle. A
    // negative bulge gives a negative sweep, which means clockwise.
    arc->sweep = 4.0 * std::atan(bulge);
    int rc = GK_BulgeArcMidPoint(start, end, bulge, arc->middle);
    if (rc) return rc;
    // The arc lies flat at the height of its start; only x and y take part in finding the centre
    // and radius.
    arc->middle[2] = start[2];
    // Ill-conditioned (2) still places a centre whose three distances agree:
    // a bulge near 0 or beyond 1e5 gives one.
    rc = GK_CircleCenter2d(start, arc->middle, end, arc->centre);
    if (rc != 0 && rc != 2) return rc;
    arc->centre[2] = start[2];
    arc->radius = std::hypot(start[0] - arc->centre[0], start[1] - arc->centre[1]);
    return 0;
}

namespace {

// A curve under construction: its own arrays, a width per control point.
struct CurveGkDwgPline {
    GK_NURB nurb;
    double* widths;
    int capacity;
};

bool NearGkDwgPline(double t, const double* p, const double* q)
{
    return GK_PointsWithinTolerance(3, p, q, t * t) != 0;
}

// Clearing the struct matters as much as freeing: BuildGkDwgPline reads a null cv as "no curve
// yet" and goes on to the next way of making one.
void FreeCurveGkDwgPline(CurveGkDwgPline& c)
{
    gk_free(c.nurb.cv);
    gk_free(c.nurb.knot);
    gk_free(c.widths);
    std::memset(&c, 0, sizeof(c));
}

// Capacity is in control points and the count starts at zero. PutCvGkDwgPline does not check for
// room, so each builder must ask for its largest possible number here.
int AllocCurveGkDwgPline(CurveGkDwgPline& c, int is_rat, int order, int capacity)
{
    std::memset(&c, 0, sizeof(c));
    const auto n = static_cast<size_t>(capacity);
    c.nurb.dim = 3;
    c.nurb.is_rat = is_rat;
    c.nurb.order = order;
    c.nurb.cv = static_cast<double*>(gk_alloc(n * static_cast<size_t>(3 + is_rat) * sizeof(double)));
    c.nurb.knot = static_cast<double*>(gk_alloc((n + static_cast<size_t>(order)) * sizeof(double)));
    c.widths = static_cast<double*>(gk_alloc(n * sizeof(double)));
    c.capacity = capacity;
    if (!c.nurb.cv || !c.nurb.knot || !c.widths) {
        FreeCurveGkDwgPline(c);
        GK_ReportError(kGkDwgPlineSource, __LINE__, "FinishPolyline: out of memory");
        return GK_OUT_OF_MEMORY;
    }
    return 0;
}

bool FiniteGkDwgPline(const double* v, int count)
{
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// The grid of an M x N polygon mesh as a bilinear surface.
int GridGkDwgPline(const GK_DwgPolyline& p, int M, int N, int closedM, int closedN, GK_Export* record)
{
    record->kind = GK_EXPORT_NURBSRF;
    GK_NURBSRF& s = record->geometry.nurbsrf;
    s.dim = 3;
    s.is_rat = 0;
    s.order[0] = s.order[1] = 2;
    // A closed direction gets one extra row or column that repeats the first. With M = 3 closed
    // there are four rows, and row 3 wraps back to row 0.
    s.cv_count[0] = M + closedM;
    s.cv_count[1] = N + closedN;
    const int rc = AllocExport(record);
    if (rc) return rc;
    double* cv = s.cv;
    for (int i = 0; i < s.cv_count[0]; ++i) {
        const int row = i % M;
        for (int j = 0; j < s.cv_count[1]; ++j) {
            std::memcpy(cv, p.points[row * N + j % N], 3 * sizeof(double));
            cv += 3;
        }
    }
    // Order 2 needs as many knots as control points, so whole numbers from 0 serve: one unit per
    // grid cell.
    for (int d = 0; d < 2; ++d)
        for (int k = 0; k < s.cv_count[d]; ++k) s.knot[d][k] = k;
    return 0;
}

// The widths rules: false when the polyline ends up without widths.
bool WidthsGkDwgPline(GK_DwgPolyline& p, int closed, double t)
{
    // Fills missing widths from neighbours or the head's defaults, rejects sets that are still
    // incomplete, then evens out the joints. It changes the collected widths in place.
    const int n = p.count;
    double(*w)[2] = p.widths;
    const double ds = p.entity.body.polyline.start_width, de = p.entity.body.polyline.end_width;
    int count = p.width_count;
    // A vertex with no start width takes the end width of the vertex before it, if that is above
    // the tolerance, and otherwise the default. End widths are filled the same way from the vertex
    // after.
    if (ds > t) {
        for (int i = 0; i < n; ++i)
            if (w[i][0] == 0.0) w[i][0] = i > 0 && w[i - 1][1] > t ? w[i - 1][1] : ds;
        count = n;
    }
    if (de > t) {
        for (int i = 0; i < n; ++i)
            if (w[i][1] == 0.0) w[i][1] = i < n - 1 && w[i + 1][0] > t ? w[i + 1][0] : de;
        count = n;
    }
    // An open polyline may have a bare first vertex; it takes the start width of the second and
    // then counts as having a width.
    if (!closed && n >= 2 && w[0][0] == 0.0 && w[0][1] == 0.0 && w[1][0] > t) {
        w[0][0] = w[0][1] = w[1][0];
        ++count;
    }
    if (count < n) return false;
    for (int i = 1; i < n; ++i) {
        if (w[i][0] <= t || w[i][1] <= t) return false;
        // The curve builders read only a vertex's second width, so it is raised to the next
        // vertex's start where that is larger. An end of 2 before a start of 3 becomes 3.
        if (w[i - 1][1] < w[i][0]) w[i - 1][1] = w[i][0];
    }
    if (closed && w[n - 1][1] < w[0][0]) w[n - 1][1] = w[0][0];
    return true;
}

void PutCvGkDwgPline(CurveGkDwgPline& c, const double* p, double width)
{
    const int cvdim = 3 + c.nurb.is_rat;
    // Takes a plain point and gives it weight 1 on a rational curve. The width is stored at the
    // same index, keeping one width per control point.
    double* cv = c.nurb.cv + c.nurb.cv_count * cvdim;
    std::memcpy(cv, p, 3 * sizeof(double));
    if (c.nurb.is_rat) cv[3] = 1.0;
    c.widths[c.nurb.cv_count++] = width;
}

// The last control point of a curve, de-homogenised.
void LastCvGkDwgPline(const CurveGkDwgPline& c, double* p)
{
    const int cvdim = 3 + c.nurb.is_rat;
    const double* cv = c.nurb.cv + (c.nurb.cv_count - 1) * cvdim;
    const double w = c.nurb.is_rat ? cv[3] : 1.0;
    for (int i = 0; i < 3; ++i) p[i] = cv[i] / w;
}

// The bulged polyline as rational quadratic arcs and straight steps.  0
// with a curve (cv_count 0: none made), or a failure.
int BulgedGkDwgPline(const GK_DwgPolyline& p, int closed, double t, bool wide, const GK_DwgArc* arcs,
                     int arc_count, CurveGkDwgPline& c)
{
    const int n = p.count;
    const int steps = n - 1 + closed;
    // The count allows for the start point and two points for each step, with more for arcs below.
    // Three vertices, closed, with one arc get room for 1 + 6 + 6 = 13.
    int capacity = 1 + 2 * steps;
    for (int a = 0; a < arc_count; ++a) capacity += 6;  // an arc has at most 4 spans: 8 points
    int rc = AllocCurveGkDwgPline(c, 1, 3, capacity);
    if (rc) return rc;
    c.nurb.cv_count = 0;
    PutCvGkDwgPline(c, p.points[0], wide ? p.widths[0][1] : 0.0);
    // An order 3 curve clamped at its start needs two equal knots there.
    c.nurb.knot[0] = c.nurb.knot[1] = 0.0;
    int next_arc = 0;
    for (int j = 1; j <= steps; ++j) {
        const int v = j % n, prev = j - 1;
        double last[3];
        LastCvGkDwgPline(c, last);
        // A step that ends where the curve already is adds nothing. The arc it may have had is
        // passed over by the index search on a later step.
        if (NearGkDwgPline(t, last, p.points[v])) continue;
        while (next_arc < arc_count && arcs[next_arc].index < prev) ++next_arc;
        const double w0 = c.widths[c.nurb.cv_count - 1], w1 = wide ? p.widths[v][1] : 0.0;
        // At order 3 the knots number one more than the control points. Both values are taken
        // before points are added, because adding them moves the count.
        const int nk = c.nurb.cv_count + 1;  // knots so far
        const double k0 = c.nurb.knot[nk - 1];
        bool done = false;
        if (next_arc < arc_count && arcs[next_arc].index == prev) {
            const GK_DwgArc& arc = arcs[next_arc++];
            // The normal is turned down for a clockwise arc, so the sweep can be passed as a
            // positive angle.
            const double normal[3] = {0.0, 0.0, arc.sweep < 0.0 ? -1.0 : 1.0};
            GK_NURB a;
            std::memset(&a, 0, sizeof(a));
            rc = GK_Quadratic3dNurbArc(3, normal, arc.centre, arc.radius, p.points[prev], arc.middle, p.points[v],
                                       std::fabs(arc.sweep), &a);
            // Only running out of memory ends the work; after another failure the step is drawn
            // straight.
            if (rc == GK_OUT_OF_MEMORY) {
                gk_free(a.cv);
                gk_free(a.knot);
                FreeCurveGkDwgPline(c);
                return rc;
            }
            if (rc == 0) {
                const double span = a.knot[a.cv_count] - a.knot[0];
                // Starts at 1 because the arc's first control point stands for the one that
                // already ends the curve.
                for (int i = 1; i < a.cv_count; ++i) {
                    std::memcpy(c.nurb.cv + c.nurb.cv_count * 4, a.cv + i * 4, 4 * sizeof(double));
                    // Widths run linearly in the arc's parameter (the control
                    // point's Greville abscissa).
                    const double g = 0.5 * (a.knot[i] + a.knot[i + 1]) - a.knot[0];
                    // For a one-span arc with knots 0, 0, 1, 1 the middle point lies at 0.5, so
                    // widths 1 and 3 give it 2. The last point gets w1 exactly, free of rounding.
                    c.widths[c.nurb.cv_count] = i == a.cv_count - 1 ? w1 : w0 + (w1 - w0) * (span > 0 ? g / span : 1);
                    // The arc's knots are shifted to start where the curve's knots end, so the
                    // parameter keeps rising across the joint.
                    c.nurb.knot[c.nurb.cv_count + 1] = k0 + a.knot[i + 1] - a.knot[0];
                    ++c.nurb.cv_count;
                }
                done = true;
            }
            gk_free(a.cv);
            gk_free(a.knot);
        }
        if (!done) {
            // A straight step on a quadratic curve needs a middle control point. The doubled knot
            // at its end, one chord length on, lets the curve have a corner there.
            double mid[3];
            for (int i = 0; i < 3; ++i) mid[i] = 0.5 * (last[i] + p.points[v][i]);
            PutCvGkDwgPline(c, mid, w0 == w1 ? w0 : 0.5 * (w0 + w1));
            PutCvGkDwgPline(c, p.points[v], w1);
            const double k = k0 + GK_Distance(3, last, p.points[v]);
            c.nurb.knot[nk] = c.nurb.knot[nk + 1] = k;
        }
    }
    return 0;
}

// Lines through the vertices, knots at the accumulated chord lengths.
int LinesGkDwgPline(const GK_DwgPolyline& p, int closed, double t, bool wide, CurveGkDwgPline& c)
{
    // One extra point is allowed for, in case the first vertex is repeated to close the line.
    const int rc = AllocCurveGkDwgPline(c, 0, 2, p.count + 1);
    if (rc) return rc;
    double length = 0.0;
    for (int i = 0; i < p.count; ++i) {
        if (i > 0) {
            const double* last = c.nurb.cv + (c.nurb.cv_count - 1) * 3;
            // Compared with the last point kept, not the vertex before, so a run of tiny steps
            // cannot slip through one by one.
            if (NearGkDwgPline(t, last, p.points[i])) continue;
            length += GK_Distance(3, last, p.points[i]);
        }
        // The knot goes in before the point because adding the point moves the count. Points at 0,
        // 3 and 7 along x get knots 0, 3 and 7.
        c.nurb.knot[c.nurb.cv_count] = length;
        PutCvGkDwgPline(c, p.points[i], wide ? p.widths[i][1] : 0.0);
    }
    const double* last = c.nurb.cv + (c.nurb.cv_count - 1) * 3;
    if (closed && c.nurb.cv_count > 2 && !NearGkDwgPline(t, last, p.points[0])) {
        c.nurb.knot[c.nurb.cv_count] = length + GK_Distance(3, last, p.points[0]);
        PutCvGkDwgPline(c, p.points[0], wide ? p.widths[0][1] : 0.0);
    }
    return 0;
}

// A spline frame (smooth types 5 and 6) or one Bezier span (8).
int FrameGkDwgPline(const GK_DwgPolyline& p, int closed, bool wide, CurveGkDwgPline& c)
{
    const int n = p.count;
    // Type 5 gives order 3 and type 6 order 4, while type 8 makes one span of all its points. A
    // closed frame repeats its first order - 1 points, so five vertices of type 6 give eight
    // control points.
    int order = p.smooth_type == 8 ? n : p.smooth_type - 2;
    const int cv_count = p.smooth_type == 8 ? n : n + (order - 1) * closed;
    // A frame with too few points gets a lower order: three open vertices of type 6 make an order
    // 3 curve.
    if (order > cv_count) order = cv_count;
    if (order > GK_MAX_ORDER) {
        GK_ReportError(kGkDwgPlineSource, __LINE__, "FinishPolyline: a Bezier frame of %d points", n);
        return 1;
    }
    const int rc = AllocCurveGkDwgPline(c, 0, order, cv_count);
    if (rc) return rc;
    for (int i = 0; i < cv_count; ++i) PutCvGkDwgPline(c, p.points[i % n], wide ? p.widths[i % n][1] : 0.0);
    const int knots = order + cv_count - 2;
    double* k = c.nurb.knot;
    if (p.smooth_type == 8) {
        for (int i = 0; i < knots; ++i) k[i] = i < order - 1 ? 0.0 : 1.0;
        return 0;
    }
    // Whole-number knots come first, then both ends are clamped unless the frame is closed. Order
    // 4 with six points ends up as 0, 0, 0, 1, 2, 3, 3, 3.
    for (int i = 0; i < knots; ++i) k[i] = i >= order - 2 ? i - (order - 2) : 0.0;
    if (!closed || order < 3) {
        for (int i = 0; i < order - 1; ++i) k[i] = 0.0;
        for (int i = knots - order + 1; i < knots; ++i) k[i] = k[knots - order + 1];
    } else {
        GK_SetPeriodicKnots(order, cv_count, k);
    }
    return 0;
}

// The cubic through the vertices (the fit options).
int FitGkDwgPline(const GK_DwgPolyline& p, int closed, CurveGkDwgPline& c)
{
    // The interpolation makes its own control points, which do not match the vertices, so widths
    // stays null and the caller uses no widths with this curve.
    std::memset(&c, 0, sizeof(c));
    GK_CURVE_INTERP_INPUT in;
    std::memset(&in, 0, sizeof(in));
    in.aPoint = p.points[0];
    in.dim = 3;
    in.count = p.count;
    in.is_closed = closed && p.count >= 3 ? 2 : 0;
    const int rc = GK_InterpolatePointsToNurb(&in, &c.nurb);
    if (rc) {
        gk_free(c.nurb.cv);
        gk_free(c.nurb.knot);
        // Left empty after a failure, so BuildGkDwgPline can fall back to arcs or lines.
        std::memset(&c, 0, sizeof(c));
    }
    return rc;
}

// The record of the collected polyline: 0 with record->kind set (NOTHING:
// none), or a failure.
int BuildGkDwgPline(GK_DwgConverter* converter, GK_Export* record)
{
    GK_DwgPolyline& p = converter->pline;
    const double t = converter->tolerance;
    const DwgPolylineBody& head = p.entity.body.polyline;
    int closedM = head.flags & 1, closedN = (head.flags & 32) ? 1 : 0;
    const int M = head.m_count, N = head.n_count;
    int closed = closedM;
    double thickness = p.entity.thickness;
    // Numbers that are not finite are reported, but the return is 0 with no record kind set: this
    // polyline is skipped and the conversion goes on.
    if (!FiniteGkDwgPline(p.points[0], 3 * p.count) || !FiniteGkDwgPline(p.bulges, p.count) ||
        !FiniteGkDwgPline(p.widths[0], 2 * p.count) || !std::isfinite(head.start_width) ||
        !std::isfinite(head.end_width) || !std::isfinite(thickness)) {
        GK_ReportError(kGkDwgPlineSource, __LINE__, "FinishPolyline: a number that is not finite");
        return 0;
    }
    // A mesh one row or column wide is really a line, so it is handled as a curve, closed by the
    // flag of the direction that has the vertices.
    if (p.polygon_mesh && (M == 1 || N == 1)) {
        closed = N > 1 && M == 1 ? closedN : closedM;
        p.bulge_count = p.width_count = 0;  // a grid's vertices carry none
        p.entity.body.polyline.start_width = p.entity.body.polyline.end_width = 0.0;
        thickness = 0.0;
        p.polygon_mesh = 0;
    }
    if (p.polygon_mesh) {
        // The product is formed in 64 bits so large counts cannot overflow and match by chance. A
        // grid whose size disagrees with its vertices gives no record.
        if (static_cast<int64_t>(M) * N == p.count && M >= 2 && N >= 2)
            return GridGkDwgPline(p, M, N, closedM, closedN, record);
        return 0;
    }
    if (p.polyface_mesh) {
        if (p.count <= 2 || p.face_count < 1) return 0;
        // Each index is checked before the mesh is handed on; the -1 that fills up short faces
        // passes.
        for (int f = 0; f < p.face_count; ++f)
            for (int k = 0; k < 4; ++k)
                if (p.faces[f][k] >= p.count) {
                    GK_ReportError(kGkDwgPlineSource, __LINE__,
                                   "FinishPolyline: face %d names vertex %d of %d", f, p.faces[f][k] + 1, p.count);
                    return 0;
                }
        record->kind = GK_EXPORT_MESH;
        record->geometry.mesh.vertex_count = p.count;
        record->geometry.mesh.face_count = p.face_count;
        // The mesh borrows the converter's arrays without copying them, so the record must be
        // emitted before the next polyline writes over them.
        record->geometry.mesh.vertices = p.points;
        record->geometry.mesh.faces = p.faces;
        return 0;
    }
    // Closed lines need three vertices, but with bulges two are enough, since two arcs can enclose
    // an area.
    if (p.count < (p.bulge_count ? 2 : 2 + closed)) return 0;
    // If the last vertex repeats the first, the polyline already closes itself and another closing
    // step would have no length.
    if (closed && NearGkDwgPline(t, p.points[0], p.points[p.count - 1])) closed = 0;
    bool wide = WidthsGkDwgPline(p, closed, t);
    CurveGkDwgPline c;
    std::memset(&c, 0, sizeof(c));
    int rc = 0;
    bool per_cv = true;  // one width per control point
    if (p.smooth_type == 0) {
        // Fitting is tried only without widths, since a fitted curve has no control point per
        // vertex to carry them.
        const bool fit = !wide && (p.bulge_count ? p.two_d && converter->options.fit_bulged_polylines
                                                 : converter->options.fit_plain_polylines);
        if (fit) {
            rc = FitGkDwgPline(p, closed, c);
            if (rc == GK_OUT_OF_MEMORY) return rc;
        }
        if (!c.nurb.cv && p.two_d && p.bulge_count) {
            auto* arcs = static_cast<GK_DwgArc*>(gk_alloc(static_cast<size_t>(p.count) * sizeof(GK_DwgArc)));
            if (!arcs) {
                GK_ReportError(kGkDwgPlineSource, __LINE__, "FinishPolyline: out of memory");
                return GK_OUT_OF_MEMORY;
            }
            int arc_count = 0;
            for (int i = 0; i < p.count; ++i) {
                if (p.bulges[i] == 0.0) continue;
                // On an open polyline the last vertex starts no step, so its bulge is cleared.
                if (!closed && i == p.count - 1) {
                    p.bulges[i] = 0.0;
                    continue;
                }
                const int next = (i + 1) % p.count;
                GK_DwgArc& arc = arcs[arc_count];
                // A bulge that gives no usable arc, or one with a radius or length within the
                // tolerance, is cleared and its step becomes straight.
                if (BulgeToArc(p.points[i], p.points[next], p.bulges[i], &arc) || !(arc.radius > t) ||
                    !(std::fabs(arc.sweep) * arc.radius > t)) {
                    p.bulges[i] = 0.0;
                    continue;
                }
                // Where half the width reaches the radius, the ribbon's inner edge would pass the
                // centre, so the whole polyline loses its widths. Radius 1 with width 2 is already
                // too wide.
                if (wide && (arc.radius - 0.5 * p.widths[i][1] < 2.220446049250313e-16 ||
                             arc.radius - 0.5 * p.widths[next][1] < 2.220446049250313e-16))
                    wide = false;
                arc.index = i;
                ++arc_count;
            }
            if (arc_count > 0) rc = BulgedGkDwgPline(p, closed, t, wide, arcs, arc_count, c);
            gk_free(arcs);
            if (rc) return rc;
            // Each step taken adds at least two points, so a count this low means only the start
            // was placed; the line builder then gets its turn.
            if (c.nurb.cv && c.nurb.cv_count <= 2) FreeCurveGkDwgPline(c);
        }
        if (!c.nurb.cv) {
            rc = LinesGkDwgPline(p, closed, t, wide, c);
            if (rc) return rc;
            // Fewer than two points remain when the vertices all fall together, and then there is
            // nothing to export.
            if (c.nurb.cv_count < 2) {
                FreeCurveGkDwgPline(c);
                return 0;
            }
        }
        if (!c.widths) per_cv = false;
    } else {
        rc = FrameGkDwgPline(p, closed, wide, c);
        // A positive code, such as a frame above the largest order, skips the polyline; only
        // negative codes count as failures.
        if (rc) return rc < 0 ? rc : 0;
        // A closed frame repeats control points and so has more of them than vertices; it is
        // exported without widths.
        per_cv = c.nurb.cv_count == p.count;
    }
    const bool widths = wide && per_cv;
    rc = ExportThickCurve(converter, std::fabs(thickness) > t ? thickness : 0.0, widths ? c.widths : nullptr,
                          p.entity.extrusion, &c.nurb, record);
    FreeCurveGkDwgPline(c);
    return rc;
}

}  // namespace

// Builds and emits the collected polyline, then puts the converter back as it was before
// StartPolyline. The handler is switched back first, so the reader returns to ConvertDwgEntity
// even if the rest fails.
int FinishPolyline(GK_DwgConverter* converter, DwgEntityEvent* event)
{
    if (converter->reader) {
        DwgSetEntityHandler(converter->reader, ConvertDwgEntity);
        DwgSetUserData(converter->reader, converter);
    }
    GK_DwgPolyline& p = converter->pline;
    if (!p.reading) {
        GK_ReportError(kGkDwgPlineSource, __LINE__, "FinishPolyline: not reading pline");
        return -1;
    }
    GK_Export record;
    std::memset(&record, 0, sizeof(record));
    GK_IdentityXform(record.xform);
    int colour = 0;
    GetEntityColor(converter, event, &p.entity, &colour);
    // The sign is dropped because the colour number is looked up as a positive value.
    record.colour = colour < 0 ? -colour : colour;
    GK_ACAD_GetColorRGB(record.colour, &record.red, &record.green, &record.blue);
    GetEntityLayerName(converter, &p.entity, record.layer_name);
    GetEntityHandle(&p.entity, record.handle);
    int rc = p.count > 0 ? BuildGkDwgPline(converter, &record) : 0;
    if (rc == 0 && record.kind != GK_EXPORT_NOTHING) {
        // The top transform includes the one pushed for a flat polyline, so it must be copied
        // before the pop below.
        if (converter->xform_count > 0)
            std::memcpy(record.xform, converter->xforms[converter->xform_count - 1], sizeof(GK_XFORM));
        rc = EmitExport(converter, &record);
    } else {
        // Reached on a failure or when there is nothing to export; a block that was already
        // allocated is released here.
        gk_free(record.block);
    }
    // Popped on failure too, or the entities that follow would be placed in this polyline's
    // system.
    if (p.pushed) PopXform(converter);
    p.pushed = 0;
    p.reading = 0;
    return rc;
}
