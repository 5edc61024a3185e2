// qraster.h - the triangles of the quick shaded display: depth-buffered,
// Gouraud-shaded fills into the back buffer of QuickShadeTarget, and their
// clipping against the near plane and the four sides of the buffer.
//
// After projection everything is integer: x in pixels stepped as 16.16,
// shades as 16.16 palette indices, depths as 16.16 whose integer part is the
// depth-buffer value (0xFFFF empty; a pixel is drawn when its depth is less
// than or equal to the stored one, so the later of two equal depths wins).
// Every edge and span step is a difference times FixedReciprocal of its
// pixel extent; a row is never divided.  Fill rules: rows from the least y
// up to but not including the greatest; in a row the columns from the
// smaller rounded x up to but not including the other.
#pragma once

#include <cstdint>

struct VIEWPORT;

// The vertex of a triangle being filled or clipped.
struct QVERTEX {
    int32_t x, y;     // pixel column and back-buffer row
    int32_t shade;    // 16.16 palette index
    int32_t depth;    // 16.16
    int32_t outcode;  // the bits of renderitems.h
    int32_t unused;   // kept 0
    double ex, ey;    // exact pixel coordinates
    double p[3];      // the world point
};

// The viewport the fills write to: set by QRenderViewport for its run.
extern VIEWPORT* QuickShadeTarget;

// Vertices inside the buffer.  A triangle of height 0 draws nothing.
void FillShadedTriangle(const QVERTEX* a, const QVERTEX* b, const QVERTEX* c);
// A convex polygon of n vertices inside the buffer, filled from its first
// top vertex down two chains of edges (decreasing and increasing index).
void FillShadedPolygon(const QVERTEX* v, int n);
// One row: columns from round(x0) toward round(x1), the last excluded.
void ShadeSpanZ(uint8_t* row, uint16_t* zrow, int32_t x0, int32_t x1, int32_t s0, int32_t s1,
                int32_t z0, int32_t z1);
// A triangle with some outcode bit: points behind the near plane are cut
// off (the polygon's new points take the depth of their place in the
// range near, depth scale, 3000 units further for a back face), then the
// sides of the buffer; what is left is filled.  A failed clip prints its
// diagnostics and draws nothing.
void ClipShadedTriangle(const QVERTEX* a, const QVERTEX* b, const QVERTEX* c, int face_flag,
                        double near, double depth_scale);
// Clips the polygon in[n] to the buffer, a pass per side (left, right,
// bottom, top); out must hold n + 4 vertices.  1 with the clipped polygon
// in out[*m] (m = 0 when nothing is left), 0 when a vertex is still
// outside or the clip outgrew its room (n above kMaxClipInput included).
constexpr int kMaxClipInput = 8;
int SutherlandHodgmanClip(const QVERTEX* in, int n, QVERTEX* out, int* m);
