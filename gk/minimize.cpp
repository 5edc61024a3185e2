// minimize.cpp - bracketing and Brent's method with derivatives.
//
// Brent's method keeps the minimum bracketed in (a, b) and tries secant
// steps on the derivative from the two previous points; a step that does
// not go downhill inside the bracket, or does not shrink fast enough, is
// replaced by bisection towards the downhill side.
#include "gk/minimize.h"

#include "gk/minimize_impl.h"

int GK_NRdbrent(GK_EVALUATOR evaluator, void* context, double ax, double bx, double cx, double tol,
                double zeps, int max_it, double* t_addr)
{
    return gk_min::nr_dbrent([evaluator, context](double t, double* f, double* df) { return evaluator(context, t, f, df); },
                             ax, bx, cx, tol, zeps, max_it, t_addr);
}

int GK_BracketMinimum(GK_EVALUATOR evaluator, void* context, int count, double* lo, double* mid,
                      double* hi)
{
    return gk_min::bracket_minimum(
        [evaluator, context](double t, double* f, double* df) { return evaluator(context, t, f, df); }, count, lo,
        mid, hi);
}
