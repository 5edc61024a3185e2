// kv_zero_set.cpp: boundary roots of a function over a surface's span grid
// and the resolution of cells into chains of root records.
#include "kv/eval/surface/kv_zero_set.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kv/construct/surface/kv_srf_bez_split.h"
#include "kv/construct/surface/kv_srf_net.h"
#include "kv/eval/curve/kv_fn_zeros.h"
#include "kv/eval/surface/kv_bibez.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_srf_span_poly.h"
#include "kv/eval/surface/kv_zero_fit.h"
#include "kv/intersect/ssi/kv_xss_recs.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"

namespace {

// A root attached to a cell.
struct ZsNode {
    ZsNode* next;
    int flag;
    KV_ZD_ROOT* root;
};

// A cell: its rectangle (umin, vmin, umax, vmax), function patch and roots.
struct ZsCell {
    double box[4];
    KV_SURFACE* fpatch;
    ZsNode* roots;
};

constexpr int kZsMaxDepth = 10;
constexpr int kZsMaxCount = 10;

// The grid: one at a time.
struct ZsGrid {
    KV_XSS_HEADER* hdr = nullptr;
    KV_SURFACE* srf = nullptr;
    KV_ZD_FN* fn = nullptr;
    int nu = 0, nv = 0;
    std::vector<double> uk, vk;  // span bounds, nu + 1 and nv + 1
    KV_SURFACE** span = nullptr;
    ZsCell** cell = nullptr;
    KV_SURFACE** fpatch = nullptr;
    std::vector<KV_SURFACE*> kept;  // patches of subdivided cells, freed with the grid
    bool heap = false;              // a heap failure happened
};
ZsGrid zs_grid;

// The edge search's work arrays, grown as edges of higher degree come.
double* zs_coef = nullptr;
double* zs_roots = nullptr;
int zs_cap = 0;
bool zs_cleanup_set = false;

void zs_work_free()
{
    kv_free(&zs_coef, 0);
    kv_free(&zs_roots, 0);
    zs_cap = 0;
}

bool zs_work_room(int n)
{
    if (n + 1 <= zs_cap) return true;
    if (!zs_cleanup_set) {
        kv_add_cleanup(zs_work_free);
        zs_cleanup_set = true;
    }
    const int cap = std::max(n + 1, 2 * zs_cap);
    auto* c = static_cast<double*>(kv_alloc_array(static_cast<size_t>(cap), sizeof(double)));
    auto* r = static_cast<double*>(kv_alloc_array(static_cast<size_t>(cap), sizeof(double)));
    if (!c || !r) {
        kv_free(&c, 0);
        kv_free(&r, 0);
        return false;
    }
    zs_work_free();
    zs_coef = c;
    zs_roots = r;
    zs_cap = cap;
    return true;
}

double zs_tol()
{
    return kv_tol_dist;
}

// Control node (k, l) of a one-span patch, k along u.
KV_SNODE* zs_node(KV_SURFACE* p, int k, int l)
{
    KV_SNODE* x = p->node0;
    for (int i = 0; i < k && x; ++i) x = x->unext;
    for (int j = 0; j < l && x; ++j) x = x->vnext;
    return x;
}

bool zs_rational(const KV_SURFACE* p)
{
    return p->ratu != 0 || p->ratv != 0;
}

bool zs_homogeneous(const KV_SURFACE* p)
{
    return p->ratu == -1 || p->ratv == -1;
}

// The function's control value, and the weighted one whose Bernstein sum
// is the numerator of a rational function.
double zs_value(const KV_SURFACE* p, const KV_SNODE* n)
{
    if (!zs_rational(p)) return n->Pw[0];
    return zs_homogeneous(p) ? n->Pw[0] / n->Pw[p->dim] : n->Pw[0];
}

double zs_weighted(const KV_SURFACE* p, const KV_SNODE* n)
{
    if (!zs_rational(p)) return n->Pw[0];
    return zs_homogeneous(p) ? n->Pw[0] : n->Pw[0] * n->Pw[p->dim];
}

// Least and largest control value of a function patch.
void zs_range(KV_SURFACE* p, double* lo, double* hi)
{
    *lo = HUGE_VAL;
    *hi = -HUGE_VAL;
    KV_SNODE* col = p->node0;
    for (int k = 0; k <= p->mu && col; ++k, col = col->unext) {
        KV_SNODE* x = col;
        for (int l = 0; l <= p->mv && x; ++l, x = x->vnext) {
            const double f = zs_value(p, x);
            *lo = std::min(*lo, f);
            *hi = std::max(*hi, f);
        }
    }
}

void zs_set_domain(KV_SURFACE* p, const double* box)
{
    *p->node0->u = box[0];
    *p->noden->u = box[2];
    *p->node0->v = box[1];
    *p->noden->v = box[3];
    kv_srf_check_unit_type(p);
}

void zs_free_list(ZsCell* c)
{
    while (c->roots) {
        ZsNode* n = c->roots;
        c->roots = n->next;
        kv_free(&n, sizeof(ZsNode));
    }
}

// The roots of one point: up to four twin pairs.
struct ZsPairs {
    KV_ZD_ROOT* p[4];
    KV_ZD_ROOT* q[4];
    int n = 0;
};

bool zs_unit2(double* d)
{
    const double len = std::hypot(d[0], d[1]);
    if (!(len > 0.0) || !std::isfinite(len)) return false;
    d[0] /= len;
    d[1] /= len;
    return true;
}

bool zs_unit3(double* d)
{
    const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (!(len > 0.0) || !std::isfinite(len)) return false;
    for (int i = 0; i < 3; ++i) d[i] /= len;
    return true;
}

// A twin pair at (u, v) with direction d and signs sp, sq in a chain of its
// own; false when a direction cannot be normalised (status 1) or the heap
// fails (heap flag).
bool zs_make_pair(double u, double v, const double* dir, int sp, int sq, ZsPairs* out, int* status)
{
    double d[2] = {dir[0], dir[1]};
    if (!zs_unit2(d)) {
        *status = 1;
        return false;
    }
    double P[3], Su[3], Sv[3];
    if (kv_eval_srf_d1(u, v, zs_grid.srf, P, Su, Sv) < 0) {
        *status = 1;
        return false;
    }
    double T[3];
    for (int i = 0; i < 3; ++i) T[i] = d[0] * Su[i] + d[1] * Sv[i];
    if (!zs_unit3(T)) {
        *status = 1;
        return false;
    }
    auto* p = static_cast<KV_ZD_ROOT*>(kv_alloc_zero(1, sizeof(KV_ZD_ROOT)));
    auto* q = static_cast<KV_ZD_ROOT*>(kv_alloc_zero(1, sizeof(KV_ZD_ROOT)));
    KV_XSS_PSEG* c = nullptr;
    if (p && q)
        c = kv_bld_xss_pseg(zs_grid.hdr->pseg0, reinterpret_cast<KV_SSI_TPT*>(p),
                            reinterpret_cast<KV_SSI_TPT*>(q), 0, 0, 0, 0);
    if (!c) {
        kv_free(&p, sizeof(KV_ZD_ROOT));
        kv_free(&q, sizeof(KV_ZD_ROOT));
        zs_grid.heap = true;
        return false;
    }
    if (!zs_grid.hdr->pseg0) zs_grid.hdr->pseg0 = c;
    KV_ZD_ROOT* r[2] = {p, q};
    for (int k = 0; k < 2; ++k) {
        KV_ZD_ROOT* x = r[k];
        x->next = x->prev = r[1 - k];
        x->chain = c;
        x->sign = k == 0 ? sp : sq;
        for (int i = 0; i < 3; ++i) {
            x->P[i] = P[i];
            x->T[i] = T[i];
        }
        x->u = u;
        x->v = v;
        x->du = d[0];
        x->dv = d[1];
        x->node = zs_grid.srf->node;
    }
    out->p[out->n] = p;
    out->q[out->n] = q;
    ++out->n;
    return true;
}

// The value and first and second partials of fp at (u, v) into D[0 .. 5],
// from z when it holds fp's flat form (z->mu > 0); 0, or -1.
int zs_fn_d2(KV_SURFACE* fp, const KV_ZD_BEZ* z, double u, double v, double* D)
{
    if (z && z->mu > 0) return kv_zero_bez_eval(z, u, v, 1, D);
    double F[4], Fu[4], Fv[4], Fuu[4], Fuv[4], Fvv[4];
    if (kv_eval_srf_d2(u, v, fp, F, Fu, Fv, Fuu, Fuv, Fvv) < 0) return -1;
    const double o[6] = {F[0], Fu[0], Fv[0], Fuu[0], Fuv[0], Fvv[0]};
    for (int k = 0; k < 6; ++k) D[k] = o[k];
    return 0;
}

// Root records at (u, v) of a function patch: one twin pair at a regular
// point; at a singular one a pair per branch direction (none at an
// isolated point).  The number of pairs.
int zs_roots_at(KV_SURFACE* fp, double u, double v, ZsPairs* out, int* status)
{
    const double tol = zs_tol();
    double D[6];
    if (zs_fn_d2(fp, nullptr, u, v, D) != 0) {
        *status = 1;
        return 0;
    }
    const double fu = D[1], fv = D[2];
    if (std::fabs(fu) >= tol || std::fabs(fv) >= tol) {
        const double d[2] = {fv, -fu};
        zs_make_pair(u, v, d, 1, -1, out, status);
        return out->n;
    }
    const double fuu = D[3], fuv = D[4], fvv = D[5];
    const double disc = fuv * fuv - fuu * fvv;
    if (disc < 0.0) return 0;
    const double r = std::sqrt(disc);
    double D1[2], D2[2];
    if (std::fabs(fuu) > tol) {
        D2[0] = -(fuv + r) / fuu;
        D2[1] = 1.0;
        D1[0] = (r - fuv) / fuu;
        D1[1] = 1.0;
    } else if (std::fabs(fvv) > tol) {
        D2[0] = 1.0;
        D2[1] = -(fuv + r) / fvv;
        D1[0] = 1.0;
        D1[1] = (r - fuv) / fvv;
    } else if (fuv > tol) {
        D1[0] = 0.0, D1[1] = 1.0;
        D2[0] = 1.0, D2[1] = 0.0;
    } else if (fuv < -tol) {
        D1[0] = 1.0, D1[1] = 0.0;
        D2[0] = 0.0, D2[1] = 1.0;
    } else {
        return 0;
    }
    for (double s : {1.0, -1.0}) {
        const double d[2] = {s * D1[0], s * D1[1]};
        zs_make_pair(u, v, d, 1, -2, out, status);
    }
    for (double s : {1.0, -1.0}) {
        const double d[2] = {s * D2[0], s * D2[1]};
        zs_make_pair(u, v, d, 2, -1, out, status);
    }
    return out->n;
}

// Whether (du, dv) at (u, v) points into the cell across a side the point
// lies on.
bool zs_points_in(const double* b, double u, double v, double du, double dv)
{
    const double tol = zs_tol();
    if (std::fabs(u - b[0]) <= tol && du > tol) return true;
    if (std::fabs(u - b[2]) <= tol && du < -tol) return true;
    if (std::fabs(v - b[1]) <= tol && dv > tol) return true;
    if (std::fabs(v - b[3]) <= tol && dv < -tol) return true;
    return false;
}

// Attaches the record when it is the cell's exit (+1) or entry (-1) there.
void zs_attach(ZsCell* c, KV_ZD_ROOT* r)
{
    const double tol = zs_tol();
    const double* b = c->box;
    if (r->u < b[0] - tol || r->u > b[2] + tol || r->v < b[1] - tol || r->v > b[3] + tol) return;
    bool take = false;
    if (r->sign == 1) take = !zs_points_in(b, r->u, r->v, r->du, r->dv);
    if (r->sign == -1) take = !zs_points_in(b, r->u, r->v, -r->du, -r->dv);
    if (!take) return;
    auto* n = static_cast<ZsNode*>(kv_alloc(sizeof(ZsNode)));
    if (!n) {
        zs_grid.heap = true;
        return;
    }
    n->next = c->roots;
    n->flag = 0;
    n->root = r;
    c->roots = n;
}

void zs_offer(ZsCell* c, const ZsPairs& pr)
{
    if (!c) return;
    for (int k = 0; k < pr.n; ++k) {
        zs_attach(c, pr.p[k]);
        zs_attach(c, pr.q[k]);
    }
}

ZsCell* zs_cell(int i, int j)
{
    if (i < 0 || j < 0 || i >= zs_grid.nu || j >= zs_grid.nv) return nullptr;
    return zs_grid.cell[i * zs_grid.nv + j];
}

// Roots at grid vertex (i, j), the value read from corner (k, l) of fp.
void zs_corner_roots(KV_SURFACE* fp, int k, int l, int i, int j)
{
    KV_SNODE* n = zs_node(fp, k, l);
    if (!n || std::fabs(zs_value(fp, n)) > zs_tol()) return;
    ZsPairs pr;
    int st = 0;
    zs_roots_at(fp, zs_grid.uk[i], zs_grid.vk[j], &pr, &st);
    for (int a = i - 1; a <= i; ++a)
        for (int b = j - 1; b <= j; ++b) zs_offer(zs_cell(a, b), pr);
}

// Roots on the edge between cells c1 (low side, may be null) and c2 (high
// side, may be null): along v at u = value when along_v, else along u at
// v = value, over [from, to].  pole: the side is a pole.  1 when the edge
// lies in the zero set (and is no pole), else 0.
int zs_edge_roots(ZsCell* c1, ZsCell* c2, bool along_v, double value, double from, double to,
                  bool pole)
{
    const double tol = zs_tol();
    KV_SURFACE* fp = c1 ? c1->fpatch : c2->fpatch;
    const bool high = c1 != nullptr;
    const int deg = along_v ? fp->mv : fp->mu;
    const int across = along_v ? fp->mu : fp->mv;
    if (!zs_work_room(deg)) {
        zs_grid.heap = true;
        return 0;
    }
    auto at = [&](int s, int t) {  // s along the edge, t across from the low end
        return along_v ? zs_node(fp, t, s) : zs_node(fp, s, t);
    };
    const int side = high ? across : 0;
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (int s = 0; s <= deg; ++s) {
        KV_SNODE* n = at(s, side);
        if (!n) return 0;
        const double f = zs_value(fp, n);
        lo = std::min(lo, f);
        hi = std::max(hi, f);
        zs_coef[s] = zs_weighted(fp, n);
    }
    if (lo > tol || hi < -tol) return 0;
    int flag = 0;
    if (lo >= -tol && hi <= tol) {
        flag = pole ? 0 : 1;
        // The zero curves leaving the edge: roots of the cross derivative.
        const int inner = high ? across - 1 : 1;
        double dlo = HUGE_VAL, dhi = -HUGE_VAL;
        for (int s = 0; s <= deg; ++s) {
            const double a = zs_weighted(fp, at(s, high ? across : 0));
            const double b = zs_weighted(fp, at(s, inner));
            zs_coef[s] = high ? a - b : b - a;
            dlo = std::min(dlo, zs_coef[s]);
            dhi = std::max(dhi, zs_coef[s]);
        }
        if (!(dlo < -tol && dhi > tol)) return 0;
    }
    int n = deg;
    const int count = kv_bez_roots(zs_coef, &n, zs_roots);
    if (count < 0) {
        zs_grid.heap = true;
        return flag;
    }
    for (int k = 0; k < count; ++k) {
        const double s = zs_roots[k];
        const double t = (1.0 - s) * from + s * to;
        if (std::fabs(t - from) <= tol || std::fabs(t - to) <= tol) continue;
        ZsPairs pr;
        int st = 0;
        if (along_v)
            zs_roots_at(fp, value, t, &pr, &st);
        else
            zs_roots_at(fp, t, value, &pr, &st);
        zs_offer(c1, pr);
        zs_offer(c2, pr);
    }
    return flag;
}

// The distinct knot values from node0 to noden in one direction.
void zs_bounds(KV_SURFACE* s, bool u, std::vector<double>* out)
{
    out->clear();
    const double end = u ? *s->noden->u : *s->noden->v;
    for (KV_SNODE* x = s->node0; x; x = u ? x->unext : x->vnext) {
        const double t = u ? *x->u : *x->v;
        if (out->empty() || t > out->back()) out->push_back(t);
        if (t >= end) break;
    }
}

int zs_grid_cell(int i, int j)
{
    ZsCell* c = zs_cell(i, j);
    const double um = 0.5 * (c->box[0] + c->box[2]), vm = 0.5 * (c->box[1] + c->box[3]);
    // The span's net from the surface's patch cache, where the fit's
    // evaluations find it again: converted once.
    const double* net = kv_srf_poly_net(zs_grid.srf, um, vm);
    if (!net) kv_srf_find_span(um, vm, zs_grid.srf);
    int err = 0;
    KV_SURFACE* sp = net ? kv_srf_span_to_bibez_net(zs_grid.srf, net, &err)
                         : kv_srf_span_to_bibez(zs_grid.srf, nullptr, &err);
    if (!sp) return -2;
    zs_grid.span[i * zs_grid.nv + j] = sp;
    KV_SURFACE* fp = zs_grid.fn->callback(sp, zs_grid.fn->data);
    if (!fp || fp->dim < 1 || !fp->node0) {
        if (fp) kv_bibez_free(&fp);
        return -2;
    }
    zs_set_domain(fp, c->box);
    zs_grid.fpatch[i * zs_grid.nv + j] = fp;
    c->fpatch = fp;
    const int mu = fp->mu, mv = fp->mv;
    const bool last_u = i + 1 == zs_grid.nu, last_v = j + 1 == zs_grid.nv;
    const bool pole_u0 = i == 0 && (sp->poleu & 1), pole_u1 = last_u && (sp->poleu & 2);
    const bool pole_v0 = j == 0 && (sp->polev & 1), pole_v1 = last_v && (sp->polev & 2);
    // The span's patch goes back to the pool at once: the next cell's
    // span takes it instead of a new net.
    kv_bibez_free(&zs_grid.span[i * zs_grid.nv + j]);
    if (i == 0 && j == 0) zs_corner_roots(fp, 0, 0, 0, 0);
    if (i == 0) {
        zs_corner_roots(fp, 0, mv, 0, j + 1);
        zs_edge_roots(nullptr, c, true, c->box[0], c->box[1], c->box[3], pole_u0);
    }
    if (j == 0) {
        zs_corner_roots(fp, mu, 0, i + 1, 0);
        zs_edge_roots(nullptr, c, false, c->box[1], c->box[0], c->box[2], pole_v0);
    }
    zs_corner_roots(fp, mu, mv, i + 1, j + 1);
    zs_edge_roots(c, zs_cell(i + 1, j), true, c->box[2], c->box[1], c->box[3], pole_u1);
    zs_edge_roots(c, zs_cell(i, j + 1), false, c->box[3], c->box[0], c->box[2], pole_v1);
    // A cell whose function keeps one sign has no zeros to resolve, and
    // its sides are searched: its patch goes back to the pool at once,
    // for the next cells' functions, rather than at the grid's release.
    double lo, hi;
    zs_range(fp, &lo, &hi);
    if (lo > zs_tol() || hi < -zs_tol()) {
        kv_bibez_free(&zs_grid.fpatch[i * zs_grid.nv + j]);
        c->fpatch = nullptr;
    }
    return zs_grid.heap ? -2 : 0;
}

// --- resolution -------------------------------------------------------------------------------

bool zs_on_seam(const KV_ZD_ROOT* a, const KV_ZD_ROOT* b)
{
    const double tol = zs_tol();
    KV_SURFACE* s = zs_grid.srf;
    if (!s) return false;
    const double umax = *s->noden->u, vmax = *s->noden->v;
    if (s->formu > 0 && std::fabs(a->u - umax) <= tol && std::fabs(b->u - umax) <= tol &&
        std::fabs(a->du) < tol && std::fabs(b->du) < tol)
        return true;
    if (s->formv > 0 && std::fabs(a->v - vmax) <= tol && std::fabs(b->v - vmax) <= tol &&
        std::fabs(a->dv) < tol && std::fabs(b->dv) < tol)
        return true;
    return false;
}

// The critical point search from (u, v) in the cell box b: 1 converged
// with (u, v) there.  The derivatives are taken per cell width, so that the
// tolerances hold whatever the parameter scale (the knots of a small part
// are small: per parameter unit, rounding in a flat direction would pass
// for curvature).
int zs_crit_newton(KV_SURFACE* fp, const KV_ZD_BEZ* z, const double* b, double* u, double* v)
{
    const double tol = zs_tol();
    const double w = b[2] - b[0], h = b[3] - b[1];
    for (int it = 0; it < 10; ++it) {
        double D[6];
        if (zs_fn_d2(fp, z, *u, *v, D) != 0) return 0;
        const double fu = D[1] * w, fv = D[2] * h;
        const double fuu = D[3] * w * w, fuv = D[4] * w * h, fvv = D[5] * h * h;
        const double det = fuu * fvv - fuv * fuv;
        if (std::fabs(det) < tol) return 0;
        if (std::fabs(fu) < tol && std::fabs(fv) < tol) return 1;
        *u += w * (fv * fuv - fu * fvv) / det;
        *v += h * (fu * fuv - fuu * fv) / det;
    }
    return 0;
}

// 7, 5 or 6 with the critical point in crit when one inside the cell
// decides a split; 0 when none does.
int zs_crit_pt(ZsCell* c, double* crit)
{
    const double tol = zs_tol();
    KV_SURFACE* fp = c->fpatch;
    const int mu = fp->mu, mv = fp->mv;
    const double* b = c->box;
    // The control values read once, node (j, i) at i * (mu + 1) + j, when
    // the net fits the table; else each is found along the net.
    double vals[(KV_ZD_BEZ_MAX + 1) * (KV_ZD_BEZ_MAX + 1)];
    const bool flat = mu <= KV_ZD_BEZ_MAX && mv <= KV_ZD_BEZ_MAX;
    if (flat) {
        KV_SNODE* col = fp->node0;
        for (int j = 0; j <= mu && col; ++j, col = col->unext) {
            KV_SNODE* x = col;
            for (int i = 0; i <= mv && x; ++i, x = x->vnext) vals[i * (mu + 1) + j] = zs_value(fp, x);
        }
    }
    auto val = [&](int j, int i) { return flat ? vals[i * (mu + 1) + j] : zs_value(fp, zs_node(fp, j, i)); };
    KV_ZD_BEZ z;
    bool loaded = false;
    for (int i = 0; i <= mv; ++i)
        for (int j = 0; j <= mu; ++j) {
            const double x = val(j, i);
            bool ext = false;
            if (j > 0 && j < mu) {
                const double a = val(j - 1, i), d = val(j + 1, i);
                ext = (a <= x && d <= x) || (a >= x && d >= x);
            }
            if (!ext && i > 0 && i < mv) {
                const double a = val(j, i - 1), d = val(j, i + 1);
                ext = (a <= x && d <= x) || (a >= x && d >= x);
            }
            if (!ext) continue;
            double u = b[0] + (double(j) / mu) * (b[2] - b[0]);
            double v = b[1] + (double(i) / mv) * (b[3] - b[1]);
            if (!loaded) {
                kv_zero_bez_load(fp, &z);
                loaded = true;
            }
            if (!zs_crit_newton(fp, &z, b, &u, &v)) continue;
            const double m[4] = {u - b[0], b[2] - u, v - b[1], b[3] - v};
            if (m[0] < -tol || m[1] < -tol || m[2] < -tol || m[3] < -tol) continue;
            const int above = (m[0] > tol) + (m[1] > tol) + (m[2] > tol) + (m[3] > tol);
            if (above <= 2) continue;
            crit[0] = u;
            crit[1] = v;
            if (above == 4) return 7;
            return m[0] > tol && m[1] > tol ? 5 : 6;
        }
    return 0;
}

}  // namespace

