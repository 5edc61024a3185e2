// Relation tests of analytic surface pairs on constructed configurations:
// codes, and output points and lines checked against the two shapes they
// must lie on (distances to axes, centres and planes).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kv/intersect/analytic/kv_anl_rel.h"
#include "kv/object/base/kv_init.h"
#include "kv_test_util.h"

namespace anl_rel_test {

namespace {

// Two unit spheres with centres 1 apart meet in a circle of radius sqrt(1 - 0.25), which is half
// of this value.
const double kSqrt3 = std::sqrt(3.0);

void set3(double* d, double x, double y, double z)
{
    d[0] = x, d[1] = y, d[2] = z;
}

double dist(const double* a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// Distance from X to the line through A along unit D.
double axis_dist(const double* X, const double* A, const double* D)
{
    // Removes the part of X - A that runs along D and measures the rest. This holds only for a
    // unit D, since h * D is the projection only then.
    double w[3] = {X[0] - A[0], X[1] - A[1], X[2] - A[2]};
    const double h = w[0] * D[0] + w[1] * D[1] + w[2] * D[2];
    for (int i = 0; i < 3; ++i) w[i] -= h * D[i];
    return std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
}

// Signed distance, positive on the side N points to. It is a true length because pln() normalises
// N.
double plane_dist(const double* X, const KV_PLN_PROP& p)
{
    return (X[0] - p.origin[0]) * p.N[0] + (X[1] - p.origin[1]) * p.N[1] +
           (X[2] - p.origin[2]) * p.N[2];
}

// D must be a unit vector: it is stored as the axis unchanged, and the end point is placed L * D
// from the start, so another length would make end and length disagree.
KV_CYL_PROP cyl(const double* A, const double* D, double L, double R, int orient = 1)
{
    KV_CYL_PROP c{};
    for (int i = 0; i < 3; ++i) {
        c.start[i] = A[i];
        c.axis[i] = D[i];
        c.end[i] = A[i] + L * D[i];
    }
    c.length = L;
    c.radius = R;
    c.orient = orient;
    return c;
}

// Without a pole the sphere's axis is z. The pole matters only for the class of a circle on the
// sphere, not for the sphere's shape, and is stored as given, so pass a unit vector.
KV_SPH_PROP sph(const double* C, double R, int orient = 1, const double* pole = nullptr)
{
    static const double z[3] = {0, 0, 1};
    KV_SPH_PROP s{};
    for (int i = 0; i < 3; ++i) {
        s.centre[i] = C[i];
        s.axis[i] = pole ? pole[i] : z[i];
    }
    s.radius = R;
    s.orient = orient;
    return s;
}

// N may have any non-zero length, which lets the tables write normals such as {0.3, 0, 1}. A zero
// N would divide by zero.
KV_PLN_PROP pln(const double* O, const double* N)
{
    KV_PLN_PROP p{};
    const double l = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
    for (int i = 0; i < 3; ++i) {
        p.origin[i] = O[i];
        p.N[i] = N[i] / l;
    }
    return p;
}

// Cone about the z axis with radius r1 at z = 0 and r2 at z = L. cone_off() relies on this
// placement, as it takes z for the height and L must not be zero.
KV_CNE_PROP cne(double r1, double r2, double L, int orient = 1)
{
    KV_CNE_PROP c{};
    set3(c.c1, 0, 0, 0);
    set3(c.c2, 0, 0, L);
    set3(c.axis, 0, 0, 1);
    c.r1 = r1, c.r2 = r2, c.length = L, c.orient = orient;
    return c;
}

// X lies on the cone's infinite surface (radius linear along z).
double cone_off(const double* X, const KV_CNE_PROP& c)
{
    // For r1 = 1, r2 = 2, length 4 the radius at z = 2 is 1.5. The result is signed: positive
    // outside the surface, negative inside.
    const double r = c.r1 + (c.r2 - c.r1) * X[2] / c.length;
    return std::hypot(X[0], X[1]) - r;
}

const double Z[3] = {0, 0, 1}, X[3] = {1, 0, 0}, O3[3] = {0, 0, 0};

TEST(AnlRel, CylinderPairs)
{
    const double t = 1e-8;
    struct Row {
        const char* what;
        double Bstart[3], Bdir[3];
        double Ra, Rb;
        int ob;
        int want;
    };
    // Cylinder a stands on the z axis from 0 to 4. For parallel axes the gap decides: 2 = 1 + 1
    // touches outside, 1 = 2 - 1 touches inside, 0.5 < 3 - 1 is nested, and 1 between 0 and 2
    // gives two lines. The coaxial radii differ by 1e-7, ten times t, so they do not count as
    // equal. Crossing rows vary the gap between the axes through y: 1.5, 2 and 2.5 against a
    // radius sum of 2.
    const Row rows[] = {
        {"equal coaxial", {0, 0, 0}, {0, 0, 1}, 1, 1, 1, 6},
        {"outside tangency, same orientation", {2, 0, 0}, {0, 0, 1}, 1, 1, 1, 4},
        {"outside tangency, opposite", {2, 0, 0}, {0, 0, 1}, 1, 1, -1, 3},
        {"inside tangency", {1, 0, 0}, {0, 0, 1}, 1, 2, 1, 3},
        {"nested", {0.5, 0, 0}, {0, 0, 1}, 1, 3, 1, 0},
        {"two lines", {1, 0, 0}, {0, 0, 1}, 1, 1, 1, 5},
        {"two lines, opposite", {1, 0, 0}, {0, 0, -1}, 1, 1, -1, 5},
        {"apart", {3, 0, 0}, {0, 0, 1}, 1, 1, 1, 0},
        {"coaxial radii apart inside the band", {0, 0, 0}, {0, 0, 1}, 1, 1 + 1e-7, 1, 0},
        {"crossing", {-3, 1.5, 2}, {1, 0, 0}, 1, 1, 1, 1},
        {"crossing tangent", {-3, 2, 2}, {1, 0, 0}, 1, 1, 1, 2},
        {"crossing apart", {-3, 2.5, 2}, {1, 0, 0}, 1, 1, 1, 0},
        {"perpendicular beyond a's end", {-3, 1, 4.5}, {1, 0, 0}, 1, 1, 1, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const KV_CYL_PROP a = cyl(O3, Z, 4, r.Ra);
        // Crossing cylinders start at x = -3 and need length 6 to pass right through a. Parallel
        // ones get a's own length of 4.
        const double L = r.Bdir[2] < 0 ? 4 : (r.Bdir[0] != 0 ? 6 : 4);
        double Bs[3];
        // A reversed b starts at its far end so that it still covers a's height: {1, 0, 0} with
        // direction -z becomes a start at z = 4, running down to 0.
        for (int i = 0; i < 3; ++i) Bs[i] = r.Bstart[i] - (r.Bdir[2] < 0 ? 4 * r.Bdir[i] : 0);
        const KV_CYL_PROP b = cyl(Bs, r.Bdir, L, r.Rb, r.ob);
        // The -9 in p marks it as unwritten, which the default case checks. dev starts at -1 so
        // that the 0 expected for code 6 has to be written by the call.
        double p[3] = {-9, -9, -9}, q[3], rr[3], s[3], p2[3], p3[3], p4[3], dev = -1;
        const int got = kv_cyl_cyl_rel(nullptr, nullptr, &a, &b, t, p, q, rr, s, p2, p3, p4, &dev);
        EXPECT_EQ(got, r.want);
        switch (got) {
        case 6: EXPECT_EQ(dev, 0.0); break;
        case 2:
            // The touching point must lie on both surfaces. In the tangent row that is (0, 1, 2),
            // midway between axes 2 apart.
            EXPECT_NEAR(axis_dist(p4, a.start, a.axis), r.Ra, 1e-12);
            EXPECT_NEAR(axis_dist(p4, b.start, b.axis), r.Rb, 1e-12);
            break;
        case 3:
        case 4:
        case 5:
            for (const double* P : {p, q}) {
                EXPECT_NEAR(axis_dist(P, a.start, a.axis), r.Ra, 1e-12);
                EXPECT_NEAR(axis_dist(P, b.start, b.axis), r.Rb, 1e-12);
            }
            // Both axes run along z in these rows, so a unit line direction has z component 1 or
            // -1.
            EXPECT_NEAR(std::fabs(rr[2]), 1.0, 1e-15);
            EXPECT_NEAR(dist(p, q), 4.0, 1e-12);
            // r runs from p to q.
            EXPECT_GT((q[2] - p[2]) * rr[2], 0.0);
            if (got == 5) {
                // The second line runs from s to p2 with direction p3 and obeys the same rules as
                // the first.
                for (const double* P : {s, p2}) {
                    EXPECT_NEAR(axis_dist(P, a.start, a.axis), r.Ra, 1e-12);
                    EXPECT_NEAR(axis_dist(P, b.start, b.axis), r.Rb, 1e-12);
                }
                EXPECT_GT((p2[2] - s[2]) * p3[2], 0.0);
                // Exactly one of the two lines is reversed.
                EXPECT_LT(rr[2] * p3[2], 0.0);
                // Guards against the same line being reported twice. With unit radii and axes 1
                // apart the lines stand at x = 0.5, y = +-sqrt(3)/2, about 1.73 from each other.
                EXPECT_GT(dist(p, s), 1.0);
            }
            break;
        // Codes 0 and 1 deliver no line, so p must keep its marker.
        default: EXPECT_EQ(p[0], -9);
        }
    }

    // The deviation of parallel cylinders: radius difference plus axis gap.
    const double off[3] = {0.5, 0, 0};
    // Radii 1 and 1.2 differ by 0.2 and the axes are 0.5 apart, hence 0.7. Only dev is checked
    // here, not the code.
    const KV_CYL_PROP a = cyl(O3, Z, 4, 1), b = cyl(off, Z, 4, 1.2);
    double p[3], q[3], r[3], s[3], p2[3], p3[3], p4[3], dev = 0;
    kv_cyl_cyl_rel(nullptr, nullptr, &a, &b, 1e-8, p, q, r, s, p2, p3, p4, &dev);
    EXPECT_NEAR(dev, 0.7, 1e-15);
}

TEST(AnlRel, SpherePairs)
{
    kvtest::KernelGuard guard;
    const double t = 1e-8;
    const double C2[3] = {2, 0, 0}, C1[3] = {1, 0, 0};
    double c[3], n[3], rad = -1;
    int ca = -1, cb = -1;
    // The pole lies along the line of centres, so a circle common to both spheres is a latitude on
    // each of them.
    KV_SPH_PROP a = sph(O3, 1, 1, X);

    // Centres 2 apart equal the sum of the radii. The spheres touch halfway, at (1, 0, 0), which
    // happens to be C1.
    KV_SPH_PROP b = sph(C2, 1, 1, X);
    EXPECT_EQ(kv_sph_sph_rel(nullptr, nullptr, &a, &b, t, c, n, &rad, &ca, &cb), 3);
    EXPECT_NEAR(dist(c, C1), 0.0, 1e-15);

    b = sph(C1, 1, 1, X);
    // The checks below read the circle from c, n and rad, which mean nothing unless one was found,
    // so a wrong code ends the test here.
    ASSERT_EQ(kv_sph_sph_rel(nullptr, nullptr, &a, &b, t, c, n, &rad, &ca, &cb), 5);
    EXPECT_NEAR(rad, kSqrt3 / 2, 1e-15);
    EXPECT_NEAR(c[0], 0.5, 1e-15);
    EXPECT_EQ(n[0], -1.0);  // equal orientations turn the normal
    // The classes agree with those of kv_sph_circle_class in the next test: 2 for a latitude, 1
    // for a circle in general position.
    EXPECT_EQ(ca, 2);
    EXPECT_EQ(cb, 2);
    // The circle lies on both spheres.
    for (int k = 0; k < 12; ++k) {
        // Twelve steps of 0.5 rad end at 5.5, short of a full turn, so the samples differ and go
        // nearly all the way round. The circle's centre is on the x axis, so y and z need no
        // offset.
        const double ang = 0.5 * k;
        const double P[3] = {c[0], rad * std::cos(ang), rad * std::sin(ang)};
        EXPECT_NEAR(dist(P, a.centre), 1.0, 1e-12);
        EXPECT_NEAR(dist(P, b.centre), 1.0, 1e-12);
    }
    // Only b's orientation changes, so the circle stays where it was and just its normal turns
    // round.
    b.orient = -1;
    kv_sph_sph_rel(nullptr, nullptr, &a, &b, t, c, n, &rad, &ca, &cb);
    EXPECT_EQ(n[0], 1.0);
    // Pole axes across the line of centres: not a latitude.
    KV_SPH_PROP az = sph(O3, 1), bz = sph(C1, 1);
    kv_sph_sph_rel(nullptr, nullptr, &az, &bz, t, c, n, &rad, &ca, &cb);
    EXPECT_EQ(ca, 1);
    EXPECT_EQ(cb, 1);

    struct Row {
        const char* what;
        double Ra, Cb[3], Rb;
        int want;
        double point[3];
    };
    // Expected codes follow from the centre distance against the radii: 2 = 3 - 1 touches inside
    // at (3, 0, 0), 1 < 3 - 1 is nested, 5 > 1 + 1 is apart. The point is read only for the
    // tangent row.
    const Row rows[] = {
        {"coincident", 1, {0, 0, 0}, 1, 4, {}},
        {"concentric", 1, {0, 0, 0}, 2, 0, {}},
        {"nested", 3, {1, 0, 0}, 1, 0, {}},
        {"internal tangent", 3, {2, 0, 0}, 1, 2, {3, 0, 0}},
        {"apart", 1, {5, 0, 0}, 1, 1, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const KV_SPH_PROP A = sph(O3, r.Ra), B = sph(r.Cb, r.Rb);
        double cc[3] = {-9, -9, -9};
        EXPECT_EQ(kv_sph_sph_rel(nullptr, nullptr, &A, &B, t, cc, n, &rad, &ca, &cb), r.want);
        if (r.want == 2) {
            EXPECT_NEAR(dist(cc, r.point), 0.0, 1e-15);
        } else {
            // Coincident spheres, code 4, also leave the centre unwritten, just as separate ones
            // do.
            EXPECT_EQ(cc[0], -9);
        }
    }

    // A circle too small to be one: a tangent point, 2 or 3.
    kv_tol_dist = 1e-15;
    // Both pairs miss exact tangency by more than the 1e-14 passed in, yet the circle they share
    // has a radius of only about 6e-7: for the first pair, sqrt(1 - (1 - 2e-13)^2).
    const double near2[3] = {2 - 4e-13, 0, 0}, near1[3] = {1 + 1e-13, 0, 0};
    const KV_SPH_PROP A1 = sph(O3, 1), B1 = sph(near2, 1);
    EXPECT_EQ(kv_sph_sph_rel(nullptr, nullptr, &A1, &B1, 1e-14, c, n, &rad, &ca, &cb), 2);
    EXPECT_EQ(rad, 0.0);
    const KV_SPH_PROP A2 = sph(O3, 2), B2 = sph(near1, 1);
    EXPECT_EQ(kv_sph_sph_rel(nullptr, nullptr, &A2, &B2, 1e-14, c, n, &rad, &ca, &cb), 3);
    // The plane of the tiny circle lies near x = 2 - 1e-13, so this bound accepts the point on the
    // larger sphere's surface but not the circle's own centre.
    EXPECT_NEAR(c[0], 2.0, 1e-15);
}

TEST(AnlRel, SphereCircleClassAndSpherePlane)
{
    const double t = 1e-8, sinA = kv_sin_angle_tol;
    const KV_SPH_PROP s = sph(O3, 1);
    const double half[3] = {0.5, 0, 0};
    // A unit vector 30 degrees off the pole. A great circle with this normal is neither the
    // equator nor a meridian.
    const double tilt[3] = {0.5, 0, std::sqrt(0.75)};
    // With the pole along z: a normal along the pole gives 2, a great circle through both poles
    // gives 3, and anything else gives 1. The third call has a meridian's normal but its centre is
    // shifted by 0.5, so it misses the poles.
    EXPECT_EQ(kv_sph_circle_class(nullptr, &s, O3, Z, 1, t, sinA), 2);
    EXPECT_EQ(kv_sph_circle_class(nullptr, &s, O3, X, 1, t, sinA), 3);
    EXPECT_EQ(kv_sph_circle_class(nullptr, &s, half, X, kSqrt3 / 2, t, sinA), 1);
    EXPECT_EQ(kv_sph_circle_class(nullptr, &s, O3, tilt, 1, t, sinA), 1);

    struct Row {
        const char* what;
        double O[3], N[3];
        int want;
        double radius;
    };
    // A plane 0.6 from the centre cuts a circle of radius sqrt(1 - 0.36) = 0.8. The band row cuts
    // 5e-7 deep, fifty times t, where the circle would have radius 1e-3, and still counts as
    // tangent with radius 0.
    const Row rows[] = {
        {"equator", {0, 0, 0}, {0, 0, 1}, 2, 1},
        {"meridian", {0, 0, 0}, {0, 1, 0}, 3, 1},
        {"latitude", {0, 0, 0.6}, {0, 0, 1}, 2, 0.8},
        {"oblique", {0, 0.6, 0}, {0, 1, 0}, 1, 0.8},
        {"tangent", {0, 0, 1}, {0, 0, 1}, 4, 0},
        {"tangent within the band", {0, 0, -1 + 5e-7}, {0, 0, 1}, 4, 0},
        {"apart", {0, 0, 2}, {0, 0, 1}, 0, -1},
        {"apart below", {0, 0, -2}, {0, 0, 1}, 0, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const KV_PLN_PROP p = pln(r.O, r.N);
        // When the plane misses the sphere neither output is written, so those rows expect the
        // radius to remain -1.
        double c[3] = {-9, -9, -9}, rad = -1;
        EXPECT_EQ(kv_sph_pln_rel(nullptr, nullptr, &p, &s, t, c, &rad), r.want);
        EXPECT_NEAR(rad, r.radius, 1e-15);
        if (r.want) {
            EXPECT_NEAR(plane_dist(c, p), 0.0, 1e-15);
            // The circle's rim lies on the sphere.
            EXPECT_NEAR(std::hypot(dist(c, O3), rad), 1.0, r.want == 4 ? 1e-6 : 1e-15);
        } else {
            EXPECT_EQ(c[0], -9);
        }
    }
}

TEST(AnlRel, CircleAgainstPlane)
{
    const double t = 1e-3, sinA = kv_sin_angle_tol;
    double x1[3], x2[3];
    struct Row {
        double r[3], s[3];
        int want;
    };
    // Circle: centre 0, normal z, radius 2.
    const Row rows[] = {
        {{1, 0, 0}, {1, 0, 0}, 2},  {{2, 0, 0}, {1, 0, 0}, 1}, {{2 - 5e-7, 0, 0}, {1, 0, 0}, 1},
        {{3, 0, 0}, {1, 0, 0}, 0},  {{0, 0, 1}, {0, 0, 1}, 0}, {{-1, 0, 0}, {-0.6, 0.8, 0}, 2},
    };
    for (const Row& r : rows) {
        // The third row's plane cuts 5e-7 inside the rim. The exact chord would reach about 1.4e-3
        // to either side, yet a single point is expected. The last plane is 0.6 from the centre
        // and cuts twice.
        const int n = kv_circle_x_plane(O3, Z, 2, r.r, r.s, kv_sqrt_eps, t, x1, x2);
        EXPECT_EQ(n, r.want);
        for (int k = 0; k < n; ++k) {
            const double* P = k ? x2 : x1;
            // Two points must be exact. A single one may stand for a very short chord, so it gets
            // room to be slightly off the circle or the plane.
            EXPECT_NEAR(dist(P, O3), 2.0, n == 2 ? 1e-15 : 1e-6);
            EXPECT_NEAR(P[2], 0.0, 1e-15);
            const double e = (P[0] - r.r[0]) * r.s[0] + (P[1] - r.r[1]) * r.s[1] +
                             (P[2] - r.r[2]) * r.s[2];
            EXPECT_NEAR(e, 0.0, n == 2 ? 1e-15 : 1e-6);
        }
    }

    // Classes of the circle in the plane x = 0 (normal x, radius 1).
    const KV_PLN_PROP zp = pln(O3, Z);
    struct Cls {
        double c[3], U[3];
        int want;
    };
    // The first three circles are parallel to the plane z = 0: above is 1, below is 2, within it
    // is 0. The others stand upright with radius 1, and their codes run from 3 to 7 as the centre
    // sinks: clear above, touching from above, cutting, touching from below, clear below.
    const Cls cls[] = {
        {{0, 0, 2}, {0, 0, 1}, 1}, {{0, 0, -2}, {0, 0, 1}, 2}, {{0, 0, 0}, {0, 0, 1}, 0},
        {{0, 0, 0.5}, {1, 0, 0}, 5}, {{0, 0, 1}, {1, 0, 0}, 4}, {{0, 0, -1}, {1, 0, 0}, 6},
        {{0, 0, 3}, {1, 0, 0}, 3},  {{0, 0, -3}, {1, 0, 0}, 7},
    };
    for (const Cls& c : cls)
        EXPECT_EQ(kv_circle_pln_class(c.c, c.U, 1, zp.origin, zp.N, 1e-8, sinA, x1, x2), c.want);
}

TEST(AnlRel, CylinderPlane)
{
    const double t = 1e-8;
    const double start[3] = {0, 0, -1};
    const KV_CYL_PROP vert = cyl(start, Z, 2, 1);
    // Same surface, opposite orientation: the pair shows that only the direction of the lines
    // depends on it.
    const KV_CYL_PROP lying = cyl(O3, X, 4, 1), lying_in = cyl(O3, X, 4, 1, -1);
    struct Row {
        const char* what;
        const KV_CYL_PROP* c;
        double O[3], N[3];
        int want;
    };
    // The upright cylinder ends at z = 1. The plane through (0, 0, 1.2) crosses the axis beyond
    // that end but drops to z = 0.7 at x = 1, so it still cuts the wall. The one through 2.5 falls
    // only to 2.4 and misses.
    const Row rows[] = {
        {"circle", &vert, {0, 0, 0.5}, {0, 0, 1}, 2},
        {"ellipse", &vert, {0, 0, 0}, {0.3, 0, 1}, 1},
        {"plane past the end, rim reached", &vert, {0, 0, 1.2}, {0.5, 0, 1}, 1},
        {"plane past the end, missed", &vert, {0, 0, 2.5}, {0.1, 0, 1}, 0},
        {"apart", &vert, {0, 0, 3}, {0, 0, 1}, 0},
        {"two lines", &lying, {0, 0, 0.5}, {0, 0, 1}, 5},
        {"two lines, inward", &lying_in, {0, 0, 0.5}, {0, 0, 1}, 5},
        {"tangent line", &lying, {0, 0, 1}, {0, 0, 1}, 3},
        {"tangent line below", &lying, {0, 0, -1}, {0, 0, 1}, 4},
        {"lying, apart", &lying, {0, 0, 1.5}, {0, 0, 1}, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const KV_PLN_PROP p = pln(r.O, r.N);
        double a[3] = {-9, -9, -9}, b[3], d[3], s[3], p2[3], p3[3], p4[3] = {-9, -9, -9};
        EXPECT_EQ(kv_cyl_pln_rel(nullptr, nullptr, &p, r.c, t, a, b, d, s, p2, p3, p4), r.want);
        if (r.want == 1 || r.want == 2) {
            // A closed section reports a point of its plane in p4 and leaves the line outputs
            // alone.
            EXPECT_NEAR(plane_dist(p4, p), 0.0, 1e-15);
            EXPECT_EQ(a[0], -9);
        } else if (r.want >= 3) {
            for (const double* P : {a, b}) {
                EXPECT_NEAR(plane_dist(P, p), 0.0, 1e-15);
                EXPECT_NEAR(axis_dist(P, r.c->start, r.c->axis), 1.0, 1e-15);
            }
            // The lines run the full length of the lying cylinder.
            EXPECT_NEAR(dist(a, b), 4.0, 1e-15);
            // The lines are parallel to x, so this product is 4 only if d is a unit vector
            // pointing from a to b.
            EXPECT_NEAR(d[0] * (b[0] - a[0]), 4.0, 1e-15);
            if (r.want == 5) {
                for (const double* P : {s, p2}) {
                    EXPECT_NEAR(plane_dist(P, p), 0.0, 1e-15);
                    EXPECT_NEAR(axis_dist(P, r.c->start, r.c->axis), 1.0, 1e-15);
                }
                // A tolerance of zero asks for the exact negative, not just a close one.
                EXPECT_NEAR(p3[0], -d[0], 0.0);
                // The lines run against each other, the first with the axis
                // for an outward normal.
                EXPECT_EQ(d[0] > 0, r.c->orient == 1);
            }
        } else {
            EXPECT_EQ(a[0], -9);
            EXPECT_EQ(p4[0], -9);
        }
    }
}

TEST(AnlRel, ConePlane)
{
    const double t = 1e-8;
    // cne(1, 2, 1) widens by 1 per unit of height, so its generators slope at 45 degrees and {rt,
    // 0, -rt} is the unit normal of a plane parallel to one of them.
    const double rt = std::sqrt(0.5);
    struct Row {
        const char* what;
        KV_CNE_PROP c;
        double O[3], N[3];
        int want;
    };
    // cne(1, 2, 1) has its outermost generator at x = 1 + z. The parabola row's plane x = z - 0.5
    // runs parallel to it, and the tangent row's plane x = 1 + z contains it. The plane x = 1 + 2z
    // leaves the cone at once and touches only the rim at z = 0, giving 9. Both degenerate radii
    // are below t.
    const Row rows[] = {
        {"degenerate", cne(1e-9, 5e-9, 1), {0, 0, 0}, {0, 0, 1}, -1},
        {"circle", cne(1, 2, 4), {0, 0, 2}, {0, 0, 1}, 2},
        {"beyond", cne(1, 2, 4), {0, 0, 6}, {0, 0, 1}, 0},
        {"through the apex", cne(0, 2, 4), {0, 0, 0}, {0, 0, 1}, 8},
        {"apex only, oblique", cne(0, 2, 1), {0, 0, 0}, {1, 0, 8}, 8},
        {"parabola", cne(1, 2, 1), {0, 0, 0.5}, {rt, 0, -rt}, 3},
        {"ellipse", cne(1, 2, 1), {0, 0, 0.5}, {0.2, 0, 1}, 1},
        {"hyperbola", cne(1, 2, 1), {0.5, 0, 0}, {1, 0, 0}, 4},
        {"two lines", cne(1, 2, 1), {0, 0, 0}, {1, 0, 0}, 7},
        {"tangent line", cne(1, 2, 1), {1, 0, 0}, {rt, 0, -rt}, 5},
        {"tangent line, inward", cne(1, 2, 1, -1), {1, 0, 0}, {rt, 0, -rt}, 6},
        {"touching the narrow end", cne(1, 2, 1), {1, 0, 0}, {1, 0, -2}, 9},
        {"both ends apart", cne(1, 2, 1), {0, 0, 3}, {0.3, 0, 1}, 0},
        {"apex lines", cne(0, 2, 1), {0, 0, 0}, {1, 0, 0}, 7},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const KV_PLN_PROP p = pln(r.O, r.N);
        double a[3] = {-9, -9, -9}, b[3], d[3], s[3], p2[3], p3[3], p4[3] = {-9, -9, -9};
        EXPECT_EQ(kv_cne_pln_rel(nullptr, nullptr, &p, &r.c, t, a, b, d, s, p2, p3, p4), r.want);
        if (r.want == 5 || r.want == 6 || r.want == 7) {
            std::vector<const double*> pts = {a, b};
            // Only code 7 fills the second line, so s and p2 are uninitialised for the other codes
            // and must not be read.
            if (r.want == 7) pts.insert(pts.end(), {s, p2});
            for (const double* P : pts) {
                EXPECT_NEAR(plane_dist(P, p), 0.0, 1e-12);
                EXPECT_NEAR(cone_off(P, r.c), 0.0, 1e-12);
            }
            double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            EXPECT_NEAR(len, 1.0, 1e-15);
            // Every line is a generator: its middle lies on the cone too.
            const double M[3] = {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
            EXPECT_NEAR(cone_off(M, r.c), 0.0, 1e-12);
        }
        if (r.want == 9) {
            EXPECT_NEAR(plane_dist(p4, p), 0.0, 1e-12);
            EXPECT_NEAR(cone_off(p4, r.c), 0.0, 1e-12);
        }
        if (r.want == 1 || r.want == 3 || r.want == 4 || r.want == 2) {
            // p4 need not lie on the cone here, only in the cutting plane. Code 9 is stricter, as
            // its point is the contact itself.
            EXPECT_NEAR(plane_dist(p4, p), 0.0, 1e-12);
        }
        // Covers both the miss, 0, and the degenerate cone, -1.
        if (r.want <= 0) {
            EXPECT_EQ(p4[0], -9);
        }
    }
}

TEST(AnlRel, SphereCylinder)
{
    const double t = 1e-8;
    const KV_CYL_PROP c = cyl(O3, Z, 4, 1);
    struct Row {
        const char* what;
        double C[3], R;
        int os;
        int want;
    };
    // A sphere of radius 2 on the axis meets the unit cylinder sqrt(3) above and below its centre.
    // From z = 2 that is 0.27 and 3.73, both within 0 to 4; from 0.5 only the upper one, 2.23, is.
    // In the rows beyond the ends the nearest rim point is 1.5 away, so radius 2 reaches it and
    // radius 1 does not.
    const Row rows[] = {
        {"two circles", {0, 0, 2}, 2, 1, 7},
        {"two circles, opposite", {0, 0, 2}, 2, -1, 7},
        {"upper circle only", {0, 0, 0.5}, 2, 1, 5},
        {"upper circle only, opposite", {0, 0, 0.5}, 2, -1, 6},
        {"no circle inside the length", {0, 0, -3}, 2, 1, 0},
        {"equal radii", {0, 0, 2}, 1, 1, 3},
        {"equal radii, opposite", {0, 0, 2}, 1, -1, 4},
        {"equal radii past the end", {0, 0, 5}, 1, 1, 0},
        {"small, on the axis", {0, 0, 2}, 0.5, 1, 0},
        {"outside tangent", {3, 0, 2}, 2, 1, 2},
        {"inside tangent", {0.5, 0, 2}, 0.5, 1, 2},
        {"general", {1.5, 0, 2}, 1, 1, 1},
        {"inside, free", {0.2, 0, 2}, 0.5, 1, 0},
        {"beyond the end, reaching", {0, 1, 5.5}, 2, 1, 1},
        {"beyond the end, short", {0, 1, 5.5}, 1, 1, 0},
        {"before the start, reaching", {0, 1, -1.5}, 2, 1, 1},
        {"before the start, short", {0, 1, -1.5}, 1, 1, 0},
        {"far", {5, 0, 2}, 1, 1, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const KV_SPH_PROP s = sph(r.C, r.R, r.os);
        double p[3] = {-9, -9, -9}, q[3] = {-9, -9, -9}, rr[3] = {-9, -9, -9};
        EXPECT_EQ(kv_sph_cyl_rel(nullptr, nullptr, &c, &s, t, p, q, rr), r.want);
        if (r.want == 2) {
            // The contact point must lie on both surfaces: for the outside tangent row, (1, 0, 2).
            EXPECT_NEAR(axis_dist(rr, c.start, c.axis), 1.0, 1e-15);
            EXPECT_NEAR(dist(rr, s.centre), r.R, 1e-15);
        }
        // Circle centres: the rim of radius 1 about them lies on the sphere.
        std::vector<const double*> centres;
        // The single upper circle arrives in p for code 5 but in q for code 6, so each code must
        // pick the output that was written.
        if (r.want == 7 || r.want == 5 || r.want == 3 || r.want == 4) centres.push_back(p);
        if (r.want == 7 || r.want == 6) centres.push_back(q);
        for (const double* P : centres) {
            EXPECT_NEAR(axis_dist(P, c.start, c.axis), 0.0, 1e-15);
            // Height offset and cylinder radius form a right triangle under the sphere's radius:
            // sqrt(3) and 1 give 2.
            EXPECT_NEAR(std::hypot(dist(P, s.centre), 1.0), r.R, 1e-15);
        }
        if (r.want == 7) {
            // The orientations decide which circle comes first: p holds the upper one when they
            // agree and the lower one when they differ.
            EXPECT_EQ(p[2] > q[2], r.os == c.orient);
        }
        if (r.want == 6) {
            EXPECT_EQ(p[0], -9);
        }
    }
}

}  // namespace

}  // namespace anl_rel_test
