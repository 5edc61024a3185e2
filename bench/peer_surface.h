// peer_surface.h - a GK surface as the peer kernel's B-spline surface, for
// the benchmarks that run the same surfaces through both kernels.
#pragma once

#ifdef BRONT_HAVE_PEER
#include <Geom_BSplineSurface.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColStd_Array2OfReal.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <gp_Pnt.hxx>

#include <vector>

#include "gk/gk_types.h"
#include "peer_curve.h"

// Homogeneous CVs made Euclidean with their weights; the knots of each
// direction as distinct values and multiplicities.
inline Handle(Geom_BSplineSurface) peer_surface(const GK_NURBSRF& s)
{
    // The weight is read at c[3] and three coordinates before it, so the surface must be 3-D:
    // cvdim is 3, or 4 when rational.
    const int n0 = s.cv_count[0], n1 = s.cv_count[1], cvdim = s.dim + s.is_rat;
    TColgp_Array2OfPnt poles(1, n0, 1, n1);
    TColStd_Array2OfReal weights(1, n0, 1, n1);
    for (int i = 0; i < n0; ++i)
        for (int j = 0; j < n1; ++j) {
            // The second direction runs fastest: with n1 = 4, CV (2, 1) is number 9, at offset 36
            // when rational.
            const double* c = s.cv + (i * n1 + j) * cvdim;
            // Rational CVs hold (wx, wy, wz, w), so w must not be zero; the peer takes the
            // Euclidean pole and its weight apart.
            const double w = s.is_rat ? c[3] : 1.0;
            poles.SetValue(i + 1, j + 1, gp_Pnt(c[0] / w, c[1] / w, c[2] / w));
            weights.SetValue(i + 1, j + 1, w);
        }
    // Held by pointer because each array's length is known only once peer_knots has merged the
    // repeats.
    TColStd_Array1OfReal* k[2];
    TColStd_Array1OfInteger* m[2];
    for (int d = 0; d < 2; ++d) {
        std::vector<double> dk;
        std::vector<int> dm;
        // Order 4 with 5 CVs gives 7 knots: 0 0 0 0.5 1 1 1 becomes 0, 0.5, 1 with multiplicities
        // 4, 1, 4, summing to CVs plus order.
        peer_knots(s.knot[d], s.order[d] + s.cv_count[d] - 2, &dk, &dm);
        k[d] = new TColStd_Array1OfReal(1, static_cast<int>(dk.size()));
        m[d] = new TColStd_Array1OfInteger(1, static_cast<int>(dk.size()));
        for (size_t i = 0; i < dk.size(); ++i) {
            k[d]->SetValue(static_cast<int>(i) + 1, dk[i]);
            m[d]->SetValue(static_cast<int>(i) + 1, dm[i]);
        }
    }
    Handle(Geom_BSplineSurface) surf =
        s.is_rat ? new Geom_BSplineSurface(poles, weights, *k[0], *k[1], *m[0], *m[1],
                                           s.order[0] - 1, s.order[1] - 1)
                 : new Geom_BSplineSurface(poles, *k[0], *k[1], *m[0], *m[1], s.order[0] - 1,
                                           s.order[1] - 1);
    // The surface keeps its own copies of the knots.
    for (int d = 0; d < 2; ++d) {
        delete k[d];
        delete m[d];
    }
    return surf;
}
#endif
