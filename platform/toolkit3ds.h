// toolkit3ds.h - the 3D Studio file toolkit: a chunk database for .3ds mesh
// files, with the operations the file commands call, over lib3ds.
//
// Reading refuses a damaged file whole.  Before lib3ds sees anything the
// whole file is walked: every chunk lies within its parent and the file,
// every array's count times its element size lies within its chunk, and
// every triangle's vertex indexes lie below its mesh's vertex count.  lib3ds
// is then given the mesh part only (the named triangle objects with their
// vertices, triangles and texture vertices), so materials, cameras, lights,
// views, keyframer chunks and the meshes' axes, which nothing here reads,
// never reach its parsers; vertices are read as the file stores them.
//
// Every operation answers whether it succeeded (1 or 0, a handle or null);
// a 0 may come from a damaged file, a failed write or memory running out.
// Records handed out belong to the caller until released here.
#pragma once

#include <cstdint>

struct FILE3DS;      // an open toolkit file
struct DATABASE3DS;  // a chunk database

// The kinds of database (only mesh files are made here).
enum : int {
    DATABASE3DS_MESH_FILE = 1,
};

// Largest counts of a mesh: the format stores 16-bit counts and indexes.
constexpr int kMax3dsVertices = 65535;
constexpr int kMax3dsFaces = 65535;

struct POINT3DS {
    float x, y, z;
};

struct FACE3DS {
    uint16_t v1, v2, v3;  // vertex indexes, below the vertex count
    uint16_t flag;        // edge visibility and wrap bits
};

struct TEXVERT3DS {
    float u, v;
};

// A triangle mesh object.  axes holds the local x, y and z axes and the
// origin, in that order.
struct MESH3DS {
    char name[64];
    int nvertices;
    POINT3DS* vertices;
    int ntextverts;  // 0 or the number of texture vertices
    TEXVERT3DS* textverts;
    int nfaces;
    FACE3DS* faces;
    float axes[4][3];
};

struct POSKEY3DS {
    int32_t frame;
    POINT3DS pos;
};

// The keyframer node of a mesh object: position keys only.
struct KFMOTION3DS {
    char name[64];      // the mesh object it moves
    char instance[64];  // the node's instance name
    POINT3DS pivot;
    POINT3DS boxmin, boxmax;
    int npkeys;
    POSKEY3DS* pkeys;
};

// Opens a file: a mode with "w" creates it for writing, otherwise it is
// read ("r" read-only, "rw" read with write access).  Null when it cannot
// be opened.
FILE3DS* Open3dsFile(const char* path, const char* mode);
// Closes the file and frees the handle: 1, or 0 when the close failed
// (written data may be lost).  Null is a no-op answering 1.
int Close3dsFile(FILE3DS* file);
// Closes every file the toolkit has open (the argument is not used): 1, or
// 0 when any close failed.
int CloseAll3dsFiles(FILE3DS* unused);

// An empty database in *db: 1, or 0 (null) without memory.
int Init3dsDatabase(DATABASE3DS** db);
// Makes db an empty database of the kind (DATABASE3DS_MESH_FILE): 1 or 0.
int Create3dsNewDatabase(DATABASE3DS* db, int kind);
// Reads the file (opened for reading) into db: 1, or 0 for a damaged file
// or without memory (db then stays empty).
int Read3dsDatabase(FILE3DS* file, DATABASE3DS* db);
// Writes db to the file (opened for writing): 1, or 0 when a write failed.
int Write3dsDatabase(FILE3DS* file, DATABASE3DS* db);
// Frees the database; *db becomes null.
void Release3dsDatabase(DATABASE3DS** db);

// The number of triangle mesh objects in db.
int Count3dsMeshes(DATABASE3DS* db);
// A new mesh record holding a copy of mesh object index (from 0) in *mesh
// (its axes the identity: axes are not read): 1, or 0 (null) for an index
// out of range or without memory.
int Fetch3dsMesh(DATABASE3DS* db, int index, MESH3DS** mesh);

// A new mesh record in *mesh with arrays for the counts (zeroed), with a
// texture vertex per vertex when extras is 2: 1, or 0 (null) for counts
// out of range or without memory.  The axes start as the identity.
int Init3dsMesh(MESH3DS** mesh, int nvertices, int nfaces, int extras);
// Sets the mesh's axes: the identity axes with the origin at the centre of
// its vertices' box.
void Compute3dsMeshAxes(MESH3DS* mesh);
// Adds a copy of the mesh to db: 1, or 0 for a face naming a vertex
// out of range, or without memory.
int Store3dsMesh(DATABASE3DS* db, const MESH3DS* mesh);
// Frees the record; *mesh becomes null.
void Release3dsMesh(MESH3DS** mesh);

// A new motion record in *motion with npkeys position keys (zeroed).  Only
// position keys are kept: any rotation, scale, morph or hide key asked for
// answers 0 (null), as does running out of memory.
int Init3dsMotion(KFMOTION3DS** motion, int npkeys, int nrkeys, int nskeys, int nmkeys,
                  int nhkeys);
// The motion's box from the mesh's vertices.
void Fill3dsMotionBox(const MESH3DS* mesh, KFMOTION3DS* motion);
// Adds a copy of the motion to db's keyframer data: 1, or 0 without
// memory.
int Store3dsMotion(DATABASE3DS* db, const KFMOTION3DS* motion);
// Frees the record; *motion becomes null.
void Release3dsMotion(KFMOTION3DS** motion);

// Test hooks: the toolkit's allocations (its own blocks and every lib3ds
// call that allocates) are counted; with n > 0 the n-th one from now fails.
// 0 stops failing.
void Set3dsAllocFailAt(long n);
long Get3dsAllocCount();
