// kv_crv_ext.cpp: curve extensions by a length, up to a boundary and along
// a face, and the extrusion that stands in for a boundary curve.
#include "kv/construct/curve/kv_crv_ext.h"
#include "kv/construct/curve/kv_crv_split_x.h"
#include "kv/construct/curve/kv_crv_on_face.h"

#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/kv_convert.h"
#include "kv/construct/curve/kv_bs_trim.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/kv_frame.h"
#include "kv/construct/curve/kv_improve.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/curve/kv_reparam.h"
#include "kv/construct/surface/kv_srf_ruled.h"
#include "kv/object/curve/kv_bs_join.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

namespace {

// Builds the piece that prolongs an open curve past one end, or, along a face, the whole prolonged
// curve. kv_crv_extend hands each type to its own builder; the line and arc builders share the
// point, unit tangent and curvature read by end_frame. kv_crv_extend_to makes such a piece long
// enough to cross the boundary and keeps the portion next to the curve, with kv_crv_extrude_dir
// supplying a substitute boundary when asked. Finished objects pass through kv_frame_check, whose
// code becomes the return value.
constexpr double kMinLength = 1e-10;

// kv_delete takes the address of a KV_OB pointer, to which a T** does not convert, so the object
// goes through a base pointer. The caller's pointer ends up null, and dropping it again does
// nothing.
template <class T>
void drop(T** p)
{
    KV_OB* o = *p;
    if (o) kv_delete(&o);
    *p = nullptr;
}

// The check gets the object by address and *out is read back from that same pointer, so use *out
// afterwards and not `made`, which the check may have deleted.
template <class T>
int checked(T* made, T** out)
{
    KV_OB* ob = made;
    const int rc = kv_frame_check(&ob);
    *out = static_cast<T*>(ob);
    return rc;
}

// Point, unit tangent and curvature vector at the end, from the inner side.
int end_frame(KV_OB* crv, int end, double* dom, double* P, double* T, double* K)
{
    if (kv_domain(crv, dom) != 0) return -4;
    const double t = end ? dom[1] : dom[0];
    // K may be null, as kv_crv_ext_line passes it.
    return kv_eval1_tan_curv(t, crv, end ? -1 : 1, P, T, K) < 0 ? -5 : 0;
}

int dim_of(KV_OB* crv)
{
    return kv_dim(crv) == 2 ? 2 : 3;
}

// The segment from P along T (back along T at the start) of length d,
// its parameters continuing the domain at that end; null when no line.
KV_SPLINE* straight_ext(const double* P, const double* T, int n, double d, int end,
                        const double* dom)
{
    double E[3] = {};
    for (int k = 0; k < n; ++k) E[k] = end ? P[k] + d * T[k] : P[k] - d * T[k];
    // The line is built in the curve's own direction, so at the start it runs from the new point
    // to P. On a domain [2, 5] with d = 3 the end gives [5, 8] and the start [-1, 2], both at unit
    // speed.
    KV_SPLINE* line = end ? kv_bs_line(P, E, n) : kv_bs_line(E, P, n);
    if (line && (end ? kv_bs_reparam(line, dom[1], dom[1] + d)
                     : kv_bs_reparam(line, dom[0] - d, dom[0])))
        drop(&line);
    return line;
}

}  // namespace

int kv_crv_ext_line(KV_OB* crv, double d, int end, KV_SPLINE** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!crv) return -2;
    if (!(d > 0)) return -3;
    double dom[2], P[3] = {}, T[3] = {};
    const int rc = end_frame(crv, end, dom, P, T, nullptr);
    if (rc != 0) return rc;
    KV_SPLINE* line = straight_ext(P, T, dim_of(crv), d, end, dom);
    if (!line) return -6;
    return checked(line, out);
}

