// Record stages of the trimmed-edge/face intersection on the points of the
// curve-surface intersection: a line crossing a planar face's interior, a
// line lying in its plane, a circle touching it from one side; the side
// codes, ids, the on-surface yields, classification and pruning; the
// tolerance classes of edges and the meeting classes of faces.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/intersect/curve/kv_x_cs_eps.h"
#include "kv/intersect/curve/kv_xcs_pts.h"
#include "kv/intersect/face/kv_te_meet.h"
#include "kv/intersect/face/kv_tefxd.h"
#include "kv/intersect/face/kv_tefxd_stage.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_access.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"
#include "te_face_fixtures.h"

namespace tefxd_stage_test {

namespace {

// The square face [0, 4] x [0, 4] of the plane z = 0 inside the surface
// (u, v, 0) over [-10, 10]^2, with straight 3-D edges.
KV_FACE* square_face(int flip = 0)
{
    KV_FACE* f = kv_bld_face(nullptr, nullptr, nullptr, kvtest::plane_srf(-10, 10, -10, 10), flip, 0,
                             nullptr);
    kvtest::polygon_bnd({0, 0, 4, 0, 4, 4, 0, 4}, 0, f);
    kv_update_box((KV_OB*)f);
    return f;
}

// A trimmed edge of no face carrying the curve.
KV_TEDGE* loose_edge(KV_CURVE* c)
{
    kv_obj_box((KV_OB*)c);
    return kv_bld_tedge(nullptr, nullptr, nullptr, (KV_OB*)c, 0, 0, -1, 1, nullptr, 0, nullptr);
}

struct StageRun {
    KV_TEFXD_GROUP g{};
    KV_XCS_HEADER* xcs = nullptr;
    int built = -1;
    ~StageRun()
    {
        kv_free_tefxd_ring(&g.recs);
        kv_free_xcs_header(&xcs);
    }
};

// The records of the edge's points on the face's surface.
void records(StageRun* r, KV_TEDGE* te, KV_FACE* f, double eps)
{
    r->g.next = r->g.prev = &r->g;
    r->g.te = te;
    r->xcs = kv_bld_xcs_header(te->edge, f->srf, eps, nullptr);
    ASSERT_NE(r->xcs, nullptr);
    int st = 0;
    kv_x_cs_eps(r->xcs, &st);
    ASSERT_EQ(st, 0);
    r->built = kv_tefxd_from_xcs(f, r->xcs, &r->g);
}

}  // namespace

TEST(TefxdStages, ALineCrossingTheFaceInsideGivesOneRecordOfItsCodes)
{
    kv_init();
    for (int flip : {0, 1}) {
        KV_FACE* f = square_face(flip);
        const double a[3] = {1, 2, -1}, b[3] = {3, 2, 1};
        KV_TEDGE* te = loose_edge(kv_crv_line(a, b, 3));
        StageRun r;
        records(&r, te, f, 1e-6);
        ASSERT_EQ(r.built, 0);
        ASSERT_EQ(kvtest::ring(r.g.recs).size(), 1u);
        KV_TEFXD* x = r.g.recs;
        EXPECT_EQ(x->id, -999);
        EXPECT_NEAR(x->pt[0], 2, 1e-9);
        EXPECT_NEAR(x->pt[2], 0, 1e-9);
        EXPECT_EQ(x->uv[0], 1e11);
        EXPECT_EQ(x->t_pe, 1e11);
        EXPECT_EQ(x->t_pe_twin, 1e11);
        EXPECT_EQ(x->sing, nullptr);
        ASSERT_EQ(kvtest::ring(x->hits).size(), 1u);
        KV_TEFXD_HIT* h = x->hits;
        EXPECT_EQ(h->face, f);
        EXPECT_NEAR(h->uv[0], 2, 1e-9);
        EXPECT_NEAR(h->uv[1], 2, 1e-9);
        EXPECT_EQ(h->tan_own, 11111);
        EXPECT_EQ(h->bte, kv_tefxd_bte_unset());
        // From below to above the surface; a flipped face sees it the other way.
        EXPECT_EQ(h->side0, flip ? 1 : -1);
        EXPECT_EQ(h->side1, flip ? -1 : 1);
        // A crossing: the on-surface check does nothing.
        int state = 9, err = 9;
        kv_tefxd_on_srf_check(te, &r.g, &state, &err);
        EXPECT_EQ(state, 0);
        EXPECT_EQ(err, 0);
        // Inside, far from the edges: the exact test decides (code 3).
        kv_tefxd_classify(&r.g, 1e-6, &err);
        EXPECT_EQ(x->id, 3 - 4);
        EXPECT_EQ(h->bte, nullptr);
        EXPECT_EQ(h->dist, 1.0);
        kv_tefxd_drop_below(&r.g, -5);
        EXPECT_EQ(kvtest::ring(r.g.recs).size(), 1u);
        kv_tefxd_clear_cls(&r.g);
        EXPECT_EQ(x->id, 0);
        kvtest::del(te);
        kvtest::del(f);
    }
}

TEST(TefxdStages, PointsOnTheBoundaryKeepTheirEdgeAndOutsidePointsArePruned)
{
    kv_init();
    KV_FACE* f = square_face();
    const double a[3] = {-1, 1, -1}, b[3] = {7, 1, 3};
    KV_TEDGE* te = loose_edge(kv_crv_line(a, b, 3));
    // Three records by hand: at the edge u = 0, inside, outside.
    KV_TEFXD_GROUP g{};
    g.next = g.prev = &g;
    g.te = te;
    const double uvs[3][2] = {{0, 1}, {2, 1}, {6, 1}};
    for (int i = 0; i < 3; ++i) {
        const int tan[2] = {11111, 11111}, side[2] = {-1, 1};
        KV_TEFXD_HIT* h = kv_bld_tefxd_hit(nullptr, f, uvs[i], tan, side, kv_tefxd_bte_unset(), 1e11);
        const double pt[3] = {uvs[i][0], uvs[i][1], 0};
        KV_TEFXD* r = kv_bld_tefxd(g.recs, -999, pt, nullptr, i, 1e11, 1e11, nullptr, h);
        if (!g.recs) g.recs = r;
    }
    // A second hit on the first record that lies inside another face: the
    // hit on the boundary edge wins.
    kv_bld_tefxd_hit(g.recs->hits, f, uvs[1], nullptr, nullptr, kv_tefxd_bte_unset(), 1e11);
    int err = 0;
    kv_tefxd_classify(&g, 1e-6, &err);
    std::vector<KV_TEFXD*> rs = kvtest::ring(g.recs);
    ASSERT_EQ(rs.size(), 3u);
    // The largest code of a record's hits counts (3 for the hit inside),
    // but only the hit on the boundary edge stays.
    EXPECT_EQ(rs[0]->id, 3 - 4);
    ASSERT_EQ(kvtest::ring(rs[0]->hits).size(), 1u);
    ASSERT_NE(rs[0]->hits->bte, nullptr);
    EXPECT_EQ(rs[0]->hits->bte->owner->owner, f);
    EXPECT_NEAR(rs[0]->hits->dist, 0, 1e-12);
    EXPECT_EQ(rs[1]->id, 3 - 4);
    EXPECT_EQ(rs[2]->id, -3 - 4);
    // Pruning the outside record does not move the group's first record;
    // pruning the first one does.
    kv_tefxd_drop_below(&g, -5);
    EXPECT_EQ(kvtest::ring(g.recs).size(), 2u);
    EXPECT_EQ(g.recs, rs[0]);
    rs[1]->id = 0;
    kv_tefxd_drop_below(&g, 0);
    EXPECT_EQ(g.recs, rs[1]);
    kv_tefxd_drop_below(&g, 100);
    EXPECT_EQ(g.recs, nullptr);
    kvtest::del(te);
    kvtest::del(f);
}

TEST(TefxdStages, TheOnSurfaceCheckTellsLyingInFromTouching)
{
    kv_init();
    KV_FACE* f = square_face();
    struct Row {
        const char* what;
        KV_CURVE* crv;
        double eps;
        int want;
    };
    const double a[3] = {1, 1, 0}, b[3] = {3, 2, 0};
    const double a2[3] = {1, 1, 5e-5}, b2[3] = {3, 2, 5e-5};
    std::vector<Row> rows = {
        {"line in the plane", kv_crv_line(a, b, 3), 1e-6, 1},
        {"line above the plane within eps", kv_crv_line(a2, b2, 3), 1e-3, 2},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.what);
        KV_TEDGE* te = loose_edge(row.crv);
        StageRun r;
        records(&r, te, f, row.eps);
        ASSERT_EQ(r.built, 0);
        ASSERT_FALSE(kvtest::ring(r.g.recs).empty());
        EXPECT_EQ(kv_xcs_has_on_srf(r.xcs), 1);
        for (KV_TEFXD* x : kvtest::ring(r.g.recs)) {
            EXPECT_TRUE(x->hits->side0 == 0 || x->hits->side0 == 3) << x->hits->side0;
            EXPECT_TRUE(x->hits->side1 == 0 || x->hits->side1 == 3) << x->hits->side1;
        }
        int state = -1, err = -1;
        kv_tefxd_on_srf_check(te, &r.g, &state, &err);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(state, row.want);
        for (KV_TEFXD* x : kvtest::ring(r.g.recs)) {
            // The record moved onto the edge; dist is its height over the face.
            double foot[3];
            kv_eval1_0(x->t, te->edge, foot);
            EXPECT_LT(std::fabs(foot[0] - x->pt[0]) + std::fabs(foot[1] - x->pt[1]) + std::fabs(foot[2] - x->pt[2]), 1e-9);
            EXPECT_NEAR(x->hits->dist, x->pt[2], 1e-9);
        }
        kvtest::del(te);
    }
    // A circle touching the face from above: parallel codes on the upper
    // side, a contact but no crossing; the check leaves it alone.
    const double C[3] = {2, 2, 1}, N[3] = {0, 1, 0}, S[3] = {1, 0, 0};
    KV_TEDGE* te = loose_edge(kv_crv_from_bs(kv_bs_arc(C, N, 1, S, 0, 6.283185307179586, 3)));
    StageRun r;
    records(&r, te, f, 1e-6);
    ASSERT_EQ(kvtest::ring(r.g.recs).size(), 1u);
    EXPECT_NEAR(r.g.recs->pt[2], 0, 1e-9);
    EXPECT_EQ(r.g.recs->hits->side0, 2);
    EXPECT_EQ(r.g.recs->hits->side1, 2);
    int state = -1, err = -1;
    kv_tefxd_on_srf_check(te, &r.g, &state, &err);
    EXPECT_EQ(state, 0);
    kvtest::del(te);
    kvtest::del(f);
}

