// kv_prim_convert_bench.cpp - the GK primitive records made into kernel
// solids (kv/construct/bridge/gk_kvprim.h) against the peer kernel making
// the same primitive and converting it to a NURBS solid (its primitive
// maker followed by its NURBS conversion: the same job).  One run, one
// core, interleaved.
//
// Before any timing each side's volume is compared with the closed form:
// the kernel's by the divergence-theorem quadrature of the primitive tests
// (tests/kv/prim_util), the peer's by its volume integration with an
// epsilon (its default route is off by up to 0.9 % on converted solids).
// A case either side gets wrong is listed and not timed.
//
// Cases: sphere r 2; torus 3, 1 (the kernel has the torus as a surface
// only: its surface made into a shell); box 2 x 3 x 4; wedge 3 x 2 x 5;
// cone frustum r 2 to 1, h 3; a slab of nine edges (seven lines, two
// half-circle bulges), h 5; a fillet of radius 1 about a corner 2 from the
// axis, revolved a full turn.  Both sides free what they made inside the
// timed call.  The table printed first holds the medians of alternated
// runs and the peer/kernel ratios; the Google Benchmark rows follow.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "gk/gk_types.h"
#include "gk/transfrm.h"
#include "interleave.h"
#include "kv/construct/bridge/gk_kvprim.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "prim_util.h"

#ifdef BRONT_HAVE_PEER
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepBuilderAPI_NurbsConvert.hxx>
#include <BRepGProp.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRepPrimAPI_MakeRevol.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepPrimAPI_MakeTorus.hxx>
#include <BRepPrimAPI_MakeWedge.hxx>
#include <GC_MakeArcOfCircle.hxx>
#include <GProp_GProps.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>
#include <gp_Ax1.hxx>
#include <gp_Pnt.hxx>
#include <gp_Vec.hxx>
#endif

// The quadrature itself, in this one translation unit: the test build
// compiles the file only inside the tests' unity batches.
#include "prim_util.cpp"

// The quadrature walks a shell's faces and edges by the two walkers of the
// tests' fixtures; the fixtures themselves (and the test framework they
// need) stay out of the benchmark, so the walks are given here.
namespace kvtest {

std::vector<KV_FACE*> faces_of(KV_SHELL* sh)
{
    std::vector<KV_FACE*> v;
    KV_FACE* f = sh->face0;
    while (f && v.size() < 1000) {
        v.push_back(f);
        f = f->next;
        if (f == sh->face0) break;
    }
    return v;
}

std::vector<KV_TEDGE*> shell_edges(KV_SHELL* sh)
{
    std::vector<KV_TEDGE*> v;
    for (KV_FACE* f : faces_of(sh)) {
        KV_BOUNDARY* b = f->ob;
        for (int nb = 0; b && nb < 1000; ++nb) {
            KV_TEDGE* te = b->te0;
            for (int ne = 0; te && ne < 1000; ++ne) {
                v.push_back(te);
                te = te->next;
                if (te == b->te0) break;
            }
            b = b->next;
            if (b == f->ob) break;
        }
    }
    return v;
}

}  // namespace kvtest

