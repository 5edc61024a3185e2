// kv_fsplit_cut.cpp: cut records, cut loops and their application.
#include "kv/topology/kv_fsplit_cut.h"

#include <cmath>
#include <initializer_list>

#include "kv/construct/kv_err_hook.h"
#include "kv/construct/curve/kv_closest_pt.h"
#include "kv/eval/locate/kv_srf_closest.h"
#include "kv/intersect/curve/kv_crv_pt_tan.h"
#include "kv/intersect/curve/kv_xcc.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/topology/kv_boundary.h"
#include "kv/topology/kv_bnd_from_crvs.h"
#include "kv/topology/kv_face_query.h"
#include "kv/topology/kv_fsplit.h"
#include "kv/topology/kv_pt_class.h"

namespace {

// Two parameters closer than this count as one: it decides whether a hit falls on an existing
// record, whether a point is an end of a curve, and which records are dropped as duplicates.
constexpr double kCutEq = 1e-10;

double fc_dist3(const double* a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// A 3-D edge curve as a curve: itself, or a new curve around a copy of the
// spline (*tmp, the caller frees it).
KV_CURVE* fc_as_crv(KV_OB* ob, KV_CURVE** tmp)
{
    *tmp = nullptr;
    if (!ob) return nullptr;
    if (ob->rec == KV_CURVE_ID) return (KV_CURVE*)ob;
    KV_OB* c = kv_copy(ob);
    if (!c) return nullptr;
    *tmp = kv_crv_from_bs((KV_SPLINE*)c);
    if (!*tmp) kv_delete(&c);
    return *tmp;
}

void fc_free_crv(KV_CURVE** c)
{
    KV_OB* o = (KV_OB*)*c;
    kv_delete(&o);
    *c = nullptr;
}

// Makes te's 3-D curve (own or twin's) pass through P at t along T.  A
// spline is edited on a copy that replaces it only when the edit worked
// (the face-edge search reads splines, so it stays one).  0, or -1.
int fc_set_pt_tan(KV_TEDGE* te, double t, const double* P, const double* T)
{
    // Of a twinned pair only one edge needs to hold the 3-D curve, so the edit goes to whichever
    // has it. Having no curve, a zero tangent or an unreadable domain returns 0, the same as a
    // successful edit; -1 means the edit itself failed.
    KV_TEDGE* own = te->edge ? te : te->twin;
    if (!own || !own->edge) return 0;
    if (own->edge->rec == KV_CURVE_ID) return kv_crv_set_pt_tan_at((KV_CURVE*)own->edge, &t, P, T, T) < 0 ? -1 : 0;
    if (own->edge->rec != KV_SPLINE_ID) return 0;
    const double n = std::sqrt(T[0] * T[0] + T[1] * T[1] + T[2] * T[2]);
    double d[2];
    if (n <= 0 || kv_domain(own->edge, d) != 0) return 0;
    const double U[3] = {T[0] / n, T[1] / n, T[2] / n};
    // The spline editor is told whether t is an end or an inside point. With domain [0, 5], t = 5
    // gives the end code and t = 2 the inside code.
    const int code = t - d[0] <= kCutEq ? KV_PT_TAN_START : d[1] - t <= kCutEq ? KV_PT_TAN_END : KV_PT_TAN_INSIDE;
    KV_OB* c = kv_copy(own->edge);
    if (!c) return -1;
    if (kv_bs_set_pt_tan_at((KV_SPLINE*)c, code, &t, P, U, U) != 0) {
        kv_delete(&c);
        return -1;
    }
    kv_update_box(c);
    KV_OB* old = own->edge;
    own->edge = c;
    kv_delete(&old);
    return 0;
}

// 3-D point of te's p-curve end (0 start, 1 end) along the loop.
bool fc_te_end_3d(KV_TEDGE* te, int end, double* P)
{
    KV_OB* X = kv_te_edge(te);
    double d[2];
    if (!X || kv_domain(X, d) != 0) return false;
    const bool rev = te->revedge == 1;
    // With revedge 1 the loop runs against the 3-D curve, so the ends change places: on domain [0,
    // 5], end 0 reads t = 5 and end 1 reads t = 0. With revedge 0 end 0 reads t = 0.
    const double t = (end == 1) != rev ? d[1] : d[0];
    return kv_eval1_0(t, X, P) >= 0;
}

// Evaluates from inside the domain: the upper end uses the left-sided evaluation. The matching
// parameter goes to p when the caller asks for it.
bool fc_pc_end(KV_CURVE* pc, int end, double* uv, double* p)
{
    double d[2];
    if (!pc || kv_domain((KV_OB*)pc, d) != 0) return false;
    if (p) *p = end ? d[1] : d[0];
    return end ? kv_eval1_0_left(d[1], (KV_OB*)pc, uv) >= 0 : kv_eval1_0(d[0], (KV_OB*)pc, uv) >= 0;
}

// Reports code 6189 with the given detail and returns 0. A null status gets a local in its place,
// so the hook is still called.
int fc_fail(int detail, int* status)
{
    int local = 0;
    kv_error_hook(6189, detail, 909, 2, status ? status : &local);
    return 0;
}

// Is the middle of the stretch r .. r->next along an edge of face?
bool fc_on_bnd(KV_FACE* face, KV_CUT_REC* r, const double* M, double tol2)
{
    KV_CUT_REC* n = r->next;
    // The 3-D curves are compared rather than the edges, because twins share one curve. Only then
    // do both te_t values belong to the same parameter range, so that their mean is a point
    // between the two hits.
    if (r->te && n->te && kv_te_edge(r->te) == kv_te_edge(n->te)) {
        KV_OB* X = kv_te_edge(r->te);
        double Q[3], t = 0;
        if (kv_eval1_0(0.5 * (r->te_t + n->te_t), X, Q) < 0) return false;
        const double lim = r->te->e_tol + tol2;
        int flag = 0;
        KV_CURVE* tmp = nullptr;
        KV_CURVE* xc = fc_as_crv(X, &tmp);
        bool on = false;
        // The middles being close is not enough alone: the curve point test below must confirm it,
        // and both use the edge's own tolerance added to tol2.
        if (fc_dist3(Q, M) <= lim) on = true;  // quick accept of the pair of middles
        if (on && xc) on = kv_crv_pt_on(M, xc, lim, &t, &flag) == 1;
        if (tmp) fc_free_crv(&tmp);
        if (on) return true;
        // The edge's middle may miss K while K's middle lies on it (or not).
        return false;
    }
    // The stretch starts and ends on different edges, or one end has no edge, so no single curve
    // is implied and its middle is tested against the 3-D curve of each edge in the face's loops.
    KV_BOUNDARY* b = face->ob;
    if (!b) return false;
    do {
        KV_TEDGE* te = b->te0;
        if (te) do {
            KV_OB* X = kv_te_edge(te);
            if (X) {
                KV_CURVE* tmp = nullptr;
                KV_CURVE* xc = fc_as_crv(X, &tmp);
                double t = 0;
                int flag = 0;
                const bool on = xc && kv_crv_pt_on(M, xc, tol2, &t, &flag) == 1;
                if (tmp) fc_free_crv(&tmp);
                if (on) return true;
            }
            te = te->next;
        } while (te && te != b->te0);
        b = b->next;
    } while (b && b != face->ob);
    return false;
}

// A record owns its cut loop. Whoever links that loop into a face must set cut_loop to null first,
// or the edges are deleted here while the face still uses them.
void fc_rec_free(KV_CUT_REC* r)
{
    if (r->cut_loop) {
        KV_OB* o = (KV_OB*)r->cut_loop;
        kv_delete(&o);
    }
    kv_free(&r, sizeof(KV_CUT_REC));
}

// Must not be given the record the caller holds as the ring's start, since that pointer would be
// left dangling; kv_fsplit_prep keeps to this.
void fc_rec_drop(KV_CUT_REC* r)
{
    r->prev->next = r->next;
    r->next->prev = r->prev;
    fc_rec_free(r);
}

}  // namespace

// Adds a record to the circular list just after the given one, or starts a ring of one when after
// is null. The ring is kept in order of t, with the curve's start first and its end at
// first->prev, so the caller must pass the right predecessor. Null when the allocation fails.
KV_CUT_REC* kv_bld_cut_rec(KV_CUT_REC* after, double t, double te_t, KV_TEDGE* te, double dist,
                           int kind)
{
    KV_CUT_REC* r = (KV_CUT_REC*)kv_alloc_zero(1, sizeof(KV_CUT_REC));
    if (!r) return nullptr;
    r->t = t;
    r->te_t = te_t;
    r->te = te;
    r->dist = dist;
    r->kind = kind;
    if (!after) {
        r->next = r->prev = r;
    } else {
        r->prev = after;
        r->next = after->next;
        after->next->prev = r;
        after->next = r;
    }
    return r;
}

// Puts one intersection of crv with edge te into the ordered ring, either by updating a record
// already at that parameter or by adding one. A hit that is left out also returns 0; -1 comes only
// from a failed allocation.
int kv_crv_face_bnd_x_insert(KV_CUT_REC* first, KV_CURVE* crv, KV_TEDGE* te, const KV_CCXD* h,
                             double eps)
{
    const double s = h->s;
    // This kind is provisional. Once all hits are in, kv_x_crv_face_bnd sets it anew for each
    // record except the last, so that it describes the stretch following the record.
    const int kind = h->to == 0 ? 1 : 0;
    KV_CUT_REC* last = first->prev;
    KV_CUT_REC* r = first;
    while (r != last && !(r->t - kCutEq <= s && s <= r->next->t + kCutEq)) r = r->next;
    if (r == last) return 0;  // outside the curve's domain
    // With records at 0 and 10, a hit at s = 4 lies between them and takes neither, while s = 10
    // takes the second record, so the ring gains no duplicate.
    KV_CUT_REC* take = std::fabs(s - r->t) <= kCutEq ? r : std::fabs(s - r->next->t) <= kCutEq ? r->next
                                                                                               : nullptr;
    if (take) {
        // The two end records begin with an infinite distance and no edge, so any hit at a finite
        // distance claims them. Later hits at the same place, such as the one from a twin, win by
        // being closer or by the kind test.
        if ((take->kind == 0 && h->to == 0) || (!take->te && h->dist < eps) || h->dist < take->dist) {
            take->t = s;
            take->te_t = h->t;
            take->te = te;
            take->dist = h->dist;
            take->kind = kind;
        }
        return 0;
    }
    double P[3], R[3], L[3];
    bool brk = false;
    // The left and right derivatives are compared by the cosine of the angle between them. A
    // corner of crv at the hit forces a record whatever the hit's flags say; a derivative of zero
    // length counts as no corner.
    if (kv_eval1_1(s, (KV_OB*)crv, P, R) >= 0 && kv_eval1_1_left(s, (KV_OB*)crv, P, L) >= 0) {
        const double nr = std::sqrt(R[0] * R[0] + R[1] * R[1] + R[2] * R[2]);
        const double nl = std::sqrt(L[0] * L[0] + L[1] * L[1] + L[2] * L[2]);
        if (nr > 0 && nl > 0) {
            const double c = (R[0] * L[0] + R[1] * L[1] + R[2] * L[2]) / (nr * nl);
            brk = c < kv_cos_angle_tol;
        }
    }
    if (brk || (h->md_A_to_B && h->md_B_to_A) || (h->md_B_to_A && h->dist < eps)) {
        if (!kv_bld_cut_rec(r, s, h->t, te, h->dist, kind)) return -1;
    }
    return 0;
}

// Builds the ring of records that divides crv at the face's edges, then classifies each stretch
// between neighbours. Failure while intersecting returns null, but failure while classifying
// returns the ring with status set, so a caller must check both and still free the ring.
KV_CUT_REC* kv_x_crv_face_bnd(KV_FACE* face, KV_CURVE* crv, double tol, int* status)
{
    double d[2];
    if (!face || !crv || kv_domain((KV_OB*)crv, d) != 0) return nullptr;
    // Both ends of the domain get a record before any intersection, because the insertion looks
    // for the pair of neighbours around a hit. A curve that meets no edge still yields one
    // stretch.
    KV_CUT_REC* first = kv_bld_cut_rec(nullptr, d[0], 0, nullptr, HUGE_VAL, 0);
    if (!first) return nullptr;
    if (!kv_bld_cut_rec(first, d[1], 0, nullptr, HUGE_VAL, 0)) {
        kv_free_crv_face_bnd_x(&first);
        return nullptr;
    }
    const double eps = tol + 1e-6;
    int st = 0;
    KV_BOUNDARY* b = face->ob;
    if (b) do {
        KV_TEDGE* te = b->te0;
        if (te) do {
            KV_OB* X = kv_te_edge(te);
            if (X) {
                KV_CURVE* tmp = nullptr;
                KV_CURVE* xc = fc_as_crv(X, &tmp);
                // The search distance includes the edge's own tolerance: e_tol 0.002 and tol 0.001
                // search within 0.003, and never within less than 1e-6.
                KV_XCC_HEADER* hdr = xc ? kv_bld_xcc_header(crv, xc, std::fmax(te->e_tol + tol, 1e-6), nullptr)
                                        : nullptr;
                int32_t xst = 0;
                if (hdr) kv_xcc_eps(hdr, &xst);
                if (!hdr || xst != 0) st = 1;
                if (!st && hdr->ccxd0) {
                    KV_CCXD* h = hdr->ccxd0;
                    do {
                        if (kv_crv_face_bnd_x_insert(first, crv, te, h, eps) != 0) {
                            st = 1;
                            break;
                        }
                        h = h->next;
                    } while (h && h != hdr->ccxd0);
                }
                kv_free_xcc_header(&hdr);
                if (tmp) fc_free_crv(&tmp);
                // The header and the temporary curve are freed before this test, so the failure
                // path has only the ring left to release.
                if (st) {
                    if (status) *status = st;
                    kv_free_crv_face_bnd_x(&first);
                    return nullptr;
                }
            }
            te = te->next;
        } while (te && te != b->te0);
        b = b->next;
    } while (b && b != face->ob);
    const double tol2 = std::fmax(tol, 1e-6);
    // The middle point stands for the whole stretch. The last record is left out because nothing
    // follows it.
    for (KV_CUT_REC* r = first; r != first->prev; r = r->next) {
        double M[3], uv[2];
        if (kv_eval1_0(0.5 * (r->t + r->next->t), (KV_OB*)crv, M) < 0) {
            if (status) *status = 1;
            return first;
        }
        // The boundary test must come first: a point on an edge has no clear inside or outside, so
        // the face test further down is asked only about points away from the edges.
        if (fc_on_bnd(face, r, M, tol2)) {
            r->kind = 1;
            continue;
        }
        int err = 0, flag = 0;
        const int found = kv_srf_closest_pt(face->srf, M, uv, &err);
        if (err) {
            // A patch that could not be made is no answer: stop here.
            if (status) *status = err;
            return first;
        }
        // The kind now speaks of the stretch from r to its successor: 0 inside the face and to be
        // cut, 1 along an edge, 2 outside or without a point found on the surface. Only kind 0
        // gets a cut loop.
        r->kind = found == 1 && kv_pt_in_face(uv[0], uv[1], face->ob, &flag) == 1 ? 0 : 2;
    }
    return first;
}

void kv_free_crv_face_bnd_x(KV_CUT_REC** ring)
{
    if (!ring || !*ring) return;
    KV_CUT_REC* r = *ring;
    // The ring is opened first so that the walk ends at null instead of returning to a freed
    // record. Cut loops still attached are deleted along with their records.
    r->prev->next = nullptr;
    while (r) {
        KV_CUT_REC* n = r->next;
        fc_rec_free(r);
        r = n;
    }
    *ring = nullptr;
}

// Makes the 3-D curve agree with the p-curve at one end: the end point is read off the surface,
// and the tangent is the p-curve's derivative carried through the surface's partial derivatives.
int kv_te_end_tan_fit(KV_TEDGE* te, int end)
{
    KV_FACE* f = te ? kv_te_face(te) : nullptr;
    double uv[2], p = 0, duv[2], P[3], Su[3], Sv[3];
    if (!f || !f->srf || !fc_pc_end(te->pedge, end, uv, &p)) return 0;
    const int r = end ? kv_eval1_1_left(p, (KV_OB*)te->pedge, uv, duv) : kv_eval1_1(p, (KV_OB*)te->pedge, uv, duv);
    if (r < 0 || kv_eval2_1(uv[0], uv[1], (KV_OB*)f->srf, P, Su, Sv) < 0) return 0;
    double T[3];
    for (int i = 0; i < 3; ++i) T[i] = Su[i] * duv[0] + Sv[i] * duv[1];
    // With revedge 1 the 3-D curve runs the other way, so both the tangent and the parameter
    // change sign: a p-curve ending at p = 0 sets the 3-D curve at t = 0, its start.
    if (te->revedge == 1)
        for (double& x : T) x = -x;
    return fc_set_pt_tan(te, te->revedge == 1 ? -p : p, P, T);
}

// Makes te pass through uv in the plane and P in space at 3-D parameter t. The p-curve keeps its
// old derivative there, and the 3-D tangent is that derivative mapped by the surface at the new
// uv. Returns 0 also when there is nothing to evaluate.
int kv_te_move_end(KV_TEDGE* te, double t, const double* uv, const double* P)
{
    KV_FACE* f = te ? kv_te_face(te) : nullptr;
    if (!f || !f->srf || !te->pedge) return 0;
    double p = te->revedge == 1 ? -t : t;
    double q[2], duv[2], S[3], Su[3], Sv[3];
    if (kv_eval1_1(p, (KV_OB*)te->pedge, q, duv) < 0 || kv_eval2_1(uv[0], uv[1], (KV_OB*)f->srf, S, Su, Sv) < 0)
        return 0;
    double T[3];
    for (int i = 0; i < 3; ++i) T[i] = Su[i] * duv[0] + Sv[i] * duv[1];
    if (te->revedge == 1)
        for (double& x : T) x = -x;
    // The same derivative is given for both sides, so the p-curve passes smoothly through the new
    // point. It was read before this edit and must not be read again after it.
    if (kv_crv_set_pt_tan_at(te->pedge, &p, uv, duv, duv) < 0) return -1;
    return fc_set_pt_tan(te, t, P, T);
}

// Finds the stretches of crv inside the face and gives each a cut loop whose ends meet the face's
// edges. With snap set, crv itself is edited to pass through the edge points. The caller owns the
// returned ring. A null or negative-form curve gives null without touching status; other nulls
// come with an error report.
KV_CUT_REC* kv_fsplit_prep(KV_FACE* face, KV_CURVE* crv, double tol, double tol2, int snap,
                           int* status)
{
    if (!crv || crv->form < 0) return nullptr;
    int st = 0;
    KV_CUT_REC* recs = kv_x_crv_face_bnd(face, crv, tol, &st);
    if (!recs || st) {
        kv_free_crv_face_bnd_x(&recs);
        fc_fail(1, status);
        return nullptr;
    }
    double d[2];
    kv_domain((KV_OB*)crv, d);
    const double L = d[1] - d[0];
    if (snap) {
        KV_CUT_REC* r = recs;
        do {
            // Only ends that a cut will use are moved. The start record matters when its own
            // stretch is inside, the last record when the stretch before it is, since no stretch
            // follows the last one.
            const bool skip = !r->te || (r == recs && r->kind != 0) || (r == recs->prev && r->prev->kind != 0);
            if (!skip) {
                double Q[3], g = r->t;
                KV_OB* X = kv_te_edge(r->te);
                if (!X || (kv_eval1_0(r->te_t, X, Q) < 0 && kv_eval1_0_left(r->te_t, X, Q) < 0)) {
                    int local = 0;
                    kv_error_hook(7449, 1, 909, 2, status ? status : &local);
                    break;
                }
                int cst = 0;
                if (kv_crv_closest_pt(crv, Q, &g, &cst) == 1 && std::fabs(g - r->t) > 1000 * 1e-10) {
                    // On a closed curve the closest point may be found at the opposite end, which
                    // would put the ring out of order. With domain [0, 10], a record at 9.9 and a
                    // closest parameter of 0.05, the two lie in opposite outer tenths and the
                    // record stays at 9.9.
                    const bool a0 = g - d[0] < 0.1 * L, a1 = d[1] - g < 0.1 * L;
                    const bool b0 = r->t - d[0] < 0.1 * L, b1 = d[1] - r->t < 0.1 * L;
                    if (!((a0 && b1) || (a1 && b0))) r->t = g;
                }
                double P[3], R[3], Lf[3];
                if (kv_eval1_1(r->t, (KV_OB*)crv, P, R) >= 0 && fc_dist3(P, Q) <= tol + 1e-6) {
                    // When the evaluation returns 1, the left derivative is read separately, so
                    // that a corner of crv keeps both its tangents through the edit. Otherwise one
                    // derivative serves both sides.
                    const int kb = kv_eval1_1(r->t, (KV_OB*)crv, P, R);
                    for (int i = 0; i < 3; ++i) Lf[i] = R[i];
                    if (kb == 1) kv_eval1_1_left(r->t, (KV_OB*)crv, P, Lf);
                    double t = r->t;
                    if (kv_crv_set_pt_tan_at(crv, &t, Q, Lf, R) < 0) {
                        kv_free_crv_face_bnd_x(&recs);
                        fc_fail(2, status);
                        return nullptr;
                    }
                    r->t = t;
                }
            }
            r = r->next;
        } while (r != recs);
        if (status && *status) {
            kv_free_crv_face_bnd_x(&recs);
            fc_fail(2, status);
            return nullptr;
        }
    }
    // Moving the records may have brought neighbours together, and a stretch without length cannot
    // be cut. A ring of just the two ends is left alone.
    if (recs->next->next != recs) {
        KV_CUT_REC* r = recs->next;
        while (r != recs) {
            KV_CUT_REC* n = r->next;
            if (std::fabs(r->t - r->prev->t) <= kCutEq && r->prev != r) {
                // The last record has to survive as the curve's end, so its predecessor goes
                // instead, unless that is the start. Parameters 0, 4, 10, 10 become 0, 4, 10 by
                // dropping the first 10.
                if (r == recs->prev) {
                    if (r->prev != recs) fc_rec_drop(r->prev);
                    else break;
                } else {
                    fc_rec_drop(r);
                }
            }
            r = n;
        }
    }
    for (KV_CUT_REC* r = recs; r != recs->prev; r = r->next) {
        if (r->kind != 0) continue;
        const bool whole = std::fabs(r->t - d[0]) <= kCutEq && std::fabs(r->next->t - d[1]) <= kCutEq;
        KV_CURVE* part = whole ? crv : kv_crv_sub(crv, r->t, r->next->t);
        // An edge's curve must turn smoothly: the cut's corners part its
        // edges (on a copy, the caller's curve stays as it is).
        if (part && part == crv) part = (KV_CURVE*)kv_copy((KV_OB*)crv);
        // A failed split frees the part and nulls it, so the missing loop below reports it in the
        // same way as a failed copy or extraction.
        if (part && kv_crv_split_kinks(part) < 0) fc_free_crv(&part);
        int bst = 0;
        KV_BOUNDARY* P = part ? kv_bld_bnds_from_crvs(part, face, tol, tol2, &bst) : nullptr;
        if (part) fc_free_crv(&part);
        if (!P) {
            kv_free_crv_face_bnd_x(&recs);
            fc_fail(3, status);
            return nullptr;
        }
        // From here the ring owns the loop, so each later failure needs to free only the ring.
        r->cut_loop = P;
        KV_TEDGE* te = P->te0;
        do {
            // This mark must be set before the twin loop is made, because the twin copies it. It
            // lets the edge searches tell cut edges from the face's own, and it becomes 1 where
            // the twins end up in different loops.
            te->gcon = -2;
            te = te->next;
        } while (te != P->te0);
        if (kv_te_end_tan_fit(P->te0, 0) != 0 || kv_te_end_tan_fit(P->te0->prev, 1) != 0) {
            kv_free_crv_face_bnd_x(&recs);
            fc_fail(3, status);
            return nullptr;
        }
        // The face's edge is bent to the cut's end, not the reverse, so that splitting the edge
        // there later yields a vertex shared by both in the plane and in space.
        for (int end = 0; end < 2; ++end) {
            KV_CUT_REC* e = end ? r->next : r;
            if (!e->te) continue;
            KV_TEDGE* ct = end ? P->te0->prev : P->te0;
            double uv[2], A[3];
            if (!fc_pc_end(ct->pedge, end, uv, nullptr) || !fc_te_end_3d(ct, end, A)) continue;
            KV_TEDGE* fe = e->te;
            KV_TEDGE* tw = fe->twin;
            // Both twins lie on this face, as along a seam, so one 3-D point has two places in the
            // plane. If the edge is at (0, 1), the twin at (6, 1) and the cut ends at (5.9, 1),
            // the distances are 5.9 and 0.1 and the twin is moved.
            if (tw && tw->owner && tw->owner->owner == face) {
                double a[2], b[2];
                const double pa = fe->revedge == 1 ? -e->te_t : e->te_t;
                const double pb = tw->revedge == 1 ? -e->te_t : e->te_t;
                if (kv_eval1_0(pa, (KV_OB*)fe->pedge, a) >= 0 && kv_eval1_0(pb, (KV_OB*)tw->pedge, b) >= 0 &&
                    std::fabs(b[0] - uv[0]) + std::fabs(b[1] - uv[1]) <=
                        std::fabs(a[0] - uv[0]) + std::fabs(a[1] - uv[1]))
                    fe = tw;
            }
            if (kv_te_move_end(fe, e->te_t, uv, A) != 0) {
                kv_free_crv_face_bnd_x(&recs);
                fc_fail(3, status);
                return nullptr;
            }
        }
    }
    return recs;
}

namespace {

// The face of the block of faces from F (count of them) holding P.
KV_FACE* fc_find_face(KV_FACE* F, int count, KV_BOUNDARY* P, int* bmode)
{
    *bmode = 0;
    if (count <= 1) return F;
    double d[2], uv[2];
    KV_TEDGE* te = P->te0;
    if (te->pedge && kv_domain((KV_OB*)te->pedge, d) == 0 &&
        kv_eval1_0(0.5 * (d[0] + d[1]), (KV_OB*)te->pedge, uv) >= 0) {
        // The middle of the cut's first edge is tested rather than its start, which often lies on
        // an edge shared by two of the faces.
        KV_FACE* g = F;
        for (int i = 0; i < count; ++i, g = g->next) {
            int flag = 0;
            if (kv_pt_in_face(uv[0], uv[1], g->ob, &flag) == 1) return g;
        }
        g = F;
        for (int i = 0; i < count; ++i, g = g->next) {
            double dm[4];
            if (!g->srf || kv_domain((KV_OB*)g->srf, dm) != 0) continue;
            // The middle may lie exactly on an existing edge and so be inside no face. Points 0.1%
            // of the surface's u range to either side are tried, and both must be inside: a range
            // of 10 tests u - 0.01 and u + 0.01.
            const double w = 0.001 * (dm[2] - dm[0]);
            int f1 = 0, f2 = 0;
            if (kv_pt_in_face(uv[0] - w, uv[1], g->ob, &f1) == 1 && kv_pt_in_face(uv[0] + w, uv[1], g->ob, &f2) == 1)
                return g;
        }
    }
    // As a last resort the face is chosen by an edge through the cut's start point, leaving out
    // edges marked as cuts. bmode tells the caller that the cut runs along the boundary.
    double A[3];
    if (!fc_te_end_3d(te, 0, A)) return nullptr;
    KV_FACE* g = F;
    for (int i = 0; i < count; ++i, g = g->next) {
        KV_TE_AT at = {nullptr, 0};
        int st = 0;
        if (kv_face_edge_at_pt(A, g, &at, &st) > 0 && at.te && at.te->gcon != -2 && at.te->owner &&
            (at.te->owner->btype == 0 || at.te->owner->btype == 1)) {
            *bmode = 1;
            return g;
        }
    }
    return nullptr;
}

// After a split at one end, the other end's edge moves to a neighbour when
// its parameter left the edge's domain.
KV_TEDGE* fc_rehint(KV_TEDGE* te, double t)
{
    double d[2];
    KV_OB* X = kv_te_edge(te);
    // If the edge now covers [0, 4] and its successor [4, 10], t = 7 moves on to the successor.
    // When neither neighbour covers t the edge is returned unchanged, and kv_fsplit_te_at then
    // reports the parameter as outside.
    if (!X || kv_domain(X, d) != 0 || (t >= d[0] - kCutEq && t <= d[1] + kCutEq)) return te;
    for (KV_TEDGE* n : {te->next, te->prev}) {
        KV_OB* Y = kv_te_edge(n);
        if (Y && kv_domain(Y, d) == 0 && t >= d[0] - kCutEq && t <= d[1] + kCutEq) return n;
    }
    return te;
}

// The face's edge through P (kv_face_edge_at_pt); where its point test
// cannot read a curve, the curve point search of every edge decides.
int fc_edge_at(const double* P, KV_FACE* face, KV_TE_AT* out)
{
    int st = 0;
    const int r = kv_face_edge_at_pt(P, face, out, &st);
    if (r > 0) return r;
    KV_BOUNDARY* b = face->ob;
    if (!b) return 0;
    do {
        KV_TEDGE* te = b->te0;
        if (te) do {
            KV_OB* X = kv_te_edge(te);
            KV_CURVE* tmp = nullptr;
            KV_CURVE* xc = X ? fc_as_crv(X, &tmp) : nullptr;
            double t = 0, d[2];
            int flag = 0;
            const bool on = xc && kv_crv_pt_on(P, xc, 1e-6, &t, &flag) == 1 && kv_domain(X, d) == 0;
            if (tmp) fc_free_crv(&tmp);
            if (on) {
                int at = 1;
                // A parameter close to an end is set to exactly that end, so that kv_fsplit_te_at
                // uses the existing vertex instead of splitting off a tiny edge. The result is 2
                // at an end and 1 inside; the callers here test only for above 0.
                if (std::fabs(t - d[0]) <= kCutEq || std::fabs(t - d[1]) <= kCutEq) {
                    t = std::fabs(t - d[0]) <= kCutEq ? d[0] : d[1];
                    at = 2;
                }
                out->te = te;
                out->t = t;
                return at;
            }
            te = te->next;
        } while (te && te != b->te0);
        b = b->next;
    } while (b && b != face->ob);
    return 0;
}

// Deletes a loop record only after its edges have moved elsewhere. A record that still has edges
// is now a face's loop and is left alone; the pointer is cleared in both cases.
void fc_free_empty(KV_BOUNDARY** b)
{
    if (*b && !(*b)->te0) {
        KV_OB* o = (KV_OB*)*b;
        kv_delete(&o);
    }
    *b = nullptr;
}

}  // namespace

// Cuts the face along each loop in the ring, choosing the operation by where the loop's ends lie,
// and counts new faces, merges and slits. Each loop applied is taken out of its record, so the
// caller frees the ring afterwards without harming the face.
int kv_fsplit_apply(KV_FACE* face, KV_CUT_REC* recs, int* new_faces, int* merged_loops, int* slits,
                    int* status)
{
    int nf = 0, nm = 0, ns = 0, st = 0;
    int* sp = status ? status : &st;
    KV_CUT_REC* r = recs;
    if (r) do {
        KV_BOUNDARY* P = r->cut_loop;
        if (!P || !P->te0) {
            r = r->next;
            continue;
        }
        double A[3], B[3];
        const bool closed = fc_te_end_3d(P->te0, 0, A) && fc_te_end_3d(P->te0->prev, 1, B) &&
                            fc_dist3(A, B) <= 1e-6;
        // The box and btype must be set before the twin is made: kv_bnd_twin_copy copies the box
        // and exchanges btype 0 and 1. An open cut has btype -1, which the twin keeps.
        kv_bnd_box2d(P);
        P->btype = closed ? (kv_bnd_orient(P) == 1 ? 1 : 0) : -1;
        int bmode = 0;
        // Each new face is linked right after the one it came from, so the original and its nf
        // offspring stay consecutive. After two new faces the search covers three. A cut that
        // belongs to none of them is skipped.
        KV_FACE* G = fc_find_face(face, 1 + nf, P, &bmode);
        if (!G) {
            r = r->next;
            continue;
        }
        KV_BOUNDARY* T = kv_bnd_twin_copy(P);
        if (!T) {
            *sp = 1;
            break;
        }
        KV_TE_AT a = {nullptr, 0}, b = {nullptr, 0};
        const int ha = fc_edge_at(A, G, &a);
        const int hb = fc_edge_at(B, G, &b);
        if (ha <= 0 && hb <= 0) {
            if (closed) {
                // The loop with btype 1 becomes the hole in the old face, and its opposite bounds
                // the new one, so P and T change roles with the direction in which the cut turns.
                const int ok = P->btype == 1 ? kv_fsplit_inner(G, P, T, sp) : kv_fsplit_inner(G, T, P, sp);
                if (!ok) {
                    KV_OB* o = (KV_OB*)T;
                    kv_delete(&o);
                    break;
                }
                ++nf;
            } else {
                kv_fsplit_hole(G, P, T);
                fc_free_empty(&T);
                ++ns;
            }
            // P's record now belongs to the face, so the cut record must let go of it before the
            // ring is freed.
            r->cut_loop = nullptr;
            r = r->next;
            continue;
        }
        r->cut_loop = nullptr;
        KV_TEDGE* S = nullptr;
        KV_TEDGE* E = nullptr;
        bool failed = false;
        if (ha > 0 && hb > 0) {
            // The returned edge serves only as a success test. Several edges can end at the same
            // point, so kv_fsplit_find_te picks the right one once both vertices exist.
            if (!kv_fsplit_te_at(a.t, a.te, A, sp)) failed = true;
            // The first split may have shortened the edge that was found for B, so the edge is
            // looked up again before its parameter is used.
            if (!failed) b.te = fc_rehint(b.te, b.t);
            if (!failed && !kv_fsplit_te_at(b.t, b.te, B, sp)) failed = true;
            if (!failed) {
                S = kv_fsplit_find_te(bmode, G, P->te0, 0, sp);
                E = kv_fsplit_find_te(bmode, G, P->te0->prev, 1, sp);
                // Ends on one loop divide the face; ends on two loops, such as the outer one and a
                // hole, join them into one without adding a face.
                if (S && E && S->owner == E->owner) {
                    if (!kv_fsplit_loop(bmode, P, T, S, E, sp)) failed = true;
                    else ++nf;
                } else if (S && E) {
                    kv_fsplit_merge_loops(P, T, S, E);
                    ++nm;
                } else if (S) {
                    kv_fsplit_slit(P, T, S);
                    ++ns;
                } else if (E) {
                    // T runs from B back to A, so with only the end attached the slit goes out
                    // along T and returns along P.
                    kv_fsplit_slit(T, P, E);
                    ++ns;
                } else {
                    kv_fsplit_hole(G, P, T);
                    ++ns;
                }
            }
        } else {
            const bool at_start = ha > 0;
            if (!kv_fsplit_te_at(at_start ? a.t : b.t, at_start ? a.te : b.te, at_start ? A : B, sp)) {
                failed = true;
            } else {
                // T's first edge starts at B, so asking for its start finds the edge ending at the
                // attached end of P.
                KV_TEDGE* X = at_start ? kv_fsplit_find_te(bmode, G, P->te0, 0, sp)
                                       : kv_fsplit_find_te(bmode, G, T->te0, 0, sp);
                if (X && at_start) kv_fsplit_slit(P, T, X);
                else if (X) kv_fsplit_slit(T, P, X);
                else kv_fsplit_hole(G, P, T);
                ++ns;
            }
        }
        if (failed) {
            // The loops were not applied: they go with the record.
            KV_OB* o = (KV_OB*)T;
            kv_delete(&o);
            // Returned to its record, P is deleted with the ring. T has no owner yet and has to be
            // deleted here.
            r->cut_loop = P;
            break;
        }
        fc_free_empty(&T);
        KV_BOUNDARY* Pk = P;
        fc_free_empty(&Pk);
        // In boundary mode kv_fsplit_find_te sets the status to -1, which also ends the run after
        // the present cut. The return below treats only a positive status as failure.
        if (*sp) break;
        r = r->next;
    } while (r != recs);
    if (new_faces) *new_faces = nf;
    if (merged_loops) *merged_loops = nm;
    if (slits) *slits = ns;
    if (*sp > 0) return 0;
    // Merges and slits alone give 0, since no face was added; -1 means that no cut was applied. A
    // failure also returns 0 and is told apart by its positive status.
    return nf + nm + ns > 0 ? nf : -1;
}

// Splits the face along crv and returns the number of new faces, or -1 when nothing was cut. The
// status must be 0 on entry, because a value already there is taken for a failure of the
// preparation. Snapping is on, so crv itself may be changed.
int kv_face_split(KV_FACE* face, KV_CURVE* crv, double tol, double tol2, int* status)
{
    int st = 0;
    int* sp = status ? status : &st;
    KV_CUT_REC* recs = kv_fsplit_prep(face, crv, tol, tol2, 1, sp);
    if (*sp) return 0;
    if (!recs) return -1;
    int nf = 0, nm = 0, ns = 0;
    const int n = kv_fsplit_apply(face, recs, &nf, &nm, &ns, sp);
    kv_free_crv_face_bnd_x(&recs);
    return n;
}
