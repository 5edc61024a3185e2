// Planar face pairs through the face-face driver, against the closed-form
// stretches: two planes meet in one line, and the answer is the part of it
// inside both faces.  Each row names the stretches (end points in space)
// and, where the pair crosses, the faces' boundary polygons, so which edge
// an end must be tied to follows from the geometry alone.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/intersect/face/kv_tedl.h"
#include "kv/intersect/face/kv_xff.h"
#include "kv/intersect/face/kv_xff_header.h"
#include "kv/intersect/face/kv_xff_types.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"
#include "shtri_fixtures.h"

namespace xff_plane_pairs_test {

namespace {

using V3 = std::array<double, 3>;
constexpr double kTol = 1e-9;

V3 sub(const V3& a, const V3& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double dot(const V3& a, const V3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
double len(const V3& a)
{
    return std::sqrt(dot(a, a));
}

// Distance from P to the closed segment [a, b].
double seg_dist(const V3& P, const V3& a, const V3& b)
{
    const V3 d = sub(b, a);
    const double dd = dot(d, d);
    double t = dd > 0 ? dot(sub(P, a), d) / dd : 0;
    t = std::fmin(1.0, std::fmax(0.0, t));
    const V3 f{a[0] + t * d[0] - P[0], a[1] + t * d[1] - P[1], a[2] + t * d[2] - P[2]};
    return len(f);
}

// A free plane face with corners o, o + u, o + u + v, o + v.
KV_FACE* quad_face(const V3& o, const V3& u, const V3& v)
{
    const V3 p1{o[0] + u[0], o[1] + u[1], o[2] + u[2]};
    const V3 p3{o[0] + v[0], o[1] + v[1], o[2] + v[2]};
    return kvtest::natural_face(kv_srf_plane_3pt(o.data(), p1.data(), p3.data()), 1);
}

std::vector<V3> quad_corners(const V3& o, const V3& u, const V3& v)
{
    return {o, {o[0] + u[0], o[1] + u[1], o[2] + u[2]},
            {o[0] + u[0] + v[0], o[1] + u[1] + v[1], o[2] + u[2] + v[2]},
            {o[0] + v[0], o[1] + v[1], o[2] + v[2]}};
}

// The face on z = 0 over [0, 1]^2 with the square hole [0.25, 0.75]^2.
KV_FACE* holed_square()
{
    return kvtest::plane_face(1, 1, {0, 0, 1, 0, 1, 1, 0, 1}, {{0.25, 0.25, 0.25, 0.75, 0.75, 0.75, 0.75, 0.25}});
}

KV_OB* entry_curve(KV_TEDL* e)
{
    if (e->te->edge) return e->te->edge;
    return e->te->twin ? e->te->twin->edge : nullptr;
}

// The point at the start (end 0) or end of an entry in its own direction:
// its p-curve through its face's surface.
V3 entry_end(KV_TEDL* e, KV_FACE* f, int end)
{
    double pd[2], uv[2];
    V3 X{0, 0, 0};
    kv_domain((KV_OB*)e->te->pedge, pd);
    kv_eval1_0(end ? pd[1] : pd[0], (KV_OB*)e->te->pedge, uv);
    kv_eval_srf_pt(uv[0], uv[1], f->srf, X.data());
    return X;
}

// The end points of a trimmed edge's 3-D curve.
bool edge_ends(KV_TEDGE* te, V3& a, V3& b)
{
    KV_OB* c = te->edge ? te->edge : (te->twin ? te->twin->edge : nullptr);
    double d[2];
    if (!c || kv_domain(c, d) < 0) return false;
    return kv_eval1_0(d[0], c, a.data()) >= 0 && kv_eval1_0(d[1], c, b.data()) >= 0;
}

bool on_polygons(const V3& P, const std::vector<std::vector<V3>>& polys)
{
    for (const auto& poly : polys)
        for (size_t i = 0; i < poly.size(); ++i)
            if (seg_dist(P, poly[i], poly[(i + 1) % poly.size()]) < kTol) return true;
    return false;
}

struct Stretch {
    V3 p, q;
};

struct Row {
    std::string name;
    KV_FACE* (*faceA)();
    KV_FACE* (*faceB)();
    std::vector<Stretch> want;
    // Boundary polygons of A and B (outer, then holes); empty where the
    // pair touches or coincides and only the geometry is checked.
    std::vector<std::vector<V3>> bndA, bndB;
    // How far the found ends may lie from the closed form's.
    double tol = kTol;
};

const V3 kO{0, 0, 0}, kX{1, 0, 0}, kY{0, 1, 0};

KV_FACE* unit_square()
{
    return quad_face(kO, kX, kY);
}

// Rows' second faces and their polygons.
const V3 kCrossO{0.5, -0.5, -0.5}, kCrossU{0, 1.25, 0}, kCrossV{0, 0, 1};
const V3 kObliqueO{-0.5, -0.75, -0.5}, kObliqueU{2, 2, 0}, kObliqueV{0, 0, 1};
const V3 kLongO{0.5, -0.5, -0.5}, kLongU{0, 2, 0}, kLongV{0, 0, 1};
const V3 kInHoleO{0.5, 0.3, -0.5}, kInHoleU{0, 0.4, 0}, kInHoleV{0, 0, 1};
const V3 kTouchO{0.2, 0.5, 0}, kTouchU{0.6, 0, 0}, kTouchV{0, 0, 1};
const V3 kCornerO{0.5, 0.5, 0}, kCornerU{0.3, 0, 0.3}, kCornerV{0, 0.3, 0.3};

std::vector<Row> rows()
{
    const std::vector<std::vector<V3>> square{quad_corners(kO, kX, kY)};
    const std::vector<std::vector<V3>> holed{quad_corners(kO, kX, kY),
                                             quad_corners({0.25, 0.25, 0}, {0.5, 0, 0}, {0, 0.5, 0})};
    return {
        {"crossing at 90 deg", unit_square, [] { return quad_face(kCrossO, kCrossU, kCrossV); },
         {{{0.5, 0, 0}, {0.5, 0.75, 0}}}, square, {quad_corners(kCrossO, kCrossU, kCrossV)}},
        {"crossing at 45 deg, ends on two sides of A", unit_square,
         [] { return quad_face(kObliqueO, kObliqueU, kObliqueV); },
         {{{0.25, 0, 0}, {1, 0.75, 0}}}, square, {quad_corners(kObliqueO, kObliqueU, kObliqueV)}},
        {"through the other's hole, two stretches", holed_square,
         [] { return quad_face(kLongO, kLongU, kLongV); },
         {{{0.5, 0, 0}, {0.5, 0.25, 0}}, {{0.5, 0.75, 0}, {0.5, 1, 0}}}, holed,
         {quad_corners(kLongO, kLongU, kLongV)}},
        {"inside the other's hole", holed_square, [] { return quad_face(kInHoleO, kInHoleU, kInHoleV); }, {}, {}, {}},
        {"touching along an edge", unit_square, [] { return quad_face(kTouchO, kTouchU, kTouchV); },
         {{{0.2, 0.5, 0}, {0.8, 0.5, 0}}}, {}, {}},
        {"touching along an edge a fraction of the tolerance above", unit_square,
         [] { return quad_face({0.2, 0.5, 4e-7}, kTouchU, kTouchV); },
         {{{0.2, 0.5, 0}, {0.8, 0.5, 0}}}, {}, {}, 1e-6},
        {"a corner touching", unit_square, [] { return quad_face(kCornerO, kCornerU, kCornerV); }, {}, {}, {}},
        {"parallel apart", unit_square, [] { return quad_face({0, 0, 0.5}, kX, kY); }, {}, {}, {}},
        {"coplanar, overlapping", unit_square, [] { return quad_face({0.5, 0.5, 0}, kX, kY); },
         {{{1, 0.5, 0}, {1, 1, 0}},
          {{0.5, 1, 0}, {1, 1, 0}},
          {{0.5, 0.5, 0}, {0.5, 1, 0}},
          {{0.5, 0.5, 0}, {1, 0.5, 0}}},
         {}, {}},
    };
}

void free_face(KV_FACE* f)
{
    KV_OB* o = (KV_OB*)f;
    kv_delete(&o);
}

}  // namespace

// Every stretch is found once, as a straight curve between the closed
// form's end points, its p-curves ending there on both faces; where the
// pair crosses, an end on a face's boundary is tied to an edge of that face
// through it, and an end inside the face to none.
TEST(XffPlanePairs, StretchesAndTheirEdgesFollowTheClosedForm)
{
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        KV_FACE* fA = row.faceA();
        KV_FACE* fB = row.faceB();
        ASSERT_TRUE(fA && fB);
        for (KV_FACE* f : {fA, fB}) {
            const int form = kv_srf_form(f->srf);
            EXPECT_TRUE(form == 1 || form == 21) << form;
        }
        KV_XFF_HEADER* h = kv_bld_xff_header(fA, fB, nullptr, nullptr, 1e-7);
        int st = 0;
        kv_xff(h, &st);
        EXPECT_EQ(st, 0);
        const std::vector<KV_TEDL*> a = kvtest::ring(h->nteAdp), b = kvtest::ring(h->nteBdp);
        ASSERT_EQ(a.size(), row.want.size());
        ASSERT_EQ(b.size(), row.want.size());
        std::vector<int> found(row.want.size(), 0);
        for (size_t i = 0; i < a.size(); ++i) {
            ASSERT_TRUE(a[i]->te && b[i]->te);
            EXPECT_EQ(a[i]->te->twin, b[i]->te);
            V3 s, e;
            ASSERT_TRUE(edge_ends(a[i]->te, s, e));
            size_t k = 0;
            for (; k < row.want.size(); ++k) {
                const Stretch& w = row.want[k];
                if ((len(sub(s, w.p)) < row.tol && len(sub(e, w.q)) < row.tol) ||
                    (len(sub(s, w.q)) < row.tol && len(sub(e, w.p)) < row.tol))
                    break;
            }
            ASSERT_LT(k, row.want.size()) << "a stretch no closed form names, entry " << i;
            ++found[k];
            // The curve is the straight stretch between its ends.
            KV_OB* c = entry_curve(a[i]);
            double d[2];
            ASSERT_GE(kv_domain(c, d), 0);
            double length = 0;
            V3 prev = s;
            for (int j = 1; j <= 40; ++j) {
                V3 P;
                kv_eval1_0(d[0] + (d[1] - d[0]) * j / 40, c, P.data());
                EXPECT_LT(seg_dist(P, row.want[k].p, row.want[k].q), row.tol);
                length += len(sub(P, prev));
                prev = P;
            }
            EXPECT_NEAR(length, len(sub(row.want[k].q, row.want[k].p)), 2 * row.tol);
            for (int side = 0; side < 2; ++side) {
                KV_TEDL* en = side ? b[i] : a[i];
                KV_FACE* f = side ? fB : fA;
                const auto& polys = side ? row.bndB : row.bndA;
                for (int end = 0; end < 2; ++end) {
                    const V3 P = entry_end(en, f, end);
                    EXPECT_TRUE(len(sub(P, s)) < row.tol || len(sub(P, e)) < row.tol) << "side " << side << " end " << end;
                    if (polys.empty()) continue;
                    KV_TEDGE* ote = end ? en->ote1 : en->ote0;
                    if (!on_polygons(P, polys)) {
                        EXPECT_EQ(ote, nullptr) << "side " << side << " end " << end;
                        continue;
                    }
                    ASSERT_NE(ote, nullptr) << "side " << side << " end " << end;
                    EXPECT_TRUE(ote->owner && ote->owner->owner == f) << "side " << side << " end " << end;
                    V3 q0, q1;
                    ASSERT_TRUE(edge_ends(ote, q0, q1));
                    EXPECT_LT(seg_dist(P, q0, q1), kTol) << "side " << side << " end " << end;
                }
            }
        }
        for (size_t k = 0; k < found.size(); ++k) EXPECT_EQ(found[k], 1) << "stretch " << k;
        kv_free_xff_header(&h);
        free_face(fA);
        free_face(fB);
    }
}

}  // namespace xff_plane_pairs_test
