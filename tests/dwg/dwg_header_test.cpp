// The header pass against drawings made by the fixture writer: every field
// of every variant read back from its own place, the versions refused, and
// headers cut short.
#include <gtest/gtest.h>

#include "files/dwg/dwg.h"
#include "files/dwg/dwg_header.h"
#include "support/dwg_writer.h"

#include "bront_test_paths.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace dwg_header_test {

namespace fx = dwgfixture;

std::string TempPath(const char* name)
{
    return (std::filesystem::temp_directory_path() /
            ("dwg_header_test_" + std::to_string(getpid()) + "_" + name))
        .string();
}

// A context with one drawing of these bytes open.
struct Opened {
    explicit Opened(const std::vector<unsigned char>& bytes, const char* name = "drawing.dwg")
        : path(TempPath(name))
    {
        EXPECT_TRUE(fx::WriteFile(path, bytes));
        context = DwgNewContext();
        id = DwgOpenFile(context, path.c_str());
    }
    ~Opened()
    {
        DwgFreeContext(&context);
        std::filesystem::remove(path);
    }
    DwgFile* File() const { return DwgFindFile(context, id); }

    std::string path;
    DwgContext* context = nullptr;
    int id = -1;
};

// Where each field of the longest header lands in the reader's record.
struct Place {
    int at;
    size_t offset;
    size_t bytes;
};
#define DWG_HEADER_TEST_PLACE(at, member) \
    Place{at, offsetof(DwgFile, member), sizeof(static_cast<DwgFile*>(nullptr)->member)}
