// kv_te_seam.h: seam edges inside one loop.
#pragma once

#include "kv/object/kv_types.h"

// 1 when the trimmed edge carries the seam mark (continuity -2, given to an
// edge twinned with its own reversed copy when a face is split) and its twin
// lies in the same boundary loop; else 0 (also for null).
int kv_te_is_seam(KV_TEDGE* te);
