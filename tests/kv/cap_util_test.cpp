// Capsule trees: the builder's capsules hold their arcs (dense samples by
// the test's own evaluation), the stated shapes of straight, turning-back
// and degenerate polygons, the midpoint split and the release rule, and the
// point-near and distance tests against closed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "kv/construct/kv_err_hook.h"
#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/curve/kv_cap_util.h"
#include "kv/object/base/kv_init.h"
#include "span_fixtures.h"

namespace cap_util_test {

namespace {

using kvtest::SpanData;

// Distance from P (3 coordinates) to the capsule's axis segment.
double axis_dist(const KV_CAPSULE& c, const std::vector<double>& P)
{
    double s = 0;
    for (int k = 0; k < 3; ++k) s += (P[k] - c.start[k]) * c.axis_dir[k];
    s = std::max(0.0, std::min(c.axis_len, s));
    double d2 = 0;
    for (int k = 0; k < 3; ++k) {
        const double d = P[k] - c.start[k] - s * c.axis_dir[k];
        d2 += d * d;
    }
    return std::sqrt(d2);
}

// Every sample of the arc over [t0, t1] lies in the capsule.
void expect_holds(const SpanData& d, const KV_CAPSULE& c, double t0, double t1, const char* what)
{
    for (int i = 0; i <= 400; ++i) {
        const double t = t0 + (t1 - t0) * i / 400.0;
        const auto X = kvtest::span_point(d, t);
        ASSERT_LE(axis_dist(c, X), c.radius + 1e-12) << what << " t=" << t;
    }
}

// The capsule of the whole span, as a segment's root is built.
KV_CAPSULE whole_capsule(const SpanData& d, int32_t* st)
{
    KV_SPLINE* bez = kvtest::make_bez(d);
    KV_CAPSULE cap{};
    KV_CAPSULE* one[1] = {&cap};
    const double p[2] = {d.a - 1, d.b + 1};
    kv_cap_build(bez, 1, p, one, st);
    kv_bez_free(&bez);
    return cap;
}

TEST(CapBuild, CapsulesHoldTheirArcs)
{
    std::mt19937 rng(59);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    int n = 0;
    for (int m = 1; m <= 7; ++m)
        for (int rat = 0; rat < 2; ++rat)
            for (int dim = 2; dim <= 3; ++dim)
                for (int rep = 0; rep < 6; ++rep) {
                    SpanData d = kvtest::random_span(rng, dim, m, rat != 0);
                    d.a = -0.5;
                    d.b = 2.0;
                    if (rep == 5 && m > 1)  // a closed loop
                        for (int c = 0; c < dim; ++c) d.pts[dim * m + c] = d.pts[c];
                    KV_SPLINE* bez = kvtest::make_bez(d, rep % 2 == 1);
                    ASSERT_NE(bez, nullptr);
                    // The whole span, then four consecutive intervals.
                    KV_CAPSULE whole, parts[4];
                    KV_CAPSULE* one[1] = {&whole};
                    const double all[2] = {d.a - 1, d.b + 1};
                    int32_t st = -1;
                    kv_cap_build(bez, 1, all, one, &st);
                    ASSERT_EQ(st, 0);
                    expect_holds(d, whole, d.a, d.b, "whole");
                    std::vector<double> p = {d.a + 0.1 * u(rng)};
                    for (int i = 0; i < 4; ++i) p.push_back(p.back() + 0.6 * u(rng) + 0.01);
                    p.back() = std::min(p.back(), d.b);
                    KV_CAPSULE* four[4] = {&parts[0], &parts[1], &parts[2], &parts[3]};
                    kv_cap_build(bez, 4, p.data(), four, &st);
                    ASSERT_EQ(st, 0);
                    for (int i = 0; i < 4; ++i) expect_holds(d, parts[i], p[i], p[i + 1], "part");
                    kv_bez_free(&bez);
                    ++n;
                }
    EXPECT_EQ(n, 7 * 2 * 2 * 6);
}

TEST(CapBuild, HighDegreeWorksOffTheStack)
{
    std::mt19937 rng(7);
    for (int m : {33, 45}) {
        SpanData d = kvtest::random_span(rng, 3, m, true);
        KV_SPLINE* bez = kvtest::make_bez(d);
        KV_CAPSULE c[2];
        KV_CAPSULE* caps[2] = {&c[0], &c[1]};
        const double p[3] = {0.0, 0.4, 1.0};
        int32_t st = -1;
        kv_cap_build(bez, 2, p, caps, &st);
        ASSERT_EQ(st, 0);
        expect_holds(d, c[0], 0.0, 0.4, "left");
        expect_holds(d, c[1], 0.4, 1.0, "right");
        kv_bez_free(&bez);
    }
}

// The stated shapes.
TEST(CapBuild, StraightTurningBackAndPointSpans)
{
    struct Case {
        const char* name;
        int m;
        std::vector<double> pts;  // 3-D
        double radius, bend, len;
        std::vector<double> start, dir;
    };
    const Case cases[] = {
        {"straight", 1, {1, 1, 0, 4, 5, 0}, 0, 0, 5, {1, 1, 0}, {0.6, 0.8, 0}},
        // The middle point lies beyond the end: the axis runs over it.
        {"turning back",
         2,
         {0, 0, 0, 3, 1, 0, 2, 0, 0},
         2.0 / 3,
         3.0,
         3,
         {0, 1.0 / 3, 0},
         {1, 0, 0}},
        {"point", 3, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, 0, 0, 0, {2, 2, 2}, {1, 0, 0}},
        // Closed: bounded along its farthest point, all offsets covered.
        {"closed loop", 2, {0, 0, 0, 2, 0, 0, 0, 0, 0}, 0, 3.0, 2, {0, 0, 0}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        const SpanData d = kvtest::span_of(c.m, c.pts);
        int32_t st = -1;
        const KV_CAPSULE cap = whole_capsule(d, &st);
        ASSERT_EQ(st, 0) << c.name;
        EXPECT_NEAR(cap.radius, c.radius, 1e-14) << c.name;
        EXPECT_EQ(cap.bend, c.bend) << c.name;
        EXPECT_NEAR(cap.axis_len, c.len, 1e-14) << c.name;
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(cap.start[k], c.start[k], 1e-14) << c.name;
            EXPECT_NEAR(cap.axis_dir[k], c.dir[k], 1e-14) << c.name;
        }
        expect_holds(d, cap, 0, 1, c.name);
    }
}

// A smooth arc advancing along its chord: bend is the largest squared sine
// of a polygon leg against the chord.
TEST(CapBuild, BendOfAMonotonePolygon)
{
    int32_t st = -1;
    const KV_CAPSULE cap = whole_capsule(kvtest::span_of(2, {0, 0, 0, 1, 1, 0, 2, 0, 0}), &st);
    EXPECT_EQ(st, 0);
    EXPECT_NEAR(cap.bend, 0.5, 1e-15);  // legs at 45 degrees
    // Axis through the centroid (1, 1/3): offsets 1/3 and 2/3.
    EXPECT_NEAR(cap.radius, 2.0 / 3.0, 1e-15);
    EXPECT_NEAR(cap.start[1], 1.0 / 3.0, 1e-15);
}

int hook_calls = 0;
int hook_detail = 0;
int counting_hook(int code, int detail, int cls, int severity, int* status)
{
    ++hook_calls;
    hook_detail = detail;
    EXPECT_EQ(code, 5010);
    EXPECT_EQ(cls, 904);
    EXPECT_EQ(severity, 2);
    return kv_sys_error(code, detail, cls, severity, status);
}

TEST(CapBuild, Refusals)
{
    SpanData d;
    d.m = 2;
    d.rat = true;
    d.pts = {0, 0, 0, 1, 1, 0, 2, 0, 0};
    d.w = {1, 1e-16, 1};  // a weight below kv_eps10 inside the span
    KV_SPLINE* bez = kvtest::make_bez(d);
    KV_CAPSULE cap[10];
    KV_CAPSULE* caps[10];
    for (int i = 0; i < 10; ++i) caps[i] = &cap[i];
    const double p[11] = {0, .1, .2, .3, .4, .5, .6, .7, .8, .9, 1};
    KV_ERROR_HOOK saved = kv_error_hook;
    kv_error_hook = counting_hook;
    hook_calls = 0;
    int32_t st = -1;
    const double whole[2] = {-1, 2};
    kv_cap_build(bez, 1, whole, caps, &st);
    EXPECT_EQ(st, 2);
    EXPECT_EQ(hook_calls, 1);
    EXPECT_EQ(hook_detail, 2);
    kv_error_hook = saved;
    kv_bez_free(&bez);

    d.w = {1, 1, 1};
    bez = kvtest::make_bez(d);
    kv_cap_build(bez, 10, p, caps, &st);  // more than nine intervals
    EXPECT_EQ(st, 3);
    kv_cap_build(bez, 9, p, caps, &st);
    EXPECT_EQ(st, 0);
    kv_cap_build(nullptr, 1, p, caps, &st);
    EXPECT_EQ(st, 3);
    kv_bez_free(&bez);
}

// Counts the nodes of a tree.
int nodes(const KV_CAPTREE* n)
{
    return n ? 1 + nodes(n->left) + nodes(n->right) : 0;
}

TEST(CapTree, SplitKeepsChildrenAndFailsClean)
{
    SpanData d;
    d.m = 2;
    d.rat = true;
    d.pts = {0, 0, 0, 1, 1, 0, 2, 0, 0};
    d.w = {1, 1, 1};
    KV_SPLINE* bez = kvtest::make_bez(d);
    KV_CAPTREE* root = kv_captree_new(0, 1, 0, nullptr, nullptr, 3);
    int32_t err = -1;
    kv_captree_split(root, bez, &err);
    ASSERT_EQ(err, 0);
    KV_CAPTREE* l = root->left;
    ASSERT_TRUE(l && root->right);
    EXPECT_EQ(l->parent, root);
    EXPECT_EQ(l->t1, 0.5);
    EXPECT_EQ(root->right->t0, 0.5);
    expect_holds(d, *l->capsule, 0, 0.5, "left");
    expect_holds(d, *root->right->capsule, 0.5, 1, "right");
    kv_captree_split(root, bez, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(root->left, l);
    // A failed split leaves a leaf, never unfilled children.
    bez->node0->next->Pw[3] = -3;  // the weight changes sign in [0, 0.5]
    kv_captree_split(l, bez, &err);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(l->left, nullptr);
    EXPECT_EQ(l->right, nullptr);
    kv_captree_split(l, nullptr, &err);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(nodes(root), 3);
    kv_captree_free(&root);
    EXPECT_EQ(root, nullptr);
    kv_bez_free(&bez);
}

TEST(CapTree, ReleaseRule)
{
    kvtest::SpanData d = kvtest::span_of(3, {0, 0, 0, 1, 2, 0, 2, -1, 1, 3, 0, 0});
    KV_SPLINE* bez = kvtest::make_bez(d);
    KV_CAPTREE* root = kv_captree_new(0, 1, 1, nullptr, nullptr, 3);
    int32_t err = 0;
    kv_captree_split(root, bez, &err);
    kv_captree_split(root->left, bez, &err);
    ASSERT_EQ(nodes(root), 5);
    KV_CAPTREE* keep = root;
    kv_captree_free(&root);  // pinned
    EXPECT_EQ(root, keep);
    KV_CAPTREE* child = root->left;
    kv_captree_free(&child);  // has a parent
    EXPECT_EQ(child, root->left);
    // Unpinned root with a pinned child: the child survives as a root.
    root->use_count = 0;
    child->use_count = 1;
    kv_captree_free(&root);
    EXPECT_EQ(root, nullptr);
    EXPECT_EQ(child->parent, nullptr);
    EXPECT_EQ(nodes(child), 3);
    child->use_count = 0;
    kv_captree_free(&child);
    EXPECT_EQ(child, nullptr);
    kv_bez_free(&bez);

    // A node made with a capsule copies it.
    KV_CAPSULE c{{1, 2, 3}, {0, 0, 1}, 4, 0.5, 0.25};
    KV_CAPTREE* n = kv_captree_new(2, 3, 0, nullptr, &c, 3);
    EXPECT_EQ(n->capsule->start[2], 3);
    EXPECT_EQ(n->capsule->axis_dir[2], 1);
    EXPECT_EQ(n->capsule->bend, 0.25);
    EXPECT_NE(n->capsule, &c);
    kv_captree_free(&n);
    KV_CAPSULE* copy = kv_cap_copy(&c, nullptr, 2);
    EXPECT_EQ(copy->start[1], 2);
    EXPECT_EQ(copy->radius, 0.5);
    kv_cap_free(&copy);
    EXPECT_EQ(copy, nullptr);
    kv_cap_free(&copy);
}

TEST(CapTest, PointNearAndDistance)
{
    // Axis (0,0,0)..(2,0,0), radius 0.5; binary fractions keep the bounds exact.
    KV_CAPSULE a{{0, 0, 0}, {1, 0, 0}, 2, 0.5, 0};
    struct Near {
        double P[3];
        double tol;
        int want;
    };
    const Near near[] = {
        {{1, 0.75, 0}, 0.25, 1},  {{1, 0.75, 1e-7}, 0.25, 0}, {{2.75, 0, 0}, 0.25, 1},
        {{-0.75, 0, 0}, 0.25, 1}, {{-0.5, 0.6, 0}, 0.25, 0},  {{2.25, 0.25, 0}, 0.0, 1},
    };
    for (const Near& n : near) EXPECT_EQ(kv_cap_pt_near(&a, n.P, n.tol, 3), n.want) << n.P[0];

    struct Dist {
        KV_CAPSULE b;
        double want;
    };
    const double s = std::sqrt(0.5);
    const Dist dist[] = {
        {{{0, 3, 0}, {1, 0, 0}, 2, 0.25, 0}, 2.25},    // parallel, side by side
        {{{1, -1, 2}, {0, 1, 0}, 2, 0.5, 0}, 1.0},     // skew, crossing above
        {{{3, 0, 0}, {s, s, 0}, 1, 0.5, 0}, 0.0},      // ends 1 apart, radii 1
        {{{1, 0.2, -1}, {0, 0, 1}, 2, 0.1, 0}, 0.0},   // passes through
        {{{5, 4, 0}, {1, 0, 0}, 1, 0, 0}, 5.0 - 0.5},  // end to end: 3-4-5
    };
    for (const Dist& d : dist) {
        EXPECT_NEAR(kv_cap_dist(&a, &d.b, 3), d.want, 1e-14);
        EXPECT_NEAR(kv_cap_dist(&d.b, &a, 3), d.want, 1e-14);
    }
    EXPECT_EQ(kv_cap_pt_near(nullptr, a.start, 1, 3), 0);
}

}  // namespace

}  // namespace cap_util_test