int kv_crv_extend_arc(KV_OB* crv, double L, int end, KV_SPLINE** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!crv || L == 0) return -2;
    if (!(L > kMinLength)) return -3;
    double dom[2], P[3] = {}, T[3] = {}, K[3] = {};
    if (end_frame(crv, end, dom, P, T, K) != 0) return -4;
    const int n = dim_of(crv);
    const double k = std::sqrt(K[0] * K[0] + K[1] * K[1] + K[2] * K[2]);
    // The curvature vector has length 1 / radius, so this is the angle the arc turns through.
    double a = L * k;
    KV_SPLINE* ext = nullptr;
    // A turn below the relative tolerance is no turn: the three points of
    // the arc would be collinear to rounding.
    if (a > kv_tol_rel) {
        if (a >= 2 * std::numbers::pi) return -8;
        // A negative angle walks the same circle backwards from P, where the extension at the
        // start lies.
        if (!end) a = -a;
        double M[3] = {}, E[3] = {};
        for (int i = 0; i < n; ++i) {
            // R leads from P to the centre of curvature and U is the tangent stretched to the
            // radius. With P = (0, 0), T = (1, 0) and K = (0, 0.5) the radius is 2, R = (0, 2) and
            // U = (2, 0); L = pi gives a = pi / 2, E = (2, 2) and M about (1.41, 0.59).
            const double R = K[i] / (k * k), U = T[i] / k;
            M[i] = P[i] + std::sin(a / 2) * U + (1 - std::cos(a / 2)) * R;
            E[i] = P[i] + std::sin(a) * U + (1 - std::cos(a)) * R;
        }
        int status = 0;
        // At the start the points go in as E, M, P, so that the arc arrives at P in the curve's
        // direction.
        ext = end ? kv_bs_arc_3pt(P, M, E, n, &status) : kv_bs_arc_3pt(E, M, P, n, &status);
        // Status 3 comes with an arc whose shoulder failed, so a non-null result alone is not
        // success.
        if (ext && status != 0) drop(&ext);
        if (ext && (end ? kv_bs_reparam(ext, dom[1], dom[1] + L)
                        : kv_bs_reparam(ext, dom[0] - L, dom[0])))
            drop(&ext);
        if (!ext) return -6;
    } else {
        ext = straight_ext(P, T, n, L, end, dom);
        if (!ext) return -7;
    }
    return checked(ext, out);
}

// Lengthens a copy of the end member past the domain, splits it at the old end and keeps the outer
// part. For a domain [0, 1], end speed 4 and L = 2 the step is 0.5: the copy grows to [0, 1.5] and
// the result covers [1, 1.5].
int kv_crv_extend_smooth(KV_OB* crv, double L, int end, KV_SPLINE** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!crv) return -2;
    if (!(L > kMinLength)) return -3;
    double dom[2];
    if (kv_domain(crv, dom) != 0) return -4;
    const double t = end ? dom[1] : dom[0];
    double P[3] = {}, D[3] = {};
    if ((end ? kv_eval1_1_left(t, crv, P, D) : kv_eval1_1(t, crv, P, D)) < 0) return -5;
    const double speed = std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]);
    if (!(speed > DBL_EPSILON)) return -6;
    // The step takes the end speed as constant, so the added piece is only about L long where the
    // speed changes.
    const double dt = L / speed;
    // The end member spline: the curve's first or last, else a converted copy.
    KV_OB* conv = nullptr;
    KV_SPLINE* member = nullptr;
    switch (kv_type(crv)) {
    case KV_SPLINE_ID:
        member = static_cast<KV_SPLINE*>(crv);
        break;
    case KV_CURVE_ID:
        member = static_cast<KV_CURVE*>(crv)->bs0;
        break;
    default:
        if (kv_convert_to_crv(crv, &conv) < 0 || !conv || kv_type(conv) != KV_CURVE_ID) {
            if (conv) kv_delete(&conv);
            return -9;
        }
        member = static_cast<KV_CURVE*>(conv)->bs0;
        break;
    }
    if (member && end) member = member->prev;
    KV_SPLINE* work = member ? reinterpret_cast<KV_SPLINE*>(kv_copy(member)) : nullptr;
    // member may point into the converted curve, which can therefore go only after the copy is
    // made.
    if (conv) kv_delete(&conv);
    if (!work) return -9;
    int rc = 0;
    KV_SPLINE* ext = nullptr;
    if (end) {
        if (kv_bs_trim_end(work, t + dt) != 1) {
            rc = -7;
        } else {
            // The split hands back the part before t and leaves the part after it in work. Getting
            // work itself back means nothing was split off, and it is then left to the drop below
            // so that it is not deleted twice.
            KV_SPLINE* before = kv_bs_split(work, t);
            if (!before || before == work) {
                rc = -9;
            } else {
                drop(&before);
                ext = work;
                work = nullptr;
            }
        }
    } else {
        if (kv_bs_trim_start(work, t - dt) != 1) {
            rc = -8;
        } else {
            ext = kv_bs_split(work, t);
            if (!ext || ext == work) {
                ext = nullptr;
                rc = -9;
            }
        }
    }
    drop(&work);
    if (rc != 0) return rc;
    return checked(ext, out);
}

