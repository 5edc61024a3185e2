// kv_xss_drive.h: the pieces of the two surface-surface intersection
// drivers around the marching stages: the working records of one run, the
// move of a working header's results into a 3-D result header, reference
// points where the surfaces touch at their boundaries, and the fitting of
// traced point segments into curve segments.
#pragma once

#include <cstdint>

#include "kv/intersect/ssi/kv_ssi_types.h"
#include "kv/object/kv_types.h"

// work: srfA, srfB, eps and d's ftol, every other field null.  hdr (a plain
// record, not a kernel object): srfA, srfB, eps, ftol and three empty
// rings.
void kv_ssi_setup(KV_XSS_3D_HEADER* d, double eps, KV_SSI_WORK* work, KV_XSS_HEADER* hdr);

// Each cseg's 3-D curve (a deep copy when copy is 1, else the curve itself,
// the cseg's pointer then cleared) to the end of d's x_crvs_ov when one of
// its four side codes is +10 or -10, else of x_crvs (a missing list made).
// When h has refpts, d's x_pts is replaced by a new list of their Va in ring
// order.  0, or -1 when the heap fails: d and h are then as they were.
int kv_xss_to_3d_header(KV_XSS_3D_HEADER* d, KV_XSS_HEADER* h, int copy);

// Reference points where the surfaces touch at their boundaries: from the
// boundary points of every leaf pair with a patch on an open side of its
// surface, those at a corner whose side (or corner's sides) lies on that
// surface's open boundary (by a pole, on a side next to it running in an
// open direction), closer than h's eps and farther than eps from every
// trace point of h's psegs, where the normals are not parallel (|nA . nB|
// below 0.999).  A refpt of h within eps (midpoints) is overwritten when
// its dist is larger, else a new one appended.  Nothing when both surfaces
// are closed in both directions.  0, or -1 when the heap fails (the points
// made so far stay).
int kv_xss_bnd_refpts(KV_XSS_HEADER* h, KV_SSI_WORK* work);

// The fitting of the working-header route: the coincident-region pass runs
// again (its segments after the traced ones); every traced pseg that does
// not run along another pseg (itself and psegs already dropped not
// counting) is fitted by kv_xss_fit_pseg and, when that gives a curve,
// becomes a cseg with V_id and tan of its first and last trace point and
// its four side codes.  Positive formu and formv of both surfaces are 0
// during the fit and restored on every way out.  The vertex counter is not
// used.  Returns *status.
int kv_xss_fit_psegs(KV_SSI_WORK* work, KV_XSS_HEADER* hdr, int32_t* counter, int* status);

// Fits one pseg run by run (consecutive points with one owner pair; runs of
// one point skipped) on the two leaves' patch records, first on the whole
// surfaces, then on the patches' Bezier forms; the parts are appended and
// each curve's form, box and member splines are settled.  1 with the three
// curves; 0 with them null (a lone point, a failed run, a missing leaf, a
// heap failure, or *status -1 when the progress tick asks to stop).
int kv_xss_fit_pseg(KV_SSI_WORK* work, KV_XSS_HEADER* hdr, KV_XSS_PSEG* pseg, KV_CURVE** crv,
                    KV_CURVE** pcrvA, KV_CURVE** pcrvB, int* status);

// 1 when the traced pseg q runs along the side line of p (p's first trace
// point on a side of A, else of B): q's ends have parallel or opposite
// normals (cosine of 1 degree) and that surface's point on the side line at
// q's free coordinate within 2 ftol of q's point on srfB; q's interior
// points have that surface's points at 1/4, 1/2 and 3/4 from the side line
// to them within 2 ftol of the other surface.  0 otherwise.
int kv_xss_pseg_on_pseg(KV_XSS_PSEG* q, KV_XSS_PSEG* p, KV_XSS_HEADER* hdr);
