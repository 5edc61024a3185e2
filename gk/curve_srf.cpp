// curve_srf.cpp - extrusions, tensor products, revolutions and swings.
#include "gk/curve_srf.h"

#include <cmath>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "gk/circle.h"
#include "gk/error.h"
#include "gk/gk_alloc.h"
#include "gk/gkmath.h"
#include "gk/nurb.h"
#include "gk/scratch.h"
#include "gk/solve.h"
#include "gk/transfrm.h"

namespace {

// The library's standard test of a curve, spelled out for one input field
// so that the report names the field that failed.
#define GK_CURVE_CHECK(p)                                                                          \
    "!" #p "||!" #p "->knot||!" #p "->cv||" #p "->dim<1||" #p "->is_rat<0||" #p "->is_rat>1 ||" #p \
    "->order<2||" #p "->cv_count<" #p "->order"

// Tests only the pointers and counts; the knot values and weights are not looked at. On success
// the callers may read order + cv_count - 2 knots and cv_count rows of dim + is_rat doubles.
bool bad_curve(const GK_NURB* c)
{
    return !c || !c->knot || !c->cv || c->dim < 1 || c->is_rat < 0 || c->is_rat > 1 ||
           c->order < 2 || c->cv_count < c->order;
}

// Doubles in a count of items of `each` doubles, or 0 when the grid would
// hold more doubles than an int can index (offsets into CV grids are int
// arithmetic throughout the library): such a grid is refused as memory the
// library cannot have, before anything is allocated or written.
std::size_t checked_count(long long a, long long b, long long each)
{
    // Dividing the limit before each multiplication keeps the products in range. With a = b =
    // 50000, limit / b is 42949, so the grid is refused; 2 rows of 4 CVs with 4 doubles each give
    // 32.
    if (a <= 0 || b <= 0 || each <= 0) return 0;
    const long long limit = INT_MAX;
    if (a > limit / b) return 0;
    const long long ab = a * b;
    if (ab > limit / each) return 0;
    return static_cast<std::size_t>(ab * each);
}

// Gives each null array of the record a fresh block; on any failure the
// blocks taken here are released and the record is as it was.
bool take_arrays(GK_NURBSRF* s, std::size_t k0, std::size_t k1, std::size_t cv)
{
    // The new blocks stay in fresh until all of them exist, so a failure can release them without
    // having touched the record.
    double* fresh[3] = {nullptr, nullptr, nullptr};
    double** slot[3] = {&s->knot[0], &s->knot[1], &s->cv};
    const std::size_t size[3] = {k0, k1, cv};
    for (int i = 0; i < 3; ++i) {
        // An array the caller supplied is kept as it is, whatever its size, and its entry in fresh
        // stays null. A size of 0 for a missing array counts as a failed allocation.
        if (*slot[i]) continue;
        fresh[i] = size[i] ? static_cast<double*>(gk_alloc(size[i] * sizeof(double))) : nullptr;
        if (!fresh[i]) {
            for (double* f : fresh) gk_free(f);
            return false;
        }
    }
    for (int i = 0; i < 3; ++i)
        if (fresh[i]) *slot[i] = fresh[i];
    return true;
}

// The axis frame of revolve and swing; false when the points coincide.
bool axis_frame(const double* P0, const double* P1, GK_AXIS_FRAME* f)
{
    double D[3] = {P1[0] - P0[0], P1[1] - P0[1], P1[2] - P0[2]};
    const double len = GK_VectorLength(3, D);
    // Written as a negated comparison so that a NaN length is refused as well as a zero one,
    // before D is divided by it.
    if (!(len > 0.0)) return false;
    for (int i = 0; i < 3; ++i) {
        f->O[i] = P0[i];
        f->Z[i] = D[i] / len;
    }
    // X and Y are derived from Z, so Z has to be complete first. The scale of 1 set below stays
    // for a revolution; GK_SwingNurb puts its own value there.
    GK_GetPerpendicularVectors(f->Z, f->X, f->Y);
    f->scale = 1.0;
    return true;
}

}  // namespace

