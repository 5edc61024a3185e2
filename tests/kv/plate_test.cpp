// The KV_PLATE class: loop curves against the plane map of their points,
// the stream body, check and compare codes, dumps, and every transform
// against the same map applied to the original plate.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kv/construct/curve/kv_line.h"
#include "kv/construct/kv_plate.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_stream.h"
#include "kv/eval/curve/kv_crv_eval.h"

namespace plate_test {

namespace {

// Builds small plates on a tilted frame and checks the plate class against results worked out by
// hand. make_plate and drop bracket the tests; map_xy places loop points without using the class,
// and samples turns a boundary curve into points that can be compared one by one. The transform
// tests take their expected points before the plate is changed. The stream and print tests go
// through process-wide callbacks, which report through globals and are put back after use.
const double kPi = 3.14159265358979323846;

// A loop as codes and flat x, y pairs. Code 1 is a line and uses one point, code 2 an arc that
// uses two, its start and its centre; the end is the next segment's start. In a closed loop the
// codes' sum is thus the number of points.
struct Loop {
    std::vector<unsigned char> code;
    std::vector<double> pt;
};

// Square 4 x 4; and a loop with a quarter arc of radius 2 about (2, 2)
// from (2, 0) to (4, 2).
const Loop kSquare = {{1, 1, 1, 1}, {0, 0, 4, 0, 4, 4, 0, 4}};
// The codes add up to 5, matching five points. Code 2 starts at point 1, (2, 0), takes point 2,
// (2, 2), as centre and ends at point 3, (4, 2).
const Loop kArcLoop = {{1, 2, 1, 1}, {0, 0, 2, 0, 2, 2, 4, 2, 4, 4}};

// A plate on a tilted frame with |U| = 2 and |V| = 3 (loop points are
// lengths, so these must not show in the curves).
KV_PLATE* make_plate(const std::vector<Loop>& loops, double shift = 0, double thickness = 1)
{
    kv_init();
    KV_PLATE* p = static_cast<KV_PLATE*>(kv_new(KV_PLATE_ID));
    // U lies in the xy plane at 0.4 radians and V along z, so they are at right angles and the
    // unit normal is (s, -c, 0).
    const double c = std::cos(0.4), s = std::sin(0.4);
    const double P00[3] = {1, 2, 3};
    const double U[3] = {2 * c, 2 * s, 0}, V[3] = {0, 0, 3};
    for (int k = 0; k < 3; ++k) {
        p->P00[k] = P00[k];
        p->P10[k] = P00[k] + U[k];
        p->P01[k] = P00[k] + V[k];
    }
    p->shift = shift;
    p->thickness = thickness;
    p->boundary_count = static_cast<int>(loops.size());
    // The table and the loops come from the library's allocators because the plate owns them: drop
    // is the only cleanup the tests do.
    p->boundary = static_cast<KV_PLATE_BND**>(kv_alloc_zero(loops.size(), sizeof(KV_PLATE_BND*)));
    for (size_t i = 0; i < loops.size(); ++i)
        p->boundary[i] = kv_plate_bnd_new(static_cast<int>(loops[i].code.size()), loops[i].code.data(),
                                          loops[i].pt.data());
    return p;
}

// kv_delete wants the address of a KV_OB pointer, hence the local. The caller's own pointer is not
// changed and must not be used afterwards.
void drop(KV_PLATE* p)
{
    KV_OB* o = p;
    kv_delete(&o);
}

// The plane map of a loop point, independent of the class: frame axes made
// unit by hand, then -shift along the unit normal.
std::vector<double> map_xy(KV_PLATE* p, double x, double y)
{
    double U[3], V[3], N[3];
    for (int k = 0; k < 3; ++k) U[k] = p->P10[k] - p->P00[k], V[k] = p->P01[k] - p->P00[k];
    // x and y are lengths, so the axes are divided by their own lengths. With |U| = 2, x = 4 lies
    // 4 units from P00, twice as far as P10.
    const double lu = std::sqrt(U[0] * U[0] + U[1] * U[1] + U[2] * U[2]);
    const double lv = std::sqrt(V[0] * V[0] + V[1] * V[1] + V[2] * V[2]);
    // N = U x V. Its length here is 2 * 3 = 6, which is why the shift term divides by ln.
    N[0] = U[1] * V[2] - U[2] * V[1];
    N[1] = U[2] * V[0] - U[0] * V[2];
    N[2] = U[0] * V[1] - U[1] * V[0];
    const double ln = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
    std::vector<double> X(3);
    for (int k = 0; k < 3; ++k)
        X[k] = p->P00[k] + x * U[k] / lu + y * V[k] / lv - p->shift * N[k] / ln;
    return X;
}

double dist3(const double* a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// Samples evenly over the curve's domain. Curves with equal domains get the same count and
// parameters, so their points can be compared by index.
std::vector<std::vector<double>> samples(KV_CURVE* crv, int per_unit = 16)
{
    std::vector<std::vector<double>> out;
    double d[2];
    kv_domain(crv, d);
    // Rounds rather than truncates, so a domain end slightly below a whole number does not lose a
    // step. A domain of 0..4 gives 64 steps and 65 points.
    const int n = static_cast<int>(std::lround((d[1] - d[0]) * per_unit));
    for (int i = 0; i <= n; ++i) {
        std::vector<double> P(3);
        kv_eval_crv_pt(d[0] + (d[1] - d[0]) * i / n, crv, P.data());
        out.push_back(P);
    }
    return out;
}

TEST(PlateClass, RegisteredLastWithItsRecord)
{
    kv_init();
    // Ties the id, parent, name and record size together; a class table entry that disagrees with
    // the struct fails here first.
    EXPECT_EQ(kv_check_class(KV_PLATE_ID, KV_GOB_ID, "KV_PLATE", sizeof(KV_PLATE)), 0);
    EXPECT_STREQ(kv_type_to_name(KV_PLATE_ID), "KV_PLATE");
    EXPECT_EQ(kv_is_a(KV_PLATE_ID, KV_GOB_ID), 1);
    KV_PLATE* p = static_cast<KV_PLATE*>(kv_new(KV_PLATE_ID));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->shift, 0);
    EXPECT_EQ(p->boundary_count, 0);
    EXPECT_EQ(p->boundary, nullptr);
    EXPECT_EQ(kv_dim(p), 3);
    // A plate stores no box: setting one is refused and the stored box is null. kv_get_box
    // computes it from the frame instead.
    EXPECT_EQ(kv_put_box(p, nullptr, nullptr), -1);
    EXPECT_EQ(kv_obj_box(p), nullptr);
    EXPECT_EQ(kv_num_components(p), 0);
    drop(p);
}

TEST(PlateLoops, LinesArcsAndHalfCirclesOnThePlane)
{
    for (double shift : {0.0, 2.0}) {
        KV_PLATE* p = make_plate({kSquare, kArcLoop}, shift);
        EXPECT_EQ(kv_check(p), 0);
        EXPECT_EQ(kv_plate_bnd_count(p), 2);
        // Valid indices are 0 and 1. The count itself and a negative index both give null.
        EXPECT_EQ(kv_plate_bnd_get(p, 2), nullptr);
        EXPECT_EQ(kv_plate_bnd_get(p, -1), nullptr);
        // Counts points, not segments: the loop has four codes, but its arc brings an extra point.
        EXPECT_EQ(kv_plate_bnd_npts(kv_plate_bnd_get(p, 1)), 5);

        // The square: four lines on 0..4, closed, corners where mapped.
        KV_CURVE* sq = kv_plate_bnd_crv(p, 0);
        ASSERT_NE(sq, nullptr);
        EXPECT_EQ(sq->nbs, 4);
        EXPECT_EQ(sq->form, 1);
        double d[2];
        kv_domain(sq, d);
        EXPECT_EQ(d[0], 0);
        EXPECT_EQ(d[1], 4);
        // The first corner is repeated at the end so that t = 4 must come back to the start and
        // the last side has an end to average with.
        const double corner[5][2] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}};
        for (int i = 0; i <= 4; ++i) {
            double P[3];
            kv_eval_crv_pt(i, sq, P);
            EXPECT_LT(dist3(P, map_xy(p, corner[i][0], corner[i][1]).data()), 1e-12);
            // Midpoints of the sides: lines, not any other curve.
            if (i < 4) {
                // Corners alone would also fit a curve that bulges between them; the midpoint at i
                // + 0.5 rules that out.
                kv_eval_crv_pt(i + 0.5, sq, P);
                const std::vector<double> a = map_xy(p, corner[i][0], corner[i][1]);
                const std::vector<double> b = map_xy(p, corner[i + 1][0], corner[i + 1][1]);
                const double m[3] = {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
                EXPECT_LT(dist3(P, m), 1e-12);
            }
        }
        KV_OB* o = sq;
        kv_delete(&o);

        // The arc: every sample 2 from the mapped centre, on the minor arc.
        KV_CURVE* ac = kv_plate_bnd_crv(p, 1);
        ASSERT_NE(ac, nullptr);
        EXPECT_EQ(ac->nbs, 4);
        const std::vector<double> C = map_xy(p, 2, 2);
        // Middle of the short arc, at 45 degrees below the centre's right: about (3.414, 0.586).
        // The long way round has the same radius, so only this point tells the two arcs apart.
        const std::vector<double> mid = map_xy(p, 2 + std::sqrt(2.0), 2 - std::sqrt(2.0));
        double worst = 0, near_mid = 1e9;
        // The arc is the second segment and each segment spans one unit of parameter, so it is
        // sampled on 1..2.
        for (int i = 0; i <= 64; ++i) {
            double P[3];
            kv_eval_crv_pt(1 + i / 64.0, ac, P);
            worst = std::fmax(worst, std::fabs(dist3(P, C.data()) - 2));
            near_mid = std::fmin(near_mid, dist3(P, mid.data()));
        }
        EXPECT_LT(worst, 1e-12);
        // The arc is pi long, so 64 steps are about 0.049 each and some sample must come this
        // close to the middle.
        EXPECT_LT(near_mid, 0.05);
        o = ac;
        kv_delete(&o);
        drop(p);
    }

