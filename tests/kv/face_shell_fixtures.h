// face_shell_fixtures.h: closed shells for the face, shell, part and
// assembly tests: the unit cube of six plane faces sewn along its twelve
// edges, and a sphere face whose seam is twinned inside the face.
#pragma once

#include <vector>

#include "kv/object/kv_types.h"

namespace kvtest {

// The cube [0, 1]^3: six natural plane faces with outward surface normals
// (flipnorm 0), each shared side held by one face's 3-D curve and twinned
// (revedge 1, gcon 0) on the other; outer 1, boxes filled.
KV_SHELL* cube_shell();
// A one-face closed shell on the unit sphere about the origin: the seam
// twinned inside the face, the poles singular; outer 1, boxes filled.
KV_SHELL* sphere_shell();
// A one-face open sheet on the plane square [0, 1]^2 (every edge its own
// 3-D curve, no twins) with the given outer.
KV_SHELL* sheet_shell(int outer);
// The faces of a shell in ring order; every edge of a shell in the order
// the streams number them.
std::vector<KV_FACE*> faces_of(KV_SHELL* sh);
std::vector<KV_TEDGE*> shell_edges(KV_SHELL* sh);

}  // namespace kvtest
