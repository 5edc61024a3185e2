// gk_io.h - the chunk container of the native geometry file.
//
// A file is the 32-byte start "3D Geometry File Format        1", the
// comment chunk (typecode 1) and then chunks up to the end of the file:
//
//   typecode  4 bytes, unsigned; bit 31 set marks a value chunk
//   length    4 bytes: a value chunk's value (nothing follows), or a data
//             chunk's content length n >= 0
//   content   n bytes: raw bytes, nested chunks, or raw bytes then chunks
//
// Every integer is little-endian and is written and read byte by byte, so
// the layout does not depend on the machine.  A string is a 32-bit count
// and that many characters, no terminator.  A CRC-checked data chunk is its
// body followed by the CRC-16 of the body, high byte first; the length
// counts both.
//
// The container works on a buffered stream that the caller opens in binary
// mode and closes; it never opens or closes files.  Lengths are patched by
// seeking and chunks are skipped by seeking, so the stream must be
// seekable.  A stream may be staged in memory (below): the operations then
// work on the memory copy, with the same results and the same bytes.  Every operation returns GK_SUCCESS or a negative GK code:
// GK_UNABLE_TO_WRITE, GK_UNABLE_TO_READ, GK_END_OF_FILE, GK_UNABLE_TO_SEEK,
// GK_CRC_FAILED, GK_UNEXPECTED_VALUE, GK_OUT_OF_MEMORY, or GK_ILLEGAL_INPUT
// from an argument check.  Nothing is undone after a failure.
//
// CRC: polynomial 0x1021, most significant bit first, in the augmented
// table form with the register starting at 1; the result equals the plain
// CRC-16 of that polynomial started from 0x1021 ("123456789" gives 0x5E86).
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "gk/gk_types.h"

// The typecode space is in typecode.h; the two codes the container itself
// knows are repeated there.
constexpr unsigned int GK_IO_COMMENT_TYPECODE = 0x00000001u;
constexpr unsigned int GK_IO_END_TYPECODE = 0xFFFFFFFFu;
constexpr unsigned int GK_IO_VALUE_BIT = 0x80000000u;

// The constant table: entry i is the CRC of the single byte i.
extern const unsigned short GK_IO_CRC_TABLE[256];

// Folds one byte into a register (the augmented update).
inline unsigned short GK_IO_UpdateCRC(unsigned short crc, unsigned char b)
{
    return static_cast<unsigned short>(((crc << 8) | b) ^ GK_IO_CRC_TABLE[crc >> 8]);
}

// -------------------------------------------------------- memory stage
// One stream per thread at a time.  Code that positions a staged stream
// itself uses GK_IO_Tell and GK_IO_Seek, never the stream's own calls.
//
// Writes from the stream's position on collect in memory, lengths are
// patched there, and what no open chunk can change any more goes to the
// stream in blocks of about a megabyte.  GK_NOT_SUPPORTED when a stream is
// staged already; GK_UNABLE_TO_SEEK when the stream cannot tell its place.
int GK_IO_StageWrites(FILE* file);
// Writes what is left and ends the stage (also after a failure);
// GK_UNABLE_TO_WRITE on a short write.  The caller flushes and closes.
int GK_IO_FinishWrites(FILE* file);
// Reads the file through a memory window (a quarter megabyte at most);
// reads, skips and positions then work on the window and refill it as
// needed, so that the stream's own position moves under the stage.  Nothing is staged after a failure (GK_OUT_OF_MEMORY,
// GK_UNABLE_TO_READ, GK_UNABLE_TO_SEEK, GK_NOT_SUPPORTED), and the stream
// can still be read directly.
int GK_IO_StageReads(FILE* file);
// Ends the stage, the stream at the position the reads reached.
int GK_IO_EndReads(FILE* file);
// The position of a staged stream or of any other (-1 when unknown).
inline long long GK_IO_Tell(FILE* file);
// The stream's size in bytes, its position kept (-1 when unknown).
long long GK_IO_Size(FILE* file);
// Moves a read position, staged or not; GK_UNABLE_TO_SEEK on failure,
// GK_NOT_SUPPORTED on a stream with staged writes.
int GK_IO_Seek(FILE* file, long long pos);

