// The span index of surfaces: kv_srf_find_span answers from it exactly what
// the walk along the grid answers (same node, same side at knots, same found
// flag), evaluation does not depend on it, edits drop it, and a heap failure
// while building it leaves the walk to answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/eval/surface/kv_bibez.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/eval/surface/kv_srf_grid.h"
#include "kv/eval/surface/kv_srf_span_index.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "kv_srf_util.h"

namespace srf_span_index_test {

using kvtest::SrfData;

namespace {

struct SrfPtr {
    KV_SURFACE* p;
    explicit SrfPtr(KV_SURFACE* s) : p(s) {}
    ~SrfPtr() { kv_free_srf(&p); }
    KV_SURFACE* operator->() const { return p; }
    operator KV_SURFACE*() const { return p; }
};

bool has_index(KV_SURFACE* srf)
{
    return kv_prop_get(&srf->props, KV_PROP_SRF_SPAN_INDEX) != nullptr;
}

// A surface on the given knots with wavy heights.
SrfData grid_data(int mu, const std::vector<double>& ku, int mv, const std::vector<double>& kv,
                  int rat, int formu, int formv)
{
    SrfData d;
    d.dim = 3;
    d.mu = mu;
    d.mv = mv;
    d.nu = static_cast<int>(ku.size()) - 2 * mu + 1;
    d.nv = static_cast<int>(kv.size()) - 2 * mv + 1;
    d.ku = ku;
    d.kv = kv;
    d.rat = rat;
    d.formu = formu;
    d.formv = formv;
    for (int j = 0; j < d.nv + mv; ++j)
        for (int i = 0; i < d.nu + mu; ++i) {
            d.pts.push_back(i + 0.2 * std::sin(1.3 * j));
            d.pts.push_back(j + 0.1 * std::cos(0.7 * i));
            d.pts.push_back(std::sin(0.8 * i + 0.3) * std::cos(0.5 * j) + 0.05 * i * j);
            if (rat) d.pts.push_back(0.6 + 0.5 * (1.0 + std::sin(2.1 * i + 0.9 * j)));
        }
    return d;
}

// Clamped knots 0 .. last with the given extra copies of some interior
// knots (value, copies).
std::vector<double> clamped(int m, int last, std::vector<std::pair<double, int>> extra)
{
    std::vector<double> k(static_cast<size_t>(m - 1), 0.0);
    for (int i = 0; i <= last; ++i) {
        k.push_back(i);
        for (auto& e : extra)
            if (e.first == i)
                for (int c = 0; c < e.second; ++c) k.push_back(i);
    }
    for (int i = 0; i < m - 1; ++i) k.push_back(last);
    return k;
}

std::vector<double> uniform(double from, int count, double step)
{
    std::vector<double> k;
    for (int i = 0; i < count; ++i) k.push_back(from + i * step);
    return k;
}

struct Fixture {
    const char* name;
    SrfData data;
};

std::vector<Fixture> fixtures()
{
    return {
        {"clamped, double and full-multiplicity knots",
         grid_data(3, clamped(3, 20, {{5, 1}, {10, 2}}), 2, clamped(2, 18, {{7, 1}}), 0, 0, 0)},
        {"periodic in u and v",
         grid_data(3, uniform(-2, 29, 1.0), 2, uniform(-0.5, 21, 0.25), 0, 2, 2)},
        {"few spans in u, many in v, rational",
         grid_data(2, clamped(2, 3, {}), 3, clamped(3, 30, {{4, 1}, {12, 2}, {29, 2}}), 1, 0, 0)},
        {"uneven spacing", grid_data(2, {0,   0, 0.1,  0.11, 0.5, 0.5, 0.9, 1.7, 2, 2.05,
                                         2.5, 3, 3.25, 4,    4.5, 5,   6,   7,   8, 8},
                                     2, clamped(2, 17, {}), 0, 0, 0)},
    };
}

// The walk, written out: from x's span [a, b] forward to the span before
// the first knot at or beyond t, backward to the first start at or below
// t, stopping at the domain ends (found cleared).
template <bool U> KV_SNODE* walk(KV_SNODE* x, double t, double tmin, double tmax, int* found)
{
    auto next = [](KV_SNODE* n) { return U ? n->unext : n->vnext; };
    auto prev = [](KV_SNODE* n) { return U ? n->uprev : n->vprev; };
    auto knot = [](KV_SNODE* n) { return U ? *n->u : *n->v; };
    if (t > knot(next(x))) {
        KV_SNODE* p = next(x);
        if (knot(p) >= tmax) {
            *found = 0;
            return x;
        }
        for (;;) {
            const double k = knot(next(p));
            if (k >= t) return p;
            if (k >= tmax) {
                *found = 0;
                return p;
            }
            p = next(p);
        }
    }
    if (t < knot(x)) {
        if (knot(x) <= tmin) {
            *found = 0;
            return x;
        }
        for (KV_SNODE* p = prev(x);; p = prev(p)) {
            if (knot(p) <= t) return p;
            if (knot(p) <= tmin) {
                *found = 0;
                return p;
            }
        }
    }
    return x;
}

KV_SNODE* walk_from(KV_SURFACE* srf, KV_SNODE* x, double u, double v, int* found)
{
    *found = 1;
    x = walk<true>(x, u, *srf->node0->u, *srf->noden->u, found);
    return walk<false>(x, v, *srf->node0->v, *srf->noden->v, found);
}

// Every knot value of a direction, the points just beside each, the
// midpoints between them, and points outside the domain.
std::vector<double> probes(const std::vector<double>& knots)
{
    std::vector<double> k = knots;
    k.erase(std::unique(k.begin(), k.end()), k.end());
    std::vector<double> p;
    for (size_t i = 0; i < k.size(); ++i) {
        p.push_back(k[i]);
        p.push_back(std::nextafter(k[i], -1e300));
        p.push_back(std::nextafter(k[i], 1e300));
        if (i + 1 < k.size()) p.push_back(0.5 * (k[i] + k[i + 1]));
    }
    p.push_back(k.front() - 1.0);
    p.push_back(k.back() + 1.0);
    return p;
}

bool non_empty(KV_SNODE* s)
{
    return *s->unext->u > *s->u && *s->vnext->v > *s->v;
}

TEST(SrfSpanIndex, LocatedSpanIsTheWalksAtEveryKnotFromBothSides)
{
    for (const Fixture& fx : fixtures()) {
        SCOPED_TRACE(fx.name);
        SrfPtr srf(kvtest::make_srf(fx.data));
        ASSERT_TRUE(srf.p);
        const std::vector<double> pu = probes(fx.data.ku), pv = probes(fx.data.kv);
        double umin, umax, vmin, vmax;
        {
            double ur[2], vr[2];
            kv_srf_domain_uv(srf, ur, vr);
            umin = ur[0], umax = ur[1], vmin = vr[0], vmax = vr[1];
        }
        // Starting points: both corners and the middle.
        const double starts[3][2] = {
            {umin, vmin}, {umax, vmax}, {0.5 * (umin + umax), 0.5 * (vmin + vmax)}};
        int compared = 0;
        for (const auto& st : starts)
            for (double u : pu)
                for (double v : pv) {
                    kv_srf_find_span(st[0], st[1], srf);
                    KV_SNODE* from = srf->node;
                    int want_found;
                    KV_SNODE* want = walk_from(srf, from, u, v, &want_found);
                    const int found = kv_srf_find_span(u, v, srf);
                    ASSERT_EQ(srf->node, want)
                        << u << " " << v << " from " << st[0] << " " << st[1];
                    ASSERT_EQ(found, want_found) << u << " " << v;
                    ASSERT_TRUE(non_empty(srf->node)) << u << " " << v;
                    ++compared;
                }
        EXPECT_GT(compared, 1000);
        EXPECT_TRUE(has_index(srf));
        // A long chain of random jumps, each from where the last one left
        // the cursor.
        std::mt19937 rng(11);
        std::uniform_int_distribution<size_t> iu(0, pu.size() - 1), iv(0, pv.size() - 1);
        for (int k = 0; k < 20000; ++k) {
            const double u = pu[iu(rng)], v = pv[iv(rng)];
            int want_found;
            KV_SNODE* want = walk_from(srf, srf->node, u, v, &want_found);
            const int found = kv_srf_find_span(u, v, srf);
            ASSERT_EQ(srf->node, want) << u << " " << v;
            ASSERT_EQ(found, want_found);
        }
        // Closed directions: a parameter periods away is wrapped first.
        if (fx.data.formu > 0 || fx.data.formv > 0) {
            for (int k = 0; k < 2000; ++k) {
                const double w = umax - umin, h = vmax - vmin;
                double u = pu[iu(rng)] + (fx.data.formu ? w * (static_cast<int>(k % 7) - 3) : 0.0);
                double v = pv[iv(rng)] + (fx.data.formv ? h * (static_cast<int>(k % 5) - 2) : 0.0);
                KV_SNODE* from = srf->node;
                const int found = kv_srf_locate(srf, &u, &v);
                int want_found;
                KV_SNODE* want = walk_from(srf, from, u, v, &want_found);
                ASSERT_EQ(srf->node, want) << u << " " << v;
                ASSERT_EQ(found, want_found);
            }
        }
    }
}

// Evaluation through the index gives the bits of an evaluation in the span
// the walk finds, and a parameter inside a span gives the same bits in any
// order, other surfaces evaluated in between.
TEST(SrfSpanIndex, EvaluationDoesNotDependOnTheIndex)
{
    std::vector<Fixture> fx = fixtures();
    SrfPtr a(kvtest::make_srf(fx[0].data));
    SrfPtr b(kvtest::make_srf(fx[2].data));
    SrfPtr other(kvtest::make_srf(kvtest::wavy_data(1)));
    ASSERT_TRUE(a.p && b.p && other.p);
    for (KV_SURFACE* srf : {a.p, b.p}) {
        double ur[2], vr[2];
        kv_srf_domain_uv(srf, ur, vr);
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> U(ur[0], ur[1]), V(vr[0], vr[1]);
        std::vector<std::pair<double, double>> uv;
        for (int k = 0; k < 3000; ++k) uv.push_back({U(rng), V(rng)});
        std::vector<size_t> order(uv.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::vector<std::vector<double>> first(uv.size());
        for (int run = 0; run < 2; ++run) {
            std::shuffle(order.begin(), order.end(), rng);
            for (size_t i : order) {
                const double u = uv[i].first, v = uv[i].second;
                double P[4], Pu[4], Pv[4], Q[4], Qu[4], Qv[4], O[4];
                int want_found;
                KV_SNODE* want = walk_from(srf, srf->node, u, v, &want_found);
                ASSERT_GE(kv_eval_srf_d1(u, v, srf, P, Pu, Pv), 0);
                ASSERT_EQ(srf->node, want);
                double* out[3] = {Q, Qu, Qv};
                ASSERT_GE(kv_eval_srf_span(u, v, 1, 1, srf, out), 0);
                // The entries go through the span's cached patch; the core
                // runs de Boor: equal to the last places (the first
                // partials are known to 1e-14 of the point over the span
                // width, 1 here).
                const double size =
                    std::max({1.0, std::fabs(Q[0]), std::fabs(Q[1]), std::fabs(Q[2])});
                for (auto [x, y] : {std::pair{P, Q}, {Pu, Qu}, {Pv, Qv}})
                    for (int c = 0; c < 3; ++c)
                        ASSERT_NEAR(x[c], y[c], 1e-14 * std::max(size, std::fabs(y[c])));
                std::vector<double> all(P, P + 3);
                all.insert(all.end(), Pu, Pu + 3);
                all.insert(all.end(), Pv, Pv + 3);
                if (run == 0)
                    first[i] = all;
                else
                    ASSERT_EQ(std::memcmp(first[i].data(), all.data(), 9 * sizeof(double)), 0);
                if (i % 7 == 0) kv_eval_srf_pt(0.3 * i / uv.size() * 4, 1.2, other, O);
            }
        }
        EXPECT_TRUE(has_index(srf));
    }
}

// Edits drop the index, and what is located and evaluated afterwards
// follows the edit.
TEST(SrfSpanIndex, EditsDropTheIndex)
{
    const SrfData d = fixtures()[0].data;
    SrfPtr srf(kvtest::make_srf(d));
    ASSERT_TRUE(srf.p);
    auto build = [&] {
        kv_srf_find_span(0.5, 0.5, srf);
        kv_srf_find_span(19.5, 17.5, srf);
        return has_index(srf);
    };
    const double u = 13.3, v = 11.6;
    double before[3], after[3];
    ASSERT_TRUE(build());
    kv_eval_srf_pt(u, v, srf, before);
    const double shift[3] = {1.0, -2.0, 0.5};
    ASSERT_EQ(kv_translate(srf, shift), 0);
    EXPECT_FALSE(has_index(srf));
    kv_eval_srf_pt(u, v, srf, after);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(after[c], before[c] + shift[c], 1e-12);

    ASSERT_TRUE(build());
    const double p0[3] = {0, 0, 0};
    ASSERT_EQ(kv_scale(srf, p0, 2.0), 0);
    EXPECT_FALSE(has_index(srf));

    ASSERT_TRUE(build());
    ASSERT_EQ(kv_srf_make_rational(srf), srf.p);
    EXPECT_FALSE(has_index(srf));
    ASSERT_TRUE(build());
    kv_srf_to_homogeneous(srf);
    EXPECT_FALSE(has_index(srf));
    ASSERT_TRUE(build());
    kv_srf_to_euclidean(srf);
    EXPECT_FALSE(has_index(srf));
    kv_eval_srf_pt(u, v, srf, after);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(after[c], 2.0 * (before[c] + shift[c]), 1e-11);

    // Exchanging u and v: the spans found are the transposed ones.
    ASSERT_TRUE(build());
    kv_srf_transpose(srf);
    EXPECT_FALSE(has_index(srf));
    for (double t : {0.5, 5.0, 10.0, 16.9}) {
        KV_SNODE* from = srf->node;
        int want_found;
        KV_SNODE* want = walk_from(srf, from, t, 19.0 - t, &want_found);
        EXPECT_EQ(kv_srf_find_span(t, 19.0 - t, srf), want_found);
        EXPECT_EQ(srf->node, want);
    }
    EXPECT_TRUE(has_index(srf));
    kv_srf_span_index_drop(srf);
    EXPECT_FALSE(has_index(srf));

    // A copy has its own grid: its lookups answer with its own nodes.
    SrfPtr copy(reinterpret_cast<KV_SURFACE*>(kv_copy(srf)));
    ASSERT_TRUE(copy.p);
    kv_srf_find_span(0.5, 0.5, copy);
    int want_found;
    KV_SNODE* want = walk_from(copy, copy->node, 12.5, 15.5, &want_found);
    EXPECT_EQ(kv_srf_find_span(12.5, 15.5, copy), want_found);
    EXPECT_EQ(copy->node, want);
    EXPECT_TRUE(has_index(copy));
}

// An index left behind by an edit that did not drop it answers nothing
// wrong: knots moved in place are noticed and the walk answers.
TEST(SrfSpanIndex, StaleIndexGivesWayToTheWalk)
{
    SrfPtr srf(kvtest::make_srf(fixtures()[0].data));
    ASSERT_TRUE(srf.p);
    kv_srf_find_span(0.5, 0.5, srf);
    kv_srf_find_span(19.5, 17.5, srf);
    ASSERT_TRUE(has_index(srf));
    // Every u cell once, shifted by 100.
    std::vector<double*> cells;
    for (KV_SNODE* x = kv_srf_corner_node(srf, 0, 0); x; x = x->unext)
        if (cells.empty() || cells.back() != x->u) cells.push_back(x->u);
    for (double* c : cells) *c += 100.0;
    kv_srf_find_span(100.5, 0.5, srf);
    int want_found;
    KV_SNODE* want = walk_from(srf, srf->node, 117.5, 15.5, &want_found);
    EXPECT_EQ(kv_srf_find_span(117.5, 15.5, srf), want_found);
    EXPECT_EQ(srf->node, want);
    EXPECT_EQ(*srf->node->u, 117.0);
}

// A grid whose equal knots do not share a cell is left to the walk (the
// walk may then stop on a node the index would not name).
TEST(SrfSpanIndex, IrregularGridIsWalked)
{
    SrfPtr srf(kvtest::make_srf(fixtures()[0].data));
    ASSERT_TRUE(srf.p);
    // The second column of the double knot 5 gets a cell of its own.
    KV_SNODE* col = kv_srf_node_at(srf, 6, 0);
    ASSERT_TRUE(col && col->uprev);
    ASSERT_EQ(col->u, col->uprev->u);
    ASSERT_EQ(*col->u, 5.0);
    double* own = static_cast<double*>(kv_alloc(sizeof(double)));
    ASSERT_TRUE(own);
    *own = *col->u;
    while (col->vprev) col = col->vprev;
    for (KV_SNODE* x = col; x; x = x->vnext) x->u = own;
    kv_srf_span_index_drop(srf);  // as an edit does
    for (double u : {0.5, 2.0, 19.5, 7.0, 2.0, 1.0}) {
        int want_found;
        KV_SNODE* want = walk_from(srf, srf->node, u, 9.5, &want_found);
        EXPECT_EQ(kv_srf_find_span(u, 9.5, srf), want_found);
        EXPECT_EQ(srf->node, want);
    }
    EXPECT_FALSE(has_index(srf));
}

// The index is the only allocation of a lookup: when it fails, the walk
// answers the same, and the next lookup builds the index.
TEST(SrfSpanIndex, FailedAllocationFallsBackToTheWalk)
{
    SrfPtr srf(kvtest::make_srf(fixtures()[2].data));
    ASSERT_TRUE(srf.p);
    int failures = 0;
    for (long n = 1; n < 100; ++n) {
        kv_srf_span_index_drop(srf);
        kv_srf_find_span(0.0, 0.0, srf);
        int want_found;
        KV_SNODE* want = walk_from(srf, srf->node, 2.5, 28.5, &want_found);
        kv_alloc_fail_at(n);
        const int found = kv_srf_find_span(2.5, 28.5, srf);
        const long made = kv_alloc_count();
        kv_alloc_fail_at(0);
        EXPECT_EQ(srf->node, want) << n;
        EXPECT_EQ(found, want_found) << n;
        if (made < n) break;
        ++failures;
        EXPECT_FALSE(has_index(srf)) << n;
    }
    EXPECT_GT(failures, 0);
    kv_srf_find_span(0.5, 0.5, srf);
    EXPECT_TRUE(has_index(srf));
}

}  // namespace

}  // namespace srf_span_index_test
