// The SLC writer read back by the tests' own reader (support/slc_reader.h):
// the header byte for byte, extents rounded outwards, boundaries closed
// with n + 1 vertices, counts patched per layer (0 for an empty one), the
// table's limits, the argument checks' texts, a flattened circle within its
// chordal deviation, and the mends: write failures returned by
// GK_SLC_End, extents that would overrun their line refused, a refused
// boundary leaving nothing behind for the next contour, a table entry after
// the first layer refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gk/gk_slc.h"
#include "gk_io_fixture.h"
#include "gk_test_util.h"
#include "support/slc_reader.h"

namespace gk_slc_test {

namespace {

using Bytes = std::vector<unsigned char>;

// A seekable in-memory stream that fails every write once `room` bytes are
// in it (room < 0: never), or with once set only the first such write, so
// that a failure can be put anywhere.
struct MemStream {
    Bytes got;
    long pos = 0;
    long room;
    bool once = false;
    explicit MemStream(long room_ = -1, bool once_ = false) : room(room_), once(once_) {}
    FILE* open()
    {
        cookie_io_functions_t io{};
        io.write = [](void* cookie, const char* b, size_t n) -> ssize_t {
            auto* m = static_cast<MemStream*>(cookie);
            if (m->room >= 0 && m->pos + static_cast<long>(n) > m->room) {
                if (m->once) m->room = -1;
                return 0;
            }
            if (m->got.size() < m->pos + n) m->got.resize(m->pos + n);
            std::memcpy(&m->got[m->pos], b, n);
            m->pos += static_cast<long>(n);
            return static_cast<ssize_t>(n);
        };
        io.seek = [](void* cookie, off64_t* offset, int whence) -> int {
            auto* m = static_cast<MemStream*>(cookie);
            const long base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : m->got.size();
            m->pos = base + static_cast<long>(*offset);
            *offset = m->pos;
            return 0;
        };
        FILE* f = fopencookie(this, "wb", io);
        if (f) std::setvbuf(f, nullptr, _IONBF, 0);
        return f;
    }
};

GK_SLC_INFO make_info(FILE* f, int units = 2, const char* package = "Gorsk SLC IO")
{
    GK_SLC_INFO info{};
    info.pFile = f;
    info.units = units;
    // At most 31 bytes and a terminator; the full-size name without one
    // is set by hand where a test wants it.
    std::strncpy(info.package, package, sizeof info.package - 1);
    info.package[sizeof info.package - 1] = '\0';
    info.chord_deviation = 0.01;
    info.min_chord = 0.002;
    info.max_chord = 1e10;
    info.max_relative_deviation = 1.0 / 32;
    info.max_depth = 8;
    return info;
}

std::vector<float> tri(float x0, float y0, float x1, float y1, float x2, float y2)
{
    return {x0, y0, x1, y1, x2, y2};
}

// Two layers: a triangle at z 1.234 and two nested ones at z 2, end at 2.5.
// Extents: x 1.234 .. 3, y -1 .. 4.
int write_fixture(GK_SLC_INFO* info)
{
    GK_SLC_Begin(info);
    GK_SLC_AddTableEntry(1.234, 0.766, 0.0, info);
    GK_SLC_BeginLayer(1.234, info);
    const auto a = tri(1.234f, 0, 3, 0, 2, 2);
    GK_SLC_WriteBoundary(3, a.data(), info);
    GK_SLC_BeginLayer(2.0, info);
    const auto b = tri(1.5f, -1, 3, 1, 1.5f, 4);
    const auto c = tri(2, 1, 2, 2, 2.5f, 1);
    GK_SLC_WriteBoundary(3, b.data(), info);
    GK_SLC_WriteBoundary(3, c.data(), info);
    return GK_SLC_End(2.5, info);
}

TEST(GkSlc, FixtureHeaderBytesAndLayersReadBack)
{
    MemStream m;
    FILE* f = m.open();
    GK_SLC_INFO info = make_info(f);
    ASSERT_EQ(write_fixture(&info), 0);
    std::fclose(f);

    const std::string expected_header =
        "-SLCVER 2.0\r\n-UNIT MM\r\n-TYPE PART\r\n-PACKAGE Gorsk SLC IO\r\n"
        "-EXTENTS        1.23,       3.00       -1.00,       4.00        1.23,       2.50\r\n"
        "-CHORDDEV 0.010000\r\n-ARCRES 0.0\r\n-SURFTOL 0.0\r\n-GAPTOL 0.0\r\n"
        "-MAXGAPFOUND 0.0\r\n-EXTLWC 0.0\r\n\x1a";
    ASSERT_GE(m.got.size(), expected_header.size());
    EXPECT_EQ(std::string(m.got.begin(), m.got.begin() + expected_header.size()), expected_header);

    const slcread::File r = slcread::read(m.got);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.table.size(), 1u);
    EXPECT_FLOAT_EQ(r.table[0].min_z, 1.234f);
    EXPECT_FLOAT_EQ(r.table[0].thickness, 0.766f);
    EXPECT_EQ(r.table[0].lwc, 0.0f);
    EXPECT_EQ(r.table[0].zero, 0.0f);
    ASSERT_EQ(r.layers.size(), 2u);
    EXPECT_FLOAT_EQ(r.layers[0].z, 1.234f);
    EXPECT_FLOAT_EQ(r.layers[1].z, 2.0f);
    EXPECT_EQ(r.last_z, 2.5f);
    ASSERT_EQ(r.layers[0].boundaries.size(), 1u);
    ASSERT_EQ(r.layers[1].boundaries.size(), 2u);
    // Each boundary: 3 vertices stored as 4, the first repeated, no gaps.
    const std::vector<float> want[3] = {tri(1.234f, 0, 3, 0, 2, 2), tri(1.5f, -1, 3, 1, 1.5f, 4),
                                        tri(2, 1, 2, 2, 2.5f, 1)};
    int k = 0;
    for (const auto& layer : r.layers)
        for (const auto& bd : layer.boundaries) {
            ASSERT_EQ(bd.v.size(), 4u);
            EXPECT_EQ(bd.gaps, 0u);
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(bd.v[i].first, want[k][2 * (i % 3)]) << k << " " << i;
                EXPECT_EQ(bd.v[i].second, want[k][2 * (i % 3) + 1]) << k << " " << i;
            }
            ++k;
        }
    EXPECT_EQ(info.points, nullptr);
    EXPECT_EQ(info.point_capacity, 0);
}

