// IGES entities to kernel objects: hand-written files read by the GK reader,
// the objects handed out sampled densely against the closed forms of the
// entities (lines, arcs, a Bezier, planes, cones, revolved and extruded
// patches), and the walk's structures, colours, levels and guards.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../gk/iges_fixture.h"
#include "face_shell_fixtures.h"
#include "gk/error.h"
#include "gk/iges/iges_ent.h"
#include "gk/iges/igesr.h"
#include "kv/construct/bridge/gk_kviges.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/mass/kv_mass_props.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/kv_types.h"
#include "kv/topology/kv_shell_outer.h"

namespace gk_kviges_test {

using igestest::Entity;
using igestest::entity_of;

namespace {

const double kPi = 3.14159265358979323846;

struct Delivered {
    KV_OB* ob;
    int level;
    float rgb[3];
    int governing;  // DE pointer of the governing entry
    int entity;     // DE pointer of the entity's entry, 0 for none
};

struct Sink {
    std::vector<Delivered> got;
    int answer = 0;  // what the user function returns
    ~Sink()
    {
        for (auto& d : got)
            if (d.ob) kv_delete(&d.ob);
    }
};

int collect(GK_IGESR_FILE*, void* value, GK_IGES_DE* gov, GK_IGES_DE* de, int level, const float* rgb,
            KV_OB* ob)
{
    auto* sink = static_cast<Sink*>(value);
    sink->got.push_back({ob, level, {rgb[0], rgb[1], rgb[2]}, gov ? gov->sequence_number : 0,
                         de ? de->sequence_number : 0});
    return sink->answer;
}

// A file of the entities, read; the conversion of the entry at `pointer`.
struct Import {
    explicit Import(const std::vector<Entity>& entities)
        : reader(igestest::make_file({}, igestest::standard_global(), entities))
    {
        begun = reader.begin();
    }
    int convert(int pointer)
    {
        GK_IGES_DE* de = nullptr;
        if (GK_IGESR_GetDE(reader.get(), pointer, &de) != GK_SUCCESS) return -999;
        return GK_ConvertIGESEntityToKV(reader.get(), de, &sink, collect);
    }
    igestest::Reader reader;
    int begun;
    Sink sink;
};

double dist3(const double* a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// Curve domain and points.
void curve_domain(KV_OB* ob, double* t0, double* t1)
{
    if (ob->rec == KV_SPLINE_ID) {
        auto* bs = static_cast<KV_SPLINE*>(ob);
        *t0 = *bs->node0->t;
        *t1 = *bs->noden->t;
    } else {
        auto* crv = static_cast<KV_CURVE*>(ob);
        *t0 = *crv->bs0->node0->t;
        *t1 = *crv->bs0->prev->noden->t;
    }
}

// Largest distance of 401 samples of each member from the closed form
// `dist` (members of a curve that is not connected keep their own
// parameters), and the curve's end points.
template <class DIST> double curve_deviation(KV_OB* ob, DIST dist, double* start, double* end)
{
    // A curve with no members has no end points: NaN fails every comparison.
    for (double* p : {start, end})
        if (p) std::fill(p, p + 3, std::nan(""));
    std::vector<KV_SPLINE*> members;
    if (ob->rec == KV_SPLINE_ID) {
        members.push_back(static_cast<KV_SPLINE*>(ob));
    } else {
        auto* crv = static_cast<KV_CURVE*>(ob);
        KV_SPLINE* bs = crv->bs0;
        for (int i = 0; i < crv->nbs; ++i, bs = bs->next) members.push_back(bs);
    }
    double worst = 0;
    for (size_t k = 0; k < members.size(); ++k) {
        KV_SPLINE* bs = members[k];
        const double t0 = *bs->node0->t, t1 = *bs->noden->t;
        for (int i = 0; i <= 400; ++i) {
            double P[3] = {0, 0, 0};
            EXPECT_GE(kv_eval_crv_pt(t0 + (t1 - t0) * i / 400.0, bs, P), 0);
            worst = std::fmax(worst, dist(P));
            if (k == 0 && i == 0 && start) std::copy(P, P + 3, start);
            if (k + 1 == members.size() && i == 400 && end) std::copy(P, P + 3, end);
        }
    }
    return worst;
}

// Distance of the point from a connected curve: dense samples, then a
// ternary search around the best one.
double distance_to_curve(KV_OB* ob, const double* M)
{
    double t0, t1;
    curve_domain(ob, &t0, &t1);
    auto at = [&](double t) {
        double P[3] = {0, 0, 0};
        kv_eval_crv_pt(t, ob, P);
        return dist3(P, M);
    };
    int best = 0;
    for (int i = 1; i <= 4000; ++i)
        if (at(t0 + (t1 - t0) * i / 4000.0) < at(t0 + (t1 - t0) * best / 4000.0)) best = i;
    double a = t0 + (t1 - t0) * std::max(0, best - 1) / 4000.0;
    double b = t0 + (t1 - t0) * std::min(4000, best + 1) / 4000.0;
    for (int k = 0; k < 200; ++k) {
        const double m1 = a + (b - a) / 3, m2 = b - (b - a) / 3;
        if (at(m1) < at(m2))
            b = m2;
        else
            a = m1;
    }
    return at(0.5 * (a + b));
}

// Largest deviation over a 41 x 41 grid of surface samples; fn(P, u, v).
template <class DIST> double surface_deviation(KV_SURFACE* srf, DIST dist)
{
    const double u0 = *srf->node0->u, u1 = *srf->noden->u, v0 = *srf->node0->v, v1 = *srf->noden->v;
    double worst = 0;
    for (int i = 0; i <= 40; ++i)
        for (int j = 0; j <= 40; ++j) {
            const double u = u0 + (u1 - u0) * i / 40.0, v = v0 + (v1 - v0) * j / 40.0;
            double P[3];
            EXPECT_GE(kv_eval_srf_pt(u, v, srf, P), 0);
            worst = std::fmax(worst, dist(P, u, v));
        }
    return worst;
}

// Distance of P from the segment A B.
double to_segment(const double* P, const double* A, const double* B)
{
    double d[3], w[3], dd = 0, wd = 0;
    for (int i = 0; i < 3; ++i) {
        d[i] = B[i] - A[i];
        w[i] = P[i] - A[i];
        dd += d[i] * d[i];
        wd += w[i] * d[i];
    }
    const double s = std::fmin(1.0, std::fmax(0.0, wd / dd));
    const double Q[3] = {A[0] + s * d[0], A[1] + s * d[1], A[2] + s * d[2]};
    return dist3(P, Q);
}

int curve_dim(KV_OB* ob)
{
    return ob->rec == KV_SPLINE_ID ? static_cast<KV_SPLINE*>(ob)->dim : static_cast<KV_CURVE*>(ob)->dim;
}

}  // namespace

// Lines, arcs and a Bezier against their closed forms, with the entry's
// transformation applied once and the dimension by the entity use flag.
TEST(IgesToKvCurves, ClosedForms)
{
    const Entity shift = entity_of(124, "124,1.,0.,0.,10.,0.,1.,0.,20.,0.,0.,1.,30.;");
    Entity moved_line = entity_of(110, "110,0.,0.,0.,3.,4.,0.;");
    moved_line.xform = 1;
    const double zero[3] = {0, 0, 0}, a34[3] = {3, 4, 0}, m0[3] = {10, 20, 30}, m1[3] = {13, 24, 30};
    struct Row {
        const char* name;
        std::vector<Entity> file;
        int pointer;
        int dim;
        // Deviation of a point from the entity's closed form.
        double (*dist)(const double*);
        double start[3], end[3];
    } rows[] = {
        {"line", {entity_of(110, "110,0.,0.,0.,3.,4.,0.;")}, 1, 3,
         [](const double* P) { const double A[3] = {0, 0, 0}, B[3] = {3, 4, 0}; return to_segment(P, A, B); },
         {0, 0, 0}, {3, 4, 0}},
        {"line moved by its matrix once", {shift, moved_line}, 3, 3,
         [](const double* P) { const double A[3] = {10, 20, 30}, B[3] = {13, 24, 30}; return to_segment(P, A, B); },
         {m0[0], m0[1], m0[2]}, {m1[0], m1[1], m1[2]}},
        // Quarter circle of radius 2 about (1, 1) in z = 2, counter-clockwise.
        {"arc", {entity_of(100, "100,2.,1.,1.,3.,1.,1.,3.;")}, 1, 3,
         [](const double* P) {
             const double r = std::hypot(P[0] - 1, P[1] - 1);
             const bool in_quadrant = P[0] >= 1 - 1e-12 && P[1] >= 1 - 1e-12;
             return std::fabs(r - 2) + std::fabs(P[2] - 2) + (in_quadrant ? 0.0 : 1.0);
         },
         {3, 1, 2}, {1, 3, 2}},
        {"arc of a 2-D parametric entity", {entity_of(100, "100,0.,0.,0.,1.,0.,0.,1.;", 0, "00000500")}, 1, 2,
         [](const double* P) { return std::fabs(std::hypot(P[0], P[1]) - 1) + (P[0] < -1e-12 || P[1] < -1e-12); },
         {1, 0, 0}, {0, 1, 0}},
        // One quadratic Bezier span: (1-t)^2 P0 + 2t(1-t) P1 + t^2 P2.
        {"126 spline", {entity_of(126, "126,2,2,1,0,1,0,0.,0.,0.,1.,1.,1.,1.,1.,1.,"
                                       "0.,0.,0.,1.,2.,0.,2.,0.,0.,0.,1.,0.,0.,1.;")}, 1, 3,
         [](const double* P) {
             // x = 2t on this span, so the closed form at t = x / 2.
             const double t = P[0] / 2;
             const double y = 4 * t * (1 - t);
             return std::fabs(P[1] - y) + std::fabs(P[2]) + (t < -1e-12 || t > 1 + 1e-12);
         },
         {0, 0, 0}, {2, 0, 0}},
    };
    (void)zero;
    (void)a34;
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        Import imp(row.file);
        ASSERT_EQ(imp.begun, GK_SUCCESS);
        ASSERT_EQ(imp.convert(row.pointer), 0);
        ASSERT_EQ(imp.sink.got.size(), 1u);
        KV_OB* ob = imp.sink.got[0].ob;
        ASSERT_TRUE(ob->rec == KV_SPLINE_ID || ob->rec == KV_CURVE_ID);
        EXPECT_EQ(curve_dim(ob), row.dim);
        double S[3], E[3];
        EXPECT_LT(curve_deviation(ob, row.dist, S, E), 1e-9);
        EXPECT_LT(dist3(S, row.start), 1e-9);
        EXPECT_LT(dist3(E, row.end), 1e-9);
    }
}

// A spline that turns a corner at a double knot becomes a curve split
// there; a smooth one stays a spline.
TEST(IgesToKvCurves, KinksSplit)
{
    struct Row {
        const char* params;
        int rec;
        int members;
    } rows[] = {
        {"126,4,2,1,0,1,0,0.,0.,0.,1.,1.,2.,2.,2.,1.,1.,1.,1.,1.,"
         "0.,0.,0.,1.,1.,0.,2.,0.,0.,3.,1.,0.,4.,0.,0.,0.,2.,0.,0.,1.;",
         KV_CURVE_ID, 2},
        {"126,3,2,1,0,1,0,0.,0.,0.,1.,2.,2.,2.,1.,1.,1.,1.,"
         "0.,0.,0.,1.,1.,0.,2.,1.,0.,3.,0.,0.,0.,2.,0.,0.,1.;",
         KV_SPLINE_ID, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.params);
        Import imp({entity_of(126, row.params)});
        ASSERT_EQ(imp.begun, GK_SUCCESS);
        ASSERT_EQ(imp.convert(1), 0);
        ASSERT_EQ(imp.sink.got.size(), 1u);
        KV_OB* ob = imp.sink.got[0].ob;
        EXPECT_EQ(ob->rec, row.rec);
        if (ob->rec == KV_CURVE_ID) {
            EXPECT_EQ(static_cast<KV_CURVE*>(ob)->nbs, row.members);
        }
    }
}

// Composite curves: gaps within the coarse tolerance close at their
// midpoint; wider ones leave every end where it was and the curve marked
// not connected; a closed member marks it too.
TEST(IgesToKvComposite, GapsAndClosedMembers)
{
    struct Row {
        double gap;
        int form;
    } rows[] = {{0.001, 0}, {0.02, -1}, {10.0, -1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.gap);
        char arc[128];
        const double x = 1 + row.gap;
        // Quarter arc from (x, 0) about (x, 1) to (x + 1, 1): tangent to the line.
        std::snprintf(arc, sizeof arc, "100,0.,%.17g,1.,%.17g,0.,%.17g,1.;", x, x, x + 1);
        Import imp({entity_of(110, "110,0.,0.,0.,1.,0.,0.;"), entity_of(100, arc),
                    entity_of(102, "102,2,1,3;")});
        ASSERT_EQ(imp.begun, GK_SUCCESS);
        ASSERT_EQ(imp.convert(5), 0);
        ASSERT_EQ(imp.sink.got.size(), 1u);
        KV_OB* ob = imp.sink.got[0].ob;
        ASSERT_EQ(ob->rec, KV_CURVE_ID);
        auto* crv = static_cast<KV_CURVE*>(ob);
        EXPECT_EQ(crv->form, row.form);
        const double M[3] = {1 + row.gap / 2, 0, 0};
        auto on_path = [&](const double* P) {
            // The line up to the meeting point, then the arc (moved there at its start).
            if (P[1] < 1e-9 && P[0] <= M[0] + 1e-9) return std::fabs(P[1]) + std::fabs(P[2]);
            return std::fabs(std::hypot(P[0] - x, P[1] - 1) - 1) + std::fabs(P[2]);
        };
        double S[3], E[3];
        const double dev = curve_deviation(ob, on_path, S, E);
        const double origin[3] = {0, 0, 0}, arc_end[3] = {x + 1, 1, 0};
        EXPECT_LT(dist3(S, origin), 1e-12);
        EXPECT_LT(dist3(E, arc_end), 1e-9);
        if (row.form == 0) {
            // Only the join's neighbourhood moved.
            EXPECT_LT(dev, 2 * row.gap);
            const double best = distance_to_curve(ob, M);
            EXPECT_LT(best, 1e-3 * row.gap);
        } else {
            EXPECT_LT(dev, 1e-9);
            // The line still ends at (1, 0, 0) and the arc starts at (x, 0, 0).
            KV_SPLINE* first = crv->bs0;
            double E0[3], S1[3];
            kv_eval_crv_pt(*first->noden->t, first, E0);
            kv_eval_crv_pt(*first->next->node0->t, first->next, S1);
            const double line_end[3] = {1, 0, 0}, arc_start[3] = {x, 0, 0};
            EXPECT_LT(dist3(E0, line_end), 1e-12);
            EXPECT_LT(dist3(S1, arc_start), 1e-12);
        }
    }
    // A full circle after the line: not connected, nothing moved.
    Import imp({entity_of(110, "110,0.,0.,0.,1.,0.,0.;"), entity_of(100, "100,0.,2.,0.,3.,0.,3.,0.;"),
                entity_of(102, "102,2,1,3;")});
    ASSERT_EQ(imp.convert(5), 0);
    ASSERT_EQ(imp.sink.got.size(), 1u);
    EXPECT_EQ(static_cast<KV_CURVE*>(imp.sink.got[0].ob)->form, -1);
}

// A structure naming itself, a member of the wrong class, and nesting
// beyond 64 entries fail with -32135 instead of running away.
TEST(IgesToKvComposite, CyclesMembersAndDepth)
{
    {
        Import imp({entity_of(110, "110,0.,0.,0.,1.,0.,0.;"), entity_of(102, "102,2,1,3;")});
        EXPECT_EQ(imp.convert(3), GK_UNEXPECTED_VALUE);
        EXPECT_TRUE(imp.sink.got.empty());
    }
    {
        // 102 -> 102 -> back to the first.
        Import imp({entity_of(102, "102,1,3;"), entity_of(102, "102,1,1;")});
        EXPECT_EQ(imp.convert(1), GK_UNEXPECTED_VALUE);
    }
    {
        Import imp({entity_of(116, "116,1.,2.,3.;"), entity_of(102, "102,1,1;")});
        EXPECT_EQ(imp.convert(3), GK_UNEXPECTED_VALUE);
    }
    {
        // A group naming itself goes on and gives its other member.
        Import imp({entity_of(116, "116,1.,2.,3.;"), entity_of(402, "402,2,3,1;", 7)});
        EXPECT_EQ(imp.convert(3), 0);
        EXPECT_EQ(imp.sink.got.size(), 1u);
    }
    // Chains of composites around one line: 64 entries deep in all is the limit.
    for (int nested : {63, 64}) {
        SCOPED_TRACE(nested);
        std::vector<Entity> file{entity_of(110, "110,0.,0.,0.,1.,0.,0.;")};
        for (int k = 0; k < nested; ++k) file.push_back(entity_of(102, "102,1," + std::to_string(2 * k + 1) + ";"));
        Import imp(file);
        ASSERT_EQ(imp.begun, GK_SUCCESS);
        EXPECT_EQ(imp.convert(2 * nested + 1), nested == 63 ? 0 : GK_UNEXPECTED_VALUE);
    }
}

// Entities that point at a point where a curve belongs.
TEST(IgesToKvComposite, MembersOfTheWrongClass)
{
    const igestest::Entity point = entity_of(116, "116,1.,2.,3.;");
    struct Row {
        const char* name;
        igestest::Entity entity;
        int code;
    } rows[] = {
        {"122 directrix", entity_of(122, "122,1,0.,0.,2.;"), GK_UNEXPECTED_VALUE},
        {"130 base curve", entity_of(130, "130,1,1,0,0,0,1.5,0.,1.5,1.,0.,0.,1.,0.,2.;"), GK_UNEXPECTED_VALUE},
        {"108 boundary", entity_of(108, "108,0.,0.,1.,0.,1,0.,0.,0.;", 1), GK_UNEXPECTED_VALUE},
        {"120 generatrix", entity_of(120, "120,3,1,0.,1.;"), GK_NOT_SUPPORTED},
        {"118 two points", entity_of(118, "118,1,1,0,0;", 1), GK_ILLEGAL_INPUT},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Import imp({point, entity_of(110, "110,0.,0.,0.,0.,0.,1.;"), row.entity});
        ASSERT_EQ(imp.begun, GK_SUCCESS);
        EXPECT_EQ(imp.convert(5), row.code);
        EXPECT_TRUE(imp.sink.got.empty());
    }
}

// Surfaces against closed forms: a bilinear 128 patch, ruled surfaces of two
// lines and of a point and a circle (a cone, its rail 1 at v = 0), a
// tabulated cylinder and revolved segments.
TEST(IgesToKvSurfaces, ClosedForms)
{
    const Entity square = entity_of(128, "128,1,1,1,1,0,0,1,0,0,0.,0.,1.,1.,0.,0.,1.,1.,1.,1.,1.,1.,"
                                         "0.,0.,0.,1.,0.,0.,0.,1.,0.,1.,1.,0.;");
    {
        Import imp({square});
        ASSERT_EQ(imp.convert(1), 0);
        ASSERT_EQ(imp.sink.got.size(), 1u);
        ASSERT_EQ(imp.sink.got[0].ob->rec, KV_SURFACE_ID);
        auto* srf = static_cast<KV_SURFACE*>(imp.sink.got[0].ob);
        EXPECT_EQ(srf->formu, 0);
        EXPECT_EQ(srf->formv, 0);
        EXPECT_LT(surface_deviation(srf, [](const double* P, double, double) {
                      return std::fabs(P[2]) + (P[0] < -1e-12 || P[0] > 1 + 1e-12 || P[1] < -1e-12 ||
                                                P[1] > 1 + 1e-12);
                  }), 1e-12);
    }
    // Cone: apex (0, 0, 3) over the unit circle in z = 0, rail order both ways.
    for (int point_first : {1, 0}) {
        SCOPED_TRACE(point_first);
        const Entity apex = entity_of(116, "116,0.,0.,3.;");
        const Entity circle = entity_of(100, "100,0.,0.,0.,1.,0.,1.,0.;");
        Import imp({point_first ? apex : circle, point_first ? circle : apex, entity_of(118, "118,1,3,0,0;", 1)});
        ASSERT_EQ(imp.convert(5), 0);
        ASSERT_EQ(imp.sink.got.size(), 1u);
        ASSERT_EQ(imp.sink.got[0].ob->rec, KV_SURFACE_ID);
        auto* srf = static_cast<KV_SURFACE*>(imp.sink.got[0].ob);
        const double v_apex = point_first ? *srf->node0->v : *srf->noden->v;
        EXPECT_LT(surface_deviation(srf, [&](const double* P, double, double v) {
                      const double cone = std::fabs(std::hypot(P[0], P[1]) - (3 - P[2]) / 3);
                      const double apex_dev = v == v_apex ? std::hypot(P[0], P[1]) + std::fabs(P[2] - 3) : 0;
                      return cone + apex_dev + (P[2] < -1e-12 || P[2] > 3 + 1e-12);
                  }), 1e-9);
    }
    {
        // Two lines, the second reversed by the direction flag: a twisted
        // strip would leave the plane z = 0 only if both ran the same way;
        // here rail 2 runs (1, 1) -> (0, 1) and the flag turns it back.
        Import imp({entity_of(110, "110,0.,0.,0.,1.,0.,0.;"), entity_of(110, "110,1.,1.,0.,0.,1.,0.;"),
                    entity_of(118, "118,1,3,1,0;", 1)});
        ASSERT_EQ(imp.convert(5), 0);
        ASSERT_EQ(imp.sink.got.size(), 1u);
        auto* srf = static_cast<KV_SURFACE*>(imp.sink.got[0].ob);
        EXPECT_LT(surface_deviation(srf, [](const double* P, double u, double v) {
                      // (1 - v) (u, 0) + v (u, 1) on [0, 1]^2.
                      return std::fabs(P[0] - u) + std::fabs(P[1] - v) + std::fabs(P[2]);
                  }), 1e-9);
    }
    {
        // Tabulated cylinder: the segment (0,0,0)-(1,0,0) along (0, 0, 2).
        Import imp({entity_of(110, "110,0.,0.,0.,1.,0.,0.;"), entity_of(122, "122,1,0.,0.,2.;")});
        ASSERT_EQ(imp.convert(3), 0);
        ASSERT_EQ(imp.sink.got.size(), 1u);
        auto* srf = static_cast<KV_SURFACE*>(imp.sink.got[0].ob);
        double zmax = 0;
        EXPECT_LT(surface_deviation(srf, [&](const double* P, double, double) {
                      zmax = std::fmax(zmax, P[2]);
                      return std::fabs(P[1]) + (P[0] < -1e-12 || P[0] > 1 + 1e-12 || P[2] < -1e-12);
                  }), 1e-12);
        EXPECT_NEAR(zmax, 2.0, 1e-12);
    }
}

// Surfaces of revolution of the segment (1,0,0)-(2,0,0): the axis runs from
// its start to its end, the turn right-handed from SA; only a turn within
// the angle tolerance of 2 pi is made full.
TEST(IgesToKvSurfaces, RevolutionAngles)
{
    struct Row {
        const char* axis;  // start and end
        double sa, ta;
        double from, to;  // polar angles about +z covered
        double v0, v1;
        double at_sa;  // polar angle of the v = SA edge
    } rows[] = {
        {"0.,0.,1.,0.,0.,0.", 3 * kPi / 2, 2 * kPi, 0, kPi / 2, 3 * kPi / 2, 2 * kPi, kPi / 2},
        {"0.,0.,0.,0.,0.,1.", 0, kPi / 2, 0, kPi / 2, 0, kPi / 2, 0},
        {"0.,0.,0.,0.,0.,1.", 0, 6.0, 0, 6.0, 0, 6.0, 0},
        {"0.,0.,0.,0.,0.,1.", 0, 2 * kPi, 0, 2 * kPi, 0, 2 * kPi, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.ta);
        char rev[160];
        std::snprintf(rev, sizeof rev, "120,1,3,%.17g,%.17g;", row.sa, row.ta);
        Import imp({entity_of(110, std::string("110,") + row.axis + ";"),
                    entity_of(110, "110,1.,0.,0.,2.,0.,0.;"), entity_of(120, rev)});
        ASSERT_EQ(imp.begun, GK_SUCCESS);
        ASSERT_EQ(imp.convert(5), 0);
        ASSERT_EQ(imp.sink.got.size(), 1u);
        ASSERT_EQ(imp.sink.got[0].ob->rec, KV_SURFACE_ID);
        auto* srf = static_cast<KV_SURFACE*>(imp.sink.got[0].ob);
        EXPECT_NEAR(*srf->node0->v, row.v0, 1e-12);
        EXPECT_NEAR(*srf->noden->v, row.v1, 1e-12);
        const bool full = row.to - row.from > 2 * kPi - 1e-9;
        double lo = 10, hi = -10;
        EXPECT_LT(surface_deviation(srf, [&](const double* P, double, double) {
                      double a = std::atan2(P[1], P[0]);
                      if (a < -1e-9) a += 2 * kPi;
                      if (!full) {
                          lo = std::fmin(lo, a);
                          hi = std::fmax(hi, a);
                      }
                      const double r = std::hypot(P[0], P[1]);
                      return std::fabs(P[2]) + (r < 1 - 1e-9 || r > 2 + 1e-9) +
                             (!full && (a < row.from - 1e-9 || a > row.to + 1e-9));
                  }), 1e-9);
        // Angle SA lies on the generatrix, whole turns too.
        for (int i = 0; i <= 10; ++i) {
            const double u = *srf->node0->u + (*srf->noden->u - *srf->node0->u) * i / 10.0;
            double P[3];
            kv_eval_srf_pt(u, row.v0, srf, P);
            const double a = std::atan2(P[1], P[0]);
            EXPECT_NEAR(std::remainder(a - row.at_sa, 2 * kPi), 0.0, 1e-9);
        }
        if (!full) {
            EXPECT_NEAR(lo, row.from, 1e-9);
            EXPECT_NEAR(hi, row.to, 1e-9);
        }
    }
}

// Offset curves: the uniform offset lies at the distance; other kinds are
// not converted.
TEST(IgesToKvCurves, OffsetCurve)
{
    Import imp({entity_of(110, "110,0.,0.,0.,2.,0.,0.;"),
                entity_of(130, "130,1,1,0,0,0,1.5,0.,1.5,1.,0.,0.,1.,0.,2.;")});
    ASSERT_EQ(imp.convert(3), 0);
    ASSERT_EQ(imp.sink.got.size(), 1u);
    EXPECT_LT(curve_deviation(imp.sink.got[0].ob,
                              [](const double* P) {
                                  return std::fabs(std::fabs(P[1]) - 1.5) + std::fabs(P[2]) +
                                         (P[0] < -1e-9 || P[0] > 2 + 1e-9);
                              },
                              nullptr, nullptr),
              1e-9);
    Import other({entity_of(110, "110,0.,0.,0.,2.,0.,0.;"),
                  entity_of(130, "130,1,2,0,0,1,1.5,0.,1.5,1.,0.,0.,1.,0.,2.;")});
    EXPECT_EQ(other.convert(3), GK_NOT_SUPPORTED);
}

// The walk: argument checks, skipped types, levels and colours by the
// governing entry, structures with their transformations and stops.
TEST(IgesToKvWalk, ArgumentsAndSkippedTypes)
{
    Import imp({entity_of(116, "116,1.,2.,3.;"), entity_of(124, "124,1.,0.,0.,1.,0.,1.,0.,0.,0.,0.,1.,0.;"),
                entity_of(140, "140,0.,0.,1.,2.5,1;")});
    GK_IGES_DE* de = nullptr;
    ASSERT_EQ(GK_IGESR_GetDE(imp.reader.get(), 1, &de), GK_SUCCESS);
    EXPECT_EQ(GK_ConvertIGESEntityToKV(nullptr, de, &imp.sink, collect), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_ConvertIGESEntityToKV(imp.reader.get(), nullptr, &imp.sink, collect), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_ConvertIGESEntityToKV(imp.reader.get(), de, &imp.sink, nullptr), GK_ILLEGAL_INPUT);
    const int count = imp.reader->DE_count;
    imp.reader->DE_count = 0;
    EXPECT_EQ(GK_ConvertIGESEntityToKV(imp.reader.get(), de, &imp.sink, collect), GK_ILLEGAL_INPUT);
    imp.reader->DE_count = count;
    EXPECT_TRUE(imp.sink.got.empty());
    EXPECT_EQ(imp.convert(3), 0);  // 124: skipped without a call
    EXPECT_TRUE(imp.sink.got.empty());
    EXPECT_EQ(imp.convert(5), GK_NOT_SUPPORTED);  // 140
    EXPECT_EQ(imp.convert(1), 0);
    ASSERT_EQ(imp.sink.got.size(), 1u);
    ASSERT_EQ(imp.sink.got[0].ob->rec, KV_POINT_ID);
    const double* P = static_cast<KV_POINT*>(imp.sink.got[0].ob)->array;
    EXPECT_EQ(P[0], 1.0);
    EXPECT_EQ(P[1], 2.0);
    EXPECT_EQ(P[2], 3.0);
}

TEST(IgesToKvWalk, LevelsAndColours)
{
    struct Row {
        int color;
        float rgb[3];
    } rows[] = {{0, {0.75f, 0.75f, 0.75f}}, {2, {1, 0, 0}}, {7, {0, 1, 1}}, {-5, {1.0f, 0.5f, 0.0f}},
                {-3, {0.75f, 0.75f, 0.75f}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.color);
        Entity pt = entity_of(116, "116,1.,2.,3.;");
        pt.color = row.color;
        pt.level = 9;
        Import imp({pt, entity_of(116, "116,0.,0.,0.;"), entity_of(314, "314,100.,50.,0.,3Hred;")});
        ASSERT_EQ(imp.convert(1), 0);
        ASSERT_EQ(imp.sink.got.size(), 1u);
        EXPECT_EQ(imp.sink.got[0].level, 9);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(imp.sink.got[0].rgb[i], row.rgb[i], 1e-6);
    }
    // A group with hierarchy 0 governs its members; with hierarchy 1 each
    // member governs itself.
    for (const char* status : {"00000000", "00000100"}) {
        SCOPED_TRACE(status);
        Entity a = entity_of(116, "116,1.,2.,3.;");
        a.level = 4;
        Entity group = entity_of(402, "402,1,1;", 7, status);
        group.level = 6;
        group.color = 2;
        Import imp({a, group});
        ASSERT_EQ(imp.convert(3), 0);
        ASSERT_EQ(imp.sink.got.size(), 1u);
        const bool top_down = status[4] == '0';
        EXPECT_EQ(imp.sink.got[0].level, top_down ? 6 : 4);
        EXPECT_EQ(imp.sink.got[0].governing, top_down ? 3 : 1);
        EXPECT_EQ(imp.sink.got[0].entity, 1);
        EXPECT_NEAR(imp.sink.got[0].rgb[0], top_down ? 1.0 : 0.75, 1e-6);
    }
}

// Assemblies place members by their matrices and stop at the first
// non-zero answer; subfigure instances scale and move their definition.
TEST(IgesToKvWalk, StructuresAndTransformations)
{
    const Entity point = entity_of(116, "116,1.,2.,3.;");
    const Entity shift = entity_of(124, "124,1.,0.,0.,10.,0.,1.,0.,0.,0.,0.,1.,0.;");
    {
        Import imp({point, shift, entity_of(184, "184,2,1,1,3,0;")});
        ASSERT_EQ(imp.convert(5), 0);
        ASSERT_EQ(imp.sink.got.size(), 2u);
        const double* A = static_cast<KV_POINT*>(imp.sink.got[0].ob)->array;
        const double* B = static_cast<KV_POINT*>(imp.sink.got[1].ob)->array;
        EXPECT_EQ(A[0], 11.0);
        EXPECT_EQ(B[0], 1.0);
        EXPECT_EQ(B[1], 2.0);
    }
    {
        // A member's matrix pointer naming a point moves nothing.
        Import imp({point, shift, entity_of(184, "184,1,1,1;")});
        ASSERT_EQ(imp.convert(5), 0);
        ASSERT_EQ(imp.sink.got.size(), 1u);
        const double* A = static_cast<KV_POINT*>(imp.sink.got[0].ob)->array;
        EXPECT_EQ(A[0], 1.0);
        EXPECT_EQ(A[1], 2.0);
        EXPECT_EQ(A[2], 3.0);
    }
    {
        Import imp({point, shift, entity_of(184, "184,2,1,1,3,0;")});
        imp.sink.answer = 7;
        EXPECT_EQ(imp.convert(5), 7);
        EXPECT_EQ(imp.sink.got.size(), 1u);
    }
    {
        // Groups go on whatever the answers.
        Import imp({point, point, entity_of(402, "402,2,1,3;", 7)});
        imp.sink.answer = 7;
        EXPECT_EQ(imp.convert(5), 0);
        EXPECT_EQ(imp.sink.got.size(), 2u);
    }
    {
        // 2 (1, 2, 3) + (1, 2, 3).
        Import imp({point, entity_of(308, "308,0,,1,1;"), entity_of(408, "408,3,1.,2.,3.,2.;")});
        ASSERT_EQ(imp.convert(5), 0);
        ASSERT_EQ(imp.sink.got.size(), 1u);
        const double* P = static_cast<KV_POINT*>(imp.sink.got[0].ob)->array;
        EXPECT_NEAR(P[0], 3.0, 1e-12);
        EXPECT_NEAR(P[1], 6.0, 1e-12);
        EXPECT_NEAR(P[2], 9.0, 1e-12);
    }
    {
        Import imp({point, entity_of(408, "408,1,1.,2.,3.,2.;")});
        EXPECT_EQ(imp.convert(3), GK_UNEXPECTED_VALUE);
    }
}

std::vector<std::string>* g_iges_messages = nullptr;
void keep_iges_message(int, const char*, int, const char* message)
{
    if (g_iges_messages) g_iges_messages->push_back(message);
}

// The converted spline of one entity, taken from its import.
KV_SPLINE* take_spline(Import& imp, int pointer)
{
    if (imp.convert(pointer) != 0 || imp.sink.got.size() != 1 || imp.sink.got[0].ob->rec != KV_SPLINE_ID)
        return nullptr;
    KV_SPLINE* bs = static_cast<KV_SPLINE*>(imp.sink.got[0].ob);
    imp.sink.got.clear();
    return bs;
}

// The spline end joiner directly: argument texts, exact ends untouched, a
// closed spline's end kept as the meeting point.
TEST(IgesToKvComposite, JoinSplineEnds)
{
    std::vector<std::string> messages;
    g_iges_messages = &messages;
    GK_REPORT_HOOK old = GK_SetReportHook(keep_iges_message);
    Import imp({entity_of(110, "110,0.,0.,0.,1.,0.,0.;"), entity_of(100, "100,0.,5.,0.,6.,0.,6.,0.;"),
                entity_of(100, "100,0.,9.,0.,10.,0.,10.,0.;"), entity_of(100, "100,0.,0.,0.,1.,0.,0.,1.;", 0, "00000500"),
                entity_of(110, "110,1.,0.,0.,1.,2.,0.;"), entity_of(110, "110,1.5,0.,0.,1.5,2.,0.;")});
    KV_SPLINE* line = take_spline(imp, 1);
    KV_SPLINE* circle = take_spline(imp, 3);
    KV_SPLINE* circle2 = take_spline(imp, 5);
    KV_SPLINE* flat = take_spline(imp, 7);
    KV_SPLINE* up = take_spline(imp, 9);
    KV_SPLINE* up2 = take_spline(imp, 11);
    ASSERT_TRUE(line && circle && circle2 && flat && up && up2);
    EXPECT_EQ(JoinKV_SPLINEEnds(nullptr, line), GK_ILLEGAL_INPUT);
    EXPECT_EQ(JoinKV_SPLINEEnds(line, flat), GK_ILLEGAL_INPUT);
    EXPECT_EQ(JoinKV_SPLINEEnds(circle, circle2), GK_ILLEGAL_INPUT);
    GK_SetReportHook(old);
    g_iges_messages = nullptr;
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], "ILLEGAL INPUT: !bs0 || !bs1 || bs0->dim != bs1->dim || bs0->dim < 2 || bs0->dim > 3");
    EXPECT_EQ(messages[1], messages[0]);
    EXPECT_EQ(messages[2], "ILLEGAL INPUT: bs0 != bs1 && (bs0->form > 0 && bs1->form > 0)");

    // Ends equal in every coordinate: nothing moves, not even by rounding.
    KV_OB* before = kv_copy(line);
    EXPECT_EQ(JoinKV_SPLINEEnds(line, up), 0);
    EXPECT_EQ(kv_compare(line, before), 0);
    kv_delete(&before);
    // A closed first spline keeps its end: the open one moves to it.
    double E[3], S[3];
    kv_eval_crv_pt(*circle->noden->t, circle, E);
    EXPECT_EQ(JoinKV_SPLINEEnds(circle, up2), 0);
    kv_eval_crv_pt(*up2->node0->t, up2, S);
    EXPECT_LT(dist3(E, S), 1e-12);
    const double circle_end[3] = {6, 0, 0};
    EXPECT_LT(dist3(E, circle_end), 1e-12);
    KV_OB* obs[] = {line, circle, circle2, flat, up, up2};
    for (KV_OB* ob : obs) kv_delete(&ob);
}

