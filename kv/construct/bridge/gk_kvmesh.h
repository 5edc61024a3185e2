// gk_kvmesh.h: kernel surfaces, faces and shells meshed by the GK mesher,
// and kernel curves flattened into GK polylines.
//
// A face is meshed over its surface's domain narrowed to the trim; every
// trimmed edge with a 3-D curve is flattened once into a polyline whose
// points become trimming vertices on the face (and, in a shell, on the
// twin's face too), so neighbouring face meshes share their boundary
// points.  After meshing, the meshes of a shell are tied together: equal
// polyline ends share a weld number, the vertices along an edge meshed on
// both sides with the same count share one too, the boundary edges there
// name their partner mesh and edge, and carry the crease bit where the two
// sides' normals differ by more than 10 degrees at an end of the edge.
//
// GK frame: GK_SUCCESS, GK_ILLEGAL_INPUT with a reported "ILLEGAL INPUT: "
// text, GK_CANCEL, GK_OUT_OF_MEMORY, or the small negative codes stated.
// A failure frees every mesh made for the call.
#pragma once

#include "gk/gk_types.h"
#include "gk/mesh.h"
#include "gk/meshin.h"
#include "kv/object/kv_types.h"

// The meshes of a KV_SURFACE, KV_FACE (one mesh each) or KV_SHELL (one per
// face, in face order, mesh id the 1-based face index).  *pCount and
// *pppMesh are cleared first; on success *pppMesh is a new array (free())
// of *pCount meshes (GK_DeleteMesh).  GK_ILLEGAL_INPUT for a null output,
// object or parameters and for other classes; GK_CANCEL; otherwise the
// failure of the surface, face or shell meshing below.
int GK_MeshKvObject(KV_OB* ob, const GK_MESH_PARAMS* pParams, int* pCount, GK_MESH*** pppMesh);

// Appends the polyline of a spline, curve, trimmed edge (its 3-D curve,
// own or twin's, walked backwards when the edge is reversed) or boundary
// (each trimmed edge with a 3-D curve) to *pPolyline; first says whether
// the first point is added, later pieces only append.  Angle by the
// parameters' unit, the height ratio and distance as chord tolerances, no
// length limit.  0; GK_CANCEL; GK_ILLEGAL_INPUT for other classes or an
// edge without a 3-D curve; the first flattening failure.
int GK_KvCurveToPolyline(KV_OB* ob, const GK_MESH_PARAMS* pParams, int first,
                         GK_POLYLINE* pPolyline);

// The pieces, for the tests.
// An untrimmed surface: 0 and the finished mesh; -1 the surface cannot be
// converted, -2 no mesher input; the trimming's or finishing's failure
// (GK_CANCEL, GK_OUT_OF_MEMORY) with no mesh.
int MeshKvSurface(KV_SURFACE* srf, const GK_MESH_PARAMS* pParams, GK_MESH** ppMesh);
// The mesher input of a face over its domain narrowed to the outer
// boundary's box, with a grid size chosen from the trim; pSrf receives the
// converted surface (its arrays the caller's, also on failure).  0; -1 no
// surface; -2 no input.
int PrepareKvFaceMeshInput(KV_FACE* face, const GK_MESH_PARAMS* pParams, GK_NURBSRF* pSrf,
                           GK_MESH_INPUT** ppInput);
// A trimmed face: 0 and the finished mesh, or a failure with no mesh.
int MeshKvFace(KV_FACE* face, const GK_MESH_PARAMS* pParams, GK_MESH** ppMesh);
// A shell: 0 with *pCount meshes in a new array; -1 no face, -2 no usable
// edge (a shell of one face is meshed as that face); other failures with
// nothing made.
int MeshKvShell(KV_SHELL* shell, const GK_MESH_PARAMS* pParams, int* pCount, GK_MESH*** pppMesh);
// The 3-D curve a shell meshes along a trimmed edge: its own curve, none
// for an edge without one or a seam (twin on the same face).
KV_OB* MeshEdgeCurve(KV_TEDGE* te);
// The flattening angle of trimmed edges from the parameters, in radians:
// halved from 10 degrees up, 5 degrees between 5 and 10, else unchanged.
double MeshEdgeAngle(const GK_MESH_PARAMS* pParams);
// n + 1 grid parameters of direction dir at equal arc-length fractions of
// the input's iso-curve of that direction between its first and last grid
// parameter (those exactly), equal neighbours merged, in a new array
// (free()) of *pCount.  0, GK_OUT_OF_MEMORY, or the arc-length failure.
int SetMeshSideSamples(const GK_NURBSRF* pSrf, const GK_MESH_INPUT* pInput, int dir, int n,
                       double** pSamples, int* pCount);
