// transfrm.h - the 4x4 transform GK_XFORM: built, combined, inverted,
// tested and applied to points, vectors, point arrays, the CVs of curves
// and surfaces and the placements of the primitive records.
//
// A transform acts on column vectors (x, y, z, 1); the translation is
// column 3; row 3 is the weight row, (0, 0, 0, 1) from every constructor
// here; A*B applies B first.  Results: 0, GK_ILLEGAL_INPUT after a failed
// argument check (reported), -1 for the geometric failures named, and 1
// from the appliers for a zero transform.  Constructors that fail a check
// after the output was found valid leave the identity in it.
#pragma once

#include "gk/gk_types.h"

void GK_IdentityXform(GK_XFORM xform);
// Exactly the identity (either sign of zero off the diagonal).
int GK_IsIdentityXform(const GK_XFORM xform);
// All sixteen elements +0.0 or -0.0.
int GK_IsZeroXform(const GK_XFORM xform);
// Product = A B (Product may be A or B).
void GK_MultiplyXform(const GK_XFORM A, const GK_XFORM B, GK_XFORM Product);
// Inverse may be M.  0, or -1 (reported) for a singular matrix; the output
// is written only on success.
int GK_InvertXform(const GK_XFORM M, GK_XFORM Inverse);
// Nine doubles row by row; Inverse3 may be M3.
int GK_Invert3x3Matrix(const double* M3, double* Inverse3);

int GK_GetTranslationXform(const double* Delta, GK_XFORM xform);
// Uniform scale about center (null: the origin).
int GK_GetScaleXform(double scale, const double* center, GK_XFORM xform);
// s0, s1, s2 along the orthonormal axes (null: the coordinate axes).
int GK_GetNonUniformScaleXform(double s0, const double* axis0, double s1, const double* axis1,
                               double s2, const double* axis2, const double* center,
                               GK_XFORM xform);
// Counter-clockwise about the unit axis (null: z) through center (null: no
// translation), by the angle of the given sine and cosine.
int GK_GetRotationXform(const double* axis, const double* center, double sin, double cos,
                        GK_XFORM xform);
// The rotation about the origin taking unit vector UnitV0 to UnitV1.
int GK_GetVectorToVectorXform(const double* UnitV0, const double* UnitV1, GK_XFORM xform);
// Orthogonal projection onto the plane through point (null: origin) with
// unit normal (null: z).
int GK_GetPlaneProjectionXform(const double* point, const double* normal, GK_XFORM xform);
// Projection along Vector (null: z) onto the plane {a, b, c, d}; -1 when
// Vector is zero or parallel to the plane.
int GK_GetSkewProjectionXform(const double* PlaneEqn, const double* Vector, GK_XFORM xform);
// The similarity carrying segment A0-A1 onto B0-B1 (translation of the
// midpoint, uniform scale, rotation), each part left out within tolerance.
// -1 when exactly one segment is degenerate.
int GK_GetSegmentToSegmentXform(const double* A0, const double* A1, const double* B0,
                                const double* B1, double tolerance, GK_XFORM xform);

// (X, Y, Z, W) = M (x, y, z, 1); pPoint1 = (X, Y, Z)/W.  -1 for W == 0
// (the undivided coordinates are written).  pPoint1 may be pPoint0.
int GK_Xform3DPoint(const GK_XFORM xform, const double* pPoint0, double* pPoint1);
// pPoint1 = M pPoint0 for a homogeneous point of four doubles.
int GK_Xform4DPoint(const GK_XFORM xform, const double* pPoint0, double* pPoint1);
// The upper-left 3x3 block applied; -1 (output still written) when the
// weight row gives the vector a non-zero weight.
int GK_Xform3DVector(const GK_XFORM xform, const double* pVector0, double* pVector1);
// count points of dim 1 to 3 (homogeneous when is_rat) read with stride0,
// written with stride1; in place with equal arrays and strides.  -1 at a
// non-rational point of zero weight (the points before it are written).
int GK_XformPoints(const GK_XFORM xform, int dim, int is_rat, int count, int stride0,
                   const double* pPoint0, int stride1, double* pPoint1);
// Adds Delta to count packed points (the weight multiplies it).
int GK_TranslatePoints(const double* Delta, int dim, int is_rat, int count, double* Points);
// The CVs of a curve or surface in place; the identity returns 0 and a zero
// transform 1, both leaving the CVs alone.
int GK_XformNurb(const GK_XFORM xform, GK_NURB* pNurb);
int GK_XformNurbSrf(const GK_XFORM xform, GK_NURBSRF* pNurbSrf);
// placement := xform placement; the identity returns 0, a zero transform
// (or a zero placement, which means world coordinates) 1, untouched.
int GK_XformBlock(const GK_XFORM xform, GK_Block* pBlock);
int GK_XformWedge(const GK_XFORM xform, GK_Wedge* pWedge);
int GK_XformSphere(const GK_XFORM xform, GK_Sphere* pSphere);
int GK_XformTorus(const GK_XFORM xform, GK_Torus* pTorus);
int GK_XformFrustrum(const GK_XFORM xform, GK_Frustrum* pFrustrum);
int GK_XformSlab(const GK_XFORM xform, GK_Slab* pSlab);
