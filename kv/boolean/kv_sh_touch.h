// kv_sh_touch.h: whether a shell lying inside another comes within a
// tolerance of the other's boundary.  A void that touches the outer
// boundary (a cylinder inside a box tangent to its side, a ball touching
// a face) is no solid of two shells: the Booleans refuse such a hollow.
#pragma once

#include "kv/object/kv_types.h"

// 1 when some face of inner has a point within tol of a point of some face
// of outer (P, when given, receives the point on inner), else 0 (also for
// null shells or faces without surfaces).  Each pair of faces whose boxes
// come within tol is searched three ways, each counting only points on
// both faces: a 17 x 17 grid over the part of the inner face's domain its
// outer loop spans, projected onto the outer face; 33 points along each
// edge of the inner face, projected likewise; and 33 along each edge of
// the outer face projected onto the inner.  Every sample no farther than
// its neighbours, and near enough for its neighbourhood (the distance less
// 1.5 times the way to the neighbouring samples) to come within tol,
// starts a descent that keeps to both faces.  A contact in a hollow of the
// distance narrower than the samples' spacing can still be missed.
int kv_shell_touches(KV_SHELL* inner, KV_SHELL* outer, double tol, double* P);
