// kv_xff.cpp: the face-face driver (see kv_xff.h).
#include "kv/intersect/face/kv_xff.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/intersect/face/kv_f_pln_pln.h"
#include "kv/intersect/face/kv_f_sph_cne.h"
#include "kv/intersect/face/kv_segs_te.h"
#include "kv/intersect/face/kv_te_seg.h"
#include "kv/intersect/face/kv_tedl.h"
#include "kv/intersect/face/kv_tefxd.h"
#include "kv/intersect/face/kv_x_te_faces.h"
#include "kv/intersect/face/kv_xff_circle.h"
#include "kv/intersect/face/kv_xff_coinc.h"
#include "kv/intersect/face/kv_xff_conic.h"
#include "kv/intersect/face/kv_xff_general.h"
#include "kv/intersect/face/kv_xff_tools.h"
#include "kv/intersect/face/kv_xff_util.h"
#include "kv/intersect/ssi/kv_srf_pole.h"
#include "kv/intersect/ssi/kv_srf_span_side.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/topology/kv_ring.h"

namespace {

// Intersects two trimmed faces and leaves the result as two rings of entries in step, one for each
// face. A request first collects edge/face records in both directions, snaps them at vertices and
// builds segments from them; the pair step then picks a method by the two surface forms.
// Coincident surfaces are answered first, analytic pairs go through a table of handlers, and the
// general method takes what these cannot finish. Entries are next tied to the segments at their
// ends, and only then turned to suit each face, because the tying relies on ids that still follow
// the 3-D curve.
typedef int (*XFF_HANDLER)(int*, KV_FPSEG_SET*, double, KV_TEDL**, KV_TEDL**, int*);

// Forms as the dispatch reads them: planes of either kind are 1; only
// planes, cylinders, cones and spheres have handlers.
enum { XFF_NONE = 0, XFF_PLN = 1, XFF_CYL = 2, XFF_CNE = 3, XFF_SPH = 4 };

// Gives the form used to index the dispatch table, or XFF_NONE to send the pair to the general
// method. A cone or sphere is also refused when a segment of the set touches one of its poles.
int pair_form_xff(KV_FACE* f, const KV_FPSEG_SET* set, int side)
{
    int form = f && f->srf ? kv_srf_form(f->srf) : 0;
    if (form == 21) form = XFF_PLN;
    if (form < XFF_PLN || form > XFF_SPH) return XFF_NONE;
    if ((form == XFF_CNE || form == XFF_SPH) && kv_fpseg_on_pole(set, side)) return XFF_NONE;
    return form;
}

// Fits the plane-plane routine to the common handler signature. It always answers 1 and reports
// trouble through *err alone; vctr is not needed.
int pln_pln_xff(int*, KV_FPSEG_SET* set, double ftol, KV_TEDL** ringA, KV_TEDL** ringB, int* err)
{
    // Without a status word of its own: a heap failure must not read as
    // "nothing found".
    if (kv_f_pln_pln(set, ftol, ringA, ringB) < 0) *err = 2;
    return 1;
}

// One row of the dispatch: the handler and whether it may decline.
struct XFF_ROW {
    XFF_HANDLER fn;
    // With 0 the handler's return value is ignored and the pair counts as handled; with 1 only a
    // return of 1 does.
    int decides;
};

// Rows plane, cylinder, cone, sphere (face A) by the same columns (face B).
const XFF_ROW kDispatchXff[4][4] = {
    {{pln_pln_xff, 0}, {kv_f_pln_cyl, 0}, {kv_f_pln_cne, 0}, {kv_f_pln_sph, 0}},
    {{kv_f_cyl_pln, 0}, {kv_f_cyl_cyl, 1}, {kv_f_cyl_cne, 1}, {kv_f_cyl_sph, 1}},
    {{kv_f_cne_pln, 0}, {kv_f_cne_cyl, 1}, {kv_f_cne_cne, 1}, {kv_f_cne_sph, 1}},
    {{kv_f_sph_pln, 0}, {kv_f_sph_cyl, 1}, {kv_f_sph_cne, 1}, {kv_f_sph_sph, 0}},
};

// Turns a 3-D curve or a p-curve around on its own domain.
void reverse_keep_domain_xff(KV_OB* c)
{
    if (!c) return;
    if (kv_type(c) == KV_CURVE_ID) {
        // Reversing the ring alone negates the domain, so the flip brings it back: [2, 5] becomes
        // [-5, -2] and then [2, 5] again.
        kv_crv_reverse_ring((KV_CURVE*)c);
        kv_crv_flip_domain((KV_CURVE*)c);
    } else if (kv_type(c) == KV_SPLINE_ID) {
        kv_bs_reverse_keep_t((KV_SPLINE*)c);
    }
}

// The two entries share one 3-D curve, held by either trimmed edge. Picking a single holder lets a
// caller turn the curve exactly once; turning it through both entries would undo the reversal.
KV_OB* pair_curve_xff(KV_TEDL* a, KV_TEDL* b)
{
    if (a->te && a->te->edge) return a->te->edge;
    return b && b->te ? b->te->edge : nullptr;
}

// Turns the shared curve and both p-curves together, so revedge stays true for each. The ends are
// exchanged on a and then copied to b, overwriting what b held, which keeps the two entries equal.
void pair_reverse_one_xff(KV_TEDL* a, KV_TEDL* b)
{
    reverse_keep_domain_xff(pair_curve_xff(a, b));
    if (a->te) reverse_keep_domain_xff((KV_OB*)a->te->pedge);
    if (b->te) reverse_keep_domain_xff((KV_OB*)b->te->pedge);
    std::swap(a->V_id0, a->V_id1);
    std::swap(a->ff_tan0, a->ff_tan1);
    b->V_id0 = a->V_id0;
    b->V_id1 = a->V_id1;
    b->ff_tan0 = a->ff_tan0;
    b->ff_tan1 = a->ff_tan1;
}

int swapped_xff(XFF_HANDLER h, int reverse_on_error, int* vctr, KV_FPSEG_SET* set, double ftol,
                KV_TEDL** ringA, KV_TEDL** ringB, int* err)
{
    kv_fpseg_set_swap(set);
    // After the swap the handler's face A is the caller's face B, so the rings are crossed over as
    // well. The direction nB x nA changes sign with the order of the faces, hence the reversal
    // that follows.
    const int r = h(vctr, set, ftol, ringB, ringA, err);
    if (!*err || reverse_on_error) kv_tedl_pair_reverse(*ringA, *ringB);
    // Turned back on every path: a failing pair may still go to the
    // general method, which must see the faces in the caller's order.
    kv_fpseg_set_swap(set);
    return r;
}

// The unit tangent of K at its start (end 0, from the right) or end.
int crv_end_tan_xff(KV_OB* K, int end, double* T)
{
    // Most stretches of planar pairs are lines: their direction needs no
    // evaluation.
    if (kv_crv_line_dir(K, T)) return 1;
    double d[2], P[3];
    if (kv_domain(K, d) < 0) return 0;
    // At the far end the tangent is taken from the left, so that both ends are evaluated from
    // inside the domain.
    const int r = end ? kv_eval1_tan_left(d[1], K, P, T) : kv_eval1_tan(d[0], K, P, T);
    return r >= 0;
}

// The p-curve's (u, v) where the entry's 3-D curve starts (end 0) or ends.
int pcrv_end_uv_xff(KV_TEDGE* te, int end, double* uv)
{
    double d[2];
    if (!te || !te->pedge || kv_domain((KV_OB*)te->pedge, d) < 0) return 0;
    // With revedge set the p-curve runs against the 3-D curve, so the ends trade places: on a
    // p-curve domain of [0, 3] the start of the 3-D curve is read at 3.
    const int e = te->revedge ? 1 - end : end;
    return kv_eval1_0(d[e], (KV_OB*)te->pedge, uv) >= 0;
}

// unit(nB x nA) from the raw surface normals at the two (u, v), negated
// when exactly one face is flipped; 0 where the normals are parallel.
int cross_dir_xff(KV_FACE* fA, KV_FACE* fB, const double* uvA, const double* uvB, double* dir)
{
    double P[3], nA[3], nB[3];
    if (kv_eval_srf_pt_normal(uvA[0], uvA[1], fA->srf, P, nA) < 0) return 0;
    if (kv_eval_srf_pt_normal(uvB[0], uvB[1], fB->srf, P, nB) < 0) return 0;
    kv_v_cross(nB, nA, dir);
    // Must be tested before the vector is made unit length, as nearly parallel normals leave no
    // usable direction.
    if (kv_v_len(dir, 3) <= kv_sin_angle_tol) return 0;
    kv_v_unit(dir, 3);
    if ((fA->flipnorm != 0) != (fB->flipnorm != 0)) kv_v_neg(dir, dir, 3);
    return 1;
}

}  // namespace

