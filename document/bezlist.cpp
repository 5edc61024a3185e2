// bezlist.cpp - evaluation of the display spans.
#include "document/bezlist.h"

#include "gk/bez_ev.h"

int EvalBezierPoint(const BEZIER* bez, double t, double* point)
{
    if (!bez || !bez->cv || !point) return 0;
    GK_BEZIER b = {bez->dim, bez->is_rat, bez->order, bez->cv};
    return GK_EvBezierPoint(&b, t, point) == 0;
}
