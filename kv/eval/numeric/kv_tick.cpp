// kv_tick.cpp: the progress hook and its three operations.
#include "kv/eval/numeric/kv_tick.h"

// Passes the progress of one job at a time to an installed hook and turns the hook's answer into
// go on or stop. The owner set at the beginning decides whether the matching end reports.
KV_TICK_FN kv_tick_callback = nullptr;

namespace {
int tick_total = 0;
int tick_done = 0;  // never advanced: jobs report their count, not their progress
int tick_owner = 0;
}  // namespace

KV_TICK_FN kv_set_tick_callback(KV_TICK_FN hook)
{
    KV_TICK_FN old = kv_tick_callback;
    kv_tick_callback = hook;
    return old;
}

int kv_tick_begin(int owner, int total)
{
    if (!kv_tick_callback || tick_owner != 0) {
        tick_owner = 0;
        return 0;
    }
    if (total < 1 || owner < 1) return -1;
    tick_owner = owner;
    tick_total = total;
    tick_done = 0;
    kv_tick_callback(tick_done, tick_total);
    return 0;
}

int kv_tick(int)
{
    if (!kv_tick_callback) return 1;
    return kv_tick_callback(tick_done, tick_total) ? 0 : 1;
}

void kv_tick_end(int owner)
{
    // Without the owner < 1 test, an end with owner 0 would match the idle state and report.
    if (owner < 1 || owner != tick_owner) return;
    tick_owner = 0;
    tick_total = 0;
    tick_done = 0;
    if (kv_tick_callback) kv_tick_callback(0, 0);
}
