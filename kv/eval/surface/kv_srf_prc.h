// kv_srf_prc.h: the procedural-surface record (property key 38): query and
// release.  Records sharing one procedure's data form a ring (`share`); a
// zero-filled record holds its data alone.
#pragma once

#include "kv/object/kv_types.h"

int kv_srf_is_prc(KV_SURFACE* srf);
// Calls the procedure's free routine (with the record's address) when no
// other record shares the data, frees the method table and the record.
void kv_srf_prc_free(KV_SRF_PRC** record);
// The procedure's evaluation (output list in the surface evaluator's row
// order); 0 when the surface is not procedural or has no evaluator.
int kv_srf_prc_eval(double u, double v, int nu, int nv, KV_SURFACE* srf, double** out);
// 1 when src is not procedural; otherwise dst's property list is freed and
// the procedure's copy runs when it has one (its result), else the record
// is copied (same master and data, its own method table) onto dst: 0, -1
// when that fails.  0 and no change when dst is src.
int kv_srf_prc_copy(KV_SURFACE* src, KV_SURFACE* dst, int flag);
// Makes a record that holds no data of its own yet share holder's data (a
// builder given a master with the same data).
void kv_srf_prc_share(KV_SRF_PRC* holder, KV_SRF_PRC* record);
