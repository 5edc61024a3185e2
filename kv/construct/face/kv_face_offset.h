// kv_face_offset.h: the face of a face's offset surface, trimmed like the
// face (offset surfaces keep their base's parametrisation, so the face's
// loops mean the same places on both).
#pragma once

#include "kv/object/kv_types.h"

// The first face of a ring: F's surface offset by h within stol
// (kv_srf_offset, option 0), made a face with F's flipnorm and trimmed
// like F.  When the offset is F's plane, cylinder or sphere carried by an
// affine map (kv_srf_offset_affine) and some loop cuts the surface or the
// last loop has no side edge or more than three, the answer is F's copy
// on the offset, its 3-D curves through the map, its p-curves unchanged.
// Otherwise, when a loop with four side edges or more has an edge off
// the sides, it is F's copy on the offset with each p-curve that of the
// feet on the offset of the exact offset points over it (a fitted offset
// may run beside the base's parametrisation; a side edge's feet stay on
// its side) and each 3-D curve the feet's points within 0.1 stol (null,
// status -1, when a foot or a fit fails).  Else
// each loop of F gives a 3-D curve on the offset: a straight
// p-curve along a side of the rectangle contributes the offset's side
// curve (a side edge), any other edge with a 3-D curve (own or twin's) the
// image of each spline of its p-curve: traced on the offset through the
// feet of the exact offset points over it (a fitted offset may run beside
// the base's parametrisation), within min(0.1 stol, s).  A loop with
// fewer than four side edges splits every face of the ring along its
// curve (tolerance 2s).  When the last loop had no side edge or more than
// three, or a split succeeded, the faces whose inner point lies outside F
// are deleted and a remaining face returned; otherwise *status_out is 3
// and the untrimmed face is returned.  A loop with an edge off the sides
// that no split cut along (or whose image failed) sets *status_out 3 too:
// the untrimmed face when nothing was cut, else the face the other loops
// left.  Null with *status: the offset's
// status (1 an analytic record failed, 3 the approximation failed, -1 the
// heap), -1 when its face cannot be made or no face is left, -2 for a
// face without surface, 4 when h shrinks the radius of a cylinder, sphere
// or torus tube to nothing (below 1e-8, 1e-8, 1e-6).  F is not changed.  Either pointer may be null.
KV_FACE* kv_face_offset(KV_FACE* F, double h, double stol, double s, int* status_out,
                        int* status);
// The worker of kv_face_offset.
KV_FACE* kv_face_offset_trim(KV_FACE* F, double h, double stol, double s, int* status_out,
                             int* status);

// The offset by d of a shell every face of which the face offset would
// carry by one and the same affine map (a sphere's faces about its centre):
// the shell's copy, twins and p-curves kept, each surface its offset (at
// the coarse tolerance, h = -d on a flipped face), each 3-D curve through
// the map and each edge tolerance grown with its stretch, with no join to
// find the twins again.  Null, the shell unchanged, when some face is not
// smooth, has no loops, collapses, is not carried so, or moves by another
// map; when the heap fails; or, in check mode, when the result fails its
// check.
KV_SHELL* kv_shell_offset_carried(KV_SHELL* shell, double d);
