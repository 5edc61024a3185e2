// kv_mass_props.h: the area of a face or shell and the volume and
// centroid of a solid, by the integration levels of kv_mass_integ.
//
// Results: 0 within the tolerances, 1 computed but not within them, 2
// failed (nothing written).
#pragma once

#include "kv/object/kv_types.h"

// The area of the face (flipnorm ignored) or of the shell's faces: the
// area element integrated with the absolute tolerance abs_tol (shared
// out when above 0) and the relative tolerance rel_tol.  A shell without
// faces has area 0 (0).
int kv_area_face(KV_FACE* face, double abs_tol, double rel_tol, double* area, double* error);
int kv_area_shell(KV_SHELL* shell, double abs_tol, double rel_tol, double* area, double* error);

// The volume V the part's shells enclose and its centroid, by the moment
// element about the centre c of the first shell's box B, each face's
// value negated by its flipnorm.  Two passes: the first with tolerances
// scaled by the box (W its volume, S the 1-norms of its corners), the
// second by the first pass's volume and moments; S is at least h, half
// the sum of B's extents.  The moment components get the absolute
// tolerance tol W / 2, the volume component that over S times W, all
// four the relative tolerance tol W / 2 / S.  V = |M3| / 3, centroid
// c + 0.75 (M0, M1, M2) / M3, dV = E3 / 3, the centroid error the sum over
// the coordinates of (|M_i| dV / V + E_i) 0.75 / V.  0 when the centroid
// error is at most tol, 1 when not after the second pass; 2 for a part
// without shells, a flat box, a failed integration or no volume.
int kv_volume_centroid(KV_PART* part, double tol, double centroid[3], double* volume,
                       double* centroid_error, double* volume_error);
