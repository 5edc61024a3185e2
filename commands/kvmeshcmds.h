// kvmeshcmds.h - meshing kernel objects through the kernel's own mesher:
// oldmesh makes a mesh object of every selected surface, face or shell;
// oldmeshoptions sets its chord-height ratio and edge length fraction.
#pragma once

// 1 (also when nothing was selected).
int OldMeshCommand();
// 0 when the first prompt is cancelled, else 1.
int OldMeshOptionsCommand();
