// kv_mass_sphere.h: the area element and the moment element integrated
// over a trimmed face whose surface is a sphere, by its boundary alone.
//
// On a sphere of centre C and radius R both integrands are polynomials of
// degree at most two in the unit normal n, so the face's integral is R^2
// times integrals of 1, n_i and n_i n_j over the face's region of the unit
// sphere.  Each of these is the boundary integral of G(theta, phi) dphi in
// spherical coordinates about an axis whose two poles lie away from the
// loops, G the integrand's antiderivative in theta from the pole; the
// region holds the far pole exactly when the solid angle so found is
// negative, and then the whole sphere's integrals are added.  The
// boundary is integrated along the loops' p-curves, span by span, by an
// adaptive one-dimensional Gauss-Kronrod pair: no fan, no knot-line cuts,
// no rational area element.
#pragma once

#include "kv/eval/mass/kv_mass_integ.h"

// fn is kv_area_elem (n 1) or kv_moment_elem (n KV_MASS_COMPONENTS, data
// the centre); the face's value as the face level integrates it (the
// surface's own orientation, flipnorm not applied) into value, the error
// estimates into error.  -1 (nothing written) when the path does not
// apply: another integrand, a surface without a valid sphere record, a
// loop without p-curves, loops that leave no axis with both poles well
// away from them, a solid angle too near 0 or 4 pi to tell the two apart
// (the whole sphere), or a span that misses its share of the tolerances
// after all its halvings; else 0, 1 (tolerances missed) or 2 (an
// evaluation failed), as the integration levels answer.
int kv_sphere_face_integ(KV_FACE* face, KV_SRF_INTEGRAND fn, void* data, int n,
                         const double* abs_tol, const double* rel_tol, double* value,
                         double* error);
