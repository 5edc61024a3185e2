// kv_mvs.h: constrained least-squares fitting of the control points of
// B-spline curves and surfaces.  The caller makes a context over one or more
// objects, fixes or ties unknowns, prepares, feeds conditions (a value or a
// derivative at a parameter point, or a dot product with one, equal to a
// target), each exact (a constraint) or weighted (a least-squares term), and
// solves once: the free control points that minimise the weighted sum under
// the constraints come from one symmetric Lagrange system [N C'; C 0] solved
// by the sparse elimination, and are written back into the objects.
//
// Unknowns: per object in order, its control points in linear order (a
// curve's from node0, a surface's with the u index slowest, iu * (control
// points in v) + iv); in mode 0 each coordinate is its own unknown
// (index = control point x dimension + coordinate) and rows have one-value
// targets, in mode 1 a control point is one unknown and rows have targets
// of the dimension (all objects then share it).  Weights are held: they
// enter the rational basis w N / W; a homogeneous net (rat -1) stores w P,
// whose coefficient is that basis over the point's weight.
//
// The solve ticks under owner 2405.
#pragma once

#include "kv/object/kv_types.h"

struct KV_MVS;
struct KV_SMAT;

// A context over `count` objects (KV_SPLINE or KV_SURFACE): null with
// *status 3 (count not positive or mode not 0 or 1), 1 (another class or an
// incomplete object) or 2 (mode 1 and the dimensions differ, or the heap
// fails); else *status 0.
KV_MVS* kv_mvs_new(KV_OB** objects, int count, int mode, int* status);
// The same over one object; any status above 1 is reported as 2.
KV_MVS* kv_mvs_new1(KV_OB* ob, int mode, int* status);

// The unknown status table (one entry per unknown, kv_mvs_unknowns of
// them): -2 free, -1 fixed; before prepare the caller may write an earlier
// unknown's index k >= 0 to tie an unknown to it.  After prepare, entries
// >= 0 are column numbers.  Null for a null context.
int* kv_mvs_status_table(KV_MVS* mvs);
int kv_mvs_unknowns(const KV_MVS* mvs);
// The first unknown index of an object (-1 for a bad index).
int kv_mvs_first_unknown(const KV_MVS* mvs, int object);

// Fixes one unknown: index gives the control point's index per variable (u
// first) and, in mode 0, the coordinate after them.  kv_mvs_fix_cp fixes
// every coordinate of one control point; kv_mvs_fix_all every unknown of an
// object.  *status 0, or 1 for an index outside the net, a bad object index
// or a prepared context.
void kv_mvs_fix_coord(KV_MVS* mvs, int object, const int* index, int* status);
void kv_mvs_fix_cp(KV_MVS* mvs, int object, const int* index, int* status);
void kv_mvs_fix_all(KV_MVS* mvs, int object);
// For a surface: fixes the first a control rows in v, the last b columns in
// u, the last c rows in v and the first d columns in u; everything when
// a + c reaches the control points in v or b + d exceeds those in u.
// *status 0, or 1 for a curve, negative counts or a prepared context.
void kv_mvs_fix_border(KV_MVS* mvs, int object, int a, int b, int c, int d, int* status);

// Asks for the auxiliary matrices (before prepare): rows of unknowns whose
// status is below -2 (column -(status + 3) of the auxiliary row) are kept
// there in step with the system's rows; nothing reads them back.
void kv_mvs_want_aux(KV_MVS* mvs);

// Numbers the free unknowns and builds the empty system: *status 0; 1 for a
// tie to a later or the same unknown, a heap failure or a context already
// prepared; 2 for a tie to a fixed unknown.
void kv_mvs_prepare(KV_MVS* mvs, int* status);

// Conditions.  params: one value per variable; orders: null (all 0) or one
// derivative order per variable, a negative order the same order taken from
// the left (the span of t - 1e-10 (|t| + 10), t kept).  A periodic variable
// wraps its parameter into the domain.  Statuses of closing a row: 0
// accepted; 1 nothing significant left and a zero target (ignored); 2
// nothing significant but a non-zero target (ignored); 3 an exact row past
// the n constraints the system holds, or no prepared context or a bad
// object; 4 a heap failure (the row dropped); 5 a rational basis with zero
// weight sum.
// factor x (value or derivative) = target, exact (mode 0: one row per
// coordinate; the first non-zero status stops them).
void kv_mvs_add_exact_pt(KV_MVS* mvs, double factor, int object, const double* params,
                         const int* orders, int* status, const double* target);
