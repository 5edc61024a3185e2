// InsertKnot, InsertKnotSrf and SelSrfPoints on the running program: the
// shapes sampled against their closed forms after the knots went in, the
// inserted values read back from the surface's knot vectors, the remembered
// settings in the next prompt, a face of a box replaced inside its shell
// with one Undo, and the selected control rows against a basis evaluation
// of the test's own.
#include "commands/knotcmds.h"
#include "commands/primbuild.h"
#include "document/bezlist.h"
#include "document/kvpoints.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "view/chooser.h"
#include "commands/pick_fixture.h"

#include <cmath>
#include <functional>

namespace knotcmds_test {

namespace {

using cmdtest::CountHeaders;
using cmdtest::ExpectPoint;
using cmdtest::ExpectPrompts;
using cmdtest::NewestObject;
using P3 = std::array<double, 3>;

// B-spline basis N_{i,p}(t) by the recursive definition, on the knots with
// one more at each end than the GK record keeps.
double Basis(const std::vector<double>& U, int i, int p, double t)
{
    if (p == 0) {
        const bool last = t == U.back() && U[(size_t)i] < U[(size_t)i + 1] &&
                          U[(size_t)i + 1] == U.back();
        return (U[(size_t)i] <= t && t < U[(size_t)i + 1]) || last ? 1.0 : 0.0;
    }
    double a = 0, b = 0;
    const double d1 = U[(size_t)(i + p)] - U[(size_t)i];
    const double d2 = U[(size_t)(i + p + 1)] - U[(size_t)i + 1];
    if (d1 > 0) a = (t - U[(size_t)i]) / d1 * Basis(U, i, p - 1, t);
    if (d2 > 0) b = (U[(size_t)(i + p + 1)] - t) / d2 * Basis(U, i + 1, p - 1, t);
    return a + b;
}

// The index of the largest basis function at t (the first on a tie).
int Largest(const std::vector<double>& gk, int order, double t)
{
    std::vector<double> U = gk;
    U.insert(U.begin(), gk.front());
    U.push_back(gk.back());
    const int n = (int)gk.size() - order + 2;
    int best = 0;
    double bv = -1;
    for (int i = 0; i < n; ++i) {
        const double v = Basis(U, i, order - 1, t);
        if (v > bv) best = i, bv = v;
    }
    return best;
}

P3 Bez(const std::vector<P3>& cv, double t)
{
    std::vector<P3> w = cv;
    for (size_t r = 1; r < w.size(); ++r)
        for (size_t i = 0; i + r < w.size(); ++i)
            for (int k = 0; k < 3; ++k) w[i][k] = (1 - t) * w[i][k] + t * w[i + 1][k];
    return w[0];
}

KV_OB* Cubic(const std::vector<P3>& cv)
{
    const double pts[4][3] = {{cv[0][0], cv[0][1], cv[0][2]}, {cv[1][0], cv[1][1], cv[1][2]},
                              {cv[2][0], cv[2][1], cv[2][2]}, {cv[3][0], cv[3][1], cv[3][2]}};
    return MakeKvBezierCubic(pts);
}

// The bump over [0, 1]^2 as one face: x = 4u, y = 4v, z = 8u(1-u)v(1-v).
KV_FACE* UnitBump()
{
    const double k[4] = {0, 0, 1, 1};
    double pts[27];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double* p = pts + 3 * (3 * r + c);
            p[0] = 2 * c, p[1] = 2 * r, p[2] = (r == 1 && c == 1) ? 2 : 0;
        }
    int status = 0;
    KV_SURFACE* srf = kv_bld_srf_data(2, 1, k, 2, 1, k, 0, 0, pts, 3, 0, &status);
    if (!srf) return nullptr;
    return kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, kv_srf_natural_bnd(srf, 1));
}

KV_SURFACE* SurfaceOf(KV_OB* ob)
{
    return ob && kv_type(ob) == KV_FACE_ID ? static_cast<KV_FACE*>(ob)->srf : nullptr;
}

