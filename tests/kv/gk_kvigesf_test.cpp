// IGES trimmed surfaces, bounded surfaces and B-rep faces into trimmed
// faces: hand-written files and the peer's committed fixtures, each face's
// area integrated over its parameter-plane loops (scan lines, Gauss
// points on |Su x Sv|) against the closed forms of the shapes.
#include "bront_test_paths.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "../gk/iges_fixture.h"
#include "gk/error.h"
#include "gk/iges/iges_ent.h"
#include "gk/iges/igesr.h"
#include "kv/construct/bridge/gk_kviges.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/mass/kv_mass_props.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/kv_types.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/object/base/kv_param.h"
#include "kv/construct/curve/kv_bs_trim.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/topology/kv_face_param.h"
#include "kv_srf_util.h"
#include "kv_topo_util.h"

namespace gk_kvigesf_test {

using igestest::Entity;
using igestest::entity_of;

namespace {

const double kPi = 3.14159265358979323846;

struct Got {
    KV_OB* ob;
    int entity;  // DE pointer of the entity's entry, 0 for a loose curve
    int governing;
};

struct Sink {
    std::vector<Got> got;
    ~Sink()
    {
        for (auto& g : got)
            if (g.ob) kv_delete(&g.ob);
    }
    std::vector<KV_FACE*> faces() const
    {
        std::vector<KV_FACE*> v;
        for (auto& g : got)
            if (g.ob->rec == KV_FACE_ID) v.push_back(static_cast<KV_FACE*>(g.ob));
        return v;
    }
    int curves() const
    {
        int n = 0;
        for (auto& g : got) n += g.ob->rec == KV_CURVE_ID || g.ob->rec == KV_SPLINE_ID;
        return n;
    }
};

int collect(GK_IGESR_FILE*, void* value, GK_IGES_DE* gov, GK_IGES_DE* de, int, const float*,
            KV_OB* ob)
{
    static_cast<Sink*>(value)->got.push_back(
        {ob, de ? de->sequence_number : 0, gov ? gov->sequence_number : 0});
    return 0;
}

struct Import {
    explicit Import(const std::vector<Entity>& entities)
        : reader(igestest::make_file({}, igestest::standard_global(), entities))
    {
        begun = reader.begin();
    }
    explicit Import(const std::string& file) : reader(file) { begun = reader.begin(); }
    int convert(int pointer)
    {
        GK_IGES_DE* de = nullptr;
        if (GK_IGESR_GetDE(reader.get(), pointer, &de) != GK_SUCCESS) return -999;
        return GK_ConvertIGESEntityToKV(reader.get(), de, &sink, collect);
    }
    // Every independent entry; the first non-zero answer.
    int convert_all()
    {
        int first = 0;
        for (int i = 0; i < reader->DE_count; ++i) {
            GK_IGES_DE* de = nullptr;
            if (GK_IGESR_GetDE(reader.get(), 2 * i + 1, &de) != GK_SUCCESS) return -999;
            if (GK_IGES_SubordinateSwitch(de) != 0) continue;
            const int rc = GK_ConvertIGESEntityToKV(reader.get(), de, &sink, collect);
            if (rc != 0 && first == 0) first = rc;
        }
        return first;
    }
    igestest::Reader reader;
    int begun;
    Sink sink;
};

std::string peer_file(const char* name)
{
    std::ifstream in(std::string(BRONT_TEST_DATA) + "/iges/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The face's area: its loops sampled densely as polygons in the parameter
// plane; on each of many scan lines v = const the inside intervals (even-odd
// over all loops) are integrated with Gauss points.
double face_area(KV_FACE* f, int rows = 600)
{
    std::vector<kvtest::Loop> loops;
    double vmin = 1e300, vmax = -1e300;
    for (KV_BOUNDARY* b : kvtest::bnds_of(f)) {
        loops.push_back(kvtest::sample_loop(b, 300));
        for (auto& p : loops.back()) {
            vmin = std::min(vmin, p[1]);
            vmax = std::max(vmax, p[1]);
        }
    }
    static const double gx[4] = {-0.8611363115940526, -0.3399810435848563, 0.3399810435848563,
                                 0.8611363115940526};
    static const double gw[4] = {0.3478548451374538, 0.6521451548625461, 0.6521451548625461,
                                 0.3478548451374538};
    const double dv = (vmax - vmin) / rows;
    double area = 0;
    for (int j = 0; j < rows; ++j) {
        const double v = vmin + (j + 0.5) * dv;
        std::vector<double> xs;
        for (auto& L : loops)
            for (size_t i = 0; i < L.size(); ++i) {
                const auto& p = L[i];
                const auto& q = L[(i + 1) % L.size()];
                if ((p[1] > v) != (q[1] > v)) xs.push_back(p[0] + (v - p[1]) * (q[0] - p[0]) / (q[1] - p[1]));
            }
        std::sort(xs.begin(), xs.end());
        for (size_t k = 0; k + 1 < xs.size(); k += 2) {
            const int pieces = 16;
            const double h = (xs[k + 1] - xs[k]) / pieces;
            for (int s = 0; s < pieces; ++s)
                for (int g = 0; g < 4; ++g) {
                    const double u = xs[k] + (s + 0.5 + 0.5 * gx[g]) * h;
                    double P[3], Su[3], Sv[3];
                    kv_eval_srf_d1(u, v, f->srf, P, Su, Sv);
                    const double n[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
                                         Su[0] * Sv[1] - Su[1] * Sv[0]};
                    area += 0.5 * gw[g] * h * dv * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                }
        }
    }
    return area;
}

// A 10 x 10 plane patch (z = 0) parametrised on [0, 1]^2: the length
// parametrisation scales the file's parameter curves by 10.
const char* kSquare128 =
    "128,1,1,1,1,0,0,1,0,0,0.,0.,1.,1.,0.,0.,1.,1.,1.,1.,1.,1.,"
    "0.,0.,0.,10.,0.,0.,0.,10.,0.,10.,10.,0.;";

Entity param_curve(const std::string& text)
{
    Entity e = entity_of(std::stoi(text.substr(0, 3)), text, 0, "00010500");
    return e;
}

}  // namespace

// 144 on a 128: a hole (N1 0), an outer circle (N1 1), a circle whose
// p-curve arrives 3-D with z = 0 (a 126), a BPTR of 0 (model space only) and
// a model-space pointer of 0 (no loop).  Areas against the closed forms.
TEST(IgesTrimmedFace, HolesAndOuterLoops)
{
    const double disc = kPi * 4.0;  // radius 2
    // DE 1 surface, 3 model circle (5, 5) r 2, 5 p-circle (0.5, 0.5) r 0.2.
    const Entity srf = entity_of(128, kSquare128);
    const Entity circle = entity_of(100, "100,0.,5.,5.,7.,5.,7.,5.;");
    const Entity pcircle = param_curve("100,0.,0.5,0.5,0.7,0.5,0.7,0.5;");
    // The same p-circle as a 3-D rational quadratic at z = 0 (four
    // quarter arcs, knots 0 0 0 1 1 2 2 3 3 4 4 4).
    std::string q = "126,8,2,1,1,0,0,0.,0.,0.,1.,1.,2.,2.,3.,3.,4.,4.,4.,";
    const double w = std::sqrt(0.5);
    for (int i = 0; i < 9; ++i) q += i % 2 ? std::to_string(w) + "," : std::string("1.,");
    const double pts[9][2] = {{0.7, 0.5}, {0.7, 0.7}, {0.5, 0.7}, {0.3, 0.7}, {0.3, 0.5},
                              {0.3, 0.3}, {0.5, 0.3}, {0.7, 0.3}, {0.7, 0.5}};
    for (auto& p : pts) q += std::to_string(p[0]) + "," + std::to_string(p[1]) + ",0.,";
    q += "0.,4.,0.,0.,1.;";
    const Entity pcircle3 = param_curve(q);
    struct Row {
        const char* name;
        std::vector<Entity> file;
        int pointer;
        double area;
        int loops;
    };
    const std::vector<Row> rows = {
        {"hole", {srf, circle, pcircle, entity_of(142, "142,1,1,5,3,2;"), entity_of(144, "144,1,0,1,7;")},
         9, 100 - disc, 2},
        {"outer", {srf, circle, pcircle, entity_of(142, "142,1,1,5,3,2;"), entity_of(144, "144,1,1,0,7;")},
         9, disc, 1},
        {"z = 0 p-curve", {srf, circle, pcircle3, entity_of(142, "142,1,1,5,3,2;"), entity_of(144, "144,1,0,1,7;")},
         9, 100 - disc, 2},
        {"BPTR 0", {srf, circle, pcircle, entity_of(142, "142,1,1,0,3,1;"), entity_of(144, "144,1,1,0,7;")},
         9, disc, 1},
        {"CPTR 0", {srf, circle, pcircle, entity_of(142, "142,1,1,5,0,2;"), entity_of(144, "144,1,0,1,7;")},
         9, 100, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Import imp(r.file);
        ASSERT_EQ(imp.begun, GK_SUCCESS);
        EXPECT_EQ(imp.convert(r.pointer), 0);
        auto faces = imp.sink.faces();
        ASSERT_EQ(faces.size(), 1u);
        EXPECT_EQ(imp.sink.curves(), 0);
        EXPECT_EQ(imp.sink.got[0].entity, 1);  // the surface's entry
        EXPECT_EQ(kvtest::bnds_of(faces[0]).size(), static_cast<size_t>(r.loops));
        EXPECT_TRUE(kvtest::face_checks(faces[0]));
        EXPECT_NEAR(face_area(faces[0]), r.area, 1e-3 * r.area);
    }
}

// The 3-D box of a face's outer loop, from dense samples of its p-curves
// on the surface.
void outer_box(KV_FACE* f, double lo[3], double hi[3])
{
    for (int k = 0; k < 3; ++k) lo[k] = 1e300, hi[k] = -1e300;
    for (const auto& uv : kvtest::sample_loop(kvtest::bnds_of(f)[0], 200)) {
        double P[3];
        kv_eval_srf_pt(uv[0], uv[1], f->srf, P);
        for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], P[k]), hi[k] = std::max(hi[k], P[k]);
    }
}

// A 144 on a flat 128 whose domain is [2, 3] x [5, 7] (x = 10 (u - 2),
// y = 2 (v - 5)): the surface is re-parametrised by length and the file's
// parameter curve mapped along, so the square it draws, x 3..7 and y 1..3,
// stays where it is.  The model-space curve of two pieces far apart is no
// loop (it comes back loose): the parameter curve alone trims.
TEST(IgesTrimmedFace, ParameterCurvesFollowTheReparametrisedSurface)
{
    const Entity srf = entity_of(128, "128,1,1,1,1,0,0,1,0,0,2.,2.,3.,3.,5.,5.,7.,7.,1.,1.,1.,1.,"
                                      "0.,0.,0.,10.,0.,0.,0.,4.,0.,10.,4.,0.,2.,3.,5.,7.;");
    const Entity square = param_curve("126,4,1,1,1,0,0,0.,0.,1.,2.,3.,4.,4.,1.,1.,1.,1.,1.,2.3,5.5,0.,2.7,5.5,0.,"
                                      "2.7,6.5,0.,2.3,6.5,0.,2.3,5.5,0.,0.,4.,0.,0.,1.;");
    Import imp({srf, square, entity_of(110, "110,50.,0.,0.,51.,0.,0.;"), entity_of(110, "110,60.,0.,0.,61.,0.,0.;"),
                entity_of(102, "102,2,5,7;"), entity_of(142, "142,1,1,3,9,2;"), entity_of(144, "144,1,1,0,11;")});
    ASSERT_EQ(imp.begun, GK_SUCCESS);
    ASSERT_EQ(imp.convert(13), 0);
    const auto faces = imp.sink.faces();
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(imp.sink.curves(), 1);
    EXPECT_NEAR(face_area(faces[0]), 8, 1e-6);
    double lo[3], hi[3];
    outer_box(faces[0], lo, hi);
    const double want_lo[3] = {3, 1, 0}, want_hi[3] = {7, 3, 0};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(lo[k], want_lo[k], 1e-9) << k;
        EXPECT_NEAR(hi[k], want_hi[k], 1e-9) << k;
    }
}

// A 144 on a rational 128 cylinder (radius 1, z 0..2, closed in u, u a
// quarter turn per knot) whose outer loop starts on the bottom edge: the
// model-space loop is closed, the parameter curve misses its start by
// 1e-4, and is closed as its start lies inside the closed direction.  The
// face: a quarter turn by half the height, area pi / 2.
TEST(IgesTrimmedFace, CylinderLoopStartingOnTheBottomEdge)
{
    const double w = std::sqrt(0.5);
    const double ring[9][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    std::string cyl = "128,8,1,2,1,1,0,0,0,0,0.,0.,0.,1.,1.,2.,2.,3.,3.,4.,4.,4.,0.,0.,1.,1.,";
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 9; ++i) cyl += i % 2 ? std::to_string(w) + "," : std::string("1.,");
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 9; ++i)
            cyl += std::to_string(ring[i][0]) + "," + std::to_string(ring[i][1]) + "," + std::to_string(2 * j) + ".,";
    cyl += "0.,4.,0.,1.;";
    const std::string ws = std::to_string(w);
    const Entity bottom = entity_of(100, "100,0.,0.,0.,0.,1.,-1.,0.;");  // a quarter turn from (0, 1)
    const Entity up = entity_of(110, "110,-1.,0.,0.,-1.,0.,1.;");
    const Entity top = entity_of(126, "126,2,2,0,0,0,0,0.,0.,0.,1.,1.,1.,1.," + ws + ",1.,-1.,0.,1.,-1.,1.,1.,0.,1.,1.,0.,1.,0.,0.,0.;");
    const Entity down = entity_of(110, "110,0.,1.,1.,0.,1.,0.;");
    const Entity pcurve = param_curve("126,4,1,0,0,1,0,0.,0.,1.,2.,3.,4.,4.,1.,1.,1.,1.,1.,1.,0.,0.,2.,0.,0.,2.,0.5,0.,"
                                      "1.,0.5,0.,1.,0.0001,0.,0.,4.,0.,0.,1.;");
    Import imp({entity_of(128, cyl), bottom, up, top, down, entity_of(102, "102,4,3,5,7,9;"), pcurve,
                entity_of(142, "142,1,1,13,11,2;"), entity_of(144, "144,1,1,0,15;")});
    ASSERT_EQ(imp.begun, GK_SUCCESS);
    ASSERT_EQ(imp.convert(17), 0);
    const auto faces = imp.sink.faces();
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(imp.sink.curves(), 0);
    EXPECT_EQ(imp.reader->untrimmed_count, 0);
    EXPECT_NEAR(face_area(faces[0]), kPi / 2, 1e-6);
}