double kv_zero_perim_pos(const double* b, double u, double v)
{
    const double tol = zs_tol();
    const double w = b[2] - b[0], h = b[3] - b[1];
    if (std::fabs(v - b[3]) <= tol) return u - b[0];
    if (std::fabs(u - b[2]) <= tol) return w + (b[3] - v);
    if (std::fabs(v - b[1]) <= tol) return w + h + (b[2] - u);
    if (std::fabs(u - b[0]) <= tol) return 2 * w + h + (v - b[1]);
    std::fputs("Dilemma: a boundary root not on any boundary.\n", stderr);
    return -1.0;
}

void kv_zero_perim_pt(const double* b, double pos, double* uv)
{
    const double w = b[2] - b[0], h = b[3] - b[1], per = 2 * (w + h);
    if (per > 0) {
        pos = std::fmod(pos, per);
        if (pos < 0) pos += per;
    }
    if (pos <= w) {
        uv[0] = b[0] + pos;
        uv[1] = b[3];
    } else if (pos <= w + h) {
        uv[0] = b[2];
        uv[1] = b[3] - (pos - w);
    } else if (pos <= 2 * w + h) {
        uv[0] = b[2] - (pos - w - h);
        uv[1] = b[1];
    } else {
        uv[0] = b[0];
        uv[1] = b[1] + (pos - 2 * w - h);
    }
}

