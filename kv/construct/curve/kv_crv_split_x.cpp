// kv_crv_split_x.cpp: cutting curves at their intersections.
#include "kv/construct/curve/kv_crv_split_x.h"

#include "kv/construct/curve/kv_crv_trim.h"
#include "kv/construct/kv_ob_closest.h"
#include "kv/construct/kv_pts_arr.h"
#include "kv/intersect/face/kv_isect.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

// Adds ob (owned) to list: false, with ob deleted, when the link cannot be
// had.
bool add_owned(KV_LIST* list, KV_OB* ob)
{
    // The change in the link count shows whether the add took effect. On failure ob is deleted
    // through this function's own copy of the pointer, so the caller's pointer is stale after
    // false.
    const int before = list->length;
    kv_list_add(list, ob, 1);
    if (list->length != before) return true;
    kv_delete(&ob);
    return false;
}

// The points where crv meets obj, by the cutter's class.  0 with *n, *pts
// (possibly none); -4 an unsupported class; -5 the intersection failed.
int cut_points(KV_OB* crv, KV_OB* obj, int* n, double** pts)
{
    // The intersection calls can hand back an object here as well as the points. Only the points
    // are wanted, so it is deleted whatever the code.
    KV_OB* res = nullptr;
    int rc;
    switch (kv_type(obj)) {
    case KV_SPLINE_ID:
    case KV_CURVE_ID:
    case KV_TEDGE_ID:
        rc = kv_isect_crv_crv(crv, obj, n, pts, &res);
        break;
    case KV_SURFACE_ID:
        rc = kv_isect_crv_srf(crv, obj, n, pts, &res);
        break;
    case KV_FACE_ID:
        rc = kv_isect_crv_face(crv, obj, n, pts, &res);
        break;
    case KV_SHELL_ID:
        rc = kv_isect_crv_shell(crv, obj, n, pts, &res);
        break;
    case KV_CRVS_LIST_ID: {
        // Starts as failure and turns to 0 with the first member that yields points. A member that
        // misses crv or fails adds nothing, so members with 0, 2 and 1 points give 0 with *n at 3.
        rc = -5;
        auto* l = static_cast<KV_CRVS_LIST*>(obj);
        KV_CRVS* c = l->crvs0;
        for (int i = 0; c && i < l->n; ++i, c = c->next) {
            int m = 0;
            double* p = nullptr;
            KV_OB* r = nullptr;
            const int mrc = kv_isect_crv_crv(crv, c->crv, &m, &p, &r);
            if (r) kv_delete(&r);
            if (mrc == 0 && m > 0) {
                if (kv_pts_concat(*n, pts, m, &p) != 0) {
                    kv_free(&p, 0);
                    kv_free(pts, 0);
                    *n = 0;
                    return -5;
                }
                *n += m;
                rc = 0;
            }
            kv_free(&p, 0);
        }
        return rc;
    }
    default:
        return -4;
    }
    if (res) kv_delete(&res);
    return rc == 0 ? 0 : -5;
}

}  // namespace

