// meshdlg.h - the Mesh command: selected surfaces, faces and shells turned
// into mesh objects through the modeless dialog "Create mesh from NURBS
// object", whose Preview button shows the meshes before they are accepted.
#pragma once

#include "core/list.h"
#include "kv/object/kv_types.h"
#include "platform/win.h"

struct MESHOBJ;

// The six meshing settings, in the order the mesher takes them.
struct MESHSETTINGS {
    double angle;       // maximum angle between neighbouring normals, degrees
    double aspect;      // maximum aspect ratio of a triangle
    int min_triangles;
    int max_triangles;
    int same_size;      // "Same size for whole solid"
    int uniform_grid;   // "Uniform grid subdivision"
};

// The dialog's settings: 20, 3, 0, 20000, 0, 0 at start-up; kept from one
// Mesh command to the next, never written to the settings file.
extern MESHSETTINGS MeshDialogSettings;
// The dialog while it is open, else null.
extern HWND MeshDialogWindow;

// Control ids of the dialog "mesh".
enum : int {
    kMeshAngleField = 101,
    kMeshMinField = 102,
    kMeshMaxField = 103,
    kMeshAspectField = 104,
    kMeshSameSizeBox = 105,
    kMeshUniformGridBox = 106,
    kMeshPreviewButton = 107,
    kMeshAngleSpin = 108,
    kMeshMinSpin = 109,
    kMeshMaxSpin = 110,
    kMeshAspectSpin = 111,
};

// Meshes the kernel object with the settings into a new mesh object outside
// the document, with the render attributes (texture and bump names, layer,
// transparency, colour and shine) of the object's own document object.
// Prints "Created a mesh with %d points %d faces\n" on success (two blanks
// before the face count with wide_gap, as the command-line meshing prints
// it), else "Couldn't create a mesh.\n" and answers null: meshing failed or
// gave no points or no triangles.
MESHOBJ* MeshKvObjectWithSettings(KV_OB* object, const MESHSETTINGS* s, bool wide_gap);

// Runs the dialog on the kernel objects: 0 when OK was pressed, -1 when it
// was cancelled (Cancel, Escape, the quit message).  out receives the list
// of mesh pointers made (one per object, null where meshing failed), none
// of them in the document; an empty list after a cancel.
int MeshDialog(KV_OB** objects, int count, LIST* out);
// The dialog's preview list: every object meshed with the preview settings
// (old previews freed first); not shown.
void MakePreviewMeshes();
// Every preview unhooked and freed; the list emptied.
void FreePreviewMeshes();
// Every preview taken out of the object list.
void UnhookPreviewMeshes();
// Every preview put into the object list and drawn.
void ShowPreviewMeshes();

// The Mesh command: 1 when meshes were added (one undo step removes them),
// 0 when nothing suitable was selected or the dialog was cancelled.
int MeshCommand();

// Registers the dialog template "mesh".
void RegisterMeshDialog();
