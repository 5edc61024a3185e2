// iges_write_bench.cpp - writing IGES files: our writer against the peer's
// writer (AddGeom, Write) on 10^4 bicubic 12 x 12 surfaces and 10^5 cubic
// curves, both into memory-backed files (/dev/shm when present), timed
// interleaved.  Goal: ours at least twice as fast.  Run it pinned to one
// core (taskset -c N).
//
// Before any timing (BRONT_HAVE_PEER) the peer checks our writer: it reads
// a file of fixed cases (rational circles, a cubic and a degree-1 curve,
// reversed ones, a rational sphere and torus, a bicubic with either
// direction reversed and with its directions swapped) and both timed files
// with its reader (TransferRoots), and every curve and surface it gets is
// sampled densely against ours: a point more than 1e-10 of the model size
// away is a wrong answer.  Wrong answers are counted and printed; any
// makes the run fail.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "gk/circle.h"
#include "gk/iges/iges_conic.h"
#include "gk/iges/igesr.h"
#include "gk/igesw.h"
#include "gk/nurb_ev.h"
#include "interleave.h"

#ifdef BRONT_HAVE_PEER
#include <BRepCheck_Analyzer.hxx>
#include <BRepGProp.hxx>
#include <BRep_Tool.hxx>
#include <GProp_GProps.hxx>
#include <GeomAPI_ProjectPointOnCurve.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_Curve.hxx>
#include <Geom_Surface.hxx>
#include <IGESControl_Controller.hxx>
#include <IGESControl_Reader.hxx>
#include <IGESControl_Writer.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_Printer.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColStd_Array2OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#endif

