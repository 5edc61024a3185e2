// kv_srf_ary.cpp: compatible surface arrays.
#include "kv/construct/surface/kv_srf_ary.h"

#include <algorithm>
#include <cmath>

#include "kv/construct/surface/kv_srf_copy.h"
#include "kv/construct/surface/kv_srf_join.h"
#include "kv/construct/surface/kv_srf_kn.h"
#include "kv/construct/surface/kv_srf_net.h"
#include "kv/construct/surface/kv_srf_query.h"
#include "kv/construct/surface/kv_srf_raise.h"
#include "kv/eval/surface/kv_bibez.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/eval/surface/kv_snode_knot.h"
#include "kv/eval/surface/kv_srf_grid.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/surface/kv_srf_setup.h"

namespace {

// Limits the raising only: op_degrees tests it after finding that degrees differ, so an array that
// already agrees on a higher degree passes.
constexpr int kMaxRaise = 31;

// A view of the caller's table: it owns nothing, and at() returns a reference to the caller's own
// pointer, row j first and column i second. kv_srf_array_op builds it once every slot has been
// checked, which is why the operations use the entries and their end nodes without null tests.
struct Array {
    KV_SURFACE*** rows;
    int count, n;
    KV_SURFACE*& at(int j, int i) const { return rows[j][i]; }
};

// Read afresh from the end node on each call, so a reparametrisation done a moment before is
// already seen; op_domains and op_speed rely on that.
double lo(KV_SURFACE* s, bool in_u)
{
    return *kv_sn_knot(s->node0, in_u);
}
double hi(KV_SURFACE* s, bool in_u)
{
    return *kv_sn_knot(s->noden, in_u);
}

int op_clamp(const Array& a)
{
    for (int j = 0; j < a.n; ++j)
        for (int i = 0; i < a.count; ++i) {
            KV_SURFACE* s = a.at(j, i);
            // Cutting a surface to the domain it already has keeps its shape and gives it clamped
            // ends. The first and last control lines then lie on the surface's edges, which
            // op_weights and op_seams need when they treat those lines as seams.
            kv_srf_sub_u(lo(s, true), hi(s, true), s);
            kv_srf_sub_v(lo(s, false), hi(s, false), s);
            // The clamp refuses point sizes beyond its limits.
            if (!kv_srf_clamped_u(s) || !kv_srf_clamped_v(s)) return KV_SRFARY_CLAMP_FAILED;
        }
    return 0;
}

// One pass finds the largest degrees over the whole array, a second raises whatever falls short.
// With u degrees 2 and 4, the first surface is raised twice and the other not at all.
int op_degrees(const Array& a)
{
    int mu = 0, mv = 0;
    bool agree = true;
    for (int j = 0; j < a.n; ++j)
        for (int i = 0; i < a.count; ++i) {
            KV_SURFACE* s = a.at(j, i);
            agree = agree && s->mu == a.at(0, 0)->mu && s->mv == a.at(0, 0)->mv;
            mu = std::max(mu, s->mu);
            mv = std::max(mv, s->mv);
        }
    if (agree) return 0;
    // Tested before the first raise, so this failure leaves the surfaces untouched.
    if (mu > kMaxRaise || mv > kMaxRaise) return KV_SRFARY_DEGREE_HIGH;
    for (int j = 0; j < a.n; ++j)
        for (int i = 0; i < a.count; ++i) {
            KV_SURFACE* s = a.at(j, i);
            while (s->mu < mu) {
                KV_SURFACE* r = kv_srf_raise_degree_u(s);
                if (!r) return KV_SRFARY_RAISE_U;
                // The raised content moves into the record s points to, so the caller's table
                // stays valid and the loop condition reads the new degree.
                kv_srf_take_content(s, &r);
            }
            while (s->mv < mv) {
                KV_SURFACE* r = kv_srf_raise_degree_v(s);
                if (!r) return KV_SRFARY_RAISE_V;
                kv_srf_take_content(s, &r);
            }
        }
    return 0;
}

bool rational(const KV_SURFACE* s)
{
    return s->ratu || s->ratv;
}

int op_rational(const Array& a)
{
    bool some = false, all = true;
    for (int j = 0; j < a.n; ++j)
        for (int i = 0; i < a.count; ++i) {
            some = some || rational(a.at(j, i));
            all = all && rational(a.at(j, i));
        }
    // An array that is rational throughout leaves here as it is, homogeneous or Euclidean.
    if (!some || all) return 0;
    for (int j = 0; j < a.n; ++j)
        for (int i = 0; i < a.count; ++i) {
            KV_SURFACE* s = a.at(j, i);
            if (!rational(s) && !kv_srf_make_rational(s)) return KV_SRFARY_RATIONAL;
            // A negative flag marks homogeneous points. They must be converted before both flags
            // become 1, or the flags would describe the stored coordinates wrongly.
            if (s->ratu < 0 || s->ratv < 0) kv_srf_to_euclidean(s);
            s->ratu = s->ratv = 1;
        }
    return 0;
}

// Columns (in_u) or rows laid end to end.
int op_domains(const Array& a, bool in_u)
{
    const int lines = in_u ? a.count : a.n, across = in_u ? a.n : a.count;
    // Lets one body serve both directions: line counts along the parameter being laid out, k runs
    // across it. op_merge and op_speed index the same way.
    auto s_at = [&](int line, int k) { return in_u ? a.at(k, line) : a.at(line, k); };
    double start = 0.0;
    for (int k = 0; k < across; ++k) start += lo(s_at(0, k), in_u);
    start /= across;
    for (int l = 0; l < lines; ++l) {
        // Member 0 of the previous line has already been moved, so its end is where this whole
        // line starts. Two lines of mean lengths 2 and 3 starting at 0 become [0, 2] and [2, 5].
        if (l > 0) start = hi(s_at(l - 1, 0), in_u);
        double len = 0.0;
        for (int k = 0; k < across; ++k) len += hi(s_at(l, k), in_u) - lo(s_at(l, k), in_u);
        // Members of a line share one length, taken before any of them is moved: lengths 1 and 3
        // give 2 for both.
        len /= across;
        for (int k = 0; k < across; ++k) kv_srf_reparam(s_at(l, k), in_u ? 0 : 1, start, start + len);
    }
    return 0;
}

// Knots are matched by value, so the members of a line must already share a domain, as operations
// 4 and 5 arrange. With interior knot 0.3 in member 0 and 0.6 in member 1, the first pass leaves
// member 0 with both and the second hands 0.3 to member 1.
int op_merge(const Array& a, bool in_u)
{
    const int lines = in_u ? a.count : a.n, across = in_u ? a.n : a.count;
    auto s_at = [&](int line, int k) { return in_u ? a.at(k, line) : a.at(line, k); };
    auto merge = in_u ? kv_srf_merge_u_knots : kv_srf_merge_v_knots;
    const int fail = in_u ? KV_SRFARY_MERGE_U : KV_SRFARY_MERGE_V;
    // Every member gives and takes: a member whose knots the first already
    // holds must not keep the later ones from being merged.
    for (int l = 0; l < lines; ++l) {
        for (int k = 1; k < across; ++k)
            if (merge(s_at(l, k), s_at(l, 0), kv_tol_rel) < 0) return fail;
        for (int k = 1; k < across; ++k)
            if (merge(s_at(l, 0), s_at(l, k), kv_tol_rel) < 0) return fail;
    }
    return 0;
}

// The nodes of a control line: the first (last) control row (along u) or
// column, walked from its start.
KV_SNODE* control_line(KV_SURFACE* s, bool along_u, bool last)
{
    // kv_srf_corner_node: 1 the node0 line, 3 the last one.
    return along_u ? kv_srf_corner_node(s, 1, last ? 3 : 1) : kv_srf_corner_node(s, last ? 3 : 1, 1);
}

// The mean over the seam of prev's weight divided by s's, the weight being the entry at index dim.
// Weights 2 and 4 against 1 and 1 give (2 + 4) / 2 = 3. Points pair up by position, so the two
// seams need equally many.
double seam_weight_ratio(KV_SURFACE* prev, KV_SURFACE* s, bool along_u)
{
    // The seam runs along u between rows, along v between columns.
    KV_SNODE* x = control_line(prev, along_u, true);
    KV_SNODE* y = control_line(s, along_u, false);
    double sum = 0.0;
    for (; x && y; x = kv_sn_next(x, along_u), y = kv_sn_next(y, along_u))
        if (x->Pw && y->Pw && y->Pw[s->dim] != 0.0) sum += x->Pw[prev->dim] / y->Pw[s->dim];
    // A control line holds degree plus spans points.
    const int count = along_u ? prev->mu + prev->nu : prev->mv + prev->nv;
    return sum / count;
}

int op_weights(const Array& a)
{
    // The whole array is tested first, so a polynomial member stops the operation before any
    // weight changes.
    for (int j = 0; j < a.n; ++j)
        for (int i = 0; i < a.count; ++i)
            if (!rational(a.at(j, i))) return KV_SRFARY_NOT_RATIONAL;
    for (int j = 0; j < a.n; ++j)
        for (int i = 0; i < a.count; ++i) {
            KV_SURFACE* s = a.at(j, i);
            double ratio = 1.0;
            // The neighbour used has been scaled already: the one to the left, or for column 0 the
            // one in the row before. The sign and scale of surface (0, 0) thus spread through the
            // array. Beyond column 0 the row seam plays no part in the ratio.
            if (i > 0)
                ratio = seam_weight_ratio(a.at(j, i - 1), s, false);
            else if (j > 0)
                ratio = seam_weight_ratio(a.at(j - 1, 0), s, true);
            else
                ratio = s->node0->Pw[s->dim] < 0 ? -1.0 : 1.0;
            if (ratio == 1.0) continue;
            // Homogeneous points scale whole; Euclidean ones by the weight.
            const bool homogeneous = s->ratu < 0 || s->ratv < 0;
            for (KV_SNODE* row = s->node0; row; row = row->vnext)
                for (KV_SNODE* x = row; x; x = x->unext)
                    for (int c = homogeneous ? 0 : s->dim; c <= s->dim; ++c) x->Pw[c] *= ratio;
            kv_prop_free_all(&s->props);
        }
    return 0;
}

void average_line(KV_SURFACE* p, KV_SURFACE* s, bool along_u)
{
    // Weights are averaged along with the coordinates only when both surfaces are rational and of
    // the same kind; otherwise just the coordinates both have are touched.
    const int np = rational(p) && rational(s) && (p->ratu < 0 || p->ratv < 0) ==
                                                      (s->ratu < 0 || s->ratv < 0)
                       ? p->dim + 1
                       : std::min(p->dim, s->dim);
    KV_SNODE* x = control_line(p, along_u, true);
    KV_SNODE* y = control_line(s, along_u, false);
    for (; x && y; x = kv_sn_next(x, along_u), y = kv_sn_next(y, along_u))
        if (x->Pw && y->Pw)
            for (int c = 0; c < np; ++c) x->Pw[c] = y->Pw[c] = 0.5 * (x->Pw[c] + y->Pw[c]);
}

// Row seams go first, over full lines, then column seams, and this leaves all four points at a
// shared corner equal. With corner values 0 and 2 in one column and 4 and 6 in the next, the row
// pass gives 1 and 5, and the column pass 3 everywhere.
int op_seams(const Array& a)
{
    for (int j = 1; j < a.n; ++j)
        for (int i = 0; i < a.count; ++i) average_line(a.at(j - 1, i), a.at(j, i), true);
    for (int i = 1; i < a.count; ++i)
        for (int j = 0; j < a.n; ++j) average_line(a.at(j, i - 1), a.at(j, i), false);
    for (int j = 0; j < a.n; ++j)
        for (int i = 0; i < a.count; ++i) kv_srf_set_box(a.at(j, i));
    return 0;
}

double speed(KV_SURFACE* s, bool in_u, bool at_end)
{
    const double t = at_end ? hi(s, in_u) : lo(s, in_u);
    // The speed is taken at the middle of the edge only and stands for the whole seam.
    const double mid = 0.5 * (lo(s, !in_u) + hi(s, !in_u));
    double P[4] = {}, Pu[4] = {}, Pv[4] = {};
    kv_eval_srf_d1(in_u ? t : mid, in_u ? mid : t, s, P, Pu, Pv);
    const double* D = in_u ? Pu : Pv;
    double d2 = 0.0;
    for (int c = 0; c < s->dim && c < 4; ++c) d2 += D[c] * D[c];
    return std::sqrt(d2);
}

int op_speed(const Array& a, bool in_u)
{
    const int lines = in_u ? a.count : a.n;
    const int mid = in_u ? a.n / 2 : a.count / 2;
    auto s_at = [&](int line, int k) { return in_u ? a.at(k, line) : a.at(line, k); };
    for (int l = 0; l + 1 < lines; ++l) {
        KV_SURFACE* A = s_at(l, mid);
        KV_SURFACE* B = s_at(l + 1, mid);
        const double dA = speed(A, in_u, true), dB = speed(B, in_u, false);
        // With r = dB / dA the last test reads r / (1 + r * r) < kv_tol_dist, so it trips when r
        // is very small and when it is very large.
        if (dA < kv_eps || dB < kv_eps || dA * dB < (dA * dA + dB * dB) * kv_tol_dist)
            return in_u ? KV_SRFARY_SPEED_U : KV_SRFARY_SPEED_V;
        const double start = hi(A, in_u);
        // Stretching B's domain by dB / dA divides its speed by the same factor. With dA = 2, dB =
        // 4 and length 1, the new length is 2 and B's speed drops to 2.
        const double e = dB * ((hi(B, in_u) - lo(B, in_u)) / dA) + start;
        const int across = in_u ? a.n : a.count;
        for (int k = 0; k < across; ++k) kv_srf_reparam(s_at(l + 1, k), in_u ? 0 : 1, start, e);
    }
    return 0;
}

// The numbering is also the working order used for negative op values. Degrees are settled before
// knots are merged, since raising a degree raises knot multiplicities; domains come before the
// merge, which compares values; and the merge gives the equal point counts that weights and seams
// need to pair points.
int run(const Array& a, int op)
{
    switch (op) {
    case 1: return op_clamp(a);
    case 2: return op_degrees(a);
    case 3: return op_rational(a);
    case 4: return op_domains(a, true);
    case 5: return op_domains(a, false);
    case 6: return op_merge(a, true);
    case 7: return op_merge(a, false);
    case 8: return op_weights(a);
    case 9: return op_seams(a);
    case 10: return op_speed(a, true);
    case 11: return op_speed(a, false);
    default: return KV_SRFARY_BAD_INPUT;
    }
}

int merge(KV_SURFACE* src, KV_SURFACE* dst, double tol, bool in_u)
{
    if (!src || !dst || !src->node0 || !src->noden) return 0;
    int total = 0;
    const double* end = kv_sn_knot(src->noden, in_u);
    // Knots are told apart by the address of their cell, not by value: consecutive nodes on one
    // cell form one knot, and their number is its multiplicity. Interior knots 0.5, 0.5 on one
    // cell lead to a single insertion call with mult 2. The walk ends at the cell of the domain's
    // end.
    for (KV_SNODE* x = kv_sn_next(src->node0, in_u); x && kv_sn_knot(x, in_u) != end;) {
        const double* cell = kv_sn_knot(x, in_u);
        if (!cell) break;
        int mult = 0;
        while (x && kv_sn_knot(x, in_u) == cell) {
            ++mult;
            x = kv_sn_next(x, in_u);
        }
        const int r = in_u ? kv_srf_ins_knot_u(*cell, mult, dst, tol)
                           : kv_srf_ins_knot_v(*cell, mult, dst, tol);
        if (r < 0) return -1;
        total += r;
    }
    return total;
}

}  // namespace

