// Curve-surface intersection point rings: insertion with merging and the
// side codes, the placing of points at one parameter, pruning, tidying and
// the work-ring insertion.  Rings are compared by geometry and codes, never
// by addresses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "kv/construct/curve/kv_line.h"
#include "kv/eval/curve/kv_small_bld.h"
#include "kv/intersect/curve/kv_xcs_pts.h"
#include "kv/intersect/ssi/kv_srf_pole.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv_curve_util.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"

namespace xcs_pts_test {

using kvtest::del;

namespace {

enum Flag { TK = 1, UK = 2, VK = 4, SC = 8, SU = 16, SV = 32, PA = 64 };

// What a test knows of a point.
struct P {
    double t, u, v, dist;
    int from, to, flags;
};

KV_CSXD* mk(const P& p)
{
    KV_CSXD* r = static_cast<KV_CSXD*>(kv_alloc_zero(1, sizeof(KV_CSXD)));
    r->t = p.t;
    r->uv[0] = p.u;
    r->uv[1] = p.v;
    r->S[0] = r->C[0] = p.u;
    r->S[1] = r->C[1] = p.v;
    r->C[2] = p.dist;
    r->dist = p.dist;
    r->from = p.from;
    r->to = p.to;
    r->at_t_knot = (p.flags & TK) != 0;
    r->at_u_knot = (p.flags & UK) != 0;
    r->at_v_knot = (p.flags & VK) != 0;
    r->md_S_to_C = (p.flags & SC) != 0;
    r->md_C_to_su = (p.flags & SU) != 0;
    r->md_C_to_sv = (p.flags & SV) != 0;
    r->parallel = (p.flags & PA) != 0;
    return r->next = r->prev = r;
}

P seen(const KV_CSXD* r)
{
    return {r->t,
            r->uv[0],
            r->uv[1],
            r->dist,
            r->from,
            r->to,
            (r->at_t_knot ? TK : 0) | (r->at_u_knot ? UK : 0) | (r->at_v_knot ? VK : 0) |
                (r->md_S_to_C ? SC : 0) | (r->md_C_to_su ? SU : 0) | (r->md_C_to_sv ? SV : 0) |
                (r->parallel ? PA : 0)};
}

// The ring from its head, after checking every link both ways.
std::vector<P> ring_of(KV_CSXD* head)
{
    std::vector<P> out;
    for (KV_CSXD* r = head; r;) {
        EXPECT_EQ(r->next->prev, r);
        EXPECT_EQ(r->prev->next, r);
        out.push_back(seen(r));
        r = r->next == head ? nullptr : r->next;
        if (out.size() > 100) break;
    }
    return out;
}

std::string text(const std::vector<P>& ps)
{
    std::string s;
    char b[160];
    for (const P& p : ps) {
        std::snprintf(b, sizeof b, "[t %.12g uv %g %g d %g %d/%d f%d] ", p.t, p.u, p.v, p.dist, p.from, p.to,
                      p.flags);
        s += b;
    }
    return s;
}

void expect_ring(KV_CSXD* head, const std::vector<P>& want)
{
    const std::vector<P> got = ring_of(head);
    ASSERT_EQ(got.size(), want.size()) << text(got);
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(got[i].t, want[i].t, 1e-15) << i << " " << text(got);
        EXPECT_EQ(got[i].u, want[i].u) << i;
        EXPECT_EQ(got[i].dist, want[i].dist) << i << " " << text(got);
        EXPECT_EQ(got[i].from, want[i].from) << i << " " << text(got);
        EXPECT_EQ(got[i].to, want[i].to) << i << " " << text(got);
        EXPECT_EQ(got[i].flags, want[i].flags) << i << " " << text(got);
    }
}

// The line (4t, 0, 2t - 1) over [0, 1] and the plane z = 0 over [0, 4] x
// [0, 2]: |C'| = sqrt(20), so a distance tolerance is a step of 1e-6 /
// sqrt(20) in t.
struct Scene {
    KV_CURVE* crv;
    KV_SURFACE* srf;
    KV_XCS_HEADER* h;
    // u0, v0 move the plane's domain to [u0, u0 + 4] x [v0, v0 + 2].
    explicit Scene(KV_CURVE* c = nullptr, double u0 = 0, double v0 = 0)
        : srf(kvtest::plane_srf(u0, u0 + 4, v0, v0 + 2))
    {
        const double a[3] = {0, 0, -1}, b[3] = {4, 0, 1};
        crv = c ? c : kv_crv_line_t(0, 1, a, b, 3);
        h = kv_bld_xcs_header(crv, srf, 1e-3, nullptr);
        kv_update_box(crv);
        kv_update_box(srf);
    }
    ~Scene()
    {
        kv_free_xcs_header(&h);
        del(crv);
        del(srf);
    }
    // Adds each point; the merged ones are freed.  The results in order.
    std::vector<int> add(const std::vector<P>& ps)
    {
        std::vector<int> r;
        for (const P& p : ps) {
            KV_CSXD* n = mk(p);
            r.push_back(kv_xcs_add_pt(n, h));
            if (r.back() == 0) kv_free(&n, sizeof(KV_CSXD));
        }
        return r;
    }
};

const double kStep = 1e-6 / std::sqrt(20.0);

}  // namespace

