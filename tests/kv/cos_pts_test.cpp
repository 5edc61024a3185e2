// Samples where a curve on a face meets the face's trimmed edges: lines and
// arcs against a plane square with a round hole (crossings at the circle's
// closed-form points, an overlap along an edge, a vertex), a cylinder face
// with its seam (twin parameters) and a sphere face with collapsed poles;
// spans classified; the insertion, stretch and tidy rules as tables of
// hand-built rings; refusals.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <ostream>
#include <vector>

#include "cos_fixtures.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/intersect/curve/kv_ccxd.h"
#include "kv/intersect/curve/kv_xcc.h"
#include "kv/intersect/ssi/kv_cos_pts.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/topology/kv_access.h"
#include "kv_curve_util.h"
#include "kv_test_util.h"

namespace cos_pts_test {

using namespace kvtest;

namespace {

template <class T> void drop_cos(T* p)
{
    KV_OB* ob = p;
    if (ob) kv_delete(&ob);
}

std::vector<KV_COS_PT*> members(KV_COS_PT* ring)
{
    std::vector<KV_COS_PT*> v;
    for (KV_COS_PT* p = ring; p; p = p->next == ring ? nullptr : p->next) v.push_back(p);
    return v;
}

// Every edge of the face against the curve, merged into one ring.
KV_COS_PT* all_samples(KV_FACE* face, KV_CURVE* pcurve, KV_CURVE* curve, double tol = 1e-6)
{
    KV_COS_PT* ring = nullptr;
    KV_BOUNDARY* b = face->ob;
    do {
        KV_TEDGE* te = b->te0;
        do {
            KV_COS_PT* r = kv_cos_x_tedge(pcurve, curve, te, tol);
            for (KV_COS_PT* p : members(r)) kv_cos_snap_ends(p, tol);
            kv_cos_merge(&r, &ring, pcurve, face->srf, tol);
            EXPECT_EQ(r, nullptr);
            te = te->next;
        } while (te != b->te0);
        b = b->next;
    } while (b != face->ob);
    return ring;
}

// The caller's end samples around the ring.
void add_ends(KV_COS_PT** ring, KV_FACE* face, KV_CURVE* pcurve)
{
    double d[2], uv[2][2];
    kv_domain(pcurve, d);
    kv_eval1_0(d[0], pcurve, uv[0]);
    kv_eval1_0(d[1], pcurve, uv[1]);
    const double none[2] = {KV_COS_NONE, KV_COS_NONE};
    KV_COS_PT* s = kv_bld_cos_pt(nullptr, face, nullptr, d[0], nullptr, d[0], uv[0], KV_COS_NONE,
                                 nullptr, KV_COS_NONE, none, KV_COS_NONE, none, KV_COS_NONE,
                                 KV_COS_NONE, -3, 1, 1);
    KV_COS_PT* e = kv_bld_cos_pt(nullptr, face, nullptr, d[1], nullptr, d[1], uv[1], KV_COS_NONE,
                                 nullptr, KV_COS_NONE, none, KV_COS_NONE, none, KV_COS_NONE,
                                 KV_COS_NONE, 1, 3, 1);
    kv_cos_insert(s, ring, 1e-9);
    kv_cos_insert(e, ring, 1e-9);
}

std::vector<int> span_codes(KV_COS_PT* ring)
{
    std::vector<int> v;
    for (KV_COS_PT* p : members(ring))
        if (p->next != ring) v.push_back(p->after);
    return v;
}

// Crossings of a line and of an arc with the hole, at the circle's points.
TEST(CosXTedge, CrossingsWithTheHoleAtTheClosedFormPoints)
{
    KV_FACE* face = cos_holed_plane();
    const double r3 = std::sqrt(0.75);
    struct Case {
        const char* what;
        KV_CURVE* pcurve;
        KV_CURVE* curve;
        std::vector<std::array<double, 2>> want;  // crossing points in order
        std::vector<int> spans;
    };
    const double c2[3] = {3, 2, 0}, n[3] = {0, 0, 1}, s[3] = {4, 2, 0};
    std::vector<Case> cases = {
        {"line y = 2.5", cos_line2(0.5, 2.5, 3.5, 2.5), cos_line3(0.5, 2.5, 0, 3.5, 2.5, 0),
         {{2 - r3, 2.5}, {2 + r3, 2.5}}, {1, -1, 1}},
        {"line, p-curve only", cos_line2(0.5, 2.5, 3.5, 2.5), nullptr,
         {{2 - r3, 2.5}, {2 + r3, 2.5}}, {1, -1, 1}},
        {"line, 3-D curve only", nullptr, cos_line3(0.5, 2.5, 0, 3.5, 2.5, 0), {}, {}},
        {"arc about (3, 2)", kv_crv_from_bs(kv_bs_arc(c2, n, 1, s, M_PI / 2, 3 * M_PI / 2, 2)),
         kv_crv_from_bs(kv_bs_arc(c2, n, 1, s, M_PI / 2, 3 * M_PI / 2, 3)),
         {{2.5, 2 + r3}, {2.5, 2 - r3}}, {1, -1, 1}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.pcurve) kv_obj_box(c.pcurve);
        if (c.curve) kv_obj_box(c.curve);
        KV_COS_PT* ring = all_samples(face, c.pcurve, c.curve);
        std::vector<KV_COS_PT*> got = members(ring);
        // Without a p-curve the 3-D points have no p-curve parameter.
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            KV_COS_PT* p = got[i];
            EXPECT_NEAR(p->uv_pcrv[0], c.want[i][0], 1e-7);
            EXPECT_NEAR(p->uv_pcrv[1], c.want[i][1], 1e-7);
            EXPECT_NEAR(p->P_crv[0], c.want[i][0], 1e-6);
            EXPECT_NEAR(p->P_crv[1], c.want[i][1], 1e-6);
            EXPECT_NEAR(p->uv_pedge[0], c.want[i][0], 1e-7);
            EXPECT_NEAR(p->uv_pedge[1], c.want[i][1], 1e-7);
            // The stored parameters give the stored points on each curve.
            const Pt at = crv_eval(c.pcurve, p->t_pcrv);
            EXPECT_NEAR(at[0], c.want[i][0], 1e-7);
            EXPECT_NEAR(at[1], c.want[i][1], 1e-7);
            if (c.curve) {
                const Pt q = crv_eval(c.curve, p->t_crv);
                EXPECT_NEAR(q[0], c.want[i][0], 1e-6);
                EXPECT_NEAR(q[1], c.want[i][1], 1e-6);
            }
            const Pt e = crv_eval(p->tedge->pedge, p->t_pedge);
            EXPECT_NEAR(e[0], c.want[i][0], 1e-7);
            EXPECT_LT(p->uv_dist, 1e-7);
            EXPECT_EQ(p->face, face);
            EXPECT_EQ(p->tedge->owner, face->ob->next);  // the hole's edges
            EXPECT_EQ(p->t_twin, KV_COS_NONE);
            if (i > 0) {
                EXPECT_GT(p->t_pcrv, got[i - 1]->t_pcrv);
            }
        }
        if (!c.spans.empty()) {
            add_ends(&ring, face, c.pcurve);
            EXPECT_EQ(kv_cos_classify_spans(ring, c.pcurve, face), 0);
            EXPECT_EQ(span_codes(ring), c.spans);
        }
        kv_free_cos_pts(&ring);
        EXPECT_EQ(ring, nullptr);
        drop_cos(c.pcurve);
        drop_cos(c.curve);
    }
    drop_cos(face);
}

// A chord of the hole's upper right quarter that starts (ends) within the
// caller's tolerance (1e-5) of the circle, inside the hole, and leaves it
// across the same edge: only the 3-D intersection sees the meeting at the
// end (the parameter-plane one runs at 1e-6), and its sample joins the
// edge's parameter-plane crossing.
TEST(CosXTedge, EndSamplesOfTheThreeDRing)
{
    KV_FACE* face = cos_holed_plane();
    const double e = 5e-6, a = M_PI / 3, b = M_PI / 9;
    const double S[2] = {2 + (1 - e) * std::cos(a), 2 + (1 - e) * std::sin(a)};
    const double P[2] = {2 + std::cos(b), 2 + std::sin(b)};
    const double E[2] = {S[0] + 1.3 * (P[0] - S[0]), S[1] + 1.3 * (P[1] - S[1])};
    for (int end = 0; end < 2; ++end) {
        SCOPED_TRACE(end ? "end" : "start");
        const double* A = end ? E : S;
        const double* B = end ? S : E;
        KV_CURVE* pc = cos_line2(A[0], A[1], B[0], B[1]);
        KV_CURVE* cv = cos_line3(A[0], A[1], 0, B[0], B[1], 0);
        KV_COS_PT* ring = all_samples(face, pc, cv, 1e-5);
        std::vector<KV_COS_PT*> got = members(ring);
        ASSERT_EQ(got.size(), 2u);
        KV_COS_PT* at = got[end ? 1 : 0];
        KV_COS_PT* cross = got[end ? 0 : 1];
        EXPECT_NEAR(at->t_pcrv, end ? 1 : 0, 1e-9);
        EXPECT_EQ(at->from_uv, 0);
        EXPECT_EQ(end ? at->after : at->before, 5);
        EXPECT_NEAR(at->dist, e, 1e-8);
        EXPECT_EQ(at->tedge, cos_edge(face, 1, 3));
        EXPECT_NEAR(cross->t_pcrv, end ? 0.3 / 1.3 : 1 / 1.3, 1e-8);
        EXPECT_EQ(cross->from_uv, 1);
        EXPECT_EQ(cross->tedge, cos_edge(face, 1, 3));
        kv_free_cos_pts(&ring);
        drop_cos(pc);
        drop_cos(cv);
    }
    drop_cos(face);
}

// A curve along the bottom edge is one overlap stretch; a line through the
// hole's vertex at angle 0 gives one sample snapped onto it.
TEST(CosXTedge, OverlapAlongAnEdgeAndAVertex)
{
    KV_FACE* face = cos_holed_plane();
    {
        KV_CURVE* pc = cos_line2(1, 0, 3, 0);
        KV_CURVE* c = cos_line3(1, 0, 0, 3, 0, 0);
        KV_COS_PT* ring = all_samples(face, pc, c);
        std::vector<KV_COS_PT*> got = members(ring);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0]->after, 0);
        EXPECT_EQ(got[1]->before, 0);
        EXPECT_NEAR(got[0]->t_pcrv, 0, 1e-9);
        EXPECT_NEAR(got[1]->t_pcrv, 1, 1e-9);
        EXPECT_EQ(got[0]->tedge, cos_edge(face, 0, 0));
        EXPECT_NEAR(got[0]->t_pedge, 0.25, 1e-9);
        EXPECT_NEAR(got[1]->t_pedge, 0.75, 1e-9);
        // The overlap span stays unclassified.
        add_ends(&ring, face, pc);
        EXPECT_EQ(kv_cos_classify_spans(ring, pc, face), 0);
        for (KV_COS_PT* p : members(ring)) {
            if (p->next != ring) {
                EXPECT_EQ(p->after, 0) << p->t_pcrv;
            }
        }
        kv_free_cos_pts(&ring);
        drop_cos(pc);
        drop_cos(c);
    }
    {
        KV_CURVE* pc = cos_line2(2.5, 2, 3.5, 2);
        KV_CURVE* c = cos_line3(2.5, 2, 0, 3.5, 2, 0);
        KV_COS_PT* ring = all_samples(face, pc, c);
        std::vector<KV_COS_PT*> got = members(ring);
        ASSERT_EQ(got.size(), 1u);
        KV_COS_PT* p = got[0];
        EXPECT_NEAR(p->t_pcrv, 0.5, 1e-7);
        EXPECT_NEAR(p->P_edge[0], 3, 1e-12);
        EXPECT_NEAR(p->P_edge[1], 2, 1e-12);
        // Snapped onto an end of the edge's curves.
        EXPECT_TRUE(p->t_pedge == 0 || p->t_pedge == 1) << p->t_pedge;
        EXPECT_TRUE(p->t_edge == 0 || p->t_edge == 1) << p->t_edge;
        EXPECT_NEAR(p->uv_pedge[0], 3, 1e-12);
        kv_free_cos_pts(&ring);
        drop_cos(pc);
        drop_cos(c);
    }
    drop_cos(face);
}

