// kv_fsplit_tedl.cpp: the face split along a KV_TEDL ring (region search,
// edge at a cut end, corner test, the table of loop operations) and the
// split along given curves.
#include "kv/intersect/face/kv_fsplit_tedl.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_bs_trim.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/intersect/face/kv_tedl.h"
#include "kv/intersect/face/kv_tedl_cos.h"
#include "kv/intersect/face/kv_x_cross.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/topology/kv_boundary.h"
#include "kv/topology/kv_bnd_mono.h"
#include "kv/topology/kv_face_query.h"
#include "kv/topology/kv_fsplit.h"
#include "kv/topology/kv_pt_class.h"
#include "kv/topology/kv_te_util.h"

namespace {

// 1 - cos of the angle within which a cut runs along a boundary tangent.
constexpr double kFtAlong = 0.00017453292519943296;

// Lists the faces from face up to, but not including, stop. When stop is face itself, the walk
// takes the whole ring once, which is how a face that was alone in its ring is handled.
std::vector<KV_FACE*> ft_regions(KV_FACE* face, KV_FACE* stop)
{
    std::vector<KV_FACE*> v;
    KV_FACE* g = face;
    if (g) do {
        v.push_back(g);
        g = g->next;
    } while (g && g != stop && g != face);
    return v;
}

// Calls fn on each trimmed edge of each loop of f. The walk follows next after the call, so fn
// must not unlink or free the edge it is given.
template <class F>
void ft_each_te(KV_FACE* f, F fn)
{
    KV_BOUNDARY* b = f ? f->ob : nullptr;
    if (b) do {
        KV_TEDGE* te = b->te0;
        if (te) do {
            fn(b, te);
            te = te->next;
        } while (te && te != b->te0);
        b = b->next;
    } while (b && b != f->ob);
}

// Evaluates the start or end point of ob. The end is taken from the left, so the last span is used
// and not whatever lies beyond it. P must have room for the dimension of ob: two values for a
// pedge, three for a 3-D edge.
bool ft_end(KV_OB* ob, int end, double* P)
{
    double d[2];
    if (!ob || kv_domain(ob, d) != 0) return false;
    return (end ? kv_eval1_0_left(d[1], ob, P) : kv_eval1_0(d[0], ob, P)) >= 0;
}

// A copy of a 2-D curve raised to 3-D (z = 0); null when the heap fails.
KV_CURVE* ft_copy3(KV_CURVE* c)
{
    KV_OB* o = c ? kv_copy((KV_OB*)c) : nullptr;
    if (!o) return nullptr;
    KV_CURVE* k = (KV_CURVE*)o;
    while (k->dim < 3)
        if (kv_crv_add_dim(k, 0) != 0) {
            kv_delete(&o);
            return nullptr;
        }
    return k;
}

void ft_del(KV_CURVE** c)
{
    KV_OB* o = (KV_OB*)*c;
    if (o) kv_delete(&o);
    *c = nullptr;
}

// Rotates every control point of crv about (cx, cy) in its first two
// coordinates by the angle of (cs, sn).
void ft_rotate(KV_CURVE* crv, const double* c, double cs, double sn)
{
    KV_SPLINE* bs = crv->bs0;
    if (bs) do {
        const int ncp = bs->n + bs->m;
        KV_NODE* nd = bs->node0;
        for (int i = 0; i < ncp && nd; ++i, nd = nd->next) {
            double* Pw = nd->Pw;
            // Rational control points carry their coordinates multiplied by the weight, so the
            // centre is scaled by w too. With w = 2, centre (1, 0) and Pw = (4, 0), a quarter turn
            // gives (2, 2), which is the point (1, 1).
            const double w = bs->rat == -1 ? Pw[bs->dim] : 1.0;
            const double x = Pw[0] - w * c[0], y = Pw[1] - w * c[1];
            Pw[0] = w * c[0] + cs * x - sn * y;
            Pw[1] = w * c[1] + sn * x + cs * y;
        }
        kv_update_box(bs);
        bs = bs->next;
    } while (bs && bs != crv->bs0);
    kv_update_box(crv);
}

// A split operation may move all edges of a cut loop into other loops, leaving an empty shell to
// free. A loop that still has edges is in use by the face, so only the local pointer is dropped.
void ft_free_empty(KV_BOUNDARY** b)
{
    if (*b && !(*b)->te0) {
        KV_OB* o = (KV_OB*)*b;
        kv_delete(&o);
    }
    *b = nullptr;
}

// A member spline copied into a curve of its own; null when the heap fails.
KV_CURVE* ft_member(KV_SPLINE* bs)
{
    KV_OB* c = kv_copy((KV_OB*)bs);
    if (!c) return nullptr;
    KV_SPLINE* s = (KV_SPLINE*)c;
    // The copy is closed into a ring of one, because it becomes the sole spline of the new curve.
    s->next = s->prev = s;
    KV_CURVE* k = kv_crv_from_bs(s);
    if (!k) kv_delete(&c);
    return k;
}

// Every control point of a 2-D spline on the line through its first and
// last.
bool ft_straight(KV_SPLINE* bs)
{
    const double* a = bs->node0 ? bs->node0->Pw : nullptr;
    const double* c = kv_bs_last_cp(bs);
    if (!a || !c) return false;
    const double dx = c[0] - a[0], dy = c[1] - a[1];
    const double len = std::hypot(dx, dy);
    KV_NODE* nd = bs->node0;
    // The cross product is the distance from the chord times its length, hence a tolerance that
    // grows with the length. Coincident ends make it zero and pass; ft_pole_domains drops that
    // case by its hi > lo test.
    for (int i = 0; i < bs->n + bs->m && nd; ++i, nd = nd->next)
        if (std::fabs((nd->Pw[0] - a[0]) * dy - (nd->Pw[1] - a[1]) * dx) > kv_tol_rel * (1 + len) * (1 + len))
            return false;
    return true;
}

// Pole edges of the outer loop (no twin, no 3-D curve, one straight
// polynomial 2-D span) take the knot domain [min, max] of the coordinate
// varying along them.
void ft_pole_domains(KV_FACE* face)
{
    KV_SURFACE* s = face->srf;
    if (!s || (!s->poleu && !s->polev) || !face->ob) return;
    KV_BOUNDARY* b = face->ob;
    KV_TEDGE* te = b->te0;
    if (te) do {
        KV_CURVE* pc = te->pedge;
        KV_SPLINE* bs = pc ? pc->bs0 : nullptr;
        double a[2], c[2];
        if (!te->twin && !kv_te_edge(te) && bs && bs->next == bs && bs->rat == 0 && bs->dim == 2 &&
            bs->n == 1 && ft_straight(bs) && ft_end((KV_OB*)pc, 0, a) && ft_end((KV_OB*)pc, 1, c)) {
            // The coordinate with the larger change gives the domain. An edge from (2, 1) to (0,
            // 1) varies in u and gets [0, 2]; the limits are sorted because a domain must ascend
            // whichever way the edge runs.
            const int k = std::fabs(c[0] - a[0]) >= std::fabs(c[1] - a[1]) ? 0 : 1;
            const double lo = std::fmin(a[k], c[k]), hi = std::fmax(a[k], c[k]);
            if (hi > lo) kv_te_crv_reparam((KV_OB*)pc, lo, hi);
        }
        te = te->next;
    } while (te && te != b->te0);
}

}  // namespace

