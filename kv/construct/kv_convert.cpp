// kv_convert.cpp: conversions between kernel classes.
#include "kv/construct/kv_convert.h"

#include <vector>

#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_shell.h"
#include "kv/object/base/kv_vec.h"

namespace {

// Ends of a curve closer than this (squared distance) join, on every side.
constexpr double kJoin2 = 1e-12;

void drop(KV_CURVE** crv)
{
    kv_delete(reinterpret_cast<KV_OB**>(crv));
}

// A curve holding a copy of the 3-D curve ob (a spline or a curve).
KV_CURVE* curve_copy(KV_OB* ob)
{
    if (kv_type(ob) == KV_CURVE_ID) return static_cast<KV_CURVE*>(kv_copy(ob));
    if (kv_type(ob) != KV_SPLINE_ID) return nullptr;
    auto* bs = static_cast<KV_SPLINE*>(kv_copy(ob));
    if (!bs) return nullptr;
    KV_CURVE* crv = kv_crv_from_bs(bs);
    // On success the curve holds the copy, so it is deleted here only when no curve was made.
    if (!crv) kv_delete(reinterpret_cast<KV_OB**>(&bs));
    return crv;
}

// The edge's 3-D curve (own or twin's) as a curve, its member ring reversed
// when the edge runs against it.
KV_CURVE* edge_curve(KV_TEDGE* te)
{
    KV_CURVE* crv = curve_copy(kv_te_edge(te));
    if (crv && te->revedge == 1) kv_crv_reverse_ring(crv);
    return crv;
}

// Evaluates the curve at both ends of its domain; false when the domain or either point cannot be
// had.
bool ends(KV_CURVE* crv, std::vector<double>& A0, std::vector<double>& A1)
{
    double d[2];
    A0.assign(static_cast<size_t>(crv->dim), 0);
    A1.assign(static_cast<size_t>(crv->dim), 0);
    return kv_crv_domain(crv, d) == 0 && kv_eval1_0(d[0], crv, A0.data()) >= 0 &&
           kv_eval1_0(d[1], crv, A1.data()) >= 0;
}

// The limit is squared: 1e-12 stands for a distance of 1e-6. Both points must have the same
// dimension, which join_list checks first.
bool near(const std::vector<double>& a, const std::vector<double>& b)
{
    return kv_v_dist2(a.data(), b.data(), static_cast<int>(a.size())) <= kJoin2;
}

// The members of a list of objects or of curves, in order.
std::vector<KV_OB*> members(KV_OB* ob)
{
    // The pointers are borrowed from the list and must not be deleted. An object of any other
    // class gives an empty result, which join_list turns into -3.
    std::vector<KV_OB*> out;
    if (kv_type(ob) == KV_LIST_ID) {
        auto* list = static_cast<KV_LIST*>(ob);
        KV_LIST_LINK* l = list->link0;
        // Both the null test and the count end the walk, so links beyond length are not followed.
        for (int i = 0; l && i < list->length; ++i, l = l->next) out.push_back(l->ob);
    } else if (kv_type(ob) == KV_CRVS_LIST_ID) {
        auto* list = static_cast<KV_CRVS_LIST*>(ob);
        for (KV_CRVS* c = list->crvs0; c; c = c->next) out.push_back(c->crv);
    }
    return out;
}

// The members of a list joined end to end: 0, or -3.
int join_list(KV_OB* ob, KV_CURVE** out)
{
    const std::vector<KV_OB*> ms = members(ob);
    if (ms.empty()) return -3;
    KV_OB* first = nullptr;
    // Converting each member makes a copy, so the reversals below never touch the caller's
    // objects. Members may themselves be lists, which are joined by recursion.
    if (kv_convert_to_crv(ms[0], &first) != 0) return -3;
    auto* res = static_cast<KV_CURVE*>(first);
    // A closed first member has no free end to join to, so only form 0 goes on.
    if (res->dim < 2 || res->dim > 10 || res->form != 0) {
        drop(&res);
        return -3;
    }
    std::vector<double> A0, A1, B0, B1;
    for (size_t i = 1; i < ms.size(); ++i) {
        KV_OB* m = nullptr;
        if (kv_convert_to_crv(ms[i], &m) != 0) {
            drop(&res);
            return -3;
        }
        auto* M = static_cast<KV_CURVE*>(m);
        // The ends of res are evaluated anew for each member, since every append or reversal moves
        // them.
        if (M->dim != res->dim || !ends(res, A0, A1) || !ends(M, B0, B1)) {
            drop(&M);
            drop(&res);
            return -3;
        }
        // Members are only ever added at the end of res, so the meeting ends must become the end
        // of res and the start of M. The first match wins, which keeps both directions where
        // possible.
        if (near(A1, B0)) {
        } else if (near(A1, B1)) {
            kv_crv_reverse(M);
        } else if (near(A0, B0)) {
            // With res running from 0 to 1 and M from 0 to -1, reversing res gives 1 to 0, and
            // appending M then gives one curve from 1 to -1.
            kv_crv_reverse(res);
        } else if (near(A0, B1)) {
            kv_crv_reverse(res);
            kv_crv_reverse(M);
        } else {
            drop(&M);
            drop(&res);
            return -3;
        }
        kv_crv_append(res, M);
        drop(&M);
    }
    *out = res;
    return 0;
}

// A curve's form decided again, its box and its members split at kinks:
// 0 with the curve in *out, or a negative code with the curve deleted.
int finish_curve(KV_CURVE* crv, KV_OB** out)
{
    // The curve is consumed whatever happens: it is handed out in *out or deleted. The old form is
    // cleared first because appended members may have opened or closed the curve.
    crv->form = 0;
    crv->bs = crv->bs0;
    kv_crv_set_form(crv);
    if (crv->form < 0) {
        drop(&crv);
        return -9;
    }
    kv_update_box(crv);
    if (kv_crv_split_kinks(crv) < 0) {
        drop(&crv);
        return -3;
    }
    // Splitting can change the member ring, so the current member is set to the first one again
    // before the check.
    crv->bs = crv->bs0;
    if (kv_check_mode() == 1 && kv_check(crv) != 0) {
        drop(&crv);
        return -99;
    }
    *out = crv;
    return 0;
}

// In check mode a result that fails its check is deleted: -99.
template <class T> int check_result(T** out)
{
    if (kv_check_mode() && kv_check(*out) != 0) {
        kv_delete(reinterpret_cast<KV_OB**>(out));
        *out = nullptr;
        return -99;
    }
    return 0;
}

}  // namespace