// The cylinder: a line up the side crosses both circles; a curve ending on
// the seam gets the twin's parameter on the other copy of the seam.
TEST(CosXTedge, CylinderCirclesAndSeamTwin)
{
    KV_FACE* face = cos_cylinder_face();
    {
        KV_CURVE* pc = cos_line2(1, -0.5, 1, 1.5);
        KV_CURVE* c = cos_line3(0, 1, -0.5, 0, 1, 1.5);
        KV_COS_PT* ring = all_samples(face, pc, c);
        std::vector<KV_COS_PT*> got = members(ring);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_NEAR(got[0]->t_pcrv, 0.25, 1e-8);
        EXPECT_NEAR(got[1]->t_pcrv, 0.75, 1e-8);
        EXPECT_NEAR(got[0]->P_crv[2], 0, 1e-7);
        EXPECT_NEAR(got[1]->P_crv[2], 1, 1e-7);
        EXPECT_EQ(got[0]->tedge, cos_edge(face, 0, 0));
        EXPECT_EQ(got[1]->tedge, cos_edge(face, 0, 2));
        add_ends(&ring, face, pc);
        EXPECT_EQ(kv_cos_classify_spans(ring, pc, face), 0);
        EXPECT_EQ(span_codes(ring), (std::vector<int>{-1, 1, -1}));
        kv_free_cos_pts(&ring);
        drop_cos(pc);
        drop_cos(c);
    }
    {
        // v = 0.5 from u = 3 to the seam u = 4 (p-curve alone).
        KV_CURVE* pc = cos_line2(3, 0.5, 4, 0.5);
        KV_CURVE* c = nullptr;
        KV_TEDGE* seam = cos_edge(face, 0, 1);
        ASSERT_TRUE(seam->edge && seam->twin);
        KV_COS_PT* ring = kv_cos_x_tedge(pc, c, seam, 1e-6);
        std::vector<KV_COS_PT*> got = members(ring);
        ASSERT_GE(got.size(), 1u);
        KV_COS_PT* p = got.back();
        EXPECT_NEAR(p->t_pcrv, 1, 1e-8);
        EXPECT_NEAR(p->uv_pedge[0], 4, 1e-9);
        EXPECT_NEAR(p->uv_pedge[1], 0.5, 1e-8);
        EXPECT_NEAR(p->uv_twin[0], 0, 1e-9);
        EXPECT_NEAR(p->uv_twin[1], 0.5, 1e-7);
        EXPECT_NEAR(p->P_edge[0], 1, 1e-7);
        EXPECT_NEAR(p->P_edge[2], 0.5, 1e-7);
        kv_free_cos_pts(&ring);
        drop_cos(pc);
        drop_cos(c);
    }
    drop_cos(face);
}

