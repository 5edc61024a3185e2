// kv_mfill.h: the advancing front's choice of a third vertex.  Geometry is
// 2-D (x and y of the vertices, the scaled parameter plane); a front edge
// A -> B waits for a triangle on its left.
#pragma once

#include "kv/object/kv_types.h"

// The vertex of the active run from r (flagged vertices, A and B skipped)
// that sees A -> B under the largest angle, lies more than tol beyond the
// front lines A -> B, P -> A and B -> N (P, N the front neighbours) and
// whose sides cross no front edge after q; the first of equal scores wins.
// The common neighbour of A and B when P and N are one vertex.  Null when
// none qualifies.
KV_MESHVERTEX* kv_mfill_vertex(KV_MESHEDGE* q, KV_MESHVERTEX* A, KV_MESHVERTEX* B,
                               KV_MESHVERTEX* r, double tol);
// Midpoint M and left normal n (length |PQ|) of P -> Q.
void kv_mfill_mid_normal(const KV_MESHVERTEX* P, const KV_MESHVERTEX* Q, double* M, double* n);
// The front neighbour before A (before = 1: start of a flagged edge ending
// at A) or after B (before = 0: end of a flagged edge starting at B) beyond
// D of the line M, n, turning least from A -> B; null when none.
KV_MESHVERTEX* kv_mfill_front_nbr(KV_MESHVERTEX* V, int before, const double* M, const double* n,
                                  double D);
// 1 - cos of the angle A S B; -1 when S coincides with A or B.
double kv_mfill_angle_score(const KV_MESHVERTEX* S, const KV_MESHVERTEX* A, const KV_MESHVERTEX* B);
// 1 when neither S - A nor S - B crosses a front edge after q (edges at S,
// A or B skipped), 0 at the first crossing.
int kv_mfill_no_cross(const KV_MESHVERTEX* S, const KV_MESHVERTEX* A, const KV_MESHVERTEX* B,
                      KV_MESHEDGE* q, double tol);
// box = {xmin, ymin, xmax, ymax} of two points.
void kv_box2_of_pts(const double* P, const double* Q, double* box);
// 1 when the boxes overlap with positive area (strict comparisons).
int kv_box2_overlap(const double* a, const double* b);
// 1 when no edge of the vertex is on the front.
int kv_mvert_off_front(const KV_MESHVERTEX* v);
