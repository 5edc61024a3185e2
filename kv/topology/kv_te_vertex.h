// kv_te_vertex.h: making the ends of the edges that meet at one vertex
// agree, the gap between an edge's 3-D curve and the image of its p-curve,
// re-sampling edge tolerances, merging an edge with the next one of its
// loop, and taking a face out of its shell.
//
// A live edge has a twin or a 3-D curve; edges with neither (along a
// collapsed side of a surface) are passed over when walking round a vertex.
#pragma once

#include "kv/object/kv_types.h"

// Largest number of edge ends gathered round one vertex.
constexpr int KV_VERTEX_STAR_MAX = 64;

// Moves the 3-D curve ends of every live edge at the vertex (end -1: at the
// edge's start, 1: at its end) to one weighted common point, cutting back
// ends that overshoot it, and widens the tolerances where the p-curve ends
// no longer fit.  The number of edge ends in the star, or -1 (nothing
// moved) when the star is inconsistent: a twin whose twin is another edge,
// a seam whose edges both hold or both lack the 3-D curve, a missing
// neighbour, more than KV_VERTEX_STAR_MAX entries, fewer than 2, or twins
// that circle without meeting the start edge again.
int kv_te_vertex_repair(KV_TEDGE* te, int end);
// The next (previous) live edge of the ring after (before) te; te itself
// when it is the only one; null for null or when none is live.
KV_TEDGE* kv_te_next_live(KV_TEDGE* te);
KV_TEDGE* kv_te_prev_live(KV_TEDGE* te);
// The gap at p-curve parameter t between the surface point there and the
// nearest point of the 3-D curve (its end at the p-curve's ends): 1 when it
// exceeds e_tol + pe_tol (kv_tol_dist when both are 0), else 0; 0 with gap
// 0 for an edge with neither 3-D curve nor twin; -1 on failure.  *gap is
// -1 first.
int kv_te_gap(KV_TEDGE* te, double t, double* gap);
// Raises the tolerances of the edge and its twin to the gaps found at nine
// samples of their p-curves; then each pe_tol to at least its e_tol.  0,
// or -1 when a gap fails.
int kv_te_retol(KV_TEDGE* te);
// Merges *r, the successor of p in p's loop, into p and deletes it.  *r is
// cleared before anything else.  0, or -1 for null pointers, r not p's
// successor in the same loop, either edge twinned, or only one with a 3-D
// curve.
int kv_te_merge_next(KV_TEDGE* p, KV_TEDGE** r);
// Takes the face out of its shell (the shell's outer becomes 0) and turns
// every seam to another face into two naked edges, each with a 3-D curve.
// 0, or -1 for null, no shell, an empty shell or the shell's only face.
int kv_face_detach(KV_FACE* face);
