// kv_fil_coaxial.h: the fillet of a cylinder and a plane square to its
// axis in closed form.  The ball's centre runs round the circle where the
// offset plane meets the offset cylinder, so the fillet is a band of a
// torus: the quarter circle between the contacts turned about the axis.
// Built exactly over the cylinder's own circle parameter, the surface,
// its spine, both contact circles and their parameter curves need no trace
// and no fit.
#pragma once

#include "kv/construct/fillet/kv_fil_data.h"

// Fills data->pieces (empty on entry) with the one exact piece between
// data->srfA and data->srfB (either may be the cylinder) when one is a
// cylinder of whole or part circles and the other a parallelogram plane
// square to its axis, the offsets (data->offA, offB) are by one ball
// radius, the ball's centre stays off the axis and the contact on the
// cylinder lies within its length.  The surface's rows run as the fit lays
// them: contact A in row 0 under orientation 1, contact B under 0; v over
// [0, r pi / 2], u the cylinder's circle parameter.  1 with the piece; 0
// when the pair has no closed form here (the caller traces and fits); -1
// with *error -1 when the heap failed (nothing made).
int kv_fil_coaxial_piece(KV_FIL_DATA* data, int orientation, int* error);

// 1 when clipping could not change the piece kv_fil_coaxial_piece made:
// both faces keep their natural boundaries and each contact's parameter
// curve lies strictly inside its face's domain, or is a straight line from
// one side of the domain to the opposite one (a circle of the cylinder
// from seam to seam) strictly inside across it; else 0.
int kv_fil_coaxial_inside(KV_FACE* faceA, KV_FACE* faceB, const KV_FIL_DATA* data);
