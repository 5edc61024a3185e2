// iges_srf.cpp - the surface entities (planes, spline surfaces, ruled,
// revolved and tabulated surfaces, offset surfaces, the analytic surfaces
// 190-198) and the trimming entities 141-144.
#include <cmath>
#include <cstring>

#include "gk/array.h"
#include "gk/error.h"
#include "gk/gk_alloc.h"
#include "gk/gkmath.h"
#include "gk/iges/iges_read.h"
#include "gk/solve.h"
#include "gk/transfrm.h"

namespace {

// Turns parsed records into entities. A reader pulls parameters through an IgesParams cursor
// strictly in file order, checks them, and then calls MallocEntity; a failure before that returns
// the code directly, while a later one goes through drop_iges_srf so no half-filled entity stays
// behind. Planes and spline surfaces carry a GK_NURBSRF inside the entity's own extra block, sized
// by srf_bytes_iges_srf and laid out by srf_in_block_iges_srf, and the two must be given matching
// counts. Most references to other records stay as pointer numbers; axis lines and the points and
// directions of analytic surfaces are loaded at once and their coordinates copied.
constexpr size_t SRF_BYTES_IGES_SRF = (sizeof(GK_NURBSRF) + 15) / 16 * 16;

// Counts are in doubles: a plane patch of four 3-value points and four knots asks for 3 * 4 + 4 =
// 16 doubles, or 128 bytes, after the header. The 64-bit cvs makes the product 64-bit too.
size_t srf_bytes_iges_srf(int cvdim, int64_t cvs, int64_t knots)
{
    return SRF_BYTES_IGES_SRF + sizeof(double) * static_cast<size_t>(cvdim * cvs + knots);
}

// The surface and its arrays in a record's variable data: control points,
// then the u knots, then the v knots.
GK_NURBSRF* srf_in_block_iges_srf(void* extra, int cvdim, int64_t cvs, int knots_u)
{
    auto* base = static_cast<unsigned char*>(extra);
    auto* s = reinterpret_cast<GK_NURBSRF*>(base);
    // The header size is rounded up to a multiple of 16, so the doubles start at a 16-byte offset
    // from the block's start.
    s->cv = reinterpret_cast<double*>(base + SRF_BYTES_IGES_SRF);
    s->knot[0] = s->cv + static_cast<size_t>(cvdim * cvs);
    s->knot[1] = s->knot[0] + knots_u;
    return s;
}

// Hands rc back so that a reader can free its entity and fail in one statement.
int drop_iges_srf(GK_IGES_DE* pDE, int rc)
{
    GK_IGESR_FreeEntity(pDE);
    return rc;
}

// Repairs one direction of a surface whose knot check failed or whose
// range cuts into its domain: a row across the other direction counts as
// one control point; the v direction works on the transposed grid.
int repair_direction_iges_srf(GK_NURBSRF* s, int dir, double a, double b)
{
    const int cvdim = s->dim + s->is_rat;
    const int other = s->cv_count[1 - dir];
    // A direction has order + cv_count - 2 knots, and its domain runs from knot[order - 2] to
    // knot[cv_count - 1]. With order 4 and 7 control points that is 9 knots and the domain knot[2]
    // to knot[6].
    const double t0 = s->knot[dir][s->order[dir] - 2], t1 = s->knot[dir][s->cv_count[dir] - 1];
    // A range equal to or wider than the domain cuts nothing, so valid knots are then left alone.
    if (igesr_check_knots(s->order[dir], s->cv_count[dir], s->knot[dir]) == 0 && !(a > t0) && !(b < t1))
        return 0;
    int rc = 0;
    // Rows of constant u already lie together in memory, as v runs fastest. For v the grid is
    // transposed in place, moving whole points of cvdim doubles, so that each v row becomes one
    // run.
    if (dir == 1 && (rc = GK_TransposeMatrix(s->cv_count[0], s->cv_count[1], cvdim * static_cast<int>(sizeof(double)),
                                             s->cv, s->cv)) != 0)
        return rc == GK_ILLEGAL_INPUT ? rc : GK_OUT_OF_MEMORY;
    // The row is passed as a non-rational point, so weights are treated like any other coordinate.
    // Five 3-value points across give a 15-dimensional control point.
    GK_NURB rows{cvdim * other, 0, s->order[dir], s->cv_count[dir], s->cv, s->knot[dir]};
    rc = igesr_repair_knots(a, b, &rows);
    // The repair may change the count, and the transposition back must use the new one, so it is
    // stored before rc is looked at.
    s->cv_count[dir] = rows.cv_count;
    if (dir == 1) {
        // The counts are swapped because the grid now has v rows. This runs even after a failed
        // repair, and the repair's own error wins over one from here.
        const int back = GK_TransposeMatrix(s->cv_count[1], s->cv_count[0], cvdim * static_cast<int>(sizeof(double)),
                                            s->cv, s->cv);
        if (back != 0 && rc == 0) rc = back == GK_ILLEGAL_INPUT ? back : GK_OUT_OF_MEMORY;
    }
    return rc;
}

// The square patch of a plane record about its location: half-size s from
// the location's distance and the file's largest coordinate.
void square_patch_iges_srf(const GK_IGESR_FILE* f, GK_IGES_PLANE* pl, void* extra)
{
    // Needs location and frame already set in pl, and a block made for 3-value points, four of
    // them, and four knots.
    GK_NURBSRF* s = srf_in_block_iges_srf(extra, 3, 4, 2);
    const double* L = pl->location;
    // A location of (3, 4, 0) with a largest coordinate of 10 gives 5 + 20 = 25. The limits below
    // keep the half-size between 1 and 1e10.
    double size = std::sqrt(L[0] * L[0] + L[1] * L[1] + L[2] * L[2]) + 2.0 * f->max_coordinate;
    if (size < 1.0) size = 1.0;
    if (size > 1e10) size = 1e10;
    const double* X = pl->frame;
    const double* Y = pl->frame + 3;
    // The corners are listed with v changing fastest, which is the grid order of the control
    // points.
    const double su[4] = {-1, -1, 1, 1}, sv[4] = {-1, 1, -1, 1};
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 3; ++i) s->cv[3 * c + i] = L[i] + su[c] * size * X[i] + sv[c] * size * Y[i];
    // The knots run over the same -size to size as the corners, so u and v measure distance from
    // the location along the frame's first two axes.
    s->knot[0][0] = s->knot[1][0] = -size;
    s->knot[0][1] = s->knot[1][1] = size;
    s->dim = 3;
    s->is_rat = 0;
    s->order[0] = s->order[1] = 2;
    s->cv_count[0] = s->cv_count[1] = 2;
    pl->surface = s;
}

