// srf_test_grid.cpp: helpers of the surface editing tests.
#include "srf_test_grid.h"

#include <algorithm>
#include <cmath>

#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/object/base/kv_ob.h"

namespace kvtest {

// Samples kernel surfaces on parameter grids and builds small surface descriptions, so that a test
// can measure how far an edit moved a surface. A test takes srf_samples before the edit and passes
// them to srf_deviation after it, which evaluates the same (u, v) again; sum_deviation compares
// against a description instead of stored samples. The knot helpers walk the surface's linked node
// grid, some from its very first line and one from node0, where the domain starts. Grid sizes n
// must be at least 2, because the steps divide by n - 1.
SrfSamples srf_samples(KV_SURFACE* srf, int n, double u0, double u1, double v0, double v1)
{
    // Each direction falls back to the domain separately, so a caller can narrow u and leave v
    // whole.
    if (u0 == u1) {
        u0 = *srf->node0->u;
        u1 = *srf->noden->u;
    }
    if (v0 == v1) {
        v0 = *srf->node0->v;
        v1 = *srf->noden->v;
    }
    SrfSamples s;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double u = u0 + (u1 - u0) * i / (n - 1), v = v0 + (v1 - v0) * j / (n - 1);
            s.uv.push_back(u);
            s.uv.push_back(v);
            s.P.push_back(srf_point(srf, u, v));
        }
    return s;
}

double srf_deviation(KV_SURFACE* srf, const SrfSamples& ref)
{
    double worst = 0.0;
    for (size_t k = 0; k < ref.P.size(); ++k) {
        // The pairs in uv run parallel to P: sample k has its parameters at 2k and 2k + 1. The
        // surface must keep the dimension it had when sampled.
        const std::vector<double> p = srf_point(srf, ref.uv[2 * k], ref.uv[2 * k + 1]);
        double d2 = 0.0, n2 = 0.0;
        for (size_t c = 0; c < p.size(); ++c) {
            d2 += (p[c] - ref.P[k][c]) * (p[c] - ref.P[k][c]);
            n2 += ref.P[k][c] * ref.P[k][c];
        }
        // Relative for far points, absolute near the origin: a gap of 0.01 counts as 0.001 at |P|
        // = 10 but stays 0.01 at |P| = 0.5.
        const double d = std::sqrt(d2) / std::max(1.0, std::sqrt(n2));
        if (d > worst) worst = d;
    }
    return worst;
}

namespace {

KV_SNODE* first_line(KV_SURFACE* srf, bool in_u)
{
    // node0 sits at the domain start, and unclamped or periodic surfaces have knot lines before
    // it, so step back to the end of the links.
    KV_SNODE* x = srf->node0;
    while (in_u ? x->uprev : x->vprev) x = in_u ? x->uprev : x->vprev;
    return x;
}

}  // namespace

std::vector<double> srf_knots(KV_SURFACE* srf, bool in_u)
{
    std::vector<double> k;
    for (KV_SNODE* x = first_line(srf, in_u); x; x = in_u ? x->unext : x->vnext)
        k.push_back(*(in_u ? x->u : x->v));
    return k;
}

std::vector<int> srf_runs(KV_SURFACE* srf, bool in_u)
{
    std::vector<int> r;
    const double* last = nullptr;
    for (KV_SNODE* x = first_line(srf, in_u); x; x = in_u ? x->unext : x->vnext) {
        const double* c = in_u ? x->u : x->v;
        // Compares addresses, not values: equal knots held in separate cells count as separate
        // runs here, while value_runs would merge them.
        if (c == last)
            ++r.back();
        else
            r.push_back(1);
        last = c;
    }
    return r;
}

std::vector<int> value_runs(const std::vector<double>& k)
{
    std::vector<int> r;
    for (size_t i = 0; i < k.size(); ++i)
        if (i > 0 && k[i] == k[i - 1])
            ++r.back();
        else
            r.push_back(1);
    return r;
}

KV_SNODE* srf_knot_node(KV_SURFACE* srf, bool in_u, double t)
{
    KV_SNODE* found = nullptr;
    // Starts at node0, so knots before the domain are not found. There is no early exit, which is
    // what makes the last node of a run win; the match is exact.
    for (KV_SNODE* x = srf->node0; x; x = in_u ? x->unext : x->vnext)
        if (*(in_u ? x->u : x->v) == t) found = x;
    return found;
}

