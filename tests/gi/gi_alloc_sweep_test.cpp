// The allocation-failure sweep of the section builders: each runs with its
// N-th kernel allocation failing, then with its N-th GK allocation failing,
// for N = 1, 2, ... until a run makes fewer than N.  A failed run answers
// its failure with nothing handed out; a run that got round the failure
// gives the clean run's result; LeakSanitizer checks that nothing a failed
// run made half-way leaks.
#include "ball_fixtures.h"
#include "commands/cmd_fixture.h"
#include "commands/helixcmd.h"
#include "gi/gi_ball.h"
#include "gi/gi_c2view.h"
#include "kv/intersect/ssi/kv_xss_header.h"
#include "gi/gi_ffb.h"
#include "gi/gi_cof.h"
#include "gi/gi_holed_face.h"
#include "gi/gi_contour.h"
#include "gi/gi_section_fixture.h"
#include "support/slc_reader.h"
#include "gi/gi_corner.h"
#include "gi/gi_ffp.h"
#include "gi/gi_helix.h"
#include "gi/gi_loft.h"
#include "gi/gi_offset.h"
#include "gi/gi_srfmerge.h"
#include "gi/gi_pooch.h"
#include "gi/gi_pick.h"
#include "gi/gi_vrb.h"
#include "gi/gi_vrb_core.h"
#include "gi/gi_vrb_frame.h"
#include "gi/gi_vrbfs.h"
#include "gi/gi_vrbfs_rail.h"
#include "kv/construct/face/kv_plane_face.h"
#include "gi/vrb_fixtures.h"
#include "kv/construct/surface/kv_srf_bcub.h"
#include "kv/construct/surface/kv_tube.h"
#include "kv/object/base/kv_init.h"
#include "gi/gi_refit.h"
#include "gi/gi_rb.h"
#include "gi/gi_topo_check.h"
#include "gk/gk_alloc.h"
#include "gk/nurb.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/kv_convert.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/surface/kv_srf_revolve.h"
#include "kv/construct/curve/kv_line.h"
#include "gi/gi_patch.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/topology/kv_access.h"
#include "kv/topology/kv_pt_class.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <functional>
#include <string>
#include <vector>

namespace gi_alloc_sweep_test {

namespace {

std::vector<double> Flat(const GK_NURB& n)
{
    std::vector<double> v = {double(n.dim), double(n.is_rat), double(n.order), double(n.cv_count)};
    if (n.cv) v.insert(v.end(), n.cv, n.cv + n.cv_count * (n.dim + n.is_rat));
    if (n.knot) v.insert(v.end(), n.knot, n.knot + n.order + n.cv_count - 2);
    return v;
}

std::vector<double> Flat(const pInput& in)
{
    std::vector<double> v = {double(in.count), double(in.mode)};
    for (int i = 0; i < in.count; ++i) {
        const std::vector<double> one = Flat(*in.apNurb[i]);
        v.insert(v.end(), one.begin(), one.end());
    }
    return v;
}

// Through the GK record, so surfaces and splines compare as numbers.
std::vector<double> Flat(KV_OB* ob)
{
    std::vector<double> v;
    if (kv_type(ob) == KV_SURFACE_ID) {
        GK_NURBSRF s{};
        EXPECT_EQ(GK_ConvertKV_SURFACEToNurbSrf(static_cast<KV_SURFACE*>(ob), &s), 0);
        v.assign(s.cv, s.cv + s.cv_count[0] * s.cv_count[1] * (s.dim + s.is_rat));
        free(s.cv);
        free(s.knot[0]);
        free(s.knot[1]);
    } else {
        GK_NURB n{};
        EXPECT_EQ(GK_ConvertKV_SPLINEToNurb(static_cast<KV_SPLINE*>(ob), &n), 0);
        v = Flat(n);
        free(n.cv);
        free(n.knot);
    }
    return v;
}

// One entry point on fixed input: true with the result flattened, false
// when it reported its failure (and then must hold nothing).
using RUN = std::function<bool(std::vector<double>* result)>;

class GiAllocSweep : public cmdtest::CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        if (HasFatalFailure()) return;
        const double z[3] = {0, 5, 10};
        for (int i = 0; i < 3; ++i) {
            const double r = i + 1.0;
            const double a[3] = {r, 0, z[i]}, m[3] = {0, r, z[i]}, b[3] = {-r, 0, z[i]};
            int status = 0;
            curves_[i] = kv_crv_arc_3pt(a, m, b, 3, &status);
            ASSERT_NE(curves_[i], nullptr);
        }
        const double a[3] = {2, 0, 3}, m[3] = {-1, 1.7320508075688772, 3},
                     b[3] = {-1, -1.7320508075688772, 3};
        int status = 0;
        ring_ = kv_crv_circle_3pt(a, m, b, 3, &status);
        ASSERT_NE(ring_, nullptr);
    }
    void TearDown() override
    {
        for (KV_OB*& c : curves_) kv_delete(&c);
        kv_delete(&ring_);
        CommandTest::TearDown();
    }
    // Shapes: the three arcs, or the first arc, the ring (its seam inside)
    // and the last arc, with a point at either end when asked.
    GI_SHAPELIST* Shapes(bool with_ring, bool end_points, double smooth_tol)
    {
        GI_SHAPELIST* l = nullptr;
        EXPECT_EQ(GI_AllocShapeList(2, 64, &l), 0);
        int i = 0;
        const double s[3] = {0, 0, -4}, e[3] = {0, 0, 14};
        if (end_points) {
            l->start_is_point = 1;
            for (int k = 0; k < 3; ++k) l->ends[i][0][k] = l->ends[i][1][k] = s[k];
            ++i;
        }
        KV_OB* middle = with_ring ? ring_ : curves_[1];
        for (KV_OB* c : {curves_[0], middle, curves_[2]}) {
            double d[2];
            EXPECT_EQ(kv_domain(c, d), 0);
            l->objects[i] = c;
            l->seam[i] = c == ring_ ? 0.3 * d[0] + 0.7 * d[1] : d[0];
            l->closed[i] = c == ring_;
            ++i;
        }
        if (end_points) {
            l->end_is_point = 1;
            for (int k = 0; k < 3; ++k) l->ends[i][0][k] = l->ends[i][1][k] = e[k];
            ++i;
        }
        l->count = i;
        l->smooth_tol = smooth_tol;
        l->mixed_ok = 1;
        return l;
    }
    // Runs `run` with the n-th allocation of one allocator failing for n =
    // 1, 2, ...; the failures are checked by `run` itself.
    // Ends the failing window before a run flattens its result.
    void Disarm()
    {
        made_[0] = kv_alloc_count();
        made_[1] = gk_alloc_count();
        kv_alloc_fail_at(0);
        gk_alloc_fail_at(0);
    }
    long Made(int which) const
    {
        if (made_[which] >= 0) return made_[which];
        return which == 0 ? kv_alloc_count() : gk_alloc_count();
    }
    // `prepare` makes the run's input outside the failing window.
    void Sweep(const std::string& name, const RUN& run,
               const std::function<void()>& prepare = nullptr)
    {
        std::vector<double> clean;
        if (prepare) prepare();
        kv_alloc_fail_at(1000000);
        gk_alloc_fail_at(1000000);
        made_[0] = made_[1] = -1;
        ASSERT_TRUE(run(&clean)) << name;
        const long uses[2] = {Made(0), Made(1)};
        kv_alloc_fail_at(0);
        gk_alloc_fail_at(0);
        for (int which = 0; which < 2; ++which) {
            int failures = 0;
            for (long n = 1; n < 100000; ++n) {
                std::vector<double> got;
                if (prepare) prepare();
                made_[0] = made_[1] = -1;
                if (which == 0)
                    kv_alloc_fail_at(n);
                else
                    gk_alloc_fail_at(n);
                const bool ok = run(&got);
                const long made = Made(which);
                kv_alloc_fail_at(0);
                gk_alloc_fail_at(0);
                if (ok) {
                    EXPECT_EQ(got, clean) << name << " got round failure " << n;
                } else {
                    ++failures;
                    EXPECT_GE(made, n) << name << ": failed without a failed allocation, n=" << n;
                }
                if (made < n) break;
            }
            if (uses[which] > 0) {
                EXPECT_GT(failures, 0) << name << (which ? " (GK)" : " (kernel)");
            }
        }
    }
    long made_[2] = {-1, -1};
    KV_OB* curves_[3] = {};
    KV_OB* ring_ = nullptr;
};

// ------------------------------------------------------------ rolling ball

// Numbers to 1e-9: where a kernel step gets round a failed allocation by
// another route (a cache it could not keep), its answer may differ in the
// last bits.
std::vector<double> Snapped(std::vector<double> v)
{
    for (double& x : v) x = std::round(x * 1e9) / 1e9 + 0.0;
    return v;
}

std::vector<double> FlatSample(const GI_BALLSAMPLE* s)
{
    std::vector<double> v = {s->t, s->cut_t[0], s->cut_t[1], s->centre_t[0], s->centre_t[1]};
    v.insert(v.end(), s->centre, s->centre + 3);
    for (int i = 0; i < 2; ++i) {
        v.insert(v.end(), s->contact[i], s->contact[i] + 3);
        v.insert(v.end(), s->contact_uv[i], s->contact_uv[i] + 2);
    }
    return Snapped(v);
}

std::vector<double> FlatSamples(const GI_BALLBLEND& b)
{
    std::vector<double> v;
    for (GI_BALLSAMPLE* s = b.samples; s; s = s->next) {
        const std::vector<double> one = FlatSample(s);
        v.insert(v.end(), one.begin(), one.end());
    }
    return v;
}

// Rails through every position's contacts, or no rails at all.
void ExpectRailsThroughOrNone(const GI_BALLBLEND& b, const std::string& name)
{
    EXPECT_EQ(b.rail[0] == nullptr, b.rail[1] == nullptr) << name;
    if (!b.rail[0]) return;
    for (GI_BALLSAMPLE* s = b.samples; s; s = s->next)
        for (int i = 0; i < 2; ++i) {
            double P[3];
            ASSERT_GE(kv_eval1_0(s->rail_t[i], b.rail[i], P), 0);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(P[k], s->contact[i][k], 1e-9) << name;
        }
}

using BallRecord = balltest::Blend;