// Tells whether the cut, at its start or end, leaves the end vertex of E into the corner between E
// and its successor. It compares tangents in the parameter plane and works on copies, because the
// cut may be turned before the test. Missing curves or a failed evaluation answer 0.
int kv_cut_in_corner(KV_TEDGE* E, KV_CURVE* cut, int end)
{
    if (!E || !cut || !E->next || !E->pedge || !E->next->pedge) return 0;
    // At the tip of a slit the boundary turns straight back along the twin, so the corner spans
    // the full turn and accepts a cut in any direction.
    if (E->twin == E->next && E->gcon == -2) return 1;
    KV_CURVE* ce = ft_copy3(E->pedge);
    KV_CURVE* cs = ft_copy3(E->next->pedge);
    KV_CURVE* cc = ft_copy3(cut);
    double de[2], ds[2], dc[2];
    int r = 0;
    if (ce && cs && cc && kv_domain((KV_OB*)ce, de) == 0 && kv_domain((KV_OB*)cs, ds) == 0 &&
        kv_domain((KV_OB*)cc, dc) == 0) {
        double V[3], Te[3], Ts[3], Tc[3], P[3];
        const double tc = end ? dc[1] : dc[0];
        const bool ok = kv_eval1_tan_left(de[1], (KV_OB*)ce, P, Te) >= 0 &&
                        kv_eval1_tan(ds[0], (KV_OB*)cs, V, Ts) >= 0 &&
                        (end ? kv_eval1_tan_left(tc, (KV_OB*)cc, P, Tc) : kv_eval1_tan(tc, (KV_OB*)cc, P, Tc)) >= 0;
        if (ok) {
            // w: the cut leaving the vertex; a: back along E; b: along the
            // successor.
            double w[2] = {end ? -Tc[0] : Tc[0], end ? -Tc[1] : Tc[1]};
            const double a[2] = {-Te[0], -Te[1]}, b[2] = {Ts[0], Ts[1]};
            // A cut that nearly follows one of the two edges is turned exactly onto it, so that
            // rounding in the tangents doesn't decide the side. Only the first edge that matches
            // is used.
            for (const double* g : {a, b}) {
                const double nw = std::hypot(w[0], w[1]), ng = std::hypot(g[0], g[1]);
                if (nw == 0 || ng == 0) continue;
                const double cs1 = (w[0] * g[0] + w[1] * g[1]) / (nw * ng);
                // The bound is on 1 - cos, so 0.0001745 lets through directions up to about 1.07
                // degrees apart.
                if (1 - cs1 > kFtAlong) continue;
                const double sn1 = (w[0] * g[1] - w[1] * g[0]) / (nw * ng);
                // cs1 and sn1 are the cosine and sine of the turn from w to g. Dividing by their
                // length removes rounding, so the rotation can't scale the curve.
                const double h = std::hypot(cs1, sn1);
                ft_rotate(cc, V, cs1 / h, sn1 / h);
                break;
            }
            r = kv_tan_sector_test(0, nullptr, end ? 1 : 0, tc, (KV_OB*)cc, 0, de[1], (KV_OB*)ce, 0, ds[0],
                                   (KV_OB*)cs, nullptr, nullptr, nullptr) == 1
                    ? 1
                    : 0;
        }
    }
    ft_del(&ce);
    ft_del(&cs);
    ft_del(&cc);
    return r;
}