// A closed 2-D curve of straight members through the points.
KV_CURVE* uv_polygon(const std::vector<std::array<double, 2>>& pts)
{
    KV_CURVE* crv = nullptr;
    for (size_t i = 0; i < pts.size(); ++i) {
        const double a[2] = {pts[i][0], pts[i][1]};
        const double b[2] = {pts[(i + 1) % pts.size()][0], pts[(i + 1) % pts.size()][1]};
        KV_SPLINE* bs = kv_bs_line_t(static_cast<double>(i), i + 1.0, a, b, 2);
        if (!crv) {
            crv = kv_crv_from_bs(bs);
        } else {
            kv_crv_add_bs(crv, bs);
        }
    }
    return crv;
}

// Whether a face's boundary runs along a parameter loop, oriented (the face
// on its left) or not: the face is the square 1..9 with the hole 2..4 on
// the plane.
TEST(IgesTrimmedFace, FaceBoundedByItsLoop)
{
    KV_FACE* face = kv_bld_face(nullptr, nullptr, nullptr, kvtest::plane_srf(0, 10, 0, 10), 0, 0, nullptr);
    kvtest::polygon_bnd({1, 1, 9, 1, 9, 9, 1, 9}, 0, face);
    kvtest::polygon_bnd({2, 2, 2, 4, 4, 4, 4, 2}, 1, face);
    const struct {
        const char* name;
        std::vector<std::array<double, 2>> loop;
        int oriented, bounded;
    } rows[] = {
        {"outer loop counter-clockwise", {{1, 1}, {9, 1}, {9, 9}, {1, 9}}, 1, 1},
        {"outer loop clockwise", {{1, 1}, {1, 9}, {9, 9}, {9, 1}}, 1, 0},
        {"outer loop clockwise, any side", {{1, 1}, {1, 9}, {9, 9}, {9, 1}}, 0, 1},
        {"hole clockwise", {{2, 2}, {2, 4}, {4, 4}, {4, 2}}, 1, 1},
        {"hole counter-clockwise: the face outside it", {{2, 2}, {4, 2}, {4, 4}, {2, 4}}, 1, 0},
        {"a loop inside the face", {{5, 5}, {8, 5}, {8, 8}, {5, 8}}, 0, 0},
        {"a loop beyond the face", {{9.5, 0.2}, {9.8, 0.2}, {9.8, 0.6}, {9.5, 0.6}}, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        KV_CURVE* p = uv_polygon(row.loop);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(IsFaceBoundedByLoop(face, p, row.oriented), row.bounded);
        KV_OB* o = p;
        kv_delete(&o);
    }
    EXPECT_EQ(IsFaceBoundedByLoop(face, nullptr, 0), 0);
    EXPECT_EQ(IsFaceBoundedByLoop(nullptr, nullptr, 0), 0);
    KV_OB* o = face;
    kv_delete(&o);
    // Far from the origin: a hole of 0.01 looked at a step of its own size
    // away, not of its place's.
    KV_FACE* far = kv_bld_face(nullptr, nullptr, nullptr, kvtest::plane_srf(1000, 1010, 1000, 1010), 0, 0, nullptr);
    kvtest::polygon_bnd({1000, 1000, 1010, 1000, 1010, 1010, 1000, 1010}, 0, far);
    kvtest::polygon_bnd({1005, 1005, 1005, 1005.01, 1005.01, 1005.01, 1005.01, 1005}, 1, far);
    KV_CURVE* hole = uv_polygon({{1005, 1005}, {1005, 1005.01}, {1005.01, 1005.01}, {1005.01, 1005}});
    EXPECT_EQ(IsFaceBoundedByLoop(far, hole, 1), 1);
    o = hole;
    kv_delete(&o);
    o = far;
    kv_delete(&o);
}

// A 143 whose only boundary (a 141, no orientation given) runs clockwise:
// the square 2..6 x 3..5 of the 10 x 10 patch, trimmed and not reported.
TEST(IgesTrimmedFace, ClockwiseBoundaryOfABoundedSurface)
{
    const Entity srf = entity_of(128, kSquare128);
    const Entity model = entity_of(106, "106,2,5,2.,3.,0.,2.,5.,0.,6.,5.,0.,6.,3.,0.,2.,3.,0.;", 12);
    const Entity param = entity_of(106, "106,1,5,0.,0.2,0.3,0.2,0.5,0.6,0.5,0.6,0.3,0.2,0.3;", 63, "00010500");
    Import imp({srf, model, param, entity_of(141, "141,1,2,1,1,3,1,1,5;"), entity_of(143, "143,1,1,1,7;")});
    ASSERT_EQ(imp.begun, GK_SUCCESS);
    ASSERT_EQ(imp.convert(9), 0);
    const auto faces = imp.sink.faces();
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(imp.sink.curves(), 0);
    EXPECT_EQ(imp.reader->untrimmed_count, 0);
    EXPECT_NEAR(face_area(faces[0]), 8, 1e-6);
}

// Peer fixtures, written by the script in tests/data/iges: every face
// trimmed (no loose curve), face counts, and the total area against the
// closed form of the solid's surface.
TEST(IgesTrimmedFace, PeerFixtures)
{
    const double cone_side = kPi * (4 + 1) * std::sqrt(36.0 + 9.0);
    struct Row {
        const char* file;
        int faces;
        double area;
    };
    const std::vector<Row> rows = {
        {"box_faces.igs", 6, 2200},
        {"box_nurbs.igs", 6, 2200},
        {"box_brep.igs", 6, 2200},
        {"cylinder_tilted.igs", 3, 150 * kPi},
        {"cylinder_tilted_brep.igs", 3, 150 * kPi},
        {"cylinder_nurbs_brep.igs", 3, 150 * kPi},
        {"cone_faces.igs", 3, cone_side + 17 * kPi},
        {"cone_nurbs_faces.igs", 3, cone_side + 17 * kPi},
        {"cone_brep.igs", 3, cone_side + 17 * kPi},
        {"cone_nurbs_brep.igs", 3, cone_side + 17 * kPi},
        {"sphere_faces.igs", 1, 100 * kPi},
        {"sphere_nurbs_faces.igs", 1, 100 * kPi},
        {"sphere_brep.igs", 1, 100 * kPi},
        {"sphere_nurbs_brep.igs", 1, 100 * kPi},
        {"torus_faces.igs", 1, 48 * kPi * kPi},
        {"torus_nurbs_faces.igs", 1, 48 * kPi * kPi},
        {"torus_brep.igs", 1, 48 * kPi * kPi},
        {"torus_nurbs_brep.igs", 1, 48 * kPi * kPi},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        Import imp(peer_file(r.file));
        ASSERT_EQ(imp.begun, GK_SUCCESS);
        EXPECT_EQ(imp.convert_all(), 0);
        auto faces = imp.sink.faces();
        EXPECT_EQ(static_cast<int>(faces.size()), r.faces);
        EXPECT_EQ(imp.sink.curves(), 0);
        double total = 0;
        for (KV_FACE* f : faces) total += face_area(f);
        EXPECT_NEAR(total, r.area, 2e-3 * r.area);
    }
}

namespace {

// A B-rep cylinder face: radius 2 about +z through the origin, z 0 .. 3,
// its loop the bottom circle, the seam, the top circle and the seam back
// (the last two used against their curves); the shell uses the face with
// orientation `agree`.
std::vector<Entity> cylinder_brep(int agree)
{
    const char* sub = "00010001";
    return {entity_of(116, "116,0.,0.,0.;"),                                          // 1
            entity_of(123, "123,0.,0.,1.;"),                                          // 3
            entity_of(192, "192,1,3,2.;"),                                            // 5
            entity_of(100, "100,0.,0.,0.,2.,0.,2.,0.;"),                              // 7
            entity_of(100, "100,3.,0.,0.,2.,0.,2.,0.;"),                              // 9
            entity_of(110, "110,2.,0.,0.,2.,0.,3.;"),                                 // 11
            entity_of(502, "502,2,2.,0.,0.,2.,0.,3.;", 1, sub),                      // 13
            entity_of(504, "504,3,7,13,1,13,1,9,13,2,13,2,11,13,1,13,2;", 1, sub),   // 15
            entity_of(508, "508,4,0,15,1,1,0,0,15,3,1,0,0,15,2,0,0,0,15,3,0,0;", 1, sub),  // 17
            entity_of(510, "510,5,1,1,17;", 1, sub),                                 // 19
            entity_of(514, "514,1,19," + std::to_string(agree) + ";", 1, sub)};       // 21
}

// Over a 21 x 21 grid of the whole surface, the largest deviation from the
// closed form plus the distance outside the band lo <= z <= hi, each point
// first taken into the shape's own frame by `own` (null: as it is).
double band_deviation(KV_SURFACE* srf, double lo, double hi, const std::function<double(const double*)>& dev,
                      const std::function<void(const double*, double*)>& own = nullptr)
{
    double worst = 0;
    for (int i = 0; i <= 20; ++i)
        for (int j = 0; j <= 20; ++j) {
            const double u = *srf->node0->u + (*srf->noden->u - *srf->node0->u) * i / 20;
            const double v = *srf->node0->v + (*srf->noden->v - *srf->node0->v) * j / 20;
            double W[3], P[3];
            kv_eval_srf_pt(u, v, srf, W);
            if (own)
                own(W, P);
            else
                std::copy(W, W + 3, P);
            worst = std::fmax(worst, dev(P) + std::fmax(0.0, lo - P[2]) + std::fmax(0.0, P[2] - hi));
        }
    return worst;
}

std::vector<std::string>* g_messages = nullptr;
void keep_message(int, const char*, int, const char* message)
{
    if (g_messages) g_messages->push_back(message);
}

}  // namespace

// A 510 on a 192 in a 514: the open cylinder surface is cut to the band of
// the loop (area 2 pi r h); a face used against its orientation arrives
// with flipnorm toggled.
TEST(IgesTrimmedFace, BrepCylinderAndReversedFace)
{
    int flip[2] = {-1, -1};
    for (int agree : {1, 0}) {
        SCOPED_TRACE(agree);
        Import imp(cylinder_brep(agree));
        ASSERT_EQ(imp.begun, GK_SUCCESS);
        EXPECT_EQ(imp.convert(21), 0);
        auto faces = imp.sink.faces();
        ASSERT_EQ(faces.size(), 1u);
        EXPECT_EQ(imp.sink.curves(), 0);
        EXPECT_EQ(imp.sink.got[0].entity, 5);
        EXPECT_NEAR(face_area(faces[0]), 12 * kPi, 1e-3 * 12 * kPi);
        // Every surface point on the cylinder, z within [0, 3].
        EXPECT_LT(band_deviation(faces[0]->srf, 0, 3, [](const double* P) { return std::fabs(std::hypot(P[0], P[1]) - 2); }),
                  1e-9);
        flip[agree] = faces[0]->flipnorm;
    }
    EXPECT_EQ(flip[0], !flip[1]);
}

// An unbounded plane (190) trimmed by a circle of radius 2 about (1, 1, 0)
// given in model space only, counter-clockwise and (turned half a turn
// about the line y = 1 by a 124) clockwise: the loop is oriented by the
// plane's normal, and the plane cut to the circle's box widened by half on
// every side, x and y in [-3, 5].
TEST(IgesTrimmedFace, UnboundedPlaneCutToTheLoop)
{
    for (int turned : {0, 1}) {
        SCOPED_TRACE(turned);
        Entity circle = entity_of(100, "100,0.,1.,1.,3.,1.,3.,1.;");
        if (turned) circle.xform = 13;
        Import imp({entity_of(116, "116,0.,0.,0.;"), entity_of(123, "123,0.,0.,1.;"), entity_of(190, "190,1,3;"),
                    circle, entity_of(142, "142,1,5,0,7,1;"), entity_of(144, "144,5,1,0,9;"),
                    entity_of(124, "124,1.,0.,0.,0.,0.,-1.,0.,2.,0.,0.,-1.,0.;")});
        ASSERT_EQ(imp.begun, GK_SUCCESS);
        EXPECT_EQ(imp.convert(11), 0);
        auto faces = imp.sink.faces();
        ASSERT_EQ(faces.size(), 1u);
        EXPECT_EQ(imp.sink.curves(), 0);
        EXPECT_NEAR(face_area(faces[0]), 4 * kPi, 4e-3 * kPi);
        double lo[3], hi[3];
        ASSERT_EQ(kv_get_box(faces[0]->srf, lo, hi), 0);
        EXPECT_NEAR(lo[0], -3, 1e-6);
        EXPECT_NEAR(lo[1], -3, 1e-6);
        EXPECT_NEAR(hi[0], 5, 1e-6);
        EXPECT_NEAR(hi[1], 5, 1e-6);
    }
}

// A clockwise model-space circle as the outer loop of a 144 on a 128
// without a parameter curve: on the flat patch the plane's normal decides
// (the disc, 4 pi); on a patch bulging to z 1 in the middle the circle's
// projection decides (the region inside it, well under a third of the
// patch).
TEST(IgesTrimmedFace, ClockwiseModelLoopOnASplineSurface)
{
    const char* bulge = "128,2,1,2,1,0,0,1,0,0,0.,0.,0.,1.,1.,1.,0.,0.,1.,1.,1.,1.,1.,1.,1.,1.,"
                        "0.,0.,0.,5.,0.,1.,10.,0.,0.,0.,10.,0.,5.,10.,1.,10.,10.,0.;";
    for (const char* srf : {kSquare128, bulge}) {
        SCOPED_TRACE(srf == bulge ? "bulge" : "flat");
        Entity circle = entity_of(100, "100,0.,5.,5.,7.,5.,7.,5.;");
        circle.xform = 9;
        Import imp({entity_of(128, srf), circle, entity_of(142, "142,1,1,0,3,1;"), entity_of(144, "144,1,1,0,5;"),
                    entity_of(124, "124,1.,0.,0.,0.,0.,-1.,0.,10.,0.,0.,-1.,0.;")});
        ASSERT_EQ(imp.begun, GK_SUCCESS);
        EXPECT_EQ(imp.convert(7), 0);
        auto faces = imp.sink.faces();
        ASSERT_EQ(faces.size(), 1u);
        EXPECT_EQ(imp.sink.curves(), 0);
        const double area = face_area(faces[0]);
        if (srf == bulge) {
            EXPECT_GT(area, 4 * kPi);
            EXPECT_LT(area, 30.0);
        } else {
            EXPECT_NEAR(area, 4 * kPi, 4e-3 * kPi);
        }
    }
}

// Delivering alone: a surface is transposed and a shell flipped only when
// the orientation flag is set.
TEST(IgesTrimmedFace, DeliverObjectOrientation)
{
    Import imp({entity_of(128, kSquare128)});
    GK_IGES_DE* de = nullptr;
    ASSERT_EQ(GK_IGESR_GetDE(imp.reader.get(), 1, &de), GK_SUCCESS);
    for (int orientation : {0, 1}) {
        SCOPED_TRACE(orientation);
        KV_SURFACE* srf = kvtest::plane_srf(0, 2, 0, 1);
        ASSERT_NE(srf, nullptr);
        EXPECT_EQ(DeliverIGESObject(imp.reader.get(), &imp.sink, collect, de, de, orientation, nullptr, srf), 0);
        ASSERT_EQ(imp.sink.got.back().ob, srf);
        // (u, v) = (2, 0) lies at x 2 unless transposed, then at y 2... the
        // domain is exchanged with the directions.
        EXPECT_EQ(*srf->noden->u, orientation ? 1.0 : 2.0);
        KV_SHELL* sh = kvtest::plane_pair_shell({-1, -1, 1, -1, 1, 1, -1, 1}, {2, 2, 3, 2, 3, 3, 2, 3});
        ASSERT_NE(sh, nullptr);
        const int flip = sh->face0->flipnorm;
        EXPECT_EQ(DeliverIGESObject(imp.reader.get(), &imp.sink, collect, de, de, orientation, nullptr, sh), 0);
        EXPECT_EQ(sh->face0->flipnorm, orientation ? !flip : flip);
    }
    EXPECT_EQ(DeliverIGESObject(imp.reader.get(), &imp.sink, collect, nullptr, de, 0, nullptr, nullptr),
              GK_ILLEGAL_INPUT);
}

// Loops that trim nothing: a model-space curve of two pieces far apart
// (form -1) reaches the caller as one loose curve (no entity entry,
// governed by the 144); a boundary along the whole domain leaves the face
// as it is and hands out nothing.
TEST(IgesTrimmedFace, LoopsThatTrimNothing)
{
    const Entity srf = entity_of(128, kSquare128);
    {
        Import imp({srf, entity_of(110, "110,1.,1.,0.,2.,1.,0.;"), entity_of(110, "110,6.,6.,0.,7.,6.,0.;"),
                    entity_of(102, "102,2,3,5;"), entity_of(142, "142,1,1,0,7,1;"), entity_of(144, "144,1,1,0,9;")});
        ASSERT_EQ(imp.begun, GK_SUCCESS);
        EXPECT_EQ(imp.convert(11), 0);
        auto faces = imp.sink.faces();
        ASSERT_EQ(faces.size(), 1u);
        EXPECT_NEAR(face_area(faces[0]), 100, 1e-6);
        ASSERT_EQ(imp.sink.curves(), 1);
        for (auto& g : imp.sink.got)
            if (g.ob->rec == KV_CURVE_ID) {
                EXPECT_EQ(g.entity, 0);
                EXPECT_EQ(g.governing, 11);
                EXPECT_EQ(static_cast<KV_CURVE*>(g.ob)->nbs, 2);
            }
    }
    {
        // The square's own border in both spaces.
        Import imp({srf, entity_of(110, "110,0.,0.,0.,10.,0.,0.;"), entity_of(110, "110,10.,0.,0.,10.,10.,0.;"),
                    entity_of(110, "110,10.,10.,0.,0.,10.,0.;"), entity_of(110, "110,0.,10.,0.,0.,0.,0.;"),
                    entity_of(102, "102,4,3,5,7,9;"),
                    param_curve("110,0.,0.,0.,1.,0.,0.;"), param_curve("110,1.,0.,0.,1.,1.,0.;"),
                    param_curve("110,1.,1.,0.,0.,1.,0.;"), param_curve("110,0.,1.,0.,0.,0.,0.;"),
                    param_curve("102,4,13,15,17,19;"),
                    entity_of(142, "142,1,1,21,11,2;"), entity_of(144, "144,1,1,0,23;")});
        ASSERT_EQ(imp.begun, GK_SUCCESS);
        EXPECT_EQ(imp.convert(25), 0);
        auto faces = imp.sink.faces();
        ASSERT_EQ(faces.size(), 1u);
        EXPECT_EQ(imp.sink.curves(), 0);
        EXPECT_EQ(kvtest::bnds_of(faces[0]).size(), 1u);
        EXPECT_NEAR(face_area(faces[0]), 100, 1e-6);
        // The patch is not continued beyond a loop along its domain.
        double lo[3], hi[3];
        ASSERT_EQ(kv_get_box(faces[0]->srf, lo, hi), 0);
        EXPECT_NEAR(lo[0], 0, 1e-9);
        EXPECT_NEAR(lo[1], 0, 1e-9);
        EXPECT_NEAR(hi[0], 10, 1e-9);
        EXPECT_NEAR(hi[1], 10, 1e-9);
    }
}

// The stand-alone 141 and 142 each make the disc of the circle.
TEST(IgesTrimmedFace, StandAloneBoundaryAndCurveOnSurface)
{
    const Entity srf = entity_of(128, kSquare128);
    const Entity circle = entity_of(100, "100,0.,5.,5.,7.,5.,7.,5.;");
    const Entity pcircle = param_curve("100,0.,0.5,0.5,0.7,0.5,0.7,0.5;");
    for (const Entity& standalone : {entity_of(142, "142,1,1,5,3,2;"), entity_of(141, "141,1,2,1,1,3,1,1,5;")}) {
        SCOPED_TRACE(standalone.type);
        Import imp({srf, circle, pcircle, standalone});
        ASSERT_EQ(imp.begun, GK_SUCCESS);
        EXPECT_EQ(imp.convert(7), 0);
        auto faces = imp.sink.faces();
        ASSERT_EQ(faces.size(), 1u);
        EXPECT_EQ(imp.sink.curves(), 0);
        EXPECT_NEAR(face_area(faces[0]), 4 * kPi, 4e-3 * kPi);
    }
    // The entry points refuse other types.
    Import imp({srf, circle});
    GK_IGES_DE* de = nullptr;
    ASSERT_EQ(GK_IGESR_GetDE(imp.reader.get(), 3, &de), GK_SUCCESS);
    EXPECT_EQ(ConvertIGESTrimmedSurfaceToKV_FACE(nullptr, 0, nullptr, de, imp.reader.get(), &imp.sink, collect),
              GK_UNEXPECTED_VALUE);
    EXPECT_EQ(ConvertIGESBoundaryToKV_FACE(nullptr, 0, nullptr, de, imp.reader.get(), &imp.sink, collect),
              GK_UNEXPECTED_VALUE);
    EXPECT_EQ(ConvertIGESCurveOnSurfaceToKV_FACE(nullptr, 0, nullptr, de, imp.reader.get(), &imp.sink, collect),
              GK_UNEXPECTED_VALUE);
    EXPECT_TRUE(imp.sink.got.empty());
}

// The loop adder's argument texts; a curve refused with its face comes back.
TEST(IgesTrimmedFace, AddLoopArguments)
{
    std::vector<std::string> messages;
    g_messages = &messages;
    GK_REPORT_HOOK old = GK_SetReportHook(keep_message);
    Import imp({entity_of(100, "100,0.,5.,5.,7.,5.,7.,5.;"), entity_of(116, "116,1.,2.,3.;")});
    ASSERT_EQ(imp.convert(1), 0);
    ASSERT_EQ(imp.convert(3), 0);
    ASSERT_EQ(imp.sink.got.size(), 2u);
    KV_CURVE* crv = kv_crv_from_bs(static_cast<KV_SPLINE*>(imp.sink.got[0].ob));
    ASSERT_NE(crv, nullptr);
    imp.sink.got[0].ob = crv;
    KV_CURVE* c3 = crv;
    imp.sink.got[0].ob = nullptr;
    KV_CURVE* c2 = nullptr;
    EXPECT_EQ(AddIGESTrimLoopToKV_FACE(nullptr, 128, nullptr, 1, 1, &c3, &c2), GK_ILLEGAL_INPUT);
    KV_OB* point = imp.sink.got[1].ob;
    EXPECT_EQ(AddIGESTrimLoopToKV_FACE(nullptr, 128, &point, 1, 1, &c3, &c2), GK_ILLEGAL_INPUT);
    EXPECT_EQ(c3, crv);  // given back
    KV_OB* none = nullptr;
    EXPECT_EQ(AddIGESTrimLoopToKV_FACE(nullptr, 128, &none, 1, 1, nullptr, nullptr), 0);
    GK_SetReportHook(old);
    g_messages = nullptr;
    KV_OB* o = c3;
    kv_delete(&o);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "ILLEGAL INPUT: !ppFace");
    EXPECT_EQ(messages[1], "ILLEGAL INPUT: !face");
}

