// Iso-curves cut to a face: a square face with a round hole on a plane, a
// bicubic patch and a rational cylinder, the pieces' ends against the
// circle computed here and their points against the surface; natural faces
// giving the surface's own iso-curve; columns of full multiplicity copied
// exactly; snapping within 1e-10; touching lines; broken loops.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "kv/construct/face/kv_crv_face_iso.h"
#include "kv/construct/surface/kv_srf_iso.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"
#include "loop_fixtures.h"

namespace crv_face_iso_test {

using namespace kvtest;

namespace {

struct Hole {
    double a, c, r;  // centre (a, c) and radius in the parameter plane
};

std::vector<std::vector<KV_SPLINE*>> circle_loop(const Hole& h, int dir)
{
    // Clockwise (dir -1) for a hole, counter-clockwise for an outer loop.
    return {{quarter(h.a, h.c, h.r, 0, dir), quarter(h.a, h.c, h.r, dir, dir)},
            {quarter(h.a, h.c, h.r, 2 * dir, dir), quarter(h.a, h.c, h.r, 3 * dir, dir)}};
}

KV_FACE* holed_face(KV_SURFACE* srf, const Hole& h)
{
    double d[4];
    kv_domain(srf, d);
    KV_FACE* face = kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, nullptr);
    spline_loop({{seg2(d[0], d[1], d[2], d[1])},
                 {seg2(d[2], d[1], d[2], d[3])},
                 {seg2(d[2], d[3], d[0], d[3])},
                 {seg2(d[0], d[3], d[0], d[1])}},
                0, face);
    spline_loop(circle_loop(h, -1), 1, face);
    return face;
}

std::vector<KV_SPLINE*> members(KV_CURVE* crv)
{
    std::vector<KV_SPLINE*> v;
    KV_SPLINE* bs = crv ? crv->bs0 : nullptr;
    for (int i = 0; bs && i < crv->nbs; ++i, bs = bs->next) v.push_back(bs);
    return v;
}

SrfData bicubic()
{
    SrfData d;
    d.mu = d.mv = 3;
    d.nu = d.nv = 2;
    d.ku = d.kv = {0, 0, 0, 2, 4, 4, 4};
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i)
            d.pts.insert(d.pts.end(), {i * 1.0, j * 1.0, std::sin(i + 2.0 * j) + 0.3 * i * j});
    return d;
}

// The pieces of iso-curve `fixed_u` at t against the hole: their ends on
// the domain and on the circle, their points on the surface.
void check_pieces(KV_FACE* face, const Hole& h, int fixed_u, double t, const char* what)
{
    SCOPED_TRACE(what);
    SCOPED_TRACE(t);
    KV_SURFACE* srf = face->srf;
    double d[4];
    kv_domain(srf, d);
    const double lo = fixed_u ? d[1] : d[0], hi = fixed_u ? d[3] : d[2];
    const double off = t - (fixed_u ? h.a : h.c), mid = fixed_u ? h.c : h.a;
    std::vector<std::array<double, 2>> want;
    if (std::fabs(off) < h.r) {
        const double s = std::sqrt(h.r * h.r - off * off);
        want = {{lo, mid - s}, {mid + s, hi}};
    } else {
        want = {{lo, hi}};
    }
    int status = 7;
    KV_CURVE* crv =
        fixed_u ? kv_crv_uface(t, srf, face->ob, &status) : kv_crv_vface(t, srf, face->ob, &status);
    ASSERT_NE(crv, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(crv->dim, 3);
    std::vector<KV_SPLINE*> got = members(crv);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(crv->form, want.size() > 1 ? -1 : 0);
    for (size_t k = 0; k < got.size(); ++k) {
        double dom[2];
        ASSERT_EQ(kv_domain(got[k], dom), 0);
        EXPECT_NEAR(dom[0], want[k][0], 1e-9);
        EXPECT_NEAR(dom[1], want[k][1], 1e-9);
        EXPECT_EQ(got[k]->m, fixed_u ? srf->mv : srf->mu);
        EXPECT_EQ(got[k]->rat != 0, (fixed_u ? srf->ratv : srf->ratu) != 0);
        for (int i = 0; i <= 50; ++i) {
            const double x = dom[0] + (dom[1] - dom[0]) * i / 50;
            double p[4] = {0, 0, 0, 0};
            kv_eval_crv_pt(x, got[k], p);
            const std::vector<double> q = fixed_u ? srf_point(srf, t, x) : srf_point(srf, x, t);
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], q[c], 1e-9) << x;
        }
    }
    KV_OB* ob = crv;
    kv_delete(&ob);
}

TEST(CrvFaceIso, PiecesEndOnTheHoleAndLieOnTheSurface)
{
    const Hole h{2, 2, 1};
    SrfData cyl = cylinder_data(2, 3);
    const Hole hc{2, 0.5, 0.3};
    struct Case {
        const char* what;
        KV_FACE* face;
        Hole hole;
        std::vector<double> us, vs;
    } cases[] = {
        {"plane",
         holed_face(plane_srf(0, 4, 0, 4), h),
         h,
         {0.5, 1.3, 2, 2.7, 2.999},
         {1.2, 2, 2.9}},
        {"bicubic", holed_face(make_srf(bicubic()), h), h, {0.5, 1.3, 2, 2.7, 3.5}, {1.2, 2, 2.5}},
        {"cylinder", holed_face(make_srf(cyl), hc), hc, {1.5, 1.9, 2.05, 2.25}, {0.3, 0.5, 0.7}},
    };
    for (Case& c : cases) {
        ASSERT_NE(c.face, nullptr);
        for (double u : c.us) check_pieces(c.face, c.hole, 1, u, c.what);
        for (double v : c.vs) check_pieces(c.face, c.hole, 0, v, c.what);
        KV_OB* ob = c.face;
        kv_delete(&ob);
    }
}

