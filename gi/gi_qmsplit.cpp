// gi_qmsplit.cpp - qmsplit, qmtrim, untrim and the empty commands.
#include "gi/gi_qmsplit.h"

#include "gi/gi_util.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/face/kv_flip_ob.h"
#include "kv/construct/split/kv_split_ob.h"
#include "kv/eval/curve/kv_small_bld.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/topology/kv_bnd_remove.h"
#include "kv/topology/kv_te_vertex.h"
#include "view/getobj.h"
#include "view/giobjects.h"
#include "view/giprompts.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kMaxSplitCutters = 64;
constexpr int kMaxTrimCutters = 32;

void DropSplit(KV_OB** ob)
{
    if (*ob) kv_delete(ob);
    *ob = nullptr;
}

// One cutter as it is, several in a list that does not own them.
KV_OB* CutterOf(KV_OB** cutters, int count)
{
    // The result is either borrowed or a new list, so it must be released through DropCutter,
    // which tells the two apart.
    if (count == 1) return cutters[0];
    auto* list = static_cast<KV_LIST*>(kv_new(KV_LIST_ID));
    if (!list) return nullptr;
    for (int i = 0; i < count; ++i) kv_list_add(list, cutters[i], 0);
    return list;
}

// Anything other than cutters[0] is the list made by CutterOf. Deleting it leaves the cutters
// alone, because the list does not own them.
void DropCutter(KV_OB** cutter, KV_OB** cutters)
{
    if (*cutter && *cutter != cutters[0]) kv_delete(cutter);
    *cutter = nullptr;
}

// The copy of the object's top-level owner and, in *same, the object
// inside it; the copy of a lone face sits in a shell of its own, which the
// copy then is.  Null when the path or the copy fails.
KV_OB* CopyAround(KV_OB* ob, KV_OB** same)
{
    *same = nullptr;
    // An object that is its own root stands alone and needs no path.
    KV_OB* top = kv_root_owner(ob);
    if (top == ob) {
        KV_OB* copy = kv_copy(ob);
        if (!copy) return nullptr;
        *same = copy;
        // For a face, *same stays the face while the returned object is its shell. qmsplit relies
        // on the two differing to know that the shell is what it must add.
        if (kv_type(copy) != KV_FACE_ID) return copy;
        KV_SHELL* shell = kv_shell_from_faces(static_cast<KV_FACE*>(copy));
        if (!shell) DropSplit(&copy);
        return shell;
    }
    // A pointer into the original means nothing in the copy, so the object's place is recorded as
    // a path in the original and followed again in the copy.
    int32_t path[7] = {};
    if (kv_topo_path(top, ob, path) != 0) return nullptr;
    KV_OB* copy = kv_copy(top);
    if (!copy || kv_topo_from_path(copy, path, same) != 0) {
        if (copy) DropSplit(&copy);
        *same = nullptr;
        return nullptr;
    }
    return copy;
}

}  // namespace

// The split happens inside a copy from CopyAround, and the original goes only after the copy has
// been added. A failed split or add therefore leaves the picked object in place.
int qmsplit()
{
    GI_BeginAction();
    KV_OB* cutters[kMaxSplitCutters] = {};
    GETOBJ go;
    InitGetObj(&go);
    go.prompt = "Select cutting objects";
    go.objects = cutters;
    go.min = 1;
    go.max = kMaxSplitCutters;
    if (GetObjArray(&go) != 0 || go.count < 1) return GI_Cancel();
    // Saved now because go is used again for the second pick.
    const int n = go.count;
    go.prompt = "Object to split";
    go.typefilter = kGoCurve | kGoFace | kGoShell;
    if (GetObj(&go) != 0 || !go.object) return GI_Cancel();
    KV_OB* picked = go.object;
    GI_HighlightObject(picked);
    KV_OB* cutter = CutterOf(cutters, n);
    GI_UnhighlightObjects(n, cutters);
    if (!cutter) return GI_Cancel();
    // A face of a shell is split inside a copy of the shell, which then
    // replaces the shell: its other faces stay beside the pieces.
    KV_OB* target = nullptr;
    KV_OB* holder = CopyAround(picked, &target);
    int rc = -1;
    if (holder) {
        // A separate pointer, since the split may put another object in its place while target is
        // still needed for the comparison below.
        KV_OB* split = target;
        rc = kv_split_ob_in_place(cutter, &split);
        // A curve copy is replaced by its list of parts.
        if (target == holder) holder = split;
    }
    // The cutter is needed no longer whether or not the split worked, so it is released before the
    // result is tested.
    DropCutter(&cutter, cutters);
    if (rc < 0) {
        DropSplit(&holder);
        return GI_Cancel();
    }
    GI_NotifyPick(picked, go.pickpoint);
    // The holder copies the whole top-level object, so the whole of it must go and not just the
    // picked face. A shell of six faces with one split in two is replaced by a shell of seven.
    KV_OB* top = kv_root_owner(picked);
    if (GI_AddObjectAndDraw(&holder) != 0) return GI_Cancel();
    // Undo brings the object back as it was deleted: without highlight.
    GI_UnhighlightObject(picked);
    GI_DeleteObject(&top);
    GI_EndAction();
    return 1;
}