// ------------------------------------------------------------- writing
// Writes count bytes with one stream write; folds them into the CRC when it
// is on.  Count 0 writes nothing.  GK_UNABLE_TO_WRITE on a short write.
inline int GK_IO_WriteByte(int count, const void* data, GK_IO_HEADER* header);
// One 32-bit integer, least significant byte first.
inline int GK_IO_WriteInt(int value, GK_IO_HEADER* header);
// The byte count (0 for null), then the characters.
int GK_IO_WriteString(const char* string, GK_IO_HEADER* header);
// Clears header and writes a chunk's typecode and its value (value chunk,
// complete at once) or the placeholder 0 (data chunk, finished by
// GK_IO_EndChunk).  Records the position of the length field in offset;
// GK_UNABLE_TO_SEEK when the stream cannot tell its position.
int GK_IO_BeginChunk(unsigned int typecode, int value, GK_IO_HEADER* header, FILE* file);
// Patches the content length of a data chunk begun with header and returns
// to the end of the stream.  Never for a value chunk.  GK_NOT_SUPPORTED for
// content longer than 2^31 - 1 bytes, which the length field cannot hold.
int GK_IO_EndChunk(GK_IO_HEADER* header);
// Starts the CRC: register 1, on.
int GK_IO_BeginCRC(GK_IO_HEADER* header);
// Pushes two zero bytes through a register; it then holds the CRC.
void GK_IO_FlushCRC(unsigned short* crc);
// Test hook: 0 keeps long runs on the table even where the processor has
// carry-less multiplication (the CRC is the same either way).  Returns the
// previous setting.
int GK_IO_WideCRC(int on);
// Writes the CRC of what went through header since GK_IO_BeginCRC, high
// byte first; GK_CRC_FAILED when the register is not 0 afterwards.
int GK_IO_WriteCRC(GK_IO_HEADER* header);
// The file start and the comment chunk: the last-modified time (UTC), the
// units, the library build, the interface text (or "Not available"), the
// maker's contact block when contact_block is nonzero, and the notes.
int GK_IO_WriteFileHeader(int unit_system, const char* interface_text, const char* notes,
                          int contact_block, FILE* file);

// ------------------------------------------------------------- reading
// Reads count bytes, folding them into the CRC when it is on.  A failed read
// of exactly 4 bytes at the end of the file is GK_END_OF_FILE, any other
// failed read GK_UNABLE_TO_READ.  Count 0 reads nothing.
inline int GK_IO_ReadByte(int count, void* data, GK_IO_HEADER* header);
// One 32-bit little-endian integer.
inline int GK_IO_ReadInt(int* value, GK_IO_HEADER* header);
// count characters, no terminator added; count below 1 reads nothing.
int GK_IO_ReadString(int count, char* buffer, GK_IO_HEADER* header);
// Moves count bytes on without reading them (they do not reach the CRC).
// GK_UNABLE_TO_SEEK when the stream cannot seek; GK_UNABLE_TO_READ when the
// file ends before the last byte passed over.
int GK_IO_Skip(int count, GK_IO_HEADER* header);
// Skips the content of the chunk whose header was just read: nothing for a
// value chunk or an empty data chunk; GK_ILLEGAL_INPUT for a negative
// length.
int GK_IO_SkipChunk(GK_IO_HEADER* header);
// Clears header and reads the next chunk's typecode and length or value.
// GK_END_OF_FILE when the file ends at the chunk boundary or inside the
// typecode (the normal end of the top level); GK_UNABLE_TO_READ when it ends
// inside the length field.  Sets end.
int GK_IO_ReadChunkHeader(GK_IO_HEADER* header, FILE* file);
// Reads the header of the next chunk inside the data chunk parent (a
// container) whose header was read with GK_IO_ReadChunkHeader.
// GK_END_OF_FILE when the stream stands at the parent's end (the container
// is used up); GK_UNEXPECTED_VALUE when the chunk's header or content would
// run past the parent's end; GK_UNABLE_TO_READ when the file ends first.
int GK_IO_ReadInnerChunkHeader(const GK_IO_HEADER* parent, GK_IO_HEADER* header);
// Reads the two CRC bytes through the register; GK_CRC_FAILED when it is
// not 0 afterwards.
int GK_IO_ReadCRC(GK_IO_HEADER* header);

