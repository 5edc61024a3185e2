// point.h - the point class: a single 3-D location with no display lists.
// Points are projected and drawn whenever they are drawn; a regeneration
// draws them last, on top of everything, through DrawHighlighted.  A point
// may carry the annotation attributes "BrAnnotateDot" (a text in a black
// dot) and "BrAnnotateArrow" (three doubles: an arrow from the point along
// that vector), which replace its marker.
#pragma once

#include "document/object.h"

#include <cstdint>

struct POINTOBJ {
    HEADER header;
    double location[3];
};

// A scene-file chunk as the scene reader hands it to a class's ReadChunk:
// the class name, the data size and the data (size + 1 bytes).
struct CHUNK {
    char* name;
    uint32_t chunksize;
    void* data;
};

constexpr const char* kAnnotateDot = "BrAnnotateDot";
constexpr const char* kAnnotateArrow = "BrAnnotateArrow";
constexpr int kPointChunkSize = 24;

// Takes the next class index (PointClassIndex) and fills the class record;
// 0 when the table is missing, full, or the name cannot be copied.
int RegisterPointClass();
// A new unlinked point on the current layer, white; null without memory.
HEADER* NewPointObject(const double* location);
// The location of a point object (null for another class).
const double* PointLocation(const HEADER* h);
// The Point command: one point from the default point request.
int PointCommand();
