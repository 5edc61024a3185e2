// kv_pt_misc.h: the best-fit plane of a point cloud.
#pragma once

// Plane through the centroid of the n three-dimensional points pts[i] whose
// normal is the principal axis of least spread.  Returns the root-mean-
// square distance of the points from it; *flag 1 when the cloud is nearly
// a line (middle spread squared at most smallest times largest), else 0.
// No points, or principal axes that fail: 0 with *flag -1 and centroid and
// normal untouched.
double kv_pts_fit_plane(int n, const double* const* pts, double* centroid, double* normal,
                        int* flag);