TEST(CrvFaceIso, ANaturalFaceGivesTheSurfacesIsoCurve)
{
    KV_SURFACE* srf = make_srf(bicubic());
    KV_FACE* face = natural_face(srf, 0);
    for (double u : {0.7, 2.0, 3.3, 3.9}) {
        int status = 1;
        KV_CURVE* crv = kv_crv_uface(u, srf, face->ob, &status);
        ASSERT_NE(crv, nullptr) << u;
        EXPECT_EQ(status, 0);
        ASSERT_EQ(crv->nbs, 1);
        KV_SPLINE* iso = kv_srf_iso_bs_u(u, srf, nullptr);
        EXPECT_EQ(knots_of(crv->bs0), knots_of(iso)) << u;
        EXPECT_EQ(points_of(crv->bs0), points_of(iso)) << u;
        kv_bs_free(&iso);
        KV_OB* ob = crv;
        kv_delete(&ob);
    }
    KV_OB* ob = face;
    kv_delete(&ob);
}

// u on an interior knot of full multiplicity (or within 1e-10 of it): the
// control points are that column's, bit for bit.
TEST(CrvFaceIso, AFullKnotColumnIsCopiedExactly)
{
    SrfData d;
    d.mu = d.mv = 3;
    d.nu = 4;
    d.nv = 1;
    d.ku = {0, 0, 0, 2, 2, 2, 4, 4, 4};
    d.kv = {0, 0, 0, 4, 4, 4};
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 7; ++i)
            d.pts.insert(d.pts.end(), {i / 1.5 + 0.1 * j, j * 4 / 3.0, std::cos(0.7 * i + j)});
    KV_SURFACE* srf = make_srf(d);
    KV_FACE* face = holed_face(srf, Hole{0.8, 2, 0.5});
    for (double u : {2.0, 2.0 + 4e-11, 2.0 - 4e-11}) {
        int status = 1;
        KV_CURVE* crv = kv_crv_uface(u, srf, face->ob, &status);
        ASSERT_NE(crv, nullptr);
        ASSERT_EQ(crv->nbs, 1);
        const std::vector<double> got = points_of(crv->bs0);
        ASSERT_EQ(got.size(), 12u);
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(std::memcmp(&got[3 * j], &d.pts[3 * (3 + 7 * j)], 3 * sizeof(double)), 0)
                << u << " row " << j;
        KV_OB* ob = crv;
        kv_delete(&ob);
    }
    KV_OB* ob = face;
    kv_delete(&ob);
}

TEST(CrvFaceIso, MissesTouchesAndBrokenLoops)
{
    // A disc-shaped face: the lines tangent to it touch it at one point.
    const Hole disc{2, 2, 1};
    KV_FACE* face = kv_bld_face(nullptr, nullptr, nullptr, plane_srf(0, 4, 0, 4), 0, 0, nullptr);
    spline_loop(circle_loop(disc, 1), 0, face);
    struct Case {
        int fixed_u;
        double t;
        bool some;
    } cases[] = {{1, 1, false}, {1, 3, false},  {0, 1, false},  {0, 3, false}, {1, 0.5, false},
                 {1, 2, true},  {0, 2.5, true}, {1, -1, false}, {0, 5, false}};
    for (const Case& c : cases) {
        int status = 9;
        KV_CURVE* crv = c.fixed_u ? kv_crv_uface(c.t, face->srf, face->ob, &status)
                                  : kv_crv_vface(c.t, face->srf, face->ob, &status);
        EXPECT_EQ(crv != nullptr, c.some) << c.fixed_u << " " << c.t;
        EXPECT_EQ(status, 0) << c.fixed_u << " " << c.t;
        KV_OB* ob = crv;
        kv_delete(&ob);
    }
    KV_OB* ob = face;
    kv_delete(&ob);

    // A hole loop of three quarters: some lines cross it once.
    KV_FACE* broken = kv_bld_face(nullptr, nullptr, nullptr, plane_srf(0, 4, 0, 4), 0, 0, nullptr);
    spline_loop({{seg2(0, 0, 4, 0)}, {seg2(4, 0, 4, 4)}, {seg2(4, 4, 0, 4)}, {seg2(0, 4, 0, 0)}}, 0,
                broken);
    spline_loop({{quarter(2, 2, 1, 0, -1), quarter(2, 2, 1, -1, -1), quarter(2, 2, 1, -2, -1)}}, 1,
                broken);
    int status = 0;
    KV_CURVE* crv = kv_crv_vface(2.5, broken->srf, broken->ob, &status);
    EXPECT_EQ(crv, nullptr);
    EXPECT_NE(status, 0);
    ob = broken;
    kv_delete(&ob);
}

// The face's iso-curve slot: trimmed faces give the cut curves, misses
// nothing.
TEST(CrvFaceIso, TheFacesIsoCurveSlotCutsTrimmedFaces)
{
    KV_FACE* face = holed_face(plane_srf(0, 4, 0, 4), Hole{2, 2, 1});
    KV_OB* u = kv_iso_crv(face, 2, 1);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(static_cast<KV_CURVE*>(u)->nbs, 2);
    KV_OB* v = kv_iso_crv(face, 0.5, 2);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(static_cast<KV_CURVE*>(v)->nbs, 1);
    kv_delete(&u);
    kv_delete(&v);
    KV_OB* ob = face;
    kv_delete(&ob);
}

}  // namespace

}  // namespace crv_face_iso_test