int kv_fpseg_on_pole(const KV_FPSEG_SET* set, int side)
{
    if (!set) return 0;
    KV_FACE* f = side ? set->faceB : set->faceA;
    if (!f || !f->srf) return 0;
    int on = 0;
    kv_ring_each(set->segs, [&](KV_TE_SEG* s) {
        int flags[4];
        // Only the answer counts here; which pole was touched, held in flags, is not used.
        if (kv_srf_uv_on_poles(f->srf, side ? s->uvB : s->uvA, flags)) on = 1;
        return on;
    });
    return on;
}

// The one wrapper that turns the rings in step even when its handler reports an error.
int kv_f_pln_cyl(int* vctr, KV_FPSEG_SET* set, double ftol, KV_TEDL** ringA, KV_TEDL** ringB,
                 int* err)
{
    return swapped_xff(kv_f_cyl_pln, 1, vctr, set, ftol, ringA, ringB, err);
}

int kv_f_pln_cne(int* vctr, KV_FPSEG_SET* set, double ftol, KV_TEDL** ringA, KV_TEDL** ringB,
                 int* err)
{
    return swapped_xff(kv_f_cne_pln, 0, vctr, set, ftol, ringA, ringB, err);
}

int kv_f_pln_sph(int* vctr, KV_FPSEG_SET* set, double ftol, KV_TEDL** ringA, KV_TEDL** ringB,
                 int* err)
{
    return swapped_xff(kv_f_sph_pln, 0, vctr, set, ftol, ringA, ringB, err);
}

