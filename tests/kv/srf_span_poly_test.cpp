// The Bezier patch cache behind kv_eval_srf_pt and kv_eval_srf_d1: the same
// span located as kv_srf_find_span locates it, the same values as the de
// Boor evaluation of kv_eval_srf_span to 1e-14 of each entry's size over the
// surface, bits independent of what was evaluated before, edits followed,
// and a heap failure answered by de Boor.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/surface/kv_srf_kn.h"
#include "kv/eval/surface/kv_bibez.h"
#include "kv/eval/surface/kv_cp_map.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/eval/surface/kv_srf_grid.h"
#include "kv/eval/surface/kv_srf_span_poly.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "kv_srf_util.h"

namespace srf_span_poly_test {

using kvtest::SrfData;

namespace {

struct SrfPtr {
    KV_SURFACE* p;
    explicit SrfPtr(KV_SURFACE* s) : p(s) {}
    ~SrfPtr() { kv_free_srf(&p); }
    KV_SURFACE* operator->() const { return p; }
    operator KV_SURFACE*() const { return p; }
};

bool has_patches(KV_SURFACE* srf)
{
    return kv_prop_get(&srf->props, KV_PROP_SRF_SPAN_POLY) != nullptr;
}

// The benchmark's bicubic: 50 x 50 points on a unit grid, random heights,
// uniform clamped knots 0 .. 47.
SrfData bench_bicubic()
{
    SrfData d;
    d.mu = d.mv = 3;
    d.nu = d.nv = 47;
    for (int i = 0; i < 2; ++i) d.ku.push_back(0);
    for (int k = 0; k <= 47; ++k) d.ku.push_back(k);
    for (int i = 0; i < 2; ++i) d.ku.push_back(47);
    d.kv = d.ku;
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> h(-1.0, 1.0);
    for (int j = 0; j < 50; ++j)
        for (int i = 0; i < 50; ++i) d.pts.insert(d.pts.end(), {double(i), double(j), h(rng)});
    return d;
}

struct Case {
    const char* name;
    SrfData data;
};

// A bicubic over 3 x 2 spans of uneven widths, a tilted wavy sheet; rat as
// in kvtest::wavy_data (weights between 0.7 and 1.6).
SrfData uneven_bicubic(int rat)
{
    SrfData d;
    d.mu = d.mv = 3;
    d.nu = 3;
    d.nv = 2;
    d.ku = {0, 0, 0, 0.7, 2, 3, 3, 3};
    d.kv = {0, 0, 0, 1.3, 2.5, 2.5, 2.5};
    d.rat = rat;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 6; ++i) {
            const double x = 0.6 * i + 0.2 * j, y = 0.7 * j - 0.1 * i * i, z = std::sin(1.3 * i - 0.8 * j) + 2.0;
            const double w = rat ? 0.7 + 0.9 * (0.5 + 0.5 * std::cos(1.9 * i + 0.7 * j)) : 1.0;
            const double k = rat == -1 ? w : 1.0;
            d.pts.insert(d.pts.end(), {x * k, y * k, z * k});
            if (rat) d.pts.push_back(w);
        }
    return d;
}

// Degree 1 by 1 over 2 x 2 uneven spans, the heights twisted; with rat 1
// uneven weights beside the points.
SrfData bilinear(int rat)
{
    SrfData d;
    d.nu = d.nv = 2;
    d.ku = {0, 1, 3};
    d.kv = {0, 2, 2.5};
    d.rat = rat;
    const double z[9] = {0, 1, -0.5, 2, 0.25, 1, -1, 0.5, 3};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            d.pts.insert(d.pts.end(), {double(i) + 0.1 * j, 2.0 * j, z[3 * j + i]});
            if (rat) d.pts.push_back(1 + 0.5 * ((i + 2 * j) % 3));
        }
    return d;
}

