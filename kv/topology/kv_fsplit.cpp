// kv_fsplit.cpp: loop operations of the face split and the edge operations
// under them.
#include "kv/topology/kv_fsplit.h"

#include <cmath>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_improve.h"
#include "kv/construct/face/kv_te_split.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/kv_err_hook.h"
#include "kv/construct/surface/kv_srf_copy.h"
#include "kv/construct/surface/kv_srf_sub.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/topology/kv_boundary.h"
#include "kv/topology/kv_face_query.h"
#include "kv/topology/kv_pt_class.h"
#include "kv/topology/kv_te_pedge.h"

namespace {

constexpr double kFsEnd = 1e-10;

int fs_report(int detail, int* status)
{
    int local = 0;
    kv_error_hook(6958, detail, 909, 2, status ? status : &local);
    return 0;
}

// A p-curve's start (end 0) or end (1) point in the plane.
bool fs_pc_end(KV_CURVE* pc, int end, double* uv)
{
    double d[2];
    if (!pc || kv_domain((KV_OB*)pc, d) != 0) return false;
    return end ? kv_eval1_0_left(d[1], (KV_OB*)pc, uv) >= 0 : kv_eval1_0(d[0], (KV_OB*)pc, uv) >= 0;
}

void fs_set_cp(KV_SPLINE* bs, double* cp, const double* uv)
{
    if (!bs || !cp) return;
    const double w = bs->rat == -1 ? cp[bs->dim] : 1.0;
    for (int i = 0; i < 2 && i < bs->dim; ++i) cp[i] = uv[i] * w;
}

void fs_refresh(KV_TEDGE* te)
{
    if (!te || !te->pedge) return;
    KV_SPLINE* bs = te->pedge->bs0;
    if (bs) {
        KV_SPLINE* s = bs;
        do {
            kv_bs_set_box(s);
            s = s->next;
        } while (s && s != bs);
    }
    kv_update_box((KV_OB*)te->pedge);
}

// Every edge of the ring from te0 gets owner b.
void fs_own(KV_BOUNDARY* b)
{
    KV_TEDGE* te = b ? b->te0 : nullptr;
    if (!te) return;
    do {
        te->owner = b;
        te = te->next;
    } while (te && te != b->te0);
}

// Links boundary b at the end of face's ring (first when the ring is empty).
void fs_add_bnd(KV_FACE* face, KV_BOUNDARY* b)
{
    b->owner = face;
    if (!face->ob) {
        face->ob = b->next = b->prev = b;
        return;
    }
    KV_BOUNDARY* first = face->ob;
    KV_BOUNDARY* last = first->prev;
    b->prev = last;
    b->next = first;
    last->next = b;
    first->prev = b;
}

void fs_unlink_bnd(KV_BOUNDARY* b)
{
    KV_FACE* f = b->owner;
    if (b->next == b) {
        if (f && f->ob == b) f->ob = nullptr;
    } else {
        if (f && f->ob == b) f->ob = b->next;
        b->prev->next = b->next;
        b->next->prev = b->prev;
    }
    b->next = b->prev = b;
}

// The first point of a loop's first p-curve.
bool fs_bnd_pt(KV_BOUNDARY* b, double* uv)
{
    return b && b->te0 && fs_pc_end(b->te0->pedge, 0, uv);
}

// Holes of `from` (other than `keep`) whose first point lies inside loop
// `in` move to face `to`.
void fs_move_holes(KV_FACE* from, KV_BOUNDARY* keep, KV_BOUNDARY* in, KV_FACE* to)
{
    if (!from->ob) return;
    KV_BOUNDARY* b = from->ob->next;
    while (b && b != from->ob) {
        KV_BOUNDARY* nx = b->next;
        double uv[2];
        int flag = 0;
        if (b != keep && b != in && b->btype == 1 && fs_bnd_pt(b, uv) &&
            kv_pt_in_bnds(uv[0], uv[1], in->te0, 1, &flag) == 1) {
            fs_unlink_bnd(b);
            fs_add_bnd(to, b);
        }
        b = nx;
    }
}

// Cut edges still marked -2 whose twins lie in another loop get gcon 1.
void fs_mark_across(KV_BOUNDARY* b)
{
    KV_TEDGE* te = b ? b->te0 : nullptr;
    if (!te) return;
    do {
        if (te->gcon == -2 && te->twin && te->twin->owner != b) te->gcon = te->twin->gcon = 1;
        te = te->next;
    } while (te && te != b->te0);
}

// The face's surface cut down to its outer loop's widened window.
void fs_window(KV_FACE* face)
{
    KV_BOUNDARY* b = face ? face->ob : nullptr;
    KV_SURFACE* s = face ? face->srf : nullptr;
    if (!b || !s || !b->box) return;
    double u0 = b->box->min[0], u1 = b->box->max[0];
    double v0 = b->box->min[1], v1 = b->box->max[1];
    if (kv_srf_adjust_window(s, &u0, &u1, &v0, &v1) != 0) return;
    const double a[2] = {u0, v0}, c[2] = {u1, v1};
    kv_srf_sub(a, c, s);
    if (face->box && s->box) kv_box_copy(s->box, face->box, 3);
}

// A new face after face on a copy of its surface bounded by loop b; null
// when the heap fails.
KV_FACE* fs_new_face(KV_FACE* face, KV_BOUNDARY* b)
{
    KV_SURFACE* s = face->srf ? kv_srf_copy(face->srf, nullptr) : nullptr;
    if (face->srf && !s) return nullptr;
    fs_unlink_bnd(b);
    KV_FACE* nf = kv_bld_face(nullptr, face, face->owner, s, face->flipnorm, face->ftype, b);
    if (!nf) {
        KV_OB* o = (KV_OB*)s;
        kv_delete(&o);
        return nullptr;
    }
    return nf;
}

// Angle of (x, y) in [0, 2 pi).
double fs_ang(const double* d)
{
    double a = std::atan2(d[1], d[0]);
    if (a < 0) a += 2 * M_PI;
    return a;
}

// A p-curve leaving a vertex from its start (end 0) or end (1): the unit
// direction it leaves along, and how it bends from it (its curvature,
// positive to the left of D).  Two curves leaving along one tangent part
// by their bends: the one bending more to the left lies counter-clockwise
// of the other near the vertex.
struct FsRay {
    double D[2];
    double bend;
};

bool fs_ray(KV_CURVE* pc, int end, FsRay* r)
{
    double d[2], K[2] = {0, 0};
    if (!pc || kv_domain((KV_OB*)pc, d) != 0) return false;
    if (kv_eval1_tan_curv(end ? d[1] : d[0], (KV_OB*)pc, end ? -1 : 1, nullptr, r->D, K) < 0) return false;
    if (end) {
        r->D[0] = -r->D[0];
        r->D[1] = -r->D[1];
    }
    // The curvature vector does not depend on the way the curve runs.
    r->bend = r->D[0] * K[1] - r->D[1] * K[0];
    return true;
}

// Angles, and bends relative to their size, within this of each other
// are one.
constexpr double kFsTie = 1e-9;

bool fs_same_bend(double x, double y)
{
    return std::fabs(x - y) <= kFsTie * (1 + std::fabs(x) + std::fabs(y));
}

// Turn of x counter-clockwise from ray `from`, in [0, 2 pi]: a ray leaving
// along from's tangent sits just after it (0) when it bends more to the
// left, else just before it round the turn (2 pi); -1 when it runs along
// `from` (the same tangent and bend).
double fs_turn(const FsRay& from, const FsRay& x)
{
    double w = fs_ang(x.D) - fs_ang(from.D);
    if (w < 0) w += 2 * M_PI;
    if (w >= kFsTie && w <= 2 * M_PI - kFsTie) return w;
    if (fs_same_bend(x.bend, from.bend)) return -1;
    return x.bend > from.bend ? 0 : 2 * M_PI;
}

// Whether the cut's ray c leaves the vertex into the face's side of the
// corner formed by edge `in` ending there and its successor leaving it:
// the face lies to the left of the travel, from the outgoing ray b
// counter-clockwise to the incoming one a.  Rays along one tangent are
// ordered by how they bend.
int fs_in_sector(KV_TEDGE* in, const FsRay& c)
{
    FsRay a, b;
    if (!fs_ray(in->pedge, 1, &a) || !fs_ray(in->next->pedge, 0, &b)) return 0;
    double wa = fs_turn(b, a);
    const double wc = fs_turn(b, c);
    if (wa < 0) wa = 2 * M_PI;  // a cusp folded back on itself: a full turn
    if (wc < 0) return 0;
    if (std::fabs(wc - wa) < kFsTie) return c.bend < a.bend && !fs_same_bend(c.bend, a.bend) ? 1 : 0;
    return wc < wa ? 1 : 0;
}

// Chain first .. last (a ring) opened: returns first, *last its end.
KV_TEDGE* fs_chain(KV_BOUNDARY* b, KV_TEDGE** last)
{
    KV_TEDGE* f = b ? b->te0 : nullptr;
    *last = f ? f->prev : nullptr;
    return f;
}

}  // namespace