// The cylinder's bottom circle is a closed edge: a sample at its vertex
// (1, 0, 0) lies at both of its ends, and is snapped onto the end whose
// p-curve point is the sample's own (u, v), at u = 0 or at the seam u = 4.
// The first end passing the test was taken: a stretch ending on the seam
// side had its p-curve end moved across the whole domain.
TEST(CosXTedge, SnapOnAClosedEdgeKeepsItsSeamSide)
{
    KV_FACE* face = cos_cylinder_face();
    KV_TEDGE* bottom = cos_edge(face, 0, 0);
    ASSERT_NE(kv_te_edge(bottom), nullptr);
    ASSERT_NE(bottom->pedge, nullptr);
    for (const double u : {0.0, 4.0}) {
        SCOPED_TRACE(u);
        const double uv[2] = {u, 0}, P[3] = {1, 0, 0}, none[2] = {KV_COS_NONE, KV_COS_NONE};
        KV_COS_PT* s = kv_bld_cos_pt(nullptr, face, bottom, 0.5, P, 0.5, uv, KV_COS_NONE, P,
                                     KV_COS_NONE, none, KV_COS_NONE, none, 0, 0, 1, 1, 0);
        ASSERT_NE(s, nullptr);
        kv_cos_snap_ends(s, 1e-6);
        EXPECT_NEAR(s->uv_pedge[0], u, 1e-12);
        EXPECT_NEAR(s->uv_pedge[1], 0, 1e-12);
        const Pt at = crv_eval(bottom->pedge, s->t_pedge);
        EXPECT_NEAR(at[0], u, 1e-12);
        EXPECT_NEAR(at[1], 0, 1e-12);
        EXPECT_NEAR(s->P_edge[0], 1, 1e-12);
        EXPECT_NEAR(s->P_edge[1], 0, 1e-12);
        kv_free_cos_pts(&s);
    }
    // Known by its p-curve parameter alone (its point not given): snapped
    // to that end.
    double pd[2];
    ASSERT_EQ(kv_domain(bottom->pedge, pd), 0);
    for (int end = 0; end < 2; ++end) {
        SCOPED_TRACE(end);
        const Pt want = crv_eval(bottom->pedge, pd[end]);
        const double far[3] = {10, 10, 10}, none[2] = {KV_COS_NONE, KV_COS_NONE};
        KV_COS_PT* s = kv_bld_cos_pt(nullptr, face, bottom, 0.5, far, 0.5, want.data(), KV_COS_NONE,
                                     far, pd[end], none, KV_COS_NONE, none, 0, 0, 1, 1, 0);
        ASSERT_NE(s, nullptr);
        kv_cos_snap_ends(s, 1e-6);
        EXPECT_NEAR(s->uv_pedge[0], want[0], 1e-12);
        EXPECT_NEAR(s->uv_pedge[1], want[1], 1e-12);
        EXPECT_NEAR(s->P_edge[0], 1, 1e-12);
        EXPECT_NEAR(s->P_edge[2], 0, 1e-12);
        kv_free_cos_pts(&s);
    }
    drop_cos(face);
}

