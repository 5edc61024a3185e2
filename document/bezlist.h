// bezlist.h - Bezier spans and the per-node lists of them that the
// viewports flatten into screen segments.
//
// A BEZIER is one span over [0, 1]: order control points of dim + is_rat
// doubles each; a rational point holds the weighted coordinates followed by
// the weight.  The spans of the display lists are always dim 3, is_rat 1.
#pragma once

struct BEZIER {
    int dim;
    int is_rat;
    int order;
    double* cv;
};

// The spans of one display node: num in use of max; the list owns its spans
// and their control points.
struct BEZLIST {
    BEZIER* bez;
    int num;
    int max;
};

// The point of a display span at t in [0, 1]: 1 on success, 0 when the
// span cannot be evaluated there.
int EvalBezierPoint(const BEZIER* bez, double t, double* point);
