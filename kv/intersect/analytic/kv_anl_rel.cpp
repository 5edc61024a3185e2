// kv_anl_rel.cpp: relation tests of analytic surface pairs.
#include "kv/intersect/analytic/kv_anl_rel.h"

#include <algorithm>
#include <cmath>

#include "kv/eval/numeric/kv_v_value.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_vec.h"

namespace {

double band(double ra, double rb)
{
    // The floor takes over for large radii, where the first term shrinks: radii summing to 1 give
    // 2.5e-13 before the floor. The sum of the radii must be positive.
    return std::max(1e-12 / (4.0 * (ra + rb)), kv_tol_dist);
}

// The touching band of one radius against a plane.
double plane_band(double r)
{
    // At distance r - h from the centre a chord is about 2 sqrt(2 r h) long, so h = 1e-12 / (8 r)
    // marks a chord of 1e-6. A cut shorter than that counts as a touch, unless the floor makes the
    // band wider.
    return std::max(1e-12 / (8.0 * r), kv_tol_dist);
}

void copy3(const double* a, double* b)
{
    kv_v_copy(a, b, 3);
}

// r = unit(q - p); 0 when too short.
int unit_dir(const double* p, const double* q, double* r)
{
    // r is overwritten even when the length test then fails, so callers that must leave their
    // outputs untouched pass a scratch vector.
    kv_v_diff(q, p, r, 3);
    return kv_v_unit(r, 3);
}

// Swapping the ends and negating dir together keeps dir pointing from a to b.
void reverse_line(double* a, double* b, double* dir)
{
    kv_v_swap(a, b, 3);
    kv_v_neg(dir, dir, 3);
}

}  // namespace

// Cuts the circle (centre c, normal q, radius a) with the plane through r with normal s, and
// returns the number of points written: 2, 1 for a touch, or 0. Both normals are taken as unit
// vectors. On 1 only x1 is written, on 0 neither point.
int kv_circle_x_plane(const double* c, const double* q, double a, const double* r,
                      const double* s, double minlen, double tol, double* x1, double* x2)
{
    double d[3];
    // d is the part of s lying in the circle's plane, and its length is the sine of the angle
    // between the planes. A length below minlen means nearly parallel planes, which give 0 and
    // never reach the division by d.s.
    kv_v_sub_scaled(s, kv_v_dot(q, s, 3), q, d, 3);
    if (kv_v_len(d, 3) < minlen || !kv_v_unit(d, 3)) return 0;
    // t is the signed distance from c, along d, to the line where the two planes meet. With a = 5
    // and t = 3 the half chord e below is 4.
    const double t = kv_v_difdot(r, c, s, 3) / kv_v_dot(d, s, 3);
    const double h = std::max(tol * tol / (8.0 * a), kv_tol_dist);
    if (std::fabs(t) > a + h) return 0;
    if (std::fabs(t) <= a - h) {
        double f[3], w[3];
        kv_v_add_scaled(c, t, d, f, 3);
        kv_v_cross(q, d, w);
        const double e = std::sqrt(a * a - t * t);
        kv_v_add_scaled(f, e, w, x1, 3);
        kv_v_sub_scaled(f, e, w, x2, 3);
        return 2;
    }
    // A touching point is placed at distance a rather than t, so it lies on the circle itself even
    // when t is slightly off.
    kv_v_add_scaled(c, t > 0 ? a : -a, d, x1, 3);
    return 1;
}

