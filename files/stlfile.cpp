// stlfile.cpp - the STL export of closed faces and shells.
#include "files/stlfile.h"

#include "commands/meshdlg.h"
#include "core/console.h"
#include "core/globals.h"
#include "core/list.h"
#include "document/kvutil.h"
#include "document/mesh.h"
#include "document/object.h"
#include "files/exportcount.h"
#include "gk/mesh_stl.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/kv_types.h"
#include "platform/resources.h"
#include "platform/sysfile.h"

#include <cstdio>
#include <strings.h>

namespace {

using namespace rc;

// Exports the document's closed solids as STL. WriteStlFile collects them from the list at
// FirstHeader, warns about objects that don't qualify, asks for binary or ASCII through
// StlTypeDialog, has MeshDialog mesh them and only then opens the file, to which WriteFacets sends
// the triangles. The object list lives until meshing ends and the mesh list until the file is
// closed; an early return frees whichever is held. The dialog is found by the name "STL", so
// RegisterStlDialog has to run before an export.
const DialogTemplate kStlDialog = {"STL",
                                   "Export STL File",
                                   0,
                                   0,
                                   150,
                                   62,
                                   WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                                   "MS Sans Serif",
                                   8,
                                   nullptr,
                                   {
                                       AutoRadioButton("Binary", kStlBinaryButton, 10, 10, 70, 10,
                                                       WS_GROUP | WS_TABSTOP),
                                       AutoRadioButton("Ascii", kStlAsciiButton, 10, 26, 70, 10),
                                       DefPushButton("OK", IDOK, 90, 7, 50, 14),
                                       PushButton("Cancel", IDCANCEL, 90, 25, 50, 14),
                                   }};

constexpr char kStlSection[] = "STL";
constexpr char kStlKey[] = "Default";

// Each kind of refused object has two texts: one for when nothing is left to export, and one for
// when the export goes on without them.
const char kNoSolids[] =
    "Bront can only export NURBS solids as STL files.\nThe objects you are trying to export "
    "aren't NURBS solids.\n\nThe STL file will not be created.";
const char kSomeNoSolids[] =
    "Bront can only export NURBS solids as STL files.\nSome of the objects that you are trying "
    "to export aren't NURBS solids.\n\nOnly the NURBS solids will be exported.";
const char kNoClosed[] =
    "Bront can only export completely closed off solids as STL files.\nThe objects you are "
    "trying to export are unfinished solids.\n\nThe STL file will not be created.";
const char kSomeNotClosed[] =
    "Bront can only export completely closed off solids as STL files.\nSome of the objects that "
    "you are trying to export aren't completely closed.\n\nOnly the completely closed objects "
    "will be exported.";

// A missing entry counts as binary, and so does an unknown word. Case doesn't matter, and "text"
// also means ASCII, although the dialog stores just "Ascii" or "Binary".
bool AsciiIsDefault()
{
    char value[32] = "";
    GetPrivateProfileString(kStlSection, kStlKey, "Binary", value, sizeof value, SettingsPath);
    return strcasecmp(value, "ascii") == 0 || strcasecmp(value, "text") == 0;
}

// The list holds pointers, so the meshes go first, while the slots leading to them still exist.
// Null slots are passed over, as in WriteFacets.
void FreeMeshes(LIST* meshes)
{
    for (int i = 0; i < meshes->count; ++i)
        if (MESHOBJ* m = *static_cast<MESHOBJ**>(GetListItem(meshes, i))) FreeObject(&m->header);
    FreeList(meshes);
}

// Every triangle of every mesh; 0, or -1 at the first failed write.
int WriteFacets(const LIST* meshes, GK_STL_FILE* stl)
{
    for (int i = 0; i < meshes->count; ++i) {
        const MESHOBJ* m = *static_cast<MESHOBJ* const*>(GetListItem(meshes, i));
        if (!m) continue;
        // The -1 makes WriteStlFile skip GK_STL_End and answer 0.
        if (GK_STL_AddFacets(m->points, m->faces, m->nfaces, stl) != 0) return -1;
    }
    return 0;
}

}  // namespace

