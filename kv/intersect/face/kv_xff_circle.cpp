// kv_xff_circle.cpp: circle edges of analytic face pairs.
#include "kv/intersect/face/kv_xff_circle.h"

#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/eval/locate/kv_bez_patch_uv.h"
#include "kv/eval/locate/kv_pt_on_srf.h"
#include "kv/eval/locate/kv_pt_to_srf.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/intersect/analytic/kv_anl_rel.h"
#include "kv/intersect/analytic/kv_xss_circle.h"
#include "kv/intersect/face/kv_tedl.h"
#include "kv/intersect/face/kv_xff_tools.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/curve/kv_bs_join.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/topology/kv_ring.h"
#include "kv/topology/kv_pt_class.h"

namespace {

constexpr double kTwoPiXffCircle = 6.283185307179586476925286766559;

// Null is accepted. The pointer comes in by value, so the caller's own variable still holds the
// old address afterwards and must be cleared or dropped there.
void xff_circle_free_ob(KV_OB* ob)
{
    if (ob) kv_delete(&ob);
}

// Distinct knots of a spline's domain, ascending.
std::vector<double> xff_circle_knots(KV_SPLINE* bs)
{
    std::vector<double> k;
    // The end test comes after the push, so the knot of noden is taken too. Nodes that repeat a
    // parameter add nothing: 0, 0, 1, 1, 2 gives 0, 1, 2.
    for (KV_NODE* nd = bs->node0;; nd = nd->next) {
        if (k.empty() || *nd->t > k.back()) k.push_back(*nd->t);
        if (nd == bs->noden) break;
    }
    return k;
}

// The patch interval of one direction holding w, 1e-10 inside it.
bool xff_circle_patch_1d(KV_CPOINT* br, double w, double* lo, double* hi, bool strict)
{
    // Intervals are half-open except the last one, which also takes its upper end. With breaks 0,
    // 1, 2 the value 1 falls in [1, 2] and so does 2. A value outside the breaks, or a list of
    // fewer than two, gives false.
    for (KV_CPOINT* p = br; p && p->next; p = p->next) {
        const double a = p->P[0], b = p->next->P[0];
        const bool last = !p->next->next;
        if (w >= a && (w < b || (last && w <= b))) {
            *lo = a;
            *hi = b;
            // lo and hi are already written when a strict test fails here, so the caller has to go
            // by the return value and not by the box.
            return !strict || (w - a > 1e-10 && b - w > 1e-10);
        }
    }
    return false;
}

}  // namespace

int kv_span_in_one_patch(KV_SPLINE* span, KV_SURFACE* srf, double* box)
{
    double d[2];
    if (!span || !srf || !box || kv_domain(span, d) != 0) return 0;
    KV_CPOINT* bu = kv_srf_u_breaks(srf);
    KV_CPOINT* bv = bu ? kv_srf_v_breaks(srf) : nullptr;
    // A missing break list in either direction is reported as a heap failure, and the u list may
    // already exist by then and has to be released.
    if (!bv) {
        if (bu) kv_cpt_list_free(&bu, 1);
        return -1;
    }
    int found = 0;
    // On a domain [0, 1] the points tried are 0.25 and 0.75. The first is refused when it lies on
    // a patch border, where either neighbour could claim it. The second is taken even there, so a
    // span that runs along a border still gets a patch.
    for (int pass = 0; pass < 2 && !found; ++pass) {
        const double t = d[0] + (pass == 0 ? 0.25 : 0.75) * (d[1] - d[0]);
        double X[3], u = 0, v = 0;
        int st = 0;
        // Leaving the loop here keeps found at 0, and the break lists are still freed below.
        if (kv_eval1_0(t, span, X) < 0) break;
        kv_pt_on_srf(srf, X, &u, &v, kv_tol_dist, &st);
        if (st) break;
        const bool strict = pass == 0;
        const bool iu = xff_circle_patch_1d(bu, u, &box[0], &box[2], strict);
        const bool iv = xff_circle_patch_1d(bv, v, &box[1], &box[3], strict);
        // The box counts only when both directions found an interval; after a 0 it may be partly
        // filled.
        found = iu && iv ? 1 : 0;
    }
    if (bu) kv_cpt_list_free(&bu, 1);
    if (bv) kv_cpt_list_free(&bv, 1);
    return found;
}

