// peer_shape.h - kernel faces and shells as the peer kernel's faces and
// shells, for the benchmarks that intersect the same trimmed geometry in
// both kernels.
//
// Each surface goes over exactly: a parallelogram patch as the peer's
// plane (its parameters an affine image of ours, and the p-curves mapped by
// the same map, so both stay exact); with `elementary`, a face on a typed
// cylinder or sphere whose p-curves are all parameter lines as the peer's
// cylinder or sphere (our angle parameter and our axial or latitude
// parameter each map on their own, monotonically, so a parameter line
// stays one: its ends are mapped and it becomes the segment between
// them); anything else as the peer's B-spline surface on the same poles,
// weights and knots, its p-curves ours as they are.  Every trimmed edge keeps both curves: the 3-D curve of its twin
// pair (the one that holds it) and its own p-curve, turned where the edge
// runs against that curve.  Twins become one peer edge with a p-curve on
// each face (two on one face along a seam); an edge without a 3-D curve (a
// pole side) a degenerate edge.  Vertices are shared by position.  The
// p-curves are moved to their 3-D curve's domain and the peer's own
// same-parameter pass reconciles the rest within the edge tolerance.
#pragma once

#ifdef BRONT_HAVE_PEER
#include <BRepLib.hxx>
#include <BRep_Builder.hxx>
#include <BSplCLib.hxx>
#include <Geom2d_BSplineCurve.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_CylindricalSurface.hxx>
#include <Geom_Plane.hxx>
#include <Geom_SphericalSurface.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt2d.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Vertex.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Ax3.hxx>
#include <gp_Pnt2d.hxx>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "gk/gk_types.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/object/base/kv_param.h"
#include "peer_curve.h"
#include "peer_surface.h"

namespace peer_shape {

// A plane curve's homogeneous CVs made Euclidean; uv (x, y) -> map(x, y)
// applied to each pole (an affine map keeps a rational curve exact).
template <class Map> Handle(Geom2d_BSplineCurve) curve2d(const GK_NURB& n, Map map)
{
    const int cvdim = n.dim + n.is_rat;
    TColgp_Array1OfPnt2d poles(1, n.cv_count);
    TColStd_Array1OfReal w(1, n.cv_count);
    for (int i = 0; i < n.cv_count; ++i) {
        const double* c = n.cv + i * cvdim;
        const double wi = n.is_rat ? c[2] : 1.0;
        double xy[2] = {c[0] / wi, c[1] / wi};
        map(xy);
        poles(i + 1) = gp_Pnt2d(xy[0], xy[1]);
        w(i + 1) = wi;
    }
    std::vector<double> dk;
    std::vector<int> dm;
    peer_knots(n.knot, n.order + n.cv_count - 2, &dk, &dm);
    TColStd_Array1OfReal k(1, static_cast<int>(dk.size()));
    TColStd_Array1OfInteger m(1, static_cast<int>(dk.size()));
    for (size_t i = 0; i < dk.size(); ++i) {
        k(static_cast<int>(i) + 1) = dk[i];
        m(static_cast<int>(i) + 1) = dm[i];
    }
    return n.is_rat ? new Geom2d_BSplineCurve(poles, w, k, m, n.order - 1)
                    : new Geom2d_BSplineCurve(poles, k, m, n.order - 1);
}

inline void free_nurb(GK_NURB& n)
{
    std::free(n.cv);
    std::free(n.knot);
    n.cv = n.knot = nullptr;
}

// The curve's knots moved linearly onto [a, b].
inline void move_domain(const Handle(Geom2d_BSplineCurve) & c, double a, double b)
{
    TColStd_Array1OfReal k(1, c->NbKnots());
    c->Knots(k);
    BSplCLib::Reparametrize(a, b, k);
    c->SetKnots(k);
}

// The converter of one model: edges and vertices made once and shared.
class Converter {
public:
    explicit Converter(bool elementary = false, double tol = 1e-7) : elementary_(elementary), tol_(tol) {}

    // The face, FORWARD or (flipnorm) REVERSED; a null face when a curve
    // or the surface would not convert (the reason on stderr).
    TopoDS_Face face(KV_FACE* f)
    {
        TopoDS_Face F = make_face(f);
        if (!F.IsNull()) BRepLib::SameParameter(F, tol_, true);
        return F;
    }

