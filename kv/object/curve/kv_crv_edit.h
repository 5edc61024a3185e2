// kv_crv_edit.h: the interactive curve editor: the point of a curve at a
// parameter, or its tangent there, is dragged and the curve follows.
//
// The spline editor solves for the control points that carry the edit: with
// N_i and N'_i the basis values and derivatives at t, the two largest
// functions O and Q carry point and tangent together (a 2 x 2 system in the
// homogeneous coordinates, the weights kept); where only one function is
// non-zero (the curve passes through a control point) that point carries
// the position alone.  Control points across a knot of full multiplicity at
// the span's ends are kept in line, so a smooth joint stays smooth.
// Degrees 1 and 2 are raised to 3 first; a curve of several splines is
// merged into one.
#pragma once

#include "kv/object/kv_types.h"

// The spline editor.  0 and a new editor with the current point and
// tangents at t (T1 = T2) and the editable flags; -1 for a spline without
// spans, of degree outside 2 .. 31 or dimension other than 2 or 3, or when
// the heap fails; -2 an inconsistent node list; -3 to -5 no span holds t;
// -6 the evaluation at t failed; -7 / -9 t before / beyond the domain by
// more than the tolerance; -8 / -10 a knot multiplicity below 1 / above the
// degree; -11, -12 no basis function large enough; -15 point and tangent
// cannot be carried by the span.  On failure nothing is left allocated (the
// spline may have been made homogeneous; kv_bs_edit_end restores it only
// for an editor that was made).
int kv_bs_edit_begin(KV_SPLINE* bs, double t, KV_BS_EDIT** edit, int* editable, double* P,
                     double* T1, double* T2);
// Index 0 moves the point to P, 1 (2) sets the first (second) tangent, the
// other following it.  0, or -1 (nothing changed) for an index that is not
// editable or a tangent shorter than kv_sqrt_eps.  P, T1 and T2 come back as
// the editor holds them (any may be null).
int kv_bs_edit_apply(KV_BS_EDIT* edit, int index, double* P, double* T1, double* T2);
// Frees the editor; a spline made homogeneous goes back to weights beside
// its coordinates, and is tidied.  0.
int kv_bs_edit_end(KV_BS_EDIT** edit);

// The same for a KV_SPLINE or KV_CURVE: -1 for another class or a null
// output; otherwise the spline editor's code.
int kv_crv_edit_begin(KV_OB* ob, double t, KV_CRV_EDIT** edit, int* editable, double* P, double* T1,
                      double* T2);
int kv_crv_edit_apply(KV_CRV_EDIT* edit, int index, double* P, double* T1, double* T2);
// Ends the spline editor, then decides an edited curve's form again and
// recomputes its box; frees the record and clears the pointer.  0.
int kv_crv_edit_end(KV_CRV_EDIT** edit);
