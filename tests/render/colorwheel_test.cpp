// The colour picker's conversions and its wheel: HSV against RGB by an
// independent closed form and by round trips, the bytes EditColorRGB
// writes back for all 2^24 colours, the wheel's geometry, the ring against
// a closed form written with atan2, the square against HSV closed forms,
// the ring's cache file (missing, damaged, of another kind: the wheel is a
// fresh painting byte for byte), and the mouse: hue against atan2, the
// square's clamped edges, the black-to-hue rule, one call back per step.
#include "app/app_harness.h"
#include "core/globals.h"
#include "platform/test.h"
#include "render/bmpfile.h"
#include "render/colordlg.h"
#include "render/colormodel.h"
#include "render/colorwheel.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace colorwheel_test {

namespace fs = std::filesystem;

namespace {

// HSV to RGB written another way: each channel from its distance to the
// hue's sextant, hue in degrees.
void ClosedFormRGB(double hue_deg, double s, double v, double rgb[3])
{
    auto f = [&](double n) {
        double k = std::fmod(n + hue_deg / 60.0, 6.0);
        if (k < 0) k += 6.0;
        return v - v * s * std::max(0.0, std::min({k, 4.0 - k, 1.0}));
    };
    rgb[0] = f(5), rgb[1] = f(3), rgb[2] = f(1);
}

struct ModelRow {
    double r, g, b, h, s, v;
};

TEST(ColorModel, TheStatedRows)
{
    const ModelRow rows[] = {
        {1, 0, 0, 0, 1, 1},
        {0, 1, 0, 2 * M_PI / 3, 1, 1},
        {0, 0, 1, 4 * M_PI / 3, 1, 1},
        {0.5, 0.5, 0.5, 0, 0, 0.5},
        {0, 0, 0, 0, 0, 0},
        {1, 0, 1, 5 * M_PI / 3, 1, 1},
    };
    for (const ModelRow& m : rows) {
        double h, s, v;
        RGBToHSV(m.r, m.g, m.b, &h, &s, &v);
        EXPECT_NEAR(h, m.h, 1e-15) << m.r << " " << m.g << " " << m.b;
        EXPECT_EQ(s, m.s);
        EXPECT_EQ(v, m.v);
    }
}

TEST(ColorModel, HueOutsideTheSextantsIsTheFirstSextant)
{
    struct {
        double h, s, v, r, g, b;
    } rows[] = {
        {2 * M_PI, 1, 1, 1, 0, 0},            // x = 6: red
        {-0.5, 1, 1, 1, 0, 0},                // negative: red
        {100.0, 0.5, 0.8, 0.8, 0.4, 0.4},     // far past 2 pi: f = 0
        {1.0, 0.0, 0.3, 0.3, 0.3, 0.3},       // grey ignores the hue
        {1.0, 5e-7, 0.3, 0.3, 0.3, 0.3},      // below 1e-6 counts as grey
    };
    for (const auto& row : rows) {
        double r, g, b;
        HSVToRGB(row.h, row.s, row.v, &r, &g, &b);
        EXPECT_NEAR(r, row.r, 1e-15) << row.h;
        EXPECT_NEAR(g, row.g, 1e-15) << row.h;
        EXPECT_NEAR(b, row.b, 1e-15) << row.h;
    }
}

TEST(ColorModel, HSVToRGBAgainstTheClosedForm)
{
    for (int i = 0; i < 360 * 4; ++i)
        for (double s : {0.001, 0.25, 0.5, 0.999, 1.0})
            for (double v : {0.0, 0.1, 0.5, 1.0}) {
                const double h = i * (2 * M_PI / (360 * 4));
                double r, g, b, want[3];
                HSVToRGB(h, s, v, &r, &g, &b);
                ClosedFormRGB(h * 180 / M_PI, s, v, want);
                ASSERT_NEAR(r, want[0], 1e-12) << h << " " << s << " " << v;
                ASSERT_NEAR(g, want[1], 1e-12) << h << " " << s << " " << v;
                ASSERT_NEAR(b, want[2], 1e-12) << h << " " << s << " " << v;
            }
}

TEST(ColorModel, RoundTripsOnAGridAndSeededColours)
{
    auto check = [](double r, double g, double b) {
        double h, s, v, rr, gg, bb;
        RGBToHSV(r, g, b, &h, &s, &v);
        ASSERT_GE(h, 0.0);
        ASSERT_LT(h, 2 * M_PI);
        HSVToRGB(h, s, v, &rr, &gg, &bb);
        ASSERT_NEAR(rr, r, 1e-12) << r << " " << g << " " << b;
        ASSERT_NEAR(gg, g, 1e-12) << r << " " << g << " " << b;
        ASSERT_NEAR(bb, b, 1e-12) << r << " " << g << " " << b;
    };
    const int n = 40;
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j)
            for (int k = 0; k <= n; ++k) check(i / double(n), j / double(n), k / double(n));
    std::mt19937 gen(128);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int i = 0; i < 20000; ++i) check(u(gen), u(gen), u(gen));
}

