// kv_line_srf.h: where a line meets a surface, by Newton steps in the
// tangent plane.
#pragma once

#include "kv/object/kv_types.h"

// Moves rec->uv to where the line p + s q meets rec's surface, filling P,
// Pu, Pv and the unit normal N at every step.  Each step meets the line
// with the tangent plane at G and steps (u, v) by G - S in the plane's
// coordinates, clamped to rec->extra ({lower, upper} (u, v) corners) when
// given.  The step counter (from 1) once |S - G| <= x for the second time;
// 0 when it reaches 17 first or the surface cannot be evaluated, -1 when
// the line is parallel to the tangent plane (|q . N| < 2^-26), -2 when the
// partials are both negligible.
int kv_line_srf_newton(KV_SRFPT* rec, const double* p, const double* q, double x);