// Reads the three values a 190-198 pointer names: a 116 point, a 123
// direction, or (line_ok) a 110 line's end minus its start.
int named_vector_iges_srf(GK_IGESR_FILE* f, int pointer, bool line_ok, double* v)
{
    // The type is checked before the record is loaded, since it decides which member of the entity
    // is valid to read.
    GK_IGES_DE* de = igesr_entry(f, pointer);
    if (de->type != 116 && de->type != 123 && !(line_ok && de->type == 110)) return GK_UNEXPECTED_VALUE;
    GK_IGES_ENTITY* e = nullptr;
    const int rc = GK_IGESR_GetEntity(f, de, &e);
    // Running out of memory keeps its own code; any other failure to load the named record counts
    // as a bad value in the record that names it.
    if (rc == GK_OUT_OF_MEMORY) return rc;
    if (rc != GK_SUCCESS || !e) return GK_UNEXPECTED_VALUE;
    if (de->type == 116) {
        std::memcpy(v, e->point.point, 3 * sizeof(double));
    } else if (de->type == 123) {
        std::memcpy(v, e->direction.direction, 3 * sizeof(double));
    } else {
        // The difference is not scaled to unit length; the caller normalises it.
        for (int i = 0; i < 3; ++i) v[i] = e->line.end[i] - e->line.start[i];
    }
    return 0;
}

// Stops at the first failure, leaving the rest of out unwritten. A count of 0 touches nothing, so
// out may then be null.
int read_pointer_list_iges_srf(IgesParams& p, int count, int* out)
{
    for (int i = 0; i < count; ++i) {
        const int rc = p.req_pointer(&out[i]);
        if (rc != 0) return rc;
    }
    return 0;
}

}  // namespace

// ------------------------------------------------------ boundary entries

void igesr_free_entry_pcurves(GK_IGES_BOUNDARY_ENTRY* entries, int count)
{
    if (!entries) return;
    for (int i = 0; i < count; ++i) {
        // Only a list that outgrew the entry's built-in room was allocated separately; room is
        // part of the entry and must not be freed on its own.
        if (entries[i].pcurves != entries[i].room) gk_free(entries[i].pcurves);
        entries[i].pcurves = nullptr;
    }
}

// Gives an entry storage for count pointers: up to 16 go in its own room, 17 or more in an
// allocated list. The count is zeroed first, so a failed allocation leaves a null list with a
// count of 0.
int igesr_entry_pcurves(GK_IGES_BOUNDARY_ENTRY* entry, int count)
{
    entry->pcurve_count = 0;
    if (count <= 16) {
        // The entry points into itself here, so a bytewise copy of it would still refer to the
        // room of the entry it was copied from.
        entry->pcurves = entry->room;
    } else {
        entry->pcurves = static_cast<int*>(gk_alloc(sizeof(int) * static_cast<size_t>(count)));
        if (!entry->pcurves) return GK_OUT_OF_MEMORY;
    }
    entry->pcurve_count = count;
    return 0;
}

// ------------------------------------------------------------------ readers

