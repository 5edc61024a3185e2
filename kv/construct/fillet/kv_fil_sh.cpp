// kv_fil_sh.cpp: the face fillet driver and its trimming tests.
#include "kv/construct/fillet/kv_fil_sh.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/fillet/kv_fil_srf.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/surface/kv_srf_join.h"
#include "kv/construct/surface/kv_srf_off.h"
#include "kv/eval/locate/kv_srf_closest.h"
#include "kv/intersect/face/kv_fsplit_tedl.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/topology/kv_boundary.h"
#include "kv/object/topology/kv_shell.h"
#include "kv/topology/kv_bnd_mono.h"
#include "kv/topology/kv_bnd_util.h"
#include "kv/topology/kv_face_query.h"
#include "kv/topology/kv_pt_class.h"

namespace {

void sh_del(KV_OB* o)
{
    if (o) kv_delete(&o);
}

void drop_offsets(KV_FIL_DATA* data)
{
    for (KV_SURFACE** s : {&data->offA, &data->offB})
        if (*s) {
            sh_del(*s);
            *s = nullptr;
        }
}

// Ends and derivatives of a curve at t; false when it cannot be evaluated.
bool eval_d(KV_OB* c, double t, double* P, double* D)
{
    return kv_eval1_1(t, c, P, D) >= 0;
}

// The parameter of b nearest P, clamped into b's domain, and the point and
// derivative there; false when the projection fails.
bool project(KV_OB* b, const double* P, double* Q, double* D)
{
    double t = 0, d[2];
    if (kv_closest_param(b, P, &t) < 0 || kv_domain(b, d) != 0) return false;
    t = std::clamp(t, d[0], d[1]);
    return eval_d(b, t, Q, D);
}

// As project, starting from the parameter guess: a local search, taken
// when it lands within tolerance of P (a point of b that near is the one
// the whole-curve search finds on curves that coincide), else project.
bool project_near(KV_OB* b, const double* P, double guess, double tolerance, double* Q,
                  double* D)
{
    double t = guess, d[2];
    if (kv_crv_closest_param(b, P, 12, &t) == 0 && kv_domain(b, d) == 0) {
        t = std::clamp(t, d[0], d[1]);
        if (eval_d(b, t, Q, D) && kv_v_dist(P, Q, kv_dim(b)) <= tolerance) return true;
    }
    return project(b, P, Q, D);
}

// Links face at the end of the shell's ring (the shell's first face when
// empty) without sewing.
void link_face(KV_SHELL* shell, KV_FACE* face)
{
    face->owner = shell;
    if (!shell->face0) {
        face->next = face->prev = face;
        shell->face0 = face;
        return;
    }
    KV_FACE* h = shell->face0;
    face->next = h;
    face->prev = h->prev;
    h->prev->next = face;
    h->prev = face;
}

// Adds s's curve to the side's collected curve: the first starts it, later
// ones join as members of a curve of form -1.  false (s freed) when the
// curve cannot be made.
bool collect(KV_CURVE** into, KV_SPLINE* s)
{
    if (!*into) {
        *into = kv_crv_from_bs(s);
        if (!*into) {
            kv_bs_free(&s);
            return false;
        }
        return true;
    }
    (*into)->form = -1;
    kv_crv_add_bs(*into, s);
    return true;
}

// The first edge of the face, loop by loop, for which hit holds.
template <class F> KV_TEDGE* first_edge(KV_FACE* face, F hit)
{
    if (!face || !face->ob) return nullptr;
    KV_BOUNDARY* b = face->ob;
    int nb = 0;
    do {
        if (KV_TEDGE* te = b->te0) {
            int ne = 0;
            do {
                if (hit(te)) return te;
                te = te->next;
            } while (te && te != b->te0 && ++ne < KV_MAX_STREAM_COUNT);
        }
        b = b->next;
    } while (b && b != face->ob && ++nb < KV_MAX_STREAM_COUNT);
    return nullptr;
}

enum class Trim { kNotSplit, kSplit, kNoContact, kVanished, kError };

// Steps 7 and 8 of the driver for one face: split along the contact when
// allowed, keep the parts for which the contact bounds them in sense.
Trim trim_face(KV_FACE** face, KV_CURVE* c, KV_CURVE* pc, int touched, double tol, int* error)
{
    if (!c || !pc) return Trim::kNoContact;
    KV_FACE* f = *face;
    bool split_it = !kv_face_has_neighbour(f);
    if (!split_it && touched == 1) {
        int err = 0;
        const int ok = kv_fil_closed_contact_ok(f, c, pc, &err);
        if (err) {
            *error = err;
            return Trim::kError;
        }
        split_it = ok == 1;
    }
    if (!split_it) return Trim::kNotSplit;
    KV_FACE* stop = f->next;  // the old successor: the split links its faces before it
    int nf = 0, ns = 0, err = 0;
    const int r = kv_face_split_crvs_1(f, c, pc, tol, 1, &nf, &ns, &err);
    if (err) {
        // Parts a failed split made before it stopped would be left in the
        // ring with nobody to free them.
        for (KV_FACE* g = f->next; g && g != stop && g != f;) {
            KV_FACE* next = g->next;
            KV_OB* o = g;
            kv_delete(&o);
            g = next;
        }
        *error = err;
        return Trim::kError;
    }
    if (std::max(r, 0) == 0) return Trim::kNotSplit;
    // The face and the faces the split made; others of the ring are left.
    std::vector<KV_FACE*> parts;
    KV_FACE* g = f;
    do {
        parts.push_back(g);
        g = g->next;
    } while (g && g != stop && g != f && parts.size() < static_cast<size_t>(KV_MAX_STREAM_COUNT));
    KV_FACE* kept = nullptr;
    for (KV_FACE* h : parts) {
        if (kv_fil_face_on_crv(h, c, tol)) {
            h->owner = nullptr;
            if (!kept) kept = h;
        } else {
            KV_OB* o = h;
            kv_delete(&o);
        }
    }
    *face = kept;
    return kept ? Trim::kSplit : Trim::kVanished;
}

// kv_crvs_coincide_dir; with want (1 or -1) set, curves found to run in
// the other sense give 0 before the interior points are projected.
int coincide_dir(KV_OB* a, KV_OB* b, int n, double tolerance, int want)
{
    if (!a || !b) return 0;
    const int da = kv_dim(a), db = kv_dim(b);
    if (da != db || (da != 2 && da != 3)) return 0;
    double d[2], e[2];
    if (kv_domain(a, d) != 0 || kv_domain(b, e) != 0) return 0;
    double P[3], DP[3], Q[3], DQ[3];
    // Ends that meet in neither sense rule the curves out before any
    // projection: most edges of a face are tried against every contact
    // segment, and the projections cost far more than four evaluations.
    {
        double A[2][3], B[2][3], D[3];
        for (int end = 0; end < 2; ++end)
            if (!eval_d(a, d[end], A[end], D) || !eval_d(b, e[end], B[end], D)) return 0;
        auto meet = [&](int i, int j) { return kv_v_dist(A[i], B[j], da) <= tolerance; };
        if (!(meet(0, 0) && meet(1, 1)) && !(meet(0, 1) && meet(1, 0))) return 0;
    }
    // Coinciding curves run through their domains alike, so a's parameter
    // mapped onto b's domain is the start of each projection.
    auto on_b = [&](double t, int sense) {
        const double f = d[1] > d[0] ? (t - d[0]) / (d[1] - d[0]) : 0.5;
        return sense == 1 ? e[0] + f * (e[1] - e[0]) : e[1] - f * (e[1] - e[0]);
    };
    if (!eval_d(a, 0.5 * (d[0] + d[1]), P, DP) ||
        !project_near(b, P, 0.5 * (e[0] + e[1]), tolerance, Q, DQ))
        return 0;
    if (kv_v_dist(P, Q, da) > tolerance) return 0;
    const int s = kv_v_dot(DP, DQ, da) > 0 ? 1 : -1;
    if (want && s != want) return 0;
    // a's ends against b's ends in the sense found.
    for (int end = 0; end < 2; ++end) {
        double Q2[3], D2[3];
        if (!eval_d(a, d[end], P, DP)) return 0;
        const double tb = s == 1 ? e[end] : e[1 - end];
        if (!eval_d(b, tb, Q2, D2)) return 0;
        if (kv_v_dist(P, Q2, da) > tolerance) return 0;
        const double dot = kv_v_dot(DP, D2, da);
        if (s == 1 ? dot < 0 : dot > 0) return 0;
    }
    for (int i = 1; i <= n; ++i) {
        const double t = ((n + 1 - i) * d[0] + i * d[1]) / (n + 1);
        if (!eval_d(a, t, P, DP) || !project_near(b, P, on_b(t, s), tolerance, Q, DQ)) return 0;
        if (kv_v_dist(P, Q, da) > tolerance) return 0;
        if ((kv_v_dot(DP, DQ, da) > 0 ? 1 : -1) != s) return 0;
    }
    return s;
}

}  // namespace

