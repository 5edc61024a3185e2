// meshdlg.cpp - the Mesh command, its modeless dialog and the preview meshes.
#include "commands/meshdlg.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/console.h"
#include "core/dlgutil.h"
#include "core/globals.h"
#include "core/interrupt.h"
#include "core/remembered.h"
#include "document/kvmesh.h"
#include "document/kvobject.h"
#include "document/kvutil.h"
#include "document/mesh.h"
#include "document/object.h"
#include "kv/object/base/kv_ob.h"
#include "platform/resources.h"
#include "view/erase.h"
#include "view/select.h"
#include "view/viewport.h"

// Turns kernel objects into triangle meshes, with a modeless dialog choosing the meshing settings.
// MeshCommand collects the selected objects and hands them to MeshDialog, which runs its own
// message loop until the window is gone; the button handlers work through the shared state in
// g_dlg. Preview meshes are made with g_dlg.preview, so that must be set before MakePreviewMeshes
// runs, and they sit in the object list only while shown. OK keeps matching previews or meshes
// afresh, and the finished list passes to MeshCommand, which enters the meshes into the document.
MESHSETTINGS MeshDialogSettings = {20.0, 3.0, 0, 20000, 0, 0};
HWND MeshDialogWindow = nullptr;

namespace {

const RememberedAnswers kMeshDialogRemembered(MeshDialogSettings);

using namespace rc;

const DialogTemplate kMeshDialog = {
    "mesh",
    "Create mesh from NURBS object",
    0,
    0,
    254,
    112,
    WS_POPUP | WS_CAPTION | WS_SYSMENU,
    "MS Sans Serif",
    8,
    nullptr,
    {
        LText("Maximum Angle", -1, 7, 9, 122, 9),
        EditText(kMeshAngleField, 132, 7, 40, 12, ES_AUTOHSCROLL),
        UpDown(kMeshAngleSpin, 172, 7, 10, 12),
        LText("Minimum number of triangles", -1, 7, 27, 122, 9),
        EditText(kMeshMinField, 132, 25, 40, 12, ES_AUTOHSCROLL),
        UpDown(kMeshMinSpin, 172, 25, 10, 12),
        LText("Maximum number of triangles", -1, 7, 45, 122, 9),
        EditText(kMeshMaxField, 132, 43, 40, 12, ES_AUTOHSCROLL),
        UpDown(kMeshMaxSpin, 172, 43, 10, 12),
        LText("Maximum aspect ratio", -1, 7, 63, 122, 9),
        EditText(kMeshAspectField, 132, 61, 40, 12, ES_AUTOHSCROLL),
        UpDown(kMeshAspectSpin, 172, 61, 10, 12),
        AutoCheckBox("Same size for whole solid", kMeshSameSizeBox, 7, 79, 150, 10),
        AutoCheckBox("Uniform grid subdivision", kMeshUniformGridBox, 7, 93, 150, 10),
        DefPushButton("OK", IDOK, 197, 7, 50, 14),
        PushButton("Preview", kMeshPreviewButton, 197, 25, 50, 14),
        PushButton("Cancel", IDCANCEL, 197, 43, 50, 14),
    }};

// The dialog's state while MeshDialog runs.
struct MESHDIALOGSTATE {
    KV_OB** objects;
    int count;
    LIST previews;         // MESHOBJ* per object, null where meshing failed
    // PressOk compares these with the final settings to decide whether the previews can be kept.
    MESHSETTINGS preview;  // the settings the previews were made with
    int result;            // -1 until OK is pressed
};

MESHDIALOGSTATE g_dlg = {nullptr, 0, {nullptr, 0, 0, (int32_t)sizeof(MESHOBJ*), 50}, {}, -1};

MESHOBJ* PreviewAt(int i)
{
    // The list stores pointers, so GetListItem yields the address of a slot, which is read once
    // more to get the mesh.
    return *static_cast<MESHOBJ**>(GetListItem(&g_dlg.previews, i));
}

bool SameSettings(const MESHSETTINGS& a, const MESHSETTINGS& b)
{
    // Exact comparison of the doubles works because both sides come from ReadFields: unchanged
    // text gives the same value again.
    return a.angle == b.angle && a.aspect == b.aspect && a.min_triangles == b.min_triangles &&
           a.max_triangles == b.max_triangles && a.same_size == b.same_size &&
           a.uniform_grid == b.uniform_grid;
}

// The four fields and two boxes into s; a field that does not read as a
// number leaves its setting.
void ReadFields(HWND dialog, MESHSETTINGS* s)
{
    GetDlgItemDouble(dialog, kMeshAngleField, &s->angle);
    GetDlgItemInteger(dialog, kMeshMinField, &s->min_triangles);
    GetDlgItemInteger(dialog, kMeshMaxField, &s->max_triangles);
    GetDlgItemDouble(dialog, kMeshAspectField, &s->aspect);
    s->same_size = IsDlgButtonChecked(dialog, kMeshSameSizeBox) == BST_CHECKED;
    s->uniform_grid = IsDlgButtonChecked(dialog, kMeshUniformGridBox) == BST_CHECKED;
}

// "Generating triangles" with the hourglass: the previews made anew.
void GeneratePreviews()
{
    ConsolePrintf("Generating triangles - please wait.\n");
    HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    MakePreviewMeshes();
    SetCursor(old);
}

void InitMeshDialog(HWND dialog)
{
    const MESHSETTINGS& s = MeshDialogSettings;
    SetDlgItemFormat(dialog, kMeshAngleField, "%g", s.angle);
    SetDlgItemInteger(dialog, kMeshMinField, s.min_triangles);
    SetDlgItemInteger(dialog, kMeshMaxField, s.max_triangles);
    SetDlgItemFormat(dialog, kMeshAspectField, "%g", s.aspect);
    CheckDlgButton(dialog, kMeshSameSizeBox, s.same_size ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, kMeshUniformGridBox, s.uniform_grid ? BST_CHECKED : BST_UNCHECKED);
    CenterWindow(dialog);
    // The angle and the aspect ratio step by one notch at a time; the
    // triangle counts faster the longer an arrow is held.
    const UDACCEL one = {0, 1};
    // Each pair is seconds held and step. StepField multiplies by 100, so a count moves by 500 at
    // first, by 2000 after two seconds and by 5000 after four.
    const UDACCEL three[3] = {{0, 5}, {2, 20}, {4, 50}};
    // Relies on the four spin ids being consecutive, 108 to 111; MeshDialogProc tests the same
    // range.
    for (int id = kMeshAngleSpin; id <= kMeshAspectSpin; ++id) {
        // The low word is the upper limit, so the range runs from -100 to 100 and the up arrow
        // gives positive steps.
        SendDlgItemMessage(dialog, id, UDM_SETRANGE, 0, MAKELONG(100, -100));
        SendDlgItemMessage(dialog, id, UDM_SETPOS, 0, MAKELONG(0, 0));
        const bool counts = id == kMeshMinSpin || id == kMeshMaxSpin;
        SendDlgItemMessage(dialog, id, UDM_SETACCEL, counts ? 3 : 1,
                           counts ? (LPARAM)three : (LPARAM)&one);
    }
}

// An arrow of an up-down control pressed: the field beside it moved by the
// step, when it reads as a number.
void StepField(HWND dialog, int spin, int delta)
{
    switch (spin) {
    case kMeshAngleSpin: {
        double a;
        if (!GetDlgItemDouble(dialog, kMeshAngleField, &a)) return;
        a += delta;
        // Kept within 0 to 180 degrees: 179.5 stepped up by one gives 180.5 and is written back as
        // 180.
        a = a < 0 ? 0 : a > 180 ? 180 : a;
        SetDlgItemFormat(dialog, kMeshAngleField, "%g", a);
        return;
    }
    case kMeshAspectSpin: {
        double r;
        if (!GetDlgItemDouble(dialog, kMeshAspectField, &r)) return;
        r += 0.5 * delta;
        // Half a unit per notch, so 3 becomes 3.5. The ratio stops at 1 going down and has no
        // upper limit here.
        SetDlgItemFormat(dialog, kMeshAspectField, "%g", r < 1 ? 1 : r);
        return;
    }
    case kMeshMinSpin:
    case kMeshMaxSpin: {
        const int field = spin == kMeshMinSpin ? kMeshMinField : kMeshMaxField;
        int n;
        if (!GetDlgItemInteger(dialog, field, &n)) return;
        // In 64 bits: a count near the top of int does not wrap round.
        int64_t m = (int64_t)n + 100 * (int64_t)delta;
        // With 2147483600 in the field and a step of 5 the sum is 2147484100, which is cut to
        // INT_MAX before the narrowing below.
        m = m < 0 ? 0 : m > INT_MAX ? INT_MAX : m;
        SetDlgItemInteger(dialog, field, (int)m);
        return;
    }
    default: return;
    }
}

void PressOk(HWND dialog)
{
    // The fields must be read while the window still exists, so this comes before DestroyWindow.
    ReadFields(dialog, &MeshDialogSettings);
    DestroyWindow(dialog);
    // Tells MeshDialog to keep the list. Its loop sees the closed window only after this handler
    // returns, so the meshing below is finished by then.
    g_dlg.result = 0;
    if (g_dlg.previews.count > 0 && SameSettings(MeshDialogSettings, g_dlg.preview)) {
        UnhookPreviewMeshes();  // the previews are the result
        return;
    }
    PumpOneMessage();
    FreePreviewMeshes();
    // MakePreviewMeshes reads g_dlg.preview and not the dialog's settings, so the accepted values
    // are copied there first.
    g_dlg.preview = MeshDialogSettings;
    GeneratePreviews();
}

void PressCancel(HWND dialog)
{
    g_dlg.result = -1;
    DestroyWindow(dialog);
    if (g_dlg.previews.count > 0) {
        FreePreviewMeshes();
        RepaintAllViewportBuffers();
        UpdateViewports();
    }
}

void PressPreview(HWND dialog)
{
    if (g_dlg.previews.count > 0) {
        FreePreviewMeshes();
        RepaintAllViewportBuffers();
    }
    // Starts from the stored settings so that an unreadable field falls back to the same value as
    // in PressOk. MeshDialogSettings itself stays untouched, and a later Cancel therefore leaves
    // it as it was.
    g_dlg.preview = MeshDialogSettings;
    ReadFields(dialog, &g_dlg.preview);
    GeneratePreviews();
    ShowPreviewMeshes();
}

INT_PTR CALLBACK MeshDialogProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam)
{
    switch (msg) {
    case WM_INITDIALOG: InitMeshDialog(dialog); return TRUE;
    case WM_NOTIFY: {
        const auto* nm = reinterpret_cast<const NMUPDOWN*>(lparam);
        const int id = (int)wparam;
        if (!nm || nm->hdr.code != UDN_DELTAPOS || id < kMeshAngleSpin || id > kMeshAspectSpin)
            return FALSE;
        StepField(dialog, id, nm->iDelta);
        return TRUE;  // refused: the control's own position stays 0
    }
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        // The dialog is modeless, so the OK and Cancel handlers end it with DestroyWindow rather
        // than EndDialog.
        case IDOK: PressOk(dialog); return TRUE;
        case IDCANCEL: PressCancel(dialog); return TRUE;
        case kMeshPreviewButton: PressPreview(dialog); return TRUE;
        default: return FALSE;
        }
    default: return FALSE;
    }
}