// A face from a shell of several is first extracted, after a question, and becomes the target. The
// target is then cut into pieces, which are added separately before it is deleted.
int qmtrim()
{
    GI_BeginAction();
    GETOBJ go;
    InitGetObj(&go);
    go.prompt = "Curve or face to trim";
    go.typefilter = kGoCurve | kGoFace;
    if (GetObj(&go) != 0 || !go.object) return GI_Cancel();
    KV_OB* target = go.object;
    GI_HighlightObject(target);
    GI_NotifyPick(target, go.pickpoint);
    // A curve or a face without an owner gives a count of 0, so the extraction is skipped for it,
    // as it is for a shell of one face.
    KV_OB* shell = kv_type(target) == KV_FACE_ID ? kv_owner(target) : nullptr;
    const int faces = shell ? kv_num_components(shell) : 0;
    if (faces > 1) {
        char text[80];
        std::snprintf(text, sizeof text, "OK to extract this face from shell of %d faces?", faces);
        int yes = 1;
        if (GI_AskYesNo(text, 1, &yes) != 0 || !yes) {
            GI_UnhighlightObject(target);
            return GI_Cancel();
        }
        KV_OB* face = nullptr;
        // Detaching inside the copy leaves two objects: the copy with the remaining faces, and the
        // face alone. From six faces come a shell of five and one lone face.
        KV_OB* copy = CopyAround(target, &face);
        if (!copy || kv_face_detach(static_cast<KV_FACE*>(face)) != 0) {
            DropSplit(&copy);
            return GI_Cancel();
        }
        KV_OB* top = kv_root_owner(target);
        // Both added before the old shell goes; the face is the target on.
        KV_OB* lone = face;
        KV_OB* rest = copy;
        if (GI_AddObjectAndDraw(&copy) != 0) {
            DropSplit(&lone);
            return GI_Cancel();
        }
        if (GI_AddObjectAndDraw(&lone) != 0) {
            // The remaining shell is already in the document, so it is taken out again; the old
            // shell has not been touched yet.
            GI_DeleteObject(&rest);
            return GI_Cancel();
        }
        GI_UnhighlightObject(target);
        GI_DeleteObject(&top);
        target = face;
        GI_HighlightObject(target);
    }
    // One slot more than the pick may fill, kept for the cutter made from a trim point.
    KV_OB* cutters[kMaxTrimCutters + 1] = {};
    GETOBJ gc;
    InitGetObj(&gc);
    gc.prompt = "Trimming object";
    gc.objects = cutters;
    gc.min = 1;
    gc.max = kMaxTrimCutters;
    // Tested again on the target, which may by now be the extracted face. The point option is
    // offered for curves only.
    const bool curve = kv_type(target) != KV_FACE_ID;
    if (curve) gc.options = "Point";
    const int picked = GetObjArray(&gc);
    int made = 0;
    if (picked == 3 && curve && gc.option == 0) {
        double t = 0.0, at[3];
        KV_OB* pt = nullptr;
        if (GI_GetPointOnObjectNoOpt("Trim point on curve", target, &t, at) == 0) {
            auto* xyz = static_cast<double*>(kv_alloc(3 * sizeof(double)));
            // The cutter is evaluated from the curve at t rather than taken from the picked
            // position, so it lies on the curve.
            if (xyz && kv_eval1_0(t, target, xyz) >= 0) pt = kv_bld_point(3, xyz);
            // The block is freed only when no point has taken it over.
            if (!pt && xyz) kv_free(&xyz, 3 * sizeof(double));
        }
        if (!pt) return GI_Cancel();
        // Goes after any cutters already picked, and so is the last one; the clean-up below finds
        // it at n - 1. After 32 picks it lands in the spare slot, index 32.
        cutters[gc.count++] = pt;
        made = 1;
    } else if (picked != 0) {
        // Any other nonzero result discards the picks, so n is 0 below and the command cancels.
        gc.count = 0;
    }
    const int n = gc.count;
    if (n < 1) {
        GI_UnhighlightObjects(n, cutters);
        return GI_Cancel();
    }
    KV_OB* cutter = CutterOf(cutters, n);
    // The made point was never picked in the document, so it is left out of the count.
    GI_UnhighlightObjects(n - made, cutters);
    KV_LIST* pieces = nullptr;
    const int rc = cutter ? kv_split_into_pieces(target, cutter, &pieces) : -1;
    DropCutter(&cutter, cutters);
    // Comes after DropCutter, so a list is gone before its member. When the point was the only
    // cutter, DropCutter left it alone and it is deleted here.
    if (made) DropSplit(&cutters[n - 1]);
    GI_UnhighlightObject(target);
    if (rc != 0 || !pieces) {
        if (pieces) {
            KV_OB* p = pieces;
            DropSplit(&p);
        }
        GI_DebugInfo("ksm_trim", rc, "gi_trim", 213);
        return GI_Cancel();
    }
    // The pieces taken out of the list, which goes without them.
    std::vector<KV_OB*> out;
    KV_LIST_LINK* k = pieces->link0;
    // Bounded by the length as well as by null, so the walk also ends if the links form a ring.
    for (int i = 0; k && i < pieces->length; ++i, k = k->next) {
        if (k->ob) out.push_back(k->ob);
        // Without this, deleting the list below would delete the pieces too.
        k->owned = 0;
    }
    KV_OB* list = pieces;
    DropSplit(&list);
    int count = (int)out.size();
    if (count < 1) return GI_Cancel();
    GI_AddObjectArray(&count, out.data());
    GI_DeleteObject(&target);
    GI_EndAction();
    return 1;
}

