// mesh.h - the surface mesher's records (GK_MESH and the vertex, edge,
// face, boundary and quad records inside it), the operations that add and
// link them, and a mesh's life cycle: new, trim, reverse, finish, delete.
//
// Every array of a mesh is addressed by 1-based index: slot 0 is zeroed and
// never used, so index 0 means "none" everywhere, and count is one past the
// last record.  Arrays grow by reallocation, which moves them: callers hold
// indices, never pointers, across any call that may add records.  A failed
// growth returns GK_OUT_OF_MEMORY and leaves the mesh as it was.
//
// Orientation: corners of a face and of a quad run counterclockwise in
// (u, v), so the material lies left of each edge in face direction and the
// normal (partial u x partial v) points to the side from which the corners
// appear counterclockwise.
//
// Side codes: 1 east (u end), 2 north (v end), 4 west (u start), 8 south
// (v start); a corner is the sum of its two sides, 0 the interior.  As
// array indices the sides are 0 east, 1 north, 2 west, 3 south.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gk/gk_types.h"

struct GK_MESH;
struct GK_MESH_QUAD;

constexpr int GK_MESH_EAST = 1;
constexpr int GK_MESH_NORTH = 2;
constexpr int GK_MESH_WEST = 4;
constexpr int GK_MESH_SOUTH = 8;

// A growable array: capacity and count in slots, slot 0 zeroed.
template <class T> struct GK_MESH_ARRAY {
    int capacity;
    int count;  // one past the last record in use (1 when empty)
    T* a;
};

struct GK_MESH_VERTEX {
    int index;         // its own index
    int first_out;     // first edge whose vertex[0] is this vertex
    int first_in;      // first edge whose vertex[1] is this vertex
    int next_in_quad;  // next vertex in the vertex list of the quad holding it
    int point;         // index into points
    int normal;        // index into normals, 0 = none
    int weld_id;       // set by the caller to tie meshes of a shell; 0 = none
    double u, v;
};

// flags: bits 25-28 the use count (faces attached, plus 1 on a boundary),
// bit 29 on a domain-edge portion of an outer boundary, bit 30 crease,
// bit 31 dropped with its boundary.  The boundary an edge belongs to and
// its position there have their own fields, so no count of boundaries or
// edges overflows a bit field; read and write them through the accessors.
struct GK_MESH_EDGE {
    int index;
    int next_out;   // next edge in vertex[0]'s outgoing list
    int next_in;    // next edge in vertex[1]'s incoming list
    int vertex[2];  // from, to
    int face[2];    // face on the left of the directed edge, on the right
    std::uint32_t flags;
    int partner_mesh;  // set by the bridge; the mesher never reads them
    int partner_edge;
    int boundary;  // boundary the edge belongs to, 0 = none
    int position;  // its position in that boundary's edge list
};

// flags: bit i (0..3) edge[i] used from its vertex[1]; bit 4 toggled by
// every reversal; bit 5 triangle; bits 7-8 the kind (below).  Corner i is
// the start vertex of edge[i] in face direction.
struct GK_MESH_FACE {
    int index;
    int edge[4];           // edge[3] is 0 for a triangle
    int corner_normal[4];  // per-corner normals, 0 = the vertex normal
    std::uint32_t flags;
};

constexpr int GK_MESH_TRIANGLE = 1;
constexpr int GK_MESH_QUAD_02 = 2;  // a quadrilateral split along corners 0-2
constexpr int GK_MESH_QUAD_13 = 3;  // along corners 1-3

struct GK_MESH_BOUNDARY {
    int index;
    int closed;   // 1 when the last vertex equals the first
    int inner;    // 1 for an inner boundary
    int dropped;  // 1 after the portion was skipped
    int vcnt;     // vertices in vi
    int* vi;      // vcnt vertex indices
    int* ei;      // vcnt - 1 edges, edge k from vi[k] to vi[k+1]
    int next, prev;
    int start_side, end_side;
    int edge_first, edge_last;
    int chain_count;
    int* chain_end;
    double box_min[2];
    double box_max[2];
};

