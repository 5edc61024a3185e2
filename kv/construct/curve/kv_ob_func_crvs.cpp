// kv_ob_func_crvs.cpp: sections, horizons and reflection lines of objects.
#include "kv/construct/curve/kv_ob_func_crvs.h"

#include <cmath>

#include "gk/error.h"
#include "gk/gk_types.h"
#include "kv/construct/curve/kv_func_crvs_quad.h"
#include "kv/construct/surface/kv_srf_query.h"
#include "kv/eval/surface/kv_zero_face_fn.h"
#include "kv/eval/surface/kv_zero_srf_fn.h"
#include "kv/intersect/face/kv_tedl.h"
#include "kv/intersect/face/kv_tedl_cos.h"
#include "kv/intersect/ssi/kv_xss_header.h"
#include "kv/intersect/ssi/kv_xss_recs.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/topology/kv_access.h"

namespace {

// Collects the curves on surfaces and faces along which a given patch function is zero: plane
// sections, horizons and reflection lines. Each public query packs its parameters into a local
// block, picks the function and goes through kv_ob_func_curves, which walks containers down to
// single surfaces and faces. A surface tries a closed form before marching, while a face gets its
// curves as a ring of trimmed edges whose 3-D curves are then moved out. The results gather in one
// list that owns them. Cancellation ends the whole walk with its own code, whereas other failures
// are counted and the walk goes on.
constexpr int kObFuncCancel = -32102;
constexpr double kObFuncPi = 3.14159265358979323846;

bool obf_cancelled() { return GK_CheckCancel() != GK_SUCCESS; }

// Adds ob (owned) to the list; false, ob still the caller's, when the heap
// refused the link.
bool obf_take(KV_LIST* list, KV_OB* ob)
{
    // The list's length tells whether the link was made.
    const int before = list->length;
    kv_list_add(list, ob, 1);
    return list->length != before;
}

// The closed form of a whole sphere's or cylinder's section or horizon:
// 0 or 1 as obf_surface answers, -1 when the surface is to be marched.
int obf_surface_quad(KV_SURFACE* srf, KV_ZD_PATCH_FN fn, void* data, double tol, KV_LIST* list)
{
    KV_CURVE* crv[8];
    const int n = kv_func_crvs_quad(srf, fn, data, tol, crv, 8);
    if (n == -1) return -1;
    // Only -1 means that no closed form applies. Any other negative count is a failure: the loop
    // below does not run and 1 is returned.
    bool failed = n < 0;
    for (int i = 0; i < n; ++i) {
        KV_OB* c = crv[i];
        // A link the heap refused: this curve and the rest are dropped.
        if (!failed && obf_take(list, c)) continue;
        failed = true;
        kv_delete(&c);
    }
    return failed ? 1 : 0;
}

int obf_surface(KV_SURFACE* srf, KV_ZD_PATCH_FN fn, void* data, double tol, KV_LIST* list)
{
    // A failed closed form (1) is returned as well; marching is tried only after -1.
    if (const int r = obf_surface_quad(srf, fn, data, tol, list); r >= 0) return r;
    KV_XSS_3D_HEADER* h = kv_bld_xss3d(nullptr, srf, nullptr, nullptr, nullptr, tol);
    if (!h) return 1;
    int status = 0;
    kv_zero_srf_fn(h, fn, data, 1, &status);
    bool failed = status != 0;
    if (!failed && h->x_crvs) {
        KV_CRVS* c = h->x_crvs->crvs0;
        for (int i = 0; c && i < h->x_crvs->n; ++i, c = c->next) {
            if (!c->crv) continue;
            // A link the heap refused: the curve stays the header's.
            if (!obf_take(list, c->crv)) {
                failed = true;
                break;
            }
            // The list owns the curve now; clearing the pointer keeps kv_free_xss3d from deleting
            // it.
            c->crv = nullptr;
        }
    }
    // The surface is the caller's and has to be detached before the header is freed.
    h->srfB = nullptr;
    kv_free_xss3d(&h);
    return failed ? 1 : 0;
}

// The face's section is its edges: its surface lies within tol of the
// plane of a plane-section function.
bool obf_face_in_plane(KV_FACE* face, KV_ZD_PATCH_FN fn, const void* data, double tol)
{
    // The data can be read as four plane coefficients only for this function; other functions lay
    // theirs out differently.
    if (fn != kv_zd_plane_fn || !data) return false;
    const double* pl = static_cast<const double*>(data);
    const double len2 = pl[0] * pl[0] + pl[1] * pl[1] + pl[2] * pl[2];
    if (!(len2 > 0.0)) return false;
    const double len = std::sqrt(len2);
    const double N[3] = {pl[0] / len, pl[1] / len, pl[2] / len};
    // The foot of the perpendicular from the origin serves as the plane's point. For the
    // coefficients (0, 0, 2, -6), len is 2, N is (0, 0, 1) and P is (0, 0, 3), which satisfies 2z
    // - 6 = 0.
    const double P[3] = {-pl[3] * N[0] / len, -pl[3] * N[1] / len, -pl[3] * N[2] / len};
    return kv_srf_is_planar_pn(face->srf, tol, P, N) == 1;
}

// The face's curves: every record's 3-D curve moved into the list, the
// ring freed.  kv_face_func_tedl's result; 1 also when a link failed.
int obf_face(KV_FACE* face, KV_ZD_PATCH_FN fn, void* data, double tol, KV_LIST* list)
{
    KV_TEDL* ring = nullptr;
    int r = kv_face_func_tedl(face, fn, data, tol, &ring);
    // On cancellation kv_face_func_tedl has already freed its partial ring and left this one null,
    // so nothing is left to release.
    if (r == kObFuncCancel) return r;
    KV_TEDL* n = ring;
    if (n) do {
            if (n->te && n->te->edge) {
                // Once the list has taken the curve, the edge pointer is cleared so that freeing
                // the ring leaves the curve alone. A refused curve stays with the ring and is
                // freed with it.
                if (obf_take(list, n->te->edge))
                    n->te->edge = nullptr;
                else
                    r = 1;
            }
            n = n->next;
        } while (n && n != ring);
    if (ring) kv_free_tedl_list(&ring);
    return r;
}

// Every Euclidean control point of a spline within tol of the plane.
bool obf_bs_in_plane(KV_SPLINE* bs, const double* p, const double* n, double tol)
{
    // With positive weights a spline stays within the hull of its control points, so control
    // points near the plane prove the whole curve near it. The test is strict: a curve can be
    // refused for one outlying control point.
    for (KV_NODE* nd = bs->node0; nd; nd = nd->next) {
        if (!nd->Pw) continue;
        double P[3];
        // Rational points are stored multiplied by their weight, which follows the coordinates:
        // (2, 4, 6) with weight 2 is the point (1, 2, 3).
        const double w = bs->rat == -1 ? nd->Pw[bs->dim] : 1.0;
        if (!(w != 0.0)) return false;
        // Coordinates beyond the spline's dimension count as zero, so a planar 2-D spline is
        // tested at z = 0.
        for (int k = 0; k < 3; ++k) P[k] = k < bs->dim ? nd->Pw[k] / w : 0.0;
        // This is a distance only for a normal of unit length; with a normal of length 2 the value
        // doubles and tol is in effect halved.
        const double d = n[0] * (P[0] - p[0]) + n[1] * (P[1] - p[1]) + n[2] * (P[2] - p[2]);
        if (!(std::fabs(d) <= tol)) return false;
    }
    return true;
}

// A curve qualifies when all splines of its ring do; an empty curve and other classes do not.
bool obf_in_plane(KV_OB* crv, const double* p, const double* n, double tol)
{
    if (kv_type(crv) == KV_SPLINE_ID) return obf_bs_in_plane(static_cast<KV_SPLINE*>(crv), p, n, tol);
    if (kv_type(crv) != KV_CURVE_ID) return false;
    KV_CURVE* c = static_cast<KV_CURVE*>(crv);
    KV_SPLINE* bs = c->bs0;
    if (!bs) return false;
    do {
        if (!obf_bs_in_plane(bs, p, n, tol)) return false;
        bs = bs->next;
    } while (bs && bs != c->bs0);
    return true;
}

// Mode 1 treats faces as standing alone, so each gives its full outline; mode 0 gives an edge
// shared by two faces once. The result is -1 as soon as the heap fails, with the curves added so
// far left in the list, and otherwise 0, even when nothing lies in the plane.
int obf_edges(int mode, KV_OB* ob, const double* p, const double* n, double tol, KV_LIST* list)
{
    if (!ob) return 0;
    switch (kv_type(ob)) {
    case KV_LIST_ID: {
        KV_LIST* l = static_cast<KV_LIST*>(ob);
        // The walk uses the list's own cursor, which must be set to the first link before
        // kv_list_next_ob is called.
        l->link = l->link0;
        const int len = l->length;
        for (int i = 0; i < len; ++i)
            if (obf_edges(mode, kv_list_next_ob(l), p, n, tol, list) < 0) return -1;
        return 0;
    }
    case KV_SHELL_ID:
    case KV_PART_ID:
    case KV_ASSEMBLY_ID: {
        // The caller's mode is dropped from here down: faces inside these containers are walked
        // with mode 0.
        const int cnt = kv_num_components(ob);
        for (int i = 0; i < cnt; ++i)
            if (obf_edges(0, kv_get_component(ob, i), p, n, tol, list) < 0) return -1;
        return 0;
    }
    case KV_FACE_ID:
    case KV_BOUNDARY_ID: {
        const int cnt = kv_num_components(ob);
        for (int i = 0; i < cnt; ++i)
            if (obf_edges(mode, kv_get_component(ob, i), p, n, tol, list) < 0) return -1;
        return 0;
    }
    case KV_TEDGE_ID: {
        KV_TEDGE* te = static_cast<KV_TEDGE*>(ob);
        KV_OB* crv = nullptr;
        if (mode == 1) {
            // When the twin lies on the same face, as along a seam, only te's own curve counts, so
            // a side without one adds nothing. With no twin, or one on another face, the curve is
            // asked for through kv_te_edge.
            const KV_FACE* other = te->twin ? kv_te_face(te->twin) : nullptr;
            crv = other != kv_te_face(te) ? kv_te_edge(te) : te->edge;
        } else {
            // Inside a shell a shared edge is met from both sides: it is
            // taken from the side holding the curve (the first when both do).
            crv = te->edge;
            // When both sides hold a curve, the one at the lower address is kept. That needs no
            // marking of visited edges.
            if (crv && te->twin && te->twin->edge && te->twin < te) crv = nullptr;
        }
        if (!crv || !obf_in_plane(crv, p, n, tol)) return 0;
        // The edge keeps its curve; the list has to own what it holds, so it gets a copy.
        KV_OB* copy = kv_copy(crv);
        if (!copy) return -1;
        if (!obf_take(list, copy)) {
            kv_delete(&copy);
            return -1;
        }
        return 0;
    }
    default:
        return 0;
    }
}

KV_LIST* obf_list(KV_LIST** list)
{
    // An existing list is reused, so several calls can gather their curves in one list.
    if (!*list) *list = static_cast<KV_LIST*>(kv_new(KV_LIST_ID));
    return *list;
}

}  // namespace