// Turns the meeting points into parameters, sorts them between the domain ends and trims one part
// per interval. On the domain [0, 1], points at 0.6 and 0.25 give 0, 0.25, 0.6, 1 and so three
// parts. *list stays null unless every step succeeds.
int kv_crv_split_at_x(KV_OB* crv, KV_OB* obj, KV_LIST** list)
{
    if (!list) return -1;
    *list = nullptr;
    if (!crv || !obj) return -2;
    const int type = kv_type(crv);
    if (type != KV_SPLINE_ID && type != KV_CURVE_ID) return -3;
    int n = 0;
    double* pts = nullptr;
    int rc = cut_points(crv, obj, &n, &pts);
    // A successful intersection without points becomes -5 too, the code on which
    // kv_crvs_split_at_x keeps a curve whole.
    if (rc == 0 && (n == 0 || !pts)) rc = -5;
    double dom[2];
    if (rc == 0 && kv_domain(crv, dom) < 0) rc = -5;
    // Declared outside the try block so that a list begun before a failure can still be deleted
    // below.
    KV_LIST* out = nullptr;
    if (rc == 0) {
        try {
            std::vector<double> t;
            t.reserve(static_cast<size_t>(n) + 2);
            t.push_back(dom[0]);
            for (int i = 0; i < n; ++i) {
                double s = 0;
                // Points are 3 doubles apart. One whose parameter cannot be found is skipped,
                // which leaves the parts on either side of it joined.
                if (kv_ob_closest_param(crv, pts + 3 * i, &s) == 0) t.push_back(s);
            }
            t.push_back(dom[1]);
            std::sort(t.begin(), t.end());
            out = static_cast<KV_LIST*>(kv_new(KV_LIST_ID));
            if (!out) rc = -5;
            // The tolerance grows with the domain but has a floor: a domain of length 10 gives 10
            // * kv_tol_rel, one of length 0.5 gives kv_tol_rel itself.
            const double gap = kv_tol_rel * std::max(1.0, dom[1] - dom[0]);
            for (size_t i = 0; rc == 0 && i + 1 < t.size(); ++i) {
                // Equal parameters (a crossing at an end, a point found
                // twice) give no part of zero length.
                if (t[i + 1] - t[i] <= gap) continue;
                KV_CURVE* part = nullptr;
                // The two parameters differ here, so the trim never looks for nearest points and
                // needs none. It works on a converted curve, which leaves crv whole for the next
                // interval.
                const int trc = kv_crv_trim(crv, nullptr, nullptr, t[i], t[i + 1], &part);
                // Check mode rejected the part: it is left out.  Any other
                // failure is the heap's, and a part must not go missing.
                if (trc == -99) continue;
                if (trc != 0 || !part) {
                    rc = -5;
                    break;
                }
                KV_OB* p = part;
                if (kv_check_mode() && kv_check(p) != 0) {
                    kv_delete(&p);
                    continue;
                }
                if (!add_owned(out, p)) rc = -5;
            }
        } catch (const std::bad_alloc&) {
            rc = -5;
        }
    }
    kv_free(&pts, 0);
    if (rc != 0) {
        if (out) {
            KV_OB* o = out;
            kv_delete(&o);
        }
        return rc;
    }
    *list = out;
    return 0;
}

// Cuts the members one at a time and gathers copies in one list. Of three curves where only the
// second is cut, in two, the result holds four entries in member order.
int kv_crvs_split_at_x(KV_OB* crvs, KV_OB* other, KV_LIST** list)
{
    if (!list) return -1;
    *list = nullptr;
    if (!crvs || !other) return -2;
    if (kv_type(crvs) != KV_CRVS_LIST_ID) return -3;
    KV_LIST* out = static_cast<KV_LIST*>(kv_new(KV_LIST_ID));
    if (!out) return -5;
    int rc = 0;
    auto* l = static_cast<KV_CRVS_LIST*>(crvs);
    KV_CRVS* c = l->crvs0;
    for (int i = 0; rc == 0 && c && i < l->n; ++i, c = c->next) {
        if (!c->crv) continue;
        KV_LIST* parts = nullptr;
        const int src = kv_crv_split_at_x(c->crv, other, &parts);
        if (src == 0) {
            KV_LIST_LINK* k = parts->link0;
            for (int j = 0; rc == 0 && k && j < parts->length; ++j, k = k->next) {
                // The parts belong to their temporary list and go with it below, so the result
                // needs copies of its own.
                KV_OB* cp = k->ob ? kv_copy(k->ob) : nullptr;
                if (k->ob && (!cp || !add_owned(out, cp))) rc = -5;
            }
        } else if (src == -5) {
            // A curve the object does not cut stays whole.
            KV_OB* cp = kv_copy(c->crv);
            if (!cp || !add_owned(out, cp)) rc = -5;
        }
        if (parts) {
            KV_OB* o = parts;
            kv_delete(&o);
        }
    }
    if (rc != 0) {
        KV_OB* o = out;
        kv_delete(&o);
        return rc;
    }
    *list = out;
    return 0;
}