// The same as weighted rows of weight w.
void kv_mvs_add_fit_pt(KV_MVS* mvs, double factor, int object, const double* params,
                       const int* orders, int* status, const double* target, double w);
// n weighted points of one object (factor 1, orders 0): point k at params
// + nvar k, its target (the object's dimension) at targets + dim k, its
// weight at w + k wstride (wstride 0: one weight for all).  The rows
// kv_mvs_add_fit_pt adds point by point; a surface's points that make a
// tensor grid of parameters (u_i x v_j, either index running fastest) with
// one weight are added as the grid's products at once, the same sums in
// another order.  A point refused otherwise is skipped; *status 0, 3 (no
// prepared context, a bad object or null arrays) or 4 (a heap failure: the
// points from there on not added).
void kv_mvs_add_fit_pts(KV_MVS* mvs, int object, int n, const double* params, const double* targets,
                        const double* w, int wstride, int* status);
// Factor 1, orders 0.
void kv_mvs_add_fit_pt1(KV_MVS* mvs, const double* target, int object, const double* params,
                        double w, int* status);
// Mode 0: one row on coordinate `coord` with a one-value target.
void kv_mvs_add_exact_coord(KV_MVS* mvs, double factor, int object, const double* params,
                            const int* orders, int coord, double target, int* status);
void kv_mvs_add_fit_coord(KV_MVS* mvs, double factor, int object, const double* params,
                          const int* orders, int coord, double target, double w, int* status);
// Adds to the current row factor x vector[i] x (coordinate i of the value or
// derivative) over the object's coordinates, without closing it (mode 0
// only; mode 1 gives *status 3).  *status 0 or as above.
void kv_mvs_add_dot(KV_MVS* mvs, double factor, const double* vector, int object,
                    const double* params, const int* orders, int* status);
// Adds coefficient c of unknown k to the current row (a fixed unknown moves
// its value times c to the target).
void kv_mvs_row_add(KV_MVS* mvs, double c, int k);
// The current row's target (the right-hand-side width: 1 in mode 0, the
// dimension in mode 1); zero after every close.
double* kv_mvs_row_target(KV_MVS* mvs);
// Close the current row as a weighted or as an exact row.
void kv_mvs_commit_fit(KV_MVS* mvs, double w, int* status);
void kv_mvs_commit_exact(KV_MVS* mvs, int* status);

// Solves (once) and writes the free control points back, boxes recomputed:
// *status 0; 1 the conditions leave some unknown undetermined; 2 stopped
// through the progress hook; 3 not prepared, solved before or a heap
// failure.  On any non-zero status the objects keep their control points.
void kv_mvs_solve(KV_MVS* mvs, int* status);

// Releases the context (the objects are not touched) and clears *mvs.
// *status 0 (also for an empty holder).
void kv_mvs_free(KV_MVS** mvs, int* status);

// The number of free columns after prepare (-1 before); the current number
// of system rows (columns plus constraints).
int kv_mvs_free_count(const KV_MVS* mvs);
int kv_mvs_row_count(const KV_MVS* mvs);
// The auxiliary system matrix (kind 1), or null when not asked for.
const KV_SMAT* kv_mvs_aux(const KV_MVS* mvs);

// The walk over a surface's cells for fairing terms.
struct KV_MVS_GRID {
    const KV_SURFACE* srf;
    int a, b;          // samples per span in u and v
    int su, sv;        // current span (stored-knot indices)
    int i, j;          // current sample in the span
    int started;
    double u, v;       // the point given by the last kv_mvs_grid_next
    double* ku;        // the knot windows
    double* kv;
};
// a x b points per span (a = 0: (spans in u + degree in u - 1) / non-empty
// spans in u + 1; a negative: degree in u - a; likewise b); the walk starts
// at the first span.  0, or -1 for a null surface or a heap failure.
int kv_mvs_grid_begin(const KV_SURFACE* srf, int a, int b, KV_MVS_GRID* walk);
// -1 for the first point of a span (the very first too), 1 for the others,
// 0 when all spans are done (the walk's arrays released then).
int kv_mvs_grid_next(KV_MVS_GRID* walk);
// Releases a walk left unfinished.
void kv_mvs_grid_end(KV_MVS_GRID* walk);