int kv_ob_func_curves(KV_OB* ob, KV_ZD_PATCH_FN fn, void* data, double tol, KV_LIST** list)
{
    if (!ob || !list) return -1;
    if (!obf_list(list)) return -1;
    return kv_ob_func_curves_add(ob, fn, data, tol, *list);
}

int kv_ob_func_curves_add(KV_OB* ob, KV_ZD_PATCH_FN fn, void* data, double tol, KV_LIST* list)
{
    if (!ob || !list) return -1;
    // Returns false only for cancellation, which must stop the walk. A failing member adds one
    // whatever its own count: a shell with two failing faces returns 2, but adds just 1 to the
    // list that contains it.
    auto member = [&](KV_OB* m, int& failed) {
        const int r = kv_ob_func_curves_add(m, fn, data, tol, list);
        if (r == kObFuncCancel) return false;
        if (r != 0) ++failed;
        return true;
    };
    switch (kv_type(ob)) {
    case KV_LIST_ID: {
        KV_LIST* l = static_cast<KV_LIST*>(ob);
        int failed = 0;
        l->link = l->link0;
        const int len = l->length;
        for (int i = 0; i < len; ++i)
            if (!member(kv_list_next_ob(l), failed)) return kObFuncCancel;
        return failed;
    }
    case KV_SHELL_ID:
    case KV_PART_ID:
    case KV_ASSEMBLY_ID: {
        int failed = 0;
        const int cnt = kv_num_components(ob);
        for (int i = 0; i < cnt; ++i)
            if (!member(kv_get_component(ob, i), failed)) return kObFuncCancel;
        return failed;
    }
    case KV_SURFACE_ID:
        return obf_surface(static_cast<KV_SURFACE*>(ob), fn, data, tol, list);
    case KV_FACE_ID:
        return obf_face(static_cast<KV_FACE*>(ob), fn, data, tol, list);
    default:
        // An object of another class gives -1, which inside a container counts as one failed
        // member.
        return -1;
    }
}