TEST(TefxdStages, UnsetSideCodesBecomeOnSurface)
{
    kv_init();
    const int side[2] = {100, -2};
    KV_TEFXD_HIT* h = kv_bld_tefxd_hit(nullptr, nullptr, nullptr, nullptr, side, nullptr, 1e11);
    kv_bld_tefxd_hit(h, nullptr, nullptr, nullptr, nullptr, nullptr, 1e11);  // 100, 100
    KV_TEFXD* r = kv_bld_tefxd(nullptr, 0, nullptr, nullptr, 0, 0, 0, nullptr, h);
    kv_tefxd_sides_unset_to_on(r);
    EXPECT_EQ(h->side0, 3);
    EXPECT_EQ(h->side1, -2);
    EXPECT_EQ(h->next->side0, 3);
    EXPECT_EQ(h->next->side1, 3);
    kv_free_tefxd_ring(&r);
    kv_tefxd_sides_unset_to_on(nullptr);
}

TEST(TefxdStages, ToleranceClassesOfAnEdge)
{
    kv_init();
    struct Row {
        int pair;
        double e, po, pt;
        int drop;  // 1 the own face's surface, 2 the twin's
        int want;
    };
    for (Row w : {Row{0, 1e-7, 1e-2, 1e-2, 0, 1}, Row{0, 1e-3, 1e-7, 1e-7, 0, 2},
                  Row{0, 1e-3, 1e-3, 1e-7, 0, 3}, Row{0, 1e-3, 1e-3, 1e-3, 0, 6},
                  Row{1, 1e-3, 1e-3, 1e-3, 0, 4}, Row{0, 1e-3, 1e-3, 1e-3, 2, 4},
                  Row{0, 1e-3, 1e-3, 1e-3, 1, 5}, Row{0, 1e-3, 1e-7, 1e-3, 1, 5},
                  Row{0, 1e-3, 1e-3, 1e-3, 3, 1}, Row{2, 1e-3, 1e-3, 1e-3, 0, 6}}) {
        KV_SHELL* sh = kvtest::cyl_pair_shell(w.pair);
        KV_TEDGE* te = kvtest::twinned_edge(sh);
        ASSERT_NE(te, nullptr);
        kvtest::set_tols(te, w.e, w.po, w.pt);
        te->gcon = te->twin->gcon = -1;
        KV_FACE* fo = kv_te_face(te);
        KV_FACE* ft = kv_te_face(te->twin);
        KV_SURFACE* so = fo->srf;
        KV_SURFACE* st = ft->srf;
        if (w.drop & 1) fo->srf = nullptr;
        if (w.drop & 2) ft->srf = nullptr;
        EXPECT_EQ(kv_te_tol_class(te), w.want) << w.pair << " " << w.e << " " << w.po << " " << w.pt << " " << w.drop;
        fo->srf = so;
        ft->srf = st;
        kvtest::del(sh);
    }
    // The smaller e_tol of the pair counts.
    KV_SHELL* sh = kvtest::cyl_pair_shell(0);
    KV_TEDGE* te = kvtest::twinned_edge(sh);
    kvtest::set_tols(te, 1e-3, 1e-3, 1e-3);
    te->twin->e_tol = 1e-8;
    EXPECT_EQ(kv_te_tol_class(te), 1);
    kvtest::del(sh);
}

