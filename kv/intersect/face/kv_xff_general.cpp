// kv_xff_general.cpp: the general face-face method (see kv_xff_general.h).
#include "kv/intersect/face/kv_xff_general.h"

#include <algorithm>
#include <cmath>

#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/eval/curve/kv_fn_zeros.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_set_srfd.h"
#include "kv/eval/surface/kv_spt.h"
#include "kv/eval/surface/kv_srf_grid.h"
#include "kv/intersect/face/kv_tedl.h"
#include "kv/intersect/face/kv_xff_util.h"
#include "kv/intersect/ssi/kv_bisp.h"
#include "kv/intersect/ssi/kv_plane_newton.h"
#include "kv/intersect/ssi/kv_sbx.h"
#include "kv/intersect/ssi/kv_srf_pole.h"
#include "kv/intersect/ssi/kv_ssi_bnd.h"
#include "kv/intersect/ssi/kv_ssi_cnor.h"
#include "kv/intersect/ssi/kv_ssi_exbi.h"
#include "kv/intersect/ssi/kv_ssi_fit.h"
#include "kv/intersect/ssi/kv_ssi_link.h"
#include "kv/intersect/ssi/kv_ssi_pseg.h"
#include "kv/intersect/ssi/kv_ssi_recs.h"
#include "kv/intersect/ssi/kv_ssi_resolve.h"
#include "kv/intersect/ssi/kv_xss_drive.h"
#include "kv/intersect/ssi/kv_xss_header.h"
#include "kv/intersect/ssi/kv_xss_recs.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_stream.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/topology/kv_ring.h"
#include "kv/topology/kv_act_fac_pt.h"

