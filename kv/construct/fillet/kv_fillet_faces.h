// kv_fillet_faces.h: the rolling-ball fillet operations of the kernel's
// interface: between two faces (trimming them or not) and along an edge
// shared by two faces, the fillet oriented like the first face and a
// one-face fillet handed back unwrapped; and the closing of a one-face
// fillet's open ends with patches rolled against a plane at the end.
#pragma once

#include "kv/object/kv_types.h"

// The fillet between *faceA and *faceB with the signed radii rA and rB
// (measured along each face's outward normal; the fillet lies where both
// point), fitted within tol, angle the angle tolerance in degrees.  *out:
// the fillet face (no owner) when the fillet has one face, else the shell
// of fillet faces, its orientation that of *faceA where both faces remain.
// With trim both faces are trimmed back to the contacts and may be
// consumed: 0 plus 1 when *faceA, 2 when *faceB was consumed (pointer
// nulled); a face left untrimmed is deleted (status 1, 2 or 3 for both);
// 4 for another outcome (both deleted); -2 when no fillet was made (both
// deleted, pointers nulled): callers pass copies.  Without trim the faces
// stay: 0, or -2 when no fillet was made; with cap a one-face fillet is
// extended over end patches (kv_fillet_cap_ends).  -1 (nothing done) for
// a null out, face or face pointer, tol <= 0, angle <= 0, or |rA| or |rB|
// not above 2 tol.
int kv_fillet_faces(KV_FACE** faceA, double rA, KV_FACE** faceB, double rB, int trim, int cap,
                    double tol, double angle, KV_OB** out);
// The fillet of radius r along te, between te's face and its twin's (an
// untrimmed fillet, the faces unchanged); r is negated for a convex edge.
// *out as for kv_fillet_faces, cap likewise.  0; -3 when no fillet was
// made; -1 for a null out, a te without twin or 3-D curve, a loop without
// face, tol <= 0, angle <= 0 or r not above 2 tol.
int kv_fillet_edge(KV_TEDGE* te, double r, int cap, double tol, double angle, KV_OB** out);

// Extends the one-face fillet *fillet between faceA and faceB over the end
// patches kv_fillet_end_patch finds at the coarse tolerance (tol is not
// used): when one joined, *fillet is replaced by a new face on the joined
// surface with the old face's owner.  0.
int kv_fillet_cap_ends(KV_FACE* faceA, double rA, KV_FACE* faceB, double rB, double tol,
                       double angle, KV_FACE** fillet);
// The end patch of the fillet surface at its u start (end 0) or u end (1):
// rolled between a plane closing the end at the corner that reaches an
// edge of its face and the other face.  0 with *patch; 2 when both corners
// already lie on edges of their faces; -7 when neither does; -1 when the
// fillet is closed in v or no patch is found.
int kv_fillet_end_patch(KV_FACE* faceA, KV_FACE* faceB, KV_SURFACE* fillet, double rA, double rB,
                        double tol, double sine, double cosine, int end, KV_SURFACE** patch);
// The plane closing the fillet's end at corner 0 (umin, vmin), 1 (umax,
// vmin), 2 (umax, vmax) or 3 (umin, vmax) of srf: through P - 3x B,
// P - 3x B + 10x A and P + 3x B, A the unit u derivative pointing away
// from the surface and B the unit v derivative.  Null when a derivative is
// shorter than kv_tol_dist or the heap fails.
KV_SURFACE* kv_fillet_end_plane(KV_SURFACE* srf, int corner, double x);
