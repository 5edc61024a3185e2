// kv_extrude_face.cpp: face extrusion into closed shells.
#include "kv/construct/face/kv_extrude_face.h"

#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_line.h"
#include "kv/construct/curve/kv_reparam.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/kv_convert.h"
#include "kv/construct/surface/kv_srf_iso.h"
#include "kv/construct/surface/kv_srf_ruled.h"
#include "kv/object/topology/kv_boundary.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_shell.h"
#include "kv/object/base/kv_vec.h"

namespace {

// Applies f to the edges of each loop in ring order and stops with false as soon as f returns
// false. A face without loops yields true, and so does a loop without edges.
template <class F> bool each_edge(KV_FACE* face, F f)
{
    KV_BOUNDARY* b = face->ob;
    if (!b) return true;
    do {
        KV_TEDGE* te = b->te0;
        if (te) do {
                if (!f(te)) return false;
                te = te->next;
            } while (te && te != b->te0);
        b = b->next;
    } while (b && b != face->ob);
    return true;
}

// Unit normal of the face's surface at the centre of its domain, oriented
// by flipnorm when asked.
bool centre_normal(KV_FACE* face, bool oriented, double* N)
{
    double d[4];
    if (!face->srf || kv_domain(face->srf, d) != 0) return false;
    // The domain is ordered u0, v0, u1, v1, so {0, 0, 2, 6} is evaluated at (1, 3).
    if (kv_srf_normal(0.5 * (d[0] + d[2]), 0.5 * (d[1] + d[3]), face->srf, 1, N) < 0) return false;
    if (oriented && face->flipnorm == 1) kv_v_neg(N, N, 3);
    return true;
}

// E's 3-D curve merged into one spline, reversed (domain negated) when E
// runs against it, so that C(s) is E's point at its p-curve parameter s.
KV_SPLINE* merged_edge(KV_TEDGE* E)
{
    KV_SPLINE* C = nullptr;
    if (kv_type(E->edge) == KV_SPLINE_ID)
        C = static_cast<KV_SPLINE*>(kv_copy(E->edge));
    else if (kv_type(E->edge) == KV_CURVE_ID)
        C = kv_crv_to_bs(static_cast<KV_CURVE*>(E->edge));
    if (C && E->revedge == 1) kv_bs_reverse(C);
    return C;
}

// Cuts every twin link between an edge of the faces and an edge outside
// `keep`, then deletes the faces of the list.
void undo(KV_FACE* B, std::vector<KV_FACE*>& made)
{
    // Links are cut from both ends before anything is deleted, so B keeps no twin pointing into a
    // deleted face.
    each_edge(B, [](KV_TEDGE* te) {
        if (te->twin) te->twin->twin = nullptr;
        te->twin = nullptr;
        te->gcon = -1;
        return true;
    });
    for (KV_FACE*& f : made) {
        each_edge(f, [](KV_TEDGE* te) {
            if (te->twin) te->twin->twin = nullptr;
            te->twin = nullptr;
            return true;
        });
        // Each face is made a ring of its own without an owner first, so its deletion starts from
        // a face no longer linked to its neighbours.
        f->next = f->prev = f;
        f->owner = nullptr;
        kv_delete(reinterpret_cast<KV_OB**>(&f));
    }
    // B is again the lone, untwinned face that kv_face_extrude_shell demands on entry.
    B->next = B->prev = B;
}

}  // namespace

