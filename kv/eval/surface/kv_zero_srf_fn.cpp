// kv_zero_srf_fn.cpp: function patches of horizons, reflection lines and
// plane sections, and the zero-curve driver for surfaces.
#include "kv/eval/surface/kv_zero_srf_fn.h"

#include <cmath>
#include <cstring>

#include "kv/construct/surface/kv_srf_copy.h"
#include "kv/eval/surface/kv_bibez.h"
#include "kv/intersect/ssi/kv_xss_drive.h"
#include "kv/intersect/ssi/kv_xss_header.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_vec.h"

namespace {

int zsf_size(const KV_SURFACE* p)
{
    return p->dim + ((p->ratu || p->ratv) ? 1 : 0);
}

// Node (i, j) of a bi-Bezier patch (i along u).
KV_SNODE* zsf_node(KV_SURFACE* p, int i, int j)
{
    KV_SNODE* n = p->node0;
    for (; i > 0; --i) n = n->unext;
    for (; j > 0; --j) n = n->vnext;
    return n;
}

// A new patch with every stored coordinate 0.
KV_SURFACE* zsf_new_zero(int mu, int mv, int ratu, int ratv, int dim)
{
    KV_SURFACE* p = kv_bibez_new(mu, mv, ratu, ratv, dim);
    if (!p) return nullptr;
    double zero[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    kv_srf_set_all_cp(p, zero);
    return p;
}

void zsf_free(KV_SURFACE*& p)
{
    if (p) kv_bibez_free(&p);
}

double zsf_binom(int n, int k)
{
    if (k < 0 || k > n) return 0.0;
    double c = 1.0;
    for (int i = 1; i <= k; ++i) c = c * (n - k + i) / i;
    return c;
}

// Scales a scalar patch by 1 / its largest control magnitude, so that its
// values compare with distance tolerances whatever the span's size.
void zsf_normalise(KV_SURFACE* p)
{
    double big = 0.0;
    KV_SNODE* col = p->node0;
    for (int i = 0; i <= p->mu; ++i, col = col->unext) {
        KV_SNODE* n = col;
        for (int j = 0; j <= p->mv; ++j, n = n->vnext) big = std::fmax(big, std::fabs(n->Pw[0]));
    }
    if (!(big > 0.0)) return;
    col = p->node0;
    for (int i = 0; i <= p->mu; ++i, col = col->unext) {
        KV_SNODE* n = col;
        for (int j = 0; j <= p->mv; ++j, n = n->vnext) n->Pw[0] /= big;
    }
}

// Which sides of a homogeneous patch (0: u = 0, 1: u = 1, 2: v = 0,
// 3: v = 1) collapse to one point, relative to the patch's size, into
// out[0 .. 3]; none when a weight is 0.  The points are read once.
void zsf_collapsed(KV_SURFACE* H, bool* out)
{
    for (int k = 0; k < 4; ++k) out[k] = false;
    if (zsf_size(H) < 4) return;
    const int mu = H->mu, mv = H->mv, row = mv + 1;
    // Patches of degree past 8 read their side points again from the net.
    constexpr int kMaxNodes = 9 * 9;
    double X[kMaxNodes * 3];
    const bool kept = (mu + 1) * row <= kMaxNodes;
    double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    bool finite = true;
    KV_SNODE* col = H->node0;
    for (int i = 0; i <= mu && finite; ++i, col = col->unext) {
        KV_SNODE* n = col;
        for (int j = 0; j <= mv && finite; ++j, n = n->vnext) {
            const double* p = n->Pw;
            finite = p[3] != 0.0;
            for (int c = 0; c < 3 && finite; ++c) {
                const double x = p[c] / p[3];
                if (kept) X[(i * row + j) * 3 + c] = x;
                lo[c] = std::fmin(lo[c], x);
                hi[c] = std::fmax(hi[c], x);
            }
        }
    }
    if (finite) {
        const double size = std::hypot(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]);
        for (int k = 0; k < 4; ++k) {
            const bool along_v = k < 2;  // the side runs along v
            const int n = along_v ? mv : mu;
            const int at = (k == 1) ? mu : (k == 3) ? mv : 0;
            auto pt = [&](int s, double* Y) {
                const int i = along_v ? at : s, j = along_v ? s : at;
                if (kept) {
                    for (int c = 0; c < 3; ++c) Y[c] = X[(i * row + j) * 3 + c];
                } else {
                    const double* p = zsf_node(H, i, j)->Pw;
                    for (int c = 0; c < 3; ++c) Y[c] = p[c] / p[3];
                }
            };
            double X0[3], Y[3];
            pt(0, X0);
            bool same = true;
            for (int s = 1; s <= n && same; ++s) {
                pt(s, Y);
                same = !(std::hypot(Y[0] - X0[0], Y[1] - X0[1], Y[2] - X0[2]) > 1e-12 * size);
            }
            out[k] = same;
        }
    }
}

// Divides a function patch by u, 1 - u, v or 1 - v where its side k (as
// above) is zero and the surface side collapsed: along a pole the normal
// vanishes, so horizon and reflection functions vanish along the whole
// side although the curves only cross it.  The factor is positive inside,
// so the zero set and signs are unchanged.  R itself when nothing is
// divided, else a new patch (R freed); null when the heap fails.
KV_SURFACE* zsf_unpole(KV_SURFACE* R, KV_SURFACE* H)
{
    bool collapsed[4];
    zsf_collapsed(H, collapsed);
    for (int k = 0; k < 4; ++k) {
        if (!collapsed[k]) continue;
        for (;;) {
            const bool along_v = k < 2;
            const int m = along_v ? R->mu : R->mv;
            if (m <= 1) break;
            double big = 0.0, edge = 0.0;
            KV_SNODE* col = R->node0;
            for (int i = 0; i <= R->mu; ++i, col = col->unext) {
                KV_SNODE* n = col;
                for (int j = 0; j <= R->mv; ++j, n = n->vnext) {
                    const double x = std::fabs(n->Pw[0]);
                    big = std::fmax(big, x);
                    const int a = along_v ? i : j;
                    if (a == ((k & 1) ? m : 0)) edge = std::fmax(edge, x);
                }
            }
            if (!(big > 0.0) || edge > 1e-10 * big) break;
            KV_SURFACE* G = along_v ? kv_bibez_new(m - 1, R->mv, 0, 0, 1) : kv_bibez_new(R->mu, m - 1, 0, 0, 1);
            if (!G) {
                zsf_free(R);
                return nullptr;
            }
            for (int i = 0; i <= G->mu; ++i)
                for (int j = 0; j <= G->mv; ++j) {
                    const int a = along_v ? i : j;
                    // f = t g:  g_a = f_(a+1) m / (a + 1);  f = (1 - t) g:  g_a = f_a m / (m - a).
                    const int src = (k & 1) ? a : a + 1;
                    const double scale = (k & 1) ? double(m) / (m - a) : double(m) / (a + 1);
                    const int si = along_v ? src : i, sj = along_v ? j : src;
                    zsf_node(G, i, j)->Pw[0] = zsf_node(R, si, sj)->Pw[0] * scale;
                }
            zsf_free(R);
            R = G;
        }
    }
    return R;
}

// Whether a homogeneous patch's weights are all one positive value.  The
// surfaces are made rational before they are cut into patches, so most
// arrive with every weight 1: their differences then carry weight 0
// exactly, the minors with the weight row vanish, and the horizon is
// w^3 V . (Pu x Pv) or w^3 (E - P) . (Pu x Pv), w > 0 keeping its signs,
// of far lower degree along a view direction.
bool zsf_even_weights(KV_SURFACE* H)
{
    if (zsf_size(H) != 4) return false;
    const double w = H->node0->Pw[3];
    if (!(w > 0.0)) return false;
    for (int i = 0; i <= H->mu; ++i)
        for (int j = 0; j <= H->mv; ++j)
            if (zsf_node(H, i, j)->Pw[3] != w) return false;
    return true;
}

// Forward differences along u (along_u) or v.
KV_SURFACE* zsf_diff(KV_SURFACE* P, bool along_u)
{
    const int m = along_u ? P->mu : P->mv;
    const int dm = m <= 1 ? 1 : m - 1;
    KV_SURFACE* D = along_u ? kv_bibez_new(dm, P->mv, P->ratu, P->ratv, P->dim)
                            : kv_bibez_new(P->mu, dm, P->ratu, P->ratv, P->dim);
    if (!D) return nullptr;
    const int np = zsf_size(P);
    const int ou = along_u ? dm : P->mu, ov = along_u ? P->mv : dm;
    for (int i = 0; i <= ou; ++i)
        for (int j = 0; j <= ov; ++j) {
            double* d = zsf_node(D, i, j)->Pw;
            // With degree 1 or less the second row repeats the first.
            int a = along_u ? i : j;
            if (m <= 1) a = 0;
            if (m == 0) {
                for (int k = 0; k < np; ++k) d[k] = 0.0;
                continue;
            }
            const double* p0 = along_u ? zsf_node(P, a, j)->Pw : zsf_node(P, i, a)->Pw;
            const double* p1 = along_u ? zsf_node(P, a + 1, j)->Pw : zsf_node(P, i, a + 1)->Pw;
            for (int k = 0; k < np; ++k) d[k] = p1[k] - p0[k];
        }
    return D;
}

// The horizon of a patch of low degree without varying weights is worked
// on flat tables in the scaled basis (each control value times its
// binomials), where products are plain convolutions: the general route
// builds and walks five node nets for each of the many spans.
constexpr int kZfMaxDeg = 6;                       // H's degree each way
constexpr int kZfCap = (3 * kZfMaxDeg) * (3 * kZfMaxDeg);  // R's nodes at most

// The binomials of degree n into t[0 .. n], from Pascal's triangle kept
// to the largest degree the flat route meets (integers, so exact).
void zsf_binoms(int n, double* t)
{
    static const auto rows = [] {
        struct Rows {
            double c[3 * kZfMaxDeg + 1][3 * kZfMaxDeg + 1];
        } r{};
        for (int m = 0; m <= 3 * kZfMaxDeg; ++m) {
            r.c[m][0] = r.c[m][m] = 1.0;
            for (int k = 1; k < m; ++k) r.c[m][k] = r.c[m - 1][k - 1] + r.c[m - 1][k];
        }
        return r;
    }();
    for (int k = 0; k <= n; ++k) t[k] = rows.c[n][k];
}

// acc (p + r by q + s, row length q + s + 1) += x a * b, a and b scaled.
// S1 is s + 1 when fixed (0: s + 1): the rows of b are short, and a
// loop of known length is unrolled into vector steps.
template <int S1>
void zsf_conv_rows(const double* a, int p, int q, const double* b, int r, int s, double x,
                   double* acc)
{
    const int n = S1 > 0 ? S1 : s + 1;
    const int row = q + n;
    for (int i = 0; i <= p; ++i)
        for (int j = 0; j <= q; ++j) {
            const double av = x * a[i * (q + 1) + j];
            if (av == 0.0) continue;
            for (int k = 0; k <= r; ++k) {
                double* out = acc + (i + k) * row + j;
                const double* bk = b + k * n;
                for (int l = 0; l < n; ++l) out[l] += av * bk[l];
            }
        }
}

void zsf_conv(const double* a, int p, int q, const double* b, int r, int s, double x, double* acc)
{
    switch (s + 1) {
    case 3: zsf_conv_rows<3>(a, p, q, b, r, s, x, acc); break;
    case 4: zsf_conv_rows<4>(a, p, q, b, r, s, x, acc); break;
    case 6: zsf_conv_rows<6>(a, p, q, b, r, s, x, acc); break;
    default: zsf_conv_rows<0>(a, p, q, b, r, s, x, acc); break;
    }
}

// H's net read once: node (i, j) at pts + 4 (i (mv + 1) + j), its stored
// coordinates (three or four).
void zsf_flat_net(KV_SURFACE* H, double* pts)
{
    const int np = zsf_size(H);
    KV_SNODE* col = H->node0;
    for (int i = 0; i <= H->mu; ++i, col = col->unext) {
        KV_SNODE* x = col;
        for (int j = 0; j <= H->mv; ++j, x = x->vnext)
            for (int k = 0; k < np && k < 4; ++k) pts[4 * (i * (H->mv + 1) + j) + k] = x->Pw[k];
    }
}

// Coordinate k of H's differences along u (along_u) or v, scaled, as
// zsf_diff makes them: degree 1 or less gives degree 1 with equal rows.
// pts is H's net as zsf_flat_net reads it.
void zsf_flat_diff(const KV_SURFACE* H, const double* pts, bool along_u, int k, double* out,
                   int* ou, int* ov)
{
    const int m = along_u ? H->mu : H->mv;
    const int dm = m <= 1 ? 1 : m - 1;
    *ou = along_u ? dm : H->mu;
    *ov = along_u ? H->mv : dm;
    double bu[kZfMaxDeg + 1], bv[kZfMaxDeg + 1];
    zsf_binoms(*ou, bu);
    zsf_binoms(*ov, bv);
    const int row = H->mv + 1;
    for (int i = 0; i <= *ou; ++i)
        for (int j = 0; j <= *ov; ++j) {
            int a = along_u ? i : j;
            if (m <= 1) a = 0;
            double d = 0.0;
            if (m > 0) {
                const int i0 = along_u ? a : i, j0 = along_u ? j : a;
                const int i1 = along_u ? a + 1 : i, j1 = along_u ? j : a + 1;
                d = pts[4 * (i1 * row + j1) + k] - pts[4 * (i0 * row + j0) + k];
            }
            out[i * (*ov + 1) + j] = d * bu[i] * bv[j];
        }
}

// The horizon function of H (no varying weights, degrees within
// kZfMaxDeg): E . (Du x Dv) along a direction (E[3] 0), else
// (h3 E - E[3] H) . (Du x Dv) with h3 H's weight (1 when not rational).
KV_SURFACE* zsf_horizon_flat(KV_SURFACE* H, const double* E)
{
    static thread_local double du[3][kZfCap], dv[3][kZfCap], n[3][kZfCap], acc[kZfCap];
    double pts[4 * (kZfMaxDeg + 1) * (kZfMaxDeg + 1)];
    zsf_flat_net(H, pts);
    int pu = 0, qu = 0, pv = 0, qv = 0;
    for (int k = 0; k < 3; ++k) {
        zsf_flat_diff(H, pts, true, k, du[k], &pu, &qu);
        zsf_flat_diff(H, pts, false, k, dv[k], &pv, &qv);
    }
    const int nu = pu + pv, nv = qu + qv;
    const int nn = (nu + 1) * (nv + 1);
    for (int k = 0; k < 3; ++k) {
        const int a = (k + 1) % 3, b = (k + 2) % 3;
        for (int t = 0; t < nn; ++t) n[k][t] = 0.0;
        zsf_conv(du[a], pu, qu, dv[b], pv, qv, 1.0, n[k]);
        zsf_conv(du[b], pu, qu, dv[a], pv, qv, -1.0, n[k]);
    }
    int ru = nu, rv = nv;
    if (E[3] == 0.0) {
        for (int t = 0; t < nn; ++t) acc[t] = E[0] * n[0][t] + E[1] * n[1][t] + E[2] * n[2][t];
    } else {
        ru = nu + H->mu;
        rv = nv + H->mv;
        for (int t = 0; t < (ru + 1) * (rv + 1); ++t) acc[t] = 0.0;
        const int np = zsf_size(H);
        double g[(kZfMaxDeg + 1) * (kZfMaxDeg + 1)], bu[kZfMaxDeg + 1], bv[kZfMaxDeg + 1];
        zsf_binoms(H->mu, bu);
        zsf_binoms(H->mv, bv);
        for (int k = 0; k < 3; ++k) {
            for (int i = 0; i <= H->mu; ++i)
                for (int j = 0; j <= H->mv; ++j) {
                    const double* h = pts + 4 * (i * (H->mv + 1) + j);
                    const double h3 = np > 3 ? h[3] : 1.0;
                    g[i * (H->mv + 1) + j] = (E[k] * h3 - E[3] * h[k]) * bu[i] * bv[j];
                }
            zsf_conv(g, H->mu, H->mv, n[k], nu, nv, 1.0, acc);
        }
    }
    KV_SURFACE* R = kv_bibez_new(ru, rv, 0, 0, 1);
    if (!R) return nullptr;
    double bu[3 * kZfMaxDeg + 1], bv[3 * kZfMaxDeg + 1];
    zsf_binoms(ru, bu);
    zsf_binoms(rv, bv);
    KV_SNODE* col = R->node0;
    for (int i = 0; i <= ru; ++i, col = col->unext) {
        KV_SNODE* x = col;
        for (int j = 0; j <= rv; ++j, x = x->vnext) x->Pw[0] = acc[i * (rv + 1) + j] / (bu[i] * bv[j]);
    }
    return R;
}

}  // namespace

