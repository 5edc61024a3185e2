// giobjects.cpp - the kernel commands' document operations, bracket,
// plane and view, files and curve ends.
#include "view/giobjects.h"

#include "core/console.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/vecmath.h"
#include "document/kvobject.h"
#include "document/object.h"
#include "document/point.h"
#include "gk/error.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "view/erase.h"
#include "view/projection.h"
#include "view/viewport.h"

#include <cstring>
#include <string>

namespace {

// The bracket's state: counts at the start of the outermost open action.
struct ACTIONSTATE {
    // Readings of the running error counters, not errors of the action itself: GI_EndAction
    // reports how far the counters have moved since.
    int fperrors;
    int matherrors;
    int depth;
};
ACTIONSTATE Action = {};

int DeleteInputMode = 2;

void Copy3Giobjects(const double* from, double* to)
{
    // A null target is skipped, which makes the outputs of the plane, view and curve-end queries
    // optional.
    if (to) memcpy(to, from, 3 * sizeof(double));
}

// The list's members are taken out one at a time before each is added, so
// that a failure part way leaves nothing owned twice: the members not yet
// added go with the list.
int AddListMembers(KV_LIST* list)
{
    while (list->length > 0 && list->link0) {
        KV_LIST_LINK* link = list->link0;
        KV_OB* member = link->ob;
        // Ownership is dropped before the removal, so taking the link out leaves the member alive
        // for GI_AddObject.
        link->owned = 0;
        list->link = link;
        kv_list_remove(list);
        // GI_AddObject consumes the member whether it succeeds or fails, and comes back here for a
        // nested list. Members added before a failure stay in the document.
        if (member && GI_AddObject(member) != 0) {
            // Walks the remaining links by moving link0 along, length steps in all, and marks them
            // owned so that deleting the list deletes their members too.
            for (int i = 0; i < list->length && list->link0; ++i) {
                list->link0->owned = 1;
                list->link0 = list->link0->next;
            }
            KV_OB* rest = list;
            kv_delete(&rest);
            return -1;
        }
    }
    KV_OB* empty = list;
    kv_delete(&empty);
    return 0;
}

}  // namespace

int GI_AddObject(KV_OB* ob)
{
    if (!ob) return -1;
    const int type = kv_type(ob);
    if (type == KV_LIST_ID) return AddListMembers(static_cast<KV_LIST*>(ob));
    HEADER* h = nullptr;
    if (type == KV_POINT_ID) {
        auto* p = static_cast<KV_POINT*>(ob);
        // A point is rebuilt from its coordinates, so the kernel point is deleted on both
        // outcomes. One that is not 3-D leaves h null and ends in -1.
        if (p->dim == 3 && p->array) h = NewPointObject(p->array);
        kv_delete(&ob);
    } else {
        h = NewKvObject(ob);  // deletes the object when it fails
    }
    if (!h) return -1;
    CreateHeader(h);
    RegenObject(h);
    PaintObject(h);
    return 0;
}

int GI_AddObjectAndDraw(KV_OB** holder)
{
    if (!holder || !*holder) return -1;
    KV_OB* ob = *holder;
    *holder = nullptr;
    const int rc = GI_AddObject(ob);
    // Runs after a failure too: a list may have put some members in the document before one
    // failed.
    UpdateViewports();
    return rc;
}

int GI_AddObjects(int count, KV_OB** objects)
{
    if (!objects) return 0;
    for (int i = 0; i < count; ++i) {
        KV_OB* ob = objects[i];
        objects[i] = nullptr;
        // Stops at the first failure but still answers 0. Entries after the failing one keep their
        // pointers and remain the caller's.
        if (GI_AddObject(ob) != 0) break;
    }
    UpdateViewports();
    return 0;
}

int GI_AddObjectArray(int* count, KV_OB** objects)
{
    if (!count || !objects) return 0;
    for (int i = 0; i < *count; ++i) {
        KV_OB* ob = objects[i];
        objects[i] = nullptr;
        GI_AddObject(ob);
    }
    UpdateViewports();
    return 0;
}

int GI_AddLine(const double* a, const double* b)
{
    if (!a || !b) return -1;
    double coarse = 0;
    kv_get_tol_coarse(&coarse);
    // With a coarse tolerance of 0.001, points 0.005 or less apart make no line.
    if (PointDistance(a, b) <= 5 * coarse) return -1;
    KV_CURVE* line = kv_crv_line(a, b, 3);
    if (!line) return -1;
    return GI_AddObject(line);  // deletes the line when it cannot be added
}