namespace {

constexpr int kPlaneXg = 1;  // the plane's surface type

void free_tpts_xg(KV_SSI_TPT* ring)
{
    // The points form a closed ring, so the link back to the head is cut first; the walk then ends
    // on null. A lone point linked to itself works the same way.
    if (!ring) return;
    ring->prev->next = nullptr;
    while (ring) {
        KV_SSI_TPT* n = ring->next;
        kv_free(&ring, sizeof(KV_SSI_TPT));
        ring = n;
    }
}

// Walks q's points first .. last; op returning non-zero stops the walk.
template <class Op> KV_SSI_TPT* walk_xg(const KV_XSS_PSEG* q, Op op)
{
    for (KV_SSI_TPT* p = q->first; p; p = p->next) {
        if (op(p)) return p;
        // The walk ends at q's last point, or before it would go round the ring a second time.
        if (p == q->last || p->next == q->first) break;
    }
    return nullptr;
}

// Runs op over the points of the segments in ring order, passing over segments that hold none. The
// first point for which op is non-zero ends both walks and is returned; an op that answers false
// throughout therefore sees all points, which the nearest-point search in kv_xff_merge_pt relies
// on.
template <class Op> KV_SSI_TPT* walk_all_xg(KV_XSS_HEADER* hdr, Op op)
{
    KV_SSI_TPT* hit = nullptr;
    kv_ring_each(hdr->pseg0, [&](KV_XSS_PSEG* q) {
        if (q->first) hit = walk_xg(q, op);
        return hit ? 1 : 0;
    });
    return hit;
}

int sign_xg(int type) { return type > 0 ? 1 : (type < 0 ? -1 : 0); }

// The patches of A and B a point's owner pair names (null without one).
KV_SNODE* patch_a_xg(const KV_SSI_TPT* p) { return p->owner && p->owner->owner ? p->owner->owner->patch : nullptr; }
KV_SNODE* patch_b_xg(const KV_SSI_TPT* p) { return p->owner ? p->owner->patch : nullptr; }

// Different owner records may name the same two patches, so the patches are compared when the
// owners differ. Two points without any owner also count as one pair.
bool same_pair_xg(const KV_SSI_TPT* p, const KV_SSI_TPT* q)
{
    return p->owner == q->owner ||
           (patch_a_xg(p) && patch_a_xg(p) == patch_a_xg(q) && patch_b_xg(p) == patch_b_xg(q));
}

// The two leaves holding the owner pair's patches.
bool leaves_xg(KV_SSI_WORK* w, const KV_SSI_TPT* p, KV_SBX_NODE** LA, KV_SBX_NODE** LB)
{
    *LA = *LB = nullptr;
    return patch_a_xg(p) && patch_b_xg(p) && kv_sbx_find_leaf(w->treeA, patch_a_xg(p), LA) &&
           kv_sbx_find_leaf(w->treeB, patch_b_xg(p), LB) && (*LA)->patch && (*LB)->patch;
}

// Inserts N after p in q's ring (q's last follows when p was it).
void insert_after_xg(KV_XSS_PSEG* q, KV_SSI_TPT* p, KV_SSI_TPT* N)
{
    N->prev = p;
    N->next = p->next;
    p->next->prev = N;
    p->next = N;
    if (q->last == p) q->last = N;
}

// Finds the segment by the point's address, not its position, so S must be a point linked into one
// of the header's segments.
KV_XSS_PSEG* pseg_of_xg(KV_XSS_HEADER* hdr, const KV_SSI_TPT* S)
{
    KV_XSS_PSEG* found = nullptr;
    kv_ring_each(hdr->pseg0, [&](KV_XSS_PSEG* q) {
        if (q->first && walk_xg(q, [&](KV_SSI_TPT* p) { return p == S; })) found = q;
        return found ? 1 : 0;
    });
    return found;
}

// N's place, direction and parameters written over S; S becomes an end.
void take_over_xg(KV_SSI_TPT* S, const KV_SSI_TPT* N, int s)
{
    // The type becomes -3 for an entry into the faces or +3 for an exit, the marks
    // kv_xff_next_inside_run looks for. S keeps its links, owner, patches and tan, so it stays in
    // its patch pair's run.
    S->type = 3 * s;
    S->V_id = N->V_id;
    for (int k = 0; k < 3; ++k) {
        S->P[k] = N->P[k];
        S->T[k] = N->T[k];
    }
    for (int k = 0; k < 2; ++k) {
        S->sideA.uv[k] = N->sideA.uv[k];
        S->sideA.duv[k] = N->sideA.duv[k];
        S->sideB.uv[k] = N->sideB.uv[k];
        S->sideB.duv[k] = N->sideB.duv[k];
    }
}

// Step 3: the step whose cubic N's normal plane cuts nearest N, within
// max(ftol, chord / 10).  p0 is the step's first point; -1 on the heap.
int on_cubic_xg(KV_XSS_HEADER* hdr, const KV_SSI_TPT* N, double ftol, KV_XSS_PSEG** pq,
                KV_SSI_TPT** p0)
{
    double best = 0;
    bool heap = false;
    *pq = nullptr;
    *p0 = nullptr;
    kv_ring_each(hdr->pseg0, [&](KV_XSS_PSEG* q) {
        if (!q->first) return 0;
        walk_xg(q, [&](KV_SSI_TPT* p) {
            // The last point begins no step; without this test a closed ring would offer a false
            // step from the last point back to the first.
            if (p == q->last || p->next == q->first) return 1;
            const KV_SSI_TPT* r = p->next;
            const double d = kv_v_dist(p->P, r->P, 3);
            // A place held twice, as where two patch pairs meet, gives a step of almost no length
            // whose cubic has no usable shape.
            if (d <= 0.01 * kv_tol_dist) return 0;
            double hits[9];
            const int n = kv_cubic_plane_hits(p->P, p->T, r->P, r->T, N->P, N->T, hits);
            if (n < 0) heap = true;
            // The reach grows with the chord because the cubic strays further from the true curve
            // on a long step: with ftol 0.001 a chord of 2 gives 0.2, while a chord of 0.005
            // leaves 0.001.
            const double reach = std::max(ftol, d / 10);
            for (int i = 0; i < n; ++i) {
                const double e = kv_v_dist(hits + 3 * i, N->P, 3);
                // The best hit is kept across all segments, so a nearer step on a later trace
                // replaces an earlier find.
                if (e <= reach && (!*p0 || e < best)) {
                    best = e;
                    *pq = q;
                    *p0 = p;
                }
            }
            return heap ? 1 : 0;
        });
        return heap ? 1 : 0;
    });
    return heap ? -1 : 0;
}

// Periodic forms (2) of both surfaces read as closed while it lives.
struct ClosedFormsXg {
    // The forms are changed on the shared surfaces themselves, so code that reads these surfaces
    // during the object's life sees 1 in place of 2. The destructor puts the saved values back on
    // every way out of the scope.
    KV_SURFACE* srf[2];
    int32_t keep[2][2];
    ClosedFormsXg(KV_SURFACE* A, KV_SURFACE* B) : srf{A, B}
    {
        for (int k = 0; k < 2; ++k) {
            keep[k][0] = srf[k]->formu;
            keep[k][1] = srf[k]->formv;
            if (srf[k]->formu == 2) srf[k]->formu = 1;
            if (srf[k]->formv == 2) srf[k]->formv = 1;
        }
    }
    ~ClosedFormsXg()
    {
        for (int k = 0; k < 2; ++k) {
            srf[k]->formu = keep[k][0];
            srf[k]->formv = keep[k][1];
        }
    }
    // A copy would write the saved forms back at its own end, while the first object still needs
    // them changed.
    ClosedFormsXg(const ClosedFormsXg&) = delete;
    ClosedFormsXg& operator=(const ClosedFormsXg&) = delete;
};

// A surface-point record on srf, from the first corner for a plane.
struct PointRecXg {
    // The record is set up over this object's own arrays and grid, so the object has to stay in
    // place for as long as rec is in use; copying is deleted for that reason.
    double uv[2] = {0, 0};
    double P[3], Pu[3], Pv[3], N[3];
    KV_SPT_GRID1 g;
    KV_SRFPT rec;
    explicit PointRecXg(KV_SURFACE* srf)
    {
        kv_set_srf_pt_rec(srf, uv, P, Pu, Pv, N, kv_init_spt_d1(&g), nullptr, &rec);
        if (srf->stype == kPlaneXg) kv_srf_corner_pt_rec(&rec);
    }
    PointRecXg(const PointRecXg&) = delete;
    PointRecXg& operator=(const PointRecXg&) = delete;
};

void free_pair_xg(KV_TEDL** a, KV_TEDL** b)
{
    kv_free_tedl(a);
    kv_free_tedl(b);
}

// The cast is unchecked: it holds for edges made by kv_xff_tedl_pair_fit, where the first edge of
// a pair carries the 3D curve. The second one is built without a curve of its own.
KV_CURVE* edge_crv_xg(KV_TEDL* e) { return reinterpret_cast<KV_CURVE*>(e->te->edge); }

// 1 when the segment's curve leaves its point along the seam edge it is
// tied to (a seam the other surface lies on): marching runs across seams,
// never along one; the boundary pieces give that stretch
// (kv_xff_bnd_overlaps).
int seg_along_edge_xg(const KV_TE_SEG* g)
{
    KV_TEDGE* te[2] = {g->teA, g->teB};
    const double t[2] = {g->tA, g->tB};
    for (int k = 0; k < 2; ++k) {
        // A seam is an edge whose twin belongs to the same face. Ordinary edges between two faces
        // are passed over, so a segment along one of those is still merged.
        const bool seam = te[k] && te[k]->twin && kv_te_face(te[k]->twin) == kv_te_face(te[k]);
        KV_OB* crv = seam ? kv_te_edge(te[k]) : nullptr;
        double P[3], T[3];
        if (!crv || kv_eval1_tan(t[k], crv, P, T) < 0) continue;
        // The absolute value lets the segment run either way along the edge.
        if (std::fabs(kv_v_dot(T, g->tan, 3)) >= kv_cos_angle_tol) return 1;
    }
    return 0;
}

}  // namespace

