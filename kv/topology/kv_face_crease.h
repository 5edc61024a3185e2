// kv_face_crease.h: splitting an untrimmed face along the knot lines where
// its surface has a crease, and the edge split it is built on.
#pragma once

#include "kv/object/kv_types.h"

// Splits the edge at p-curve parameter s (3-D parameter t, twin parameter
// t'): the edge keeps [a, s] of its p-curve's domain [a, b], a new edge
// inserted after it (same tolerances, flags and continuity) takes [s, b];
// the 3-D curve is split at t and each part goes with its piece (to the
// edge and the new edge, or to the twins when the twin carries it); the
// twin's p-curve is split at t' into a new twin (inserted before the old
// one, twinned with the new edge) and the old twin's rest.  0 done; 1 s at
// the start and 2 at the end (nothing changed); -1 the p-curve split
// failed; -2 t outside the 3-D curve or its split failed; -3 the twin's.
int kv_te_split_at(double s, double t, double t2, KV_TEDGE* te);
// Splits a face whose boundary is its surface's parameter rectangle (four
// edges from the bottom, counter-clockwise) at the first knot line where the
// unit normals from the two sides differ by more than the angle tolerance
// (u lines first, v lines only when no u line creases), then recursively
// on both parts.  The new face follows the old one in its ring (same owner,
// flipnorm and ftype); the two are twinned along the iso-curve.  0 done
// (also when nothing creases or the face is not such a rectangle); -1 when
// the span data cannot be had; a negative code of the edge split.  Earlier
// splits stay when a later one fails.
int kv_face_split_creases(KV_FACE* face);
