// kv_tick.h: progress reports and the stop poll of long kernel jobs.
//
// One kernel-wide hook, installed by the embedding program (none by
// default).  A job announces itself with kv_tick_begin, polls kv_tick once
// per step and closes with kv_tick_end on every way out.  Jobs do not nest:
// a begin while another job owns the reports clears the owner, so neither
// end reports.  Process-wide statics without locking.
#pragma once

// (done, total) -> non-zero asks the running job to stop.
typedef int (*KV_TICK_FN)(int done, int total);

extern KV_TICK_FN kv_tick_callback;

// Installs the hook (null removes it); returns the previous one.
KV_TICK_FN kv_set_tick_callback(KV_TICK_FN hook);

// 0 (nothing reported) without a hook or while another job owns the
// reports, which then has no owner; -1 for total < 1 or owner < 1 (nothing
// changes); else 0 after reporting (0, total).
int kv_tick_begin(int owner, int total);
// 1 go on, 0 stop.  Without a hook always 1; otherwise the hook sees
// (done, total) on every call, whoever owns the reports.
int kv_tick(int owner);
// Reports (0, 0) and clears the job when owner is the active one (>= 1).
void kv_tick_end(int owner);
