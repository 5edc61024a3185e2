// Mesh refinement that finishes: height fields of 1 to 16 bicubic spans a
// side, as a surface, an untrimmed face and a trimmed face, at chord
// heights from 0.05 down to 0.001, must finish within the level limit and
// lie within the chord height.  The distances are the test's own: the
// height field is evaluated by the independent tensor-product sum and the
// foot point on it found by Gauss-Newton steps.  The refinement's chord
// rule bounds each edge's midpoint; a triangle's centroid is bounded only
// through its edges (4/3 of the largest midpoint error for a quadratic),
// which is what the centroid row allows.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_srf_sub.h"
#include "kv/eval/mesh/kv_mrefi.h"
#include "kv/eval/mesh/kv_tess.h"
#include "kv/eval/numeric/kv_tick.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/mesh/kv_mesh.h"
#include "kv/object/topology/kv_ring.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"

namespace mrefi_table_test {

using namespace kvtest;

namespace {


// n x n bicubic spans over [0, 3]^2 with the control points over their
// Greville abscissae, so that x = u and y = v and the surface is the graph
// of its own z.  Shape 0: heights of a smooth function; shape 1: a wavy
// net whose z alternates with the control point's index.
SrfData height_field(int n, int shape)
{
    SrfData d;
    d.mu = d.mv = 3;
    d.nu = d.nv = n;
    d.ku = {0, 0};
    for (int i = 0; i <= n; ++i) d.ku.push_back(3.0 * i / n);
    d.ku.insert(d.ku.end(), {3.0, 3.0});
    d.kv = d.ku;
    auto greville = [&](int i) { return (d.ku[i] + d.ku[i + 1] + d.ku[i + 2]) / 3; };
    for (int j = 0; j < n + 3; ++j)
        for (int i = 0; i < n + 3; ++i) {
            const double x = greville(i), y = greville(j);
            const double z = shape == 0
                                 ? 0.3 * std::sin(1.7 * x + 0.4) * std::cos(1.3 * y) + 0.05 * x * y
                                 : 0.3 * std::sin(i + 2.0 * j);
            d.pts.insert(d.pts.end(), {x, y, z});
        }
    return d;
}

// The height field's z and its first partials at (x, y), by the cubic
// B-spline basis of the span holding each (Cox-de Boor, written out here).
struct HeightEval {
    const SrfData& d;
    int n;  // control points a side
    // The four non-zero basis values at t and their derivatives, and the
    // index of the first.
    int basis(double t, double* N, double* dN) const
    {
        const std::vector<double>& k = d.ku;  // n + 5 knots, three at each end
        const int spans = d.nu;
        int s = 0;  // span [k[s + 2], k[s + 3])
        while (s < spans - 1 && t >= k[s + 3]) ++s;
        auto knot = [&](int i) { return i < 0 ? k.front() : i >= (int)k.size() ? k.back() : k[i]; };
        // Basis of degree p on the span: index r runs over knots s-1+... in
        // the full knot vector (one extra end knot each side).
        auto T = [&](int i) { return knot(i - 1); };
        const int mu = s + 3;  // t in [T(mu), T(mu + 1))
        double Nd[4][4] = {};
        Nd[0][0] = 1;
        for (int p = 1; p <= 3; ++p)
            for (int r = 0; r <= p; ++r) {
                const int i = mu - p + r;
                double v = 0;
                if (r > 0) {
                    const double den = T(i + p) - T(i);
                    if (den > 0) v += (t - T(i)) / den * Nd[p - 1][r - 1];
                }
                if (r < p) {
                    const double den = T(i + p + 1) - T(i + 1);
                    if (den > 0) v += (T(i + p + 1) - t) / den * Nd[p - 1][r];
                }
                Nd[p][r] = v;
            }
        for (int r = 0; r <= 3; ++r) {
            const int i = mu - 3 + r;
            double v = 0;
            if (r > 0) {
                const double den = T(i + 3) - T(i);
                if (den > 0) v += 3 / den * Nd[2][r - 1];
            }
            if (r < 3) {
                const double den = T(i + 4) - T(i + 1);
                if (den > 0) v -= 3 / den * Nd[2][r];
            }
            N[r] = Nd[3][r];
            dN[r] = v;
        }
        return mu - 3;
    }
    void operator()(double x, double y, double* z, double* zx, double* zy) const
    {
        double Nu[4], dNu[4], Nv[4], dNv[4];
        const int iu = basis(x, Nu, dNu), iv = basis(y, Nv, dNv);
        *z = *zx = *zy = 0;
        for (int b = 0; b < 4; ++b)
            for (int a = 0; a < 4; ++a) {
                const double c = d.pts[3 * ((size_t)(iv + b) * n + (iu + a)) + 2];
                *z += Nu[a] * Nv[b] * c;
                *zx += dNu[a] * Nv[b] * c;
                *zy += Nu[a] * dNv[b] * c;
            }
    }
};

// The distance of p from the graph z = Z(x, y): Gauss-Newton on the
// residual (x - px, y - py, Z(x, y) - pz) from the point below p.
double graph_dist(const HeightEval& Z, const double* p)
{
    auto clamp3 = [](double t) { return std::min(3.0, std::max(0.0, t)); };
    double x = clamp3(p[0]), y = clamp3(p[1]), z = 0, zx = 0, zy = 0;
    for (int it = 0; it < 8; ++it) {
        Z(x, y, &z, &zx, &zy);
        const double r[3] = {x - p[0], y - p[1], z - p[2]};
        // Normal equations of J = [[1, 0], [0, 1], [zx, zy]].
        const double a = 1 + zx * zx, b = zx * zy, c = 1 + zy * zy;
        const double gx = r[0] + zx * r[2], gy = r[1] + zy * r[2];
        const double det = a * c - b * b;
        const double dx = (c * gx - b * gy) / det, dy = (a * gy - b * gx) / det;
        x = clamp3(x - dx);
        y = clamp3(y - dy);
        if (std::fabs(dx) + std::fabs(dy) < 1e-14) break;
    }
    Z(x, y, &z, &zx, &zy);
    return std::sqrt((x - p[0]) * (x - p[0]) + (y - p[1]) * (y - p[1]) + (z - p[2]) * (z - p[2]));
}

// The refinement's own measure of an edge, taken with the height field:
// the field's point Q over the middle of the edge's (x, y) against the
// chord; its distance from the chord's line while Q is nearer the chord's
// midpoint than half the chord, else from that midpoint.
double chord_measure(const HeightEval& Z, const double* a, const double* b)
{
    double Q[3] = {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, 0}, zx, zy;
    Z(Q[0], Q[1], &Q[2], &zx, &zy);
    double h[3], d[3], h2 = 0, L2 = 0;
    for (int k = 0; k < 3; ++k) {
        h[k] = (a[k] + b[k]) / 2 - Q[k];
        d[k] = b[k] - a[k];
        h2 += h[k] * h[k];
        L2 += d[k] * d[k];
    }
    if (4 * h2 >= L2) return std::sqrt(h2);
    const double c[3] = {d[1] * h[2] - d[2] * h[1], d[2] * h[0] - d[0] * h[2], d[0] * h[1] - d[1] * h[0]};
    return std::sqrt((c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) / L2);
}

// The face of srf bounded by the sides of the parameter rectangle
// [lo, hi]^2 inside its domain: each side's 3-D curve is the side of the
// surface cut down to the rectangle, which keeps the parameter values.
KV_FACE* rectangle_face(KV_SURFACE* srf, double lo, double hi)
{
    const double a[2] = {lo, lo}, b[2] = {hi, hi};
    KV_SURFACE* sub = kv_srf_sub_copy(a, b, srf);
    if (!sub) return nullptr;
    KV_BOUNDARY* bnd = kv_srf_natural_bnd(sub, 1);
    KV_OB* s = sub;
    kv_delete(&s);
    if (!bnd) return nullptr;
    return kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, bnd);
}

enum class Kind { surface, face, trimmed };

struct TableRow {
    int spans;
    double height;
    Kind kind;
    int shape;
};

std::string row_name(const TableRow& r)
{
    const char* kind = r.kind == Kind::surface ? "surface" : r.kind == Kind::face ? "face" : "trimmed";
    return std::string(kind) + (r.shape ? "_wavy_" : "_smooth_") + std::to_string(r.spans) + "x" +
           std::to_string(r.spans) + "_h" + std::to_string(static_cast<int>(r.height * 1000 + 0.5));
}

std::vector<TableRow> table_rows()
{
    std::vector<TableRow> rows;
    for (int shape : {0, 1})
        for (Kind kind : {Kind::surface, Kind::face, Kind::trimmed})
            for (int n : {1, 2, 4, 8, 16})
                for (double h : {0.05, 0.02, 0.01, 0.005, 0.002, 0.001}) {
                    // The wavy net's finest rows only as faces and below
                    // 16 spans: the rest show nothing new and cost most.
                    if (shape == 1 && (kind == Kind::surface || n == 16) && h < 0.005) continue;
                    rows.push_back({n, h, kind, shape});
                }
    return rows;
}

class RefineTable : public ::testing::TestWithParam<TableRow> {};

TEST_P(RefineTable, FinishesWithinTheChordHeight)
{
    const TableRow& row = GetParam();
    const SrfData d = height_field(row.spans, row.shape);
    KV_SURFACE* srf = make_srf(d);
    ASSERT_TRUE(srf);
    KV_OB* ob = srf;
    if (row.kind == Kind::face) ob = kv_face_from_srf(srf);
    if (row.kind == Kind::trimmed) ob = rectangle_face(srf, 0.35, 2.6);
    if (!ob) {
        KV_OB* s = srf;
        kv_delete(&s);
        FAIL() << "no face";
    }
    Held held(ob);
    KV_MESH* m = nullptr;
    ASSERT_EQ(kv_tess_crude(ob, &m), 0);
    Held hm(m);
    ASSERT_EQ(kv_refine_mesh(m, row.height, 0, 0, 20, 0), 0) << "stopped at the level limit";
    const HeightEval Z{d, row.spans + 3};
    double vertex = 0, rule = 0, edge = 0, centroid = 0;
    for (KV_MESHVERTEX* v : ring(m->vertices)) vertex = std::max(vertex, graph_dist(Z, v->coordinates));
    for (KV_MESHEDGE* e : ring(m->edges)) {
        const double* a = e->vertex[0]->coordinates;
        const double* b = e->vertex[1]->coordinates;
        const double mid[3] = {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
        rule = std::max(rule, chord_measure(Z, a, b));
        edge = std::max(edge, graph_dist(Z, mid));
    }
    for (KV_MESHFACE* f : ring(m->faces)) {
        double p[3][3];
        ASSERT_EQ(kv_mface_points(f, p[0], p[1], p[2]), 0);
        double c[3];
        for (int k = 0; k < 3; ++k) c[k] = (p[0][k] + p[1][k] + p[2][k]) / 3;
        centroid = std::max(centroid, graph_dist(Z, c));
    }
    EXPECT_LT(vertex, 1e-9);
    EXPECT_LE(rule, row.height * (1 + 1e-9)) << "the chord rule";
    // Off the wavy net's steep flanks the chord rule bounds the distance
    // of the edge's middle from the surface too.
    if (row.shape == 0) {
        EXPECT_LE(edge, row.height * 1.05) << "edge midpoints";
        EXPECT_LE(centroid, row.height * 4 / 3 * 1.05) << "centroids";
    }
}

// Splits forced by the faces poll the progress hook as other splits do,
// once per 256: the polls stay within the levels plus the splits' 256ths.
int g_table_ticks = 0;
int count_table_tick(int, int)
{
    ++g_table_ticks;
    return 0;
}

TEST(RefineTableTicks, ForcedSplitsPollOncePer256)
{
    const SrfData d = height_field(4, 0);
    KV_SURFACE* srf = make_srf(d);
    ASSERT_TRUE(srf);
    KV_OB* face = kv_face_from_srf(srf);
    ASSERT_TRUE(face);
    Held held(face);
    KV_MESH* m = nullptr;
    ASSERT_EQ(kv_tess_crude(face, &m), 0);
    Held hm(m);
    const int edges0 = kv_mesh_count(m, 1);
    g_table_ticks = 0;
    KV_TICK_FN old = kv_set_tick_callback(count_table_tick);
    const int r = kv_refine_mesh(m, 0.001, 0, 0, 20, 0);
    kv_set_tick_callback(old);
    ASSERT_EQ(r, 0);
    // Every split adds an edge and so does every cut: the splits are fewer
    // than the edges added.  Begin, end, a poll per level (at most 20).
    const int added = kv_mesh_count(m, 1) - edges0;
    EXPECT_LE(g_table_ticks, 2 + 20 + added / 256 + 1) << added << " edges added";
}

INSTANTIATE_TEST_SUITE_P(Kernel, RefineTable, ::testing::ValuesIn(table_rows()),
                         [](const auto& info) { return row_name(info.param); });

}  // namespace

}  // namespace mrefi_table_test
