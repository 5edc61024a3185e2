// iges_crv.cpp - the curve entities (arcs, composites, conics, copious
// data, parametric and rational B-spline curves, offset curves) and the
// knot-vector fix, check and repair the spline entities share.
#include <cmath>
#include <cstring>

#include "gk/array.h"
#include "gk/error.h"
#include "gk/gk_alloc.h"
#include "gk/gkmath.h"
#include "gk/iges/iges_read.h"
#include "gk/knot.h"
#include "gk/nurb_knot.h"

namespace {

// Room for a GK_NURB and its arrays inside a record's variable data, each
// part aligned for doubles.
constexpr size_t NURB_BYTES_IGES_CRV = (sizeof(GK_NURB) + 15) / 16 * 16;

// Sets the two array pointers and nothing else: dim, is_rat, order and cv_count are left for the
// reader to fill in once its arrays are complete. Control points come first, the knots directly
// behind the cv_room points. Both arrays lie inside the record's own block, so they go with the
// entity and must not be freed one by one.
GK_NURB* nurb_in_block_iges_crv(void* extra, int cvdim, int cv_room, int knot_room)
{
    auto* base = static_cast<unsigned char*>(extra);
    auto* n = reinterpret_cast<GK_NURB*>(base);
    n->cv = reinterpret_cast<double*>(base + NURB_BYTES_IGES_CRV);
    n->knot = n->cv + static_cast<size_t>(cvdim) * cv_room;
    (void)knot_room;
    return n;
}

// Size of the block that nurb_in_block_iges_crv carves up; the two must be called with the same
// cvdim and cv_room, or the knots land outside their room. The 64-bit room arguments keep the
// product cvdim * cv_room out of int arithmetic.
size_t nurb_bytes_iges_crv(int cvdim, int64_t cv_room, int64_t knot_room)
{
    return NURB_BYTES_IGES_CRV + sizeof(double) * static_cast<size_t>(cvdim * cv_room + knot_room);
}

// The curve's dimension: 2 under entity use flag 5 (2-D parametric).
int curve_dim_iges_crv(const GK_IGES_DE* pDE) { return GK_IGES_EntityUse(pDE) == 5 ? 2 : 3; }

// Fails the reader after its record was made: the entry keeps nothing.
int drop_iges_crv(GK_IGES_DE* pDE, int rc)
{
    // For use after MallocEntity has succeeded. Failures before that point return their code
    // directly, as there is no record yet to give back.
    GK_IGESR_FreeEntity(pDE);
    return rc;
}

// 112/114 breakpoints: an empty one is the previous plus 1, the first 0.
int read_breakpoints_iges_crv(IgesParams& p, int count, double* t)
{
    for (int i = 0; i < count; ++i) {
        // The default is set before the read and survives an empty field: the fields empty, 5,
        // empty give 0, 5, 6.
        double v = i == 0 ? 0.0 : t[i - 1] + 1.0;
        const int rc = p.opt_real(&v);
        if (rc != 0) return rc;
        t[i] = v;
    }
    return 0;
}

}  // namespace

// ------------------------------------------------------------- knot vectors

int igesr_fix_knots(int order, int n, double* k)
{
    // Knot vectors here hold order + n - 2 values, without the extra knot at either end. The
    // curve's domain runs from k[order - 2] to k[n - 1], and those two values steer all the
    // clamping below. Needs order >= 2 and n >= order.
    const int count = order + n - 2;
    const double t0 = k[order - 2], t1 = k[n - 1];
    for (int i = 0; i <= order - 3; ++i)
        if (k[i] > t0) k[i] = t0;
    // Interior knots are forced into the domain. If t1 lies below t0, the second test wins and
    // they all become t1; the pass over neighbours then pulls k[order - 2] down to t1 as well, so
    // a reversed domain ends up empty and is refused by the return.
    for (int i = order - 1; i <= n - 1; ++i) {
        if (k[i] < t0) k[i] = t0;
        if (k[i] > t1) k[i] = t1;
    }
    for (int i = n; i < count; ++i)
        if (k[i] < t1) k[i] = t1;
    // Of a pair out of order the earlier knot gives way: 0 3 2 4 becomes 0 2 2 4.
    for (int i = 0; i + 1 < count; ++i)
        if (k[i] > k[i + 1]) k[i] = k[i + 1];
    return k[order - 2] == k[n - 1] ? GK_UNEXPECTED_VALUE : 0;
}

