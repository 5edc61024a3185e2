// compass_bench.cpp - the speed figures the geometry layers are held to,
// measured beside the peer kernel in one run: for every case our entry
// points, the peer's direct path and the peer's cached path (its adaptors,
// which keep the current span in polynomial form) are timed in turn, round
// after round, and the median of the rounds is reported.  Before a case is
// timed, both sides are checked to compute the same result on every input
// of the case; a case that disagrees is reported and not timed.  A summary
// table of ratios ends the run.
//
// Without the peer installed the program times our side alone.
//
// Usage: compass_bench [rounds]  (default 3)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gk/bez_clp.h"
#include "gk/gk_types.h"
#include "gk/nurb.h"
#include "gk/nurb_ev.h"
#include "gk/span_form.h"
#include "gk/tree.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_closest_pt.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/eval/curve/kv_node.h"
#include "kv/eval/curve/kv_span_poly.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"

#ifdef BRONT_HAVE_PEER
#include <Extrema_ExtPC.hxx>
#include <GeomAPI_ProjectPointOnCurve.hxx>
#include <GeomAdaptor_Curve.hxx>
#include <GeomAdaptor_Surface.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColStd_Array2OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <gp_Pnt.hxx>
#include <gp_Vec.hxx>
#endif

// Heap calls counted for the copy case: every malloc-family call of the
// process goes through these.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
// A plain long with no locking: a count means something only as the difference of two readings
// taken around one call, while no other thread allocates.
static long g_allocs = 0;
// A malloc defined in the program takes the place of the C library's for the whole process,
// operator new included, since the standard library's operator new calls malloc. Forwarding to
// __libc_malloc rather than malloc keeps this from calling itself. free needs no replacement,
// because the blocks still come from the C library's own heap.
extern "C" void* malloc(size_t n)
{
    ++g_allocs;
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t a, size_t b)
{
    ++g_allocs;
    return __libc_calloc(a, b);
}
// Counts one call whether the block grows in place or moves, so the figure is the number of heap
// requests and not of blocks.
extern "C" void* realloc(void* p, size_t n)
{
    ++g_allocs;
    return __libc_realloc(p, n);
}

namespace {

using Clock = std::chrono::steady_clock;
// Every timed body ends by storing something it computed here. The store to a volatile must
// happen, so the optimizer cannot drop the evaluations whose results are otherwise unused.
volatile double g_sink = 0.0;

// ---------------------------------------------------------------- timing

// Nanoseconds per item of one run of body (which handles `items` items),
// repeated until about 20 ms have passed.
double time_ns(const std::function<void()>& body, long items)
{
    // This run lies outside the clock, so allocations made on first use, such as the thread_local
    // output vectors of the batch and grid bodies, do not count.
    body();  // warm
    long reps = 0;
    const auto start = Clock::now();
    double elapsed = 0.0;
    // The test comes after the body, so a slow body still runs once: one pass of 30 ms ends the
    // loop with reps = 1. A pass of 1 ms over 10,000 items runs about 20 times, and the elapsed
    // time is then divided by 200,000.
    do {
        body();
        ++reps;
        // The clock is read once for each repetition and that cost is part of the figure. Spread
        // over 10,000 items it vanishes; it weighs most in the copy case, where items is 1.
        elapsed = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    } while (elapsed < 2e7);
    return elapsed / (static_cast<double>(reps) * static_cast<double>(items));
}

// Takes its own copy to sort, so the caller's list keeps the order of the rounds. With an even
// number of values the upper of the middle two is returned: of 4 values, the one at index 2. An
// empty list gives NAN, which the tables use as the mark for "not timed".
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? NAN : v[v.size() / 2];
}

// One timed contestant of a row. The text in who is also the key by which ours_best and entry_ns
// find the entry, so a label changed in one place must be changed in all. run_rounds adds one
// value to ns each round.
struct Entry {
    std::string who;
    std::function<void()> body;
    long items;
    std::vector<double> ns;
};

// One line of the tables. When agreed is false run_rounds passes the row over, its ns lists stay
// empty and its times print as "-".
struct Row {
    std::string name;
    std::string note;  // agreement, wrong answers, allocations
    std::vector<Entry> entries;
    bool agreed = true;
};

// The bodies stored here hold bare pointers to the Curve and Surface objects of main, so those
// objects must stay where they are until run_rounds has finished.
std::vector<Row> g_rows;

// Runs every row's entries in turn, rotating the order each round.
void run_rounds(int rounds)
{
    // Starting one place further each round spreads the effect of going first, or of following a
    // particular neighbour. With three entries round 0 runs 0, 1, 2 and round 1 runs 1, 2, 0.
    for (int r = 0; r < rounds; ++r)
        for (Row& row : g_rows) {
            if (!row.agreed) continue;
            const size_t n = row.entries.size();
            for (size_t k = 0; k < n; ++k) {
                Entry& e = row.entries[(k + static_cast<size_t>(r)) % n];
                e.ns.push_back(time_ns(e.body, e.items));
            }
        }
}

// NaN has to be tested first: it compares false with every limit and would otherwise fall through
// to the last branch. Examples: 2500000 gives "2.50 ms", 12345 gives "12.3 us", and 9999 is still
// below the limit of 1e4 and gives "9999.0 ns".
std::string fmt_ns(double ns)
{
    char buf[64];
    if (std::isnan(ns))
        std::snprintf(buf, sizeof buf, "-");
    else if (ns >= 1e6)
        std::snprintf(buf, sizeof buf, "%.2f ms", ns / 1e6);
    else if (ns >= 1e4)
        std::snprintf(buf, sizeof buf, "%.1f us", ns / 1e3);
    else
        std::snprintf(buf, sizeof buf, "%.1f ns", ns);
    return buf;
}

// ---------------------------------------------------------------- shapes