// Finds the trimmed edge whose 2-D end lies at the given end of the cut. A lone match is returned
// without a corner test. When several edges end there and corner is set, the first whose corner
// admits the cut is taken, and null is possible although edges do meet the point.
KV_TEDGE* kv_face_te_at_pt(KV_FACE* face, KV_CURVE* cut, int end, int corner)
{
    double uv[2];
    if (!face || !ft_end((KV_OB*)cut, end, uv)) return nullptr;
    KV_TEDGE* first = nullptr;
    int count = 0;
    auto near = [&](KV_TEDGE* te) {
        double e[2];
        return ft_end((KV_OB*)te->pedge, 1, e) && kv_v_dist(e, uv, 2) <= kv_tol_dist;
    };
    ft_each_te(face, [&](KV_BOUNDARY*, KV_TEDGE* te) {
        if (count < 2 && near(te)) {
            if (!first) first = te;
            ++count;
        }
    });
    if (count < 2 || !corner) return first;
    KV_TEDGE* found = nullptr;
    ft_each_te(face, [&](KV_BOUNDARY*, KV_TEDGE* te) {
        if (!found && near(te) && kv_cut_in_corner(te, cut, end)) found = te;
    });
    return found;
}

KV_FACE* kv_tedl_find_face(KV_FACE* face, KV_FACE* stop, KV_TEDGE* te, int* code)
{
    int local = 0;
    if (!code) code = &local;
    *code = 0;
    const std::vector<KV_FACE*> regs = ft_regions(face, stop);
    if (regs.empty() || !te || !te->pedge) return nullptr;
    // With one region there is nothing to choose, so it is returned without checking that the cut
    // lies in it.
    if (regs.size() == 1) {
        *code = 1;
        return regs[0];
    }
    double d[2], uv[2];
    // The probe lies 37.5 percent along the cut: on the domain [2, 10] it is taken at 5. The first
    // region that doesn't classify it as 0 wins, and that classification becomes the code.
    if (kv_domain((KV_OB*)te->pedge, d) == 0 &&
        kv_eval1_0(0.625 * d[0] + 0.375 * d[1], (KV_OB*)te->pedge, uv) >= 0) {
        for (KV_FACE* g : regs) {
            int flag = 0;
            const int c = kv_pt_in_face(uv[0], uv[1], g->ob, &flag);
            if (c != 0) {
                *code = c;
                return g;
            }
        }
        // If no region claims the probe, a region that contains the points a little to both sides
        // of it in u is accepted. The step is a thousandth of the u range, so 0.1 on a range of
        // 100.
        for (KV_FACE* g : regs) {
            double dm[4];
            if (!g->srf || kv_domain((KV_OB*)g->srf, dm) != 0) continue;
            const double w = 0.001 * (dm[2] - dm[0]);
            int f1 = 0, f2 = 0;
            if (kv_pt_in_face(uv[0] - w, uv[1], g->ob, &f1) == 1 &&
                kv_pt_in_face(uv[0] + w, uv[1], g->ob, &f2) == 1) {
                *code = 1;
                return g;
            }
        }
    }
    double A[3];
    // The last resort picks the region with a 3-D edge end nearest the start of the cut. Slit
    // edges and loops of negative type don't count. The code -1 tells kv_face_apply_tedls that
    // this is a guess by distance, which turns off its first corner tests.
    if (!ft_end(te->edge, 0, A)) return nullptr;
    KV_FACE* best = nullptr;
    double bd = 0;
    for (KV_FACE* g : regs)
        ft_each_te(g, [&](KV_BOUNDARY* b, KV_TEDGE* e) {
            double Q[3];
            if (e->gcon == -2 || b->btype < 0 || !e->edge) return;
            if (!ft_end(e->edge, 1, Q)) return;
            const double dist = kv_v_dist(A, Q, 3);
            if (!best || dist < bd) {
                best = g;
                bd = dist;
            }
        });
    if (best) *code = -1;
    return best;
}

