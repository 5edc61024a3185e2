// dwg_pass.cpp - the entities pass, the block pass and the reader stack.
//
// Each pass pushes a reader of its own; nested block passes (a handler
// expanding an INSERT) share the one stream, which every entity decode
// positions itself, so the outer pass goes on at its own next entity.
#include "files/dwg/dwg_entity.h"

#include "files/dwg/dwg_alloc.h"

#include <cstring>

namespace {

// A reader and its entity record are one allocation.
struct DwgReaderBlock {
    DwgReader reader;
    DwgEntity entity;
};

DwgReader* PushDwgReader(DwgFile* file, int16_t depth)
{
    auto* block = static_cast<DwgReaderBlock*>(DwgAlloc(sizeof(DwgReaderBlock)));
    if (!block) return nullptr;
    DwgReader* r = &block->reader;
    r->entity = &block->entity;
    r->file = file;
    r->stream = file->stream;
    r->depth = depth;
    // A VERTEX before any POLYLINE gets the same as one after a SEQEND.
    r->extrusion[2] = 1.0;
    r->below = file->readers;
    file->readers = r;
    return r;
}

void PopDwgReader(DwgFile* file)
{
    DwgReader* r = file->readers;
    if (!r) return;
    file->readers = r->below;
    DwgFreeEntity(r->entity);
    DwgFree(r);  // the block starts with the reader
}

// Decodes the next entity; a failure other than -3 and -1 goes through the
// error pattern.  *failed tells a failure from the error handler's answer:
// a handler answering 0 must not keep a pass on a record it cannot read.
int NextDwgEntity(DwgFile* file, bool* failed)
{
    const int code = DwgDecodeEntity(file);
    *failed = code != 0;
    if (code == 0 || code == DWG_END || code == DWG_REFUSED) return code;
    return DwgError(file->context, code);
}

}  // namespace

void DwgFreeReaders(DwgFile* file)
{
    while (file->readers) PopDwgReader(file);
}

int DwgReadEntities(DwgContext* context, int id)
{
    if (!context) return DWG_REFUSED;
    DwgFile* file = DwgFindFile(context, id);
    if (!file) return DwgError(context, DWG_ERR_ID);
    if (!(file->loaded & DWG_HEADER_BIT)) return DwgError(context, DWG_ERR_NOT_READ);
    if (!file->stream || std::fseek(file->stream, static_cast<long>(file->entities_start), SEEK_SET) != 0)
        return DwgError(context, DWG_ERR_POSITION);
    DwgReader* reader = PushDwgReader(file, 0);
    if (!reader) return DwgError(context, DWG_ERR_MEMORY);
    const long at = std::ftell(file->stream);
    if (at < 0) {
        PopDwgReader(file);
        return DwgError(context, DWG_ERR_POSITION);
    }
    reader->next = static_cast<uint32_t>(at);
    int result = 0;
    while (result == 0) {
        bool failed = false;
        result = NextDwgEntity(file, &failed);
        if (!failed && context->entity_handler) {
            DwgEntityEvent event{file, reader->entity, context->last_error, context->user_data};
            result = context->entity_handler(&event);
        }
        DwgFreeEntity(reader->entity);
        context->last_error = 0;
        if (failed) break;
    }
    PopDwgReader(file);
    return result;
}

int DwgReadBlock(DwgContext* context, int id, int block, int layer)
{
    if (!context) return DWG_REFUSED;
    DwgFile* file = DwgFindFile(context, id);
    if (!file) return DwgError(context, DWG_ERR_ID);
    if (!(file->loaded & DwgTableBit(DWG_BLOCK))) return DwgError(context, DWG_ERR_NOT_READ);
    // Only entries held answer, whatever the loaded bit says.
    const uint32_t count = file->tables[DWG_BLOCK].count & 0xFFFFu;
    if (block < 0 || static_cast<uint32_t>(block) >= count || block >= file->held[DWG_BLOCK] ||
        !file->entries[DWG_BLOCK])
        return DwgError(context, DWG_ERR_BLOCK_INDEX);
    if (!file->stream) return DwgError(context, DWG_ERR_POSITION);
    const DwgBlockEntry* entry = static_cast<const DwgBlockEntry*>(file->entries[DWG_BLOCK]) + block;
    if (entry->head.flags & 128) return 0;
    const uint64_t start = static_cast<uint64_t>(file->blocks_start) + entry->offset;
    if (start > 0xFFFFFFFFu || std::fseek(file->stream, static_cast<long>(start), SEEK_SET) != 0)
        return DwgError(context, DWG_ERR_POSITION);
    DwgReader* reader = PushDwgReader(file, 1);
    if (!reader) return DwgError(context, DWG_ERR_MEMORY);
    reader->next = static_cast<uint32_t>(start);
    reader->block_start = reader->next;
    reader->layer = static_cast<int16_t>(layer);
    reader->block = entry;
    bool skip_text = false;
    int result = 0;
    while (result == 0) {
        bool failed = false;
        result = NextDwgEntity(file, &failed);
        DwgEntity* e = reader->entity;
        const bool skipped = skip_text && e->type == DWG_TEXT;
        if (!failed && !skipped && context->entity_handler) {
            DwgEntityEvent event{file, e, 0, context->user_data};
            result = context->entity_handler(&event);
        }
        DwgFreeEntity(e);
        if (failed) break;
        if (e->type == DWG_BLOCK_START && (e->body.block.flags & 4)) skip_text = true;
        if (e->type == DWG_ENDBLK) {
            reader->depth = 0;
            break;
        }
    }
    PopDwgReader(file);
    return result;
}
