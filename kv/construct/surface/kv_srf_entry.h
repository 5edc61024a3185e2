// kv_srf_entry.h: interface entry points of the surface commands: the
// triangular face on three points, edge surfaces on three or four curves,
// the sum surface of two curves and the extrusion of a curve toward a point.
//
// Each follows the frame of kv_frame.h: -1 for a null output pointer, the
// output nulled, -2 for missing input, the codes listed, and -99 when check
// mode finds the result invalid (it is deleted).  Every intermediate object
// is deleted on every path; the inputs are never changed.
//
// The free-form builders share one last step: a surface tangent-continuous
// across all its interior span breaks is the result itself; any other is
// handed to kv_shell_from_srf and the shell of its crease-free faces is the
// result.  When that wrapping yields nothing the surface is deleted and the
// function's last code returned.
#pragma once

#include "kv/object/kv_types.h"

// The planar triangle P0, P1, P2: the half holding P0 of the parallelogram
// with corner P0 and neighbouring corners P1 and P2 (kv_srf_plane_3pt),
// cut along the segment P1 P2; its boundary runs P0, P1, P2.  -3 the plane
// could not be built; -4 the cut failed (collinear points among others);
// -5 the cut produced no face.
int kv_face_3pt(const double* P0, const double* P1, const double* P2, KV_FACE** out);
// The Coons surface (or its shell) spanning four curve-like objects.  -3 one
// of them is a boundary (nothing converted); -4, -5, -6, -7 the first,
// second, third, fourth did not convert to a curve; -8 the builder failed;
// -9 the shell wrapping failed.
int kv_edge_srf_4crv(KV_OB* A, KV_OB* B, KV_OB* C, KV_OB* D, KV_OB** out);
// The same with three curves, the fourth side collapsing to a point.  -3 a
// boundary; -4, -5, -6 conversions; -7 builder; -8 shell wrapping.
int kv_edge_srf_3crv(KV_OB* A, KV_OB* B, KV_OB* C, KV_OB** out);
// The sum surface A(u) + B(v) - B(v0) (or its shell).  A conversion that is
// only not tangent-continuous is accepted.  -3 A does not convert to one
// spline; -4 B does not; -5 the builder failed; -6 shell wrapping failed.
int kv_sum_srf(KV_OB* A, KV_OB* B, KV_OB** out);
// The ruled surface between Q and the curve: the rows Q + f (K - Q) over
// the curve's control points K for the smaller fraction f first, then the
// larger, v over [0, 1] (0 lies at Q, 1 on the curve).  -3 f0 == f1
// (exactly); -4 the object does not convert to one spline; -5 the builder
// failed; -6 shell wrapping failed.
int kv_extrude_to_pt(KV_OB* crv, const double* Q, double f0, double f1, KV_OB** out);
