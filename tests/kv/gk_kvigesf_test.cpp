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
#include <iterator>
#include <string>
#include <vector>

#include "../gk/iges_fixture.h"
#include "gk/error.h"
#include "gk/iges/iges_ent.h"
#include "gk/iges/igesr.h"
#include "kv/construct/bridge/gk_kviges.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/kv_types.h"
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

}  // namespace gk_kvigesf_test
