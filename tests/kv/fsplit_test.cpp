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
#include <vector>

#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/topology/kv_access.h"
#include "kv/topology/kv_face_query.h"
#include "kv/topology/kv_fsplit.h"
#include "kv/topology/kv_fsplit_cut.h"
#include "kv_topo_util.h"
#include "te_face_fixtures.h"

namespace fsplit_test {

namespace {

using Loop = std::vector<std::array<double, 2>>;

// The loop's p-curves sampled densely, in loop order.
Loop sample_loop(KV_BOUNDARY* b, int n = 400)
{
    Loop pts;
    for (KV_TEDGE* te : kvtest::edges_of(b)) {
        double d[2];
        kv_domain((KV_OB*)te->pedge, d);
        for (int i = 0; i < n; ++i) {
            double uv[2];
            kv_eval1_0(d[0] + (d[1] - d[0]) * i / n, (KV_OB*)te->pedge, uv);
            pts.push_back({uv[0], uv[1]});
        }
    }
    return pts;
}

double loop_area(const Loop& p)
{
    double a = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const auto& q = p[i];
        const auto& r = p[(i + 1) % p.size()];
        a += 0.5 * (q[0] * r[1] - r[0] * q[1]);
    }
    return a;
}

double face_area(KV_FACE* f)
{
    double a = 0;
    for (KV_BOUNDARY* b : kvtest::bnds_of(f)) a += loop_area(sample_loop(b));
    return a;
}

// Crossings of the ray towards +u: odd inside.
bool in_loop(const Loop& p, double u, double v)
{
    bool in = false;
    for (size_t i = 0; i < p.size(); ++i) {
        const auto& a = p[i];
        const auto& b = p[(i + 1) % p.size()];
        if ((a[1] > v) != (b[1] > v)) {
            const double x = a[0] + (v - a[1]) * (b[0] - a[0]) / (b[1] - a[1]);
            if (x > u) in = !in;
        }
    }
    return in;
}

bool in_face(KV_FACE* f, double u, double v)
{
    bool in = false;
    for (KV_BOUNDARY* b : kvtest::bnds_of(f))
        if (in_loop(sample_loop(b, 60), u, v)) in = !in;
    return in;
}

std::vector<KV_FACE*> ring_of(KV_FACE* f)
{
    std::vector<KV_FACE*> v;
    KV_FACE* g = f;
    do {
        v.push_back(g);
        g = g->next;
    } while (g && g != f && v.size() < 50);
    return v;
}

void free_ring(KV_FACE* f)
{
    for (KV_FACE* g : ring_of(f)) {
        g->next = g->prev = g;
        KV_OB* o = g;
        kv_delete(&o);
    }
}

// Topology and geometry of every piece: loops closed exactly in the plane,
// twins mutual with the stated continuity, S(pedge) on the 3-D curve.
// A slit hole encloses no area, so the loop check answers 12 (a hole
// must turn clockwise) for it and for nothing else.
void check_pieces(KV_FACE* f, bool slit_hole = false)
{
    for (KV_FACE* g : ring_of(f)) {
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
    std::vector<KV_FACE*> ring = ring_of(f);
    ASSERT_EQ(ring.size(), c.areas.size());
    for (size_t i = 0; i < ring.size(); ++i) EXPECT_NEAR(face_area(ring[i]), c.areas[i], 2e-5) << i;
    check_pieces(f, std::string(c.name) == "slit");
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
    free_ring(f);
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

std::vector<SplitCase> curved_cases()
{
    KV_FACE* probe = cyl_face();
    const auto d = dom(probe);
    const double A = cyl_area(probe);
    free_ring(probe);
    const double vm = d[2] + 0.3 * (d[3] - d[2]);
    return {
        {"cylinder ruling", [] { return cyl_face(); }, cyl_ruling, 1, {0.7 * A, 0.3 * A},
         [=](double, double v) { return v > vm ? 0 : 1; }},
        {"cylinder flipped", [] { return cyl_face(1); }, cyl_ruling, 1, {0.7 * A, 0.3 * A},
         [=](double, double v) { return v > vm ? 0 : 1; }},
        {"bicubic S(c(t))", [] { return kvtest::trimmed_bicubic_face(); }, bicubic_iso, 1, {1.8, 1.8},
         [](double u, double) { return u < 1.5 ? 0 : 1; }},
    };
}

}  // namespace

TEST(FaceSplit, CurvedFacesAgainstClosedForms)
{
    for (const SplitCase& c : curved_cases()) run_case(c);
}

TEST(FaceSplit, UnitSquareAgainstClosedForms)
{
    for (const SplitCase& c : square_cases()) run_case(c);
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
        EXPECT_EQ(ring_of(f).size(), 1u);
        EXPECT_EQ(kvtest::bnds_of(f).size(), 1u);
        EXPECT_NEAR(face_area(f), 1.0, 1e-9);
        KV_OB* o = k;
        kv_delete(&o);
        free_ring(f);
    }
}

}  // namespace fsplit_test
