// toolkit3ds.cpp - the 3D Studio file toolkit over lib3ds 1.3.
//
// A .3ds file is a tree of chunks: a 16-bit id and a 32-bit length (header
// included), little-endian, then the chunk's data and its sub-chunks.  The
// reader walks the whole tree itself first and hands lib3ds a copy of the
// mesh chunks only (see the header); lib3ds 1.3 trusts every count, index
// and length it reads.
#include "platform/toolkit3ds.h"

#include "platform/sysfile.h"

#include <lib3ds/file.h>
#include <lib3ds/io.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>
#include <lib3ds/tracks.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Reads, builds and writes 3D Studio mesh files, keeping each database as a lib3ds file tree. A
// read loads the whole stream, walks it twice with MeshWalk (once to check and measure, once to
// copy), and lets lib3ds parse the copy through an in-memory stream. Fetch3dsMesh then copies
// meshes out into plain MESH3DS blocks. Going the other way, Store3dsMesh and Store3dsMotion add
// to the tree and Write3dsDatabase sends it to an open file. A database must have been created or
// read before anything can be stored, fetched or written. The list of open files and the
// allocation counters are globals without locking.
struct FILE3DS {
    FILE* file;
    FILE3DS* next;  // the toolkit's open files
};

struct DATABASE3DS {
    Lib3dsFile* file;  // null until made or read
    int kind;
    // Id for the next node Store3dsMotion adds; it grows by one per stored node and goes back to 0
    // in Create3dsNewDatabase.
    int next_node_id;
};

