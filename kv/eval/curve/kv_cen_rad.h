// kv_cen_rad.h: the circle through three points and the middle control
// point of a circular arc as a rational quadratic.
#pragma once

// Centre, radius and unit normal unit((p - q) x (r - q)) of the circle
// through p, q, r (n = 2 or 3 coordinates; the centre gets n, the normal 3).
// 0; 3 when the points are collinear or coincide; 2 (1) when the second
// (first) chord's bisector cannot be made, the centre then a copy of p; 4
// when the bisectors miss each other by more than kv_tol_dist (centre and
// radius still written).
int kv_cen_rad_3pt(const double* p, const double* q, const double* r, int n, double* centre,
                   double* radius, double* normal);

// Shoulder (3 coordinates) and weight of the arc about C from P to Q (3-D):
// the meeting point of the end tangents and the mean radius over its
// distance from C (the cosine of half the arc's angle).  *status 0, or 1
// with weight 1 when the shoulder lies within kv_tol_tiny of C (reported
// through the error hook); 1 with the outputs untouched when the arc has no
// plane (a half circle, coincident ends, an end at the centre).
void kv_arc_shoulder(const double* P, const double* Q, const double* C, double* shoulder,
                     double* weight, int* status);
