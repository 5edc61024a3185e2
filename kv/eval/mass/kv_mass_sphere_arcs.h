// kv_mass_sphere_arcs.h: the region integrals of a sphere face bounded by
// circular arcs, in closed form from its edges' 3-D curves.
//
// On the unit sphere the region Omega left of its loops (seen from
// outside) has, by Gauss-Bonnet with the geodesic curvature d / rho of a
// circle x . m = d of radius rho run counter-clockwise about m,
//   I0 = 2 pi (2 - loops) - sum d psi - sum of the turning angles
// at the corners (psi each arc's sweep), and, from Green's identity with
// the surface Laplacian (-2 x_i, and 2 delta_ij - 6 x_i x_j),
//   I1 = 1/2 sum of x cross dx,
//   I2 = (2 I0 1 - sum of (nu x^T + x nu^T) ds) / 6,
// nu the outward conormal: along an arc every term is a trigonometric
// polynomial of low degree in its angle, integrated exactly.  A loop
// that runs up a seam, round a pole along a degenerate edge and down the
// seam's twin turns there by -pi about the region, which holds the pole.  No
// quadrature, no p-curve spans; the p-curves are only sampled to confirm
// that the 3-D curves trace them and to find the surface's sense.
// Their samples' span forms and the surface's patches stay on the
// property lists for the next call (dropped when the curve or surface
// changes), as the evaluators keep them.
#pragma once

#include "kv/object/kv_types.h"

// The integrals of 1, n_1 .. n_3 and n_i n_j (11, 22, 33, 12, 13, 23) over
// the face's region of the unit sphere about centre C, radius R (outward
// n; the region left of the loops seen along Su x Sv) into I, error bounds
// into err, the sense of Su x Sv against the outward normal into *sgn.
// 0; -1 (outputs unspecified) when the route does not apply: a loop edge
// whose 3-D curve (its own or its twin's) is not a chain of circular arcs
// of degree 2 on this sphere, an edge without one whose p-curve is not a
// single point, a p-curve straying from its arcs, loops that do not close,
// a cusp other than round a pole, an evaluation failing, or a region of
// solid angle near 0 or 4 pi.
int kv_sphere_arc_regions(KV_FACE* face, const double* C, double R, double* I, double* err,
                          int* sgn);
