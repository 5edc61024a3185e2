// dwgimport.cpp - drawings read into the document: the program's reader
// context, the conversion's records made document objects through a stage,
// and the frozen solids that Booleans combine.
#include "files/dwgimport.h"

#include "core/console.h"
#include "document/kvobject.h"
#include "document/mesh.h"
#include "document/object.h"
#include "document/point.h"
#include "files/dwg/dwg.h"
#include "files/dwg/gk_dwg.h"
#include "files/importstage.h"
#include "gk/error.h"
#include "gk/gk_alloc.h"
#include "kv/boolean/kv_bool.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/bridge/gk_kvprim.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_cap.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/face/kv_face_tools.h"
#include "kv/construct/kv_convert.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/kv_types.h"
#include "kv/topology/kv_shell_outer.h"
#include "view/viewport.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

DwgContext* DwgProgramContext = nullptr;

DwgContext* CreateDwgContext()
{
    DwgProgramContext = DwgNewContext();
    return DwgProgramContext;
}

void DestroyDwgContext()
{
    DwgFreeContext(&DwgProgramContext);
}

int StartDwgReader()
{
    CreateDwgContext();
    return 1;
}

// ------------------------------------------------------------ frozen solids

namespace {

constexpr int kFrozenHandleLength = 24;
FROZENSOLID* FrozenSolidList = nullptr;  // newest first

}  // namespace

int FreezeSolid(const GK_Export* record, KV_OB** object)
{
    if (!object) return 0;
    auto* node = static_cast<FROZENSOLID*>(std::calloc(1, sizeof(FROZENSOLID)));
    if (!node || !record) {
        std::free(node);
        kv_delete(object);
        *object = nullptr;
        return 0;
    }
    std::strncpy(node->handle, record->handle, kFrozenHandleLength);
    node->handle[kFrozenHandleLength] = 0;
    node->object = *object;
    *object = nullptr;
    node->next = FrozenSolidList;
    FrozenSolidList = node;
    return 1;
}

int TakeFrozenSolid(const char* handle, FROZENSOLID** node)
{
    if (!node) return 0;
    *node = nullptr;
    if (!handle) return 0;
    for (FROZENSOLID** link = &FrozenSolidList; *link; link = &(*link)->next) {
        if (std::strncmp((*link)->handle, handle, kFrozenHandleLength) != 0) continue;
        *node = *link;
        *link = (*link)->next;
        (*node)->next = nullptr;
        return 1;
    }
    return 0;
}

void FreeFrozenSolids()
{
    while (FROZENSOLID* node = FrozenSolidList) {
        FrozenSolidList = node->next;
        kv_delete(&node->object);
        std::free(node);
    }
}

int CountFrozenSolids()
{
    int n = 0;
    for (const FROZENSOLID* node = FrozenSolidList; node; node = node->next) ++n;
    return n;
}

// ------------------------------------------------------------ Booleans

int CombineAMEOperands(int operation, KV_OB* a, KV_OB* b, KV_OB** result)
{
    if (!result) return -1;
    *result = nullptr;
    if (!a || !b) return -1;
    if (operation < 1 || operation > 3) return -1;
    // The shell Booleans work on copies of the operands and settle nesting
    // by containment; their "apart" answers are -7 for a union or an
    // intersection and -8 for a difference.
    // A failed Boolean is asked once more, as a refused builder is: the
    // kernel does not tell a heap failure (in a copy, the operation or its
    // check) from a Boolean it cannot make.  Equal operands and operands
    // apart are answers, not failures.
    const int apart = operation == 1 ? -8 : -7;
    int rc = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        switch (operation) {
        case 1: rc = kv_bool_difference(a, b, result); break;
        case 2: rc = kv_bool_union(a, b, result); break;
        default: rc = kv_bool_intersect(a, b, result); break;
        }
        if (rc >= 0 || rc == apart || rc == -3) break;
    }
    if (rc >= 0 && *result) return 0;
    if (*result) kv_delete(result);
    *result = nullptr;
    return rc == apart ? 1 : -1;
}