namespace {

constexpr double kPi = 3.14159265358979323846;

// ------------------------------------------------------------ trimmed faces

// The quadrature takes whole faces and plane faces only; the sphere's two
// faces are trimmed curved ones.  For those, Green's theorem: the flux
// integral of g = X . (Su x Sv) over the trimmed region is the loop
// integral of G dv, G(u, v) the integral of g from the domain's u0 to u
// (Gauss, 4 points on 16 pieces each way), the p-curves run in loop
// order (outer loops counter-clockwise).  Printed beside the quadrature
// on every case, where both apply they must agree.
const double kGx[4] = {-0.8611363115940526, -0.3399810435848563, 0.3399810435848563,
                       0.8611363115940526};
const double kGw[4] = {0.3478548451374538, 0.6521451548625461, 0.6521451548625461,
                       0.3478548451374538};

double flux_from_u0(KV_SURFACE* srf, double u0, double u, double v)
{
    const int pieces = 16;
    const double h = 0.5 * (u - u0) / pieces;
    double sum = 0;
    for (int k = 0; k < pieces; ++k) {
        const double a = u0 + (u - u0) * k / pieces;
        for (int i = 0; i < 4; ++i) {
            double P[3], Pu[3], Pv[3];
            kv_eval2_1(a + h * (1 + kGx[i]), v, srf, P, Pu, Pv);
            sum += kGw[i] * h * kv_v_trip(P, Pu, Pv);
        }
    }
    return sum;
}

double green_volume(KV_SHELL* sh)
{
    double vol = 0;
    for (KV_FACE* f : kvtest::faces_of(sh)) {
        double dom[4];
        kv_domain(f->srf, dom);
        double face = 0;
        KV_BOUNDARY* b = f->ob;
        for (int nb = 0; b && nb < 1000; ++nb) {
            KV_TEDGE* te = b->te0;
            for (int ne = 0; te && ne < 1000; ++ne) {
                // Gauss pieces never straddle a knot: the p-curves are only
                // C1 at their span joins, where one rule loses its order.
                KV_SPLINE* bs = te->pedge->bs0;
                do {
                    std::vector<double> knots;
                    for (KV_NODE* nd = bs->node0; nd; nd = nd->next) {
                        if (knots.empty() || *nd->t > knots.back()) knots.push_back(*nd->t);
                        if (nd == bs->noden) break;
                    }
                    const int sub = knots.size() < 5 ? 16 : 2;
                    for (size_t s = 0; s + 1 < knots.size(); ++s)
                        for (int k = 0; k < sub; ++k) {
                            const double h = 0.5 * (knots[s + 1] - knots[s]) / sub;
                            for (int i = 0; i < 4; ++i) {
                                double P[2], D[2];
                                kv_eval1_1(knots[s] + 2 * h * k + h * (1 + kGx[i]), bs, P, D);
                                face += kGw[i] * h * D[1] * flux_from_u0(f->srf, dom[0], P[0], P[1]);
                            }
                        }
                    bs = bs->next;
                } while (bs && bs != te->pedge->bs0);
                te = te->next;
                if (te == b->te0) break;
            }
            b = b->next;
            if (b == f->ob) break;
        }
        vol += (f->flipnorm ? -1 : 1) * face / 3;
    }
    return vol;
}

// ------------------------------------------------------------ the records

// The slab's outline: (0,0) (2,-0.5) (4,0), a half circle through (5,1) to
// (4,2), (4,3) (3,4) (1,4) (0,3), a half circle through (-1,2) to (0,1),
// back to (0,0).  Arcs are start, centre, midpoint, end.
const double kSlabPts[][2] = {{0, 0}, {2, -0.5}, {4, 0}, {4, 1}, {5, 1}, {4, 2}, {4, 3},
                              {3, 4}, {1, 4},    {0, 3}, {0, 2}, {-1, 2}, {0, 1}, {0, 0}};
const unsigned char kSlabArcs[] = {0, 0, 1, 0, 0, 0, 0, 1, 0};
const double kSlabHeight = 5;

// Its area: the polygon of the segments' ends (shoelace) and two half discs
// of radius 1, both outside it.
double slab_area()
{
    const double c[][2] = {{0, 0}, {2, -0.5}, {4, 0}, {4, 2}, {4, 3}, {3, 4}, {1, 4}, {0, 3}, {0, 1}};
    const int n = 9;
    double a = 0;
    for (int i = 0; i < n; ++i) {
        const double* p = c[i];
        const double* q = c[(i + 1) % n];
        a += p[0] * q[1] - q[0] * p[1];
    }
    return a / 2 + kPi;
}

// The fillet: corner (R, 0, 0), arc from (R + r, 0, 0) to (R, 0, r) about
// (R + r, 0, r) in the xz plane; Pappus with the region's centroid.
const double kFilletR = 2, kFilletr = 1;
const double kFilletArea = kFilletr * kFilletr * (1 - kPi / 4);
const double kFilletCentroid =
    (kFilletr * kFilletr * kFilletr / 2 -
     kPi * kFilletr * kFilletr / 4 * (kFilletr - 4 * kFilletr / (3 * kPi))) /
    kFilletArea;

struct Records {
    GK_Sphere sphere{};
    GK_Torus torus{};
    GK_Block box{};
    GK_Wedge wedge{};
    GK_Frustrum cone{};
    double slab_pts[14][2];
    unsigned char slab_arcs[9];
    GK_Slab slab{};
    double fillet_cv[12];
    double fillet_knot[4];
    GK_Fillet fillet{};