const Place kPlaces[] = {
    DWG_HEADER_TEST_PLACE(6, header.t006),     DWG_HEADER_TEST_PLACE(20, entities_start),
    DWG_HEADER_TEST_PLACE(24, entities_end),   DWG_HEADER_TEST_PLACE(28, blocks_start),
    DWG_HEADER_TEST_PLACE(32, sections),       DWG_HEADER_TEST_PLACE(94, header.r094),
    DWG_HEADER_TEST_PLACE(118, header.s118),   DWG_HEADER_TEST_PLACE(120, header.r120),
    DWG_HEADER_TEST_PLACE(168, header.r168),   DWG_HEADER_TEST_PLACE(184, header.r184),
    DWG_HEADER_TEST_PLACE(200, header.r200),   DWG_HEADER_TEST_PLACE(224, header.r224),
    DWG_HEADER_TEST_PLACE(232, header.s232),   DWG_HEADER_TEST_PLACE(234, header.r234),
    DWG_HEADER_TEST_PLACE(250, header.r250),   DWG_HEADER_TEST_PLACE(266, header.r266),
    DWG_HEADER_TEST_PLACE(274, header.s274),   DWG_HEADER_TEST_PLACE(276, header.s276),
    DWG_HEADER_TEST_PLACE(278, header.s278),   DWG_HEADER_TEST_PLACE(280, header.r280),
    DWG_HEADER_TEST_PLACE(296, header.s296),   DWG_HEADER_TEST_PLACE(306, header.r306),
    DWG_HEADER_TEST_PLACE(330, header.s330),   DWG_HEADER_TEST_PLACE(332, header.t332),
    DWG_HEADER_TEST_PLACE(342, header.s342),   DWG_HEADER_TEST_PLACE(346, header.t346),
    DWG_HEADER_TEST_PLACE(356, header.s356),   DWG_HEADER_TEST_PLACE(362, header.r362),
    DWG_HEADER_TEST_PLACE(394, header.s394),   DWG_HEADER_TEST_PLACE(404, header.t404),
    DWG_HEADER_TEST_PLACE(419, header.r419),   DWG_HEADER_TEST_PLACE(499, header.b499),
    DWG_HEADER_TEST_PLACE(506, header.s506),   DWG_HEADER_TEST_PLACE(508, header.t508),
    DWG_HEADER_TEST_PLACE(553, header.r553),   DWG_HEADER_TEST_PLACE(569, header.r569),
    DWG_HEADER_TEST_PLACE(593, header.t593),   DWG_HEADER_TEST_PLACE(739, header.s739),
    DWG_HEADER_TEST_PLACE(741, header.b741),   DWG_HEADER_TEST_PLACE(742, header.r742),
    DWG_HEADER_TEST_PLACE(758, header.t758),   DWG_HEADER_TEST_PLACE(789, header.t789),
    DWG_HEADER_TEST_PLACE(793, header.s793),   DWG_HEADER_TEST_PLACE(799, header.l799),
    DWG_HEADER_TEST_PLACE(831, header.s831),   DWG_HEADER_TEST_PLACE(833, header.s833),
    DWG_HEADER_TEST_PLACE(835, header.s835),   DWG_HEADER_TEST_PLACE(837, header.t837),
    DWG_HEADER_TEST_PLACE(851, header.r851),   DWG_HEADER_TEST_PLACE(859, header.s859),
    DWG_HEADER_TEST_PLACE(863, header.r863),   DWG_HEADER_TEST_PLACE(879, header.s879),
    DWG_HEADER_TEST_PLACE(889, header.r889),   DWG_HEADER_TEST_PLACE(929, header.b929),
    DWG_HEADER_TEST_PLACE(933, header.t933),   DWG_HEADER_TEST_PLACE(949, header.t949),
    DWG_HEADER_TEST_PLACE(965, header.r965),   DWG_HEADER_TEST_PLACE(981, header.s981),
    DWG_HEADER_TEST_PLACE(989, header.r989),   DWG_HEADER_TEST_PLACE(1005, header.s1005),
    DWG_HEADER_TEST_PLACE(1017, header.t1017), DWG_HEADER_TEST_PLACE(1019, header.r1019),
    DWG_HEADER_TEST_PLACE(1091, header.r1091), DWG_HEADER_TEST_PLACE(1115, header.r1115),
    DWG_HEADER_TEST_PLACE(1123, header.r1123), DWG_HEADER_TEST_PLACE(1131, header.r1131),
    DWG_HEADER_TEST_PLACE(1139, header.r1139), DWG_HEADER_TEST_PLACE(1147, header.s1147),
    DWG_HEADER_TEST_PLACE(1149, header.b1149), DWG_HEADER_TEST_PLACE(1150, header.t1150),
    DWG_HEADER_TEST_PLACE(1182, header.t1182), DWG_HEADER_TEST_PLACE(1183, header.t1183),
    DWG_HEADER_TEST_PLACE(1215, header.t1215), DWG_HEADER_TEST_PLACE(1216, header.b1216),
    DWG_HEADER_TEST_PLACE(1219, header.r1219), DWG_HEADER_TEST_PLACE(1227, header.t1227),
    DWG_HEADER_TEST_PLACE(1259, header.t1259), DWG_HEADER_TEST_PLACE(1260, header.s1260),
    DWG_HEADER_TEST_PLACE(1262, header.t1262), DWG_HEADER_TEST_PLACE(1270, header.s1270),
    DWG_HEADER_TEST_PLACE(1290, header.s1290), DWG_HEADER_TEST_PLACE(1294, header.s1294),
    DWG_HEADER_TEST_PLACE(1296, header.s1296), DWG_HEADER_TEST_PLACE(1308, header.s1308),
    DWG_HEADER_TEST_PLACE(1310, header.s1310), DWG_HEADER_TEST_PLACE(1324, header.s1324),
    DWG_HEADER_TEST_PLACE(1326, header.t1326), DWG_HEADER_TEST_PLACE(1329, header.s1329),
    DWG_HEADER_TEST_PLACE(1339, header.t1339), DWG_HEADER_TEST_PLACE(1341, header.s1341),
    DWG_HEADER_TEST_PLACE(1343, header.t1343), DWG_HEADER_TEST_PLACE(1503, header.r1503),
    DWG_HEADER_TEST_PLACE(1583, header.s1583), DWG_HEADER_TEST_PLACE(1591, header.r1591),
    DWG_HEADER_TEST_PLACE(1705, header.s1705), DWG_HEADER_TEST_PLACE(1707, header.r1707),
    DWG_HEADER_TEST_PLACE(1723, header.s1723), DWG_HEADER_TEST_PLACE(1725, header.t1725),
};
#undef DWG_HEADER_TEST_PLACE

const Place* PlaceOf(int at)
{
    for (const Place& p : kPlaces)
        if (p.at == at) return &p;
    return nullptr;
}

