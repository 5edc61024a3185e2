// kv_srf_prc.h: the procedural-surface record (property key 38): query and
// release.
#pragma once

#include "kv/object/kv_types.h"

int kv_srf_is_prc(KV_SURFACE* srf);
// Calls the procedure's free routine (with the record's address) when the
// record is its own master, frees the method table and the record.
void kv_srf_prc_free(KV_SRF_PRC** record);
