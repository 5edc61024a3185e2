// kv_mass_torus.h: the area element and the moment element integrated
// over a face whose one loop is its surface's whole domain, the surface a
// torus or a sphere (a torus of major radius 0), in the angles of the
// surface itself.
//
// Such a surface is swept by the angle phi about its axis along one
// parameter and by the angle theta around its tube (the latitude on a
// sphere) along the other, each a monotone function of its parameter
// alone, so the domain maps onto the rectangle of the two sweeps.  With
// e(phi) the direction about the axis, n = cos theta e + sin theta a the
// outward normal and rho = R + r cos theta,
//   Su x Sv du dv = +-r rho n dphi dtheta
// (minus when u runs around the tube): both integrands become
// trigonometric polynomials of low degree in each angle, integrated by a
// tensor Gauss rule of 16 points a side over the sweeps, whose
// error on them lies far below rounding; the rule of 14 points a side
// gives the error estimate.  No knot spans, no rational area element.
#pragma once

#include "kv/eval/mass/kv_mass_integ.h"

// fn is kv_area_elem (n 1) or kv_moment_elem (n KV_MASS_COMPONENTS, data
// the centre); the face's value as the face level integrates it (the
// surface's own orientation, flipnorm not applied; negated for a loop
// run clockwise) into value, the error estimates into error.  -1 (nothing
// written) when the path does not apply: another integrand, a face of
// other than one loop or a loop that is not the domain, a surface without
// a valid torus or sphere record (or a torus whose tube reaches its axis),
// an evaluation failing, sweeps that are not monotone or that differ from line to line, or an
// error estimate above the tolerances; else 0, or 2 when the heap
// refuses.
int kv_torus_face_integ(KV_FACE* face, KV_SRF_INTEGRAND fn, void* data, int n,
                        const double* abs_tol, const double* rel_tol, double* value,
                        double* error);

// The same for a face whose one loop is its surface's whole domain, the
// surface a cylinder (its record valid): swept by the angle phi about the
// axis along one parameter and by the height z along the other, each a
// monotone function of its own parameter alone, with
//   Su x Sv du dv = +-r e(phi) dphi dz,
// the integrals are closed forms in the sweeps' ends (the moment element's
// j does not vary with z); the error estimates are their rounding.  -1
// (nothing written) as above, for a cylinder in place of the torus.
int kv_cylinder_face_integ(KV_FACE* face, KV_SRF_INTEGRAND fn, void* data, int n,
                           const double* abs_tol, const double* rel_tol, double* value,
                           double* error);
