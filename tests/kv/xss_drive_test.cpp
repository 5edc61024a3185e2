// The pieces of the surface-surface drivers around the marching stages:
// moving a working header's results into a 3-D header, fitting traced
// psegs (a trace along a surface side is fitted, one of two coinciding
// traces stays), the side-line test, and reference points where the
// surfaces touch at their boundaries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "kv/construct/curve/kv_line.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/numeric/kv_tick.h"
#include "kv/intersect/ssi/kv_sbx.h"
#include "kv/intersect/ssi/kv_ssi_fit.h"
#include "kv/intersect/ssi/kv_ssi_pseg.h"
#include "kv/intersect/ssi/kv_ssi_recs.h"
#include "kv/intersect/ssi/kv_ssi_util.h"
#include "kv/intersect/ssi/kv_xss_drive.h"
#include "kv/intersect/ssi/kv_xss_header.h"
#include "kv/intersect/ssi/kv_xss_recs.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crvs_list.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"
#include "xss_drive_fixtures.h"

namespace xss_drive_test {

namespace {

using kvtest::SrfData;
using xssdrive::Arch;
using xssdrive::Results;
using xssdrive::segment;
using xssdrive::start_of;

std::vector<double> starts_x(KV_CRVS_LIST* l)
{
    std::vector<double> out;
    for (KV_CRVS* n = l ? l->crvs0 : nullptr; n; n = n->next) {
        double P[3];
        start_of(n->crv, P);
        out.push_back(P[0]);
    }
    return out;
}

TEST(XssTo3dHeader, CurvesGoByTheirCodesAndRefptsReplaceThePoints)
{
    kv_init();
    for (int copy = 0; copy < 2; ++copy) {
        SCOPED_TRACE(copy);
        Results R;
        ASSERT_TRUE(R.ok);
        KV_CRVS_LIST* earlier = kv_bld_crvl(segment(-5, 0, -5, 1));
        KV_XSS_3D_HEADER* d = kv_bld_xss3d(nullptr, nullptr, earlier, nullptr, nullptr, 1e-4);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(kv_xss_to_3d_header(d, &R.h, copy), 0);
        EXPECT_EQ(starts_x(d->x_crvs), (std::vector<double>{-5, 0}));
        EXPECT_EQ(starts_x(d->x_crvs_ov), (std::vector<double>{1, 2}));
        EXPECT_EQ(d->x_crvs->n, 2);
        ASSERT_NE(d->x_crvs_ov, nullptr);
        EXPECT_EQ(d->x_crvs_ov->n, 2);
        ASSERT_NE(d->x_pts, nullptr);
        ASSERT_EQ(d->x_pts->n, 2);
        EXPECT_EQ(d->x_pts->dim, 3);
        EXPECT_EQ(d->x_pts->cp1->P[0], 7);
        EXPECT_EQ(d->x_pts->cpn->P[0], 8);
        EXPECT_EQ(d->x_pts->cpn->P[2], 9);
        for (KV_XSS_CSEG* c : kvtest::ring(R.h.cseg0)) EXPECT_EQ(c->crv != nullptr, copy == 1);
        // Without refpts the points stay; a second move appends.
        kv_free_xss_refpt_list(&R.h.refpt0);
        KV_CP_LIST* pts = d->x_pts;
        if (copy == 1) {
            ASSERT_EQ(kv_xss_to_3d_header(d, &R.h, 1), 0);
            EXPECT_EQ(d->x_crvs->n, 3);
            EXPECT_EQ(d->x_crvs_ov->n, 4);
        }
        EXPECT_EQ(d->x_pts, pts);
        kv_free_xss3d(&d);
    }
}

TEST(SsiSetup, WorkAndHeaderFromThe3dHeader)
{
    kv_init();
    KV_SURFACE* a = kvtest::make_srf(kvtest::wave_data());
    KV_SURFACE* b = kvtest::make_srf(kvtest::wall_data());
    KV_XSS_3D_HEADER* d = kv_bld_xss3d(a, b, nullptr, nullptr, nullptr, 2e-4);
    // Records full of junk: every field is set.
    KV_SSI_WORK w;
    KV_XSS_HEADER h;
    std::memset(static_cast<void*>(&w), 0x5a, sizeof w);
    std::memset(static_cast<void*>(&h), 0x5a, sizeof h);
    kv_ssi_setup(d, 3e-6, &w, &h);
    auto same = [&](auto& r) {
        EXPECT_EQ(r.srfA, a);
        EXPECT_EQ(r.srfB, b);
        EXPECT_EQ(r.eps, 3e-6);
        EXPECT_EQ(r.ftol, 2e-4);
    };
    same(w);
    same(h);
    for (const void* p : {(const void*)w.patches, (const void*)w.treeA, (const void*)w.treeB, (const void*)w.stack,
                          (const void*)w.cnlist, (const void*)w.pts, (const void*)h.pseg0, (const void*)h.cseg0,
                          (const void*)h.refpt0})
        EXPECT_EQ(p, nullptr);
    kv_free_xss3d(&d);
    kvtest::del(a);
    kvtest::del(b);
}

// The fitted curves: samples of the 3-D curve on both surfaces, each
// p-curve mapping onto it, ends at the expected points.
void expect_cseg(const KV_XSS_CSEG* c, KV_SURFACE* A, KV_SURFACE* B, const double* P0, const double* P1,
                 double tol)
{
    ASSERT_NE(c->crv, nullptr);
    ASSERT_NE(c->pcrvA, nullptr);
    ASSERT_NE(c->pcrvB, nullptr);
    double d[3][2];
    KV_CURVE* crvs[3] = {c->crv, c->pcrvA, c->pcrvB};
    for (int k = 0; k < 3; ++k) ASSERT_GE(kv_crv_domain(crvs[k], d[k]), 0);
    double E0[3], E1[3];
    kv_eval_crv_pt(d[0][0], c->crv, E0);
    kv_eval_crv_pt(d[0][1], c->crv, E1);
    EXPECT_LT(kv_v_dist(E0, P0, 3), tol);
    EXPECT_LT(kv_v_dist(E1, P1, 3), tol);
    double worst = 0;
    for (int i = 0; i <= 50; ++i) {
        double X[3], ua[2], ub[2], SA[3], SB[3];
        kv_eval_crv_pt(d[0][0] + (d[0][1] - d[0][0]) * i / 50, c->crv, X);
        kv_eval_crv_pt(d[1][0] + (d[1][1] - d[1][0]) * i / 50, c->pcrvA, ua);
        kv_eval_crv_pt(d[2][0] + (d[2][1] - d[2][0]) * i / 50, c->pcrvB, ub);
        kv_eval_srf_pt(ua[0], ua[1], A, SA);
        kv_eval_srf_pt(ub[0], ub[1], B, SB);
        // On the plane z = 0 and on the arch's own sides.
        worst = std::fmax(worst, std::fabs(X[2]));
        worst = std::fmax(worst, kv_v_dist(SA, X, 3));
        worst = std::fmax(worst, kv_v_dist(SB, X, 3));
        worst = std::fmax(worst, std::fabs(4 * X[1] * X[0] * (1 - X[0]) - X[2]));
    }
    EXPECT_LT(worst, tol);
}

TEST(XssFitPsegs, ATraceAlongASideWithTangentEndsIsFitted)
{
    kv_init();
    Arch F;
    ASSERT_TRUE(F.ok);
    KV_XSS_PSEG* q0 = F.trace(0, 0, 1, 0, 4, true, 10);
    F.trace(0, 0, 0, 1, 4, false, 20);
    F.trace(1, 1, 1, 0, 4, false, 30);
    F.B->formu = 1;  // positive forms are opened for the fit and put back
    F.A->formv = 2;
    int status = -9;
    int32_t counter = 77;
    EXPECT_EQ(kv_xss_fit_psegs(&F.w, &F.h, &counter, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(counter, 77);
    EXPECT_EQ(F.B->formu, 1);
    EXPECT_EQ(F.A->formv, 2);
    std::vector<KV_XSS_CSEG*> c = kvtest::ring(F.h.cseg0);
    ASSERT_EQ(c.size(), 3u);
    const double ends[3][2][3] = {{{0, 0, 0}, {1, 0, 0}}, {{0, 0, 0}, {0, 1, 0}}, {{1, 1, 0}, {1, 0, 0}}};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        expect_cseg(c[k], F.A, F.B, ends[k][0], ends[k][1], 1e-5);
        EXPECT_EQ(c[k]->V_id0, 10 * (k + 1));
        EXPECT_EQ(c[k]->V_id1, 10 * (k + 1) + 4);
        EXPECT_EQ(c[k]->tan0, (10 * (k + 1)) % 3);
        EXPECT_EQ(c[k]->tan1, (10 * (k + 1) + 4) % 3);
        EXPECT_EQ(c[k]->lhsA, 1);
        EXPECT_EQ(c[k]->rhsA, -1);
        EXPECT_EQ(c[k]->lhsB, 2);
        EXPECT_EQ(c[k]->rhsB, -2);
    }
    EXPECT_EQ(q0, F.h.pseg0);
}

TEST(XssFitPsegs, OneOfTwoCoincidingTracesStays)
{
    kv_init();
    Arch F;
    ASSERT_TRUE(F.ok);
    F.trace(0, 0, 1, 0, 4, true, 10);
    F.trace(0, 0, 1, 0, 3, true, 20);
    int status = 0;
    EXPECT_EQ(kv_xss_fit_psegs(&F.w, &F.h, nullptr, &status), 0);
    std::vector<KV_XSS_CSEG*> c = kvtest::ring(F.h.cseg0);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0]->V_id0, 20);
    const double P0[3] = {0, 0, 0}, P1[3] = {1, 0, 0};
    expect_cseg(c[0], F.A, F.B, P0, P1, 1e-5);
}

TEST(XssFitPsegs, RunsOfOnePointAreSkippedAndAFailedRunDropsThePseg)
{
    kv_init();
    Arch F;
    ASSERT_TRUE(F.ok);
    // One point of another owner at the start and one at the end: skipped.
    KV_XSS_PSEG* s = F.trace(0, 0, 0, 1, 4, false, 10);
    KV_SSI_PAIR_NODE other{};
    s->first->owner = &other;
    s->last->owner = &other;
    s->first->next->type = -1;
    s->last->prev->type = 1;
    // A pseg whose run has no leaves (an owner outside the trees) gives
    // nothing.
    KV_XSS_PSEG* bad = F.trace(1, 1, 1, 0, 4, false, 30);
    for (KV_SSI_TPT* p : kvtest::ring(bad->first)) p->owner = &other;
    int status = 0;
    EXPECT_EQ(kv_xss_fit_psegs(&F.w, &F.h, nullptr, &status), 0);
    std::vector<KV_XSS_CSEG*> c = kvtest::ring(F.h.cseg0);
    ASSERT_EQ(c.size(), 1u);
    const double P0[3] = {0, 0.25, 0}, P1[3] = {0, 0.75, 0};
    expect_cseg(c[0], F.A, F.B, P0, P1, 1e-5);
    EXPECT_EQ(c[0]->V_id0, 10);
    // A lone point gives nothing.
    KV_CURVE *x = nullptr, *pa = nullptr, *pb = nullptr;
    KV_SSI_TPT* one = F.pt(0.5, 0, 1, 0, -1, 3, true, false);
    KV_XSS_PSEG lone{};
    lone.first = lone.last = one;
    EXPECT_EQ(kv_xss_fit_pseg(&F.w, &F.h, &lone, &x, &pa, &pb, &status), 0);
    EXPECT_EQ(x, nullptr);
    kv_free_ssi_pt_ring(&one);
}

int stop_at_once(int, int)
{
    return 1;
}

TEST(XssFitPsegs, AnInterruptStopsWithTheFormsPutBack)
{
    kv_init();
    Arch F;
    ASSERT_TRUE(F.ok);
    F.trace(0, 0, 0, 1, 4, false, 10);
    F.B->formu = 1;
    KV_TICK_FN old = kv_set_tick_callback(stop_at_once);
    int status = 0;
    EXPECT_EQ(kv_xss_fit_psegs(&F.w, &F.h, nullptr, &status), -1);
    kv_set_tick_callback(old);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(F.B->formu, 1);
    EXPECT_EQ(F.h.cseg0, nullptr);
    EXPECT_EQ(kvtest::ring(F.h.pseg0).size(), 1u);
}

TEST(XssPsegOnPseg, TracesAgainstSideLines)
{
    kv_init();
    Arch F;
    ASSERT_TRUE(F.ok);
    KV_XSS_PSEG* v0 = F.trace(0, 0, 1, 0, 4, true, 10);
    KV_XSS_PSEG* v0b = F.trace(0.2, 0, 0.8, 0, 2, true, 20);
    KV_XSS_PSEG* u0 = F.trace(0, 0, 0, 1, 4, false, 30);
    KV_XSS_PSEG* u1 = F.trace(1, 1, 1, 0, 4, false, 40);
    KV_XSS_PSEG* inside = F.trace(0.2, 0.5, 0.8, 0.5, 2, true, 70);
    inside->first->sideB.on_vside = 0;
    EXPECT_EQ(kv_xss_pseg_on_pseg(v0, v0, &F.h), 1);   // its own side line
    EXPECT_EQ(kv_xss_pseg_on_pseg(v0, v0b, &F.h), 1);  // the side line of a piece
    EXPECT_EQ(kv_xss_pseg_on_pseg(v0b, v0, &F.h), 0);  // ends where the normals part
    EXPECT_EQ(kv_xss_pseg_on_pseg(u0, u0, &F.h), 0);
    EXPECT_EQ(kv_xss_pseg_on_pseg(v0, u0, &F.h), 0);  // last end off u = 0
    EXPECT_EQ(kv_xss_pseg_on_pseg(u1, v0, &F.h), 0);
    EXPECT_EQ(kv_xss_pseg_on_pseg(v0, inside, &F.h), 0);  // no side of P
    // A side of A comes first: u = 0 on the plane is not v0's line.
    v0b->first->sideA.on_uside = 1;
    EXPECT_EQ(kv_xss_pseg_on_pseg(v0, v0b, &F.h), 0);
    // Interior points off the side line by d: the arch's samples at 3/4 of
    // the way stand 0.75 d 4 u (1 - u) above the plane, against 2 ftol.
    for (double d : {1e-5, 3e-5}) {
        KV_XSS_PSEG* bent = F.trace(0, 0, 1, 0, 4, true, 80);
        for (KV_SSI_TPT* p = bent->first->next; p != bent->last; p = p->next) p->sideB.uv[1] = d;
        EXPECT_EQ(kv_xss_pseg_on_pseg(bent, v0, &F.h), d < 2e-5 ? 1 : 0) << d;
    }
}

// z = c u (1 - u) v (v - 0.1) (v - 0.3) over [0, 1]^2 (x = u, y = v): on
// the plane along v = 0 and again at v = 0.1 and 0.3, above it between.
static KV_SURFACE* pseg_wave(double c)
{
    kvtest::SrfData d;
    d.mu = 2;
    d.mv = 3;
    d.ku = {0, 0, 1, 1};
    d.kv = {0, 0, 0, 1, 1, 1};
    // v (v - 0.1) (v - 0.3) = v^3 - 0.4 v^2 + 0.03 v in Bernstein form, and
    // u (1 - u) = (0, 1/2, 0).
    const double g[4] = {0, 0.01, 0.02 - 0.4 / 3, 0.63};
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 3; ++i) d.pts.insert(d.pts.end(), {0.5 * i, j / 3.0, i == 1 ? 0.5 * c * g[j] : 0.0});
    return kvtest::make_srf(d);
}

