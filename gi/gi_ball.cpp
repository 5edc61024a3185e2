// gi_ball.cpp - rolling-ball positions along the spine where two faces
// meet.  Each position is found in the plane through the spine point whose
// normal is the two face normals' cross product: both faces are cut by a
// square patch in that plane, the cuts are offset by the radius within the
// plane, and the offsets' intersection is the centre; the feet of the
// perpendiculars from it are the contacts.
#include "gi/gi_ball.h"

#include "gi/gi_ffb.h"
#include "gi/gi_util.h"
#include "gk/gk_alloc.h"
#include "gk/bez.h"
#include "gk/gkmath.h"
#include "gk/interp.h"
#include "gk/loft.h"
#include "gk/solve.h"
#include "gk/transfrm.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_crv_ext.h"
#include "kv/construct/curve/kv_join.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/eval/curve/kv_len.h"
#include "kv/intersect/face/kv_tedl.h"
#include "kv/intersect/face/kv_tedl_cos.h"
#include "kv/intersect/face/kv_xff.h"
#include "kv/intersect/face/kv_xff_header.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_improve.h"
#include "kv/construct/curve/kv_offset.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/intersect/analytic/kv_x_pln_section.h"
#include "kv/intersect/curve/kv_xcc.h"
#include "kv/intersect/ssi/kv_x_srf_srf.h"
#include "kv/intersect/ssi/kv_xss_recs.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/topology/kv_access.h"
#include "kv/topology/kv_pt_class.h"
#include "view/giobjects.h"

#include <cmath>
#include <cstring>

namespace {

// The chooser offers at most this many intersection curves.
constexpr int kMaxSpineCurves = 32;
// A closed-form cut with more pieces than this is marched instead.
constexpr int kMaxSectionPieces = 8;

// Scales v to unit length in place. The negated test rejects a zero vector and a NaN length alike;
// v is then left as it was and the result is false, so a caller that ignores the result goes on
// with the unscaled vector.
bool UnitBall(double* v)
{
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(l > 0.0)) return false;
    for (int k = 0; k < 3; ++k) v[k] /= l;
    return true;
}

// Stays squared, so callers must compare it with a squared tolerance: a gap of 0.003 gives 9e-6,
// which is within 0.01 because 0.01 squared is 1e-4.
double Dist2Ball(const double* a, const double* b)
{
    double s = 0.0;
    for (int k = 0; k < 3; ++k) s += (a[k] - b[k]) * (a[k] - b[k]);
    return s;
}

// A curve copy of a spline or curve, or null.
KV_CURVE* CurveCopyBall(KV_OB* c)
{
    if (!c) return nullptr;
    if (kv_type(c) == KV_CURVE_ID) return kv_crv_copy(static_cast<KV_CURVE*>(c), nullptr);
    if (kv_type(c) != KV_SPLINE_ID) return nullptr;
    KV_OB* bs = kv_copy(c);
    KV_CURVE* out = bs ? kv_crv_from_bs(static_cast<KV_SPLINE*>(bs)) : nullptr;
    // On success the new curve holds the copied spline, so the copy is deleted here only when the
    // wrapping failed.
    if (!out && bs) kv_delete(&bs);
    return out;
}

// The field is cleared as the object is deleted, so dropping the same field again, or freeing the
// sample later, does nothing. The local KV_OB pointer is there because kv_delete takes the address
// of a base pointer.
void DropBall(KV_CURVE** c)
{
    KV_OB* o = *c;
    *c = nullptr;
    if (o) kv_delete(&o);
}

void DropBall(KV_SURFACE** s)
{
    KV_OB* o = *s;
    *s = nullptr;
    if (o) kv_delete(&o);
}

// A failed position shows the user where the ball got stuck.
void ShowConstruction(GI_BALLSAMPLE* s)
{
    KV_OB* obs[5] = {s->cut[0], s->cut[1], s->offset[0], s->offset[1], s->plane};
    // The sample gives up these objects before they go to the display, so the GI_BallSampleFree
    // that follows a failed position does not delete what is now on view.
    s->cut[0] = s->cut[1] = s->offset[0] = s->offset[1] = nullptr;
    s->plane = nullptr;
    for (KV_OB* o : obs)
        if (o) GI_AddObjectAndDraw(&o);
}

}  // namespace

// ------------------------------------------------------------ records

void GI_BallSampleFree(GI_BALLSAMPLE* s)
{
    if (!s) return;
    DropBall(&s->plane);
    for (int i = 0; i < 2; ++i) {
        DropBall(&s->cut[i]);
        DropBall(&s->offset[i]);
    }
    kv_free(&s, sizeof *s);
}

// Releases the samples, both rails and the spine, and leaves their fields null so the record can
// be filled again. b->result, the faces and the record itself are not touched and stay with the
// caller.
void GI_BallFree(GI_BALLBLEND* b)
{
    if (!b) return;
    for (GI_BALLSAMPLE* s = b->samples; s;) {
        // The successor is read before the sample is freed, since its link goes with it.
        GI_BALLSAMPLE* n = s->next;
        GI_BallSampleFree(s);
        s = n;
    }
    b->samples = nullptr;
    DropBall(&b->rail[0]);
    DropBall(&b->rail[1]);
    DropBall(&b->spine);
}

// Adds s as the new tail and overwrites both its links, so s must not be in a list already. A null
// s is ignored, which lets GI_BallExtendEnds pass an end that was not made. The tail is found by
// walking the whole list, because no tail pointer is kept.
void GI_BallAppendSample(GI_BALLBLEND* b, GI_BALLSAMPLE* s)
{
    if (!b || !s) return;
    s->next = nullptr;
    if (!b->samples) {
        s->prev = nullptr;
        b->samples = s;
        return;
    }
    GI_BALLSAMPLE* last = b->samples;
    while (last->next) last = last->next;
    last->next = s;
    s->prev = last;
}

// ------------------------------------------------------------ spine

int GI_BallSpineFromFaces(KV_SURFACE* srfA, KV_SURFACE* srfB, double fine, double tol,
                          KV_CURVE** spine, KV_CURVE** pcrvA, KV_CURVE** pcrvB)
{
    *spine = *pcrvA = *pcrvB = nullptr;
    KV_XSS_HEADER* hdr = kv_bld_xss_header(srfA, srfB, fine, tol, nullptr, nullptr, nullptr);
    if (!hdr) return -1;
    int status = 0;
    kv_x_srf_srf_eps(hdr, nullptr, 1, &status);
    KV_XSS_CSEG* segs[kMaxSpineCurves];
    int n = 0;
    // The segments are linked in a ring, so the walk stops on coming back to cseg0. Segments
    // without a curve are passed over, and the test on n ends the walk before segs can overflow.
    if (KV_XSS_CSEG* c = hdr->cseg0) do {
            if (c->crv) segs[n++] = c;
            c = c->next;
        } while (c && c != hdr->cseg0 && n < kMaxSpineCurves);
    KV_XSS_CSEG* take = nullptr;
    if (n == 1) {
        take = segs[0];
    } else if (n > 1) {
        GI_Printf("Select edge to blend.");
        KV_OB* candidates[kMaxSpineCurves];
        KV_OB* chosen[kMaxSpineCurves];
        for (int i = 0; i < n; ++i) candidates[i] = segs[i]->crv;
        // The minimum and maximum are both one. When the user picks nothing, take stays null and
        // the function returns -1.
        if (GI_ChooseFromList(n, 1, 1, candidates, chosen) == 0)
            for (int i = 0; i < n; ++i)
                if (chosen[i]) take = segs[i];
    }
    if (take) {
        *spine = take->crv;
        *pcrvA = take->pcrvA;
        *pcrvB = take->pcrvB;
        // The three curves now belong to the caller. They are detached from the segment because
        // deleting the header just below would otherwise take them with it.
        take->crv = take->pcrvA = take->pcrvB = nullptr;
    }
    KV_OB* h = hdr;
    kv_delete(&h);
    return take ? 0 : -1;
}

