// volume, polyvolume, area and length in the running program: the printed
// lines (trailing blanks kept) against closed forms, the centroid point,
// options that last one run, the open-face question, and the picked
// objects left exactly as they were.
#include "commands/pick_fixture.h"
#include "document/point.h"
#include "gi/gi_mass.h"
#include "gk/transfrm.h"
#include "kv/construct/bridge/gk_kvprim.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "view/giobjects.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace gi_mass_test {

namespace {

using cmdtest::CountHeaders;
using cmdtest::NewestObject;
using P3 = std::array<double, 3>;

// The closed box [0, a] x [0, b] x [0, c] moved by at.
KV_SHELL* Box(double a, double b, double c, const P3& at = {0, 0, 0})
{
    GK_Block B{};
    GK_IdentityXform(B.xform);
    const double corner[8][3] = {{0, 0, 0}, {a, 0, 0}, {a, b, 0}, {0, b, 0},
                                 {0, 0, c}, {a, 0, c}, {a, b, c}, {0, b, c}};
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 3; ++k) B.corner[i][k] = corner[i][k] + at[k];
    KV_SHELL* sh = nullptr;
    EXPECT_EQ(GK_ConvertBlockToKV_SHELL(&B, &sh), 0);
    return sh;
}

// The whole console line that starts with prefix ("" when none).
std::string LineOf(const std::string& text, const std::string& prefix)
{
    const size_t at = text.find(prefix);
    if (at == std::string::npos) return "";
    const size_t end = text.find('\n', at);
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The numbers of a printed line after its prefix.
std::vector<double> NumbersOf(const std::string& line, const std::string& prefix)
{
    std::vector<double> out;
    const char* p = line.c_str() + prefix.size();
    while (*p) {
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        if (end != p) {
            out.push_back(v);
            p = end;
        } else {
            ++p;
        }
    }
    return out;
}

class GiMass : public cmdtest::PickTest {
protected:
    void TearDown() override
    {
        GI_EndAction();
        PickTest::TearDown();
    }
    static std::vector<P3> PointObjects()
    {
        std::vector<P3> out;
        for (HEADER* h = FirstHeader; h; h = h->next)
            if (const double* p = PointLocation(h)) out.push_back({p[0], p[1], p[2]});
        return out;
    }
};

// volume of the closed box 1 x 2 x 3: "Volume:   6", the centre as
// centroid (both lines keep their trailing blank), a point there that one
// Undo takes back; the shell itself untouched.
TEST_F(GiMass, VolumeOfABoxAndItsCentroidPoint)
{
    KV_SHELL* sh = Box(1, 2, 3);
    ASSERT_NE(Wrap(sh), nullptr);
    RunUntilIdle();
    KV_OB* before = kv_copy(sh);
    const int count = CountHeaders();
    std::string text;
    ASSERT_EQ(RunWithClicks("volume", std::vector<P3>{{0.5, 0, 0}}, "@", &text), 1) << text;
    cmdtest::ExpectPrompts(text, "Nocentroid Tolerance");
    const std::string vol = LineOf(text, "Volume:   ");
    EXPECT_EQ(vol.rfind("Volume:   6 (+/- ", 0), 0u) << text;
    EXPECT_EQ(vol.back(), ' ');
    const std::string cen = LineOf(text, "Centroid: ");
    EXPECT_EQ(cen.rfind("Centroid: 0.5 1 1.5  (+/- ", 0), 0u) << text;
    EXPECT_EQ(cen.back(), ' ');
    const std::vector<double> errs = NumbersOf(cen, "Centroid: ");
    ASSERT_EQ(errs.size(), 4u);
    EXPECT_LE(errs[3], 0.01);
    EXPECT_NE(text.find("Creating a point at centroid."), std::string::npos);
    ASSERT_EQ(CountHeaders(), count + 1);
    const std::vector<P3> pts = PointObjects();
    ASSERT_EQ(pts.size(), 1u);
    EXPECT_NEAR(pts[0][0], 0.5, 0.01);
    EXPECT_NEAR(pts[0][1], 1, 0.01);
    EXPECT_NEAR(pts[0][2], 1.5, 0.01);
    EXPECT_EQ(kv_compare(sh, before), 0);
    EXPECT_EQ(sh->owner, nullptr);
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), count);
    kv_delete(&before);

    // The alias, and a cancel.
    ASSERT_EQ(RunWithClicks("qmvolume", std::vector<P3>{{0.5, 0, 0}}, "@", &text), 1) << text;
    EXPECT_NE(text.find("Volume:   6 (+/- "), std::string::npos) << text;
    EXPECT_EQ(Run("volume", "!\r", &text), 0);
    EXPECT_NE(text.find("*Cancel*"), std::string::npos);
}

