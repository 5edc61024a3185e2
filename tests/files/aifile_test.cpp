// Illustrator paths in the running program: the operators and their
// operands, the moved control points, closing lines and subpaths, the
// lines that are skipped, checked by sampling the curves against the
// Bezier and line formulas; and Open of such a file at the console.
#include "app/app_harness.h"
#include "core/command.h"
#include "core/console.h"
#include "core/globals.h"
#include "document/kvobject.h"
#include "document/kvutil.h"
#include "document/object.h"
#include "files/aifile.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/object/base/kv_param.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace aifile_test {

namespace {

using apptest::AppTest;
using apptest::ConsoleLines;
using apptest::ConsoleTextFrom;
using P2 = std::array<double, 2>;

void PutText(const std::string& path, const std::string& text)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

std::string Ai(const std::string& body, const char* nl = "\n")
{
    std::string s = std::string("%!PS-Adobe-3.0") + nl + "%%BeginSetup" + nl + "%%EndSetup" + nl;
    for (char c : body) {
        if (c == '\n')
            s += nl;
        else
            s += c;
    }
    return s + "%%PageTrailer" + nl + "1 1 m" + nl + "2 2 l" + nl + "S" + nl;
}

std::vector<KV_OB*> Curves()
{
    std::vector<KV_OB*> out;
    for (HEADER* h = FirstHeader; h; h = h->next)
        if (KV_OB* ob = GetObjectKvObject(h)) out.insert(out.begin(), ob);  // file order
    return out;
}

// The curve at the fraction t of its domain.
std::array<double, 3> At(KV_OB* c, double t)
{
    double d[2];
    EXPECT_EQ(kv_domain(c, d), 0);
    std::array<double, 3> p{};
    kv_eval_crv_pt(d[0] + t * (d[1] - d[0]), c, p.data());
    return p;
}

P2 Bezier(const P2 (&b)[4], double t)
{
    const double s = 1 - t;
    P2 p;
    for (int k = 0; k < 2; ++k)
        p[(size_t)k] = s * s * s * b[0][(size_t)k] + 3 * s * s * t * b[1][(size_t)k] +
                       3 * s * t * t * b[2][(size_t)k] + t * t * t * b[3][(size_t)k];
    return p;
}

// Samples a one-segment curve against the Bezier with those points.
void ExpectBezier(KV_OB* c, const P2 (&b)[4])
{
    for (int i = 0; i <= 16; ++i) {
        const double t = i / 16.0;
        const auto p = At(c, t);
        const P2 q = Bezier(b, t);
        EXPECT_NEAR(p[0], q[0], 1e-9) << t;
        EXPECT_NEAR(p[1], q[1], 1e-9) << t;
        EXPECT_EQ(p[2], 0.0);
    }
}

class AiFile : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        RunUntilIdle();
        dir_ = Folder() + "/";
    }
    int Read(const std::string& text, std::string* printed = nullptr)
    {
        FreeAllObjects();
        const std::string path = dir_ + "in.ai";
        PutText(path, text);
        const size_t from = ConsoleLines().size() - 1;
        const int rc = ReadAiFile(path.c_str());
        if (printed) *printed = ConsoleTextFrom(from);
        return rc;
    }
    std::string dir_;
};

TEST_F(AiFile, LinesMakeOnePlanarCurveAndNoPaintMakesNone)
{
    ASSERT_EQ(Read(Ai("0 0 m\n100 0 l\n100 100 L\nS\n")), 1);
    auto c = Curves();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(reinterpret_cast<KV_CURVE*>(c[0])->nbs, 2);
    const std::array<double, 3> a{0, 0, 0}, mid{100, 0, 0}, b{100, 100, 0};
    EXPECT_EQ(At(c[0], 0), a);
    EXPECT_EQ(At(c[0], 1), b);
    const auto m = At(c[0], 0.5);  // the corner halfway along equal lengths
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(m[(size_t)k], mid[(size_t)k], 1e-9);
    std::string printed;
    EXPECT_EQ(Read(Ai("0 0 m\n100 0 l\nn\n"), &printed), 0);
    EXPECT_NE(printed.find("No objects found in"), std::string::npos);
    // A file that ends without its page trailer keeps its paths.
    ASSERT_EQ(Read("%%EndSetup\n0 0 m\n10 0 l\nS\n", &printed), 1) << printed;
    EXPECT_EQ(Curves().size(), 1u);
    // A file without the end of its setup has no paths.
    EXPECT_EQ(Read("0 0 m\n100 0 l\nS\n", &printed), 0);
    EXPECT_NE(printed.find("No objects found in"), std::string::npos);
}

