// gi_flatsrf.h - flatsrf: the ruled surface between two rail curves laid
// flat in z = 0 as a strip of triangles between equally spaced stations of
// the rails; the two flattened rails and the two end rulings are added.
#pragma once

#include "gk/gk_types.h"
#include "kv/object/kv_types.h"

// Handler: 1 the profile added, 0 cancelled or failed.
int flatsrf();

// Each step answers 0, -2 for a cancelled prompt, -1 for other failures.

// Each object as one GK record in rails[i] (arrays the caller frees with
// GI_FlatsrfFree); on failure nothing is held.
int GI_FlatsrfRails(KV_OB* const* objects, GK_NURB* rails);
// Reverses a rail whose pick lies beyond half its arc length, so that
// both start at the end they were picked near.
int GI_FlatsrfOrient(GK_NURB* rails, const double (*picks)[3]);
// "Number of divisions" (>= 2), the default twice the larger of the
// rails' (order - 1) x spans.
int GI_FlatsrfDivisions(const GK_NURB* rails, int* n);
// The parameters of count stations at equal arc-length steps of each rail:
// params[0 .. count) on the first, params[count .. 2 count) on the second;
// each rail's length / (count - 1) in steps (may be null).
int GI_FlatsrfStations(const GK_NURB* rails, int count, double* params, double* steps);
// The strip laid flat station by station; the two flat rails (uniform
// cubics through the flat stations) and the end rulings are added, all or
// none.
int GI_FlatsrfUnroll(const GK_NURB* rails, int count, const double* params);
// Frees the rails' arrays.
void GI_FlatsrfFree(GK_NURB* rails);
