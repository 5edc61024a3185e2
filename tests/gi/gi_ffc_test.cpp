// ffc and patch clicked into the running program: every face is measured
// by its own integral of |Su x Sv| over the region its parameter loops
// enclose and compared with the closed form of the picked outline (circle,
// ring, triangle, square, ruled strip, sphere octant); the 0.75 rule on the
// face normal; holes and the loops refused; the three-pick close, Enter
// and "undo"; the four-pick gap; inputs deleted only after the add.
#include "commands/cmd_fixture.h"
#include "gi/gi_ffc.h"
#include "gi/gi_patch.h"
#include "gi/gi_patch_cmd.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "platform/test.h"
#include "view/giobjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <string>
#include <vector>

namespace gi_ffc_test {

namespace {

using cmdtest::CountHeaders;
using cmdtest::NewestObject;
using P3 = std::array<double, 3>;
using Poly = std::vector<std::array<double, 2>>;

// The parameter loops of a face: each boundary's p-curves sampled in ring
// order.
std::vector<Poly> LoopsOf(KV_FACE* f)
{
    std::vector<Poly> out;
    KV_BOUNDARY* b = f->ob;
    do {
        Poly poly;
        KV_TEDGE* te = b->te0;
        do {
            double d[2];
            EXPECT_EQ(kv_domain(te->pedge, d), 0);
            for (int i = 0; i < 400; ++i) {
                double p[3] = {0, 0, 0};
                EXPECT_GE(kv_eval1_0(d[0] + (d[1] - d[0]) * i / 400.0, te->pedge, p), 0);
                poly.push_back({p[0], p[1]});
            }
            te = te->next;
        } while (te && te != b->te0);
        out.push_back(poly);
        b = b->next;
    } while (b && b != f->ob);
    return out;
}

// |Su x Sv| integrated over the region the loops enclose (even-odd), strip
// by strip in v, each crossing interval by 5-point Gauss in 8 pieces.
double RegionArea(KV_SURFACE* s, const std::vector<Poly>& loops)
{
    double lo = 1e300, hi = -1e300;
    for (const Poly& p : loops)
        for (const auto& q : p) lo = std::min(lo, q[1]), hi = std::max(hi, q[1]);
    const int strips = 600;
    const double h = (hi - lo) / strips;
    static const double x[5] = {-0.9061798459386640, -0.5384693101056831, 0,
                                0.5384693101056831, 0.9061798459386640};
    static const double w[5] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889,
                                0.4786286704993665, 0.2369268850561891};
    double area = 0;
    for (int j = 0; j < strips; ++j) {
        const double v = lo + (j + 0.5) * h;
        std::vector<double> us;
        for (const Poly& p : loops)
            for (size_t i = 0; i < p.size(); ++i) {
                const auto& a = p[i];
                const auto& b = p[(i + 1) % p.size()];
                if ((a[1] <= v) != (b[1] <= v))
                    us.push_back(a[0] + (v - a[1]) / (b[1] - a[1]) * (b[0] - a[0]));
            }
        std::sort(us.begin(), us.end());
        for (size_t i = 0; i + 1 < us.size(); i += 2)
            for (int k = 0; k < 8; ++k) {
                const double a = us[i] + (us[i + 1] - us[i]) * k / 8;
                const double b = us[i] + (us[i + 1] - us[i]) * (k + 1) / 8;
                for (int g = 0; g < 5; ++g) {
                    double P[3], Pu[3], Pv[3];
                    EXPECT_GE(kv_eval2_1(0.5 * (a + b) + 0.5 * (b - a) * x[g], v, s, P, Pu, Pv), 0);
                    const double c[3] = {Pu[1] * Pv[2] - Pu[2] * Pv[1], Pu[2] * Pv[0] - Pu[0] * Pv[2],
                                         Pu[0] * Pv[1] - Pu[1] * Pv[0]};
                    area += w[g] * 0.5 * (b - a) * std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) * h;
                }
            }
    }
    return area;
}

