// gk_kviges.h: IGES entities read by the GK reader into kernel objects.
//
// One independent entity at a time: its structure (assemblies, shells,
// B-rep objects, groups, subfigures) is walked, every geometric entity
// becomes a kernel point, spline, curve, surface, planar face or primitive
// shell, and each object is handed to the caller's function together with
// the level and colour of the entry that governs it.  The reader keeps each
// entry's transformation chain in the record's xform; it is applied here,
// once, after the object is built.
//
// GK frame: 0 on success, GK_ILLEGAL_INPUT (-32101) with a reported
// "ILLEGAL INPUT: " message for a failed argument check, the reader's codes
// unchanged, GK_UNEXPECTED_VALUE (-32135) for an entity of the wrong kind
// where another points to it (and for a structure that names itself, or
// nests deeper than 64), GK_NOT_SUPPORTED (-32137) for types without a
// conversion.
#pragma once

#include "gk/gk_types.h"
#include "gk/iges/iges_ent.h"
#include "gk/iges/igesr.h"
#include "kv/object/kv_types.h"

// The caller's function: the reader, the caller's value, the governing entry,
// the entity's entry (null for a loose curve left over by a trim), the level,
// the colour (R, G, B in [0, 1]) and the object, which it takes over.  A
// non-zero answer stops the members of a solid assembly or shell.
typedef int (*GK_IGES_USER_FUNC)(GK_IGESR_FILE* pIGESRfile, void* value, GK_IGES_DE* pGoverningDE,
                                 GK_IGES_DE* pDE, int level, const float* rgb, KV_OB* ob);

// Converts the entity of pDE and everything it holds.  Skipped types
// (below 100, 124, 300-399) give 0 without a call; a reader failure its
// code; no entity 1; else the walk's result.
int GK_ConvertIGESEntityToKV(GK_IGESR_FILE* pIGESRfile, GK_IGES_DE* pDE, void* value,
                             GK_IGES_USER_FUNC UserFunction);

// The recursive walk from an entity already read: parent (null: none) is
// put in front of the entity's own transformation; pGoverningDE null at the
// top.
int ConvertIGESEntityTree(int orientation, const GK_XFORM* parent, GK_IGES_DE* pDE,
                          GK_IGES_ENTITY* entity, GK_IGES_DE* pGoverningDE,
                          GK_IGESR_FILE* pIGESRfile, void* value, GK_IGES_USER_FUNC UserFunction);

// One geometric entity to one new object in *ob_addr: 0; 1 when the type is
// not one of the geometric types (nothing made); a negative code.
int ConvertIGESGeometryToKV_OB(GK_IGESR_FILE* pIGESRfile, const GK_XFORM* parent, GK_IGES_DE* pDE,
                               GK_IGES_ENTITY* entity, KV_OB** ob_addr);

// Makes the end of bs0 and the start of bs1 one point (bs0 == bs1: the two
// ends of one spline), trimming an open spline back to the point nearest
// the meeting point when that lies inside it.  0; -32101; -1 an end cannot
// be evaluated.
int JoinKV_SPLINEEnds(KV_SPLINE* bs0, KV_SPLINE* bs1);

// Whether the reader's type is skipped by the walk.
int IsIGESEntitySkipped(int type);

// Trimmed surfaces (144), bounded surfaces (143) and B-rep faces (510), and
// the stand-alone boundary (141) and curve on a surface (142): the entity of
// pDE becomes one trimmed face handed to the caller's function (entity
// entry: the surface's).  Boundaries that trim nothing are handed out as
// loose curves.  The walk's codes; -32135 for an entity of another type;
// -32102 from a boundary stops the face (nothing handed out).
int ConvertIGESTrimmedSurfaceToKV_FACE(GK_IGES_DE* pGoverningDE, int orientation,
                                       const GK_XFORM* parent, GK_IGES_DE* pDE,
                                       GK_IGESR_FILE* pIGESRfile, void* value,
                                       GK_IGES_USER_FUNC UserFunction);