int igesr_read_plane(GK_IGESR_FILE* f, GK_IGES_DE* pDE)
{
    IgesParams p(f);
    double abcd[4], xyz[3] = {0, 0, 0};
    int boundary = 0;
    bool more = false;
    int rc = p.req_reals(4, abcd);
    // The boundary pointer and the display point may be missing at the end of the record; they
    // then stay 0 and the origin.
    if (rc == 0) rc = p.goes_on(&more);
    if (rc == 0 && more) rc = p.opt_int(&boundary);
    if (rc == 0) rc = p.goes_on(&more);
    if (rc == 0 && more) rc = p.opt_reals(3, xyz);
    if (rc != 0) return rc;
    if (boundary != 0 && !igesr_names(f, boundary)) return GK_UNEXPECTED_VALUE;
    GK_IGES_PLANE pl{};
    pl.plane[0] = abcd[0];
    pl.plane[1] = abcd[1];
    pl.plane[2] = abcd[2];
    // The record states ax + by + cz = d, while the stored equation has its constant on the left:
    // 0, 0, 1, 5 becomes 0, 0, 1, -5.
    pl.plane[3] = -abcd[3];
    // The frame's third axis is the unit normal, whereas plane[] keeps the coefficients at the
    // length the file gave. A normal with no direction is refused.
    if (GK_UnitVector(3, abcd, pl.frame + 6) != 0) return GK_UNEXPECTED_VALUE;
    GK_GetPerpendicularVectors(pl.frame + 6, pl.frame, pl.frame + 3);
    // The display point is dropped onto the plane to become the location. For z = 5, (1, 2, 9)
    // gives (1, 2, 5), and a missing point gives (0, 0, 5).
    if (GK_ProjectPointToPlane(pl.plane, xyz, pl.location) != 0) return GK_UNEXPECTED_VALUE;
    pl.boundary = boundary;
    void* extra = nullptr;
    GK_IGES_ENTITY* e = MallocEntity(pDE, srf_bytes_iges_srf(3, 4, 4), &extra);
    if (!e) return GK_OUT_OF_MEMORY;
    e->plane = pl;
    // Must follow the copy into the entity, because it stores the surface pointer in the entity's
    // own plane.
    square_patch_iges_srf(f, &e->plane, extra);
    return GK_SUCCESS;
}

int igesr_read_spline_surface(GK_IGESR_FILE* f, GK_IGES_DE* pDE)
{
    IgesParams p(f);
    int ctype = 0, ptype = 0, m = 0, n = 0;
    int rc = p.req_int(&ctype);
    if (rc == 0) rc = p.req_int(&ptype);
    if (rc == 0) rc = p.req_int(&m);
    if (rc == 0) rc = p.req_int(&n);
    if (rc != 0) return rc;
    // Every patch holds 16 coefficients for each of three axes. The product is formed in 64 bits
    // and compared with the values left before any size is computed in int.
    if (m < 1 || n < 1 || int64_t{48} * m * n > igesr_values_left(f)) return GK_UNEXPECTED_VALUE;
    const int d = ctype == 1 ? 1 : (ctype == 2 ? 2 : 3);
    // Neighbouring patches share a border row, so two cubic patches in u need 3 * 2 + 1 = 7 rows
    // and (2 + 1) * 3 = 9 knots.
    const int nu = d * m + 1, nv = d * n + 1;
    const int ku = (m + 1) * d, kv = (n + 1) * d;
    void* extra = nullptr;
    GK_IGES_ENTITY* e = MallocEntity(
        pDE, srf_bytes_iges_srf(3, int64_t{nu} * nv, int64_t{ku} + kv + m + 1 + n + 1), &extra);
    if (!e) return GK_OUT_OF_MEMORY;
    GK_NURBSRF* s = srf_in_block_iges_srf(extra, 3, int64_t{nu} * nv, ku);
    e->spline_surface.surface = s;
    // The breakpoints are kept in the same block, behind the v knots; the m + 1 + n + 1 extra
    // doubles requested above are their room.
    double* tu = s->knot[1] + kv;
    double* tv = tu + m + 1;
    for (int i = 0; i <= m && rc == 0; ++i) {
        // A blank breakpoint falls one past the one before it, so a wholly blank list reads 0, 1,
        // 2 and so on.
        double v = i == 0 ? 0.0 : tu[i - 1] + 1.0;
        rc = p.opt_real(&v);
        tu[i] = v;
    }
    for (int j = 0; j <= n && rc == 0; ++j) {
        double v = j == 0 ? 0.0 : tv[j - 1] + 1.0;
        rc = p.opt_real(&v);
        tv[j] = v;
    }
    if (rc != 0) return drop_iges_srf(pDE, rc);
    double pm[16];
    GK_GetPowerToBezierMatrix(d, pm);
    for (int i = 0; i < m; ++i) {
        if (i > 0) {
            // The file ends each u strip with an extra patch of 48 values that belongs to no part
            // of the surface. It must be skipped before the next strip; after the last strip
            // nothing more is read.
            double dropped[48];
            if ((rc = p.opt_reals(48, dropped)) != 0) return drop_iges_srf(pDE, rc);
        }
        const double hu = tu[i + 1] - tu[i];
        for (int j = 0; j < n; ++j) {
            double c[48];
            if ((rc = p.req_reals(48, c)) != 0) return drop_iges_srf(pDE, rc);
            const double hv = tv[j + 1] - tv[j];
            for (int axis = 0; axis < 3; ++axis) {
                // a[pu][pv]: the coefficient of u^pu v^pv on the unit square.
                double a[4][4];
                for (int q = 0; q < 16; ++q) {
                    const int pu = q % 4, pv = q / 4;
                    // The file's polynomials run from the patch's lower corner in its own
                    // parameter length, so each coefficient is scaled by the lengths to its
                    // powers. With hu = 2, a u^2 coefficient of 3 becomes 12. Powers above d are
                    // filled in but not used below.
                    a[pu][pv] = c[16 * axis + q] * std::pow(hu, pu) * std::pow(hv, pv);
                }
                double t[4][4];  // power to Bezier in u
                for (int r = 0; r <= d; ++r)
                    for (int pv = 0; pv <= d; ++pv) {
                        double sum = 0.0;
                        for (int k = 0; k <= d; ++k) sum += pm[4 * r + k] * a[k][pv];
                        t[r][pv] = sum;
                    }
                // The second pass does the same conversion in v on the result of the first, giving
                // the Bezier points of the patch.
                for (int r = 0; r <= d; ++r)
                    for (int q = 0; q <= d; ++q) {
                        double sum = 0.0;
                        for (int k = 0; k <= d; ++k) sum += pm[4 * q + k] * t[r][k];
                        // Border points are written twice: with d = 3, patch 0 fills rows 0 to 3
                        // and patch 1 rows 3 to 6, so the later patch decides row 3.
                        s->cv[(static_cast<size_t>(i * d + r) * nv + j * d + q) * 3 + axis] = sum;
                    }
            }
        }
    }
    // Each breakpoint is repeated d times: 0, 1, 2 with d = 3 gives 0, 0, 0, 1, 1, 1, 2, 2, 2.
    for (int i = 0; i <= m; ++i)
        for (int r = 0; r < d; ++r) s->knot[0][i * d + r] = tu[i];
    for (int j = 0; j <= n; ++j)
        for (int r = 0; r < d; ++r) s->knot[1][j * d + r] = tv[j];
    s->dim = 3;
    s->is_rat = 0;
    s->order[0] = s->order[1] = d + 1;
    s->cv_count[0] = nu;
    s->cv_count[1] = nv;
    for (int dir = 0; dir < 2; ++dir) {
        if ((rc = igesr_fix_knots(d + 1, s->cv_count[dir], s->knot[dir])) != 0) return drop_iges_srf(pDE, rc);
        // The range is taken from the knots after they were fixed and equals the domain, so it
        // never trims here; only a failed knot check leads to a repair.
        const double t0 = s->knot[dir][d - 1], t1 = s->knot[dir][s->cv_count[dir] - 1];
        if ((rc = repair_direction_iges_srf(s, dir, t0, t1)) != 0) return drop_iges_srf(pDE, rc);
    }
    return GK_SUCCESS;
}