std::vector<Case> cases()
{
    const double c[3] = {0.5, -1.0, 2.0};
    return {
        {"bicubic 50 x 50, random heights", bench_bicubic()},
        {"rational sphere (Euclidean storage, poles)", kvtest::sphere_data(2.0, c)},
        {"rational cylinder", kvtest::cylinder_data(1.5, 3.0)},
        {"double and full-multiplicity knots", kvtest::wavy_data(0)},
        {"the same, rational, Euclidean storage", kvtest::wavy_data(1)},
        {"the same, rational, homogeneous storage", kvtest::wavy_data(-1)},
        {"bilinear patches, twisted", bilinear(0)},
        {"the same, rational, Euclidean storage", bilinear(1)},
    };
}

std::vector<double> distinct(std::vector<double> k)
{
    std::sort(k.begin(), k.end());
    k.erase(std::unique(k.begin(), k.end()), k.end());
    return k;
}

// Every knot, the doubles beside it, midpoints and random values.
std::vector<double> probes(const std::vector<double>& knots, std::mt19937& rng)
{
    const std::vector<double> k = distinct(knots);
    std::vector<double> p;
    for (size_t i = 0; i < k.size(); ++i) {
        p.push_back(k[i]);
        if (i > 0) p.push_back(std::nextafter(k[i], -1e300));
        if (i + 1 < k.size()) {
            p.push_back(std::nextafter(k[i], 1e300));
            p.push_back(0.5 * (k[i] + k[i + 1]));
        }
    }
    std::uniform_real_distribution<double> r(k.front(), k.back());
    for (int i = 0; i < 12; ++i) p.push_back(r(rng));
    return p;
}

double min_width(const std::vector<double>& knots)
{
    const std::vector<double> k = distinct(knots);
    double w = k.back() - k.front();
    for (size_t i = 0; i + 1 < k.size(); ++i) w = std::min(w, k[i + 1] - k[i]);
    return w;
}

struct Eval {
    int found;
    KV_SNODE* node;
    double v[9];  // P, Pu, Pv
};

// Through the entry (the cache) and through a fresh search and the de Boor
// core from the same start node.
Eval fast(KV_SURFACE* srf, double u, double v, bool d1)
{
    Eval e{};
    e.found =
        d1 ? kv_eval_srf_d1(u, v, srf, e.v, e.v + 3, e.v + 6) : kv_eval_srf_pt(u, v, srf, e.v);
    e.node = srf->node;
    return e;
}

Eval reference(KV_SURFACE* srf, KV_SNODE* start, double u, double v)
{
    Eval e{};
    srf->node = start;
    e.found = kv_srf_locate(srf, &u, &v);
    e.node = srf->node;
    double* out[3] = {e.v, e.v + 3, e.v + 6};
    kv_eval_srf_span(u, v, 1, 1, srf, out);
    return e;
}

// Largest |component| of each entry over a set of evaluations.
void sizes(const std::vector<Eval>& ref, double* size)
{
    for (int k = 0; k < 3; ++k) size[k] = 0.0;
    for (const Eval& e : ref)
        for (int c = 0; c < 9; ++c) size[c / 3] = std::max(size[c / 3], std::fabs(e.v[c]));
}

