// kv_crv_trim.cpp: kv_crv_trim and kv_split_crv_pt.
#include "kv/construct/curve/kv_crv_trim.h"

#include "kv/construct/kv_convert.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"

#include <cmath>
#include <utility>

namespace {

// A null curve is accepted, and the caller's pointer is cleared, so dropping the same variable
// twice does no harm.
void drop_crv_trim(KV_CURVE** c)
{
    KV_OB* o = *c;
    if (o) kv_delete(&o);
    *c = nullptr;
}

// Check mode: 1 when the portion fails the class check.
bool rejected(KV_CURVE* c)
{
    // Outside check mode nothing is rejected, not even a null portion; in check mode a null one
    // is.
    return kv_check_mode() && (!c || kv_check(c) != 0);
}

}  // namespace

int kv_crv_spans(KV_CURVE* crv, double a, double b)
{
    double d[2];
    const double tol = kv_tol_rel * std::fmax(1.0, std::fabs(b - a));
    return crv && kv_crv_domain(crv, d) == 0 && std::fabs(d[0] - a) <= tol &&
           std::fabs(d[1] - b) <= tol;
}

// Ownership is simple throughout: the converted curve is deleted before returning, and *out is
// non-null exactly when the code is 0.
int kv_crv_trim(KV_OB* ob, const double* A, const double* B, double t0, double t1,
                KV_CURVE** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!ob) return -2;
    KV_OB* conv = nullptr;
    if (kv_convert_to_crv(ob, &conv) < 0 || !conv || kv_type(conv) != KV_CURVE_ID) {
        if (conv) kv_delete(&conv);
        return -3;
    }
    KV_CURVE* crv = static_cast<KV_CURVE*>(conv);
    int result = 0;
    double dom[2];
    KV_CURVE* part = nullptr;
    // Exact equality is the switch to the nearest points, which then replace both parameters.
    if (t0 == t1) {
        if (!A || !B) {
            result = -4;
        } else if (kv_crv_closest_param(crv, A, 0, &t0) < 0 ||
                   kv_crv_closest_param(crv, B, 0, &t1) < 0) {
            result = -5;
        }
    }
    // Catches A and B landing on the same parameter.
    if (result == 0 && t0 == t1) result = -5;
    if (result == 0 && kv_crv_domain(crv, dom) != 0) result = -3;
    if (result == 0) {
        const bool closed = kv_crv_is_closed(crv) == 1;
        // Only an open curve is reordered, because on a closed one the order chooses the portion.
        // On the closed domain [0, 1], 0.8 to 0.2 runs over the seam, while 0.2 to 0.8 is the
        // other stretch.
        if (!closed && t1 < t0) std::swap(t0, t1);
        if (t0 < dom[0] || t0 > dom[1] || t1 < dom[0] || t1 > dom[1]) result = -6;
        if (result == 0 && t0 < t1) {
            part = kv_crv_sub(crv, t0, t1);
        } else if (result == 0) {
            // Across the seam: [t0, d1] followed by [d0, t1], chained on.
            part = kv_crv_sub(crv, t0, dom[1]);
            KV_CURVE* front = kv_crv_sub(crv, dom[0], t1);
            // These tell a portion that is rightly empty from one that failed. With t0 at the
            // domain end there is nothing before the seam, and front alone is the result.
            const bool has_part = t0 < dom[1], has_front = dom[0] < t1;
            if (part && front) {
                kv_crv_append(part, front);
                // The join counts only if front gave up all its splines and the domain has the
                // full length. For 0.8 to 0.2 on [0, 1] that is [0.8, 1.2]. Otherwise the part is
                // dropped and the code becomes -7.
                const bool whole = front->nbs == 0 &&
                                   kv_crv_spans(part, t0, t0 + (dom[1] - t0) + (t1 - dom[0]));
                drop_crv_trim(&front);
                if (!whole) drop_crv_trim(&part);
            } else if ((has_part && !part) || (has_front && !front)) {
                drop_crv_trim(&part);  // a portion that exists could not be made
                drop_crv_trim(&front);
            } else if (front) {
                part = front;
            }
        }
        if (result == 0 && !part) result = -7;
    }
    drop_crv_trim(&crv);
    if (result == 0 && rejected(part)) {
        drop_crv_trim(&part);
        result = -99;
    }
    *out = part;
    return result;
}

int kv_split_crv_pt(KV_CURVE* crv, const double* P, const double* t, KV_LIST** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!crv) return -2;
    if (kv_type(crv) != KV_CURVE_ID) return -3;
    double s = 0;
    // A given parameter takes precedence, and P is then not looked at.
    if (t) {
        s = *t;
    } else if (!P || kv_crv_closest_param(crv, P, 0, &s) < 0) {
        return -4;
    }
    double dom[2];
    // Written as a negated test so that a NaN parameter is refused as well.
    if (kv_crv_domain(crv, dom) != 0 || !(dom[0] < s && s < dom[1])) return -5;
    KV_CURVE* rest = kv_crv_copy(crv, nullptr);
    if (!rest) return -6;
    KV_CURVE* before = kv_crv_split(rest, s);
    // Both names would then own one curve; clearing rest prevents a second link or deletion, and
    // the list gets a single portion.
    if (before == rest) rest = nullptr;  // the cut fell on the end
    // No first portion for a cut past the start: the cut failed on the heap.
    if (!before && s - dom[0] > kv_tol_rel) {
        if (before != rest) drop_crv_trim(&before);
        drop_crv_trim(&rest);
        return -6;
    }
    // A missing rest is legitimate here, but a missing first portion fails the check.
    if (kv_check_mode() && (rejected(before) || (rest && rejected(rest)))) {
        drop_crv_trim(&before);
        drop_crv_trim(&rest);
        return -99;
    }
    KV_LIST* list = static_cast<KV_LIST*>(kv_new(KV_LIST_ID));
    if (!list) {
        drop_crv_trim(&before);
        drop_crv_trim(&rest);
        return -6;
    }
    // A link that could not be made leaves its portion to us.
    bool ok = true;
    // Once linked, a portion belongs to the list and its pointer is cleared. After the first
    // failure the remaining portions are deleted instead of added, and deleting the list below
    // disposes of those already linked.
    for (KV_CURVE** c : {&before, &rest}) {
        if (!*c) continue;
        const int n = list->length;
        if (ok) kv_list_add(list, *c, 1);
        if (ok && list->length > n) {
            *c = nullptr;
        } else {
            ok = false;
            drop_crv_trim(c);
        }
    }
    if (!ok) {
        KV_OB* o = list;
        kv_delete(&o);
        return -6;
    }
    *out = list;
    return 0;
}