namespace {

// The surfaces form a 100 by 100 grid in timed_model, which takes the column from i % 100 and the
// row from i / 100. Another count changes the extent of the model and with it the size that
// timed_model sets by hand.
constexpr int kSurfaces = 10000;
constexpr int kCurves = 100000;

// A curve or surface whose arrays live in vectors.
struct Crv {
    std::vector<double> cv, knot;
    GK_NURB n{};
    int reverse = 0;
    // The view n points into the vectors, so bind has to come after they are filled, since a
    // growing vector may move its data. Moving a Crv keeps the pointers good because the moved
    // vectors keep their storage; a copied Crv would still point at the arrays of its source until
    // bind is called again.
    void bind()
    {
        n.cv = cv.data();
        n.knot = knot.data();
    }
};

// The same pairing for a surface, with bind under the same rule. The reverse and swap values do
// not alter the arrays here. write_ours hands them to the writer, and peer_wrong_answers uses them
// to work out which parameters the file should have.
struct Srf {
    std::vector<double> cv, knot[2];
    GK_NURBSRF s{};
    int reverse[2] = {0, 0};
    int swap = 0;
    void bind()
    {
        s.cv = cv.data();
        s.knot[0] = knot[0].data();
        s.knot[1] = knot[1].data();
    }
};

struct Model {
    std::vector<Crv> curves;
    std::vector<Srf> surfaces;
    // peer_wrong_answers multiplies this by 1e-10 to get its tolerance, so it has to be set for
    // each model; left at 0 it would demand exact agreement.
    double size = 0.0;  // largest coordinate
};

std::vector<double> uniform_knots(int order, int cv_count)
{
    std::vector<double> k;
    // Order 4 with 12 control points has 9 spans and gives 0, 0, then 0 to 9, then 9, 9. That is
    // 14 knots, or order + cv_count - 2, with each end value appearing order - 1 times.
    const int spans = cv_count - order + 1;
    for (int i = 0; i < order - 2; ++i) k.push_back(0.0);
    for (int i = 0; i <= spans; ++i) k.push_back(i);
    for (int i = 0; i < order - 2; ++i) k.push_back(spans);
    return k;
}

Model timed_model()
{
    Model m;
    // The elements are created first and filled in place, so the pointers set by bind refer to
    // vectors that stay where they are.
    m.surfaces.resize(kSurfaces);
    for (int i = 0; i < kSurfaces; ++i) {
        Srf& s = m.surfaces[i];
        s.s.dim = 3;
        s.s.order[0] = s.s.order[1] = 4;
        s.s.cv_count[0] = s.s.cv_count[1] = 12;
        s.knot[0] = s.knot[1] = uniform_knots(4, 12);
        // Patches start 13 apart and their control points span about 11, so neighbours do not
        // overlap. The last one starts at 99 * 13 = 1287.
        const double x0 = (i % 100) * 13.0, y0 = (i / 100) * 13.0;
        for (int a = 0; a < 12; ++a)
            for (int b = 0; b < 12; ++b) {
                // Direction 1, the index b, runs fastest, which is the layout the evaluator, the
                // writer and peer_surface all work on. The small waves depend on i, so the patches
                // differ in their digits.
                s.cv.push_back(x0 + a + 0.1 * std::sin(0.3 * b + i));
                s.cv.push_back(y0 + b + 0.1 * std::cos(0.7 * a - i));
                s.cv.push_back(std::sin(0.5 * a + 0.25 * b + 0.001 * i));
            }
        s.bind();
    }
    m.curves.resize(kCurves);
    for (int i = 0; i < kCurves; ++i) {
        Crv& c = m.curves[i];
        c.n.dim = 3;
        c.n.order = 4;
        c.n.cv_count = 8;
        c.knot = uniform_knots(4, 8);
        for (int k = 0; k < 8; ++k) {
            c.cv.push_back(100.0 * std::sin(0.001 * i) + k * 0.7);
            c.cv.push_back(100.0 * std::cos(0.0013 * i) - 0.3 * k * k / 7.0);
            c.cv.push_back(50.0 * std::sin(0.0007 * i + k));
        }
        c.bind();
    }
    // The largest coordinate is about 1287 + 11 + 0.1, rounded up here to 1300. The tolerance of
    // the peer check becomes 1.3e-7.
    m.size = 1300.0;
    return m;
}

#ifdef BRONT_HAVE_PEER
// The fixed cases of the peer check.
Model case_model()
{
    Model m;
    // The arrays are copied into vectors owned by the model, so the caller may free its own
    // afterwards. Assigning n also copies the caller's pointers, and the bind that follows
    // replaces them; it must stay after that assignment.
    auto add_curve = [&](GK_NURB n, int reverse) {
        Crv c;
        const size_t ncv = static_cast<size_t>(n.cv_count) * (n.dim + n.is_rat);
        c.cv.assign(n.cv, n.cv + ncv);
        c.knot.assign(n.knot, n.knot + n.order + n.cv_count - 2);
        c.n = n;
        c.reverse = reverse;
        c.bind();
        m.curves.push_back(std::move(c));
    };
    GK_NURB circle{};
    const double centre[3] = {1, 2, 3}, a0[3] = {2, 0, 0}, a1[3] = {0, 0, 2};
    // A circle of radius 2 about (1, 2, 3), in a plane parallel to x and z. The arrays it comes
    // with are released with free once add_curve has copied them.
    GK_QuadraticNurbEllipse(3, centre, a0, a1, &circle);
    add_curve(circle, 0);
    add_curve(circle, 1);
    std::free(circle.cv);
    std::free(circle.knot);
    Crv cubic;
    cubic.cv = {0, 0, 0, 1, 2, 0, 2, -1, 1, 3, 1, 2, 4, 0, -3};
    cubic.knot = {0, 0, 0, 1, 2, 2, 2};
    cubic.n = GK_NURB{3, 0, 4, 5, nullptr, nullptr};
    cubic.bind();
    add_curve(cubic.n, 0);
    add_curve(cubic.n, 1);
    Crv line;
    line.cv = {0, 0, 0, 1, 1, 1, 3, -1, 2};
    // Order 2 with 3 control points takes 2 + 3 - 2 = 3 knots. The curve has a corner at 0.5,
    // which the peer may read as two edges, so this case reaches the search over several edges in
    // peer_wrong_answers.
    line.knot = {0, 0.5, 2};
    line.n = GK_NURB{3, 0, 2, 3, nullptr, nullptr};
    line.bind();
    add_curve(line.n, 0);

    // Revolved profiles: a rational sphere and torus.
    auto revolve = [&](const GK_NURB& p, int ru, int rv) {
        GK_NURB c{};
        const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
        GK_QuadraticNurbEllipse(3, nullptr, x, y, &c);
        Srf s;
        s.s.dim = 3;
        s.s.is_rat = 1;
        s.s.order[0] = p.order;
        s.s.order[1] = c.order;
        s.s.cv_count[0] = p.cv_count;
        s.s.cv_count[1] = c.cv_count;
        for (int i = 0; i < p.cv_count; ++i)
            for (int j = 0; j < c.cv_count; ++j) {
                const double* a = p.cv + 4 * i;
                const double* b = c.cv + 4 * j;
                // Both factors are already multiplied by their weights. x and y are the profile's
                // x times the circle's x and y, z takes the circle's weight, and the new weight is
                // the product of the two. Profile point (2, 0, 0, 1) with circle point (0, 1, 0,
                // 1) gives (0, 2, 0, 1). The profile's own y is not used, which is why it must be
                // 0.
                s.cv.insert(s.cv.end(), {a[0] * b[0], a[0] * b[1], a[2] * b[3], a[3] * b[3]});
            }
        s.knot[0].assign(p.knot, p.knot + p.order + p.cv_count - 2);
        s.knot[1].assign(c.knot, c.knot + c.order + c.cv_count - 2);
        s.reverse[0] = ru;
        s.reverse[1] = rv;
        s.bind();
        m.surfaces.push_back(std::move(s));
        std::free(c.cv);
        std::free(c.knot);
    };
    GK_NURB half{};
    const double z0[3] = {0, 0, -2}, z1[3] = {0, 0, 2}, mid[3] = {2, 0, 0}, ny[3] = {0, -1, 0};
    const double o[3] = {0, 0, 0};
    // A half circle of radius 2 from (0, 0, -2) through (2, 0, 0) to (0, 0, 2). Revolved, it gives
    // the sphere, whose first and last rows of control points each shrink to a pole.
    GK_Quadratic3dNurbArc(3, ny, o, 2.0, z0, mid, z1, 3.141592653589793, &half);
    revolve(half, 0, 0);
    std::free(half.cv);
    std::free(half.knot);
    GK_NURB tube{};
    const double c3[3] = {3, 0, 0}, ax[3] = {1, 0, 0}, az[3] = {0, 0, 1};
    // A circle of radius 1 about (3, 0, 0) gives a torus with radii 3 and 1. It goes in twice,
    // once as it is and once with both directions reversed.
    GK_QuadraticNurbEllipse(3, c3, ax, az, &tube);
    revolve(tube, 0, 0);
    revolve(tube, 1, 1);
    std::free(tube.cv);
    std::free(tube.knot);
    // The same bicubic four times: unchanged for k = 0, reversed in direction 0 for 1, reversed in
    // direction 1 for 2, and with its directions swapped for 3. It has 5 by 4 control points over
    // the ranges 0 to 2 and 0 to 3, so taking one direction for the other cannot go unnoticed.
    for (int k = 0; k < 4; ++k) {
        Srf s;
        s.s.dim = 3;
        s.s.order[0] = s.s.order[1] = 4;
        s.s.cv_count[0] = 5;
        s.s.cv_count[1] = 4;
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 4; ++j) s.cv.insert(s.cv.end(), {double(i), j * 1.5, std::sin(i + 2.0 * j)});
        s.knot[0] = {0, 0, 0, 1, 2, 2, 2};
        s.knot[1] = {0, 0, 0, 3, 3, 3};
        s.reverse[0] = k == 1;
        s.reverse[1] = k == 2;
        s.swap = k == 3;
        s.bind();
        m.surfaces.push_back(std::move(s));
    }
    // No coordinate of these cases goes beyond 5, so 8 is a generous size and the tolerance of the
    // check is 8e-10.
    m.size = 8.0;
    return m;
}
#endif

