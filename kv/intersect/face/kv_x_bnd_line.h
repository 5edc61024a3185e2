// kv_x_bnd_line.h: where a line of constant parameter (u = c or v = c)
// crosses the boundary loops of a face.
//
// The listing gives every value of the other parameter at which the line
// crosses a loop (the crossing list) or touches or runs along one (the
// contact list), ascending, as one-dimensional KV_CP_LISTs made on the first
// insertion; a null list address drops that list's values.  The first-hit
// search gives, along the line, the lowest crossing at or below a limit and
// the trimmed edge it lies on.  The u and v variants differ by the exchange
// of the coordinates (and the v variant's exact cut reports nothing to the
// error hook); member splines are taken to be monotone, as in the ray test.
//
// Hit kinds: 0 an interior crossing of a member spline, 1 a crossing at a
// knot of a member spline or at its end vertex, 2 a member spline running
// along the line.
#pragma once

#include "kv/object/kv_types.h"

// Every crossing of the line u = c with the loops of the ring from bnds,
// clamped into the v range of the face's surface.  0; *flag 1 when an exact
// cut failed somewhere (that spline adds nothing), an edge is not marked
// monotone or a value could not be stored (heap failure).
int kv_x_bnd_uline(double u, KV_BOUNDARY* bnds, KV_CP_LIST** cross, KV_CP_LIST** touch, int* flag);
int kv_x_bnd_vline(double v, KV_BOUNDARY* bnds, KV_CP_LIST** cross, KV_CP_LIST** touch, int* flag);
// The workers: the walk ends at once, returning 1 and skipping the
// clamping, when a recorded value lies within e of s.
int kv_x_bnd_uline_eps(double u, KV_BOUNDARY* bnds, KV_CP_LIST** cross, KV_CP_LIST** touch,
                       double e, double s, int* flag);
int kv_x_bnd_vline_eps(double v, KV_BOUNDARY* bnds, KV_CP_LIST** cross, KV_CP_LIST** touch,
                       double e, double s, int* flag);
// The crossings with one trimmed edge (stop rule as above).
int kv_te_uline(double u, KV_TEDGE* te, KV_CP_LIST** cross, KV_CP_LIST** touch, double e, double s,
                int* flag);
int kv_te_vline(double v, KV_TEDGE* te, KV_CP_LIST** cross, KV_CP_LIST** touch, double e, double s,
                int* flag);
// The exact crossing with one member spline into the crossing list.
int kv_uline_bs_add(double u, KV_SPLINE* bs, KV_CP_LIST** cross, double e, double s, int* flag);
int kv_vline_bs_add(double v, KV_SPLINE* bs, KV_CP_LIST** cross, double e, double s, int* flag);
// 1 with the crossing's other coordinate (*y) and spline parameter (*t)
// when the line meets the member spline; 0 otherwise, *fail 1..3 when the
// cut failed (the u variant reports failures 1 and 2 with code 7770).
int kv_x_uline_bs(double u, KV_SPLINE* bs, double* y, double* t, int* fail);
int kv_x_vline_bs(double v, KV_SPLINE* bs, double* y, double* t, int* fail);
// The vertex rule at the column col through the spline's end vertex: the
// run of vertices on the line is recorded once, as a crossing when the
// boundary passes through, as a crossing pair or a contact pair when it
// turns back, as contact values when the spline runs along the line.
int kv_uline_vertex(double col, KV_SPLINE* bs, KV_TEDGE* te, KV_CP_LIST** cross, KV_CP_LIST** touch,
                    double e, double s);
int kv_vline_vertex(double col, KV_SPLINE* bs, KV_TEDGE* te, KV_CP_LIST** cross, KV_CP_LIST** touch,
                    double e, double s);
// Clamps every value of the list into the domain of the surface of the face
// that owns the loops, in coordinate index (0 u, 1 v); the number of values
// changed.
int kv_cpl_clamp_dom(KV_CP_LIST** list, KV_BOUNDARY* bnds, int index);

// The lowest crossing of the line u = c with the loop at or below *vlim
// (seam edges skipped): 1 with *vlim, *te, *t (on the edge's parameter
// curve) and *kind set, -1 when there is none.  A crossing of kind 1 or 2
// replaces an interior one at the same height; none above the limit is
// taken, a crossing at a knot included.
int kv_bnd_uline_hit(double u, KV_BOUNDARY* bnd, double* vlim, KV_TEDGE** te, double* t, int* kind,
                     int* flag);
int kv_bnd_vline_hit(double v, KV_BOUNDARY* bnd, double* ulim, KV_TEDGE** te, double* t, int* kind,
                     int* flag);
// Its per-edge, per-spline and vertex steps; each lowers *lim and returns 1
// when it takes a crossing, else 0.  ktol is the knot tolerance.
int kv_te_uline_hit(double u, KV_TEDGE* te, double ktol, double* lim, double* t, int* kind,
                    int* flag);
int kv_te_vline_hit(double v, KV_TEDGE* te, double ktol, double* lim, double* t, int* kind,
                    int* flag);
int kv_uline_bs_hit(double u, KV_SPLINE* bs, double ktol, double* lim, double* t, int* kind,
                    int* flag);
int kv_vline_bs_hit(double v, KV_SPLINE* bs, double ktol, double* lim, double* t, int* kind,
                    int* flag);
int kv_uline_vertex_hit(double col, KV_SPLINE* bs, double* lim, double* t, int* kind);
int kv_vline_vertex_hit(double col, KV_SPLINE* bs, double* lim, double* t, int* kind);
