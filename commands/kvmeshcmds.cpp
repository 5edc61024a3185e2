// kvmeshcmds.cpp - the kernel-route mesh commands.
#include "commands/kvmeshcmds.h"
#include "commands/meshdlg.h"

#include <cstdlib>

#include "core/console.h"
#include "core/settings.h"
#include "document/kvmesh.h"
#include "document/kvobject.h"
#include "document/kvutil.h"
#include "document/mesh.h"
#include "document/object.h"
#include "kv/object/base/kv_ob.h"
#include "view/prompts.h"
#include "view/viewport.h"

namespace {

// Every selected surface, face or shell handed to make; each mesh it makes
// is added to the document and drawn.  1.
template <class MAKE> int MeshEachSelectedSurface(MAKE make)
{
    for (HEADER* h = FirstHeader; h; h = h->next) {
        if (!(h->flags & kHeaderSelected)) continue;
        KV_OB* ob = GetObjectKvObject(h);
        if (!ob || kv_type(ob) == KV_CURVE_ID) continue;
        MESHOBJ* m = make(ob);
        if (!m) continue;
        CreateHeader(&m->header);
        RegenObject(&m->header);
        PaintObject(&m->header);
    }
    UpdateViewports();
    return 1;
}

}  // namespace

int OldMeshCommand()
{
    return MeshEachSelectedSurface([](KV_OB* ob) {
        double *normals = nullptr, *tex_u = nullptr, *tex_v = nullptr;
        MESHDATA* md = MeshKvObjectData(ob, &normals, &tex_u, &tex_v);
        ConsolePrintf("Created a mesh with %d points  %d faces\n", md ? md->npoints : 0,
                      md ? md->nfaces : 0);
        MESHOBJ* m = md ? NewMeshObject(md, &tex_u, &tex_v, &normals) : nullptr;
        free(normals);
        free(tex_u);
        free(tex_v);
        FreeMeshData(md);
        return m;
    });
}

int OldMeshOptionsCommand()
{
    if (GetReal("Maximum edge height / (chord length)", 1, &OldMeshChordRatio) != 0) return 0;
    GetReal("Maximium edge chord length", 1, &OldMeshEdgeFraction);
    return 1;
}

double MeshOptionsAngle = 15.0;
double MeshOptionsAspect = 4.0;
int MeshOptionsMinTriangles = 0;
int MeshOptionsMaxTriangles = 0;
int MeshOptionsUniformSize = 0;
int MeshOptionsRegularGrid = 0;

int MeshOptionsCommand()
{
    if (GetReal("Max allowable angle", 1, &MeshOptionsAngle) != 0) return 0;
    if (GetReal("Max aspect ratio", 1, &MeshOptionsAspect) != 0) return 0;
    if (GetInteger("Min triangles", 1, &MeshOptionsMinTriangles) != 0) return 0;
    if (GetInteger("Max triangles", 1, &MeshOptionsMaxTriangles) != 0) return 0;
    if (GetInteger("Uniform Size? (1 or 0)", 1, &MeshOptionsUniformSize) != 0) return 0;
    if (GetInteger("Regular Grid? (1 or 0)", 1, &MeshOptionsRegularGrid) != 0) return 0;
    return 1;
}

int MeshSelectedWithOptions()
{
    const MESHSETTINGS s = {MeshOptionsAngle,        MeshOptionsAspect,      MeshOptionsMinTriangles,
                            MeshOptionsMaxTriangles, MeshOptionsUniformSize, MeshOptionsRegularGrid};
    return MeshEachSelectedSurface([&s](KV_OB* ob) { return MeshKvObjectWithSettings(ob, &s, true); });
}

int ClearMeshCommand()
{
    for (HEADER* h = FirstHeader; h; h = h->next) {
        if (!(h->flags & kHeaderSelected) || h->class_index != KvObjectClassIndex()) continue;
        const DISPLAYOBJ* root = reinterpret_cast<KVOBJHEADER*>(h)->kvobject;
        if (root && root->pointmode != 0) continue;
        FreeKvRenderMesh(h);
    }
    return 1;
}
