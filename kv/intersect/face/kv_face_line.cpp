// kv_face_line.cpp: pick lines against faces.
#include "kv/intersect/face/kv_face_line.h"

#include "kv/construct/curve/kv_line.h"
#include "kv/construct/surface/kv_patch_tree.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/intersect/curve/kv_x_cs_eps.h"
#include "kv/intersect/curve/kv_xcs_pts.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_ob.h"

namespace {

// The cached line's one spline moved onto [t0, t1] from A to B.
bool rewrite(KV_CURVE* crv, double t0, double t1, const double* A, const double* B)
{
    KV_SPLINE* bs = crv->bs0;
    // Only a single linear span can be moved by writing two nodes. The nodes must also hold
    // separate knot storage, or the two writes below would land on the same value.
    if (!bs || bs->m != 1 || !bs->node0 || bs->node0->next != bs->noden || !bs->node0->t ||
        !bs->noden->t || bs->node0->t == bs->noden->t)
        return false;
    *bs->node0->t = t0;
    *bs->noden->t = t1;
    double lo[3], hi[3];
    for (int c = 0; c < 3; ++c) {
        bs->node0->Pw[c] = A[c];
        bs->noden->Pw[c] = B[c];
        lo[c] = A[c] < B[c] ? A[c] : B[c];
        hi[c] = A[c] < B[c] ? B[c] : A[c];
    }
    // Properties attached to the spline belong to its old position, so they go before the moved
    // line is used again.
    kv_prop_free_all(&bs->props);
    // Both boxes exist on a line once made; corners are copied in place.
    return kv_box_from_corners(&bs->box, lo, hi, 3) == 0 &&
           kv_box_from_corners(&crv->box, lo, hi, 3) == 0;
}

}  // namespace

int kv_face_line_isect(const double* P, const double* D, KV_OB* face, int whole, double tol,
                       int /*option*/, KV_CURVE** line, KV_PATCH_NODE** tree, int* status,
                       KV_CSXD** ring)
{
    int local = 0;
    int& st = status ? *status : local;
    st = 0;
    if (ring) *ring = nullptr;
    if (!P || !D || !face) return 0;
    KV_SURFACE* srf = face->rec == KV_FACE_ID      ? static_cast<KV_FACE*>(face)->srf
                      : face->rec == KV_SURFACE_ID ? static_cast<KV_SURFACE*>(face)
                                                   : nullptr;
    KV_BOX* box = srf ? kv_obj_box(face) : nullptr;
    double t0 = 0, t1 = 0;
    if (!box || kv_line_box_clip(P, D, box, 3, tol, &t0, &t1) != 1) return 0;
    if (!whole && t0 < 0) t0 = 0;
    // A ray whose clipped stretch ends just behind P still counts. With tol 0.01, t0 raised to 0
    // and t1 = -0.005 pass this test, and the next line stretches the span to [0, 0.01], so the
    // curve never gets an empty domain.
    if (t0 - tol > t1) return 0;
    if (t1 < t0 + tol) t1 = t0 + tol;
    double A[3], B[3];
    for (int c = 0; c < 3; ++c) {
        A[c] = P[c] + t0 * D[c];
        B[c] = P[c] + t1 * D[c];
    }
    KV_CURVE* crv = line ? *line : nullptr;
    // When the cached line can't be rewritten the call fails but leaves it in *line, so the caller
    // still owns it.
    if (crv && !rewrite(crv, t0, t1, A, B)) {
        st = -1;
        return 0;
    }
    if (!crv) {
        crv = kv_crv_line_t(t0, t1, A, B, 3);
        if (!crv) {
            st = -1;
            return 0;
        }
        if (line) *line = crv;
    }
    KV_XCS_HEADER hdr{};
    hdr.rec = KV_XCS_HEADER_ID;
    hdr.eps = tol;
    hdr.crv = crv;
    hdr.srf = srf;
    kv_x_cs_eps_tree(&hdr, &st, nullptr, tree);
    int n = 0;
    // The points form a ring, so the walk ends when next comes back to the head; an empty result
    // counts 0.
    for (KV_CSXD* p = hdr.csxd0; p; p = p->next == hdr.csxd0 ? nullptr : p->next) ++n;
    if (ring)
        *ring = hdr.csxd0;
    else
        kv_free_xcs_pts(&hdr.csxd0);
    // Without a line pointer nobody else holds the curve, so it goes here.
    if (!line) kv_delete(reinterpret_cast<KV_OB**>(&crv));
    return n;
}
