// kv_srf_off.h: the surfaces a face fillet rolls its ball on: the exact
// offset of an analytic surface, or the offset sampled at the base's knot
// grid from a procedural offset (point plus distance times unit normal,
// with derivatives, computed on demand).
#pragma once

#include "kv/object/kv_types.h"

// The data of the procedural offset record (key 38); the base is not owned.
struct KV_SRF_OFF_DATA {
    double d;
    KV_SURFACE* base;
};

// The offset of srf by d.  With exact non-zero the analytic offset of a
// PLANE, PLNQUAD, CYLINDER, CONE, SPHERE or TORUS (kv_srf_offset_*): null
// when its record or its copy fails; a form without one, or a refused
// radius, falls back to the sampled offset: the degree-1 surface through
// S + d n at every pair of the base's distinct u and v knots (type 0, no
// link to the base).  Null for a surface not 3-D, without a domain, when
// the offset cannot be formed at a grid point or the heap fails.  srf is
// not changed.
KV_SURFACE* kv_bld_srf_off(KV_SURFACE* srf, double d, int exact);
// The offset a face fillet rolls on: kv_bld_srf_off(srf, d, 1), except
// that a sampled result keeps the procedural record (key 38) on its frozen
// net, so that it evaluates exactly through srf while the net still gives
// its boxes; srf must outlive it.  A procedural srf gets the plain sampled
// offset.  Null as for kv_bld_srf_off.
KV_SURFACE* kv_bld_srf_off_prc(KV_SURFACE* srf, double d);

// The procedural offset's methods (srf carries the record under key 38).
// Evaluator: the offset's partials up to order 3 each way, in the surface
// evaluator's row order (rows by v order, u orders up to min(nu, top - j),
// top = max(nu, nv)); (u, v) clamped into srf's domain.  Off a pole side
// the normal is that of Su x Sv (base partials one order higher); on a
// pole side of srf (within 1e-5 of the width, at least 1e-10; sides v
// start, u end, v end, u start), or where |Su x Sv|^2 is not above 2.2e-16,
// that of Suv x Sv (side of constant v) or Su x Suv (constant u), negated
// on the end sides (v end, u end) so that it agrees with the normal just
// inside; at such a point without pole flags the side is the one whose
// partial vanishes, at the end nearer the point.  1 done;
// 0 for orders of 4 or more, or when no normal forms (out then holds the
// base's partials).
int kv_srf_off_eval(double u, double v, int nu, int nv, KV_SURFACE* srf, double** out);
// Box: mode 0 the base's box widened by |d| when the domains agree within
// 1e-10; mode 1 the control box of the base's patch at the middle of srf's
// current span, widened by |d|, when the span corners agree within 1e-10;
// otherwise the sampled box (kv_srf_prc_box_default).  Other modes: 0, no
// box.  1 when srf is not procedural.
int kv_srf_off_box(KV_SURFACE* srf, int mode, KV_BOX* box);
// Releases the record's data (the base stays).
void kv_srf_off_free(KV_SRF_PRC** record);
