// kv_bnd_util.cpp: face, boundary and shell utilities.
#include "kv/topology/kv_bnd_util.h"

#include <algorithm>
#include <cmath>

#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_srf_iso.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/locate/kv_pt_crv_ep.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_ring.h"
#include "kv/object/topology/kv_shell.h"
#include "kv/object/topology/kv_te_sing.h"
#include "kv/topology/kv_bnd_mono.h"
#include "kv/topology/kv_pt_class.h"
#include "kv/topology/kv_shell_outer.h"
#include "kv/topology/kv_te_join.h"
#include "kv/topology/kv_te_util.h"

namespace {

// A collapsed side has no neighbour to pair with, so an edge along it is not reported even though
// it lacks a twin.
bool naked(KV_TEDGE* te)
{
    return te->edge && !te->twin && !kv_q_te_sing(te, 0, nullptr);
}

// Takes a face out of whatever ring it is in (a ring of one afterwards).
void unlink_face(KV_FACE* f)
{
    // A face with a null next or pointing at itself has no neighbours to mend. Otherwise the
    // neighbours are closed up before the face's own links are overwritten.
    if (f->next && f->next != f) {
        f->next->prev = f->prev;
        f->prev->next = f->next;
    }
    f->next = f->prev = f;
}

// Puts a face of one at the end of the shell's ring.
void append_face(KV_SHELL* sh, KV_FACE* f)
{
    // The face must already be out of any other ring, since its links are overwritten here without
    // mending former neighbours.
    f->owner = sh;
    if (!sh->face0) {
        sh->face0 = f->next = f->prev = f;
        return;
    }
    // The ring has no null end, so the last face is the one before face0. With a single face, last
    // is face0 itself and the same four assignments make a ring of two.
    KV_FACE* last = sh->face0->prev;
    f->prev = last;
    f->next = sh->face0;
    last->next = f;
    sh->face0->prev = f;
}

// Both values are taken over the shell's faces, so this has to run after the ring has changed, not
// before.
void refresh(KV_SHELL* sh)
{
    kv_shell_box(sh);
    kv_shell_set_outer(sh);
}

}  // namespace

int kv_face_naked_edges(KV_FACE* face, int first)
{
    if (!face) return 0;
    int count = 0;
    KV_BOUNDARY* b = face->ob;
    // Both walks stop on returning to their start. The count limit ends them as well if damaged
    // links never lead back there.
    for (int nb = 0; b && nb < KV_MAX_STREAM_COUNT; ++nb) {
        // A loop without edges gives 0 for the whole face, dropping whatever was counted in
        // earlier loops.
        if (!b->te0) return 0;
        KV_TEDGE* te = b->te0;
        for (int ne = 0; te && ne < KV_MAX_STREAM_COUNT; ++ne) {
            if (naked(te)) {
                if (first) return 1;
                ++count;
            }
            te = te->next;
            if (te == b->te0) break;
        }
        b = b->next;
        if (b == face->ob) break;
    }
    return count;
}

int kv_shell_naked_edges(KV_SHELL* shell, int first)
{
    if (!shell || !shell->face0) return 0;
    int count = 0;
    KV_FACE* f = shell->face0;
    for (int n = 0; f && n < KV_MAX_STREAM_COUNT; ++n) {
        // With first set, each face yields 0 or 1, so the search ends at the first face with a
        // naked edge. Otherwise the faces' counts are summed.
        const int c = kv_face_naked_edges(f, first);
        if (first && c) return 1;
        count += c;
        f = f->next;
        if (f == shell->face0) break;
    }
    return count;
}