std::string scratch_path(const char* name)
{
    const std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return dir + "/bront_bench_" + std::to_string(getpid()) + "_" + name + ".igs";
}

// Writes the model with our writer: surfaces first, then curves.
bool write_ours(const Model& m, const std::string& path)
{
    // The writer works with two files, the result and a temporary one next to it. The temporary
    // file is removed below whether or not the writing succeeded.
    const std::string temp = path + ".p";
    GK_IGESW_FILE* w = static_cast<GK_IGESW_FILE*>(std::calloc(1, sizeof(GK_IGESW_FILE)));
    w->pFile = std::fopen(path.c_str(), "w+b");
    w->pTempFile = std::fopen(temp.c_str(), "w+b");
    w->unit_system = 2;
    w->scale = 1.0;
    w->tolerance = 1e-7;
    // If either file did not open, Begin is not called. From here on ok carries the first failure
    // through both loops, so nothing more is written after it, yet the closing and freeing at the
    // end still happen.
    bool ok = w->pFile && w->pTempFile && GK_IGESW_Begin(w) == GK_SUCCESS;
    for (size_t i = 0; ok && i < m.surfaces.size(); ++i) {
        const Srf& s = m.surfaces[i];
        double max = 0.0;
        const int stride = 3 + s.s.is_rat;
        // Finds the largest absolute coordinate, which the writer is given. Rational control
        // points are stored multiplied by their weight and have to be divided first: (1, 0, 0,
        // 0.5) counts as 2, not 1.
        for (size_t k = 0; k < s.cv.size(); k += stride)
            for (int a = 0; a < 3; ++a)
                max = std::max(max, std::fabs(s.cv[k + a] / (s.s.is_rat ? s.cv[k + 3] : 1.0)));
        GK_IGES_DE de{};
        int closed[2] = {0, 0}, periodic[2] = {0, 0}, reverse[2] = {s.reverse[0], s.reverse[1]};
        // The writer returns a positive number when it succeeds; write_trimmed_square uses the
        // same number as a pointer to the entity. Zero or less ends the loop as a failure.
        ok = GK_IGESW_WriteNurbSrf(&s.s, reverse, s.swap, closed, periodic, max, &de, w) > 0;
    }
    for (size_t i = 0; ok && i < m.curves.size(); ++i) {
        const Crv& c = m.curves[i];
        int planar = 0, closed = 0, periodic = 0;
        double max = 0.0, normal[3];
        // For curves the planar, closed and periodic flags, the largest coordinate and the normal
        // come from this analysis, and WriteNurb needs them, so the analysis has to run first.
        ok = GK_IGESW_GetNurbForm(&c.n, w->tolerance, nullptr, &planar, &closed, &periodic, &max,
                                  normal) == GK_SUCCESS;
        GK_IGES_DE de{};
        ok = ok && GK_IGESW_WriteNurb(&c.n, c.reverse, 0, planar, closed, periodic, max, normal,
                                      &de, w) > 0;
    }
    ok = ok && GK_IGESW_End(w) == GK_SUCCESS;
    // The close comes before ok in the condition, so the file is closed even after an earlier
    // failure, and a failed last flush still turns the result to false.
    if (w->pFile) ok = std::fclose(w->pFile) == 0 && ok;
    if (w->pTempFile) std::fclose(w->pTempFile);
    std::remove(temp.c_str());
    std::free(w);
    return ok;
}

