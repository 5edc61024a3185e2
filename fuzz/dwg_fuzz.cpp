// Fuzz target of the drawing reader: any bytes as a drawing file, opened,
// its header and every table read, the loaded queries and every lookup
// asked, the entities pass run with a handler that reads every field and
// expands INSERTs through nested block passes, every block read, the
// drawing converted into geometry records read whole by a recording
// callback, reduced to line segments with its extents by the wireframe
// output (texts drawn from fixture fonts on the ACAD path), closed, the
// context freed; then the drawing imported into a stage that is dropped
// (every staged object unlinked, meshes finite with their indices inside
// their points, nothing left frozen).
#include "files/dwg/dwg.h"
#include "files/dwg/dwg_alloc.h"
#include "files/dwg/dwg_entity.h"
#include "files/dwg/dwg_header.h"
#include "files/dwg/dwg_load.h"
#include "files/dwg/dwg_tables.h"
#include "files/dwg/dwg_wire.h"
#include "files/dwg/gk_dwg.h"
#include "document/kvobject.h"
#include "document/mesh.h"
#include "document/object.h"
#include "document/point.h"
#include "files/dwgimport.h"
#include "files/importstage.h"
#include "scratch_path.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// The reader takes a path: one scratch file per process, rewritten for
// every input.
const std::string& ScratchPath()
{
    static const std::string path = fuzzscratch::Path("dwg-fuzz", ".dwg");
    return path;
}

// A hand-made shape font under the names styles use most, in a folder of
// its own on the ACAD path, removed at exit.
void DwgFuzzFonts()
{
    static bool done = false;
    if (done) return;
    done = true;
    static const std::string dir = fuzzscratch::Path("dwg-fuzz-fonts", "", true);
    static const unsigned char font[] = {
        'A', 'u', 't', 'o', 'C', 'A', 'D', '-', '8', '6', ' ', 's', 'h', 'a', 'p', 'e', 's', 0, ' ', '1', '.',
        '0', '\r', '\n', 0, 0, 65, 0, 3, 0,
        0, 0, 4, 0, 63, 0, 3, 0, 65, 0, 8, 0,  // the index
        6, 2, 2, 0, 0x44, 0x10, 0,             // shape 0, "?"
        1, 0x34, 0x20, 0x3C, 12, 2, 0, 127};   // "A": vectors and an arc
    static const char* const names[] = {"txt.shx", "simplex.shx", "romans.shx", "standard.shx"};
    for (const char* name : names) {
        const std::string path = dir + "/" + name;
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(font, 1, sizeof font, f);
            std::fclose(f);
        }
    }
    setenv("ACAD", dir.c_str(), 1);
}

// Every lookup over every entry held (and one past), each name found again.
void DwgLookUpEverything(DwgContext* context, int id)
{
    using FindCall = int (*)(DwgContext*, int, const char*, int16_t*);
    const FindCall finds[] = {DwgFindAppid, DwgFindBlock, DwgFindDimstyle,
                              DwgFindLayer, DwgFindLtype, DwgFindStyle};
    const int find_tables[] = {DWG_APPID, DWG_BLOCK, DWG_DIMSTYLE, DWG_LAYER, DWG_LTYPE, DWG_STYLE};
    char name[64];
    for (int t = 0; t < DWG_TABLE_COUNT; ++t) {
        DwgTableCount(context, id, t);
        DwgGetTableName(context, id, t, name);
        const DwgFile* file = DwgFindFile(context, id);
        const int held = file ? file->held[t] : 0;
        for (int i = -1; i <= held; ++i) {
            if (DwgGetTableEntryName(context, id, t, i, name) == 0) {
                for (int k = 0; k < 6; ++k) {
                    int16_t index = 0;
                    if (find_tables[k] == t) finds[k](context, id, name, &index);
                }
            }
            if (t == DWG_STYLE) {
                DwgGetStyleFont(context, id, i, name);
                DwgGetStyleBigFont(context, id, i, name);
            }
        }
        context->last_error = 0;
    }
    const DwgVportEntry* active = nullptr;
    if (DwgGetActiveVport(context, id, &active) == 0 && active) {
        volatile double sink = active->a[0] + active->l[1];
        (void)sink;
    }
    DwgBlockListItem* list = nullptr;
    int count = 0;
    if (DwgListBlocks(context, id, &list, &count) == 0) DwgFree(list);
}

// The entity handler's state: the drawing, the nesting, and a budget of
// block passes so that blocks inserting each other stay bounded.
struct DwgFuzzPass {
    DwgContext* context;
    int id;
    int depth;
    int budget;
};

void TouchDwgText(const DwgText& t, unsigned& sum)
{
    for (unsigned i = 0; t.text && i <= t.length; ++i) sum += static_cast<unsigned char>(t.text[i]);
}

