// meshcmds.h - the mesh primitive commands, the densities dialog, and the
// spotlight commands: each takes its shape from the solid input steps.
//
// The mesh commands and Spotlight answer 1 when they added their object, 0
// when cancelled or when nothing could be built; MeshDensity answers 1.
#pragma once

int MeshSphereCommand();
int MeshConeCommand();
int MeshCylinderCommand();
int MeshPlaneCommand();
int MeshBoxCommand();
int MeshDensityCommand();
int SpotlightCommand();
// "Set spotlight hotspot to what?": every selected spotlight gets the
// number; 0 when cancelled.
int SetHotspotCommand();