#ifdef BRONT_HAVE_PEER
// A unit square in z = 0 with a round hole of radius r at its middle,
// assembled from the record primitives as the bridge will: a bilinear 128,
// the outer loop as 102 composites of four 126 lines in model space and in
// the parameter plane (use flag 5), the hole as a 126 circle in both, a
// 142 for each loop and the 144 face.  The 144's DE pointer, or a failure.
int write_trimmed_square(GK_IGESW_FILE* w, double r)
{
    // Writes each value followed by a comma. entity uses it for the type number, so the first
    // value after it needs no comma of its own.
    auto text = [&](std::initializer_list<int> values) {
        int rc = 0;
        for (int v : values) {
            if (rc == 0) rc = GK_IGESW_AddPInteger(v, w);
            if (rc == 0) rc = GK_IGESW_AddPChar(',', w);
        }
        return rc;
    };
    // Writes one parameter record and then its directory entry, whose number it returns for other
    // entities to refer to. entity(144, 0, {9, 1, 1, 21, 23}) writes 144,9,1,1,21,23; to the file.
    // The use flag sits above the low eight bits of the status, so 5 becomes 5 << 8.
    auto entity = [&](int type, int use, std::initializer_list<int> values) {
        text({type});
        int rc = 0;
        int i = 0;
        for (int v : values) {
            if (i++ > 0) rc = GK_IGESW_AddPChar(',', w);
            if (rc == 0) rc = GK_IGESW_AddPInteger(v, w);
        }
        if (rc == 0) rc = GK_IGESW_AddPChar(';', w);
        GK_IGES_DE de{};
        de.type = type;
        de.status = use << 8;
        return rc == 0 ? GK_IGESW_WriteDE(&de, w) : rc;
    };
    auto curve = [&](const GK_NURB& n, int use, int reverse) {
        int linear = 0, planar = 0, closed = 0, periodic = 0;
        double max = 0.0, normal[3];
        GK_IGESW_GetNurbForm(&n, w->tolerance, &linear, &planar, &closed, &periodic, &max, normal);
        GK_IGES_DE de{};
        de.status = (use << 8) | (1 << 4);
        return GK_IGESW_WriteNurb(&n, reverse, 0, planar, closed, periodic, max, normal, &de, w);
    };
    // The plane.
    double plane_cv[12] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0};
    double plane_knot[2] = {0, 1};
    GK_NURBSRF plane{3, 0, {2, 2}, {2, 2}, {plane_knot, plane_knot}, plane_cv};
    GK_IGES_DE sde{};
    sde.status = 1 << 4;
    int closed[2] = {0, 0}, periodic[2] = {0, 0};
    const int surface = GK_IGESW_WriteNurbSrf(&plane, nullptr, 0, closed, periodic, 1.0, &sde, w);
    if (surface <= 0) return -1;
    // The first corner is repeated at the end so that side i runs from corner i to corner i + 1
    // without a special case for the last. The loop goes counterclockwise.
    const double corner[5][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
    int edges[2][4];
    // Dimension 2 gives the curves in the parameter plane and 3 those in model space, stored under
    // index dim - 2. The arrays of a line live on the stack for one pass, so the line is written
    // before the pass ends.
    for (int dim = 2; dim <= 3; ++dim)
        for (int i = 0; i < 4; ++i) {
            double cv[6], knot[2];
            GK_NURB n{};
            n.cv = cv;
            n.knot = knot;
            const double a[3] = {corner[i][0], corner[i][1], 0}, b[3] = {corner[i + 1][0], corner[i + 1][1], 0};
            GK_LineToNurb(a, b, dim, &n);
            edges[dim - 2][i] = curve(n, dim == 2 ? 5 : 0, 0);
        }
    const int outer_p = entity(102, 5, {4, edges[0][0], edges[0][1], edges[0][2], edges[0][3]});
    const int outer_m = entity(102, 0, {4, edges[1][0], edges[1][1], edges[1][2], edges[1][3]});
    int hole[2];
    for (int dim = 2; dim <= 3; ++dim) {
        GK_NURB c{};
        const double o[3] = {0.5, 0.5, 0}, x[3] = {r, 0, 0}, y[3] = {0, r, 0};
        GK_QuadraticNurbEllipse(dim, o, x, y, &c);
        // The circle runs counterclockwise, from x towards y, and is written reversed, so the hole
        // goes round the opposite way to the outer loop.
        hole[dim - 2] = curve(c, dim == 2 ? 5 : 0, 1);
        std::free(c.cv);
        std::free(c.knot);
    }
    // References point to entities already written: surface and curves first, then the composites,
    // then the two loops, and the face last. Each call needs the numbers returned by the ones
    // before it, so this order cannot change.
    const int outer = entity(142, 0, {1, surface, outer_p, outer_m, 1});
    const int inner = entity(142, 0, {1, surface, hole[0], hole[1], 1});
    // After the surface come the flag for an outer loop of its own and the number of inner loops,
    // then the loops themselves. A second hole needs that count raised as well as its own loop
    // added.
    return entity(144, 0, {surface, 1, 1, outer, inner});
}

