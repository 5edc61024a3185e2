// Final side codes and end marks of a curve-surface ring, on the plane
// z = 0 over [0, 2] x [0, 1] (S(u, v) = (u, v, 0)) and straight lines in it.
#include <gtest/gtest.h>

#include <vector>

#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/intersect/curve/kv_x_cs_eps.h"
#include "kv/intersect/curve/kv_xcs_pts.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "kv_test_util.h"

namespace x_cs_eps_test {

using namespace kvtest;

namespace {

struct RING {
    KV_XCS_HEADER hdr{};
    KV_SURFACE* srf = nullptr;
    KV_SPLINE* crv = nullptr;
    // The line from A to B over t in [0, 1].
    RING(const std::vector<double>& A, const std::vector<double>& B)
    {
        const double P0[3] = {0, 0, 0}, P1[3] = {2, 0, 0}, P2[3] = {0, 1, 0};
        srf = kv_srf_plane_3pt(P0, P1, P2);
        crv = make_spline(3, 1, {0, 1}, {A[0], A[1], A[2], B[0], B[1], B[2]});
        hdr.eps = 1e-6;
        hdr.srf = srf;
        hdr.crv = (KV_OB*)crv;
    }
    ~RING()
    {
        kv_free_xcs_pts(&hdr.csxd0);
        kv_delete(reinterpret_cast<KV_OB**>(&srf));
        kv_delete(reinterpret_cast<KV_OB**>(&crv));
    }
    KV_CSXD* add(double t, double u, double v, int from, int to, int parallel)
    {
        auto* p = static_cast<KV_CSXD*>(kv_alloc_zero(1, sizeof(KV_CSXD)));
        p->t = t;
        p->uv[0] = u;
        p->uv[1] = v;
        p->from = from;
        p->to = to;
        p->parallel = parallel;
        if (!hdr.csxd0) {
            p->next = p->prev = p;
            hdr.csxd0 = p;
        } else {
            KV_CSXD* last = hdr.csxd0->prev;
            p->prev = last;
            p->next = hdr.csxd0;
            last->next = p;
            hdr.csxd0->prev = p;
        }
        return p;
    }
};

TEST(XcsFixSides, WeakCodesBecomeFinal)
{
    RING r({0.5, 0.5, -1}, {0.5, 0.5, 1});
    const int in[] = {3, -3, 4, -4, 1, -1, 0, -2, 2};
    const int want[] = {1, -1, 0, -2, 1, -1, 0, -2, 2};
    std::vector<KV_CSXD*> pts;
    for (int i = 0; i < 9; ++i) pts.push_back(r.add(0.1 * i, 0.5, 0.5, in[i], in[8 - i], 0));
    kv_xcs_fix_sides(&r.hdr);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(pts[static_cast<size_t>(i)]->from, want[i]) << i;
        EXPECT_EQ(pts[static_cast<size_t>(i)]->to, want[8 - i]) << i;
    }
    kv_xcs_fix_sides(nullptr);
    RING empty({0, 0, 0}, {1, 0, 0});
    kv_xcs_fix_sides(&empty.hdr);
    EXPECT_EQ(empty.hdr.csxd0, nullptr);
}

// A line lying in the plane, tangential at a domain edge: the code of the
// side where it runs off the domain becomes 2.
TEST(XcsFixSides, TangentialPointOnADomainEdge)
{
    struct CASE {
        const char* name;
        std::vector<double> A, B;  // the line, t in [0, 1]
        double t, u, v;            // the point on it
        int parallel, from, to;
        int want_from, want_to;
    };
    const CASE cases[] = {
        {"leaves at u max", {1, 0.5, 0}, {3, 0.5, 0}, 0.5, 2, 0.5, 1, 0, 0, 0, 2},
        {"enters at u max", {3, 0.5, 0}, {1, 0.5, 0}, 0.5, 2, 0.5, 1, 0, 0, 2, 0},
        {"enters at u min", {-1, 0.5, 0}, {1, 0.5, 0}, 0.5, 0, 0.5, 1, 4, 4, 2, 0},
        {"leaves at v min", {0.5, 1, 0}, {0.5, -1, 0}, 0.5, 0.5, 0, 1, -4, 0, -2, 2},
        {"enters at v max", {0.5, 2, 0}, {0.5, 0, 0}, 0.5, 0.5, 1, 1, 0, 0, 2, 0},
        {"sides 1 and -1 stay", {1, 0.5, 0}, {3, 0.5, 0}, 0.5, 2, 0.5, 1, 1, -1, 1, -1},
        {"entering, side -1 stays", {3, 0.5, 0}, {1, 0.5, 0}, 0.5, 2, 0.5, 1, -1, 1, -1, 1},
        // Weak sides were judged beyond the patch: they give way.
        {"weak sides give way", {1, 0.5, 0}, {3, 0.5, 0}, 0.5, 2, 0.5, 1, 3, -3, 1, 2},
        {"weak sides give way entering", {3, 0.5, 0}, {1, 0.5, 0}, 0.5, 2, 0.5, 1, -3, 3, 2, 1},
        {"not tangential", {1, 0.5, 0}, {3, 0.5, 0}, 0.5, 2, 0.5, 0, 0, 0, 0, 0},
        {"along the edge", {2, -0.5, 0}, {2, 1.5, 0}, 0.5, 2, 0.5, 1, 0, 0, 0, 0},
        {"interior", {0, 0.5, 0}, {2, 0.5, 0}, 0.5, 1, 0.5, 1, 0, 0, 0, 0},
        // Leaves across both edges at the corner.
        {"corner", {1, 0.5, 0}, {3, 1.5, 0}, 0.5, 2, 1, 1, 0, 0, 0, 2},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        RING r(c.A, c.B);
        KV_CSXD* p = r.add(c.t, c.u, c.v, c.from, c.to, c.parallel);
        kv_xcs_fix_sides(&r.hdr);
        EXPECT_EQ(p->from, c.want_from);
        EXPECT_EQ(p->to, c.want_to);
    }
}

// Two tangential points at one curve parameter, found as the curve runs
// off the domain at u max and (as on a seam) back in at u min, added in
// the wrong order: leaving comes first once the codes are 2, with other
// parameters' points left in place.
TEST(XcsFixSides, LeavingBeforeReentering)
{
    for (bool others : {false, true}) {
        SCOPED_TRACE(others);
        RING r({1, 0.5, 0}, {3, 0.5, 0});
        KV_CSXD* before = others ? r.add(0.2, 1.4, 0.5, 1, 1, 0) : nullptr;
        KV_CSXD* back = r.add(0.5, 0, 0.5, 3, 1, 1);
        KV_CSXD* off = r.add(0.5, 2, 0.5, 1, 3, 1);
        KV_CSXD* after = others ? r.add(0.8, 0.6, 0.5, 1, 1, 0) : nullptr;
        kv_xcs_fix_sides(&r.hdr);
        EXPECT_EQ(back->from, 2);
        EXPECT_EQ(back->to, 1);
        EXPECT_EQ(off->from, 1);
        EXPECT_EQ(off->to, 2);
        std::vector<KV_CSXD*> want = {off, back};
        if (others) want = {before, off, back, after};
        std::vector<KV_CSXD*> got;
        KV_CSXD* p = r.hdr.csxd0;
        do {
            got.push_back(p);
            EXPECT_EQ(p->next->prev, p);
            p = p->next;
        } while (p != r.hdr.csxd0 && got.size() < 10);
        EXPECT_EQ(got, want);
    }
    // Running off at a corner, in again at the same parameter: leaving
    // first, then in-and-out, then in to stay.
    RING r({1, -1, 0}, {3, 1, 0});
    KV_CSXD* in = r.add(0.5, 0, 0.5, 3, 1, 1);
    KV_CSXD* through = r.add(0.5, 2, 0, 3, 3, 1);
    KV_CSXD* out = r.add(0.5, 2, 0.5, 1, 3, 1);
    kv_xcs_fix_sides(&r.hdr);
    EXPECT_EQ(through->from, 2);
    EXPECT_EQ(through->to, 2);
    EXPECT_EQ(r.hdr.csxd0, out);
    EXPECT_EQ(out->next, through);
    EXPECT_EQ(through->next, in);
    EXPECT_EQ(in->next, out);
}

TEST(XcsMarkCrvEnds, EndsOfTheCurveOnly)
{
    RING r({0, 0.5, 0}, {2, 0.5, 0});
    KV_CSXD* a = r.add(0, 0, 0.5, 1, 1, 0);
    KV_CSXD* b = r.add(5e-11, 1e-10, 0.5, 1, 1, 0);
    KV_CSXD* c = r.add(0.5, 1, 0.5, 1, 1, 0);
    KV_CSXD* d = r.add(1 - 2e-10, 2, 0.5, -1, -1, 0);
    KV_CSXD* e = r.add(1, 2, 0.5, -1, -1, 0);
    kv_xcs_mark_crv_ends(&r.hdr);
    EXPECT_EQ(a->from, -2);
    EXPECT_EQ(a->to, 1);
    EXPECT_EQ(b->from, -2);
    EXPECT_EQ(c->from, 1);
    EXPECT_EQ(c->to, 1);
    EXPECT_EQ(d->to, -1);
    EXPECT_EQ(e->from, -1);
    EXPECT_EQ(e->to, -2);
    kv_xcs_mark_crv_ends(nullptr);
}

}  // namespace

}  // namespace x_cs_eps_test