    // The shell of the faces in ring order.
    TopoDS_Shell shell(KV_SHELL* sh)
    {
        TopoDS_Shell S;
        b_.MakeShell(S);
        for (KV_FACE* f = sh->face0; f;) {
            const TopoDS_Face F = make_face(f);
            if (F.IsNull()) return TopoDS_Shell();
            b_.Add(S, F);
            f = f->next == sh->face0 ? nullptr : f->next;
        }
        S.Closed(sh->outer != 0);
        BRepLib::SameParameter(S, tol_, true);
        return S;
    }

private:
    // The peer's surface and the map from our (u, v) to its parameters.
    struct Surf {
        Handle(Geom_Surface) S;
        bool plane = false;
        // A typed cylinder or sphere: which of (u, v) runs around (0 or 1),
        // its start and the peer's angle and axial (latitude) of each.
        bool quadric = false, sphere = false, reversed = false;
        int ang = 0;
        double a0 = 0, b_mid = 0, R = 1, O[3] = {0, 0, 0}, Z[3] = {0, 0, 1}, Xa[3] = {1, 0, 0}, Ya[3] = {0, 1, 0};
        int dir = 1;
        KV_SURFACE* srf = nullptr;
        double local(const double* P, const double* A) const
        {
            return (P[0] - O[0]) * A[0] + (P[1] - O[1]) * A[1] + (P[2] - O[2]) * A[2];
        }
        // The peer's angle of our angle parameter a.
        double theta(double a) const
        {
            double uv[2], P[3];
            uv[ang] = a, uv[1 - ang] = b_mid;
            kv_eval_srf_pt(uv[0], uv[1], srf, P);
            double t = std::atan2(local(P, Ya), local(P, Xa));
            if (t < 0) t += 2 * M_PI;
            if (t > 2 * M_PI - 1e-9) t = 0;
            const bool moved = a > a0 + 1e-12;
            if (dir > 0) return t < 1e-9 && moved ? 2 * M_PI : t;
            return t > 1e-9 ? t - 2 * M_PI : moved ? -2 * M_PI : 0;
        }
        // The peer's axial parameter (latitude) of our other parameter b.
        double axial(double b) const
        {
            double uv[2], P[3];
            uv[ang] = a0, uv[1 - ang] = b;
            kv_eval_srf_pt(uv[0], uv[1], srf, P);
            const double h = local(P, Z);
            return sphere ? std::asin(std::clamp(h / R, -1.0, 1.0)) : h;
        }
        void qmap(double* uv) const
        {
            const double t = theta(uv[ang]), w = axial(uv[1 - ang]);
            uv[0] = t, uv[1] = w;
        }
        double o[3] = {0, 0, 0}, du[3] = {0, 0, 0}, dv[3] = {0, 0, 0};  // S(u, v) = o + u du + v dv
        double X[3] = {0, 0, 0}, Y[3] = {0, 0, 0};
        void map(double* uv) const
        {
            double P[3];
            for (int i = 0; i < 3; ++i) P[i] = du[i] * uv[0] + dv[i] * uv[1];
            uv[0] = P[0] * X[0] + P[1] * X[1] + P[2] * X[2];
            uv[1] = P[0] * Y[0] + P[1] * Y[1] + P[2] * Y[2];
        }
    };

    TopoDS_Face make_face(KV_FACE* f)
    {
        Surf s;
        if (!surface(f->srf, &s)) return TopoDS_Face();
        if (!s.plane && elementary_ && iso_lines_only(f)) quadric(f->srf, &s);
        TopoDS_Face F;
        b_.MakeFace(F, s.S, tol_);
        // Every use first, so that a seam's two p-curves go in together.
        struct Use {
            KV_TEDGE* te;
            TopoDS_Edge E;
            bool reversed;
            Handle(Geom2d_BSplineCurve) pc;
        };
        std::vector<std::vector<Use>> loops;
        for (KV_BOUNDARY* bd = f->ob; bd;) {
            loops.emplace_back();
            for (KV_TEDGE* te = bd->te0; te;) {
                Use u{te, TopoDS_Edge(), false, nullptr};
                if (!edge_use(te, f, s, &u.E, &u.reversed, &u.pc)) return TopoDS_Face();
                loops.back().push_back(u);
                te = te->next == bd->te0 ? nullptr : te->next;
            }
            bd = bd->next == f->ob ? nullptr : bd->next;
        }
        for (auto& loop : loops)
            for (Use& u : loop) {
                if (!u.pc) continue;  // the seam's second use, done with the first
                Use* other = nullptr;
                for (auto& l2 : loops)
                    for (Use& v : l2)
                        if (&v != &u && v.pc && v.E.IsSame(u.E)) other = &v;
                if (other) {
                    const Handle(Geom2d_BSplineCurve)& fwd = u.reversed ? other->pc : u.pc;
                    const Handle(Geom2d_BSplineCurve)& rev = u.reversed ? u.pc : other->pc;
                    b_.UpdateEdge(u.E, fwd, rev, F, tol_);
                    other->pc.Nullify();
                } else {
                    b_.UpdateEdge(u.E, u.pc, F, tol_);
                }
                u.pc.Nullify();
            }
        for (auto& loop : loops) {
            TopoDS_Wire W;
            b_.MakeWire(W);
            for (Use& u : loop) b_.Add(W, u.reversed ? TopoDS::Edge(u.E.Reversed()) : u.E);
            b_.Add(F, W);
        }
        if ((f->flipnorm != 0) != s.reversed) F.Reverse();
        return F;
    }

