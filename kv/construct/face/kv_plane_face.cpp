// kv_plane_face.cpp: planar faces from closed planar curves.
#include "kv/construct/face/kv_plane_face.h"

#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_area.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/kv_vtol.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/topology/kv_boundary.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_vec.h"
#include "kv/topology/kv_bnd_mono.h"

namespace {

// Unit copies of U, V and N; false for a zero or non-finite vector.
bool unit_frame(const double* N, const double* U, const double* V, double* n, double* u,
                double* v)
{
    if (!N || !U || !V) return false;
    const double* in[3] = {N, U, V};
    double* out[3] = {n, u, v};
    for (int i = 0; i < 3; ++i) {
        const double L = kv_v_len(in[i], 3);
        // The negated comparison turns away NaN as well as zero, because every comparison with NaN
        // is false. Infinity passes it and is caught by the second test.
        if (!(L > 0) || !std::isfinite(L)) return false;
        for (int c = 0; c < 3; ++c) out[i][c] = in[i][c] / L;
    }
    return true;
}

// A null curve is passed over, so a cleanup path can hand in slots that were never filled.
void drop_crv(KV_CURVE** c)
{
    if (*c) kv_delete(reinterpret_cast<KV_OB**>(c));
}

// The last member taken out of the ring (the curve keeps at least one).
KV_SPLINE* pop_last(KV_CURVE* crv)
{
    // The members form a circular list, so the one before the head is the last. At least two are
    // needed: with one, last would be bs0 itself and the curve would go on pointing at it.
    KV_SPLINE* last = crv->bs0->prev;
    last->prev->next = crv->bs0;
    crv->bs0->prev = last->prev;
    // Linked to itself, the member is a ring of one and holds no pointer into the curve it left.
    last->next = last->prev = last;
    --crv->nbs;
    // The current-member pointer must not stay on a member that now belongs elsewhere.
    if (crv->bs == last) crv->bs = crv->bs0;
    return last;
}

}  // namespace

// Works on control points alone: subtracting O and applying a linear map to them maps the whole
// curve exactly, so knots and weights carry over. U and V need not be perpendicular. With u = (1,
// 0, 0), v = (0.6, 0.8, 0), n = (0, 0, 1) the scaled columns are (1, -0.75, 0) and (0, 1.25, 0),
// and the offset u + v = (1.6, 0.8, 0) gives (1, 1).
KV_CURVE* kv_crv_to_plane_coords(KV_CURVE* crv, const double* O, const double* N,
                                 const double* U, const double* V)
{
    double n[3], u[3], v[3];
    if (kv_type(crv) != KV_CURVE_ID || crv->dim != 3 || !crv->bs0 || !O ||
        !unit_frame(N, U, V, n, u, v))
        return nullptr;
    // The first two columns of the inverse of the matrix with rows u, v, n.
    double c0[3], c1[3];
    kv_v_cross(v, n, c0);
    kv_v_cross(n, u, c1);
    const double det = kv_v_dot(u, c0, 3);
    // The vectors have unit length, so det lies between -1 and 1 and the limit does not depend on
    // the model's size.
    if (!(std::fabs(det) > 1e-12)) return nullptr;
    kv_v_scale(1 / det, c0, c0, 3);
    kv_v_scale(1 / det, c1, c1, 3);
    KV_CURVE* out = kv_crv_new(2);
    if (!out) return nullptr;
    out->form = -1;  // members keep their own knots
    KV_SPLINE* bs = crv->bs0;
    for (int i = 0; i < crv->nbs && bs; ++i, bs = bs->next) {
        // A line stays a line under this map, but a circle need not stay one when the frame is
        // oblique, so other types become general.
        const int ctype = bs->ctype == KV_BS_LINE ? KV_BS_LINE : KV_BS_GENERAL;
        KV_SPLINE* t = kv_bs_same_knots(bs, 2, nullptr, nullptr, ctype, bs->rat, bs->form, 0.0);
        if (!t) {
            drop_crv(&out);
            return nullptr;
        }
        KV_NODE* s = bs->node0;
        KV_NODE* d = t->node0;
        for (int k = 0; k < bs->n + bs->m && s && d; ++k, s = s->next, d = d->next) {
            const double w = bs->rat ? s->Pw[3] : 1.0;
            // With rat -1 the coordinates are already multiplied by the weight, so O must be too.
            // For w = 0.5, a point at x = 4 is stored as 2; with O at x = 2 the result is 2 - 1 =
            // 1, which is 0.5 * (4 - 2).
            const double scale = bs->rat == -1 ? w : 1.0;
            double X[3];
            kv_v_sub_scaled(s->Pw, scale, O, X, 3);
            d->Pw[0] = kv_v_dot(X, c0, 3);
            d->Pw[1] = kv_v_dot(X, c1, 3);
            if (bs->rat) d->Pw[2] = w;
        }
        t->node = t->node0;
        if (kv_bs_set_box(t) != 0) {
            kv_delete(reinterpret_cast<KV_OB**>(&t));
            drop_crv(&out);
            return nullptr;
        }
        kv_crv_add_bs(out, t);
    }
    out->form = crv->form;
    double a[2], b[2];
    if (kv_crv_end_pt(out, 0, a) != 0 || kv_crv_end_pt(out, 1, b) != 0) {
        drop_crv(&out);
        return nullptr;
    }
    // The component along n is dropped, so ends that differ only along the normal coincide here.
    if (out->form == 0 && kv_v_same_rel(a, b, 2)) out->form = 1;
    return out;
}

