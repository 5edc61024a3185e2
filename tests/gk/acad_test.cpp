// The AutoCAD colour index and object coordinate system: every palette
// entry against the test's own hue rule, the nearest index against brute
// force, the axes and transforms of unit extrusions against a table made
// by a peer's OCS (tests/gk/acad_ocs_table.py; the 1/64 rows by hand, as
// that peer normalizes first), and the insert transform on points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "gk/gk_acad.h"
#include "gk/transfrm.h"

namespace acad_test {

// Hue h (degrees), value v, saturation s to bytes, truncated: chroma c,
// the second largest x, the smallest m.
void hsv(double h, double v, double s, int rgb[3])
{
    // Chroma is split off first so that the smallest channel is m = v - c. With v = 255 and s =
    // 0.5, c and m are both 127.5.
    const double c = v * s, hp = h / 60.0;
    // The middle channel rises and falls linearly within each pair of 60-degree sectors. At 15
    // degrees hp is 0.25, so x is a quarter of c: 63.75 for c = 255, which ends as 63 in index 20.
    const double x = c * (1 - std::fabs(std::fmod(hp, 2.0) - 1));
    const double m = v - c;
    double r = 0, g = 0, b = 0;
    // Each sector sets two channels and leaves the third at 0, so that one becomes m alone. The
    // chain relies on h lying in [0, 360); the largest hue asked for here is 345.
    if (hp < 1) r = c, g = x;
    else if (hp < 2) r = x, g = c;
    else if (hp < 3) g = c, b = x;
    else if (hp < 4) g = x, b = c;
    else if (hp < 5) r = x, b = c;
    else r = c, b = x;
    // The sum is truncated, not its parts: 127.5 + 127.5 gives 255, where truncating each part
    // first would give 254.
    rgb[0] = static_cast<int>(r + m);
    rgb[1] = static_cast<int>(g + m);
    rgb[2] = static_cast<int>(b + m);
}

// Walks the palette and two indices beyond each end. Indices below 10 and from 250 up come from
// fixed lists, the ones between from the hue rule in hsv, and those out of range must come back
// white.
TEST(AcadColor, EveryEntryFollowsTheRule)
{
    const int first[10][3] = {{0, 0, 0},     {255, 0, 0},   {255, 255, 0}, {0, 255, 0},
                              {0, 255, 255}, {0, 0, 255},   {255, 0, 255}, {255, 255, 255},
                              {128, 128, 128}, {220, 220, 220}};
    // One brightness serves two neighbouring indices, the even one at full saturation and the odd
    // one at half.
    const int values[5] = {255, 221, 184, 149, 114};
    const int greys[6] = {84, 118, 152, 186, 220, 255};
    for (int i = -2; i <= 257; ++i) {
        int want[3];
        if (i < 0 || i > 255) {
            want[0] = want[1] = want[2] = 255;
        } else if (i < 10) {
            for (int a = 0; a < 3; ++a) want[a] = first[i][a];
        } else if (i < 250) {
            // k is the place within a block of ten that shares one hue. For i = 37, k is 7, the
            // integer division gives block 2 and so 30 degrees, the value is values[3] = 149 and
            // the saturation 0.5.
            const int k = (i - 10) % 10;
            hsv(15.0 * ((i - 10) / 10), values[k / 2], k % 2 ? 0.5 : 1.0, want);
        } else {
            want[0] = want[1] = want[2] = greys[i - 250];
        }
        // No palette channel is -1, so an output the call leaves unwritten shows up as a mismatch.
        int r = -1, g = -1, b = -1;
        GK_ACAD_GetColorRGB(i, &r, &g, &b);
        EXPECT_EQ(r, want[0]) << i;
        EXPECT_EQ(g, want[1]) << i;
        EXPECT_EQ(b, want[2]) << i;
    }
    // The telling rows as written.
    const int rows[][4] = {{10, 255, 0, 0},    {11, 255, 127, 127}, {12, 221, 0, 0},
                           {13, 221, 110, 110}, {17, 149, 74, 74},  {19, 114, 57, 57},
                           {20, 255, 63, 0},   {21, 255, 159, 127}};
    // These literals do not pass through hsv, so a mistake in the helper that matched one in the
    // palette would still be caught.
    for (const auto& row : rows) {
        int r, g, b;
        GK_ACAD_GetColorRGB(row[0], &r, &g, &b);
        EXPECT_EQ(r, row[1]);
        EXPECT_EQ(g, row[2]);
        EXPECT_EQ(b, row[3]);
    }
    // Null outputs must be accepted; the check is simply that the call returns.
    GK_ACAD_GetColorRGB(5, nullptr, nullptr, nullptr);
}

// The palette is read back through GK_ACAD_GetColorRGB, so this test covers only the search;
// whether the entries themselves are right is the previous test's concern.
TEST(AcadColor, NearestIndexAgainstBruteForce)
{
    int c = -1;
    EXPECT_EQ(GK_ACAD_GetColorIndex(255, 0, 0, &c), 0);
    EXPECT_EQ(c, 1);  // 10 is the same colour and loses the tie
    EXPECT_EQ(GK_ACAD_GetColorIndex(0, 0, 0, &c), 0);
    EXPECT_EQ(c, 0);
    // Channels outside 0 to 255 are clamped before the search, so this query is pure red again.
    EXPECT_EQ(GK_ACAD_GetColorIndex(300, -5, 0, &c), 0);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(GK_ACAD_GetColorIndex(1, 2, 3, nullptr), GK_ILLEGAL_INPUT);
    int palette[256][3];
    for (int i = 0; i < 256; ++i) GK_ACAD_GetColorRGB(i, &palette[i][0], &palette[i][1], &palette[i][2]);
    // Red runs from -20 to 269 and so leaves the byte range at both ends, while green and blue
    // stay inside and hit both 0 and 255.
    for (int r = -20; r <= 275; r += 17)
        for (int g = 0; g <= 255; g += 15)
            for (int b = 0; b <= 255; b += 15) {
                // Only the expected side is clamped here; the call below gets the raw r and has to
                // clamp it itself.
                const int q[3] = {std::clamp(r, 0, 255), g, b};
                int best = 0;
                long bd = -1;
                for (int i = 0; i < 256; ++i) {
                    long d = 0;
                    for (int a = 0; a < 3; ++a) d += long{q[a] - palette[i][a]} * (q[a] - palette[i][a]);
                    // A negative bd means nothing has been compared yet. The strict comparison
                    // keeps the lowest index among equal distances, the tie rule the index search
                    // must share.
                    if (bd < 0 || d < bd) bd = d, best = i;
                }
                ASSERT_EQ(GK_ACAD_GetColorIndex(r, g, b, &c), 0);
                ASSERT_EQ(c, best) << r << " " << g << " " << b;
            }
}

// A unit extrusion direction n with the x and y axes expected for it; the z axis is n itself.
struct OcsRow {
    double n[3], ax[3], ay[3];
};

// Made by tests/gk/acad_ocs_table.py.
const OcsRow kOcs[] = {
    {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
    {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
    {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
    {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
    {{0, 1, 0}, {-1, 0, 0}, {0, -0, 1}},
    {{0, -1, 0}, {1, 0, -0}, {0, 0, 1}},
    {{0.57735026918962584, 0.57735026918962584, 0.57735026918962584}, {-0.70710678118654757, 0.70710678118654757, 0}, {-0.40824829046386307, -0.40824829046386307, 0.81649658092772615}},
    {{-0.2672612419124244, 0.53452248382484879, -0.80178372573727319}, {-0.89442719099991586, -0.44721359549995793, 0}, {-0.35856858280031811, 0.71713716560063623, 0.59761430466719678}},
    {{0.00099999750000937492, 0.0019999950000187498, 0.99999750000937493}, {0.99999950000037485, 0, -0.00099999950000037477}, {-1.9999940000219997e-06, 0.99999800000799999, -0.0019999940000219999}},
    {{0.0099994950382505301, -0.00099994950382505305, -0.99994950382505299}, {-0.99995000374968757, 0, -0.0099995000374968751}, {9.9989951009936017e-06, 0.99999950005037008, -0.00099989951009936016}},
    {{0.59999999999999998, -0.80000000000000004, 0}, {0.80000000000000004, 0.59999999999999998, -0}, {0, 0, 1}},
    {{-0.87322957098771448, 0.44549084288230695, 0.19750449427955735}, {-0.45444245888953777, -0.89077609507576627, 0}, {0.17593228217425813, -0.089754428022136706, 0.98030198140133151}},
    {{-0.75356444748961693, 0.57964126046307007, -0.31009132952801471}, {-0.60969509969414204, -0.79263603590106235, 0}, {-0.24578956220437562, 0.18906116407087198, 0.95070677253901392}},
    {{0.7233505406923616, -0.66388096866806545, 0.18980530740845758}, {0.67617260451913141, 0.73674324489459286, -0}, {-0.13983777807832276, 0.12834114906193117, 0.98182174822091861}},
    {{0.6483328223417596, 0.20257487679263247, -0.73391278144396577}, {-0.2982359221746117, 0.95449218683269421, 0}, {0.70051401570491612, 0.21887915516967543, 0.6792437185820579}},
    {{0.40292781582593096, -0.55084010200350664, -0.73090653113685544}, {0.80711824209882632, 0.59038982314340427, -0}, {0.43151977765224719, -0.58992799454972988, 0.682477576731638}},
    {{0.6317987712989116, -0.6414390289217744, -0.43518534529677877}, {0.71244018484564875, 0.70173284305146921, -0}, {0.30538384960944387, -0.31004352784535455, 0.90034088835225257}},
    {{-0.76420104698767466, 0.63301307034081844, 0.12365764254841595}, {-0.63790906036652872, -0.77011170014634411, 0}, {0.095230197339049513, -0.078882330565200096, 0.99232494045013719}},
    {{-0.92438523665581518, -0.32948169363905677, 0.19223357617625311}, {0.33574358002711163, -0.9419534216035198, 0}, {0.18107507482630253, 0.064541189066829707, 0.98134919992349756}},
};

// The axes must appear as the columns of the transform, with n as the third. For n = +y, world z
// cross n gives Ax = -x, and n cross Ax gives Ay = +z, as in the table.
TEST(AcadOcs, AxesAndTransformAgainstThePeerTable)
{
    for (const OcsRow& row : kOcs) {
        double ax[3], ay[3];
        GK_ACAD_ArbitraryAxis(row.n, ax, ay);
        GK_XFORM x;
        GK_ACAD_GetOCSXform(row.n, x);
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(ax[a], row.ax[a], 1e-15) << row.n[0] << " " << row.n[1] << " " << row.n[2];
            EXPECT_NEAR(ay[a], row.ay[a], 1e-15);
            EXPECT_NEAR(x[a][0], row.ax[a], 1e-15);
            EXPECT_NEAR(x[a][1], row.ay[a], 1e-15);
            EXPECT_NEAR(x[a][2], row.n[a], 1e-15);
            // The system only turns: no translation and a plain bottom row, compared exactly.
            EXPECT_EQ(x[a][3], 0.0);
            EXPECT_EQ(x[3][a], 0.0);
        }
        EXPECT_EQ(x[3][3], 1.0);
    }
}

TEST(AcadOcs, LimitRowsAndLengths)
{
    // The test is strict and on N as given: 1/128 takes Ax from world y,
    // 1/64 from world z.
    const double n1[3] = {1.0 / 128, 0, 1}, n2[3] = {1.0 / 64, 0, 1};
    double ax[3], ay[3];
    GK_ACAD_ArbitraryAxis(n1, ax, ay);
    // World y cross n1 is (1, 0, -1/128), and l is its length.
    const double l = std::hypot(1.0, 1.0 / 128);
    EXPECT_NEAR(ax[0], 1 / l, 1e-16);
    EXPECT_EQ(ax[1], 0.0);
    EXPECT_NEAR(ax[2], -1.0 / 128 / l, 1e-16);
    // Ay may be left out. World z cross n2 is (0, 1/64, 0), which normalizes to exactly +y. 1/64
    // is exact in binary, so this row sits right on the limit.
    GK_ACAD_ArbitraryAxis(n2, ax, nullptr);
    EXPECT_EQ(ax[0], 0.0);
    EXPECT_EQ(ax[1], 1.0);
    EXPECT_EQ(ax[2], 0.0);
    // A long N given to ArbitraryAxis: tested as given (|Nx| = 2/64 fails the
    // test even though the unit vector would pass it).
    const double big[3] = {2.0 / 64, 0, 10};
    // Normalizing first would bring Nx down to about 0.003, below 1/64, and Ax would then lie
    // close to +x instead of +y.
    GK_ACAD_ArbitraryAxis(big, ax, ay);
    EXPECT_EQ(ax[0], 0.0);
    EXPECT_EQ(ax[1], 1.0);
    // The transform normalizes first; +z of any length and a zero N are the identity.
    struct Row {
        double n[3];
        bool identity;
    };
    // The vector of length 1e-10 counts as zero; taken as a direction it would be +y, whose Ax is
    // -x. The one with 1e-11 in x leans only about 3e-12 from +z and must still pass as the
    // identity.
    const Row rows[] = {{{0, 0, 5}, true}, {{0, 0, 1e-11}, true}, {{0, 0, 0}, true},
                        {{0, 1e-10, 0}, true},  // the length limit is inclusive
                        {{1e-11, 0, 3}, true}, {{0, 0, -2}, false}, {{0, 3, 0}, false}};
    for (const Row& row : rows) {
        GK_XFORM x;
        GK_ACAD_GetOCSXform(row.n, x);
        EXPECT_EQ(GK_IsIdentityXform(x) != 0, row.identity) << row.n[0] << row.n[1] << row.n[2];
    }
    GK_XFORM x;
    // Pointing down flips x and z but keeps y, so the result is a half turn about y and not a
    // mirror image.
    const double down[3] = {0, 0, -2};
    GK_ACAD_GetOCSXform(down, x);
    EXPECT_EQ(x[0][0], -1.0);
    EXPECT_EQ(x[1][1], 1.0);
    EXPECT_EQ(x[2][2], -1.0);
}

TEST(AcadInsert, TranslateRotateScale)
{
    // Three different scale factors and unequal point coordinates make a swapped axis or a wrong
    // order of steps visible.
    const double point[3] = {10, 20, 30}, scale[3] = {2, 3, 4};
    const double angle = 0.7;
    GK_XFORM x;
    GK_ACAD_GetInsertXform(point, scale, angle, x);
    const double P[3] = {1, -2, 0.5};
    // Scale, then turn about z, then move.
    const double s[3] = {2 * P[0], 3 * P[1], 4 * P[2]};
    const double want[3] = {10 + std::cos(angle) * s[0] - std::sin(angle) * s[1],
                            20 + std::sin(angle) * s[0] + std::cos(angle) * s[1], 30 + s[2]};
    // P is taken as a point, so the fourth column is added in full as the translation.
    for (int r = 0; r < 3; ++r)
        EXPECT_NEAR(x[r][0] * P[0] + x[r][1] * P[1] + x[r][2] * P[2] + x[r][3], want[r], 1e-14);
    // A null point means no move and a null scale means factor 1, so with angle 0 nothing is left
    // but the identity.
    GK_ACAD_GetInsertXform(nullptr, nullptr, 0.0, x);
    EXPECT_TRUE(GK_IsIdentityXform(x));
    GK_ACAD_GetInsertXform(point, nullptr, 0.0, x);
    EXPECT_EQ(x[0][3], 10.0);
    EXPECT_EQ(x[0][0], 1.0);
}

}  // namespace acad_test
