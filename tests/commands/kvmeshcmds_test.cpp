// The kernel-route mesh commands on the running program: oldmesh makes one
// mesh object per selected surface, face or shell with its console lines,
// leaves curves alone and is undone in one step; oldmeshoptions sets the
// two settings, keeping them on a cancel.
#include "commands/kvmeshcmds.h"
#include "core/settings.h"
#include "core/undo.h"
#include "document/kvobject.h"
#include "document/mesh.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_sphere_shell.h"
#include "kv/object/base/kv_init.h"
#include "commands/cmd_fixture.h"

namespace kvmeshcmds_test {

namespace {

using cmdtest::CommandTest;
using cmdtest::CountHeaders;
using cmdtest::ExpectPrompts;

class KvMeshCommands : public CommandTest {};

TEST_F(KvMeshCommands, OldMeshMakesAMeshOfEachSelectedSurface)
{
    kv_init();
    const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
    BeginUndoRecord();  // the objects are added as one command would
    ASSERT_EQ(AddKvObject(reinterpret_cast<KV_OB*>(kv_crv_line(a, b, 3))), 1);
    ASSERT_EQ(AddKvObject(reinterpret_cast<KV_OB*>(kv_sphere_shell(nullptr, 1.0))), 1);
    EndUndoRecord();
    for (HEADER* h = FirstHeader; h; h = h->next) h->flags |= kHeaderSelected;
    const int count = CountHeaders();
    std::string text;
    EXPECT_EQ(Run("oldmesh", "", &text), 1);
    ASSERT_EQ(CountHeaders(), count + 1);  // the line makes none
    MESHOBJ* m = AsMesh(FirstHeader);
    ASSERT_NE(m, nullptr);
    EXPECT_GT(m->nfaces, 8);
    EXPECT_EQ(m->normals_given, 1);
    EXPECT_NE(m->tex_u, nullptr);
    for (int i = 0; i < m->npoints; ++i) {
        const double* p = m->points + 3 * i;
        EXPECT_NEAR(std::hypot(p[0], p[1], p[2]), 1.0, 1e-9);
    }
    EXPECT_EQ(FirstHeader->red, 255);
    const std::string created =
        "Created a mesh with " + std::to_string(m->npoints) + " points  " + std::to_string(m->nfaces) + " faces";
    ExpectPrompts(text,
                  "Before MeshKVObject|before mesh chr = 0.03 edge_length = 0 |before crude tesselation|"
                  "after crude tesselation|Before kv_refine_mesh|After kv_refine_mesh|after mesh|"
                  "After MeshKVObject|" + created);
    EXPECT_EQ(text.find("Created a mesh"), text.rfind("Created a mesh"));  // once: the line is skipped
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), count);
}

TEST_F(KvMeshCommands, OldMeshOptionsSetsBothAndKeepsThemOnCancel)
{
    const double chord = OldMeshChordRatio, edge = OldMeshEdgeFraction;
    std::string text;
    EXPECT_EQ(Run("oldmeshoptions", "0.05\r0.1\r", &text), 1);
    ExpectPrompts(text, "Maximum edge height / (chord length) <0.03>: |Maximium edge chord length <0>: ");
    EXPECT_EQ(OldMeshChordRatio, 0.05);
    EXPECT_EQ(OldMeshEdgeFraction, 0.1);
    // Enter keeps a value; a cancel at the second prompt still answers 1.
    EXPECT_EQ(Run("oldmeshoptions", "\r!\r"), 1);
    EXPECT_EQ(OldMeshChordRatio, 0.05);
    EXPECT_EQ(OldMeshEdgeFraction, 0.1);
    EXPECT_EQ(Run("oldmeshoptions", "!\r"), 0);
    EXPECT_EQ(OldMeshChordRatio, 0.05);
    OldMeshChordRatio = chord;
    OldMeshEdgeFraction = edge;
}

TEST_F(KvMeshCommands, MeshOptionsSixPromptsAndCancel)
{
    std::string text;
    EXPECT_EQ(Run("MeshOptions", "10\r\r\r\r\r\r", &text), 1);
    ExpectPrompts(text, "Max allowable angle <15>: |Max aspect ratio <4>: |Min triangles <0>: |"
                        "Max triangles <0>: |Uniform Size? (1 or 0) <0>: |Regular Grid? (1 or 0) <0>: ");
    EXPECT_EQ(MeshOptionsAngle, 10.0);
    EXPECT_EQ(MeshOptionsAspect, 4.0);
    EXPECT_EQ(MeshOptionsMinTriangles, 0);
    EXPECT_EQ(MeshOptionsMaxTriangles, 0);
    EXPECT_EQ(MeshOptionsUniformSize, 0);
    EXPECT_EQ(MeshOptionsRegularGrid, 0);
    // Answers given before a cancel stay.
    EXPECT_EQ(Run("MeshOptions", "12\r3\r100\r!\r"), 0);
    EXPECT_EQ(MeshOptionsAngle, 12.0);
    EXPECT_EQ(MeshOptionsAspect, 3.0);
    EXPECT_EQ(MeshOptionsMinTriangles, 100);
    EXPECT_EQ(MeshOptionsMaxTriangles, 0);
    EXPECT_EQ(Run("MeshOptions", "\r\r\r5000\r1\r1\r"), 1);
    EXPECT_EQ(MeshOptionsMaxTriangles, 5000);
    EXPECT_EQ(MeshOptionsUniformSize, 1);
    EXPECT_EQ(MeshOptionsRegularGrid, 1);
    MeshOptionsAngle = 15, MeshOptionsAspect = 4;
    MeshOptionsMinTriangles = MeshOptionsMaxTriangles = MeshOptionsUniformSize = MeshOptionsRegularGrid = 0;
}

// Selected objects lose their render mesh, except one with its points
// shown; unselected ones keep theirs.  The next request meshes again.
TEST_F(KvMeshCommands, ClearMeshDropsSelectedCachesUnlessPointsShown)
{
    kv_init();
    BeginUndoRecord();
    for (int i = 0; i < 3; ++i) {
        const double c[3] = {3.0 * i, 0, 0};
        ASSERT_EQ(AddKvObject(reinterpret_cast<KV_OB*>(kv_sphere_shell(c, 1.0))), 1);
    }
    EndUndoRecord();
    HEADER* h[3] = {FirstHeader, FirstHeader->next, FirstHeader->next->next};
    RENDERMESH m;
    for (HEADER* x : h) ASSERT_EQ(ClassOf(x)->GetMesh(x, &m), 1);
    h[0]->flags |= kHeaderSelected;
    h[1]->flags |= kHeaderSelected;
    reinterpret_cast<KVOBJHEADER*>(h[1])->kvobject->pointmode = 1;
    std::string text;
    EXPECT_EQ(Run("ClearMesh", "", &text), 1);
    auto k = [&](int i) { return reinterpret_cast<KVOBJHEADER*>(h[i]); };
    EXPECT_EQ(k(0)->meshpoints, nullptr);
    EXPECT_EQ(k(0)->meshfacenormals, nullptr);
    EXPECT_EQ(k(0)->meshpointcount, 0);
    EXPECT_EQ(k(0)->meshfacecount, 0);
    EXPECT_GT(k(1)->meshfacecount, 0);
    EXPECT_GT(k(2)->meshfacecount, 0);
    reinterpret_cast<KVOBJHEADER*>(h[1])->kvobject->pointmode = 0;
    ASSERT_EQ(ClassOf(h[0])->GetMesh(h[0], &m), 1);
    EXPECT_GT(k(0)->meshfacecount, 0);
}

}  // namespace

}  // namespace kvmeshcmds_test