int kv_shell_add_face(KV_SHELL* shell, KV_FACE* face, double tol, int* status)
{
    if (status) *status = 0;
    if (!shell || !face) return 0;
    // A face held by a shell (this one too) would leave two rings sharing
    // it.
    if (face->owner) {
        // Status 1 tells this refusal apart from the 0 returned with status 0, when the face was
        // tried but nothing twinned.
        if (status) *status = 1;
        return 0;
    }
    // This happens before any twinning is tried, so a loose face stays a ring of one even when it
    // is not added in the end.
    unlink_face(face);
    if (!shell->face0) {
        append_face(shell, face);
        refresh(shell);
        // No edge was twinned here, but the face was added, so -1 keeps this case distinct from
        // both 0 and a count.
        return -1;
    }
    // Sums the twinned edges over all faces of the shell without stopping at the first match,
    // because a face may close against several neighbours. The new face is not linked yet, so it
    // is not tried against itself.
    auto try_all = [&]() {
        int n = 0;
        KV_FACE* f = shell->face0;
        for (int k = 0; f && k < KV_MAX_STREAM_COUNT; ++k) {
            n += kv_faces_join_edges(face, f, tol);
            f = f->next;
            if (f == shell->face0) break;
        }
        return n;
    };
    int n = try_all();
    if (n == 0) {
        // The flip is tried only after a pass that twinned nothing, so no twin made under one
        // orientation is carried into the other. If the second pass twins something, the face
        // keeps its flipped orientation.
        face->flipnorm = !face->flipnorm;
        n = try_all();
        if (n == 0) {
            face->flipnorm = !face->flipnorm;
            return 0;
        }
    }
    append_face(shell, face);
    refresh(shell);
    return n;
}

int kv_sh_naked_faces_first(KV_SHELL* shell, KV_FACE** head, KV_FACE** tail)
{
    if (head) *head = nullptr;
    if (tail) *tail = nullptr;
    if (!shell || !shell->face0) return 0;
    // Faces are collected first and moved afterwards, since moving them during the walk would
    // change the ring being walked. The list takes at most 1024 faces; further ones stay where
    // they are and are not counted.
    KV_FACE* list[1024];
    int nf = 0;
    KV_FACE* f = shell->face0;
    for (int k = 0; f && k < KV_MAX_STREAM_COUNT; ++k) {
        if (kv_face_naked_edges(f, 1) && nf < 1024) list[nf++] = f;
        f = f->next;
        if (f == shell->face0) break;
    }
    for (int i = 0; i < nf; ++i) {
        KV_FACE* m = list[i];
        // This can only be the first listed face. From then on face0 is the face moved just
        // before, so a later entry is never already at the head.
        if (m == shell->face0) continue;
        m->next->prev = m->prev;
        m->prev->next = m->next;
        KV_FACE* h = shell->face0;
        m->next = h;
        m->prev = h->prev;
        h->prev->next = m;
        h->prev = m;
        // Each moved face becomes the new head, which reverses the listed order. With ring A B C D
        // and B and D naked, moving B gives B A C D and moving D gives D B A C, so the head is D
        // and the tail is B.
        shell->face0 = m;
    }
    if (nf) {
        if (head) *head = shell->face0;
        if (tail) *tail = list[0];
    }
    return nf;
}

int kv_sh_join_naked(KV_SHELL* a, KV_SHELL* b, double tol, int* status)
{
    if (status) *status = 0;
    if (!a || !b || a == b || !a->face0 || !b->face0) return 0;
    // Raised before the box tests, so that boxes and edges are compared with the same tolerance.
    tol = std::max(tol, kv_tol_dist);
    if (!a->box || !b->box || !kv_box_overlap(a->box, b->box, tol, 3)) return 0;
    KV_FACE *ha, *ta, *hb, *tb;
    // Gathering the naked faces into one run per shell lets the loops below go from head to tail
    // and skip the closed faces. Either shell without naked edges ends the attempt.
    if (!kv_sh_naked_faces_first(a, &ha, &ta) || !kv_sh_naked_faces_first(b, &hb, &tb)) return 0;
    int n = 0;
    for (KV_FACE* fa = ha;; fa = fa->next) {
        // A face of A that misses the whole box of B cannot meet any face in it, which saves the
        // inner loop. Faces without a box are passed over.
        if (fa->box && kv_box_overlap(fa->box, b->box, tol, 3))
            for (KV_FACE* fb = hb;; fb = fb->next) {
                if (fb->box && kv_box_overlap(fb->box, fa->box, tol, 3))
                    n += kv_faces_join_edges(fa, fb, tol);
                if (fb == tb) break;
            }
        if (fa == ta) break;
    }
    if (n == 0) return 0;
    // The owners are changed while B is still a ring of its own. After the splice this walk would
    // run on into A's faces.
    KV_FACE* f = b->face0;
    for (int k = 0; f && k < KV_MAX_STREAM_COUNT; ++k) {
        f->owner = a;
        f = f->next;
        if (f == b->face0) break;
    }
    // Both last faces are read before any link changes, since the splice overwrites the prev links
    // they come from. A's ring A1 A2 and B's ring B1 B2 become A1 A2 B1 B2.
    KV_FACE* alast = a->face0->prev;
    KV_FACE* blast = b->face0->prev;
    alast->next = b->face0;
    b->face0->prev = alast;
    blast->next = a->face0;
    a->face0->prev = blast;
    // The faces now belong to A, so B must let go of them or two shells would hold the same ring.
    b->face0 = nullptr;
    kv_box_union(a->box, b->box, a->box, 3);
    kv_shell_set_outer(a);
    return n;
}