// The document object's render attributes given to the mesh.
void CopyRenderAttributes(const HEADER* from, HEADER* to)
{
    // Without a document object to copy from, the mesh keeps the attributes it was created with.
    if (!from) return;
    // The names are duplicated so that the mesh and the source object each own their strings and
    // can be freed independently.
    to->texture = from->texture ? strdup(from->texture) : nullptr;
    to->bump = from->bump ? strdup(from->bump) : nullptr;
    to->transparency = from->transparency;
    to->layer = from->layer;
    to->red = from->red, to->green = from->green, to->blue = from->blue;
    to->shine = from->shine;
}

}  // namespace

MESHOBJ* MeshKvObjectWithSettings(KV_OB* object, const MESHSETTINGS* s, bool wide_gap)
{
    MESHARRAYS r;
    // The counts are tested only after meshing succeeded. The failure branch frees r in either
    // case, so MeshKvObjectArrays must leave it fit for FreeMeshArrays even when it fails.
    if (!MeshKvObjectArrays(object, &r, s->angle, s->aspect, s->min_triangles, s->max_triangles,
                            s->same_size, s->uniform_grid) ||
        r.npoints < 1 || r.nfaces < 1) {
        FreeMeshArrays(&r);
        ConsolePrintf("Couldn't create a mesh.\n");
        return nullptr;
    }
    if (wide_gap)
        ConsolePrintf("Created a mesh with %d points  %d faces\n", r.npoints, r.nfaces);
    else
        ConsolePrintf("Created a mesh with %d points %d faces\n", r.npoints, r.nfaces);
    MESHDATA md = {};
    md.points = r.points;
    md.faces = r.faces;
    md.npoints = md.point_capacity = r.npoints;
    md.nfaces = md.face_capacity = r.nfaces;
    // Points and faces now belong to md; clearing them here keeps FreeMeshArrays from freeing them
    // a second time.
    r.points = nullptr;
    r.faces = nullptr;
    // Takes the addresses of the arrays so that it can clear the pointers it takes over; the frees
    // below then touch only what is left.
    MESHOBJ* m = NewMeshObject(&md, &r.tex_u, &r.tex_v, &r.normals);
    // Whatever the mesh did not take over.
    free(md.points);
    free(md.faces);
    FreeMeshArrays(&r);
    if (m) CopyRenderAttributes(KvObjectHeader(object), &m->header);
    return m;
}