bool check_ok(KV_OB* ob)
{
    const int r = kv_check(ob);
    return r == 0 || (ob->rec == KV_SURFACE_ID && r == 55) || (ob->rec == KV_SPLINE_ID && r == 31);
}

SrfData periodic_data()
{
    SrfData d;
    d.mu = 2;
    d.mv = 1;
    d.nu = 4;
    d.nv = 1;
    // nu + 2 mu - 1 = 7 knots; the domain runs from ku[mu - 1] = 0 to ku[nu + mu - 1] = 4.
    d.ku = {-1, 0, 1, 2, 3, 4, 5};
    d.kv = {0, 1};
    const double x[4] = {1, 0, -1, 0}, y[4] = {0, 1.2, 0, -0.8};
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 6; ++i) {
            // i % 4 wraps columns 4 and 5 onto 0 and 1, which closes the surface in u.
            d.pts.push_back(x[i % 4] + 0.1 * j);
            d.pts.push_back(y[i % 4]);
            d.pts.push_back(j + 0.2 * (i % 4));
        }
    d.formu = 2;
    return d;
}

SrfData unclamped_data()
{
    SrfData d;
    d.mu = 3;
    d.mv = 2;
    d.nu = 3;
    d.nv = 2;
    d.ku = {-2, -1, 0, 1, 2, 3, 4, 5};
    d.kv = {-1, 0, 1, 2, 3};
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 6; ++i) {
            d.pts.push_back(i + 0.1 * j);
            d.pts.push_back(j - 0.05 * i * i);
            d.pts.push_back(std::sin(i + 0.5 * j));
        }
    return d;
}

SrfData patch_data(int rat)
{
    SrfData d;
    d.mu = 3;
    d.mv = 3;
    d.ku = {0, 0, 0, 1, 1, 1};
    d.kv = {0, 0, 0, 1, 1, 1};
    d.rat = rat;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            d.pts.push_back(i / 3.0);
            d.pts.push_back(j / 3.0);
            d.pts.push_back(0.3 * std::sin(i + 2.0 * j));
            if (rat) d.pts.push_back(0.8 + 0.1 * ((i + j) % 3));
        }
    return d;
}

SrfData collapsed_umin_patch_data()
{
    SrfData d = patch_data(0);
    // Points are stored u fastest with three doubles each, so row j starts at 12 j; this stride
    // holds only without weights.
    for (int j = 0; j < 4; ++j)
        for (int c = 0; c < 3; ++c) d.pts[(j * 4) * 3 + c] = d.pts[c];
    return d;
}

// The largest distance, relative to max(1, |P|), between the description's
// point at (u, v) and the kernel surface at map(u, v), over an n x n grid of
// [u0, u1] x [v0, v1] (the description's domain when u0 == u1).
double sum_deviation(const SrfData& d, KV_SURFACE* s, const UvMap& map, double u0, double u1,
                     double v0, double v1, int n)
{
    // Unlike srf_samples, only u is tested: an empty u range also replaces the v range passed in.
    if (u0 == u1) {
        u0 = d.ku[d.mu - 1];
        u1 = d.ku[d.nu + d.mu - 1];
        v0 = d.kv[d.mv - 1];
        v1 = d.kv[d.nv + d.mv - 1];
    }
    double worst = 0.0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const double u = u0 + (u1 - u0) * i / (n - 1), v = v0 + (v1 - v0) * j / (n - 1);
            const std::vector<double> P = srf_sum(d, u, v, 1, 1, 0, 0);
            double uv[2];
            map(u, v, uv);
            const std::vector<double> Q = srf_point(s, uv[0], uv[1]);
            double d2 = 0, n2 = 0;
            for (int c = 0; c < d.dim; ++c) {
                d2 += (P[c] - Q[c]) * (P[c] - Q[c]);
                n2 += P[c] * P[c];
            }
            worst = std::max(worst, std::sqrt(d2) / std::max(1.0, std::sqrt(n2)));
        }
    return worst;
}

}  // namespace kvtest