// The area of a face, an untrimmed surface or every face of a shell.
double AreaOf(KV_OB* ob)
{
    switch (kv_type(ob)) {
    case KV_FACE_ID: {
        KV_FACE* f = static_cast<KV_FACE*>(ob);
        return RegionArea(f->srf, LoopsOf(f));
    }
    case KV_SURFACE_ID: {
        double d[4];
        EXPECT_EQ(kv_domain(ob, d), 0);
        const Poly box = {{d[0], d[1]}, {d[2], d[1]}, {d[2], d[3]}, {d[0], d[3]}};
        return RegionArea(static_cast<KV_SURFACE*>(ob), {box});
    }
    case KV_SHELL_ID: {
        double sum = 0;
        KV_FACE* f0 = static_cast<KV_SHELL*>(ob)->face0;
        KV_FACE* f = f0;
        do {
            sum += AreaOf(f);
            f = f->next;
        } while (f && f != f0);
        return sum;
    }
    default: ADD_FAILURE() << "no face: type " << kv_type(ob); return -1;
    }
}

int BoundaryCount(KV_FACE* f)
{
    int n = 0;
    KV_BOUNDARY* b = f->ob;
    do {
        ++n;
        b = b->next;
    } while (b && b != f->ob);
    return n;
}

// A circle of radius r about c in the plane spanned by unit a and b, running
// from a towards b.
struct CIRCLE {
    P3 c, a, b;
    double r;
    P3 At(double deg) const
    {
        const double t = deg * M_PI / 180;
        P3 p;
        for (int k = 0; k < 3; ++k) p[k] = c[k] + r * (std::cos(t) * a[k] + std::sin(t) * b[k]);
        return p;
    }
};

class Ffc : public cmdtest::CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        if (HasFatalFailure()) return;
        RegisterTransparentCommand("FfcPick", PickNext);
        old_delete_ = GI_SetDeleteInput(1);
        saved_ = PatchSettings;
    }
    void TearDown() override
    {
        PatchSettings = saved_;
        GI_SetDeleteInput(old_delete_);
        picks_.clear();
        script_.clear();
        GI_EndAction();
        CommandTest::TearDown();
    }
    static int PickNext()
    {
        if (picks_.empty()) return 0;
        MoveTarget(picks_.front().data());
        picks_.pop_front();
        const int rc = PostClick();
        if (!script_.empty()) {
            headless::Type(script_.front().c_str());
            script_.pop_front();
        }
        return rc;
    }
    // "@" in typed is a click (in Top) at the next point.
    int Script(const char* command, const std::vector<P3>& clicks, const std::string& typed,
               std::string* text = nullptr)
    {
        picks_.assign(clicks.begin(), clicks.end());
        script_.clear();
        std::string piece;
        std::vector<std::string> pieces;
        for (char c : typed) {
            if (c == '@') {
                pieces.push_back(piece + "FfcPick\r");
                piece.clear();
            } else {
                piece += c;
            }
        }
        pieces.push_back(piece);
        script_.assign(pieces.begin() + 1, pieces.end());
        return Run(command, pieces[0].c_str(), text);
    }
    static KV_OB* Add(KV_CURVE* c)
    {
        EXPECT_NE(c, nullptr);
        EXPECT_NE(Wrap(c), nullptr);
        return c;
    }
    static KV_OB* Line(const P3& a, const P3& b) { return Add(kv_crv_line(a.data(), b.data(), 3)); }
    static KV_OB* Circle(const CIRCLE& c)
    {
        int status = 0;
        return Add(kv_crv_circle_3pt(c.At(0).data(), c.At(120).data(), c.At(240).data(), 3, &status));
    }
    static KV_OB* Arc(const P3& a, const P3& m, const P3& b)
    {
        int status = 0;
        return Add(kv_crv_arc_3pt(a.data(), m.data(), b.data(), 3, &status));
    }
    // Whether the kernel object is still in the document.
    static bool InDocument(KV_OB* ob)
    {
        for (HEADER* h = FirstHeader; h; h = h->next)
            if (GetObjectKvObject(h) == ob) return true;
        return false;
    }
    static inline std::deque<P3> picks_;
    static inline std::deque<std::string> script_;
    int old_delete_ = 0;
    PATCH_SETTINGS saved_{};
};

// The face's unit normal at the middle of its surface, flipnorm applied.
P3 FaceNormal(KV_FACE* f)
{
    double d[4], P[3], N[3];
    EXPECT_EQ(kv_domain(f->srf, d), 0);
    EXPECT_GE(kv_srf_pt_normal(0.5 * (d[0] + d[2]), 0.5 * (d[1] + d[3]), f->srf, 1, P, N), 0);
    const double s = f->flipnorm ? -1 : 1;
    return {s * N[0], s * N[1], s * N[2]};
}

