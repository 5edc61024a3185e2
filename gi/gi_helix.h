// gi_helix.h - helical curves fitted as cubic splines: helix (a
// cylindrical or tapered helix, or a flat spiral, about an axis) and
// torhelix (a curve winding around a torus tube once around its axis).
#pragma once

#include "kv/object/kv_types.h"

// Handlers: 1 done, 0 cancelled or failed.
int helix();
int torhelix();

// The torus winding of torhelix: turns times around the tube of the given
// diameter whose outer equator passes through S, once around the axis
// through O toward U, starting exactly at S; fitted within tol.  0 with
// the spline; -1 with none, and *fault the message when the torus, its fit
// or the frame failed (null when the conversion did).
int GI_TorHelixCurve(const double* O, const double* S, const double* U, double diameter,
                     int turns, double tol, KV_SPLINE** out, const char** fault);
