// renderitems.h - what the quick shaded display and the renderer share: the
// render items (one per visible object with a triangle mesh), the depth
// range of a view, and per mesh the face classification, the vertex shade
// levels and the projection of its points into the scratch arrays.
//
// Projection of a world point p by a viewport (x row PX, depth row PZ, y row
// PY, all through the camera; y factor ScreenYFactor, +1 while rendering):
//   depth = PZ . p
//   parallel:    x = xoff + scale (PX . p),         y = yoff + f scale (PY . p)
//   perspective: x = xoff + scale (PX . p) / depth, y = yoff + f scale (PY . p) / depth
// Outcode bits (a set bit means outside): 1 left of column 0, 2 right of
// column Width - 1, 4 below row 0, 8 above row Height - 1, 16 nearer than
// the near depth limit (perspective only).
#pragma once

#include "document/mesh.h"

#include <cstdint>

struct HEADER;
struct VIEWPORT;

constexpr uint8_t kOutLeft = 1, kOutRight = 2, kOutBelow = 4, kOutAbove = 8, kOutNear = 16;
// Face flags.
constexpr uint8_t kFaceFront = 0, kFaceBack = 1, kFaceDegenerate = 2;
// Depth maxima of ComputeDepthRange.
constexpr double kQuickDepthMax = 32767, kRenderDepthMax = 32567;

// One visible object with a mesh.  The mesh's arrays stay the object's.
struct RENDERITEM {
    RENDERMESH mesh;
    int32_t rect[4];  // least x, least y, greatest x, greatest y (pixels)
    int32_t clip;     // some point lies outside the view
    HEADER* object;
    int32_t texture, bump;  // the renderer's indices
};

// The mesh an object gives to shading: 1 when its class has one with at
// least one point and one face and all four arrays the shading reads
// (points, faces, face and vertex normals); a mesh without normals is
// passed over.
int GetShadingMesh(HEADER* h, RENDERMESH* mesh);

// 1 with a new zero-filled array (from RenderAlloc; the caller frees it)
// of one item per visible object with a shading mesh, in the order of the
// object list; 0 with items null and count 0 when an argument is missing,
// nothing qualifies or memory runs out.
int CollectRenderItems(RENDERITEM** items, int* count);
// Per item: the scratch arrays grown to its counts when too small (an item
// they cannot be grown for is left as it is), its points projected without
// depth, clip set when any point has an outcode, else rect = their box.
void ComputeItemScreenRects(RENDERITEM* items, int count, VIEWPORT* vp);

// The depth range of the visible objects' box in the view: depthoffset
// (near) and depthscale (maximum / (far - near)) stored in the viewport,
// both ends widened by 0.01.  0 without visible objects, with a degenerate
// range, or (printing a message) when everything lies behind a perspective
// camera.
int ComputeDepthRange(VIEWPORT* vp, double maximum);

// Face flags (front, back, degenerate) from the sign of the face normal
// against the direction to the camera (in perspective from the face's
// first point, in parallel views from the target); every point of a front
// face gets its use flag.
void ClassifyFaces(const VIEWPORT* vp, const double* points, const int32_t* faces,
                   const double* face_normals, int face_count, int point_count,
                   uint8_t* face_flags, uint8_t* use);
// level = trunc(scale x cos(vertex normal, unit(camera - target))): one
// light direction for every vertex, in perspective views too.
void VertexShades(const VIEWPORT* vp, int count, const double* vertex_normals, int32_t* levels,
                  int scale);
// Projects `count` points (three doubles each): exact screen points, rounded
// ones (written only while both coordinates are within 32766 in magnitude;
// else the outcode comes from the exact values and the old rounded point
// stays), outcodes, and when asked the depths and the 16.16 depths
// trunc(zscale (depth - zmin)) << 16.  A point nearer than the near limit
// of a perspective view gets outcode 16 and nothing else.  Returns count.
int ProjectVertices(const VIEWPORT* vp, int count, const double* points, int16_t (*screen)[2],
                    double (*exact)[2], int32_t* fixed_depths, double* depths, uint8_t* outcodes,
                    double zmin, double zscale);
// The same for the points whose use flag is set; every outcode is cleared
// first.
int ProjectUsedVertices(const VIEWPORT* vp, int count, const double* points, int16_t (*screen)[2],
                        double (*exact)[2], int32_t* fixed_depths, double* depths,
                        uint8_t* outcodes, double zmin, double zscale, const uint8_t* use);
// The x and y bits of an exact screen point in a view of width x height
// (what the clipping of the quick display computes for new points):
// compared exactly when the coordinate exceeds 32766 in magnitude (or is
// not a number), else rounded.
uint8_t ScreenOutcode(double x, double y, int width, int height);
