// The primitive solid commands and their builders on the running program:
// the objects they leave checked against closed forms at dense samples
// (distances from axes and centres, planes of caps and box sides, outward
// normals), the answers when nothing is added, and Undo and Redo.
#include "commands/primbuild.h"
#include "commands/solidcmds.h"
#include "commands/solidinput.h"
#include "document/bezlist.h"
#include "document/object.h"
#include "gk/gk_types.h"
#include "commands/cmd_fixture.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>

namespace solidcmds_test {

namespace {

using cmdtest::CommandTest;
using cmdtest::CountHeaders;
using cmdtest::ExpectPoint;
using cmdtest::ExpectPrompts;
using cmdtest::NewestObject;

const double kPi = 3.14159265358979323846;

void Drop(KV_OB* ob)
{
    if (ob) kv_delete(&ob);
}

// Surface samples: point, unit normal turned outward by the face's flag.
using SampleFn = std::function<void(const double* P, const double* N)>;

void SampleSurface(KV_SURFACE* s, int flip, int n, const SampleFn& fn)
{
    double d[4];
    ASSERT_EQ(kv_domain(s, d), 0);
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) {
            const double u = d[0] + (d[2] - d[0]) * i / n, v = d[1] + (d[3] - d[1]) * j / n;
            double P[3], N[3];
            ASSERT_GE(kv_eval2_0(u, v, s, P), 0);
            if (kv_srf_normal(u, v, s, 1, N) < 0) continue;  // a pole
            if (flip)
                for (double& x : N) x = -x;
            fn(P, N);
        }
}

// Every face of a shell (outer -1 turns them all), or the bare surface.
void Sample(KV_OB* ob, const SampleFn& fn, int n = 40)
{
    ASSERT_NE(ob, nullptr);
    if (kv_type(ob) == KV_SURFACE_ID) return SampleSurface((KV_SURFACE*)ob, 0, n, fn);
    if (kv_type(ob) == KV_FACE_ID) {
        auto* f = (KV_FACE*)ob;
        return SampleSurface(f->srf, f->flipnorm, n, fn);
    }
    ASSERT_EQ(kv_type(ob), KV_SHELL_ID);
    auto* sh = (KV_SHELL*)ob;
    EXPECT_EQ(sh->outer, 1);
    KV_FACE* f = sh->face0;
    do {
        SampleSurface(f->srf, f->flipnorm, n, fn);
        f = f->next;
    } while (f != sh->face0);
}

int FaceCount(KV_OB* ob)
{
    if (kv_type(ob) != KV_SHELL_ID) return 1;
    auto* sh = (KV_SHELL*)ob;
    int n = 0;
    KV_FACE* f = sh->face0;
    do {
        ++n;
        f = f->next;
    } while (f != sh->face0);
    return n;
}

double Dot(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// A point and a direction in the frame's coordinates.
void InFrame(const CPLANE& f, const double* P, const double* N, double* p, double* n)
{
    CplaneCoordinates(&f, P, p);
    CPLANE at = f;
    for (double& x : at.origin) x = 0;
    CplaneCoordinates(&at, N, n);
}

// A tilted right-handed frame.
CPLANE Tilted(double ox, double oy, double oz)
{
    const double a = 0.3, b = 0.7;
    CPLANE f = {{ox, oy, oz},
                {std::cos(a), std::sin(a), 0},
                {-std::sin(a) * std::cos(b), std::cos(a) * std::cos(b), std::sin(b)}};
    return f;
}

// The largest errors of the samples of an axial solid about the frame's
// normal: radial(z) is the wanted distance from the axis at height z on
// the side; caps at heights 0 and h.  Normals must point away from the
// solid's inside (side: away from the axis; caps: along -N and +N).
struct AXIALCHECK {
    double side = 0, cap = 0;
    int inward = 0, samples = 0;
};

AXIALCHECK CheckAxial(KV_OB* ob, const CPLANE& f, double h, const std::function<double(double)>& radial,
                      double inner = -1)
{
    AXIALCHECK c;
    Sample(ob, [&](const double* P, const double* Nw) {
        double p[3], n[3];
        InFrame(f, P, Nw, p, n);
        const double rho = std::hypot(p[0], p[1]);
        ++c.samples;
        const double tol = 1e-9;
        if (std::fabs(p[2]) < tol || std::fabs(p[2] - h) < tol) {
            // On a cap plane unless the side reaches it there too.
            if (std::fabs(std::fabs(n[2]) - 1) < 1e-9) {
                c.cap = std::max(c.cap, std::fmin(std::fabs(p[2]), std::fabs(p[2] - h)));
                if ((p[2] < h / 2) != (n[2] < 0)) ++c.inward;
                return;
            }
        }
        double err = std::fabs(rho - radial(p[2]));
        // At a cone's apex the direction from the axis is noise.
        double out = rho > 1e-9 ? (p[0] * n[0] + p[1] * n[1]) / rho : 1;
        if (inner >= 0 && std::fabs(rho - inner) < err) {
            err = std::fabs(rho - inner);
            out = -out;
        }
        c.side = std::max(c.side, err);
        if (out <= 0) ++c.inward;
        if (p[2] < -1e-9 || p[2] > h + 1e-9) c.side = std::max(c.side, 1.0);
    });
    return c;
}

class PrimitiveBuilders : public CommandTest {};

TEST_F(PrimitiveBuilders, AxialSolidsOnTheirClosedForms)
{
    const CPLANE f = Tilted(1, -2, 0.5);
    const double r = 1.5, h = 2.5;
    CYLINDERREC cyl = {{f, r}, h};
    TCONEREC tc = {f, 2, 0.5, h};
    TCONEREC equal = {f, 1, 1, h};
    TUBEREC tube = {f, 1, 1.75, h};
    const struct {
        const char* name;
        KV_OB* ob;
        std::function<double(double)> radial;
        double inner;
        int faces;
    } cases[] = {
        {"cylinder", MakeKvCylinder(&cyl), [&](double) { return r; }, -1, 3},
        {"cone", MakeKvCone(&cyl), [&](double z) { return r * (1 - z / h); }, -1, 2},
        {"truncated cone", MakeKvTruncatedCone(&tc), [&](double z) { return 2 - 1.5 * z / h; }, -1,
         3},
        {"equal radii", MakeKvTruncatedCone(&equal), [](double) { return 1.0; }, -1, 3},
        {"tube", MakeKvTube(&tube), [](double) { return 1.75; }, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.ob, nullptr);
        ASSERT_EQ(kv_type(c.ob), KV_SHELL_ID);
        EXPECT_EQ(kv_check(c.ob), 0);
        if (c.faces) {
            EXPECT_EQ(FaceCount(c.ob), c.faces);
        }
        const AXIALCHECK k = CheckAxial(c.ob, f, h, c.radial, c.inner);
        EXPECT_GT(k.samples, 1000);
        EXPECT_LE(k.side, 1e-12);
        EXPECT_LE(k.cap, 1e-12);
        EXPECT_EQ(k.inward, 0);
    }
    // Equal radii make a cylinder, differing ones a cone.
    auto side_type = [](KV_OB* ob) {
        KV_FACE* f = ((KV_SHELL*)ob)->face0;
        do {
            if (f->srf->stype != 1) return f->srf->stype;
            f = f->next;
        } while (f != ((KV_SHELL*)ob)->face0);
        return 0;
    };
    EXPECT_EQ(side_type(cases[3].ob), 2);
    EXPECT_EQ(side_type(cases[2].ob), 3);
    for (const auto& c : cases) Drop(c.ob);
}

TEST_F(PrimitiveBuilders, RoundSolidsOnTheirClosedForms)
{
    const CPLANE f = Tilted(2, 1, -1);
    // Sphere: every point at the radius, normals away from the centre.
    const CIRCLEREC sphere = {f, 0.75};
    KV_SHELL* sh = MakeKvSphere(&sphere);
    double worst = 0;
    int inward = 0;
    Sample(sh, [&](const double* P, const double* N) {
        double d[3] = {P[0] - f.origin[0], P[1] - f.origin[1], P[2] - f.origin[2]};
        worst = std::max(worst, std::fabs(std::sqrt(Dot(d, d)) - 0.75));
        if (Dot(d, N) <= 0) ++inward;
    });
    EXPECT_LE(worst, 1e-12);
    EXPECT_EQ(inward, 0);
    Drop(sh);

    // Torus: (rho - R)^2 + z^2 = r^2 in the frame; normals away from the
    // tube's centre circle.
    const TORUSREC torus = {f, 3, 0.5};
    KV_SURFACE* t = MakeKvTorus(&torus);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->stype, 5);
    worst = 0;
    inward = 0;
    Sample(t, [&](const double* P, const double* Nw) {
        double p[3], n[3];
        InFrame(f, P, Nw, p, n);
        const double rho = std::hypot(p[0], p[1]);
        const double q[3] = {p[0] - 3 * p[0] / rho, p[1] - 3 * p[1] / rho, p[2]};
        worst = std::max(worst, std::fabs(std::sqrt(Dot(q, q)) - 0.5));
        if (Dot(q, n) <= 0) ++inward;
    });
    EXPECT_LE(worst, 1e-12);
    EXPECT_EQ(inward, 0);
    Drop(t);

    // Polar sphere: on the radius, poles on the image of world x (here the
    // frame's -N and +N through the centre for the world's own axes).
    const CIRCLEREC polar = {{{1, 2, 3}, {1, 0, 0}, {0, 1, 0}}, 2};
    KV_SURFACE* ps = MakeKvPolarSphere(&polar);
    ASSERT_NE(ps, nullptr);
    EXPECT_EQ(ps->stype, 4);
    worst = 0;
    Sample(ps, [&](const double* P, const double*) {
        const double d[3] = {P[0] - 1, P[1] - 2, P[2] - 3};
        worst = std::max(worst, std::fabs(std::sqrt(Dot(d, d)) - 2));
    });
    EXPECT_LE(worst, 1e-12);
    double d[4], a[3], b[3];
    ASSERT_EQ(kv_domain(ps, d), 0);
    ASSERT_GE(kv_eval2_0(d[0], 0.5 * (d[1] + d[3]), ps, a), 0);
    ASSERT_GE(kv_eval2_0(d[2], 0.5 * (d[1] + d[3]), ps, b), 0);
    const double lo[3] = {1, 2, 1}, hi[3] = {1, 2, 5};
    ExpectPoint(std::min(a[2], b[2]) == a[2] ? a : b, lo, 1e-12, "lower pole");
    ExpectPoint(std::min(a[2], b[2]) == a[2] ? b : a, hi, 1e-12, "upper pole");
    Drop(ps);

    // Ellipsoid 1, 2, 3: on its equation in the frame, extents +-1, +-2,
    // +-3 there, and the shell's box holds every sample.
    const ELLIPSOIDREC e = {f, 1, 2, 3};
    KV_SHELL* el = MakeKvEllipsoid(&e);
    ASSERT_NE(el, nullptr);
    EXPECT_EQ(kv_check(el), 0);
    worst = 0;
    double ext[3] = {0, 0, 0}, outside = 0;
    Sample(
        el,
        [&](const double* P, const double*) {
            double p[3];
            CplaneCoordinates(&f, P, p);
            worst = std::max(worst, std::fabs(p[0] * p[0] + p[1] * p[1] / 4 + p[2] * p[2] / 9 - 1));
            for (int k = 0; k < 3; ++k) {
                ext[k] = std::max(ext[k], std::fabs(p[k]));
                outside = std::max({outside, el->box->min[k] - P[k], P[k] - el->box->max[k]});
            }
        },
        160);
    EXPECT_LE(worst, 1e-12);
    EXPECT_NEAR(ext[0], 1, 1e-3);
    EXPECT_NEAR(ext[1], 2, 2e-3);
    EXPECT_NEAR(ext[2], 3, 3e-3);
    EXPECT_LE(outside, 0);
    Drop(el);
}

TEST_F(PrimitiveBuilders, BoxCornersAndSides)
{
    const CPLANE f = Tilted(0, 0, 1);
    // Signed extents: the same box from either corner.
    const BOXREC boxes[] = {{f, 2, 3, 4}, {f, 2, 3, 4}};
    BOXREC flipped = boxes[0];
    for (int k = 0; k < 3; ++k) flipped.frame.origin[k] += 2 * f.xaxis[k];
    flipped.width = -2;
    for (const BOXREC* b : {&boxes[0], (const BOXREC*)&flipped}) {
        KV_SHELL* sh = MakeKvBox(b);
        ASSERT_NE(sh, nullptr);
        EXPECT_EQ(kv_check(sh), 0);
        EXPECT_EQ(FaceCount(sh), 6);
        double worst = 0, lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9};
        int inward = 0;
        const double size[3] = {2, 3, 4};
        Sample(sh, [&](const double* P, const double* Nw) {
            double p[3], n[3];
            InFrame(f, P, Nw, p, n);
            // On one of the six sides, its normal along that side's axis
            // pointing out.
            double best = 1e9;
            int axis = -1;
            for (int k = 0; k < 3; ++k) {
                const double e = std::fmin(std::fabs(p[k]), std::fabs(p[k] - size[k]));
                if (std::fabs(std::fabs(n[k]) - 1) < 1e-12 && e < best) best = e, axis = k;
            }
            ASSERT_GE(axis, 0);
            worst = std::max(worst, best);
            if ((p[axis] > size[axis] / 2) != (n[axis] > 0)) ++inward;
            for (int k = 0; k < 3; ++k) lo[k] = std::fmin(lo[k], p[k]), hi[k] = std::fmax(hi[k], p[k]);
        });
        EXPECT_LE(worst, 1e-12);
        EXPECT_EQ(inward, 0);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(lo[k], 0, 1e-12);
            EXPECT_NEAR(hi[k], size[k], 1e-12);
        }
        Drop(sh);
    }
}

