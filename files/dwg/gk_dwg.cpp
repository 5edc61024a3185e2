// gk_dwg.cpp - the conversion framework: converter, entity handler, block
// insertion through the transform stack, record allocation and delivery.
#include "files/dwg/gk_dwg.h"

#include "files/dwg/dwg_load.h"
#include "files/dwg/dwg_tables.h"
#include "gk/error.h"
#include "gk/gk_acad.h"
#include "gk/gk_alloc.h"
#include "gk/transfrm.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Source name that the GK_ReportError calls below pass along with their line number.
const char* const kGkDwgSource = "gk_dwg";

// Null for a missing file, an index outside 0..held-1 or a table that was not loaded. Callers
// decide what that means: GetEntityColor fails on it, while the frozen-layer test in
// ConvertDwgEntity treats the layer as not frozen.
const DwgLayerEntry* LayerEntryGkDwg(DwgFile* file, int index)
{
    if (!file || index < 0 || index >= file->held[DWG_LAYER] || !file->entries[DWG_LAYER]) return nullptr;
    return static_cast<const DwgLayerEntry*>(file->entries[DWG_LAYER]) + index;
}

// The event's own file wins over the converter's drawing id, so layer lookups follow the file the
// entity came with; the id serves when there is no event or it carries no file.
DwgFile* FileGkDwg(GK_DwgConverter* converter, DwgEntityEvent* event)
{
    if (event && event->file) return event->file;
    return DwgFindFile(converter->reader, converter->drawing_id);
}

// The stack's top, or the identity.
void TopGkDwg(const GK_DwgConverter* converter, GK_XFORM xform)
{
    if (converter->xform_count > 0)
        std::memcpy(xform, converter->xforms[converter->xform_count - 1], sizeof(GK_XFORM));
    else
        GK_IdentityXform(xform);
}

// Cuts the stack back to a depth noted earlier and never raises it. Matrices above that depth stay
// in the array until a later push overwrites them.
void ResetStackGkDwg(GK_DwgConverter* converter, int depth)
{
    if (converter->xform_count > depth) converter->xform_count = depth;
}

