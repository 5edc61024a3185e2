// kv_fillet_faces.cpp: face-face and edge fillets on the face fillet
// driver, their orientation and unwrapping, and the end caps.
#include "kv/construct/fillet/kv_fillet_faces.h"

#include <algorithm>
#include <cmath>

#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/fillet/kv_fil_sh.h"
#include "kv/construct/fillet/kv_fil_srf.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/surface/kv_srf_copy.h"
#include "kv/construct/surface/kv_srf_join.h"
#include "kv/construct/surface/kv_srf_off.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/topology/kv_shell.h"

namespace {

// Makes rolling-ball fillets between two faces or along a shared edge and, on request, closes
// their open ends. Both entry points hand the faces to kv_fil_sh and finish the shell it returns
// in a fixed order: cap, orient against the first face, unwrap a lone face. Capping rolls a patch
// at a u end between a plane set at the fillet's corner and the face that carries on, then joins
// it to the fillet in u. The fillet's v start is taken as its contact with the first face, its v
// end as that with the second.
constexpr double kDegree = 3.14159265358979323846 / 180;

void ff_del(KV_OB* o)
{
    if (o) kv_delete(&o);
}

// kv_delete gets a copy of the pointer, so the caller's own is nulled by hand; the status codes of
// kv_fillet_faces later read that null as "consumed".
void del_face(KV_FACE** f)
{
    if (*f) {
        KV_OB* o = *f;
        kv_delete(&o);
        *f = nullptr;
    }
}

int face_count(const KV_SHELL* sh)
{
    int n = 0;
    // Works for a closed ring and for a chain ending in null; an empty shell counts 0.
    if (KV_FACE* f = sh->face0) do {
            ++n;
            f = f->next;
        } while (f && f != sh->face0);
    return n;
}

// The fillet's normal at the middle of its u interval at its v start against
// the first face's there; the shell flipped when they disagree with the
// first face's own sense.
void orient_like(KV_SHELL* shell, KV_FACE* first)
{
    KV_FACE* f = shell->face0;
    double d[4], P[3], N[3], uv[2], M[3];
    if (!f || kv_domain(f->srf, d) != 0) return;
    // At v start the fillet touches the first face, so the two normals are parallel there and
    // their signs can be compared.
    const double um = 0.5 * (d[0] + d[2]);
    if (kv_eval2_0(um, d[1], f->srf, P) < 0 || kv_srf_normal(um, d[1], f->srf, 0, N) < 0) return;
    if (f->flipnorm) kv_v_scale(-1, N, N, 3);
    if (kv_srf_closest_param(first->srf, P, 0, uv) < 0 ||
        kv_srf_normal(uv[0], uv[1], first->srf, 0, M) < 0)
        return;
    // The fillet should agree with the surface normal of an unflipped first face and oppose that
    // of a flipped one. With N . M = 0.9 and flipnorm 1, agreement is true where false is wanted,
    // so the shell is flipped. A failed evaluation above leaves the orientation as it was.
    if ((kv_v_dot(N, M, 3) >= 0) != (first->flipnorm == 0)) kv_shell_flip(shell);
}

// A one-face shell gives up its face (no owner) and is deleted.
KV_OB* unwrap(KV_SHELL* shell)
{
    if (face_count(shell) != 1) return shell;
    KV_FACE* f = shell->face0;
    // The face is cut loose from the shell, and the shell from the face, before the shell is
    // deleted; otherwise the deletion could reach the face being returned.
    f->owner = nullptr;
    f->next = f->prev = f;
    shell->face0 = nullptr;
    ff_del(shell);
    return f;
}

// The shell's single face extended at its ends, back as the shell's only
// face.
void cap_single(KV_SHELL* shell, KV_FACE* A, double rA, KV_FACE* B, double rB, double tol,
                double angle)
{
    if (face_count(shell) != 1) return;
    KV_FACE* f = shell->face0;
    // The call may delete f and put a new face in its place, so links, owner and box are set again
    // below from whatever f then is.
    kv_fillet_cap_ends(A, rA, B, rB, tol, angle, &f);
    f->next = f->prev = f;
    f->owner = shell;
    shell->face0 = f;
    kv_shell_box(shell);
}

// The uv of the edge's face at the point of its 3-D curve at t: its own
// p-curve at the parameter of that point (revedge: -t), refined by a
// projection of P when the p-curve's point is off.
bool uv_at(KV_TEDGE* te, double t, const double* P, double* uv)
{
    KV_SURFACE* s = te->owner->owner->srf;
    double pd[2], X[3];
    if (te->pedge && kv_crv_domain(te->pedge, pd) == 0) {
        // A reversed edge runs its p-curve backwards with negated parameters: t = 2 on the 3-D
        // curve is -2 on the p-curve. The clamp keeps rounding from stepping outside the p-curve's
        // domain.
        const double tp = std::clamp(te->revedge == 1 ? -t : t, pd[0], pd[1]);
        if (kv_eval1_0(tp, te->pedge, uv) >= 0 && kv_eval2_0(uv[0], uv[1], s, X) >= 0 &&
            kv_v_dist(X, P, 3) <= 1e-3)
            return true;
        return kv_srf_closest_param(s, P, 1, uv) >= 0;
    }
    return kv_srf_closest_param(s, P, 0, uv) >= 0;
}

// The sign of the edge's convexity: NA . (NB x T) summed over both ends,
// T the tangent in the edge's sense, negated for a flipped second face.
bool convexity(KV_TEDGE* te, double* sum)
{
    KV_OB* E = kv_te_edge(te);
    KV_TEDGE* tw = te->twin;
    double d[2];
    if (!E || kv_domain(E, d) != 0) return false;
    *sum = 0;
    // Both ends contribute, so an edge that is nearly smooth at one end takes its sign from the
    // other.
    for (double t : {d[0], d[1]}) {
        double P[3], T[3], uvA[2], uvB[2], NA[3], NB[3], X[3];
        if (kv_eval1_tan(t, E, P, T) < 0 || !uv_at(te, t, P, uvA) || !uv_at(tw, t, P, uvB))
            return false;
        if (kv_srf_normal(uvA[0], uvA[1], te->owner->owner->srf, 0, NA) < 0 ||
            kv_srf_normal(uvB[0], uvB[1], tw->owner->owner->srf, 0, NB) < 0)
            return false;
        // The tangent along the edge's own sense, in which its face lies
        // to the left.
        if (te->revedge == 1) kv_v_scale(-1, T, T, 3);
        kv_v_cross(NB, T, X);
        // For a box edge with NA = (0,0,1), NB = (1,0,0) and T = (0,1,0), NB x T is (0,0,1) and k
        // = 1: positive means convex, for which kv_fillet_edge negates the radius.
        const double k = kv_v_dot(NA, X, 3);
        *sum += tw->owner->owner->flipnorm ? -k : k;
    }
    return true;
}

// The first edge of the face whose curve passes within tol of P.
bool face_edge_near(KV_FACE* f, const double* P, double tol)
{
    // Goes through each loop of the face and each edge in it, passing over edges without a 3-D
    // curve and stopping at the first hit.
    KV_BOUNDARY* b = f->ob;
    if (!b) return false;
    do {
        if (KV_TEDGE* te = b->te0) do {
                KV_OB* E = kv_te_edge(te);
                double t = 0;
                if (E && kv_pt_on_pob(E, P, tol, &t) == 1) return true;
                te = te->next;
            } while (te && te != b->te0);
        b = b->next;
    } while (b && b != f->ob);
    return false;
}

}  // namespace

