// kv_topo_bld.cpp: topology builders, their deletion and natural boundaries.
#include "kv/construct/kv_topo_bld.h"

#include "kv/construct/kv_bs_rec.h"
#include "kv/construct/kv_crv_form.h"
#include "kv/construct/kv_line.h"
#include "kv/construct/kv_srf_copy.h"
#include "kv/construct/kv_srf_query.h"
#include "kv/eval/kv_knot.h"
#include "kv/eval/kv_mmbox.h"
#include "kv/eval/kv_srf_grid.h"
#include "kv/object/kv_alloc.h"
#include "kv/object/kv_box.h"
#include "kv/object/kv_boundary.h"
#include "kv/object/kv_crv_join.h"
#include "kv/object/kv_crv_ring.h"
#include "kv/object/kv_ob.h"
#include "kv/object/kv_param.h"
#include "kv/object/kv_spline.h"

namespace {

// Puts ob between prev and next, deriving a missing neighbour from the given one. With a ring A,
// B, next = A and no prev, prev becomes B, so ob lands at the end of the ring; kv_srf_natural_bnd
// relies on this to append. With neither neighbour ob forms a ring of its own.
template <class T> void ring_link(T* ob, T* next, T* prev)
{
    if (!next && !prev) {
        ob->next = ob->prev = ob;
        return;
    }
    if (!prev) prev = next->prev;
    if (!next) next = prev->next;
    // A neighbour made by create has null links: the two form a ring.
    if (!prev) prev = next;
    if (!next) next = prev;
    ob->prev = prev;
    ob->next = next;
    prev->next = ob;
    next->prev = ob;
}

// Sets the owner of each member of a ring or null-terminated chain.
template <class T, class O> void adopt(T* first, O* owner)
{
    // The walk ends on null, on returning to first, or at the count limit, which stops it on
    // damaged links that never lead back to first.
    int n = 0;
    for (T* m = first; m && n < KV_MAX_STREAM_COUNT; ++n) {
        m->owner = owner;
        m = m->next;
        if (m == first) break;
    }
}

template <class T> T* fresh(int type)
{
    // The cast is unchecked, so type has to be the record id that belongs to T.
    return static_cast<T*>(kv_new(type));
}

// Works on a copy of the pointer: the caller's own variable keeps its old value and must not be
// used afterwards.
void drop(KV_OB* ob)
{
    kv_delete(&ob);
}

// Deletes the whole ring of ring-member records of type T from m backwards.
template <class T> int free_ring(T* m)
{
    // Each record is unlinked before it is deleted, so no remaining neighbour points at freed
    // memory. From A in the ring A, B, C the order is A, C, B; B then links to itself, which
    // leaves before null and ends the loop. A failed deletion makes the result -1 but does not
    // stop the walk.
    int result = 0;
    while (m) {
        T* before = m->prev != m ? m->prev : nullptr;
        if (m->next && m->next != m) {
            m->next->prev = m->prev;
            if (m->prev) m->prev->next = m->next;
        } else if (before) {
            before->next = nullptr;
        }
        m->next = m->prev = nullptr;
        KV_OB* o = m;
        if (kv_delete(&o) != 0) result = -1;
        m = before;
    }
    return result;
}

// The point of the across direction's curve at t, from the control points
// P(c) (c counted from node0, homogeneous when rational) with the knots of
// the rows (row a carries knot(a)), degree p and n spans, by de Boor.
template <class Knot, class Point>
void de_boor(double t, int p, int n, Knot knot, Point P, int w, double* out, double* work)
{
    // Shifts the numbering so that U(p) is the knot of node0. With p = 2 and n = 1 the steps below
    // read rows -1 to 2, so the margin row before node0 must exist.
    auto U = [&](int x) { return knot(x - p); };
    // The search for the span stops at n + p - 1, so a t at the upper end of the domain is
    // evaluated in the last span instead of running past it.
    int k = p;
    while (k < n + p - 1 && U(k + 1) <= t) ++k;
    for (int j = 0; j <= p; ++j) P(k - p + j, work + j * w);
    // j runs downwards because each point is overwritten from itself and its lower neighbour,
    // which must still hold the value of the previous round.
    for (int r = 1; r <= p; ++r)
        for (int j = p; j >= r; --j) {
            const int i = k - p + j;
            const double den = U(i + p + 1 - r) - U(i);
            // A knot interval of zero width takes a = 0, which avoids dividing by zero at repeated
            // knots.
            const double a = den != 0.0 ? (t - U(i)) / den : 0.0;
            for (int c = 0; c < w; ++c)
                work[j * w + c] = (1.0 - a) * work[(j - 1) * w + c] + a * work[j * w + c];
        }
    for (int c = 0; c < w; ++c) out[c] = work[p * w + c];
}

// The 3-D curve of a side of the surface, exact: each control point along
// the side is the point of its across-direction control curve at the side's
// parameter.  Null with *failed clear for a collapsed side.
KV_CURVE* side_curve(KV_SURFACE* srf, int side, const double* dom, bool* failed)
{
    *failed = false;
    // A collapsed side leaves here with *failed clear. After that the flag stays set until the
    // curve is complete, so every other null return reports an error.
    if (kv_srf_edge_singular(srf, side)) return nullptr;
    *failed = true;
    const bool along_u = side == 0 || side == 2;
    // p and n belong to the direction across the side, count to the direction along it. For degree
    // 3 both ways with 4 spans in u and 2 in v, side 0 has p = 3, n = 2 and count = 4 + 3 = 7
    // control points.
    const int p = along_u ? srf->mv : srf->mu;
    const int n = along_u ? srf->nv : srf->nu;
    const int count = along_u ? srf->nu + srf->mu : srf->nv + srf->mv;
    const double t = side == 0 ? dom[1] : side == 1 ? dom[2] : side == 2 ? dom[3] : dom[0];
    const int kind = srf->ratu ? srf->ratu : srf->ratv;
    const int dim = srf->dim;
    const int w = dim + (kind ? 1 : 0);
    if (dim < 1 || p < 1 || n < 1) return nullptr;
    KV_SPLINE* bs = along_u ? kv_bs_from_srf_uknots(srf, dim) : kv_bs_from_srf_vknots(srf, dim);
    // Room for the p + 1 points de_boor works on, plus one more for its result H.
    double* work =
        static_cast<double*>(kv_alloc_array(static_cast<size_t>((p + 2) * w), sizeof(double)));
    if (!bs || !work) {
        drop(bs);
        kv_free(&work, sizeof(double));
        return nullptr;
    }
    double* H = work + (p + 1) * w;
    bool ok = true;
    KV_NODE* node = bs->node0;
    for (int i = 0; i < count && ok; ++i, node = node ? node->next : nullptr) {
        // c counts nodes along the side and a across it, so the same lambdas serve both
        // directions.
        auto at = [&](int c, int a) {
            return along_u ? kv_srf_node_at(srf, c, a) : kv_srf_node_at(srf, a, c);
        };
        auto knot = [&](int a) {
            KV_SNODE* x = at(0, a);
            const double* cell = x ? (along_u ? x->v : x->u) : nullptr;
            // A missing node only clears ok and supplies zeros; de_boor runs to its end and the
            // result is then discarded.
            if (!cell) ok = false;
            return cell ? *cell : 0.0;
        };
        auto point = [&](int c, double* out) {
            KV_SNODE* x = at(i, c);
            if (!x || !x->Pw) {
                ok = false;
                for (int q = 0; q < w; ++q) out[q] = 0.0;
                return;
            }
            for (int q = 0; q < w; ++q) out[q] = x->Pw[q];
            // With kind 1 the coordinates are stored undivided by nothing but apart from their
            // weight, so they are multiplied by it before blending: (2, 4, 6) with weight 0.5
            // becomes (1, 2, 3). With kind -1 they already are homogeneous.
            if (kind == 1)
                for (int q = 0; q < dim; ++q) out[q] *= x->Pw[dim];
        };
        de_boor(t, p, n, knot, point, w, H, work);
        if (!ok || !node || !node->Pw) {
            ok = false;
            break;
        }
        const double weight = kind ? H[dim] : 1.0;
        // The result is stored in the form the new spline declares: homogeneous for -1, otherwise
        // divided by the weight, which is kept beside the point only for 1.
        if (bs->rat == -1) {
            for (int q = 0; q <= dim; ++q) node->Pw[q] = H[q];
        } else {
            for (int q = 0; q < dim; ++q) node->Pw[q] = weight != 0.0 ? H[q] / weight : H[q];
            if (bs->rat == 1) node->Pw[dim] = weight;
        }
    }
    kv_free(&work, sizeof(double));
    if (!ok) {
        drop(bs);
        return nullptr;
    }
    // The control points were gathered with rising parameter, but sides 2 and 3 run the other way
    // around the rectangle, as in side_line.
    if (side >= 2) {
        kv_bs_reverse(bs);
        kv_bs_shift_t(along_u ? dom[0] : dom[1], bs);
    }
    if (kv_bs_clamp_ends(bs, 0) != 0 || kv_bs_set_box(bs) != 0) {
        drop(bs);
        return nullptr;
    }
    kv_bs_set_ctype(bs);
    // Until this succeeds the spline has to be dropped by itself; afterwards it belongs to the
    // curve, and dropping crv is enough.
    KV_CURVE* crv = kv_crv_from_bs(bs);
    if (!crv) {
        drop(bs);
        return nullptr;
    }
    if (!kv_obj_box(crv)) {
        drop(crv);
        return nullptr;
    }
    *failed = false;
    return crv;
}

// The straight pedge of a side, running counter-clockwise around the
// parameter rectangle over the side's own parameter interval.
KV_CURVE* side_line(const double* dom, int side)
{
    // Corners in counter-clockwise order, so side s runs from c[s] to the next. The parameter
    // rises even where the coordinate falls: for the domain [0, 2] x [0, 1] side 2 goes from (2,
    // 1) to (0, 1) while t goes from 0 to 2.
    const double c[4][2] = {{dom[0], dom[1]}, {dom[2], dom[1]}, {dom[2], dom[3]}, {dom[0], dom[3]}};
    const bool along_u = side == 0 || side == 2;
    const double t0 = along_u ? dom[0] : dom[1], t1 = along_u ? dom[2] : dom[3];
    KV_SPLINE* bs = kv_bs_line_t(t0, t1, c[side], c[(side + 1) % 4], 2);
    if (!bs) return nullptr;
    KV_CURVE* crv = kv_crv_from_bs(bs);
    if (!crv) {
        drop(bs);
        return nullptr;
    }
    if (!kv_obj_box(crv)) {
        drop(crv);
        return nullptr;
    }
    return crv;
}

}  // namespace