// A meridian over the north pole, whose edge has no 3-D curve: without a
// p-curve the pole is projected onto the curve.
TEST(CosXTedge, SpherePoleEdge)
{
    KV_FACE* face = cos_sphere_face();
    KV_TEDGE* pole = cos_edge(face, 0, 2);
    ASSERT_EQ(pole->edge, nullptr);
    ASSERT_EQ(pole->twin, nullptr);
    const double O[3] = {0, 0, 0}, N[3] = {1, 0, 0}, S[3] = {0, 1, 0};
    KV_CURVE* c = kv_crv_from_bs(kv_bs_arc(O, N, 1, S, 0, 2 * M_PI / 3, 3));
    kv_obj_box(c);
    KV_COS_PT* ring = kv_cos_x_tedge(nullptr, c, pole, 1e-6);
    std::vector<KV_COS_PT*> got = members(ring);
    ASSERT_EQ(got.size(), 1u);
    KV_COS_PT* p = got[0];
    const Pt at = crv_eval(c, p->t_crv);
    EXPECT_NEAR(at[0], 0, 1e-7);
    EXPECT_NEAR(at[1], 0, 1e-6);
    EXPECT_NEAR(at[2], 1, 1e-7);
    EXPECT_NEAR(p->P_edge[2], 1, 1e-12);
    EXPECT_EQ(p->t_edge, KV_COS_NONE);
    EXPECT_EQ(p->t_pcrv, KV_COS_NONE);
    EXPECT_NEAR(p->uv_pedge[1], 2, 1e-12);
    EXPECT_EQ(p->before, 1);
    EXPECT_EQ(p->after, 1);
    EXPECT_EQ(p->from_uv, 0);
    kv_free_cos_pts(&ring);
    // A curve that stays below the pole meets nothing there.
    KV_CURVE* low = kv_crv_from_bs(kv_bs_arc(O, N, 1, S, 0, M_PI / 3, 3));
    kv_obj_box(low);
    EXPECT_EQ(kv_cos_x_tedge(nullptr, low, pole, 1e-6), nullptr);
    // With a p-curve up to the pole the parameter-plane route finds it.
    KV_CURVE* pc = cos_line2(1, 1, 1, 2);
    KV_CURVE* up = nullptr;
    ring = kv_cos_x_tedge(pc, up, pole, 1e-6);
    got = members(ring);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NEAR(got[0]->t_pcrv, 1, 1e-8);
    EXPECT_NEAR(got[0]->P_crv[2], 1, 1e-9);
    EXPECT_EQ(got[0]->t_edge, KV_COS_NONE);
    EXPECT_EQ(got[0]->from_uv, 1);
    kv_free_cos_pts(&ring);
    for (KV_CURVE* x : {c, low, pc, up}) drop_cos(x);
    drop_cos(face);
}

TEST(CosXTedge, Refusals)
{
    KV_FACE* face = cos_holed_plane();
    KV_TEDGE* te = cos_edge(face, 1, 0);
    KV_CURVE* pc = cos_line2(0.5, 1.5, 3.5, 1.5);
    KV_CURVE* c = cos_line3(0.5, 1.5, 0, 3.5, 1.5, 0);
    KV_COS_PT* r = kv_cos_x_tedge(pc, c, te, 1e-6);
    EXPECT_NE(r, nullptr) << "the fixture must meet the edge";
    kv_free_cos_pts(&r);
    EXPECT_EQ(kv_cos_x_tedge(nullptr, nullptr, te, 1e-6), nullptr);
    EXPECT_EQ(kv_cos_x_tedge(pc, c, nullptr, 1e-6), nullptr);
    KV_CURVE* keep = te->pedge;
    te->pedge = nullptr;
    EXPECT_EQ(kv_cos_x_tedge(pc, c, te, 1e-6), nullptr);
    te->pedge = keep;
    KV_BOUNDARY* owner = te->owner;
    te->owner = nullptr;
    EXPECT_EQ(kv_cos_x_tedge(pc, c, te, 1e-6), nullptr);
    te->owner = owner;
    KV_SURFACE* srf = face->srf;
    face->srf = nullptr;
    EXPECT_EQ(kv_cos_x_tedge(pc, c, te, 1e-6), nullptr);
    face->srf = srf;
    // Far apart in the plane, or in space: nothing is intersected.
    KV_CURVE* far2 = cos_line2(0.5, 3.7, 3.5, 3.7);
    EXPECT_EQ(kv_cos_x_tedge(far2, nullptr, te, 1e-6), nullptr);
    KV_CURVE* far3 = cos_line3(0.5, 1.5, 1, 3.5, 1.5, 1);
    EXPECT_EQ(kv_cos_x_tedge(nullptr, far3, te, 1e-6), nullptr);
    for (KV_CURVE* x : {pc, c, far2, far3}) drop_cos(x);
    drop_cos(face);
}

// ---------------------------------------------------------------------------
// Hand-built rings.  `mark` names each sample.

struct S {
    int id;
    double t;
    double uv_dist;
    int before, after, from_uv;
};

KV_COS_PT* make_ring(const std::vector<S>& v)
{
    KV_COS_PT* ring = nullptr;
    for (const S& s : v) {
        KV_COS_PT* p = kv_bld_cos_pt(&ring, nullptr, nullptr, s.t, nullptr, s.t, nullptr, 0,
                                     nullptr, 0, nullptr, 0, nullptr, 0, s.uv_dist, s.before,
                                     s.after, s.from_uv);
        p->mark = s.id;
    }
    return ring;
}

struct Got {
    int id, before, after;
    bool operator==(const Got& o) const
    {
        return id == o.id && before == o.before && after == o.after;
    }
};

std::ostream& operator<<(std::ostream& os, const Got& g)
{
    return os << "{" << g.id << ", " << g.before << ", " << g.after << "}";
}

std::vector<Got> got_of(KV_COS_PT* ring)
{
    std::vector<Got> v;
    for (KV_COS_PT* p : members(ring)) v.push_back({p->mark, p->before, p->after});
    return v;
}

