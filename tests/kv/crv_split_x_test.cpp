// Curves cut at their intersections with every cutter class: the parts
// must run end to start from the curve's start to its end, lie on the
// curve, and meet at the closed-form crossings; a curve list's member the
// cutter misses comes back whole.  Also the extension up to a boundary,
// which cuts through the same split.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_crv_ext.h"
#include "kv/construct/curve/kv_crv_split_x.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_sphere_shell.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crvs_list.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"

namespace crv_split_x_test {

namespace {

using V3 = std::array<double, 3>;

struct Owned {
    KV_OB* ob;
    explicit Owned(KV_OB* o) : ob(o) {}
    ~Owned()
    {
        if (ob) kv_delete(&ob);
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    KV_OB* get() const { return ob; }
};

double dist(const V3& a, const V3& b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

KV_OB* line(V3 a, V3 b)
{
    return kv_crv_line(a.data(), b.data(), 3);
}

V3 at(KV_OB* c, double t)
{
    V3 P{};
    kv_eval1_0(t, c, P.data());
    return P;
}

std::array<double, 2> dom(KV_OB* c)
{
    std::array<double, 2> d{};
    kv_domain(c, d.data());
    return d;
}

std::vector<KV_OB*> members(KV_LIST* l)
{
    std::vector<KV_OB*> out;
    KV_LIST_LINK* k = l ? l->link0 : nullptr;
    for (int i = 0; k && i < l->length; ++i, k = k->next) out.push_back(k->ob);
    return out;
}

// The parts of the line a -> b: each on the line (dense samples), end to
// start in order from a to b, the joints at x of the cuts.
void expect_cover(KV_LIST* parts, V3 a, V3 b, const std::vector<double>& cuts_x, const char* what)
{
    const std::vector<KV_OB*> m = members(parts);
    ASSERT_EQ(m.size(), cuts_x.size() + 1) << what;
    V3 prev = a;
    for (size_t i = 0; i < m.size(); ++i) {
        const auto d = dom(m[i]);
        EXPECT_LT(dist(at(m[i], d[0]), prev), 1e-9) << what << " part " << i;
        for (int k = 0; k <= 100; ++k) {
            const V3 P = at(m[i], d[0] + (d[1] - d[0]) * k / 100);
            const double s = (P[0] - a[0]) / (b[0] - a[0]);
            const V3 L{a[0] + s * (b[0] - a[0]), a[1] + s * (b[1] - a[1]), a[2] + s * (b[2] - a[2])};
            EXPECT_LT(dist(P, L), 1e-12) << what << " part " << i;
        }
        prev = at(m[i], d[1]);
        if (i < cuts_x.size()) {
            EXPECT_NEAR(prev[0], cuts_x[i], 1e-6) << what << " part " << i;
        }
    }
    EXPECT_LT(dist(prev, b), 1e-9) << what;
}

KV_SURFACE* sphere_srf(double r)
{
    const double c[3] = {0, 0, 0};
    int st = 0;
    return kv_srf_sphere(c, r, &st);
}

}  // namespace

TEST(CrvSplitAtX, EveryCutterClass)
{
    kvtest::KernelGuard guard;
    const V3 a{-2, 0.5, 0.5}, b{2, 0.5, 0.5};
    Owned crv(line(a, b));
    const double xs = std::sqrt(0.5);  // the unit sphere at y = z = 0.5
    KV_CRVS_LIST* two = kv_bld_crvl((KV_CURVE*)line({-1, -1, 0.5}, {-1, 1, 0.5}));
    kv_crvl_add(two, (KV_CURVE*)line({1.5, -1, 0.5}, {1.5, 1, 0.5}));
    Owned own_two(two);
    Owned cross(line({0, -1, 0.5}, {0, 1, 0.5}));
    Owned srf(sphere_srf(1));
    const double pa[3] = {0.25, -2, -2}, pb[3] = {0.25, 2, -2}, pc[3] = {0.25, -2, 2};
    Owned face(kvtest::natural_face(kv_srf_plane_3pt(pa, pb, pc), 1));
    Owned ball(kv_sphere_shell(nullptr, 1));
    KV_SHELL* box = nullptr;
    const double P[3] = {-1, 0, 0}, D[3] = {2.5, 1, 1};
    ASSERT_EQ(kv_block_corner_diag(P, D, &box), 0);
    Owned own_box(box);
    // The cutter's edge: a trimmed edge of the box.
    KV_TEDGE* te = box->face0->ob->te0;
    ASSERT_NE(te, nullptr);
    struct Case {
        const char* what;
        KV_OB* cutter;
        std::vector<double> cuts;
    } const cases[] = {
        {"curve", cross.get(), {0}},
        {"curve list", two, {-1, 1.5}},
        {"surface", srf.get(), {-xs, xs}},
        {"face", face.get(), {0.25}},
        {"ball shell", ball.get(), {-xs, xs}},
        {"box shell", box, {-1, 1.5}},
    };
    for (int check = 0; check < 2; ++check) {
        if (check) kv_check_mode_on();
        for (const Case& c : cases) {
            KV_LIST* parts = nullptr;
            ASSERT_EQ(kv_crv_split_at_x(crv.get(), c.cutter, &parts), 0) << c.what;
            expect_cover(parts, a, b, c.cuts, c.what);
            KV_OB* o = parts;
            kv_delete(&o);
        }
    }
    kv_check_mode_off();
    // A trimmed edge as cutter goes the curve way.
    KV_LIST* parts = nullptr;
    EXPECT_NE(kv_crv_split_at_x(crv.get(), te, &parts), -4);
    if (parts) {
        KV_OB* o = parts;
        kv_delete(&o);
    }
}

TEST(CrvSplitAtX, EndsCodesAndCurveLists)
{
    kvtest::KernelGuard guard;
    // A crossing at the curve's own end gives no part of zero length.
    Owned crv(line({0, 0, 0}, {1, 0, 0}));
    Owned at_end(line({1, -1, 0}, {1, 1, 0}));
    KV_LIST* parts = nullptr;
    ASSERT_EQ(kv_crv_split_at_x(crv.get(), at_end.get(), &parts), 0);
    expect_cover(parts, {0, 0, 0}, {1, 0, 0}, {}, "at the end");
    KV_OB* o = parts;
    kv_delete(&o);
    // Codes.
    Owned far(line({5, 5, 5}, {6, 5, 5}));
    Owned point(kvtest::make_point({0, 0, 0}));
    Owned srf(sphere_srf(1));
    EXPECT_EQ(kv_crv_split_at_x(crv.get(), at_end.get(), nullptr), -1);
    parts = (KV_LIST*)crv.get();
    EXPECT_EQ(kv_crv_split_at_x(nullptr, at_end.get(), &parts), -2);
    EXPECT_EQ(parts, nullptr);
    EXPECT_EQ(kv_crv_split_at_x(crv.get(), nullptr, &parts), -2);
    EXPECT_EQ(kv_crv_split_at_x(srf.get(), at_end.get(), &parts), -3);
    EXPECT_EQ(kv_crv_split_at_x(crv.get(), point.get(), &parts), -4);
    EXPECT_EQ(kv_crv_split_at_x(crv.get(), far.get(), &parts), -5);
    EXPECT_EQ(kv_crv_split_at_x(far.get(), srf.get(), &parts), -5);
    EXPECT_EQ(parts, nullptr);

    // A curve list: each member's parts in order; a member the cutter does
    // not meet comes back whole.
    Owned cutter(line({0.5, -1, 0}, {0.5, 1, 0}));
    KV_CRVS_LIST* cl = kv_bld_crvl((KV_CURVE*)kv_copy(crv.get()));
    kv_crvl_add(cl, (KV_CURVE*)line({0, 3, 0}, {1, 3, 0}));
    Owned own(cl);
    ASSERT_EQ(kv_crvs_split_at_x(cl, cutter.get(), &parts), 0);
    const std::vector<KV_OB*> m = members(parts);
    ASSERT_EQ(m.size(), 3u);
    EXPECT_LT(dist(at(m[1], dom(m[1])[1]), {1, 0, 0}), 1e-9);
    EXPECT_LT(dist(at(m[2], dom(m[2])[0]), {0, 3, 0}), 1e-9);
    EXPECT_LT(dist(at(m[2], dom(m[2])[1]), {1, 3, 0}), 1e-9);
    EXPECT_NE(m[2], cl->crvs0->next->crv);
    o = parts;
    kv_delete(&o);
    EXPECT_EQ(kv_crvs_split_at_x(cl, cutter.get(), nullptr), -1);
    EXPECT_EQ(kv_crvs_split_at_x(nullptr, cutter.get(), &parts), -2);
    EXPECT_EQ(kv_crvs_split_at_x(cl, nullptr, &parts), -2);
    EXPECT_EQ(kv_crvs_split_at_x(crv.get(), cutter.get(), &parts), -3);
    EXPECT_EQ(parts, nullptr);
}

TEST(CrvExtendTo, SurfacesShellsAndTheExtrudedFallback)
{
    kvtest::KernelGuard guard;
    Owned crv(line({-3, 0, 0}, {-2, 0, 0}));
    Owned srf(sphere_srf(1));
    Owned ball(kv_sphere_shell(nullptr, 1));
    // Up to the unit sphere (surface or shell): the extension ends at x = -1.
    for (KV_OB* bnd : {srf.get(), ball.get()}) {
        KV_CURVE* ext = nullptr;
        ASSERT_EQ(kv_crv_extend_to(crv.get(), bnd, 0, 1, nullptr, &ext), 0);
        const auto d = dom(ext);
        EXPECT_LT(dist(at(ext, d[0]), {-2, 0, 0}), 1e-9);
        EXPECT_LT(dist(at(ext, d[1]), {-1, 0, 0}), 1e-6);
        KV_OB* o = ext;
        kv_delete(&o);
    }
    // A boundary above the line's path is missed; extruded down it is met.
    Owned above(line({0, -1, 1}, {0, 1, 1}));
    KV_CURVE* ext = nullptr;
    EXPECT_EQ(kv_crv_extend_to(crv.get(), above.get(), 0, 1, nullptr, &ext), -6);
    const double down[3] = {0, 0, -1};
    ASSERT_EQ(kv_crv_extend_to(crv.get(), above.get(), 0, 1, down, &ext), 0);
    EXPECT_LT(dist(at(ext, dom(ext)[1]), {0, 0, 0}), 1e-6);
    KV_OB* o = ext;
    kv_delete(&o);
}

}  // namespace crv_split_x_test
