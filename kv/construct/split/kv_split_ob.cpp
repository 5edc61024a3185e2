// kv_split_ob.cpp: curves cut at the parameters where cutters meet them,
// and the drivers that split any object by any cutter into new pieces or
// in place.
#include "kv/construct/split/kv_split_ob.h"

#include <cmath>
#include <vector>

#include "kv/boolean/kv_split_shell.h"
#include "kv/construct/curve/kv_crv_split_x.h"
#include "kv/construct/curve/kv_crv_trim.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/kv_convert.h"
#include "kv/construct/split/kv_split_face.h"
#include "kv/eval/numeric/kv_heap_sort.h"
#include "kv/intersect/curve/kv_x_cs_eps.h"
#include "kv/intersect/curve/kv_xcc.h"
#include "kv/intersect/curve/kv_xcs_pts.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_join.h"

namespace {

// The window kept clear of a curve's ends and of the previous cut.
constexpr double kSoWindow = 1e-10;

// The pointer is taken by value, so the caller's own variable still holds the old address
// afterwards and must not be used again.
void so_del(KV_OB* o)
{
    if (o) kv_delete(&o);
}

// Classes sent to kv_crv_split_by_ob, which still refuses an object whose conversion does not give
// a KV_CURVE_ID. A boundary counts as one curve here when it is split, but as a collection of
// edges when it is the cutter.
bool so_curve_like(int type)
{
    return type == KV_SPLINE_ID || type == KV_CURVE_ID || type == KV_TEDGE_ID || type == KV_BOUNDARY_ID;
}

// The members of a collection the parameter search walks (a boundary is
// one of its trimmed edges; an assembly is not one).
bool so_param_collection(int type)
{
    return type == KV_LIST_ID || type == KV_CRVS_LIST_ID || type == KV_SRFS_LIST_ID || type == KV_BOUNDARY_ID ||
           type == KV_SHELL_ID || type == KV_PART_ID;
}

// The result borrows its pointers, so nothing in it is to be deleted. Entries may be null;
// so_params passes over those.
std::vector<KV_OB*> so_members(KV_OB* c)
{
    std::vector<KV_OB*> v;
    if (kv_type(c) == KV_LIST_ID) {
        KV_LIST* l = (KV_LIST*)c;
        KV_LIST_LINK* k = l->link0;
        // Bounded by length as well as by a null link, so the walk ends even when the links close
        // into a ring.
        for (int i = 0; k && i < l->length; ++i, k = k->next) v.push_back(k->ob);
        return v;
    }
    const int n = kv_num_components(c);
    for (int i = 0; i < n; ++i) v.push_back(kv_get_component(c, i));
    return v;
}

// The parameters found so far, or a heap failure.
struct SoParams {
    // Kept in the order found, with duplicates; kv_crv_x_params sorts them at the end.
    std::vector<double> t;
    // Kept apart from so_params' return code: the search carries on with the remaining members,
    // but kv_crv_x_params then discards everything gathered.
    bool failed = false;
};

// Writes *rc only on failure, so the caller must set it to 0 first. A point too far from the curve
// is no failure: it just adds nothing.
void so_point_params(KV_CURVE* C, KV_POINT* p, double t, SoParams* out, int* rc)
{
    // The distance loop reads C->dim coordinates from the point, so a shorter array would be
    // overrun. Extra coordinates of a point of higher dimension are ignored.
    if (!p->array || p->dim < C->dim) {
        *rc = -1;
        return;
    }
    double s = 0;
    if (kv_crv_closest_param(C, p->array, 0, &s) < 0) {
        *rc = -1;
        return;
    }
    double Q[16] = {};
    // Q holds 16 coordinates, so the dimension is tested before the evaluation writes into it.
    if (C->dim > 16 || kv_eval1_0(s, C, Q) < 0) {
        *rc = -1;
        return;
    }
    double d2 = 0;
    for (int k = 0; k < C->dim; ++k) d2 += (Q[k] - p->array[k]) * (Q[k] - p->array[k]);
    // The closest parameter exists for distant points too, hence the distance test. With t =
    // 0.001, a point 0.0015 away counts and one 0.0025 away does not.
    if (std::sqrt(d2) <= 2 * t) out->t.push_back(s);
}

void so_curve_params(KV_CURVE* C, KV_CURVE* K, double t, SoParams* out)
{
    KV_XCC_HEADER* h = kv_bld_xcc_header(C, K, t, nullptr);
    if (!h) {
        out->failed = true;
        return;
    }
    int32_t st = 0;
    kv_xcc_eps(h, &st);
    // Copes with a null-ended chain and with a ring: the first node is taken before the test, and
    // the walk stops at null or back at the head.
    if (KV_CCXD* p = h->ccxd0) do {
            out->t.push_back(p->s);
            p = p->next;
        } while (p && p != h->ccxd0);
    kv_free_xcc_header(&h);
}

void so_surface_params(KV_CURVE* C, KV_SURFACE* S, double t, SoParams* out)
{
    KV_XCS_HEADER* h = kv_bld_xcs_header(C, S, t, nullptr);
    if (!h) {
        out->failed = true;
        return;
    }
    int st = 0;
    kv_x_cs_eps(h, &st);
    if (KV_CSXD* p = h->csxd0) do {
            out->t.push_back(p->t);
            p = p->next;
        } while (p && p != h->csxd0);
    kv_free_xcs_header(&h);
}

// The parameters of one cutter appended to out: 0, or -1 for an unusable
// point.
int so_params(KV_CURVE* C, KV_OB* cutter, double t, SoParams* out)
{
    if (!cutter) return 0;
    const int type = kv_type(cutter);
    if (so_param_collection(type)) {
        const std::vector<KV_OB*> m = so_members(cutter);
        // The index is unsigned, so it is tested before being decremented: three members are
        // visited as 2, 1, 0. Members that are collections themselves are handled by the
        // recursion.
        for (size_t i = m.size(); i-- > 0;) {
            const int r = so_params(C, m[i], t, out);
            if (r != 0) return r;
        }
        return 0;
    }
    int rc = 0;
    switch (type) {
    case KV_POINT_ID:
        so_point_params(C, (KV_POINT*)cutter, t, out, &rc);
        break;
    case KV_SPLINE_ID:
    case KV_TEDGE_ID: {
        KV_OB* k = nullptr;
        if (kv_convert_to_crv(cutter, &k) == 0 && k && kv_type(k) == KV_CURVE_ID)
            so_curve_params(C, (KV_CURVE*)k, t, out);
        // The converted curve is only a temporary. The parameters were copied out as plain
        // numbers, so it can go at once, also when the conversion gave another class.
        so_del(k);
        break;
    }
    case KV_CURVE_ID:
        so_curve_params(C, (KV_CURVE*)cutter, t, out);
        break;
    case KV_FACE_ID:
        if (((KV_FACE*)cutter)->srf) so_surface_params(C, ((KV_FACE*)cutter)->srf, t, out);
        break;
    case KV_SURFACE_ID:
        so_surface_params(C, (KV_SURFACE*)cutter, t, out);
        break;
    default:
        // Any other class, an assembly included, adds no parameters and returns 0, just like a
        // cutter that misses the curve.
        break;
    }
    return rc;
}

// *list (made on the first part) takes ob: false when the heap failed (ob
// deleted).
bool so_add(KV_LIST** list, KV_OB* ob)
{
    if (!*list) *list = (KV_LIST*)kv_new(KV_LIST_ID);
    if (!*list) {
        so_del(ob);
        return false;
    }
    // Success is judged by the list growing. In every failing case ob has been deleted, so callers
    // must not free it again, while the list itself stays theirs to release.
    const int before = (*list)->length;
    kv_list_add(*list, ob, 1);
    if ((*list)->length != before) return true;
    so_del(ob);
    return false;
}

bool so_has_owner(KV_OB* ob)
{
    return kv_owner(ob) != nullptr;
}

// Faces of a shell, shells of a part or parts of an assembly, in ring
// order, each successor taken before the split.
int so_split_components(KV_OB* cutter, KV_OB* ob)
{
    KV_OB* first = nullptr;
    switch (kv_type(ob)) {
    case KV_SHELL_ID:
        first = ((KV_SHELL*)ob)->face0;
        break;
    case KV_PART_ID:
        first = ((KV_PART*)ob)->oshell;
        break;
    default:
        first = ((KV_ASSEMBLY*)ob)->part0;
        break;
    }
    int sum = 0, first_bad = 0;
    bool any = false;
    KV_OB* c = first;
    while (c) {
        KV_OB* next = kv_next(c);
        // The split may replace the object it is given; a local pointer takes that, leaving c and
        // the ring links unwritten by this loop.
        KV_OB* work = c;
        const int r = kv_split_ob_in_place(cutter, &work);
        if (r == KV_SPLIT_CANCEL) return r;
        if (r >= 0) {
            any = true;
            sum += r;
        } else if (!first_bad) {
            first_bad = r;
        }
        if (!next || next == first) break;
        c = next;
    }
    // One component at 0 or above hides the failures of the others: results -6, 0, 2 give 2, while
    // -6, -1 give -6. An empty container gives 0.
    return any || !first_bad ? sum : first_bad;
}

}  // namespace

