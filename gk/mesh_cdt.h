// mesh_cdt.h - the faces of a trimmed mesh made from its boundaries: the
// region the boundaries enclose is triangulated by a constrained Delaunay
// triangulation of the boundary polylines in (u, v) scaled to the
// surface's lengths (a direction along which the normal does not turn
// shrunk, up to the aspect limit, so triangles run longer along it), with
// the top grid's corners inside, then points evaluated on the surface
// wherever a triangle strays from it beyond the mesh's limits.  No quad is
// culled or filled around: the boundaries' vertices are the triangles'
// own.
//
// A surface that maps (u, v) affinely onto a plane deviates from no
// triangle, so a flat mesh takes no tree corners: interior points are
// added only where a triangle is longer than the mesh's size limit or
// more elongated than its aspect limit allows.
#pragma once

#include "gk/gk_types.h"
#include "gk/mesh.h"

// GK_MESH::triangulation and GK_MESH_INPUT::triangulation.
constexpr int GK_MESH_BY_TREE = 0;     // the quad tree's faces and fill (mesh_tri.h)
constexpr int GK_MESH_BY_REGION = 1;   // this file, refined by the surface
constexpr int GK_MESH_BY_PLANE = 2;    // this file, a surface GK_IsAffinePlane accepts

// 1 when the surface maps (u, v) affinely onto a plane: one weight for
// every CV and each CV at the affine image of its Greville abscissae
// (B-splines reproduce an affine map exactly from such CVs), within 1e-12
// of the net's size; 0 otherwise (a curved, twisted, rational or
// degenerate surface).
int GK_IsAffinePlane(const GK_NURBSRF* pSrf);

// Triangulates the trimmed region of a mesh whose triangulation is by
// region or by plane and whose boundaries are sorted: triangles left of
// every boundary edge on the boundary vertices.  By region, every top-grid
// corner inside the region is a vertex too, unless it would crowd the
// boundary (inside a segment's diametral circle, or within a quarter of
// its quad's shorter side of a boundary vertex); then, while a triangle's
// distance from the surface at its centroid or a side's middle (mapped
// through the surface) exceeds 0.9 of max(the height limit, or the height
// ratio times its longest side or that side; the distance at a boundary
// side's middle), or its corner normals across an inner side differ by
// more than the angle limit, or a side exceeds the edge limit, a point
// evaluated on the surface goes in: at that side's middle, else the
// triangle's circumcentre, else its centroid, until the mesh holds twice
// its quad limit in triangles.  By plane, new vertices
// on the plane go inside where a triangle's longest side exceeds the
// larger diagonal of the largest top quad (or max_edge), or its
// circumradius exceeds max(sqrt(aspect^2 + 1), sqrt 8) / 2 times its
// shortest side (so its longest side is at most sqrt(aspect^2 + 1) times
// its shortest, as in a grid quad at the aspect limit; off for an aspect
// below 1), until the mesh holds twice its quad limit in triangles.  A
// point that would crowd a boundary segment gives way to the apex of the
// equilateral triangle on that segment, or to none, so triangles on the
// boundary keep its spacing.  Sets culled and triangulated.  0; 1 when
// the boundaries do not bound a region it can triangulate exactly (open
// or crossing loops, a vertex on another boundary's segment, two vertices
// at one place), the mesh then being as it was; GK_CANCEL (polled every
// 256 points; the mesh is to be deleted); GK_OUT_OF_MEMORY or a surface
// evaluation's failure.
int GK_TriangulateMeshRegion(GK_MESH* pMesh);

// The orientation of c against the line a -> b: 1 left, -1 right, 0 on
// it; exact for any doubles.
int GK_Orient2(const double* a, const double* b, const double* c);
// Whether d lies inside the circle through the counterclockwise a, b, c:
// 1 inside, -1 outside, 0 on it or nearer to it than the rounding of
// doubles can tell (an answer of 1 or -1 is always right).
int GK_InCircle2(const double* a, const double* b, const double* c, const double* d);