void MakePreviewMeshes()
{
    if (g_dlg.previews.count > 0) FreePreviewMeshes();
    for (int i = 0; i < g_dlg.count; ++i) {
        // A null object gets no slot, so previews line up with objects by index only when none of
        // the objects is null.
        if (!g_dlg.objects[i]) continue;
        MESHOBJ* m = MeshKvObjectWithSettings(g_dlg.objects[i], &g_dlg.preview, false);
        // A failed meshing is still stored, as null. If the list cannot take a real mesh, nothing
        // else would own it, so it is freed at once.
        if (!AddListItem(&g_dlg.previews, &m) && m) FreeObject(&m->header);
    }
}

void FreePreviewMeshes()
{
    for (int i = 0; i < g_dlg.previews.count; ++i) {
        MESHOBJ* m = PreviewAt(i);
        if (!m) continue;
        // Unhooked before it is freed, or the object list would keep pointing at released memory.
        UnhookObject(&m->header);
        FreeObject(&m->header);
    }
    // Only the count is reset; the list's storage stays for the next preview until FreeList
    // releases it.
    g_dlg.previews.count = 0;
}

void UnhookPreviewMeshes()
{
    for (int i = 0; i < g_dlg.previews.count; ++i)
        if (MESHOBJ* m = PreviewAt(i)) UnhookObject(&m->header);
}