TEST_F(GiAllocSweep, BallPositions)
{
    const balltest::TwoPlanes tp(90);
    BallRecord planes(tp.A(), tp.B(), 1.0, 0, 0);
    planes.b.spine = balltest::StraightSpine({0, 0, 0}, {0, 4, 0}, 4);
    KV_FACE* slab = balltest::Slab(0);
    KV_FACE* cyl = balltest::Cylinder();
    const balltest::P3 pp = {5, 0, 0}, pc = {3, 0, 1};
    BallRecord torus(slab, cyl, 0.5, balltest::SideFlag(slab, pp, pc), balltest::SideFlag(cyl, pc, pp));
    torus.Reset(false);
    ASSERT_NE(torus.b.spine, nullptr);
    double d[2];
    ASSERT_EQ(kv_domain(torus.b.spine, d), 0);
    struct ROW {
        const char* name;
        GI_BALLBLEND* b;
        double t;
    } rows[] = {{"GI_BallSampleAt, two planes", &planes.b, 2.0},
                {"GI_BallSampleAt, plane and cylinder", &torus.b, 0.3 * d[0] + 0.7 * d[1]}};
    // A lost position's construction goes to the document: inside a
    // command, as in the program.
    static std::function<void()> body;
    body = [&] {
        for (const ROW& row : rows)
            Sweep(row.name, [&](std::vector<double>* out) {
                GI_BALLSAMPLE stale{};
                GI_BALLSAMPLE* s = &stale;
                const int rc = GI_BallSampleAt(row.b, row.t, &s);
                if (rc != 0) {
                    EXPECT_EQ(s, nullptr) << row.name;
                    return false;
                }
                Disarm();
                *out = FlatSample(s);
                GI_BallSampleFree(s);
                return true;
            });
    };
    RegisterCommand("BallSweepRun", +[]() -> int {
        body();
        return 1;
    });
    Run("BallSweepRun", "");
    body = nullptr;
}

TEST_F(GiAllocSweep, BallRailsRefineAndEnds)
{
    // Two planes reaching one beyond the spine at both ends: both ends
    // extend.
    KV_FACE* A = balltest::Plane({-6, -1, 0}, {6, -1, 0}, {-6, 5, 0});
    KV_FACE* B = balltest::Plane({0, -1, 6}, {0, -1, -6}, {0, 5, 6});
    const balltest::P3 pa = {0.5, 2, 0}, pb = {0, 2, 0.5};
    BallRecord planes(A, B, 1.0, balltest::SideFlag(A, pa, pb), balltest::SideFlag(B, pb, pa));
    planes.b.spine = balltest::StraightSpine({0, 0, 0}, {0, 4, 0}, 4);
    planes.Reset(false);
    Sweep("GI_BallRails", [&](std::vector<double>* out) {
        const int rc = GI_BallRails(&planes.b);
        ExpectRailsThroughOrNone(planes.b, "GI_BallRails");
        if (rc != 0) {
            EXPECT_EQ(planes.b.rail[0], nullptr);
            return false;
        }
        Disarm();
        *out = Flat(planes.b.rail[0]->bs0);
        const std::vector<double> r1 = Flat(planes.b.rail[1]->bs0);
        out->insert(out->end(), r1.begin(), r1.end());
        *out = Snapped(*out);
        return true;
    });
    Sweep(
        "GI_BallExtendEnds",
        [&](std::vector<double>* out) {
            int added = -1;
            const int rc = GI_BallExtendEnds(&planes.b, &added);
            if (rc != 0) {
                EXPECT_EQ(added, 0);
                int n = 0;
                for (GI_BALLSAMPLE* s = planes.b.samples; s; s = s->next) ++n;
                EXPECT_EQ(n, 5) << "positions added by a failed extension";
                return false;
            }
            Disarm();
            *out = FlatSamples(planes.b);
            out->push_back(added);
            return true;
        },
        [&] { planes.Reset(true); });

    // Two positions 0.4 apart with rail A bulging off face A: the pass
    // inserts one position halfway.
    const balltest::TwoPlanes tp(90);
    BallRecord bulge(tp.A(), tp.B(), 1.0, planes.b.side[0], planes.b.side[1]);
    bulge.b.spine = balltest::StraightSpine({0, 0, 0}, {0, 0.4, 0}, 1);
    auto bulged = [&] {
        bulge.Reset(true);
        const balltest::P3 c0 = balltest::At(bulge.b.samples->contact[0]),
                           c1 = balltest::At(bulge.b.samples->next->contact[0]);
        KV_OB* old = bulge.b.rail[0];
        bulge.b.rail[0] = balltest::Quadratic(c0, balltest::Add(balltest::Mul(balltest::Add(c0, c1), 0.5), {0, 0, 0.02}), c1);
        kv_delete(&old);
    };
    // A lost position's construction goes to the document: inside a
    // command, as in the program.
    static std::function<void()> body;
    body = [&] {
        Sweep(
            "GI_BallRefine",
            [&](std::vector<double>* out) {
                int inserted = -1;
                const int rc = GI_BallRefine(&bulge.b, &inserted);
                for (GI_BALLSAMPLE* s = bulge.b.samples; s && s->next; s = s->next) EXPECT_LT(s->t, s->next->t);
                if (rc != 0) return false;
                Disarm();
                EXPECT_EQ(inserted, 1);
                *out = FlatSamples(bulge.b);
                return true;
            },
            bulged);
    };
    RegisterCommand("BallSweepRefine", +[]() -> int {
        body();
        return 1;
    });
    Run("BallSweepRefine", "");
    body = nullptr;
    Sweep(
        "GI_BallLoft",
        [&](std::vector<double>* out) {
            const int rc = GI_BallLoft(&planes.b);
            if (rc != 0) {
                EXPECT_EQ(planes.b.result, nullptr);
                return false;
            }
            Disarm();
            *out = Snapped(Flat(planes.b.result));
            return true;
        },
        [&] { planes.Reset(true); });
}

TEST_F(GiAllocSweep, BallRepairRun)
{
    balltest::Fold fold;
    KV_FACE* floor = balltest::Slab(0);
    KV_FACE* wall = fold.Wall();
    const balltest::P3 pf = {-2, 2, 0}, pw = {-2, 0, 1};
    BallRecord bl(floor, wall, 1.0, balltest::SideFlag(floor, pf, pw), balltest::SideFlag(wall, pw, pf));
    bl.b.spine = fold.Spine();
    Sweep(
        "GI_BallRepairRun",
        [&](std::vector<double>* out) {
            GI_BALLSAMPLE* first = bl.b.samples->next;
            const int rc = GI_BallRepairRun(&bl.b, first, first->next->next);
            ExpectRailsThroughOrNone(bl.b, "GI_BallRepairRun");
            if (rc != 0) return false;
            Disarm();
            *out = FlatSamples(bl.b);
            return true;
        },
        [&] { bl.Reset(true); });
}

TEST_F(GiAllocSweep, MakeNurbList)
{
    GI_SHAPELIST* l = Shapes(true, true, 0);
    Sweep("GI_MakeNurbList", [&](std::vector<double>* out) {
        pInput in;
        if (GI_MakeNurbList(l, &in) != 0) {
            EXPECT_EQ(in.apNurb, nullptr);
            EXPECT_EQ(in.count, 0);
            return false;
        }
        Disarm();
        *out = Flat(in);
        GK_FreeNurbArray(in.count, &in.apNurb);
        return true;
    });
    GI_FreeShapeList(&l);
}

TEST_F(GiAllocSweep, ProcessNurbList)
{
    // Made compatible, and fitted together to a smoothing tolerance.
    for (double smooth : {0.0, 0.01}) {
        GI_SHAPELIST* l = Shapes(false, true, smooth);
        pInput in{};
        Sweep(
            "GI_ProcessNurbList, smoothing " + std::to_string(smooth),
            [&](std::vector<double>* out) {
                const bool ok = GI_ProcessNurbList(&in) == 0;
                if (ok) *out = Flat(in);
                GK_FreeNurbArray(in.count, &in.apNurb);
                return ok;
            },
            [&] { ASSERT_EQ(GI_MakeNurbList(l, &in), 0); });
        GI_FreeShapeList(&l);
    }
}

TEST_F(GiAllocSweep, LoftCurvesToSurface)
{
    for (int mode : {3, 0}) {
        GI_SHAPELIST* l = Shapes(false, false, 0);
        Sweep("GI_LoftCurvesToSurface, mode " + std::to_string(mode),
              [&](std::vector<double>* out) {
                  KV_SURFACE* srf = nullptr;
                  if (GI_LoftCurvesToSurface(l, mode, 0, 0.0, 0, 0, &srf) != 0) {
                      EXPECT_EQ(srf, nullptr);
                      return false;
                  }
                  Disarm();
                  KV_OB* ob = srf;
                  *out = Flat(ob);
                  kv_delete(&ob);
                  return true;
              });
        GI_FreeShapeList(&l);
    }
}

TEST_F(GiAllocSweep, LoftPointsToCurve)
{
    GI_POINTLIST* p = nullptr;
    ASSERT_EQ(GI_AllocPointList(2, 8, &p), 0);
    const double pts[5][3] = {{0, 0, 0}, {2, 1, 0}, {4, -1, 1}, {6, 0, 2}, {8, 2, 2}};
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k < 3; ++k) p->points[i][k] = pts[i][k];
    p->count = 5;
    const double dir[3] = {0, 1, 0};
    Sweep("GI_LoftPointsToCurve", [&](std::vector<double>* out) {
        KV_SPLINE* bs = nullptr;
        if (GI_LoftPointsToCurve(p, 0, 0.0, 3, dir, 1, nullptr, &bs) != 0) {
            EXPECT_EQ(bs, nullptr);
            return false;
        }
        Disarm();
        KV_OB* ob = bs;
        *out = Flat(ob);
        kv_delete(&ob);
        return true;
    });
    GI_FreePointList(&p);
}


// Two cylinders about the z axis, radius 1 below z = 1 and 2 above z = 2:
// their facing circle edges.
struct TWOCYL {
    KV_FACE* face[2] = {nullptr, nullptr};
    KV_TEDGE* edge[2] = {nullptr, nullptr};
    TWOCYL()
    {
        const double P[2][2][3] = {{{0, 0, 0}, {0, 0, 1}}, {{0, 0, 2}, {0, 0, 3}}};
        for (int i = 0; i < 2; ++i) {
            int status = 0;
            KV_SURFACE* s = kv_srf_cylinder(P[i][0], P[i][1], i + 1.0, &status);
            face[i] = kv_bld_face(nullptr, nullptr, nullptr, s, 0, 0, kv_srf_natural_bnd(s, 1));
            for (KV_TEDGE* te = face[i]->ob->te0;; te = te->next) {
                KV_OB* c = kv_te_edge(te);
                double d[2], M[3];
                if (te->edge && kv_domain(c, d) == 0 && kv_eval1_0(0.5 * (d[0] + d[1]), c, M) >= 0 &&
                    std::fabs(M[2] - (i ? 2.0 : 1.0)) < 1e-9)
                    edge[i] = te;
                if (edge[i] || te->next == face[i]->ob->te0) break;
            }
        }
    }
    ~TWOCYL()
    {
        for (KV_FACE* f : face) {
            KV_OB* o = f;
            kv_delete(&o);
        }
    }
};