TEST(CosRing, RecordsAndFree)
{
    KV_COS_PT* ring = nullptr;
    const double P[3] = {1, 2, 3}, uv[2] = {4, 5};
    KV_COS_PT* a = kv_bld_cos_pt(&ring, nullptr, nullptr, 0.5, P, 0.25, uv, 1, nullptr, 2,
                                 nullptr, 3, uv, 0.1, 0.2, -3, 1, 1);
    KV_COS_PT* b = kv_bld_cos_pt(&ring, nullptr, nullptr, 0.7, nullptr, 0.75, nullptr, 1, P, 2,
                                 uv, 3, nullptr, 0.1, 0.2, 1, 3, 0);
    ASSERT_EQ(ring, a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(a->prev, b);
    EXPECT_EQ(b->next, a);
    EXPECT_EQ(a->P_crv[2], 3);
    EXPECT_EQ(a->P_edge[0], 0);
    EXPECT_EQ(a->uv_pedge[1], 0);
    EXPECT_EQ(a->uv_twin[1], 5);
    EXPECT_EQ(b->P_crv[0], 0);
    EXPECT_EQ(b->uv_pcrv[1], 0);
    EXPECT_EQ(b->uv_twin[0], 0);
    EXPECT_EQ(a->before, -3);
    EXPECT_EQ(b->after, 3);
    EXPECT_EQ(a->from_uv, 1);
    EXPECT_EQ(b->from_uv, 0);
    EXPECT_EQ(a->mark, 0);
    kv_free_cos_pts(&ring);
    EXPECT_EQ(ring, nullptr);
    kv_free_cos_pts(&ring);
}

TEST(CosRing, InsertionRules)
{
    // 1 at 0.2, 2 at 0.5 opening an overlap to 3 at 0.8.
    const std::vector<S> base = {{1, 0.2, 0.5, -1, 1, 1}, {2, 0.5, 0.5, 1, 0, 1},
                                 {3, 0.8, 0.5, 0, 1, 1}};
    const double x = 0.01;
    struct Row {
        const char* what;
        S s;
        std::vector<S> ring;
        std::vector<Got> want;
    };
    const std::vector<Row> rows = {
        {"empty ring", {9, 0.3, 0.1, 1, 1, 1}, {}, {{9, 1, 1}}},
        {"before the head", {9, 0.1, 0.1, 1, 1, 1}, base,
         {{9, 1, 1}, {1, -1, 1}, {2, 1, 0}, {3, 0, 1}}},
        {"at the head, nearer: replaces it", {9, 0.205, 0.1, 1, 1, 1}, base,
         {{9, 1, 1}, {2, 1, 0}, {3, 0, 1}}},
        {"at the head, farther: the head takes its end codes", {9, 0.195, 0.9, 5, 5, 1}, base,
         {{1, 5, 5}, {2, 1, 0}, {3, 0, 1}}},
        {"at the head, a tie: the head stays", {9, 0.2, 0.5, 1, -1, 1}, base,
         {{1, -1, 1}, {2, 1, 0}, {3, 0, 1}}},
        {"new head keeps an overlap and an end code",
         {9, 0.2, 0.1, 1, 1, 1},
         {{1, 0.2, 0.5, 5, 0, 1}, {3, 0.8, 0.5, 0, 1, 1}},
         {{9, 5, 0}, {3, 0, 1}}},
        {"between, before an ordinary span", {9, 0.35, 0.1, 1, 1, 1}, base,
         {{1, -1, 1}, {9, 1, 1}, {2, 1, 0}, {3, 0, 1}}},
        {"inside an overlap stretch: dropped", {9, 0.65, 0.1, 1, 1, 1}, base,
         {{1, -1, 1}, {2, 1, 0}, {3, 0, 1}}},
        {"after the last", {9, 0.9, 0.1, 1, 1, 1}, base,
         {{1, -1, 1}, {2, 1, 0}, {3, 0, 1}, {9, 1, 1}}},
        {"at a sample, nearer: takes its codes but its own 5", {9, 0.505, 0.1, 5, 1, 1}, base,
         {{1, -1, 1}, {9, 5, 0}, {3, 0, 1}}},
        {"at a sample, farther: gives its 5 codes", {9, 0.795, 0.9, 1, -5, 1}, base,
         {{1, -1, 1}, {2, 1, 0}, {3, 0, -5}}},
        {"at a sample, a tie: the sample there stays", {9, 0.8, 0.5, 1, 1, 1}, base,
         {{1, -1, 1}, {2, 1, 0}, {3, 0, 1}}},
    };
    // A sample exactly one window away from one in the ring coincides.
    {
        KV_COS_PT* ring = make_ring({{1, 0, 0.5, -1, 1, 1}, {2, 0.5, 0.5, 1, 1, 1}});
        kv_cos_insert(make_ring({{9, 0.75, 0.1, 1, 1, 1}}), &ring, 0.25);
        EXPECT_EQ(got_of(ring), (std::vector<Got>{{1, -1, 1}, {9, 1, 1}}));
        kv_free_cos_pts(&ring);
    }
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        KV_COS_PT* ring = make_ring(r.ring);
        KV_COS_PT* s = make_ring({r.s});
        kv_cos_insert(s, &ring, x);
        EXPECT_EQ(got_of(ring), r.want);
        kv_free_cos_pts(&ring);
    }
}