void ShowPreviewMeshes()
{
    for (int i = 0; i < g_dlg.previews.count; ++i)
        if (MESHOBJ* m = PreviewAt(i)) {
            HookupObject(&m->header);
            RegenObject(&m->header);
        }
    RepaintAllViewportBuffers();
    UpdateViewports();
}

int MeshDialog(KV_OB** objects, int count, LIST* out)
{
    g_dlg.result = -1;
    g_dlg.objects = objects;
    g_dlg.count = count;
    std::memset(out, 0, sizeof *out);
    InitList(&g_dlg.previews, (int)sizeof(MESHOBJ*), 50);
    HWND dialog = CreateDialog(AppInstance, "mesh", MainWindow, MeshDialogProc);
    // If creation failed the handle is null, the loop below is skipped, and the result stays -1 as
    // for a cancel.
    MeshDialogWindow = dialog;
    if (dialog) {
        ShowWindow(dialog, SW_SHOW);
        UpdateWindow(dialog);
    }
    // The dialog's own loop: the rest of the program keeps repainting while
    // the command waits here.  Escape anywhere and the quit message leave.
    bool leave = false;
    // IsWindow is asked again after each message because dispatching one may run PressOk or
    // PressCancel, which destroy the dialog.
    while (!leave && IsWindow(dialog)) {
        MSG m;
        while (!leave && IsWindow(dialog) && PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            // Escape typed in the dialog is turned into IDCANCEL here and reaches PressCancel; the
            // test further down catches it for the program's other windows.
            if (IsDialogMessage(dialog, &m)) continue;
            if (m.message == WM_QUIT) {
                // PeekMessage has removed the quit message, so it is posted again for the
                // program's outer loop.
                PostQuitMessage((int)m.wParam);
                leave = true;
            } else if (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE) {
                leave = true;
            } else {
                TranslateMessage(&m);
                DispatchMessage(&m);
            }
        }
        // Sleeps until something arrives, reached only once the queue is drained, so waiting costs
        // no processor time.
        if (!leave && IsWindow(dialog)) WaitMessage();
    }
    if (IsWindow(dialog)) DestroyWindow(dialog);
    MeshDialogWindow = nullptr;
    // Covers leaving by Escape elsewhere or by quit, where PressCancel never ran. After
    // PressCancel the list is already empty and only its storage is released.
    if (g_dlg.result < 0) {
        FreePreviewMeshes();
        FreeList(&g_dlg.previews);
    }
    RepaintAllViewportBuffers();
    UpdateViewports();
    *out = g_dlg.previews;
    // The copy in out shares the same storage, so the state starts over with a fresh list and the
    // caller alone owns the meshes.
    InitList(&g_dlg.previews, (int)sizeof(MESHOBJ*), 50);
    g_dlg.objects = nullptr;
    g_dlg.count = 0;
    return g_dlg.result;
}

