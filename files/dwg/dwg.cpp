// dwg.cpp - the reader's context, the open drawings, the setters, the
// loaded queries and the error pattern.
#include "files/dwg/dwg.h"

#include "files/dwg/dwg_alloc.h"
#include "files/dwg/dwg_entity.h"
#include "files/dwg/dwg_shx.h"
#include "files/dwg/dwg_wire.h"

#include <cstring>

namespace {

// Ids run 0 to 32767 and wrap to 0: a 16-bit id never turns negative.
constexpr int kDwgIdCount = 32768;

// The loaded bit of each table by index; 32 was never given to a table.
constexpr uint32_t kDwgTableBits[DWG_TABLE_COUNT] = {1, 2, 4, 8, 16, 64, 128, 256, 512, 1024};

// A file record's own allocations go with it, its segment pool too.
void FreeDwgFileRecord(DwgFile* file)
{
    // The stream is not closed here: both callers close it first. The record goes last because its
    // members are read up to then.
    DwgFreeReaders(file);
    DwgFreeSegments(file);
    for (void* entries : file->entries) DwgFree(entries);
    DwgFree(file->path);
    DwgFree(file);
}

// The id the next open takes: the counter's, or the first after it that no
// open drawing holds (after a wrap an old drawing may still hold it);
// -1 when every id is held.
int FreeDwgId(const DwgContext* context)
{
    int id = context->next_id;
    // The modulo wraps the search: when 32767 is held, the next id tried is (32767 + 1) % 32768 =
    // 0. The count of tries ends the loop when all are held.
    for (int tried = 0; tried < kDwgIdCount; ++tried, id = (id + 1) % kDwgIdCount) {
        bool held = false;
        for (const DwgFile* f = context->files; f && !held; f = f->next) held = f->id == id;
        if (!held) return id;
    }
    return -1;
}

}  // namespace

int DwgError(DwgContext* context, int code)
{
    // Stored before the handler runs, so the handler finds the code in the context and may reset
    // it. While it stays non-zero, DwgOpenFile refuses.
    context->last_error = code;
    return context->error_handler ? context->error_handler(context, code) : DWG_REFUSED;
}

DwgContext* DwgNewContext()
{
    // Fields not set below, such as last_error and files, rely on DwgAlloc handing out zeroed
    // memory.
    auto* context = static_cast<DwgContext*>(DwgAlloc(sizeof(DwgContext)));
    if (!context) return nullptr;
    context->work = static_cast<unsigned char*>(DwgAlloc(DWG_WORK_BYTES));
    if (!context->work) {
        DwgFree(context);
        return nullptr;
    }
    context->entity_handler = DwgWireframeHandler;
    // Taken last, when nothing can fail any more, so each retain is matched by the release in
    // DwgFreeContext.
    DwgRetainFontCache();
    return context;
}

void DwgFreeContext(DwgContext** context)
{
    if (!context || !*context) return;
    DwgContext* c = *context;
    while (c->files) {
        DwgFile* f = c->files;
        // Unlinked before it is freed, since next lies inside the record.
        c->files = f->next;
        if (f->stream) std::fclose(f->stream);
        FreeDwgFileRecord(f);
    }
    DwgFree(c->work);
    DwgFree(c);
    *context = nullptr;
    DwgReleaseFontCache();
}

DwgFile* DwgFindFile(DwgContext* context, int id)
{
    if (!context) return nullptr;
    for (DwgFile* f = context->files; f; f = f->next)
        if (f->id == id) return f;
    return nullptr;
}

int DwgOpenFile(DwgContext* context, const char* path)
{
    if (!context || context->last_error != 0) return DWG_REFUSED;
    FILE* stream = path ? std::fopen(path, "rb") : nullptr;
    // A null path ends here as well, so path can be used without a test from here on.
    if (!stream) return DwgError(context, DWG_ERR_OPEN);
    const int id = FreeDwgId(context);
    auto* file = static_cast<DwgFile*>(DwgAlloc(sizeof(DwgFile)));
    const size_t length = std::strlen(path);
    char* copy = static_cast<char*>(DwgAlloc(length + 1));
    // Running out of ids is reported as a memory error too. The checks are gathered so that one
    // branch undoes whatever was obtained.
    if (id < 0 || !file || !copy) {
        DwgFree(copy);
        DwgFree(file);
        std::fclose(stream);
        return DwgError(context, DWG_ERR_MEMORY);
    }
    std::memcpy(copy, path, length + 1);
    file->path = copy;
    file->stream = stream;
    file->context = context;
    // The cast keeps the value, as ids stop at 32767.
    file->id = static_cast<int16_t>(id);
    // The record is linked only when it is complete, so the list never holds a half-made drawing.
    file->next = context->files;
    context->files = file;
    // Counting on from the id just given means a closed drawing's id is not handed out again until
    // the counter wraps.
    context->next_id = static_cast<int16_t>((id + 1) % kDwgIdCount);
    return id;
}

int DwgCloseFile(DwgContext* context, int id)
{
    if (!context) return DWG_REFUSED;
    // Walking the links instead of the records lets the first drawing be taken out in the same way
    // as a later one.
    for (DwgFile** link = &context->files; *link; link = &(*link)->next) {
        DwgFile* f = *link;
        if (f->id != id) continue;
        *link = f->next;
        if (f->stream) std::fclose(f->stream);
        FreeDwgFileRecord(f);
        return 0;
    }
    // An unknown id becomes the pending error, which also blocks later opens.
    return DwgError(context, DWG_ERR_ID);
}

void DwgSetEntityHandler(DwgContext* context, DwgEntityHandler handler)
{
    if (context) context->entity_handler = handler;
}

void DwgSetUserData(DwgContext* context, void* value)
{
    if (context) context->user_data = value;
}

void* DwgGetUserData(DwgContext* context)
{
    return context ? context->user_data : nullptr;
}

void DwgSetPathResolver(DwgContext* context, DwgPathResolver resolver)
{
    if (context) context->path_resolver = resolver;
}

void DwgSetErrorHandler(DwgContext* context, DwgErrorHandler handler)
{
    // Null is allowed and makes DwgError answer DWG_REFUSED again.
    if (context) context->error_handler = handler;
}

uint32_t DwgTableBit(int table)
{
    // An index out of range gives 0, a mask that matches no loaded bit.
    return table >= 0 && table < DWG_TABLE_COUNT ? kDwgTableBits[table] : 0;
}

int DwgHeaderLoaded(DwgContext* context, int id)
{
    if (!context) return DWG_REFUSED;
    const DwgFile* file = DwgFindFile(context, id);
    // The id is checked before the pending error, so an unknown id replaces the code that was
    // pending.
    if (!file) return DwgError(context, DWG_ERR_ID);
    // The pending code is stored again unchanged, and the handler is asked once more.
    if (context->last_error != 0) return DwgError(context, context->last_error);
    return (file->loaded & DWG_HEADER_BIT) ? DWG_LOADED : DWG_NOT_LOADED;
}

int DwgTableLoaded(DwgContext* context, int id, int table)
{
    if (!context) return DWG_REFUSED;
    // The index is checked before the id: when both are wrong, the answer concerns the table.
    if (table < 0 || table >= DWG_TABLE_COUNT) return DwgError(context, DWG_ERR_TABLE_INDEX);
    const DwgFile* file = DwgFindFile(context, id);
    if (!file) return DwgError(context, DWG_ERR_ID);
    // Unlike DwgHeaderLoaded, this answers even while an error is pending.
    return (file->loaded & DwgTableBit(table)) ? DWG_LOADED : DWG_NOT_LOADED;
}