int ConvertIGESBoundaryToKV_FACE(GK_IGES_DE* pGoverningDE, int orientation, const GK_XFORM* parent,
                                 GK_IGES_DE* pDE, GK_IGESR_FILE* pIGESRfile, void* value,
                                 GK_IGES_USER_FUNC UserFunction);
int ConvertIGESCurveOnSurfaceToKV_FACE(GK_IGES_DE* pGoverningDE, int orientation,
                                       const GK_XFORM* parent, GK_IGES_DE* pDE,
                                       GK_IGESR_FILE* pIGESRfile, void* value,
                                       GK_IGES_USER_FUNC UserFunction);

// Makes one loop trim the face: *ppFace a face, a surface or a one-face
// shell (replaced by its face).  The curves are taken (both addresses
// cleared); a model-space curve that trimmed nothing comes back through
// crv3d_addr.  close_ends joins each curve's ends first; loop_type 1 outer
// (counter-clockwise), 2 inner, 0 as given.  srf_type is the surface
// entity's type: B-spline surfaces (114, 128) try the parameter-space
// curve first.  On an affine flat patch a 2-D candidate is split along
// with its exact 3-D curve, and an outer loop on the bare patch first
// continues it to the loops' box widened by half each way (a loop along
// the domain excepted): a loop touching a side does not trim cleanly.  0; -32101 "ILLEGAL INPUT: !ppFace" or "ILLEGAL INPUT:
// !face".
int AddIGESTrimLoopToKV_FACE(GK_IGES_DE* pDE, int srf_type, KV_OB** ppFace, int close_ends,
                             int loop_type, KV_CURVE** crv3d_addr, KV_CURVE** pcrv_addr);

// 1 when every member of the 2-D curve runs along the boundary of the face's
// surface domain (cut down to its first boundary's box), else 0.
int IsSurfaceDomainLoop(KV_FACE* face, KV_CURVE* pcrv);

// 1 when the face's boundary runs along the 2-D curve (its parameter
// plane's loop): at two samples inside each member, away from poles and
// seams, points a little to either side of the curve are classified
// against the face.  oriented: the face lies on the curve's left (an outer
// loop counter-clockwise, an inner one clockwise); else on one side.  0
// otherwise, and for missing or other arguments.
int IsFaceBoundedByLoop(KV_FACE* face, KV_CURVE* pcrv, int oriented);

// The 2-D image of the 3-D curve on the face's surface, member by member,
// each starting where the last ended; a closed curve ends where it starts
// unless that lies on a closed side.  Null when a member cannot be mapped.
// On a flat patch whose parameters map affinely (one polynomial bilinear
// span with parallel sides) the image is exact: the curve's plane
// coordinates, same knots and weights, also beyond the domain.
KV_CURVE* ProjectKV_CURVEToSurfaceUV(KV_FACE* face, KV_CURVE* crv);

// Hands an object to the caller's function with the level and colour of the
// governing entry.  A face: a plane cut down to its first boundary's box
// widened by half each way, pieces of its ring deleted, flipnorm toggled
// by orientation, open cut loops and slits handed out as loose curves.
// Orientation transposes a surface and flips a shell.  T (may be null) is
// applied.  The function's answer; -32101 for missing arguments (ob
// deleted).
int DeliverIGESObject(GK_IGESR_FILE* pIGESRfile, void* value, GK_IGES_USER_FUNC UserFunction,
                      GK_IGES_DE* pGoverningDE, GK_IGES_DE* pDE, int orientation,
                      const GK_XFORM* T, KV_OB* ob);
int DeliverIGESFace(GK_IGESR_FILE* pIGESRfile, void* value, GK_IGES_USER_FUNC UserFunction,
                    GK_IGES_DE* pGoverningDE, GK_IGES_DE* pDE, int orientation, const GK_XFORM* T,
                    KV_FACE* face);
