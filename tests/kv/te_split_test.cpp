// Splitting a trimmed edge with its twin: a closed box's edge, a cylinder's
// seam and a sphere's seam; the parts checked against each other at the
// split and the ends, twins both ways, shell and face checks; refusals
// leaving the model equal; widened tolerances; closest parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "face_shell_fixtures.h"
#include "kv/construct/face/kv_te_split.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/topology/kv_te_pedge.h"
#include "kv_srf_util.h"
#include "kv_topo_util.h"

namespace te_split_test {

namespace {

class TeSplit : public ::testing::Test {
protected:
    void SetUp() override { kv_init_globals(); }
};

// An open shell of one natural face.
KV_SHELL* one_face_shell(KV_SURFACE* s)
{
    KV_FACE* f = kvtest::natural_face(s, 1);
    f->next = f->prev = f;
    KV_SHELL* sh = kv_bld_shell(nullptr, nullptr, nullptr, 0, f);  // open: top and bottom
    kv_update_box((KV_OB*)sh);
    return sh;
}

// Distance between the surface point of te's p-curve at p and the 3-D
// curve's point at the matching parameter.
double gap_at(KV_TEDGE* te, double p)
{
    KV_SURFACE* s = kv_face_srf(kv_te_face(te));
    double uv[2], S[3], X[3];
    EXPECT_GE(kv_eval1_0(p, (KV_OB*)te->pedge, uv), 0);
    EXPECT_GE(kv_eval2_0(uv[0], uv[1], (KV_OB*)s, S), 0);
    EXPECT_GE(kv_eval1_0(te->revedge == 1 ? -p : p, kv_te_edge(te), X), 0);
    return std::sqrt((S[0] - X[0]) * (S[0] - X[0]) + (S[1] - X[1]) * (S[1] - X[1]) +
                     (S[2] - X[2]) * (S[2] - X[2]));
}

std::vector<double> pcrv_end(KV_TEDGE* te, int which)
{
    double d[2], uv[2], S[3];
    kv_domain((KV_OB*)te->pedge, d);
    kv_eval1_0(d[which], (KV_OB*)te->pedge, uv);
    kv_eval2_0(uv[0], uv[1], (KV_OB*)kv_face_srf(kv_te_face(te)), S);
    return {S[0], S[1], S[2]};
}

void expect_near3(const std::vector<double>& a, const std::vector<double>& b, double tol)
{
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tol) << i;
}

// Splits te (with a twin) in the middle of its 3-D curve and checks the
// four edges.
void split_and_check(KV_SHELL* sh, KV_TEDGE* te)
{
    ASSERT_NE(te->twin, nullptr);
    ASSERT_EQ(kv_check((KV_OB*)sh), 0);
    KV_TEDGE* tw = te->twin;
    KV_OB* X = kv_te_edge(te);
    ASSERT_NE(X, nullptr);
    double d[2];
    kv_domain(X, d);
    const double t = d[0] + 0.37 * (d[1] - d[0]);
    double P[3];
    kv_eval1_0(t, X, P);
    double to = 0, tt = 0;
    ASSERT_EQ(kv_te_pedge_param(te, t, &to, &tt), 0);
    const size_t own_loop = kvtest::edges_of(te->owner).size();
    const size_t twin_loop = kvtest::edges_of(tw->owner).size();
    ASSERT_EQ(kv_te_split(te, t, to, tt), 0);
    KV_TEDGE* ne = te->next;
    KV_TEDGE* nt = ne->twin;
    ASSERT_NE(nt, nullptr);
    EXPECT_EQ(nt->twin, ne);
    EXPECT_EQ(te->twin, tw);
    EXPECT_EQ(tw->twin, te);
    EXPECT_TRUE(nt == tw->next || nt == tw->prev);
    if (te->owner == tw->owner) {
        EXPECT_EQ(kvtest::edges_of(te->owner).size(), own_loop + 2);
    } else {
        EXPECT_EQ(kvtest::edges_of(te->owner).size(), own_loop + 1);
        EXPECT_EQ(kvtest::edges_of(tw->owner).size(), twin_loop + 1);
    }
    // Every part's p-curve meets its 3-D part at both ends.
    for (KV_TEDGE* e : {te, ne, tw, nt}) {
        double pd[2];
        kv_domain((KV_OB*)e->pedge, pd);
        EXPECT_LT(gap_at(e, pd[0]), 1e-9);
        EXPECT_LT(gap_at(e, pd[1]), 1e-9);
    }
    // te ends and ne starts at the split point; so do the twins, the other
    // way round.
    const std::vector<double> Pv{P[0], P[1], P[2]};
    expect_near3(pcrv_end(te, 1), Pv, 1e-9);
    expect_near3(pcrv_end(ne, 0), Pv, 1e-9);
    KV_TEDGE* tfirst = nt == tw->prev ? nt : tw;
    KV_TEDGE* tsecond = tfirst == nt ? tw : nt;
    expect_near3(pcrv_end(tfirst, 1), Pv, 1e-9);
    expect_near3(pcrv_end(tsecond, 0), Pv, 1e-9);
    // The twin's first part starts where the new edge ends when the twins
    // run opposite ways, where te starts otherwise.
    expect_near3(pcrv_end(tfirst, 0),
                 te->revedge != tw->revedge ? pcrv_end(ne, 1) : pcrv_end(te, 0), 1e-9);
    EXPECT_EQ(kv_check((KV_OB*)sh), 0);
    for (KV_FACE* f : kvtest::faces_of(sh)) EXPECT_TRUE(kvtest::face_checks(f));
}

KV_TEDGE* owning_edge(KV_SHELL* sh, bool same_loop)
{
    for (KV_TEDGE* te : kvtest::shell_edges(sh))
        if (te->edge && te->twin && (te->twin->owner == te->owner) == same_loop) return te;
    return nullptr;
}

TEST_F(TeSplit, BoxEdgeAndSeamsSplitWithTheirTwins)
{
    {
        SCOPED_TRACE("box edge");
        KV_SHELL* sh = kvtest::cube_shell();
        KV_TEDGE* te = owning_edge(sh, false);
        ASSERT_NE(te, nullptr);
        split_and_check(sh, te);
        // Its twin holds the curve the other way round: split that one too.
        KV_TEDGE* other = nullptr;
        for (KV_TEDGE* e : kvtest::shell_edges(sh))
            if (!e->edge && e->twin && e->twin->edge && e->twin->twin == e && e->twin != te &&
                e->twin != te->next)
                other = e;
        ASSERT_NE(other, nullptr);
        split_and_check(sh, other);
        kv_delete((KV_OB**)&sh);
    }
    {
        SCOPED_TRACE("cylinder seam");
        KV_SHELL* sh = one_face_shell(kvtest::make_srf(kvtest::cylinder_data(1.0, 2.0)));
        KV_TEDGE* te = owning_edge(sh, true);
        ASSERT_NE(te, nullptr);
        split_and_check(sh, te);
        kv_delete((KV_OB**)&sh);
    }
    {
        SCOPED_TRACE("sphere seam");
        KV_SHELL* sh = kvtest::sphere_shell();
        KV_TEDGE* te = owning_edge(sh, true);
        ASSERT_NE(te, nullptr);
        split_and_check(sh, te);
        kv_delete((KV_OB**)&sh);
    }
}

TEST_F(TeSplit, RefusedSplitsChangeNothing)
{
    KV_SHELL* sh = kvtest::cube_shell();
    KV_SHELL* before = (KV_SHELL*)kv_copy((KV_OB*)sh);
    KV_TEDGE* te = owning_edge(sh, false);
    ASSERT_NE(te, nullptr);
    double de[2], dp[2], dt[2];
    kv_domain(te->edge, de);
    kv_domain((KV_OB*)te->pedge, dp);
    kv_domain((KV_OB*)te->twin->pedge, dt);
    const double me = 0.5 * (de[0] + de[1]), mp = 0.5 * (dp[0] + dp[1]), mt = 0.5 * (dt[0] + dt[1]);
    struct Row {
        const char* what;
        double te, tp, tw;
    } rows[] = {
        {"3-D parameter near the start", de[0] + 5e-11, mp, mt},
        {"3-D parameter at the end", de[1], mp, mt},
        {"own parameter near the end", me, dp[1] - 5e-11, mt},
        {"own parameter outside", me, dp[0] - 1, mt},
        {"twin parameter near the start", me, mp, dt[0] + 5e-11},
        {"twin parameter beyond the end", me, mp, dt[1] + 0.5},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(kv_te_split(te, r.te, r.tp, r.tw), -1) << r.what;
        EXPECT_EQ(kv_compare((KV_OB*)sh, (KV_OB*)before), 0) << r.what;
    }
    EXPECT_EQ(kv_te_split(nullptr, me, mp, mt), -1);
    // A twin that holds the 3-D curve but has no p-curve for its part.
    KV_TEDGE* held = nullptr;
    for (KV_TEDGE* e : kvtest::shell_edges(sh))
        if (!e->edge && e->twin && e->twin->edge) held = e;
    ASSERT_NE(held, nullptr);
    KV_TEDGE* owner = held->twin;
    KV_CURVE* saved = owner->pedge;
    owner->pedge = nullptr;
    KV_OB* X = owner->edge;
    double dx[2], dh[2];
    kv_domain(X, dx);
    kv_domain((KV_OB*)held->pedge, dh);
    EXPECT_EQ(kv_te_split(held, 0.5 * (dx[0] + dx[1]), 0.5 * (dh[0] + dh[1]), 0.0), -1);
    owner->pedge = saved;
    EXPECT_EQ(kv_compare((KV_OB*)sh, (KV_OB*)before), 0);
    kv_delete((KV_OB**)&before);
    kv_delete((KV_OB**)&sh);
}

TEST_F(TeSplit, TolerancesWidenToMeasuredGaps)
{
    KV_SHELL* sh = kvtest::cube_shell();
    KV_TEDGE* te = owning_edge(sh, false);
    ASSERT_NE(te, nullptr);
    KV_TEDGE* tw = te->twin;
    // The 3-D curve moved 2e-4 off the faces.
    const double off[3] = {1.2e-4, -1.6e-4, 0.0};
    kv_translate(te->edge, off);
    const bool use_e = te->e_tol >= te->pe_tol || tw->e_tol >= tw->pe_tol;
    double d[2];
    kv_domain(te->edge, d);
    const double t = 0.5 * (d[0] + d[1]);
    double to = 0, tt = 0;
    ASSERT_EQ(kv_te_pedge_param(te, t, &to, &tt), 0);
    ASSERT_EQ(kv_te_split(te, t, to, tt), 0);
    for (KV_TEDGE* e : {te, te->next, tw, te->next->twin}) {
        EXPECT_NEAR(use_e ? e->e_tol : e->pe_tol, 2e-4, 1e-9);
    }
    kv_delete((KV_OB**)&sh);
    // Exact curves keep their tolerances.
    sh = kvtest::cube_shell();
    te = owning_edge(sh, false);
    const double e0 = te->e_tol, p0 = te->pe_tol;
    kv_domain(te->edge, d);
    ASSERT_EQ(kv_te_pedge_param(te, 0.5 * (d[0] + d[1]), &to, &tt), 0);
    ASSERT_EQ(kv_te_split(te, 0.5 * (d[0] + d[1]), to, tt), 0);
    EXPECT_EQ(te->e_tol, e0);
    EXPECT_EQ(te->next->pe_tol, p0);
    kv_delete((KV_OB**)&sh);
}

TEST_F(TeSplit, ClosestParametersOfAPointNearAnEdge)
{
    KV_SHELL* sh = kvtest::cube_shell();
    KV_TEDGE* te = owning_edge(sh, false);
    ASSERT_NE(te, nullptr);
    double d[2], P[3];
    kv_domain(te->edge, d);
    const double t = d[0] + 0.3 * (d[1] - d[0]);
    kv_eval1_0(t, te->edge, P);
    const double Q[3] = {P[0] + 1e-3, P[1] + 1e-3, P[2] + 1e-3};
    double te_t = -1, to = -1, tt = -1;
    ASSERT_EQ(kv_te_closest_params(te, Q, &te_t, &to, &tt), 0);
    EXPECT_NEAR(te_t, t, 2e-3);
    double X[3];
    kv_eval1_0(te_t, te->edge, X);
    // The foot: X - Q perpendicular to the edge (a straight box edge).
    double A[3], B[3];
    kv_eval1_0(d[0], te->edge, A);
    kv_eval1_0(d[1], te->edge, B);
    double dotp = 0;
    for (int i = 0; i < 3; ++i) dotp += (X[i] - Q[i]) * (B[i] - A[i]);
    EXPECT_NEAR(dotp, 0.0, 1e-12);
    double o2 = 0, w2 = 0;
    ASSERT_EQ(kv_te_pedge_param(te, te_t, &o2, &w2), 0);
    EXPECT_EQ(to, o2);
    EXPECT_EQ(tt, w2);
    // Only t_edge asked.
    EXPECT_EQ(kv_te_closest_params(te, Q, &te_t, nullptr, nullptr), 0);
    kv_delete((KV_OB**)&sh);
    // No 3-D curve anywhere.
    KV_FACE* f = kvtest::natural_face(kvtest::plane_srf(0, 1, 0, 1), 0);
    EXPECT_EQ(kv_te_closest_params(f->ob->te0, Q, &te_t, &to, &tt), -1);
    kv_delete((KV_OB**)&f);
}

}  // namespace

}  // namespace te_split_test
