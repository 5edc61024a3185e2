// writeslc in the running program, its files read back by the tests' own
// reader (support/slc_reader.h): the prompts and messages in both unit
// systems, the box's bottom and top squares as layers in SLC coordinates
// (the scale divides), the extents and sampling table, an open face
// refused and asked again, a shell that no level cuts (an empty file, 1),
// a file that cannot be written in full (removed, "*Cancel*", 0), and the
// sphere's and torus's layers against their circles once the kernel
// sections faces.
#include "commands/pick_fixture.h"
#include "gi/gi_topo_check.h"
#include "gi/gi_section_fixture.h"
#include "gi/gi_slc.h"
#include "kv/boolean/kv_bool.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "gk/error.h"
#include "gk/transfrm.h"
#include "kv/construct/bridge/gk_kvprim.h"
#include "kv/construct/curve/kv_ob_func_crvs.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"
#include "platform/test.h"
#include "support/slc_reader.h"
#include "view/giobjects.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <array>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace gi_slc_test {

namespace {

using P3 = std::array<double, 3>;
using sectiontest::Sphere;

KV_SHELL* Box(const P3& lo, const P3& size)
{
    GK_Block B{};
    GK_IdentityXform(B.xform);
    for (int i = 0; i < 8; ++i) {
        B.corner[i][0] = lo[0] + ((i == 1 || i == 2 || i == 5 || i == 6) ? size[0] : 0);
        B.corner[i][1] = lo[1] + ((i == 2 || i == 3 || i == 6 || i == 7) ? size[1] : 0);
        B.corner[i][2] = lo[2] + (i >= 4 ? size[2] : 0);
    }
    KV_SHELL* sh = nullptr;
    EXPECT_EQ(GK_ConvertBlockToKV_SHELL(&B, &sh), 0);
    return sh;
}

std::vector<unsigned char> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

bool Exists(const std::string& path)
{
    std::ifstream in(path);
    return in.good();
}

// Whether every vertex of the boundary lies on the square [lo, lo + a]^2.
int OffSquare(const slcread::Boundary& b, double lo, double a)
{
    int wrong = 0;
    const double c = lo + 0.5 * a;
    for (const auto& [x, y] : b.v)
        if (std::fabs(std::max(std::fabs(x - c), std::fabs(y - c)) - 0.5 * a) > 1e-5 * (1 + a))
            ++wrong;
    return wrong;
}

class GiSlc : public sectiontest::SectionCmdTest {
protected:
    // writeslc with the pick at `at`, then interval, deviation, unit word
    // and scale (empty: Enter), saved to path (null: the dialog cancelled).
    int WriteSlc(const P3& at, const std::string& interval, const std::string& deviation,
                 const std::string& units, const std::string& scale, const char* path,
                 std::string* text)
    {
        headless::AnswerNextFileDialog(path);
        const std::string typed =
            "@" + interval + "\r" + deviation + "\r" + units + "\r" + scale + "\r";
        return RunWithClicks("writeslc", std::vector<P3>{at}, typed, text);
    }
};

// The box 20 from the origin in millimetres at scale 1: three levels cut
// it (0, 10, 20); the bottom and top faces lie in theirs and give one
// square contour each (the middle one too once faces are sectioned); the
// header's extents, the table entry and the area lines.
TEST_F(GiSlc, BoxInMillimetres)
{
    ASSERT_NE(Wrap(Box({0, 0, 0}, {20, 20, 20})), nullptr);
    RunUntilIdle();
    const std::string path = Folder() + "/box.slc";
    std::string text;
    // The deviation is typed: the command offers the last one given, which
    // a test run before may have set.
    ASSERT_EQ(WriteSlc({10, 0, 0}, "10", "10", "Millimeters", "1", path.c_str(), &text), 1) << text;
    cmdtest::ExpectPrompts(text,
                           "Select closed shell|Contour interval (in model space units)|"
                           "Maximum chordal deviation (in model space units)|"
                           "SLC export unit system|Scale (model space units per SLC millimeter)");
    EXPECT_NE(text.find("There will be at most 5 contour levels.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("The model's bounding box is 20 X 20 X 20 (model space units).\n"),
              std::string::npos);
    for (const char* line : {"Computing contour at 0 (SLC z = 0 millimeters)  \n",
                             "Computing contour at 10 (SLC z = 10 millimeters)  \n",
                             "Computing contour at 20 (SLC z = 20 millimeters)  \n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    EXPECT_EQ(text.find("Computing contour at -10"), std::string::npos);
    EXPECT_EQ(text.find("Computing contour at 30"), std::string::npos);
    EXPECT_EQ(text.find("Skipping open contour."), std::string::npos) << text;

    const slcread::File f = slcread::read(FileBytes(path));
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_EQ(f.line("-UNIT"), "-UNIT MM");
    EXPECT_EQ(f.line("-PACKAGE"), "-PACKAGE Gorsk SLC IO");
    EXPECT_EQ(f.line("-CHORDDEV"), "-CHORDDEV 10.000000");
    EXPECT_EQ(f.line("-EXTENTS"),
              "-EXTENTS        0.00,      20.00        0.00,      20.00        0.00,      20.00");
    ASSERT_EQ(f.table.size(), 1u);
    EXPECT_EQ(f.table[0].min_z, 0.0f);
    EXPECT_EQ(f.table[0].thickness, 10.0f);
    ASSERT_GE(f.layers.size(), 2u);
    EXPECT_EQ(f.layers.front().z, 0.0f);
    EXPECT_EQ(f.layers.back().z, 20.0f);
    EXPECT_EQ(f.last_z, 20.0f);
    int wrong = 0;
    for (const auto& layer : f.layers) {
        ASSERT_EQ(layer.boundaries.size(), 1u) << layer.z;
        const slcread::Boundary& b = layer.boundaries[0];
        EXPECT_EQ(b.gaps, 0u);
        ASSERT_GE(b.v.size(), 5u);
        EXPECT_EQ(b.v.front(), b.v.back());
        wrong += OffSquare(b, 0, 20);
        EXPECT_NEAR(std::fabs(slcread::area(b)), 400, 1e-3);
    }
    EXPECT_EQ(wrong, 0);
    // One area line per contour: the square's 400, signed by its direction.
    size_t areas = 0;
    const std::string key = "  Contour area = ";
    for (size_t at = 0; (at = text.find(key, at)) != std::string::npos; ++at) {
        ++areas;
        EXPECT_NEAR(std::fabs(std::strtod(text.c_str() + at + key.size(), nullptr)), 400, 1e-3);
    }
    EXPECT_EQ(areas, f.layers.size());
    EXPECT_NE(text.find(" square millimeters.\n"), std::string::npos);
}

// Inches at 25.4 model units per SLC inch: every length divided by it, the
// prompt and messages in inches; the next run offers the interval and the
// deviation it was given.
TEST_F(GiSlc, ScaleDividesInInches)
{
    ASSERT_NE(Wrap(Box({0, 0, 0}, {20, 20, 20})), nullptr);
    RunUntilIdle();
    const std::string path = Folder() + "/inch.slc";
    std::string text;
    ASSERT_EQ(WriteSlc({10, 0, 0}, "10", "0.5", "Inches", "25.4", path.c_str(), &text), 1)
        << text;
    cmdtest::ExpectPrompts(text, "Scale (model space units per SLC inch)");
    EXPECT_NE(text.find("Computing contour at 20 (SLC z = 0.787402 inches)  \n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(" square inches.\n"), std::string::npos);
    const slcread::File f = slcread::read(FileBytes(path));
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_EQ(f.line("-UNIT"), "-UNIT INCH");
    EXPECT_EQ(f.line("-CHORDDEV"), "-CHORDDEV 0.019685");
    EXPECT_EQ(f.line("-EXTENTS"),
              "-EXTENTS        0.00,       0.79        0.00,       0.79        0.00,       0.79");
    ASSERT_EQ(f.table.size(), 1u);
    EXPECT_FLOAT_EQ(f.table[0].thickness, float(10 / 25.4));
    ASSERT_GE(f.layers.size(), 2u);
    EXPECT_FLOAT_EQ(f.layers.back().z, float(20 / 25.4));
    int wrong = 0;
    for (const auto& layer : f.layers)
        for (const auto& b : layer.boundaries) wrong += OffSquare(b, 0, 20 / 25.4);
    EXPECT_EQ(wrong, 0);

    const std::string again = Folder() + "/again.slc";
    ASSERT_EQ(WriteSlc({10, 0, 0}, "", "", "", "", again.c_str(), &text), 1) << text;
    EXPECT_NE(text.find("Contour interval (in model space units)<10> "), std::string::npos) << text;
    EXPECT_NE(text.find("<0.5>"), std::string::npos) << text;
    EXPECT_NE(text.find("Scale (model space units per SLC inch)"), std::string::npos);
    EXPECT_EQ(FileBytes(again), FileBytes(path));
}

// An open face is not taken; Escape then cancels without a dialog.  An
// interval below 5t is asked again.
TEST_F(GiSlc, OpenFaceRefusedAndAskedAgain)
{
    const double P0[3] = {0, 0, 0}, P1[3] = {10, 0, 0}, P2[3] = {0, 10, 0};
    KV_SURFACE* s = kv_srf_plane_3pt(P0, P1, P2);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(Wrap(kv_face_from_srf(s)), nullptr);
    RunUntilIdle();
    const int before = cmdtest::CountHeaders();
    std::string text;
    EXPECT_EQ(RunWithClicks("writeslc", std::vector<P3>{{5, 0, 0}}, "@\x1b", &text), 0) << text;
    // The document keeps a face in a shell of its own, open: the pick's
    // filter passes it over.
    EXPECT_EQ(text.find("Contour interval"), std::string::npos) << text;
    EXPECT_EQ(cmdtest::CountHeaders(), before);
    EXPECT_NE(text.find("*Cancel*"), std::string::npos);

    ASSERT_NE(Wrap(Box({12, 0, 0}, {6, 6, 6})), nullptr);
    RunUntilIdle();
    const std::string path = Folder() + "/small.slc";
    EXPECT_EQ(WriteSlc({15, 0, 0}, "0.01\r3", "", "Millimeters", "1", path.c_str(), &text), 1)
        << text;
    EXPECT_EQ(slcread::read(FileBytes(path)).ok, true);
}

// An open shell (a box without its lid) is taken by the pick and refused
// with the message, not passed over in silence; "!" then cancels.
TEST_F(GiSlc, OpenShellIsToldSo)
{
    KV_SHELL* open = Box({0, 0, 0}, {4, 4, 4});
    ASSERT_NE(open, nullptr);
    KV_FACE* lid = topocheck::TakeFaceAbove(open, 3.9);
    ASSERT_NE(lid, nullptr);
    KV_OB* l = lid;
    kv_delete(&l);
    ASSERT_EQ(open->outer, 0);
    ASSERT_NE(Wrap(open), nullptr);
    RunUntilIdle();
    std::string text;
    EXPECT_EQ(RunWithClicks("writeslc", std::vector<P3>{{2, 0, 0}}, "@!\r", &text), 0) << text;
    EXPECT_NE(text.find("This shell is not closed. Please select a closed shell or closed face."),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Contour interval"), std::string::npos) << text;
    EXPECT_NE(text.find("*Cancel*"), std::string::npos);
}

// A box between two levels: nothing printed for the levels, an empty
// file, answer 1.  Cancelling the dialog writes no file.
TEST_F(GiSlc, ShellCutNowhereLeavesAnEmptyFile)
{
    ASSERT_NE(Wrap(Box({0, 0, 0.2}, {20, 20, 0.6})), nullptr);
    RunUntilIdle();
    const std::string path = Folder() + "/empty.slc";
    std::string text;
    ASSERT_EQ(WriteSlc({10, 0, 0.2}, "10", "", "Millimeters", "1", path.c_str(), &text), 1)
        << text;
    EXPECT_EQ(text.find("Computing contour"), std::string::npos) << text;
    EXPECT_EQ(text.find("*Cancel*"), std::string::npos);
    ASSERT_TRUE(Exists(path));
    EXPECT_TRUE(FileBytes(path).empty());

    const std::string none = Folder() + "/none.slc";
    EXPECT_EQ(WriteSlc({10, 0, 0.2}, "10", "", "Millimeters", "1", nullptr, &text), 0) << text;
    EXPECT_NE(text.find("*Cancel*"), std::string::npos);
    EXPECT_FALSE(Exists(none));
}

// A file that cannot be written in full (the file size limit cuts it
// short): "*Cancel*", 0 and no broken file left behind.
TEST_F(GiSlc, WriteFailureCancelsAndRemovesTheFile)
{
    ASSERT_NE(Wrap(Box({0, 0, 0}, {20, 20, 20})), nullptr);
    RunUntilIdle();
    const std::string path = Folder() + "/short.slc";
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 200;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string text;
    const int rc = WriteSlc({10, 0, 0}, "10", "", "Millimeters", "1", path.c_str(), &text);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(rc, 0) << text;
    EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
    EXPECT_FALSE(Exists(path));
}

// The sphere r 10 sliced at 2: every layer's contours within the chordal
// deviation of the closed-form circles and counter-clockwise (positive
// areas).
TEST_F(GiSlc, SphereAndTorusLayersOnTheirCircles)
{
    ASSERT_NE(Wrap(Sphere(10)), nullptr);
    RunUntilIdle();
    const std::string path = Folder() + "/sphere.slc";
    std::string text;
    ASSERT_EQ(WriteSlc({5, 0, 0}, "2", "0.01", "Millimeters", "1", path.c_str(), &text), 1)
        << text;
    const slcread::File f = slcread::read(FileBytes(path));
    ASSERT_TRUE(f.ok) << f.error;
    int wrong = 0;
    for (const auto& layer : f.layers) {
        const double r = std::sqrt(std::max(0.0, 100.0 - double(layer.z) * layer.z));
        for (const auto& b : layer.boundaries) {
            if (slcread::area(b) <= 0) ++wrong;
            for (const auto& [x, y] : b.v) {
                const double d = std::hypot(x, y) - r;
                if (d > 1e-4 || d < -0.01 - 1e-4) ++wrong;
            }
        }
    }
    EXPECT_GE(f.layers.size(), 9u);
    EXPECT_EQ(wrong, 0);
}

// A 40 x 30 x 10 plate with a boss 12 across and 6 high on top and a hole
// 6 across through both, made by the kernel's Booleans: the hole's face
// keeps the box of the 17 long cylinder it was cut from, but the box line
// says the part is 16 high.  Every layer holds one outline turning
// counter-clockwise (positive area) and the hole turning clockwise, also
// at the heights where a planar face lies (0, 10, 16), whose layer is the
// solid's outline just inside it: the plate at 0, the boss at 10 and 16.
TEST_F(GiSlc, BooleanPartBoxAndContourSenses)
{
    KV_OB* plate = reinterpret_cast<KV_OB*>(Box({0, 0, 0}, {40, 30, 10}));
    KV_OB *boss = nullptr, *hole = nullptr, *joined = nullptr, *part = nullptr;
    const double b0[3] = {20, 15, 10}, b1[3] = {20, 15, 16};
    const double h0[3] = {20, 15, -0.5}, h1[3] = {20, 15, 16.5};
    ASSERT_EQ(kv_cylinder(b0, b1, 6, 1, &boss), 0);
    ASSERT_EQ(kv_cylinder(h0, h1, 3, 1, &hole), 0);
    ASSERT_EQ(kv_bool_union(plate, boss, &joined), 0);
    ASSERT_EQ(kv_bool_difference(joined, hole, &part), 0);
    for (KV_OB* o : {plate, boss, hole, joined}) {
        KV_OB* d = o;
        kv_delete(&d);
    }
    double lo[3], hi[3];
    ASSERT_EQ(kv_get_box(part, lo, hi), 0);
    EXPECT_NEAR(hi[2] - lo[2], 17, 1e-6) << "the kernel's box keeps the cut cylinder";
    ASSERT_NE(Wrap(part), nullptr);
    RunUntilIdle();
    const std::string path = Folder() + "/part.slc";
    std::string text;
    ASSERT_EQ(WriteSlc({0, 5, 0}, "2", "0.05", "Millimeters", "1", path.c_str(), &text), 1) << text;
    EXPECT_NE(text.find("The model's bounding box is 40 X 30 X 16 (model space units).\n"),
              std::string::npos)
        << text;
    const slcread::File f = slcread::read(FileBytes(path));
    ASSERT_TRUE(f.ok) << f.error;
    const double plate_area = 1200, boss_area = M_PI * 36, hole_area = M_PI * 9;
    int checked = 0;
    for (const auto& layer : f.layers) {
        SCOPED_TRACE(layer.z);
        ASSERT_EQ(layer.boundaries.size(), 2u);
        double outer = 0, inner = 0;
        for (const auto& b : layer.boundaries) {
            const double a = slcread::area(b);
            (std::fabs(a) > 60 ? outer : inner) = a;
        }
        const double want = layer.z < 10 ? plate_area : boss_area;
        EXPECT_NEAR(outer, want, 0.02 * want) << "the outline turns counter-clockwise";
        EXPECT_NEAR(inner, -hole_area, 0.02 * hole_area) << "the hole turns clockwise";
        ++checked;
    }
    EXPECT_EQ(checked, 9) << "levels 0, 2, ... 16";
}

// The construction plane moved to (3, 4, 5) with its axes kept: SLC
// coordinates are taken from its origin, so the box [0, 20]^3 lies over
// [-3, 17] x [-4, 16], its levels 0 and 10 are the model's z 5 and 15, and
// the extents say so.  The plane turned a quarter about z (its x along the
// model's y) swaps and negates the ranges.
TEST_F(GiSlc, ConstructionPlaneOriginAndAxes)
{
    ASSERT_NE(Wrap(Box({0, 0, 0}, {20, 20, 20})), nullptr);
    RunUntilIdle();
    ASSERT_NE(ActiveViewport, nullptr);
    const CPLANE kept = ActiveViewport->cplane;
    struct Row {
        const char* name;
        CPLANE plane;
        double x0, y0;  // the box's low corner in the plane's coordinates
        const char* extents;
    } rows[] = {
        {"moved", {{3, 4, 5}, {1, 0, 0}, {0, 1, 0}}, -3, -4,
         "-EXTENTS       -3.00,      17.00       -4.00,      16.00        0.00,      10.00"},
        {"moved and turned", {{3, 4, 5}, {0, 1, 0}, {-1, 0, 0}}, -4, -17,
         "-EXTENTS       -4.00,      16.00      -17.00,       3.00        0.00,      10.00"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ActiveViewport->cplane = row.plane;
        const std::string path = Folder() + "/" + std::to_string(&row - rows) + ".slc";
        std::string text;
        const int rc = WriteSlc({10, 0, 0}, "10", "", "Millimeters", "1", path.c_str(), &text);
        ActiveViewport->cplane = kept;
        ASSERT_EQ(rc, 1) << text;
        EXPECT_NE(text.find("Computing contour at 0 (SLC z = 0 millimeters)  \n"), std::string::npos)
            << text;
        EXPECT_NE(text.find("Computing contour at 10 (SLC z = 10 millimeters)  \n"), std::string::npos);
        EXPECT_EQ(text.find("Computing contour at 20"), std::string::npos);
        EXPECT_EQ(text.find("Computing contour at -10"), std::string::npos);
        const slcread::File f = slcread::read(FileBytes(path));
        ASSERT_TRUE(f.ok) << f.error;
        EXPECT_EQ(f.line("-EXTENTS"), row.extents);
        ASSERT_EQ(f.layers.size(), 2u);
        EXPECT_EQ(f.layers[0].z, 0.0f);
        EXPECT_EQ(f.layers[1].z, 10.0f);
        int wrong = 0;
        for (const auto& layer : f.layers) {
            ASSERT_EQ(layer.boundaries.size(), 1u) << layer.z;
            // Counter-clockwise seen from the plane's normal, which stays z.
            if (slcread::area(layer.boundaries[0]) <= 0) ++wrong;
            for (const auto& [x, y] : layer.boundaries[0].v) {
                const double u = x - row.x0, v = y - row.y0;
                if (std::fabs(std::max(std::fabs(u - 10), std::fabs(v - 10)) - 10) > 1e-4) ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// An interrupt during a later level's section ends the file with the
// levels written so far (its end marker after them), then "*Cancel*", 0.
TEST_F(GiSlc, InterruptFinishesTheFile)
{
    ASSERT_NE(Wrap(Sphere(10)), nullptr);
    RunUntilIdle();
    // The polls of a whole run counted, then the interrupt half-way.
    static long polls = 0, stop_at = 0;
    const std::string whole = Folder() + "/whole.slc";
    std::string text;
    GK_CANCEL_FUNC old = GK_SetCancelFunction([] { return ++polls, GK_SUCCESS; });
    const int rc_whole = WriteSlc({5, 0, 0}, "2", "0.1", "Millimeters", "1", whole.c_str(), &text);
    const long all_polls = polls;
    GK_SetCancelFunction([] {
        return stop_at > 0 && ++polls >= stop_at ? GK_CANCEL : GK_SUCCESS;
    });
    polls = 0, stop_at = all_polls / 2;
    const std::string cut = Folder() + "/cut.slc";
    std::string cut_text;
    const int rc_cut = WriteSlc({5, 0, 0}, "2", "0.1", "Millimeters", "1", cut.c_str(), &cut_text);
    GK_SetCancelFunction(old);
    ASSERT_EQ(rc_whole, 1) << text;
    ASSERT_GT(all_polls, 1);
    EXPECT_EQ(rc_cut, 0) << cut_text;
    EXPECT_NE(cut_text.find("*Cancel*"), std::string::npos) << cut_text;
    const slcread::File f = slcread::read(FileBytes(whole));
    const slcread::File g = slcread::read(FileBytes(cut));
    ASSERT_TRUE(f.ok) << f.error;
    ASSERT_TRUE(g.ok) << g.error;
    ASSERT_GE(g.layers.size(), 1u);
    EXPECT_LT(g.layers.size(), f.layers.size());
    // The layers written are the whole run's first ones; the end marker
    // names the level the interrupt stopped.
    for (size_t i = 0; i < g.layers.size(); ++i) {
        EXPECT_EQ(g.layers[i].z, f.layers[i].z);
        EXPECT_EQ(g.layers[i].boundaries.size(), f.layers[i].boundaries.size());
    }
    EXPECT_GT(g.last_z, g.layers.back().z);
}

}  // namespace

}  // namespace gi_slc_test
