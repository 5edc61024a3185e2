// line_table.cpp - building the raster line table from the generated routines.
#include "raster/line_table.h"

#include <cstdlib>

// Builds a heap copy of the generated line routines that callers index as a two-level table.
// InitLineRasterTable gets the cell and row blocks through the replaceable allocator, points each
// row into the cells, then copies the routines in.
LineRoutine** LineRoutineTable = nullptr;
LineRoutine* LineRoutineCells = nullptr;

static void* HeapAlloc(size_t bytes)
{
    return malloc(bytes);
}
static void HeapFree(void* block)
{
    free(block);
}

void* (*LineTableAlloc)(size_t bytes) = HeapAlloc;
void (*LineTableFree)(void* block) = HeapFree;

int InitLineRasterTable()
{
    LineRoutineCells =
        (LineRoutine*)LineTableAlloc(sizeof(LineRoutine) * LineTableSize * LineTableSize);
    LineRoutineTable = (LineRoutine**)LineTableAlloc(sizeof(LineRoutine*) * LineTableSize);
    if (!LineRoutineCells || !LineRoutineTable) {
        if (LineRoutineTable) LineTableFree(LineRoutineTable);
        if (LineRoutineCells) LineTableFree(LineRoutineCells);
        LineRoutineTable = nullptr;
        LineRoutineCells = nullptr;
        return 0;
    }
    // Rows lie 45 cells apart: row 2 starts at cell 90, so LineRoutineTable[2][3] and cell 93 are
    // the same entry.
    for (int r = 0; r < LineTableSize; ++r)
        LineRoutineTable[r] = &LineRoutineCells[r * LineTableSize];
    for (int r = 0; r < LineTableSize; ++r)
        for (int c = 0; c < LineTableSize; ++c)
            LineRoutineCells[r * LineTableSize + c] = kGeneratedLineRoutines[r][c];
    return 1;
}
