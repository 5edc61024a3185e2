// gk_dwg_ame.cpp - solid-modeling data: the "AME_SOL" extended-data items of
// an insert read into a primitive description, and the description made a
// record (box, wedge, cone, cylinder, sphere, torus, extruded or revolved
// profile, fillet, chamfer, Boolean) in the insert's own system.
#include "files/dwg/gk_dwg.h"

#include "gk/circle.h"
#include "gk/curve_srf.h"
#include "gk/error.h"
#include "gk/gk_alloc.h"
#include "gk/gkmath.h"
#include "gk/nurb.h"
#include "gk/polycrv.h"
#include "gk/transfrm.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

const char* const kGkDwgAmeSource = "gk_dwg";
// One threshold for several measures: absolute for unit lengths and for the fillet's radius and
// angles, relative to the first radius when two frustrum radii are compared.
constexpr double kGkDwgAmeSmall = 1.490116119385e-8;

// The item's value bytes at data[*position + 1], or -2 / -1.  An item may
// end exactly at the data's end.
int ItemGkDwgAme(const unsigned char* data, size_t end, const size_t* position, int code, size_t size)
{
    // The position is tested against the end first, so the unsigned subtraction below cannot wrap.
    // With end 10 and position 7 a short still fits, since 2 + 1 equals the 3 bytes left. A wrong
    // code gives -2 even when the item would also be too short.
    if (!data || *position >= end) return -1;
    if (data[*position] != code) return -2;
    if (size + 1 > end - *position) return -1;
    return 0;
}

// Assembles little-endian bytes from the highest down, whatever the host's byte order: 34 12 (hex)
// becomes 0x1234.
uint64_t LittleGkDwgAme(const unsigned char* p, int bytes)
{
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

double RealGkDwgAme(const unsigned char* p)
{
    const uint64_t bits = LittleGkDwgAme(p, 8);
    double d;
    // The bit pattern is copied rather than the bytes cast, because an item's value can start at
    // an unaligned address.
    std::memcpy(&d, &bits, 8);
    return d;
}

}  // namespace

// Like the four readers after it, moves the position only on success, by the code byte plus the
// value (here 1 + 2), so a failed read leaves it at the item that did not match. The 16-bit cast
// carries the sign: FF FF reads as -1.
int ReadEedShort(const unsigned char* data, size_t end, size_t* position, int* value)
{
    const int rc = ItemGkDwgAme(data, end, position, 70, 2);
    if (rc) return rc;
    *value = static_cast<int16_t>(LittleGkDwgAme(data + *position + 1, 2));
    *position += 3;
    return 0;
}

int ReadEedLong(const unsigned char* data, size_t end, size_t* position, int* value)
{
    const int rc = ItemGkDwgAme(data, end, position, 71, 4);
    if (rc) return rc;
    *value = static_cast<int32_t>(LittleGkDwgAme(data + *position + 1, 4));
    *position += 5;
    return 0;
}

int ReadEedReal(const unsigned char* data, size_t end, size_t* position, double* value)
{
    const int rc = ItemGkDwgAme(data, end, position, 40, 8);
    if (rc) return rc;
    *value = RealGkDwgAme(data + *position + 1);
    *position += 9;
    return 0;
}

int ReadEedPoint(const unsigned char* data, size_t end, size_t* position, double* point)
{
    const int rc = ItemGkDwgAme(data, end, position, 10, 24);
    if (rc) return rc;
    for (int i = 0; i < 3; ++i) point[i] = RealGkDwgAme(data + *position + 1 + 8 * i);
    *position += 25;
    return 0;
}

int ReadEedHandle(const unsigned char* data, size_t end, size_t* position, unsigned char* handle)
{
    const int rc = ItemGkDwgAme(data, end, position, 5, 8);
    if (rc) return rc;
    std::memcpy(handle, data + *position + 1, 8);
    *position += 9;
    return 0;
}

