// The staged stream's short reads and writes, which run in line on the
// buffer, against the same calls on a plain stream: the same bytes, the
// same positions, registers and answers, for every item size where the
// buffer must grow or send a block out, where the read window ends, and
// where the file is cut.  And the checksum on every path against its
// bit-by-bit definition.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gk/gk_io.h"
#include "gk_io_fixture.h"

namespace gk_io51_test {

namespace {

using Bytes = std::vector<unsigned char>;
using gktest::contents;

constexpr size_t kBlock = size_t{1} << 20;   // the staged writer looks for a block to send here
constexpr size_t kFirstCap = kBlock + 4096;  // and first takes this much buffer
constexpr long long kWindow = 1LL << 18;     // the read window
constexpr long long kWindowStart = 40;       // where the staged reads below fill it first

// The items a record is made of: the sizes of a byte, a short, an int, a
// double, odd runs, and the int and string entries.
enum Kind { kRaw, kInt, kString };
struct Item {
    Kind kind;
    int size;  // raw bytes
};
const Item kItems[] = {{kRaw, 1},  {kRaw, 2}, {kRaw, 4},  {kRaw, 8},    {kInt, 4},
                       {kRaw, 3},  {kRaw, 8}, {kRaw, 13}, {kString, 0}, {kRaw, 1},
                       {kRaw, 16}, {kRaw, 2}, {kRaw, 8},  {kInt, 4}};

unsigned char byte_at(size_t i)
{
    return static_cast<unsigned char>(i * 131 + (i >> 8) * 7 + 1);
}

// What one run saw: an answer and the stream position after every step,
// and the registers of the CRC chunks.
struct Trace {
    std::vector<long long> step;
    bool operator==(const Trace&) const = default;
};

void note(Trace& t, int rc, FILE* f)
{
    t.step.push_back(rc);
    t.step.push_back(GK_IO_Tell(f));
}

// pad raw bytes (inside an open chunk, or at the top level where blocks
// may go out), then every item twice in a CRC-checked chunk, then value
// chunks; each step noted.
Trace write_items(FILE* f, bool staged, bool outer, size_t pad)
{
    Trace t;
    if (staged) {
        EXPECT_EQ(GK_IO_StageWrites(f), GK_SUCCESS);
    }
    GK_IO_HEADER top{}, body{};
    top.file = f;
    if (outer) note(t, GK_IO_BeginChunk(0x00010001u, 0, &top, f), f);
    Bytes raw(pad);
    for (size_t i = 0; i < pad; ++i) raw[i] = byte_at(i);
    note(t, GK_IO_WriteByte(static_cast<int>(pad), raw.data(), &top), f);
    note(t, GK_IO_BeginChunk(0x00010002u, 0, &body, f), f);
    note(t, GK_IO_BeginCRC(&body), f);
    size_t k = 0;
    for (int round = 0; round < 2; ++round) {
        for (const Item& item : kItems) {
            unsigned char b[16];
            for (int j = 0; j < item.size; ++j) b[j] = byte_at(k++);
            if (item.kind == kRaw) note(t, GK_IO_WriteByte(item.size, b, &body), f);
            if (item.kind == kInt)
                note(t, GK_IO_WriteInt(static_cast<int>(k * 2654435761u), &body), f);
            if (item.kind == kString) note(t, GK_IO_WriteString(round ? "" : "text", &body), f);
            t.step.push_back(body.crc);
        }
    }
    note(t, GK_IO_WriteCRC(&body), f);
    note(t, GK_IO_EndChunk(&body), f);
    GK_IO_HEADER v;
    for (int i = 0; i < 3; ++i) note(t, GK_IO_BeginChunk(0x80010003u, -i, &v, f), f);
    if (outer) note(t, GK_IO_EndChunk(&top), f);
    if (staged) {
        EXPECT_EQ(GK_IO_FinishWrites(f), GK_SUCCESS);
    }
    return t;
}

TEST(GkIo51, StagedItemsWriteAsStraightOnesWhereTheBufferGrowsOrSendsABlock)
{
    // Pads that put the items across the size where a block is looked for
    // (open chunk or not) and across the end of the first buffer (only an
    // open chunk keeps the bytes in: the buffer grows).
    struct Case {
        const char* where;
        bool outer;
        size_t edge;
    } cases[] = {{"a block due, no chunk open", false, kBlock},
                 {"a block due, a chunk open", true, kBlock},
                 {"the first buffer full, a chunk open", true, kFirstCap}};
    for (const Case& c : cases) {
        for (size_t before : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{8}, size_t{9},
                              size_t{17}, size_t{40}, size_t{64}, size_t{150}}) {
            const size_t pad = c.edge - before - 16;  // 16: headers in front of the pad
            FILE* plain = std::tmpfile();
            FILE* stage = std::tmpfile();
            ASSERT_TRUE(plain && stage);
            const Trace want = write_items(plain, false, c.outer, pad);
            const Trace got = write_items(stage, true, c.outer, pad);
            EXPECT_TRUE(got == want) << c.where << ", items from " << before << " before the edge";
            EXPECT_TRUE(contents(stage) == contents(plain))
                << c.where << ", items from " << before << " before the edge";
            std::fclose(plain);
            std::fclose(stage);
        }
    }
}

// A chunk much larger than a block, open around small items: the staged
// writer keeps it whole in memory and the bytes still match.
TEST(GkIo51, SmallItemsInsideAnOpenChunkOfSeveralBlocks)
{
    auto write = [](FILE* f, bool staged) {
        if (staged) {
            EXPECT_EQ(GK_IO_StageWrites(f), GK_SUCCESS);
        }
        GK_IO_HEADER outer, inner;
        int rc = GK_IO_BeginChunk(0x00010010u, 0, &outer, f);
        for (size_t k = 0; rc == GK_SUCCESS && k < 3 * kBlock / 8; ++k) {
            if (k % 1000 == 0 && (rc = GK_IO_BeginChunk(0x00010011u, 0, &inner, f))) break;
            const double d = static_cast<double>(k) * 0.5;
            rc = GK_IO_WriteByte(8, &d, &inner);
            if (rc == GK_SUCCESS && k % 1000 == 999) rc = GK_IO_EndChunk(&inner);
        }
        if (rc == GK_SUCCESS) rc = GK_IO_EndChunk(&inner);
        if (rc == GK_SUCCESS) rc = GK_IO_EndChunk(&outer);
        if (staged && GK_IO_FinishWrites(f) != GK_SUCCESS) rc = GK_UNABLE_TO_WRITE;
        return rc;
    };
    FILE* plain = std::tmpfile();
    FILE* stage = std::tmpfile();
    ASSERT_TRUE(plain && stage);
    EXPECT_EQ(write(plain, false), GK_SUCCESS);
    EXPECT_EQ(write(stage, true), GK_SUCCESS);
    EXPECT_TRUE(contents(stage) == contents(plain));
    std::fclose(plain);
    std::fclose(stage);
}

// A block that cannot go out (a full disk): the write that sent it fails,
// and writes that go on after it, filling the buffer's last bytes, fail
// too instead of running past the buffer.
TEST(GkIo51, WritesAfterABlockFailedStayInsideTheBuffer)
{
    FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    ASSERT_EQ(GK_IO_StageWrites(full), GK_SUCCESS);
    GK_IO_HEADER h{};
    h.file = full;
    // Up to 8 bytes short of a block, then a write that fills the first
    // buffer to its last byte and finds the block due.
    const Bytes pad(kBlock - 8, 0x5A), fill(kFirstCap - (kBlock - 8) - 1, 0xA5);
    EXPECT_EQ(GK_IO_WriteByte(static_cast<int>(pad.size()), pad.data(), &h), GK_SUCCESS);
    EXPECT_EQ(GK_IO_WriteByte(static_cast<int>(fill.size()), fill.data(), &h), GK_UNABLE_TO_WRITE);
    for (int i = 0; i < 8; ++i) {
        const unsigned char b = static_cast<unsigned char>(i);
        EXPECT_EQ(GK_IO_WriteByte(1, &b, &h), GK_UNABLE_TO_WRITE) << "byte " << i;
    }
    EXPECT_EQ(GK_IO_FinishWrites(full), GK_UNABLE_TO_WRITE);
    std::fclose(full);
}

// Reads each item in turn from at, through a CRC register, noting every
// answer, value, position and register, and goes on after failures as a
// careless reader would.
Trace read_items(FILE* f, bool staged, long long at)
{
    Trace t;
    if (staged) {
        // The window starts past the file's start, as after a file
        // header, so that items from at cross its end.
        EXPECT_EQ(std::fseek(f, kWindowStart, SEEK_SET), 0);
        EXPECT_EQ(GK_IO_StageReads(f), GK_SUCCESS);
        unsigned char first;
        GK_IO_HEADER h{};
        h.file = f;
        if (GK_IO_Size(f) > kWindowStart) {
            EXPECT_EQ(GK_IO_ReadByte(1, &first, &h), GK_SUCCESS);
        }
    }
    note(t, GK_IO_Seek(f, at), f);
    GK_IO_HEADER h{};
    h.file = f;
    GK_IO_BeginCRC(&h);
    for (int round = 0; round < 2; ++round) {
        for (const Item& item : kItems) {
            unsigned char b[16] = {};
            int value = 0;
            // What a failed read leaves in the buffer is no answer.
            if (item.kind == kInt) {
                const int rc = GK_IO_ReadInt(&value, &h);
                note(t, rc, f);
                if (rc == GK_SUCCESS) t.step.push_back(value);
                continue;
            }
            const int n = item.kind == kString ? 5 : item.size;
            const int rc = item.kind == kString
                               ? GK_IO_ReadString(n, reinterpret_cast<char*>(b), &h)
                               : GK_IO_ReadByte(n, b, &h);
            note(t, rc, f);
            if (rc == GK_SUCCESS)
                for (int j = 0; j < n; ++j) t.step.push_back(b[j]);
            t.step.push_back(h.crc);
        }
    }
    if (staged) {
        EXPECT_EQ(GK_IO_EndReads(f), GK_SUCCESS);
    }
    return t;
}

TEST(GkIo51, StagedItemReadsAnswerAsStraightOnesAcrossTheWindowAndEveryCut)
{
    size_t span = 0;  // the bytes one read_items pass asks for
    for (int round = 0; round < 2; ++round)
        for (const Item& item : kItems) span += item.kind == kString ? 5 : item.size;
    Bytes whole(static_cast<size_t>(kWindowStart + kWindow) + 2 * span);
    for (size_t i = 0; i < whole.size(); ++i) whole[i] = byte_at(i);
    // Items from a little before the window's end; then the file cut at
    // every length inside the items read from a few places.
    std::vector<std::pair<long long, size_t>> runs;  // start, file size
    for (long long before : {1, 2, 3, 4, 7, 8, 9, 20, 61})
        runs.push_back({kWindowStart + kWindow - before, whole.size()});
    for (size_t cut = 0; cut <= span + 1; ++cut)
        for (long long at : {kWindowStart, kWindowStart + kWindow - 6})
            runs.push_back({at, static_cast<size_t>(at) + cut});
    for (const auto& [at, size] : runs) {
        const Bytes bytes(whole.begin(), whole.begin() + static_cast<long>(size));
        gktest::MemFile plain(bytes), stage(bytes);
        ASSERT_TRUE(plain.get() && stage.get());
        const Trace want = read_items(plain.get(), false, at);
        const Trace got = read_items(stage.get(), true, at);
        EXPECT_TRUE(got == want) << "items from " << at << " in a file of " << size;
        EXPECT_EQ(std::ftell(stage.get()), std::ftell(plain.get()))
            << "items from " << at << " in a file of " << size;
    }
}

// The register from its definition: message bits, first bit highest, fed
// into the 16-bit register one at a time, the polynomial subtracted on
// every carry out.
unsigned short bitwise(unsigned short crc, const unsigned char* p, size_t n)
{
    unsigned r = crc;
    for (size_t i = 0; i < n; ++i)
        for (int bit = 7; bit >= 0; --bit) {
            const unsigned carry = r & 0x8000;
            r = ((r << 1) | ((p[i] >> bit) & 1u)) & 0xFFFF;
            if (carry) r ^= 0x1021;
        }
    return static_cast<unsigned short>(r);
}

TEST(GkIo51, EveryChecksumPathFollowsTheBitwiseDefinition)
{
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 40; ++n) lengths.push_back(n);
    for (size_t n : {size_t{63}, size_t{64}, size_t{127}, size_t{128}, size_t{129}, size_t{200},
                     size_t{1000}, size_t{4097}})
        lengths.push_back(n);
    std::mt19937 rng(5151);
    Bytes data(4097 + 8);
    for (auto& b : data) b = static_cast<unsigned char>(rng());
    for (int wide : {0, 1}) {
        const int was = GK_IO_WideCRC(wide);
        for (bool staged : {false, true}) {
            FILE* f = std::tmpfile();
            ASSERT_NE(f, nullptr);
            if (staged) {
                ASSERT_EQ(GK_IO_StageWrites(f), GK_SUCCESS);
            }
            for (size_t i = 0; i < lengths.size(); ++i) {
                const size_t n = lengths[i];
                const unsigned char* p = data.data() + i % 8;
                const unsigned short starts[] = {1, 0xFFFF, static_cast<unsigned short>(rng())};
                for (unsigned short start : starts) {
                    GK_IO_HEADER h{};
                    h.file = f;
                    h.crc_on = 1;
                    h.crc = start;
                    ASSERT_EQ(GK_IO_WriteByte(static_cast<int>(n), p, &h), GK_SUCCESS);
                    EXPECT_EQ(h.crc, bitwise(start, p, n))
                        << n << " bytes, start " << start << (staged ? ", staged" : "")
                        << (wide ? ", carry-less allowed" : ", table only");
                }
            }
            if (staged) {
                EXPECT_EQ(GK_IO_FinishWrites(f), GK_SUCCESS);
            }
            std::fclose(f);
        }
        GK_IO_WideCRC(was);
    }
}

}  // namespace

}  // namespace gk_io51_test