std::vector<double> FlatChain(const GI_EDGECHAIN& c)
{
    std::vector<double> v = {c.start, c.end, c.seam};
    for (GI_CHAINNODE* n = c.nodes; n; n = n->next) v.insert(v.end(), {n->start, n->end, double(n->reversed)});
    if (c.curve) {
        KV_SPLINE* bs = nullptr;
        if (kv_convert_to_bs(c.curve, &bs) >= 0 && bs) {
            KV_OB* ob = bs;
            const std::vector<double> one = Flat(ob);
            v.insert(v.end(), one.begin(), one.end());
            kv_delete(&ob);
        }
    }
    return v;
}

TEST_F(GiAllocSweep, FfbChainAddAndCurve)
{
    TWOCYL cyl;
    ASSERT_TRUE(cyl.edge[0] && cyl.edge[1]);
    Sweep("GI_FfbChainAdd", [&](std::vector<double>* out) {
        GI_EDGECHAIN c{};
        if (GI_FfbChainAdd(1, &c, cyl.edge[0]) != 0) {
            EXPECT_EQ(c.nodes, nullptr);
            return false;
        }
        Disarm();
        *out = {double(c.nodes != nullptr)};
        GI_FfbFreeChain(&c);
        return true;
    });
    GI_EDGECHAIN c{};
    Sweep(
        "GI_FfbChainCurve",
        [&](std::vector<double>* out) {
            const bool ok = GI_FfbChainCurve(&c) == 0;
            if (!ok) {
                EXPECT_EQ(c.curve, nullptr);
            } else {
                Disarm();
                *out = FlatChain(c);
            }
            GI_FfbFreeChain(&c);
            return ok;
        },
        [&] {
            GI_FfbFreeChain(&c);
            ASSERT_EQ(GI_FfbChainAdd(1, &c, cyl.edge[0]), 0);
        });
}

// The build between the two circles, both restarted at a start and run
// through the old seam: a failed build holds no result.
TEST_F(GiAllocSweep, FfbBuildOfRestartedClosedChains)
{
    TWOCYL cyl;
    ASSERT_TRUE(cyl.edge[0] && cyl.edge[1]);
    GI_FFB f{};
    auto reset = [&] {
        GI_FfbFreeChain(&f.chain[0]);
        GI_FfbFreeChain(&f.chain[1]);
        GI_FfbFreeSections(&f);
        KV_OB* r = f.result;
        kv_delete(&r);
        std::memset(&f, 0, sizeof f);
        f.tolerance = 0.005;
        f.end_type = 3;
        f.shape_type = 3;
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(GI_FfbChainAdd(1, &f.chain[i], cyl.edge[i]), 0);
            ASSERT_EQ(GI_FfbChainCurve(&f.chain[i]), 0);
        }
        double d[2], S[3], E[3];
        ASSERT_EQ(kv_domain(f.chain[0].curve, d), 0);
        const double s0 = d[0] + 0.3 * (d[1] - d[0]), e0 = d[0] + 0.1 * (d[1] - d[0]);
        kv_eval1_0(s0, f.chain[0].curve, S);
        kv_eval1_0(e0, f.chain[0].curve, E);
        double S2[3] = {2 * S[0], 2 * S[1], 2}, E2[3] = {2 * E[0], 2 * E[1], 2}, s1 = 0, e1 = 0;
        ASSERT_EQ(kv_crv_closest_param(f.chain[1].curve, S2, 0, &s1), 0);
        ASSERT_EQ(kv_crv_closest_param(f.chain[1].curve, E2, 0, &e1), 0);
        ASSERT_EQ(GI_FfbRestartClosed(&f.chain[0], s0, e0, 1), 0);
        ASSERT_EQ(GI_FfbRestartClosed(&f.chain[1], e1, s1, 1), 0);
        std::swap(f.chain[1].start, f.chain[1].end);
    };
    Sweep(
        "GI_FfbBuild",
        [&](std::vector<double>* out) {
            const int rc = GI_FfbBuild(&f);
            if (rc < 0) {
                EXPECT_EQ(f.result, nullptr);
                return false;
            }
            Disarm();
            KV_OB* ob = f.result;
            *out = Flat(ob);
            return true;
        },
        reset);
    GI_FfbFreeChain(&f.chain[0]);
    GI_FfbFreeChain(&f.chain[1]);
    GI_FfbFreeSections(&f);
    KV_OB* r = f.result;
    kv_delete(&r);
}

TEST_F(GiAllocSweep, PoochReshape)
{
    std::vector<double> ku = {0, 0, 0, 1, 2.5, 3, 3, 3}, kv = {1, 1, 1, 2, 4, 4, 4}, cv;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 5; ++j) cv.insert(cv.end(), {i + 0.1 * j * j, j + 0.2 * std::sin(i), 0.3 * i * j});
    GK_NURBSRF g{};
    g.dim = 3;
    g.order[0] = g.order[1] = 4;
    g.cv_count[0] = 6;
    g.cv_count[1] = 5;
    g.knot[0] = ku.data();
    g.knot[1] = kv.data();
    g.cv = cv.data();
    KV_SURFACE* srf = nullptr;
    ASSERT_EQ(GK_ConvertNurbSrfToKV_SURFACE(&g, &srf), 0);
    const double range[2] = {0.5, 2.5};
    Sweep("GI_PoochReshape", [&](std::vector<double>* out) {
        KV_SURFACE* made = nullptr;
        if (GI_PoochReshape(srf, range, 0, 2.0, &made) != 0) {
            EXPECT_EQ(made, nullptr);
            return false;
        }
        Disarm();
        KV_OB* ob = made;
        *out = Flat(ob);
        kv_delete(&ob);
        return true;
    });
    KV_OB* ob = srf;
    kv_delete(&ob);
}

TEST_F(GiAllocSweep, FitPatchThroughThreeArcs)
{
    KV_OB* picks[3] = {curves_[0], curves_[1], curves_[2]};
    Sweep("GI_FitPatch", [&](std::vector<double>* out) {
        KV_SURFACE* srf = nullptr;
        const int rc = GI_FitPatch(&srf, 3, picks);
        KV_OB* ob = srf;
        if (rc != 0) {
            // A failed fit hands back its surface for the caller to delete.
            if (ob) kv_delete(&ob);
            return false;
        }
        Disarm();
        *out = Flat(ob);
        kv_delete(&ob);
        return true;
    });
}

TEST_F(GiAllocSweep, TorHelixCurve)
{
    const double O[3] = {1, 2, 3}, S[3] = {6, 2, 3}, U[3] = {1, 2, 10};
    Sweep("GI_TorHelixCurve", [&](std::vector<double>* out) {
        KV_SPLINE* made = nullptr;
        const char* fault = nullptr;
        if (GI_TorHelixCurve(O, S, U, 2.0, 3, 0.01, &made, &fault) != 0) {
            EXPECT_EQ(made, nullptr);
            return false;
        }
        Disarm();
        KV_OB* ob = made;
        *out = Flat(ob);
        kv_delete(&ob);
        return true;
    });
}

TEST_F(GiAllocSweep, FfpTriangleFace)
{
    const double A[3] = {0, 0, 0}, B[3] = {4, 0, 0}, C[3] = {4, 3, 1}, D[3] = {0, 3, 1};
    KV_SURFACE* srf = nullptr;
    Sweep(
        "GI_FfpTriangleFace",
        [&](std::vector<double>* out) {
            KV_FACE* made = nullptr;
            if (GI_FfpTriangleFace(A, B, C, srf, &made) != 0) {
                EXPECT_EQ(made, nullptr);
                return false;
            }
            Disarm();
            // Its edges' ends, in order, and the surface.
            for (KV_TEDGE* te = made->ob->te0; te; te = te->next == made->ob->te0 ? nullptr : te->next) {
                double d[2], P[3];
                EXPECT_EQ(kv_domain(te->edge, d), 0);
                kv_eval1_0(d[0], te->edge, P);
                out->insert(out->end(), P, P + 3);
            }
            KV_OB* s = made->srf;
            const std::vector<double> flat = Flat(s);
            out->insert(out->end(), flat.begin(), flat.end());
            KV_OB* ob = made;
            kv_delete(&ob);
            return true;
        },
        // A new surface for every run: the builder takes it over.
        [&] { srf = kv_srf_bilinear_4pt(A, B, C, D); });
}