int UnitizeVector(const double* vector, double* unit)
{
    const double length = GK_VectorLength(3, vector);
    // Written as a negated comparison so that a NaN length is refused along with zero.
    if (!(length > 0.0)) return -1;
    // A vector already of unit length within the threshold is divided by 1, which keeps its
    // components bit for bit instead of rounding them again.
    const double scale = std::fabs(length - 1.0) <= kGkDwgAmeSmall ? 1.0 : length;
    for (int i = 0; i < 3; ++i) unit[i] = vector[i] / scale;
    return 0;
}

// Gives upper bounds for BuildProfileCurve, which may drop short or failed segments. A flag of 1
// at point i marks an arc ending there and takes two points of the walk; point 0 is counted as a
// segment of its own. A square given as 5 points, the first repeated, counts 5 lines and 6 points,
// while the build writes at most 4 and 5.
void CountProfileSegments(int n, const double (*points)[3], int* segment_count, int* point_count)
{
    int lines = 0, arcs = 0;
    if (n > 0) {
        if (points[0][2] == 1.0) ++arcs;
        else ++lines;
    }
    for (int i = n - 1; i >= 1;) {
        if (points[i][2] == 1.0) {
            ++arcs;
            i -= 2;
        } else {
            ++lines;
            i -= 1;
        }
    }
    *segment_count = lines + arcs;
    *point_count = 3 * arcs + lines + 1;
}

int BuildProfileCurve(double tolerance, int n, const double (*points)[3], int point_capacity,
                      int segment_capacity, double (*out)[2], unsigned char* is_arc, int* point_count,
                      int* segment_count)
{
    *point_count = *segment_count = 0;
    if (n < 1 || point_capacity < 1) return -3;
    // Sums twice the signed area of the polygon through all the points, arc middles included;
    // counter-clockwise is positive. The unit square from (0,0) by (1,0) and (1,1) gives 2. A
    // negative sum makes the walk run backwards, so the output is counter-clockwise either way.
    double area = 0.0;
    for (int i = 0; i < n; ++i) {
        const double* p = points[i];
        const double* q = points[(i + 1) % n];
        area += (p[0] - q[0]) * (q[1] + p[1]);
    }
    const bool forward = area >= 0.0;
    const int step = forward ? 1 : -1;
    int np = 0, ns = 0;
    out[np][0] = points[0][0];
    out[np][1] = points[0][1];
    ++np;
    // The walk stays within the points: backwards it runs from the last
    // point (the first again) down to the first.
    int cur = forward ? 0 : n - 1;
    auto inside = [&](int i) { return i >= 0 && i < n; };
    while (inside(cur + step)) {
        const int p1 = cur + step, p2 = cur + 2 * step;
        // The flag sits on an arc's later end in the stored order: that is p2 going forward but
        // the current point going backwards. Testing p2 first keeps the read in range and makes a
        // flagged step with only one point left a line.
        const bool arc = inside(p2) && (forward ? points[p2][2] : points[cur][2]) == 1.0;
        if (arc) {
            const double* last = out[np - 1];
            double centre[2];
            const int rc = GK_CircleCenter2d(last, points[p1], points[p2], centre);
            // With any other result the arc adds nothing, yet the walk still moves past it. The
            // next segment then starts from the last point written, not from the skipped one.
            if (rc == 0 || rc == 2) {
                if (np + 3 > point_capacity || ns + 1 > segment_capacity) return -3;
                // An arc adds three points, centre, middle and end, and shares its start with the
                // point already written. This is the 3 per arc that CountProfileSegments allows
                // for.
                out[np][0] = centre[0], out[np][1] = centre[1];
                out[np + 1][0] = points[p1][0], out[np + 1][1] = points[p1][1];
                out[np + 2][0] = points[p2][0], out[np + 2][1] = points[p2][1];
                np += 3;
                is_arc[ns++] = 1;
            }
            cur = p2;
            continue;
        }
        const double* last = out[np - 1];
        // Length is measured from the last point written, so tiny steps add up instead of
        // vanishing. With tolerance 0.01 and x at 0, 0.006 and 0.012, the second point is dropped
        // and the third kept.
        if (std::hypot(points[p1][0] - last[0], points[p1][1] - last[1]) > tolerance) {
            if (np + 1 > point_capacity || ns + 1 > segment_capacity) return -3;
            out[np][0] = points[p1][0], out[np][1] = points[p1][1];
            ++np;
            is_arc[ns++] = 0;
        }
        cur = p1;
    }
    // Overwriting the last point with the first closes the curve exactly, even where the stored
    // ends differ slightly or the closing step was dropped as too short.
    out[np - 1][0] = points[0][0];
    out[np - 1][1] = points[0][1];
    *point_count = np;
    *segment_count = ns;
    return 0;
}

