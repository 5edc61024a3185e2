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

// The input step's shape meshed at the current densities.
template <class REC, class BUILD> int Mesh(int (*input)(REC*), BUILD build)
{
    REC rec;
    return input(&rec) ? AddMesh(build(&rec)) : 0;
}

}  // namespace

int MeshSphereCommand()
{
    return Mesh(GetSphereInput, [](const CIRCLEREC* r) {
        return BuildMeshSphere(r, MeshCirclePoints, MeshLayers);
    });
}

int MeshConeCommand()
{
    return Mesh(GetConeInput, [](const CYLINDERREC* r) {
        return BuildMeshCone(r, MeshCirclePoints, MeshLayers);
    });
}

int MeshCylinderCommand()
{
    return Mesh(GetCylinderInput, [](const CYLINDERREC* r) {
        return BuildMeshCylinder(r, MeshCirclePoints, MeshLayers);
    });
}

int MeshPlaneCommand()
{
    return Mesh(GetCornerRect, [](const RECTREC* r) {
        return BuildMeshPlane(r, MeshDensityX, MeshDensityY);
    });
}

int MeshBoxCommand()
{
    return Mesh(GetBoxInput, [](const BOXREC* r) {
        return BuildMeshBox(r, MeshDensityX, MeshDensityY, MeshDensityZ);
    });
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