    Records()
    {
        GK_IdentityXform(sphere.xform);
        sphere.radius = 2;
        GK_IdentityXform(torus.xform);
        torus.maj_radius = 3;
        torus.min_radius = 1;
        GK_IdentityXform(box.xform);
        const double bc[8][3] = {{0, 0, 0}, {2, 0, 0}, {2, 3, 0}, {0, 3, 0},
                                 {0, 0, 4}, {2, 0, 4}, {2, 3, 4}, {0, 3, 4}};
        std::memcpy(box.corner, bc, sizeof bc);
        GK_IdentityXform(wedge.xform);
        const double wc[6][3] = {{0, 0, 0}, {3, 0, 0}, {0, 2, 0}, {0, 0, 5}, {3, 0, 5}, {0, 2, 5}};
        std::memcpy(wedge.corner, wc, sizeof wc);
        GK_IdentityXform(cone.xform);
        cone.height = 3;
        cone.rx[0] = cone.ry[0] = 2;
        cone.rx[1] = cone.ry[1] = 1;
        std::memcpy(slab_pts, kSlabPts, sizeof slab_pts);
        std::memcpy(slab_arcs, kSlabArcs, sizeof slab_arcs);
        GK_IdentityXform(slab.xform);
        slab.height = kSlabHeight;
        slab.segment_count = 9;
        slab.point_count = 14;
        slab.point = slab_pts;
        slab.is_arc = slab_arcs;
        const double w = std::sqrt(0.5);
        const double P[3][3] = {{kFilletR + kFilletr, 0, 0}, {kFilletR, 0, 0}, {kFilletR, 0, kFilletr}};
        const double wt[3] = {1, w, 1};
        for (int i = 0; i < 3; ++i) {
            for (int c = 0; c < 3; ++c) fillet_cv[4 * i + c] = P[i][c] * wt[i];
            fillet_cv[4 * i + 3] = wt[i];
        }
        fillet_knot[0] = fillet_knot[1] = 0;
        fillet_knot[2] = fillet_knot[3] = kPi / 2;
        GK_IdentityXform(fillet.xform);
        fillet.a = 2 * kPi;
        fillet.revolve = 1;
        fillet.start_normal[2] = -1;
        fillet.end_normal[2] = 1;
        fillet.corner[0] = kFilletR;
        fillet.profile.dim = 3;
        fillet.profile.is_rat = 1;
        fillet.profile.order = 3;
        fillet.profile.cv_count = 3;
        fillet.profile.cv = fillet_cv;
        fillet.profile.knot = fillet_knot;
    }
};

Records& records()
{
    static Records r;
    return r;
}

// ------------------------------------------------------------ the kernel

KV_SHELL* kernel_solid(int which)
{
    Records& r = records();
    KV_SHELL* sh = nullptr;
    switch (which) {
    case 0: GK_ConvertSphereToKV_SHELL(&r.sphere, &sh); break;
    case 1: {
        KV_SURFACE* srf = nullptr;
        if (GK_ConvertTorusToKV_SURFACE(&r.torus, &srf) == 0) {
            KV_OB* o = srf;
            sh = kv_shell_from_srf(&o);
            kvtest::drop_ob(o);
        }
        break;
    }
    case 2: GK_ConvertBlockToKV_SHELL(&r.box, &sh); break;
    case 3: GK_ConvertWedgeToKV_SHELL(&r.wedge, &sh); break;
    case 4: GK_ConvertFrustrumToKV_SHELL(&r.cone, &sh); break;
    case 5: GK_ConvertSlabToKV_SHELL(&r.slab, &sh); break;
    case 6: GK_ConvertFilletToKV_SHELL(&r.fillet, &sh); break;
    default: break;
    }
    return sh;
}

// ------------------------------------------------------------ the peer

#ifdef BRONT_HAVE_PEER
TopoDS_Shape peer_primitive(int which)
{
    switch (which) {
    case 0: return BRepPrimAPI_MakeSphere(2).Shape();
    case 1: return BRepPrimAPI_MakeTorus(3, 1).Shape();
    case 2: return BRepPrimAPI_MakeBox(2, 3, 4).Shape();
    case 3: return BRepPrimAPI_MakeWedge(3, 2, 5, 0).Shape();
    case 4: return BRepPrimAPI_MakeCone(2, 1, 3).Shape();
    case 5: {
        BRepBuilderAPI_MakeWire wire;
        int p = 0;
        for (unsigned char arc : kSlabArcs) {
            const gp_Pnt a(kSlabPts[p][0], kSlabPts[p][1], 0);
            if (arc) {
                const gp_Pnt m(kSlabPts[p + 2][0], kSlabPts[p + 2][1], 0);
                const gp_Pnt b(kSlabPts[p + 3][0], kSlabPts[p + 3][1], 0);
                wire.Add(BRepBuilderAPI_MakeEdge(GC_MakeArcOfCircle(a, m, b).Value()).Edge());
                p += 3;
            } else {
                const gp_Pnt b(kSlabPts[p + 1][0], kSlabPts[p + 1][1], 0);
                wire.Add(BRepBuilderAPI_MakeEdge(a, b).Edge());
                p += 1;
            }
        }
        const TopoDS_Face face = BRepBuilderAPI_MakeFace(wire.Wire()).Face();
        return BRepPrimAPI_MakePrism(face, gp_Vec(0, 0, kSlabHeight)).Shape();
    }
    case 6: {
        const double R = kFilletR, r = kFilletr, s = std::sqrt(0.5);
        const gp_Pnt corner(R, 0, 0), a(R + r, 0, 0), b(R, 0, r);
        const gp_Pnt mid(R + r - r * s, 0, r - r * s);
        BRepBuilderAPI_MakeWire wire;
        wire.Add(BRepBuilderAPI_MakeEdge(corner, a).Edge());
        wire.Add(BRepBuilderAPI_MakeEdge(GC_MakeArcOfCircle(a, mid, b).Value()).Edge());
        wire.Add(BRepBuilderAPI_MakeEdge(b, corner).Edge());
        const TopoDS_Face face = BRepBuilderAPI_MakeFace(wire.Wire(), Standard_True).Face();
        return BRepPrimAPI_MakeRevol(face, gp_Ax1(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), 2 * kPi).Shape();
    }
    default: return TopoDS_Shape();
    }
}

TopoDS_Shape peer_solid(int which)
{
    const TopoDS_Shape prim = peer_primitive(which);
    if (prim.IsNull()) return prim;
    BRepBuilderAPI_NurbsConvert conv(prim, Standard_True);
    return conv.IsDone() ? conv.Shape() : TopoDS_Shape();
}

double peer_volume(const TopoDS_Shape& s)
{
    GProp_GProps props;
    BRepGProp::VolumeProperties(s, props, 1e-9);
    return props.Mass();
}
#endif

// ------------------------------------------------------------ the cases

struct Case {
    const char* name;
    double volume;  // the closed form
    bool kernel_ok = false;
    bool peer_ok = false;
};

std::vector<Case>& cases()
{
    static std::vector<Case> all = [] {
        kv_init();
        const double fillet_v = kFilletArea * (kFilletR + kFilletCentroid) * 2 * kPi;
        std::vector<Case> v = {
            {"sphere", 4 * kPi * 8 / 3},
            {"torus", 2 * kPi * kPi * 3 * 1},
            {"box", 2 * 3 * 4},
            {"wedge", 3 * 2 * 5 / 2.0},
            {"cone frustum", kPi * 3 * (4 + 2 + 1) / 3},
            {"nine-edge slab", slab_area() * kSlabHeight},
            {"revolved fillet", fillet_v},
        };
        for (size_t k = 0; k < v.size(); ++k) {
            Case& c = v[k];
            const int which = static_cast<int>(k);
            KV_SHELL* sh = kernel_solid(which);
            const double quad = sh ? std::fabs(kvtest::enclosed_volume(sh)) : NAN;
            const double green = sh ? std::fabs(green_volume(sh)) : NAN;
            const double kv_vol = std::isnan(quad) ? green : quad;
            const int naked = sh ? kvtest::naked_edges(sh) : -1;
            const int check = sh ? kv_check(sh) : -1;
            kvtest::drop_ob(sh);
            c.kernel_ok = std::fabs(kv_vol - c.volume) <= 1e-9 * c.volume && check == 0 &&
                          (which == 1 || naked == 0);
            std::printf("%-16s closed form %.12g; kernel %.12g (quadrature %.12g, loops %.12g; check %d, naked edges %d)%s",
                        c.name, c.volume, kv_vol, quad, green, check, naked, c.kernel_ok ? "" : " WRONG");
#ifdef BRONT_HAVE_PEER
            const double pv = peer_volume(peer_solid(which));
            c.peer_ok = std::fabs(pv - c.volume) <= 1e-6 * c.volume;
            std::printf("; peer %.12g%s", pv, c.peer_ok ? "" : " WRONG");
#endif
            std::printf("\n");
        }
        return v;
    }();
    return all;
}

// The table: medians of alternated runs of the cases both sides agree on.
void print_ratios()
{
#ifdef BRONT_HAVE_PEER
    std::printf("\n%-16s %12s %12s %8s\n", "case", "kernel ms", "peer ms", "ratio");
    std::vector<Case>& all = cases();
    for (size_t k = 0; k < all.size(); ++k) {
        const Case& c = all[k];
        if (!c.kernel_ok || !c.peer_ok) {
            std::printf("%-16s not timed: a volume disagrees\n", c.name);
            continue;
        }
        const int which = static_cast<int>(k);
        const auto [tk, tp] = bench::interleaved_ms(
            41, [which] { kvtest::drop_ob(kernel_solid(which)); },
            [which] { benchmark::DoNotOptimize(peer_solid(which).IsNull()); });
        std::printf("%-16s %12.4f %12.4f %8.1f\n", c.name, tk, tp, tp / tk);
    }
    std::printf("\n");
    std::fflush(stdout);
#endif
}

void BM_KernelPrimConvert(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    const Case& c = cases()[static_cast<size_t>(which)];
    if (!c.kernel_ok) {
        state.SkipWithError("the kernel's volume disagrees");
        return;
    }
    bench::run_set(state, c.name, 0, 1, [which](size_t) {
        KV_SHELL* sh = kernel_solid(which);
        const bool made = sh != nullptr;
        kvtest::drop_ob(sh);
        return made;
    });
}

#ifdef BRONT_HAVE_PEER
void BM_PeerPrimNurbs(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    const Case& c = cases()[static_cast<size_t>(which)];
    if (!c.peer_ok) {
        state.SkipWithError("the peer's volume disagrees");
        return;
    }
    bench::run_set(state, c.name, 0, 1, [which](size_t) { return !peer_solid(which).IsNull(); });
}
#endif

void register_all()
{
    std::vector<int64_t> all;
    for (int64_t k = 0; k < 7; ++k) all.push_back(k);
    bench::register_interleaved("BM_KernelPrimConvert", BM_KernelPrimConvert, "BM_PeerPrimNurbs",
                                BENCH_PEER(BM_PeerPrimNurbs), all, 2, benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv)
{
    cases();
    print_ratios();
    register_all();
    return bench::run_main(argc, argv);
}