struct Knots {
    std::vector<double> u, v;
    int cu = 0, cv = 0;
};

Knots KnotsOf(KV_SURFACE* srf)
{
    Knots out;
    GK_NURBSRF s = {};
    EXPECT_EQ(GK_ConvertKV_SURFACEToNurbSrf(srf, &s), 0);
    if (!s.knot[0]) return out;
    out.u.assign(s.knot[0], s.knot[0] + s.order[0] + s.cv_count[0] - 2);
    out.v.assign(s.knot[1], s.knot[1] + s.order[1] + s.cv_count[1] - 2);
    out.cu = s.cv_count[0];
    out.cv = s.cv_count[1];
    FreeNurbSrf(&s);
    return out;
}

// The inner knots (strictly inside the ends).
std::vector<double> Inner(const std::vector<double>& k)
{
    std::vector<double> out;
    for (double x : k)
        if (x > k.front() && x < k.back()) out.push_back(x);
    return out;
}

void ExpectBumpShape(KV_SURFACE* srf)
{
    for (int i = 0; i <= 10; ++i)
        for (int j = 0; j <= 10; ++j) {
            const double u = i / 10.0, v = j / 10.0;
            double p[3];
            ASSERT_GE(kv_eval2_0(u, v, srf, p), 0);
            const double want[3] = {4 * u, 4 * v, 8 * u * (1 - u) * v * (1 - v)};
            ExpectPoint(p, want, 1e-12, "bump");
        }
}

