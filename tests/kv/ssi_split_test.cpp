// Splitting sub-patches of the marching resolution: both halves reproduce
// the surface, trace points are divided by the split parameter, and the
// split line's crossings with the other sub-patch become pairs of trace
// points on both surfaces, typed at the split line.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kv/construct/kv_err_hook.h"
#include "kv/eval/surface/kv_bibez.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/intersect/ssi/kv_ssi_pseg.h"
#include "kv/intersect/ssi/kv_ssi_recs.h"
#include "kv/intersect/ssi/kv_ssi_split.h"
#include "kv/intersect/ssi/kv_ssi_util.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/surface/kv_srf_setup.h"
#include "kv/object/base/kv_vec.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"

namespace ssi_split_test {

namespace {

using kvtest::SrfData;

std::vector<std::vector<int>> g_hook;

int log_hook(int code, int detail, int cls, int severity, int* status)
{
    g_hook.push_back({code, detail, cls, severity});
    return kv_sys_error(code, detail, cls, severity, status);
}

struct HookLog {
    KV_ERROR_HOOK saved = kv_error_hook;
    HookLog()
    {
        g_hook.clear();
        kv_error_hook = log_hook;
    }
    ~HookLog() { kv_error_hook = saved; }
};

// A surface with the description kept for the independent evaluator.
struct Srf {
    SrfData d;
    KV_SURFACE* s;
    explicit Srf(const SrfData& data) : d(data), s(kvtest::make_srf(data)) {}
    ~Srf() { kvtest::del(s); }
    std::vector<double> at(double u, double v, int j = 0, int i = 0) const
    {
        return kvtest::srf_sum(d, u, v, 1, 1, j, i);
    }
};

// The sub-patch of the span holding (u, v), owning its patch.
struct Sub {
    KV_SSI_SUBPATCH sp{};
    Sub(KV_SURFACE* srf, double u, double v)
    {
        kv_srf_find_span(u, v, srf);
        kv_ssi_subpatch_init(&sp, srf, srf->node);
        int err = 0;
        sp.bez = kv_srf_span_to_bibez(srf, nullptr, &err);
        kv_srf_set_box(sp.bez);
    }
    Sub() = default;
    ~Sub() { kv_ssi_subpatch_free(&sp); }
    Sub(const Sub&) = delete;
    Sub& operator=(const Sub&) = delete;
};

SrfData plane_data(const double* O, const double* Eu, const double* Ev)
{
    SrfData d;
    d.ku = d.kv = {0, 1};
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i)
            for (int c = 0; c < 3; ++c) d.pts.push_back(O[c] + i * Eu[c] + j * Ev[c]);
    return d;
}

double dist3(const std::vector<double>& a, const double* b)
{
    return kv_v_dist(a.data(), b, 3);
}

void uv_box(KV_SURFACE* p, double* box)
{
    box[0] = *p->node0->u, box[1] = *p->node0->v, box[2] = *p->noden->u, box[3] = *p->noden->v;
}

// Every sample of the half's patch lies on the surface at the same (u, v).
void expect_reproduces(const Srf& S, KV_SURFACE* half, double tol)
{
    double box[4];
    uv_box(half, box);
    double worst = 0;
    for (int j = 0; j <= 12; ++j)
        for (int i = 0; i <= 12; ++i) {
            const double u = box[0] + (box[2] - box[0]) * i / 12, v = box[1] + (box[3] - box[1]) * j / 12;
            double P[3];
            ASSERT_GE(kv_eval_srf_pt(u, v, half, P), 0);
            worst = std::fmax(worst, dist3(S.at(u, v), P));
        }
    EXPECT_LT(worst, tol);
}

TEST(SsiSplitSubpatch, HalvesReproduceTheSurface)
{
    kv_init();
    const double c[3] = {0.5, -1, 2};
    struct Case {
        const char* name;
        SrfData d;
        double u, v;  // inside the span
        int dir;
        double t;
    };
    const Case cases[] = {
        {"sphere patch split in u", kvtest::sphere_data(2, c), 1.5, 0.5, 0, 1.3},
        {"sphere patch split in v", kvtest::sphere_data(2, c), 2.5, 1.5, 1, 1.7},
        {"wavy rational split in v", kvtest::wavy_data(1), 0.5, 0.5, 1, 0.35},
        {"bicubic split in u", kvtest::wave_data(), 1.5, 0.5, 0, 1.25},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Srf S(k.d);
        Sub X(S.s, k.u, k.v);
        Sub other(S.s, k.u, k.v);
        double box[4];
        uv_box(X.sp.bez, box);
        Sub h1, h2;
        int status = -7;
        ASSERT_EQ(kv_ssi_split_subpatch(0, k.dir, k.t, &X.sp, &other.sp, &h1.sp, &h2.sp, &status), 0);
        EXPECT_EQ(status, 0);
        const bool rational = k.d.rat != 0;
        EXPECT_EQ(X.sp.hom != nullptr, rational);
        double b1[4], b2[4];
        uv_box(h1.sp.bez, b1);
        uv_box(h2.sp.bez, b2);
        for (int i = 0; i < 4; ++i) {
            const bool cut1 = i == k.dir + 2, cut2 = i == k.dir;
            EXPECT_DOUBLE_EQ(b1[i], cut1 ? k.t : box[i]);
            EXPECT_DOUBLE_EQ(b2[i], cut2 ? k.t : box[i]);
        }
        EXPECT_EQ(h1.sp.splits, 1);
        EXPECT_EQ(h1.sp.last_dir, k.dir);
        EXPECT_EQ(h2.sp.splits, 0);
        EXPECT_EQ(h2.sp.last_dir, -1);
        EXPECT_EQ(h1.sp.srf, S.s);
        EXPECT_EQ(h2.sp.span, X.sp.span);
        EXPECT_EQ(h1.sp.hom != nullptr, rational);
        EXPECT_EQ(h2.sp.hom != nullptr, rational);
        expect_reproduces(S, h1.sp.bez, 1e-12);
        expect_reproduces(S, h2.sp.bez, 1e-12);
        // Each half's box holds its middle point.
        for (Sub* h : {&h1, &h2}) {
            double b[4], P[3];
            uv_box(h->sp.bez, b);
            kv_eval_srf_pt(0.5 * (b[0] + b[2]), 0.5 * (b[1] + b[3]), h->sp.bez, P);
            for (int q = 0; q < 3; ++q) {
                EXPECT_LE(h->sp.bez->box->min[q], P[q] + 1e-12);
                EXPECT_GE(h->sp.bez->box->max[q], P[q] - 1e-12);
            }
        }
        // Half 2 split again (surface B this time) reuses its own hom.
        Sub g1, g2;
        const double t2 = 0.5 * (b2[1 - k.dir] + b2[3 - k.dir]);
        ASSERT_EQ(kv_ssi_split_subpatch(1, 1 - k.dir, t2, &other.sp, &h2.sp, &g1.sp, &g2.sp, &status), 0);
        expect_reproduces(S, g1.sp.bez, 1e-12);
        expect_reproduces(S, g2.sp.bez, 1e-12);
    }
}

TEST(SsiSplitSubpatch, ParameterOutsideTheSpanReports5880)
{
    kv_init();
    const double c[3] = {0, 0, 0};
    Srf S(kvtest::sphere_data(1, c));
    Sub X(S.s, 1.5, 0.5);
    double box[4];
    uv_box(X.sp.bez, box);
    const double tol = kv_tol_rel;
    struct Case {
        int dir;
        double t;
        bool ok;
    };
    const Case cases[] = {
        {0, box[0], false},           {0, box[0] + 0.5 * tol, false}, {0, box[2] - 0.5 * tol, false},
        {0, box[2] + 1, false},       {1, box[1] - 0.1, false},       {1, box[3], false},
        {0, box[0] + 3 * tol, true}, {1, box[3] - 3 * tol, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.t);
        HookLog log;
        Sub h1, h2;
        int status = 0;
        const int r = kv_ssi_split_subpatch(0, k.dir, k.t, &X.sp, &X.sp, &h1.sp, &h2.sp, &status);
        if (k.ok) {
            EXPECT_EQ(r, 0);
            EXPECT_TRUE(g_hook.empty());
            continue;
        }
        EXPECT_EQ(status, 5880);
        EXPECT_EQ(r, 5880);
        ASSERT_EQ(g_hook.size(), 1u);
        EXPECT_EQ(g_hook[0], (std::vector<int>{5880, 1, 904, 2}));
        EXPECT_EQ(h1.sp.bez, nullptr);
        EXPECT_EQ(h2.sp.bez, nullptr);
    }
}

KV_SSI_TPT* tpt_at(double ua, double va, double ub, double vb, int key)
{
    KV_SSI_TPT blank{};
    KV_SSI_TPT* p = kv_ssi_tpt_dup(&blank);
    p->sideA.uv[0] = ua, p->sideA.uv[1] = va;
    p->sideB.uv[0] = ub, p->sideB.uv[1] = vb;
    p->V_id = key;
    return p;
}

std::vector<int> keys(KV_SSI_TPT* ring)
{
    std::vector<int> out;
    for (KV_SSI_TPT* p : kvtest::ring(ring)) out.push_back(p->V_id);
    return out;
}

TEST(SsiDividePts, BelowAboveAndWithinTheBand)
{
    kv_init();
    const double t = 0.5, tol = kv_tol_rel;
    // Points 1..5 carry the tested parameter in the slot (s, dir); the other
    // three parameters are far on the other side.
    const double xs[5] = {0.2, t - 2 * tol, t - 0.5 * tol, t + 0.5 * tol, 0.9};
    for (int s = 0; s < 2; ++s)
        for (int dir = 0; dir < 2; ++dir) {
            SCOPED_TRACE(2 * s + dir);
            KV_SSI_TPT* ring = nullptr;
            for (int k = 0; k < 5; ++k) {
                double uv[4] = {0.9, 0.9, 0.9, 0.9};
                uv[2 * s + dir] = xs[k];
                if (k == 4)
                    for (int q = 0; q < 4; ++q)
                        if (q != 2 * s + dir) uv[q] = 0.1;
                kv_ring_append(&ring, tpt_at(uv[0], uv[1], uv[2], uv[3], k + 1));
            }
            KV_SSI_TPT *r1 = nullptr, *r2 = nullptr;
            int status = -3;
            EXPECT_EQ(kv_ssi_divide_pts(s, dir, t, &ring, &r1, &r2, &status), 0);
            EXPECT_EQ(status, 0);
            EXPECT_EQ(ring, nullptr);
            EXPECT_EQ(keys(r1), (std::vector<int>{1, 2, 3, 4}));
            EXPECT_EQ(keys(r2), (std::vector<int>{3, 4, 5}));
            // The copies are distinct records with the same parameters.
            KV_SSI_TPT* c3 = r2;
            EXPECT_NE(c3, r1->next->next);
            EXPECT_EQ(c3->sideA.uv[0], r1->next->next->sideA.uv[0]);
            kv_free_ssi_pt_ring(&r1);
            kv_free_ssi_pt_ring(&r2);
        }
}

TEST(SsiDividePts, BadIndexOrDirectionReports5878)
{
    kv_init();
    const int bad[3][3] = {{2, 0, 1}, {-1, 1, 1}, {0, 2, 2}};
    for (const auto& b : bad) {
        HookLog log;
        KV_SSI_TPT* ring = tpt_at(0.1, 0.1, 0.1, 0.1, 7);
        KV_SSI_TPT *r1 = nullptr, *r2 = nullptr;
        int status = 0;
        EXPECT_EQ(kv_ssi_divide_pts(b[0], b[1], 0.5, &ring, &r1, &r2, &status), 5878);
        EXPECT_EQ(status, 5878);
        ASSERT_EQ(g_hook.size(), 1u);
        EXPECT_EQ(g_hook[0], (std::vector<int>{5878, b[2], 904, 2}));
        EXPECT_EQ(keys(ring), (std::vector<int>{7}));
        EXPECT_EQ(r1, nullptr);
        EXPECT_EQ(r2, nullptr);
        kv_free_ssi_pt_ring(&ring);
    }
}

// The split line of surface X (index s) at t in dir against the other
// surface, run through kv_ssi_split_line_pts.
struct LineRun {
    Sub A, B, h1, h2;
    KV_SSI_PAIR_NODE pair{};
    KV_SSI_TPT *r1 = nullptr, *r2 = nullptr;
    KV_SSI_CNPT* found = nullptr;
    int32_t counter = 40;
    int s, dir;
    double t;
    LineRun(KV_SURFACE* a, double ua, double va, KV_SURFACE* b, double ub, double vb, int s_, int dir_,
            double t_)
        : A(a, ua, va), B(b, ub, vb), s(s_), dir(dir_), t(t_)
    {
        int status = 0;
        kv_ssi_split_subpatch(s, dir, t, &A.sp, &B.sp, &h1.sp, &h2.sp, &status);
        EXPECT_EQ(status, 0);
    }
    int run()
    {
        int status = -5;
        kv_ssi_split_line_pts(s, dir, t, &A.sp, &B.sp, &h1.sp, &h2.sp, &r1, &r2, &pair.cnpts, &pair,
                              &counter, &found, &status);
        return status;
    }
    ~LineRun()
    {
        kv_free_ssi_pt_ring(&r1);
        kv_free_ssi_pt_ring(&r2);
        kv_free_ssi_cnpt_ring(&found);
        kv_free_ssi_cnpt_ring(&pair.cnpts);
    }
};

// Independent type of a split-line crossing on half 1 (half 2 the
// opposite): from T = unit(NB x NA) of the two descriptions, the parameter
// direction on X across the split line: +1 (leaving half 1) when the
// travel increases the split parameter.
int expected_type(const Srf& SA, const Srf& SB, const KV_SSI_TPT* p, int s, int dir)
{
    auto cross = [](const std::vector<double>& a, const std::vector<double>& b, double* o) {
        kv_v_cross(a.data(), b.data(), o);
    };
    const double* ua = p->sideA.uv;
    const double* ub = p->sideB.uv;
    double NA[3], NB[3], T[3];
    cross(SA.at(ua[0], ua[1], 1, 0), SA.at(ua[0], ua[1], 0, 1), NA);
    cross(SB.at(ub[0], ub[1], 1, 0), SB.at(ub[0], ub[1], 0, 1), NB);
    kv_v_cross(NB, NA, T);
    const Srf& X = s == 0 ? SA : SB;
    const double* ux = s == 0 ? ua : ub;
    std::vector<double> Su = X.at(ux[0], ux[1], 1, 0), Sv = X.at(ux[0], ux[1], 0, 1);
    double N[3], w[3];
    kv_v_cross(Su.data(), Sv.data(), N);
    // du = T . (Sv x N) / Su . (Sv x N), dv = T . (Su x N) / Sv . (Su x N).
    const std::vector<double>& a = dir == 0 ? Sv : Su;
    const std::vector<double>& b = dir == 0 ? Su : Sv;
    kv_v_cross(a.data(), N, w);
    const double d = kv_v_dot(T, w, 3) / kv_v_dot(b.data(), w, 3);
    return d > 0 ? 1 : -1;
}

// Checks the points the run made: each hit gives one point per half with a
// shared new vertex number, on both surfaces and on the split line, owned
// by the pair, typed by the independent rule; the counter also gave the
// common normals found their numbers.  Returns the number of hits.
int check_pairs(LineRun& L, const Srf& SA, const Srf& SB)
{
    std::vector<KV_SSI_TPT*> p1 = kvtest::ring(L.r1), p2 = kvtest::ring(L.r2);
    EXPECT_EQ(p1.size(), p2.size());
    for (size_t k = 0; k < p1.size() && k < p2.size(); ++k) {
        SCOPED_TRACE(k);
        KV_SSI_TPT* a = p1[k];
        KV_SSI_TPT* b = p2[k];
        EXPECT_EQ(a->V_id, b->V_id);
        EXPECT_GT(a->V_id, k ? p1[k - 1]->V_id : 40);
        EXPECT_LE(a->V_id, L.counter);
        EXPECT_EQ(a->owner, &L.pair);
        EXPECT_EQ(b->owner, &L.pair);
        const double* ux = (L.s == 0 ? a->sideA : a->sideB).uv;
        EXPECT_DOUBLE_EQ(ux[L.dir], L.t);
        EXPECT_LT(dist3(SA.at(a->sideA.uv[0], a->sideA.uv[1]), a->P), 1e-7);
        EXPECT_LT(dist3(SB.at(a->sideB.uv[0], a->sideB.uv[1]), a->P), 1e-7);
        const int want = expected_type(SA, SB, a, L.s, L.dir);
        EXPECT_EQ(a->type, want);
        EXPECT_EQ(b->type, -want);
    }
    EXPECT_EQ(L.counter, 40 + static_cast<int32_t>(p1.size() + kvtest::ring(L.found).size()));
    return static_cast<int>(p1.size());
}

// Sign changes of f over a fine grid of [a, b].
template <class F> int sign_changes(F f, double a, double b)
{
    int n = 0;
    double prev = f(a);
    for (int i = 1; i <= 4000; ++i) {
        const double x = a + (b - a) * i / 4000, y = f(x);
        if ((y > 0) != (prev > 0)) ++n;
        prev = y;
    }
    return n;
}

TEST(SsiSplitLinePts, PlaneAcrossABicubic)
{
    kv_init();
    Srf W(kvtest::wave_data());
    for (int s = 0; s < 2; ++s)
        for (int dir = 0; dir < 2; ++dir) {
            SCOPED_TRACE(2 * s + dir);
            // The split line of the wave's span [1, 2] x [0, 1] at 1.4 (u) or
            // 0.6 (v); the plane's height is the wave's at the line's middle.
            const double t = dir == 0 ? 1.4 : 0.6;
            const double um = dir == 0 ? t : 1.5, vm = dir == 0 ? 0.5 : t;
            const double h = W.at(um, vm)[2];
            const double O[3] = {-1, -1, h}, Eu[3] = {5, 0, 0}, Ev[3] = {0, 4, 0};
            Srf P(plane_data(O, Eu, Ev));
            const Srf& SA = s == 0 ? W : P;
            const Srf& SB = s == 0 ? P : W;
            LineRun L(SA.s, s == 0 ? 1.5 : 0.5, 0.5, SB.s, s == 0 ? 0.5 : 1.5, 0.5, s, dir, t);
            ASSERT_EQ(L.run(), 0);
            auto z = [&](double x) { return (dir == 0 ? W.at(t, x) : W.at(x, t))[2] - h; };
            const int truth = dir == 0 ? sign_changes(z, 0, 1) : sign_changes(z, 1, 2);
            ASSERT_GE(truth, 1);
            EXPECT_EQ(check_pairs(L, SA, SB), truth);
            // Run again: every hit now lies on points of the rings.
            const size_t n1 = kvtest::ring(L.r1).size();
            ASSERT_EQ(L.run(), 0);
            EXPECT_EQ(kvtest::ring(L.r1).size(), n1);
        }
}

TEST(SsiSplitLinePts, ATouchingCommonNormalKeepsHitsAway)
{
    kv_init();
    Srf W(kvtest::wave_data());
    const double t = 1.4, h = W.at(t, 0.5)[2];
    const double O[3] = {-1, -1, h}, Eu[3] = {5, 0, 0}, Ev[3] = {0, 4, 0};
    Srf P(plane_data(O, Eu, Ev));
    for (double gap : {0.0, 5e-6, 2e-5}) {
        SCOPED_TRACE(gap);
        LineRun L(W.s, 1.5, 0.5, P.s, 0.5, 0.5, 0, 0, t);
        // A touching common normal gap away from the crossing at v = 0.5.
        const std::vector<double> X = W.at(t, 0.5);
        const double Va[3] = {X[0] + gap, X[1], X[2]}, n[3] = {0, 0, 1}, uv[2] = {t, 0.5};
        L.pair.cnpts = kv_bld_ssi_cnpt(nullptr, 0, 1, Va, Va, n, n, uv, uv, uv, uv);
        ASSERT_EQ(L.run(), 0);
        bool at_middle = false;
        for (KV_SSI_TPT* p : kvtest::ring(L.r1)) at_middle |= std::fabs(p->sideA.uv[1] - 0.5) < 1e-6;
        EXPECT_EQ(at_middle, gap > 10 * kv_tol_dist);
    }
}

TEST(SsiSplitLinePts, CrossingsAtTheLinesEndsMakeNoPoints)
{
    kv_init();
    Srf W(kvtest::wave_data());
    // The plane at the wave's height at an end of the split line u = 1.4
    // of the span [1, 2] x [1, 2]:
    // that crossing lies on the span's side, not inside the split line.
    for (double v : {1.0, 2.0}) {
        SCOPED_TRACE(v);
        const double h = W.at(1.4, v)[2];
        const double O[3] = {-1, -1, h}, Eu[3] = {5, 0, 0}, Ev[3] = {0, 4, 0};
        Srf P(plane_data(O, Eu, Ev));
        LineRun L(W.s, 1.5, 1.5, P.s, 0.5, 0.5, 0, 0, 1.4);
        ASSERT_EQ(L.run(), 0);
        auto z = [&](double x) { return W.at(1.4, x)[2] - h; };
        const int inner = sign_changes(z, 1.001, 1.999);
        EXPECT_EQ(check_pairs(L, W, P), inner);
        for (KV_SSI_TPT* p : kvtest::ring(L.r1)) EXPECT_GT(std::fabs(p->sideA.uv[1] - v), 1e-3);
    }
}

TEST(SsiSplitLinePts, OnAPolarSpanTheCrossingsCarryPlusOrMinusOne)
{
    kv_init();
    const double c[3] = {0, 0, 0};
    Srf S(kvtest::sphere_data(1, c));
    // The vertical plane x = 0.3 across the span next to the north pole,
    // split in v: the latitude line crosses it once.
    const double O[3] = {0.3, -0.5, -0.5}, Eu[3] = {0, 2, 0}, Ev[3] = {0, 0, 2};
    Srf P(plane_data(O, Eu, Ev));
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        const Srf& SA = s == 0 ? S : P;
        const Srf& SB = s == 0 ? P : S;
        LineRun L(SA.s, 0.5, s == 0 ? 1.5 : 0.5, SB.s, 0.5, s == 0 ? 0.5 : 1.5, s, 1, 1.5);
        ASSERT_EQ(L.run(), 0);
        EXPECT_EQ(check_pairs(L, SA, SB), 1);
        for (KV_SSI_TPT* p : kvtest::ring(L.r1)) EXPECT_EQ(std::abs(p->type), 1);
    }
}

