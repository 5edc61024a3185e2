// gi_bool.cpp - the boolean commands on the shared two-object picker.
#include "gi/gi_bool.h"

#include "gi/gi_util.h"
#include "kv/boolean/kv_bool.h"
#include "kv/object/base/kv_ob.h"
#include "view/getobj.h"
#include "view/giobjects.h"
#include "view/giprompts.h"

namespace {

// What sets one boolean command apart from another. RunBoolean passes the fields on to
// GI_BooleanPick unchanged, so a new command of this kind needs only a row and a handler.
struct BOOLROW {
    const char* prompt1;
    const char* prompt2;
    const char* failure;
    GI_BOOLOP op;
    int remove_first;
    int remove_second;
};

const BOOLROW kBoolUnion = {"Select first object", "Select second object",
                            "Unable to perform boolean union.  Slightly move one object and try again.",
                            kv_bool_union, 1, 1};
const BOOLROW kBoolIntersect = {
    "Select first object", "Select second object",
    "Unable to perform boolean intersection.  Slightly move one object and try again.",
    kv_bool_intersect, 1, 1};
const BOOLROW kBoolDifference = {
    "Select first object", "Select object to subtract",
    "Unable to perform boolean difference.  Slightly move one object and try again.",
    kv_bool_difference, 1, 1};
// The last flag is 0: the trimming object survives and can be used again.
const BOOLROW kBoolTrim = {"Select object to trim", "Select trimming object",
                           "Unable to perform boolean trim.  Try using qmtrim.", kv_bool_trim, 1, 0};

int RunBoolean(const BOOLROW& row)
{
    GI_BeginAction();
    const int rc = GI_BooleanPick(row.prompt1, row.prompt2, row.failure, row.op, row.remove_first,
                                  row.remove_second);
    // A cancelled pick, a failed operation and a failed add all end the command in the same way.
    if (rc != 0) return GI_Cancel();
    GI_EndAction();
    return 1;
}

}  // namespace

int GI_BooleanPick(const char* prompt1, const char* prompt2, const char* failure, GI_BOOLOP op,
                   int remove_first, int remove_second)
{
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoShell;
    go.prompt = prompt1;
    int rc = GetObj(&go);
    if (rc != 0) return rc;
    KV_OB* first = go.object;
    // Copied now because go is initialised again for the second pick, while GI_NotifyPick needs
    // this point after the operation.
    const double pick1[3] = {go.pickpoint[0], go.pickpoint[1], go.pickpoint[2]};
    GI_HighlightObject(first);

    KV_OB* second = nullptr;
    for (;;) {
        InitGetObj(&go);
        go.typefilter = kGoShell;
        go.prompt = prompt2;
        // The first is highlighted; it must still be refused with the message.
        go.flags |= kGoAllowHighlighted;
        rc = GetObj(&go);
        if (rc != 0) return rc;
        // Picking the first object again only prints a message and asks once more; any non-zero
        // code from the pick leaves the loop.
        if (go.object != first) break;
        GI_Printf("You already selected this object.");
    }
    second = go.object;
    GI_HighlightObject(second);

    KV_OB* result = nullptr;
    // The returned code is ignored on purpose: whether an object came back decides success.
    op(first, second, &result);
    KV_OB* both[2] = {first, second};
    // Done before the result is examined, so the failure returns below leave neither input
    // highlighted.
    GI_UnhighlightObjects(2, both);
    // A hollow solid (a part) is no result for these commands.
    if (result && kv_type(result) == KV_PART_ID) kv_delete(&result);
    if (!result) {
        GI_Printf("%s", failure);
        return -1;
    }
    GI_NotifyPick(first, pick1);
    // Added before the inputs go: a failed add leaves the document whole.
    if (GI_AddObjectAndDraw(&result) != 0) return -1;
    // Reached only with the result already in the document; each input goes only if its flag is
    // set.
    if (remove_first) GI_DeleteObject(&first);
    if (remove_second) GI_DeleteObject(&second);
    return 0;
}

int bu()
{
    return RunBoolean(kBoolUnion);
}

int bi()
{
    return RunBoolean(kBoolIntersect);
}

int bd()
{
    return RunBoolean(kBoolDifference);
}

int bt()
{
    return RunBoolean(kBoolTrim);
}
