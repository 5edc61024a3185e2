// Face pairs whose boundaries lie in each other: faces on coincident
// surfaces answered by the stretches of each face's boundary inside the
// other, and boundary stretches added after the other methods.  Truth:
// the overlap regions drawn by hand (rectangles of coplanar squares,
// angular ranges of one cylinder), every piece sampled against them;
// lengths and end points come from the samples, never from the records.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/surface/kv_srf_sub.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/intersect/face/kv_face_tedls.h"
#include "kv/intersect/face/kv_segs_te.h"
#include "kv/intersect/face/kv_te_seg.h"
#include "kv/intersect/face/kv_tedl.h"
#include "kv/intersect/face/kv_tefxd.h"
#include "kv/intersect/face/kv_x_shell_faces.h"
#include "kv/intersect/face/kv_x_te_faces.h"
#include "kv/intersect/face/kv_xff.h"
#include "kv/intersect/face/kv_xff_coinc.h"
#include "kv/intersect/face/kv_xff_header.h"
#include "kv/intersect/face/kv_xff_tools.h"
#include "kv/intersect/face/kv_xff_types.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/topology/kv_shell.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"

namespace xff_coinc_test {

namespace {

using V3 = std::array<double, 3>;
constexpr double kPi = 3.14159265358979323846;

V3 sub(const V3& a, const V3& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double len(const V3& a)
{
    return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}

// A free plane face with corners o, o + u, o + u + v, o + v.
KV_FACE* plane_face(const V3& o, const V3& u, const V3& v, int flip = 0)
{
    const V3 p1{o[0] + u[0], o[1] + u[1], o[2] + u[2]};
    const V3 p3{o[0] + v[0], o[1] + v[1], o[2] + v[2]};
    KV_FACE* f = kvtest::natural_face(kv_srf_plane_3pt(o.data(), p1.data(), p3.data()), 1);
    f->flipnorm = flip;
    return f;
}

// The square [x0, x0 + w] x [y0, y0 + h] on z = 0.
KV_FACE* rect_face(double x0, double y0, double w, double h, int flip = 0)
{
    return plane_face({x0, y0, 0}, {w, 0, 0}, {0, h, 0}, flip);
}

void free_face(KV_FACE*& f)
{
    KV_OB* o = (KV_OB*)f;
    kv_delete(&o);
    f = nullptr;
}

KV_OB* entry_curve(KV_TEDL* e)
{
    if (e->te->edge) return e->te->edge;
    return e->te->twin ? e->te->twin->edge : nullptr;
}

std::vector<V3> samples(KV_OB* c, int n)
{
    std::vector<V3> out;
    double d[2];
    if (!c || kv_domain(c, d) < 0) return out;
    for (int i = 0; i <= n; ++i) {
        V3 P;
        kv_eval1_0(d[0] + (d[1] - d[0]) * i / n, c, P.data());
        out.push_back(P);
    }
    return out;
}

// A piece as the samples see it: its 3-D ends and length.
struct Piece {
    V3 p0, p1;
    double length;
};

// The rings of a pair checked for what every piece must be (twins in step,
// the 3-D curve on A's entry only, gcon 2, lhs 3 / rhs 0, each p-curve on
// its surface over the 3-D curve at the same parameter) and measured.
std::vector<Piece> pieces(const std::vector<KV_TEDL*>& a, const std::vector<KV_TEDL*>& b, KV_FACE* fA,
                          KV_FACE* fB)
{
    std::vector<Piece> out;
    EXPECT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        KV_TEDL* ea = a[i];
        KV_TEDL* eb = b[i];
        EXPECT_TRUE(ea->te && eb->te);
        if (!ea->te || !eb->te) continue;
        EXPECT_EQ(ea->te->twin, eb->te);
        EXPECT_EQ(eb->te->twin, ea->te);
        EXPECT_NE(ea->te->edge, nullptr);
        EXPECT_EQ(eb->te->edge, nullptr);
        for (KV_TEDL* e : {ea, eb}) {
            EXPECT_EQ(e->te->gcon, 2);
            EXPECT_EQ(e->lhs, 3);
            EXPECT_EQ(e->rhs, 0);
        }
        KV_OB* K = entry_curve(ea);
        double d[2];
        if (!K || kv_domain(K, d) < 0) {
            ADD_FAILURE() << "no 3-D curve";
            continue;
        }
        int off = 0;
        for (KV_TEDL* e : {ea, eb}) {
            KV_SURFACE* srf = (e == ea ? fA : fB)->srf;
            for (int j = 0; j <= 40; ++j) {
                const double t = d[0] + (d[1] - d[0]) * j / 40;
                double uv[2];
                V3 P, S;
                kv_eval1_0(t, K, P.data());
                if (kv_eval1_0(e->te->revedge ? -t : t, (KV_OB*)e->te->pedge, uv) < 0 ||
                    kv_eval_srf_pt(uv[0], uv[1], srf, S.data()) < 0 || len(sub(P, S)) > 1e-6)
                    ++off;
            }
        }
        EXPECT_EQ(off, 0) << "piece " << i;
        const std::vector<V3> s = samples(K, 400);
        Piece p{s.front(), s.back(), 0};
        for (size_t j = 1; j < s.size(); ++j) p.length += len(sub(s[j], s[j - 1]));
        out.push_back(p);
    }
    return out;
}

// A request through kv_xff; the header keeps the rings.
struct CoincRun {
    KV_XFF_HEADER* h = nullptr;
    int status = 0;
    std::vector<Piece> got;
    ~CoincRun() { kv_free_xff_header(&h); }
};

void run_xff(KV_FACE* fA, KV_FACE* fB, CoincRun& r)
{
    r.h = kv_bld_xff_header(fA, fB, nullptr, nullptr, 1e-7);
    kv_xff(r.h, &r.status);
    r.got = pieces(kvtest::ring(r.h->nteAdp), kvtest::ring(r.h->nteBdp), fA, fB);
}

// Straight expected stretches (either direction) against straight pieces:
// each matched once by its ends, every sample on its segment, its length
// the segment's.
void match_lines(const std::vector<Piece>& got, const std::vector<std::array<V3, 2>>& want)
{
    std::vector<int> hit(want.size(), 0);
    int wrong = 0;
    for (const Piece& p : got) {
        bool found = false;
        for (size_t k = 0; k < want.size(); ++k) {
            const V3 &q0 = want[k][0], &q1 = want[k][1];
            const bool same = len(sub(p.p0, q0)) < 1e-9 && len(sub(p.p1, q1)) < 1e-9;
            const bool turned = len(sub(p.p0, q1)) < 1e-9 && len(sub(p.p1, q0)) < 1e-9;
            if (!same && !turned) continue;
            ++hit[k];
            found = true;
            EXPECT_NEAR(p.length, len(sub(q1, q0)), 1e-9) << "stretch " << k;
        }
        if (!found) {
            ++wrong;
            ADD_FAILURE() << "wrong piece " << p.p0[0] << "," << p.p0[1] << "," << p.p0[2] << " -> "
                          << p.p1[0] << "," << p.p1[1] << "," << p.p1[2];
        }
    }
    EXPECT_EQ(wrong, 0);
    for (size_t k = 0; k < want.size(); ++k) EXPECT_EQ(hit[k], 1) << "stretch " << k;
}

V3 xy(double x, double y)
{
    return {x, y, 0};
}

}  // namespace

// Coplanar faces on z = 0, both orders and every pair of flips: the
// stretches of each face's boundary inside the other, drawn by hand.
// Overlapping squares give the overlap rectangle's boundary, A's two sides
// and B's two; squares sharing a side give that common stretch once (A's
// edge along B's); a shared corner, or faces whose boxes meet while the
// faces stay apart, give nothing and no status.
TEST(XffCoincident, CoplanarFacesGiveTheirBoundaryStretchesInsideEachOther)
{
    struct Row {
        const char* name;
        V3 oA, uA, vA, oB, uB, vB;
        std::vector<std::array<V3, 2>> want;
    };
    const Row rows[] = {
        {"overlap rectangle",
         xy(0, 0), xy(1, 0), xy(0, 1), xy(0.5, 0.25), xy(1, 0), xy(0, 1),
         {{xy(1, 0.25), xy(1, 1)}, {xy(1, 1), xy(0.5, 1)}, {xy(0.5, 1), xy(0.5, 0.25)},
          {xy(0.5, 0.25), xy(1, 0.25)}}},
        {"B inside A", xy(0, 0), xy(1, 0), xy(0, 1), xy(0.25, 0.25), xy(0.5, 0), xy(0, 0.5),
         {{xy(0.25, 0.25), xy(0.75, 0.25)}, {xy(0.75, 0.25), xy(0.75, 0.75)},
          {xy(0.75, 0.75), xy(0.25, 0.75)}, {xy(0.25, 0.75), xy(0.25, 0.25)}}},
        {"a shared side", xy(0, 0), xy(1, 0), xy(0, 1), xy(1, 0), xy(1, 0), xy(0, 1),
         {{xy(1, 0), xy(1, 1)}}},
        {"part of a side", xy(0, 0), xy(1, 0), xy(0, 1), xy(1, 0.5), xy(1, 0), xy(0, 1),
         {{xy(1, 0.5), xy(1, 1)}}},
        {"a shared corner", xy(0, 0), xy(1, 0), xy(0, 1), xy(1, 1), xy(1, 0), xy(0, 1), {}},
        // A diamond whose box reaches over A's corner, apart from A.
        {"apart, boxes meeting", xy(0, 0), xy(1, 0), xy(0, 1), xy(1.2, 0.9), xy(0.4, 0.4),
         xy(-0.4, 0.4), {}},
    };
    for (const Row& row : rows)
        for (int order = 0; order < 2; ++order)
            for (int flips = 0; flips < 4; ++flips) {
                SCOPED_TRACE(std::string(row.name) + (order ? " B first" : "") + " flips " +
                             std::to_string(flips));
                KV_FACE* f1 = plane_face(row.oA, row.uA, row.vA, flips & 1);
                KV_FACE* f2 = plane_face(row.oB, row.uB, row.vB, (flips >> 1) & 1);
                {
                    CoincRun r;
                    run_xff(order ? f2 : f1, order ? f1 : f2, r);
                    EXPECT_EQ(r.status, 0);
                    match_lines(r.got, row.want);
                }
                free_face(f1);
                free_face(f2);
            }
}

namespace {

// The cylinder r 0.5 about x, x in [-1, 1], cut to the half of its
// angular range from the domain's start and turned about the axis by deg.
KV_FACE* half_cyl_face(double deg, int flip)
{
    const double P[3] = {-1, 0, 0}, Q[3] = {1, 0, 0};
    int st = 0;
    KV_SURFACE* full = kv_srf_cylinder(P, Q, 0.5, &st);
    double d[4];
    kv_domain(full, d);
    const double a[2] = {d[0], d[1]}, b[2] = {d[2], 0.5 * (d[1] + d[3])};
    KV_SURFACE* half = kv_srf_sub_copy(a, b, full);
    KV_OB* o = full;
    kv_delete(&o);
    if (deg != 0) {
        const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0};
        kv_rotate(half, O, X, deg);
    }
    KV_FACE* f = kvtest::natural_face(half, 1);
    f->flipnorm = flip;
    return f;
}

double angle_of(const V3& P)
{
    return std::atan2(P[2], P[1]);
}

// The angle turned from a0 counter-clockwise to a, in [0, 2 pi).
double ccw_from(double a0, double a)
{
    double d = std::fmod(a - a0, 2 * kPi);
    if (d < 0) d += 2 * kPi;
    return d;
}

}  // namespace