int kv_zero_root_before(const KV_ZD_ROOT* a, const KV_ZD_ROOT* b, int along_u)
{
    const double ta = along_u ? a->u : a->v, tb = along_u ? b->u : b->v;
    if (std::fabs(ta - tb) > zs_tol()) return ta < tb ? 1 : 0;
    const double d = along_u ? a->du : a->dv;
    return (a->sign == -1 && d < 0) || (a->sign == 1 && d > 0) ? 1 : 0;
}

int kv_zero_join(KV_XSS_HEADER* hdr, KV_ZD_ROOT* a, KV_ZD_ROOT* b, KV_SURFACE* patch)
{
    if (!a || !b || a->sign * b->sign >= 0) return 0;
    if (zs_on_seam(a, b)) return 0;
    KV_ZD_ROOT* e = a->sign < 0 ? a : b;
    KV_ZD_ROOT* x = a->sign < 0 ? b : a;
    e->used = x->used = 1;
    e->patch = patch;
    KV_XSS_PSEG* A = e->chain;
    KV_XSS_PSEG* B = x->chain;
    if (A == B) {
        A->first = A->last;
        return 1;
    }
    KV_ZD_ROOT* e_next = e->next;
    KV_ZD_ROOT* x_prev = x->prev;
    e->next = x;
    x->prev = e;
    x_prev->next = e_next;
    e_next->prev = x_prev;
    for (KV_ZD_ROOT* r = x;; r = r->next) {
        r->chain = A;
        if (r == x_prev) break;
    }
    A->last = reinterpret_cast<KV_SSI_TPT*>(x_prev);
    B->first = B->last = nullptr;
    if (hdr && hdr->pseg0 == B) hdr->pseg0 = A;
    kv_free_xss_pseg(&B);
    return 1;
}