// Returns 0 or a negative code naming the first rule broken: too few control points, an empty
// first span, an empty last span, an empty domain, a decreasing knot, or an interior knot repeated
// order times. The comparisons are negated so that a NaN in the span tests fails as well.
int igesr_check_knots(int order, int n, const double* k)
{
    if (n < order) return -2;
    if (!(k[order - 1] > k[order - 2])) return -3;
    if (!(k[n - 2] < k[n - 1])) return -4;
    if (!(k[n - 1] > k[order - 2])) return -5;
    const int count = order + n - 2;
    for (int i = 1; i < count; ++i)
        if (k[i] < k[i - 1]) return -6;
    // Knots j - order + 1 to j are order values in a row; with the sequence nondecreasing, equal
    // ends mean all of them are equal, which would break the curve in two.
    for (int j = 2 * order - 2; j < n - 1; ++j)
        if (k[j] == k[j - order + 1]) return -7;
    return 0;
}

// Edits the curve in place until igesr_check_knots accepts it, then trims it to the part of [a, b]
// inside its domain. cv_count, order, dim and is_rat must already be set. A nonzero result is the
// check's negative code or the trim's failure, and the curve may by then be partly changed.
int igesr_repair_knots(double a, double b, GK_NURB* c)
{
    const int order = c->order;
    const size_t cvdim = static_cast<size_t>(c->dim + c->is_rat);
    double* k = c->knot;
    double* cv = c->cv;
    int n = c->cv_count;
    // An empty first span means the first control point has no influence on the domain, so it goes
    // together with the first knot. With order 3 and knots 0 0 0 1 1, four points become three and
    // the knots 0 0 1 1. At the far end lowering n is enough, since nothing lies behind the
    // dropped values.
    while (n >= order && !(k[order - 1] > k[order - 2])) {
        std::memmove(cv, cv + cvdim, sizeof(double) * cvdim * static_cast<size_t>(n - 1));
        std::memmove(k, k + 1, sizeof(double) * static_cast<size_t>(order + n - 3));
        --n;
    }
    while (n >= order && !(k[n - 2] < k[n - 1])) --n;
    // j stays put after a removal, so a knot repeated more than order times is thinned again at
    // the same place. With order 3, n = 6 and knots 0 0 1 1 1 2 2, j = 4 matches k[2]: control
    // point 2 and one knot 1 go, leaving five points and 0 0 1 1 2 2.
    for (int j = 2 * order - 2; j < n - 1;) {
        if (k[j] != k[j - order + 1]) {
            ++j;
            continue;
        }
        // A break of full multiplicity: one copy and the control point
        // ending the piece before it go.
        const int i = j - order + 1;
        std::memmove(cv + cvdim * i, cv + cvdim * (i + 1), sizeof(double) * cvdim * static_cast<size_t>(n - i - 1));
        std::memmove(k + j, k + j + 1, sizeof(double) * static_cast<size_t>(order + n - 3 - j));
        --n;
    }
    // The count is stored before the check and the trims, because GK_TrimNurb works from the curve
    // itself.
    c->cv_count = n;
    const int rc = igesr_check_knots(order, n, k);
    if (rc != 0) return rc;
    const double t0 = k[order - 2], t1 = k[n - 1];
    if (a < t0) a = t0;
    if (b > t1) b = t1;
    // A requested range that is empty, reversed or wholly outside the domain is ignored, and the
    // curve stays whole.
    if (!(a < b)) return 0;
    if (a > t0) {
        const int r = GK_TrimNurb(a, 1, c);
        if (r != 0) return r;
    }
    if (b < t1) {
        const int r = GK_TrimNurb(b, -1, c);
        if (r != 0) return r;
    }
    return 0;
}

