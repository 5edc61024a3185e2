// kv_srf_util.cpp: surface fixtures and the independent reference
// evaluator.
#include "kv_srf_util.h"

#include <cmath>

#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/eval/surface/kv_bibez.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/intersect/ssi/kv_sbx.h"
#include "kv/intersect/ssi/kv_ssi_bnd.h"
#include "kv/intersect/ssi/kv_ssi_recs.h"
#include "kv/object/base/kv_alloc.h"
#include "kv_test_util.h"

namespace kvtest {

// Builds the surfaces that the tests run on, together with a reference to judge them by. The
// fixture functions fill an SrfData with degrees, span counts, knots and poles; make_srf turns it
// into a kernel surface, while srf_sum evaluates the same description straight from basis
// functions. Poles are stored with u fastest. Knot vectors leave out their two outermost knots, so
// a direction of degree m with n spans has n + m poles and n + 2m - 1 knots.
KV_SURFACE* make_srf(const SrfData& d)
{
    // A rat of 0 means plain poles, 1 Euclidean poles each followed by a weight, and -1 poles
    // already multiplied by their weight. Only the last kind is divided out here, so its weights
    // must not be zero.
    std::vector<double> pts = d.pts;
    const int np = d.dim + (d.rat ? 1 : 0);
    if (d.rat == -1) {
        // The builder takes Euclidean points; the description's are
        // homogeneous.
        for (size_t p = 0; p + np <= pts.size(); p += np)
            for (int c = 0; c < d.dim; ++c) pts[p + c] /= pts[p + d.dim];
    }
    int status = 0;
    KV_SURFACE* srf = kv_bld_srf_data(d.mu, d.nu, d.ku.data(), d.mv, d.nv, d.kv.data(), 0, 0,
                                      pts.data(), d.dim, d.rat ? 1 : 0, &status);
    if (!srf) return nullptr;
    if (d.rat == -1) kv_srf_to_homogeneous(srf);
    if (d.rat == -1) {
        // Put the exact homogeneous values back (no rounding from the
        // round trip through Euclidean form).
        KV_SNODE* row = srf->node0;
        // One running offset is enough because unext inside a row and vnext between rows visit the
        // nodes in the order of pts, u fastest.
        size_t p = 0;
        for (; row; row = row->vnext)
            for (KV_SNODE* x = row; x; x = x->unext, p += np)
                for (int c = 0; c < np; ++c) x->Pw[c] = d.pts[p + c];
    }
    // A form of 0 leaves whatever the builder has set.
    if (d.formu) srf->formu = d.formu;
    if (d.formv) srf->formv = d.formv;
    return srf;
}

namespace {

// Restores the outermost knots by repeating the end values: 0 0 1 1 2 2 becomes 0 0 0 1 1 2 2 2.
// The list must not be empty.
std::vector<double> full_knots(const std::vector<double>& k)
{
    std::vector<double> t;
    t.push_back(k.front());
    t.insert(t.end(), k.begin(), k.end());
    t.push_back(k.back());
    return t;
}

}  // namespace

// Gives the partial of order j in u and i in v, as dim values without the weight. su and sv choose
// the side from which a knot is approached.
std::vector<double> srf_sum(const SrfData& d, double u, double v, int su, int sv, int j, int i)
{
    const std::vector<double> tu = full_knots(d.ku), tv = full_knots(d.kv);
    // The domain starts at index m - 1 of the shortened knot vector and ends n places later. For
    // the u direction of wavy_data, with degree 3 and 5 spans, these are ku[2] = 0 and ku[7] = 4.
    const double u0 = d.ku[d.mu - 1], u1 = d.ku[d.nu + d.mu - 1];
    const double v0 = d.kv[d.mv - 1], v1 = d.kv[d.nv + d.mv - 1];
    // At the ends of the domain the caller's side is overridden to point inward, since there is no
    // span beyond them.
    if (u <= u0) su = 1;
    if (u >= u1) su = -1;
    if (v <= v0) sv = 1;
    if (v >= v1) sv = -1;
    const int cu = d.nu + d.mu, cv = d.nv + d.mv;
    const int np = d.dim + (d.rat ? 1 : 0);
    // Homogeneous partials A(p, q) for p <= j, q <= i.
    auto A = [&](int p, int q) {
        std::vector<double> out(static_cast<size_t>(np), 0.0);
        for (int b = 0; b < cv; ++b) {
            const double Nv = basis_value(tv, b, d.mv, v, sv, q);
            if (Nv == 0.0) continue;
            for (int a = 0; a < cu; ++a) {
                const double Nu = basis_value(tu, a, d.mu, u, su, p);
                if (Nu == 0.0) continue;
                const double* P = &d.pts[(static_cast<size_t>(b) * cu + a) * np];
                for (int c = 0; c < np; ++c) {
                    double x = P[c];
                    // Euclidean poles get their weight here, while those of rat -1 already carry
                    // it. The weight itself, at c == dim, is never scaled.
                    if (d.rat == 1 && c < d.dim) x *= P[d.dim];
                    out[static_cast<size_t>(c)] += Nu * Nv * x;
                }
            }
        }
        return out;
    };
    // Without weights the sum is already the answer, and no quotient rule is needed.
    if (!d.rat) {
        std::vector<double> r = A(j, i);
        r.resize(static_cast<size_t>(d.dim));
        return r;
    }
    // S w = A, so by Leibniz in two variables
    // A(j, i) = sum_{p, q} C(j, p) C(i, q) w(p, q) S(j - p, i - q);
    // solve for S(j, i) recursively (memoised over the rectangle).
    std::vector<std::vector<std::vector<double>>> S(
        static_cast<size_t>(j) + 1, std::vector<std::vector<double>>(static_cast<size_t>(i) + 1));
    std::vector<std::vector<std::vector<double>>> H = S;
    for (int p = 0; p <= j; ++p)
        for (int q = 0; q <= i; ++q) H[p][q] = A(p, q);
    // Multiplying before dividing keeps every step a whole number: C(4, 2) runs 1, 3, 6.
    auto binom = [](int n, int k) {
        double b = 1.0;
        for (int x = 1; x <= k; ++x) b = b * (n - k + x) / x;
        return b;
    };
    // Ascending orders make sure that every lower S used below is ready. For p = 1, q = 0 the step
    // is S(1, 0) = (A(1, 0) - w(1, 0) S(0, 0)) / w(0, 0).
    for (int q = 0; q <= i; ++q)
        for (int p = 0; p <= j; ++p) {
            std::vector<double> s(static_cast<size_t>(d.dim));
            for (int c = 0; c < d.dim; ++c) {
                double x = H[p][q][static_cast<size_t>(c)];
                for (int a = 0; a <= p; ++a)
                    for (int b = 0; b <= q; ++b) {
                        // This term holds the unknown S(p, q) itself; it stays on the left and
                        // becomes the division by w(0, 0) below.
                        if (a == 0 && b == 0) continue;
                        x -= binom(p, a) * binom(q, b) * H[a][b][static_cast<size_t>(d.dim)] *
                             S[p - a][q - b][static_cast<size_t>(c)];
                    }
                s[static_cast<size_t>(c)] = x / H[0][0][static_cast<size_t>(d.dim)];
            }
            S[p][q] = s;
        }
    return S[j][i];
}

// Asks the kernel's evaluator, unlike srf_sum, so the two can be compared.
std::vector<double> srf_point(KV_SURFACE* srf, double u, double v)
{
    std::vector<double> P(static_cast<size_t>(srf->dim));
    kv_eval_srf_pt(u, v, srf, P.data());
    return P;
}

SrfData sphere_data(double r, const double* c)
{
    // Circle of 9 points (quarter arcs, weights 1, s, 1, ...) around, and a
    // half circle of 5 points from south to north pole.
    const double s = std::sqrt(0.5);
    const double cx[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1};
    const double cy[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
    const double cw[9] = {1, s, 1, s, 1, s, 1, s, 1};
    const double hr[5] = {0, 1, 1, 1, 0};    // radius factor
    const double hz[5] = {-1, -1, 0, 1, 1};  // height factor
    const double hw[5] = {1, s, 1, s, 1};
    SrfData d;
    d.dim = 3;
    d.mu = 2;
    d.mv = 2;
    d.nu = 7;  // 9 points - degree 2
    d.nv = 3;
    // Each inner knot is double, which in degree 2 makes the surface pass through the circle at
    // the joints and separates the four quarter arcs.
    d.ku = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4};
    d.kv = {0, 0, 1, 1, 2, 2};
    d.rat = 1;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 9; ++i) {
            // A radius factor of 0 in the first and last rows puts all nine poles of the row on
            // one point, so both v ends are degenerate edges.
            d.pts.push_back(c[0] + r * hr[j] * cx[i]);
            d.pts.push_back(c[1] + r * hr[j] * cy[i]);
            d.pts.push_back(c[2] + r * hz[j]);
            // The weight is the product of both circles' weights; where two arc corners meet, as
            // at i = 1, j = 1, it is s * s = 0.5.
            d.pts.push_back(cw[i] * hw[j]);
        }
    return d;
}