    // A centre on the chord: two lines through it, the rest shifted.
    KV_PLATE* p = make_plate({{{2, 1, 1}, {2, 0, 1, 0, 0, 0, 2, 2}}});
    // Loop: arc from (2, 0) about (1, 0) to (0, 0) - a half circle - then
    // lines to (2, 2) and back.
    KV_CURVE* hc = kv_plate_bnd_crv(p, 0);
    ASSERT_NE(hc, nullptr);
    // Three codes give four curves: the half circle becomes two lines meeting at its centre, and
    // the segments after it move up by one in the parameter.
    EXPECT_EQ(hc->nbs, 4);
    double d[2];
    kv_domain(hc, d);
    EXPECT_EQ(d[1], 4);
    double P[3];
    kv_eval_crv_pt(1, hc, P);
    EXPECT_LT(dist3(P, map_xy(p, 1, 0).data()), 1e-12);  // through the centre
    kv_eval_crv_pt(2, hc, P);
    EXPECT_LT(dist3(P, map_xy(p, 0, 0).data()), 1e-12);
    KV_OB* o = hc;
    kv_delete(&o);
    drop(p);

    // An open loop (final code 0) gives an open curve; a null plate none.
    KV_PLATE* op = make_plate({{{1, 1, 0}, {0, 0, 4, 0, 4, 4}}});
    KV_CURVE* oc = kv_plate_bnd_crv(op, 0);
    ASSERT_NE(oc, nullptr);
    EXPECT_EQ(oc->form, 0);
    EXPECT_EQ(oc->nbs, 2);
    // The check refuses an open loop with code 6 even though a curve can still be made from it.
    EXPECT_EQ(kv_check(op), 6);
    o = oc;
    kv_delete(&o);
    drop(op);
    EXPECT_EQ(kv_plate_bnd_crv(nullptr, 0), nullptr);
}

TEST(PlateFrame, NormalMoveRefFrameAndBox)
{
    KV_PLATE* p = make_plate({kSquare}, 0, 1);
    double n[3];
    ASSERT_EQ(kv_plate_normal(p, n), 0);
    const double c = std::cos(0.4), s = std::sin(0.4);
    EXPECT_NEAR(n[0], s, 1e-15);
    EXPECT_NEAR(n[1], -c, 1e-15);
    EXPECT_NEAR(n[2], 0, 1e-15);
    // Box of the frame's parallelogram and its copy one unit along -n.
    double lo[3], hi[3];
    ASSERT_EQ(kv_get_box(p, lo, hi), 0);
    // Finds the reference box by brute force over the eight corners, with shift 0 and thickness 1,
    // so t = 0 is the frame's plane and t = 1 the far face.
    double ref_lo[3] = {1e9, 1e9, 1e9}, ref_hi[3] = {-1e9, -1e9, -1e9};
    for (double a : {0.0, 1.0})
        for (double b : {0.0, 1.0})
            for (double t : {0.0, 1.0})
                for (int k = 0; k < 3; ++k) {
                    const double x = p->P00[k] + a * (p->P10[k] - p->P00[k]) +
                                     b * (p->P01[k] - p->P00[k]) - t * n[k];
                    ref_lo[k] = std::fmin(ref_lo[k], x), ref_hi[k] = std::fmax(ref_hi[k], x);
                }
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(lo[k], ref_lo[k], 1e-12);
        EXPECT_NEAR(hi[k], ref_hi[k], 1e-12);
    }
    // A null pointer for one of the two corners is accepted, for callers that need just the other.
    EXPECT_EQ(kv_get_box(p, nullptr, hi), 0);