void kv_srf_array_op(KV_SURFACE*** rows, int count, int n, int op, int* status)
{
    int local = 0;
    int& st = status ? *status : local;
    st = 0;
    if (!rows || count < 1 || n < 1 || op == 0 || op > 11) {
        st = KV_SRFARY_BAD_INPUT;
        return;
    }
    // Every slot is checked before any operation runs, so bad input changes nothing. The end
    // nodes' knot cells are included because lo and hi dereference them.
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < count; ++i) {
            KV_SURFACE* s = rows[j] ? rows[j][i] : nullptr;
            if (!s || !s->node0 || !s->noden || !s->node0->u || !s->node0->v || !s->noden->u ||
                !s->noden->v) {
                st = KV_SRFARY_BAD_INPUT;
                return;
            }
        }
    const Array a{rows, count, n};
    if (op > 0) {
        st = run(a, op);
        return;
    }
    const int last = std::min(-op, 11);
    for (int k = 1; k <= last && st == 0; ++k) st = run(a, k);
}

int kv_srf_merge_u_knots(KV_SURFACE* src, KV_SURFACE* dst, double tol)
{
    return merge(src, dst, tol, true);
}

int kv_srf_merge_v_knots(KV_SURFACE* src, KV_SURFACE* dst, double tol)
{
    return merge(src, dst, tol, false);
}

