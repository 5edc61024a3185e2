// renderlines.h - black curve and edge lines in rendered images: the
// display curves of kernel objects, and the triangle edges of render
// meshes (kernel objects and the rest under separate switches).  Lines go
// into the current band with their own depths, pulled toward the viewer by
// the shadow offset so that a line lying on a surface stays in front of it,
// and they write the z buffer like faces do.
//
// The line state (viewport, band rows, depth range) belongs to the calling
// thread, so bands drawn side by side each draw their own lines.
#pragma once

#include "render/dib.h"

struct VIEWPORT;
struct DISPLAYOBJ;
struct RENDERITEM;

// The switches, 0 or 1, all 0 at start-up.
extern int RenderCurvesOn, RenderEdgesOn, RenderKVEdgesOn;

// Commands: flip a switch and tell its new state; 1.
int RenderCurves();
int RenderEdges();
int RenderKVEdges();

// The display curves of every visible kernel object.
void RenderCurveLines(const VIEWPORT* vp, DIB* band, double zmin, double zscale, int ystart,
                      int yend);
// The node's next sibling, then its child (both with everything below
// them), then the node's own spans.
void RenderNodeCurves(const DISPLAYOBJ* node);
// One screen segment of the span being drawn, its ends at span parameters
// t0 and t1.
void RenderCurveSegment(int x0, int y0, int x1, int y1, double t0, double t1);
// The three edges of every triangle of the item's mesh (shared edges
// twice).
void RenderMeshEdges(const VIEWPORT* vp, DIB* band, double zmin, double zscale, int ystart,
                     int yend, const RENDERITEM* item);
// One world segment: near-clipped in perspective, projected, clipped to the
// image.
void RenderEdgeLine(const double* p0, const double* p1);
// One screen segment with the depths of its ends.
void RenderLine(int x0, int y0, int x1, int y1, double d0, double d1);
// Sets the line state for lines drawn without RenderCurveLines or
// RenderMeshEdges.
void SetRenderLineState(const VIEWPORT* vp, DIB* band, double zmin, double zscale, int ystart,
                        int yend);
