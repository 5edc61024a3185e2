// The container staged in memory: the same bytes written and the same
// answers read as straight on the stream, across the blocks that go out
// while chunks are still open, past the depth the stage records, and for
// every cut and changed byte of a file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "gk/chunk_walk.h"
#include "gk/gk_alloc.h"
#include "gk/gk_io.h"
#include "gk_io_fixture.h"
#include "gk_test_util.h"

namespace gk_io_stage_test {

namespace {

using Bytes = std::vector<unsigned char>;
using gktest::contents;

size_t past_comment(const Bytes& b)
{
    if (b.size() < 40) return b.size();
    unsigned n = 0;
    for (int k = 0; k < 4; ++k) n |= static_cast<unsigned>(b[36 + k]) << (8 * k);
    return 40 + n;
}

// A file of about 5 MB: the rich model, a chunk nested 40 deep with CRC
// bodies at the innermost levels, and big and small chunks around open
// containers, so that blocks go out with chunks still open.
bool write_big(FILE* f)
{
    gktest::ChunkWriter w(f);
    if (!gktest::write_rich_file(f, w)) return false;
    std::vector<GK_IO_HEADER> nest;
    for (int d = 0; d < 40; ++d) {
        nest.push_back(w.open(0x00010100u + static_cast<unsigned>(d), gktest::pattern(d * 3, d)));
        if (d > 30) w.crc(0x00010109u, gktest::pattern(1000 + d, d));
    }
    for (int d = 39; d >= 0; --d) w.close(nest[static_cast<size_t>(d)], d % 2 == 0);
    for (int i = 0; i < 40; ++i) {
        GK_IO_HEADER c = w.open(0x00010200u, gktest::pattern(7, i));
        for (int j = 0; j < 200; ++j) {
            w.value(0x80010201u, i * j);
            w.data(0x00010202u, gktest::pattern(static_cast<size_t>((i * 37 + j * 11) % 300), j));
        }
        w.data(0x00010203u, gktest::pattern(i % 3 == 0 ? 3 << 20 >> 4 : 17, i));
        w.close(c);
    }
    GK_IO_HEADER huge = w.open(0x00010300u);
    w.data(0x00010301u, gktest::pattern(size_t{3} << 20, 9));  // more than a block, open around it
    w.close(huge);
    return w.ok();
}

// The bytes write_big makes, straight on a stream.
Bytes big_bytes()
{
    FILE* f = std::tmpfile();
    const bool ok = write_big(f);
    Bytes b = contents(f);
    std::fclose(f);
    EXPECT_TRUE(ok);
    EXPECT_GT(b.size(), size_t{5} << 20);
    return b;
}

TEST(GkIoStage, StagedWritesMakeTheSameBytes)
{
    const Bytes want = big_bytes();

    FILE* f = std::tmpfile();
    // A chunk begun before the stage and ended inside it is patched on the
    // stream itself.
    GK_IO_HEADER outer;
    ASSERT_EQ(GK_IO_WriteFileHeader(0, "Brontivane 1.0", nullptr, 1, f), GK_SUCCESS);
    ASSERT_EQ(GK_IO_BeginChunk(0x00010400u, 0, &outer, f), GK_SUCCESS);
    ASSERT_EQ(GK_IO_StageWrites(f), GK_SUCCESS);
    EXPECT_EQ(GK_IO_StageWrites(f), GK_NOT_SUPPORTED);
    EXPECT_EQ(GK_IO_Tell(f), outer.offset + 4);
    ASSERT_TRUE(write_big(f));
    GK_IO_HEADER end;
    ASSERT_EQ(GK_IO_BeginChunk(0x7FFFFFFFu | GK_IO_VALUE_BIT, 0, &end, f), GK_SUCCESS);
    ASSERT_EQ(GK_IO_EndChunk(&outer), GK_SUCCESS);
    const long long size = GK_IO_Tell(f);
    EXPECT_EQ(GK_IO_Size(f), size);
    // A staged write stream neither reads nor seeks.
    unsigned char b[4];
    GK_IO_HEADER h{};
    h.file = f;
    EXPECT_EQ(GK_IO_ReadByte(4, b, &h), GK_UNABLE_TO_READ);
    EXPECT_EQ(GK_IO_Seek(f, 0), GK_NOT_SUPPORTED);
    ASSERT_EQ(GK_IO_FinishWrites(f), GK_SUCCESS);
    EXPECT_EQ(GK_IO_Tell(f), size);
    const Bytes got = contents(f);
    std::fclose(f);

    ASSERT_EQ(static_cast<long long>(got.size()), size);
    const size_t c = past_comment(got);
    // The outer chunk: its length, the big file inside, the value chunk.
    ASSERT_GT(got.size(), c + 8 + want.size());
    const unsigned length = got[c + 4] | got[c + 5] << 8 | got[c + 6] << 16 |
                            static_cast<unsigned>(got[c + 7]) << 24;
    EXPECT_EQ(length, got.size() - c - 8);
    EXPECT_TRUE(Bytes(got.begin() + static_cast<long>(c + 8 + past_comment(want)),
                      got.end() - 8) == Bytes(want.begin() + static_cast<long>(past_comment(want)),
                                              want.end()));
}

TEST(GkIoStage, WriteFailuresAndMisuseAreReported)
{
    FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_TRUE(full);
    ASSERT_EQ(GK_IO_StageWrites(full), GK_SUCCESS);
    // Blocks go out while writing: the full disk shows there or at the end.
    const bool wrote = write_big(full);
    const int finished = GK_IO_FinishWrites(full);
    EXPECT_TRUE(!wrote || finished == GK_UNABLE_TO_WRITE);
    EXPECT_FALSE(wrote);
    std::fclose(full);

    FILE* f = std::tmpfile();
    gktest::ReportCapture capture;
    EXPECT_EQ(GK_IO_FinishWrites(f), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_IO_EndReads(f), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_IO_StageWrites(nullptr), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_IO_StageReads(nullptr), GK_ILLEGAL_INPUT);
    ASSERT_EQ(GK_IO_StageWrites(f), GK_SUCCESS);
    EXPECT_EQ(GK_IO_StageReads(f), GK_NOT_SUPPORTED);
    EXPECT_EQ(GK_IO_EndReads(f), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_IO_FinishWrites(f), GK_SUCCESS);
    std::fclose(f);
}

struct Walk {
    int rc = 0;
    std::string text;
};

int record(void* user, int depth, const GK_IO_HEADER* h, GK_TCODE_KIND kind)
{
    auto* w = static_cast<Walk*>(user);
    char line[96];
    std::snprintf(line, sizeof line, "%d %08X %d %d %lld %lld\n", depth, h->typecode, h->length,
                  static_cast<int>(kind), h->end, GK_IO_Tell(h->file));
    w->text += line;
    return 0;
}

// The walk of a file, then the top level skipped chunk by chunk, the
// comment taken: every answer and position, straight or staged.
Walk walk(const Bytes& file, bool staged)
{
    Walk w;
    gktest::MemFile m(file, true);
    FILE* f = m.get();
    if (staged && GK_IO_StageReads(f) != GK_SUCCESS) return {-999, ""};
    int version = 0;
    w.rc = GK_IO_WalkFile(f, record, &w, &version);
    w.text += "walk " + std::to_string(w.rc) + " at " + std::to_string(GK_IO_Tell(f)) + "\n";
    GK_IO_Seek(f, 0);
    w.text += "header " + std::to_string(GK_IO_ReadFileHeader(&version, nullptr, f)) + "\n";
    for (int n = 0; n < 100000; ++n) {
        GK_IO_HEADER h;
        const int rc = GK_IO_ReadChunkHeader(&h, f);
        const int skip = rc == GK_SUCCESS ? GK_IO_SkipChunk(&h) : 0;
        w.text += std::to_string(rc) + " " + std::to_string(skip) + " " +
                  std::to_string(GK_IO_Tell(f)) + "\n";
        if (rc != GK_SUCCESS || skip != GK_SUCCESS) break;
    }
    // A read that runs off the end, a skip back and past the end.
    GK_IO_HEADER raw{};
    raw.file = f;
    unsigned char b[8];
    w.text += std::to_string(GK_IO_ReadByte(8, b, &raw)) + " " + std::to_string(GK_IO_Tell(f));
    w.text += " " + std::to_string(GK_IO_Skip(-3, &raw)) + " " + std::to_string(GK_IO_Tell(f));
    w.text += " " + std::to_string(GK_IO_Skip(-1000000, &raw)) + " " + std::to_string(GK_IO_Tell(f));
    w.text += " " + std::to_string(GK_IO_Skip(10, &raw)) + " " + std::to_string(GK_IO_Tell(f));
    w.text += " " + std::to_string(GK_IO_ReadInt(reinterpret_cast<int*>(b), &raw)) + "\n";
    GK_IO_Seek(f, 0);
    w.text += "comment " + std::to_string(GK_IO_ReadFileHeader(&version, [](const char*) {}, f));
    w.text += " " + std::to_string(GK_IO_Size(f)) + "\n";
    if (staged) {
        const long long at = GK_IO_Tell(f);
        EXPECT_EQ(GK_IO_EndReads(f), GK_SUCCESS);
        EXPECT_EQ(std::ftell(f), at);
    }
    return w;
}

TEST(GkIoStage, StagedReadsAnswerAsTheStreamForEveryCutAndChangedByte)
{
    FILE* f = std::tmpfile();
    gktest::ChunkWriter w(f);
    ASSERT_TRUE(gktest::write_rich_file(f, w));
    const Bytes rich = contents(f);
    std::fclose(f);
    const Walk whole = walk(rich, false);
    ASSERT_EQ(whole.rc, GK_SUCCESS);
    EXPECT_EQ(walk(rich, true).text, whole.text);
    for (size_t cut = 0; cut <= rich.size(); cut += cut < 200 ? 1 : 3) {
        const Bytes part(rich.begin(), rich.begin() + static_cast<long>(cut));
        ASSERT_EQ(walk(part, true).text, walk(part, false).text) << cut;
    }
    for (size_t i = 0; i < rich.size(); i += 5)
        for (unsigned char x : {0x01, 0x80, 0xFF}) {
            Bytes bad = rich;
            bad[i] ^= x;
            ASSERT_EQ(walk(bad, true).text, walk(bad, false).text) << i << " " << int(x);
        }
}

// A file many times the read window: the walk, reads that straddle a
// refill and one longer than the window answer as on the stream, also
// with the file cut near a window's end; a file cut short by another
// program while staged gives failures, not a crash or stale bytes.
TEST(GkIoStage, StagedReadsOfAFileLargerThanTheWindow)
{
    const Bytes big = big_bytes();
    const long long window = 1LL << 18;
    const long long size = static_cast<long long>(big.size());
    for (long long cut : {size, window + 3, 3 * window - 5, size / 2 + 1}) {
        const Bytes part(big.begin(), big.begin() + cut);
        ASSERT_EQ(walk(part, true).text, walk(part, false).text) << cut;
    }
    auto reads = [&](bool staged) {
        gktest::MemFile m(big, true);
        FILE* g = m.get();
        if (staged) {
            EXPECT_EQ(GK_IO_StageReads(g), GK_SUCCESS);
        }
        GK_IO_HEADER raw{};
        raw.file = g;
        std::string text;
        for (long long at : {window - 2, 0LL, 5 * window + 1, size - 3}) {
            Bytes b(6);
            GK_IO_Seek(g, at);
            text += std::to_string(GK_IO_ReadByte(6, b.data(), &raw)) + " " +
                    std::to_string(GK_IO_Tell(g)) + " " + std::string(b.begin(), b.end()) + "\n";
        }
        Bytes all(big.size() - 100);
        GK_IO_Seek(g, 50);
        text += std::to_string(GK_IO_ReadByte(static_cast<int>(all.size()), all.data(), &raw));
        EXPECT_TRUE(std::equal(all.begin(), all.end(), big.begin() + 50));
        Bytes b(8);
        text += " " + std::to_string(GK_IO_ReadByte(8, b.data(), &raw)) + " " +
                std::to_string(GK_IO_Tell(g));
        if (staged) {
            EXPECT_EQ(GK_IO_EndReads(g), GK_SUCCESS);
        }
        return text;
    };
    EXPECT_EQ(reads(true), reads(false));

    gktest::MemFile m(big, true);
    FILE* g = m.get();
    ASSERT_EQ(GK_IO_StageReads(g), GK_SUCCESS);
    ASSERT_EQ(ftruncate(fileno(g), static_cast<off_t>(big.size() / 2)), 0);
    int version = 0;
    Walk w;
    EXPECT_NE(GK_IO_WalkFile(g, record, &w, &version), GK_SUCCESS);
    GK_IO_HEADER raw{};
    raw.file = g;
    Bytes b(8);
    GK_IO_Seek(g, static_cast<long long>(big.size()) - 20);
    EXPECT_EQ(GK_IO_ReadByte(8, b.data(), &raw), GK_UNABLE_TO_READ);
    GK_IO_HEADER h;
    GK_IO_Seek(g, static_cast<long long>(big.size()) - 16);
    EXPECT_EQ(GK_IO_ReadChunkHeader(&h, g), GK_UNABLE_TO_READ);
    EXPECT_EQ(GK_IO_EndReads(g), GK_SUCCESS);
}

// Staging takes one allocation; when it fails nothing is staged and the
// stream reads on as before.  A staged write whose buffer cannot grow
// reports it at the write.
TEST(GkIoStage, AFailedAllocationLeavesTheStreamAsItWas)
{
    FILE* f = std::tmpfile();
    gktest::ChunkWriter w(f);
    ASSERT_TRUE(gktest::write_rich_file(f, w));
    const Bytes rich = contents(f);
    std::fclose(f);
    const Walk want = walk(rich, false);
    for (long n = 1;; ++n) {
        gktest::MemFile m(rich, true);
        std::fseek(m.get(), 40, SEEK_SET);
        gk_alloc_fail_at(n);
        const int rc = GK_IO_StageReads(m.get());
        const bool failed = gk_alloc_count() >= n;
        gk_alloc_fail_at(0);
        EXPECT_EQ(std::ftell(m.get()), 40);
        if (!failed) {
            ASSERT_EQ(rc, GK_SUCCESS);
            EXPECT_EQ(GK_IO_Tell(m.get()), 40);
            EXPECT_EQ(GK_IO_EndReads(m.get()), GK_SUCCESS);
            break;
        }
        EXPECT_EQ(rc, GK_OUT_OF_MEMORY);
        EXPECT_EQ(GK_IO_StageWrites(m.get()), GK_SUCCESS) << "nothing left staged";
        EXPECT_EQ(GK_IO_FinishWrites(m.get()), GK_SUCCESS);
    }
    for (long n = 1;; ++n) {
        FILE* out = std::tmpfile();
        ASSERT_EQ(GK_IO_StageWrites(out), GK_SUCCESS);
        gk_alloc_fail_at(n);
        const bool wrote = write_big(out);
        const bool failed = gk_alloc_count() >= n;
        gk_alloc_fail_at(0);
        const int finished = GK_IO_FinishWrites(out);
        if (!failed) {
            EXPECT_TRUE(wrote);
            EXPECT_EQ(finished, GK_SUCCESS);
            std::fclose(out);
            break;
        }
        EXPECT_FALSE(wrote) << n;
        std::fclose(out);
    }
}

}  // namespace

}  // namespace gk_io_stage_test