int GK_ExtrudeNurb(const GK_EXTRUDE_INPUT* pInput, GK_NURBSRF* pNurbSrf)
{
    if (!pNurbSrf) return GK_ILLEGAL("!pNurbSrf");
    if (!pInput) return GK_ILLEGAL("!pInput");
    const GK_NURB* prof = pInput->pProfileNurb;
    if (bad_curve(prof)) return GK_ILLEGAL(GK_CURVE_CHECK(pInput->pProfileNurb));
    if (prof->dim < 2 || prof->dim > 3)
        return GK_ILLEGAL("pInput->pProfileNurb->dim < 2 || pInput->pProfileNurb->dim > 3");
    // The length serves twice: it rejects a zero Direction and becomes the end of the knot range
    // across the two rows, so that parameter measures distance.
    const double len = GK_VectorLength(3, pInput->Direction);
    if (!(len > 0.0)) {
        GK_ERROR("GK_ExtrudeNurb: zero length Direction vector");
        return -1;
    }
    const int k = prof->order, n = prof->cv_count, r = prof->is_rat;
    const int cvdim = 3 + r, src = prof->dim + r;
    const std::size_t cv_size = checked_count(2, n, cvdim);
    // Knot vectors here hold order + cv_count - 2 values: direction 0, with order 2 and 2 CVs,
    // needs 2, and a cubic profile with 4 CVs needs 6. The record's other fields are written only
    // after this succeeds.
    if (!cv_size || !take_arrays(pNurbSrf, 2, static_cast<std::size_t>(k + n - 2), cv_size))
        return GK_OUT_OF_MEMORY;
    pNurbSrf->dim = 3;
    pNurbSrf->is_rat = r;
    pNurbSrf->order[0] = 2;
    pNurbSrf->order[1] = k;
    pNurbSrf->cv_count[0] = 2;
    pNurbSrf->cv_count[1] = n;
    pNurbSrf->knot[0][0] = 0.0;
    pNurbSrf->knot[0][1] = len;
    std::memmove(pNurbSrf->knot[1], prof->knot, (k + n - 2) * sizeof(double));
    double* row0 = pNurbSrf->cv;
    for (int j = 0; j < n; ++j) {
        const double* p = prof->cv + j * src;
        double* q = row0 + j * cvdim;
        q[0] = p[0];
        q[1] = p[1];
        // A 2-D rational CV (wx, wy, w) becomes (wx, wy, 0, w): the weight moves from index 2 to
        // index 3, which is why source and target have separate strides.
        q[2] = prof->dim == 3 ? p[2] : 0.0;
        if (r) q[3] = p[prof->dim];
    }
    double* row1 = row0 + n * cvdim;
    std::memcpy(row1, row0, n * cvdim * sizeof(double));
    // The second row starts as a copy of the first, weights included, and is then moved in place.
    // The rows are homogeneous when r is 1, so the call is given r along with the dimension.
    GK_TranslatePoints(pInput->Direction, 3, r, n, row1);
    return GK_SUCCESS;
}

int GK_TensorProduct(const GK_NURB* pNurb0, const GK_NURB* pNurb1, void* data,
                     GK_TENSOR_PRODUCT_FUNC callback, GK_NURBSRF* pNurbSrf)
{
    if (!pNurb0 || !pNurb1 || !callback || !pNurbSrf)
        return GK_ILLEGAL("!pNurb0 || !pNurb1 || !callback || !pNurbSrf");
    // The callback has to write exactly this many coordinates, so a caller with a fixed-size
    // callback sets dim beforehand, as the revolve and swing builders do with 3.
    const int dim = pNurbSrf->dim >= 1 ? pNurbSrf->dim : 3;
    const int rat = (pNurb0->is_rat || pNurb1->is_rat) ? 1 : 0;
    const int n0 = pNurb0->cv_count, n1 = pNurb1->cv_count;
    const int cvdim = dim + rat;
    const std::size_t cv_size = checked_count(n0, n1, cvdim);
    // The knot counts are tested while still int, since a negative one would turn into a huge size
    // in the casts that follow.
    if (!cv_size || pNurb0->order + n0 - 2 < 1 || pNurb1->order + n1 - 2 < 1 ||
        !take_arrays(pNurbSrf, static_cast<std::size_t>(pNurb0->order + n0 - 2),
                     static_cast<std::size_t>(pNurb1->order + n1 - 2), cv_size)) {
        GK_ERROR("GK_TensorProduct: Out of memory");
        return GK_OUT_OF_MEMORY;
    }
    // The callback writes Euclidean coordinates here, apart from the surface's CV grid, because
    // they may still have to be multiplied by the weight.
    GkScratch<8> point(static_cast<std::size_t>(dim));
    if (!point.ok()) {
        GK_ERROR("GK_TensorProduct: Out of memory");
        return GK_OUT_OF_MEMORY;
    }
    pNurbSrf->dim = dim;
    pNurbSrf->is_rat = rat;
    pNurbSrf->order[0] = pNurb0->order;
    pNurbSrf->order[1] = pNurb1->order;
    pNurbSrf->cv_count[0] = n0;
    pNurbSrf->cv_count[1] = n1;
    std::memmove(pNurbSrf->knot[0], pNurb0->knot, (pNurb0->order + n0 - 2) * sizeof(double));
    std::memmove(pNurbSrf->knot[1], pNurb1->knot, (pNurb1->order + n1 - 2) * sizeof(double));
    const int d0 = pNurb0->dim + pNurb0->is_rat, d1 = pNurb1->dim + pNurb1->is_rat;
    for (int i = 0; i < n0; ++i) {
        const double* P0 = pNurb0->cv + i * d0;
        const double w0 = pNurb0->is_rat ? P0[pNurb0->dim] : 1.0;
        // A zero weight gives the factor 0, so the division is avoided and a callback that
        // multiplies by it sees the origin instead of infinities.
        const double s0 = w0 != 0.0 ? 1.0 / w0 : 0.0;
        for (int j = 0; j < n1; ++j) {
            const double* P1 = pNurb1->cv + j * d1;
            const double w1 = pNurb1->is_rat ? P1[pNurb1->dim] : 1.0;
            const double s1 = w1 != 0.0 ? 1.0 / w1 : 0.0;
            // CVs of direction 1 lie next to each other. With n1 = 5 and cvdim = 4, CV (1, 2)
            // starts at double (1 * 5 + 2) * 4 = 28.
            double* out = pNurbSrf->cv + (static_cast<std::size_t>(i) * n1 + j) * cvdim;
            callback(data, s0, P0, s1, P1, point.get());
            // The product of the weights makes the surface separate into the two curves' rational
            // bases. An arc corner of weight 0.7071 and a profile CV of weight 1 store the point
            // times 0.7071, followed by 0.7071.
            const double w = w0 * w1;
            for (int c = 0; c < dim; ++c) out[c] = rat ? point[c] * w : point[c];
            if (rat) out[dim] = w;
        }
    }
    return GK_SUCCESS;
}