SrfData torus_data(double R, double r)
{
    const double s = std::sqrt(0.5);
    const double cx[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1};
    const double cy[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
    const double cw[9] = {1, s, 1, s, 1, s, 1, s, 1};
    SrfData d;
    d.mu = d.mv = 2;
    d.nu = d.nv = 7;
    d.ku = d.kv = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4};
    d.rat = 1;
    for (int j = 0; j < 9; ++j)
        for (int i = 0; i < 9; ++i) {
            // v runs round the tube and u round the z axis. With R = 3 and r = 1 the ring radius
            // is 4 at j = 0, the outer side, and 2 at j = 4, the inner side.
            const double rad = R + r * cx[j];
            d.pts.insert(d.pts.end(), {rad * cx[i], rad * cy[i], r * cy[j], cw[i] * cw[j]});
        }
    return d;
}

// An open tube about the z axis without caps: u goes round the circle, and v rises linearly from
// height 0 to h.
SrfData cylinder_data(double r, double h)
{
    const double s = std::sqrt(0.5);
    const double cx[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1};
    const double cy[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
    const double cw[9] = {1, s, 1, s, 1, s, 1, s, 1};
    SrfData d;
    d.dim = 3;
    d.mu = 2;
    d.mv = 1;
    d.nu = 7;
    d.nv = 1;
    d.ku = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4};
    d.kv = {0, 1};
    d.rat = 1;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 9; ++i) {
            d.pts.push_back(r * cx[i]);
            d.pts.push_back(r * cy[i]);
            d.pts.push_back(h * j);
            d.pts.push_back(cw[i]);
        }
    return d;
}