// Sides are numbered 0 for low v, 1 for high u, 2 for high v and 3 for low u, so an even number
// means constant v and an odd one constant u. The argument side picks face A when 0, face B
// otherwise.
int kv_te_seg_box_side(int side, const KV_FPSEG_SET* set, const KV_TE_SEG* seg)
{
    KV_SURFACE* srf = side ? set->faceB->srf : set->faceA->srf;
    const double* uv = side ? seg->uvB : seg->uvA;
    const double* duv = side ? seg->duvB : seg->duvA;
    double ur[2], vr[2];
    kv_srf_domain_uv(srf, ur, vr);
    // A direction running mainly along u means a side of constant v, and the nearer end of the v
    // range decides. With v from 0 to 2, direction (1, 0) and v = 1.9, the distances are 1.9 and
    // 0.1, giving side 2.
    if (std::fabs(duv[0]) > 0.5) return std::fabs(uv[1] - vr[0]) < std::fabs(uv[1] - vr[1]) ? 0 : 2;
    return std::fabs(uv[0] - ur[0]) < std::fabs(uv[0] - ur[1]) ? 3 : 1;
}

// Makes a boundary segment into a marching point, as a ring of one that the caller owns until it
// is merged. The owner stays null from the zeroed allocation. With flips set, the type and all
// directions are negated together, so entry and exit swap along with the sense of travel; the
// position is unchanged.
KV_SSI_TPT* kv_te_seg_to_tpt(const KV_TE_SEG* seg, const KV_FPSEG_SET* set, int flips)
{
    auto* t = static_cast<KV_SSI_TPT*>(kv_alloc_zero(1, sizeof(KV_SSI_TPT)));
    if (!t) return nullptr;
    t->next = t->prev = t;
    const double f = flips ? -1.0 : 1.0;
    t->V_id = seg->V_idA;
    t->tan = seg->side;
    t->type = flips ? -seg->stype : seg->stype;
    for (int k = 0; k < 3; ++k) {
        t->P[k] = seg->pt[k];
        t->T[k] = f * seg->tan[k];
    }
    KV_SURFACE* srf[2] = {set->faceA->srf, set->faceB->srf};
    KV_SSI_TPT_SIDE* sd[2] = {&t->sideA, &t->sideB};
    const double* uv[2] = {seg->uvA, seg->uvB};
    const double* duv[2] = {seg->duvA, seg->duvB};
    for (int s = 0; s < 2; ++s) {
        for (int k = 0; k < 2; ++k) {
            sd[s]->uv[k] = uv[s][k];
            sd[s]->duv[k] = f * duv[s][k];
        }
        // The span search leaves its result in the surface's node, which the next line reads;
        // another search on that surface in between would store the wrong patch.
        kv_srf_find_span(uv[s][0], uv[s][1], srf[s]);
        sd[s]->patch = srf[s]->node;
    }
    return t;
}

// With ends 0 this looks for a point of type -2 to 2 that has N's sign or none; with ends 1, for
// an end already marked with the opposite sign. For N of type 1, the first accepts 0, 1 and 2, the
// second just -3. Place and direction must agree in both cases, so a trace running the other way
// through the same place does not match.
KV_SSI_TPT* kv_xff_find_same_pt(KV_XSS_HEADER* hdr, const KV_SSI_TPT* N, int ends)
{
    const int s = sign_xg(N->type);
    return walk_all_xg(hdr, [&](KV_SSI_TPT* S) {
        const int st = sign_xg(S->type);
        const bool kind = ends ? (std::abs(S->type) == 3 && st == -s)
                               : (std::abs(S->type) <= 2 && (st == s || st == 0));
        return kind && kv_v_dot(S->T, N->T, 3) > 0.99999 && kv_v_dist(S->P, N->P, 3) <= kv_tol_dist;
    });
}

// Cuts the cubic through P0 and P1, with end directions T0 and T1, by the plane through X with
// normal n. Returns the number of points written to hits, three doubles each, or -1 when the root
// finder fails; hits needs room for three points. T0 and T1 should be of unit length, since the
// inner control points lie a third of the chord along them.
int kv_cubic_plane_hits(const double* P0, const double* T0, const double* P1, const double* T1,
                        const double* X, const double* n, double* hits)
{
    const double d = kv_v_dist(P0, P1, 3);
    double Q[4][3];
    for (int k = 0; k < 3; ++k) {
        Q[0][k] = P0[k];
        Q[1][k] = P0[k] + d / 3 * T0[k];
        Q[2][k] = P1[k] - d / 3 * T1[k];
        Q[3][k] = P1[k];
    }
    double c[4], roots[4];
    // Distance from a plane is linear in the point, so the control points' distances are the
    // Bezier coefficients of the distance along the curve. From (0,0,0) to (3,0,0) with both
    // directions along x, a plane at x = 1.5 gives -1.5, -0.5, 0.5, 1.5: the root is t = 0.5 and
    // the hit (1.5, 0, 0).
    for (int i = 0; i < 4; ++i) c[i] = kv_v_difdot(Q[i], X, n, 3);
    // A step's end on the plane up to the rounding of its coordinates (a
    // point of a turned solid) is a root there: the sign it happens to carry
    // would drop the root when the cubic leaves the plane to that side.
    double scale = 0;
    for (int k = 0; k < 3; ++k)
        scale = std::max({scale, std::fabs(P0[k]), std::fabs(P1[k]), std::fabs(X[k])});
    // Just the end coefficients are the distances of points on the curve; the inner two belong to
    // control points and must keep their values.
    for (int i : {0, 3})
        if (std::fabs(c[i]) <= 16 * kv_eps * scale) c[i] = 0;
    int deg = 3;
    const int nr = kv_bez_roots(c, &deg, roots);
    if (nr < 0) return -1;
    for (int r = 0; r < nr; ++r) {
        const double t = roots[r];
        double W[4][3];
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 3; ++k) W[i][k] = Q[i][k];
        // De Casteljau's scheme: three rounds of blending neighbours at t leave the curve point in
        // W[0].
        for (int lvl = 3; lvl > 0; --lvl)
            for (int i = 0; i < lvl; ++i)
                for (int k = 0; k < 3; ++k) W[i][k] = (1 - t) * W[i][k] + t * W[i + 1][k];
        for (int k = 0; k < 3; ++k) hits[3 * r + k] = W[0][k];
    }
    return nr;
}

