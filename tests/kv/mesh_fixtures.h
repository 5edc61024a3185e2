// mesh_fixtures.h: kernel meshes shared by the mesh tests and the
// allocation-failure sweep.
#pragma once

#include "kv/object/kv_types.h"

namespace kvtest {

// The tetrahedron A (0, 0, 0), B (1, 0, 0), C (0, 1, 0), D (0, 0, 1) with
// outward corner order: faces A C B, A B D, A D C, B C D in the face ring,
// edges in the order they are first met, every member numbered 1..n in
// ring order.
KV_MESH* tetra_mesh();

}  // namespace kvtest
