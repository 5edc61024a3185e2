// kv_xff.h: the face-face driver.  Two trimmed faces intersected into two
// rings of KV_TEDL entries in step (entry i of ring A and of ring B are the
// same curve on each face, their trimmed edges twins): the single request
// of a KV_XFF_HEADER (its own edge/face passes and segments), and one face
// pair inside a shell operation whose segments exist already.  Analytic
// pairs go to their handlers, the others to the general marching method
// (kv_xff_general.h); faces on coincident surfaces give the stretches of
// their boundaries lying in each other (kv_xff_coinc.h), and every pair
// gets the boundary stretches the method left out.
#pragma once

#include "kv/intersect/face/kv_xff_types.h"
#include "kv/object/kv_types.h"

// Status of a pair no method here can intersect (no longer given by the
// driver: coincident surfaces are answered).
constexpr int KV_XFF_NO_METHOD = -50;

// kv_xff_do with mode 1.
void kv_xff(KV_XFF_HEADER* h, int* status);
// Fills the header's (empty) rings.  Nothing for a null header, a missing
// face or one without a surface, or fA == fB; empty rings when the faces'
// boxes are apart by more than max(2 distance tolerances, ftol).  *status: 1 when the stop poll fired, 2 when
// the heap failed or a stage could not finish, else what the pair left.
void kv_xff_do(KV_XFF_HEADER* h, int mode, int* status);
// One pair of the set: rings set empty, then filled.  The set's faces and
// segments are as before on return (their tan may be rewritten).  The
// value carries nothing beyond *status.
int kv_xff_face_pair(int* vctr, KV_FPSEG_SET* set, double ftol, KV_TEDL** ringA, KV_TEDL** ringB,
                     int* status);

// The handlers with the plane (or cylinder, cone) first: the set turned
// around, the handler of the other order run with the rings exchanged, both
// rings reversed in step, the set turned back (also when the handler
// failed).  Their values are the wrapped handler's.
int kv_f_pln_cyl(int* vctr, KV_FPSEG_SET* set, double ftol, KV_TEDL** ringA, KV_TEDL** ringB,
                 int* err);
int kv_f_pln_cne(int* vctr, KV_FPSEG_SET* set, double ftol, KV_TEDL** ringA, KV_TEDL** ringB,
                 int* err);
int kv_f_pln_sph(int* vctr, KV_FPSEG_SET* set, double ftol, KV_TEDL** ringA, KV_TEDL** ringB,
                 int* err);
int kv_f_cyl_sph(int* vctr, KV_FPSEG_SET* set, double ftol, KV_TEDL** ringA, KV_TEDL** ringB,
                 int* err);
int kv_f_cne_cyl(int* vctr, KV_FPSEG_SET* set, double ftol, KV_TEDL** ringA, KV_TEDL** ringB,
                 int* err);
int kv_f_cne_sph(int* vctr, KV_FPSEG_SET* set, double ftol, KV_TEDL** ringA, KV_TEDL** ringB,
                 int* err);

// 1 when the surface of the set's face A (side 0) or B (side 1) has a
// segment's (u, v) on one of its poles.
int kv_fpseg_on_pole(const KV_FPSEG_SET* set, int side);

// Reverses the two rings in step: the 3-D curve (a's, else b's) and both
// p-curves turned with their domains kept; a's V_id0/V_id1 and ff_tan0/
// ff_tan1 exchanged and copied to b.  lhs, rhs, the ote fields and revedge
// stay.
void kv_tedl_pair_reverse(KV_TEDL* ringA, KV_TEDL* ringB);
// Reverses one entry on its face: the p-curve turned (its domain negated)
// and revedge toggled, the 3-D curve kept; the two ends' ids, contact codes,
// tangency flags, boundary edges and edge parameters exchanged.
void kv_tedl_reverse(KV_TEDL* e);

// Each entry pair's ends tied to the set's segment at them: ote, t and
// eonf from teA/tA/contA on a, teB/tB/contB on b.
void kv_xff_attach_ends(KV_FPSEG_SET* set, KV_TEDL* ringA, KV_TEDL* ringB);
// Each entry of a pair reversed as the segment at its start (else its end)
// says (ornA, ornB); without one, a when face A is flipped and b when face
// B is not.
void kv_xff_orient_pairs(KV_FPSEG_SET* set, KV_TEDL* ringA, KV_TEDL* ringB);
// 1 when the entry pair runs along unit(nB x nA) (negated when exactly one
// face is flipped) at its start, else its end, else a point of both
// surfaces found from its middle; 1 also when no point decides or no 3-D
// curve exists.
int kv_tedl_dir_ok(KV_TEDL* a, KV_TEDL* b, KV_FACE* fA, KV_FACE* fB);
// Pairs that fail kv_tedl_dir_ok reversed in step; only for the form pairs
// cylinder-cone, cone-cylinder, cone-cone, cone-sphere and sphere-cone.
void kv_xff_check_dirs(int fa, int fb, KV_FPSEG_SET* set, KV_TEDL* ringA, KV_TEDL* ringB);