TEST(TefxdStages, MeetingClassesOfTwoFaces)
{
    kv_init();
    const double up[3] = {0, 0, 1}, down[3] = {0, 0, -1};
    const double uv[2] = {1, 1};
    const double tilt = 1e-5;  // radians: far beyond the limit of faces this size
    const double tilted[3] = {std::sin(tilt), 0, std::cos(tilt)};
    KV_FACE* a = square_face();
    KV_FACE* b = square_face();
    KV_FACE* bf = square_face(1);
    struct Row {
        KV_FACE* fb;
        const double* NB;
        int want;
    };
    for (Row r : {Row{b, up, 2}, Row{b, down, -2}, Row{bf, up, -2}, Row{bf, down, 2}, Row{b, tilted, 0}})
        EXPECT_EQ(kv_te_x_tangency(a, uv, up, r.fb, uv, r.NB), r.want);
    EXPECT_EQ(kv_te_x_tangency(a, uv, up, nullptr, uv, up), 0);
    EXPECT_EQ(kv_te_x_tangency(a, nullptr, up, b, uv, up), 0);
    // A face of no size: the limit stops at the angle tolerance instead of
    // dividing by zero; a normal within it is parallel, one beyond it not.
    const double P[3] = {1, 1, 0};
    kv_put_box((KV_OB*)b, P, P);
    EXPECT_EQ(kv_te_x_tangency(a, uv, up, b, uv, up), 2);
    const double t2[3] = {std::sin(0.004), 0, std::cos(0.004)};
    const double t3[3] = {std::sin(0.02), 0, std::cos(0.02)};
    EXPECT_EQ(kv_te_x_tangency(a, uv, up, b, uv, t2), 2);
    EXPECT_EQ(kv_te_x_tangency(a, uv, up, b, uv, t3), 0);
    // Curved pairs: the tangent plane meets the half cylinder with class
    // +-1 along their line, the right-angled plane crosses it.
    for (int pair : {0, 1}) {
        KV_SHELL* sh = kvtest::cyl_pair_shell(pair);
        KV_TEDGE* te = kvtest::twinned_edge(sh);
        KV_FACE* fa = kv_te_face(te);
        KV_FACE* fb = kv_te_face(te->twin);
        const double X[3] = {2, 0, 1.5};
        double uva[2] = {0, 0.5}, uvb[2], NA[3], NB[3], S[3];
        ASSERT_GE(kv_eval_srf_pt_normal(uva[0], uva[1], fa->srf, S, NA), 0);
        EXPECT_LT(std::fabs(S[0] - X[0]) + std::fabs(S[1]) + std::fabs(S[2] - X[2]), 1e-9);
        // (u, v) on the plane of X: its corners in order are known.
        uvb[0] = 1;
        uvb[1] = 1.5;
        double Sb[3];
        ASSERT_GE(kv_eval_srf_pt_normal(uvb[0], uvb[1], fb->srf, Sb, NB), 0);
        EXPECT_LT(std::fabs(Sb[0] - X[0]) + std::fabs(Sb[1]) + std::fabs(Sb[2] - X[2]), 1e-9);
        double dot = NA[0] * NB[0] + NA[1] * NB[1] + NA[2] * NB[2];
        const int got = kv_te_x_tangency(fa, uva, NA, fb, uvb, NB);
        if (pair == 0)
            EXPECT_EQ(got, 0);
        else
            EXPECT_EQ(got, dot > 0 ? 1 : -1);
        kvtest::del(sh);
    }
    kvtest::del(a);
    kvtest::del(b);
    kvtest::del(bf);
}

}  // namespace tefxd_stage_test
