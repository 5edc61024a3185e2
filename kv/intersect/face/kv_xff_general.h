// kv_xff_general.h: the general face-face method.  The marching surface-
// surface stages run on the two faces' whole surfaces; the face pair's
// boundary segments are merged into the traces as entries (-3) and exits
// (+3), the traces are cut to the runs inside both faces, and each
// remaining trace is fitted into a pair of trimmed-edge entries in step
// (A's edge holds the 3-D curve, B's is its twin).
#pragma once

#include "kv/intersect/face/kv_xff_types.h"
#include "kv/intersect/ssi/kv_ssi_types.h"
#include "kv/object/kv_types.h"

// Both rings set empty, then filled by marching when the surfaces' boxes
// meet within ftol.  *status: a stage's code (KV_BISP_HEAP when the heap
// fails); 2 with the rings empty when a boundary point cannot be placed on
// the traces (the curves through it would be lost).  A segment whose curve
// leaves along the seam edge it is tied to is not placed: that stretch is
// a boundary piece, not a trace.  Periodic forms are restored and every temporary freed on
// every way out.
void kv_xff_general(int* vctr, KV_FPSEG_SET* set, double ftol, KV_TEDL** ringA, KV_TEDL** ringB,
                    int* status);

// The side of surface A's (side 0) or B's (1) parameter box the segment's
// curve runs along: with |du| > 0.5 the v-side it is strictly nearer (0 v
// minimum, else 2); otherwise 3 when strictly nearer the u minimum, else 1.
int kv_te_seg_box_side(int side, const KV_FPSEG_SET* set, const KV_TE_SEG* seg);

// A trace point (a ring of one, owner null) from the segment: V_idA, side
// as tan, stype as type, pt, tan, both (u, v) with their spans and
// directions; type, T and both directions negated with flips.  Null when
// the heap fails.
KV_SSI_TPT* kv_te_seg_to_tpt(const KV_TE_SEG* seg, const KV_FPSEG_SET* set, int flips);

// The first trace point of hdr's traces that N coincides with (P within the
// distance tolerance, T . T of N above 0.99999): with ends 0 one of type
// -2..2 whose sign is N's or 0; with ends 1 one of type +-3 of the opposite
// sign.  Null when none.
KV_SSI_TPT* kv_xff_find_same_pt(KV_XSS_HEADER* hdr, const KV_SSI_TPT* N, int ends);

// Where the cubic P0, P0 + d/3 T0, P1 - d/3 T1, P1 (d = |P1 - P0|) crosses
// the plane through X with normal n: the hit points (up to 3, three
// coordinates each) into hits, ascending along the cubic; their number, or
// -1 when the root finder runs out of memory.
int kv_cubic_plane_hits(const double* P0, const double* T0, const double* P1, const double* T1,
                        const double* X, const double* n, double* hits);

// Places the boundary point N (a ring of one) on the traces: onto a
// coinciding trace point (N freed), beside a coinciding end of opposite
// kind, into a step whose cubic N's normal plane cuts within max(ftol,
// chord / 10), or over the nearest trace point within max(ftol, 10
// distance tolerances) (N freed).  0 placed; -1 nothing found or the pole
// step failed (N still the caller's, unlinked), *status set only by the
// heap.
int kv_xff_merge_pt(KV_SSI_WORK* work, KV_XSS_HEADER* hdr, KV_SSI_TPT* N, double ftol, int* status);

// 1 when (u, v) on A and on B classify strictly inside both faces (codes
// above 1 at the distance tolerance), else 0.
int kv_xff_uv_in_faces(KV_FACE* fA, KV_FACE* fB, const double* uvA, const double* uvB);

// 1 when the trace lies inside both faces by its middle point (more than
// two points), or by a point of both surfaces in the middle plane of its
// two points; 0 for fewer points or a failed solve.
int kv_xff_trace_inside(const KV_FPSEG_SET* set, const KV_XSS_PSEG* q);

// From `from` to q's last point: the next entry (-3, or -2 with a non-zero
// tan inside both faces, or on a face's boundary along its surface's seam)
// and after it the next exit (+3, or +2 likewise).  1 with both set; 0 when
// none.
int kv_xff_next_inside_run(const KV_FPSEG_SET* set, const KV_XSS_PSEG* q, KV_SSI_TPT* from,
                           KV_SSI_TPT** entry, KV_SSI_TPT** exit);

// Replaces hdr's traces by their runs inside both faces (closed traces
// rotated to start at an entry; a trace without entries or exits whole
// when it lies inside).  0; -1 when the heap fails (*status set).
int kv_xff_cut_traces(const KV_FPSEG_SET* set, KV_XSS_HEADER* hdr, int* status);

// Merges the set's segments into the traces (but those whose curve leaves
// along their seam edge), cuts them, and snaps traces along a box side
// onto the side the boundary segment names.  0 done; 1 a
// trace point could not be made; 2 a point could not be placed; 3 cutting
// or a side search failed or the status is set.
int kv_xff_merge_bnd(KV_FPSEG_SET* set, KV_XSS_HEADER* hdr, KV_SSI_WORK* work, double ftol,
                     int* status);

// One run first .. last of a trace fitted on the whole surfaces, else on
// the two leaf patches holding it, into an entry pair (rings of one): A's
// edge with the 3-D curve, B's its twin; lhs/rhs 1/-1 and -1/1.  1 made;
// 0 not (nothing made; *status set by a stop or the heap).
int kv_xff_tedl_pair_fit(KV_SSI_WORK* work, double ftol, KV_SSI_TPT* first, KV_SSI_TPT* last,
                         KV_TEDL** a, KV_TEDL** b, int* status);

// Appends the pair (na, nb) to the pair (*a, *b): curves appended, the
// larger tolerances kept, twins linked, V_id1 and ff_tan1 taken; na and nb
// freed.  With *a null the new pair becomes it.  0; -1 when an append fails
// (nothing freed).
int kv_tedl_pair_merge(KV_TEDL** a, KV_TEDL** b, KV_TEDL* na, KV_TEDL* nb);

// The member splines of a's 3-D curve and of both p-curves joined and
// chained from the 3-D curve's start parameter.
void kv_tedl_pair_join_bs(KV_TEDL* a, KV_TEDL* b);

// One trace fitted run by run (consecutive points on one patch pair; runs
// of one point skipped) and merged into one entry pair.  1 with the pair;
// 0 when a run failed (everything made for it freed).
int kv_xff_tedls_from_pseg(KV_SSI_WORK* work, KV_XSS_PSEG* q, double ftol, KV_TEDL** a,
                           KV_TEDL** b, int* status);

// Every trace of hdr as an entry pair appended to the rings (periodic forms
// read as closed meanwhile and restored on every path); their number.  A
// status stops it; the pairs made so far stay.
int kv_xff_tedls_from_traces(KV_FACE* fA, KV_FACE* fB, KV_SSI_WORK* work, KV_XSS_HEADER* hdr,
                             KV_TEDL** ringA, KV_TEDL** ringB, int* status);