// Extents of negative and positive values rounded outwards (a minimum of
// 1.234 reads 1.23, a maximum 1.24), and the rewritten line keeping the
// header's length.
TEST(GkSlc, ExtentsRoundOutwards)
{
    struct Case {
        float lo, hi;
        const char* min_text;
        const char* max_text;
    } cases[] = {
        {1.234f, 1.234f, "       1.23", "       1.24"},
        {-1.234f, -1.234f, "      -1.24", "      -1.23"},
        {-0.001f, 0.001f, "      -0.01", "       0.01"},
        {-9999999.0f, 9999999.0f, "-9999999.00", " 9999999.00"},
    };
    for (const Case& c : cases) {
        MemStream m;
        FILE* f = m.open();
        GK_SLC_INFO info = make_info(f);
        GK_SLC_Begin(&info);
        ASSERT_EQ(GK_SLC_BeginLayer(c.lo, &info), 0);
        const auto t = tri(c.lo, c.lo, c.hi, c.lo, c.hi, c.hi);
        ASSERT_EQ(GK_SLC_WriteBoundary(3, t.data(), &info), 0);
        ASSERT_EQ(GK_SLC_End(c.hi, &info), 0);
        std::fclose(f);
        const slcread::File r = slcread::read(m.got);
        ASSERT_TRUE(r.ok) << r.error;
        const std::string want = std::string("-EXTENTS ") + c.min_text + "," + c.max_text + " " +
                                 c.min_text + "," + c.max_text + " " + c.min_text + "," +
                                 c.max_text;
        EXPECT_EQ(r.line("-EXTENTS"), want) << c.lo;
        EXPECT_EQ(r.line("-CHORDDEV"), "-CHORDDEV 0.010000");
    }
}

// The package line by the name's length, and the unit line.
TEST(GkSlc, PackageAndUnitLines)
{
    const std::string thirty(30, 'p');
    const std::string thirty_one(31, 'q');
    struct Case {
        int units;
        std::string name, package_line, unit_line;
    } cases[] = {
        {2, "Gorsk SLC IO", "-PACKAGE Gorsk SLC IO", "-UNIT MM"},
        {1, thirty, "-PACKAGE " + thirty, "-UNIT INCH"},
        {0, thirty_one, "-PACKAGE Unknown", "-UNIT INCH"},
        {2, "", "-PACKAGE Unknown", "-UNIT MM"},
    };
    for (const Case& c : cases) {
        MemStream m;
        FILE* f = m.open();
        GK_SLC_INFO info = make_info(f, c.units, c.name.c_str());
        GK_SLC_Begin(&info);
        ASSERT_EQ(GK_SLC_End(0.0, &info), 0);
        std::fclose(f);
        const slcread::File r = slcread::read(m.got);
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_GE(r.header.size(), 4u);
        EXPECT_EQ(r.header[1], c.unit_line);
        EXPECT_EQ(r.header[3], c.package_line) << c.name;
    }
    // A full 32-byte name with no terminator.
    MemStream m;
    FILE* f = m.open();
    GK_SLC_INFO info = make_info(f);
    std::memset(info.package, 'x', sizeof info.package);
    GK_SLC_Begin(&info);
    GK_SLC_End(0.0, &info);
    std::fclose(f);
    EXPECT_EQ(slcread::read(m.got).line("-PACKAGE"), "-PACKAGE Unknown");
}