// Compares as many characters as the prefix has, case-sensitively: "*U12" starts with "*U", and so
// does "*U" itself. A text shorter than the prefix fails at its terminator.
bool StartsGkDwg(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Pushes top · translate(-base), so the block's geometry is moved to its base point before the
// insert's transform below it on the stack applies. With base (2,3,0) and a plain insert at
// (10,0,0), the block point (2,3,0) goes to the origin and then to (10,0,0). The record becomes
// the opening of a group named after the block.
int BlockStartGkDwg(GK_DwgConverter* converter, const DwgEntity* entity, GK_Export* record)
{
    GK_XFORM top, t;
    const double* b = entity->body.block.base;
    const double minus[3] = {-b[0], -b[1], -b[2]};
    GK_GetTranslationXform(minus, t);
    // With an empty stack the translation stands alone and the product with the identity is
    // spared.
    if (converter->xform_count > 0) {
        TopGkDwg(converter, top);
        GK_MultiplyXform(top, t, t);
    }
    const int rc = PushXform(converter, t);
    if (rc) return rc;
    record->kind = GK_EXPORT_BEGIN_GROUP;
    const DwgText& name = entity->body.block.name;
    size_t n = name.text ? name.length : 0;
    // Longer names are cut to 255 bytes, which leaves room for the terminator at index n.
    if (n > 255) n = 255;
    if (n) std::memcpy(record->geometry.group_name, name.text, n);
    record->geometry.group_name[n] = '\0';
    return 0;
}

// Two pops, because an expanded insert stacks two matrices: InsertGkDwg pushes the insert's
// transform, then BlockStartGkDwg pushes the one with the base point taken off. Changing the
// pushes in either place means changing this count too.
int BlockEndGkDwg(GK_DwgConverter* converter, GK_Export* record)
{
    PopXform(converter);
    PopXform(converter);
    record->kind = GK_EXPORT_END_GROUP;
    return 0;
}

// Reads the block's entities through the reader, which hands them back to ConvertDwgEntity, so
// nested inserts come here again. insert_path lists the blocks being expanded, outermost first.
// With path [4, 9], another insert of 4 is refused, since it would recurse without end, but two
// inserts of 9 side by side are fine because the entry is dropped after each read.
int ExpandInsertGkDwg(GK_DwgConverter* converter, const DwgEntity* insert)
{
    const int block = insert->body.insert.block;
    for (int i = 0; i < converter->insert_depth; ++i) {
        if (converter->insert_path[i] == block) {
            GK_ReportError(kGkDwgSource, __LINE__, "ConvertDwgEntity: block %d inserts itself at entity %ld", block,
                           converter->entity_count);
            // Kept in the converter as well as returned, so that ConvertDwgDrawing can report this
            // code whatever the reader makes of the handler's result.
            converter->failure = GK_UNEXPECTED_VALUE;
            return GK_UNEXPECTED_VALUE;
        }
    }
    if (converter->insert_depth >= GK_DWG_MAX_INSERT_DEPTH) {
        GK_ReportError(kGkDwgSource, __LINE__, "ConvertDwgEntity: inserts nested deeper than %d at entity %ld",
                       GK_DWG_MAX_INSERT_DEPTH, converter->entity_count);
        converter->failure = GK_UNEXPECTED_VALUE;
        return GK_UNEXPECTED_VALUE;
    }
    converter->insert_path[converter->insert_depth++] = block;
    const int rc = DwgReadBlock(converter->reader, converter->drawing_id, block, insert->layer);
    // Dropped on failure too, before the result is looked at, so the path matches the nesting
    // again.
    --converter->insert_depth;
    return rc;
}

// The solid described by an insert's "AME_SOL" data, delivered: 0, a
// delivery's result, or ReadAMESolid's negative answer.  A description
// that fails (1) delivers nothing; running out of memory ends the pass.
// Under "AME_NIL" (nil) data that cannot be read is nothing to deliver.
int SolidGkDwg(GK_DwgConverter* converter, const DwgEntity* insert, size_t after, GK_Export* record, bool nil)
{
    // On 0 the record's block passes to EmitExport, which frees it; on any other answer it has to
    // be freed here.
    const int rc = ReadAMESolid(converter, insert, after, record);
    if (rc == 0) return EmitExport(converter, record);
    gk_free(record->block);
    record->block = nullptr;
    if (rc > 0 || (nil && rc != GK_OUT_OF_MEMORY)) return 0;
    if (rc == GK_OUT_OF_MEMORY) return rc;
    // Not the reader's -3, which would pass for the section's normal end.
    GK_ReportError(kGkDwgSource, __LINE__, "ConvertDwgEntity: solid data unreadable at entity %ld",
                   converter->entity_count);
    return GK_FAILURE;
}

// An INSERT: its transform pushed, the block expanded or not by its name,
// the stack back to its depth before whatever happened.
int InsertGkDwg(GK_DwgConverter* converter, const DwgEntity* insert, GK_Export* record)
{
    // The depth before the push. It is the level restored at the end, whether ENDBLK popped both
    // matrices, the read broke off halfway or the block was not expanded at all.
    const int depth = converter->xform_count;
    GK_XFORM m;
    GetInsertXform(converter, insert, m);
    int rc = PushXform(converter, m);
    if (rc) return rc;
    char name[64] = {0};
    // Without a name the insert matches none of the special names below and is treated as an
    // ordinary block.
    if (DwgGetBlockName(converter->reader, converter->drawing_id, insert->body.insert.block, name) < 0) name[0] = 0;
    char app[64] = {0};
    size_t after = 0;
    const bool solids = !converter->skip_solid_data;
    // The order of the tests matters: the special names are settled first, so an "AME_NIL" or "*U"
    // insert on the frozen solids layer can still deliver its solid, while other inserts on that
    // layer fall to the frozen_solid branch and give nothing.
    if (std::strcmp(name, "AME_NIL") == 0) {
        rc = 0;
        if (converter->frozen_solid && insert->xdata && solids &&
            FindEedApplication(converter, insert, app, &after) == 0 && StartsGkDwg(app, "AME_SOL")) {
            rc = SolidGkDwg(converter, insert, after, record, true);
        }
    } else if (StartsGkDwg(name, "*X")) {
        rc = 0;
    } else if (StartsGkDwg(name, "*U")) {
        rc = 0;
        // Blocks named "*U..." are drawn or not by the application that tagged the insert:
        // "BRONT..." expands when the option asks for it, "AME_SOL..." delivers a solid unless
        // solid data is skipped. An insert with another tag or none delivers nothing and is no
        // error.
        if (FindEedApplication(converter, insert, app, &after) == 0) {
            if (StartsGkDwg(app, "BRONT") && converter->options.expand_tagged_blocks)
                rc = ExpandInsertGkDwg(converter, insert);
            else if (StartsGkDwg(app, "AME_SOL") && solids)
                rc = SolidGkDwg(converter, insert, after, record, false);
        }
    } else if (converter->frozen_solid) {
        rc = 0;
    } else {
        rc = ExpandInsertGkDwg(converter, insert);
    }
    ResetStackGkDwg(converter, depth);
    return rc;
}

}  // namespace