// Fills b->samples by walking the spine's spans in parameter order. A spine already in the record
// is used as it is; otherwise it is intersected from the two faces, and the parameter-space curves
// that come with it are dropped. Positions that cannot be found are left out of the list without
// stopping the walk, so a return of 0 does not promise that any sample exists.
int GI_BallSampleSpine(GI_BALLBLEND* b)
{
    if (!b->spine) {
        double fine = 0.0;
        kv_get_tol_fine(&fine);
        KV_CURVE *spine, *pa, *pb;
        const int rc = GI_BallSpineFromFaces(b->face[0]->srf, b->face[1]->srf, fine, b->tolerance,
                                             &spine, &pa, &pb);
        if (rc != 0) return rc;
        DropBall(&pa);
        DropBall(&pb);
        kv_crv_improve(spine, 1, 1, 1, b->tolerance);
        b->spine = spine;
    }
    KV_SPLINE* first = b->spine->bs0;
    if (!first) return 0;
    KV_SPLINE* bs = first;
    do {
        // One sample goes at the start of each span of nonzero length, so repeated knots give no
        // duplicates. Nodes at 0, 0, 1, 3 give samples at 0 and 1. A joint between two splines is
        // sampled once, as the start of the later one.
        for (KV_NODE* k = bs->node0; k && k != bs->noden; k = k->next)
            if (*k->next->t > *k->t) {
                GI_BALLSAMPLE* s = nullptr;
                if (GI_BallSampleAt(b, *k->t, &s) == 0) GI_BallAppendSample(b, s);
            }
        bs = bs->next;
    } while (bs && bs != first);
    GI_BALLSAMPLE* s = nullptr;
    // The loop takes span starts only, so the very end of the last spline is added here. In the
    // example with nodes 0, 0, 1, 3 this is the sample at 3.
    if (first->prev && first->prev->noden && GI_BallSampleAt(b, *first->prev->noden->t, &s) == 0)
        GI_BallAppendSample(b, s);
    return 0;
}

// ------------------------------------------------------------ one position

int GI_BallSectionPlane(GI_BALLBLEND* b, GI_BALLSAMPLE* s)
{
    // Half the patch's side: a radius of 2 gives 8, so the patch is 16 by 16 with the spine point
    // in the middle. A cut that leaves this patch ends at its border.
    const double r = 4.0 * b->radius;
    const double* NA = s->normal[0];
    double q[3], p[3], C[4][3];
    // The axis is a unit vector perpendicular to both normals, so q gets the same length as NA and
    // lies at right angles to it. That makes the patch square and keeps it in the section plane.
    // The four corners are listed in order round its border.
    GK_CrossProduct(s->axis, NA, q, nullptr);
    for (int k = 0; k < 3; ++k) {
        p[k] = r * NA[k];
        q[k] *= r;
        const double Q = s->spine_point[k];
        C[0][k] = Q + q[k] + p[k];
        C[1][k] = Q + q[k] - p[k];
        C[2][k] = Q - q[k] - p[k];
        C[3][k] = Q - q[k] + p[k];
    }
    s->plane = kv_srf_bilinear_4pt(C[0], C[1], C[2], C[3]);
    return s->plane ? 0 : -1;
}

// Sets s->cut[i] to the branch of each face's cut that passes through the spine point, and
// s->cut_t[i] to the parameter there. A face can meet the patch in several branches; a branch
// farther from the spine point than the coarse tolerance is not accepted. The spine parameter is
// kept because GI_BallCentre uses it to choose between intersections.
int GI_BallSectionCurves(GI_BALLBLEND* b, GI_BALLSAMPLE* s)
{
    double fine = 0.0, coarse = 0.0;
    kv_get_tol_fine(&fine);
    kv_get_tol_coarse(&coarse);
    for (int i = 0; i < 2; ++i) {
        // Planes and cylinders are cut in closed form; only other surfaces
        // are marched.
        KV_CURVE* piece[kMaxSectionPieces] = {};
        const int np = kv_x_pln_section(b->face[i]->srf, s->plane, coarse, piece, kMaxSectionPieces);
        // A result of -2 gives up on the position. Other negative results fall through to the
        // marching below, while zero pieces counts as a finished cut with nothing in it and fails
        // further down.
        if (np == -2) return -1;
        if (np >= 0) {
            for (int k = 0; k < np; ++k) {
                double t = 0.0, P[3];
                if (!s->cut[i] && kv_crv_closest_param(piece[k], s->spine_point, 0, &t) >= 0 &&
                    kv_eval1_0(t, piece[k], P) >= 0 && Dist2Ball(P, s->spine_point) <= coarse * coarse) {
                    s->cut[i] = piece[k];
                    s->cut_t[i] = t;
                    // Clearing the slot hands the piece to the sample, and the drop below then
                    // does nothing for it. Every other piece is deleted, including those after the
                    // match.
                    piece[k] = nullptr;
                }
                DropBall(&piece[k]);
            }
            if (!s->cut[i]) return -1;
            continue;
        }
        KV_XSS_HEADER* hdr = kv_bld_xss_header(b->face[i]->srf, s->plane, fine, coarse, nullptr,
                                               nullptr, nullptr);
        if (!hdr) return -1;
        int status = 0;
        kv_x_srf_srf_eps(hdr, nullptr, 1, &status);
        KV_XSS_CSEG* c = status == 0 ? hdr->cseg0 : nullptr;
        if (c) do {
                double t = 0.0, P[3];
                if (c->crv && kv_crv_closest_param(c->crv, s->spine_point, 0, &t) >= 0 &&
                    kv_eval1_0(t, c->crv, P) >= 0) {
                    double d2 = 0.0;
                    for (int k = 0; k < 3; ++k)
                        d2 += (P[k] - s->spine_point[k]) * (P[k] - s->spine_point[k]);
                    // A squared distance against the tolerance squared: the
                    // tolerance itself would take a nearby branch first.
                    if (d2 <= coarse * coarse) {
                        s->cut[i] = c->crv;
                        // Taken from the segment so that deleting the header below does not delete
                        // the cut.
                        c->crv = nullptr;
                        s->cut_t[i] = t;
                        break;
                    }
                }
                c = c->next;
            } while (c && c != hdr->cseg0);
        KV_OB* h = hdr;
        kv_delete(&h);
        // The marcher's own status is passed up unchanged. GI_BallSampleAt tries again only for
        // -1, so another value ends the position at once.
        if (status != 0) return status;
        if (!s->cut[i]) return -1;
    }
    return 0;
}

// Offsets each cut by the radius within the section plane, with the axis as the plane's normal and
// b->side choosing the side. The offset fields must be empty on entry, since they are overwritten
// without being dropped; GI_BallSampleAt clears them before its second try.
int GI_BallOffsetCurves(GI_BALLBLEND* b, GI_BALLSAMPLE* s)
{
    double coarse = 0.0;
    kv_get_tol_coarse(&coarse);
    for (int i = 0; i < 2; ++i) {
        KV_OFFSET_LAW* law =
            kv_bld_offset_law(nullptr, 0, nullptr, nullptr, 0.0, 0.0, nullptr, nullptr, 0.0, 0.0);
        if (!law) return -1;
        KV_OFFSET_DESC* desc = kv_bld_offset_desc(s->axis, b->side[i], b->radius, coarse, law);
        if (!desc) {
            // The law is freed here only when no descriptor was built around it. Past this point
            // only the descriptor is freed.
            kv_free_offset_law(&law);
            return -1;
        }
        int status = 0;
        KV_CURVE* off = kv_offset_crv_desc(s->cut[i], desc, &status);
        kv_free_offset_desc(&desc);
        if (status != 0 || !off) {
            DropBall(&off);
            return -1;
        }
        kv_crv_set_form(off);
        if (off->form == 1 || off->form == 2) {
            kv_crv_set_start_t(0.0, off);
            kv_crv_set_form(off);
        }
        s->offset[i] = off;
    }
    return 0;
}

