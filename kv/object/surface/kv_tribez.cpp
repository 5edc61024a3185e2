// kv_tribez.cpp: the KV_TRIBEZIER class record, its evaluation by the
// triangle de Casteljau construction, its iso-curves and its draw.
#include "kv/object/surface/kv_tribez.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/kv_vtol.h"
#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/numeric/kv_scratch.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_pob2.h"
#include "kv/object/surface/kv_tribez_io.h"

namespace {

const char* const tb_check_msgs[] = {
    "0: 1 (number of valid KV_TRIBEZIER kv_check() messages)",
    "1: The KV_TRIBEZIER class record has been corrupted.",
};
const char* const tb_compare_msgs[] = {
    "0: 5 (number of valid KV_TRIBEZIER kv_compare() messages)",
    "1: Different ->degree values",
    "2: Different ->dim values",
    "3: Different ->rat values",
    "4: Different ->type values",
    "5: Different control point values",
};
const KV_MESSAGES tb_messages = {tb_check_msgs, tb_compare_msgs};

// The nets up to this many doubles are reduced on the stack.
constexpr size_t kNetOnStack = 112;
// Iso-curve parameters within this of 0 take the side itself.
constexpr double kIsoTol = 1e-10;

KV_TRIBEZIER* as_tb(KV_OB* ob)
{
    return static_cast<KV_TRIBEZIER*>(ob);
}

inline size_t tb_pos(int i, int j)
{
    const size_t m = static_cast<size_t>(i + j);
    return static_cast<size_t>(i) + m * (m + 1) / 2;
}

void tb_set_empty_box(KV_TRIBEZIER* t)
{
    t->min[0] = 1.0;
    t->max[0] = -1.0;
}

int tb_check(KV_OB* ob)
{
    return kv_check_class(ob->rec, KV_POB2_ID, "KV_TRIBEZIER",
                          static_cast<int>(sizeof(KV_TRIBEZIER)))
               ? 1
               : 0;
}

int tb_compare(KV_OB* oa, KV_OB* ob)
{
    KV_TRIBEZIER* a = as_tb(oa);
    KV_TRIBEZIER* b = as_tb(ob);
    if (a->degree != b->degree) return 1;
    if (a->dim != b->dim) return 2;
    if (a->rat != b->rat) return 3;
    if (a->type != b->type) return 4;
    if (!a->P != !b->P) return 5;
    if (!a->P) return 0;
    const int c = static_cast<int>(a->dim + a->rat);
    const size_t n = kv_tribez_count(a);
    for (size_t k = 0; c > 0 && k < n; k += static_cast<size_t>(c))
        if (!kv_v_same_rel(a->P + k, b->P + k, c)) return 5;
    return 0;
}

KV_OB* tb_create()
{
    KV_TRIBEZIER* t =
        static_cast<KV_TRIBEZIER*>(kv_alloc_ob(KV_TRIBEZIER_ID, sizeof(KV_TRIBEZIER)));
    if (t) tb_set_empty_box(t);
    return t;
}

KV_OB* tb_copy(KV_OB* ob)
{
    KV_TRIBEZIER* src = as_tb(ob);
    KV_TRIBEZIER* t = as_tb(kv_new(KV_TRIBEZIER_ID));
    if (!t) return nullptr;
    const size_t n = kv_tribez_count(src);
    if (src->P && n > 0) {
        t->P = static_cast<double*>(kv_alloc_array(n, sizeof(double)));
        if (!t->P) {
            kv_free(&t, sizeof(KV_TRIBEZIER));
            return nullptr;
        }
        std::memcpy(t->P, src->P, n * sizeof(double));
    }
    t->degree = src->degree;
    t->dim = src->dim;
    t->rat = src->rat;
    t->type = src->type;
    std::memcpy(t->min, src->min, sizeof t->min);
    std::memcpy(t->max, src->max, sizeof t->max);
    return t;
}

int tb_delete(KV_OB** pob)
{
    KV_TRIBEZIER* t = as_tb(*pob);
    kv_free(&t->P, kv_tribez_count(t) * sizeof(double));
    kv_free(pob, sizeof(KV_TRIBEZIER));
    return 0;
}

KV_OB* tb_none(KV_OB*)
{
    return nullptr;
}
KV_OB* tb_component(KV_OB*, int)
{
    return nullptr;
}
int tb_num_components(KV_OB*)
{
    return 0;
}
size_t tb_mem_size(KV_OB* ob)
{
    KV_TRIBEZIER* t = as_tb(ob);
    return sizeof(KV_TRIBEZIER) + (t->P ? kv_tribez_count(t) * sizeof(double) : 0);
}

int tb_draw(KV_OB* ob);

KV_BOX* tb_box(KV_OB*)
{
    return nullptr;
}
int tb_update_box(KV_OB* ob)
{
    tb_set_empty_box(as_tb(ob));
    return 0;
}

int tb_get_box(KV_OB* ob, double* min, double* max)
{
    KV_TRIBEZIER* t = as_tb(ob);
    const int n = t->dim < 3 ? static_cast<int>(t->dim) : 3;
    if (t->max[0] < t->min[0] && t->P && n > 0) {
        const size_t c = t->dim + t->rat;
        const size_t count = kv_tribez_count(t);
        bool first = true;
        for (size_t k = 0; k < count; k += c) {
            const double* p = t->P + k;
            double w = t->rat ? p[t->dim] : 1.0;
            if (w == 0.0) w = 1.0;
            for (int i = 0; i < n; ++i) {
                const double x = p[i] / w;
                if (first || x < t->min[i]) t->min[i] = x;
                if (first || x > t->max[i]) t->max[i] = x;
            }
            first = false;
        }
    }
    for (int i = 0; i < n; ++i) {
        if (min) min[i] = t->min[i];
        if (max) max[i] = t->max[i];
    }
    return 0;
}

int tb_put_box(KV_OB* ob, const double* min, const double* max)
{
    KV_TRIBEZIER* t = as_tb(ob);
    const int n = t->dim < 3 ? static_cast<int>(t->dim) : 3;
    for (int i = 0; i < n; ++i) {
        if (min) t->min[i] = min[i];
        if (max) t->max[i] = max[i];
    }
    return 0;
}

int tb_dim(KV_OB* ob)
{
    return static_cast<int>(as_tb(ob)->dim);
}
int tb_mirror(KV_OB*, const double*, const double*)
{
    return 0;
}
int tb_scale(KV_OB*, const double*, double)
{
    return 0;
}
int tb_transform(KV_OB*, double**)
{
    return 0;
}
int tb_translate(KV_OB*, const double*)
{
    return 0;
}
int tb_closest(KV_OB*, const double*, double*)
{
    return -1;
}
int tb_pt_on(KV_OB*, const double*, double, double*)
{
    return -1;
}

int tb_domain(KV_OB*, double* out)
{
    out[0] = out[1] = 0.0;
    out[2] = out[3] = 1.0;
    return 0;
}

int tb_span_count(KV_OB*, int* nu, int* nv)
{
    if (nu) *nu = 1;
    if (nv) *nv = 1;
    return 0;
}

int tb_span_breaks(KV_OB*, double* ub, double* vb)
{
    for (double* b : {ub, vb})
        if (b) {
            b[0] = 0.0;
            b[1] = 1.0;
        }
    return 0;
}

KV_OB* tb_iso_slot(KV_OB* ob, double t, int index)
{
    return kv_tribez_iso(as_tb(ob), t, index);
}

// A working copy of the patch's net; null when the heap refuses it.
double* tb_net_copy(const KV_TRIBEZIER* t, KV_SCRATCH<kNetOnStack>& scratch)
{
    const size_t count = kv_tribez_count(t);
    double* net = scratch.get(count);
    if (net) std::memcpy(net, t->P, count * sizeof(double));
    return net;
}

// One de Casteljau level: the net of degree d (c doubles per point) becomes
// the net of degree d - 1 in place; position p reads only p and the row
// after its own, which later positions overwrite.
void tb_reduce(double* net, int d, size_t c, double u, double v)
{
    const double w = 1.0 - u - v;
    for (int m = 0; m < d; ++m)
        for (int i = 0; i <= m; ++i) {
            const int j = m - i;
            double* q = net + tb_pos(i, j) * c;
            const double* pu = net + tb_pos(i, j + 1) * c;
            const double* pv = net + tb_pos(i + 1, j) * c;
            for (size_t x = 0; x < c; ++x) q[x] = w * q[x] + u * pu[x] + v * pv[x];
        }
}

// Homogeneous P, Pu, Pv, Puu, Puv, Pvv (c doubles each, up to order n, the
// rest zero) into h.  -1 when the heap refuses the net.
int tb_casteljau(const KV_TRIBEZIER* t, double u, double v, int n, double* h)
{
    const int d = static_cast<int>(t->degree);
    const size_t c = t->dim + t->rat;
    KV_SCRATCH<kNetOnStack> scratch;
    double* net = tb_net_copy(t, scratch);
    if (!net) return -1;
    std::memset(h, 0, 6 * c * sizeof(double));
    int level = d;
    for (; level > 2; --level) tb_reduce(net, level, c, u, v);
    if (level == 2) {
        if (n >= 2) {
            const double d2 = static_cast<double>(d) * (d - 1);
            const double* q00 = net;
            const double* q01 = net + c;
            const double* q10 = net + 2 * c;
            const double* q02 = net + 3 * c;
            const double* q11 = net + 4 * c;
            const double* q20 = net + 5 * c;
            for (size_t x = 0; x < c; ++x) {
                h[3 * c + x] = d2 * (q00[x] - 2.0 * q01[x] + q02[x]);
                h[4 * c + x] = d2 * (q00[x] - q01[x] - q10[x] + q11[x]);
                h[5 * c + x] = d2 * (q00[x] - 2.0 * q10[x] + q20[x]);
            }
        }
        tb_reduce(net, 2, c, u, v);
        level = 1;
    }
    if (level == 1) {
        if (n >= 1)
            for (size_t x = 0; x < c; ++x) {
                h[c + x] = d * (net[c + x] - net[x]);
                h[2 * c + x] = d * (net[2 * c + x] - net[x]);
            }
        tb_reduce(net, 1, c, u, v);
    }
    std::memcpy(h, net, c * sizeof(double));
    return 0;
}

// Euclidean values of a rational patch from the homogeneous ones (c = dim +
// 1 doubles each); the result as kv_tribez_eval gives it before the check
// against n.
int tb_quotient(const double* h, int dim, double* e)
{
    const size_t c = static_cast<size_t>(dim) + 1;
    const double* A[6];
    double W[6];
    for (int k = 0; k < 6; ++k) {
        A[k] = h + k * c;
        W[k] = h[k * c + dim];
    }
    double* P = e;
    double* Pu = e + dim;
    double* Pv = e + 2 * dim;
    if (W[0] * W[0] > kv_eps) {
        for (int x = 0; x < dim; ++x) {
            P[x] = A[0][x] / W[0];
            Pu[x] = (A[1][x] - W[1] * P[x]) / W[0];
            Pv[x] = (A[2][x] - W[2] * P[x]) / W[0];
            e[3 * dim + x] = (A[3][x] - 2.0 * W[1] * Pu[x] - W[3] * P[x]) / W[0];
            e[4 * dim + x] = (A[4][x] - W[1] * Pv[x] - W[2] * Pu[x] - W[4] * P[x]) / W[0];
            e[5 * dim + x] = (A[5][x] - 2.0 * W[2] * Pv[x] - W[5] * P[x]) / W[0];
        }
        return 2;
    }
    double sq = 0.0;
    for (int x = 0; x < dim; ++x) sq += A[0][x] * A[0][x];
    if (sq > kv_eps * dim) return -2;
    // The weight and the point vanish together: the point is the limit along
    // the direction d whose weight partial is larger, and the partials the
    // limits of the quotient rule along it (second-order l'Hopital).
    const int dk = std::fabs(W[1]) > std::fabs(W[2]) ? 1 : 2;
    const int xk = 3 - dk;
    const double wd = W[dk];
    if (wd * wd <= kv_eps) return -1;
    const int dd = dk == 1 ? 3 : 5;  // second partial along d
    const int xx = 4;                // the mixed one
    for (int x = 0; x < dim; ++x) {
        P[x] = A[dk][x] / wd;
        e[dk * dim + x] = (A[dd][x] - W[dd] * P[x]) / (2.0 * wd);
        e[xk * dim + x] = (2.0 * A[xx][x] * wd + A[xk][x] * W[dd] - A[dd][x] * W[xk] -
                           2.0 * A[dk][x] * W[xx]) /
                          (2.0 * wd * wd);
    }
    return 1;
}

// The iso-curve's control points into pts (d + 1 arrays of c doubles).
// From the net, each factor A of the blossom becomes (1 - s) A + s S and
// then each factor B becomes (1 - s) B + s S, where S is the corner off the
// curve and A, B the corners of the side the curve runs parallel to; the
// side's own positions then hold the curve's points, from A's end to B's.
int tb_iso_points(const KV_TRIBEZIER* t, double s, int dir, double** pts)
{
    const int d = static_cast<int>(t->degree);
    const size_t c = t->dim + t->rat;
    KV_SCRATCH<kNetOnStack> scratch;
    double* net = tb_net_copy(t, scratch);
    if (!net) return -1;
    // Counts (cS, cA, cB) of the three corners to net indices (i, j); k is
    // implied.  dir 1: S = u, A = w, B = v; dir 2: S = v, A = w, B = u;
    // dir 0: S = w, A = u, B = v.
    auto at = [&](int cs, int ca, int cb) -> double* {
        int i = 0, j = 0;
        if (dir == 1) i = cb, j = cs;
        if (dir == 2) i = cs, j = cb;
        if (dir == 0) i = cb, j = ca;
        return net + tb_pos(i, j) * c;
    };
    auto mix = [&](double* q, const double* r) {
        for (size_t x = 0; x < c; ++x) q[x] = (1.0 - s) * q[x] + s * r[x];
    };
    if (s > kIsoTol) {
        // Lines of fixed cB over (cS = q, cA = n - q), then of fixed cA over
        // (cS = q, cB = n - q): right-hand subdivision at s of each.
        for (int cb = 0; cb <= d; ++cb) {
            const int n = d - cb;
            for (int r = 1; r <= n; ++r)
                for (int q = 0; q <= n - r; ++q) mix(at(q, n - q, cb), at(q + 1, n - q - 1, cb));
        }
        for (int ca = 0; ca <= d; ++ca) {
            const int n = d - ca;
            for (int r = 1; r <= n; ++r)
                for (int q = 0; q <= n - r; ++q) mix(at(q, ca, n - q), at(q + 1, ca, n - q - 1));
        }
    }
    for (int l = 0; l <= d; ++l) std::memcpy(pts[l], at(0, d - l, l), c * sizeof(double));
    return 0;
}

// The iso-curve into bez, a one-span curve of the patch's shape.
int tb_iso_into(const KV_TRIBEZIER* t, double s, int dir, KV_SPLINE* bez)
{
    KV_SCRATCH<16, double*> pts(static_cast<size_t>(t->degree) + 1);
    if (!pts.data() || !kv_bez_points(bez, pts.data())) return -1;
    if (tb_iso_points(t, s, dir, pts.data()) != 0) return -1;
    *bez->node0->t = 0.0;
    *bez->noden->t = 1.0 - s;
    // A homogeneous curve starting at a zero weight has no box to make.
    if (t->rat && pts.data()[0][t->dim] == 0.0) {
        kv_box_put(&bez->box, bez->dim);
        return 0;
    }
    return kv_bs_set_box(bez);
}

bool tb_iso_args(const KV_TRIBEZIER* t, double s, int dir)
{
    return t && t->P && t->dim > 0 && t->degree > 0 && dir >= 0 && dir <= 2 &&
           s >= -kIsoTol && s <= 1.0 - kIsoTol;
}

KV_SPLINE* tb_new_bez(const KV_TRIBEZIER* t)
{
    return kv_bez_new(static_cast<int>(t->degree), t->rat ? -1 : 0, KV_BS_BEZIER,
                      static_cast<int>(t->dim));
}

int tb_draw(KV_OB* ob)
{
    KV_TRIBEZIER* t = as_tb(ob);
    if (!tb_iso_args(t, 0.0, 0)) return -1;
    KV_SPLINE* bez = tb_new_bez(t);
    if (!bez) return -1;
    int result = 0;
    auto draw = [&](double s) {
        // The sides v = 0, u = 0, u + v = 1 at s = 0, the same order inside.
        for (int dir : {2, 1, 0})
            if (tb_iso_into(t, s, dir, bez) != 0 || kv_draw(bez) < 0) result = -1;
    };
    draw(0.0);
    const int density = kv_get_iso_density();
    for (int k = 1; k <= density; ++k) draw(static_cast<double>(k) / (density + 1));
    kv_bez_free(&bez);
    return result;
}

KV_CLASS tb_class = {
    .parent = 0,
    .name = "KV_TRIBEZIER",
    .reserved = 0,
    .size = static_cast<int32_t>(sizeof(KV_TRIBEZIER)),
    .messages = &tb_messages,
    .check = tb_check,
    .compare = tb_compare,
    .copy = tb_copy,
    .create = tb_create,
    .del = tb_delete,
    .print = kv_tribez_print,
    .read = kv_tribez_read,
    .write = kv_tribez_write,
    .next = tb_none,
    .prev = tb_none,
    .owner = tb_none,
    .component = tb_component,
    .num_components = tb_num_components,
    .mem_size = tb_mem_size,
    .draw = tb_draw,
    .box = tb_box,
    .update_box = tb_update_box,
    .get_box = tb_get_box,
    .put_box = tb_put_box,
    .dim = tb_dim,
    .mirror = tb_mirror,
    .scale = tb_scale,
    .transform = tb_transform,
    .translate = tb_translate,
    .closest_param = tb_closest,
    .domain = tb_domain,
    .num_params = 2,
    .pt_on = tb_pt_on,
    // No parameter position: the slot takes one parameter and is
    // dispatched for one-parameter objects only.
    .eval = {.two = kv_tribez_eval},
    .span_count = {.two = tb_span_count},
    .span_breaks = {.two = tb_span_breaks},
    .iso_curve = tb_iso_slot,
};

}  // namespace

