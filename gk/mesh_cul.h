// mesh_cul.h - culling the leaf quads of a mesh against its trimming
// boundaries: leaves the boundaries pass through or next to are cut,
// leaves with a boundary vertex near one corner lose that corner, and the
// leaves along every scan line stay only between an entering and a leaving
// crossing of the boundaries.
#pragma once

#include "gk/mesh.h"

// Quadrant bits of a crossing, in (u, v): the quadrants around the point
// that lie in the trimmed region; bit 4 marks a point inside a segment.
constexpr int GK_MESH_NE = 1;
constexpr int GK_MESH_NW = 2;
constexpr int GK_MESH_SW = 4;
constexpr int GK_MESH_SE = 8;
constexpr int GK_MESH_IN_SEGMENT = 16;

// One point where a boundary meets a scan line.
struct GK_MESH_CROSSING {
    double position;  // u on a line of constant v, v on a line of constant u
    int on_edge;      // 1 on a portion's stretch along the rectangle's edge
    int kind;         // 1 enters the region walking forward, 0 leaves or touches, 2 runs along
    int quadrants;
};

// The crossings of one line: dir 0 constant u, 1 constant v.
struct GK_MESH_CROSSING_LIST {
    int dir;
    double value;
    int capacity;
    int count;
    GK_MESH_CROSSING* a;
};

// Marks the leaves around every boundary vertex off the rectangle's edge:
// cut, or a corner excluded (and a quad with two excluded corners cut).
// 0.
int GK_MarkBoundaryQuads(GK_MESH* pMesh);
// Fills list (emptied first) with the crossings of every boundary portion
// that is not dropped with the line dir / value, sorted by position, those
// off the rectangle's edge first at one position, one record kept per
// position.  Computes the portions' monotone chains on first use.  0 or
// GK_OUT_OF_MEMORY (the list then holds what was found so far).
int GK_GetScanCrossings(GK_MESH* pMesh, int dir, double value, GK_MESH_CROSSING_LIST* list);
// The monotone chains and box of portion b, once.  0 or GK_OUT_OF_MEMORY.
int mesh_boundary_chains(GK_MESH* pMesh, int b);