// Takes the chooser's first candidate (the nearest) once it is open.
void CALLBACK OkChooser(HWND, UINT, UINT_PTR, DWORD)
{
    if (ChooserWindow) SendMessage(ChooserWindow, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

class KnotCommands : public cmdtest::PickTest {
protected:
    void SetUp() override
    {
        PickTest::SetUp();
        InsertKnotSrfDirection = 0;
        InsertKnotSrfSymmetric = 0;
        SelSrfPointsDirection = 2;
    }
public:
    void UndoOnce() { Typed({"Undo"}); }
    void Idle() { RunUntilIdle(); }

protected:
    // A click at the world point in Perspective, posted by "TestClick".
    static void AimPerspective(const P3& p) { MoveTarget(p.data(), "Perspective"); }
};

// --------------------------------------------------------------- InsertKnot

TEST_F(KnotCommands, InsertKnotSplitsABezierKeepingItsShape)
{
    const std::vector<P3> a = {{0, 0, 0}, {2, 4, 1}, {6, 4, -1}, {8, 0, 0}};
    HEADER* h = Wrap(Cubic(a));
    ASSERT_NE(h, nullptr);
    h->blue = 55;
    RunUntilIdle();
    const P3 mid = Bez(a, 0.5);
    clicks_ = {Bez(a, 0.3), mid};
    std::string text;
    ASSERT_EQ(Run("InsertKnot", "TestClickNext\rTestClickNext\r", &text), 1);
    ExpectPrompts(text, "Choose where to add a knot");
    ASSERT_EQ(CountHeaders(), 1);
    EXPECT_EQ(FirstHeader->blue, 55);
    KV_OB* ob = NewestObject();
    ASSERT_EQ(kv_type(ob), KV_CURVE_ID);
    GK_NURB n = {};
    ASSERT_EQ(KvCurveToNurb(&n, static_cast<KV_CURVE*>(ob)), 1);
    EXPECT_EQ(n.cv_count, 5);
    const std::vector<double> k(n.knot, n.knot + n.order + n.cv_count - 2);
    const std::vector<double> in = Inner(k);
    ASSERT_EQ(in.size(), 1u);  // two spans
    EXPECT_NEAR(in[0], 0.5, 0.02);  // a pixel from the middle
    FreeNurb(&n);
    double d[2];
    ASSERT_EQ(kv_domain(ob, d), 0);
    for (int i = 0; i <= 200; ++i) {
        double p[3];
        cmdtest::Eval(ob, d[0] + i / 200.0 * (d[1] - d[0]), p);
        const P3 want = Bez(a, i / 200.0);
        ExpectPoint(p, want.data(), 1e-12, "shape");
    }
    Typed({"Undo"});
    EXPECT_EQ(cmdtest::ControlPoints(NewestObject()).size(), 4u);
    EXPECT_EQ(Run("InsertKnot", "TestClickNext\r!\r"), 0);
    EXPECT_EQ(CountHeaders(), 1);
}

// A knot where one already is (the domain end) changes nothing.
TEST_F(KnotCommands, InsertKnotAtAnExistingKnotChangesNothing)
{
    const std::vector<P3> a = {{0, 0, 0}, {2, 4, 0}, {6, 4, 0}, {8, 0, 0}};
    ASSERT_NE(Wrap(Cubic(a)), nullptr);
    RunUntilIdle();
    KV_OB* before = NewestObject();
    clicks_ = {Bez(a, 0.5), {-0.5, -0.2, 0}};  // snaps to the start
    Run("InsertKnot", "TestClickNext\rTestClickNext\r");
    EXPECT_EQ(CountHeaders(), 1);
    EXPECT_EQ(NewestObject(), before);
    EXPECT_EQ(cmdtest::ControlPoints(NewestObject()).size(), 4u);
}

// ----------------------------------------------------------- InsertKnotSrf

TEST_F(KnotCommands, InsertKnotSrfBothSymmetricalAndRememberedWords)
{
    HEADER* h = Wrap(UnitBump());
    ASSERT_NE(h, nullptr);
    h->red = 12;
    RunUntilIdle();
    // The face by its iso-curve x = 4/3; the point near (u, v) = (0.25, 0.4).
    clicks_ = {{4.0 / 3, 2.5, 0}, {1, 1.6, 0}};
    std::string text;
    ASSERT_EQ(Run("InsertKnotSrf", "TestClickNext\rb\rsym\rTestClickNext\r", &text), 1);
    ExpectPrompts(text, "Choose where to add knots (Direction=U Symmetrical=No)|"
                        "(Direction=Both Symmetrical=No)|(Direction=Both Symmetrical=Yes)");
    ASSERT_EQ(CountHeaders(), 1);
    EXPECT_EQ(FirstHeader->red, 12);
    KV_SURFACE* srf = SurfaceOf(NewestObject());
    ASSERT_NE(srf, nullptr);
    const Knots k = KnotsOf(srf);
    const auto iu = Inner(k.u), iv = Inner(k.v);
    ASSERT_EQ(iu.size(), 2u);
    ASSERT_EQ(iv.size(), 2u);
    EXPECT_NEAR(iu[0], 0.25, 0.02);
    EXPECT_NEAR(iu[0] + iu[1], 1, 1e-12);
    EXPECT_NEAR(iv[0], 0.4, 0.02);
    EXPECT_NEAR(iv[0] + iv[1], 1, 1e-12);
    ExpectBumpShape(srf);
    // The next run starts from the last settings.
    clicks_ = {{4.0 / 3, 2.5, 0}};
    EXPECT_EQ(Run("InsertKnotSrf", "TestClickNext\r!\r", &text), 0);
    ExpectPrompts(text, "Choose where to add knots (Direction=Both Symmetrical=Yes)");
    EXPECT_EQ(CountHeaders(), 1);
}

// The direction chosen through its option: V adds the point's u only.
TEST_F(KnotCommands, InsertKnotSrfDirectionOption)
{
    ASSERT_NE(Wrap(UnitBump()), nullptr);
    RunUntilIdle();
    clicks_ = {{4.0 / 3, 2.5, 0}, {1, 1.6, 0}};
    std::string text;
    ASSERT_EQ(Run("InsertKnotSrf", "TestClickNext\rDirection\rV\rTestClickNext\r", &text), 1);
    ExpectPrompts(text, "Direction to add?|(Direction=V Symmetrical=No)");
    const Knots k = KnotsOf(SurfaceOf(NewestObject()));
    ASSERT_EQ(Inner(k.u).size(), 1u);
    EXPECT_NEAR(Inner(k.u)[0], 0.25, 0.02);
    EXPECT_TRUE(Inner(k.v).empty());
    ExpectBumpShape(SurfaceOf(NewestObject()));
    EXPECT_EQ(InsertKnotSrfDirection, 1);
}

// The top face of a box: the shell is replaced by a copy whose top face has
// the knots; six faces, a clean check, and one Undo brings the old back.
TEST_F(KnotCommands, InsertKnotSrfOnAFaceOfAShell)
{
    BOXREC box = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 3, 3, 2};
    HEADER* h = Wrap(MakeKvBox(&box));
    ASSERT_NE(h, nullptr);
    h->green = 9;
    RunUntilIdle();
    ASSERT_EQ(kv_type(NewestObject()), KV_SHELL_ID);
    auto top_face = [](KV_SHELL* shell) -> KV_FACE* {
        KV_FACE* f = shell->face0;
        for (int i = 0; f && i < 6; ++i, f = f->next) {
            double d[4], p[3];
            if (kv_domain(f->srf, d) == 0 &&
                kv_eval2_0((d[0] + d[2]) / 2, (d[1] + d[3]) / 2, f->srf, p) >= 0 &&
                std::fabs(p[2] - 2) < 1e-9)
                return f;
        }
        return nullptr;
    };
    KV_FACE* old_top = top_face(static_cast<KV_SHELL*>(NewestObject()));
    ASSERT_NE(old_top, nullptr);
    const Knots before = KnotsOf(old_top->srf);
    // The click on the top face's middle iso-curve; the chooser between it
    // and the faces seen behind it takes the nearest with Enter.
    AimPerspective({1, 1.5, 2});
    const UINT_PTR timer = SetTimer(nullptr, 0, 10, OkChooser);
    ASSERT_EQ(Run("InsertKnotSrf", "TestClick\rb\rTestClick\r"), 1);
    KillTimer(nullptr, timer);
    ASSERT_EQ(CountHeaders(), 1);
    EXPECT_EQ(FirstHeader->green, 9);
    KV_OB* made = NewestObject();
    ASSERT_EQ(kv_type(made), KV_SHELL_ID);
    auto* shell = static_cast<KV_SHELL*>(made);
    int faces = 0;
    for (KV_FACE* f = shell->face0; f; f = f->next) {
        ++faces;
        if (f->next == shell->face0) break;
    }
    EXPECT_EQ(faces, 6);
    EXPECT_EQ(kv_check(made), 0);
    KV_FACE* top = top_face(shell);
    ASSERT_NE(top, nullptr);
    const Knots after = KnotsOf(top->srf);
    EXPECT_EQ(after.cu, before.cu + 1);
    EXPECT_EQ(after.cv, before.cv + 1);
    for (int i = 0; i <= 6; ++i)
        for (int j = 0; j <= 6; ++j) {
            double d[4], p[3];
            ASSERT_EQ(kv_domain(top->srf, d), 0);
            ASSERT_GE(kv_eval2_0(d[0] + i / 6.0 * (d[2] - d[0]), d[1] + j / 6.0 * (d[3] - d[1]),
                                 top->srf, p),
                      0);
            EXPECT_NEAR(p[2], 2, 1e-12);
            EXPECT_GE(p[0], -1e-12);
            EXPECT_LE(p[0], 3 + 1e-12);
        }
    Typed({"Undo"});
    ASSERT_EQ(CountHeaders(), 1);
    KV_FACE* back = top_face(static_cast<KV_SHELL*>(NewestObject()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(KnotsOf(back->srf).cu, before.cu);
}

// ------------------------------------------------- allocation failures

// The command run with the n-th kernel allocation failing, n = 1, 2, ...
// until a run makes fewer: the document is unchanged (the picked object
// still there, nothing added), or the command's result stands and Undo
// takes it back.  The number of failed runs.
int SweepCommand(KnotCommands* t, const std::function<bool()>& run,
                 const std::function<bool()>& original)
{
    int failures = 0;
    for (long n = 1; n < 2000; ++n) {
        kv_alloc_fail_at(n);
        const bool done = run();
        const bool failed = kv_alloc_count() >= n;
        kv_alloc_fail_at(0);
        if (done) {
            t->UndoOnce();
        } else {
            ++failures;
        }
        EXPECT_EQ(CountHeaders(), 1) << n;
        EXPECT_TRUE(original()) << n;
        if (!failed || ::testing::Test::HasFailure()) break;
    }
    return failures;
}

TEST_F(KnotCommands, InsertKnotCopiesUnderFailingAllocations)
{
    const std::vector<P3> a = {{0, 0, 0}, {2, 4, 1}, {6, 4, -1}, {8, 0, 0}};
    ASSERT_NE(Wrap(Cubic(a)), nullptr);
    RunUntilIdle();
    auto four = [] { return cmdtest::ControlPoints(NewestObject()).size() == 4u; };
    const int failures = SweepCommand(
        this,
        [&] {
            clicks_ = {Bez(a, 0.3), Bez(a, 0.5)};
            return Run("InsertKnot", "TestClickNext\rTestClickNext\r") == 1;
        },
        four);
    EXPECT_GT(failures, 0);
}

// InsertKnotSrf's build after the pick (Both, Symmetrical) with each kernel
// allocation failing in turn, on the document's object standing for the face
// (`face_of` finds the face again, since Undo may bring back another copy):
// a failed run leaves the object as it was, a run that succeeds gives the
// clean run's object, and Undo takes it back.  LSan checks the failures.
void SweepFaceKnots(KnotCommands* t, const std::function<KV_FACE*(KV_OB*)>& face_of)
{
    KV_OB* original = kv_copy(NewestObject());
    ASSERT_NE(original, nullptr);
    auto build = [&] {
        KV_FACE* face = face_of(NewestObject());
        double d[4];
        EXPECT_EQ(kv_domain(face->srf, d), 0);
        const double u = d[0] + 0.3 * (d[2] - d[0]), v = d[1] + 0.65 * (d[3] - d[1]);
        BeginUndoRecord();
        const int rc = InsertKnotsAtFacePoint(face, 2, 1, u, v);
        EndUndoRecord();
        t->Idle();
        return rc;
    };
    ASSERT_EQ(build(), 1);
    KV_OB* clean = kv_copy(NewestObject());
    ASSERT_NE(clean, nullptr);
    EXPECT_NE(kv_compare(clean, original), 0);
    t->UndoOnce();
    ASSERT_EQ(kv_compare(NewestObject(), original), 0);
    const int failures = SweepCommand(
        t,
        [&] {
            if (build() != 1) return false;
            EXPECT_EQ(kv_compare(NewestObject(), clean), 0);
            return true;
        },
        [&] { return kv_compare(NewestObject(), original) == 0; });
    EXPECT_GT(failures, 0);
    kv_delete(&clean);
    kv_delete(&original);
}

TEST_F(KnotCommands, InsertKnotSrfCopiesUnderFailingAllocations)
{
    ASSERT_NE(Wrap(cmdtest::BumpFace()), nullptr);
    RunUntilIdle();
    SweepFaceKnots(this, [](KV_OB* ob) { return static_cast<KV_FACE*>(ob); });
}

TEST_F(KnotCommands, InsertKnotSrfShellCopiesUnderFailingAllocations)
{
    BOXREC box = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 3, 3, 2};
    ASSERT_NE(Wrap(MakeKvBox(&box)), nullptr);
    RunUntilIdle();
    ASSERT_EQ(kv_type(NewestObject()), KV_SHELL_ID);
    SweepFaceKnots(this, [](KV_OB* ob) { return static_cast<KV_SHELL*>(ob)->face0->next; });
}

// ------------------------------------------------------------ SelSrfPoints

// The helper against the recursive definition, over whole domains.
TEST(LargestBasisIndex, AgreesWithTheRecursiveDefinition)
{
    struct Case {
        int order;
        std::vector<double> knots;
    } const cases[] = {
        {4, {0, 0, 0, 1, 2, 3, 3, 3}},
        {3, {0, 0, 1, 2, 3, 3}},
        {4, {0, 0, 0, 0.5, 0.5, 2, 2, 2}},
        {2, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        const int n = (int)c.knots.size() - c.order + 2;
        for (int i = 0; i <= 300; ++i) {
            const double t = c.knots.front() + i / 300.0 * (c.knots.back() - c.knots.front());
            EXPECT_EQ(LargestBasisIndex(c.order, n, c.knots.data(), t), Largest(c.knots, c.order, t))
                << "order " << c.order << " t " << t;
        }
    }
}

// A bicubic-by-quadratic face with x = 2u and y = 2v: the picked row and
// column are those of the largest basis functions at the point.
TEST_F(KnotCommands, SelSrfPointsSelectsTheNearestRowAndColumn)
{
    const double ku[8] = {0, 0, 0, 1, 2, 3, 3, 3}, kv[6] = {0, 0, 1, 2, 3, 3};
    const double gu[6] = {0, 1.0 / 3, 1, 2, 8.0 / 3, 3}, gv[5] = {0, 0.5, 1.5, 2.5, 3};
    std::vector<double> pts;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 6; ++i) {
            pts.push_back(2 * gu[i]);
            pts.push_back(2 * gv[j]);
            pts.push_back(0.1 * ((i * j) % 3));
        }
    int status = 0;
    KV_SURFACE* srf = kv_bld_srf_data(3, 3, ku, 2, 3, kv, 0, 0, pts.data(), 3, 0, &status);
    ASSERT_NE(srf, nullptr);
    KV_FACE* face = kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, kv_srf_natural_bnd(srf, 1));
    ASSERT_NE(Wrap(face), nullptr);
    RunUntilIdle();
    ASSERT_EQ(GetKvPointsMode(face), 0);
    const double u = 1.45, v = 1.1;
    // The face by its edge y = 0 at x = 3, then the point.
    clicks_ = {{3, 0, 0}, {2 * u, 2 * v, 0}};
    std::string text;
    ASSERT_EQ(Run("SelSrfPoints", "TestClickNext\rTestClickNext\r", &text), 1);
    ExpectPrompts(text, "Choose line of points (Direction=Both)");
    EXPECT_EQ(GetKvPointsMode(face), 1);
    const int col = Largest(std::vector<double>(ku, ku + 8), 4, u);
    const int row = Largest(std::vector<double>(kv, kv + 6), 3, v);
    DISPLAYOBJ* node = KvObjectNode(face);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->npoints, 30);
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(node->pointflags[i + 6 * j] != 0, i == col || j == row) << i << " " << j;
    // Direction U picks the row only; the points stay shown on a cancel.
    clicks_ = {{3, 0, 0}, {2 * u, 2 * v, 0}};
    ASSERT_EQ(Run("SelSrfPoints", "TestClickNext\ru\rTestClickNext\r", &text), 1);
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(node->pointflags[i + 6 * j] != 0, j == row) << i << " " << j;
    EXPECT_EQ(SelSrfPointsDirection, 0);
    clicks_ = {{3, 0, 0}};
    EXPECT_EQ(Run("SelSrfPoints", "TestClickNext\r!\r"), 0);
    EXPECT_EQ(GetKvPointsMode(face), 1);
}

}  // namespace

}  // namespace knotcmds_test
