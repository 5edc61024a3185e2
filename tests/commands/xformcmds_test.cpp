// The transform commands and their framework on the running program: the
// control points of every result against the closed form of the map, copy
// mode, refused objects, Undo, the drag of a selection, and the framework
// keeping its sources when a copy cannot be made or mapped.
#include "commands/xformcmds.h"
#include "commands/primbuild.h"
#include "commands/cmd_fixture.h"
#include "core/undo.h"
#include "document/mesh.h"
#include "document/spotlight.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_alloc.h"
#include "view/xform.h"

#include <array>
#include <functional>

namespace xformcmds_test {

namespace {

using cmdtest::CommandTest;
using cmdtest::ConsoleLines;
using cmdtest::ConsoleTextFrom;
using cmdtest::CountHeaders;
using cmdtest::CurveEnds;
using cmdtest::ExpectPoint;
using cmdtest::ExpectPrompts;

using cmdtest::ControlPoints;
using cmdtest::Points;

// The faces of a closed surface as the document keeps it: one face, or a
// shell's ring.
std::vector<KV_FACE*> Faces(KV_OB* ob)
{
    std::vector<KV_FACE*> out;
    if (kv_type(ob) == KV_FACE_ID) out.push_back(static_cast<KV_FACE*>(ob));
    if (kv_type(ob) != KV_SHELL_ID) return out;
    KV_FACE* f0 = static_cast<KV_SHELL*>(ob)->face0;
    KV_FACE* f = f0;
    do {
        out.push_back(f);
        f = f->next;
    } while (f && f != f0);
    return out;
}

using Map = std::function<void(const double*, double*)>;

// The result's control points are the source's mapped by the closed form.
void ExpectMapped(const Points& source, KV_OB* result, const Map& map, const std::string& what)
{
    ASSERT_NE(result, nullptr) << what;
    const Points got = ControlPoints(result);
    ASSERT_EQ(got.size(), source.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        double want[3];
        map(source[i].data(), want);
        ExpectPoint(got[i].data(), want, 1e-12, what + " point " + std::to_string(i));
    }
}

class XformCommands : public CommandTest {
protected:
    HEADER* Selected(KV_OB* ob)
    {
        HEADER* h = Wrap(ob);
        if (h) ClassOf(h)->Select(h);
        return h;
    }
    HEADER* Line(double x0, double y0, double z0, double x1, double y1, double z1)
    {
        const double line[6] = {x0, y0, z0, x1, y1, z1};
        return Selected(MakeKvLine(line));
    }
    // A rational quarter arc about (1, 2, 0) in a tilted frame.
    HEADER* Arc()
    {
        ARCREC arc = {{{{1, 2, 0}, {0.6, 0.8, 0}, {-0.8 * 0.6, 0.6 * 0.6, 0.8}}, 2}, M_PI / 2};
        return Selected(MakeKvArc(&arc));
    }
    HEADER* Sphere()
    {
        const double c[3] = {0, 0, 0};
        int status = 0;
        KV_OB* srf = kv_srf_sphere(c, 1, &status);
        return srf ? Selected(kv_shell_from_srf(&srf)) : nullptr;
    }
    static bool IsSelected(HEADER* h) { return (h->flags & kHeaderSelected) != 0; }
    static KV_OB* Ob(HEADER* h) { return GetObjectKvObject(h); }
};

// The road of Move: typed points move the line, it is drawn in all three
// viewports, and Undo puts it back.
TEST_F(XformCommands, MoveFromThePromptAndUndo)
{
    HEADER* h = Line(0, 0, 0, 10, 0, 0);
    ASSERT_NE(h, nullptr);
    UpdateViewports();
    const std::string text = Typed({"Move", "0,0,0", "5,0,0"});
    ExpectPrompts(text, "Choose base point (Vertical): 0,0,0|Choose offset point: 5,0,0");
    ASSERT_EQ(CountHeaders(), 1);
    HEADER* moved = FirstHeader;
    EXPECT_NE(moved, h);
    EXPECT_TRUE(IsSelected(moved));
    double a[3], b[3];
    CurveEnds(Ob(moved), a, b);
    const double a1[3] = {5, 0, 0}, b1[3] = {15, 0, 0};
    ExpectPoint(a, a1, 1e-12, "start");
    ExpectPoint(b, b1, 1e-12, "end");
    // Lit in every viewport at the projection of the moved end.
    int views = 0;
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next) {
        double xy[2];
        ASSERT_TRUE(ProjectPointToScreen(a1, xy, vp));
        int lit = 0;
        for (int y = (int)xy[1] - 2; y <= (int)xy[1] + 2; ++y)
            for (int x = (int)xy[0] - 2; x <= (int)xy[0] + 2; ++x)
                if (y >= 0 && y < vp->Height && x >= 0 && x < vp->Width &&
                    vp->rows[y][x] != BackgroundIndex)
                    ++lit;
        EXPECT_GT(lit, 0) << vp->Width;
        ++views;
    }
    EXPECT_EQ(views, 3);
    // "M" is the same command.
    Typed({"M", "0,0,0", "0,1,0"});
    CurveEnds(Ob(FirstHeader), a, b);
    const double a2[3] = {5, 1, 0};
    ExpectPoint(a, a2, 1e-12, "after M");
    Typed({"Undo"});
    Typed({"Undo"});
    ASSERT_EQ(CountHeaders(), 1);
    EXPECT_EQ(FirstHeader, h);
    CurveEnds(Ob(h), a, b);
    const double a0[3] = {0, 0, 0};
    ExpectPoint(a, a0, 1e-12, "undone");
}

// Copy: one base point serves three offsets; the source stays selected and
// unchanged, the copies are unselected, and one Undo takes all three.
// Enter right after the base point answers 1 and creates nothing.
TEST_F(XformCommands, CopyPlacesManyCopiesInOneStep)
{
    HEADER* h = Arc();
    ASSERT_NE(h, nullptr);
    const Points source = ControlPoints(Ob(h));
    std::string text;
    ASSERT_EQ(Run("Copy", "1,1,1\r2,1,1\r1,3,1\r1,1,-4\r\r", &text), 1);
    ExpectPrompts(text, "Choose base point (Vertical)|Choose offset point");
    ASSERT_EQ(CountHeaders(), 4);
    EXPECT_TRUE(IsSelected(h));
    ExpectMapped(source, Ob(h), [](const double* p, double* q) { std::copy(p, p + 3, q); },
                 "source");
    // Newest first: the last offset's copy heads the list.
    const double offsets[3][3] = {{0, 0, -5}, {0, 2, 0}, {1, 0, 0}};
    HEADER* c = FirstHeader;
    for (const auto& d : offsets) {
        ASSERT_NE(c, h);
        EXPECT_FALSE(IsSelected(c));
        ExpectMapped(source, Ob(c),
                     [&](const double* p, double* q) {
                         for (int k = 0; k < 3; ++k) q[k] = p[k] + d[k];
                     },
                     "copy");
        c = c->next;
    }
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), 1);
    EXPECT_EQ(FirstHeader, h);

    EXPECT_EQ(Run("Copy", "0,0,0\r\r"), 1);
    EXPECT_EQ(CountHeaders(), 1);
}

