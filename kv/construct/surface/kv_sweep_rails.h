// kv_sweep_rails.h: one B-spline surface carrying section curves along one
// or two rail curves.  Between each pair of consecutive sections a patch is
// laid out by the bilinearly blended (Coons) surface of the rails and the
// two sections, and its interior is fitted by least squares to the first
// section carried along the rails in moving frames, blended into the second
// by t^2 (3 - 2t).  The patches are joined in u (along the rails); v runs
// along the sections.  A missing second rail or end section is derived
// from the given curves.
//
// Curves taken in (rails and sections) are any curve-like objects; they
// are converted to one spline each and never changed.
#pragma once

#include "kv/object/kv_types.h"

// The sweep.  rail1 and rail2 may each be null (not both); count 1 to 100
// sections.  0 with the surface; 1 when a later pair failed after some
// patches were built (the partial surface is in *out: the caller frees it
// for 0 and 1); -1 no output pointer; -2 a null array, a count outside
// 1..100 or a null section; -3 no rail; otherwise the negative code of the
// first failing step (the section search: -1 no meeting point, -2 a
// tangential meeting; a pair: as kv_sweep_pair).  The u domain is
// [0, rail length] and the v domain [0, largest section length] (control
// polygon lengths) when those are positive.
int kv_sweep_rails(KV_OB* rail1, KV_OB* rail2, int count, KV_OB** sections, KV_SURFACE** out);

// One patch between two sections.  t1 and t2: the two sections' parameters
// on rail 1 and on rail 2, or null.  sec2 may be null (derived).  The patch
// runs over [0, 1] x [0, 1]; *rail_len and *sec_len (each optional) get
// the control polygon lengths of the longer rail and the longer section.
// 0 with the patch; -1 no rail or no section; -2 a section is not usable
// (also a closed rail with two sections); -3 a rail is not usable; -4 the
// rails and sections cannot be oriented or framed; -5 the blended surface
// or the fit could not be set up.
int kv_sweep_pair(KV_OB* rail1, const double* t1, KV_OB* rail2, const double* t2, KV_OB* sec1,
                  KV_OB* sec2, KV_SURFACE** out, double* rail_len, double* sec_len);

// The bilinearly blended surface of rail R1 (v = 0), end section E
// (u = 1), rail R2 (v = 1) and start section S (u = 0): the ruled surface
// between the rails plus the ruled surface between the sections minus the
// bilinear patch through the corners S(0), S(1), E(0), E(1).  The rails
// must share degree, knots and rational kind, and so must the sections;
// all on [0, 1].  Null when a step fails.
KV_SURFACE* kv_coons_srf(KV_SPLINE* R1, KV_SPLINE* E, KV_SPLINE* R2, KV_SPLINE* S);

// Orients the curves against the rail in place (ends compared within the
// fine tolerance): which 1 the first rail (section 1 turned to start at the
// rail's start, or the rail turned; section 2, when given, turned to start
// at the rail's end), 2 the second rail (turned to start at section 1's
// end; with closed 1 a rail meeting no end is left alone).  0, or -1 when
// the ends do not meet as required.
int kv_sweep_orient(int closed, int which, KV_SPLINE* rail, KV_SPLINE* s1, KV_SPLINE* s2);

// A copy of s1 turned from rail 1's start tangent to its end tangent and
// moved to rail 1's end; with r2 it is also scaled and turned so that its
// end lands on rail 2's end.  Null when a step fails.
KV_SPLINE* kv_sweep_end_section(KV_SPLINE* r1, KV_SPLINE* r2, KV_SPLINE* s1);

// The second rail of a one-rail sweep of open rail r1: r1 moved to the far
// point of s1 (its end, or its middle when closed), scaled and turned to
// end at s2's far point.  Null for sections whose ends do not fit
// `closed`, or for a rail whose ends lie within the distance tolerance.
KV_SPLINE* kv_sweep_second_rail(KV_SPLINE* r1, KV_SPLINE* s1, KV_SPLINE* s2, int closed);

// The second rail of closed rail r1 with an open section: r1 offset by
// s1's end as seen from the one-rail frame at t = 0 (direction d), fitted
// by least squares with its ends fixed.  Null on any failure.
KV_SPLINE* kv_sweep_offset_rail(KV_SPLINE* r1, const double* d, KV_SPLINE* s1);

// Cuts *rail to [min(ta, tb), max(ta, tb)] (each snapped to a knot within
// 0.01 of its span): 0, or -1 for a null rail or when a split fails (the
// rail then as it was).
int kv_sweep_cut_rail(KV_SPLINE** rail, double ta, double tb);

// The parameter on rail where section meets it (intersection within twice
// the coarse tolerance): 0 with *t; -1 no meeting point or a failed
// intersection (also for classes that give no curve), -2 the section
// touches the rail tangentially.
int kv_sweep_section_param(KV_OB* rail, KV_OB* section, double* t);

// On a rail whose ends meet (1e-6) with more than two sections, moves the
// first and last of the parameters to the ends of the domain that keep
// them in order.
void kv_sweep_fix_seam_params(KV_OB* rail, double* params, int count);

// The normal of the least-squares plane through ten points of the spline
// at t0 + i (t1 - t0) / 10: 0, or -1 when the points give no plane.
int kv_rail_plane_normal(KV_SPLINE* rail, double t0, double t1, double* normal);

// t moved to the nearer knot of its span when within 0.01 of the span's
// length; t itself otherwise (also for null).
double kv_snap_to_knot(KV_SPLINE* bs, double t);
