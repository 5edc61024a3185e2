// The triangulation's predicates against integer arithmetic, the test of
// surfaces that map (u, v) affinely onto a plane, and curved faces
// triangulated from their boundaries against closed-form surfaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "gk/error.h"
#include "gk/gk_alloc.h"
#include "gk/mesh_bnd.h"
#include "gk/mesh_cdt.h"
#include "gk/mesh_tree.h"
#include "gk/nurb_ev.h"
#include "gk/primitive.h"
#include "gk/transfrm.h"
#include "mesh_fixture.h"

namespace mesh_cdt_test {

namespace {

// The sign of the orientation determinant of doubles in [0.5, 1024),
// all multiples of 2^-53: in 128-bit integers of that unit it is exact.
int orient_truth(const double* a, const double* b, const double* c)
{
    auto n = [](double x) { return static_cast<std::int64_t>(std::ldexp(x, 53)); };
    const __int128 d = static_cast<__int128>(n(a[0]) - n(c[0])) * (n(b[1]) - n(c[1])) -
                       static_cast<__int128>(n(a[1]) - n(c[1])) * (n(b[0]) - n(c[0]));
    return d > 0 ? 1 : d < 0 ? -1 : 0;
}

// A 64 x 64 grid of points one unit in the last place apart near
// (0.5, 0.5), against lines through points far along the diagonal: the
// determinant's products round its sign away, and GK_Orient2 keeps it in
// every order of the three points.
TEST(MeshPredicates, OrientationIsExactWhereDoublesRoundItAway)
{
    const double ulp = std::ldexp(1.0, -53);
    const double lines[][2][2] = {
        {{12, 12}, {24, 24}},
        {{24, 24}, {12, 12}},
        {{12, 12}, {24, 24.000000000000004}},  // tilted a step: below the diagonal by some 30 units
    };
    for (const auto& L : lines) {
        int naive_wrong = 0, zeros = 0, sides[2] = {0, 0};
        for (int i = 0; i < 64; ++i)
            for (int j = 0; j < 64; ++j) {
                const double A[2] = {0.5 + i * ulp, 0.5 + j * ulp};
                const double *B = L[0], *C = L[1];
                const int truth = orient_truth(A, B, C);
                zeros += truth == 0;
                if (truth) ++sides[truth > 0];
                ASSERT_EQ(GK_Orient2(A, B, C), truth) << i << " " << j;
                ASSERT_EQ(GK_Orient2(B, A, C), -truth) << i << " " << j;
                ASSERT_EQ(GK_Orient2(C, A, B), truth) << i << " " << j;
                ASSERT_EQ(GK_Orient2(B, C, A), truth) << i << " " << j;
                const double det = (A[0] - C[0]) * (B[1] - C[1]) - (A[1] - C[1]) * (B[0] - C[0]);
                naive_wrong += (det > 0 ? 1 : det < 0 ? -1 : 0) != truth;
            }
        EXPECT_GT(naive_wrong, 100);  // the cases are ones doubles get wrong
        EXPECT_GT(sides[0], 100);
        EXPECT_GT(sides[1], 100);
        if (L[0][1] == L[1][0]) { EXPECT_EQ(zeros, 64); }  // the diagonal itself
    }
    // Hand cases: exact signs far from rounding, and repeated points.
    const double o[2] = {0, 0}, x[2] = {1, 0}, y[2] = {0, 1}, tiny[2] = {1e-300, 2e-300};
    EXPECT_EQ(GK_Orient2(o, x, y), 1);
    EXPECT_EQ(GK_Orient2(o, y, x), -1);
    EXPECT_EQ(GK_Orient2(o, x, x), 0);
    EXPECT_EQ(GK_Orient2(o, o, y), 0);
    EXPECT_EQ(GK_Orient2(o, tiny, y), 1);
    EXPECT_EQ(GK_Orient2(o, tiny, x), -1);
    // One product exactly zero (an axis-parallel pair), the other
    // underflowing to zero in doubles: the sign is still the true one.
    const double t = 1e-200;
    const struct {
        double a[2], b[2], c[2];
        int want;  // the sign of (a0 - c0)(b1 - c1) - (a1 - c1)(b0 - c0)
    } under[] = {
        {{0, t}, {t, 5}, {0, 0}, -1},  // -t t
        {{0, -t}, {t, 5}, {0, 0}, 1},
        {{t, 0}, {7, t}, {0, 0}, 1},  // t t
        {{t, 0}, {7, -t}, {0, 0}, -1},
    };
    for (const auto& u : under) {
        EXPECT_EQ(GK_Orient2(u.a, u.b, u.c), u.want);
        EXPECT_EQ(GK_Orient2(u.b, u.a, u.c), -u.want);
    }
}

// Integer points on and beside the circle x^2 + y^2 = 625: on it the
// answer is 0, beside it the sign is never wrong.
TEST(MeshPredicates, InCircleIsNeverWrongAndZeroOnTheCircle)
{
    const double on[][2] = {{25, 0}, {24, 7}, {20, 15}, {15, 20}, {7, 24}, {0, 25}, {-7, 24}, {-15, 20},
                            {-20, 15}, {-24, 7}, {-25, 0}, {-20, -15}, {-7, -24}, {15, -20}, {24, -7}};
    const int n = sizeof on / sizeof on[0];
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            for (int k = j + 1; k < n; ++k)
                for (int l = 0; l < n; ++l) {
                    if (l == i || l == j || l == k) continue;
                    EXPECT_EQ(GK_InCircle2(on[i], on[j], on[k], on[l]), 0);
                    // Scaled a step inwards and outwards.
                    for (double f : {1 - 1e-15, 1 + 1e-15, 0.5, 2.0}) {
                        const double d[2] = {on[l][0] * f, on[l][1] * f};
                        const int want = f < 1 ? 1 : -1;
                        const int got = GK_InCircle2(on[i], on[j], on[k], d);
                        EXPECT_TRUE(got == want || (got == 0 && std::fabs(f - 1) < 1e-12)) << i << j << k << l << " " << f;
                    }
                }
    // Clockwise a, b, c turn the sign.
    const double in[2] = {0, 0};
    EXPECT_EQ(GK_InCircle2(on[0], on[5], on[10], in), 1);
    EXPECT_EQ(GK_InCircle2(on[10], on[5], on[0], in), -1);
}

// ------------------------------------------------------- the plane test
std::unique_ptr<meshtest::Srf> net(int order_u, int order_v, int nu, int nv, const std::vector<double>& ku,
                                   const std::vector<double>& kv, bool rational,
                                   double (*place)(int i, int j, int k, double gu, double gv))
{
    auto out = std::make_unique<meshtest::Srf>();
    GK_NURBSRF& s = out->s;
    s.dim = 3;
    s.is_rat = rational ? 1 : 0;
    s.order[0] = order_u, s.order[1] = order_v;
    s.cv_count[0] = nu, s.cv_count[1] = nv;
    const int stride = 3 + s.is_rat;
    s.cv = static_cast<double*>(std::malloc(sizeof(double) * nu * nv * stride));
    s.knot[0] = static_cast<double*>(std::malloc(sizeof(double) * ku.size()));
    s.knot[1] = static_cast<double*>(std::malloc(sizeof(double) * kv.size()));
    std::copy(ku.begin(), ku.end(), s.knot[0]);
    std::copy(kv.begin(), kv.end(), s.knot[1]);
    auto greville = [&](const std::vector<double>& kn, int order, int i) {
        double sum = 0;
        for (int k = 0; k < order - 1; ++k) sum += kn[i + k];
        return sum / (order - 1);
    };
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            double* c = s.cv + (i * nv + j) * stride;
            const double gu = greville(ku, order_u, i), gv = greville(kv, order_v, j);
            const double w = rational ? place(i, j, 3, gu, gv) : 1.0;
            for (int k = 0; k < 3; ++k) c[k] = w * place(i, j, k, gu, gv);
            if (rational) c[3] = w;
        }
    return out;
}

double affine(int, int, int k, double gu, double gv)
{
    const double O[3] = {1, 2, 3}, A[3] = {2, 0.5, -1}, B[3] = {-0.25, 1, 2};
    return k == 3 ? 2.0 : O[k] + gu * A[k] + gv * B[k];
}
double uneven(int i, int j, int k, double gu, double gv)
{
    return affine(i, j, k, gu + (i == 1 ? 0.1 : 0.0), gv);  // on the plane, off the map
}
double twisted(int i, int j, int k, double gu, double gv)
{
    return affine(i, j, k, gu, gv) + (k == 2 && i == 1 && j == 1 ? 0.01 : 0.0);
}
double weights(int i, int j, int k, double gu, double gv)
{
    return k == 3 ? 1.0 + 0.5 * (i == 1) : affine(i, j, k, gu, gv);
}
double flat_line(int i, int j, int k, double gu, double gv)
{
    return affine(i, j, k, gu + gv, 0.0);  // both directions the same: no plane
}

TEST(MeshAffinePlane, AcceptsOnlyAnAffineMapOntoAPlane)
{
    const std::vector<double> k1 = {0, 1}, k3 = {0, 0, 0, 1, 3, 3, 3}, k3b = {0, 0, 0, 2, 3, 3, 3},
                              k3off = {1.5, 1.5, 1.5, 2, 4, 4, 4};
    struct Case {
        const char* name;
        std::unique_ptr<meshtest::Srf> s;
        int want;
    };
    Case cases[] = {
        {"bilinear parallelogram", net(2, 2, 2, 2, k1, k1, false, affine), 1},
        {"bicubic at its Greville abscissae", net(4, 4, 5, 5, k3, k3b, false, affine), 1},
        {"bilinear off the origin", net(2, 2, 2, 2, k1, {2, 2.5}, false, affine), 1},
        {"bicubic off the origin", net(4, 2, 5, 2, k3off, {-1, 0}, false, affine), 1},
        {"rational, one weight", net(4, 2, 5, 2, k3, k1, true, affine), 1},
        {"a CV moved along the plane", net(4, 2, 5, 2, k3, k1, false, uneven), 0},
        {"a CV lifted off the plane", net(2, 2, 2, 2, k1, k1, false, twisted), 0},
        {"rational, two weights", net(2, 2, 2, 2, k1, k1, true, weights), 0},
        {"directions alike", net(2, 2, 2, 2, k1, k1, false, flat_line), 0},
        {"cylinder", meshtest::cylinder(1, 2), 0},
        {"bilinear trapezoid", meshtest::bilinear({0, 0, 0, 0, 1, 0, 2, 0, 0, 1.5, 1, 0}), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(GK_IsAffinePlane(&c.s->s), c.want) << c.name;
    EXPECT_EQ(GK_IsAffinePlane(nullptr), 0);
    GK_NURBSRF two_d = cases[0].s->s;
    two_d.dim = 2;
    EXPECT_EQ(GK_IsAffinePlane(&two_d), 0);
}

// ------------------------------------------- curved faces by region
enum Kind { kCylinder, kSphere, kTorus, kCone };
constexpr double kR = 2.0, kTubeR = 1.0, kRingR = 4.0, kHeight = 3.0, kTopR = 0.5;
// The cone's radius grows by kSlope a unit of height.
constexpr double kSlope = (kTopR - kR) / kHeight;

// Distance of X from the closed-form surface.
double off_surface(Kind k, const double* X)
{
    if (k == kSphere) return std::fabs(std::sqrt(X[0] * X[0] + X[1] * X[1] + X[2] * X[2]) - kR);
    if (k == kTorus) return std::fabs(std::hypot(std::hypot(X[0], X[1]) - kRingR, X[2]) - kTubeR);
    if (k == kCone) return std::fabs(std::hypot(X[0], X[1]) - kR - kSlope * X[2]) / std::sqrt(1 + kSlope * kSlope);
    return std::fabs(std::hypot(X[0], X[1]) - kR);
}

std::unique_ptr<meshtest::Srf> surface_of(Kind k)
{
    if (k == kSphere) return meshtest::sphere(kR);
    if (k == kTorus) return meshtest::torus(kTubeR, kRingR);
    if (k == kCylinder) return meshtest::cylinder(kR, kHeight);
    auto out = std::make_unique<meshtest::Srf>();
    GK_Frustrum f{};
    GK_IdentityXform(f.xform);
    f.height = kHeight;
    f.rx[0] = f.ry[0] = kR;
    f.rx[1] = f.ry[1] = kTopR;
    GK_NurbFrustrum(&f, &out->s);
    return out;
}

// The angle interval from a to b (radians, either way round) that holds m:
// its start and length.
std::pair<double, double> arc_through(double a, double b, double m)
{
    const double turn = 2 * 3.14159265358979323846;
    auto ccw = [turn](double x, double y) { return std::fmod(std::fmod(y - x, turn) + turn, turn); };
    const double d = ccw(a, b);
    return ccw(a, m) < d ? std::make_pair(a, d) : std::make_pair(b, turn - d);
}

// The area of the patch of parameter lines (longitude, and height or
// latitude or the tube's angle) through the points P and Q that holds M,
// in closed form from the points' angles.
double patch_area(Kind k, const double* P, const double* Q, const double* M)
{
    auto lon = [](const double* X) { return std::atan2(X[1], X[0]); };
    const double dlon = arc_through(lon(P), lon(Q), lon(M)).second;
    if (k == kCone)  // slant height times the mean radius
        return dlon * std::fabs(Q[2] - P[2]) * std::sqrt(1 + kSlope * kSlope) * (kR + kSlope * 0.5 * (P[2] + Q[2]));
    if (k != kTorus) return kR * dlon * std::fabs(Q[2] - P[2]);  // the sphere's zone: 2 pi r h
    auto tube = [](const double* X) { return std::atan2(X[2], std::hypot(X[0], X[1]) - kRingR); };
    const auto t = arc_through(tube(P), tube(Q), tube(M));
    return kTubeR * dlon * (kRingR * t.second + kTubeR * (std::sin(t.first + t.second) - std::sin(t.first)));
}

// A rectangle in (u, v) as a closed loop of n points a side,
// counterclockwise, or clockwise for a hole.
std::vector<std::pair<double, double>> rectangle(double u0, double v0, double u1, double v1, int n, bool hole)
{
    std::vector<std::pair<double, double>> p;
    const double c[5][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}, {u0, v0}};
    for (int s = 0; s < 4; ++s)
        for (int k = 0; k < n; ++k) {
            const double t = static_cast<double>(k) / n;
            p.emplace_back(c[s][0] + t * (c[s + 1][0] - c[s][0]), c[s][1] + t * (c[s + 1][1] - c[s][1]));
        }
    if (hole) std::reverse(p.begin(), p.end());
    p.push_back(p.front());
    return p;
}

int g_polls = 0;
int count_polls()
{
    ++g_polls;
    return GK_SUCCESS;
}

// A curved region's refinement asks the cancel query as it goes (every
// 256 triangles it looks at), so a long refinement can be stopped: a
// sphere's zone bounded by 64 points (too few for the triangulation's own
// polls) refined to a fine height into thousands of triangles.
TEST(MeshRegion, RefinementPollsTheCancelQuery)
{
    auto srf = meshtest::sphere(kR);
    GK_MESH_PARAMS p = meshtest::grid_params(8);
    p.regular_grid = 0;
    GK_MESH_INPUT* in = nullptr;
    ASSERT_EQ(GK_PrepareMeshInput(&srf->s, 0, 0, 0, 0, &p, &in), 0);
    in->max_height = 0.0005;
    in->triangulation = GK_MESH_BY_REGION;
    GK_MESH* m = nullptr;
    ASSERT_EQ(GK_NewMesh(in, &m), 0);
    gk_free(in);
    double d[4];
    GK_GetMeshDomain(m, 0, &d[0], &d[1]);
    GK_GetMeshDomain(m, 1, &d[2], &d[3]);
    const auto pts = rectangle(d[0] + 0.2 * (d[1] - d[0]), d[2] + 0.3 * (d[3] - d[2]), d[0] + 0.5 * (d[1] - d[0]),
                               d[2] + 0.7 * (d[3] - d[2]), 16, false);
    std::vector<int> vi;
    for (const auto& q : pts) {
        double P[3], N[3];
        ASSERT_EQ(m->eval_point(m->owner, q.first, q.second, 1, P, N), 0);
        vi.push_back(GK_AddMeshVertexInQuad(m, GK_AddMeshPoint(m, P), GK_AddMeshNormal(m, N), q.first, q.second, nullptr));
    }
    vi.back() = vi.front();
    ASSERT_EQ(GK_AddMeshBoundary(m, 0, 0, static_cast<int>(vi.size()), vi.data(), nullptr), 0);
    g_polls = 0;
    const GK_CANCEL_FUNC old = GK_SetCancelFunction(count_polls);
    const int rc = GK_TrimMesh(m);
    GK_SetCancelFunction(old);
    ASSERT_EQ(rc, 0);
    const int faces = m->faces.count - 1;
    EXPECT_GT(faces, 4000);
    // Before the triangulation, one poll; then one every 256 triangles
    // looked at, and each face was looked at.
    EXPECT_GE(g_polls, 1 + faces / 256);
    GK_DeleteMesh(&m);
}

// Curved faces trimmed to a rectangle in (u, v), one with a rectangular
// hole, triangulated from their boundaries.  Checked from the faces'
// corners alone: every boundary segment is one face's side, in the
// loop's direction, and no other side lacks its reverse; no face turns
// against the surface's normal; every vertex on the surface; densely
// sampled face points (45 a triangle) within the asked height of the
// closed-form surface; the area against the closed form of the patches.
// The trims cut leaves of the quad tree whose insides hold no corner, so
// only a triangulation measured against the surface keeps the height.
TEST(MeshRegion, CurvedFacesFromTheirBoundariesKeepTheHeight)
{
    struct Case {
        const char* name;
        Kind kind;
        double box[4];   // the outline, in fractions of the domain
        double hole[4];  // none when empty
        double height;
    };
    const Case cases[] = {
        {"cylinder", kCylinder, {0.1, 0.2, 0.6, 0.9}, {}, 0.01},
        {"cylinder with a hole", kCylinder, {0.1, 0.1, 0.9, 0.9}, {0.3, 0.4, 0.5, 0.6}, 0.005},
        {"sphere", kSphere, {0.2, 0.15, 0.45, 0.8}, {}, 0.01},
        {"sphere with a hole", kSphere, {0.05, 0.2, 0.7, 0.75}, {0.2, 0.4, 0.35, 0.5}, 0.003},
        {"torus", kTorus, {0.1, 0.1, 0.4, 0.9}, {}, 0.01},
        {"torus with a hole", kTorus, {0.3, 0.05, 0.95, 0.95}, {0.5, 0.3, 0.7, 0.7}, 0.004},
        {"cone", kCone, {0.05, 0.1, 0.55, 0.95}, {}, 0.01},
        {"cone with a hole", kCone, {0.1, 0.05, 0.9, 0.9}, {0.4, 0.3, 0.6, 0.5}, 0.002},
    };
    for (const Case& c : cases) {
        auto srf = surface_of(c.kind);
        GK_MESH_PARAMS p = meshtest::grid_params(8);
        p.regular_grid = 0;
        p.angle_unit = 0;
        p.angle = 0.5;
        GK_MESH_INPUT* in = nullptr;
        ASSERT_EQ(GK_PrepareMeshInput(&srf->s, 0, 0, 0, 0, &p, &in), 0) << c.name;
        in->max_height = c.height;
        in->max_depth = 12;
        in->triangulation = GK_MESH_BY_REGION;
        GK_MESH* m = nullptr;
        ASSERT_EQ(GK_NewMesh(in, &m), 0) << c.name;
        gk_free(in);
        double d[4];
        GK_GetMeshDomain(m, 0, &d[0], &d[1]);
        GK_GetMeshDomain(m, 1, &d[2], &d[3]);
        auto at = [&d](double fu, double fv) { return std::make_pair(d[0] + fu * (d[1] - d[0]), d[2] + fv * (d[3] - d[2])); };
        // Boundary segments by vertex, region on the left; the patches'
        // corner points.
        std::map<std::pair<int, int>, int> segment;
        double area = 0;
        for (int loop = 0; loop < 2; ++loop) {
            const double* b = loop ? c.hole : c.box;
            if (b[2] == 0) continue;
            const auto lo = at(b[0], b[1]), hi = at(b[2], b[3]);
            const auto pts = rectangle(lo.first, lo.second, hi.first, hi.second, 96, loop == 1);
            std::vector<int> vi;
            for (const auto& q : pts) {
                int k = GK_FindMeshVertex(m, q.first, q.second);
                if (!k) {
                    double P[3], N[3];
                    ASSERT_EQ(m->eval_point(m->owner, q.first, q.second, 1, P, N), 0);
                    k = GK_AddMeshVertexInQuad(m, GK_AddMeshPoint(m, P), GK_AddMeshNormal(m, N), q.first, q.second, nullptr);
                }
                vi.push_back(k);
            }
            vi.back() = vi.front();
            ASSERT_EQ(GK_AddMeshBoundary(m, loop, 0, static_cast<int>(vi.size()), vi.data(), nullptr), 0) << c.name;
            for (std::size_t k = 0; k + 1 < vi.size(); ++k) segment[{vi[k], vi[k + 1]}] = 0;
            double P[3], Q[3], M[3];
            GK_EvNurbSrfPoint(&srf->s, nullptr, lo.first, lo.second, P);
            GK_EvNurbSrfPoint(&srf->s, nullptr, hi.first, hi.second, Q);
            GK_EvNurbSrfPoint(&srf->s, nullptr, 0.5 * (lo.first + hi.first), 0.5 * (lo.second + hi.second), M);
            area += (loop ? -1 : 1) * patch_area(c.kind, P, Q, M);
        }
        ASSERT_EQ(GK_TrimMesh(m), 0) << c.name;
        // From the boundaries, not the tree's way: no quads.
        int quads = 0;
        for (int f = 1; f < m->faces.count; ++f) quads += mesh_face_kind(&m->faces.a[f]) != GK_MESH_TRIANGLE;
        EXPECT_EQ(quads, 0) << c.name;
        std::map<std::pair<int, int>, int> sides;
        double mesh_area = 0, worst = 0, vertex_off = 0;
        int flipped = 0;
        // Along a ruling and around the axis, each triangle's extent.
        double along = 0, around = 0;
        const auto tris = meshtest::triangles(m);
        for (const auto& t : tris) {
            const GK_MESH_VERTEX* V[3];
            const double* P[3];
            for (int i = 0; i < 3; ++i) {
                V[i] = &m->vertices.a[t[i]];
                P[i] = m->points.a[V[i]->point];
                vertex_off = std::fmax(vertex_off, off_surface(c.kind, P[i]));
                auto it = segment.find({t[i], t[(i + 1) % 3]});
                if (it != segment.end()) ++it->second;
                else ++sides[{t[i], t[(i + 1) % 3]}];
            }
            const double a[3] = {P[1][0] - P[0][0], P[1][1] - P[0][1], P[1][2] - P[0][2]};
            const double b[3] = {P[2][0] - P[0][0], P[2][1] - P[0][1], P[2][2] - P[0][2]};
            const double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
            mesh_area += 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            double N[3];
            GK_EvNurbSrfNormal(&srf->s, nullptr, (V[0]->u + V[1]->u + V[2]->u) / 3, (V[0]->v + V[1]->v + V[2]->v) / 3, 1,
                               nullptr, nullptr, nullptr, N);
            flipped += !(n[0] * N[0] + n[1] * N[1] + n[2] * N[2] > 0);
            double z[2] = {1e300, -1e300}, turn = 0;
            for (int i = 0; i < 3; ++i) {
                z[0] = std::fmin(z[0], P[i][2]), z[1] = std::fmax(z[1], P[i][2]);
                const double* Q = P[(i + 1) % 3];
                turn = std::fmax(turn, std::fabs(std::remainder(std::atan2(Q[1], Q[0]) - std::atan2(P[i][1], P[i][0]), 2 * 3.14159265358979323846)) *
                                           std::hypot(P[i][0], P[i][1]));
            }
            along += z[1] - z[0];
            around += turn;
            const int k = 8;
            for (int i = 0; i <= k; ++i)
                for (int j = 0; i + j <= k; ++j) {
                    const double wa = static_cast<double>(i) / k, wb = static_cast<double>(j) / k, wc = 1 - wa - wb;
                    double X[3];
                    for (int q = 0; q < 3; ++q) X[q] = wa * P[0][q] + wb * P[1][q] + wc * P[2][q];
                    worst = std::fmax(worst, off_surface(c.kind, X));
                }
        }
        for (const auto& s : segment) EXPECT_EQ(s.second, 1) << c.name << ": segment " << s.first.first << "-" << s.first.second;
        int unmatched = 0;
        for (const auto& s : sides) {
            const auto r = sides.find({s.first.second, s.first.first});
            unmatched += s.second != 1 || r == sides.end() || r->second != 1;
        }
        EXPECT_EQ(unmatched, 0) << c.name;
        EXPECT_EQ(flipped, 0) << c.name;
        EXPECT_LE(vertex_off, 1e-12) << c.name;
        EXPECT_LE(worst, c.height) << c.name << ", " << tris.size() << " triangles";
        // Where the surface bends one way only, triangles run along the
        // rulings (an unstretched triangulation gives 1.2 to 1.5 here).
        if (c.kind == kCylinder || c.kind == kCone) { EXPECT_GT(along / around, 3.0) << c.name; }
        // A chord of height h makes its arc shorter by about h / (3 r).
        EXPECT_NEAR(mesh_area, area, area * c.height / kTubeR) << c.name;
        GK_DeleteMesh(&m);
    }
}

// Faces reaching where their surface collapses to a point, the collapse a
// boundary side of the face: a sphere's wedge to its north pole, a whole
// zone through both poles, a cone's side to its apex, under a 5 degree
// angle limit, the height ratio the app asks with it and a small height.
// The refinement ends (before, a side from the pole measured across the
// meridians never met the ratio and it ran to its cap of a million
// triangles), the mesh within the height by dense sampling against the
// closed forms, and its size within eight times that of a mesh meeting
// every limit in closed form (midpoint splits leave sides between half and
// all of the longest allowed, held to 0.9 of the limits: up to about five
// times, and the grading to the outline's 96 points a side): equilateral
// triangles of the longest side the limits allow on the sphere; on the
// cone, a grid of as many sectors as the angle and the base's height and
// ratio need, rows as long as the base's sectors are wide.
TEST(MeshRegion, FacesToAPoleOrApexRefineToABoundedMesh)
{
    const double pi = 3.14159265358979323846;
    const double alpha = 5.0 * pi / 180.0, h = 0.002;
    const double ratio = (1.0 - std::cos(alpha / 2)) / std::sin(alpha / 2) * 0.5;
    const double s = kR / kHeight;  // the apex cone's radius lost a unit of height
    struct Case {
        const char* name;
        bool cone;
        double box[4];  // the outline, in fractions of the domain
    };
    const Case cases[] = {
        {"sphere wedge to the pole", false, {0.1, 0.5, 0.6, 1.0}},
        {"sphere zone through both poles", false, {0.0, 0.0, 0.5, 1.0}},
        {"cone to its apex", true, {0.0, 0.0, 1.0, 1.0}},
    };
    auto off = [&](bool cone, const double* X) {
        if (!cone) return std::fabs(std::sqrt(X[0] * X[0] + X[1] * X[1] + X[2] * X[2]) - kR);
        return std::fabs(std::hypot(X[0], X[1]) - kR * (1.0 - X[2] / kHeight)) / std::sqrt(1 + s * s);
    };
    for (const Case& c : cases) {
        meshtest::Srf apex;
        std::unique_ptr<meshtest::Srf> sphere;
        const GK_NURBSRF* srf;
        if (c.cone) {
            GK_Frustrum f{};
            GK_IdentityXform(f.xform);
            f.height = kHeight;
            f.rx[0] = f.ry[0] = kR;
            ASSERT_GE(GK_NurbFrustrum(&f, &apex.s), 0);
            srf = &apex.s;
        } else {
            sphere = meshtest::sphere(kR);
            srf = &sphere->s;
        }
        GK_MESH_PARAMS p = meshtest::grid_params(8);
        p.regular_grid = 0;
        p.angle_unit = 0;
        p.angle = alpha;
        p.height_ratio = ratio;
        GK_MESH_INPUT* in = nullptr;
        ASSERT_EQ(GK_PrepareMeshInput(srf, 0, 0, 0, 0, &p, &in), 0) << c.name;
        GK_SetMeshInputParams(&p, in);
        in->max_height = h;
        in->triangulation = GK_MESH_BY_REGION;
        GK_MESH* m = nullptr;
        ASSERT_EQ(GK_NewMesh(in, &m), 0) << c.name;
        gk_free(in);
        double d[4];
        GK_GetMeshDomain(m, 0, &d[0], &d[1]);
        GK_GetMeshDomain(m, 1, &d[2], &d[3]);
        const auto pts = rectangle(d[0] + c.box[0] * (d[1] - d[0]), d[2] + c.box[1] * (d[3] - d[2]),
                                   d[0] + c.box[2] * (d[1] - d[0]), d[2] + c.box[3] * (d[3] - d[2]), 96, false);
        std::vector<int> vi;
        for (const auto& q : pts) {
            int k = GK_FindMeshVertex(m, q.first, q.second);
            if (!k) {
                double P[3], N[3];
                ASSERT_GE(m->eval_point(m->owner, q.first, q.second, 1, P, N), 0);
                k = GK_AddMeshVertexInQuad(m, GK_AddMeshPoint(m, P), GK_AddMeshNormal(m, N), q.first, q.second, nullptr);
            }
            vi.push_back(k);
        }
        vi.back() = vi.front();
        ASSERT_EQ(GK_AddMeshBoundary(m, 0, 0, static_cast<int>(vi.size()), vi.data(), nullptr), 0) << c.name;
        ASSERT_EQ(GK_TrimMesh(m), 0) << c.name;
        const auto tris = meshtest::triangles(m);
        double worst = 0;
        for (const auto& t : tris) {
            const double* P[3];
            for (int i = 0; i < 3; ++i) P[i] = m->points.a[m->vertices.a[t[i]].point];
            const int k = 8;
            for (int i = 0; i <= k; ++i)
                for (int j = 0; i + j <= k; ++j) {
                    const double wa = static_cast<double>(i) / k, wb = static_cast<double>(j) / k, wc = 1 - wa - wb;
                    double X[3];
                    for (int q = 0; q < 3; ++q) X[q] = wa * P[0][q] + wb * P[1][q] + wc * P[2][q];
                    worst = std::fmax(worst, off(c.cone, X));
                }
        }
        EXPECT_LE(worst, h) << c.name;
        double needed;
        if (c.cone) {
            // Sectors: normals a sector apart within the angle; the base's
            // chord within the height and the ratio.
            const double turn = std::acos(std::cos(alpha) * (1 + s * s) - s * s);
            const double by_height = 2 * std::acos(1 - h * std::sqrt(1 + s * s) / kR);
            const double by_ratio = 4 * std::atan(2 * ratio * std::sqrt(1 + s * s));
            const double sectors = std::ceil(2 * pi / std::min({turn, by_height, by_ratio}));
            const double rows = std::ceil(kHeight * std::sqrt(1 + s * s) / (2 * pi * kR / sectors));
            needed = 2 * sectors * rows;
        } else {
            const double side = std::min({std::sqrt(8 * kR * h), kR * alpha, 8 * kR * ratio});
            // The zone's area, 2 pi r h, from the outline's points: its
            // longitudes at mid height, its heights at its ends.
            double P[3], Q[3], M[3], lo[3], hi[3];
            auto at = [&](double fu, double fv, double* X) {
                GK_EvNurbSrfPoint(srf, nullptr, d[0] + fu * (d[1] - d[0]), d[2] + fv * (d[3] - d[2]), X);
            };
            const double mid = 0.5 * (c.box[1] + c.box[3]);
            at(c.box[0], mid, P), at(c.box[2], mid, Q), at(0.5 * (c.box[0] + c.box[2]), mid, M);
            at(c.box[0], c.box[1], lo), at(c.box[0], c.box[3], hi);
            auto lon = [](const double* X) { return std::atan2(X[1], X[0]); };
            const double area = kR * arc_through(lon(P), lon(Q), lon(M)).second * std::fabs(hi[2] - lo[2]);
            needed = area / (std::sqrt(3.0) / 4 * side * side);
        }
        EXPECT_LE(static_cast<double>(tris.size()), 8 * needed) << c.name << ", needed about " << needed;
        EXPECT_GT(static_cast<double>(tris.size()), needed / 3) << c.name << ", needed about " << needed;
        GK_DeleteMesh(&m);
    }
}

}  // namespace

}  // namespace mesh_cdt_test