// Each command against the closed form of its map, on a rational arc.
TEST_F(XformCommands, CommandsMapControlPointsByTheirClosedForms)
{
    const double s2 = std::sqrt(2.0);
    // Rodrigues: p turned by t about the unit axis k through c.
    auto rodrigues = [](const double* c, const double* axis, double t) {
        double k[3];
        const double n = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
        for (int i = 0; i < 3; ++i) k[i] = axis[i] / n;
        std::array<double, 3> cc = {c[0], c[1], c[2]}, kk = {k[0], k[1], k[2]};
        return Map([cc, kk, t](const double* p, double* q) {
            double v[3] = {p[0] - cc[0], p[1] - cc[1], p[2] - cc[2]};
            const double kv[3] = {kk[1] * v[2] - kk[2] * v[1], kk[2] * v[0] - kk[0] * v[2],
                                  kk[0] * v[1] - kk[1] * v[0]};
            const double kd = kk[0] * v[0] + kk[1] * v[1] + kk[2] * v[2];
            for (int i = 0; i < 3; ++i)
                q[i] = cc[i] + v[i] * std::cos(t) + kv[i] * std::sin(t) +
                       kk[i] * kd * (1 - std::cos(t));
        });
    };
    const double origin[3] = {0, 0, 0}, z[3] = {0, 0, 1}, c1[3] = {1, 1, 0};
    const double skew0[3] = {1, -2, 0.5}, skew[3] = {2, 1, 3};
    struct Case {
        const char* name;
        const char* command;
        const char* typed;
        int rc;
        Map map;
    } cases[] = {
        {"Move vertical, typed distance", "Move", "Vertical\r0,0,0\r3\r", 1,
         [](const double* p, double* q) { q[0] = p[0], q[1] = p[1], q[2] = p[2] + 3; }},
        {"Rotate, typed angle about the active plane's normal", "Rotate", "1,1,0\r30\r", 1,
         rodrigues(c1, z, M_PI / 6)},
        // East, then south of the centre is 270 degrees (points typed in the
        // plane through the centre).
        {"Rotate, east then south", "Rotate", "1,1,0\r3,1\r1,-4\r", 1,
         rodrigues(c1, z, 1.5 * M_PI)},
        {"Scale, typed -2", "Scale", "1,0,0\r-2\r", 1,
         [](const double* p, double* q) {
             q[0] = 1 + 2 * (p[0] - 1), q[1] = 2 * p[1], q[2] = 2 * p[2];
         }},
        {"Scale, reference points", "Scale", "0,0,0\r2,0,0\r0,3,0\r", 1,
         [](const double* p, double* q) { q[0] = 1.5 * p[0], q[1] = 1.5 * p[1], q[2] = 1.5 * p[2]; }},
        {"Stretch along the diagonal", "Stretch", "0,0,0\r1,0,0\r3,3,0\r", 1,
         [s2](const double* p, double* q) {
             // factor 3 sqrt 2 along (1, 1, 0) / sqrt 2
             const double f = (p[0] + p[1]) / s2 * (3 * s2 - 1) / s2;
             q[0] = p[0] + f, q[1] = p[1] + f, q[2] = p[2];
         }},
        {"Rotate3D, typed angle about a skew axis", "Rotate3D", "1,-2,0.5\r3,-1,3.5\r40\r", 1,
         rodrigues(skew0, skew, 40 * M_PI / 180)},
        {"Rotate3D, reference points", "Rotate3D", "0,0,0\r0,0,5\r2,0,0\r0,3,0\r", 1,
         rodrigues(origin, z, M_PI / 2)},
    };
    for (const Case& c : cases) {
        FreeAllObjects();
        HEADER* h = Arc();
        ASSERT_NE(h, nullptr);
        const Points source = ControlPoints(Ob(h));
        EXPECT_EQ(Run(c.command, c.typed), c.rc) << c.name;
        ASSERT_EQ(CountHeaders(), 1) << c.name;
        EXPECT_NE(FirstHeader, h) << c.name;
        EXPECT_TRUE(IsSelected(FirstHeader)) << c.name;
        ExpectMapped(source, Ob(FirstHeader), c.map, c.name);
    }
}