KV_CLASS** kv_register_tribez(KV_CLASS** table)
{
    tb_class.parent = KV_POB2_ID;
    table[KV_TRIBEZIER_ID] = &tb_class;
    return table;
}

size_t kv_tribez_count(const KV_TRIBEZIER* t)
{
    const size_t d = t->degree;
    return (t->dim + t->rat) * ((d + 1) * (d + 2) / 2);
}

int kv_tribez_eval(double u, double v, KV_OB* ob, int, int n, double** P)
{
    KV_TRIBEZIER* t = as_tb(ob);
    if (n < 0 || n > 2 || !P || !t->P || t->dim == 0) return -1;
    const size_t c = t->dim + t->rat;
    const int dim = static_cast<int>(t->dim);
    KV_SCRATCH<36> work(6 * c + 6 * static_cast<size_t>(dim));
    double* h = work.data();
    if (!h) return -1;
    double* e = h + 6 * c;
    if (tb_casteljau(t, u, v, t->rat ? 2 : n, h) != 0) return -1;
    int result = 0;
    const double* src = h;
    if (t->rat) {
        result = tb_quotient(h, dim, e);
        src = e;
        if (result >= 0 && result < n) result = -1;
        if (result < 0) return result;
    }
    const size_t stride = t->rat ? static_cast<size_t>(dim) : c;
    const int outputs = (n + 1) * (n + 2) / 2;
    for (int k = 0; k < outputs; ++k)
        if (P[k]) std::memcpy(P[k], src + k * stride, static_cast<size_t>(dim) * sizeof(double));
    return result;
}

KV_SPLINE* kv_tribez_iso(KV_TRIBEZIER* t, double s, int dir)
{
    if (!tb_iso_args(t, s, dir)) return nullptr;
    KV_SPLINE* bez = tb_new_bez(t);
    if (!bez) return nullptr;
    if (tb_iso_into(t, s < 0.0 ? 0.0 : s, dir, bez) != 0) kv_bez_free(&bez);
    return bez;
}