int igesr_read_ruled(GK_IGESR_FILE* f, GK_IGES_DE* pDE)
{
    // The form is not just a variant number: it is kept as arc_length, 1 for form 0 and 0 for form
    // 1.
    if (pDE->form != 0 && pDE->form != 1) return GK_NOT_SUPPORTED;
    IgesParams p(f);
    int v[4];
    int rc = p.req_pointer(&v[0]);
    if (rc == 0) rc = p.req_pointer(&v[1]);
    if (rc == 0) rc = p.req_int(&v[2]);
    if (rc == 0) rc = p.req_int(&v[3]);
    if (rc != 0) return rc;
    GK_IGES_ENTITY* e = MallocEntity(pDE, 0, nullptr);
    if (!e) return GK_OUT_OF_MEMORY;
    e->ruled.curve1 = v[0];
    e->ruled.curve2 = v[1];
    e->ruled.direction_flag = v[2];
    e->ruled.developable = v[3];
    e->ruled.arc_length = pDE->form == 0 ? 1 : 0;
    return GK_SUCCESS;
}

int igesr_read_revolution(GK_IGESR_FILE* f, GK_IGES_DE* pDE)
{
    if (pDE->form != 0) return GK_NOT_SUPPORTED;
    IgesParams p(f);
    int axis = 0, generatrix = 0;
    double angles[2];
    int rc = p.req_pointer(&axis);
    if (rc == 0) rc = p.req_pointer(&generatrix);
    if (rc == 0) rc = p.req_reals(2, angles);
    if (rc != 0) return rc;
    GK_IGES_DE* line = igesr_entry(f, axis);
    if (line->type != 110) return GK_UNEXPECTED_VALUE;
    GK_IGES_ENTITY* le = nullptr;
    // The axis line is loaded before this record's entity is allocated, so a failure here has
    // nothing to undo.
    rc = GK_IGESR_GetEntity(f, line, &le);
    if (rc == GK_OUT_OF_MEMORY) return rc;
    if (rc != GK_SUCCESS || !le) return GK_UNEXPECTED_VALUE;
    GK_IGES_ENTITY* e = MallocEntity(pDE, 0, nullptr);
    if (!e) return GK_OUT_OF_MEMORY;
    // The end points are copied, so later use of the axis needs no access to the line's entity.
    // The generatrix stays a pointer number.
    std::memcpy(e->revolution.axis_start, le->line.start, sizeof le->line.start);
    std::memcpy(e->revolution.axis_end, le->line.end, sizeof le->line.end);
    e->revolution.start_angle = angles[0];
    e->revolution.end_angle = angles[1];
    e->revolution.generatrix = generatrix;
    return GK_SUCCESS;
}

