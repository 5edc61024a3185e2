// gi_vrb_cmds.h - the variable-radius blends along a mated edge (vrbe) and
// between two intersecting faces (vrbf), and the face picking with the
// radius dialogue that vrbf shares with the sweep.  Neither command trims
// or deletes the faces.
#pragma once

#include "kv/object/kv_types.h"

// "Select first face", "Select second face", then the radius law along
// their surfaces' intersection curve (shown in the document for the
// dialogue and deleted after it).  r, s: the side flags, 1 where the other
// pick lies below a face's surface (exchanged when exactly one is 1);
// angleA, angleB: the half tubes' start angles with those sides applied;
// spine: the intersection in A's parameters; law: the radius along it.
// 0 with every output set (spine and law the caller's, both faces
// unhighlighted); the pick's or the dialogue's non-zero result; -1 when
// the surfaces do not meet in a curve, the curve cannot be shown or the
// angles fail.  Nothing is left to the caller on a non-zero result.
int GI_PickVrbFaces(KV_FACE** faceA, KV_FACE** faceB, int* r, int* s, double* angleA,
                    double* angleB, KV_SPLINE** spine, KV_SPLINE** law);

// Handlers: 1 when a blend surface was added, 0 otherwise ("*Cancel*").
int vrbe();
int vrbf();
