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
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/surface/kv_srf_setup.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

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
    case 156:
    case 192:
    case 194: rc = primitive_iges(GK_ConvertFrustrumToKV_SHELL, &e->frustrum, &ob); break;
    case 158:
    case 168:
    case 196: rc = primitive_iges(GK_ConvertSphereToKV_SURFACE, &e->sphere, &ob); break;
    case 160:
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
    case 510:
        // Trimmed surfaces and faces are not converted yet.
        return GK_NOT_SUPPORTED;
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