// Exchanges surface, loops and box while both face objects keep their address and their place in
// the ring, so pointers to either face stay valid but see the other's geometry.
void kv_face_swap_contents(KV_FACE* a, KV_FACE* b)
{
    if (!a || !b || a == b) return;
    KV_SURFACE* s = a->srf;
    a->srf = b->srf;
    b->srf = s;
    KV_BOUNDARY* o = a->ob;
    a->ob = b->ob;
    b->ob = o;
    KV_BOX* x = a->box;
    a->box = b->box;
    b->box = x;
    // Each loop points back to its face, so the owners have to follow the exchange.
    for (KV_FACE* f : {a, b}) {
        KV_BOUNDARY* bd = f->ob;
        if (bd) do {
            bd->owner = f;
            bd = bd->next;
        } while (bd && bd != f->ob);
    }
}

int kv_face_count_slits(KV_FACE* face, KV_FACE* stop)
{
    int n = 0;
    for (KV_FACE* g : ft_regions(face, stop))
        ft_each_te(g, [&](KV_BOUNDARY*, KV_TEDGE* te) {
            if (te->gcon == -2) ++n;
        });
    // A slit edge and its twin both carry the mark, so six marked edges make three slits. A cut
    // divided into monotone pieces counts once for each piece.
    return n / 2;
}