// The helix and spiral builders of the Helix and Spiral commands: about an
// axis (a helix, a flat spiral) and around the first arc (from its start,
// and from its end with two radii).
TEST_F(GiAllocSweep, HelixAndSpiralBuilders)
{
    const CYLINDERREC cylinder = {{{{1, 2, 3}, {1, 0, 0}, {0, 1, 0}}, 2}, 10};
    const TCONEREC flat = {{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1, 3, 0};
    const struct {
        const char* name;
        std::function<KV_SPLINE*()> build;
    } rows[] = {
        {"HelixFromCylinder", [&] { return HelixFromCylinder(&cylinder, -2.5); }},
        {"SpiralFromCone", [&] { return SpiralFromCone(&flat, 3); }},
        {"HelixAroundCurve", [&] { return HelixAroundCurve(2, 0.5, curves_[0], 0); }},
        {"SpiralAroundCurve", [&] { return SpiralAroundCurve(-1.5, 0.5, 0, curves_[0], 1); }},
    };
    for (const auto& row : rows)
        Sweep(row.name, [&](std::vector<double>* out) {
            KV_SPLINE* made = row.build();
            if (!made) return false;
            Disarm();
            KV_OB* ob = made;
            *out = Flat(ob);
            kv_delete(&ob);
            return true;
        });
}


// corner's steps on the rounded corner of the box x, y, z >= 0: three
// quarter-cylinder strips of radius 1 along its edges, each picked on a
// rail 3 from the corner.
class GiCornerSweep : public GiAllocSweep {
protected:
    void SetUp() override
    {
        GiAllocSweep::SetUp();
        if (HasFatalFailure()) return;
        for (int k = 0; k < 3; ++k) {
            const int i = (k + 1) % 3, j = (k + 2) % 3;
            double a[3] = {0, 0, 0}, b[3] = {0, 0, 0}, O[3] = {0, 0, 0}, A[3] = {0, 0, 0};
            a[i] = b[i] = 1, b[k] = 4, O[i] = O[j] = 1, A[k] = 1;
            KV_SPLINE* profile = kv_bs_line(a, b, 3);
            ASSERT_NE(profile, nullptr);
            KV_SURFACE* srf = nullptr;
            ASSERT_EQ(kv_srf_revolve(profile, O, A, 270, 360, 0, &srf), 0);
            KV_OB* p = profile;
            kv_delete(&p);
            faces_[k] = kv_face_from_srf(srf);
            ASSERT_NE(faces_[k], nullptr);
            picks_[k][i] = 1, picks_[k][k] = 3;
        }
    }
    void TearDown() override
    {
        for (KV_FACE*& f : faces_) {
            KV_OB* o = f;
            kv_delete(&o);
        }
        GiAllocSweep::TearDown();
    }
    // Fresh records with their corner points.
    void Records()
    {
        for (int k = 0; k < 3; ++k) {
            rec_[k] = CORNER_REC{};
            rec_[k].face = faces_[k];
            std::memcpy(rec_[k].pick, picks_[k], sizeof picks_[k]);
            kv_srf_closest_param(faces_[k]->srf, picks_[k], 0, rec_[k].uv);
        }
        ASSERT_EQ(GI_CornerFindPoints(rec_), 0);
    }
    KV_FACE* faces_[3] = {};
    double picks_[3][3] = {};
    CORNER_REC rec_[3] = {};
};

TEST_F(GiCornerSweep, Cutter)
{
    Sweep(
        "GI_CornerCutter",
        [&](std::vector<double>* out) {
            if (GI_CornerCutter(&rec_[0]) != 0) {
                EXPECT_EQ(rec_[0].cutter, nullptr);
                return false;
            }
            Disarm();
            KV_OB* c = rec_[0].cutter;
            KV_OB* bs = static_cast<KV_CURVE*>(c)->bs0;
            *out = Flat(bs);
            kv_delete(&c);
            rec_[0].cutter = nullptr;
            return true;
        },
        [&] { Records(); });
}

// The three cuts and the patch, before anything reaches the document.
TEST_F(GiCornerSweep, CutAndPatch)
{
    Sweep(
        "GI_CornerPrepare",
        [&](std::vector<double>* out) {
            CORNER_CUT cut[3];
            KV_FACE* patch = nullptr;
            if (GI_CornerPrepare(rec_, cut, &patch) != 0) {
                EXPECT_EQ(patch, nullptr);
                for (int k = 0; k < 3; ++k) {
                    EXPECT_EQ(rec_[k].face, faces_[k]);
                    EXPECT_EQ(rec_[k].cutter, nullptr);
                }
                return false;
            }
            Disarm();
            // A run that got round a failure may take another path to
            // the same shape (a cut edge made another way parametrises
            // the fit differently), so the shape is compared: the
            // regions' corners, the patch's corners, and the patch on
            // the sphere about (1, 1, 1) as closely as the fit goes.
            for (KV_FACE* f : {rec_[0].face, rec_[1].face, rec_[2].face, patch}) {
                const double grid = f == patch ? 1e-3 : 1e-6;
                std::vector<std::array<double, 3>> corners;
                KV_TEDGE* te0 = f->ob->te0;
                for (KV_TEDGE* te = te0; te; te = te->next == te0 ? nullptr : te->next) {
                    double d[2], P[3];
                    KV_OB* e = kv_te_edge(te);
                    EXPECT_EQ(kv_domain(e, d), 0);
                    kv_eval1_0(d[te->revedge ? 1 : 0], e, P);
                    std::array<double, 3> c;
                    for (int k = 0; k < 3; ++k) c[k] = std::round(P[k] / grid) * grid + 0.0;
                    corners.push_back(c);
                }
                // Where the ring starts is no part of the shape.
                std::sort(corners.begin(), corners.end());
                for (const auto& c : corners) out->insert(out->end(), c.begin(), c.end());
                out->push_back(kv_num_components(f));
            }
            double dm[4], worst = 0, P[3];
            EXPECT_EQ(kv_domain(patch->srf, dm), 0);
            for (int a = 0; a < 40; ++a)
                for (int b = 0; b < 40; ++b) {
                    const double u = dm[0] + (a + 0.5) * (dm[2] - dm[0]) / 40;
                    const double v = dm[1] + (b + 0.5) * (dm[3] - dm[1]) / 40;
                    int flag = 0;
                    if (kv_pt_in_face(u, v, patch->ob, &flag) != 1) continue;
                    kv_eval2_0(u, v, patch->srf, P);
                    worst = std::max(worst, std::fabs(std::hypot(P[0] - 1, P[1] - 1, P[2] - 1) - 1));
                }
            EXPECT_LE(worst, 0.0125);
            GI_CornerRelease(rec_, cut, &patch);
            return true;
        },
        [&] { Records(); });
}

// The fitted surface cut down to the loop of four lines: the face made,
// the cut and the region taken out of the list.
TEST_F(GiAllocSweep, TrimSurfaceByLoop)
{
    const double c[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const double s[4][3] = {{-1, -1, 0}, {2, -1, 0}, {2, 2, 0}, {-1, 2, 0}};
    KV_LIST* loop = reinterpret_cast<KV_LIST*>(kv_new(KV_LIST_ID));
    ASSERT_NE(loop, nullptr);
    for (int i = 0; i < 4; ++i) kv_list_add(loop, kv_crv_line(c[i], c[(i + 1) % 4], 3), 1);
    KV_SURFACE* srf = nullptr;
    Sweep(
        "GI_TrimSurfaceByLoop",
        [&](std::vector<double>* out) {
            KV_FACE* face = nullptr;
            const int rc = GI_TrimSurfaceByLoop(&srf, loop, &face);
            if (srf) {
                EXPECT_NE(rc, 0);
                KV_OB* ob = srf;
                kv_delete(&ob);
                srf = nullptr;
            }
            if (rc != 0) {
                EXPECT_EQ(face, nullptr);
                return false;
            }
            Disarm();
            EXPECT_NE(face, nullptr);
            if (!face) return false;
            // Its boundaries and the ends of their p-curves, in ring order.
            KV_BOUNDARY* b = face->ob;
            do {
                out->push_back(-1);
                KV_TEDGE* te = b->te0;
                do {
                    double d[2], P[3] = {0, 0, 0};
                    EXPECT_EQ(kv_domain(te->pedge, d), 0);
                    kv_eval1_0(d[0], te->pedge, P);
                    for (int k = 0; k < 2; ++k) out->push_back(std::round(P[k] * 1e9) / 1e9);
                    te = te->next;
                } while (te != b->te0);
                b = b->next;
            } while (b != face->ob);
            KV_OB* ob = face;
            kv_delete(&ob);
            return true;
        },
        [&] { srf = kv_srf_bilinear_4pt(s[0], s[1], s[2], s[3]); });
    KV_OB* l = loop;
    kv_delete(&l);
}

// Ends and midpoints of curves, as numbers.
std::vector<double> CurvePoints(int count, KV_OB** curves)
{
    std::vector<double> v = {double(count)};
    for (int i = 0; i < count; ++i) {
        double d[2], P[3];
        EXPECT_EQ(kv_domain(curves[i], d), 0);
        for (double t : {d[0], 0.5 * (d[0] + d[1]), d[1]}) {
            kv_eval1_0(t, curves[i], P);
            v.insert(v.end(), P, P + 3);
        }
    }
    return v;
}

// The square face [0, 4]^2 at z 0.
KV_FACE* SweepSquareFace()
{
    const double P0[3] = {0, 0, 0}, P1[3] = {4, 0, 0}, P2[3] = {0, 4, 0};
    KV_SURFACE* s = kv_srf_plane_3pt(P0, P1, P2);
    return s ? kv_face_from_srf(s) : nullptr;
}

TEST_F(GiAllocSweep, CollectNakedEdgeCurves)
{
    KV_FACE* face = SweepSquareFace();
    ASSERT_NE(face, nullptr);
    Sweep("GI_CollectNakedEdgeCurves", [&](std::vector<double>* out) {
        GI_CURVE_ARRAY a{};
        const int rc = GI_CollectNakedEdgeCurves(&a, face);
        Disarm();
        if (rc == 0) *out = CurvePoints(a.count, a.curves);
        GI_FreeCurveArray(&a);
        return rc == 0;
    });
    KV_OB* ob = face;
    kv_delete(&ob);
}

// A circle r 1 above the square face, projected down onto it.
TEST_F(GiAllocSweep, ProjectCurveToFace)
{
    KV_FACE* face = SweepSquareFace();
    ASSERT_NE(face, nullptr);
    const double a[3] = {3, 2, 40}, m[3] = {2, 3, 40}, b[3] = {1, 2, 40};
    int status = 0;
    KV_OB* circle = kv_crv_circle_3pt(a, m, b, 3, &status);
    ASSERT_NE(circle, nullptr);
    KV_SPLINE* bs = nullptr;
    const double N[3] = {0, 0, 1};
    Sweep(
        "GI_ProjectCurveToFace",
        [&](std::vector<double>* out) {
            int count = 0, capacity = 0;
            KV_OB** curves = nullptr;
            const int rc = GI_ProjectCurveToFace(face, N, &bs, &count, &capacity, &curves);
            Disarm();
            EXPECT_EQ(bs, nullptr);
            if (rc < 0) {
                EXPECT_EQ(count, 0);
            }
            if (rc > 0) *out = CurvePoints(count, curves);
            for (int i = 0; i < count; ++i) kv_delete(&curves[i]);
            free(curves);
            return rc > 0;
        },
        [&] { ASSERT_GE(kv_convert_to_bs(circle, &bs), 0); });
    kv_delete(&circle);
    KV_OB* ob = face;
    kv_delete(&ob);
}

// ------------------------------------------------- offsets and the merge

// Three offset squares in a row joined into one shell: a failed join
// hands back every face it did not take (nothing leaks) and reports fewer
// joined.
TEST_F(GiAllocSweep, JoinOffsetFaces)
{
    KV_FACE* faces[3] = {};
    Sweep(
        "GI_JoinOffsetFaces",
        [&](std::vector<double>* out) {
            KV_SHELL* shell = nullptr;
            const int left = GI_JoinOffsetFaces(3, faces, &shell);
            Disarm();
            const int joined = shell ? kv_num_components(shell) : 0;
            *out = {double(left), double(joined), shell ? double(shell->outer) : 9.0};
            EXPECT_EQ(left + joined, 3);
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(faces[i] == nullptr, i >= left) << i;
                KV_OB* f = faces[i];
                kv_delete(&f);
                faces[i] = nullptr;
            }
            if (shell) {
                EXPECT_EQ(kv_check(shell), 0);
            }
            KV_OB* s = shell;
            kv_delete(&s);
            return left == 0 && joined == 3;
        },
        [&] {
            for (int i = 0; i < 3; ++i) {
                const double a[3] = {4.0 * i, 0, 1}, b[3] = {4.0 * i + 4, 0, 1}, c[3] = {4.0 * i, 4, 1};
                faces[i] = kv_face_from_srf(kv_srf_plane_3pt(a, b, c));
            }
        });
}

// srfmerge's copies through the join: a flipped, transposed quadratic
// beside a linear square (degrees raised, knots merged, the rational form
// taken over): a failure frees both copies; the faces are not changed.
TEST_F(GiAllocSweep, SrfMergeCopiesThroughTheJoin)
{
    const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 1, 0};
    KV_FACE* fa = kv_face_from_srf(kv_srf_plane_3pt(a, b, c));
    // u (quadratic) along y, v along x: normal -z, so flipped
    double pts[18];
    for (int r = 0; r < 2; ++r)
        for (int q = 0; q < 3; ++q) {
            double* p = pts + 3 * (3 * r + q);
            p[0] = 1 + r, p[1] = q * 0.5, p[2] = r * 0.2;
        }
    int st = 0;
    KV_SURFACE* s = kv_bld_srf_data(2, 1, nullptr, 1, 1, nullptr, 0, 0, pts, 3, 0, &st);
    ASSERT_NE(s, nullptr);
    KV_FACE* fb = kv_face_from_srf(s);
    ASSERT_TRUE(fa && fb);
    fb->flipnorm = 1;
    KV_OB* before_a = kv_copy(fa);
    KV_OB* before_b = kv_copy(fb);
    Sweep("srfmerge's copies", [&](std::vector<double>* out) {
        KV_SURFACE* A = nullptr;
        KV_SURFACE* B = nullptr;
        int sa = 0, sb = 0;
        const int prep = GI_SrfMergePrepare(fa, fb, 0.01, &A, &B, &sa, &sb);
        if (prep != 0) {
            Disarm();
            EXPECT_EQ(prep, -1);
            EXPECT_TRUE(A == nullptr && B == nullptr);
            return false;
        }
        KV_SURFACE* merged = GI_SrfMergeJoin(&A, sa, &B, sb);
        Disarm();
        EXPECT_TRUE(A == nullptr && B == nullptr);
        if (!merged) return false;
        KV_OB* m = merged;
        *out = Flat(m);
        kv_delete(&m);
        return true;
    });
    EXPECT_EQ(kv_compare(fa, before_a), 0);
    EXPECT_EQ(kv_compare(fb, before_b), 0);
    for (KV_OB* ob : {(KV_OB*)fa, (KV_OB*)fb, before_a, before_b}) {
        KV_OB* o = ob;
        kv_delete(&o);
    }
}