// The cylinder-sphere handler may decline, and the wrapper passes its return value through
// unchanged so that the driver still sees it.
int kv_f_cyl_sph(int* vctr, KV_FPSEG_SET* set, double ftol, KV_TEDL** ringA, KV_TEDL** ringB,
                 int* err)
{
    return swapped_xff(kv_f_sph_cyl, 0, vctr, set, ftol, ringA, ringB, err);
}

int kv_f_cne_cyl(int* vctr, KV_FPSEG_SET* set, double ftol, KV_TEDL** ringA, KV_TEDL** ringB,
                 int* err)
{
    return swapped_xff(kv_f_cyl_cne, 0, vctr, set, ftol, ringA, ringB, err);
}

int kv_f_cne_sph(int* vctr, KV_FPSEG_SET* set, double ftol, KV_TEDL** ringA, KV_TEDL** ringB,
                 int* err)
{
    return swapped_xff(kv_f_sph_cne, 0, vctr, set, ftol, ringA, ringB, err);
}

// Walks both rings together and stops as soon as either closes or ends, so surplus entries of a
// longer ring stay as they are. An empty ring on either side means nothing is done.
void kv_tedl_pair_reverse(KV_TEDL* ringA, KV_TEDL* ringB)
{
    if (!ringA || !ringB) return;
    KV_TEDL* a = ringA;
    KV_TEDL* b = ringB;
    do {
        pair_reverse_one_xff(a, b);
        a = a->next;
        b = b->next;
    } while (a && b && a != ringA && b != ringB);
}

// Unlike the reversal in step, this turns one face's view only. The 3-D curve is left alone
// because the other entry shares it, and toggling revedge records that the p-curve now runs the
// other way along it.
void kv_tedl_reverse(KV_TEDL* e)
{
    if (!e) return;
    if (e->te) {
        if (e->te->pedge) kv_crv_reverse_ring(e->te->pedge);
        e->te->revedge = !e->te->revedge;
    }
    std::swap(e->V_id0, e->V_id1);
    std::swap(e->eonf0, e->eonf1);
    std::swap(e->ff_tan0, e->ff_tan1);
    std::swap(e->ote0, e->ote1);
    std::swap(e->t0, e->t1);
}