SrfData wavy_data(int rat)
{
    SrfData d;
    d.dim = 3;
    d.mu = 3;
    d.mv = 2;
    // u: 0 0 0 | 1 2 2 3 | 4 4 4 (double knot at 2), spans 5 (one empty).
    d.nu = 5;
    d.ku = {0, 0, 0, 1, 2, 2, 3, 4, 4, 4};
    // v: 0 0 | 1.5 1.5 (full multiplicity) 2.5 | 3 3, spans 4 (one empty).
    d.nv = 4;
    d.kv = {0, 0, 1.5, 1.5, 2.5, 3, 3};
    d.rat = rat;
    const int cu = d.nu + d.mu, cv = d.nv + d.mv;
    for (int j = 0; j < cv; ++j)
        for (int i = 0; i < cu; ++i) {
            const double x = i + 0.3 * std::sin(1.7 * j), y = j + 0.2 * std::cos(i);
            const double z = std::sin(0.9 * i + 0.4) * std::cos(0.6 * j) + 0.1 * i * j;
            // The sine term is mapped to [0, 1], so weights stay between 0.7 and 1.6 and never
            // reach zero.
            const double w = rat ? 0.7 + 0.9 * (0.5 + 0.5 * std::sin(2.3 * i + 1.1 * j)) : 1.0;
            // Multiplying the poles beforehand for rat -1 makes it describe the same surface as
            // rat 1, only stored differently.
            const double k = rat == -1 ? w : 1.0;
            d.pts.push_back(x * k);
            d.pts.push_back(y * k);
            d.pts.push_back(z * k);
            if (rat) d.pts.push_back(w);
        }
    return d;
}