// ------------------------------------------------------ variable-radius blends

// The cubic law; its straight fallback is how the builder answers a cubic
// it could not make, and counts as that failure.
TEST_F(GiAllocSweep, VrbRadiusLaw)
{
    Sweep("GI_BuildRadiusLaw", [this](std::vector<double>* out) {
        GI_RADIUSPT pts[] = {{0, 1}, {1, 3}, {2, 3}, {3, 1}};
        KV_SPLINE* law = GI_BuildRadiusLaw(0, 4, pts);
        Disarm();
        const bool cubic = law && law->m == 3;
        if (cubic) *out = Flat(law);
        vrbfix::Drop(&law);
        return cubic;
    });
}

// Planes at 90 degrees, radius 1: the blend surface, whose making runs
// through the rails.  Coarse tolerances keep the run small (three samples
// across): every failure point is a whole blend, and at the working
// tolerances the sweep ran for nine minutes.
TEST_F(GiAllocSweep, VrbBlendPlanes)
{
    vrbfix::CREASE pl(90);
    KV_SPLINE* law = vrbfix::Law(0, {{0, 1}, {10, 1}});
    ASSERT_NE(law, nullptr);
    const vrbfix::TOLS t = {1e-4, 0.3, 0.2};
    for (int want_surface : {1}) {
        Sweep(want_surface ? "GI_VrbBlend surface" : "GI_VrbBlend rails",
              [&](std::vector<double>* out) {
                  KV_SURFACE* s = nullptr;
                  KV_SPLINE *ra = nullptr, *rb = nullptr;
                  const int rc = GI_VrbBlend(pl.A, pl.B, 0, 1, vrbfix::kPi / 2, pl.AngleB(), t.eps,
                                             t.tol, t.angtol, pl.spine, law,
                                             want_surface ? nullptr : &ra,
                                             want_surface ? nullptr : &rb,
                                             want_surface ? &s : nullptr);
                  Disarm();
                  // A code or nothing: never one rail without the other.
                  EXPECT_EQ(ra == nullptr, rb == nullptr);
                  const bool made = rc == 0 && (want_surface ? s != nullptr : ra && rb);
                  if (made) {
                      *out = want_surface ? Snapped(Flat(s)) : Snapped(Flat(ra));
                      if (!want_surface) {
                          const std::vector<double> b = Snapped(Flat(rb));
                          out->insert(out->end(), b.begin(), b.end());
                      }
                  }
                  vrbfix::Drop(&s);
                  vrbfix::Drop(&ra);
                  vrbfix::Drop(&rb);
                  return made;
              });
    }
    vrbfix::Drop(&law);
}

// The rail on plane A cut by tube A's approximation, made outside the
// failing window.
TEST_F(GiAllocSweep, VrbTubeRail)
{
    vrbfix::CREASE pl(90);
    KV_SPLINE* law = vrbfix::Law(0, {{0, 1}, {10, 2}});
    ASSERT_NE(law, nullptr);
    KV_SURFACE* tube = kv_bld_srf_tube(pl.A, pl.spine, 0, law, 0, vrbfix::kPi / 2,
                                       1.5 * vrbfix::kPi, nullptr);
    ASSERT_NE(tube, nullptr);
    KV_SURFACE* bcub = kv_srf_bcub(tube, 5, 10);
    ASSERT_NE(bcub, nullptr);
    const vrbfix::TOLS t = vrbfix::Tolerances();
    Sweep("GI_TubeRail", [&](std::vector<double>* out) {
        KV_SPLINE* rail = nullptr;
        const int rc = GI_TubeRail(pl.A, bcub, t.eps, t.tol, &rail);
        Disarm();
        EXPECT_EQ(rc == 0, rail != nullptr);
        if (rail) *out = Snapped(Flat(rail));
        vrbfix::Drop(&rail);
        return rc == 0;
    });
    vrbfix::Drop(&bcub);
    vrbfix::Drop(&tube);
    vrbfix::Drop(&law);
}

// The plane z = 4 across the cylinder of radius 5: one circle, with its
// parameter curves on both surfaces.
TEST_F(GiAllocSweep, FaceIntersectionCurve)
{
    const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 10};
    const double a[3] = {-8, -8, 4}, b[3] = {8, -8, 4}, c[3] = {-8, 8, 4};
    int status = 0;
    KV_OB* cyl = kv_srf_cylinder(P, Q, 5, &status);
    KV_OB* plane = kv_srf_plane_3pt(a, b, c);
    ASSERT_NE(cyl, nullptr);
    ASSERT_NE(plane, nullptr);
    double fine = 0, coarse = 0;
    kv_get_tol_fine(&fine);
    kv_get_tol_coarse(&coarse);
    Sweep("GI_FaceIntersectionCurve", [&](std::vector<double>* out) {
        KV_CURVE *pa = nullptr, *pb = nullptr, *crv = nullptr;
        const int rc = GI_FaceIntersectionCurve(static_cast<KV_SURFACE*>(plane),
                                                static_cast<KV_SURFACE*>(cyl), fine, coarse, &pa,
                                                &pb, &crv);
        Disarm();
        if (rc != 0) {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(pa, nullptr);
            EXPECT_EQ(pb, nullptr);
            EXPECT_EQ(crv, nullptr);
            return false;
        }
        KV_OB* three = crv;
        *out = Snapped(CurvePoints(1, &three));
        for (KV_CURVE* pc : {pa, pb}) {
            double d[2], uv[2];
            EXPECT_EQ(kv_domain(pc, d), 0);
            for (double t : {d[0], d[1]}) {
                kv_eval1_0(t, pc, uv);
                out->push_back(std::round(uv[0] * 1e9) / 1e9 + 0.0);
                out->push_back(std::round(uv[1] * 1e9) / 1e9 + 0.0);
            }
        }
        for (KV_OB* ob : {(KV_OB*)pa, (KV_OB*)pb, (KV_OB*)crv}) kv_delete(&ob);
        return true;
    });
    kv_delete(&cyl);
    kv_delete(&plane);
}

