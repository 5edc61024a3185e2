// 3dsfile.cpp - the 3D Studio reader and writer over the file toolkit.
#include "files/3dsfile.h"

#include "core/console.h"
#include "document/mesh.h"
#include "document/object.h"
#include "files/exportcount.h"
#include "platform/toolkit3ds.h"
#include "view/viewport.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The fetched mesh as a staged mesh object: false when memory ran out.
// Texture values go with it only when every vertex has its own; a mesh
// with fewer texture vertices than vertices keeps none.
bool StageMesh3ds(const MESH3DS* mesh, IMPORTSTAGE* stage)
{
    // Stage3dsFile passes only meshes with both counts above zero, so no malloc below asks for
    // zero bytes and a null result means that memory ran out.
    const int np = mesh->nvertices, nf = mesh->nfaces;
    MESHDATA md{};
    md.points = static_cast<double*>(malloc(3 * sizeof(double) * (size_t)np));
    md.faces = static_cast<int32_t*>(malloc(3 * sizeof(int32_t) * (size_t)nf));
    double* u = nullptr;
    double* v = nullptr;
    // Texture vertices past the vertex count are ignored: with 8 vertices and 10 texture vertices
    // the first 8 are used.
    const bool texture = mesh->textverts && mesh->ntextverts >= np;
    if (texture) {
        u = static_cast<double*>(malloc(sizeof(double) * (size_t)np));
        v = static_cast<double*>(malloc(sizeof(double) * (size_t)np));
    }
    MESHOBJ* m = nullptr;
    // All the allocations are tested together before anything is written. When one is missing, m
    // stays null and control falls through to the frees below.
    if (md.points && md.faces && (!texture || (u && v))) {
        for (int i = 0; i < np; ++i) {
            md.points[3 * i] = mesh->vertices[i].x;
            md.points[3 * i + 1] = mesh->vertices[i].y;
            md.points[3 * i + 2] = mesh->vertices[i].z;
            if (texture) {
                u[i] = mesh->textverts[i].u;
                v[i] = mesh->textverts[i].v;
            }
        }
        for (int i = 0; i < nf; ++i) {
            md.faces[3 * i] = mesh->faces[i].v1;
            md.faces[3 * i + 1] = mesh->faces[i].v2;
            md.faces[3 * i + 2] = mesh->faces[i].v3;
        }
        md.npoints = md.point_capacity = np;
        md.nfaces = md.face_capacity = nf;
        m = NewMeshObject(&md, &u, &v, nullptr);
    }
    // Reached on success and on failure alike, so the working arrays are given up in one place;
    // free accepts null when there was no texture.
    FreePointArrays(&md);
    free(u);
    free(v);
    return m && StageObject(stage, &m->header) == 1;
}

// One render mesh as mesh object "obj<number>" and its node "inst<number>":
// false when a step failed.
bool StoreMesh3ds(DATABASE3DS* db, const RENDERMESH& r, int number)
{
    // The box starts at the first point, so the mesh must have at least one; the loop after it
    // begins at point 1.
    double lo[3], hi[3];
    for (int k = 0; k < 3; ++k) lo[k] = hi[k] = r.points[k];
    for (int i = 1; i < r.npoints; ++i)
        for (int k = 0; k < 3; ++k) {
            const double c = r.points[3 * (size_t)i + (size_t)k];
            if (c < lo[k]) lo[k] = c;
            if (c > hi[k]) hi[k] = c;
        }
    const bool texture = r.tex_u && r.tex_v;
    MESH3DS* mesh = nullptr;
    if (!Init3dsMesh(&mesh, r.npoints, r.nfaces, texture ? 2 : 0)) return false;
    std::snprintf(mesh->name, sizeof mesh->name, "obj%d", number);
    for (int i = 0; i < r.npoints; ++i) {
        const double* p = r.points + 3 * (size_t)i;
        // The format holds single precision, so coordinates keep only about seven significant
        // digits.
        mesh->vertices[i] = POINT3DS{(float)p[0], (float)p[1], (float)p[2]};
        if (texture) mesh->textverts[i] = TEXVERT3DS{(float)r.tex_u[i], (float)r.tex_v[i]};
    }
    bool ok = true;
    for (int i = 0; i < r.nfaces && ok; ++i) {
        const int32_t* f = r.faces + 3 * (size_t)i;
        // Valid indexes run from 0 to npoints - 1: with 8 points, an index of 8 or -1 clears ok,
        // which ends the loop after this face and keeps the mesh out of the database.
        for (int k = 0; k < 3; ++k) ok = ok && f[k] >= 0 && f[k] < r.npoints;
        // The 16-bit casts lose nothing only because Write3dsFile has already passed the mesh
        // through Fits3dsIndexes.
        mesh->faces[i] = FACE3DS{(uint16_t)f[0], (uint16_t)f[1], (uint16_t)f[2], 7};
    }
    Compute3dsMeshAxes(mesh);
    ok = ok && Store3dsMesh(db, mesh);
    KFMOTION3DS* motion = nullptr;
    // The inner assignment is intended: a failed Init3dsMotion must also clear ok, so that the
    // function reports it.
    if (ok && (ok = Init3dsMotion(&motion, 1, 0, 0, 0, 0) != 0)) {
        Fill3dsMotionBox(mesh, motion);
        motion->pkeys[0].frame = 0;
        // The position key is the middle of the bounding box, worked out in double and then
        // narrowed: an extent from -2 to 6 gives (-2 + 6) * 0.5 = 2.
        motion->pkeys[0].pos = POINT3DS{(float)((lo[0] + hi[0]) * 0.5),
                                        (float)((lo[1] + hi[1]) * 0.5),
                                        (float)((lo[2] + hi[2]) * 0.5)};
        motion->pivot = POINT3DS{0, 0, 0};
        // The node repeats the name given to the mesh above, built from the same number; change
        // the two together.
        std::snprintf(motion->name, sizeof motion->name, "obj%d", number);
        std::snprintf(motion->instance, sizeof motion->instance, "inst%d", number);
        ok = Store3dsMotion(db, motion) != 0;
    }
    // The mesh is released only now because Fill3dsMotionBox still reads it after it has been
    // stored. motion is still null here when an earlier step failed.
    Release3dsMesh(&mesh);
    Release3dsMotion(&motion);
    return ok;
}

}  // namespace