// Layer bookkeeping: a layer without boundaries keeps count 0 (first, in
// the middle and last), 254 table entries fit and the 255th is refused, an
// entry after the first layer is refused.
TEST(GkSlc, LayerCountsAndTable)
{
    MemStream m;
    FILE* f = m.open();
    GK_SLC_INFO info = make_info(f);
    GK_SLC_Begin(&info);
    for (int i = 0; i < 254; ++i) ASSERT_EQ(GK_SLC_AddTableEntry(i, 1, 0, &info), 0) << i;
    gktest::ReportCapture capture;
    EXPECT_EQ(GK_SLC_AddTableEntry(254, 1, 0, &info), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(capture.saw(
        "ILLEGAL INPUT: !pInfo || pInfo->table_size < 0 || pInfo->table_size >= 254"));
    const auto t = tri(0, 0, 1, 0, 0, 1);
    GK_SLC_BeginLayer(0, &info);  // empty
    GK_SLC_BeginLayer(1, &info);
    GK_SLC_WriteBoundary(3, t.data(), &info);
    GK_SLC_WriteBoundary(3, t.data(), &info);
    GK_SLC_BeginLayer(2, &info);  // empty
    GK_SLC_BeginLayer(3, &info);
    GK_SLC_WriteBoundary(3, t.data(), &info);
    const long before = m.pos;
    EXPECT_EQ(GK_SLC_AddTableEntry(9, 1, 0, &info), GK_ILLEGAL_INPUT);
    EXPECT_EQ(m.pos, before);
    GK_SLC_BeginLayer(4, &info);  // empty, last
    ASSERT_EQ(GK_SLC_End(5, &info), 0);
    std::fclose(f);
    const slcread::File r = slcread::read(m.got);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.table.size(), 254u);
    EXPECT_EQ(r.table[253].min_z, 253.0f);
    ASSERT_EQ(r.layers.size(), 5u);
    const size_t counts[5] = {0, 2, 0, 1, 0};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(r.layers[i].z, float(i));
        EXPECT_EQ(r.layers[i].boundaries.size(), counts[i]) << i;
    }
    EXPECT_EQ(r.last_z, 5.0f);
}