// The sweep's rails on the plane z = 0 trimmed to the disc of radius 2: a
// rail inside extended to the square both ways, one across cut back at
// the circle.  A failure answers -1 and leaves the rail as it was.
TEST_F(GiAllocSweep, VrbfsExtendAndTrimRail)
{
    int status = 0;
    const double a[3] = {2, 0, 0}, m[3] = {0, 2, 0}, b[3] = {-2, 0, 0};
    KV_CURVE* circle = kv_crv_circle_3pt(a, m, b, 3, &status);
    ASSERT_NE(circle, nullptr);
    const double O[3] = {0, 0, 0}, N[3] = {0, 0, 1}, U[3] = {1, 0, 0}, V[3] = {0, 1, 0};
    KV_FACE* disc = kv_bld_planar_face(&circle, O, N, U, V);
    ASSERT_NE(disc, nullptr);
    const double p0[2] = {-0.5, 1}, p1[2] = {0.5, 1.5}, q0[2] = {-3, 1}, q1[2] = {3, 1};
    KV_SPLINE* inside = kv_bs_line(p0, p1, 2);
    KV_SPLINE* across = kv_bs_line(q0, q1, 2);
    ASSERT_NE(inside, nullptr);
    ASSERT_NE(across, nullptr);
    const struct {
        const char* name;
        int (*call)(KV_SPLINE**, KV_FACE*);
        KV_SPLINE* input;
    } rows[] = {{"GI_ExtendRail", GI_ExtendRail, inside}, {"GI_TrimRail", GI_TrimRail, across}};
    for (const auto& row : rows) {
        const std::vector<double> given = Flat(row.input);
        KV_SPLINE* rail = nullptr;
        Sweep(
            row.name,
            [&](std::vector<double>* out) {
                KV_SPLINE* keep = rail;
                const int rc = row.call(&rail, disc);
                Disarm();
                if (rc != 0) {
                    EXPECT_EQ(rc, -1);
                    EXPECT_EQ(rail, keep);
                    EXPECT_EQ(Flat(rail), given) << "the rail unchanged";
                    return false;
                }
                EXPECT_NE(rail, keep);
                *out = Snapped(Flat(rail));
                return true;
            },
            [&] {
                vrbfix::Drop(&rail);
                rail = static_cast<KV_SPLINE*>(kv_copy(row.input));
                ASSERT_NE(rail, nullptr);
            });
        vrbfix::Drop(&rail);
    }
    vrbfix::Drop(&inside);
    vrbfix::Drop(&across);
    vrbfix::Drop(&disc);
}

// ------------------------------------------------------------ refits

// smooth's "C2" on a cubic with two double knots: a failed run leaves the
// spline as it was.
TEST_F(GiAllocSweep, SmoothKnotsC2)
{
    double knots[10] = {0, 0, 0, 1, 1, 3, 3, 4, 4, 4};
    double cv[24] = {0, 0, 0, 1, 2, 0, 2, -1, 1, 3, 3, 0, 4, 0, 2, 5, 1, 0, 6, 0, 0, 7, 2, 1};
    GK_NURB n{3, 0, 4, 8, cv, knots};
    KV_SPLINE* input = nullptr;
    ASSERT_EQ(GK_ConvertNurbToKV_SPLINE(&n, &input), 0);
    const std::vector<double> original = Flat(input);
    KV_SPLINE* work = nullptr;
    Sweep(
        "GI_SmoothKnotsC2",
        [&](std::vector<double>* out) {
            KV_SPLINE* was = work;
            const int rc = GI_SmoothKnotsC2(&work);
            Disarm();
            if (rc == 0) {
                *out = Flat(work);
            } else {
                EXPECT_EQ(work, was);
                EXPECT_EQ(Flat(work), original);
            }
            KV_OB* ob = work;
            kv_delete(&ob);
            work = nullptr;
            return rc == 0;
        },
        [&] { work = static_cast<KV_SPLINE*>(kv_copy(input)); });
    KV_OB* ob = input;
    kv_delete(&ob);
}

// beaut's kink removal on a polyline with one corner: two stretches, the
// second refit failing as well as the first; a failed run leaves nothing.
TEST_F(GiAllocSweep, RefitBetweenKinks)
{
    const double pts[9] = {0, 0, 0, 3, 0, 0, 3, 3, 0};
    KV_CURVE* poly = nullptr;
    ASSERT_EQ(kv_polyline(3, pts, &poly), 0);
    KV_SPLINE* B = nullptr;
    ASSERT_GE(kv_convert_to_bs(poly, &B), 0);
    Sweep("GI_RefitBetweenKinks", [&](std::vector<double>* out) {
        KV_CURVE* made = nullptr;
        const int rc = GI_RefitBetweenKinks(B, 0.01, &made);
        Disarm();
        EXPECT_EQ(made != nullptr, rc == 0);
        if (made) {
            EXPECT_EQ(made->nbs, 2);
            KV_OB* ob = made;
            *out = CurvePoints(1, &ob);
            kv_delete(&ob);
        }
        return rc == 0;
    });
    KV_OB* ob = B;
    kv_delete(&ob);
    ob = poly;
    kv_delete(&ob);
}

// ------------------------------------------------------- rb and ffblend

// rb's records on the top face of the box [0, 10]^3: the ring whole (sides,
// radius, spines) or nothing.
TEST_F(GiAllocSweep, RbEdgeRecords)
{
    const double P[3] = {0, 0, 0}, D[3] = {10, 10, 10};
    KV_OB* box = kv_bld_box_shell(P, D);
    ASSERT_NE(box, nullptr);
    KV_FACE* top = nullptr;
    for (KV_FACE* f : topocheck::FacesOf(box)) {
        double d[4], Q[3];
        ASSERT_EQ(kv_domain(f->srf, d), 0);
        kv_eval2_0(0.5 * (d[0] + d[2]), 0.5 * (d[1] + d[3]), f->srf, Q);
        if (std::fabs(Q[2] - 10) < 1e-9) top = f;
    }
    ASSERT_NE(top, nullptr);
    Sweep("GI_RbPickEdges' records", [&](std::vector<double>* out) {
        GI_BALLBLEND stale{};
        GI_BALLBLEND* ring = &stale;
        const int rc = GI_RbEdgeRecords(top, 1.0, 0.01, &ring);
        Disarm();
        if (rc != 0) {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(ring, nullptr);
            return false;
        }
        GI_BALLBLEND* b = ring;
        do {
            out->insert(out->end(), {double(b->side[0]), double(b->side[1]), b->radius, b->tolerance});
            out->push_back(b->face[0] == top);
            const std::vector<double> spine = Flat(b->spine->bs0);
            out->insert(out->end(), spine.begin(), spine.end());
            b = b->next;
        } while (b != ring);
        GI_RbFreeRing(ring);
        return true;
    });
    kv_delete(&box);
}

// The document as numbers: per object its type and its faces' areas (the
// vector shoelace over the loops), sorted.
std::vector<std::vector<double>> DocumentAreas()
{
    std::vector<std::vector<double>> doc;
    for (KV_OB* ob : topocheck::DocObjects()) {
        std::vector<double> v;
        for (KV_FACE* f : topocheck::FacesOf(ob)) {
            double twice[3] = {0, 0, 0};
            for (KV_OB* bnd : topocheck::Members(f))
                for (KV_OB* e : topocheck::Members(bnd)) {
                    KV_CURVE* pc = reinterpret_cast<KV_TEDGE*>(e)->pedge;
                    double d[2], last[3] = {0, 0, 0};
                    kv_domain(pc, d);
                    for (int k = 0; k <= 40; ++k) {
                        double uv[2], Q[3];
                        kv_eval1_0(d[0] + (d[1] - d[0]) * k / 40.0, pc, uv);
                        kv_eval2_0(uv[0], uv[1], f->srf, Q);
                        if (k > 0) {
                            twice[0] += last[1] * Q[2] - last[2] * Q[1];
                            twice[1] += last[2] * Q[0] - last[0] * Q[2];
                            twice[2] += last[0] * Q[1] - last[1] * Q[0];
                        }
                        std::memcpy(last, Q, sizeof last);
                    }
                }
            v.push_back(std::round(0.5 * std::hypot(twice[0], twice[1], twice[2]) * 1e6) / 1e6);
        }
        std::sort(v.begin(), v.end());
        v.insert(v.begin(), double(kv_type(ob)));
        doc.push_back(v);
    }
    std::sort(doc.begin(), doc.end());
    return doc;
}

struct TRIMROW {
    const char* what;
    bool shell;
};

// ffblend's cut with the n-th kernel, then GK, allocation failing: each
// face cut as in the clean run or left whole (a shell's in one copy that
// replaces it once), the document back as it was after Undo, nothing
// leaked.
TEST_F(GiAllocSweep, FfblendTrim)
{
    const TRIMROW rows[] = {{"two lone squares", false}, {"two faces of a box shell", true}};
    static std::function<int()> body;
    RegisterCommand("TrimSweepRun", +[]() -> int { return body(); });
    for (const TRIMROW& row : rows) {
        SCOPED_TRACE(row.what);
        KV_FACE* A = nullptr;
        KV_FACE* B = nullptr;
        balltest::P3 pa, pb;
        if (row.shell) {
            const double P[3] = {0, 0, 0}, D[3] = {10, 10, 10};
            KV_OB* box = kv_bld_box_shell(P, D);
            ASSERT_NE(box, nullptr);
            for (KV_FACE* f : topocheck::FacesOf(box)) {
                double d[4], Q[3];
                ASSERT_EQ(kv_domain(f->srf, d), 0);
                kv_eval2_0(0.5 * (d[0] + d[2]), 0.5 * (d[1] + d[3]), f->srf, Q);
                if (std::fabs(Q[2] - 10) < 1e-9) A = f;
                if (std::fabs(Q[1]) < 1e-9) B = f;
            }
            ASSERT_NE(Wrap(box), nullptr);
            pa = {5, 7, 10}, pb = {5, 0, 3};
        } else {
            A = balltest::Plane({-2, 0, 0}, {2, 0, 0}, {-2, 4, 0});
            B = balltest::Plane({0, 0, -2}, {0, 0, 2}, {0, 4, -2});
            ASSERT_NE(Wrap(A), nullptr);
            ASSERT_NE(Wrap(B), nullptr);
            pa = {1.5, 2, 0}, pb = {0, 2, 1.5};
        }
        ASSERT_TRUE(A && B);
        GI_BALLBLEND b{};
        b.face[0] = A;
        b.face[1] = B;
        for (int k = 0; k < 3; ++k) b.pick[0][k] = pa[(size_t)k], b.pick[1][k] = pb[(size_t)k];
        b.side[0] = balltest::SideFlag(A, pa, pb);
        b.side[1] = balltest::SideFlag(B, pb, pa);
        b.radius = 1.0;
        kv_get_tol_coarse(&b.tolerance);
        body = [&] { return int(GI_BallBlend(&b, 0, 0) == 0); };
        ASSERT_EQ(Run("TrimSweepRun", ""), 1);
        ASSERT_TRUE(b.rail[0] && b.rail[1]);
        KV_OB* surface = b.result;
        b.result = nullptr;
        body = [&] { return int(GI_FfblendTrim(&b) == 0); };
        const auto whole = DocumentAreas();
        ASSERT_EQ(Run("TrimSweepRun", ""), 1);
        const auto clean = DocumentAreas();
        ASSERT_NE(clean, whole);
        Typed({"Undo"});
        ASSERT_EQ(DocumentAreas(), whole);
        // Lone squares may come out with one cut and the other whole.
        std::vector<std::vector<std::vector<double>>> allowed = {whole, clean};
        if (!row.shell) {
            auto one = [](const std::vector<double>& a, const std::vector<double>& b) {
                std::vector<std::vector<double>> v = {a, b};
                std::sort(v.begin(), v.end());
                return v;
            };
            allowed.push_back(one(whole[0], clean[0]));
            allowed.push_back(one(whole[0], clean[1]));
            allowed.push_back(one(whole[1], clean[0]));
            allowed.push_back(one(whole[1], clean[1]));
        }
        // A shell may come out with one of its faces cut (the other's
        // split failed).
        if (row.shell) {
            auto partial = clean;
            for (auto& o : partial)
                if (o[0] == double(KV_SHELL_ID)) o = {double(KV_SHELL_ID), 90, 100, 100, 100, 100, 100};
            std::sort(partial.begin(), partial.end());
            allowed.push_back(partial);
        }
        for (int which = 0; which < 2; ++which) {
            int failures = 0;
            // Drawing the fragments takes display nodes from GK memory: where
            // their pool needs a block the display says so in a box of its own.
            headless::SetStrict(which == 0);
            for (long n = 1; n < 100000; ++n) {
                if (which == 0)
                    kv_alloc_fail_at(n);
                else
                    gk_alloc_fail_at(n);
                const size_t shown = headless::MessageBoxLog().size();
                Run("TrimSweepRun", "");
                const long made = which == 0 ? kv_alloc_count() : gk_alloc_count();
                kv_alloc_fail_at(0);
                gk_alloc_fail_at(0);
                for (size_t m = shown; m < headless::MessageBoxLog().size(); ++m)
                    EXPECT_EQ(headless::MessageBoxLog()[m].text,
                              "Malloc failed in DisplayStartObj ()")
                        << n;
                const auto got = DocumentAreas();
                if (std::find(allowed.begin(), allowed.end(), got) == allowed.end()) {
                    std::string what;
                    for (const auto& o : got) {
                        what += "[";
                        for (double x : o) what += std::to_string(x) + " ";
                        what += "]";
                    }
                    const auto& boxes = headless::MessageBoxLog();
                    if (!boxes.empty()) what += " box: " + boxes.back().text;
                    ADD_FAILURE() << n << (which ? " (GK): " : ": ") << what;
                }
                if (got != clean) ++failures;
                if (got != whole) {
                    Typed({"Undo"});
                    EXPECT_EQ(DocumentAreas(), whole) << n;
                }
                if (made < n) break;
            }
            if (which == 0) {
                EXPECT_GT(failures, 0);
            }
        }
        headless::SetStrict(true);
        GI_BallFree(&b);
        kv_delete(&surface);
        body = nullptr;
    }
}

