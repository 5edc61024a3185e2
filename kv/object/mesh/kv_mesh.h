// kv_mesh.h: the kernel's triangle mesh (KV_MESH, type 15) and its members
// (KV_MESHVERTEX 16, KV_MESHEDGE 17, KV_MESHFACE 18): registration, and the
// operations that build, link and query them.
//
// A mesh owns three rings: vertices, edges and faces.  Vertices and edges
// point at each other (a vertex's `edge` array, an edge's two ends), and so
// do edges and faces (an edge's `face` array, a face's three sides), so an
// edge may carry any number of faces.  Within a face, edge[i] runs from
// vertex[0] to vertex[1] unless its reversal bit is set; the corners are
// K0 = start of edge[2], K1 = start of edge[0], K2 = start of edge[1].
//
// Arrays grow in blocks: a vertex's edges by 8, an edge's faces by 2.  The
// counts are 16-bit; the builders refuse a vertex or an edge whose count is
// full.  Unless said otherwise an operation returns 0, or -1 for a missing
// argument or failure.
#pragma once

#include <cstdint>

#include "kv/object/kv_types.h"

KV_CLASS** kv_register_mesh(KV_CLASS** table);
KV_CLASS** kv_register_mvert(KV_CLASS** table);
KV_CLASS** kv_register_medge(KV_CLASS** table);
KV_CLASS** kv_register_mface(KV_CLASS** table);

// The most entries a vertex's or an edge's array can count.
constexpr uint32_t KV_MESH_MAX_COUNT = 0xffff;

// Vertices -------------------------------------------------------------------

// A free vertex at the coordinates (the origin for null); null when the heap
// fails.
KV_MESHVERTEX* kv_bld_mvert(const double* P);
// A vertex on a one-parameter object at t (type 1); for a trimmed edge the
// second parameter is the matching p-curve parameter (t when that fails).
// Null when the evaluation fails.
KV_MESHVERTEX* kv_bld_mvert_crv(KV_OB* ob, double t);
// A vertex on a two-parameter object at (u, v) (type 2); null when the
// evaluation fails.
KV_MESHVERTEX* kv_bld_mvert_srf(KV_OB* ob, double u, double v);
// The source object and both parameters; -1 for a free vertex.  Either
// output may be null.
int kv_mvert_get_param(KV_MESHVERTEX* v, KV_OB** ob, double* params);
// Ties a vertex of type 1 or 2 to another parametric object; the
// coordinates stay.  -1 for a null object or parameters, a free vertex or a
// non-parametric object.
int kv_mvert_set_param(KV_OB* ob, const double* params, KV_MESHVERTEX* v);
// New coordinates (the origin for null); a vertex with a source object gets
// its `flag`.
int kv_mvert_set_pt(const double* P, KV_MESHVERTEX* v);
int kv_mvert_get_pt(KV_MESHVERTEX* v, double* P);
// At a singular point: `singular` 1 or 3 takes the other pair's u, 2 or 4
// its v; other values change nothing.
void kv_mvert_singular_param(int singular, double* uv, const double* other);

// Edges ----------------------------------------------------------------------

// A new edge from first to second, appended to both vertices' arrays (a
// loop edge twice).  Null for a null vertex, a full count or a failed
// allocation; nothing is changed then.
KV_MESHEDGE* kv_bld_medge(KV_MESHVERTEX* first, KV_MESHVERTEX* second);
// The edge joining the two vertices in either direction, searched from the
// first vertex's last entry; null when none.
KV_MESHEDGE* kv_medge_find(KV_MESHVERTEX* first, KV_MESHVERTEX* second);
int kv_medge_vertices(KV_MESHEDGE* e, KV_MESHVERTEX** first, KV_MESHVERTEX** second);
int kv_medge_end_pts(KV_MESHEDGE* e, double* P0, double* P1);
int kv_medge_params(KV_MESHEDGE* e, KV_OB** ob0, double* params0, KV_OB** ob1, double* params1);
// The stored end tangents, or a third of the chord at an end without one.
int kv_medge_tangents(KV_MESHEDGE* e, double* T0, double* T1);
// The point halfway along the edge on its source geometry: 1 on a curve, 2
// on a surface or face, 0 the chord's midpoint, -1 failure.
int kv_medge_midpoint(KV_MESHEDGE* e, double* P, KV_OB** ob, double* params);

// Faces ----------------------------------------------------------------------

// A new face on three edges, appended to each edge's array.  Null for a
// null edge, a full count or a failed allocation; nothing is changed then.
KV_MESHFACE* kv_bld_mface(KV_MESHEDGE* e0, int r0, KV_MESHEDGE* e1, int r1, KV_MESHEDGE* e2,
                          int r2);
// Corners K0, K1, K2 (each output optional).
int kv_mface_vertices(KV_MESHFACE* f, KV_MESHVERTEX** k0, KV_MESHVERTEX** k1,
                      KV_MESHVERTEX** k2);
int kv_mface_points(KV_MESHFACE* f, double* P0, double* P1, double* P2);
// Corner labels, negated where the edge leaving the corner has more than
// one face: -4 (all 0) without corners, else -3, -2, -1 for a zero label of
// K2, K1, K0 (in that order), else 0.
int kv_mface_labels(KV_MESHFACE* f, int* l0, int* l1, int* l2);
// Unnormalised corner normals (each output optional).
int kv_get_meshface_normal(KV_MESHFACE* f, double* N0, double* N1, double* N2);
// The surface the corners lie on and their (u, v): 0 with a surface, -1
// without one or for a null argument, -1 - c / -4 - c for corner c free or
// not evaluable, -7 corners on different objects, -8 no corners.
int ksm_get_meshface_uv(KV_MESHFACE* f, KV_SURFACE** srf, int* flip, double* uv0, double* uv1,
                        double* uv2);
// 0 counter-clockwise in (u, v), 1 clockwise, 3 clockwise and longer than
// 50 times its shortest side, 2 a side of zero length; negative from
// ksm_get_meshface_uv.
int kv_mface_uv_orient(KV_MESHFACE* f);
int kv_mface_flip(KV_MESHFACE* f);

// Mesh rings -----------------------------------------------------------------

// Sets the label when `label` is not 0 and appends the member to its ring.
int kv_mesh_add_vertex(KV_MESHVERTEX* v, int label, KV_MESH* mesh);
int kv_mesh_add_edge(KV_MESHEDGE* e, int label, KV_MESH* mesh);
int kv_mesh_add_face(KV_MESHFACE* f, int label, KV_MESH* mesh);
// Members of ring 0 (vertices), 1 (edges), 2 (faces); 0 for ring 3; -1 for
// another ring.
int kv_mesh_count(KV_MESH* mesh, int ring);
// Numbers the rings named by the letters ("vefr" for null) 1, 2, 3 ...: 0,
// 1 for a repeated letter, 2 for another letter, -1 for a null mesh.
int kv_mesh_label(KV_MESH* mesh, const char* letters);
// n raised to a multiple of block.
int kv_round_up(int n, int block);