namespace {

void FreePointsGkDwgAme(AMEPRIM* d)
{
    gk_free(d->points);
    d->points = nullptr;
}

// Clearing the block pointer matters because ReadAMESolid frees the block again after any failure.
int ProfileFailGkDwgAme(GK_Export* record, int rc)
{
    gk_free(record->block);
    record->block = nullptr;
    record->kind = GK_EXPORT_NOTHING;
    return rc;
}

int SlabGkDwgAme(GK_DwgConverter* converter, AMEPRIM* d, GK_Export* record)
{
    record->kind = GK_EXPORT_SLAB;
    GK_Slab& s = record->geometry.slab;
    GK_IdentityXform(s.xform);
    s.height = std::fabs(d->d[0]);
    s.height2 = d->d[1];
    // AllocExport is given nothing but the record, so the kind and both capacities must be in
    // place before it is called.
    CountProfileSegments(d->point_count, d->points, &s.segment_capacity, &s.point_capacity);
    int rc = AllocExport(record);
    if (rc) return rc;
    rc = BuildProfileCurve(converter->tolerance, d->point_count, d->points, s.point_capacity, s.segment_capacity,
                           s.point, s.is_arc, &s.point_count, &s.segment_count);
    // The points are no longer needed once the curve is built. The pointer is cleared with them,
    // so the later release in ReadAMESolid does not free them twice.
    FreePointsGkDwgAme(d);
    if (rc) {
        GK_ReportError(kGkDwgAmeSource, __LINE__, "ExportAMESolid: the profile needs more than its count");
        return ProfileFailGkDwgAme(record, rc);
    }
    return 0;
}

// Takes the profile through a polycurve and a rational NURB to a surface of revolution. Each stage
// runs only if the one before it succeeded, and the temporary arrays are released on the failing
// paths too.
int RevolutionGkDwgAme(GK_DwgConverter* converter, AMEPRIM* d, GK_Export* record)
{
    GK_POLYCRV pc;
    std::memset(&pc, 0, sizeof(pc));
    CountProfileSegments(d->point_count, d->points, &pc.type_capacity, &pc.point_capacity);
    int rc = GK_CreatePolycrv(&pc);
    if (rc) {
        GK_FreePolycrv(&pc);  // one array may have been made
        FreePointsGkDwgAme(d);
        return rc < 0 ? rc : GK_FAILURE;
    }
    rc = BuildProfileCurve(converter->tolerance, d->point_count, d->points, pc.point_capacity, pc.type_capacity,
                           reinterpret_cast<double(*)[2]>(pc.point), pc.segment_type, &pc.point_count,
                           &pc.segment_count);
    FreePointsGkDwgAme(d);
    if (rc) {
        GK_FreePolycrv(&pc);
        GK_ReportError(kGkDwgAmeSource, __LINE__, "ExportAMESolid: the profile needs more than its count");
        return rc;
    }
    GK_NURB size;
    // Both curves start zeroed: if a stage fails before the profile is made, the releases at the
    // end see null pointers rather than garbage.
    std::memset(&size, 0, sizeof(size));
    rc = GK_GetPolycrvPointCount(&pc, &size);
    GK_NURB profile;
    std::memset(&profile, 0, sizeof(profile));
    if (rc == 0) rc = GK_PolycrvToNurb(&pc, 1, &profile);
    GK_FreePolycrv(&pc);
    if (rc == 0) {
        GK_MakeNurbRational(&profile, 1);
        // The call's result is not used; a failure shows as the rational flag still being zero,
        // and is taken as lack of memory.
        if (!profile.is_rat) rc = GK_OUT_OF_MEMORY;
    }
    if (rc == 0) {
        record->kind = GK_EXPORT_REVOLUTION;
        GK_NURBSRF& s = record->geometry.nurbsrf;
        s.dim = 3;
        s.is_rat = 1;
        // Order 3 with 9 control points is a full circle as four quadratic rational quarter arcs
        // sharing their ends: 4 * 2 + 1.
        s.order[0] = 3;
        s.cv_count[0] = 9;
        s.order[1] = size.order;
        // The larger of the predicted and the actual count is allocated, so the revolved profile
        // fits whichever is right.
        s.cv_count[1] = size.cv_count > profile.cv_count ? size.cv_count : profile.cv_count;
        rc = AllocExport(record);
    }
    if (rc == 0) {
        GK_REVOLVE_INPUT in;
        std::memset(&in, 0, sizeof(in));
        in.Point1[1] = 1.0;
        const double turn = d->d[0];
        // The stored turn is in degrees. 0 and 360 are both passed on as 0, anything else in
        // radians: 90 becomes pi / 2.
        in.end_angle = turn == 0.0 || turn == 360.0 ? 0.0 : turn * GK_PI / 180.0;
        in.pProfileNurb = &profile;
        rc = GK_RevolveNurb(&in, &record->geometry.nurbsrf);
        if (rc > 0) rc = GK_FAILURE;  // the whole profile on the axis
        if (rc) ProfileFailGkDwgAme(record, rc);
    }
    gk_free(profile.cv);
    gk_free(profile.knot);
    return rc < 0 ? rc : (rc ? GK_FAILURE : 0);
}

// The points kept as 3-D points of the plane of the arc: (x, s, 0) or (x, 0, s).
void PlaneGkDwgAme(int kind, double x, double s, double* out)
{
    out[0] = x;
    out[1] = kind == 0 ? s : 0.0;
    out[2] = kind == 0 ? 0.0 : s;
}

// Leaves the record's block alone, unlike ProfileFailGkDwgAme; ReadAMESolid frees it when it sees
// the failure. The line reported is the one in this helper, so the message is what tells the
// refusals apart.
int RefuseGkDwgAme(GK_Export* record, int rc, const char* message)
{
    GK_ReportError(kGkDwgAmeSource, __LINE__, "%s", message);
    record->kind = GK_EXPORT_NOTHING;
    return rc;
}

}  // namespace