// The value the writer gave the field, in the reader's stored form (texts
// with their terminator, 8-bit values widened, integers in their width),
// or all zero when the variant has no such field.
std::vector<unsigned char> Stored(const fx::Field& f, bool present, int format)
{
    std::vector<unsigned char> out;
    auto put = [&out](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    switch (f.kind) {
    case fx::Kind::Text: {
        std::string t = fx::TextValue(f);
        if (f.at == 6) {  // the format number lies inside this text
            t[11] = static_cast<char>(format & 0xFF);
            t[12] = static_cast<char>((format >> 8) & 0xFF);
        }
        out.assign(t.begin(), t.end());
        out.push_back(0);
        break;
    }
    case fx::Kind::Byte:
        for (int i = 0; i < f.count; ++i) put(static_cast<uint64_t>(fx::IntValue(f, i)), 2);
        break;
    case fx::Kind::Short:
        for (int i = 0; i < f.count; ++i) put(static_cast<uint64_t>(fx::IntValue(f, i)), 2);
        break;
    case fx::Kind::Long:
        for (int i = 0; i < f.count; ++i) put(static_cast<uint64_t>(fx::IntValue(f, i)), 4);
        break;
    case fx::Kind::Real:
        for (int i = 0; i < f.count; ++i) {
            const double d = fx::RealValue(f, i);
            uint64_t bits;
            std::memcpy(&bits, &d, 8);
            put(bits, 8);
        }
        break;
    case fx::Kind::Table: break;
    }
    // Host order is little-endian on every machine the program builds for.
    if (!present) std::fill(out.begin(), out.end(), 0);
    return out;
}

struct Variant {
    const char* version;
    int format;
    int length;  // the header's bytes, as the format gives them
};
const Variant kVariants[] = {
    {"AC1009", 205, 1727}, {"AC1009", 204, 1725}, {"AC1009", 160, 1725}, {"AC1009", 159, 1713},
    {"AC1009", 81, 1713},  {"AC1009", 80, 1711},  {"AC1006", 205, 1729}, {"AC1006", 160, 1727},
    {"AC1006", 100, 1713},
};

// Bytes after the header, so that a pass reading past its end is seen.
std::vector<unsigned char> WithTail(std::vector<unsigned char> bytes)
{
    bytes.insert(bytes.end(), 64, 0x5A);
    return bytes;
}

TEST(DwgHeaderPass, EveryFieldOfEveryVariantReadsBack)
{
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(std::string(v.version) + " format " + std::to_string(v.format));
        ASSERT_EQ(fx::HeaderLength(v.version, v.format), v.length);
        Opened d(WithTail(fx::Header(v.version, v.format)));
        ASSERT_EQ(d.id, 0);
        ASSERT_EQ(DwgReadHeader(d.context, d.id), 0);
        const DwgFile* file = d.File();
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(std::ftell(file->stream), v.length);
        EXPECT_EQ(file->loaded, DWG_HEADER_BIT);
        EXPECT_STREQ(file->version, v.version);
        EXPECT_EQ(file->version_code, std::string(v.version) == "AC1009" ? 3 : 2);
        EXPECT_EQ(file->format, v.format);
        EXPECT_EQ(d.context->last_error, 0);

        std::vector<std::string> wrong;
        const auto* record = reinterpret_cast<const unsigned char*>(file);
        for (const fx::Field& f : fx::HeaderFields()) {
            const bool present = fx::FieldOffset(f, v.version, v.format) >= 0;
            if (f.kind == fx::Kind::Table) {
                const DwgTableDesc& got = file->tables[f.table];
                const fx::Descriptor want = present ? fx::TableValue(f.table) : fx::Descriptor{0, 0, 0};
                if (got.entry_size != want.entry_size || got.count != want.count || got.offset != want.offset)
                    wrong.push_back("table " + std::to_string(f.table));
                continue;
            }
            const Place* p = PlaceOf(f.at);
            const std::vector<unsigned char> want = Stored(f, present, v.format);
            if (!p || p->bytes != want.size() ||
                std::memcmp(record + p->offset, want.data(), want.size()) != 0)
                wrong.push_back("field at " + std::to_string(f.at));
        }
        EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong, first " << wrong.front();
    }
}

