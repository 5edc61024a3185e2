// kv_te_join.h: joining naked trimmed edges that run along each other into
// twins.  The overlapping stretches of the two edges are cut out as whole
// edges (at most three pieces per edge), matching pieces become twins
// sharing one 3-D curve, the vertices at their ends are repaired and the
// tolerances widened to the measured gaps.
//
// No error codes: every failure is 0 (no pair).  The distance output is
// the gap between the edges' boxes when they lie apart; otherwise it starts
// at the join tolerance in use, is raised by every larger end and break
// gap, and each agreement sample overwrites it with its own gap.
#pragma once

#include "kv/object/kv_types.h"

// The number of edge pairs joined between the two faces: every naked edge
// of A (with its own 3-D curve) near B's box against every naked edge of B.
// 0 for null, A = B, a face without boundaries or whose first boundary has
// a negative type.
int kv_faces_join_edges(KV_FACE* a, KV_FACE* b, double tol);
// The number of twin pairs made of the two edges (0 to 3).  dist may be
// null.
int kv_te_join(KV_TEDGE* a, KV_TEDGE* b, double tol, double* dist);
// The overlap analysis: piece counts n[i], for each piece of edge i 1 + the
// piece of the other edge it pairs with (or 0), the edge breaks and the
// matching p-curve breaks (n[i] + 1 increasing values each).  Returns the
// number of matched pairs.
int kv_te_overlap(KV_TEDGE* a, KV_TEDGE* b, int* n, int (*match)[3], double (*ebr)[4],
                  double (*cbr)[4], double tol, double* dist);
// 1 when E over [a0, a1] and F over [b0, b1] agree at seven samples (the
// halves, quarters and eighths of E's range) with the tangents as the
// opposed flag expects, else 0.
int kv_te_pieces_agree(KV_TEDGE* e, double a0, double a1, KV_TEDGE* f, double b0, double b1,
                       int opposed, double tol, double* dist);
// At the middle of E's range, the point of F nearest it (a local search
// from the middle of F's range, kept inside that range): 1, 0 or -1 as the
// tangents run the same way, cross or run against each other; -2 when no
// point is found or it lies farther than tol.  Outputs may be null; *dist
// is overwritten with the gap.
int kv_te_mid_agree(KV_TEDGE* e, double ta, double tb, double* me, KV_TEDGE* f, double sa,
                    double sb, double* sf, double tol, double* dist);
