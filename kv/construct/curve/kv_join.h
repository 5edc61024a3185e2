// kv_join.h: joining curves end to end, joining two objects of any
// classes, mirrored objects, inserting an object into a ring and putting a
// face into a shell.
#pragma once

#include "kv/object/kv_types.h"

// A new curve: a followed by b, joined where an end of a meets an end of b
// within the fine tolerance (a's end to b's start, a's end to b's end, a's
// start to b's end, a's start to b's start: the first that holds decides,
// the curves reversed to fit).  b's parameters continue a's, scaled so that
// both derivatives have the same length at the junction, and the two ends
// are moved together onto their midpoint.  The inputs are unchanged.  0, or
// -1 no output, -2 a null curve or a == b, -4 an input that does not convert
// to a curve, -5 a dimension above 16 or two dimensions, -6 an end that
// cannot be evaluated, -7 a closed curve, -8 no ends meet, -9 a zero
// derivative at the junction, -99 the result failed the check (deleted).
int kv_crv_join2(KV_OB* a, KV_OB* b, KV_OB** out);

// Joins the curves of the KV_LIST or KV_CRVS_LIST in *place, each in list
// order with the first later one it joins (kv_crv_join2), the joined curve
// going to the end of the list.  The list is consumed: *place then holds the
// single curve left, or a KV_LIST owning the curves left (a KV_CRVS_LIST
// given has its curves moved into that list and is deleted).  0, or -1
// nothing in *place, -2 another class, -3 fewer than two curves (nothing
// changed), -4 no curve left, -99 the result failed the check.
int kv_join_crvs(KV_OB** place);

// Mirrors ob in the plane through point with normal: in place when *out is
// ob, else into a new copy put in *out.  0; -1 no out, -2 a null object,
// point or normal, -3 the mirror failed (a copy is deleted), -99 the result
// failed the check (a copy is deleted).
int kv_mirror_ob(KV_OB* ob, const double* point, const double* normal, KV_OB** out);

// Puts ob (a trimmed edge, boundary, face, shell or part) at the end of the
// ring whose first member is *first, with that member's owner, and returns
// *first; into an empty place ob becomes a ring of one and *first, and null
// is returned (also for a null or unsuitable ob, nothing done).
KV_OB* kv_ring_insert(KV_OB* ob, KV_OB** first);

// Puts the face into the shell in *shell: without a shell (*shell null) a
// new shell holding only the face goes to *shell (0).  With the sew flag
// the face is first sewn to the shell's naked edges within 1e-5: 1 when it
// was sewn without turning its normal over; a face that had to be turned to
// be sewn goes to the end of the face ring like an unsewn one (0).  The
// shell's box and outer value follow.  -1 for a null face or place, or an
// error while sewing (*err, when given, receives the sewing status).
int kv_shell_put_face(KV_FACE* face, KV_SHELL** shell, int sew, int* err);

// Joins two objects by their classes into a new object in *out (the
// inputs stay the caller's): curves (splines, curves, trimmed edges) end to
// end; a face or surface onto another face, surface or a shell; two shells
// along their common edges.  A shell of one face counts as that face.  0;
// -1 no out; -2 a null object or the same object twice; -3 a class pair
// that cannot be joined, or a join that delivered nothing; else the
// worker's code.
int kv_join_ob(KV_OB* a, KV_OB* b, KV_OB** out);
