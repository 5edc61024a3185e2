// kv_x_te_faces.cpp: the edge/face pass and vertex snapping.
#include "kv/intersect/face/kv_x_te_faces.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/numeric/kv_tick.h"
#include "kv/intersect/face/kv_tefxd.h"
#include "kv/intersect/face/kv_x_te_fac.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/topology/kv_te_sing.h"

namespace {

// Finds where the trimmed edges of one face or shell meet the faces of another, then pulls points
// found at vertices onto the exact edge ends. The pass walks the faces of objB against the faces,
// boundaries and edges of objA, dropping pairs by their boxes before it pays for an edge/face
// intersection, and merges the resulting records into a holder grouped by edge. The snapping works
// on two such holders, one for each direction, so both passes must have run before it. It compares
// points in space and changes parameters only.
constexpr int kTickOwnerXTeFaces = 119;

// Climbs from the edge over its boundary to the face. A null edge or one without a boundary gives
// null, so a missing twin can be passed straight in.
KV_FACE* face_of_x_te_faces(KV_TEDGE* te)
{
    return te && te->owner ? te->owner->owner : nullptr;
}

// The face ring of a shell, or the face itself (a ring of its own or not).
KV_FACE* first_face_x_te_faces(KV_OB* ob, bool* lone)
{
    *lone = kv_type(ob) == KV_FACE_ID;
    return *lone ? static_cast<KV_FACE*>(ob) : static_cast<KV_SHELL*>(ob)->face0;
}

// Squared distance from p to the box, 0 when p is inside. With a box from 0 to 1 on each axis and
// p = (2, 0.5, 3) the gaps are 1, 0 and 2, giving 5. The caller compares it with a squared margin,
// which saves the root.
double box_gap2_x_te_faces(const KV_BOX* b, const double* p)
{
    double s = 0;
    for (int k = 0; k < 3; ++k) {
        const double g = std::max({b->min[k] - p[k], p[k] - b->max[k], 0.0});
        s += g * g;
    }
    return s;
}

double dist_x_te_faces(const double* a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// The end of the curve's domain nearer to t.
double near_end_x_te_faces(KV_OB* c, double t)
{
    double d[2];
    // Without a curve or a domain t comes back unchanged. A tie goes to the start: on [0, 10] a t
    // of 9 gives 10 and a t of 5 gives 0.
    if (!c || kv_domain(c, d) != 0) return t;
    return std::fabs(t - d[0]) <= std::fabs(t - d[1]) ? d[0] : d[1];
}

// 1 when the point at t on the edge's curve lies within the distance
// tolerance of one of the curve's ends (compared in space, so the curve's
// parametrisation does not matter).
bool at_end_3d_x_te_faces(KV_TEDGE* te, double t)
{
    KV_OB* c = kv_te_edge(te);
    double d[2];
    if (!c || kv_domain(c, d) != 0) return false;
    double P[3], E[3];
    if (kv_eval_crv_pt(t, c, P) < 0) return false;
    for (double e : {d[0], d[1]})
        if (kv_eval_crv_pt(e, c, E) >= 0 && dist_x_te_faces(P, E) <= kv_tol_dist) return true;
    return false;
}

// One direction of the snapping: the records of from are the evidence, those of to are moved. A
// record counts once it sits at an end of its own edge and one of its hits sits at an end of a
// boundary edge, which means two vertices meet there. All groups of to are then searched for
// records at that point. Their pt is left alone, so moving one record does not change which others
// match.
void snap_pass_x_te_faces(KV_TEFXD_HEAD* from, KV_TEFXD_HEAD* to)
{
    if (!from || !from->groups || !to || !to->groups) return;
    KV_TEFXD_GROUP* g = from->groups;
    do {
        KV_TEDGE* te = g->te;
        if (g->recs && kv_te_edge(te)) {
            KV_FACE* f0 = face_of_x_te_faces(te);
            KV_FACE* f1 = face_of_x_te_faces(te->twin);
            KV_TEFXD* r = g->recs;
            do {
                // The first hit stands in for the list here: when it has no boundary edge the
                // whole record is passed over.
                if (kv_te_param_cmp(r->t, te) != 0 && r->hits && r->hits->bte) {
                    KV_TEFXD_HIT* h = r->hits;
                    do {
                        if (h->bte && at_end_3d_x_te_faces(h->bte, h->bte_t)) {
                            KV_TEFXD_GROUP* og = to->groups;
                            do {
                                KV_OB* oc = kv_te_edge(og->te);
                                if (KV_TEFXD* o = og->recs) {
                                    do {
                                        if (dist_x_te_faces(o->pt, r->pt) <= kv_tol_dist) {
                                            // The group's edge may have no curve of its own to
                                            // take an end from, and then t stays while the hits
                                            // below are still looked at.
                                            if (oc) o->t = near_end_x_te_faces(oc, o->t);
                                            if (KV_TEFXD_HIT* oh = o->hits) {
                                                do {
                                                    // Hits on other faces keep their parameter, since
                                                    // the evidence concerns only the two faces that
                                                    // share the edge te.
                                                    if (oh->bte && (oh->face == f0 || oh->face == f1))
                                                        oh->bte_t = near_end_x_te_faces(
                                                            kv_te_edge(oh->bte), oh->bte_t);
                                                    oh = oh->next;
                                                } while (oh != o->hits);
                                            }
                                        }
                                        o = o->next;
                                    } while (o != og->recs);
                                }
                                og = og->next;
                            } while (og != to->groups);
                        }
                        h = h->next;
                    } while (h != r->hits);
                }
                r = r->next;
            } while (r != g->recs);
        }
        g = g->next;
    } while (g != from->groups);
}

// Records of an edge that borrowed its twin's curve are seen from the
// edge's side; the twin's group keeps them from the twin's side (its face
// first), as its own pass makes them.
void to_twin_frame_x_te_faces(KV_TEFXD* ring)
{
    if (!ring) return;
    KV_TEFXD* r = ring;
    do {
        std::swap(r->uv[0], r->uv_twin[0]);
        std::swap(r->uv[1], r->uv_twin[1]);
        std::swap(r->t_pe, r->t_pe_twin);
        if (KV_TEFXD_HIT* h = r->hits) {
            do {
                std::swap(h->tan_own, h->tan_twin);
                h = h->next;
            } while (h != r->hits);
        }
        r = r->next;
    } while (r != ring);
}

}  // namespace

void kv_x_te_faces(KV_OB* objA, KV_OB* objB, double tol, int twinCurves, KV_TEFXD_HEAD* holder,
                   int* status)
{
    const int ta = kv_type(objA), tb = kv_type(objB);
    // Tested before the faces are fetched, because the fetch casts whatever is not a face to a
    // shell.
    if ((ta != KV_FACE_ID && ta != KV_SHELL_ID) || (tb != KV_FACE_ID && tb != KV_SHELL_ID)) {
        *status = -1;
        return;
    }
    const double d = 2 * kv_tol_dist;
    KV_BOX* boxA = kv_obj_box(objA);
    bool loneA = false, loneB = false;
    KV_FACE* ringA = first_face_x_te_faces(objA, &loneA);
    KV_FACE* ringB = first_face_x_te_faces(objB, &loneB);
    // An empty shell has nothing to meet. *status is not written here, nor after a full successful
    // pass, so the caller must set it to 0 beforehand.
    if (!ringA || !ringB) return;
    // A box that cannot be had (the heap) must not read as "no meeting".
    if (!boxA) {
        *status = 2;
        return;
    }
    KV_FACE* fB = ringB;
    do {
        KV_BOX* boxB = kv_obj_box(fB);
        if (!boxB) {
            *status = 2;
            return;
        }
        // The boxes are tested from coarse to fine: all of objA against this face, then one face
        // of objA, then one edge's curve. Each level uses at least the margin d, so a near contact
        // is not lost on the way down.
        if (kv_box_overlap(boxA, boxB, d, 3)) {
            KV_FACE* fA = ringA;
            do {
                // A lone face is objA itself: its box is already at hand.
                KV_BOX* boxFA = loneA ? boxA : kv_obj_box(fA);
                KV_BOUNDARY* b0 = fA->ob;
                if (!boxFA) {
                    *status = 2;
                    return;
                }
                if (b0 && kv_box_overlap(boxFA, boxB, d, 3)) {
                    KV_BOUNDARY* b = b0;
                    do {
                        KV_TEDGE* te = b->te0;
                        if (te) {
                            do {
                                KV_OB* c = te->edge;
                                // A twin on this same face is not borrowed from, as the walk over
                                // the boundaries reaches it with its own curve and would find the
                                // same points twice.
                                if (!c && twinCurves && te->twin &&
                                    face_of_x_te_faces(te->twin) != fA)
                                    c = te->twin->edge;
                                bool go = false;
                                if (c) {
                                    // The looser of the two twins' tolerances widens the margin,
                                    // but it never falls below d.
                                    double t = std::max(te->e_tol, te->twin ? te->twin->e_tol : 0.0);
                                    KV_BOX* cb = kv_obj_box(c);
                                    if (!cb) {
                                        *status = 2;
                                        return;
                                    }
                                    go = kv_box_overlap(cb, boxB, std::max(t, d), 3);
                                } else {
                                    double pole[4];
                                    // The pole is read only after the query has said there is one,
                                    // and d is squared to match the squared gap.
                                    go = kv_q_te_sing(te, 1, pole) != 0 &&
                                         box_gap2_x_te_faces(boxB, pole) <= d * d;
                                }
                                if (go) {
                                    // Polled before each costly intersection. Records merged so
                                    // far stay in the holder, so the caller has to look at *status
                                    // before using them.
                                    if (!kv_tick(kTickOwnerXTeFaces)) {
                                        *status = 1;
                                        return;
                                    }
                                    KV_TEFXD* ring = nullptr;
                                    int st = 0, err = 0;
                                    kv_x_te_fac(te, fB, tol, &ring, &st, &err);
                                    // Must come before the insertion, which would otherwise merge
                                    // records seen from the wrong side into the holder.
                                    if (!te->edge && c) to_twin_frame_x_te_faces(ring);
                                    if (st == 0 && err == 0 && ring)
                                        kv_tefxd_insert(te, &ring, holder, &st);
                                    // Frees whatever the insertion did not take, and the whole
                                    // ring when the intersection failed, before the error return
                                    // below.
                                    if (ring) kv_free_tefxd_ring(&ring);
                                    if (st != 0 || err != 0) {
                                        *status = st != 0 ? st : err;
                                        return;
                                    }
                                }
                                te = te->next;
                            } while (te != b->te0);
                        }
                        b = b->next;
                    } while (b != b0);
                }
                // A lone face may have neighbours in a ring of its own, so its next is not
                // followed and the loop ends after one turn.
                fA = loneA ? ringA : fA->next;
            } while (!loneA && fA != ringA);
        }
        fB = loneB ? ringB : fB->next;
    } while (!loneB && fB != ringB);
}

// The second pass sees the parameters the first one moved: a record of holder2 just set to an end
// of its edge can now serve as evidence for moving records of holder1.
void kv_segs_sort_on_edge(KV_TEFXD_HEAD* holder1, KV_TEFXD_HEAD* holder2)
{
    snap_pass_x_te_faces(holder1, holder2);
    snap_pass_x_te_faces(holder2, holder1);
}