// Tries four homes for N in turn: a marching point at the same place, an opposite end at the same
// place, the nearest step whose cubic passes close by, and the nearest marching point within
// reach. The order goes from the strictest match to the loosest, so a loose one cannot take N from
// an exact one. On 0, N has been linked in or freed and must not be touched again; on -1 it still
// belongs to the caller.
int kv_xff_merge_pt(KV_SSI_WORK* work, KV_XSS_HEADER* hdr, KV_SSI_TPT* N, double ftol, int* status)
{
    const int s = sign_xg(N->type);
    if (KV_SSI_TPT* S = kv_xff_find_same_pt(hdr, N, 0)) {
        // A segment without a sign is taken as an exit.
        S->type = 3 * (s ? s : 1);
        S->V_id = N->V_id;
        // On a pole the marching's parameter direction is only the pole
        // side's normal (the partials along the side vanish there); the
        // segment's comes from the branch leaving the pole.
        KV_SURFACE* srf[2] = {work ? work->srfA : nullptr, work ? work->srfB : nullptr};
        KV_SSI_TPT_SIDE* sd[2] = {&S->sideA, &S->sideB};
        const KV_SSI_TPT_SIDE* nd[2] = {&N->sideA, &N->sideB};
        for (int k = 0; k < 2; ++k) {
            int flags[4];
            // Away from poles the marching's own direction is kept. Without work there are no
            // surfaces to ask, and nothing is copied.
            if (srf[k] && kv_srf_uv_on_poles(srf[k], sd[k]->uv, flags)) kv_v_copy(nd[k]->duv, sd[k]->duv, 2);
        }
        free_tpts_xg(N);
        return 0;
    }
    if (KV_SSI_TPT* S = kv_xff_find_same_pt(hdr, N, 1)) {
        KV_XSS_PSEG* q = pseg_of_xg(hdr, S);
        // One trace leaves the faces and enters them again at this place, so it needs two points
        // there, with the exit first. An exit N therefore goes before the entry S, and an entry N
        // after the exit S. The other order would join the two runs through the gap between them.
        if (S->type == -3) {
            N->type = 3;
            // N ends the step that comes before S, so it belongs to that step's patch pair; when S
            // is the first point there is no such step, and S's own pair serves.
            N->owner = S == q->first ? S->owner : S->prev->owner;
            N->prev = S->prev;
            N->next = S;
            S->prev->next = N;
            S->prev = N;
            if (q->first == S) q->first = N;
        } else {
            N->type = -3;
            // The mirror case: N begins the step after S and takes the pair of that step's far
            // end.
            N->owner = S == q->last ? S->owner : S->next->owner;
            insert_after_xg(q, S, N);
        }
        return 0;
    }
    KV_XSS_PSEG* q = nullptr;
    KV_SSI_TPT* p0 = nullptr;
    if (on_cubic_xg(hdr, N, ftol, &q, &p0) < 0) {
        *status = KV_BISP_HEAP;
        return -1;
    }
    if (p0) {
        N->type = 3 * s;
        // The step's far end always exists, as on_cubic_xg never returns a segment's last point.
        N->owner = p0->next->owner;
        KV_SBX_NODE* LA = nullptr;
        KV_SBX_NODE* LB = nullptr;
        // The Bezier patches are needed just for the pole step. When the owner names no leaves, N
        // goes in with the values the boundary segment gave it.
        if (leaves_xg(work, N, &LA, &LB)) {
            KV_SURFACE* PA = kv_bisp_get_bez_hom(LA->patch);
            KV_SURFACE* PB = kv_bisp_get_bez_hom(LB->patch);
            if (!PA || !PB) {
                *status = KV_BISP_HEAP;
                N->owner = nullptr;
                return -1;
            }
            int err = 0;
            kv_ssi_pole_step(work->srfA, work->srfB, PA, PB, N, N->owner, ftol, &err);
            // The status is left alone here: kv_xff_merge_bnd answers 2 for the refused point, and
            // kv_xff_general turns that into status 2.
            if (err) {
                N->owner = nullptr;
                return -1;
            }
        }
        insert_after_xg(q, p0, N);
        return 0;
    }
    // Only a point near enough to be the same place may take N's.
    const double reach = std::max(ftol, 10 * kv_tol_dist);
    KV_SSI_TPT* best = nullptr;
    double bd = 0;
    walk_all_xg(hdr, [&](KV_SSI_TPT* S) {
        const int st = sign_xg(S->type);
        // The direction test is looser than in kv_xff_find_same_pt: for unit vectors 0.999 allows
        // about 2.6 degrees, against about 0.26 for 0.99999.
        if (std::abs(S->type) > 2 || (st != s && st != 0) || kv_v_dot(S->T, N->T, 3) <= 0.999) return false;
        const double d = kv_v_dist(S->P, N->P, 3);
        if (d < reach && (!best || d < bd)) {
            best = S;
            bd = d;
        }
        // Answering false keeps the walk going, so the nearest candidate is found and not merely
        // the first.
        return false;
    });
    if (!best) return -1;
    take_over_xg(best, N, s ? s : 1);
    free_tpts_xg(N);
    return 0;
}

// Both points must be properly inside: an answer of 1 or less from kv_act_fac_pt for either face
// gives 0. in_faces_or_seam_xg is the milder test, which also lets boundary points on a seam
// through.
int kv_xff_uv_in_faces(KV_FACE* fA, KV_FACE* fB, const double* uvA, const double* uvB)
{
    for (int k = 0; k < 2; ++k) {
        int code = 0;
        const int c = kv_act_fac_pt(k ? fB : fA, k ? uvB : uvA, kv_tol_dist, &code, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr);
        if (c <= 1) return 0;
    }
    return 1;
}

