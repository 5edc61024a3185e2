// kv_xff_circle.h: face pairs whose surfaces meet in circles (sphere and
// sphere, sphere and plane, sphere and cylinder) trimmed in closed form to
// the arcs between the pair's crossing records, and what the conic pairs
// share with them: the angle of a record about a curve's centre, the exit
// partner of an entry, and p-curves on spheres and on any surface patch by
// patch.
//
// Handler contract (every kv_f_* of the analytic pairs): arguments the
// running vertex-id counter, the face pair's crossing set, ftol, ring A,
// ring B and the error word; 1 when the pair was handled (with or without
// edges), 0 when declined for the general method.  Each edge is a twin pair
// of trimmed edges (A's with the 3-D curve) and one KV_TEDL appended to each
// ring: ids and second values of its end records, lhs/rhs +1/-1 on A and
// -1/+1 on B (+-2 on A where the faces touch along it).  An error stops the
// handler at once with the entries already appended kept; an edge whose
// curve or p-curve cannot be made is skipped.
#pragma once

#include "kv/intersect/face/kv_xff_types.h"

// 1 with the record's angle about c in [0, 2 pi) (x, y the in-plane axes)
// when its point lies within m of the plane through c normal to N, its
// tangent in that plane (|T . N| <= sinA) and farther than m from c; 0
// otherwise.
int kv_xff_on_curve_angle(const KV_TE_SEG* rec, const double* c, const double* x,
                          const double* y, const double* N, double m, double sinA, double* ang);
// The exit record (stype > 0) on the curve met first turning from the entry
// about N; an exit with the entry's vertex id counts as a full turn.  Its
// angle in *ang; null when none.
KV_TE_SEG* kv_xff_exit_partner(const KV_TE_SEG* entry, const double* c, const double* x,
                               const double* y, const double* N, double m, double sinA,
                               KV_FPSEG_SET* set, double* ang);

// The p-curve of the 3-D curve on srf, span by span: each span's image in
// the patch it lies in, joined into one spline over the curve's domain.
// Null with *err -1 when a span could not be placed or inverted, 1 when the
// heap failed.
KV_CURVE* kv_pcrv_by_patches(KV_CURVE* crv, KV_SURFACE* srf, double tol, int* err);
// The patch box (u0, v0, u1, v1) of the one-span curve's points: the patch
// of its point at a quarter of its domain when that lies more than 1e-10
// inside it in both directions, else the patch of its point at three
// quarters.  1; 0 when a point could not be inverted; -1 when the heap
// failed.
int kv_span_in_one_patch(KV_SPLINE* span, KV_SURFACE* srf, double* box);
// The p-curve of an arc on a sphere.  With iso set (a latitude or a
// meridian) and both end (u, v): the straight line between them over the
// arc's domain, its nodes at the arc's interior knots moved onto the arc in
// the coordinate of the larger component of duv; otherwise by patches.
KV_CURVE* kv_sph_pcrv(KV_SURFACE* srf, KV_CURVE* arc, int iso, const double* uv0,
                      const double* uv1, const double* duv, double tol, int* err);

// How an edge's p-curve is made on a face: on a sphere (straight for a
// latitude or meridian), the straight line between the end records' (u, v),
// the exact map into a PLANE's parameters, or patch by patch.
enum { KV_XFF_PC_SPHERE, KV_XFF_PC_LINE, KV_XFF_PC_PLANE, KV_XFF_PC_PATCHES };
// The 3-D curve of a conic edge from entry E about the plane's normal
// through sweep to its exit F; null when it cannot be made (*err set when
// the heap failed).
typedef KV_CURVE* (*KV_XFF_CONIC_FN)(const KV_TE_SEG* E, const KV_TE_SEG* F, double sweep,
                                     void* data, int* err);
// The entries of the set paired along the conic of centre c in the plane
// normal to N (turned by the set's first record), each with its exit, into
// edges: the 3-D curve from make (the circle of radius rad about N when
// null), the p-curves of the kinds pcA and pcB, codes +1/-1 and -1/+1.
// -1 on an error (*err set), else 0.
int kv_xff_conic_edges(KV_FPSEG_SET* set, double ftol, const double* c, const double* N,
                       double rad, KV_XFF_CONIC_FN make, void* data, int pcA, int pcB,
                       KV_TEDL** ringA, KV_TEDL** ringB, int* err);

int kv_f_sph_sph(int* vctr, KV_FPSEG_SET* set, double ftol, KV_TEDL** ringA, KV_TEDL** ringB,
                 int* err);
int kv_f_sph_pln(int* vctr, KV_FPSEG_SET* set, double ftol, KV_TEDL** ringA, KV_TEDL** ringB,
                 int* err);
int kv_f_sph_cyl(int* vctr, KV_FPSEG_SET* set, double ftol, KV_TEDL** ringA, KV_TEDL** ringB,
                 int* err);