int JoinApartShells(KV_SHELL* a, KV_SHELL** b)
{
    if (!a || !b || !*b || !a->face0 || !(*b)->face0 || a == *b) return 0;
    KV_SHELL* s = *b;
    KV_FACE* f = s->face0;
    do {
        f->owner = a;
        f = f->next;
    } while (f && f != s->face0);
    // Two rings become one: a's faces, then b's.
    KV_FACE* a_last = a->face0->prev;
    KV_FACE* b_last = s->face0->prev;
    a_last->next = s->face0;
    s->face0->prev = a_last;
    b_last->next = a->face0;
    a->face0->prev = b_last;
    s->face0 = nullptr;
    if (a->box)
        kv_box_union(a->box, s->box, a->box, 3);
    else
        std::swap(a->box, s->box);
    kv_delete(reinterpret_cast<KV_OB**>(b));
    *b = nullptr;
    return 1;
}

KV_OB* JoinPartShells(KV_OB* ob)
{
    if (!ob || kv_type(ob) != KV_PART_ID) return ob;
    auto* part = static_cast<KV_PART*>(ob);
    KV_SHELL* first = part->oshell;
    part->oshell = nullptr;
    if (first) {
        // Every other shell of the ring unlinked and joined to the first.
        while (first->next && first->next != first) {
            KV_SHELL* s = first->next;
            first->next = s->next;
            if (s->next) s->next->prev = first;
            s->next = s->prev = s;
            s->owner = nullptr;
            if (!JoinApartShells(first, &s)) kv_delete(reinterpret_cast<KV_OB**>(&s));
        }
        first->next = first->prev = first;
        first->owner = nullptr;
    }
    kv_delete(&ob);
    return first;
}

// ------------------------------------------------------------ records