// Replaces each cut by a copy extended to the border of the plane patch, for offsets that stop
// short of each other. The old cut is dropped only after its replacement exists, so a failure
// leaves that cut in place.
int GI_BallExtendSectionCurves(GI_BALLBLEND*, GI_BALLSAMPLE* s)
{
    for (int i = 0; i < 2; ++i) {
        KV_CURVE* ext = nullptr;
        Kv_extend_crv_face_bnd(s->cut[i], s->plane, 2, &ext);
        if (!ext) return -1;
        DropBall(&s->cut[i]);
        s->cut[i] = ext;
    }
    return 0;
}

int GI_BallIntersectInPlane(const double* Q, const double* V, const double* X, KV_CURVE* A,
                            KV_CURVE* B, double tol, KV_XCC_HEADER** header)
{
    *header = nullptr;
    // Builds a frame with Q at the origin and X and V cross X as its axes. The curves are moved by
    // minus Q, projected along V, and then written in this frame with z set to 0, so the
    // intersector sees two truly planar curves even when the originals lie slightly off the plane.
    double minusQ[3] = {-Q[0], -Q[1], -Q[2]}, ux[3] = {X[0], X[1], X[2]}, uy[3];
    GK_CrossProduct(V, X, uy, nullptr);
    UnitBall(ux);
    UnitBall(uy);
    GK_XFORM T, P, M, PT, MPT;
    GK_GetTranslationXform(minusQ, T);
    GK_GetPlaneProjectionXform(nullptr, V, P);
    GK_IdentityXform(M);
    for (int k = 0; k < 4; ++k) {
        M[0][k] = k < 3 ? ux[k] : 0.0;
        M[1][k] = k < 3 ? uy[k] : 0.0;
        M[2][k] = 0.0;
    }
    // The product applies its right-hand factor first: translate, then project, then change axes.
    // Projecting before translating would use a plane through the wrong origin.
    GK_MultiplyXform(P, T, PT);
    GK_MultiplyXform(M, PT, MPT);
    KV_OB* ca = kv_copy(A);
    KV_OB* cb = kv_copy(B);
    // This value remains when a copy, a transform or the header failed, which keeps those cases
    // apart from a status reported by the intersector.
    int status = -2;
    if (ca && cb && kv_transform_4x4(ca, &MPT[0][0]) == 0 && kv_transform_4x4(cb, &MPT[0][0]) == 0)
        *header = kv_bld_xcc_header(static_cast<KV_CURVE*>(ca), static_cast<KV_CURVE*>(cb), tol,
                                    nullptr);
    if (*header) {
        int32_t st = 0;
        kv_xcc_eps(*header, &st);
        status = st;
        (*header)->crvA = A;
        (*header)->crvB = B;
        // The header pointed at the flattened copies, which are deleted below, so it was turned
        // back to the caller's curves. The transform does not change parameters, so s and t hold
        // on the originals too. The distance is measured again there because flattening hides any
        // gap along V.
        if (KV_CCXD* p = (*header)->ccxd0) do {
                double PA[3], PB[3];
                if (kv_eval1_0(p->s, A, PA) >= 0 && kv_eval1_0(p->t, B, PB) >= 0)
                    p->dist = std::sqrt((PA[0] - PB[0]) * (PA[0] - PB[0]) +
                                        (PA[1] - PB[1]) * (PA[1] - PB[1]) +
                                        (PA[2] - PB[2]) * (PA[2] - PB[2]));
                p = p->next;
            } while (p && p != (*header)->ccxd0);
    }
    if (ca) kv_delete(&ca);
    if (cb) kv_delete(&cb);
    return status;
}

// Chooses among the offsets' intersections and stores only its two parameters; GI_BallSampleAt
// evaluates the point afterwards. No intersection at all gives -1, which is what triggers the try
// with extended cuts.
int GI_BallCentre(GI_BALLBLEND*, GI_BALLSAMPLE* s)
{
    KV_XCC_HEADER* hdr = nullptr;
    const int status = GI_BallIntersectInPlane(s->spine_point, s->axis, s->normal[0], s->offset[0],
                                               s->offset[1], 0.001, &hdr);
    if (status != 0) {
        if (hdr) kv_free_xcc_header(&hdr);
        return status;
    }
    KV_CCXD* best = nullptr;
    double bd = 0.0;
    if (KV_CCXD* p = hdr->ccxd0) do {
            // Closeness is judged by parameters, not by distance. With cut_t at 2 and 5, an
            // intersection at (2.5, 5.5) scores 1.0 and one at (9, 5.1) scores 7.1, so the first
            // is taken. On equal scores the earlier one stays.
            const double d = std::fabs(s->cut_t[1] - p->t) + std::fabs(s->cut_t[0] - p->s);
            if (!best || d < bd) best = p, bd = d;
            p = p->next;
        } while (p && p != hdr->ccxd0);
    if (best) {
        s->centre_t[0] = best->s;
        s->centre_t[1] = best->t;
    }
    kv_free_xcc_header(&hdr);
    return best ? 0 : -1;
}

// Drops a perpendicular from the centre onto each cut, then finds that foot's (u, v) on the face.
// This replaces cut_t, which until now held the spine point's parameter, so it has to run after
// GI_BallCentre.
int GI_BallContacts(GI_BALLBLEND* b, GI_BALLSAMPLE* s)
{
    for (int i = 0; i < 2; ++i) {
        int rc = kv_crv_closest_param(s->cut[i], s->centre, 0, &s->cut_t[i]);
        if (rc < 0) return rc;
        rc = kv_eval1_0(s->cut_t[i], s->cut[i], s->contact[i]);
        if (rc < 0) return rc;
        KV_FACE* f = b->face[i];
        rc = kv_srf_closest_param(f->srf, s->contact[i], 0, s->contact_uv[i]);
        if (rc < 0) return rc;
        int flag = 0;
        // Inside the face's trimming, the contact is replaced by the surface's own point, so it
        // lies exactly at its (u, v). Outside it, the point on the cut is kept.
        if (kv_pt_in_face(s->contact_uv[i][0], s->contact_uv[i][1], f->ob, &flag) == 1) {
            rc = kv_eval2_0(s->contact_uv[i][0], s->contact_uv[i][1], f->srf, s->contact[i]);
            if (rc < 0) return rc;
        }
    }
    return 0;
}

int GI_BallSampleAt(GI_BALLBLEND* b, double t, GI_BALLSAMPLE** out)
{
    *out = nullptr;
    // Zeroed memory leaves every pointer null and every mark clear, so GI_BallSampleFree works at
    // whatever stage the steps below stop.
    auto* s = static_cast<GI_BALLSAMPLE*>(kv_alloc_zero(1, sizeof(GI_BALLSAMPLE)));
    if (!s) return -1;
    s->t = t;
    double d[2];
    if (!b->spine || kv_domain(b->spine, d) != 0) {
        GI_BallSampleFree(s);
        return -1;
    }
    // Beyond the spine's ends there is no spine point and no section to build, so the contacts are
    // read from the rails at t. This works only once the rails exist and reach that far, as they
    // do after GI_BallExtendEnds and a rebuild. Such a sample has no spine_uv, axis or cuts, and
    // from_rails marks it for later steps.
    if (t < d[0] || t > d[1]) {
        s->from_rails = 1;
        s->rail_t[0] = s->rail_t[1] = t;
        for (int i = 0; i < 2; ++i)
            if (!b->rail[i] || kv_eval1_0(t, b->rail[i], s->contact[i]) < 0 ||
                kv_srf_closest_param(b->face[i]->srf, s->contact[i], 0, s->contact_uv[i]) < 0) {
                GI_BallSampleFree(s);
                return -1;
            }
        *out = s;
        return 0;
    }
    int rc = kv_eval1_0(t, b->spine, s->spine_point);
    for (int i = 0; i < 2 && rc >= 0; ++i) {
        rc = kv_srf_closest_param(b->face[i]->srf, s->spine_point, 0, s->spine_uv[i]);
        if (rc >= 0) rc = kv_srf_normal(s->spine_uv[i][0], s->spine_uv[i][1], b->face[i], 1, s->normal[i]);
    }
    if (rc >= 0) {
        // Where the faces are tangent the normals are parallel and their cross product is zero.
        // There is then no section plane, and the position fails.
        GK_CrossProduct(s->normal[1], s->normal[0], s->axis, nullptr);
        if (!UnitBall(s->axis)) rc = -1;
    }
    if (rc >= 0) rc = GI_BallSectionPlane(b, s);
    // Up to here no curves have been built, so the sample is freed without drawing anything.
    if (rc < 0) {
        GI_BallSampleFree(s);
        return rc;
    }
    rc = GI_BallSectionCurves(b, s);
    if (rc == 0) rc = GI_BallOffsetCurves(b, s);
    if (rc == 0) rc = GI_BallCentre(b, s);
    if (rc == -1) {
        // Not found: once more with the cuts reaching the patch's border.
        DropBall(&s->offset[0]);
        DropBall(&s->offset[1]);
        rc = GI_BallExtendSectionCurves(b, s);
        if (rc == 0) rc = GI_BallOffsetCurves(b, s);
        if (rc == 0) rc = GI_BallCentre(b, s);
    }
    // Both offsets pass through the chosen intersection, so evaluating the first one is enough to
    // get the centre.
    if (rc == 0) rc = kv_eval1_0(s->centre_t[0], s->offset[0], s->centre) < 0 ? -1 : 0;
    if (rc == 0) rc = GI_BallContacts(b, s);
    if (rc != 0) {
        ShowConstruction(s);
        GI_BallSampleFree(s);
        return -1;
    }
    *out = s;
    return 0;
}