TEST_F(PrimitiveBuilders, CurvesAndPlanes)
{
    const CPLANE f = Tilted(1, 1, 1);
    // Polygons: fewer than 3 sides none; 40 sides (past the stack array)
    // closed through vertices at the circumradius.
    for (int sides : {2, 3, 29, 40}) {
        SCOPED_TRACE(sides);
        const POLYGONREC poly = {f, 2, sides};
        KV_CURVE* c = MakeKvPolygon(&poly);
        if (sides < 3) {
            EXPECT_EQ(c, nullptr);
            continue;
        }
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->form, 1);
        EXPECT_EQ(c->bs0->n * 1, sides);
        double d[2], v[3];
        ASSERT_EQ(kv_domain(c, d), 0);
        double worst = 0;
        for (int k = 0; k <= sides; ++k) {
            // Vertices at equal chord lengths.
            cmdtest::Eval(c, d[0] + (d[1] - d[0]) * k / sides, v);
            double p[3];
            CplaneCoordinates(&f, v, p);
            worst = std::max({worst, std::fabs(std::hypot(p[0], p[1]) - 2), std::fabs(p[2])});
            if (k == 0) {
                const double first[3] = {2, 0, 0};
                ExpectPoint(p, first, 1e-12, "first vertex on x");
            }
        }
        EXPECT_LE(worst, 1e-12);
        Drop(c);
    }
    // A rectangle with a negative width: the same corners.
    RECTREC rect = {f, -2, 1};
    KV_CURVE* outline = MakeKvRectangle(&rect);
    ASSERT_NE(outline, nullptr);
    EXPECT_EQ(outline->form, 1);
    EXPECT_EQ(outline->bs0->n * 1, 4);
    double d[2], p[3], q[3];
    const double corners[4][2] = {{0, 0}, {-2, 0}, {-2, 1}, {0, 1}};
    // Corners at lengths 0, 2, 3 and 5 of the 6 around.
    ASSERT_EQ(kv_domain(outline, d), 0);
    const double at[4] = {0, 2, 3, 5};
    for (int k = 0; k < 4; ++k) {
        cmdtest::Eval(outline, d[0] + (d[1] - d[0]) * at[k] / 6, p);
        CplaneCoordinates(&f, p, q);
        const double want[3] = {corners[k][0], corners[k][1], 0};
        ExpectPoint(q, want, 1e-12, "corner");
    }
    Drop(outline);
    // The plane normalises: the same patch from a negative width.
    KV_SURFACE* plane = MakeKvPlaneFromRect(&rect);
    ASSERT_NE(plane, nullptr);
    double lo[2] = {1e9, 1e9}, hi[2] = {-1e9, -1e9};
    Sample(plane, [&](const double* P, const double* N) {
        double c[3];
        CplaneCoordinates(&f, P, c);
        EXPECT_NEAR(c[2], 0, 1e-12);
        for (int k = 0; k < 2; ++k) lo[k] = std::fmin(lo[k], c[k]), hi[k] = std::fmax(hi[k], c[k]);
        double n[3];
        CplaneNormal(&f, n);
        EXPECT_NEAR(Dot(N, n), 1, 1e-12);
    });
    EXPECT_NEAR(lo[0], -2, 1e-12);
    EXPECT_NEAR(hi[0], 0, 1e-12);
    EXPECT_NEAR(lo[1], 0, 1e-12);
    EXPECT_NEAR(hi[1], 1, 1e-12);
    Drop(plane);
    // An arc of sweep -pi/2 runs from -90 to 0 degrees.
    const ARCREC arc = {{f, 2}, -kPi / 2};
    KV_SPLINE* a = MakeKvArc(&arc);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(kv_domain(a, d), 0);
    double previous = -kPi;
    for (int i = 0; i <= 20; ++i) {
        cmdtest::Eval(a, d[0] + (d[1] - d[0]) * i / 20, p);
        CplaneCoordinates(&f, p, q);
        const double ang = std::atan2(q[1], q[0]);
        EXPECT_NEAR(std::hypot(q[0], q[1]), 2, 1e-12);
        EXPECT_NEAR(q[2], 0, 1e-12);
        if (i == 0) {
            EXPECT_NEAR(ang, -kPi / 2, 1e-12);
        }
        if (i == 20) {
            EXPECT_NEAR(ang, 0, 1e-12);
        }
        EXPECT_GT(ang, previous) << i;  // counter-clockwise from -90 degrees
        previous = ang;
    }
    Drop(a);
    // The ellipse through its axis ends.
    const ELLIPSEREC el = {f, 3, 1};
    KV_SPLINE* e = MakeKvEllipse(&el);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(kv_domain(e, d), 0);
    double worst = 0;
    for (int i = 0; i <= 80; ++i) {
        cmdtest::Eval(e, d[0] + (d[1] - d[0]) * i / 80, p);
        CplaneCoordinates(&f, p, q);
        worst = std::max({worst, std::fabs(q[0] * q[0] / 9 + q[1] * q[1] - 1), std::fabs(q[2])});
    }
    EXPECT_LE(worst, 1e-12);
    Drop(e);
    // Bezier segments end at their end points on [a, a + 1].
    const double pts[4][3] = {{0, 0, 0}, {1, 2, 0}, {3, 2, 1}, {4, 0, 1}};
    KV_SPLINE* segs[3] = {MakeKvBezierCubic(pts), MakeKvBezierQuadratic(pts, 2),
                          MakeKvBezierLinear(pts, -1)};
    const int last[3] = {3, 2, 1};
    const double start[3] = {0, 2, -1};
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(segs[i], nullptr);
        EXPECT_EQ(segs[i]->m, last[i]);
        ASSERT_EQ(kv_domain(segs[i], d), 0);
        EXPECT_EQ(d[0], start[i]);
        EXPECT_EQ(d[1], start[i] + 1);
        cmdtest::Eval(segs[i], d[1], p);
        ExpectPoint(p, pts[last[i]], 1e-15, "end");
        Drop(segs[i]);
    }
    // The GK circle at the radius.
    const CIRCLEREC circle = {f, 1.25};
    GK_NURB nurb;
    ASSERT_EQ(MakeNurbCircle(&circle, &nurb), 0);
    EXPECT_EQ(nurb.is_rat, 1);
    EXPECT_EQ(nurb.order, 3);
    FreeNurb(&nurb);
}

