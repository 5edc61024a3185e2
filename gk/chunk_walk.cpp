// chunk_walk.cpp - the table-driven walk over a native geometry file.
#include "gk/chunk_walk.h"

#include "gk/error.h"

namespace {

struct Walk {
    GK_IO_WALK_FUNC visit;
    void* user;
};

constexpr int kKvContainerMinLength = 10;  // an inner chunk header and the CRC
constexpr int kBodyPiece = 4096;

int walk_chunk(const Walk& w, const GK_IO_HEADER& h, int depth);

// Reads the chunks inside the data chunk parent until its end marker or
// its end.  kernel: the typecode of a kernel-object container, whose body
// chunk must be there; 0 otherwise.
int walk_inside(const Walk& w, const GK_IO_HEADER& parent, int depth, unsigned int kernel)
{
    if (depth > GK_IO_MAX_DEPTH) return GK_UNEXPECTED_VALUE;
    bool body_seen = false;
    for (;;) {
        GK_IO_HEADER h;
        int rc = GK_IO_ReadInnerChunkHeader(&parent, &h);
        if (rc == GK_END_OF_FILE) break;  // used up without an end marker
        if (rc != GK_SUCCESS) return rc;
        if (h.typecode == TCODE_END) {
            if (w.visit && (rc = w.visit(w.user, depth, &h, GK_TCODE_VALUE)) != 0) return rc;
            break;
        }
        if (kernel && h.typecode == kernel + TCODE_KV_DATA_OFFSET) body_seen = true;
        if ((rc = walk_chunk(w, h, depth)) != GK_SUCCESS) return rc;
    }
    if (kernel && !body_seen) return GK_UNEXPECTED_VALUE;
    // Bytes after the end marker are passed over, so that the parent's next
    // chunk is read from where the parent says it starts.
    if (parent.end > 0) {
        const long long pos = GK_IO_Tell(parent.file);
        if (pos < 0) return GK_UNABLE_TO_SEEK;
        if (pos > parent.end) return GK_UNEXPECTED_VALUE;
        GK_IO_HEADER skip{};
        skip.file = parent.file;
        return GK_IO_Skip(static_cast<int>(parent.end - pos), &skip);
    }
    return GK_SUCCESS;
}

int read_crc_body(const GK_IO_HEADER& h)
{
    if (h.length < 2) return GK_UNEXPECTED_VALUE;
    GK_IO_HEADER body{};
    body.typecode = h.typecode;
    body.file = h.file;
    int rc = GK_IO_BeginCRC(&body);
    unsigned char piece[kBodyPiece];
    for (int left = h.length - 2; rc == GK_SUCCESS && left > 0;) {
        const int n = left < kBodyPiece ? left : kBodyPiece;
        rc = GK_IO_ReadByte(n, piece, &body);
        left -= n;
    }
    if (rc == GK_SUCCESS) rc = GK_IO_ReadCRC(&body);
    return rc;
}

int read_string(GK_IO_HEADER h)
{
    if (h.length < 4) return GK_UNEXPECTED_VALUE;
    int count = 0;
    int rc = GK_IO_ReadInt(&count, &h);
    if (rc != GK_SUCCESS) return rc;
    if (count != h.length - 4) return GK_UNEXPECTED_VALUE;
    return GK_IO_Skip(count, &h);
}

// Passes over the raw part of a mixed chunk.
int skip_prefix(GK_IO_HEADER h, int prefix)
{
    if (prefix == GK_TCODE_MESH_PREFIX) {
        if (h.length < 8) return GK_UNEXPECTED_VALUE;
        int points = 0, faces = 0;
        int rc = GK_IO_ReadInt(&points, &h);
        if (rc == GK_SUCCESS) rc = GK_IO_ReadInt(&faces, &h);
        if (rc != GK_SUCCESS) return rc;
        if (points < 0 || faces < 0) return GK_UNEXPECTED_VALUE;
        const long long raw = 24LL * points + 12LL * faces;
        if (raw > h.length - 8) return GK_UNEXPECTED_VALUE;
        return GK_IO_Skip(static_cast<int>(raw), &h);
    }
    if (h.length < prefix) return GK_UNEXPECTED_VALUE;
    return GK_IO_Skip(prefix, &h);
}

int walk_content(const Walk& w, const GK_IO_HEADER& h, int depth)
{
    GK_TCODE_KIND kind = GK_GetTypecodeKind(h.typecode);
    const bool value = (h.typecode & GK_IO_VALUE_BIT) != 0;
    if (!value && h.length < 0) return GK_UNEXPECTED_VALUE;
    if (!value && depth == 0 && TYPECODE_CATEGORY(h.typecode) == TCODE_KV) {
        // Kernel objects at the top level; kernel typecodes not known here
        // are passed over by their length.
        if (!GK_IsKvContainerTypecode(h.typecode))
            kind = GK_TCODE_UNKNOWN;
        else if (h.length < kKvContainerMinLength)
            return GK_UNEXPECTED_VALUE;
    }
    int rc;
    if (w.visit && (rc = w.visit(w.user, depth, &h, kind)) != 0) return rc;
    if (value) return GK_SUCCESS;
    switch (kind) {
    case GK_TCODE_CRC_DATA: return read_crc_body(h);
    case GK_TCODE_STRING: return read_string(h);
    case GK_TCODE_CONTAINER: return walk_inside(w, h, depth + 1, 0);
    case GK_TCODE_KERNEL_CONTAINER: return walk_inside(w, h, depth + 1, h.typecode);
    case GK_TCODE_MIXED:
        rc = skip_prefix(h, GK_GetTypecodeInfo(h.typecode)->prefix);
        return rc != GK_SUCCESS ? rc : walk_inside(w, h, depth + 1, 0);
    case GK_TCODE_VALUE:
    case GK_TCODE_DATA:
    case GK_TCODE_UNKNOWN: break;
    }
    GK_IO_HEADER skip = h;
    return GK_IO_SkipChunk(&skip);
}

int walk_chunk(const Walk& w, const GK_IO_HEADER& h, int depth)
{
    const int rc = walk_content(w, h, depth);
    // The end of the file inside a chunk is lost data, not the normal end.
    return rc == GK_END_OF_FILE ? GK_UNABLE_TO_READ : rc;
}

}  // namespace

int GK_IO_WalkChunks(FILE* file, GK_IO_WALK_FUNC visit, void* user)
{
    if (!file) return GK_ILLEGAL("!file");
    const Walk w{visit, user};
    for (;;) {
        GK_IO_HEADER h;
        int rc = GK_IO_ReadChunkHeader(&h, file);
        if (rc == GK_END_OF_FILE) return GK_SUCCESS;
        if (rc != GK_SUCCESS) return rc;
        if ((rc = walk_chunk(w, h, 0)) != GK_SUCCESS) return rc;
    }
}

int GK_IO_WalkFile(FILE* file, GK_IO_WALK_FUNC visit, void* user, int* version)
{
    if (!file) return GK_ILLEGAL("!file");
    int v = 0;
    const int rc = GK_IO_ReadFileHeader(&v, nullptr, file);
    if (version) *version = v;
    // A file without its whole start and comment is no file, not an empty one.
    if (rc == GK_END_OF_FILE) return GK_UNABLE_TO_READ;
    return rc != GK_SUCCESS ? rc : GK_IO_WalkChunks(file, visit, user);
}
