// kv_x_shell_faces.h: two shells intersected face pair by face pair, the
// pieces gathered per face and strung into runs that go end to start.
#pragma once

#include "kv/intersect/face/kv_xff_types.h"
#include "kv/object/kv_types.h"

// Every pair (fa of shA, fb of shB) whose 3-D boxes, each widened by 2
// distance tolerances, overlap is intersected with kv_xff_face_pair on its
// set of the holder (found or inserted); ring A's pieces go to fa's record
// in *recA, ring B's to fb's in *recB; then every record of *recA, then of
// *recB, is chained.  *status: the face pair's code (its rings freed, the
// records gathered so far left unchained), 1 when the stop poll fired, 2
// when the heap failed.  The value carries nothing beyond *status.
int kv_x_shell_faces(KV_SHELL* shA, KV_SHELL* shB, KV_FPSEG_SET** holder, int* vctr, double ftol,
                     KV_FACE_TEDLS** recA, KV_FACE_TEDLS** recB, int* status);