KV_SURFACE* kv_fillet_end_plane(KV_SURFACE* srf, int corner, double x)
{
    double d[4];
    if (!srf || corner < 0 || corner > 3 || kv_domain(srf, d) != 0) return nullptr;
    // Corners are numbered round the patch: 0 and 3 share umin, 0 and 1 share vmin.
    const double u = corner == 0 || corner == 3 ? d[0] : d[2];
    const double v = corner < 2 ? d[1] : d[3];
    double P[3], Pu[3], Pv[3];
    if (kv_eval2_1(u, v, srf, P, Pu, Pv) < 0) return nullptr;
    // At a pole or other collapsed side the derivative gives no direction, and the divisions below
    // would blow up.
    if (kv_v_len(Pu, 3) < kv_tol_dist || kv_v_len(Pv, 3) < kv_tol_dist) return nullptr;
    double A[3], B[3];
    kv_v_scale(1 / kv_v_len(Pu, 3), Pu, A, 3);
    if (corner == 0 || corner == 3) kv_v_scale(-1, A, A, 3);
    kv_v_scale(1 / kv_v_len(Pv, 3), Pv, B, 3);
    double p0[3], p1[3], p2[3];
    for (int k = 0; k < 3; ++k) {
        // For x = 2 the side through P reaches 6 to either side of it along v, and the plane
        // extends 20 outwards, which leaves the ball room to roll.
        p0[k] = P[k] - 3 * x * B[k];
        p1[k] = p0[k] + 10 * x * A[k];
        p2[k] = P[k] + 3 * x * B[k];
    }
    return kv_srf_plane_3pt(p0, p1, p2);
}

