// kv_ob_closest.cpp: nearest parameters on objects of any class, nearest
// points on faces and shells.
#include "kv/construct/kv_ob_closest.h"

#include <cmath>

#include "kv/construct/curve/kv_closest_pt.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/kv_convert.h"
#include "kv/eval/locate/kv_srf_closest.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/topology/kv_pt_class.h"

namespace {

// The nearest parameter on a spline or curve: 1 found.
int crv_closest(KV_OB* crv, const double* p, double* t)
{
    // The status is required by both searches but not passed on; callers see only the 1 or 0
    // result. Another class leaves *t as it was.
    int st = 0;
    if (!crv) return 0;
    if (kv_type(crv) == KV_SPLINE_ID)
        return kv_bs_closest_pt(static_cast<KV_SPLINE*>(crv), p, t, &st);
    if (kv_type(crv) == KV_CURVE_ID)
        return kv_crv_closest_pt(static_cast<KV_CURVE*>(crv), p, t, &st);
    return 0;
}

// A trimmed edge's 3-D point at its own t is edge(t), or edge(-t) reversed.
int te_closest(KV_TEDGE* te, const double* p, double* t)
{
    double s = 0.0;
    // On failure *t keeps the value the caller gave it, which is why kv_ob_closest_param sets it
    // to 0 first.
    if (!crv_closest(kv_te_edge(te), p, &s)) return 0;
    *t = te->revedge == 1 ? -s : s;
    return 1;
}

// Squared distance over the first dim coordinates; squares rank candidates in the same order, so
// no root is needed.
double dist2(const double* a, const double* b, int dim)
{
    double d2 = 0.0;
    for (int c = 0; c < dim; ++c) d2 += (a[c] - b[c]) * (a[c] - b[c]);
    return d2;
}

}  // namespace

int kv_ob_closest_param(KV_OB* ob, const double* point, double* t)
{
    if (!t) return -1;
    *t = 0.0;
    if (!ob || !point) return -2;
    const int type = kv_type(ob);
    if (type == KV_SPLINE_ID || type == KV_CURVE_ID) {
        // The search result is dropped: a return of 0 says that the class is handled, not that a
        // point was found.
        crv_closest(ob, point, t);
        return 0;
    }
    if (type != KV_TEDGE_ID && type != KV_BOUNDARY_ID) return -3;
    // The converted curve is a temporary that belongs to this function, so it is deleted once the
    // parameter is read.
    KV_OB* tmp = nullptr;
    if (kv_convert_to_crv(ob, &tmp) == 0 && tmp) {
        crv_closest(tmp, point, t);
        kv_delete(&tmp);
        return 0;
    }
    // The classes the conversion does not take yet: the edge's own 3-D
    // curve, the loop's joined 3-D curve.
    if (type == KV_TEDGE_ID) {
        te_closest(static_cast<KV_TEDGE*>(ob), point, t);
        return 0;
    }
    // The joined curve is also a temporary and is deleted below, unlike the edge curve used by
    // te_closest, which stays with its edge. Without a loop curve *t remains 0.
    KV_CURVE* loop = kv_bnd_to_crv(static_cast<KV_BOUNDARY*>(ob));
    if (loop) {
        crv_closest(loop, point, t);
        KV_OB* o = loop;
        kv_delete(&o);
    }
    return 0;
}

