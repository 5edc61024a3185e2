// Reversing objects by class, chaining loose curves, topology paths, joining
// curves end to end, mirrored copies and ring insertion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "kv/construct/curve/kv_crvs_chain.h"
#include "kv/construct/face/kv_flip_ob.h"
#include "kv/construct/curve/kv_join.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/eval/surface/kv_srf_grid.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/curve/kv_crvs_list.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "face_shell_fixtures.h"
#include "kv_curve_util.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"

namespace join_chain_test {

using kvtest::del;
using kvtest::make_spline;
using V = std::vector<double>;

namespace {

KV_CURVE* seg(double x0, double y0, double x1, double y1)
{
    const double a[2] = {x0, y0}, b[2] = {x1, y1};
    return kv_crv_line_t(0, 1, a, b, 2);
}

V start_of(KV_OB* c)
{
    double d[2];
    kv_domain(c, d);
    V P(kv_dim(c));
    kv_eval1_0(d[0], c, P.data());
    return P;
}

V end_of(KV_OB* c)
{
    double d[2];
    kv_domain(c, d);
    V P(kv_dim(c));
    kv_eval1_0(d[1], c, P.data());
    return P;
}

void expect_pt(const V& p, double x, double y, double tol = 1e-12)
{
    EXPECT_NEAR(p[0], x, tol);
    EXPECT_NEAR(p[1], y, tol);
}

// Flip ------------------------------------------------------------------------

TEST(FlipOb, ClassTable)
{
    KV_OB* none = nullptr;
    EXPECT_EQ(kv_flip_ob(&none), -1);
    EXPECT_EQ(kv_flip_ob(nullptr), -1);
    // A curve reversed keeps its domain; twice gives the original back.
    KV_CURVE* c =
        kvtest::curve_of(make_spline(2, 3, {0, 0, 0, 1, 2, 2, 2}, {0, 0, 1, 2, 3, 1, 4, 0, 5, 2}));
    KV_OB* copy = kv_copy(c);
    KV_OB* ob = c;
    ASSERT_EQ(kv_flip_ob(&ob), 0);
    EXPECT_EQ(ob, static_cast<KV_OB*>(c));
    double d[2];
    kv_domain(c, d);
    EXPECT_EQ(d[0], 0.0);
    EXPECT_EQ(d[1], 2.0);
    expect_pt(start_of(c), 5, 2);
    ASSERT_EQ(kv_flip_ob(&ob), 0);
    EXPECT_EQ(kv_compare(c, copy), 0);
    // A spline keeps its domain as well.
    KV_SPLINE* bs = make_spline(2, 1, {1, 3}, {0, 0, 1, 1});
    KV_OB* b = bs;
    ASSERT_EQ(kv_flip_ob(&b), 0);
    kv_domain(bs, d);
    EXPECT_EQ(d[0], 1.0);
    expect_pt(start_of(bs), 1, 1);
    // A shell turns its faces over; twice gives the original back.
    KV_SHELL* cube = kvtest::cube_shell();
    KV_OB* sh = cube;
    ASSERT_EQ(kv_flip_ob(&sh), 0);
    EXPECT_EQ(cube->outer, -1);
    EXPECT_EQ(cube->face0->flipnorm, 1);
    ASSERT_EQ(kv_flip_ob(&sh), 0);
    EXPECT_EQ(cube->outer, 1);
    EXPECT_EQ(cube->face0->flipnorm, 0);
    // Trimmed edges are not reversed alone.
    KV_OB* te = cube->face0->ob->te0;
    EXPECT_EQ(kv_flip_ob(&te), -2);
    // A face is turned over with its loops; twice gives it back.
    KV_FACE* loose = static_cast<KV_FACE*>(kv_copy(cube->face0));
    KV_OB* face = loose;
    KV_OB* face0 = kv_copy(loose);
    double N0[3], N1[3];
    kv_srf_normal(0.25, 0.5, loose->srf, 0, N0);
    ASSERT_EQ(kv_flip_ob(&face), 0);
    double u = 0.25, v = 0.5;
    std::swap(u, v);
    kv_srf_normal(u, v, loose->srf, 0, N1);
    EXPECT_NEAR(N0[0] + N1[0], 0.0, 1e-12);
    EXPECT_NEAR(N0[1] + N1[1], 0.0, 1e-12);
    EXPECT_NEAR(N0[2] + N1[2], 0.0, 1e-12);
    EXPECT_EQ(kv_check(loose), 0);
    ASSERT_EQ(kv_flip_ob(&face), 0);
    EXPECT_EQ(kv_compare(loose, face0), 0);
    del(loose);
    del(face0);
    // A list reverses the members it can and skips the rest.
    KV_LIST* list = static_cast<KV_LIST*>(kv_new(KV_LIST_ID));
    kv_list_add(list, c, 0);
    kv_list_add(list, te, 0);
    kv_list_add(list, bs, 0);
    KV_OB* l = list;
    ASSERT_EQ(kv_flip_ob(&l), 0);
    expect_pt(start_of(c), 5, 2);
    expect_pt(start_of(bs), 0, 0);
    // A curve list reverses every curve.
    KV_CRVS_LIST* cl = kv_bld_crvl(static_cast<KV_CURVE*>(kv_copy(c)));
    KV_OB* clo = cl;
    ASSERT_EQ(kv_flip_ob(&clo), 0);
    expect_pt(start_of(cl->crvs0->crv), 0, 0);
    del(list);
    del(cl);
    del(c);
    del(copy);
    del(bs);
    del(cube);
}

// Chaining -----------------------------------------------------------------------

TEST(CrvsChain, Table)
{
    const double tol = 0.01;
    {
        // Starts within the tolerance, without the flag: the first is
        // reversed and the second appended.
        KV_CURVE* a[2] = {seg(0, 0, 1, 0), seg(0.005, 0, 0, 1)};
        ASSERT_EQ(kv_crvs_chain(2, a, tol, 0), 1);
        ASSERT_NE(a[0], nullptr);
        EXPECT_EQ(a[1], nullptr);
        expect_pt(start_of(a[0]), 1, 0);
        expect_pt(end_of(a[0]), 0, 1);
        // The junction is at the midpoint of the two starts.
        double d[2];
        kv_domain(a[0], d);
        V m(2);
        kv_eval1_0(d[0] + 1.0, a[0], m.data());
        expect_pt(m, 0.0025, 0);
        EXPECT_EQ(a[0]->nbs, 2);
        del(a[0]);
    }
    {
        // With the flag, start to start is not a match.
        KV_CURVE* a[2] = {seg(0, 0, 1, 0), seg(0.005, 0, 0, 1)};
        ASSERT_EQ(kv_crvs_chain(2, a, tol, 1), 2);
        del(a[0]);
        del(a[1]);
    }
    {
        // One open curve whose ends lie within the tolerance closes on
        // their midpoint.
        KV_CURVE* c =
            kvtest::curve_of(make_spline(2, 2, {0, 0, 1, 2, 2}, {0, 0, 2, 0, 2, 2, 0.004, 0}));
        KV_CURVE* a[1] = {c};
        ASSERT_EQ(kv_crvs_chain(1, a, tol, 0), 1);
        EXPECT_EQ(a[0]->form, 1);
        expect_pt(start_of(a[0]), 0.002, 0);
        expect_pt(end_of(a[0]), 0.002, 0);
        del(a[0]);
    }
    {
        // A triangle in shuffled order and directions becomes one closed
        // curve.
        KV_CURVE* a[3] = {seg(1, 0, 0, 0), seg(0, 1, 1, 0.001), seg(0, 0, 0, 1)};
        ASSERT_EQ(kv_crvs_chain(3, a, tol, 0), 1);
        EXPECT_EQ(a[0]->form, 1);
        EXPECT_EQ(a[0]->nbs, 3);
        V s = start_of(a[0]), e = end_of(a[0]);
        expect_pt(s, e[0], e[1]);
        EXPECT_EQ(a[1], nullptr);
        EXPECT_EQ(a[2], nullptr);
        del(a[0]);
    }
    {
        // Null entries are compacted away, order kept.
        KV_CURVE* x = seg(0, 0, 1, 0);
        KV_CURVE* y = seg(5, 5, 6, 5);
        KV_CURVE* a[4] = {nullptr, x, nullptr, y};
        ASSERT_EQ(kv_crvs_chain(4, a, tol, 0), 2);
        EXPECT_EQ(a[0], x);
        EXPECT_EQ(a[1], y);
        EXPECT_EQ(a[2], nullptr);
        EXPECT_EQ(a[3], nullptr);
        del(x);
        del(y);
    }
    {
        // Of two equally near partners the first wins.
        KV_CURVE* a[3] = {seg(0, 0, 1, 0), seg(1.005, 0, 2, 1), seg(1.005, 0, 2, -1)};
        KV_CURVE* third = a[2];
        ASSERT_EQ(kv_crvs_chain(3, a, tol, 0), 2);
        EXPECT_EQ(a[1], third);
        expect_pt(end_of(a[0]), 2, 1);
        del(a[0]);
        del(a[1]);
    }
    {
        // The nearest ends 2000 tolerances apart stay apart; with a zero
        // tolerance only ends that coincide are joined.
        KV_CURVE* a[2] = {seg(0, 0, 1, 0), seg(21, 0, 22, 0)};
        EXPECT_EQ(kv_crvs_chain(2, a, tol, 0), 2);
        del(a[0]);
        del(a[1]);
        KV_CURVE* b[2] = {seg(0, 0, 1, 0), seg(1, 0, 2, 1)};
        EXPECT_EQ(kv_crvs_chain(2, b, 0.0, 0), 1);
        expect_pt(end_of(b[0]), 2, 1);
        del(b[0]);
    }
    KV_CURVE* none[1] = {nullptr};
    EXPECT_EQ(kv_crvs_chain(0, none, tol, 0), -1);
    {
        // An end that cannot be evaluated fails the chaining; a curve closed
        // before then stays closed.
        KV_CURVE* ring =
            kvtest::curve_of(make_spline(2, 2, {0, 0, 1, 2, 2}, {0, 0, 2, 0, 2, 2, 0.004, 0}));
        KV_CURVE* empty = static_cast<KV_CURVE*>(kv_new(KV_CURVE_ID));
        KV_CURVE* a[2] = {ring, empty};
        EXPECT_EQ(kv_crvs_chain(2, a, tol, 0), -1);
        EXPECT_EQ(ring->form, 1);
        del(ring);
        del(empty);
    }
}

TEST(CrvJoinAtPt, WritesOnlyTheCurvesCoordinates)
{
    // A 2-D rational spline: the end point is set in its own dimension and
    // the weight is kept.
    KV_CURVE* a =
        kvtest::curve_of(make_spline(2, 2, {0, 0, 1, 1}, {0, 0, 1, 1, 0.5, 2, 2, 0, 1}, 1));
    KV_CURVE* b = seg(2.01, 0, 3, 0);
    const double P[2] = {2.005, 0};
    kv_crv_join_at_pt(a, &b, P);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(a->nbs, 2);
    V p(2);
    kv_eval1_0(1.0, a, p.data());
    expect_pt(p, 2.005, 0);
    KV_NODE* last = a->bs0->noden->next;
    EXPECT_EQ(last->Pw[2], 1.0);
    del(a);
}

// Paths --------------------------------------------------------------------------

TEST(TopoPath, RecordedOnAShellFoundInACopy)
{
    KV_SHELL* cube = kvtest::cube_shell();
    KV_FACE* f2 = cube->face0->next;
    KV_TEDGE* te = f2->ob->te0->next->next;
    int32_t path[7];
    ASSERT_EQ(kv_topo_path(cube, te, path), 0);
    const int32_t want[7] = {0, 0, 0, 2, 1, 3, 0};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(path[i], want[i]) << i;
    KV_SHELL* copy = static_cast<KV_SHELL*>(kv_copy(cube));
    ASSERT_NE(copy, nullptr);
    KV_OB* found = nullptr;
    ASSERT_EQ(kv_topo_from_path(copy, path, &found), 0);
    EXPECT_EQ(found, static_cast<KV_OB*>(copy->face0->next->ob->te0->next->next));
    // From the face as the top: the boundary and edge entries only.
    ASSERT_EQ(kv_topo_path(f2, te, path), 0);
    EXPECT_EQ(path[3], 0);
    EXPECT_EQ(path[5], 3);
    ASSERT_EQ(kv_topo_from_path(copy->face0->next, path, &found), 0);
    EXPECT_EQ(found, static_cast<KV_OB*>(copy->face0->next->ob->te0->next->next));
    // Refusals: a part as the top, entries at or above the top's level, a
    // gap after the last position, an object without an owner.
    const int32_t face_path[7] = {0, 0, 0, 2, 0, 0, 0};
    KV_PART* part = static_cast<KV_PART*>(kv_new(KV_PART_ID));
    found = cube;
    EXPECT_EQ(kv_topo_from_path(part, face_path, &found), -1);
    EXPECT_EQ(found, nullptr);
    const int32_t bad1[7] = {0, 0, 1, 2, 0, 0, 0}, bad2[7] = {0, 0, 0, 2, 0, 3, 0};
    EXPECT_EQ(kv_topo_from_path(cube, bad1, &found), -1);
    EXPECT_EQ(kv_topo_from_path(cube, bad2, &found), -1);
    ASSERT_EQ(kv_topo_from_path(cube, face_path, &found), 0);
    EXPECT_EQ(found, static_cast<KV_OB*>(f2));
    EXPECT_EQ(kv_topo_path(cube, cube, path), -1);
    EXPECT_EQ(kv_topo_level(cube), 2);
    EXPECT_EQ(kv_topo_level(part), -1);
    EXPECT_EQ(kv_root_owner(te), static_cast<KV_OB*>(cube));
    EXPECT_EQ(kv_root_owner(nullptr), nullptr);
    del(part);
    del(copy);
    del(cube);
}

// Joins --------------------------------------------------------------------------

TEST(CrvJoin2, EndTestsAndCodes)
{
    struct Row {
        const char* name;
        double a[4], b[4];
        int code;
        double start[2], end[2];
    } rows[] = {
        {"end to start", {0, 0, 1, 0}, {1, 0, 1, 1}, 0, {0, 0}, {1, 1}},
        {"head to head", {0, 0, 1, 0}, {1, 1, 1, 0}, 0, {0, 0}, {1, 1}},
        {"start to end", {1, 0, 0, 0}, {1, 1, 1, 0}, 0, {0, 0}, {1, 1}},
        {"tail to tail", {1, 0, 0, 0}, {1, 0, 1, 1}, 0, {0, 0}, {1, 1}},
        {"0.0009 apart", {0, 0, 1, 0}, {1.0009, 0, 1, 1}, 0, {0, 0}, {1, 1}},
        {"0.0011 apart", {0, 0, 1, 0}, {1.0011, 0, 1, 1}, -8, {0, 0}, {0, 0}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        KV_CURVE* a = seg(r.a[0], r.a[1], r.a[2], r.a[3]);
        KV_CURVE* b = seg(r.b[0], r.b[1], r.b[2], r.b[3]);
        KV_OB* a0 = kv_copy(a);
        KV_OB* out = nullptr;
        ASSERT_EQ(kv_crv_join2(a, b, &out), r.code);
        EXPECT_EQ(kv_compare(a, a0), 0);  // inputs unchanged
        if (r.code == 0) {
            ASSERT_NE(out, nullptr);
            expect_pt(start_of(out), r.start[0], r.start[1]);
            expect_pt(end_of(out), r.end[0], r.end[1]);
            EXPECT_EQ(static_cast<KV_CURVE*>(out)->form, 0);
        } else {
            EXPECT_EQ(out, nullptr);
        }
        del(out);
        del(a);
        del(b);
        del(a0);
    }
}

TEST(CrvJoin2, ContinuousWithEqualSpeedsAtTheJunction)
{
    // A slow cubic and a fast line.
    KV_CURVE* a = kvtest::curve_of(make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 1, 2, 1, 3, 0}));
    KV_CURVE* b = seg(3, 0, 10, 5);
    KV_OB* out = nullptr;
    ASSERT_EQ(kv_crv_join2(a, b, &out), 0);
    double d[2];
    kv_domain(out, d);
    EXPECT_EQ(d[0], 0.0);
    V P(2), D(2), Q(2), E(2);
    kv_eval1_1_left(1.0, out, P.data(), D.data());
    kv_eval1_1(1.0, out, Q.data(), E.data());
    expect_pt(P, Q[0], Q[1]);
    EXPECT_NEAR(std::hypot(D[0], D[1]), std::hypot(E[0], E[1]), 1e-9);
    expect_pt(end_of(out), 10, 5);
    del(out);
    // Codes: no output, null, same, dimensions, closed.
    EXPECT_EQ(kv_crv_join2(a, b, nullptr), -1);
    EXPECT_EQ(kv_crv_join2(a, nullptr, &out), -2);
    EXPECT_EQ(kv_crv_join2(a, a, &out), -2);
    KV_SPLINE* sp = make_spline(3, 1, {0, 1}, {3, 0, 0, 4, 0, 0});
    EXPECT_EQ(kv_crv_join2(a, sp, &out), -5);
    KV_CURVE* closed = kvtest::curve_of(make_spline(2, 1, {0, 1, 2, 3}, {3, 0, 4, 0, 4, 1, 3, 0}));
    EXPECT_EQ(kv_crv_join2(a, closed, &out), -7);
    KV_SHELL* cube = kvtest::cube_shell();
    EXPECT_EQ(kv_crv_join2(a, cube, &out), -4);
    EXPECT_EQ(out, nullptr);
    del(cube);
    del(closed);
    del(sp);
    del(a);
    del(b);
}

// A polyline of n unit segments along x, shuffled and some reversed.
std::vector<KV_CURVE*> shuffled_polyline(int n, unsigned seed)
{
    std::vector<KV_CURVE*> v;
    std::mt19937 rng(seed);
    for (int i = 0; i < n; ++i) {
        const double y0 = (i % 2) * 0.5, y1 = ((i + 1) % 2) * 0.5;
        v.push_back(rng() % 2 ? seg(i, y0, i + 1, y1) : seg(i + 1, y1, i, y0));
    }
    std::shuffle(v.begin(), v.end(), rng);
    return v;
}

TEST(JoinCrvs, ListsOfSegments)
{
    {
        // Three shuffled segments of one polyline join into one curve.
        KV_LIST* list = static_cast<KV_LIST*>(kv_new(KV_LIST_ID));
        for (KV_CURVE* c : shuffled_polyline(3, 3)) kv_list_add(list, c, 1);
        KV_OB* place = list;
        ASSERT_EQ(kv_join_crvs(&place), 0);
        ASSERT_EQ(kv_type(place), KV_CURVE_ID);
        V s = start_of(place), e = end_of(place);
        EXPECT_NEAR(std::fabs(s[0] - e[0]), 3.0, 1e-12);
        del(place);
    }
    {
        // One segment apart: a list of two curves.
        KV_LIST* list = static_cast<KV_LIST*>(kv_new(KV_LIST_ID));
        kv_list_add(list, seg(0, 0, 1, 0), 1);
        kv_list_add(list, seg(5, 5, 6, 6), 1);
        kv_list_add(list, seg(1, 0, 1, 1), 1);
        KV_OB* place = list;
        ASSERT_EQ(kv_join_crvs(&place), 0);
        ASSERT_EQ(kv_type(place), KV_LIST_ID);
        KV_LIST* out = static_cast<KV_LIST*>(place);
        ASSERT_EQ(out->length, 2);
        // The separate segment first, the joined curve appended.
        expect_pt(start_of(out->link0->ob), 5, 5);
        expect_pt(end_of(out->link0->next->ob), 1, 1);
        del(place);
    }
    {
        // A curve list: its curves end up owned by the result only.
        std::vector<KV_CURVE*> segs = shuffled_polyline(4, 9);
        KV_CRVS_LIST* cl = kv_bld_crvl(segs[0]);
        for (size_t i = 1; i < segs.size(); ++i) kv_crvl_add(cl, segs[i]);
        KV_OB* place = cl;
        ASSERT_EQ(kv_join_crvs(&place), 0);
        ASSERT_EQ(kv_type(place), KV_CURVE_ID);
        del(place);
    }
    // Codes.
    KV_OB* empty = nullptr;
    EXPECT_EQ(kv_join_crvs(&empty), -1);
    EXPECT_EQ(kv_join_crvs(nullptr), -1);
    KV_CURVE* c = seg(0, 0, 1, 0);
    KV_OB* place = c;
    EXPECT_EQ(kv_join_crvs(&place), -2);
    KV_LIST* one = static_cast<KV_LIST*>(kv_new(KV_LIST_ID));
    kv_list_add(one, c, 1);
    place = one;
    EXPECT_EQ(kv_join_crvs(&place), -3);
    EXPECT_EQ(place, static_cast<KV_OB*>(one));
    del(one);
}

TEST(MirrorOb, InPlaceOrACopy)
{
    KV_CURVE* c = seg(1, 2, 3, 2);
    const double P[2] = {0, 0}, N[2] = {1, 0};
    KV_OB* out = nullptr;
    ASSERT_EQ(kv_mirror_ob(c, P, N, &out), 0);
    ASSERT_NE(out, static_cast<KV_OB*>(c));
    expect_pt(start_of(out), -1, 2);
    expect_pt(start_of(c), 1, 2);
    KV_OB* same = c;
    ASSERT_EQ(kv_mirror_ob(c, P, N, &same), 0);
    EXPECT_EQ(same, static_cast<KV_OB*>(c));
    expect_pt(start_of(c), -1, 2);
    EXPECT_EQ(kv_mirror_ob(c, P, N, nullptr), -1);
    EXPECT_EQ(kv_mirror_ob(nullptr, P, N, &out), -2);
    EXPECT_EQ(kv_mirror_ob(c, nullptr, N, &out), -2);
    del(out);
    del(c);
}

TEST(RingInsert, EmptyAndAtTheEnd)
{
    KV_SHELL* cube = kvtest::cube_shell();
    KV_OB* first = nullptr;
    KV_FACE* f = static_cast<KV_FACE*>(kv_copy(cube->face0));
    EXPECT_EQ(kv_ring_insert(f, &first), nullptr);
    EXPECT_EQ(first, static_cast<KV_OB*>(f));
    EXPECT_EQ(f->next, f);
    EXPECT_EQ(f->prev, f);
    // Into the shell's face ring: at the end, owned by the shell.
    KV_FACE* g = static_cast<KV_FACE*>(kv_copy(cube->face0));
    KV_OB* ring = cube->face0;
    EXPECT_EQ(kv_ring_insert(g, &ring), static_cast<KV_OB*>(cube->face0));
    EXPECT_EQ(cube->face0->prev, g);
    EXPECT_EQ(g->next, cube->face0);
    EXPECT_EQ(g->owner, cube);
    EXPECT_EQ(kvtest::faces_of(cube).size(), 7u);
    // A class without a ring is refused.
    KV_OB* none = nullptr;
    KV_CURVE* c = seg(0, 0, 1, 0);
    EXPECT_EQ(kv_ring_insert(c, &none), nullptr);
    EXPECT_EQ(none, nullptr);
    del(c);
    del(f);
    del(cube);
}

}  // namespace

