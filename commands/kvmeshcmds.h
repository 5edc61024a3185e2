// kvmeshcmds.h - meshing kernel objects through the kernel's own mesher:
// oldmesh makes a mesh object of every selected surface, face or shell;
// oldmeshoptions sets its chord-height ratio and edge length fraction.
#pragma once

// 1 (also when nothing was selected).
int OldMeshCommand();
// 0 when the first prompt is cancelled, else 1.
int OldMeshOptionsCommand();

// The command-line meshing settings, set only by MeshOptions (start-up
// values 15, 4, 0, 0, 0, 0; not kept in the settings file).
extern double MeshOptionsAngle;
extern double MeshOptionsAspect;
extern int MeshOptionsMinTriangles;
extern int MeshOptionsMaxTriangles;
extern int MeshOptionsUniformSize;
extern int MeshOptionsRegularGrid;

// The six prompts, each with its setting as default; an answer is stored
// at once, so the first cancel ends with 0 and keeps the answers before it.
// 1 otherwise.
int MeshOptionsCommand();
// Every selected surface, face or shell meshed with the MeshOptions settings
// into a mesh object added to the document ("Created a mesh with %d points
// %d faces", two blanks before the face count) or "Couldn't create a
// mesh.".  No command runs it.  1.
int MeshSelectedWithOptions();
// Drops the cached render mesh of every selected kernel object whose points
// are not shown; no redraw.  1.
int ClearMeshCommand();
