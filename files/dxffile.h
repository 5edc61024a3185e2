// dxffile.h - DXF text files: points, lines, 3-D faces and the two mesh
// forms of polylines read from the ENTITIES section; every object with a
// render mesh written as polyface polylines.
//
// A file is read whole or not at all: outside its sections only section
// starts, the end marker and comments may stand, every section is closed,
// and a value, count or index that does not hold up fails the file.
#pragma once

#include "files/importstage.h"

#include <cstdio>

// The objects of a DXF stream (opened binary) into the stage: 1, or 0 when
// the stream is damaged (its messages printed, the stage then holding what
// came before, for the caller to discard).
int StageDxfStream(FILE* file, IMPORTSTAGE* stage);
// The path entry: 1 with at least one staged object, else 0 with messages.
int StageDxfFile(const char* path, IMPORTSTAGE* stage);
// Reads the file into the document: 1, or 0 with the document unchanged.
int ReadDxfFile(const char* path);
// Writes the document's render meshes (selected_only: the selected objects
// not showing their points): 1, or 0 when a write failed.
int WriteDxfFile(const char* path, int selected_only);