int Stage3dsFile(const char* path, IMPORTSTAGE* stage)
{
    *stage = IMPORTSTAGE{};
    // Read-only: reading needs no write access to the file.
    FILE3DS* file = Open3dsFile(path, "r");
    if (!file) {
        ConsolePrintf("Unable to open file %s", path ? path : "");
        return 0;
    }
    DATABASE3DS* db = nullptr;
    // The order matters: the database is read only after it was set up, and meshes are counted
    // only after a complete read.
    bool ok = Init3dsDatabase(&db) && Read3dsDatabase(file, db);
    const int n = ok ? Count3dsMeshes(db) : 0;
    for (int i = 0; i < n && ok; ++i) {
        MESH3DS* mesh = nullptr;
        ok = Fetch3dsMesh(db, i, &mesh) != 0;
        // A mesh without vertices or faces is passed over and ok stays true, so it does not spoil
        // the rest of the file.
        if (ok && mesh->nvertices > 0 && mesh->nfaces > 0) ok = StageMesh3ds(mesh, stage);
        // Each fetched mesh is released before the next is fetched, also when staging it failed.
        Release3dsMesh(&mesh);
    }
    Release3dsDatabase(&db);
    Close3dsFile(file);
    // FinishStage gets the outcome of all the steps, so a failure at a late mesh also decides the
    // fate of those staged before it.
    return FinishStage(path, stage, ok);
}

int Read3dsFile(const char* path)
{
    // The viewports are refreshed only when the document has really gained objects.
    if (!ReadThroughStage(path, Stage3dsFile)) return 0;
    UpdateViewports();
    return 1;
}

int Write3dsFile(const char* path, int selected_only)
{
    FILE3DS* file = Open3dsFile(path, "w");
    if (!file) {
        ConsolePrintf("Unable to create file %s\n", path ? path : "");
        return 0;
    }
    DATABASE3DS* db = nullptr;
    bool ok = Init3dsDatabase(&db) && Create3dsNewDatabase(db, DATABASE3DS_MESH_FILE);
    int number = 0;
    for (HEADER* h = FirstHeader; h && ok; h = h->next) {
        if (selected_only && (!(h->flags & kHeaderSelected) || ObjectPointsAreOn(h))) continue;
        RENDERMESH r{};
        // An object that yields no render mesh is skipped; that is not a failure.
        if (!ExportRenderMesh(h, &r)) continue;
        if (!Fits3dsIndexes(r)) {
            ConsolePrintf("Mesh object is too large to write out to a .3ds file.\n");
            // The export goes on without this object and can still return 1.
            continue;
        }
        // The number rises only for meshes that are stored, so names have no gaps: when the second
        // of three objects is too large, the others become obj1 and obj2.
        ok = StoreMesh3ds(db, r, ++number);
    }
    // The meshes have only gathered in the database so far; the file gets them here in one go, and
    // only when every step succeeded.
    ok = ok && Write3dsDatabase(file, db);
    // The close stands on the left of && so that it runs after a failure too, and a failed close
    // turns the result into 0.
    ok = CloseAll3dsFiles(file) && ok;
    Release3dsDatabase(&db);
    return ok ? 1 : 0;
}
