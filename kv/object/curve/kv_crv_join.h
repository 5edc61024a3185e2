// kv_crv_join.h: building curves from splines, appending and joining
// curves, joining and merging members, splitting curves at parameters and
// at kinks, and breaking a curve into its connected pieces.
#pragma once

#include "kv/object/kv_types.h"

// A new curve of bs's dimension holding bs (or bs's whole ring), its form
// decided; null for null.
KV_CURVE* kv_crv_from_bs(KV_SPLINE* bs);
// Moves all members of b to the end of a (chained when a is connected); b
// is left empty; a's form decided again.  Returns a; a copy of b when a is
// null; a unchanged when b is null or the dimensions differ.
KV_CURVE* kv_crv_append(KV_CURVE* a, KV_CURVE* b);
// Joins two curves whose ends meet (a's end to b's start, a's end to b's
// end, a's start to b's end, a's start to b's start, in that order; b is
// reversed where needed).  The joined curve, both pointers cleared and the
// absorbed curve freed; null (nothing changed) when the dimensions differ or
// no ends meet.
KV_CURVE* kv_crv_join_ends(KV_CURVE** a, KV_CURVE** b);

// Joins each member with its successor where the splines allow it
// (kv_bs_try_join), then chains the parameters from t.  form: the remaining
// spline's when one is left; -1 when a pair did not meet or a join closed a
// spline among several; else 0.
void kv_crv_join_bs(double t, KV_CURVE* crv);
// Merges neighbours that meet tangent-continuously into one spline (raising
// degrees and rational kinds to agree); bs0 then becomes the member with the
// smallest start knot of a connected curve.
void kv_crv_merge_bs(KV_CURVE* crv);
// Splits members at interior knots where they are not tangent-continuous;
// the number of splits, or -1 when a cut failed (the curve then keeps the
// splits made so far and that member's kink).
int kv_crv_split_kinks(KV_CURVE* crv);
// One new spline equal to the whole curve (degrees raised, rational kinds
// made to agree, members joined); null for a null or empty curve, or when
// the members do not all join.  crv is untouched.
KV_SPLINE* kv_crv_to_bs(KV_CURVE* crv);

// Breaks the curve into connected curves appended to *list (made when
// null): one copy when it is connected (the curve itself stays), else
// chains of members whose ends meet within kv_sqrt_eps, the
// members moving into them and the curve left empty; each chain is joined
// (flag set) or chained from t.  The list, or null.
KV_CRVS_LIST* kv_crv_to_crvl(double t, KV_CURVE* crv, int flag, KV_CRVS_LIST** list);
// A new curve (form -1, then decided) taking over the members of every
// curve of the list in order; the list is emptied.  Null for a null or
// empty list.
KV_CURVE* kv_crvl_to_crv(KV_CRVS_LIST* list);

// A new curve holding the members before t (the member holding t split),
// while crv keeps the rest; null when t is at the start, crv itself at the
// end.  Null too when the heap fails, crv keeping all its members (a caller
// tells this from a cut at the start by t).
KV_CURVE* kv_crv_split(KV_CURVE* crv, double t);
// A new curve for [t0, t1], both clamped into the domain; null when the
// interval is empty or the heap fails.
KV_CURVE* kv_crv_sub(KV_CURVE* crv, double t0, double t1);
// kv_crv_sub cutting *crv itself rather than a copy, for a caller done with
// it: *crv is consumed (returned as the part, or freed) and set null.
KV_CURVE* kv_crv_sub_own(KV_CURVE** crv, double t0, double t1);
