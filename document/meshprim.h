// meshprim.h - triangle-mesh primitives built straight from the records of
// the solid input steps: sphere, cone, cylinder, plane and box, divided by
// the mesh densities.
//
// Each builder works in the record's frame (X, Y, Z = unit(X x Y)) and
// returns a new heap MESHDATA with its counts set (capacities 0), or null
// when a density is too small (below 1, circle points below 3), the counts
// would overflow 32-bit indexes, a cone or cylinder is lower than 1e-6
// (downward ones included) or memory runs out.  Triangles face outward for
// positive sizes in a right-handed frame.
#pragma once

#include "core/frames.h"
#include "document/mesh.h"

// n points around, m rings between the poles: n m + 2 points, 2 n m
// triangles.
MESHDATA* BuildMeshSphere(const CIRCLEREC* sphere, int n, int m);
// m rings from the base rim towards the apex: n m + 2 n + 1 points, 2 n m
// triangles.
MESHDATA* BuildMeshCone(const CYLINDERREC* cone, int n, int m);
// m bands: n (m + 3) + 2 points, 2 n m + 2 n triangles.
MESHDATA* BuildMeshCylinder(const CYLINDERREC* cylinder, int n, int m);
// nx by ny cells: (nx + 1)(ny + 1) points, 2 nx ny triangles facing +Z.
MESHDATA* BuildMeshPlane(const RECTREC* rect, int nx, int ny);
// Every side its own point grid; a negative height faces inward.
MESHDATA* BuildMeshBox(const BOXREC* box, int nx, int ny, int nz);
