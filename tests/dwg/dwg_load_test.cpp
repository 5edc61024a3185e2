// Reading a drawing's header and tables in one call: which tables it reads,
// which it leaves, and where it stops.
#include <gtest/gtest.h>

#include "files/dwg/dwg.h"
#include "files/dwg/dwg_header.h"
#include "files/dwg/dwg_load.h"
#include "files/dwg/dwg_tables.h"
#include "support/dwg_writer.h"

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace dwg_load_test {

namespace fx = dwgfixture;

int EchoLoadHandler(DwgContext*, int code)
{
    return code;
}

struct OpenedDrawing {
    explicit OpenedDrawing(const std::vector<unsigned char>& bytes)
        : path((std::filesystem::temp_directory_path() / ("dwg_load_test_" + std::to_string(getpid()) + ".dwg"))
                   .string())
    {
        EXPECT_TRUE(fx::WriteFile(path, bytes));
        context = DwgNewContext();
        DwgSetErrorHandler(context, EchoLoadHandler);
        id = DwgOpenFile(context, path.c_str());
    }
    ~OpenedDrawing()
    {
        DwgFreeContext(&context);
        std::filesystem::remove(path);
    }
    DwgFile* File() const { return DwgFindFile(context, id); }

    std::string path;
    DwgContext* context = nullptr;
    int id = -1;
};

std::vector<fx::WrittenEntry> TwoEntries(int table, const std::string& version, int size)
{
    return {fx::Entry(table, version, 0, size), fx::Entry(table, version, 1, size)};
}

// Every table but UCS holds two entries.
std::vector<unsigned char> LoadDrawing(int layer_size)
{
    const std::string v = "AC1009";
    std::vector<fx::TableBlob> blobs;
    for (int t = 0; t < DWG_TABLE_COUNT; ++t) {
        if (t == DWG_UCS) continue;
        const int size = t == DWG_LAYER ? layer_size : 400;
        blobs.push_back(fx::Table(t, TwoEntries(t, v, size), size));
    }
    return fx::Drawing(v, 205, blobs);
}

TEST(DwgLoadDrawing, ReadsTheHeaderAndTablesZeroToEight)
{
    OpenedDrawing d(LoadDrawing(400));
    EXPECT_EQ(DwgLoadDrawing(d.context, d.id), 0);
    EXPECT_EQ(DwgHeaderLoaded(d.context, d.id), DWG_LOADED);
    for (int t = 0; t < DWG_TABLE_COUNT; ++t) {
        const bool read = t != DWG_UCS && t != DWG_VIEWPORTENT;
        EXPECT_EQ(DwgTableLoaded(d.context, d.id, t), read ? DWG_LOADED : DWG_NOT_LOADED) << t;
        EXPECT_EQ(d.File()->held[t], read ? 2 : 0) << t;
    }
    // What is loaded is not read again (a table marked by hand keeps no
    // array); the empty UCS is tried again and stays not read.
    void* layers = d.File()->entries[DWG_LAYER];
    ASSERT_EQ(DwgMarkTableLoaded(d.context, d.id, DWG_VIEWPORTENT), 0);
    d.File()->header.r224 = 12345.0;
    EXPECT_EQ(DwgLoadDrawing(d.context, d.id), 0);
    EXPECT_EQ(d.File()->entries[DWG_LAYER], layers);
    EXPECT_EQ(d.File()->entries[DWG_VIEWPORTENT], nullptr);
    EXPECT_EQ(d.File()->header.r224, 12345.0);
    EXPECT_EQ(DwgTableLoaded(d.context, d.id, DWG_UCS), DWG_NOT_LOADED);
}

TEST(DwgLoadDrawing, StopsAtTheFirstFailure)
{
    // LAYER entries of 20 bytes cannot hold a head: the pass stops there.
    OpenedDrawing d(LoadDrawing(20));
    EXPECT_EQ(DwgLoadDrawing(d.context, d.id), DWG_ERR_SHORT);
    for (int t = 0; t < DWG_TABLE_COUNT; ++t)
        EXPECT_EQ(DwgTableLoaded(d.context, d.id, t), t < DWG_LAYER ? DWG_LOADED : DWG_NOT_LOADED) << t;
    // The code stays pending and blocks the next call.
    EXPECT_EQ(DwgLoadDrawing(d.context, d.id), DWG_ERR_SHORT);
    EXPECT_EQ(DwgLoadDrawing(nullptr, d.id), -1);
    d.context->last_error = 0;
    EXPECT_EQ(DwgLoadDrawing(d.context, d.id + 1), DWG_ERR_ID);
}

TEST(DwgLoadDrawing, AVersionRefusedStopsBeforeTheTables)
{
    std::vector<unsigned char> bytes = LoadDrawing(400);
    bytes[5] = '4';  // "AC1004"
    OpenedDrawing d(bytes);
    EXPECT_EQ(DwgLoadDrawing(d.context, d.id), DWG_ERR_VERSION);
    for (int t = 0; t < DWG_TABLE_COUNT; ++t) EXPECT_EQ(DwgTableLoaded(d.context, d.id, t), DWG_NOT_LOADED);
}

}  // namespace dwg_load_test