TEST(ColorModel, BytesClampThenTruncate)
{
    struct {
        double h, s, v;
        int r, g, b;
    } rows[] = {
        {0, 1, 1, 255, 0, 0},
        {0, 2, 1.5, 255, 0, 0},             // s and v clamped
        {0, -1, 0.5, 127, 127, 127},        // 127.5 truncates
        {M_PI, 1, 0.999, 0, 254, 254},      // 254.745 truncates
        {M_PI / 3, 0.5, -3, 0, 0, 0},
    };
    for (const auto& row : rows) {
        int r, g, b;
        HSVToRGBBytes(row.h, row.s, row.v, &r, &g, &b);
        EXPECT_EQ(r, row.r);
        EXPECT_EQ(g, row.g);
        EXPECT_EQ(b, row.b);
    }
}

// Every byte colour through what EditColorRGB does with an OK that touched
// nothing: divided by 255, into the wheel as HSV, back to RGB, clamped, and
// written back.  Rounding keeps all of them; the truncation it replaces is
// counted too, to show what it lost.
TEST(ColorModel, EveryByteColourSurvivesAnUntouchedOk)
{
    long changed = 0, truncated_changed = 0;
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b) {
                double h, s, v, c[3];
                RGBToHSV(r / 255.0, g / 255.0, b / 255.0, &h, &s, &v);
                HSVToRGB(h, s, v, &c[0], &c[1], &c[2]);
                for (double& x : c) x = std::clamp(x, 0.0, 1.0);
                if (ChosenColorByte(c[0]) != r || ChosenColorByte(c[1]) != g || ChosenColorByte(c[2]) != b)
                    ++changed;
                if ((int)(c[0] * 255) != r || (int)(c[1] * 255) != g || (int)(c[2] * 255) != b)
                    ++truncated_changed;
            }
    EXPECT_EQ(changed, 0);
    // Kept in the test's output for the record of the mend.
    RecordProperty("truncation_changed", std::to_string(truncated_changed));
    printf("truncating after x 255 changes %ld of 16777216 colours\n", truncated_changed);
    EXPECT_GT(truncated_changed, 0);
}

TEST(ColorWheelGeometry, TheStatedSize)
{
    WHEELGEOMETRY g;
    ColorWheelGeometry(200, 150, &g);
    EXPECT_EQ(g.cx, 100.0);
    EXPECT_EQ(g.cy, 75.0);
    EXPECT_EQ(g.outer, 75.0);
    EXPECT_EQ(g.inner, 56.25);
    EXPECT_NEAR(g.half, 38.5815, 5e-5);
    EXPECT_EQ(g.left, 61);
    EXPECT_EQ(g.top, 36);
    EXPECT_EQ(g.right, 138);
    EXPECT_EQ(g.bottom, 113);
    // Odd sizes: the centre falls between pixels.
    ColorWheelGeometry(101, 201, &g);
    EXPECT_EQ(g.cx, 50.5);
    EXPECT_EQ(g.outer, 50.5);
    EXPECT_EQ(g.inner, 50.5 - 50.5 / 4);
}