// Nocentroid turns the point off with its message (the words offered turn
// to "Centroid Tolerance"); Tolerance asks "Desired centroid accuracy".
// Both last one run: the next run offers "Nocentroid" again and 0.01.
TEST_F(GiMass, VolumeOptionsLastOneRun)
{
    ASSERT_NE(Wrap(Box(1, 2, 3)), nullptr);
    RunUntilIdle();
    const int count = CountHeaders();
    std::string text;
    ASSERT_EQ(RunWithClicks("volume", std::vector<P3>{{0.5, 0, 0}}, "Nocentroid\rTolerance\r1e-6\r@", &text), 1)
        << text;
    cmdtest::ExpectPrompts(text,
                           "A point will not be be created at the solid's centroid|Centroid Tolerance|"
                           "Desired centroid accuracy|Volume:   6 (+/- ");
    EXPECT_EQ(CountHeaders(), count) << "no point";
    const std::vector<double> c = NumbersOf(LineOf(text, "Centroid: "), "Centroid: ");
    ASSERT_EQ(c.size(), 4u);
    EXPECT_LE(c[3], 1e-6);
    EXPECT_NEAR(c[2], 1.5, 1e-6);

    // Toggled twice: on again with its message.
    ASSERT_EQ(RunWithClicks("volume", std::vector<P3>{{0.5, 0, 0}}, "Tolerance\r\rNocentroid\rCentroid\r@", &text),
              1)
        << text;
    cmdtest::ExpectPrompts(text, "Nocentroid Tolerance|<0.01>|A point will be created at the solid's centroid");
    EXPECT_EQ(CountHeaders(), count + 1);
    // A cancel at the accuracy cancels the command.
    EXPECT_EQ(Run("volume", "Tolerance\r!\r", &text), 0);
    EXPECT_NE(text.find("*Cancel*"), std::string::npos);
    EXPECT_EQ(CountHeaders(), count + 1);
}

// A face alone is open: the message and the question with No as default;
// No asks for another object, Yes measures (a flat face has no volume).
// The face is left as it was either way.
TEST_F(GiMass, VolumeOfAnOpenFaceAsks)
{
    const double p0[3] = {0, 5, 0}, p1[3] = {2, 5, 0}, p2[3] = {0, 7, 0};
    ASSERT_NE(Wrap(kv_srf_plane_3pt(p0, p1, p2)), nullptr);
    RunUntilIdle();
    KV_OB* face = NewestObject();
    ASSERT_EQ(kv_type(face), KV_FACE_ID);
    KV_OB* before = kv_copy(face);
    const int count = CountHeaders();
    std::string text;
    headless::AnswerNextMessageBox(IDNO);
    EXPECT_EQ(RunWithClicks("volume", std::vector<P3>{{1, 5, 0}}, "@!\r", &text), 0) << text;
    EXPECT_NE(text.find("Object is not closed, so it does not contain a \"volume\"."), std::string::npos) << text;
    ASSERT_FALSE(headless::MessageBoxLog().empty());
    const auto& box = headless::MessageBoxLog().back();
    EXPECT_EQ(box.text, "Do you want to continue anyway?");
    EXPECT_EQ(box.type & MB_DEFBUTTON2, (UINT)MB_DEFBUTTON2) << "No is the default";
    EXPECT_NE(text.find("*Cancel*"), std::string::npos);
    EXPECT_EQ(kv_compare(face, before), 0);
    EXPECT_EQ(((KV_FACE*)face)->owner, nullptr);

    headless::AnswerNextMessageBox(IDYES);
    EXPECT_EQ(RunWithClicks("volume", std::vector<P3>{{1, 5, 0}}, "@", &text), 1) << text;
    EXPECT_NE(text.find("Unable to compute volume of this object."), std::string::npos) << text;
    EXPECT_EQ(CountHeaders(), count);
    EXPECT_EQ(kv_compare(face, before), 0);
    EXPECT_EQ(((KV_FACE*)face)->owner, nullptr);
    kv_delete(&before);
}

