// kv_join.cpp: end-to-end joins of curves, object joins by class, mirrored
// copies, ring insertion and putting faces into shells.
#include "kv/construct/curve/kv_join.h"

#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/kv_convert.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_reparam.h"
#include "kv/eval/curve/kv_knot.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/curve/kv_crvs_list.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/topology/kv_bnd_util.h"
#include "kv/topology/kv_sh_join.h"
#include "kv/topology/kv_shell_outer.h"
#include "kv/construct/face/kv_topo_bld.h"

namespace {

// Squared lengths are compared, so no root is needed; a distance of exactly kv_tol_fine still
// counts as meeting.
bool meet(const double* p, const double* q, int dim)
{
    double d2 = 0.0;
    for (int c = 0; c < dim; ++c) d2 += (p[c] - q[c]) * (p[c] - q[c]);
    return d2 <= kv_tol_fine * kv_tol_fine;
}

void delete_crv(KV_CURVE** c)
{
    // kv_delete takes a KV_OB**, and a KV_CURVE** does not convert to that, hence the local base
    // pointer.
    KV_OB* o = *c;
    kv_delete(&o);
    *c = nullptr;
}

// The end points of a curve-group object: false when it has no domain or
// an end cannot be evaluated.
struct Ends {
    // Stays false for members that are not curves, which kv_join_crvs enters as a default Ends to
    // keep its arrays in step.
    bool ok = false;
    int dim = 0;
    double p[2][16];
};

Ends ends_of(KV_OB* ob)
{
    Ends e;
    double dom[2];
    e.dim = ob ? kv_dim(ob) : 0;
    // The dimension is checked first because the evaluations below write into arrays of 16
    // coordinates.
    if (e.dim < 1 || e.dim > 16 || kv_domain(ob, dom) != 0) return e;
    e.ok = kv_eval1_0(dom[0], ob, e.p[0]) >= 0 && kv_eval1_0(dom[1], ob, e.p[1]) >= 0;
    return e;
}

// Whether kv_crv_join2 could join the two: both open, of one dimension,
// some pair of ends meeting.  A pair it rejects joins nowhere else either.
bool may_join(const Ends& a, const Ends& b)
{
    if (!a.ok || !b.ok || a.dim != b.dim) return true;  // let the join decide
    // A closed curve has no free end; kv_crv_join2 turns it down with -7 for the same reason.
    if (meet(a.p[0], a.p[1], a.dim) || meet(b.p[0], b.p[1], b.dim)) return false;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            if (meet(a.p[i], b.p[j], a.dim)) return true;
    return false;
}

bool curve_group(KV_OB* ob)
{
    const int t = ob ? kv_type(ob) : 0;
    return t == KV_SPLINE_ID || t == KV_CURVE_ID || t == KV_TEDGE_ID;
}

template <class T> KV_OB* insert_ring(T* ob, KV_OB** first)
{
    if (!*first) {
        ob->next = ob->prev = ob;
        *first = ob;
        return nullptr;
    }
    T* f = static_cast<T*>(*first);
    // A first object without a prev link counts as a ring of one. The new object goes between the
    // last and the first, so it becomes the last, and *first does not change.
    T* last = f->prev ? f->prev : f;
    ob->prev = last;
    ob->next = f;
    last->next = ob;
    f->prev = ob;
    ob->owner = f->owner;
    return f;
}

}  // namespace

