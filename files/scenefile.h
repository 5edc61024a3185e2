// scenefile.h - the chunk scene file ("SCN20": viewport windows and
// objects as named chunks, each object in its class's own chunk form) and
// the two older scene formats of single-precision triangle meshes (.scn
// scenes of several mesh records, .3do files of one).
//
// Every reader stages the whole file and changes nothing when any part of
// it fails: a chunk or record that stops short, a size past the end of the
// file, a wrong magic, an object its class cannot decode, an index outside
// its points, memory running out.
#pragma once

#include "core/view_types.h"
#include "files/importstage.h"

#include <cstdio>
#include <vector>

struct CHUNK;

// A viewport window as the scene file stores it.
struct SCENEVIEW {
    double frame[4];
    int projection;
    double target[3];
    double angles[3];
    double viewplanesize;  // already divided by the stored scale
    double distance;
    CPLANE cplane;
    double gridsize;
    int gridsections;
};

struct SCENESTAGE {
    IMPORTSTAGE objects{};
    std::vector<SCENEVIEW> views;
};

// 1 when the file opens and begins with "SCN20" (case ignored), else 0.
int IsSceneFile(const char* path);
// A scene stream (opened binary) into the stage: 1, or 0 when damaged.
int StageSceneStream(FILE* file, SCENESTAGE* stage);
// The path entry: 1 with the stage, or 0 with messages and nothing staged.
// A scene without objects or viewports is good (it opens empty).
int StageSceneFile(const char* path, SCENESTAGE* stage);
// The staged viewports made, placed and shown, and the objects added
// (CreateHeader while MergingFile is set, else HookupObject); the stage is
// emptied.
void CommitSceneStage(SCENESTAGE* stage);
void DiscardSceneStage(SCENESTAGE* stage);
// Reads a chunk scene file into the document: viewports added to the
// existing ones, then the views regenerated.  1, or 0 with nothing changed.
int OpenScene(const char* path);
// The 192-byte viewport chunk: a new viewport (placed, shown) or null for a
// chunk of another size or with values no viewport can use ("Bogus
// Viewport Chunk\n").
VIEWPORT* ReadViewportChunk(const CHUNK* chunk);
// A new 192-byte block (free) of the viewport: 1, or 0 without memory.
int MakeViewportChunk(const VIEWPORT* vp, void** data, long* size);
// Writes every viewport and every object its class can chunk: 1, or 0 when
// the file cannot be created or a write failed (each failure is printed).
// The document then takes the file's name.
int SaveScene(const char* path);

// The old formats: 1 when the file was read (its meshes added), 0 with
// nothing changed.
int StageOldSceneFile(const char* path, IMPORTSTAGE* stage);
int StageOldObjectFile(const char* path, IMPORTSTAGE* stage);
int ReadOldScene(const char* path);
int ReadOldObjectFile(const char* path);
// One mesh record from the stream into the stage: 1 (a mesh staged, or
// none for a record without points or triangles), or 0 when the record
// is damaged.
int ReadOldMeshRecord(FILE* file, IMPORTSTAGE* stage);