// Sorts two cylinders by their axes: first the distance between the axis segments, then crossing
// or skew axes, then parallel ones. Which outputs hold a result depends on the returned code, and
// dev is written only once parallel axes are found to overlap.
int kv_cyl_cyl_rel(KV_SURFACE* /*sa*/, KV_SURFACE* /*sb*/, const KV_CYL_PROP* a,
                   const KV_CYL_PROP* b, double t, double* p, double* q, double* r, double* s,
                   double* p2, double* p3, double* p4, double* dev)
{
    const double Ra = a->radius, Rb = b->radius, La = a->length, Lb = b->length;
    const double cb = band(Ra, Rb);
    double s1, t1, s2, t2;
    int par = 0, uniq = 0;
    const double d2 = kv_dist2_seg_seg(a->start, a->axis, La, b->start, b->axis, Lb, &s1, &t1, &s2,
                                       &t2, &par, &uniq, 3);
    if (d2 > (t + Ra + Rb) * (t + Ra + Rb)) return 0;

    const double cosab = kv_v_dot(a->axis, b->axis, 3);
    // Below this limit 1 - cosab^2 stays clear of zero, so the divisions by den are sound. Nearly
    // parallel axes go to the second half of the function.
    if (std::fabs(cosab) <= 1.0 - kv_sqrt_eps) {
        // Closest points of the two infinite axis lines.
        double w[3];
        kv_v_diff(a->start, b->start, w, 3);
        const double dd = kv_v_dot(a->axis, w, 3), ee = kv_v_dot(b->axis, w, 3);
        const double den = 1.0 - cosab * cosab;
        const double ta = (cosab * ee - dd) / den, tb = (ee - cosab * dd) / den;
        // When the closest points of the lines fall outside either cylinder's length, they say
        // nothing about a touch between the walls, so the pair gets the same code 1 as a real
        // crossing.
        if (!(-t < ta && ta < La + t && -t < tb && tb < Lb + t)) return 1;
        double E[3], F[3];
        kv_v_add_scaled(a->start, ta, a->axis, E, 3);
        kv_v_add_scaled(b->start, tb, b->axis, F, 3);
        const double Q = kv_v_dist(E, F, 3);
        if (Q < Ra + Rb - cb) return 1;
        // The axes are the sum of the radii apart, within the band. The touching point lies Ra
        // from E towards F: with Ra = 2, Rb = 1 and Q = 3 it is two thirds of the way.
        if (Q < Ra + Rb + cb) {
            double G[3];
            kv_v_diff(F, E, G, 3);
            kv_v_add_scaled(E, Ra / Q, G, p4, 3);
            return 2;
        }
        return 0;
    }

    // Parallel axes: the stretch of a's axis that b's axis covers.
    double lo = kv_v_difdot(b->start, a->start, a->axis, 3);
    double hi = kv_v_difdot(b->end, a->start, a->axis, 3);
    // The axes may run opposite ways, in which case b's end projects before its start. The overlap
    // tests need lo <= hi.
    if (lo > hi) std::swap(lo, hi);
    if (hi < -t || lo > La + t) return 0;
    lo = std::max(lo, 0.0);
    hi = std::min(hi, La);
    double E[3], N[3], F[3], Fn[3];
    kv_v_add_scaled(a->start, lo, a->axis, E, 3);
    kv_v_add_scaled(a->start, hi, a->axis, N, 3);
    kv_v_add_scaled(b->start, kv_v_difdot(E, b->start, b->axis, 3), b->axis, F, 3);
    kv_v_add_scaled(b->start, kv_v_difdot(N, b->start, b->axis, 3), b->axis, Fn, 3);
    // Averaging the axis distance at both ends of the overlap evens out the slight tilt that the
    // parallel test lets through.
    const double P = (kv_v_dist(E, F, 3) + kv_v_dist(N, Fn, 3)) / 2.0;
    const double deviation = std::fabs(Rb - Ra) + P;
    if (dev) *dev = deviation;
    // Radius difference plus axis distance bounds how far the walls lie apart, so below t the
    // cylinders coincide. This must come before the touching tests, which would also accept such a
    // pair.
    if (deviation < t) return 6;

    const double X = std::fabs(Ra - Rb);
    if (X - cb > P) return 0;
    // Coaxial with radii apart by less than the band: no side to touch on.
    if (!(P > kv_tol_tiny)) return 0;
    const bool same = a->orient == b->orient;
    double w[3], EF[3];
    kv_v_diff(F, E, EF, 3);
    kv_v_scale(Ra / P, EF, w, 3);
    if (P < X + cb) {
        // In an inner touch the line lies on the far side of E from F when a is the smaller
        // cylinder. With Ra = 1, Rb = 3 and P = 2 it is at -1 along EF; with the radii exchanged
        // it is at +3.
        const double sg = Rb >= Ra ? -1.0 : 1.0;
        kv_v_add_scaled(E, sg, w, p, 3);
        kv_v_add_scaled(N, sg, w, q, 3);
        copy3(a->axis, r);
        return same ? 3 : 4;
    }
    if (P < Ra + Rb - cb) {
        // k is the fraction of EF at which the plane of the two common lines crosses it. Ra = 4,
        // Rb = 3 and P = 5 give k = 0.64, so k P = 3.2 and h = 2.4.
        const double k = (Ra * Ra - Rb * Rb) / (2.0 * P * P) + 0.5;
        double M[3], W[3], u[3], NE[3];
        kv_v_add_scaled(E, k, EF, M, 3);
        kv_v_scale(1.0 / P, EF, u, 3);
        kv_v_cross(u, a->axis, W);
        const double h = std::sqrt(std::max(0.0, Ra * Ra - (k * P) * (k * P)));
        kv_v_diff(N, E, NE, 3);
        kv_v_add_scaled(M, h, W, p, 3);
        kv_v_sub_scaled(M, h, W, s, 3);
        kv_v_sum(p, NE, q, 3);
        kv_v_sum(s, NE, p2, 3);
        copy3(a->axis, r);
        copy3(a->axis, p3);
        double pf[3], pe[3], V[3];
        kv_v_diff(p, F, pf, 3);
        kv_v_diff(p, E, pe, 3);
        kv_v_cross(pf, pe, V);
        const double vr = kv_v_dot(V, r, 3);
        // The sign of V along the axis tells how the outward wall normals cross at p; at s they
        // cross the other way, and unequal orient flags flip both. Exactly one line is therefore
        // reversed, and the two always run in opposite directions.
        if ((vr > 0 && same) || (vr <= 0 && !same))
            reverse_line(s, p2, p3);
        else
            reverse_line(p, q, r);
        return 5;
    }
    if (P < Ra + Rb + cb) {
        kv_v_add_scaled(E, 1.0, w, p, 3);
        kv_v_add_scaled(N, 1.0, w, q, 3);
        copy3(a->axis, r);
        // The codes are the reverse of those for the inner touch, because outward normals oppose
        // each other when the cylinders touch from outside and agree when one lies within the
        // other.
        return same ? 4 : 3;
    }
    return 0;
}