Handle(Geom_BSplineCurve) peer_curve(const Crv& c)
{
    const GK_NURB& n = c.n;
    const int stride = n.dim + n.is_rat;
    TColgp_Array1OfPnt poles(1, n.cv_count);
    TColStd_Array1OfReal weights(1, n.cv_count);
    for (int i = 0; i < n.cv_count; ++i) {
        const double* p = n.cv + i * stride;
        // The peer wants plain poles with separate weights, while ours are stored multiplied,
        // hence the division. Its arrays count from 1.
        const double w = n.is_rat ? p[n.dim] : 1.0;
        poles(i + 1) = gp_Pnt(p[0] / w, p[1] / w, n.dim == 3 ? p[2] / w : 0.0);
        weights(i + 1) = w;
    }
    std::vector<double> k;
    std::vector<int> mult;
    for (int i = 0; i < n.order + n.cv_count - 2; ++i) {
        if (!k.empty() && n.knot[i] == k.back()) {
            ++mult.back();
        } else {
            k.push_back(n.knot[i]);
            mult.push_back(1);
        }
    }
    // The peer stores distinct knots with multiplicities, and its end knots count once more than
    // ours. The knots 0, 0, 0, 1, 2, 2, 2 become 0, 1, 2 with multiplicities 3, 1, 3, and these
    // steps make them 4, 1, 4. Their sum is 9, the 5 poles plus the order 4 that the peer's
    // constructor requires.
    ++mult.front();
    ++mult.back();
    TColStd_Array1OfReal knots(1, static_cast<int>(k.size()));
    TColStd_Array1OfInteger mults(1, static_cast<int>(k.size()));
    for (size_t i = 0; i < k.size(); ++i) {
        knots(static_cast<int>(i) + 1) = k[i];
        mults(static_cast<int>(i) + 1) = mult[i];
    }
    if (n.is_rat) return new Geom_BSplineCurve(poles, weights, knots, mults, n.order - 1);
    return new Geom_BSplineCurve(poles, knots, mults, n.order - 1);
}

// The conversion of peer_curve for one direction of a surface. The peer's arrays get their size
// when they are created, which is known only after the knots have been grouped, so they are made
// here with new and the caller deletes them.
void knots_mults(int order, int count, const double* knot, TColStd_Array1OfReal*& k,
                 TColStd_Array1OfInteger*& m)
{
    std::vector<double> kv;
    std::vector<int> mv;
    for (int i = 0; i < order + count - 2; ++i) {
        if (!kv.empty() && knot[i] == kv.back()) {
            ++mv.back();
        } else {
            kv.push_back(knot[i]);
            mv.push_back(1);
        }
    }
    ++mv.front();
    ++mv.back();
    k = new TColStd_Array1OfReal(1, static_cast<int>(kv.size()));
    m = new TColStd_Array1OfInteger(1, static_cast<int>(kv.size()));
    for (size_t i = 0; i < kv.size(); ++i) {
        (*k)(static_cast<int>(i) + 1) = kv[i];
        (*m)(static_cast<int>(i) + 1) = mv[i];
    }
}