    // Every p-curve of the face a segment of a parameter line.
    static bool iso_lines_only(KV_FACE* f)
    {
        for (KV_BOUNDARY* bd = f->ob; bd;) {
            for (KV_TEDGE* te = bd->te0; te;) {
                double d[2], q0[2], q[2];
                if (kv_domain((KV_OB*)te->pedge, d) < 0) return false;
                kv_eval1_0(d[0], (KV_OB*)te->pedge, q0);
                bool same_u = true, same_v = true;
                for (int i = 1; i <= 16; ++i) {
                    kv_eval1_0(d[0] + (d[1] - d[0]) * i / 16, (KV_OB*)te->pedge, q);
                    same_u = same_u && std::fabs(q[0] - q0[0]) < 1e-12;
                    same_v = same_v && std::fabs(q[1] - q0[1]) < 1e-12;
                }
                if (!same_u && !same_v) return false;
                te = te->next == bd->te0 ? nullptr : te->next;
            }
            bd = bd->next == f->ob ? nullptr : bd->next;
        }
        return true;
    }

    // The peer's cylinder or sphere on our typed one, its frame's x axis
    // through our angle parameter's start, the angle turning with it.
    void quadric(KV_SURFACE* srf, Surf* s)
    {
        const int form = kv_srf_form(srf);
        if (form != KV_SRF_CYLINDER && form != KV_SRF_SPHERE) return;
        int st = 0;
        void* rec = kv_srf_form_rec(srf, &st);
        if (!rec) return;
        double dom[4];
        if (kv_domain((KV_OB*)srf, dom) < 0) return;
        Surf q;
        q.srf = srf;
        q.sphere = form == KV_SRF_SPHERE;
        double axis[3];
        if (q.sphere) {
            const auto* p = static_cast<KV_SPH_PROP*>(rec);
            q.ang = p->pdir == 1 ? 0 : 1;
            for (int i = 0; i < 3; ++i) q.O[i] = p->centre[i], axis[i] = p->axis[i];
            q.R = p->radius;
        } else {
            const auto* p = static_cast<KV_CYL_PROP*>(rec);
            q.ang = p->pdir == 1 ? 1 : 0;
            for (int i = 0; i < 3; ++i) q.O[i] = p->start[i], axis[i] = p->axis[i];
            q.R = p->radius;
        }
        const double al = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
        if (al == 0) return;
        for (int i = 0; i < 3; ++i) q.Z[i] = axis[i] / al;
        // The domain is (u0, v0, u1, v1).
        q.a0 = dom[q.ang];
        q.b_mid = 0.5 * (dom[1 - q.ang] + dom[3 - q.ang]);
        double uv[2], P[3];
        uv[q.ang] = q.a0, uv[1 - q.ang] = q.b_mid;
        kv_eval_srf_pt(uv[0], uv[1], srf, P);
        const double h = q.local(P, q.Z);
        double X[3];
        for (int i = 0; i < 3; ++i) X[i] = P[i] - q.O[i] - h * q.Z[i];
        const double xl = std::sqrt(X[0] * X[0] + X[1] * X[1] + X[2] * X[2]);
        if (xl < 1e-9) return;
        for (int i = 0; i < 3; ++i) q.Xa[i] = X[i] / xl;
        q.Ya[0] = q.Z[1] * q.Xa[2] - q.Z[2] * q.Xa[1];
        q.Ya[1] = q.Z[2] * q.Xa[0] - q.Z[0] * q.Xa[2];
        q.Ya[2] = q.Z[0] * q.Xa[1] - q.Z[1] * q.Xa[0];
        // The turning sense: a step from the start.
        q.dir = 1;
        const double step = q.theta(q.a0 + 0.01 * (dom[q.ang + 2] - q.a0));
        if (step > M_PI) q.dir = -1;
        const gp_Ax3 ax(gp_Pnt(q.O[0], q.O[1], q.O[2]), gp_Dir(q.Z[0], q.Z[1], q.Z[2]),
                        gp_Dir(q.Xa[0], q.Xa[1], q.Xa[2]));
        if (q.sphere)
            q.S = new Geom_SphericalSurface(ax, q.R);
        else
            q.S = new Geom_CylindricalSurface(ax, q.R);
        // The same point at a middle parameter?  And the normals' senses.
        double m[2] = {0.5 * (dom[0] + dom[2]), 0.5 * (dom[1] + dom[3])}, N[3];
        kv_eval_srf_pt_normal(m[0], m[1], srf, P, N);
        double pm[2] = {m[0], m[1]};
        q.qmap(pm);
        gp_Pnt Q;
        gp_Vec Du, Dv;
        q.S->D1(pm[0], pm[1], Q, Du, Dv);
        if (Q.Distance(gp_Pnt(P[0], P[1], P[2])) > 1e-9) {
            std::fprintf(stderr, "peer shape: the quadric's parameters do not match (%.3g)\n",
                         Q.Distance(gp_Pnt(P[0], P[1], P[2])));
            return;
        }
        const gp_Vec n = Du.Crossed(Dv);
        q.reversed = n.X() * N[0] + n.Y() * N[1] + n.Z() * N[2] < 0;
        q.quadric = true;
        *s = q;
    }


