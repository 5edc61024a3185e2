// kvfile.cpp - kernel-object scene chunks and .kv files.
#include "document/kvfile.h"

#include "core/console.h"
#include "document/kvobject.h"
#include "document/kvutil.h"
#include "document/mesh.h"
#include "document/point.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_stream.h"
#include "view/viewport.h"
#include "platform/sysfile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Moves kernel objects between document headers and kernel byte streams, either a scene chunk in
// memory or a whole .kv file. FillKvFileSlots hangs the two chunk methods on the object class,
// while the .kv path reads in two stages: ReadKvFileObjects builds unlinked headers, and
// AddKvFileObjects links them once the whole file has been read, so a failed read leaves the
// document as it was. Both readers put an object through WritesBack before NewKvObject wraps it.
// SavingFileName changes only the name that WriteKvFile's messages show.
int KvObjectChunk(HEADER* h, void** block, long* size)
{
    if (block) *block = nullptr;
    if (size) *size = 0;
    KV_OB* ob = GetObjectKvObject(h);
    if (!ob || !block || !size) return 0;
    KV_MEMBUF* buf = kv_write_to_buf(ob);
    if (!buf) return 0;
    // The bytes are copied because the caller releases the block with free, while buf has to go
    // back through kv_buf_free.
    void* bytes = malloc((size_t)buf->nbytes);
    if (!bytes) {
        ConsolePrintf("Not enough memory to process object\n");
        kv_buf_free(&buf);
        return 0;
    }
    memcpy(bytes, buf->data, (size_t)buf->nbytes);
    *block = bytes;
    *size = buf->nbytes;
    kv_buf_free(&buf);
    return 1;
}

namespace {

// An object the stream can hold again: the kernel's reader accepts a few
// objects its writer refuses (a face without loops), which the document
// could then never save.
bool WritesBack(KV_OB* ob)
{
    // This is a full trial write whose bytes are thrown away, so each object read is also
    // serialized once.
    KV_MEMBUF* buf = kv_write_to_buf(ob);
    if (!buf) return false;
    kv_buf_free(&buf);
    return true;
}

}  // namespace

HEADER* ReadKvObjectChunk(void* chunk)
{
    const CHUNK* c = static_cast<const CHUNK*>(chunk);
    KV_OB* ob = nullptr;
    // KV_MEMBUF holds its length as an int32_t, so a chunk size above INT32_MAX would turn
    // negative in the cast below.
    if (c && c->data && c->chunksize > 0 && c->chunksize <= (uint32_t)INT32_MAX) {
        KV_MEMBUF buf{(int32_t)c->chunksize, static_cast<unsigned char*>(c->data)};
        ob = kv_read_from_buf(&buf);
    }
    // The null test that follows covers both a failed read and a refused object, since it counts
    // on kv_delete leaving ob null.
    if (ob && !WritesBack(ob)) kv_delete(&ob);
    if (!ob) {
        ConsolePrintf("error reading databuffer\n");
        return nullptr;
    }
    return NewKvObject(ob);
}

void FillKvFileSlots(OBJCLASS* c)
{
    c->makechunk = KvObjectChunk;
    c->ReadChunk = ReadKvObjectChunk;
}

void FreeKvFileObjects(HEADER** headers, int count)
{
    for (int i = 0; i < count; ++i)
        if (headers[i]) FreeObject(headers[i]);
    free(headers);
}

int ReadKvFileObjects(const char* path, HEADER*** headers, int* count)
{
    *headers = nullptr;
    *count = 0;
    FILE* f = plat::OpenFile(path, "rb");
    if (!f) {
        ConsolePrintf("Can't open %s\n", path ? path : "");
        return 0;
    }
    HEADER** list = nullptr;
    int n = 0, room = 0, ok = 1;
    for (;;) {
        // A clean end is the end of the file between two objects; an object
        // that stops short or does not make sense fails the whole read.
        const int c = fgetc(f);
        if (c == EOF) {
            // fgetc gives EOF for a read error as well as for the end of the file; ferror tells
            // them apart.
            ok = !ferror(f);
            break;
        }
        ungetc(c, f);
        KV_OB* ob = kv_read(f);
        if (ob && !WritesBack(ob)) kv_delete(&ob);
        if (!ob) {
            ok = 0;
            break;
        }
        if (n == room) {
            // Room grows 16, 32, 64 and so on; the result goes to a separate pointer so that list
            // can still be freed when realloc fails.
            const int more = room ? 2 * room : 16;
            auto* grown = static_cast<HEADER**>(realloc(list, sizeof(HEADER*) * (size_t)more));
            if (!grown) {
                kv_delete(&ob);
                ok = 0;
                break;
            }
            list = grown;
            room = more;
        }
        HEADER* h = NewKvObject(ob);  // deletes the object when it fails
        if (!h) {
            ok = 0;
            break;
        }
        list[n++] = h;
    }
    fclose(f);
    if (!ok) {
        ConsolePrintf("Error reading %s: nothing was added\n", path);
        FreeKvFileObjects(list, n);
        return 0;
    }
    *headers = list;
    *count = n;
    return 1;
}

void AddKvFileObjects(HEADER** headers, int count)
{
    for (int i = 0; i < count; ++i) {
        HEADER* h = headers[i];
        if (MergingFile)
            CreateHeader(h);
        else
            HookupObject(h);
        // Regeneration comes first because painting draws the display lists it builds.
        RegenObject(h);
        PaintObject(h);
    }
    free(headers);
    UpdateViewports();
}

int ReadKvFile(const char* path)
{
    HEADER** headers = nullptr;
    int count = 0;
    // A failed read has already freed its headers and array, so nothing is left to release here.
    if (!ReadKvFileObjects(path, &headers, &count)) return 0;
    AddKvFileObjects(headers, count);
    return 1;
}

const char* SavingFileName = nullptr;

int WriteKvFile(const char* path, int selected_only)
{
    FILE* f = plat::OpenFile(path, "wb");
    if (!f) {
        ConsolePrintf("Can't create %s\n", SavingFileName ? SavingFileName : path ? path : "");
        return 0;
    }
    int ok = 1;
    for (HEADER* h = FirstHeader; h && ok; h = h->next) {
        KV_OB* ob = GetObjectKvObject(h);
        if (!ob) continue;
        if (selected_only && (!(h->flags & kHeaderSelected) || ObjectPointsAreOn(h))) continue;
        // kv_write answers 0 for success; the first failure clears ok and ends the loop.
        ok = kv_write(ob, f) == 0;
    }
    // Writes are buffered, so a full disk may show only at the flush or the close. Both results
    // count, and the file is closed even after an earlier failure.
    if (fflush(f) != 0 || ferror(f)) ok = 0;
    if (fclose(f) != 0) ok = 0;
    if (!ok) {
        ConsolePrintf("Error writing %s\n", SavingFileName ? SavingFileName : path);
        return 0;
    }
    return 1;
}