// A clamped curve in library form (end knots omitted): order, CVs
// (homogeneous when rational), knots.
struct Curve {
    // The knot list must hold order + count - 2 values: 1002 for the spring (4 + 1000 - 2) and 10
    // for the circle (3 + 9 - 2).
    int dim = 3, rat = 0, order = 4, count = 0;
    std::vector<double> cv, knot;  // GK layout
    // Its cv and knot pointers lead into the two vectors above. Moving a Curve keeps the vectors'
    // buffers and so the pointers; a copied Curve would have a gk that still points into the
    // original.
    GK_NURB gk{};
    KV_SPLINE* kv = nullptr;
    double t0 = 0, t1 = 0;
#ifdef BRONT_HAVE_PEER
    Handle(Geom_BSplineCurve) peer;
#endif
};

#ifdef BRONT_HAVE_PEER
// Distinct knots and multiplicities of a library-form vector with its two
// outer knots added back.
void knot_runs(const std::vector<double>& k, int order, std::vector<double>* values,
               std::vector<int>* mults)
{
    // The circle's knots 0 0 1 1 2 2 3 3 4 4 become three 0s, pairs of 1, 2 and 3, and three 4s:
    // values 0 to 4 with multiplicities 3 2 2 2 3. Their sum, 12, is the count 9 plus the order 3,
    // as the peer's constructor requires.
    std::vector<double> full;
    full.push_back(k.front());
    full.insert(full.end(), k.begin(), k.end());
    full.push_back(k.back());
    for (double x : full) {
        // Exact comparison is enough because repeated knots are made as copies of one value, never
        // computed twice.
        if (!values->empty() && values->back() == x)
            ++mults->back();
        else {
            values->push_back(x);
            mults->push_back(1);
        }
    }
    (void)order;
}
#endif

// Builds the other forms of the curve from dim, rat, order, count, cv and knot. Call it once those
// are final: gk takes the addresses of the vectors' data, and a later push_back could move them.
void finish_curve(Curve& c)
{
    const int cvdim = c.dim + c.rat;
    c.gk = {c.dim, c.rat, c.order, c.count, c.cv.data(), c.knot.data()};
    // With the outer knots left out, the domain starts at index order - 2 and ends at count - 1.
    // For the circle these are knot[1] = 0 and knot[8] = 4.
    c.t0 = c.knot[c.order - 2];
    c.t1 = c.knot[c.count - 1];
    // The kernel's spline: node knots are the library knots; points Euclidean
    // with the weight beside them.
    const int m = c.order - 1, n = c.count - m;
    // m is the degree and n the number of knot intervals across the domain, those of zero length
    // included: 3 and 997 for the spring, 2 and 7 for the circle.
    c.kv = kv_bld_bs(c.dim, nullptr, nullptr, 0, m, n, c.rat, 0);
    KV_NODE* nd = kv_bs_first_node(c.kv);
    double* shared = nullptr;
    for (size_t i = 0; i < c.knot.size() && nd; ++i, nd = nd->next) {
        // A knot value is made only when it differs from the one before; a repeat hands the same
        // pointer to the next node. The circle's ten knots so make five values, and a multiple
        // knot is one shared value rather than several equal ones.
        if (!shared || *shared != c.knot[i]) shared = kv_node_new_knot(c.knot[i]);
        kv_node_set_knot(nd, shared);
    }
    // The points are filled in a second walk, which starts at node0 and not at the node where the
    // knots began. It has no end test of its own and relies on the spline having at least count
    // nodes from there.
    nd = c.kv->node0;
    for (int i = 0; i < c.count; ++i, nd = nd->next) {
        const double* h = &c.cv[static_cast<size_t>(i) * cvdim];
        const double w = c.rat ? h[c.dim] : 1.0;
        // The weight is divided out because cv is homogeneous. The circle's second CV is stored as
        // 1.414, 1.414, 0 with weight 0.707 and goes into the node as 2, 2, 0 with 0.707 beside
        // it. A weight must therefore not be zero.
        for (int k = 0; k < c.dim; ++k) nd->Pw[k] = h[k] / w;
        if (c.rat) nd->Pw[c.dim] = w;
    }
    kv_bs_set_box(c.kv);
#ifdef BRONT_HAVE_PEER
    // The peer's arrays are indexed from 1, hence the + 1 on every subscript below. Poles are
    // Euclidean here too, with the weights in an array of their own.
    TColgp_Array1OfPnt poles(1, c.count);
    TColStd_Array1OfReal weights(1, c.count);
    for (int i = 0; i < c.count; ++i) {
        const double* h = &c.cv[static_cast<size_t>(i) * cvdim];
        const double w = c.rat ? h[c.dim] : 1.0;
        poles(i + 1) = gp_Pnt(h[0] / w, c.dim > 1 ? h[1] / w : 0, c.dim > 2 ? h[2] / w : 0);
        weights(i + 1) = w;
    }
    std::vector<double> values;
    std::vector<int> mults;
    knot_runs(c.knot, c.order, &values, &mults);
    TColStd_Array1OfReal kn(1, static_cast<int>(values.size()));
    TColStd_Array1OfInteger mu(1, static_cast<int>(values.size()));
    for (size_t i = 0; i < values.size(); ++i) {
        kn(static_cast<int>(i) + 1) = values[i];
        mu(static_cast<int>(i) + 1) = mults[i];
    }
    // A curve without weights goes through the constructor that takes none, so that the peer
    // treats it as non-rational and is not timed on the dearer rational path. The last argument is
    // the degree, not the order.
    c.peer = c.rat ? new Geom_BSplineCurve(poles, weights, kn, mu, c.order - 1)
                   : new Geom_BSplineCurve(poles, kn, mu, c.order - 1);
#endif
}