int GI_DeleteObjectNoRedraw(KV_OB** holder)
{
    if (!holder || !*holder) return -1;
    KV_OB* ob = *holder;
    *holder = nullptr;
    if (kv_type(ob) == KV_FACE_ID) {
        KV_SHELL* shell = static_cast<KV_FACE*>(ob)->owner;
        // A shell whose first face is its own successor has just that face, so the shell is
        // deleted in its place. A face of a larger shell is looked up as itself.
        if (shell && shell->face0 && shell->face0->next == shell->face0) ob = shell;
    }
    DISPLAYOBJ* node = KvObjectNode(ob);
    // Nested nodes and nodes without a header are refused. The holder has been emptied by now, so
    // the caller loses its pointer even on this -1.
    if (!node || node->parent || !node->header) return -1;
    // Sets the highlight back to match the selected flag before the header goes, so that one left
    // by a pick does not stay on the node.
    if (!node->pointmode) MarkNodeHighlight(node, (node->header->flags & kHeaderSelected) ? 1 : 0);
    DeleteHeader(node->header);
    return 0;
}

int GI_DeleteObject(KV_OB** holder)
{
    const int rc = GI_DeleteObjectNoRedraw(holder);
    if (rc != 0) return rc;
    RepaintAllViewportBuffers();
    UpdateViewports();
    return 0;
}

int GI_DeleteObjects(int count, KV_OB** objects)
{
    if (!objects) return 0;
    // Each call repaints by itself and its result is dropped, so an entry that cannot be deleted
    // does not stop the rest.
    for (int i = 0; i < count; ++i) GI_DeleteObject(&objects[i]);
    return 0;
}

int GI_GetDeleteInput(int ask)
{
    // The box appears just for mode 2 with the ask flag. Without the flag, mode 2 comes back as 2,
    // which a plain truth test takes for yes.
    if (ask && DeleteInputMode == 2)
        return MessageBox(MainWindow, "Delete input objects?", " ",
                          MB_YESNO | MB_DEFBUTTON2) == IDYES
                   ? 1
                   : 0;
    return DeleteInputMode;
}

int GI_SetDeleteInput(int mode)
{
    const int old = DeleteInputMode;
    // An out-of-range mode such as -1 therefore reads the setting without changing it.
    if (mode >= 0 && mode <= 2) DeleteInputMode = mode;
    return old;
}

int GI_DeleteInputObjects(int count, KV_OB** objects)
{
    if (count < 1 || !objects) return -1;
    // One question covers the whole batch. After a no, the entries keep their pointers and the
    // result is still 0.
    if (GI_GetDeleteInput(1)) GI_DeleteObjects(count, objects);
    return 0;
}

int GI_DeleteInputObject(KV_OB** holder)
{
    if (!holder || !*holder) return -1;
    if (GI_GetDeleteInput(1)) GI_DeleteObject(holder);
    return 0;
}

int GI_UnhighlightObject(KV_OB* ob)
{
    if (!ob) return -1;
    HighlightKvObject(ob, 0);
    return 0;
}

int GI_BeginAction()
{
    Action.fperrors = GK_GetFPErrorCount();
    Action.matherrors = GK_GetMathErrorCount();
    ++Action.depth;
    return 0;
}

void (*GI_EndActionHook)() = nullptr;

int GI_EndAction()
{
    if (GI_EndActionHook) GI_EndActionHook();
    // The counters are 32-bit and only grow: the growth is taken unsigned.
    const unsigned long fp = (unsigned)GK_GetFPErrorCount() - (unsigned)Action.fperrors;
    // Subtracting at 32 bits survives a wrap: a counter going from 2147483647 to -2147483648 gives
    // a growth of 1.
    const unsigned long math = (unsigned)GK_GetMathErrorCount() - (unsigned)Action.matherrors;
    if (fp)
        ConsolePrintf("\nWARNING: This action generated %lu floating point error signals.\n",
                      fp);
    if (math)
        ConsolePrintf("\nWARNING: This action generated %lu math library error signals.\n",
                      math);
    if (UnhighlightAllObjects()) UpdateViewports();
    if (Action.depth > 0) --Action.depth;
    return 0;
}

