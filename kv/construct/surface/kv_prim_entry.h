// kv_prim_entry.h: interface entry points of the curve and solid commands:
// conic arcs, cylinders and cones (capped into closed shells), boxes, the
// four-point surface, and breaking a disconnected curve into its pieces.
//
// Each follows the frame of kv_frame.h: -1 for a null output pointer, the
// output nulled, -2 for missing input, the codes listed, and -99 when check
// mode finds the result invalid (it is deleted).
#pragma once

#include "kv/object/kv_types.h"

// The conic arc P0 to P2 with shoulder P1 and shape value rho.  -3 rho not
// below 1; -4 rho not above 0; -5 the builder failed.
int kv_conic_rho(const double* P0, const double* P1, const double* P2, double rho,
                 KV_SPLINE** out);
// The conic arc P0 to P2 with shoulder P1 through Q.  -3 the builder failed.
int kv_conic_pt(const double* P0, const double* P1, const double* P2, const double* Q,
                KV_SPLINE** out);
// The cylinder of radius r about P to Q: the open KV_SURFACE when capped is
// 0, the closed KV_SHELL when 1.  -2 also for r of +0.0 or -0.0; -3 the
// surface failed; 1 with the open surface when capping failed.
int kv_cylinder(const double* P, const double* Q, double r, int capped, KV_OB** out);
// The cone or truncated cone of radii r0 at P and r1 at Q, as kv_cylinder.
// -3 r0 not above the distance tolerance; -4 r1 below 0; -5 P and Q within
// the distance tolerance; -6 the surface failed; 1 capping failed.
int kv_cone(const double* P, const double* Q, double r0, double r1, int capped, KV_OB** out);
// The bilinear surface on four corners in the order that makes them a
// convex quadrilateral: P0 P1 P2 P3, else P0 P1 P3 P2, else P0 P2 P1 P3
// (then u and v exchanged so that P0 to P1 runs along v).  -3 three of the
// points coincide; -4 no order is convex; -5 the builder failed.
int kv_srf_4pt(const double* P0, const double* P1, const double* P2, const double* P3,
               KV_SURFACE** out);
// The closed shell of the four-point base surface extruded along H.  -3 H
// of length exactly 0; -4 kv_srf_4pt failed; -5 the extrusion failed.
int kv_block_base_height(const double* B0, const double* B1, const double* B2, const double* B3,
                         const double* H, KV_SHELL** out);
// The closed shell of the axis-parallel box spanned by P and P + D.  -3 |D|
// not above the distance tolerance; -4, -5, -6 the z, y, x extent of D not
// above it; -7 the builder failed.
int kv_block_corner_diag(const double* P, const double* D, KV_SHELL** out);
// A KV_LIST of copies of the pieces of a disconnected curve (form -1, at
// least two members).  Runs of members continue over members whose ends
// meet (squared distance within the fine tolerance); a run of one member
// gives a copy of that spline, a longer run a curve holding copies of its
// members in order.  The input is left unchanged.  -2 a null curve; -3 not
// a curve, connected, or fewer than two members; -4 a copy failed.  The
// output stays null on every failure.
int kv_crv_break_list(KV_OB* crv, KV_LIST** out);
