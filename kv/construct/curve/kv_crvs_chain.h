// kv_crvs_chain.h: chaining loose curves end to end into as few curves as
// possible, and the join of two curves at a point.
#pragma once

#include "kv/object/kv_types.h"

// Chains the count curves of crvs (entries may be null) whose ends lie
// within tol: each curve's own ends within tol close it; then, entry by
// entry, the nearest pair of ends of open curves (end to start only when
// end_to_start is set) within tol is joined at their midpoint, the chain
// moving on to the later entry, and a chain whose free ends meet is closed.
// Joined curves are deleted and the survivors moved to the front in order,
// the tail set to null.  The number of curves left, or -1 when count < 1 or
// an end point cannot be evaluated (curves closed before then stay closed).
int kv_crvs_chain(int count, KV_CURVE** crvs, double tol, int end_to_start);

// Moves the end of A and the start of *B to P (their end knots clamped
// first) and appends *B's members to A, deleting *B and clearing the entry;
// when *B is A, closes A at P instead.
void kv_crv_join_at_pt(KV_CURVE* A, KV_CURVE** B, const double* P);