// Largest error of an object's samples against an implicit form.
double WorstOff(KV_OB* ob, const std::function<double(const double*)>& off)
{
    double worst = 0;
    Sample(ob, [&](const double* P, const double*) { worst = std::max(worst, std::fabs(off(P))); });
    return worst;
}

const CPLANE kWorld = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

// Radial error of an axial solid about a world frame, as CheckAxial.
std::function<double(KV_OB*)> Axial(CPLANE f, double h, std::function<double(double)> radial,
                                    double inner = -1)
{
    return [=](KV_OB* ob) {
        const AXIALCHECK k = CheckAxial(ob, f, h, radial, inner);
        EXPECT_EQ(k.inward, 0);
        return std::max(k.side, k.cap);
    };
}

std::function<double(KV_OB*)> Round(double cx, double cy, double cz, double r)
{
    return [=](KV_OB* ob) {
        return WorstOff(ob, [=](const double* P) {
            return std::hypot(P[0] - cx, P[1] - cy, P[2] - cz) - r;
        });
    };
}

// Samples inside [lo, hi] with every side reached.
std::function<double(KV_OB*)> Boxed(std::array<double, 3> lo, std::array<double, 3> hi)
{
    return [=](KV_OB* ob) {
        double got_lo[3] = {1e9, 1e9, 1e9}, got_hi[3] = {-1e9, -1e9, -1e9};
        Sample(ob, [&](const double* P, const double*) {
            for (int k = 0; k < 3; ++k)
                got_lo[k] = std::fmin(got_lo[k], P[k]), got_hi[k] = std::fmax(got_hi[k], P[k]);
        });
        double worst = 0;
        for (int k = 0; k < 3; ++k)
            worst = std::max({worst, std::fabs(got_lo[k] - lo[k]), std::fabs(got_hi[k] - hi[k])});
        return worst;
    };
}