namespace {

void zs_resolve_cell(ZsCell* c, int depth);

// Pairs two entries and two exits across a diagonal of the cell: 1 joined,
// 0 when the function changes sign on the diagonal, -1 for a root on no
// side (left unjoined).
int zs_pair4(ZsCell* c, KV_ZD_ROOT* q0, KV_ZD_ROOT* p0, KV_ZD_ROOT* q1, KV_ZD_ROOT* p1)
{
    const double tol = zs_tol();
    const double* b = c->box;
    KV_ZD_ROOT* r[4] = {q0, p0, q1, p1};
    double pos[4];
    for (int k = 0; k < 4; ++k) {
        pos[k] = kv_zero_perim_pos(b, r[k]->u, r[k]->v);
        if (pos[k] < 0) return -1;
    }
    const double per = 2 * ((b[2] - b[0]) + (b[3] - b[1]));
    double M[4][2];
    for (int k = 0; k < 4; ++k) {
        double gap = pos[(k + 1) % 4] - pos[k];
        if (gap < 0) gap += per;
        kv_zero_perim_pt(b, pos[k] + gap / 2, M[k]);
    }
    auto along = [&](int a, int z) {
        const double D[2] = {M[z][0] - M[a][0], M[z][1] - M[a][1]};
        const double len = std::hypot(D[0], D[1]);
        if (!(len > 0)) return 0.0;
        double s = 0;
        for (KV_ZD_ROOT* x : r) s += std::fabs(D[0] * x->du + D[1] * x->dv);
        return s / len;
    };
    const bool second = along(1, 3) >= along(0, 2);
    const double* A = second ? M[1] : M[0];
    const double* Z = second ? M[3] : M[2];
    bool neg = false, pos_seen = false;
    KV_ZD_BEZ z;
    kv_zero_bez_load(c->fpatch, &z);
    for (int k = 0; k < 10 && !(neg && pos_seen); ++k) {
        const double f = 0.05 + 0.1 * k;
        double D[6];
        if (zs_fn_d2(c->fpatch, &z, A[0] + f * (Z[0] - A[0]), A[1] + f * (Z[1] - A[1]), D) != 0) continue;
        neg = neg || D[0] < -tol;
        pos_seen = pos_seen || D[0] > tol;
    }
    if (neg && pos_seen) return 0;
    KV_XSS_HEADER* h = zs_grid.hdr;
    if (!second) {
        kv_zero_join(h, q0, p1, c->fpatch);
        kv_zero_join(h, q1, p0, c->fpatch);
    } else {
        kv_zero_join(h, q0, p0, c->fpatch);
        kv_zero_join(h, q1, p1, c->fpatch);
    }
    return 1;
}

// Joins each entry travelling along a side of the cell (a zero curve lying
// on a grid or split line) to the nearest exit ahead of it on that side
// travelling the same way, where the function vanishes between them.  The
// pairing by a diagonal's sign cannot see curves lying on the sides, and at
// a singular corner it could join the two records of the crossing itself.
void zs_join_side_runners(ZsCell* c)
{
    const double tol = zs_tol();
    const double* b = c->box;
    KV_ZD_BEZ z;
    bool loaded = false;
    for (ZsNode* n = c->roots; n; n = n->next) {
        KV_ZD_ROOT* e = n->root;
        if (e->used || e->sign != -1) continue;
        // k: the coordinate the side runs along (0 u, 1 v).
        int k = -1;
        if (std::fabs(e->du) < tol &&
            (std::fabs(e->u - b[0]) <= tol || std::fabs(e->u - b[2]) <= tol))
            k = 1;
        else if (std::fabs(e->dv) < tol &&
                 (std::fabs(e->v - b[1]) <= tol || std::fabs(e->v - b[3]) <= tol))
            k = 0;
        if (k < 0) continue;
        const double way = k == 0 ? e->du : e->dv, at = k == 0 ? e->v : e->u,
                     from = k == 0 ? e->u : e->v;
        KV_ZD_ROOT* best = nullptr;
        double gap = HUGE_VAL;
        for (ZsNode* m = c->roots; m; m = m->next) {
            KV_ZD_ROOT* x = m->root;
            if (x->used || x->sign != 1) continue;
            const double xa = k == 0 ? x->v : x->u, xway = k == 0 ? x->du : x->dv,
                         xacross = k == 0 ? x->dv : x->du;
            const double ahead = ((k == 0 ? x->u : x->v) - from) * (way > 0 ? 1 : -1);
            if (std::fabs(xa - at) > tol || std::fabs(xacross) >= tol || xway * way <= 0 ||
                ahead <= tol)
                continue;
            if (ahead < gap) {
                gap = ahead;
                best = x;
            }
        }
        if (!best) continue;
        if (!loaded) {
            kv_zero_bez_load(c->fpatch, &z);
            loaded = true;
        }
        bool zero = true;
        for (int q = 1; q <= 3 && zero; ++q) {
            const double f = q / 4.0;
            double D[6];
            zero = zs_fn_d2(c->fpatch, &z, e->u + f * (best->u - e->u), e->v + f * (best->v - e->v),
                            D) == 0 &&
                   std::fabs(D[0]) <= tol;
        }
        if (zero) kv_zero_join(zs_grid.hdr, e, best, c->fpatch);
    }
}

// 0 leave (roots unjoined or joined here), 1 split in u at *s, 2 in v,
// 5, 6, 7 at the critical point crit.
int zs_decide(ZsCell* c, int depth, double* s, double* crit)
{
    const double tol = zs_tol();
    const double* b = c->box;
    if (b[2] - b[0] < tol || b[3] - b[1] < tol || depth > kZsMaxDepth) return 0;
    const int cp = zs_crit_pt(c, crit);
    if (cp) return cp;
    zs_join_side_runners(c);
    KV_ZD_ROOT* entries[kZsMaxCount];
    KV_ZD_ROOT* exits[kZsMaxCount];
    int ne = 0, nx = 0;
    for (ZsNode* n = c->roots; n; n = n->next) {
        KV_ZD_ROOT* r = n->root;
        if (r->used) continue;
        if (r->sign == -1 && ne < kZsMaxCount) entries[ne++] = r;
        if (r->sign == 1 && nx < kZsMaxCount) exits[nx++] = r;
    }
    const int code = nx * 11 + ne;
    if (code == 12) {
        kv_zero_join(zs_grid.hdr, entries[0], exits[0], c->fpatch);
        return 0;
    }
    if (code == 0 || code == 1 || code == 11) return 0;
    if (code == 24) {
        const int r = zs_pair4(c, entries[0], exits[0], entries[1], exits[1]);
        if (r != 0) return 0;
    }
    std::vector<KV_ZD_ROOT*> all(entries, entries + ne);
    all.insert(all.end(), exits, exits + nx);
    const int n = static_cast<int>(all.size());
    double best = -1;
    int result = 0;
    for (int dir = 0; dir < 2; ++dir) {
        std::vector<double> t(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) t[static_cast<size_t>(k)] = dir == 0 ? all[static_cast<size_t>(k)]->u : all[static_cast<size_t>(k)]->v;
        for (int k = 1; k < n; ++k)  // insertion sort
            for (int m = k; m > 0 && t[static_cast<size_t>(m)] < t[static_cast<size_t>(m - 1)]; --m)
                std::swap(t[static_cast<size_t>(m)], t[static_cast<size_t>(m - 1)]);
        const double ext = dir == 0 ? b[2] - b[0] : b[3] - b[1];
        for (int p = n / 2; p <= (n + 1) / 2; ++p) {
            if (p < 1 || p >= n) continue;
            const double g = (t[static_cast<size_t>(p)] - t[static_cast<size_t>(p - 1)]) * ext;
            if (g > best) {
                best = g;
                *s = 0.5 * (t[static_cast<size_t>(p)] + t[static_cast<size_t>(p - 1)]);
                result = dir + 1;
            }
        }
    }
    return result;
}

ZsCell* zs_new_cell(const double* box, KV_SURFACE* fp)
{
    auto* c = static_cast<ZsCell*>(kv_alloc_zero(1, sizeof(ZsCell)));
    if (!c) {
        zs_grid.heap = true;
        return nullptr;
    }
    for (int i = 0; i < 4; ++i) c->box[i] = box[i];
    c->fpatch = fp;
    return c;
}

// A copy of a function patch (net, domain, flags) in a pooled patch, and
// a pooled patch of its shape: the halves of split cells are short-lived.
KV_SURFACE* zs_patch_like(const KV_SURFACE* p)
{
    return kv_bibez_new(p->mu, p->mv, p->ratu, p->ratv, p->dim);
}

KV_SURFACE* zs_patch_copy(KV_SURFACE* p)
{
    KV_SURFACE* q = zs_patch_like(p);
    if (!q) return nullptr;
    const size_t np = static_cast<size_t>(p->dim) + (zs_rational(p) ? 1 : 0);
    KV_SNODE* pc = p->node0;
    KV_SNODE* qc = q->node0;
    for (int i = 0; i <= p->mu; ++i, pc = pc->unext, qc = qc->unext) {
        KV_SNODE* x = pc;
        KV_SNODE* y = qc;
        for (int j = 0; j <= p->mv; ++j, x = x->vnext, y = y->vnext)
            std::memcpy(y->Pw, x->Pw, sizeof(double) * np);
    }
    *q->node0->u = *p->node0->u;
    *q->noden->u = *p->noden->u;
    *q->node0->v = *p->node0->v;
    *q->noden->v = *p->noden->v;
    q->stype = p->stype;
    q->formu = p->formu;
    q->formv = p->formv;
    q->poleu = p->poleu;
    q->polev = p->polev;
    return q;
}

// Splits the cell in u (in_u) or v at s into low and high children, passes
// every root to both, searches the new edge and joins the tangent roots of
// a zero edge in order.  false on heap failure (nothing made).
bool zs_split(ZsCell* c, bool in_u, double s, ZsCell** low, ZsCell** high)
{
    *low = *high = nullptr;
    KV_SURFACE* hp = zs_patch_copy(c->fpatch);
    KV_SURFACE* lp = hp ? zs_patch_like(c->fpatch) : nullptr;
    if (!hp || !lp) {
        if (hp) kv_bibez_free(&hp);
        zs_grid.heap = true;
        return false;
    }
    const int ok = in_u ? kv_srf_bez_split_u(hp, s, lp) : kv_srf_bez_split_v(hp, s, lp);
    zs_grid.kept.push_back(hp);
    zs_grid.kept.push_back(lp);
    if (!ok) return false;
    double lb[4] = {c->box[0], c->box[1], c->box[2], c->box[3]};
    double hb[4] = {c->box[0], c->box[1], c->box[2], c->box[3]};
    if (in_u) {
        lb[2] = s;
        hb[0] = s;
    } else {
        lb[3] = s;
        hb[1] = s;
    }
    *low = zs_new_cell(lb, lp);
    *high = *low ? zs_new_cell(hb, hp) : nullptr;
    if (!*high) {
        kv_free(low, sizeof(ZsCell));
        return false;
    }
    for (ZsNode* n = c->roots; n; n = n->next) {
        zs_attach(*low, n->root);
        zs_attach(*high, n->root);
    }
    zs_free_list(c);
    const double from = in_u ? c->box[1] : c->box[0], to = in_u ? c->box[3] : c->box[2];
    if (zs_edge_roots(*low, *high, in_u, s, from, to, false) == 1) {
        const double tol = zs_tol();
        std::vector<KV_ZD_ROOT*> tangent;
        for (ZsNode* n = (*low)->roots; n; n = n->next) {
            KV_ZD_ROOT* r = n->root;
            const double at = in_u ? r->u : r->v, across = in_u ? r->du : r->dv;
            if (std::fabs(at - s) < tol && !r->used && std::fabs(across) < tol) tangent.push_back(r);
        }
        const int along_u = in_u ? 0 : 1;
        std::stable_sort(tangent.begin(), tangent.end(), [along_u](KV_ZD_ROOT* x, KV_ZD_ROOT* y) {
            return kv_zero_root_before(x, y, along_u) && !kv_zero_root_before(y, x, along_u);
        });
        for (size_t k = 0; k + 1 < tangent.size(); k += 2)
            kv_zero_join(zs_grid.hdr, tangent[k], tangent[k + 1], (*low)->fpatch);
    }
    return true;
}

// Frees the cell's patch, held in the grid's table or among the split
// cells' patches, once no root can name it (a cell without zeros, or one
// split: roots are joined in the cells that are not split); the cell is
// left without one.  The pool has it back for the next cell's function.
void zs_drop_patch(ZsCell* c)
{
    KV_SURFACE* p = c->fpatch;
    if (!p) return;
    c->fpatch = nullptr;
    for (size_t k = zs_grid.kept.size(); k-- > 0;)
        if (zs_grid.kept[k] == p) {
            kv_bibez_free(&zs_grid.kept[k]);
            zs_grid.kept[k] = zs_grid.kept.back();
            zs_grid.kept.pop_back();
            return;
        }
    const int n = zs_grid.nu * zs_grid.nv;
    for (int k = 0; k < n; ++k)
        if (zs_grid.fpatch[k] == p) {
            kv_bibez_free(&zs_grid.fpatch[k]);
            return;
        }
}

void zs_free_cell(ZsCell** c)
{
    if (!*c) return;
    zs_free_list(*c);
    kv_free(c, sizeof(ZsCell));
}

void zs_resolve_split(ZsCell* c, bool in_u, double s, int depth)
{
    ZsCell *lo = nullptr, *hi = nullptr;
    if (!zs_split(c, in_u, s, &lo, &hi)) {
        zs_free_list(c);
        return;
    }
    zs_drop_patch(c);
    zs_resolve_cell(lo, depth + 1);
    zs_resolve_cell(hi, depth + 1);
    zs_free_cell(&lo);
    zs_free_cell(&hi);
}

void zs_resolve_cell(ZsCell* c, int depth)
{
    if (zs_grid.heap || !c->fpatch) return;
    const double tol = zs_tol();
    double lo, hi;
    zs_range(c->fpatch, &lo, &hi);
    if (lo > tol || hi < -tol) {
        zs_drop_patch(c);
        return;
    }
    double s = 0, crit[2] = {0, 0};
    const int act = zs_decide(c, depth, &s, crit);
    switch (act) {
    case 1:
        zs_resolve_split(c, true, s, depth);
        break;
    case 2:
        zs_resolve_split(c, false, s, depth);
        break;
    case 5:
        zs_resolve_split(c, true, crit[0], depth);
        break;
    case 6:
        zs_resolve_split(c, false, crit[1], depth);
        break;
    case 7: {
        ZsCell *a = nullptr, *b = nullptr;
        if (!zs_split(c, true, crit[0], &a, &b)) {
            zs_free_list(c);
            break;
        }
        zs_drop_patch(c);
        for (ZsCell* half : {a, b}) {
            ZsCell *lo4 = nullptr, *hi4 = nullptr;
            if (zs_split(half, false, crit[1], &lo4, &hi4)) {
                zs_drop_patch(half);
                zs_resolve_cell(lo4, depth + 1);
                zs_resolve_cell(hi4, depth + 1);
            }
            zs_free_cell(&lo4);
            zs_free_cell(&hi4);
        }
        zs_free_cell(&a);
        zs_free_cell(&b);
        break;
    }
    default:
        zs_free_list(c);
        break;
    }
}

constexpr int kZsMaxBezDegree = KV_ZD_BEZ_MAX;

// Bernstein values of degree m at s with their first and second
// derivatives: the second from the degree m - 2 values.
// M is m when fixed (0: m).
template <int M>
void zs_bernstein_d2(int m_rt, double s, double* B, double* dB, double* ddB)
{
    const int m = M > 0 ? M : m_rt;
    for (int k = 0; k <= m; ++k) ddB[k] = 0.0;
    if (m < 2) {
        kv_bernstein<M, true>(m, s, B, dB);
        return;
    }
    // The degree m - 2 values kept on the way: the same operations as
    // raising to m - 2 alone.
    double b2[kZsMaxBezDegree + 1];
    kv_bernstein<M, true>(m, s, B, dB, b2);
    const double c = double(m) * (m - 1);
    for (int k = 0; k <= m - 2; ++k) {
        ddB[k] += c * b2[k];
        ddB[k + 1] -= 2.0 * c * b2[k];
        ddB[k + 2] += c * b2[k];
    }
}

}  // namespace

