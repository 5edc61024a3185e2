// tracebitmap.h - the tracing underlay: a bitmap lying on a rectangle in
// the world, drawn in shading-palette greys behind a viewport's geometry
// while the view looks straight at it (otherwise its outline), and the
// commands that load, place, move, scale, calibrate and remove it.
//
// The rectangle's corners are c0 = origin, c1 = origin + width x,
// c2 = c1 + height y and c3 = origin + height y; the image's stored row 0
// runs along c0-c1 and column 0 along c0-c3.
#pragma once

#include "core/view_types.h"
#include "render/dib.h"

struct GETPOINT;

// Commands: 1 when the underlay changed (the viewport is regenerated and
// the document marked modified), 0 when cancelled or refused.
int TraceBitmap();
int EndTrace();
int MoveTrace();
int ScaleTrace();
int AdjustBitmap();

// Test hook: when n > 0, TraceBitmap's n-th allocation (1 the loaded
// picture's row table, 2 the grey bitmap, 3 its row table) fails.
extern int TraceAllocFailAt;

// Drawing, called by the viewport's regeneration and repaint.
// 0 when the interrupt test reported an interruption, else 1 (drawn or not).
int DrawTraceBitmap(VIEWPORT* vp, int (*interrupt)());
// Diagonals c0-c2, c1-c3 and the rectangle in value 255 into the back
// buffer, when there is an underlay and the last regeneration did not draw it.
void DrawTraceOutline(VIEWPORT* vp);
// The repaint without regeneration: the bitmap stretched again from the
// stored target and source (mirrored in y while the y factor is negative),
// or the outline when it was not drawn.
void RepaintTraceBitmap(VIEWPORT* vp);
// 1 when the underlay faces the view within about 8 degrees and shows
// upright, unmirrored and with edges within one pixel of the axes.
int TraceFacesView(const VIEWPORT* vp);

// Placement.
// The two-corner input: 1 with the frame and the viewport of the first
// corner, 0 when cancelled.
int PickTraceRectangle(TRACEPLACE* frame, VIEWPORT** vp, const DIB* bitmap);
// Width and height of a frame whose origin and axes are set, from the
// opposite corner and the bitmap's aspect; 0 when the point cannot serve
// (on the origin, off the plane, or less than 1e-6 along x).
int TraceRectFromCorner(TRACEPLACE* frame, const DIB* bitmap, const double* point);
// "corner1".."corner4" (any case) give c0..c3 of the viewport's underlay.
int TraceCornerByName(const VIEWPORT* vp, const char* word, double* out);
// |second - origin| / |first - origin| when both are at least 1e-6; else
// factor 0 and result 0.
int TraceScaleFactor(const double* origin, const double* first, const double* second,
                     double* factor);
// The four corners c0..c3.
void TraceCorners(const TRACEPLACE* place, double out[4][3]);
