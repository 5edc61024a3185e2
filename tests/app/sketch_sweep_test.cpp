// The curves sketched on a face, built with each kernel and GK allocation
// failing in turn: no curve and nothing leaked, or the clean run's curve.
// Also the lengthening of a run to the face's boundary, and ZBufferSrf's
// surface added to the document: nothing added, or the clean run's surface.
#include "commands/sketchcmds.h"
#include "gk/gk_alloc.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/object/base/kv_ob.h"
#include "commands/pick_fixture.h"

#include <cmath>
#include <functional>

namespace sketch_sweep_test {

namespace {

int Sweep(bool gk, const std::function<bool()>& run, const std::function<void(long)>& check)
{
    int failures = 0;
    for (long n = 1; n < 100000; ++n) {
        gk ? gk_alloc_fail_at(n) : kv_alloc_fail_at(n);
        const bool ok = run();
        const bool failed = (gk ? gk_alloc_count() : kv_alloc_count()) >= n;
        gk ? gk_alloc_fail_at(0) : kv_alloc_fail_at(0);
        if (ok)
            check(n);
        else
            ++failures;
        if (!failed || ::testing::Test::HasFailure()) break;
    }
    return failures;
}

// (u, v) points across the bump's domain [0, 4]^2, off its boundary.
std::vector<double> UvRun()
{
    std::vector<double> uv;
    for (int i = 0; i < 9; ++i) {
        const double s = i / 8.0;
        uv.push_back(0.6 + 2.8 * s);
        uv.push_back(1.2 + 1.5 * s * s);
    }
    return uv;
}

class SketchSweep : public ::testing::Test {
protected:
    void SetUp() override
    {
        kv_init();
        face_ = cmdtest::BumpFace();
        ASSERT_NE(face_, nullptr);
    }
    void TearDown() override
    {
        KV_OB* f = face_;
        if (f) kv_delete(&f);
    }
    KV_FACE* face_ = nullptr;
};

TEST_F(SketchSweep, FaceCurveFromUvPoints)
{
    const std::vector<double> uv = UvRun();
    const int n = (int)uv.size() / 2;
    KV_CURVE* clean = FaceCurveFromUvPoints(0, uv.data(), n, 0, face_);
    ASSERT_NE(clean, nullptr);
    for (bool gk : {false, true}) {
        KV_CURVE* c = nullptr;
        const int failures = Sweep(
            gk, [&] { return (c = FaceCurveFromUvPoints(0, uv.data(), n, 0, face_)) != nullptr; },
            [&](long k) {
                EXPECT_EQ(kv_compare(c, clean), 0) << k;
                KV_OB* o = c;
                kv_delete(&o);
            });
        if (!gk) {
            EXPECT_GT(failures, 10);
        }
    }
    KV_OB* o = clean;
    kv_delete(&o);
}

// With the start flag the curve is lengthened toward u = 0 as far as the
// kernel's extension along the face reaches, and runs on through the points
// on the surface.
TEST_F(SketchSweep, SketchCurveOnFaceToTheBoundary)
{
    const std::vector<double> uv = UvRun();
    const int n = (int)uv.size() / 2;
    KV_CURVE* clean = SketchCurveOnFace(uv.data(), n, 0, 1, 0, face_);
    ASSERT_NE(clean, nullptr);
    double P[3];
    ASSERT_GE(kv_ob_start_pt(clean, P), 0);
    EXPECT_LE(P[0], uv[0] + 0.01);
    EXPECT_GE(P[0], -0.01);
    EXPECT_NEAR(P[2], cmdtest::BumpHeight(P[0], P[1]), 0.01);
    // The points are fitted again with the boundary point in front, within
    // the command's own tolerance: a third of the mean spacing of the run.
    double path = std::hypot(uv[0] - P[0], uv[1] - P[1]);
    for (int i = 1; i < n; ++i)
        path += std::hypot(uv[2 * (size_t)i] - uv[2 * (size_t)i - 2],
                           uv[2 * (size_t)i + 1] - uv[2 * (size_t)i - 1]);
    const double fit_tol = path / n / 3;
    ASSERT_GE(kv_ob_end_pt(clean, P), 0);
    EXPECT_NEAR(P[0], uv[2 * (size_t)n - 2], 0.01);
    for (int i = 0; i < n; ++i) {
        const double x = uv[2 * (size_t)i], y = uv[2 * (size_t)i + 1];
        const double q[3] = {x, y, cmdtest::BumpHeight(x, y)};
        EXPECT_LT(cmdtest::OffCurve(clean, q), fit_tol) << i;
    }
    for (bool gk : {false, true}) {
        KV_CURVE* c = nullptr;
        Sweep(
            gk, [&] { return (c = SketchCurveOnFace(uv.data(), n, 0, 1, 0, face_)) != nullptr; },
            [&](long k) {
                EXPECT_EQ(kv_compare(c, clean), 0) << k;
                KV_OB* o = c;
                kv_delete(&o);
            });
    }
    KV_OB* o = clean;
    kv_delete(&o);
}

class DepthSurfaceSweep : public cmdtest::PickTest {};

// A 5 x 4 grid of samples as the depth reader hands them (rows from the
// bottom), the surface added inside an undo step as the command does.
TEST_F(DepthSurfaceSweep, AddZBufferSurface)
{
    std::vector<double> grid;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 5; ++i) {
            const double x = 0.5 * i, y = 0.4 * j;
            grid.insert(grid.end(), {x, y, 0.1 * x * x - 0.2 * y});
        }
    auto build = [&] {
        BeginUndoRecord();
        const int rc = AddZBufferSurface(grid.data(), 5, 4);
        EndUndoRecord();
        RunUntilIdle();
        return rc;
    };
    ASSERT_EQ(build(), 1);
    ASSERT_EQ(cmdtest::CountHeaders(), 1);
    KV_OB* clean = kv_copy(cmdtest::NewestObject());
    ASSERT_NE(clean, nullptr);
    Typed({"Undo"});
    ASSERT_EQ(cmdtest::CountHeaders(), 0);
    for (bool gk : {false, true}) {
        const int failures = Sweep(
            gk,
            [&] {
                const bool added = build() == 1;
                EXPECT_EQ(cmdtest::CountHeaders(), added ? 1 : 0);
                return added;
            },
            [&](long k) {
                EXPECT_EQ(kv_compare(cmdtest::NewestObject(), clean), 0) << k;
                Typed({"Undo"});
                EXPECT_EQ(cmdtest::CountHeaders(), 0) << k;
            });
        if (!gk) {
            EXPECT_GT(failures, 0);
        }
    }
    kv_delete(&clean);
}

}  // namespace

}  // namespace sketch_sweep_test
