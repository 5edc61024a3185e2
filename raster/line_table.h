// line_table.h - the raster line table: one straight-line routine for every
// pair of absolute extents (|dy|, |dx|) of a short line, 0..44 each.
//
// A routine writes max(row, col) + 1 bytes of the low 8 bits of value, the
// first at start, stepping by the x step (+1, -1 or 0) and the row step
// (plus or minus the raster's bytes per row) as the pixel rule gives; it
// reads nothing and tests nothing.  The signs of dx and dy travel in the
// steps, so one routine serves all four directions of its extents.
//
// Invariant: from InitLineRasterTable's success until FreeLineTable, both
// blocks exist and cell (row, col) holds the routine of those extents; at any
// other time both pointers are null.
#pragma once

#include <cstddef>
#include <cstdint>

using LineRoutine = void (*)(uint8_t* start, int value, int32_t xstep, int32_t rowstep);
constexpr int LineTableSize = 45;

// Row block: LineRoutineTable[|dy|][|dx|] is the routine for those extents.
extern LineRoutine** LineRoutineTable;
// Cell block: 45 x 45 routines, row-major (the row block points into it).
extern LineRoutine* LineRoutineCells;
// The generated routines (generated at build time).
extern const LineRoutine kGeneratedLineRoutines[LineTableSize][LineTableSize];

// Where the two blocks come from and go back to (malloc and free; tests
// substitute counting or failing versions).
extern void* (*LineTableAlloc)(size_t bytes);
extern void (*LineTableFree)(void* block);

// Builds the table: both blocks are requested before either is tested; when
// either is missing both are released, both pointers are null and the
// result is 0 (nothing is printed).  1 when built.
int InitLineRasterTable();
