// mesh_flip.h - turning a mesh over, under the name the kernel bridge uses.
#pragma once

#include "gk/mesh.h"

// GK_ReverseMesh: every face reversed and every normal negated.  0.
int GK_FlipMesh(GK_MESH* pMesh);