// ------------------------------------------------------------ rails

namespace {

int CountSamples(const GI_BALLBLEND* b)
{
    int n = 0;
    for (const GI_BALLSAMPLE* s = b->samples; s; s = s->next) ++n;
    return n;
}

// The cubic through the contacts of face i at the positions' rail_t
// (shape 2 at both ends) as a kernel curve, or null.
KV_CURVE* RailCurve(GI_BALLBLEND* b, int i, int n)
{
    // A cubic through n points with an extra condition at each end has n + 2 control points, and
    // so n + 4 knots in this layout, which omits the outermost knot at each end.
    auto* knot = static_cast<double*>(gk_alloc(sizeof(double) * (size_t)(n + 4)));
    auto* pts = static_cast<double*>(gk_alloc(sizeof(double) * 3 * (size_t)n));
    if (!knot || !pts) {
        gk_free(knot);
        gk_free(pts);
        return nullptr;
    }
    std::memset(knot, 0, sizeof(double) * (size_t)(n + 4));
    int k = 0;
    for (GI_BALLSAMPLE* s = b->samples; s; s = s->next, ++k) {
        // The positions' parameters go in the middle of the array. For three positions at 0, 1 and
        // 2 the seven entries are 0, 0, 0, 1, 2, 0, 0, where the outer two at each end are only
        // the cleared memory and not yet real knots. The parameters must increase along the list.
        knot[k + 2] = s->rail_t[i];
        std::memcpy(pts + 3 * k, s->contact[i], sizeof s->contact[i]);
    }
    GK_CURVE_INTERP_INPUT in;
    std::memset(&in, 0, sizeof in);
    in.dim = 3;
    in.count = n;
    in.aPoint = pts;
    in.aKnot = knot;
    in.is_closed = 0;
    in.bKnotsAreSet = 1;
    in.knot_bias = 0.0;
    in.method[0] = in.method[1] = 2;
    GK_NURB nurb;
    std::memset(&nurb, 0, sizeof nurb);
    const int rc = GK_InterpolatePointsToNurb(&in, &nurb);
    gk_free(in.aKnot);  // null once the result took it
    gk_free(pts);
    KV_SPLINE* bs = nullptr;
    // The kernel spline is a separate object from the NURB, whose arrays are released on success
    // and failure alike just below.
    if (rc == GK_SUCCESS && GK_ConvertNurbToKV_SPLINE(&nurb, &bs) != 0) bs = nullptr;
    gk_free(nurb.cv);
    gk_free(nurb.knot);
    if (!bs) return nullptr;
    KV_CURVE* c = kv_crv_from_bs(bs);
    if (!c) {
        KV_OB* o = bs;
        kv_delete(&o);
    }
    return c;
}

// Both rails from the positions' rail_t, or neither.
int RebuildRails(GI_BALLBLEND* b)
{
    // The old rails go first, so a failure leaves the blend with none. GI_BallExtendEnds,
    // GI_BallRefine and GI_BallRepairRun each test for that before using them.
    DropBall(&b->rail[0]);
    DropBall(&b->rail[1]);
    const int n = CountSamples(b);
    if (n < 2) return -1;
    KV_CURVE* r[2] = {RailCurve(b, 0, n), nullptr};
    if (r[0]) r[1] = RailCurve(b, 1, n);
    if (!r[1]) {
        DropBall(&r[0]);
        return -1;
    }
    b->rail[0] = r[0];
    b->rail[1] = r[1];
    return 0;
}

}  // namespace

// Gives both rails the spine's parameter, so that one value of t names matching points on the two.
// It must be called after samples are added, because a sample taken on the spine still has rail_t
// at zero. GI_BallRepairRun calls RebuildRails directly, as its samples have their parameters
// already.
int GI_BallRails(GI_BALLBLEND* b)
{
    for (GI_BALLSAMPLE* s = b->samples; s; s = s->next) s->rail_t[0] = s->rail_t[1] = s->t;
    return RebuildRails(b);
}

// ------------------------------------------------------------ end extension

namespace {

// Face i's path beyond end j into *out (null when none reaches the
// contact): 0, or -1 when the cutting face, the intersection or the copy
// could not be made.
int ExtensionPathBall(int i, int j, GI_BALLBLEND* b, KV_CURVE** out)
{
    *out = nullptr;
    GI_BALLSAMPLE* s = b->samples;
    if (!s || !b->rail[i]) return 0;
    if (j == 1)
        while (s->next) s = s->next;
    const double* P = s->contact[i];
    double d[2], R[3], T[3], N[3], lo[3], hi[3];
    // A rail without a usable domain or tangent is not an error here: the result is 0 with no
    // path, and the caller may continue with a straight line.
    if (kv_domain(b->rail[i], d) != 0 || kv_eval1_tan(d[j], b->rail[i], R, T) < 0) return 0;
    // The tangent points along the rail, which at the start means inward; turning it makes T point
    // away from the blend at both ends.
    if (j == 0)
        for (double& x : T) x = -x;
    KV_FACE* f = b->face[i];
    if (kv_get_box(f, lo, hi) != 0) return -1;
    // The sum of the box's sides is at least its diagonal, so the cutting plane reaches past the
    // face from any point on it. A box of 3 by 4 by 12 gives 19 against a diagonal of 13.
    const double L = (hi[0] - lo[0]) + (hi[1] - lo[1]) + (hi[2] - lo[2]);
    if (kv_srf_normal(s->contact_uv[i][0], s->contact_uv[i][1], f, 1, N) < 0) return 0;
    double P0[3], P1[3], P2[3];
    // The three points span the plane of the rail's tangent and the face's normal, so cutting the
    // face with it continues the rail straight ahead along the surface.
    for (int k = 0; k < 3; ++k) {
        P0[k] = P[k] - L * N[k];
        P1[k] = P[k] + L * T[k];
        P2[k] = P[k] + L * N[k];
    }
    KV_SURFACE* srf = kv_srf_plane_3pt(P0, P1, P2);
    KV_FACE* cutter = srf ? kv_face_from_srf(srf) : nullptr;
    if (!cutter) {
        DropBall(&srf);
        return -1;
    }
    KV_XFF_HEADER* h = kv_bld_xff_header(f, cutter, nullptr, nullptr, b->tolerance);
    int status = h ? 0 : -1;
    if (h) kv_xff(h, &status);
    const double tol2 = b->tolerance * b->tolerance;
    KV_TEDL* e = h && status == 0 ? h->nteAdp : nullptr;
    if (e) do {
            KV_OB* c = kv_te_edge(e->te);
            double cd[2], A[3], B[3];
            if (c && kv_domain(c, cd) == 0 && kv_eval1_0(cd[0], c, A) >= 0 &&
                kv_eval1_0(cd[1], c, B) >= 0) {
                const bool starts = Dist2Ball(A, P) < tol2;
                // An edge counts only when one of its ends lies on the contact; other edges of the
                // same cut are passed over. The edge belongs to the header freed below, so a copy
                // is taken.
                if (starts || Dist2Ball(B, P) < tol2) {
                    *out = CurveCopyBall(c);
                    if (!*out)
                        status = -1;
                    else if ((j == 0) == starts)
                        kv_crv_reverse(*out);
                    break;
                }
            }
            e = e->next;
        } while (e && e != h->nteAdp);
    if (h) kv_free_xff_header(&h);
    // The cutting face is deleted after the header that was built on it, and its surface goes with
    // it.
    KV_OB* o = cutter;
    kv_delete(&o);
    return status == 0 ? 0 : -1;
}

}  // namespace

