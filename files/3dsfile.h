// 3dsfile.h - 3D Studio (.3ds) files from the file menu: Open, Merge and
// Import read every triangle mesh object into a mesh object (staged, so a
// damaged file adds nothing); Save As and Export write the render mesh of
// every object that has one as a mesh object with its keyframer node.
#pragma once

#include "files/importstage.h"

// Stages a mesh object per triangle mesh object of the file (vertices,
// triangles and, with a texture vertex for every vertex, u and v): 1 with
// at least one staged; 0 when the file cannot be opened ("Unable to open
// file %s"), is damaged or holds no mesh (messages printed, nothing staged).
int Stage3dsFile(const char* path, IMPORTSTAGE* stage);
// Stage3dsFile committed into the document: 1 or 0.
int Read3dsFile(const char* path);
// The render meshes of the document's objects (selected_only: the selected
// ones not showing their points) as mesh objects "obj1", "obj2" ... with
// nodes "inst1", "inst2" ...; meshes past the format's 16-bit counts are
// reported and left out.  1, or 0 when the file cannot be created or any
// step of the writing fails.
int Write3dsFile(const char* path, int selected_only);
