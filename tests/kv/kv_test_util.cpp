// kv_test_util.cpp: kernel start-up for the kernel tests and shared fixtures.
#include "kv_test_util.h"

#include <cmath>
#include <cstring>

#include "kv/construct/kv_plate.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/kv_err_hook.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/eval/curve/kv_node.h"
#include "kv/eval/numeric/kv_tick.h"
#include "kv/eval/surface/kv_zero_fit.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_point.h"
#include "kv/object/base/kv_pob2.h"
#include "kv/object/curve/kv_spline_geo.h"
#include "kv/object/base/kv_stream.h"

namespace {

// The kernel is started once for the whole test program, as the
// application does, and its registered clean-ups run at the end.
class KernelEnvironment : public ::testing::Environment {
public:
    void SetUp() override { kv_init(); }
    void TearDown() override { kv_cleanup(); }
};

// Registration runs during static initialisation, before any test starts. GoogleTest takes
// ownership of the environment and deletes it itself, so nothing here may delete the pointer; the
// constant only gives the call a place to run.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new KernelEnvironment);

// Every kernel test leaves the kernel's settings as it found them.
const bool kWatched = (testsupport::WatchGlobals(kvtest::kernel_globals()), true);

// State the kernel moves on by itself, which each test gets back as it
// found it, so that no result depends on the tests run before: the
// mid-point search of the zero-set fit flips its fraction seed at every
// call.
const testsupport::Globals& kernel_drift()
{
    // A function-local static is built on the first call, so the initialiser of kGuarded below can
    // use it without depending on the order in which other namespace-scope objects are set up.
    static const testsupport::Globals g =
        testsupport::Globals().via("zero-fit seed", kv_zero_fit_seed, kv_zero_fit_set_seed);
    return g;
}
const bool kGuarded = (testsupport::GuardGlobals(kernel_drift()), true);

// Null while no PrintCapture is alive; capture_print then drops the text but still reports its
// length.
std::string* capture_target = nullptr;

int capture_print(const char* text)
{
    if (capture_target && text) capture_target->append(text);
    return text ? static_cast<int>(std::strlen(text)) : 0;
}

std::string captured;

}  // namespace