// A cubic of 1000 CVs wound like a spring, uneven knots.
Curve spring()
{
    Curve c;
    c.count = 1000;
    // 997 spans need 998 knots from end to end, which is why the loop below runs to i <= spans.
    const int spans = c.count - c.order + 1;
    // Two extra zeros, together with the first x pushed by the loop, give the end knot its
    // multiplicity of 3, the degree; the far end is treated the same way after the loop.
    for (int i = 0; i < c.order - 2; ++i) c.knot.push_back(0.0);
    double x = 0.0;
    for (int i = 0; i <= spans; ++i) {
        c.knot.push_back(x);
        // The step lies between 0.6 and 1.1, so the knots increase strictly and no span is empty,
        // but no two neighbouring spans can be assumed equal in length.
        x += 0.6 + 0.5 * std::fabs(std::sin(2.3 * i));
    }
    for (int i = 0; i < c.order - 2; ++i) c.knot.push_back(c.knot.back());
    for (int i = 0; i < c.count; ++i) {
        // The control points keep between 1 and 3 from the z axis and rise from 0 to 19.98, at
        // 0.45 radian a step: about 14 of them to a turn and some 71 turns. closest_case picks its
        // box of query points to fit these limits.
        c.cv.push_back(std::cos(0.45 * i) * (2 + std::sin(0.013 * i)));
        c.cv.push_back(std::sin(0.45 * i) * (2 + std::sin(0.013 * i)));
        c.cv.push_back(0.02 * i);
    }
    finish_curve(c);
    return c;
}

