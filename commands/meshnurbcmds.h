// meshnurbcmds.h - MeshToNurb turns mesh objects into shells of planar
// triangular faces joined along their shared sides; CurveSeam moves the
// start point of a closed curve.
#pragma once

#include <cstdint>

#include "document/mesh.h"
#include "kv/object/kv_types.h"

// Every selected mesh object becomes a new shell in the document (one undo
// step with the command); the meshes stay.  1.
int MeshToNurbCommand();

// "Choose a closed curve", "Choose new seam point" on it: the curve is
// replaced by one that starts at the picked point (MoveCurveSeam).  0 when
// a prompt is cancelled or the new curve cannot be made, else 1.
int CurveSeamCommand();

// The sides of the mesh's triangles as edges.  Side s of triangle f runs
// from corner s to corner (s + 1) % 3.  A side whose start index is smaller
// than its end index makes an edge (edges: start, end); a side running the
// other way becomes the second face of every such edge of the same two
// points that has none yet.  edge_faces holds per edge (face, second face
// or -1), face_edges per side (3 f + s) its edge or -1, so a side only ever
// run from the larger to the smaller index has none.  Edges are numbered by
// start point, then in the order their sides came.  The three arrays are
// the caller's to free().  1; 0 with every output null and *nedges 0 when
// memory runs out or the counts do not fit 32-bit indices.
int BuildMeshAdjacency(const MESHOBJ* mesh, int* nedges, int32_t** edges, int32_t** face_edges,
                       int32_t** edge_faces);

// Joins side s of triangle i with the neighbour across its edge: trimmed
// edge s of face i keeps its 3-D curve; the neighbour's trimmed edge on the
// same edge loses its own, runs against the first (revedge 1, p-curve on
// [-t1, -t0] for the first curve's domain [t0, t1]) and the two become
// twins.  Nothing (0) when the side has no edge, no other face, or either
// face is missing (null in faces); 1 when joined.
int JoinTriangleEdges(KV_FACE* const* faces, const int32_t* face_edges, const int32_t* edge_faces,
                      int i, int s);

// Steps of MeshToNurb for one mesh: a shell of one planar face per
// triangle (a triangle whose corners coincide or lie on one line has none
// and is skipped with its joins), every side with a smaller start than end
// index joined to its neighbour, the shell's box computed.  A closed shell
// (every trimmed edge twinned) gets outer +1 when the triangles' corner
// order turns them out of the volume they enclose, -1 when into it.  Null
// when no face was made or memory ran out (nothing is left over).
KV_SHELL* MeshToKvShell(const MESHOBJ* mesh);

// A new curve from a copy of curve split at t: the two parts reversed and
// joined again, so a closed curve starts at the point at t and runs the
// other way, and an open one comes back whole, reversed.  With nothing to
// split off (t at an end of the domain or outside it) the plain copy.
// Null when the copy, the split of an inner t or the join fails.
KV_CURVE* MoveCurveSeam(KV_CURVE* curve, double t);