TEST(SrfSpanPoly, AgreesWithDeBoorAndLocatesTheSameSpan)
{
    for (const Case& cs : cases()) {
        SCOPED_TRACE(cs.name);
        SrfPtr srf(kvtest::make_srf(cs.data));
        ASSERT_TRUE(srf.p);
        std::mt19937 rng(5);
        const std::vector<double> pu = probes(cs.data.ku, rng), pv = probes(cs.data.kv, rng);
        std::vector<std::pair<double, double>> uv;
        for (double u : pu)
            for (double v : pv) uv.push_back({u, v});
        // Walks forward and backward through the knots, then jumps.
        std::vector<std::pair<double, double>> order = uv;
        std::reverse(order.begin(), order.end());
        uv.insert(uv.end(), order.begin(), order.end());
        std::shuffle(order.begin(), order.end(), rng);
        uv.insert(uv.end(), order.begin(), order.end());
        for (bool d1 : {false, true}) {
            std::vector<Eval> got, want;
            for (auto [u, v] : uv) {
                KV_SNODE* start = srf->node;
                got.push_back(fast(srf, u, v, d1));
                want.push_back(reference(srf, start, u, v));
                ASSERT_EQ(got.back().node, want.back().node) << u << " " << v;
                ASSERT_EQ(got.back().found, want.back().found) << u << " " << v;
            }
            EXPECT_TRUE(has_patches(srf));
            double size[3];
            sizes(want, size);
            double worst[3] = {0, 0, 0};
            for (size_t i = 0; i < got.size(); ++i)
                for (int c = 0; c < (d1 ? 9 : 3); ++c)
                    worst[c / 3] = std::max(worst[c / 3], std::fabs(got[i].v[c] - want[i].v[c]));
            // To 1e-14 of the largest point coordinate, over the narrowest
            // span width for the first partials: differences of points that
            // large are known to that much in double precision.
            const double h = std::min(min_width(cs.data.ku), min_width(cs.data.kv));
            for (int k = 0; k < (d1 ? 3 : 1); ++k)
                EXPECT_LE(worst[k], 1e-14 * (k == 0 ? size[0] : std::max(size[k], size[0] / h)))
                    << "entry " << k << " d1 " << d1;
        }
    }
}

// The second partials through the patches against de Boor's (kv_eval_srf_d2)
// over the same probes, wrapped and rational surfaces included; a pair
// outside the domain and a surface of another dimension are refused.
TEST(SrfSpanPoly, SecondPartialsAgreeWithDeBoor)
{
    std::vector<Case> all = cases();
    SrfData cl;  // cubic by linear, two spans in u: no fixed-degree sum of its own
    cl.mu = 3;
    cl.mv = 1;
    cl.nu = 2;
    cl.nv = 1;
    cl.ku = {0, 0, 0, 1, 2, 2, 2};
    cl.kv = {0, 1};
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 5; ++i) cl.pts.insert(cl.pts.end(), {double(i), 2.0 * j, std::sin(1.7 * i + j)});
    all.push_back({"cubic by linear", cl});
    all.push_back({"rational bicubic, uneven spans, Euclidean storage", uneven_bicubic(1)});
    all.push_back({"rational bicubic, uneven spans, homogeneous storage", uneven_bicubic(-1)});
    for (const Case& cs : all) {
        SCOPED_TRACE(cs.name);
        SrfPtr srf(kvtest::make_srf(cs.data));
        ASSERT_TRUE(srf.p);
        std::mt19937 rng(7);
        const std::vector<double> pu = probes(cs.data.ku, rng), pv = probes(cs.data.kv, rng);
        std::vector<std::array<double, 18>> got, want;
        for (double u : pu)
            for (double v : pv) {
                double D[6][3];
                ASSERT_EQ(kv_srf_poly_eval_d2(u, v, srf, D), 1) << u << " " << v;
                std::array<double, 18> g{}, w{};
                for (int k = 0; k < 6; ++k)
                    for (int q = 0; q < 3; ++q) g[3 * k + q] = D[k][q];
                ASSERT_GE(kv_eval_srf_d2(u, v, srf, &w[0], &w[3], &w[6], &w[9], &w[12], &w[15]), 0);
                got.push_back(g);
                want.push_back(w);
            }
        // Entry sizes: the point, first partials (over the narrowest span)
        // and second partials (over its square).
        const double h = std::min(min_width(cs.data.ku), min_width(cs.data.kv));
        double size[6] = {};
        for (const auto& w : want)
            for (int c = 0; c < 18; ++c) size[c / 3] = std::max(size[c / 3], std::fabs(w[c]));
        double worst[6] = {};
        for (size_t i = 0; i < got.size(); ++i)
            for (int c = 0; c < 18; ++c) worst[c / 3] = std::max(worst[c / 3], std::fabs(got[i][c] - want[i][c]));
        for (int k = 0; k < 6; ++k) {
            const double scale = k == 0 ? size[0] : k < 3 ? std::max(size[k], size[0] / h)
                                                          : std::max(size[k], size[0] / (h * h));
            EXPECT_LE(worst[k], 1e-13 * scale) << "entry " << k;
        }
    }
    SrfPtr srf(kvtest::make_srf(kvtest::wavy_data(1)));
    ASSERT_TRUE(srf.p);
    double D[6][3];
    EXPECT_EQ(kv_srf_poly_eval_d2(-0.25, 1.0, srf, D), -2);
    EXPECT_EQ(kv_srf_poly_eval_d2(1.0, 1.0, nullptr, D), -2);
    EXPECT_EQ(kv_srf_poly_eval_d2(1.0, 1.0, srf, nullptr), -2);
    srf->dim = 2;
    EXPECT_EQ(kv_srf_poly_eval_d2(1.0, 1.0, srf, D), -2);
    srf->dim = 3;
}