int kv_crvs_coincide_dir(KV_OB* a, KV_OB* b, int n, double tolerance)
{
    return coincide_dir(a, b, n, tolerance, 0);
}

KV_TEDGE* kv_fil_face_edge_on_seg(KV_FACE* face, KV_SPLINE* segment, double tolerance)
{
    if (!segment) return nullptr;
    return first_edge(face, [&](KV_TEDGE* te) {
        // Only the edge's own sense counts: the other is left unchecked.
        const int want = te->revedge == 0 ? 1 : te->revedge == 1 ? -1 : 0;
        KV_OB* E = want ? kv_te_edge(te) : nullptr;
        return E && coincide_dir(segment, E, 10, tolerance, want) == want;
    });
}

int kv_fil_face_on_crv(KV_FACE* face, KV_CURVE* contact, double tolerance)
{
    if (!face || !contact || !contact->bs0) return 0;
    KV_SPLINE* s = contact->bs0;
    do {
        if (kv_fil_face_edge_on_seg(face, s, tolerance)) return 1;
        s = s->next;
    } while (s && s != contact->bs0);
    return 0;
}

int kv_face_has_neighbour(KV_FACE* face)
{
    return first_edge(face, [&](KV_TEDGE* te) {
               const KV_TEDGE* tw = te->twin;
               return tw && tw->owner && tw->owner->owner != face;
           }) != nullptr;
}