TEST(XcsAddPt, TheSameFindMergesAndKeepsTheBetterPoint)
{
    struct Row {
        const char* what;
        P first, second;
        std::vector<int> results;
        std::vector<P> ring;
        int formu = 0;  // the surface closed in u (its seam at u 0 and 4)
        int formv = 0;  // in v (its seam at v 0 and 2)
        double u0 = 0, v0 = 0;  // the domain moved by these
    } rows[] = {
        // Found at the end of one span and the start of the next: the
        // smaller distance, the union of the flags, and the real code over
        // the curve end's -2.
        {"span joint",
         {0.5, 2, 0, 3e-7, 1, -2, SC},
         {0.5 + 5e-11, 2, 0, 1e-7, 1, -1, UK | TK},
         {1, 0},
         {{0.5 + 5e-11, 2, 0, 1e-7, 1, -1, SC | UK | TK}}},
        {"a farther find adds its flags and the codes the first lacks",
         {0.5, 2, 0, 1e-7, 0, 0, 0},
         {0.5 + 0.5 * kStep, 2, 0, 1e-4, 1, -1, PA | SU | SV},
         {1, 0},
         {{0.5, 2, 0, 1e-7, 1, -1, PA | SU | SV}}},
        {"distances 1e-7 and 1e-4 half a step apart",
         {0.5, 2, 0, 1e-7, 1, -1, 0},
         {0.5 + 0.5 * kStep, 2, 0, 1e-4, 1, -1, 0},
         {1, 0},
         {{0.5, 2, 0, 1e-7, 1, -1, 0}}},
        {"distances 1e-7 and 1e-4 two steps apart",
         {0.5, 2, 0, 1e-7, 1, -1, 0},
         {0.5 + 2 * kStep, 2, 0, 1e-4, 1, -1, 0},
         {1, 1},
         {{0.5, 2, 0, 1e-7, 1, -1, 0}, {0.5 + 2 * kStep, 2, 0, 1e-4, 1, -1, 0}}},
        {"distances 1e-7 and 5e-7 half a step apart",
         {0.5, 2, 0, 1e-7, 1, -1, 0},
         {0.5 + 0.5 * kStep, 2, 0, 5e-7, 1, -1, 0},
         {1, 1},
         {{0.5, 2, 0, 1e-7, 1, -1, 0}, {0.5 + 0.5 * kStep, 2, 0, 5e-7, 1, -1, 0}}},
        {"distances 1e-7 and 5e-7 at one parameter",
         {0.5, 2, 0, 5e-7, 1, -1, 0},
         {0.5 + 5e-11, 2, 0, 1e-7, 1, -1, 0},
         {1, 0},
         {{0.5 + 5e-11, 2, 0, 1e-7, 1, -1, 0}}},
        {"one parameter, u apart",
         {0.5, 2, 0, 1e-7, 1, -1, 0},
         {0.5, 2.05, 0, 1e-7, 1, -1, 0},
         {1, 1},
         {{0.5, 2, 0, 1e-7, 1, -1, 0}, {0.5, 2.05, 0, 1e-7, 1, -1, 0}}},
        {"one parameter, v just within",
         {0.5, 2, 0, 1e-7, 1, -1, 0},
         {0.5, 2, 0.019, 1e-7, 1, -1, 0},
         {1, 0},
         {{0.5, 2, 0, 1e-7, 1, -1, 0}}},
        // At one parameter the side codes were settled first.
        {"one parameter: the first find's real code stays",
         {0.5, 2, 0, 1e-7, 0, 0, 0},
         {0.5, 2, 0, 2e-7, -1, 1, 0},
         {1, 0},
         {{0.5, 2, 0, 1e-7, 0, 0, 0}}},
        // A seam point found at both ends of a closed direction is one point.
        {"closed in u: the seam found at u 0 and u 4",
         {0.5, 4, 1, 2e-7, 1, -1, UK},
         {0.5 + 5e-11, 0, 1, 1e-7, 1, -1, 0},
         {1, 0},
         {{0.5 + 5e-11, 0, 1, 1e-7, 1, -1, UK}},
         1},
        {"closed in u: just within the window across the seam",
         {0.5, 3.97, 1, 1e-7, 1, -1, 0},
         {0.5, 0.005, 1, 2e-7, 1, -1, 0},
         {1, 0},
         {{0.5, 3.97, 1, 1e-7, 1, -1, 0}},
         1},
        {"closed in u: beyond the window across the seam",
         {0.5, 3.95, 1, 1e-7, 1, -1, 0},
         {0.5, 0.005, 1, 2e-7, 1, -1, 0},
         {1, 1},
         {{0.5, 3.95, 1, 1e-7, 1, -1, 0}, {0.5, 0.005, 1, 2e-7, 1, -1, 0}},
         1},
        {"closed in v: the seam found at v 0 and v 2",
         {0.5, 1, 2, 2e-7, 1, -1, 0},
         {0.5 + 5e-11, 1, 0, 1e-7, 1, -1, 0},
         {1, 0},
         {{0.5 + 5e-11, 1, 0, 1e-7, 1, -1, 0}},
         0,
         1},
        // The period is the range, wherever the domain starts.
        {"closed in u on [1, 5]: the seam found at u 1 and u 5",
         {0.5, 5, 1, 2e-7, 1, -1, 0},
         {0.5 + 5e-11, 1, 1, 1e-7, 1, -1, 0},
         {1, 0},
         {{0.5 + 5e-11, 1, 1, 1e-7, 1, -1, 0}},
         1,
         0,
         1,
         0},
        {"closed in v on [1, 3]: the seam found at v 1 and v 3",
         {0.5, 1, 3, 2e-7, 1, -1, 0},
         {0.5 + 5e-11, 1, 1, 1e-7, 1, -1, 0},
         {1, 0},
         {{0.5 + 5e-11, 1, 1, 1e-7, 1, -1, 0}},
         0,
         1,
         0,
         1},
        {"closed in u only: v 0 and v 2 stay two",
         {0.5, 1, 2, 2e-7, 1, -1, 0},
         {0.5 + 5e-11, 1, 0, 1e-7, 1, -1, 0},
         {1, 1},
         {{0.5, 1, 2, 2e-7, 1, -1, 0}, {0.5 + 5e-11, 1, 0, 1e-7, 1, -1, 0}},
         1},
        {"open in u: the two sides stay two",
         {0.5, 4, 1, 2e-7, 1, -1, 0},
         {0.5 + 5e-11, 0, 1, 1e-7, 1, -1, 0},
         {1, 1},
         {{0.5, 4, 1, 2e-7, 1, -1, 0}, {0.5 + 5e-11, 0, 1, 1e-7, 1, -1, 0}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Scene s(nullptr, r.u0, r.v0);
        s.srf->formu = r.formu;
        s.srf->formv = r.formv;
        EXPECT_EQ(s.add({r.first, r.second}), r.results);
        expect_ring(s.h->csxd0, r.ring);
    }
}

TEST(XcsAddPt, SideCodesOfOnePointCombine)
{
    // q found first, then pt at the same place: the code both records end
    // with.  Weak codes (magnitude above 2) yield; 2 (outside the domain)
    // wins; a curve end (-2) yields to a real side.
    struct Row {
        int q, pt, both;
    } rows[] = {
        {1, -1, 1},  {-1, 1, -1}, {0, 1, 0},   {1, 0, 1},  {-2, 1, 1},  {1, -2, 1},  {-2, -1, -1},
        {2, -1, 2},  {-1, 2, 2},  {2, 4, 2},   {3, 4, 3},  {4, 3, 3},   {-3, -4, -3}, {4, -4, 4},
        {3, -1, -1}, {-1, 3, -1}, {-2, 3, 3},  {3, -2, -2}, {0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.q) + " then " + std::to_string(r.pt));
        Scene s;
        // Far apart in u: no merge, only the codes.
        EXPECT_EQ(s.add({{0.5, 2, 0, 1e-7, r.q, r.q, 0}, {0.5, 2.03, 0, 1e-7, r.pt, r.pt, 0}}),
                  (std::vector<int>{1, 0}));
        Scene apart;
        apart.add({{0.5, 2, 0, 1e-7, r.q, r.q, 0}, {0.5, 2.05, 0, 1e-7, r.pt, r.pt, 0}});
        const std::vector<P> got = ring_of(apart.h->csxd0);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].from, r.q) << "points apart keep their codes";
        EXPECT_EQ(ring_of(s.h->csxd0)[0].from, r.both);
        EXPECT_EQ(ring_of(s.h->csxd0)[0].to, r.both);
    }
}

