// dwg_wire.h - the wireframe output: every drawable entity of a drawing
// reduced to coloured 3-D line segments in world coordinates, kept in a
// pool of the drawing, with the drawing's extents.
//
// The current transform, the coordinate stack, the extents target, the
// insert counter and the polyline state are process-wide: one drawing is
// reduced at a time, single-threaded.
#pragma once

#include "files/dwg/dwg.h"
#include "files/dwg/dwg_entity.h"

#include <cstddef>
#include <cstdint>

// A segment cannot be stored (the pool cannot grow): the entity's result.
enum : int { DWG_SEGMENT_FAILED = -4 };

// 28 bytes: the ends as floats, then the colour.
struct DwgSegment {
    float start[3];
    float end[3];
    int32_t colour;
};

constexpr int DWG_SEGMENT_BLOCK = 2048;

struct DwgSegmentBlock {
    DwgSegmentBlock* next;  // the next newer block
    int count;
    DwgSegment segments[DWG_SEGMENT_BLOCK];
};

// Blocks are handed out from chunks that double up to a few megabytes, so a
// large drawing's pool takes few requests of the system and little faulting.
struct DwgSegmentChunk {
    DwgSegmentChunk* next;  // the older chunk
    int used, capacity;     // blocks handed out, blocks held
    DwgSegmentBlock* blocks;
};

// The pool of a DwgFile: its blocks oldest first.
struct DwgSegmentPool {
    DwgSegmentBlock* first;
    DwgSegmentBlock* last;
    size_t count;
    DwgSegmentChunk* chunks;  // newest first
};

// The current transform: rows of a matrix applied to column vectors, the
// translation in the last column.  A·B applies B first.
struct DwgMatrix {
    double m[4][4];
};

const DwgMatrix& DwgCurrentTransform();
void DwgResetCoords();  // the identity; the stack emptied
// Saves a copy of the current transform: 0, or -1 when memory is short
// (nothing saved).
int DwgPushCoords();
// Restores the latest saved transform; an empty stack prints the underflow
// message to the standard error stream and changes nothing.
void DwgPopCoords();
// Entries on the coordinate stack.
int DwgCoordDepth();
// The current transform becomes current · m.
void DwgMultiplyCoords(const DwgMatrix& m);
// The entity coordinate system of an extrusion direction.
DwgMatrix DwgEntityCoords(const double* normal);
// Whether drawing in an entity's own coordinate system changes the current
// transform: not for a normal along +z under the identity, where the push
// and product can be left out.
bool DwgNeedsEntityCoords(const double* normal);

// Adds a segment to the extents target (see DwgComputeExtents): 0 when
// stored or dropped (a missing point, colour 0 or below, ends within 1e-10
// in every coordinate, or an end that is not finite as a float after the
// transform), -1 when the pool cannot grow.  `file` names the drawing whose
// pool receives it when no target is set.
int DwgAddSegment(DwgFile* file, const double* start, const double* end, int colour);
// The same with the ends given coordinate by coordinate.
int DwgAddSegmentEnds(DwgFile* file, double ax, double ay, double az, double bx, double by,
                      double bz, int colour);

// The pool's segments in the order they were added, up to `max` of them;
// the number held.
size_t DwgCopySegments(const DwgFile* file, DwgSegment* out, size_t max);
size_t DwgSegmentCount(const DwgFile* file);
void DwgFreeSegments(DwgFile* file);

// The wireframe handler: the entity handler of a new context.
int DwgWireframeHandler(DwgEntityEvent* event);

// Reduces the open drawing to segments and measures its extents: 0, the
// entities pass's failure, or -1 (nothing stored) when the id is not open.
int DwgComputeExtents(DwgContext* context, int id);

// Reads the external drawing a BLOCK entity names, its entities drawn inside
// the current transform: the entities pass's result, or -1 when it cannot
// be opened (also a drawing already being read, or nesting past 64).
int DwgReadXref(DwgContext* context, const DwgEntity* block, const char* referring);

// The path resolver of the wireframe output.  Names are taken as the
// drawings write them (backslashes separate folders, a drive letter is
// dropped, letter case ignored) and looked for in the referring drawing's
// folder, then in each folder of the ACAD variable (";" separated), then as
// given.  Within a folder a name never climbs out of it ("..").  0 with the
// path in out, or 1 when nothing was found (or the path does not fit).
int DwgFindOnAcadPath(char* out, size_t out_size, const char* name, const char* referring,
                      int purpose);