// Applies the entries one after another, each to the region that holds it at that moment. Returns
// the number of new faces, 0 when only slits remain, -1 when nothing came of it or a step failed,
// and -2 with *err set when a monotone split failed. Entries applied before a failure stay
// applied.
int kv_face_apply_tedls(KV_FACE* face, double snap, KV_TEDL* ring, int shrink, int* new_faces,
                        int* slits, int* err)
{
    int nf_l = 0, ns_l = 0, err_l = 0;
    if (!new_faces) new_faces = &nf_l;
    if (!slits) slits = &ns_l;
    if (!err) err = &err_l;
    *new_faces = *slits = 0;
    if (!ring || !face) return -1;
    // The regions end where the face's ring went on before the split.
    KV_FACE* stop = face->next ? face->next : face;
    kv_tedl_snap(ring, snap);
    std::vector<KV_TEDL*> entries;
    KV_TEDL* n = ring;
    do {
        entries.push_back(n);
        n = n->next;
    } while (n && n != ring);
    // Both ends of all entries are prepared before the first cut, while the boundary still has the
    // edges that the entries refer to.
    for (KV_TEDL* e : entries)
        for (int end = 0; end < 2; ++end)
            if (kv_tedl_split_ote(ring, e, end) != 0) return -1;
    ft_pole_domains(face);
    int nf = 0;
    for (KV_TEDL* e : entries) {
        KV_TEDGE* cut = e->te;
        if (!cut || !cut->pedge || !cut->edge) continue;
        int code = 0;
        // The search is repeated for each entry, because earlier cuts may have put new faces
        // between face and stop.
        KV_FACE* G = kv_tedl_find_face(face, stop, cut, &code);
        if (!G) continue;
        // The face receives copies, so the entries keep their own edges and the caller can free
        // the ring afterwards.
        KV_OB* c2 = kv_copy((KV_OB*)cut->pedge);
        KV_OB* c3 = c2 ? kv_copy(cut->edge) : nullptr;
        KV_TEDGE* te = c3 ? kv_bld_tedge(nullptr, nullptr, nullptr, c3, cut->e_tol, 0, -1, 0, (KV_CURVE*)c2,
                                         cut->pe_tol, nullptr)
                          : nullptr;
        // Until the trimmed edge exists the two copies belong to nobody and are deleted by hand;
        // later failures free them through the edge or its loop.
        if (!te) {
            if (c2) kv_delete(&c2);
            if (c3) kv_delete(&c3);
            return -1;
        }
        int mst = 0;
        // One cut may become several edges here, which is why the code below walks the ring from
        // L->te0 and doesn't use te alone.
        if (!kv_bnd_split_monotone(te, te, G->srf, &mst)) {
            KV_OB* o = (KV_OB*)te;
            kv_free_bld_ring(&o);
            *err = mst;
            return -2;
        }
        KV_BOUNDARY* L = kv_bld_boundary(nullptr, nullptr, G, -1, te);
        if (!L) {
            KV_OB* o = (KV_OB*)te;
            kv_free_bld_ring(&o);
            return -1;
        }
        kv_bnd_box2d(L);
        // Closure is judged by the 3-D ends, so a cut whose ends differ in the parameter plane can
        // still count as closed.
        double A[3], B[3];
        const bool closed = ft_end(cut->edge, 0, A) && ft_end(cut->edge, 1, B) && kv_v_dist(A, B, 3) <= kv_tol_dist;
        if (closed) {
            const int s = kv_bnd_orientation(L);
            // A closed cut gets its loop type from its turn: negative gives 1, positive 0. When
            // the turn comes out as zero, kv_bnd_orient decides.
            L->btype = s < 0 ? 1 : s > 0 ? 0 : (kv_bnd_orient(L) == 1 ? 1 : 0);
        }
        KV_TEDGE* first_cut = L->te0;
        KV_TEDGE* x = first_cut;
        do {
            x->gcon = -2;
            x = x->next;
        } while (x != first_cut);
        // L is one side of the cut and R, its twin copy, the other; the operations below place
        // both in the face.
        KV_BOUNDARY* R = kv_bnd_twin_copy(L);
        if (!R) {
            KV_OB* o = (KV_OB*)L;
            kv_delete(&o);
            return -1;
        }
        // The corner test applies only when the region was found with code 1; otherwise the first
        // edge ending at the point is taken.
        KV_TEDGE* Bte = kv_face_te_at_pt(G, cut->pedge, 0, code == 1);
        KV_TEDGE* Dte = kv_face_te_at_pt(G, cut->pedge, 1, code == 1);
        // Remembered before the operation, so that the faces it inserts after G can be told from
        // those already there.
        KV_FACE* after = G->next;
        int made = 0, st = 0;
        bool ok = true;
        auto hole = [&] { kv_fsplit_hole(G, L, R); };
        // What the ends touch selects the operation. With no end on the boundary, a closed cut
        // makes a new face and an open one is filed as a hole. Two ends on one loop divide the
        // face, two ends on different loops join those loops without a new face, and a single end
        // makes a slit.
        if (!Bte && !Dte) {
            if (closed && L->btype == 1)
                ok = kv_fsplit_inner_w(shrink, G, L, R, &st) == 1;
            else if (closed)
                ok = kv_fsplit_inner_w(shrink, G, R, L, &st) == 1;
            else
                hole();
            made = closed && ok ? 1 : 0;
        } else if (Bte && Dte && Bte->owner == Dte->owner) {
            ok = kv_fsplit_loop_w(shrink, code == -1 ? 1 : 0, L, R, Bte, Dte, &st) == 1;
            made = ok ? 1 : 0;
        } else if (Bte && Dte) {
            kv_fsplit_merge_loops(L, R, Bte, Dte);
        } else {
            // A slit has to enter by the right corner, so the lookup is repeated with the corner
            // test on. If no corner admits the cut, it is filed as a hole.
            KV_TEDGE* at = kv_face_te_at_pt(G, cut->pedge, Bte ? 0 : 1, 1);
            if (!at)
                hole();
            else if (Bte)
                kv_fsplit_slit(L, R, at);
            else
                kv_fsplit_slit(R, L, at);
        }
        // Neither loop was taken over by the face, so both are deleted here with their edges.
        if (!ok) {
            KV_OB* o = (KV_OB*)R;
            kv_delete(&o);
            o = (KV_OB*)L;
            kv_delete(&o);
            return -1;
        }
        ft_free_empty(&L);
        ft_free_empty(&R);
        nf += made;
        if (made > 0) {
            // Looks up which face now holds the L side of the cut. If that is one of the new
            // faces, its contents are swapped with G, so the original face object ends up with the
            // L side.
            KV_FACE* owner = first_cut->owner ? first_cut->owner->owner : nullptr;
            for (KV_FACE* g = G->next; g && g != after && g != G; g = g->next)
                if (g == owner) {
                    kv_face_swap_contents(G, g);
                    break;
                }
        }
    }
    *new_faces = nf;
    *slits = kv_face_count_slits(face, stop);
    return nf == 0 && *slits == 0 ? -1 : nf;
}

