// kv_tedl_cos.h: curves lying on faces turned into KV_TEDL rings, one
// record per stretch inside the face: a curve given in 3-D, in the
// parameter plane or both, an intersection curve on its two faces at once,
// and the boundary edges of one face that lie on another face's surface.
// Also the kink search and kink splitting of the curves a face is cut
// along.
//
// A record's te is a free trimmed edge (no owner, no twin, gcon -1) with
// the stretch's 3-D curve and p-curve over the p-curve's parameters; ote0 /
// ote1 are the crossed boundary edges (null at a free end, whose edge and
// twin parameters are KV_COS_NONE).
#pragma once

#include "kv/intersect/ssi/kv_cos_pts.h"
#include "kv/object/kv_types.h"

// The stretches of a curve on the face: pcrv (2-D) and / or crv3d, both
// copied (the caller's stay the caller's).  keep 1 uses the 3-D curve as
// given for the stretches; 0 lets it be rebuilt from the p-curve.  Null
// with *failed 1 without a face or without both curves; *failed 1 also
// when a stretch was dropped (the others are made).
KV_TEDL* kv_bld_tedl_crv_on_srf(KV_FACE* face, KV_CURVE* pcrv, KV_CURVE* crv3d, double tol,
                                int keep, int* failed);
// A curve found on the face's own surface (a section, horizon or
// reflection line), both curves given and kept: as kv_bld_tedl_crv_on_srf,
// except that a stretch running along one of the face's seams (an edge
// whose twin bounds the same face) is inside, the face going on across it.
KV_TEDL* kv_bld_tedl_zero_crv(KV_FACE* face, KV_CURVE* pcrv, KV_CURVE* crv3d, double tol,
                              int* failed);
// Both curves known (taken over, freed here): the sample ring, then its
// inside stretches.
KV_TEDL* kv_bld_tedl_crv_pcrv(KV_FACE* face, KV_CURVE* pcrv, double tol, KV_CURVE* crv3d,
                              int keep, int* failed);
// The sample ring of the curve on the face: the crossings with every edge
// of every loop, the curve's start and end, spans coded inside / outside.
// Null when the heap fails.
KV_COS_PT* kv_cos_bld_face(KV_FACE* face, KV_CURVE* pcrv, KV_CURVE* crv3d, double tol, int keep);
// One record per inside span of *samples.  Consumes the samples and both
// curves (pointers cleared).
KV_TEDL* kv_tedl_from_cos(KV_COS_PT** samples, KV_FACE* face, KV_CURVE** pcrv, KV_CURVE** crv3d,
                          double tol, int keep, int* failed);

// The rings of an intersection curve on face A and face B, each cut at
// both faces' boundary crossings; the curves stay the caller's.  Returns
// ring B (also in *ringB).
KV_TEDL* kv_bld_tedl_xcrv_2srf(KV_FACE* faceA, KV_FACE* faceB, KV_CURVE* crv3d, KV_CURVE* pcrvA,
                               KV_CURVE* pcrvB, double tol, KV_TEDL** ringA, KV_TEDL** ringB,
                               int* failed);
// Reconciles the two sample rings of one curve: merged codes on A, then
// the samples each ring lacks copied in.  Nothing unless both exist.
void kv_cos_pair_codes(KV_COS_PT* A, KV_COS_PT* B, KV_CURVE* pcrvA, KV_CURVE* pcrvB,
                       KV_CURVE* crv3d, double tol);
// A's span codes combined with B's as 2a + b (-1 when either is -1); B's
// samples missing from A are copied in; A's samples with a partner in B,
// and the copies, are marked.
void kv_cos_merge_codes(KV_COS_PT* A, KV_COS_PT* B, KV_CURVE* pcrvA, KV_CURVE* crv3d, double tol);
// A's unmarked samples copied into B; both rings' codes turned back into
// inside (1) / outside.
void kv_cos_fill_codes(KV_COS_PT* A, KV_COS_PT* B, KV_CURVE* pcrvB, KV_CURVE* crv3d);
// A free sample on face at r's 3-D point, with r's codes and no edge.
// Null when the heap fails.
KV_COS_PT* kv_cos_copy_pt(KV_COS_PT* r, KV_CURVE* pcrv, KV_CURVE* crv3d, KV_FACE* face);

// The ring on face A of the stretches of face B's boundary edges lying on
// A's surface.  *failed 1 when a stretch search failed or a ring failed.
KV_TEDL* kv_bld_tedl_bnd_on_srf(KV_FACE* faceA, KV_FACE* faceB, double tol, int* failed);
// The stretches of curve (a spline or curve, 3-D) lying on srf, longer
// than tol: the 3-D pieces into *list3d, their p-curves into *list2d (made
// here).  The count; 0 none; -1 a null input; -2 the intersection failed.
int kv_crv_srf_overlaps(KV_OB* curve, KV_SURFACE* srf, double tol, KV_CRVS_LIST** list3d,
                        KV_CRVS_LIST** list2d);

// 1 when the curve's tangents from the left and from the right at t are
// at most 5 degrees apart (srf given: a 2-D curve's tangents mapped
// through the surface partials), a mapped tangent too short to point
// anywhere counting as smooth; 0 at a kink or when an evaluation failed.
int kv_crv_smooth_at(KV_CURVE* crv, KV_SURFACE* srf, double t);
// The first distinct interior knot or member joint of crv in (t0, t1)
// where it is not smooth: 1 with *t, else 0 with *t = t1; -1 when the
// heap failed (the search is incomplete).
int kv_cut_find_kink(KV_CURVE* crv, KV_SURFACE* srf, double t0, double t1, double* t);
// Splits the 2-D curve at the parameter of the kink at t: with crv3d that
// point's projection onto srf, onto pcrv; else t itself.  The first part
// (pcrv keeps the rest), or null with *failed 1.
KV_CURVE* kv_pcrv_split_at(KV_CURVE* pcrv, KV_SURFACE* srf, KV_CURVE* crv3d, double t,
                           int* failed);
// The records of the curves on the face, split at every kink first and
// built piece by piece in curve order onto *ring; stops at the first
// failure (*failed 1).  The curves stay the caller's; pcrv is cut down to
// two coordinates when it has more.
void kv_tedl_from_crvs(KV_FACE* face, KV_CURVE* pcrv, KV_CURVE* crv3d, double tol, int pull,
                       KV_TEDL** ring, int* failed);