// Builds the arc tangent to two sides that meet at the corner with angle theta, as a NURB in the
// xy plane (straight) or the xz plane (revolved). The block is allocated first because the profile
// is written into its arrays. With a radius of 1 and theta pi / 2, the straight arc has centre
// (1,1), ends (0,1) and (1,0), and middle (0.293, 0.293).
int ExportAMEFillet(const AMEPRIM* f, GK_Export* record)
{
    record->kind = GK_EXPORT_FILLET;
    int rc = AllocExport(record);
    if (rc) return rc;
    GK_Fillet& out = record->geometry.fillet;
    GK_IdentityXform(out.xform);
    if (UnitizeVector(f->A, out.start_normal) || UnitizeVector(f->B, out.end_normal))
        return RefuseGkDwgAme(record, -3, "ExportAMEFillet: a zero direction");
    const int kind = f->kind;
    if (kind != 0 && kind != 1) return RefuseGkDwgAme(record, -1, "ExportAMEFillet: unknown \"type\" (not 0 or 1)");
    const double r = f->d[0], theta = f->d[1];
    double o = 0.0;
    if (kind == 0) {
        out.a = f->d[5];
        out.revolve = 0;
    } else {
        // The corner of a revolved fillet lies at distance o along x, and its turn is stored in
        // degrees, whereas theta and the twist are used as radians.
        o = f->d[3];
        out.a = f->d[2] * GK_PI / 180.0;
        out.revolve = 1;
    }
    out.corner[0] = o;
    out.corner[1] = out.corner[2] = 0.0;
    // The three limits keep theta strictly between 0 and pi in size. Near 0 the tangent distance
    // grows without bound, and at pi the sides form one line with nothing to round. The negated
    // tests also refuse NaN.
    if (!(r > kGkDwgAmeSmall)) return RefuseGkDwgAme(record, -2, "ExportAMEFillet: \"radius\" <= 0");
    const double th = std::fabs(theta);
    if (!(th > kGkDwgAmeSmall)) return RefuseGkDwgAme(record, -3, "ExportAMEFillet: \"theta\" = 0");
    if (!(th < GK_PI)) return RefuseGkDwgAme(record, -4, "ExportAMEFillet: \"theta\" >= pi");
    double a, b;
    // a is the distance from the corner to each tangent point, b from the corner to the arc's
    // middle. Both branches give the same values, as tan(h) is 1 / tan(th / 2) and cos(h) is
    // sin(th / 2): for th of 2 pi / 3 and r of 1, a is 0.577 and b is 0.155.
    if (th > 0.5 * GK_PI) {
        const double h = 0.5 * (GK_PI - th);
        a = r * std::tan(h);
        b = r * (1.0 / std::cos(h) - 1.0);
    } else {
        a = r / std::tan(0.5 * th);
        b = r * (1.0 / std::sin(0.5 * th) - 1.0);
    }
    double centre[3], t1[3], mid[3], t2[3];
    PlaneGkDwgAme(kind, a + o, theta >= 0.0 ? r : -r, centre);
    PlaneGkDwgAme(kind, a + o, 0.0, t1);
    PlaneGkDwgAme(kind, b * std::cos(0.5 * theta) + o, b * std::sin(0.5 * theta), mid);
    PlaneGkDwgAme(kind, a * std::cos(theta) + o, a * std::sin(theta), t2);
    // The sweep passed to the arc routine is the positive pi - th, so the ends must run
    // counter-clockwise about the normal. Seen along +y the xz plane has the opposite sense to xy
    // seen along +z, hence the reversed choice for revolved fillets.
    const bool first_to_second = (theta >= 0.0 && kind == 1) || (theta < 0.0 && kind == 0);
    const double* start = first_to_second ? t1 : t2;
    const double* end = first_to_second ? t2 : t1;
    double ps[3], pe[3];
    std::memcpy(ps, start, sizeof ps);
    std::memcpy(pe, end, sizeof pe);
    const double twist = f->d[4];
    // A twist of 0 or a full turn changes nothing and is skipped. Otherwise centre, ends and
    // middle turn together about the line through the corner parallel to y; the normal is that
    // same direction, so it needs no turning.
    if (kind == 1 && std::fabs(twist) > kGkDwgAmeSmall && std::fabs(twist - 2.0 * GK_PI) > kGkDwgAmeSmall) {
        const double axis[3] = {0.0, -1.0, 0.0}, through[3] = {o, 0.0, 0.0};
        GK_XFORM m;
        GK_GetRotationXform(axis, through, std::sin(twist), std::cos(twist), m);
        GK_Xform3DPoint(m, centre, centre);
        GK_Xform3DPoint(m, ps, ps);
        GK_Xform3DPoint(m, mid, mid);
        GK_Xform3DPoint(m, pe, pe);
    }
    const double normal[3] = {0.0, kind == 0 ? 0.0 : 1.0, kind == 0 ? 1.0 : 0.0};
    rc = GK_Quadratic3dNurbArc(3, normal, centre, r, ps, mid, pe, GK_PI - th, &out.profile);
    if (rc) return RefuseGkDwgAme(record, -5, "ExportAMEFillet: Unable to create profile arc");
    // A straight fillet keeps the sign of its length in out.a, and a negative one has the
    // profile's direction reversed to match.
    if (kind == 0 && f->d[5] < 0.0) GK_ReverseNurb(&out.profile);
    return 0;
}