TEST(CosRing, StretchRules)
{
    const double x = 0.01;
    struct Row {
        const char* what;
        std::vector<S> ring;
        std::vector<S> pair;
        std::vector<Got> want;
    };
    const std::vector<S> pair = {{8, 0.3, 0.5, 1, 0, 0}, {9, 0.6, 0.5, 0, 1, 0}};
    const std::vector<Row> rows = {
        {"empty ring", {}, pair, {{8, 1, 0}, {9, 0, 1}}},
        {"interior samples dropped",
         {{1, 0.1, 0.5, -1, 1, 1}, {2, 0.4, 0.5, 1, 1, 1}, {3, 0.5, 0.5, 1, 1, 1},
          {4, 0.9, 0.5, 1, -1, 1}},
         pair,
         {{1, -1, 1}, {8, 1, 0}, {9, 0, 1}, {4, 1, -1}}},
        {"an overlap running on from before absorbs the first end",
         {{1, 0.1, 0.5, -1, 0, 1}, {2, 0.35, 0.5, 0, 1, 1}, {4, 0.9, 0.5, 1, -1, 1}},
         pair,
         {{1, -1, 0}, {9, 0, 1}, {4, 1, -1}}},
        {"an overlap running on after absorbs the last end",
         {{1, 0.1, 0.5, -1, 1, 1}, {4, 0.9, 0.5, 0, -1, 1}},
         pair,
         {{1, -1, 1}, {8, 1, 0}, {4, 0, -1}}},
        {"a parameter-plane neighbour beats a 3-D end",
         {{1, 0.1, 0.5, -1, 1, 1}, {2, 0.305, 0.9, 1, 1, 1}, {4, 0.9, 0.5, 1, -1, 1}},
         pair,
         {{1, -1, 1}, {2, 1, 0}, {9, 0, 1}, {4, 1, -1}}},
        {"of two 3-D samples the nearer in the plane stays",
         {{2, 0.295, 0.7, 1, 1, 0}, {3, 0.605, 0.2, 1, 1, 0}},
         pair,
         {{8, 1, 0}, {3, 0, 1}}},
        {"a tie keeps the neighbour",
         {{2, 0.295, 0.5, 1, 1, 0}},
         pair,
         {{2, 1, 0}, {9, 0, 1}}},
        {"a stretch before the head",
         {{4, 0.9, 0.5, 1, -1, 1}},
         pair,
         {{8, 1, 0}, {9, 0, 1}, {4, 1, -1}}},
        {"a lone sample changes nothing",
         {{4, 0.9, 0.5, 1, -1, 1}},
         {{8, 0.3, 0.5, 1, 0, 0}},
         {{4, 1, -1}}},
    };
    // A neighbour exactly one window past the stretch's last sample is
    // settled against it, not dropped with the interior.
    {
        KV_COS_PT* ring = make_ring({{3, 0.6875, 0.5, 1, 1, 1}});
        KV_COS_PT* p = make_ring({{8, 0.25, 0.5, 1, 0, 0}, {9, 0.625, 0.5, 0, 1, 0}});
        kv_cos_merge_stretch(&p, &ring, 0.0625, 0.0625);
        EXPECT_EQ(got_of(ring), (std::vector<Got>{{8, 1, 0}, {3, 0, 1}}));
        kv_free_cos_pts(&ring);
    }
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        KV_COS_PT* ring = make_ring(r.ring);
        KV_COS_PT* p = make_ring(r.pair);
        kv_cos_merge_stretch(&p, &ring, x, x);
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(got_of(ring), r.want);
        kv_free_cos_pts(&ring);
    }
}

TEST(CosRing, MergeTakesSamplesAndStretches)
{
    KV_FACE* face = cos_holed_plane();
    KV_CURVE* pc = cos_line2(0, 1, 4, 1);
    KV_COS_PT* target = make_ring({{1, 0.1, 0.5, -1, 1, 1}, {2, 0.5, 0.5, 1, 1, 1}});
    KV_COS_PT* source = make_ring({{7, 0.05, 0.5, 1, 1, 1}, {8, 0.3, 0.5, 1, 0, 0},
                                   {9, 0.6, 0.5, 0, 1, 0}, {6, 0.9, 0.5, 1, 0, 1}});
    kv_cos_merge(&source, &target, pc, face->srf, 1e-6);
    EXPECT_EQ(source, nullptr);
    // The lone overlap start at 0.9 has no partner and goes.
    EXPECT_EQ(got_of(target),
              (std::vector<Got>{{7, 1, 1}, {1, -1, 1}, {8, 1, 0}, {9, 0, 1}}));
    // An empty target takes the whole source.
    KV_COS_PT* empty = nullptr;
    source = make_ring({{3, 0.2, 0.5, 1, 1, 1}});
    kv_cos_merge(&source, &empty, pc, face->srf, 1e-6);
    EXPECT_EQ(source, nullptr);
    EXPECT_EQ(got_of(empty), (std::vector<Got>{{3, 1, 1}}));
    kv_free_cos_pts(&empty);
    kv_free_cos_pts(&target);
    drop_cos(pc);
    drop_cos(face);
}

// A p-curve standing still in space at its start: the window there stays a
// small share of the domain, so distant samples are not taken for one.
TEST(CosRing, StationaryPcurveWindow)
{
    KV_FACE* face = cos_holed_plane();
    KV_CURVE* pc = curve_of(make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {1, 1, 1, 1, 2, 1, 3, 1}));
    const double w = kv_cos_pt_tol(0, 1e-6, pc, face->srf);
    EXPECT_LE(w, 1e-3);
    EXPECT_GT(w, 0);
    // Elsewhere the window is the tolerance over the speed (2.25 at 0.5).
    EXPECT_NEAR(kv_cos_pt_tol(0.5, 1e-6, pc, face->srf), 1e-6 / 2.25, 1e-15);
    KV_COS_PT* target = make_ring({{1, 0.5, 0.5, 1, 1, 1}});
    KV_COS_PT* source = make_ring({{2, 0, 0.1, 1, 1, 1}});
    kv_cos_merge(&source, &target, pc, face->srf, 1e-6);
    EXPECT_EQ(got_of(target), (std::vector<Got>{{2, 1, 1}, {1, 1, 1}}));
    kv_free_cos_pts(&target);
    drop_cos(pc);
    drop_cos(face);
}

// The meeting test: A(s) against B near t; a parameter beyond its curve's
// domain (by more than sqrt(eps)) or a missing curve meets nothing.
TEST(CosRing, CurvesMeetAt)
{
    KV_CURVE* A = cos_line2(0, 0, 1, 0);
    KV_CURVE* B = cos_line2(0, 0, 1, 0);
    KV_CURVE* off = cos_line2(0, 1e-3, 1, 1e-3);
    struct Case {
        const char* name;
        double s;
        KV_CURVE* a;
        double t;
        KV_CURVE* b;
        double tol;
        int want;
    };
    const Case cases[] = {
        {"on B", 0.5, A, 0.4, B, 1e-6, 1},
        {"t past B's end", 0.5, A, 1.5, B, 1e-6, 0},
        {"t before B's start", 0.5, A, -0.5, B, 1e-6, 0},
        {"s past A's end", 1.5, A, 0.5, B, 1e-6, 0},
        {"s before A's start", -0.5, A, 0.5, B, 1e-6, 0},
        {"1e-3 apart, tolerance 1e-6", 0.5, A, 0.5, off, 1e-6, 0},
        {"1e-3 apart, tolerance 1e-2", 0.5, A, 0.5, off, 1e-2, 1},
        {"no A", 0.5, nullptr, 0.5, B, 1, 0},
        {"no B", 0.5, A, 0.5, nullptr, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kv_crvs_meet_at(c.s, c.a, c.t, c.b, c.tol), c.want);
    }
    drop_cos(A);
    drop_cos(B);
    drop_cos(off);
}