KV_CURVE* kv_pcrv_by_patches(KV_CURVE* crv, KV_SURFACE* srf, double tol, int* err)
{
    if (!crv || !crv->bs0 || !srf) {
        if (err) *err = -1;
        return nullptr;
    }
    KV_SPLINE* out = nullptr;
    int e = 0;
    // The splines of a curve form a ring, so the outer loop stops when it is back at bs0. The
    // error word e is 0 while things go well, positive for the heap and negative for a span that
    // could not be placed, and any value but 0 ends both loops.
    KV_SPLINE* bs = crv->bs0;
    do {
        const std::vector<double> k = xff_circle_knots(bs);
        for (size_t i = 0; i + 1 < k.size() && !e; ++i) {
            // A spline of one span is copied whole; otherwise each pair of neighbouring knots cuts
            // out one span. Either way span is a separate object that is freed before the next
            // one.
            KV_SPLINE* span = k.size() == 2 ? kv_bs_copy(bs, nullptr, nullptr) : kv_bs_sub(k[i], k[i + 1], bs);
            if (!span) {
                e = 1;
                break;
            }
            double box[4];
            KV_SPLINE* piece = nullptr;
            const int in = kv_span_in_one_patch(span, srf, box);
            // Translates the patch search's codes: -1 (heap) becomes 1, and 0 (no patch) becomes
            // -1.
            if (in <= 0)
                e = in < 0 ? 1 : -1;
            else
                piece = kv_bez_to_patch_uv(span, srf, box, tol, &e);
            xff_circle_free_ob(span);
            if (!piece) {
                if (!e) e = -1;
                break;
            }
            // The first piece becomes the result and later ones are joined to its end, so the
            // spans must come in ascending order. After a successful join the piece is no longer
            // freed here; after a failed one it is.
            if (!out) {
                out = piece;
            } else if (kv_bs_join(out, &piece) < 0) {
                xff_circle_free_ob(piece);
                e = -1;
            }
        }
        bs = bs->next;
    } while (!e && bs != crv->bs0);
    // The new curve takes over out. When no curve results, out is still owned here and is freed,
    // and a failure without a code of its own is reported as 1.
    KV_CURVE* res = !e && out ? kv_crv_from_bs(out) : nullptr;
    if (!res) {
        xff_circle_free_ob(out);
        if (!e) e = 1;
        if (err) *err = e;
    }
    return res;
}

KV_CURVE* kv_sph_pcrv(KV_SURFACE* srf, KV_CURVE* arc, int iso, const double* uv0,
                      const double* uv1, const double* duv, double tol, int* err)
{
    // The straight line needs a single spline and both ends. Everything else goes patch by patch,
    // including a null arc, which kv_pcrv_by_patches rejects with -1.
    if (!iso || !uv0 || !uv1 || !duv || !arc || !arc->bs0 || arc->nbs != 1)
        return kv_pcrv_by_patches(arc, srf, tol, err);
    double d2[2];
    kv_v_diff(uv1, uv0, d2, 2);
    // Ends that coincide in (u, v) give the line no direction. Written as a negated test, it also
    // sends a NaN to the patch method.
    if (!(kv_v_len2(d2, 2) > 1e-20)) return kv_pcrv_by_patches(arc, srf, tol, err);
    const std::vector<double> k = xff_circle_knots(arc->bs0);
    const double t0 = k.front(), t1 = k.back();
    // c is the coordinate that runs along the arc, 0 for u and 1 for v. Only this one is corrected
    // at the nodes; the other keeps its value on the straight line.
    const int c = std::fabs(duv[0]) >= std::fabs(duv[1]) ? 0 : 1;
    double dom[4];
    if (kv_domain(srf, dom) != 0) {
        if (err) *err = -1;
        return nullptr;
    }
    const double per = dom[c + 2] - dom[c];
    const bool closed = (c == 0 ? srf->formu : srf->formv) != 0;
    // The nodes of the line, each interior one moved onto the arc.
    std::vector<double> P(2 * k.size());
    for (size_t i = 0; i < k.size(); ++i) {
        // The share of the arc's domain covered at this knot: on a domain [0, 2] the knot 0.5
        // gives 0.25, so the first guess is a quarter of the way from uv0 to uv1.
        const double s = (k[i] - t0) / (t1 - t0);
        for (int j = 0; j < 2; ++j) P[2 * i + j] = uv0[j] + s * d2[j];
        // The two end nodes keep the given (u, v) exactly, so the p-curve starts and stops on the
        // records. Interior nodes are moved because equal steps in the arc's parameter need not be
        // equal steps in u or v.
        if (i == 0 || i + 1 == k.size()) continue;
        double X[3], u = 0, v = 0;
        int st = 0;
        if (kv_eval1_0(k[i], arc->bs0, X) < 0) {
            if (err) *err = -1;
            return nullptr;
        }
        kv_pt_on_srf(srf, X, &u, &v, kv_tol_dist, &st);
        if (st) {
            if (err) *err = st;
            return nullptr;
        }
        double w = c == 0 ? u : v;
        // The inversion may answer from the other side of the seam. With a period of 1, a line
        // node at 1.1 and an inverted value of 0.12, the gap 0.98 exceeds 0.5 and w becomes 1.12.
        // Without this the p-curve would jump back by a period between two nodes.
        if (closed && per > 0) {
            // The representative nearest the line, across the seam.
            while (w - P[2 * i + c] > 0.5 * per) w -= per;
            while (P[2 * i + c] - w > 0.5 * per) w += per;
        }
        P[2 * i + c] = w;
    }
    KV_SPLINE* out = nullptr;
    for (size_t i = 0; i + 1 < k.size(); ++i) {
        // Each segment runs over its own knot interval, so the p-curve has the same parameter as
        // the arc at each knot.
        KV_SPLINE* seg = kv_bs_line_t(k[i], k[i + 1], &P[2 * i], &P[2 * i + 2], 2);
        if (!seg) {
            xff_circle_free_ob(out);
            if (err) *err = 1;
            return nullptr;
        }
        if (!out)
            out = seg;
        else
            kv_bs_join(out, &seg);
    }
    KV_CURVE* res = kv_crv_from_bs(out);
    if (!res) {
        xff_circle_free_ob(out);
        if (err) *err = 1;
    }
    return res;
}

