// gi_sweep.h - sweep1 and sweep2: a sequence of shape curves swept along
// one rail, or between two rails, through the GK library's sweeps; the
// result becomes one kernel surface.
#pragma once

#include "gi/gi_pick.h"
#include "gk/gk_types.h"

// Handlers: 1 done, 0 cancelled or failed ("*Cancel*").
int sweep1();
int sweep2();

// Picks the shapes and rails, orients and places the shapes, asks the
// options and adds the surface: 0, the code of a cancelled pick or
// question, or -1 for any other failure (also for a rail count outside
// 1..2).
int GI_SweepDriver(int rails);

// The option loop ("Sweeping options"): 0 when "cReate" is reached or one
// word is left (values written back), else the cancelled prompt's code.
// style null: no "Style" word (two rails).
int GI_SweepOptions(int shapes, double* tolerance, double* tenacity, int* style, int* blending);

// Each shape's parameter on one rail, from its start (side -1) or end
// (side +1).  On a closed rail the seam moves to the first shape (within
// tolerance) and the first parameter is the domain start; the tree is
// rebuilt when it moved and there is more than one shape.  0 or the first
// negative GK code.
int GI_SweepShapeParams(GK_NURB* rail, GK_NURB_TREE** tree, int closedness, double tolerance,
                        int side, int count, GK_NURB* const* shapes, double* params);

// What GI_SweepEdgeTangency needs: the rails that are trimmed edges, the
// tolerance of the tangency test, and how the driver changed each rail's
// parameter after converting it (its seam moved from the end seam_end by
// seam_len, then reversed), so that the callback finds the edge's point.
struct GI_SWEEPEDGE {
    KV_OB* edge[2];
    double tolerance;
    int32_t seam_moved[2];
    double seam_end[2];
    double seam_len[2];
    int32_t reversed[2];
};

// Called by the two-rail sweep for each section (rail parameters t0, t1):
// turns the section's end legs into the tangent planes of the faces whose
// naked edges are rails.  Always 0.
int GI_SweepEdgeTangency(void* edges, double t0, double t1, GK_NURB* section);

// A driver parameter of rail i mapped back onto the rail's own curve (the
// edge's 3-D curve, negated for an edge that runs against it).
double GI_SweepEdgeParam(const GI_SWEEPEDGE* edges, int i, double t);
