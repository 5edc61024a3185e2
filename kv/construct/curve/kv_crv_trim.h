// kv_crv_trim.h: the interface layer's curve cutting: the portion between
// two parameters (or nearest points) and the cut in two at one parameter.
// Both work on copies; the input is never changed.
#pragma once

#include "kv/object/kv_types.h"

// The portion of ob (anything that converts to a curve) between t0 and t1,
// or, when t0 equals t1, between the curve points nearest A and B.  An open
// curve takes the parameters in ascending order; on a closed curve t1 < t0
// gives the portion from t0 across the seam to t1 as one curve.  0; -1 no
// out; -2 null ob; -3 no curve; -4 t0 = t1 and a point missing; -5 equal
// parameters; -6 a parameter outside the domain; -7 no portion; -99 check
// mode rejected the portion (deleted).
int kv_crv_trim(KV_OB* ob, const double* A, const double* B, double t0, double t1,
                KV_CURVE** out);

// crv cut at *t (or, without t, at the point nearest P) into a new owning
// list: the portion before the cut, then the rest.  0; -1 no out; -2 null
// curve; -3 not a KV_CURVE; -4 no parameter and no nearest point; -5 t not
// strictly inside the domain; -6 no copy; -99 check mode rejected a portion
// (a missing first one counts as rejected; both deleted).
int kv_split_crv_pt(KV_CURVE* crv, const double* P, const double* t, KV_LIST** out);

// 1 when crv's domain is [a, b] within kv_tol_rel (scaled by the span).
int kv_crv_spans(KV_CURVE* crv, double a, double b);