Handle(Geom_BSplineSurface) peer_surface(const Srf& s)
{
    const GK_NURBSRF& n = s.s;
    const int stride = 3 + n.is_rat;
    TColgp_Array2OfPnt poles(1, n.cv_count[0], 1, n.cv_count[1]);
    TColStd_Array2OfReal weights(1, n.cv_count[0], 1, n.cv_count[1]);
    for (int i = 0; i < n.cv_count[0]; ++i)
        for (int j = 0; j < n.cv_count[1]; ++j) {
            const double* p = n.cv + (i * n.cv_count[1] + j) * stride;
            const double w = n.is_rat ? p[3] : 1.0;
            poles(i + 1, j + 1) = gp_Pnt(p[0] / w, p[1] / w, p[2] / w);
            weights(i + 1, j + 1) = w;
        }
    TColStd_Array1OfReal *ku, *kv;
    TColStd_Array1OfInteger *mu, *mv;
    knots_mults(n.order[0], n.cv_count[0], n.knot[0], ku, mu);
    knots_mults(n.order[1], n.cv_count[1], n.knot[1], kv, mv);
    Handle(Geom_BSplineSurface) g =
        n.is_rat ? new Geom_BSplineSurface(poles, weights, *ku, *kv, *mu, *mv, n.order[0] - 1, n.order[1] - 1)
                 : new Geom_BSplineSurface(poles, *ku, *kv, *mu, *mv, n.order[0] - 1, n.order[1] - 1);
    // The surface has its own copies of the knots and multiplicities by now, so the four arrays
    // can be released.
    delete ku;
    delete kv;
    delete mu;
    delete mv;
    return g;
}

// The timed model in the peer's own geometry types. main builds it once before the timing, so the
// conversion from our arrays does not count against the peer.
struct PeerModel {
    std::vector<Handle(Geom_BSplineSurface)> surfaces;
    std::vector<Handle(Geom_BSplineCurve)> curves;
};

bool write_peer(const PeerModel& p, const std::string& path)
{
    IGESControl_Controller::Init();
    IGESControl_Writer w("MM", 0);
    for (const auto& s : p.surfaces)
        if (!w.AddGeom(s)) return false;
    // Surfaces first and then curves, as in write_ours. peer_wrong_answers finds the entry of the
    // model for a shape from this order alone.
    for (const auto& c : p.curves)
        if (!w.AddGeom(c)) return false;
    w.ComputeModel();
    return w.Write(path.c_str());
}

