// Procedural surfaces: iso-curves, freezing, poles, sampled boxes, slabs and
// splits, checked against closed-form surfaces of revolution
// S(u, v) = (a(v) cos u, a(v) sin u, b(v)) (cylinder, cone, sphere) whose
// control nets only approximate them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/surface/kv_srf_bez_split.h"
#include "kv/construct/surface/kv_srf_copy.h"
#include "kv/construct/surface/kv_srf_iso.h"
#include "kv/eval/curve/kv_bs_prc.h"
#include "kv/eval/surface/kv_cake_util.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/eval/surface/kv_srf_prc.h"
#include "kv/eval/surface/kv_srf_prc_iso.h"
#include "kv/eval/surface/kv_srf_prc_ops.h"
#include "kv/eval/surface/kv_srf_sample.h"
#include "kv/eval/surface/kv_bibez.h"
#include "kv/intersect/ssi/kv_srf_span_side.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/surface/kv_srf_setup.h"
#include "kv/object/base/kv_vec.h"

namespace srf_prc_test {

namespace {

// exact_raw tests PLANE first and returns, then its switch treats whatever is neither CYLINDER nor
// CONE as the sphere. A kind added here without its own case would therefore silently get sphere
// values.
enum Kind { CYLINDER, CONE, SPHERE, PLANE };

// The procedure's data. prc_surface stores a pointer to the Shape in the record, not a copy, and
// shape_eval reads it at each evaluation, so a Shape has to live as long as the surfaces built
// from it.
struct Shape {
    Kind kind;
    bool swap = false;  // u and v exchanged
};

// k-th derivative of cos (sine = false) or sin at x.
double trig(bool sine, int k, double x)
{
    const double c = std::cos(x), s = std::sin(x);
    // The derivatives of sine and cosine repeat with period four, so the order is reduced modulo
    // 4. For cosine the cycle is cos, -sin, -cos, sin: the fifth derivative takes entry 5 % 4 = 1,
    // which is -sin x.
    const double cyc[4] = {sine ? s : c, sine ? c : -s, sine ? -s : -c, sine ? -c : s};
    return cyc[k % 4];
}

// D(j, i) = d^(j+i) S / du^j dv^i of the shape, unswapped.
void exact_raw(Kind kind, double u, double v, int j, int i, double* D)
{
    // The plane is S = (u, v, 0) and not a surface of revolution, so it is answered apart. Its
    // only nonzero derivatives are the two first partials, (1, 0, 0) and (0, 1, 0).
    if (kind == PLANE) {
        D[0] = j == 0 && i == 0 ? u : (j == 1 && i == 0 ? 1 : 0);
        D[1] = j == 0 && i == 0 ? v : (j == 0 && i == 1 ? 1 : 0);
        D[2] = 0;
        return;
    }
    // From here a and b hold the i-th v derivatives of the profile functions a(v) and b(v), not
    // their values, unless i is 0.
    double a = 0, b = 0;
    switch (kind) {
    case CYLINDER:
        a = i == 0 ? 2.0 : 0.0;
        b = i == 0 ? v : (i == 1 ? 1.0 : 0.0);
        break;
    // Radius and height are both v, so the apex lies at v = 0, where the u partial vanishes. A
    // range of v that crosses 0 gives a double cone.
    case CONE: a = b = i == 0 ? v : (i == 1 ? 1.0 : 0.0); break;
    default:
        a = trig(false, i, v);
        b = trig(true, i, v);
        break;
    }
    // Each of x and y is a product of a function of v and one of u, so a mixed partial is the
    // product of the two separate derivatives. The height does not depend on u and drops out once
    // j > 0. For the cylinder with j = 1, i = 0 at u = 0 this gives (0, 2, 0).
    D[0] = a * trig(false, j, u);
    D[1] = a * trig(true, j, u);
    D[2] = j == 0 ? b : 0.0;
}

void exact(const Shape& s, double u, double v, int j, int i, double* D)
{
    // Exchanging the parameters must exchange the derivative orders too: j counts derivatives in
    // the caller's u, which is the raw shape's v.
    if (s.swap)
        exact_raw(s.kind, v, u, i, j, D);
    else
        exact_raw(s.kind, u, v, j, i, D);
}

// Raised by both shape_eval and slot_iso, so a test has to reset it before counting and gets the
// sum of both kinds of call.
int calls = 0;

// Evaluator handed to the procedure record. It fills the output slots with exact partials and
// returns nv + 1, which is positive; a return of 0 is kept for parameters that cannot be
// evaluated, as in fails_beyond_1_5.
int shape_eval(double u, double v, int nu, int nv, KV_SURFACE* srf, double** out)
{
    ++calls;
    // The shape is reached through the record in the surface's property list, so this evaluator
    // works only while that record is attached to srf.
    auto* r = static_cast<KV_SRF_PRC*>(kv_prop_get(&srf->props, KV_PROP_SRF_PRC));
    const Shape* s = static_cast<const Shape*>(r->data);
    if (nu < 0) nu = 0;
    if (nv < 0) nv = 0;
    const int top = nu > nv ? nu : nv;
    int k = 0;
    // Slots are packed with the u order running fastest, and row i stops at the smaller of nu and
    // top - i. With nu = 2 and nv = 1, top is 2: row 0 fills slots 0 to 2 and row 1 fills slots 3
    // and 4. The slot number advances past null pointers as well, so a caller can leave out
    // derivatives without shifting the others.
    for (int i = 0; i <= nv; ++i)
        for (int j = 0; j <= (nu < top - i ? nu : top - i); ++j, ++k)
            if (out[k]) exact(*s, u, v, j, i, out[k]);
    return nv + 1;
}

double dist(const double* a, const double* b)
{
    return kv_v_dist(a, b, 3);
}

// A clamped bicubic net (nu x nv spans) over the domain through the shape's
// points at the Greville abscissae, carrying the shape's procedure.
KV_SURFACE* prc_surface(const Shape* s, double u0, double u1, double v0, double v1, int nu = 1,
                        int nv = 1, int rat = 0)
{
    const int m = 3;
    // End knots are given m times, not m + 1 times, which makes n + 2m - 1 values. Two spans over
    // [0, 2] give 0, 0, 0, 1, 2, 2, 2.
    auto knots = [m](double a, double b, int n) {
        std::vector<double> k;
        for (int i = 0; i < m; ++i) k.push_back(a);
        for (int i = 1; i < n; ++i) k.push_back(a + (b - a) * i / n);
        for (int i = 0; i < m; ++i) k.push_back(b);
        return k;
    };
    const std::vector<double> ku = knots(u0, u1, nu), kv = knots(v0, v1, nv);
    // The Greville abscissa is the mean of m successive knots of the fully clamped vector, so the
    // missing end knot is first added on each side. One span over [0, 3] gives 0, 0, 0, 0, 3, 3,
    // 3, 3, and i = 1 averages 0, 0 and 3 to 1; the four abscissae are 0, 1, 2, 3.
    auto greville = [m](const std::vector<double>& k, int i) {
        std::vector<double> full = k;
        full.insert(full.begin(), k.front());
        full.push_back(k.back());
        double g = 0;
        for (int r = 1; r <= m; ++r) g += full[i + r];
        return g / m;
    };
    std::vector<double> pts;
    for (int j = 0; j < nv + m; ++j)
        for (int i = 0; i < nu + m; ++i) {
            double P[3];
            // Surface points serve as control points here, so away from the corners the net's own
            // surface generally misses the curved shapes. This is what lets the tight tolerances
            // in the tests tell the procedure from the net.
            exact(*s, greville(ku, i), greville(kv, j), 0, 0, P);
            pts.insert(pts.end(), P, P + 3);
            // The weights cycle through 1.0, 1.1 and 1.2, so a rational net has weights that
            // really differ from point to point.
            if (rat) pts.push_back(1.0 + 0.1 * ((i + j) % 3));
        }
    int st = 0;
    KV_SURFACE* srf =
        kv_bld_srf_data(m, nu, ku.data(), m, nv, kv.data(), 0, 0, pts.data(), 3, rat ? 1 : 0, &st);
    if (!srf) return nullptr;
    // A rat of 1 leaves Euclidean points with separate weights, while -1 builds the same net and
    // then turns it into homogeneous form, with coordinates multiplied by the weight.
    if (rat == -1) kv_srf_to_homogeneous(srf);
    // No procedure is attached yet, so this box can only come from the net.
    // NetOnTheSurfaceAtItsKnots relies on the freeze to replace it.
    kv_srf_set_box(srf);
    KV_SRF_PRC* r =
        kv_bld_srf_prc(srf, 0, 0, nullptr, const_cast<Shape*>(s), shape_eval, nullptr, nullptr);
    // Until the property list has taken the record, it belongs to this function. On failure both
    // the record and the surface are therefore released, and the null result is what the callers
    // assert on.
    if (!r || kv_prop_set(&srf->props, r, KV_PROP_SRF_PRC, sizeof(KV_SRF_PRC), 1) != 1) {
        kv_srf_prc_free(&r);
        kv_free_srf(&srf);
    }
    return srf;
}

void free_srf(KV_SURFACE** s)
{
    kv_free_srf(s);
}

// These four helpers read the domain off the corner nodes: node0 carries the lower knot in both
// directions and noden the upper one.
double u0_of(KV_SURFACE* s)
{
    return *s->node0->u;
}
double u1_of(KV_SURFACE* s)
{
    return *s->noden->u;
}
double v0_of(KV_SURFACE* s)
{
    return *s->node0->v;
}
double v1_of(KV_SURFACE* s)
{
    return *s->noden->v;
}

const Shape kCylinder{CYLINDER}, kCone{CONE}, kSphere{SPHERE}, kPlane{PLANE};
const Shape kSphereSwapped{SPHERE, true};

// A patch of a shape over [u0, u1] x [v0, v1], with what a test expects of
// it: the pole flags (poleu, polev), or for slabs a = 1 when its normal
// turns by more than 30 degrees.
struct PatchCase {
    const char* name;
    const Shape* shape;
    double u0, u1, v0, v1;
    // As pole flags, 0 means no collapsed side, 1 the start of the parameter, 2 its end and 3
    // both. The box test gives zeros here and does not read them.
    int a, b;
};

// ---------------------------------------------------------------------------
// The record.

int freed = 0;
// Counts the call and checks that the record still exists when the procedure's free routine is
// reached. It releases nothing itself, since the data in this test is a local int.
void count_free(KV_SRF_PRC** record)
{
    ++freed;
    EXPECT_TRUE(record && *record);
}

int no_bound(KV_SURFACE*, int, KV_BOX*)
{
    return 1;
}

TEST(SrfPrcRecord, BuilderSetsEvalBoundAndFreeOnly)
{
    KV_SURFACE* srf = kv_bld_srf_bez(3, 0, 1, 1, 0, 0, 0, 0);
    ASSERT_TRUE(srf);
    int data = 0;
    // With no master passed in, the new record becomes its own master; the second call passes this
    // one and shares it.
    KV_SRF_PRC* master =
        kv_bld_srf_prc(srf, 2.5, 7, nullptr, &data, shape_eval, no_bound, count_free);
    KV_SRF_PRC* other = kv_bld_srf_prc(srf, 0, 0, master, &data, shape_eval, nullptr, count_free);
    ASSERT_TRUE(master && other);
    EXPECT_EQ(master->master, master);
    EXPECT_EQ(other->master, master);
    EXPECT_EQ(master->owner, srf);
    EXPECT_EQ(master->param, 2.5);
    EXPECT_EQ(master->option, 7);
    EXPECT_EQ(master->data, &data);
    EXPECT_EQ(master->spare, nullptr);
    const KV_SRF_PRC_METHODS want{nullptr,  shape_eval, nullptr,   nullptr,
                                  no_bound, nullptr,    count_free};
    // The whole method table is compared at once, so a slot filled without being asked for fails
    // the test just as a missing one does.
    EXPECT_EQ(std::memcmp(master->methods, &want, sizeof want), 0);
    // Only the master's release reaches the procedure's free routine.
    freed = 0;
    kv_srf_prc_free(&other);
    EXPECT_EQ(freed, 0);
    kv_srf_prc_free(&master);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(master, nullptr);
    free_srf(&srf);
}

// ---------------------------------------------------------------------------
// Iso-curves.

struct IsoCase {
    const char* name;
    const Shape* shape;
    int dir;  // 0 fixed u, 1 fixed v
    double value;
    int entry;  // 0 kv_srf_prc_iso_crv, 1 kv_ply_srf_iso_*, 2 the class's iso slot
};

TEST(SrfPrcIso, CurvesLieOnTheSurface)
{
    const IsoCase cases[] = {
        {"cylinder, fixed u", &kCylinder, 0, 0.4, 0},
        {"cylinder, fixed v", &kCylinder, 1, 1.3, 0},
        {"sphere, fixed v near the pole", &kSphere, 1, 1.5, 0},
        {"cone, fixed u through the one-patch entry", &kCone, 0, 1.1, 1},
        {"cone, fixed v through the one-patch entry", &kCone, 1, 0.6, 1},
        {"sphere, fixed u through the class slot", &kSphere, 0, 2.0, 2},
        {"cylinder, fixed v through the class slot", &kCylinder, 1, 0.2, 2},
    };
    for (const IsoCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The sphere's range ends at 1.5, just short of the poles at about 1.5708, and the other
        // shapes start at 0.1, which keeps the cone clear of its apex.
        const double v0 = c.shape->kind == SPHERE ? -1.5 : 0.1,
                     v1 = c.shape->kind == SPHERE ? 1.5 : 2;
        // The one-patch entries get a surface of a single span; the other two have to cope with
        // interior knots, so they get three spans each way.
        const int spans = c.entry == 1 ? 1 : 3;
        KV_SURFACE* srf = prc_surface(c.shape, 0, 3, v0, v1, spans, spans);
        ASSERT_TRUE(srf);
        KV_SPLINE* bs = nullptr;
        if (c.entry == 0) bs = kv_srf_prc_iso_crv(srf, nullptr, c.dir, c.value);
        if (c.entry == 1)
            bs = c.dir == 0 ? kv_ply_srf_iso_u(c.value, srf, nullptr)
                            : kv_ply_srf_iso_v(c.value, srf, nullptr);
        // The class slot numbers directions differently: 1 stands for fixed u and 2 for fixed v,
        // where kv_srf_prc_iso_crv takes 0 and 1.
        if (c.entry == 2) bs = (KV_SPLINE*)kv_iso_crv((KV_OB*)srf, c.value, c.dir == 0 ? 1 : 2);
        ASSERT_TRUE(bs);
        EXPECT_EQ(kv_bs_is_prc(bs), 1);
        if (c.entry == 1) {
            EXPECT_EQ(bs->ctype, KV_BS_POWER);
        }
        const double a = c.dir == 0 ? v0 : 0.0, b = c.dir == 0 ? v1 : 3.0;
        EXPECT_EQ(*bs->node0->t, a);
        EXPECT_EQ(*bs->noden->t, b);
        for (int k = 0; k <= 24; ++k) {
            const double t = a + (b - a) * k / 24;
            double P[3], D1[3], E[3], ED[3];
            ASSERT_GE(kv_eval_bs_d1(t, bs, P, D1), 0);
            // A curve at fixed u runs along v, so its first derivative is the v partial of the
            // surface; at fixed v it is the u partial.
            if (c.dir == 0) {
                exact(*c.shape, c.value, t, 0, 0, E);
                exact(*c.shape, c.value, t, 0, 1, ED);
            } else {
                exact(*c.shape, t, c.value, 0, 0, E);
                exact(*c.shape, t, c.value, 1, 0, ED);
            }
            EXPECT_LT(dist(P, E), 1e-12) << t;
            EXPECT_LT(dist(D1, ED), 1e-12) << t;
        }
        // The polygon passes through curve points at the knots.
        for (KV_NODE* x = bs->node0; x; x = x->next) {
            // Nodes without a point are passed over, since not each node of the knot list carries
            // one.
            if (!x->Pw) continue;
            double E[3];
            if (c.dir == 0)
                exact(*c.shape, c.value, *x->t, 0, 0, E);
            else
                exact(*c.shape, *x->t, c.value, 0, 0, E);
            EXPECT_LT(dist(x->Pw, E), 1e-12);
        }
        // The curve is deleted before the surface because it evaluates through the procedure on
        // that surface, as EvaluatorNeedsItsDataAndProcedure shows. The separate variable is
        // needed because kv_delete takes the address of a base-class pointer.
        KV_OB* ob = bs;
        kv_delete(&ob);
        free_srf(&srf);
    }
}

// Hands back the caller's curve untouched, and only for fixed v = 0.25. A result equal to the
// curve passed in thus proves that direction, value and curve all reached the slot unchanged.
KV_SPLINE* slot_iso(KV_SURFACE*, KV_SPLINE* bs, int dir, double value)
{
    ++calls;
    return bs && dir == 1 && value == 0.25 ? bs : nullptr;
}

// A procedural patch's boundary curves run on the procedure, not the net.
TEST(SrfPrcIso, PatchEdgeCurvesFollowTheProcedure)
{
    KV_SURFACE* srf = prc_surface(&kCylinder, 0, 1.5, 0.2, 0.9);
    for (int end : {0, 1})
        for (int in_u : {1, 0}) {
            // The edge named after u is the one at fixed u, at its start or its end, and it runs
            // along v. Its parameter therefore covers [0.2, 0.9], while the edge at fixed v covers
            // [0, 1.5].
            KV_SPLINE* e = in_u ? kv_srf_edge_crv_u(end, srf, nullptr)
                                : kv_srf_edge_crv_v(end, srf, nullptr);
            ASSERT_TRUE(e);
            for (int k = 0; k <= 30; ++k) {
                const double t = in_u ? 0.2 + 0.7 * k / 30 : 1.5 * k / 30;
                const double u = in_u ? (end ? 1.5 : 0) : t, v = in_u ? t : (end ? 0.9 : 0.2);
                double P[3], want[3];
                kv_eval_crv_pt(t, (KV_OB*)e, P);
                exact(kCylinder, u, v, 0, 0, want);
                EXPECT_LT(dist(P, want), 1e-13) << end << in_u << " " << t;
            }
            KV_OB* ob = e;
            kv_delete(&ob);
        }
    KV_OB* ob = srf;
    kv_delete(&ob);
}

TEST(SrfPrcIso, ReuseRefusalAndTheProceduresOwnIsoCurve)
{
    KV_SURFACE* srf = prc_surface(&kCylinder, 0, 3, 0, 2, 2, 2);
    ASSERT_TRUE(srf);
    KV_SPLINE* bs = kv_srf_prc_iso_crv(srf, nullptr, 0, 0.5);
    ASSERT_TRUE(bs);
    // Refilled in place for another value: one record, on the new line.
    EXPECT_EQ(kv_srf_prc_iso_crv(srf, bs, 0, 2.5), bs);
    int records = 0;
    // Refilling has to replace the curve's procedure record. A second record left in the list
    // could still describe the old line at u = 0.5.
    for (KV_PROP* p = bs->props; p; p = p->next) records += p->key == KV_PROP_BS_PRC;
    EXPECT_EQ(records, 1);
    double P[3], E[3];
    ASSERT_GE(kv_eval_bs_pt(1.7, bs, P), 0);
    exact(kCylinder, 2.5, 1.7, 0, 0, E);
    EXPECT_LT(dist(P, E), 1e-12);
    // Outside the domain, or on a plain surface: nothing.
    EXPECT_EQ(kv_srf_prc_iso_crv(srf, nullptr, 0, 3.5), nullptr);
    // Stripping the properties from a copy leaves the same net without a procedure, while srf
    // keeps its own for the checks that follow.
    KV_SURFACE* plain = kv_srf_copy(srf, nullptr);
    ASSERT_TRUE(plain);
    kv_prop_free_all(&plain->props);
    EXPECT_EQ(kv_srf_prc_iso_crv(plain, nullptr, 0, 0.5), nullptr);
    // A procedure with its own iso-curve answers for itself.
    auto* r = static_cast<KV_SRF_PRC*>(kv_prop_get(&srf->props, KV_PROP_SRF_PRC));
    r->methods->iso_curve = slot_iso;
    calls = 0;
    // The count shares its variable with shape_eval, so a result of 1 also shows that the surface
    // evaluator was not called to fill the curve.
    EXPECT_EQ(kv_srf_prc_iso_crv(srf, bs, 1, 0.25), bs);
    EXPECT_EQ(calls, 1);
    KV_OB* ob = bs;
    kv_delete(&ob);
    free_srf(&plain);
    free_srf(&srf);
}

// The curve's evaluator without its data or surface procedure fails.
TEST(SrfPrcIso, EvaluatorNeedsItsDataAndProcedure)
{
    KV_SURFACE* srf = prc_surface(&kCone, 0, 1, 0, 1);
    ASSERT_TRUE(srf);
    KV_SPLINE* bs = kv_srf_prc_iso_crv(srf, nullptr, 1, 0.5);
    ASSERT_TRUE(bs);
    double P[3];
    double* out[1] = {P};
    // The three codes tested here are 0 for success, 1 when the surface's procedure is absent and
    // 2 when the curve's record has no data. A procedure that fails to evaluate is also reported
    // as 1, as the freeze tests show.
    EXPECT_EQ(kv_srf_iso_prc_eval(0.5, 0, bs, out), 0);
    // Taking the property detaches the record without releasing it, so it has to be freed by hand
    // below.
    KV_SRF_PRC* r = static_cast<KV_SRF_PRC*>(kv_prop_take(&srf->props, KV_PROP_SRF_PRC));
    EXPECT_EQ(kv_srf_iso_prc_eval(0.5, 0, bs, out), 1);
    kv_srf_prc_free(&r);
    auto* br = static_cast<KV_BS_PRC*>(kv_prop_get(&bs->props, KV_PROP_BS_PRC));
    void* data = br->data;
    br->data = nullptr;
    EXPECT_EQ(kv_srf_iso_prc_eval(0.5, 0, bs, out), 2);
    // The pointer is put back so that the curve's record is complete again when the curve is
    // deleted.
    br->data = data;
    KV_OB* ob = bs;
    kv_delete(&ob);
    free_srf(&srf);
}

// ---------------------------------------------------------------------------
// Freezing and poles.

TEST(SrfPrcFreeze, NetOnTheSurfaceAtItsKnots)
{
    struct Case {
        const char* name;
        int rat;
    } cases[] = {{"polynomial net", 0}, {"Euclidean rational net", 1}, {"homogeneous net", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KV_SURFACE* srf = prc_surface(&kCylinder, 0, 3, 0, 2, 3, 2, c.rat);
        ASSERT_TRUE(srf);
        // Made nonzero beforehand, so that the check after the freeze shows that the type was
        // really reset to 0.
        srf->stype = 104;
        ASSERT_EQ(kv_srf_prc_freeze(srf), 0);
        EXPECT_EQ(srf->stype, 0);
        EXPECT_EQ(kv_srf_is_prc(srf), 1);
        for (KV_SNODE* row = srf->node0; row; row = row->vnext)
            for (KV_SNODE* x = row; x; x = x->unext) {
                if (!x->Pw) continue;
                double E[3], Q[3];
                exact(kCylinder, *x->u, *x->v, 0, 0, E);
                // Homogeneous points hold coordinates times weight, so they are divided before
                // comparing: x = 2 with weight 1.1 is stored as 2.2. The Euclidean rational net
                // keeps plain coordinates and needs no division.
                const double w = c.rat == -1 ? x->Pw[3] : 1.0;
                for (int k = 0; k < 3; ++k) Q[k] = x->Pw[k] / w;
                EXPECT_LT(dist(Q, E), 1e-12);
                if (c.rat) {
                    // The weights put in were at least 1.0, so a freeze that cleared or zeroed the
                    // fourth coordinate would show up here.
                    EXPECT_GT(x->Pw[3], 1.0 - 1e-15);
                }
            }
        // The box is the procedure's: it holds dense surface points.
        for (int i = 0; i <= 30; ++i)
            for (int j = 0; j <= 30; ++j) {
                double E[3];
                exact(kCylinder, 3.0 * i / 30, 2.0 * j / 30, 0, 0, E);
                EXPECT_TRUE(kv_box_pt_in(E, srf->box, 3));
            }
        free_srf(&srf);
    }
}

// A procedure answers 0 where it cannot evaluate (as the span evaluator
// does): the nodes there keep their points and the freeze reports it; an
// iso-curve reports it too.
int fails_beyond_1_5(double u, double v, int nu, int nv, KV_SURFACE* srf, double** out)
{
    // Declines only for u above 1.5; the boundary itself still evaluates. Tests install it after
    // the surface is built, because nothing before that should fail.
    return u > 1.5 ? 0 : shape_eval(u, v, nu, nv, srf, out);
}

TEST(SrfPrcFreeze, AProcedureAnsweringZeroFailsTheFreeze)
{
    KV_SURFACE* srf = prc_surface(&kCylinder, 0, 3, 0, 2, 3, 2);
    ASSERT_TRUE(srf);
    // The copy is taken before the freeze and is the reference for points that must not move.
    KV_SURFACE* before = (KV_SURFACE*)kv_copy((KV_OB*)srf);
    ASSERT_TRUE(before);
    static_cast<KV_SRF_PRC*>(kv_prop_get(&srf->props, KV_PROP_SRF_PRC))->methods->eval =
        fails_beyond_1_5;
    EXPECT_EQ(kv_srf_prc_freeze(srf), -1);
    for (KV_SNODE *row = srf->node0, *brow = before->node0; row && brow;
         row = row->vnext, brow = brow->vnext)
        for (KV_SNODE *x = row, *y = brow; x && y; x = x->unext, y = y->unext) {
            // With knots 0, 1, 2 and 3 in u, the nodes at 2 and 3 are the ones the procedure
            // declines. They must equal the copy bit for bit, so the freeze may not write partial
            // or scratch values into them.
            if (!x->Pw || *x->u <= 1.5) continue;
            for (int k = 0; k < 3; ++k) EXPECT_EQ(x->Pw[k], y->Pw[k]) << *x->u;
        }
    // Building the iso-curve still succeeds although the procedure fails on part of it; the
    // failure appears when the curve is evaluated at such a parameter.
    KV_SPLINE* iso = kv_srf_prc_iso_crv(srf, nullptr, 1, 0.5);
    ASSERT_TRUE(iso);
    double P[3];
    double* out[1] = {P};
    EXPECT_EQ(kv_srf_iso_prc_eval(1.0, 0, iso, out), 0);
    EXPECT_EQ(kv_srf_iso_prc_eval(2.0, 0, iso, out), 1);
    KV_OB* ob = (KV_OB*)iso;
    kv_delete(&ob);
    ob = (KV_OB*)before;
    kv_delete(&ob);
    free_srf(&srf);
}

TEST(SrfPrcFreeze, PlainSurfaceIsLeftAlone)
{
    KV_SURFACE* srf = prc_surface(&kCylinder, 0, 3, 0, 2, 2, 2);
    ASSERT_TRUE(srf);
    kv_prop_free_all(&srf->props);
    srf->stype = 104;
    // Copied after the type was changed, so the comparison below covers the surface exactly as the
    // freeze received it.
    KV_OB* before = kv_copy((KV_OB*)srf);
    ASSERT_TRUE(before);
    EXPECT_EQ(kv_srf_prc_freeze(srf), -1);
    EXPECT_EQ(srf->stype, 104);
    EXPECT_EQ(kv_compare((KV_OB*)srf, before), 0);
    EXPECT_EQ(kv_srf_prc_freeze(nullptr), -1);
    kv_delete(&before);
    free_srf(&srf);
}

TEST(SrfPrcPoles, CollapsedSidesFromTheProcedure)
{
    const PatchCase cases[] = {
        {"cylinder", &kCylinder, 0, 3, 0, 2, 0, 0},
        {"cone, apex at the start of v", &kCone, 0, 3, 0, 1, 0, 1},
        {"cone, apex at the end of v", &kCone, 0, 3, -1, 0, 0, 2},
        {"cone cut short of its apex", &kCone, 0, 3, 1e-4, 1, 0, 0},
        {"sphere, both poles", &kSphere, 0, 6, -M_PI / 2, M_PI / 2, 0, 3},
        {"sphere with u and v exchanged", &kSphereSwapped, -M_PI / 2, M_PI / 2, 0, 6, 3, 0},
    };
    for (const PatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        KV_SURFACE* srf = prc_surface(c.shape, c.u0, c.u1, c.v0, c.v1);
        ASSERT_TRUE(srf);
        // Both flags start at a value outside 0 to 3, so the function has to write each of them,
        // including a 0 where no side collapses.
        srf->poleu = srf->polev = 5;
        EXPECT_EQ(kv_srf_prc_set_poles(srf), 0);
        EXPECT_EQ(srf->poleu, c.a);
        EXPECT_EQ(srf->polev, c.b);
        free_srf(&srf);
    }
    KV_SURFACE* plain = prc_surface(&kCone, 0, 3, 0, 1);
    kv_prop_free_all(&plain->props);
    plain->polev = 2;
    // A surface without a procedure is refused with -1, and the flag set by hand stays as it was.
    EXPECT_EQ(kv_srf_prc_set_poles(plain), -1);
    EXPECT_EQ(plain->polev, 2);
    free_srf(&plain);
}

// A cone of a thousand units: the pole tolerance grows with the box, so a
// side shrunk to 1e-4 counts as collapsed there (but not on a unit cone).
TEST(SrfPrcPoles, ToleranceGrowsWithLargeSurfaces)
{
    static const Shape big{CONE};
    KV_SURFACE* small = prc_surface(&big, 0, 3, 1e-4, 1);
    // Both cones start with the same circle of radius 1e-4 at v = 1e-4. Only the far end differs,
    // so a difference in the flag can come only from the size of the surface.
    KV_SURFACE* large = prc_surface(&big, 0, 3, 1e-4, 1000);
    ASSERT_TRUE(small && large);
    kv_srf_prc_set_poles(small);
    kv_srf_prc_set_poles(large);
    EXPECT_EQ(small->polev, 0);
    EXPECT_EQ(large->polev, 1);
    free_srf(&small);
    free_srf(&large);
}

// ---------------------------------------------------------------------------
// Sampling.

struct Recorder {
    std::vector<std::pair<double, double>> uv;
};

// Logs where the sampler asks for a value and returns u itself as a single coordinate, so a
// one-dimensional box shows the range of u covered. The 0 tells the sampler to go on.
int record_u(double u, double v, KV_SURFACE*, void* data, double* out)
{
    static_cast<Recorder*>(data)->uv.push_back({u, v});
    out[0] = u;
    return 0;
}

TEST(SrfSample, EdgesRunWithTheirEndRules)
{
    KV_SURFACE* srf = prc_surface(&kPlane, 0, 1, 0, 1);
    ASSERT_TRUE(srf);
    // Rectangle [2, 4] x [10, 16] at two intervals.
    struct Case {
        // The table fixes both codes. Sides 0 and 2 are the low and high v edges, 1 and 3 the high
        // and low u edges, 4 is the middle line in v and 7 yields just the centre. Rule 0 keeps
        // the start but not the end, 1 the end but not the start, 2 both and 3 neither.
        int side, rule;
        std::vector<std::pair<double, double>> uv;
    } cases[] = {
        {0, 2, {{2, 10}, {3, 10}, {4, 10}}},
        {0, 0, {{2, 10}, {3, 10}}},
        {1, 1, {{4, 13}, {4, 16}}},
        {2, 3, {{3, 16}}},
        {3, 2, {{2, 10}, {2, 13}, {2, 16}}},
        {4, 2, {{2, 13}, {3, 13}, {4, 13}}},
        {7, 7, {{3, 13}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "side " << c.side << " rule " << c.rule);
        Recorder rec;
        double lo = 3, hi = 3;
        // KV_BOX only points at its limits, so the two variables must outlive it. They start at a
        // value inside the u range because the sampler extends the box it is given.
        KV_BOX box{&lo, &hi};
        EXPECT_EQ(kv_srf_sample_edge(srf, c.side, 2, 10, 4, 16, 2, c.rule, 1, record_u, &rec, &box,
                                     nullptr),
                  0);
        EXPECT_EQ(rec.uv, c.uv);
    }
    // A limit stops at the first value past it.
    Recorder rec;
    double lo = 3, hi = 3;
    KV_BOX box{&lo, &hi};
    const int check = 1;
    const double upper = 2.6;
    const KV_SAMPLE_LIMITS lim{1, nullptr, &check, nullptr, &upper};
    // Four intervals put the samples at u = 2, 2.5, 3 and so on. The third value is the first
    // above 2.6, so the run ends with 1 after recording three points.
    EXPECT_EQ(kv_srf_sample_edge(srf, 0, 2, 10, 4, 16, 4, 2, 1, record_u, &rec, &box, &lim), 1);
    EXPECT_EQ(rec.uv.size(), 3u);
    free_srf(&srf);
}

TEST(SrfSample, GridsSkipThePointsAlreadyTaken)
{
    KV_SURFACE* srf = prc_surface(&kPlane, 0, 1, 0, 1);
    ASSERT_TRUE(srf);
    for (int k : {2, 4, 8}) {
        Recorder rec;
        double lo = 0.5, hi = 0.5;
        KV_BOX box{&lo, &hi};
        double growth = -1;
        EXPECT_EQ(kv_srf_sample_grid(srf, 0, 0, 1, 1, k, 1, record_u, &rec, &box, &growth, nullptr),
                  0);
        // A grid finer than 2 leaves out the points of the grid half as fine: 25 - 9 = 16 values
        // for k = 4 and 81 - 25 = 56 for k = 8. Those left out have both indices even, which is
        // what the check below rules out.
        EXPECT_EQ(static_cast<int>(rec.uv.size()),
                  k == 2 ? 9 : (k + 1) * (k + 1) - (k / 2 + 1) * (k / 2 + 1));
        for (const auto& p : rec.uv) {
            const int i = static_cast<int>(std::lround(p.first * k));
            const int j = static_cast<int>(std::lround(p.second * k));
            EXPECT_TRUE(k == 2 || i % 2 || j % 2);
        }
        // u ran from 0 to 1: the box grew by a half on each side.
        EXPECT_DOUBLE_EQ(growth, 0.5);
    }
    double lo = 0, hi = 0;
    KV_BOX box{&lo, &hi};
    // Zero intervals must be refused before the first sample is taken, since record_u would
    // otherwise write through the null Recorder.
    EXPECT_EQ(kv_srf_sample_grid(srf, 0, 0, 1, 1, 0, 1, record_u, nullptr, &box, nullptr, nullptr),
              -1);
    free_srf(&srf);
}

int point_calls = 0;
int count_point(double u, double v, KV_SURFACE* srf, void*, double* out)
{
    ++point_calls;
    // Translates between two conventions: the surface evaluator signals failure with a negative
    // value, the sampler's callback with a nonzero one.
    return kv_eval_srf_pt(u, v, srf, out) < 0 ? 1 : 0;
}

TEST(SrfSample, BoxSettlesOnFlatPatchesAndHoldsCurvedOnes)
{
    const double tau = 1e-3;
    // A flat patch: the grid of 4 adds nothing, so 41 values and a widening
    // of a tenth of the tolerance.
    KV_SURFACE* flat = prc_surface(&kPlane, 0, 2, 0, 1);
    ASSERT_TRUE(flat);
    // Left unset on purpose of the check: kv_srf_sample_box has to start the box itself, unlike
    // the edge and grid samplers, which extend the one they receive.
    double lo[3], hi[3];
    KV_BOX box{lo, hi};
    point_calls = 0;
    ASSERT_EQ(kv_srf_sample_box(flat, 0.5, 0.25, 1.5, 1, 3, count_point, nullptr, tau, &box, 0,
                                nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(point_calls, 41);
    // The plane maps (u, v) to (x, y), so the exact box is the sampled rectangle itself. The
    // margin of tau / 10 applies to z too, although its extent is zero.
    const double want_lo[3] = {0.5, 0.25, 0}, want_hi[3] = {1.5, 1, 0};
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(lo[c], want_lo[c] - tau / 10, 1e-15);
        EXPECT_NEAR(hi[c], want_hi[c] + tau / 10, 1e-15);
    }
    // Sphere patches whose peaks lie between the samples.  Tolerance 0
    // cannot be met: all 97 values, and the box still holds dense samples;
    // a loose tolerance settles early and holds them too.
    struct Case {
        const Shape* shape;
        double u0, u1, v0, v1, tau;
        // The two counts differ by 56, exactly what a grid of 8 adds in the test above. The strict
        // tolerances therefore go one refinement further than the loose one.
        int values;
    } cases[] = {
        {&kSphereSwapped, -1.2, 1.1, 0.2, 2.3, 0.0, 97},
        {&kSphere, 0, 2, -1.2, 1.2, 1e-9, 97},
        {&kSphereSwapped, -1.2, 1.1, 0.2, 2.3, 0.5, 41},
    };
    KV_SURFACE* sph = prc_surface(&kSphere, 0, 2, -1.2, 1.2);
    ASSERT_TRUE(sph);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tolerance " << c.tau);
        KV_SURFACE* srf = prc_surface(c.shape, c.u0, c.u1, c.v0, c.v1);
        ASSERT_TRUE(srf);
        point_calls = 0;
        ASSERT_EQ(kv_srf_sample_box(srf, c.u0, c.v0, c.u1, c.v1, 3, count_point, nullptr, c.tau,
                                    &box, 0, nullptr, nullptr, nullptr, nullptr),
                  0);
        EXPECT_EQ(point_calls, c.values);
        for (int i = 0; i <= 60; ++i)
            for (int j = 0; j <= 60; ++j) {
                double E[3];
                exact(*c.shape, c.u0 + (c.u1 - c.u0) * i / 60, c.v0 + (c.v1 - c.v0) * j / 60, 0, 0,
                      E);
                EXPECT_TRUE(kv_box_pt_in(E, &box, 3)) << i << " " << j;
            }
        free_srf(&srf);
    }
    // Bad requests.
    EXPECT_EQ(kv_srf_sample_box(sph, 0, 0, 1, 1, 17, count_point, nullptr, tau, &box, 0, nullptr,
                                nullptr, nullptr, nullptr),
              -1);
    EXPECT_EQ(kv_srf_sample_box(sph, 0, 0, 1, 1, 2, nullptr, nullptr, tau, &box, 0, nullptr,
                                nullptr, nullptr, nullptr),
              -1);
    free_srf(&flat);
    free_srf(&sph);
}

int box_calls = 0;
// Writes the mode into the box and returns a distinctive code, so the test can see that both the
// argument and the result pass through kv_srf_prc_box unaltered.
int own_bound(KV_SURFACE*, int mode, KV_BOX* box)
{
    ++box_calls;
    box->min[0] = mode;
    return 7;
}

TEST(SrfPrcBox, DefaultBoxHoldsTheSurfaceWholeAndBySpan)
{
    const PatchCase cases[] = {
        {"cylinder", &kCylinder, 0, 4, 0, 2, 0, 0},
        {"sphere", &kSphere, 0, 5, -1.5, 1.5, 0, 0},
        {"cone", &kCone, 1, 3, 0, 1, 0, 0},
    };
    for (const PatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        KV_SURFACE* srf = prc_surface(c.shape, c.u0, c.u1, c.v0, c.v1, 3, 2);
        ASSERT_TRUE(srf);
        double lo[3], hi[3], slo[3], shi[3];
        KV_BOX whole{lo, hi}, span{slo, shi};
        // Mode 0 bounds the whole surface. Mode 1 bounds the span under the surface's cursor, so
        // kv_srf_find_span has to place that cursor first, and the call must leave it where it
        // was.
        ASSERT_EQ(kv_srf_prc_box(srf, 0, &whole), 0);
        // The span of the middle u third, upper v half.
        const double su0 = c.u0 + (c.u1 - c.u0) / 3, su1 = c.u0 + 2 * (c.u1 - c.u0) / 3;
        const double sv0 = (c.v0 + c.v1) / 2, sv1 = c.v1;
        ASSERT_EQ(kv_srf_find_span((su0 + su1) / 2, (sv0 + sv1) / 2, srf), 1);
        KV_SNODE* cursor = srf->node;
        ASSERT_EQ(kv_srf_prc_box(srf, 1, &span), 0);
        EXPECT_EQ(srf->node, cursor);
        for (int i = 0; i <= 48; ++i)
            for (int j = 0; j <= 48; ++j) {
                double E[3];
                exact(*c.shape, c.u0 + (c.u1 - c.u0) * i / 48, c.v0 + (c.v1 - c.v0) * j / 48, 0, 0,
                      E);
                EXPECT_TRUE(kv_box_pt_in(E, &whole, 3)) << i << " " << j;
                exact(*c.shape, su0 + (su1 - su0) * i / 48, sv0 + (sv1 - sv0) * j / 48, 0, 0, E);
                EXPECT_TRUE(kv_box_pt_in(E, &span, 3)) << i << " " << j;
            }
        EXPECT_TRUE(kv_box_inside(&span, &whole, 3));
        // A box of the whole surface would also hold the span's points, so the containment checks
        // alone could not show that the span was bounded separately.
        EXPECT_LT(kv_box_volume(&span), kv_box_volume(&whole));
        free_srf(&srf);
    }
    // The procedure's own bound answers for itself; plain surfaces get 1.
    KV_SURFACE* srf = prc_surface(&kCylinder, 0, 1, 0, 1);
    auto* r = static_cast<KV_SRF_PRC*>(kv_prop_get(&srf->props, KV_PROP_SRF_PRC));
    r->methods->bound = own_bound;
    double lo[3], hi[3];
    KV_BOX box{lo, hi};
    box_calls = 0;
    EXPECT_EQ(kv_srf_prc_box(srf, 1, &box), 7);
    EXPECT_EQ(box_calls, 1);
    EXPECT_EQ(lo[0], 1.0);
    kv_prop_free_all(&srf->props);
    EXPECT_EQ(kv_srf_prc_box(srf, 0, &box), 1);
    free_srf(&srf);
}

// ---------------------------------------------------------------------------
// Slabs.

TEST(SrfPrcSlab, HoldsThePatchAndMeasuresItsNormalCone)
{
    const PatchCase cases[] = {
        {"narrow cylinder strip", &kCylinder, 0.3, 0.5, 0, 1, 0, 0},
        {"small sphere patch", &kSphere, 1, 1.3, 0.2, 0.5, 0, 0},
        {"quarter cylinder", &kCylinder, 0, M_PI / 2, 0, 1, 1, 0},
        {"cone", &kCone, 0, 2.5, 0.5, 1, 1, 0},
    };
    for (const PatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        KV_SURFACE* srf = prc_surface(c.shape, c.u0, c.u1, c.v0, c.v1);
        ASSERT_TRUE(srf);
        KV_PATCH_BOUND b, via;
        int err = 0;
        ASSERT_EQ(kv_srf_prc_patch_slab(srf, &b), 0);
        ASSERT_EQ(kv_bld_patch_bound(srf, &via, &err), 0);
        // The general builder has to reach the same procedural computation, so its results are
        // compared for equality rather than within a tolerance.
        EXPECT_EQ(via.thick, b.thick);
        EXPECT_EQ(via.bend, b.bend);
        // Normal of the mid-plane: the surface normal at the centre.
        double Pu[3], Pv[3], N[3];
        exact(*c.shape, (c.u0 + c.u1) / 2, (c.v0 + c.v1) / 2, 1, 0, Pu);
        exact(*c.shape, (c.u0 + c.u1) / 2, (c.v0 + c.v1) / 2, 0, 1, Pv);
        kv_v_cross(Pu, Pv, N);
        // The slab's normal may point to either side of the surface, hence the absolute value.
        EXPECT_NEAR(std::fabs(kv_v_dot(N, b.normal, 3)) / kv_v_len(N, 3), 1.0, 1e-12);
        double worst = 0;
        for (int i = 0; i <= 40; ++i)
            for (int j = 0; j <= 40; ++j) {
                const double u = c.u0 + (c.u1 - c.u0) * i / 40, v = c.v0 + (c.v1 - c.v0) * j / 40;
                double P[3], st[2], n[3];
                exact(*c.shape, u, v, 0, 0, P);
                EXPECT_EQ(kv_pt_near_patch_bound(&b, P, 1e-12, st), 1) << i << " " << j;
                exact(*c.shape, u, v, 1, 0, Pu);
                exact(*c.shape, u, v, 0, 1, Pv);
                kv_v_cross(Pu, Pv, n);
                const double d = kv_v_dot(n, b.normal, 3) / kv_v_len(n, 3);
                // With d the cosine of the angle between the two normals, 1 - d * d is its squared
                // sine, which ignores orientation. The narrow strip turns 0.1 radian to each side
                // of its centre, so worst is sin(0.1) squared, about 0.00997.
                worst = std::fmax(worst, 1 - d * d);
            }
        // Past the limit of 30 degrees the bend is set to 1, the largest a squared sine can be.
        // The quarter cylinder gets there with 45 degrees on each side. Below the limit the bend
        // must cover the densely sampled maximum without exceeding it by more than 0.01.
        if (c.a) {
            EXPECT_EQ(b.bend, 1.0);
        } else {
            EXPECT_GE(b.bend, worst);
            EXPECT_LE(b.bend, worst + 0.01);
        }
        free_srf(&srf);
    }
}

int own_slab(KV_SURFACE*, void* bound)
{
    static_cast<KV_PATCH_BOUND*>(bound)->thick = 42;
    return 9;
}

TEST(SrfPrcSlab, DegenerateFramesAndOwnSlabs)
{
    // The apex of a double cone at the centre: no u partial there.
    KV_SURFACE* apex = prc_surface(&kCone, 0, 1, -1, 1);
    KV_SURFACE* plane = prc_surface(&kPlane, 0, 1, 0, 1);
    ASSERT_TRUE(apex && plane);
    KV_PATCH_BOUND b;
    int err = 0;
    EXPECT_EQ(kv_srf_prc_patch_slab(apex, &b), 2);
    EXPECT_EQ(kv_bld_patch_bound(apex, &b, &err), 2);
    // A flat patch: thickness and bend no more than the sampler's margins
    // (a tenth of its tolerance, itself a tenth of the extent, for the
    // coordinates; a tenth of 0.001 for the normal cone).
    ASSERT_EQ(kv_srf_prc_patch_slab(plane, &b), 0);
    EXPECT_LE(b.thick, 0.01 + 1e-12);
    EXPECT_LE(b.bend, 1e-4 + 1e-12);
    EXPECT_GE(b.ulen, 1);
    // The patch is 1 long in u, and a margin of 0.01 may be added at both ends, which gives 1.02.
    EXPECT_LE(b.ulen, 1.02 + 1e-12);
    auto* r = static_cast<KV_SRF_PRC*>(kv_prop_get(&plane->props, KV_PROP_SRF_PRC));
    r->methods->patch_bound = own_slab;
    EXPECT_EQ(kv_bld_patch_bound(plane, &b, &err), 9);
    EXPECT_EQ(b.thick, 42);
    kv_prop_free_all(&plane->props);
    EXPECT_EQ(kv_srf_prc_patch_slab(plane, &b), -1);
    free_srf(&apex);
    free_srf(&plane);
}

// ---------------------------------------------------------------------------
// Splits of procedural patches.

void expect_frozen_on(const Shape& s, KV_SURFACE* half, double u0, double u1, double v0, double v1)
{
    // Checks one half of a split: still procedural, type reset, exact domain, net points on the
    // shape at their knots, and evaluation on the shape in between. A fatal assertion here leaves
    // only this helper, and the calling test carries on.
    EXPECT_EQ(kv_srf_is_prc(half), 1);
    EXPECT_EQ(half->stype, 0);
    EXPECT_DOUBLE_EQ(u0_of(half), u0);
    EXPECT_DOUBLE_EQ(u1_of(half), u1);
    EXPECT_DOUBLE_EQ(v0_of(half), v0);
    EXPECT_DOUBLE_EQ(v1_of(half), v1);
    for (KV_SNODE* row = half->node0; row; row = row->vnext)
        for (KV_SNODE* x = row; x; x = x->unext) {
            if (!x->Pw) continue;
            double E[3];
            exact(s, *x->u, *x->v, 0, 0, E);
            EXPECT_LT(dist(x->Pw, E), 1e-12);
        }
    for (int i = 0; i <= 10; ++i)
        for (int j = 0; j <= 10; ++j) {
            const double u = u0 + (u1 - u0) * i / 10, v = v0 + (v1 - v0) * j / 10;
            double P[3], E[3];
            ASSERT_GE(kv_eval_srf_pt(u, v, half, P), 0);
            exact(s, u, v, 0, 0, E);
            EXPECT_LT(dist(P, E), 1e-12);
        }
}

TEST(SrfPrcSplit, HalvesAreFrozenOnTheSurface)
{
    KV_SURFACE* srf = prc_surface(&kCylinder, 0, 2, 0, 3);
    // The target has to match the degrees of the surface being split, here 3 by 3;
    // RefusalsLeaveTheSurface covers a mismatch.
    KV_SURFACE* left = kv_bld_srf_bez(3, 0, 3, 3, 0, 0, 0, 0);
    KV_SURFACE* low = kv_bld_srf_bez(3, 0, 3, 3, 0, 0, 0, 0);
    ASSERT_TRUE(srf && left && low);
    auto* master = static_cast<KV_SRF_PRC*>(kv_prop_get(&srf->props, KV_PROP_SRF_PRC));
    // The surface itself keeps the part above the split value and the target receives the part
    // below it.
    ASSERT_EQ(kv_srf_prc_split(srf, 0, 0.74, left), 0);
    expect_frozen_on(kCylinder, srf, 0.74, 2, 0, 3);
    expect_frozen_on(kCylinder, left, 0, 0.74, 0, 3);
    auto* copy = static_cast<KV_SRF_PRC*>(kv_prop_get(&left->props, KV_PROP_SRF_PRC));
    ASSERT_TRUE(copy);
    // The lower half gets a record of its own that refers to the original master, while srf keeps
    // the very record it had.
    EXPECT_EQ(copy->master, master);
    EXPECT_EQ(kv_prop_get(&srf->props, KV_PROP_SRF_PRC), master);
    // Then the right half in v, through the Bezier split's hand-over.
    ASSERT_EQ(kv_srf_bez_split_v(srf, 1.11, low), 1);
    expect_frozen_on(kCylinder, srf, 0.74, 2, 1.11, 3);
    expect_frozen_on(kCylinder, low, 0.74, 2, 0, 1.11);
    // Both new halves are released before srf, because their records refer to the master that srf
    // holds.
    free_srf(&low);
    free_srf(&left);
    free_srf(&srf);
}

// A procedure that fails beyond u = 1.5 while the halves are frozen: the
// split happens, the failure is reported, and the failing nodes keep the
// subdivided net's points; the Bezier split still counts it as split.
TEST(SrfPrcSplit, AFailedFreezeOfAHalfIsReported)
{
    for (int through_bez : {0, 1}) {
        SCOPED_TRACE(through_bez);
        KV_SURFACE* srf = prc_surface(&kCylinder, 0, 3, 0, 2);
        KV_SURFACE* left = kv_bld_srf_bez(3, 0, 3, 3, 0, 0, 0, 0);
        ASSERT_TRUE(srf && left);
        // A copy without the procedure is split first to obtain the pure subdivision of the net,
        // against which the nodes that failed to freeze are compared.
        KV_SURFACE* plain = (KV_SURFACE*)kv_copy((KV_OB*)srf);
        ASSERT_TRUE(plain);
        kv_prop_free_all(&plain->props);
        KV_SURFACE* plain_left = kv_bld_srf_bez(3, 0, 3, 3, 0, 0, 0, 0);
        ASSERT_TRUE(plain_left);
        ASSERT_EQ(kv_srf_bez_split_u(plain, 1.0, plain_left), 1);  // the net's subdivision
        static_cast<KV_SRF_PRC*>(kv_prop_get(&srf->props, KV_PROP_SRF_PRC))->methods->eval =
            fails_beyond_1_5;
        // The two entries report the same event differently. The direct call returns -2 for a
        // split whose freeze failed, while the Bezier split returns 1 because the surface was in
        // fact divided.
        if (through_bez)
            EXPECT_EQ(kv_srf_bez_split_u(srf, 1.0, left), 1);
        else
            EXPECT_EQ(kv_srf_prc_split(srf, 0, 1.0, left), -2);
        EXPECT_EQ(*srf->node0->u, 1.0);
        EXPECT_EQ(*left->noden->u, 1.0);
        for (KV_SNODE *row = srf->node0, *prow = plain->node0; row && prow;
             row = row->vnext, prow = prow->vnext)
            for (KV_SNODE *x = row, *y = prow; x && y; x = x->unext, y = y->unext) {
                // The upper half spans [1, 3], so the nodes compared are those at u = 3; the ones
                // at u = 1 evaluate normally and have moved onto the cylinder.
                if (!x->Pw || *x->u <= 1.5) continue;
                for (int k = 0; k < 3; ++k) {
                    EXPECT_NEAR(x->Pw[k], y->Pw[k], 1e-12) << *x->u;
                }
            }
        free_srf(&plain_left);
        free_srf(&plain);
        free_srf(&left);
        free_srf(&srf);
    }
}

TEST(SrfPrcSplit, RefusalsLeaveTheSurface)
{
    KV_SURFACE* srf = prc_surface(&kCone, 0, 2, 0, 3);
    KV_SURFACE* other = kv_bld_srf_bez(3, 0, 2, 3, 0, 0, 0, 0);  // degree 2 in u
    ASSERT_TRUE(srf && other);
    KV_OB* before = kv_copy((KV_OB*)srf);
    // A missing target, the surface itself as target and a target of the wrong degree all give -1.
    // They must be caught before the net is touched, as the comparison with the copy below
    // confirms.
    EXPECT_EQ(kv_srf_prc_split(srf, 0, 1, nullptr), -1);
    EXPECT_EQ(kv_srf_prc_split(srf, 0, 1, srf), -1);
    EXPECT_EQ(kv_srf_prc_split(srf, 0, 1, other), -1);
    EXPECT_EQ(kv_srf_bez_split_u(srf, 1, other), 0);
    EXPECT_EQ(kv_compare((KV_OB*)srf, before), 0);
    EXPECT_EQ(kv_srf_is_prc(srf), 1);
    kv_prop_free_all(&srf->props);
    // The same mismatched target now gives 1 instead of -1, so the absence of a procedure is
    // decided before the target is examined.
    EXPECT_EQ(kv_srf_prc_split(srf, 0, 1, other), 1);
    kv_delete(&before);
    free_srf(&other);
    free_srf(&srf);
}

}  // namespace

}  // namespace srf_prc_test
