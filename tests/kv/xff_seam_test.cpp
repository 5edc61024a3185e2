// The face-face driver wherever the operands' seams, poles and apexes fall:
// the solids of the seam sweep (seam_sweep.h) intersected face pair by face
// pair, every curve sampled densely and checked against the distance to
// both solids' boundaries, and the curves' total length against the
// sweep's oracle.  Nothing here reads the kernel's own records of where a
// curve lies.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/intersect/face/kv_xff.h"
#include "kv/intersect/face/kv_xff_header.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "face_shell_fixtures.h"
#include "kv_test_util.h"
#include "seam_sweep.h"

namespace xff_seam_test {

namespace {

using seamsweep::Solid;

// What the face pairs of two solids gave.
struct Meet {
    double length = 0;     // chords of the 3-D curves
    double off = 0;        // largest distance of a 3-D sample from either boundary beyond e_tol
    double pc_off = 0;     // the same for the p-curves' images, beyond pe_tol + e_tol
    int bad_status = 0;    // face pairs answering non-zero
    int curves = 0;
    std::string where;     // the first pair that failed
};

double chord_sum(KV_OB* c, int n, const Solid& a, const Solid& b, double* off)
{
    double d[2], prev[3], P[3], L = 0;
    if (!c || kv_domain(c, d) < 0) return 0;
    for (int i = 0; i <= n; ++i) {
        kv_eval1_0(d[0] + (d[1] - d[0]) * i / n, c, P);
        *off = std::fmax(*off, std::fmax(std::fabs(seamsweep::sdf(a, P)), std::fabs(seamsweep::sdf(b, P))));
        if (i > 0) L += seamsweep::distance(prev, P);
        for (int k = 0; k < 3; ++k) prev[k] = P[k];
    }
    return L;
}

// The image of an entry's p-curve on its face's surface: its largest
// distance from either boundary.
double pcurve_off(KV_TEDL* e, KV_FACE* f, const Solid& a, const Solid& b)
{
    double d[2], off = 0;
    if (!e->te || !e->te->pedge || kv_domain((KV_OB*)e->te->pedge, d) < 0) return 1e300;
    for (int j = 0; j <= 100; ++j) {
        double uv[2], P[3];
        kv_eval1_0(d[0] + (d[1] - d[0]) * j / 100, (KV_OB*)e->te->pedge, uv);
        kv_eval_srf_pt(uv[0], uv[1], f->srf, P);
        off = std::fmax(off, std::fmax(std::fabs(seamsweep::sdf(a, P)), std::fabs(seamsweep::sdf(b, P))));
    }
    return off;
}

Meet meet(KV_SHELL* sa, KV_SHELL* sb, const Solid& a, const Solid& b, double ftol)
{
    Meet m;
    const std::vector<KV_FACE*> fa = kvtest::faces_of(sa), fb = kvtest::faces_of(sb);
    for (size_t i = 0; i < fa.size(); ++i)
        for (size_t j = 0; j < fb.size(); ++j) {
            KV_XFF_HEADER* h = kv_bld_xff_header(fa[i], fb[j], nullptr, nullptr, ftol);
            int st = 0;
            kv_xff(h, &st);
            if (st != 0 && !m.bad_status++)
                m.where = "faces " + std::to_string(i) + "/" + std::to_string(j) + " status " + std::to_string(st);
            const std::vector<KV_TEDL*> ra = kvtest::ring(h->nteAdp), rb = kvtest::ring(h->nteBdp);
            for (size_t k = 0; k < ra.size() && k < rb.size(); ++k) {
                KV_OB* c = ra[k]->te->edge ? ra[k]->te->edge : rb[k]->te->edge;
                double off = 0;
                const double L = chord_sum(c, 4000, a, b, &off);
                const double etol = std::fmax(ra[k]->te->e_tol, rb[k]->te->e_tol);
                m.pc_off = std::fmax(m.pc_off, pcurve_off(ra[k], fa[i], a, b) - ra[k]->te->pe_tol - etol);
                m.pc_off = std::fmax(m.pc_off, pcurve_off(rb[k], fb[j], a, b) - rb[k]->te->pe_tol - etol);
                m.length += L;
                m.off = std::fmax(m.off, off - etol);
                ++m.curves;
            }
            kv_free_xff_header(&h);
        }
    return m;
}

}  // namespace

// The table: radius 2 along z, radius r along y, the smaller turned
// about its own axis in 15-degree steps.  At 90 and 270 degrees both seams
// pass through one point of the curve; the segments there were lost.
TEST(XffSeam, CrossingCylindersEveryFifteenDegrees)
{
    kv_init();
    kvtest::KernelGuard guard;
    int wrong = 0;
    for (double r : {0.5, 1.0, 1.5, 1.9})
        for (int deg = 0; deg < 360; deg += 15) {
            Solid a = seamsweep::solid(seamsweep::Shape::Cylinder, 2, 6);
            Solid b = seamsweep::solid(seamsweep::Shape::Cylinder, r, 6);
            const double Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};
            seamsweep::set_axes(b, Y, Z);
            b.spin = deg;
            // Closed form: x = r cos t, z = r sin t, y = +-sqrt(4 - x^2).
            const double L = 2 * seamsweep::periodic_integral([&](double t) {
                const double c = std::cos(t), s = std::sin(t);
                return std::hypot(r, r * r * c * s / std::sqrt(4 - r * r * c * c));
            });
            KV_SHELL* sa = seamsweep::build(a);
            KV_SHELL* sb = seamsweep::build(b);
            ASSERT_TRUE(sa && sb);
            const Meet m = meet(sa, sb, a, b, 1e-6);
            const bool ok = m.bad_status == 0 && std::fabs(m.length - L) < 1e-5 * L && m.off <= 1e-9 &&
                            m.pc_off <= 1e-9;
            if (!ok) ++wrong;
            EXPECT_TRUE(ok) << "r " << r << " turn " << deg << ": length " << m.length << " of " << L
                            << ", off " << m.off << " " << m.pc_off << ", curves " << m.curves << " " << m.where;
            kvtest::del(sa);
            kvtest::del(sb);
        }
    EXPECT_EQ(wrong, 0);
}

}  // namespace xff_seam_test
