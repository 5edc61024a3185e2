// gi_patch.h - the patch fitting engine: one B-spline surface through
// picked curves and trimmed edges, sampled in proportion to their lengths
// and fitted by the kernel's least squares over a flat bicubic start
// surface; the settings its commands share; the closed loop of the picks.
#pragma once

#include "kv/object/kv_types.h"

// The fitting settings of the run (never saved).
struct PATCH_SETTINGS {
    int total_points;      // samples taken along the picks
    int spans_u, spans_v;  // of the fitted surface
    int show_points;       // show every sample after sampling
    int auto_trim;         // patch trims its result with the loop of its picks
    double point_weight;
    double normal_weight;
    double tension;   // bending
    double rigidity;  // third derivatives
    double antitwist;
    int exact_points;   // edge end samples interpolated
    int exact_normals;  // edge end normals interpolated
};
extern PATCH_SETTINGS PatchSettings;

// Fits a surface through the objects (curves and trimmed edges; others
// contribute nothing).  *srf on entry: a starting surface that places the
// samples' parameters by closest points (only read), or null for the
// projection onto the samples' best-fit plane.  On any fitter result *srf
// holds the new surface (the caller's).  0; -1 the sample arrays or the
// start surface could not be made (*srf unchanged); else the fitter's
// negative code.  A fit normal keeps its own sample's parameters, also
// when only one of the exact switches is on.
int GI_FitPatch(KV_SURFACE** srf, int n, KV_OB** obs);

// The objects that chain into one closed loop, in pick order (ends meet
// within the coarse tolerance in every coordinate).  An object meeting
// neither end of the chain is left out; later ones still join.  0 with a
// new list (not owning its members), -1 and null when they never close.
int GI_PatchTrimLoop(int n, KV_OB** obs, KV_LIST** out);

// Makes an untrimmed face of *srf (taken over: *srf becomes null) and cuts
// it with the loop.  The result is kv_split_face's: on 0 *face receives the
// first region with a single boundary (the one the loop encloses) or, when
// no region has one, the untrimmed face; on a failed cut *face is null and
// the face discarded.  -1 also when no face can be made (*srf then stays
// the caller's).
int GI_TrimSurfaceByLoop(KV_SURFACE** srf, KV_LIST* loop, KV_FACE** face);

// A frame in the least-squares plane eq (a, b, c, d) of a point set: Q the
// set's centroid moved onto the plane along the normal's largest component,
// V1 = n x D and V2 = V1 x n for the unit normal n.
struct GI_PLANE_FRAME {
    double Q[3], V1[3], V2[3];
};
void GI_PatchPlaneFrame(const double eq[4], const double centroid[3], const double D[3],
                        GI_PLANE_FRAME* f);

// (u, v) of n points: closest on srf, or ((P - Q).V2, (P - Q).V1) on the
// frame when srf is null.
void GI_PatchParams(KV_SURFACE* srf, const GI_PLANE_FRAME& f, int n, const double* pts, double* uv);

// The box of n (u, v) pairs, widened a tenth of its size each side.
void GI_PatchParamBox(int n, const double* uv, double lo[2], double hi[2]);