int kv_xff_on_curve_angle(const KV_TE_SEG* rec, const double* c, const double* x,
                          const double* y, const double* N, double m, double sinA, double* ang)
{
    if (!rec) return 0;
    double w[3];
    kv_v_diff(rec->pt, c, w, 3);
    if (std::fabs(kv_v_dot(w, N, 3)) > m) return 0;
    if (std::fabs(kv_v_dot(rec->tan, N, 3)) > sinA) return 0;
    // Near the centre the direction of w means nothing, so such a record has no angle.
    if (!(kv_v_len(w, 3) > m)) return 0;
    double a = std::atan2(kv_v_dot(w, y, 3), kv_v_dot(w, x, 3));
    // atan2 answers in (-pi, pi]. A point on the negative y axis gives -pi/2 and becomes 3 pi/2,
    // about 4.712.
    if (a < 0) a += kTwoPiXffCircle;
    // A tiny negative angle such as -1e-17 rounds to exactly 2 pi when the turn is added; folding
    // it to 0 keeps the range half-open.
    if (a >= kTwoPiXffCircle) a = 0;
    if (ang) *ang = a;
    return 1;
}

KV_TE_SEG* kv_xff_exit_partner(const KV_TE_SEG* entry, const double* c, const double* x,
                               const double* y, const double* N, double m, double sinA,
                               KV_FPSEG_SET* set, double* ang)
{
    if (!entry || !set) return nullptr;
    KV_TE_SEG* best = nullptr;
    double best_a = 0;
    // Angles are measured from x, so the result is a turn from the entry only if x points from c
    // to the entry, as xff_circle_pair sets it up.
    kv_ring_each(set->segs, [&](KV_TE_SEG* g) {
        double a = 0;
        if (g == entry || g->stype <= 0 || !kv_xff_on_curve_angle(g, c, x, y, N, m, sinA, &a))
            return 0;
        // An exit at the entry's own vertex has an angle near 0 or just under a full turn,
        // depending on rounding. Setting it to 2 pi makes it the last choice, so any exit met
        // earlier on the way wins.
        if (g->V_idA == entry->V_idA) a = kTwoPiXffCircle;
        // An exit at angle 0 with another vertex id is passed over, since it would give an edge
        // without length. Of exits at 1.2 and 3.0 the one at 1.2 is kept.
        if (a > 0 && (!best || a < best_a)) {
            best = g;
            best_a = a;
        }
        return 0;
    });
    if (best && ang) *ang = best_a;
    return best;
}

