// The geometry file's chunk container: byte-exact chunks, the CRC, the file
// start and comment, the reading rules at the end of the file, the bounds
// that keep a damaged file from being misread, and a whole file walked by
// the library and by an independent reader into the same tree.
#include "bront_test_paths.h"
#include <gtest/gtest.h>

#include <algorithm>

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "gk/chunk_walk.h"
#include "gk/error.h"
#include "gk/gk_io.h"
#include "gk/typecode.h"
#include "gk_io_fixture.h"
#include "gk_test_util.h"

namespace gk_io_test {

namespace {

using Bytes = std::vector<unsigned char>;
using gktest::contents;
using gktest::MemFile;

// CRC-16 of polynomial 0x1021, bit by bit, from an initial value: the
// textbook form, independent of the library's table.
unsigned short bitwise_crc(const Bytes& data, unsigned short crc)
{
    // Each byte enters at the top of the register, and a one shifted out brings in the polynomial.
    // For the byte 1 from 0 the register is 0x0100, reaches 0x8000 after seven shifts, and the
    // eighth drops the top bit and leaves 0x1021, which is table entry 1.
    for (unsigned char b : data) {
        crc ^= static_cast<unsigned short>(b << 8);
        for (int k = 0; k < 8; ++k)
            crc = static_cast<unsigned short>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// The terminating zero is not part of the result.
Bytes bytes_of(const char* s)
{
    return Bytes(s, s + std::strlen(s));
}

// The CRC of data written in pieces of piece bytes (0: in one write).
unsigned short library_crc(const Bytes& data, size_t piece = 0)
{
    // A zeroed header with only its file set is enough for writing bytes under a CRC; no chunk has
    // to be open.
    GK_IO_HEADER h{};
    FILE* f = std::tmpfile();
    h.file = f;
    EXPECT_EQ(GK_IO_BeginCRC(&h), GK_SUCCESS);
    // A piece of 0 gives a step longer than the data, so one write takes it all. Empty data never
    // enters the loop and leaves the CRC as it began.
    const size_t step = piece ? piece : data.size() + 1;
    for (size_t at = 0; at < data.size(); at += step) {
        // The last piece may be shorter: 38 bytes in pieces of 16 go out as 16, 16 and 6.
        const size_t n = std::min(step, data.size() - at);
        EXPECT_EQ(GK_IO_WriteByte(static_cast<int>(n), data.data() + at, &h), GK_SUCCESS);
    }
    std::fclose(f);
    // The running CRC lives in the header, not in the stream, so it can still be read after the
    // file is closed.
    unsigned short crc = h.crc;
    // The register is not yet the CRC that goes into a file; the flush turns this copy into it.
    // With no data the result is 0x1021, which is why the bitwise CRC is started from that value
    // in the comparison.
    GK_IO_FlushCRC(&crc);
    return crc;
}

TEST(GkIoCrc, TableAndRegisterAgreeWithTheBitwiseCrc)
{
    // Entry 2 is entry 1 shifted left once, as no bit falls out at the top on the way.
    EXPECT_EQ(GK_IO_CRC_TABLE[1], 0x1021);
    EXPECT_EQ(GK_IO_CRC_TABLE[2], 0x2042);
    EXPECT_EQ(GK_IO_CRC_TABLE[255], 0x1EF0);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(GK_IO_CRC_TABLE[i], bitwise_crc({static_cast<unsigned char>(i)}, 0)) << i;

    const struct {
        Bytes data;
        unsigned short crc;
    } cases[] = {
        {bytes_of("123456789"), 0x5E86},
        {bytes_of("abc"), 0xEB62},
        {{}, 0x1021},
    };
    // These values are written out by hand, so the library and the bitwise CRC cannot both drift
    // without being noticed.
    for (const auto& c : cases) EXPECT_EQ(library_crc(c.data), c.crc);
    // The data is 1, 38, 75 and up to 260 bytes long. How it is split into writes must not matter,
    // so the pieces lie below, at and above 8, 16 and 32 bytes.
    for (unsigned seed = 0; seed < 8; ++seed) {
        const Bytes data = gktest::pattern(37 * seed + 1, seed);
        for (size_t piece : {0, 1, 2, 3, 4, 5, 6, 7, 8, 13, 15, 16, 17, 24, 31, 33})
            EXPECT_EQ(library_crc(data, piece), bitwise_crc(data, 0x1021)) << seed << " " << piece;
    }
}

// One chunk written by a little program, and the bytes it must give.
TEST(GkIoWrite, ChunksAreByteExact)
{
    // The lambdas capture nothing and so convert to plain function pointers. They drop the return
    // codes, since the bytes in the file decide.
    const struct {
        const char* what;
        void (*write)(FILE*);
        Bytes bytes;
    } cases[] = {
        {"value chunk",
         [](FILE* f) {
             // A value chunk is complete after BeginChunk: the 3 takes the place of the length,
             // and no EndChunk follows. Both numbers are stored with the low byte first.
             GK_IO_HEADER h;
             GK_IO_BeginChunk(0x80400025u, 3, &h, f);
         },
         {0x25, 0x00, 0x40, 0x80, 0x03, 0x00, 0x00, 0x00}},
        {"empty data chunk",
         [](FILE* f) {
             // BeginChunk puts a zero length as a placeholder, and EndChunk fills in the real one,
             // which here is zero again.
             GK_IO_HEADER h;
             GK_IO_BeginChunk(0x00300001u, 0, &h, f);
             GK_IO_EndChunk(&h);
         },
         {0x01, 0x00, 0x30, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"null string",
         [](FILE* f) {
             GK_IO_HEADER h{};
             h.file = f;
             GK_IO_WriteString(nullptr, &h);
         },
         {0, 0, 0, 0}},
        {"empty string",
         [](FILE* f) {
             // The same four bytes as for a null string, so a reader cannot tell the two apart.
             GK_IO_HEADER h{};
             h.file = f;
             GK_IO_WriteString("", &h);
         },
         {0, 0, 0, 0}},
        {"string chunk",
         [](FILE* f) {
             // The length 6 is four bytes of count and two characters; no terminating zero is
             // stored.
             GK_IO_HEADER h;
             GK_IO_BeginChunk(TCODE_LAYER_NAME, 0, &h, f);
             GK_IO_WriteString("ab", &h);
             GK_IO_EndChunk(&h);
         },
         {0x11, 0x00, 0x40, 0x00, 6, 0, 0, 0, 2, 0, 0, 0, 'a', 'b'}},
        {"CRC chunk",
         [](FILE* f) {
             // The length 5 covers the three bytes and the CRC behind them. The CRC 0xEB62 is
             // stored with the high byte first, unlike the typecode and the length.
             GK_IO_HEADER h;
             GK_IO_BeginChunk(0x00010109u, 0, &h, f);
             GK_IO_BeginCRC(&h);
             GK_IO_WriteByte(3, "abc", &h);
             GK_IO_WriteCRC(&h);
             GK_IO_EndChunk(&h);
         },
         {0x09, 0x01, 0x01, 0x00, 5, 0, 0, 0, 0x61, 0x62, 0x63, 0xEB, 0x62}},
        {"container with an end marker, lengths patched innermost first",
         [](FILE* f) {
             // The outer length is 17: the inner chunk takes 8 bytes of header and 1 of content,
             // the end marker another 8. The marker is a value chunk and needs no EndChunk of its
             // own.
             GK_IO_HEADER outer, inner, end;
             GK_IO_BeginChunk(TCODE_LAYER, 0, &outer, f);
             GK_IO_BeginChunk(0x00300002u, 0, &inner, f);
             GK_IO_WriteByte(1, "z", &inner);
             GK_IO_EndChunk(&inner);
             GK_IO_BeginChunk(TCODE_END, 0, &end, f);
             GK_IO_EndChunk(&outer);
         },
         {0x10, 0x00, 0x40, 0x00, 17,   0,    0,    0,    0x02, 0x00, 0x30, 0x00, 1,
          0,    0,    0,    'z',  0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0,    0}},
    };
    for (const auto& c : cases) {
        FILE* f = std::tmpfile();
        c.write(f);
        EXPECT_EQ(contents(f), c.bytes) << c.what;
        std::fclose(f);
    }
}

TEST(GkIoWrite, RecordKeepsWhatWasWritten)
{
    FILE* f = std::tmpfile();
    std::fputs("0123456789", f);  // the chunk does not start at 0
    GK_IO_HEADER h;
    ASSERT_EQ(GK_IO_BeginChunk(TCODE_VIEW, 0, &h, f), GK_SUCCESS);
    // The offset is where the length field lies, not where the chunk starts: ten digits and the
    // four bytes of the typecode give 14. EndChunk needs it to patch the length.
    EXPECT_EQ(h.offset, 14);
    EXPECT_EQ(h.typecode, TCODE_VIEW);
    ASSERT_EQ(GK_IO_WriteByte(72, gktest::pattern(72, 0).data(), &h), GK_SUCCESS);
    ASSERT_EQ(GK_IO_EndChunk(&h), GK_SUCCESS);
    // EndChunk also puts the measured length into the header, so the caller need not read it back.
    EXPECT_EQ(h.length, 72);
    EXPECT_EQ(std::ftell(f), 10 + 8 + 72);  // back at the end
    // WriteCRC checks itself: a register that was tampered with fails.
    GK_IO_HEADER c;
    ASSERT_EQ(GK_IO_BeginChunk(TCODE_KV_CURVE_DATA, 0, &c, f), GK_SUCCESS);
    GK_IO_BeginCRC(&c);
    GK_IO_WriteByte(3, "abc", &c);
    EXPECT_EQ(GK_IO_WriteCRC(&c), GK_SUCCESS);
    // Running the stored CRC through the register as well brings it to zero. This is the property
    // the check of a written or read CRC rests on.
    EXPECT_EQ(c.crc, 0);
    // The CRC stays switched on after it is written.
    EXPECT_EQ(c.crc_on, 1);
    std::fclose(f);
}

TEST(GkIoWrite, ContentBeyondTheLengthFieldIsRefused)
{
    // A sparse file: 2^31 bytes of content cost no disk.
    FILE* f = std::tmpfile();
    ASSERT_TRUE(f);
    GK_IO_HEADER h;
    ASSERT_EQ(GK_IO_BeginChunk(0x00300003u, 0, &h, f), GK_SUCCESS);
    // The position is 8 after the header. Skipping 0x7FFFFFFF bytes and writing one makes
    // 0x80000000 bytes of content, one more than a signed 32-bit length can hold.
    ASSERT_EQ(std::fseek(f, 0x7FFFFFFFL, SEEK_CUR), 0);
    ASSERT_NE(std::fputc('x', f), EOF);
    EXPECT_EQ(GK_IO_EndChunk(&h), GK_NOT_SUPPORTED);
    // The placeholder was left alone.
    std::fflush(f);
    // Going from writing to reading on one stream needs a flush or a seek in between. Position 4
    // is the length field of the chunk.
    std::fseek(f, 4, SEEK_SET);
    // Starts at a value the file does not hold, so the zero below must have been read.
    int length = -1;
    GK_IO_HEADER r{};
    r.file = f;
    ASSERT_EQ(GK_IO_ReadInt(&length, &r), GK_SUCCESS);
    EXPECT_EQ(length, 0);
    std::fclose(f);
}

TEST(GkIoWrite, ArgumentChecksAndUnseekableStreams)
{
    // Collects the library's error reports, so that the text naming the failed check can be tested
    // beside the return code.
    gktest::ReportCapture capture;
    GK_IO_HEADER h;
    EXPECT_EQ(GK_IO_BeginChunk(1, 0, nullptr, stdout), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: !header"));
    EXPECT_EQ(GK_IO_BeginChunk(1, 0, &h, nullptr), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: !file"));
    // Every pointer in it is null, so these calls must refuse it for its missing file.
    GK_IO_HEADER zero{};
    EXPECT_EQ(GK_IO_EndChunk(&zero), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_IO_BeginCRC(&zero), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_IO_WriteCRC(&zero), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_IO_ReadCRC(&zero), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: !header->file"));
    EXPECT_EQ(GK_IO_SkipChunk(&zero), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: !gooheader->file"));
    EXPECT_EQ(GK_IO_WriteFileHeader(0, nullptr, nullptr, 0, nullptr), GK_ILLEGAL_INPUT);
    int version;
    EXPECT_EQ(GK_IO_ReadFileHeader(&version, nullptr, nullptr), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_IO_ReadFileHeader(nullptr, nullptr, stdin), GK_ILLEGAL_INPUT);

    // Lengths are patched by seeking: a pipe cannot hold a data chunk.
    FILE* pipe = popen("cat > /dev/null", "w");
    ASSERT_TRUE(pipe);
    // The chunk is refused at its start, not when its length would be patched. The offset is
    // expected to be zero then.
    EXPECT_EQ(GK_IO_BeginChunk(TCODE_LAYER, 0, &h, pipe), GK_UNABLE_TO_SEEK);
    EXPECT_EQ(h.offset, 0);
    // A stream from popen has to be closed by pclose, which also waits for the command.
    pclose(pipe);
    // A full disk shows at the latest when the patch seeks (and flushes).
    FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_TRUE(full);
    int rc = GK_IO_WriteFileHeader(0, "x", nullptr, 1, full);
    // Any failure will do, because which call first notices the full disk depends on when the
    // buffered bytes go out.
    EXPECT_NE(rc, GK_SUCCESS);
    std::fclose(full);
}

// ------------------------------------------------------------- reading

TEST(GkIoRead, EndOfFileAtABoundaryOrInsideATypecodeOnly)
{
    // A whole value chunk: typecode 0x80400025 and value 3.
    const Bytes chunk = {0x25, 0x00, 0x40, 0x80, 0x03, 0x00, 0x00, 0x00};
    const struct {
        size_t extra;  // bytes of a second chunk header left in the file
        int rc;
    } cases[] = {
        {0, GK_END_OF_FILE},    {1, GK_END_OF_FILE},    {2, GK_END_OF_FILE},    {3, GK_END_OF_FILE},
        {4, GK_UNABLE_TO_READ}, {5, GK_UNABLE_TO_READ}, {7, GK_UNABLE_TO_READ}, {8, GK_SUCCESS},
    };
    // With 3 extra bytes the next typecode is incomplete and the file counts as ended. With 4 the
    // typecode is whole but its length is missing, which is a damaged file.
    for (const auto& c : cases) {
        Bytes file = chunk;
        file.insert(file.end(), chunk.begin(), chunk.begin() + c.extra);
        MemFile m(file);
        GK_IO_HEADER h;
        ASSERT_EQ(GK_IO_ReadChunkHeader(&h, m.get()), GK_SUCCESS);
        EXPECT_EQ(h.typecode, 0x80400025u);
        EXPECT_EQ(h.length, 3);
        EXPECT_EQ(GK_IO_SkipChunk(&h), GK_SUCCESS);
        EXPECT_EQ(std::ftell(m.get()), 8);  // a value chunk skips nothing
        EXPECT_EQ(GK_IO_ReadChunkHeader(&h, m.get()), c.rc) << c.extra;
    }
    // The 4-byte rule of ReadByte; other sizes cut short cannot read.
    MemFile m(Bytes{1, 2});
    GK_IO_HEADER h{};
    h.file = m.get();
    int v;
    EXPECT_EQ(GK_IO_ReadInt(&v, &h), GK_END_OF_FILE);
    // A fresh file, since the read before has already run into the end of the first one.
    MemFile m2(Bytes{1, 2});
    h.file = m2.get();
    unsigned char b[3];
    EXPECT_EQ(GK_IO_ReadByte(3, b, &h), GK_UNABLE_TO_READ);
    // Reading nothing succeeds even after a read has hit the end of the file; a string of length 0
    // likewise.
    EXPECT_EQ(GK_IO_ReadByte(0, b, &h), GK_SUCCESS);
    EXPECT_EQ(GK_IO_ReadString(0, reinterpret_cast<char*>(b), &h), GK_SUCCESS);
}

TEST(GkIoRead, SkipChunkByLength)
{
    const Bytes tail = {0x01, 0x00, 0x00, 0x80, 0x2A, 0, 0, 0};  // a value chunk after
    const struct {
        int length;
        size_t content;  // bytes actually present
        int rc;
        long next;  // position afterwards, when it succeeded
    } cases[] = {
        {5, 5, GK_SUCCESS, 13},
        {0, 0, GK_SUCCESS, 8},  // our own writer makes these: they must read back
        {-1, 0, GK_ILLEGAL_INPUT, 0},
        {9, 5, GK_UNABLE_TO_READ, 0},  // cut off by the end of the file
    };
    for (const auto& c : cases) {
        // The length is taken from the table as it stands, so it may disagree with the content
        // that follows.
        Bytes file = gktest::ints({0x00300004, c.length});
        const Bytes body = gktest::pattern(c.content, 3);
        file.insert(file.end(), body.begin(), body.end());
        // The chunk after is added only where the length is true. Behind the row with length 9 and
        // 5 bytes of content, its 8 bytes would fill the gap and the skip would succeed.
        if (c.content == static_cast<size_t>(c.length))
            file.insert(file.end(), tail.begin(), tail.end());
        // A real file: a seek past its end succeeds there.
        MemFile m(file, true);
        GK_IO_HEADER h;
        ASSERT_EQ(GK_IO_ReadChunkHeader(&h, m.get()), GK_SUCCESS);
        EXPECT_EQ(GK_IO_SkipChunk(&h), c.rc) << c.length;
        // Where the stream stands after a failed skip is not part of the rule, so it is not
        // checked.
        if (c.rc != GK_SUCCESS) continue;
        EXPECT_EQ(std::ftell(m.get()), c.next);
        ASSERT_EQ(GK_IO_ReadChunkHeader(&h, m.get()), GK_SUCCESS);
        // Reading 42, the value 0x2A of the following chunk, shows that the skip landed exactly on
        // its first byte.
        EXPECT_EQ(h.length, 42);
    }
}

TEST(GkIoRead, CrcCatchesEveryChangedBodyByte)
{
    FILE* f = std::tmpfile();
    gktest::ChunkWriter w(f);
    const Bytes body = gktest::pattern(40, 5);
    w.crc(TCODE_KV_FACE_DATA, body);
    ASSERT_TRUE(w.ok());
    const Bytes good = contents(f);
    std::fclose(f);
    // Reads one chunk as a caller would: header, body, then the CRC. The result is -1 for a bad
    // header, else the first failing code or the verdict of ReadCRC.
    auto read = [](const Bytes& file) {
        MemFile m(file);
        GK_IO_HEADER h;
        if (GK_IO_ReadChunkHeader(&h, m.get()) != GK_SUCCESS) return -1;
        // The body gets a header of its own with a zeroed CRC state, sharing only the typecode and
        // the stream with the chunk's header.
        GK_IO_HEADER b{};
        b.typecode = h.typecode;
        b.file = m.get();
        GK_IO_BeginCRC(&b);
        // The length includes the two CRC bytes, so the 40 bytes of the body come from a length of
        // 42. This needs a length of at least 2, which holds because the changes below leave the
        // chunk header alone.
        std::vector<char> text(static_cast<size_t>(h.length - 2));
        int rc = GK_IO_ReadByte(h.length - 2, text.data(), &b);
        return rc != GK_SUCCESS ? rc : GK_IO_ReadCRC(&b);
    };
    EXPECT_EQ(read(good), GK_SUCCESS);
    // Starts behind the 8 header bytes and runs to the end, so the two stored CRC bytes are
    // changed as well.
    for (size_t i = 8; i < good.size(); ++i)
        for (unsigned char x : {0x01, 0x80, 0xFF}) {
            // Changes confined to one byte span at most 8 bits, and a 16-bit CRC detects every
            // such burst. That is why each case can demand a failure.
            Bytes bad = good;
            bad[i] ^= x;
            EXPECT_EQ(read(bad), GK_CRC_FAILED) << i;
        }
}

// ------------------------------------------------------- file start

std::string g_comment;
// The comment callback receives only the text and no user pointer, so what it saw has to be kept
// in globals. A test resets them before each read.
int g_comment_calls = 0;
void keep_comment(const char* text)
{
    g_comment = text;
    ++g_comment_calls;
}

// The fixed text is 24 characters and the version field should be 8, right-aligned, which makes
// the 32 bytes before the comment chunk.
Bytes file_start(const char* version_field)
{
    Bytes b = bytes_of("3D Geometry File Format ");
    const Bytes v = bytes_of(version_field);
    b.insert(b.end(), v.begin(), v.end());
    return b;
}

// Length and text are given separately, so that a case can claim more bytes than there are.
// Typecode 1 marks the comment chunk.
Bytes with_comment(Bytes b, int length, const std::string& text, unsigned typecode = 1)
{
    const Bytes head = gktest::ints({static_cast<int>(typecode), length});
    b.insert(b.end(), head.begin(), head.end());
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

TEST(GkIoFileHeader, VersionFieldAndCommentChunk)
{
    // Each row gives the file, the expected return code, the version the caller should be left
    // with, and the comment. A version can be delivered even though the read fails later, at the
    // comment chunk.
    const struct {
        Bytes file;
        int rc;
        int version;
        const char* comment;  // null: the callback must not be called
    } cases[] = {
        {with_comment(file_start("       1"), 2, "hi"), GK_SUCCESS, 1, "hi"},
        {with_comment(file_start("      17"), 0, ""), GK_SUCCESS, 17, ""},
        {with_comment(file_start("       0"), 0, ""), GK_UNEXPECTED_VALUE, 0, nullptr},
        {with_comment(file_start("        "), 0, ""), GK_UNEXPECTED_VALUE, 0, nullptr},
        {with_comment(file_start("      -3"), 0, ""), GK_UNEXPECTED_VALUE, 0, nullptr},
        {with_comment(bytes_of("3D Geometry File Format_       1"), 0, ""), GK_UNEXPECTED_VALUE, -1,
         nullptr},
        {with_comment(file_start("       1"), 0, "", 2), GK_UNEXPECTED_VALUE, 1, nullptr},
        {with_comment(file_start("       1"), -1, ""), GK_UNEXPECTED_VALUE, 1, nullptr},
        // A length from the file is bounded by the file before anything is
        // allocated for it.
        {with_comment(file_start("       1"), 3, "hi"), GK_UNEXPECTED_VALUE, 1, nullptr},
        {with_comment(file_start("       1"), INT_MAX, "hi"), GK_UNEXPECTED_VALUE, 1, nullptr},
        {file_start("       1"), GK_END_OF_FILE, 1, nullptr},
        {bytes_of("3D Geometry"), GK_UNABLE_TO_READ, 0, nullptr},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        MemFile m(c.file);
        // An empty comment is a valid one, so the start value must differ from the empty string.
        g_comment = "unset";
        g_comment_calls = 0;
        // The row whose fixed text is wrong expects this -1 back: the version is left untouched
        // when the start of the file is not recognised.
        int version = -1;
        EXPECT_EQ(GK_IO_ReadFileHeader(&version, keep_comment, m.get()), c.rc) << i;
        // For a file too short to hold the start, the version is left open.
        if (c.rc != GK_UNABLE_TO_READ) {
            EXPECT_EQ(version, c.version) << i;
        }
        if (c.comment) {
            EXPECT_EQ(g_comment_calls, 1) << i;
            EXPECT_EQ(g_comment, c.comment) << i;
            // The comment was read to its last byte, and the stream stands where the first chunk
            // would begin.
            EXPECT_EQ(std::ftell(m.get()), static_cast<long>(c.file.size()));
        } else {
            EXPECT_EQ(g_comment_calls, 0) << i;
        }
    }
}

// Splits at newlines and marks a last line that lacks one, so "a\nb" gives "a" and "b<no
// newline>". A missing final newline therefore shows up in the comparisons.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    if (start != text.size()) lines.push_back(text.substr(start) + "<no newline>");
    return lines;
}

// Leaves the stream just past the comment chunk; the test below relies on that position. The
// header must have been written with the stream still open for reading.
std::string read_comment(FILE* f)
{
    std::rewind(f);
    int version = 0;
    g_comment.clear();
    EXPECT_EQ(GK_IO_ReadFileHeader(&version, keep_comment, f), GK_SUCCESS);
    EXPECT_EQ(version, 1);
    return g_comment;
}

TEST(GkIoFileHeader, TheCommentThatIsWritten)
{
    FILE* f = std::tmpfile();
    // The clock is read on both sides of the write, so the stamp in the file has to lie between
    // the two.
    const std::time_t before = std::time(nullptr);
    ASSERT_EQ(GK_IO_WriteFileHeader(0, "Brontivane 1.0", nullptr, 0, f), GK_SUCCESS);
    const std::time_t after = std::time(nullptr);
    const Bytes bytes = contents(f);
    // The checks below index up to byte 32 and would run past a shorter buffer. The fixed start of
    // 32 bytes and one chunk header of 8 make 40.
    ASSERT_GE(bytes.size(), 40u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 32), "3D Geometry File Format        1");
    // The low byte of the comment chunk's typecode, right behind the 32 bytes of the file start.
    EXPECT_EQ(bytes[32], 1);
    const auto lines = lines_of(read_comment(f));
    EXPECT_EQ(std::ftell(f), static_cast<long>(bytes.size()));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "");
    int y, mo, d, h, mi, sec, d2, y2, h2, mi2, sec2;
    char month[4] = "", tail[2] = "";
    // Twelve conversions out of thirteen must match: the last one, %1s, would pick up any
    // character left over after the seconds.
    ASSERT_EQ(std::sscanf(lines[1].c_str(),
                          "Last modified: %4d%2d%2d.%2d%2d%2d UCT  %d %3s %d %d:%d:%d%1s", &y, &mo,
                          &d, &h, &mi, &sec, &d2, month, &y2, &h2, &mi2, &sec2, tail),
              12)
        << lines[1];
    char expected[96];
    // The month picks three letters out of the names below, so it has to be in range before it is
    // used as an index.
    ASSERT_TRUE(mo >= 1 && mo <= 12) << lines[1];
    const std::string names = "JanFebMarAprMayJunJulAugSepOctNovDec";
    // The line is built anew from the numbers of its first half and compared whole. This proves
    // that the second half tells the same time, and it checks the zero padding that sscanf passes
    // over.
    std::snprintf(expected, sizeof expected,
                  "Last modified: %04d%02d%02d.%02d%02d%02d UCT  %d %s %4d %02d:%02d:%02d", y, mo,
                  d, h, mi, sec, d, names.substr(3 * (mo - 1), 3).c_str(), y, h, mi, sec);
    EXPECT_EQ(lines[1], expected);
    // The stamp is universal time: days since 1970 by the civil calendar.
    const int yy = mo <= 2 ? y - 1 : y;
    // Years are counted from March, so that a leap day comes last, and in eras of 400 years with
    // 146097 days. For 1 January 1970, yy is 1969, era 4, yoe 369 and doy 306; that adds up to
    // 719468 days, and subtracting the constant gives 0.
    const int era = yy / 400, yoe = yy - era * 400;
    const int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long days = era * 146097L + (yoe * 365 + yoe / 4 - yoe / 100 + doy) - 719468;
    const long stamp = days * 86400 + h * 3600L + mi * 60L + sec;
    EXPECT_GE(stamp, static_cast<long>(before));
    EXPECT_LE(stamp, static_cast<long>(after));
    EXPECT_EQ(lines[2], "Units:         Units");
    const std::string pre = "Preprocessor:  Gorsk Geometry file IO (";
    EXPECT_EQ(lines[3].substr(0, pre.size()), pre);
    // A build date of 11 characters stands between the parentheses; its form is checked, as its
    // value changes with each build.
    EXPECT_TRUE(gktest::is_build_date(lines[3].substr(pre.size(), 11))) << lines[3];
    EXPECT_EQ(lines[3].substr(pre.size() + 11), ")");
    EXPECT_EQ(lines[4], "Interface:     Brontivane 1.0");
    std::fclose(f);
}

TEST(GkIoFileHeader, UnitsInterfaceContactBlockAndNotes)
{
    const char* units[] = {"Units", "Inches",  "Millimeters", "User units",
                           "Feet",  "Miles",   "Meters",      "Kilometers",
                           "Mils",  "Microns", "Centimeters", "Microinches"};
    // Code 12 is one past the list and must give "Unknown". Odd codes pass an empty interface name
    // and even ones a null, and both must read "Not available".
    for (int code = 0; code <= 12; ++code) {
        FILE* f = std::tmpfile();
        ASSERT_EQ(GK_IO_WriteFileHeader(code, code % 2 ? "" : nullptr, nullptr, 0, f), GK_SUCCESS);
        const auto lines = lines_of(read_comment(f));
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines[2], std::string("Units:         ") + (code < 12 ? units[code] : "Unknown"));
        EXPECT_EQ(lines[4], "Interface:     Not available");
        std::fclose(f);
    }
    FILE* f = std::tmpfile();
    const std::string longname(300, 'x');
    // The 1 asks for the contact block. Five usual lines, six of contact and two for the notes,
    // the text and an empty line, make the 13 expected below.
    ASSERT_EQ(GK_IO_WriteFileHeader(6, longname.c_str(), "Made for a test.", 1, f), GK_SUCCESS);
    const std::string text = read_comment(f);
    const auto lines = lines_of(text);
    ASSERT_EQ(lines.size(), 5u + 6u + 2u);
    // The name of 300 characters is cut to 111, without breaking the line or the ones that follow.
    EXPECT_EQ(lines[4], "Interface:     " + longname.substr(0, 111));
    for (int i = 5; i < 11; ++i) EXPECT_EQ(lines[i].substr(0, 2), "  ") << lines[i];
    EXPECT_NE(lines[8].find("Fax"), std::string::npos);
    EXPECT_NE(lines[9].find("E-mail"), std::string::npos);
    EXPECT_NE(lines[10].find("Web"), std::string::npos);
    // The 16 characters of the note and two newlines end the comment.
    EXPECT_EQ(text.substr(text.size() - 18), "Made for a test.\n\n");
    std::fclose(f);
}

// ------------------------------------------------------------- walking

struct Tree {
    // One line for each header the walk reports: depth, typecode in hex and length. The Python
    // reader must print the same form, as the two texts are compared directly.
    std::string text;
    std::vector<long> positions;  // stream position after each header
};

int record(void* user, int depth, const GK_IO_HEADER* h, GK_TCODE_KIND)
{
    auto* t = static_cast<Tree*>(user);
    // The longest line, with two full-width negative numbers, takes 33 characters and fits.
    char line[64];
    std::snprintf(line, sizeof line, "%d %08X %d\n", depth, h->typecode, h->length);
    t->text += line;
    t->positions.push_back(std::ftell(h->file));
    return 0;
}

// The recording callback runs even when the caller wants only the return code; its result then
// goes into a scratch tree.
int walk(const Bytes& file, Tree* tree = nullptr)
{
    MemFile m(file);
    Tree scratch;
    return GK_IO_WalkFile(m.get(), record, tree ? tree : &scratch, nullptr);
}

// Returns what the command printed. A non-zero exit status is appended to the text, so a failing
// command makes the comparison fail and shows up in the message.
std::string run(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return "popen failed";
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int status = pclose(p);
    if (status != 0) out += "exit status " + std::to_string(status);
    return out;
}

// The rich model as bytes, together with the ranges its CRC bodies occupy. A range includes its
// first position and excludes its second.
struct RichFile {
    Bytes bytes;
    std::vector<std::pair<long, long>> crc_bodies;
    RichFile()
    {
        FILE* f = std::tmpfile();
        gktest::ChunkWriter w(f);
        EXPECT_TRUE(gktest::write_rich_file(f, w));
        bytes = contents(f);
        crc_bodies = w.crc_bodies();
        std::fclose(f);
    }
};

TEST(GkIoWalk, LibraryAndIndependentReaderSeeTheSameTree)
{
    const RichFile rich;
    Tree tree;
    ASSERT_EQ(walk(rich.bytes, &tree), GK_SUCCESS);
    // The other reader is a separate process and needs a file with a name, which must be closed
    // before it runs so that all bytes are out of the buffer.
    const std::string path = testing::TempDir() + "gk_io_rich.3dm";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(rich.bytes.data(), 1, rich.bytes.size(), f);
    std::fclose(f);
    const std::string python =
        run("/usr/bin/python3 " BRONT_SOURCE_DIR "/tests/gk/chunk_tree.py " + path);
    EXPECT_EQ(python, tree.text);
    // The tree is the one written: spot checks of its shape.
    EXPECT_NE(tree.text.find("0 00400010 "), std::string::npos);
    // A body of 200 bytes and its CRC of 2. An empty body still has length 2, as the next check
    // shows.
    EXPECT_NE(tree.text.find("1 00010109 202\n"), std::string::npos);
    EXPECT_NE(tree.text.find("1 00010107 2\n"), std::string::npos);  // an empty body
    EXPECT_NE(tree.text.find("0 0001000A 3\n"), std::string::npos);  // passed over
    // No kernel object may end at its colour value: the body has to follow before the tree returns
    // to depth 0.
    EXPECT_EQ(tree.text.find("1 80400001 1\n0 "), std::string::npos);
    EXPECT_GT(tree.positions.size(), 60u);
    std::remove(path.c_str());
}

TEST(GkIoWalk, EveryTruncationReadsToTheCutOrFails)
{
    const RichFile rich;
    Tree full;
    ASSERT_EQ(walk(rich.bytes, &full), GK_SUCCESS);
    // Where top-level chunks start: a cut there or inside the typecode that
    // follows is the normal end.
    std::vector<long> boundaries;
    {
        MemFile m(rich.bytes);
        int version;
        ASSERT_EQ(GK_IO_ReadFileHeader(&version, nullptr, m.get()), GK_SUCCESS);
        for (;;) {
            // The position is noted before each header is tried, so the last entry is the place
            // where no further header could be read.
            boundaries.push_back(std::ftell(m.get()));
            GK_IO_HEADER h;
            if (GK_IO_ReadChunkHeader(&h, m.get()) != GK_SUCCESS) break;
            ASSERT_EQ(GK_IO_SkipChunk(&h), GK_SUCCESS);
        }
    }
    // That last entry must be the end of the file. Otherwise the list broke off early and the cuts
    // below would be judged wrongly.
    ASSERT_EQ(boundaries.back(), static_cast<long>(rich.bytes.size()));
    for (size_t cut = 0; cut < rich.bytes.size(); ++cut) {
        bool normal_end = false;
        // A cut at b + 3 still lies inside a typecode and is a normal end; at b + 4 the typecode
        // is whole and its length is missing. This follows the end-of-file rule tested above for
        // single chunk headers.
        for (long b : boundaries)
            if (static_cast<long>(cut) >= b && static_cast<long>(cut) < b + 4) normal_end = true;
        const int rc = walk(Bytes(rich.bytes.begin(), rich.bytes.begin() + cut));
        if (normal_end) {
            EXPECT_EQ(rc, GK_SUCCESS) << cut;
        } else {
            // Which of the three it is depends on whether the cut hits a header, the content or a
            // skip, so any of them is accepted.
            EXPECT_TRUE(rc == GK_UNABLE_TO_READ || rc == GK_UNEXPECTED_VALUE ||
                        rc == GK_UNABLE_TO_SEEK)
                << cut << " " << rc;
        }
    }
}

TEST(GkIoWalk, EverySingleByteCorruptionIsReadOrRefused)
{
    const RichFile rich;
    const Bytes& good = rich.bytes;
    int refused = 0;
    for (size_t i = 0; i < good.size(); ++i) {
        bool in_body = false;
        for (const auto& [from, to] : rich.crc_bodies)
            if (static_cast<long>(i) >= from && static_cast<long>(i) < to) in_body = true;
        for (unsigned char x : {0x01, 0x80, 0xFF}) {
            Bytes bad = good;
            bad[i] ^= x;
            const int rc = walk(bad);
            if (in_body) {
                // Inside a CRC body the exact code is required: the change may neither pass nor be
                // reported as something else.
                EXPECT_EQ(rc, GK_CRC_FAILED) << i;
            }
            // Outside the bodies a changed byte may still give a readable file, such as one with a
            // different name or value, so these results are only counted.
            refused += rc != GK_SUCCESS;
        }
    }
    // Guards against a walk that accepts everything.
    EXPECT_GT(refused, 0);
}

// Puts a valid file start with an empty comment in front, so the first chunk begins at byte 40.
Bytes framed(const std::vector<Bytes>& chunks)
{
    Bytes b = with_comment(file_start("       1"), 0, "");
    for (const auto& c : chunks) b.insert(b.end(), c.begin(), c.end());
    return b;
}

// The length is taken from the content and is always true here. Cases that need a false one build
// their header from ints instead.
Bytes chunk(unsigned typecode, const Bytes& content)
{
    Bytes b = gktest::ints({static_cast<int>(typecode), static_cast<int>(content.size())});
    b.insert(b.end(), content.begin(), content.end());
    return b;
}

// Eight bytes in the layout of a chunk header, with the value in the place of the length and no
// content behind it.
Bytes value(unsigned typecode, int v)
{
    return gktest::ints({static_cast<int>(typecode), v});
}

Bytes cat(const std::vector<Bytes>& parts)
{
    Bytes b;
    for (const auto& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

TEST(GkIoWalk, ContainersAreBoundedByTheirOwnLength)
{
    // An empty name: 8 bytes of header and a count of zero, 12 bytes in all, which is the length
    // of the layer in the first case.
    const Bytes name = chunk(TCODE_LAYER_NAME, gktest::ints({0}));
    // Written by the library because it needs a valid CRC. Five bytes and the CRC give length 7,
    // and the whole chunk takes 15 bytes. With a value chunk of 8 before it, the kernel object has
    // length 23.
    const Bytes body = [] {
        FILE* f = std::tmpfile();
        gktest::ChunkWriter w(f);
        w.crc(TCODE_KV_SPLINE_DATA, gktest::pattern(5, 1));
        Bytes b = contents(f);
        std::fclose(f);
        return b;
    }();
    // The tree holds what is reported up to the failure. Where an inner chunk claims 8 bytes and
    // its layer of 12 has only 4 left after the header, the layer is listed but the inner chunk is
    // not. A following top-level value shows that the walk resumed at the right byte.
    const struct {
        const char* what;
        Bytes file;
        int rc;
        const char* tree;
    } cases[] = {
        {"a container without its end marker stops at its end",
         framed({chunk(TCODE_LAYER, name), value(TCODE_CURRENT_LAYER, 4)}), GK_SUCCESS,
         "0 00400010 12\n1 00400011 4\n0 80400025 4\n"},
        {"bytes after the end marker are passed over",
         framed({chunk(TCODE_LAYER, cat({value(TCODE_END, 0), Bytes{1, 2, 3}})),
                 value(TCODE_CURRENT_LAYER, 4)}),
         GK_SUCCESS, "0 00400010 11\n1 FFFFFFFF 0\n0 80400025 4\n"},
        {"an inner chunk running past its container fails",
         framed({chunk(TCODE_LAYER, cat({gktest::ints({TCODE_LAYER_NAME, 8}), gktest::ints({0})})),
                 value(TCODE_CURRENT_LAYER, 4)}),
         GK_UNEXPECTED_VALUE, "0 00400010 12\n"},
        {"an inner header cut by its container's end fails",
         framed({chunk(TCODE_LAYER, Bytes{1, 0, 0, 0}), value(TCODE_CURRENT_LAYER, 4)}),
         GK_UNEXPECTED_VALUE, "0 00400010 4\n"},
        {"an unknown value chunk inside a container moves nothing",
         framed({chunk(TCODE_LAYER, cat({value(0x80777777u, 9), name, value(TCODE_END, 0)}))}),
         GK_SUCCESS, "0 00400010 28\n1 80777777 9\n1 00400011 4\n1 FFFFFFFF 0\n"},
        {"an unknown data chunk at the top level is skipped by its length",
         framed({chunk(0x00300007u, Bytes(11, 0xEE)), value(TCODE_CURRENT_LAYER, 4)}), GK_SUCCESS,
         "0 00300007 11\n0 80400025 4\n"},
        {"a kernel-category chunk that is no kernel object is skipped whole",
         framed({chunk(0x0001000Au, cat({value(TCODE_END, 0), Bytes{9}})),
                 value(TCODE_CURRENT_LAYER, 4)}),
         GK_SUCCESS, "0 0001000A 9\n0 80400025 4\n"},
        {"a kernel object holds at least a header and the CRC",
         framed({chunk(TCODE_KV_SPLINE, Bytes(9, 0))}), GK_UNEXPECTED_VALUE, ""},
        {"a kernel object without its body fails",
         framed({chunk(TCODE_KV_SPLINE, cat({value(TCODE_RGB, 1), Bytes{0, 0}}))}),
         GK_UNEXPECTED_VALUE, "0 00010009 10\n1 80400001 1\n"},
        {"a kernel object with its body",
         framed({chunk(TCODE_KV_SPLINE, cat({value(TCODE_RGB, 1), body}))}), GK_SUCCESS,
         "0 00010009 23\n1 80400001 1\n1 00010109 7\n"},
        {"a string whose count disagrees with its chunk fails",
         framed({chunk(TCODE_OBJECT_NAME, cat({gktest::ints({3}), Bytes{'a', 'b'}}))}),
         GK_UNEXPECTED_VALUE, "0 00400002 6\n"},
        {"a negative length fails", framed({gktest::ints({0x00300007, -8})}), GK_UNEXPECTED_VALUE,
         ""},
        {"mesh counts beyond the chunk fail",
         framed({chunk(TCODE_MESH, gktest::ints({1, 1, 0, 0}))}), GK_UNEXPECTED_VALUE,
         "0 00100011 16\n"},
        {"a point shorter than its three doubles fails", framed({chunk(TCODE_POINT, Bytes(20, 0))}),
         GK_UNEXPECTED_VALUE, "0 00100001 20\n"},
    };
    for (const auto& c : cases) {
        Tree tree;
        EXPECT_EQ(walk(c.file, &tree), c.rc) << c.what;
        // An empty expected text means that the tree is not compared, not that it must be empty.
        if (c.tree[0]) {
            EXPECT_EQ(tree.text, c.tree) << c.what;
        }
    }
}

TEST(GkIoWalk, NestingIsBounded)
{
    // Builds from the inside out: each round wraps what is there in a layer and adds an end
    // marker, so depth counts the layers around the innermost marker.
    auto nested = [](int depth) {
        Bytes inner = value(TCODE_END, 0);
        for (int i = 0; i < depth; ++i)
            inner = chunk(TCODE_LAYER, cat({inner, value(TCODE_END, 0)}));
        return framed({inner});
    };
    // The limit itself is still accepted and one more is refused. The 300 levels must be refused
    // in the same orderly way.
    EXPECT_EQ(walk(nested(GK_IO_MAX_DEPTH)), GK_SUCCESS);
    EXPECT_EQ(walk(nested(GK_IO_MAX_DEPTH + 1)), GK_UNEXPECTED_VALUE);
    EXPECT_EQ(walk(nested(300)), GK_UNEXPECTED_VALUE);
}

// ----------------------------------------------------------- typecodes

TEST(GkTypecode, TableIsConsistentWithTheBits)
{
    // The category drops the value bit at the top and the low 16 bits: 0xA0000001 gives
    // 0x20000000, and the end marker, which is all ones, gives 0x7FFF0000.
    EXPECT_EQ(TYPECODE_CATEGORY(0xA0000001u), 0x20000000u);
    EXPECT_EQ(TYPECODE_CATEGORY(TCODE_END), 0x7FFF0000u);
    EXPECT_EQ(TYPECODE_CATEGORY(TCODE_KV_SHELL_DATA), TCODE_KV);
    // A typecode added to the table needs this number raised.
    EXPECT_EQ(GK_TCODE_TABLE_COUNT, 51);
    for (int i = 0; i < GK_TCODE_TABLE_COUNT; ++i) {
        const GK_TCODE_INFO& e = GK_TCODE_TABLE[i];
        // The top bit and the listed kind must agree in both directions, since the bit alone tells
        // whether content follows a header.
        EXPECT_EQ((e.typecode & 0x80000000u) != 0, e.kind == GK_TCODE_VALUE) << e.name;
        // The lookup returns one entry for a typecode, so when a code is listed twice, at least
        // one of the two entries fails here.
        EXPECT_EQ(GK_GetTypecodeInfo(e.typecode), &e) << e.name << " listed twice";
        EXPECT_EQ(e.kind == GK_TCODE_MIXED, e.prefix != 0) << e.name;
        EXPECT_EQ(std::string(e.name).substr(0, 6), "TCODE_");
    }
    // The two arrays run in parallel: each kernel object stands at the same index as its body, and
    // the loop below pairs them by that index.
    const unsigned kernel[] = {TCODE_KV_SHELL,   TCODE_KV_FACE,  TCODE_KV_BOUNDARY, TCODE_KV_TEDGE,
                               TCODE_KV_SURFACE, TCODE_KV_CURVE, TCODE_KV_SPLINE};
    const unsigned body[] = {TCODE_KV_SHELL_DATA, TCODE_KV_FACE_DATA,    TCODE_KV_BOUNDARY_DATA,
                             TCODE_KV_TEDGE_DATA, TCODE_KV_SURFACE_DATA, TCODE_KV_CURVE_DATA,
                             TCODE_KV_SPLINE_DATA};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(body[i], kernel[i] + TCODE_KV_DATA_OFFSET);
        EXPECT_EQ(GK_GetTypecodeKind(kernel[i]), GK_TCODE_KERNEL_CONTAINER);
        EXPECT_EQ(GK_GetTypecodeKind(body[i]), GK_TCODE_CRC_DATA);
        EXPECT_EQ(GK_IsKvContainerTypecode(kernel[i]), 1);
        EXPECT_EQ(GK_IsKvContainerTypecode(body[i]), 0);
    }
    // It shares the category of the kernel objects but is not one of them, so the walk must skip
    // it whole instead of looking inside.
    EXPECT_EQ(GK_IsKvContainerTypecode(0x0001000Au), 0);
    // A code that is not in the table is still a value chunk when its top bit is set; without the
    // bit it is unknown and can only be skipped by its length.
    EXPECT_EQ(GK_GetTypecodeKind(0x80123456u), GK_TCODE_VALUE);
    EXPECT_EQ(GK_GetTypecodeKind(0x00123456u), GK_TCODE_UNKNOWN);
    EXPECT_EQ(GK_GetTypecodeKind(TCODE_POINT), GK_TCODE_MIXED);
    EXPECT_EQ(GK_GetTypecodeKind(TCODE_LAYER_NAME), GK_TCODE_STRING);
    EXPECT_EQ(GK_GetTypecodeKind(TCODE_VIEWPORT), GK_TCODE_CONTAINER);
}

}  // namespace

}  // namespace gk_io_test