// The domain-boundary test: R the domain cut to the first boundary's box,
// tolerances 1e-7 of its extents (1e-6 at least), ten times that for
// curves of degree 2 and above.
TEST(IgesTrimmedFace, DomainLoopTest)
{
    KV_FACE* face = kvtest::natural_face(kvtest::plane_srf(0, 10, 0, 10), 0);
    ASSERT_NE(face, nullptr);
    struct Row {
        const char* name;
        double a[2], b[2];
        int degree;
        int want;
    };
    const std::vector<Row> rows = {
        {"along u = 0", {0, 0}, {0, 10}, 1, 1},
        {"across the middle", {0, 5}, {10, 5}, 1, 0},
        {"diagonal", {0, 0}, {10, 10}, 1, 0},
        {"1.5e-6 inside, line", {1.5e-6, 0}, {1.5e-6, 10}, 1, 0},
        {"1.5e-6 inside, quadratic", {1.5e-6, 0}, {1.5e-6, 10}, 2, 1},
        {"2e-5 inside, quadratic", {2e-5, 0}, {2e-5, 10}, 2, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const int n = r.degree + 1;
        std::vector<double> cv, knot;
        for (int i = 0; i < n; ++i) {
            const double s = static_cast<double>(i) / (n - 1);
            cv.push_back(r.a[0] + s * (r.b[0] - r.a[0]));
            cv.push_back(r.a[1] + s * (r.b[1] - r.a[1]));
            cv.push_back(0);
        }
        std::string text = "126," + std::to_string(n - 1) + "," + std::to_string(r.degree) + ",0,0,1,0,";
        for (int i = 0; i < 2 * n; ++i) text += i < n ? "0.," : "1.,";
        for (int i = 0; i < n; ++i) text += "1.,";
        for (double c : cv) text += std::to_string(c) + ",";
        text += "0.,1.,0.,0.,1.;";
        Import imp({param_curve(text)});
        ASSERT_EQ(imp.convert(1), 0);
        ASSERT_EQ(imp.sink.got.size(), 1u);
        KV_OB* ob = imp.sink.got[0].ob;
        KV_CURVE* crv = ob->rec == KV_CURVE_ID ? static_cast<KV_CURVE*>(ob)
                                                : kv_crv_from_bs(static_cast<KV_SPLINE*>(ob));
        imp.sink.got[0].ob = crv;
        kv_crv_drop_dim(crv, 2);
        EXPECT_EQ(IsSurfaceDomainLoop(face, crv), r.want);
    }
    KV_OB* o = face;
    kv_delete(&o);
}

// 192 and 194 become open surfaces long enough for any face of the file:
// s = |location| + 2 x the file's largest coordinate (100 here); the
// cylinder over +-s along its axis, the cone from its apex to s past its
// location.  Sampled against the closed forms.
TEST(IgesTrimmedFace, AnalyticSurfacesSpanTheFile)
{
    struct Row {
        const char* name;
        std::vector<Entity> file;
        double zmin, zmax;
        std::function<double(const double*)> radius;  // wanted radius at a point
    };
    const std::vector<Row> rows = {
        {"192 at the origin", {entity_of(116, "116,0.,0.,0.;"), entity_of(123, "123,0.,0.,1.;"), entity_of(192, "192,1,3,2.;")},
         -200, 200, [](const double*) { return 2.0; }},
        {"192 at z 50", {entity_of(116, "116,0.,0.,50.;"), entity_of(123, "123,0.,0.,1.;"), entity_of(192, "192,1,3,2.;")},
         50 - 250, 50 + 250, [](const double*) { return 2.0; }},
        {"194 of 45 degrees", {entity_of(116, "116,0.,0.,0.;"), entity_of(123, "123,0.,0.,1.;"), entity_of(194, "194,1,3,2.,45.;")},
         -2, 200, [](const double* P) { return P[2] + 2; }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Import imp(r.file);
        ASSERT_EQ(imp.convert(5), 0);
        ASSERT_EQ(imp.sink.got.size(), 1u);
        ASSERT_EQ(imp.sink.got[0].ob->rec, KV_SURFACE_ID);
        auto* srf = static_cast<KV_SURFACE*>(imp.sink.got[0].ob);
        double zlo = 1e300, zhi = -1e300, worst = 0;
        for (int i = 0; i <= 40; ++i)
            for (int j = 0; j <= 40; ++j) {
                const double u = *srf->node0->u + (*srf->noden->u - *srf->node0->u) * i / 40;
                const double v = *srf->node0->v + (*srf->noden->v - *srf->node0->v) * j / 40;
                double P[3];
                ASSERT_GE(kv_eval_srf_pt(u, v, srf, P), 0);
                zlo = std::fmin(zlo, P[2]);
                zhi = std::fmax(zhi, P[2]);
                worst = std::fmax(worst, std::fabs(std::hypot(P[0], P[1]) - r.radius(P)));
            }
        EXPECT_LT(worst, 1e-9);
        EXPECT_NEAR(zlo, r.zmin, 1e-9);
        EXPECT_NEAR(zhi, r.zmax, 1e-9);
    }
}

// The 144's own transformation (a 124) and a parent's (a 408 instance)
// move the face once.
TEST(IgesTrimmedFace, TransformedOnce)
{
    Entity trimmed = entity_of(144, "144,1,0,1,7;");
    trimmed.xform = 11;
    const std::vector<Entity> file = {entity_of(128, kSquare128), entity_of(100, "100,0.,5.,5.,7.,5.,7.,5.;"),
                                      param_curve("100,0.,0.5,0.5,0.7,0.5,0.7,0.5;"),
                                      entity_of(142, "142,1,1,5,3,2;"), trimmed,
                                      entity_of(124, "124,1.,0.,0.,0.,0.,1.,0.,0.,0.,0.,1.,5.;"),
                                      entity_of(308, "308,0,,1,9;"), entity_of(408, "408,13,100.,0.,0.,1.;")};
    struct Row {
        int pointer;
        double shift[3];
    };
    for (const Row& r : {Row{9, {0, 0, 5}}, Row{15, {100, 0, 5}}}) {
        SCOPED_TRACE(r.pointer);
        Import imp(file);
        ASSERT_EQ(imp.begun, GK_SUCCESS);
        EXPECT_EQ(imp.convert(r.pointer), 0);
        auto faces = imp.sink.faces();
        ASSERT_EQ(faces.size(), 1u);
        EXPECT_EQ(imp.sink.curves(), 0);
        EXPECT_NEAR(face_area(faces[0]), 100 - 4 * kPi, 0.1);
        double lo[3], hi[3];
        ASSERT_EQ(kv_get_box(faces[0]->srf, lo, hi), 0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(lo[i], r.shift[i], 1e-9);
            EXPECT_NEAR(hi[i], r.shift[i] + (i < 2 ? 10 : 0), 1e-9);
        }
        // The hole's 3-D edges moved with it: their points lie in the face's plane.
        for (KV_BOUNDARY* b : kvtest::bnds_of(faces[0]))
            for (KV_TEDGE* te : kvtest::edges_of(b))
                if (te->edge) {
                    double P[3];
                    double d[2];
                    kv_domain(te->edge, d);
                    kv_eval_crv_pt(0.5 * (d[0] + d[1]), te->edge, P);
                    EXPECT_NEAR(P[2], r.shift[2], 1e-9);
                }
    }
}

// A B-rep face on a surface of revolution (the segment (2, 0, 0)-(2, 0, 3)
// turned about z) bounded by the circle at the surface's end z 0, the seam
// and the circle at z 1.5: the band z 0 .. 1.5, area 6 pi.
TEST(IgesTrimmedFace, BrepBandFromTheSurfacesEnd)
{
    const char* sub = "00010001";
    Import imp({entity_of(110, "110,0.,0.,0.,0.,0.,1.;"), entity_of(110, "110,2.,0.,0.,2.,0.,3.;"),
                entity_of(120, "120,1,3,0.,6.283185307179586;"), entity_of(100, "100,0.,0.,0.,2.,0.,2.,0.;"),
                entity_of(100, "100,1.5,0.,0.,2.,0.,2.,0.;"), entity_of(110, "110,2.,0.,0.,2.,0.,1.5;"),
                entity_of(502, "502,2,2.,0.,0.,2.,0.,1.5;", 1, sub),
                entity_of(504, "504,3,7,13,1,13,1,9,13,2,13,2,11,13,1,13,2;", 1, sub),
                entity_of(508, "508,4,0,15,1,1,0,0,15,3,1,0,0,15,2,0,0,0,15,3,0,0;", 1, sub),
                entity_of(510, "510,5,1,1,17;", 1, sub), entity_of(514, "514,1,19,1;", 1, sub)});
    ASSERT_EQ(imp.begun, GK_SUCCESS);
    EXPECT_EQ(imp.convert(21), 0);
    auto faces = imp.sink.faces();
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(imp.sink.curves(), 0);
    EXPECT_NEAR(face_area(faces[0]), 6 * kPi, 6e-3 * kPi);
}

namespace {

// A B-rep shell of two faces about the z axis: the cylinder r 2 over z
// 0 .. 3 (a 192 at the origin) and, on it, the cone widening from r 2 at z
// 3 to r 4 at z 5 (a 194 of 45 degrees located at z 3: the face lies past
// the location, away from the apex).  Edges: the circles at z 0, 3 and 5,
// and a seam on each face.  With `moved` the surfaces and the edge curves
// carry a 124 (a quarter turn about x, then 10 up z); the vertices are
// written where it puts them.
std::vector<Entity> cylinder_cone_brep(bool moved)
{
    const char* sub = "00010001";
    auto placed = [&](Entity e) {
        if (moved) e.xform = 35;
        return e;
    };
    return {entity_of(116, "116,0.,0.,0.;"),                                            // 1
            entity_of(123, "123,0.,0.,1.;"),                                            // 3
            placed(entity_of(192, "192,1,3,2.;")),                                      // 5
            entity_of(116, "116,0.,0.,3.;"),                                            // 7
            placed(entity_of(194, "194,7,3,2.,45.;")),                                  // 9
            placed(entity_of(100, "100,0.,0.,0.,2.,0.,2.,0.;")),                        // 11
            placed(entity_of(100, "100,3.,0.,0.,2.,0.,2.,0.;")),                        // 13
            placed(entity_of(110, "110,2.,0.,0.,2.,0.,3.;")),                           // 15
            placed(entity_of(100, "100,5.,0.,0.,4.,0.,4.,0.;")),                        // 17
            placed(entity_of(110, "110,2.,0.,3.,4.,0.,5.;")),                           // 19
            entity_of(502, moved ? "502,3,2.,0.,10.,2.,-3.,10.,4.,-5.,10.;" : "502,3,2.,0.,0.,2.,0.,3.,4.,0.,5.;", 1,
                      sub),                                                             // 21
            entity_of(504, "504,5,11,21,1,21,1,13,21,2,21,2,15,21,1,21,2,17,21,3,21,3,19,21,2,21,3;", 1,
                      sub),                                                             // 23
            entity_of(508, "508,4,0,23,1,1,0,0,23,3,1,0,0,23,2,0,0,0,23,3,0,0;", 1, sub),  // 25
            entity_of(508, "508,4,0,23,2,1,0,0,23,5,1,0,0,23,4,0,0,0,23,5,0,0;", 1, sub),  // 27
            entity_of(510, "510,5,1,1,25;", 1, sub),                                   // 29
            entity_of(510, "510,9,1,1,27;", 1, sub),                                   // 31
            entity_of(514, "514,2,29,1,31,1;", 1, sub),                                // 33
            entity_of(124, "124,1.,0.,0.,0.,0.,0.,-1.,0.,0.,1.,0.,10.;")};             // 35
}

}  // namespace

// The cylinder and cone faces of a B-rep shell are trimmed: each face's
// area against the closed form (2 pi r h; pi (r1 + r2) times the slant
// 2 sqrt 2) and every point of its surface on the closed form, within the
// face's band.  Surfaces and edges under a 124 are moved once.
TEST(IgesTrimmedFace, BrepCylinderAndConeFaces)
{
    for (bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "moved by a 124" : "in place");
        Import imp(cylinder_cone_brep(moved));
        ASSERT_EQ(imp.begun, GK_SUCCESS);
        EXPECT_EQ(imp.convert(33), 0);
        auto faces = imp.sink.faces();
        ASSERT_EQ(faces.size(), 2u);
        EXPECT_EQ(imp.sink.curves(), 0);
        EXPECT_EQ(imp.sink.got[0].entity, 5);
        EXPECT_EQ(imp.sink.got[1].entity, 9);
        EXPECT_NEAR(face_area(faces[0]), 12 * kPi, 1e-3 * 12 * kPi);
        EXPECT_NEAR(face_area(faces[1]), 12 * std::sqrt(2.0) * kPi, 1e-3 * 12 * std::sqrt(2.0) * kPi);
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(k ? "cone" : "cylinder");
            // Back into the shell's own frame.
            auto own = [&](const double* W, double* P) {
                P[0] = W[0];
                P[1] = moved ? W[2] - 10 : W[1];
                P[2] = moved ? -W[1] : W[2];
            };
            EXPECT_LT(band_deviation(faces[k]->srf, k ? 3 : 0, k ? 5 : 3,
                                     [&](const double* P) { return std::fabs(std::hypot(P[0], P[1]) - (k ? P[2] - 1 : 2)); },
                                     own),
                      1e-9);
        }
    }
}

