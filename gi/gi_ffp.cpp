// gi_ffp.cpp - ffp.
#include "gi/gi_ffp.h"

#include "gi/gi_util.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_query.h"
#include "view/giobjects.h"
#include "view/giprompts.h"

#include <cmath>
#include <cstring>

namespace {

// Builds a face from corner points typed one after another, either a bilinear patch through four
// of them or one triangular half of such a patch. The handler's prompt loop collects and checks
// the points, then settles how the fourth corner comes about. The patch is made from all four
// corners in each case; for a triangle it is handed on to be trimmed by a ring of three edges. The
// surface changes owner at that call, so the handler doesn't delete it afterwards. The document is
// touched just once, at the end, when the object is complete.
constexpr double kPiFfp = 3.14159265358979323846;

double DistanceFfp(const double* a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

void DropFfp(KV_OB* ob)
{
    if (ob) kv_delete(&ob);
}

}  // namespace

int GI_FfpTriangleFace(const double* A, const double* B, const double* C, KV_SURFACE* srf,
                       KV_FACE** out)
{
    // The surface is taken over even when there is nowhere to put the face, so it is deleted here
    // too.
    if (!out) {
        DropFfp(srf);
        return -1;
    }
    *out = nullptr;
    double d[4];
    if (!A || !B || !C || !srf || kv_domain(srf, d) != 0) {
        DropFfp(srf);
        return -1;
    }
    // Corners in the rectangle: A (umin, vmin), B (umax, vmin), C (umax, vmax).
    const double* corner3[4] = {A, B, C, A};
    const double uv[4][2] = {{d[0], d[1]}, {d[2], d[1]}, {d[2], d[3]}, {d[0], d[1]}};
    KV_TEDGE* first = nullptr;
    KV_TEDGE* last = nullptr;
    bool ok = true;
    // Each round pairs a 3-D side with its line in the parameter rectangle, both running the same
    // way, and chains the new edge behind last. The fourth entry of both tables repeats A, which
    // closes the ring.
    for (int k = 0; k < 3 && ok; ++k) {
        KV_CURVE* e3 = kv_crv_line(corner3[k], corner3[k + 1], 3);
        KV_CURVE* e2 = kv_crv_line(uv[k], uv[k + 1], 2);
        KV_TEDGE* te = e3 && e2 ? kv_bld_tedge(nullptr, last, nullptr, e3, 0, 0, -1, 1, e2, 0,
                                                nullptr)
                                : nullptr;
        if (!te) {
            DropFfp(e3);
            DropFfp(e2);
            ok = false;
            break;
        }
        kv_update_box(e3);
        kv_update_box(e2);
        if (!first) first = te;
        last = te;
    }
    KV_BOUNDARY* bnd = ok ? kv_bld_boundary(nullptr, nullptr, nullptr, 0, first) : nullptr;
    KV_FACE* face = bnd ? kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, bnd) : nullptr;
    if (!face) {
        // A finished boundary is deleted as a whole; without one, the edges chained so far are
        // freed as a loose ring through last.
        if (bnd) {
            DropFfp(bnd);
        } else if (last) {
            KV_OB* ring = last;
            kv_free_bld_ring(&ring);
        }
        DropFfp(srf);
        return -1;
    }
    kv_update_box(bnd);
    kv_update_box(face);
    *out = face;
    return 0;
}

int ffp()
{
    GI_BeginAction();
    double tol = 0.01, angle = 1.0;
    kv_get_tol_coarse(&tol);
    kv_get_angle_tol(&angle);
    // The collinearity test below gets its angle in radians: 1 degree becomes about 0.01745.
    angle *= kPiFfp / 180;
    double P[4][3];
    int n = 0;
    int mode = 0;  // 0 four points, 1 triangle, 2 parallelogram
    while (n < 4) {
        char options[64];
        // Refilled every round, because the prompt leaves the chosen word in this buffer.
        strcpy(options, n == 0 ? "" : n < 3 ? "Undo" : "Triangle Parallelogram Undo");
        double q[3];
        const int rc =
            GI_GetPointOpt("Point", options, n ? P[n - 1] : nullptr, n == 3 ? -1 : 0, q, 0, 0);
        // Enter counts as an answer only once three points exist, and then means the triangle;
        // earlier it falls through to the cancel below.
        if (rc == 1 && n == 3) {
            mode = 1;
            break;
        }
        if (rc == 3 && strcmp(options, "Undo") == 0) {
            // Back one point: its segment goes and it is asked again.
            --n;
            if (n > 0) GI_DrawSegment(P[n - 1], P[n], 0, 0);
            continue;
        }
        if (rc == 3 && strcmp(options, "Triangle") == 0) {
            mode = 1;
            break;
        }
        if (rc == 3 && strcmp(options, "Parallelogram") == 0) {
            mode = 2;
            break;
        }
        if (rc != 0) return GI_Cancel();
        bool refused = false;
        for (int i = 0; i < n && !refused; ++i)
            if (DistanceFfp(q, P[i]) < 2 * tol) {
                GI_Printf("Too close to point %d.", i + 1);
                refused = true;
            }
        // Tests the new point against each pair of earlier ones: none for the first two points,
        // one pair for the third, three pairs for the fourth.
        for (int i = 0; i < n && !refused; ++i)
            for (int j = i + 1; j < n && !refused; ++j)
                if (kv_tri_shape(P[i], P[j], q, angle, tol, 3) != 0) {
                    GI_Printf("Point is collinear with two other points.");
                    refused = true;
                }
        if (refused) continue;
        for (int k = 0; k < 3; ++k) P[n][k] = q[k];
        if (n > 0) GI_DrawSegment(P[n - 1], P[n], -1, 0);
        ++n;
    }
    // Corners (0,0,0), (4,0,0), (4,3,0) give the fourth (0,3,0). The triangle needs it too, since
    // it is cut from the full patch.
    if (mode != 0)
        for (int k = 0; k < 3; ++k) P[3][k] = P[2][k] + P[0][k] - P[1][k];
    KV_SURFACE* srf = kv_srf_bilinear_4pt(P[0], P[1], P[2], P[3]);
    if (!srf) return GI_Cancel();
    KV_OB* made = srf;
    if (mode == 1) {
        KV_FACE* face = nullptr;
        if (GI_FfpTriangleFace(P[0], P[1], P[2], srf, &face) != 0) return GI_Cancel();
        made = face;
    }
    if (GI_AddObjectAndDraw(&made) != 0) return GI_Cancel();
    GI_EndAction();
    return 1;
}
