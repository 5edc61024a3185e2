// kv_f_pln_pln.h: two planar faces cut along the line of their planes.
// The stretches of the line inside both faces run between the face pair's
// boundary segments: from a segment where the curve leaves (stype < 0) to
// the next one on the line where it arrives (stype > 0).  Each stretch
// becomes a pair of KV_TEDL entries, A's on face A (holding the 3-D line)
// and B's on face B (its trimmed edge the twin of A's, without a 3-D
// curve).  The stretch builder is shared with the analytic handlers that
// find straight intersection lines.
//
// The builders return the number of entry pairs appended, or -1 when the
// heap failed (pairs built before stay in the rings; the failed pair left
// nothing behind).
#pragma once

#include "kv/intersect/face/kv_xff_types.h"

// Face A's entries lhs 1 / rhs -1, B's -1 / 1, gcon 0.  Nothing without
// segments or unless both surfaces are PLANE or PLNQUAD; parallel planes
// give nothing.
int kv_f_pln_pln(KV_FPSEG_SET* set, double ftol, KV_TEDL** ringA, KV_TEDL** ringB);
// One entry pair per leaving segment of the set on the line (L, unit D)
// that has an arriving partner on it, in ring order.
int kv_xff_line_pieces(KV_FPSEG_SET* set, const double* L, const double* D, double tol,
                       double cos_limit, int gcon, int lhsA, int rhsA, int lhsB, int rhsB,
                       KV_TEDL** ringA, KV_TEDL** ringB);
// 1 when the segment lies on the line: its squared distance from it at most
// tol^2 max(1, r^2), r its distance from L, and tan . D >= cos_limit; *s
// its parameter along the line (written either way).
int kv_te_seg_on_line(const KV_TE_SEG* seg, const double* L, const double* D, double tol,
                      double cos_limit, double* s);
// The arriving segment (stype > 0) of the set on the line beyond the
// segment's parameter plus the distance tolerance nearest to it (the first
// found on equal parameters), its parameter in *s; null when none.
KV_TE_SEG* kv_te_seg_line_partner(const KV_TE_SEG* seg, const double* L, const double* D,
                                  double tol, double cos_limit, KV_FPSEG_SET* set, double* s);
// The entry pair of the stretch from S to P (nothing when they lie within
// the distance tolerance or a curve cannot be made): 1 built, 0 nothing,
// -1 heap failure.
int kv_xff_line_pair(const KV_TE_SEG* S, const KV_TE_SEG* P, int gcon, int lhsA, int rhsA,
                     int lhsB, int rhsB, KV_FPSEG_SET* set, KV_TEDL** ringA, KV_TEDL** ringB);
// The 2-D curve of the straight segment P0 -> P1 on a PLNQUAD surface over
// [t0, t1] from uv0 to uv1: the exact arc of the hyperbola the line makes
// in the bilinear patch's parameters (a straight line on a parallelogram,
// or where the hyperbola falls apart into two lines), parametrised so that
// the 3-D midpoint is reached at the middle of the domain.  Null when no
// construction fits or the midpoint cannot be placed.
KV_CURVE* kv_pln_quad_line_pcrv(KV_SURFACE* srf, const double* P0, const double* P1, double t0,
                                double t1, const double* uv0, const double* uv1);
