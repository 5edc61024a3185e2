// quickshade.h - the quick shaded display: the visible objects' meshes drawn
// into a viewport's back buffer as grey Gouraud-shaded triangles over a
// 16-bit depth buffer, lit from the viewer; on demand (the QRender
// commands) and as the regeneration mode SetQuickShade switches on.
//
// Shade of a vertex: the grey ramp of the shading palette, level 0 .. 63 =
// 63 cos(vertex normal, direction from the target to the camera), clamped
// at 0.  A back face, drawn while the render option "Render Backfaces" is
// on (RenderCullBackFaces == 0), lies 3000/65536 of a depth unit behind a front
// face at the same place and takes the shade of its reversed normal.
// Depth of a pixel: (distance from the camera plane - depthoffset) x
// depthscale, kept in the viewport's depth buffer for the depth queries.
#pragma once

struct VIEWPORT;

// Shades the viewport over what its back buffer holds: sets its shaded
// flag, empties its depth buffer, fixes the depth range, shades object by
// object (polling the interrupt every kObjectsPerPoll objects; after an
// interruption the remaining objects are drawn as their boxes) and shows
// the buffer.  1 when every object was shaded; 0 for no viewport, no depth
// range or an interruption.
int QRenderViewport(VIEWPORT* vp);

// The commands.  QRender1: the active viewport shaded over its current
// picture (0 without one, else 1).  QRender and QRenderAll: the mode on,
// the active viewport (or every one) regenerated, the picture kept until
// Enter, Escape or "!" (other typed commands run meanwhile), the mode off,
// and every viewport still holding a shaded picture regenerated as
// wireframe; 1.
int QRender1();
int QRender();
int QRenderAll();
