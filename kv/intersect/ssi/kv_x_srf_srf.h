// kv_x_srf_srf.h: the two entry points of the surface-surface intersection.
//
// kv_x_srf_srf fills a 3-D result header (curves, coincident-region
// boundaries, points); kv_x_srf_srf_eps leaves the marching method's traced
// segments, fitted segments and reference points in a working header.  Both
// try the cheap answers first and otherwise run the marching stages (seeds,
// boundary hits, common normals, patch sides, resolution, fitting) over one
// working record.
//
// Statuses: 0, -1 when the progress hook asks to stop (polled per patch
// pair), else the code of the stage that failed (KV_BISP_HEAP when the heap
// fails).  A failing stage ends the driver at once.
#pragma once

#include "kv/object/kv_types.h"

// Intersects h's srfA and srfB within tol: the analytic pairs, then the
// coincident region of two coplanar planar surfaces, else the marching
// method (kv_xss_march).  New curves join h's x_crvs or x_crvs_ov, whose
// curves (earlier ones included) are then broken into connected chains;
// x_pts is replaced when marching found reference points.  Nothing happens,
// *status untouched, for a null header, one surface given twice or tol < 0,
// nor when the surfaces cannot meet within tol + the distance tolerance.
// On failure (the joining's heap included) *status is set and the lists
// are as they were before the call.  region and fit: null and 1 from every
// caller.
void kv_x_srf_srf(KV_XSS_3D_HEADER* h, double tol, KV_BOX* region, int fit, int* status);

// The marching method on h's surfaces with eps: its curves and reference
// points moved into h (nothing moved after a failure).  Every temporary is
// released on every way out.
void kv_xss_march(KV_XSS_3D_HEADER* h, double eps, KV_BOX* region, int fit, int* status);

// The marching method on a working header (srfA, srfB, eps, ftol set, rings
// empty), eps used as it stands: the coincident-region pass first, whose
// fitted boundaries are the whole result when it finds any (segments held
// before do not count, and the corner points of a pass that finds none are
// dropped: the fit's own pass gives them again); otherwise the
// traced psegs, their fitted csegs and the reference points stay in the
// header, also after a failure (trace points then belong to no patch pair).
// The int argument has no effect.
void kv_x_srf_srf_eps(KV_XSS_HEADER* hdr, KV_BOX* region, int, int* status);