// The writer places fields by rules of its own; the places the format's
// description states outright are checked here, so that a fault the writer
// shared with the reader cannot hide.
TEST(DwgHeaderPass, TheWriterPlacesFieldsWhereTheFormatSays)
{
    struct Row {
        const char* version;
        int format;
        int at;     // in the longest header
        int place;  // in this variant
    };
    const Row rows[] = {
        {"AC1009", 205, 1298, 1298}, {"AC1009", 205, 1723, 1723}, {"AC1009", 205, 1725, 1725},
        {"AC1009", 80, 1007, 1005},  {"AC1009", 80, 1017, 1015},  {"AC1009", 80, 1005, -1},
        {"AC1009", 160, 1723, -1},   {"AC1009", 160, 1725, 1723}, {"AC1009", 159, 1298, -1},
        {"AC1009", 159, 1308, -1},   {"AC1009", 159, 1310, 1298}, {"AC1006", 160, 1298, -1},
        {"AC1006", 160, 1308, 1310}, {"AC1006", 160, 1314, 1316}, {"AC1006", 205, 1725, 1727},
    };
    int at = 0;
    for (const fx::Field& f : fx::HeaderFields()) {
        // The writer's fields follow one another without gaps or overlaps.
        if (at == 0) at = f.at;
        EXPECT_EQ(f.at, at);
        const int width = f.kind == fx::Kind::Text   ? 1
                          : f.kind == fx::Kind::Byte ? 1
                          : f.kind == fx::Kind::Short ? 2
                          : f.kind == fx::Kind::Long  ? 4
                          : f.kind == fx::Kind::Real  ? 8
                                                      : 10;
        at += width * f.count;
    }
    EXPECT_EQ(at, 1727);
    for (const Row& r : rows) {
        const fx::Field* f = fx::FieldAt(r.at);
        ASSERT_NE(f, nullptr) << r.at;
        EXPECT_EQ(fx::FieldOffset(*f, r.version, r.format), r.place)
            << r.version << " " << r.format << " field at " << r.at;
    }
    // The UCS descriptor's entry size lies at 1005 in a format 80 file.
    const std::vector<unsigned char> h = fx::Header("AC1009", 80);
    EXPECT_EQ(h[1005] | (h[1006] << 8), fx::TableValue(DWG_UCS).entry_size);
    EXPECT_EQ(h[17] | (h[18] << 8), 80);
}

TEST(DwgHeaderPass, VersionsOtherThanReleasesTenAndElevenAreRefused)
{
    struct Row {
        std::vector<unsigned char> bytes;
        int code;
        int16_t version_code;
        long position;  // where the stream stands: nothing after the version read
    };
    auto with_version = [](const char* text) {
        std::vector<unsigned char> b = WithTail(fx::Header("AC1009", 205));
        std::memcpy(b.data(), text, 6);
        return b;
    };
    const Row rows[] = {
        {with_version("AC1004"), DWG_ERR_VERSION, DWG_VERSION_1004, 6},
        {with_version("AC1012"), DWG_ERR_VERSION, DWG_VERSION_OTHER, 6},
        {with_version("AC1.50"), DWG_ERR_VERSION, DWG_VERSION_OTHER, 6},
        {with_version("      "), DWG_ERR_VERSION, DWG_VERSION_OTHER, 6},
        {{'A', 'C', '1'}, DWG_ERR_SHORT, DWG_VERSION_OTHER, 3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.bytes.begin(), r.bytes.begin() + 3) + " / " + std::to_string(r.code));
        Opened d(r.bytes);
        ASSERT_GE(d.id, 0);  // any file opens; the header pass decides
        EXPECT_EQ(DwgReadHeader(d.context, d.id), DWG_REFUSED);
        EXPECT_EQ(d.context->last_error, r.code);
        const DwgFile* file = d.File();
        EXPECT_EQ(file->loaded & DWG_HEADER_BIT, 0u);
        EXPECT_EQ(file->version_code, r.version_code);
        EXPECT_EQ(std::ftell(file->stream), r.position);
        EXPECT_EQ(file->format, 0);
        EXPECT_EQ(file->tables[DWG_BLOCK].entry_size, 0);
        d.context->last_error = 0;
        EXPECT_EQ(DwgHeaderLoaded(d.context, d.id), DWG_NOT_LOADED);
    }
    for (const char* good : {"AC1006", "AC1009"}) {
        Opened d(fx::Header(good, 205));
        EXPECT_EQ(DwgReadHeader(d.context, d.id), 0) << good;
    }
}