namespace {

// Carries the removal's result out of the callback, so untrim can tell a refused boundary from a
// replacement that failed elsewhere.
struct UNTRIM {
    int rc;
};

// Run by GI_ReplaceSubObject on the boundary to change; any result but 0 makes the replacement
// fail. Once removed, the boundary has no face to own it and is deleted here.
int RemoveLoop(KV_OB* bnd, void* data)
{
    auto* work = static_cast<UNTRIM*>(data);
    work->rc = kv_bnd_remove(static_cast<KV_BOUNDARY*>(bnd));
    if (work->rc != 0) return -1;
    DropSplit(&bnd);
    return 0;
}

}  // namespace

int untrim()
{
    GI_BeginAction();
    GETOBJ go;
    InitGetObj(&go);
    go.prompt = "Boundary to remove";
    go.typefilter = kGoBoundary;
    go.subfilter = 0x8000;  // mated within itself
    if (GetObj(&go) != 0 || !go.object) return GI_Cancel();
    KV_OB* bnd = go.object;
    // Without an owner there is no face to take the boundary out of.
    if (!kv_owner(bnd)) return GI_Cancel();
    GI_NotifyPick(bnd, go.pickpoint);
    UNTRIM work = {0};
    if (GI_ReplaceSubObject(bnd, RemoveLoop, &work) != 0) {
        // The message appears only when the removal itself was refused; a zero here means the
        // failure lay outside RemoveLoop.
        if (work.rc != 0) GI_Printf("This boundary cannot be removed.  Please extract the face and try again.");
        return GI_Cancel();
    }
    GI_EndAction();
    return 1;
}

// Opens and closes an action with nothing between, changes no object and reports 1.
int qmdir()
{
    GI_BeginAction();
    GI_EndAction();
    return 1;
}

int qmmesh()
{
    GI_BeginAction();
    GI_EndAction();
    return 1;
}

int unmesh()
{
    GI_BeginAction();
    GI_EndAction();
    return 1;
}

// Only prints the message: no file is written, yet the command counts as done and returns 1.
int writestl()
{
    GI_BeginAction();
    GI_Printf("Bront STL export not available yet.");
    GI_EndAction();
    return 1;
}
