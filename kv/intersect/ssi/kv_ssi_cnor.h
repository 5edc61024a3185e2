// kv_ssi_cnor.h: what the common-normal stage of the marching intersection
// asks of a common-normal point: whether a ring already holds it, and the
// directions in which the intersection leaves a point where the surfaces
// touch.
#pragma once

#include "kv/intersect/ssi/kv_ssi_types.h"
#include "kv/object/kv_types.h"

// 1 when a point of the ring lies at pt's parameters on A or on B (within
// the parametric tolerance 1e-10 in each coordinate) or has both Va and Vb
// within tol of pt's; else 0 (also for an empty ring).
int kv_ssi_cnpt_known(const KV_SSI_CNPT* pt, const KV_SSI_CNPT* ring, double tol);

// The tangent directions of the intersection at a point where two surfaces
// touch, from their second-order grids (P, Pu, Pv, Puu, Puv, Pvv): the
// zero directions of the difference of the surfaces' height Hessians over
// A's tangent frame.  2 (ordered by the relative curvature's sign against
// the normals' orientation), 1 (also when two lie within the angle
// tolerance: their midpoint), 0 none, -1 every direction (second-order
// agreement); d1 and d2 are 3-D unit vectors, zero for 0 and -1.  A
// tangent plane that cannot be framed, or a zero tangent, sets *status and
// gives 0.
int kv_xss_sing_tangents(KV_SPOINT* gridA, KV_SPOINT* gridB, double* d1, double* d2, int* status);