namespace {

bool FiniteDoubles(const double* v, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

bool FiniteNurb(const GK_NURB& n)
{
    if (!n.cv || !n.knot || n.order < 1 || n.cv_count < 1 || n.dim < 1) return false;
    return FiniteDoubles(n.cv, static_cast<size_t>(n.dim + n.is_rat) * static_cast<size_t>(n.cv_count)) &&
           FiniteDoubles(n.knot, static_cast<size_t>(n.order + n.cv_count - 2));
}

bool FiniteNurbSrf(const GK_NURBSRF& s)
{
    if (!s.cv || !s.knot[0] || !s.knot[1] || s.dim < 1) return false;
    for (int d = 0; d < 2; ++d) {
        if (s.order[d] < 1 || s.cv_count[d] < 1) return false;
        if (!FiniteDoubles(s.knot[d], static_cast<size_t>(s.order[d] + s.cv_count[d] - 2))) return false;
    }
    return FiniteDoubles(s.cv, static_cast<size_t>(s.dim + s.is_rat) * static_cast<size_t>(s.cv_count[0]) *
                                   static_cast<size_t>(s.cv_count[1]));
}

// Every number a record's geometry holds is finite.
bool FiniteRecord(const GK_Export& r)
{
    const auto& g = r.geometry;
    switch (r.kind) {
    case GK_EXPORT_POINT: return FiniteDoubles(g.point, 3);
    case GK_EXPORT_LINE: return FiniteDoubles(g.line[0], 6);
    case GK_EXPORT_TRIANGLE: return FiniteDoubles(g.triangle[0], 9);
    case GK_EXPORT_QUADRANGLE: return FiniteDoubles(g.quadrangle[0], 12);
    case GK_EXPORT_NURB: return FiniteNurb(g.nurb);
    case GK_EXPORT_NURBSRF:
    case GK_EXPORT_REVOLUTION: return FiniteNurbSrf(g.nurbsrf);
    case GK_EXPORT_WEDGE: return FiniteDoubles(g.wedge.xform[0], sizeof g.wedge / sizeof(double));
    case GK_EXPORT_BLOCK: return FiniteDoubles(g.box.xform[0], sizeof g.box / sizeof(double));
    case GK_EXPORT_SPHERE: return FiniteDoubles(g.sphere.xform[0], sizeof g.sphere / sizeof(double));
    case GK_EXPORT_FRUSTRUM: return FiniteDoubles(g.frustrum.xform[0], sizeof g.frustrum / sizeof(double));
    case GK_EXPORT_TORUS: return FiniteDoubles(g.torus.xform[0], sizeof g.torus / sizeof(double));
    case GK_EXPORT_SLAB:
        return FiniteDoubles(g.slab.xform[0], 18) && g.slab.point_count >= 0 &&
               (g.slab.point_count == 0 ||
                (g.slab.point && FiniteDoubles(g.slab.point[0], 2 * static_cast<size_t>(g.slab.point_count))));
    case GK_EXPORT_MESH:
        return g.mesh.vertex_count >= 0 &&
               (g.mesh.vertex_count == 0 ||
                (g.mesh.vertices && FiniteDoubles(g.mesh.vertices[0], 3 * static_cast<size_t>(g.mesh.vertex_count))));
    case GK_EXPORT_FILLET:
        return FiniteDoubles(g.fillet.xform[0], offsetof(GK_Fillet, profile) / sizeof(double)) &&
               FiniteNurb(g.fillet.profile);
    case GK_EXPORT_CHAMFER: return FiniteDoubles(g.chamfer.xform[0], offsetof(GK_Chamfer, revolve) / sizeof(double));
    case GK_EXPORT_BOOLEAN: return FiniteDoubles(g.boolean.xform[0], 16);
    default: return true;
    }
}

// What a record makes: up to two kernel objects or one document object
// (a point or a mesh).
struct DwgMade {
    KV_OB* object[2];
    HEADER* plain;
};

enum DwgBuild : int {
    kDwgBuilt = 0,       // made what the record holds (perhaps nothing)
    kDwgUnknownKind,     // a kind outside the table
    kDwgNotBuilt,        // the builder refused the record
};

// A polyface record as triangles: every index checked against the
// vertices first.  Null when no triangle results or an index lies outside.
MESHOBJ* DwgMeshObject(const GK_ExportMesh& m, bool* refused)
{
    *refused = false;
    if (m.vertex_count <= 0 || m.face_count <= 0 || !m.vertices || !m.faces) return nullptr;
    int triangles = 0;
    for (int f = 0; f < m.face_count; ++f) {
        const int* c = m.faces[f];
        for (int k = 0; k < 4; ++k) {
            if (c[k] == -1 && k != 0) continue;
            if (c[k] < 0 || c[k] >= m.vertex_count) {
                *refused = true;
                return nullptr;
            }
        }
        if (c[1] == -1 || c[2] == -1) continue;
        triangles += c[3] == -1 ? 1 : 2;
    }
    if (triangles == 0) return nullptr;
    MESHDATA md{};
    md.points = static_cast<double*>(std::malloc(sizeof(double) * 3 * static_cast<size_t>(m.vertex_count)));
    md.faces = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * 3 * static_cast<size_t>(triangles)));
    if (!md.points || !md.faces) {
        std::free(md.points);
        std::free(md.faces);
        *refused = true;
        return nullptr;
    }
    std::memcpy(md.points, m.vertices[0], sizeof(double) * 3 * static_cast<size_t>(m.vertex_count));
    md.npoints = md.point_capacity = m.vertex_count;
    int n = 0;
    for (int f = 0; f < m.face_count; ++f) {
        const int* c = m.faces[f];
        if (c[1] == -1 || c[2] == -1) continue;
        int32_t* t = md.faces + 3 * n++;
        t[0] = c[0], t[1] = c[1], t[2] = c[2];
        if (c[3] == -1) continue;
        t = md.faces + 3 * n++;
        t[0] = c[0], t[1] = c[2], t[2] = c[3];
    }
    md.nfaces = md.face_capacity = n;
    MESHOBJ* mesh = MakeMeshObject(&md);
    if (!mesh) *refused = true;
    return mesh;
}

// A revolution open in its first direction: a shell of its face, the
// naked loops capped at the coarse tolerance (a failed cap keeps the open
// shell).  Closed revolutions stay surfaces.
KV_OB* DwgRevolution(KV_SURFACE* srf)
{
    if (srf->formu != 0) return srf;
    KV_OB* s = srf;
    KV_SHELL* shell = kv_shell_from_srf(&s);
    if (!shell) {
        kv_delete(&s);
        return nullptr;
    }
    int status = 0;
    kv_shell_cap_holes(shell, kv_tol_coarse, kv_tol_coarse, &status);
    return shell;
}

