// kvpointcmds.cpp - ShowCV, ShowGrev and HideCV.
#include "commands/kvpointcmds.h"

#include "document/kvobject.h"
#include "document/kvpoints.h"
#include "document/kvutil.h"
#include "document/object.h"
#include "kv/object/base/kv_ob.h"
#include "view/viewport.h"

namespace {

// Shows the points in the mode on every selected object whose kernel
// object is a curve (or a face, when faces take part) and shows none.
int ShowSelected(int mode, bool faces)
{
    for (HEADER* h = FirstHeader; h; h = h->next) {
        if (!(h->flags & kHeaderSelected)) continue;
        KV_OB* ob = GetObjectKvObject(h);
        const int t = ob ? kv_type(ob) : -1;
        if ((t == KV_CURVE_ID || (faces && t == KV_FACE_ID)) && GetKvPointsMode(ob) == 0)
            SetKvPointsMode(ob, mode);
    }
    RegenAllViewports();
    return 1;
}

}  // namespace

int ShowCVCommand()
{
    return ShowSelected(1, true);
}

int ShowGrevCommand()
{
    return ShowSelected(2, false);
}

int HideCVCommand()
{
    for (HEADER* h = FirstHeader; h; h = h->next) {
        KV_OB* ob = GetObjectKvObject(h);
        // Only curves and faces show points; mode 0 also clears the
        // selected bit.
        if (GetKvPointsMode(ob) == 1) SetKvPointsMode(ob, 0);
    }
    RegenAllViewports();
    return 1;
}
