// gk_kvprim.h: GK primitive records (sphere, torus, block, wedge, frustum,
// slab, chamfer, fillet) to kernel shells and surfaces, with the planar cap
// and the three-surface join the primitives share.
//
// GK frame: the out pointer is checked first ("ILLEGAL INPUT: !sh_addr" or
// "!srf_addr", -32101) and cleared, then the record ("ILLEGAL INPUT:
// !pSphere", ...).  Every record's placement is applied to the result
// unless it is the identity or all zero; the sphere, torus and frustum
// surfaces are placed by their GK builders.  Results belong to the caller.
#pragma once

#include "gk/gk_types.h"
#include "kv/object/kv_types.h"

// The closed sphere shell about the placement's origin (the angles are not
// read).  0; -32101 null or radius <= 0; -1 the shell cannot be built.
int GK_ConvertSphereToKV_SHELL(const GK_Sphere* pSphere, KV_SHELL** sh_addr);
// The GK sphere and torus surfaces (stype 0).  0; a negative GK builder
// code unchanged; the conversion's code.
int GK_ConvertSphereToKV_SURFACE(const GK_Sphere* pSphere, KV_SURFACE** srf_addr);
int GK_ConvertTorusToKV_SURFACE(const GK_Torus* pTorus, KV_SURFACE** srf_addr);
// The closed block.  A collapsed side (both its bottom and top corners
// coincide) gives the wedge of the other corners; a block whose top is the
// bottom moved by top 0 - bottom 0 the extruded bilinear bottom; any other
// the six faces on the eight corners.  0; -32101; -1 not built.
int GK_ConvertBlockToKV_SHELL(const GK_Block* pBlock, KV_SHELL** sh_addr);
int GK_ConvertWedgeToKV_SHELL(const GK_Wedge* pWedge, KV_SHELL** sh_addr);
// The side surface, stype CYLINDER when all four radii are exactly equal,
// else CONE.  0; -32101; -1 the GK surface failed; the conversion's code.
int GK_ConvertFrustrumToKV_SURFACE(const GK_Frustrum* pFrustrum, KV_SURFACE** srf_addr);
// The side face with a planar cap on each end of positive radius; outer 1
// when every end has radius 0 or its cap, else 0 (still 0 returned); a cap
// that fails in its building (codes -6 to -9) gives -1 and no shell.  A
// closed frustum whose faces point in (negative height, mirrored
// placement) is turned out.
int GK_ConvertFrustrumToKV_SHELL(const GK_Frustrum* pFrustrum, KV_SHELL** sh_addr);
// The outline (lines, and arcs of four points: start, centre, midpoint,
// end, walked within point_count and ending on point 0) extruded by the
// height.  0; -32101 null or height 0; -1 a bad outline or no shell.
int GK_ConvertSlabToKV_SHELL(const GK_Slab* pSlab, KV_SHELL** sh_addr);
// The closed three-face shells and the profile surfaces alone.  0;
// -32101; -32100 (with a warning) when nothing can be made.
int GK_ConvertChamferToKV_SHELL(const GK_Chamfer* pChamfer, KV_SHELL** sh_addr);
int GK_ConvertChamferToKV_SURFACE(const GK_Chamfer* pChamfer, KV_SURFACE** srf_addr);
int GK_ConvertFilletToKV_SHELL(const GK_Fillet* pFillet, KV_SHELL** sh_addr);
int GK_ConvertFilletToKV_SURFACE(const GK_Fillet* pFillet, KV_SURFACE** srf_addr);

// The worker of the four: the profile swept (revolved about z by a, or
// extruded along z by a with mitred ends); with is_shell the loop closed by
// lines through the corner and joined into a shell (out a KV_SHELL**),
// else the profile surface alone (out a KV_SURFACE**).  Placed by xform.
// A closed shell whose faces point in (by the loop's turn) is turned out.
// 0 or -32100 with the warning "ConvertFilletOrChamferToKV_SHELL: unable
// to convert.".
int ConvertFilletOrChamferToKV_SHELL(int revolve, const GK_NURB* pProfile, const double* corner,
                                     double a, const double* start_normal,
                                     const double* end_normal, const GK_XFORM xform, int is_shell,
                                     void* out);

// Closes the planar hole bounded by the n untwinned edges (in order) with a
// plane face twinned to them, linked before the first edge's face in its
// shell.  0; -1 an edge twinned or without 3-D curve (or n < 1); -2 a
// domain; -3 a point; -4 no direction; -5 no plane (also when no control
// point lies off the first two points' line); -6 the surface; -7 an edge;
// -8 the boundary or face, or splitting its edges where they turn; -9 the
// face fails its check.  Nothing made is left on failure.
int AddPlanarCapKV_FACE(int n, KV_TEDGE** edges);

// The shell of three surfaces open in v and without poles in v (taken over;
// the array cleared), face i's v0 edge twinned with face i - 1's v1 edge.
// outer 1 when all are closed in u, or when none is and both end caps
// succeed; else 0.  Null (everything deleted) when a face cannot be made
// or a cap fails in its building (codes -6 to -8); a cap that fails its
// face check (-9) leaves the shell open.
KV_SHELL* JoinFilletSurfacesToKV_SHELL(KV_SURFACE** srfs);