KV_BOUNDARY* kv_bnd_from_planar_crv(KV_CURVE** crv, const double* O, const double* N,
                                    const double* U, const double* V)
{
    if (!crv) return nullptr;
    KV_CURVE* c3 = *crv;
    KV_CURVE* c2 = kv_crv_to_plane_coords(c3, O, N, U, V);
    if (!c2) return nullptr;
    const int n = c3->nbs;
    // Everything that allocates first, so that a failure leaves *crv whole:
    // the wrappers of members 1 .. n-1 and the edge ring.
    std::vector<KV_CURVE*> w3(n, nullptr), w2(n, nullptr);
    std::vector<KV_TEDGE*> te(n, nullptr);
    KV_BOUNDARY* bnd = nullptr;
    bool ok = true;
    // Slot 0 gets no wrapper, since the two whole curves are reduced to their first members and
    // used there.
    for (int i = 1; i < n && ok; ++i) {
        w3[i] = kv_crv_new(3);
        w2[i] = kv_crv_new(2);
        ok = w3[i] && w2[i];
    }
    for (int i = 0; i < n && ok; ++i) {
        te[i] = kv_bld_tedge(nullptr, i ? te[i - 1] : nullptr, nullptr, nullptr, 0.0, 0, -1, 0,
                             nullptr, 0.0, nullptr);
        ok = te[i] != nullptr;
    }
    if (ok) ok = (bnd = kv_bld_boundary(nullptr, nullptr, nullptr, 0, te[0])) != nullptr;
    if (!ok) {
        for (int i = 0; i < n; ++i) {
            drop_crv(&w3[i]);
            drop_crv(&w2[i]);
        }
        drop_crv(&c2);
        // The edges still carry no curves at this point, so freeing them cannot touch the caller's
        // curve.
        if (te[0]) kv_free_bld_ring(reinterpret_cast<KV_OB**>(&te[0]));
        return nullptr;
    }
    *crv = nullptr;
    if (n > 1) c3->form = c2->form = 0;
    w3[0] = c3;
    w2[0] = c2;
    // Taken from the back, each member lands at its own index: for n = 3, member 2 goes to slot 2,
    // member 1 to slot 1 and member 0 stays. Both curves are popped in step so that slot i pairs a
    // 3-D piece with its own p-curve.
    for (int i = n - 1; i > 0; --i) {
        kv_crv_add_bs(w3[i], pop_last(c3));
        kv_crv_add_bs(w2[i], pop_last(c2));
    }
    for (int i = 0; i < n; ++i) {
        kv_crv_set_form(w3[i]);
        kv_crv_set_form(w2[i]);
        kv_set_box(w3[i]);
        kv_set_box(w2[i]);
        te[i]->edge = w3[i];
        te[i]->pedge = w2[i];
        te[i]->mono = w2[i]->bs0->ctype == KV_BS_LINE ? 1 : 0;
    }
    // Has to follow the loop that attaches the p-curves; kv_bld_planar_face takes the surface's
    // extent from this box.
    kv_bnd_box2d(bnd);
    return bnd;
}

KV_FACE* kv_bld_planar_face(KV_CURVE** crv, const double* O, const double* N, const double* U,
                            const double* V)
{
    double n[3], u[3], v[3];
    if (!crv || kv_type(*crv) != KV_CURVE_ID || !O || !unit_frame(N, U, V, n, u, v))
        return nullptr;
    // Work on a copy so that a failure anywhere leaves the caller's curve.
    KV_CURVE* work = kv_crv_copy(*crv, nullptr);
    if (!work) return nullptr;
    if (kv_crv_area_sign(work, n) < 0) kv_crv_reverse_ring(work);
    KV_BOUNDARY* bnd = kv_bnd_from_planar_crv(&work, O, n, u, v);
    if (!bnd) {
        drop_crv(&work);
        return nullptr;
    }
    const double* lo = bnd->box->min;
    const double* hi = bnd->box->max;
    double C[3], Cu[3], Cv[3];
    // For a box from (-1, 2) to (3, 5), C = O - u + 2v, Cu = C + 4u and Cv = C + 3v. Setting the
    // end knots to -1, 3 and 2, 5 below makes surface parameters equal plane coordinates, so the
    // p-curves fit without remapping.
    kv_v_add_comb2(O, lo[0], u, lo[1], v, C, 3);
    kv_v_add_scaled(C, hi[0] - lo[0], u, Cu, 3);
    kv_v_add_scaled(C, hi[1] - lo[1], v, Cv, 3);
    KV_SURFACE* S = kv_srf_plane_3pt(C, Cu, Cv);
    KV_FACE* face = nullptr;
    if (S) {
        *S->node0->u = lo[0];
        *S->noden->u = hi[0];
        *S->node0->v = lo[1];
        *S->noden->v = hi[1];
        face = kv_bld_face(nullptr, nullptr, nullptr, S, 0, 1, bnd);
    }
    // Without a face, the surface and boundary are still owned here and are deleted one by one;
    // afterwards deleting the face is enough.
    if (!face) {
        if (S) kv_delete(reinterpret_cast<KV_OB**>(&S));
        kv_delete(reinterpret_cast<KV_OB**>(&bnd));
        return nullptr;
    }
    int status = 0;
    kv_face_split_monotone(face, &status);
    if (status != 0) {
        kv_delete(reinterpret_cast<KV_OB**>(&face));
        return nullptr;
    }
    kv_update_box(face);
    // Deleted only once nothing can fail any more. The face's edges hold members of the copy, so
    // pointers kept into the original curve do not lead into the face.
    kv_delete(reinterpret_cast<KV_OB**>(crv));
    return face;
}

KV_FACE* kv_bld_planar_face2(KV_CURVE** crv, const double* O, const double* N, const double* U,
                             const double* V)
{
    return kv_bld_planar_face(crv, O, N, U, V);
}