TEST(XcsAddPt, EndsOfAClosedCurveShareCodesButStayTwo)
{
    // A closed square path of length 12 and the same path left open.
    for (int closed : {1, 0}) {
        SCOPED_TRACE(closed ? "closed" : "open");
        const std::vector<double> pts = closed ? std::vector<double>{0, 0, 0, 4, 0, 0, 4, 2, 0, 0, 2, 0, 0, 0, 0}
                                               : std::vector<double>{0, 0, 0, 4, 0, 0, 4, 2, 0, 0, 2, 0, 0, 1, 0};
        KV_CP_LIST* list = kvtest::make_cp_list(3, pts);
        KV_CURVE* path = kv_crv_polyline(list);
        del(list);
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(path->form > 0, closed == 1);
        double dom[2];
        ASSERT_EQ(kv_domain(path, dom), 0);
        Scene s(path);
        EXPECT_EQ(s.add({{dom[0], 0.5, 0.5, 1e-7, -2, 1, 0}, {dom[1], 0.5, 0.5, 1e-7, -1, -2, 0}}),
                  (std::vector<int>{1, 1}));
        if (closed)
            expect_ring(s.h->csxd0, {{dom[0], 0.5, 0.5, 1e-7, -1, 1, 0}, {dom[1], 0.5, 0.5, 1e-7, -1, 1, 0}});
        else
            expect_ring(s.h->csxd0, {{dom[0], 0.5, 0.5, 1e-7, -2, 1, 0}, {dom[1], 0.5, 0.5, 1e-7, -1, -2, 0}});
        // Not at the same surface place: left alone.
        list = kvtest::make_cp_list(3, pts);
        Scene far(kv_crv_polyline(list));
        del(list);
        far.add({{dom[0], 0.5, 0.5, 1e-7, -2, 1, 0}, {dom[1], 1.5, 0.5, 1e-7, -1, -2, 0}});
        expect_ring(far.h->csxd0, {{dom[0], 0.5, 0.5, 1e-7, -2, 1, 0}, {dom[1], 1.5, 0.5, 1e-7, -1, -2, 0}});
    }
}

TEST(XcsAddPt, AStalledCurveMergesOnlyByParameter)
{
    // C(t) = (4t^2, 0, t^2): C'(0) = 0, so no distance step exists there.
    KV_SPLINE* bs = kvtest::make_spline(3, 2, {0, 0, 1, 1}, {0, 0, 0, 0, 0, 0, 4, 0, 1});
    struct Row {
        double dt;
        std::vector<int> results;
    } rows[] = {{2e-10, {1, 1}}, {1e-6, {1, 1}}, {5e-11, {1, 0}}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.dt);
        Scene s(kvtest::curve_of(static_cast<KV_SPLINE*>(kv_copy(bs))));
        // The new point lies where the curve stalls.
        EXPECT_EQ(s.add({{r.dt, 2, 0, 1e-4, 1, -1, 0}, {0, 2, 0, 1e-7, 1, -1, 0}}), r.results);
    }
    del(bs);
}