// A half cylinder and the same half turned by 90 degrees about the axis:
// the overlap is the quarter between the turned half's start and the
// first half's end.  Its boundary: the two lines there (each face's
// straight side inside the other) and the two quarter arcs at x = +-1
// (the first face's arcs along the second's), each sample on it; both
// orders, each face flipped or not.
TEST(XffCoincident, TurnedCylinderHalvesGiveTheQuarterBoundary)
{
    for (int order = 0; order < 2; ++order)
        for (int flips = 0; flips < 4; ++flips) {
            SCOPED_TRACE(std::string(order ? "turned first" : "plain first") + " flips " +
                         std::to_string(flips));
            KV_FACE* f1 = half_cyl_face(0, flips & 1);
            KV_FACE* f2 = half_cyl_face(90, (flips >> 1) & 1);
            // The plain half's start angle and sense from its surface.
            double d[4];
            kv_domain(f1->srf, d);
            V3 S0, Sm;
            kv_eval_srf_pt(d[0], d[1], f1->srf, S0.data());
            kv_eval_srf_pt(d[0], 0.5 * (d[1] + d[3]), f1->srf, Sm.data());
            const bool ccw = ccw_from(angle_of(S0), angle_of(Sm)) < kPi;
            // The plain half covers [a, a + pi] counter-clockwise, the
            // turned one [a + pi / 2, a + 3 pi / 2]: the overlap starts at
            // q = a + pi / 2 and spans a quarter.
            const double a = ccw ? angle_of(S0) : angle_of(S0) - kPi;
            const double q = a + 0.5 * kPi;
            {
                CoincRun r;
                run_xff(order ? f2 : f1, order ? f1 : f2, r);
                EXPECT_EQ(r.status, 0);
                ASSERT_EQ(r.got.size(), 4u);
                int lines = 0, arcs = 0, wrong = 0;
                for (KV_TEDL* e : kvtest::ring(r.h->nteAdp)) {
                    const std::vector<V3> s = samples(entry_curve(e), 2000);
                    double length = 0;
                    for (size_t j = 1; j < s.size(); ++j) length += len(sub(s[j], s[j - 1]));
                    const bool arc = std::fabs(std::fabs(s.front()[0]) - 1) < 1e-9 &&
                                     std::fabs(s.front()[0] - s.back()[0]) < 1e-9;
                    for (const V3& P : s) {
                        const double rad = std::hypot(P[1], P[2]);
                        const double w = ccw_from(q, angle_of(P));
                        const bool in_quarter = w < 0.5 * kPi + 1e-7 || w > 2 * kPi - 1e-7;
                        if (std::fabs(rad - 0.5) > 1e-6 || !in_quarter) ++wrong;
                        if (arc && std::fabs(P[0] - s.front()[0]) > 1e-9) ++wrong;
                        // A line keeps one end angle of the quarter.
                        if (!arc && std::fmin(std::fabs(w - 0.5 * kPi), std::fmin(w, 2 * kPi - w)) > 1e-6)
                            ++wrong;
                    }
                    if (arc) {
                        ++arcs;
                        EXPECT_NEAR(length, 0.25 * kPi, 1e-6);
                        // From one end angle of the quarter to the other.
                        const double w0 = ccw_from(q, angle_of(s.front())), w1 = ccw_from(q, angle_of(s.back()));
                        EXPECT_NEAR(std::fabs(std::fmin(w0, 2 * kPi - w0) - std::fmin(w1, 2 * kPi - w1)),
                                    0.5 * kPi, 1e-6);
                    } else {
                        ++lines;
                        EXPECT_NEAR(length, 2, 1e-9);
                        EXPECT_NEAR(std::fabs(s.front()[0] - s.back()[0]), 2, 1e-9);
                    }
                }
                EXPECT_EQ(wrong, 0);
                EXPECT_EQ(lines, 2);
                EXPECT_EQ(arcs, 2);
            }
            free_face(f1);
            free_face(f2);
        }
}

}  // namespace xff_coinc_test

