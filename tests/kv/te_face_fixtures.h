// te_face_fixtures.h: pairs of faces that meet along a twinned trimmed
// edge, for the trimmed-edge evaluation, the edge/face records and the
// tolerant point-in-face tests: a half cylinder (radius 2 about the z axis,
// y >= 0, z in [0, 3]) with a plane along its line x = 2, y = 0, either
// tangent to it or at a right angle, and the same half cylinder with a half
// cone (radius 3 at z = -1) meeting it at a crease along the half circle
// z = 0; a zone of a sphere meeting a plane along a half circle.
#pragma once

#include <vector>

#include "kv/object/kv_types.h"

namespace kvtest {

// An open shell of faces on the surfaces (natural boundaries with 3-D
// edges), every pair of coincident edges made twins.
KV_SHELL* twinned_shell(const std::vector<KV_SURFACE*>& srfs);
// The half cylinder's description (u around over [0, 2], v along over
// [0, 1]) and, with z1 and r1, the half cone through its bottom circle.
KV_SURFACE* half_cylinder_srf();
KV_SURFACE* half_cone_srf(double r1, double z1);
// kind 0: the plane x in [2, 3], y = 0 (a right-angled crease); 1: the
// plane x = 2, y in [-1, 0] (tangent); 2: the half cone.  The first face is
// the half cylinder.
KV_SHELL* cyl_pair_shell(int kind);
// A zone of the sphere of radius 2 about the origin (from the equator to
// 45 degrees north, y >= 0) and the half annulus 2 <= r <= 3 of the plane
// z = 0: a right-angled crease along the half circle r = 2, z = 0.  The
// first face is the sphere's.
KV_SHELL* sphere_plane_shell();
// The first face's edge that has a twin.
KV_TEDGE* twinned_edge(KV_SHELL* sh);
// A wavy bicubic over [0, 3]^2 (x = u, y = v, z from the control net)
// trimmed to the parameter rectangle [0.5, 2.5] x [0.6, 2.4]: four edges
// whose 3-D curves are the surface's iso-curves (the top and left ones run
// against their p-curves).
KV_FACE* trimmed_bicubic_face();
// Sets the tolerances of an edge and its twin.
void set_tols(KV_TEDGE* te, double e_tol, double pe_own, double pe_twin);

}  // namespace kvtest