// One node of the quad tree.  flags: bits 0-3 the evaluation quadrant,
// bit 4 final, bit 5 cut, bits 6-9 corner 0-3 excluded.  Corner 0 is at
// (u end, v end), 1 (u start, v end), 2 (u start, v start), 3 (u end,
// v start); side k lies between corners k - 1 and k.
struct GK_MESH_QUAD {
    std::uint32_t flags;
    GK_MESH_QUAD* parent;
    GK_MESH_QUAD* child[4];      // child k lies at corner k
    GK_MESH_QUAD* neighbour[4];  // same level across east, north, west, south
    int corner[4];               // vertex indices
    int vertex_list;             // first extra vertex inside, via next_in_quad
};

// A block of the quad pool (quads below the top level): `capacity` quads
// follow the record in its heap block (the first blocks of a mesh are
// small, later ones larger).
struct GK_MESH_QUAD_BLOCK {
    GK_MESH_QUAD_BLOCK* next;
    int used;
    int capacity;
    GK_MESH_QUAD quad[1];
};

typedef int (*GK_MESH_QUAD_TEST)(void* owner, GK_MESH* pMesh, GK_MESH_QUAD* quad);
// The point and unit normal at (u, v) evaluated from the quadrant (1..4);
// a zero normal where the surface has none.  0 or a negative failure.
typedef int (*GK_MESH_EVAL_POINT)(void* owner, double u, double v, int quadrant, double* P,
                                  double* N);
typedef void (*GK_MESH_FREE_OWNER)(void* owner);
// How a grid evaluation hands in grid point (i, j): 0 or GK_OUT_OF_MEMORY.
typedef int (*GK_MESH_STORE)(GK_MESH* pMesh, int i, int j, const double* P, const double* N);
// Evaluates every grid point and stores it: 0 or the first failure.
typedef int (*GK_MESH_EVAL_GRID)(void* owner, const int* count, double* const* param,
                                 GK_MESH* pMesh, GK_MESH_STORE store);

// Stage times, GK_MESH::seconds[...].
enum {
    GK_MESH_TIME_PREPARE,
    GK_MESH_TIME_GRID,
    GK_MESH_TIME_REFINE,
    GK_MESH_TIME_BOUNDARIES,
    GK_MESH_TIME_SORT,
    GK_MESH_TIME_CULL,
    GK_MESH_TIME_QUAD_FACES,
    GK_MESH_TIME_FILL,
    GK_MESH_TIME_FINISH,
    GK_MESH_TIMES
};

struct GK_MESH {
    int id;  // set by the caller; the mesher never reads it
    int ncell[2];
    GK_MESH_QUAD** rows;  // rows[i][j]: top quad (i, j), inside this block
    double* param[2];     // ncell[d] + 1 strictly increasing grid parameters
    int quad_count;
    GK_MESH_ARRAY<GK_MESH_BOUNDARY> boundaries;
    GK_MESH_ARRAY<GK_MESH_VERTEX> vertices;
    GK_MESH_ARRAY<GK_MESH_EDGE> edges;
    GK_MESH_ARRAY<GK_MESH_FACE> faces;
    GK_MESH_ARRAY<double[3]> points;
    GK_MESH_ARRAY<double[3]> normals;
    double cos_angle;  // -2: no angle test
    double ratio2;
    double max_edge2;
    double max_height2;
    void* owner;
    GK_MESH_QUAD_TEST quad_test;
    GK_MESH_EVAL_POINT eval_point;
    GK_MESH_FREE_OWNER free_owner;
    int closed[2];       // 0 open, 1 closed (seam points shared), 2 periodic
    int sing_vertex[4];  // per singular side, the vertex whose point all share
    int triangulated;    // 0 not yet, 1 faces made, 2 cancelled in the fill
    int sorted;
    int culled;
    int trimmed;
    int finished;
    GK_MESH_QUAD_BLOCK* pool_first;
    GK_MESH_QUAD_BLOCK* pool_current;
    GK_MESH_QUAD_BLOCK* cursor_block;
    int cursor_index;
    double seconds[GK_MESH_TIMES];
    int split_quads;
    int triangulation;  // GK_MESH_BY_TREE, _REGION or _PLANE (mesh_cdt.h)
    double max_aspect;  // the parameters' aspect limit, for a plane's triangles
    int max_quads;      // the input's quad limit
    // During the first refinement pass, the side midpoints of the top
    // quads where the library's own evaluator made them on two grids at
    // once: (ncell[0] + 1) x ncell[1] on the u sides, then ncell[0] x
    // (ncell[1] + 1) on the v sides, 3 doubles each; else null.
    const double* top_mid;
};