GK_DwgConverter* NewDwgConverter(const GK_DwgOptions* options)
{
    auto* c = static_cast<GK_DwgConverter*>(gk_alloc_zero(1, sizeof(GK_DwgConverter)));
    if (c) InitDwgConverter(c, options);
    return c;
}

// Clears the whole structure without freeing anything, so it is meant for a new converter; run on
// one that already holds a stack or polyline arrays, it would lose them. Null options leave all
// options zero: transforms applied, frozen layers skipped, solid data read and the smallest
// tolerance.
void InitDwgConverter(GK_DwgConverter* converter, const GK_DwgOptions* options)
{
    if (!converter) return;
    std::memset(converter, 0, sizeof(*converter));
    if (options) converter->options = *options;
    const GK_DwgOptions& o = converter->options;
    converter->callback = o.callback;
    converter->user_data = o.user_data;
    // GK_SQRT_EPSILON is the floor, so a zero or negative tolerance becomes that value.
    converter->tolerance = o.tolerance < GK_SQRT_EPSILON ? GK_SQRT_EPSILON : o.tolerance;
    converter->apply_xforms = !o.keep_untransformed;
    converter->skip_frozen_layers = !o.keep_frozen_layers;
    converter->skip_solid_data = o.skip_solid_data;
    // 0 is a valid drawing id, so "no drawing" needs -1.
    converter->drawing_id = -1;
}

void GetDwgConverterOptions(const GK_DwgConverter* converter, GK_DwgOptions* options)
{
    if (converter && options) *options = converter->options;
}

// Releases the arrays the converter owns and then the structure itself, so it belongs to
// converters from NewDwgConverter, not to ones set up in place with InitDwgConverter. The caller's
// pointer is cleared, which makes a second call do nothing.
void FreeDwgConverter(GK_DwgConverter** converter)
{
    if (!converter || !*converter) return;
    GK_DwgConverter* c = *converter;
    gk_free(c->pline.points);
    gk_free(c->pline.bulges);
    gk_free(c->pline.widths);
    gk_free(c->pline.faces);
    gk_free(c->xforms);
    gk_free(c);
    *converter = nullptr;
}

// Installs ConvertDwgEntity as the reader's handler with the converter as its user data, loads the
// tables, then lets the entities pass drive the conversion. Success is the pass ending with
// DWG_END after a good load; any other result is a failure, even 0.
int ConvertDwgDrawing(GK_DwgConverter* converter, DwgContext* reader, int drawing_id)
{
    if (!converter || !reader || drawing_id < 0) {
        GK_ReportError(kGkDwgSource, __LINE__, "ILLEGAL INPUT: !pConverterContext || !pDR || DwgID < 0");
        return GK_ILLEGAL_INPUT;
    }
    converter->reader = reader;
    converter->drawing_id = drawing_id;
    converter->failure = 0;
    converter->stopped_at = 0;
    // The caller's user data is put back after the pass; the handler is set to null instead.
    void* saved = DwgGetUserData(reader);
    DwgSetEntityHandler(reader, ConvertDwgEntity);
    DwgSetUserData(reader, converter);
    int rc = DwgLoadDrawing(reader, drawing_id);
    const bool loaded = rc == 0;
    if (loaded) rc = DwgReadEntities(reader, drawing_id);
    // A polyline still open at the section's end ends with it.
    if (converter->pline.reading) FinishPolyline(converter, nullptr);
    DwgSetEntityHandler(reader, nullptr);
    DwgSetUserData(reader, saved);
    converter->reader = nullptr;
    converter->drawing_id = -1;
    converter->insert_depth = 0;
    if (loaded && rc == DWG_END) return GK_SUCCESS;
    // A specific code stored during the pass goes before the general GK_FAILURE, and was already
    // reported where it arose.
    if (converter->failure) return converter->failure;
    if (!loaded)
        GK_ReportError(kGkDwgSource, __LINE__, "ConvertDwgDrawing: the drawing's header or tables cannot be read");
    else
        GK_ReportError(kGkDwgSource, __LINE__, "ConvertDwgDrawing: reading ended at entity %ld",
                       converter->stopped_at ? converter->stopped_at : converter->entity_count + 1);
    return GK_FAILURE;
}