// A function patch of one span each way, as the callbacks make them, is
// summed straight from its Bernstein form, its net read once into flat
// tables: the span evaluator's general path gathers and reduces the net by
// de Boor for each of the many calls of the searches.
int kv_zero_bez_load(KV_SURFACE* p, KV_ZD_BEZ* z)
{
    z->mu = 0;
    if (!p) return 0;
    const int mu = p->mu, mv = p->mv;
    if (p->nu != 1 || p->nv != 1 || p->dim != 1 || p->formu > 0 || p->formv > 0 || mu < 1 || mv < 1 ||
        mu > kZsMaxBezDegree || mv > kZsMaxBezDegree || !p->node0 || !p->noden || !p->node0->u ||
        !p->node0->v || !p->noden->u || !p->noden->v)
        return 0;
    const double a = *p->node0->u, b = *p->noden->u, c = *p->node0->v, d = *p->noden->v;
    if (!(b > a) || !(d > c)) return 0;
    const bool rat = zs_rational(p);
    KV_SNODE* col = p->node0;
    for (int i = 0; i <= mu; ++i, col = col->unext) {
        if (!col) return 0;
        KV_SNODE* x = col;
        for (int j = 0; j <= mv; ++j, x = x->vnext) {
            if (!x || !x->Pw) return 0;
            z->N[j * (mu + 1) + i] = zs_weighted(p, x);
            z->W[j * (mu + 1) + i] = rat ? x->Pw[1] : 1.0;
        }
    }
    z->mu = mu;
    z->mv = mv;
    z->rat = rat ? 1 : 0;
    z->u0 = a;
    z->v0 = c;
    z->du = b - a;
    z->dv = d - c;
    z->iu = 1.0 / (b - a);
    z->iv = 1.0 / (d - c);
    return 1;
}

