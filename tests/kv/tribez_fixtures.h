// tribez_fixtures.h: triangular Bezier patches shared by the patch tests and
// the allocation-failure sweep.
#pragma once

#include "kv/object/kv_types.h"

namespace kvtest {

// A patch of the given shape whose net is a fixed scramble of smooth values
// (no two points alike); a rational one has weights in [0.5, 2] and
// coordinates stored multiplied by them.
KV_TRIBEZIER* make_tribez(int degree, int dim, int rat);

}  // namespace kvtest
