// gk_kviges.cpp: IGES entities to kernel objects; the structure walk and the
// geometric conversions.
#include "kv/construct/bridge/gk_kviges.h"

#include "gk/error.h"
#include "gk/iges/iges_conic.h"
#include "gk/igesw.h"
#include "gk/transfrm.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/bridge/gk_kvprim.h"
#include "kv/construct/curve/kv_bs_raise.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_bs_trim.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_offset.h"
#include "kv/construct/curve/kv_reparam.h"
#include "kv/construct/face/kv_plane_face.h"
#include "kv/construct/kv_convert.h"
#include "kv/construct/surface/kv_srf_join.h"
#include "kv/construct/surface/kv_srf_kn.h"
#include "kv/construct/surface/kv_srf_rev.h"
#include "kv/construct/surface/kv_srf_ruled.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/curve/kv_knot.h"
#include "kv/eval/curve/kv_small_bld.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/surface/kv_srf_setup.h"
#include "kv/construct/curve/kv_area.h"
#include "kv/construct/curve/kv_crv_uv.h"
#include "kv/construct/curve/kv_improve.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/surface/kv_srf_sub.h"
#include "kv/construct/surface/kv_srf_xtd.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_srf_grid.h"
#include "kv/intersect/face/kv_fsplit_tedl.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/topology/kv_topo_walk.h"
#include "kv/topology/kv_face_param.h"
#include "kv/topology/kv_pt_class.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A structure may name itself through any chain of pointers: the entries on
// the current path are kept, and the nesting is bounded.
constexpr int kIgesMaxDepth = 64;

struct IgesPath {
    int de[kIgesMaxDepth];
    int depth = 0;
};

// Enters pDE: GK_UNEXPECTED_VALUE when it is already on the path or the path
// is full.
int enter_iges(IgesPath* path, const GK_IGES_DE* pDE)
{
    for (int i = 0; i < path->depth; ++i)
        if (path->de[i] == pDE->sequence_number) return GK_UNEXPECTED_VALUE;
    if (path->depth >= kIgesMaxDepth) return GK_UNEXPECTED_VALUE;
    path->de[path->depth++] = pDE->sequence_number;
    return 0;
}

// A GK primitive converted by conv; the object made (or null) in *ob.
template <class E, class T> int primitive_iges(int (*conv)(const E*, T**), const E* rec, KV_OB** ob)
{
    T* made = nullptr;
    const int rc = conv(rec, &made);
    *ob = made;
    return rc;
}

void drop_iges(KV_OB* ob)
{
    if (ob) kv_delete(&ob);
}

// The entry and entity at a pointer: the reader's code, or
// GK_UNEXPECTED_VALUE when the pointer names nothing or no entity results.
int read_iges(GK_IGESR_FILE* f, int pointer, GK_IGES_DE** de, GK_IGES_ENTITY** e)
{
    *de = nullptr;
    *e = nullptr;
    if (!GK_IGES_IsValidDEPointer(f, pointer)) return GK_UNEXPECTED_VALUE;
    int rc = GK_IGESR_GetDE(f, pointer, de);
    if (rc != GK_SUCCESS) return rc;
    rc = GK_IGESR_GetEntity(f, *de, e);
    if (rc < 0) return rc;
    return *e ? 0 : GK_UNEXPECTED_VALUE;
}

// T = parent x entity, or the entity's alone.
void compose_iges(const GK_XFORM* parent, const GK_XFORM own, GK_XFORM T)
{
    if (parent)
        GK_MultiplyXform(*parent, own, T);
    else
        std::memcpy(T, own, sizeof(GK_XFORM));
}

KV_NODE* last_cp_iges(KV_SPLINE* bs)
{
    KV_NODE* nd = bs->noden;
    for (int i = 1; i < bs->m && nd; ++i) nd = nd->next;
    return nd;
}

int convert_geometry_iges(GK_IGESR_FILE* f, const GK_XFORM* parent, GK_IGES_DE* pDE,
                          GK_IGES_ENTITY* e, KV_OB** out, IgesPath* path);
int walk_iges(int orientation, const GK_XFORM* parent, GK_IGES_DE* pDE, GK_IGES_ENTITY* e,
              GK_IGES_DE* gov, GK_IGESR_FILE* f, void* value, GK_IGES_USER_FUNC fn, IgesPath* path);

// The entity at a pointer converted on its own (no parent transformation).
int convert_at_iges(GK_IGESR_FILE* f, int pointer, KV_OB** out, IgesPath* path)
{
    *out = nullptr;
    GK_IGES_DE* de;
    GK_IGES_ENTITY* e;
    const int rc = read_iges(f, pointer, &de, &e);
    if (rc != 0) return rc;
    return convert_geometry_iges(f, nullptr, de, e, out, path);
}

// A converted object as one spline: a curve merged into one, a spline as it
// is; any other class (or nothing) deleted, null.
KV_SPLINE* as_spline_iges(KV_OB* ob, bool merge_by_convert)
{
    if (!ob) return nullptr;
    if (ob->rec == KV_SPLINE_ID) return static_cast<KV_SPLINE*>(ob);
    KV_SPLINE* bs = nullptr;
    if (ob->rec == KV_CURVE_ID) {
        if (merge_by_convert) {
            if (kv_convert_to_bs(ob, &bs) < 0) bs = nullptr;
        } else {
            bs = kv_crv_to_bs(static_cast<KV_CURVE*>(ob));
        }
    }
    drop_iges(ob);
    return bs;
}

// A converted object as a curve: a spline wrapped, a curve as it is; null
// (the object deleted) for other classes.
KV_CURVE* as_curve_iges(KV_OB* ob)
{
    if (!ob) return nullptr;
    if (ob->rec == KV_CURVE_ID) return static_cast<KV_CURVE*>(ob);
    if (ob->rec == KV_SPLINE_ID) {
        KV_CURVE* crv = kv_crv_from_bs(static_cast<KV_SPLINE*>(ob));
        if (!crv) drop_iges(ob);
        return crv;
    }
    drop_iges(ob);
    return nullptr;
}

