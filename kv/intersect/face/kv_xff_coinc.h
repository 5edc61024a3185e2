// kv_xff_coinc.h: face-pair pieces along the faces' boundaries.  Where one
// face's boundary lies in the other face (the surfaces coincide there, or
// an edge lies on the other surface), the segment set holds a leaving
// segment (stype < 0) and, further along the same boundary edge, an
// arriving one (stype > 0) tied to that edge (contA/teA or contB/teB).
// Each such stretch becomes one entry pair in step: A's trimmed edge holds
// the 3-D curve (the stretch of a boundary edge), B's is its twin; both
// carry gcon 2, lhs 3 and rhs 0.  Faces on coincident surfaces are
// answered by these stretches alone.
#pragma once

#include "kv/intersect/face/kv_xff_types.h"

// The coincident-surface answer: the rings set empty; 0 (not handled)
// unless the two surfaces coincide within the distance tolerance; with no
// segments 1 and nothing made; else one entry pair appended per leaving
// segment that has a partner and whose stretch could be built, 1.  *status
// 2 when the heap failed (pairs made before stay in the rings).
int kv_xff_coincident(KV_FPSEG_SET* set, double ftol, KV_TEDL** ringA, KV_TEDL** ringB,
                      int* status);

// The stretch pieces a handler or the marching left out: for each leaving
// segment with a partner whose stretch no entry covers yet, the entry pair
// built, tied to the segments and oriented (alone), then appended.  The
// number appended; a set status stops the walk (*status 2 for the heap).
int kv_xff_bnd_overlaps(KV_FPSEG_SET* set, double ftol, KV_TEDL** ringA, KV_TEDL** ringB,
                        int* status);

// The arriving segment nearest further along the boundary edge seg is tied
// to: on A's edge (contA, teA, with a 3-D curve there or on its twin) the
// direction is +1 when teA's revedge equals face A's flipnorm; else on B's
// edge (contB, teB) it follows the faces' normals when they are not
// perpendicular (against B's edge when its revedge equals face B's
// flipnorm, turned once more for opposed normals), else seg's tan.  seg's
// tan becomes the edge's unit tangent in that direction (left as it was
// in the last case).  Of the arriving segments tied to the same edge, the
// one whose parameter is the nearest beyond seg's by more than the
// parameter tolerance (kv_tol_rel); null when none.
KV_TE_SEG* kv_te_seg_partner(KV_TE_SEG* seg, KV_FPSEG_SET* set);

// 1 when the stretch from s to p (on their common A edge, else B edge) is
// already covered: the edge's point at 0.63 s's parameter + 0.37 p's lies
// within ftol of the 3-D curve of an entry of the rings (A's, else B's
// twin).  0 for segments without a common edge.
int kv_xff_stretch_covered(const KV_TE_SEG* s, const KV_TE_SEG* p, KV_TEDL* ringA,
                           KV_TEDL* ringB, double ftol);

// The entry pair of the stretch from s to p as rings of one in *a and *b.
// The 3-D curve is the part of B's edge (when both sides have the stretch
// and teB's e_tol is at most teA's, or only B has it), else of A's edge,
// its ends moved onto s's and p's points; the p-curve of the side whose
// edge was used is the edge's own p-curve part, the other side's the 3-D
// curve pulled back onto its face (refused when it does not come out as
// one connected curve over the same domain).  p-curves end at the
// segments' (u, v), all three curves over one domain.  1 made; 0 nothing
// (no common edge, no 3-D curve, a failed pull-back); 0 with *status 2
// when the heap failed (nothing left).
int kv_xff_bnd_pair(const KV_TE_SEG* s, const KV_TE_SEG* p, KV_FPSEG_SET* set, double ftol,
                    KV_TEDL** a, KV_TEDL** b, int* status);