int Channel(const DIB* dib, int x, int y, int k)
{
    const uint8_t* row = DIBBits(dib) + (size_t)y * DIBRowBytes(dib);
    return row[3 * x + 2 - k];  // k: 0 red, 1 green, 2 blue
}

TEST(ColorWheelPainting, TheRingAgainstAClosedForm)
{
    for (auto [w, h] : {std::pair{200, 150}, std::pair{61, 90}}) {
        DIB* dib = CreateDIB(w, h, 24);
        ASSERT_NE(dib, nullptr);
        FillDIB(dib, 1, 2, 3);
        DrawHueRing(dib);
        const double cx = w / 2.0, cy = h / 2.0, R = std::min(cx, cy), r = 0.75 * R;
        int inside = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double dx = x - cx, dy = y - cy, d = std::hypot(dx, dy);
                if (!(d * d > r * r && d * d < R * R)) {
                    ASSERT_EQ(Channel(dib, x, y, 0), 1) << x << "," << y;
                    ASSERT_EQ(Channel(dib, x, y, 1), 2);
                    ASSERT_EQ(Channel(dib, x, y, 2), 3);
                    continue;
                }
                ++inside;
                double a = std::atan2(dy, dx);
                if (a < 0) a += 2 * M_PI;
                const double bright = std::min({1.0, (R - d) / 3.0, (d - r) / 3.0});
                double want[3];
                ClosedFormRGB(a * 180 / M_PI, 1.0, bright, want);
                for (int k = 0; k < 3; ++k)
                    ASSERT_NEAR(Channel(dib, x, y, k), want[k] * 255, 1.0)
                        << w << "x" << h << " at " << x << "," << y << " channel " << k;
            }
        EXPECT_GT(inside, w * h / 10);
        free(dib);
    }
}

TEST(ColorWheelPainting, TheSquareAgainstHSVClosedForms)
{
    DIB* dib = CreateDIB(200, 150, 24);
    ASSERT_NE(dib, nullptr);
    FillDIB(dib, 9, 9, 9);
    const double hue = 2.0;  // radians, in the second sextant
    DrawSVSquare(dib, hue);
    WHEELGEOMETRY g;
    ColorWheelGeometry(200, 150, &g);
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x) {
            const bool in = x >= g.left && x < g.right && y >= g.top && y < g.bottom;
            if (!in) {
                ASSERT_EQ(Channel(dib, x, y, 0), 9) << x << "," << y;
                continue;
            }
            // Value rises up the screen (image rows), saturation falls to the right.
            const double v = (y - g.top) / (2 * g.half), t = (x - g.left) / (2 * g.half);
            double full[3];
            ClosedFormRGB(hue * 180 / M_PI, 1.0, v, full);
            for (int k = 0; k < 3; ++k) {
                const double want = 255 * (full[k] + t * (v - full[k]));
                ASSERT_NEAR(Channel(dib, x, y, k), want, 1.0) << x << "," << y << " channel " << k;
            }
        }
    // Top-left on screen is the full colour at the greatest value, the
    // bottom row black.
    EXPECT_EQ(Channel(dib, g.left, g.top, 0), 0);
    EXPECT_GE(Channel(dib, g.left, g.bottom - 1, 1), 250);
    free(dib);
}

TEST(ColorWheelPainting, OnlyTwentyFourBitImagesArePainted)
{
    DIB* dib = CreateDIB(40, 30, 8);
    ASSERT_NE(dib, nullptr);
    memset(DIBBits(dib), 7, (size_t)DIBImageSize(dib));
    DrawHueRing(dib);
    DrawSVSquare(dib, 1.0);
    for (int i = 0; i < DIBImageSize(dib); ++i) ASSERT_EQ(DIBBits(dib)[i], 7);
    free(dib);
}

// --- the cache file -----------------------------------------------------------------------------

class WheelCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/bront-wheel-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        const char* old = getenv("XDG_CACHE_HOME");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("XDG_CACHE_HOME", root_.c_str(), 1);
    }
    void TearDown() override
    {
        if (had_)
            setenv("XDG_CACHE_HOME", old_.c_str(), 1);
        else
            unsetenv("XDG_CACHE_HOME");
        std::error_code ec;
        fs::permissions(root_ + "/bront", fs::perms::owner_all, ec);
        fs::remove_all(root_, ec);
    }
    std::string File() const { return root_ + "/bront/bront1.dat"; }
    static DIB* Fresh(int w, int h)
    {
        DIB* d = CreateDIB(w, h, 24);
        DrawHueRing(d);
        return d;
    }
    std::string root_, old_;
    bool had_ = false;
};

bool SameImage(const DIB* a, const DIB* b)
{
    return a && b && DIBWidth(a) == DIBWidth(b) && DIBHeight(a) == DIBHeight(b) && DIBBitCount(a) == 24 &&
           DIBBitCount(b) == 24 && memcmp(DIBBits(a), DIBBits(b), (size_t)DIBImageSize(a)) == 0;
}

// What the cache folder holds before the wheel is asked for 120 x 90.
enum class Before { Missing, SameSize, OtherSize, EightBit, TopDown, Truncated, WrongPixels, Directory,
                    FolderIsAFile, ReadOnlyFolder };

struct CacheRow {
    const char* name;
    Before before;
    bool rewritten;  // a valid cache of the size is on disk afterwards, new
};

TEST_F(WheelCache, EveryStartGivesTheFreshRing)
{
    const int w = 120, h = 90;
    const CacheRow rows[] = {
        {"missing", Before::Missing, true},
        {"same size", Before::SameSize, false},
        {"other size", Before::OtherSize, true},
        {"8-bit", Before::EightBit, true},
        {"top-down", Before::TopDown, true},
        {"truncated", Before::Truncated, true},
        {"right header, wrong pixels", Before::WrongPixels, true},
        {"a directory of that name", Before::Directory, false},
        {"the folder is a file", Before::FolderIsAFile, false},
        {"read-only folder", Before::ReadOnlyFolder, geteuid() == 0},
    };
    DIB* fresh = Fresh(w, h);
    for (const CacheRow& row : rows) {
        SCOPED_TRACE(row.name);
        std::error_code ec;
        fs::permissions(root_ + "/bront", fs::perms::owner_all, ec);
        fs::remove_all(root_ + "/bront", ec);
        fs::create_directories(root_ + "/bront");
        DIB* other = nullptr;
        switch (row.before) {
        case Before::Missing: break;
        case Before::SameSize: ASSERT_TRUE(WriteBMPFileQuiet(fresh, File().c_str())); break;
        case Before::OtherSize: other = Fresh(w + 2, h); break;
        case Before::EightBit: other = CreateDIB(w, h, 8); break;
        case Before::TopDown:
        case Before::Truncated:
        case Before::WrongPixels: ASSERT_TRUE(WriteBMPFileQuiet(fresh, File().c_str())); break;
        case Before::Directory: fs::create_directories(File()); break;
        case Before::FolderIsAFile:
            fs::remove_all(root_ + "/bront");
            fclose(fopen((root_ + "/bront").c_str(), "w"));
            break;
        case Before::ReadOnlyFolder: fs::permissions(root_ + "/bront", fs::perms::owner_read | fs::perms::owner_exec); break;
        }
        if (other) {
            ASSERT_TRUE(WriteBMPFileQuiet(other, File().c_str()));
            free(other);
        }
        if (row.before == Before::TopDown) {
            // The same ring stored top-down: the header's height is negative.
            FILE* f = fopen(File().c_str(), "r+b");
            int32_t neg = -h;
            fseek(f, 14 + 8, SEEK_SET);
            fwrite(&neg, 4, 1, f);
            fclose(f);
        }
        if (row.before == Before::Truncated) fs::resize_file(File(), fs::file_size(File()) - 100);
        if (row.before == Before::WrongPixels) {
            // The ring turned the other way round: a damaged file would show.
            DIB* damaged = Fresh(w, h);
            for (int y = 0; y < h; ++y)
                memcpy(DIBBits(damaged) + (size_t)y * DIBRowBytes(damaged),
                       DIBBits(fresh) + (size_t)(h - 1 - y) * DIBRowBytes(fresh), (size_t)DIBRowBytes(fresh));
            ASSERT_TRUE(WriteBMPFileQuiet(damaged, File().c_str()));
            free(damaged);
        }
        struct stat before {};
        const bool existed = stat(File().c_str(), &before) == 0;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        DIB* got = LoadColorWheelDIB(w, h);
        const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, "") << "nothing is printed";
        EXPECT_TRUE(SameImage(got, fresh));
        free(got);
        struct stat after {};
        const bool exists = stat(File().c_str(), &after) == 0;
        if (row.rewritten) {
            ASSERT_TRUE(exists && S_ISREG(after.st_mode));
            EXPECT_TRUE(!existed || after.st_ino != before.st_ino) << "a new file replaced the old";
            DIB* disk = ReadBMPFile(File().c_str());
            EXPECT_TRUE(SameImage(disk, fresh));
            free(disk);
        } else if (row.before == Before::SameSize) {
            EXPECT_EQ(after.st_ino, before.st_ino) << "read, not written";
            EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        } else if (row.before == Before::Directory) {
            EXPECT_TRUE(exists && S_ISDIR(after.st_mode));
        }
    }
    free(fresh);
}