// The handler for one entity: filters by erasure, layer and colour, fills a record with the common
// data, lets the type's function add the geometry and delivers it. Entities filtered out answer 0,
// so the pass goes on. It is re-entered for the contents of blocks while the INSERT that holds
// them is still being handled.
int ConvertDwgEntity(DwgEntityEvent* event)
{
    if (!event || !event->entity) return -1;
    auto* c = static_cast<GK_DwgConverter*>(event->user_data);
    if (!c) return -1;
    const DwgEntity* e = event->entity;
    // Counted before any filter, and for entities inside expanded blocks as well, so the numbers
    // in messages are positions in the order of reading and not of delivery.
    ++c->entity_count;
    if (e->erased) return 0;
    // Set afresh for each entity that is not erased; the value of an earlier one must not reach
    // InsertGkDwg.
    c->frozen_solid = 0;
    DwgFile* file = FileGkDwg(c, event);
    if (c->skip_frozen_layers || c->skip_solid_data) {
        const DwgLayerEntry* layer = LayerEntryGkDwg(file, e->layer);
        // Bit 0 of the layer's flags marks it frozen. A frozen "AME_FRZ" layer is not dropped like
        // others: unless solid data is skipped, its entities go on with frozen_solid set, which
        // InsertGkDwg consults.
        if (layer && (layer->head.flags & 1)) {
            if (std::strcmp(layer->head.name, "AME_FRZ") == 0) {
                if (c->skip_solid_data) return 0;
                c->frozen_solid = 1;
            } else if (c->skip_frozen_layers) {
                return 0;
            }
        }
    }
    GK_Export record;
    std::memset(&record, 0, sizeof(record));
    // The zeroed matrix would collapse all points to nothing; the identity also lets EmitExport
    // leave out the transform when no function sets another one.
    GK_IdentityXform(record.xform);
    int colour = 0;
    if (GetEntityColor(c, event, e, &colour) != 0) return 0;
    // A layer that is switched off stores its colour negated. Such entities are dropped unless the
    // options keep them, and then the positive index is used: -3 becomes 3.
    if (colour < 0 && !c->options.keep_off_layers) return 0;
    record.colour = colour < 0 ? -colour : colour;
    GK_ACAD_GetColorRGB(record.colour, &record.red, &record.green, &record.blue);
    GetEntityLayerName(c, e, record.layer_name);
    GetEntityHandle(e, record.handle);
    int rc = 1;
    switch (e->type) {
    case DWG_LINE: rc = ExportLine(c, e, &record); break;
    case DWG_POINT: rc = ExportPoint(c, e, &record); break;
    case DWG_CIRCLE: rc = ExportCircle(c, e, &record); break;
    case DWG_TEXT: rc = ExportText(c, e, &record); break;
    case DWG_ARC: rc = ExportArc(c, e, &record); break;
    case DWG_TRACE:
    case DWG_SOLID: rc = ExportTraceSolid(c, e, &record); break;
    case DWG_BLOCK_START: rc = BlockStartGkDwg(c, e, &record); break;
    case DWG_ENDBLK: rc = BlockEndGkDwg(c, &record); break;
    // An insert has no record of its own to emit below. Its block's entities and its solid are
    // delivered inside InsertGkDwg, so the result is returned directly.
    case DWG_INSERT: {
        const int r = InsertGkDwg(c, e, &record);
        if (r) c->stopped_at = c->entity_count;
        return r;
    }
    case DWG_POLYLINE: StartPolyline(c, event); return 0;
    // The message's case: a vertex that reaches this handler has no open polyline to join, and the
    // pass is ended with -1.
    case DWG_VERTEX:
        GK_ReportError(kGkDwgSource, __LINE__, "ConvertDwgEntity: VERTEX outside a polyline at entity %ld",
                       c->entity_count);
        c->stopped_at = c->entity_count;
        return -1;
    case DWG_LINE3D: rc = Export3DLine(c, e, &record); break;
    case DWG_3DFACE: rc = Export3DFace(c, e, &record); break;
    default: rc = 1; break;
    }
    // The export functions answer three ways: above 0 there is nothing to deliver and the pass
    // goes on, 0 means the record is ready, below 0 is a failure whose block is freed here because
    // EmitExport never sees it.
    if (rc > 0) return 0;
    if (rc == 0) rc = EmitExport(c, &record);
    else gk_free(record.block);
    if (rc && !c->stopped_at) c->stopped_at = c->entity_count;
    return rc;
}