// Six times the volume the mesh's triangles enclose: positive when they
// are wound counterclockwise seen from outside.
double MeshVolume6(const MESHOBJ* m)
{
    double v = 0;
    for (int f = 0; f < m->nfaces; ++f) {
        const double* a = m->points + 3 * m->faces[3 * f];
        const double* b = m->points + 3 * m->faces[3 * f + 1];
        const double* c = m->points + 3 * m->faces[3 * f + 2];
        v += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
             a[2] * (b[0] * c[1] - b[1] * c[0]);
    }
    return v;
}

// Mirror keeps its sources; the copies run the other way, and a closed
// surface's and a mesh's normals still point out.
TEST_F(XformCommands, MirrorCopiesReverseCurvesAndKeepShellsOutward)
{
    HEADER* line = Line(1, 0, 0, 3, 2, 0);
    HEADER* sphere = Sphere();
    ASSERT_NE(line, nullptr);
    ASSERT_NE(sphere, nullptr);
    const Points source = ControlPoints(Ob(sphere));
    // A tetrahedron wound outward.
    MESHDATA md = {};
    ASSERT_TRUE(InitMeshData(&md, 4));
    const double corners[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const int32_t tris[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    for (const auto& c : corners) ASSERT_TRUE(AddMeshPoint(&md, c));
    for (const auto& t : tris) ASSERT_TRUE(AddMeshFace(&md, t));
    MESHOBJ* mesh = MakeMeshObject(&md);
    ASSERT_NE(mesh, nullptr);
    ASSERT_GT(MeshVolume6(mesh), 0);
    HookupObject(&mesh->header);
    ClassOf(&mesh->header)->Select(&mesh->header);
    // The mirror line x = 5 in the Top view.
    ASSERT_EQ(Run("Mirror", "5,0,0\r5,1,0\r"), 1);
    ASSERT_EQ(CountHeaders(), 6);
    // The mesh was met first, so its copy was linked first.
    MESHOBJ* mesh_copy = AsMesh(FirstHeader->next->next);
    ASSERT_NE(mesh_copy, nullptr);
    EXPECT_NEAR(mesh_copy->points[3], 9, 1e-12);
    EXPECT_NEAR(MeshVolume6(mesh_copy), 1, 1e-12);
    EXPECT_TRUE(IsSelected(&mesh->header));
    auto mirror = [](const double* p, double* q) { q[0] = 10 - p[0], q[1] = p[1], q[2] = p[2]; };
    HEADER* sphere_copy = FirstHeader;
    HEADER* line_copy = FirstHeader->next;
    if (!Faces(Ob(line_copy)).empty()) std::swap(sphere_copy, line_copy);
    double a[3], b[3];
    CurveEnds(Ob(line_copy), a, b);
    const double a1[3] = {7, 2, 0}, b1[3] = {9, 0, 0};
    ExpectPoint(a, a1, 1e-12, "mirrored start");
    ExpectPoint(b, b1, 1e-12, "mirrored end");
    ExpectMapped(source, Ob(sphere_copy), mirror, "sphere");
    // Outward normals enclose a positive volume.
    double volume3 = 0;
    for (KV_FACE* f : Faces(Ob(sphere_copy))) {
        double v;
        ASSERT_EQ(kv_face_volume3(f, &v), 0);
        volume3 += v;
    }
    EXPECT_NEAR(volume3, 4 * M_PI, 1e-6);
    EXPECT_TRUE(IsSelected(line));
    EXPECT_FALSE(IsSelected(line_copy));
    // Degenerate: the second point on the first.
    EXPECT_EQ(Run("Mirror", "5,0,0\r5,0,0\r"), 0);
    EXPECT_EQ(CountHeaders(), 6);
}

// Stretch: a unit sphere shell by 2 along x is the ellipsoid with semi-axes
// 2, 1, 1; a spotlight in the selection stays as it was; Undo restores all.
TEST_F(XformCommands, StretchMapsShellsAndSkipsSpotlights)
{
    HEADER* sphere = Sphere();
    ASSERT_NE(sphere, nullptr);
    const CYLINDERREC cone = {{{{0, 0, 5}, {1, 0, 0}, {0, 1, 0}}, 1}, 2};
    HEADER* spot = NewSpotlightObject(&cone);
    ASSERT_NE(spot, nullptr);
    HookupObject(spot);
    ClassOf(spot)->Select(spot);
    const Points source = ControlPoints(Ob(sphere));
    std::string text;
    ASSERT_EQ(Run("Stretch", "0,0,0\r2\r1,0,0\r", &text), 1);
    ExpectPrompts(text, "Origin point (Copy)|Scale factor or first reference point (Copy)|"
                        "Choose a direction to scale in (Copy)");
    ASSERT_EQ(CountHeaders(), 2);
    HEADER* stretched = FirstHeader;
    EXPECT_EQ(stretched->next, spot);
    ExpectMapped(source, Ob(stretched),
                 [](const double* p, double* q) { q[0] = 2 * p[0], q[1] = p[1], q[2] = p[2]; },
                 "ellipsoid");
    // Sampled: on x^2 / 4 + y^2 + z^2 = 1.
    const std::vector<KV_FACE*> faces = Faces(Ob(stretched));
    ASSERT_EQ(faces.size(), 1u);
    KV_OB* srf = faces[0]->srf;
    double dom[4];
    ASSERT_EQ(kv_domain(srf, dom), 0);
    for (int i = 0; i <= 8; ++i)
        for (int j = 0; j <= 8; ++j) {
            double p[3];
            ASSERT_GE(kv_eval2_0(dom[0] + (dom[1] - dom[0]) * i / 8,
                                 dom[2] + (dom[3] - dom[2]) * j / 8, srf, p),
                      0);
            EXPECT_NEAR(p[0] * p[0] / 4 + p[1] * p[1] + p[2] * p[2], 1, 1e-12);
        }
    EXPECT_EQ(SpotlightOf(spot)->cone.height, 2);
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), 2);
    int found = 0;
    for (HEADER* h = FirstHeader; h; h = h->next) found += h == sphere || h == spot;
    EXPECT_EQ(found, 2);
}