TEST(CosRing, ClassificationRefusesAndReportsUndecidedSpans)
{
    KV_FACE* face = cos_holed_plane();
    // Along the bottom edge every test parameter lies on the loop.
    KV_CURVE* pc = cos_line2(1, 0, 3, 0);
    KV_COS_PT* one = make_ring({{1, 0, 0, -3, 1, 1}});
    EXPECT_EQ(kv_cos_classify_spans(one, pc, face), -1);
    EXPECT_EQ(kv_cos_classify_spans(nullptr, pc, face), -1);
    KV_COS_PT* two = make_ring({{1, 0, 0, -3, 1, 1}, {2, 1, 0, 1, 3, 1}});
    EXPECT_EQ(kv_cos_classify_spans(two, pc, face), -2);
    EXPECT_EQ(got_of(two), (std::vector<Got>{{1, -3, -1}, {2, -1, 3}}));
    // Near the special ends the test parameters lie at 10, 30 and 70 %:
    // a span from inside the hole to outside reads as the end's side.
    KV_CURVE* across = cos_line2(2, 2.8, 2, 3.9);
    KV_COS_PT* r = make_ring({{1, 0, 0, -3, 1, 1}, {2, 1, 0, 1, 1, 1}});
    EXPECT_EQ(kv_cos_classify_spans(r, across, face), 0);
    EXPECT_EQ(got_of(r)[0].after, -1);  // 10 %: inside the hole
    KV_COS_PT* m = make_ring({{1, 0, 0, 1, 1, 1}, {2, 1, 0, 1, 1, 1}});
    EXPECT_EQ(kv_cos_classify_spans(m, across, face), 0);
    EXPECT_EQ(got_of(m)[0].after, 1);  // the middle: outside the hole
    for (KV_COS_PT* x : {one, two, r, m}) kv_free_cos_pts(&x);
    drop_cos(pc);
    drop_cos(across);
    drop_cos(face);
}

// ---------------------------------------------------------------------------
// The tidy of an intersection ring: the merge table for neighbours closer
// than the tolerance.  A runs along x = 10 s, B over [0, 1].

struct X {
    double s, t, dist;
    int from, to;
};