// Makes a triangle of the corner and one point on each side, in the xy plane (straight) or the xz
// plane (revolved). It needs no AllocExport, as the three points are written into the record
// itself.
int ExportAMEChamfer(const AMEPRIM* c, GK_Export* record)
{
    record->kind = GK_EXPORT_CHAMFER;
    GK_Chamfer& out = record->geometry.chamfer;
    GK_IdentityXform(out.xform);
    if (UnitizeVector(c->A, out.start_normal) || UnitizeVector(c->B, out.end_normal))
        return RefuseGkDwgAme(record, -3, "ExportAMEChamfer: a zero direction");
    const double* d = c->d;
    double(*p)[3] = out.point;
    int s;  // the second coordinate
    if (c->kind == 0) {
        out.a = c->length;
        out.revolve = 0;
        // The first side lies on x and the second is turned by the difference of the two angles.
        // With d[0] = 2, d[1] = 1 and a difference of pi / 2 the corners are (0,0), (2,0) and
        // (0,1).
        const double p0[3] = {0, 0, 0}, p1[3] = {d[0], 0, 0},
                     p2[3] = {d[1] * std::cos(d[3] - d[2]), d[1] * std::sin(d[3] - d[2]), 0};
        std::memcpy(p[0], p0, sizeof p0);
        std::memcpy(p[1], p1, sizeof p1);
        std::memcpy(p[2], p2, sizeof p2);
        s = 1;
    } else if (c->kind == 1) {
        out.a = d[4] * GK_PI / 180.0;
        out.revolve = 1;
        const double p0[3] = {d[5], 0, 0}, p1[3] = {d[5] + d[1] * std::cos(d[3]), 0, d[1] * std::sin(d[3])},
                     p2[3] = {d[5] + d[0] * std::cos(d[2]), 0, d[0] * std::sin(d[2])};
        std::memcpy(p[0], p0, sizeof p0);
        std::memcpy(p[1], p1, sizeof p1);
        std::memcpy(p[2], p2, sizeof p2);
        s = 2;
    } else {
        return RefuseGkDwgAme(record, GK_ILLEGAL_INPUT, "ExportAMEChamfer: unknown \"type\" (not 0 or 1)");
    }
    double area = 0.0;
    // Twice the signed area in the plane chosen by s. A flat triangle is refused; a negative one
    // has its last two points swapped below, which leaves the corner first.
    for (int i = 0; i < 3; ++i) area += (p[i][0] - p[(i + 1) % 3][0]) * (p[(i + 1) % 3][s] + p[i][s]);
    if (!(std::fabs(area) > GK_EPSILON))
        return RefuseGkDwgAme(record, GK_ILLEGAL_INPUT, "Chamfer triangle profile has area <= GK_EPSILON");
    if (area < 0.0) {
        double t[3];
        std::memcpy(t, p[1], sizeof t);
        std::memcpy(p[1], p[2], sizeof t);
        std::memcpy(p[2], t, sizeof t);
    }
    return 0;
}