KV_BOUNDARY* kv_bnd_take(KV_BOUNDARY** spares, KV_TEDGE* te0)
{
    KV_BOUNDARY* b = spares ? *spares : nullptr;
    if (!b) return kv_bld_boundary(nullptr, nullptr, nullptr, -1, te0);
    if (b->next == b || !b->next) {
        *spares = nullptr;
    } else {
        *spares = b->next;
        // The next spare became the list's head before the links are closed around the one taken,
        // so the list never points at it.
        b->next->prev = b->prev;
        b->prev->next = b->next;
    }
    b->next = b->prev = b;
    // A reused boundary gets new ring links and edges here, but its btype and owner stay as they
    // were. The caller has to set them where they matter.
    b->te0 = te0;
    KV_TEDGE* te = te0;
    for (int k = 0; te && k < KV_MAX_STREAM_COUNT; ++k) {
        te->owner = b;
        te = te->next;
        if (te == te0) break;
    }
    return b;
}

void kv_bnd_to_ring(KV_BOUNDARY* bnd, KV_BOUNDARY** ring)
{
    if (!bnd || !ring) return;
    // Unlinking comes before the ring's last member is looked up. If the boundary is already last,
    // h->prev is by then its predecessor, and it goes back to the same place.
    if (bnd->next && bnd->next != bnd) {
        bnd->next->prev = bnd->prev;
        bnd->prev->next = bnd->next;
    }
    if (!*ring || *ring == bnd) {
        bnd->next = bnd->prev = bnd;
        *ring = bnd;
        return;
    }
    KV_BOUNDARY* h = *ring;
    bnd->next = h;
    bnd->prev = h->prev;
    h->prev->next = bnd;
    h->prev = bnd;
}

KV_BOUNDARY* kv_bnd_ring_move(KV_BOUNDARY* bnd, KV_BOUNDARY* ring, KV_BOUNDARY** target)
{
    if (!ring || !bnd) return nullptr;
    // The follower is read first because the move rewrites bnd's links. A caller can walk the ring
    // by going on with the returned boundary.
    KV_BOUNDARY* follow = bnd->next != bnd ? bnd->next : nullptr;
    bnd->te0 = nullptr;
    kv_bnd_to_ring(bnd, target);
    return follow;
}

void kv_bnd_ring_free(KV_BOUNDARY** ring)
{
    if (!ring || !*ring) return;
    KV_BOUNDARY* b = *ring;
    for (int k = 0; b && k < KV_MAX_STREAM_COUNT; ++k) {
        // Cutting the edge rings off first keeps the edges out of the deletion, as other
        // boundaries may have taken them over.
        b->te0 = nullptr;
        b = b->next;
        if (b == *ring) break;
    }
    kv_ring_delete(*ring);
    *ring = nullptr;
}

