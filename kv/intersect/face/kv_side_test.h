// kv_side_test.h: on which side of a face F3 a direction lies, at a point
// where a face F1 (and a face F2) meets a boundary edge whose neighbour
// face across the edge is F3.  n is the oriented vector of the edge, N3
// the unit normal of F3 at its point (flipnorm applied).  A direction that
// is decided only to within tau = sqrt(machine epsilon) is settled by
// comparing normal curvatures across n.  Points are (u, v) on their faces.
//
// All three answer 1 or 0: 1 when there is no F3; 0 after an error, which
// is reported through the kernel error hook (code, sub-code, 904, 2,
// status): 6877 neighbour test, 6878 boundary test, 6879 tangent-plane
// test, sub-codes 1 the normal of F3 failed, 2 a curvature failed, 3 a
// point on a singular side (6877) or no parameter direction (6879).
#pragma once

#include "kv/object/kv_types.h"

// The neighbour test of the crossing classifier: direction d2 against F3
// with the crossing's other direction d1; mode 1 lets an equal curvature of
// F1 and F3 pass.
int kv_nbr_side_test(int mode, const double* n, const double* d1, const double* d2, KV_FACE* F1,
                     KV_FACE* F2, KV_FACE* F3, const double* uv1, const double* uv2,
                     const double* uv3, int* status);
// The boundary test: direction d against F3.
int kv_bnd_side_test(int mode, const double* n, const double* d, KV_FACE* F1, KV_FACE* F2,
                     KV_FACE* F3, const double* uv1, const double* uv2, const double* uv3,
                     int* status);
// The tangent-plane test: E1 and E2 are the faces of the two boundary edges
// with their second-order grids (P, Pu, Pv, Puu, Puv, Pvv) at the point;
// their curvatures are taken along the parameter directions of n x d1 on E1
// and d2 x n on E2.
int kv_tp_side_test(int mode, const double* n, const double* d1, const double* d2, KV_FACE* E1,
                    KV_SPOINT* grid1, KV_FACE* E2, KV_SPOINT* grid2, KV_FACE* F3,
                    const double* uv3, int* status);
