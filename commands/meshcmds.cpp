// meshcmds.cpp - mesh primitives and spotlights from the solid input steps.
#include "commands/meshcmds.h"

#include "commands/solidinput.h"
#include "core/globals.h"
#include "core/settings.h"
#include "document/meshprim.h"
#include "document/spotlight.h"
#include "view/aids.h"
#include "view/prompts.h"
#include "view/rectinput.h"

namespace {

// The mesh of md added to the document; md freed (its arrays now belong to
// the mesh).  1, or 0 when there is nothing to add.
int AddMesh(MESHDATA* md)
{
    if (!md) return 0;
    MESHOBJ* mesh = MakeMeshObject(md);
    FreeMeshData(md);
    if (!mesh) return 0;
    AddHeader(&mesh->header);
    return 1;
}

}  // namespace

int MeshSphereCommand()
{
    CIRCLEREC rec;
    if (!GetSphereInput(&rec)) return 0;
    return AddMesh(BuildMeshSphere(&rec, MeshCirclePoints, MeshLayers));
}

int MeshConeCommand()
{
    CYLINDERREC rec;
    if (!GetConeInput(&rec)) return 0;
    return AddMesh(BuildMeshCone(&rec, MeshCirclePoints, MeshLayers));
}

int MeshCylinderCommand()
{
    CYLINDERREC rec;
    if (!GetCylinderInput(&rec)) return 0;
    return AddMesh(BuildMeshCylinder(&rec, MeshCirclePoints, MeshLayers));
}

int MeshPlaneCommand()
{
    RECTREC rec;
    if (!GetCornerRect(&rec)) return 0;
    return AddMesh(BuildMeshPlane(&rec, MeshDensityX, MeshDensityY));
}

int MeshBoxCommand()
{
    BOXREC rec;
    if (!GetBoxInput(&rec)) return 0;
    return AddMesh(BuildMeshBox(&rec, MeshDensityX, MeshDensityY, MeshDensityZ));
}

int MeshDensityCommand()
{
    DialogBox(AppInstance, "DENSITY", MainWindow, MeshDensityDialogProc);
    return 1;
}

int SpotlightCommand()
{
    CYLINDERREC cone;
    if (!GetConeInput(&cone)) return 0;
    HEADER* h = NewSpotlightObject(&cone);
    if (!h) return 0;
    AddHeader(h);
    return 1;
}

int SetHotspotCommand()
{
    double value;
    if (GetReal("Set spotlight hotspot to what?", 0, &value) != 0) return 0;
    for (HEADER* h = FirstHeader; h; h = h->next)
        if (h->flags & kHeaderSelected)
            if (SPOTLIGHTOBJ* s = SpotlightOf(h)) s->hotspot = value;
    return 1;
}
