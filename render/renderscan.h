// renderscan.h - the renderer's triangles: clipping at the near plane of a
// perspective view and at the four image borders, and scan conversion into
// the current band over its 16-bit z buffer, with depth, texture
// coordinates and the vertex normal interpolated for per-pixel shading.
//
// Rows are numbered upward from the bottom of the image; the band holds
// rows ystart .. yend, its row 0 being image row ystart.  Fill rules: the
// rows from the top vertex's y up to but not including the largest y; in a
// row the columns round(left x) up to but not including round(right x).
// A pixel is drawn when its z is strictly below the stored one, so of two
// equal depths the first drawn stays.  In a perspective view depth, u and v
// are carried as 1/depth, u/depth and v/depth (correct in perspective); the
// normal is interpolated linearly in the image.
#pragma once

#include "core/view_types.h"

#include <cstdint>

// One polygon vertex of the camera pass.
struct RENDERVERTEX {
    double x, y;    // the rounded screen point
    double ex, ey;  // the exact screen point
    double depth;
    double u, v;  // 0 without texture coordinates
    int32_t outcode;
    double position[3];
    double normal[3];
};

// The stepping state of an edge or a span.
struct EDGE {
    double x, dx;
    double z, dz;  // depth term: 1/depth in perspective, else depth
    double u, v;   // u and v terms (u/depth, v/depth in perspective)
    double du, dv;
    double n[3];
    double dn[3];
};

// Room of the clipper's vertex arrays: a triangle cut at the near plane
// gives four vertices, each border adds at most one more.
constexpr int kClipVertices = 16;

// A depth as a z-buffer value: trunc((depth - zmin) zscale) kept as 16
// unsigned bits; 0xFFFF for what is no number or far out of range.
uint16_t DepthToZ(double depth, double zmin, double zscale);

// Copies point i's rounded exact screen point, exact point, depth, u and v
// (0 for a missing array), outcode, position and vertex normal.
void MakeRenderVertex(RENDERVERTEX* out, int i, const double (*exact)[2], const double* depths,
                      const uint8_t* outcodes, const double* points,
                      const double* vertex_normals, const double* u, const double* v);
// Clips and fills one triangle whose outcodes share no bit.
void RenderTriangle(const RENDERVERTEX* v0, const RENDERVERTEX* v1, const RENDERVERTEX* v2);
// The point where edge a -> b meets the near clip plane: 1, or 0 when the
// edge is parallel to it or the point lies nearer than the near limit.
int NearClipVertex(const RENDERVERTEX* a, const RENDERVERTEX* b, RENDERVERTEX* out);
// Clips against x = 0, x = Width - 1, y = 0 and y = Height - 1 in that
// order; out holds kClipVertices.  1 with *m vertices (0: nothing left), or
// 0 when the polygon must be dropped.
int ClipPolygonToScreen(const RENDERVERTEX* in, int n, RENDERVERTEX* out, int* m);
// The point of edge a -> b on the border of `side` (1, 2, 4, 8): 1, or 0
// after the "screwup" line.
int CalcClipInt(const RENDERVERTEX* a, const RENDERVERTEX* b, int side, RENDERVERTEX* out);
// Fills a convex polygon inside the image, the rows within the band.
void FillPolygon(const RENDERVERTEX* v, int n);
void SetupEdge(EDGE* e, const RENDERVERTEX* from, const RENDERVERTEX* to);
void StepEdge(EDGE* e);
void SetupSpan(EDGE* span, const EDGE* left, const EDGE* right);
// Row `row` between the two edges: band_row and zrow are that row of the
// band bitmap and of its z buffer.
void RenderSpan(int row, uint8_t* band_row, uint16_t* zrow, const EDGE* left, const EDGE* right);