    // Moving the reference keeps every loop point where it was.
    KV_CURVE* before = kv_plate_bnd_crv(p, 0);
    // Loop points lie at -shift along the normal. For them to stay put with shift at 1.5, the
    // frame itself has to move 1.5 along +n.
    ASSERT_EQ(kv_plate_move_ref(1.5, p), 0);
    EXPECT_EQ(p->shift, 1.5);
    KV_CURVE* after = kv_plate_bnd_crv(p, 0);
    const auto a = samples(before), b = samples(after);
    for (size_t i = 0; i < a.size(); ++i) EXPECT_LT(dist3(a[i].data(), b[i].data()), 1e-12);
    KV_OB* o = before;
    kv_delete(&o);
    o = after;
    kv_delete(&o);

    double F[3][3];
    EXPECT_EQ(kv_plate_get_frame(p, F[0], F[1], F[2]), 0);
    // Compared bit for bit: the getter must hand out the stored origin, not a recomputed one.
    EXPECT_EQ(std::memcmp(F[0], p->P00, sizeof F[0]), 0);
    EXPECT_EQ(kv_plate_get_frame(nullptr, F[0], F[1], F[2]), -1);
    EXPECT_EQ(kv_plate_bnd_count(nullptr), 0);

    // Parallel axes: no normal, no box, no move.
    for (int k = 0; k < 3; ++k) p->P01[k] = p->P00[k] + 2 * (p->P10[k] - p->P00[k]);
    EXPECT_EQ(kv_plate_normal(p, n), -1);
    // On failure the normal is set to zero, so n no longer holds the value from the earlier call.
    EXPECT_EQ(n[0], 0);
    EXPECT_EQ(kv_get_box(p, lo, hi), -1);
    EXPECT_EQ(kv_plate_move_ref(1, p), -1);
    EXPECT_EQ(kv_plate_normal(nullptr, n), -1);
    drop(p);
}

