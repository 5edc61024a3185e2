// kvanalysis.h - differential properties of kernel curves and faces shown
// to the user: osculating circles, tangent and curvature agreement of two
// curve ends, direction arrows of curves, direction ticks of trimmed edges
// and normals of faces.
#pragma once

#include "core/frames.h"
#include "kv/object/kv_types.h"

struct VIEWPORT;

// The osculating circle at P (unit tangent T, curvature vector K): centre
// P + K / |K|^2, x axis along K, y axis along T, radius 1 / |K|.  0 when
// |K| < 1e-6.
int GetCurvatureCircle(const double* P, const double* T, const double* K, CIRCLEREC* circle);
// The same at parameter t of the curve: 1, or 0 when the evaluation fails
// or the curve is straight there.
int CurvatureCircleAt(KV_OB* curve, double t, CIRCLEREC* circle);
// A kernel curve holding the full circle of the record, or null.
KV_CURVE* MakeKvCircle(const CIRCLEREC* circle);

// n x n unit normals of the face over its domain (one at the domain's
// centre for n = 1), each an arrow of `size` pixels into the viewport's
// back buffer; reversed when the face is flipped and again with `reverse`.
// Points outside the face's trimming are skipped.
void DrawSrfNormals(KV_FACE* face, int n, double size, int reverse, VIEWPORT* vp);
// n ticks of `length` along a trimmed edge, pointing into its face (n = 1:
// one at three quarters of the edge's domain): 0, or -1 when the edge has
// no parameter curve or face surface.
int DrawTEdgeDirArrows(int n, double length, KV_OB* tedge, VIEWPORT* vp);
// Arrows of `size` pixels along the curve at the start, middle and end of
// every member spline; reversed with `flip`.
void DrawCurveDirArrows(KV_CURVE* curve, double size, int flip, VIEWPORT* vp);

// QCurvature: two picked curve ends compared for tangency and curvature.
int QCurvatureCommand();
// Curvature: the osculating circle at a point picked on a curve is added.
int CurvatureCommand();
// Partials and ShowDer: first partials of a face, first and second
// derivatives of a curve, previewed under the cursor; nothing is made.
int PartialsCommand();
int ShowDerCommand();
// Dir: arrows of a curve's direction or a face's or shell's normals while
// the command runs; "Flip" replaces a free curve, a free face or an open
// shell by a reversed copy.  A typed number sets the arrow size (pixels),
// kept for later runs.
int DirCommand();
extern double DirArrowSize;
