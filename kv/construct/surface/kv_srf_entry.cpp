// kv_srf_entry.cpp: the surface entry points of the construction commands.
#include "kv/construct/surface/kv_srf_entry.h"

#include <cmath>
#include <utility>

#include "kv/construct/curve/kv_line.h"
#include "kv/construct/curve/kv_reparam.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/kv_convert.h"
#include "kv/construct/kv_frame.h"
#include "kv/construct/split/kv_split_face.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/surface/kv_srf_coons.h"
#include "kv/construct/surface/kv_srf_ruled.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/topology/kv_boundary.h"

namespace {

// Turns caller objects into surfaces, shells or a triangular face and reports failures as negative
// codes. The surface commands share one path: check the arguments, convert them to temporary
// curves or splines, call a builder, drop the temporaries, and finish in srf_or_shell_srf_entry.
// The triangle instead splits a parallelogram and keeps one piece. Once the out pointer itself is
// accepted, it is cleared first, so an early failure leaves null there.
template <class T> void drop_srf_entry(T** ob)
{
    if (*ob) kv_delete(reinterpret_cast<KV_OB**>(ob));
}

// The common last step: the surface when G1 across its breaks, else its
// shell; `wrap_fail` when the shell cannot be made (surface deleted).
int srf_or_shell_srf_entry(KV_SURFACE* srf, int wrap_fail, KV_OB** out)
{
    KV_OB* ob = srf;
    if (kv_is_g1(ob) != 1) {
        // The call takes ob by address, so on failure whatever ob still holds is dropped, and
        // nothing if it is null.
        KV_SHELL* shell = kv_shell_from_srf(&ob);
        if (!shell) {
            drop_srf_entry(&ob);
            return wrap_fail;
        }
        ob = shell;
    }
    // The check also gets ob by address, so out is filled only afterwards. A nonzero check is
    // returned with the object still handed over.
    const int check = kv_frame_check(&ob);
    *out = ob;
    return check;
}

// Converts the curve-like inputs in order; code base - i for input i.
int convert_all_srf_entry(KV_OB* const* in, int n, int base, KV_OB** crv)
{
    for (int i = 0; i < n; ++i) {
        if (kv_convert_to_crv(in[i], &crv[i]) != 0 || !crv[i]) {
            // Includes entry i itself, which may have been set although its conversion failed.
            for (int k = 0; k <= i; ++k) drop_srf_entry(&crv[k]);
            return base - i;
        }
    }
    return 0;
}

int edge_srf_srf_entry(KV_OB* const* in, int n, KV_OB** out)
{
    if (!out) return -1;
    *out = nullptr;
    for (int i = 0; i < n; ++i)
        if (!in[i]) return -2;
    for (int i = 0; i < n; ++i)
        if (kv_type(in[i]) == KV_BOUNDARY_ID) return -3;
    // With three inputs crv[3] stays null, which kv_srf_4crv takes as a three-sided patch.
    KV_OB* crv[4] = {};
    const int conv = convert_all_srf_entry(in, n, -4, crv);
    if (conv != 0) return conv;
    KV_SURFACE* srf = kv_srf_4crv(static_cast<KV_CURVE*>(crv[0]), static_cast<KV_CURVE*>(crv[1]),
                                  static_cast<KV_CURVE*>(crv[2]), static_cast<KV_CURVE*>(crv[3]));
    for (KV_OB*& c : crv) drop_srf_entry(&c);
    // Follows on from the conversion codes: four inputs use -4 to -7, so the builder gets -8 and
    // the shell step -9; for three they are -7 and -8.
    const int builder = -4 - n;
    if (!srf) return builder;
    return srf_or_shell_srf_entry(srf, builder - 1, out);
}

}  // namespace