KV_SURFACE* kv_srf_dot_patch(KV_SURFACE* patch, const double* vec)
{
    KV_SURFACE* R = kv_bibez_new(patch->mu, patch->mv, 0, 0, 1);
    if (!R) return nullptr;
    const int np = zsf_size(patch);
    for (int i = 0; i <= patch->mu; ++i)
        for (int j = 0; j <= patch->mv; ++j) {
            const double* p = zsf_node(patch, i, j)->Pw;
            double s = 0.0;
            for (int k = 0; k < np; ++k) s += vec[k] * p[k];
            zsf_node(R, i, j)->Pw[0] = s;
        }
    return R;
}

void kv_srf_set_all_cp(KV_SURFACE* srf, const double* vec)
{
    if (!srf || !srf->node0) return;
    const int np = zsf_size(srf);
    const int cu = srf->nu + srf->mu, cv = srf->nv + srf->mv;
    KV_SNODE* row = srf->node0;
    for (int i = 0; i < cu && row; ++i, row = row->unext) {
        KV_SNODE* n = row;
        for (int j = 0; j < cv && n; ++j, n = n->vnext) std::memcpy(n->Pw, vec, sizeof(double) * np);
    }
}

KV_SURFACE* kv_srf_diff_u(KV_SURFACE* patch)
{
    return zsf_diff(patch, true);
}