int kv_fillet_end_patch(KV_FACE* faceA, KV_FACE* faceB, KV_SURFACE* fillet, double rA, double rB,
                        double tol, double sine, double cosine, int end, KV_SURFACE** patch)
{
    (void)cosine;
    *patch = nullptr;
    if (!faceA || !faceB || !fillet || fillet->formv > 0) return -1;
    double d[4];
    if (kv_domain(fillet, d) != 0) return -1;
    const double u = end ? d[2] : d[0];
    KV_FACE* f[2] = {faceA, faceB};
    // The entry for faceA is the corner at v start, that for faceB the corner at v end, matching
    // the contact points C[0] and C[1].
    const int corner[2] = {end ? 1 : 0, end ? 2 : 3};
    double C[2][3], uv[2][2];
    bool on[2];
    for (int i = 0; i < 2; ++i) {
        if (kv_eval2_0(u, i ? d[3] : d[1], fillet, C[i]) < 0 ||
            kv_srf_closest_param(f[i]->srf, C[i], 0, uv[i]) < 0)
            return -1;
        on[i] = face_edge_near(f[i], C[i], tol);
    }
    if (on[0] && on[1]) return 2;
    if (!on[0] && !on[1]) return -7;
    // Exactly one contact has run into an edge of its face here. That face, k, has ended and the
    // plane stands in for it; the other carries on.
    const int k = on[0] ? 0 : 1;
    const double x = std::max(std::fabs(rA), std::fabs(rB));
    KV_SURFACE* plane = kv_fillet_end_plane(fillet, corner[k], x);
    if (!plane) return -1;
    double pd[4], N[3], M[3];
    kv_domain(plane, pd);
    // The plane's normal is turned to the side of face k's surface normal at the contact, so that
    // copying k's flipnorm below gives the plane the same outward side and the signed radius keeps
    // its meaning.
    if (kv_srf_normal(pd[0], pd[1], plane, 0, N) >= 0 &&
        kv_srf_normal(uv[k][0], uv[k][1], f[k]->srf, 0, M) >= 0 && kv_v_dot(N, M, 3) < 0)
        kv_srf_reverse_u(plane);
    KV_FACE* pf = kv_face_from_srf(plane);
    if (!pf) {
        ff_del(plane);
        return -1;
    }
    pf->flipnorm = f[k]->flipnorm;
    KV_FACE* g[2] = {faceA, faceB};
    // The plane takes k's slot, which keeps the A and B order and pairs it with k's radius.
    g[k] = pf;
    const double r[2] = {rA, rB};
    KV_FIL_DATA data{};
    data.srfA = g[0]->srf;
    data.srfB = g[1]->srf;
    // Radii count along the outward normal while offsets follow the surface normal, so a flipped
    // face turns 5 into -5.
    data.offA = kv_bld_srf_off_prc(data.srfA, g[0]->flipnorm ? -r[0] : r[0]);
    data.offB = kv_bld_srf_off_prc(data.srfB, g[1]->flipnorm ? -r[1] : r[1]);
    data.tol = kv_tol_dist;
    data.ftol = tol;
    int err = 0;
    // If an offset could not be built, pieces stays null and control falls through to the common
    // clean-up with -1.
    if (data.offA && data.offB) kv_fil_srf_srf(g[0], g[1], &data, 1, sine, &err);
    if (!err && data.pieces) {
        KV_FIL_PIECE* p = data.pieces;
        do {
            KV_SURFACE* s = p->srf;
            double sd[4], Q[3];
            // The patch must leave its u end (start patch) or start (end
            // patch) open to meet the fillet there.
            if (s && s->formu == 0 && (s->poleu & (end ? 1 : 2)) == 0 &&
                kv_domain(s, sd) == 0) {
                // A start patch meets the fillet with its u end and an end patch with its u start;
                // one of the two corners on that side must lie within tol of C[k].
                const double ue = end ? sd[0] : sd[2];
                for (double v : {sd[1], sd[3]})
                    if (!*patch && kv_eval2_0(ue, v, s, Q) >= 0 && kv_v_dist(Q, C[k], 3) <= tol) {
                        *patch = s;
                        // Taking the surface out of its piece keeps kv_fil_free_list from freeing
                        // what the caller is about to receive.
                        p->srf = nullptr;
                    }
            }
            p = p->next;
        } while (p != data.pieces && !*patch);
    }
    kv_fil_free_list(&data.pieces);
    ff_del(data.offA);
    ff_del(data.offB);
    ff_del(pf);
    return *patch ? 0 : -1;
}

