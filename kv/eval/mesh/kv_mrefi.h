// kv_mrefi.h: refinement of a coarse mesh until its edges follow their
// curves and surfaces within chord heights and are no longer than a length.
//
// Works level by level: every edge that changed in the previous level (its
// `flag` set) is tested and, when it fails, split at its midpoint on the
// common curve or surface; a face whose longest side stays whole while the
// cut across it would fail has that side split too; then every face that
// lost sides to splits is cut into two, three or four.  Tolerances are
// passed squared; a switched-off test holds 1e15.  New vertices, edges and
// faces carry label 0.
#pragma once

#include "kv/object/kv_types.h"

// Refines the mesh to an absolute chord height, a chord height relative to
// the edge length and a maximum edge length (each off at <= 0).  0 for a
// null mesh, one without edges or all tests off, else kv_refine_pass's
// result.  max_levels < 1 takes 8 levels, or with the length test 10 when
// the mesh has no box, else diagonal / max_edge_length + 1 within 8..10
// (the box is then stale).  max_faces 0 is no limit.  Ticks as job 601.
int kv_refine_mesh(KV_MESH* mesh, double max_height, double max_height_ratio,
                   double max_edge_length, int max_levels, int max_faces);

// Levels from `level` on over the first `edges` and `faces` members: 1 at
// the level or face limit or a tick stop at the start of a level (mesh
// unchanged), 0 when a level split nothing, -1 when an edge or face split
// ran out of memory or a tick stopped inside a level; after -1 the mesh is
// empty.
int kv_refine_pass(KV_MESH* mesh, int level, int max_levels, int max_faces, int edges, int faces,
                   int on_height, int on_ratio, int on_length, double height2, double ratio2,
                   double length2);

// Tests a flagged edge (clearing the flag) and splits it when it fails: 1
// split, 0 kept, -1 no midpoint, -2 no memory (edge kept either way).  The first half
// is a new edge placed before it in the ring; the edge keeps the second.
int kv_medge_refine(KV_MESHEDGE* e, int on_height, int on_ratio, int on_length, double height2,
                    double ratio2, double length2);

// Cuts a face along its split sides: the number of new faces (its split
// sides, 0..3), or minus the split sides when memory fails (face kept).
int kv_mface_refine(KV_MESHFACE* f);

// The face's flagged sides, rotated (with their reversal bits) so that a
// single one is edge[0] and two are edge[0] and edge[1].
int kv_mface_count_split(KV_MESHFACE* f);

// kv_bld_medge with the edge's flag set.
KV_MESHEDGE* kv_bld_medge_flagged(KV_MESHVERTEX* first, KV_MESHVERTEX* second);
