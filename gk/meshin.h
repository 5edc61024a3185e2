// meshin.h - the input of a surface mesh: the grid of top quads chosen
// from the surface's shape, its singular sides and seams, and the two
// evaluators the mesher calls.
//
// The grid comes from a few flattened iso-curves: their significant
// segment counts and lengths give a spacing per direction, balanced
// against an aspect limit and quad-count limits, and the grid lines sit at
// equal arc length along the longest iso-curve of each direction.
#pragma once

#include "gk/mesh.h"

// What the caller asks of a mesh.  Fields the library does not read are
// marked.
struct GK_MESH_PARAMS {
    double max_aspect;   // grid spacing ratio limit; < 1 off, 1 .. sqrt 2 as sqrt 2
    int min_quads;       // smallest number of top quads
    int max_grid_quads;  // largest number of top quads when positive and below max_quads / 2
    int regular_grid;    // nonzero: no refinement
    int uniform_size;    // not read by the library
    int max_quads;       // twice the largest number of quads of the tree
    int keep_tree;       // nonzero: the mesh is born finished and keeps its tree
    int angle_unit;      // unit of angle: 1 degrees, 2 gradians, else radians
    double angle;        // corner-normal angle limit and flattening angle
    double height_ratio;  // chord height / chord length limit
    double distance_tol;  // iso-curve flattening distance, 0 no limit
};

// The prepared input; the parameter arrays and the iso-curve CVs follow
// the record in its heap block (free it with gk_free / free).
struct GK_MESH_INPUT {
    int closed[2];   // per direction 0 open, 1 closed, 2 periodic
    int bSing[4];    // east, north, west, south: 1 singular
    int count[2];    // grid parameters per direction (cells + 1)
    double* param[2];
    double length[2];   // length of the longest flattened iso-curve per direction
    double* iso_cv[2];  // that curve's CVs (cv_count[d] x cvdim doubles)
    int max_depth;      // quad-tree levels including the top grid; 0 means 6
    int max_quads;      // 0 means 500000
    void* owner;        // the GK_NURBSRF
    GK_MESH_EVAL_POINT eval_point;
    GK_MESH_EVAL_GRID eval_grid;  // null: every grid point through eval_point
    GK_MESH_FREE_OWNER free_owner;
    double cos_angle;  // 0: no angle limit
    double height_ratio;
    double max_edge;
    double max_height;
    GK_MESH_QUAD_TEST quad_test;
    int keep_tree;
    double prep_seconds;
    // How a trimmed mesh gets its faces (mesh_cdt.h): GK_MESH_BY_TREE
    // (0), or from its boundaries (the tree not refined at them), by region
    // or, where the caller vouches that the surface maps (u, v) affinely
    // onto a plane (GK_IsAffinePlane), by plane.
    int triangulation;
    double max_aspect;  // copied from the parameters
};

// Prepares the input of pNurbSrf over the sub-rectangle [umin, umax] x
// [vmin, vmax] (a range not inside the domain with start < end means the
// whole domain in that direction).  0 and a new record in *ppInput, or a
// failure with *ppInput null: GK_ILLEGAL_INPUT, GK_OUT_OF_MEMORY.  A
// direction whose flattening or arc-length placement fails gets its grid
// in equal parameter steps and a warning.
int GK_PrepareMeshInput(const GK_NURBSRF* pNurbSrf, double umin, double umax, double vmin,
                        double vmax, const GK_MESH_PARAMS* pParams, GK_MESH_INPUT** ppInput);
// A zeroed record with count = cells + 1 per direction; the parameters are
// copied when both arrays are given, else run in equal steps from the
// start to exactly the end.  With a surface, iso_cv gets room for one
// iso-curve per direction.  Null when memory runs out or a count is below
// 1.
GK_MESH_INPUT* GK_NewMeshInput(int nv_cells, int nu_cells, double umin, double umax, double vmin,
                               double vmax, const double* uparam, const double* vparam,
                               const GK_NURBSRF* pNurbSrf);
// Copies the tolerances, the aspect and quad limits and the depth rule of
// the parameters into the input.
void GK_SetMeshInputParams(const GK_MESH_PARAMS* pParams, GK_MESH_INPUT* pInput);

// The evaluators of a prepared input; owner is the GK_NURBSRF.  Both keep
// no state between calls, so meshes are independent of each other.
int mesh_eval_point(void* owner, double u, double v, int quadrant, double* P, double* N);
// Every grid point with its unit normal (zero where partial u x partial v
// vanishes); singular sides through GK_EvNurbSrfNormal.  0,
// GK_OUT_OF_MEMORY or the first failure of an evaluation or of store.
int mesh_eval_grid(void* owner, const int* count, double* const* param, GK_MESH* pMesh,
                   GK_MESH_STORE store);