double gap_iges(const double* a, const double* b, int dim)
{
    double s = 0;
    for (int i = 0; i < dim; ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}

int end_point_iges(KV_SPLINE* bs, int at_end, double* P)
{
    return kv_eval_crv_pt(at_end ? *bs->noden->t : *bs->node0->t, bs, P) < 0 ? -1 : 0;
}

// 102: members joined end to end.  Ends further apart than the coarse
// tolerance (or the file's resolution when larger) are not moved: the
// curve is marked not connected instead.
int composite_iges(GK_IGESR_FILE* f, const GK_IGES_ENTITY* e, KV_OB** out, IgesPath* path)
{
    double gap_tol = 0.01;
    kv_get_tol_coarse(&gap_tol);
    if (f->resolution > gap_tol) gap_tol = f->resolution;
    KV_CURVE* result = nullptr;
    for (int i = 0; i < e->composite.count; ++i) {
        KV_OB* ob = nullptr;
        int rc = convert_at_iges(f, e->composite.members[i], &ob, path);
        if (rc == 0 && ob && ob->rec != KV_SPLINE_ID && ob->rec != KV_CURVE_ID)
            rc = GK_UNEXPECTED_VALUE;
        if (rc == 0 && !ob) rc = GK_NOT_SUPPORTED;
        if (rc != 0) {
            drop_iges(ob);
            drop_iges(result);
            return rc > 0 ? GK_NOT_SUPPORTED : rc;
        }
        if (!result) {
            result = as_curve_iges(ob);
            if (!result) return GK_OUT_OF_MEMORY;
            continue;
        }
        KV_SPLINE* first;
        int member_form;
        KV_CURVE* member = nullptr;
        if (ob->rec == KV_SPLINE_ID) {
            first = static_cast<KV_SPLINE*>(ob);
            member_form = first->form;
        } else {
            member = static_cast<KV_CURVE*>(ob);
            first = member->bs0;
            member_form = member->form;
        }
        if (!first || result->dim != first->dim || !result->bs0) {
            drop_iges(ob);
            drop_iges(result);
            return GK_UNEXPECTED_VALUE;
        }
        if (result->form != 0 || member_form != 0) {
            result->form = -1;
        } else {
            KV_SPLINE* last = result->bs0->prev;
            double E[3], S[3];
            if (end_point_iges(last, 1, E) != 0 || end_point_iges(first, 0, S) != 0) {
                drop_iges(ob);
                drop_iges(result);
                return GK_UNEXPECTED_VALUE;
            }
            if (gap_iges(E, S, result->dim) > gap_tol) {
                result->form = -1;
            } else if ((rc = JoinKV_SPLINEEnds(last, first)) != 0) {
                drop_iges(ob);
                drop_iges(result);
                return rc;
            }
        }
        if (member) {
            KV_SPLINE* ring = member->bs0;
            member->bs0 = member->bs = nullptr;
            member->nbs = 0;
            drop_iges(member);
            kv_crv_add_bs(result, ring);
        } else {
            first->next = first->prev = nullptr;
            kv_crv_add_bs(result, first);
        }
    }
    if (!result) return GK_NOT_SUPPORTED;
    result->form = 0;
    kv_crv_set_form(result);
    *out = result;
    return 0;
}

// 118 ruled surface.
int ruled_iges(GK_IGESR_FILE* f, const GK_IGES_ENTITY* e, KV_OB** out, IgesPath* path)
{
    KV_SPLINE* bs[2] = {nullptr, nullptr};
    double P[2][3];
    int is_point[2] = {0, 0};
    const int rails[2] = {e->ruled.curve1, e->ruled.curve2};
    int rc = 0;
    for (int k = 0; k < 2 && rc == 0; ++k) {
        GK_IGES_DE* de;
        GK_IGES_ENTITY* r;
        rc = read_iges(f, rails[k], &de, &r);
        if (rc != 0) {
            rc = rc == GK_UNEXPECTED_VALUE ? GK_ILLEGAL_INPUT : rc;
            break;
        }
        if (de->type == 116) {
            is_point[k] = 1;
            for (int i = 0; i < 3; ++i) P[k][i] = r->point.point[i];
            // The point keeps its own transformation like any converted rail.
            GK_XFORM& X = r->xform;
            double Q[3];
            for (int i = 0; i < 3; ++i)
                Q[i] = X[i][0] * P[k][0] + X[i][1] * P[k][1] + X[i][2] * P[k][2] + X[i][3];
            std::memcpy(P[k], Q, sizeof Q);
            continue;
        }
        KV_OB* ob = nullptr;
        rc = convert_geometry_iges(f, nullptr, de, r, &ob, path);
        if (rc == 0 && ob && ob->rec != KV_SPLINE_ID && ob->rec != KV_CURVE_ID) {
            drop_iges(ob);
            rc = GK_UNEXPECTED_VALUE;
            break;
        }
        if (rc != 0) {
            drop_iges(ob);
            break;
        }
        bs[k] = as_spline_iges(ob, false);
        if (!bs[k]) rc = GK_ILLEGAL_INPUT;
    }
    KV_SURFACE* srf = nullptr;
    if (rc == 0) {
        if (!(bs[0] || bs[1]) || (is_point[0] && is_point[1])) rc = GK_ILLEGAL_INPUT;
    }
    if (rc == 0) {
        if (e->ruled.direction_flag && bs[1]) kv_bs_reverse(bs[1]);
        for (auto* b : bs)
            if (b) kv_bs_reparam(b, 0.0, 1.0);
        if (bs[0] && bs[1]) {
            if (kv_bs_compatible(bs[0], bs[1]) != 0)
                rc = GK_ILLEGAL_INPUT;
            else
                srf = kv_srf_ruled(bs[0], bs[1], 0.0, 1.0, 1);
        } else if (is_point[0]) {
            srf = kv_srf_to_pt(bs[1], P[0], 0.0, 1.0, 0.0, 1.0);
        } else {
            // The builder starts v at the point; the first rail belongs at
            // v = 0.
            srf = kv_srf_to_pt(bs[0], P[1], 0.0, 1.0, 0.0, 1.0);
            if (srf) {
                kv_srf_reverse_v(srf);
                kv_srf_reparam_v(srf, 0.0, 1.0);
            }
        }
    }
    drop_iges(bs[0]);
    drop_iges(bs[1]);
    if (rc != 0) {
        drop_iges(srf);
        return rc;
    }
    if (!srf) return GK_ILLEGAL_INPUT;
    *out = srf;
    return 0;
}

// 120 surface of revolution.  The turn is right-handed about the axis from
// its start to its end, beginning at SA; the kernel's revolutions turn the
// other way about their direction, which is therefore start - end.  A full
// turn only when TA - SA is 2 pi within the angle tolerance; it too starts
// at the generatrix, so that parameter-space curves of the file keep their
// angles.
int revolution_iges(GK_IGESR_FILE* f, const GK_IGES_ENTITY* e, KV_OB** out, IgesPath* path)
{
    const GK_IGES_REVOLUTION& r = e->revolution;
    double d[3], len = 0;
    for (int i = 0; i < 3; ++i) {
        d[i] = r.axis_start[i] - r.axis_end[i];
        len += d[i] * d[i];
    }
    len = std::sqrt(len);
    if (!(len > 0)) return GK_ILLEGAL_INPUT;
    for (double& c : d) c /= len;
    KV_OB* ob = nullptr;
    int rc = convert_at_iges(f, r.generatrix, &ob, path);
    if (rc != 0) {
        drop_iges(ob);
        return rc;
    }
    if (!ob || (ob->rec != KV_SPLINE_ID && ob->rec != KV_CURVE_ID)) {
        drop_iges(ob);
        return GK_NOT_SUPPORTED;
    }
    KV_SPLINE* bs = as_spline_iges(ob, true);
    if (!bs) return GK_NOT_SUPPORTED;
    double sa = r.start_angle, ta = r.end_angle;
    const double two_pi = 2.0 * M_PI;
    double angle_tol = kv_angle_tol * M_PI / 180.0;
    const double turn = ta - sa;
    KV_SURFACE* srf;
    int status = 0;
    if (!(turn > 0 && turn < two_pi - angle_tol)) {
        sa = 0;
        ta = two_pi;
    }
    srf = kv_bld_srf_rev_arc(bs, r.axis_start, d, sa, ta, 0, 0.0, &status);
    drop_iges(bs);
    if (!srf) return GK_ILLEGAL_INPUT;
    kv_srf_reparam_v(srf, sa, ta);
    *out = srf;
    return 0;
}

// 122 tabulated cylinder.
int tabulated_iges(GK_IGESR_FILE* f, const GK_IGES_ENTITY* e, KV_OB** out, IgesPath* path)
{
    KV_OB* ob = nullptr;
    int rc = convert_at_iges(f, e->tabulated.directrix, &ob, path);
    if (rc != 0) {
        drop_iges(ob);
        return rc;
    }
    if (!ob || (ob->rec != KV_SPLINE_ID && ob->rec != KV_CURVE_ID)) {
        drop_iges(ob);
        return GK_UNEXPECTED_VALUE;
    }
    KV_SPLINE* bs = as_spline_iges(ob, false);
    if (!bs) return GK_ILLEGAL_INPUT;
    double S[3] = {0, 0, 0};
    if (bs->dim != 3 || kv_eval_crv_pt(*bs->node0->t, bs, S) < 0) {
        drop_iges(bs);
        return GK_UNEXPECTED_VALUE;
    }
    double D[3], len = 0;
    for (int i = 0; i < 3; ++i) {
        D[i] = e->tabulated.end[i] - S[i];
        len += D[i] * D[i];
    }
    len = std::sqrt(len);
    KV_SURFACE* srf = nullptr;
    if (len > 0) {
        for (double& c : D) c /= len;
        srf = kv_srf_extrude(bs, D, len, 0.0, 1.0);
    }
    drop_iges(bs);
    if (!srf) return GK_ILLEGAL_INPUT;
    *out = srf;
    return 0;
}

// 130 offset curve: the uniform offset only.
int offset_iges(GK_IGESR_FILE* f, const GK_IGES_ENTITY* e, KV_OB** out, IgesPath* path)
{
    const GK_IGES_OFFSET_CURVE& o = e->offset_curve;
    if (o.offset_type != 1) return GK_NOT_SUPPORTED;
    KV_OB* ob = nullptr;
    int rc = convert_at_iges(f, o.base_curve, &ob, path);
    if (rc != 0) {
        drop_iges(ob);
        return rc;
    }
    if (!ob || (ob->rec != KV_SPLINE_ID && ob->rec != KV_CURVE_ID)) {
        drop_iges(ob);
        return GK_UNEXPECTED_VALUE;
    }
    KV_CURVE* base = as_curve_iges(ob);
    if (!base) return GK_OUT_OF_MEMORY;
    KV_OFFSET_DESC* desc = kv_bld_offset_desc(o.normal, 0, o.d1, 0.001, nullptr);
    KV_CURVE* result = nullptr;
    if (desc) {
        int status = 0;
        result = kv_offset_crv_desc(base, desc, &status);
        kv_free_offset_desc(&desc);
    }
    drop_iges(base);
    if (!result) return GK_NOT_SUPPORTED;
    kv_crv_set_form(result);
    *out = result;
    return 0;
}

// 108, 190 with a bounding curve: the planar face it bounds, else the curve.
int bounded_plane_iges(GK_IGESR_FILE* f, const GK_IGES_ENTITY* e, KV_OB** out, IgesPath* path)
{
    const GK_IGES_PLANE& p = e->plane;
    KV_OB* ob = nullptr;
    int rc = convert_at_iges(f, p.boundary, &ob, path);
    if (rc != 0) {
        drop_iges(ob);
        return rc;
    }
    if (!ob || (ob->rec != KV_SPLINE_ID && ob->rec != KV_CURVE_ID)) {
        drop_iges(ob);
        return GK_UNEXPECTED_VALUE;
    }
    KV_CURVE* crv = as_curve_iges(ob);
    if (!crv) return GK_OUT_OF_MEMORY;
    KV_FACE* face = kv_bld_planar_face(&crv, p.location, p.frame + 6, p.frame, p.frame + 3);
    if (face) {
        *out = face;
        return 0;
    }
    *out = crv;
    return 0;
}

// 192, 194: the open surface, long enough for any face of the file.  The
// cylinder runs over +-s along its axis, the cone from its apex to s past
// its location (s = |location| + 2 x the file's largest coordinate, within
// [1, 1e10]); the delivery of a face cuts neither down.
int analytic_frustum_iges(GK_IGESR_FILE* f, int type, const GK_Frustrum* fr, KV_OB** out)
{
    GK_Frustrum g = *fr;
    double L = 0;
    for (int i = 0; i < 3; ++i) L += g.xform[i][3] * g.xform[i][3];
    double s = std::sqrt(L) + 2.0 * f->max_coordinate;
    s = std::fmin(1e10, std::fmax(1.0, s));
    if (type == 192) {
        g.height = 1.0;
        g.frac[0] = -s;
        g.frac[1] = s;
    } else {
        // Base radius R at the location, apex at height h = -R / tan(angle).
        if (!(g.height < 0) || !(g.rx[0] > 0)) return GK_UNEXPECTED_VALUE;
        g.rx[1] = g.ry[1] = 0.0;
        g.frac[0] = 1.0;
        g.frac[1] = s / g.height;
    }
    KV_SURFACE* srf = nullptr;
    const int rc = GK_ConvertFrustrumToKV_SURFACE(&g, &srf);
    *out = srf;
    return rc;
}

// 160: the solid torus, one face closed both ways.
int torus_shell_iges(const GK_Torus* t, KV_OB** out)
{
    KV_SURFACE* srf = nullptr;
    const int rc = GK_ConvertTorusToKV_SURFACE(t, &srf);
    if (rc != 0) {
        drop_iges(srf);
        return rc;
    }
    KV_OB* ob = srf;
    KV_SHELL* sh = kv_shell_from_srf(&ob);
    drop_iges(ob);
    // No enclosed volume can only be a failed evaluation: no solid.
    if (sh && sh->outer == 0) {
        drop_iges(sh);
        sh = nullptr;
    }
    *out = sh;
    return sh ? 0 : -1;
}

// Step 1: a GK curve record to a clamped spline with its form and box.
KV_SPLINE* spline_of_nurb_iges(const GK_NURB* nurb)
{
    KV_SPLINE* bs = nullptr;
    if (!nurb || GK_ConvertNurbToKV_SPLINE(nurb, &bs) != 0 || !bs) return nullptr;
    kv_bs_clamp_ends(bs, 0);
    bs->form = 0;
    kv_bs_set_form(bs);
    kv_bs_set_box(bs);
    return bs;
}

KV_SURFACE* surface_of_nurb_iges(const GK_NURBSRF* nurb)
{
    KV_SURFACE* srf = nullptr;
    if (!nurb || GK_ConvertNurbSrfToKV_SURFACE(nurb, &srf) != 0 || !srf) return nullptr;
    kv_srf_clamp_ends(srf, 0, 0);
    if (srf->formu == 2) srf->formu = 1;
    if (srf->formv == 2) srf->formv = 1;
    kv_srf_set_box(srf);
    return srf;
}

// A planar arc, conic or line built into a local record (arrays on the C
// heap, freed here).
template <class BUILD> KV_SPLINE* local_nurb_iges(BUILD build, int* rc)
{
    GK_NURB nurb;
    std::memset(&nurb, 0, sizeof nurb);
    *rc = build(&nurb);
    KV_SPLINE* bs = *rc >= 0 ? spline_of_nurb_iges(&nurb) : nullptr;
    std::free(nurb.cv);
    std::free(nurb.knot);
    return bs;
}

int convert_geometry_iges(GK_IGESR_FILE* f, const GK_XFORM* parent, GK_IGES_DE* pDE,
                          GK_IGES_ENTITY* e, KV_OB** out, IgesPath* path)
{
    *out = nullptr;
    int rc = enter_iges(path, pDE);
    if (rc != 0) return rc;
    const int dim = GK_IGES_EntityUse(pDE) == 5 ? 2 : 3;
    KV_OB* ob = nullptr;
    const GK_NURB* nurb = nullptr;
    const GK_NURBSRF* nurbsrf = nullptr;
    switch (pDE->type) {
    case 100:
        ob = local_nurb_iges(
            [&](GK_NURB* n) {
                return GK_IGES_100ToNurb(e->arc.zt, e->arc.center, e->arc.start, e->arc.end, dim,
                                         n);
            },
            &rc);
        break;
    case 102: rc = composite_iges(f, e, &ob, path); break;
    case 104:
        ob = local_nurb_iges(
            [&](GK_NURB* n) {
                return GK_IGES_104ToNurb(pDE->form, e->conic.coefficient, e->conic.zt,
                                         e->conic.start, e->conic.end, dim, n);
            },
            &rc);
        break;
    case 106: nurb = e->copious.curve; break;
    case 108:
    case 190:
        if (e->plane.boundary != 0)
            rc = bounded_plane_iges(f, e, &ob, path);
        else
            nurbsrf = e->plane.surface;
        break;
    case 110: {
        double cv[6], knot[2];
        GK_NURB n;
        std::memset(&n, 0, sizeof n);
        n.cv = cv;
        n.knot = knot;
        rc = GK_LineToNurb(e->line.start, e->line.end, dim, &n);
        if (rc >= 0) {
            rc = 0;
            ob = spline_of_nurb_iges(&n);
        }
        break;
    }
    case 112: nurb = e->spline.curve; break;
    case 126: nurb = e->bspline.curve; break;
    case 114: nurbsrf = e->spline_surface.surface; break;
    case 128: nurbsrf = e->bspline_surface.surface; break;
    case 116: {
        KV_POINT* pt = kv_bld_point(3, nullptr);
        if (pt)
            for (int i = 0; i < 3; ++i) pt->array[i] = e->point.point[i];
        ob = pt;
        break;
    }
    case 118: rc = ruled_iges(f, e, &ob, path); break;
    case 120: rc = revolution_iges(f, e, &ob, path); break;
    case 122: rc = tabulated_iges(f, e, &ob, path); break;
    case 130: rc = offset_iges(f, e, &ob, path); break;
    case 140: rc = GK_NOT_SUPPORTED; break;
    case 150:
    case 152: rc = primitive_iges(GK_ConvertBlockToKV_SHELL, &e->block, &ob); break;
    case 154:
    case 156: rc = primitive_iges(GK_ConvertFrustrumToKV_SHELL, &e->frustrum, &ob); break;
    case 192:
    case 194: rc = analytic_frustum_iges(f, pDE->type, &e->frustrum, &ob); break;
    case 158:
    case 168: rc = primitive_iges(GK_ConvertSphereToKV_SHELL, &e->sphere, &ob); break;
    case 196: rc = primitive_iges(GK_ConvertSphereToKV_SURFACE, &e->sphere, &ob); break;
    case 160: rc = torus_shell_iges(&e->torus, &ob); break;
    case 198: rc = primitive_iges(GK_ConvertTorusToKV_SURFACE, &e->torus, &ob); break;
    default: --path->depth; return 1;
    }
    --path->depth;
    if (rc < 0) {
        drop_iges(ob);
        return rc;
    }
    if (nurb) ob = spline_of_nurb_iges(nurb);
    if (nurbsrf) ob = surface_of_nurb_iges(nurbsrf);
    // The reader's square patch of an unbounded plane is a plane.
    if (ob && nurbsrf && (pDE->type == 108 || pDE->type == 190))
        static_cast<KV_SURFACE*>(ob)->stype = KV_SRF_PLANE;
    if (!ob) return GK_NOT_SUPPORTED;

    const bool own = !GK_IsIdentityXform(e->xform);
    const bool from_parent = parent && !GK_IsIdentityXform(*parent);
    if (own || from_parent) {
        GK_XFORM T;
        compose_iges(parent, e->xform, T);
        if (kv_transform_4x4(ob, &T[0][0]) != 0) {
            drop_iges(ob);
            return GK_NOT_SUPPORTED;
        }
    }
    // A mirroring transformation turns a solid inside out: its faces are
    // turned back so that it arrives with its normals out.
    if (ob->rec == KV_SHELL_ID && static_cast<KV_SHELL*>(ob)->outer < 0)
        kv_shell_flip(static_cast<KV_SHELL*>(ob));

    if (ob->rec == KV_SPLINE_ID) {
        KV_SPLINE* bs = static_cast<KV_SPLINE*>(ob);
        if (bs->n > 1 && !kv_is_g1(bs)) {
            KV_CURVE* crv = kv_crv_from_bs(bs);
            if (!crv) {
                drop_iges(ob);
                return GK_OUT_OF_MEMORY;
            }
            ob = crv;
        }
    }
    if (ob->rec == KV_CURVE_ID) {
        KV_CURVE* crv = static_cast<KV_CURVE*>(ob);
        if (crv->bs0 && (crv->nbs > 1 || crv->bs0->m != 1)) {
            crv->bs = crv->bs0;
            kv_crv_split_kinks(crv);
            kv_crv_merge_bs(crv);
            crv->bs = crv->bs0;
        }
    }
    *out = ob;
    return 0;
}

// The colour of an entry: grey by default, the eight IGES colours, or a
// colour definition entity.
void color_iges(GK_IGESR_FILE* f, const GK_IGES_DE* gov, float* rgb)
{
    rgb[0] = rgb[1] = rgb[2] = 0.75f;
    if (gov->color > 0) {
        float c[3];
        if (GK_IGES_GetColorRGB(gov->color, c, c + 1, c + 2) == 0) std::memcpy(rgb, c, sizeof c);
    } else if (gov->color < 0) {
        GK_IGES_DE* de;
        GK_IGES_ENTITY* e;
        if (read_iges(f, -gov->color, &de, &e) == 0 && de->type == 314) {
            rgb[0] = e->color.red;
            rgb[1] = e->color.green;
            rgb[2] = e->color.blue;
        }
    }
}

// A member's governing entry: the parent's while its hierarchy is global
// top-down.
GK_IGES_DE* governing_iges(GK_IGES_DE* gov, GK_IGES_DE* pDE)
{
    if (gov && GK_IGES_Hierarchy(gov) == 0) return gov;
    return pDE;
}

int deliver_iges(GK_IGESR_FILE* f, void* value, GK_IGES_USER_FUNC fn, GK_IGES_DE* gov,
                 GK_IGES_DE* pDE, KV_OB* ob)
{
    float rgb[3];
    color_iges(f, gov, rgb);
    return fn(f, value, gov, pDE, gov->level, rgb, ob);
}

int walk_member_iges(int orientation, const GK_XFORM* T, int pointer, GK_IGES_DE* gov,
                     GK_IGESR_FILE* f, void* value, GK_IGES_USER_FUNC fn, IgesPath* path, int* rc)
{
    GK_IGES_DE* de;
    GK_IGES_ENTITY* e;
    if (read_iges(f, pointer, &de, &e) != 0) return 0;
    *rc = walk_iges(orientation, T, de, e, gov, f, value, fn, path);
    return 1;
}

int walk_structure_iges(int orientation, const GK_XFORM* parent, GK_IGES_DE* pDE, GK_IGES_ENTITY* e,
                        GK_IGES_DE* gov, GK_IGESR_FILE* f, void* value, GK_IGES_USER_FUNC fn,
                        IgesPath* path)
{
    GK_XFORM T;
    compose_iges(parent, e->xform, T);
    int rc = 0;
    switch (pDE->type) {
    case 184:
    case 514: {
        const GK_IGES_ASSEMBLY& a = e->assembly;
        for (int i = 0; i < a.count; ++i) {
            GK_XFORM M;
            std::memcpy(M, T, sizeof M);
            if (pDE->type == 184 && a.matrices && a.matrices[i] != 0) {
                GK_IGES_DE* mde;
                GK_IGES_ENTITY* me;
                if (read_iges(f, a.matrices[i], &mde, &me) == 0 && mde->type == 124)
                    GK_MultiplyXform(T, me->matrix.matrix, M);
            }
            const int o = a.reversed && a.reversed[i] ? !orientation : orientation;
            int r = 0;
            if (walk_member_iges(o, &M, a.items[i], gov, f, value, fn, path, &r) && r != 0)
                return r;
        }
        return 0;
    }
    case 186: {
        const GK_IGES_BREP_OBJECT& b = e->brep;
        for (int i = 0; i < b.count; ++i) {
            const int o = b.reversed && b.reversed[i] ? !orientation : orientation;
            int r = 0;
            walk_member_iges(o, &T, b.items[i], gov, f, value, fn, path, &r);
        }
        return 0;
    }
    case 402:
        for (int i = 0; i < e->associativity.count; ++i) {
            int r = 0;
            walk_member_iges(orientation, &T, e->associativity.members[i], gov, f, value, fn, path,
                             &r);
        }
        return 0;
    case 408: {
        GK_IGES_DE* dde;
        GK_IGES_ENTITY* de_e;
        if (read_iges(f, e->instance.definition, &dde, &de_e) != 0 || dde->type != 308)
            return GK_UNEXPECTED_VALUE;
        if ((rc = enter_iges(path, dde)) != 0) return rc;
        GK_XFORM move, scale, inst, M;
        GK_GetTranslationXform(e->instance.translation, move);
        GK_GetScaleXform(e->instance.scale, nullptr, scale);
        GK_MultiplyXform(e->xform, scale, inst);
        GK_MultiplyXform(move, inst, M);
        if (parent) GK_MultiplyXform(*parent, M, M);
        GK_MultiplyXform(M, de_e->xform, M);
        for (int i = 0; i < de_e->subfigure.count; ++i) {
            int r = 0;
            walk_member_iges(orientation, &M, de_e->subfigure.members[i], gov, f, value, fn, path,
                             &r);
        }
        --path->depth;
        return 0;
    }
    default: return GK_NOT_SUPPORTED;
    }
}

// What a trimmed entity's conversion hands on: the reader, the caller's
// function and value, the governing entry of the trimmed entity, the path.
struct TrimCall {
    GK_IGESR_FILE* f;
    void* value;
    GK_IGES_USER_FUNC fn;
    GK_IGES_DE* gov;
    IgesPath* path;
};

int trimmed_iges(const TrimCall& c, int orientation, const GK_XFORM* parent, GK_IGES_DE* pDE,
                 GK_IGES_ENTITY* e);

int walk_iges(int orientation, const GK_XFORM* parent, GK_IGES_DE* pDE, GK_IGES_ENTITY* e,
              GK_IGES_DE* gov, GK_IGESR_FILE* f, void* value, GK_IGES_USER_FUNC fn, IgesPath* path)
{
    if (IsIGESEntitySkipped(pDE->type)) return 0;
    gov = governing_iges(gov, pDE);
    KV_OB* ob = nullptr;
    int rc = convert_geometry_iges(f, parent, pDE, e, &ob, path);
    if (rc == 0 && ob) return deliver_iges(f, value, fn, gov, pDE, ob);
    if (rc != 1) return rc;
    switch (pDE->type) {
    case 141:
    case 142:
    case 143:
    case 144:
    case 510: {
        if ((rc = enter_iges(path, pDE)) != 0) return rc;
        const TrimCall call{f, value, fn, gov, path};
        rc = trimmed_iges(call, orientation, parent, pDE, e);
        --path->depth;
        return rc;
    }
    default: break;
    }
    if ((rc = enter_iges(path, pDE)) != 0) return rc;
    rc = walk_structure_iges(orientation, parent, pDE, e, gov, f, value, fn, path);
    --path->depth;
    return rc;
}

}  // namespace