// Must run before kv_xff_orient_pairs: here V_id0 has to belong to the start of the 3-D curve,
// which no longer holds once an entry has been reversed. An end with no matching segment keeps the
// fields it had.
void kv_xff_attach_ends(KV_FPSEG_SET* set, KV_TEDL* ringA, KV_TEDL* ringB)
{
    if (!set || !ringA || !ringB) return;
    KV_TEDL* a = ringA;
    KV_TEDL* b = ringB;
    do {
        KV_OB* K = pair_curve_xff(a, b);
        double T[3];
        KV_TE_SEG* s = nullptr;
        // The id and the tangent together select the segment, with -1 asking at the curve's start
        // and 1 at its end. Both entries are filled from that one segment, each from its own
        // face's side.
        if (K && crv_end_tan_xff(K, 0, T) && (s = kv_fpseg_find_end(a->V_id0, -1, T, set))) {
            a->ote0 = s->teA;
            a->t0 = s->tA;
            a->eonf0 = s->contA;
            b->ote0 = s->teB;
            b->t0 = s->tB;
            b->eonf0 = s->contB;
        }
        if (K && crv_end_tan_xff(K, 1, T) && (s = kv_fpseg_find_end(a->V_id1, 1, T, set))) {
            a->ote1 = s->teA;
            a->t1 = s->tA;
            a->eonf1 = s->contA;
            b->ote1 = s->teB;
            b->t1 = s->tB;
            b->eonf1 = s->contB;
        }
        a = a->next;
        b = b->next;
    } while (a && b && a != ringA && b != ringB);
}

void kv_xff_orient_pairs(KV_FPSEG_SET* set, KV_TEDL* ringA, KV_TEDL* ringB)
{
    if (!set || !ringA || !ringB) return;
    KV_TEDL* a = ringA;
    KV_TEDL* b = ringB;
    do {
        KV_OB* K = pair_curve_xff(a, b);
        double T[3];
        KV_TE_SEG* s = nullptr;
        if (K && crv_end_tan_xff(K, 0, T)) s = kv_fpseg_find_end(a->V_id0, -1, T, set);
        if (!s && K && crv_end_tan_xff(K, 1, T)) s = kv_fpseg_find_end(a->V_id1, 1, T, set);
        // Without a segment the flips decide. With both faces unflipped revA is 0 and revB is 1,
        // so a keeps its sense and b is turned, and the two entries run opposite ways as twins do.
        const int revA = s ? s->ornA : set->faceA->flipnorm;
        const int revB = s ? s->ornB : !set->faceB->flipnorm;
        // Read both before either entry turns: a and b share the ids.
        if (revA) kv_tedl_reverse(a);
        if (revB) kv_tedl_reverse(b);
        a = a->next;
        b = b->next;
    } while (a && b && a != ringA && b != ringB);
}

// Compares the curve's tangent with the direction the surface normals call for. The first end that
// yields both settles the answer; failures on the way give 1, so an undecided pair is not turned
// around.
int kv_tedl_dir_ok(KV_TEDL* a, KV_TEDL* b, KV_FACE* fA, KV_FACE* fB)
{
    KV_OB* K = a && b ? pair_curve_xff(a, b) : nullptr;
    if (!K || !fA || !fB || !a->te || !b->te) return 1;
    double d[2];
    if (kv_domain(K, d) < 0) return 1;
    double uvA[2], uvB[2], dir[3], T[3];
    for (int end = 0; end < 2; ++end) {
        // At a tangential end the normals are parallel and their cross product gives no direction.
        if (end ? a->ff_tan1 : a->ff_tan0) continue;
        if (!pcrv_end_uv_xff(a->te, end, uvA) || !pcrv_end_uv_xff(b->te, end, uvB)) continue;
        if (!cross_dir_xff(fA, fB, uvA, uvB, dir) || !crv_end_tan_xff(K, end, T)) continue;
        return kv_v_dot(dir, T, 3) >= 0;
    }
    // Both ends tangential: a point of both surfaces near the middle.
    const double tm = 0.5 * (d[0] + d[1]);
    double pa[2], pb[2], PA[3], PB[3], P[3], oA[2], oB[2], QA[3], QB[3], dist = 0;
    double da[2], db[2];
    if (!a->te->pedge || !b->te->pedge || kv_domain((KV_OB*)a->te->pedge, da) < 0 ||
        kv_domain((KV_OB*)b->te->pedge, db) < 0)
        return 1;
    if (kv_eval1_0(0.5 * (da[0] + da[1]), (KV_OB*)a->te->pedge, pa) < 0 ||
        kv_eval1_0(0.5 * (db[0] + db[1]), (KV_OB*)b->te->pedge, pb) < 0)
        return 1;
    if (kv_eval_srf_pt(pa[0], pa[1], fA->srf, PA) < 0 || kv_eval_srf_pt(pb[0], pb[1], fB->srf, PB) < 0)
        return 1;
    // The middles of the two p-curves need not be the same point in space, so a common point of
    // both surfaces is sought from them first, and the normals are taken there.
    if (kv_ssi_corner_pt(fA->srf, fB->srf, pa, pb, PA, PB, oA, oB, QA, QB, &dist) < 1) return 1;
    if (!cross_dir_xff(fA, fB, oA, oB, dir) || kv_eval1_tan(tm, K, P, T) < 0) return 1;
    return kv_v_dot(dir, T, 3) >= 0;
}

