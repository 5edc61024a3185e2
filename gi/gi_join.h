// gi_join.h - join: open curves joined end to end into one curve (closed
// when its ends meet), or faces and open shells joined along their common
// edges into one shell.  Each pick is joined to the result so far at once;
// the inputs are replaced by the one result.
#pragma once

#include "kv/object/kv_types.h"

constexpr int kMaxJoinInputs = 64;

// The picks of one join: the joined inputs in order and the first pick's
// point.
struct GI_JOINPICK {
    KV_OB* objects[kMaxJoinInputs];
    int count;
    double pickpoint[3];
};

// Handler: 1 when the joined object was added, 0 otherwise ("*Cancel*").
int join();

// Joins curves from pick->objects[0] on: 0 with a new curve in *out, -1
// when there is none, or the code of a cancelled question.
int GI_JoinCurves(GI_JOINPICK* pick, KV_OB** out);
// Joins faces and shells from pick->objects[0] on: 0 with the new shell, or
// the code that ended the picking (also when nothing was joined).
int GI_JoinSurfaces(GI_JOINPICK* pick, KV_OB** out);