int IsIGESEntitySkipped(int type)
{
    return type < 100 || type == 124 || (type >= 300 && type <= 399);
}

int JoinKV_SPLINEEnds(KV_SPLINE* bs0, KV_SPLINE* bs1)
{
    if (!bs0 || !bs1 || bs0->dim != bs1->dim || bs0->dim < 2 || bs0->dim > 3) {
        GK_ERROR(
            "ILLEGAL INPUT: !bs0 || !bs1 || bs0->dim != bs1->dim || bs0->dim < 2 || bs0->dim > 3");
        return GK_ILLEGAL_INPUT;
    }
    if (bs0 != bs1 && (bs0->form > 0 && bs1->form > 0)) {
        GK_ERROR("ILLEGAL INPUT: bs0 != bs1 && (bs0->form > 0 && bs1->form > 0)");
        return GK_ILLEGAL_INPUT;
    }
    const int dim = bs0->dim;
    double E[3], S[3];
    if (end_point_iges(bs0, 1, E) != 0 || end_point_iges(bs1, 0, S) != 0) return -1;
    bool same = true;
    for (int i = 0; i < dim; ++i) same = same && E[i] == S[i];
    if (same) return 0;
    double M[3];
    for (int i = 0; i < dim; ++i) {
        if (bs0 != bs1 && bs0->form > 0)
            M[i] = E[i];
        else if (bs0 != bs1 && bs1->form > 0)
            M[i] = S[i];
        else
            M[i] = 0.5 * (E[i] + S[i]);
    }
    if (bs0->form <= 0 || bs0 == bs1) {
        const double a = *bs0->node0->t, b = *bs0->noden->t;
        double t = b;
        if (kv_crv_closest_param(bs0, M, 40, &t) >= 0 && t > a && t < b) {
            kv_bs_trim_end(bs0, t);
            kv_bs_reparam(bs0, a, b);
        }
    }
    if (bs1->form <= 0 || bs0 == bs1) {
        const double a = *bs1->node0->t, b = *bs1->noden->t;
        double t = a;
        if (kv_crv_closest_param(bs1, M, 40, &t) >= 0 && t > a && t < b) {
            kv_bs_trim_start(bs1, t);
            kv_bs_reparam(bs1, a, b);
        }
    }
    KV_NODE* last = last_cp_iges(bs0);
    for (int i = 0; i < dim; ++i) {
        last->Pw[i] = M[i];
        bs1->node0->Pw[i] = M[i];
    }
    bs0->form = 0;
    bs1->form = 0;
    kv_bs_set_form(bs0);
    kv_bs_set_box(bs0);
    if (bs1 != bs0) {
        kv_bs_set_form(bs1);
        kv_bs_set_box(bs1);
    }
    return 0;
}