// Turns a description into a record by its code. On failure the record may be left half filled:
// ReadAMESolid does the clearing.
int ExportAMESolid(GK_DwgConverter* converter, AMEPRIM* description, GK_Export* record)
{
    const AMEPRIM& d = *description;
    const double x = std::fabs(d.d[0]), y = std::fabs(d.d[1]), z = std::fabs(d.d[2]);
    auto& g = record->geometry;
    switch (d.code) {
    case 0: {
        record->kind = GK_EXPORT_BLOCK;
        GK_IdentityXform(g.box.xform);
        const double c[8][3] = {{0, 0, 0}, {x, 0, 0}, {x, y, 0}, {0, y, 0},
                                {0, 0, z}, {x, 0, z}, {x, y, z}, {0, y, z}};
        std::memcpy(g.box.corner, c, sizeof c);
        return 0;
    }
    case 1:
    case 2: {
        record->kind = GK_EXPORT_FRUSTRUM;
        GK_Frustrum& f = g.frustrum;
        // The zeroed radii at index 0 make code 1 a cone with its point there; code 2 copies the
        // radii of index 1 over them and so becomes a cylinder.
        std::memset(&f, 0, sizeof(f));
        GK_IdentityXform(f.xform);
        f.height = z;
        f.rx[1] = d.d[0];
        f.ry[1] = d.d[1];
        // Radii that differ only by rounding are made identical, so a circular section is not
        // taken for an ellipse. For a radius of 1000 the allowance is about 0.000015.
        if (std::fabs(d.d[1] - d.d[0]) <= std::fabs(d.d[0]) * kGkDwgAmeSmall) f.ry[1] = f.rx[1];
        if (d.code == 2) {
            f.rx[0] = f.rx[1];
            f.ry[0] = f.ry[1];
        }
        return 0;
    }
    case 3:
        record->kind = GK_EXPORT_SPHERE;
        std::memset(&g.sphere, 0, sizeof(g.sphere));
        GK_IdentityXform(g.sphere.xform);
        g.sphere.radius = d.d[0];
        return 0;
    case 4:
        record->kind = GK_EXPORT_TORUS;
        std::memset(&g.torus, 0, sizeof(g.torus));
        GK_IdentityXform(g.torus.xform);
        g.torus.maj_radius = d.d[0];
        g.torus.min_radius = d.d[1];
        return 0;
    case 5: return ExportAMEFillet(description, record);
    case 6: return ExportAMEChamfer(description, record);
    case 7: {
        record->kind = GK_EXPORT_BOOLEAN;
        GK_IdentityXform(g.boolean.xform);
        // Maps the stored numbering to the record's: 0 difference, 1 intersection, 2 union.
        static const int kOperation[3] = {1, 3, 2};
        g.boolean.operation = d.operation >= 0 && d.operation <= 2 ? kOperation[d.operation] : 0;
        HandleToHex(d.handle[0], g.boolean.handle0);
        HandleToHex(d.handle[1], g.boolean.handle1);
        return 0;
    }
    case 8: return SlabGkDwgAme(converter, description, record);
    case 9: return RevolutionGkDwgAme(converter, description, record);
    case 10: {
        record->kind = GK_EXPORT_WEDGE;
        GK_IdentityXform(g.wedge.xform);
        // A right triangle in the plane x = 0 with legs y and z, then the same triangle at x.
        const double c[6][3] = {{0, 0, 0}, {0, y, 0}, {0, 0, z}, {x, 0, 0}, {x, y, 0}, {x, 0, z}};
        std::memcpy(g.wedge.corner, c, sizeof c);
        return 0;
    }
    default: return GK_ILLEGAL_INPUT;
    }
}