int kv_fillet_cap_ends(KV_FACE* faceA, double rA, KV_FACE* faceB, double rB, double tol,
                       double angle, KV_FACE** fillet)
{
    (void)tol;
    KV_FACE* old = *fillet;
    if (!old || !old->srf) return 0;
    const double coarse = kv_tol_coarse;
    const double sine = std::sin(angle * kDegree), cosine = std::cos(angle * kDegree);
    KV_SURFACE* s = old->srf;
    KV_SURFACE* p[2] = {nullptr, nullptr};
    for (int end = 0; end < 2; ++end) {
        // The return code is not needed: p[end] stays null unless a patch was found, and one end
        // can be capped without the other.
        kv_fillet_end_patch(faceA, faceB, s, rA, rB, coarse, sine, cosine, end, &p[end]);
        // Only a patch of the fillet's v degree and span count can join it.
        if (p[end] && (p[end]->mv != s->mv || p[end]->nv != s->nv)) ff_del(p[end]), p[end] = nullptr;
    }
    if (!p[0] && !p[1]) return 0;
    // Joined on a copy: the old face stays whole until its successor exists.
    s = kv_srf_copy(s, nullptr);
    bool joined = false;
    if (s && p[0]) {
        // A successful join nulls the second argument and leaves the result in the first. Here
        // p[0] has then absorbed the fillet, so s is pointed at it; the order patch, fillet, patch
        // follows increasing u.
        kv_srf_join_u(p[0], &s);
        if (!s) {
            s = p[0];
            p[0] = nullptr;
            joined = true;
        }
    }
    if (s && p[1]) {
        KV_SURFACE* e = p[1];
        kv_srf_join_u(s, &e);
        if (!e) {
            p[1] = nullptr;
            joined = true;
        }
    }
    // Patches that joined were nulled above, so this deletes just the ones left over.
    ff_del(p[0]);
    ff_del(p[1]);
    // Without a join or a new face the copy is dropped and *fillet stays as it was, still reported
    // as 0.
    KV_FACE* nf = joined ? kv_face_from_srf(s) : nullptr;
    if (!nf) {
        ff_del(s);
        return 0;
    }
    nf->owner = old->owner;
    if (old->owner && old->owner->face0 == old) old->owner->face0 = nf;
    if (old->next && old->next != old) {
        nf->next = old->next;
        nf->prev = old->prev;
        old->prev->next = nf;
        old->next->prev = nf;
        // The old face is made a ring of one before deletion so that its neighbours, now linked to
        // nf, are left alone.
        old->next = old->prev = old;
    }
    old->owner = nullptr;
    ff_del(old);
    *fillet = nf;
    return 0;
}