// An open shell (a box without its lid) is taken by the pick, not passed
// over in silence: the same message and question as an open face; No picks
// again.
TEST_F(GiMass, VolumeOfAnOpenShellSaysSo)
{
    KV_SHELL* open = Box(1, 2, 3);
    KV_FACE* lid = nullptr;
    for (KV_FACE* f = open->face0;; f = f->next) {
        double lo[3], hi[3];
        ASSERT_EQ(kv_get_box(f, lo, hi), 0);
        if (lo[2] > 2.9) {
            lid = f;
            break;
        }
        ASSERT_NE(f->next, open->face0);
    }
    ASSERT_EQ(kv_shell_remove_face(open, lid), 1);
    KV_OB* l = lid;
    kv_delete(&l);
    ASSERT_EQ(open->outer, 0);
    ASSERT_NE(Wrap(open), nullptr);
    RunUntilIdle();
    std::string text;
    headless::AnswerNextMessageBox(IDNO);
    EXPECT_EQ(RunWithClicks("volume", std::vector<P3>{{0.5, 0, 0}}, "@!\r", &text), 0) << text;
    EXPECT_NE(text.find("Object is not closed, so it does not contain a \"volume\"."),
              std::string::npos)
        << text;
    ASSERT_FALSE(headless::MessageBoxLog().empty());
    EXPECT_EQ(headless::MessageBoxLog().back().text, "Do you want to continue anyway?");
    EXPECT_NE(text.find("*Cancel*"), std::string::npos);
}

// polyvolume: two boxes picked as shells make one "shell" of twelve faces:
// V = 6 + 1 and the combined centroid; an open five-face box with its lid
// picked apart gives the box's volume (the lid slid within its own plane
// keeps its share).  The picked objects stay; the point is always made.
TEST_F(GiMass, PolyvolumeOfShellsAndFaces)
{
    KV_SHELL* a = Box(1, 2, 3);
    KV_SHELL* b = Box(1, 1, 1, {5, 0, 0});
    ASSERT_NE(Wrap(a), nullptr);
    ASSERT_NE(Wrap(b), nullptr);
    RunUntilIdle();
    KV_OB* a0 = kv_copy(a);
    KV_OB* b0 = kv_copy(b);
    const int count = CountHeaders();
    std::string text;
    ASSERT_EQ(RunWithClicks("polyvolume", std::vector<P3>{{0.5, 0, 0}, {5.5, 0, 0}}, "@@\r", &text), 1) << text;
    const std::vector<double> v = NumbersOf(LineOf(text, "Volume:   "), "Volume:   ");
    ASSERT_EQ(v.size(), 2u) << text;
    EXPECT_NEAR(v[0], 7, 1e-4);
    const std::vector<double> c = NumbersOf(LineOf(text, "Centroid: "), "Centroid: ");
    ASSERT_EQ(c.size(), 4u) << text;
    const double want[3] = {(0.5 * 6 + 5.5) / 7, (1.0 * 6 + 0.5) / 7, (1.5 * 6 + 0.5) / 7};
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(c[k], want[k], 1e-4);
    EXPECT_NE(text.find("Creating a point at centroid."), std::string::npos);
    EXPECT_EQ(CountHeaders(), count + 1);
    EXPECT_EQ(kv_compare(a, a0), 0);
    EXPECT_EQ(kv_compare(b, b0), 0);
    kv_delete(&a0);
    kv_delete(&b0);

    KV_SHELL* open = Box(1, 2, 3, {0, 10, 0});
    KV_FACE* lid = nullptr;
    for (KV_FACE* f = open->face0;; f = f->next) {
        double lo[3], hi[3];
        ASSERT_EQ(kv_get_box(f, lo, hi), 0);
        if (lo[2] > 2.9) {
            lid = f;
            break;
        }
        ASSERT_NE(f->next, open->face0);
    }
    ASSERT_EQ(kv_shell_remove_face(open, lid), 1);
    EXPECT_EQ(open->outer, 0);
    const double slide[3] = {5, 0, 0};
    ASSERT_EQ(kv_translate(lid, slide), 0);
    ASSERT_NE(Wrap(open), nullptr);
    ASSERT_NE(Wrap(lid), nullptr);
    RunUntilIdle();
    ASSERT_EQ(RunWithClicks("polyvolume", std::vector<P3>{{0.5, 10, 0}, {5.5, 10, 3}}, "@@\r", &text), 1)
        << text;
    const std::vector<double> v2 = NumbersOf(LineOf(text, "Volume:   "), "Volume:   ");
    ASSERT_EQ(v2.size(), 2u) << text;
    EXPECT_NEAR(v2[0], 6, 1e-4);
    // Nothing picked: a cancel.
    EXPECT_EQ(Run("qmpolyvolume", "!\r", &text), 0);
    EXPECT_NE(text.find("*Cancel*"), std::string::npos);
}