int kv_srfs_make_compatible(KV_SURFACE** srf1, KV_SURFACE** srf2, int* which)
{
    int local = 0;
    int& w = which ? *which : local;
    w = 0;
    if (!srf1 || !srf2) return 0;
    // Set before the tests, so null surfaces, the same surface given twice and failed copies all
    // report the first pass.
    w = 1;
    if (!*srf1 || !*srf2 || *srf1 == *srf2) return -1;
    KV_SURFACE* a = kv_srf_copy(*srf1, nullptr);
    KV_SURFACE* b = a ? kv_srf_copy(*srf2, nullptr) : nullptr;
    int st = b ? 0 : KV_SRFARY_BAD_INPUT;
    if (st == 0) {
        // As two rows of one column the pair shares a u domain and gets its u knots merged, while
        // v is laid end to end.
        KV_SURFACE* c0[1] = {a};
        KV_SURFACE* c1[1] = {b};
        KV_SURFACE** col[2] = {c0, c1};
        kv_srf_array_op(col, 1, 2, -7, &st);
    }
    if (st == 0) {
        w = 2;
        // As one row of two columns the roles swap: v is now shared and merged, and u is laid end
        // to end.
        KV_SURFACE* r0[2] = {a, b};
        KV_SURFACE** row[1] = {r0};
        kv_srf_array_op(row, 2, 1, -7, &st);
    }
    if (st != 0) {
        if (a) kv_delete(reinterpret_cast<KV_OB**>(&a));
        if (b) kv_delete(reinterpret_cast<KV_OB**>(&b));
        return -1;
    }
    kv_srf_set_box(a);
    kv_srf_set_box(b);
    // Brings b back from its place beside a. With u domains [0, 1] and [0, 3], the first pass
    // gives both [0, 2], the second moves b to [2, 4], and this returns it to [0, 2]. Being
    // linear, the map keeps the merged knots matching.
    kv_srf_reparam_u(b, lo(a, true), hi(a, true));
    kv_srf_reparam_v(b, lo(a, false), hi(a, false));
    kv_srf_take_content(*srf1, &a);
    kv_srf_take_content(*srf2, &b);
    w = 0;
    return 0;
}