int kv_fil_closed_contact_ok(KV_FACE* face, KV_CURVE* contact, KV_CURVE* pcontact, int* error)
{
    *error = 0;
    if (!face || !contact || !pcontact || contact->form <= 0 || pcontact->form <= 0) return 0;
    double d[2], a[3], b[3], pa[2], pb[2];
    if (kv_crv_domain(contact, d) != 0 || kv_eval1_0(d[0], contact, a) < 0 ||
        kv_eval1_0(d[1], contact, b) < 0 || kv_v_dist(a, b, 3) > kv_tol_dist)
        return 0;
    if (kv_crv_domain(pcontact, d) != 0 || kv_eval1_0(d[0], pcontact, pa) < 0 ||
        kv_eval1_0(d[1], pcontact, pb) < 0 ||
        kv_v_dist(pa, pb, 2) > kv_tol_rel * std::max(1.0, kv_v_len(pa, 2)))
        return 0;
    KV_CURVE* c = kv_crv_copy(contact, nullptr);
    KV_CURVE* pc = c ? kv_crv_copy(pcontact, nullptr) : nullptr;
    KV_TEDGE* te = pc ? kv_bld_tedge(nullptr, nullptr, nullptr, c, 0, 0, -1, 0, pc, 0, nullptr)
                      : nullptr;
    KV_BOUNDARY* L = te ? kv_bld_boundary(nullptr, nullptr, nullptr, 1, te) : nullptr;
    if (!L) {
        if (te) sh_del(te);
        else {
            sh_del(c);
            sh_del(pc);
        }
        return 0;
    }
    int ok = 0;
    int err = 0;
    if (kv_bnd_split_monotone(L->te0, L->te0->prev, face->srf, &err)) {
        kv_bnd_box2d(L);
        if (kv_bnd_orient(L) == 1) {
            ok = 1;
            for (KV_BOUNDARY* h = face->ob ? face->ob->next : nullptr; ok && h && h != face->ob;
                 h = h->next) {
                double uv[2], hd[2];
                KV_TEDGE* h0 = h->te0;
                if (!h0 || !h0->pedge || kv_crv_domain(h0->pedge, hd) != 0 ||
                    kv_eval1_0(hd[0], h0->pedge, uv) < 0) {
                    ok = 0;
                    break;
                }
                int flag = 0;
                if (kv_pt_in_bnds(uv[0], uv[1], L->te0, 0, &flag) == 0 || flag) ok = 0;
            }
        }
    } else {
        *error = err ? err : -1;
    }
    sh_del(L);
    return ok;
}