int ConvertIGESGeometryToKV_OB(GK_IGESR_FILE* pIGESRfile, const GK_XFORM* parent, GK_IGES_DE* pDE,
                               GK_IGES_ENTITY* entity, KV_OB** ob_addr)
{
    if (!pIGESRfile || !pDE || !entity || !ob_addr) {
        GK_ERROR("ILLEGAL INPUT: !pIGESRfile || !pDE || !entity || !ob_addr");
        return GK_ILLEGAL_INPUT;
    }
    IgesPath path;
    return convert_geometry_iges(pIGESRfile, parent, pDE, entity, ob_addr, &path);
}

int ConvertIGESEntityTree(int orientation, const GK_XFORM* parent, GK_IGES_DE* pDE,
                          GK_IGES_ENTITY* entity, GK_IGES_DE* pGoverningDE,
                          GK_IGESR_FILE* pIGESRfile, void* value, GK_IGES_USER_FUNC UserFunction)
{
    if (!pIGESRfile || !pDE || !entity || !UserFunction) {
        GK_ERROR("ILLEGAL INPUT: !pIGESRfile || !pDE || !entity || !UserFunction");
        return GK_ILLEGAL_INPUT;
    }
    IgesPath path;
    return walk_iges(orientation, parent, pDE, entity, pGoverningDE, pIGESRfile, value,
                     UserFunction, &path);
}

int GK_ConvertIGESEntityToKV(GK_IGESR_FILE* pIGESRfile, GK_IGES_DE* pDE, void* value,
                             GK_IGES_USER_FUNC UserFunction)
{
    if (!pIGESRfile) {
        GK_ERROR("ILLEGAL INPUT: (pIGESRfile != NULL) failed");
        return GK_ILLEGAL_INPUT;
    }
    if (!(pIGESRfile->DE_count > 0)) {
        GK_ERROR("ILLEGAL INPUT: (pIGESRfile->DE_count > 0) failed");
        return GK_ILLEGAL_INPUT;
    }
    if (!pDE) {
        GK_ERROR("ILLEGAL INPUT: (pDE != NULL) failed");
        return GK_ILLEGAL_INPUT;
    }
    if (!UserFunction) {
        GK_ERROR("ILLEGAL INPUT: (UserFunction) failed");
        return GK_ILLEGAL_INPUT;
    }
    if (IsIGESEntitySkipped(pDE->type)) return 0;
    GK_IGES_ENTITY* e = nullptr;
    const int rc = GK_IGESR_GetEntity(pIGESRfile, pDE, &e);
    if (rc != 0) return rc;
    if (!e) return 1;
    IgesPath path;
    return walk_iges(0, nullptr, pDE, e, nullptr, pIGESRfile, value, UserFunction, &path);
}

// Trimmed surfaces, bounded surfaces, B-rep faces, boundaries and curves on
// surfaces: one trimmed face each.  The surface is re-parametrised by the
// lengths of its net (M maps the file's parameter curves along), every
// boundary becomes a loop in model space and in the parameter plane, and a
// loop trims the face by splitting it; the first face of the split is kept.
// Loops that trim nothing reach the caller as loose curves.

