// gi_srfmerge.h - srfmerge: two untrimmed lone faces sharing a whole side
// replaced by one face on a single surface (copies brought to one
// orientation, degree, rational form and knot structure along the side,
// then joined end to end).
#pragma once

#include "kv/object/kv_types.h"

// Handler: 1 done (also when the user declined the merge), 0 cancelled.
int srfmerge();

// The two surfaces made ready to join: copies of the faces' surfaces
// (transposed for flipnorm), their common side found within tol, clamped,
// B turned so that its side b runs with A's side a and lies opposite it,
// degrees, the side's domain and knots and the rational form made equal.
// 0 with *A, *B, *a and *b; 1 no common side; -1 a failed copy or step
// (nothing handed out).
int GI_SrfMergePrepare(KV_FACE* fa, KV_FACE* fb, double tol, KV_SURFACE** A, KV_SURFACE** B,
                       int* a, int* b);
// 1 when the control points along side a of A and side b of B agree
// pairwise within tol (3 coordinates, 4 when A is rational) and the rows
// are equally long; else 0.
int GI_SrfMergeRowsAgree(KV_SURFACE* A, int a, KV_SURFACE* B, int b, double tol);
// B joined onto A across their sides (roles exchanged for sides 1/3 and
// 4/2): the merged surface, A or B, or null when the join refused (both
// freed).  *A and *B are consumed.
KV_SURFACE* GI_SrfMergeJoin(KV_SURFACE** A, int a, KV_SURFACE** B, int b);
