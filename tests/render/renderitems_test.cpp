// Face classes, shade levels, point projection and the scratch arrays on a
// bare viewport: projection against the viewport's own screen matrix, the
// outcode rules row by row, a mesh box's faces from the six standard views
// against the sign of normal . direction to the camera, shade levels against
// 63 cos, and the scratch arrays' growth and failure to grow.
#include "core/vecmath.h"
#include "core/view_types.h"
#include "render/renderbuf.h"
#include "render/renderitems.h"
#include "view/projection.h"
#include "view/view_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace renderitems_test {

namespace {

using viewtest::View;

class RenderItemsView : public viewtest::ViewportTest {
protected:
    void TearDown() override
    {
        FreeRenderBuffers();
        ViewportTest::TearDown();
    }
};

// The pixel of p through the viewport's raster matrix (homogeneous).
void ThroughMatrix(const VIEWPORT* vp, const double* p, double* xy, double* depth)
{
    const double* M = vp->rasterproj;
    double r[4];
    for (int i = 0; i < 4; ++i) r[i] = M[4 * i] * p[0] + M[4 * i + 1] * p[1] + M[4 * i + 2] * p[2] + M[4 * i + 3];
    xy[0] = r[0] / r[3];
    xy[1] = r[1] / r[3];
    *depth = vp->projection == 2 ? r[3] : r[2];
}

TEST_F(RenderItemsView, ProjectionFollowsTheScreenMatrix)
{
    for (View view : {View::Top, View::Front, View::Perspective}) {
        VIEWPORT* vp = MakeViewport(300, 200, view);
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> u(-12, 12);
        const int n = 400;
        std::vector<double> pts(3 * n);
        for (double& c : pts) c = u(rng);
        std::vector<int16_t> screen(2 * n, 0);
        std::vector<double> exact(2 * n), depths(n);
        std::vector<int32_t> fixed(n);
        std::vector<uint8_t> codes(n, 99);
        const double zmin = 60, zscale = 300;
        EXPECT_EQ(ProjectVertices(vp, n, pts.data(), (int16_t(*)[2])screen.data(),
                                  (double(*)[2])exact.data(), fixed.data(), depths.data(),
                                  codes.data(), zmin, zscale),
                  n);
        int inside = 0;
        for (int i = 0; i < n; ++i) {
            double xy[2], depth;
            ThroughMatrix(vp, &pts[3 * i], xy, &depth);
            SCOPED_TRACE("view " + std::to_string((int)view) + " point " + std::to_string(i));
            EXPECT_NEAR(depths[i], depth, 1e-9);
            if (view == View::Perspective && depth < vp->nearclip) {
                EXPECT_EQ(codes[i], kOutNear);
                continue;
            }
            EXPECT_NEAR(exact[2 * i], xy[0], 1e-7);
            EXPECT_NEAR(exact[2 * i + 1], xy[1], 1e-7);
            EXPECT_EQ(fixed[i], (int32_t)std::trunc(zscale * (depths[i] - zmin)) * 65536);
            const int rx = (int)std::lround(exact[2 * i]), ry = (int)std::lround(exact[2 * i + 1]);
            const int code = (rx < 0 ? 1 : rx >= 300 ? 2 : 0) | (ry < 0 ? 4 : ry >= 200 ? 8 : 0);
            EXPECT_EQ(codes[i], code);
            EXPECT_EQ(screen[2 * i], rx);
            EXPECT_EQ(screen[2 * i + 1], ry);
            inside += code == 0;
        }
        EXPECT_GT(inside, 50);
        FreeViewport(vp);
    }
}

// The outcode rules: rounded coordinates (halves away from zero) up to
// 32766 in magnitude, exact ones beyond, where the old rounded point stays;
// a point behind the near limit of a perspective view is 16 and nothing
// else; with use flags only the used points are projected and every other
// outcode is 0.
TEST_F(RenderItemsView, OutcodeRules)
{
    VIEWPORT* vp = MakeViewport(100, 80, View::Top);
    // World x and y for a pixel of the Top view.
    auto world = [&](double px, double py, double* p) {
        p[0] = vp->camera[0] + (px - vp->xoff) / vp->scale;
        p[1] = vp->camera[1] + (py - vp->yoff) / vp->scale;
        p[2] = 0;
    };
    struct Row {
        double x, y;
        int code;
        bool written;
    } rows[] = {
        {40000, 10, 2, false},       {-40000, 10, 1, false},     {10, 40000, 8, false},
        {10, -32767, 4, false},      {-32766.6, 5, 1, false},    {50, 40, 0, true},
        {99.4, 79.4, 0, true},       {99.6, 40, 2, true},        {-0.45, 40, 0, true},
        {-0.55, 40, 1, true},        {40, -0.55, 4, true},       {40, 79.55, 8, true},
        {32765.6, 32765.6, 10, true}, {-32765.6, 5, 1, true},
    };
    for (const Row& r : rows) {
        double p[3];
        world(r.x, r.y, p);
        int16_t screen[1][2] = {{-7, -7}};
        double exact[1][2];
        uint8_t code = 99;
        ProjectVertices(vp, 1, p, screen, exact, nullptr, nullptr, &code, 0, 1);
        SCOPED_TRACE(std::to_string(r.x) + ", " + std::to_string(r.y));
        EXPECT_EQ(code, r.code);
        EXPECT_NEAR(exact[0][0], r.x, 1e-6);
        if (r.written) {
            EXPECT_EQ(screen[0][0], (int)std::lround(exact[0][0]));
            EXPECT_EQ(screen[0][1], (int)std::lround(exact[0][1]));
        } else {
            EXPECT_EQ(screen[0][0], -7);
            EXPECT_EQ(screen[0][1], -7);
        }
    }

    // The clip's own outcode of an exact point: the same rules, and beyond
    // 32766 the comparison with the last column or row is exact, also in a
    // buffer that wide.
    struct Exact {
        double x, y;
        int w, h, code;
    } exact_rows[] = {
        {99.6, 40, 100, 80, 2},          {-0.45, 79.55, 100, 80, 8},      {40000, -40000, 100, 80, 6},
        {32767.5, 10, 32768, 100, 2},    {32767, 10, 32768, 100, 0},      {10, 32767.5, 100, 32768, 8},
        {10, 32767, 100, 32768, 0},      {-32767, 10, 32768, 100, 1},
    };
    for (const Exact& r : exact_rows)
        EXPECT_EQ(ScreenOutcode(r.x, r.y, r.w, r.h), r.code) << r.x << ", " << r.y << " in " << r.w << " x " << r.h;

    VIEWPORT* pv = MakeViewport(100, 80, View::Perspective);
    double behind[3], ahead[3];
    PointAlongVector(pv->camera, pv->vzaxis, -1.0, behind);
    PointAlongVector(pv->camera, pv->vzaxis, 10.0, ahead);
    const double pts[9] = {behind[0], behind[1], behind[2], ahead[0],  ahead[1],
                           ahead[2],  ahead[0],  ahead[1],  ahead[2]};
    int16_t screen[3][2] = {{-7, -7}, {-7, -7}, {-7, -7}};
    double exact[3][2] = {{-9, -9}, {-9, -9}, {-9, -9}};
    int32_t fixed[3] = {-5, -5, -5};
    uint8_t codes[3] = {99, 99, 99};
    ProjectVertices(pv, 3, pts, screen, exact, fixed, nullptr, codes, 0, 1);
    EXPECT_EQ(codes[0], kOutNear);
    EXPECT_EQ(fixed[0], -5);
    EXPECT_EQ(exact[0][0], -9);
    EXPECT_EQ(codes[1], 0);

    const uint8_t use[3] = {0, 1, 0};
    int16_t used_screen[3][2] = {{-7, -7}, {-7, -7}, {-7, -7}};
    uint8_t used_codes[3] = {99, 99, 99};
    ProjectUsedVertices(pv, 3, pts, used_screen, exact, nullptr, nullptr, used_codes, 0, 1, use);
    EXPECT_EQ(used_codes[0], 0);
    EXPECT_EQ(used_codes[2], 0);
    EXPECT_EQ(used_screen[0][0], -7);
    EXPECT_EQ(used_screen[2][0], -7);
    EXPECT_EQ(used_screen[1][0], (int)std::lround(pv->xoff));
}

// A box [-1, 1]^3 of twelve outward triangles.
struct QBoxMesh {
    std::vector<double> points, normals;
    std::vector<int32_t> faces;
    QBoxMesh()
    {
        for (int i = 0; i < 8; ++i)
            for (int k = 0; k < 3; ++k) points.push_back((i >> k) & 1 ? 1.0 : -1.0);
        // Each side: axis, sign, its four corners counter-clockwise from outside.
        for (int axis = 0; axis < 3; ++axis)
            for (int sign = 0; sign < 2; ++sign) {
                const int a = (axis + 1) % 3, b = (axis + 2) % 3;
                int c[4];
                const int uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
                for (int j = 0; j < 4; ++j) {
                    int bits = sign << axis;
                    int ua = uv[j][0], ub = uv[j][1];
                    if (!sign) std::swap(ua, ub);  // keep the turn outward
                    bits |= ua << a | ub << b;
                    c[j] = bits;
                }
                const int32_t t[6] = {c[0], c[1], c[2], c[0], c[2], c[3]};
                faces.insert(faces.end(), t, t + 6);
                double n[3] = {0, 0, 0};
                n[axis] = sign ? 1 : -1;
                for (int r = 0; r < 2; ++r) normals.insert(normals.end(), n, n + 3);
            }
    }
};

// The six standard views (Angle1, Angle2, Angle3) and the perspective view:
// a face is front when its normal does not point away from the camera
// (from the face's first point in perspective), and exactly the points of
// front faces are in use.  Faces seen edge-on may go either way.
TEST_F(RenderItemsView, BoxFacesFromTheStandardViews)
{
    QBoxMesh box;
    // The winding above makes the geometric normals the given ones.
    for (int f = 0; f < 12; ++f) {
        const double* a = &box.points[3 * box.faces[3 * f]];
        const double* b = &box.points[3 * box.faces[3 * f + 1]];
        const double* c = &box.points[3 * box.faces[3 * f + 2]];
        double u[3], v[3], n[3];
        VectorBetween(a, b, u);
        VectorBetween(a, c, v);
        CrossProduct(u, v, n);
        for (int k = 0; k < 3; ++k) ASSERT_EQ(n[k] > 0, box.normals[3 * f + k] > 0) << f;
    }
    struct StdView {
        const char* name;
        double a1, a2, a3;
        int projection;
    } views[] = {
        {"Top", 0, 0, 0, 1},           {"Bottom", 0, M_PI, 0, 1},
        {"Left", 0, M_PI / 2, -M_PI / 2, 1}, {"Right", 0, M_PI / 2, M_PI / 2, 1},
        {"Front", 0, M_PI / 2, 0, 1},  {"Back", 0, M_PI / 2, M_PI, 1},
        {"Perspective", 0, M_PI / 3, M_PI / 6, 2}, {"Close perspective", 0.3, 1.1, 0.4, 2},
    };
    VIEWPORT* vp = MakeViewport(200, 150, View::Top);
    for (const StdView& s : views) {
        SCOPED_TRACE(s.name);
        vp->Angle1 = s.a1, vp->Angle2 = s.a2, vp->Angle3 = s.a3;
        vp->projection = s.projection;
        vp->distance = s.projection == 2 ? 3.0 : 100.0;
        Reproject(vp);
        uint8_t flags[12], use[8];
        memset(flags, 9, sizeof flags);
        memset(use, 9, sizeof use);
        ClassifyFaces(vp, box.points.data(), box.faces.data(), box.normals.data(), 12, 8, flags,
                      use);
        bool used[8] = {};
        int fronts = 0;
        for (int f = 0; f < 12; ++f) {
            const double* n = &box.normals[3 * f];
            double d[3];
            if (s.projection == 2)
                VectorBetween(&box.points[3 * box.faces[3 * f]], vp->camera, d);
            else
                VectorBetween(vp->target, vp->camera, d);
            const double len = VectorLength(d);
            const double dot = (d[0] * n[0] + d[1] * n[1] + d[2] * n[2]) / len;
            if (std::fabs(dot) < 1e-9) {
                EXPECT_TRUE(flags[f] == kFaceFront || flags[f] == kFaceBack) << f;
            } else {
                EXPECT_EQ(flags[f], dot > 0 ? kFaceFront : kFaceBack) << f;
            }
            if (flags[f] == kFaceFront) {
                ++fronts;
                for (int k = 0; k < 3; ++k) used[box.faces[3 * f + k]] = true;
            }
        }
        EXPECT_GE(fronts, 2);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(use[i], used[i] ? 1 : 0) << "point " << i;
    }

    // A zero normal is degenerate; in perspective so is a face whose first
    // point is the camera.
    vp->projection = 2;
    vp->distance = 10;
    Reproject(vp);
    const double pts[9] = {vp->camera[0], vp->camera[1], vp->camera[2], 0, 0, 0, 1, 0, 0};
    const int32_t faces[6] = {0, 1, 2, 1, 2, 0};
    const double normals[6] = {0, 0, 1, 0, 0, 0};
    uint8_t flags[2], use[3];
    ClassifyFaces(vp, pts, faces, normals, 2, 3, flags, use);
    EXPECT_EQ(flags[0], kFaceDegenerate);
    EXPECT_EQ(flags[1], kFaceDegenerate);
    EXPECT_EQ(use[0] + use[1] + use[2], 0);
}

// level = trunc(63 cos(normal, toward the camera)), toward zero for negative
// cosines, whatever the normal's length; a zero normal gives 0.  In a
// perspective view the direction is the one from the target to the camera
// for every vertex.
TEST_F(RenderItemsView, ShadeLevelsAre63CosTruncated)
{
    for (View view : {View::Front, View::Perspective}) {
        VIEWPORT* vp = MakeViewport(100, 80, view);
        double toward[3], side[3];
        VectorBetween(vp->target, vp->camera, toward);
        NormalizeVector(toward);
        for (int k = 0; k < 3; ++k) side[k] = vp->vxaxis[k];
        const double degrees[] = {0, 10, 45, 59.9, 60, 60.1, 89, 90, 91, 120, 150, 179, 180};
        std::vector<double> normals;
        std::vector<int> want;
        for (double deg : degrees) {
            const double a = deg * M_PI / 180, len = 0.25 + deg / 60;
            for (int k = 0; k < 3; ++k)
                normals.push_back(len * (cos(a) * toward[k] + sin(a) * side[k]));
            want.push_back((int)std::trunc(63 * cos(a)));
        }
        normals.insert(normals.end(), {0, 0, 0});
        want.push_back(0);
        std::vector<int32_t> levels(want.size(), 99);
        VertexShades(vp, (int)want.size(), normals.data(), levels.data(), 63);
        for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(levels[i], want[i]) << i;
        EXPECT_EQ(levels[4], 31);   // 60 degrees: 31.5
        EXPECT_EQ(levels[9], -31);  // 120 degrees: -31.5, toward zero
        FreeViewport(vp);
    }
}

// Scratch arrays: the start-up capacities, growth to exactly the counts
// asked (the other count shrinking), and each of the eight allocations of a
// growth failing in turn: result 0, the old arrays and capacities kept,
// nothing leaked.
int g_ri_fail_at = -1, g_ri_alloc_calls = 0;
void* RenderItemsFailingAlloc(size_t bytes)
{
    return g_ri_alloc_calls++ == g_ri_fail_at ? nullptr : calloc(1, bytes);
}

TEST(RenderBuffers, GrowExactlyAndKeepTheOldSetOnFailure)
{
    ASSERT_EQ(InitRenderBuffers(), 1);
    int points = 0, faces = 0;
    // A negative count, either one, is refused and changes nothing.
    const int refused[2][2] = {{-1, 10}, {10, -1}};
    for (const auto& counts : refused) {
        EXPECT_EQ(AllocRenderBuffers(counts[0], counts[1]), 0) << counts[0] << ", " << counts[1];
        GetRenderBuffers(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         &points, &faces);
        EXPECT_EQ(points, kInitialRenderPoints);
        EXPECT_EQ(faces, kInitialRenderFaces);
    }
    GetRenderBuffers(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     &points, &faces);
    EXPECT_EQ(points, 50000);
    EXPECT_EQ(faces, 50000);
    ASSERT_EQ(GrowRenderBuffers(60001, 17), 1);
    GetRenderBuffers(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     &points, &faces);
    EXPECT_EQ(points, 60001);
    EXPECT_EQ(faces, 17);
    uint8_t *flags = nullptr, *use = nullptr;
    double* depths = nullptr;
    GetRenderBuffers(nullptr, nullptr, nullptr, &use, nullptr, &depths, nullptr, &flags, nullptr,
                     nullptr);
    use[60000] = 1;
    depths[60000] = 2.5;
    flags[16] = 2;

    void* (*saved)(size_t) = RenderAlloc;
    RenderAlloc = RenderItemsFailingAlloc;
    for (int k = 0; k < 8; ++k) {
        g_ri_fail_at = k;
        g_ri_alloc_calls = 0;
        EXPECT_EQ(GrowRenderBuffers(70000, 70000), 0) << k;
        EXPECT_EQ(g_ri_alloc_calls, 8) << k;
        uint8_t *flags2 = nullptr, *use2 = nullptr;
        double* depths2 = nullptr;
        GetRenderBuffers(nullptr, nullptr, nullptr, &use2, nullptr, &depths2, nullptr, &flags2,
                         &points, &faces);
        EXPECT_EQ(points, 60001);
        EXPECT_EQ(faces, 17);
        EXPECT_EQ(use2, use);
        EXPECT_EQ(depths2, depths);
        EXPECT_EQ(flags2, flags);
    }
    g_ri_fail_at = -1;
    EXPECT_EQ(GrowRenderBuffers(70000, 70000), 1);
    RenderAlloc = saved;
    GetRenderBuffers(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     &points, &faces);
    EXPECT_EQ(points, 70000);
    FreeRenderBuffers();
    GetRenderBuffers(nullptr, nullptr, nullptr, &use, nullptr, nullptr, nullptr, nullptr, &points,
                     &faces);
    EXPECT_EQ(use, nullptr);
    EXPECT_EQ(points + faces, 0);
}

}  // namespace

}  // namespace renderitems_test