namespace xff_coinc_test {

namespace {

// The shell order up to the face pairs: edge/face passes, segments,
// kv_x_shell_faces.
struct ShellRun {
    KV_FACE_TEDLS* ra = nullptr;
    KV_FACE_TEDLS* rb = nullptr;
    int status = 0;
    ~ShellRun()
    {
        kv_free_face_tedls(&ra, 1);
        kv_free_face_tedls(&rb, 1);
    }
};

void run_shells(KV_SHELL* A, KV_SHELL* B, ShellRun& r)
{
    KV_TEFXD_HEAD* h1 = kv_bld_tefxd_head(nullptr);
    KV_TEFXD_HEAD* h2 = kv_bld_tefxd_head(nullptr);
    kv_x_te_faces((KV_OB*)A, (KV_OB*)B, 0, 0, h1, &r.status);
    if (!r.status) kv_x_te_faces((KV_OB*)B, (KV_OB*)A, 0, 0, h2, &r.status);
    kv_segs_sort_on_edge(h1, h2);
    KV_FPSEG_SET** sets = kv_bld_fpsegs_head(nullptr);
    int counter = 0;
    if (!r.status && sets) {
        const int b = kv_segs_build_te(h1, h2, &counter, sets, 1);
        if (b) r.status = b == 99 ? 1 : -2;
    }
    if (!r.status) kv_x_shell_faces(A, B, sets, &counter, 1e-7, &r.ra, &r.rb, &r.status);
    if (sets) kv_free_fpsegs(&sets);
    kv_free_tefxd(&h1);
    kv_free_tefxd(&h2);
}

KV_SHELL* box(const V3& lo, const V3& d)
{
    KV_SHELL* sh = nullptr;
    kv_block_corner_diag(lo.data(), d.data(), &sh);
    return sh;
}

}  // namespace

// Boxes [0, 1]^3 and [0.5, 1.5]^2 x [0, 1] share part of their floor and
// roof planes.  Each pair of coincident faces gives the stretches of A's
// floor (roof) sides over B's: x = 1 for y in [0.5, 1] and y = 1 for x in
// [0.5, 1], on A's and B's records alike; the walls cross along the
// vertical lines (1, 0.5, z) and (0.5, 1, z).  Each of these six once on
// either shell, nothing else, every sample on both boxes' boundaries.
// Boxes stacked on each other touch with opposed normals: no status.
TEST(XffCoincident, BoxesSharingFloorAndRoofThroughTheShellPass)
{
    KV_SHELL* A = box({0, 0, 0}, {1, 1, 1});
    KV_SHELL* B = box({0.5, 0.5, 0}, {1, 1, 1});
    {
        ShellRun r;
        run_shells(A, B, r);
        ASSERT_EQ(r.status, 0);
        auto on_box = [](const V3& P, const V3& lo, const V3& hi) {
            double m = 1e300;
            for (int c = 0; c < 3; ++c) {
                if (P[c] < lo[c] - 1e-9 || P[c] > hi[c] + 1e-9) return false;
                m = std::fmin(m, std::fmin(std::fabs(P[c] - lo[c]), std::fabs(P[c] - hi[c])));
            }
            return m < 1e-9;
        };
        std::vector<std::array<V3, 2>> want = {{V3{1, 0.5, 0}, V3{1, 0.5, 1}}, {V3{0.5, 1, 0}, V3{0.5, 1, 1}}};
        for (double z : {0.0, 1.0}) {
            want.push_back({V3{1, 0.5, z}, V3{1, 1, z}});
            want.push_back({V3{1, 1, z}, V3{0.5, 1, z}});
        }
        for (int side = 0; side < 2; ++side) {
            SCOPED_TRACE("side " + std::to_string(side));
            std::vector<Piece> got;
            int off = 0;
            for (KV_FACE_TEDLS* rec : kvtest::ring(side ? r.rb : r.ra))
                for (KV_TEDL_CHAIN* ch = rec->chains; ch; ch = ch->next)
                    for (KV_TEDL* e = ch->first; e; e = e == ch->last ? nullptr : e->next) {
                        const std::vector<V3> s = samples(entry_curve(e), 64);
                        Piece p{s.front(), s.back(), 0};
                        for (size_t j = 0; j < s.size(); ++j) {
                            if (!on_box(s[j], {0, 0, 0}, {1, 1, 1}) || !on_box(s[j], {0.5, 0.5, 0}, {1.5, 1.5, 1}))
                                ++off;
                            if (j) p.length += len(sub(s[j], s[j - 1]));
                        }
                        got.push_back(p);
                    }
            EXPECT_EQ(off, 0);
            match_lines(got, want);
        }
    }
    // B stacked on A: A's roof and B's floor coincide with opposed normals,
    // where no segment is made.  No status; whatever comes lies on both
    // boxes (the top edges of A's walls lying in B's floor).
    KV_SHELL* C = box({0.5, 0.5, 1}, {1, 1, 1});
    {
        ShellRun r;
        run_shells(A, C, r);
        EXPECT_EQ(r.status, 0);
        int off = 0;
        for (int side = 0; side < 2; ++side)
            for (KV_FACE_TEDLS* rec : kvtest::ring(side ? r.rb : r.ra))
                for (KV_TEDL_CHAIN* ch = rec->chains; ch; ch = ch->next)
                    for (KV_TEDL* e = ch->first; e; e = e == ch->last ? nullptr : e->next)
                        for (const V3& P : samples(entry_curve(e), 64))
                            if (std::fabs(P[2] - 1) > 1e-9 || P[0] < 0.5 - 1e-9 || P[0] > 1 + 1e-9 ||
                                P[1] < 0.5 - 1e-9 || P[1] > 1 + 1e-9)
                                ++off;
        EXPECT_EQ(off, 0);
    }
    for (KV_SHELL* s : {A, B, C}) {
        KV_OB* o = (KV_OB*)s;
        kv_delete(&o);
    }
}

}  // namespace xff_coinc_test