// The peer reads the file; every curve and surface it gets is sampled
// against the model.  The wrong answers, or -1 when the file does not read
// into the expected number of shapes.
long peer_wrong_answers(const Model& m, const std::string& path, int samples, bool verbose = false)
{
    IGESControl_Reader r;
    if (r.ReadFile(path.c_str()) != IFSelect_RetDone) return -1;
    r.TransferRoots();
    const int want = static_cast<int>(m.surfaces.size() + m.curves.size());
    // Shapes are matched to the model by position, so with another number of them the pairing
    // would mean nothing. The result is then -1, which callers comparing with 0 treat as a
    // failure.
    if (r.NbShapes() != want) {
        std::printf("  %s: %d shapes, %d expected\n", path.c_str(), r.NbShapes(), want);
        return -1;
    }
    const double tol = 1e-10 * m.size;
    long wrong = 0;
    long reparameterized = 0;
    for (int k = 0; k < want; ++k) {
        const long before = wrong;
        struct Report {
            const long& wrong;
            long before;
            int k;
            bool on;
            // The destructor runs however the pass through the loop ends, including the continue
            // statements, so the report for a shape is not lost when it has no face or edge. It
            // holds a reference to the running total and prints the increase since the pass began.
            ~Report()
            {
                if (on && wrong != before) std::printf("  shape %d: %ld wrong\n", k + 1, wrong - before);
            }
        } report{wrong, before, k, verbose};
        const TopoDS_Shape shape = r.Shape(k + 1);
        if (k < static_cast<int>(m.surfaces.size())) {
            const Srf& s = m.surfaces[k];
            TopExp_Explorer ex(shape, TopAbs_FACE);
            if (!ex.More()) {
                ++wrong;
                continue;
            }
            Handle(Geom_Surface) g = BRep_Tool::Surface(TopoDS::Face(ex.Current()));
            // d1 is our direction that the file has first, 1 if the surface was written swapped. x
            // and y below are in the file's order, and uv puts them back into ours before
            // evaluation.
            const int d1 = s.swap ? 1 : 0;
            const double* k1 = s.s.knot[d1];
            const double* k2 = s.s.knot[1 - d1];
            // With this knot layout the domain runs from knot[order - 2] to knot[cv_count - 1].
            // For 0, 0, 0, 1, 2, 2, 2 with order 4 and 5 control points these are knot[2] = 0 and
            // knot[4] = 2.
            const double a0 = k1[s.s.order[d1] - 2], a1 = k1[s.s.cv_count[d1] - 1];
            const double b0 = k2[s.s.order[1 - d1] - 2], b1 = k2[s.s.cv_count[1 - d1] - 1];
            for (int i = 0; i <= samples; ++i)
                for (int j = 0; j <= samples; ++j) {
                    // Parameters in the file: reversed directions negated.
                    double x = a0 + (a1 - a0) * i / samples, y = b0 + (b1 - b0) * j / samples;
                    double uv[2];
                    uv[d1] = x;
                    uv[1 - d1] = y;
                    // A reversed direction has its knots negated in the file, so our parameter 0.5
                    // is found at -0.5 there.
                    const double fx = s.reverse[d1] ? -x : x, fy = s.reverse[1 - d1] ? -y : y;
                    double ours[3];
                    int hint[2] = {0, 0};
                    GK_EvNurbSrfPoint(&s.s, hint, uv[0], uv[1], ours);
                    const gp_Pnt q = g->Value(fx, fy);
                    // The quick test compares at equal parameters, one coordinate at a time. Only
                    // a point that misses it goes to the much slower projection, where the
                    // distance to the surface decides.
                    if (std::fabs(q.X() - ours[0]) > tol || std::fabs(q.Y() - ours[1]) > tol ||
                        std::fabs(q.Z() - ours[2]) > tol) {
                        // Read with another parameterization: the point must
                        // still lie on the peer's surface.
                        ++reparameterized;
                        GeomAPI_ProjectPointOnSurf proj(gp_Pnt(ours[0], ours[1], ours[2]), g);
                        if (proj.NbPoints() == 0 || proj.LowerDistance() > tol) ++wrong;
                    }
                }
        } else {
            const Crv& c = m.curves[k - m.surfaces.size()];
            TopExp_Explorer ex(shape, TopAbs_EDGE);
            if (!ex.More()) {
                ++wrong;
                continue;
            }
            double f = 0, l = 0;
            Handle(Geom_Curve) g = BRep_Tool::Curve(TopoDS::Edge(ex.Current()), f, l);
            const double t0 = c.n.knot[c.n.order - 2], t1 = c.n.knot[c.n.cv_count - 1];
            for (int i = 0; i <= samples; ++i) {
                const double t = t0 + (t1 - t0) * i / samples;
                double ours[3] = {0, 0, 0};
                GK_EvNurbPoint(&c.n, 0, t, ours);
                // With no curve to evaluate, each sample counts as a wrong answer, so one such
                // edge adds samples + 1 to the total.
                if (g.IsNull()) {
                    ++wrong;
                    continue;
                }
                const gp_Pnt q = g->Value(c.reverse ? -t : t);
                if (std::fabs(q.X() - ours[0]) > tol || std::fabs(q.Y() - ours[1]) > tol ||
                    std::fabs(q.Z() - ours[2]) > tol) {
                    ++reparameterized;
                    // The peer splits a curve at its C0 knots into several
                    // edges: the point must lie on one of them.
                    bool on = false;
                    // The projection is limited to the part of the curve that the edge covers, and
                    // the search stops at the first edge that holds the point.
                    for (TopExp_Explorer e(shape, TopAbs_EDGE); e.More() && !on; e.Next()) {
                        double ef = 0, el = 0;
                        Handle(Geom_Curve) ge = BRep_Tool::Curve(TopoDS::Edge(e.Current()), ef, el);
                        if (ge.IsNull()) continue;
                        GeomAPI_ProjectPointOnCurve proj(gp_Pnt(ours[0], ours[1], ours[2]), ge, ef, el);
                        on = proj.NbPoints() > 0 && proj.LowerDistance() <= tol;
                        const gp_Pnt p(ours[0], ours[1], ours[2]);
                        // A projection finds feet of perpendiculars and may have none at the end
                        // of an edge, so the two end points are compared directly as well.
                        on = on || ge->Value(ef).Distance(p) <= tol || ge->Value(el).Distance(p) <= tol;
                    }
                    if (!on) ++wrong;
                }
            }
        }
    }
    if (reparameterized) std::printf("  %s: %ld samples read with another parameterization (checked by projection)\n",
                                     path.c_str(), reparameterized);
    return wrong;
}
#endif

double file_mb(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0.0;
    std::fseek(f, 0, SEEK_END);
    const double mb = std::ftell(f) / 1e6;
    std::fclose(f);
    return mb;
}

// The model is built on the first call and shared from then on. main calls this before the timed
// runs, so building it is not part of their times.
const Model& model()
{
    static const Model m = timed_model();
    return m;
}