// The forms accepted for type 106 must stay the same as those for which igesr_read_copious builds
// a curve; its other forms yield bare points.
bool igesr_is_curve_entry(const GK_IGES_DE* de)
{
    switch (de->type) {
    case 100: case 102: case 104: case 110: case 112: case 126: case 130: return true;
    case 106: return de->form == 11 || de->form == 12 || de->form == 63;
    default: return false;
    }
}

// ------------------------------------------------------------------ readers

int igesr_read_arc(GK_IGESR_FILE* f, GK_IGES_DE* pDE)
{
    IgesParams p(f);
    // Order in the record: zt, then x and y of center, start and end. All seven are read before
    // the record is made, so a failed read leaves nothing to undo. The values are stored as they
    // come; no curve is built here.
    double v[7];
    const int rc = p.req_reals(7, v);
    if (rc != 0) return rc;
    GK_IGES_ENTITY* e = MallocEntity(pDE, 0, nullptr);
    if (!e) return GK_OUT_OF_MEMORY;
    e->arc.zt = v[0];
    std::memcpy(e->arc.center, v + 1, sizeof e->arc.center);
    std::memcpy(e->arc.start, v + 3, sizeof e->arc.start);
    std::memcpy(e->arc.end, v + 5, sizeof e->arc.end);
    return GK_SUCCESS;
}

int igesr_read_composite(GK_IGESR_FILE* f, GK_IGES_DE* pDE)
{
    IgesParams p(f);
    int n = 0;
    int rc = p.req_int(&n);
    if (rc != 0) return rc;
    // The count is held against the values left before it sizes the allocation, so a wild number
    // cannot ask for a huge block.
    if (n < 1 || n > igesr_values_left(f)) return GK_UNEXPECTED_VALUE;
    void* extra = nullptr;
    GK_IGES_ENTITY* e = MallocEntity(pDE, sizeof(int) * static_cast<size_t>(n), &extra);
    if (!e) return GK_OUT_OF_MEMORY;
    e->composite.count = n;
    e->composite.members = static_cast<int*>(extra);
    // The member entries are stored as pointer values, in file order; a failure partway drops the
    // whole record, including members already read.
    for (int i = 0; i < n; ++i)
        if ((rc = p.req_pointer(&e->composite.members[i])) != 0) return drop_iges_crv(pDE, rc);
    return GK_SUCCESS;
}

int igesr_read_conic(GK_IGESR_FILE* f, GK_IGES_DE* pDE)
{
    IgesParams p(f);
    // Six coefficients A to F, then zt at index 6, the start point at 7 and the end point at 9.
    double v[11];
    const int rc = p.req_reals(11, v);
    if (rc != 0) return rc;
    GK_IGES_ENTITY* e = MallocEntity(pDE, 0, nullptr);
    if (!e) return GK_OUT_OF_MEMORY;
    std::memcpy(e->conic.coefficient, v, sizeof e->conic.coefficient);
    e->conic.zt = v[6];
    std::memcpy(e->conic.start, v + 7, sizeof e->conic.start);
    std::memcpy(e->conic.end, v + 9, sizeof e->conic.end);
    return GK_SUCCESS;
}