namespace {

// The import's loop: every independent entry (entity use 0 or 3, not
// subordinate) converted; the first non-zero answer.
int import_entries(Import* imp)
{
    int first = 0;
    for (int i = 0; i < imp->reader->DE_count; ++i) {
        GK_IGES_DE* de = nullptr;
        if (GK_IGESR_GetDE(imp->reader.get(), 2 * i + 1, &de) != GK_SUCCESS) return -999;
        const int use = GK_IGES_EntityUse(de);
        if (GK_IGES_SubordinateSwitch(de) != 0 || (use != 0 && use != 3)) continue;
        const int rc = GK_ConvertIGESEntityToKV(imp->reader.get(), de, &imp->sink, collect);
        if (rc != 0 && first == 0) first = rc;
    }
    return first;
}

// A cap of radius 1 about C in the plane of unit normal N; a half-cap is
// the side of +Y (Y = N x X) of the diameter along the unit X.
struct Cap {
    double C[3], N[3], X[3];
    bool half;
};

double dot3(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Distance of P from the cap's border.
double off_cap(const Cap& k, const double* P)
{
    const double D[3] = {P[0] - k.C[0], P[1] - k.C[1], P[2] - k.C[2]};
    const double Y[3] = {k.N[1] * k.X[2] - k.N[2] * k.X[1], k.N[2] * k.X[0] - k.N[0] * k.X[2],
                         k.N[0] * k.X[1] - k.N[1] * k.X[0]};
    const double h = dot3(D, k.N), x = dot3(D, k.X), y = dot3(D, Y);
    const double ring = std::hypot(std::hypot(x, y) - 1, h);
    if (!k.half) return ring;
    const double arc = y >= 0 ? ring : std::hypot(std::hypot(std::fabs(x) - 1, y), h);
    const double diameter = std::hypot(std::fmax(std::fabs(x) - 1, 0.0), std::hypot(y, h));
    return std::fmin(arc, diameter);
}

// The largest distance from the cap's border of the face's edges: the
// surface points of its p-curves and the points of its 3-D edges, n + 1
// samples each.
double border_deviation(KV_FACE* f, const Cap& k, int n = 2000)
{
    double worst = 0;
    for (KV_BOUNDARY* b : kvtest::bnds_of(f))
        for (KV_TEDGE* te : kvtest::edges_of(b))
            for (KV_OB* c : {static_cast<KV_OB*>(te->pedge), te->edge}) {
                if (!c) continue;
                double d[2];
                kv_domain(c, d);
                for (int i = 0; i <= n; ++i) {
                    const double t = d[0] + (d[1] - d[0]) * i / n;
                    double P[3];
                    if (c == static_cast<KV_OB*>(te->pedge)) {
                        double uv[2];
                        kv_eval1_0(t, c, uv);
                        kv_eval_srf_pt(uv[0], uv[1], f->srf, P);
                    } else {
                        kv_eval_crv_pt(t, c, P);
                    }
                    worst = std::fmax(worst, off_cap(k, P));
                }
            }
    return worst;
}

// A 126 of the circle of radius 1 about (cx, cy) at height z: three arcs
// of 120 degrees (weights 1/2), parameters 0 .. 2 pi, written to `digits`
// significant digits; with `open_ends` the outer knots lie a third of a
// turn beyond the domain.
std::string circle_126(double cx, double cy, double z, bool open_ends = false, int digits = 17)
{
    const double h = std::sqrt(3.0), pts[7][2] = {{1, 0}, {1, h}, {-0.5, h / 2}, {-2, 0}, {-0.5, -h / 2}, {1, -h}, {1, 0}};
    const double third = 2 * kPi / 3;
    std::string t = "126,6,2,1,1,0,1,";
    char num[40];
    auto put = [&](double x) {
        std::snprintf(num, sizeof num, "%.*g,", digits, x);
        t += num;
    };
    for (double k : {0.0, 0.0, 0.0, 1.0, 1.0, 2.0, 2.0, 3.0, 3.0, 3.0}) put(k * third);
    if (open_ends) {
        t = "126,6,2,1,1,0,1,";
        for (double k : {-1.0, 0.0, 0.0, 1.0, 1.0, 2.0, 2.0, 3.0, 3.0, 4.0}) put(k * third);
    }
    for (int i = 0; i < 7; ++i) put(i % 2 ? 0.5 : 1.0);
    for (auto& q : pts) {
        put(cx + q[0]);
        put(cy + q[1]);
        put(z);
    }
    put(0);
    put(2 * kPi);
    return t + "0.,0.,1.;";
}

double cap_area(KV_FACE* f)
{
    double a = 0, e = 0;
    EXPECT_EQ(kv_area_face(f, 0, 1e-12, &a, &e), 0);
    return a;
}

}  // namespace

// Plane faces bounded by a circle of radius 1 about (2, 3, 0), read as the
// import reads a file: a 144 on an unbounded 108 (the circle, or the
// half-disc of an arc and its diameter, in model space only), the same
// turned upright by a 124 (the plane's frame then lies askew), a 108
// bounded by the circle, a 510 on a 190 in a B-rep object.  The area to
// 1e-9 of pi (pi / 2) and every edge, in both spaces, on the border, also
// once the face is re-parametrised by length as the import's tidy step
// does.
TEST(IgesTrimmedFace, PlaneCapsAreExact)
{
    const char* sub = "00010001";
    const char* dep = "00010000";  // physically dependent: read through the entity naming it
    const Entity circle = entity_of(100, "100,0.,2.,3.,3.,3.,3.,3.;", 0, dep);
    const Entity plane = entity_of(108, "108,0.,0.,1.,0.,0,0.,0.,0.,0.;", 0, dep);
    Entity upright = circle;
    upright.xform = 9;
    const Cap flat = {{2, 3, 0}, {0, 0, 1}, {1, 0, 0}, false};
    Cap half = flat;
    half.half = true;
    const Cap stood = {{2, 0, 13}, {0, 1, 0}, {1, 0, 0}, false};
    const Cap far = {{20, 0, 3}, {0, 0, 1}, {1, 0, 0}, false};
    struct Row {
        const char* name;
        std::vector<Entity> file;
        Cap cap;
    };
    const std::vector<Row> rows = {
        {"144 on a 108", {plane, circle, entity_of(142, "142,1,1,0,3,1;", 0, dep), entity_of(144, "144,1,1,0,5;")},
         flat},
        {"144 on a 108, half-disc",
         {plane, entity_of(100, "100,0.,2.,3.,3.,3.,1.,3.;", 0, dep), entity_of(110, "110,1.,3.,0.,3.,3.,0.;", 0, dep),
          entity_of(102, "102,2,3,5;", 0, dep), entity_of(142, "142,1,1,0,7,1;", 0, dep), entity_of(144, "144,1,1,0,9;")},
         half},
        {"144 on an upright 108",
         {entity_of(108, "108,0.,1.,0.,0.,0,0.,0.,0.,0.;", 0, dep), upright, entity_of(142, "142,1,1,0,3,1;", 0, dep),
          entity_of(144, "144,1,1,0,5;"), entity_of(124, "124,1.,0.,0.,0.,0.,0.,-1.,0.,0.,1.,0.,10.;", 0, dep)},
         stood},
        {"bounded 108", {circle, entity_of(108, "108,0.,0.,1.,0.,1,0.,0.,0.,0.;", 1)}, flat},
        // A flat 128 over [-1, 1]^2, (2 + u, 3 + v, 0): the circle in both spaces.
        {"144 on a flat 128",
         {entity_of(128, "128,1,1,1,1,0,0,1,0,0,-1.,-1.,1.,1.,-1.,-1.,1.,1.,1.,1.,1.,1.,"
                         "1.,2.,0.,3.,2.,0.,1.,4.,0.,3.,4.,0.,-1.,1.,-1.,1.;", 0, dep),
          entity_of(142, "142,0,1,5,7,3;", 0, dep), entity_of(126, circle_126(0, 0, 0), 0, "00010500"),
          entity_of(126, circle_126(2, 3, 0), 0, dep), entity_of(144, "144,1,1,0,3;")},
         flat},
        {"510 on a 190",
         {entity_of(116, "116,0.,0.,0.;", 0, dep), entity_of(123, "123,0.,0.,1.;", 0, dep), entity_of(190, "190,1,3;", 0, dep),
          circle, entity_of(502, "502,1,3.,3.,0.;", 1, sub), entity_of(504, "504,1,7,9,1,9,1;", 1, sub),
          entity_of(508, "508,1,0,11,1,1,0;", 1, sub), entity_of(510, "510,5,1,1,13;", 1, sub),
          entity_of(514, "514,1,15,1;", 1, sub), entity_of(186, "186,17,1,0;")},
         flat},
        // The same at (20, 0, 3), the knots beyond the domain, ten digits:
        // the circle pokes out of the patch by 1e-10.
        {"144 on a flat 128 at (20, 0, 3)",
         {entity_of(128, "128,1,1,1,1,0,0,1,0,0,-1.,-1.,1.,1.,-1.,-1.,1.,1.,1.,1.,1.,1.,"
                         "19.,-1.,3.,21.,-1.,3.,19.,1.,3.,21.,1.,3.,-1.,1.,-1.,1.;", 0, dep),
          entity_of(142, "142,0,1,5,7,3;", 0, dep), entity_of(126, circle_126(0, 0, 0, true, 10), 0, "00010500"),
          entity_of(126, circle_126(20, 0, 3, true, 10), 0, dep), entity_of(144, "144,1,1,0,3;")},
         far},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Import imp(r.file);
        ASSERT_EQ(imp.begun, GK_SUCCESS);
        EXPECT_EQ(import_entries(&imp), 0);
        auto faces = imp.sink.faces();
        ASSERT_EQ(faces.size(), 1u);
        EXPECT_EQ(imp.sink.curves(), 0);
        const double want = r.cap.half ? kPi / 2 : kPi;
        for (int tidy : {0, 1}) {
            SCOPED_TRACE(tidy ? "by length" : "as delivered");
            if (tidy) {
                ASSERT_EQ(kv_face_param_by_length(faces[0]), 0);
            }
            EXPECT_NEAR(cap_area(faces[0]), want, 1e-9 * want);
            EXPECT_LT(border_deviation(faces[0], r.cap), 1e-9);
        }
    }
}

// The area routine alone: a cap of radius 1 whose loop is the exact
// rational circle of radius 0.1 in the parameters of a tilted 10 x 10 plane
// patch over [0, 1]^2, as the import leaves a plane's p-curves.  Its loop
// lies on the circle; the area is pi to 1e-9.
TEST(IgesTrimmedFace, AreaOfAnExactCapOnAPlanePatch)
{
    kvtest::SrfData d;
    d.ku = {0, 1};
    d.kv = {0, 1};
    // Corners O, O + A, O + B, O + A + B with A (0, 6, 8), B (10, 0, 0).
    d.pts = {-3, -2, 1, -3, 4, 9, 7, -2, 1, 7, 4, 9};
    KV_FACE* f = kv_bld_face(nullptr, nullptr, nullptr, kvtest::make_srf(d), 0, 0, nullptr);
    ASSERT_NE(f, nullptr);
    const double c[2] = {0.5, 0.5}, n[3] = {0, 0, 1};
    int err = 0;
    KV_SPLINE* bs = kv_bs_circle_cr(c, 0.1, n, 2, &err);
    ASSERT_NE(bs, nullptr);
    KV_TEDGE* te = kv_bld_tedge(nullptr, nullptr, nullptr, nullptr, 0, 0, -1, 1, kv_crv_from_bs(bs), 0, nullptr);
    f->ob = kv_bld_boundary(nullptr, nullptr, f, 0, te);
    ASSERT_NE(f->ob, nullptr);
    // The centre S(0.5, 0.5) = O + A / 2 + B / 2; the normal A x B / 100.
    const Cap cap = {{2, 1, 5}, {0, 0.8, -0.6}, {0, 0.6, 0.8}, false};
    EXPECT_LT(border_deviation(f, cap), 1e-12);
    EXPECT_NEAR(cap_area(f), kPi, 1e-9 * kPi);
    KV_OB* o = f;
    kv_delete(&o);
}


// A hole whose box widened by half would leave a flat 128 (10 x 10): the
// face keeps the patch as its outer edge (100 - pi).
TEST(IgesTrimmedFace, HoleNearTheSideOfAFlatPatch)
{
    const char* dep = "00010000";
    Import imp({entity_of(128, kSquare128, 0, dep), entity_of(126, circle_126(5, 1.2, 0), 0, dep),
                entity_of(142, "142,1,1,0,3,1;", 0, dep), entity_of(144, "144,1,0,1,5;")});
    ASSERT_EQ(imp.begun, GK_SUCCESS);
    EXPECT_EQ(import_entries(&imp), 0);
    auto faces = imp.sink.faces();
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(kvtest::bnds_of(faces[0]).size(), 2u);
    EXPECT_NEAR(cap_area(faces[0]), 100 - kPi, 1e-9 * 100);
}

// The projection onto a flat patch (a 10 x 10 square, tilted, over
// [2, 5] x [1, 3]) of circles about its middle, inside it, touching all four
// sides and leaving it: the image is exact (rational, and the patch
// carries it onto the circle; sampled where it lies on the patch).
TEST(IgesTrimmedFace, ProjectionOnAFlatPatchIsExact)
{
    kvtest::SrfData d;
    d.ku = {2, 5};
    d.kv = {1, 3};
    d.pts = {-3, -2, 1, -3, 4, 9, 7, -2, 1, 7, 4, 9};
    KV_FACE* face = kv_face_from_srf(kvtest::make_srf(d));
    ASSERT_NE(face, nullptr);
    const double C[3] = {2, 1, 5}, N[3] = {0, 0.8, -0.6};
    for (double r : {1.0, 5.0, 6.0}) {
        SCOPED_TRACE(r);
        int err = 0;
        KV_CURVE* crv = kv_crv_from_bs(kv_bs_circle_cr(C, r, N, 3, &err));
        ASSERT_NE(crv, nullptr);
        KV_CURVE* img = ProjectKV_CURVEToSurfaceUV(face, crv);
        ASSERT_NE(img, nullptr);
        EXPECT_EQ(img->dim, 2);
        EXPECT_NE(img->bs0->rat, 0);
        double dc[2], di[2];
        kv_domain(crv, dc);
        kv_domain(img, di);
        double worst = 0;
        int on = 0;
        for (int i = 0; i <= 400; ++i) {
            double P[3], uv[2], Q[3];
            kv_eval_crv_pt(dc[0] + (dc[1] - dc[0]) * i / 400, crv, P);
            kv_eval1_0(di[0] + (di[1] - di[0]) * i / 400, img, uv);
            if (uv[0] < 2 || uv[0] > 5 || uv[1] < 1 || uv[1] > 3) continue;
            ++on;
            kv_eval_srf_pt(uv[0], uv[1], face->srf, Q);
            worst = std::fmax(worst, std::hypot(P[0] - Q[0], P[1] - Q[1], P[2] - Q[2]));
        }
        EXPECT_GT(on, 50);
        EXPECT_LT(worst, 1e-12);
        KV_OB* o = crv;
        kv_delete(&o);
        o = img;
        kv_delete(&o);
    }
    KV_OB* o = face;
    kv_delete(&o);
}

}  // namespace gk_kvigesf_test