int igesr_read_tabulated(GK_IGESR_FILE* f, GK_IGES_DE* pDE)
{
    if (pDE->form != 0) return GK_NOT_SUPPORTED;
    IgesParams p(f);
    int directrix = 0;
    double end[3];
    int rc = p.req_pointer(&directrix);
    if (rc == 0) rc = p.req_reals(3, end);
    if (rc != 0) return rc;
    GK_IGES_ENTITY* e = MallocEntity(pDE, 0, nullptr);
    if (!e) return GK_OUT_OF_MEMORY;
    // The end point is stored as read; no direction is worked out here, since the directrix is not
    // loaded.
    std::memcpy(e->tabulated.end, end, sizeof end);
    e->tabulated.directrix = directrix;
    return GK_SUCCESS;
}

int igesr_read_bspline_surface(GK_IGESR_FILE* f, GK_IGES_DE* pDE)
{
    IgesParams p(f);
    int k1 = 0, k2 = 0, m1 = 0, m2 = 0, prop[5] = {0, 0, 0, 0, 0};
    int rc = p.req_int(&k1);
    if (rc == 0) rc = p.req_int(&k2);
    if (rc == 0) rc = p.req_int(&m1);
    if (rc == 0) rc = p.req_int(&m2);
    for (int i = 0; i < 5 && rc == 0; ++i) rc = p.opt_int(&prop[i]);
    if (rc != 0) return rc;
    // k1 and k2 are the highest control point indices, m1 and m2 the degrees. k1 = 6 with m1 = 3
    // means 7 points of order 4; k1 below m1 would leave fewer points than the order.
    if (k1 < 1 || k2 < 1 || m1 < 1 || m2 < 1 || k1 < m1 || k2 < m2) return GK_UNEXPECTED_VALUE;
    if (m1 + 1 > GK_MAX_ORDER || m2 + 1 > GK_MAX_ORDER) return GK_UNEXPECTED_VALUE;
    const int64_t nu = int64_t{k1} + 1, nv = int64_t{k2} + 1, cvs = nu * nv;
    // The file holds k + m + 2 knots in each direction, which gives the 4, and three coordinates a
    // point. Weights are read as optional values and are not counted.
    const int64_t needed = 4 + int64_t{k1} + m1 + int64_t{k2} + m2 + 3 * cvs;
    if (needed > igesr_values_left(f)) return GK_UNEXPECTED_VALUE;
    const int ku = k1 + m1, kv = k2 + m2;
    void* extra = nullptr;
    // Room is made for four values a point, because whether the surface is rational is known only
    // once the weights are read.
    GK_IGES_ENTITY* e = MallocEntity(pDE, srf_bytes_iges_srf(4, cvs, int64_t{ku} + kv), &extra);
    if (!e) return GK_OUT_OF_MEMORY;
    GK_NURBSRF* s = srf_in_block_iges_srf(extra, 4, cvs, ku);
    e->bspline_surface.surface = s;
    double dropped = 0.0;
    // The file's first and last knots in each direction have no place in the stored form: with k1
    // = 6 and m1 = 3, 11 are read and 9 kept. The two drops in a row are the last u knot and the
    // first v knot.
    if ((rc = p.req_real(&dropped)) != 0 || (rc = p.req_reals(ku, s->knot[0])) != 0 ||
        (rc = p.req_real(&dropped)) != 0 || (rc = p.req_real(&dropped)) != 0 ||
        (rc = p.req_reals(kv, s->knot[1])) != 0 || (rc = p.req_real(&dropped)) != 0)
        return drop_iges_srf(pDE, rc);
    if ((rc = igesr_fix_knots(m1 + 1, k1 + 1, s->knot[0])) != 0 ||
        (rc = igesr_fix_knots(m2 + 1, k2 + 1, s->knot[1])) != 0)
        return drop_iges_srf(pDE, rc);
    // File order: u fastest; the grid: u rows, v fastest.  Weights go to
    // the fourth value of each grid point first.
    for (int64_t q = 0; q < cvs; ++q) {
        double w = 1.0;
        if ((rc = p.opt_real(&w)) != 0) return drop_iges_srf(pDE, rc);
        // With nu = 3 and nv = 2, the value at q = 4 has i = 1 and j = 1 and goes to grid point 1
        // * 2 + 1 = 3.
        const int64_t i = q % nu, j = q / nu;
        s->cv[4 * (i * nv + j) + 3] = w;
    }
    // A record marked as polynomial has its weights ignored. Otherwise weights that are all
    // exactly equal cancel out, and the surface is stored without them.
    bool rational = prop[2] != 1;
    if (rational) {
        bool equal = true;
        for (int64_t g = 1; g < cvs && equal; ++g) equal = s->cv[4 * g + 3] == s->cv[3];
        rational = !equal;
    }
    for (int64_t q = 0; q < cvs; ++q) {
        double v[3];
        if ((rc = p.req_reals(3, v)) != 0) return drop_iges_srf(pDE, rc);
        const int64_t i = q % nu, j = q / nu;
        double* out = s->cv + 4 * (i * nv + j);
        const double w = out[3];
        // Rational points are stored multiplied by their weight: (1, 2, 3) with weight 2 becomes
        // 2, 4, 6, 2.
        for (int a = 0; a < 3; ++a) out[a] = rational ? w * v[a] : v[a];
    }
    if (!rational)  // close the grid up to three values a point
        for (int64_t g = 0; g < cvs; ++g) std::memmove(s->cv + 3 * g, s->cv + 4 * g, 3 * sizeof(double));
    s->dim = 3;
    s->is_rat = rational ? 1 : 0;
    s->order[0] = m1 + 1;
    s->order[1] = m2 + 1;
    s->cv_count[0] = k1 + 1;
    s->cv_count[1] = k2 + 1;
    // The defaults are the domain ends, so blank range values trim nothing, while a narrower range
    // makes the repair cut the surface down.
    double range[4] = {s->knot[0][m1 - 1], s->knot[0][k1], s->knot[1][m2 - 1], s->knot[1][k2]};
    if ((rc = p.opt_reals(4, range)) != 0) return drop_iges_srf(pDE, rc);
    for (int dir = 0; dir < 2; ++dir)
        if ((rc = repair_direction_iges_srf(s, dir, range[2 * dir], range[2 * dir + 1])) != 0)
            return drop_iges_srf(pDE, rc);
    return GK_SUCCESS;
}