namespace {

constexpr double kTrimParamTol = 1e-10;

void identity_iges(double* M)
{
    for (int i = 0; i < 16; ++i) M[i] = i % 5 == 0 ? 1.0 : 0.0;
}

bool closed_or_poled_iges(const KV_SURFACE* s)
{
    return s->formu > 0 || s->formv > 0 || s->poleu || s->polev;
}

void srf_domain_iges(const KV_SURFACE* s, double* d)
{
    d[0] = *s->node0->u;
    d[1] = *s->noden->u;
    d[2] = *s->node0->v;
    d[3] = *s->noden->v;
}

// M of the map from the domain d0 onto d1.
void param_map_iges(const double* d0, const double* d1, double* M)
{
    identity_iges(M);
    const double su = (d1[1] - d1[0]) / (d0[1] - d0[0]);
    const double sv = (d1[3] - d1[2]) / (d0[3] - d0[2]);
    M[0] = su;
    M[3] = d1[0] - su * d0[0];
    M[5] = sv;
    M[7] = d1[2] - sv * d0[2];
}

// The surface of a trimmed entity converted (no parent transformation) and
// re-parametrised by length; *sde its entry, M the parameter map.
int trim_surface_iges(const TrimCall& c, int pointer, GK_IGES_DE** sde, KV_OB** out, double* M)
{
    identity_iges(M);
    GK_IGES_ENTITY* se;
    int rc = read_iges(c.f, pointer, sde, &se);
    if (rc != 0) return rc;
    rc = convert_geometry_iges(c.f, nullptr, *sde, se, out, c.path);
    if (rc == 1) return GK_UNEXPECTED_VALUE;
    if (rc != 0) return rc;
    KV_SURFACE* s = nullptr;
    if ((*out)->rec == KV_SURFACE_ID) s = static_cast<KV_SURFACE*>(*out);
    if ((*out)->rec == KV_FACE_ID) s = static_cast<KV_FACE*>(*out)->srf;
    if (!s) return 0;
    double d0[4], d1[4];
    srf_domain_iges(s, d0);
    const int done = (*out)->rec == KV_SURFACE_ID
                         ? kv_srf_param_by_length(s)
                         : kv_face_param_by_length(static_cast<KV_FACE*>(*out));
    if (done != 0) return 0;
    srf_domain_iges(s, d1);
    param_map_iges(d0, d1, M);
    return 0;
}

// Reverses a curve keeping its domain.
void reverse_keep_domain_iges(KV_CURVE* crv)
{
    const double a = *crv->bs0->node0->t, b = *crv->bs0->prev->noden->t;
    kv_crv_reverse_ring(crv);
    kv_crv_reparam(crv, a, b);
}

// Appends piece to *chain: its first member joined to the chain's end when
// both are connected and the gap is within tol, else the chain is marked
// not connected.  The piece is taken over.
void chain_iges(KV_CURVE** chain, KV_CURVE* piece, double tol)
{
    if (!piece) return;
    if (!*chain) {
        *chain = piece;
        return;
    }
    KV_CURVE* r = *chain;
    if (!r->bs0 || !piece->bs0 || r->dim != piece->dim) {
        r->form = -1;
        drop_iges(piece);
        return;
    }
    if (r->form != -1 && piece->form != -1) {
        KV_SPLINE* last = r->bs0->prev;
        KV_SPLINE* first = piece->bs0;
        double E[3], S[3];
        const bool both_closed = last->form > 0 && first->form > 0;
        if (end_point_iges(last, 1, E) != 0 || end_point_iges(first, 0, S) != 0 ||
            gap_iges(E, S, r->dim) > tol || (!both_closed && JoinKV_SPLINEEnds(last, first) != 0)) {
            r->form = -1;
        }
    } else {
        r->form = -1;
    }
    KV_SPLINE* ring = piece->bs0;
    piece->bs0 = piece->bs = nullptr;
    piece->nbs = 0;
    drop_iges(piece);
    kv_crv_add_bs(r, ring);
}

double coarse_iges()
{
    double tol = 0.01;
    kv_get_tol_coarse(&tol);
    return tol;
}

// The model-space curve of a boundary item: none for a vertex or without a
// pointer; reversed (on its own domain) when the item runs against it.
KV_CURVE* edge_curve_iges(const TrimCall& c, const GK_IGES_BOUNDARY_ENTRY& it)
{
    if (it.is_vertex || it.curve == 0) return nullptr;
    KV_OB* ob = nullptr;
    if (convert_at_iges(c.f, it.curve, &ob, c.path) != 0) {
        drop_iges(ob);
        return nullptr;
    }
    KV_CURVE* crv = as_curve_iges(ob);
    if (!crv || !crv->bs0 || crv->dim != 3) {
        drop_iges(crv);
        return nullptr;
    }
    if (it.reversed) reverse_keep_domain_iges(crv);
    return crv;
}

// The parameter-space curves of a boundary item, 2-D, joined end to end
// and mapped by M; reversed with the item when `sense`.
KV_CURVE* param_curve_iges(const TrimCall& c, const GK_IGES_BOUNDARY_ENTRY& it, const double* M,
                           bool sense)
{
    if (it.is_vertex) return nullptr;
    KV_CURVE* chain = nullptr;
    for (int i = 0; i < it.pcurve_count; ++i) {
        KV_OB* ob = nullptr;
        const int rc = convert_at_iges(c.f, it.pcurves[i], &ob, c.path);
        KV_CURVE* crv = rc == 0 ? as_curve_iges(ob) : nullptr;
        if (rc != 0) drop_iges(ob);
        if (crv && crv->dim == 3 && kv_crv_drop_dim(crv, 2) != 0) {
            drop_iges(crv);
            crv = nullptr;
        }
        if (!crv || !crv->bs0 || crv->dim != 2) {
            drop_iges(crv);
            drop_iges(chain);
            return nullptr;
        }
        chain_iges(&chain, crv, coarse_iges());
    }
    if (!chain) return nullptr;
    if (chain->form != -1) {
        chain->form = 0;
        kv_crv_set_form(chain);
    }
    kv_transform_4x4(chain, M);
    if (sense && it.reversed) reverse_keep_domain_iges(chain);
    return chain;
}

// The face of a converted surface object: a surface made a face, a face as
// it is, the single face of a shell.  Null for anything else.
KV_FACE* face_of_iges(KV_OB** ppFace)
{
    KV_OB* ob = *ppFace;
    if (!ob) return nullptr;
    if (ob->rec == KV_FACE_ID) return static_cast<KV_FACE*>(ob);
    if (ob->rec == KV_SURFACE_ID) {
        KV_FACE* face = kv_face_from_srf(static_cast<KV_SURFACE*>(ob));
        if (face) *ppFace = face;
        return face;
    }
    if (ob->rec == KV_SHELL_ID) {
        KV_SHELL* sh = static_cast<KV_SHELL*>(ob);
        KV_FACE* face = sh->face0;
        if (!face || face->next != face) return nullptr;
        kv_shell_remove_face(sh, face);
        face->owner = nullptr;
        sh->face0 = nullptr;
        drop_iges(sh);
        *ppFace = face;
        return face;
    }
    return nullptr;
}

// Whether the point lies within the parametric tolerance of the domain's
// boundary in a closed direction.
bool on_closed_side_iges(const KV_SURFACE* s, const double* uv)
{
    double d[4];
    srf_domain_iges(s, d);
    if (s->formu > 0 && (std::fabs(uv[0] - d[0]) <= kTrimParamTol ||
                         std::fabs(uv[0] - d[1]) <= kTrimParamTol))
        return true;
    return s->formv > 0 &&
           (std::fabs(uv[1] - d[2]) <= kTrimParamTol || std::fabs(uv[1] - d[3]) <= kTrimParamTol);
}

// Whether the point lies on a collapsed side of the domain: there every
// parameter along the side gives the same point.
bool at_pole_iges(const KV_SURFACE* s, const double* uv)
{
    double d[4];
    srf_domain_iges(s, d);
    for (int j = 0; j < 2; ++j) {
        const int pole = j == 0 ? s->poleu : s->polev;
        const double ptol = 1e-9 * (d[2 * j + 1] - d[2 * j]) + kTrimParamTol;
        if (((pole & 1) && std::fabs(uv[j] - d[2 * j]) <= ptol) ||
            ((pole & 2) && std::fabs(uv[j] - d[2 * j + 1]) <= ptol))
            return true;
    }
    return false;
}

// When the spline's point at t lies on a pole: uv there, its parameter
// along the collapsed side taken from the curve a little towards `toward`.
bool pole_end_iges(KV_SURFACE* s, KV_SPLINE* bs, double t, double toward, double* uv)
{
    if (!s->poleu && !s->polev) return false;
    double P[3];
    if (kv_eval_crv_pt(t, bs, P) < 0) return false;
    const int side = kv_srf_closest_param(s, P, 0, uv);
    if (side <= 0) return false;
    double Q[3], near[2];
    if (kv_eval_crv_pt(t + 1e-3 * (toward - t), bs, Q) < 0 ||
        kv_srf_closest_param(s, Q, 0, near) != 0)
        return false;
    // Sides 1 and 3 fix u: v runs along them; 2 and 4 fix v.
    const int along = side == 1 || side == 3 ? 1 : 0;
    uv[along] = near[along];
    return true;
}

// The parameters strictly inside the spline where it runs through a pole of
// the surface (within tol), added to cuts, which ends sorted.
void pole_crossings_iges(KV_SURFACE* s, KV_SPLINE* bs, double tol, std::vector<double>* cuts)
{
    if (!s->poleu && !s->polev) return;
    double d[4];
    srf_domain_iges(s, d);
    const double a = cuts->front(), b = cuts->back();
    const double inner = 1e-6 * (b - a);
    for (int j = 0; j < 2; ++j) {
        const int pole = j == 0 ? s->poleu : s->polev;
        for (int end = 0; end < 2; ++end) {
            if (!(pole & (1 << end))) continue;
            double uv[2];
            uv[j] = d[2 * j + end];
            uv[1 - j] = 0.5 * (d[2 * (1 - j)] + d[2 * (1 - j) + 1]);
            double P[3], Q[3];
            double t = a;
            if (kv_eval_srf_pt(uv[0], uv[1], s, P) < 0 || kv_crv_closest_param(bs, P, 0, &t) != 0 ||
                kv_eval_crv_pt(t, bs, Q) < 0 || gap_iges(P, Q, 3) > tol)
                continue;
            if (t > a + inner && t < b - inner) cuts->push_back(t);
        }
    }
    std::sort(cuts->begin(), cuts->end());
}

bool start_inside_closed_iges(const KV_SURFACE* s, KV_CURVE* crv)
{
    double P[3];
    if (end_point_iges(crv->bs0, 0, P) != 0) return false;
    double d[4];
    srf_domain_iges(s, d);
    if (s->formu > 0 && !(P[0] > d[0] + kTrimParamTol && P[0] < d[1] - kTrimParamTol)) return false;
    if (s->formv > 0 && !(P[1] > d[2] + kTrimParamTol && P[1] < d[3] - kTrimParamTol)) return false;
    return true;
}

// Joins a curve's last member to its first and decides its form again.
void close_ends_iges(KV_CURVE* crv)
{
    if (!crv || !crv->bs0) return;
    JoinKV_SPLINEEnds(crv->bs0->prev, crv->bs0);
    crv->form = 0;
    kv_crv_set_form(crv);
    kv_update_box(crv);
}

int split_with_iges(KV_FACE* face, KV_CURVE* c3, KV_CURVE* c2, double tol)
{
    int nf = 0, ns = 0, err = 0;
    const int r = kv_face_split_crvs(face, c3, c2, 1, tol, 0, &nf, &ns, &err);
    return r > 0 || nf > 0 || ns > 0;
}

// How a model-space loop lies on a surface closed in some direction: every
// member on a seam (the loop is the domain's own boundary), or, on a
// surface closed in one direction only, every member on a seam or on an
// iso-line across it (the face is the band between the extreme iso-lines).
enum LoopOnSeams { kLoopFree = 0, kLoopDomain, kLoopBand };

// The collapsed side a parameter point lies on, by kv_srf_closest_param's
// codes (1 u = u0, 2 v = v1, 3 u = u1, 4 v = v0), or 0.
int pole_side_iges(const KV_SURFACE* s, const double* uv)
{
    double d[4];
    srf_domain_iges(s, d);
    const double tu = 1e-9 * (d[1] - d[0]) + kTrimParamTol, tv = 1e-9 * (d[3] - d[2]) + kTrimParamTol;
    if ((s->poleu & 1) && std::fabs(uv[0] - d[0]) <= tu) return 1;
    if ((s->poleu & 2) && std::fabs(uv[0] - d[1]) <= tu) return 3;
    if ((s->polev & 1) && std::fabs(uv[1] - d[2]) <= tv) return 4;
    if ((s->polev & 2) && std::fabs(uv[1] - d[3]) <= tv) return 2;
    return 0;
}

// crv the loop in model space, or (in_uv) its parameter curve on s.
LoopOnSeams seam_loop_iges(KV_SURFACE* s, KV_CURVE* crv, bool in_uv, double tol, double* band)
{
    if (!crv || !crv->bs0 || crv->dim != (in_uv ? 2 : 3) || !(s->formu > 0 || s->formv > 0)) return kLoopFree;
    double d[4];
    srf_domain_iges(s, d);
    const int closed_dir = s->formu > 0 && s->formv <= 0 ? 0 : (s->formv > 0 && s->formu <= 0 ? 1 : -1);
    const int across = closed_dir < 0 ? -1 : 1 - closed_dir;
    double lo = 1e300, hi = -1e300;
    bool all_seams = true;
    // Samples follow each other along the loop: each is found from the one
    // before (a global search only for the first, or when that fails).
    double guess[2] = {0, 0};
    bool guessed = false;
    KV_SPLINE* bs = crv->bs0;
    for (int i = 0; i < crv->nbs; ++i, bs = bs->next) {
        const double t0 = *bs->node0->t, t1 = *bs->noden->t;
        double mn[2] = {1e300, 1e300}, mx[2] = {-1e300, -1e300};
        double reach[2] = {1e300, -1e300};  // across, poles included
        bool seam[2] = {s->formu > 0, s->formv > 0};
        for (int k = 0; k <= 8; ++k) {
            double P[3], uv[2] = {guess[0], guess[1]}, Q[3];
            if (kv_eval_crv_pt(t0 + (t1 - t0) * k / 8.0, bs, P) < 0) return kLoopFree;
            int side;
            if (in_uv) {
                uv[0] = P[0];
                uv[1] = P[1];
                side = pole_side_iges(s, uv);
            } else {
                side = kv_srf_closest_param(s, P, guessed ? 8 : 0, uv);
                guess[0] = uv[0];
                guess[1] = uv[1];
                guessed = side == 0;
                if (side < 0 || kv_eval_srf_pt(uv[0], uv[1], s, Q) < 0 || gap_iges(P, Q, 3) > tol)
                    return kLoopFree;
            }
            // At a pole every parameter along the collapsed side is the
            // point's; the side's own coordinate is known (an apex ends the
            // band of a cone).
            const int known = side == 1 || side == 3 ? 0 : 1;
            if (across >= 0 && (side == 0 || known == across)) {
                reach[0] = std::fmin(reach[0], uv[across]);
                reach[1] = std::fmax(reach[1], uv[across]);
            }
            if (side > 0) continue;
            for (int j = 0; j < 2; ++j) {
                mn[j] = std::fmin(mn[j], uv[j]);
                mx[j] = std::fmax(mx[j], uv[j]);
                const double ptol = 1e-6 * (d[2 * j + 1] - d[2 * j]);
                seam[j] = seam[j] && (std::fabs(uv[j] - d[2 * j]) <= ptol ||
                                      std::fabs(uv[j] - d[2 * j + 1]) <= ptol);
            }
        }
        if (seam[0] || seam[1]) {
            // A seam runs across the band from edge to edge.
            if (across >= 0 && seam[closed_dir]) {
                lo = std::fmin(lo, reach[0]);
                hi = std::fmax(hi, reach[1]);
            }
            continue;
        }
        all_seams = false;
        if (across < 0) return kLoopFree;
        const double ptol = 1e-6 * (d[2 * across + 1] - d[2 * across]);
        if (mx[across] - mn[across] > ptol) return kLoopFree;
        lo = std::fmin(lo, reach[0]);
        hi = std::fmax(hi, reach[1]);
    }
    if (all_seams) return kLoopDomain;
    // One iso-line alone bounds no band.
    if (!(hi - lo > 1e-6 * (d[2 * across + 1] - d[2 * across]))) return kLoopFree;
    band[0] = d[0];
    band[1] = d[2];
    band[2] = d[1];
    band[3] = d[3];
    band[across] = lo;
    band[2 + across] = hi;
    return kLoopBand;
}

// A flat patch whose parameters map affinely onto it: one polynomial
// bilinear span with parallel sides, open.
bool affine_plane_iges(const KV_SURFACE* s)
{
    return s->stype == KV_SRF_PLANE && s->mu == 1 && s->mv == 1 && s->nu == 1 && s->nv == 1 &&
           !s->ratu && !s->ratv && !closed_or_poled_iges(s) && s->node0 && s->node0->unext &&
           s->node0->vnext && s->node0->Pw && s->node0->unext->Pw && s->node0->vnext->Pw;
}

// The exact (u, v) image of a 3-D curve on an affine patch: its plane
// coordinates in the patch's frame, scaled to the domain (beyond it where
// the curve leaves the patch: the split keeps what lies on the face).  A
// fitted image of a circle strays by 3e-4 of its radius.  Null for
// another surface.
KV_CURVE* plane_image_iges(KV_SURFACE* s, KV_CURVE* crv)
{
    if (!affine_plane_iges(s)) return nullptr;
    const double* O = s->node0->Pw;
    double A[3], B[3], N[3];
    kv_v_diff(s->node0->unext->Pw, O, A, 3);
    kv_v_diff(s->node0->vnext->Pw, O, B, 3);
    kv_v_cross(A, B, N);
    KV_CURVE* out = kv_crv_to_plane_coords(crv, O, N, A, B);
    if (!out) return nullptr;
    double d[4], M[16];
    srf_domain_iges(s, d);
    identity_iges(M);
    M[0] = (d[1] - d[0]) / kv_v_len(A, 3);
    M[3] = d[0];
    M[5] = (d[3] - d[2]) / kv_v_len(B, 3);
    M[7] = d[2];
    kv_transform_4x4(out, M);
    kv_update_box(out);
    out->form = 0;
    kv_crv_set_form(out);
    return out;
}

// The 3-D curve a 2-D curve traces on an affine patch, exactly (same knots
// and weights); null on another surface.
KV_CURVE* plane_lift_iges(KV_SURFACE* s, KV_CURVE* p)
{
    if (!p || !affine_plane_iges(s)) return nullptr;
    KV_CURVE* out = kv_crv_copy(p, nullptr);
    if (!out || kv_crv_add_dim(out, 0.0) != 0) {
        drop_iges(out);
        return nullptr;
    }
    const double* O = s->node0->Pw;
    double d[4], M[16];
    srf_domain_iges(s, d);
    identity_iges(M);
    for (int r = 0; r < 3; ++r) {
        const double a = (s->node0->unext->Pw[r] - O[r]) / (d[1] - d[0]);
        const double b = (s->node0->vnext->Pw[r] - O[r]) / (d[3] - d[2]);
        M[4 * r] = a;
        M[4 * r + 1] = b;
        M[4 * r + 3] = O[r] - a * d[0] - b * d[2];
    }
    kv_transform_4x4(out, M);
    kv_update_box(out);
    return out;
}

// Whether every member of the 2-D curve runs along the boundary of the
// surface's domain cut down to the box `first` (null: the whole domain).
int domain_loop_iges(const KV_SURFACE* s, const KV_BOX* first, KV_CURVE* pcrv)
{
    double R[4];
    srf_domain_iges(s, R);
    if (first && first->min) {
        R[0] = std::fmax(R[0], first->min[0]);
        R[1] = std::fmin(R[1], first->max[0]);
        R[2] = std::fmax(R[2], first->min[1]);
        R[3] = std::fmin(R[3], first->max[1]);
    }
    double tol[2];
    for (int k = 0; k < 2; ++k) {
        const double ext = R[2 * k + 1] - R[2 * k];
        tol[k] = ext >= 100 * 1e-6 ? std::fmax(1e-7 * ext, 1e-6) : 1e-6;
    }
    KV_SPLINE* bs = pcrv->bs0;
    for (int i = 0; i < pcrv->nbs; ++i, bs = bs->next) {
        if (!bs->box) kv_bs_set_box(bs);
        if (!bs->box) continue;
        const double f = bs->m >= 2 ? 10.0 : 1.0;
        bool inside = true;
        for (int k = 0; k < 2; ++k) {
            const double t = f * tol[k];
            inside = inside && bs->box->min[k] < R[2 * k + 1] - t && bs->box->max[k] > R[2 * k] + t;
        }
        if (inside) return 0;
    }
    return 1;
}

// An outer loop on a bare affine patch splits the face cleanly only well
// inside its domain: touching a side (a circle on the patch of its own box)
// the split snaps stretches of the loop onto the side.  The patch is
// continued to the loops' box widened by half its size each way, as a
// delivered plane is cut; a loop along the domain leaves it alone.
void widen_plane_iges(KV_SURFACE* s, KV_CURVE* c3, KV_CURVE* c2)
{
    if (!affine_plane_iges(s)) return;
    KV_CURVE* image = c3 ? plane_image_iges(s, c3) : nullptr;
    double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
    bool along = false;
    for (KV_CURVE* loop : {c2, image}) {
        if (!loop || !loop->bs0) continue;
        along = along || domain_loop_iges(s, nullptr, loop);
        KV_SPLINE* bs = loop->bs0;
        for (int i = 0; i < loop->nbs; ++i, bs = bs->next) {
            if (!bs->box) kv_bs_set_box(bs);
            for (int k = 0; k < 2 && bs->box; ++k) {
                lo[k] = std::fmin(lo[k], bs->box->min[k]);
                hi[k] = std::fmax(hi[k], bs->box->max[k]);
            }
        }
    }
    drop_iges(image);
    if (along || !(hi[0] > lo[0]) || !(hi[1] > lo[1])) return;
    double d[4];
    srf_domain_iges(s, d);
    const double h0 = 0.5 * (hi[0] - lo[0]), h1 = 0.5 * (hi[1] - lo[1]);
    if (lo[0] - h0 < d[0]) kv_srf_xtd_umin(s, lo[0] - h0);
    if (hi[0] + h0 > d[1]) kv_srf_xtd_umax(s, hi[0] + h0);
    if (lo[1] - h1 < d[2]) kv_srf_xtd_vmin(s, lo[1] - h1);
    if (hi[1] + h1 > d[3]) kv_srf_xtd_vmax(s, hi[1] + h1);
}

}  // namespace