int kv_crv_join2(KV_OB* a, KV_OB* b, KV_OB** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!a || !b || a == b) return -2;
    KV_OB* oa = nullptr;
    KV_OB* ob = nullptr;
    // The converted curves are reversed, reparametrised and deleted below as this function's own.
    // The inputs must outlive that, since kv_join_crvs deletes them itself after a successful
    // join.
    if (kv_convert_to_crv(a, &oa) != 0 || !oa || kv_convert_to_crv(b, &ob) != 0 || !ob) {
        kv_delete(&oa);
        kv_delete(&ob);
        return -4;
    }
    KV_CURVE* A = static_cast<KV_CURVE*>(oa);
    KV_CURVE* B = static_cast<KV_CURVE*>(ob);
    // From here until B is merged into A, an error exit must go through this, or both converted
    // curves leak.
    auto fail = [&](int code) {
        delete_crv(&A);
        delete_crv(&B);
        return code;
    };
    const int dim = A->dim;
    if (dim > 16 || dim < 1 || B->dim != dim) return fail(-5);
    double da[2], db[2], A0[16], A1[16], B0[16], B1[16];
    if (kv_crv_domain(A, da) != 0 || kv_crv_domain(B, db) != 0 || kv_eval1_0(da[0], A, A0) < 0 ||
        kv_eval1_0(da[1], A, A1) < 0 || kv_eval1_0(db[0], B, B0) < 0 ||
        kv_eval1_0(db[1], B, B1) < 0)
        return fail(-6);
    if (meet(A0, A1, dim) || meet(B0, B1, dim)) return fail(-7);
    A->form = 0;
    B->form = 0;
    // Orientation: a's end to b's start.
    if (meet(A1, B0, dim)) {
    } else if (meet(A1, B1, dim)) {
        kv_crv_reverse(B);
    } else if (meet(A0, B1, dim)) {
        // A's start meets B's end: turning both makes that point the end of A and the start of B.
        kv_crv_reverse(A);
        kv_crv_reverse(B);
    } else if (meet(A0, B0, dim)) {
        kv_crv_reverse(A);
    } else {
        return fail(-8);
    }
    // b follows a in parameter, at the same speed at the junction.
    const double a1 = da[1], len = db[1] - db[0];
    double P[16], D[16], Q[16], E[16];
    // A is evaluated from the left because its domain ends at a1, B from the right because its
    // domain now starts there.
    if (kv_eval1_1_left(a1, A, P, D) < 0) return fail(-6);
    kv_crv_reparam(B, a1, a1 + len);
    if (kv_eval1_1(a1, B, Q, E) < 0) return fail(-6);
    double w = 0.0, v = 0.0;
    for (int c = 0; c < dim; ++c) w += D[c] * D[c], v += E[c] * E[c];
    w = std::sqrt(w);
    v = std::sqrt(v);
    // With a zero derivative on either side there is no finite, nonzero factor that equalises the
    // speeds.
    if (!(w > 0.0) || !(v > 0.0)) return fail(-9);
    // Stretching the domain by v / w divides B's speed by the same factor. With w = 2, v = 6 and
    // len = 1 the new length is 3 and the speed 6 / 3 = 2, equal to A's.
    if (v != w) kv_crv_reparam(B, a1, a1 + len * v / w);
    // The two ends onto their midpoint, so the junction is continuous.
    double M[16];
    for (int c = 0; c < dim; ++c) M[c] = 0.5 * (P[c] + Q[c]);
    KV_SPLINE* last = A->bs0->prev;
    KV_SPLINE* first = B->bs0;
    // The end knots are clamped before the end point is set, so that the end control point is the
    // end of the curve.
    kv_bs_clamp_ends(last, 1);
    kv_bs_put_end_point(last, 1, M);
    kv_bs_clamp_ends(first, -1);
    kv_bs_put_end_point(first, -1, M);
    kv_crv_add_bs(A, first);
    // The splines now belong to A. B must let go of them before it is deleted, or they would be
    // deleted with it.
    B->bs0 = B->bs = nullptr;
    B->nbs = 0;
    delete_crv(&B);
    kv_update_box(A);
    kv_crv_set_form(A);
    kv_crv_merge_bs(A);
    // Set after the merge, which may have changed the members, so that the current spline is one
    // the curve still has.
    A->bs = A->bs0;
    if (kv_check_on && kv_check(A) != 0) {
        delete_crv(&A);
        return -99;
    }
    *out = A;
    return 0;
}