// Reads a list of points into one of two shapes. Forms 1, 2 and 3 keep count and points, plus
// vectors for form 3 with ip 3; forms 11, 12 and 63 become a degree-1 curve and leave count and
// points unset here. Other forms are not supported.
int igesr_read_copious(GK_IGESR_FILE* f, GK_IGES_DE* pDE)
{
    const int form = pDE->form;
    const bool curve = form == 11 || form == 12 || form == 63;
    if (!curve && form != 1 && form != 2 && form != 3) return GK_NOT_SUPPORTED;
    IgesParams p(f);
    int ip = 0, n = 0;
    int rc = p.req_int(&ip);
    if (rc == 0) rc = p.req_int(&n);
    if (rc != 0) return rc;
    if (ip < 1 || ip > 3 || n < 1) return GK_UNEXPECTED_VALUE;
    // Values per point: x y, x y z, or x y z with a three-part vector. Ten points with ip 3 need
    // 60 values.
    const int per = ip == 1 ? 2 : (ip == 2 ? 3 : 6);
    if (int64_t{per} * n > igesr_values_left(f)) return GK_UNEXPECTED_VALUE;
    const int dim = curve_dim_iges_crv(pDE);
    double zt = 0.0;
    if (ip == 1 && (rc = p.opt_real(&zt)) != 0) return rc;

    const bool vectors = form == 3 && ip == 3;
    // Curve forms: one more point for the closing one of form 63, and the
    // knots after the points.
    const int room = n + 1;
    size_t bytes = sizeof(double) * static_cast<size_t>(dim) * room * (vectors ? 2 : 1);
    if (curve) bytes = nurb_bytes_iges_crv(dim, room, room);
    void* extra = nullptr;
    GK_IGES_ENTITY* e = MallocEntity(pDE, bytes, &extra);
    if (!e) return GK_OUT_OF_MEMORY;
    GK_NURB* c = nullptr;
    double* points = nullptr;
    double* vecs = nullptr;
    if (curve) {
        c = nurb_in_block_iges_crv(extra, dim, room, room);
        e->copious.curve = c;
        points = c->cv;
    } else {
        points = static_cast<double*>(extra);
        e->copious.count = n;
        e->copious.points = points;
        if (vectors) e->copious.vectors = vecs = points + static_cast<size_t>(dim) * n;
    }
    for (int i = 0; i < n; ++i) {
        // With ip 1 just x and y are read, so z keeps the shared zt. In dimension 2 the copy below
        // leaves z behind.
        double v[6] = {0, 0, zt, 0, 0, 0};
        if ((rc = p.req_reals(ip == 1 ? 2 : 3, v)) != 0) return drop_iges_crv(pDE, rc);
        // The vector is read even when it is not kept, so that the next point starts at the right
        // value.
        if (ip == 3 && (rc = p.req_reals(3, v + 3)) != 0) return drop_iges_crv(pDE, rc);
        std::memcpy(points + static_cast<size_t>(dim) * i, v, sizeof(double) * dim);
        if (vecs) std::memcpy(vecs + static_cast<size_t>(dim) * i, v + 3, sizeof(double) * dim);
    }
    if (!curve) return GK_SUCCESS;

    // A degree-1 curve through the points, knots 0, 1, 2, ...
    int count = n;
    double* last = points + static_cast<size_t>(dim) * (n - 1);
    // Ends that nearly meet are made exactly equal, so the curve closes without a gap. Otherwise
    // form 63 gets a copy of its first point in the spare slot: four corners become five points
    // with knots 0 to 4.
    if (GK_PointsWithinTolerance(dim, last, points, GK_EPSILON)) {
        std::memcpy(last, points, sizeof(double) * dim);
    } else if (form == 63) {
        std::memcpy(points + static_cast<size_t>(dim) * n, points, sizeof(double) * dim);
        ++count;
    }
    double* knot = points + static_cast<size_t>(dim) * room;
    for (int i = 0; i < count; ++i) knot[i] = i;
    // Drops points that coincide with the last one kept, compacting in place; kept never exceeds
    // i, so no unread point is overwritten. Survivors keep their original parameter: A A B C gives
    // knots 0 2 3, and A B C C gives 0 1 3.
    int kept = 1;
    for (int i = 1; i < count; ++i) {
        double* prev = points + static_cast<size_t>(dim) * (kept - 1);
        const double* cur = points + static_cast<size_t>(dim) * i;
        if (GK_PointsWithinTolerance(dim, cur, prev, GK_EPSILON)) {
            if (i < count - 1) continue;
            // The last point stays: the earlier one of the pair goes.
            std::memcpy(prev, cur, sizeof(double) * dim);
            knot[kept - 1] = knot[i];
            continue;
        }
        std::memmove(points + static_cast<size_t>(dim) * kept, cur, sizeof(double) * dim);
        knot[kept] = knot[i];
        ++kept;
    }
    // One control point is no curve any routine accepts.
    if (kept < 2) return drop_iges_crv(pDE, GK_UNEXPECTED_VALUE);
    c->dim = dim;
    c->is_rat = 0;
    c->order = 2;
    c->cv_count = kept;
    if ((rc = GK_RemoveRedundantKnots(c)) != 0) return drop_iges_crv(pDE, rc);
    return GK_SUCCESS;
}

