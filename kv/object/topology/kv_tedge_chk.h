// kv_tedge_chk.h: the check and compare of trimmed edges and the interior
// agreement test between a trimmed edge's 3-D curve and its pedge.
#pragma once

#include "kv/object/kv_types.h"

extern const KV_MESSAGES kv_tedge_messages;
int kv_te_check_slot(KV_OB* ob);
int kv_te_compare_slot(KV_OB* a, KV_OB* b);

// While one lives on this thread, an edge's check asks each 3-D curve's own
// tests (its check, dimension, tangent continuity) once and reuses the
// verdict: both edges of a twin pair share the curve.  Only for a check that
// changes no curve meanwhile (a shell's).  Scopes nest; the outermost one
// owns the memo.
class KV_TE_CHECK_SCOPE {
public:
    KV_TE_CHECK_SCOPE();
    ~KV_TE_CHECK_SCOPE();
    KV_TE_CHECK_SCOPE(const KV_TE_CHECK_SCOPE&) = delete;
    KV_TE_CHECK_SCOPE& operator=(const KV_TE_CHECK_SCOPE&) = delete;

private:
    bool owner_;
};

// Agreement of the 3-D curve with the surface along the pedge at a quarter,
// a half and three quarters of the pedge's domain: 0 agree (also for an edge
// without a 3-D curve); 1 a point lies off by more than e_tol + pe_tol; 3 the
// same with both tolerances 0 (kv_tol_dist used) and the points not equal
// relative to size either; 2 the curve's parameters do not run the way
// revedge says (overrides 1 and 3); -1 missing pedge, boundary, face or
// surface; -2 pedge, -3 surface, -4 closest-point, -5 curve evaluation failed.
int kv_te_agree(KV_TEDGE* te);