KV_SURFACE* kv_srf_diff_v(KV_SURFACE* patch)
{
    return zsf_diff(patch, false);
}

int kv_srf_prod_add(KV_SURFACE* A, int ia, KV_SURFACE* B, int ib, double x, KV_SURFACE* R, int ir)
{
    const int p = A->mu, q = A->mv, r = B->mu, s = B->mv;
    if (R->mu != p + r || R->mv != q + s) return -1;
    const bool a_one = ia >= zsf_size(A), b_one = ib >= zsf_size(B);
    // The binomials of each degree once (degrees past the tables are
    // counted out term by term), and the nodes walked step by step rather
    // than from the patch's first node for every term: the patches of
    // horizons of bicubics reach degree 8 each way, and these products
    // were most of the function's cost.  Same terms in the same order.
    constexpr int kMax = 64;
    double bp[kMax], bq[kMax], br[kMax], bs[kMax], brp[kMax], bsq[kMax];
    auto table = [](int n, double* t) {
        for (int k = 0; n < kMax && k <= n; ++k) t[k] = zsf_binom(n, k);
    };
    auto bin = [](int n, const double* t, int k) { return n < kMax ? t[k] : zsf_binom(n, k); };
    table(p, bp);
    table(q, bq);
    table(r, br);
    table(s, bs);
    table(r + p, brp);
    table(s + q, bsq);
    constexpr int kFlat = 16;
    if (r < kFlat && s < kFlat && r + p < kMax && s + q < kMax) {
        // B's values gathered once into a flat table; the terms keep their
        // order and rounding.
        double bt[kFlat * kFlat];
        KV_SNODE* bcol = B->node0;
        for (int k = 0; k <= r; ++k, bcol = bcol->unext) {
            KV_SNODE* bn = bcol;
            for (int l = 0; l <= s; ++l, bn = bn->vnext) bt[k * kFlat + l] = b_one ? 1.0 : bn->Pw[ib];
        }
        KV_SNODE* acol = A->node0;
        KV_SNODE* rcol = R->node0;
        for (int i = 0; i <= p; ++i, acol = acol->unext, rcol = rcol->unext) {
            KV_SNODE* an = acol;
            KV_SNODE* rn = rcol;
            for (int j = 0; j <= q; ++j, an = an->vnext, rn = rn->vnext) {
                const double av = a_one ? 1.0 : an->Pw[ia];
                if (av == 0.0) continue;
                const double ca = bp[i] * bq[j] * x * av;
                KV_SNODE* rk = rn;
                for (int k = 0; k <= r; ++k, rk = rk->unext) {
                    const double ck = ca * br[k];
                    const double rp = brp[i + k];
                    const double* bk = bt + k * kFlat;
                    KV_SNODE* rl = rk;
                    for (int l = 0; l <= s; ++l, rl = rl->vnext) {
                        const double t = ck * bs[l] / (rp * bsq[j + l]);
                        rl->Pw[ir] += t * bk[l];
                    }
                }
            }
        }
        return 0;
    }
    KV_SNODE* acol = A->node0;
    KV_SNODE* rcol = R->node0;
    for (int i = 0; i <= p; ++i, acol = acol->unext, rcol = rcol->unext) {
        KV_SNODE* an = acol;
        KV_SNODE* rn = rcol;
        for (int j = 0; j <= q; ++j, an = an->vnext, rn = rn->vnext) {
            const double av = a_one ? 1.0 : an->Pw[ia];
            if (av == 0.0) continue;
            const double ca = bin(p, bp, i) * bin(q, bq, j) * x * av;
            KV_SNODE* bcol = B->node0;
            KV_SNODE* rk = rn;
            for (int k = 0; k <= r; ++k, bcol = bcol->unext, rk = rk->unext) {
                KV_SNODE* bn = bcol;
                KV_SNODE* rl = rk;
                for (int l = 0; l <= s; ++l, bn = bn->vnext, rl = rl->vnext) {
                    const double bv = b_one ? 1.0 : bn->Pw[ib];
                    const double t = ca * bin(r, br, k) * bin(s, bs, l) / (bin(r + p, brp, i + k) * bin(s + q, bsq, j + l));
                    rl->Pw[ir] += t * bv;
                }
            }
        }
    }
    return 0;
}