namespace {

// The sums of kv_zero_bez_eval: the numerator (and the weight when RAT)
// with their partials (value, s, t, ss, st, tt) into n and w.  Each row's
// sum along v runs over its values in order as one lane of a loop over
// the rows (the table holds columns contiguous), so the sums vectorise
// without reordering any of them.
template <int M, bool D2, bool RAT>
void zs_bez_sums(const KV_ZD_BEZ* z, const double* Bu, const double* dBu, const double* ddBu, const double* Bv,
                 const double* dBv, const double* ddBv, double* n, double* w)
{
    const int mu = M > 0 ? M : z->mu, mv = M > 0 ? M : z->mv;
    constexpr int K = M > 0 ? M + 1 : kZsMaxBezDegree + 1;
    double r[K] = {}, rt[K] = {}, rtt[K] = {}, q[K] = {}, qt[K] = {}, qtt[K] = {};
    for (int j = 0; j <= mv; ++j) {
        const double* col = z->N + j * (mu + 1);
        const double* wcol = z->W + j * (mu + 1);
        const double b = Bv[j], db = dBv[j], ddb = D2 ? ddBv[j] : 0.0;
        for (int i = 0; i <= mu; ++i) {
            r[i] += b * col[i];
            rt[i] += db * col[i];
            if (D2) rtt[i] += ddb * col[i];
        }
        if (RAT)
            for (int i = 0; i <= mu; ++i) {
                q[i] += b * wcol[i];
                qt[i] += db * wcol[i];
                if (D2) qtt[i] += ddb * wcol[i];
            }
    }
    for (int i = 0; i <= mu; ++i) {
        n[0] += Bu[i] * r[i];
        n[1] += dBu[i] * r[i];
        n[2] += Bu[i] * rt[i];
        if (D2) {
            n[3] += ddBu[i] * r[i];
            n[4] += dBu[i] * rt[i];
            n[5] += Bu[i] * rtt[i];
        }
        if (RAT) {
            w[0] += Bu[i] * q[i];
            w[1] += dBu[i] * q[i];
            w[2] += Bu[i] * qt[i];
            if (D2) {
                w[3] += ddBu[i] * q[i];
                w[4] += dBu[i] * qt[i];
                w[5] += Bu[i] * qtt[i];
            }
        }
    }
}

// The bases at (s, t) and the sums; M the degree both ways when fixed
// (0: the patch's), the same arithmetic in the same order.
template <int M>
void zs_bez_core(const KV_ZD_BEZ* z, double s, double t, bool d2, double* n, double* w)
{
    double Bu[kZsMaxBezDegree + 1], dBu[kZsMaxBezDegree + 1], ddBu[kZsMaxBezDegree + 1];
    double Bv[kZsMaxBezDegree + 1], dBv[kZsMaxBezDegree + 1], ddBv[kZsMaxBezDegree + 1];
    if (d2) {
        zs_bernstein_d2<M>(z->mu, s, Bu, dBu, ddBu);
        zs_bernstein_d2<M>(z->mv, t, Bv, dBv, ddBv);
        if (z->rat)
            zs_bez_sums<M, true, true>(z, Bu, dBu, ddBu, Bv, dBv, ddBv, n, w);
        else
            zs_bez_sums<M, true, false>(z, Bu, dBu, ddBu, Bv, dBv, ddBv, n, w);
    } else {
        kv_bernstein<M, true>(z->mu, s, Bu, dBu);
        kv_bernstein<M, true>(z->mv, t, Bv, dBv);
        if (z->rat)
            zs_bez_sums<M, false, true>(z, Bu, dBu, ddBu, Bv, dBv, ddBv, n, w);
        else
            zs_bez_sums<M, false, false>(z, Bu, dBu, ddBu, Bv, dBv, ddBv, n, w);
    }
}

}  // namespace