// A typed negative factor turns the objects over: the curve is reversed
// with its points, as a mirror would.  Degenerate parameters answer 1 and
// move nothing.
TEST_F(XformCommands, StretchByANegativeFactorReversesLikeAMirror)
{
    HEADER* h = Line(1, 0, 0, 3, 1, 0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Run("Stretch", "0,0,0\r-1\r1,0,0\r"), 1);
    double a[3], b[3];
    CurveEnds(Ob(FirstHeader), a, b);
    const double a1[3] = {-3, 1, 0}, b1[3] = {-1, 0, 0};
    ExpectPoint(a, a1, 1e-12, "start");
    ExpectPoint(b, b1, 1e-12, "end");
    HEADER* before = FirstHeader;
    EXPECT_EQ(Run("Stretch", "0,0,0\r2,0,0\r0,0,0\r"), 1);
    EXPECT_EQ(FirstHeader, before);
    EXPECT_EQ(UndoList.count, 1);
}

// Scale's messages: a second reference point at the origin ends the move
// with "Invalid Scale Factor."; a typed factor of 0 there repeats with
// "Invalid scale factor."; in copy mode the bad pick repeats silently.
TEST_F(XformCommands, ScaleRefusesZeroFactors)
{
    HEADER* h = Line(1, 0, 0, 2, 0, 0);
    ASSERT_NE(h, nullptr);
    std::string text;
    EXPECT_EQ(Run("Scale", "0,0,0\r1,0,0\r0,0,0\r", &text), 0);
    EXPECT_NE(text.find("Invalid Scale Factor.\n"), std::string::npos) << text;
    EXPECT_EQ(FirstHeader, h);
    EXPECT_EQ(Run("Scale", "0,0,0\r0.0000001\r1,0,0\r0\r3\r", &text), 1);
    EXPECT_NE(text.find("Invalid scale factor.\n"), std::string::npos) << text;
    double a[3], b[3];
    CurveEnds(Ob(FirstHeader), a, b);
    const double a1[3] = {3, 0, 0};
    ExpectPoint(a, a1, 1e-12, "scaled by 3");
    const int n = CountHeaders();
    EXPECT_EQ(Run("Scale", "Copy\r0,0,0\r1,0,0\r0,0,0\r2,0,0\r\r", &text), 1);
    EXPECT_EQ(text.find("Invalid Scale Factor"), std::string::npos) << text;
    EXPECT_EQ(CountHeaders(), n + 1);
}