KV_SHELL* kv_bld_shell(KV_SHELL* next, KV_SHELL* prev, KV_PART* owner, int outer, KV_FACE* face0)
{
    KV_SHELL* sh = fresh<KV_SHELL>(KV_SHELL_ID);
    // The box is obtained before anything is linked, so a failure leaves the neighbours and the
    // faces untouched and still the caller's.
    KV_BOX* box = sh ? kv_bld_mmbox(3) : nullptr;
    if (!box) {
        drop(sh);
        return nullptr;
    }
    sh->box = box;
    sh->owner = owner;
    sh->outer = outer;
    sh->face0 = face0;
    adopt(face0, sh);
    ring_link(sh, next, prev);
    return sh;
}

KV_FACE* kv_bld_face(KV_FACE* next, KV_FACE* prev, KV_SHELL* owner, KV_SURFACE* srf, int flipnorm,
                     int ftype, KV_BOUNDARY* bnd0)
{
    KV_FACE* face = fresh<KV_FACE>(KV_FACE_ID);
    KV_BOX* box = face ? kv_bld_mmbox(3) : nullptr;
    if (!box) {
        drop(face);
        return nullptr;
    }
    // The surface's box is copied, not shared. Without a 3-D surface, or when its box cannot be
    // had, the face keeps the box as kv_bld_mmbox made it.
    if (srf && srf->dim == 3) {
        KV_BOX* sb = kv_obj_box(srf);
        if (sb) kv_box_copy(sb, box, 3);
    }
    face->box = box;
    face->owner = owner;
    face->srf = srf;
    face->flipnorm = flipnorm;
    face->ftype = ftype;
    face->ob = bnd0;
    adopt(bnd0, face);
    ring_link(face, next, prev);
    return face;
}