// Returns the path alone, so null covers both a path that does not exist and one that could not be
// made. GI_BallExtendEnds calls ExtensionPathBall itself because it has to tell the two apart.
KV_CURVE* GI_BallExtensionCurve(int i, int j, GI_BALLBLEND* b)
{
    KV_CURVE* out = nullptr;
    ExtensionPathBall(i, j, b, &out);
    return out;
}

namespace {

// A straight line of length d tangent to crv at its end j (0 start), as a
// curve; null when none can be made.
KV_CURVE* TangentLineBall(KV_OB* crv, double d, int j)
{
    KV_SPLINE* line = nullptr;
    if (kv_crv_ext_line(crv, d, j, &line) != 0 || !line) return nullptr;
    KV_CURVE* c = kv_crv_from_bs(line);
    if (!c) {
        KV_OB* o = line;
        kv_delete(&o);
    }
    return c;
}

// Lengthens *E (face's path beyond end j) by a tangent line of length d at
// its outer end; without a path, the line tangent to the rail of length
// total there.  0, or -1 (*E as it was) when the line or the join fails:
// the line starts on the path's end, so the two always meet.
int LengthenBall(KV_CURVE** E, KV_CURVE* rail, double d, double total, int j)
{
    if (!*E) {
        *E = TangentLineBall(rail, total, j);
        return *E ? 0 : -1;
    }
    KV_CURVE* line = TangentLineBall(*E, d, j);
    if (!line) return -1;
    KV_OB* joined = nullptr;
    // The pieces are given in the direction of the rail: the line comes before the path at the
    // start and after it at the end.
    if (j == 0)
        kv_crv_join2(line, *E, &joined);
    else
        kv_crv_join2(*E, line, &joined);
    DropBall(&line);
    if (!joined) return -1;
    if (kv_type(joined) != KV_CURVE_ID) {
        kv_delete(&joined);
        return -1;
    }
    DropBall(E);
    *E = static_cast<KV_CURVE*>(joined);
    return 0;
}

// A position at the given end point of each path (end j of each).
GI_BALLSAMPLE* EndSampleBall(GI_BALLBLEND* b, KV_CURVE* const* E, int j, double t)
{
    auto* s = static_cast<GI_BALLSAMPLE*>(kv_alloc_zero(1, sizeof(GI_BALLSAMPLE)));
    if (!s) return nullptr;
    s->from_rails = 1;
    s->t = s->rail_t[0] = s->rail_t[1] = t;
    for (int i = 0; i < 2; ++i) {
        double d[2];
        if (kv_domain(E[i], d) != 0 || kv_eval1_0(d[j], E[i], s->contact[i]) < 0 ||
            kv_srf_closest_param(b->face[i]->srf, s->contact[i], 0, s->contact_uv[i]) < 0) {
            // Nothing but the sample itself has been allocated at this point, so the plain free is
            // enough.
            kv_free(&s, sizeof *s);
            return nullptr;
        }
    }
    return s;
}

// The width of the parameter range, not the arc length. It is zero when the domain cannot be read.
double DomainLengthBall(KV_CURVE* c)
{
    double d[2] = {0.0, 0.0};
    kv_domain(c, d);
    return d[1] - d[0];
}

}  // namespace

int GI_BallExtendEnds(GI_BALLBLEND* b, int* added)
{
    *added = 0;
    // Without both rails there are no tangents to continue.
    if (!b->samples || !b->rail[0] || !b->rail[1]) return 0;
    // These are the samples at the two ends as they stand before any extension; the new parameters
    // are measured from them.
    GI_BALLSAMPLE* ends[2] = {b->samples, b->samples};
    while (ends[1]->next) ends[1] = ends[1]->next;
    // A blend round a closed spine ends where it starts: it has no end to
    // continue, and paths continued past the seam would run back over it.
    const double tol2 = b->tolerance * b->tolerance;
    if (ends[0] != ends[1] && Dist2Ball(ends[0]->contact[0], ends[1]->contact[0]) <= tol2 &&
        Dist2Ball(ends[0]->contact[1], ends[1]->contact[1]) <= tol2)
        return 0;
    KV_CURVE* E[2][2] = {{nullptr, nullptr}, {nullptr, nullptr}};  // [end][face]
    double L[2][2] = {{0, 0}, {0, 0}};
    int rc = 0;
    for (int j = 0; j < 2 && rc == 0; ++j)
        for (int i = 0; i < 2 && rc == 0; ++i) {
            int flag = 0;
            const double* uv = ends[j]->contact_uv[i];
            // A contact that is not inside its face has no face left to run along, so it gets no
            // path and its length stays 0. The loop below may still give it a straight line to
            // match the other face.
            if (kv_pt_in_face(uv[0], uv[1], b->face[i]->ob, &flag) != 1) continue;
            rc = ExtensionPathBall(i, j, b, &E[j][i]);
            int failures = 0;
            if (E[j][i]) L[j][i] = kv_crv_length(E[j][i], b->tolerance, &failures);
        }
    // Lengths within the fine tolerance are equal: no line that short can
    // be made, and none is needed.
    double fine = 0.0;
    kv_get_tol_fine(&fine);
    for (int j = 0; j < 2 && rc == 0; ++j) {
        // The shorter path is lengthened so both faces are extended equally. With lengths 5 and 3
        // the second gets a line of 2 on its path; with 5 and no path it gets a line of 5 from the
        // rail's end. If neither face has a path, both lengths are 0 and that end stays as it is.
        if (L[j][1] < L[j][0] - fine)
            rc = LengthenBall(&E[j][1], b->rail[1], L[j][0] - L[j][1], L[j][0], j);
        else if (L[j][1] > L[j][0] + fine)
            rc = LengthenBall(&E[j][0], b->rail[0], L[j][1] - L[j][0], L[j][1], j);
    }
    // Both new positions are made before either is linked: a failure
    // leaves the blend as it was.
    GI_BALLSAMPLE* made[2] = {nullptr, nullptr};
    for (int j = 0; j < 2 && rc == 0; ++j) {
        if (!E[j][0] || !E[j][1]) continue;
        const double len = DomainLengthBall(E[j][1]);
        // The new parameters lie outside the old range and keep the list in increasing order. With
        // ends at 0 and 10 and a path whose range is 3 wide, they become -3 and 13. The second
        // face's path sets the step for both.
        made[j] = EndSampleBall(b, E[j], j, j == 0 ? ends[0]->t - len : ends[1]->t + len);
        if (!made[j]) rc = -1;
    }
    for (auto& e : E) {
        DropBall(&e[0]);
        DropBall(&e[1]);
    }
    if (rc != 0) {
        kv_free(&made[0], sizeof *made[0]);
        kv_free(&made[1], sizeof *made[1]);
        return -1;
    }
    if (made[0]) {
        // The new first sample keeps the null prev it got from zeroed memory. The rails do not
        // reach the added positions until the caller runs GI_BallRails again.
        made[0]->next = b->samples;
        b->samples->prev = made[0];
        b->samples = made[0];
    }
    GI_BallAppendSample(b, made[1]);
    *added = made[0] || made[1];
    return 0;
}

// ------------------------------------------------------------ refinement