// Bicubic second-order sums on 256-bit vectors (where the processor has
// them) give the two-lane sums' bits, rational nets included; the narrow
// path's values are checked against de Boor above.
TEST(SrfSpanPoly, WideBicubicSumsGiveTheNarrowBits)
{
    const Case all[] = {{"polynomial bicubic, uneven spans", uneven_bicubic(0)},
                        {"rational bicubic, Euclidean storage", uneven_bicubic(1)},
                        {"rational bicubic, homogeneous storage", uneven_bicubic(-1)}};
    for (const Case& cs : all) {
        SCOPED_TRACE(cs.name);
        SrfPtr srf(kvtest::make_srf(cs.data));
        ASSERT_TRUE(srf.p);
        std::mt19937 rng(5);
        const std::vector<double> pu = probes(cs.data.ku, rng), pv = probes(cs.data.kv, rng);
        for (double u : pu)
            for (double v : pv) {
                double narrow[6][3], wide[6][3];
                kv_srf_poly_wide(0);
                const int a = kv_srf_poly_eval_d2(u, v, srf, narrow);
                kv_srf_poly_wide(1);
                const int b = kv_srf_poly_eval_d2(u, v, srf, wide);
                ASSERT_EQ(a, 1) << u << " " << v;
                ASSERT_EQ(b, 1) << u << " " << v;
                ASSERT_EQ(std::memcmp(narrow, wide, sizeof wide), 0) << u << " " << v;
            }
    }
    EXPECT_EQ(kv_srf_poly_wide(1), 1);
}

// The reciprocal variant takes the unit parameters by the kept reciprocal
// widths: on every surface of the tables, two-lane and wide sums, it
// agrees with the divisions to 1e-14 of each entry's size, and declines
// what they decline.
TEST(SrfSpanPoly, ReciprocalWidthsAgreeWithTheDivisions)
{
    std::vector<Case> all = cases();
    all.push_back({"polynomial bicubic, uneven spans", uneven_bicubic(0)});
    all.push_back({"rational bicubic, uneven spans, Euclidean storage", uneven_bicubic(1)});
    all.push_back({"rational bicubic, uneven spans, homogeneous storage", uneven_bicubic(-1)});
    for (int wide : {0, 1})
        for (const Case& cs : all) {
            SCOPED_TRACE(std::string(cs.name) + (wide ? ", wide" : ", two lanes"));
            kv_srf_poly_wide(wide);
            SrfPtr srf(kvtest::make_srf(cs.data));
            ASSERT_TRUE(srf.p);
            std::mt19937 rng(11);
            const std::vector<double> pu = probes(cs.data.ku, rng), pv = probes(cs.data.kv, rng);
            const double h = std::min(min_width(cs.data.ku), min_width(cs.data.kv));
            for (double u : pu)
                for (double v : pv) {
                    double a[6][3], b[6][3];
                    ASSERT_EQ(kv_srf_poly_eval_d2(u, v, srf, a), 1) << u << " " << v;
                    ASSERT_EQ(kv_srf_poly_eval_d2_recip(u, v, srf, b), 1) << u << " " << v;
                    double size[6];
                    for (int k = 0; k < 6; ++k)
                        size[k] =
                            std::max({std::fabs(a[k][0]), std::fabs(a[k][1]), std::fabs(a[k][2])});
                    for (int k = 0; k < 6; ++k) {
                        const double scale = k == 0  ? size[0]
                                             : k < 3 ? std::max(size[k], size[0] / h)
                                                     : std::max(size[k], size[0] / (h * h));
                        for (int q = 0; q < 3; ++q)
                            EXPECT_LE(std::fabs(a[k][q] - b[k][q]), 1e-14 * scale)
                                << u << " " << v << " " << k;
                    }
                }
        }
    kv_srf_poly_wide(1);
    SrfPtr srf(kvtest::make_srf(kvtest::wavy_data(1)));
    ASSERT_TRUE(srf.p);
    double D[6][3];
    EXPECT_EQ(kv_srf_poly_eval_d2_recip(-0.25, 1.0, srf, D), -2);
    EXPECT_EQ(kv_srf_poly_eval_d2_recip(1.0, 1.0, nullptr, D), -2);
    EXPECT_EQ(kv_srf_poly_eval_d2_recip(1.0, 1.0, srf, nullptr), -2);
    srf->dim = 2;
    EXPECT_EQ(kv_srf_poly_eval_d2_recip(1.0, 1.0, srf, D), -2);
    srf->dim = 3;
}

