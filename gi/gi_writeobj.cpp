// gi_writeobj.cpp - the OBJ export of picked faces.
#include "gi/gi_writeobj.h"

#include "files/objfile.h"
#include "gi/gi_util.h"
#include "kv/object/kv_types.h"
#include "view/getobj.h"
#include "view/giobjects.h"

#include <cstdio>
#include <vector>

namespace {

// Sizes the pick buffer and also caps the pick, so the selection cannot outgrow the array.
constexpr int kMaxObjFaces = 512;
constexpr int kObjPickFlags = 1536;

}  // namespace

int writeOBJFile()
{
    GI_BeginAction();
    std::vector<KV_OB*> faces(kMaxObjFaces, nullptr);
    GETOBJ go;
    InitGetObj(&go);
    go.flags = kObjPickFlags;
    go.typefilter = kGoFace;
    go.min = 1;
    go.max = kMaxObjFaces;
    go.objects = faces.data();
    if (GetObjArray(&go) != 0 || go.count < 1) return GI_Cancel();
    char path[1024] = "";
    FILE* file = nullptr;
    if (GI_SaveFileDialog("FileName", nullptr, "obj", 0, path, sizeof path, &file) != 0)
        return GI_Cancel();
    // 3 degrees in radians, about 0.0524.
    const double angle = 3.0 * 3.14159265358979323846 / 180.0;
    // The same counter goes to each WriteObjObject call by address, so its value carries over from
    // face to face.
    int counter = 0, written = 0;
    // Stops at the first face that fails; the message then reports only the faces written before
    // it.
    while (written < go.count && WriteObjObject(faces[written], &counter, file, angle) == 0)
        ++written;
    GI_Printf("Wrote %d faces to %s.\n", written, path);
    GI_CloseFile(&file);
    GI_EndAction();
    return 1;
}