TEST(XcsAddPt, PointsAtOneParameterTakeTheirPlaces)
{
    // u apart so that nothing merges; the codes decide the order.
    struct Row {
        const char* what;
        std::vector<P> in;
        std::vector<P> ring;
    } rows[] = {
        {"coming from outside lands after",
         {{0.5, 1, 0, 0, 1, -1, 0}, {0.5, 3, 0, 0, 2, 1, 0}},
         {{0.5, 1, 0, 0, 1, -1, 0}, {0.5, 3, 0, 0, 2, 1, 0}}},
        {"coming from outside, before a later point",
         {{0.3, 0, 0, 0, 1, 1, 0}, {0.5, 1, 0, 0, 1, 2, 0}, {0.7, 2, 0, 0, 1, 1, 0}, {0.5, 3, 0, 0, 2, 0, 0}},
         {{0.3, 0, 0, 0, 1, 1, 0},
          {0.5, 1, 0, 0, 1, 2, 0},
          {0.5, 3, 0, 0, 2, 0, 0},
          {0.7, 2, 0, 0, 1, 1, 0}}},
        {"leaving goes before the one coming back",
         {{0.5, 1, 0, 0, 2, 0, 0}, {0.5, 3, 0, 0, 1, 2, 0}},
         {{0.5, 3, 0, 0, 1, 2, 0}, {0.5, 1, 0, 0, 2, 0, 0}}},
        {"coming back goes after the one leaving",
         {{0.5, 1, 0, 0, 1, 2, 0}, {0.5, 3, 0, 0, 2, -1, 0}},
         {{0.5, 1, 0, 0, 1, 2, 0}, {0.5, 3, 0, 0, 2, -1, 0}}},
        {"coming from outside passes the points leaving there",
         {{0.5, 1, 0, 0, 2, 2, 0}, {0.5, 2, 0, 0, 1, 1, 0}, {0.5, 3, 0, 0, 2, -1, 0}},
         {{0.5, 1, 0, 0, 2, 2, 0}, {0.5, 2, 0, 0, 1, 1, 0}, {0.5, 3, 0, 0, 2, -1, 0}}},
        {"plain second at a lone point follows it",
         {{0.5, 1, 0, 0, 1, 1, 0}, {0.5, 3, 0, 0, 1, 1, 0}},
         {{0.5, 1, 0, 0, 1, 1, 0}, {0.5, 3, 0, 0, 1, 1, 0}}},
        {"plain point at the head of a longer ring leads",
         {{0.5, 1, 0, 0, 1, 1, 0}, {0.8, 2, 0, 0, 1, 1, 0}, {0.5, 3, 0, 0, 1, 1, 0}},
         {{0.5, 3, 0, 0, 1, 1, 0}, {0.5, 1, 0, 0, 1, 1, 0}, {0.8, 2, 0, 0, 1, 1, 0}}},
        {"before, between and after",
         {{0.5, 1, 0, 0, 1, 1, 0}, {0.2, 2, 0, 0, 1, 1, 0}, {0.9, 3, 0, 0, 1, 1, 0}, {0.6, 0, 0, 0, 1, 1, 0}},
         {{0.2, 2, 0, 0, 1, 1, 0}, {0.5, 1, 0, 0, 1, 1, 0}, {0.6, 0, 0, 0, 1, 1, 0}, {0.9, 3, 0, 0, 1, 1, 0}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Scene s;
        for (int res : s.add(r.in)) EXPECT_EQ(res, 1);
        expect_ring(s.h->csxd0, r.ring);
    }
}

TEST(XcsAddPt, PolesCompareByThePoint)
{
    // A sphere: its v ends collapse to the poles, where every u names the
    // same point.
    const double c[3] = {0, 0, 0};
    KV_SURFACE* sphere = kvtest::make_srf(kvtest::sphere_data(1, c));
    sphere->polev = 3;
    double box[4];
    ASSERT_EQ(kv_srf_uv_box(sphere, box), 0);
    struct Row {
        double u, v;
        int flags[4];
        double fixed_u, fixed_v;
    } rows[] = {
        {1.3, box[1], {1, 0, 0, 0}, 0.5 * (box[0] + box[2]), box[1]},
        {3.1, box[3], {0, 0, 1, 0}, 0.5 * (box[0] + box[2]), box[3]},
        {1.3, box[1] + 2e-10, {0, 0, 0, 0}, 1.3, box[1] + 2e-10},
        {1.3, 0.7, {0, 0, 0, 0}, 1.3, 0.7},
    };
    for (const Row& r : rows) {
        int flags[4];
        const double uv[2] = {r.u, r.v};
        EXPECT_EQ(kv_srf_uv_on_poles(sphere, uv, flags), r.flags[0] || r.flags[2]);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(flags[i], r.flags[i]) << r.u << " " << r.v << " side " << i;
        double fix[2] = {r.u, r.v};
        EXPECT_EQ(kv_srf_uv_pole_fix(sphere, fix), 1);
        EXPECT_EQ(fix[0], r.fixed_u);
        EXPECT_EQ(fix[1], r.fixed_v);
    }
    // A u side collapsed, and a closed direction carrying the flag across.
    KV_SURFACE* plane = kvtest::plane_srf(0, 4, 0, 2);
    plane->poleu = 1;
    int flags[4];
    const double at_u0[2] = {0, 1.5};
    EXPECT_EQ(kv_srf_uv_on_poles(plane, at_u0, flags), 1);
    EXPECT_EQ(flags[3], 1);
    EXPECT_EQ(flags[1], 0);
    plane->formu = 1;
    kv_srf_uv_on_poles(plane, at_u0, flags);
    EXPECT_EQ(flags[1], 1);
    double fix[2] = {0, 1.5};
    kv_srf_uv_pole_fix(plane, fix);
    EXPECT_EQ(fix[0], 0);
    EXPECT_EQ(fix[1], 1);
    EXPECT_EQ(kv_srf_uv_on_poles(nullptr, at_u0, flags), 0);
    plane->formu = 0;
    plane->poleu = 0;
    del(plane);

    // Two finds of the north pole at different u merge into one.
    KV_CURVE* axis = nullptr;
    {
        const double a[3] = {0, 0, -2}, b[3] = {0, 0, 2};
        axis = kv_crv_line_t(0, 1, a, b, 3);
    }
    KV_XCS_HEADER* h = kv_bld_xcs_header(axis, sphere, 1e-3, nullptr);
    KV_CSXD* p1 = mk({0.75, 0.3, box[3], 0, 1, -1, 0});
    KV_CSXD* p2 = mk({0.75, 2.9, box[3], 1e-8, 1, -1, 0});
    EXPECT_EQ(kv_xcs_add_pt(p1, h), 1);
    EXPECT_EQ(kv_xcs_add_pt(p2, h), 0);
    kv_free(&p2, sizeof(KV_CSXD));
    EXPECT_EQ(h->csxd0->next, h->csxd0);
    kv_free_xcs_header(&h);
    sphere->polev = 0;
    del(axis);
    del(sphere);
}

TEST(XcsRing, MergingATemporaryRingEmptiesIt)
{
    Scene s;
    s.add({{0.2, 0.8, 0, 1e-7, 1, -1, 0}});
    KV_CSXD* tmp = nullptr;
    for (const P& p : std::vector<P>{{0.6, 2.4, 0, 1e-7, -1, 1, 0},
                                     {0.2, 0.8, 0, 5e-8, 1, -1, SC},
                                     {0.4, 1.6, 0, 1e-7, 1, -1, 0}}) {
        KV_CSXD* n = mk(p);
        if (!tmp) {
            tmp = n;
        } else {
            n->prev = tmp->prev, n->next = tmp;
            tmp->prev->next = n, tmp->prev = n;
        }
    }
    kv_xcs_merge_pts(s.h, &tmp);
    EXPECT_EQ(tmp, nullptr);
    expect_ring(s.h->csxd0, {{0.2, 0.8, 0, 5e-8, 1, -1, SC}, {0.4, 1.6, 0, 1e-7, 1, -1, 0}, {0.6, 2.4, 0, 1e-7, -1, 1, 0}});
    kv_xcs_merge_pts(s.h, &tmp);  // an empty ring does nothing
    EXPECT_EQ(kv_num_components(s.h), 3);
}

TEST(XcsRing, FreeingPoints)
{
    KV_CSXD* ring = mk({0.1, 0, 0, 0, 0, 0, 0});
    for (double t : {0.2, 0.3}) {
        KV_CSXD* n = mk({t, 0, 0, 0, 0, 0, 0});
        n->prev = ring->prev, n->next = ring;
        ring->prev->next = n, ring->prev = n;
    }
    KV_CSXD* mid = ring->next;
    kv_free_xcs_pt(&mid);
    EXPECT_EQ(mid, nullptr);
    EXPECT_EQ(ring_of(ring).size(), 2u);
    EXPECT_EQ(ring->next->t, 0.3);
    kv_free_xcs_pts(&ring);
    EXPECT_EQ(ring, nullptr);
    kv_free_xcs_pts(&ring);
    kv_free_xcs_pts(nullptr);
    kv_free_xcs_pt(nullptr);
}

TEST(XcsRing, FlagsAndBetween)
{
    KV_CSXD* a = mk({0, 0, 0, 0, 0, 0, SC | UK | PA});
    KV_CSXD* b = mk({0, 0, 0, 0, 0, 0, SC | PA});
    EXPECT_EQ(kv_csxd_has_flags(a, b), 1);
    EXPECT_EQ(kv_csxd_has_flags(b, a), 0);
    EXPECT_EQ(kv_csxd_has_flags(a, a), 1);
    for (int f : {TK, UK, VK, SC, SU, SV, PA}) {
        KV_CSXD* c = mk({0, 0, 0, 0, 0, 0, f});
        KV_CSXD* none = mk({0, 0, 0, 0, 0, 0, 0});
        EXPECT_EQ(kv_csxd_has_flags(none, c), 0) << f;
        EXPECT_EQ(kv_csxd_has_flags(c, none), 1) << f;
        kv_free(&c, sizeof(KV_CSXD));
        kv_free(&none, sizeof(KV_CSXD));
    }
    kv_free(&a, sizeof(KV_CSXD));
    kv_free(&b, sizeof(KV_CSXD));
    struct Row {
        double x, a, b;
        int in;
    } rows[] = {{2, 1, 3, 1}, {2, 3, 1, 1}, {1, 1, 3, 1}, {3, 1, 3, 1}, {0.5, 1, 3, 0}, {4, 3, 1, 0},
                {0, -1, 1, 0}, {0, 0, 2, 1}, {-1, -2, 0, 1}, {-1, -2, -0.5, 1}, {0, 0, 0, 1}};
    for (const Row& r : rows) EXPECT_EQ(kv_between(r.x, r.a, r.b), r.in) << r.x << " " << r.a << " " << r.b;
}

namespace {

// A ring of the given points in this order, for the prune.
KV_CSXD* ring_made(const std::vector<P>& ps)
{
    KV_CSXD* head = nullptr;
    for (const P& p : ps) {
        KV_CSXD* n = mk(p);
        if (!head) {
            head = n;
        } else {
            n->prev = head->prev, n->next = head;
            head->prev->next = n, head->prev = n;
        }
    }
    return head;
}

// A point on the line (4t, 0, 2t - 1) at t, over its foot (4t, 0) on the
// plane; dist may be set apart from the true gap.
P on_line(double t, double dist, int from, int to, int flags = 0)
{
    return {t, 4 * t, 0, dist, from, to, flags};
}

}  // namespace

TEST(XcsPrune, RedundantNeighboursGo)
{
    struct Row {
        const char* what;
        double eps;
        std::vector<P> in, out;
    } rows[] = {
        {"middle between its neighbours",
         1e-3,
         {{0.1, 0.4, 0, 1e-7, 1, 0, SC}, {0.2, 0.8, 0, 2e-7, 0, 0, SC}, {0.3, 1.2, 0, 3e-7, 0, -1, SC | UK}},
         {{0.1, 0.4, 0, 1e-7, 1, 0, SC}, {0.3, 1.2, 0, 3e-7, 0, -1, SC | UK}}},
        {"middle with a flag a neighbour lacks",
         1e-3,
         {{0.1, 0.4, 0, 1e-7, 1, 0, 0}, {0.2, 0.8, 0, 2e-7, 0, 0, SC}, {0.3, 1.2, 0, 3e-7, 0, -1, SC}},
         {{0.1, 0.4, 0, 1e-7, 1, 0, 0}, {0.2, 0.8, 0, 2e-7, 0, 0, SC}, {0.3, 1.2, 0, 3e-7, 0, -1, SC}}},
        {"middle nearer than both",
         1e-3,
         {{0.1, 0.4, 0, 1e-7, 1, 0, 0}, {0.2, 0.8, 0, 5e-8, 0, 0, 0}, {0.3, 1.2, 0, 3e-7, 0, -1, 0}},
         {{0.1, 0.4, 0, 1e-7, 1, 0, 0}, {0.2, 0.8, 0, 5e-8, 0, 0, 0}, {0.3, 1.2, 0, 3e-7, 0, -1, 0}}},
        {"neighbours not within",
         1e-3,
         {{0.1, 0.4, 0, 1e-7, 1, -1, 0}, {0.2, 0.8, 0, 2e-7, 0, 0, 0}, {0.3, 1.2, 0, 3e-7, 0, -1, 0}},
         {{0.1, 0.4, 0, 1e-7, 1, -1, 0}, {0.2, 0.8, 0, 2e-7, 0, 0, 0}, {0.3, 1.2, 0, 3e-7, 0, -1, 0}}},
        {"a run of middles",
         1e-3,
         {{0.1, 0.4, 0, 1e-7, 1, 0, 0},
          {0.2, 0.8, 0, 2e-7, 0, 0, 0},
          {0.3, 1.2, 0, 3e-7, 0, 0, 0},
          {0.4, 1.6, 0, 4e-7, 0, -1, 0}},
         {{0.1, 0.4, 0, 1e-7, 1, 0, 0}, {0.4, 1.6, 0, 4e-7, 0, -1, 0}}},
        // Second pass, on the line crossing the plane at t = 1/2.
        {"the nearer of a close pair stands for both (first goes, head moves)",
         0.06,
         {on_line(0.49, 0.02, -1, 0), on_line(0.5, 0, 0, 1)},
         {on_line(0.5, 0, -1, 1)}},
        {"the nearer of a close pair stands for both (second goes)",
         0.06,
         {on_line(0.5, 0, -1, 0), on_line(0.51, 0.02, 0, 1)},
         {on_line(0.5, 0, -1, 1)}},
        {"the curve leaves eps between them",
         0.06,
         {on_line(0.42, 0.16, -1, 0), on_line(0.5, 0, 0, 1)},
         {on_line(0.42, 0.16, -1, 0), on_line(0.5, 0, 0, 1)}},
        {"both nearer than the middle gap",
         0.06,
         {on_line(0.45, 0.001, -1, 0), on_line(0.5, 0.002, 0, 1)},
         {on_line(0.45, 0.001, -1, 0), on_line(0.5, 0.002, 0, 1)}},
        {"the nearer lacks a flag",
         0.06,
         {on_line(0.49, 0.02, -1, 0, SC), on_line(0.5, 0, 0, 1)},
         {on_line(0.49, 0.02, -1, 0, SC), on_line(0.5, 0, 0, 1)}},
        {"apart in space by less than the boxes allow",
         0.06,
         {{0.49, 1.7, 0, 0.02, -1, 0, 0}, on_line(0.5, 0, 0, 1)},
         {on_line(0.5, 0, -1, 1)}},
        {"one point", 0.06, {on_line(0.5, 0, -1, 1)}, {on_line(0.5, 0, -1, 1)}},
    };
    Scene s;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        KV_CSXD* ring = ring_made(r.in);
        kv_xcs_prune_pts(s.crv, s.srf, &ring, r.eps);
        expect_ring(ring, r.out);
        kv_free_xcs_pts(&ring);
    }
    KV_CSXD* none = nullptr;
    kv_xcs_prune_pts(s.crv, s.srf, &none, 1e-3);
    EXPECT_EQ(none, nullptr);

    // A slanted plane z = x and the span (t, 0, 0): between the two points
    // the span runs 0.25 / sqrt(2) from the plane along its normal, more
    // than eps, so both stay.
    kvtest::SrfData d;
    d.ku = {0, 4};
    d.kv = {0, 2};
    d.pts = {0, 0, 0, 4, 0, 4, 0, 2, 0, 4, 2, 4};
    KV_SURFACE* slanted = kvtest::make_srf(d);
    const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
    KV_CURVE* span = kv_crv_line_t(0, 1, a, b, 3);
    const std::vector<P> pair = {{0.49, 0.24, 0, 0.02, -1, 0, 0}, {0.51, 0.26, 0, 0, 0, 1, 0}};
    KV_CSXD* ring = ring_made(pair);
    kv_xcs_prune_pts(span, slanted, &ring, 0.06);
    expect_ring(ring, pair);
    kv_free_xcs_pts(&ring);
    del(span);
    del(slanted);
}

TEST(XcsTidy, CoincidentPointsOverlapsAndSeams)
{
    struct Row {
        const char* what;
        bool closed_u;
        std::vector<P> in, out;
    } rows[] = {
        {"the curve end wins (later point)",
         false,
         {{0.5, 2, 0, 2e-7, 1, 0, 0}, {0.5 + 1e-9, 2, 0, 5e-7, 0, -2, 0}},
         {{0.5 + 1e-9, 2, 0, 5e-7, 1, -2, 0}}},
        {"the curve end wins (earlier point)",
         false,
         {{0.5, 2, 0, 5e-7, -2, 1, 0}, {0.5 + 1e-9, 2, 0, 2e-7, 0, -1, 0}},
         {{0.5, 2, 0, 5e-7, -2, -1, 0}}},
        {"outside the domain wins",
         false,
         {{0.5, 2, 0, 1e-8, 1, -1, 0}, {0.5, 2, 0, 1e-8, 2, -1, 0}},
         {{0.5, 2, 0, 1e-8, 1, -1, 0}}},
        {"outside the domain wins (earlier point)",
         false,
         {{0.5, 2, 0, 5e-7, 2, 1, 0}, {0.5, 2, 0, 2e-7, 1, -1, 0}},
         {{0.5, 2, 0, 5e-7, 2, -1, 0}}},
        {"an exact point keeps its place against a far end",
         false,
         {{0.5, 2, 0, 1e-12, 1, 0, 0}, {0.5 + 1e-9, 2, 0, 5e-9, 0, -2, 0}},
         {{0.5, 2, 0, 1e-12, 1, 0, 0}}},
        {"the nearer one, else the first",
         false,
         {{0.5, 2, 0, 5e-7, 1, 1, 0}, {0.5, 2, 0, 2e-7, -1, -1, 0}, {0.5, 2, 0, 2e-7, 0, 0, 0}},
         {{0.5, 2, 0, 2e-7, 1, 0, 0}}},
        {"apart in the surface: both stay",
         false,
         {{0.5, 2, 0, 2e-7, 1, 0, 0}, {0.5, 2.05, 0, 2e-7, 0, -1, 0}},
         {{0.5, 2, 0, 2e-7, 1, 0, 0}, {0.5, 2.05, 0, 2e-7, 0, -1, 0}}},
        {"overlap run keeps its ends",
         false,
         {{0.2, 0.8, 0, 0, 1, 0, 0}, {0.4, 1.6, 0, 0, 0, 0, 0}, {0.6, 2.4, 0, 0, 0, 0, 0}, {0.8, 3.2, 0, 0, 0, -1, 0}},
         {{0.2, 0.8, 0, 0, 1, 0, 0}, {0.8, 3.2, 0, 0, 0, -1, 0}}},
        {"a seam touch takes the real codes",
         true,
         {{0.5, 0, 1, 0, 2, 1, PA}, {0.5 + 1e-9, 4, 1.5, 0, -1, 2, 0}},
         {{0.5, 0, 1, 0, -1, 1, PA}, {0.5 + 1e-9, 4, 1.5, 0, -1, 1, 0}}},
        {"no seam, no repair",
         false,
         {{0.5, 0, 1, 0, 2, 1, PA}, {0.5 + 1e-9, 4, 1.5, 0, -1, 2, 0}},
         {{0.5, 0, 1, 0, 2, 1, PA}, {0.5 + 1e-9, 4, 1.5, 0, -1, 2, 0}}},
        {"a seam group without a touch",
         true,
         {{0.5, 0, 1, 0, 2, 1, 0}, {0.5 + 1e-9, 4, 1.5, 0, -1, 2, 0}},
         {{0.5, 0, 1, 0, 2, 1, 0}, {0.5 + 1e-9, 4, 1.5, 0, -1, 2, 0}}},
        {"one point", true, {{0.5, 2, 0, 0, 2, 2, PA}}, {{0.5, 2, 0, 0, 2, 2, PA}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Scene s;
        s.srf->formu = r.closed_u ? 1 : 0;
        s.h->csxd0 = ring_made(r.in);
        kv_xcs_tidy_pts(s.h);
        expect_ring(s.h->csxd0, r.out);
        s.srf->formu = 0;
    }
}

TEST(XcsWork, WorkRingInsertion)
{
    KV_CSXD* work = nullptr;
    auto add = [&](const P& p) {
        KV_CSXD* n = mk(p);
        const int r = kv_xcs_work_add_pt(n, &work);
        if (r == 0) kv_free(&n, sizeof(KV_CSXD));
        return r;
    };
    EXPECT_EQ(add({0.5, 1, 1, 0, 1, -1, SC}), 1);
    EXPECT_EQ(add({0.7, 1, 1, 0, 1, -1, 0}), 1);
    EXPECT_EQ(add({0.2, 1, 1, 0, 1, -1, 0}), 1);
    EXPECT_EQ(add({0.6, 1, 1, 0, 1, -1, 0}), 1);
    // Within 1e-10 in t, u and v: absorbed; 99 leaves a code as it was.
    EXPECT_EQ(add({0.5 + 5e-11, 1 - 5e-11, 1, 0.3, 99, 0, TK | PA}), 0);
    EXPECT_EQ(add({0.2, 1, 1 + 5e-11, 0.3, -2, 99, UK}), 0);
    // Apart by more in one parameter: a new point.
    EXPECT_EQ(add({0.7, 1, 1 + 1.5e-10, 0, 1, -1, 0}), 1);
    // Within reach of both: the first in ring order (the later point,
    // placed before the other) takes it.
    EXPECT_EQ(add({0.7, 1, 1 + 0.75e-10, 0, 99, 99, SC}), 0);
    expect_ring(work, {{0.2, 1, 1, 0, -2, -1, UK},
                       {0.5, 1, 1, 0, 1, 0, SC | TK | PA},
                       {0.6, 1, 1, 0, 1, -1, 0},
                       {0.7, 1, 1 + 1.5e-10, 0, 1, -1, SC},
                       {0.7, 1, 1, 0, 1, -1, 0}});
    kv_free_xcs_pts(&work);
}

TEST(XcsRing, ShuffledInsertionEndsInTheSameRing)
{
    // Finds of one intersection arriving in any order: duplicates, an
    // overlap run, and a place where the curve leaves and re-enters the
    // domain at one parameter.
    const std::vector<P> finds = {
        {0.1, 0.4, 0.1, 1e-7, -2, 1, SC},
        {0.1 + 3e-11, 0.4, 0.1, 4e-7, 1, 1, UK},
        {0.3, 1.2, 0.1, 3e-7, 1, -1, 0},
        {0.5, 2.0, 0.1, 0, -1, 0, 0},
        {0.6, 2.4, 0.1, 0, 0, 0, 0},
        {0.7, 2.8, 0.1, 0, 0, 1, 0},
        {0.8, 3.0, 0.1, 0, 1, 2, 0},
        {0.8, 1.0, 0.1, 0, 2, -1, 0},
        {0.9, 3.6, 0.1, 2e-7, 1, -2, 0},
        {0.9, 3.6, 0.1, 5e-8, 1, -2, VK},
    };
    const std::vector<P> want = {
        {0.1, 0.4, 0.1, 1e-7, 1, 1, SC | UK}, {0.3, 1.2, 0.1, 3e-7, 1, -1, 0}, {0.5, 2.0, 0.1, 0, -1, 0, 0},
        {0.7, 2.8, 0.1, 0, 0, 1, 0},          {0.8, 3.0, 0.1, 0, 1, 2, 0},     {0.8, 1.0, 0.1, 0, 2, -1, 0},
        {0.9, 3.6, 0.1, 5e-8, 1, -2, VK},
    };
    std::vector<std::vector<int>> orders;
    std::vector<int> order(finds.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    orders.push_back(order);
    orders.push_back(std::vector<int>(order.rbegin(), order.rend()));
    for (unsigned seed : {1u, 2u, 3u, 5u, 8u, 13u, 21u, 34u}) {
        std::mt19937 g(seed);
        std::shuffle(order.begin(), order.end(), g);
        orders.push_back(order);
    }
    for (const auto& o : orders) {
        std::string name;
        for (int i : o) name += std::to_string(i) + " ";
        SCOPED_TRACE(name);
        Scene s;
        std::vector<P> in;
        for (int i : o) in.push_back(finds[i]);
        KV_CSXD* tmp = ring_made(in);
        kv_xcs_merge_pts(s.h, &tmp);
        EXPECT_EQ(tmp, nullptr);
        kv_xcs_prune_pts(s.crv, s.srf, &s.h->csxd0, 1e-3);
        kv_xcs_tidy_pts(s.h);
        expect_ring(s.h->csxd0, want);
    }
}

namespace {

// A record of p whose surface point is S and curve point C whatever its
// parameters: beside a collapsed side the parameter along it leaves the
// point where it is.
KV_CSXD* at_pole(const P& p, const std::vector<double>& S, const std::vector<double>& C)
{
    KV_CSXD* r = mk(p);
    for (int i = 0; i < 3; ++i) {
        r->S[i] = S[i];
        r->C[i] = C[i];
    }
    return r;
}

// Two finds of one place and whether it is taken for one: the surface's
// collapsed sides (poleu, polev: 1 the start, 2 the end) and closed u
// are set on the fixture; the second find's surface point lies `apart`
// off the first's along y.
struct PoleRow {
    const char* what;
    int poleu, polev, formu;
    P first, second;
    double apart;
    std::vector<P> ring;
};

}  // namespace

// On the plane [0, 4] x [0, 2] with a side taken as collapsed: finds at
// one parameter near that side, far apart along it, with one surface
// point, are one point; apart in space, off the collapsed side, or one of
// them beyond the window across it (0.04 in u), they stay two.  The
// second find's codes and flags show whether the first took it in.
TEST(XcsPoles, InsertionTakesFindsBesideAPoleForOne)
{
    const double t2 = 0.5 + 5e-11, lo = 4 - 1e-7, lo2 = 4 - 2e-7;
    const P first = {0.5, lo, 0.1, 2e-7, -2, -1, 0}, second = {t2, lo2, 1.9, 1e-7, 1, -1, UK};
    const P one = {t2, lo2, 1.9, 1e-7, 1, -1, UK};
    const PoleRow rows[] = {
        {"the u end collapsed", 2, 0, 0, first, second, 0, {one}},
        {"the u end collapsed, the surface points 2e-3 apart",
         2,
         0,
         0,
         first,
         second,
         2e-3,
         {first, second}},
        {"the u start collapsed, the finds at the end", 1, 0, 0, first, second, 0, {first, second}},
        {"no side collapsed", 0, 0, 0, first, second, 0, {first, second}},
        {"the v end collapsed, the finds at the u end", 0, 2, 0, first, second, 0, {first, second}},
        {"closed in u, the start collapsed: the end is that side",
         1,
         0,
         1,
         first,
         second,
         0,
         {one}},
        {"the u end collapsed, one find 0.03 across it",
         2,
         0,
         0,
         first,
         {t2, 3.97, 1.9, 1e-7, 1, -1, UK},
         0,
         {{t2, 3.97, 1.9, 1e-7, 1, -1, UK}}},
        {"the u end collapsed, one find 0.05 across it",
         2,
         0,
         0,
         first,
         {t2, 3.95, 1.9, 1e-7, 1, -1, UK},
         0,
         {first, {t2, 3.95, 1.9, 1e-7, 1, -1, UK}}},
        {"the v end collapsed, u far apart",
         0,
         2,
         0,
         {0.5, 0.3, 2 - 1e-7, 2e-7, -2, -1, 0},
         {t2, 3.7, 2 - 2e-7, 1e-7, 1, -1, UK},
         0,
         {{t2, 3.7, 2 - 2e-7, 1e-7, 1, -1, UK}}},
        {"the v start collapsed, the finds at the v end",
         0,
         1,
         0,
         {0.5, 0.3, 2 - 1e-7, 2e-7, -2, -1, 0},
         {t2, 3.7, 2 - 2e-7, 1e-7, 1, -1, UK},
         0,
         {{0.5, 0.3, 2 - 1e-7, 2e-7, -2, -1, 0}, {t2, 3.7, 2 - 2e-7, 1e-7, 1, -1, UK}}},
    };
    for (const PoleRow& r : rows) {
        SCOPED_TRACE(r.what);
        Scene s;
        s.srf->poleu = r.poleu;
        s.srf->polev = r.polev;
        s.srf->formu = r.formu;
        KV_CSXD* a = at_pole(r.first, {4, 1, 0}, {4, 1, r.first.dist});
        KV_CSXD* b = at_pole(r.second, {4, 1 + r.apart, 0}, {4, 1 + r.apart, r.second.dist});
        EXPECT_EQ(kv_xcs_add_pt(a, s.h), 1);
        const int added = kv_xcs_add_pt(b, s.h);
        EXPECT_EQ(added, r.ring.size() == 2 ? 1 : 0);
        if (!added) kv_free(&b, sizeof(KV_CSXD));
        expect_ring(s.h->csxd0, r.ring);
        s.srf->poleu = s.srf->polev = s.srf->formu = 0;
    }
    // The v window is a fraction of the v range wherever it starts: on
    // [1, 3] finds at one parameter 0.01 apart in v are one, 0.03 apart two.
    for (double dv : {0.01, 0.03}) {
        SCOPED_TRACE(dv);
        Scene s(nullptr, 0, 1);
        const int added = dv < 0.02 ? 0 : 1;
        EXPECT_EQ(s.add({{0.5, 2, 1.5, 2e-7, 1, -1, 0}, {t2, 2, 1.5 + dv, 1e-7, 1, -1, 0}}),
                  (std::vector<int>{1, added}));
    }
}

// The line (4t, 0, 2t - 1) reaches the plane [-2, 2] x [0, 2] at its u
// end (2, 0, 0): a find 0.02 above it at t 0.49 and the exact one, far
// apart in v.  With that side collapsed the exact find stands for both;
// with the finds' surface points apart, another side collapsed, or none,
// both stay.
TEST(XcsPoles, PruningTakesFindsBesideAPoleForOne)
{
    const P a = {0.49, 1.96, 1.5, 0.02, -1, 0, 0}, b = {0.5, 2, 0.1, 0, 0, 1, 0};
    const PoleRow rows[] = {
        {"the u end collapsed", 2, 0, 0, a, b, 0, {{0.5, 2, 0.1, 0, -1, 1, 0}}},
        {"the u end collapsed, the surface points 0.5 apart", 2, 0, 0, a, b, 0.5, {a, b}},
        // The pass reaches eps and the distance tolerance beyond it.
        {"the u end collapsed, the surface points eps + 5e-7 apart",
         2,
         0,
         0,
         a,
         b,
         std::sqrt((0.06 + 5e-7) * (0.06 + 5e-7) - 0.04 * 0.04),
         {{0.5, 2, 0.1, 0, -1, 1, 0}}},
        {"the u start collapsed", 1, 0, 0, a, b, 0, {a, b}},
        {"no side collapsed", 0, 0, 0, a, b, 0, {a, b}},
    };
    Scene s(nullptr, -2, 0);
    for (const PoleRow& r : rows) {
        SCOPED_TRACE(r.what);
        s.srf->poleu = r.poleu;
        KV_CSXD* ring = at_pole(r.first, {1.96, r.apart, 0}, {1.96, 0, -0.02});
        KV_CSXD* second = at_pole(r.second, {2, 0, 0}, {2, 0, 0});
        second->prev = second->next = ring;
        ring->prev = ring->next = second;
        kv_xcs_prune_pts(s.crv, s.srf, &ring, 0.06);
        expect_ring(ring, r.ring);
        kv_free_xcs_pts(&ring);
    }
    s.srf->poleu = 0;
}

// Tidying on the plane [0, 4] x [0, 2]: two finds 1e-9 apart in t at one
// point beside the u end, far apart in v; the nearer stands for both when
// that side is collapsed and the surface points agree.
TEST(XcsPoles, TidyingTakesFindsBesideAPoleForOne)
{
    const P o = {0.5, 4 - 1e-7, 0.1, 2e-7, 1, 0, 0},
            m = {0.5 + 1e-9, 4 - 2e-7, 1.9, 1e-7, 0, -1, 0};
    const PoleRow rows[] = {
        {"the u end collapsed", 2, 0, 0, o, m, 0, {{0.5 + 1e-9, 4 - 2e-7, 1.9, 1e-7, 1, -1, 0}}},
        {"the u end collapsed, the surface points 2e-3 apart", 2, 0, 0, o, m, 2e-3, {o, m}},
        {"no side collapsed", 0, 0, 0, o, m, 0, {o, m}},
        // Only the points count, not how far each lies from the other
        // object.
        {"the u end collapsed, one find 1.5e-3 off the surface",
         2,
         0,
         0,
         {0.5, 4 - 1e-7, 0.1, 1.5e-3, 1, 0, 0},
         m,
         0,
         {{0.5 + 1e-9, 4 - 2e-7, 1.9, 1e-7, 1, -1, 0}}},
    };
    for (const PoleRow& r : rows) {
        SCOPED_TRACE(r.what);
        Scene s;
        s.srf->poleu = r.poleu;
        KV_CSXD* head = at_pole(r.first, {4, 1, 0}, {4, 1, 0});
        KV_CSXD* second = at_pole(r.second, {4, 1 + r.apart, 0}, {4, 1, 0});
        second->prev = second->next = head;
        head->prev = head->next = second;
        s.h->csxd0 = head;
        kv_xcs_tidy_pts(s.h);
        expect_ring(s.h->csxd0, r.ring);
        s.srf->poleu = 0;
    }
}

}  // namespace xcs_pts_test