int kv_convert_to_bs(KV_OB* ob, KV_SPLINE** out)
{
    if (!out) return -1;
    *out = nullptr;
    KV_SPLINE* bs = nullptr;
    switch (kv_type(ob)) {
    case KV_SPLINE_ID: bs = static_cast<KV_SPLINE*>(kv_copy(ob)); break;
    case KV_CURVE_ID: bs = kv_crv_to_bs(static_cast<KV_CURVE*>(ob)); break;
    case KV_TEDGE_ID: {
        auto* te = static_cast<KV_TEDGE*>(ob);
        KV_OB* E = kv_te_edge(te);
        if (kv_type(E) == KV_SPLINE_ID)
            bs = static_cast<KV_SPLINE*>(kv_copy(E));
        else if (kv_type(E) == KV_CURVE_ID)
            bs = kv_crv_to_bs(static_cast<KV_CURVE*>(E));
        // The reversal works on the copy or the joined spline, never on the curve stored with the
        // edge, which its twin may share.
        if (bs && te->revedge == 1) kv_bs_reverse(bs);
        break;
    }
    default: {
        KV_OB* crv = nullptr;
        // Every failure of the detour through a curve comes back as -3, including -9 and -99. The
        // temporary curve is deleted once the spline has been made from it.
        if (kv_convert_to_crv(ob, &crv) != 0) return -3;
        bs = kv_crv_to_bs(static_cast<KV_CURVE*>(crv));
        kv_delete(&crv);
        break;
    }
    }
    if (!bs) return -3;
    *out = bs;
    if (kv_check_mode() == 1) {
        // Message 31 returns 1 with the spline still in *out, so callers must not take every
        // nonzero result for a failure.
        const int msg = kv_check(bs);
        // A spline that is only not tangent-continuous is kept.
        if (msg == 31) return 1;
        if (msg != 0) {
            kv_delete(reinterpret_cast<KV_OB**>(out));
            return -99;
        }
    }
    return 0;
}

int kv_convert_to_crv(KV_OB* ob, KV_OB** out)
{
    if (!out) return -1;
    *out = nullptr;
    KV_CURVE* crv = nullptr;
    switch (kv_type(ob)) {
    case KV_SPLINE_ID:
    case KV_CURVE_ID: crv = curve_copy(ob); break;
    case KV_TEDGE_ID: crv = edge_curve(static_cast<KV_TEDGE*>(ob)); break;
    case KV_BOUNDARY_ID: {
        auto* bnd = static_cast<KV_BOUNDARY*>(ob);
        KV_TEDGE* te = bnd->te0;
        if (!te) return -3;
        int guard = 0;
        do {
            // Ends the walk when the ring of edges never comes back to te0.
            if (++guard > KV_MAX_STREAM_COUNT) {
                drop(&crv);
                return -3;
            }
            // Seams inside the loop and edges along collapsed sides are
            // passed over.
            const bool take = te->twin ? te->twin->owner != bnd : te->edge != nullptr;
            if (take) {
                KV_CURVE* part = edge_curve(te);
                if (!part) {
                    drop(&crv);
                    return -5;
                }
                // The first part becomes the result and later ones are appended in loop order.
                // Their ends are not compared here; a gap shows up in finish_curve, as a negative
                // form.
                if (!crv) {
                    crv = part;
                } else {
                    kv_crv_append(crv, part);
                    drop(&part);
                }
            }
            te = te->next;
        } while (te && te != bnd->te0);
        // Reached when every edge was passed over, so the boundary gives no curve at all.
        if (!crv) return -3;
        break;
    }
    case KV_LIST_ID:
    case KV_CRVS_LIST_ID:
        // On failure join_list leaves crv null and has deleted its partial result, so the code can
        // be returned directly.
        if (int r = join_list(ob, &crv)) return r;
        break;
    default: return -3;
    }
    if (!crv) return -3;
    return finish_curve(crv, out);
}