// Classes a circle on the sphere by its plane: 2 when perpendicular to the sphere's axis, 3 when
// it passes through both poles, 1 otherwise.
int kv_sph_circle_class(KV_SURFACE* /*srf*/, const KV_SPH_PROP* sph, const double* centre,
                        const double* normal, double radius, double t, double sinA)
{
    (void)radius;
    const double a = std::fabs(kv_v_dot(sph->axis, normal, 3));
    // For small angles 1 - sinA^2 / 2 is the cosine: sinA = 0.01 gives 0.99995. Comparing cosines
    // avoids computing an angle.
    if (a > 1.0 - sinA * sinA / 2.0) return 2;
    if (a >= sinA) return 1;
    double N1[3], N2[3];
    kv_v_add_scaled(sph->centre, sph->radius, sph->axis, N1, 3);
    kv_v_sub_scaled(sph->centre, sph->radius, sph->axis, N2, 3);
    const bool on1 = std::fabs(kv_v_difdot(N1, centre, normal, 3)) < t;
    const bool on2 = std::fabs(kv_v_difdot(N2, centre, normal, 3)) < t;
    // A plane parallel to the axis can still miss the poles, so both are tested against it.
    return on1 && on2 ? 3 : 1;
}

// Compares the centre distance with the sum and difference of the radii. Only code 5, a proper
// circle, fills normal, class_a and class_b.
int kv_sph_sph_rel(KV_SURFACE* sa, KV_SURFACE* sb, const KV_SPH_PROP* a, const KV_SPH_PROP* b,
                   double t, double* centre, double* normal, double* radius, int* class_a,
                   int* class_b)
{
    const double Ra = a->radius, Rb = b->radius;
    const double d = kv_v_dist(a->centre, b->centre, 3);
    if (std::fabs(Rb - Ra) + d < t) return 4;
    // Concentric spheres of different radii never meet. Leaving here also keeps the division by d
    // below away from zero.
    if (d < t) return 0;
    double n[3];
    kv_v_diff(b->centre, a->centre, n, 3);
    kv_v_scale(1.0 / d, n, n, 3);
    const double cb = band(Ra, Rb), X = std::fabs(Ra - Rb);
    if (d < X - cb) return 0;
    if (d < X + cb) {
        kv_v_add_scaled(a->centre, Ra, n, centre, 3);
        return 2;
    }
    if (d < Ra + Rb - cb) {
        // v is the distance from a's centre to the circle's plane. Ra = 4, Rb = 3 and d = 5 give v
        // = 3.2 and a circle radius of 2.4.
        const double v = (d * d + Ra * Ra - Rb * Rb) / (2.0 * d);
        const double r2 = Ra * Ra - v * v;
        if (std::fabs(r2) >= 1e-12) {
            kv_v_add_scaled(a->centre, v, n, centre, 3);
            *radius = std::sqrt(r2);
            // The normal runs along the line of centres, and its sense depends on whether the
            // orient flags agree, so flipping one sphere reverses the circle.
            kv_v_scale(a->orient == b->orient ? -1.0 : 1.0, n, normal, 3);
            *class_a = kv_sph_circle_class(sa, a, centre, normal, *radius, t, kv_sin_angle_tol);
            *class_b = kv_sph_circle_class(sb, b, centre, normal, *radius, t, kv_sin_angle_tol);
            return 5;
        }
        kv_v_add_scaled(a->centre, Ra, n, centre, 3);
        *radius = 0.0;
        return d > v ? 2 : 3;
    }
    if (d < Ra + Rb + cb) {
        kv_v_add_scaled(a->centre, Ra, n, centre, 3);
        return 3;
    }
    // Spheres lying outside each other get 1, while one inside the other without contact gets 0.
    // Both mean no intersection.
    return 1;
}