int MeshCommand()
{
    if (GetObjects(0) != 0) return 0;
    // The kernel objects to mesh, in list order.  Each mesh takes the look
    // of its object's document object, found through the kernel object.
    LIST objects;
    InitList(&objects, (int)sizeof(KV_OB*), 50);
    bool ok = true;
    for (HEADER* h = FirstHeader; h && ok; h = h->next) {
        if (!(h->flags & kHeaderSelected) || ObjectPointsAreOn(h)) continue;
        KV_OB* ob = GetObjectKvObject(h);
        // Curves have no surface to triangulate, and objects without a kernel object have nothing
        // to pass on.
        if (!ob || kv_type(ob) == KV_CURVE_ID) continue;
        ok = AddListItem(&objects, &ob);
    }
    LIST meshes;
    // meshes is filled only by MeshDialog; when that is not called, rc is -1 and the return below
    // comes before the list is read.
    const int rc = ok && objects.count > 0
                       ? MeshDialog(static_cast<KV_OB**>(objects.data), objects.count, &meshes)
                       : -1;
    // Must wait until MeshDialog has returned, because the dialog works directly on this array.
    FreeList(&objects);
    if (rc < 0) return 0;
    for (int i = 0; i < meshes.count; ++i)
        if (MESHOBJ* m = *static_cast<MESHOBJ**>(GetListItem(&meshes, i))) {
            // Accepted meshes arrive outside the object list, previewed ones having been unhooked
            // by PressOk, so each is entered exactly once.
            CreateHeader(&m->header);
            RegenObject(&m->header);
        }
    // Releases just the array of pointers; the meshes now belong to the document.
    FreeList(&meshes);
    RepaintAllViewportBuffers();
    UpdateViewports();
    return 1;
}

void RegisterMeshDialog()
{
    // MeshDialog creates its window by the template name "mesh", so this has to run before the
    // first Mesh command.
    RegisterDialogResource(&kMeshDialog);
}