int kv_bnd_inside_bnd(KV_BOUNDARY* a, KV_BOUNDARY* b, int* status)
{
    if (!a || !b || !a->te0 || !b->te0) return 0;
    // The crossing count needs monotone loops: split both first.
    for (KV_BOUNDARY* l : {a, b}) {
        int st = 0;
        kv_bnd_split_monotone_all(l, &st);
        if (st != 0) {
            // The status is written only on failure, so the caller has to clear it beforehand.
            if (status) *status = st;
            return 0;
        }
    }
    KV_BOX* ba = kv_obj_box(a);
    KV_BOX* bb = kv_obj_box(b);
    if (!ba || !bb) return 0;
    // A loop can only lie inside another if its box does, which settles most cases without
    // evaluation. Boxes equal within 1e-11 go on to the point test, as rounding may put either one
    // slightly outside.
    if (!kv_box_inside(ba, bb, 2) && !kv_box_equal_tol(ba, bb, 1e-11, 2)) return 0;
    KV_CURVE* pc = a->te0->pedge;
    if (!pc || !pc->bs0 || !pc->bs0->node0 || !pc->bs0->node0->next) return 0;
    // One point decides for the whole loop, which holds as long as the two loops do not cross.
    KV_SPLINE* bs = pc->bs0;
    KV_NODE* nd = bs->node0;
    while (nd != bs->noden && nd->next && *nd->next->t == *nd->t) nd = nd->next;
    // Repeated knots at the start have been skipped, so the midpoint lies inside a span of
    // non-zero length. With knots 0, 0, 1 the parameter becomes 0.5.
    if (nd == bs->noden || !nd->next) return 0;
    const double t = 0.5 * (*nd->t + *nd->next->t);
    double P[2], d[2];
    if (kv_eval1_1(t, bs, P, d) < 0) return 0;
    // The step grows with the box's size and position, so it does not vanish in rounding at large
    // coordinates. A box from (0,0) to (3,4) gives 5 + 3.5 = 8.5 and k = 1.7e-9. The derivative is
    // not normalised, so the actual offset is k times its length.
    double s = std::hypot(ba->max[0] - ba->min[0], ba->max[1] - ba->min[1]) +
               0.5 * (ba->min[0] + ba->min[1] + ba->max[0] + ba->max[1]);
    if (s < 1.0) s = 1.0;
    const double k = 2e-10 * s;
    // Left of the direction for an outer loop, right for a hole: inside A.
    const double u = a->btype == 0 ? P[0] - k * d[1] : P[0] + k * d[1];
    const double v = a->btype == 0 ? P[1] + k * d[0] : P[1] - k * d[0];
    if (b->btype != 0 && b->btype != 1) return 0;
    int flag = 0;
    return kv_pt_in_bnds(u, v, b->te0, 1, &flag) == 1 ? 1 : 0;
}

int kv_bnd_natural_sense(KV_BOUNDARY* bnd)
{
    if (!bnd || !bnd->te0) return 0;
    KV_TEDGE* te[4];
    KV_TEDGE* e = bnd->te0;
    for (int i = 0; i < 4; ++i) {
        te[i] = e;
        e = e->next;
        if (!e) return 0;
    }
    // A ring of two edges also returns after four steps, but in a box of non-zero size its
    // repeated edge finds its side already used below.
    if (e != bnd->te0) return 0;
    double a[4][2], b[4][2];
    double lo[2] = {0, 0}, hi[2] = {0, 0};
    bool tol_set = false;
    for (int i = 0; i < 4; ++i) {
        KV_CURVE* pc = te[i]->pedge;
        // A straight side of one span is fixed by its two ends, so comparing end points with
        // corners is enough.
        if (!pc || pc->nbs != 1 || !pc->bs0) return 0;
        KV_SPLINE* bs = pc->bs0;
        if (bs->m != 1 || bs->rat != 0 || kv_bs_nspans(bs) != 1) return 0;
        if (kv_bs_end_pt(bs, 0, a[i]) != 0 || kv_bs_end_pt(bs, 1, b[i]) != 0) return 0;
        for (int k = 0; k < 2; ++k) {
            const double mn = std::min(a[i][k], b[i][k]), mx = std::max(a[i][k], b[i][k]);
            if (i == 0 || mn < lo[k]) lo[k] = mn;
            if (i == 0 || mx > hi[k]) hi[k] = mx;
        }
        if (te[i]->pe_tol != 0.0) tol_set = true;
    }
    // Corners run counter-clockwise from the lower left, so side c goes from corner c to corner c
    // + 1 and side 3 closes back to corner 0.
    const double corner[4][2] = {{lo[0], lo[1]}, {hi[0], lo[1]}, {hi[0], hi[1]}, {lo[0], hi[1]}};
    const double tu = 100 * kv_eps * (std::fabs(lo[0]) + std::fabs(hi[0]));
    const double tv = 100 * kv_eps * (std::fabs(lo[1]) + std::fabs(hi[1]));
    auto at = [&](const double* p, int c) {
        return std::fabs(p[0] - corner[c][0]) <= tu && std::fabs(p[1] - corner[c][1]) <= tv;
    };
    int sense = 0;
    bool used[4] = {false, false, false, false};
    for (int i = 0; i < 4; ++i) {
        int found = 0;
        for (int c = 0; c < 4 && !found; ++c) {
            if (used[c]) continue;
            const int c1 = (c + 1) % 4;
            if (at(a[i], c) && at(b[i], c1))
                found = 1;
            else if (at(a[i], c1) && at(b[i], c))
                found = -1;
            // Each side may be matched once, so four matches cover the whole box. An edge from
            // corner 1 to corner 0 matches side 0 backwards and gives -1.
            if (found) used[c] = true;
        }
        // One edge running against the others is enough to reject the loop.
        if (!found || (sense && found != sense)) return 0;
        sense = found;
    }
    return tol_set ? 2 * sense : sense;
}