// Works from the signed distances dA and dB of the axis ends to the plane. An axis parallel to the
// plane gives a touching line (3 or 4) or two lines (5); otherwise the result is a circle (2) or
// an oblique section (1) with its centre in p4. Failures return -1 before any output is written.
int kv_cyl_pln_rel(KV_SURFACE* /*sp*/, KV_SURFACE* /*sc*/, const KV_PLN_PROP* pln,
                   const KV_CYL_PROP* cyl, double t, double* p, double* q, double* r, double* s,
                   double* p2, double* p3, double* p4)
{
    const double R = cyl->radius, L = cyl->length;
    const double* N = pln->N;
    const double dA = kv_v_difdot(cyl->start, pln->origin, N, 3);
    const double dB = kv_v_difdot(cyl->end, pln->origin, N, 3);
    if ((dA > t + R && dB > t + R) || (dA < -(t + R) && dB < -(t + R))) return 0;
    const double g = kv_v_dot(cyl->axis, N, 3);
    // The second condition tightens the test for radii below 1: with R = 0.1 the slope must be ten
    // times smaller. When this test fails g cannot be zero, which the division by g further down
    // relies on.
    if (std::fabs(g) <= kv_sqrt_eps && kv_sqrt_eps * R >= std::fabs(g)) {
        const double b = plane_band(R);
        const bool atA = std::fabs(R - std::fabs(dA)) < b, atB = std::fabs(R - std::fabs(dB)) < b;
        if (atA && atB) {
            // Moves the axis by R towards the plane: with dA = 2 and R = 2 the step is -2 N, which
            // lands on the plane.
            const double sN = dA <= 0 ? R : -R;
            double pp[3], qq[3], rr[3];
            kv_v_add_scaled(cyl->start, sN, N, pp, 3);
            kv_v_add_scaled(cyl->end, sN, N, qq, 3);
            if (!unit_dir(pp, qq, rr)) return -1;
            copy3(pp, p);
            copy3(qq, q);
            copy3(rr, r);
            return (cyl->orient == 1) != (dA < 0) ? 4 : 3;
        }
        double W[3], FA[3], FB[3];
        kv_v_cross(N, cyl->axis, W);
        kv_v_sub_scaled(cyl->start, dA, N, FA, 3);
        kv_v_sub_scaled(cyl->end, dB, N, FB, 3);
        // The clamp covers an end whose distance exceeds R, where the root would have a negative
        // argument.
        const double hA = std::sqrt(std::max(0.0, R * R - dA * dA));
        const double hB = std::sqrt(std::max(0.0, R * R - dB * dB));
        double pp[3], pp2[3], qq[3], ss[3], rr[3];
        kv_v_add_scaled(FA, hA, W, pp, 3);
        kv_v_sub_scaled(FA, hA, W, pp2, 3);
        kv_v_add_scaled(FB, hB, W, qq, 3);
        kv_v_sub_scaled(FB, hB, W, ss, 3);
        // The first line runs pp to qq and the second ss to pp2, in opposite directions. Both are
        // swapped for the reversed orientation, so p3 stays the negative of r.
        if (cyl->orient == -1) {
            kv_v_swap(pp, qq, 3);
            kv_v_swap(ss, pp2, 3);
        }
        if (!unit_dir(pp, qq, rr)) return -1;
        copy3(pp, p);
        copy3(qq, q);
        copy3(rr, r);
        copy3(ss, s);
        copy3(pp2, p2);
        kv_v_neg(rr, p3, 3);
        return 5;
    }
    const double tp = -dA / g;
    double X[3];
    if (tp >= 0 && tp <= L) {
        kv_v_add_scaled(cyl->start, tp, cyl->axis, X, 3);
    } else {
        const bool atB = tp > L;
        // The axis meets the plane beyond the cylinder, so the nearer end is projected onto the
        // plane instead. If that foot is more than t + R from the axis, there is no intersection.
        kv_v_sub_scaled(atB ? cyl->end : cyl->start, atB ? dB : dA, N, X, 3);
        if (kv_dist_pt_line(X, cyl->start, cyl->axis, 3) > t + R) return 0;
    }
    copy3(X, p4);
    return std::fabs(g) <= 1.0 - kv_sqrt_eps ? 1 : 2;
}

