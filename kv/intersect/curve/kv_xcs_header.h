// kv_xcs_header.h: the KV_XCS_HEADER class, a curve-surface intersection
// request with its ring of KV_CSXD points in curve-parameter order (owned);
// the curve and the surface are not.
#pragma once

#include "kv/object/kv_types.h"

KV_CLASS** kv_register_xcs_header(KV_CLASS** table);
