// Solids placed by maps that turn space over, on the running program: a
// drawing's solid inserts scaled by -1 (read through the drawing reader),
// its Booleans placed so and then used again as operands, and the commands
// that turn objects over (Mirror, Stretch by a negative factor).  Every
// shell the document receives is closed with its faces pointing out of the
// solid (outer 1, each face's normal away from a point inside) and is one
// the STL export takes.
#include "app/app_harness.h"
#include "commands/cmd_fixture.h"
#include "core/undo.h"
#include "document/kvobject.h"
#include "document/object.h"
#include "files/dwg/gk_dwg.h"
#include "files/dwgimport.h"
#include "files/exportcount.h"
#include "files/importstage.h"
#include "gk/gk_types.h"
#include "gk/transfrm.h"
#include "kv/construct/bridge/gk_kvprim.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/face/kv_sphere_shell.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/kv_types.h"
#include "support/dwg_drawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace mirrored_solid_test {

namespace {

namespace dd = dwgdrawing;
namespace fx = dwgfixture;

std::vector<KV_FACE*> FacesOf(KV_OB* ob)
{
    std::vector<KV_FACE*> out;
    if (!ob || kv_type(ob) != KV_SHELL_ID) return out;
    KV_FACE* f0 = reinterpret_cast<KV_SHELL*>(ob)->face0;
    KV_FACE* f = f0;
    do {
        out.push_back(f);
        f = f->next;
    } while (f && f != f0 && out.size() < 1000);
    return out;
}

// Faces whose normal (the surface's, turned by flipnorm) at the middle of
// the surface's domain points towards the inside point c.  For the convex
// solids used here every point of a face's surface sees c on the same side.
int FacesPointingIn(KV_OB* ob, const double* c)
{
    int in = 0;
    for (KV_FACE* f : FacesOf(ob)) {
        double d[4], P[3], Pu[3], Pv[3];
        EXPECT_EQ(kv_domain(f->srf, d), 0);
        EXPECT_GE(kv_eval2_1(0.5 * (d[0] + d[2]), 0.5 * (d[1] + d[3]), f->srf, P, Pu, Pv), 0);
        const double N[3] = {Pu[1] * Pv[2] - Pu[2] * Pv[1], Pu[2] * Pv[0] - Pu[0] * Pv[2],
                             Pu[0] * Pv[1] - Pu[1] * Pv[0]};
        double s = 0;
        for (int k = 0; k < 3; ++k) s += N[k] * (P[k] - c[k]);
        if (f->flipnorm) s = -s;
        if (!(s > 0)) ++in;
    }
    return in;
}

// The document's solid: a closed shell facing out, taken by the STL export.
void ExpectOutwardSolid(HEADER* h, const double* inside, const std::string& what)
{
    SCOPED_TRACE(what);
    ASSERT_NE(h, nullptr);
    KV_OB* ob = GetObjectKvObject(h);
    ASSERT_NE(ob, nullptr);
    ASSERT_EQ(kv_type(ob), KV_SHELL_ID);
    EXPECT_EQ(reinterpret_cast<KV_SHELL*>(ob)->outer, 1);
    EXPECT_EQ(FacesPointingIn(ob, inside), 0);
    EXPECT_TRUE(IsStlSolid(h));
}

// Three times the volume the shell's untrimmed faces enclose, with their
// orientation: negative for a shell facing in.
double Volume3(KV_OB* ob)
{
    double sum = 0;
    for (KV_FACE* f : FacesOf(ob)) {
        double v = 0;
        EXPECT_EQ(kv_face_volume3(f, &v), 0);
        sum += v;
    }
    return sum;
}

// A solid primitive's insert on layer 0 (block "*U1") at (x, y, z) scaled
// by (sx, sy, sz), or frozen (layer "AME_FRZ", block "AME_NIL") with a
// handle.
std::vector<unsigned char> ScaledSolid(int type, const fx::AmeItems& items, int handle, const double* at,
                                       const double* scale)
{
    dd::Head h;
    h.xdata = fx::AmeSolData(0, type, items);
    if (handle) {
        h.layer = 1;
        h.handle = dd::HandleBytes(handle);
    }
    h.elevation = at[2];
    fx::Bytes b;
    b.I16(handle ? 0 : 1).D(at[0]).D(at[1]).D(scale[0]).D(scale[1]).D(0).D(scale[2]).P3(0, 0, 1);
    return dd::Rec(DWG_INSERT, h, 1 | 2 | 4 | 8 | 256, b);
}

class MirroredSolids : public cmdtest::CommandTest {
protected:
    void TearDown() override
    {
        FreeAllObjects();
        ClearUndoList();
        CommandTest::TearDown();
    }
    std::string Write(const dd::Drawing& d)
    {
        const std::string path = Folder() + "/mirrored.dwg";
        EXPECT_TRUE(fx::WriteFile(path, d.Bytes()));
        return path;
    }
};

// Each kind of solid the drawing keeps as a primitive, inserted at
// (10, 0, 0) with its scale: unmirrored, mirrored in x, in z (by 2), by -1
// and turned half round (two negative factors).  One shell, facing out
// about the placed inside point.
TEST_F(MirroredSolids, DrawingSolidsInsertedWithNegativeScales)
{
    struct Kind {
        const char* what;
        int type;
        double d[3];       // the primitive's point item
        double inside[3];  // a point inside, in the primitive's frame
    };
    const Kind kinds[] = {
        {"box", 0, {2, 3, 4}, {1, 1.5, 2}},
        {"cone", 1, {2, 2, 3}, {0, 0, 2}},
        {"cylinder", 2, {2, 2, 3}, {0, 0, 1.5}},
        {"sphere", 3, {2, 0, 0}, {0, 0, 0}},
        {"wedge", 10, {3, 2, 5}, {1.5, 0.5, 1}},
    };
    const double scales[][3] = {{1, 1, 1}, {-1, 1, 1}, {1, 1, -2}, {-1, -1, -1}, {-1, -1, 1}};
    const double at[3] = {10, 0, 0};
    for (const Kind& k : kinds)
        for (const auto& s : scales) {
            const std::string what = std::string(k.what) + " scaled " + std::to_string(s[0]) + " " +
                                     std::to_string(s[1]) + " " + std::to_string(s[2]);
            dd::Drawing d = dd::SolidDrawing();
            d.entities = {ScaledSolid(k.type, fx::AmeItems().Point(k.d[0], k.d[1], k.d[2]), 0, at, s)};
            FreeAllObjects();
            ASSERT_EQ(ReadDwgFile(Write(d).c_str()), 1) << what;
            ASSERT_NE(FirstHeader, nullptr) << what;
            EXPECT_EQ(FirstHeader->next, nullptr) << what;
            double inside[3];
            for (int c = 0; c < 3; ++c) inside[c] = at[c] + s[c] * k.inside[c];
            ExpectOutwardSolid(FirstHeader, inside, what);
        }
}

// Booleans: a union of boxes apart (one shell of both) whose operands and
// whose own insert are mirrored, and that union frozen by a handle and
// used again in a union with a third box.  The volume of the result, with
// its faces' orientation, is the boxes' sum.
TEST_F(MirroredSolids, BooleansOfMirroredOperandsAndMirroredBooleans)
{
    const double one[3] = {1, 1, 1}, flip_x[3] = {-1, 1, 1}, flip_all[3] = {-1, -1, -1};
    const double o[3] = {0, 0, 0}, far[3] = {5, 0, 0}, farther[3] = {0, 9, 0};
    auto box = [](double a, double b, double c, int handle, const double* at, const double* s) {
        return ScaledSolid(0, fx::AmeItems().Point(a, b, c), handle, at, s);
    };
    auto boolean = [](int code, int first, int second, int handle, const double* s) {
        unsigned char h0[8] = {0}, h1[8] = {0};
        h0[7] = static_cast<unsigned char>(first), h1[7] = static_cast<unsigned char>(second);
        const double at[3] = {0, 0, 0};
        return ScaledSolid(7, fx::AmeItems().Short(code).Handle(h0).Handle(h1), handle, at, s);
    };
    struct Row {
        const char* what;
        std::vector<std::vector<unsigned char>> entities;
        double volume;
    };
    const Row rows[] = {
        {"one operand mirrored", {box(2, 3, 4, 0x11, o, flip_x), box(1, 1, 1, 0x12, far, one), boolean(2, 0x11, 0x12, 0, one)},
         24 + 1},
        {"both operands mirrored", {box(2, 3, 4, 0x11, o, flip_x), box(1, 1, 1, 0x12, far, flip_all), boolean(2, 0x11, 0x12, 0, one)},
         24 + 1},
        {"the union mirrored", {box(2, 3, 4, 0x11, o, one), box(1, 1, 1, 0x12, far, one), boolean(2, 0x11, 0x12, 0, flip_x)},
         24 + 1},
        {"a mirrored union used again",
         {box(2, 3, 4, 0x11, o, one), box(1, 1, 1, 0x12, far, one), boolean(2, 0x11, 0x12, 0x13, flip_x),
          box(1, 2, 3, 0x14, farther, one), boolean(2, 0x13, 0x14, 0, one)},
         24 + 1 + 6},
        {"a mirrored union used again, mirrored",
         {box(2, 3, 4, 0x11, o, flip_all), box(1, 1, 1, 0x12, far, one), boolean(2, 0x11, 0x12, 0x13, flip_x),
          box(1, 2, 3, 0x14, farther, flip_x), boolean(2, 0x13, 0x14, 0, flip_all)},
         24 + 1 + 6},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        FreeAllObjects();
        dd::Drawing d = dd::SolidDrawing();
        d.entities = r.entities;
        ASSERT_EQ(ReadDwgFile(Write(d).c_str()), 1);
        ASSERT_NE(FirstHeader, nullptr);
        EXPECT_EQ(FirstHeader->next, nullptr);
        KV_OB* ob = GetObjectKvObject(FirstHeader);
        ASSERT_EQ(kv_type(ob), KV_SHELL_ID);
        EXPECT_EQ(reinterpret_cast<KV_SHELL*>(ob)->outer, 1);
        EXPECT_NEAR(Volume3(ob) / 3, r.volume, 1e-9 * r.volume);
        EXPECT_TRUE(IsStlSolid(FirstHeader));
        EXPECT_EQ(CountFrozenSolids(), 0);
    }
}

// Only a closed shell facing in is turned out: a frustum record open at
// its top (a negative radius) stays open with its faces as built, the side
// and the base cap pointing away from the axis and down.
TEST_F(MirroredSolids, AnOpenShellIsNotTurned)
{
    IMPORTSTAGE stage{};
    DWGIMPORT import{0, &stage, 0};
    GK_Export r{};
    r.kind = GK_EXPORT_FRUSTRUM;
    GK_IdentityXform(r.geometry.frustrum.xform);
    r.geometry.frustrum.height = 3;
    r.geometry.frustrum.rx[0] = r.geometry.frustrum.ry[0] = 2;
    r.geometry.frustrum.rx[1] = r.geometry.frustrum.ry[1] = -1;
    ASSERT_EQ(AddExportedGeometry(&import, &r), 0);
    ASSERT_EQ(stage.count, 1);
    KV_OB* ob = GetObjectKvObject(stage.headers[0]);
    ASSERT_EQ(kv_type(ob), KV_SHELL_ID);
    EXPECT_EQ(reinterpret_cast<KV_SHELL*>(ob)->outer, 0);
    EXPECT_EQ(FacesOf(ob).size(), 2u);
    const double inside[3] = {0, 0, 0.5};
    EXPECT_EQ(FacesPointingIn(ob, inside), 0);
    EXPECT_FALSE(IsStlSolid(stage.headers[0]));
    DiscardStage(&stage);
}

// The commands that turn objects over: Mirror (a copy) and Stretch by a
// negative factor, on a block, a capped cylinder and a two-piece sphere.
// A half turn by Rotate stands beside them.
TEST_F(MirroredSolids, CommandsThatTurnSolidsOver)
{
    struct Solid {
        const char* what;
        KV_SHELL* (*make)();
        double inside[3];
    };
    const Solid solids[] = {
        {"block",
         [] {
             GK_Block b{};
             GK_IdentityXform(b.xform);
             const double c[8][3] = {{1, 1, 0}, {3, 1, 0}, {3, 4, 0}, {1, 4, 0},
                                     {1, 1, 2}, {3, 1, 2}, {3, 4, 2}, {1, 4, 2}};
             std::memcpy(b.corner, c, sizeof c);
             KV_SHELL* sh = nullptr;
             return GK_ConvertBlockToKV_SHELL(&b, &sh) == 0 ? sh : nullptr;
         },
         {2, 2.5, 1}},
        {"capped cylinder",
         [] {
             GK_Frustrum f{};
             GK_IdentityXform(f.xform);
             f.xform[0][3] = 2, f.xform[1][3] = 2;
             f.height = 3;
             f.rx[0] = f.rx[1] = f.ry[0] = f.ry[1] = 1;
             KV_SHELL* sh = nullptr;
             return GK_ConvertFrustrumToKV_SHELL(&f, &sh) == 0 ? sh : nullptr;
         },
         {2, 2, 1.5}},
        {"sphere",
         [] {
             const double c[3] = {2, 2, 1};
             return kv_sphere_shell(c, 1.5);
         },
         {2, 2, 1}},
    };
    struct Command {
        const char* what;
        const char* name;
        const char* typed;
        double map[3];  // the diagonal of the map
        double move[3];
    };
    const Command commands[] = {
        {"Mirror across x = 5", "Mirror", "5,0,0\r5,1,0\r", {-1, 1, 1}, {10, 0, 0}},
        {"Stretch by -1 along x", "Stretch", "0,0,0\r-1\r1,0,0\r", {-1, 1, 1}, {0, 0, 0}},
        {"Stretch by -2 along z", "Stretch", "0,0,0\r-2\r0,0,1\r", {1, 1, -2}, {0, 0, 0}},
        {"Rotate half round", "Rotate", "0,0,0\r180\r", {-1, -1, 1}, {0, 0, 0}},
    };
    for (const Solid& s : solids)
        for (const Command& c : commands) {
            const std::string what = std::string(s.what) + ", " + c.what;
            FreeAllObjects();
            KV_SHELL* sh = s.make();
            ASSERT_NE(sh, nullptr) << what;
            HEADER* source = Wrap(sh);
            ASSERT_NE(source, nullptr) << what;
            ClassOf(source)->Select(source);
            ASSERT_EQ(Run(c.name, c.typed), 1) << what;
            HEADER* made = FirstHeader;
            if (made == source) made = made->next;
            ASSERT_NE(made, nullptr) << what;
            double inside[3];
            for (int k = 0; k < 3; ++k) inside[k] = c.move[k] + c.map[k] * s.inside[k];
            ExpectOutwardSolid(made, inside, what);
        }
}

}  // namespace

}  // namespace mirrored_solid_test