// The Boolean record: its operands taken from the frozen list and
// combined, or added as they are when the Boolean fails.
void DwgBoolean(const GK_ExportBoolean& b, DwgMade* made)
{
    FROZENSOLID* n0 = nullptr;
    FROZENSOLID* n1 = nullptr;
    TakeFrozenSolid(b.handle0, &n0);
    TakeFrozenSolid(b.handle1, &n1);
    KV_OB* a = n0 ? n0->object : nullptr;
    KV_OB* c = n1 ? n1->object : nullptr;
    KV_OB* result = nullptr;
    if (a && c) {
        const int rc = CombineAMEOperands(b.operation, a, c, &result);
        // A union of solids apart: one shell holding both (the copies asked
        // for once more when the heap refuses one, as a builder is).
        for (int attempt = 0; attempt < 2 && rc == 1 && b.operation == 2 && !result; ++attempt) {
            KV_SHELL* sa = nullptr;
            KV_SHELL* sc = nullptr;
            if (kv_convert_to_shell(a, &sa) == 0 && kv_convert_to_shell(c, &sc) == 0 && JoinApartShells(sa, &sc))
                result = sa;
            else
                kv_delete(reinterpret_cast<KV_OB**>(&sa));
            kv_delete(reinterpret_cast<KV_OB**>(&sc));
        }
    }
    // A solid with a cavity is one shell of both boundaries.
    result = JoinPartShells(result);
    if (result) {
        if (n0) kv_delete(&n0->object);
        if (n1) kv_delete(&n1->object);
        made->object[0] = result;
    } else {
        made->object[0] = a ? a : c;
        made->object[1] = a ? c : nullptr;
        if (n0) n0->object = nullptr;
        if (n1) n1->object = nullptr;
    }
    std::free(n0);
    std::free(n1);
    const double* m = b.xform[0];
    bool identity = true, zero = true;
    for (int i = 0; i < 16; ++i) {
        identity = identity && m[i] == (i % 5 == 0 ? 1.0 : 0.0);
        zero = zero && m[i] == 0.0;
    }
    if (identity || zero) return;
    for (KV_OB* ob : made->object)
        if (ob) kv_transform_4x4(ob, m);
}

