// kv_fsplit.h: the loop operations that cut a face along a chain of new
// trimmed edges (a cut loop P and its reversed twin loop T), and the edge
// operations they stand on.  Used by the face split along a curve and along
// trimmed-edge lists.
//
// P runs from its start A to its end B in the face's parameter plane; T is
// kv_bnd_twin_copy (P).  "The edge at the start" is the face's edge whose
// p-curve ends at A, "at the end" the one ending at B.  Every operation
// moves the edges of P and T into the face's loops and leaves the P and T
// records empty (te0 null) unless it says it keeps one; it returns 1.
// While a split runs every cut edge and its twin carry gcon -2; edges whose
// twins end up in another loop get 1, those within one loop keep -2.
#pragma once

#include "kv/object/kv_types.h"

// 1: split and shrunk faces are cut down to their outer loop's window.
int kv_fsplit_window_flag();

// Splits te and its twin at t of the 3-D curve (own or twin's): both or
// neither.  The part that ends at the point (in loop order): te itself
// after a split, te or its predecessor when t lies within 1e-10 of an end.
// Null with code 6958 through the error hook (class 909, severity 2):
// detail 1 t outside the curve's domain by more than 1e-10, 2 no 3-D curve,
// 3 the split failed (the edges unchanged).  point is the 3-D point at t.
KV_TEDGE* kv_fsplit_te_at(double t, KV_TEDGE* te, const double* point, int* status);

// The twin loop of a cut loop: in reverse order one edge per edge of bnd,
// no 3-D curve (it shares its twin's), the reversed p-curve (domain
// negated), revedge inverted, tolerances, mono and gcon kept, twinned both
// ways; bnd's 2-D box and owner, btype 0 and 1 exchanged (-1 stays).  Null
// when the heap fails (nothing left).
KV_BOUNDARY* kv_bnd_twin_copy(KV_BOUNDARY* bnd);

// The edge of face whose p-curve ends where cut (the first edge of a cut
// loop, end 0) begins, or where cut (its last edge, end 1) ends.  Of several
// ending there the one whose next edge bounds, with it, the sector holding
// the cut's outgoing tangent; a slit tip (twin is its successor, gcon -2)
// is taken at once.  With flag set the first edge found is taken and
// *status set to -1.  Null when none ends there.
KV_TEDGE* kv_fsplit_find_te(int flag, KV_FACE* face, KV_TEDGE* cut, int end, int* status);

// The chain first .. last is now linked between before and after: its
// first p-curve starts where before's ends and its last ends where after's
// starts (end control points moved, boxes refreshed; 3-D curves untouched).
void kv_fsplit_join_chains(KV_TEDGE* before, KV_TEDGE* first, KV_TEDGE* last, KV_TEDGE* after);

// Exchanges the edge rings (with their owners), 2-D boxes and btypes.
void kv_fsplit_swap_loops(KV_BOUNDARY* a, KV_BOUNDARY* b);

// Both ends on one loop L of the face: L keeps the arc after S up to E
// closed by T; a new loop takes the arc after E up to S closed by P (S = E:
// L with T inserted, P alone, P and T exchanged first when P is outer).
// Orientations decide btypes; with flag (boundary mode) or L outer the
// loops swap, so the face keeps the inner-turning one, or the one closed
// by P.  A new face after the face, on a copy of its surface, takes the
// other loop and (outside boundary mode) the face's holes inside it.
// 0 with *status set when the heap fails before anything changed.
int kv_fsplit_loop(int flag, KV_BOUNDARY* P, KV_BOUNDARY* T, KV_TEDGE* S, KV_TEDGE* E, int* status);
int kv_fsplit_loop_w(int window, int flag, KV_BOUNDARY* P, KV_BOUNDARY* T, KV_TEDGE* S,
                     KV_TEDGE* E, int* status);
// Ends on two loops: S's loop, P, E's loop and T become one loop in S's
// record: inner when both were, else outer and the face's first boundary.
// E's loop record is freed.
int kv_fsplit_merge_loops(KV_BOUNDARY* P, KV_BOUNDARY* T, KV_TEDGE* S, KV_TEDGE* E);
// A closed cut inside the face: I joins the face's loops as a hole (its
// record kept); a new face on a copy of the surface takes O (record kept)
// as outer loop and the face's holes inside O.  0 with *status set when
// the heap fails (nothing changed).
int kv_fsplit_inner(KV_FACE* face, KV_BOUNDARY* I, KV_BOUNDARY* O, int* status);
int kv_fsplit_inner_w(int window, KV_FACE* face, KV_BOUNDARY* I, KV_BOUNDARY* O, int* status);
// An open cut touching the loop of `at` only where `at` ends: out along P,
// back along T, inserted after at; the loop's box grows by P's.
int kv_fsplit_slit(KV_BOUNDARY* P, KV_BOUNDARY* T, KV_TEDGE* at);
// An open cut touching nothing: P then T as one closed hole (btype 1) in
// P's record (kept), added to the face.
int kv_fsplit_hole(KV_FACE* face, KV_BOUNDARY* P, KV_BOUNDARY* T);