int kv_face_split_tedl(KV_FACE* face, double snap, KV_TEDL* ring, int* new_faces, int* slits,
                       int* err)
{
    return kv_face_apply_tedls(face, snap, ring, 1, new_faces, slits, err);
}

int kv_face_split_crvs(KV_FACE* face, KV_CURVE* crv3d, KV_CURVE* pcrv, int shrink, double tol,
                       int pull, int* new_faces, int* slits, int* err)
{
    int nf_l = 0, ns_l = 0;
    if (!new_faces) new_faces = &nf_l;
    if (!slits) slits = &ns_l;
    *new_faces = *slits = 0;
    if (!crv3d && !pcrv) return -1;
    std::vector<KV_CURVE*> c3, c2;
    bool ok = true, borrowed = false;
    if ((crv3d && crv3d->form == -1) || (pcrv && pcrv->form == -1)) {
        // Member splines of the two curves are paired by position, so unequal counts can't be
        // matched and the split is refused.
        if (crv3d && pcrv && crv3d->nbs != pcrv->nbs) return -1;
        for (KV_CURVE* c : {crv3d, pcrv}) {
            if (!c) continue;
            std::vector<KV_CURVE*>& out = c == crv3d ? c3 : c2;
            KV_SPLINE* bs = c->bs0;
            for (int i = 0; ok && bs && i < c->nbs; ++i, bs = bs->next) {
                KV_CURVE* k = ft_member(bs);
                if (!k) ok = false;
                else out.push_back(k);
            }
        }
    } else {
        // kv_tedl_from_crvs works on copies of its own, so whole curves are
        // lent as they are.
        borrowed = true;
        for (KV_CURVE* c : {crv3d, pcrv})
            if (c) (c == crv3d ? c3 : c2).push_back(c);
    }
    KV_TEDL* ring = nullptr;
    // With only one kind of curve given the other list is empty, and the builder gets null for the
    // missing partner.
    const size_t count = std::max(c3.size(), c2.size());
    for (size_t i = 0; ok && i < count; ++i) {
        // A stretch the builder could not make would leave the face cut
        // along only part of the curve: no split at all is the answer.
        int failed = 0;
        // All pieces go into the same ring, so the whole curve is applied in one call below.
        kv_tedl_from_crvs(face, i < c2.size() ? c2[i] : nullptr, i < c3.size() ? c3[i] : nullptr, tol, pull,
                          &ring, &failed);
        if (failed) ok = false;
    }
    // Lent curves still belong to the caller; only the member copies made above are deleted.
    if (!borrowed) {
        for (KV_CURVE* c : c3) ft_del(&c);
        for (KV_CURVE* c : c2) ft_del(&c);
    }
    // A ring built from some of the pieces is thrown away before the face has been touched.
    if (!ok || !ring) {
        if (ring) kv_free_tedl_list(&ring);
        return -1;
    }
    const int r = kv_face_apply_tedls(face, tol, ring, shrink, new_faces, slits, err);
    // The split worked on copies, so the entries are no longer needed whatever the result.
    kv_free_tedl_list(&ring);
    return r;
}

int kv_face_split_crvs_1(KV_FACE* face, KV_CURVE* crv3d, KV_CURVE* pcrv, double tol, int pull,
                         int* new_faces, int* slits, int* err)
{
    return kv_face_split_crvs(face, crv3d, pcrv, 1, tol, pull, new_faces, slits, err);
}