// d is the signed distance from the sphere's centre to the plane. A touch returns 4 with the point
// in centre and radius 0; a cut returns the 1, 2 or 3 of kv_sph_circle_class, so the codes cannot
// collide. R = 5 and d = 3 give radius 4.
int kv_sph_pln_rel(KV_SURFACE* /*sp*/, KV_SURFACE* ss, const KV_PLN_PROP* pln,
                   const KV_SPH_PROP* sph, double t, double* centre, double* radius)
{
    const double R = sph->radius;
    const double d = kv_v_difdot(pln->origin, sph->centre, pln->N, 3);
    const double b = plane_band(R);
    int res;
    // The tests go upwards in d, each relying on the earlier ones having failed, so their order
    // matters.
    if (d < -(R + b))
        return 0;
    else if (d < b - R)
        res = 4;
    else if (d < R - b)
        res = 1;
    else if (d >= R + b)
        return 0;
    else
        res = 4;
    kv_v_add_scaled(sph->centre, d, pln->N, centre, 3);
    *radius = 0.0;
    if (res == 4) return 4;
    *radius = std::sqrt(R * R - d * d);
    return kv_sph_circle_class(ss, sph, centre, pln->N, *radius, t, kv_sin_angle_tol);
}

// Places a circle against a plane. Parallel planes give 0 (within t), 1 (on N's side) or 2
// (opposite side). Otherwise 5 is a crossing at x1 and x2, 4 and 6 a touch at x1, 3 and 7 no
// contact, the lower code of each pair meaning the centre is on N's side. A centre within t of the
// plane without a crossing gives -1.
int kv_circle_pln_class(const double* P, const double* U, double rho, const double* O,
                        const double* N, double t, double sinA, double* x1, double* x2)
{
    const double e = kv_v_difdot(P, O, N, 3);
    if (std::fabs(kv_v_dot(U, N, 3)) > 1.0 - sinA * sinA / 2.0) return e > t ? 1 : e < -t ? 2 : 0;
    const int n = kv_circle_x_plane(P, U, rho, O, N, kv_sqrt_eps, t, x1, x2);
    if (n == 2) return 5;
    if (n == 1) return e > t ? 4 : e < -t ? 6 : -1;
    return e > t ? 3 : e < -t ? 7 : -1;
}

