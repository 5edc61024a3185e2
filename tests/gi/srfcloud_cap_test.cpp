// srfcloud on a sphere cap: points of the sphere of radius 2 about the
// origin over the square [-1, 1]^2 (z = sqrt(4 - x^2 - y^2)), fitted on
// their best-fit plane; the fit's residual at the points and its shape
// error over the square against the sphere.
#include "commands/pick_fixture.h"
#include "document/object.h"
#include "document/point.h"
#include "gi/gi_patch.h"
#include "gi/gi_srfcloud.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_closest.h"
#include "view/giobjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace gi_srfcloud_cap_test {

namespace {

using cmdtest::CountHeaders;
using cmdtest::NewestObject;

constexpr double kCapRadius = 2;
// The fixed bending weight keeps the fit off the points: 0.0354 and
// 0.0244 measured.
constexpr double kResidual = 0.045;
constexpr double kShape = 0.03;

double CapHeight(double x, double y) { return std::sqrt(kCapRadius * kCapRadius - x * x - y * y); }

class SrfcloudCap : public cmdtest::PickTest {
protected:
    void SetUp() override
    {
        PickTest::SetUp();
        saved_ = PatchSettings;
    }
    void TearDown() override
    {
        PatchSettings = saved_;
        GI_EndAction();
        PickTest::TearDown();
    }
    PATCH_SETTINGS saved_{};
};

TEST_F(SrfcloudCap, ResidualAndShapeError)
{
    std::vector<std::array<double, 3>> cloud;
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 9; ++j) {
            const double x = -1 + 0.25 * i, y = -1 + 0.25 * j;
            cloud.push_back({x, y, CapHeight(x, y)});
            HEADER* h = NewPointObject(cloud.back().data());
            ASSERT_NE(h, nullptr);
            HookupObject(h);
            h->flags |= kHeaderSelected;
        }
    RunUntilIdle();
    const int before = CountHeaders();
    std::string text;
    ASSERT_EQ(RunWithClicks("srfcloud", std::vector<std::array<double, 3>>{}, "\r", &text), 1) << text;
    cmdtest::ExpectPrompts(text, "ksm_srf_fit_points_and_normals returned 0");
    ASSERT_EQ(CountHeaders(), before + 1);
    KV_OB* face = NewestObject();
    ASSERT_EQ(kv_type(face), KV_FACE_ID);
    KV_OB* srf = static_cast<KV_FACE*>(face)->srf;
    // The residual: every point's distance from the surface.
    double residual = 0;
    for (const auto& c : cloud) {
        double uv[2] = {0, 0}, q[3];
        ASSERT_EQ(kv_srf_closest_param(reinterpret_cast<KV_SURFACE*>(srf), c.data(), 0, uv), 0);
        ASSERT_GE(kv_eval2_0(uv[0], uv[1], srf, q), 0);
        residual = std::max(residual, cmdtest::Distance(q, c.data()));
    }
    // The shape error: the surface over the square against the sphere.
    double dom[4];
    ASSERT_EQ(kv_domain(srf, dom), 0);
    double shape = 0;
    int inside = 0;
    for (int i = 0; i <= 60; ++i)
        for (int j = 0; j <= 60; ++j) {
            double p[3];
            ASSERT_GE(kv_eval2_0(dom[0] + (dom[2] - dom[0]) * i / 60,
                                 dom[1] + (dom[3] - dom[1]) * j / 60, srf, p),
                      0);
            if (std::fabs(p[0]) > 1 || std::fabs(p[1]) > 1) continue;
            ++inside;
            shape = std::max(shape, std::fabs(std::hypot(p[0], p[1], p[2]) - kCapRadius));
        }
    EXPECT_GT(inside, 1000);
    std::printf("sphere cap: residual %.3g, shape error %.3g\n", residual, shape);
    EXPECT_LE(residual, kResidual);
    EXPECT_LE(shape, kShape);
}

}  // namespace

}  // namespace gi_srfcloud_cap_test
