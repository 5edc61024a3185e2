// aifile.h - the paths of Illustrator files as planar curves in the world
// x-y plane: the path operators between the end of the document setup and
// the page trailer.
#pragma once

#include "files/importstage.h"
#include "kv/object/kv_types.h"

#include <cstdio>

// Receives each finished curve (taking it over) and the caller's value;
// 1 to go on, 0 to stop the reading.
typedef int (*AICURVEFN)(KV_CURVE* curve, void* value);

// Reads the paths of a stream (opened binary): 0, or -1 when the stream has
// no "%%EndSetup" line, a path could not be made into a curve (memory) or
// the callback stopped the reading.
int ReadAiPaths(FILE* file, AICURVEFN callback, void* value);
// The callback of the file entry: the curve wrapped and staged in the
// IMPORTSTAGE that value points at; 0 when that fails.
int AddAiCurve(KV_CURVE* curve, void* value);
// The path entry: 1 with at least one staged curve, else 0 with messages.
int StageAiFile(const char* path, IMPORTSTAGE* stage);
// Reads the file into the document: 1, or 0 with the document unchanged.
int ReadAiFile(const char* path);