TEST_F(WheelCache, ThePathFollowsTheCacheFolder)
{
    EXPECT_EQ(std::string(ColorWheelCachePath()), File());
    const char* home = getenv("HOME");
    const std::string saved_home = home ? home : "";
    setenv("HOME", "/home/someone", 1);
    unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(std::string(ColorWheelCachePath()), "/home/someone/.cache/bront/bront1.dat");
    setenv("XDG_CACHE_HOME", "relative/not/used", 1);
    EXPECT_EQ(std::string(ColorWheelCachePath()), "/home/someone/.cache/bront/bront1.dat");
    unsetenv("XDG_CACHE_HOME");
    unsetenv("HOME");
    EXPECT_EQ(std::string(ColorWheelCachePath()), "") << "no folder: no cache";
    if (home) setenv("HOME", saved_home.c_str(), 1);
    setenv("XDG_CACHE_HOME", root_.c_str(), 1);
}

// --- the control and the mouse --------------------------------------------------------------------

std::vector<std::array<double, 3>> g_calls;

void Record(double h, double s, double v)
{
    g_calls.push_back({h, s, v});
}

class WheelMouse : public apptest::AppTest {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/bront-wheelm-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        cache_ = tmpl;
        setenv("XDG_CACHE_HOME", cache_.c_str(), 1);
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        g_calls.clear();
        parent_ = CreateWindow("STATIC", "", WS_POPUP | WS_VISIBLE, 100, 100, 300, 250, MainWindow, nullptr,
                               AppInstance, nullptr);
        ASSERT_NE(parent_, nullptr);
        const double black[3] = {0, 0, 0};
        wheel_ = CreateColorWheel(parent_, 10, 10, 210, 160, Record, black);
        ASSERT_NE(wheel_, nullptr);
        ColorWheelGeometry(200, 150, &g_);
        PumpMessages();
    }
    void TearDown() override
    {
        if (parent_) DestroyWindow(parent_);
        AppTest::TearDown();
        unsetenv("XDG_CACHE_HOME");
        std::error_code ec;
        fs::remove_all(cache_, ec);
    }
    // Screen point of a wheel point.
    POINT Screen(int x, int y) const
    {
        POINT p = {x, y};
        ClientToScreen(wheel_, &p);
        return p;
    }
    // A press, moves, and the release, each a few ms after the one before;
    // the drag's own loop takes them.
    void Drag(std::vector<POINT> points)
    {
        POINT p = Screen(points[0].x, points[0].y);
        headless::MouseDown(headless::Left, p.x, p.y);
        uint32_t t = 10;
        for (size_t i = 1; i < points.size(); ++i, t += 10) {
            POINT q = Screen(points[i].x, points[i].y);
            headless::MouseMove(q.x, q.y, 0, headless::After(t));
        }
        POINT last = Screen(points.back().x, points.back().y);
        headless::MouseUp(headless::Left, last.x, last.y, 0, headless::After(t));
        PumpMessages();
        while (headless::PendingEvents()) {
            headless::AdvanceTime(10);
            PumpMessages();
        }
    }
    // The hue atan2 gives for a window point (y down, so the angle is taken
    // against -dy).
    double Atan2Hue(int x, int y) const
    {
        double a = std::atan2(-(y - g_.cy), x - g_.cx);
        return a < 0 ? a + 2 * M_PI : a;
    }
    std::string cache_;
    HWND parent_ = nullptr, wheel_ = nullptr;
    WHEELGEOMETRY g_{};
};