namespace {

// The narrow point of {n1, n2} on the generator through the wide point w:
// within t of the plane through the axis and w, on w's side; -1 for none.
int matching_narrow(const double* w, const double* hW, const double* hN, const double* e,
                    const double* n1, const double* n2, double t)
{
    double rw[3], nrm[3];
    kv_v_diff(w, hW, rw, 3);
    kv_v_cross(rw, e, nrm);
    if (!kv_v_unit(nrm, 3)) return -1;
    const double* cand[2] = {n1, n2};
    for (int i = 0; i < 2; ++i) {
        if (std::fabs(kv_v_difdot(cand[i], hW, nrm, 3)) >= t) continue;
        double rn[3];
        kv_v_diff(cand[i], hN, rn, 3);
        // The plane through the axis also holds the opposite generator, so the side must be
        // checked too.
        if (kv_v_dot(rn, rw, 3) >= 0) return i;
    }
    return -1;
}

// The line from a to b, exchanged when swap: 1, or 0 (nothing written)
// when it has no direction.
int write_line(const double* a, const double* b, bool swap, double* p, double* q, double* r)
{
    double pp[3], qq[3], rr[3];
    copy3(swap ? b : a, pp);
    copy3(swap ? a : b, qq);
    if (!unit_dir(pp, qq, rr)) return 0;
    copy3(pp, p);
    copy3(qq, q);
    copy3(rr, r);
    return 1;
}

// Two lines a0 -> a1 and b0 -> b1, each exchanged when swap: 7, or -1
// (nothing written) when either has no direction.
int write_two_lines(const double* a0, const double* a1, const double* b0, const double* b1,
                    bool swap, double* p, double* q, double* r, double* s, double* p2, double* p3)
{
    double d[3];
    // Both directions are tested before anything is written. Swapping the ends does not change a
    // line's length, so the two calls below cannot fail and leave half a result.
    if (!unit_dir(a0, a1, d) || !unit_dir(b0, b1, d)) return -1;
    write_line(a0, a1, swap, p, q, r);
    write_line(b0, b1, swap, s, p2, p3);
    return 7;
}

}  // namespace