namespace {

// 1 when (u, v) lies on a side of srf's domain in a direction the surface
// closes in (its seam).
int on_seam_xg(KV_SURFACE* srf, const double* uv)
{
    double r[2][2];
    kv_srf_domain_uv(srf, r[0], r[1]);
    const int form[2] = {srf->formu, srf->formv};
    for (int k = 0; k < 2; ++k) {
        // The tolerance is relative to the parameter range, so it works alike for short and long
        // domains: a range of 1000 allows 1e-6.
        const double e = 1e-9 * (r[k][1] - r[k][0]);
        // Any form above 0 counts as closed, so the answer is the same whether a periodic form
        // reads 2 or has been set to 1 by ClosedFormsXg.
        if (form[k] > 0 && (std::fabs(uv[k] - r[k][0]) <= e || std::fabs(uv[k] - r[k][1]) <= e)) return 1;
    }
    return 0;
}

// 1 when (u, v) on A and on B lie inside both faces, or on a face's
// boundary where it runs along its surface's seam: a trace the marching
// ends on a seam goes on across it, and a seam the other surface touches
// there leaves no boundary crossing to enter or leave by.
int in_faces_or_seam_xg(KV_FACE* fA, KV_FACE* fB, const double* uvA, const double* uvB)
{
    for (int k = 0; k < 2; ++k) {
        KV_FACE* f = k ? fB : fA;
        const double* uv = k ? uvB : uvA;
        int code = 0;
        const int c = kv_act_fac_pt(f, uv, kv_tol_dist, &code, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (c > 1) continue;
        // Each face is judged by itself: a point may be inside A and on B's seam and still pass.
        if ((c == 1 || c == -1 || c == 4) && on_seam_xg(f->srf, uv)) continue;
        return 0;
    }
    return 1;
}

}  // namespace

// Judges a whole trace by one point. That is enough just for a trace with no boundary crossing on
// it, which lies wholly inside or wholly outside; kv_xff_cut_traces checks for crossings before it
// asks.
int kv_xff_trace_inside(const KV_FPSEG_SET* set, const KV_XSS_PSEG* q)
{
    if (!q || !q->first) return 0;
    const int n = kv_ring_count(q->first);
    KV_FACE* fA = set->faceA;
    KV_FACE* fB = set->faceB;
    if (n > 2) {
        const KV_SSI_TPT* m = q->first;
        // The middle point is never an end of the trace, where a boundary or seam would make the
        // answer doubtful: of 3 points it is the second, of 5 the third.
        for (int i = 0; i < n / 2; ++i) m = m->next;
        return kv_xff_uv_in_faces(fA, fB, m->sideA.uv, m->sideB.uv);
    }
    // From here the trace has exactly two points and no inner one, so a point between them is
    // computed on both surfaces.
    if (n < 2) return 0;
    const KV_SSI_TPT* p = q->first;
    const KV_SSI_TPT* r = p->next;
    // The middle plane of the two points; the (u, v) starts halfway.
    double M[3], D[3], uvA[2], uvB[2], dA[4], dB[4], ur[2], vr[2];
    for (int k = 0; k < 3; ++k) {
        M[k] = 0.5 * (p->P[k] + r->P[k]);
        D[k] = r->P[k] - p->P[k];
    }
    // Coinciding points give no direction for the middle plane, and the trace counts as not
    // inside.
    if (!kv_v_unit(D, 3)) return 0;
    for (int k = 0; k < 2; ++k) {
        uvA[k] = 0.5 * (p->sideA.uv[k] + r->sideA.uv[k]);
        uvB[k] = 0.5 * (p->sideB.uv[k] + r->sideB.uv[k]);
    }
    kv_srf_domain_uv(fA->srf, ur, vr);
    // The box is passed as low u, low v, high u, high v, not as two ranges.
    dA[0] = ur[0], dA[1] = vr[0], dA[2] = ur[1], dA[3] = vr[1];
    kv_srf_domain_uv(fB->srf, ur, vr);
    dB[0] = ur[0], dB[1] = vr[0], dB[2] = ur[1], dB[3] = vr[1];
    // The Newton iteration takes the squared tolerance.
    const double tol = 0.01 * kv_tol_dist;
    if (kv_ssx_plane_newton(fA->srf, fB->srf, dA, dB, uvA, uvB, nullptr, nullptr, M, D, nullptr,
                            nullptr, tol * tol) < 1)
        return 0;
    return kv_xff_uv_in_faces(fA, fB, uvA, uvB);
}

// Finds the next stretch from an entry to an exit, both included, starting at from, which must not
// lie beyond q's last point. An exit met before any entry is passed over, and so is a second entry
// before the exit: types 3, -3, 0, -3, 0, 3 give the run from the second point to the sixth. When
// no run is complete both results are null and the answer is 0.
int kv_xff_next_inside_run(const KV_FPSEG_SET* set, const KV_XSS_PSEG* q, KV_SSI_TPT* from,
                           KV_SSI_TPT** entry, KV_SSI_TPT** exit)
{
    *entry = *exit = nullptr;
    // Type -3 or +3, set by merging a boundary segment, always counts. Type -2 or +2 counts just
    // with a non-zero tan and a place in both faces or on a seam, since no boundary segment
    // vouches for it.
    auto marks = [&](const KV_SSI_TPT* p, int s) {
        return p->type == 3 * s ||
               (p->type == 2 * s && p->tan != 0 &&
                in_faces_or_seam_xg(set->faceA, set->faceB, p->sideA.uv, p->sideB.uv));
    };
    for (KV_SSI_TPT* p = from;; p = p->next) {
        if (!*entry && marks(p, -1)) {
            *entry = p;
        } else if (*entry && marks(p, 1)) {
            *exit = p;
            return 1;
        }
        if (p == q->last) break;
    }
    *entry = nullptr;
    return 0;
}

// Replaces the header's segments by the pieces inside both faces. Runs between an entry and an
// exit are taken out of their traces; a trace without any crossing is kept or dropped whole. The
// boundary segments must have been merged before, because their marks are what the cutting goes
// by.
int kv_xff_cut_traces(const KV_FPSEG_SET* set, KV_XSS_HEADER* hdr, int* status)
{
    KV_XSS_PSEG* fresh = nullptr;
    bool ok = true;
    KV_XSS_PSEG* q = hdr->pseg0;
    for (int i = 0, n = kv_ring_count(hdr->pseg0); ok && i < n; ++i, q = q->next) {
        if (!q->first) continue;
        KV_SSI_TPT* f = q->first;
        KV_SSI_TPT* l = q->last;
        // A closed loop starts at an arbitrary place, which may be in the middle of an inside run.
        // Starting at the first entry instead keeps that run whole: types -1, 3, -3, 0, 1 become
        // -3, 0, 0, 3, with the doubled start held once. When the two copies belong to different
        // patch pairs both stay, because the fit for each pair needs its own end point.
        if (f->type == -1 && l->type == 1 && f->tan == 0 && l->tan == 0 && f->V_id == l->V_id) {
            KV_SSI_TPT* e = walk_xg(q, [](KV_SSI_TPT* p) { return p->type == -3; });
            if (e && e != f) {
                // The loop's closing point is its start again: one copy
                // stays inside the run.
                if (l != f && same_pair_xg(l, f) && kv_v_dist(l->P, f->P, 3) <= kv_tol_dist) {
                    KV_SSI_TPT* dup = l;
                    q->last = l->prev;
                    kv_ring_splice<KV_SSI_TPT>(nullptr, dup, dup);
                    kv_free(&dup, sizeof(KV_SSI_TPT));
                    // No section starts there any more: the fit runs
                    // through it as through any inner point.
                    f->type = 0;
                }
                q->first = e;
                q->last = e->prev;
            }
        }
        bool any = false;
        KV_SSI_TPT* cur = q->first;
        while (cur) {
            KV_SSI_TPT* en = nullptr;
            KV_SSI_TPT* ex = nullptr;
            if (!kv_xff_next_inside_run(set, q, cur, &en, &ex)) break;
            any = true;
            // The position and the follower are read before the run is cut out, as the splice
            // changes the links they come from.
            const bool at_end = ex == q->last;
            KV_SSI_TPT* after = ex->next;
            if (en == q->first && at_end) {
                q->first = q->last = nullptr;
            } else {
                // The trace's ends move off the run before it is taken out; otherwise q would
                // point into a ring it no longer owns.
                if (q->first == en) q->first = after;
                if (q->last == ex) q->last = en->prev;
                kv_ring_splice<KV_SSI_TPT>(nullptr, en, ex);
            }
            if (kv_ssi_add_pseg_piece(&fresh, en) != 0) {
                // The run has left q and joined no new segment, so nothing else would free it.
                free_tpts_xg(en);
                ok = false;
                break;
            }
            cur = at_end ? nullptr : after;
        }
        // Once a run has been taken, whatever remains on the trace lies outside and goes with the
        // old list.
        if (!ok || any || !q->first) continue;
        // A crossing without a complete inside run also means the trace is dropped; the
        // single-point test would not be valid for it.
        if (walk_xg(q, [](KV_SSI_TPT* p) { return std::abs(p->type) == 3; })) continue;
        if (!kv_xff_trace_inside(set, q)) continue;
        KV_XSS_PSEG* w = kv_bld_xss_pseg(fresh, q->first, q->last, q->lhsA, q->rhsA, q->lhsB, q->rhsB);
        if (!w) {
            ok = false;
            break;
        }
        if (!fresh) fresh = w;
        // The points now belong to the new segment. Clearing q's ends keeps them from being freed
        // with the old list below.
        q->first = q->last = nullptr;
    }
    // This also runs after a failure: the header then holds the pieces made so far, and the
    // caller's cleanup of the header releases them.
    kv_free_xss_pseg_list(&hdr->pseg0);
    hdr->pseg0 = fresh;
    if (!ok) {
        *status = KV_BISP_HEAP;
        return -1;
    }
    return 0;
}

// Puts the boundary segments into the traces, cuts the traces to the faces, and moves pieces that
// run along a surface's side to the side the face really uses. Returns 0 when done, 1 when a point
// could not be allocated, 2 when a segment found no place on any trace, and 3 when cutting or the
// side step failed.
int kv_xff_merge_bnd(KV_FPSEG_SET* set, KV_XSS_HEADER* hdr, KV_SSI_WORK* work, double ftol,
                     int* status)
{
    // Faces whose orientation flags differ see the intersection run the other way, so the boundary
    // segments are reversed to match the traces.
    const int flips = set->faceA->flipnorm != set->faceB->flipnorm;
    KV_TE_SEG* g = set->segs;
    for (int i = 0, n = kv_ring_count(set->segs); i < n; ++i, g = g->next) {
        const bool along = seg_along_edge_xg(g);
        KV_SSI_TPT* N = kv_te_seg_to_tpt(g, set, flips);
        if (!N) {
            *status = KV_BISP_HEAP;
            return 1;
        }
        // A trace crossing the seam at a grazing angle leaves it along the
        // edge within the angle tolerance: its side point there takes the
        // segment all the same.
        if (along && !kv_xff_find_same_pt(hdr, N, 0)) {
            free_tpts_xg(N);
            continue;
        }
        if (kv_xff_merge_pt(work, hdr, N, ftol, status) != 0) {
            free_tpts_xg(N);
            return 2;
        }
    }
    if (kv_xff_cut_traces(set, hdr, status) != 0 || *status) return 3;
    if (!hdr->pseg0) return 0;
    const int r = kv_ring_each(hdr->pseg0, [&](KV_XSS_PSEG* q) {
        int sA = -1, sB = -1;
        kv_ssi_seg_on_box_side(work->srfA, work->srfB, q, &sA, &sB, status);
        if (*status) return 1;
        if (sA < 0 && sB < 0) return 0;
        double dir[3];
        // The direction is turned back into the boundary segments' own sense, because the search
        // compares it with the segments as they were before kv_te_seg_to_tpt reversed them.
        for (int k = 0; k < 3; ++k) dir[k] = flips ? -q->first->T[k] : q->first->T[k];
        const KV_TE_SEG* e = kv_fpseg_find_end(q->first->V_id, flips ? 1 : -1, dir, set);
        if (!e) return 0;
        const int side[2] = {sA, sB};
        for (int k = 0; k < 2; ++k) {
            if (side[k] < 0) continue;
            const int bs = kv_te_seg_box_side(k, set, e);
            // The two opposite sides of a closed direction are the same place in space, so the
            // trace may sit on the wrong one. It is moved just between sides of the same kind: a
            // trace on 3 goes to 1 if the boundary says 1, but 0 or 2 leaves it where it is.
            if (bs % 2 != side[k] % 2) continue;
            if (kv_ssi_seg_snap_side(work, q, k, bs) != 0) {
                *status = KV_BISP_HEAP;
                return 1;
            }
        }
        return 0;
    });
    return r ? 3 : 0;
}

// Fits one 3D curve and a p-curve on each surface through the points first to last, which must
// share one patch pair, and wraps them as two twin edges. Returns 0 without a status when the fit
// is refused or the patches are not found, so the caller can give up this trace alone.
int kv_xff_tedl_pair_fit(KV_SSI_WORK* work, double ftol, KV_SSI_TPT* first, KV_SSI_TPT* last,
                         KV_TEDL** a, KV_TEDL** b, int* status)
{
    *a = *b = nullptr;
    KV_SBX_NODE* LA = nullptr;
    KV_SBX_NODE* LB = nullptr;
    if (!leaves_xg(work, first, &LA, &LB)) return 0;
    KV_SURFACE* bez[2] = {kv_bisp_get_bez_hom(LA->patch), kv_bisp_get_bez_hom(LB->patch)};
    if (!bez[0] || !bez[1]) {
        *status = KV_BISP_HEAP;
        return 0;
    }
    PointRecXg ra(work->srfA), rb(work->srfB);
    KV_CURVE* c[3] = {nullptr, nullptr, nullptr};
    double e[3] = {0, 0, 0};
    int r = 0;
    // The first pass fits on the surfaces alone; the Bezier patches are brought in for a second
    // try if the first did not succeed. A status ends the loop at once.
    for (int pass = 0; pass < 2 && r != 1 && !*status; ++pass) {
        r = kv_ssi_fit_trace(&ra.rec, &rb.rec, nullptr, nullptr, pass ? bez[0] : nullptr,
                             pass ? bez[1] : nullptr, ftol, nullptr, nullptr, first, last, &c[0],
                             &c[1], &c[2], &e[0], &e[1], &e[2], status);
    }
    if (r != 1 || *status || !c[0] || !c[1] || !c[2]) {
        for (KV_CURVE*& k : c) kv_crv_free(&k);
        return 0;
    }
    // The first edge takes the 3D curve and A's p-curve; the second is built on it as its twin and
    // takes just B's p-curve.
    KV_TEDGE* tA = kv_bld_tedge(nullptr, nullptr, nullptr, reinterpret_cast<KV_OB*>(c[0]), e[0], 0,
                                0, 0, c[1], e[1], nullptr);
    KV_TEDGE* tB = tA ? kv_bld_tedge(nullptr, nullptr, nullptr, nullptr, e[0], 0, 0, 0, c[2], e[2], tA)
                      : nullptr;
    // Curves that an edge has taken over are cleared here, so the cleanup below frees just those
    // still without an owner.
    if (tA) c[0] = c[1] = nullptr;
    if (tB) c[2] = nullptr;
    *a = tB ? kv_bld_tedl(nullptr, nullptr, first->V_id, last->V_id, tA, first->tan, last->tan, 1, -1)
            : nullptr;
    *b = *a ? kv_bld_tedl(nullptr, nullptr, first->V_id, last->V_id, tB, first->tan, last->tan, -1, 1)
            : nullptr;
    if (!*b) {
        // Once the list entry exists it owns tA, and freeing the entry releases the edge too;
        // deleting tA as well would free it twice.
        if (*a) {
            kv_free_tedl(a);
        } else if (tA) {
            KV_OB* o = reinterpret_cast<KV_OB*>(tA);
            kv_delete(&o);
        }
        if (tB) {
            KV_OB* o = reinterpret_cast<KV_OB*>(tB);
            kv_delete(&o);
        }
        for (KV_CURVE*& k : c) kv_crv_free(&k);
        *status = KV_BISP_HEAP;
        return 0;
    }
    return 1;
}

// Appends the pair na, nb to the end of a, b. An empty pair simply takes over the new one. On
// success na and nb are used up; on -1 the caller still has to free them.
int kv_tedl_pair_merge(KV_TEDL** a, KV_TEDL** b, KV_TEDL* na, KV_TEDL* nb)
{
    if (!*a) {
        *a = na;
        *b = nb;
        return 0;
    }
    // The three curves grow in step, since 3D curve and p-curves have to keep matching pieces.
    // Each append must return the same target and leave its source empty.
    KV_CURVE* dst[3] = {edge_crv_xg(*a), (*a)->te->pedge, (*b)->te->pedge};
    KV_CURVE* src[3] = {edge_crv_xg(na), na->te->pedge, nb->te->pedge};
    for (int k = 0; k < 3; ++k)
        if (kv_crv_append(dst[k], src[k]) != dst[k] || src[k]->nbs != 0) return -1;
    KV_TEDGE* A = (*a)->te;
    KV_TEDGE* B = (*b)->te;
    // The joined edge must cover its worst piece, so the larger tolerance wins: 1e-5 and 3e-5 give
    // 3e-5.
    A->e_tol = std::max(A->e_tol, na->te->e_tol);
    B->e_tol = std::max(B->e_tol, nb->te->e_tol);
    A->pe_tol = std::max(A->pe_tol, na->te->pe_tol);
    B->pe_tol = std::max(B->pe_tol, nb->te->pe_tol);
    A->twin = B;
    B->twin = A;
    // The start stays that of the first piece, while the end vertex and end tangency come from the
    // new one.
    for (KV_TEDL* e : {*a, *b}) {
        e->V_id1 = na->V_id1;
        e->ff_tan1 = na->ff_tan1;
    }
    free_pair_xg(&na, &nb);
    return 0;
}

void kv_tedl_pair_join_bs(KV_TEDL* a, KV_TEDL* b)
{
    double d[2];
    KV_OB* K = a->te->edge;
    // The start of the 3D curve's domain is passed for all three curves, so they keep a common
    // parameter start. Without a curve or a domain nothing is joined.
    if (!K || kv_domain(K, d) < 0) return;
    kv_crv_join_bs(d[0], edge_crv_xg(a));
    kv_crv_join_bs(d[0], a->te->pedge);
    kv_crv_join_bs(d[0], b->te->pedge);
}

// Fits the trace piece by piece, one piece for each stretch of points with the same patch pair,
// and joins the pieces into a single edge pair. For pairs X X X Y Z Z it fits points 1 to 3, skips
// the fourth and fits 5 to 6. One refused fit discards the whole trace, since a gap would remain;
// a trace of lone points gives 0 as well.
int kv_xff_tedls_from_pseg(KV_SSI_WORK* work, KV_XSS_PSEG* q, double ftol, KV_TEDL** a,
                           KV_TEDL** b, int* status)
{
    *a = *b = nullptr;
    if (!q->first) return 0;
    bool ok = false;
    for (KV_SSI_TPT* p = q->first;;) {
        KV_SSI_TPT* end = p;
        while (end != q->last && same_pair_xg(end->next, p)) end = end->next;
        if (end != p) {
            KV_TEDL* na = nullptr;
            KV_TEDL* nb = nullptr;
            ok = kv_xff_tedl_pair_fit(work, ftol, p, end, &na, &nb, status) == 1;
            if (ok && kv_tedl_pair_merge(a, b, na, nb) != 0) {
                // After a failed merge the new piece belongs to neither side, so it is freed here;
                // the pieces joined before are freed at the end.
                free_pair_xg(&na, &nb);
                *status = KV_BISP_HEAP;
                ok = false;
            }
            if (!ok) break;
        }
        // A lone point between patch pairs adds nothing: go past it.
        if (end == q->last || end->next == q->first || *status) break;
        p = end->next;
    }
    if (!ok || *status) {
        free_pair_xg(a, b);
        return 0;
    }
    return 1;
}

// Turns the cut traces into edges, adding one to each ring per trace, and returns how many were
// made. A refused trace is left out and the others go on; a status stops the loop.
int kv_xff_tedls_from_traces(KV_FACE* fA, KV_FACE* fB, KV_SSI_WORK* work, KV_XSS_HEADER* hdr,
                             KV_TEDL** ringA, KV_TEDL** ringB, int* status)
{
    if (!hdr->pseg0) return 0;
    kv_free_xss_cseg_list(&hdr->cseg0);
    // Must outlive the fitting and the joining below, both of which are to see the periodic forms
    // as closed.
    ClosedFormsXg forms(fA->srf, fB->srf);
    int count = 0;
    const int r = kv_ring_each(hdr->pseg0, [&](KV_XSS_PSEG* q) {
        KV_TEDL* a = nullptr;
        KV_TEDL* b = nullptr;
        if (kv_xff_tedls_from_pseg(work, q, hdr->ftol, &a, &b, status)) {
            kv_tedl_ring_join(a, ringA);
            kv_tedl_ring_join(b, ringB);
            ++count;
        }
        return *status ? 1 : 0;
    });
    if (r) return count;
    if (!count) {
        kv_free_tedl_list(ringA);
        kv_free_tedl_list(ringB);
        *ringA = *ringB = nullptr;
        return 0;
    }
    // Both rings received their entries in pairs and in the same order, so walking them together
    // keeps each edge with its twin. The count above 0 ensures there is a first pair.
    KV_TEDL* a = *ringA;
    KV_TEDL* b = *ringB;
    do {
        kv_tedl_pair_join_bs(a, b);
        a = a->next;
        b = b->next;
    } while (a != *ringA);
    return count;
}

// Marches the intersection of the two surfaces, then trims it to the faces. The rings come back
// empty when the surfaces' boxes do not meet, which is no error; failures are told through status
// alone.
void kv_xff_general(int* vctr, KV_FPSEG_SET* set, double ftol, KV_TEDL** ringA, KV_TEDL** ringB,
                    int* status)
{
    *ringA = *ringB = nullptr;
    KV_SURFACE* A = set->faceA->srf;
    KV_SURFACE* B = set->faceB->srf;
    if (!kv_xss_box_test(A, B, ftol)) return;
    KV_XSS_3D_HEADER* h3 = kv_bld_xss3d(A, B, nullptr, nullptr, nullptr, ftol);
    if (!h3) {
        *status = KV_BISP_HEAP;
        return;
    }
    const double eps = std::max(ftol, kv_tol_dist);
    KV_SSI_WORK work;
    KV_XSS_HEADER hdr;
    kv_ssi_setup(h3, eps, &work, &hdr);
    int32_t* counter = vctr;
    // The stages build on the work and header filled by the ones before, so their order is fixed.
    // Keeping them in a lambda lets any stage return early and still reach the cleanup after the
    // call.
    auto run = [&]() {
        kv_ssi_seeds(A, B, nullptr, ftol, &work.treeA, &work.treeB, status);
        if (*status) return;
        if (!work.treeA || !work.treeB) {
            kv_printf("error in tree prep\n");
            return;
        }
        kv_ssi_get(&work, ftol, status);
        // Freed before the status is tested, so the stack is released on failure too.
        kv_free_ssi_stack(&work.stack);
        if (*status) return;
        kv_ssi_cnor(&work, &hdr, ftol, counter, status);
        if (*status) return;
        kv_ssi_exbi(&work, ftol, counter, status);
        if (*status) return;
        kv_ssi_resolve(&work, &hdr, ftol, counter, status);
        if (*status) return;
        if (const int m = kv_xff_merge_bnd(set, &hdr, &work, ftol, status); m != 0) {
            // A boundary segment without a place on any trace means the marching missed a branch
            // or went astray, so the result is refused instead of returned incomplete.
            if (m == 2 && !*status) *status = 2;
            return;
        }
        kv_xff_tedls_from_traces(set->faceA, set->faceB, &work, &hdr, ringA, ringB, status);
    };
    run();
    // The header and the work were set up from h3, so h3 is freed last.
    kv_free_xss_lists(&hdr);
    kv_free_ssi_work(&work);
    kv_free_xss3d(&h3);
}
