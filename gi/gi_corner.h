// gi_corner.h - corner: three faces that meet around a corner hole (fillet
// strips) cut back between the points where each meets the other two, and
// the hole filled with a patch fitted through the three new edges.
#pragma once

#include "kv/object/kv_types.h"

// The working record of one picked face.
struct CORNER_REC {
    KV_FACE* face;     // the picked face; after the cut, the region replacing it
    double pick[3];    // where the face was picked
    double uv[2];      // the pick's parameters on the face's surface
    KV_TEDGE* edge_a;  // an edge meeting an edge of another face at point A
    double pt_a[3];
    KV_TEDGE* edge_b;  // the same for a second edge, point B
    double pt_b[3];
    KV_CURVE* cutter;  // the curve cutting the face back (owned), or null
    int found;         // bit 1 point A found, bit 2 point B found
};

// Points A and B of each of the three records: over every edge e of the
// face's first boundary and every edge f of another face's first boundary,
// the intersections of their 3-D curves (fine tolerance), each as the
// midpoint of the two curves' points, go to two slots by their distance
// from the pick (a slot keeps its edge and takes a nearer point on it).
// 0 when every face has both points; -1 otherwise.
int GI_CornerFindPoints(CORNER_REC* rec);

// The record's cutter: the one-span cubic from the surface point under A
// to the one under B (both through the edges' parameter curves), its end
// tangents the chord projected into the tangent planes there.  0 with
// rec->cutter set; -1 (no cutter) when a step fails.
int GI_CornerCutter(CORNER_REC* rec);

// The edge of the face's first boundary whose ends lie within tol of
// point A and point B (either way round), or null.
KV_TEDGE* GI_CornerFindEdge(CORNER_REC* rec, double tol);

// What a cut face becomes: a new free face, or the face inside a copy of
// its top-level object (one copy shared by the faces of one top).
struct CORNER_CUT {
    KV_FACE* picked;   // the face as picked
    KV_OB* top;        // the document object holding it
    KV_OB* copy;       // a copy of top (a face inside a shell), or null
    bool copy_owner;   // this entry owns copy
    KV_FACE* in_copy;  // the picked face's counterpart inside copy
    KV_FACE* region;   // a free face's region (owned), or null
};

// The records' cutters, each face cut back to the region holding its pick
// (without touching the document: a free face's region is new, a face
// inside a shell is cut in a copy of its top), the three new edges found
// and the patch fitted through them at 36 points and 4 x 4 spans (the
// patch settings restored) and trimmed to their loop.  0 with *patch and
// every rec[i].face the region; -1 with everything released.
int GI_CornerPrepare(CORNER_REC* rec, CORNER_CUT* cut, KV_FACE** patch);
// What GI_CornerPrepare made and the document did not take: freed, and the
// records' faces back to the picked ones.
void GI_CornerRelease(CORNER_REC* rec, CORNER_CUT* cut, KV_FACE** patch);

// Handler: 1 done (the three faces replaced by their regions and the
// patch added), 0 cancelled or failed (nothing changed).
int corner();