SrfData wave_data()
{
    SrfData d;
    d.mu = d.mv = 3;
    d.nu = 3;
    d.nv = 2;
    d.ku = {0, 0, 0, 1, 2, 3, 3, 3};
    d.kv = {0, 0, 0, 1, 2, 2, 2};
    // The limits 5 and 6 are nv + 3 and nu + 3 and must follow any change of the span counts.
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 6; ++i)
            d.pts.insert(d.pts.end(), {0.6 * i, 0.5 * j, 0.3 * std::sin(i + 2 * j)});
    return d;
}

SrfData wall_data()
{
    SrfData d;
    d.mu = d.mv = 3;
    d.nu = d.nv = 2;
    d.ku = d.kv = {0, 0, 0, 1, 2, 2, 2};
    // The sheet stands upright near y = 1 and spans z from -1 to 1, so it cuts through the
    // wave_data sheet, whose heights stay within 0.3 of zero.
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i)
            d.pts.insert(d.pts.end(), {0.5 + 0.6 * i, 1.0 + 0.15 * std::cos(i + j), -1 + 0.5 * j});
    return d;
}

// Clamped cubic knots with unit spans, n + 5 values in all: n = 2 gives 0 0 0 1 2 2 2.
std::vector<double> cubic_knots(int n)
{
    std::vector<double> k = {0, 0};
    for (int i = 0; i <= n; ++i) k.push_back(i);
    k.push_back(n);
    k.push_back(n);
    return k;
}

// Sets only degrees, span counts and knots. The caller has to append (nu + 3) * (nv + 3) poles, u
// fastest, before the description can be used.
SrfData cubic_data(int nu, int nv)
{
    SrfData d;
    d.mu = d.mv = 3;
    d.nu = nu;
    d.nv = nv;
    d.ku = cubic_knots(nu);
    d.kv = cubic_knots(nv);
    return d;
}

// The pole formula of wave_data on n by n spans, so the sheet grows with n while its waves keep
// their size.
SrfData wave_net(int n)
{
    SrfData d;
    d.mu = d.mv = 3;
    d.nu = d.nv = n;
    d.ku = {0, 0, 0};
    for (int k = 1; k < n; ++k) d.ku.push_back(k);
    for (int k = 0; k < 3; ++k) d.ku.push_back(n);
    d.kv = d.ku;
    for (int j = 0; j < n + 3; ++j)
        for (int i = 0; i < n + 3; ++i)
            d.pts.insert(d.pts.end(), {0.6 * i, 0.5 * j, 0.3 * std::sin(i + 2 * j)});
    return d;
}

SrfData wall_net(int n)
{
    // Only the knots and degrees are wanted from wave_net; its poles are dropped and replaced by
    // the same number of wall poles.
    SrfData d = wave_net(n);
    d.pts.clear();
    for (int j = 0; j < n + 3; ++j)
        for (int i = 0; i < n + 3; ++i)
            d.pts.insert(d.pts.end(), {0.5 + 0.6 * i, 1.0 + 0.15 * std::cos(i + j), -1 + 0.5 * j});
    return d;
}

