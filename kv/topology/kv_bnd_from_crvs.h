// kv_bnd_from_crvs.h: boundary loops made from a 3-D curve lying on a face's
// surface (each edge carrying the curve and its parameter curve), adding
// such a loop to a face as a hole, and splitting a trimmed edge inside its
// loop so that both parts keep matching 3-D and parameter curves.
#pragma once

#include "kv/object/kv_types.h"

// Loops from the members of crv, each pulled back onto face's surface within
// e_tol (parameter tolerance pe_tol) on one span grid of the surface.  A
// curve of negative form gives a ring of one-edge loops (type -1); any other
// curve one chained loop split monotone, of type -2 when the curve is closed
// and its parameter ends meet within a quarter of the domain (they are then
// made to meet exactly), else -1.  The boundaries have face as owner but are
// not linked into it.  Null with *status set by a failed pull-back (or left
// 0 when the curve could not be traced), nothing left allocated.
KV_BOUNDARY* kv_bld_bnds_from_crvs(KV_CURVE* crv, KV_FACE* face, double e_tol, double pe_tol,
                                   int* status);

// The first loop made from crv added to face as a hole (type 1), linked
// just before the face's first boundary; the further loops of a curve of
// negative form are freed.  0 added (also for a null curve or face, nothing
// done); 1 no loop was made (*status may be set); 2 the loop does not turn
// clockwise (it is deleted); 3 the face has no boundary.
int kv_face_add_hole(KV_CURVE* crv, KV_FACE* face, double e_tol, double pe_tol, int* status);

// Splits te at t (a parameter of its 3-D curve) into two edges of its loop.
// Not reversed: a new edge with the part before t is linked before te, te
// keeps the rest.  Reversed (revedge 1, the parameter curve running over
// [-t1, -t0]): the new edge takes the 3-D part before t with the parameter
// part after -t and is linked after te, te keeps the rest of the 3-D curve
// with the parameter part before -t.  The new edge copies owner, e_tol,
// revedge, mono and pe_tol and gets te's continuity.  When pe_tol exceeds
// the machine epsilon the parameter parts are made to meet at the pulled-
// back split point (kv_te_split_fix).  The work is done on copies: on any
// failure te is unchanged, null is returned and *status set (-1 when t is
// not inside the curves or the heap fails).  The new edge on success.
KV_TEDGE* kv_te_split_in_loop(double t, KV_TEDGE* te, int* status);

// Makes the parameter parts meet at the point of srf under the start P of
// rest3d (knot k; -k when reversed): first2d's last member ends there and
// rest2d's first member starts there.  On a plane (u, v) is P mapped into
// the plane's parameters (a singular frame sets *status); on other surfaces
// the Newton foot of P from rest2d's first control point, nothing done when
// it fails.
void kv_te_split_fix(int reversed, KV_CURVE* rest3d, KV_CURVE* first2d, KV_CURVE* rest2d,
                     KV_SURFACE* srf, int* status);

// The trimmed-edge class's split slot: te split at s (a parameter of its
// parameter curve); the new edge, linked before te, holds the part before s
// and te the rest (also when reversed); null when the split failed.
KV_OB* kv_te_split_slot(KV_OB* ob, double s);