int kv_fsplit_window_flag()
{
    return 1;
}

KV_TEDGE* kv_fsplit_te_at(double t, KV_TEDGE* te, const double* point, int* status)
{
    (void)point;
    KV_OB* X = te ? kv_te_edge(te) : nullptr;
    double d[2];
    if (!X || kv_domain(X, d) != 0) {
        fs_report(2, status);
        return nullptr;
    }
    if (t < d[0] - kFsEnd || t > d[1] + kFsEnd) {
        fs_report(1, status);
        return nullptr;
    }
    const bool at0 = t - d[0] <= kFsEnd, at1 = d[1] - t <= kFsEnd;
    if (at0 || at1) {
        // The p-curve runs with the 3-D curve unless revedge is set.
        const bool ends_here = (te->revedge == 1) ? at0 : at1;
        return ends_here ? te : te->prev;
    }
    double t_own = 0, t_twin = 0;
    const bool tw = te->twin && te->twin->pedge;
    if (kv_te_pedge_param(te, t, &t_own, tw ? &t_twin : nullptr) != 0 ||
        kv_te_split(te, t, t_own, t_twin) != 0) {
        fs_report(3, status);
        return nullptr;
    }
    return te;
}

KV_BOUNDARY* kv_bnd_twin_copy(KV_BOUNDARY* bnd)
{
    if (!bnd || !bnd->te0) return nullptr;
    const int bt = bnd->btype == 0 ? 1 : bnd->btype == 1 ? 0 : bnd->btype;
    KV_BOUNDARY* T = kv_bld_boundary(nullptr, nullptr, bnd->owner, bt, nullptr);
    if (!T) return nullptr;
    KV_TEDGE* te = bnd->te0->prev;
    KV_TEDGE* last = nullptr;
    bool ok = true;
    do {
        KV_OB* pc = te->pedge ? kv_copy((KV_OB*)te->pedge) : nullptr;
        if (te->pedge && !pc) {
            ok = false;
            break;
        }
        if (pc) kv_crv_reverse_ring((KV_CURVE*)pc);
        const int rev = te->revedge == 1 ? 0 : te->revedge == 0 ? 1 : te->revedge;
        KV_TEDGE* ne = kv_bld_tedge(nullptr, last, T, nullptr, te->e_tol, rev, te->gcon, te->mono,
                                    (KV_CURVE*)pc, te->pe_tol, nullptr);
        if (!ne) {
            kv_delete(&pc);
            ok = false;
            break;
        }
        if (!T->te0) T->te0 = ne;
        last = ne;
        te = te->prev;
    } while (te != bnd->te0->prev);
    if (!ok) {
        KV_OB* o = (KV_OB*)T;
        kv_delete(&o);
        return nullptr;
    }
    // Twins only once every edge exists, so a failure leaves bnd untouched.
    KV_TEDGE* a = bnd->te0->prev;
    KV_TEDGE* b = T->te0;
    do {
        a->twin = b;
        b->twin = a;
        a = a->prev;
        b = b->next;
    } while (b != T->te0);
    kv_bnd_box2d(T);
    if (bnd->box && T->box) kv_box_copy(bnd->box, T->box, 2);
    return T;
}

