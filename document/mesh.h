// mesh.h - the mesh class: a document object holding a plain triangle mesh
// (an array of 3-D points and an array of triangles, three point indexes
// each), drawn as the wireframe of its unique triangle edges.  With its
// points shown, each vertex is picked, hidden, dragged and transformed on
// its own, like the control points of a curve.
//
// Also here: MESHDATA, the growing record every mesh producer fills and
// MakeMeshObject consumes; the face and vertex normals; the break-angle
// split; the mesh's chunks in the scene file and in the native model file.
//
// Ownership: a MESHOBJ owns every array it points at.  Arrays handed to
// MakeMeshObject and NewMeshObject change owner: the callee takes the
// pointers and clears them in the caller's record.
#pragma once

#include "core/point_arrays.h"
#include "document/object.h"
#include "gk/gk_types.h"

#include <cstdint>
#include <cstdio>

// A triangle mesh under construction.  It begins with its two arrays and is
// six words long, so that FreePointArrays releases it.
struct MESHDATA {
    double* points;   // npoints x 3
    int32_t* faces;   // nfaces x 3 point indexes
    int32_t npoints;  // in use
    int32_t nfaces;
    int32_t point_capacity;  // allocated
    int32_t face_capacity;
    int32_t unused[4];
};
static_assert(sizeof(MESHDATA) == sizeof(POINTARRAYS), "FreePointArrays clears six words");

// The view of a mesh that GetMesh hands out; the arrays stay the object's.
struct RENDERMESH {
    double* points;
    int32_t* faces;
    int32_t npoints;
    int32_t nfaces;
    double* face_normals;
    double* vertex_normals;
    double* tex_u;
    double* tex_v;
};

// Per viewport: which display-list points are real projections (1) and
// which stand for a hidden or clipped vertex (0), so that a vertex that
// really lands on pixel (0, 0) stays selectable.
struct MESHSHOWN {
    MESHSHOWN* next;
    VIEWPORT* viewptr;
    uint8_t* visible;  // npoints
};

struct MESHOBJ {
    HEADER header;
    int32_t points_on;  // vertices shown as editable points
    int32_t npoints;    // >= 1
    int32_t nfaces;     // >= 1
    int32_t nedges;
    double* points;           // npoints x 3
    int32_t* faces;           // nfaces x 3, every index below npoints
    int32_t* edges;           // nedges x 2, unique undirected edges
    double* screen_xy;        // npoints x 2, drag drawing scratch
    uint8_t* outcodes;        // npoints, drag drawing scratch
    double* work_points;      // npoints x 3, drag drawing scratch
    double* tex_u;            // npoints or null (present together with tex_v)
    double* tex_v;            // npoints or null
    double* face_normals;     // nfaces x 3, zero for a degenerate triangle
    double* vertex_normals;   // npoints x 3
    int32_t normals_given;    // vertex normals came from outside: never averaged
    uint8_t* point_selected;  // npoints: bit 0 selected, bit 1 drag scratch
    uint8_t* point_hidden;    // npoints: 1 hidden
    BBOX box;                 // of all points
    DLIST* dlists;            // one per viewport
    MESHSHOWN* shown;         // one per viewport with a list
};

extern int MeshClassIndex;        // -1 until the class registers
extern double BreakAngleDegrees;  // the BreakAngle default, 60 at start
extern int MergingFile;           // 1 while a file is merged into the document

// MESHDATA builders: 1 on success, 0 on failure.
int InitMeshData(MESHDATA* md, int n);
int GrowMeshPoints(MESHDATA* md, int k);
int GrowMeshFaces(MESHDATA* md, int k);
int ShrinkMeshPoints(MESHDATA* md);
int ShrinkMeshFaces(MESHDATA* md);
int ShrinkMeshData(MESHDATA* md);
int AddMeshPoint(MESHDATA* md, const double* point);
int AddMeshFace(MESHDATA* md, const int32_t* face);

// A new mesh outside the document, or null: no points or faces (silently),
// a face index out of range (a message; md untouched) or no memory (md's
// arrays freed).  On success md's arrays belong to the mesh and md is empty.
MESHOBJ* MakeMeshObject(MESHDATA* md);
// MakeMeshObject, then takes over u and v (both given) and normals (given:
// normals_given 1); the caller's pointers become null.
MESHOBJ* NewMeshObject(MESHDATA* md, double** u, double** v, double** normals);
MESHOBJ* AsMesh(HEADER* h);  // null for another class

void ComputeMeshFaceNormals(int nfaces, const double* points, const int32_t* faces, double* out);
void ComputeMeshVertexNormals(int npoints, int nfaces, const int32_t* faces,
                              const double* face_normals, double* out);
// The unique edges in insertion order: 1, or 0 without memory.
int BuildMeshEdges(MESHOBJ* mesh);
// A new heap record of the used points (old order) and the renumbered
// triangles; null when no point is used or memory runs out.
MESHDATA* CompactMeshData(const MESHDATA* md);
// Splits the mesh where neighbouring triangles meet at more than angle
// (radians): a new heap record, or null without memory.
MESHDATA* BreakMeshAtAngle(const MESHDATA* md, double angle);
// Frees a heap record from CompactMeshData or BreakMeshAtAngle.
void FreeMeshData(MESHDATA* md);

// The scene-file chunk body and its reader (the class's makechunk and
// ReadChunk slots; the reader takes a CHUNK of point.h).
int MeshToSceneChunk(HEADER* h, void** block, long* size);
HEADER* MeshFromSceneChunk(void* chunk);

// The native model file.  WriteMeshChunk begins the mesh's chunk with
// chunk (its file field names the stream) and ends it; a GK code.
int WriteMeshChunk(HEADER* mesh, GK_IO_HEADER* chunk);
// Called after the TCODE_MESH header was read: the mesh, added to the
// document (CreateHeader while merging, else HookupObject) and drawn; null
// for a chunk that does not hold a sound mesh, the stream then past it.
HEADER* ReadMeshChunk(const GK_IO_HEADER* chunk, FILE* file);
// The same mesh left outside the document (a staged read adds it later).
HEADER* ReadMeshChunkObject(const GK_IO_HEADER* chunk, FILE* file);

// Takes the next class index (MeshClassIndex) and fills the class record.
int RegisterMeshClass();

// Commands.
int PointsOn();
int PointsOff();
int HidePoints();
int RestorePoints();
int BreakAngle();