int kv_join_crvs(KV_OB** place)
{
    if (!place || !*place) return -1;
    const int type = kv_type(*place);
    if (type != KV_LIST_ID && type != KV_CRVS_LIST_ID) return -2;
    // The members in list order, and whether each is a curve.
    std::vector<KV_OB*> v;
    std::vector<int> owned;  // a member the list did not own stays the caller's
    int curves = 0;
    if (type == KV_LIST_ID) {
        KV_LIST* list = static_cast<KV_LIST*>(*place);
        KV_LIST_LINK* l = list->link0;
        for (int i = 0; l && i < list->length; ++i, l = l->next) {
            v.push_back(l->ob);
            owned.push_back(l->owned & 1);
            if (curve_group(l->ob)) ++curves;
        }
    } else {
        // The curves move into owning links: the result is their only owner.
        KV_CRVS_LIST* list = static_cast<KV_CRVS_LIST*>(*place);
        KV_CRVS* c = list->crvs0;
        for (int i = 0; c && i < list->n; ++i, c = c->next) {
            v.push_back(c->crv);
            owned.push_back(1);
            if (c->crv) ++curves;
        }
    }
    // The last exit that leaves the list as it was. Beyond this point the list is taken apart,
    // whatever the result.
    if (curves < 2) return -3;
    // The list gives up its members; from here on they are ours until they
    // go into the result.
    if (type == KV_LIST_ID) {
        KV_LIST* list = static_cast<KV_LIST*>(*place);
        KV_LIST_LINK* l = list->link0;
        // Clearing the flags keeps the members alive when the list is deleted. The caller's
        // ownership is already saved in owned.
        for (int i = 0; l && i < list->length; ++i, l = l->next) l->owned = 0;
        kv_delete(place);
    } else {
        KV_CRVS_LIST* list = static_cast<KV_CRVS_LIST*>(*place);
        KV_CRVS* c = list->crvs0;
        // Here there is no flag to clear, so the curve pointers themselves are taken out before
        // the list is deleted.
        for (int i = 0; c && i < list->n; ++i, c = c->next) c->crv = nullptr;
        kv_delete(place);
    }
    *place = nullptr;
    // v, ends and owned run in parallel: an insertion or erasure in the loop below must be made in
    // all three. Storing the end points lets may_join turn down hopeless pairs without converting
    // the curves.
    std::vector<Ends> ends;
    for (KV_OB* o : v) ends.push_back(curve_group(o) ? ends_of(o) : Ends());
    for (size_t i = 0; i < v.size();) {
        bool joined = false;
        if (curve_group(v[i]))
            for (size_t k = i + 1; k < v.size(); ++k) {
                if (!curve_group(v[k]) || !may_join(ends[i], ends[k])) continue;
                KV_OB* j = nullptr;
                // A failed join leaves both members as they were, so the search simply goes on
                // with the next k.
                if (kv_crv_join2(v[i], v[k], &j) != 0 || !j) continue;
                if (owned[k]) kv_delete(&v[k]);
                if (owned[i]) kv_delete(&v[i]);
                // k is greater than i, so erasing k first keeps i valid.
                for (size_t x : {k, i}) {
                    v.erase(v.begin() + static_cast<long>(x));
                    ends.erase(ends.begin() + static_cast<long>(x));
                    owned.erase(owned.begin() + static_cast<long>(x));
                }
                // The new curve goes to the back and i stays put, as its slot now holds another
                // member. With a meeting b and b meeting c, the list a, b, c becomes c, ab, and
                // then c joins ab.
                v.push_back(j);
                ends.push_back(ends_of(j));
                owned.push_back(1);
                joined = true;
                break;
            }
        if (!joined) ++i;
    }
    // Null members of a curve list take no place in the result.
    for (size_t i = v.size(); i-- > 0;)
        if (!v[i]) {
            // Going from the back, an erasure does not shift the entries still to be visited. ends
            // is no longer needed, so it is not kept in step.
            v.erase(v.begin() + static_cast<long>(i));
            owned.erase(owned.begin() + static_cast<long>(i));
        }
    if (v.empty()) return -4;
    // At least two curves came in, so a single survivor was made by a join. It is a new object and
    // goes to the caller without a list around it.
    if (v.size() == 1) {
        *place = v[0];
        return 0;
    }
    KV_LIST* out = static_cast<KV_LIST*>(kv_new(KV_LIST_ID));
    if (!out) {
        for (size_t i = 0; i < v.size(); ++i)
            if (owned[i]) kv_delete(&v[i]);
        return -4;
    }
    // The flag goes along with the member, so the new list will not delete what the old one did
    // not own.
    for (size_t i = 0; i < v.size(); ++i) kv_list_add(out, v[i], owned[i]);
    *place = out;
    if (kv_check_on && kv_check(out) != 0) {
        kv_delete(place);
        return -99;
    }
    return 0;
}

int kv_mirror_ob(KV_OB* ob, const double* point, const double* normal, KV_OB** out)
{
    if (!out) return -1;
    if (!ob || !point || !normal) return -2;
    // *out is read here, so the caller must set it beforehand: to ob for mirroring in place, to
    // something else for a copy. A failed check in place returns -99 with ob already mirrored.
    if (*out == ob) {
        if (kv_mirror(ob, point, normal) != 0) return -3;
        return kv_check_on && kv_check(ob) != 0 ? -99 : 0;
    }
    KV_OB* copy = kv_copy(ob);
    if (!copy) return -3;
    if (kv_mirror(copy, point, normal) != 0) {
        kv_delete(&copy);
        return -3;
    }
    if (kv_check_on && kv_check(copy) != 0) {
        kv_delete(&copy);
        return -99;
    }
    *out = copy;
    return 0;
}

KV_OB* kv_ring_insert(KV_OB* ob, KV_OB** first)
{
    if (!ob || !first) return nullptr;
    // The cast below is applied to *first as well, so both objects must be of one class.
    if (*first && kv_type(*first) != kv_type(ob)) return nullptr;
    // Null is returned for a class without a ring here, but also after a successful insertion into
    // an empty ring. A caller must look at *first to tell them apart.
    switch (kv_type(ob)) {
    case KV_TEDGE_ID: return insert_ring(static_cast<KV_TEDGE*>(ob), first);
    case KV_BOUNDARY_ID: return insert_ring(static_cast<KV_BOUNDARY*>(ob), first);
    case KV_FACE_ID: return insert_ring(static_cast<KV_FACE*>(ob), first);
    case KV_SHELL_ID: return insert_ring(static_cast<KV_SHELL*>(ob), first);
    case KV_PART_ID: return insert_ring(static_cast<KV_PART*>(ob), first);
    default: return nullptr;
    }
}

