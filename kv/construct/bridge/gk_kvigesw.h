// gk_kvigesw.h: kernel objects written as IGES entities through the GK
// writer: splines as 126, surfaces as 128, curves as 102 composites, faces
// as 143 or 144 over 141 or 142 boundaries (or a plain 128), shells as
// their faces, grouped by a 184 when the writer asks for it.
//
// Every writing function answers the DE pointer of the entity it wrote
// (positive and odd), 0 when it wrote nothing, or a negative GK code.  A
// failure stops the structure it belongs to; entities already written stay
// in the file.  The writer's face_type (128, 144, else 143) and shell_type
// (184, else none) choose the face and shell entities.
#pragma once

#include "gk/gk_types.h"
#include "gk/iges/igesr.h"
#include "gk/igesw.h"
#include "kv/object/kv_types.h"

// One object with a fresh directory record: up to 8 characters of label
// (null or empty: each entity's own), subscript and level when positive,
// colour when at most 8 (else 0).  Objects of other classes write their
// components one by one: the one component's result, 0 for several, -32101
// for none.
int GK_ConvertKV_OBToIGES(KV_OB* ob, const char* label, int subscript, int level, int color,
                          GK_IGESW_FILE* pIGESfile);

// The pieces, each on the caller's record (fields already set are kept as
// stated for each).  reverse writes a curve backwards; swap exchanges its
// first two coordinates; transpose exchanges u and v of a surface.
int ConvertKV_SPLINEToIGES(KV_SPLINE* bs, int reverse, int swap, GK_IGES_DE* pDE,
                           GK_IGESW_FILE* pIGESfile);
int ConvertKV_SURFACEToIGES(KV_SURFACE* srf, int transpose, GK_IGES_DE* pDE,
                            GK_IGESW_FILE* pIGESfile);
int ConvertKV_CURVEToIGES(KV_CURVE* crv, int reverse, int swap, GK_IGES_DE* pDE,
                          GK_IGESW_FILE* pIGESfile);
int ConvertKV_FACEToIGES(KV_FACE* face, int face_type, GK_IGES_DE* pDE, GK_IGESW_FILE* pIGESfile);
// A 141 (type 141) or a 142 (any other type) on the surface entity srf_de.
int ConvertKV_BOUNDARYToIGES(KV_BOUNDARY* bnd, int type, int flip, int srf_de, GK_IGES_DE* pDE,
                             GK_IGESW_FILE* pIGESfile);
int ConvertKV_BOUNDARYToIGES142(KV_BOUNDARY* bnd, int flip, int srf_de, GK_IGES_DE* pDE,
                                GK_IGESW_FILE* pIGESfile);
int ConvertKV_SHELLToIGES(KV_SHELL* sh, int shell_type, int face_type, GK_IGES_DE* pDE,
                          GK_IGESW_FILE* pIGESfile);
// 1 when the face is bounded by its domain alone: one boundary of four
// straight one-span p-curves, each running corner to corner of the
// surface's domain (within 1.490116119385e-8 of its extent).
int IsKvFaceNatural(const KV_FACE* face);
