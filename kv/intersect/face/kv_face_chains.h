// kv_face_chains.h: the cut lists of a shell operation spliced into their
// faces (faces rebuilt, one per outer loop; the faces across discarded
// edges deleted) and the cut faces of two shells made one shell.
//
// Errors go through kv_error_hook with class 904, severity 2.
#pragma once

#include "kv/intersect/face/kv_xff_types.h"

// Splits the face of every record along its chains.  A chain without ote0
// (and without ote1, closed on its vertex) becomes a loop of its own, outer
// or hole by its turn; any other chain is spliced between ote0 (the edge
// arriving at its start) and ote1 (the edge leaving its end), the boundary
// runs cut away collected as discarded.  The loops are sorted into outer
// loops and holes, each outer loop becomes a face with its holes, and the
// faces across the twins of discarded edges (with the faces they reach
// across twins) are deleted together with those edges.  A TEDL's te is
// cleared once its edge belongs to a loop, so the records can be freed
// without their edges afterwards.  6125: sub-code 1 a monotone split
// failed, 2 chain ends inconsistent, 3 a loop could not be put in the tree,
// 5 a loop from a spliced ring failed, 6 the holes could not be filed or
// the faces across discarded edges not gathered, 7 the face rebuild
// failed, 8 a loop's turn could not be classified, 9 a spliced ring broken
// or holding a discarded run.  The walk ends at the first error; faces
// already split stay split.
void kv_face_apply_chains(KV_FACE_TEDLS** recs, int* status);

// kv_face_apply_chains on recsA, then on recsB (each when not empty; a set
// status returns null).  Null without error when both were empty.  Else
// shellB's faces follow shellA's in one ring that a new shell (no owner)
// takes over, with its box and outer value; both inputs are left without
// faces.  6124 (sub-code 1 a shell without faces, 2 a face ring without a
// last face) frees both record lists (their edges kept) and clears them.
KV_SHELL* kv_sh_merge_split_faces(KV_SHELL* shellA, KV_SHELL* shellB, KV_FACE_TEDLS** recsA,
                                  KV_FACE_TEDLS** recsB, int* status);