int kv_face_func_tedl(KV_FACE* face, KV_ZD_PATCH_FN fn, void* data, double tol, KV_TEDL** ring)
{
    if (!face || !face->srf || !ring) return -1;
    if (obf_cancelled()) return kObFuncCancel;
    // Marching has no distinct curve to find where the whole face lies in the plane. The ring
    // stays as it was, and kv_ob_plane_section gets the outline from the edges instead.
    if (obf_face_in_plane(face, fn, data, tol)) return 0;
    KV_XSS_HEADER* h = kv_bld_xss_header(nullptr, face->srf, 0.0, tol / 4, nullptr, nullptr, nullptr);
    if (!h) return 1;
    int status = 0;
    kv_zero_face_fn(h, fn, data, 1, &status);
    int result = status != 0 ? 1 : 0;
    KV_TEDL* out = nullptr;
    // Checked after marching because a cancel during it must win over the status; the segments are
    // then not looked at.
    if (obf_cancelled()) result = kObFuncCancel;
    KV_XSS_CSEG* c = result == kObFuncCancel ? nullptr : h->cseg0;
    if (c) do {
            // The 3-D curve and its parameter curve are turned together, so that both still run
            // the same way when the trimmed edges are built.
            if (face->flipnorm) {
                kv_crv_reverse(c->crv);
                kv_crv_reverse(c->pcrvA);
            }
            int failed = 0;
            KV_TEDL* r = kv_bld_tedl_crv_on_srf(face, c->pcrvA, c->crv, tol, 1, &failed);
            // A segment that fails marks the result, but the remaining segments are still
            // processed.
            if (failed) result = 1;
            kv_tedl_ring_join(r, &out);
            if (obf_cancelled()) {
                result = kObFuncCancel;
                break;
            }
            c = c->next;
        } while (c && c != h->cseg0);
    // The surface is the face's.
    h->srfB = nullptr;
    KV_OB* ob = h;
    kv_delete(&ob);
    // A cancelled run hands over nothing: the partial ring is freed and the caller's ring is
    // untouched.
    if (result == kObFuncCancel) {
        if (out) kv_free_tedl_list(&out);
        return result;
    }
    // The new edges are joined to whatever ring the caller already has.
    kv_tedl_ring_join(out, ring);
    return result;
}

