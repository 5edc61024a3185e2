// kv_spline_io.h: the print, read and write slots of KV_SPLINE.
//
// Stream body (int32 and float64, big-endian in files): dim, form (-1..2),
// ctype, m, n, rat (-1..1); the knot runs from the first node as {int32
// multiplicity 1..m, float64 value}, adding up to exactly n + 2m - 1; the
// n + m control points from node0 (dim doubles, then the weight when
// rational); the box.
#pragma once

#include "kv/object/kv_types.h"

// Slot 5: level 0 nothing, 1 the header fields, 2 also the box, the knots
// and the first and last control points, 3 and above every control point.
// 0, or -1 for a damaged node list.
int kv_bs_print_slot(KV_OB* ob, int level);
// Slot 6: 0, or -1 on a short read or a value outside the stream's rules
// (the half-read spline stays deletable).
int kv_bs_read_slot(void* stream, KV_OB* ob);
// Slot 7: 0, or -1 before writing anything when the spline is not
// writable, or on a short write.
int kv_bs_write_slot(KV_OB* ob, void* stream);
