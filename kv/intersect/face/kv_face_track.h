// kv_face_track.h: following a pick line over one face.  The record keeps
// the pick line and the face's patch tree between queries, so that a
// stream of picks allocates them once.  The face must not change while a
// record exists; its surface is intersected (trims do not limit a hit).
#pragma once

#include "kv/object/kv_types.h"

struct KV_PATCH_NODE;

struct KV_FACE_TRACK {
    double tol;           // the fine tolerance, at least 0.001
    KV_OB* face;          // a KV_FACE or KV_SURFACE, not owned
    KV_CURVE* line;       // owned, made by the first query
    KV_PATCH_NODE* tree;  // owned, made by the first query
};

// A new record for face in *rec (null when the heap fails); returns rec.
KV_FACE_TRACK** kv_face_track_new(KV_OB* face, KV_FACE_TRACK** rec);
// The ray from P along unit D (the whole line when backward is set)
// against the face: 1 with the line parameter, (u, v) and surface point of
// the crossing nearest P written where asked; 0 (outputs unchanged) when
// there is none or the intersection failed.
int kv_face_track_pt(const double* P, const double* D, int backward, KV_FACE_TRACK* rec,
                     double* t, double* uv, double* S);
// Frees the line, the tree and the record; nulls the pointer.
void kv_face_track_free(KV_FACE_TRACK** rec);