int kv_crv_extend(KV_OB* crv, int type, double d, int end, KV_SPLINE** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!crv || d == 0) return -2;
    if (d < 0) return -3;
    if (type < 0 || type > 2) return -4;
    // Compared with 1 because errors are negative and would pass a plain truth test.
    if (kv_ob_is_open(crv) != 1) return -5;
    KV_SPLINE* ext = nullptr;
    switch (type) {
    case 0:
        if (kv_crv_ext_line(crv, d, end, &ext) != 0) return -6;
        break;
    case 1:
        if (kv_crv_extend_arc(crv, d, end, &ext) != 0) return -7;
        break;
    default:
        if (kv_crv_extend_smooth(crv, d, end, &ext) != 0) return -8;
        break;
    }
    return checked(ext, out);
}

namespace {

// The diagonal of the box holding both objects' boxes; 0 without boxes.
double joint_diagonal(KV_OB* a, KV_OB* b)
{
    KV_BOX* ba = kv_obj_box(a);
    KV_BOX* bb = kv_obj_box(b);
    if (!ba || !bb || !ba->min || !bb->min) return 0;
    const int na = kv_dim(a), nb = kv_dim(b);
    double s = 0;
    for (int k = 0; k < 3; ++k) {
        // A missing third coordinate counts as 0. A 2-D box (0, 0) to (1, 1) joined with a box (2,
        // 1, 0) to (3, 4, 0) spans 3 by 4 and gives 5.
        const double lo = std::min(k < na ? ba->min[k] : 0.0, k < nb ? bb->min[k] : 0.0);
        const double hi = std::max(k < na ? ba->max[k] : 0.0, k < nb ? bb->max[k] : 0.0);
        s += (hi - lo) * (hi - lo);
    }
    return std::sqrt(s);
}

}  // namespace

int kv_crv_extend_to(KV_OB* crv, KV_OB* bnd, int type, int end, const double* dir,
                     KV_CURVE** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!crv || !bnd) return -2;
    if (kv_ob_is_open(crv) != 1) return -3;
    KV_OB* conv = nullptr;
    if (kv_convert_to_crv(crv, &conv) < 0 || !conv || kv_type(conv) != KV_CURVE_ID) {
        if (conv) kv_delete(&conv);
        return -4;
    }
    KV_CURVE* copy = static_cast<KV_CURVE*>(conv);
    // The curve's end and the boundary both lie in the joint box, so a straight extension as long
    // as its diagonal reaches any point where its line meets the boundary. An arc that would turn
    // 2 pi or more over this length ends in -5.
    const double L = joint_diagonal(copy, bnd);
    kv_crv_set_start_t(0, copy);
    KV_SPLINE* bs = nullptr;
    const int ext_rc = L > 0 ? kv_crv_extend(copy, type, L, end, &bs) : -2;
    drop(&copy);
    if (ext_rc != 0) return -5;
    KV_CURVE* ext = kv_crv_from_bs(bs);
    if (!ext) {
        drop(&bs);
        return -5;
    }
    // The extension cut wherever the boundary meets it; when it does not
    // and a direction is given, the boundary extruded along it instead.
    KV_LIST* parts = nullptr;
    int xrc = kv_crv_split_at_x(ext, bnd, &parts);
    if (xrc != 0 && dir) {
        KV_OB* ruled = nullptr;
        // When the extrusion fails, for instance on a 2-D boundary, xrc keeps its error and the
        // call ends with -6.
        if (kv_crv_extrude_dir(bnd, dir, L, &ruled) == 0) xrc = kv_crv_split_at_x(ext, ruled, &parts);
        if (ruled) kv_delete(&ruled);
    }
    int rc = 0;
    KV_CURVE* part = nullptr;
    // A single portion means that nothing was cut, so the boundary was not met.
    if (xrc != 0 || !parts || parts->length < 2) rc = -6;
    if (rc == 0) {
        // The first portion runs from the curve's end to the nearest
        // crossing beyond it; at the start, the last portion.
        KV_OB* keep = end ? parts->link0->ob : parts->link0->prev->ob;
        // The portion is copied because deleting the list below takes its portions with it.
        KV_OB* cp = keep ? kv_copy(keep) : nullptr;
        if (!cp) rc = -5;
        part = static_cast<KV_CURVE*>(cp);
    }
    if (parts) {
        KV_OB* o = parts;
        kv_delete(&o);
    }
    drop(&ext);
    if (rc != 0) return rc;
    return checked(part, out);
}

