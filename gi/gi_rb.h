// gi_rb.h - rb and ffblend: the rolling-ball blend along the mated edges of
// one face (the faces left as they are) and between two picked faces (each
// face cut back along its rail to the piece under its pick).
#pragma once

#include "gi/gi_ball.h"

// rb's radius, the default of its "Radius" prompt (1 at start).
extern double GI_RbRadius;

// rb's picks: one record per mated edge of the face's outer boundary,
// each inserted at the ring's head (so the ring runs against the edges).
// 0 with *ring; 1 when no edge is mated; -1 out of memory; else the pick's
// or the radius prompt's result.  *ring is null on every result but 0.
int GI_RbPickEdges(GI_BALLBLEND** ring);
// The records of GI_RbPickEdges for the face: 0, 1 or -1 as it answers.
int GI_RbEdgeRecords(KV_FACE* face, double radius, double tol, GI_BALLBLEND** ring);
// Frees every record of the ring with its contents and its surface.
void GI_RbFreeRing(GI_BALLBLEND* ring);
// ffblend's picks into the zeroed record: both faces and pick points, each
// face's side toward the other pick, the radius (1 at every run) and the
// coarse tolerance.  0, or the pick's or the radius prompt's result.
int GI_FfblendPick(GI_BALLBLEND* blend);
// Cuts face 0, then face 1, along its rail (an open rail first extended on
// the face at both ends) and puts the pieces under the pick in its place.
// A face inside a shell is cut in a copy of its top-level object, which
// replaces it (both faces of one shell in one copy); a face none of whose
// pieces lies under its pick stays whole.  0, or -1 without a rail.
int GI_FfblendTrim(GI_BALLBLEND* blend);

// Handlers: 1 when run to the end (whether or not a blend was made), 0
// cancelled.
int rb();
int ffblend();