KV_TEDGE* kv_fsplit_find_te(int flag, KV_FACE* face, KV_TEDGE* cut, int end, int* status)
{
    double uv[2];
    FsRay c;
    if (!face || !cut || !fs_pc_end(cut->pedge, end, uv) || !fs_ray(cut->pedge, end, &c)) return nullptr;
    // The end-point tolerance in the plane: the surface's domain scale.
    double tol = 1e-6;
    if (face->srf) {
        double dm[4];
        if (kv_domain((KV_OB*)face->srf, dm) == 0)
            tol = 1e-6 * std::fmax(1.0, std::fmax(dm[2] - dm[0], dm[3] - dm[1]));
    }
    KV_TEDGE* first = nullptr;
    KV_BOUNDARY* b = face->ob;
    if (!b) return nullptr;
    do {
        KV_TEDGE* te = b->te0;
        if (te) do {
            double e[2];
            if (te->gcon != -2 || te->owner != cut->owner) {
                if (fs_pc_end(te->pedge, 1, e) && std::fabs(e[0] - uv[0]) + std::fabs(e[1] - uv[1]) <= tol) {
                    if (flag) {
                        if (status) *status = -1;
                        return te;
                    }
                    if (te->gcon == -2 && te->twin == te->next) return te;
                    if (!first) first = te;
                    if (fs_in_sector(te, c)) return te;
                }
            }
            te = te->next;
        } while (te && te != b->te0);
        b = b->next;
    } while (b && b != face->ob);
    return first;
}