// --------------------------------------------------------- flag fields
int mesh_edge_boundary(const GK_MESH_EDGE* e);
int mesh_edge_position(const GK_MESH_EDGE* e);
void mesh_set_edge_boundary(GK_MESH_EDGE* e, int boundary, int position);
int mesh_edge_use_count(const GK_MESH_EDGE* e);
void mesh_set_edge_use_count(GK_MESH_EDGE* e, int count);
int mesh_edge_on_domain(const GK_MESH_EDGE* e);
int mesh_edge_crease(const GK_MESH_EDGE* e);
int mesh_edge_dropped(const GK_MESH_EDGE* e);
void mesh_set_edge_flag(GK_MESH_EDGE* e, std::uint32_t bit, int on);  // bits 29-31
constexpr std::uint32_t GK_MESH_EDGE_ON_DOMAIN = 1u << 29;
constexpr std::uint32_t GK_MESH_EDGE_CREASE = 1u << 30;
constexpr std::uint32_t GK_MESH_EDGE_DROPPED = 1u << 31;

int mesh_face_kind(const GK_MESH_FACE* f);  // GK_MESH_TRIANGLE, _QUAD_02, _QUAD_13
int mesh_face_edge_reversed(const GK_MESH_FACE* f, int i);
int mesh_face_reversal_bit(const GK_MESH_FACE* f);  // bit 4
int mesh_face_is_triangle(const GK_MESH_FACE* f);
int mesh_face_corner_count(const GK_MESH_FACE* f);  // 3 or 4
// The vertex at corner i: the start of edge[i] in face direction.
int mesh_face_corner(const GK_MESH* pMesh, const GK_MESH_FACE* f, int i);

int mesh_quad_quadrant(const GK_MESH_QUAD* q);
int mesh_quad_final(const GK_MESH_QUAD* q);
int mesh_quad_cut(const GK_MESH_QUAD* q);
int mesh_quad_corner_excluded(const GK_MESH_QUAD* q, int k);

