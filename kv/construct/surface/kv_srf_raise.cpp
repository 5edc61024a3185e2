// kv_srf_raise.cpp: degree elevation of surfaces by blossoming.
#include "kv/construct/surface/kv_srf_raise.h"

#include <vector>

#include "kv/construct/surface/kv_srf_copy.h"
#include "kv/construct/surface/kv_srf_kn.h"
#include "kv/construct/surface/kv_srf_net.h"
#include "kv/construct/surface/kv_srf_query.h"
#include "kv/object/base/kv_ob.h"

namespace {

// Raises the degree of a surface by one in one direction by treating its net as a set of curves.
// raise() brings that direction to clamped form, copies knots and net into arrays, asks
// kv_row_raise_degree for the run count that sizes the buffers, then sends the net through it line
// by line. That routine averages values from blossom(), and the new knots and net are built into a
// separate surface. The source stays unchanged because any clamping is done on a temporary copy.
constexpr int kMaxRaiseSrfRaise = 31;

// The blossom of the piece on span k of a degree-p spline (full knot vector
// F, points P of np doubles) at the p arguments x, into out.
void blossom(const double* F, const double* P, int np, int p, int k, const double* x, double* d,
             double* out)
{
    for (int r = 0; r <= p; ++r)
        for (int c = 0; c < np; ++c) d[r * np + c] = P[(k - p + r) * np + c];
    // De Boor's triangle with a separate argument per level. r runs downwards so that d[r - 1]
    // still holds the previous level's value when d[r] is overwritten.
    for (int l = 1; l <= p; ++l)
        for (int r = p; r >= l; --r) {
            const int i = k - p + r;
            // Since l <= r <= p, F[i] is at or before F[k] and the upper knot at or after F[k +
            // 1], so a non-empty span k keeps the divisor above zero.
            const double a = (x[l - 1] - F[i]) / (F[i + p + 1 - l] - F[i]);
            for (int c = 0; c < np; ++c)
                d[r * np + c] = (1.0 - a) * d[(r - 1) * np + c] + a * d[r * np + c];
        }
    for (int c = 0; c < np; ++c) out[c] = d[p * np + c];
}

KV_SURFACE* raise(KV_SURFACE* srf, bool in_u)
{
    if (!srf || !srf->node0 || (in_u ? srf->mu : srf->mv) > kMaxRaiseSrfRaise) return nullptr;
    KV_SURFACE* src = srf;
    KV_SURFACE* clamped = nullptr;
    if (!(in_u ? kv_srf_clamped_u(srf) : kv_srf_clamped_v(srf))) {
        // Cutting a copy to its own domain ends is what clamps it; src then points at the copy,
        // which must live until the new surface is built.
        clamped = kv_srf_copy(srf, nullptr);
        if (!clamped) return nullptr;
        const double lo = *(in_u ? srf->node0->u : srf->node0->v);
        const double hi = *(in_u ? srf->noden->u : srf->noden->v);
        (in_u ? kv_srf_sub_u : kv_srf_sub_v)(lo, hi, clamped);
        src = clamped;
    }
    KV_SURFACE* out = nullptr;
    std::vector<double> ku = kv_srf_knot_array(src, true), kv = kv_srf_knot_array(src, false);
    std::vector<double> net = kv_srf_net_array(src);
    // The clamp is tested again because kv_row_raise_degree relies on full end multiplicity.
    const bool ok = !ku.empty() && !kv.empty() && !net.empty() &&
                    (in_u ? kv_srf_clamped_u(src) : kv_srf_clamped_v(src));
    if (ok) {
        const int np = kv_srf_point_size(src), dim = src->dim;
        // With positive flags the net stores divided points beside their weight, so they are
        // multiplied out before the elevation and divided again after it.
        const bool weighted =
            (src->ratu > 0 || src->ratv > 0) && src->ratu >= 0 && src->ratv >= 0;
        const int p = in_u ? src->mu : src->mv, n = in_u ? src->nu : src->nv;
        const int lines = in_u ? src->nv + src->mv : src->nu + src->mu;
        const int cu = src->nu + src->mu;
        const std::vector<double>& K = in_u ? ku : kv;
        // Counting call: without output arrays only k is computed, and the null points are not
        // read.
        const int k = kv_row_raise_degree(K.data(), n, p, nullptr, np, nullptr, nullptr);
        const int npts = n + p, npts2 = npts + k - 1;
        std::vector<double> K2(K.size() + static_cast<size_t>(k));
        std::vector<double> line(static_cast<size_t>(npts) * np),
            q(static_cast<size_t>(npts2) * np);
        const int cu2 = in_u ? npts2 : cu;
        std::vector<double> net2(static_cast<size_t>(cu2) * (in_u ? lines : npts2) * np);
        for (int l = 0; l < lines; ++l) {
            for (int i = 0; i < npts; ++i) {
                // The net is stored row by row along u with stride cu, so a u line is contiguous
                // and a v line steps by cu.
                const double* s = &net[(in_u ? l * cu + i : i * cu + l) * static_cast<size_t>(np)];
                double* d = &line[static_cast<size_t>(i) * np];
                for (int c = 0; c < np; ++c) d[c] = s[c];
                if (weighted)
                    for (int c = 0; c < dim; ++c) d[c] *= d[dim];
            }
            kv_row_raise_degree(K.data(), n, p, line.data(), np, K2.data(), q.data());
            for (int i = 0; i < npts2; ++i) {
                double* d = &net2[(in_u ? l * cu2 + i : i * cu2 + l) * static_cast<size_t>(np)];
                const double* s = &q[static_cast<size_t>(i) * np];
                for (int c = 0; c < np; ++c) d[c] = s[c];
                // A zero weight has no finite point, so its coordinates stay undivided.
                if (weighted && d[dim] != 0.0)
                    for (int c = 0; c < dim; ++c) d[c] /= d[dim];
            }
        }
        // The new count follows from n + p + k - 1 points at degree p + 1, which leaves n + k - 2.
        if (in_u)
            out = kv_srf_from_net(src, p + 1, n + k - 2, K2.data(), src->mv, src->nv, kv.data(),
                                  net2.data());
        else
            out = kv_srf_from_net(src, src->mu, src->nu, ku.data(), p + 1, n + k - 2, K2.data(),
                                  net2.data());
    }
    if (clamped) kv_delete(reinterpret_cast<KV_OB**>(&clamped));
    return out;
}

}  // namespace