int kv_zero_bez_eval(const KV_ZD_BEZ* z, double u, double v, int d2, double* out)
{
    const int mu = z->mu, mv = z->mv;
    if (mu < 1) return -1;
    const double s = (u - z->u0) / z->du, t = (v - z->v0) / z->dv;
    // Numerator and weight, each with its partials: value, s, t, ss, st, tt.
    double n[6] = {0, 0, 0, 0, 0, 0}, w[6] = {0, 0, 0, 0, 0, 0};
    const int nk = d2 ? 6 : 3;
    // The degrees of the sections, horizons and reflections of bicubics
    // take cores with the loops fixed.
    const int fixed = mu == mv ? mu : 0;
    switch (fixed) {
    case 3: zs_bez_core<3>(z, s, t, d2 != 0, n, w); break;
    case 5: zs_bez_core<5>(z, s, t, d2 != 0, n, w); break;
    case 8: zs_bez_core<8>(z, s, t, d2 != 0, n, w); break;
    case 10: zs_bez_core<10>(z, s, t, d2 != 0, n, w); break;
    default: zs_bez_core<0>(z, s, t, d2 != 0, n, w); break;
    }
    const double iu = z->iu, iv = z->iv;
    const double sc[6] = {1.0, iu, iv, iu * iu, iu * iv, iv * iv};
    if (!z->rat) {
        for (int k = 0; k < nk; ++k) out[k] = n[k] * sc[k];
        return 0;
    }
    const double W = w[0];
    if (!(W != 0.0)) return -1;
    const double F = n[0] / W;
    const double Fs = (n[1] - F * w[1]) / W, Ft = (n[2] - F * w[2]) / W;
    out[0] = F;
    out[1] = Fs * iu;
    out[2] = Ft * iv;
    if (d2) {
        out[3] = (n[3] - 2.0 * Fs * w[1] - F * w[3]) / W * sc[3];
        out[4] = (n[4] - Fs * w[2] - Ft * w[1] - F * w[4]) / W * sc[4];
        out[5] = (n[5] - 2.0 * Ft * w[2] - F * w[5]) / W * sc[5];
    }
    return 0;
}