// Sweeps the face along D: B is the base, a moved copy T the far end, and each edge with a 3-D
// curve gives one side face, twinned to B, T and its neighbours. On success the shell takes the
// face over and *rec is null. On failure the result is null and *rec still holds the face, with
// what was built around it deleted.
KV_SHELL* kv_face_extrude_shell(KV_FACE** rec, const double* D)
{
    if (!rec || !D) return nullptr;
    KV_FACE* B = *rec;
    if (kv_type(B) != KV_FACE_ID || B->owner || B->next != B || B->prev != B) return nullptr;
    double s = 1e-6;
    bool twinned = false;
    each_edge(B, [&](KV_TEDGE* te) {
        if (te->twin) twinned = true;
        if (te->e_tol < s) s = te->e_tol;
        if (te->pe_tol < s) s = te->pe_tol;
        return true;
    });
    const double L = kv_v_len(D, 3);
    // The sweep must be longer than twice s, the smallest edge tolerance but at most 1e-6: with
    // tolerances of 1e-4, L has to exceed 2e-6. Written as a negation, the test also refuses a NaN
    // length, and with s = 0 it refuses L = 0 before the division by L.
    if (twinned || !(2 * s < L)) return nullptr;
    double Nb[3];
    if (!centre_normal(B, true, Nb)) return nullptr;
    const double Dn[3] = {D[0] / L, D[1] / L, D[2] / L};
    const int side_flip = B->flipnorm == 1 ? 0 : 1;

    // T has the same loops and edges in the same order as B, which is what lets the loop below
    // step through both together.
    KV_FACE* T = static_cast<KV_FACE*>(kv_copy(B));
    if (!T) return nullptr;
    *rec = nullptr;
    kv_translate(T, D);
    T->flipnorm = T->flipnorm == 1 ? 0 : 1;
    // B is not listed, since a failure deletes the faces made here but hands B back.
    std::vector<KV_FACE*> made = {T};
    // B and T form a ring of two.
    B->next = B->prev = T;
    T->next = T->prev = B;
    auto fail = [&]() -> KV_SHELL* {
        undo(B, made);
        *rec = B;
        return nullptr;
    };

    KV_BOUNDARY* bB = B->ob;
    KV_BOUNDARY* bT = T->ob;
    if (bB) do {
            if (!bT) return fail();
            KV_TEDGE* first_left = nullptr;  // the first side's left edge
            KV_TEDGE* prev_right = nullptr;  // the previous side's right edge
            // The side count and the two edge pointers start afresh for each loop, so the walls of
            // a hole close among themselves.
            int sides = 0;
            KV_TEDGE* E = bB->te0;
            KV_TEDGE* Et = bT->te0;
            if (E) do {
                    if (!Et) return fail();
                    // An edge without a 3-D curve gets no side face. prev_right is kept across it,
                    // so the sides before and after it are twinned directly.
                    if (E->edge) {
                        KV_SPLINE* C = merged_edge(E);
                        double cd[2];
                        if (!C || kv_domain(C, cd) != 0) {
                            kv_delete(reinterpret_cast<KV_OB**>(&C));
                            return fail();
                        }
                        const double t0 = cd[0], t1 = cd[1];
                        // Dn has unit length, so S runs over t0..t1 along the edge and 0..L along
                        // the sweep, and the side's parameters agree with those of E.
                        KV_SURFACE* S = kv_srf_extrude(C, Dn, L, 0, L);
                        kv_delete(reinterpret_cast<KV_OB**>(&C));
                        KV_BOUNDARY* nb = S ? kv_srf_natural_bnd(S, 0) : nullptr;
                        KV_CURVE* iso = S ? kv_srf_iso_crv_u(t1, S, nullptr) : nullptr;
                        KV_FACE* F = nb && iso
                                         ? kv_bld_face(B, nullptr, nullptr, S, side_flip, 0, nb)
                                         : nullptr;
                        // Until F exists its parts are separate and must be deleted one by one;
                        // afterwards F is in made and undo takes care of it.
                        if (!F) {
                            if (nb) kv_delete(reinterpret_cast<KV_OB**>(&nb));
                            kv_delete(reinterpret_cast<KV_OB**>(&iso));
                            kv_delete(reinterpret_cast<KV_OB**>(&S));
                            return fail();
                        }
                        made.push_back(F);
                        KV_TEDGE* bot = nb->te0;
                        KV_TEDGE* right = bot->next;
                        KV_TEDGE* top = right->next;
                        KV_TEDGE* left = top->next;
                        for (KV_TEDGE* x : {bot, right, top, left}) {
                            x->mono = 1;
                            x->e_tol = x->pe_tol = 0;
                        }
                        // The 3-D curve stays with E alone. The bottom runs the same way as E,
                        // because B and the side have opposite flipnorm, so it takes E's revedge
                        // unchanged.
                        bot->edge = nullptr;
                        bot->revedge = E->revedge;
                        bot->gcon = 0;
                        bot->twin = E;
                        E->twin = bot;
                        E->gcon = 0;
                        right->edge = iso;
                        right->revedge = 0;
                        right->gcon = -1;
                        // T and the side share one flipnorm, so their twins run in opposite
                        // directions and the flag is inverted.
                        top->revedge = 1 - E->revedge;
                        // The top runs backwards, so its parameter is the negated one: with t0 = 2
                        // and t1 = 5 it goes from -5 to -2, and -5 lies at u = 5, where Et has
                        // parameter 5.
                        kv_crv_reparam(top->pedge, -t1, -t0);
                        kv_set_box(top->pedge);
                        top->gcon = 0;
                        top->twin = Et;
                        Et->twin = top;
                        Et->gcon = 0;
                        left->revedge = 1;
                        // The same negation along the sweep: for L = 3 the left edge starts at -3,
                        // which is the top, and ends at 0 on the base.
                        kv_crv_reparam(left->pedge, -L, 0);
                        kv_set_box(left->pedge);
                        left->gcon = -1;
                        if (prev_right) {
                            left->twin = prev_right;
                            prev_right->twin = left;
                        } else {
                            first_left = left;
                        }
                        prev_right = right;
                        kv_bnd_box2d(nb);
                        ++sides;
                    }
                    E = E->next;
                    Et = Et->next;
                } while (E && E != bB->te0);
            // Without a side there is no left or right edge to close the ring with.
            if (!sides) return fail();
            // The ring of side faces closes (a single side onto itself).
            first_left->twin = prev_right;
            prev_right->twin = first_left;
            bB = bB->next;
            bT = bT->next;
        } while (bB && bB != B->ob);
    // The sign tells which way the faces point. With B's normal (0,0,-1) and D = (0,0,5) the dot
    // product is -5, the normals point out of the solid and outer is 1; a base facing along D
    // gives -1.
    const int outer = kv_v_dot(Nb, D, 3) > 0 ? -1 : 1;
    KV_SHELL* shell = kv_bld_shell(nullptr, nullptr, nullptr, outer, B);
    if (!shell) return fail();
    for (KV_FACE* f : made) kv_update_box(f);
    kv_update_box(B);
    // The shell's box comes last, after the boxes of its faces have been brought up to date.
    kv_shell_box(shell);
    return shell;
}

