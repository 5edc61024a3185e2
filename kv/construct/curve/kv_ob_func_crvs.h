// kv_ob_func_crvs.h: plane sections, horizons and reflection lines of whole
// objects: a function of the surface (kv_zero_srf_fn.h) marched to its zero
// set on every surface of the object, every curve added to a list; and the
// edges of an object that lie in a plane.
#pragma once

#include "kv/eval/surface/kv_zero_set.h"
#include "kv/object/kv_types.h"

// -1 without object or list address; otherwise the list is made when
// *list is null and the result is kv_ob_func_curves_add's.
int kv_ob_func_curves(KV_OB* ob, KV_ZD_PATCH_FN fn, void* data, double tol, KV_LIST** list);

// The zero curves of the function on ob, added (owned) to list: lists,
// shells, parts and assemblies member by member (a cancel, -32102, stops
// at once), a surface across its whole domain with fit tolerance tol, a
// face through kv_face_func_tedl (each record's 3-D curve taken over).
// The number of members whose run failed (0 when all went well); -1 for
// other classes (a point, a curve).
int kv_ob_func_curves_add(KV_OB* ob, KV_ZD_PATCH_FN fn, void* data, double tol, KV_LIST* list);

// The zero curves of the function on the face's surface (fit tolerance
// tol / 4, kv_zero_face_fn), clipped to the face: one record per stretch
// inside it (kv_tedl_cos.h), a stretch along one of the face's seams
// included, both curves reversed when the face's normal is flipped,
// appended to *ring.  A face lying within tol of the section plane
// (kv_zd_plane_fn) is not marched and a plane section's stretches along a
// seam are left out: the edges lying in the plane stand for them.  0; 1
// when the run set a status or a stretch could not be clipped (the records
// made are appended); -1 without face, surface or ring address; -32102
// when cancelled (nothing appended).
int kv_face_func_tedl(KV_FACE* face, KV_ZD_PATCH_FN fn, void* data, double tol, KV_TEDL** ring);

// The section with the plane through p with normal n (made unit; -1 when
// zero), then the copies of ob's edges lying in the plane within tol.
int kv_ob_plane_section(KV_OB* ob, const double* p, const double* n, double tol, KV_LIST** list);

// The horizon for the view direction V, or, with eye set, the eye point V.
int kv_ob_horizon(KV_OB* ob, const double* V, int eye, double tol, KV_LIST** list);

// Reflection lines for the view direction V and light direction L at the
// angle a (degrees): c = cos(a + 90) for 0 < a + 90 < 180, else 1 or -1.
// -1 before marching when V or L is zero.
int kv_ob_reflection_lines(KV_OB* ob, const double* V, const double* L, double a, double tol,
                           KV_LIST** list);

// The c of kv_zd_refl_fn for the angle a in degrees.
double kv_refl_angle_c(double a);

// Copies (owned) of the 3-D curves of ob's trimmed edges whose every
// control point lies within tol of the plane through p with unit normal n.
// Shells, parts and assemblies pass mode 0 to their members (each shared
// edge once, from the side that holds the curve); faces and boundaries pass
// the mode on; in mode 1 an edge whose twin lies on another face supplies
// its own curve or its twin's.  The list is made when *list is null.  0;
// -1 without list address or when the heap fails.
int kv_ob_edges_in_plane(int mode, KV_OB* ob, const double* p, const double* n, double tol,
                         KV_LIST** list);
