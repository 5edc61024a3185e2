// rawfile.h - raw triangle files: one triangle per line as nine numbers,
// optionally split into objects by one-word name lines.
#pragma once

#include "files/importstage.h"

#include <cstdio>

// The meshes of a raw stream (opened binary) into the stage: 1, or 0 when
// the stream is damaged (messages printed; the caller discards the stage).
int StageRawStream(FILE* file, IMPORTSTAGE* stage);
// The path entry: 1 with at least one staged mesh, else 0 with messages.
int StageRawFile(const char* path, IMPORTSTAGE* stage);
// Reads the file into the document: 1, or 0 with the document unchanged.
int ReadRawFile(const char* path);
// One line per triangle of every render mesh (selected_only: the selected
// objects not showing their points): 1, or 0 when a write failed.
int WriteRawFile(const char* path, int selected_only);