void kv_fsplit_join_chains(KV_TEDGE* before, KV_TEDGE* first, KV_TEDGE* last, KV_TEDGE* after)
{
    double uv[2];
    if (before && first && first->pedge && first->pedge->bs0 && fs_pc_end(before->pedge, 1, uv)) {
        KV_SPLINE* bs = first->pedge->bs0;
        fs_set_cp(bs, bs->node0 ? bs->node0->Pw : nullptr, uv);
        fs_refresh(first);
    }
    if (after && last && last->pedge && last->pedge->bs0 && fs_pc_end(after->pedge, 0, uv)) {
        KV_SPLINE* bs = last->pedge->bs0->prev;
        fs_set_cp(bs, kv_bs_last_cp(bs), uv);
        fs_refresh(last);
    }
}

void kv_fsplit_swap_loops(KV_BOUNDARY* a, KV_BOUNDARY* b)
{
    if (!a || !b) return;
    KV_TEDGE* t = a->te0;
    a->te0 = b->te0;
    b->te0 = t;
    KV_BOX* x = a->box;
    a->box = b->box;
    b->box = x;
    const int bt = a->btype;
    a->btype = b->btype;
    b->btype = bt;
    fs_own(a);
    fs_own(b);
}

int kv_fsplit_loop_w(int window, int flag, KV_BOUNDARY* P, KV_BOUNDARY* T, KV_TEDGE* S,
                     KV_TEDGE* E, int* status)
{
    KV_BOUNDARY* L = S ? S->owner : nullptr;
    KV_FACE* G = L ? L->owner : nullptr;
    if (!G || !P || !T || !P->te0 || !T->te0 || !E || E->owner != L) {
        if (status && !*status) *status = 1;
        return 0;
    }
    // A cut from an edge point back to it: P alone becomes a loop and must
    // turn counter-clockwise; its twin, turning the other way, is spliced in
    // at S and leaves the region P encloses out of L.
    if (S == E && P->btype == 1) {
        KV_BOUNDARY* x = P;
        P = T;
        T = x;
    }
    KV_BOUNDARY* N = kv_bld_boundary(nullptr, nullptr, G, 0, nullptr);
    KV_SURFACE* s = N && G->srf ? kv_srf_copy(G->srf, nullptr) : nullptr;
    KV_FACE* nf = s ? kv_bld_face(nullptr, G, G->owner, s, G->flipnorm, G->ftype, nullptr) : nullptr;
    if (!nf) {
        KV_OB* o = (KV_OB*)s;
        kv_delete(&o);
        o = (KV_OB*)N;
        kv_delete(&o);
        if (status && !*status) *status = 1;
        return 0;
    }
    KV_TEDGE *pl, *tl;
    KV_TEDGE* pf = fs_chain(P, &pl);
    KV_TEDGE* tf = fs_chain(T, &tl);
    P->te0 = T->te0 = nullptr;
    KV_TEDGE* s_next = S->next;
    KV_TEDGE* e_next = E->next;
    if (S == E) {
        // T inserted after S; P alone closes on itself.
        S->next = tf;
        tf->prev = S;
        tl->next = s_next;
        s_next->prev = tl;
        L->te0 = S;
        N->te0 = pf;
        kv_fsplit_join_chains(S, tf, tl, s_next);
        kv_fsplit_join_chains(pl, pf, pl, pf);
    } else {
        E->next = tf;
        tf->prev = E;
        tl->next = s_next;
        s_next->prev = tl;
        S->next = pf;
        pf->prev = S;
        pl->next = e_next;
        e_next->prev = pl;
        L->te0 = E;
        N->te0 = S;
        kv_fsplit_join_chains(E, tf, tl, s_next);
        kv_fsplit_join_chains(S, pf, pl, e_next);
    }
    fs_own(L);
    fs_own(N);
    kv_bnd_box2d(L);
    kv_bnd_box2d(N);
    const int ol = kv_bnd_orient(L), on = kv_bnd_orient(N);
    L->btype = ol == 1 ? 1 : 0;
    N->btype = on == 1 ? 1 : 0;
    if (flag || L->btype == 0) kv_fsplit_swap_loops(L, N);
    // The new face's loop must be outer: its turning decides nothing more.
    N->btype = 0;
    fs_add_bnd(nf, N);
    if (!flag) fs_move_holes(G, L, N, nf);
    if (L == G->ob && L->btype != 0) L->btype = 0;
    if (window) {
        fs_window(G);
        fs_window(nf);
    }
    fs_mark_across(L);
    fs_mark_across(N);
    return 1;
}