int GK_RevolveSurfacePoint(void* data, double s0, const double* P0, double s1, const double* P1,
                           double* out)
{
    const GK_AXIS_FRAME* f = static_cast<const GK_AXIS_FRAME*>(data);
    const double c = P0[0] * s0, s = P0[1] * s0;
    const double Q[3] = {P1[0] * s1 - f->O[0], P1[1] * s1 - f->O[1], P1[2] * s1 - f->O[2]};
    const double qx = GK_DotProduct(3, Q, f->X), qy = GK_DotProduct(3, Q, f->Y),
                 qz = GK_DotProduct(3, Q, f->Z);
    // This is the complex product (qx + i qy)(c + i s). The corner CV (1, 1) of a quarter arc
    // takes (2, 0) to (2, 2), where the tangents of the radius 2 circle meet; normalising (c, s)
    // would lose that.
    const double a = qx * c - qy * s, b = qx * s + qy * c;
    for (int i = 0; i < 3; ++i) out[i] = f->O[i] + a * f->X[i] + b * f->Y[i] + qz * f->Z[i];
    return 0;
}

int GK_SwingSurfacePoint(void* data, double s0, const double* P0, double s1, const double* P1,
                         double* out)
{
    const GK_AXIS_FRAME* f = static_cast<const GK_AXIS_FRAME*>(data);
    // T is taken relative to the axis origin, and its component along Z is not used, so the height
    // of the trajectory has no effect on the surface.
    const double T[3] = {P0[0] * s0 - f->O[0], P0[1] * s0 - f->O[1], P0[2] * s0 - f->O[2]};
    const double tx = GK_DotProduct(3, T, f->X), ty = GK_DotProduct(3, T, f->Y);
    const double Q[3] = {P1[0] * s1 - f->O[0], P1[1] * s1 - f->O[1], P1[2] * s1 - f->O[2]};
    const double qx = GK_DotProduct(3, Q, f->X), qy = GK_DotProduct(3, Q, f->Y),
                 qz = GK_DotProduct(3, Q, f->Z);
    // Angles across the axis add and distances multiply: with scale 1, Q at (2, 0) and T at (0, 3)
    // give (0, 6).
    const double a = f->scale * (qx * tx - qy * ty), b = f->scale * (qx * ty + qy * tx);
    for (int i = 0; i < 3; ++i) out[i] = f->O[i] + a * f->X[i] + b * f->Y[i] + qz * f->Z[i];
    return 0;
}

