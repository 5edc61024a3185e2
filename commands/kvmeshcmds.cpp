// kvmeshcmds.cpp - the kernel-route mesh commands.
#include "commands/kvmeshcmds.h"
#include "commands/meshdlg.h"

#include <cstdlib>
#include <type_traits>

#include "core/console.h"
#include "core/remembered.h"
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
        // Curves are the one kernel type turned away here. The null test comes first, so neither
        // kv_type nor make is handed a null object.
        if (!ob || kv_type(ob) == KV_CURVE_ID) continue;
        MESHOBJ* m = make(ob);
        // A failed mesh skips only its own object; the rest of the selection is still tried, and
        // the final result stays 1.
        if (!m) continue;
        CreateHeader(&m->header);
        RegenObject(&m->header);
        PaintObject(&m->header);
    }
    // One update after the loop covers every mesh added, and it runs even when nothing was
    // selected.
    UpdateViewports();
    return 1;
}

}  // namespace

int OldMeshCommand()
{
    return MeshEachSelectedSurface([](KV_OB* ob) {
        // All three start as null because free accepts null: the frees below then stay valid when
        // meshing stops before filling them.
        double *normals = nullptr, *tex_u = nullptr, *tex_v = nullptr;
        MESHDATA* md = MeshKvObjectData(ob, &normals, &tex_u, &tex_v);
        // The counts come from the raw mesh data, before the document object is built, so a failed
        // meshing still prints a line, with 0 points and 0 faces.
        ConsolePrintf("Created a mesh with %d points  %d faces\n", md ? md->npoints : 0,
                      md ? md->nfaces : 0);
        // The arrays go in by address, so the frees that follow act on whatever the pointers hold
        // once this call has returned.
        MESHOBJ* m = md ? NewMeshObject(md, &tex_u, &tex_v, &normals) : nullptr;
        free(normals);
        free(tex_u);
        free(tex_v);
        FreeMeshData(md);
        return m;
    });
}

namespace {

// A setting asked with its stored value as default until the answer passes
// `ok`; `why` says what passes.  0 when cancelled (the setting kept).
template <class T> int AskSetting(const char* prompt, T* value, bool (*ok)(double), const char* why)
{
    for (;;) {
        // Each round starts from a fresh copy, so a refused answer never reaches the setting and
        // the next prompt offers the stored value again.
        T v = *value;
        int rc;
        // Only the branch for T is compiled. An ordinary if would have to compile both calls for
        // both types, although &v is an int pointer in one case and a double pointer in the other.
        if constexpr (std::is_same_v<T, int>)
            rc = GetInteger(prompt, 1, &v);
        else
            rc = GetReal(prompt, 1, &v);
        if (rc != 0) return 0;
        // The test takes a double so that one function type serves both kinds of setting; an int
        // converts without loss.
        if (ok((double)v)) {
            *value = v;
            return 1;
        }
        ConsolePrintf("%s", why);
    }
}

}  // namespace

int OldMeshOptionsCommand()
{
    // A ratio of 0 would refine for ever; a negative length means nothing.
    if (!AskSetting("Maximum edge height / (chord length)", &OldMeshChordRatio,
                    [](double v) { return v > 0; }, "The ratio must be greater than 0.\n"))
        return 0;
    // A cancel here keeps the old length, while the ratio accepted above is already stored.
    AskSetting("Maximium edge chord length", &OldMeshEdgeFraction, [](double v) { return v >= 0; },
               "The chord length can't be negative.\n");
    return 1;
}

double MeshOptionsAngle = 15.0;
double MeshOptionsAspect = 4.0;
int MeshOptionsMinTriangles = 0;
int MeshOptionsMaxTriangles = 0;
int MeshOptionsUniformSize = 0;
int MeshOptionsRegularGrid = 0;
const RememberedAnswers kMeshOptionsRemembered(MeshOptionsAngle, MeshOptionsAspect, MeshOptionsMinTriangles,
                                               MeshOptionsMaxTriangles, MeshOptionsUniformSize,
                                               MeshOptionsRegularGrid);

int MeshOptionsCommand()
{
    // The ranges are the mesher's: an angle of 0 and an aspect below 1 turn
    // their limit off, a count of 0 leaves it to the mesher.
    const auto flag = [](double v) { return v == 0 || v == 1; };
    // This lambda and flag capture nothing, which is what lets them convert to the plain function
    // pointer AskSetting takes; adding a capture would break the calls below.
    const auto count = [](double v) { return v >= 0; };
    const char* counts = "The number of triangles can't be negative.\n";
    const char* flags = "Answer 1 (yes) or 0 (no).\n";
    // The || chain fixes the order of the prompts and stops at the first cancel. An angle of 200
    // or an aspect of 0.5 is refused and asked again, while an aspect of 0 or 1 passes.
    if (!AskSetting("Max allowable angle", &MeshOptionsAngle,
                    [](double v) { return v >= 0 && v <= 180; },
                    "The angle must be from 0 (no limit) to 180 degrees.\n") ||
        !AskSetting("Max aspect ratio", &MeshOptionsAspect,
                    [](double v) { return v == 0 || v >= 1; },
                    "The aspect ratio must be 0 (no limit) or at least 1.\n") ||
        !AskSetting("Min triangles", &MeshOptionsMinTriangles, +count, counts) ||
        !AskSetting("Max triangles", &MeshOptionsMaxTriangles, +count, counts) ||
        !AskSetting("Uniform Size? (1 or 0)", &MeshOptionsUniformSize, +flag, flags) ||
        !AskSetting("Regular Grid? (1 or 0)", &MeshOptionsRegularGrid, +flag, flags))
        return 0;
    return 1;
}

int MeshSelectedWithOptions()
{
    // The values are matched to the fields by position, so this order must follow the declaration
    // of MESHSETTINGS.
    const MESHSETTINGS s = {MeshOptionsAngle,        MeshOptionsAspect,      MeshOptionsMinTriangles,
                            MeshOptionsMaxTriangles, MeshOptionsUniformSize, MeshOptionsRegularGrid};
    // Capturing s by reference is enough because the loop calls the lambda and finishes before
    // this function returns.
    return MeshEachSelectedSurface([&s](KV_OB* ob) { return MeshKvObjectWithSettings(ob, &s, true); });
}

int ClearMeshCommand()
{
    for (HEADER* h = FirstHeader; h; h = h->next) {
        // The class test has to precede the cast below: only a header of this class may be read as
        // a KVOBJHEADER.
        if (!(h->flags & kHeaderSelected) || h->class_index != KvObjectClassIndex()) continue;
        const DISPLAYOBJ* root = reinterpret_cast<KVOBJHEADER*>(h)->kvobject;
        // Any nonzero mode keeps the render mesh. A header whose kvobject is null passes this test
        // and has its mesh dropped.
        if (root && root->pointmode != 0) continue;
        FreeKvRenderMesh(h);
    }
    return 1;
}
