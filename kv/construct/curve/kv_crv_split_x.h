// kv_crv_split_x.h: a curve cut into parts at every point where another
// object (curve, trimmed edge, curve list, surface, face or shell) meets
// it, and every curve of a curve list cut likewise.
#pragma once

#include "kv/object/kv_types.h"

// *list (null first) a new KV_LIST owning the parts in curve order: the
// domain ends and the parameters of the intersection points, sorted, and
// the portion between each consecutive pair (a pair of equal parameters
// gives none; in check mode a part that fails its check is dropped).  0;
// -1 no list; -2 a null object; -3 crv not a spline or a curve; -4 a
// cutter of another class; -5 no intersection, the intersection failed, a
// part could not be cut or the heap failed.  A curve-list cutter: the points of all its members
// together.
int kv_crv_split_at_x(KV_OB* crv, KV_OB* obj, KV_LIST** list);

// *list (null first) a new KV_LIST of the parts of every curve of crvs (a
// KV_CRVS_LIST) in order; a curve the object does not meet enters whole,
// as a copy, a curve whose cut failed otherwise gives nothing.  0; -1 no
// list; -2 a null object; -3 crvs not a KV_CRVS_LIST; -5 the heap failed.
int kv_crvs_split_at_x(KV_OB* crvs, KV_OB* other, KV_LIST** list);