// Turns a piecewise polynomial into one B-spline curve: each segment's power coefficients become
// Bezier points, and each breakpoint is repeated d times so that neighbouring segments share one
// point. The knot fix and repair then remove the surplus at the end.
int igesr_read_spline_curve(GK_IGESR_FILE* f, GK_IGES_DE* pDE)
{
    IgesParams p(f);
    int ctype = -1, ndim = 0, n = 0;
    double h = 0.0;
    int rc = p.opt_int(&ctype);
    if (rc == 0) rc = p.opt_real(&h);
    if (rc == 0) rc = p.opt_int(&ndim);
    if (rc == 0) rc = p.req_int(&n);
    if (rc != 0) return rc;
    if (n < 1 || int64_t{n} + 1 > igesr_values_left(f)) return GK_UNEXPECTED_VALUE;
    // Types 1 and 2 give degree 1 and 2; every other value, an empty field included, is treated as
    // cubic.
    const int order = ctype == 1 ? 2 : (ctype == 2 ? 3 : 4);
    const int d = order - 1;
    const int dim = curve_dim_iges_crv(pDE);
    // Sized by (n + 1) breakpoints of d knots. Two cubic segments give 9 points and 11 knots; the
    // segments fill 2 * 3 + 1 = 7 points, and igesr_repair_knots drops the other two because their
    // spans are empty.
    const int cv_count = (n + 1) * d;
    const int knot_count = order + cv_count - 2;
    // The breakpoints stay after the knots.
    void* extra = nullptr;
    GK_IGES_ENTITY* e =
        MallocEntity(pDE, nurb_bytes_iges_crv(dim, cv_count, int64_t{knot_count} + n + 1), &extra);
    if (!e) return GK_OUT_OF_MEMORY;
    GK_NURB* c = nurb_in_block_iges_crv(extra, dim, cv_count, knot_count);
    e->spline.curve = c;
    // Breakpoints sit behind the knots, so filling and repairing the knots does not disturb them.
    double* t = c->knot + knot_count;
    if ((rc = read_breakpoints_iges_crv(p, n + 1, t)) != 0) return drop_iges_crv(pDE, rc);
    double m[16];
    GK_GetPowerToBezierMatrix(d, m);
    for (int i = 0; i < n; ++i) {
        double coef[12] = {0};
        // Twelve coefficients are taken whatever the degree or dimension, four per axis; those
        // above degree d, and z in dimension 2, are read and ignored.
        if ((rc = p.opt_reals(12, coef)) != 0) return drop_iges_crv(pDE, rc);
        const double len = t[i + 1] - t[i];
        for (int axis = 0; axis < dim; ++axis) {
            double a[4];
            double scale = 1.0;
            // Scaling coefficient k by len to the power k moves the segment to a parameter from 0
            // to 1, as the Bezier form needs. For 1 + 2s + 3s^2 with len 2, a is 1, 4, 12 and the
            // quadratic's points are 1, 3, 17; 17 is also the value at s = 2.
            for (int k = 0; k < 4; ++k, scale *= len) a[k] = coef[4 * axis + k] * scale;
            for (int r = 0; r <= d; ++r) {
                double s = 0.0;
                for (int k = 0; k <= d; ++k) s += m[4 * r + k] * a[k];
                // Row d of one segment and row 0 of the next fall on the same point; the later
                // segment overwrites it, so the joint takes the next segment's start.
                c->cv[static_cast<size_t>(i * d + r) * dim + axis] = s;
            }
        }
    }
    bool terminal = false;
    if ((rc = p.goes_on(&terminal)) != 0) return drop_iges_crv(pDE, rc);
    if (terminal) {
        double tp[9] = {0};
        if ((rc = p.opt_reals(9, tp)) != 0) return drop_iges_crv(pDE, rc);
        double* lastcv = c->cv + static_cast<size_t>(cv_count - 1) * dim;
        lastcv[0] = tp[0];
        lastcv[1] = tp[4];
        if (dim == 3) lastcv[2] = tp[8];
    }
    // A curve declared planar takes the z of its first control point throughout.
    if (ndim == 2 && dim == 3)
        for (int i = 1; i < cv_count; ++i) c->cv[3 * static_cast<size_t>(i) + 2] = c->cv[2];
    // Each breakpoint d times; the knots after them are raised by the fix.
    for (int i = 0; i <= n; ++i)
        for (int r = 0; r < d; ++r) c->knot[i * d + r] = t[i];
    c->dim = dim;
    c->is_rat = 0;
    c->order = order;
    c->cv_count = cv_count;
    const double a = t[0], b = t[n];
    // The fix must come first: the repair finds empty spans and repeated knots by comparing
    // values, which relies on a nondecreasing sequence.
    if ((rc = igesr_fix_knots(order, cv_count, c->knot)) != 0) return drop_iges_crv(pDE, rc);
    if ((rc = igesr_repair_knots(a, b, c)) != 0) return drop_iges_crv(pDE, rc);
    if ((rc = GK_RemoveRedundantKnots(c)) != 0) return drop_iges_crv(pDE, rc);
    return GK_SUCCESS;
}