// Copies the matrix onto the stack; it is stored as given, so callers multiply by the top first.
// The matrix must not lie in the stack itself, because growing may move the array before the copy.
int PushXform(GK_DwgConverter* converter, const GK_XFORM xform)
{
    if (!converter) return GK_ILLEGAL_INPUT;
    // Grows by 32 entries while one slot is still free: with capacity 32 the push at count 31
    // already enlarges it to 64. The array and capacity are updated after success, so a failed
    // push leaves the stack as it was.
    if (converter->xform_capacity <= converter->xform_count + 1) {
        void* array = converter->xforms;
        if (Grow_Array(&array, converter->xform_capacity + 32, static_cast<int>(sizeof(GK_XFORM))) != 0) {
            GK_ReportError(kGkDwgSource, __LINE__, "PushXform");
            return GK_OUT_OF_MEMORY;
        }
        converter->xforms = static_cast<GK_XFORM*>(array);
        converter->xform_capacity += 32;
    }
    std::memcpy(converter->xforms[converter->xform_count++], xform, sizeof(GK_XFORM));
    return 0;
}

int PopXform(GK_DwgConverter* converter)
{
    if (!converter || converter->xform_count <= 0) {
        GK_ReportError(kGkDwgSource, __LINE__, "PopXform: pDWG->xform_count <= 0");
        return -1;
    }
    --converter->xform_count;
    return 0;
}

// Resizes an array to `length` elements in total, not by that many more. The caller's pointer
// changes on success only, so after a failure the old array is still the caller's to use and free.
// A null array is passed through to gk_realloc, as the first PushXform does.
int Grow_Array(void** pointer_address, int length, int element_size)
{
    if (length < 1 || element_size < 1 || !pointer_address) {
        GK_ReportError(kGkDwgSource, __LINE__, "ILLEGAL INPUT: length < 1 || element_size < 1 || !pointer_address");
        return GK_ILLEGAL_INPUT;
    }
    // Both factors are widened first, so the product is not computed in int.
    void* grown = gk_realloc(*pointer_address, static_cast<size_t>(length) * static_cast<size_t>(element_size));
    if (!grown) {
        GK_ReportError(kGkDwgSource, __LINE__, "Grow_Array");
        return GK_OUT_OF_MEMORY;
    }
    *pointer_address = grown;
    return 0;
}

namespace {

// a * b (+ c) in size_t; false when it overflows or a factor is negative.
bool MulGkDwg(long long a, long long b, size_t* out)
{
    if (a < 0 || b < 0) return false;
    const auto ua = static_cast<unsigned long long>(a), ub = static_cast<unsigned long long>(b);
    // Division tests for overflow before the product is formed; ua is checked first to avoid
    // dividing by zero.
    if (ua && ub > SIZE_MAX / ua) return false;
    *out = static_cast<size_t>(ua * ub);
    return true;
}

bool AddGkDwg(size_t a, size_t b, size_t* out)
{
    if (b > SIZE_MAX - a) return false;
    *out = a + b;
    return true;
}

int AllocFailGkDwg()
{
    GK_ReportError(kGkDwgSource, __LINE__, "AllocExport: out of memory");
    return GK_OUT_OF_MEMORY;
}

}  // namespace