// Takes the forms as the dispatch numbers them. The entries must still run with their 3-D curve,
// so this comes before the ends are tied and the entries are turned.
void kv_xff_check_dirs(int fa, int fb, KV_FPSEG_SET* set, KV_TEDL* ringA, KV_TEDL* ringB)
{
    const bool cone_pair = (fa == XFF_CYL && fb == XFF_CNE) || (fa == XFF_CNE && fb == XFF_CYL) ||
                           (fa == XFF_CNE && fb == XFF_CNE) || (fa == XFF_CNE && fb == XFF_SPH) ||
                           (fa == XFF_SPH && fb == XFF_CNE);
    if (!cone_pair || !set || !ringA || !ringB) return;
    KV_TEDL* a = ringA;
    KV_TEDL* b = ringB;
    do {
        if (!kv_tedl_dir_ok(a, b, set->faceA, set->faceB)) pair_reverse_one_xff(a, b);
        a = a->next;
        b = b->next;
    } while (a && b && a != ringA && b != ringB);
}

int kv_xff_face_pair(int* vctr, KV_FPSEG_SET* set, double ftol, KV_TEDL** ringA, KV_TEDL** ringB,
                     int* status)
{
    *ringA = nullptr;
    *ringB = nullptr;
    if (!set || !set->faceA || !set->faceB || !set->faceA->srf || !set->faceB->srf) return 0;
    // Coincident surfaces: only the boundary stretches inside the other
    // face are the answer.
    const bool coincident = kv_xff_coincident(set, ftol, ringA, ringB, status) == 1;
    const int fa = pair_form_xff(set->faceA, set, 0);
    // The second form is not looked up when the first already rules out a handler.
    const int fb = fa ? pair_form_xff(set->faceB, set, 1) : XFF_NONE;
    // Forms count from 1 and the table from 0: a cylinder (2) against a sphere (4) reads row 1,
    // column 3, which is kv_f_cyl_sph.
    const XFF_ROW* row = fa && fb ? &kDispatchXff[fa - 1][fb - 1] : nullptr;
    bool handled = coincident;
    if (!coincident && row && row->fn) {
        const int r = row->fn(vctr, set, ftol, ringA, ringB, status);
        handled = !row->decides || r == 1;
        // Segments show that the faces do meet, so a handler that failed or found nothing is
        // overruled: its status is cleared and the general method tries instead. Without segments
        // an empty result or an error stands.
        if (handled && set->segs && (*status || !*ringA)) {
            *status = 0;
            handled = false;
        }
    }
    if (!handled) {
        // A status still set here came from a declining handler or from the coincidence test, and
        // it ends the pair before the general method can run.
        if (*status) return 0;
        // What a failing or declining handler left is not the answer.
        kv_free_tedl_list(ringA);
        kv_free_tedl_list(ringB);
        *ringA = nullptr;
        *ringB = nullptr;
        kv_xff_general(vctr, set, ftol, ringA, ringB, status);
        if (*status) return 0;
        // Marching follows nB x nA of the surfaces; one flipped face
        // turns the pair's sense.
        if (*ringA && set->faceA->flipnorm != set->faceB->flipnorm) kv_tedl_pair_reverse(*ringA, *ringB);
    } else {
        if (*status) return 0;
        if (!coincident) kv_xff_check_dirs(fa, fb, set, *ringA, *ringB);
    }
    // The order matters: the ends are tied while ids and curve agree, then the entries are turned,
    // taking their tied ends with them, and last the boundary stretches the method left out are
    // added.
    kv_xff_attach_ends(set, *ringA, *ringB);
    kv_xff_orient_pairs(set, *ringA, *ringB);
    return kv_xff_bnd_overlaps(set, ftol, ringA, ringB, status);
}