int kv_bnd_nspans(KV_BOUNDARY* bnd)
{
    if (!bnd || !bnd->te0) return 0;
    int n = 0;
    KV_TEDGE* te = bnd->te0;
    for (int k = 0; te && k < KV_MAX_STREAM_COUNT; ++k) {
        // An edge without a p-curve adds nothing and does not end the count.
        if (KV_CURVE* pc = te->pedge) {
            KV_SPLINE* bs = pc->bs0;
            for (int j = 0; bs && j < pc->nbs; ++j, bs = bs->next) n += kv_bs_nspans(bs);
        }
        te = te->next;
        if (te == bnd->te0) break;
    }
    return n;
}

int kv_bnd_set_side_edge(int i, KV_BOUNDARY* bnd, KV_SURFACE* srf)
{
    if (!bnd || !bnd->te0 || !srf || i < 0 || i > 3) return -1;
    KV_TEDGE* te = bnd->te0;
    for (int k = 0; k < i; ++k) {
        te = te->next;
        if (!te || te == bnd->te0) return -1;
    }
    // The new curve is made before the old one is deleted, so a failure leaves the edge as it was.
    KV_CURVE* side = kv_srf_side_crv(srf, i);
    if (!side) return -1;
    if (te->edge) kv_delete(&te->edge);
    te->edge = side;
    te->e_tol = 0.0;
    te->revedge = 0;
    return 0;
}

int kv_face_edge_near_pt(const double* P, KV_FACE* face, double tol, KV_TEDGE** edge, double* t,
                         double* nearest)
{
    if (edge) *edge = nullptr;
    if (!P || !face) return 0;
    KV_BOUNDARY* b = face->ob;
    for (int nb = 0; b && nb < KV_MAX_STREAM_COUNT; ++nb) {
        KV_TEDGE* te = b->te0;
        for (int ne = 0; te && ne < KV_MAX_STREAM_COUNT; ++ne) {
            // An edge without its own curve borrows its twin's. The parameter returned is then on
            // the twin's curve, while the edge returned is still the one in this face.
            KV_OB* ob = te->edge ? te->edge : (te->twin ? te->twin->edge : nullptr);
            KV_CURVE* crv = nullptr;
            if (ob && kv_dim(ob) == 3)
                crv = kv_type(ob) == KV_SPLINE_ID ? kv_bs_as_curve((KV_SPLINE*)ob)
                                                  : (kv_type(ob) == KV_CURVE_ID ? (KV_CURVE*)ob
                                                                                : nullptr);
            KV_PTCRV rec;
            if (crv && kv_pt_on_crv(P, crv, nullptr, tol, &rec, nullptr)) {
                // The foot when it is the nearer hit, else the end.
                const bool foot = rec.in_flag && rec.in_dist < (tol > kv_tol_dist ? tol : kv_tol_dist) &&
                                  (!rec.end_flag || rec.in_dist <= rec.end_dist);
                if (edge) *edge = te;
                // The foot must be closer than the larger of tol and kv_tol_dist and no farther
                // than the end, so a tie goes to the foot. With tol 0.01, a foot at 0.002 beats an
                // end at 0.003.
                if (t) *t = foot ? rec.in_t : rec.end_t;
                if (nearest)
                    for (int k = 0; k < 3; ++k) nearest[k] = foot ? rec.in_pt[k] : rec.end_pt[k];
                return 1;
            }
            te = te->next;
            if (te == b->te0) break;
        }
        b = b->next;
        if (b == face->ob) break;
    }
    return 0;
}
