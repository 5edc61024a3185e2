// kv_te_meet.h: two predicates the trimmed-edge intersection code shares:
// which representation of a trimmed edge is accurate (its tolerance class)
// and how two faces meet at a point.
#pragma once

#include "kv/object/kv_types.h"

// 1 the 3-D curve is within the distance tolerance (the smaller e_tol of
// the edge and its twin), or neither side has a surface; 2 the own p-curve
// is (pe_tol) on an own surface; 3 the twin's p-curve on a twin surface;
// 4 only the own side has a surface, or both and the faces are not creased
// along the edge; 5 only the twin's side; 6 both, creased (continuity 0).
int kv_te_tol_class(KV_TEDGE* te);

// The meeting class of two faces at a point (uv, unit surface normal N on
// each): 0 crossing (or an argument missing); 1 tangent with the same
// orientation, -1 opposite; 2, -2 the same where the surfaces coincide
// locally.  Normals count as parallel when |NA x NB|^2 stays below
// 1e-12 / (the smaller squared box diagonal), capped at the squared sine of
// the angle tolerance so that a face of no size still divides by nothing.
int kv_te_x_tangency(KV_FACE* faceA, const double* uvA, const double* NA, KV_FACE* faceB,
                     const double* uvB, const double* NB);
