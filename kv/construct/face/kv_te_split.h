// kv_te_split.h: the parameters of a trimmed edge's curves at a point near
// it, and the split of a trimmed edge together with its twin.
#pragma once

#include "kv/object/kv_types.h"

// t_edge: the parameter of the 3-D curve's point nearest point (global
// search); t_own and t_twin (either may be null) from kv_te_pedge_param.
// 0, or -1 when the edge has no 3-D curve (its own or its twin's), the
// search fails or kv_te_pedge_param does.
int kv_te_closest_params(KV_TEDGE* te, const double* point, double* t_edge, double* t_own,
                         double* t_twin);

// Splits te at t_edge on the 3-D curve, t_own on its p-curve and t_twin on
// the twin's p-curve into two successive edges: te keeps the first part of
// its p-curve, a new edge after it takes the rest (same tolerances, flags
// and continuity); the twin is split likewise, its new edge before it when
// the two run opposite ways (revedge differs), after it otherwise, and the
// two new edges are twins.  The p-curve parts take the parameters of their
// 3-D parts (negated under revedge).  Where a part's ends miss their 3-D
// points by more than e_tol + pe_tol, that edge's tolerance widens to the
// gap (at least 1e-6).  0; -1 when a parameter is not inside its curve's
// domain by more than 1e-10, or a split or an allocation fails: then
// nothing has changed.
int kv_te_split(KV_TEDGE* te, double t_edge, double t_own, double t_twin);
