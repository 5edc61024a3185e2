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

// ------------------------------------------------------------ kernel route

struct KV_MESH;

// The kernel's crude tessellation of the object refined with the chord
// ratio, the first tolerance, a maximum edge length of edge_fraction times
// the box diagonal (0 without a box) and the depth; faces whose parameter
// triangle is not counter-clockwise flipped; edge tangents computed and
// vertices numbered 1, 2, ... in ring order.  Null when no mesh was made.
KV_MESH* RefineKvObjectMesh(KV_OB* object, double chord_ratio, double first_tolerance,
                            double edge_fraction, int depth);

// A refined kernel mesh into arrays: point j is the j-th vertex; a vertex
// at a singular point of its surface gets a copy for every face after the
// first that uses it; corner normals, zero ones evaluated on the surface;
// (u, v) over the surface's domain (0 for points of faces without them).
// Only written triangles are counted.  1, or 0 with out empty (no faces,
// "Mesh error", "mesh error1".."3", memory).
int KvMeshToArrays(KV_MESH* mesh, MESHARRAYS* out);

// The kernel route: refine, convert, delete the kernel mesh.  1, or 0 with
// every output null and the counts 0.
int MeshKVObject(KV_OB* object, int* npoints, double** points, double** normals, double** tex_u,
                 double** tex_v, int* nfaces, int32_t** faces, double chord_ratio,
                 double edge_fraction, double first_tolerance, int depth);

struct MESHDATA;

// MeshKVObject with the kernel-route settings, between "Before MeshKVObject"
// and "After MeshKVObject" lines, repackaged: a new MESHDATA (FreeMeshData)
// of the points and faces, and the normals and texture coordinates handed
// back (each null when meshing failed).  Null when meshing or the record's
// allocation failed.
MESHDATA* MeshKvObjectData(KV_OB* object, double** normals, double** tex_u, double** tex_v);