namespace {

// GI_BallOnFace with the projection started from *guess (a nearby point's
// (u, v), replaced by this point's) when given: along a rail each point
// lies close to the last one, and a Newton projection from there costs a
// fraction of the global search it falls back to when it does not converge.
int OnFaceFromBall(KV_FACE* face, const double* P, double tol2, double* guess)
{
    double uv[2] = {guess ? guess[0] : 0.0, guess ? guess[1] : 0.0};
    if (kv_srf_closest_param(face->srf, P, guess ? 1 : 0, uv) < 0) return -1;
    if (guess) {
        guess[0] = uv[0];
        guess[1] = uv[1];
    }
    int flag = 0;
    const int in = kv_pt_in_face(uv[0], uv[1], face->ob, &flag);
    if (flag) return -1;
    // Beyond the trimming there is no face to lie on, so such a point counts as acceptable. The
    // result is thus 1 for nothing to improve, 0 for a point inside the face's outline but too far
    // from its surface, and -1 for a failed evaluation.
    if (in != 1) return 1;
    double Q[3];
    if (kv_eval2_0(uv[0], uv[1], face->srf, Q) < 0) return -1;
    return Dist2Ball(P, Q) <= tol2 ? 1 : 0;
}

}  // namespace

int GI_BallOnFace(KV_FACE* face, const double* P, double tol2)
{
    return OnFaceFromBall(face, P, tol2, nullptr);
}

// Links a new position halfway in t between s and its successor. Ends at 2 and 3 give 2.5. The
// last sample has no successor and gives -1, and on any failure the list is unchanged. The rails
// still describe the old list afterwards, so they must be rebuilt before the new sample's rail_t
// is used.
int GI_BallInsertMidSample(GI_BALLBLEND* b, GI_BALLSAMPLE* s)
{
    GI_BALLSAMPLE* n = s->next;
    if (!n) return -1;
    GI_BALLSAMPLE* m = nullptr;
    const int rc = GI_BallSampleAt(b, 0.5 * (s->t + n->t), &m);
    if (rc != 0) return rc;
    m->prev = s;
    m->next = n;
    s->next = m;
    n->prev = m;
    return 0;
}

// Makes one pass over the intervals, testing points of each rail against its face and adding at
// most one sample per interval. The rails are only read here. The caller rebuilds them and calls
// again, since a new sample changes the shape of the rails around it.
int GI_BallRefine(GI_BALLBLEND* b, int* inserted)
{
    *inserted = 0;
    if (!b->samples) return -1;
    if (!b->rail[0] || !b->rail[1]) return -1;
    double tol = 0.0;
    kv_get_tol_coarse(&tol);
    // With a coarse tolerance of 0.01, an interval whose ends are within 0.1 of each other is not
    // divided further, and a rail point must lie within 0.001 of the face to pass.
    const double skip2 = (10.0 * tol) * (10.0 * tol), on2 = (tol / 10.0) * (tol / 10.0);
    int result = 0;
    for (GI_BALLSAMPLE* s = b->samples; s && s->next;) {
        // Read before any insertion, so the pass steps over a sample it has just added. That
        // sample has no rail_t yet and could not be tested.
        GI_BALLSAMPLE* next = s->next;
        for (int i = 0; i < 2; ++i) {
            double a = s->rail_t[i];
            const double step = (next->rail_t[i] - a) / 4.0;
            double A[3], B[3];
            if (kv_eval1_0(a, b->rail[i], A) < 0 || kv_eval1_0(next->rail_t[i], b->rail[i], B) < 0)
                return -1;
            if (Dist2Ball(A, B) <= skip2) break;
            bool moved_on = false;
            // The rail starts at this position's contact.
            double guess[2] = {s->contact_uv[i][0], s->contact_uv[i][1]};
            // The tests fall at the interval's start and at its first three quarters. For
            // parameters 0 to 2 these are 0, 0.5, 1 and 1.5; the end point is tested as the start
            // of the next interval.
            for (int k = 0; k < 4; ++k) {
                double P[3];
                if (kv_eval1_0(a, b->rail[i], P) < 0) return -1;
                const int on = OnFaceFromBall(b->face[i], P, on2, guess);
                if (on < 0) return -1;
                if (on == 1) {
                    a += step;
                    continue;
                }
                const int rc = GI_BallInsertMidSample(b, s);
                if (rc == 0) {
                    *inserted = 1;
                    moved_on = true;
                } else {
                    result = rc;
                }
                break;
            }
            // The new sample serves both faces, so the other rail is not tested on this interval
            // until the rails are rebuilt.
            if (moved_on) break;
        }
        s = next;
    }
    return result;
}

// ------------------------------------------------------------ crossings

int GI_SegmentsCross(const double* P, const double* Q, const double* R, const double* S)
{
    // Zero on the line through P and Q, with opposite signs on its two sides. For P (0, 0) and Q
    // (2, 0) it is -2 times y, so R (1, -1) gives 2 and S (1, 1) gives -2, which puts them on
    // different sides. The value grows with the segment's length, so it is not a distance.
    auto lpq = [&](const double* X) {
        return (Q[1] - P[1]) * X[0] + (P[0] - Q[0]) * X[1] + (P[1] * Q[0] - Q[1] * P[0]);
    };
    auto lrs = [&](const double* X) {
        return (S[1] - R[1]) * X[0] + (R[0] - S[0]) * X[1] + (R[1] * S[0] - R[0] * S[1]);
    };
    constexpr double eps = 1e-5;
    auto apart = [](double x, double y) {
        // Two points are apart from a line only when both are clearly on the same side of it. A
        // value within eps counts as on the line, so segments that merely touch are reported as
        // crossing.
        return std::fabs(x) > eps && std::fabs(y) > eps && (x > 0) == (y > 0);
    };
    if (apart(lpq(R), lpq(S))) return 0;
    if (apart(lrs(P), lrs(Q))) return 0;
    return 1;
}

// Compares every pair of samples on each face and marks those whose sections would run into each
// other. Each section is stood for by its segment in (u, v) from spine point to contact. Pairs
// with a contact outside the face are passed over, because no blend edge lies on the face there.
int GI_BallFindCrossings(GI_BALLBLEND* b, int* found)
{
    *found = 0;
    for (int i = 0; i < 2; ++i) {
        KV_FACE* f = b->face[i];
        for (GI_BALLSAMPLE* q = b->samples; q && q->next; q = q->next)
            for (GI_BALLSAMPLE* r = q->next; r; r = r->next) {
                // A position made from the rails has no spine point to
                // start its segment from.
                if (q->from_rails || r->from_rails) continue;
                int flag = 0;
                if (kv_pt_in_face(q->contact_uv[i][0], q->contact_uv[i][1], f->ob, &flag) != 1 ||
                    kv_pt_in_face(r->contact_uv[i][0], r->contact_uv[i][1], f->ob, &flag) != 1)
                    continue;
                double seg[2][2][2];
                GI_BALLSAMPLE* pr[2] = {q, r};
                for (int m = 0; m < 2; ++m)
                    for (int k = 0; k < 2; ++k) {
                        const double o = pr[m]->spine_uv[i][k];
                        seg[m][0][k] = o;
                        // The segment is drawn a tenth past the contact, so sections that nearly
                        // meet are caught too. A spine value of 0 and a contact value of 2 give an
                        // end at 2.2.
                        seg[m][1][k] = o + 1.1 * (pr[m]->contact_uv[i][k] - o);
                    }
                if (GI_SegmentsCross(seg[0][0], seg[0][1], seg[1][0], seg[1][1])) {
                    // The mark is the face's number from 1. A sample that crosses on both faces
                    // ends up with 2, because the second face is handled last.
                    q->crossing = r->crossing = i + 1;
                    *found = 1;
                }
            }
    }
    return 0;
}

// Splits the samples into runs of equal nonzero marks and repairs a run when the mark changes.
// Marks 0, 1, 1, 0 give one call with the second sample as first and the fourth as stop; marks 1,
// 1, 2, 2, 0 give two calls, where the sample that stops the first run begins the second.
int GI_BallRepairCrossings(GI_BALLBLEND* b)
{
    int result = 0, value = 0;
    GI_BALLSAMPLE* first = nullptr;
    for (GI_BALLSAMPLE* s = b->samples; s; s = s->next) {
        if (s->crossing == value) continue;
        if (first) result = GI_BallRepairRun(b, first, s);
        first = s->crossing ? s : nullptr;
        value = s->crossing;
    }
    return result;
}

