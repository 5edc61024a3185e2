// kv_split_ob.h: objects of any kind split by cutting objects of any kind.
// Curves are cut at the parameters where the cutter meets them, faces
// through the face splitter (kv_split_face.h); the drivers either return
// new pieces and leave the object alone, or split it in place member by
// member.
#pragma once

#include "kv/object/kv_types.h"

// The parameters on C where cutter meets it at tolerance t, sorted
// ascending (equal values all kept): *count and *params (a kernel array the
// caller frees; null when nothing was found) are always set.  Collections
// (lists, curve and surface lists, boundaries, shells, parts) give their
// members' parameters, last member first; a point its nearest curve point
// when that lies within 2 t; curves, splines and trimmed edges their
// crossings; faces and surfaces the crossings with the untrimmed surface.
// 0; -1 a point whose dimension is below C's, without coordinates, or
// whose nearest point cannot be found; also a null C or output, or a
// failed heap (no parameters then).
int kv_crv_x_params(KV_CURVE* C, KV_OB* cutter, double t, int* count, double** params);

// A copy of ob (converted to a curve) cut at every parameter where cutter
// meets it strictly inside its domain (1e-10 from each end and from the
// previous cut): 0 with *result a new list owning the parts in curve
// order; -1 a missing argument, ob does not convert or the heap failed;
// -2 the cutter does not meet the curve; -3 no meeting point inside.
int kv_crv_split_by_ob(KV_OB* ob, KV_OB* cutter, KV_LIST** result);

// New pieces of ob cut by cutter, ob unchanged: curve-like objects by
// kv_crv_split_by_ob, faces and shells of one face by kv_split_face,
// anything else by kv_split_obj; that routine's code.
int kv_split_into_pieces(KV_OB* ob, KV_OB* cutter, KV_LIST** result);

// Splits *target in place by cutter.  A list: each member (copied first
// when the list does not own it) in turn, results of 0 or more summed, the
// first negative one returned.  A curve-like object: *target becomes the
// list of parts (the old object deleted unless owned), 0; the code of
// kv_crv_split_by_ob when it made none.  A face: split inside its shell
// (an unowned face is wrapped into a new shell, which *target receives);
// the split's code.  A shell, part or assembly: every face, shell or part
// in ring order, each successor taken before its split; the sum of the
// positive results, a cancel (-32102) at once, and with no component at 0
// or above the first negative result.  -1 for a null argument or another
// class.
int kv_split_ob_in_place(KV_OB* cutter, KV_OB** target);

// Splits ob by cutter into a new list by ob's class: a curve at a point
// cutter's point or at all crossings, every curve of a curve list at its
// crossings, a surface or face (or a shell of one face) along the cutting
// curve.  0 with *result the list (null when the class splits nothing:
// splines and others, and shells of several faces, whose section split is
// not offered here); -1 no result place; -2 a null object (result
// cleared); -3 a point; -4 a trimmed edge; -5 a boundary; -99 the pieces
// failed their check in check mode; -6 any other failure of the splitter.
int kv_split_obj(KV_OB* ob, KV_OB* cutter, KV_LIST** result);
