// kv_crv_form.h: the form of splines and curves (open, closed, periodic, not
// connected), their start and end points, curve types of lines and conics,
// and the member and span lookups that evaluation, trimming and splitting
// start from.
//
// Tolerances scale with the object: a point tolerance of 1e-6 times the box
// diagonal for objects smaller than 1 (1e-6 otherwise) and a parameter
// tolerance of 1e-10 times the domain length likewise, neither below
// machine epsilon.
#pragma once

#include "kv/object/kv_types.h"

// The start (which 0) or end (1) point, dim doubles: 0, or -1 for a null or
// incomplete spline or a null array.  An unclamped end is evaluated with the
// cursor on the end span.
int kv_bs_end_pt(KV_SPLINE* bs, int which, double* P);
// Start of bs0 or end of the last member: 0 or -1.
int kv_crv_end_pt(KV_CURVE* crv, int which, double* P);
// By class (spline, curve, trimmed edge, boundary): 0; -1 when the array is
// null (also for the end point); -2 when the object is null or of another
// class or has no end.
int kv_ob_start_pt(KV_OB* ob, double* P);
int kv_ob_end_pt(KV_OB* ob, double* P);
// 1 open, 0 closed (ends within 1e-6; boundaries always), -1 null, -2
// another class.  An open object whose stored form is not 0 gets its form
// decided again.
int kv_ob_is_open(KV_OB* ob);

// A new 3-D curve of the boundary's loop: for each edge with a 3-D curve
// (its own or its twin's), in loop order, copies of the curve's splines
// appended, chained in parameter, those of a reversed edge turned and taken
// from the last back; form decided, box set.  The boundary and its edges'
// curves are left as they were.  Null for a null boundary, a loop without
// 3-D curves or when the heap fails.
KV_CURVE* kv_bnd_to_crv(KV_BOUNDARY* bnd);

// Decides and stores form (0 open, 1 closed, 2 periodic control data) and
// returns it.  Bezier splines of degree below 3 are open.
int kv_bs_set_form(KV_SPLINE* bs);
// Decides every member's form and the curve's (-1 not connected, 0, 1;
// periodic curves keep 2).  Nothing for a curve without members.
void kv_crv_set_form(KV_CURVE* crv);
// LINE for degree 1 with one span, PARABOLA, ELLIPSE or HYPERBOLA for a
// one-span quadratic by its weights, else 0; procedural splines keep theirs.
int kv_bs_set_ctype(KV_SPLINE* bs);

// Recounts the member ring into nbs (0 for null or empty).
int kv_crv_count_bs(KV_CURVE* crv);
// Moves crv->bs to the member whose domain holds t (from the current one):
// 1 found, 0 not (or null, or no members).
int kv_crv_find_bs(double t, KV_CURVE* crv);
// Moves bs->node to the node that starts the span holding t: 1 found, 0 not
// (past the end the last span, before the start node0).
int kv_bs_find_node(double t, KV_SPLINE* bs);
KV_NODE* kv_bs_find_last_node(KV_SPLINE* bs);
// Spans of non-zero length from node0 to noden.
int kv_bs_nspans(KV_SPLINE* bs);
// The coordinates of the last control point (m - 1 nodes after noden).
double* kv_bs_last_cp(KV_SPLINE* bs);
// base plus the node steps taken when advancing over `count` spans of
// non-zero length from node; 0 for a null node.
int kv_bs_span_node_index(KV_NODE* node, int count, int base);