int kv_face_closest_uv(KV_FACE* face, const double* point, double* uv)
{
    if (!face || !face->srf || !point || !uv) return 0;
    // The projection goes into a local so that uv is untouched until a result is certain.
    double st[2] = {0.0, 0.0};
    int err = 0;
    if (!kv_srf_closest_pt(face->srf, point, st, &err)) return 0;
    int flag = 0;
    // Any class but 0 counts as inside or on the face, and the projection is then the answer.
    if (kv_face_pt_class(face, st[0], st[1], &flag) != 0) {
        uv[0] = st[0];
        uv[1] = st[1];
        return 1;
    }
    // Outside: the nearest point of the loops' edges.
    KV_TEDGE* best = nullptr;
    // best2 and best_t have meaning only once best is set, hence the test of best before the
    // comparison.
    double best_t = 0.0, best2 = 0.0;
    KV_BOUNDARY* b = face->ob;
    // The count limits end the walk even if a ring never comes back to its start.
    for (int nb = 0; b && nb < KV_MAX_STREAM_COUNT; ++nb) {
        KV_TEDGE* te = b->te0;
        for (int ne = 0; te && ne < KV_MAX_STREAM_COUNT; ++ne) {
            KV_OB* edge = kv_te_edge(te);
            double s = 0.0, Q[3];
            // Q has room for three coordinates, so edges of another dimension are passed over.
            if (edge && kv_dim(edge) == 3 && crv_closest(edge, point, &s) &&
                kv_eval1_0(s, edge, Q) >= 0) {
                const double d2 = dist2(Q, point, 3);
                if (!best || d2 < best2) {
                    best = te;
                    best2 = d2;
                    // The parameter curve is evaluated at the trimmed edge's own parameter, so a
                    // reversed edge needs the sign changed: s = 0.25 on the 3-D curve becomes
                    // -0.25.
                    best_t = te->revedge == 1 ? -s : s;
                }
            }
            te = te->next;
            if (te == b->te0) break;
        }
        b = b->next;
        if (b == face->ob) break;
    }
    if (!best || !best->pedge) return 0;
    double w[2];
    if (kv_eval1_0(best_t, best->pedge, w) < 0) return 0;
    uv[0] = w[0];
    uv[1] = w[1];
    return 1;
}

int kv_faces_closest_pt(KV_SHELL* shell, const double* point, KV_FACE** face, double* uv, double* Q,
                        double* dist)
{
    if (!shell || !shell->face0 || !point || !face || !uv || !Q || !dist) return 0;
    // A hint from another shell is ignored, since the ring walk below has to start on a face of
    // this one.
    KV_FACE* start = *face && (*face)->owner == shell ? *face : nullptr;
    if (!start) {
        start = shell->face0;
        if (shell->face0->next != shell->face0) {
            // The face whose surface box centre lies nearest.
            double best2 = 0.0;
            bool any = false;
            KV_FACE* f = shell->face0;
            do {
                KV_BOX* box = f->srf ? kv_obj_box(f->srf) : nullptr;
                // A box with min above max in x is empty and has no usable centre.
                if (box && box->min[0] <= box->max[0]) {
                    double c[3];
                    for (int k = 0; k < 3; ++k) c[k] = 0.5 * (box->min[k] + box->max[k]);
                    const double d2 = dist2(c, point, 3);
                    if (!any || d2 < best2) best2 = d2, start = f, any = true;
                }
                f = f->next;
            } while (f && f != shell->face0);
        }
    }
    bool found = false;
    // This is no search limit: until found is set, the first usable face is taken whatever its
    // distance.
    double best = 1e5;
    KV_FACE* f = start;
    do {
        KV_BOX* box = f->srf ? kv_obj_box(f->srf) : nullptr;
        // A surface cannot be nearer than its box, so a face can be skipped: with best 2, a box at
        // squared distance 9 exceeds 4.
        const bool examine = !found || (box && kv_box_pt_dist2(box, point, 3) <= best * best);
        double w[2], P[3];
        if (examine && kv_face_closest_uv(f, point, w) && kv_eval2_0(w[0], w[1], f->srf, P) >= 0) {
            const double d = std::sqrt(dist2(P, point, 3));
            if (!found || d < best) {
                found = true;
                best = d;
                *face = f;
                uv[0] = w[0];
                uv[1] = w[1];
                for (int k = 0; k < 3; ++k) Q[k] = P[k];
                *dist = d;
                // A point this close ends the search at once; the remaining faces are not
                // examined.
                if (d < 1e-6) return 1;
            }
        }
        f = f->next;
    } while (f && f != start);
    return found ? 1 : 0;
}

int kv_ob_closest_uv(KV_OB* ob, const double* point, double* uv)
{
    if (!uv) return -1;
    uv[0] = uv[1] = 0.0;
    if (!ob || !point) return -2;
    const int type = kv_type(ob);
    if (type == KV_SURFACE_ID) {
        int err = 0;
        // A local receives the projection so that a failed search leaves uv at (0, 0), still with
        // return 0.
        double w[2];
        if (kv_srf_closest_pt(static_cast<KV_SURFACE*>(ob), point, w, &err))
            uv[0] = w[0], uv[1] = w[1];
        return 0;
    }
    if (type == KV_FACE_ID) {
        double w[2];
        if (kv_face_closest_uv(static_cast<KV_FACE*>(ob), point, w)) uv[0] = w[0], uv[1] = w[1];
        return 0;
    }
    return -3;
}