namespace kvtest {

int kv_delete_ob(KV_OB** ob)
{
    return kv_delete(ob);
}

KV_SPLINE* make_spline(int dim, int m, const std::vector<double>& knots,
                       const std::vector<double>& points, int rat, int form)
{
    // Solves the knot count n + 2m - 1 for n: with m = 3, the seven knots 0 0 0 1 2 2 2 give n = 7
    // - 6 + 1 = 2, hence n + m = 5 control points.
    const int n = static_cast<int>(knots.size()) - 2 * m + 1;
    KV_SPLINE* bs = kv_bld_bs(dim, nullptr, nullptr, 0, m, n, rat, form);
    if (!bs) return nullptr;
    const int np = dim + (rat ? 1 : 0);
    KV_NODE* nd = kv_bs_first_node(bs);
    double* shared = nullptr;
    for (size_t i = 0; i < knots.size() && nd; ++i, nd = nd->next) {
        // A new double is allocated only when the value changes, so a run of equal knots shares
        // one pointer. The knots 0 0 0 1 2 2 2 need three doubles. runs_of counts these shared
        // pointers and node_list_problems rejects equal neighbours held apart.
        if (!shared || *shared != knots[i]) {
            shared = static_cast<double*>(kv_alloc(sizeof(double)));
            *shared = knots[i];
        }
        nd->t = shared;
    }
    // Control points start at node0, m - 1 nodes after the first knot. The points vector must hold
    // (n + m) * np values, since the index is not checked.
    nd = bs->node0;
    for (int i = 0; i < n + m && nd; ++i, nd = nd->next)
        for (int c = 0; c < np; ++c) nd->Pw[c] = points[static_cast<size_t>(i) * np + c];
    kv_bs_set_box(bs);
    return bs;
}

std::vector<double> knots_of(KV_SPLINE* bs)
{
    std::vector<double> out;
    // A node without a knot gives NAN, which keeps the positions aligned and later fails the
    // ordering test of node_list_problems.
    for (KV_NODE* nd = kv_bs_first_node(bs); nd; nd = nd->next) out.push_back(nd->t ? *nd->t : NAN);
    return out;
}

std::vector<int> runs_of(KV_SPLINE* bs)
{
    std::vector<int> out;
    const double* last = nullptr;
    for (KV_NODE* nd = kv_bs_first_node(bs); nd; nd = nd->next) {
        // Compares pointers, not values: equal knots stored in separate doubles count as separate
        // runs. The test for an empty result makes the first node open a run even if its pointer
        // is null, as last is at the start.
        if (!out.empty() && nd->t == last)
            ++out.back();
        else
            out.push_back(1);
        last = nd->t;
    }
    return out;
}

std::vector<double> points_of(KV_SPLINE* bs)
{
    std::vector<double> out;
    const int np = bs->dim + (bs->rat ? 1 : 0);
    for (KV_NODE* nd = bs->node0; nd; nd = nd->next)
        for (int c = 0; c < np; ++c) out.push_back(nd->Pw ? nd->Pw[c] : NAN);
    return out;
}

std::vector<double> eval(KV_SPLINE* bs, double x)
{
    // Works in homogeneous coordinates throughout, so np is dim + 1 even for a non-rational
    // spline. Its weight stays at the default 1 and the division at the end changes nothing.
    const int m = bs->m, n = bs->n, dim = bs->dim, np = dim + 1;
    std::vector<double> t = knots_of(bs);  // t[i + m - 1] = t_i
    auto T = [&](int i) { return t[static_cast<size_t>(i + m - 1)]; };
    std::vector<std::vector<double>> P;
    KV_NODE* nd = bs->node0;
    for (int i = 0; i < n + m; ++i, nd = nd->next) {
        std::vector<double> h(np, 1.0);
        for (int c = 0; c < dim; ++c) h[c] = nd->Pw[c];
        if (bs->rat) h[dim] = nd->Pw[dim];
        // Only rat 1 stores Euclidean points and needs the multiplication; for other non-zero
        // values the stored coordinates already carry the weight.
        if (bs->rat == 1)
            for (int c = 0; c < dim; ++c) h[c] *= h[dim];
        P.push_back(h);
    }
    // The span [t_r, t_(r+1)) holding x, the last non-empty one at the end.
    int r = 0;
    // Empty spans are skipped and later matches win. With domain knots 0, 1, 2, x = 1 selects r =
    // 1, and x = 2 also ends at r = 1 because no later span exists. An x below the domain keeps r
    // = 0.
    for (int i = 0; i < n; ++i)
        if (T(i) <= x && T(i) < T(i + 1)) r = i;
    std::vector<std::vector<double>> d(P.begin() + r, P.begin() + r + m + 1);
    for (int level = 1; level <= m; ++level)
        for (int j = m; j >= level; --j) {
            const int i = r + j;  // point index
            const double left = T(i - m), right = T(i + 1 - level);
            const double a = right > left ? (x - left) / (right - left) : 0.0;
            for (int c = 0; c < np; ++c) d[j][c] = (1.0 - a) * d[j - 1][c] + a * d[j][c];
        }
    std::vector<double> out(dim);
    for (int c = 0; c < dim; ++c) out[c] = d[m][c] / d[m][dim];
    return out;
}

double basis_value(const std::vector<double>& t, int i, int p, double x, int side, int k)
{
    // Differentiating a degree p polynomial more than p times gives zero. This also ensures that k
    // is 0 whenever the recursion reaches degree 0.
    if (k > p) return 0.0;
    if (p == 0) {
        const double a = t[static_cast<size_t>(i)], b = t[static_cast<size_t>(i) + 1];
        // A zero-width span carries no function, whichever side is asked for. Otherwise the side
        // decides who owns a knot: at x = 1 with knots 0, 1, 2, side +1 picks the span from 1 to 2
        // and side -1 the one from 0 to 1.
        if (!(a < b)) return 0.0;
        return side >= 0 ? (a <= x && x < b ? 1.0 : 0.0) : (a < x && x <= b ? 1.0 : 0.0);
    }
    const double ti = t[static_cast<size_t>(i)], tip = t[static_cast<size_t>(i + p)];
    const double ti1 = t[static_cast<size_t>(i) + 1], tip1 = t[static_cast<size_t>(i + p) + 1];
    double v = 0.0;
    if (k == 0) {
        // The width tests apply the convention that a term with a zero denominator counts as zero,
        // which is what repeated knots need.
        if (tip > ti) v += (x - ti) / (tip - ti) * basis_value(t, i, p - 1, x, side, 0);
        if (tip1 > ti1) v += (tip1 - x) / (tip1 - ti1) * basis_value(t, i + 1, p - 1, x, side, 0);
        return v;
    }
    // Each derivative lowers both the degree and k by one. For p = 1 on knots 0, 1, 2 the first
    // derivative is 1 on the first span and -1 on the second.
    if (tip > ti) v += p / (tip - ti) * basis_value(t, i, p - 1, x, side, k - 1);
    if (tip1 > ti1) v -= p / (tip1 - ti1) * basis_value(t, i + 1, p - 1, x, side, k - 1);
    return v;
}

std::vector<double> sum_eval(KV_SPLINE* bs, double x, int side, int k)
{
    // The full knot vector: the stored knots plus one more at each end
    // (they carry no basis function on the domain).
    std::vector<double> stored = knots_of(bs);
    // Function i reads t[i] to t[i + m + 1], and i reaches n + m - 1, so n + 2m + 1 knots are
    // needed, two more than the list stores. The padding also makes i = 0 belong to the control
    // point at node0.
    std::vector<double> t;
    t.push_back(stored.front());
    t.insert(t.end(), stored.begin(), stored.end());
    t.push_back(stored.back());
    const int dim = bs->dim, np = dim + (bs->rat ? 1 : 0), m = bs->m;
    const double t0 = *bs->node0->t, t1 = *bs->noden->t;
    // At the ends of the domain the one-sided sums run inside it.
    if (x <= t0) side = 1;
    // With side +1 at the end of a clamped knot vector no half-open span contains x, so every
    // function would vanish, and sum_derivs would then divide by a zero weight. An x beyond the
    // domain is switched in the same way.
    if (x >= t1) side = -1;
    std::vector<double> out(static_cast<size_t>(np), 0.0);
    KV_NODE* nd = bs->node0;
    for (int i = 0; i < bs->n + m; ++i, nd = nd->next) {
        const double N = basis_value(t, i, m, x, side, k);
        if (N == 0.0) continue;
        for (int c = 0; c < np; ++c) {
            double v = nd->Pw[c];
            if (bs->rat == 1 && c < dim) v *= nd->Pw[dim];
            out[static_cast<size_t>(c)] += N * v;
        }
    }
    return out;
}

std::vector<std::vector<double>> sum_derivs(KV_SPLINE* bs, double x, int side, int n)
{
    const int dim = bs->dim;
    std::vector<std::vector<double>> A;
    // A holds the homogeneous derivatives, with the weight's own derivatives in entry dim. C is
    // filled from order 0 upwards because each order uses the lower ones.
    for (int k = 0; k <= n; ++k) A.push_back(sum_eval(bs, x, side, k));
    std::vector<std::vector<double>> C(static_cast<size_t>(n) + 1,
                                       std::vector<double>(static_cast<size_t>(dim)));
    for (int k = 0; k <= n; ++k) {
        for (int c = 0; c < dim; ++c) {
            double v = A[static_cast<size_t>(k)][static_cast<size_t>(c)];
            if (bs->rat) {
                // A^(k) = sum_j C(k, j) w^(j) C^(k - j), solved for C^(k).
                double binom = 1.0;
                for (int j = 1; j <= k; ++j) {
                    // Updates the binomial coefficient from the previous one: for k = 2 it becomes
                    // 2, then 1, giving C2 = (A2 - 2 w' C1 - w'' C0) / w.
                    binom = binom * (k - j + 1) / j;
                    v -= binom * A[static_cast<size_t>(j)][static_cast<size_t>(dim)] *
                         C[static_cast<size_t>(k - j)][static_cast<size_t>(c)];
                }
                v /= A[0][static_cast<size_t>(dim)];
            }
            C[static_cast<size_t>(k)][static_cast<size_t>(c)] = v;
        }
    }
    return C;
}

double max_deviation(KV_SPLINE* a, KV_SPLINE* b, double from, double to, int samples)
{
    double worst = 0.0;
    for (int i = 0; i < samples; ++i) {
        // Needs at least two samples, as the step divides by samples - 1. The default 97 gives 96
        // equal steps with both ends included. Points are compared at equal parameters, so the
        // same shape with another parametrisation still shows a deviation.
        const double x = from + (to - from) * i / (samples - 1);
        std::vector<double> pa = eval(a, x), pb = eval(b, x);
        double d2 = 0.0;
        for (size_t c = 0; c < pa.size(); ++c) d2 += (pa[c] - pb[c]) * (pa[c] - pb[c]);
        worst = std::fmax(worst, std::sqrt(d2));
    }
    return worst;
}

std::string node_list_problems(KV_SPLINE* bs)
{
    // The checks build on one another: the end nodes must exist before they are followed, and the
    // back links must hold before the walk to the left of node0 relies on them.
    if (!bs->node0 || !bs->noden) return "no node0 or noden";
    int count = 0;
    for (KV_NODE* nd = kv_bs_first_node(bs); nd; nd = nd->next) {
        ++count;
        if (nd->next && nd->next->prev != nd) return "broken back link";
    }
    if (count != bs->n + 2 * bs->m - 1)
        return "node count " + std::to_string(count) + " for n " + std::to_string(bs->n);
    KV_NODE* nd = bs->node0;
    for (int i = 0; i < bs->n && nd; ++i) nd = nd->next;
    if (nd != bs->noden) return "noden not n steps after node0";
    int before = 0;
    for (KV_NODE* x = bs->node0->prev; x; x = x->prev) {
        ++before;
        if (x->Pw) return "control point left of node0";
    }
    if (before != bs->m - 1) return "wrong number of knot-only nodes";
    for (KV_NODE* x = bs->node0; x; x = x->next)
        if (!x->Pw) return "missing control point";
    std::vector<double> t = knots_of(bs);
    // Written as a negation so that a NAN from a missing knot fails too. The last loop can
    // therefore dereference the knot pointers.
    for (size_t i = 1; i < t.size(); ++i)
        if (!(t[i - 1] <= t[i])) return "knots descending";
    for (int r : runs_of(bs))
        if (r > bs->m) return "run longer than the degree";
    // Equal neighbouring values share one double.
    for (KV_NODE* x = kv_bs_first_node(bs); x && x->next; x = x->next)
        if (x->t != x->next->t && *x->t == *x->next->t) return "equal knots in separate doubles";
    return "";
}

PrintCapture::PrintCapture()
{
    captured.clear();
    capture_target = &captured;
    // The callback is installed last, once the buffer is empty and the target set. Buffer and
    // target are shared by all instances, so only one capture should be alive at a time.
    saved_ = kv_set_print_fn(capture_print);
}

PrintCapture::~PrintCapture()
{
    kv_set_print_fn(saved_);
    capture_target = nullptr;
}

const std::string& PrintCapture::text() const
{
    return captured;
}

void PrintCapture::clear()
{
    captured.clear();
}

KV_OB* make_sample(int type)
{
    if (type == KV_SPLINE_ID)
        return make_spline(2, 3, {0, 0, 0, 1, 2, 2, 2}, {0, 0, 1, 2, 2, 3, 3, 2, 4, 0});
    if (type == KV_CURVE_ID) {
        // Reuses the planar cubic sample as the curve's single spline, with nbs matching that one
        // link.
        KV_SPLINE* bs = static_cast<KV_SPLINE*>(make_sample(KV_SPLINE_ID));
        KV_CURVE* crv = static_cast<KV_CURVE*>(kv_new(KV_CURVE_ID));
        crv->dim = bs->dim;
        crv->nbs = 1;
        crv->bs0 = crv->bs = bs;
        return crv;
    }
    if (type == KV_PLATE_ID) {
        // A unit-thick 2 x 2 square plate on the xz plane.
        KV_PLATE* p = static_cast<KV_PLATE*>(kv_new(KV_PLATE_ID));
        p->P10[0] = 1;
        p->P01[2] = 1;
        p->thickness = 1;
        static const unsigned char code[] = {1, 1, 1, 1};
        // Four corners as coordinate pairs, (0, 0), (2, 0), (2, 2), (0, 2), matching the count of
        // 4 and the four codes.
        static const double pt[] = {0, 0, 2, 0, 2, 2, 0, 2};
        p->boundary = static_cast<KV_PLATE_BND**>(kv_alloc_zero(1, sizeof(KV_PLATE_BND*)));
        p->boundary_count = 1;
        p->boundary[0] = kv_plate_bnd_new(4, code, pt);
        return p;
    }
    return kv_new(type);
}

KV_POINT* make_point(const std::vector<double>& coords)
{
    KV_POINT* pt = static_cast<KV_POINT*>(kv_new(KV_POINT_ID));
    pt->dim = static_cast<int32_t>(coords.size());
    // An empty list makes a point of dimension 0 and skips the allocation, leaving array as kv_new
    // set it.
    if (!coords.empty()) {
        pt->array = static_cast<double*>(kv_alloc_array(coords.size(), sizeof(double)));
        for (size_t i = 0; i < coords.size(); ++i) pt->array[i] = coords[i];
    }
    return pt;
}

KV_CP_LIST* make_cp_list(int dim, const std::vector<double>& coords)
{
    KV_CP_LIST* list = static_cast<KV_CP_LIST*>(kv_new(KV_CP_LIST_ID));
    list->dim = dim;
    // Requires dim > 0, or the index would not advance. Trailing values that do not fill a point
    // are ignored: seven values with dim 3 append two points.
    for (size_t i = 0; i + dim <= coords.size(); i += static_cast<size_t>(dim))
        kv_cp_list_append(list, coords.data() + i, dim);
    return list;
}

void expect_stream_round_trip(KV_OB* ob, const std::function<void(KV_OB*)>& more, int32_t stride)
{
    KV_MEMBUF* buf = kv_write_to_buf(ob);
    // A failed ASSERT returns only from this helper; the calling test carries on after it.
    ASSERT_NE(buf, nullptr);
    KV_OB* back = kv_read_from_buf(buf);
    EXPECT_NE(back, nullptr);
    if (back) {
        // First, as read: the compare and the check move the cursors.
        if (more) more(back);
        EXPECT_EQ(kv_compare(ob, back), 0);
        // Compared with the result for the original rather than with a fixed value, so an object
        // that does not check cleanly can be used as well.
        EXPECT_EQ(kv_check(back), kv_check(ob));
        KV_MEMBUF* again = kv_write_to_buf(back);
        EXPECT_NE(again, nullptr);
        if (again) {
            EXPECT_EQ(again->nbytes, buf->nbytes);
            // Comparing the bytes only at equal lengths keeps memcmp within both buffers.
            if (again->nbytes == buf->nbytes) {
                EXPECT_EQ(std::memcmp(again->data, buf->data, static_cast<size_t>(buf->nbytes)), 0);
            }
            kv_buf_free(&again);
        }
        kv_delete_ob(&back);
    }
    // Starts with the empty prefix and stops short of the full length: 10 bytes with stride 4 try
    // 0, 4 and 8. The stride must be positive. Each part borrows the data of buf, so buf is freed
    // only after the loop and part itself is not.
    for (int32_t cut = 0; cut < buf->nbytes; cut += stride) {
        KV_MEMBUF part{cut, buf->data};
        KV_OB* none = kv_read_from_buf(&part);
        EXPECT_EQ(none, nullptr) << "prefix of " << cut << " bytes";
        kv_delete_ob(&none);
    }
    kv_buf_free(&buf);
}

const testsupport::Globals& kernel_globals()
{
    // Built once on first use, which is already during static initialisation through kWatched. A
    // setting added here is covered by both the watch and KernelGuard.
    static const testsupport::Globals g = [] {
        testsupport::Globals g;
        g.var("kv_tol_dist", &kv_tol_dist)
            .var("kv_tol_rel", &kv_tol_rel)
            .var("kv_tol_tiny", &kv_tol_tiny)
            .var("kv_tol_small", &kv_tol_small)
            .var("kv_tol_zero", &kv_tol_zero)
            .var("kv_eps", &kv_eps)
            .var("kv_eps10", &kv_eps10)
            .var("kv_eps_sq", &kv_eps_sq)
            .var("kv_sqrt_eps", &kv_sqrt_eps)
            .var("kv_angle_tol", &kv_angle_tol)
            .var("kv_cos_angle_tol", &kv_cos_angle_tol)
            .var("kv_sin_angle_tol", &kv_sin_angle_tol)
            .var("kv_sin2_angle_tol", &kv_sin2_angle_tol)
            .var("kv_tol_coarse", &kv_tol_coarse)
            .var("kv_tol_fine", &kv_tol_fine)
            .var("check mode (kv_check_on)", &kv_check_on)
            .var("kv_flag2", &kv_flag2)
            .var("kv_read_items", &kv_read_items)
            .var("kv_write_items", &kv_write_items)
            .var("kv_print_line", &kv_print_line)
            .var("kv_point_draw_hook", &kv_point_draw_hook)
            .var("kv_error_hook", &kv_error_hook)
            .via("iso density", kv_get_iso_density, kv_set_iso_density)
            .via(
                "tick callback",
                [] {
                    // The current callback is read through the setter, which hands back the
                    // previous one: null goes in briefly and the old value is put back at once.
                    KV_TICK_FN cb = kv_set_tick_callback(nullptr);
                    kv_set_tick_callback(cb);
                    return cb;
                },
                kv_set_tick_callback)
            .via(
                "Bezier callback",
                [] {
                    KV_BEZIER_CB cb = kv_set_bezier_cb(nullptr);
                    kv_set_bezier_cb(cb);
                    return cb;
                },
                kv_set_bezier_cb);
        return g;
    }();
    return g;
}

}  // namespace kvtest