// ----------------------------------------------------------- operations
// Each appends a record and returns its index, or GK_OUT_OF_MEMORY with the
// mesh unchanged.
int GK_AddMeshPoint(GK_MESH* pMesh, const double* P);
int GK_AddMeshNormal(GK_MESH* pMesh, const double* N);
// A zeroed vertex with its own index, the point and normal indices and the
// parameters; in no quad list, without edges.
int GK_AddMeshVertex(GK_MESH* pMesh, int point, int normal, double u, double v);
// Room for that many more vertices, points and normals, so the adds that
// follow cannot fail.  0 or GK_OUT_OF_MEMORY (what grew stays grown).
int mesh_reserve(GK_MESH* pMesh, int vertices, int points, int normals);
// A zeroed edge linked into from's outgoing and to's incoming list.
int GK_AddMeshEdge(GK_MESH* pMesh, int from, int to);
// The boundary record the boundary stage fills (zeroed, its own index).
int mesh_add_boundary(GK_MESH* pMesh);
// end 0: vertex[0] of edge ei becomes vi and the edge heads vi's outgoing
// list; end nonzero: vertex[1] and the incoming list.  0 or
// GK_ILLEGAL_INPUT.
int GK_LinkMeshEdge(GK_MESH* pMesh, int ei, int end, int vi);
// Takes edge ei out of vi's outgoing (vi is vertex[0]) or incoming
// (vertex[1]) list and clears that end.  0, or -1 when vi is neither end or
// the edge is not in the list.
int GK_UnlinkMeshEdge(GK_MESH* pMesh, int ei, int vi);
// The first edge of from's outgoing list that ends at to, or 0.
int GK_FindMeshEdge(const GK_MESH* pMesh, int from, int to);
// A triangle (e3 = 0) or quadrilateral from edges in order, ri = 1 when
// edge i is used from its vertex[1].  The face index; 0 (nothing made) when
// a corner has no point; GK_OUT_OF_MEMORY.
int GK_AddMeshFace(GK_MESH* pMesh, int e0, int e1, int e2, int e3, int r0, int r1, int r2, int r3);
// 0: split along corners 0-2, 1: along 1-3.  With check_convex the
// diagonal runs through the first reflex corner in (u, v); otherwise 0
// when two corners share a point, else the shorter 3-D diagonal (tie 0-2).
int GK_ChooseQuadDiagonal(const GK_MESH* pMesh, int check_convex, int c0, int c1, int c2, int c3);
// Reverses every face and negates every normal.  0.
int GK_ReverseMesh(GK_MESH* pMesh);
// First and last grid parameter of direction dir (0 u, 1 v); either output
// may be null.  0.
int GK_GetMeshDomain(const GK_MESH* pMesh, int dir, double* t0, double* t1);
// Seconds since the previous call (the stage timer, process-wide).
double GK_MeshSeconds();

// The size of a mesh block with room for the row pointers and ncell0 x
// ncell1 top quads, and where the quads start in it; and the row pointers
// of a block set from its ncell.
std::size_t mesh_block_size(int ncell0, int ncell1, std::size_t* quads_offset);
void mesh_set_rows(GK_MESH* pMesh);

// ----------------------------------------------------------- life cycle
// Sorts the boundaries (when any was added), culls and makes the faces;
// once (later calls return 0).  0, GK_CANCEL (the mesh is to be deleted),
// GK_OUT_OF_MEMORY or a stage's failure.
int GK_TrimMesh(GK_MESH* pMesh);
// Trims, releases the owner and compacts the mesh into its final form
// (one 1 x 1 quad whose vertex list is every vertex in order).  May move
// the record: *ppMesh is updated.  -1 for a null pointer or mesh; 0 at
// once when already finished; a negative result of the trimming, or
// GK_OUT_OF_MEMORY, with the mesh left marked finished but not compacted
// (the caller deletes it).
int GK_FinishMesh(GK_MESH** ppMesh);
// Frees everything (releasing the owner unless finishing did) and clears
// *ppMesh; nothing for a null pointer or mesh.
void GK_DeleteMesh(GK_MESH** ppMesh);

// ------------------------------------------------ boundary stages
// Each runs once (later calls return 0).  Without boundaries there is
// nothing to sort or cull.
// Drops portions that cannot bound a region and closes the outer boundary
// along the rectangle's edge (mesh_bnd.cpp).  0; -3 or -4 when the open
// ends cannot be paired (every open portion dropped); GK_OUT_OF_MEMORY.
int SortBoundarySegments(GK_MESH* pMesh);
// Sorts when not yet done, then marks the leaves the boundaries pass
// through, beside or outside cut, and corners near boundary vertices
// excluded (mesh_cul.cpp).  0, GK_OUT_OF_MEMORY or the sort's failure.
int GK_CullMesh(GK_MESH* pMesh);