int kv_row_raise_degree(const double* U, int n, int p, const double* P, int np, double* Unew,
                        double* Q)
{
    const int N = n + 2 * p - 1, npts = n + p;
    int k = 0;
    for (int i = 0; i < N; ++i)
        if (i == 0 || U[i] != U[i - 1]) ++k;
    if (!Unew && !Q) return k;
    // Full knot vectors: the outermost knots repeat the stored ends.
    std::vector<double> F(static_cast<size_t>(N) + 2), F2;
    F[0] = U[0];
    for (int i = 0; i < N; ++i) F[i + 1] = U[i];
    F[N + 1] = U[N - 1];
    F2.reserve(F.size() + static_cast<size_t>(k));
    // Repeats the last knot of each run once more. For p = 1 and U = 0 1, F is 0 0 1 1 and F2 is 0
    // 0 0 1 1 1, so Unew, without the outermost two, is 0 0 1 1.
    for (size_t i = 0; i < F.size(); ++i) {
        F2.push_back(F[i]);
        if (i + 1 == F.size() || F[i + 1] != F[i]) F2.push_back(F[i]);
    }
    if (Unew)
        for (int i = 0; i < N + k; ++i) Unew[i] = F2[static_cast<size_t>(i) + 1];
    if (!Q || !P) return k;
    const int npts2 = npts + k - 1;
    std::vector<double> x(static_cast<size_t>(p) + 1), sub(static_cast<size_t>(p)),
        d(static_cast<size_t>(p + 1) * np), b(static_cast<size_t>(np));
    for (int i = 0; i < npts2; ++i) {
        // A non-empty span of the elevated vector under the point's support,
        // and the same interval in the old vector.
        int s = i;
        while (s < i + p + 1 && !(F2[s] < F2[s + 1])) ++s;
        // Exact comparison works here because F2 holds copies of the values in F.
        int ks = p;
        while (ks < npts - 1 && !(F[ks] == F2[s] && F[ks] < F[ks + 1])) ++ks;
        for (int j = 0; j <= p; ++j) x[j] = F2[static_cast<size_t>(i + 1 + j)];
        double* q = Q + static_cast<size_t>(i) * np;
        for (int c = 0; c < np; ++c) q[c] = 0.0;
        // Leaves out each of the p + 1 knots in turn and averages the results. For the line P0, P1
        // over 0 to 1, point 1 has the knots 0 and 1, so it becomes (P1 + P0) / 2.
        for (int j = 0; j <= p; ++j) {
            for (int r = 0, t = 0; r <= p; ++r)
                if (r != j) sub[t++] = x[r];
            blossom(F.data(), P, np, p, ks, sub.data(), d.data(), b.data());
            for (int c = 0; c < np; ++c) q[c] += b[c];
        }
        for (int c = 0; c < np; ++c) q[c] /= p + 1;
    }
    return k;
}

KV_SURFACE* kv_srf_raise_degree_u(KV_SURFACE* srf)
{
    return raise(srf, true);
}

KV_SURFACE* kv_srf_raise_degree_v(KV_SURFACE* srf)
{
    return raise(srf, false);
}
