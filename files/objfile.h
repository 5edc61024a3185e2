// objfile.h - Wavefront OBJ free-form output of trimmed faces: each face a
// B-spline surface ("surf") trimmed by degree-1 parameter-space loops
// ("curv2" under "trim" and "hole").  Nothing but the trimming curves is
// flattened.  Reals are written with 17 significant digits, knot vectors
// whole, rational points as Euclidean coordinates and weight; a face whose
// normal is flipped is written with u and v exchanged so its normal
// survives.
#pragma once

#include <cstdio>

#include "kv/object/kv_types.h"

// The objects of the document (selected_only: the selected ones not
// showing their points): 1, or 0 when the file cannot be created or a
// write failed (messages printed; the file keeps what was written).
int WriteObjFile(const char* path, int selected_only);
// A face, or every face of a shell in ring order (stopping at a failure);
// other classes write nothing.  *counter numbers the trimming curves
// across the file.  angle: the flattening angle in radians.  0, or -1 at
// the first failed write.
int WriteObjObject(KV_OB* ob, int* counter, FILE* file, double angle);
int WriteObjFace(KV_FACE* face, int* counter, FILE* file, double angle);