// Gives srf a record whose method table has just eval filled in, the rest being zero. On success
// the property list owns the record, so the caller must not free it; null means that an allocation
// or the attaching failed.
KV_SRF_PRC* attach_srf_prc(KV_SURFACE* srf,
                           int (*eval)(double u, double v, int nu, int nv, KV_SURFACE* srf,
                                       double** out))
{
    auto* rec = static_cast<KV_SRF_PRC*>(kv_alloc_zero(1, sizeof(KV_SRF_PRC)));
    if (!rec) return nullptr;
    rec->owner = srf;
    rec->master = rec;
    rec->methods = static_cast<KV_SRF_PRC_METHODS*>(kv_alloc_zero(1, sizeof(KV_SRF_PRC_METHODS)));
    if (rec->methods) rec->methods->eval = eval;
    // From here the property list frees the record with its methods.
    if (rec->methods && kv_prop_set(&srf->props, rec, KV_PROP_SRF_PRC, sizeof(KV_SRF_PRC), 1) == 1)
        return rec;
    // The methods go first, because their pointer is stored inside the record.
    kv_free(&rec->methods, sizeof(KV_SRF_PRC_METHODS));
    kv_free(&rec, sizeof(KV_SRF_PRC));
    return nullptr;
}

SrfData corner_sheet(bool b)
{
    SrfData d;
    d.mu = d.mv = 3;
    d.nu = d.nv = 2;
    const double o = b ? -1 : 0;
    d.ku = {o, o, o, o + 1, o + 2, o + 2, o + 2};
    d.kv = d.ku;
    // These are the means of three consecutive inner knots, for instance (0 + 0 + 1) / 3 = 1/3.
    // Poles placed there make the cubic reproduce linear functions exactly, so x and y of the
    // first sheet equal u and v.
    const double g[5] = {o, o + 1.0 / 3, o + 1, o + 5.0 / 3, o + 2};
    const double c = std::sqrt(0.75), s = 0.5;
    for (double y : g)
        for (double x : g) {
            // Both sheets pass through (1, 1, 0): the tilted one at u = v = 1, the upright plane
            // at u = v = 0. As c * c + s * s = 1, the plane is traversed at unit speed in u.
            if (b)
                d.pts.insert(d.pts.end(), {1 + c * x, 1 + s * x, y});
            else
                d.pts.insert(d.pts.end(), {x, y, 0.3 * (x - 1) + 0.1 * (x - 1) * (y - 1)});
        }
    return d;
}

SrfData greville_bicubic(int nu, int nv,
                         const std::function<std::array<double, 3>(double, double, int, int)>& f)
{
    // Averages the three inner knots of pole i. The leading 0 is fixed, which fits because
    // cubic_knots starts at 0. With two spans, pole 1 gives (0 + 0 + 1) / 3.
    auto greville = [](const std::vector<double>& k, int i) {
        std::vector<double> g = {0};
        g.insert(g.end(), k.begin(), k.end());
        g.push_back(k.back());
        return (g[i + 1] + g[i + 2] + g[i + 3]) / 3;
    };
    SrfData d = cubic_data(nu, nv);
    for (int j = 0; j < nv + 3; ++j)
        for (int i = 0; i < nu + 3; ++i) {
            // f receives the pole's averaged parameters and its indices, so returning {u, v, 0}
            // yields a flat sheet with x = u and y = v.
            const std::array<double, 3> p = f(greville(d.ku, i), greville(d.kv, j), i, j);
            d.pts.insert(d.pts.end(), p.begin(), p.end());
        }
    return d;
}

int seed_ssi_work(KV_SSI_WORK* w, KV_SURFACE* a, KV_SURFACE* b, double eps, bool keep_cache)
{
    w->srfA = a;
    w->srfB = b;
    w->eps = eps;
    int st = 0;
    if (a && b) kv_ssi_seeds(a, b, nullptr, eps, &w->treeA, &w->treeB, &st);
    // A missing tree counts as a failure even at status 0, so kv_ssi_get runs only with both
    // trees. If a surface is null, no seeding happens and the trees are those that w already held.
    if (st == 0 && !(w->treeA && w->treeB)) st = 1;
    if (st == 0) kv_ssi_get(w, eps, &st);
    // Runs after a failure as well, so unless keep_cache is set the stack is released on every
    // path.
    if (!keep_cache) kv_free_ssi_stack(&w->stack);
    return st;
}

}  // namespace kvtest