// Reserves the arrays for the kind and sizes already set in the record, as one allocation that the
// geometry pointers divide between them. record->block owns it, so the inner pointers are never
// freed separately. Kinds without a case here get no storage and answer 0.
int AllocExport(GK_Export* record)
{
    if (!record) return GK_ILLEGAL_INPUT;
    record->block = nullptr;
    size_t bytes = 0;
    switch (record->kind) {
    case GK_EXPORT_NURB: {
        // Knots come first, order + cv_count - 2 of them, then the control values. Order 4 with 6
        // points, dim 3 and not rational gives 8 knots and 18 values: 26 doubles, 208 bytes, with
        // cv at d + 8. The sums are made in long long, so large counts reach the checks without
        // wrapping in int.
        GK_NURB& n = record->geometry.nurb;
        size_t knots = 0, cvs = 0, all = 0;
        if (!MulGkDwg(static_cast<long long>(n.order) + n.cv_count - 2, 1, &knots) ||
            !MulGkDwg(static_cast<long long>(n.dim) + n.is_rat, n.cv_count, &cvs) || !AddGkDwg(knots, cvs, &all) ||
            !MulGkDwg(static_cast<long long>(all), sizeof(double), &bytes))
            return AllocFailGkDwg();
        // At least one byte is requested, so a null answer can be read as failure and not as an
        // empty request.
        auto* d = static_cast<double*>(gk_alloc(bytes ? bytes : 1));
        if (!d) return AllocFailGkDwg();
        n.knot = d;
        n.cv = d + knots;
        record->block = d;
        return 0;
    }
    case GK_EXPORT_NURBSRF:
    case GK_EXPORT_REVOLUTION: {
        // Two knot vectors, then the control values. Orders 3 and 2 with 9 by 2 points, dim 3 and
        // rational, need 10 + 2 knots and 4 · 9 · 2 = 72 values: 84 doubles, with cv at d + 12. A
        // revolution uses the same nurbsrf member.
        GK_NURBSRF& s = record->geometry.nurbsrf;
        size_t k0 = 0, k1 = 0, rows = 0, cvs = 0, all = 0;
        if (!MulGkDwg(static_cast<long long>(s.order[0]) + s.cv_count[0] - 2, 1, &k0) ||
            !MulGkDwg(static_cast<long long>(s.order[1]) + s.cv_count[1] - 2, 1, &k1) ||
            !MulGkDwg(static_cast<long long>(s.dim) + s.is_rat, s.cv_count[0], &rows) ||
            !MulGkDwg(static_cast<long long>(rows), s.cv_count[1], &cvs) || !AddGkDwg(k0, k1, &all) ||
            !AddGkDwg(all, cvs, &all) || !MulGkDwg(static_cast<long long>(all), sizeof(double), &bytes))
            return AllocFailGkDwg();
        auto* d = static_cast<double*>(gk_alloc(bytes ? bytes : 1));
        if (!d) return AllocFailGkDwg();
        s.knot[0] = d;
        s.knot[1] = d + k0;
        s.cv = d + k0 + k1;
        record->block = d;
        return 0;
    }
    case GK_EXPORT_SLAB: {
        // The points lie first so that their doubles are aligned; the one-byte arc flags can
        // follow at any offset. Capacities of 5 points and 4 segments take 80 + 4 bytes, with
        // is_arc at byte 80.
        GK_Slab& s = record->geometry.slab;
        size_t points = 0, all = 0;
        if (s.segment_capacity < 0 || !MulGkDwg(s.point_capacity, 2 * sizeof(double), &points) ||
            !AddGkDwg(points, static_cast<size_t>(s.segment_capacity), &all))
            return AllocFailGkDwg();
        auto* d = static_cast<unsigned char*>(gk_alloc(all ? all : 1));
        if (!d) return AllocFailGkDwg();
        s.point = reinterpret_cast<double(*)[2]>(d);
        s.is_arc = d + points;
        record->block = d;
        return 0;
    }
    case GK_EXPORT_FILLET: {
        // A fixed size: 368 bytes are 46 doubles, 10 for the profile's knots and 36 for its
        // control values.
        auto* d = static_cast<double*>(gk_alloc(368));
        if (!d) return AllocFailGkDwg();
        GK_NURB& p = record->geometry.fillet.profile;
        p.knot = d;
        p.cv = d + 10;
        record->block = d;
        return 0;
    }
    default: return 0;
    }
}

