// kv_frame.h: the common end of the kernel's interface entry points.
//
// Every entry point that hands a new object to its caller follows one frame:
// -1 when the output pointer is null (nothing else done), the output set to
// null, -2 for a missing input, its own negative codes for refused values
// and for a builder that failed (whatever it left is deleted), then the
// result stored and, in check mode, validated.
#pragma once

#include "kv/object/kv_types.h"

// The validation step: in check mode, a result whose class check is not 0
// is deleted (*out becomes null) and -99 returned; otherwise 0.
int kv_frame_check(KV_OB** out);
