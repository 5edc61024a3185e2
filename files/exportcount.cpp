// exportcount.cpp - what each writer takes and what it leaves out.
#include "files/exportcount.h"

#include "core/console.h"
#include "document/kvobject.h"
#include "document/kvutil.h"
#include "document/mesh.h"
#include "document/object.h"
#include "document/spotlight.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/kv_types.h"
#include "platform/toolkit3ds.h"
#include "view/getobj.h"

#include <string>

namespace {

// The file types of GetFileType that have a writer.
enum : int {
    kModelType = 0,
    kIgesType = 1,
    kDxfType = 3,
    k3dsType = 4,
    kRawType = 5,
    kKvType = 8,
    kObjType = 10,
    kStlType = 11,
};

// The faces that pass the closed-face filter of the kernel commands.
constexpr unsigned kClosedFaceFilter = 0x1000000u;

struct KindName {
    const char* one;
    const char* many;
};
const KindName kLeftNames[kLeftKinds] = {
    {"curve", "curves"},
    {"point", "points"},
    {"mesh", "meshes"},
    {"light", "lights"},
    {"surface that could not be meshed", "surfaces that could not be meshed"},
    {"surface that is not closed", "surfaces that are not closed"},
    {"mesh too large for the format", "meshes too large for the format"},
    {"other object", "other objects"},
};

// What a file of the type holds, for the messages.
const char* FormatHolds(int type)
{
    switch (type) {
    case kIgesType: return "an IGES file holds curves, faces and shells";
    case kKvType: return "a KV file holds curves, faces and shells";
    case kObjType: return "an OBJ file holds faces and shells";
    case kDxfType: return "a DXF file holds faces, shells and meshes";
    case k3dsType: return "a 3DS file holds faces, shells and meshes";
    case kRawType: return "a raw triangle file holds faces, shells and meshes";
    case kStlType: return "an STL file holds closed faces and shells";
    default: return nullptr;
    }
}

bool IsKvType(KV_OB* ob, int type)
{
    return ob && kv_type(ob) == type;
}

// The reason an object the format does not take stays out: by its class,
// and for a face or shell the format's own reason.
int KindOf(HEADER* h, int surface_reason)
{
    if (h->class_index == PointClassIndex) return kLeftPoint;
    if (h->class_index == MeshClassIndex) return kLeftMesh;
    if (h->class_index == SpotlightClassIndex) return kLeftLight;
    KV_OB* ob = GetObjectKvObject(h);
    if (IsKvType(ob, KV_CURVE_ID) || IsKvType(ob, KV_TEDGE_ID)) return kLeftCurve;
    if (IsKvType(ob, KV_FACE_ID) || IsKvType(ob, KV_SHELL_ID)) return surface_reason;
    return kLeftOther;
}

// -1 when the writer of the type takes the object, else why it does not.
int LeftOutBy(int type, HEADER* h)
{
    KV_OB* ob = GetObjectKvObject(h);
    switch (type) {
    case kModelType: return -1;
    // Faces and shells always go into these three.
    case kIgesType:
    case kKvType: return ob ? -1 : KindOf(h, kLeftOther);
    case kObjType: return IsKvType(ob, KV_FACE_ID) || IsKvType(ob, KV_SHELL_ID) ? -1 : KindOf(h, kLeftOther);
    case kStlType: return IsStlSolid(h) ? -1 : KindOf(h, kLeftOpen);
    case kDxfType:
    case k3dsType:
    case kRawType: {
        RENDERMESH m{};
        if (ExportRenderMesh(h, &m)) return type == k3dsType && !Fits3dsIndexes(m) ? kLeftTooLarge : -1;
        return KindOf(h, kLeftUnmeshed);
    }
    default: return kLeftOther;
    }
}

// "2 curves, 1 point and 3 meshes"; whether a reason of the format's own
// (a class it does not take) is among them.
std::string Counted(const EXPORTCOUNT& count, bool* by_format)
{
    std::string parts[kLeftKinds];
    int n = 0;
    *by_format = false;
    for (int k = 0; k < kLeftKinds; ++k) {
        const int c = count.left[k];
        if (c <= 0) continue;
        parts[n++] = std::to_string(c) + " " + (c == 1 ? kLeftNames[k].one : kLeftNames[k].many);
        if (k == kLeftCurve || k == kLeftPoint || k == kLeftMesh || k == kLeftLight || k == kLeftOther)
            *by_format = true;
    }
    std::string text;
    for (int i = 0; i < n; ++i) text += (i == 0 ? "" : i == n - 1 ? " and " : ", ") + parts[i];
    return text;
}

int LeftTotal(const EXPORTCOUNT& count)
{
    int n = 0;
    for (int c : count.left) n += c;
    return n;
}

void PrintCounted(const char* lead, const char* path, int type, const EXPORTCOUNT& count)
{
    bool by_format = false;
    const std::string what = Counted(count, &by_format);
    const char* holds = by_format ? FormatHolds(type) : nullptr;
    if (holds)
        ConsolePrintf("%s %s: %s (%s).\n", lead, path, what.c_str(), holds);
    else
        ConsolePrintf("%s %s: %s.\n", lead, path, what.c_str());
}

}  // namespace

bool ExportRenderMesh(HEADER* h, RENDERMESH* m)
{
    *m = RENDERMESH{};
    const OBJCLASS* c = ClassOf(h);
    return c->GetMesh && c->GetMesh(h, m) && m->points && m->faces && m->npoints > 0 &&
           m->nfaces > 0;
}

bool Fits3dsIndexes(const RENDERMESH& m)
{
    return m.npoints <= kMax3dsVertices && m.nfaces <= kMax3dsFaces;
}

bool IsStlSolid(HEADER* h)
{
    KV_OB* ob = GetObjectKvObject(h);
    if (IsKvType(ob, KV_FACE_ID)) return FilterKVObject(kClosedFaceFilter, ob) != 0;
    return IsKvType(ob, KV_SHELL_ID) && static_cast<KV_SHELL*>(ob)->outer == 1;
}

bool CountExport(int type, int selected_only, EXPORTCOUNT* count)
{
    *count = EXPORTCOUNT{};
    if (type != kModelType && !FormatHolds(type)) return false;
    for (HEADER* h = FirstHeader; h; h = h->next) {
        // Export has turned off the control points of the selection, so
        // the writers' test for them leaves nothing out here.
        if (selected_only && !(h->flags & kHeaderSelected)) continue;
        const int why = LeftOutBy(type, h);
        if (why < 0)
            ++count->written;
        else
            ++count->left[why];
    }
    return true;
}

bool ExportWritesEmptyFiles(int type)
{
    return type == kModelType;
}

void ReportLeftOut(const char* path, int type, const EXPORTCOUNT& count)
{
    if (LeftTotal(count) > 0) PrintCounted("Left out of", path, type, count);
}

void ReportNothingWritten(const char* path, int type, const EXPORTCOUNT& count)
{
    if (LeftTotal(count) > 0)
        PrintCounted("Nothing was written to", path, type, count);
    else
        ConsolePrintf("Nothing was written to %s: there are no objects to write.\n", path);
}
