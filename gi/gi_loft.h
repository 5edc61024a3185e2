// gi_loft.h - surfaces and curves through a sequence of sections: rule
// (ruled across the shapes), loft (cubic across them) and cloft (a cubic
// curve through points), all through one driver.
#pragma once

#include "gi/gi_pick.h"
#include "kv/object/kv_types.h"

// Handlers: 1 done, 0 cancelled or failed.
int rule();
int loft();
int cloft();

// mode 0 rule, 3 loft, 13 cloft: 0 done, -2 cancelled, other non-zero
// failures.
int GI_LoftDriver(int mode);

// The cubic through the picked points; shape 0 tight, 1 straight, 2 loose,
// 3 along the direction (the direction of travel at that end).  0 with a
// new spline, -1 with *out null.
int GI_LoftPointsToCurve(const GI_POINTLIST* points, int closed, double tension, int start_shape,
                         const double* start_dir, int end_shape, const double* end_dir,
                         KV_SPLINE** out);
// The surface through the picked shapes, cubic across them for mode 3 and
// ruled otherwise.  0 with a new surface, -1 with *out null.
int GI_LoftCurvesToSurface(const GI_SHAPELIST* shapes, int mode, int closed, double tension,
                           int start_shape, int end_shape, KV_SURFACE** out);