    bool surface(KV_SURFACE* srf, Surf* s)
    {
        // An affine patch: S(1, 1) is o + du + dv and S(0.5, 0.3) likewise.
        double P00[3], P10[3], P01[3], P11[3], Pm[3];
        kv_eval_srf_pt(0, 0, srf, P00);
        kv_eval_srf_pt(1, 0, srf, P10);
        kv_eval_srf_pt(0, 1, srf, P01);
        kv_eval_srf_pt(1, 1, srf, P11);
        kv_eval_srf_pt(0.5, 0.3, srf, Pm);
        bool affine = srf->mu == 1 && srf->mv == 1 && srf->ratu == 0 && srf->ratv == 0;
        for (int i = 0; i < 3; ++i) {
            s->o[i] = P00[i], s->du[i] = P10[i] - P00[i], s->dv[i] = P01[i] - P00[i];
            affine = affine && std::fabs(P11[i] - (P00[i] + s->du[i] + s->dv[i])) < 1e-12 &&
                     std::fabs(Pm[i] - (P00[i] + 0.5 * s->du[i] + 0.3 * s->dv[i])) < 1e-12;
        }
        const gp_Vec du(s->du[0], s->du[1], s->du[2]), dv(s->dv[0], s->dv[1], s->dv[2]);
        if (affine && du.Crossed(dv).Magnitude() > 1e-12) {
            const gp_Dir X(du), Z(du.Crossed(dv));
            const gp_Dir Y = Z.Crossed(X);
            s->plane = true;
            s->S = new Geom_Plane(gp_Ax3(gp_Pnt(P00[0], P00[1], P00[2]), Z, X));
            s->X[0] = X.X(), s->X[1] = X.Y(), s->X[2] = X.Z();
            s->Y[0] = Y.X(), s->Y[1] = Y.Y(), s->Y[2] = Y.Z();
            return true;
        }
        return bspline(srf, s);
    }

    bool bspline(KV_SURFACE* srf, Surf* s)
    {
        s->plane = s->quadric = false;
        GK_NURBSRF n{};
        if (GK_ConvertKV_SURFACEToNurbSrf(srf, &n) != 0) {
            std::fprintf(stderr, "peer shape: a surface did not convert\n");
            return false;
        }
        s->S = peer_surface(n);
        std::free(n.cv);
        std::free(n.knot[0]);
        std::free(n.knot[1]);
        return true;
    }

    TopoDS_Vertex vertex(const gp_Pnt& P)
    {
        for (auto& v : verts_)
            if (v.first.Distance(P) < 1e-6) return v.second;
        TopoDS_Vertex V;
        b_.MakeVertex(V, P, tol_);
        verts_.emplace_back(P, V);
        return V;
    }