// Applies the record's transform to the geometry in place, hands the record to the callback and
// frees the block afterwards. A nonzero answer from the callback is returned as it is. Without a
// callback the record is simply released.
int EmitExport(GK_DwgConverter* converter, GK_Export* record)
{
    if (!converter || !record || record->kind < 0 || record->kind > 20) return -1;
    if (record->kind == GK_EXPORT_NOTHING) return 0;
    GK_Export& r = *record;
    // Group records are left out by the kind comparison, as they carry a name and no coordinates.
    // With keep_untransformed set, the callback gets the untouched geometry and finds the matrix
    // in record->xform.
    if (converter->apply_xforms && r.kind < GK_EXPORT_BEGIN_GROUP && !GK_IsIdentityXform(r.xform)) {
        auto& g = r.geometry;
        switch (r.kind) {
        case GK_EXPORT_POINT:
        case GK_EXPORT_LINE:
        case GK_EXPORT_TRIANGLE:
        case GK_EXPORT_QUADRANGLE:
            // The kind itself is the number of points: the mesh case below passes its vertex_count
            // in the same position.
            GK_XformPoints(r.xform, 3, 0, r.kind, 3, g.point, 3, g.point);
            break;
        case GK_EXPORT_NURB: GK_XformNurb(r.xform, &g.nurb); break;
        case GK_EXPORT_NURBSRF:
        case GK_EXPORT_REVOLUTION: GK_XformNurbSrf(r.xform, &g.nurbsrf); break;
        case GK_EXPORT_WEDGE: GK_XformWedge(r.xform, &g.wedge); break;
        case GK_EXPORT_BLOCK: GK_XformBlock(r.xform, &g.box); break;
        case GK_EXPORT_SPHERE: GK_XformSphere(r.xform, &g.sphere); break;
        case GK_EXPORT_FRUSTRUM: GK_XformFrustrum(r.xform, &g.frustrum); break;
        case GK_EXPORT_TORUS: GK_XformTorus(r.xform, &g.torus); break;
        case GK_EXPORT_SLAB: GK_XformSlab(r.xform, &g.slab); break;
        case GK_EXPORT_MESH:
            if (g.mesh.vertices && g.mesh.vertex_count > 0)
                GK_XformPoints(r.xform, 3, 0, g.mesh.vertex_count, 3, g.mesh.vertices[0], 3, g.mesh.vertices[0]);
            break;
        // Fillets, chamfers and booleans carry a matrix of their own, so the record's transform is
        // multiplied in from the left and their other data stays as it is.
        case GK_EXPORT_FILLET: GK_MultiplyXform(r.xform, g.fillet.xform, g.fillet.xform); break;
        case GK_EXPORT_CHAMFER: GK_MultiplyXform(r.xform, g.chamfer.xform, g.chamfer.xform); break;
        case GK_EXPORT_BOOLEAN: GK_MultiplyXform(r.xform, g.boolean.xform, g.boolean.xform); break;
        case GK_EXPORT_TEXT:
            // The two points take the translation; direction and up are vectors and go through the
            // vector form.
            GK_Xform3DPoint(r.xform, g.text.insertion, g.text.insertion);
            GK_Xform3DPoint(r.xform, g.text.alignment, g.text.alignment);
            GK_Xform3DVector(r.xform, g.text.direction, g.text.direction);
            GK_Xform3DVector(r.xform, g.text.up, g.text.up);
            break;
        default: break;
        }
    }
    void* block = r.block;
    // The callback sees a null block, so ownership stays here. The arrays are valid during the
    // call and freed right after it, so a callback that wants to keep them must copy them.
    r.block = nullptr;
    const int rc = converter->callback ? converter->callback(converter->user_data, record) : 0;
    gk_free(block);
    // Cancellation is checked after each accepted record beyond the simple point kinds, but for
    // those only when the entity count is a multiple of 256, which keeps the check cheap in
    // drawings full of lines.
    if (rc == 0 && (r.kind > GK_EXPORT_QUADRANGLE || converter->entity_count % 256 == 0)) return GK_CheckCancel();
    return rc;
}

// Resolves the two indirect colours. 0 (by block) takes the colour of the layer the current block
// reader holds, or 7 outside a block; 256 (by layer) takes the colour of the entity's own layer.
// The result can be negative for a layer that is off. It fails with -1 when the layer is not
// found, and ConvertDwgEntity then leaves the entity out.
int GetEntityColor(GK_DwgConverter* converter, DwgEntityEvent* event, const DwgEntity* entity, int* colour)
{
    if (!converter || !colour) return -1;
    if (!entity) entity = event ? event->entity : nullptr;
    if (!entity) return -1;
    DwgFile* file = FileGkDwg(converter, event);
    int c = entity->colour;
    if (c == 0) {
        const DwgReader* r = file ? file->readers : nullptr;
        if (r && r->depth > 0) {
            const DwgLayerEntry* layer = LayerEntryGkDwg(file, r->layer);
            if (!layer) return -1;
            c = layer->colour;
        } else {
            c = 7;
        }
    } else if (c == 256) {
        const DwgLayerEntry* layer = LayerEntryGkDwg(file, entity->layer);
        if (!layer) return -1;
        c = layer->colour;
    }
    *colour = c;
    return 0;
}

// Writes at most 31 characters and a terminator, so `out` needs 32 bytes. It is emptied first and
// stays an empty string on failure.
int GetEntityLayerName(GK_DwgConverter* converter, const DwgEntity* entity, char* out)
{
    if (!out) return -1;
    out[0] = '\0';
    if (!converter || !entity) return -1;
    char name[64] = {0};
    const int rc = DwgGetLayerName(converter->reader, converter->drawing_id, entity->layer, name);
    if (rc < 0) return rc;
    std::memcpy(out, name, 32);
    out[31] = '\0';
    return 0;
}