int RefuseTransform(HEADER*, POINTMAPFN, void*, int, int)
{
    return 0;
}

// A copy that cannot be made, or that its class refuses to map, leaves the
// source where it was: nothing is deleted, nothing created.
TEST_F(XformCommands, TheSourceStaysWhenItsCopyFailsOrIsRefused)
{
    HEADER* h = Line(0, 0, 0, 1, 0, 0);
    ASSERT_NE(h, nullptr);
    const Points source = ControlPoints(Ob(h));
    double offset[3] = {0, 0, 2};
    auto shifted = [&](const double* p, double* q) {
        for (int k = 0; k < 3; ++k) q[k] = p[k] + offset[k];
    };
    for (int copy = 0; copy < 2; ++copy) {
        int failures = 0;
        for (long n = 1; n < 10000; ++n) {
            HEADER* before = FirstHeader;
            const int count = CountHeaders();
            BeginUndoRecord();
            kv_alloc_fail_at(n);
            if (copy)
                CopyXformSelected(XformTranslate, offset, 1, 0);
            else
                XformSelectedObjects(XformTranslate, offset, 1, 0);
            const bool failed = kv_alloc_count() >= n;
            kv_alloc_fail_at(0);
            const int created = UndoRecord.Activedata.count, deleted = UndoRecord.Undodata.count;
            if (FirstHeader == before) {
                ++failures;
                EXPECT_TRUE(failed) << n;
                EXPECT_EQ(created + deleted, 0) << n;
                EXPECT_EQ(CountHeaders(), count);
                ExpectMapped(source, Ob(h), [](const double* p, double* q) { std::copy(p, p + 3, q); },
                             "kept");
            } else {
                EXPECT_EQ(created, 1) << n;
                EXPECT_EQ(deleted, copy ? 0 : 1) << n;
                ExpectMapped(source, Ob(FirstHeader), shifted, "mapped");
            }
            EndUndoRecord();
            if (FirstHeader != before) Typed({"Undo"});
            EXPECT_EQ(FirstHeader, h);
            if (!failed || HasFailure()) break;
        }
        EXPECT_GT(failures, 0);
    }
    // A class that refuses the map.
    OBJCLASS* c = ClassOf(h);
    auto* saved = c->Transform;
    c->Transform = RefuseTransform;
    EXPECT_EQ(Run("Move", "0,0,0\r1,1,1\r"), 1);
    EXPECT_EQ(Run("Copy", "0,0,0\r1,1,1\r\r"), 1);
    c->Transform = saved;
    EXPECT_EQ(FirstHeader, h);
    EXPECT_EQ(CountHeaders(), 1);
    EXPECT_EQ(UndoList.count, 0);
}