int igesr_read_bspline_curve(GK_IGESR_FILE* f, GK_IGES_DE* pDE)
{
    IgesParams p(f);
    int k = 0, m = 0, prop[4] = {0, 0, 0, 0};
    int rc = p.req_int(&k);
    if (rc == 0) rc = p.req_int(&m);
    for (int i = 0; i < 4 && rc == 0; ++i) rc = p.opt_int(&prop[i]);
    if (rc != 0) return rc;
    if (k < 1 || m < 1 || k < m) return GK_UNEXPECTED_VALUE;
    // The evaluators' scratch is sized by the largest order.
    if (m + 1 > GK_MAX_ORDER) return GK_UNEXPECTED_VALUE;
    const int64_t cvs = int64_t{k} + 1;
    // Counts k + m + 2 knots and three coordinates per control point; the weights are left out of
    // the sum. With k = 3 and m = 3 that is 8 + 12 = 20 values.
    if (2 + int64_t{k} + m + 3 * cvs > igesr_values_left(f)) return GK_UNEXPECTED_VALUE;
    const int order = m + 1, n = k + 1, dim = curve_dim_iges_crv(pDE);
    const int knot_count = k + m;
    // Room is made for a weight column in any case, because whether the curve is rational is not
    // settled until the weights are read.
    const int room_dim = dim + 1;
    void* extra = nullptr;
    GK_IGES_ENTITY* e = MallocEntity(pDE, nurb_bytes_iges_crv(room_dim, n, knot_count), &extra);
    if (!e) return GK_OUT_OF_MEMORY;
    GK_NURB* c = nurb_in_block_iges_crv(extra, room_dim, n, knot_count);
    e->bspline.curve = c;
    // The record holds one more knot at each end than the curve stores, so the first and last are
    // read and thrown away.
    double dropped = 0.0;
    if ((rc = p.req_real(&dropped)) != 0 || (rc = p.req_reals(knot_count, c->knot)) != 0 ||
        (rc = p.req_real(&dropped)) != 0)
        return drop_iges_crv(pDE, rc);
    if ((rc = igesr_fix_knots(order, n, c->knot)) != 0) return drop_iges_crv(pDE, rc);
    bool rational = prop[2] != 1;
    double* w = c->cv;  // the weights first go where the last column will be
    for (int i = 0; i < n; ++i) {
        double v = 1.0;
        if ((rc = p.opt_real(&v)) != 0) return drop_iges_crv(pDE, rc);
        w[static_cast<size_t>(i) * room_dim + dim] = v;
    }
    if (rational) {
        // Equal weights cancel out, so such a curve is stored as a plain polynomial one even if
        // the record calls it rational.
        bool equal = true;
        for (int i = 1; i < n && equal; ++i) equal = w[static_cast<size_t>(i) * room_dim + dim] == w[dim];
        rational = !equal;
    }
    const int cvdim = dim + (rational ? 1 : 0);
    for (int i = 0; i < n; ++i) {
        double v[3];
        if ((rc = p.req_reals(3, v)) != 0) return drop_iges_crv(pDE, rc);
        // The weight is fetched before the point is written. Without weights the points close up
        // from stride dim + 1 to dim: in dimension 3, point i fills slots 3i to 3i + 2, while the
        // next weight waits at 4i + 7. Rational points are stored multiplied by their weight.
        const double wi = c->cv[static_cast<size_t>(i) * room_dim + dim];
        double* out = c->cv + static_cast<size_t>(i) * cvdim;  // never ahead of the weights still unread
        for (int a = 0; a < dim; ++a) out[a] = rational ? wi * v[a] : v[a];
        if (rational) out[dim] = wi;
    }
    const double t0 = c->knot[order - 2], t1 = c->knot[n - 1];
    // The domain is the default, so empty range fields ask for the whole curve.
    double range[2] = {t0, t1};
    if ((rc = p.opt_reals(2, range)) != 0) return drop_iges_crv(pDE, rc);
    c->dim = dim;
    c->is_rat = rational ? 1 : 0;
    c->order = order;
    c->cv_count = n;
    // Repair runs when the knots fail the check or the range starts or ends inside the domain. On
    // [0, 1] a range of 0.25 to 1 trims the curve; -1 to 2 by itself changes nothing.
    if (igesr_check_knots(order, n, c->knot) != 0 || range[0] > t0 || range[1] < t1)
        if ((rc = igesr_repair_knots(range[0], range[1], c)) != 0) return drop_iges_crv(pDE, rc);
    if ((rc = GK_RemoveRedundantKnots(c)) != 0) return drop_iges_crv(pDE, rc);
    // The plane normal is read but not kept. A record that stops before it is accepted, while a
    // failed read still drops the entry.
    if (prop[0]) {
        bool more = false;
        double normal[3];
        if ((rc = p.goes_on(&more)) != 0 || (more && (rc = p.opt_reals(3, normal)) != 0))
            return drop_iges_crv(pDE, rc);
    }
    return GK_SUCCESS;
}