// Two open members with a gap of about 0.002 at a kink (a line and a line,
// a line and a rational arc): both ends meet exactly at the gap's middle,
// the far ends stay.
TEST(IgesToKvComposite, GapJoinedAtItsMiddle)
{
    const struct {
        const char* name;
        Entity second;
        double far_end[3];
    } rows[] = {
        {"line", entity_of(110, "110,1.002,0.001,0.,1.002,1.,0.;"), {1.002, 1, 0}},
        // Counter-clockwise about (0.002, 0.001) from its right to its top.
        {"rational arc", entity_of(100, "100,0.,0.002,0.001,1.002,0.001,0.002,1.001;"), {0.002, 1.001, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Import imp({entity_of(110, "110,0.,0.,0.,1.,0.,0.;"), row.second, entity_of(102, "102,2,1,3;")});
        ASSERT_EQ(imp.convert(5), 0);
        ASSERT_EQ(imp.sink.got.size(), 1u);
        ASSERT_EQ(imp.sink.got[0].ob->rec, KV_CURVE_ID);
        auto* crv = static_cast<KV_CURVE*>(imp.sink.got[0].ob);
        EXPECT_EQ(crv->form, 0);
        ASSERT_EQ(crv->nbs, 2);
        double S0[3], E0[3], S1[3], E1[3];
        KV_SPLINE* a = crv->bs0;
        KV_SPLINE* b = a->next;
        ASSERT_GE(kv_eval_crv_pt(*a->node0->t, a, S0), 0);
        ASSERT_GE(kv_eval_crv_pt(*a->noden->t, a, E0), 0);
        ASSERT_GE(kv_eval_crv_pt(*b->node0->t, b, S1), 0);
        ASSERT_GE(kv_eval_crv_pt(*b->noden->t, b, E1), 0);
        const double middle[3] = {1.001, 0.0005, 0}, origin[3] = {0, 0, 0};
        EXPECT_LT(dist3(E0, middle), 1e-12);
        EXPECT_LT(dist3(S1, middle), 1e-12);
        EXPECT_LT(dist3(S0, origin), 1e-12);
        EXPECT_LT(dist3(E1, row.far_end), 1e-12);
    }
}

// One member whose ends miss each other by 1e-5, joined to itself: the ends
// meet at the middle and the member keeps its domain, also when the end
// runs 1e-5 past the start and both ends are cut back to the middle.  The
// member: four rational quarter arcs of the unit circle from (1, 0), the
// last one ending at (1, d).
TEST(IgesToKvComposite, NearlyClosedMemberKeepsItsDomain)
{
    const double w = std::sqrt(0.5);
    for (double d : {-1e-5, 1e-5}) {
        SCOPED_TRACE(d);
        const double pts[9][3] = {{1, 0, 0},  {1, 1, 0},   {0, 1, 0},  {-1, 1, 0}, {-1, 0, 0},
                                  {-1, -1, 0}, {0, -1, 0}, {1, -1, 0}, {1, d, 0}};
        const double wt[4] = {w, w, w, w}, knots[4] = {1, 2, 3, 4};
        KV_SPLINE* arc = kv_bs_conic_chain(4, pts, wt, 0.0, knots, 3, KV_BS_CIRCLE, 0);
        ASSERT_NE(arc, nullptr);
        const double a = *arc->node0->t, b = *arc->noden->t;
        const double M[3] = {1, d / 2, 0};
        ASSERT_EQ(JoinKV_SPLINEEnds(arc, arc), 0);
        EXPECT_EQ(*arc->node0->t, a);
        EXPECT_EQ(*arc->noden->t, b);
        double S[3], E[3];
        ASSERT_GE(kv_eval_crv_pt(a, arc, S), 0);
        ASSERT_GE(kv_eval_crv_pt(b, arc, E), 0);
        EXPECT_LT(dist3(S, M), 1e-12);
        EXPECT_LT(dist3(E, M), 1e-12);
        EXPECT_GT(arc->form, 0);
        // Still the unit circle away from the join.
        double worst = 0;
        for (int i = 1; i < 100; ++i) {
            double P[3];
            ASSERT_GE(kv_eval_crv_pt(a + (b - a) * i / 100.0, arc, P), 0);
            worst = std::fmax(worst, std::fabs(std::hypot(P[0], P[1]) - 1));
        }
        EXPECT_LT(worst, 1e-4);
        KV_OB* o = arc;
        kv_delete(&o);
    }
}

// A conic, a sphere placed by its entry's matrix once, and a plane bounded
// by a circle made a planar face.
TEST(IgesToKvSurfaces, ConicSphereAndPlane)
{
    {
        // x^2 + 4 y^2 = 4 from (2, 0) to (0, 1).
        Import imp({entity_of(104, "104,1.,0.,4.,0.,0.,-4.,0.,2.,0.,0.,1.;", 1)});
        ASSERT_EQ(imp.convert(1), 0);
        ASSERT_EQ(imp.sink.got.size(), 1u);
        double S[3], E[3];
        EXPECT_LT(curve_deviation(imp.sink.got[0].ob,
                                  [](const double* P) {
                                      return std::fabs(P[0] * P[0] / 4 + P[1] * P[1] - 1) + std::fabs(P[2]) +
                                             (P[0] < -1e-12 || P[1] < -1e-12);
                                  },
                                  S, E),
                  1e-9);
        const double s[3] = {2, 0, 0}, e[3] = {0, 1, 0};
        EXPECT_LT(dist3(S, s), 1e-9);
        EXPECT_LT(dist3(E, e), 1e-9);
    }
    {
        Entity sphere = entity_of(158, "158,2.,1.,2.,3.;");
        sphere.xform = 1;
        Import imp({entity_of(124, "124,1.,0.,0.,10.,0.,1.,0.,0.,0.,0.,1.,0.;"), sphere});
        ASSERT_EQ(imp.convert(3), 0);
        ASSERT_EQ(imp.sink.got.size(), 1u);
        ASSERT_EQ(imp.sink.got[0].ob->rec, KV_SHELL_ID);
        const double C[3] = {11, 2, 3};
        for (KV_FACE* f : kvtest::faces_of(static_cast<KV_SHELL*>(imp.sink.got[0].ob)))
            EXPECT_LT(surface_deviation(f->srf, [&](const double* P, double, double) { return std::fabs(dist3(P, C) - 2); }),
                      1e-9);
    }
    {
        Import imp({entity_of(100, "100,0.,0.,0.,1.,0.,1.,0.;"), entity_of(108, "108,0.,0.,1.,0.,1,0.,0.,0.;", 1)});
        ASSERT_EQ(imp.convert(3), 0);
        ASSERT_EQ(imp.sink.got.size(), 1u);
        EXPECT_EQ(imp.sink.got[0].ob->rec, KV_FACE_ID);
    }
}

// Solid primitives arrive as closed shells with their normals out: volume
// and centroid by the kernel's mass properties against the closed forms,
// the shell's side found again by a ray (its outer flag cleared), the
// entity's own 124 and an assembly's matrix each applied once, and the
// round surfaces sampled against their implicit equations.
TEST(IgesToKvSolids, ClosedShellsAgainstClosedForms)
{
    // 124s: a quarter turn about z then 10 along x; a mirror in x = 0; 100
    // up z.
    const Entity turn = entity_of(124, "124,0.,-1.,0.,10.,1.,0.,0.,0.,0.,0.,1.,0.;");
    const Entity mirror = entity_of(124, "124,-1.,0.,0.,0.,0.,1.,0.,0.,0.,0.,1.,0.;", 1);
    const Entity up = entity_of(124, "124,1.,0.,0.,0.,0.,1.,0.,0.,0.,0.,1.,100.;");
    const Entity sphere = entity_of(158, "158,2.,1.,2.,3.;");
    Entity sphere_placed = sphere;
    sphere_placed.xform = 1;
    using Implicit = std::function<double(const double*, const double*)>;  // (P, centroid)
    const Implicit on_sphere = [](const double* P, const double* C) { return std::fabs(dist3(P, C) - 2); };
    struct Row {
        const char* name;
        std::vector<Entity> file;
        int pointer;
        double volume;
        double centroid[3];
        int faces;
        Implicit implicit;  // null: not sampled
    };
    const std::vector<Row> rows = {
        {"158 about (1, 2, 3)", {sphere}, 1, 32 * kPi / 3, {1, 2, 3}, 2, on_sphere},
        {"158 under a 124", {turn, sphere_placed}, 3, 32 * kPi / 3, {8, 1, 3}, 2, on_sphere},
        {"158 under a mirroring 124", {mirror, sphere_placed}, 3, 32 * kPi / 3, {-1, 2, 3}, 2, on_sphere},
        {"158 under a 124 in a 184 moved by another", {turn, sphere_placed, up, entity_of(184, "184,1,3,5;")}, 7,
         32 * kPi / 3, {8, 1, 103}, 2, on_sphere},
        // Axes: a (1) along y, b (2) along z x y = -x, c (3) along z.
        {"168 1 x 2 x 3 turned", {entity_of(168, "168,1.,2.,3.,1.,2.,3.,0.,1.,0.,0.,0.,1.;")}, 1, 8 * kPi, {1, 2, 3}, 2,
         [](const double* P, const double* C) {
             const double x = P[1] - C[1], y = C[0] - P[0], z = P[2] - C[2];
             return std::fabs(std::sqrt(x * x + y * y / 4 + z * z / 9) - 1);
         }},
        {"160 5, 1 about x", {entity_of(160, "160,5.,1.,1.,2.,3.,1.,0.,0.;")}, 1, 10 * kPi * kPi, {1, 2, 3}, 1,
         [](const double* P, const double* C) {
             return std::fabs(std::hypot(std::hypot(P[1] - C[1], P[2] - C[2]) - 5, P[0] - C[0]) - 1);
         }},
        {"154 r 1 h 3 along y", {entity_of(154, "154,3.,1.,0.,0.,0.,0.,1.,0.;")}, 1, 3 * kPi, {0, 1.5, 0}, 3, nullptr},
        {"156 r 2 to 1, h 4", {entity_of(156, "156,4.,2.,1.;")}, 1, 28 * kPi / 3, {0, 0, 11.0 / 7}, 3, nullptr},
        {"156 r 2 to a point, h 4", {entity_of(156, "156,4.,2.,0.;")}, 1, 16 * kPi / 3, {0, 0, 1}, 2, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Import imp(r.file);
        ASSERT_EQ(imp.begun, GK_SUCCESS);
        ASSERT_EQ(imp.convert(r.pointer), 0);
        ASSERT_EQ(imp.sink.got.size(), 1u);
        ASSERT_EQ(imp.sink.got[0].ob->rec, KV_SHELL_ID);
        auto* sh = static_cast<KV_SHELL*>(imp.sink.got[0].ob);
        EXPECT_EQ(sh->outer, 1);
        EXPECT_EQ(static_cast<int>(kvtest::faces_of(sh).size()), r.faces);
        KV_OB* copy = kv_copy(sh);
        ASSERT_NE(copy, nullptr);
        static_cast<KV_SHELL*>(copy)->outer = 0;
        EXPECT_EQ(kv_shell_set_outer(static_cast<KV_SHELL*>(copy)), 1);
        KV_PART* part = kv_part_from_shell(static_cast<KV_SHELL*>(copy));
        ASSERT_NE(part, nullptr);
        // The kernel's integration within 0.01 of the centroid: its answers
        // within its own error bounds of the closed forms.
        double c[3] = {0, 0, 0}, V = 0, ce = 0, ve = 0;
        EXPECT_LE(kv_volume_centroid(part, 0.01, c, &V, &ce, &ve), 1);
        KV_OB* p = part;
        kv_delete(&p);
        EXPECT_NEAR(V, r.volume, 1e-3 * r.volume);
        EXPECT_LE(std::fabs(V - r.volume), std::fabs(ve) + 1e-9 * r.volume);
        double off = 0;
        for (int k = 0; k < 3; ++k) off += std::fabs(c[k] - r.centroid[k]);
        EXPECT_LE(off, 0.01);
        EXPECT_LE(off, ce + 1e-9);
        if (!r.implicit) continue;
        for (KV_FACE* f : kvtest::faces_of(sh))
            EXPECT_LT(surface_deviation(f->srf, [&](const double* P, double, double) { return r.implicit(P, r.centroid); }),
                      1e-9);
    }
}

// The surface entities of spheres and tori stay surfaces.
TEST(IgesToKvSolids, SphericalAndToroidalSurfaces)
{
    const Entity at = entity_of(116, "116,1.,2.,3.;");
    const Entity axis = entity_of(123, "123,1.,0.,0.;");
    struct Row {
        Entity surface;
        std::function<double(const double*)> implicit;
    };
    const std::vector<Row> rows = {
        {entity_of(196, "196,1,4.;"), [](const double* P) { return std::fabs(std::hypot(P[0] - 1, P[1] - 2, P[2] - 3) - 4); }},
        {entity_of(198, "198,1,3,5.,1.;"),
         [](const double* P) { return std::fabs(std::hypot(std::hypot(P[1] - 2, P[2] - 3) - 5, P[0] - 1) - 1); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.surface.type);
        Import imp({at, axis, r.surface});
        ASSERT_EQ(imp.convert(5), 0);
        ASSERT_EQ(imp.sink.got.size(), 1u);
        ASSERT_EQ(imp.sink.got[0].ob->rec, KV_SURFACE_ID);
        EXPECT_LT(surface_deviation(static_cast<KV_SURFACE*>(imp.sink.got[0].ob),
                                    [&](const double* P, double, double) { return r.implicit(P); }),
                  1e-9);
    }
}

}  // namespace gk_kviges_test
