// kv_test_util.cpp: kernel start-up for the kernel tests and shared fixtures.
#include "kv_test_util.h"

#include <cmath>
#include <cstring>

#include "kv/build/kv_bs_rec.h"
#include "kv/eval/kv_cpoint.h"
#include "kv/eval/kv_node.h"
#include "kv/object/kv_alloc.h"
#include "kv/object/kv_init.h"
#include "kv/object/kv_ob.h"
#include "kv/object/kv_stream.h"

namespace {

// The kernel is started once for the whole test program, as the
// application does, and its registered clean-ups run at the end.
class KernelEnvironment : public ::testing::Environment {
public:
    void SetUp() override { kv_init(); }
    void TearDown() override { kv_cleanup(); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new KernelEnvironment);

std::string* capture_target = nullptr;

int capture_print(const char* text)
{
    if (capture_target && text)
        capture_target->append(text);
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
    const int n = static_cast<int>(knots.size()) - 2 * m + 1;
    KV_SPLINE* bs = kv_bld_bs(dim, nullptr, nullptr, 0, m, n, rat, form);
    if (!bs)
        return nullptr;
    const int np = dim + (rat ? 1 : 0);
    KV_NODE* nd = kv_bs_first_node(bs);
    double* shared = nullptr;
    for (size_t i = 0; i < knots.size() && nd; ++i, nd = nd->next) {
        if (!shared || *shared != knots[i]) {
            shared = static_cast<double*>(kv_alloc(sizeof(double)));
            *shared = knots[i];
        }
        nd->t = shared;
    }
    nd = bs->node0;
    for (int i = 0; i < n + m && nd; ++i, nd = nd->next)
        for (int c = 0; c < np; ++c)
            nd->Pw[c] = points[static_cast<size_t>(i) * np + c];
    kv_bs_set_box(bs);
    return bs;
}

std::vector<double> knots_of(KV_SPLINE* bs)
{
    std::vector<double> out;
    for (KV_NODE* nd = kv_bs_first_node(bs); nd; nd = nd->next)
        out.push_back(nd->t ? *nd->t : NAN);
    return out;
}

std::vector<int> runs_of(KV_SPLINE* bs)
{
    std::vector<int> out;
    const double* last = nullptr;
    for (KV_NODE* nd = kv_bs_first_node(bs); nd; nd = nd->next) {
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
        for (int c = 0; c < np; ++c)
            out.push_back(nd->Pw ? nd->Pw[c] : NAN);
    return out;
}

std::vector<double> eval(KV_SPLINE* bs, double x)
{
    const int m = bs->m, n = bs->n, dim = bs->dim, np = dim + 1;
    std::vector<double> t = knots_of(bs);  // t[i + m - 1] = t_i
    auto T = [&](int i) { return t[static_cast<size_t>(i + m - 1)]; };
    std::vector<std::vector<double>> P;
    KV_NODE* nd = bs->node0;
    for (int i = 0; i < n + m; ++i, nd = nd->next) {
        std::vector<double> h(np, 1.0);
        for (int c = 0; c < dim; ++c)
            h[c] = nd->Pw[c];
        if (bs->rat)
            h[dim] = nd->Pw[dim];
        if (bs->rat == 1)
            for (int c = 0; c < dim; ++c)
                h[c] *= h[dim];
        P.push_back(h);
    }
    // The span [t_r, t_(r+1)) holding x, the last non-empty one at the end.
    int r = 0;
    for (int i = 0; i < n; ++i)
        if (T(i) <= x && T(i) < T(i + 1))
            r = i;
    std::vector<std::vector<double>> d(P.begin() + r, P.begin() + r + m + 1);
    for (int level = 1; level <= m; ++level)
        for (int j = m; j >= level; --j) {
            const int i = r + j;  // point index
            const double left = T(i - m), right = T(i + 1 - level);
            const double a = right > left ? (x - left) / (right - left) : 0.0;
            for (int c = 0; c < np; ++c)
                d[j][c] = (1.0 - a) * d[j - 1][c] + a * d[j][c];
        }
    std::vector<double> out(dim);
    for (int c = 0; c < dim; ++c)
        out[c] = d[m][c] / d[m][dim];
    return out;
}

double max_deviation(KV_SPLINE* a, KV_SPLINE* b, double from, double to, int samples)
{
    double worst = 0.0;
    for (int i = 0; i < samples; ++i) {
        const double x = from + (to - from) * i / (samples - 1);
        std::vector<double> pa = eval(a, x), pb = eval(b, x);
        double d2 = 0.0;
        for (size_t c = 0; c < pa.size(); ++c)
            d2 += (pa[c] - pb[c]) * (pa[c] - pb[c]);
        worst = std::fmax(worst, std::sqrt(d2));
    }
    return worst;
}

std::string node_list_problems(KV_SPLINE* bs)
{
    if (!bs->node0 || !bs->noden)
        return "no node0 or noden";
    int count = 0;
    for (KV_NODE* nd = kv_bs_first_node(bs); nd; nd = nd->next) {
        ++count;
        if (nd->next && nd->next->prev != nd)
            return "broken back link";
    }
    if (count != bs->n + 2 * bs->m - 1)
        return "node count " + std::to_string(count) + " for n " + std::to_string(bs->n);
    KV_NODE* nd = bs->node0;
    for (int i = 0; i < bs->n && nd; ++i)
        nd = nd->next;
    if (nd != bs->noden)
        return "noden not n steps after node0";
    int before = 0;
    for (KV_NODE* x = bs->node0->prev; x; x = x->prev) {
        ++before;
        if (x->Pw)
            return "control point left of node0";
    }
    if (before != bs->m - 1)
        return "wrong number of knot-only nodes";
    for (KV_NODE* x = bs->node0; x; x = x->next)
        if (!x->Pw)
            return "missing control point";
    std::vector<double> t = knots_of(bs);
    for (size_t i = 1; i < t.size(); ++i)
        if (!(t[i - 1] <= t[i]))
            return "knots descending";
    for (int r : runs_of(bs))
        if (r > bs->m)
            return "run longer than the degree";
    // Equal neighbouring values share one double.
    for (KV_NODE* x = kv_bs_first_node(bs); x && x->next; x = x->next)
        if (x->t != x->next->t && *x->t == *x->next->t)
            return "equal knots in separate doubles";
    return "";
}

PrintCapture::PrintCapture()
{
    captured.clear();
    capture_target = &captured;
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

KV_POINT* make_point(const std::vector<double>& coords)
{
    KV_POINT* pt = static_cast<KV_POINT*>(kv_new(KV_POINT_ID));
    pt->dim = static_cast<int32_t>(coords.size());
    if (!coords.empty()) {
        pt->array = static_cast<double*>(kv_alloc_array(coords.size(), sizeof(double)));
        for (size_t i = 0; i < coords.size(); ++i)
            pt->array[i] = coords[i];
    }
    return pt;
}

KV_CP_LIST* make_cp_list(int dim, const std::vector<double>& coords)
{
    KV_CP_LIST* list = static_cast<KV_CP_LIST*>(kv_new(KV_CP_LIST_ID));
    list->dim = dim;
    for (size_t i = 0; i + dim <= coords.size(); i += static_cast<size_t>(dim))
        kv_cp_list_append(list, coords.data() + i, dim);
    return list;
}

}  // namespace kvtest