// Stores the offset's definition without building a curve. All checks come before the record is
// made, so the failures need no cleanup.
int igesr_read_offset_curve(GK_IGESR_FILE* f, GK_IGES_DE* pDE)
{
    IgesParams p(f);
    int v[5];
    int rc = 0;
    for (int i = 0; i < 5 && rc == 0; ++i) rc = p.req_int(&v[i]);
    double r[9];
    if (rc == 0) rc = p.req_reals(9, r);
    if (rc != 0) return rc;
    const int type = v[1];
    if (!igesr_names(f, v[0]) || type < 1 || type > 3) return GK_UNEXPECTED_VALUE;
    // The function curve and its coordinate matter for type 3 alone, and the taper type from type
    // 2 up. For other types these fields are stored unchecked, so look at offset_type before using
    // them.
    if (type == 3 && (!igesr_names(f, v[2]) || v[3] < 1 || v[3] > 3)) return GK_UNEXPECTED_VALUE;
    if (type >= 2 && v[4] != 1 && v[4] != 2) return GK_UNEXPECTED_VALUE;
    double normal[3];
    // The normal is kept at unit length; one that cannot be normalized fails the entry.
    if (GK_UnitVector(3, r + 4, normal) != 0) return GK_UNEXPECTED_VALUE;
    // Written as a negation so that a NaN bound is refused along with an empty or reversed range.
    if (!(r[7] < r[8])) return GK_UNEXPECTED_VALUE;
    GK_IGES_ENTITY* e = MallocEntity(pDE, 0, nullptr);
    if (!e) return GK_OUT_OF_MEMORY;
    GK_IGES_OFFSET_CURVE& o = e->offset_curve;
    o.base_curve = v[0];
    o.offset_type = type;
    o.function = v[2];
    o.function_coordinate = v[3];
    o.taper_type = v[4];
    o.d1 = r[0];
    o.td1 = r[1];
    o.d2 = r[2];
    o.td2 = r[3];
    o.t1 = r[7];
    o.t2 = r[8];
    std::memcpy(o.normal, normal, sizeof normal);
    return GK_SUCCESS;
}