TEST_F(AiFile, CurveOperatorsAndTheMovedControlPoints)
{
    struct Case {
        const char* what;
        std::string body;
        P2 bezier[4];
    } cases[] = {
        {"c", "5 5 m\n10 0 20 10 30 5 c\nS\n", {{5, 5}, {10, 0}, {20, 10}, {30, 5}}},
        // v: the first control point is the current point, moved 5 percent
        // towards the second.
        {"v", "0 0 m\n20 10 30 0 v\nS\n", {{0, 0}, {1, 0.5}, {20, 10}, {30, 0}}},
        // y from (0, 0) with 10 0 20 10: the second control point is the end
        // point, moved by 0.05 of the way back to the first one.
        {"y", "0 0 m\n10 0 20 10 y\nS\n", {{0, 0}, {10, 0}, {19.5, 9.5}, {20, 10}}},
        // Both inner points on their ends: the second moves towards the start.
        {"both", "0 0 m\n0 0 40 20 40 20 C\nS\n", {{0, 0}, {2, 1}, {38, 19}, {40, 20}}},
        {"from the origin", "10 10 20 20 30 30 c\nS\n", {{0, 0}, {10, 10}, {20, 20}, {30, 30}}},
    };
    for (const Case& k : cases) {
        std::string printed;
        ASSERT_EQ(Read(Ai(k.body), &printed), 1) << k.what << printed;
        auto c = Curves();
        ASSERT_EQ(c.size(), 1u) << k.what;
        SCOPED_TRACE(k.what);
        ExpectBezier(c[0], k.bezier);
    }
}

TEST_F(AiFile, ClosingOperatorsSubpathsLineEndsAndSkippedLines)
{
    // Lower-case closing operators add the closing line; upper-case S not.
    for (const char* paint : {"s", "b", "f", "S", "B", "F"}) {
        ASSERT_EQ(Read(Ai(std::string("0 0 m\n10 0 l\n10 10 l\n") + paint + "\n")), 1) << paint;
        auto c = Curves();
        ASSERT_EQ(c.size(), 1u);
        const bool closing = paint[0] >= 'a';
        EXPECT_EQ(reinterpret_cast<KV_CURVE*>(c[0])->nbs, closing ? 3 : 2) << paint;
        const auto end = At(c[0], 1);
        EXPECT_EQ(end[0], closing ? 0.0 : 10.0) << paint;
    }
    // An already closed path gets no line of zero length.
    ASSERT_EQ(Read(Ai("0 0 m\n10 0 l\n10 10 l\n0 0 l\nb\n")), 1);
    EXPECT_EQ(reinterpret_cast<KV_CURVE*>(Curves()[0])->nbs, 3);
    // A move after segments begins a second curve.
    ASSERT_EQ(Read(Ai("0 0 m\n10 0 l\n50 50 m\n60 50 l\n70 60 l\nS\n")), 1);
    auto c = Curves();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(At(c[0], 0)[0], 0.0);
    EXPECT_EQ(At(c[1], 0)[0], 50.0);
    // A segment that comes back to its start is a closed curve of its own;
    // the path goes on in a third one (a curve cannot hold a closed member).
    ASSERT_EQ(Read(Ai("0 0 m\n10 0 l\n20 10 30 0 10 0 c\n20 0 l\nS\n")), 1);
    c = Curves();
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(At(c[0], 1)[0], 10.0);
    EXPECT_EQ(At(c[1], 0), At(c[1], 1));
    EXPECT_EQ(At(c[2], 1)[0], 20.0);
    for (KV_OB* ob : c) {
        double d[2];
        EXPECT_EQ(kv_domain(ob, d), 0);
    }
    // CR-only and CR LF files; comments, unknown lines, a line past 4096
    // characters and a line whose numbers do not read are passed over.
    const std::string body = "% a comment 1 1 l\n0 0 m\n" + std::string(5000, '1') +
                             " 0 l\n1 x l\n2 3 u\n10 0 l\nS\n";
    for (const char* nl : {"\r", "\r\n", "\n"}) {
        std::string printed;
        ASSERT_EQ(Read(Ai(body, nl), &printed), 1) << printed;
        c = Curves();
        ASSERT_EQ(c.size(), 1u);
        EXPECT_EQ(reinterpret_cast<KV_CURVE*>(c[0])->nbs, 1);
        EXPECT_EQ(At(c[0], 1)[0], 10.0);
    }
}

TEST_F(AiFile, OpenAtTheConsoleShowsTheCurves)
{
    const std::string path = dir_ + "drawing.ai";
    PutText(path, Ai("0 0 m\n10 0 20 10 30 5 c\nS\n"));
    DocumentModified = 0;
    const size_t from = ConsoleLines().size() - 1;
    QueueCommand(("Open " + path).c_str());
    RunUntilIdle();
    EXPECT_EQ(Curves().size(), 1u) << ConsoleTextFrom(from);
    EXPECT_STREQ(ModelFileName, "Untitled.3dm");
}

}  // namespace

}  // namespace aifile_test