namespace {

// Chunk ids.
enum : uint16_t {
    kMain = 0x4D4D,
    kMeshData = 0x3D3D,
    kNamedObject = 0x4000,
    kTriObject = 0x4100,
    kPointArray = 0x4110,
    kPointFlags = 0x4111,
    kFaceArray = 0x4120,
    kMaterialGroup = 0x4130,
    kTexVerts = 0x4140,
    kSmoothGroup = 0x4150,
    kMeshMatrix = 0x4160,
    kLight = 0x4600,
    kCamera = 0x4700,
    kAmbientLight = 0x2100,
    kMaterial = 0xAFFF,
    kKeyframer = 0xB000,
    kFirstNodeTag = 0xB001,
    kLastNodeTag = 0xB007,
};

// Two bytes of id and four of length. It is also the smallest legal length, since a chunk's length
// counts its own header.
constexpr size_t kHeader = 6;
constexpr size_t kMatrixBytes = 48;

// Head of a singly linked list. Open3dsFile pushes at the front, so CloseAll3dsFiles closes the
// newest file first.
FILE3DS* OpenFiles = nullptr;
// The one request that fails, counted from 1; 0 turns the hook off. With 3, requests 1 and 2
// succeed, the third fails and the fourth succeeds again.
long AllocFailAt = 0;
long AllocCount = 0;

// Every allocation of the toolkit asks first: false when the test hook
// makes this one fail.
bool Take()
{
    ++AllocCount;
    return !(AllocFailAt > 0 && AllocCount == AllocFailAt);
}

// Zero counts and sizes are raised to 1 so that an empty array still gets a real block. Callers
// can therefore read null as failure alone, and a mesh with no faces is not mistaken for one that
// ran out of memory.
void* TakeZeroed(size_t n, size_t size)
{
    if (!Take()) return nullptr;
    return std::calloc(n ? n : 1, size ? size : 1);
}

// Built byte by byte, so neither the host's byte order nor the alignment of p matters: 34 12 gives
// 0x1234. The caller has already checked that both bytes exist.
uint16_t Word(const uint8_t* p)
{
    return (uint16_t)(p[0] | p[1] << 8);
}

uint32_t Dword(const uint8_t* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

float Float(const uint8_t* p)
{
    // The bits go through an integer and memcpy because p may sit at an odd offset, and reading it
    // through a float pointer would break the aliasing rules.
    const uint32_t bits = Dword(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

struct Chunk {
    uint16_t id;
    size_t start, data, end;  // header, data after the header, one past the end
};

// The chunk at `at` of a parent ending at `end`: false when its header or
// its length does not fit.
bool ChunkAt(const uint8_t* d, size_t at, size_t end, Chunk* c)
{
    // The first test keeps end - at from wrapping around, as both are unsigned.
    if (at > end || end - at < kHeader) return false;
    const uint32_t size = Dword(d + at + 2);
    // The length is compared with the room left, not added to `at`, so a huge value cannot
    // overflow. With at = 10 and end = 30, a length of 20 fits and 21 is refused. Lengths below 6
    // are refused too; a length of 0 would leave Children stuck at the same offset.
    if (size < kHeader || size > end - at) return false;
    c->id = Word(d + at);
    c->start = at;
    c->data = at + kHeader;
    c->end = at + size;
    return true;
}

// One triangle object as found: the last chunk of each kind counts.
struct TriFound {
    // Zero can stand for "none" because offset 0 is the main chunk's own header, so no array's
    // data starts there.
    size_t points = 0, texverts = 0, faces = 0;  // data offsets, 0: none
    uint32_t npoints = 0, ntexverts = 0, nfaces = 0;
};

// Walks the file and, with `out`, writes the copy handed to lib3ds: the
// main chunk holding one mesh-data chunk holding a named object per
// triangle object.  Without `out` it only counts the copy's bytes.
class MeshWalk {
public:
    // With a null `out` the walk only measures. pos_ is never rewound, so each pass needs a fresh
    // MeshWalk.
    MeshWalk(const uint8_t* d, size_t n, uint8_t* out) : d_(d), n_(n), out_(out) {}

    // The copy's length, or 0 for a damaged file.
    size_t Run()
    {
        Chunk top;
        // The main chunk must start at byte 0 but may end before the file does; bytes after it are
        // not looked at.
        if (!ChunkAt(d_, 0, n_, &top) || top.id != kMain) return 0;
        // Both wrappers are begun before the walk, so several mesh-data chunks in the source end
        // up merged into one. A sound file without triangle objects still gives 12 bytes, which
        // keeps 0 free to mean damage.
        const size_t main_at = Begin(kMain);
        const size_t mdata_at = Begin(kMeshData);
        bool ok = Children(top.data, top.end, [this](const Chunk& c) {
            if (c.id == kMeshData) return MeshData(c);
            if (c.id == kKeyframer) return Container(c, c.data, true);
            return true;
        });
        // The copy's lengths are 32-bit too.
        if (!ok || pos_ > 0xFFFFFFFFu) return 0;
        // Inner chunk first or last makes no difference here: nothing is appended between the two
        // calls, so both run to the same pos_.
        End(mdata_at);
        End(main_at);
        return pos_;
    }

private:
    // Calls visit for each child of [from, end); the children must tile
    // the range exactly.
    template <class F>
    bool Children(size_t from, size_t end, F visit)
    {
        size_t at = from;
        while (at < end) {
            Chunk c;
            // Each accepted chunk is at least 6 bytes long, so `at` moves forward every time and
            // the loop ends. A false from visit stops the whole walk.
            if (!ChunkAt(d_, at, end, &c) || !visit(c)) return false;
            at = c.end;
        }
        return at == end;
    }

    // A chunk whose children start at `from` and are only checked to fit;
    // those of the keyframer's nodes one level further down.  The depth is
    // fixed: nested node chunks are not walked into.
    bool Container(const Chunk& c, size_t from, bool nodes = false)
    {
        // Callers add a fixed number of bytes to the data offset without checking it; a chunk too
        // short for them is caught here.
        if (from > c.end) return false;
        // The inner call leaves `nodes` at false, which is what limits the recursion to one extra
        // level however the file nests its chunks.
        return Children(from, c.end, [this, nodes](const Chunk& child) {
            if (nodes && child.id >= kFirstNodeTag && child.id <= kLastNodeTag)
                return Container(child, child.data);
            return true;
        });
    }

    bool MeshData(const Chunk& c)
    {
        return Children(c.data, c.end, [this](const Chunk& child) {
            switch (child.id) {
            case kNamedObject: return Named(child);
            case kMaterial:
            case kAmbientLight: return Container(child, child.data);
            default: return true;
            }
        });
    }

    bool Named(const Chunk& c)
    {
        const uint8_t* nul =
            static_cast<const uint8_t*>(std::memchr(d_ + c.data, 0, c.end - c.data));
        // Without a terminator inside the chunk there is no telling where the children start. This
        // also refuses a chunk with no data.
        if (!nul) return false;
        const size_t name = c.data;
        const size_t name_len = (size_t)(nul - d_) - name;
        // Children begin just after the terminator: for the name "Box" that is 4 bytes into the
        // data.
        return Children(name + name_len + 1, c.end, [&](const Chunk& child) {
            switch (child.id) {
            case kTriObject: return Tri(child, name, name_len);
            // The light's children follow 12 fixed bytes and the camera's follow 32. They are
            // checked for fit only; neither object reaches the copy.
            case kLight: return Container(child, child.data + 12);
            case kCamera: return Container(child, child.data + 32);
            default: return true;
            }
        });
    }

    // An array chunk: a 16-bit count, then count elements of `size` bytes.
    bool Array(const Chunk& c, size_t size, uint32_t* count)
    {
        if (c.end - c.data < 2) return false;
        *count = Word(d_ + c.data);
        // The count is 16 bits wide, so the product stays small. Three elements of 12 bytes need
        // 38 bytes of data: 2 for the count and 36 for the elements. Extra bytes are allowed,
        // since a face array carries sub-chunks there.
        return (size_t)*count * size <= c.end - c.data - 2;
    }

    // Collects the arrays first and checks their contents afterwards, because the chunks may come
    // in any order and face indices can only be judged once the vertex count is known. A repeated
    // array replaces the earlier one, though each must pass its own size check. Nothing is emitted
    // until every check has passed.
    bool Tri(const Chunk& c, size_t name, size_t name_len)
    {
        TriFound t;
        const bool ok = Children(c.data, c.end, [&](const Chunk& child) {
            uint32_t n = 0;
            switch (child.id) {
            case kPointArray:
                if (!Array(child, 12, &n)) return false;
                t.points = child.data, t.npoints = n;
                return true;
            case kPointFlags: return Array(child, 2, &n);
            case kTexVerts:
                if (!Array(child, 8, &n)) return false;
                t.texverts = child.data, t.ntexverts = n;
                return true;
            case kFaceArray:
                if (!Array(child, 8, &n)) return false;
                t.faces = child.data, t.nfaces = n;
                return FaceChildren(child, n);
            // Only the size is checked; the matrix is not recorded in TriFound and so never
            // reaches the copy.
            case kMeshMatrix: return child.end - child.data >= kMatrixBytes;
            default: return true;
            }
        });
        if (!ok) return false;
        // Coordinates are finite numbers.
        for (size_t k = 0; t.points && k < 3 * (size_t)t.npoints; ++k)
            if (!std::isfinite(Float(d_ + t.points + 2 + 4 * k))) return false;
        for (size_t k = 0; t.texverts && k < 2 * (size_t)t.ntexverts; ++k)
            if (!std::isfinite(Float(d_ + t.texverts + 2 + 4 * k))) return false;
        // Every triangle names vertices of its own mesh.
        const uint8_t* f = d_ + t.faces + 2;
        // Each triangle takes 8 bytes, of which the first three words are vertex indices. With 8
        // vertices the indices 0 to 7 pass. If there is no point array npoints is 0, so even one
        // triangle makes the file fail.
        for (uint32_t i = 0; t.faces && i < t.nfaces; ++i, f += 8)
            for (int k = 0; k < 3; ++k)
                if (Word(f + 2 * k) >= t.npoints) return false;
        EmitTri(t, name, name_len);
        return true;
    }

    // The sub-chunks after a face array's triangles: material groups name
    // triangles of this array, smoothing groups hold one word per triangle.
    bool FaceChildren(const Chunk& c, uint32_t nfaces)
    {
        // Skips the count and the triangles: with 2 triangles the sub-chunks start 18 bytes into
        // the data. Array has already shown that this lies within the chunk.
        return Children(c.data + 2 + 8 * (size_t)nfaces, c.end, [&](const Chunk& child) {
            if (child.id == kSmoothGroup) return (size_t)nfaces * 4 <= child.end - child.data;
            if (child.id != kMaterialGroup) return true;
            const uint8_t* nul = static_cast<const uint8_t*>(
                std::memchr(d_ + child.data, 0, child.end - child.data));
            if (!nul) return false;
            // A material group holds a name, its terminator, a 16-bit count and then that many
            // triangle numbers. `at` is the count's offset and is at most child.end, so the
            // subtraction below cannot wrap.
            const size_t at = (size_t)(nul - d_) + 1;
            if (child.end - at < 2) return false;
            const uint32_t n = Word(d_ + at);
            if ((size_t)n * 2 > child.end - at - 2) return false;
            for (uint32_t i = 0; i < n; ++i)
                if (Word(d_ + at + 2 + 2 * (size_t)i) >= nfaces) return false;
            return true;
        });
    }

    // A named object holding the triangle object's vertices, texture
    // vertices and triangles.  lib3ds takes names of at most 63 characters.
    // The axes stay behind: lib3ds mirrors the vertices of a mesh whose
    // axes turn space inside out, and the vertices are read as stored.
    void EmitTri(const TriFound& t, size_t name, size_t name_len)
    {
        // Sizes nest: for the name "Box" and 4 points alone, the point array is 6 + 2 + 48 = 56
        // bytes, the triangle object 62 and the named object 6 + 4 + 62 = 72.
        const size_t named_at = Begin(kNamedObject);
        const size_t len = name_len < 63 ? name_len : 63;
        Put(d_ + name, len);
        const uint8_t zero = 0;
        Put(&zero, 1);
        const size_t tri_at = Begin(kTriObject);
        // The leaf's length is worked out from the count, so trailing bytes and the face array's
        // sub-chunks are dropped.
        if (t.points) Leaf(kPointArray, t.points, 2 + 12 * (size_t)t.npoints);
        if (t.texverts) Leaf(kTexVerts, t.texverts, 2 + 8 * (size_t)t.ntexverts);
        if (t.faces) Leaf(kFaceArray, t.faces, 2 + 8 * (size_t)t.nfaces);
        End(tri_at);
        End(named_at);
    }

    // pos_ advances in both passes, whether or not bytes are written. That is what makes the
    // measured length equal the size of the copy, so any new output must go through here.
    void Put(const void* p, size_t n)
    {
        if (out_) std::memcpy(out_ + pos_, p, n);
        pos_ += n;
    }

    void PutHeader(uint16_t id, uint32_t size)
    {
        const uint8_t h[kHeader] = {(uint8_t)id,         (uint8_t)(id >> 8),
                                    (uint8_t)size,       (uint8_t)(size >> 8),
                                    (uint8_t)(size >> 16), (uint8_t)(size >> 24)};
        Put(h, sizeof h);
    }

    // A chunk whose length End fills in.
    size_t Begin(uint16_t id)
    {
        const size_t at = pos_;
        PutHeader(id, 0);
        return at;
    }

    // Patches the four length bytes that Begin left at zero, which sit 2 bytes into the header.
    // The measuring pass has no buffer to patch. Call it only after the last child has been put.
    void End(size_t at)
    {
        if (!out_) return;
        const uint32_t size = (uint32_t)(pos_ - at);
        for (int k = 0; k < 4; ++k) out_[at + 2 + (size_t)k] = (uint8_t)(size >> (8 * k));
    }

    void Leaf(uint16_t id, size_t data, size_t n)
    {
        PutHeader(id, (uint32_t)(kHeader + n));
        Put(d_ + data, n);
    }

    const uint8_t* d_;
    size_t n_;
    uint8_t* out_;
    size_t pos_ = 0;
};

// lib3ds reads the copy from memory.
struct MemoryIo {
    const uint8_t* data;
    size_t size;
    // Stays between 0 and size; MemoryRead relies on this when it subtracts.
    size_t pos;
};

Lib3dsBool MemoryError(void*)
{
    return LIB3DS_FALSE;
}

// Landing exactly on the end is allowed, anything beyond is refused and leaves the position alone.
// In a block of 100 bytes at position 90, moving by 10 works and by 11 returns -1.
long MemorySeek(void* self, long offset, Lib3dsIoSeek origin)
{
    auto* m = static_cast<MemoryIo*>(self);
    long base = 0;
    if (origin == LIB3DS_SEEK_CUR) base = (long)m->pos;
    if (origin == LIB3DS_SEEK_END) base = (long)m->size;
    const long to = base + offset;
    if (to < 0 || (size_t)to > m->size) return -1;
    m->pos = (size_t)to;
    return 0;
}

long MemoryTell(void* self)
{
    return (long)static_cast<MemoryIo*>(self)->pos;
}

size_t MemoryRead(void* self, void* buffer, size_t size)
{
    auto* m = static_cast<MemoryIo*>(self);
    // Takes the smaller of the request and what is left. With 3 bytes left, a request for 4 copies
    // 3, clears the fourth and returns 3, so the buffer is never left partly unset.
    const size_t n = size < m->size - m->pos ? size : m->size - m->pos;
    std::memcpy(buffer, m->data + m->pos, n);
    // What lies past the end reads as zeros.
    std::memset(static_cast<uint8_t*>(buffer) + n, 0, size - n);
    m->pos += n;
    return n;
}

// The memory stream is for reading only, so it reports that no bytes were taken.
size_t MemoryWrite(void*, const void*, size_t)
{
    return 0;
}

// lib3ds writes through the stream.
Lib3dsBool StreamError(void* self)
{
    return std::ferror(static_cast<FILE*>(self)) != 0 ? LIB3DS_TRUE : LIB3DS_FALSE;
}

// Translates lib3ds's origins into those of stdio; anything but current or end counts as the
// start.
long StreamSeek(void* self, long offset, Lib3dsIoSeek origin)
{
    const int whence = origin == LIB3DS_SEEK_CUR   ? SEEK_CUR
                       : origin == LIB3DS_SEEK_END ? SEEK_END
                                                   : SEEK_SET;
    return std::fseek(static_cast<FILE*>(self), offset, whence);
}

long StreamTell(void* self)
{
    return std::ftell(static_cast<FILE*>(self));
}

size_t StreamRead(void* self, void* buffer, size_t size)
{
    return std::fread(buffer, 1, size, static_cast<FILE*>(self));
}

size_t StreamWrite(void* self, const void* buffer, size_t size)
{
    return std::fwrite(buffer, 1, size, static_cast<FILE*>(self));
}

// The whole stream from its start in a new block: false when it cannot be
// read or memory runs out.
bool ReadWhole(FILE* f, uint8_t** data, size_t* size)
{
    *data = nullptr;
    *size = 0;
    if (std::fseek(f, 0, SEEK_END) != 0) return false;
    const long n = std::ftell(f);
    if (n < 0 || std::fseek(f, 0, SEEK_SET) != 0) return false;
    // An empty file gets a one-byte block and succeeds here with size 0; MeshWalk then refuses it
    // for having no header. On success the caller must free the block.
    auto* block = static_cast<uint8_t*>(TakeZeroed((size_t)n, 1));
    if (!block) return false;
    if (std::fread(block, 1, (size_t)n, f) != (size_t)n) {
        std::free(block);
        return false;
    }
    *data = block;
    *size = (size_t)n;
    return true;
}

// The target must have room for 64 bytes. Longer names are cut to 63 characters plus the
// terminator, and null becomes an empty name.
void CopyName(char* to, const char* from)
{
    std::snprintf(to, 64, "%s", from ? from : "");
}

}  // namespace

FILE3DS* Open3dsFile(const char* path, const char* mode)
{
    if (!path || !mode) return nullptr;
    // Only the letters r and w in the mode count: "w" alone gives "wb", both letters give "r+b",
    // and everything else opens for reading.
    const bool writing = std::strchr(mode, 'w') && !std::strchr(mode, 'r');
    const char* how = writing ? "wb" : std::strchr(mode, 'w') ? "r+b" : "rb";
    auto* f = static_cast<FILE3DS*>(TakeZeroed(1, sizeof(FILE3DS)));
    if (!f) return nullptr;
    f->file = plat::OpenFile(path, how);
    if (!f->file) {
        std::free(f);
        return nullptr;
    }
    f->next = OpenFiles;
    OpenFiles = f;
    return f;
}

int Close3dsFile(FILE3DS* file)
{
    if (!file) return 1;
    // Walks the links rather than the entries, so removing the head needs no special case. The
    // entry must leave the list before it is freed, or CloseAll3dsFiles would come upon it again.
    for (FILE3DS** p = &OpenFiles; *p; p = &(*p)->next)
        if (*p == file) {
            *p = file->next;
            break;
        }
    // fclose can fail while flushing, so the result matters after writing. The handle is gone
    // either way.
    const int ok = std::fclose(file->file) == 0;
    std::free(file);
    return ok;
}

int CloseAll3dsFiles(FILE3DS*)
{
    // Each close takes the head off the list, which is what ends the loop. Close3dsFile stands to
    // the left of && so that an earlier failure does not stop the remaining files from being
    // closed.
    int ok = 1;
    while (OpenFiles) ok = Close3dsFile(OpenFiles) && ok;
    return ok;
}

int Init3dsDatabase(DATABASE3DS** db)
{
    if (!db) return 0;
    *db = static_cast<DATABASE3DS*>(TakeZeroed(1, sizeof(DATABASE3DS)));
    return *db != nullptr;
}

int Create3dsNewDatabase(DATABASE3DS* db, int kind)
{
    // A wrong kind is refused before anything is touched, so the present contents survive. Past
    // this point they are freed, even if making the new tree then fails.
    if (!db || kind != DATABASE3DS_MESH_FILE) return 0;
    if (db->file) lib3ds_file_free(db->file);
    db->file = Take() ? lib3ds_file_new() : nullptr;
    db->kind = kind;
    db->next_node_id = 0;
    return db->file != nullptr;
}

int Read3dsDatabase(FILE3DS* file, DATABASE3DS* db)
{
    if (!file || !db) return 0;
    // The old contents go first, so a failed read leaves the database empty rather than with its
    // former meshes.
    if (db->file) lib3ds_file_free(db->file);
    db->file = nullptr;
    uint8_t* data = nullptr;
    size_t size = 0;
    if (!ReadWhole(file->file, &data, &size)) return 0;
    // The first pass decides whether the file is sound and how large the copy is; 0 means damaged
    // and skips the allocation. The second pass sees the same bytes and so fills exactly
    // copy_size.
    const size_t copy_size = MeshWalk(data, size, nullptr).Run();
    uint8_t* copy = copy_size ? static_cast<uint8_t*>(TakeZeroed(copy_size, 1)) : nullptr;
    if (copy) MeshWalk(data, size, copy).Run();
    // The copy repeats the bytes it needs, so the original can go before lib3ds starts and the two
    // need not stay in memory during parsing.
    std::free(data);
    if (!copy) return 0;
    MemoryIo m{copy, copy_size, 0};
    Lib3dsIo* io = Take() ? lib3ds_io_new(&m, MemoryError, MemorySeek, MemoryTell, MemoryRead,
                                          MemoryWrite)
                          : nullptr;
    // Each step runs only if the one before it worked, and each asks Take first so the test hook
    // can fail it.
    Lib3dsFile* f = io && Take() ? lib3ds_file_new() : nullptr;
    // lib3ds answers false when its own memory ran out.
    const bool ok = f && Take() && lib3ds_file_read(f, io);
    // m and the copy back the io, so they may go only now that reading is over.
    if (io) lib3ds_io_free(io);
    std::free(copy);
    if (!ok) {
        if (f) lib3ds_file_free(f);
        return 0;
    }
    db->file = f;
    db->kind = DATABASE3DS_MESH_FILE;
    return 1;
}

int Write3dsDatabase(FILE3DS* file, DATABASE3DS* db)
{
    if (!file || !db || !db->file) return 0;
    FILE* f = file->file;
    Lib3dsIo* io = Take() ? lib3ds_io_new(f, StreamError, StreamSeek, StreamTell, StreamRead,
                                          StreamWrite)
                          : nullptr;
    if (!io) return 0;
    // The flush comes before ferror because a full disk may show up only when buffered bytes are
    // really written. The stream stays open and still belongs to the FILE3DS.
    const bool ok = lib3ds_file_write(db->file, io) && std::fflush(f) == 0 && !std::ferror(f);
    lib3ds_io_free(io);
    return ok;
}

void Release3dsDatabase(DATABASE3DS** db)
{
    if (!db || !*db) return;
    if ((*db)->file) lib3ds_file_free((*db)->file);
    std::free(*db);
    *db = nullptr;
}

int Count3dsMeshes(DATABASE3DS* db)
{
    int n = 0;
    if (db && db->file)
        for (Lib3dsMesh* m = db->file->meshes; m; m = m->next) ++n;
    return n;
}

// Gives the caller a separate copy to be freed with Release3dsMesh. *mesh is null on every failure
// once `mesh` itself is valid. The axes stay the identity that Init3dsMesh sets.
int Fetch3dsMesh(DATABASE3DS* db, int index, MESH3DS** mesh)
{
    if (!mesh) return 0;
    *mesh = nullptr;
    if (!db || !db->file || index < 0) return 0;
    Lib3dsMesh* m = db->file->meshes;
    for (int i = 0; m && i < index; ++i) m = m->next;
    if (!m) return 0;
    MESH3DS* out = nullptr;
    if (!Init3dsMesh(&out, (int)m->points, (int)m->faces, 0)) return 0;
    if (m->texels > 0) {
        // Allocated here and not through extras because Init3dsMesh would size the array by the
        // vertex count, while a file may hold a different number of texture vertices.
        out->textverts =
            static_cast<TEXVERT3DS*>(TakeZeroed(m->texels, sizeof(TEXVERT3DS)));
        if (!out->textverts) {
            Release3dsMesh(&out);
            return 0;
        }
        out->ntextverts = (int)m->texels;
        for (int i = 0; i < out->ntextverts; ++i)
            out->textverts[i] = TEXVERT3DS{m->texelL[i][0], m->texelL[i][1]};
    }
    CopyName(out->name, m->name);
    for (int i = 0; i < out->nvertices; ++i)
        out->vertices[i] = POINT3DS{m->pointL[i].pos[0], m->pointL[i].pos[1], m->pointL[i].pos[2]};
    for (int i = 0; i < out->nfaces; ++i)
        out->faces[i] = FACE3DS{m->faceL[i].points[0], m->faceL[i].points[1],
                                m->faceL[i].points[2], m->faceL[i].flags};
    *mesh = out;
    return 1;
}

int Init3dsMesh(MESH3DS** mesh, int nvertices, int nfaces, int extras)
{
    if (!mesh) return 0;
    *mesh = nullptr;
    if (nvertices < 0 || nvertices > kMax3dsVertices || nfaces < 0 || nfaces > kMax3dsFaces)
        return 0;
    auto* m = static_cast<MESH3DS*>(TakeZeroed(1, sizeof(MESH3DS)));
    if (!m) return 0;
    // The counts are set only after all arrays exist. Release3dsMesh looks at the pointers alone,
    // and those not reached yet are null from the zeroed block, so a half-built mesh can be handed
    // to it.
    m->vertices = static_cast<POINT3DS*>(TakeZeroed((size_t)nvertices, sizeof(POINT3DS)));
    m->faces = m->vertices ? static_cast<FACE3DS*>(TakeZeroed((size_t)nfaces, sizeof(FACE3DS)))
                           : nullptr;
    // Only an extras value of 2 asks for texture vertices, one per vertex.
    if (m->faces && extras == 2)
        m->textverts = static_cast<TEXVERT3DS*>(TakeZeroed((size_t)nvertices, sizeof(TEXVERT3DS)));
    if (!m->vertices || !m->faces || (extras == 2 && !m->textverts)) {
        Release3dsMesh(&m);
        return 0;
    }
    m->nvertices = nvertices;
    m->nfaces = nfaces;
    m->ntextverts = extras == 2 ? nvertices : 0;
    for (int k = 0; k < 3; ++k) m->axes[k][k] = 1.0f;
    *mesh = m;
    return 1;
}

namespace {

void VertexBox(const MESH3DS* mesh, float* lo, float* hi)
{
    // Starting from the first vertex, not from zero, keeps the origin out of the box: x values
    // from 5 to 9 give 5 and 9. An empty mesh gives a box of zeros. The indexing relies on x, y
    // and z lying next to each other as floats.
    const float* first = mesh->nvertices > 0 ? &mesh->vertices[0].x : nullptr;
    for (int k = 0; k < 3; ++k) lo[k] = hi[k] = first ? first[k] : 0.0f;
    for (int i = 1; i < mesh->nvertices; ++i) {
        const float* p = &mesh->vertices[i].x;
        for (int k = 0; k < 3; ++k) {
            if (p[k] < lo[k]) lo[k] = p[k];
            if (p[k] > hi[k]) hi[k] = p[k];
        }
    }
}

}  // namespace

void Compute3dsMeshAxes(MESH3DS* mesh)
{
    if (!mesh) return;
    float lo[3], hi[3];
    VertexBox(mesh, lo, hi);
    // Rows 0 to 2 become unit axes and row 3 the centre of the box: x from -2 to 6 gives 2. The
    // vertices themselves do not move.
    std::memset(mesh->axes, 0, sizeof mesh->axes);
    for (int k = 0; k < 3; ++k) {
        mesh->axes[k][k] = 1.0f;
        mesh->axes[3][k] = (lo[k] + hi[k]) * 0.5f;
    }
}

int Store3dsMesh(DATABASE3DS* db, const MESH3DS* mesh)
{
    if (!db || !db->file || !mesh) return 0;
    // Indices are checked before anything is allocated, so a bad triangle leaves the database
    // unchanged.
    for (int i = 0; i < mesh->nfaces; ++i) {
        const FACE3DS& f = mesh->faces[i];
        if (f.v1 >= mesh->nvertices || f.v2 >= mesh->nvertices || f.v3 >= mesh->nvertices)
            return 0;
    }
    char name[64];
    CopyName(name, mesh->name);
    Lib3dsMesh* m = Take() ? lib3ds_mesh_new(name) : nullptr;
    if (!m) return 0;
    const bool ok =
        Take() && lib3ds_mesh_new_point_list(m, (Lib3dsDword)mesh->nvertices) && Take() &&
        lib3ds_mesh_new_face_list(m, (Lib3dsDword)mesh->nfaces) &&
        (mesh->ntextverts <= 0 ||
         (Take() && lib3ds_mesh_new_texel_list(m, (Lib3dsDword)mesh->ntextverts)));
    if (!ok) {
        lib3ds_mesh_free(m);
        return 0;
    }
    for (int i = 0; i < mesh->nvertices; ++i) {
        m->pointL[i].pos[0] = mesh->vertices[i].x;
        m->pointL[i].pos[1] = mesh->vertices[i].y;
        m->pointL[i].pos[2] = mesh->vertices[i].z;
    }
    for (int i = 0; i < mesh->nfaces; ++i) {
        m->faceL[i].points[0] = mesh->faces[i].v1;
        m->faceL[i].points[1] = mesh->faces[i].v2;
        m->faceL[i].points[2] = mesh->faces[i].v3;
        m->faceL[i].flags = mesh->faces[i].flag;
    }
    for (int i = 0; i < mesh->ntextverts; ++i) {
        m->texelL[i][0] = mesh->textverts[i].u;
        m->texelL[i][1] = mesh->textverts[i].v;
    }
    // Widens the 4 by 3 axes to a 4 by 4 matrix by adding the column 0, 0, 0, 1. Row 3 carries the
    // origin.
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) m->matrix[r][k] = k < 3 ? mesh->axes[r][k] : (r == 3 ? 1.0f : 0.0f);
    // From here the tree owns m and frees it with the file. The caller keeps its own mesh, whose
    // data was copied.
    lib3ds_file_insert_mesh(db->file, m);
    return 1;
}

void Release3dsMesh(MESH3DS** mesh)
{
    if (!mesh || !*mesh) return;
    std::free((*mesh)->vertices);
    std::free((*mesh)->faces);
    std::free((*mesh)->textverts);
    std::free(*mesh);
    *mesh = nullptr;
}

int Init3dsMotion(KFMOTION3DS** motion, int npkeys, int nrkeys, int nskeys, int nmkeys,
                  int nhkeys)
{
    if (!motion) return 0;
    *motion = nullptr;
    // Only position keys are supported; asking for any other kind of key is refused rather than
    // ignored.
    if (npkeys < 0 || npkeys > 65535 || nrkeys || nskeys || nmkeys || nhkeys) return 0;
    auto* m = static_cast<KFMOTION3DS*>(TakeZeroed(1, sizeof(KFMOTION3DS)));
    if (!m) return 0;
    m->pkeys = static_cast<POSKEY3DS*>(TakeZeroed((size_t)npkeys, sizeof(POSKEY3DS)));
    if (!m->pkeys) {
        std::free(m);
        return 0;
    }
    m->npkeys = npkeys;
    *motion = m;
    return 1;
}

void Fill3dsMotionBox(const MESH3DS* mesh, KFMOTION3DS* motion)
{
    if (!mesh || !motion) return;
    float lo[3], hi[3];
    VertexBox(mesh, lo, hi);
    motion->boxmin = POINT3DS{lo[0], lo[1], lo[2]};
    motion->boxmax = POINT3DS{hi[0], hi[1], hi[2]};
}

int Store3dsMotion(DATABASE3DS* db, const KFMOTION3DS* motion)
{
    // Ids stop short of LIB3DS_NO_PARENT, since a node with that id could not be told from "no
    // parent".
    if (!db || !db->file || !motion || db->next_node_id >= LIB3DS_NO_PARENT) return 0;
    Lib3dsNode* node = Take() ? lib3ds_node_new_object() : nullptr;
    if (!node) return 0;
    CopyName(node->name, motion->name);
    Lib3dsObjectData& o = node->data.object;
    CopyName(o.instance, motion->instance);
    const POINT3DS* vs[3] = {&motion->pivot, &motion->boxmin, &motion->boxmax};
    float* to[3] = {o.pivot, o.bbox_min, o.bbox_max};
    for (int j = 0; j < 3; ++j) {
        to[j][0] = vs[j]->x;
        to[j][1] = vs[j]->y;
        to[j][2] = vs[j]->z;
    }
    for (int i = 0; i < motion->npkeys; ++i) {
        Lib3dsLin3Key* key = Take() ? lib3ds_lin3_key_new() : nullptr;
        if (!key) {
            // Keys already inserted belong to the node's track and go with it. The node is not in
            // the tree yet and no id has been used, so the database is as it was.
            lib3ds_node_free(node);
            return 0;
        }
        key->tcb.frame = motion->pkeys[i].frame;
        key->value[0] = motion->pkeys[i].pos.x;
        key->value[1] = motion->pkeys[i].pos.y;
        key->value[2] = motion->pkeys[i].pos.z;
        lib3ds_lin3_track_insert(&o.pos_track, key);
    }
    // The id is taken only once every key is in place. All nodes are stored without a parent, so
    // no hierarchy is built.
    node->node_id = (Lib3dsWord)db->next_node_id++;
    node->parent_id = LIB3DS_NO_PARENT;
    lib3ds_file_insert_node(db->file, node);
    return 1;
}

void Release3dsMotion(KFMOTION3DS** motion)
{
    if (!motion || !*motion) return;
    std::free((*motion)->pkeys);
    std::free(*motion);
    *motion = nullptr;
}

// Clearing the count makes n relative to this call. A run with 0 followed by Get3dsAllocCount
// tells how many requests there are, and so which values of n are worth trying.
void Set3dsAllocFailAt(long n)
{
    AllocFailAt = n > 0 ? n : 0;
    AllocCount = 0;
}

long Get3dsAllocCount()
{
    return AllocCount;
}