namespace {

// The share of the cut's tolerance a fitted p-curve of an arc may use.
constexpr double kXffPcFitShare = 0.1;

// How the p-curve of a circle edge is made on one face.
enum XffCirclePc {
    // The values are tied to the header's enum because kv_xff_conic_edges casts its plain int
    // arguments to this type.
    kXffPcSphere = KV_XFF_PC_SPHERE,
    kXffPcLine = KV_XFF_PC_LINE,
    kXffPcPlane = KV_XFF_PC_PLANE,
    kXffPcPatches = KV_XFF_PC_PATCHES
};

// The state shared by the steps that build edges for one face pair. Entries with two elements are
// indexed by side, 0 for face A and 1 for face B. The rings and the error word belong to the
// caller, and err may be null.
struct XffCircleJob {
    KV_FPSEG_SET* set;
    double ftol;
    KV_TEDL** ringA;
    KV_TEDL** ringB;
    int* err;
    // Centre, normal and radius. The sign of N matters: edges are swept about it by the right-hand
    // rule.
    double c[3], N[3], rad;
    // Parameters of the break points for kv_crv_circle_split. The handler that filled the list
    // frees it; the destructor does not.
    KV_CP_LIST* breaks;
    XffCirclePc pc[2];
    int iso[2];
    int lhsA, rhsA, lhsB, rhsB;
    KV_XFF_CONIC_FN make;  // the 3-D curve of an edge; null: the circle
    void* make_data;
};

// The exact image of a 3-D curve in a PLANE surface's parameters.
KV_CURVE* xff_circle_plane_pcrv(KV_SURFACE* srf, KV_CURVE* crv, int* err)
{
    double dom[4], P[3];
    KV_PLANE_UV_CTX ctx{};
    ctx.srf = srf;
    // A plane's partial derivatives are the same everywhere, so those taken at the corner of the
    // domain serve for the whole image. Curves of more than one spline are refused.
    if (kv_domain(srf, dom) != 0 || kv_eval_srf_d1(dom[0], dom[1], srf, P, ctx.T1, ctx.T2) < 0 ||
        crv->nbs != 1) {
        if (err) *err = -1;
        return nullptr;
    }
    int e = 0;
    KV_SPLINE* bs = kv_pcrv_on_plane(crv->bs0, &ctx, &e);
    if (!bs) {
        if (err) *err = e ? e : 1;
        return nullptr;
    }
    KV_CURVE* c = kv_crv_from_bs(bs);
    if (!c) {
        xff_circle_free_ob(bs);
        if (err) *err = 1;
    }
    return c;
}

// The (u, v) direction of a record on a side along the edge's direction D.
void xff_circle_rec_dir(const KV_TE_SEG* r, int side, const double* D, double* duv)
{
    // A record's tangent may run against the arc. Its (u, v) direction is then reversed too, so
    // that both describe the arc's own sense.
    const double s = kv_v_dot(D, r->tan, 3) < 0 ? -1.0 : 1.0;
    kv_v_scale(s, side == 0 ? r->duvA : r->duvB, duv, 2);
}

// The p-curve of the arc on one side; *pe its tolerance.  Null with *e set
// by a service error, or with *e 0 when it could not be made.
KV_CURVE* xff_circle_side_pcrv(XffCircleJob* j, int side, KV_CURVE* arc, const KV_TE_SEG* E,
                               const KV_TE_SEG* F, double* pe, int* e)
{
    KV_SURFACE* srf = side == 0 ? j->set->faceA->srf : j->set->faceB->srf;
    double d[2];
    kv_domain(arc, d);
    double uv0[2], uv1[2], du0[2] = {0, 0}, du1[2] = {0, 0};
    if (E && F) {
        double X[3], T0[3], T1[3];
        kv_eval1_1(d[0], arc, X, T0);
        kv_eval1_1(d[1], arc, X, T1);
        kv_v_copy(side == 0 ? E->uvA : E->uvB, uv0, 2);
        kv_v_copy(side == 0 ? F->uvA : F->uvB, uv1, 2);
        xff_circle_rec_dir(E, side, T0, du0);
        xff_circle_rec_dir(F, side, T1, du1);
        // This has to come before a line is drawn between the ends. With a period of 1, ends at u
        // 0.9 and 0.1 on either side of the seam would otherwise be joined by a line back through
        // the whole domain.
        kv_srf_wrap_uv_seam(srf, uv0, du0, uv1, du1);
    }
    int se = 0;
    KV_CURVE* pc = nullptr;
    *pe = j->ftol;
    // The p-curve bounds the trimmed face: fitted only to the cut's
    // tolerance it moves areas and volumes by up to that tolerance times
    // the cut's length.  The arc is exact, so a tighter fit is cheap.
    const double fit = kXffPcFitShare * j->ftol;
    switch (j->pc[side]) {
    case kXffPcSphere:
        // For a full circle there are no records, the iso argument is 0 and kv_sph_pcrv goes by
        // patches without reading uv0 and uv1.
        pc = kv_sph_pcrv(srf, arc, j->iso[side] && E && F, uv0, uv1, du0, fit, &se);
        if (j->iso[side] && E && F) *pe = 0;
        break;
    case kXffPcLine: {
        double dd[2];
        kv_v_diff(uv1, uv0, dd, 2);
        if (E && F && kv_v_len2(dd, 2) > 1e-20) {
            pc = kv_crv_line_t(d[0], d[1], uv0, uv1, 2);
            if (!pc) se = 1;
            *pe = 0;
        } else {
            pc = kv_pcrv_by_patches(arc, srf, fit, &se);
        }
        break;
    }
    case kXffPcPlane:
        pc = xff_circle_plane_pcrv(srf, arc, &se);
        *pe = 0;
        break;
    case kXffPcPatches:
        pc = kv_pcrv_by_patches(arc, srf, fit, &se);
        break;
    }
    // A failed inversion only drops the edge; the heap is an error.
    *e = se > 0 ? se : 0;
    return pc;
}

KV_TEDL* xff_circle_append(KV_TEDL** ring, int id0, int id1, KV_TEDGE* te, int ft0, int ft1,
                           int lhs, int rhs)
{
    KV_TEDL* head = *ring;
    // The new element goes between the last one and the head, which puts it at the end of the
    // ring. The caller's head pointer changes only when the ring was empty.
    KV_TEDL* e = kv_bld_tedl(head, head ? head->prev : nullptr, id0, id1, te, ft0, ft1, lhs, rhs);
    if (e && !head) *ring = e;
    return e;
}

// The edge from start about N through sweep, between records E and F (or
// a full circle of one fresh id when both are null).  1 built, 0 skipped,
// -1 an error (*j->err set).
int xff_circle_edge(XffCircleJob* j, const double* start, const KV_TE_SEG* E, const KV_TE_SEG* F,
                    double sweep, int id0, int id1)
{
    int me = 0;
    KV_CURVE* arc = j->make ? j->make(E, F, sweep, j->make_data, &me)
                            : kv_crv_circle_split(j->c, j->N, j->rad, start, sweep, j->breaks);
    if (!arc) {
        // A circle of some size that still could not be made lost its
        // memory: that is an error, not an edge to skip.
        if (me || (!j->make && j->rad >= kv_tol_dist && j->rad * sweep > kv_tol_dist)) {
            if (j->err) *j->err = me ? me : 1;
            return -1;
        }
        return 0;
    }
    double peA = 0, peB = 0;
    int e = 0;
    KV_CURVE* pA = xff_circle_side_pcrv(j, 0, arc, E, F, &peA, &e);
    // Side B is tried only after side A worked, as an edge needs both p-curves.
    KV_CURVE* pB = pA ? xff_circle_side_pcrv(j, 1, arc, E, F, &peB, &e) : nullptr;
    // Frees whatever the locals still hold at the time of the call. Code 0 means the edge is
    // skipped, any other code is stored and returned as -1.
    auto fail = [&](int code) {
        xff_circle_free_ob(arc);
        xff_circle_free_ob(pA);
        xff_circle_free_ob(pB);
        if (code && j->err) *j->err = code;
        return code ? -1 : 0;
    };
    if (!pA || !pB) return fail(e);
    KV_TEDGE* tA = kv_bld_tedge(nullptr, nullptr, nullptr, arc, 0.0, 0, 0, 0, pA, peA, nullptr);
    if (!tA) return fail(1);
    // tA now holds the arc and its p-curve. Clearing the locals keeps a later fail from deleting
    // them a second time.
    arc = nullptr;
    pA = nullptr;
    // The twin on face B carries no 3-D curve of its own; it is linked to tA, which has it.
    KV_TEDGE* tB = kv_bld_tedge(nullptr, nullptr, nullptr, nullptr, 0.0, 0, 0, 0, pB, peB, tA);
    if (!tB) {
        xff_circle_free_ob(tA);
        return fail(1);
    }
    pB = nullptr;
    const int ft0 = E ? E->side : 0, ft1 = F ? F->side : 0;
    KV_TEDL* lA = xff_circle_append(j->ringA, id0, id1, tA, ft0, ft1, j->lhsA, j->rhsA);
    KV_TEDL* lB = lA ? xff_circle_append(j->ringB, id0, id1, tB, ft0, ft1, j->lhsB, j->rhsB) : nullptr;
    if (!lB) {
        xff_circle_free_ob(tB);
        if (lA) {
            // lA is the head only if the ring was empty before this edge, so the ring goes back to
            // empty. Otherwise the earlier entries stay as they were.
            if (*j->ringA == lA) *j->ringA = nullptr;
            kv_free_tedl(&lA);
        } else {
            xff_circle_free_ob(tA);
        }
        return fail(1);
    }
    return 1;
}

// Pairs the entries of the set along the circle (the job's centre and
// normal) into edges; with one entry only when only is set.  -1 on an
// error, else 0.
int xff_circle_pair(XffCircleJob* j, const KV_TE_SEG* only)
{
    int rc = 0;
    kv_ring_each(j->set->segs, [&](KV_TE_SEG* E) {
        if (E->stype >= 0 || (only && E != only)) return 0;
        double x[3], y[3];
        kv_v_diff(E->pt, j->c, x, 3);
        // A record at the centre stops the pairing of the ring.
        if (!(kv_v_len(x, 3) > kv_tol_dist)) return 1;
        // The x axis points at the entry, which puts the entry at angle 0 and makes the exit's
        // angle the sweep of the edge. With N (0, 0, 1) and x (1, 0, 0), y is (0, 1, 0), so angles
        // grow counterclockwise about N.
        kv_v_unit(x, 3);
        kv_v_cross(j->N, x, y);
        const double m = kv_xff_seg_tol(E);
        double a = 0;
        // The entry must itself lie on this circle with its tangent in the plane; the angle found
        // here is overwritten by the exit's.
        if (!kv_xff_on_curve_angle(E, j->c, x, y, j->N, m, kv_sin_angle_tol, &a)) return 0;
        KV_TE_SEG* F = kv_xff_exit_partner(E, j->c, x, y, j->N, m, kv_sin_angle_tol, j->set, &a);
        if (!F) return 0;
        // A skipped edge returns 0 and the walk goes on to the next entry; only an error stops it.
        if (xff_circle_edge(j, E->pt, E, F, a, E->V_idA, F->V_idA) < 0) {
            rc = -1;
            return 1;
        }
        return 0;
    });
    return rc;
}

// N turned so that ((X0 - c) x T0) . N > 0 for the set's first record.
void xff_circle_orient(XffCircleJob* j)
{
    // The set must have records, which the callers check first. Example: with X0 - c (1, 0, 0) and
    // T0 (0, -1, 0) the cross product is (0, 0, -1), so N (0, 0, 1) is turned to (0, 0, -1).
    const KV_TE_SEG* r = j->set->segs;
    double w[3], k[3];
    kv_v_diff(r->pt, j->c, w, 3);
    kv_v_cross(w, r->tan, k);
    if (kv_v_dot(k, j->N, 3) < 0) kv_v_neg(j->N, j->N, 3);
}

// 1 when X lies on the face's surface within the distance tolerance and
// inside the face; 0 otherwise; -1 with *err set on a service error.
int xff_circle_in_face(KV_FACE* f, const double* X, int* err)
{
    double u = 0, v = 0;
    int st = 0;
    const int on = kv_pt_on_srf(f->srf, X, &u, &v, kv_tol_dist, &st);
    if (st) {
        if (err) *err = st;
        return -1;
    }
    if (!on) return 0;
    int flag = 0;
    return kv_face_pt_class(f, u, v, &flag) == 1 ? 1 : 0;
}

// The closed circle without records: one edge of a fresh id when its start
// point lies in both faces.  -1 on an error, else 0.
int xff_circle_full(XffCircleJob* j, int* vctr)
{
    double w[3], u[3], x[3], S[3];
    kv_v_perp_frame(j->N, w, u, x);
    // Without crossing records the circle meets no face boundary, so one point of it decides for
    // the whole. That point is c + rad u: centre (1, 0, 0), radius 2 and u (0, 1, 0) give (1, 2,
    // 0).
    kv_v_add_scaled(j->c, j->rad, u, S, 3);
    const int a = xff_circle_in_face(j->set->faceA, S, j->err);
    if (a <= 0) return a;
    const int b = xff_circle_in_face(j->set->faceB, S, j->err);
    if (b <= 0) return b;
    // Start and end share the id, which closes the edge on itself. The caller's counter is raised
    // before use.
    const int id = vctr ? ++*vctr : 0;
    return xff_circle_edge(j, S, nullptr, nullptr, kTwoPiXffCircle, id, id) < 0 ? -1 : 0;
}

// Resets the whole job, so it has to run before centre, normal, radius or p-curve kinds are filled
// in. A null make then selects the circle, and iso starts at 0 on both sides.
void xff_circle_job_init(XffCircleJob* j, KV_FPSEG_SET* set, double ftol, KV_TEDL** ringA,
                         KV_TEDL** ringB, int* err)
{
    *j = XffCircleJob{};
    j->set = set;
    j->ftol = ftol;
    j->ringA = ringA;
    j->ringB = ringB;
    j->err = err;
    j->lhsA = 1;
    j->rhsA = -1;
    j->lhsB = -1;
    j->rhsB = 1;
}

bool xff_circle_args(KV_FPSEG_SET* set, KV_TEDL** ringA, KV_TEDL** ringB)
{
    return set && set->faceA && set->faceB && set->faceA->srf && set->faceB->srf && ringA && ringB;
}

// Break points of the circle on a surface into the job's list; false with
// *err set on a failure.
bool xff_circle_breaks(XffCircleJob* j, KV_SURFACE* srf)
{
    int e = 0;
    // Centre, normal and radius must be set by now. Called for two surfaces in turn, it gathers
    // the breaks of both in one list.
    if (kv_circle_knot_breaks(srf, j->c, j->N, j->rad, kv_sqrt_eps, j->breaks, &e)) return true;
    if (j->err) *j->err = e ? e : -1;
    return false;
}

bool xff_circle_new_breaks(XffCircleJob* j)
{
    // Drops any list the job still holds, so a list that must survive has to be taken out of the
    // job first.
    if (j->breaks) kv_cp_list_free(&j->breaks);
    j->breaks = kv_bld_cp_list(nullptr, nullptr, 0, 4);
    if (!j->breaks && j->err) *j->err = 1;
    return j->breaks != nullptr;
}

}  // namespace