// Outside the domain the end spans' polynomials are continued as before,
// and a periodic direction is wrapped first.
TEST(SrfSpanPoly, OutsideAndWrappedParameters)
{
    const SrfData d = kvtest::wavy_data(1);
    SrfPtr srf(kvtest::make_srf(d));
    ASSERT_TRUE(srf.p);
    for (auto [u, v] : {std::pair{-0.25, 1.0}, {4.5, 2.0}, {2.0, -0.1}, {1.0, 3.2}, {5.0, 4.0}}) {
        KV_SNODE* start = srf->node;
        const Eval got = fast(srf, u, v, true);
        const Eval want = reference(srf, start, u, v);
        EXPECT_EQ(got.found, 0);
        EXPECT_EQ(got.node, want.node);
        EXPECT_EQ(std::memcmp(got.v, want.v, sizeof got.v), 0);
    }
    const double c[3] = {0, 0, 0};
    SrfData sd = kvtest::sphere_data(1.0, c);
    sd.formu = 2;
    SrfPtr sphere(kvtest::make_srf(sd));
    ASSERT_TRUE(sphere.p);
    double P[3], Q[3];
    EXPECT_EQ(kv_eval_srf_pt(4.0 + 1.25, 0.7, sphere, P), 1);
    EXPECT_EQ(kv_eval_srf_pt(1.25, 0.7, sphere, Q), 1);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(P[k], Q[k], 1e-14);
}