// The record's objects.
int BuildDwgRecord(GK_Export* record, DwgMade* made)
{
    *made = DwgMade{};
    const auto& g = record->geometry;
    if (record->kind < GK_EXPORT_NOTHING || record->kind > GK_EXPORT_END_GROUP) return kDwgUnknownKind;
    if (!FiniteRecord(*record)) return kDwgNotBuilt;
    KV_OB* ob = nullptr;
    int rc = 0;
    switch (record->kind) {
    case GK_EXPORT_POINT:
        made->plain = NewPointObject(g.point);
        return made->plain ? kDwgBuilt : kDwgNotBuilt;
    case GK_EXPORT_LINE: ob = kv_bs_line(g.line[0], g.line[1], 3); break;
    case GK_EXPORT_TRIANGLE: ob = kv_face_triangle(g.triangle[0], g.triangle[1], g.triangle[2]); break;
    case GK_EXPORT_QUADRANGLE:
        ob = kv_srf_bilinear_4pt(g.quadrangle[0], g.quadrangle[1], g.quadrangle[2], g.quadrangle[3]);
        break;
    case GK_EXPORT_NURB: {
        KV_SPLINE* s = nullptr;
        rc = GK_ConvertNurbToKV_SPLINE(&g.nurb, &s);
        ob = s;
        break;
    }
    case GK_EXPORT_NURBSRF:
    case GK_EXPORT_REVOLUTION: {
        KV_SURFACE* s = nullptr;
        rc = GK_ConvertNurbSrfToKV_SURFACE(&g.nurbsrf, &s);
        if (rc != 0 || !s) {
            kv_delete(reinterpret_cast<KV_OB**>(&s));
            return kDwgNotBuilt;
        }
        if (record->kind == GK_EXPORT_REVOLUTION) {
            ob = DwgRevolution(s);
        } else if (g.nurbsrf.order[0] == 2 && g.nurbsrf.order[1] == 2) {
            ob = kv_face_from_srf(s);
            if (!ob) kv_delete(reinterpret_cast<KV_OB**>(&s));
        } else {
            ob = s;
        }
        break;
    }
    case GK_EXPORT_WEDGE:
    case GK_EXPORT_BLOCK:
    case GK_EXPORT_SPHERE:
    case GK_EXPORT_FRUSTRUM:
    case GK_EXPORT_SLAB: {
        KV_SHELL* s = nullptr;
        switch (record->kind) {
        case GK_EXPORT_WEDGE: rc = GK_ConvertWedgeToKV_SHELL(&g.wedge, &s); break;
        case GK_EXPORT_BLOCK: rc = GK_ConvertBlockToKV_SHELL(&g.box, &s); break;
        case GK_EXPORT_SPHERE: rc = GK_ConvertSphereToKV_SHELL(&g.sphere, &s); break;
        case GK_EXPORT_FRUSTRUM: rc = GK_ConvertFrustrumToKV_SHELL(&g.frustrum, &s); break;
        default: rc = GK_ConvertSlabToKV_SHELL(&g.slab, &s); break;
        }
        ob = s;
        break;
    }
    case GK_EXPORT_TORUS:
    case GK_EXPORT_FILLET:
    case GK_EXPORT_CHAMFER: {
        KV_SURFACE* s = nullptr;
        if (record->kind == GK_EXPORT_TORUS)
            rc = GK_ConvertTorusToKV_SURFACE(&g.torus, &s);
        else if (record->kind == GK_EXPORT_FILLET)
            rc = GK_ConvertFilletToKV_SURFACE(&g.fillet, &s);
        else
            rc = GK_ConvertChamferToKV_SURFACE(&g.chamfer, &s);
        ob = s;
        break;
    }
    case GK_EXPORT_MESH: {
        bool refused = false;
        MESHOBJ* mesh = DwgMeshObject(g.mesh, &refused);
        if (mesh) {
            made->plain = &mesh->header;
            return kDwgBuilt;
        }
        // No triangle at all is a record of nothing; an index outside the
        // vertices or a mesh that cannot be made is the builder's refusal.
        if (refused) return kDwgNotBuilt;
        return kDwgBuilt;
    }
    case GK_EXPORT_BOOLEAN: DwgBoolean(g.boolean, made); return kDwgBuilt;
    default: return kDwgBuilt;  // nothing, texts and groups
    }
    if (rc != 0 || !ob) {
        kv_delete(&ob);
        return kDwgNotBuilt;
    }
    made->object[0] = ob;
    return kDwgBuilt;
}

}  // namespace

