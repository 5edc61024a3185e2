// kv_crvs_chain.cpp: chaining curves by their end points.
//
// A private table keeps the start and end point of the curve or chain in
// each array entry; a chain moves forward to the entry of the curve it
// absorbed, so the outer loop extends it again when it gets there.
#include "kv/construct/curve/kv_crvs_chain.h"

#include <cstring>
#include <vector>

#include "gk/gkmath.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/eval/curve/kv_knot.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"

namespace {

double dist3(const double* a, const double* b)
{
    return GK_Distance(3, a, b);
}

bool open_crv(KV_CURVE* c)
{
    return c && c->form == 0;
}

}  // namespace

void kv_crv_join_at_pt(KV_CURVE* A, KV_CURVE** Bp, const double* P)
{
    if (!A || !Bp || !*Bp || !P || !A->bs0) return;
    KV_CURVE* B = *Bp;
    if (A != B) *Bp = nullptr;
    KV_SPLINE* last = A->bs0->prev;
    kv_bs_clamp_ends(last, 1);
    kv_bs_put_end_point(last, 1, P);
    KV_SPLINE* first = B->bs0;
    if (first) {
        kv_bs_clamp_ends(first, -1);
        kv_bs_put_end_point(first, -1, P);
    }
    if (A == B) {
        A->form = 1;
        kv_update_box(A);
        return;
    }
    if (first) kv_crv_add_bs(A, first);
    B->bs0 = B->bs = nullptr;
    B->nbs = 0;
    KV_OB* o = B;
    kv_delete(&o);
    kv_update_box(A);
}

int kv_crvs_chain(int count, KV_CURVE** crvs, double tol, int end_to_start)
{
    if (count < 1 || !crvs) return -1;
    // ends[6 j .. 6 j + 2] the start, ends[6 j + 3 ..] the end of entry j.
    std::vector<double> ends(static_cast<size_t>(count) * 6, 0.0);
    auto end_of = [&](int j, int e) { return &ends[static_cast<size_t>(j) * 6 + 3 * e]; };
    for (int j = 0; j < count; ++j) {
        KV_CURVE* c = crvs[j];
        if (!c) continue;
        double dom[2];
        if (kv_domain(c, dom) != 0 || kv_eval1_0(dom[0], c, end_of(j, 0)) < 0 ||
            kv_eval1_0(dom[1], c, end_of(j, 1)) < 0)
            return -1;
        if (dist3(end_of(j, 0), end_of(j, 1)) <= tol) {
            double M[3];
            for (int k = 0; k < 3; ++k) M[k] = 0.5 * (end_of(j, 0)[k] + end_of(j, 1)[k]);
            kv_crv_join_at_pt(c, &crvs[j], M);
        }
    }
    for (int j = 0; j + 1 < count; ++j) {
        if (!open_crv(crvs[j])) continue;
        int bk = -1, be = 0, bf = 0;
        double best = 1000.0 * tol + 1000.0;
        for (int e = 0; e < 2; ++e)
            for (int k = j + 1; k < count; ++k) {
                if (!open_crv(crvs[k])) continue;
                for (int f = 0; f < 2; ++f) {
                    if (end_to_start && e == f) continue;
                    const double d = dist3(end_of(j, e), end_of(k, f));
                    if (d < best) best = d, bk = k, be = e, bf = f;
                }
            }
        if (bk < 0 || !(best <= tol)) continue;
        double M[3];
        for (int c = 0; c < 3; ++c) M[c] = 0.5 * (end_of(j, be)[c] + end_of(bk, bf)[c]);
        if (be == 0 && bf == 1) {
            // Start of j to end of k: exchanged, it becomes end of j to
            // start of k.
            std::swap(crvs[j], crvs[bk]);
            double tmp[6];
            std::memcpy(tmp, end_of(j, 0), sizeof tmp);
            std::memcpy(end_of(j, 0), end_of(bk, 0), sizeof tmp);
            std::memcpy(end_of(bk, 0), tmp, sizeof tmp);
            be = 1;
            bf = 0;
        }
        double rec[6];
        std::memcpy(rec, end_of(j, 1 - be), 3 * sizeof(double));
        std::memcpy(rec + 3, end_of(bk, 1 - bf), 3 * sizeof(double));
        if (be == 0) kv_crv_reverse_ring(crvs[j]);
        if (bf == 1) kv_crv_reverse_ring(crvs[bk]);
        KV_CURVE* chain = crvs[j];
        kv_crv_join_at_pt(chain, &crvs[bk], M);
        crvs[bk] = chain;
        crvs[j] = nullptr;
        std::memcpy(end_of(bk, 0), rec, sizeof rec);
        if (dist3(rec, rec + 3) <= tol) {
            double N[3];
            for (int c = 0; c < 3; ++c) N[c] = 0.5 * (rec[c] + rec[3 + c]);
            kv_crv_join_at_pt(chain, &crvs[bk], N);
        }
    }
    int n = 0;
    for (int j = 0; j < count; ++j)
        if (crvs[j]) crvs[n++] = crvs[j];
    for (int j = n; j < count; ++j) crvs[j] = nullptr;
    return n;
}