namespace {

// The items after the header, by code; 0 or the failing item's code (-3
// out of range, -4 no memory for the points).
int ItemsGkDwgAme(const unsigned char* data, size_t end, size_t* at, AMEPRIM* d)
{
    double p[4][3];
    int rc = 0;
    switch (d->code) {
    case 0:
    case 1:
    case 2:
    case 10:
        if ((rc = ReadEedPoint(data, end, at, p[0]))) return rc;
        std::memcpy(d->d, p[0], sizeof p[0]);
        return 0;
    case 3:
    case 4:
        if ((rc = ReadEedPoint(data, end, at, p[0]))) return rc;
        d->d[0] = p[0][0];
        d->d[1] = p[0][1];
        return 0;
    case 5:
    case 6:
        if ((rc = ReadEedShort(data, end, at, &d->kind))) return rc;
        if (d->kind != 0 && d->kind != 1) return -3;
        // Both shapes store four points: the last two are the directions A and B, the first two
        // are packed numbers whose meaning depends on code and kind.
        for (auto& q : p)
            if ((rc = ReadEedPoint(data, end, at, q))) return rc;
        std::memcpy(d->A, p[2], sizeof p[2]);
        std::memcpy(d->B, p[3], sizeof p[3]);
        d->d[0] = p[0][0];
        d->d[1] = p[0][1];
        d->d[3] = p[1][0];
        if (d->code == 5) {
            // The third number of the first point is a length for a straight fillet and a turn in
            // degrees for a revolved one, so it goes to the slot ExportAMEFillet reads for that
            // kind.
            d->d[d->kind == 0 ? 5 : 2] = p[0][2];
            d->d[4] = p[1][1];
        } else {
            d->d[2] = p[0][2];
            if (d->kind == 0) {
                d->length = p[1][1];
            } else {
                d->d[4] = p[1][1];
                d->d[5] = p[1][2];
            }
        }
        return 0;
    case 7:
        if ((rc = ReadEedShort(data, end, at, &d->operation))) return rc;
        if (d->operation < 0 || d->operation > 2) return -3;
        if ((rc = ReadEedHandle(data, end, at, d->handle[0]))) return rc;
        return ReadEedHandle(data, end, at, d->handle[1]);
    case 8:
    case 9: {
        int n = 0;
        if ((rc = ReadEedShort(data, end, at, &n))) return rc;
        // Also refuses negative counts before the conversion to size_t; a short limits the
        // allocation to 32767 points.
        if (n < 3) return -3;
        if ((rc = ReadEedReal(data, end, at, &d->d[0]))) return rc;
        if (d->code == 8 && (rc = ReadEedReal(data, end, at, &d->d[1]))) return rc;
        d->points = static_cast<double(*)[3]>(gk_alloc(static_cast<size_t>(n) * sizeof(double[3])));
        if (!d->points) return -4;
        for (int i = 0; i < n; ++i) {
            if ((rc = ReadEedPoint(data, end, at, d->points[i]))) {
                // Released here because ReadAMESolid returns straight away when an item fails. The
                // count is set only after the last point is read, so it never covers unread
                // points.
                FreePointsGkDwgAme(d);
                return rc;
            }
        }
        d->point_count = n;
        return 0;
    }
    default: return -3;
    }
}

// Checks every floating-point field whatever the code; those a primitive does not use were zeroed
// and pass.
bool FiniteGkDwgAme(const AMEPRIM& d)
{
    for (double v : d.d)
        if (!std::isfinite(v)) return false;
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(d.A[i]) || !std::isfinite(d.B[i])) return false;
    if (!std::isfinite(d.length)) return false;
    for (int i = 0; i < d.point_count; ++i)
        for (int k = 0; k < 3; ++k)
            if (!std::isfinite(d.points[i][k])) return false;
    return true;
}

}  // namespace