int kv_xff_conic_edges(KV_FPSEG_SET* set, double ftol, const double* c, const double* N,
                       double rad, KV_XFF_CONIC_FN make, void* data, int pcA, int pcB,
                       KV_TEDL** ringA, KV_TEDL** ringB, int* err)
{
    // A set without records gives no edges here; a closed conic that crosses no boundary is not
    // built by this function.
    if (!xff_circle_args(set, ringA, ringB) || !set->segs) return 0;
    XffCircleJob j;
    xff_circle_job_init(&j, set, ftol, ringA, ringB, err);
    kv_v_copy(c, j.c, 3);
    kv_v_copy(N, j.N, 3);
    j.rad = rad;
    j.make = make;
    j.make_data = data;
    j.pc[0] = static_cast<XffCirclePc>(pcA);
    j.pc[1] = static_cast<XffCirclePc>(pcB);
    xff_circle_orient(&j);
    return xff_circle_pair(&j, nullptr);
}

int kv_f_sph_sph(int* vctr, KV_FPSEG_SET* set, double ftol, KV_TEDL** ringA, KV_TEDL** ringB,
                 int* err)
{
    if (!xff_circle_args(set, ringA, ringB)) return 1;
    KV_SURFACE* sa = set->faceA->srf;
    KV_SURFACE* sb = set->faceB->srf;
    const auto* a = static_cast<const KV_SPH_PROP*>(kv_xff_form_rec(sa, KV_SRF_SPHERE, err));
    const auto* b = a ? static_cast<const KV_SPH_PROP*>(kv_xff_form_rec(sb, KV_SRF_SPHERE, err)) : nullptr;
    if (!a || !b) return 1;
    XffCircleJob j;
    xff_circle_job_init(&j, set, ftol, ringA, ringB, err);
    int ca = 0, cb = 0;
    // Only relation 5 goes on to build edges. Any other result counts as handled with no edges.
    if (kv_sph_sph_rel(sa, sb, a, b, kv_tol_dist, j.c, j.N, &j.rad, &ca, &cb) != 5) return 1;
    j.pc[0] = j.pc[1] = kXffPcSphere;
    j.iso[0] = ca == 2 || ca == 3;
    j.iso[1] = cb == 2 || cb == 3;
    // The breaks of both spheres go in, so the arc is split at patch borders of either surface.
    // The patch method depends on that, since it looks for one patch per span.
    if (xff_circle_new_breaks(&j) && xff_circle_breaks(&j, sa) && xff_circle_breaks(&j, sb)) {
        if (set->segs) {
            xff_circle_orient(&j);
            xff_circle_pair(&j, nullptr);
        } else {
            // There is no record to give the sense, so the faces' normal flags do: N is turned
            // when they differ.
            if (set->faceA->flipnorm != set->faceB->flipnorm) kv_v_neg(j.N, j.N, 3);
            xff_circle_full(&j, vctr);
        }
    }
    if (j.breaks) kv_cp_list_free(&j.breaks);
    return 1;
}

