// kv_spline_chk.h: the check and compare slots of KV_SPLINE and the switch
// of the G1 test (check message 31).
#pragma once

#include "kv/object/kv_types.h"

// Slot 0: 0 valid, else the number of the first failed test (messages 1 to
// 31 of the class).
int kv_bs_check_slot(KV_OB* ob);
// Slot 1: 0 equal, else compare message 1 to 12.
int kv_bs_compare_slot(KV_OB* a, KV_OB* b);

// The trimmed-edge check switches the G1 test off around the check of its
// parameter-space curve.  On at start.
void kv_bs_g1_check_off();
void kv_bs_g1_check_on();