// Classifies the plane against both rims of the cone and combines the two codes into nothing, a
// point, one or two generators, or a conic. Everything is measured from the narrow end, so e runs
// from narrow to wide whichever way the cone's own axis points.
int kv_cne_pln_rel(KV_SURFACE* /*sp*/, KV_SURFACE* /*sc*/, const KV_PLN_PROP* pln,
                   const KV_CNE_PROP* cne, double t, double* p, double* q, double* r, double* s,
                   double* p2, double* p3, double* p4)
{
    const double r1 = cne->r1, r2 = cne->r2, L = cne->length;
    if (r1 < t && r2 < t) return -1;
    const bool fromB = !(r1 < r2);
    const double* hN = fromB ? cne->c2 : cne->c1;
    const double* hW = fromB ? cne->c1 : cne->c2;
    const double rN = fromB ? r2 : r1, rW = fromB ? r1 : r2;
    double e[3];
    kv_v_scale(fromB ? -1.0 : 1.0, cne->axis, e, 3);
    const double* O = pln->origin;
    const double* N = pln->N;
    const double dN = kv_v_difdot(hN, O, N, 3);
    const double g = kv_v_dot(e, N, 3);
    const bool o1 = cne->orient == 1;

    if (std::fabs(g) > kv_cos_angle_tol) {
        // w is the height of the section above the narrow end: dN = -4 and g = 1 give w = 4. It
        // may overshoot an end by t and is then clamped. Code 8 replaces 2 when the section falls
        // on an end of almost no radius.
        double w = -dN / g;
        if (w < -t || w > L + t) return 0;
        w = std::clamp(w, 0.0, L);
        kv_v_add_scaled(hN, w, e, p4, 3);
        return (w < t && rN < t) || (w > L - t && rW < t) ? 8 : 2;
    }

    const double sinA = kv_sin_angle_tol;
    double W1[3], W2[3], N1[3], N2[3];
    const int Cw = kv_circle_pln_class(hW, e, rW, O, N, t, sinA, W1, W2);
    int Cn;
    // An end narrower than t is treated as an apex: it has no usable rim, so its code comes from
    // dN alone and N1 and N2 stay unset. The later branches read them only for codes 4, 5 and 6,
    // which an apex never gets.
    if (rN >= t) {
        Cn = kv_circle_pln_class(hN, e, rN, O, N, t, sinA, N1, N2);
    } else if (dN >= t) {
        Cn = 3;
    } else if (dN <= -t) {
        Cn = 7;
    } else {
        // The plane passes through the apex.
        if (Cw == 3 || Cw == 7) {
            copy3(hN, p4);
            return 8;
        }
        if (Cw == 4 || Cw == 6) {
            // Passing fromB as the swap makes the line run from the c1 end to the c2 end.
            if (!write_line(hN, W1, fromB, p, q, r)) return -1;
            copy3(hN, p4);
            return (Cw == 4) != o1 ? 5 : 6;
        }
        if (Cw == 5) {
            // The lines run W1 to apex and apex to W2, so they form one continuous path through
            // the apex, reversed as a whole when the swap applies.
            const int res = write_two_lines(W1, hN, hN, W2, o1 == fromB, p, q, r, s, p2, p3);
            if (res == 7) copy3(hN, p4);
            return res;
        }
        return -1;
    }

    if (Cw < 3 || Cw > 7 || Cn < 3 || Cn > 7) return -1;
    if ((Cw == 3 && Cn == 3) || (Cw == 7 && Cn == 7)) return 0;
    // One rim touches while the other is clear on the same side, so the contact is the single rim
    // point.
    if ((Cn == 4 && Cw == 3) || (Cn == 6 && Cw == 7)) {
        copy3(N1, p4);
        return 9;
    }
    if ((Cw == 4 && Cn == 3) || (Cw == 6 && Cn == 7)) {
        copy3(W1, p4);
        return 9;
    }
    if ((Cw == 4 && Cn == 4) || (Cw == 6 && Cn == 6)) {
        if (!write_line(N1, W1, fromB, p, q, r)) return -1;
        return (Cw == 4) != o1 ? 5 : 6;
    }
    if (Cw == 5 && Cn == 5) {
        // Two straight lines need each wide crossing point to share a generator with a different
        // narrow one. If the match fails, the section is treated as a conic.
        const int m1 = matching_narrow(W1, hW, hN, e, N1, N2, t);
        const int m2 = matching_narrow(W2, hW, hN, e, N1, N2, t);
        if (m1 >= 0 && m2 >= 0 && m1 != m2)
            return write_two_lines(W1, m1 == 0 ? N1 : N2, m1 == 0 ? N2 : N1, W2, o1 == fromB, p, q,
                                   r, s, p2, p3);
    }

    // A conic: its centre point, then its type from the cone's opening.
    double C[3];
    // The centre point is where the axis crosses the plane. With the plane almost parallel to the
    // axis that crossing is unstable, so the mean of the rim points is used, and fewer than two of
    // them give -1.
    if (std::fabs(g) > sinA) {
        const double w = -dN / g;
        if (w < -10 * kv_eps || w > L + 10 * kv_eps) return -1;
        kv_v_add_scaled(hN, std::clamp(w, 0.0, L), e, C, 3);
    } else {
        double sum[3] = {0, 0, 0};
        int cnt = 0;
        auto take = [&](int code, const double* a, const double* b) {
            if (code == 5) {
                kv_v_add_scaled(sum, 1.0, a, sum, 3);
                kv_v_add_scaled(sum, 1.0, b, sum, 3);
                cnt += 2;
            } else if (code == 4 || code == 6) {
                kv_v_add_scaled(sum, 1.0, a, sum, 3);
                cnt += 1;
            }
        };
        take(Cw, W1, W2);
        if (rN >= t) take(Cn, N1, N2);
        if (cnt < 2) return -1;
        kv_v_scale(1.0 / cnt, sum, C, 3);
    }
    copy3(C, p4);
    const double dr = r2 - r1;
    // k compares the tilt of the plane with the cone's half angle: below 1 is an ellipse (1), 1 a
    // parabola (3), above 1 a hyperbola (4). With dr = L, g = 0 gives 2, g^2 = 0.5 gives 1 and g^2
    // = 0.75 gives 0.5.
    const double k = (dr * dr / (L * L) + 1.0) * (1.0 - g * g);
    if (k < 1.0 - 10 * kv_eps) return 1;
    if (k <= 1.0 + 10 * kv_eps) return 3;
    return 4;
}