namespace {

// A spline linked to no other.
bool alone(const KV_SPLINE* bs)
{
    return (!bs->next || bs->next == bs) && (!bs->prev || bs->prev == bs);
}

// Whether each side's contact curve and p-curve must be reversed so that
// the fillet lies to their right: sense[side] 1 reversed, 0 as they are,
// -1 when the test cannot be evaluated (then for both sides, as each reads
// both contacts and both bases).
void contact_senses(KV_FIL_DATA* data, KV_FIL_PIECE* piece, int sense[2])
{
    sense[0] = sense[1] = -1;
    KV_SPLINE* c[2] = {piece->cA, piece->cB};
    KV_SURFACE* base[2] = {data->srfA, data->srfB};
    if (!c[0] || !c[1]) return;
    double d[2];
    if (kv_domain(c[0], d) != 0) return;
    const double t = 0.9 * d[0] + 0.1 * d[1];
    double Q[2][3], T[2][3], uv[2][2];
    for (int i = 0; i < 2; ++i)
        if (!eval_d(c[i], t, Q[i], T[i])) return;
    for (int i = 0; i < 2; ++i) {
        int err = 0;
        if (!kv_srf_closest_pt(base[i], Q[i], uv[i], &err) || err) return;
    }
    for (int side = 0; side < 2; ++side) {
        double N[3];
        if (!(side ? piece->pcB : piece->pcA) || kv_srf_normal(uv[side][0], uv[side][1], base[side], 0, N) < 0)
            continue;
        double NxT[3], diff[3];
        kv_v_cross(N, T[side], NxT);
        kv_v_diff(Q[1 - side], Q[side], diff, 3);
        sense[side] = kv_v_dot(diff, NxT, 3) > 0 ? 1 : 0;
    }
}

int contact_sense(KV_FIL_DATA* data, KV_FIL_PIECE* piece, int side)
{
    int sense[2];
    contact_senses(data, piece, sense);
    return sense[side];
}

}  // namespace

int kv_fil_contact_crv(KV_FIL_DATA* data, KV_FIL_PIECE* piece, int side, KV_SPLINE** curve,
                       KV_SPLINE** pcurve)
{
    *curve = *pcurve = nullptr;
    const int sense = contact_sense(data, piece, side);
    if (sense < 0) return 0;
    KV_SPLINE* cc = kv_bs_copy(side ? piece->cB : piece->cA, nullptr, nullptr);
    KV_SPLINE* pcc = cc ? kv_bs_copy(side ? piece->pcB : piece->pcA, nullptr, nullptr) : nullptr;
    if (!pcc) {
        if (cc) kv_bs_free(&cc);
        return 0;
    }
    if (sense == 1) {
        kv_bs_reverse_keep_t(cc);
        kv_bs_reverse_keep_t(pcc);
    }
    *curve = cc;
    *pcurve = pcc;
    return 1;
}

