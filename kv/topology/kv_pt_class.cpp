// kv_pt_class.cpp: exact point classification against loops and faces.
#include "kv/topology/kv_pt_class.h"

#include <algorithm>
#include <cmath>

#include "kv/eval/curve/kv_cpoint.h"
#include "kv/intersect/face/kv_x_bnd_line.h"
#include "kv/intersect/face/kv_x_bnd_ray.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"

namespace {

// The borders count as held and a null box holds nothing, so in kv_pt_in_face an outer loop
// without a box puts the point outside, and a hole without one is skipped.
bool box_holds(KV_BOX* box, double u, double v)
{
    return box && u >= box->min[0] && u <= box->max[0] && v >= box->min[1] && v <= box->max[1];
}

}  // namespace

int kv_pt_in_bnds(double u, double v, KV_TEDGE* te0, int outer, int* flag)
{
    if (!te0) return outer ? 0 : 1;
    KV_BOX* lbox = te0->owner ? kv_obj_box(te0->owner) : nullptr;
    double eps = kv_tol_rel;
    // The tolerance grows with the loop's u width plus the distance of its middle from zero: a box
    // from u = 10 to 14 gives 4 + 12 = 16 times kv_tol_rel.
    if (lbox) {
        eps = kv_tol_rel * std::max(1.0, (lbox->max[0] - lbox->min[0]) +
                                             std::fabs(lbox->max[0] + lbox->min[0]) / 2.0);
        if (!box_holds(lbox, u, v)) return outer ? 0 : 1;
    }
    int total = 0;
    KV_TEDGE* te = te0;
    do {
        KV_BOX* box = te->pedge ? kv_obj_box(te->pedge) : nullptr;
        // The ray runs towards increasing v, so an edge wholly below the point cannot meet it,
        // while one above must still be counted. Only the u range is widened by eps.
        if (box && box->max[1] >= v && box->min[0] - eps <= u && u <= box->max[0] + eps) {
            int f = 0;
            const int r = kv_x_bnd_ray(u, v, te, &f);
            if (f && flag) *flag = 1;
            if (r < 0) return -1;
            total += r;
        }
        te = te->next;
    } while (te && te != te0);
    // An odd count means the loop encloses the point: 3 crossings give 1 for an outer loop and 0
    // for a hole.
    const bool odd = total % 2 != 0;
    return outer ? (odd ? 1 : 0) : (odd ? 0 : 1);
}

int kv_pt_in_face(double u, double v, KV_BOUNDARY* bnd0, int* flag)
{
    if (flag) *flag = 0;
    if (!bnd0) return 1;
    int result = 0;
    if (box_holds(kv_obj_box(bnd0), u, v)) result = kv_pt_in_bnds(u, v, bnd0->te0, 1, flag);
    // Holes matter only while the point is still inside; the first one to answer 0 or -1 settles
    // the result.
    for (KV_BOUNDARY* b = bnd0->next; b && b != bnd0 && result == 1; b = b->next)
        if (box_holds(kv_obj_box(b), u, v)) result = kv_pt_in_bnds(u, v, b->te0, 0, flag);
    return result;
}

int kv_face_pt_class(KV_FACE* face, double u, double v, int* flag)
{
    if (!face) {
        if (flag) *flag = 0;
        return 0;
    }
    return kv_pt_in_face(u, v, face->ob, flag);
}

double kv_subdiv_fraction(int i)
{
    if (i < 2) return 0.0;
    // c becomes the smallest power of two not below i. For i = 6, c = 8 and b = 4, giving (12 - 8
    // - 1) / 8 = 3/8.
    long c = 1;
    while (c < i) c *= 2;
    const long b = c / 2;
    return static_cast<double>(2L * i - 2L * b - 1L) / static_cast<double>(c);
}

int kv_face_inner_uv(KV_FACE* face, double* u, double* v, double min_w2, int* flag)
{
    int dummy = 0;
    if (!flag) flag = &dummy;
    *flag = 0;
    if (!face || !face->ob) return 0;
    KV_BOX* box = kv_obj_box(face->ob);
    if (!box) return 0;
    for (int ax = 0; ax < 2; ++ax) {
        const int last = ax == 0 ? 16 : 128;
        const double lo = box->min[ax], span = box->max[ax] - box->min[ax];
        for (int i = 2; i <= last; ++i) {
            // The first seven lines are pulled in by 2%, so i = 2 cuts at 0.49 of the span instead
            // of exactly halfway.
            const double f = i <= 8 ? 0.98 : 1.0;
            const double c = lo + kv_subdiv_fraction(i) * span * f;
            KV_CP_LIST* cross = nullptr;
            int lf = 0;
            if (ax == 0)
                kv_x_bnd_uline(c, face->ob, &cross, nullptr, &lf);
            else
                kv_x_bnd_vline(c, face->ob, &cross, nullptr, &lf);
            // After a failed cut the pairs may not bound stretches inside the face.
            double* a = nullptr;
            double* b = nullptr;
            int ok = 0;
            if (lf || (cross && cross->n % 2 != 0))
                *flag = 1;
            else
                ok = kv_cp_list_widest_pair(cross, &a, &b, min_w2);
            if (ok) {
                // Crossings at 2 and 4 give 3.04, just past the middle. a and b may point into
                // cross, so they are read before it is freed.
                const double m = 0.48 * a[0] + 0.52 * b[0];
                if (u) *u = ax == 0 ? c : m;
                if (v) *v = ax == 0 ? m : c;
            }
            kv_cp_list_free(&cross);
            // Success clears a flag raised by earlier lines, so it stays 1 only with a return of
            // 0.
            if (ok) {
                *flag = 0;
                return 1;
            }
        }
    }
    return 0;
}