// The world frame with its x axis negated: the normal points down.
const CPLANE kDown = {{0, 0, 0}, {-1, 0, 0}, {0, 1, 0}};
// Axis along world x from the origin (the frame SegmentCplaneLength makes).
CPLANE AlongX()
{
    CPLANE f;
    const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
    double len;
    SegmentCplaneLength(a, b, &f, &len);
    return f;
}

class SolidCommands : public CommandTest {};

TEST_F(SolidCommands, TranscriptsBuildTheirSolids)
{
    // The torus of radii 5 and 2 about the z axis.
    const std::function<double(KV_OB*)> torus52 = [](KV_OB* ob) {
        return WorstOff(ob, [](const double* P) {
            return std::hypot(std::hypot(P[0], P[1]) - 5, P[2]) - 2;
        });
    };
    const struct {
        const char* name;
        const char* command;
        const char* typed;
        const char* transcript;
        std::function<double(KV_OB*)> error;  // null: nothing is added
    } cases[] = {
        {"box", "box", "0,0,0\r4,3\r2\r", "First corner: |Other corner: |Choose a point: ",
         Boxed({0, 0, 0}, {4, 3, 2})},
        {"box from the upper right, pulled down", "box", "4,3,0\r0,0\r-2\r", "",
         Boxed({0, 0, -2}, {4, 3, 0})},
        // A refusal that says why asks again, and the next line answers;
        // degenerate points and radii that the steps pass over in silence
        // still end the command with nothing made.
        {"box of no height", "box", "0,0,0\r4,3\r0\r2\r",
         "Choose a point: |The height can't be zero.|Choose a point: ",
         Boxed({0, 0, 0}, {4, 3, 2})},
        {"box of no width", "box", "0,0,0\r0,3\r4,3\r2\r",
         "Other corner: |A rectangle needs a width and a height.|Other corner: ",
         Boxed({0, 0, 0}, {4, 3, 2})},
        {"3box", "3box", "0,0,0\r4,0\r1,3\r2\r",
         "First point: |Second point: |Third point: |Height: ", Boxed({0, 0, 0}, {4, 3, 2})},
        {"sphere", "Sphere", "1,2,3\r2\r", "Center point: |Radius: ", Round(1, 2, 3, 2)},
        {"sphere of radius -1", "Sphere", "1,2,3\r-1\r2\r",
         "Radius: |A sphere needs a radius greater than zero.|Radius: ", Round(1, 2, 3, 2)},
        {"2Sphere", "2Sphere", "0,0,0\r4,0\r", "First point: |Second point: ", Round(2, 0, 0, 2)},
        {"2Sphere on one point", "2Sphere", "1,1,0\r1,1\r", "", nullptr},
        {"3Sphere", "3Sphere", "0,0,0\r2,0\r1,1\r", "Third point: ", Round(1, 0, 0, 1)},
        {"3Sphere collinear", "3Sphere", "0,0,0\r1,0\r2,0\r", "", nullptr},
        {"PolarSphere", "PolarSphere", "1,2,3\r2\r", "Center point: |Radius: ", Round(1, 2, 3, 2)},
        {"cylinder", "cylinder", "0,0,0\r1\r0,0,3\r", "Base point (Vertical): |Radius: ",
         Axial(kWorld, 3, [](double) { return 1.0; })},
        {"cylinder laid along the plane", "cylinder", "0,0,0\r1\r3,0,0\r", "",
         Axial(AlongX(), 3, [](double) { return 1.0; })},
        {"cylinder standing down", "cylinder", "Vertical\r0,0,0\r1\r-2\r",
         "Base point: |Radius: ", Axial(kDown, 2, [](double) { return 1.0; })},
        {"cylinder of radius 0", "cylinder", "0,0,0\r0\r", "", nullptr},
        {"cylinder axis on the base", "cylinder", "0,0,0\r1\r0,0,0\r", "", nullptr},
        {"cone", "cone", "0,0,0\r2\r0,0,3\r", "Base point (Vertical): |Radius: ",
         Axial(kWorld, 3, [](double z) { return 2 * (1 - z / 3); })},
        {"cone standing", "cone", "Vertical\r0,0,0\r2\r3\r", "",
         Axial(kWorld, 3, [](double z) { return 2 * (1 - z / 3); })},
        {"tcone, second radius at the bottom", "tcone", "0,0,0\r1\r3\r0,0,4\r",
         "Base point (Vertical): |Radius: |Second radius: ",
         Axial(kWorld, 4, [](double z) { return 3 - 2 * z / 4; })},
        {"tcone standing, first radius at the bottom", "tcone", "Vertical\r0,0,0\r3\r1\r4\r",
         "Base point: |Bottom radius: |Top radius: ",
         Axial(kWorld, 4, [](double z) { return 3 - 2 * z / 4; })},
        {"tcone with both radii 0", "tcone", "0,0,0\r0\r0\r", "", nullptr},
        {"tcone with no bottom", "tcone", "0,0,0\r1\r0\r0,0,4\r", "", nullptr},
        {"Tube 3 then 2", "Tube", "0,0,0\r3\r2\r0,0,2\r", "",
         Axial(kWorld, 2, [](double) { return 3.0; }, 2)},
        {"Tube standing", "Tube", "Vertical\r0,0,0\r2\r3\r2\r", "",
         Axial(kWorld, 2, [](double) { return 3.0; }, 2)},
        {"Tube without a wall", "Tube", "0,0,0\r2\r2\r0,0,2\r", "", nullptr},
        {"Tube with a wall below 1e-6", "Tube", "0,0,0\r2\r2.0000005\r0,0,2\r", "", nullptr},
        {"Torus with a point", "Torus", "0,0,0\r5\r7,0,0\r",
         "Center point (Vertical OnCurve): |First radius: |Second radius: ", torus52},
        {"Torus with -2 typed", "Torus", "0,0,0\r5\r-2\r", "", torus52},
        {"Torus with the minor radius the major", "Torus", "0,0,0\r5\r5\r2\r",
         "Second radius: |The second radius must be greater than zero and less than the first.|"
         "Second radius: ", torus52},
        {"Torus crossing itself", "Torus", "0,0,0\r5\r6\r2\r",
         "The second radius must be greater than zero and less than the first.", torus52},
        {"Torus of no minor radius", "Torus", "0,0,0\r5\r0\r2\r",
         "The second radius must be greater than zero and less than the first.", torus52},
        {"cancelled", "Sphere", "!\r", "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int count = CountHeaders();
        std::string text;
        EXPECT_EQ(Run(c.command, c.typed, &text), c.error ? 1 : 0);
        ExpectPrompts(text, c.transcript);
        if (!c.error) {
            EXPECT_EQ(CountHeaders(), count);
            continue;
        }
        ASSERT_EQ(CountHeaders(), count + 1);
        EXPECT_LE(c.error(NewestObject()), 1e-12);
        // Drawn in every viewport.
        int views = 0;
        for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next, ++views) {
            double rect[4];
            EXPECT_EQ(ObjectClasses[FirstHeader->class_index].GetScreenRect(FirstHeader, vp, rect),
                      1);
        }
        EXPECT_GE(views, 3);
        Typed({"Undo"});
        EXPECT_EQ(CountHeaders(), count);
        Typed({"Redo"});
        EXPECT_EQ(CountHeaders(), count + 1);
    }
}

}  // namespace

}  // namespace solidcmds_test