INT_PTR CALLBACK StlTypeDialog(HWND dialog, UINT msg, WPARAM wparam, LPARAM)
{
    switch (msg) {
    case WM_INITDIALOG:
        // The range covers ids 101 to 102, and checking one clears the other, so the two ids must
        // stay next to each other.
        CheckRadioButton(dialog, kStlBinaryButton, kStlAsciiButton,
                         AsciiIsDefault() ? kStlAsciiButton : kStlBinaryButton);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case IDOK: {
            const bool ascii = IsDlgButtonChecked(dialog, kStlAsciiButton) == BST_CHECKED;
            // Stored on OK alone: Cancel leaves the remembered format as it was.
            WritePrivateProfileString(kStlSection, kStlKey, ascii ? "Ascii" : "Binary",
                                      SettingsPath);
            // 0 is taken by Cancel, so the formats answer 1 and 2; WriteStlFile tests for exactly
            // these values.
            EndDialog(dialog, ascii ? 2 : 1);
            return TRUE;
        }
        case IDCANCEL:
            EndDialog(dialog, 0);
            return TRUE;
        default: return FALSE;
        }
    default: return FALSE;
    }
}

void RegisterStlDialog()
{
    RegisterDialogResource(&kStlDialog);
}

int WriteStlFile(const char* path, int selected_only)
{
    LIST objects;
    InitList(&objects, (int)sizeof(KV_OB*), 50);
    bool not_solid = false, not_closed = false, ok = true;
    for (HEADER* h = FirstHeader; h && ok; h = h->next) {
        // Objects skipped here set no flag, so no message mentions them.
        if (selected_only && (!(h->flags & kHeaderSelected) || ObjectPointsAreOn(h))) continue;
        KV_OB* ob = GetObjectKvObject(h);
        // A shell that is refused counts as not closed; anything else refused, including an object
        // without a kernel object, counts as no solid.
        if (IsStlSolid(h))
            ok = AddListItem(&objects, &ob);
        else if (ob && kv_type(ob) == KV_SHELL_ID)
            not_closed = true;
        else
            not_solid = true;
    }
    // A failed append ends the loop through ok, and the partial list is dropped rather than
    // exported.
    if (!ok) {
        FreeList(&objects);
        return 0;
    }
    // Save As shows the same messages as Export: a file that leaves objects
    // out says so whichever command wrote it.
    const bool none = objects.count == 0;
    // With two closed solids, a curve and an open shell, count is 2 and none is false, so both
    // "some" messages appear in turn and the export goes on.
    if (not_solid)
        MessageBox(MainWindow, none ? kNoSolids : kSomeNoSolids,
                   none ? "Unable to export those objects" : "Unable to export some objects", MB_OK);
    if (not_closed)
        MessageBox(MainWindow, none ? kNoClosed : kSomeNotClosed, "Unable to export those objects",
                   MB_OK);
    // An empty document or selection also ends here, without a message.
    if (none) {
        FreeList(&objects);
        return 0;
    }
    const INT_PTR kind = DialogBox(AppInstance, "STL", MainWindow, StlTypeDialog);
    // DialogBox gives -1 when the dialog can't be created, so testing for 0 alone would let that
    // failure through.
    if (kind != 1 && kind != 2) {
        FreeList(&objects);
        return 0;
    }
    const int binary = kind == 1;
    LIST meshes;
    const int rc = MeshDialog(static_cast<KV_OB**>(objects.data), objects.count, &meshes);
    FreeList(&objects);
    if (rc != 0) {
        MessageBeep(0);
        ConsolePrintf("\nMeshing canceled - STL file not created.\n");
        // The list isn't initialized in this function, so MeshDialog must leave it fit to free
        // even when it fails.
        FreeMeshes(&meshes);
        return 0;
    }
    // Opening empties an existing file, so it waits until the last dialog is answered: a cancelled
    // export leaves the old file untouched.
    FILE* file = plat::OpenFile(path, binary ? "wb" : "w");
    if (!file) {
        ConsolePrintf("Unable to create file %s\n", path);
        FreeMeshes(&meshes);
        return 0;
    }
    GK_STL_FILE stl;
    // Each call returns 0 on success and the chain stops at the first failure; three zeros make
    // result 1.
    int result = GK_STL_Begin(binary, file, 0, nullptr, &stl) == 0 &&
                 WriteFacets(&meshes, &stl) == 0 && GK_STL_End(&stl) == 0;
    // Buffered bytes may be written only at fclose, so its failure turns a success into 0.
    if (std::fclose(file) != 0) result = 0;
    FreeMeshes(&meshes);
    return result;
}