int kv_ob_plane_section(KV_OB* ob, const double* p, const double* n, double tol, KV_LIST** list)
{
    if (!ob || !list || !p || !n) return -1;
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(len > 0.0)) return -1;
    const double u[3] = {n[0] / len, n[1] / len, n[2] / len};
    // With a unit normal the function's value is the signed distance to the plane. For p = (0, 0,
    // 5) and n = (0, 0, 2) the coefficients are (0, 0, 1, -5).
    double plane[4] = {u[0], u[1], u[2], -(u[0] * p[0] + u[1] * p[1] + u[2] * p[2])};
    const int r = kv_ob_func_curves(ob, kv_zd_plane_fn, plane, tol, list);
    if (r == kObFuncCancel) return r;
    // Comes after the sections and adds the edges lying in the plane, including the outlines of
    // faces skipped as planar. It takes u and not n, as its distance test needs a unit normal.
    kv_ob_edges_in_plane(1, ob, p, u, tol, list);
    return r;
}

int kv_ob_horizon(KV_OB* ob, const double* V, int eye, double tol, KV_LIST** list)
{
    if (!V) return -1;
    double data[4] = {V[0], V[1], V[2], eye ? 1.0 : 0.0};
    return kv_ob_func_curves(ob, kv_zd_horizon_fn, data, tol, list);
}

// Returns cos(a + 90 degrees), which is -sin a: 30 gives -0.5 and 0 gives about 0. Angles from -90
// down give exactly 1 and from 90 up exactly -1, so the value does not turn back beyond the ends.
double kv_refl_angle_c(double a)
{
    const double b = a + 90.0;
    if (b <= 0.0) return 1.0;
    if (b >= 180.0) return -1.0;
    return std::cos(b * kObFuncPi / 180.0);
}

int kv_ob_reflection_lines(KV_OB* ob, const double* V, const double* L, double a, double tol,
                           KV_LIST** list)
{
    if (!V || !L) return -1;
    // A zero vector has no direction.
    if ((V[0] == 0.0 && V[1] == 0.0 && V[2] == 0.0) || (L[0] == 0.0 && L[1] == 0.0 && L[2] == 0.0))
        return -1;
    const double c = kv_refl_angle_c(a);
    // The block holds pointers to V, L and the local c, so it is valid only during the call below.
    KV_ZD_REFL data{V, L, &c};
    return kv_ob_func_curves(ob, kv_zd_refl_fn, &data, tol, list);
}

int kv_ob_edges_in_plane(int mode, KV_OB* ob, const double* p, const double* n, double tol,
                         KV_LIST** list)
{
    // The list is created even if no edge turns out to lie in the plane.
    if (!list || !obf_list(list)) return -1;
    return obf_edges(mode, ob, p, n, tol, *list);
}
