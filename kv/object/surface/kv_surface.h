// kv_surface.h: the B-spline surface class KV_SURFACE (type 20, parent
// KV_POB2).
//
// kv_surface.cpp holds the class record with its messages and the life-cycle
// and parametric slots; kv_surface_chk.cpp the check and compare,
// kv_surface_io.cpp the dump and the stream body, kv_surface_geo.cpp the
// box, transform and span slots.
//
// Stream body (int32 and float64, big-endian in files): dim, formu, formv
// (0..2), stype, mu, mv, nu, nv, ratu, ratv (-1..1), poleu, polev (0..3);
// the u knots of the bottom row from the grid corner as {int32 multiplicity
// 1..mu, float64 value} per shared cell, adding up to exactly 2 mu + nu - 1,
// finite and never decreasing, with u1 > u0; the v knots of the first
// column likewise; the (mu + nu) x (mv + nv) control points row by row from
// node0 (dim doubles, then the weight when either direction is rational);
// the box.
#pragma once

#include "kv/object/kv_types.h"

KV_CLASS** kv_register_surface(KV_CLASS** table);

// The evaluation slot: u, v folded into closed or periodic directions, the
// span located from the approach side (quadrant 1: from +u, +v; 2: -u, +v;
// 3: -u, -v; 4: +u, -v), then every partial of total order 0 .. n into P in
// the caller's order (within order k, d^k / du^(k-i) dv^i for i = 0 .. k).
// 0; -1 when the surface has no domain or the evaluation fails.
int kv_srf_eval_slot(double u, double v, KV_OB* ob, int quadrant, int n, double** P);

// Slot 0: 0 valid, else the number of the first failed test (messages 1 to
// 60).  The pole flags are recomputed for the test and restored.
int kv_srf_check_slot(KV_OB* ob);
// Slot 1: 0 equal (boxes take no part), else compare message 1 to 20.
int kv_srf_compare_slot(KV_OB* a, KV_OB* b);

// Slot 5: level 0 nothing, 1 the header fields, 2 also the box and the knot
// vectors, 3 also the control net from the top row down.  0, or -1 for a
// damaged grid.
int kv_srf_print_slot(KV_OB* ob, int level);
// Slot 6: 0, or -1 on a short read or a value outside the stream's rules
// (the record is then left as created).
int kv_srf_read_slot(void* stream, KV_OB* ob);
// Slot 7: 0, or -1 before writing anything when the surface is not
// writable, or on a damaged grid or a short write.
int kv_srf_write_slot(KV_OB* ob, void* stream);

KV_BOX* kv_srf_box_slot(KV_OB* ob);
int kv_srf_update_box_slot(KV_OB* ob);
int kv_srf_get_box_slot(KV_OB* ob, double* min, double* max);
int kv_srf_put_box_slot(KV_OB* ob, const double* min, const double* max);
int kv_srf_mirror_slot(KV_OB* ob, const double* p, const double* n);
int kv_srf_scale_slot(KV_OB* ob, const double* p, double s);
// Rows of a (dim + 1) x (dim + 1) matrix acting on (x, w).  A projective
// last row makes a polynomial surface rational; otherwise a polynomial
// surface stays so, its points divided by the last diagonal entry.  A
// matrix that is not a similarity clears the analytic forms 2 to 6.
int kv_srf_transform_slot(KV_OB* ob, double** rows);
int kv_srf_translate_slot(KV_OB* ob, const double* v);
int kv_srf_span_count_slot(KV_OB* ob, int* nu, int* nv);
int kv_srf_span_breaks_slot(KV_OB* ob, double* ubreaks, double* vbreaks);
