// kv_dist_misc.h: closest points of two lines and their intersection.
// Points have n = 2 or 3 coordinates; directions are unit vectors.
#pragma once

// The feet F0 on (P0, D0) and F1 on (P1, D1) of the shortest connection and
// its length (any output may be null).  1 when the lines are parallel (the
// feet then face each other halfway along the offset), else 0.
int kv_lines_closest(const double* P0, const double* D0, const double* P1, const double* D1,
                     double* dist, double* F0, double* F1, int n);
// The midpoint of the two feet in point; 1 when the lines are not parallel
// and the feet lie within kv_tol_dist of each other, else 0.
int kv_lines_isect(const double* P0, const double* D0, const double* P1, const double* D1,
                   double* point, int n);