// ------------------------------------------------------ variable-radius sweep

// A rail from the square's corner to inside its far edge: both ends found
// as in the clean run or a code, the rail and face as they were.
TEST_F(GiAllocSweep, VrbfsLocateRailEnds)
{
    KV_FACE* face = kv_face_from_srf(vrbfix::Plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 10, 10));
    ASSERT_NE(face, nullptr);
    const double p[2] = {0, 0}, q[2] = {10, 4};
    KV_SPLINE* rail = kv_bs_line_t(0, 10, p, q, 2);
    ASSERT_NE(rail, nullptr);
    const std::vector<double> rail_before = Flat(rail);
    Sweep("GI_LocateRailEnds", [&](std::vector<double>* out) {
        GI_VRBSIDE s{};
        s.rail = rail;
        s.face = face;
        s.tol = 0.01;
        const int rc = GI_LocateRailEnds(&s);
        Disarm();
        EXPECT_EQ(Flat(rail), rail_before);
        EXPECT_EQ(s.rail, rail);
        EXPECT_EQ(s.face, face);
        if (rc != 0) return false;
        for (int k = 0; k < 2; ++k) {
            out->push_back(s.end_kind[k]);
            out->push_back(s.end_param[k]);
            out->insert(out->end(), s.end_point[k], s.end_point[k] + 3);
        }
        *out = Snapped(*out);
        return true;
    });
    vrbfix::Drop(&rail);
    vrbfix::Drop(&face);
}

// The sweep in the corner of two planes, rails at 1 to 2 from the crease,
// squared to the rails (mode 1): a surface as in the clean run or a code,
// the sides and end shapes as they were.
TEST_F(GiAllocSweep, VrbfsSweep)
{
    KV_FACE* A = kv_face_from_srf(vrbfix::Plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 10, 5));
    KV_FACE* B = kv_face_from_srf(vrbfix::Plane({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 10, 5));
    ASSERT_TRUE(A && B);
    const double p[2] = {0, 1}, q[2] = {10, 2};
    KV_SPLINE* ra = kv_bs_line_t(0, 10, p, q, 2);
    KV_SPLINE* rb = kv_bs_line_t(0, 10, p, q, 2);
    ASSERT_TRUE(ra && rb);
    GI_VRBSIDE a{}, b{};
    a.rail = ra, a.face = A, a.tol = 0.01;
    b.rail = rb, b.face = B, b.tol = 0.01;
    ASSERT_EQ(GI_AnalyseRailEnds(&a, &b), 0);
    GK_NURB s1{}, s0{};
    ASSERT_EQ(GI_EndShapes(&a, &b, &s1, &s0), 0);
    const GI_VRBSIDE a_before = a, b_before = b;
    const std::vector<double> shapes_before[2] = {Flat(s0), Flat(s1)};
    const uint32_t word = GI_VrbModeWord;
    GI_VrbModeWord = 1;
    Sweep("GI_VrbSweep", [&](std::vector<double>* out) {
        KV_SURFACE* srf = nullptr;
        const int rc = GI_VrbSweep(&a, &b, &s1, &s0, 1, &srf);
        Disarm();
        EXPECT_EQ(std::memcmp(&a, &a_before, sizeof a), 0);
        EXPECT_EQ(std::memcmp(&b, &b_before, sizeof b), 0);
        EXPECT_EQ(Flat(s0), shapes_before[0]);
        EXPECT_EQ(Flat(s1), shapes_before[1]);
        EXPECT_EQ(rc == 0, srf != nullptr);
        if (srf) *out = Snapped(Flat(srf));
        vrbfix::Drop(&srf);
        return rc == 0;
    });
    GI_VrbModeWord = word;
    GI_FreeShape(&s0);
    GI_FreeShape(&s1);
    vrbfix::Drop(&ra);
    vrbfix::Drop(&rb);
    vrbfix::Drop(&A);
    vrbfix::Drop(&B);
}

// ------------------------------------------------------------ c2view

// c2view's kernel path: the circle of radius 2 in Top and a line at height
// 1 seen from Front meet in the circle lifted to z = 1.  Both extrusions,
// the header and the intersection fail in turn; the views are never
// changed and a failed run hands out nothing.
TEST_F(GiAllocSweep, TwoViewCurves)
{
    const double a[3] = {2, 0, 0}, m[3] = {0, 2, 0}, b[3] = {-2, 0, 0};
    const double l0[3] = {-3, 0, 1}, l1[3] = {3, 0, 1};
    const double N0[3] = {0, 0, 1}, N1[3] = {0, 1, 0};
    int status = 0;
    KV_OB* circle = kv_crv_circle_3pt(a, m, b, 3, &status);
    ASSERT_NE(circle, nullptr);
    KV_SPLINE* view0 = nullptr;
    ASSERT_GE(kv_convert_to_bs(circle, &view0), 0);
    kv_delete(&circle);
    KV_SPLINE* view1 = kv_bs_line(l0, l1, 3);
    ASSERT_NE(view1, nullptr);
    const std::vector<double> before0 = Flat(view0), before1 = Flat(view1);
    double fine = 0, coarse = 0;
    kv_get_tol_fine(&fine);
    kv_get_tol_coarse(&coarse);
    Sweep("GI_TwoViewCurves", [&](std::vector<double>* out) {
        KV_XSS_3D_HEADER* h = nullptr;
        const int rc = GI_TwoViewCurves(view0, view1, N0, N1, coarse, fine, &h);
        Disarm();
        EXPECT_EQ(Flat(view0), before0);
        EXPECT_EQ(Flat(view1), before1);
        if (rc != 0) {
            EXPECT_EQ(h, nullptr);
            return false;
        }
        EXPECT_EQ(h->srfA, nullptr);
        EXPECT_EQ(h->srfB, nullptr);
        std::vector<KV_OB*> curves;
        KV_CRVS* c = h->x_crvs ? h->x_crvs->crvs0 : nullptr;
        for (int i = 0; c && i < h->x_crvs->n; ++i, c = c->next) curves.push_back(c->crv);
        *out = Snapped(CurvePoints((int)curves.size(), curves.data()));
        kv_free_xss3d(&h);
        return true;
    });
    KV_OB* drop[2] = {view0, view1};
    for (KV_OB*& ob : drop) kv_delete(&ob);
}

// ------------------------------------------------------- curves on faces