int kv_shell_put_face(KV_FACE* face, KV_SHELL** shell, int sew, int* err)
{
    if (err) *err = 0;
    // Only a free face can go into a shell.
    if (!face || !shell || face->owner) return -1;
    // A face linked to others is refused, since inserting it would overwrite its links and break
    // their ring.
    if (face->next && face->next != face) return -1;
    if (!*shell) {
        face->next = face->prev = face;
        KV_SHELL* sh = kv_bld_shell(nullptr, nullptr, nullptr, 0, face);
        if (!sh) return -1;
        face->owner = sh;
        kv_update_box(sh);
        kv_shell_set_outer(sh);
        *shell = sh;
        return 0;
    }
    KV_SHELL* sh = *shell;
    if (sew && sh->face0) {
        // kv_shell_add_face may turn the face over; the old flag is kept to detect that.
        const int before = face->flipnorm;
        int status = 0;
        const int n = kv_shell_add_face(sh, face, 10.0 * kv_tol_dist, &status);
        if (status != 0) {
            if (err) *err = status;
            return -1;
        }
        // 1 means sewn with its orientation kept; 0, further down, means the face was placed at
        // the end of the ring.
        if (n > 0 && face->flipnorm == before) return 1;
        if (n > 0) {
            // Sewn only turned over: out of the ring, then in again at its
            // end like a face that was not sewn.
            if (face->next == face) {
                sh->face0 = nullptr;
            } else {
                // If the ring starts at this face, the start moves on before the face is unlinked.
                if (sh->face0 == face) sh->face0 = face->next;
                face->prev->next = face->next;
                face->next->prev = face->prev;
            }
            face->next = face->prev = nullptr;
            face->owner = nullptr;
        }
    }
    // kv_ring_insert needs a KV_OB**, so a local is passed and written back; in an empty shell it
    // comes back as the face.
    KV_OB* first = sh->face0;
    kv_ring_insert(face, &first);
    sh->face0 = static_cast<KV_FACE*>(first);
    // An insertion into an empty ring does not set the owner, so it is set here for both cases.
    face->owner = sh;
    if (sh->box) kv_box_set_stale(sh->box);
    kv_update_box(sh);
    kv_shell_set_outer(sh);
    return 0;
}

namespace {

enum Group { OTHER, CURVES, FACES, SHELLS };

// kv_join_ob chooses its worker by this class alone, so parts and assemblies take the same route
// as shells.
Group group_of(KV_OB* ob)
{
    switch (kv_type(ob)) {
    case KV_SPLINE_ID:
    case KV_CURVE_ID:
    case KV_TEDGE_ID: return CURVES;
    case KV_SURFACE_ID:
    case KV_FACE_ID: return FACES;
    case KV_SHELL_ID:
    case KV_PART_ID:
    case KV_ASSEMBLY_ID: return SHELLS;
    default: return OTHER;
    }
}

// A shell of one face stands for that face.
KV_OB* unwrap(KV_OB* ob)
{
    // The face returned still belongs to its shell. Its group becomes FACES, so the pair is joined
    // as a face and not as a shell.
    if (kv_type(ob) == KV_SHELL_ID && kv_num_components(ob) == 1) {
        KV_OB* f = kv_get_component(ob, 0);
        if (f) return f;
    }
    return ob;
}

}  // namespace

int kv_join_ob(KV_OB* a, KV_OB* b, KV_OB** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!a || !b || a == b) return -2;
    a = unwrap(a);
    b = unwrap(b);
    const Group ga = group_of(a), gb = group_of(b);
    // This code stands for pairs without a worker, such as a curve with a face.
    int rc = -3;
    KV_SHELL* sh = nullptr;
    if (ga == CURVES && gb == CURVES) {
        rc = kv_crv_join2(a, b, out);
    } else if (ga == FACES && (gb == FACES || gb == SHELLS)) {
        rc = kv_sh_join_face(a, b, &sh);
        *out = sh;
    } else if (ga == SHELLS && gb == FACES) {
        // The arguments are exchanged because kv_sh_join_face takes the face first.
        rc = kv_sh_join_face(b, a, &sh);
        *out = sh;
    } else if (ga == SHELLS && gb == SHELLS) {
        rc = kv_sh_join_sh(a, b, &sh);
        *out = sh;
    }
    if (rc != 0) {
        // The workers' result is stored in *out even when they fail, so whatever they left behind
        // is deleted here.
        if (*out) kv_delete(out);
        *out = nullptr;
        return rc;
    }
    // A worker that reports success must deliver an object.
    return *out ? 0 : -3;
}
