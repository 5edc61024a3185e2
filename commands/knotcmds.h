// knotcmds.h - knots added to curves (InsertKnot) and to faces
// (InsertKnotSrf, optionally mirrored about the middle of the domain),
// and a face's control rows shown and picked (SelSrfPoints).  The shape
// never changes; the new knots give control-point editing and the
// deformations more points to work with.
#pragma once

int InsertKnotCommand();
int InsertKnotSrfCommand();
int SelSrfPointsCommand();

struct KV_FACE;
// InsertKnotSrf's result for the face of a document object (the face, or a
// face of a shell) picked at (u, v): a copy with the knots of the settings,
// added in place of the object with all its properties.  1 when done; 0
// leaves the document as it was.
int InsertKnotsAtFacePoint(KV_FACE* face, int direction, int symmetric, double u, double v);

// The remembered settings: InsertKnotSrf's direction (0 U, 1 V, 2 Both)
// and symmetric flag, SelSrfPoints' direction.
extern int InsertKnotSrfDirection;
extern int InsertKnotSrfSymmetric;
extern int SelSrfPointsDirection;

// The control point index whose B-spline basis function (the record's
// order, cv_count knots of order + cv_count - 2) is largest at t; the first
// on a tie.  -1 for a record it cannot read.
int LargestBasisIndex(int order, int cv_count, const double* knot, double t);