int GK_RevolveNurb(const GK_REVOLVE_INPUT* pInput, GK_NURBSRF* pNurbSrf)
{
    if (!pNurbSrf) return GK_ILLEGAL("!pNurbSrf");
    // Emptying the counts first means that a refused input leaves no stale sizes in the record;
    // its knot and cv pointers are kept for reuse.
    pNurbSrf->dim = pNurbSrf->is_rat = 0;
    pNurbSrf->order[0] = pNurbSrf->order[1] = 0;
    pNurbSrf->cv_count[0] = pNurbSrf->cv_count[1] = 0;
    if (!pInput) return GK_ILLEGAL("!pInput");
    const GK_NURB* prof = pInput->pProfileNurb;
    if (bad_curve(prof)) return GK_ILLEGAL(GK_CURVE_CHECK(pInput->pProfileNurb));
    if (prof->dim != 3) return GK_ILLEGAL("pInput->pProfileNurb->dim != 3");
    GK_AXIS_FRAME frame;
    if (!axis_frame(pInput->Point0, pInput->Point1, &frame)) {
        GK_ERROR("GK_RevolveNurb: Point0 = Point1");
        return GK_ILLEGAL_INPUT;
    }
    // The null array pointers make the arc builder allocate its own knots and CVs, which this
    // function has to release on each path after the call.
    GK_NURB arc{};
    double swept = 0.0;
    const double origin[3] = {0.0, 0.0, 0.0};
    // A unit circle about the origin makes each Euclidean arc CV the (c, s) factor that
    // GK_RevolveSurfacePoint expects. The results 0 and 1, arc and full circle, are both accepted.
    const int arc_rc =
        GK_NurbArcFromAngles(2, origin, 1.0, pInput->start_angle, pInput->end_angle, &swept, &arc);
    if (arc_rc < 0) {
        gk_free(arc.cv);
        gk_free(arc.knot);
        if (arc_rc == GK_OUT_OF_MEMORY) return GK_OUT_OF_MEMORY;
        GK_ERROR("GK_RevolveNurb: illegal angles");
        return -1;
    }
    double R = 0.0;
    for (int j = 0; j < prof->cv_count; ++j) {
        double d = 0.0;
        if (GK_DistanceToLine(frame.O, frame.Z, 3, prof->is_rat, prof->cv + j * (3 + prof->is_rat),
                              &d) == 0 &&
            d > R)
            R = d;
    }
    const bool on_axis = !(R > GK_SQRT_EPSILON);
    // The arc's knots are rescaled before the tensor product copies them. For R = 2 and a quarter
    // turn u runs over [0, pi]; with the profile on the axis R * swept would shrink the domain to
    // nothing, so the angle is used.
    GK_SetNurbDomain(0.0, on_axis ? swept : R * swept, &arc);
    pNurbSrf->dim = 3;
    const int rc = GK_TensorProduct(&arc, prof, &frame, GK_RevolveSurfacePoint, pNurbSrf);
    // The surface has its own copy of the arc's knots by now, so the arc can go before the result
    // is examined, on success and failure alike.
    gk_free(arc.cv);
    gk_free(arc.knot);
    if (rc != GK_SUCCESS) return rc;
    return on_axis ? 1 : 0;
}

int GK_SwingNurb(const GK_SWING_INPUT* pInput, GK_NURBSRF* pNurbSrf)
{
    if (!pNurbSrf) return GK_ILLEGAL("!pNurbSrf");
    pNurbSrf->dim = pNurbSrf->is_rat = 0;
    pNurbSrf->order[0] = pNurbSrf->order[1] = 0;
    pNurbSrf->cv_count[0] = pNurbSrf->cv_count[1] = 0;
    if (!pInput) return GK_ILLEGAL("!pInput");
    if (bad_curve(pInput->pProfileNurb)) return GK_ILLEGAL(GK_CURVE_CHECK(pInput->pProfileNurb));
    if (pInput->pProfileNurb->dim != 3) return GK_ILLEGAL("pInput->pProfileNurb->dim != 3");
    if (bad_curve(pInput->pTrajectoryNurb))
        return GK_ILLEGAL(GK_CURVE_CHECK(pInput->pTrajectoryNurb));
    // Both curves must be 3-D because GK_SwingSurfacePoint reads three coordinates from each CV
    // without knowing the curve's dimension.
    if (pInput->pTrajectoryNurb->dim != 3) return GK_ILLEGAL("pInput->pTrajectoryNurb->dim != 3");
    GK_AXIS_FRAME frame;
    if (!axis_frame(pInput->Point0, pInput->Point1, &frame)) {
        GK_ERROR("GK_SwingNurb: Point0 = Point1");
        return GK_ILLEGAL_INPUT;
    }
    // A scale of 0 stands for 1; taken literally it would collapse the whole surface onto the
    // axis.
    frame.scale = pInput->scale == 0.0 ? 1.0 : pInput->scale;
    pNurbSrf->dim = 3;
    return GK_TensorProduct(pInput->pTrajectoryNurb, pInput->pProfileNurb, &frame,
                            GK_SwingSurfacePoint, pNurbSrf);
}