// area of a unit square face prints 1, of the box 1 x 2 x 3 its 22; the
// accuracy is asked within 1e-10 .. 0.01 and lasts one run.
TEST_F(GiMass, AreaOfFacesAndShells)
{
    const double p0[3] = {0, 5, 0}, p1[3] = {1, 5, 0}, p2[3] = {0, 6, 0};
    ASSERT_NE(Wrap(kv_srf_plane_3pt(p0, p1, p2)), nullptr);
    ASSERT_NE(Wrap(Box(1, 2, 3)), nullptr);
    RunUntilIdle();
    const int count = CountHeaders();
    std::string text;
    ASSERT_EQ(RunWithClicks("area", std::vector<P3>{{0.5, 5, 0}}, "@", &text), 1) << text;
    const std::string line = LineOf(text, "Area:  ");
    EXPECT_EQ(line.rfind("Area:  1 (+/- ", 0), 0u) << text;
    EXPECT_EQ(line.back(), ' ');
    ASSERT_EQ(RunWithClicks("qmarea", std::vector<P3>{{0.5, 0, 0}}, "Accuracy\r0.5\r1e-8\r@", &text), 1) << text;
    cmdtest::ExpectPrompts(text, "relative accuracy (0.0001 means 4 significant figures)|<0.0001>");
    const std::vector<double> a = NumbersOf(LineOf(text, "Area:  "), "Area:  ");
    ASSERT_EQ(a.size(), 2u) << text;
    EXPECT_NEAR(a[0], 22, 1e-6);
    // The next run starts from 0.0001 again.
    EXPECT_EQ(RunWithClicks("area", std::vector<P3>{{0.5, 0, 0}}, "Accuracy\r!\r", &text), 0);
    cmdtest::ExpectPrompts(text, "<0.0001>|*Cancel*");
    EXPECT_EQ(CountHeaders(), count);
}

// length of a straight line 5 long prints 5 with its bound 0.001.
TEST_F(GiMass, LengthOfALine)
{
    const double a[3] = {0, 0, 0}, b[3] = {3, 4, 0};
    ASSERT_NE(Wrap(kv_bs_line(a, b, 3)), nullptr);
    RunUntilIdle();
    std::string text;
    ASSERT_EQ(RunWithClicks("length", std::vector<P3>{{1.5, 2, 0}}, "@", &text), 1) << text;
    const std::string line = LineOf(text, "Length:   ");
    EXPECT_EQ(line, "Length:   5 (+/- 0.001) ") << text;
    ASSERT_EQ(RunWithClicks("qmlength", std::vector<P3>{{1.5, 2, 0}}, "@", &text), 1) << text;
    EXPECT_NE(text.find("Length:   5 (+/- 0.001) "), std::string::npos);
    EXPECT_EQ(Run("length", "!\r", &text), 0);
    EXPECT_NE(text.find("*Cancel*"), std::string::npos);
}

// polyvolume with each kernel allocation failing in turn: the picked
// shells stay equal to their copies, the answer is the clean one or
// "Unable to compute volume of this object." (no point then), and
// LeakSanitizer finds nothing of the copies, the shell or the part.
TEST_F(GiMass, PolyvolumeAllocSweep)
{
    KV_SHELL* a = Box(1, 2, 3);
    KV_SHELL* b = Box(1, 1, 1, {5, 0, 0});
    ASSERT_NE(Wrap(a), nullptr);
    ASSERT_NE(Wrap(b), nullptr);
    RunUntilIdle();
    KV_OB* a0 = kv_copy(a);
    KV_OB* b0 = kv_copy(b);
    const std::vector<P3> clicks = {{0.5, 0, 0}, {5.5, 0, 0}};
    int failures = 0;
    for (long n = 1; n < 5000; ++n) {
        const int count = CountHeaders();
        std::string text;
        kv_alloc_fail_at(n);
        const int rc = RunWithClicks("polyvolume", clicks, "@@\r", &text);
        const long made = kv_alloc_count();
        kv_alloc_fail_at(0);
        // The console keeps a fixed number of lines: once full, its last
        // ones tell what this run printed.
        const std::vector<std::string> lines = cmdtest::ConsoleLines();
        text.clear();
        for (size_t i = lines.size() > 8 ? lines.size() - 8 : 0; i < lines.size(); ++i) text += lines[i] + "\n";
        EXPECT_EQ(kv_compare(a, a0), 0) << n;
        EXPECT_EQ(kv_compare(b, b0), 0) << n;
        if (text.find("Volume:   7 (+/- ") != std::string::npos) {
            EXPECT_EQ(rc, 1) << n;
        } else {
            ++failures;
            EXPECT_TRUE(text.find("Unable to compute volume of this object.") != std::string::npos ||
                        text.find("*Cancel*") != std::string::npos)
                << n << " rc " << rc << " [" << text << "]";
            EXPECT_EQ(CountHeaders(), count) << n;
        }
        if (CountHeaders() > count) Typed({"Undo"});
        if (made < n || HasFailure()) break;
    }
    EXPECT_GT(failures, 0);
    kv_delete(&a0);
    kv_delete(&b0);
}

}  // namespace

}  // namespace gi_mass_test