KV_BOUNDARY* kv_bld_boundary(KV_BOUNDARY* next, KV_BOUNDARY* prev, KV_FACE* owner, int btype,
                             KV_TEDGE* te0)
{
    KV_BOUNDARY* bnd = fresh<KV_BOUNDARY>(KV_BOUNDARY_ID);
    // A boundary lives in the parameter plane, hence two dimensions. The box is not computed from
    // the pedges here; kv_srf_natural_bnd does that with kv_bnd_box2d.
    KV_BOX* box = bnd ? kv_bld_mmbox(2) : nullptr;
    if (!box) {
        drop(bnd);
        return nullptr;
    }
    bnd->box = box;
    bnd->owner = owner;
    bnd->btype = btype;
    bnd->te0 = te0;
    adopt(te0, bnd);
    ring_link(bnd, next, prev);
    return bnd;
}

KV_TEDGE* kv_bld_tedge(KV_TEDGE* next, KV_TEDGE* prev, KV_BOUNDARY* owner, KV_OB* edge,
                       double e_tol, int revedge, int gcon, int mono, KV_CURVE* pedge,
                       double pe_tol, KV_TEDGE* twin)
{
    KV_TEDGE* te = fresh<KV_TEDGE>(KV_TEDGE_ID);
    // On failure edge and pedge have not been taken over, so the caller still has to release them.
    if (!te) return nullptr;
    te->owner = owner;
    te->edge = edge;
    te->e_tol = e_tol;
    te->revedge = revedge;
    te->gcon = gcon;
    te->mono = mono;
    te->pedge = pedge;
    te->pe_tol = pe_tol;
    if (twin) {
        // The twin's old partner would otherwise point at it one way.
        KV_TEDGE* old = twin->twin;
        // If A and B are twins and a new C names B, A loses its twin and its gcon becomes -1,
        // while B and C point at each other.
        if (old && old != twin && old->twin == twin) {
            old->twin = nullptr;
            old->gcon = -1;
        }
        te->twin = twin;
        twin->twin = te;
    }
    ring_link(te, next, prev);
    return te;
}

