// kvmesh.h - kernel surfaces, faces and shells turned into the plain
// triangle arrays a mesh object is made from: points, unit normals, texture
// coordinates in [0, 1] over each point's surface domain, and triangles.
//
// The mesher route meshes the object with the GK mesher through the bridge
// (one GK mesh per surface or face), converts every GK mesh and
// concatenates the results.  The arrays come from the GK heap (gk_alloc),
// whose blocks free() takes, so NewMeshObject can take them over.
#pragma once

#include <cstdint>

#include "gk/mesh.h"
#include "gk/meshin.h"
#include "kv/object/kv_types.h"

struct MESHARRAYS {
    double* points;   // npoints x 3
    double* normals;  // npoints x 3
    double* tex_u;    // npoints
    double* tex_v;    // npoints
    int32_t* faces;   // nfaces x 3, indices into points
    int32_t npoints;
    int32_t nfaces;
};

// Frees the five arrays and zeroes the record; nothing for null.
void FreeMeshArrays(MESHARRAYS* r);

// The bridge's parameters for the mesher route: half the minimum number of
// triangles (integer division), the uniform grid and same size switches,
// the maximum number of triangles, the angle in degrees and the chord
// height ratio (1 - cos(a/2)) / sin(a/2) x 0.5 of that angle (0 for an
// angle of exactly 0); everything else 0.
void SetMeshKvParams(GK_MESH_PARAMS* p, double max_angle, double max_aspect, int min_triangles,
                     int max_triangles, int same_size, int uniform_grid);

// One GK mesh into arrays: every vertex with an edge, in number order, its
// point, normal and (u, v) scaled over the mesh domain; the triangles of
// every cell by its split code, leaving out those whose corners share a
// point.  out is zeroed first and stays empty for a mesh with fewer than
// two cell numbers or no vertices.  1, or 0 with out empty when memory runs
// out or the counts do not fit.
int GkMeshToArrays(const GK_MESH* mesh, MESHARRAYS* out);

// out holds a's points, normals, u and v followed by b's, and a's faces
// followed by b's with every index raised by a's point count.  out is
// zeroed first (it may not be a or b).  1, or 0 with out empty when memory
// runs out or the counts do not fit.
int AppendMeshArrays(const MESHARRAYS* a, const MESHARRAYS* b, MESHARRAYS* out);

// A KV_SURFACE, KV_FACE or KV_SHELL through the GK mesher: 1 with out
// filled; 0 with out empty when the bridge fails, gives no mesh, or memory
// runs out.  The GK meshes are deleted either way.
int MeshKvObjectArrays(KV_OB* object, MESHARRAYS* out, double max_angle, double max_aspect,
                       int min_triangles, int max_triangles, int same_size, int uniform_grid);