int kv_f_sph_pln(int* vctr, KV_FPSEG_SET* set, double ftol, KV_TEDL** ringA, KV_TEDL** ringB,
                 int* err)
{
    if (!xff_circle_args(set, ringA, ringB)) return 1;
    KV_SURFACE* ss = set->faceA->srf;
    KV_SURFACE* ps = set->faceB->srf;
    const int pform = ps->stype;
    if (pform != KV_SRF_PLANE && pform != KV_SRF_PLNQUAD) return 1;
    const auto* sph = static_cast<const KV_SPH_PROP*>(kv_xff_form_rec(ss, KV_SRF_SPHERE, err));
    const auto* pln = sph ? static_cast<const KV_PLN_PROP*>(kv_xff_form_rec(ps, pform, err)) : nullptr;
    if (!sph || !pln) return 1;
    XffCircleJob j;
    xff_circle_job_init(&j, set, ftol, ringA, ringB, err);
    const int rel = kv_sph_pln_rel(ps, ss, pln, sph, kv_tol_dist, j.c, &j.rad);
    if (rel < 1 || rel > 3) return 1;
    kv_v_copy(pln->N, j.N, 3);
    j.pc[0] = kXffPcSphere;
    j.iso[0] = rel == 2 || rel == 3;
    // The exact map relies on constant derivatives, which is why only the PLANE form uses it and
    // the other accepted form goes by patches.
    j.pc[1] = pform == KV_SRF_PLANE ? kXffPcPlane : kXffPcPatches;
    if (xff_circle_new_breaks(&j) && xff_circle_breaks(&j, ss)) {
        if (set->segs) {
            xff_circle_orient(&j);
            xff_circle_pair(&j, nullptr);
        } else {
            const bool same = set->faceA->flipnorm == set->faceB->flipnorm;
            // N stays as it is when the flags agree and orient is 1, or when the flags differ and
            // orient is not 1. In the two other cases it is turned.
            if (same != (sph->orient == 1)) kv_v_neg(j.N, j.N, 3);
            xff_circle_full(&j, vctr);
        }
    }
    if (j.breaks) kv_cp_list_free(&j.breaks);
    return 1;
}