TEST_F(WheelMouse, ARingPickOnBlackGoesToFullColourThenFollowsTheMouse)
{
    char cls[64] = "";
    GetClassName(wheel_, cls, sizeof cls);
    EXPECT_EQ(std::string(cls), "Bront Color " + std::to_string((int)(uintptr_t)AppInstance) + " Class");
    const std::vector<POINT> path = {{146, 28}, {40, 75}, {100, 140}, {100, 75}};
    Drag(path);
    ASSERT_EQ(g_calls.size(), path.size()) << "one call back per step";
    for (size_t i = 0; i < path.size(); ++i) {
        SCOPED_TRACE(i);
        const double want = path[i].x == 100 && path[i].y == 75 ? 0.0 : Atan2Hue(path[i].x, path[i].y);
        EXPECT_NEAR(g_calls[i][0], want, 1e-12);
        EXPECT_EQ(g_calls[i][1], 1.0) << "black became full saturation";
        EXPECT_EQ(g_calls[i][2], 1.0);
    }
    double h, s, v;
    GetColorWheelHSV(wheel_, &h, &s, &v);
    EXPECT_EQ(h, 0.0);
    // After the release moves change nothing.
    POINT q = Screen(150, 40);
    headless::MouseMove(q.x, q.y);
    PumpMessages();
    EXPECT_EQ(g_calls.size(), path.size());
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(WheelMouse, TheSquareGivesSaturationAndValueClampedAtItsEdges)
{
    SetColorWheelHSV(wheel_, 1.0, 0.5, 0.5);
    EXPECT_TRUE(g_calls.empty()) << "setting the colour does not call back";
    const int L = g_.left, T = g_.top, R = g_.right, B = g_.bottom;
    const std::vector<POINT> path = {{L + 10, T + 20}, {R + 30, B + 40}, {L - 50, T - 60}, {(L + R) / 2, (T + B) / 2}};
    Drag(path);
    ASSERT_EQ(g_calls.size(), path.size());
    const double want[4][2] = {{1.0 - 10.0 / (R - L), 1.0 - 20.0 / (B - T)},
                               {0.0, 0.0},
                               {1.0, 1.0},
                               {1.0 - double((L + R) / 2 - L) / (R - L), 1.0 - double((T + B) / 2 - T) / (B - T)}};
    for (size_t i = 0; i < path.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(g_calls[i][0], 1.0) << "the hue stays";
        EXPECT_NEAR(g_calls[i][1], want[i][0], 1e-15);
        EXPECT_NEAR(g_calls[i][2], want[i][1], 1e-15);
    }
}

TEST_F(WheelMouse, TheSmallestWheelIsMade)
{
    const double grey[3] = {0.5, 0.5, 0.5};
    HWND thin = CreateColorWheel(parent_, 0, 200, 30, 201, Record, grey);
    EXPECT_NE(thin, nullptr);
    EXPECT_EQ(CreateColorWheel(parent_, 0, 200, 30, 200, Record, grey), nullptr) << "no height";
    if (thin) DestroyWindow(thin);
}

TEST_F(WheelMouse, PressesOutsideTheRingAndSquareAreIgnored)
{
    SetColorWheelHSV(wheel_, 1.0, 0.2, 0.3);
    // Corners, the gap between square and ring, and just outside the ring.
    for (POINT p : {POINT{2, 2}, POINT{197, 147}, POINT{100, 75 - 52}, POINT{100 + 76, 75}}) {
        EXPECT_EQ(ColorWheelPart(wheel_, p.x, p.y), 0) << p.x << "," << p.y;
        Drag({p, POINT{120, 20}});
    }
    EXPECT_TRUE(g_calls.empty());
    double h, s, v;
    GetColorWheelHSV(wheel_, &h, &s, &v);
    EXPECT_EQ(h, 1.0);
    EXPECT_EQ(s, 0.2);
    EXPECT_EQ(v, 0.3);
    EXPECT_EQ(ColorWheelPart(wheel_, 100, 75 - 60), 2);
    // Near the square marker (within 8 pixels) counts as the square, even
    // outside it: the marker near the bottom right, a point below the
    // square and left of the marker.
    SetColorWheelHSV(wheel_, 1.0, 0.05, 0.0);
    const int mx = (int)(g_.right - 0.05 * (g_.right - g_.left)), my = g_.bottom;
    EXPECT_EQ(mx, 134);
    EXPECT_EQ(ColorWheelPart(wheel_, mx - 7, my + 3), 1);
    EXPECT_EQ(ColorWheelPart(wheel_, mx - 8, my + 3), 0);
    EXPECT_EQ(ColorWheelPart(wheel_, mx + 7, my + 7), 1);
}

TEST_F(WheelMouse, TheShownWheelHasTheRingTheSquareAndTheMarkers)
{
    SetColorWheelHSV(wheel_, 0.0, 0.5, 0.5);
    PumpMessages();
    // The square marker: a black circle inside a white one, centred on
    // (s, v) = (0.5, 0.5).
    const int mx = (int)(g_.right - 0.5 * (g_.right - g_.left)), my = (int)(g_.bottom - 0.5 * (g_.bottom - g_.top));
    POINT top = Screen(mx, my - 5), bottom = Screen(mx, my + 5), inner = Screen(mx, my + 4);
    EXPECT_EQ(headless::ScreenPixel(top.x, top.y), RGB(255, 255, 255));
    EXPECT_EQ(headless::ScreenPixel(bottom.x, bottom.y), RGB(255, 255, 255));
    EXPECT_EQ(headless::ScreenPixel(inner.x, inner.y), RGB(0, 0, 0));
    // Moved away, the marker leaves the square's own colours behind.
    SetColorWheelHSV(wheel_, 0.0, 0.9, 0.9);
    PumpMessages();
    for (POINT p : {top, bottom, inner}) EXPECT_NE(headless::ScreenPixel(p.x, p.y), RGB(255, 255, 255));
    for (POINT p : {top, bottom, inner}) EXPECT_NE(headless::ScreenPixel(p.x, p.y), RGB(0, 0, 0));
    // Dragged in the square, the marker is erased where it was.
    Drag({POINT{mx, my}, POINT{mx - 20, my - 20}});
    PumpMessages();
    for (POINT p : {top, bottom, inner}) EXPECT_NE(headless::ScreenPixel(p.x, p.y), RGB(255, 255, 255));
    POINT moved = Screen(mx - 20, my - 25);
    EXPECT_EQ(headless::ScreenPixel(moved.x, moved.y), RGB(255, 255, 255)) << "drawn where it went";
    // A ring pixel at hue 0 (right of centre, on the centre row) is red on
    // the screen; the square's top-left is the full colour of the hue.
    POINT p = Screen((int)(g_.cx + 66), (int)g_.cy);
    const COLORREF ring = headless::ScreenPixel(p.x, p.y);
    EXPECT_GE(GetRValue(ring), 250);
    EXPECT_LE(GetGValue(ring), 30);
    EXPECT_LE(GetBValue(ring), 30);
}

}  // namespace

}  // namespace colorwheel_test
