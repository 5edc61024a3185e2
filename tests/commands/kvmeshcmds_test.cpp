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

// Each answer out of the mesher's range is refused with the reason and
// asked again; a word or a command name is refused the same way, so the
// script lines after it are not run as commands.  Only valid answers stay.
TEST_F(KvMeshCommands, MeshOptionsRefusesWhatTheMesherCannotTake)
{
    std::string text;
    EXPECT_EQ(Run("MeshOptions",
                  "-5\r181\rabc\r30\r-1\r0.5\r2\r-3\r100\r-9\rLine\r900\r7\r1\r2\r0\r",
                  &text),
              1);
    ExpectPrompts(text,
                  "The angle must be from 0 (no limit) to 180 degrees.\n"
                  "Max allowable angle <15>: 181\n"
                  "The angle must be from 0 (no limit) to 180 degrees.\n"
                  "Max allowable angle <15>: abc\n"
                  "abc isn't an answer here (! cancels the command).\n|"
                  "Max aspect ratio <4>: -1\nThe aspect ratio must be 0 (no limit) or at least 1.\n|"
                  "Max aspect ratio <4>: 0.5\nThe aspect ratio must be 0 (no limit) or at least 1.\n|"
                  "Min triangles <0>: -3\nThe number of triangles can't be negative.\n|"
                  "Max triangles <0>: -9\nThe number of triangles can't be negative.\n|"
                  "Line can't run while another command waits for input (! cancels it).\n|"
                  "Uniform Size? (1 or 0) <0>: 7\nAnswer 1 (yes) or 0 (no).\n|"
                  "Regular Grid? (1 or 0) <0>: 2\nAnswer 1 (yes) or 0 (no).\n");
    EXPECT_EQ(MeshOptionsAngle, 30.0);
    EXPECT_EQ(MeshOptionsAspect, 2.0);
    EXPECT_EQ(MeshOptionsMinTriangles, 100);
    EXPECT_EQ(MeshOptionsMaxTriangles, 900);
    EXPECT_EQ(MeshOptionsUniformSize, 1);
    EXPECT_EQ(MeshOptionsRegularGrid, 0);
    EXPECT_STREQ(CommandBuffer, "") << "every line was an answer";
    // The limits' own ends are answers: 0 turns a limit off.
    EXPECT_EQ(Run("MeshOptions", "0\r0\r0\r0\r0\r0\r"), 1);
    EXPECT_EQ(MeshOptionsAngle, 0.0);
    EXPECT_EQ(MeshOptionsAspect, 0.0);
    EXPECT_EQ(Run("MeshOptions", "180\r1\r\r\r\r\r"), 1);
    EXPECT_EQ(MeshOptionsAngle, 180.0);
    EXPECT_EQ(MeshOptionsAspect, 1.0);
    MeshOptionsAngle = 15, MeshOptionsAspect = 4;
    MeshOptionsMinTriangles = MeshOptionsMaxTriangles = MeshOptionsUniformSize = MeshOptionsRegularGrid = 0;
}

// The triangles of the newest mesh the command made of the selected sphere.
int MeshedSphereTriangles(int (*mesh)())
{
    const int before = CountHeaders();
    BeginUndoRecord();
    mesh();
    EndUndoRecord();
    if (CountHeaders() != before + 1) return -1;
    MESHOBJ* m = AsMesh(FirstHeader);
    return m ? m->nfaces : -1;
}

// The settings typed at the two option commands reach the meshers they
// are for: a finer answer gives a finer mesh of the same sphere.
TEST_F(KvMeshCommands, TypedSettingsReachTheirMeshers)
{
    kv_init();
    BeginUndoRecord();
    ASSERT_EQ(AddKvObject(reinterpret_cast<KV_OB*>(kv_sphere_shell(nullptr, 1.0))), 1);
    EndUndoRecord();
    FirstHeader->flags |= kHeaderSelected;
    HEADER* sphere = FirstHeader;
    auto select_sphere_only = [&] {
        for (HEADER* h = FirstHeader; h; h = h->next)
            h->flags = h == sphere ? (h->flags | kHeaderSelected) : (h->flags & ~kHeaderSelected);
    };
    ASSERT_EQ(Run("MeshOptions", "40\r\r\r\r\r\r"), 1);
    select_sphere_only();
    const int coarse = MeshedSphereTriangles(MeshSelectedWithOptions);
    ASSERT_EQ(Run("MeshOptions", "5\r\r\r\r\r\r"), 1);
    select_sphere_only();
    const int fine = MeshedSphereTriangles(MeshSelectedWithOptions);
    EXPECT_GT(coarse, 8);
    EXPECT_GT(fine, 2 * coarse) << "angle 5 against 40";
    MeshOptionsAngle = 15;

    const double chord = OldMeshChordRatio, edge = OldMeshEdgeFraction;
    ASSERT_EQ(Run("oldmeshoptions", "0.1\r\r"), 1);
    select_sphere_only();
    const int old_coarse = MeshedSphereTriangles(OldMeshCommand);
    ASSERT_EQ(Run("oldmeshoptions", "0\r-1\r0.005\r-1\r0\r"), 1);
    EXPECT_EQ(OldMeshChordRatio, 0.005);
    EXPECT_EQ(OldMeshEdgeFraction, 0.0);
    select_sphere_only();
    const int old_fine = MeshedSphereTriangles(OldMeshCommand);
    EXPECT_GT(old_coarse, 8);
    EXPECT_GT(old_fine, 2 * old_coarse) << "chord ratio 0.005 against 0.1";
    OldMeshChordRatio = chord;
    OldMeshEdgeFraction = edge;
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
