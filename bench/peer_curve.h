// peer_curve.h - a benchmark's curve as the peer kernel's curve, for the
// benchmarks that run the same curves through both kernels.
#pragma once

#ifdef BRONT_HAVE_PEER
#include <Geom_BSplineCurve.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <gp_Pnt.hxx>

#include <vector>

#include "gk/gk_types.h"

// From Euclidean poles (x, y, z each), one weight a pole, and the distinct
// knots with their multiplicities.
inline Handle(Geom_BSplineCurve)
    peer_curve(int degree, bool rational, const std::vector<double>& pts,
               const std::vector<double>& weights, const std::vector<double>& knots,
               const std::vector<int>& mults)
{
    const int n = static_cast<int>(weights.size());
    TColgp_Array1OfPnt poles(1, n);
    TColStd_Array1OfReal w(1, n);
    for (int i = 0; i < n; ++i) {
        poles(i + 1) = gp_Pnt(pts[3 * i], pts[3 * i + 1], pts[3 * i + 2]);
        w(i + 1) = weights[static_cast<size_t>(i)];
    }
    TColStd_Array1OfReal k(1, static_cast<int>(knots.size()));
    TColStd_Array1OfInteger m(1, static_cast<int>(knots.size()));
    for (size_t i = 0; i < knots.size(); ++i) {
        k(static_cast<int>(i) + 1) = knots[i];
        m(static_cast<int>(i) + 1) = mults[i];
    }
    return rational ? new Geom_BSplineCurve(poles, w, k, m, degree)
                    : new Geom_BSplineCurve(poles, k, m, degree);
}

// A spline described by those arrays (degree, rational, pts, weights, knots
// and mults, as the kernel benchmarks' cases hold them).
template <class Desc> Handle(Geom_BSplineCurve) peer_curve(const Desc& d)
{
    return peer_curve(d.degree, d.rational, d.pts, d.weights, d.knots, d.mults);
}

// A GK knot list (count values, without the two end knots of the textbook
// vector) as the textbook vector's distinct knots and multiplicities.
inline void peer_knots(const double* knot, int count, std::vector<double>* distinct,
                       std::vector<int>* mults)
{
    std::vector<double> full;
    full.push_back(knot[0]);
    full.insert(full.end(), knot, knot + count);
    full.push_back(knot[count - 1]);
    for (double k : full) {
        if (!distinct->empty() && distinct->back() == k)
            ++mults->back();
        else {
            distinct->push_back(k);
            mults->push_back(1);
        }
    }
}

// From kernel-style control rows (x, y, z and, when rational, the weight,
// the point Euclidean) and the kernel's knot list (the textbook vector
// without its two end knots).
inline Handle(Geom_BSplineCurve) peer_curve_rows(int degree, bool rational,
                                                 const std::vector<double>& rows,
                                                 const std::vector<double>& knots)
{
    const size_t np = rational ? 4 : 3, n = rows.size() / np;
    std::vector<double> pts, weights;
    for (size_t i = 0; i < n; ++i) {
        pts.insert(pts.end(), rows.begin() + static_cast<long>(i * np),
                   rows.begin() + static_cast<long>(i * np + 3));
        weights.push_back(rational ? rows[i * np + 3] : 1.0);
    }
    std::vector<double> distinct;
    std::vector<int> mults;
    peer_knots(knots.data(), static_cast<int>(knots.size()), &distinct, &mults);
    return peer_curve(degree, rational, pts, weights, distinct, mults);
}

// A 3-D GK curve, its homogeneous CVs made Euclidean.
inline Handle(Geom_BSplineCurve) peer_curve(const GK_NURB& n)
{
    const int cvdim = n.dim + n.is_rat;
    std::vector<double> pts, weights;
    for (int i = 0; i < n.cv_count; ++i) {
        const double* c = n.cv + i * cvdim;
        const double w = n.is_rat ? c[3] : 1.0;
        pts.insert(pts.end(), {c[0] / w, c[1] / w, c[2] / w});
        weights.push_back(w);
    }
    std::vector<double> distinct;
    std::vector<int> mults;
    peer_knots(n.knot, n.order + n.cv_count - 2, &distinct, &mults);
    return peer_curve(n.order - 1, n.is_rat != 0, pts, weights, distinct, mults);
}
// Where two peer curves meet: in the plane the peer's intersector at eps, in
// space the extrema of the pair within eps; x, y, z each (z 0 in the plane).
#include <Geom2dAPI_InterCurveCurve.hxx>
#include <Geom2d_BSplineCurve.hxx>
#include <GeomAPI_ExtremaCurveCurve.hxx>

inline std::vector<double> peer_crossings(const Handle(Geom2d_BSplineCurve) & a,
                                          const Handle(Geom2d_BSplineCurve) & b, double eps)
{
    std::vector<double> out;
    Geom2dAPI_InterCurveCurve x(a, b, eps);
    for (int i = 1; i <= x.NbPoints(); ++i) {
        const gp_Pnt2d P = x.Point(i);
        out.insert(out.end(), {P.X(), P.Y(), 0.0});
    }
    return out;
}

inline std::vector<double> peer_crossings(const Handle(Geom_BSplineCurve) & a,
                                          const Handle(Geom_BSplineCurve) & b, double eps)
{
    std::vector<double> out;
    GeomAPI_ExtremaCurveCurve x(a, b);
    for (int i = 1; i <= x.NbExtrema(); ++i)
        if (x.Distance(i) <= eps) {
            gp_Pnt P, Q;
            x.Points(i, P, Q);
            out.insert(out.end(), {P.X(), P.Y(), P.Z()});
        }
    return out;
}
#endif
