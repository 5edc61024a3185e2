// gi_ffc.h - ffc: a face bounded by one to four picked curves or trimmed
// edges.
#pragma once

#include "kv/object/kv_types.h"

// One closed curve: a planar face, with closed planar holes picked after
// it; two or four: the surface spanned between them; three: a planar face
// of coplanar curves, else a patch fitted through them and trimmed.  1 when
// a face was added (its inputs then deleted as the setting says); 0
// cancelled or failed, the picks kept.
int ffc();

// The boundary of three picks is complete: the first two chain (an end of
// the second meets an end of the first) and the chain's free ends meet the
// third's two ends.  Points meet within distance tol.
bool GI_FfcThreeClose(KV_OB* a, KV_OB* b, KV_OB* c, double tol);

// The region of a three-curve patch: srf cut by the picks, the first
// region with a single boundary (else the first region); the untrimmed
// surface when the cut fails (*cut then 0).  srf is never taken over.
// Null when nothing can be made.
KV_OB* GI_FfcTrimPatch(KV_SURFACE* srf, int n, KV_OB** picks, int* cut);