KV_SHELL* kv_fil_sh(KV_FACE** faceA, KV_FACE** faceB, double radiusA, double radiusB,
                    double tolerance, double angle_sine, int orientation, int mode, int* status,
                    int* error)
{
    *status = KV_FIL_SH_OK;
    *error = 0;
    KV_FACE* fA = *faceA;
    KV_FACE* fB = *faceB;
    KV_FIL_DATA data{};
    data.srfA = fA->srf;
    data.srfB = fB->srf;
    data.tol = kv_tol_dist;
    data.ftol = tolerance;
    KV_SHELL* shell = nullptr;
    KV_CURVE* c[2] = {nullptr, nullptr};
    KV_CURVE* pc[2] = {nullptr, nullptr};
    int touched[2] = {0, 0};
    Trim ta = Trim::kNotSplit, tb = Trim::kNotSplit;

    // Offsets that evaluate exactly: the spine is traced and fitted on them.
    data.offA = kv_bld_srf_off_prc(data.srfA, fA->flipnorm ? -radiusA : radiusA);
    if (!data.offA) {
        *status = KV_FIL_SH_NO_OFF_A;
        goto out;
    }
    data.offB = kv_bld_srf_off_prc(data.srfB, fB->flipnorm ? -radiusB : radiusB);
    if (!data.offB) {
        *status = KV_FIL_SH_NO_OFF_B;
        goto out;
    }
    kv_fil_srf_srf(fA, fB, &data, orientation, angle_sine, error);
    // They point at the faces' surfaces, which trimming may free.
    drop_offsets(&data);
    if (*error || !data.pieces) {
        *status = KV_FIL_SH_NO_PIECE;
        goto out;
    }
    // Consecutive surfaces are joined in u, pass after pass, until a pass
    // joins nothing; a collapsed end stops a join.
    for (bool joined = true; joined;) {
        joined = false;
        KV_FIL_PIECE* F = data.pieces;
        do {
            KV_FIL_PIECE* G = data.pieces;
            do {
                if (F != G && F->srf && G->srf && (F->srf->poleu & 2) == 0 &&
                    (G->srf->poleu & 1) == 0 && kv_srf_can_join_u(F->srf, G->srf)) {
                    kv_srf_join_u(F->srf, &G->srf);
                    if (!G->srf) joined = true;
                }
                G = G->next;
            } while (G != data.pieces);
            F = F->next;
        } while (F != data.pieces);
    }
    {
        KV_FIL_PIECE* p = data.pieces;
        do {
            if (p->srf) {
                KV_FACE* f = kv_face_from_srf(p->srf);
                if (f) {
                    p->srf = nullptr;
                    if (mode == 1 && f->ob && f->ob->te0) {
                        KV_TEDGE* e1 = f->ob->te0;
                        KV_TEDGE* e3 = e1->next ? e1->next->next : nullptr;
                        for (KV_TEDGE* e : {e1, e3})
                            if (e) e->e_tol = e->pe_tol = tolerance;
                    }
                    if (!shell) shell = kv_bld_shell(nullptr, nullptr, nullptr, 0, nullptr);
                    int st = 0;
                    if (!shell) {
                        sh_del(f);
                    } else if (kv_shell_add_face(shell, f, tolerance, &st) == 0 && !f->owner) {
                        // Pieces that share no edge still belong to the fillet.
                        link_face(shell, f);
                        kv_shell_box(shell);
                    }
                }
            }
            // The piece's contacts themselves go to the collected curves
            // (the pieces are freed unread after this): both senses are
            // found first, since each reads both contact curves.
            int sense[2];
            contact_senses(&data, p, sense);
            for (int side = 0; side < 2; ++side) {
                if (sense[side] < 0) continue;
                KV_SPLINE** own = side ? &p->cB : &p->cA;
                KV_SPLINE** pown = side ? &p->pcB : &p->pcA;
                KV_SPLINE* s = nullptr;
                KV_SPLINE* ps = nullptr;
                if (alone(*own) && alone(*pown)) {
                    s = *own;
                    ps = *pown;
                    *own = *pown = nullptr;
                } else {  // members of a ring: it would join the collected curve whole
                    s = kv_bs_copy(*own, nullptr, nullptr);
                    ps = s ? kv_bs_copy(*pown, nullptr, nullptr) : nullptr;
                    if (!ps) {
                        if (s) kv_bs_free(&s);
                        continue;
                    }
                }
                if (sense[side] == 1) {
                    kv_bs_reverse_keep_t(s);
                    kv_bs_reverse_keep_t(ps);
                }
                if (!collect(&c[side], s)) {
                    kv_bs_free(&ps);
                    continue;
                }
                // A lost p-curve leaves the counts unequal: the split refuses them.
                if (collect(&pc[side], ps)) ++touched[side];
            }
            p = p->next;
        } while (p != data.pieces);
    }
    if (!shell) {
        *status = KV_FIL_SH_NO_FACE;
        goto out;
    }
    if (mode == 1) goto out;

    ta = trim_face(faceA, c[0], pc[0], touched[0], tolerance, error);
    if (ta == Trim::kNoContact || ta == Trim::kError || ta == Trim::kVanished) {
        *status = KV_FIL_SH_UNTRIMMED;
        goto out;
    }
    tb = trim_face(faceB, c[1], pc[1], touched[1], tolerance, error);
    if (tb == Trim::kNoContact || tb == Trim::kError) {
        *status = KV_FIL_SH_UNTRIMMED;
        goto out;
    }
    if (tb == Trim::kVanished) {
        *status = KV_FIL_SH_B_UNTRIMMED;
        goto out;
    }
    if (ta == Trim::kNotSplit)
        *status = tb == Trim::kNotSplit ? KV_FIL_SH_UNTRIMMED : KV_FIL_SH_A_UNTRIMMED;
    else if (tb == Trim::kNotSplit)
        *status = KV_FIL_SH_B_UNTRIMMED;

out:
    kv_fil_free_list(&data.pieces);
    drop_offsets(&data);
    for (int i = 0; i < 2; ++i) {
        sh_del(c[i]);
        sh_del(pc[i]);
    }
    return shell;
}