int kv_face_3pt(const double* P0, const double* P1, const double* P2, KV_FACE** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!P0 || !P1 || !P2) return -2;
    KV_SURFACE* plane = kv_srf_plane_3pt(P0, P1, P2);
    if (!plane) return -3;
    // A parallelogram without area has no diagonal to cut along.
    double a[3], b[3], n[3];
    kv_v_diff(P1, P0, a, 3);
    kv_v_diff(P2, P0, b, 3);
    kv_v_cross(a, b, n);
    // Area divided by the longer side is the smaller height, which must exceed the distance
    // tolerance. Sides 10 and 2 at right angles give 20 / 10 = 2. Coincident points give 0 and are
    // refused, and the negated test also refuses a cross product that is not a number.
    if (!(kv_v_len(n, 3) > kv_tol_dist * std::fmax(kv_v_len(a, 3), kv_v_len(b, 3)))) {
        drop_srf_entry(&plane);
        return -4;
    }
    // The parallelogram cut along its diagonal from P1 to P2: the piece on
    // the cut's left, the triangle with P0, comes first.
    KV_SPLINE* diagonal = kv_bs_line(P1, P2, 3);
    KV_LIST* parts = nullptr;
    // A diagonal that could not be made takes the same exit as a failed split.
    const int split = diagonal ? kv_split_face_crv(plane, diagonal, &parts) : -1;
    drop_srf_entry(&diagonal);
    drop_srf_entry(&plane);
    if (split < 0) {
        drop_srf_entry(&parts);
        return -4;
    }
    KV_LIST_LINK* first = parts ? parts->link0 : nullptr;
    KV_OB* ob = first && first->ob && kv_type(first->ob) == KV_FACE_ID ? first->ob : nullptr;
    // The list must give up ownership before it is deleted, or the face would go with it.
    if (ob) first->owned = 0;
    drop_srf_entry(&parts);
    if (!ob) return -5;
    const int check = kv_frame_check(&ob);
    *out = static_cast<KV_FACE*>(ob);
    return check;
}

int kv_edge_srf_4crv(KV_OB* A, KV_OB* B, KV_OB* C, KV_OB* D, KV_OB** out)
{
    KV_OB* in[4] = {A, B, C, D};
    return edge_srf_srf_entry(in, 4, out);
}

int kv_edge_srf_3crv(KV_OB* A, KV_OB* B, KV_OB* C, KV_OB** out)
{
    KV_OB* in[3] = {A, B, C};
    return edge_srf_srf_entry(in, 3, out);
}

int kv_sum_srf(KV_OB* A, KV_OB* B, KV_OB** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!A || !B) return -2;
    KV_SPLINE* a = nullptr;
    KV_SPLINE* b = nullptr;
    // Only a negative status is a failure; a positive one passes if a spline was delivered.
    if (kv_convert_to_bs(A, &a) < 0 || !a) {
        drop_srf_entry(&a);
        return -3;
    }
    if (kv_convert_to_bs(B, &b) < 0 || !b) {
        drop_srf_entry(&a);
        drop_srf_entry(&b);
        return -4;
    }
    KV_SURFACE* srf = kv_srf_sum(a, b);
    drop_srf_entry(&a);
    drop_srf_entry(&b);
    if (!srf) return -5;
    return srf_or_shell_srf_entry(srf, -6, out);
}

int kv_extrude_to_pt(KV_OB* crv, const double* Q, double f0, double f1, KV_OB** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!crv || !Q) return -2;
    // Equal factors would leave the surface no extent towards Q; otherwise they are put in rising
    // order, so 1 and 0.25 are used as 0.25 and 1.
    if (f0 == f1) return -3;
    if (f1 < f0) std::swap(f0, f1);
    KV_SPLINE* bs = nullptr;
    if (kv_convert_to_bs(crv, &bs) < 0 || !bs) {
        drop_srf_entry(&bs);
        return -4;
    }
    KV_SURFACE* srf = kv_srf_to_pt(bs, Q, 0.0, 1.0, f0, f1);
    drop_srf_entry(&bs);
    if (!srf) return -5;
    return srf_or_shell_srf_entry(srf, -6, out);
}
