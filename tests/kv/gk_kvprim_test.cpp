// GK primitive records to kernel shells and surfaces: volumes by the
// divergence theorem against closed forms, points of the surfaces against
// the analytic ones, twins, checks and the argument frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "face_shell_fixtures.h"
#include "gk/error.h"
#include "gk/transfrm.h"
#include "kv/construct/bridge/gk_kvprim.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/face/kv_face_tools.h"
#include "kv/construct/face/kv_te_split.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "prim_util.h"

namespace gk_kvprim_test {

using namespace kvtest;

namespace {

const double kPi = 3.14159265358979323846;

std::vector<std::string>* g_prim_messages = nullptr;
void keep_prim_message(int, const char*, int, const char* message)
{
    if (g_prim_messages) g_prim_messages->push_back(message);
}
struct Messages {
    std::vector<std::string> list;
    GK_REPORT_HOOK old;
    Messages() : old(GK_SetReportHook(keep_prim_message)) { g_prim_messages = &list; }
    ~Messages()
    {
        GK_SetReportHook(old);
        g_prim_messages = nullptr;
    }
    bool has(const std::string& s) const
    {
        return std::find(list.begin(), list.end(), s) != list.end();
    }
};

// A placement: rotation about (1, 2, 2)/3 by 0.7 rad, uniform scale s and a
// translation.
void placement(GK_XFORM x, double s = 1.5)
{
    const double axis[3] = {1.0 / 3, 2.0 / 3, 2.0 / 3};
    GK_XFORM R, S, T;
    GK_GetRotationXform(axis, nullptr, std::sin(0.7), std::cos(0.7), R);
    GK_GetScaleXform(s, nullptr, S);
    const double d[3] = {3, -1, 2};
    GK_GetTranslationXform(d, T);
    GK_MultiplyXform(R, S, x);
    GK_MultiplyXform(T, x, x);
}

void apply(const GK_XFORM x, const double* p, double* out)
{
    GK_Xform3DPoint(x, p, out);
}

// A closed solid: kv_check passes, every edge with a 3-D curve twinned both
// ways, the signed volume as outer says and its size V.
void expect_solid(KV_SHELL* sh, double V, const char* what)
{
    SCOPED_TRACE(what);
    ASSERT_NE(sh, nullptr);
    EXPECT_EQ(kv_check(sh), 0);
    EXPECT_EQ(naked_edges(sh), 0);
    for (KV_TEDGE* te : shell_edges(sh))
        if (te->twin) {
            EXPECT_EQ(te->twin->twin, te);
        }
    const double vol = enclosed_volume(sh);
    EXPECT_NEAR(std::fabs(vol), V, 1e-9 * V);
    EXPECT_EQ(sh->outer, vol > 0 ? 1 : -1);
}

// ------------------------------------------------------------ the frame

TEST(GkKvPrimFrame, OutPointerThenRecordThenValues)
{
    Messages m;
    EXPECT_EQ(GK_ConvertSphereToKV_SHELL(nullptr, nullptr), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(m.has("ILLEGAL INPUT: !sh_addr"));
    EXPECT_EQ(GK_ConvertTorusToKV_SURFACE(nullptr, nullptr), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(m.has("ILLEGAL INPUT: !srf_addr"));

    KV_SHELL* sentinel = reinterpret_cast<KV_SHELL*>(&m);
    KV_SURFACE* srf_sentinel = reinterpret_cast<KV_SURFACE*>(&m);
    struct Row {
        const char* text;
        int (*call)(KV_SHELL**, KV_SURFACE**);
    };
    const Row rows[] = {
        {"!pSphere", [](KV_SHELL** s, KV_SURFACE**) { return GK_ConvertSphereToKV_SHELL(nullptr, s); }},
        {"!pSphere", [](KV_SHELL**, KV_SURFACE** f) { return GK_ConvertSphereToKV_SURFACE(nullptr, f); }},
        {"!pTorus", [](KV_SHELL**, KV_SURFACE** f) { return GK_ConvertTorusToKV_SURFACE(nullptr, f); }},
        {"!pBlock", [](KV_SHELL** s, KV_SURFACE**) { return GK_ConvertBlockToKV_SHELL(nullptr, s); }},
        {"!pWedge", [](KV_SHELL** s, KV_SURFACE**) { return GK_ConvertWedgeToKV_SHELL(nullptr, s); }},
        {"!pFrustrum", [](KV_SHELL** s, KV_SURFACE**) { return GK_ConvertFrustrumToKV_SHELL(nullptr, s); }},
        {"!pFrustrum", [](KV_SHELL**, KV_SURFACE** f) { return GK_ConvertFrustrumToKV_SURFACE(nullptr, f); }},
        {"!pSlab", [](KV_SHELL** s, KV_SURFACE**) { return GK_ConvertSlabToKV_SHELL(nullptr, s); }},
        {"!pChamfer", [](KV_SHELL** s, KV_SURFACE**) { return GK_ConvertChamferToKV_SHELL(nullptr, s); }},
        {"!pChamfer", [](KV_SHELL**, KV_SURFACE** f) { return GK_ConvertChamferToKV_SURFACE(nullptr, f); }},
        {"!pFillet", [](KV_SHELL** s, KV_SURFACE**) { return GK_ConvertFilletToKV_SHELL(nullptr, s); }},
        {"!pFillet", [](KV_SHELL**, KV_SURFACE** f) { return GK_ConvertFilletToKV_SURFACE(nullptr, f); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        m.list.clear();
        KV_SHELL* sh = sentinel;
        KV_SURFACE* srf = srf_sentinel;
        EXPECT_EQ(r.call(&sh, &srf), GK_ILLEGAL_INPUT);
        EXPECT_TRUE(m.has(std::string("ILLEGAL INPUT: ") + r.text));
        // The out pointer that was used is cleared.
        EXPECT_TRUE(sh == nullptr || srf == nullptr);
    }

    GK_Sphere sp{};
    sp.radius = 0;
    KV_SHELL* sh = sentinel;
    m.list.clear();
    EXPECT_EQ(GK_ConvertSphereToKV_SHELL(&sp, &sh), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(m.has("ILLEGAL INPUT: pSphere->radius <= 0.0"));
    EXPECT_EQ(sh, nullptr);
    for (double h : {0.0, -0.0}) {
        GK_Slab slab{};
        slab.height = h;
        m.list.clear();
        EXPECT_EQ(GK_ConvertSlabToKV_SHELL(&slab, &sh), GK_ILLEGAL_INPUT);
        EXPECT_TRUE(m.has("ILLEGAL INPUT: pSlab->height == 0.0"));
    }
}

// ------------------------------------------------------------ sphere, torus

TEST(GkKvPrimRound, SphereShellAndSurfacesOnTheirAnalyticForms)
{
    GK_Sphere sp{};
    placement(sp.xform);
    sp.radius = 2;
    sp.lon_angle[0] = 0.3;  // the shell ignores the angles
    sp.lon_angle[1] = 1.0;
    const double o[3] = {0, 0, 0};
    double c[3];
    apply(sp.xform, o, c);
    const double R = 2 * 1.5;
    auto on_sphere = [&](const double* X) {
        return std::sqrt((X[0] - c[0]) * (X[0] - c[0]) + (X[1] - c[1]) * (X[1] - c[1]) +
                         (X[2] - c[2]) * (X[2] - c[2])) - R;
    };
    KV_SHELL* sh = nullptr;
    ASSERT_EQ(GK_ConvertSphereToKV_SHELL(&sp, &sh), 0);
    EXPECT_EQ(kv_check(sh), 0);
    EXPECT_EQ(sh->outer, 1);
    EXPECT_EQ(naked_edges(sh), 0);
    for (KV_FACE* f : faces_of(sh)) EXPECT_LT(max_off(f->srf, on_sphere), 1e-9);
    // Whole sphere: the box holds the sphere's.
    for (int k = 0; k < 3; ++k) {
        EXPECT_LE(sh->box->min[k], c[k] - R + 1e-9);
        EXPECT_GE(sh->box->max[k], c[k] + R - 1e-9);
    }
    drop_ob(sh);

    sp.lon_angle[0] = sp.lon_angle[1] = 0;
    KV_SURFACE* srf = nullptr;
    ASSERT_EQ(GK_ConvertSphereToKV_SURFACE(&sp, &srf), 0);
    EXPECT_EQ(srf->stype, 0);
    EXPECT_LT(max_off(srf, on_sphere), 1e-9);
    drop_ob(srf);

    GK_Torus t{};
    placement(t.xform, 1.0);
    t.maj_radius = 3;
    t.min_radius = 1;
    GK_XFORM inv;
    ASSERT_EQ(GK_InvertXform(t.xform, inv), 0);
    ASSERT_EQ(GK_ConvertTorusToKV_SURFACE(&t, &srf), 0);
    EXPECT_EQ(srf->stype, 0);
    EXPECT_LT(max_off(srf,
                      [&](const double* X) {
                          double L[3];
                          GK_Xform3DPoint(inv, X, L);
                          const double rho = std::hypot(L[0], L[1]) - 3;
                          return std::hypot(rho, L[2]) - 1;
                      }),
              1e-9);
    drop_ob(srf);

    // A negative GK code passes through unchanged.
    t.min_radius = -1;
    srf = nullptr;
    Messages m;
    const int rc = GK_ConvertTorusToKV_SURFACE(&t, &srf);
    EXPECT_LT(rc, 0);
    EXPECT_EQ(srf, nullptr);
}

// ------------------------------------------------------------ block, wedge

double tri_volume(const double (*c)[3])
{
    // The trilinear map of the eight corners (bottom 0..3, top 4..7):
    // the integral of its Jacobian by 3-point Gauss in each direction.
    const double g[3] = {-std::sqrt(0.6), 0, std::sqrt(0.6)}, w[3] = {5.0 / 9, 8.0 / 9, 5.0 / 9};
    // Corner (a, b, h) of the unit cube: bottom order (0,0) (1,0) (1,1) (0,1).
    const int ab[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    double vol = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) {
                const double x[3] = {0.5 * (g[i] + 1), 0.5 * (g[j] + 1), 0.5 * (g[k] + 1)};
                double J[3][3] = {};
                for (int n = 0; n < 8; ++n) {
                    const int a = ab[n % 4][0], b = ab[n % 4][1], h = n / 4;
                    const double f[3] = {a ? x[0] : 1 - x[0], b ? x[1] : 1 - x[1], h ? x[2] : 1 - x[2]};
                    const double s[3] = {a ? 1.0 : -1.0, b ? 1.0 : -1.0, h ? 1.0 : -1.0};
                    const double d[3] = {s[0] * f[1] * f[2], f[0] * s[1] * f[2], f[0] * f[1] * s[2]};
                    for (int r = 0; r < 3; ++r)
                        for (int q = 0; q < 3; ++q) J[r][q] += c[n][r] * d[q];
                }
                const double det = J[0][0] * (J[1][1] * J[2][2] - J[1][2] * J[2][1]) -
                                   J[0][1] * (J[1][0] * J[2][2] - J[1][2] * J[2][0]) +
                                   J[0][2] * (J[1][0] * J[2][1] - J[1][1] * J[2][0]);
                vol += w[i] * w[j] * w[k] * det / 8;
            }
    return vol;
}

TEST(GkKvPrimBlock, PrismHexahedronAndCollapsedSideByTheirCorners)
{
    struct Row {
        const char* what;
        double c[8][3];
    };
    const Row rows[] = {
        {"box", {{0, 0, 0}, {2, 0, 0}, {2, 3, 0}, {0, 3, 0}, {0, 0, 4}, {2, 0, 4}, {2, 3, 4}, {0, 3, 4}}},
        {"sheared prism",
         {{0, 0, 0}, {2, 0, 0}, {3, 2, 0}, {0, 3, 0}, {1, 0.5, 2}, {3, 0.5, 2}, {4, 2.5, 2}, {1, 3.5, 2}}},
        // The top is no translate of the bottom: a square frustum and a
        // twisted top whose sides are not planar.
        {"square frustum",
         {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0.5, 0.5, 1}, {1.5, 0.5, 1}, {1.5, 1.5, 1}, {0.5, 1.5, 1}}},
        {"twisted top",
         {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0.3, 0, 2}, {2, 0.4, 2.2}, {1.7, 2, 1.9}, {0, 1.6, 2}}},
        // Corners 1 and 2 coincide at the bottom and at the top: a wedge.
        {"collapsed side",
         {{0, 0, 0}, {2, 0, 0}, {2, 0, 0}, {0, 3, 0}, {0, 0, 1}, {2, 0, 1}, {2, 0, 1}, {0, 3, 1}}},
    };
    for (const Row& r : rows)
        for (int placed = 0; placed < 2; ++placed) {
            SCOPED_TRACE(placed ? "placed" : "identity");
            GK_Block B{};
            std::memcpy(B.corner, r.c, sizeof B.corner);
            const double s = placed ? 1.5 : 1.0;
            if (placed)
                placement(B.xform, s);
            else
                GK_IdentityXform(B.xform);
            KV_SHELL* sh = nullptr;
            ASSERT_EQ(GK_ConvertBlockToKV_SHELL(&B, &sh), 0);
            const double V = std::fabs(tri_volume(r.c)) * s * s * s;
            expect_solid(sh, V, r.what);
            // The box holds every corner, placed.
            double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
            for (const auto& p : r.c) {
                double q[3];
                apply(B.xform, p, q);
                for (int k = 0; k < 3; ++k) lo[k] = std::fmin(lo[k], q[k]), hi[k] = std::fmax(hi[k], q[k]);
            }
            for (int k = 0; k < 3; ++k) {
                EXPECT_LE(sh->box->min[k], lo[k] + 1e-9);
                EXPECT_GE(sh->box->max[k], hi[k] - 1e-9);
            }
            drop_ob(sh);
        }
}

TEST(GkKvPrimBlock, WedgeAndZeroPlacement)
{
    GK_Wedge W{};  // all-zero placement: already in place
    const double c[6][3] = {{0, 0, 0}, {3, 0, 0}, {0, 2, 0}, {0, 0, 5}, {3, 0, 5}, {0, 2, 5}};
    std::memcpy(W.corner, c, sizeof c);
    KV_SHELL* sh = nullptr;
    ASSERT_EQ(GK_ConvertWedgeToKV_SHELL(&W, &sh), 0);
    expect_solid(sh, 3 * 5, "wedge");
    EXPECT_NEAR(sh->box->max[2], 5, 1e-9);
    drop_ob(sh);
}

// ------------------------------------------------------------ frustum

GK_Frustrum frustum(double h, double rx0, double rx1, double ry0, double ry1)
{
    GK_Frustrum F{};
    GK_IdentityXform(F.xform);
    F.height = h;
    F.rx[0] = rx0, F.rx[1] = rx1, F.ry[0] = ry0, F.ry[1] = ry1;
    return F;
}

TEST(GkKvPrimFrustum, StypeVolumeAndOuterByRadii)
{
    struct Row {
        const char* what;
        double h, rx0, rx1, ry0, ry1;
        int stype;
        int outer;
        double V;  // 0: no volume to compare (open)
    };
    const double h = 3;
    const Row rows[] = {
        {"cylinder", h, 2, 2, 2, 2, KV_SRF_CYLINDER, 1, kPi * h * 4},
        {"cone frustum", h, 2, 1, 2, 1, KV_SRF_CONE, 1, kPi * h * (4 + 2 + 1) / 3},
        {"elliptic cylinder", h, 2, 2, 1, 1, KV_SRF_CONE, 1, kPi * h * 2 * 1},
        {"cone to a point", h, 2, 0, 2, 0, KV_SRF_CONE, 1, kPi * h * 4 / 3},
        {"point to cone", h, 0, 2, 0, 2, KV_SRF_CONE, 1, kPi * h * 4 / 3},
        {"elliptic cone", h, 2, 0, 1, 0, KV_SRF_CONE, 1, kPi * h * 2 / 3},
        {"downward", -h, 2, 1, 2, 1, KV_SRF_CONE, 1, kPi * h * (4 + 2 + 1) / 3},
        // A negative radius is a pole without a cap, yet its end is open.
        {"top radius -1", h, 2, -1, 2, -1, KV_SRF_CONE, 0, 0},
        {"radius -2 at both ends", h, -2, -2, -2, -2, KV_SRF_CYLINDER, 0, 0},
    };
    for (const Row& r : rows)
        for (int placed = 0; placed < 2; ++placed) {
            SCOPED_TRACE(r.what);
            GK_Frustrum F = frustum(r.h, r.rx0, r.rx1, r.ry0, r.ry1);
            const double s = placed ? 1.5 : 1.0;
            if (placed) placement(F.xform, s);
            KV_SURFACE* srf = nullptr;
            ASSERT_EQ(GK_ConvertFrustrumToKV_SURFACE(&F, &srf), 0);
            EXPECT_EQ(srf->stype, r.stype);
            drop_ob(srf);
            KV_SHELL* sh = nullptr;
            ASSERT_EQ(GK_ConvertFrustrumToKV_SHELL(&F, &sh), 0);
            EXPECT_EQ(sh->outer, r.outer);
            if (r.V > 0) {
                expect_solid(sh, r.V * s * s * s, r.what);
            } else {
                EXPECT_GT(naked_edges(sh), 0);
            }
            drop_ob(sh);
        }
    Messages m;
    GK_Frustrum bad = frustum(0, 1, 1, 1, 1);
    KV_SURFACE* srf = nullptr;
    EXPECT_EQ(GK_ConvertFrustrumToKV_SURFACE(&bad, &srf), -1);
    EXPECT_TRUE(m.has("GK_ConvertFrustrumToKV_SURFACE: Unable to make valid KV surface"));
    KV_SHELL* sh = nullptr;
    EXPECT_EQ(GK_ConvertFrustrumToKV_SHELL(&bad, &sh), -1);
    EXPECT_EQ(sh, nullptr);
}

TEST(GkKvPrimFrustum, SideOnTheAnalyticCone)
{
    GK_Frustrum F = frustum(4, 3, 1, 3, 1);
    placement(F.xform, 1.0);
    GK_XFORM inv;
    ASSERT_EQ(GK_InvertXform(F.xform, inv), 0);
    KV_SURFACE* srf = nullptr;
    ASSERT_EQ(GK_ConvertFrustrumToKV_SURFACE(&F, &srf), 0);
    EXPECT_LT(max_off(srf,
                      [&](const double* X) {
                          double L[3];
                          GK_Xform3DPoint(inv, X, L);
                          // radius 3 - z/2 at height z, and 0 <= z <= 4
                          const double z = std::clamp(L[2], 0.0, 4.0);
                          return std::hypot(L[0], L[1]) - (3 - z / 2) + (L[2] - z);
                      }),
              1e-9);
    drop_ob(srf);
}

// ------------------------------------------------------------ slab

struct SlabData {
    std::vector<double> pts;  // x, y pairs
    std::vector<unsigned char> arcs;
    GK_Slab rec{};
    SlabData(std::vector<double> p, std::vector<unsigned char> a, double h) : pts(std::move(p)), arcs(std::move(a))
    {
        GK_IdentityXform(rec.xform);
        rec.height = h;
        rec.segment_count = static_cast<int>(arcs.size());
        rec.point_count = static_cast<int>(pts.size() / 2);
        rec.point = reinterpret_cast<double(*)[2]>(pts.data());
        rec.is_arc = arcs.data();
    }
};

// A 4 x 2 rectangle with a half-circle bulge of radius 1 on its right side.
SlabData bulged(double h)
{
    return SlabData({0, 0, 4, 0, 4, 1, 5, 1, 4, 2, 0, 2, 0, 0}, {0, 1, 0, 0}, h);
}

TEST(GkKvPrimSlab, ArcsAndLinesExtrudedEitherWay)
{
    const double A = 8 + kPi / 2;
    for (double h : {5.0, -5.0})
        for (int placed = 0; placed < 2; ++placed) {
            SlabData d = bulged(h);
            const double s = placed ? 1.5 : 1.0;
            if (placed) placement(d.rec.xform, s);
            KV_SHELL* sh = nullptr;
            ASSERT_EQ(GK_ConvertSlabToKV_SHELL(&d.rec, &sh), 0);
            expect_solid(sh, A * 5 * s * s * s, h > 0 ? "up" : "down");
            if (!placed) {
                EXPECT_NEAR(sh->box->min[2], std::fmin(0, h), 1e-9);
                EXPECT_NEAR(sh->box->max[2], std::fmax(0, h), 1e-9);
                EXPECT_NEAR(sh->box->max[0], 5, 1e-9);
            }
            drop_ob(sh);
        }
}

TEST(GkKvPrimSlab, ProfileWalkStaysWithinItsPointsAndMustClose)
{
    struct Row {
        const char* what;
        std::vector<double> pts;
        std::vector<unsigned char> arcs;
    };
    const Row rows[] = {
        // The arc needs three more points than the count holds.
        {"arc past the points", {0, 0, 4, 0, 4, 1}, {0, 1, 0, 0}},
        {"line past the points", {0, 0, 4, 0}, {0, 0, 0}},
        {"open outline", {0, 0, 4, 0, 4, 2, 0, 2}, {0, 0, 0}},
        {"no segments", {0, 0, 4, 0}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        SlabData d(r.pts, r.arcs, 2);
        KV_SHELL* sh = reinterpret_cast<KV_SHELL*>(&d);
        EXPECT_EQ(GK_ConvertSlabToKV_SHELL(&d.rec, &sh), -1);
        EXPECT_EQ(sh, nullptr);
    }
    // The closing point may miss point 0 by the distance tolerance.
    SlabData d({0, 0, 4, 0, 4, 2, 0, 2, 5e-7, 0}, {0, 0, 0, 0}, 2);
    KV_SHELL* sh = nullptr;
    ASSERT_EQ(GK_ConvertSlabToKV_SHELL(&d.rec, &sh), 0);
    expect_solid(sh, 16, "nearly closed");  // closed on point 0 exactly
    drop_ob(sh);
}

// ------------------------------------------------------------ fillets

// The concave fillet of radius r at a corner: the region between the
// corner's two sides and the quarter circle about (corner + r, corner + r)
// in its plane.  Area and the centroid's distance from the corner along
// either side.
const double kFr = 1.0;
const double kFilletArea = kFr * kFr * (1 - kPi / 4);
const double kFilletCentroid =
    (kFr * kFr * kFr / 2 - kPi * kFr * kFr / 4 * (kFr - 4 * kFr / (3 * kPi))) / kFilletArea;

struct FilletData {
    double cv[3 * 4];
    double knot[4];
    GK_Fillet rec{};
};

// Revolved: corner (R, 0, 0), arc from (R + r, 0, 0) to (R, 0, r) about
// (R + r, 0, r) in the xz plane.  Extruded: corner (0, 0, 0), arc from
// (r, 0, 0) to (0, r, 0) about (r, r, 0).
void fillet(FilletData& d, int revolve, double a, double R)
{
    const double w = std::sqrt(0.5);
    const double rev[9] = {R + kFr, 0, 0, R, 0, 0, R, 0, kFr};
    const double ext[9] = {kFr, 0, 0, 0, 0, 0, 0, kFr, 0};
    const double* P = revolve ? rev : ext;
    const double wt[3] = {1, w, 1};
    for (int i = 0; i < 3; ++i) {
        for (int c = 0; c < 3; ++c) d.cv[4 * i + c] = P[3 * i + c] * wt[i];
        d.cv[4 * i + 3] = wt[i];
    }
    d.knot[0] = d.knot[1] = 0;
    d.knot[2] = d.knot[3] = kPi / 2;
    d.rec = GK_Fillet{};
    GK_IdentityXform(d.rec.xform);
    d.rec.a = a;
    d.rec.revolve = revolve;
    d.rec.start_normal[2] = -1;
    d.rec.end_normal[2] = 1;
    d.rec.corner[0] = revolve ? R : 0;
    d.rec.profile.dim = 3;
    d.rec.profile.is_rat = 1;
    d.rec.profile.order = 3;
    d.rec.profile.cv_count = 3;
    d.rec.profile.cv = d.cv;
    d.rec.profile.knot = d.knot;
}

TEST(GkKvPrimFillet, RevolvedQuarterAndFullTurnByPappus)
{
    const double R = 2;
    for (double a : {kPi / 2, 2 * kPi})
        for (int placed = 0; placed < 2; ++placed) {
            FilletData d;
            fillet(d, 1, a, R);
            const double s = placed ? 1.5 : 1.0;
            if (placed) placement(d.rec.xform, s);
            KV_SHELL* sh = nullptr;
            ASSERT_EQ(GK_ConvertFilletToKV_SHELL(&d.rec, &sh), 0);
            const double V = kFilletArea * (R + kFilletCentroid) * a * s * s * s;
            expect_solid(sh, V, a > 4 ? "full turn" : "quarter turn");
            const std::vector<KV_FACE*> faces = faces_of(sh);
            EXPECT_EQ(faces.size(), a > 4 ? 3u : 5u);
            int torus = 0, rev = 0, plane = 0;
            for (KV_FACE* f : faces) {
                torus += f->srf->stype == KV_SRF_TORUS;
                rev += f->srf->stype == KV_SRF_REV;
                plane += f->srf->stype == KV_SRF_PLANE;
            }
            EXPECT_EQ(torus, 1);
            EXPECT_EQ(rev, 2);
            EXPECT_EQ(plane, a > 4 ? 0 : 2);
            drop_ob(sh);
        }
    // The profile surface alone lies on the torus of the arc.
    FilletData d;
    fillet(d, 1, kPi / 2, R);
    KV_SURFACE* srf = nullptr;
    ASSERT_EQ(GK_ConvertFilletToKV_SURFACE(&d.rec, &srf), 0);
    EXPECT_EQ(srf->stype, KV_SRF_TORUS);
    EXPECT_LT(max_off(srf,
                      [&](const double* X) {
                          return std::hypot(std::hypot(X[0], X[1]) - (R + kFr), X[2] - kFr) - kFr;
                      }),
              1e-9);
    drop_ob(srf);
}

TEST(GkKvPrimFillet, ExtrudedSquareAndMitredEnds)
{
    const double a = 3;
    struct Row {
        const char* what;
        double n0[3], n1[3];
    };
    const Row rows[] = {
        {"square ends", {0, 0, -1}, {0, 0, 1}},
        {"mitred ends", {0.3, 0.1, -0.9}, {0.2, -0.1, 0.95}},
    };
    for (const Row& r : rows)
        for (int placed = 0; placed < 2; ++placed) {
            FilletData d;
            fillet(d, 0, a, 0);
            std::memcpy(d.rec.start_normal, r.n0, sizeof r.n0);
            std::memcpy(d.rec.end_normal, r.n1, sizeof r.n1);
            const double s = placed ? 1.5 : 1.0;
            if (placed) placement(d.rec.xform, s);
            KV_SHELL* sh = nullptr;
            ASSERT_EQ(GK_ConvertFilletToKV_SHELL(&d.rec, &sh), 0);
            // Height over (x, y): a - n1.xy/n1z + n0.xy/n0z, integrated.
            const double kx = r.n1[0] / r.n1[2] - r.n0[0] / r.n0[2];
            const double ky = r.n1[1] / r.n1[2] - r.n0[1] / r.n0[2];
            const double V = (kFilletArea * a - (kx + ky) * kFilletArea * kFilletCentroid) * s * s * s;
            expect_solid(sh, V, r.what);
            int cyl = 0;
            for (KV_FACE* f : faces_of(sh)) cyl += f->srf->stype == KV_SRF_CYLINDER;
            EXPECT_EQ(cyl, 1);
            drop_ob(sh);
        }
}

TEST(GkKvPrimFillet, ChamferProfilesAndFailure)
{
    GK_Chamfer C{};
    GK_IdentityXform(C.xform);
    C.a = 2;
    C.start_normal[2] = -1;
    C.end_normal[2] = 1;
    const double p[3][3] = {{0, 0, 0}, {2, 0, 0}, {0, 1, 0}};
    std::memcpy(C.point, p, sizeof p);
    KV_SHELL* sh = nullptr;
    ASSERT_EQ(GK_ConvertChamferToKV_SHELL(&C, &sh), 0);
    expect_solid(sh, 1 * 2, "extruded chamfer");
    int cyl = 0;
    for (KV_FACE* f : faces_of(sh)) cyl += f->srf->stype == KV_SRF_CYLINDER;
    EXPECT_EQ(cyl, 1);  // the flat profile's surface is typed CYLINDER too
    drop_ob(sh);

    // The surface runs from side point 1 to side point 2 either way.
    for (int rev = 0; rev < 2; ++rev) {
        C.revolve = rev;
        if (rev) {
            const double q[3][3] = {{3, 0, 0}, {4, 0, 0}, {3, 0, 1}};
            std::memcpy(C.point, q, sizeof q);
            C.a = kPi;
        }
        KV_SURFACE* srf = nullptr;
        ASSERT_EQ(GK_ConvertChamferToKV_SURFACE(&C, &srf), 0);
        double d[4], P[3];
        kv_domain(srf, d);
        kv_eval2_0(d[0], d[1], srf, P);
        EXPECT_NEAR(P[0], C.point[1][0], 1e-12);
        EXPECT_NEAR(P[1], C.point[1][1], 1e-12);
        kv_eval2_0(d[0], d[3], srf, P);
        EXPECT_NEAR(P[0], C.point[2][0], 1e-12);
        EXPECT_NEAR(P[2], C.point[2][2], 1e-12);
        drop_ob(srf);
        if (rev) {
            ASSERT_EQ(GK_ConvertChamferToKV_SHELL(&C, &sh), 0);
            // A triangle of area 1/2 and centroid 3 + 1/3 from the axis, half a turn.
            expect_solid(sh, 0.5 * (3 + 1.0 / 3) * kPi, "revolved chamfer");
            drop_ob(sh);
        }
    }

    // A profile the sweep cannot take: the warning and -32100.
    Messages m;
    C.revolve = 0;
    C.a = 0;
    sh = nullptr;
    EXPECT_EQ(GK_ConvertChamferToKV_SHELL(&C, &sh), GK_FAILURE);
    EXPECT_EQ(sh, nullptr);
    EXPECT_TRUE(m.has("ConvertFilletOrChamferToKV_SHELL: unable to convert."));
}

// ------------------------------------------------------------ planar caps

// An open cone (apex up) whose base circle or ellipse is one naked edge.
KV_SHELL* open_cone(double rx, double ry, double h)
{
    GK_Frustrum F = frustum(h, rx, 0, ry, 0);
    KV_SURFACE* srf = nullptr;
    if (GK_ConvertFrustrumToKV_SURFACE(&F, &srf) != 0) return nullptr;
    KV_FACE* f = kv_face_from_srf(srf);
    return f ? kv_shell_from_faces(f) : nullptr;
}

KV_TEDGE* first_edge(KV_SHELL* sh)
{
    return sh->face0->ob->te0;
}

TEST(GkKvPrimCap, CirclesEllipsesSquaresAndCollinearSides)
{
    const double h = 2;
    // Circle and ellipse, on faces as built and flipped.
    for (int flip = 0; flip < 2; ++flip)
        for (double ry : {1.5, 0.75}) {
            SCOPED_TRACE(flip ? "flipped" : "as built");
            KV_SHELL* sh = open_cone(1.5, ry, h);
            ASSERT_NE(sh, nullptr);
            if (flip) kv_shell_flip(sh);
            KV_TEDGE* te = first_edge(sh);
            ASSERT_EQ(AddPlanarCapKV_FACE(1, &te), 0);
            ASSERT_NE(te->twin, nullptr);
            EXPECT_EQ(te->twin->twin, te);
            EXPECT_EQ(sh->face0->prev->srf->stype, KV_SRF_PLANE);
            EXPECT_EQ(sh->face0->prev->owner, sh);
            const double vol = enclosed_volume(sh);
            EXPECT_NEAR(vol, (flip ? -1 : 1) * kPi * 1.5 * ry * h / 3, 1e-9);
            sh->outer = flip ? -1 : 1;  // the caller decides
            EXPECT_EQ(kv_check(sh), 0);
            drop_ob(sh);
        }
    // A tilted base: still planar, so the cap's edges get tolerance 0.
    {
        GK_Frustrum F = frustum(h, 1.5, 0, 1.5, 0);
        placement(F.xform);
        KV_SURFACE* srf = nullptr;
        ASSERT_EQ(GK_ConvertFrustrumToKV_SURFACE(&F, &srf), 0);
        KV_SHELL* sh = kv_shell_from_faces(kv_face_from_srf(srf));
        KV_TEDGE* te = first_edge(sh);
        ASSERT_EQ(AddPlanarCapKV_FACE(1, &te), 0);
        EXPECT_EQ(te->twin->e_tol, 0);
        EXPECT_EQ(te->twin->pe_tol, 0);
        EXPECT_NEAR(enclosed_volume(sh), kPi * 1.5 * 1.5 * h / 3 * 1.5 * 1.5 * 1.5, 1e-9);
        drop_ob(sh);
    }
    // The same circle in two half circles: two edges.
    for (int flip = 0; flip < 2; ++flip) {
        KV_SHELL* sh = open_cone(1.5, 1.5, h);
        if (flip) kv_shell_flip(sh);
        KV_TEDGE* te = first_edge(sh);
        double d[2];
        kv_domain(te->edge, d);
        const double t = 0.5 * (d[0] + d[1]);
        double d2[2];
        kv_domain(te->pedge, d2);
        ASSERT_EQ(kv_te_split(te, t, 0.5 * (d2[0] + d2[1]), 0), 0);
        // The edges in the order that, reversed, chains: each ends where the
        // one before starts.
        KV_TEDGE* two[2] = {te->next, te};
        ASSERT_EQ(AddPlanarCapKV_FACE(2, two), 0);
        sh->outer = flip ? -1 : 1;
        EXPECT_EQ(kv_check(sh), 0);
        EXPECT_NEAR(enclosed_volume(sh), (flip ? -1 : 1) * kPi * 1.5 * 1.5 * h / 3, 1e-9);
        drop_ob(sh);
    }
    // A square prism, and one whose first top side is in two collinear
    // edges (the first three ends on one line).
    struct Row {
        const char* what;
        std::vector<std::vector<double>> base;
        double area;
    };
    const Row rows[] = {
        {"square", {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, 4},
        {"collinear", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, 4},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const int n = static_cast<int>(r.base.size());
        std::vector<std::vector<double>> top = r.base;
        for (auto& p : top) p[2] = h;
        std::vector<const double*> b, t;
        for (int i = 0; i < n; ++i) b.push_back(r.base[i].data()), t.push_back(top[i].data());
        KV_SHELL* sh = kv_shell_prism_sides(n, b.data(), t.data());
        ASSERT_NE(sh, nullptr);
        std::vector<KV_FACE*> f = faces_of(sh);
        std::vector<KV_TEDGE*> bottom, upper;
        for (int i = 0; i < n; ++i) {
            bottom.push_back(f[(n - i) % n]->ob->te0);
            upper.push_back(f[i]->ob->te0->next->next);
        }
        ASSERT_EQ(AddPlanarCapKV_FACE(n, upper.data()), 0);
        ASSERT_EQ(AddPlanarCapKV_FACE(n, bottom.data()), 0);
        EXPECT_EQ(naked_edges(sh), 0);
        const double vol = enclosed_volume(sh);
        EXPECT_NEAR(std::fabs(vol), r.area * h, 1e-9);
        sh->outer = vol > 0 ? 1 : -1;
        EXPECT_EQ(kv_check(sh), 0);
        drop_ob(sh);
    }
}

TEST(GkKvPrimCap, RefusalsLeaveTheShellAsItWas)
{
    KV_SHELL* sh = open_cone(1, 1, 1);
    KV_TEDGE* te = first_edge(sh);
    const size_t faces = faces_of(sh).size();
    EXPECT_EQ(AddPlanarCapKV_FACE(0, &te), -1);
    KV_TEDGE* seam = te->next;  // the seam side: twinned
    EXPECT_EQ(AddPlanarCapKV_FACE(1, &seam), -1);
    ASSERT_EQ(AddPlanarCapKV_FACE(1, &te), 0);
    EXPECT_EQ(AddPlanarCapKV_FACE(1, &te), -1);  // now twinned
    EXPECT_EQ(faces_of(sh).size(), faces + 1);
    drop_ob(sh);

    // Two collinear edges span no plane: -5, nothing added.
    const double p0[3] = {0, 0, 0}, p1[3] = {2, 0, 0}, q0[3] = {0, 0, 1}, q1[3] = {2, 0, 1};
    const double* b[2] = {p0, p1};
    const double* t[2] = {q0, q1};
    KV_SHELL* flat = kv_shell_prism_sides(2, b, t);
    if (flat) {
        std::vector<KV_FACE*> f = faces_of(flat);
        KV_TEDGE* two[2] = {f[0]->ob->te0, f[1]->ob->te0};
        EXPECT_EQ(AddPlanarCapKV_FACE(2, two), -5);
        EXPECT_EQ(two[0]->twin, nullptr);
        EXPECT_EQ(faces_of(flat).size(), 2u);
        drop_ob(flat);
    }
}

// A loop that the plane through its first three ends sees turning the
// wrong way: a fillet whose profile swings round the far side of its
// corner.  Each cap is built and fails its face check (-9); the fillet
// keeps its three faces as an open shell and the conversion answers 0.
TEST(GkKvPrimCap, ACapFailingItsFaceCheckLeavesTheShellOpen)
{
    // From (1, 0) down and round the corner's far side to (0, 1): the loop
    // runs clockwise where the ends (1, 0), (0, 1) and the corner turn the
    // other way.
    double cv[15] = {1, 0, 0, 2, -3, 0, -3, -3, 0, -3, 2, 0, 0, 1, 0};
    double knot[6] = {0, 0, 1, 2, 3, 3};
    for (int revolve = 0; revolve < 2; ++revolve) {
        SCOPED_TRACE(revolve ? "revolved" : "extruded");
        GK_Fillet F{};
        GK_IdentityXform(F.xform);
        F.revolve = revolve;
        F.a = revolve ? kPi / 3 : 2.0;
        F.start_normal[2] = -1;
        F.end_normal[2] = 1;
        // Revolved, the profile and its corner move off the axis.
        double moved[15];
        std::memcpy(moved, cv, sizeof cv);
        if (revolve)
            for (int i = 0; i < 5; ++i) moved[3 * i] += 5;
        F.corner[0] = revolve ? 5 : 0;
        F.profile = GK_NURB{3, 0, 3, 5, moved, knot};
        KV_SHELL* sh = nullptr;
        ASSERT_EQ(GK_ConvertFilletToKV_SHELL(&F, &sh), 0);
        ASSERT_NE(sh, nullptr);
        EXPECT_EQ(sh->outer, 0);
        EXPECT_EQ(faces_of(sh).size(), 3u);
        EXPECT_EQ(kv_check(sh), 0);
        // The two ends, three naked edges each; a cap there fails its check
        // and leaves them as they were.
        std::vector<KV_TEDGE*> naked;
        for (KV_TEDGE* te : shell_edges(sh))
            if (!te->twin) naked.push_back(te);
        ASSERT_EQ(naked.size(), 6u);
        // The ring runs face 0, 2, 1 of the join; each face's fourth edge
        // lies on the start (u0) side.
        std::vector<KV_FACE*> f = faces_of(sh);
        auto fourth = [](KV_FACE* face) { return face->ob->te0->prev; };
        KV_TEDGE* start[3] = {fourth(f[0]), fourth(f[2]), fourth(f[1])};
        EXPECT_EQ(AddPlanarCapKV_FACE(3, start), -9);
        for (KV_TEDGE* te : start) EXPECT_EQ(te->twin, nullptr);
        EXPECT_EQ(faces_of(sh).size(), 3u);
        drop_ob(sh);
    }
}

TEST(GkKvPrimCap, JoinMixedClosureLeavesTheShellOpen)
{
    // One surface closed in u (a full turn), two not: no caps, outer 0.
    FilletData d;
    fillet(d, 1, 2 * kPi, 2);
    KV_SURFACE* full = nullptr;
    ASSERT_EQ(GK_ConvertFilletToKV_SURFACE(&d.rec, &full), 0);
    fillet(d, 1, kPi / 2, 2);
    KV_SURFACE* part[2] = {nullptr, nullptr};
    ASSERT_EQ(GK_ConvertFilletToKV_SURFACE(&d.rec, &part[0]), 0);
    ASSERT_EQ(GK_ConvertFilletToKV_SURFACE(&d.rec, &part[1]), 0);
    KV_SURFACE* three[3] = {full, part[0], part[1]};
    KV_SHELL* sh = JoinFilletSurfacesToKV_SHELL(three);
    ASSERT_NE(sh, nullptr);
    EXPECT_EQ(three[0], nullptr);
    EXPECT_EQ(sh->outer, 0);
    EXPECT_EQ(faces_of(sh).size(), 3u);
    drop_ob(sh);
    // A surface closed in v is refused: everything deleted, the array cleared.
    GK_Torus t{};
    GK_IdentityXform(t.xform);
    t.maj_radius = 3;
    t.min_radius = 1;
    KV_SURFACE* torus = nullptr;
    ASSERT_EQ(GK_ConvertTorusToKV_SURFACE(&t, &torus), 0);
    ASSERT_EQ(GK_ConvertFilletToKV_SURFACE(&d.rec, &part[0]), 0);
    ASSERT_EQ(GK_ConvertFilletToKV_SURFACE(&d.rec, &part[1]), 0);
    KV_SURFACE* bad[3] = {part[0], part[1], torus};
    EXPECT_EQ(JoinFilletSurfacesToKV_SHELL(bad), nullptr);
    EXPECT_EQ(bad[0], nullptr);
    EXPECT_EQ(bad[1], nullptr);
    EXPECT_EQ(bad[2], nullptr);
}

}  // namespace

}  // namespace gk_kvprim_test