int igesr_read_offset_surface(GK_IGESR_FILE* f, GK_IGES_DE* pDE)
{
    IgesParams p(f);
    double v[4];
    int surface = 0;
    // The first three values are read only to reach the distance and the base surface; they are
    // not stored.
    int rc = p.req_reals(4, v);
    if (rc == 0) rc = p.req_pointer(&surface);
    if (rc != 0) return rc;
    GK_IGES_ENTITY* e = MallocEntity(pDE, 0, nullptr);
    if (!e) return GK_OUT_OF_MEMORY;
    e->offset_surface.base_surface = surface;
    e->offset_surface.distance = v[3];
    return GK_SUCCESS;
}

int igesr_read_boundary(GK_IGESR_FILE* f, GK_IGES_DE* pDE)
{
    if (pDE->form != 0) return GK_NOT_SUPPORTED;
    IgesParams p(f);
    int type = 0, pref = 0, surface = 0, n = 0;
    int rc = p.req_int(&type);
    if (rc == 0) rc = p.req_int(&pref);
    if (rc == 0) rc = p.req_pointer(&surface);
    if (rc == 0) rc = p.req_int(&n);
    if (rc != 0) return rc;
    if ((type != 0 && type != 1) || pref < 0 || pref > 3 || n < 1) return GK_UNEXPECTED_VALUE;
    // An entry takes at least three values: its curve, its sense and its count of parameter
    // curves. Ten entries need 30.
    if (int64_t{3} * n > igesr_values_left(f)) return GK_UNEXPECTED_VALUE;
    void* extra = nullptr;
    GK_IGES_ENTITY* e = MallocEntity(pDE, sizeof(GK_IGES_BOUNDARY_ENTRY) * static_cast<size_t>(n), &extra);
    if (!e) return GK_OUT_OF_MEMORY;
    e->boundary.surface = surface;
    e->boundary.count = n;
    e->boundary.entries = static_cast<GK_IGES_BOUNDARY_ENTRY*>(extra);
    for (int i = 0; i < n; ++i) {
        GK_IGES_BOUNDARY_ENTRY* b = &e->boundary.entries[i];
        int crv = 0, sense = 0, k = 0;
        if ((rc = p.req_pointer(&crv)) != 0 || (rc = p.req_int(&sense)) != 0 || (rc = p.req_int(&k)) != 0)
            return drop_iges_srf(pDE, rc);
        // Type 0 entries must have no parameter curves and type 1 entries at least one. This also
        // keeps a negative k from reaching igesr_entry_pcurves.
        if ((sense != 1 && sense != 2) || (type == 0 && k != 0) || (type == 1 && k < 1) ||
            k > igesr_values_left(f))
            return drop_iges_srf(pDE, GK_UNEXPECTED_VALUE);
        b->curve = crv;
        b->reversed = sense == 2;
        b->preference = pref;
        // The list must be set up before it is read into; beyond 16 curves it is a separate
        // allocation belonging to the entry.
        if ((rc = igesr_entry_pcurves(b, k)) != 0) return drop_iges_srf(pDE, rc);
        if ((rc = read_pointer_list_iges_srf(p, k, b->pcurves)) != 0) return drop_iges_srf(pDE, rc);
    }
    return GK_SUCCESS;
}