int kv_crv_x_params(KV_CURVE* C, KV_OB* cutter, double t, int* count, double** params)
{
    // Outputs are cleared before the argument check, so they are defined on every failure return
    // too.
    if (count) *count = 0;
    if (params) *params = nullptr;
    if (!C || !count || !params) return -1;
    SoParams found;
    const int rc = so_params(C, cutter, t, &found);
    if (rc != 0 || found.failed) return -1;
    if (found.t.empty()) return 0;
    const int n = (int)found.t.size();
    auto* a = (double*)kv_alloc_array((size_t)n, sizeof(double));
    if (!a) return -1;
    for (int i = 0; i < n; ++i) a[i] = found.t[(size_t)i];
    // kv_crv_split_by_ob relies on the ascending order, because its lower bound only moves forward
    // as it cuts.
    if (n > 1) kv_sort_doubles(a, n);
    *count = n;
    *params = a;
    return 0;
}

int kv_crv_split_by_ob(KV_OB* ob, KV_OB* cutter, KV_LIST** result)
{
    if (result) *result = nullptr;
    if (!ob || !cutter || !result) return -1;
    KV_OB* k = nullptr;
    if (kv_convert_to_crv(ob, &k) != 0 || !k || kv_type(k) != KV_CURVE_ID) {
        so_del(k);
        return -1;
    }
    // C is the working curve: each cut takes its front part off, and what remains at the end
    // becomes the last part. ob itself is not touched.
    KV_CURVE* C = (KV_CURVE*)k;
    int n = 0;
    double* p = nullptr;
    const int xr = kv_crv_x_params(C, cutter, kv_tol_fine, &n, &p);
    if (n == 0) {
        so_del(C);
        // A point that cannot be used meets nothing; a failed search is
        // not taken for a miss.
        return xr < 0 && kv_type(cutter) != KV_POINT_ID ? -1 : -2;
    }
    double d[2];
    KV_LIST* list = nullptr;
    bool ok = kv_domain(C, d) == 0;
    double lo = d[0] + kSoWindow;
    const double hi = d[1] - kSoWindow;
    for (int i = 0; ok && i < n; ++i) {
        // On domain 0 to 1, parameters 0, 0.3, 0.3, 0.7, 1 give cuts at 0.3 and 0.7 only: the ends
        // fall outside the window, and the repeated 0.3 falls below the raised lo. The negated
        // form also drops a NaN.
        if (!(p[i] > lo && p[i] < hi)) continue;
        KV_CURVE* before = kv_crv_split(C, p[i]);
        if (!before || before == C) {
            ok = false;
            break;
        }
        ok = so_add(&list, before);
        double nd[2];
        if (ok) ok = kv_domain(C, nd) == 0;
        // C now starts at the cut, so its domain is read again to move the lower bound past it.
        if (ok) lo = nd[0] + kSoWindow;
    }
    kv_free(&p, sizeof(double) * (size_t)n);
    if (!ok) {
        so_del(list);
        so_del(C);
        return -1;
    }
    // The list is made with the first part, so a null list here means that no parameter passed the
    // window.
    if (!list) {
        so_del(C);
        return -3;
    }
    // On failure so_add has already deleted C, so only the list is left to release.
    if (!so_add(&list, C)) {
        so_del(list);
        return -1;
    }
    *result = list;
    return 0;
}