KV_SURFACE* kv_srf_normal_patch(KV_SURFACE* patch)
{
    KV_SURFACE* U = kv_srf_diff_u(patch);
    KV_SURFACE* V = U ? kv_srf_diff_v(patch) : nullptr;
    if (!V) {
        zsf_free(U);
        return nullptr;
    }
    if (patch->ratu || patch->ratv) {
        // d(P/w) is proportional to dP w - dw P: weight-free, same direction.
        KV_SURFACE* D[2] = {U, V};
        for (KV_SURFACE*& d : D) {
            KV_SURFACE* W = zsf_new_zero(d->mu + patch->mu, d->mv + patch->mv, 0, 0, 3);
            if (!W) {
                zsf_free(D[0]);
                zsf_free(D[1]);
                return nullptr;
            }
            for (int k = 0; k < 3; ++k) {
                kv_srf_prod_add(d, k, patch, 3, 1.0, W, k);
                kv_srf_prod_add(d, 3, patch, k, -1.0, W, k);
            }
            zsf_free(d);
            d = W;
        }
        U = D[0];
        V = D[1];
    }
    KV_SURFACE* N = zsf_new_zero(U->mu + V->mu, U->mv + V->mv, 0, 0, 3);
    if (N) {
        for (int k = 0; k < 3; ++k) {
            const int a = (k + 1) % 3, b = (k + 2) % 3;
            kv_srf_prod_add(U, a, V, b, 1.0, N, k);
            kv_srf_prod_add(U, b, V, a, -1.0, N, k);
        }
    }
    zsf_free(U);
    zsf_free(V);
    return N;
}