void kv_xff(KV_XFF_HEADER* h, int* status)
{
    kv_xff_do(h, 1, status);
}

void kv_xff_do(KV_XFF_HEADER* h, int mode, int* status)
{
    // This return, like those for a missing surface and for boxes too far apart, leaves *status as
    // it came in, so the caller should start it at 0.
    if (!h || !h->fA || !h->fB || h->fA == h->fB) return;
    // A face without a surface meets nothing.
    if (!h->fA->srf || !h->fB->srf) return;
    // The larger value wins: with a distance tolerance of 0.001 and an ftol of 0.01 the margin is
    // 0.01, not 0.002.
    const double margin = std::max(2 * kv_tol_dist, h->ftol);
    KV_BOX* ba = kv_obj_box((KV_OB*)h->fA);
    KV_BOX* bb = kv_obj_box((KV_OB*)h->fB);
    if (!ba || !bb) {
        *status = 2;
        return;
    }
    if (!kv_box_overlap(ba, bb, margin, 3)) return;
    KV_TEFXD_HEAD* h1 = kv_bld_tefxd_head(nullptr);
    KV_TEFXD_HEAD* h2 = h1 ? kv_bld_tefxd_head(nullptr) : nullptr;
    // Each allocation depends on the one before, so a non-null sets proves that all three exist,
    // and a failure part way leaves the later pointers null for the cleanup.
    KV_FPSEG_SET** sets = h2 ? kv_bld_fpsegs_head(nullptr) : nullptr;
    *status = 0;
    int vctr = 0;
    if (!sets) {
        *status = 2;
    } else {
        // h1 gathers the edges of A against face B and h2 those of B against face A. Edges without
        // a curve may borrow their twin's, since only these two faces are in play.
        kv_x_te_faces((KV_OB*)h->fA, (KV_OB*)h->fB, 0, 1, h1, status);
        if (!*status) kv_x_te_faces((KV_OB*)h->fB, (KV_OB*)h->fA, 0, 1, h2, status);
    }
    if (!*status) {
        // Needs both holders filled and must come before the segments are built from them, so that
        // records at a shared vertex carry exact end parameters.
        kv_segs_sort_on_edge(h1, h2);
        const int r = kv_segs_build_te(h1, h2, &vctr, sets, 1);
        // Intersecting with part of the segments would cut the faces
        // wrongly: a stop or a failed builder ends the request.
        if (r == 99) *status = 1;
        else if (r) *status = 2;
    }
    // Other modes skip the pruning and the boundary contacts and intersect with the segments as
    // built.
    if (!*status && mode == 1) {
        kv_xff_prune_segs(sets);
        kv_segs_bnd_contacts(h1, h2, &vctr, sets, 0, status);
        if (!*status) kv_segs_bnd_contacts(h2, h1, &vctr, sets, 1, status);
    }
    if (!*status) {
        KV_FPSEG_SET* set = kv_fpsegs_get_set(h->fA, h->fB, sets);
        if (!set) *status = 2;
        else kv_xff_face_pair(&vctr, set, h->ftol, &h->nteAdp, &h->nteBdp, status);
    }
    // Reached from every path after the allocations, failed or not, and frees in reverse order of
    // creation. The rings stored in the header are not touched and remain for the caller.
    if (sets) kv_free_fpsegs(&sets);
    if (h2) kv_free_tefxd(&h2);
    if (h1) kv_free_tefxd(&h1);
}