    // The p-curve of te in the peer's parameters, in te's own direction.
    bool pcurve(KV_TEDGE* te, const Surf& s, Handle(Geom2d_BSplineCurve)* out)
    {
        if (s.quadric) {
            // A parameter line: the segment between its mapped ends.
            double d[2], e[2][2];
            kv_domain((KV_OB*)te->pedge, d);
            kv_eval1_0(d[0], (KV_OB*)te->pedge, e[0]);
            kv_eval1_0(d[1], (KV_OB*)te->pedge, e[1]);
            TColgp_Array1OfPnt2d poles(1, 2);
            for (int k = 0; k < 2; ++k) {
                s.qmap(e[k]);
                poles(k + 1) = gp_Pnt2d(e[k][0], e[k][1]);
            }
            TColStd_Array1OfReal knots(1, 2);
            TColStd_Array1OfInteger mults(1, 2);
            knots(1) = 0, knots(2) = 1, mults(1) = mults(2) = 2;
            *out = new Geom2d_BSplineCurve(poles, knots, mults, 1);
            return true;
        }
        GK_NURB n{};
        if (GK_ConvertKV_OBToNurb((KV_OB*)te->pedge, &n) != 0 || n.dim != 2) {
            std::fprintf(stderr, "peer shape: a p-curve did not convert\n");
            free_nurb(n);
            return false;
        }
        *out = s.plane ? curve2d(n, [&s](double* uv) { s.map(uv); }) : curve2d(n, [](double*) {});
        free_nurb(n);
        return true;
    }

    // te's edge (made on first use), whether te runs against its curve, and
    // te's p-curve in the curve's direction over the curve's domain.
    bool edge_use(KV_TEDGE* te, KV_FACE* f, const Surf& s, TopoDS_Edge* E, bool* reversed,
                  Handle(Geom2d_BSplineCurve)* pc)
    {
        Handle(Geom2d_BSplineCurve) own;
        if (!pcurve(te, s, &own)) return false;
        KV_TEDGE* holder = te->edge ? te : te->twin && te->twin->edge ? te->twin : nullptr;
        if (!holder) {
            // A pole side: degenerate, its point where the p-curve starts.
            double d[2], uv[2], P[3];
            kv_domain((KV_OB*)te->pedge, d);
            kv_eval1_0(d[0], (KV_OB*)te->pedge, uv);
            kv_eval_srf_pt(uv[0], uv[1], f->srf, P);
            const TopoDS_Vertex V = vertex(gp_Pnt(P[0], P[1], P[2]));
            b_.MakeEdge(*E);
            b_.Degenerated(*E, true);
            b_.Add(*E, V.Oriented(TopAbs_FORWARD));
            b_.Add(*E, V.Oriented(TopAbs_REVERSED));
            move_domain(own, 0, 1);
            b_.Range(*E, 0, 1, true);
            *reversed = false;
            *pc = own;
            return true;
        }
        auto it = edges_.find(holder);
        Handle(Geom_BSplineCurve) c3;
        if (it == edges_.end()) {
            GK_NURB n{};
            if (GK_ConvertKV_OBToNurb(holder->edge, &n) != 0 || n.dim != 3) {
                std::fprintf(stderr, "peer shape: a 3-D curve did not convert\n");
                free_nurb(n);
                return false;
            }
            c3 = peer_curve(n);
            free_nurb(n);
            b_.MakeEdge(*E, c3, tol_);
            const double a = c3->FirstParameter(), b = c3->LastParameter();
            b_.Add(*E, vertex(c3->Value(a)).Oriented(TopAbs_FORWARD));
            b_.Add(*E, vertex(c3->Value(b)).Oriented(TopAbs_REVERSED));
            b_.SameRange(*E, false);
            b_.SameParameter(*E, false);
            edges_[holder] = {*E, c3};
        } else {
            *E = it->second.first;
            c3 = it->second.second;
        }
        // The holder's revedge is against its own p-curve, a twin's against
        // the holder's curve.
        *reversed = te->revedge != 0;
        if (*reversed) own->Reverse();
        move_domain(own, c3->FirstParameter(), c3->LastParameter());
        // The p-curve's start on the surface must be the curve's start.
        const gp_Pnt2d q = own->Value(own->FirstParameter());
        const gp_Pnt P = s.S->Value(q.X(), q.Y()), C = c3->Value(c3->FirstParameter());
        if (P.Distance(C) > 1e-6) {
            std::fprintf(stderr, "peer shape: an edge's p-curve does not start at its curve (%.3g off)\n",
                         P.Distance(C));
            return false;
        }
        *pc = own;
        return true;
    }

    bool elementary_;
    double tol_;
    BRep_Builder b_;
    std::map<KV_TEDGE*, std::pair<TopoDS_Edge, Handle(Geom_BSplineCurve)>> edges_;
    std::vector<std::pair<gp_Pnt, TopoDS_Vertex>> verts_;
};

}  // namespace peer_shape
#endif
