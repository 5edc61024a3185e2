// Faces split along curves on them.  Every result is checked against the
// closed form by the test's own measures: piece areas by a Green sum over
// densely sampled p-curves, a grid of points classified by crossing counts
// of the sampled loops, loops closed in the parameter plane, cut edges
// twinned, S(pedge) on the 3-D edge, kv_check on every piece.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/kv_err_hook.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/topology/kv_access.h"
#include "kv/topology/kv_bnd_from_crvs.h"
#include "kv/topology/kv_face_query.h"
#include "kv/topology/kv_fsplit.h"
#include "kv/topology/kv_fsplit_cut.h"
#include "kv_topo_util.h"
#include "te_face_fixtures.h"

namespace fsplit_test {

namespace {

using kvtest::in_loop;
using kvtest::Loop;
using kvtest::loop_area;
using kvtest::sample_loop;

double face_area(KV_FACE* f) { return kvtest::face_uv_area(f); }

bool in_face(KV_FACE* f, double u, double v)
{
    bool in = false;
    for (KV_BOUNDARY* b : kvtest::bnds_of(f))
        if (in_loop(sample_loop(b, 60), u, v)) in = !in;
    return in;
}

// Topology and geometry of every piece: loops closed exactly in the plane,
// twins mutual with the stated continuity, S(pedge) on the 3-D curve.
// A slit hole encloses no area, so the loop check answers 12 (a hole
// must turn clockwise) for it and for nothing else.
void check_pieces(KV_FACE* f, bool slit_hole = false)
{
    for (KV_FACE* g : kvtest::face_ring(f)) {
        if (!slit_hole) {
            EXPECT_EQ(kv_check(g), 0);
        }
        for (KV_BOUNDARY* b : kvtest::bnds_of(g)) {
            const bool slit = slit_hole && b->btype == 1 && std::fabs(loop_area(sample_loop(b))) < 1e-12;
            EXPECT_EQ(kv_check(b), slit ? 12 : 0);
            for (KV_TEDGE* te : kvtest::edges_of(b)) EXPECT_EQ(kv_check(te), 0);
            EXPECT_TRUE(b->btype == 0 || b->btype == 1);
            for (KV_TEDGE* te : kvtest::edges_of(b)) {
                double d[2], e[2], a[2], c[2];
                kv_domain((KV_OB*)te->pedge, d);
                kv_domain((KV_OB*)te->next->pedge, e);
                kv_eval1_0_left(d[1], (KV_OB*)te->pedge, a);
                kv_eval1_0(e[0], (KV_OB*)te->next->pedge, c);
                EXPECT_NEAR(a[0], c[0], 1e-12);
                EXPECT_NEAR(a[1], c[1], 1e-12);
                if (te->twin) {
                    EXPECT_EQ(te->twin->twin, te);
                    EXPECT_EQ(te->gcon, te->twin->gcon);
                    if (te->gcon == 1) {
                        EXPECT_NE(te->twin->owner, te->owner);
                    }
                    if (te->gcon == -2) {
                        EXPECT_EQ(te->twin->owner, te->owner);
                    }
                }
                KV_OB* X = kv_te_edge(te);
                if (!X) continue;
                for (int i = 0; i <= 20; ++i) {
                    const double p = d[0] + (d[1] - d[0]) * i / 20;
                    double uv[2], S[3], Q[3];
                    kv_eval1_0(p, (KV_OB*)te->pedge, uv);
                    kv_eval2_0(uv[0], uv[1], (KV_OB*)g->srf, S);
                    kv_eval1_0(te->revedge == 1 ? -p : p, X, Q);
                    EXPECT_LT(std::hypot(S[0] - Q[0], S[1] - Q[1], S[2] - Q[2]), te->e_tol + 1e-6);
                }
            }
        }
    }
}

KV_FACE* unit_square(bool hole)
{
    KV_FACE* f = kvtest::natural_face(kvtest::plane_srf(0, 1, 0, 1), 1);
    if (hole) kvtest::polygon_bnd({0.4, 0.4, 0.4, 0.6, 0.6, 0.6, 0.6, 0.4}, 1, f);
    return f;
}

KV_CURVE* polyline(const std::vector<double>& xyz)
{
    KV_CURVE* c = nullptr;
    kv_polyline((int)xyz.size() / 3, xyz.data(), &c);
    return c;
}

KV_CURVE* circle(double cx, double cy, double r)
{
    const double A[3] = {cx + r, cy, 0}, B[3] = {cx, cy + r, 0}, C[3] = {cx - r, cy, 0};
    int st = 0;
    return kv_crv_circle_3pt(A, B, C, 3, &st);
}

// The circle in the plane z = 0 through three points, from the first.
KV_CURVE* circle_3pt(std::array<double, 2> a, std::array<double, 2> b, std::array<double, 2> c)
{
    const double A[3] = {a[0], a[1], 0}, B[3] = {b[0], b[1], 0}, C[3] = {c[0], c[1], 0};
    int st = 0;
    return kv_crv_circle_3pt(A, B, C, 3, &st);
}

struct SplitCase {
    const char* name;
    std::function<KV_FACE*()> face;
    std::function<KV_CURVE*(KV_FACE*)> crv;
    int ret;
    std::vector<double> areas;  // ring order
    // The piece (ring index) holding (u, v) by the closed form, -1 none.
    std::function<int(double, double)> piece;
};

const double kPi16 = M_PI / 16;

// A loop of area `area` (inside by `in`) cut out of the unit square from a
// point of its outer loop back to it: the loop is a face, the square keeps
// the rest.  The ring holds the loop's face first unless `second`.
SplitCase touching(const char* name, std::function<KV_CURVE*()> crv, double area,
                   std::function<bool(double, double)> in, bool second = false)
{
    std::vector<double> areas = {area, 1 - area};
    if (second) std::swap(areas[0], areas[1]);
    return {name, [] { return unit_square(false); }, [crv](KV_FACE*) { return crv(); }, 1, areas,
            [in, second](double u, double v) { return in(u, v) != second ? 0 : 1; }};
}

std::function<bool(double, double)> disc(double cx, double cy, double r)
{
    return [=](double u, double v) { return std::hypot(u - cx, v - cy) < r; };
}

// The ellipse about (0.5, 0.15) with semi-axes 0.3 along u and |b| along
// v, from (0.8, 0.15): counter-clockwise for b > 0.
KV_CURVE* ellipse(double b)
{
    const double O[3] = {0.5, 0.15, 0}, A[3] = {0.3, 0, 0}, B[3] = {0, b, 0};
    int st = 0;
    return kv_crv_from_bs(kv_bs_ellipse_angles(O, A, B, 0, 2 * M_PI, 3, &st));
}

bool ellipse_in(double u, double v)
{
    return std::hypot((u - 0.5) / 0.3, (v - 0.15) / 0.15) < 1;
}

std::vector<SplitCase> square_cases()
{
    auto circ = [](double u, double v) { return std::hypot(u - 0.5, v - 0.5) < 0.25; };
    return {
        {"across", [] { return unit_square(false); }, [](KV_FACE*) { return polyline({0.5, -0.5, 0, 0.5, 1.5, 0}); }, 1, {0.5, 0.5},
         [](double u, double) { return u < 0.5 ? 0 : 1; }},
        {"closed", [] { return unit_square(false); }, [](KV_FACE*) { return circle(0.5, 0.5, 0.25); }, 1, {1 - kPi16, kPi16},
         [=](double u, double v) { return circ(u, v) ? 1 : 0; }},
        {"slit", [] { return unit_square(false); }, [](KV_FACE*) { return polyline({0.3, 0.5, 0, 0.7, 0.5, 0}); }, 0, {1.0},
         [](double, double) { return 0; }},
        {"bridge", [] { return unit_square(true); }, [](KV_FACE*) { return polyline({0.5, -0.5, 0, 0.5, 0.45, 0}); }, 0, {0.96},
         [](double u, double v) { return u > 0.4 && u < 0.6 && v > 0.4 && v < 0.6 ? -1 : 0; }},
        {"corner", [] { return unit_square(false); }, [](KV_FACE*) { return polyline({-0.5, -0.5, 0, 1.5, 1.5, 0}); }, 1, {0.5, 0.5},
         [](double u, double v) { return v > u ? 0 : 1; }},
        {"twice", [] { return unit_square(false); },
         [](KV_FACE*) { return polyline({0.3, -0.5, 0, 0.3, 1.5, 0, 0.7, 1.5, 0, 0.7, -0.5, 0}); }, 2,
         {0.3, 0.3, 0.4},
         [](double u, double) { return u < 0.3 ? 0 : u > 0.7 ? 1 : 2; }},
        // The new face (right of the cut) takes the hole.
        {"hole moves", [] { return unit_square(true); }, [](KV_FACE*) { return polyline({0.2, -0.5, 0, 0.2, 1.5, 0}); }, 1,
         {0.2, 0.76},
         [](double u, double v) {
             if (u > 0.4 && u < 0.6 && v > 0.4 && v < 0.6) return -1;
             return u < 0.2 ? 0 : 1;
         }},
        // Through the hole: the first stretch bridges outer loop and hole,
        // the second cuts the merged loop in two.
        {"through the hole", [] { return unit_square(true); },
         [](KV_FACE*) { return polyline({0.5, -0.5, 0, 0.5, 1.5, 0}); }, 1, {0.48, 0.48},
         [](double u, double v) {
             if (u > 0.4 && u < 0.6 && v > 0.4 && v < 0.6) return -1;
             return u < 0.5 ? 0 : 1;
         }},
        // From the bottom edge's interior straight into the corner (1, 1).
        {"into a corner", [] { return unit_square(false); },
         [](KV_FACE*) { return polyline({0.25, -0.5, 0, 1.25, 1.5, 0}); }, 1, {0.75, 0.25},
         [](double u, double v) { return v > 2 * (u - 0.5) ? 0 : 1; }},
        // Up to the top edge and straight down again: two cuts meeting at
        // (0.5, 1); the face keeps the left, the right and the middle
        // triangle follow.
        {"two cuts sharing an end", [] { return unit_square(false); },
         [](KV_FACE*) { return polyline({0.3, -0.5, 0, 0.5, 1, 0, 0.7, -0.5, 0}); }, 2,
         {0.3 + 0.4 / 3, 0.3 + 0.4 / 3, 0.4 / 3},
         [](double u, double v) {
             const double a = 0.3 + 0.2 * (v + 0.5) / 1.5, b = 0.7 - 0.2 * (v + 0.5) / 1.5;
             return u < a ? 0 : u > b ? 1 : 2;
         }},
        // A third cut starting on the bottom edge of the second face of the
        // ring (the right part of the first cut).
        {"a cut starting on the second face", [] { return unit_square(false); },
         [](KV_FACE*) {
             return polyline({0.3, -0.5, 0, 0.3, 1.5, 0, 0.7, 1.5, 0, 0.7, -0.5, 0, 0.85, -0.5, 0,
                              0.85, 1.5, 0});
         },
         3, {0.3, 0.15, 0.15, 0.4},
         [](double u, double) { return u < 0.3 ? 0 : u < 0.7 ? 3 : u < 0.85 ? 1 : 2; }},
        // A circle about the middle of the hole's top edge: out of the hole
        // and back into it; the half disc it closes with the hole's edge
        // is a face, the hole stays a hole of the face.
        {"from the hole back to it", [] { return unit_square(true); },
         [](KV_FACE*) { return circle(0.5, 0.6, 0.08); }, 1,
         {0.96 - M_PI * 0.0032, M_PI * 0.0032},
         [](double u, double v) {
             if (u > 0.4 && u < 0.6 && v > 0.4 && v < 0.6) return -1;
             return v > 0.6 && std::hypot(u - 0.5, v - 0.6) < 0.08 ? 1 : 0;
         }},
        // Along the bottom edge for half its length, then up: the run on the
        // edge cuts nothing.
        {"along one side, then across", [] { return unit_square(false); },
         [](KV_FACE*) { return polyline({-0.5, 0, 0, 0.5, 0, 0, 0.5, 1.5, 0}); }, 1, {0.5, 0.5},
         [](double u, double) { return u < 0.5 ? 0 : 1; }},
        // Up across the square and back down the same line: the second
        // stretch lies along the edge the first made (boundary mode) and
        // cuts nothing more; both faces keep outer loops.
        {"back along the cut", [] { return unit_square(false); },
         [](KV_FACE*) { return polyline({0.5, -0.5, 0, 0.5, 1.5, 0, 0.5, -0.5, 0}); }, 1, {0.5, 0.5},
         [](double u, double) { return u < 0.5 ? 0 : 1; }},
        // A dip 1e-8 into the face, within the snap distance: a touch.
        {"a dip within the snap distance", [] { return unit_square(false); },
         [](KV_FACE*) { return polyline({0.3, -0.5, 0, 0.5, 1e-8, 0, 0.7, -0.5, 0}); }, -1, {1.0},
         [](double, double) { return 0; }},
        // A square run round inside the face with a gap of 1e-4 between
        // its ends: an open cut, a slit hole, not a loop that cuts a face.
        {"slit, nearly closed", [] { return unit_square(false); },
         [](KV_FACE*) {
             const double C[3] = {0.5, 0.5, 0}, N[3] = {0, 0, 1}, S[3] = {1, 0.5, 0};
             return kv_crv_from_bs(kv_bs_arc(C, N, 0.2, S, 0, 2 * M_PI - 1e-4 / 0.2, 3));
         },
         0, {1.0}, [](double, double) { return 0; }},
        // A circle touching the bottom edge from inside at (0.5, 0), where
        // it starts: a cut from an edge point back to it.  The disc is a
        // face and the square keeps the rest, whichever way the circle runs.
        {"touching circle, counter-clockwise", [] { return unit_square(false); },
         [](KV_FACE*) { return circle_3pt({0.5, 0}, {0.75, 0.25}, {0.5, 0.5}); }, 1, {kPi16, 1 - kPi16},
         [](double u, double v) { return std::hypot(u - 0.5, v - 0.25) < 0.25 ? 0 : 1; }},
        {"touching circle, clockwise", [] { return unit_square(false); },
         [](KV_FACE*) { return circle_3pt({0.5, 0}, {0.25, 0.25}, {0.5, 0.5}); }, 1, {kPi16, 1 - kPi16},
         [](double u, double v) { return std::hypot(u - 0.5, v - 0.25) < 0.25 ? 0 : 1; }},
        // The same circle started away from the touch point, where the
        // cut is cut in two: the second piece leaves the touch point along
        // the tangent the square's edges have there, and only the way it
        // bends tells the corner it enters.
        touching("touching circle from (0.75, 0.25), counter-clockwise",
                 [] { return circle_3pt({0.75, 0.25}, {0.5, 0.5}, {0.25, 0.25}); }, kPi16, disc(0.5, 0.25, 0.25)),
        touching("touching circle from (0.75, 0.25), clockwise",
                 [] { return circle_3pt({0.75, 0.25}, {0.5, 0}, {0.25, 0.25}); }, kPi16, disc(0.5, 0.25, 0.25), true),
        touching("touching circle from (0.5, 0.5), counter-clockwise",
                 [] { return circle_3pt({0.5, 0.5}, {0.25, 0.25}, {0.5, 0}); }, kPi16, disc(0.5, 0.25, 0.25)),
        touching("touching circle from (0.25, 0.25), clockwise",
                 [] { return circle_3pt({0.25, 0.25}, {0.5, 0.5}, {0.75, 0.25}); }, kPi16, disc(0.5, 0.25, 0.25), true),
        // Touching the left side at (0, 0.3) and the top at (0.7, 1).
        touching("circle touching the left side",
                 [] { return circle_3pt({0.4, 0.3}, {0.2, 0.5}, {0, 0.3}); }, M_PI * 0.04, disc(0.2, 0.3, 0.2)),
        touching("circle touching the top side, clockwise",
                 [] { return circle_3pt({0.85, 0.85}, {0.7, 0.7}, {0.55, 0.85}); }, M_PI * 0.0225,
                 disc(0.7, 0.85, 0.15), true),
        // An ellipse about (0.5, 0.15), semi-axes 0.3 and 0.15, touching the
        // bottom edge at (0.5, 0), from (0.8, 0.15) either way.
        touching("touching ellipse, counter-clockwise", [] { return ellipse(0.15); }, M_PI * 0.045, ellipse_in),
        touching("touching ellipse, clockwise", [] { return ellipse(-0.15); }, M_PI * 0.045, ellipse_in, true),
        // A triangle from the bottom edge's (0.5, 0) back to it: corners,
        // no tangents, at the edge point.
        touching("triangle from an edge point back to it",
                 [] { return polyline({0.5, 0, 0, 0.75, 0.5, 0, 0.25, 0.5, 0, 0.5, 0, 0}); }, 0.125,
                 [](double u, double v) { return v < 0.5 && std::fabs(u - 0.5) < v / 2; }),
        {"hole_closed", [] { return unit_square(true); }, [](KV_FACE*) { return circle(0.5, 0.5, 0.35); }, 1,
         {1 - M_PI * 0.35 * 0.35, M_PI * 0.35 * 0.35 - 0.04},
         [](double u, double v) {
             if (u > 0.4 && u < 0.6 && v > 0.4 && v < 0.6) return -1;
             return std::hypot(u - 0.5, v - 0.5) < 0.35 ? 1 : 0;
         }},
    };
}

void run_case(const SplitCase& c)
{
    SCOPED_TRACE(c.name);
    KV_FACE* f = c.face();
    KV_CURVE* k = c.crv(f);
    const double lo[2] = {f->ob->box->min[0], f->ob->box->min[1]};
    const double hi[2] = {f->ob->box->max[0], f->ob->box->max[1]};
    ASSERT_NE(k, nullptr);
    int st = 0;
    EXPECT_EQ(kv_face_split(f, k, 1e-6, 1e-6, &st), c.ret);
    EXPECT_EQ(st, 0);
    std::vector<KV_FACE*> ring = kvtest::face_ring(f);
    ASSERT_EQ(ring.size(), c.areas.size());
    for (size_t i = 0; i < ring.size(); ++i)
        if (!std::isnan(c.areas[i])) {
            EXPECT_NEAR(face_area(ring[i]), c.areas[i], 2e-5) << i;
        }
    check_pieces(f, std::string(c.name).rfind("slit", 0) == 0);
    int wrong = 0;
    for (int i = 1; i < 20; ++i)
        for (int j = 1; j < 20; ++j) {
            // The grid spans the face's outer loop window before the split.
            const double u = lo[0] + (hi[0] - lo[0]) * (i / 20.0 + 0.013);
            const double v = lo[1] + (hi[1] - lo[1]) * (j / 20.0 + 0.007);
            const int want = c.piece(u, v);
            int n = 0, at = -1;
            for (size_t r = 0; r < ring.size(); ++r)
                if (in_face(ring[r], u, v)) {
                    ++n;
                    at = (int)r;
                }
            if (want < 0 ? n != 0 : (n != 1 || at != want)) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
    KV_OB* o = k;
    kv_delete(&o);
    kvtest::free_face_ring(f);
}

// The cylinder of radius 1 about the z axis from z = 0 to 2 (u along the
// axis, v around, closed in v): its natural face, the seam edge twinned
// with its partner in the same loop.
KV_FACE* cyl_face(int flip = 0)
{
    const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 2};
    int st = 0;
    KV_FACE* f = kvtest::natural_face(kv_srf_cylinder(P, Q, 1.0, &st), 1);
    f->flipnorm = flip;
    return f;
}

std::array<double, 4> dom(KV_FACE* f)
{
    double d[4] = {};
    kv_domain((KV_OB*)f->srf, d);
    return {d[0], d[2], d[1], d[3]};  // u0, u1, v0, v1
}

std::array<double, 3> at(KV_FACE* f, double u, double v)
{
    std::array<double, 3> P{};
    kv_eval2_0(u, v, (KV_OB*)f->srf, P.data());
    return P;
}

// The ruling at v = v0 + 0.3 (v1 - v0), reaching 0.5 beyond both ends.
KV_CURVE* cyl_ruling(KV_FACE* f)
{
    const auto d = dom(f);
    const double vm = d[2] + 0.3 * (d[3] - d[2]);
    auto a = at(f, d[0], vm), b = at(f, d[1], vm);
    const double L = std::hypot(b[0] - a[0], b[1] - a[1], b[2] - a[2]);
    std::vector<double> pts(6);
    for (int i = 0; i < 3; ++i) {
        pts[i] = a[i] - 0.5 * (b[i] - a[i]) / L;
        pts[3 + i] = b[i] + 0.5 * (b[i] - a[i]) / L;
    }
    return polyline(pts);
}

// The circle around the axis at u = u0 + 0.4 (u1 - u0) through the seam,
// starting at 0.7 of the way around: the stretch up to the seam is a slit
// first, the stretch after it closes the cut from the seam to the slit's tip.
KV_CURVE* cyl_seam_circle(KV_FACE* f)
{
    const auto d = dom(f);
    const double um = d[0] + 0.4 * (d[1] - d[0]);
    auto A = at(f, um, d[2] + 0.7 * (d[3] - d[2])), B = at(f, um, d[3]), C = at(f, um, d[2] + 0.3 * (d[3] - d[2]));
    int st = 0;
    return kv_crv_circle_3pt(A.data(), B.data(), C.data(), 3, &st);
}

// The same circle run against v: from 0.3 of the way around down through
// the seam to 0.7.
KV_CURVE* cyl_seam_circle_back(KV_FACE* f)
{
    const auto d = dom(f);
    const double um = d[0] + 0.4 * (d[1] - d[0]);
    auto A = at(f, um, d[2] + 0.3 * (d[3] - d[2])), B = at(f, um, d[2]), C = at(f, um, d[2] + 0.7 * (d[3] - d[2]));
    int st = 0;
    return kv_crv_circle_3pt(A.data(), B.data(), C.data(), 3, &st);
}

// The bicubic face's surface S along c(t) = (1.5, t): its iso-curve.
KV_CURVE* bicubic_iso(KV_FACE* f)
{
    KV_OB* iso = kv_iso_crv((KV_OB*)f->srf, 1.5, 1);
    if (iso && iso->rec == KV_SPLINE_ID) return kv_crv_from_bs((KV_SPLINE*)iso);
    return (KV_CURVE*)iso;
}

double cyl_area(KV_FACE* f)
{
    const auto d = dom(f);
    return (d[1] - d[0]) * (d[3] - d[2]);
}

// The sphere of radius 2 about the origin and the circle bounding the cap
// of angular radius 0.3 about the direction of its point at the middle of
// the domain; in(u, v) tells the cap's points.
KV_FACE* sphere_face()
{
    const double C[3] = {0, 0, 0};
    int st = 0;
    return kvtest::natural_face(kv_srf_sphere(C, 2.0, &st), 1);
}

std::array<double, 3> cap_dir(KV_FACE* f)
{
    const auto d = dom(f);
    auto P = at(f, 0.5 * (d[0] + d[1]), 0.5 * (d[2] + d[3]));
    const double n = std::hypot(P[0], P[1], P[2]);
    return {P[0] / n, P[1] / n, P[2] / n};
}

KV_CURVE* sphere_cap_circle(KV_FACE* f)
{
    const auto c = cap_dir(f);
    // e1, e2 perpendicular to c.
    std::array<double, 3> a = std::fabs(c[2]) < 0.9 ? std::array<double, 3>{0, 0, 1} : std::array<double, 3>{1, 0, 0};
    std::array<double, 3> e1 = {c[1] * a[2] - c[2] * a[1], c[2] * a[0] - c[0] * a[2], c[0] * a[1] - c[1] * a[0]};
    const double n1 = std::hypot(e1[0], e1[1], e1[2]);
    for (double& x : e1) x /= n1;
    const std::array<double, 3> e2 = {c[1] * e1[2] - c[2] * e1[1], c[2] * e1[0] - c[0] * e1[2], c[0] * e1[1] - c[1] * e1[0]};
    const double h = 2.0 * std::cos(0.3), r = 2.0 * std::sin(0.3);
    double A[3], B[3], D[3];
    for (int i = 0; i < 3; ++i) {
        A[i] = h * c[i] + r * e1[i];
        B[i] = h * c[i] + r * e2[i];
        D[i] = h * c[i] - r * e1[i];
    }
    int st = 0;
    return kv_crv_circle_3pt(A, B, D, 3, &st);
}

std::vector<SplitCase> curved_cases()
{
    KV_FACE* sph = sphere_face();
    const auto cd = cap_dir(sph);
    const auto sd = dom(sph);
    kvtest::free_face_ring(sph);
    auto in_cap = [=](double u, double v) {
        double P[3];
        KV_FACE* g = sphere_face();
        kv_eval2_0(u, v, (KV_OB*)g->srf, P);
        kvtest::free_face_ring(g);
        return (P[0] * cd[0] + P[1] * cd[1] + P[2] * cd[2]) / 2.0 > std::cos(0.3);
    };
    (void)sd;
    KV_FACE* probe = cyl_face();
    const auto d = dom(probe);
    const double A = cyl_area(probe);
    kvtest::free_face_ring(probe);
    const double vm = d[2] + 0.3 * (d[3] - d[2]), um = d[0] + 0.4 * (d[1] - d[0]);
    return {
        {"cylinder ruling", [] { return cyl_face(); }, cyl_ruling, 1, {0.7 * A, 0.3 * A},
         [=](double, double v) { return v > vm ? 0 : 1; }},
        {"cylinder flipped", [] { return cyl_face(1); }, cyl_ruling, 1, {0.7 * A, 0.3 * A},
         [=](double, double v) { return v > vm ? 0 : 1; }},
        {"cylinder seam circle", [] { return cyl_face(); }, cyl_seam_circle, 1, {0.4 * A, 0.6 * A},
         [=](double u, double) { return u < um ? 0 : 1; }},
        // The loop walked from the reversed seam side: the records meet it first.
        {"cylinder seam circle, reversed seam first",
         [] {
             KV_FACE* f = cyl_face();
             f->ob->te0 = f->ob->te0->twin;
             return f;
         },
         cyl_seam_circle, 1, {0.4 * A, 0.6 * A}, [=](double u, double) { return u < um ? 0 : 1; }},
        // Against v: past the seam the stretch runs down from its far side;
        // the face keeps the cut's left, now the side beyond um.
        {"cylinder seam circle, against v", [] { return cyl_face(); }, cyl_seam_circle_back, 1, {0.6 * A, 0.4 * A},
         [=](double u, double) { return u < um ? 1 : 0; }},
        {"cylinder seam circle, against v, reversed seam first",
         [] {
             KV_FACE* f = cyl_face();
             f->ob->te0 = f->ob->te0->twin;
             return f;
         },
         cyl_seam_circle_back, 1, {0.6 * A, 0.4 * A}, [=](double u, double) { return u < um ? 1 : 0; }},
        {"sphere cap", sphere_face, sphere_cap_circle, 1, {NAN, NAN},
         [=](double u, double v) { return in_cap(u, v) ? 1 : 0; }},
        {"bicubic S(c(t))", [] { return kvtest::trimmed_bicubic_face(); }, bicubic_iso, 1, {1.8, 1.8},
         [](double u, double) { return u < 1.5 ? 0 : 1; }},
    };
}

std::vector<std::array<int, 2>> g_reports;

int record_hook(int code, int detail, int, int, int* status)
{
    g_reports.push_back({code, detail});
    if (status) *status = code;
    return code;
}

// Records the hook's reports for the scope.
struct HookScope {
    KV_ERROR_HOOK saved = kv_error_hook;
    HookScope()
    {
        g_reports.clear();
        kv_error_hook = record_hook;
    }
    ~HookScope() { kv_error_hook = saved; }
};

std::array<double, 2> pc_at(KV_TEDGE* te, int end)
{
    double d[2], uv[2];
    kv_domain((KV_OB*)te->pedge, d);
    if (end)
        kv_eval1_0_left(d[1], (KV_OB*)te->pedge, uv);
    else
        kv_eval1_0(d[0], (KV_OB*)te->pedge, uv);
    return {uv[0], uv[1]};
}

}  // namespace

TEST(FaceSplitEdges, SplitAtAPointOrReport)
{
    HookScope hook;
    KV_FACE* f = unit_square(false);
    KV_TEDGE* bottom = f->ob->te0;  // (0, 0) to (1, 0), t = u
    const double P[3] = {0.25, 0, 0};
    int st = 0;
    EXPECT_EQ(kv_fsplit_te_at(1.5, bottom, P, &st), nullptr);
    EXPECT_EQ(st, 6958);
    // Within 1e-10 of an end: no split, the edge ending there.
    st = 0;
    EXPECT_EQ(kv_fsplit_te_at(1e-11, bottom, P, &st), bottom->prev);
    EXPECT_EQ(kv_fsplit_te_at(1 - 1e-11, bottom, P, &st), bottom);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(kvtest::edges_of(f->ob).size(), 4u);
    EXPECT_EQ(kv_fsplit_te_at(0.25, bottom, P, &st), bottom);
    ASSERT_EQ(kvtest::edges_of(f->ob).size(), 5u);
    EXPECT_EQ(pc_at(bottom, 1), (std::array<double, 2>{0.25, 0}));
    EXPECT_EQ(pc_at(bottom->next, 0), (std::array<double, 2>{0.25, 0}));
    kvtest::free_face_ring(f);
    // No 3-D curve at all.
    KV_FACE* bare = kvtest::natural_face(kvtest::plane_srf(0, 1, 0, 1), 0);
    EXPECT_EQ(kv_fsplit_te_at(0.5, bare->ob->te0, P, &st), nullptr);
    kvtest::free_face_ring(bare);
    EXPECT_EQ(g_reports, (std::vector<std::array<int, 2>>{{6958, 1}, {6958, 2}}));
}

// The seam of a closed cylinder face: an edge and its twin in one loop.
// A failed allocation anywhere leaves both whole (6958, detail 3); a split
// splits both, the parts twinned crosswise; never one without the other.
TEST(FaceSplitEdges, SeamSplitsBothOrNeither)
{
    int failures = 0;
    for (long n = 1; n < 10000; ++n) {
        HookScope hook;
        KV_FACE* f = cyl_face();
        KV_TEDGE* seam = f->ob->te0;
        ASSERT_NE(seam->twin, nullptr);
        KV_TEDGE* twin = seam->twin;
        double d[2], tw[2];
        kv_domain((KV_OB*)twin->pedge, tw);
        kv_domain(kv_te_edge(seam), d);
        const double t = 0.3 * d[0] + 0.7 * d[1];
        double P[3];
        kv_eval1_0(t, kv_te_edge(seam), P);
        int st = 0;
        kv_alloc_fail_at(n);
        KV_TEDGE* r = kv_fsplit_te_at(t, seam, P, &st);
        const bool failed_alloc = kv_alloc_count() >= n;
        kv_alloc_fail_at(0);
        const size_t count = kvtest::edges_of(f->ob).size();
        if (!r) {
            ++failures;
            EXPECT_EQ(st, 6958);
            EXPECT_EQ(g_reports, (std::vector<std::array<int, 2>>{{6958, 3}}));
            EXPECT_EQ(count, 4u) << n;
            EXPECT_EQ(seam->twin, twin);
            EXPECT_EQ(twin->twin, seam);
            double now[2];
            kv_domain((KV_OB*)twin->pedge, now);
            EXPECT_EQ(now[0], tw[0]);
            EXPECT_EQ(now[1], tw[1]);
        } else {
            EXPECT_EQ(st, 0);
            EXPECT_EQ(count, 6u) << n;
            for (KV_TEDGE* te : kvtest::edges_of(f->ob)) {
                if (!te->twin) continue;
                EXPECT_EQ(te->twin->twin, te);
                // Twins run over the same stretch of the seam.
                double a[3], b[3], da[2], db[2];
                kv_domain(kv_te_edge(te), da);
                kv_domain(kv_te_edge(te->twin), db);
                EXPECT_EQ(kv_te_edge(te), kv_te_edge(te->twin));
                kv_eval1_0(0.5 * (da[0] + da[1]), kv_te_edge(te), a);
                kv_eval1_0(0.5 * (db[0] + db[1]), kv_te_edge(te->twin), b);
                EXPECT_LT(std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]), 1e-12);
            }
            check_pieces(f);
        }
        kvtest::free_face_ring(f);
        if (!failed_alloc || ::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(failures, 0);
}

TEST(FaceSplitEdges, TwinLoopReversesTheCut)
{
    KV_FACE* f = unit_square(false);
    // Three straight edges on the plane z = 0.
    KV_BOUNDARY* P = kvtest::polygon_bnd({0.2, 0.3, 0.5, 0.6, 0.8, 0.3}, -1, nullptr);
    ASSERT_NE(P, nullptr);
    for (int bt : {-1, 0, 1}) {
        SCOPED_TRACE(bt);
        P->btype = bt;
        P->te0->gcon = -2;
        KV_BOUNDARY* T = kv_bnd_twin_copy(P);
        ASSERT_NE(T, nullptr);
        EXPECT_EQ(T->btype, bt == -1 ? -1 : 1 - bt);
        std::vector<KV_TEDGE*> pe = kvtest::edges_of(P), te = kvtest::edges_of(T);
        ASSERT_EQ(pe.size(), te.size());
        ASSERT_GE(pe.size(), 2u);
        for (size_t i = 0; i < pe.size(); ++i) {
            KV_TEDGE* a = pe[i];
            KV_TEDGE* b = te[te.size() - 1 - i];
            EXPECT_EQ(a->twin, b);
            EXPECT_EQ(b->twin, a);
            EXPECT_EQ(b->edge, nullptr);
            EXPECT_EQ(b->revedge, 1 - a->revedge);
            EXPECT_EQ(b->gcon, a->gcon);
            EXPECT_EQ(b->owner, T);
            double da[2], db[2];
            kv_domain((KV_OB*)a->pedge, da);
            kv_domain((KV_OB*)b->pedge, db);
            EXPECT_EQ(db[0], -da[1]);
            EXPECT_EQ(db[1], -da[0]);
            for (int j = 0; j <= 8; ++j) {
                const double p = da[0] + (da[1] - da[0]) * j / 8;
                double x[2], y[2];
                kv_eval1_0(p, (KV_OB*)a->pedge, x);
                kv_eval1_0(-p, (KV_OB*)b->pedge, y);
                EXPECT_NEAR(x[0], y[0], 1e-14);
                EXPECT_NEAR(x[1], y[1], 1e-14);
            }
        }
        EXPECT_EQ(T->box->min[0], P->box->min[0]);
        EXPECT_EQ(T->box->max[1], P->box->max[1]);
        for (KV_TEDGE* e : pe) e->twin = nullptr;
        KV_OB* o = T;
        kv_delete(&o);
    }
    KV_OB* o = P;
    kv_delete(&o);
    kvtest::free_face_ring(f);
}

// An open cut touching nothing becomes a hole of the face: out along P and
// back along T in P's record, T's left empty.
TEST(FaceSplitEdges, HoleChainsCutAndTwin)
{
    KV_FACE* f = unit_square(false);
    KV_CURVE* k = polyline({0.3, 0.5, 0, 0.7, 0.5, 0});
    int st = 0;
    KV_BOUNDARY* P = kv_bld_bnds_from_crvs(k, f, 1e-6, 1e-6, &st);
    ASSERT_NE(P, nullptr);
    const size_t n = kvtest::edges_of(P).size();
    KV_BOUNDARY* T = kv_bnd_twin_copy(P);
    ASSERT_NE(T, nullptr);
    EXPECT_EQ(kv_fsplit_hole(f, P, T), 1);
    EXPECT_EQ(T->te0, nullptr);
    ASSERT_EQ(kvtest::bnds_of(f).size(), 2u);
    EXPECT_EQ(kvtest::bnds_of(f)[1], P);
    EXPECT_EQ(P->btype, 1);
    EXPECT_EQ(P->owner, f);
    EXPECT_EQ(kvtest::edges_of(P).size(), 2 * n);
    for (KV_TEDGE* te : kvtest::edges_of(P)) EXPECT_EQ(te->owner, P);
    EXPECT_EQ(pc_at(P->te0, 0), (std::array<double, 2>{0.3, 0.5}));
    EXPECT_EQ(pc_at(P->te0->prev, 1), (std::array<double, 2>{0.3, 0.5}));
    // A second cut from the hole's tip (0.7, 0.5) out to (0.9, 0.5) goes in
    // as a slit after the edge ending there.
    KV_CURVE* k2 = polyline({0.7, 0.5, 0, 0.9, 0.5, 0});
    KV_BOUNDARY* P2 = kv_bld_bnds_from_crvs(k2, f, 1e-6, 1e-6, &st);
    ASSERT_NE(P2, nullptr);
    KV_BOUNDARY* T2 = kv_bnd_twin_copy(P2);
    KV_TEDGE* at = nullptr;
    for (KV_TEDGE* te : kvtest::edges_of(P))
        if (pc_at(te, 1) == std::array<double, 2>{0.7, 0.5}) at = te;
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(kv_fsplit_slit(P2, T2, at), 1);
    EXPECT_EQ(P2->te0, nullptr);
    EXPECT_EQ(T2->te0, nullptr);
    EXPECT_EQ(kvtest::edges_of(P).size(), 4 * n);
    EXPECT_EQ(P->box->max[0], 0.9);
    EXPECT_EQ(pc_at(at->next, 0), (std::array<double, 2>{0.7, 0.5}));
    EXPECT_EQ(pc_at(at->next->next, 0), (std::array<double, 2>{0.9, 0.5}));
    KV_OB* o = T;
    kv_delete(&o);
    o = P2;
    kv_delete(&o);
    o = T2;
    kv_delete(&o);
    o = k;
    kv_delete(&o);
    o = k2;
    kv_delete(&o);
    kvtest::free_face_ring(f);
}

// The records of a curve against the unit square: the points where it
// meets edges (checked on K itself) and the class of each stretch.
TEST(FaceSplitCuts, RecordsClassifyStretches)
{
    struct Row {
        const char* name;
        std::vector<double> pts;
        std::vector<int> kinds;     // every record but the last
        std::vector<double> hits;   // K's points at the records carrying an edge: x, y
        // The edges met (index in the square's loop from the bottom, -1
        // none), per record; at a corner the first edge visited keeps it.
        std::vector<int> edges = {};
    } rows[] = {
        {"corners", {-0.5, -0.5, 0, 1.5, 1.5, 0}, {2, 0, 2}, {0, 0, 1, 1}, {-1, 0, 1, -1}},
        {"across", {0.5, -0.5, 0, 0.5, 1.5, 0}, {2, 0, 2}, {0.5, 0, 0.5, 1}},
        {"along the bottom", {-0.5, 0, 0, 1.5, 0, 0}, {2, 1, 2}, {0, 0, 1, 0}},
        {"ending on an edge", {0.5, 0.5, 0, 0.5, 0, 0}, {0}, {0.5, 0}},
        {"outside", {2, 2, 0, 3, 3, 0}, {2}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        KV_FACE* f = unit_square(false);
        KV_CURVE* k = polyline(r.pts);
        int st = 0;
        KV_CUT_REC* recs = kv_x_crv_face_bnd(f, k, 1e-6, &st);
        ASSERT_NE(recs, nullptr);
        EXPECT_EQ(st, 0);
        std::vector<int> kinds, edges;
        std::vector<double> hits;
        const std::vector<KV_TEDGE*> sq = kvtest::edges_of(f->ob);
        double d[2];
        kv_domain((KV_OB*)k, d);
        EXPECT_EQ(recs->t, d[0]);
        EXPECT_EQ(recs->prev->t, d[1]);
        KV_CUT_REC* x = recs;
        do {
            if (x != recs->prev) kinds.push_back(x->kind);
            int at = -1;
            for (size_t i = 0; i < sq.size(); ++i)
                if (sq[i] == x->te) at = (int)i;
            edges.push_back(at);
            if (x->te) {
                double K[3], E[3];
                kv_eval1_0(x->t, (KV_OB*)k, K);
                kv_eval1_0(x->te_t, kv_te_edge(x->te), E);
                EXPECT_LT(std::hypot(K[0] - E[0], K[1] - E[1], K[2] - E[2]), 1e-9);
                hits.push_back(std::round(K[0] * 1e9) / 1e9);
                hits.push_back(std::round(K[1] * 1e9) / 1e9);
            }
            if (x->next != recs) {
                EXPECT_LT(x->t, x->next->t);
            }
            x = x->next;
        } while (x != recs);
        EXPECT_EQ(kinds, r.kinds);
        EXPECT_EQ(hits, r.hits);
        if (!r.edges.empty()) {
            EXPECT_EQ(edges, r.edges);
        }
        kv_free_crv_face_bnd_x(&recs);
        EXPECT_EQ(recs, nullptr);
        KV_OB* o = k;
        kv_delete(&o);
        kvtest::free_face_ring(f);
    }
}

// A cut whose ends stop 1e-4 short of the edges meets them exactly: the
// curve is moved onto the edge points and the square splits in halves.
TEST(FaceSplitCuts, SnapMeetsTheEdgesExactly)
{
    KV_FACE* f = unit_square(false);
    KV_CURVE* k = polyline({0.5, 1e-4, 0, 0.5, 1 - 1e-4, 0});
    int st = 0;
    EXPECT_EQ(kv_face_split(f, k, 1e-3, 1e-3, &st), 1);
    EXPECT_EQ(st, 0);
    double d[2], a[3], b[3];
    kv_domain((KV_OB*)k, d);
    kv_eval1_0(d[0], (KV_OB*)k, a);
    kv_eval1_0(d[1], (KV_OB*)k, b);
    EXPECT_NEAR(a[1], 0.0, 1e-12);
    EXPECT_NEAR(b[1], 1.0, 1e-12);
    std::vector<KV_FACE*> ring = kvtest::face_ring(f);
    ASSERT_EQ(ring.size(), 2u);
    EXPECT_NEAR(face_area(ring[0]), 0.5, 1e-9);
    EXPECT_NEAR(face_area(ring[1]), 0.5, 1e-9);
    check_pieces(f);
    KV_OB* o = k;
    kv_delete(&o);
    kvtest::free_face_ring(f);
}

// The met edge's p-curve runs 1e-5 off its 3-D line (within pe_tol): the
// preparation moves it onto the cut's end, so the split point in the plane
// is the cut's (0.5, 0), not the edge's own (0.5, 1e-5).
TEST(FaceSplitCuts, MetEdgeMovesOntoTheCutEnd)
{
    KV_FACE* f = unit_square(false);
    KV_TEDGE* bottom = f->ob->te0;
    KV_SPLINE* bs = bottom->pedge->bs0;
    for (KV_NODE* n = bs->node0; n && n->Pw; n = n->next) {
        n->Pw[1] += 1e-5;
        if (n->Pw == kv_bs_last_cp(bs)) break;
    }
    kv_bs_set_box(bs);
    kv_update_box(bottom->pedge);
    bottom->pe_tol = 1e-4;
    // Its neighbours meet it there.
    bottom->prev->pe_tol = bottom->next->pe_tol = 1e-4;
    KV_CURVE* k = polyline({0.5, -0.5, 0, 0.5, 1.5, 0});
    int st = 0;
    EXPECT_EQ(kv_face_split(f, k, 1e-6, 1e-6, &st), 1);
    EXPECT_EQ(st, 0);
    int seen = 0;
    for (KV_FACE* g : kvtest::face_ring(f))
        for (KV_TEDGE* te : kvtest::edges_of(g->ob))
            if (te->gcon == 1)
                for (int end = 0; end < 2; ++end) {
                    const auto uv = pc_at(te, end);
                    if (uv[1] < 0.5) {
                        EXPECT_NEAR(uv[0], 0.5, 1e-12);
                        EXPECT_NEAR(uv[1], 0.0, 1e-12);
                        ++seen;
                    }
                }
    EXPECT_EQ(seen, 2);
    KV_OB* o = k;
    kv_delete(&o);
    kvtest::free_face_ring(f);
}

// With the window flag (always 1) both faces of a split have their
// surfaces cut down to the widened window of their outer loops: the left
// half [0, 0.5] widens to [0, 0.625] on the one-span square, the right
// half [0.5, 1] to [0.375, 1]; each face's box is its surface's.
TEST(FaceSplitCuts, WindowCutsTheSurfaces)
{
    EXPECT_EQ(kv_fsplit_window_flag(), 1);
    KV_FACE* f = unit_square(false);
    KV_CURVE* k = polyline({0.5, -0.5, 0, 0.5, 1.5, 0});
    int st = 0;
    ASSERT_EQ(kv_face_split(f, k, 1e-6, 1e-6, &st), 1);
    std::vector<KV_FACE*> ring = kvtest::face_ring(f);
    ASSERT_EQ(ring.size(), 2u);
    const double want[2][4] = {{0, 0, 0.625, 1}, {0.375, 0, 1, 1}};
    for (int i = 0; i < 2; ++i) {
        double d[4];
        kv_domain((KV_OB*)ring[i]->srf, d);
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(d[j], want[i][j], 1e-12) << i << " " << j;
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(ring[i]->box->min[j], ring[i]->srf->box->min[j]);
            EXPECT_EQ(ring[i]->box->max[j], ring[i]->srf->box->max[j]);
        }
    }
    check_pieces(f);
    KV_OB* o = k;
    kv_delete(&o);
    kvtest::free_face_ring(f);
}

// Records that cannot be made fail the preparation with 6189, detail 1:
// a plane curve cannot meet the face's 3-D edges.
TEST(FaceSplitCuts, FailedRecordsReport6189)
{
    HookScope hook;
    KV_FACE* f = unit_square(false);
    const double a[2] = {0.5, -0.5}, b[2] = {0.5, 1.5};
    KV_CURVE* flat = kv_crv_line(a, b, 2);
    ASSERT_NE(flat, nullptr);
    {
        int st = 0;
        EXPECT_EQ(kv_face_split(f, flat, 1e-6, 1e-6, &st), 0);
        EXPECT_NE(st, 0);
        ASSERT_FALSE(g_reports.empty());
        EXPECT_EQ(g_reports.back(), (std::array<int, 2>{6189, 1}));
        EXPECT_EQ(kvtest::face_ring(f).size(), 1u);
    }
    KV_OB* o = flat;
    kv_delete(&o);
    kvtest::free_face_ring(f);
}

TEST(FaceSplit, CurvedFacesAgainstClosedForms)
{
    for (const SplitCase& c : curved_cases()) run_case(c);
}

TEST(FaceSplit, UnitSquareAgainstClosedForms)
{
    for (const SplitCase& c : square_cases()) run_case(c);
}

// A cut from one hole to the other makes them one hole: no new face, the
// outer loop still the face's first, the area what it was.
TEST(FaceSplit, TwoHolesJoinedOuterLoopStaysFirst)
{
    for (int reversed = 0; reversed < 2; ++reversed) {
        SCOPED_TRACE(reversed ? "right to left" : "left to right");
        KV_FACE* f = unit_square(false);
        kvtest::polygon_bnd({0.2, 0.4, 0.2, 0.6, 0.3, 0.6, 0.3, 0.4}, 1, f);
        kvtest::polygon_bnd({0.7, 0.4, 0.7, 0.6, 0.8, 0.6, 0.8, 0.4}, 1, f);
        KV_BOUNDARY* outer = f->ob;
        KV_CURVE* k = reversed ? polyline({0.75, 0.5, 0, 0.25, 0.5, 0}) : polyline({0.25, 0.5, 0, 0.75, 0.5, 0});
        int st = 0;
        EXPECT_EQ(kv_face_split(f, k, 1e-6, 1e-6, &st), 0);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(kvtest::face_ring(f).size(), 1u);
        EXPECT_EQ(f->ob, outer);
        EXPECT_EQ(f->ob->btype, 0);
        const std::vector<KV_BOUNDARY*> loops = kvtest::bnds_of(f);
        ASSERT_EQ(loops.size(), 2u);
        EXPECT_EQ(loops[1]->btype, 1);
        EXPECT_NEAR(face_area(f), 0.96, 1e-9);
        EXPECT_NEAR(loop_area(sample_loop(loops[1])), -0.04, 1e-9);
        check_pieces(f);
        KV_OB* o = k;
        kv_delete(&o);
        kvtest::free_face_ring(f);
    }
}

// A loop without edges has no twin loop.
TEST(FaceSplitEdges, TwinOfAnEmptyLoopIsNone)
{
    KV_BOUNDARY* b = kv_bld_boundary(nullptr, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(kv_bnd_twin_copy(b), nullptr);
    EXPECT_EQ(b->te0, nullptr);
    EXPECT_EQ(kv_bnd_twin_copy(nullptr), nullptr);
    KV_OB* o = b;
    kv_delete(&o);
}

TEST(FaceSplit, NothingChanges)
{
    struct Row {
        const char* name;
        std::vector<double> pts;
    } rows[] = {{"outside", {2, 2, 0, 3, 3, 0}}, {"along an edge", {-0.5, 0, 0, 1.5, 0, 0}}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        KV_FACE* f = unit_square(false);
        KV_CURVE* k = polyline(r.pts);
        int st = 0;
        EXPECT_EQ(kv_face_split(f, k, 1e-6, 1e-6, &st), -1);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(kvtest::face_ring(f).size(), 1u);
        EXPECT_EQ(kvtest::bnds_of(f).size(), 1u);
        EXPECT_NEAR(face_area(f), 1.0, 1e-9);
        KV_OB* o = k;
        kv_delete(&o);
        kvtest::free_face_ring(f);
    }
}

}  // namespace fsplit_test