int kv_f_sph_cyl(int*, KV_FPSEG_SET* set, double ftol, KV_TEDL** ringA, KV_TEDL** ringB,
                 int* err)
{
    if (!xff_circle_args(set, ringA, ringB)) return 1;
    KV_SURFACE* ss = set->faceA->srf;
    KV_SURFACE* sc = set->faceB->srf;
    const auto* sph = static_cast<const KV_SPH_PROP*>(kv_xff_form_rec(ss, KV_SRF_SPHERE, err));
    const auto* cyl = sph ? static_cast<const KV_CYL_PROP*>(kv_xff_form_rec(sc, KV_SRF_CYLINDER, err)) : nullptr;
    if (!sph || !cyl) return 0;
    double p[3], q[3], r[3];
    const int rel = kv_sph_cyl_rel(sc, ss, cyl, sph, kv_tol_dist, p, q, r);
    if (rel == 1) return 0;
    // Without records nothing is built, not even a full circle, so the vertex counter is not used
    // by this handler.
    if (rel < 3 || !set->segs) return 1;
    XffCircleJob j;
    xff_circle_job_init(&j, set, ftol, ringA, ringB, err);
    j.rad = cyl->radius;
    j.pc[0] = kXffPcSphere;
    j.pc[1] = kXffPcLine;
    if (rel == 3 || rel == 4) {
        // Both sides of A get the same code where the faces touch. For example, orient 1 with
        // flipnorm 0 gives -2, and orient 1 with flipnorm set gives 2.
        const int s = (sph->orient == -1) == (set->faceA->flipnorm != 0) ? -2 : 2;
        j.lhsA = j.rhsA = s;
    }
    // The circles: 3, 4 and 5 at p, 6 at q, 7 both.
    const double* cen[2] = {nullptr, nullptr};
    int nc = 0;
    if (rel != 6) cen[nc++] = p;
    if (rel >= 6) cen[nc++] = q;
    int iso[2] = {0, 0};
    for (int i = 0; i < nc; ++i) {
        const int k = kv_sph_circle_class(ss, sph, cen[i], cyl->axis, cyl->radius, kv_tol_dist,
                                          kv_sin_angle_tol);
        iso[i] = k == 2 || k == 3;
    }
    // Break points of each circle on both surfaces, a list per circle.
    KV_CP_LIST* brs[2] = {nullptr, nullptr};
    bool ok = true;
    for (int i = 0; i < nc && ok; ++i) {
        kv_v_copy(cen[i], j.c, 3);
        kv_v_copy(cyl->axis, j.N, 3);
        ok = xff_circle_new_breaks(&j) && xff_circle_breaks(&j, ss) && xff_circle_breaks(&j, sc);
        // The list moves to brs even when a step failed, so the cleanup at the end finds it.
        // Clearing j.breaks keeps the next round from freeing it.
        brs[i] = j.breaks;
        j.breaks = nullptr;
    }
    if (ok) {
        kv_ring_each(set->segs, [&](KV_TE_SEG* E) {
            if (E->stype >= 0) return 0;
            // The circle whose plane holds the entry; an entry near neither
            // is passed over (its neighbours' edges are still built).
            int pick = -1;
            double best = 0;
            for (int i = 0; i < nc; ++i) {
                const double h = std::fabs(kv_v_difdot(E->pt, cen[i], cyl->axis, 3));
                if (h <= kv_tol_dist && (pick < 0 || h <= best)) {
                    pick = i;
                    best = h;
                }
            }
            if (pick < 0) return 0;
            kv_v_copy(cen[pick], j.c, 3);
            j.iso[0] = iso[pick];
            j.breaks = brs[pick];
            double w[3], k[3];
            kv_v_diff(E->pt, j.c, w, 3);
            if (!kv_v_unit(w, 3)) return 0;
            kv_v_cross(w, E->tan, k);
            // The sense is set anew for each entry, because the two circles may be run through in
            // opposite directions. With w (1, 0, 0), tangent (0, -1, 0) and axis (0, 0, 1), k is
            // (0, 0, -1) and N becomes the reversed axis.
            kv_v_scale(kv_v_dot(k, cyl->axis, 3) > 0 ? 1.0 : -1.0, cyl->axis, j.N, 3);
            // Only this entry is paired, since the job now describes its circle and not
            // necessarily those of the others.
            return xff_circle_pair(&j, E) < 0 ? 1 : 0;
        });
    }
    // The job only borrowed the list of the last circle picked; brs owns both and frees them.
    j.breaks = nullptr;
    for (KV_CP_LIST*& b : brs)
        if (b) kv_cp_list_free(&b);
    return 1;
}