int kv_split_into_pieces(KV_OB* ob, KV_OB* cutter, KV_LIST** result)
{
    // A null ob fails all three tests below and reaches kv_split_obj, which reports it.
    const int type = kv_type(ob);
    if (ob && so_curve_like(type)) return kv_crv_split_by_ob(ob, cutter, result);
    if (ob && type == KV_FACE_ID) return kv_split_face(ob, cutter, result);
    if (ob && type == KV_SHELL_ID && kv_num_components(ob) == 1)
        return kv_split_face(((KV_SHELL*)ob)->face0, cutter, result);
    return kv_split_obj(ob, cutter, result);
}

int kv_split_ob_in_place(KV_OB* cutter, KV_OB** target)
{
    if (!cutter || !target || !*target) return -1;
    KV_OB* ob = *target;
    const int type = kv_type(ob);
    if (type == KV_LIST_ID) {
        KV_LIST* l = (KV_LIST*)ob;
        int sum = 0;
        KV_LIST_LINK* k = l->link0;
        for (int i = 0; k && i < l->length; ++i, k = k->next) {
            if (!k->ob) continue;
            if (!k->owned) {
                // A member the list does not own belongs elsewhere, so the list gets its own copy
                // before anything is changed or deleted.
                KV_OB* copy = kv_copy(k->ob);
                if (!copy) return -1;
                k->ob = copy;
                k->owned = 1;
            }
            // Passing the link's own slot lets a curve member be replaced by its list of parts,
            // which leaves a list nested in the list. A negative result ends the walk with the
            // earlier members already split.
            const int r = kv_split_ob_in_place(cutter, &k->ob);
            if (r < 0) return r;
            sum += r;
        }
        return sum;
    }
    if (so_curve_like(type)) {
        KV_LIST* parts = nullptr;
        const int r = kv_crv_split_by_ob(ob, cutter, &parts);
        if (r != 0) return r;
        // An owned object must survive, since its owner still refers to it; only a free one is
        // replaced outright.
        if (!so_has_owner(ob)) so_del(ob);
        *target = parts;
        return 0;
    }
    if (type == KV_FACE_ID) {
        KV_FACE* f = (KV_FACE*)ob;
        // The split works inside a shell, so a loose face gets one first. *target is switched
        // before the split and so holds the shell even if the split then fails.
        if (!f->owner) {
            KV_SHELL* sh = kv_shell_from_faces(f);
            if (!sh) return -1;
            *target = sh;
        }
        return kv_face_split_in_shell(f, kv_tol_coarse, cutter);
    }
    if (type == KV_SHELL_ID || type == KV_PART_ID || type == KV_ASSEMBLY_ID) return so_split_components(cutter, ob);
    return -1;
}

