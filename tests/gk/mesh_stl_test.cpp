// The STL writer: the binary and ASCII layouts byte for byte, the facet
// count and its patch, failures of the stream reported rather than hidden,
// and two closed meshes read back by two independent STL readers (admesh
// and numpy-stl).
#include "bront_test_paths.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "gk/mesh_stl.h"
#include "gk/solve.h"
#include "gk_io_fixture.h"
#include "gk_test_util.h"

namespace mesh_stl_test {

namespace {

using Bytes = std::vector<unsigned char>;
using Vec = std::array<double, 3>;
using Tri = std::array<Vec, 3>;

// Builds the value from single bytes with shifts, so the result doesn't depend on the byte order
// of the machine running the test. Bytes 00 00 80 3F give 0x3F800000, which is 1.0f.
float le_float(const unsigned char* b)
{
    // The first three bytes fit in an int after their shifts, but the top one is cast first: a
    // byte of 0x80 or more shifted by 24 would overflow a signed int.
    const std::uint32_t bits =
        b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    float f;
    // Copying the bits avoids reading an integer through a float pointer, which the aliasing rules
    // forbid.
    std::memcpy(&f, &bits, 4);
    return f;
}

std::uint32_t le_u32(const unsigned char* b)
{
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// The product (b - a) x (c - a), not normalised: it points to the side from which a, b, c run
// counter-clockwise, and its length is twice the triangle's area.
Vec cross(const Vec& a, const Vec& b, const Vec& c)
{
    const Vec u = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const Vec v = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

// The triangle must have a non-zero area, because the division by the length is unguarded and
// would give NaN. Tests with degenerate triangles compare against explicit zeros instead.
Vec unit_normal(const Tri& t)
{
    Vec n = cross(t[0], t[1], t[2]);
    const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (double& x : n) x /= l;
    return n;
}

// Runs the whole sequence Begin, AddFacet per triangle, End, and returns the first non-zero code.
// After a failure End is not called, so the count is not patched. The stream stays open and
// belongs to the caller.
int write(FILE* f, bool binary, const std::vector<Tri>& tris, const double* xform = nullptr)
{
    GK_STL_FILE stl;
    int rc = GK_STL_Begin(binary, f, xform != nullptr, xform, &stl);
    if (rc != 0) return rc;
    for (const Tri& t : tris)
        if ((rc = GK_STL_AddFacet(t[0].data(), t[1].data(), t[2].data(), &stl)) != 0) return rc;
    return GK_STL_End(&stl);
}

// One digit before the point and six after make seven significant digits: 1.0 / 3 becomes
// 3.333333e-01. The longest finite double needs 14 characters plus the terminator, so 32 bytes are
// enough.
std::string e6(double v)
{
    char s[32];
    std::snprintf(s, sizeof s, "%.6e", v);
    return s;
}

// The normal is passed in rather than derived from t, so that callers can ask for the library's
// own normal or for the zero normal of a degenerate triangle.
std::string ascii_facet(const Vec& n, const Tri& t)
{
    std::string s = "  facet normal " + e6(n[0]) + " " + e6(n[1]) + " " + e6(n[2]) + "\r\n";
    s += "    outer loop\r\n";
    for (const Vec& v : t)
        s += "      vertex " + e6(v[0]) + " " + e6(v[1]) + " " + e6(v[2]) + "\r\n";
    return s + "    endloop\r\n  endfacet\r\n";
}

// The first triangle has the exact normal (0, 0, 1). The second mixes values that a float can't
// hold exactly, such as 0.1 and 1/3, with very large and very small magnitudes.
const std::vector<Tri> kTwo = {
    Tri{Vec{0, 0, 0}, Vec{1, 0, 0}, Vec{0, 1, 0}},
    Tri{Vec{0.1, -2.5e-7, 3e9}, Vec{1.0 / 3, 7, -1e-30}, Vec{-4, 0.2, 1}},
};

TEST(GkStl, EmptyBinaryFileIsItsHeaderAndAZeroCount)
{
    FILE* f = std::tmpfile();
    ASSERT_EQ(write(f, true, {}), 0);
    const Bytes b = gktest::contents(f);
    std::fclose(f);
    // 80 header bytes and a 4-byte facet count.
    ASSERT_EQ(b.size(), 84u);
    const std::string head = "Gorsk Binary STL ( ";
    // The library may have been compiled on another day than this test, so the date itself isn't
    // compared. __DATE__ has 11 characters, which makes the text 19 + 11 + 4 = 34 bytes long and
    // starts the blank padding at byte 34.
    const std::string text = head + __DATE__ + " )\r\n";  // the length only
    const std::string got(b.begin(), b.begin() + text.size());
    EXPECT_EQ(got.substr(0, head.size()), head);
    EXPECT_TRUE(gktest::is_build_date(got.substr(head.size(), 11))) << got;
    EXPECT_EQ(got.substr(head.size() + 11), " )\r\n");
    for (size_t i = text.size(); i < 78; ++i) EXPECT_EQ(b[i], ' ') << i;
    // The header's last two bytes are line feed, then carriage return, the reverse of the pair
    // that ends the text.
    EXPECT_EQ(b[78], 0x0A);
    EXPECT_EQ(b[79], 0x0D);
    EXPECT_EQ(le_u32(&b[80]), 0u);
}

TEST(GkStl, BinaryFacetsAreLittleEndianFloatsOfNormalAndVertices)
{
    FILE* f = std::tmpfile();
    ASSERT_EQ(write(f, true, kTwo), 0);
    const Bytes b = gktest::contents(f);
    std::fclose(f);
    // A facet takes 50 bytes: twelve 4-byte floats and two trailing bytes, which must be zero. Two
    // facets make 184 bytes in all.
    ASSERT_EQ(b.size(), 84u + 50u * kTwo.size());
    EXPECT_EQ(le_u32(&b[80]), kTwo.size());
    for (size_t k = 0; k < kTwo.size(); ++k) {
        const unsigned char* p = &b[84 + 50 * k];
        const Vec n = unit_normal(kTwo[k]);
        // The normal is recomputed here along another path than the writer's, so it gets a
        // tolerance. The vertices below are plain double-to-float conversions and must match
        // exactly.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(le_float(p + 4 * i), n[i], 1e-6) << k;
        // The normal fills the first 12 bytes, so component i of vertex v sits at 12 + 12 * v + 4
        // * i; the y of the last vertex is at 12 + 24 + 4 = 40.
        for (int v = 0; v < 3; ++v)
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(le_float(p + 12 + 12 * v + 4 * i), static_cast<float>(kTwo[k][v][i]));
        EXPECT_EQ(p[48], 0);
        EXPECT_EQ(p[49], 0);
    }
}

TEST(GkStl, AsciiLinesAreCrLfWithSevenSignificantDigits)
{
    FILE* f = std::tmpfile();
    ASSERT_EQ(write(f, false, kTwo), 0);
    const Bytes b = gktest::contents(f);
    std::fclose(f);
    std::string expected = "solid OBJECT\r\n";
    for (const Tri& t : kTwo) {
        double n[3];
        // The text is compared character for character, so the normal must come from the library
        // routine. One from unit_normal could differ in the last printed digit.
        GK_NormalTo3Points(t[0].data(), t[1].data(), t[2].data(), n);
        expected += ascii_facet({n[0], n[1], n[2]}, t);
    }
    expected += "endsolid OBJECT\r\n";
    EXPECT_EQ(std::string(b.begin(), b.end()), expected);
    // These look at the expected text itself. They pin the exponent to two digits, since a C
    // library printing three would change the expected and the written text alike and the
    // comparison above would not notice.
    EXPECT_NE(expected.find("3.000000e+09"), std::string::npos);
    EXPECT_NE(expected.find("-1.000000e-30"), std::string::npos);
}

TEST(GkStl, DegenerateTrianglesAreStillWritten)
{
    const Tri line = {Vec{0, 0, 0}, Vec{1, 1, 1}, Vec{2, 2, 2}};
    const Tri point = {Vec{3, 3, 3}, Vec{3, 3, 3}, Vec{3, 3, 3}};
    for (bool binary : {true, false}) {
        FILE* f = std::tmpfile();
        GK_STL_FILE stl;
        ASSERT_EQ(GK_STL_Begin(binary, f, 0, nullptr, &stl), 0);
        for (const Tri& t : {line, point})
            EXPECT_EQ(GK_STL_AddFacet(t[0].data(), t[1].data(), t[2].data(), &stl), 0);
        // AddFacet itself keeps the count, so it is already 2 before End runs.
        EXPECT_EQ(stl.facet_count, 2);
        ASSERT_EQ(GK_STL_End(&stl), 0);
        const Bytes b = gktest::contents(f);
        std::fclose(f);
        if (binary) {
            ASSERT_EQ(b.size(), 184u);
            EXPECT_EQ(le_u32(&b[80]), 2u);
            for (int i = 0; i < 3; ++i) EXPECT_EQ(le_float(&b[84 + 4 * i]), 0.0f);
        } else {
            const std::string text(b.begin(), b.end());
            // Comparing text also fixes the sign of the zeros: a normal component of -0.0 would
            // print as -0.000000e+00 and fail, while the float comparison in the binary branch
            // accepts either sign.
            EXPECT_EQ(text, "solid OBJECT\r\n" + ascii_facet({0, 0, 0}, line) +
                                ascii_facet({0, 0, 0}, point) + "endsolid OBJECT\r\n");
        }
    }
}

TEST(GkStl, TransformMovesTheVerticesAndTheNormalFollows)
{
    // A quarter turn about z, then a shift: x -> y, y -> -x.
    const double xform[16] = {0, -1, 0, 10, 1, 0, 0, 20, 0, 0, 1, 30, 0, 0, 0, 1};
    FILE* f = std::tmpfile();
    ASSERT_EQ(write(f, true, {kTwo[0]}, xform), 0);
    const Bytes b = gktest::contents(f);
    std::fclose(f);
    ASSERT_EQ(b.size(), 134u);
    // Normal first, then the moved vertices. The matrix is stored by rows with the shift in
    // elements 3, 7 and 11, so (1, 0, 0) goes to (0 + 10, 1 + 20, 30) and (0, 1, 0) to (-1 + 10,
    // 20, 30). The values are small integers, hence the exact comparison.
    const float expected[12] = {0, 0, 1, 10, 20, 30, 10, 21, 30, 9, 20, 30};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(le_float(&b[84 + 4 * i]), expected[i]) << i;
}

TEST(GkStl, ArgumentChecks)
{
    gktest::ReportCapture capture;
    GK_STL_FILE stl;
    const double p[3] = {0, 0, 0};
    EXPECT_EQ(GK_STL_Begin(1, stdout, 0, nullptr, nullptr), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_STL_Begin(1, nullptr, 0, nullptr, &stl), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_STL_Begin(1, stdout, 1, nullptr, &stl), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_STL_AddFacet(p, nullptr, p, &stl), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_STL_AddFacet(p, p, p, nullptr), GK_ILLEGAL_INPUT);
    // Value-initialised, so its stream pointer is null: the state of a record that no successful
    // Begin has filled.
    GK_STL_FILE zero{};
    EXPECT_EQ(GK_STL_AddFacet(p, p, p, &zero), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_STL_End(nullptr), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_STL_End(&zero), GK_ILLEGAL_INPUT);
    // There are five texts for eight refused calls, so it is the return codes above that check
    // each call, and the texts check the wording.
    for (const char* text :
         {"ILLEGAL INPUT: (pSTLFile != NULL) failed", "ILLEGAL INPUT: (pFile != NULL) failed",
          "ILLEGAL INPUT: (xform != NULL) failed", "ILLEGAL INPUT: (P0 && P1 && P2) failed",
          "ILLEGAL INPUT: (pSTLFile->pFile != NULL) failed"})
        EXPECT_TRUE(capture.saw(text)) << text;
    // A negative count is refused before anything is written.
    FILE* f = std::tmpfile();
    ASSERT_EQ(GK_STL_Begin(1, f, 0, nullptr, &stl), 0);
    // Sets the count directly, a state that adding facets does not produce here.
    stl.facet_count = -1;
    EXPECT_EQ(GK_STL_End(&stl), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: (pSTLFile->facet_count >= 0) failed"));
    const Bytes b = gktest::contents(f);
    // Begin writes a zero count as a placeholder. Finding it unchanged shows that the refused End
    // did not patch it.
    EXPECT_EQ(le_u32(&b[80]), 0u);
    std::fclose(f);
}

TEST(GkStl, StreamFailuresAreReported)
{
    for (bool binary : {true, false}) {
        FILE* full = std::fopen("/dev/full", "wb");
        ASSERT_TRUE(full);
        // /dev/full opens normally and fails on writing. The 184 bytes may wait in the stdio
        // buffer until End, so the error can surface at different steps, and the test asks for a
        // non-zero code rather than a particular one.
        EXPECT_NE(write(full, binary, kTwo), 0) << binary;
        std::fclose(full);
    }
    // A pipe cannot seek back to the count; ASCII needs no seek.
    const std::string path = testing::TempDir() + "gk_stl_pipe.stl";
    // The order matters: both runs write to the same path, and the ASCII run must come last
    // because its output is what gets read back below.
    for (bool binary : {true, false}) {
        FILE* pipe = popen(("cat > " + path).c_str(), "w");
        ASSERT_TRUE(pipe);
        EXPECT_EQ(write(pipe, binary, kTwo), binary ? GK_UNABLE_TO_SEEK : 0) << binary;
        // pclose waits for cat to exit, so the file is complete before it is opened again.
        pclose(pipe);
    }
    FILE* back = std::fopen(path.c_str(), "rb");
    ASSERT_TRUE(back);
    const Bytes b = gktest::contents(back);
    std::fclose(back);
    std::remove(path.c_str());
    EXPECT_EQ(std::string(b.begin(), b.begin() + 14), "solid OBJECT\r\n");

    // A disk that fills up in the middle of the third facet: the count says
    // two, the facets written in full.
    std::vector<unsigned char> room(84 + 50 * 2 + 20);
    FILE* f = fmemopen(room.data(), room.size(), "wb");
    ASSERT_TRUE(f);
    // Without buffering, running out of room shows up in the very AddFacet call that hits it. With
    // a buffer the call would succeed and the error would come later, at a flush. This must happen
    // before any output on the stream.
    std::setvbuf(f, nullptr, _IONBF, 0);
    GK_STL_FILE stl;
    ASSERT_EQ(GK_STL_Begin(1, f, 0, nullptr, &stl), 0);
    const Tri& t = kTwo[1];
    EXPECT_EQ(GK_STL_AddFacet(t[0].data(), t[1].data(), t[2].data(), &stl), 0);
    EXPECT_EQ(GK_STL_AddFacet(t[0].data(), t[1].data(), t[2].data(), &stl), 0);
    // Of this facet's 50 bytes 20 fit. The call fails and leaves the count at the two whole
    // facets.
    EXPECT_EQ(GK_STL_AddFacet(t[0].data(), t[1].data(), t[2].data(), &stl), -1);
    EXPECT_EQ(stl.facet_count, 2);
    // End still succeeds, because it overwrites the count at byte 80 in place and needs no further
    // room.
    EXPECT_EQ(GK_STL_End(&stl), 0);
    std::fclose(f);
    EXPECT_EQ(le_u32(&room[80]), 2u);
    // No room for the header at all.
    std::vector<unsigned char> tiny(40);
    f = fmemopen(tiny.data(), tiny.size(), "wb");
    std::setvbuf(f, nullptr, _IONBF, 0);
    // 40 bytes can't hold even the 80-byte header text, so Begin fails with a code of its own.
    EXPECT_EQ(GK_STL_Begin(1, f, 0, nullptr, &stl), -2);
    std::fclose(f);
}

// Binary normals are a plain cross product; they must agree with the
// least-squares normal, thin triangles included, and a zero cross product
// (coincident or exactly collinear points) writes a zero normal.  The batch
// entry, two facets side by side, writes the bits single facets do, ties
// between edge lengths included.
TEST(GkStl, BinaryNormalsAgreeWithTheLeastSquaresNormal)
{
    const double far = 1e6, thin = 1e-7;
    // The order is significant: the last four cases are the ones whose normal is zero, and the
    // check below picks them by position. New cases with a proper normal belong before them.
    const std::vector<Tri> cases = {
        {Vec{0, 0, 0}, Vec{1, 0, 0}, Vec{0, 1, 0}},
        {Vec{0, 1, 0}, Vec{1, 0, 0}, Vec{0, 0, 0}},  // the other orientation
        {Vec{far, far, far}, Vec{far + 1, far, far + 0.5}, Vec{far, far + 2, far - 1}},
        {Vec{0, 0, 0}, Vec{1, 0, 0}, Vec{0.5, thin, 0}},           // flat cap
        {Vec{0, 0, 0}, Vec{1, 0, 0}, Vec{1, thin, thin}},          // needle
        {Vec{0, 0, 0}, Vec{1e-9, 0, 0}, Vec{0, 0, 1e-9}},          // tiny
        {Vec{-3e8, 1e8, 0}, Vec{2e8, 0, 1e8}, Vec{0, 4e8, -1e8}},  // huge
        {Vec{0.1, -2.5e-7, 3e9}, Vec{1.0 / 3, 7, -1e-30}, Vec{-4, 0.2, 1}},
        {Vec{1, 2, 3}, Vec{1, 2, 3}, Vec{4, 5, 7}},     // two points coincide
        {Vec{-0.0, 1, 0}, Vec{0, 3, -0.0}, Vec{-0.0, 2, 0}},  // collinear, signed zeros
        {Vec{0, 0, 0}, Vec{0.5, 1, 2}, Vec{1, 2, 4}},   // exactly collinear
        {Vec{3, 3, 3}, Vec{3, 3, 3}, Vec{3, 3, 3}},
    };
    Bytes written[2];
    std::vector<double> points;
    std::vector<int> indices;
    for (const Tri& t : cases)
        for (const Vec& v : t) {
            // Taken before the insertion, this is the index of the point about to be added. Points
            // are not shared, so facet k uses 3k, 3k + 1 and 3k + 2.
            indices.push_back(static_cast<int>(points.size() / 3));
            points.insert(points.end(), v.begin(), v.end());
        }
    for (bool batch : {false, true}) {
        FILE* f = std::tmpfile();
        GK_STL_FILE stl;
        ASSERT_EQ(GK_STL_Begin(1, f, 0, nullptr, &stl), 0);
        if (batch)
            ASSERT_EQ(GK_STL_AddFacets(points.data(), indices.data(), (int)cases.size(), &stl), 0);
        else
            for (const Tri& t : cases)
                ASSERT_EQ(GK_STL_AddFacet(t[0].data(), t[1].data(), t[2].data(), &stl), 0);
        ASSERT_EQ(GK_STL_End(&stl), 0);
        // The flag doubles as the index: written[0] holds the file made facet by facet, written[1]
        // the one made by the batch entry.
        const Bytes b = written[batch] = gktest::contents(f);
        std::fclose(f);
        ASSERT_EQ(b.size(), 84 + 50 * cases.size());
        for (size_t k = 0; k < cases.size(); ++k) {
            const Tri& t = cases[k];
            double n[3];
            GK_NormalTo3Points(t[0].data(), t[1].data(), t[2].data(), n);
            const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            // With 12 cases this is true for k = 8 to 11.
            const bool zero = k + 4 >= cases.size();
            EXPECT_EQ(length == 0, zero) << k;
            for (int i = 0; i < 3; ++i) {
                const float got = le_float(&b[84 + 50 * k + 4 * i]);
                // The zero normal is compared as bits, because -0.0 equals 0.0 as a float but has
                // the bits 0x80000000.
                if (zero)
                    EXPECT_EQ(le_u32(&b[84 + 50 * k + 4 * i]), 0u) << k << " " << batch;
                else
                    EXPECT_NEAR(got, n[i], 1e-5) << k << " " << batch;
            }
        }
    }
    EXPECT_EQ(written[0], written[1]);
}

// The batch entry writes what one facet at a time writes, within one block,
// across 1 MB blocks and with an odd facet left after the pairs; after a
// short write it counts the facets that reached the stream whole.
TEST(GkStl, FacetBatchesMatchSingleFacetsAndCountShortWrites)
{
    // 45001 facets of 50 bytes are 2,250,050 bytes, more than two blocks of 1 MB, and the odd
    // number leaves a facet over after the pairs.
    const int most = 45001;  // more than two blocks
    std::vector<double> points;
    std::vector<int> indices;
    // Facet t uses points t, t + 2 and t + 1, so the last facet reaches index most + 1 and two
    // extra points are needed.
    for (int i = 0; i < most + 2; ++i) {
        const double a = 0.01 * i;
        points.insert(points.end(), {std::cos(a) * (1 + a), std::sin(a), 0.3 * a - 2});
    }
    for (int t = 0; t < most; ++t) indices.insert(indices.end(), {t, t + 2, t + 1});
    // Besides the quarter turn and the shift, z is doubled. That is no rigid motion, so the normal
    // of a moved triangle is in general not the turned normal of the original one.
    const double xform[16] = {0, -1, 0, 10, 1, 0, 0, 20, 0, 0, 2, 30, 0, 0, 0, 1};
    // 1001 is odd and 3000 even, and both stay within one block (150,000 bytes for 3000).
    for (int n : {1001, 3000, most})
        for (const double* x : {(const double*)nullptr, xform})
            for (bool binary : {true, false}) {
                if (!binary && n == most) continue;  // the text goes one facet at a time
                Bytes out[2];
                for (int batch = 0; batch < 2; ++batch) {
                    FILE* f = std::tmpfile();
                    GK_STL_FILE stl;
                    ASSERT_EQ(GK_STL_Begin(binary, f, x != nullptr, x, &stl), 0);
                    const double* p = points.data();
                    if (batch) {
                        ASSERT_EQ(GK_STL_AddFacets(p, indices.data(), n, &stl), 0);
                    } else {
                        for (int t = 0; t < n; ++t) {
                            const int* v = &indices[3 * t];
                            ASSERT_EQ(
                                GK_STL_AddFacet(p + 3 * v[0], p + 3 * v[1], p + 3 * v[2], &stl), 0);
                        }
                    }
                    EXPECT_EQ(stl.facet_count, n);
                    ASSERT_EQ(GK_STL_End(&stl), 0);
                    out[batch] = gktest::contents(f);
                    std::fclose(f);
                }
                // Only the binary size can be predicted; the length of the text varies with the
                // minus signs.
                if (binary) {
                    EXPECT_EQ(out[0].size(), 84u + 50u * n) << n;
                }
                EXPECT_EQ(out[0], out[1]) << n << " " << binary << " " << (x != nullptr);
            }
    const int n = 3000;

    // Room for 1400 facets and 20 bytes: the first block breaks off.
    std::vector<unsigned char> room(84 + 50 * 1400 + 20);
    FILE* f = fmemopen(room.data(), room.size(), "wb");
    ASSERT_TRUE(f);
    std::setvbuf(f, nullptr, _IONBF, 0);
    GK_STL_FILE stl;
    ASSERT_EQ(GK_STL_Begin(1, f, 0, nullptr, &stl), 0);
    EXPECT_EQ(GK_STL_AddFacets(points.data(), indices.data(), n, &stl), -1);
    // The room beyond the header is 70,020 bytes, which is 1400 whole facets and 20 bytes of the
    // next. The partial facet is not counted.
    EXPECT_EQ(stl.facet_count, 1400);
    EXPECT_EQ(GK_STL_End(&stl), 0);
    std::fclose(f);
    EXPECT_EQ(le_u32(&room[80]), 1400u);

    // A stream that fails once and then takes bytes again: nothing is
    // written after the failed block, which would leave a gap in the file.
    gktest::FlakyStream flaky(room.size());
    f = flaky.open();
    ASSERT_TRUE(f);
    ASSERT_EQ(GK_STL_Begin(1, f, 0, nullptr, &stl), 0);
    // All 45001 facets are passed so that more blocks would follow the failing one; 3000 would end
    // with the first block and could not show that writing stops.
    EXPECT_EQ(GK_STL_AddFacets(points.data(), indices.data(), most, &stl), -1);
    EXPECT_EQ(stl.facet_count, 1400);
    std::fclose(f);
    // End is not called on this stream, so what it received comes from Begin and AddFacets alone,
    // and any byte written after the failure would make it longer.
    EXPECT_EQ(flaky.got.size(), room.size());

    gktest::ReportCapture capture;
    // The record still refers to the stream closed above, so these calls must be refused before
    // anything is written.
    EXPECT_EQ(GK_STL_AddFacets(points.data(), indices.data(), -1, &stl), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_STL_AddFacets(nullptr, indices.data(), 1, &stl), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_STL_AddFacets(points.data(), indices.data(), 1, nullptr), GK_ILLEGAL_INPUT);
}

// ------------------------------------------------- independent readers

std::vector<Tri> box()
{
    // The cube [-1, 1]^3, every face two triangles counter-clockwise seen
    // from outside.
    std::vector<Tri> tris;
    for (int axis = 0; axis < 3; ++axis)
        for (int side : {-1, 1}) {
            // The next two axes in cyclic order, which keeps (u, v, axis) right-handed: axis 1
            // gives u = 2 and v = 0.
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            auto corner = [&](double a, double b) {
                Vec p{};
                p[axis] = side;
                p[u] = a;
                p[v] = b;
                return p;
            };
            // (u, v, axis) is right-handed: counter-clockwise in (u, v)
            // faces +axis, clockwise faces -axis.
            const Vec p = corner(-1, -1), q = corner(1, -1), r = corner(1, 1), t = corner(-1, 1);
            if (side > 0) {
                // For axis 2 and side 1 the points are p = (-1, -1, 1), q = (1, -1, 1), r = (1, 1,
                // 1), and (2, 0, 0) x (2, 2, 0) = (0, 0, 4) points outwards. The other side uses
                // the same diagonal p-r with the order reversed.
                tris.push_back({p, q, r});
                tris.push_back({p, r, t});
            } else {
                tris.push_back({p, t, r});
                tris.push_back({p, r, q});
            }
        }
    return tris;
}

// A latitude-longitude sphere of radius 1.5 about an off-origin centre, with triangles
// counter-clockwise seen from outside.
std::vector<Tri> sphere()
{
    const int nlat = 8, nlon = 16;
    const Vec c = {0.1, 0.2, 0.3};
    const double r = 1.5;
    auto at = [&](int i, int j) {
        const double th = GK_PI * i / nlat, ph = 2 * GK_PI * j / nlon;
        // The poles are returned directly because the computed sine of pi is not exactly zero.
        // Each pole is thus the same point for every j, without which the triangles around it
        // would not meet.
        if (i == 0) return Vec{c[0], c[1], c[2] + r};
        if (i == nlat) return Vec{c[0], c[1], c[2] - r};
        return Vec{c[0] + r * std::sin(th) * std::cos(ph), c[1] + r * std::sin(th) * std::sin(ph),
                   c[2] + r * std::cos(th)};
    };
    std::vector<Tri> tris;
    for (int i = 0; i < nlat; ++i)
        for (int j = 0; j < nlon; ++j) {
            const Vec a = at(i, j), b = at(i + 1, j), cc = at(i + 1, j + 1), d = at(i, j + 1);
            // In the last band b and cc are both the south pole, and in the first a and d are both
            // the north pole. Skipping those triangles leaves 2 * 8 * 16 - 2 * 16 = 224, none of
            // them degenerate.
            if (i + 1 < nlat) tris.push_back({a, b, cc});
            if (i > 0) tris.push_back({a, cc, d});
        }
    return tris;
}

// Volume by the divergence theorem over the triangles as floats.
double volume(const std::vector<Tri>& tris)
{
    // Each triangle adds the signed volume of its tetrahedron with the origin. For a closed mesh
    // the parts outside cancel, so the origin's position doesn't matter, and outward orientation
    // gives a positive sum.
    double v = 0;
    for (const Tri& t : tris) {
        Vec p[3];
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i) p[k][i] = static_cast<float>(t[k][i]);
        v += (p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) -
              p[0][1] * (p[1][0] * p[2][2] - p[1][2] * p[2][0]) +
              p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0])) /
             6;
    }
    return v;
}

std::string run(const std::string& command)
{
    std::string out;
    FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
    if (!p) return "";
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int status = pclose(p);
    // The status goes after the output, so a failing command stays visible in the report that the
    // expectations print.
    if (status != 0) out += "\nexit status " + std::to_string(status);
    return out;
}

// Facets as a reader holds them: normal, then the three vertices.
using Facet = std::array<float, 12>;

// Any mismatch returns an empty list instead of failing here; the size check in expect_same_facets
// then reports it.
std::vector<Facet> read_binary(const std::string& path)
{
    std::vector<Facet> facets;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return facets;
    const Bytes b = gktest::contents(f);
    std::fclose(f);
    if (b.size() < 84) return facets;
    const std::uint32_t n = le_u32(&b[80]);
    // The 50ull makes the product 64 bits wide, so a corrupt, huge count can't wrap round to a
    // size that happens to match.
    if (b.size() != 84 + 50ull * n) return facets;
    for (std::uint32_t k = 0; k < n; ++k) {
        Facet x;
        for (int i = 0; i < 12; ++i) x[i] = le_float(&b[84 + 50 * k + 4 * i]);
        facets.push_back(x);
    }
    return facets;
}

std::vector<Facet> read_numpy_stl(const std::string& path)
{
    std::istringstream in(
        run("/usr/bin/python3 " BRONT_SOURCE_DIR "/tests/gk/stl_read.py " + path));
    size_t n = 0;
    std::vector<Facet> facets;
    // The script's output is read as a facet count followed by twelve numbers per facet. Without a
    // count, for instance when the script did not run, the list stays empty.
    if (!(in >> n)) return facets;
    for (size_t k = 0; k < n; ++k) {
        Facet x;
        for (float& v : x) {
            std::string word;
            in >> word;
            // Going through a word and strtod also accepts forms such as nan, which reading
            // straight into a float would treat as a stream error.
            v = static_cast<float>(std::strtod(word.c_str(), nullptr));
        }
        // When the output ends early the incomplete facet is dropped, and the difference in size
        // gives it away.
        if (in) facets.push_back(x);
    }
    return facets;
}

// The value of one statistic on admesh's report, -1e300 when missing.
double admesh_stat(const std::string& report, const std::string& name)
{
    const size_t at = report.find(name);
    if (at == std::string::npos) return -1e300;
    // The colon is searched from the name onwards, so an earlier statistic on the same line does
    // no harm. strtod skips the blanks and stops after the first number.
    const size_t colon = report.find(':', at);
    return std::strtod(report.c_str() + colon + 1, nullptr);
}

void expect_same_facets(const std::vector<Facet>& got, const std::vector<Tri>& tris, bool binary,
                        const char* reader)
{
    // Ends this function only, and guards the indexing below. Facets are then compared by
    // position, so a reader must keep the order of facets and of their vertices.
    ASSERT_EQ(got.size(), tris.size()) << reader;
    for (size_t k = 0; k < tris.size(); ++k) {
        for (int v = 0; v < 3; ++v)
            for (int i = 0; i < 3; ++i) {
                const double want = tris[k][v][i], have = got[k][3 + 3 * v + i];
                if (binary)
                    EXPECT_EQ(have, static_cast<float>(want)) << reader << " facet " << k;
                else
                    EXPECT_NEAR(have, want, 1e-6 * std::max(1.0, std::fabs(want)))
                        << reader << " facet " << k;
            }
        // The normal is of unit length and agrees with the vertex order.
        Tri t;
        for (int v = 0; v < 3; ++v)
            for (int i = 0; i < 3; ++i) t[v][i] = got[k][3 + 3 * v + i];
        const Vec n = unit_normal(t);
        const double len =
            std::sqrt(got[k][0] * got[k][0] + got[k][1] * got[k][1] + got[k][2] * got[k][2]);
        EXPECT_NEAR(len, 1.0, 1e-6) << reader << " facet " << k;
        // The normal is recomputed from the rounded vertices, so it may deviate a little: a cosine
        // of 0.9999 allows about 0.8 degrees, while a flipped normal would give -1.
        EXPECT_GT(n[0] * got[k][0] + n[1] * got[k][1] + n[2] * got[k][2], 0.9999)
            << reader << " facet " << k;
    }
}

TEST(GkStlOracle, BoxAndSphereReadBackByAdmeshAndNumpyStl)
{
    // Both readers must be installed (scripts/deps): a missing oracle fails.
    ASSERT_EQ(std::system("command -v admesh >/dev/null"), 0) << "admesh is not installed";
    ASSERT_EQ(std::system("/usr/bin/python3 -c 'import stl' 2>/dev/null"), 0)
        << "numpy-stl (python3-stl) is not installed";
    const struct {
        const char* name;
        std::vector<Tri> tris;
        double volume;  // closed form, or the polyhedron's
    } shapes[] = {{"box", box(), 8.0}, {"sphere", sphere(), volume(sphere())}};
    ASSERT_EQ(shapes[1].tris.size(), 2u * 8 * 16 - 2 * 16);
    // The closed form is about 14.137. The inscribed polyhedron is smaller, so this is a coarse
    // check of sphere() and volume(), and admesh is compared with the polyhedron's own volume.
    EXPECT_NEAR(shapes[1].volume, 4.0 / 3 * GK_PI * 1.5 * 1.5 * 1.5, 1.5);
    for (const auto& shape : shapes)
        for (bool binary : {true, false}) {
            SCOPED_TRACE(std::string(shape.name) + (binary ? " binary" : " ascii"));
            const std::string path =
                testing::TempDir() + "gk_stl_" + shape.name + (binary ? ".stl" : "_ascii.stl");
            const std::string copy = path + ".admesh";
            FILE* f = std::fopen(path.c_str(), binary ? "wb" : "w");
            ASSERT_TRUE(f);
            ASSERT_EQ(write(f, binary, shape.tris), 0);
            // Closing flushes the stream, which must happen before the other programs open the
            // file.
            std::fclose(f);

            expect_same_facets(read_numpy_stl(path), shape.tris, binary, "numpy-stl");

            // admesh without repairs copies what it read into a binary file.
            run("admesh -c -b " + copy + " " + path);
            // The copy is binary in both rounds, but the flag still tells how the original was
            // written: after an ASCII file the values have been through seven digits and need the
            // tolerance.
            expect_same_facets(read_binary(copy), shape.tris, binary, "admesh");
            // With its checks: a closed, consistently oriented solid whose
            // normals admesh leaves alone.
            const std::string report = run("admesh " + path);
            EXPECT_EQ(admesh_stat(report, "Number of facets"),
                      static_cast<double>(shape.tris.size()))
                << report;
            // A statistic missing from the report reads as -1e300, so it fails here instead of
            // passing for zero.
            EXPECT_EQ(admesh_stat(report, "Facets reversed"), 0) << report;
            EXPECT_EQ(admesh_stat(report, "Normals fixed"), 0) << report;
            EXPECT_EQ(admesh_stat(report, "Backwards edges"), 0) << report;
            EXPECT_EQ(admesh_stat(report, "Degenerate facets"), 0) << report;
            EXPECT_EQ(admesh_stat(report, "Total disconnected facets"), 0) << report;
            EXPECT_NEAR(admesh_stat(report, "Volume"), shape.volume, 1e-4) << report;
            std::remove(path.c_str());
            std::remove(copy.c_str());
        }
}

}  // namespace

}  // namespace mesh_stl_test
