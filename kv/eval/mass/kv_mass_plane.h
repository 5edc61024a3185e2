// kv_mass_plane.h: the area element and the moment element integrated
// over a trimmed face whose surface is one bilinear span, by its loops'
// p-curves alone.
//
// With a, b the span's unit parameters, S = P00 + a U + b V + a b W is
// bilinear and Sa x Sb = N0 + a Na + b Nb (W x W vanishes), so the moment
// element j d, j = (S - c) . (Sa x Sb), is a polynomial of degree at most
// three in each of a and b; on a planar span the area element |Sa x Sb| is
// the linear n . (Sa x Sb), n the unit normal, where that keeps its sign.
// Each monomial's region integral is the boundary integral (Green)
//   integral of a^i b^j da db = loop integral of a^(i+1) / (i+1) b^j db,
// counter-clockwise loops positive and clockwise ones (holes) negative,
// taken along each p-curve span by Gauss rules of 8 and 12 points (exact
// on polynomial p-curves of degree up to 2; the difference of the two is
// the error estimate), the spans halved until the tolerances are met.  No
// fan, no surface evaluation per point.
#pragma once

#include "kv/eval/mass/kv_mass_integ.h"

// fn is kv_area_elem (n 1) or kv_moment_elem (n KV_MASS_COMPONENTS, data
// the centre); the face's value as the face level integrates it (the
// surface's own orientation, flipnorm not applied) into value, the error
// estimates into error.  -1 (nothing written) when the path does not
// apply: another integrand, a surface that is not one non-rational span of
// degree 1 in both parameters (or whose evaluation does not match its net),
// for the area a span whose normal turns over or whose warp out of its
// plane makes |Sa x Sb| differ from the linear form by more than the
// tolerances, a loop without edges or a broken ring, an edge without a
// p-curve or one that cannot be evaluated, or an error estimate above the
// tolerances after the spans' halvings; else 0.
int kv_plane_face_integ(KV_FACE* face, KV_SRF_INTEGRAND fn, void* data, int n,
                        const double* abs_tol, const double* rel_tol, double* value,
                        double* error);