KV_CURVE* ProjectKV_CURVEToSurfaceUV(KV_FACE* face, KV_CURVE* crv)
{
    if (!face || !face->srf || !crv || !crv->bs0 || crv->dim != 3) return nullptr;
    const double tol = coarse_iges();
    KV_SURFACE* s = face->srf;
    if (KV_CURVE* exact = plane_image_iges(s, crv)) return exact;
    // The stretches to map: each member, cut where it runs through a pole
    // (there its image jumps along the collapsed side).
    struct Stretch {
        KV_SPLINE* bs;
        double t0, t1;
    };
    std::vector<Stretch> stretches;
    KV_SPLINE* bs = crv->bs0;
    for (int i = 0; i < crv->nbs; ++i, bs = bs->next) {
        std::vector<double> cuts = {*bs->node0->t, *bs->noden->t};
        pole_crossings_iges(s, bs, tol, &cuts);
        for (size_t k = 0; k + 1 < cuts.size(); ++k) stretches.push_back({bs, cuts[k], cuts[k + 1]});
    }
    KV_CURVE* out = nullptr;
    double prev[2], first[2];
    const bool closed = crv->form > 0;
    for (size_t i = 0; i < stretches.size(); ++i) {
        const Stretch& st = stretches[i];
        const bool last = i + 1 == stretches.size();
        KV_SPLINE* piece = nullptr;
        // Past a pole the next piece starts anywhere along the collapsed
        // side: a loop through the pole turns there.  An end at a pole
        // takes the parameter along the side from the curve next to it.
        double uv0[2], uv1[2];
        const bool pole0 = pole_end_iges(s, st.bs, st.t0, st.t1, uv0);
        const bool pole1 = pole_end_iges(s, st.bs, st.t1, st.t0, uv1);
        const bool pinned = i && !at_pole_iges(s, prev);
        const double* start = pole0 ? uv0 : pinned ? prev : nullptr;
        const int rc = kv_crv_to_face_uv(face, st.bs, st.t0, start, nullptr, st.t1, pole1 ? uv1 : nullptr,
                                         nullptr, tol, 20, &piece);
        if (rc < 0 || !piece || piece->dim != 2) {
            drop_iges(piece);
            drop_iges(out);
            return nullptr;
        }
        double S[3], E[3];
        if (end_point_iges(piece, 0, S) != 0) {
            drop_iges(piece);
            drop_iges(out);
            return nullptr;
        }
        if (i == 0) std::memcpy(first, S, sizeof first);
        if (last && closed && !on_closed_side_iges(s, first) && !at_pole_iges(s, first)) {
            double* Q = kv_bs_last_cp(piece);
            const double w = piece->rat == -1 ? Q[2] : 1.0;
            Q[0] = first[0] * w;
            Q[1] = first[1] * w;
            kv_bs_set_box(piece);
        }
        if (end_point_iges(piece, 1, E) != 0) {
            drop_iges(piece);
            drop_iges(out);
            return nullptr;
        }
        std::memcpy(prev, E, sizeof prev);
        if (!out) {
            out = kv_crv_from_bs(piece);
            if (!out) {
                drop_iges(piece);
                return nullptr;
            }
        } else {
            piece->next = piece->prev = nullptr;
            kv_crv_add_bs(out, piece);
        }
    }
    if (out) {
        out->form = 0;
        kv_crv_set_form(out);
    }
    return out;
}

int IsSurfaceDomainLoop(KV_FACE* face, KV_CURVE* pcrv)
{
    if (!face || !face->srf || !pcrv || !pcrv->bs0) return 0;
    return domain_loop_iges(face->srf, face->ob ? face->ob->box : nullptr, pcrv);
}

