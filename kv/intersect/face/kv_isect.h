// kv_isect.h: the object-pair intersections behind kv_x_ob_ob.  Each one
// converts its inputs to what its engine takes, runs the engine and hands
// back one common result form:
//
//   *count, *pts  the points (three doubles each, from kv_alloc, the
//                 caller frees them; null when there are none);
//   *res          the intersection curves (overlaps of curves, curves of
//                 surfaces): null, the one curve, or a KV_LIST of them
//                 joined end to end where they meet.
//
// Outputs are cleared first.  Codes: 0; -1 an output pointer is null; -2 an
// input is null; -3 the first input does not convert (the list functions:
// a list of another class); -4 the second input does not convert; -5 the
// engine failed or found nothing; -6 neither a point nor a curve came out.
// On a non-zero code *res is null; *pts may hold points the caller frees.
#pragma once

#include "kv/object/kv_types.h"

// Curve-like objects (splines, curves, trimmed edges, boundaries) at twice
// the fine tolerance.  Overlaps are pieces of a; a crossing within the
// fine tolerance of the point before it is reported once.
int kv_isect_crv_crv(KV_OB* a, KV_OB* b, int* count, double** pts, KV_OB** res);
// The curve against a surface (a surface, or a face's surface); the
// stretches where the curve stays on it are the curves.
int kv_isect_crv_srf(KV_OB* crv, KV_OB* srf, int* count, double** pts, KV_OB** res);
// The curve, as a free trimmed edge, against a trimmed face at the coarse
// tolerance; the stretches lying in the face are the curves.
int kv_isect_crv_face(KV_OB* crv, KV_OB* face, int* count, double** pts, KV_OB** res);
// Every face of the shell in turn; a face's point off its surface by more
// than the fine tolerance goes when another face's point on its surface
// lies within the coarse tolerance (the same crossing seen across their
// edge), and points repeated within the fine tolerance are thinned.  -3 a
// shell that does not convert; -4 (not -6) when nothing came out.
int kv_isect_crv_shell(KV_OB* crv, KV_OB* shell, int* count, double** pts, KV_OB** res);

// Lists: a KV_LIST's members go through kv_x_ob_ob, a KV_CRVS_LIST's curves
// to the curve function directly (curve first); another class of list
// gives -3.  Everything the members found is gathered: 0 when any member
// gave points or curves, else -6.
int kv_isect_crv_list(KV_OB* crv, KV_OB* list, int* count, double** pts, KV_OB** res);
int kv_isect_list_list(KV_OB* a, KV_OB* b, int* count, double** pts, KV_OB** res);
int kv_isect_list_srf(KV_OB* srf, KV_OB* list, int* count, double** pts, KV_OB** res);
int kv_isect_list_face(KV_OB* face, KV_OB* list, int* count, double** pts, KV_OB** res);
int kv_isect_list_shell(KV_OB* shell, KV_OB* list, int* count, double** pts, KV_OB** res);

// Two surfaces through the surface-surface intersection (coarse fit
// tolerance, twice the fine tolerance apart): its points, then copies of
// its curves and of its overlap boundaries.
int kv_isect_srf_srf(KV_OB* a, KV_OB* b, int* count, double** pts, KV_OB** res);
// Two faces (or surfaces) through the face-face driver at the coarse
// tolerance: copies of the 3-D curves of face a's new edges.  -5 when the
// driver set a status or found nothing.
int kv_isect_face_face(KV_OB* a, KV_OB* b, KV_OB** res);
// Two shell-like objects: every pair of faces whose boxes come within the
// coarse tolerance goes through the face-face driver.  -5 the shells'
// boxes are apart by more than the coarse tolerance; -10 the driver set a
// status on a pair; -11 no curve.
int kv_isect_shell_obj(KV_OB* a, KV_OB* b, KV_OB** res);