namespace {

// Object joins and shells ----------------------------------------------------------

KV_FACE* plane_face(double u0, double u1, double v0, double v1, bool turned = false)
{
    KV_SURFACE* s = kvtest::plane_srf(u0, u1, v0, v1);
    if (turned) kv_srf_transpose(s);
    return kvtest::natural_face(s, 1);
}

TEST(ShellPutFace, NewShellSewnTurnedAndLoose)
{
    KV_SHELL* sh = nullptr;
    KV_FACE* a = plane_face(0, 1, 0, 1);
    ASSERT_EQ(kv_shell_put_face(a, &sh, 1, nullptr), 0);
    ASSERT_NE(sh, nullptr);
    EXPECT_EQ(sh->face0, a);
    EXPECT_EQ(a->owner, sh);
    EXPECT_EQ(sh->outer, 0);
    // The neighbour along x = 1 sews without turning.
    KV_FACE* b = plane_face(1, 2, 0, 1);
    int err = 9;
    EXPECT_EQ(kv_shell_put_face(b, &sh, 1, &err), 1);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(kvtest::faces_of(sh).size(), 2u);
    // A neighbour along y = 1 whose normal points the other way sews only
    // turned over: it is put at the end of the ring without counting as sewn.
    KV_FACE* c = plane_face(0, 1, 1, 2, true);
    EXPECT_EQ(kv_shell_put_face(c, &sh, 1, &err), 0);
    EXPECT_EQ(sh->face0->prev, c);
    EXPECT_EQ(kvtest::faces_of(sh).size(), 3u);
    // Without sewing, far away: at the end.
    KV_FACE* d = plane_face(5, 6, 5, 6);
    EXPECT_EQ(kv_shell_put_face(d, &sh, 0, &err), 0);
    EXPECT_EQ(sh->face0->prev, d);
    EXPECT_EQ(d->owner, sh);
    EXPECT_EQ(kvtest::faces_of(sh).size(), 4u);
    EXPECT_EQ(kv_check(sh), 0);
    // A face of a shell, a null face or place: refused.
    EXPECT_EQ(kv_shell_put_face(a, &sh, 0, &err), -1);
    EXPECT_EQ(kv_shell_put_face(nullptr, &sh, 0, &err), -1);
    KV_FACE* e = plane_face(0, 1, 0, 1);
    EXPECT_EQ(kv_shell_put_face(e, nullptr, 0, &err), -1);
    del(e);
    del(sh);
}

TEST(JoinOb, DispatchByClass)
{
    KV_CURVE* c1 = seg(0, 0, 1, 0);
    KV_CURVE* c2 = seg(1, 0, 1, 1);
    KV_OB* out = nullptr;
    ASSERT_EQ(kv_join_ob(c1, c2, &out), 0);
    EXPECT_EQ(kv_type(out), KV_CURVE_ID);
    del(out);
    // A surface and the neighbouring one-face shell, which stands for its
    // face: one shell of two faces.  (With the shell first the face join
    // needs the surface as a shell, a conversion still to come.)
    KV_SHELL* sheet = kvtest::sheet_shell(0);
    KV_SURFACE* srf = kvtest::plane_srf(1, 2, 0, 1);
    ASSERT_EQ(kv_join_ob(srf, sheet, &out), 0);
    ASSERT_EQ(kv_type(out), KV_SHELL_ID);
    EXPECT_EQ(kvtest::faces_of(static_cast<KV_SHELL*>(out)).size(), 2u);
    del(out);
    // Two shells.
    KV_SHELL* other = kvtest::sheet_shell(0);
    KV_OB* moved = other;
    const double v[3] = {0, 1, 0};
    kv_translate(moved, v);
    KV_SHELL* s2 = nullptr;
    KV_OB* s2o = nullptr;
    ASSERT_EQ(kv_join_ob(srf, sheet, &s2o), 0);
    s2 = static_cast<KV_SHELL*>(s2o);
    ASSERT_EQ(kv_join_ob(s2, other, &out), 0);
    EXPECT_EQ(kvtest::faces_of(static_cast<KV_SHELL*>(out)).size(), 3u);
    del(out);
    // Refusals: a curve with a face, the same shell twice, a list of one
    // curve, no output, a null object.
    EXPECT_EQ(kv_join_ob(c1, sheet->face0, &out), -3);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(kv_join_ob(sheet, sheet, &out), -2);
    KV_LIST* list = static_cast<KV_LIST*>(kv_new(KV_LIST_ID));
    kv_list_add(list, c1, 0);
    EXPECT_EQ(kv_join_ob(list, c2, &out), -3);
    EXPECT_EQ(kv_join_ob(c1, c2, nullptr), -1);
    EXPECT_EQ(kv_join_ob(nullptr, c2, &out), -2);
    // Curves that do not meet: the curve join's own code.
    KV_CURVE* far = seg(5, 5, 6, 6);
    EXPECT_EQ(kv_join_ob(c1, far, &out), -8);
    EXPECT_EQ(out, nullptr);
    del(list);
    del(far);
    del(s2);
    del(other);
    del(srf);
    del(sheet);
    del(c1);
    del(c2);
}

}  // namespace

}  // namespace join_chain_test