void kv_zero_free_chains(KV_XSS_PSEG** ring)
{
    if (!ring || !*ring) return;
    KV_XSS_PSEG* head = *ring;
    KV_XSS_PSEG* c = head;
    do {
        KV_ZD_ROOT* first = kv_zero_chain_first(c);
        if (first) {
            KV_ZD_ROOT* r = first;
            do {
                KV_ZD_ROOT* n = r->next;
                kv_free(&r, sizeof(KV_ZD_ROOT));
                r = n;
            } while (r && r != first);
        }
        c->first = c->last = nullptr;
        c = c->next;
    } while (c && c != head);
    kv_free_xss_pseg_list(ring);
    *ring = nullptr;
}

void kv_zero_grid_free()
{
    const int n = zs_grid.nu * zs_grid.nv;
    for (int k = 0; k < n; ++k) {
        if (zs_grid.cell && zs_grid.cell[k]) zs_free_cell(&zs_grid.cell[k]);
        if (zs_grid.fpatch && zs_grid.fpatch[k]) kv_bibez_free(&zs_grid.fpatch[k]);
        if (zs_grid.span && zs_grid.span[k]) kv_bibez_free(&zs_grid.span[k]);
    }
    for (KV_SURFACE*& p : zs_grid.kept) kv_bibez_free(&p);
    kv_free(&zs_grid.cell, 0);
    kv_free(&zs_grid.fpatch, 0);
    kv_free(&zs_grid.span, 0);
    zs_grid = ZsGrid{};
}

int kv_zero_grid_init(KV_XSS_HEADER* hdr, int, int)
{
    kv_zero_grid_free();
    if (!hdr || !hdr->srfA || !hdr->srfB) return -1;
    auto* fn = reinterpret_cast<KV_ZD_FN*>(hdr->srfA);
    if (!fn->callback) return -1;
    zs_grid.hdr = hdr;
    zs_grid.fn = fn;
    zs_grid.srf = hdr->srfB;
    zs_bounds(zs_grid.srf, true, &zs_grid.uk);
    zs_bounds(zs_grid.srf, false, &zs_grid.vk);
    zs_grid.nu = static_cast<int>(zs_grid.uk.size()) - 1;
    zs_grid.nv = static_cast<int>(zs_grid.vk.size()) - 1;
    if (zs_grid.nu < 1 || zs_grid.nv < 1) {
        kv_zero_grid_free();
        return -1;
    }
    const size_t n = static_cast<size_t>(zs_grid.nu) * static_cast<size_t>(zs_grid.nv);
    zs_grid.span = static_cast<KV_SURFACE**>(kv_alloc_zero(n, sizeof(KV_SURFACE*)));
    zs_grid.cell = static_cast<ZsCell**>(kv_alloc_zero(n, sizeof(ZsCell*)));
    zs_grid.fpatch = static_cast<KV_SURFACE**>(kv_alloc_zero(n, sizeof(KV_SURFACE*)));
    if (!zs_grid.span || !zs_grid.cell || !zs_grid.fpatch) {
        kv_zero_grid_free();
        return -2;
    }
    for (int i = 0; i < zs_grid.nu; ++i)
        for (int j = 0; j < zs_grid.nv; ++j) {
            const double box[4] = {zs_grid.uk[static_cast<size_t>(i)], zs_grid.vk[static_cast<size_t>(j)],
                                   zs_grid.uk[static_cast<size_t>(i) + 1], zs_grid.vk[static_cast<size_t>(j) + 1]};
            ZsCell* c = zs_new_cell(box, nullptr);
            if (!c) {
                kv_zero_grid_free();
                return -2;
            }
            zs_grid.cell[i * zs_grid.nv + j] = c;
        }
    for (int i = 0; i < zs_grid.nu; ++i)
        for (int j = 0; j < zs_grid.nv; ++j)
            if (zs_grid_cell(i, j) != 0) {
                kv_zero_grid_free();
                return -2;
            }
    return 0;
}

int kv_zero_resolve(KV_XSS_HEADER* hdr, int, int)
{
    if (!hdr || hdr != zs_grid.hdr) return -1;
    for (int i = 0; i < zs_grid.nu; ++i)
        for (int j = 0; j < zs_grid.nv; ++j) zs_resolve_cell(zs_cell(i, j), 0);
    return zs_grid.heap ? -2 : 0;
}

int kv_zero_fn_d1(KV_SURFACE* fp, double u, double v, double* f, double* fu, double* fv)
{
    KV_ZD_BEZ z;
    double o[3];
    if (kv_zero_bez_load(fp, &z) && kv_zero_bez_eval(&z, u, v, 0, o) == 0) {
        *f = o[0];
        *fu = o[1];
        *fv = o[2];
        return 0;
    }
    double F[4], Fu[4], Fv[4];
    if (!fp || kv_eval_srf_d1(u, v, fp, F, Fu, Fv) < 0) return -1;
    *f = F[0];
    *fu = Fu[0];
    *fv = Fv[0];
    return 0;
}

int kv_zero_srf_run(KV_XSS_HEADER* hdr, int verify, int* status)
{
    int local = 0;
    if (!status) status = &local;
    if (!hdr) return -1;
    int count = -1;
    if (kv_zero_grid_init(hdr, 0, 0) == 0 && kv_zero_resolve(hdr, 0, 0) == 0)
        count = kv_zero_fit(hdr, verify, status);
    else if (*status == 0)
        *status = -2;
    kv_zero_grid_free();
    kv_zero_free_chains(&hdr->pseg0);
    return count;
}