TEST(SsiSplitLinePts, ALineAcrossATypedCylinderQuarter)
{
    kv_init();
    // The quarter u in [0, 1] of the unit cylinder about z (from (1, 0) to
    // (0, 1)), typed so its closed form is used, against the plane x = c
    // split along z = 0.5: the line meets the quarter's circle at
    // y = sqrt(1 - c^2), inside the quarter for 0 < c < 1 and on its edge
    // u = 1 for c = 0, where the boundary passes own the point.
    Srf C(kvtest::cylinder_data(1, 1));
    C.s->stype = 2;
    const struct {
        double c;
        int hits;
    } rows[] = {{0.6, 1}, {0.3, 1}, {0.98, 1}, {1e-4, 1}, {0.0, 0}, {-0.4, 0}, {1.2, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.c);
        const double O[3] = {row.c, -2, -1}, Eu[3] = {0, 4, 0}, Ev[3] = {0, 0, 3};
        Srf P(plane_data(O, Eu, Ev));
        LineRun L(P.s, 0.5, 0.5, C.s, 0.5, 0.5, 0, 1, 0.5);
        ASSERT_EQ(L.run(), 0);
        EXPECT_EQ(check_pairs(L, P, C), row.hits);
        for (KV_SSI_TPT* p : kvtest::ring(L.r1)) {
            EXPECT_NEAR(p->P[0], row.c, 1e-7);
            EXPECT_NEAR(p->P[1], std::sqrt(1 - row.c * row.c), 1e-7);
            EXPECT_NEAR(p->P[2], 0.5, 1e-7);
        }
    }
}

}  // namespace

}  // namespace ssi_split_test
