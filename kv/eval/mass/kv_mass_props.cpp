// kv_mass_props.cpp: areas, and volume and centroid by the divergence
// theorem (the moment element's flux over the boundary is 3 V for the
// volume and 4 V (centroid - c) for the first moments).
#include "kv/eval/mass/kv_mass_props.h"

#include <cmath>

#include "kv/eval/mass/kv_mass_integ.h"
#include "kv/object/base/kv_ob.h"

int kv_area_face(KV_FACE* face, double abs_tol, double rel_tol, double* area, double* error)
{
    double v = 0, e = 0;
    const int rc = kv_face_integ(face, kv_area_elem, nullptr, abs_tol, rel_tol, 0, &v, &e);
    if (rc == 2 || !area || !error) return 2;
    *area = v;
    *error = e;
    return rc;
}

int kv_area_shell(KV_SHELL* shell, double abs_tol, double rel_tol, double* area, double* error)
{
    double v = 0, e = 0;
    const int rc = kv_shell_integ(shell, kv_area_elem, nullptr, abs_tol, rel_tol, 0, &v, &e);
    if (rc == 2 || !area || !error) return 2;
    *area = v;
    *error = e;
    return rc;
}

int kv_volume_centroid(KV_PART* part, double tol, double centroid[3], double* volume,
                       double* centroid_error, double* volume_error)
{
    if (!part || !part->oshell || !centroid || !volume || !centroid_error || !volume_error)
        return 2;
    double lo[3], hi[3];
    if (kv_get_box(part->oshell, lo, hi) != 0) return 2;
    double c[3], h = 0, W = 1, S = 0;
    for (int k = 0; k < 3; ++k) {
        c[k] = 0.5 * (lo[k] + hi[k]);
        h += 0.5 * std::fabs(hi[k] - lo[k]);
        W *= hi[k] - lo[k];
        S += std::fabs(lo[k]) + std::fabs(hi[k]);
    }
    double V = 0, dV = 0, cen[3] = {0, 0, 0}, cerr = 0, M[4] = {0, 0, 0, 0};
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            W = V - dV;
            S = std::fabs(M[0]) + std::fabs(M[1]) + std::fabs(M[2]) +
                (std::fabs(c[0]) + std::fabs(c[1]) + std::fabs(c[2])) * W + cerr;
        }
        if (!(W > 0)) return 2;
        // S scales the moments (length^4): in pass 0 the box's extent
        // times its volume, and never below h W, or the relative
        // tolerance a / S grows with the cube of the solid's size.
        if (pass == 0) S *= W;
        if (S < h * W) S = h * W;
        const double a = tol * W / 2;
        const double abs_tol[4] = {a, a, a, a / S * W};
        const double rel_tol[4] = {a / S, a / S, a / S, a / S};
        double E[4];
        if (kv_part_integ_v(part, kv_moment_elem, c, abs_tol, rel_tol, 1, M, E) == 2) return 2;
        V = std::fabs(M[3]) / 3;
        if (!(V > 0)) return 2;
        dV = E[3] / 3;
        cerr = 0;
        for (int k = 0; k < 3; ++k) {
            cen[k] = c[k] + 0.75 / M[3] * M[k];
            cerr += (std::fabs(M[k]) * dV / V + std::fabs(E[k])) * 0.75 / V;
        }
        if (cerr <= tol || pass == 1) {
            for (int k = 0; k < 3; ++k) centroid[k] = cen[k];
            *volume = V;
            *volume_error = dV;
            *centroid_error = cerr;
            return cerr <= tol ? 0 : 1;
        }
    }
    return 2;
}