namespace {

// After a split along p: the piece of the ring that follows the loop made
// the face (*ppFace); false when none does.
bool keep_trimmed_piece_iges(KV_OB** ppFace, KV_CURVE* p, int loop_type)
{
    KV_FACE* face = static_cast<KV_FACE*>(*ppFace);
    bool oriented = false;
    if (loop_type == 1 || loop_type == 2) {
        double S[3], E[3];
        oriented = end_point_iges(p->bs0, 0, S) == 0 && end_point_iges(p->bs0->prev, 1, E) == 0 &&
                   gap_iges(S, E, 2) <= kTrimParamTol * (1 + std::fabs(S[0]) + std::fabs(S[1])) &&
                   kv_crv_area_sign2d(p) == (loop_type == 1 ? 1 : -1);
    }
    KV_FACE* g = face;
    int guard = 0;
    do {
        if (IsFaceBoundedByLoop(g, p, oriented)) {
            *ppFace = g;
            return true;
        }
        g = g->next;
    } while (g && g != face && ++guard < 1000000);
    return false;
}

// AddIGESTrimLoopToKV_FACE; *failed is set when the loop was given but
// could not trim the face (a loop along the domain or the seams trims by
// being there).
int add_trim_loop_iges(int srf_type, KV_OB** ppFace, int close_ends, int loop_type,
                       KV_CURVE** crv3d_addr, KV_CURVE** pcrv_addr, bool* failed)
{
    if (!ppFace) {
        GK_ERROR("ILLEGAL INPUT: !ppFace");
        return GK_ILLEGAL_INPUT;
    }
    KV_CURVE* c3 = crv3d_addr ? *crv3d_addr : nullptr;
    KV_CURVE* c2 = pcrv_addr ? *pcrv_addr : nullptr;
    if (crv3d_addr) *crv3d_addr = nullptr;
    if (pcrv_addr) *pcrv_addr = nullptr;
    if (!c3 && !c2) return 0;
    KV_CURVE* aside = nullptr;
    if (c3 && c3->form == -1) {
        aside = c3;
        c3 = nullptr;
    }
    if (c2 && c2->form == -1) {
        drop_iges(c2);
        c2 = nullptr;
    }
    const double tol = coarse_iges();
    // On a closed surface a loop of seams and iso-lines across them is
    // exact: the domain boundary itself, or a band cut from a surface not
    // trimmed yet.
    if (*ppFace && loop_type != 2) {
        KV_OB* ob = *ppFace;
        KV_SURFACE* srf = ob->rec == KV_SURFACE_ID ? static_cast<KV_SURFACE*>(ob)
                          : ob->rec == KV_FACE_ID  ? static_cast<KV_FACE*>(ob)->srf
                                                   : nullptr;
        double band[4] = {0, 0, 0, 0};
        // A B-spline surface's own parameter curve places the loop
        // exactly, with no search.
        const bool in_uv = c2 && (srf_type == 114 || srf_type == 128);
        const LoopOnSeams how = !srf ? kLoopFree
                                : in_uv ? seam_loop_iges(srf, c2, true, tol, band)
                                        : seam_loop_iges(srf, c3 ? c3 : aside, false, tol, band);
        if (how == kLoopDomain || (how == kLoopBand && ob->rec == KV_SURFACE_ID)) {
            if (how == kLoopBand) {
                double before[4], after[4];
                srf_domain_iges(srf, before);
                kv_srf_sub(band, band + 2, srf);
                srf_domain_iges(srf, after);
                // A band short of the domain that did not cut the surface
                // left it whole.
                const double want[4] = {band[0], band[2], band[1], band[3]};
                for (int k = 0; k < 4; ++k) {
                    const double ptol = 1e-6 * (before[k | 1] - before[k & 2]);
                    if (std::fabs(want[k] - before[k]) > ptol && after[k] == before[k]) *failed = true;
                }
            }
            drop_iges(c3);
            drop_iges(c2);
            drop_iges(aside);
            return 0;
        }
    }
    if (*ppFace && (*ppFace)->rec == KV_SURFACE_ID && loop_type == 1)
        widen_plane_iges(static_cast<KV_SURFACE*>(*ppFace), c3, c2);
    KV_FACE* face = face_of_iges(ppFace);
    if (!face || !face->srf) {
        *failed = true;
        GK_ERROR("ILLEGAL INPUT: !face");
        drop_iges(c2);
        if (crv3d_addr) *crv3d_addr = c3 ? c3 : aside;
        if (c3 && aside) drop_iges(aside);
        if (!crv3d_addr) {
            drop_iges(c3);
            drop_iges(aside);
        }
        return GK_ILLEGAL_INPUT;
    }
    KV_SURFACE* s = face->srf;
    auto finish = [&](KV_CURVE* back) {
        if (back && aside && back != aside) drop_iges(aside);
        if (!back) back = aside;
        if (crv3d_addr)
            *crv3d_addr = back;
        else
            drop_iges(back);
        return 0;
    };
    if (c2 && IsSurfaceDomainLoop(face, c2)) {
        drop_iges(c2);
        drop_iges(c3);
        drop_iges(aside);
        aside = nullptr;
        return finish(nullptr);
    }
    const bool closed = closed_or_poled_iges(s);
    const bool planar = s->stype == KV_SRF_PLANE && !closed;
    KV_CURVE* both[2] = {c3, c2};
    for (KV_CURVE* crv : both) {
        if (!crv || !crv->bs0) continue;
        if (close_ends) close_ends_iges(crv);
        crv->bs = crv->bs0;
        kv_crv_split_kinks(crv);
        kv_crv_improve(crv, 1, 1, 0, 0.0);
        crv->bs = crv->bs0;
    }
    if (c3 && c2 && c3->bs0 && c2->bs0)
        kv_crv_reparam(c2, *c3->bs0->node0->t, *c3->bs0->prev->noden->t);
    if (c3 && c2 && (c3->form > 0) != (c2->form > 0)) {
        if (c3->form <= 0) {
            close_ends_iges(c3);
        } else if (!(s->formu > 0 || s->formv > 0) || start_inside_closed_iges(s, c2)) {
            close_ends_iges(c2);
        }
    }
    KV_CURVE* proj = nullptr;
    if (loop_type == 1 || loop_type == 2) {
        auto wants_reverse = [&](int sign) {
            return (sign == 1 && loop_type == 2) || (sign == -1 && loop_type == 1);
        };
        bool rev2 = false, rev3 = false, decided3 = false;
        if (c2) {
            const int sign = kv_crv_area_sign2d(c2);
            if (sign == 0) {
                drop_iges(c2);
                c2 = nullptr;
            } else {
                rev2 = wants_reverse(sign);
            }
        }
        if (c3 && planar) {
            double P[3], N[3];
            const int sign = kv_eval_srf_mid_normal(s, P, N) < 0 ? 0 : kv_crv_area_sign(c3, N);
            if (sign == 0) {
                drop_iges(c3);
                c3 = nullptr;
            } else {
                rev3 = wants_reverse(sign);
            }
            decided3 = true;
        } else if (c3 && !closed) {
            proj = ProjectKV_CURVEToSurfaceUV(face, c3);
            if (!proj) {
                if (aside) drop_iges(aside);
                aside = c3;
                c3 = nullptr;
            } else if (IsSurfaceDomainLoop(face, proj)) {
                drop_iges(proj);
                drop_iges(c3);
                drop_iges(c2);
                return finish(nullptr);
            } else {
                const int sign = kv_crv_area_sign2d(proj);
                if (sign != 0) {
                    rev3 = wants_reverse(sign);
                    decided3 = true;
                }
            }
        } else if (c3) {
            decided3 = true;  // a closed or poled surface: the direction is kept
        }
        if (c3 && !decided3) rev3 = rev2;
        if (rev2 && c2) kv_crv_reverse_ring(c2);
        if (rev3 && c3) kv_crv_reverse_ring(c3);
        if (rev3 && proj) kv_crv_reverse_ring(proj);
    }
    // Candidates in order until one trims; the projection is made when its
    // turn comes.
    const bool bspline = srf_type == 114 || srf_type == 128;
    // On an affine patch the split is given the exact 3-D curve of the
    // p-curve too; else it fits one, and the fit replaces stretches of the
    // loop.
    KV_CURVE* cut_along = nullptr;  // the parameter curve that trimmed
    auto try_2d = [&](KV_CURVE* p) {
        if (!p) return false;
        KV_CURVE* lift = plane_lift_iges(s, p);
        const bool cut = split_with_iges(face, lift, p, tol);
        drop_iges(lift);
        if (cut) cut_along = p;
        return cut;
    };
    bool domain = false;
    auto try_proj = [&]() {
        if (!proj && c3) {
            proj = ProjectKV_CURVEToSurfaceUV(face, c3);
            domain = proj && IsSurfaceDomainLoop(face, proj);
        }
        return !domain && try_2d(proj);
    };
    bool trimmed;
    if (bspline)
        trimmed = try_2d(c2) || try_proj() ||
                  (!domain && c3 && split_with_iges(face, c3, nullptr, tol));
    else
        trimmed = try_proj() ||
                  (!domain && c3 && !closed && split_with_iges(face, c3, nullptr, tol)) ||
                  (!domain && try_2d(c2));
    // A split that does not leave the face along its loop trimmed nothing
    // the caller may take for trimmed.
    if (trimmed && cut_along && !keep_trimmed_piece_iges(ppFace, cut_along, loop_type)) *failed = true;
    drop_iges(proj);
    drop_iges(c2);
    if (domain) {
        drop_iges(aside);
        aside = nullptr;
    }
    if (trimmed || domain) {
        drop_iges(c3);
        return finish(nullptr);
    }
    *failed = true;
    return finish(c3);
}

}  // namespace

int IsFaceBoundedByLoop(KV_FACE* face, KV_CURVE* p, int oriented)
{
    if (!face || !face->srf || !face->ob || !p || !p->bs0 || p->dim != 2) return 0;
    KV_SURFACE* s = face->srf;
    double d[4];
    srf_domain_iges(s, d);
    const double span = std::fmax(d[1] - d[0], d[3] - d[2]);
    int wrong = 0;
    KV_SPLINE* bs = p->bs0;
    for (int i = 0; i < p->nbs; ++i, bs = bs->next) {
        const double t0 = *bs->node0->t, t1 = *bs->noden->t;
        if (!bs->box) kv_bs_set_box(bs);
        const double ext = bs->box ? std::fmax(bs->box->max[0] - bs->box->min[0], bs->box->max[1] - bs->box->min[1])
                                   : span;
        const double delta = std::fmax(1e-3 * ext, 1e-9 * span);
        for (double f : {0.3, 0.7}) {
            const double t = t0 + f * (t1 - t0), h = 1e-4 * (t1 - t0);
            double A[2], C[2], B[2];
            if (kv_eval_crv_pt(t - h, bs, A) < 0 || kv_eval_crv_pt(t, bs, C) < 0 ||
                kv_eval_crv_pt(t + h, bs, B) < 0)
                continue;
            const double du = B[0] - A[0], dv = B[1] - A[1], len = std::hypot(du, dv);
            if (!(len > 0) || at_pole_iges(s, C) || on_closed_side_iges(s, C)) continue;
            const double nl[2] = {-dv / len, du / len};
            int flag = 0;
            const int left = kv_face_pt_class(face, C[0] + delta * nl[0], C[1] + delta * nl[1], &flag);
            const int right = kv_face_pt_class(face, C[0] - delta * nl[0], C[1] - delta * nl[1], &flag);
            const bool ok = oriented ? left != 0 && right != 1 : left != right || left < 0 || right < 0;
            wrong += !ok;
        }
    }
    return wrong == 0 ? 1 : 0;
}


int AddIGESTrimLoopToKV_FACE(GK_IGES_DE* pDE, int srf_type, KV_OB** ppFace, int close_ends,
                             int loop_type, KV_CURVE** crv3d_addr, KV_CURVE** pcrv_addr)
{
    (void)pDE;
    bool failed = false;
    return add_trim_loop_iges(srf_type, ppFace, close_ends, loop_type, crv3d_addr, pcrv_addr, &failed);
}