KV_PART* kv_bld_part(KV_PART* next, KV_PART* prev, KV_ASSEMBLY* owner, KV_SHELL* oshell)
{
    KV_PART* part = fresh<KV_PART>(KV_PART_ID);
    if (!part) return nullptr;
    part->owner = owner;
    part->oshell = oshell;
    adopt(oshell, part);
    ring_link(part, next, prev);
    return part;
}

void kv_free_bld_ob(KV_OB** ob)
{
    if (!ob) return;
    // The result is not passed on, and the caller's pointer is cleared even when the deletion
    // fails.
    kv_delete(ob);
    *ob = nullptr;
}

int kv_free_bld_ring(KV_OB** ob)
{
    if (!ob || !*ob) return 0;
    KV_OB* m = *ob;
    *ob = nullptr;
    // The links are members of the concrete record types, so each ring type needs its own instance
    // of free_ring; any other record is deleted singly.
    switch (m->rec) {
    case KV_SPLINE_ID: return free_ring(static_cast<KV_SPLINE*>(m));
    case KV_TEDGE_ID: return free_ring(static_cast<KV_TEDGE*>(m));
    case KV_BOUNDARY_ID: return free_ring(static_cast<KV_BOUNDARY*>(m));
    case KV_FACE_ID: return free_ring(static_cast<KV_FACE*>(m));
    case KV_SHELL_ID: return free_ring(static_cast<KV_SHELL*>(m));
    case KV_PART_ID: return free_ring(static_cast<KV_PART*>(m));
    default: return kv_delete(&m);
    }
}

KV_BOUNDARY* kv_srf_natural_bnd(KV_SURFACE* srf, int with_edges)
{
    double dom[4];
    if (!srf || kv_domain(srf, dom) != 0) return nullptr;
    // All entries start null, so the cleanup can go over all four sides however far the
    // construction came.
    KV_CURVE* pedge[4] = {};
    KV_CURVE* edge[4] = {};
    bool ok = true;
    // On a surface closed in v side 2 repeats the curve of side 0, and closed in u side 3 repeats
    // side 1. Such a side gets no edge of its own but a twin.
    bool seam[4] = {false, false, srf->formv >= 1, srf->formu >= 1};
    for (int s = 0; s < 4 && ok; ++s) {
        ok = (pedge[s] = side_line(dom, s)) != nullptr;
        if (ok && with_edges) {
            if (seam[s]) {
                double pd[2];
                ok = kv_domain(pedge[s], pd) == 0;
                // Moves the pedge from [a, b] to [-b, -a], so that its parameter is minus that of
                // the partner side. For [0, 2] side 2 runs over [-2, 0] with u = -t, and so meets
                // side 0 at parameter -t.
                if (ok) kv_crv_set_start_t(-pd[1], pedge[s]);
            } else {
                bool failed = false;
                edge[s] = side_curve(srf, s, dom, &failed);
                // A collapsed side returns null without failing: its tedge is still built, with a
                // pedge but no edge.
                ok = !failed;
            }
        }
    }
    KV_TEDGE* te[4] = {};
    for (int s = 0; s < 4 && ok; ++s) {
        const int revedge = with_edges ? (seam[s] ? 1 : 0) : -1;
        // Only sides 2 and 3 can be seams, so s - 2 is a valid index and that tedge already
        // exists.
        KV_TEDGE* twin = seam[s] ? te[s - 2] : nullptr;
        // Passing te[0] as next without a prev appends each tedge before it, which keeps the ring
        // in the order 0, 1, 2, 3.
        te[s] = kv_bld_tedge(s ? te[0] : nullptr, nullptr, nullptr, edge[s], 0.0, revedge, -1, 1,
                             pedge[s], 0.0, twin);
        // The tedge now holds both curves; clearing the entries keeps the cleanup from deleting
        // them a second time.
        if (te[s]) edge[s] = nullptr, pedge[s] = nullptr;
        ok = te[s] != nullptr;
    }
    KV_BOUNDARY* bnd = ok ? kv_bld_boundary(nullptr, nullptr, nullptr, 0, te[0]) : nullptr;
    if (!bnd) {
        // Curves not yet handed over are still in the arrays; the others go with the ring of
        // tedges that starts at te[0].
        for (int s = 0; s < 4; ++s) {
            drop(edge[s]);
            drop(pedge[s]);
        }
        KV_OB* first = te[0];
        kv_free_bld_ring(&first);
        return nullptr;
    }
    kv_bnd_box2d(bnd);
    return bnd;
}
