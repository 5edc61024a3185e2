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