namespace {

// Face i's replacement path into *path: the cubic from start's contact to
// stop's with the rail's tangents there, pulled onto the face; null unless
// that gives exactly one trimmed edge.  0, or -1 when the cubic or the
// pulled curve could not be made.
int RepairPathBall(GI_BALLBLEND* b, int i, GI_BALLSAMPLE* start, GI_BALLSAMPLE* stop, KV_CURVE** path)
{
    *path = nullptr;
    // Four control points of three numbers each: the contacts fill the outer two, and the inner
    // two are computed from the rail's tangents.
    double P[3], T0[3], T3[3], cv[12];
    if (kv_eval1_tan(start->rail_t[i], b->rail[i], P, T0) < 0 ||
        kv_eval1_tan(stop->rail_t[i], b->rail[i], P, T3) < 0)
        return -1;
    std::memcpy(cv, start->contact[i], 3 * sizeof(double));
    std::memcpy(cv + 9, stop->contact[i], 3 * sizeof(double));
    if (GK_CubicBezierFromEndTangents(3, cv, T0, cv + 9, T3, cv + 3, cv + 6) < 0) return -1;
    KV_SPLINE* bs = nullptr;
    if (GK_ConvertBezierToKV_SPLINE(3, 0, 4, cv, &bs) != 0 || !bs) return -1;
    KV_CURVE* cubic = kv_crv_from_bs(bs);
    if (!cubic) {
        KV_OB* o = bs;
        kv_delete(&o);
        return -1;
    }
    int failed = 0;
    KV_TEDL* list = kv_bld_tedl_crv_on_srf(b->face[i], nullptr, cubic, b->tolerance, 0, &failed);
    DropBall(&cubic);
    int rc = failed ? -1 : 0;
    // The list is a ring, so an entry that is its own successor means exactly one edge. Several
    // edges could not be followed with a single parameter range, so they give no path.
    if (rc == 0 && list && list->next == list && list->te && list->te->edge) {
        KV_OB* e = list->te->edge;
        // Detached so that freeing the list below does not delete the edge, which from here on is
        // either returned, wrapped or deleted.
        list->te->edge = nullptr;
        if (kv_type(e) == KV_CURVE_ID) {
            *path = static_cast<KV_CURVE*>(e);
        } else if (kv_type(e) == KV_SPLINE_ID) {
            *path = kv_crv_from_bs(static_cast<KV_SPLINE*>(e));
            if (!*path) {
                kv_delete(&e);
                rc = -1;
            }
        } else {
            kv_delete(&e);
        }
    }
    if (list) kv_free_tedl_list(&list);
    // The path runs from start's contact to stop's.
    double d[2], A[3];
    // The pulled curve may run either way. Comparing its first point with both contacts decides
    // whether to turn it, and GI_BallRepairRun relies on this when it maps t onto the path.
    if (*path && kv_domain(*path, d) == 0 && kv_eval1_0(d[0], *path, A) >= 0 &&
        Dist2Ball(A, stop->contact[i]) < Dist2Ball(A, start->contact[i]))
        kv_crv_reverse(*path);
    return rc;
}

}  // namespace

int GI_BallRepairRun(GI_BALLBLEND* b, GI_BALLSAMPLE* first, GI_BALLSAMPLE* stop)
{
    // Without both rails there are no end tangents to repair with.
    if (!b->rail[0] || !b->rail[1] || !first || !stop) return 1;
    // The sample before the run has a sound contact and tangent to start from. When the run opens
    // the list there is none, and its own first sample is used.
    GI_BALLSAMPLE* start = first->prev ? first->prev : first;
    KV_CURVE* path[2] = {nullptr, nullptr};
    // Both paths are made before any contact changes, so a return from the block below leaves the
    // samples as they were: -1 when a path could not be built, 1 when there is simply none to use.
    int rc = RepairPathBall(b, 0, start, stop, &path[0]);
    if (rc == 0 && path[0]) rc = RepairPathBall(b, 1, start, stop, &path[1]);
    if (rc != 0 || !path[0] || !path[1]) {
        DropBall(&path[0]);
        DropBall(&path[1]);
        return rc != 0 ? -1 : 1;
    }
    const double span = stop->t - start->t;
    for (GI_BALLSAMPLE* s = start; s && s != stop && rc == 0; s = s->next)
        for (int i = 0; i < 2 && rc == 0; ++i) {
            double d[2];
            KV_FACE* f = b->face[i];
            if (kv_domain(path[i], d) != 0) {
                rc = -1;
                break;
            }
            // Spreads the samples over the path in proportion to t. With start at 2, stop at 6 and
            // a path on 0 to 1, the sample at 3 goes to 0.25. The stop sample is not moved, as its
            // contact is the path's end.
            const double x = d[0] + (s->t - start->t) * (d[1] - d[0]) / span;
            double uv[2], P[3], N[3], C[3];
            if (kv_eval1_0(x, path[i], C) < 0 || kv_srf_closest_param(f->srf, C, 0, uv) < 0) {
                rc = -1;
                break;
            }
            // The (u, v) is stored along with the point, because GI_BallSection takes normals and
            // curvatures from it. Inside the trimming the point is then replaced by the surface's
            // own, as in GI_BallContacts.
            std::memcpy(s->contact[i], C, sizeof C);
            s->contact_uv[i][0] = uv[0];
            s->contact_uv[i][1] = uv[1];
            int flag = 0;
            if (kv_pt_in_face(uv[0], uv[1], f->ob, &flag) == 1 &&
                kv_srf_pt_normal(uv[0], uv[1], f->srf, 1, P, N) >= 0)
                std::memcpy(s->contact[i], P, sizeof P);
        }
    DropBall(&path[0]);
    DropBall(&path[1]);
    if (rc != 0) return rc;
    return RebuildRails(b);
}

// ------------------------------------------------------------ sections

void GI_BallRollDirection(const double* PA, const double* NA, const double* PB, const double* NB,
                          double* W)
{
    // C is the unit chord between the contacts. Each cross product with a normal is perpendicular
    // to the chord, and their sum averages the two faces. For contacts (1, 0, 0) and (0, 1, 0)
    // with normals (0, 1, 0) and (1, 0, 0), W comes out as (0, 0, -1), at right angles to the
    // section.
    double C[3] = {PB[0] - PA[0], PB[1] - PA[1], PB[2] - PA[2]}, a[3], c[3];
    UnitBall(C);
    GK_CrossProduct(C, NA, a, nullptr);
    GK_CrossProduct(C, NB, c, nullptr);
    for (int k = 0; k < 3; ++k) W[k] = a[k] + c[k];
    UnitBall(W);
    const double along = W[0] * C[0] + W[1] * C[1] + W[2] * C[2];
    // W is perpendicular to the chord already, so this removes only what rounding left along it.
    for (int k = 0; k < 3; ++k) W[k] -= along * C[k];
}

int GI_BallNormalCurvature(KV_SURFACE* srf, const double* uv, const double* d, const double* N,
                           double* K)
{
    return GI_FfbNormalCurvature(srf, uv, d, N, K);
}

// Frees the arrays inside each section and clears the pointers, but not the section array itself,
// which may be on the stack as in GI_BallSection.
void GI_BallFreeSections(GK_NURB* sections, int count)
{
    if (!sections) return;
    for (int i = 0; i < count; ++i) {
        gk_free(sections[i].cv);
        gk_free(sections[i].knot);
        sections[i].cv = nullptr;
        sections[i].knot = nullptr;
    }
}