void BM_IgesWriteOurs(benchmark::State& state)
{
    const std::string path = scratch_path("write_ours");
    for (auto _ : state) benchmark::DoNotOptimize(write_ours(model(), path));
    std::remove(path.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string ours_path = scratch_path("ours"), peer_path = scratch_path("peer");
    // A failed check sets this and the program goes on, so one run prints the remaining checks and
    // the timings too. The value is returned at the very end; only a failure to write the timed
    // files returns at once.
    int status = 0;
#ifdef BRONT_HAVE_PEER
    Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_Printer));
    {
        const Model cases = case_model();
        const std::string path = scratch_path("cases");
        const bool written = write_ours(cases, path);
        // With 60 steps a curve is sampled at 61 points and a surface at 61 * 61 = 3721. A file
        // that could not be written counts as -1, which fails the run like a wrong answer.
        const long wrong = written ? peer_wrong_answers(cases, path, 60, true) : -1;
        std::printf("Peer check of the fixed cases (%zu curves, %zu surfaces): %ld wrong answers\n",
                    cases.curves.size(), cases.surfaces.size(), wrong);
        std::remove(path.c_str());
        if (wrong != 0) status = 1;
    }
    {
        // The trimmed square: one face of area 1 - pi r^2 that the peer's
        // shape checker finds sound.
        const double r = 0.25;
        const std::string path = scratch_path("trimmed");
        const std::string temp = path + ".p";
        GK_IGESW_FILE* w = static_cast<GK_IGESW_FILE*>(std::calloc(1, sizeof(GK_IGESW_FILE)));
        w->pFile = std::fopen(path.c_str(), "w+b");
        w->pTempFile = std::fopen(temp.c_str(), "w+b");
        w->unit_system = 2;
        w->scale = 1.0;
        w->tolerance = 1e-7;
        bool ok = GK_IGESW_Begin(w) == GK_SUCCESS && write_trimmed_square(w, r) > 0 &&
                  GK_IGESW_End(w) == GK_SUCCESS;
        std::fclose(w->pFile);
        std::fclose(w->pTempFile);
        std::remove(temp.c_str());
        std::free(w);
        IGESControl_Reader reader;
        ok = ok && reader.ReadFile(path.c_str()) == IFSelect_RetDone;
        if (ok) reader.TransferRoots();
        ok = ok && reader.NbShapes() == 1;
        double area = 0.0;
        bool valid = false;
        int faces = 0;
        if (ok) {
            const TopoDS_Shape shape = reader.OneShape();
            for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next()) ++faces;
            GProp_GProps props;
            BRepGProp::SurfaceProperties(shape, props);
            area = props.Mass();
            valid = BRepCheck_Analyzer(shape).IsValid();
        }
        // For r = 0.25 this is 1 - pi / 16, about 0.80365. A hole that was lost or read as filled
        // would give another area, so the comparison covers the inner loop as well as the outline.
        const double want = 1.0 - 3.141592653589793 * r * r;
        const bool right = ok && faces == 1 && valid && std::fabs(area - want) < 1e-9;
        std::printf("Peer check of a trimmed square with a round hole: %d face(s), area %.12f "
                    "(1 - pi r^2 = %.12f), shape check %s: %d wrong answers\n",
                    faces, area, want, valid ? "clean" : "FAILED", right ? 0 : 1);
        if (!right) status = 1;
        // Setting this environment variable to any value leaves the file in place, so that it can
        // be opened in another program.
        if (std::getenv("BRONT_KEEP_TRIMMED")) {
            std::printf("  kept at %s\n", path.c_str());
        } else {
            std::remove(path.c_str());
        }
    }
    PeerModel peer;
    for (const Srf& s : model().surfaces) peer.surfaces.push_back(peer_surface(s));
    for (const Crv& c : model().curves) peer.curves.push_back(peer_curve(c));
    if (!write_ours(model(), ours_path) || !write_peer(peer, peer_path)) {
        std::printf("iges_write_bench: could not write the files\n");
        return 1;
    }
    // Four steps are enough here because there are so many shapes: 10000 surfaces with 25 points
    // and 100000 curves with 5 make 750000 samples. The peer's own file goes through the same
    // check for comparison, but only wrong answers in ours fail the run.
    const long wrong_ours = peer_wrong_answers(model(), ours_path, 4);
    const long wrong_peer = peer_wrong_answers(model(), peer_path, 4);
    std::printf("Peer reading of the timed files: ours %ld wrong answers, the peer's own %ld\n",
                wrong_ours, wrong_peer);
    if (wrong_ours != 0) status = 1;
    // Both sides write over the files that were checked just above, and the sizes printed below
    // are read from those files, so the files are removed only after that.
    const auto [t_ours, t_peer] = bench::interleaved_ms(
        5, [&] { write_ours(model(), ours_path); }, [&] { write_peer(peer, peer_path); });
    std::printf("\nIGES write of %d bicubic 12 x 12 surfaces and %d cubic curves, medians of 5 "
                "interleaved runs:\n",
                kSurfaces, kCurves);
    std::printf("  ours  %8.1f ms  %6.1f MB\n", t_ours, file_mb(ours_path));
    std::printf("  peer  %8.1f ms  %6.1f MB  peer/ours %.2fx (goal >= 2)\n", t_peer,
                file_mb(peer_path), t_peer / t_ours);
#else
    write_ours(model(), ours_path);
    std::printf("IGES write of %d surfaces and %d curves: %.1f MB (no peer)\n", kSurfaces, kCurves,
                file_mb(ours_path));
#endif
    std::remove(ours_path.c_str());
    std::remove(peer_path.c_str());
    // The registered benchmark writes to a scratch file of its own, so it does not need the files
    // removed above.
    benchmark::RegisterBenchmark("BM_IgesWriteOurs", BM_IgesWriteOurs)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (!benchmark::ReportUnrecognizedArguments(argc, argv)) benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return status;
}
