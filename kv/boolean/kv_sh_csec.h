// kv_sh_csec.h: the shell section, one shell's faces cut along another
// shell and kept as one shell, and the sectioning worker that stops once
// the per-face cut lists of both shells are made.  The same steps as the
// shell union (kv_sh_bool.h) without vertex snapping in the section and
// without cutting the faces in the worker.
//
// Failures go through kv_error_hook with class 904, severity 2: 7714 for
// the section (sub-codes 1 edge/face pass, 2 segment build stopped or a
// builder failed, 3 face pairs, 4 edge splitting, 5 list re-pointing, 6 end
// linking, 7 applying the chains), 7720 for the worker (1 edge/face pass,
// 2 segment build as for the section, 3 face pairs, 4 end linking) into a
// word of its own.
#pragma once

#include "kv/intersect/face/kv_xff_types.h"
#include "kv/object/kv_types.h"

// The argument check of the split-shell operation: -1 without a result
// pointer; otherwise *result is set to null and 0 is returned when both
// objects are given, -2 when either is null.
int kv_csec_args_ok(KV_OB* a, KV_OB* b, KV_OB** result);

// a's faces cut along b at the face-pair tolerance tol: a new shell (no
// owner) of a's faces, a left without faces.  Null with *status untouched
// when a or b is null or the boxes lie more than 2 distance tolerances
// apart; null with *status 0 when nothing was cut (a keeps its faces);
// null after 7714 (status set, a possibly changed) on failure.  b keeps
// its faces; its edges may be split where a's faces cross them.
KV_SHELL* kv_sh_csec(KV_SHELL* a, KV_SHELL* b, double tol, int* status);

// Applies *recs to a's faces and builds the new shell on a's face ring
// (box, outer value; a left without faces).  Null when *recs is empty or
// a has no faces, or after the failure of applying the chains (status
// set); null with a untouched when *status is already set.
KV_SHELL* kv_sh_csec_worker(KV_SHELL* a, KV_FACE_TEDLS** recs, int* status);

// The per-face cut lists of a against b (*recsA) and of b against a
// (*recsB), with their ends linked to the boundary edges they lie on where
// they can be (ends that cannot are only counted).  *flag: 0, 1 when
// edge/face records were found but gave no segment (the lists are still
// made), or minus the failed stage (both lists freed with their edges and
// null).  Nothing is done, *flag 0, when a or b is null, either list is
// not empty, or the boxes lie more than 2 distance tolerances apart.
// Returns *flag.
int kv_sh_csec_pieces(KV_SHELL* a, KV_SHELL* b, double tol, KV_FACE_TEDLS** recsA,
                      KV_FACE_TEDLS** recsB, int* flag);