int kv_convert_spline_to_crv(KV_SPLINE** bs, KV_OB** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!bs || kv_type(*bs) != KV_SPLINE_ID) return -3;
    KV_CURVE* crv = kv_crv_from_bs(*bs);
    if (!crv) return -3;
    *bs = nullptr;
    // The spline now belongs to the curve, so a failure in here deletes both.
    return finish_curve(crv, out);
}

int kv_convert_to_face(KV_OB* ob, KV_FACE** out)
{
    if (!out) return -1;
    *out = nullptr;
    switch (kv_type(ob)) {
    case KV_SURFACE_ID: {
        auto* srf = static_cast<KV_SURFACE*>(kv_copy(ob));
        if (!srf) return -3;
        *out = kv_face_from_srf(srf);
        // Without a face the surface copy still belongs to this function and has to be deleted
        // here.
        if (!*out) {
            kv_delete(reinterpret_cast<KV_OB**>(&srf));
            return -3;
        }
        break;
    }
    case KV_FACE_ID: *out = static_cast<KV_FACE*>(kv_copy(ob)); break;
    case KV_LIST_ID:
    case KV_SRFS_LIST_ID:
    case KV_SHELL_ID:
    case KV_PART_ID:
    case KV_ASSEMBLY_ID:
        if (kv_num_components(ob) != 1) return -3;
        // The component is only borrowed, and the recursion copies it. Nested containers work as
        // long as each level holds exactly one component; an empty one gives -3.
        if (const int r = kv_convert_to_face(kv_get_component(ob, 0), out)) return r;
        break;
    default: break;
    }
    if (!*out) return -3;
    return check_result(out);
}

int kv_convert_to_shell(KV_OB* ob, KV_SHELL** out)
{
    if (!out) return -1;
    *out = nullptr;
    switch (kv_type(ob)) {
    case KV_SHELL_ID: *out = static_cast<KV_SHELL*>(kv_copy(ob)); break;
    case KV_LIST_ID:
    case KV_SRFS_LIST_ID:
    case KV_PART_ID:
    case KV_ASSEMBLY_ID:
        if (kv_num_components(ob) != 1) return -3;
        if (const int r = kv_convert_to_shell(kv_get_component(ob, 0), out)) return r;
        break;
    default: {
        // Faces, surfaces and whatever else gives a face.
        KV_FACE* face = nullptr;
        // Any failure to make a face becomes -3 here, even a failed check, while the container
        // branch above passes its code on unchanged.
        if (kv_convert_to_face(ob, &face) != 0 || !face) return -3;
        *out = kv_shell_from_faces(face);
        if (!*out) {
            kv_delete(reinterpret_cast<KV_OB**>(&face));
            return -3;
        }
        break;
    }
    }
    if (!*out) return -3;
    // The box is set before check_result, so the check sees the finished shell.
    kv_shell_box(*out);
    return check_result(out);
}

int kv_convert_to_srf(KV_OB* ob, KV_SURFACE** out)
{
    if (!out) return -1;
    *out = nullptr;
    switch (kv_type(ob)) {
    case KV_SURFACE_ID: *out = static_cast<KV_SURFACE*>(kv_copy(ob)); break;
    case KV_FACE_ID: {
        KV_SURFACE* srf = static_cast<KV_FACE*>(ob)->srf;
        // Only the surface is copied, so the trimming of the face is lost. A face without a
        // surface falls through to -3.
        if (srf) *out = static_cast<KV_SURFACE*>(kv_copy(srf));
        break;
    }
    case KV_LIST_ID:
    case KV_SRFS_LIST_ID:
        if (kv_num_components(ob) != 1) return -3;
        return kv_convert_to_srf(kv_get_component(ob, 0), out) == 0 ? 0 : -3;
    default: break;
    }
    return *out ? 0 : -3;
}
