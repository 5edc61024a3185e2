// kv_sp_array.h: the point-grid class KV_SP_ARRAY (type 10, parent KV_GOB):
// nu columns by nv rows of points of dim coordinates with a box.  The grid
// is built and freed by kv/eval/surface/kv_bld_spt.
#pragma once

#include "kv/object/kv_types.h"

KV_CLASS** kv_register_sp_array(KV_CLASS** table);
