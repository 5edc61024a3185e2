// The fuzz seeds of the chunk container are files our own writer made.
// They are rewritten by running this test with GK_IO_WRITE_SEEDS set to the
// corpus folder (fuzz/corpus/gk_io); every run checks that each seed still
// reads as its name says: "ok_" seeds walk clean, "bad_" seeds are refused.
#include "bront_test_paths.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gk/chunk_walk.h"
#include "gk_io_fixture.h"

namespace gk_io_seeds_test {

namespace {

using Bytes = std::vector<unsigned char>;

// Runs the body on a fresh temporary file and hands back everything written to it. A failed body
// or writer marks the test as failed, but the bytes made so far are still returned.
Bytes make(const std::function<bool(FILE*, gktest::ChunkWriter&)>& body)
{
    FILE* f = std::tmpfile();
    gktest::ChunkWriter w(f);
    const bool ok = body(f, w);
    EXPECT_TRUE(ok && w.ok());
    Bytes b = gktest::contents(f);
    std::fclose(f);
    return b;
}

// Opens depth containers inside each other, layers at even levels and named views at odd ones.
// Each gets a name string, which is "level" at levels 0, 3, 6 and so on and empty at the others.
Bytes nested(int depth, bool end_markers)
{
    return make([&](FILE* f, gktest::ChunkWriter& w) {
        if (GK_IO_WriteFileHeader(2, "seed", nullptr, 0, f) != GK_SUCCESS) return false;
        std::vector<GK_IO_HEADER> open;
        for (int i = 0; i < depth; ++i) {
            open.push_back(w.open(i % 2 ? TCODE_NAMED_VIEW : TCODE_LAYER));
            w.string(TCODE_VIEW_NAME, i % 3 ? "" : "level");
        }
        w.value(TCODE_RGB, depth);
        while (!open.empty()) {
            // The innermost container is closed first, so that each length is final before the
            // container around it is measured.
            w.close(open.back(), end_markers);
            open.pop_back();
        }
        // A value chunk at the top level: the walk reaches it only by coming back out of the whole
        // nest.
        w.value(TCODE_CURRENT_LAYER, 0);
        return true;
    });
}

std::vector<std::pair<std::string, Bytes>> seeds()
{
    std::vector<std::pair<std::string, Bytes>> s;
    const Bytes rich = make([](FILE* f, gktest::ChunkWriter& w) {
        return gktest::write_rich_file(f, w, "Seed for the fuzzer.", 1);
    });
    s.emplace_back("ok_rich.3dm", rich);
    s.emplace_back("ok_minimal.3dm", make([](FILE* f, gktest::ChunkWriter&) {
                       return GK_IO_WriteFileHeader(0, "Brontivane 1.0", nullptr, 0, f) ==
                              GK_SUCCESS;
                   }));
    s.emplace_back("ok_kernel.3dm", make([](FILE* f, gktest::ChunkWriter& w) {
                       if (GK_IO_WriteFileHeader(1, nullptr, nullptr, 0, f) != GK_SUCCESS)
                           return false;
                       // Steps over every second kernel typecode. For the last, 0x00010009, the
                       // body gets pattern(9, tc), so its chunk is 11 bytes long with the CRC.
                       for (unsigned tc = TCODE_KV_SHELL; tc <= TCODE_KV_SPLINE; tc += 2) {
                           GK_IO_HEADER k = w.open(tc);
                           w.value(TCODE_LAYER_INDEX, static_cast<int>(tc & 7));
                           w.string(TCODE_OBJECT_NAME, "k");
                           w.crc(tc + TCODE_KV_DATA_OFFSET, gktest::pattern(tc & 0x3F, tc));
                           w.close(k, false);
                       }
                       return true;
                   }));
    s.emplace_back("ok_nested.3dm", nested(6, true));
    s.emplace_back("ok_nested_no_end_markers.3dm", nested(4, false));
    Bytes cut = rich;
    // The cut must not fall at the start of a top-level chunk or within the four bytes after it,
    // because the walk takes that for a normal end of the file.
    cut.resize(rich.size() * 2 / 3);
    s.emplace_back("bad_truncated.3dm", cut);
    Bytes crc = rich;
    crc[rich.size() / 2] ^= 0x10;  // inside the long kernel body
    s.emplace_back("bad_crc.3dm", crc);
    // One level more than the walk accepts; the chunks themselves are well formed.
    s.emplace_back("bad_too_deep.3dm", nested(GK_IO_MAX_DEPTH + 1, true));
    return s;
}

int walk(const Bytes& b)
{
    gktest::MemFile m(b);
    return GK_IO_WalkFile(m.get(), nullptr, nullptr, nullptr);
}

TEST(GkIoSeeds, CorpusReadsAsNamed)
{
    const std::filesystem::path corpus = BRONT_SOURCE_DIR "/fuzz/corpus/gk_io";
    // Writing comes before the corpus is read, so a run that writes into the corpus folder also
    // checks the files it has just made.
    if (const char* dir = std::getenv("GK_IO_WRITE_SEEDS")) {
        for (const auto& [name, bytes] : seeds()) {
            FILE* f = std::fopen((std::filesystem::path(dir) / name).c_str(), "wb");
            // The folder has to exist already, since fopen does not create it.
            ASSERT_TRUE(f);
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    }
    // The seeds as freshly written read as named too.
    for (const auto& [name, bytes] : seeds())
        EXPECT_EQ(walk(bytes) == GK_SUCCESS, name.rfind("ok_", 0) == 0) << name;
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        if (!entry.is_regular_file()) continue;  // grown/ is replayed on its own
        FILE* f = std::fopen(entry.path().c_str(), "rb");
        ASSERT_TRUE(f);
        const Bytes b = gktest::contents(f);
        std::fclose(f);
        // Inputs the fuzzer added have other names: they only must not crash.
        const std::string name = entry.path().filename().string();
        const bool ok = name.rfind("ok_", 0) == 0, bad = name.rfind("bad_", 0) == 0;
        // The walk runs for files of other names too, although its result is then ignored.
        const int rc = walk(b);
        if (ok || bad) {
            EXPECT_EQ(rc == GK_SUCCESS, ok) << name;
            ++count;
        }
    }
    // seeds() makes eight files, five "ok_" and three "bad_", so an empty or partly filled corpus
    // cannot pass unnoticed. Raise this number when a seed is added.
    EXPECT_GE(count, 8);
}

}  // namespace

}  // namespace gk_io_seeds_test