int AddExportedGeometry(void* user_data, GK_Export* record)
{
    auto* import = static_cast<DWGIMPORT*>(user_data);
    if (!import || !record) return 1;
    DwgMade made;
    int rc = BuildDwgRecord(record, &made);
    // A builder that refuses once may have lacked memory: it is asked once
    // more, and only a repeated refusal is the record's own.  A Boolean
    // has used its operands and is not asked again.
    if (rc == kDwgNotBuilt && record->kind != GK_EXPORT_BOOLEAN) rc = BuildDwgRecord(record, &made);
    if (rc == kDwgUnknownKind) {
        GK_ReportError("dwg", __LINE__, "ALERT illegal geometry type\n");
        return 1;
    }
    if (rc != kDwgBuilt) return 0;
    if (made.object[0] && kv_type(made.object[0]) == KV_SHELL_ID) {
        auto* shell = reinterpret_cast<KV_SHELL*>(made.object[0]);
        shell->outer = 0;
        kv_shell_set_outer(shell);
        // A solid placed by a mirroring insert faces in; turned out here,
        // before it is frozen, so that a later Boolean takes it as a solid
        // and not as a void.
        if (shell->outer < 0) kv_shell_flip(shell);
    }
    if (made.object[0] && !made.object[1] && std::strcmp(record->layer_name, "AME_FRZ") == 0) {
        if (FreezeSolid(record, &made.object[0])) return 0;
        import->failed = 1;
        return 1;
    }
    HEADER* headers[3] = {made.plain, nullptr, nullptr};
    made.plain = nullptr;
    for (int i = 0; i < 2; ++i) {
        if (!made.object[i]) continue;
        // A spline the record made is the document curve's own member: the
        // document would otherwise copy it and delete this one.
        if (kv_type(made.object[i]) == KV_SPLINE_ID) {
            auto* spline = reinterpret_cast<KV_SPLINE*>(made.object[i]);
            KV_OB* curve = nullptr;
            if (kv_convert_spline_to_crv(&spline, &curve) == 0) {
                made.object[i] = curve;
            } else if (!spline) {
                ConsolePrintf("NewKvObject(): Couldn't convert input object: %s\n", kv_type_to_name(KV_SPLINE_ID));
                made.object[i] = nullptr;
            }
        }
        headers[i + 1] = made.object[i] ? NewKvObject(made.object[i]) : nullptr;  // takes the object
        made.object[i] = nullptr;
        if (!headers[i + 1]) {
            for (HEADER* h : headers)
                if (h) FreeObject(h);
            kv_delete(&made.object[1]);
            import->failed = 1;
            return 1;
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (!headers[i]) continue;
        if (!StageObject(import->stage, headers[i])) {
            for (int j = i + 1; j < 3; ++j)
                if (headers[j]) FreeObject(headers[j]);
            import->failed = 1;
            return 1;
        }
        ++import->count;
    }
    return 0;
}

// ------------------------------------------------------------ reading

namespace {

// Whether the conversion was cancelled: the cancel query seen through.
GK_CANCEL_FUNC DwgOuterCancel = nullptr;
int DwgCancelSeen = 0;

int DwgCancelQuery()
{
    const int rc = DwgOuterCancel ? DwgOuterCancel() : GK_SUCCESS;
    if (rc == GK_CANCEL) DwgCancelSeen = 1;
    return rc;
}

}  // namespace

int StageDwgFile(const char* path, IMPORTSTAGE* stage)
{
    *stage = IMPORTSTAGE{};
    const char* shown = path ? path : "";
    // A context that could not be made at start-up is tried once more.
    if (!DwgProgramContext) CreateDwgContext();
    DwgContext* context = DwgProgramContext;
    if (!context) {
        ConsolePrintf("Unable to open file %s.\n", shown);
        return 0;
    }
    context->last_error = 0;
    const int id = path ? DwgOpenFile(context, path) : -1;
    if (id < 0) {
        ConsolePrintf("Unable to open file %s.\n", shown);
        return 0;
    }
    DWGIMPORT import{0, stage, 0};
    GK_DwgOptions options;
    std::memset(&options, 0, sizeof options);
    options.tolerance = kv_tol_dist;
    options.callback = AddExportedGeometry;
    options.user_data = &import;
    GK_DwgConverter* converter = NewDwgConverter(&options);
    int rc = GK_OUT_OF_MEMORY;
    DwgCancelSeen = 0;
    if (converter) {
        DwgOuterCancel = GK_SetCancelFunction(DwgCancelQuery);
        rc = ConvertDwgDrawing(converter, context, id);
        GK_SetCancelFunction(DwgOuterCancel);
        DwgOuterCancel = nullptr;
        FreeDwgConverter(&converter);
    }
    FreeFrozenSolids();
    DwgCloseFile(context, id);
    if (DwgCancelSeen) {
        DiscardStage(stage);
        ConsolePrintf("Reading %s cancelled - nothing was read\n", shown);
        return 0;
    }
    if (!FinishStage(path, stage, rc == GK_SUCCESS && !import.failed)) return 0;
    ConsolePrintf("Read %d entities from DWG file.\n", import.count);
    return 1;
}

int ReadDwgFile(const char* path)
{
    if (!ReadThroughStage(path, StageDwgFile)) return 0;
    UpdateViewports();
    return 1;
}