int GI_BallSection(GI_BALLBLEND* b, GI_BALLSAMPLE* s, GK_NURB* out)
{
    // A section is one quintic span: six control points of three numbers, and ten knots, five at 0
    // and five at 1. Until the assignment to *out at the end, the arrays belong to this function
    // and each failure path frees them.
    auto* cv = static_cast<double*>(gk_alloc(18 * sizeof(double)));
    auto* knot = static_cast<double*>(gk_alloc(10 * sizeof(double)));
    GK_NURB sec = {3, 0, 6, 6, cv, knot};
    if (!cv || !knot) {
        GI_BallFreeSections(&sec, 1);
        return -1;
    }
    double N[2][3];
    for (int i = 0; i < 2; ++i) {
        const int rc =
            kv_srf_normal(s->contact_uv[i][0], s->contact_uv[i][1], b->face[i]->srf, 1, N[i]);
        if (rc < 0) {
            GI_BallFreeSections(&sec, 1);
            return rc;
        }
    }
    if (b->side[0] == 0)
        for (double& x : N[1]) x = -x;
    if (b->side[1] == 0)
        for (double& x : N[0]) x = -x;
    const double *PA = s->contact[0], *PB = s->contact[1];
    double W[3], DA[3], DB[3];
    GI_BallRollDirection(PA, N[0], PB, N[1], W);
    // Perpendicular to both the face's normal and the rolling direction, so each tangent lies in
    // its face's tangent plane and in the section.
    GK_CrossProduct(N[0], W, DA, nullptr);
    GK_CrossProduct(N[1], W, DB, nullptr);
    UnitBall(DA);
    UnitBall(DB);
    double sa = 0.0, tb = 0.0;
    // The parameters are signed, so it does not matter which way DA and DB point. For floor
    // contact (1, 0, 0) with DA (-1, 0, 0) and wall contact (0, 1, 0) with DB (0, 1, 0), sa is 1
    // and tb is -1, both reaching the corner at the origin. The second control points are then
    // (0.7, 0, 0) and (0, 0.7, 0).
    int rc = GK_LineLineClosestPoints(PA, DA, PB, DB, &sa, &tb, nullptr);
    double KA[3], KB[3];
    if (rc >= 0 && (GI_BallNormalCurvature(b->face[0]->srf, s->contact_uv[0], DA, N[0], KA) != 0 ||
                    GI_BallNormalCurvature(b->face[1]->srf, s->contact_uv[1], DB, N[1], KB) != 0))
        rc = -1;
    if (rc < 0) {
        GI_BallFreeSections(&sec, 1);
        return rc;
    }
    for (int k = 0; k < 3; ++k) {
        cv[k] = PA[k];
        cv[15 + k] = PB[k];
        cv[3 + k] = PA[k] + 0.3 * sa * DA[k];
        cv[12 + k] = PB[k] + 0.3 * tb * DB[k];
    }
    for (int k = 0; k < 10; ++k) knot[k] = k < 5 ? 0.0 : 1.0;
    // The third point from each end is placed so that the section has the face's normal curvature
    // at its contact. The second call lists the points from B inward, which is why its offsets run
    // downward. The points at cv and cv + 3, and their counterparts at B, must be set first.
    if (GK_Get3rdBezCVFromCurvature(3, 6, cv, cv + 3, KA, cv + 6) != 0 ||
        GK_Get3rdBezCVFromCurvature(3, 6, cv + 15, cv + 12, KB, cv + 9) != 0) {
        GI_BallFreeSections(&sec, 1);
        return -1;
    }
    *out = sec;
    return 0;
}

// Builds the surface through one section per sample. The knots along the blend come from the first
// rail, so the surface shares its parameters, and the knots across come from a section. b->section
// must be set beforehand, as GI_BallBlend does.
int GI_BallLoft(GI_BALLBLEND* b)
{
    const int n = CountSamples(b);
    if (n < 2 || !b->rail[0] || !b->section) return -1;
    KV_SPLINE* bs = kv_crv_to_bs(b->rail[0]);
    GK_NURB rail;
    std::memset(&rail, 0, sizeof rail);
    int rc = bs ? GK_ConvertKV_SPLINEToNurb(bs, &rail) : -1;
    if (bs) {
        KV_OB* o = bs;
        kv_delete(&o);
    }
    gk_free(rail.cv);
    rail.cv = nullptr;
    if (rc != 0) {
        gk_free(rail.knot);
        return -1;
    }
    // This trial section is made only for its knot vector; its control points are released at once
    // and the section is built again in the loop.
    GK_NURB first;
    std::memset(&first, 0, sizeof first);
    if (b->section(b, b->samples, &first) != 0) {
        gk_free(rail.knot);
        return -1;
    }
    gk_free(first.cv);
    first.cv = nullptr;
    auto* secs = static_cast<GK_NURB*>(gk_alloc(sizeof(GK_NURB) * (size_t)rail.cv_count));
    auto* ptrs = static_cast<GK_NURB**>(gk_alloc(sizeof(GK_NURB*) * (size_t)n));
    // Cleared so that a section that fails halfway through the loop has null arrays, which
    // GI_BallFreeSections can be given along with the finished ones.
    if (secs) std::memset(secs, 0, sizeof(GK_NURB) * (size_t)rail.cv_count);
    int made = 0;
    rc = secs && ptrs && rail.cv_count >= n ? 0 : -1;
    for (GI_BALLSAMPLE* s = b->samples; s && rc == 0; s = s->next, ++made) {
        if (b->section(b, s, &secs[made]) != 0) rc = -1;
        ptrs[made] = &secs[made];
    }
    GK_NURBSRF srf;
    std::memset(&srf, 0, sizeof srf);
    if (rc == 0) {
        GK_LOFT_INPUT in;
        std::memset(&in, 0, sizeof in);
        in.count = n;
        in.apNurb = ptrs;
        in.aKnot[0] = rail.knot;
        in.aKnot[1] = first.knot;
        in.bKnotsAreSet[0] = in.bKnotsAreSet[1] = 1;
        in.is_closed = 0;
        in.knot_bias = 0.0;
        in.method[0] = in.method[1] = 2;
        // The knot arrays now belong to the loft input. Clearing these pointers keeps the cleanup
        // at the end from freeing them a second time.
        rail.knot = first.knot = nullptr;
        if (GK_LoftNurbs(&in, &srf) != GK_SUCCESS) rc = -1;
        gk_free(in.aKnot[0]);  // null once the surface took them
        gk_free(in.aKnot[1]);
        gk_free(in.aCV);
    }
    gk_free(rail.knot);
    gk_free(first.knot);
    if (secs) GI_BallFreeSections(secs, made);
    gk_free(secs);
    gk_free(ptrs);
    KV_SURFACE* result = nullptr;
    if (rc == 0 && GK_ConvertNurbSrfToKV_SURFACE(&srf, &result) != 0) result = nullptr;
    gk_free(srf.knot[0]);
    gk_free(srf.knot[1]);
    gk_free(srf.cv);
    if (!result) return -1;
    // The earlier result is dropped only once a new surface exists, so a failed loft leaves it in
    // place.
    DropBall(&b->result);
    b->result = result;
    return 0;
}

// ------------------------------------------------------------ pipeline

int GI_BallBlend(GI_BALLBLEND* b, int print, int extend)
{
    if (print) GI_Printf("blend ");
    b->section = GI_BallSection;
    int a = GI_BallSampleSpine(b);
    if (a == 0) a = GI_BallRails(b);
    if (extend) {
        int added = 0;
        GI_BallExtendEnds(b, &added);
        // The rails are rebuilt so that they reach the added end positions; refinement reads them
        // at those parameters.
        if (added) a = GI_BallRails(b);
    }
    int inserted = 1;
    // Each pass can halve an interval once, so four passes divide it into sixteenths at most. The
    // loop ends early after a pass that inserts nothing, and starts with inserted set so that the
    // first pass runs.
    for (int pass = 0; pass < 4 && a == 0 && inserted; ++pass) {
        a = GI_BallRefine(b, &inserted);
        if (inserted) {
            GI_Printf("refine ");
            a = GI_BallRails(b);
        }
    }
    int found = 0;
    a = GI_BallFindCrossings(b, &found);
    if (found) a = GI_BallRepairCrossings(b);
    if (a == 0) GI_BallLoft(b);
    return a;
}