// The interior points of a trace 0.4 off the side line: the samples at a
// quarter and three quarters of the way lie on the plane, the one half way
// does not (by 4e-4 for c = 1, 4e-6 for c = 0.01, against 2 ftol).
TEST(XssPsegOnPseg, TheMiddleSampleCounts)
{
    kv_init();
    Arch F;
    ASSERT_TRUE(F.ok);
    KV_SURFACE* arch = F.h.srfB;
    for (double c : {1.0, 0.01}) {
        SCOPED_TRACE(c);
        KV_SURFACE* wave = pseg_wave(c);
        ASSERT_NE(wave, nullptr);
        F.h.srfB = wave;
        KV_XSS_PSEG* side = F.trace(0, 0, 1, 0, 4, true, 90);
        KV_XSS_PSEG* off = F.trace(0, 0, 1, 0, 4, true, 91);
        for (KV_SSI_TPT* p = off->first->next; p != off->last; p = p->next) p->sideB.uv[1] = 0.4;
        EXPECT_EQ(kv_xss_pseg_on_pseg(off, side, &F.h), c < 0.1 ? 1 : 0);
        F.h.srfB = arch;
        kvtest::del(wave);
    }
}

TEST(XssBndRefpts, BoundaryPointsAtCornersWhereTheNormalsPart)
{
    kv_init();
    struct Case {
        const char* name;
        int cornerA, sideA, poleA, cornerB, sideB, poleB;
        double dist;
        double vb;  // B's (u, v) is (vb, vb)
        int formuA, formuB;
        int spans;  // of A: with 3 the pair's patch of A is inside A
        bool added;
    };
    const Case cases[] = {
        {"corner of A", 0, -1, 0, -1, -1, 0, 0, 0.5, 0, 0, 1, true},
        {"top side of A", 2, 2, 0, -1, -1, 0, 0, 0.5, 0, 0, 1, true},
        {"no corner", -1, 0, 0, -1, 1, 0, 0, 0.5, 0, 0, 1, false},
        {"gap of two tolerances", 0, -1, 0, -1, -1, 0, 2e-6, 0.5, 0, 0, 1, false},
        {"normals parallel", 0, -1, 0, -1, -1, 0, 0, 0, 0, 0, 1, false},
        {"corner of B", -1, -1, 0, 2, -1, 0, 0, 0.5, 0, 0, 1, true},
        {"pole side beside open sides", 0, 0, 1, -1, -1, 0, 0, 0.5, 0, 0, 1, true},
        {"pole without a side", 1, -1, 1, -1, -1, 0, 0, 0.5, 0, 0, 1, false},
        {"side in a closed direction", 0, 3, 0, -1, -1, 0, 0, 0.5, 1, 0, 1, false},
        {"open side of a surface closed in u", 0, 0, 0, -1, -1, 0, 0, 0.5, 1, 0, 1, true},
        {"corner of a surface closed in u", 0, -1, 0, -1, -1, 0, 0, 0.5, 1, 0, 1, true},
        {"both closed in u only", 0, 0, 0, -1, -1, 0, 0, 0.5, 1, 1, 1, true},
        {"corner of B beside a patch inside A", -1, -1, 0, 2, -1, 0, 0, 0.5, 0, 0, 3, true},
        {"pole side of a patch inside A", 0, 0, 1, -1, -1, 0, 0, 0.5, 0, 0, 3, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Arch F(k.spans);
        ASSERT_TRUE(F.ok);
        KV_SSI_BPT* b = static_cast<KV_SSI_BPT*>(kv_alloc_zero(1, sizeof(KV_SSI_BPT)));
        b->next = b->prev = b;
        F.pair->bpts = b;
        b->V_id = 5;
        b->cornerA = k.cornerA, b->sideA = k.sideA, b->poleA = k.poleA;
        b->cornerB = k.cornerB, b->sideB = k.sideB, b->poleB = k.poleB;
        b->pVa[0] = b->pVa[1] = 0.5;
        b->pVb[0] = b->pVb[1] = k.vb;
        kv_eval_srf_pt(0.5, 0.5, F.A, b->Va);
        kv_eval_srf_pt(k.vb, k.vb, F.B, b->Vb);
        b->dist = k.dist;
        F.A->formu = k.formuA;
        F.B->formu = k.formuB;
        EXPECT_EQ(kv_xss_bnd_refpts(&F.h, &F.w), 0);
        F.A->formu = F.B->formu = 0;
        std::vector<KV_XSS_REFPT*> r = kvtest::ring(F.h.refpt0);
        ASSERT_EQ(r.size(), k.added ? 1u : 0u);
        if (!k.added) continue;
        EXPECT_EQ(r[0]->V_id, 5);
        EXPECT_EQ(r[0]->ptype, 0);
        EXPECT_EQ(r[0]->dist, k.dist);
        EXPECT_EQ(r[0]->pVb[0], k.vb);
        EXPECT_EQ(r[0]->Vb[2], b->Vb[2]);
    }
}

TEST(XssBndRefpts, NearbyRefptsAndTracePoints)
{
    kv_init();
    Arch F;
    ASSERT_TRUE(F.ok);
    auto* b = static_cast<KV_SSI_BPT*>(kv_alloc_zero(1, sizeof(KV_SSI_BPT)));
    b->next = b->prev = b;
    F.pair->bpts = b;
    b->V_id = 5;
    b->cornerA = 0, b->sideA = -1, b->cornerB = b->sideB = -1;
    b->pVa[0] = b->pVa[1] = b->pVb[0] = b->pVb[1] = 0.5;
    const double M[3] = {0.5, 0.5, 0};
    kv_v_copy(M, b->Va, 3);
    kv_v_copy(M, b->Vb, 3);
    b->dist = 4e-7;
    // A refpt at the same place with a larger gap is overwritten; with a
    // smaller one it stays.
    for (double old : {5e-7, 3e-7}) {
        kv_free_xss_refpt_list(&F.h.refpt0);
        const double uv[2] = {};
        F.h.refpt0 = kv_bld_xss_refpt(nullptr, 9, M, M, uv, uv, old, 1);
        EXPECT_EQ(kv_xss_bnd_refpts(&F.h, &F.w), 0);
        std::vector<KV_XSS_REFPT*> r = kvtest::ring(F.h.refpt0);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0]->V_id, old > b->dist ? 5 : 9);
        EXPECT_EQ(r[0]->ptype, old > b->dist ? 0 : 1);
    }
    // Beside a trace point of a pseg nothing is added.
    kv_free_xss_refpt_list(&F.h.refpt0);
    F.trace(0.5, 0.5 + 5e-7, 0.9, 0.5, 2, true, 30);
    EXPECT_EQ(kv_xss_bnd_refpts(&F.h, &F.w), 0);
    EXPECT_EQ(F.h.refpt0, nullptr);
    // Both surfaces closed both ways: nothing at all.
    kv_free_xss_pseg_list(&F.h.pseg0);
    for (KV_SURFACE* s : {F.A, F.B}) s->formu = s->formv = 1;
    EXPECT_EQ(kv_xss_bnd_refpts(&F.h, &F.w), 0);
    for (KV_SURFACE* s : {F.A, F.B}) s->formu = s->formv = 0;
    EXPECT_EQ(F.h.refpt0, nullptr);
    EXPECT_EQ(kv_xss_bnd_refpts(&F.h, &F.w), 0);
    EXPECT_NE(F.h.refpt0, nullptr);
}

}  // namespace

}  // namespace xss_drive_test