int kv_split_obj(KV_OB* ob, KV_OB* cutter, KV_LIST** result)
{
    if (!result) return -1;
    *result = nullptr;
    if (!ob || !cutter) return -2;
    int r = 0;
    switch (kv_type(ob)) {
    case KV_POINT_ID:
        return -3;
    case KV_CURVE_ID:
        // A point supplies the cut position directly through its coordinates; any other cutter has
        // to be intersected with the curve first.
        if (kv_type(cutter) == KV_POINT_ID)
            r = kv_split_crv_pt((KV_CURVE*)ob, ((KV_POINT*)cutter)->array, nullptr, result);
        else
            r = kv_crv_split_at_x(ob, cutter, result);
        break;
    case KV_CRVS_LIST_ID:
        r = kv_crvs_split_at_x(ob, cutter, result);
        break;
    case KV_SURFACE_ID:
    case KV_FACE_ID:
        r = kv_split_face_crv(ob, cutter, result);
        break;
    case KV_TEDGE_ID:
        return -4;
    case KV_BOUNDARY_ID:
        return -5;
    case KV_SHELL_ID:
        // One face: as a face; several: the shell's sections.
        r = kv_num_components(ob) == 1 ? kv_split_face_crv(ob, cutter, result)
                                       : kv_split_shell(ob, cutter, result);
        break;
    default:
        return 0;
    }
    // Counts and other results of 0 or more all become 0, so the number of pieces has to be read
    // from the list.
    if (r >= 0) return 0;
    if (*result) so_del(*result);
    *result = nullptr;
    // Splitter codes are folded into -6 so that they cannot be mistaken for the class codes above:
    // a splitter's -3 would otherwise read as a point object.
    return r == -99 ? -99 : -6;
}
