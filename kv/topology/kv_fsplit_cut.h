// kv_fsplit_cut.h: a face split along a 3-D curve lying on its surface: the
// curve's crossings with the face's edges as a ring of cut records, the cut
// loops built from its inside stretches, and their application to the face
// by the loop operations of kv_fsplit.h.
#pragma once

#include "kv/object/kv_types.h"

// One point of the cutting curve, in a ring by increasing t.  kind is the
// class of the stretch from here to the next record: 0 inside the face, 1
// along its boundary, 2 outside (the last record's is never used).
struct KV_CUT_REC {
    KV_CUT_REC* next;
    KV_CUT_REC* prev;
    double t;     // on the cutting curve
    double te_t;  // on te's 3-D curve
    KV_TEDGE* te;  // the face's edge met here, or null
    double dist;   // curve-edge distance at the hit
    int32_t kind;
    KV_BOUNDARY* cut_loop;  // built from an inside stretch, owned until applied
};

// A record linked after `after` (a ring of one when null); null when the
// heap fails.
KV_CUT_REC* kv_bld_cut_rec(KV_CUT_REC* after, double t, double te_t, KV_TEDGE* te, double dist,
                           int kind);

// Merges the hit h of the cutting curve crv with edge te into the ring from
// first (eps the distance that counts as a touch): a record within 1e-10
// of h.s may take it; otherwise a new record is inserted at a tangent break
// of crv, a crossing (both foot flags) or a touch (h.md_B_to_A and
// h.dist < eps).  0, or -1 when the heap fails.
int kv_crv_face_bnd_x_insert(KV_CUT_REC* first, KV_CURVE* crv, KV_TEDGE* te, const KV_CCXD* h,
                             double eps);

// The records of crv against face's edges, each stretch classified.  Null
// with *status set when an edge intersection fails; a status set while
// classifying leaves the ring as far as it got.
KV_CUT_REC* kv_x_crv_face_bnd(KV_FACE* face, KV_CURVE* crv, double tol, int* status);
// Frees the ring and the cut loops it still holds; *ring becomes null.
void kv_free_crv_face_bnd_x(KV_CUT_REC** ring);

// The 3-D curve of te (own or twin's) edited at the p-curve's start (end 0)
// or end (1) to pass through the surface point there along the surface
// image of the p-curve's tangent.  0, or -1 when an edit failed.
int kv_te_end_tan_fit(KV_TEDGE* te, int end);
// te's p-curve edited to pass through uv, and its 3-D curve (own or twin's)
// through P, at t of the 3-D curve, the tangents kept from the surface.
// 0, or -1 when an edit failed.
int kv_te_move_end(KV_TEDGE* te, double t, const double* uv, const double* P);

// The records of crv on face with a cut loop on every inside stretch (snap:
// crv edited to meet the edges exactly).  Null for a curve of negative
// form; null with code 6189 through the error hook and *status set: detail
// 1 the records failed, 2 the snapping, 3 a cut loop (7449 first when an
// edge could not be evaluated).
KV_CUT_REC* kv_fsplit_prep(KV_FACE* face, KV_CURVE* crv, double tol, double tol2, int snap,
                           int* status);
// Applies the cut loops in ring order to face and the faces split from it.
// new_faces when the three counts add up to more than 0, else -1; 0 when a
// status stops it (faces already split stay split).
int kv_fsplit_apply(KV_FACE* face, KV_CUT_REC* recs, int* new_faces, int* merged_loops, int* slits,
                    int* status);
// Splits face along crv: the number of new faces (0 for slits and bridges
// and after a failed preparation, the status telling them apart); -1 when
// the curve changed nothing.
int kv_face_split(KV_FACE* face, KV_CURVE* crv, double tol, double tol2, int* status);