// --------------------------------------------------------------- transforms

// The map of a slot on points, to apply to the original's samples.
struct Op {
    const char* what;
    // The library call under test. It changes the plate in place and returns 0 on success.
    std::function<int(KV_OB*)> slot;
    // Reads three doubles from the first pointer and writes three to the second. The two must not
    // overlap, since the matrix maps read x again after writing part of y.
    std::function<void(const double*, double*)> map;
    // When true, the map exchanges the roles of the plate's two faces, and the test looks for its
    // expected outline on the other one.
    bool turns;  // orientation-reversing
};

std::vector<Op> ops()
{
    // Static, so the lambdas can use them without a capture and they are still there after ops()
    // has returned. The mirror formula needs unit to have length 1: 0.36 + 0.64.
    static const double point[3] = {0.5, -1, 2}, unit[3] = {0.6, 0, 0.8}, v[3] = {1, -2, 0.5};
    static double rot[4][4];
    static double mir[4][4];
    const double c = std::cos(0.9) * 1.5, s = std::sin(0.9) * 1.5;
    // Rotation by 0.9 about z with a uniform scale of 1.5, then a move by (1, 2, -1). Equal
    // scaling matters, as unequal scaling is refused.
    const double r[4][4] = {{c, -s, 0, 1}, {s, c, 0, 2}, {0, 0, 1.5, -1}, {0, 0, 0, 1}};
    // Scales by 2 and flips x. The determinant is -8, so orientation is reversed.
    const double m[4][4] = {{-2, 0, 0, 1}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}};
    std::memcpy(rot, r, sizeof r);
    std::memcpy(mir, m, sizeof m);
    // Rows first, with the translation in the last column, the layout that kv_transform_4x4 is
    // given as 16 doubles in a row.
    auto apply4 = [](const double (*M)[4], const double* x, double* y) {
        for (int k = 0; k < 3; ++k) y[k] = M[k][0] * x[0] + M[k][1] * x[1] + M[k][2] * x[2] + M[k][3];
    };
    return {
        {"translate", [](KV_OB* o) { return kv_translate(o, v); },
         [](const double* x, double* y) {
             for (int k = 0; k < 3; ++k) y[k] = x[k] + v[k];
         },
         false},
        {"mirror", [](KV_OB* o) { return kv_mirror(o, point, unit); },
         [](const double* x, double* y) {
             // d is the signed distance from x to the mirror plane along unit; moving by twice
             // that lands on the reflection, and a point on the plane has d = 0 and stays.
             const double d = (point[0] - x[0]) * unit[0] + (point[1] - x[1]) * unit[1] +
                              (point[2] - x[2]) * unit[2];
             for (int k = 0; k < 3; ++k) y[k] = x[k] + 2 * d * unit[k];
         },
         true},
        {"scale 2.5", [](KV_OB* o) { return kv_scale(o, point, 2.5); },
         [](const double* x, double* y) {
             // The same as point + 2.5 * (x - point), so point itself is the fixed point.
             for (int k = 0; k < 3; ++k) y[k] = 2.5 * x[k] - 1.5 * point[k];
         },
         false},
        {"scale -0.5", [](KV_OB* o) { return kv_scale(o, point, -0.5); },
         [](const double* x, double* y) {
             // A negative factor in three dimensions reverses orientation, the determinant being
             // -0.125, so this scaling counts as turning.
             for (int k = 0; k < 3; ++k) y[k] = -0.5 * x[k] + 1.5 * point[k];
         },
         true},
        {"rotate and scale", [](KV_OB* o) { return kv_transform_4x4(o, &rot[0][0]); },
         [apply4](const double* x, double* y) { apply4(rot, x, y); }, false},
        {"mirror and scale", [](KV_OB* o) { return kv_transform_4x4(o, &mir[0][0]); },
         [apply4](const double* x, double* y) { apply4(mir, x, y); }, true},
    };
}

// The eight corners of the plate's box, as get box defines them.
std::vector<std::vector<double>> box_corners(KV_PLATE* p)
{
    double n[3];
    kv_plate_normal(p, n);
    std::vector<std::vector<double>> out;
    // The body reaches from shift to shift + thickness against the normal. Its sides come from P10
    // and P01, not from the loops: the square reaches 4 along U while |U| is 2.
    for (double t : {p->shift, p->shift + p->thickness})
        for (double a : {0.0, 1.0})
            for (double b : {0.0, 1.0}) {
                std::vector<double> X(3);
                for (int k = 0; k < 3; ++k)
                    X[k] = p->P00[k] + a * (p->P10[k] - p->P00[k]) + b * (p->P01[k] - p->P00[k]) - t * n[k];
                out.push_back(X);
            }
    return out;
}