int Kv_extend_crv_face_bnd(KV_OB* crv, KV_OB* face, int ends, KV_CURVE** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!crv || !face) return -2;
    if (kv_ob_is_open(crv) != 1) return -3;
    if (ends < 0 || ends > 2) ends = 2;
    const double tol = kv_tol_coarse;
    KV_OB* conv = nullptr;
    if (kv_convert_to_crv(crv, &conv) < 0 || !conv || kv_type(conv) != KV_CURVE_ID) {
        if (conv) kv_delete(&conv);
        return -4;
    }
    KV_CURVE* result = static_cast<KV_CURVE*>(conv);
    KV_FACE* f = nullptr;
    if (kv_convert_to_face(face, &f) < 0 || !f) {
        drop(&f);
        drop(&result);
        return -5;
    }
    // One error flag for both ends: an error at the start fails the end
    // as well, and an error anywhere (the heap, a failed face-face run)
    // fails the call: a curve extended at one end only because the other
    // ran out of memory is no answer.
    int err = 0;
    bool start_failed = false, end_failed = false;
    if (ends != 1) {
        int st = 0;
        start_failed = kv_crv_extend_on_face(f, &result, 0, tol, &st) != 0;
        if (st != 0) err = st;
        start_failed = start_failed || err != 0;
    }
    if (ends != 0) {
        int st = 0;
        // This run starts from whatever the run at the start left in result, so both extensions
        // end up in one curve.
        end_failed = kv_crv_extend_on_face(f, &result, 1, tol, &st) != 0;
        if (st != 0) err = st;
        end_failed = end_failed || err != 0;
    }
    drop(&f);
    // With one end asked for, an end that merely could not be extended is no error: the curve goes
    // out as it stands with code 0.
    if (err != 0 || (ends == 2 && start_failed && end_failed)) {
        drop(&result);
        return -6;
    }
    return checked(result, out);
}

int kv_crv_extrude_dir(KV_OB* crv, const double* V, double x, KV_OB** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!crv || !V || kv_dim(crv) != 3) return -2;
    const double len = std::sqrt(V[0] * V[0] + V[1] * V[1] + V[2] * V[2]);
    if (!(std::fabs(x) > kv_tol_dist) || !(len > 0)) return -3;
    const double U[3] = {V[0] / len, V[1] / len, V[2] / len};
    KV_SPLINE* bs = nullptr;
    if (kv_convert_to_bs(crv, &bs) < 0 || !bs) {
        drop(&bs);
        return -4;
    }
    kv_bs_improve(bs, 1, 1, 1, kv_tol_dist);
    // h sets only the v range while x, sign included, sets the geometry, so a very short sweep
    // still gets a parameter range of some width.
    const double h = std::max(std::fabs(x), 10 * kv_tol_coarse);
    KV_SURFACE* srf = kv_srf_extrude(bs, U, x, 0, h);
    drop(&bs);
    if (!srf) return -5;
    KV_OB* ob = srf;
    if (kv_is_g1(ob) != 1) {
        // The shell maker gets the surface by address; whatever it leaves in ob is still owned
        // here and is deleted.
        KV_SHELL* sh = kv_shell_from_srf(&ob);
        if (ob) kv_delete(&ob);
        if (!sh) return -5;
        ob = sh;
    }
    const int rc = kv_frame_check(&ob);
    *out = ob;
    return rc;
}