// Writes the handle, most significant byte first, without leading zeros. Bytes ending in 01 A3
// give the digits "01A3", and the second loop drops the zero left by the high half: "1A3". All
// zeros give "0". `out` needs 17 bytes for 16 digits and the terminator.
void HandleToHex(const unsigned char bytes[8], char* out)
{
    static const char kDigits[] = "0123456789ABCDEF";
    char text[17];
    int n = 0, i = 0;
    while (i < 8 && bytes[i] == 0) ++i;
    for (; i < 8; ++i) {
        text[n++] = kDigits[bytes[i] >> 4];
        text[n++] = kDigits[bytes[i] & 15];
    }
    int start = 0;
    while (start < n && text[start] == '0') ++start;
    if (start == n) {
        std::strcpy(out, "0");
        return;
    }
    std::memcpy(out, text + start, static_cast<size_t>(n - start));
    out[n - start] = '\0';
}

void GetEntityHandle(const DwgEntity* entity, char* out)
{
    HandleToHex(entity->handle, out);
}

// The stack's top, multiplied by the entity coordinate system for the flat types listed, whose
// coordinates are relative to their extrusion direction. For other types the top is used alone.
void GetEntityXform(GK_DwgConverter* converter, const DwgEntity* entity, GK_XFORM xform)
{
    TopGkDwg(converter, xform);
    switch (entity->type) {
    case DWG_CIRCLE:
    case DWG_ARC:
    case DWG_TRACE:
    case DWG_SOLID: {
        GK_XFORM ocs;
        GK_ACAD_GetOCSXform(entity->extrusion, ocs);
        GK_MultiplyXform(xform, ocs, xform);
        break;
    }
    default: break;
    }
}

// Builds top · ocs · trs: the insert's scale, rotation and position apply first, then its
// extrusion's coordinate system, then whatever encloses it. The result is not pushed here;
// InsertGkDwg does that.
void GetInsertXform(GK_DwgConverter* converter, const DwgEntity* insert, GK_XFORM xform)
{
    GK_XFORM ocs, trs;
    GK_ACAD_GetOCSXform(insert->extrusion, ocs);
    GK_ACAD_GetInsertXform(insert->body.insert.insertion, insert->body.insert.scale, insert->body.insert.rotation,
                           trs);
    GK_MultiplyXform(ocs, trs, xform);
    if (converter->xform_count > 0) {
        GK_XFORM top;
        TopGkDwg(converter, top);
        GK_MultiplyXform(top, xform, xform);
    }
}

// Walks the extended data to the first application entry (1001) and gives its name and the offset
// just past its index, where that application's data begins. Later applications are not looked at.
// -1 means no data, no such entry, an unknown code or an item that runs past the end. `name`
// receives 32 bytes, and either output may be null.
int FindEedApplication(GK_DwgConverter* converter, const DwgEntity* entity, char* name, size_t* after)
{
    if (!converter || !entity || !entity->xdata) return -1;
    const unsigned char* d = entity->xdata;
    const size_t n = entity->xdata_length;
    size_t at = 0;
    while (at < n) {
        // An item starts with one byte holding its group code less 1000. The bytes 1, 5, 0 at the
        // start are code 1001 with application index 5, low byte first, and `after` becomes 3.
        const int code = 1000 + d[at++];
        size_t size = 0;
        switch (code) {
        case 1000:
            if (at >= n) return -1;
            // A string is a length byte followed by that many characters, so the size counts the
            // length byte too.
            size = 1 + static_cast<size_t>(d[at]);
            break;
        case 1001: {
            if (n - at < 2) return -1;
            const int16_t index = static_cast<int16_t>(d[at] | (d[at + 1] << 8));
            char found[64] = {0};
            if (DwgGetAppidName(converter->reader, converter->drawing_id, index, found) < 0) return -1;
            if (name) std::memcpy(name, found, 32);
            if (after) *after = at + 2;
            return 0;
        }
        case 1002: size = 1; break;
        case 1003:
        case 1070: size = 2; break;
        case 1004:
            if (n - at < 2) return -1;
            size = 2 + static_cast<size_t>(d[at] | (d[at + 1] << 8));
            break;
        case 1071: size = 4; break;
        case 1005:
        case 1040:
        case 1041:
        case 1042: size = 8; break;
        case 1010:
        case 1011:
        case 1012:
        case 1013: size = 24; break;
        default: return -1;
        }
        // `at` never exceeds n here, so the subtraction cannot wrap, and comparing with what is
        // left avoids an overflowing sum.
        if (size > n - at) return -1;
        at += size;
    }
    return -1;
}