KV_SURFACE* kv_zd_horizon_fn(KV_SURFACE* H, void* data)
{
    const double* E = static_cast<const double*>(data);
    if (E[0] == 0.0 && E[1] == 0.0 && E[2] == 0.0 && E[3] == 0.0) return nullptr;
    const bool rat = (H->ratu || H->ratv) && !zsf_even_weights(H);
    if (!rat && H->mu <= kZfMaxDeg && H->mv <= kZfMaxDeg && zsf_size(H) >= 3) {
        KV_SURFACE* F = zsf_horizon_flat(H, E);
        if (F) F = zsf_unpole(F, H);
        if (F) zsf_normalise(F);
        return F;
    }
    KV_SURFACE* Du = kv_srf_diff_u(H);
    KV_SURFACE* Dv = Du ? kv_srf_diff_v(H) : nullptr;
    KV_SURFACE* R = nullptr;
    if (!Dv) {
        zsf_free(Du);
        return nullptr;
    }
    const int du = Du->mu + Dv->mu, dv = Du->mv + Dv->mv;
    if (!rat && E[3] == 0.0) {
        // det[E, H, Du, Dv] with E's and the differences' weights 0 and
        // H's 1 is V . (Du x Dv).
        R = zsf_new_zero(du, dv, 0, 0, 1);
        if (R)
            for (int k = 0; k < 3; ++k) {
                const int a = (k + 1) % 3, b = (k + 2) % 3;
                kv_srf_prod_add(Du, a, Dv, b, E[k], R, 0);
                kv_srf_prod_add(Du, b, Dv, a, -E[k], R, 0);
            }
    } else {
        // Laplace expansion along the first two columns: for rows r < s,
        // (E_r H_s - E_s H_r) times the complementary 2 x 2 minor of
        // [Du, Dv], signed (-1)^(r + s + 1).  M holds the six minors; those
        // with the weight row vanish for a non-rational patch.
        static const int pr[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
        KV_SURFACE* M = zsf_new_zero(du, dv, 0, 0, 6);
        // Each minor's two terms share it: E_r H_s - E_s H_r gathered into
        // one scalar patch G first halves the products of the high degree.
        KV_SURFACE* G = M ? kv_bibez_new(H->mu, H->mv, 0, 0, 1) : nullptr;
        R = G ? zsf_new_zero(du + H->mu, dv + H->mv, 0, 0, 1) : nullptr;
        if (R) {
            for (int m = 0; m < 6; ++m) {
                const int p = pr[m][0], q = pr[m][1];
                if (!rat && q == 3) continue;
                kv_srf_prod_add(Du, p, Dv, q, 1.0, M, m);
                kv_srf_prod_add(Du, q, Dv, p, -1.0, M, m);
            }
            for (int rs = 0; rs < 6; ++rs) {
                const int r = pr[rs][0], s = pr[rs][1];
                const int m = 5 - rs;  // the complementary pair
                if (!rat && pr[m][1] == 3) continue;
                const double sg = ((r + s + 1) % 2) ? -1.0 : 1.0;
                if (E[r] == 0.0 && E[s] == 0.0) continue;
                const int np = zsf_size(H);
                for (int i = 0; i <= H->mu; ++i)
                    for (int j = 0; j <= H->mv; ++j) {
                        const double* h = zsf_node(H, i, j)->Pw;
                        const double hs = s < np ? h[s] : 1.0, hr = r < np ? h[r] : 1.0;
                        zsf_node(G, i, j)->Pw[0] = sg * (E[r] * hs - E[s] * hr);
                    }
                kv_srf_prod_add(G, 0, M, m, 1.0, R, 0);
            }
        }
        zsf_free(G);
        zsf_free(M);
    }
    zsf_free(Du);
    zsf_free(Dv);
    if (R) R = zsf_unpole(R, H);
    if (R) zsf_normalise(R);
    return R;
}

KV_SURFACE* kv_zd_refl_fn(KV_SURFACE* patch, void* data)
{
    const KV_ZD_REFL* d = static_cast<const KV_ZD_REFL*>(data);
    double a[3], b[3];
    int fa = 0, fb = 0;
    if (!kv_v_unit_or_axis(d->a, a, 3, &fa) || !kv_v_unit_or_axis(d->b, b, 3, &fb)) return nullptr;
    KV_SURFACE* N = kv_srf_normal_patch(patch);
    if (!N) return nullptr;
    KV_SURFACE* NA = kv_srf_dot_patch(N, a);
    KV_SURFACE* NB = NA ? kv_srf_dot_patch(N, b) : nullptr;
    KV_SURFACE* R = NB ? zsf_new_zero(2 * N->mu, 2 * N->mv, 0, 0, 1) : nullptr;
    if (R) {
        const double k = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
        const double x = -(k + *d->c);
        kv_srf_prod_add(NA, 0, NB, 0, 2.0, R, 0);
        for (int i = 0; i < 3; ++i) kv_srf_prod_add(N, i, N, i, x, R, 0);
        R = zsf_unpole(R, patch);
    }
    if (R) {
        zsf_normalise(R);
        kv_update_box(R);
        R->node = R->node0;
    }
    zsf_free(N);
    zsf_free(NA);
    zsf_free(NB);
    return R;
}

KV_SURFACE* kv_zd_plane_fn(KV_SURFACE* patch, void* data)
{
    return kv_srf_dot_patch(patch, static_cast<const double*>(data));
}

void kv_zero_srf_fn(KV_XSS_3D_HEADER* hdr, KV_ZD_PATCH_FN callback, void* data, int flag,
                    int* status)
{
    int local = 0;
    if (!status) status = &local;
    if (!hdr) return;
    *status = 0;
    KV_SURFACE* own = hdr->srfB;
    if (!own) {
        *status = -1;
        return;
    }
    // Every patch handed to the callback is homogeneous (weight last).
    KV_SURFACE* copy = kv_srf_copy(own, nullptr);
    if (copy && !copy->ratu && !copy->ratv && !kv_srf_make_rational(copy)) {
        KV_OB* ob = copy;
        kv_delete(&ob);
        copy = nullptr;
    }
    if (!copy) {
        *status = -2;
        return;
    }
    if (copy->ratu == 1 || copy->ratv == 1) kv_srf_to_homogeneous(copy);
    hdr->srfB = copy;

    KV_ZD_FN fn{callback, data};
    // A plain record: the header class's operations never see it (srfA is
    // the function record, not a surface).
    KV_XSS_HEADER work;
    std::memset(static_cast<void*>(&work), 0, sizeof work);
    work.srfA = reinterpret_cast<KV_SURFACE*>(&fn);
    work.srfB = copy;
    work.eps = hdr->ftol;
    work.ftol = hdr->ftol;
    kv_zero_srf_run(&work, flag, status);

    if (*status == 0) {
        KV_CRVS* last = nullptr;
        if (hdr->x_crvs)
            for (KV_CRVS* c = hdr->x_crvs->crvs0; c; c = c->next) last = c;
        if (kv_xss_to_3d_header(hdr, &work, 1) != 0) {
            *status = -2;
        } else {
            KV_CRVS* c = last ? last->next : (hdr->x_crvs ? hdr->x_crvs->crvs0 : nullptr);
            for (; c; c = c->next) {
                KV_CURVE* crv = c->crv;
                if (!crv || !crv->bs0 || crv->form == 1) continue;
                KV_SPLINE* f = crv->bs0;
                KV_SPLINE* l = crv->bs0->prev;
                KV_NODE* e = l->node0;
                for (int k = 0; k < l->n + l->m - 1; ++k) e = e->next;
                const double* P = f->node0->Pw;
                const double* Q = e->Pw;
                const int np = f->dim + (f->rat ? 1 : 0);
                bool same = np == l->dim + (l->rat ? 1 : 0);
                for (int k = 0; same && k < np; ++k) same = std::fabs(P[k] - Q[k]) < kv_tol_dist;
                // Without a stored weight it counts as 1 on both ends.
                if (same) crv->form = 1;
            }
        }
    }
    kv_free_xss_lists(&work);
    KV_OB* ob = copy;
    kv_delete(&ob);
    hdr->srfB = own;
}
