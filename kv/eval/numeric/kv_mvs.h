// kv_mvs.h: least-squares fitting of the control points of one B-spline
// curve or surface.  The caller makes a context over the object, fixes the
// control points that must stay, numbers the rest (prepare), feeds weighted
// conditions (the object's value at a parameter point equal to a target)
// and solves; the solve writes the free control points back into the
// object.  Weights of rational objects are held: they enter the rational
// basis w N / W and only the coordinates are unknowns.
//
// Unknowns are the control points in linear order: a curve's from node0, a
// surface's with the u index slowest (iu * (control points in v) + iv).
// Only mode 1 is provided (one unknown per control point, right-hand sides
// of the object's dimension); exact rows and ties are not.
#pragma once

#include "kv/object/kv_types.h"

struct KV_MVS;

// A context over one B-spline curve (KV_SPLINE) or surface (KV_SURFACE).
// Null with *status 3 for a mode other than 1, 1 for another class or an
// incomplete object, 2 when the heap fails; else *status 0.
KV_MVS* kv_mvs_new1(KV_OB* ob, int mode, int* status);

// Fixes one control point (its index per variable, u first): *status 0, or
// 1 for an index outside the net, a bad object index or a prepared context.
void kv_mvs_fix_cp(KV_MVS* mvs, int object, const int* index, int* status);
// For a surface: fixes the first a control rows in v, the last b columns in
// u, the last c rows in v and the first d columns in u; everything when
// a + c reaches the control points in v or b + d exceeds those in u.
// *status 0, or 1 for a curve, negative counts or a prepared context.
void kv_mvs_fix_border(KV_MVS* mvs, int object, int a, int b, int c, int d, int* status);

// Numbers the free unknowns and builds the empty system: *status 0, or 1
// when the heap fails or the context is already prepared.
void kv_mvs_prepare(KV_MVS* mvs, int* status);

// The weighted condition factor x (value of the object at params) = target
// (the object's dimension), of weight w.  orders: null, or one derivative
// order per variable; only 0 is provided (a negative zero is not told
// apart), other orders give *status 4.  The span of a parameter is the one
// that holds it, the last span at the domain end; a parameter outside the
// domain is evaluated by the end span's polynomial.  *status 0 accepted, 1
// nothing left after the significance test and a zero target (ignored), 2
// nothing left but a non-zero target (ignored), 3 the context is not
// prepared or the object index is bad, 5 a rational basis with zero weight
// sum.
void kv_mvs_add_fit_pt(KV_MVS* mvs, double factor, int object, const double* params,
                       const int* orders, int* status, const double* target, double w);

// Solves the normal equations and writes the free control points back,
// boxes recomputed: *status 0; 1 when the conditions leave some free
// control point undetermined (the object unchanged); 2 when not prepared or
// the heap fails.
void kv_mvs_solve(KV_MVS* mvs, int* status);

// Releases the context (the object is not touched) and clears *mvs.
// *status 0 (also for an empty holder).
void kv_mvs_free(KV_MVS** mvs, int* status);

// The number of free unknowns after prepare (-1 before).
int kv_mvs_free_count(const KV_MVS* mvs);
