// writeOBJFile typed into the running program: two faces picked in the
// other order than they were made write, in pick order, the same text as
// the writer gives them with one curve counter (lines ended CR LF in the
// text file); a cancelled file dialog answers "*Cancel*" and writes
// nothing.
#include "commands/pick_fixture.h"
#include "files/objfile.h"
#include "gi/gi_writeobj.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/object/kv_types.h"
#include "platform/test.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace gi_writeobj_test {

namespace {

using cmdtest::P3;

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string WithoutCR(std::string s)
{
    std::string out;
    for (char c : s)
        if (c != '\r') out += c;
    return out;
}

// The plane z = 0 over [x0, x0 + 4] x [0, 4] as an untrimmed face.
KV_FACE* PlaneFace(double x0)
{
    const double k[2] = {0, 4};
    const double pts[12] = {x0, 0, 0, x0 + 4, 0, 0, x0, 4, 0, x0 + 4, 4, 0};
    int status = 0;
    KV_SURFACE* srf = kv_bld_srf_data(1, 1, k, 1, 1, k, 0, 0, pts, 3, 0, &status);
    if (!srf) return nullptr;
    return kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, kv_srf_natural_bnd(srf, 1));
}

class WriteObjCmd : public cmdtest::PickTest {
protected:
    void SetUp() override
    {
        PickTest::SetUp();
        if (HasFatalFailure()) return;
        a_ = PlaneFace(0);
        b_ = PlaneFace(10);
        ASSERT_NE(a_, nullptr);
        ASSERT_NE(b_, nullptr);
        ASSERT_NE(Wrap(reinterpret_cast<KV_OB*>(a_)), nullptr);
        ASSERT_NE(Wrap(reinterpret_cast<KV_OB*>(b_)), nullptr);
        RunUntilIdle();
    }
    KV_FACE* a_ = nullptr;
    KV_FACE* b_ = nullptr;
};

TEST_F(WriteObjCmd, PickedFacesInPickOrderWithOneCounter)
{
    const std::string path = Folder() + "/picked.obj";
    for (const char* command : {"writeOBJFile", "qmwriteOBJFile"}) {
        SCOPED_TRACE(command);
        std::remove(path.c_str());
        headless::AnswerNextFileDialog(path.c_str());
        std::string text;
        const std::vector<P3> clicks = {{12, 0, 0}, {2, 0, 0}};
        ASSERT_EQ(RunWithClicks(command, clicks, "@@\r", &text), 1) << text;
        EXPECT_NE(text.find("Wrote 2 faces to " + path + ".\n"), std::string::npos) << text;
        // The writer's own text of b then a, one counter across both.
        const std::string expected_path = Folder() + "/expected.obj";
        FILE* f = std::fopen(expected_path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        int counter = 0;
        const double angle = 3.0 * 3.14159265358979323846 / 180.0;
        EXPECT_EQ(WriteObjFace(b_, &counter, f, angle), 0);
        EXPECT_EQ(WriteObjFace(a_, &counter, f, angle), 0);
        std::fclose(f);
        const std::string got = WithoutCR(ReadText(path));
        EXPECT_EQ(got, ReadText(expected_path));
        EXPECT_NE(got.find("trim 0 4 2\n"), std::string::npos) << "the second face's curve is 2";
    }
}

TEST_F(WriteObjCmd, CancelledDialogWritesNothing)
{
    const std::string path = Folder() + "/cancel.obj";
    std::string text;
    headless::AnswerNextFileDialog(nullptr);
    EXPECT_EQ(RunWithClicks("writeOBJFile", std::vector<P3>{{2, 0, 0}}, "@\r", &text), 0);
    EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
    EXPECT_EQ(text.find("Wrote"), std::string::npos) << text;
    std::ifstream in(path);
    EXPECT_FALSE(in.good());
}

}  // namespace

}  // namespace gi_writeobj_test