int GI_GetCplane(double* origin, double* xaxis, double* yaxis, double* normal)
{
    const CPLANE& plane = ActiveViewport ? ActiveViewport->cplane : DefaultCplane;
    Copy3Giobjects(plane.origin, origin);
    Copy3Giobjects(plane.xaxis, xaxis);
    Copy3Giobjects(plane.yaxis, yaxis);
    if (normal) {
        CrossProduct(plane.xaxis, plane.yaxis, normal);
        NormalizeOrZero(normal);
    }
    return 0;
}

int GI_GetView(double* target, double* xaxis, double* yaxis, double* toward_eye)
{
    VIEWPORT* vp = ActiveViewport;
    if (!vp) return -1;
    // Must come before the copies: it brings the viewport's axes up to date with its current view.
    ComputeViewFrame(vp);
    Copy3Giobjects(vp->target, target);
    Copy3Giobjects(vp->vxaxis, xaxis);
    Copy3Giobjects(vp->vyaxis, yaxis);
    if (toward_eye) {
        for (int k = 0; k < 3; ++k) toward_eye[k] = -vp->vzaxis[k];
        NormalizeOrZero(toward_eye);
    }
    return 0;
}

namespace {

int FileDialog(bool save, const char* title, const char* name, const char* ext, int binary,
               char* path, size_t path_size, FILE** file)
{
    if (!file) return -1;
    *file = nullptr;
    // Filter pairs, each text ended by a NUL, the list by an empty one.
    std::string filter;
    // For "txt" the filter becomes ".txt Files", "*.txt", "All Files", "*.*", each with its NUL.
    // The terminator that c_str() adds is the empty text that ends the list.
    if (ext && *ext) {
        filter += std::string(".") + ext + " Files";
        filter += '\0';
        filter += std::string("*.") + ext;
        filter += '\0';
    }
    filter += "All Files";
    filter += '\0';
    filter += "*.*";
    filter += '\0';
    char chosen[_MAX_PATH] = "";
    if (name) snprintf(chosen, 501, "%s", name);
    OPENFILENAME o{};
    o.lStructSize = sizeof o;
    o.hwndOwner = MainWindow;
    o.lpstrFilter = filter.c_str();
    o.nFilterIndex = 1;
    o.lpstrFile = chosen;
    o.nMaxFile = sizeof chosen;
    o.lpstrTitle = title;
    o.Flags = save ? OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT
                   : OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    // A cancel and a failure of the dialog itself both give 0 here, and so -2.
    if (!(save ? GetSaveFileName(&o) : GetOpenFileName(&o))) return -2;
    // Checked before fopen, because opening for writing would already have emptied a file whose
    // path cannot be handed back. With path_size 10 the longest path is 9 characters.
    if (path && strlen(chosen) >= path_size) return -1;
    FILE* f = fopen(chosen, save ? (binary ? "wb" : "w") : (binary ? "rb" : "r"));
    if (!f) {
        ConsolePrintf("Unable to open file \"%s\".\n", chosen);
        return -1;
    }
    if (path) memcpy(path, chosen, strlen(chosen) + 1);
    *file = f;
    return 0;
}

}  // namespace

int GI_SaveFileDialog(const char* title, const char* name, const char* ext, int binary,
                      char* path, size_t path_size, FILE** file)
{
    return FileDialog(true, title, name, ext, binary, path, path_size, file);
}

int GI_OpenFileDialog(const char* title, const char* name, const char* ext, int binary,
                      char* path, size_t path_size, FILE** file)
{
    return FileDialog(false, title, name, ext, binary, path, path_size, file);
}

int GI_CloseFile(FILE** file)
{
    if (!file || !*file) return -1;
    // The caller's pointer is cleared after this, so a second call answers -1 instead of closing
    // the file twice.
    fclose(*file);
    *file = nullptr;
    return 0;
}

int GI_NearestCurveEnd(KV_OB* curve, const double* point, double* t, double* end)
{
    double d[2], a[3], b[3];
    if (!curve || !point || kv_domain(curve, d) != 0) return -1;
    // The far end is evaluated from the left, the side on which the curve lies.
    if (kv_eval1_0(d[0], curve, a) < 0 || kv_eval1_0_left(d[1], curve, b) < 0) return -1;
    const double da = PointDistance(a, point), db = PointDistance(b, point);
    const bool start = da * da <= db * db;
    if (t) *t = start ? d[0] : d[1];
    Copy3Giobjects(start ? a : b, end);
    return 0;
}