TEST(CosTidy, NeighbourMergeTable)
{
    KV_CURVE* A = cos_line2(0, 0, 10, 0);
    KV_CURVE* B = cos_line2(0, -1, 0, 1);
    const double d = 2e-8;  // s step: 2e-7 apart on A
    struct Row {
        const char* what;
        std::vector<X> pts;
        // Survivors: s, from, to.
        std::vector<X> want;
    };
    const std::vector<Row> rows = {
        {"ordinary pair: the nearer survives and takes the other's code",
         {{0.5, 0.5, 1e-8, 1, 0}, {0.5 + d, 0.6, 2e-8, 0, 1}, {0.8, 0.5, 0, 1, -1}},
         {{0.5, 0, 0, 1, 1}, {0.8, 0, 0, 1, -1}}},
        {"ordinary pair, equal: q survives with p's from",
         {{0.5, 0.5, 1e-8, -1, 0}, {0.5 + d, 0.6, 1e-8, 0, 1}, {0.8, 0.5, 0, 1, -1}},
         {{0.5 + d, 0, 0, -1, 1}, {0.8, 0, 0, 1, -1}}},
        {"at B's start and ordinary: p survives with to -4",
         {{0.5, 0, 1e-8, 1, 0}, {0.5 + d, 0.3, 0, 0, 1}, {0.8, 0.5, 0, 1, -1}},
         {{0.5, 0, 0, -4, -4}, {0.8, 0, 0, 1, -1}}},
        {"both at B's start: the nearer survives with -4 both sides",
         {{0.5, 0, 2e-8, 1, 0}, {0.5 + d, 1e-12, 1e-8, 0, 1}, {0.8, 0.5, 0, 1, -1}},
         {{0.5 + d, 0, 0, -4, -4}, {0.8, 0, 0, 1, -1}}},
        {"B's start against B's end: no merge",
         {{0.5, 0, 1e-8, 1, 0}, {0.5 + d, 1, 1e-8, 0, 1}, {0.8, 0.5, 0, 1, -1}},
         {{0.5, 0, 0, -4, 0}, {0.5 + d, 0, 0, 0, 4}, {0.8, 0, 0, 1, -1}}},
        {"both at B's end: 4 both sides",
         {{0.5, 1, 1e-8, 1, 0}, {0.5 + d, 1, 3e-8, 0, 1}, {0.8, 0.5, 0, 1, -1}},
         {{0.5, 0, 0, 4, 4}, {0.8, 0, 0, 1, -1}}},
        {"at B's end and ordinary: p survives with to 4",
         {{0.5, 1, 1e-8, 1, 0}, {0.5 + d, 0.7, 0, 0, 1}, {0.8, 0.5, 0, 1, -1}},
         {{0.5, 0, 0, 4, 4}, {0.8, 0, 0, 1, -1}}},
        {"ordinary against B's end: q survives with its own to as from",
         {{0.5, 0.7, 1e-8, 1, 0}, {0.5 + d, 1, 3e-8, 0, 1}, {0.8, 0.5, 0, 1, -1}},
         {{0.5 + d, 0, 0, 4, 4}, {0.8, 0, 0, 1, -1}}},
        {"at A's start and ordinary: p survives with q's to",
         {{0, 0.5, 1e-8, 1, 0}, {2 * d, 0.6, 0, 0, 1}, {0.8, 0.5, 0, 1, -1}},
         {{0, 0, 0, 5, 1}, {0.8, 0, 0, 1, -1}}},
        {"ordinary against A's end: q survives with p's from",
         {{1 - 2 * d, 0.5, 1e-8, -1, 0}, {1, 0.6, 3e-8, 0, 1}},
         {{1, 0, 0, -1, 5}}},
        {"B's end against A's end: no merge",
         {{1 - 2 * d, 1, 1e-8, 1, 0}, {1, 0.6, 1e-8, 0, 1}},
         {{1 - 2 * d, 0, 0, 4, 0}, {1, 0, 0, 0, 5}}},
        {"too far apart: no merge",
         {{0.5, 0.5, 1e-8, 1, 0}, {0.6, 0.6, 2e-8, 0, 1}, {0.8, 0.5, 0, 1, -1}},
         {{0.5, 0, 0, 1, 0}, {0.6, 0, 0, 0, 1}, {0.8, 0, 0, 1, -1}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        KV_XCC_HEADER* h = kv_bld_xcc_header(A, B, 1e-6, nullptr);
        KV_CCXD* ring = nullptr;
        for (const X& x : r.pts) {
            const double P[2] = {10 * x.s, 0}, Q[2] = {0, 2 * x.t - 1};
            KV_CCXD* n =
                kv_bld_ccxd_node(nullptr, ring ? ring->prev : nullptr, x.s, x.t, P, Q, x.dist, 0, 2);
            n->from = x.from;
            n->to = x.to;
            if (!ring) ring = n;
        }
        h->ccxd0 = ring;
        kv_cos_tidy_xcc(h, 0);
        std::vector<X> got;
        for (KV_CCXD* p = h->ccxd0; p; p = p->next == h->ccxd0 ? nullptr : p->next)
            got.push_back({p->s, 0, 0, p->from, p->to});
        ASSERT_EQ(got.size(), r.want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_DOUBLE_EQ(got[i].s, r.want[i].s) << i;
            EXPECT_EQ(got[i].from, r.want[i].from) << i;
            EXPECT_EQ(got[i].to, r.want[i].to) << i;
        }
        kv_free_xcc_header(&h);
    }
    drop_cos(A);
    drop_cos(B);
}

// The leading and trailing runs at A's ends keep their best point, and a
// lone point's weak codes become -1.
TEST(CosTidy, RunsAtTheCurveEnds)
{
    KV_CURVE* A = cos_line2(0, 0, 10, 0);
    KV_CURVE* B = cos_line2(0, -1, 0, 1);
    struct Row {
        const char* what;
        std::vector<X> pts;
        std::vector<X> want;
    };
    const std::vector<Row> rows = {
        {"a run at A's start keeps the point at B's end",
         {{0, 0.5, 1e-9, 1, 1}, {1e-9, 1, 5e-8, 1, 1}, {0.5, 0.5, 0, 1, -1}},
         {{1e-9, 0, 0, 5, 4}, {0.5, 0, 0, 1, -1}}},
        {"a run at A's end keeps the nearest point",
         {{0.5, 0.5, 0, -1, 1}, {1 - 1e-9, 0.3, 5e-8, 1, 1}, {1, 0.4, 1e-9, 1, 1}},
         {{0.5, 0, 0, -1, 1}, {1, 0, 0, 1, 5}}},
        {"points at both ends keep their own sides",
         {{0, 0.5, 0, 1, 1}, {1, 0.5, 0, 1, 1}},
         {{0, 0, 0, 5, 1}, {1, 0, 0, 1, 5}}},
        {"a lone point", {{0.5, 0.5, 0, 0, 2}}, {{0.5, 0, 0, -1, -1}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        KV_XCC_HEADER* h = kv_bld_xcc_header(A, B, 1e-6, nullptr);
        KV_CCXD* ring = nullptr;
        for (const X& x : r.pts) {
            const double P[2] = {10 * x.s, 0}, Q[2] = {0, 2 * x.t - 1};
            KV_CCXD* n =
                kv_bld_ccxd_node(nullptr, ring ? ring->prev : nullptr, x.s, x.t, P, Q, x.dist, 0, 2);
            n->from = x.from;
            n->to = x.to;
            if (!ring) ring = n;
        }
        h->ccxd0 = ring;
        kv_cos_tidy_xcc(h, 0);
        std::vector<X> got;
        for (KV_CCXD* p = h->ccxd0; p; p = p->next == h->ccxd0 ? nullptr : p->next)
            got.push_back({p->s, 0, 0, p->from, p->to});
        ASSERT_EQ(got.size(), r.want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_DOUBLE_EQ(got[i].s, r.want[i].s) << i;
            EXPECT_EQ(got[i].from, r.want[i].from) << i;
            EXPECT_EQ(got[i].to, r.want[i].to) << i;
        }
        kv_free_xcc_header(&h);
    }
    drop_cos(A);
    drop_cos(B);
}

// Seam copies are dropped only on a closed edge curve: on an open one the
// point at B's start stays whatever direction the caller gives.
TEST(CosTidy, SeamCopiesOnlyOnClosedEdges)
{
    KV_CURVE* A = cos_line2(0, 0, 10, 0);
    KV_CURVE* B = cos_line2(0, -1, 0, 1);
    for (int closed = 0; closed < 2; ++closed) {
        SCOPED_TRACE(closed);
        B->form = closed;
        KV_XCC_HEADER* h = kv_bld_xcc_header(A, B, 1e-6, nullptr);
        const double P0[2] = {5, 0}, Q0[2] = {0, -1}, P1[2] = {8, 0}, Q1[2] = {0, 0};
        KV_CCXD* p = kv_bld_ccxd_node(nullptr, nullptr, 0.5, 0, P0, Q0, 0, 0, 2);
        kv_bld_ccxd_node(nullptr, p, 0.8, 0.5, P1, Q1, 0, 0, 2);
        p->from = p->to = p->next->from = p->next->to = 1;
        h->ccxd0 = p;
        kv_cos_tidy_xcc(h, 1);
        int n = 0;
        for (KV_CCXD* x = h->ccxd0; x; x = x->next == h->ccxd0 ? nullptr : x->next) ++n;
        EXPECT_EQ(n, closed ? 1 : 2);
        kv_free_xcc_header(&h);
    }
    B->form = 0;
    drop_cos(A);
    drop_cos(B);
}

}  // namespace

}  // namespace cos_pts_test