// cof's curve through parameter pairs on a cylinder, cofoff's base curves
// of a line on a plane, and flowline's pieces across a square's hole.
TEST_F(GiAllocSweep, CurvesOnFaces)
{
    const double o[3] = {0, 0, 0}, x[3] = {10, 0, 0}, y[3] = {0, 10, 0};
    int status = 0;
    KV_FACE* cyl = kv_face_from_srf(kv_srf_cylinder(o, x, 3, &status));
    KV_FACE* plane = kv_face_from_srf(kv_srf_plane_3pt(o, x, y));
    KV_FACE* holed = holedface::HoledSquare(0, 0, 10);
    ASSERT_NE(cyl, nullptr);
    ASSERT_NE(plane, nullptr);
    ASSERT_NE(holed, nullptr);
    const double pairs[6] = {1, 0.3, 4, 1.2, 8, 0.6};
    double P0[3], Q[3];
    ASSERT_GE(kv_eval2_0(pairs[0], pairs[1], cyl->srf, P0), 0);
    ASSERT_GE(kv_eval2_0(pairs[4], pairs[5], cyl->srf, Q), 0);
    const double D[3] = {1, 0, 0};
    Sweep("GI_CurveOnFaceThrough", [&](std::vector<double>* out) {
        KV_OB* crv = nullptr;
        const int rc = GI_CurveOnFaceThrough(cyl->srf, 3, pairs, P0, D, Q, D, 0.01, &crv);
        Disarm();
        if (rc != 0) {
            EXPECT_EQ(crv, nullptr);
            return false;
        }
        *out = CurvePoints(1, &crv);
        kv_delete(&crv);
        return true;
    });
    const double a[3] = {1, 5, 0}, b[3] = {9, 2, 0};
    KV_OB* line = kv_bs_line(a, b, 3);
    ASSERT_NE(line, nullptr);
    Sweep("GI_FaceCurveBase", [&](std::vector<double>* out) {
        KV_CURVE* base = nullptr;
        KV_CURVE* pcrv = nullptr;
        const int rc = GI_FaceCurveBase(plane, line, 0.01, &base, &pcrv);
        Disarm();
        if (rc != 0) {
            EXPECT_EQ(base, nullptr);
            EXPECT_EQ(pcrv, nullptr);
            return false;
        }
        KV_OB* both[2] = {base, pcrv};
        *out = CurvePoints(2, both);
        for (KV_OB* c : both) kv_delete(&c);
        return true;
    });
    kv_delete(&line);
    Sweep("GI_FlowlineCurves", [&](std::vector<double>* out) {
        const double uv[2] = {4, 4};
        int n = 0, st = 0;
        KV_OB** curves = nullptr;
        const int rc = GI_FlowlineCurves(holed, uv, &n, &curves, &st);
        Disarm();
        if (rc != 0) {
            EXPECT_EQ(curves, nullptr);
            EXPECT_EQ(n, 0);
            return false;
        }
        *out = CurvePoints(n, curves);
        for (int i = 0; i < n; ++i) kv_delete(&curves[i]);
        free(curves);
        return true;
    });
    for (KV_FACE* f : {cyl, plane, holed}) {
        KV_OB* ob = f;
        kv_delete(&ob);
    }
}

// ------------------------------------------------ contour and writeslc

// The document's curves, each as its end and middle points.
std::vector<std::vector<double>> DocumentCurves()
{
    std::vector<std::vector<double>> v;
    for (HEADER* h = FirstHeader; h; h = h->next) {
        KV_OB* ob = GetObjectKvObject(h);
        if (ob && kv_type(ob) == KV_CURVE_ID) v.push_back(CurvePoints(1, &ob));
    }
    std::sort(v.begin(), v.end());
    return v;
}

std::vector<unsigned char> SweepFileBytes(const std::string& path)
{
    std::vector<unsigned char> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back((unsigned char)c);
        std::fclose(f);
    }
    return bytes;
}

// The allocations of one clean run of the command, kernel and GK: a run
// makes thousands, so the sweeps below fail every k-th of them (about 150
// runs per allocator), the first ones each.
std::array<long, 2> CommandAllocations(const std::function<void()>& run)
{
    kv_alloc_fail_at(100000000);
    gk_alloc_fail_at(100000000);
    run();
    const std::array<long, 2> uses = {kv_alloc_count(), gk_alloc_count()};
    kv_alloc_fail_at(0);
    gk_alloc_fail_at(0);
    return uses;
}

long NextFailure(long n, long uses) { return n < 20 ? n + 1 : n + std::max(1L, uses / 150); }

// contour of the sphere r 10 at interval 6 (the levels -6, 0 and 6, a
// circle each): a section the heap cut short adds less, silently, as any
// kernel failure does, but whatever is added lies on its level's circle,
// and one undo step takes it back.
TEST_F(GiAllocSweep, ContourOfASphereShell)
{
    ASSERT_NE(Wrap(sectiontest::Sphere(10)), nullptr);
    RunUntilIdle();
    const double at[3] = {5, 0, 0};
    MoveTarget(at);
    const char* typed = "TestClick\r\r0,0,0\r0,0,1\r6\r";
    const auto before = DocumentCurves();
    ASSERT_TRUE(before.empty());
    const auto uses = CommandAllocations([&] { EXPECT_EQ(Run("contour", typed), 1); });
    ASSERT_EQ(DocumentCurves().size(), 3u);
    Typed({"Undo"});
    ASSERT_EQ(DocumentCurves(), before);
    // Off the circle of radius sqrt(100 - h^2) in z = h, h = -6, 0 or 6.
    auto off = [](const std::vector<double>& c) {
        int wrong = 0;
        for (size_t i = 1; i + 2 < c.size(); i += 3) {
            const double h = c[i + 2];
            const bool level = std::fabs(h) < 1e-6 || std::fabs(std::fabs(h) - 6) < 1e-6;
            if (!level || std::fabs(std::hypot(c[i], c[i + 1]) - std::sqrt(100 - h * h)) > 0.01) ++wrong;
        }
        return wrong;
    };
    for (int which = 0; which < 2; ++which) {
        int failures = 0;
        for (long n = 1; n <= uses[(size_t)which]; n = NextFailure(n, uses[(size_t)which])) {
            if (which == 0)
                kv_alloc_fail_at(n);
            else
                gk_alloc_fail_at(n);
            Run("contour", typed);
            kv_alloc_fail_at(0);
            gk_alloc_fail_at(0);
            const auto got = DocumentCurves();
            int wrong = 0;
            for (const auto& c : got) wrong += off(c);
            EXPECT_EQ(wrong, 0) << n << (which ? " (GK)" : "");
            if (got.size() != 3) ++failures;
            if (!got.empty()) {
                Typed({"Undo"});
                EXPECT_EQ(DocumentCurves(), before) << n;
            }
        }
        // GK's allocations here only serve the drawing, which a failure
        // leaves without changing the document.
        if (which == 0) {
            EXPECT_GT(failures, 0);
        }
    }
}

// writeslc of the sphere r 10 about (0, 0, 3) at interval 10 (the levels 0
// and 10, clear of the poles): a run either answers 1 with a file of the
// clean run's layers and contours, every vertex within the deviation of
// its level's circle (a section that got round the failure may place them
// differently), or "*Cancel*", 0 and no file; the document is untouched.
// The deviation is the command's default, so that the settings it keeps
// for the program's run stay what the other tests of writeslc expect.
TEST_F(GiAllocSweep, WriteSlcOfASphereShell)
{
    GK_Sphere ball{};
    GK_IdentityXform(ball.xform);
    ball.xform[2][3] = 3;
    ball.radius = 10;
    KV_SHELL* sphere = nullptr;
    ASSERT_EQ(GK_ConvertSphereToKV_SHELL(&ball, &sphere), 0);
    ASSERT_NE(Wrap(sphere), nullptr);
    RunUntilIdle();
    const double at[3] = {5, 0, 0};
    MoveTarget(at);
    const char* typed = "TestClick\r10\r\rMillimeters\r1\r";
    const std::string path = Folder() + "/sweep.slc";
    const auto uses = CommandAllocations([&] {
        headless::AnswerNextFileDialog(path.c_str());
        EXPECT_EQ(Run("writeslc", typed), 1);
    });
    const std::vector<unsigned char> clean = SweepFileBytes(path);
    const slcread::File whole = slcread::read(clean);
    ASSERT_TRUE(whole.ok) << whole.error;
    ASSERT_EQ(whole.layers.size(), 2u);
    const double deviation = std::atof(whole.line("-CHORDDEV").c_str() + 10);
    ASSERT_GT(deviation, 0);
    std::remove(path.c_str());
    // Wrong layers: another level or contour count, or a vertex off the
    // circle of radius sqrt(100 - (z - 3)^2) by more than the deviation
    // and the command's tolerance inside, or the tolerance outside.
    double t = 0;
    kv_get_tol_coarse(&t);
    auto wrong_layers = [&](const slcread::File& f, std::string* why) {
        int wrong = f.layers.size() == whole.layers.size() ? 0 : 1;
        if (wrong) *why = std::to_string(f.layers.size()) + " layers";
        for (size_t i = 0; i < f.layers.size() && i < whole.layers.size(); ++i) {
            const slcread::Layer& l = f.layers[i];
            bool ok = l.z == whole.layers[i].z && l.boundaries.size() == whole.layers[i].boundaries.size();
            const double r = std::sqrt(100.0 - (l.z - 3.0) * (l.z - 3.0));
            double worst = 0;
            for (const auto& b : l.boundaries)
                for (const auto& [x, y] : b.v) {
                    const double e = std::hypot(x, y) - r;
                    if (e > t || e < -deviation - t)
                        ok = false, worst = std::fabs(e) > std::fabs(worst) ? e : worst;
                }
            if (!ok && why->empty())
                *why = "layer " + std::to_string(l.z) + ": " + std::to_string(l.boundaries.size()) +
                       " contours, a vertex " + std::to_string(worst) + " off its circle";
            wrong += !ok;
        }
        return wrong;
    };
    const int objects = cmdtest::CountHeaders();
    for (int which = 0; which < 2; ++which) {
        int failures = 0;
        for (long n = 1; n <= uses[(size_t)which]; n = NextFailure(n, uses[(size_t)which])) {
            headless::AnswerNextFileDialog(path.c_str());
            if (which == 0)
                kv_alloc_fail_at(n);
            else
                gk_alloc_fail_at(n);
            const int rc = Run("writeslc", typed);
            kv_alloc_fail_at(0);
            gk_alloc_fail_at(0);
            // The console keeps only so many lines: its last ones.
            const std::vector<std::string> lines = apptest::ConsoleLines();
            std::string last;
            for (size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size(); ++i) last += lines[i] + "\n";
            const std::vector<unsigned char> got = SweepFileBytes(path);
            if (rc == 1) {
                const slcread::File f = slcread::read(got);
                EXPECT_TRUE(f.ok) << n << (which ? " (GK): " : ": ") << f.error;
                std::string why;
                EXPECT_EQ(wrong_layers(f, &why), 0) << n << (which ? " (GK): " : ": ") << why;
            } else {
                ++failures;
                EXPECT_EQ(rc, 0) << n;
                EXPECT_NE(last.find("*Cancel*"), std::string::npos) << n << last;
                EXPECT_TRUE(got.empty()) << n << (which ? " (GK)" : "") << " left " << got.size()
                                         << " bytes";
            }
            EXPECT_EQ(cmdtest::CountHeaders(), objects) << n;
            std::remove(path.c_str());
        }
        if (uses[(size_t)which] > 0) {
            EXPECT_GT(failures, 0) << (which ? "GK" : "kernel");
        }
    }
}

}  // namespace

}  // namespace gi_alloc_sweep_test