// One closed curve: a planar disc; its normal follows the curve's turning
// sense in a vertical plane, and faces the construction plane's normal in
// it whichever way the curve runs (N . n below 0.75 negated).
TEST_F(Ffc, OneClosedCurveGivesThePlanarDisc)
{
    const struct {
        const char* name;
        CIRCLE c;
        P3 click, normal;
    } cases[] = {
        {"vertical, counter-clockwise about +y", {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 1.5}, {0.5, 0, 0}, {0, -1, 0}},
        {"vertical, clockwise about +y", {{0, 5, 0}, {1, 0, 0}, {0, 0, 1}, 1.5}, {0.5, 5, 0}, {0, 1, 0}},
        {"cplane, counter-clockwise", {{10, 0, 0}, {1, 0, 0}, {0, 1, 0}, 2}, {12, 0, 0}, {0, 0, 1}},
        {"cplane, clockwise", {{10, 6, 0}, {0, 1, 0}, {1, 0, 0}, 2}, {12, 6, 0}, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KV_OB* crv = Circle(c.c);
        const int before = CountHeaders();
        std::string text;
        ASSERT_EQ(Script("ffc", {c.click}, "@\r\r", &text), 1) << text;
        cmdtest::ExpectPrompts(text, "Select side|Inner boundary loop");
        EXPECT_EQ(CountHeaders(), before) << "the face in, the curve out";
        EXPECT_FALSE(InDocument(crv));
        KV_OB* ob = NewestObject();
        ASSERT_EQ(kv_type(ob), KV_FACE_ID);
        KV_FACE* f = static_cast<KV_FACE*>(ob);
        EXPECT_EQ(BoundaryCount(f), 1);
        EXPECT_NEAR(AreaOf(f), M_PI * c.c.r * c.c.r, 1e-3 * c.c.r * c.c.r);
        const P3 N = FaceNormal(f);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(N[k], c.normal[k], 1e-9) << k;
    }
}

// Holes: a loop whose area about the face normal is zero is refused and
// leaves the face as it was; a usable one (either sense) becomes an inner
// boundary; the outer curve and the holes go, the refused loop stays.
TEST_F(Ffc, HolesAndARefusedLoop)
{
    KV_OB* outer = Circle({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 3});
    KV_OB* hole1 = Circle({{1, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1});   // counter-clockwise
    KV_OB* hole2 = Circle({{-1.5, 0, 0}, {0, 1, 0}, {1, 0, 0}, 0.5});  // clockwise
    KV_OB* edgewise = Circle({{5, 0, 0}, {1, 0, 0}, {0, 0, 1}, 0.5});  // in a vertical plane
    std::string text;
    ASSERT_EQ(Script("ffc", {{3, 0, 0}, {5.2, 0, 0}, {2, 0, 0}, {-1.5, 0.5, 0}}, "@@@@\r", &text), 1)
        << text;
    EXPECT_NE(text.find("Unable to use this loop."), std::string::npos) << text;
    KV_OB* ob = NewestObject();
    ASSERT_EQ(kv_type(ob), KV_FACE_ID);
    KV_FACE* f = static_cast<KV_FACE*>(ob);
    ASSERT_EQ(BoundaryCount(f), 3);
    EXPECT_EQ(f->ob->btype, 0);
    EXPECT_EQ(f->ob->next->btype, 1);
    EXPECT_EQ(f->ob->prev->btype, 1);
    EXPECT_EQ(f->ob->next->owner, f);
    EXPECT_NEAR(AreaOf(f), M_PI * (9 - 1 - 0.25), 1e-2);
    EXPECT_FALSE(InDocument(outer));
    EXPECT_FALSE(InDocument(hole1));
    EXPECT_FALSE(InDocument(hole2));
    EXPECT_TRUE(InDocument(edgewise));
}

// The hole pick ends by itself after fifteen holes.
TEST_F(Ffc, FifteenHolesAtMost)
{
    Circle({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 4.5});
    std::vector<P3> clicks = {{4.5, 0, 0}};
    std::string typed = "@";
    for (int i = 0; i < 16; ++i) {
        const double x = -3.75 + 0.5 * i;
        Circle({{x, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0.12});
        clicks.push_back({x + 0.12, 0, 0});
        if (i < 15) typed += "@";
    }
    std::string text;
    ASSERT_EQ(Script("ffc", clicks, typed, &text), 1) << text;
    KV_OB* ob = NewestObject();
    ASSERT_EQ(kv_type(ob), KV_FACE_ID);
    EXPECT_EQ(BoundaryCount(static_cast<KV_FACE*>(ob)), 16);
    EXPECT_NEAR(AreaOf(ob), M_PI * (4.5 * 4.5 - 15 * 0.0144), 0.01);
}

// Three coplanar lines of a triangle close at the third pick (no Enter),
// picked in any order and sense; the planar face has the triangle's area.
TEST_F(Ffc, TriangleClosesAtTheThirdPick)
{
    const P3 A = {0, 0, 0}, B = {3, 0, 0}, C = {0, 4, 0};
    KV_OB* ab = Line(A, B);
    KV_OB* cb = Line(C, B);
    KV_OB* ca = Line(C, A);
    const int before = CountHeaders();
    std::string text;
    ASSERT_EQ(Script("ffc", {{0, 2, 0}, {1.5, 0, 0}, {1.5, 2, 0}}, "@@@", &text), 1) << text;
    EXPECT_EQ(text.find("Sampled"), std::string::npos) << "joined, not fitted\n" << text;
    EXPECT_EQ(CountHeaders(), before - 2);
    for (KV_OB* l : {ab, cb, ca}) EXPECT_FALSE(InDocument(l));
    EXPECT_NEAR(AreaOf(NewestObject()), 6.0, 1e-6);
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), before);
}

// Two lines and an arc out of their plane: not coplanar all round, so the
// patch fitted through them, whose trimmed region projects onto the
// triangle below it (area at least 6).
TEST_F(Ffc, TwoLinesAndAnArcOutOfTheirPlaneAreFitted)
{
    Line({0, 0, 0}, {3, 0, 0});
    Line({3, 0, 0}, {0, 4, 0});
    Arc({0, 4, 0}, {0, 2, 1}, {0, 0, 0});
    std::string text;
    ASSERT_EQ(Script("ffc", {{1.5, 0, 0}, {1.5, 2, 0}, {0, 2, 0}}, "@@@", &text), 1) << text;
    EXPECT_NE(text.find("Sampled"), std::string::npos) << text;
    KV_OB* ob = NewestObject();
    ASSERT_EQ(kv_type(ob), KV_FACE_ID);
    EXPECT_EQ(BoundaryCount(static_cast<KV_FACE*>(ob)), 1);
    const double area = AreaOf(ob);
    EXPECT_GT(area, 5.95);
    EXPECT_LT(area, 8.0);
}

// Two lines and Enter: the ruled strip between them; "undo" after a pick
// takes it back and the pick goes on.
TEST_F(Ffc, TwoLinesAndEnterWithUndo)
{
    KV_OB* stray = Line({0, -3, 0}, {2, -3, 0});
    KV_OB* a = Line({0, 0, 0}, {2, 0, 0});
    KV_OB* b = Line({0, 1, 1}, {2, 1, 1});
    std::string text;
    ASSERT_EQ(Script("ffc", {{1, -3, 0}, {1, 0, 0}, {1, 1, 1}}, "@undo\r@@\r", &text), 1) << text;
    EXPECT_TRUE(InDocument(stray));
    EXPECT_FALSE(InDocument(a));
    EXPECT_FALSE(InDocument(b));
    EXPECT_NEAR(AreaOf(NewestObject()), 2 * std::sqrt(2.0), 1e-6);
}

// Three quarter arcs of the unit sphere's first octant: a fitted patch cut
// down to the region inside them, its area near the octant's pi/2 and its
// edges on the arcs.  The fit sees only the boundary samples and its
// bending term spans the arcs flatter than the sphere: 1.421 against 1.571.
TEST_F(Ffc, ThreeArcsOfASphereOctant)
{
    const double h = std::sqrt(0.5);
    Arc({1, 0, 0}, {h, h, 0}, {0, 1, 0});
    Arc({0, 1, 0}, {0, h, h}, {0, 0, 1});
    Arc({0, 0, 1}, {h, 0, h}, {1, 0, 0});
    std::string text;
    ASSERT_EQ(Script("ffc", {{h, h, 0}, {0, 0.5, 0}, {0.5, 0, 0}}, "@@@", &text), 1) << text;
    EXPECT_EQ(text.find("should have 2"), std::string::npos) << text;
    KV_OB* ob = NewestObject();
    ASSERT_EQ(kv_type(ob), KV_FACE_ID);
    KV_FACE* f = static_cast<KV_FACE*>(ob);
    EXPECT_EQ(BoundaryCount(f), 1);
    EXPECT_NEAR(AreaOf(f), M_PI / 2, 0.16);
    EXPECT_GT(AreaOf(f), std::sqrt(3.0) / 2) << "more than the flat triangle of the corners";
    double worst = 0;
    KV_TEDGE* te = f->ob->te0;
    do {
        double d[2];
        ASSERT_EQ(kv_domain(te->pedge, d), 0);
        for (int i = 0; i <= 50; ++i) {
            double uv[3], P[3];
            ASSERT_GE(kv_eval1_0(d[0] + (d[1] - d[0]) * i / 50, te->pedge, uv), 0);
            ASSERT_GE(kv_eval2_0(uv[0], uv[1], f->srf, P), 0);
            const double r = std::sqrt(P[0] * P[0] + P[1] * P[1] + P[2] * P[2]);
            const double plane = std::min({std::fabs(P[0]), std::fabs(P[1]), std::fabs(P[2])});
            worst = std::max({worst, std::fabs(r - 1), plane});
        }
        te = te->next;
    } while (te && te != f->ob->te0);
    EXPECT_LT(worst, 0.025);
}

// Four sides in any order and sense close; one short side leaves a gap:
// the message, "*Cancel*", nothing added and the picks kept.
TEST_F(Ffc, FourSidesShuffledAndAGap)
{
    for (const double gap : {0.0, 0.2}) {
        SCOPED_TRACE(gap);
        const double y = 20 * gap;
        KV_OB* s[4] = {Line({0, y, 0}, {2, y, 0}), Line({2, 2 + y, 0}, {2, y, 0}),
                       Line({0, 2 + y, 0}, {2 - gap, 2 + y, 0}), Line({0, y, 0}, {0, 2 + y, 0})};
        const int before = CountHeaders();
        std::string text;
        const int rc = Script("ffc", {{1.2, 2 + y, 0}, {1, y, 0}, {0, 1 + y, 0}, {2, 1 + y, 0}},
                              "@@@@", &text);
        if (gap == 0) {
            ASSERT_EQ(rc, 1) << text;
            EXPECT_EQ(CountHeaders(), before - 3);
            EXPECT_NEAR(AreaOf(NewestObject()), 4.0, 1e-6);
        } else {
            EXPECT_EQ(rc, 0);
            cmdtest::ExpectPrompts(text, "A gap between the curve's ends is too big.|*Cancel*");
            EXPECT_EQ(CountHeaders(), before);
            for (KV_OB* l : s) EXPECT_TRUE(InDocument(l));
        }
    }
}

// Cancel at the pick and Enter before two picks add nothing.
TEST_F(Ffc, CancelKeepsEverything)
{
    Line({0, 0, 0}, {2, 0, 0});
    const int before = CountHeaders();
    for (const char* typed : {"!\r", "@\r!\r"}) {
        SCOPED_TRACE(typed);
        std::string text;
        EXPECT_EQ(Script("ffc", {{1, 0, 0}}, typed, &text), 0);
        EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
        EXPECT_EQ(CountHeaders(), before);
    }
}

// A patch the picks do not cut stays untrimmed and uncut.
TEST_F(Ffc, AnUncutPatchIsKeptWhole)
{
    const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {1, 1, 0}, d[3] = {0, 1, 0};
    KV_SURFACE* srf = kv_srf_bilinear_4pt(a, b, c, d);
    ASSERT_NE(srf, nullptr);
    const double p[3] = {5, 5, 5}, q[3] = {6, 5, 5};
    KV_OB* far = kv_crv_line(p, q, 3);
    int cut = 7;
    EXPECT_EQ(GI_FfcTrimPatch(srf, 1, &far, &cut), srf);
    EXPECT_EQ(cut, 0);
    KV_OB* s = srf;
    kv_delete(&s);
    kv_delete(&far);
}

// The trim by a loop: the square inside the surface gives the region it
// encloses; a loop beside the surface no face (the surface consumed);
// no loop leaves the surface the caller's.
TEST_F(Ffc, TrimSurfaceByLoop)
{
    const double s[4][3] = {{-1, -1, 0}, {2, -1, 0}, {2, 2, 0}, {-1, 2, 0}};
    for (const double o : {0.0, 10.0}) {
        SCOPED_TRACE(o);
        const double c[4][3] = {{o, o, 0}, {o + 1, o, 0}, {o + 1, o + 1, 0}, {o, o + 1, 0}};
        KV_LIST* loop = reinterpret_cast<KV_LIST*>(kv_new(KV_LIST_ID));
        ASSERT_NE(loop, nullptr);
        for (int i = 0; i < 4; ++i) kv_list_add(loop, kv_crv_line(c[i], c[(i + 1) % 4], 3), 1);
        KV_SURFACE* srf = kv_srf_bilinear_4pt(s[0], s[1], s[2], s[3]);
        KV_FACE* face = nullptr;
        const int rc = GI_TrimSurfaceByLoop(&srf, loop, &face);
        EXPECT_EQ(srf, nullptr);
        if (o == 0) {
            ASSERT_EQ(rc, 0);
            ASSERT_NE(face, nullptr);
            EXPECT_EQ(BoundaryCount(face), 1);
            EXPECT_NEAR(AreaOf(face), 1.0, 1e-6);
        } else {
            EXPECT_NE(rc, 0);
            EXPECT_EQ(face, nullptr);
        }
        KV_OB* f = face;
        if (f) kv_delete(&f);
        KV_OB* l = loop;
        kv_delete(&l);
    }
    KV_SURFACE* srf = kv_srf_bilinear_4pt(s[0], s[1], s[2], s[3]);
    KV_FACE* face = reinterpret_cast<KV_FACE*>(1);
    EXPECT_EQ(GI_TrimSurfaceByLoop(&srf, nullptr, &face), -1);
    EXPECT_EQ(face, nullptr);
    ASSERT_NE(srf, nullptr);
    KV_OB* ob = srf;
    kv_delete(&ob);
}

// The three-pick close as a table: chain order and senses, an open chain.
TEST_F(Ffc, ThreePicksCloseTable)
{
    const P3 A = {0, 0, 0}, B = {3, 0, 0}, C = {0, 4, 0}, D = {5, 5, 0};
    const struct {
        P3 a0, a1, b0, b1, c0, c1;
        bool closed;
    } rows[] = {
        {A, B, B, C, C, A, true},  {A, B, C, B, A, C, true}, {B, A, B, C, C, A, true},
        {B, A, C, B, A, C, true},  {A, B, C, A, B, C, true}, {A, B, B, C, C, D, false},
        {A, B, C, D, B, C, false}, {A, B, B, C, A, C, true},
        // ends exactly the tolerance apart still meet
        {A, B, B, C, C, {0.01, 0, 0}, true}, {A, B, B, C, C, {0.0101, 0, 0}, false},
        // one free end met, the other not
        {A, B, B, C, A, D, false}, {A, B, B, C, D, C, false},
    };
    for (const auto& r : rows) {
        KV_OB* a = kv_crv_line(r.a0.data(), r.a1.data(), 3);
        KV_OB* b = kv_crv_line(r.b0.data(), r.b1.data(), 3);
        KV_OB* c = kv_crv_line(r.c0.data(), r.c1.data(), 3);
        EXPECT_EQ(GI_FfcThreeClose(a, b, c, 0.01), r.closed);
        kv_delete(&a);
        kv_delete(&b);
        kv_delete(&c);
    }
}

// patch over the four sides of a square: trimmed to the square (area 1),
// the menu reached from the pick keeping the earlier picks, the untrimmed
// surface with automatic trimming off.
class Patch : public Ffc {
protected:
    void Square()
    {
        side_[0] = Line({0, 0, 0}, {1, 0, 0});
        side_[1] = Line({1, 0, 0}, {1, 1, 0});
        side_[2] = Line({1, 1, 0}, {0, 1, 0});
        side_[3] = Line({0, 1, 0}, {0, 0, 0});
    }
    KV_OB* side_[4] = {};
    const std::vector<P3> mids_ = {{0.5, 0, 0}, {1, 0.5, 0}, {0.5, 1, 0}, {0, 0.5, 0}};
};

TEST_F(Patch, FourSidesOfASquareGiveATrimmedSquare)
{
    Square();
    const int before = CountHeaders();
    std::string text;
    ASSERT_EQ(Script("patch", mids_, "@@@@\r\r", &text), 1) << text;
    cmdtest::ExpectPrompts(text, "Edge or Curve|Starting surface (ENTER for none)|"
                                 "Sampled 80 fit points, 0 fit normals, 0 exact points, 0 exact normals.|"
                                 "ksm_srf_fit_points_and_normals returned 0");
    EXPECT_EQ(CountHeaders(), before - 3);
    KV_OB* ob = NewestObject();
    ASSERT_EQ(kv_type(ob), KV_FACE_ID);
    EXPECT_EQ(BoundaryCount(static_cast<KV_FACE*>(ob)), 1);
    EXPECT_NEAR(AreaOf(ob), 1.0, 1e-4);
    for (KV_OB* s : side_) EXPECT_FALSE(InDocument(s));
}

// A starting face only places the samples' parameters; it stays.
TEST_F(Patch, AStartingFacePlacesTheParameters)
{
    const double a[3] = {-1, -1, 0}, b[3] = {2, -1, 0}, c[3] = {2, 2, 0}, d[3] = {-1, 2, 0};
    KV_SURFACE* srf = kv_srf_bilinear_4pt(a, b, c, d);
    ASSERT_NE(srf, nullptr);
    KV_FACE* start = kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, kv_srf_natural_bnd(srf, 1));
    ASSERT_NE(Wrap(start), nullptr);
    Square();
    std::vector<P3> clicks = mids_;
    clicks.push_back({2, 0.5, 0});
    std::string text;
    ASSERT_EQ(Script("patch", clicks, "@@@@\r@", &text), 1) << text;
    EXPECT_TRUE(InDocument(start));
    KV_OB* ob = NewestObject();
    ASSERT_NE(ob, start);
    EXPECT_NEAR(AreaOf(ob), 1.0, 1e-4);
    EXPECT_NEAR(AreaOf(start), 9.0, 1e-6);
}