int ReadAMESolid(GK_DwgConverter* converter, const DwgEntity* insert, size_t after, GK_Export* record)
{
    const unsigned char* data = insert->xdata;
    const size_t end = insert->xdata_length;
    size_t at = after + 2;
    if (!data || at >= end) return -1;
    int unused = 0, type = 0;
    int rc = ReadEedShort(data, end, &at, &unused);
    if (rc == 0) rc = ReadEedLong(data, end, &at, &unused);
    if (rc == 0) rc = ReadEedShort(data, end, &at, &type);
    if (rc) return rc;
    AMEPRIM d;
    std::memset(&d, 0, sizeof(d));
    // The low four bits are the primitive and the rest are flags: 35 gives code 3, a sphere, and
    // flags 2.
    d.code = type & 15;
    d.flags = type >> 4;
    if (d.code > 10) return -3;
    // From here on a bad item gives 1 instead of a negative code, since the header has already
    // named a known primitive.
    if (ReadEedShort(data, end, &at, &unused)) return 1;
    // Memory is no fault of the description: it ends the conversion.
    rc = ItemsGkDwgAme(data, end, &at, &d);
    if (rc == -4) return GK_OUT_OF_MEMORY;
    if (rc) return 1;
    if (!FiniteGkDwgAme(d)) {
        GK_ReportError(kGkDwgAmeSource, __LINE__, "ReadAMESolid: a number that is not finite");
        FreePointsGkDwgAme(&d);
        return 1;
    }
    // The record takes the innermost transform of the stack; with an empty stack its transform is
    // left as the caller set it.
    if (converter->xform_count > 0)
        std::memcpy(record->xform, converter->xforms[converter->xform_count - 1], sizeof(GK_XFORM));
    rc = ExportAMESolid(converter, &d, record);
    FreePointsGkDwgAme(&d);
    if (rc) {
        gk_free(record->block);
        record->block = nullptr;
        record->kind = GK_EXPORT_NOTHING;
        // Only lack of memory is passed on; every other failure drops this one solid.
        return rc == GK_OUT_OF_MEMORY ? rc : 1;
    }
    return 0;
}