// Projects the sphere's centre to F on the cylinder's axis and works with its offset b. An offset
// of t or more gives 0, 1 or a touching point in r (2); a smaller one is treated as coaxial, where
// the meeting curves are circles centred on the axis.
int kv_sph_cyl_rel(KV_SURFACE* /*sc*/, KV_SURFACE* /*ss*/, const KV_CYL_PROP* cyl,
                   const KV_SPH_PROP* sph, double t, double* p, double* q, double* r)
{
    const double Rc = cyl->radius, Rs = sph->radius, L = cyl->length;
    const double tS = kv_v_difdot(sph->centre, cyl->start, cyl->axis, 3);
    double F[3];
    kv_v_add_scaled(cyl->start, tS, cyl->axis, F, 3);
    const double b = kv_v_dist(F, sph->centre, 3);
    if (b > Rc + Rs + t) return 0;
    if (b >= t) {
        if (tS < -t || tS > L + t) {
            const double g = tS < -t ? tS * tS : (tS - L) * (tS - L);
            // The centre lies beyond an end, so the sphere must reach the end rim, whose nearest
            // point is |Rc - b| away across the axis and the gap along it.
            return (Rs + t) * (Rs + t) >= (Rc - b) * (Rc - b) + g ? 1 : 0;
        }
        // Neither kind of touch applies here. With Rc = 5 and Rs = 2, b = 5 cuts the wall (1) and
        // b = 2 stays inside it (0), while b = 3 and b = 7 are touches and go on to code 2.
        if (b <= Rs + Rc - t && std::fabs(b + Rs - Rc) >= t) return Rs + b >= Rc - t ? 1 : 0;
        double w[3];
        kv_v_diff(sph->centre, F, w, 3);
        kv_v_add_scaled(F, Rc / b, w, r, 3);
        return 2;
    }
    const bool same = sph->orient == cyl->orient;
    if (std::fabs(Rs - Rc) >= t) {
        if (Rc >= Rs) return 0;
        // The circles lie h on either side of the sphere's centre: Rs = 5 and Rc = 3 give h = 4.
        // The orient flags decide which goes to p and which to q.
        const double h = std::sqrt(Rs * Rs - Rc * Rc);
        const double first = same ? tS + h : tS - h, second = same ? tS - h : tS + h;
        const bool in1 = -t < first && first < L + t, in2 = -t < second && second < L + t;
        if (in1) kv_v_add_scaled(cyl->start, first, cyl->axis, p, 3);
        if (in2) kv_v_add_scaled(cyl->start, second, cyl->axis, q, 3);
        // Code 5 means only p was written, 6 only q and 7 both, so a caller must check the code
        // before reading a centre.
        return in1 && in2 ? 7 : in1 ? 5 : in2 ? 6 : 0;
    }
    // Equal radii within t touch along one circle around F, which counts only when F lies within
    // the cylinder's length.
    if (tS < -t || tS > L + t) return 0;
    copy3(F, p);
    return same ? 3 : 4;
}