TEST(PlateTransforms, CurvesAndBoxFollowTheMap)
{
    for (const Op& op : ops())
        for (double shift : {0.0, 2.0}) {
            SCOPED_TRACE(op.what);
            KV_PLATE* p = make_plate({kSquare, kArcLoop}, shift, 0.75);
            // Has to be filled before the slot runs, because the slot overwrites the only plate
            // there is.
            std::vector<std::vector<std::vector<double>>> want;
            // A map that turns the plate over makes the bottom face's
            // outline the new top one.
            double n[3];
            kv_plate_normal(p, n);
            // With shift 2 and thickness 0.75 the loops lie at -2n and the far face at -2.75n. A
            // turning map must take its outline from the far face, any other map from the loops
            // themselves.
            const double down = op.turns ? p->thickness : 0;
            for (int i = 0; i < 2; ++i) {
                KV_CURVE* c = kv_plate_bnd_crv(p, i);
                auto s = samples(c);
                for (auto& X : s) {
                    double Y[3], Z[3];
                    for (int k = 0; k < 3; ++k) Z[k] = X[k] - down * n[k];
                    op.map(Z, Y);
                    X.assign(Y, Y + 3);
                }
                want.push_back(s);
                KV_OB* o = c;
                kv_delete(&o);
            }
            // The body: the original's box corners mapped (the body is the
            // parallelepiped they span, so its image's box is theirs).
            double blo[3] = {1e9, 1e9, 1e9}, bhi[3] = {-1e9, -1e9, -1e9};
            // Maps the corners, not the box: the box of a rotated box would come out too large.
            for (const auto& X : box_corners(p)) {
                double Y[3];
                op.map(X.data(), Y);
                for (int k = 0; k < 3; ++k) blo[k] = std::fmin(blo[k], Y[k]), bhi[k] = std::fmax(bhi[k], Y[k]);
            }
            ASSERT_EQ(op.slot(p), 0);
            EXPECT_EQ(kv_check(p), 0);
            for (int i = 0; i < 2; ++i) {
                KV_CURVE* c = kv_plate_bnd_crv(p, i);
                const auto got = samples(c);
                // Equal sizes mean that the domain survived the map, which the comparison by index
                // depends on.
                ASSERT_EQ(got.size(), want[i].size());
                double worst = 0;
                for (size_t k = 0; k < got.size(); ++k)
                    worst = std::fmax(worst, dist3(got[k].data(), want[i][k].data()));
                EXPECT_LT(worst, 1e-11);
                KV_OB* o = c;
                kv_delete(&o);
            }
            double lo[3], hi[3];
            ASSERT_EQ(kv_get_box(p, lo, hi), 0);
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(lo[k], blo[k], 1e-11);
                EXPECT_NEAR(hi[k], bhi[k], 1e-11);
            }
            // The old shift is absorbed into the frame, so 2 becomes 0. After a turning map the
            // normal points to the other side of the body, and the shift is minus the new
            // thickness to put the loops on the face that is now the top.
            EXPECT_EQ(p->shift, op.turns ? -p->thickness : 0.0);
            EXPECT_GT(p->thickness, 0);
            drop(p);
        }
}