// Refused boundaries write nothing and leave an empty gathering buffer;
// values that would not fit the extents line's width, or are not finite,
// are refused where they enter.
TEST(GkSlc, RefusedInputWritesNothing)
{
    MemStream m;
    FILE* f = m.open();
    GK_SLC_INFO info = make_info(f);
    GK_SLC_Begin(&info);
    gktest::ReportCapture capture;
    const auto t = tri(0, 0, 1, 0, 0, 1);
    // No layer yet.
    EXPECT_EQ(GK_SLC_WriteBoundary(3, t.data(), &info), GK_ILLEGAL_INPUT);
    ASSERT_EQ(GK_SLC_BeginLayer(0, &info), 0);
    const long start = m.pos;
    const float inf = INFINITY;
    const struct {
        int count;
        std::vector<float> v;
    } bad[] = {
        {2, tri(0, 0, 1, 0, 0, 1)},
        {3, tri(0, 0, 1e8f, 0, 0, 1)},
        {3, tri(0, 0, -1e7f, 0, 0, 1)},
        {3, tri(0, 0, 1, NAN, 0, 1)},
        {3, tri(0, 0, 1, 0, inf, 1)},
    };
    for (const auto& b : bad) {
        info.point_count = 7;
        EXPECT_EQ(GK_SLC_WriteBoundary(b.count, b.v.data(), &info), GK_ILLEGAL_INPUT);
        EXPECT_EQ(m.pos, start);
        EXPECT_EQ(info.point_count, 0);
    }
    EXPECT_EQ(GK_SLC_WriteBoundary(3, nullptr, &info), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: vertex_count < 3 || !aVertex"));
    for (const double z : {1e8, -1e7, double(NAN), double(INFINITY)}) {
        EXPECT_EQ(GK_SLC_BeginLayer(z, &info), GK_ILLEGAL_INPUT) << z;
        EXPECT_EQ(m.pos, start);
    }
    // The inconsistent layer states.
    GK_SLC_INFO odd = info;
    odd.boundary_count = 1;
    odd.offset_boundary_count = 0;
    EXPECT_EQ(GK_SLC_WriteBoundary(3, t.data(), &odd), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: !pInfo->offset_boundary_count"));
    odd.boundary_count = 0;
    odd.offset_boundary_count = 300;
    EXPECT_EQ(GK_SLC_WriteBoundary(3, t.data(), &odd), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: !pInfo->boundary_count"));
    EXPECT_EQ(m.pos, start);
    // The file accepted after all of it keeps its layout.
    ASSERT_EQ(GK_SLC_WriteBoundary(3, t.data(), &info), 0);
    ASSERT_EQ(GK_SLC_End(1, &info), 0);
    std::fclose(f);
    const slcread::File r = slcread::read(m.got);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.layers.size(), 1u);
    EXPECT_EQ(r.layers[0].boundaries.size(), 1u);
    EXPECT_EQ(r.line("-EXTENTS"),
              "-EXTENTS        0.00,       1.00        0.00,       1.00        0.00,       1.00");
}

TEST(GkSlc, ArgumentChecksReportTheirTexts)
{
    gktest::ReportCapture capture;
    GK_SLC_INFO none{};
    const char byte = 0;
    EXPECT_EQ(GK_SLC_WriteByte(1, &byte, &none), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_SLC_WriteByte(0, &byte, &none), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_SLC_WriteByte(1, &byte, nullptr), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: !count || !ptr || !pInfo || !pInfo->pFile"));
    EXPECT_EQ(GK_SLC_WriteString(nullptr, &none), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: !s"));
    EXPECT_EQ(GK_SLC_WriteString("", &none), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: !(*s)"));
    EXPECT_EQ(GK_SLC_Seek(&none, 10, nullptr), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: offset <= 0 || !pInfo || !pInfo->pFile"));
    EXPECT_EQ(GK_SLC_AddTableEntry(0, 1, 0, nullptr), GK_ILLEGAL_INPUT);
    GK_SLC_INFO negative{};
    negative.table_size = -1;
    EXPECT_EQ(GK_SLC_AddTableEntry(0, 1, 0, &negative), GK_ILLEGAL_INPUT);
    // Before GK_SLC_Begin there is no table to add to.
    EXPECT_EQ(GK_SLC_AddTableEntry(0, 1, 0, &none), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_SLC_Begin(&none), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_SLC_BeginLayer(0, &none), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_SLC_End(0, &none), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_SLC_AddCurve(nullptr, &none), GK_ILLEGAL_INPUT);

    MemStream m;
    FILE* f = m.open();
    GK_SLC_INFO info = make_info(f);
    // At the very start there is no position to come back to.
    EXPECT_EQ(GK_SLC_Seek(&info, 10, nullptr), GK_UNABLE_TO_SEEK);
    EXPECT_EQ(GK_SLC_WriteByte(1, &byte, &info), 0);
    long back = -1;
    EXPECT_EQ(GK_SLC_Seek(&info, 1, &back), 0);
    EXPECT_EQ(back, 1);
    EXPECT_EQ(GK_SLC_Seek(&info, 0, nullptr), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_SLC_NoOp(&info), 0);
    std::fclose(f);
}

// A stream that fails part-way: the failure is kept and GK_SLC_End returns
// it, wherever it happened (header, table, layer data, the patches, the
// termination).
TEST(GkSlc, WriteFailureIsReturnedByEnd)
{
    MemStream clean;
    FILE* f = clean.open();
    GK_SLC_INFO info = make_info(f);
    ASSERT_EQ(write_fixture(&info), 0);
    std::fclose(f);
    const long size = static_cast<long>(clean.got.size());
    for (const long room : {0L, 10L, 300L, size - 60, size - 5, size - 1}) {
        MemStream m(room);
        FILE* g = m.open();
        GK_SLC_INFO gi = make_info(g);
        gktest::ReportCapture capture;
        EXPECT_EQ(write_fixture(&gi), GK_UNABLE_TO_WRITE) << room;
        EXPECT_TRUE(capture.saw("GK_SLC_WriteByte")) << room;
        EXPECT_EQ(gi.points, nullptr);
        std::fclose(g);
    }
    // One lost write in the middle, the termination written after it.
    for (const long room : {10L, 300L, size - 60}) {
        MemStream m(room, true);
        FILE* g = m.open();
        GK_SLC_INFO gi = make_info(g);
        EXPECT_EQ(write_fixture(&gi), GK_UNABLE_TO_WRITE) << room;
        std::fclose(g);
        ASSERT_GE(m.got.size(), 4u);
        EXPECT_EQ(slcread::le32(&m.got[m.got.size() - 4]), 0xFFFFFFFFu) << room;
    }
}

// A circle of radius 10 flattened through GK_SLC_AddCurve: the gathered
// vertices lie on the circle, no chord strays more than the chordal
// deviation from it, the closing point is dropped (no vertex repeats), and
// the counter-clockwise contour has a positive area close to pi r^2.
TEST(GkSlc, FlattenedCircleWithinDeviation)
{
    const double C[2] = {5, -3}, X[2] = {1, 0}, Y[2] = {0, 1};
    const double r = 10;
    for (const double dev : {0.1, 0.01}) {
        gktest::Curve circle(2, 1, 3, gktest::circle_cvs(2, C, X, Y, r), gktest::circle_knots());
        MemStream m;
        FILE* f = m.open();
        GK_SLC_INFO info = make_info(f);
        info.chord_deviation = dev;
        GK_SLC_Begin(&info);
        GK_SLC_BeginLayer(0, &info);
        ASSERT_GE(GK_SLC_AddCurve(&circle.n, &info), 0);
        const int n = info.point_count;
        ASSERT_GE(n, 8);
        ASSERT_EQ(GK_SLC_WriteBoundary(n, info.points, &info), 0);
        ASSERT_EQ(GK_SLC_End(0, &info), 0);
        std::fclose(f);
        const slcread::File rd = slcread::read(m.got);
        ASSERT_TRUE(rd.ok) << rd.error;
        const slcread::Boundary& bd = rd.layers.at(0).boundaries.at(0);
        ASSERT_EQ(bd.v.size(), size_t(n) + 1);
        EXPECT_EQ(bd.v.front(), bd.v.back());
        int wrong = 0;
        for (size_t i = 0; i + 1 < bd.v.size(); ++i) {
            const double x0 = bd.v[i].first - C[0], y0 = bd.v[i].second - C[1];
            const double x1 = bd.v[i + 1].first - C[0], y1 = bd.v[i + 1].second - C[1];
            if (std::fabs(std::hypot(x0, y0) - r) > 1e-5 * r) ++wrong;
            // The chord's midpoint is its farthest point from the arc.
            const double sag = r - std::hypot(0.5 * (x0 + x1), 0.5 * (y0 + y1));
            if (sag > dev * 1.0001 || sag < -1e-5) ++wrong;
            if (i + 1 < bd.v.size() - 1 && bd.v[i] == bd.v[i + 1]) ++wrong;
        }
        EXPECT_EQ(wrong, 0) << dev;
        const double area = slcread::area(bd);
        EXPECT_GT(area, 0);
        EXPECT_NEAR(area, M_PI * r * r, 2 * M_PI * r * dev) << dev;
        EXPECT_EQ(info.points, nullptr);
    }
}

// Two curves of one contour share their joint once; the buffer grows in
// steps of 2500 vertices.
TEST(GkSlc, CurvesShareTheirJointAndBufferGrows)
{
    // Two straight halves of a triangle: (0,0)-(4,0)-(0,3) and (0,3)-(0,0).
    gktest::Curve a(2, 0, 2, {0, 0, 4, 0, 0, 3}, {0, 1, 2});
    gktest::Curve b(2, 0, 2, {0, 3, 0, 0}, {0, 1});
    GK_SLC_INFO info = make_info(nullptr);
    info.min_chord = 100;  // straight spans stay whole
    ASSERT_GE(GK_SLC_AddCurve(&a.n, &info), 0);
    ASSERT_GE(GK_SLC_AddCurve(&b.n, &info), 0);
    ASSERT_EQ(info.point_count, 3);
    const float want[6] = {0, 0, 4, 0, 0, 3};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(info.points[i], want[i]) << i;
    EXPECT_EQ(info.point_capacity, 2500);
    const double p[3] = {1, 2, 3};
    while (info.point_count < 2500) ASSERT_EQ(GK_SLC_AddPoint(&info, 0, p), 0);
    EXPECT_EQ(info.point_capacity, 2500);
    ASSERT_EQ(GK_SLC_AddPoint(&info, 0, p), 0);
    EXPECT_EQ(info.point_capacity, 5000);
    EXPECT_EQ(info.points[2 * 2500], 1.0f);
    EXPECT_EQ(info.points[2 * 2500 + 1], 2.0f);
    std::free(info.points);
}

}  // namespace

}  // namespace gk_slc_test