// The rational quadratic full circle of radius 2 in 3-D (nine CVs).
Curve circle()
{
    Curve c;
    c.rat = 1;
    c.order = 3;
    c.count = 9;
    const double s = std::sqrt(0.5);
    // The control polygon is the square around the circle: even entries lie on the circle, odd
    // ones are the corners, which take the weight cos 45° = 0.707. The first point is repeated at
    // the end to close the curve.
    const double xy[9][2] = {{1, 0},   {1, 1},  {0, 1},  {-1, 1}, {-1, 0},
                             {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    for (int i = 0; i < 9; ++i) {
        const double w = i % 2 ? s : 1.0;
        c.cv.insert(c.cv.end(), {2 * xy[i][0] * w, 2 * xy[i][1] * w, 0.0, w});
    }
    // Each doubled inner knot separates two quarter arcs, so the parameter runs from 0 to 4, one
    // unit for each quarter.
    c.knot = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4};
    finish_curve(c);
    return c;
}

// As in Curve, gk points into the vectors of the same object, so a Surface may be moved but not
// copied. Note that kv is the knot vector of the second direction here, not a kernel object as in
// Curve.
struct Surface {
    GK_NURBSRF gk{};
    std::vector<double> cv, ku, kv;
    int rat = 0, order[2] = {4, 4}, count[2] = {0, 0};
#ifdef BRONT_HAVE_PEER
    Handle(Geom_BSplineSurface) peer;
#endif
};

// The counterpart of finish_curve, without a kernel spline. The sizes, control points and both
// knot vectors must be final before the call.
void finish_surface(Surface& s)
{
    s.gk.dim = 3;
    s.gk.is_rat = s.rat;
    s.gk.order[0] = s.order[0];
    s.gk.order[1] = s.order[1];
    s.gk.cv_count[0] = s.count[0];
    s.gk.cv_count[1] = s.count[1];
    s.gk.knot[0] = s.ku.data();
    s.gk.knot[1] = s.kv.data();
    s.gk.cv = s.cv.data();
#ifdef BRONT_HAVE_PEER
    const int cvdim = 3 + s.rat;
    TColgp_Array2OfPnt poles(1, s.count[0], 1, s.count[1]);
    TColStd_Array2OfReal weights(1, s.count[0], 1, s.count[1]);
    for (int i = 0; i < s.count[0]; ++i)
        for (int j = 0; j < s.count[1]; ++j) {
            // The second index runs fastest in cv. On the sphere, 9 x 5 with four numbers a point,
            // i = 2 and j = 3 begin at (2 * 5 + 3) * 4 = 52.
            const double* h = &s.cv[(static_cast<size_t>(i) * s.count[1] + j) * cvdim];
            const double w = s.rat ? h[3] : 1.0;
            poles(i + 1, j + 1) = gp_Pnt(h[0] / w, h[1] / w, h[2] / w);
            weights(i + 1, j + 1) = w;
        }
    std::vector<double> vu, vv;
    std::vector<int> mu, mv;
    knot_runs(s.ku, s.order[0], &vu, &mu);
    knot_runs(s.kv, s.order[1], &vv, &mv);
    TColStd_Array1OfReal ku(1, static_cast<int>(vu.size())), kv(1, static_cast<int>(vv.size()));
    TColStd_Array1OfInteger au(1, static_cast<int>(vu.size())), av(1, static_cast<int>(vv.size()));
    for (size_t i = 0; i < vu.size(); ++i) {
        ku(static_cast<int>(i) + 1) = vu[i];
        au(static_cast<int>(i) + 1) = mu[i];
    }
    for (size_t i = 0; i < vv.size(); ++i) {
        kv(static_cast<int>(i) + 1) = vv[i];
        av(static_cast<int>(i) + 1) = mv[i];
    }
    s.peer = s.rat ? new Geom_BSplineSurface(poles, weights, ku, kv, au, av, s.order[0] - 1,
                                             s.order[1] - 1)
                   : new Geom_BSplineSurface(poles, ku, kv, au, av, s.order[0] - 1, s.order[1] - 1);
#endif
}

// Bicubic 50 x 50, uneven knots, a wavy sheet.
Surface sheet()
{
    Surface s;
    s.count[0] = s.count[1] = 50;
    for (auto* k : {&s.ku, &s.kv}) {
        // Two zeros, the 48 knots of the loop and two copies of the last make 52 = 50 + 4 - 2. The
        // steps stay between 0.7 and 1.3, so the 47 spans all have some length.
        k->insert(k->end(), {0, 0});
        double x = 0;
        for (int i = 0; i <= 47; ++i) {
            k->push_back(x);
            x += 1.0 + 0.3 * std::sin(1.3 * i);
        }
        // The braces copy the last knot twice before insert runs, so it does not matter that the
        // vector may move its storage while growing.
        k->insert(k->end(), {k->back(), k->back()});
    }
    for (int i = 0; i < 50; ++i)
        for (int j = 0; j < 50; ++j)
            s.cv.insert(s.cv.end(), {1.0 * i, 1.0 * j, std::sin(0.3 * i) * std::cos(0.2 * j)});
    finish_surface(s);
    return s;
}

// The unit sphere: a full circle in u times a half circle in v.
Surface sphere()
{
    Surface s;
    s.rat = 1;
    s.order[0] = s.order[1] = 3;
    s.count[0] = 9;
    s.count[1] = 5;
    const double r = std::sqrt(0.5);
    const double xy[9][2] = {{1, 0},   {1, 1},  {0, 1},  {-1, 1}, {-1, 0},
                             {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    // The half circle as pairs of radius and height, from the lower pole to the upper. At both
    // poles the radius is 0, so the nine control points of that row fall together.
    const double rz[5][2] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 5; ++j) {
            // The weight of a product surface is the product of the two curves' weights: 1 where
            // both indices are even, 0.707 where one is odd, 0.5 where both are. For i = 1 and j =
            // 1 the stored values are 0.5, 0.5, -0.5 and 0.5.
            const double w = (i % 2 ? r : 1.0) * (j % 2 ? r : 1.0);
            s.cv.insert(s.cv.end(),
                        {xy[i][0] * rz[j][0] * w, xy[i][1] * rz[j][0] * w, rz[j][1] * w, w});
        }
    s.ku = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4};
    s.kv = {0, 0, 1, 1, 2, 2};
    finish_surface(s);
    return s;
}

// Takes the middles of n equal parts, so neither end is ever returned: from 0 to 4 with n = 4
// gives 0.5, 1.5, 2.5, 3.5. The seed fixes the shuffled order, so every run sees the same
// sequence; it has no effect when shuffled is false.
std::vector<double> params(double a, double b, int n, bool shuffled, unsigned seed)
{
    std::vector<double> t(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) t[static_cast<size_t>(i)] = a + (b - a) * (i + 0.5) / n;
    if (shuffled) std::shuffle(t.begin(), t.end(), std::mt19937(seed));
    return t;
}

double dist3(const double* a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// ---------------------------------------------------------------- cases

void curve_cases(Curve& c, const char* name, bool random, bool d1)
{
    // Shuffled parameters jump from span to span, so the span of the last call is of little use;
    // in a sweep about ten parameters in a row fall in each span of the spring.
    const std::vector<double> ts = params(c.t0, c.t1, 10000, random, 7);
    Row row;
    row.name = std::string(name) + (d1 ? ", point + D1" : ", point") +
               (random ? ", random order" : ", sweep");
    // Agreement: ours (both libraries) against the peer on every parameter.
    double worst = 0.0;
    for (double t : ts) {
        double P[3] = {0, 0, 0}, D[3] = {0, 0, 0}, G[3], GD[3];
        kv_eval1_1(t, c.kv, P, D);
        GK_EvNurb1Der(&c.gk, 0, t, 1, G, GD);
        // The path before the power forms, timed beside it, agrees too.
        double B[3], BD[3];
        // The switch is global, not an argument. It is off for this one evaluation and put on
        // again at once, so that G and GD of the next parameter again come from the power forms.
        gk_curve_forms(false);
        GK_EvNurb1Der(&c.gk, 0, t, 1, B, BD);
        gk_curve_forms(true);
        // Positions are compared by plain difference, derivatives by the difference over 1 +
        // |value|: a derivative of 99 may be off by up to 1e-7 before the limit of 1e-9 is
        // reached.
        for (int k = 0; k < 3; ++k)
            worst = std::max({worst, std::fabs(P[k] - G[k]), std::fabs(B[k] - G[k]),
                              std::fabs(BD[k] - GD[k]) / (1 + std::fabs(GD[k]))});
#ifdef BRONT_HAVE_PEER
        gp_Pnt p;
        gp_Vec v;
        c.peer->D1(t, p, v);
        const double q[3] = {p.X(), p.Y(), p.Z()}, dv[3] = {v.X(), v.Y(), v.Z()};
        for (int k = 0; k < 3; ++k)
            worst = std::max({worst, std::fabs(P[k] - q[k]),
                              std::fabs(D[k] - dv[k]) / (1 + std::fabs(dv[k])),
                              std::fabs(GD[k] - dv[k]) / (1 + std::fabs(dv[k]))});
#endif
    }
    row.agreed = worst < 1e-9;
    char note[96];
    std::snprintf(note, sizeof note, "agree to %.1e", worst);
    row.note = note;
    const long items = static_cast<long>(ts.size());
    // The bodies take the address of the curve, because a captured copy would carry a gk pointing
    // into the original. The parameters are captured by value, since ts ends with this function
    // while the bodies run later.
    Curve* cp = &c;
    std::vector<double> tv = ts;
    if (d1) {
        row.entries.push_back({"KV",
                               [cp, tv] {
                                   double P[3], D[3], s = 0;
                                   for (double t : tv) {
                                       kv_eval1_1(t, cp->kv, P, D);
                                       s += P[0] + D[1];
                                   }
                                   g_sink = s;
                               },
                               items,
                               {}});
        // The same body is entered twice and differs only in the switch, so "GK before" and "GK"
        // are compared under equal conditions and in the same rounds.
        for (bool forms : {true, false})
            row.entries.push_back({forms ? "GK" : "GK before",
                                   [cp, tv, forms] {
                                       // The old setting is kept and put back after the pass,
                                       // since the switch is shared by all the entries timed after
                                       // this one.
                                       const bool was = gk_curve_forms(forms);
                                       double P[3], D[3], s = 0;
                                       // Each call returns the hint for the next, which saves the
                                       // search for the span when neighbouring parameters share
                                       // one. Every pass starts again from 0.
                                       int hint = 0;
                                       for (double t : tv) {
                                           hint = GK_EvNurb1Der(&cp->gk, hint, t, 1, P, D);
                                           s += P[0] + D[1];
                                       }
                                       gk_curve_forms(was);
                                       g_sink = s;
                                   },
                                   items,
                                   {}});
    } else {
        // The batch entry through the per-span forms, checked like the rest.
        std::vector<double> batch(3 * tv.size());
        kv_bs_eval_pts(c.kv, static_cast<int>(tv.size()), tv.data(), batch.data());
        for (size_t i = 0; i < tv.size(); ++i) {
            double P[3];
            kv_eval1_0(tv[i], c.kv, P);
            for (int k = 0; k < 3; ++k) worst = std::max(worst, std::fabs(P[k] - batch[3 * i + k]));
        }
        // The verdict and the note were set before the batch was checked, so both are made again
        // with the batch's differences included in worst.
        row.agreed = worst < 1e-9;
        std::snprintf(note, sizeof note, "agree to %.1e", worst);
        row.note = note;
        row.entries.push_back({"KV batch",
                               [cp, tv] {
                                   // Kept between passes so that the resize allocates only in the
                                   // untimed first run; the timed passes measure evaluation and no
                                   // heap work.
                                   static thread_local std::vector<double> out;
                                   out.resize(3 * tv.size());
                                   kv_bs_eval_pts(cp->kv, static_cast<int>(tv.size()), tv.data(),
                                                  out.data());
                                   g_sink = out[0];
                               },
                               items,
                               {}});
        row.entries.push_back({"KV",
                               [cp, tv] {
                                   double P[3], s = 0;
                                   for (double t : tv) {
                                       kv_eval1_0(t, cp->kv, P);
                                       s += P[0];
                                   }
                                   g_sink = s;
                               },
                               items,
                               {}});
        for (bool forms : {true, false})
            row.entries.push_back({forms ? "GK" : "GK before",
                                   [cp, tv, forms] {
                                       const bool was = gk_curve_forms(forms);
                                       double P[3], s = 0;
                                       int hint = 0;
                                       for (double t : tv) {
                                           hint = GK_EvNurbPoint(&cp->gk, hint, t, P);
                                           s += P[0];
                                       }
                                       gk_curve_forms(was);
                                       g_sink = s;
                                   },
                                   items,
                                   {}});
    }
#ifdef BRONT_HAVE_PEER
    // A generic lambda, so that one loop serves both the peer's curve class and its adaptor; the
    // two peer entries then differ only in the object they call.
    auto peer_body = [tv, d1](const auto& ev) {
        gp_Pnt p;
        gp_Vec v;
        double s = 0;
        for (double t : tv) {
            if (d1) {
                ev.D1(t, p, v);
                s += p.X() + v.Y();
            } else {
                ev.D0(t, p);
                s += p.X();
            }
        }
        g_sink = s;
    };
    row.entries.push_back({"peer direct", [cp, peer_body] { peer_body(*cp->peer); }, items, {}});
    // Held by a shared pointer for two reasons: std::function needs a body that can be copied, and
    // the adaptor with its cached span must outlive this function and be the same one in every
    // round.
    auto adaptor = std::make_shared<GeomAdaptor_Curve>(c.peer);
    row.entries.push_back(
        {"peer cached", [adaptor, peer_body] { peer_body(*adaptor); }, items, {}});
#endif
    g_rows.push_back(std::move(row));
}

void surface_cases(Surface& s, const char* name, bool d1)
{
    // A 40 x 40 grid of parameters in shuffled order.
    double u0 = s.ku[s.order[0] - 2], u1 = s.ku[s.count[0] - 1];
    double v0 = s.kv[s.order[1] - 2], v1 = s.kv[s.count[1] - 1];
    std::vector<double> us = params(u0, u1, 40, false, 1), vs = params(v0, v1, 40, false, 2);
    std::vector<std::pair<double, double>> uv;
    for (double u : us)
        for (double v : vs) uv.push_back({u, v});
    // The pairs are shuffled as wholes after the grid is built, so both directions jump from one
    // evaluation to the next. That is also why params is asked for unshuffled values above.
    std::shuffle(uv.begin(), uv.end(), std::mt19937(3));
    Row row;
    row.name = std::string(name) + (d1 ? ", point + Su, Sv" : ", point") + ", random order";
    double worst = 0.0;
    for (auto [u, v] : uv) {
        double out[3][3];
        // The evaluator writes through an array of pointers, one for each result: the point, then
        // Su, then Sv, the order in which q lists the peer's values below.
        double* o[3] = {out[0], out[1], out[2]};
        GK_EvNurbSrf(&s.gk, nullptr, u, v, 1, 1, o);
#ifdef BRONT_HAVE_PEER
        gp_Pnt p;
        gp_Vec su, sv;
        s.peer->D1(u, v, p, su, sv);
        const double q[3][3] = {
            {p.X(), p.Y(), p.Z()}, {su.X(), su.Y(), su.Z()}, {sv.X(), sv.Y(), sv.Z()}};
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                worst = std::max(worst, std::fabs(out[r][k] - q[r][k]) / (1 + std::fabs(q[r][k])));
#endif
    }
    row.agreed = worst < 1e-9;
    char note[96];
    std::snprintf(note, sizeof note, "agree to %.1e", worst);
    row.note = note;
    const long items = static_cast<long>(uv.size());
    Surface* sp = &s;
    row.entries.push_back({"GK",
                           [sp, uv, d1] {
                               double out[3][3], s2 = 0;
                               double* o[3] = {out[0], out[1], out[2]};
                               // One hint for each direction, kept through the whole pass; the
                               // check above passes a null pointer instead.
                               int hint[2] = {0, 0};
                               for (auto [u, v] : uv) {
                                   if (d1) {
                                       GK_EvNurbSrf(&sp->gk, hint, u, v, 1, 1, o);
                                       s2 += out[0][0] + out[1][1] + out[2][2];
                                   } else {
                                       GK_EvNurbSrfPoint(&sp->gk, hint, u, v, out[0]);
                                       s2 += out[0][0];
                                   }
                               }
                               g_sink = s2;
                           },
                           items,
                           {}});
#ifdef BRONT_HAVE_PEER
    auto peer_body = [uv, d1](const auto& ev) {
        gp_Pnt p;
        gp_Vec su, sv;
        double s2 = 0;
        for (auto [u, v] : uv) {
            if (d1) {
                ev.D1(u, v, p, su, sv);
                s2 += p.X() + su.Y() + sv.Z();
            } else {
                ev.D0(u, v, p);
                s2 += p.X();
            }
        }
        g_sink = s2;
    };
    // A dereferenced handle calls the surface itself, while the entry after it goes through the
    // adaptor that keeps the current span.
    row.entries.push_back({"peer direct", [sp, peer_body] { peer_body(*sp->peer); }, items, {}});
    auto adaptor = std::make_shared<GeomAdaptor_Surface>(s.peer);
    row.entries.push_back(
        {"peer cached", [adaptor, peer_body] { peer_body(*adaptor); }, items, {}});
#endif
    g_rows.push_back(std::move(row));
}

// A 40 x 40 grid, row by row: single points against the grid evaluator.
void grid_case(Surface& s, const char* name)
{
    const double u0 = s.ku[s.order[0] - 2], u1 = s.ku[s.count[0] - 1];
    const double v0 = s.kv[s.order[1] - 2], v1 = s.kv[s.count[1] - 1];
    const std::vector<double> us = params(u0, u1, 40, false, 1), vs = params(v0, v1, 40, false, 2);
    Row row;
    row.name = std::string(name) + ", point, 40x40 grid";
    std::vector<double> grid(3 * us.size() * vs.size());
    // The grid evaluator gets the two parameter lists once and fills all 1600 points in one call,
    // where the "GK" entry below makes a call for each point.
    GK_EvNurbSrfGrid(&s.gk, 40, us.data(), 40, vs.data(), 0, 1, grid.data());
    double worst = 0.0;
    for (size_t i = 0; i < us.size(); ++i)
        for (size_t j = 0; j < vs.size(); ++j) {
            double P[3];
            GK_EvNurbSrfPoint(&s.gk, nullptr, us[i], vs[j], P);
            for (int k = 0; k < 3; ++k)
                worst = std::max(worst, std::fabs(P[k] - grid[3 * (i * vs.size() + j) + k]));
#ifdef BRONT_HAVE_PEER
            const gp_Pnt p = s.peer->Value(us[i], vs[j]);
            worst = std::max(
                {worst, std::fabs(P[0] - p.X()), std::fabs(P[1] - p.Y()), std::fabs(P[2] - p.Z())});
#endif
        }
    row.agreed = worst < 1e-9;
    char note[64];
    std::snprintf(note, sizeof note, "agree to %.1e", worst);
    row.note = note;
    Surface* sp = &s;
    const long items = static_cast<long>(us.size() * vs.size());
    row.entries.push_back({"GK grid",
                           [sp, us, vs] {
                               static thread_local std::vector<double> out;
                               out.resize(3 * us.size() * vs.size());
                               GK_EvNurbSrfGrid(&sp->gk, static_cast<int>(us.size()), us.data(),
                                                static_cast<int>(vs.size()), vs.data(), 0, 1,
                                                out.data());
                               g_sink = out[0];
                           },
                           items,
                           {}});
    row.entries.push_back({"GK",
                           [sp, us, vs] {
                               double P[3], sum = 0;
                               int hint[2] = {0, 0};
                               // The second parameter runs in the inner loop, the same order as in
                               // the grid's output, so u and its span stay put for 40 points at a
                               // time.
                               for (double u : us)
                                   for (double v : vs) {
                                       GK_EvNurbSrfPoint(&sp->gk, hint, u, v, P);
                                       sum += P[0];
                                   }
                               g_sink = sum;
                           },
                           items,
                           {}});
#ifdef BRONT_HAVE_PEER
    auto adaptor = std::make_shared<GeomAdaptor_Surface>(s.peer);
    row.entries.push_back({"peer direct",
                           [sp, us, vs] {
                               gp_Pnt p;
                               double sum = 0;
                               for (double u : us)
                                   for (double v : vs) {
                                       sp->peer->D0(u, v, p);
                                       sum += p.X();
                                   }
                               g_sink = sum;
                           },
                           items,
                           {}});
    row.entries.push_back({"peer cached",
                           [adaptor, us, vs] {
                               gp_Pnt p;
                               double sum = 0;
                               for (double u : us)
                                   for (double v : vs) {
                                       adaptor->D0(u, v, p);
                                       sum += p.X();
                                   }
                               g_sink = sum;
                           },
                           items,
                           {}});
#endif
    g_rows.push_back(std::move(row));
}

// Closest points: 10,000 query points around the spring; every answer is
// checked against dense sampling refined by golden sections (computed once,
// outside the timing) and the wrong ones counted.
void closest_case(Curve& c)
{
    const int nq = 10000;
    std::mt19937 rng(16);
    // A box about half a unit wider than the spring on each side and one unit higher and lower, so
    // queries fall inside the coil, between its turns and outside it. The generator's seed is
    // fixed, so each run asks for the same points.
    std::uniform_real_distribution<double> ux(-3.5, 3.5), uz(-1.0, 21.0);
    std::vector<double> q(3 * static_cast<size_t>(nq));
    for (double& x : q) x = 0;
    for (int i = 0; i < nq; ++i) {
        q[3 * static_cast<size_t>(i)] = ux(rng);
        q[3 * static_cast<size_t>(i) + 1] = ux(rng);
        q[3 * static_cast<size_t>(i) + 2] = uz(rng);
    }
    // Reference distances.
    const int per_span = 16, spans = c.count - c.order + 1, samples = spans * per_span + 1;
    // 997 spans times 16, plus 1, makes 15,953 samples. They are even in the parameter over the
    // whole curve, so 16 to a span is an average and the longer spans get more.
    std::vector<double> st(samples), sp(3 * static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i) {
        st[i] = c.t0 + (c.t1 - c.t0) * i / (samples - 1);
        GK_EvNurbPoint(&c.gk, 0, st[i], &sp[3 * static_cast<size_t>(i)]);
    }
    // Samples by parameter, then a golden-section refinement around the best.
    std::vector<double> ref(static_cast<size_t>(nq));
    auto dist_at = [&](double t, const double* p) {
        double P[3];
        GK_EvNurbPoint(&c.gk, 0, t, P);
        return dist3(P, p);
    };
    for (int k = 0; k < nq; ++k) {
        const double* p = &q[3 * static_cast<size_t>(k)];
        int best = 0;
        double bd = HUGE_VAL;
        // A plain search through every sample, some 160 million distances over all queries. It is
        // slow but does not depend on either solver, and it runs outside the timing.
        for (int i = 0; i < samples; ++i) {
            const double d = dist3(&sp[3 * static_cast<size_t>(i)], p);
            if (d < bd) {
                bd = d;
                best = i;
            }
        }
        // The refinement looks one sample to each side of the best. At the ends of the curve the
        // bracket is cut off, not wrapped around.
        double lo = st[std::max(best - 1, 0)], hi = st[std::min(best + 1, samples - 1)];
        // Each step keeps 0.618 of the bracket, so 60 steps leave about 3e-13 of its length.
        for (int it = 0; it < 60; ++it) {
            const double a = hi - 0.618034 * (hi - lo), b = lo + 0.618034 * (hi - lo);
            if (dist_at(a, p) < dist_at(b, p))
                hi = b;
            else
                lo = a;
        }
        // The best sample stays in the running, so the reference is never worse than the dense
        // sampling even if the bracket held two minima and the sections closed in on the higher
        // one.
        ref[static_cast<size_t>(k)] = std::min(bd, dist_at(0.5 * (lo + hi), p));
    }
    auto count_wrong = [&](const std::function<double(const double*)>& solve) {
        int wrong = 0;
        for (int k = 0; k < nq; ++k) {
            const double* p = &q[3 * static_cast<size_t>(k)];
            const double t = solve(p);
            const double r = ref[static_cast<size_t>(k)];
            // The test is one-sided: an answer nearer than the reference counts as right. The
            // allowance grows with the distance, 3e-9 at r = 2. Distances are compared rather than
            // parameters, so either of two equally near points is accepted.
            if (dist_at(t, p) > r + 1e-9 * (1 + r)) ++wrong;
        }
        return wrong;
    };
    Curve* cp = &c;
    auto kv_solve = [cp](const double* p) {
        double t = 0;
        int status = 0;
        kv_bs_closest_pt(cp->kv, p, &t, &status);
        return t;
    };
    // Built once before any timing, so the figures for "GK" are queries alone. The tree is still
    // needed when this function has returned, because the entry's body carries the pointer into
    // run_rounds.
    GK_NURB_TREE* tree = nullptr;
    GK_NewNurbTree(&c.gk, &tree);
    auto gk_solve = [cp, tree](const double* p) {
        double t = cp->t0;
        GK_EvNurbClosestPoint(2, tree, cp->t0, cp->t1, p, &t);
        return t;
    };
    Row row;
    row.name = "closest point on the 1000-CV cubic (10,000 queries)";
    std::string note = "wrong: KV " + std::to_string(count_wrong(kv_solve)) + ", GK tree " +
                       std::to_string(count_wrong(gk_solve));
    // Runs one solver over all queries. The points are captured by value because q ends with this
    // function, and every solver is called through the same std::function type, so the cost of
    // that call falls on each side alike.
    auto all = [q, nq](const std::function<double(const double*)>& solve) {
        double s = 0;
        for (int k = 0; k < nq; ++k) s += solve(&q[3 * static_cast<size_t>(k)]);
        g_sink = s;
    };
    row.entries.push_back({"KV", [all, kv_solve] { all(kv_solve); }, nq, {}});
    row.entries.push_back({"GK", [all, gk_solve] { all(gk_solve); }, nq, {}});
#ifdef BRONT_HAVE_PEER
    // A new projector is set up for every query, which is what makes this the direct path. When it
    // finds no perpendicular foot on the curve, the start of the domain is returned.
    auto peer_direct = [cp](const double* p) {
        GeomAPI_ProjectPointOnCurve proj(gp_Pnt(p[0], p[1], p[2]), cp->peer);
        return proj.NbPoints() > 0 ? proj.LowerDistanceParameter() : cp->t0;
    };
    auto adaptor = std::make_shared<GeomAdaptor_Curve>(c.peer);
    // Initialized once and then reused for each query. The body captures the adaptor beside it, so
    // the curve it was initialized with lives as long as the extrema object does.
    auto ext = std::make_shared<Extrema_ExtPC>();
    ext->Initialize(*adaptor, c.t0, c.t1);
    auto peer_cached = [cp, adaptor, ext](const double* p) {
        ext->Perform(gp_Pnt(p[0], p[1], p[2]));
        // Works on squared distances, which order the candidates the same way and spare the root.
        // Solutions are numbered from 1.
        double best = HUGE_VAL, t = cp->t0;
        if (ext->IsDone())
            for (int i = 1; i <= ext->NbExt(); ++i)
                if (ext->SquareDistance(i) < best) {
                    best = ext->SquareDistance(i);
                    t = ext->Point(i).Parameter();
                }
        // The ends are no extrema; compare them as a user of the call must.
        for (double e : {cp->t0, cp->t1}) {
            gp_Pnt P = adaptor->Value(e);
            const double d = P.SquareDistance(gp_Pnt(p[0], p[1], p[2]));
            if (d < best) {
                best = d;
                t = e;
            }
        }
        return t;
    };
    note += ", peer direct " + std::to_string(count_wrong(peer_direct)) + ", peer cached " +
            std::to_string(count_wrong(peer_cached));
    row.entries.push_back({"peer direct", [all, peer_direct] { all(peer_direct); }, nq, {}});
    row.entries.push_back({"peer cached", [all, peer_cached] { all(peer_cached); }, nq, {}});
#endif
    row.note = note;
    // Wrong answers do not keep this row from being timed, unlike a disagreement in the other
    // cases; they are only counted in the note for the reader to weigh against the times.
    row.agreed = true;
    g_rows.push_back(std::move(row));
}

void copy_case(Curve& c)
{
    Row row;
    row.name = "copy of the 1000-CV cubic (and its delete)";
    Curve* cp = &c;
    // The two readings enclose the copy and nothing else, and they are taken before the note's
    // strings are put together, since those may use the heap as well.
    const long before = g_allocs;
    KV_SPLINE* copy = kv_bs_copy(c.kv, nullptr, nullptr);
    const long kv_allocs = g_allocs - before;
    // kv_delete takes the address of a KV_OB pointer, so the spline's pointer is first converted
    // into a variable of that type; a KV_SPLINE** would not convert.
    KV_OB* ob = copy;
    kv_delete(&ob);
    row.note = "KV heap calls a copy: " + std::to_string(kv_allocs);
    row.entries.push_back({"KV",
                           [cp] {
                               KV_OB* o = kv_bs_copy(cp->kv, nullptr, nullptr);
                               kv_delete(&o);
                           },
                           1,
                           {}});
    row.entries.push_back({"GK",
                           [cp] {
                               GK_NURB n{};
                               GK_CopyNurb(&cp->gk, &n);
                               // The copy's two arrays belong to the caller. They are released
                               // inside the body so that the figure covers copy and delete, as in
                               // the KV entry.
                               std::free(n.cv);
                               std::free(n.knot);
                           },
                           1,
                           {}});
#ifdef BRONT_HAVE_PEER
    row.entries.push_back({"peer direct",
                           [cp] {
                               // The handle lets go of its copy when the body returns, so the
                               // peer's figure contains the delete too.
                               Handle(Geom_Geometry) g = cp->peer->Copy();
                               g_sink = g.IsNull() ? 0 : 1;
                           },
                           1,
                           {}});
#endif
    g_rows.push_back(std::move(row));
}

// The fastest median among our present entries; "GK before" is left out on purpose, as it is there
// only for comparison. A NAN in best is replaced by the next median, and a row that was not timed
// returns NAN.
double ours_best(const Row& row)
{
    double best = NAN;
    for (const Entry& e : row.entries)
        if (e.who == "KV" || e.who == "GK" || e.who == "KV batch" || e.who == "GK grid") {
            const double m = median(e.ns);
            if (std::isnan(best) || m < best) best = m;
        }
    return best;
}

// Returns NAN both when the row has no entry of that name and when the entry was never timed, so
// each table can ask every row for every column.
double entry_ns(const Row& row, const char* who)
{
    for (const Entry& e : row.entries)
        if (e.who == who) return median(e.ns);
    return NAN;
}

}  // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for text that is no number, and max raises that and anything negative to one
    // round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    kv_init();
    // These four objects must live to the end of main: the rows added below keep their addresses
    // and use them in run_rounds.
    Curve sp = spring(), ci = circle();
    Surface sh = sheet(), sph = sphere();
    for (bool d1 : {false, true})
        for (bool random : {false, true}) curve_cases(sp, "cubic, 1000 CVs", random, d1);
    curve_cases(ci, "rational circle", true, false);
    surface_cases(sh, "bicubic 50x50", false);
    surface_cases(sh, "bicubic 50x50", true);
    surface_cases(sph, "rational sphere", false);
    surface_cases(sph, "rational sphere", true);
    grid_case(sh, "bicubic 50x50");
    grid_case(sph, "rational sphere");
    closest_case(sp);
    copy_case(sp);
    // All checks and reference answers are finished by now, so nothing but the timed bodies runs
    // between one measurement and the next.
    run_rounds(rounds);

    std::printf("\n%-62s %11s %11s %11s %11s %11s %11s   %s\n", "case (median of rounds, per item)",
                "KV", "KV batch", "GK", "GK grid", "peer direct", "peer cached", "notes");
    // The strings from fmt_ns are temporaries. They last until the end of the printf statement, so
    // passing their c_str() is good only within this one call.
    for (const Row& row : g_rows) {
        std::printf("%-62s %11s %11s %11s %11s %11s %11s   %s%s\n", row.name.c_str(),
                    fmt_ns(entry_ns(row, "KV")).c_str(), fmt_ns(entry_ns(row, "KV batch")).c_str(),
                    fmt_ns(entry_ns(row, "GK")).c_str(), fmt_ns(entry_ns(row, "GK grid")).c_str(),
                    fmt_ns(entry_ns(row, "peer direct")).c_str(),
                    fmt_ns(entry_ns(row, "peer cached")).c_str(), row.note.c_str(),
                    row.agreed ? "" : " (DISAGREE: not timed)");
    }
    std::printf("\nRatios, peer time over ours (ours: the fastest of our entries; goals 10x direct,"
                " 2x cached for evaluation, 5x for closest points):\n");
    std::printf("%-62s %12s %12s\n", "case", "vs direct", "vs cached");
    for (const Row& row : g_rows) {
        // Above 1 means that ours is faster: 200 ns for the peer against 20 ns for ours prints
        // 10.00x. Where a side has no time the ratio is NaN.
        const double o = ours_best(row);
        std::printf("%-62s %11.2fx %11.2fx\n", row.name.c_str(), entry_ns(row, "peer direct") / o,
                    entry_ns(row, "peer cached") / o);
    }
    // GK's own entries against the peer's cached path; "before" is the curve
    // path through the basis rows, timed in the same rounds.
    std::printf("\nGK over the peer's cached path (goal 0.5x or below; GK: the faster of GK and GK"
                " grid):\n");
    std::printf("%-62s %12s %12s %12s\n", "case", "GK before", "GK", "before/after");
    for (const Row& row : g_rows) {
        const double pc = entry_ns(row, "peer cached");
        double gk = entry_ns(row, "GK");
        const double grid = entry_ns(row, "GK grid");
        // A comparison with NaN is false, so a row without a grid entry keeps its "GK" figure, and
        // the first test covers a row that has only the grid.
        if (std::isnan(gk) || grid < gk) gk = grid;
        const double before = entry_ns(row, "GK before");
        // Rows without both sides are left out, such as the copy case, which has no cached entry.
        // Without the peer this table is therefore its heading alone.
        if (std::isnan(gk) || std::isnan(pc)) continue;
        // The first two ratios are our time over the peer's, the reverse of the table above, so
        // smaller is better here. The last is the gain from the power forms: 60 ns before and 20
        // ns now prints 3.00x. It is NaN for surfaces, which have no "GK before" entry.
        std::printf("%-62s %11.2fx %11.2fx %11.2fx\n", row.name.c_str(), before / pc, gk / pc,
                    before / gk);
    }
    kv_cleanup();
    return 0;
}
