// intersectcmd.cpp - IntersectCrv.
#include "commands/intersectcmd.h"

#include "document/kvobject.h"
#include "document/object.h"
#include "document/point.h"
#include "kv/intersect/face/kv_x_ob_ob.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/kv_types.h"
#include "view/getobj.h"
#include "view/viewport.h"

namespace {

// A new object added, regenerated, selected and painted.
void AddSelected(HEADER* h)
{
    // NewKvObject and NewPointObject results come straight here, so a null one stops before any
    // document call.
    if (!h) return;
    CreateHeader(h);
    RegenObject(h);
    // A class may have no Select, hence the test. Selecting comes before PaintObject so the object
    // is painted in its selected state.
    if (ClassOf(h)->Select) ClassOf(h)->Select(h);
    PaintObject(h);
}

// A kernel object the intersection made, wrapped (null or unwrappable:
// nothing; NewKvObject deletes what it cannot wrap).
void AddResult(KV_OB* ob)
{
    if (ob) AddSelected(NewKvObject(ob));
}

}  // namespace

int IntersectCrvCommand()
{
    GETOBJ go;
    InitGetObj(&go);
    go.prompt = "Choose first object";
    if (GetObj(&go) != 0 || !go.object) {
        UnhighlightAllObjects();
        UpdateViewports();
        return 0;
    }
    KV_OB* first = go.object;
    go.prompt = "Choose second object";
    const int rc = GetObj(&go);
    UnhighlightAllObjects();
    // The first object was saved because go is reused for the second pick. The highlights are
    // already cleared, so each exit from here only has to update the viewports.
    if (rc != 0 || !go.object || go.object == first) {
        UpdateViewports();
        return 0;
    }
    int count = 0;
    double* pts = nullptr;
    KV_OB* res = nullptr;
    kv_x_ob_ob(first, go.object, &count, &pts, &res);
    // Points are packed as x, y, z triples, so point 2 starts at pts[6].
    for (int i = 0; pts && i < count; ++i) AddSelected(NewPointObject(pts + 3 * i));
    if (res && kv_type(res) == KV_LIST_ID) {
        auto* list = static_cast<KV_LIST*>(res);
        KV_LIST_LINK* k = list->link0;
        for (int i = 0; k && i < list->length; ++i, k = k->next) {
            KV_OB* member = k->ob;
            // The member now belongs to the document side. Clearing owned and ob detaches it from
            // its link, so that deleting the list below leaves it alive.
            k->owned = 0;
            k->ob = nullptr;
            AddResult(member);
        }
        kv_delete(&res);
    } else {
        // A single object, or null when there were no curves.
        AddResult(res);
    }
    kv_release(pts);
    UpdateViewports();
    return 1;
}