namespace xff_coinc_test {

namespace {

// The segments of a single pair, made as kv_xff makes them; the set of
// (fA, fB) in *set.  Caller frees the holder.
KV_FPSEG_SET** pair_segs(KV_FACE* fA, KV_FACE* fB, KV_FPSEG_SET** set)
{
    KV_TEFXD_HEAD* h1 = kv_bld_tefxd_head(nullptr);
    KV_TEFXD_HEAD* h2 = kv_bld_tefxd_head(nullptr);
    int st = 0, vctr = 0;
    kv_x_te_faces((KV_OB*)fA, (KV_OB*)fB, 0, 1, h1, &st);
    kv_x_te_faces((KV_OB*)fB, (KV_OB*)fA, 0, 1, h2, &st);
    kv_segs_sort_on_edge(h1, h2);
    KV_FPSEG_SET** sets = kv_bld_fpsegs_head(nullptr);
    kv_segs_build_te(h1, h2, &vctr, sets, 1);
    kv_xff_prune_segs(sets);
    kv_segs_bnd_contacts(h1, h2, &vctr, sets, 0, &st);
    kv_segs_bnd_contacts(h2, h1, &vctr, sets, 1, &st);
    *set = kv_fpsegs_get_set(fA, fB, sets);
    kv_free_tefxd(&h1);
    kv_free_tefxd(&h2);
    return sets;
}

// The 3-D ends and sampled length of each entry of ring A.
std::vector<Piece> ends_of(KV_TEDL* ringA)
{
    std::vector<Piece> out;
    for (KV_TEDL* e : kvtest::ring(ringA)) {
        const std::vector<V3> s = samples(entry_curve(e), 100);
        if (s.empty()) continue;
        Piece p{s.front(), s.back(), 0};
        for (size_t j = 1; j < s.size(); ++j) p.length += len(sub(s[j], s[j - 1]));
        out.push_back(p);
    }
    return out;
}

}  // namespace

// The vertical square x = 1 (y, z in [0, 1]) standing on the floor square
// [0.5, 1.5]^2 of z = 0: its bottom side lies in the floor from y = 0.5 to
// 1, which is also the whole line the two planes share inside both faces.
// Through kv_xff (either order) that stretch comes once.  On the set
// itself: the leaving segment's partner is the arriving one at the
// stretch's other end, its tan turned along the stretch; the stretch is
// added by kv_xff_bnd_overlaps when the rings lack it and not again once
// they hold it; so are the four sides of two coplanar squares' overlap.
TEST(XffCoincident, AnEdgeLyingInAFaceGivesTheSharedStretchOnce)
{
    KV_FACE* wall = plane_face({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    KV_FACE* floor = rect_face(0.5, 0.5, 1, 1);
    const std::vector<std::array<V3, 2>> want = {{V3{1, 0.5, 0}, V3{1, 1, 0}}};
    for (int order = 0; order < 2; ++order) {
        SCOPED_TRACE(order ? "floor first" : "wall first");
        KV_FACE* fA = order ? floor : wall;
        KV_FACE* fB = order ? wall : floor;
        {
            KV_XFF_HEADER* h = kv_bld_xff_header(fA, fB, nullptr, nullptr, 1e-7);
            int st = 0;
            kv_xff(h, &st);
            EXPECT_EQ(st, 0);
            EXPECT_EQ(kvtest::ring(h->nteBdp).size(), kvtest::ring(h->nteAdp).size());
            match_lines(ends_of(h->nteAdp), want);
            kv_free_xff_header(&h);
        }
        KV_FPSEG_SET* set = nullptr;
        KV_FPSEG_SET** sets = pair_segs(fA, fB, &set);
        ASSERT_NE(set, nullptr);
        int leaving = 0;
        for (KV_TE_SEG* s : kvtest::ring(set->segs)) {
            if (s->stype >= 0) continue;
            KV_TE_SEG* p = kv_te_seg_partner(s, set);
            if (!p) continue;
            ++leaving;
            EXPECT_GT(p->stype, 0);
            const V3 d = sub(V3{p->pt[0], p->pt[1], p->pt[2]}, V3{s->pt[0], s->pt[1], s->pt[2]});
            EXPECT_NEAR(len(d), 0.5, 1e-9);
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(s->tan[c], d[c] / len(d), 1e-9);
        }
        EXPECT_EQ(leaving, 1);
        KV_TEDL* ra = nullptr;
        KV_TEDL* rb = nullptr;
        int st = 0;
        EXPECT_EQ(kv_xff_bnd_overlaps(set, 1e-7, &ra, &rb, &st), 1);
        EXPECT_EQ(st, 0);
        match_lines(ends_of(ra), want);
        EXPECT_EQ(kv_xff_bnd_overlaps(set, 1e-7, &ra, &rb, &st), 0);
        EXPECT_EQ(kvtest::ring(ra).size(), 1u);
        EXPECT_EQ(kvtest::ring(rb).size(), 1u);
        kv_free_tedl_list(&ra);
        kv_free_tedl_list(&rb);
        kv_free_fpsegs(&sets);
    }
    free_face(wall);
    free_face(floor);
    // On coplanar squares overlapping in [0.5, 1] x [0.25, 1] the walk adds
    // every stretch the rings lack: the overlap's four sides, then none.
    KV_FACE* f1 = rect_face(0, 0, 1, 1);
    KV_FACE* f2 = rect_face(0.5, 0.25, 1, 1);
    {
        KV_FPSEG_SET* set = nullptr;
        KV_FPSEG_SET** sets = pair_segs(f1, f2, &set);
        ASSERT_NE(set, nullptr);
        KV_TEDL* ra = nullptr;
        KV_TEDL* rb = nullptr;
        int st = 0;
        EXPECT_EQ(kv_xff_bnd_overlaps(set, 1e-7, &ra, &rb, &st), 4);
        EXPECT_EQ(st, 0);
        match_lines(ends_of(ra), {{xy(1, 0.25), xy(1, 1)}, {xy(1, 1), xy(0.5, 1)}, {xy(0.5, 1), xy(0.5, 0.25)},
                                  {xy(0.5, 0.25), xy(1, 0.25)}});
        EXPECT_EQ(kv_xff_bnd_overlaps(set, 1e-7, &ra, &rb, &st), 0);
        EXPECT_EQ(kvtest::ring(rb).size(), 4u);
        kv_free_tedl_list(&ra);
        kv_free_tedl_list(&rb);
        kv_free_fpsegs(&sets);
    }
    free_face(f1);
    free_face(f2);
}

}  // namespace xff_coinc_test

namespace xff_coinc_test {

namespace {

// A segment tied to te at the fraction f of its 3-D curve's domain (A side
// for side 0, else B), with the given stype and link.
KV_TE_SEG* seg_on(KV_TE_SEG* ring, KV_TEDGE* te, double f, int stype, int side, int cont,
                  const double* tan = nullptr)
{
    double d[2], P[3];
    kv_domain(kv_te_edge(te), d);
    const double t = d[0] + f * (d[1] - d[0]);
    kv_eval1_0(t, kv_te_edge(te), P);
    const double z[3] = {0, 0, 0}, uv[2] = {0, 0};
    return kv_bld_te_seg(ring, 1, 1, P, tan ? tan : z, stype, 2, uv, uv, uv, uv, 0, 0,
                         side ? nullptr : te, side ? te : nullptr, side ? 0 : t, side ? t : 0,
                         side ? 0 : cont, side ? cont : 0);
}

double frac_of(KV_TEDGE* te, const KV_TE_SEG* g, int side)
{
    double d[2];
    kv_domain(kv_te_edge(te), d);
    return ((side ? g->tB : g->tA) - d[0]) / (d[1] - d[0]);
}

}  // namespace

// The partner search on hand-made sets: of the arriving segments tied to
// the leaving one's edge, the nearest beyond it in the edge's direction on
// the face (arrivals ahead in the ring farther, one within the parameter
// tolerance, leaving ones, unlinked ones and ones on the next edge passed
// over); on A's edge the direction follows revedge against flipnorm, on
// B's the faces' normals when they are not perpendicular (turned for
// opposed normals), else the segment's own tan.  The rewritten tan is the
// edge's unit tangent that way.  Then the stretch tests and pairs that
// have nothing to work on.
TEST(XffCoincident, PartnersAreTheNearestArrivalsAlongTheSameEdge)
{
    struct Row {
        const char* name;
        int side, flipA, flipB, wall;  // wall: face A perpendicular to B
        double tan_sign;               // for the perpendicular rows
        int dir;                       // along the edge's curve, for revedge 0
    };
    // Leaving at 0.3 of the edge's domain; the partner lies at 0.6 ahead,
    // at 0.1 behind.
    const Row rows[] = {
        {"A edge", 0, 0, 0, 0, 0, 1},
        {"A edge, A flipped", 0, 1, 0, 0, 0, -1},
        {"B edge, normals along", 1, 0, 0, 0, 0, -1},
        {"B edge, normals opposed", 1, 1, 0, 0, 0, 1},
        {"B edge, both flipped", 1, 1, 1, 0, 0, 1},
        {"B edge, perpendicular, tan forward", 1, 0, 0, 1, 1, 1},
        {"B edge, perpendicular, tan backward", 1, 0, 0, 1, -1, -1},
        // Only a positive dot goes forward.
        {"B edge, perpendicular, no tan", 1, 0, 0, 1, 0, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        KV_FACE* fA = row.wall ? plane_face({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, row.flipA)
                               : rect_face(0, 0, 1, 1, row.flipA);
        KV_FACE* fB = rect_face(0, 0, 1, 1, row.flipB);
        KV_FACE* own = row.side ? fB : fA;
        const std::vector<KV_TEDGE*> es = kvtest::edges_of(own->ob);
        ASSERT_GE(es.size(), 2u);
        KV_TEDGE* te = es[0];
        double d[2], P[3], T[3];
        kv_domain(kv_te_edge(te), d);
        kv_eval1_tan(d[0] + 0.3 * (d[1] - d[0]), kv_te_edge(te), P, T);
        const double tan0[3] = {row.tan_sign * T[0], row.tan_sign * T[1], row.tan_sign * T[2]};
        KV_TE_SEG* s = seg_on(nullptr, te, 0.3, -2, row.side, 1, tan0);
        // Farther ahead first in the ring; then leaving, unlinked and the
        // next edge's arrivals.
        for (double f : {0.9, 0.6, 0.3 + 1e-13, 0.1}) seg_on(s, te, f, 2, row.side, 1);
        seg_on(s, te, 0.45, -2, row.side, 1);
        seg_on(s, te, 0.5, 2, row.side, 0);
        seg_on(s, te, 0.2, 2, row.side, 0);
        KV_TE_SEG* next_edge = seg_on(s, es[1], 0.5, 2, row.side, 1);
        KV_FPSEG_SET** sets = kv_bld_fpsegs_head(nullptr);
        KV_FPSEG_SET* set = kv_fpsegs_add_seg(fA, fB, s, sets);
        ASSERT_NE(set, nullptr);
        // A reversed edge turns the rows that go by the edge.
        const int dir = row.wall || !te->revedge ? row.dir : -row.dir;
        KV_TE_SEG* p = kv_te_seg_partner(s, set);
        ASSERT_NE(p, nullptr);
        EXPECT_NEAR(frac_of(te, p, row.side), dir > 0 ? 0.6 : 0.1, 1e-12);
        // tan along the edge towards the partner.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(s->tan[c], row.wall ? tan0[c] : dir * T[c], 1e-12);
        if (!row.wall) {
            // The stretch as a pair: on B's edge alone it comes from that
            // edge (an A edge through the point, unlinked, with a smaller
            // e_tol changes nothing), pulled back onto A.
            if (row.side) {
                s->teA = kvtest::edges_of(fA->ob)[0];
                te->e_tol = 1e-6;
            }
            KV_TEDL* a = nullptr;
            KV_TEDL* b = nullptr;
            int st = 0;
            ASSERT_EQ(kv_xff_bnd_pair(s, p, set, 1e-7, &a, &b, &st), 1);
            EXPECT_EQ(st, 0);
            const std::vector<V3> q = samples(entry_curve(a), 20);
            const V3 S{s->pt[0], s->pt[1], s->pt[2]}, Q{p->pt[0], p->pt[1], p->pt[2]};
            EXPECT_LT(len(sub(q.front(), S)), 1e-12);
            EXPECT_LT(len(sub(q.back(), Q)), 1e-12);
            for (const V3& X : q) EXPECT_LT(std::fabs(X[1]) + std::fabs(X[2]), 1e-12);
            kv_free_tedl(&a);
            kv_free_tedl(&b);
        }
        // The stretch tests and pairs: nothing to cover or build without a
        // common edge or a segment.
        KV_TEDL* ra = nullptr;
        KV_TEDL* rb = nullptr;
        int st = 0;
        EXPECT_EQ(kv_xff_stretch_covered(nullptr, s, nullptr, nullptr, 1e-7), 0);
        EXPECT_EQ(kv_xff_stretch_covered(s, next_edge, nullptr, nullptr, 1e-7), 0);
        EXPECT_EQ(kv_xff_bnd_pair(s, next_edge, set, 1e-7, &ra, &rb, &st), 0);
        EXPECT_EQ(kv_xff_bnd_pair(nullptr, s, set, 1e-7, &ra, &rb, &st), 0);
        EXPECT_TRUE(ra == nullptr && rb == nullptr && st == 0);
        // A stretch beyond the edge's domain has no curve: no pair, no
        // status.
        KV_TE_SEG* beyond0 = seg_on(s, te, 1.2, -2, row.side, 1);
        KV_TE_SEG* beyond1 = seg_on(s, te, 1.5, 2, row.side, 1);
        EXPECT_EQ(kv_xff_bnd_pair(beyond0, beyond1, set, 1e-7, &ra, &rb, &st), 0);
        EXPECT_TRUE(ra == nullptr && rb == nullptr && st == 0);
        kv_free_fpsegs(&sets);
        free_face(fA);
        free_face(fB);
    }
}

}  // namespace xff_coinc_test