int igesr_read_curve_on_surface(GK_IGESR_FILE* f, GK_IGES_DE* pDE)
{
    if (pDE->form != 0) return GK_NOT_SUPPORTED;
    IgesParams p(f);
    int crtn = 0, surface = 0, bptr = 0, cptr = 0, pref = 0;
    int rc = p.opt_int(&crtn);
    if (rc == 0) rc = p.req_pointer(&surface);
    if (rc == 0) rc = p.req_int(&bptr);
    if (rc == 0) rc = p.req_pointer(&cptr);
    if (rc == 0) rc = p.opt_int(&pref);
    if (rc != 0) return rc;
    // A parameter curve of 0 is no parameter curve (some writers leave it
    // out of planar faces); any other pointer must name an entry.
    if (crtn < 0 || crtn > 3 || (bptr != 0 && !igesr_names(f, bptr))) return GK_UNEXPECTED_VALUE;
    GK_IGES_ENTITY* e = MallocEntity(pDE, 0, nullptr);
    if (!e) return GK_OUT_OF_MEMORY;
    GK_IGES_CURVE_ON_SURFACE& c = e->curve_on_surface;
    c.surface = surface;
    c.entry.curve = cptr;
    // This record numbers its preferences the other way round from the 141 boundary: 1 and 2 are
    // swapped, 3 stays, and other values become 0, so both kinds of entry can be read alike.
    c.entry.preference = pref == 1 ? 2 : (pref == 2 ? 1 : (pref == 3 ? 3 : 0));
    c.entry.pcurves = c.entry.room;
    if (bptr != 0) {
        c.entry.pcurve_count = 1;
        c.entry.room[0] = bptr;
    }
    return GK_SUCCESS;
}

namespace {

// first: the first boundary's pointer when it was read already (0: none).
int trimmed_face_iges_srf(GK_IGESR_FILE* f, GK_IGES_DE* pDE, IgesParams& p, int tag, int surface, int outer,
                          int count, int first = 0)
{
    if (count > igesr_values_left(f)) return GK_UNEXPECTED_VALUE;
    void* extra = nullptr;
    GK_IGES_ENTITY* e = MallocEntity(pDE, sizeof(int) * static_cast<size_t>(count), &extra);
    if (!e) return GK_OUT_OF_MEMORY;
    e->face.tag = tag;
    e->face.surface = surface;
    e->face.outer = outer;
    e->face.count = count;
    // A face without boundaries gets a null list rather than a pointer to an empty one.
    e->face.boundaries = count ? static_cast<int*>(extra) : nullptr;
    // A first pointer already taken from the record fills slot 0 and is included in count. With
    // count 3, only two more are read.
    const int from = first && count ? 1 : 0;
    if (from) e->face.boundaries[0] = first;
    const int rc = read_pointer_list_iges_srf(p, count - from, e->face.boundaries + from);
    return rc != 0 ? drop_iges_srf(pDE, rc) : GK_SUCCESS;
}

}  // namespace

int igesr_read_bounded_surface(GK_IGESR_FILE* f, GK_IGES_DE* pDE)
{
    if (pDE->form != 0) return GK_NOT_SUPPORTED;
    IgesParams p(f);
    int type = 0, surface = 0, n = 0;
    int rc = p.req_int(&type);
    if (rc == 0) rc = p.req_pointer(&surface);
    if (rc == 0) rc = p.req_int(&n);
    if (rc != 0) return rc;
    if ((type != 0 && type != 1) || n < 0) return GK_UNEXPECTED_VALUE;
    // The 2 stands apart from the 0 or 1 that a 144 passes as outer: a 143 does not say which of
    // its boundaries is the outer one.
    return trimmed_face_iges_srf(f, pDE, p, 143, surface, 2, n);
}

int igesr_read_trimmed_surface(GK_IGESR_FILE* f, GK_IGES_DE* pDE)
{
    if (pDE->form != 0) return GK_NOT_SUPPORTED;
    IgesParams p(f);
    int surface = 0, n1 = 0, n2 = 0;
    int rc = p.req_pointer(&surface);
    if (rc == 0) rc = p.req_int(&n1);
    if (rc == 0) rc = p.req_int(&n2);
    if (rc != 0) return rc;
    // The upper limit keeps n1 + n2 within an int: 2147483646 + 1 still fits.
    if ((n1 != 0 && n1 != 1) || n2 < 0 || n2 > INT32_MAX - 1) return GK_UNEXPECTED_VALUE;
    // Writers keep the outer boundary's slot when N1 is 0, holding 0 there
    // (a pointer that names no entry); others leave it out.  A leading 0
    // is that empty slot.
    if (n1 == 0 && n2 > 0) {
        int first = 0;
        if ((rc = p.req_int(&first)) != 0) return rc;
        if (first == 0) return trimmed_face_iges_srf(f, pDE, p, 144, surface, 0, n2);
        if (!igesr_names(f, first)) return GK_UNEXPECTED_VALUE;
        // A leading value other than 0 is already the first inner boundary, so it is handed on and
        // the total stays n2.
        return trimmed_face_iges_srf(f, pDE, p, 144, surface, 0, n2, first);
    }
    // With n1 = 1 the outer boundary comes first in the list, followed by the n2 inner ones.
    return trimmed_face_iges_srf(f, pDE, p, 144, surface, n1, n1 + n2);
}

