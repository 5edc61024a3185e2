// kv_face_srf.h: faces and shells from surfaces, shells from faces, and
// the reversal of a shell.
//
// So far the faces built here are not split at creases of their surface:
// a shell from a surface holds one face on the whole surface.  The crease
// split, the face reversal and the other shell utilities come with the
// rest of this module.
#pragma once

#include "kv/object/kv_types.h"

// An untrimmed face on S (taken over): each direction is first restricted
// to its domain (clamped ends, a periodic form becoming closed); the face
// gets the natural boundary with 3-D edges.  Null when it cannot be built
// (S then stays the caller's).
KV_FACE* kv_face_from_srf(KV_SURFACE* S);
// A shell of the surface *srf_addr, which it takes over (the caller's
// pointer is cleared); outer 1 when the surface closes on itself in both
// directions (closed, periodic or collapsed at both ends), else 0.  Null
// for anything but a surface.
KV_SHELL* kv_shell_from_srf(KV_OB** srf_addr);
// A new shell on the ring of faces from face0 (outer decided by
// kv_shell_set_outer), its box the union of the faces' boxes.  Null for
// null.
KV_SHELL* kv_shell_from_faces(KV_FACE* face0);
// Every face's flipnorm toggled and outer negated.
void kv_shell_flip(KV_SHELL* shell);