int kv_fillet_faces(KV_FACE** faceA, double rA, KV_FACE** faceB, double rB, int trim, int cap,
                    double tol, double angle, KV_OB** out)
{
    // The negated comparisons also turn away NaN arguments. A radius of exactly 2 tol is refused.
    if (!out || !faceA || !faceB || !*faceA || !*faceB || !(tol > 0) || !(angle > 0) ||
        !(std::fabs(rA) > 2 * tol) || !(std::fabs(rB) > 2 * tol))
        return -1;
    *out = nullptr;
    const double sine = std::sin(angle * kDegree);
    int st = 0, err = 0, result = 0;
    KV_SHELL* shell = kv_fil_sh(faceA, faceB, rA, rB, tol, sine, 1, trim ? 2 : 1, &st, &err);
    if (!shell) {
        // Trimming callers give up their faces even on failure, so whatever kv_fil_sh left is
        // deleted here.
        if (trim) {
            del_face(faceA);
            del_face(faceB);
        }
        return -2;
    }
    if (trim) {
        switch (st) {
        case KV_FIL_SH_OK:
            // Each consumed face adds its own bit: A gives 1, B gives 2, both give 3.
            result = (*faceA ? 0 : 1) + (*faceB ? 0 : 2);
            break;
        case KV_FIL_SH_A_UNTRIMMED:
            del_face(faceA);
            // A counts as gone once deleted, so the result is 1, or 3 if B had been consumed as
            // well.
            result = *faceB ? 1 : 3;
            break;
        case KV_FIL_SH_B_UNTRIMMED:
            del_face(faceB);
            result = *faceA ? 2 : 3;
            break;
        case KV_FIL_SH_UNTRIMMED:
            del_face(faceA);
            del_face(faceB);
            result = 3;
            break;
        default:
            del_face(faceA);
            del_face(faceB);
            result = 4;
            break;
        }
    } else if (cap) {
        cap_single(shell, *faceA, rA, *faceB, rB, tol, angle);
    }
    // Runs after capping, because a capped face is built afresh and does not take over the old
    // flipnorm.
    if (*faceA && *faceB) orient_like(shell, *faceA);
    *out = unwrap(shell);
    return result;
}

int kv_fillet_edge(KV_TEDGE* te, double r, int cap, double tol, double angle, KV_OB** out)
{
    if (!out || !te || !te->twin || !kv_te_edge(te) || !te->owner || !te->owner->owner ||
        !te->twin->owner || !te->twin->owner->owner || !(angle > 0) || !(tol > 0) ||
        !(r > 2 * tol))
        return -1;
    *out = nullptr;
    KV_FACE* A = te->owner->owner;
    KV_FACE* B = te->twin->owner->owner;
    double sum = 0;
    if (!convexity(te, &sum)) return -3;
    // One signed radius serves both faces; a zero sum, as on a smooth edge, keeps r positive.
    const double rr = sum > 0 ? -r : r;
    int st = 0, err = 0;
    // kv_fil_sh takes the addresses of face pointers, so it works on copies and A and B stay valid
    // for capping and orienting.
    KV_FACE* a = A;
    KV_FACE* b = B;
    KV_SHELL* shell = kv_fil_sh(&a, &b, rr, rr, tol, std::sin(angle * kDegree), 1, 1, &st, &err);
    if (!shell) return -3;
    if (cap) cap_single(shell, A, rr, B, rr, tol, angle);
    orient_like(shell, A);
    *out = unwrap(shell);
    return 0;
}