// A press on a selected line and a drag of more than 8 pixels moves it by
// the drag, leaving the console as it was; Undo puts it back in one step.
// A release within 8 pixels is a click.
TEST_F(XformCommands, DraggingTheSelectionMovesItInOneUndoStep)
{
    HEADER* h = Line(-5, 0, 0, 5, 0, 0);
    ASSERT_NE(h, nullptr);
    UpdateViewports();
    VIEWPORT* top = View("Top");
    ASSERT_NE(top, nullptr);
    const double from[3] = {0, 0, 0};
    int wx, wy;
    ASSERT_TRUE(WindowPixel(top, from, &wx, &wy));
    auto drag = [&](int dx, int dy) {
        POINT a = {wx, wy}, b = {wx + dx, wy + dy};
        ClientToScreen(top->hwnd, &a);
        ClientToScreen(top->hwnd, &b);
        headless::MouseMove(a.x, a.y, 0, headless::After(10));
        headless::MouseDown(headless::Left, a.x, a.y, 0, headless::After(20));
        headless::MouseMove(b.x, b.y, 0, headless::After(40));
        headless::MouseMove(b.x, b.y, 0, headless::After(60));
        headless::MouseUp(headless::Left, b.x, b.y, 0, headless::After(80));
        Settle();
    };
    drag(5, 5);
    EXPECT_EQ(FirstHeader, h);
    EXPECT_EQ(UndoList.count, 0);
    ClassOf(h)->Select(h);
    const size_t console_from = ConsoleLines().size() - 1;
    drag(30, 0);
    // The drag runs outside a command: no prompt of its own stays behind.
    EXPECT_EQ(ConsoleTextFrom(console_from), "Command: ");
    ASSERT_EQ(CountHeaders(), 1);
    ASSERT_NE(FirstHeader, h);
    double a[3], b[3];
    CurveEnds(Ob(FirstHeader), a, b);
    // Moved by the construction-plane points of the press and the release.
    double pa[3], pb[3];
    const double xa[2] = {(double)wx, (double)wy}, xb[2] = {(double)wx + 30, (double)wy};
    ASSERT_EQ(ScreenPointToCplane(pa, xa, top), 0);
    ASSERT_EQ(ScreenPointToCplane(pb, xb, top), 0);
    const double want[3] = {-5 + pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
    EXPECT_GT(want[0], -4);
    ExpectPoint(a, want, 1e-9, "dragged start");
    EXPECT_EQ(UndoList.count, 1);
    EXPECT_EQ(DocumentModified, 1);
    EXPECT_NE(apptest::CurrentLine().find("Command: "), std::string::npos);
    Typed({"Undo"});
    EXPECT_EQ(FirstHeader, h);
    EXPECT_EQ(CountHeaders(), 1);
}

}  // namespace

}  // namespace xformcmds_test