int kv_fsplit_loop(int flag, KV_BOUNDARY* P, KV_BOUNDARY* T, KV_TEDGE* S, KV_TEDGE* E, int* status)
{
    return kv_fsplit_loop_w(kv_fsplit_window_flag(), flag, P, T, S, E, status);
}

int kv_fsplit_merge_loops(KV_BOUNDARY* P, KV_BOUNDARY* T, KV_TEDGE* S, KV_TEDGE* E)
{
    KV_BOUNDARY* L1 = S->owner;
    KV_BOUNDARY* L2 = E->owner;
    KV_FACE* G = L1->owner;
    KV_TEDGE *pl, *tl;
    KV_TEDGE* pf = fs_chain(P, &pl);
    KV_TEDGE* tf = fs_chain(T, &tl);
    P->te0 = T->te0 = nullptr;
    KV_TEDGE* s_next = S->next;
    KV_TEDGE* e_next = E->next;
    S->next = pf;
    pf->prev = S;
    pl->next = e_next;
    e_next->prev = pl;
    E->next = tf;
    tf->prev = E;
    tl->next = s_next;
    s_next->prev = tl;
    kv_fsplit_join_chains(S, pf, pl, e_next);
    kv_fsplit_join_chains(E, tf, tl, s_next);
    const bool inner = L1->btype == 1 && L2->btype == 1;
    L2->te0 = nullptr;
    KV_OB* o = (KV_OB*)L2;
    kv_delete(&o);
    fs_own(L1);
    kv_bnd_box2d(L1);
    L1->btype = inner ? 1 : 0;
    if (!inner && G && G->ob != L1) {
        fs_unlink_bnd(L1);
        KV_BOUNDARY* first = G->ob;
        L1->owner = G;
        if (!first) {
            G->ob = L1;
        } else {
            L1->next = first;
            L1->prev = first->prev;
            first->prev->next = L1;
            first->prev = L1;
            G->ob = L1;
        }
    }
    return 1;
}

int kv_fsplit_inner_w(int window, KV_FACE* face, KV_BOUNDARY* I, KV_BOUNDARY* O, int* status)
{
    if (!face || !I || !O) {
        if (status && !*status) *status = 1;
        return 0;
    }
    KV_FACE* nf = fs_new_face(face, O);
    if (!nf) {
        if (status && !*status) *status = 1;
        return 0;
    }
    O->btype = 0;
    fs_own(O);
    fs_unlink_bnd(I);
    I->btype = 1;
    fs_add_bnd(face, I);
    fs_own(I);
    kv_bnd_box2d(I);
    kv_bnd_box2d(O);
    fs_move_holes(face, I, O, nf);
    fs_mark_across(I);
    fs_mark_across(O);
    if (window) fs_window(nf);
    return 1;
}

int kv_fsplit_inner(KV_FACE* face, KV_BOUNDARY* I, KV_BOUNDARY* O, int* status)
{
    return kv_fsplit_inner_w(kv_fsplit_window_flag(), face, I, O, status);
}

int kv_fsplit_slit(KV_BOUNDARY* P, KV_BOUNDARY* T, KV_TEDGE* at)
{
    KV_BOUNDARY* L = at->owner;
    KV_TEDGE *pl, *tl;
    KV_TEDGE* pf = fs_chain(P, &pl);
    KV_TEDGE* tf = fs_chain(T, &tl);
    P->te0 = T->te0 = nullptr;
    KV_TEDGE* n = at->next;
    at->next = pf;
    pf->prev = at;
    pl->next = tf;
    tf->prev = pl;
    tl->next = n;
    n->prev = tl;
    kv_fsplit_join_chains(at, pf, tl, n);
    fs_own(L);
    if (L->box && P->box) kv_box_union(L->box, P->box, L->box, 2);
    else kv_bnd_box2d(L);
    return 1;
}

int kv_fsplit_hole(KV_FACE* face, KV_BOUNDARY* P, KV_BOUNDARY* T)
{
    KV_TEDGE *pl, *tl;
    KV_TEDGE* pf = fs_chain(P, &pl);
    KV_TEDGE* tf = fs_chain(T, &tl);
    T->te0 = nullptr;
    pl->next = tf;
    tf->prev = pl;
    tl->next = pf;
    pf->prev = tl;
    P->te0 = pf;
    P->btype = 1;
    fs_unlink_bnd(P);
    fs_add_bnd(face, P);
    fs_own(P);
    kv_bnd_box2d(P);
    return 1;
}