TEST(PlateTransforms, UnequalScalingAndDegenerateMapsRefused)
{
    KV_PLATE* p = make_plate({kSquare}, 1.0);
    // The reference for the two refusals: comparing with it shows that a refused map leaves the
    // plate as it was, not half changed.
    KV_OB* before = kv_copy(p);
    // Doubles x alone, which would turn circle arcs into ellipses that a loop cannot describe.
    const double stretch[16] = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(kv_transform_4x4(p, stretch), -1);
    EXPECT_EQ(kv_compare(p, before), 0);
    // The upper 3 x 3 part is the identity; only the last element, 0 instead of 1, makes the
    // matrix unusable.
    const double flat[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
    EXPECT_EQ(kv_transform_4x4(p, flat), -1);
    EXPECT_EQ(kv_compare(p, before), 0);
    kv_delete(&before);
    drop(p);
}

// --------------------------------------------------------------- stream

std::vector<unsigned char> bytes_of(KV_OB* ob)
{
    // A refused write gives null and so an empty vector, which is why the caller tests for empty
    // before using the bytes.
    KV_MEMBUF* buf = kv_write_to_buf(ob);
    std::vector<unsigned char> out;
    if (buf) out.assign(buf->data, buf->data + buf->nbytes);
    kv_buf_free(&buf);
    return out;
}

// Takes its own copy because the buffer record needs a writable pointer. The bytes are gone once
// the function returns.
KV_OB* read_bytes(std::vector<unsigned char> b)
{
    KV_MEMBUF buf = {static_cast<int32_t>(b.size()), b.data()};
    return kv_read_from_buf(&buf);
}

TEST(PlateStream, WriteReadWriteSameBytesAndRefusals)
{
    KV_PLATE* p = make_plate({kSquare, kArcLoop}, 0.25, 0.5);
    KV_SPLINE* rep = kv_bs_line(p->P00, p->P10, 3);
    // The plate owns the spline from here on and drop frees it.
    p->nurbs_representation = rep;
    const std::vector<unsigned char> first = bytes_of(p);
    ASSERT_FALSE(first.empty());
    KV_OB* back = read_bytes(first);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(kv_compare(p, back), 0);
    EXPECT_EQ(static_cast<KV_PLATE*>(back)->nurbs_representation, nullptr);  // not streamed
    // Writing the copy again finds fields that were read wrongly but lie within the tolerance of
    // kv_compare.
    EXPECT_EQ(bytes_of(back), first);
    kv_delete(&back);

    // Every short stream is refused without a leak.
    for (size_t n = 0; n < first.size(); ++n) {
        std::vector<unsigned char> cut(first.begin(), first.begin() + static_cast<long>(n));
        KV_OB* ob = read_bytes(cut);
        EXPECT_EQ(ob, nullptr) << n;
        if (ob) kv_delete(&ob);
    }

    // The body after the class name: P00 P10 P01 thickness shift (11
    // doubles), count, then per loop k, k codes, m, m doubles.
    const size_t body = std::strlen("KV_PLATE") + 1;
    // 9 + 88 + 4 = 101, the segment count of the first loop. Its four one-byte codes start at 105
    // and m stands at 109.
    const size_t loop0 = body + 11 * 8 + 4;
    // Works on a copy, so each row starts from the intact stream. memcpy is needed because these
    // offsets are not multiples of 4.
    auto patch_i32 = [](std::vector<unsigned char> b, size_t at, int32_t v) {
        std::memcpy(b.data() + at, &v, 4);
        return b;
    };
    struct Row {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    // The last two rows replace the square's m, which is 8 for four points. 10 is even but does
    // not match the codes, and 7 cannot be a number of pairs.
    const Row rows[] = {
        {"loop count past the limit", patch_i32(first, body + 11 * 8, KV_MAX_STREAM_COUNT + 1)},
        {"negative loop count", patch_i32(first, body + 11 * 8, -1)},
        {"segment count past the limit", patch_i32(first, loop0, KV_MAX_STREAM_COUNT + 1)},
        {"m not twice the codes' sum", patch_i32(first, loop0 + 4 + 4, 10)},
        {"m odd", patch_i32(first, loop0 + 4 + 4, 7)},
    };
    for (const Row& r : rows) {
        KV_OB* ob = read_bytes(r.bytes);
        EXPECT_EQ(ob, nullptr) << r.what;
        if (ob) kv_delete(&ob);
    }
    // A code changed so the sum no longer matches m.
    std::vector<unsigned char> code = first;
    // Turns the first line into an arc: the codes now add up to 5 and call for m = 10, while the
    // stream still holds 8.
    code[loop0 + 4] = 2;
    KV_OB* ob = read_bytes(code);
    EXPECT_EQ(ob, nullptr);
    if (ob) kv_delete(&ob);

    // The writer refuses a loop of one segment.
    KV_PLATE* one = make_plate({{{1}, {0, 0}}});
    EXPECT_EQ(kv_write_to_buf(one), nullptr);
    drop(one);
    drop(p);
}

// With BRONT_WRITE_SEEDS set to a folder, writes plates as seeds of the
// object-stream fuzz target (memory form: byte 0 then the buffer; file
// form: byte 1 then the big-endian file stream).
TEST(PlateStream, FuzzSeeds)
{
    const char* dir = std::getenv("BRONT_WRITE_SEEDS");
    // Skipped in ordinary runs, since its purpose is to write files, not to check results.
    if (!dir) GTEST_SKIP() << "BRONT_WRITE_SEEDS not set";
    KV_PLATE* p = make_plate({kSquare, kArcLoop}, 0.25, 0.5);
    std::vector<unsigned char> b = {0};
    const std::vector<unsigned char> body = bytes_of(p);
    b.insert(b.end(), body.begin(), body.end());
    std::vector<unsigned char> f = {1};
    FILE* tmp = std::tmpfile();
    ASSERT_NE(tmp, nullptr);
    ASSERT_EQ(kv_write(p, tmp), 0);
    // The position after writing is the stream's length; it has to be read before the rewind.
    const long size = std::ftell(tmp);
    std::rewind(tmp);
    std::vector<unsigned char> fb(static_cast<size_t>(size));
    ASSERT_EQ(std::fread(fb.data(), 1, fb.size(), tmp), fb.size());
    std::fclose(tmp);
    f.insert(f.end(), fb.begin(), fb.end());
    for (auto [name, bytes] : {std::pair{"/buf_plate", &b}, {"/file_plate", &f}}) {
        FILE* out = std::fopen((std::string(dir) + name).c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(bytes->data(), 1, bytes->size(), out);
        std::fclose(out);
    }
    drop(p);
}

// A write callback that moves the first g_plate_budget items and then no
// more: every short write must reach the writer's result.
long g_plate_budget = 0;
// Counts calls, not bytes: each call costs one unit whatever its size. It reports the full count
// without storing anything, and 0 once the budget is used up.
size_t budget_write(void*, size_t, size_t count, void*)
{
    if (g_plate_budget <= 0) return 0;
    g_plate_budget -= 1;
    return count;
}

TEST(PlateStream, EveryShortWriteFails)
{
    KV_PLATE* p = make_plate({kSquare, kArcLoop}, 0.25, 0.5);
    // The callback applies to the whole process, so the old one is kept and put back below.
    KV_ITEMS_FN old = kv_set_write_fn(budget_write);
    int dummy = 0;
    long full = -1;
    // Raises the budget by one until a write succeeds. Each smaller budget cuts the stream at a
    // different item and must give -1. If nothing succeeds within 200, full stays -1 and the check
    // after the loop fails.
    for (long n = 0; n < 200 && full < 0; ++n) {
        g_plate_budget = n;
        const int rc = kv_write(p, &dummy);
        if (rc == 0) full = n;
        else EXPECT_EQ(rc, -1) << n;
    }
    kv_set_write_fn(old);
    EXPECT_GT(full, 10);  // name, frame, loops: many items, each one checked
    drop(p);
}

// --------------------------------------------------------------- check and compare

TEST(PlateCheck, EachCodeByOneChangedField)
{
    struct Row {
        int code;
        std::function<void(KV_PLATE*)> change;
    };
    // The first row changes nothing, which proves that the plate is valid and each other code is
    // due to its own change.
    const Row rows[] = {
        {0, [](KV_PLATE*) {}},
        {2,
         [](KV_PLATE* p) {
             // V turned 1 degree off the right angle.
             const double c = std::cos(0.4), s = std::sin(0.4), a = kPi / 180;
             // Tilts V towards U by the angle a and keeps its length at 3, so only the right angle
             // is disturbed.
             p->P01[0] = p->P00[0] + 3 * std::sin(a) * c;
             p->P01[1] = p->P00[1] + 3 * std::sin(a) * s;
             p->P01[2] = p->P00[2] + 3 * std::cos(a);
         }},
        {2, [](KV_PLATE* p) { std::memcpy(p->P10, p->P00, sizeof p->P00); }},
        {3, [](KV_PLATE* p) { p->thickness = 0; }},
        {4, [](KV_PLATE* p) { p->boundary_count = 0; }},
        {5, [](KV_PLATE* p) { kv_plate_bnd_free(&p->boundary[1]); }},
        {6, [](KV_PLATE* p) { p->boundary[1]->code[2] = 3; }},
        {6, [](KV_PLATE* p) { p->boundary[0]->nseg = 1; }},
        {7,
         [](KV_PLATE* p) {
             KV_SPLINE* bs = kv_bs_line(p->P00, p->P10, 3);
             bs->dim = 0;  // a spline that fails its own check
             p->nurbs_representation = bs;
         }},
    };
    for (const Row& r : rows) {
        KV_PLATE* p = make_plate({kSquare, kArcLoop});
        r.change(p);
        EXPECT_EQ(kv_check(p), r.code);
        // Damaged fields that the delete relies on are repaired before drop: the spline's
        // dimension, the loop count, which would otherwise leave both loops behind, and the
        // segment count.
        if (p->nurbs_representation) static_cast<KV_SPLINE*>(p->nurbs_representation)->dim = 3;
        if (r.code == 4) p->boundary_count = 2;
        if (r.code == 6 && p->boundary[0]->nseg == 1) p->boundary[0]->nseg = 4;
        drop(p);
    }
    // A half-degree turn stays within the angle tolerance.
    KV_PLATE* p = make_plate({kSquare});
    // 0.45 degrees passes and the 1 degree row above fails, so the two together hold the tolerance
    // between them.
    const double c = std::cos(0.4), s = std::sin(0.4), a = 0.45 * kPi / 180;
    p->P01[0] = p->P00[0] + 3 * std::sin(a) * c;
    p->P01[1] = p->P00[1] + 3 * std::sin(a) * s;
    p->P01[2] = p->P00[2] + 3 * std::cos(a);
    EXPECT_EQ(kv_check(p), 0);
    drop(p);
    // The text is matched letter for letter, including its spelling of the last word.
    EXPECT_STREQ(kv_message(KV_PLATE_ID, 2), "2: (->P10 - ->P00) and (->P01 - ->P00) are not orthoganal");
    EXPECT_STREQ(kv_message(KV_PLATE_ID, 7), "7: ->nurbs_representation is bad");
}

TEST(PlateCompare, EachCodeByOneChangedFieldAndTheCopy)
{
    struct Row {
        int code;
        std::function<void(KV_PLATE*)> change;
    };
    // Codes 2 and 3 stand for P01 and P10 in that order, not in the order of the frame getter.
    // Code 7 covers both a moved point and a changed segment code.
    const Row rows[] = {
        {1, [](KV_PLATE* p) { p->P00[0] += 1e-3; }},
        {2, [](KV_PLATE* p) { p->P01[2] += 1e-3; }},
        {3, [](KV_PLATE* p) { p->P10[1] += 1e-3; }},
        {4, [](KV_PLATE* p) { p->thickness *= 2; }},
        {5, [](KV_PLATE* p) { p->boundary_count = 1; }},
        {6, [](KV_PLATE* p) { p->boundary[0]->npts = 2; }},
        {7, [](KV_PLATE* p) { p->boundary[1]->pt[3] += 1e-3; }},
        {7, [](KV_PLATE* p) { p->boundary[0]->code[0] = 2; }},
        {8, [](KV_PLATE* p) { p->shift = 0.5; }},
    };
    for (const Row& r : rows) {
        KV_PLATE* a = make_plate({kSquare, kArcLoop});
        KV_PLATE* b = static_cast<KV_PLATE*>(kv_copy(a));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(kv_compare(a, b), 0);
        r.change(b);
        // The result is the field's code plus 500, so changing the first loop's point count gives
        // 506.
        EXPECT_EQ(kv_compare(a, b), 500 + r.code) << r.code;
        // The count and the number of points are restored because the delete goes by them.
        if (r.code == 5) b->boundary_count = 2;
        if (r.code == 6) b->boundary[0]->npts = 4;
        drop(a);
        drop(b);
    }
    // A copy has no representation.
    KV_PLATE* a = make_plate({kSquare});
    a->nurbs_representation = kv_bs_line(a->P00, a->P10, 3);
    KV_PLATE* b = static_cast<KV_PLATE*>(kv_copy(a));
    EXPECT_EQ(b->nurbs_representation, nullptr);
    EXPECT_EQ(kv_compare(a, b), 0);
    // Memory: the record, the loop table, each loop's points, codes and record,
    // and the representation.
    const size_t loops = sizeof(KV_PLATE_BND*) + 2 * sizeof(double) * 4 + 4 + sizeof(KV_PLATE_BND);
    EXPECT_EQ(kv_mem_size(b), sizeof(KV_PLATE) + loops);
    EXPECT_EQ(kv_mem_size(a), sizeof(KV_PLATE) + loops + kv_mem_size(a->nurbs_representation));
    drop(a);
    drop(b);
}

// --------------------------------------------------------------- print

std::string* g_plate_out = nullptr;

// Collects printed text through a global because the print callback is a plain function without a
// context argument. The global points at a local string, so it is set just for the duration of
// kv_print and cleared before returning.
std::string dump(KV_OB* ob, int level)
{
    std::string out;
    g_plate_out = &out;
    KV_PRINT_LINE_FN old = kv_set_print_fn([](const char* t) {
        *g_plate_out += t;
        return 0;
    });
    kv_print(ob, level);
    kv_set_print_fn(old);
    g_plate_out = nullptr;
    return out;
}

TEST(PlatePrint, LevelsZeroToTwoByteForByte)
{
    KV_PLATE* p = make_plate({kSquare, kArcLoop}, 0.5, 2);
    // Replaces the tilted frame by one along the axes, so the expected text holds whole numbers
    // and no rounded cosines.
    p->P00[0] = 1, p->P00[1] = 2, p->P00[2] = 3;
    p->P10[0] = 3, p->P10[1] = 2, p->P10[2] = 3;
    p->P01[0] = 1, p->P01[1] = 2, p->P01[2] = 6;
    const std::string fields =
        "  P00            1 2 3\n"
        "  P10            3 2 3\n"
        "  P01            1 2 6\n"
        "  thickness      2\n"
        "  shift          0.5\n"
        "  boundary_count 2\n"
        "  nurbs_representation: NULL\n";
    // Point numbers are indices into the point list. After the arc they go from 1 to 3, as point 2
    // is printed on the arc's own line, and each loop ends by repeating point 0.
    const std::string loops =
        "  OUTER PLATE BOUNDARY\n"
        "    point 0:  0 0\n"
        "      line segment\n"
        "    point 1:  4 0\n"
        "      line segment\n"
        "    point 2:  4 4\n"
        "      line segment\n"
        "    point 3:  0 4\n"
        "      line segment\n"
        "    point 0:  0 0\n"
        "  INNER PLATE BOUNDARY 1\n"
        "    point 0:  0 0\n"
        "      line segment\n"
        "    point 1:  2 0\n"
        "      arc segment through 2 2\n"
        "    point 3:  4 2\n"
        "      line segment\n"
        "    point 4:  4 4\n"
        "      line segment\n"
        "    point 0:  0 0\n";
    const std::string at0 = dump(p, 0), at1 = dump(p, 1), at2 = dump(p, 2);
    // The class line comes from kv_print itself; the body is the plate's.
    EXPECT_EQ(at0.substr(at0.find('\n') + 1), "");
    // Cuts off everything up to the first line break, leaving only what the plate class itself
    // prints.
    EXPECT_EQ(at1.substr(at1.find('\n') + 1), fields);
    EXPECT_EQ(at2.substr(at2.find('\n') + 1), fields + loops);
    p->boundary[1]->code[2] = 5;
    EXPECT_NE(dump(p, 2).find("      unknown segment ( 5 )\n"), std::string::npos);
    // Puts the valid code back before the plate is printed again and deleted.
    p->boundary[1]->code[2] = 1;
    p->nurbs_representation = kv_bs_line(p->P00, p->P10, 3);
    EXPECT_NE(dump(p, 1).find("  nurbs_representation: KV_SPLINE\n"), std::string::npos);
    drop(p);
}

}  // namespace

}  // namespace plate_test
