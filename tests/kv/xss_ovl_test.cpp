// Coincident regions of two surfaces.  Rectangles in one plane are checked
// against the overlap square drawn by hand; free-form surfaces against a
// trimmed copy of themselves, whose boundary is known by evaluation; the
// p-curves of the header route by mapping their samples through the
// surfaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <vector>

#include "kv/construct/curve/kv_line.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/surface/kv_srf_kn.h"
#include "kv/construct/surface/kv_srf_sub.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_srf_grid.h"
#include "kv/intersect/curve/kv_ccxd.h"
#include "kv/intersect/ssi/kv_ssi_types.h"
#include "kv/intersect/ssi/kv_xss_header.h"
#include "kv/intersect/ssi/kv_xss_ovl.h"
#include "kv/intersect/ssi/kv_xss_recs.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/curve/kv_crvs_list.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/topology/kv_ring.h"
#include "kv_srf_util.h"
#include "xss_test_util.h"

namespace xss_ovl_test {

namespace {

using xsst::P3;
using xsst::dist;

KV_SURFACE* rect(const P3& p0, const P3& p1, const P3& p2)
{
    return kv_srf_plane_3pt(p0.data(), p1.data(), p2.data());
}
// [x0, x1] x [y0, y1] in z = 0, normal +z, or -z when flipped.
KV_SURFACE* box2(double x0, double y0, double x1, double y1, bool flipped = false)
{
    return flipped ? rect({x0, y0, 0}, {x0, y1, 0}, {x1, y0, 0}) : rect({x0, y0, 0}, {x1, y0, 0}, {x0, y1, 0});
}

P3 at(KV_OB* ob, double t)
{
    P3 P{0, 0, 0};
    kv_eval_crv_pt(t, ob, P.data());
    return P;
}
std::array<double, 2> dom(KV_CURVE* c)
{
    double d[2];
    kv_crv_domain(c, d);
    return {d[0], d[1]};
}
P3 srf_at(KV_SURFACE* s, double u, double v)
{
    P3 P;
    kv_eval_srf_pt(u, v, s, P.data());
    return P;
}

// A working header over two surfaces it owns.
struct Work {
    KV_XSS_HEADER* h;
    Work(KV_SURFACE* a, KV_SURFACE* b, double eps = 1e-6)
        : h(kv_bld_xss_header(a, b, eps, 1e-5, nullptr, nullptr, nullptr))
    {
    }
    ~Work()
    {
        KV_OB* a = h->srfA;
        KV_OB* b = h->srfB;
        KV_OB* ob = h;
        kv_delete(&ob);
        kv_delete(&a);
        kv_delete(&b);
    }
    template <class T> static int count(T* first) { return first ? kv_ring_count(first) : 0; }
};

// The largest distance between crv(t) and S(p(t)) over dense samples.
double pcrv_gap(KV_CURVE* crv, KV_CURVE* p, KV_SURFACE* S)
{
    const auto d = dom(crv);
    double worst = 0;
    for (int i = 0; i <= 40; ++i) {
        const double t = d[0] + (d[1] - d[0]) * i / 40;
        const P3 C = at(crv, t), uv = at(p, t);
        worst = std::max(worst, dist(C, srf_at(S, uv[0], uv[1])));
    }
    return worst;
}

// Two coplanar rectangles overlapping in the square [1, 2]^2 at a corner of
// each: four sections, counter-clockwise around the square, closing into
// one curve of four splines; the touching corners are section ends, so no
// points.
TEST(XssOverlap, OverlappingRectanglesBoundTheSquare)
{
    xsst::Pair f(box2(0, 0, 2, 2), box2(1, 1, 3, 3));
    int st = 0;
    ASSERT_EQ(kv_xss_overlap_planar(f.h, 1e-6, &st), 1);
    ASSERT_EQ(st, 0);
    ASSERT_NE(f.h->x_crvs_ov, nullptr);
    ASSERT_EQ(f.h->x_crvs_ov->n, 4);
    EXPECT_EQ(f.npts(), 0);
    const std::vector<std::array<P3, 2>> want = {
        {P3{2, 1, 0}, P3{2, 2, 0}}, {P3{2, 2, 0}, P3{1, 2, 0}}, {P3{1, 2, 0}, P3{1, 1, 0}}, {P3{1, 1, 0}, P3{2, 1, 0}}};
    std::vector<int> seen(4, 0);
    for (KV_CRVS* c = f.h->x_crvs_ov->crvs0; c; c = c->next) {
        const auto d = dom(c->crv);
        const P3 S = at(c->crv, d[0]), E = at(c->crv, d[1]);
        for (size_t i = 0; i < want.size(); ++i)
            if (dist(S, want[i][0]) < 1e-12 && dist(E, want[i][1]) < 1e-12) ++seen[i];
    }
    EXPECT_EQ(seen, std::vector<int>(4, 1));

    // The driver's final compaction: one closed curve of four members.
    KV_CURVE* all = kv_crvl_to_crv(f.h->x_crvs_ov);
    ASSERT_NE(all, nullptr);
    kv_crv_to_crvl(0.0, all, 0, &f.h->x_crvs_ov);
    kv_crv_free(&all);
    ASSERT_EQ(f.h->x_crvs_ov->n, 1);
    EXPECT_EQ(f.h->x_crvs_ov->crvs0->crv->nbs, 4);
    EXPECT_EQ(f.h->x_crvs_ov->crvs0->crv->form, 1);
}

// Planar surfaces in parallel planes are left to marching; rectangles
// meeting only at a corner give that corner as a point.
TEST(XssOverlap, PlanarPreCheckAndTouchingCorner)
{
    {
        xsst::Pair f(box2(0, 0, 2, 2), rect({1, 1, 1e-4}, {3, 1, 1e-4}, {1, 3, 1e-4}));
        int st = 0;
        EXPECT_EQ(kv_xss_overlap_planar(f.h, 1e-3, &st), 0);
        EXPECT_EQ(f.h->x_crvs_ov, nullptr);
    }
    xsst::Pair f(box2(0, 0, 1, 1), box2(1, 1, 2, 2));
    int st = 0;
    ASSERT_EQ(kv_xss_overlap(f.h, 1e-6, &st), 1);
    EXPECT_TRUE(!f.h->x_crvs_ov || f.h->x_crvs_ov->n == 0);
    ASSERT_EQ(f.npts(), 1);
    EXPECT_LT(dist(f.pt(0), {1, 1, 0}), 1e-12);
}

// Splits at the other surface's corners: a corner on the inside of a side
// cuts it, one within eps of the side's end does not.  The shared stretch
// of two rectangles side by side matches with dir -1 and is the result.
TEST(XssOvlMatch, CornersSplitSidesAwayFromTheirEnds)
{
    struct Case {
        const char* name;
        double x0;        // B = [x0, x0 + 2] x [-2, 0]
        int membersA0;    // members of A's side 0 (y = 0, 0 <= x <= 2)
        int matches;
    } cases[] = {
        {"corner inside the side", 1.0, 2, 1},
        {"corner just past the end", 2.0 + 5e-7, 1, 0},
        {"corner just before the end", 2.0 - 5e-7, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KV_SURFACE* A = box2(0, 0, 2, 2);
        KV_SURFACE* B = box2(c.x0, -2, c.x0 + 2, 0);
        KV_CURVE *cA[4], *pA[4], *cB[4], *pB[4];
        int revB = -1, st = 0;
        KV_XSS_OVL* ring = kv_xss_ovl_match(A, B, cA, pA, cB, pB, 1e-6, &revB, &st);
        ASSERT_EQ(st, 0);
        EXPECT_EQ(revB, 0);
        ASSERT_NE(cA[0], nullptr);
        EXPECT_EQ(cA[0]->nbs, c.membersA0);
        EXPECT_EQ(pA[0]->nbs, c.membersA0);
        EXPECT_EQ(ring ? kv_ring_count(ring) : 0, c.matches);
        if (ring) {
            EXPECT_EQ(ring->kA, 0);
            EXPECT_EQ(ring->kB, 2);
            EXPECT_EQ(ring->dir, -1);
            EXPECT_EQ(kv_xss_ovl_find(ring, ring->splA, 0, -1), ring);
            EXPECT_EQ(kv_xss_ovl_find(ring, ring->splA, 0, 1), nullptr);
            EXPECT_EQ(kv_xss_ovl_find(ring, ring->splB, 1, -1), ring);
            // The p-spline runs along the section: its ends map to the 3-D ends.
            for (double t : {*ring->splA->node0->t, *ring->splA->noden->t}) {
                const P3 uv = at(ring->psplA, t);
                EXPECT_LT(dist(at(ring->splA, t), srf_at(A, uv[0], uv[1])), 1e-12);
            }
        }
        kv_free_xss_ovl(&ring);
        kv_srf_bnd_crvs_free(cA, pA);
        kv_srf_bnd_crvs_free(cB, pB);
        for (KV_OB* s : {(KV_OB*)A, (KV_OB*)B}) kv_delete(&s);
    }
    // The shared stretch is the 3-D result.
    xsst::Pair f(box2(0, 0, 2, 2), box2(1, -2, 3, 0));
    int st = 0;
    ASSERT_EQ(kv_xss_overlap(f.h, 1e-6, &st), 1);
    ASSERT_NE(f.h->x_crvs_ov, nullptr);
    ASSERT_EQ(f.h->x_crvs_ov->n, 1);
    KV_CURVE* c = f.h->x_crvs_ov->crvs0->crv;
    const auto d = dom(c);
    EXPECT_LT(dist(at(c, d[0]), {1, 0, 0}), 1e-12);
    EXPECT_LT(dist(at(c, d[1]), {2, 0, 0}), 1e-12);
}

// Sides collapsed to a pole have no curves: a sphere has two, a cone with
// its apex one; a plane none.
TEST(XssOvlSides, PoleSidesStayEmpty)
{
    int st = 0;
    const double c[3] = {0, 0, 0}, a[3] = {0, 0, 0}, b[3] = {0, 0, 2};
    struct Case {
        const char* name;
        KV_SURFACE* s;
        int empty;
    } cases[] = {
        {"sphere", kv_srf_sphere(c, 1.0, &st), 2},
        {"cone with apex", kv_srf_cone(a, b, 0.0, 1.0, &st), 1},
        {"plane", box2(0, 0, 1, 1), 0},
    };
    for (Case& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_NE(k.s, nullptr);
        for (int rev : {0, 1}) {
            KV_CURVE *crv[4], *p[4];
            ASSERT_EQ(kv_srf_bnd_crvs(k.s, rev, crv, p), 0);
            int empty = 0;
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(crv[i] == nullptr, p[i] == nullptr);
                if (!crv[i]) {
                    ++empty;
                    continue;
                }
                // The 3-D side is the surface along the 2-D side, in step.
                const auto d = dom(crv[i]);
                for (int j = 0; j <= 4; ++j) {
                    const double t = d[0] + (d[1] - d[0]) * j / 4;
                    const P3 uv = at(p[i], t);
                    EXPECT_LT(dist(at(crv[i], t), srf_at(k.s, uv[0], uv[1])), 1e-9);
                }
                // Counter-clockwise: side i starts at corner i.
                const double u[2] = {*k.s->node0->u, *k.s->noden->u}, v[2] = {*k.s->node0->v, *k.s->noden->v};
                const int cu[4] = {0, 1, 1, 0}, cv[4] = {0, 0, 1, 1};
                const int corner = rev ? (i + 1) % 4 : i;
                const P3 uv0 = at(p[i], d[0]);
                EXPECT_EQ(uv0[0], u[cu[corner]]);
                EXPECT_EQ(uv0[1], v[cv[corner]]);
            }
            EXPECT_EQ(empty, k.empty);
            kv_srf_bnd_crvs_free(crv, p);
        }
        KV_OB* ob = k.s;
        kv_delete(&ob);
    }
}

// The header route on the overlapping rectangles, facing alike and apart:
// four sections joined end to end by vertex numbers, tan and side codes
// from the orientation, the region on the side the codes name, p-curves
// that map onto the section on both surfaces.
TEST(XssOverlapHdr, RectanglesAlikeAndOpposite)
{
    for (bool flipped : {false, true}) {
        SCOPED_TRACE(flipped ? "opposite normals" : "same normals");
        Work w(box2(0, 0, 2, 2), box2(1, 1, 3, 3, flipped));
        int st = 0;
        kv_xss_overlap_hdr(w.h, &st);
        ASSERT_EQ(st, 0);
        ASSERT_EQ(Work::count(w.h->cseg0), 4);
        ASSERT_EQ(Work::count(w.h->pseg0), 4);
        EXPECT_EQ(Work::count(w.h->refpt0), 0);
        const int code = flipped ? -10 : 10, tan = flipped ? 2 : -2;
        std::map<int, int> uses;
        KV_XSS_CSEG* c = w.h->cseg0;
        KV_XSS_PSEG* g = w.h->pseg0;
        for (int i = 0; i < 4; ++i, c = c->next, g = g->next) {
            EXPECT_EQ(c->tan0, tan);
            EXPECT_EQ(c->tan1, tan);
            ++uses[c->V_id0];
            ++uses[c->V_id1];
            EXPECT_EQ(g->first->V_id, c->V_id0);
            EXPECT_EQ(g->last->V_id, c->V_id1);
            EXPECT_EQ(g->first->type, -2);
            EXPECT_EQ(g->last->type, 2);
            EXPECT_EQ(g->lhsA, c->lhsA);
            EXPECT_EQ(g->rhsB, c->rhsB);
            // On A's boundary (the section's A side set) the region lies
            // left of the tangent about B's normal, which is A's turned by
            // the orientation: lhs for alike normals, rhs for opposite.
            const bool onA = g->first->sideA.on_side != 0;
            EXPECT_NE(onA, g->first->sideB.on_side != 0);
            // A section along x lies on a v side of the surface whose u runs
            // along x (A, and B facing alike), one along y on a u side.
            const KV_SSI_TPT_SIDE& on = onA ? g->first->sideA : g->first->sideB;
            const bool along_u = std::fabs(g->first->T[0]) > std::fabs(g->first->T[1]);
            const bool u_along_x = onA || !flipped;
            EXPECT_EQ(on.on_vside, along_u == u_along_x ? 1 : 0);
            EXPECT_EQ(on.on_uside, along_u == u_along_x ? 0 : 1);
            const KV_SSI_TPT_SIDE& in = onA ? g->first->sideB : g->first->sideA;
            EXPECT_EQ(in.on_vside + in.on_uside + in.on_side + in.pole, 0);
            const int sideLhs = onA ? c->lhsA : c->lhsB, sideRhs = onA ? c->rhsA : c->rhsB;
            const int inLhs = onA ? c->lhsB : c->lhsA, inRhs = onA ? c->rhsB : c->rhsA;
            EXPECT_EQ(inLhs, code);
            EXPECT_EQ(inRhs, code);
            const bool lhs = !flipped || !onA;
            EXPECT_EQ(sideLhs, lhs ? code : 0);
            EXPECT_EQ(sideRhs, lhs ? 0 : code);
            EXPECT_LT(pcrv_gap(c->crv, c->pcrvA, w.h->srfA), 1e-12);
            EXPECT_LT(pcrv_gap(c->crv, c->pcrvB, w.h->srfB), 1e-12);
        }
        // A fresh count: the corners of the square are vertices 1 to 4.
        EXPECT_EQ(uses, (std::map<int, int>{{1, 2}, {2, 2}, {3, 2}, {4, 2}}));
    }
    // Touching corners: a reference point whose ptype is revB.
    for (bool flipped : {false, true}) {
        Work w(box2(0, 0, 1, 1), box2(1, 1, 2, 2, flipped));
        int st = 0;
        kv_xss_overlap_hdr(w.h, &st);
        ASSERT_EQ(st, 0);
        EXPECT_EQ(w.h->cseg0, nullptr);
        ASSERT_EQ(Work::count(w.h->refpt0), 1);
        const KV_XSS_REFPT* r = w.h->refpt0;
        EXPECT_EQ(r->V_id, 1);
        EXPECT_EQ(r->ptype, flipped ? 1 : 0);
        EXPECT_LT(dist({r->Va[0], r->Va[1], r->Va[2]}, {1, 1, 0}), 1e-12);
        EXPECT_LT(dist(srf_at(w.h->srfA, r->pVa[0], r->pVa[1]), {1, 1, 0}), 1e-12);
        EXPECT_LT(dist(srf_at(w.h->srfB, r->pVb[0], r->pVb[1]), {1, 1, 0}), 1e-12);
    }
}

// A bicubic against a copy of itself with a knot inserted and its domain
// trimmed on every side: the copy's boundary is the result on both routes;
// turning the copy's normal (u and v exchanged) sets revB.
TEST(XssOverlap, FreeFormAgainstTrimmedCopy)
{
    for (bool flipped : {false, true}) {
        SCOPED_TRACE(flipped ? "copy facing away" : "copy facing alike");
        KV_SURFACE* A = kvtest::make_srf(kvtest::wave_data());
        double ur[2], vr[2];
        kv_srf_domain_uv(A, ur, vr);
        const double lo[2] = {ur[0] + 0.2 * (ur[1] - ur[0]), vr[0] + 0.15 * (vr[1] - vr[0])};
        const double hi[2] = {ur[0] + 0.85 * (ur[1] - ur[0]), vr[0] + 0.8 * (vr[1] - vr[0])};
        KV_SURFACE* B = kv_srf_sub_copy(lo, hi, A);
        ASSERT_NE(B, nullptr);
        ASSERT_GT(kv_srf_insert_knot(0.5 * (lo[0] + hi[0]), 1, B, 0, 1e-10), 0);
        const P3 corners[4] = {srf_at(A, lo[0], lo[1]), srf_at(A, hi[0], lo[1]), srf_at(A, hi[0], hi[1]),
                               srf_at(A, lo[0], hi[1])};
        if (flipped) kv_srf_transpose(B);
        KV_SURFACE* A2 = kvtest::make_srf(kvtest::wave_data());
        KV_SURFACE* B2 = (KV_SURFACE*)kv_copy(B);

        xsst::Pair f(A, B);
        int st = 0;
        ASSERT_EQ(kv_xss_overlap(f.h, 1e-6, &st), 1);
        ASSERT_EQ(st, 0);
        ASSERT_NE(f.h->x_crvs_ov, nullptr);
        ASSERT_EQ(f.h->x_crvs_ov->n, 4);
        for (KV_CRVS* c = f.h->x_crvs_ov->crvs0; c; c = c->next) {
            const auto d = dom(c->crv);
            const P3 S = at(c->crv, d[0]);
            double best = 1e9;
            for (const P3& k : corners) best = std::min(best, dist(S, k));
            EXPECT_LT(best, 1e-9);
        }

        Work w(A2, B2);
        kv_xss_overlap_hdr(w.h, &st);
        ASSERT_EQ(st, 0);
        ASSERT_EQ(Work::count(w.h->cseg0), 4);
        KV_XSS_CSEG* c = w.h->cseg0;
        KV_XSS_PSEG* g = w.h->pseg0;
        for (int i = 0; i < 4; ++i, c = c->next, g = g->next) {
            for (const KV_SSI_TPT* p : {g->first, g->last}) {
                const P3 P{p->P[0], p->P[1], p->P[2]};
                EXPECT_LT(dist(srf_at(w.h->srfA, p->sideA.uv[0], p->sideA.uv[1]), P), 1e-6);
                EXPECT_LT(dist(srf_at(w.h->srfB, p->sideB.uv[0], p->sideB.uv[1]), P), 1e-6);
            }
            EXPECT_EQ(c->tan0, flipped ? 2 : -2);
            EXPECT_EQ(c->lhsA, flipped ? -10 : 10);  // inside A
            EXPECT_EQ(c->rhsA, flipped ? -10 : 10);
            EXPECT_LT(pcrv_gap(c->crv, c->pcrvA, w.h->srfA), 1e-6);
            EXPECT_LT(pcrv_gap(c->crv, c->pcrvB, w.h->srfB), 1e-6);
        }
    }
}

// kv_xss_ovl_verify: a p-curve on a surface lying on the other passes; one
// lifted off it, or on a plane turned by more than 1.5 times the angle
// tolerance, fails.
TEST(XssOvlVerify, DistanceAndNormals)
{
    const double a = 1.5 * kv_angle_tol * M_PI / 180.0;
    struct Case {
        const char* name;
        KV_SURFACE* O;
        int pass;
    } cases[] = {
        {"same plane", box2(-1, -1, 3, 3), 1},
        {"facing away", box2(-1, -1, 3, 3, true), 1},
        {"lifted 2e-6", rect({-1, -1, 2e-6}, {3, -1, 2e-6}, {-1, 3, 2e-6}), 0},
        {"turned 0.9 of the limit", rect({-1, 0, 0}, {3, 0, 0}, {-1, 3, 3 * std::tan(0.9 * a)}), 1},
        {"turned 1.1 of the limit", rect({-1, 0, 0}, {3, 0, 0}, {-1, 3, 3 * std::tan(1.1 * a)}), 0},
    };
    KV_SURFACE* S = box2(0, 0, 2, 2);
    const double q0[2] = {0, 0}, q1[2] = {2, 0};  // S's side y = 0, the turned planes' hinge
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        KV_CURVE* p = kv_crv_line(q0, q1, 2);
        int err = 0;
        EXPECT_EQ(kv_xss_ovl_verify(S, p, c.O, 1e-6, &err), c.pass);
        EXPECT_EQ(err, 0);
        kv_crv_free(&p);
        KV_OB* ob = c.O;
        kv_delete(&ob);
    }
    KV_OB* ob = S;
    kv_delete(&ob);
}

// How two surfaces face each other: plane normals, orientation words of
// curved analytic surfaces, and free-form normals at the domain middles.
TEST(XssOvlSides, PairOrientation)
{
    int st = 0;
    const double a[3] = {0, 0, 0}, b[3] = {0, 0, 2}, c[3] = {0, 0, 0};
    auto freeform = [] { return kvtest::make_srf(kvtest::wave_data()); };
    auto turned = [&] {
        KV_SURFACE* s = freeform();
        kv_srf_transpose(s);
        return s;
    };
    struct Case {
        const char* name;
        KV_SURFACE* A;
        KV_SURFACE* B;
        int want;
    } cases[] = {
        {"planes alike", box2(0, 0, 1, 1), box2(2, 2, 3, 3), 1},
        {"planes opposite", box2(0, 0, 1, 1), box2(0, 0, 1, 1, true), -1},
        {"cylinders alike", kv_srf_cylinder(a, b, 1, &st), kv_srf_cylinder(a, b, 2, &st), 1},
        {"plane and sphere", box2(0, 0, 1, 1), kv_srf_sphere(c, 1, &st), 0},
        {"free-form alike", freeform(), freeform(), 1},
        {"free-form turned", freeform(), turned(), 0},
    };
    for (Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(kv_srf_pair_orient(k.A, k.B), k.want);
        for (KV_OB* s : {(KV_OB*)k.A, (KV_OB*)k.B}) kv_delete(&s);
    }
}

// The crossings that cut the side curves: a crossing record away from the
// curves' ends within the gap, not an overlap record, and not outdone by a
// neighbour at the same place with a smaller gap.
TEST(XssOvlMatch, SplitOkCrossings)
{
    const double a0[3] = {0, 0, 0}, a1[3] = {4, 0, 0}, b0[3] = {2, -2, 0}, b1[3] = {2, 2, 0};
    KV_CURVE* A = kv_crv_line(a0, a1, 3);
    KV_CURVE* B = kv_crv_line(b0, b1, 3);
    struct Case {
        const char* name;
        double x, gap;   // the record: A at (x, 0, 0), B that far above
        int from, to;
        double nx, ngap; // a neighbour (none when nx < 0)
        int ring;        // records in the ring (a third is far away)
        int want;
    } cases[] = {
        {"plain crossing", 2, 0, 1, 1, -1, 0, 1, 1},
        {"gap within eps", 2, 0.9e-6, 1, 1, -1, 0, 1, 1},
        {"gap beyond eps", 2, 1.1e-6, 1, 1, -1, 0, 1, 0},
        {"overlap starts", 2, 0, 1, 0, -1, 0, 1, 0},
        {"overlap ends", 2, 0, 0, 1, -1, 0, 1, 0},
        {"near A's start", 5e-7, 0, 1, 1, -1, 0, 1, 0},
        {"near A's end", 4 - 5e-7, 0, 1, 1, -1, 0, 1, 0},
        {"neighbour with a smaller gap", 2, 5e-7, 1, 1, 2 + 1e-7, 1e-7, 2, 0},
        {"neighbour with a larger gap", 2, 1e-7, 1, 1, 2 + 1e-7, 5e-7, 2, 1},
        {"neighbour elsewhere", 2, 5e-7, 1, 1, 3, 0, 2, 1},
        {"next neighbour in a ring of three", 2, 5e-7, 1, 1, 2 + 1e-7, 1e-7, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double P[3] = {c.x, 0, 0}, Q[3] = {c.x, 0, c.gap};
        KV_CCXD* x = kv_bld_ccxd_node(nullptr, nullptr, c.x, 2, P, Q, c.gap, 0, 3);
        x->from = c.from;
        x->to = c.to;
        if (c.ring >= 2) {
            const double N[3] = {c.nx, 0, 0}, M[3] = {c.nx, 0, c.ngap};
            // In a ring of two the neighbour is x's prev; in a ring of three
            // it is x's next, the far record its prev.
            KV_CCXD* n = kv_bld_ccxd_node(c.ring == 3 ? nullptr : x, c.ring == 3 ? x : nullptr, c.nx, 2, N, M,
                                          c.ngap, 0, 3);
            if (c.ring == 3) {
                const double F[3] = {1, 0, 0};
                kv_bld_ccxd_node(x, n, 1, 2, F, F, 0, 0, 3);
            }
        }
        EXPECT_EQ(kv_xcc_split_ok(x, A, B, 1e-6), c.want);
        kv_free_ccxd(&x);
    }
    kv_crv_free(&A);
    kv_crv_free(&B);
}

// Surfaces meeting at a right angle along a common side: the 3-D route
// keeps the matched side, the header route drops it silently (the normals
// disagree).
TEST(XssOverlapHdr, SectionsFailingVerificationAreDropped)
{
    xsst::Pair f(box2(0, 0, 2, 2), rect({0, 0, 0}, {2, 0, 0}, {0, 0, 2}));
    int st = 0;
    ASSERT_EQ(kv_xss_overlap(f.h, 1e-6, &st), 1);
    ASSERT_NE(f.h->x_crvs_ov, nullptr);
    EXPECT_EQ(f.h->x_crvs_ov->n, 1);
    Work w(box2(0, 0, 2, 2), rect({0, 0, 0}, {2, 0, 0}, {0, 0, 2}));
    kv_xss_overlap_hdr(w.h, &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(w.h->cseg0, nullptr);
    EXPECT_EQ(w.h->pseg0, nullptr);
}

}  // namespace

}  // namespace xss_ovl_test