// Returns 0 with the shell in *out, otherwise a negative code with *out null unless out itself is:
// -1 no out, -2 no D or an object that is not a surface or face or does not convert, -3 zero D, -4
// no normal at the centre, -5 D perpendicular to that normal, -6 the sweep failed, -99 check mode
// rejected the shell.
int kv_extrude_face(KV_OB* F, const double* D, KV_SHELL** out)
{
    if (!out) return -1;
    *out = nullptr;
    const int type = kv_type(F);
    if (!D || (type != KV_SURFACE_ID && type != KV_FACE_ID)) return -2;
    if (kv_v_len2(D, 3) == 0) return -3;
    KV_FACE* face = nullptr;
    if (kv_convert_to_face(F, &face) != 0) return -2;
    double N[3];
    if (!centre_normal(face, true, N)) {
        kv_delete(reinterpret_cast<KV_OB**>(&face));
        return -4;
    }
    const double dot = kv_v_dot(N, D, 3);
    // Only an exact zero at the centre of the domain is refused, as N = (0,0,1) with D = (1,0,0),
    // since neither side of the face then points against the sweep.
    if (dot == 0) {
        kv_delete(reinterpret_cast<KV_OB**>(&face));
        return -5;
    }
    // The base face points against the sweep.
    if (dot > 0) face->flipnorm = face->flipnorm == 1 ? 0 : 1;
    KV_SHELL* shell = kv_face_extrude_shell(&face, D);
    // face is null once the shell has taken it over, so this deletes it only after a failed sweep.
    if (face) kv_delete(reinterpret_cast<KV_OB**>(&face));
    if (!shell) return -6;
    if (kv_check_mode() == 1 && kv_check(shell) != 0) {
        kv_delete(reinterpret_cast<KV_OB**>(&shell));
        return -99;
    }
    *out = shell;
    return 0;
}
