// mesh_flip.cpp - turning a mesh over.
#include "gk/mesh_flip.h"

int GK_FlipMesh(GK_MESH* pMesh)
{
    return GK_ReverseMesh(pMesh);
}