// One closed curve is its own loop: the disc it bounds.
TEST_F(Patch, OneClosedCurveGivesItsDisc)
{
    Circle({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1.5});
    std::string text;
    ASSERT_EQ(Script("patch", {{1.5, 0, 0}}, "@\r\r", &text), 1) << text;
    KV_OB* ob = NewestObject();
    ASSERT_EQ(kv_type(ob), KV_FACE_ID);
    EXPECT_NEAR(AreaOf(ob), M_PI * 2.25, 2e-3);
}

TEST_F(Patch, ParametersDuringThePickKeepThePicks)
{
    Square();
    std::string text;
    ASSERT_EQ(Script("patch", mids_, "@@Parameters\rtotalPoints\r200\r\r@@\r\r", &text), 1) << text;
    EXPECT_NE(text.find("Sampled 200 fit points"), std::string::npos) << text;
    EXPECT_EQ(PatchSettings.total_points, 200) << "kept for the run";
    EXPECT_NEAR(AreaOf(NewestObject()), 1.0, 1e-4);
}

TEST_F(Patch, AutotrimOffAddsTheSurfaceAndCancelKeepsThePicks)
{
    Square();
    const int before = CountHeaders();
    std::string text;
    EXPECT_EQ(Script("patch", mids_, "@@!\r", &text), 0);
    EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
    EXPECT_EQ(CountHeaders(), before);
    EXPECT_EQ(Script("patch", mids_, "@@\r!\r", &text), 0);
    EXPECT_EQ(CountHeaders(), before);
    headless::AnswerNextMessageBox(IDNO);
    EXPECT_EQ(Run("autotrim", ""), 1);
    EXPECT_EQ(PatchSettings.auto_trim, 0);
    ASSERT_EQ(Script("patch", mids_, "@@@@\r\r", &text), 1) << text;
    // The document holds the surface as its natural face: the start box,
    // the samples' box widened a tenth each side.
    KV_OB* ob = NewestObject();
    ASSERT_EQ(kv_type(ob), KV_FACE_ID);
    EXPECT_EQ(BoundaryCount(static_cast<KV_FACE*>(ob)), 1);
    EXPECT_NEAR(AreaOf(ob), 1.2 * 1.2, 1e-3);
}

}  // namespace

}  // namespace gi_ffc_test
