// kv_x_ob_ob.cpp: the pair dispatch of kv_x_ob_ob and its curve pairs.
#include "kv/intersect/face/kv_x_ob_ob.h"

#include "kv/construct/kv_convert.h"
#include "kv/intersect/curve/kv_xcc.h"
#include "kv/object/curve/kv_crvs_list.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

enum Group { OTHER, CURVE, LIST, SURFACE, FACE, SHELL };

Group group_of(KV_OB* ob)
{
    switch (kv_type(ob)) {
    case KV_SPLINE_ID:
    case KV_CURVE_ID:
    case KV_TEDGE_ID:
    case KV_BOUNDARY_ID:
        return CURVE;
    case KV_LIST_ID:
    case KV_CRVS_LIST_ID:
        return LIST;
    case KV_SURFACE_ID:
        return SURFACE;
    case KV_FACE_ID:
        return FACE;
    case KV_SHELL_ID:
        return SHELL;
    default:
        return OTHER;
    }
}

// Codes of the curve pairs.
constexpr int kNoCurve = -3;
constexpr int kDriverFailed = -4;
constexpr int kNoMemory = -5;

// The members of a list (either kind) in order.
std::vector<KV_OB*> members(KV_OB* list)
{
    std::vector<KV_OB*> out;
    if (kv_type(list) == KV_LIST_ID) {
        auto* l = static_cast<KV_LIST*>(list);
        KV_LIST_LINK* k = l->link0;
        for (int i = 0; k && i < l->length; ++i, k = k->next) out.push_back(k->ob);
    } else {
        auto* l = static_cast<KV_CRVS_LIST*>(list);
        KV_CRVS* c = l->crvs0;
        for (int i = 0; c && i < l->n; ++i, c = c->next) out.push_back(c->crv);
    }
    return out;
}

// Curve-curve crossings appended to pts.
int crv_crv(KV_OB* a, KV_OB* b, std::vector<double>* pts)
{
    KV_OB* ca = nullptr;
    KV_OB* cb = nullptr;
    int rc = 0;
    if (kv_convert_to_crv(a, &ca) < 0 || !ca || kv_convert_to_crv(b, &cb) < 0 || !cb) rc = kNoCurve;
    KV_XCC_HEADER* hdr = nullptr;
    if (rc == 0) {
        hdr = kv_bld_xcc_header(static_cast<KV_CURVE*>(ca), static_cast<KV_CURVE*>(cb),
                                kv_tol_dist, nullptr);
        if (!hdr) rc = kNoMemory;
    }
    if (rc == 0) {
        int32_t status = 0;
        kv_xcc_eps(hdr, &status);
        if (status != 0 && status != 1) {
            rc = kDriverFailed;
        } else {
            KV_CCXD* x = hdr->ccxd0;
            if (x) do {
                    pts->insert(pts->end(), x->A, x->A + 3);
                    x = x->next;
                } while (x && x != hdr->ccxd0);
        }
    }
    if (hdr) kv_free_xcc_header(&hdr);
    if (ca) kv_delete(&ca);
    if (cb) kv_delete(&cb);
    return rc;
}

// Lists take part member by member.
int pair(KV_OB* a, Group ga, KV_OB* b, Group gb, std::vector<double>* pts)
{
    if (ga == LIST) {
        for (KV_OB* m : members(a))
            if (m) {
                const int rc = pair(m, group_of(m), b, gb, pts);
                if (rc != 0) return rc;
            }
        return 0;
    }
    if (gb == LIST) return pair(b, gb, a, ga, pts);
    if (ga == OTHER || gb == OTHER) return 0;
    if (ga == CURVE && gb == CURVE) return crv_crv(a, b, pts);
    return KV_X_NO_INTERSECTOR;
}

}  // namespace

int kv_x_ob_ob(KV_OB* x, KV_OB* y, int* count, double** pts, KV_OB** res)
{
    if (!count || !pts || !res) return -1;
    *count = 0;
    *pts = nullptr;
    *res = nullptr;
    if (!x || !y) return -2;
    const Group gx = group_of(x);
    const Group gy = group_of(y);
    if (gx == OTHER || gy == OTHER) return 0;
    std::vector<double> found;
    int rc;
    try {
        rc = pair(x, gx, y, gy, &found);
    } catch (const std::bad_alloc&) {
        rc = kNoMemory;
    }
    if (rc != 0) return rc;
    if (found.empty()) return 0;
    auto* out = static_cast<double*>(malloc(found.size() * sizeof(double)));
    if (!out) return kNoMemory;
    memcpy(out, found.data(), found.size() * sizeof(double));
    *pts = out;
    *count = static_cast<int>(found.size() / 3);
    return 0;
}
