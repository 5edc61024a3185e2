// Crude tessellation: curve polylines, surface span grids, lists and the
// class dispatch, checked against evaluation independent of the kernel (de
// Boor and tensor-product sums on the fixtures' own arrays), closed forms,
// counts derived from the knot vectors and mesh invariants (every edge
// joins two mesh vertices, no directed edge twice among the faces).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "kv/eval/mesh/kv_sftri.h"
#include "kv/eval/mesh/kv_shtri.h"
#include "kv/eval/mesh/kv_tess.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/mesh/kv_mesh.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/topology/kv_ring.h"
#include "kv_curve_util.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"
#include "shtri_fixtures.h"
#include "srf_test_grid.h"

namespace tess_test {

using namespace kvtest;

namespace {

using kvtest::Held;

// Distinct knot values inside the domain: the span breaks of a spline or a
// surface direction given as n + 2m - 1 knots.
std::vector<double> distinct_breaks(const std::vector<double>& k, int m, int n)
{
    std::vector<double> b;
    for (int i = m - 1; i <= m - 1 + n; ++i)
        if (b.empty() || k[i] != b.back()) b.push_back(k[i]);
    return b;
}

double d3(const double* a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// Edges join vertices of the mesh; labels run 1..n in ring order; no
// directed edge is used by two faces (consistent orientation).
void expect_sound(KV_MESH* m)
{
    const auto vs = ring(m->vertices);
    const auto es = ring(m->edges);
    const auto fs = ring(m->faces);
    std::set<KV_MESHVERTEX*> vset(vs.begin(), vs.end());
    for (size_t i = 0; i < vs.size(); ++i) EXPECT_EQ(vs[i]->label, (int)i + 1);
    for (size_t i = 0; i < es.size(); ++i) {
        EXPECT_EQ(es[i]->label, (int)i + 1);
        EXPECT_TRUE(vset.count(es[i]->vertex[0]) && vset.count(es[i]->vertex[1]));
    }
    std::set<std::pair<KV_MESHVERTEX*, KV_MESHVERTEX*>> directed;
    for (size_t i = 0; i < fs.size(); ++i) {
        EXPECT_EQ(fs[i]->label, (int)i + 1);
        KV_MESHVERTEX* k[3];
        ASSERT_EQ(kv_mface_vertices(fs[i], &k[0], &k[1], &k[2]), 0);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NE(k[c], k[(c + 1) % 3]) << "degenerate face " << i;
            EXPECT_TRUE(directed.insert({k[c], k[(c + 1) % 3]}).second) << "face " << i;
        }
    }
}

// ---------------------------------------------------------------------------
// Curves.

struct CrvCase {
    const char* name;
    int m;
    std::vector<double> knots, pts;
    int rat;
    int vertices, edges;
    bool closed;
};

const double s2 = std::sqrt(0.5);

const CrvCase crv_cases[] = {
    // The unit circle of four quarter arcs.
    {"closed circle of four spans",
     2,
     {0, 0, 1, 1, 2, 2, 3, 3, 4, 4},
     {1, 0, 0,  1,  1, 1,  0, s2, 0, 1, 0, 1,  -1, 1,  0, s2, -1, 0,
      0, 1, -1, -1, 0, s2, 0, -1, 0, 1, 1, -1, 0,  s2, 1, 0,  0,  1},
     1,
     4,
     4,
     true},
    {"one-span line", 1, {0, 1}, {0, 0, 0, 2, 1, 0}, 0, 2, 1, false},
    // Cubic with a double interior knot and uneven spans: 3 breaks inside.
    {"open cubic, double knot",
     3,
     {0, 0, 0, 1, 1, 2.5, 4, 4, 4},
     {0, 0, 0, 1, 2, 0, 2, -1, 1, 3, 0, 0, 4, 2, 1, 5, 1, 0, 6, 0, 0},
     0,
     4,
     3,
     false},
};

class TessCrv : public ::testing::TestWithParam<CrvCase> {};

TEST_P(TessCrv, PolylineThroughSpanBreaks)
{
    const CrvCase& c = GetParam();
    KV_SPLINE* bs = make_spline(3, c.m, c.knots, c.pts, c.rat);
    ASSERT_TRUE(bs);
    Held hb(bs);
    const int n = (int)c.knots.size() + 1 - 2 * c.m;
    const auto breaks = distinct_breaks(c.knots, c.m, n);
    ASSERT_EQ((int)breaks.size(), c.edges + 1);
    KV_MESH* m = nullptr;
    ASSERT_EQ(kv_tess_crude(bs, &m), 0);
    Held hm(m);
    ASSERT_TRUE(m);
    expect_sound(m);
    const auto vs = ring(m->vertices);
    const auto es = ring(m->edges);
    ASSERT_EQ((int)vs.size(), c.vertices);
    ASSERT_EQ((int)es.size(), c.edges);
    EXPECT_EQ(kv_mesh_count(m, 2), 0);
    for (size_t i = 0; i < vs.size(); ++i) {
        EXPECT_EQ(vs[i]->type, 1u);
        EXPECT_EQ(vs[i]->object, bs);
        EXPECT_DOUBLE_EQ(vs[i]->parameter[0], breaks[i]);
        const auto P = eval(bs, breaks[i]);
        EXPECT_LT(d3(vs[i]->coordinates, P.data()), 1e-12) << i;
    }
    for (size_t i = 0; i < es.size(); ++i) {
        // Edge i runs from break i to break i + 1 (the first vertex again
        // at the end of a closed curve).
        EXPECT_EQ(es[i]->vertex[0], vs[i]);
        EXPECT_EQ(es[i]->vertex[1], c.closed && i + 1 == es.size() ? vs[0] : vs[i + 1]);
        EXPECT_EQ(es[i]->at_end0, i == 0 ? 1u : 0u) << i;
        EXPECT_EQ(es[i]->at_end1, i + 1 == es.size() ? 2u : 0u) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Kernel, TessCrv, ::testing::ValuesIn(crv_cases), [](const auto& info) {
    std::string s = info.param.name;
    for (char& ch : s)
        if (!isalnum((unsigned char)ch)) ch = '_';
    return s;
});

TEST(TessCrude, CurveMembersDispatchAsOneParameterObjects)
{
    KV_SPLINE* bs =
        make_spline(3, 3, {0, 0, 0, 1, 2, 2, 2}, {0, 0, 0, 1, 1, 0, 2, 0, 1, 3, 1, 0, 4, 0, 0});
    KV_CURVE* crv = curve_of(bs);
    ASSERT_TRUE(crv);
    Held hc(crv);
    KV_MESH* m = nullptr;
    ASSERT_EQ(kv_tess_crude(crv, &m), 0);
    Held hm(m);
    ASSERT_EQ(kv_mesh_count(m, 0), 3);
    ASSERT_EQ(kv_mesh_count(m, 1), 2);
    const auto vs = ring(m->vertices);
    for (int i = 0; i < 3; ++i) {
        const auto P = crv_eval(crv, i);
        EXPECT_LT(d3(vs[i]->coordinates, P.data()), 1e-12);
    }
}

TEST(TessCrude, RefusesWhatItCannotMesh)
{
    KV_POINT* pt = make_point({1, 2, 3});
    Held hp(pt);
    KV_MESH* const sentinel = reinterpret_cast<KV_MESH*>(&hp);
    KV_MESH* m = sentinel;
    EXPECT_EQ(kv_tess_crude(pt, &m), -2);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(kv_tess_crude(pt, nullptr), -3);
    m = sentinel;
    EXPECT_EQ(kv_tess_crude(nullptr, &m), -4);
    EXPECT_EQ(m, sentinel);
    KV_LIST* empty = (KV_LIST*)kv_new(KV_LIST_ID);
    Held he(empty);
    EXPECT_EQ(kv_tess_crude(empty, &m), -1);
    EXPECT_EQ(m, nullptr);
}

// A point that cannot be placed: the edges touching it are left out and
// counted, what was made stays and is sound.  Every allocation of the run
// fails in turn.
TEST(TessCrv, FailedPointLeavesSoundPieces)
{
    const CrvCase& c = crv_cases[0];
    KV_SPLINE* bs = make_spline(3, c.m, c.knots, c.pts, c.rat);
    Held hb(bs);
    int partial = 0;
    for (long n = 1; n < 1000; ++n) {
        KV_MESH* m = nullptr;
        kv_alloc_fail_at(n);
        const int r = kv_tess_crv(bs, &m);
        const long made = kv_alloc_count();
        kv_alloc_fail_at(0);
        Held hm(m);
        if (made < n) {
            EXPECT_EQ(r, 0);
            break;
        }
        if (!m) {
            EXPECT_EQ(r, -1);
            continue;
        }
        ASSERT_LT(r, 0) << "n=" << n;
        ++partial;
        const auto vs = ring(m->vertices);
        const auto es = ring(m->edges);
        std::set<KV_MESHVERTEX*> vset(vs.begin(), vs.end());
        for (KV_MESHEDGE* e : es) EXPECT_TRUE(vset.count(e->vertex[0]) && vset.count(e->vertex[1]));
        // A missing point costs itself and its two edges on the closed
        // polygon; a lost edge costs only itself.
        // (The end point of the closed curve counts when it fails, though
        // the first vertex would have taken its place.)
        const int lost_v = c.vertices - (int)vs.size();
        const int lost_e = c.edges - (int)es.size();
        EXPECT_GE(-r, lost_v + lost_e) << "n=" << n;
        EXPECT_LE(-r, lost_v + lost_e + 1) << "n=" << n;
        EXPECT_GE(lost_e, 2 * lost_v) << "n=" << n;
        EXPECT_LE(lost_v, 1);
        EXPECT_EQ(kv_check(m), 0);
    }
    EXPECT_GT(partial, 0);
}

// ---------------------------------------------------------------------------
// Surfaces.

struct SrfCase {
    const char* name;
    SrfData (*data)();
    // Collapsed sides 0..3 expected.
    std::array<int, 4> poles;
};

SrfData bilinear_square()
{
    SrfData d;
    d.ku = {0, 1};
    d.kv = {0, 1};
    d.pts = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    return d;
}

SrfData unit_sphere()
{
    const double c[3] = {0.5, -1, 2};
    return sphere_data(2, c);
}

const SrfCase srf_cases[] = {
    {"bicubic patch", [] { return patch_data(0); }, {0, 0, 0, 0}},
    {"rational bicubic patch", [] { return patch_data(1); }, {0, 0, 0, 0}},
    {"bilinear square", bilinear_square, {0, 0, 0, 0}},
    {"wavy with multiple knots", [] { return wavy_data(0); }, {0, 0, 0, 0}},
    {"collapsed left side", collapsed_umin_patch_data, {0, 0, 0, 1}},
    {"sphere with two poles", unit_sphere, {1, 0, 1, 0}},
    {"periodic in u", periodic_data, {0, 0, 0, 0}},
};

class TessSrf : public ::testing::TestWithParam<SrfCase> {};

TEST_P(TessSrf, DegreeSubdividedSpanGrid)
{
    const SrfCase& c = GetParam();
    const SrfData d = c.data();
    KV_SURFACE* srf = make_srf(d);
    ASSERT_TRUE(srf);
    Held hs(srf);
    const auto ub = distinct_breaks(d.ku, d.mu, d.nu);
    const auto vb = distinct_breaks(d.kv, d.mv, d.nv);
    const int Nu = d.mu * ((int)ub.size() - 1) + 1;
    const int Nv = d.mv * ((int)vb.size() - 1) + 1;
    const int npoles = c.poles[0] + c.poles[1] + c.poles[2] + c.poles[3];
    KV_MESH* m = nullptr;
    ASSERT_EQ(kv_tess_crude(srf, &m), 0);
    Held hm(m);
    ASSERT_TRUE(m);
    expect_sound(m);
    const auto vs = ring(m->vertices);
    // A collapsed side's row or column shrinks to its one vertex.
    int expect_v = Nu * Nv;
    int cells = (Nu - 1) * (Nv - 1);
    int tris = 2 * cells;
    if (c.poles[0]) expect_v -= Nu - 1, tris -= Nu - 1;
    if (c.poles[2]) expect_v -= Nu - 1, tris -= Nu - 1;
    if (c.poles[1]) expect_v -= Nv - 1, tris -= Nv - 1;
    if (c.poles[3]) expect_v -= Nv - 1, tris -= Nv - 1;
    EXPECT_EQ((int)vs.size(), expect_v);
    EXPECT_EQ(kv_mesh_count(m, 2), tris);
    // A disc in every case (seam vertices are doubled, a collapsed side is
    // one vertex): V - E + F = 1.
    EXPECT_EQ(expect_v - kv_mesh_count(m, 1) + tris, 1);
    // Poles first, in side order, then the grid vertices at the subdivided
    // breaks, each on the surface by the tensor-product sum.
    std::set<double> us, vs_set;
    for (size_t i = 0; i + 1 < ub.size(); ++i)
        for (int k = 0; k < d.mu; ++k) us.insert(ub[i] + k * (ub[i + 1] - ub[i]) / d.mu);
    us.insert(ub.back());
    for (size_t i = 0; i + 1 < vb.size(); ++i)
        for (int k = 0; k < d.mv; ++k) vs_set.insert(vb[i] + k * (vb[i + 1] - vb[i]) / d.mv);
    vs_set.insert(vb.back());
    int k = 0;
    for (int s = 0; s < 4; ++s) {
        if (!c.poles[s]) continue;
        EXPECT_EQ(vs[k]->singular, (uint32_t)(s + 1)) << s;
        ++k;
    }
    int seam = 0;
    for (size_t i = 0; i < vs.size(); ++i) {
        KV_MESHVERTEX* p = vs[i];
        EXPECT_EQ(p->type, 2u);
        if ((int)i >= npoles) {
            EXPECT_EQ(p->singular, 0u);
            auto near_in = [](const std::set<double>& s, double x) {
                for (double y : s)
                    if (std::fabs(x - y) < 1e-13) return true;
                return false;
            };
            EXPECT_TRUE(near_in(us, p->parameter[0])) << p->parameter[0];
            EXPECT_TRUE(near_in(vs_set, p->parameter[1])) << p->parameter[1];
        }
        const auto P = srf_sum(d, p->parameter[0], p->parameter[1], 1, 1, 0, 0);
        EXPECT_LT(d3(p->coordinates, P.data()), 1e-12) << i;
        if (p->on_seam) {
            ++seam;
            if (!srf->formv) {
                EXPECT_TRUE(p->parameter[0] == ub.front() || p->parameter[0] == ub.back());
            }
        }
    }
    if (!srf->formv) {
        EXPECT_EQ(seam, srf->formu ? 2 * (Nv - c.poles[0] - c.poles[2]) : 0);
    }
    // Every triangle faces the way of Su x Sv at its centroid's parameters
    // (a pole corner's (u, v) is the middle of its side, so the centroid is
    // taken over the other corners).
    for (KV_MESHFACE* f : ring(m->faces)) {
        KV_MESHVERTEX* k3[3];
        kv_mface_vertices(f, &k3[0], &k3[1], &k3[2]);
        double u = 0, v = 0;
        int cnt = 0;
        for (auto* q : k3)
            if (!q->singular) u += q->parameter[0], v += q->parameter[1], ++cnt;
        u /= cnt, v /= cnt;
        const auto Su = srf_sum(d, u, v, 1, 1, 1, 0);
        const auto Sv = srf_sum(d, u, v, 1, 1, 0, 1);
        const double* A = k3[0]->coordinates;
        const double* B = k3[1]->coordinates;
        const double* C = k3[2]->coordinates;
        double e1[3], e2[3], n[3], sn[3];
        for (int j = 0; j < 3; ++j) e1[j] = B[j] - A[j], e2[j] = C[j] - A[j];
        n[0] = e1[1] * e2[2] - e1[2] * e2[1];
        n[1] = e1[2] * e2[0] - e1[0] * e2[2];
        n[2] = e1[0] * e2[1] - e1[1] * e2[0];
        sn[0] = Su[1] * Sv[2] - Su[2] * Sv[1];
        sn[1] = Su[2] * Sv[0] - Su[0] * Sv[2];
        sn[2] = Su[0] * Sv[1] - Su[1] * Sv[0];
        EXPECT_GT(n[0] * sn[0] + n[1] * sn[1] + n[2] * sn[2], 0) << f->label;
    }
}

INSTANTIATE_TEST_SUITE_P(Kernel, TessSrf, ::testing::ValuesIn(srf_cases), [](const auto& info) {
    std::string s = info.param.name;
    for (char& ch : s)
        if (!isalnum((unsigned char)ch)) ch = '_';
    return s;
});

TEST(TessSrf, FixedCounts)
{
    // The worked cases: a one-span bicubic is a 4 x 4 grid of 18 triangles,
    // a one-span bilinear 2 triangles.
    struct {
        SrfData d;
        int v, e, f;
    } cases[] = {{patch_data(0), 16, 33, 18}, {bilinear_square(), 4, 5, 2}};
    for (auto& c : cases) {
        KV_SURFACE* srf = make_srf(c.d);
        Held hs(srf);
        KV_MESH* m = kv_tri_srf(srf);
        Held hm(m);
        ASSERT_TRUE(m);
        EXPECT_EQ(kv_mesh_count(m, 0), c.v);
        EXPECT_EQ(kv_mesh_count(m, 1), c.e);
        EXPECT_EQ(kv_mesh_count(m, 2), c.f);
    }
    EXPECT_EQ(kv_tri_srf(nullptr), nullptr);
}

// The shorter 3-D diagonal, a -> c on a tie, both through kv_quad_diagonal
// and through the grid of a one-cell bilinear surface.
TEST(TessSrf, ShorterDiagonal)
{
    struct {
        const char* name;
        std::vector<double> pts;  // a, b, d, c (the net's order)
        bool ac;
    } cases[] = {
        {"square, tie", {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, true},
        {"b-d shorter", {0, 0, 0, 1, 0, 0, 0, 1, 0, 3, 2, 0}, false},
        {"a-c shorter", {0, 0, 0, 3, -1, 0, -1, 2, 0, 1, 1, 0}, true},
    };
    for (auto& c : cases) {
        KV_MESHVERTEX* q[4];
        const int order[4] = {0, 1, 3, 2};  // a b c d from the net
        for (int i = 0; i < 4; ++i) q[i] = kv_bld_mvert(&c.pts[3 * order[i]]);
        int ac = -1;
        KV_MESHEDGE* e = kv_quad_diagonal(q[0], q[1], q[2], q[3], &ac);
        ASSERT_TRUE(e) << c.name;
        EXPECT_EQ(ac, c.ac ? 1 : 0) << c.name;
        EXPECT_EQ(e->vertex[0], c.ac ? q[0] : q[1]) << c.name;
        EXPECT_EQ(e->vertex[1], c.ac ? q[2] : q[3]) << c.name;
        KV_MESH* hold = (KV_MESH*)kv_new(KV_MESH_ID);
        for (auto* p : q) kv_mesh_add_vertex(p, 0, hold);
        kv_mesh_add_edge(e, 0, hold);
        Held hh(hold);

        SrfData d = bilinear_square();
        d.pts = c.pts;
        KV_SURFACE* srf = make_srf(d);
        Held hs(srf);
        KV_MESH* m = kv_tri_srf(srf);
        Held hm(m);
        ASSERT_TRUE(m);
        ASSERT_EQ(kv_mesh_count(m, 1), 5);
        KV_MESHEDGE* diag = ring(m->edges).back();
        const double* P0 = diag->vertex[0]->coordinates;
        const double* P1 = diag->vertex[1]->coordinates;
        const double* A = &c.pts[c.ac ? 0 : 3];
        const double* C = &c.pts[c.ac ? 9 : 6];
        EXPECT_LT(d3(P0, A), 1e-14) << c.name;
        EXPECT_LT(d3(P1, C), 1e-14) << c.name;
    }
}

TEST(TessSrf, ParamsSubdivide)
{
    struct {
        std::vector<double> t;
        int parts;
        std::vector<double> want;
    } cases[] = {
        {{0, 1, 4}, 3, {0, 1.0 / 3, 2.0 / 3, 1, 2, 3, 4}},
        {{-1, 1}, 2, {-1, 0, 1}},
        {{0, 1, 4}, 1, {0, 1, 4}},
    };
    for (auto& c : cases) {
        const int n = (int)c.t.size() - 1;
        std::vector<double> t(c.want.size());
        std::copy(c.t.begin(), c.t.end(), t.begin());
        EXPECT_EQ(kv_params_subdivide(t.data(), n, c.parts), (int)c.want.size() - 1);
        for (size_t i = 0; i < t.size(); ++i) EXPECT_NEAR(t[i], c.want[i], 1e-15) << i;
    }
}

// ---------------------------------------------------------------------------
// Lists and the other classes.

KV_SPLINE* line_spline(double y)
{
    return make_spline(3, 1, {0, 1}, {0, y, 0, 1, y, 0});
}

TEST(TessList, MembersJoinedFailuresSkipped)
{
    KV_LIST* list = (KV_LIST*)kv_new(KV_LIST_ID);
    Held hl(list);
    KV_SURFACE* srf = make_srf(patch_data(0));
    kv_list_add(list, line_spline(0), 1);
    kv_list_add(list, make_point({0, 0, 0}), 1);  // fails: skipped
    kv_list_add(list, srf, 1);
    kv_list_add(list, line_spline(1), 1);
    KV_MESH* m = nullptr;
    ASSERT_EQ(kv_tess_crude(list, &m), 0);
    Held hm(m);
    EXPECT_EQ(kv_mesh_count(m, 0), 2 + 16 + 2);
    EXPECT_EQ(kv_mesh_count(m, 1), 1 + 33 + 1);
    EXPECT_EQ(kv_mesh_count(m, 2), 18);
    // Members in list order along the joined rings.
    const auto vs = ring(m->vertices);
    EXPECT_EQ(vs[0]->object, (KV_OB*)list->link0->ob);
    EXPECT_EQ(vs[2]->object, (KV_OB*)srf);
    EXPECT_EQ(vs[19]->coordinates[1], 1);
    for (KV_MESHEDGE* e : ring(m->edges)) EXPECT_EQ(e->vertex[0]->object, e->vertex[1]->object);
}

TEST(TessList, FailingFirstMemberStopsTheList)
{
    KV_LIST* list = (KV_LIST*)kv_new(KV_LIST_ID);
    Held hl(list);
    kv_list_add(list, make_point({0, 0, 0}), 1);
    kv_list_add(list, line_spline(0), 1);
    int failed = 0;
    EXPECT_EQ(kv_tess_list(list, &failed), nullptr);
    EXPECT_EQ(failed, 1);
    KV_MESH* m = nullptr;
    EXPECT_EQ(kv_tess_crude(list, &m), -1);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(kv_tess_list(nullptr), nullptr);
    // A list of one member gives that member's mesh.
    KV_LIST* one = (KV_LIST*)kv_new(KV_LIST_ID);
    Held ho(one);
    kv_list_add(one, line_spline(2), 1);
    KV_MESH* lone = kv_tess_list(one);
    Held hlone(lone);
    ASSERT_TRUE(lone);
    EXPECT_EQ(kv_mesh_count(lone, 1), 1);
}

TEST(TessCrude, FacesAndShellsGoToTheTriangulation)
{
    KV_FACE* face = trimmed_face(bicubic_patch(), {0.1, 0.1, 0.9, 0.2, 0.8, 0.9, 0.2, 0.7}, {});
    KV_SHELL* shell = capped_cylinder_shell();
    ASSERT_TRUE(face && shell);
    Held hf(face), hs(shell);
    for (KV_OB* ob : {(KV_OB*)face, (KV_OB*)shell}) {
        KV_MESH* direct =
            kv_type(ob) == KV_FACE_ID ? kv_tri_face((KV_FACE*)ob) : kv_tri_shell((KV_SHELL*)ob);
        Held hd(direct);
        KV_MESH* m = nullptr;
        ASSERT_EQ(kv_tess_crude(ob, &m), 0);
        Held hm(m);
        ASSERT_TRUE(direct && m);
        EXPECT_GT(kv_mesh_count(m, 2), 0);
        for (int r = 0; r < 3; ++r) EXPECT_EQ(kv_mesh_count(m, r), kv_mesh_count(direct, r));
    }
}

}  // namespace

}  // namespace tess_test