// Every length from nothing to one byte short of the header: refused, the
// record untouched, nothing kept (the leak checker sees the rest).
TEST(DwgHeaderPass, AHeaderCutShortIsRefused)
{
    const std::vector<unsigned char> whole = fx::Header("AC1009", 205);
    const std::string path = TempPath("cut.dwg");
    DwgContext* context = DwgNewContext();
    ASSERT_NE(context, nullptr);
    for (size_t n = 0; n < whole.size(); ++n) {
        ASSERT_TRUE(fx::WriteFile(path, std::vector<unsigned char>(whole.begin(), whole.begin() + n)));
        const int id = DwgOpenFile(context, path.c_str());
        ASSERT_GE(id, 0);
        const int rc = DwgReadHeader(context, id);
        const int code = context->last_error;
        const DwgFile* file = DwgFindFile(context, id);
        const bool untouched = file->format == 0 && file->entities_start == 0 && file->header.s118 == 0;
        const bool loaded = (file->loaded & DWG_HEADER_BIT) != 0;
        if (rc != DWG_REFUSED || code != DWG_ERR_SHORT || loaded || !untouched) {
            ADD_FAILURE() << "cut at " << n << ": result " << rc << ", last error " << code;
            break;
        }
        context->last_error = 0;
        EXPECT_EQ(DwgCloseFile(context, id), 0);
    }
    DwgFreeContext(&context);
    std::filesystem::remove(path);
}

// A drawing read twice keeps its fields; a second drawing's pass reads its
// own stream.
TEST(DwgHeaderPass, TwoDrawingsReadTheirOwnStreams)
{
    const std::string p0 = TempPath("first.dwg"), p1 = TempPath("second.dwg");
    ASSERT_TRUE(fx::WriteFile(p0, fx::Header("AC1009", 80)));
    ASSERT_TRUE(fx::WriteFile(p1, fx::Header("AC1006", 205)));
    DwgContext* context = DwgNewContext();
    const int a = DwgOpenFile(context, p0.c_str());
    const int b = DwgOpenFile(context, p1.c_str());
    ASSERT_EQ(a, 0);
    ASSERT_EQ(b, 1);
    EXPECT_EQ(DwgReadHeader(context, b), 0);
    EXPECT_EQ(DwgReadHeader(context, a), 0);
    EXPECT_EQ(DwgReadHeader(context, a), 0);
    EXPECT_EQ(DwgFindFile(context, a)->format, 80);
    EXPECT_EQ(DwgFindFile(context, b)->format, 205);
    EXPECT_EQ(DwgFindFile(context, b)->header.s1723, fx::IntValue(*fx::FieldAt(1723), 0));
    EXPECT_EQ(DwgFindFile(context, a)->header.s1005, 0);
    DwgFreeContext(&context);
    std::filesystem::remove(p0);
    std::filesystem::remove(p1);
}

// The fuzz target's seeds are the writer's drawings; BRONT_UPDATE_DWG_SEEDS=1
// writes them again.
TEST(DwgHeaderPass, TheFuzzSeedsAreTheWritersDrawings)
{
    const std::string dir = std::string(BRONT_SOURCE_DIR) + "/fuzz/corpus/dwg/";
    const bool update = std::getenv("BRONT_UPDATE_DWG_SEEDS") != nullptr;
    for (const Variant& v : kVariants) {
        const std::string name = dir + v.version + "_" + std::to_string(v.format) + ".dwg";
        const std::vector<unsigned char> want = fx::Header(v.version, v.format);
        if (update) {
            ASSERT_TRUE(fx::WriteFile(name, want));
        }
        std::ifstream in(name, std::ios::binary);
        const std::vector<unsigned char> got{std::istreambuf_iterator<char>(in), {}};
        EXPECT_TRUE(got == want) << name;
    }
}

}  // namespace dwg_header_test