namespace {

// A loose 3-D curve handed to the caller with T; no entity entry.
void loose_curve_iges(const TrimCall& c, GK_IGES_DE* gov, const GK_XFORM* T, KV_OB* crv)
{
    if (!crv) return;
    if (T && !GK_IsIdentityXform(*T)) kv_transform_4x4(crv, &(*T)[0][0]);
    deliver_iges(c.f, c.value, c.fn, gov, nullptr, crv);
}

// The 3-D curve of a trimmed edge, taken from it (a copy of its twin's when
// it holds none).
KV_OB* take_edge_curve_iges(KV_TEDGE* te)
{
    KV_OB* crv = te->edge;
    te->edge = nullptr;
    if (!crv && te->twin && te->twin->edge) crv = kv_copy(te->twin->edge);
    return crv;
}

void free_edge_iges(KV_TEDGE* te)
{
    if (te->twin && te->twin->twin == te) te->twin->twin = nullptr;
    te->twin = nullptr;
    te->next = te->prev = te;
    te->owner = nullptr;
    KV_OB* o = te;
    kv_delete(&o);
}

int ring_count_iges(KV_TEDGE* te0)
{
    int n = 0;
    KV_TEDGE* te = te0;
    do {
        ++n;
        te = te->next;
    } while (te && te != te0 && n < 1000000);
    return n;
}

// The pieces left by splitting are dropped: twin links to them are cut
// (the kept side getting a copy of a 3-D curve it lacked) and they are
// deleted.
void drop_ring_rest_iges(KV_FACE* face)
{
    if (face->next == face || !face->next) return;
    const int n = kv_face_edge_walk(face, nullptr, 0);
    if (n > 0) {
        std::vector<KV_TEDGE*> all(static_cast<size_t>(n));
        kv_face_edge_walk(face, all.data(), n);
        for (KV_TEDGE* te : all) {
            KV_TEDGE* tw = te->twin;
            if (!tw || kv_te_face(tw) == face) continue;
            if (!te->edge && tw->edge) te->edge = kv_copy(tw->edge);
            tw->twin = nullptr;
            te->twin = nullptr;
            te->gcon = -1;
        }
    }
    std::vector<KV_FACE*> rest;
    for (KV_FACE* g = face->next; g && g != face && rest.size() < 1000000; g = g->next)
        rest.push_back(g);
    face->next = face->prev = face;
    for (KV_FACE* g : rest) {
        g->next = g->prev = g;
        g->owner = nullptr;
        KV_OB* o = g;
        kv_delete(&o);
    }
}

// Step 1 of the delivery: a plane cut down to its first boundary's box
// widened by half on every side.
void cut_plane_iges(KV_FACE* face)
{
    KV_SURFACE* s = face->srf;
    if (!s || s->stype != KV_SRF_PLANE || !face->ob || !face->ob->box || !face->ob->box->min) return;
    double d[4];
    srf_domain_iges(s, d);
    const KV_BOX* b = face->ob->box;
    double lo[2], hi[2];
    bool cut = false;
    for (int k = 0; k < 2; ++k) {
        const double half = 0.5 * (b->max[k] - b->min[k]);
        lo[k] = b->min[k] - half;
        hi[k] = b->max[k] + half;
        if (lo[k] <= d[2 * k])
            lo[k] = d[2 * k];
        else
            cut = true;
        if (hi[k] >= d[2 * k + 1])
            hi[k] = d[2 * k + 1];
        else
            cut = true;
    }
    if (!cut) return;
    kv_srf_sub(lo, hi, s);
    double mn[3], mx[3];
    if (kv_get_box(s, mn, mx) == 0) kv_put_box(face, mn, mx);
}

// Step 4: open cut loops and slits leave the face as loose curves.
void strip_loose_iges(const TrimCall& c, GK_IGES_DE* gov, const GK_XFORM* T, KV_FACE* face)
{
    if (!face->ob) return;
    std::vector<KV_BOUNDARY*> bnds;
    KV_BOUNDARY* b = face->ob;
    do {
        bnds.push_back(b);
        b = b->next;
    } while (b && b != face->ob && bnds.size() < 1000000);
    for (size_t i = 0; i < bnds.size(); ++i) {
        KV_BOUNDARY* bnd = bnds[i];
        if (i > 0 && bnd->btype < 0) {
            bnd->prev->next = bnd->next;
            bnd->next->prev = bnd->prev;
            bnd->next = bnd->prev = bnd;
            bnd->owner = nullptr;
            std::vector<KV_TEDGE*> edges;
            KV_TEDGE* te = bnd->te0;
            if (te) do {
                    edges.push_back(te);
                    te = te->next;
                } while (te && te != bnd->te0 && edges.size() < 1000000);
            for (KV_TEDGE* e : edges) loose_curve_iges(c, gov, T, take_edge_curve_iges(e));
            for (KV_TEDGE* e : edges) free_edge_iges(e);
            bnd->te0 = nullptr;
            KV_OB* o = bnd;
            kv_delete(&o);
            continue;
        }
        bool again = true;
        while (again && bnd->te0 && ring_count_iges(bnd->te0) > 5) {
            again = false;
            KV_TEDGE* te = bnd->te0;
            do {
                KV_TEDGE* nx = te->next;
                if (te->twin && te->twin == nx) {
                    loose_curve_iges(c, gov, T, take_edge_curve_iges(te));
                    drop_iges(nx->edge);
                    nx->edge = nullptr;
                    te->prev->next = nx->next;
                    nx->next->prev = te->prev;
                    if (bnd->te0 == te || bnd->te0 == nx) bnd->te0 = nx->next;
                    te->twin = nx->twin = nullptr;
                    free_edge_iges(te);
                    free_edge_iges(nx);
                    again = true;
                    break;
                }
                te = nx;
            } while (te != bnd->te0);
        }
    }
}

int deliver_object_iges(const TrimCall& c, GK_IGES_DE* pDE, int orientation, const GK_XFORM* T,
                        KV_OB* ob)
{
    if (!ob) return 0;
    if (ob->rec == KV_FACE_ID) {
        KV_FACE* face = static_cast<KV_FACE*>(ob);
        cut_plane_iges(face);
        drop_ring_rest_iges(face);
        if (orientation) face->flipnorm = !face->flipnorm;
        strip_loose_iges(c, c.gov, T, face);
    } else if (orientation && ob->rec == KV_SURFACE_ID) {
        kv_srf_transpose(static_cast<KV_SURFACE*>(ob));
    } else if (orientation && ob->rec == KV_SHELL_ID) {
        kv_shell_flip(static_cast<KV_SHELL*>(ob));
    }
    if (T && !GK_IsIdentityXform(*T) && kv_transform_4x4(ob, &(*T)[0][0]) != 0) {
        drop_iges(ob);
        return GK_NOT_SUPPORTED;
    }
    return deliver_iges(c.f, c.value, c.fn, c.gov, pDE, ob);
}

// One 142 as a loop of the face; *failed when it could not trim it (its
// curves not made count).
int curve_on_surface_loop_iges(const TrimCall& c, GK_IGES_DE* bde, GK_IGES_ENTITY* be,
                               KV_OB** face, int srf_type, const double* M, int loop_type,
                               const GK_XFORM* T, bool* failed)
{
    if (bde->type != 142) return GK_UNEXPECTED_VALUE;
    const GK_IGES_BOUNDARY_ENTRY& it = be->curve_on_surface.entry;
    if (it.curve == 0) return 0;
    KV_CURVE* c3 = edge_curve_iges(c, it);
    KV_CURVE* c2 = param_curve_iges(c, it, M, false);
    if (!c3 && !c2) *failed = true;
    const int rc = add_trim_loop_iges(srf_type, face, 1, loop_type, &c3, &c2, failed);
    loose_curve_iges(c, governing_iges(c.gov, bde), T, c3);
    return rc;
}

// One 141 or 508: its items chained, each by its sense, into one loop in
// model space and one in the parameter plane.  An item without a curve in
// a space leaves that loop not connected.
int boundary_loop_iges(const TrimCall& c, GK_IGES_DE* bde, GK_IGES_ENTITY* be, KV_OB** face,
                       int srf_type, const double* M, int loop_type, const GK_XFORM* T,
                       bool* failed)
{
    const GK_IGES_BOUNDARY_ENTRY* items;
    int count;
    if (bde->type == 141) {
        items = be->boundary.entries;
        count = be->boundary.count;
    } else if (bde->type == 508) {
        items = be->loop.entries;
        count = be->loop.count;
    } else {
        return GK_UNEXPECTED_VALUE;
    }
    double tol3 = coarse_iges();
    if (c.f->resolution > tol3) tol3 = c.f->resolution;
    KV_CURVE *c3 = nullptr, *c2 = nullptr;
    bool gap3 = false, gap2 = false;
    for (int i = 0; i < count; ++i) {
        const GK_IGES_BOUNDARY_ENTRY& it = items[i];
        if (it.is_vertex) continue;
        KV_CURVE* m = edge_curve_iges(c, it);
        if (!m) gap3 = true;
        chain_iges(&c3, m, tol3);
        KV_CURVE* p = param_curve_iges(c, it, M, true);
        if (!p) gap2 = true;
        chain_iges(&c2, p, coarse_iges());
    }
    for (auto* crv : {c3, c2})
        if (crv && crv->form != -1) {
            crv->form = 0;
            kv_crv_set_form(crv);
        }
    if (c3 && gap3) c3->form = -1;
    if (c2 && gap2) c2->form = -1;
    if (!c3 && !c2 && (gap3 || gap2)) *failed = true;
    const int rc = add_trim_loop_iges(srf_type, face, 1, loop_type, &c3, &c2, failed);
    loose_curve_iges(c, governing_iges(c.gov, bde), T, c3);
    return rc;
}

int trimmed_iges(const TrimCall& c, int orientation, const GK_XFORM* parent, GK_IGES_DE* pDE,
                 GK_IGES_ENTITY* e)
{
    GK_XFORM T;
    compose_iges(parent, e->xform, T);
    const int type = pDE->type;
    int surface;
    if (type == 141)
        surface = e->boundary.surface;
    else if (type == 142)
        surface = e->curve_on_surface.surface;
    else
        surface = e->face.surface;
    KV_OB* face = nullptr;
    GK_IGES_DE* sde = nullptr;
    double M[16];
    int rc = trim_surface_iges(c, surface, &sde, &face, M);
    if (rc != 0) {
        drop_iges(face);
        return rc;
    }
    bool failed = false;
    if (type == 141) {
        rc = boundary_loop_iges(c, pDE, e, &face, sde->type, M, 0, &T, &failed);
    } else if (type == 142) {
        rc = curve_on_surface_loop_iges(c, pDE, e, &face, sde->type, M, 1, &T, &failed);
    } else {
        const GK_IGES_TRIMMED_FACE& tf = e->face;
        for (int i = 0; i < tf.count; ++i) {
            GK_IGES_DE* bde;
            GK_IGES_ENTITY* be;
            int r = read_iges(c.f, tf.boundaries[i], &bde, &be);
            if (r != 0) {
                failed = true;
            } else if (type == 144) {
                const int loop_type = i == 0 && tf.outer == 1 ? 1 : 2;
                r = curve_on_surface_loop_iges(c, bde, be, &face, sde->type, M, loop_type, &T, &failed);
            } else {
                // A bounded surface has no domain to fall back on: its first
                // boundary is its outer one, whichever way it runs.
                const int loop_type = type == 143 ? (i == 0 ? 1 : 2) : (i == 0 && tf.outer == 1 ? 1 : 2);
                r = boundary_loop_iges(c, bde, be, &face, sde->type, M, loop_type, &T, &failed);
            }
            if (r == GK_CANCEL) {
                rc = r;
                break;
            }
        }
    }
    if (rc == GK_CANCEL) {
        drop_iges(face);
        return rc;
    }
    // A face is never untrimmed in silence: the caller hears of it.
    if (failed) {
        GK_IGESR_FILE* f = c.f;
        if (f->untrimmed_count < 32) f->untrimmed[f->untrimmed_count] = pDE->sequence_number;
        ++f->untrimmed_count;
    }
    face_of_iges(&face);
    return deliver_object_iges(c, sde, orientation, &T, face);
}

}  // namespace

int DeliverIGESObject(GK_IGESR_FILE* pIGESRfile, void* value, GK_IGES_USER_FUNC UserFunction,
                      GK_IGES_DE* pGoverningDE, GK_IGES_DE* pDE, int orientation,
                      const GK_XFORM* T, KV_OB* ob)
{
    if (!pIGESRfile || !UserFunction || !pGoverningDE) {
        GK_ERROR("ILLEGAL INPUT: !pIGESRfile || !UserFunction || !pGoverningDE");
        drop_iges(ob);
        return GK_ILLEGAL_INPUT;
    }
    const TrimCall c{pIGESRfile, value, UserFunction, pGoverningDE, nullptr};
    return deliver_object_iges(c, pDE, orientation, T, ob);
}

int DeliverIGESFace(GK_IGESR_FILE* pIGESRfile, void* value, GK_IGES_USER_FUNC UserFunction,
                    GK_IGES_DE* pGoverningDE, GK_IGES_DE* pDE, int orientation, const GK_XFORM* T,
                    KV_FACE* face)
{
    return DeliverIGESObject(pIGESRfile, value, UserFunction, pGoverningDE, pDE, orientation, T,
                             face);
}

namespace {

int trimmed_entry_iges(GK_IGES_DE* gov, int orientation, const GK_XFORM* parent, GK_IGES_DE* pDE,
                       GK_IGESR_FILE* f, void* value, GK_IGES_USER_FUNC fn, int type_a,
                       int type_b, int type_c)
{
    if (!f || !pDE || !fn) {
        GK_ERROR("ILLEGAL INPUT: !pIGESRfile || !pDE || !UserFunction");
        return GK_ILLEGAL_INPUT;
    }
    if (pDE->type != type_a && pDE->type != type_b && pDE->type != type_c)
        return GK_UNEXPECTED_VALUE;
    GK_IGES_ENTITY* e = nullptr;
    const int rc = GK_IGESR_GetEntity(f, pDE, &e);
    if (rc < 0) return rc;
    if (!e) return GK_UNEXPECTED_VALUE;
    IgesPath path;
    path.de[path.depth++] = pDE->sequence_number;
    const TrimCall c{f, value, fn, governing_iges(gov, pDE), &path};
    return trimmed_iges(c, orientation, parent, pDE, e);
}

}  // namespace

int ConvertIGESTrimmedSurfaceToKV_FACE(GK_IGES_DE* pGoverningDE, int orientation,
                                       const GK_XFORM* parent, GK_IGES_DE* pDE,
                                       GK_IGESR_FILE* pIGESRfile, void* value,
                                       GK_IGES_USER_FUNC UserFunction)
{
    return trimmed_entry_iges(pGoverningDE, orientation, parent, pDE, pIGESRfile, value,
                              UserFunction, 143, 144, 510);
}

int ConvertIGESBoundaryToKV_FACE(GK_IGES_DE* pGoverningDE, int orientation, const GK_XFORM* parent,
                                 GK_IGES_DE* pDE, GK_IGESR_FILE* pIGESRfile, void* value,
                                 GK_IGES_USER_FUNC UserFunction)
{
    return trimmed_entry_iges(pGoverningDE, orientation, parent, pDE, pIGESRfile, value,
                              UserFunction, 141, 141, 141);
}

int ConvertIGESCurveOnSurfaceToKV_FACE(GK_IGES_DE* pGoverningDE, int orientation,
                                       const GK_XFORM* parent, GK_IGES_DE* pDE,
                                       GK_IGESR_FILE* pIGESRfile, void* value,
                                       GK_IGES_USER_FUNC UserFunction)
{
    return trimmed_entry_iges(pGoverningDE, orientation, parent, pDE, pIGESRfile, value,
                              UserFunction, 142, 142, 142);
}