int DwgFuzzHandler(DwgEntityEvent* event)
{
    auto* pass = static_cast<DwgFuzzPass*>(event->user_data);
    const DwgEntity* e = event->entity;
    unsigned sum =
        static_cast<unsigned>(e->type + e->layer + e->colour + e->linetype + e->extra + e->erased);
    double reals =
        e->elevation + e->thickness + e->extrusion[0] + e->extrusion[1] + e->extrusion[2];
    for (unsigned i = 0; i < 8; ++i) sum += e->handle[i];
    for (unsigned i = 0; i < e->xdata_length; ++i) sum += e->xdata[i];
    // Every body byte of the record's type, and its texts.
    const size_t size = DwgEntityTypeSize(e->type);
    const auto* bytes = reinterpret_cast<const unsigned char*>(e);
    for (size_t i = offsetof(DwgEntity, body); i < size; ++i) sum += bytes[i];
    switch (e->type) {
    case DWG_TEXT: TouchDwgText(e->body.text.text, sum); break;
    case DWG_ATTDEF:
    case DWG_ATTRIB:
        for (const DwgText& t : e->body.attribute.texts) TouchDwgText(t, sum);
        break;
    case DWG_BLOCK_START:
        TouchDwgText(e->body.block.path, sum);
        TouchDwgText(e->body.block.name, sum);
        break;
    case DWG_DIMENSION: TouchDwgText(e->body.dimension.text, sum); break;
    case DWG_VERTEX:
        for (int i = 0; i < e->body.vertex.index_count; ++i)
            sum += static_cast<unsigned>(e->body.vertex.indices[i]);
        break;
    case DWG_INSERT:
        if (pass->depth < 4 && pass->budget > 0) {
            --pass->budget;
            ++pass->depth;
            const int result =
                DwgReadBlock(pass->context, pass->id, e->body.insert.block, e->layer);
            --pass->depth;
            pass->context->last_error = 0;
            if (result != 0) sum += 1;
        }
        break;
    default: break;
    }
    volatile double sink = reals + sum;
    (void)sink;
    return 0;
}

void DwgReadEveryEntity(DwgContext* context, int id)
{
    DwgFuzzPass pass{context, id, 0, 64};
    DwgSetUserData(context, &pass);
    DwgSetEntityHandler(context, DwgFuzzHandler);
    DwgReadEntities(context, id);
    context->last_error = 0;
    const DwgFile* file = DwgFindFile(context, id);
    const int blocks = file ? file->held[DWG_BLOCK] : 0;
    for (int b = -1; b <= blocks && b < 64; ++b) {
        pass.depth = 1;
        DwgReadBlock(context, id, b, 0);
        context->last_error = 0;
    }
}

void TouchDwgDoubles(const double* d, long n, double& sum)
{
    for (long i = 0; d && i < n; ++i) sum += d[i];
}

// Reads every field of every record delivered, its arrays whole.
int DwgFuzzRecord(void* user, GK_Export* record)
{
    auto* count = static_cast<long*>(user);
    ++*count;
    double sum = record->kind + record->colour + record->red + record->green + record->blue;
    for (char ch : record->layer_name) sum += ch;
    for (char ch : record->handle) sum += ch;
    for (const auto& row : record->xform)
        for (double v : row) sum += v;
    const auto& g = record->geometry;
    switch (record->kind) {
    case GK_EXPORT_POINT:
    case GK_EXPORT_LINE:
    case GK_EXPORT_TRIANGLE:
    case GK_EXPORT_QUADRANGLE: TouchDwgDoubles(&g.quadrangle[0][0], 3L * record->kind, sum); break;
    case GK_EXPORT_NURB:
        TouchDwgDoubles(g.nurb.knot, g.nurb.order + g.nurb.cv_count - 2, sum);
        TouchDwgDoubles(g.nurb.cv, static_cast<long>(g.nurb.dim + g.nurb.is_rat) * g.nurb.cv_count,
                        sum);
        break;
    case GK_EXPORT_NURBSRF:
    case GK_EXPORT_REVOLUTION:
        TouchDwgDoubles(g.nurbsrf.knot[0], g.nurbsrf.order[0] + g.nurbsrf.cv_count[0] - 2, sum);
        TouchDwgDoubles(g.nurbsrf.knot[1], g.nurbsrf.order[1] + g.nurbsrf.cv_count[1] - 2, sum);
        TouchDwgDoubles(g.nurbsrf.cv,
                        static_cast<long>(g.nurbsrf.dim + g.nurbsrf.is_rat) *
                            g.nurbsrf.cv_count[0] * g.nurbsrf.cv_count[1],
                        sum);
        break;
    case GK_EXPORT_MESH:
        TouchDwgDoubles(g.mesh.vertices ? g.mesh.vertices[0] : nullptr, 3L * g.mesh.vertex_count, sum);
        // Every corner a face names is one of the vertices.
        for (int f = 0; f < g.mesh.face_count; ++f)
            for (int k = 0; k < 4; ++k)
                if (g.mesh.faces[f][k] >= 0) sum += g.mesh.vertices[g.mesh.faces[f][k]][0];
        break;
    case GK_EXPORT_SLAB:
        TouchDwgDoubles(g.slab.point ? g.slab.point[0] : nullptr, 2L * g.slab.point_count, sum);
        for (int k = 0; k < g.slab.segment_count; ++k) sum += g.slab.is_arc[k];
        break;
    case GK_EXPORT_FILLET:
        TouchDwgDoubles(g.fillet.profile.knot, g.fillet.profile.order + g.fillet.profile.cv_count - 2, sum);
        TouchDwgDoubles(g.fillet.profile.cv,
                        static_cast<long>(g.fillet.profile.dim + g.fillet.profile.is_rat) * g.fillet.profile.cv_count,
                        sum);
        break;
    case GK_EXPORT_CHAMFER: TouchDwgDoubles(&g.chamfer.point[0][0], 9, sum); break;
    case GK_EXPORT_BOOLEAN:
        for (const char* t = g.boolean.handle0; *t; ++t) sum += *t;
        for (const char* t = g.boolean.handle1; *t; ++t) sum += *t;
        break;
    case GK_EXPORT_WEDGE: TouchDwgDoubles(&g.wedge.corner[0][0], 18, sum); break;
    case GK_EXPORT_BLOCK: TouchDwgDoubles(&g.box.corner[0][0], 24, sum); break;
    case GK_EXPORT_TEXT:
        TouchDwgDoubles(g.text.insertion, 3, sum);
        TouchDwgDoubles(g.text.up, 3, sum);
        for (const char* t = g.text.text; t && *t; ++t) sum += *t;
        break;
    case GK_EXPORT_BEGIN_GROUP:
        for (const char* t = g.group_name; *t; ++t) sum += *t;
        break;
    default: break;
    }
    volatile double sink = sum;
    (void)sink;
    return 0;
}

