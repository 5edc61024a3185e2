// kv_face_srf.h: faces and shells from surfaces, shells from faces, and
// the reversal of a shell.
//
// A shell made from a surface holds one face per crease-free piece of it
// (kv_face_split_creases), twinned along the crease lines.
#pragma once

#include "kv/object/kv_types.h"

// An untrimmed face on S (taken over): each direction is first restricted
// to its domain (clamped ends, a periodic form becoming closed); the face
// gets the natural boundary with 3-D edges.  Null when it cannot be built
// (S then stays the caller's).
KV_FACE* kv_face_from_srf(KV_SURFACE* S);
// A shell of the surface *srf_addr, which it takes over (the caller's
// pointer is cleared), its face split at the surface's creases.  When the
// surface closes on itself in both directions (closed, periodic or
// collapsed at both ends) outer is the sign of the volume the faces enclose
// (one third of the integral of S . (Su x Sv) over each face's rectangle,
// negated by flipnorm): +1 normals out, -1 normals in, 0 when that volume
// vanishes; an open surface gives 0.  Null for anything but a surface.
KV_SHELL* kv_shell_from_srf(KV_OB** srf_addr);
// Three times the signed volume the face's whole parameter rectangle
// contributes (the integral of S . (Su x Sv) over it, span by span,
// negated by flipnorm): 0, or -1 when the surface cannot be evaluated.
int kv_face_volume3(KV_FACE* face, double* out);
// A new shell on the ring of faces from face0 (outer decided by
// kv_shell_set_outer), its box the union of the faces' boxes.  Null for
// null.
KV_SHELL* kv_shell_from_faces(KV_FACE* face0);
// Every face's flipnorm toggled and outer negated.
void kv_shell_flip(KV_SHELL* shell);
// A new part (no links, no owner) on the ring of shells from shell, each
// shell getting it as owner.  Null for null.
KV_PART* kv_part_from_shell(KV_SHELL* shell);
// Takes the face out of the shell: its edges and their twins get gcon -1,
// twin links to other faces are cut on both sides (the side without a 3-D
// curve getting a copy of the other's), the face becomes a ring of one with
// no owner, the shell's box is recomputed and a non-zero outer decided
// again (0: the shell now has naked edges).  1 done; 0 when the face is not
// in the shell, or was its only face (then the shell's face ring and the
// face's owner are cleared).
int kv_shell_remove_face(KV_SHELL* shell, KV_FACE* face);