// Receives the comment text, terminated; "" for an empty comment.
typedef void (*GK_IO_COMMENT_FUNC)(const char* comment);
// Checks the file start, returns its version number (> 0) and hands the
// comment to the callback, or skips it when the callback is null.  The
// stream is then at the first chunk.  GK_UNEXPECTED_VALUE for a wrong file
// start, a wrong comment chunk or a comment longer than the rest of the
// file.
int GK_IO_ReadFileHeader(int* version, GK_IO_COMMENT_FUNC callback, FILE* file);

// ------------------------------------------------- the staged fast paths
// Reads and writes of a few bytes are most of a file's traffic, so the
// common case of a staged stream, bytes that fit in the buffer, is done
// here in line; everything else (streams not staged, growth of the buffer,
// a block due to go out, window refills, the end of the file, argument
// errors) goes to the functions in gk_io.cpp, which give the same answers.
namespace gk_io_stage {

// The stage of this thread's staged stream.  Writing: buf holds the stream
// from position base on, size bytes of it; room is how many more bytes may
// be added before the buffer must grow or a block is due (0 when not
// writing).  Reading: size is the file's size, pos the position, and buf
// a window of cap bytes holding the filled bytes from position base on.
struct Stage {
    FILE* file = nullptr;
    bool writing = false;
    unsigned char* buf = nullptr;
    size_t size = 0, cap = 0, filled = 0, room = 0;
    size_t flush_at = 0;  // writing: the size at which a block is next looked for
    long long base = 0;
    long long pos = 0;
    // Length fields of data chunks begun and not yet ended, innermost last.
    // Only the first matters for flushing; chunks nested deeper than the
    // table are simply not recorded.
    long long open[32] = {};
    int depth = 0;
};

extern constinit thread_local Stage g_stage;

// Folds n bytes into header's register.
void Fold(GK_IO_HEADER* header, const unsigned char* p, size_t n);

// The general cases.
int WriteByte(int count, const void* data, GK_IO_HEADER* header);
int ReadByte(int count, void* data, GK_IO_HEADER* header);
long long Tell(FILE* file);

}  // namespace gk_io_stage

inline int GK_IO_WriteByte(int count, const void* data, GK_IO_HEADER* header)
{
    gk_io_stage::Stage& s = gk_io_stage::g_stage;
    // Negative and zero counts wrap to large numbers and take the long way.
    const size_t n = static_cast<size_t>(count);
    if (n - 1 < s.room && header->file == s.file) {
        unsigned char* to = s.buf + s.size;
        std::memcpy(to, data, n);
        s.size += n;
        s.room -= n;
        if (header->crc_on) gk_io_stage::Fold(header, to, n);
        return GK_SUCCESS;
    }
    return gk_io_stage::WriteByte(count, data, header);
}

inline int GK_IO_WriteInt(int value, GK_IO_HEADER* header)
{
    const unsigned int v = static_cast<unsigned int>(value);
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 24)};
    return GK_IO_WriteByte(4, b, header);
}

inline int GK_IO_ReadByte(int count, void* data, GK_IO_HEADER* header)
{
    gk_io_stage::Stage& s = gk_io_stage::g_stage;
    // Only a read stage has filled bytes; a position before the window
    // wraps to a large offset.
    const size_t n = static_cast<size_t>(count);
    const size_t off = static_cast<size_t>(s.pos - s.base);
    if (off < s.filled && n - 1 < s.filled - off && header->file == s.file) {
        std::memcpy(data, s.buf + off, n);
        s.pos += static_cast<long long>(n);
        if (header->crc_on) gk_io_stage::Fold(header, static_cast<const unsigned char*>(data), n);
        return GK_SUCCESS;
    }
    return gk_io_stage::ReadByte(count, data, header);
}

inline int GK_IO_ReadInt(int* value, GK_IO_HEADER* header)
{
    unsigned char b[4];
    const int rc = GK_IO_ReadByte(4, b, header);
    if (rc == GK_SUCCESS)
        *value = static_cast<int>(
            static_cast<unsigned int>(b[0]) | static_cast<unsigned int>(b[1]) << 8 |
            static_cast<unsigned int>(b[2]) << 16 | static_cast<unsigned int>(b[3]) << 24);
    return rc;
}

inline long long GK_IO_Tell(FILE* file)
{
    const gk_io_stage::Stage& s = gk_io_stage::g_stage;
    if (file && file == s.file) return s.writing ? s.base + static_cast<long long>(s.size) : s.pos;
    return gk_io_stage::Tell(file);
}