// The drawing as geometry records, once keeping everything and once with
// the default filters.
void DwgConvertEverything(DwgContext* context, int id)
{
    for (int keep = 0; keep < 2; ++keep) {
        long records = 0;
        GK_DwgOptions options{};
        options.callback = DwgFuzzRecord;
        options.user_data = &records;
        options.keep_frozen_layers = keep;
        options.keep_off_layers = keep;
        options.expand_tagged_blocks = keep;
        options.keep_untransformed = keep;
        GK_DwgConverter* converter = NewDwgConverter(&options);
        if (!converter) return;
        ConvertDwgDrawing(converter, context, id);
        context->last_error = 0;
        FreeDwgConverter(&converter);
    }
}

// The import's callback over the drawing into a stage, checked, dropped.
void DwgImportIntoDroppedStage(const char* path)
{
    static const bool ready = CreateObjectClassTable() && RegisterPointClass() && RegisterMeshClass() &&
                              RegisterKvObjectClass() && CreateDwgContext();
    if (!ready) abort();
    IMPORTSTAGE stage{};
    const int ok = StageDwgFile(path, &stage);
    if ((ok != 0 && ok != 1) || (ok == 0 && stage.count != 0) || CountFrozenSolids() != 0) abort();
    for (int i = 0; i < stage.count; ++i) {
        HEADER* h = stage.headers[i];
        if (!h || h->next || h->prev || FirstHeader) abort();
        if (MESHOBJ* m = AsMesh(h)) {
            for (int k = 0; k < 3 * m->npoints; ++k)
                if (!std::isfinite(m->points[k])) abort();
            for (int k = 0; k < 3 * m->nfaces; ++k)
                if (m->faces[k] < 0 || m->faces[k] >= m->npoints) abort();
        }
    }
    DiscardStage(&stage);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DwgFuzzFonts();
    const std::string& path = ScratchPath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    const bool written = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !written) return 0;

    DwgContext* context = DwgNewContext();
    if (!context) return 0;
    const int id = DwgOpenFile(context, path.c_str());
    if (id >= 0) {
        if (DwgReadHeader(context, id) != 0) context->last_error = 0;
        DwgHeaderLoaded(context, id);
        for (int t = -1; t <= DWG_TABLE_COUNT; ++t) DwgTableLoaded(context, id, t);
        context->last_error = 0;
        if (DwgLoadDrawing(context, id) != 0) context->last_error = 0;
        if (DwgReadTable(context, id, DWG_VIEWPORTENT) != 0) context->last_error = 0;
        DwgLookUpEverything(context, id);
        // Read again: each array is replaced.
        for (int t = 0; t < DWG_TABLE_COUNT; ++t) {
            if (DwgReadTable(context, id, t) != 0) context->last_error = 0;
        }
        DwgLookUpEverything(context, id);
        context->last_error = 0;
        DwgReadEveryEntity(context, id);
        DwgConvertEverything(context, id);
        DwgComputeExtents(context, id);
        context->last_error = 0;
        DwgCloseFile(context, id);
    }
    DwgFreeContext(&context);
    DwgImportIntoDroppedStage(path.c_str());
    return 0;
}
