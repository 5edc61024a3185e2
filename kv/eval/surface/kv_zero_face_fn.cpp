// kv_zero_face_fn.cpp: zero curves of faces as 3-D and parameter curve
// pairs.
#include "kv/eval/surface/kv_zero_face_fn.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/curve/kv_pcrv_fit.h"
#include "kv/construct/kv_err_hook.h"
#include "kv/construct/surface/kv_srf_copy.h"
#include "kv/eval/curve/kv_conic_span.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/locate/kv_x_pebs_pln.h"
#include "kv/eval/locate/kv_x_pln.h"
#include "kv/eval/surface/kv_bibez.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_zero_fit.h"
#include "kv/intersect/ssi/kv_bisp.h"
#include "kv/intersect/ssi/kv_xss_drive.h"
#include "kv/intersect/ssi/kv_xss_recs.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/curve/kv_crv_ring.h"

namespace {

// Bounds the recursion of kv_zero_refine, which returns 0 on reaching this depth. With halving in
// the middle, a span at the last working depth, 16, covers 1/65536 of the stretch.
constexpr int kZffMaxDepth = 17;
constexpr double kZffThird = 0.3333333333;
// Where kv_zero_mid_pt looks for a mid point, as fractions of the span from its start. The middle
// comes first, and each later try moves closer to t0: on [0, 1] they are 0.5, 0.25, 0.125 and
// 0.0625.
constexpr double kZffFracs[4] = {0.5, 0.25, 0.125, 0.0625};

// Reaches zff_mid through the fitter's void* argument. fpatch supplies the function whose zero is
// sought, srf the 3-D points. It lives on the caller's stack, so it is valid for the duration of
// one fitter call.
struct ZffCtx {
    KV_SURFACE* fpatch;
    KV_SURFACE* srf;
};

// The parent class of the span whose halves are checked (the halves'
// keep test sees only the halves); one run at a time, as the grid.
int zff_parent_cls = 0;

double zff_dist(const double* a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// 1 when x projects onto the chord from a to b strictly inside it.
bool zff_between(const double* a, const double* x, const double* b)
{
    // Comparing the dot product with the squared chord length avoids a root and a division. With a
    // = (0,0), b = (2,0) and x = (0.5,3), s is 1, between 0 and 4, so the sideways offset does not
    // matter. A zero chord gives s = 0 and so false.
    const double c[2] = {b[0] - a[0], b[1] - a[1]};
    const double s = (x[0] - a[0]) * c[0] + (x[1] - a[1]) * c[1];
    return s > 0.0 && s < c[0] * c[0] + c[1] * c[1];
}

// The fitter's mid point callback: 1 with the mid slots of sp filled, 0 when none was found. The
// plane search is tried first, but just for a surface with neither poleu nor polev set. When it is
// skipped or finds nothing, the search along the function's gradient takes over, without a guide
// curve.
int zff_mid(const double* Q, const double* N, void* data, KV_FIT_SSX* sp, int* status)
{
    auto* c = static_cast<ZffCtx*>(data);
    if (!c->srf->poleu && !c->srf->polev && kv_zero_plane_mid(Q, N, c->fpatch, c->srf, sp)) return 1;
    return kv_zero_mid_pt(c->fpatch, c->srf, sp, nullptr, status);
}

// The parameter class of a span (0 general, 1 flat, 2 conic-like); -1 for
// a zero chord.
int zff_class_uv(const KV_FIT_SSX* sp)
{
    // The classifier's own status is turned into -1 and not passed on, so callers must test the
    // sign. kv_zero_first_span_uv gives up on -1, while kv_zero_check_halves_uv treats it like
    // class 0 and splits.
    int cls = 0, st = 0;
    kv_fit_mid_class_2d(sp->a.uv0, sp->a.uvm, sp->a.uv1, sp->a.duv0, sp->a.duv1, &cls, &st);
    return st != 0 ? -1 : cls;
}

// 1 when the spline crosses the plane through h's S across h's Tm near S,
// searched from h's tm; the cursor is restored.  The curve is tested at
// these points only and strays further between them: the half tolerance
// (0.4 ftol against the 0.8 the halves' own fit would allow) keeps the
// whole curve within ftol.
int zff_near(KV_SPLINE* bs, const KV_FIT_SSX& h, double tol)
{
    KV_NODE* keep = bs->node;
    double t = h.tm, X[3];
    const int r = kv_x_crv_pln_newton(bs, &t, h.S, h.Tm, X, 0.01 * kv_tol_dist);
    bs->node = keep;
    // The order of the test matters: X is read only once the search has reported a crossing.
    return r > 0 && zff_dist(X, h.S) <= 0.4 * tol;
}

// Keep test called by the fitter: 1 leaves the parent span whole, 0 has it split. It relies on
// zff_parent_cls having been set just before. A flat parent is kept only if both halves are flat
// too; a parent of class 0 is always split.
int zff_keep(KV_SPLINE* bs, const KV_FIT_SSX* h1, const KV_FIT_SSX* h2, double tol)
{
    if (zff_parent_cls == 1 && h1->cls == 1 && h2->cls == 1) {
        // Straight: the inner points on the end tangents.
        KV_NODE* n1 = bs->node->next;
        KV_NODE* n2 = n1->next;
        // A third of the chord on each side spaces the four points evenly. For a chord from
        // (0,0,0) to (3,0,0) with tangents (1,0,0), the inner points fall at x = 1 and x = 2. The
        // end tangents must be unit, or the spacing is off.
        const double k = kZffThird * zff_dist(h1->P0, h2->P1);
        for (int i = 0; i < 3; ++i) {
            n1->Pw[i] = h1->P0[i] + k * h1->T0[i];
            n2->Pw[i] = h2->P1[i] - k * h2->T1[i];
        }
        // With weight 1 the homogeneous coordinates equal the point itself, so the values written
        // above need no scaling.
        n1->Pw[3] = n2->Pw[3] = 1.0;
        return 1;
    }
    if (zff_parent_cls == 2 || zff_parent_cls == 3)
        return zff_near(bs, *h1, tol) && zff_near(bs, *h2, tol) ? 1 : 0;
    return 0;
}

void zff_free_bs(KV_SPLINE*& bs)
{
    if (bs) kv_bs_free(&bs);
}

// kv_delete takes a base class pointer, so a local copy is handed over and the caller's own
// pointer has to be cleared separately.
void zff_free_crv(KV_CURVE*& c)
{
    if (!c) return;
    KV_OB* ob = c;
    kv_delete(&ob);
    c = nullptr;
}

// The curve over the splines (joined where they meet, form and box set);
// null when the heap fails (the splines are then freed).
KV_CURVE* zff_curve(std::vector<KV_SPLINE*>& parts, int dim)
{
    // The splines change hands here whatever happens: the curve takes them, or they are freed when
    // there is no curve. The vector is emptied either way, so the caller has nothing left to
    // release.
    KV_CURVE* crv = kv_crv_new(dim);
    for (KV_SPLINE*& bs : parts) {
        if (crv)
            kv_crv_add_bs(crv, bs);
        else
            kv_bs_free(&bs);
        bs = nullptr;
    }
    parts.clear();
    if (!crv) return nullptr;
    double t0 = 0.0;
    if (crv->bs0 && crv->bs0->node0) t0 = *crv->bs0->node0->t;
    kv_crv_join_bs(t0, crv);
    kv_crv_set_form(crv);
    kv_set_box(crv);
    return crv;
}

}  // namespace

// Starts a span record from two roots, with the mid slots zero until a mid point search fills
// them. Tangents and directions are copied unscaled, so the roots must already hold them unit and
// in the direction of travel.
void kv_zero_span_ends(const KV_ZD_ROOT* a, const KV_ZD_ROOT* b, KV_FIT_SSX* sp)
{
    *sp = KV_FIT_SSX{};
    for (int i = 0; i < 3; ++i) {
        sp->P0[i] = a->P[i];
        sp->T0[i] = a->T[i];
        sp->P1[i] = b->P[i];
        sp->T1[i] = b->T[i];
    }
    sp->a.uv0[0] = a->u;
    sp->a.uv0[1] = a->v;
    sp->a.duv0[0] = a->du;
    sp->a.duv0[1] = a->dv;
    sp->a.uv1[0] = b->u;
    sp->a.uv1[1] = b->v;
    sp->a.duv1[0] = b->du;
    sp->a.duv1[1] = b->dv;
    // Every stretch is fitted over its own range 0 to 1, whatever its length.
    sp->t0 = 0.0;
    sp->tm = 0.5;
    sp->t1 = 1.0;
}

// Finds a point of the zero curve inside the span. Each try takes a starting (u, v) and a search
// direction, runs Newton along that direction to the zero, then derives the curve's direction and
// the 3-D point and tangent. sp is written only on success; a return of 0 leaves it unchanged and
// may leave *status at 0 too.
int kv_zero_mid_pt(KV_SURFACE* fpatch, KV_SURFACE* srf, KV_FIT_SSX* sp, KV_SPLINE* q, int* status)
{
    int local = 0;
    if (!status) status = &local;
    const KV_FIT_SSX_UV& a = sp->a;
    for (double f : kZffFracs) {
        const double tm = sp->t0 + (sp->t1 - sp->t0) * f;
        double uv[2], d[2];
        if (q) {
            double Q[3], D[3];
            // Evaluation may move the spline's cursor, which the refinement uses to mark the
            // current span, so it is put back.
            KV_NODE* keep = q->node;
            const int r = kv_eval_bs_d1(tm, q, Q, D);
            q->node = keep;
            if (r < 0) continue;
            uv[0] = Q[0], uv[1] = Q[1];
            // The search runs across the guide curve: its derivative turned by a quarter turn. A
            // derivative of (1,0) gives the direction (0,1).
            d[0] = -D[1], d[1] = D[0];
        } else {
            // Without a guide curve the start is interpolated from the ends, and the search
            // follows the function's gradient there.
            kv_fit_uv_interp(f, a.uv0, a.duv0, a.uv1, a.duv1, uv);
            double F;
            if (kv_zero_fn_d1(fpatch, uv[0], uv[1], &F, &d[0], &d[1]) != 0) continue;
        }
        const double len = std::hypot(d[0], d[1]);
        // Written as a negation so that a NaN length is caught as well. There is no direction to
        // search in, so this ends the whole search and does not move on to the next fraction.
        if (!(len > 0.0)) {
            kv_error_hook(4812, 1, 904, 2, status);
            return 0;
        }
        d[0] /= len;
        d[1] /= len;
        // A Newton search that finds nothing costs one fraction, whereas a failed polish on the
        // next step ends the search.
        if (kv_zero_newton_dir(fpatch, uv, d, kv_tol_dist) == 0) continue;
        double F, Fu, Fv;
        if (kv_zero_polish_dir(fpatch, uv, d, &F, &Fu, &Fv) != 0) return 0;
        // Across a parameter curve that strays from the zero curve the
        // search can land past an end of the span: the node would fold
        // the parameter curve back on itself.
        if (q && !zff_between(a.uv0, uv, a.uv1)) continue;
        // The gradient turned by a quarter turn runs along the zero curve. For a gradient of (3,4)
        // this is (4,-3), normalised to (0.8,-0.6), and the dot product 12 - 12 is 0. The sense
        // follows from the function's sign and is not compared with the end directions.
        double duv[2] = {Fv, -Fu};
        const double dl = std::hypot(duv[0], duv[1]);
        if (!(dl > 0.0)) return 0;
        duv[0] /= dl;
        duv[1] /= dl;
        double S[3], Su[3], Sv[3];
        if (kv_eval_srf_d1(uv[0], uv[1], srf, S, Su, Sv) < 0) return 0;
        double T[3];
        // Chain rule: the (u, v) direction carried onto the surface by its partial derivatives
        // gives the 3-D tangent.
        for (int i = 0; i < 3; ++i) T[i] = duv[0] * Su[i] + duv[1] * Sv[i];
        const double tl = std::sqrt(T[0] * T[0] + T[1] * T[1] + T[2] * T[2]);
        if (!(tl > 0.0)) return 0;
        const double d0 = zff_dist(sp->P0, S), d1 = zff_dist(S, sp->P1);
        // Refuses a point that practically coincides with both ends. At 0.7 of kv_tol_dist from
        // each, the sum is 0.98 of the squared tolerance and the next fraction is tried; at 0.8
        // from each it is 1.28 and the point passes.
        if (!(d0 * d0 + d1 * d1 > kv_tol_dist * kv_tol_dist)) continue;
        for (int i = 0; i < 3; ++i) {
            sp->S[i] = S[i];
            sp->Tm[i] = T[i] / tl;
        }
        sp->a.uvm[0] = uv[0];
        sp->a.uvm[1] = uv[1];
        sp->a.duvm[0] = duv[0];
        sp->a.duvm[1] = duv[1];
        // The span is divided where the point was found, so after a failure at the middle tm can
        // be 0.25 on [0, 1].
        sp->tm = tm;
        return 1;
    }
    return 0;
}

// Must run before kv_zero_first_span_uv on the same record, because that function reads the (u, v)
// mid slots filled during this fit.
KV_SPLINE* kv_zero_first_span_3d(KV_SURFACE* fpatch, KV_SURFACE* srf, KV_FIT_SSX* sp, double ftol,
                                 int* status)
{
    ZffCtx ctx{fpatch, srf};
    return kv_fit_first_span_by(zff_mid, &ctx, 1, sp, ftol, status);
}

// Builds the parameter curve's first span as a single rational conic arc. A zero chord gives null
// with *status untouched, so callers must test the pointer as well as the status.
KV_SPLINE* kv_zero_first_span_uv(const KV_FIT_SSX* sp, int* status)
{
    int local = 0;
    if (!status) status = &local;
    const KV_FIT_SSX_UV& a = sp->a;
    const int cls = zff_class_uv(sp);
    if (cls < 0) return nullptr;
    double shoulder[2] = {a.uvm[0], a.uvm[1]};
    double w = 1.0;
    // Class 1 alone is not enough for a line: the mid point, the far end and their directions must
    // also lie on the line through uv0, within a tenth of kv_tol_dist. Otherwise the mid point
    // serves as shoulder with weight 1.
    if (cls == 1 && kv_lines_coincide(a.uv0, a.duv0, a.uv1, a.uvm, a.duvm, 0.1 * kv_tol_dist, 2) &&
        kv_lines_coincide(a.uv0, a.duv0, a.uv1, a.uv1, a.duv1, 0.1 * kv_tol_dist, 2)) {
        // A line: its degree-2 rational form has the chord's midpoint as
        // shoulder with weight 1.
        shoulder[0] = 0.5 * (a.uv0[0] + a.uv1[0]);
        shoulder[1] = 0.5 * (a.uv0[1] + a.uv1[1]);
    } else if (cls == 2) {
        int st = 0;
        kv_conic_weight_2d(a.uv0, a.duv0, a.uvm, a.uv1, a.duv1, shoulder, &w, &st);
        // Without a usable positive weight the arc falls back to the mid point as shoulder; the
        // later refinement decides whether that is close enough.
        if (st != 0 || !(w > 0.0)) {
            shoulder[0] = a.uvm[0], shoulder[1] = a.uvm[1];
            w = 1.0;
        }
    }
    const double t0 = sp->t0, t1 = sp->t1;
    KV_SPLINE* bs = kv_bs_conic_arc(a.uv0, shoulder, a.uv1, w, &t0, &t1, 2, -1);
    if (!bs) {
        *status = KV_BISP_HEAP;
        return nullptr;
    }
    // kv_zero_check_halves_uv writes a weight into the third coordinate of the inner node, so even
    // a plain arc has to be rational.
    if (!bs->rat && kv_bs_make_rat(bs) != 0) {
        kv_bs_free(&bs);
        *status = KV_BISP_HEAP;
        return nullptr;
    }
    bs->node = bs->node0;
    return bs;
}

void kv_zero_halve_span(const KV_FIT_SSX* sp, KV_FIT_SSX* h1, KV_FIT_SSX* h2)
{
    kv_fit_ssx_halve_span(sp, h1, h2);
}

int kv_zero_check_halves_3d(KV_SPLINE* bs, int cls, KV_FIT_SSX* h1, KV_FIT_SSX* h2,
                            KV_SURFACE* fpatch, KV_SURFACE* srf, double ftol, int* status)
{
    ZffCtx ctx{fpatch, srf};
    // The keep callback has no argument for the parent's class, so it goes through this variable.
    // It must be set before each call, since the recursion checks spans of differing classes.
    zff_parent_cls = cls;
    return kv_fit_halves_by(bs, zff_mid, &ctx, h1, h2, ftol, status, zff_keep);
}

// Returns 1 when the span is kept, 0 when it was split in two, -1 on failure. The span checked is
// the one at the cursor of pbs. Both halves must already have their mid points, which the 3-D
// check or the mid point search provides.
int kv_zero_check_halves_uv(KV_SPLINE* pbs, int kept3, const KV_FIT_SSX* h1, const KV_FIT_SSX* h2,
                            KV_SURFACE* srf, double ftol, int* status)
{
    int local = 0;
    if (!status) status = &local;
    KV_NODE* start = pbs->node;
    // Keeping is considered only if the 3-D span was kept and the first half is not general;
    // otherwise the span is split without measuring.
    if (kept3 == 1 && zff_class_uv(h1) > 0) {
        bool near = true;
        for (const KV_FIT_SSX* h : {h1, h2}) {
            double t = h->tm, uv[2], X[3];
            const int r = kv_pbs_x_plane(srf, pbs, &t, h->S, h->Tm, uv, X, 0.01 * kv_tol_dist);
            pbs->node = start;
            // A distance, checked at these points only: the curve strays
            // further between them, so half the tolerance keeps it within.
            const double d = zff_dist(X, h->S);
            near = r > 0 && d < 0.5 * ftol;
            if (!near) break;
        }
        if (near) {
            kv_bs_set_box(pbs);
            return 1;
        }
    }
    double sh[2][2], w[2];
    const KV_FIT_SSX* h[2] = {h1, h2};
    for (int k = 0; k < 2; ++k) {
        int st = 0;
        kv_conic_weight_2d(h[k]->a.uv0, h[k]->a.duv0, h[k]->a.uvm, h[k]->a.uv1, h[k]->a.duv1, sh[k],
                           &w[k], &st);
        // A half without a positive conic weight ends the refinement, and *status may still be 0.
        if (st != 0 || !(w[k] > 0.0)) return -1;
    }
    // The span's nodes go from start, shoulder, end to start, shoulder 1, joint, shoulder 2, end.
    // The existing inner node becomes the second half's shoulder, and the two inserted after start
    // are the first half's shoulder and the joint, which has weight 1.
    KV_NODE* inner = start->next;
    inner->Pw[0] = sh[1][0];
    inner->Pw[1] = sh[1][1];
    inner->Pw[2] = w[1];
    const double* P[2] = {sh[0], h1->a.uv1};
    const double wt[2] = {w[0], 1.0};
    if (!kv_bs_insert_nodes(pbs, start, h1->t1, 2, P, wt)) {
        *status = KV_BISP_HEAP;
        return -1;
    }
    return 0;
}

// Refines both curves over the same span until each is kept. On entry both cursors must stand on
// the span's first node. Returns 1 when everything below is done, 0 on failure or at the depth
// limit, in which case the splines may be partly split.
int kv_zero_refine(int depth, KV_SPLINE* bs, int done3, KV_SPLINE* pbs, int doneuv,
                   KV_SURFACE* fpatch, KV_SURFACE* srf, double ftol, KV_FIT_SSX* sp, int* status)
{
    if (depth >= kZffMaxDepth) return 0;
    KV_NODE* start = bs->node;
    KV_NODE* pstart = pbs->node;
    KV_FIT_SSX h1, h2;
    kv_zero_halve_span(sp, &h1, &h2);
    int kept3 = 1;
    if (done3) {
        // The 3-D span stays; the halves' mid points follow the parameter
        // curve, or, where it misses, the function's gradient.
        for (KV_FIT_SSX* h : {&h1, &h2})
            if (!kv_zero_mid_pt(fpatch, srf, h, pbs, status) &&
                (*status != 0 || !kv_zero_mid_pt(fpatch, srf, h, nullptr, status)))
                return 0;
        pbs->node = pstart;
    } else {
        // Has to precede the parameter curve check, which reads the mid points this call finds for
        // h1 and h2.
        kept3 = kv_zero_check_halves_3d(bs, sp->cls, &h1, &h2, fpatch, srf, ftol, status);
        if (kept3 < 0) return 0;
    }
    int keptuv = 1;
    if (!doneuv) {
        pbs->node = pstart;
        keptuv = kv_zero_check_halves_uv(pbs, kept3, &h1, &h2, srf, ftol, status);
        if (keptuv < 0) return 0;
    }
    if (kept3 && keptuv) return 1;
    // A split cubic has its joint three nodes on, a split conic two. Both must be located before
    // the first recursion, which can insert nodes after start and so shift the count. A kept curve
    // is not divided, so both halves go on from its original start node.
    KV_NODE* mid = kept3 ? start : start->next->next->next;
    KV_NODE* pmid = keptuv ? pstart : pstart->next->next;
    bs->node = start;
    pbs->node = pstart;
    // The kept flags become the done flags below: once a curve is kept over a span, it is not
    // checked again for any part of it.
    if (!kv_zero_refine(depth + 1, bs, kept3, pbs, keptuv, fpatch, srf, ftol, &h1, status)) return 0;
    bs->node = mid;
    pbs->node = pmid;
    return kv_zero_refine(depth + 1, bs, kept3, pbs, keptuv, fpatch, srf, ftol, &h2, status);
}

// Fits one stretch between two roots and hands over both splines or neither. *status must be 0 on
// entry, because any non-zero value found after a step counts as that step's failure. With refine
// 0 the first spans are returned without checking their halves.
int kv_zero_stretch(KV_SURFACE* srf, KV_ZD_ROOT* a, KV_ZD_ROOT* b, double ftol, int refine,
                    KV_SPLINE** bs, KV_SPLINE** pbs, int* status)
{
    *bs = *pbs = nullptr;
    if (!a || !b || !a->patch) return 0;
    KV_FIT_SSX sp;
    kv_zero_span_ends(a, b, &sp);
    KV_SPLINE* b3 = kv_zero_first_span_3d(a->patch, srf, &sp, ftol, status);
    if (!b3 || *status != 0) {
        zff_free_bs(b3);
        return 0;
    }
    KV_SPLINE* buv = kv_zero_first_span_uv(&sp, status);
    if (!buv || *status != 0) {
        zff_free_bs(b3);
        zff_free_bs(buv);
        return 0;
    }
    if (refine) {
        b3->node = b3->node0;
        buv->node = buv->node0;
        if (!kv_zero_refine(0, b3, 0, buv, 0, a->patch, srf, ftol, &sp, status) || *status != 0) {
            zff_free_bs(b3);
            zff_free_bs(buv);
            return 0;
        }
    }
    // Refinement moves the cursors and adds nodes, so the cursors are rewound and the boxes
    // computed over the final nodes.
    b3->node = b3->node0;
    buv->node = buv->node0;
    kv_bs_set_box(b3);
    kv_bs_set_box(buv);
    *bs = b3;
    *pbs = buv;
    return 1;
}

// Makes one curve pair from a segment's ring of roots. Returns 1 with ownership of both curves
// passed to the caller. An error partway still returns the stretches made before it, so *status
// has to be checked even when the result is 1.
int kv_zero_seg_crv_pair(KV_XSS_HEADER* hdr, double ftol, KV_CURVE** crv, KV_CURVE** pcrv,
                         KV_XSS_PSEG* seg, int refine, int* status)
{
    *crv = *pcrv = nullptr;
    KV_ZD_ROOT* first = seg ? kv_zero_chain_first(seg) : nullptr;
    if (!hdr || !first) return 0;
    std::vector<KV_SPLINE*> parts3, partsuv;
    KV_ZD_ROOT* q = first;
    do {
        KV_ZD_ROOT* n = q->next;
        if (n == first) break;
        // A stretch runs from a root of negative sign to a following one of positive sign. Signs
        // -, +, -, + give two stretches; in +, -, + the first root is stepped over. The last root
        // is not paired with the first across the ring's closing link.
        if (q->sign < 0 && n->sign > 0) {
            KV_SPLINE *b3 = nullptr, *buv = nullptr;
            if (kv_zero_stretch(hdr->srfB, q, n, ftol, refine, &b3, &buv, status)) {
                parts3.push_back(b3);
                partsuv.push_back(buv);
            }
            if (*status != 0) break;
            q = n->next;
        } else {
            q = n;
        }
    } while (q != first);
    // A stretch that failed with *status 0 was just left out, so having no parts at all means no
    // curve but not necessarily an error.
    if (parts3.empty()) return 0;
    KV_CURVE* c3 = zff_curve(parts3, 3);
    KV_CURVE* cuv = zff_curve(partsuv, 2);
    if (!c3 || !cuv) {
        zff_free_crv(c3);
        zff_free_crv(cuv);
        if (*status == 0) *status = KV_BISP_HEAP;
        return 0;
    }
    *crv = c3;
    *pcrv = cuv;
    return 1;
}

// Turns each segment into a curve segment of the header and returns how many were added. On an
// error the ones already added stay in the list and are counted.
int kv_zero_face_csegs(KV_XSS_HEADER* hdr, int refine, int* status)
{
    if (!hdr || !status) return 0;
    KV_XSS_PSEG* head = hdr->pseg0;
    if (!head) return 0;
    int count = 0;
    KV_XSS_PSEG* c = head;
    do {
        KV_CURVE *crv = nullptr, *pcrv = nullptr;
        const int made = kv_zero_seg_crv_pair(hdr, hdr->ftol, &crv, &pcrv, c, refine, status);
        if (made) {
            KV_ZD_ROOT* f = kv_zero_chain_first(c);
            KV_ZD_ROOT* l = kv_zero_chain_last(c);
            KV_XSS_CSEG* s = kv_bld_xss_cseg(hdr->cseg0, 0, 0, crv, pcrv, nullptr, f ? f->spare[0] : 0,
                                             l ? l->spare[0] : 0, c->lhsA, c->rhsA, c->lhsB, c->rhsB);
            // The new record takes over both curves; if it could not be made, they still belong to
            // this function.
            if (!s) {
                zff_free_crv(crv);
                zff_free_crv(pcrv);
                *status = KV_BISP_HEAP;
                return count;
            }
            if (!hdr->cseg0) hdr->cseg0 = s;
            ++count;
        }
        if (*status != 0) return count;
        c = c->next;
    } while (c && c != head);
    return count;
}

// Runs the grid, the resolving of the chains and the curve building in that order, each needing
// the one before. Returns the number of curve segments, or -1 when a step ahead of the curves
// failed, with *status -2 unless already set.
int kv_zero_face_run(KV_XSS_HEADER* hdr, int refine, int* status)
{
    int local = 0;
    if (!status) status = &local;
    if (!hdr) return -1;
    int count = -1;
    if (kv_zero_grid_init(hdr, 0, 0) == 0 && kv_zero_resolve(hdr, 0, 0) == 0)
        count = kv_zero_face_csegs(hdr, refine, status);
    else if (*status == 0)
        *status = -2;
    // The grid and chains are working data and are released on success and failure alike; the
    // curves live on in the header's segment list.
    kv_zero_grid_free();
    kv_zero_free_chains(&hdr->pseg0);
    return count;
}

// Runs the zero curve search with the caller's function in place of surface A. Sets *status to -1
// when the header has no surface B and to -2 when the working copy cannot be made.
void kv_zero_face_fn(KV_XSS_HEADER* hdr, KV_ZD_PATCH_FN callback, void* data, int refine,
                     int* status)
{
    int local = 0;
    if (!status) status = &local;
    if (!hdr) return;
    *status = 0;
    KV_SURFACE* own = hdr->srfB;
    KV_SURFACE* ownA = hdr->srfA;
    if (!own) {
        *status = -1;
        return;
    }
    // Results of an earlier run are dropped before the copy is attempted, so they are gone even if
    // that fails.
    kv_zero_free_chains(&hdr->pseg0);
    kv_free_xss_cseg_list(&hdr->cseg0);
    kv_free_xss_refpt_list(&hdr->refpt0);
    // Every patch handed to the callback is homogeneous (weight last).
    KV_SURFACE* copy = kv_srf_copy(own, nullptr);
    if (copy && !copy->ratu && !copy->ratv && !kv_srf_make_rational(copy)) {
        KV_OB* ob = copy;
        kv_delete(&ob);
        copy = nullptr;
    }
    if (!copy) {
        *status = -2;
        return;
    }
    if (copy->ratu == 1 || copy->ratv == 1) kv_srf_to_homogeneous(copy);
    KV_ZD_FN fn{callback, data};
    // For the length of the run srfA carries the address of the callback record, not a surface, so
    // nothing called from here may use it as one.
    hdr->srfA = reinterpret_cast<KV_SURFACE*>(&fn);
    hdr->srfB = copy;
    kv_zero_face_run(hdr, refine, status);
    KV_OB* ob = copy;
    kv_delete(&ob);
    // The record is on this stack frame and the copy has been deleted, so the header must get its
    // own surfaces back before returning.
    hdr->srfA = ownA;
    hdr->srfB = own;
}