int igesr_read_analytic_surface(GK_IGESR_FILE* f, GK_IGES_DE* pDE)
{
    const int type = pDE->type, form = pDE->form;
    if (form != 0 && form != 1) return GK_NOT_SUPPORTED;
    IgesParams p(f);
    // Pointers: location, axis (196: none in form 0), reference direction.
    int ptr[3] = {0, 0, 0};
    int count = 0;
    double r[2] = {0, 0};
    int rc = p.req_pointer(&ptr[count++]);
    // A sphere has its radius straight after the location and names an axis only in form 1, after
    // the radius. In each layout ptr[1], if read, is the axis and the last pointer of form 1 is
    // the reference direction.
    if (rc == 0 && type != 196) rc = p.req_pointer(&ptr[count++]);
    if (rc == 0 && type != 190) rc = p.req_real(&r[0]);
    if (rc == 0 && (type == 194 || type == 198)) rc = p.req_real(&r[1]);
    if (rc == 0 && form == 1) {
        if (type == 196) rc = p.req_pointer(&ptr[count++]);
        if (rc == 0) rc = p.req_pointer(&ptr[count++]);
    }
    if (rc != 0) return rc;
    switch (type) {
    case 192:
    case 196:
        if (!(r[0] > 0.0)) return GK_UNEXPECTED_VALUE;
        break;
    case 194:
        // The half angle is in degrees. A tiny angle can pass the range test and still give a
        // tangent of 0, by which the height is divided further down.
        if (!(r[0] > 0.0) || !(r[1] > 0.0 && r[1] < 90.0) || std::tan(r[1] * 0.017453292519943295) == 0.0)
            return GK_UNEXPECTED_VALUE;
        break;
    case 198:
        // A major radius above the minor one keeps the tube clear of the torus axis.
        if (!(r[0] > 0.0) || !(r[1] > 0.0) || !(r[0] > r[1])) return GK_UNEXPECTED_VALUE;
        break;
    default: break;
    }
    double vec[3][3] = {};
    for (int i = 0; i < count; ++i)
        if ((rc = named_vector_iges_srf(f, ptr[i], i > 0, vec[i])) != 0) return rc;
    double X[3], Y[3], Z[3] = {0, 0, 1};
    // A form 0 sphere has no axis, so Z keeps its default of (0, 0, 1).
    if (count > 1 && (rc = GK_UnitVector(3, vec[1], Z)) != 0) return GK_UNEXPECTED_VALUE;
    if (form == 0) {
        GK_GetPerpendicularVectors(Z, X, Y);
    } else {
        const double* ref = vec[count - 1];
        const double along = GK_DotProduct(3, ref, Z);
        double v[3];
        // Removes the part of the reference along the axis: with Z = (0, 0, 1), (1, 0, 1) becomes
        // (1, 0, 0). A reference parallel to the axis leaves nothing to normalise and is refused.
        for (int i = 0; i < 3; ++i) v[i] = ref[i] - along * Z[i];
        if (GK_UnitVector(3, v, X) != 0) return GK_UNEXPECTED_VALUE;
        // Y is Z cross X, which makes the frame right-handed; v is reused as scratch.
        GK_CrossProduct(Z, X, v, nullptr);
        if (GK_UnitVector(3, v, Y) != 0) return GK_UNEXPECTED_VALUE;
    }
    const double* L = vec[0];
    GK_XFORM place;
    GK_IdentityXform(place);
    for (int i = 0; i < 3; ++i) {
        // The axes and the location are the columns of the transform, so it carries the local
        // origin to the location and local z to the axis.
        place[i][0] = X[i];
        place[i][1] = Y[i];
        place[i][2] = Z[i];
        place[i][3] = L[i];
    }

    // The plane is allocated separately because it alone needs extra room, for its patch.
    if (type == 190) {
        void* extra = nullptr;
        GK_IGES_ENTITY* e = MallocEntity(pDE, srf_bytes_iges_srf(3, 4, 4), &extra);
        if (!e) return GK_OUT_OF_MEMORY;
        GK_IGES_PLANE& pl = e->plane;
        std::memcpy(pl.frame, X, sizeof X);
        std::memcpy(pl.frame + 3, Y, sizeof Y);
        std::memcpy(pl.frame + 6, Z, sizeof Z);
        std::memcpy(pl.location, L, 3 * sizeof(double));
        std::memcpy(pl.plane, Z, sizeof Z);
        // Chosen so that the location satisfies the equation; Z is of unit length, so plane[] is
        // normalised here.
        pl.plane[3] = -GK_DotProduct(3, Z, L);
        square_patch_iges_srf(f, &pl, extra);
        return GK_SUCCESS;
    }
    GK_IGES_ENTITY* e = MallocEntity(pDE, 0, nullptr);
    if (!e) return GK_OUT_OF_MEMORY;
    switch (type) {
    case 192:
    case 194: {
        GK_Frustrum& fr = e->frustrum;
        std::memcpy(fr.xform, place, sizeof place);
        fr.rx[0] = fr.ry[0] = r[0];
        if (type == 192) {
            fr.rx[1] = fr.ry[1] = r[0];
        } else {
            // The cone widens along its axis: the apex lies behind the
            // location.
            fr.height = -r[0] / std::tan(r[1] * 0.017453292519943295);
        }
        break;
    }
    case 196:
        std::memcpy(e->sphere.xform, place, sizeof place);
        e->sphere.radius = r[0];
        break;
    default:
        std::memcpy(e->torus.xform, place, sizeof place);
        e->torus.maj_radius = r[0];
        e->torus.min_radius = r[1];
        break;
    }
    return GK_SUCCESS;
}