// A span's patch depends on the surface only: the same pair gives the same
// bits in any order and with another surface evaluated in between.
TEST(SrfSpanPoly, BitsDoNotDependOnWhatCameBefore)
{
    SrfPtr a(kvtest::make_srf(bench_bicubic()));
    SrfPtr b(kvtest::make_srf(kvtest::wavy_data(-1)));
    ASSERT_TRUE(a.p && b.p);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> U(0, 47);
    std::vector<std::pair<double, double>> uv;
    for (int k = 0; k < 2000; ++k) uv.push_back({U(rng), U(rng)});
    std::vector<std::vector<double>> first;
    for (auto [u, v] : uv) {
        const Eval e = fast(a, u, v, true);
        first.emplace_back(e.v, e.v + 9);
    }
    std::vector<size_t> order(uv.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    for (size_t i : order) {
        double O[3];
        kv_eval_srf_pt(0.002 * i, 3.0 - 0.001 * i, b, O);
        const Eval e = fast(a, uv[i].first, uv[i].second, true);
        ASSERT_EQ(std::memcmp(e.v, first[i].data(), sizeof e.v), 0) << i;
    }
}

// Edits of the net or the knots are followed: the cache goes with the other
// cached data, or no longer matches the surface and is rebuilt.
TEST(SrfSpanPoly, EditsAreFollowed)
{
    SrfPtr srf(kvtest::make_srf(kvtest::wavy_data(1)));
    ASSERT_TRUE(srf.p);
    const std::vector<std::pair<double, double>> uv = {{0.3, 0.4}, {1.7, 1.2}, {2.0, 1.5},
                                                       {2.6, 2.9}, {3.9, 0.1}, {4.0, 3.0}};
    auto fill = [&] {
        for (auto [u, v] : uv) fast(srf, u, v, true);
        return has_patches(srf);
    };
    auto check = [&](const char* what) {
        SCOPED_TRACE(what);
        for (auto [u, v] : uv) {
            KV_SNODE* start = srf->node;
            const Eval got = fast(srf, u, v, true);
            const Eval want = reference(srf, start, u, v);
            for (int c = 0; c < 9; ++c)
                EXPECT_NEAR(got.v[c], want.v[c], 1e-13 * (1 + std::fabs(want.v[c])))
                    << u << " " << v << " " << c;
        }
    };
    ASSERT_TRUE(fill());
    const double shift[3] = {1.0, -2.0, 0.5};
    ASSERT_EQ(kv_translate(srf, shift), 0);
    EXPECT_FALSE(has_patches(srf));
    check("translated");

    ASSERT_TRUE(fill());
    double r0[4] = {0, -1, 0, 0.5}, r1[4] = {1, 0, 0, 0}, r2[4] = {0, 0, 2, -1},
           r3[4] = {0, 0, 0, 1};
    double* rows[4] = {r0, r1, r2, r3};
    kv_srf_xform_cps(srf, rows);
    EXPECT_FALSE(has_patches(srf));
    check("control points transformed");

    // One control point moved in place, then the cache dropped as an edit of
    // the net does.
    ASSERT_TRUE(fill());
    KV_SNODE* n = kv_srf_node_at(srf, 4, 3);
    ASSERT_TRUE(n && n->Pw);
    n->Pw[2] += 0.75;
    kv_srf_poly_drop(srf);
    check("one control point moved");

    ASSERT_TRUE(fill());
    ASSERT_GT(kv_srf_insert_knot(1.3, 1, srf, 0, 1e-10), 0);
    ASSERT_GT(kv_srf_insert_knot(2.2, 2, srf, 1, 1e-10), 0);
    check("knots inserted");

    // A record that no longer matches the surface (degrees, spans, end nodes)
    // is replaced even where nothing dropped it.
    ASSERT_TRUE(fill());
    ASSERT_EQ(kv_srf_make_rational(srf), srf.p);
    check("made rational again");
    ASSERT_TRUE(fill());
    kv_srf_to_homogeneous(srf);
    check("homogeneous storage");
    ASSERT_TRUE(fill());
    kv_srf_transpose(srf);
    check("u and v exchanged");
}

// The record and the span index are the only allocations: at each failure
// the de Boor evaluation answers, with the same span.
TEST(SrfSpanPoly, FailedAllocationFallsBackToDeBoor)
{
    SrfPtr srf(kvtest::make_srf(bench_bicubic()));
    ASSERT_TRUE(srf.p);
    for (long n = 1; n < 50; ++n) {
        const Eval want = reference(srf, nullptr, 31.4, 12.6);
        kv_prop_free_all(&srf->props);
        srf->node = nullptr;
        kv_alloc_fail_at(n);
        const Eval got = fast(srf, 31.4, 12.6, true);
        const long made = kv_alloc_count();
        kv_alloc_fail_at(0);
        EXPECT_EQ(got.node, want.node) << n;
        EXPECT_EQ(got.found, 1) << n;
        for (int c = 0; c < 9; ++c) EXPECT_NEAR(got.v[c], want.v[c], 1e-13) << n;
        if (made < n) break;
    }
}

}  // namespace

}  // namespace srf_span_poly_test
