// kv_tedl_snap.cpp: before a face is split along a KV_TEDL ring, the cut
// ends are snapped onto the face's vertices and onto each other, and the
// boundary edges they land on are split where they land.
#include <algorithm>
#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/face/kv_gcon.h"
#include "kv/construct/face/kv_te_split.h"
#include "kv/eval/curve/kv_knot.h"
#include "kv/intersect/face/kv_fsplit_tedl.h"
#include "kv/intersect/face/kv_tedl.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/topology/kv_access.h"

namespace {

// One end of a ring entry, with references to its fields.
struct TsEnd {
    KV_TEDL* n;
    int end;
    KV_TEDGE*& ote() const { return end ? n->ote1 : n->ote0; }
    double& ps() const { return end ? n->ps1 : n->ps0; }
    double& t() const { return end ? n->t1 : n->t0; }
    double& tps() const { return end ? n->tps1 : n->tps0; }
    double* tuv() const { return end ? n->tuv1 : n->tuv0; }
};

std::vector<KV_TEDL*> ts_entries(KV_TEDL* ring)
{
    std::vector<KV_TEDL*> v;
    KV_TEDL* n = ring;
    if (n) do {
        v.push_back(n);
        n = n->next;
    } while (n && n != ring);
    return v;
}

// The point of a curve or spline at the start (end 0) or end (1) of its
// domain, and that parameter.
bool ts_ob_end(KV_OB* ob, int end, double* P, double* t = nullptr)
{
    double d[2];
    if (!ob || kv_domain(ob, d) != 0) return false;
    if (t) *t = d[end ? 1 : 0];
    return (end ? kv_eval1_0_left(d[1], ob, P) : kv_eval1_0(d[0], ob, P)) >= 0;
}

// Moves the start or end of a curve or spline exactly onto target.
void ts_snap_ob(KV_OB* ob, int end, const double* target)
{
    if (!ob) return;
    if (ob->rec == KV_CURVE_ID) {
        kv_crv_snap_end((KV_CURVE*)ob, end, 0, target);
        return;
    }
    if (ob->rec != KV_SPLINE_ID) return;
    KV_SPLINE* bs = (KV_SPLINE*)ob;
    if (bs->dim < 1 || bs->dim > 3 || kv_bs_clamp_ends(bs, end ? 1 : -1) != 0) return;
    double* Pw = end ? kv_bs_last_cp(bs) : (bs->node0 ? bs->node0->Pw : nullptr);
    if (!Pw) return;
    const double w = bs->rat == -1 ? Pw[bs->dim] : 1.0;
    for (int c = 0; c < bs->dim; ++c) Pw[c] = target[c] * w;
    kv_update_box(bs);
}

// The cut's 3-D point and 2-D point at an end.
bool ts_cut_pt(const TsEnd& e, double* P) { return e.n->te && ts_ob_end(e.n->te->edge, e.end, P); }
bool ts_cut_uv(const TsEnd& e, double* uv) { return e.n->te && ts_ob_end((KV_OB*)e.n->te->pedge, e.end, uv); }

// Length of the polygon through six points of the cut's 3-D curve.
double ts_cut_len(KV_TEDL* n)
{
    KV_OB* X = n->te ? n->te->edge : nullptr;
    double d[2], a[3], b[3];
    if (!X || kv_domain(X, d) != 0 || kv_eval1_0(d[0], X, a) < 0) return -1;
    double len = 0;
    for (int i = 1; i <= 5; ++i) {
        const double t = i == 5 ? d[1] : d[0] + 0.2 * i * (d[1] - d[0]);
        if ((i == 5 ? kv_eval1_0_left(t, X, b) : kv_eval1_0(t, X, b)) < 0) return -1;
        len += kv_v_dist(a, b, 3);
        std::copy(b, b + 3, a);
    }
    return len;
}

// Pairs of ends: for two entries every combination, for one its start
// with its end; first in ring order.
template <class F>
void ts_each_pair(const std::vector<KV_TEDL*>& v, F f)
{
    for (size_t i = 0; i < v.size(); ++i) {
        f(TsEnd{v[i], 0}, TsEnd{v[i], 1});
        for (size_t j = i + 1; j < v.size(); ++j)
            for (int a = 0; a < 2; ++a)
                for (int b = 0; b < 2; ++b) f(TsEnd{v[i], a}, TsEnd{v[j], b});
    }
}

// The ps value strictly inside the ote's p-curve domain.
bool ts_inside(KV_TEDGE* ote, double ps)
{
    double d[2];
    return ote && ote->pedge && kv_domain((KV_OB*)ote->pedge, d) == 0 && ps > d[0] + kv_tol_rel &&
           ps < d[1] - kv_tol_rel;
}

double ts_map(double x, double a, double b, const double* d)
{
    if (b == a) return d[0];
    return d[0] + (x - a) * (d[1] - d[0]) / (b - a);
}

// A split edge: the record before the split, the records holding its first
// and second p-curve part, the split parameter and the old domain.
struct TsSplit {
    KV_TEDGE* old;
    KV_TEDGE* part[2];
    double s, a, b;
    bool set;
};

// The part of split sp holding p-curve parameter x, and x mapped onto it.
KV_TEDGE* ts_part_of(const TsSplit& sp, double x, double* mapped)
{
    const int k = x < sp.s + kv_tol_rel ? 0 : 1;
    double d[2];
    if (kv_domain((KV_OB*)sp.part[k]->pedge, d) == 0)
        *mapped = k ? ts_map(x, sp.s, sp.b, d) : ts_map(x, sp.a, sp.s, d);
    return sp.part[k];
}

// Every end of the ring naming the split edge (or the split twin) moves to
// the part holding its ps value; its tps moves onto the matching part of
// the other.  t stays: 3-D parts keep their parameters.
void kv_tedl_end_to_part(KV_TEDL* ring, const TsSplit& e, const TsSplit& w)
{
    for (KV_TEDL* n : ts_entries(ring))
        for (int end = 0; end < 2; ++end) {
            const TsEnd x{n, end};
            const TsSplit* own = x.ote() == e.old ? &e : (w.set && x.ote() == w.old) ? &w : nullptr;
            if (!own) continue;
            const TsSplit* other = own == &e ? &w : &e;
            double ps = x.ps();
            x.ote() = ts_part_of(*own, x.ps(), &ps);
            x.ps() = ps;
            if (other->set) {
                double tps = x.tps();
                ts_part_of(*other, x.tps(), &tps);
                x.tps() = tps;
            }
        }
}

}  // namespace

int kv_tedl_snap_to_otes(KV_TEDL* ring, double snap)
{
    int count = 0;
    for (KV_TEDL* n : ts_entries(ring))
        for (int end = 0; end < 2; ++end) {
            const TsEnd x{n, end};
            KV_TEDGE* ote = x.ote();
            KV_OB* X = ote ? kv_te_edge(ote) : nullptr;
            double P[3], A[3], B[3], ta = 0, tb = 0;
            if (!X || !ote->pedge || !n->te || !ts_cut_pt(x, P) || !ts_ob_end(X, 0, A, &ta) ||
                !ts_ob_end(X, 1, B, &tb))
                continue;
            const double da = kv_v_dist(P, A, 3), db = kv_v_dist(P, B, 3);
            if (std::min(da, db) >= snap) continue;
            const int e3 = db <= da ? 1 : 0;
            const int e2 = ote->revedge == 1 ? 1 - e3 : e3;
            double uv[2], ps = 0;
            if (!ts_ob_end((KV_OB*)ote->pedge, e2, uv, &ps)) continue;
            ts_snap_ob(n->te->edge, end, e3 ? B : A);
            ts_snap_ob((KV_OB*)n->te->pedge, end, uv);
            x.ps() = ps;
            x.t() = e3 ? tb : ta;
            KV_TEDGE* tw = ote->twin;
            if (tw && tw->pedge) {
                const int et = tw->revedge == 1 ? 1 - e3 : e3;
                double tuv[2], tps = 0;
                if (ts_ob_end((KV_OB*)tw->pedge, et, tuv, &tps)) {
                    x.tps() = tps;
                    x.tuv()[0] = tuv[0];
                    x.tuv()[1] = tuv[1];
                }
            }
            ++count;
        }
    return count;
}

int kv_tedl_snap_free_ends(KV_TEDL* ring, double snap)
{
    const std::vector<KV_TEDL*> v = ts_entries(ring);
    double shortest = -1;
    for (KV_TEDL* n : v) {
        const double len = ts_cut_len(n);
        if (len >= 0 && (shortest < 0 || len < shortest)) shortest = len;
    }
    if (shortest >= 0) snap = std::min(snap, shortest / 3);
    int count = 0;
    ts_each_pair(v, [&](const TsEnd& a, const TsEnd& b) {
        double P[3], Q[3], uv[2];
        if (a.ote() || b.ote() || !ts_cut_pt(a, P) || !ts_cut_pt(b, Q) || !ts_cut_uv(a, uv)) return;
        if (kv_v_dist(P, Q, 3) >= snap) return;
        ts_snap_ob((KV_OB*)b.n->te->pedge, b.end, uv);
        ts_snap_ob(b.n->te->edge, b.end, P);
        ++count;
    });
    return count;
}

int kv_tedl_snap_on_otes(KV_TEDL* ring, double snap)
{
    int count = 0;
    ts_each_pair(ts_entries(ring), [&](const TsEnd& a, const TsEnd& b) {
        KV_TEDGE* oa = a.ote();
        KV_TEDGE* ob = b.ote();
        double P[3], Q[3], uv[2];
        if (!oa || !ob || !ts_inside(oa, a.ps()) || !ts_inside(ob, b.ps()) || !ts_cut_pt(a, P) ||
            !ts_cut_pt(b, Q) || !ts_cut_uv(a, uv))
            return;
        if (kv_v_dist(P, Q, 3) >= snap) return;
        ts_snap_ob(b.n->te->edge, b.end, P);
        ++count;
        if (oa == ob) {
            // A collapsed edge is one point in space but a line in the
            // parameter plane: ends meeting at the pole keep their own
            // places on it unless they already coincide there.
            double ub[2];
            if (!kv_te_edge(oa) && (!ts_cut_uv(b, ub) || kv_v_dist(uv, ub, 2) > kv_sqrt_eps)) return;
            ts_snap_ob((KV_OB*)b.n->te->pedge, b.end, uv);
            b.ps() = a.ps();
            b.t() = a.t();
        } else if (oa == ob->twin) {
            // Across a cut the two sides meet at the point itself; across a
            // seam the point moves to the second edge's side of the domain.
            if (oa->gcon != -2 && oa->pedge->box && ob->pedge->box) {
                const KV_BOX* ba = oa->pedge->box;
                const KV_BOX* bb = ob->pedge->box;
                if (ba->max[0] - ba->min[0] > ba->max[1] - ba->min[1])
                    uv[1] = bb->min[1];
                else
                    uv[0] = bb->min[0];
            }
            ts_snap_ob((KV_OB*)b.n->te->pedge, b.end, uv);
            a.tuv()[0] = uv[0];
            a.tuv()[1] = uv[1];
            double t = 0;
            if (kv_crv_closest_param((KV_OB*)ob->pedge, uv, 0, &t) == 0) {
                a.tps() = t;
                b.ps() = t;
            }
        }
    });
    return count;
}

int kv_tedl_snap(KV_TEDL* ring, double snap)
{
    int n = kv_tedl_snap_to_otes(ring, snap);
    n += kv_tedl_snap_free_ends(ring, snap);
    n += kv_tedl_snap_on_otes(ring, snap);
    return n;
}

int kv_tedl_split_ote(KV_TEDL* ring, KV_TEDL* n, int end)
{
    if (!n || !n->te || !n->te->edge || !n->te->pedge) return 1;
    const TsEnd x{n, end};
    KV_TEDGE* ote = x.ote();
    if (!ote) return 0;
    if (!ote->pedge) return 1;
    if (!ts_inside(ote, x.ps())) return 0;
    KV_TEDGE* tw = ote->twin && ote->twin->pedge ? ote->twin : nullptr;
    TsSplit e{ote, {nullptr, nullptr}, x.ps(), 0, 0, true};
    TsSplit w{tw, {nullptr, nullptr}, x.tps(), 0, 0, tw != nullptr};
    double d[2];
    kv_domain((KV_OB*)ote->pedge, d);
    e.a = d[0];
    e.b = d[1];
    if (tw) {
        kv_domain((KV_OB*)tw->pedge, d);
        w.a = d[0];
        w.b = d[1];
    }
    int st = 0;
    const int g = kv_te_gcon(ote, &st);
    if (kv_te_split(ote, x.t(), x.ps(), x.tps()) != 0) return 1;
    KV_TEDGE* ne = ote->next;
    e.part[0] = ote;
    e.part[1] = ne;
    if (tw) {
        // The twin's new part lies before it when the two run opposite ways.
        KV_TEDGE* nt = ne->twin;
        const bool before = nt == tw->prev;
        w.part[0] = before ? nt : tw;
        w.part[1] = before ? tw : nt;
    }
    if (g != -1) {
        ne->gcon = g;
        if (ne->twin) ne->twin->gcon = g;
    }
    // The parts meet exactly at the cut's end.
    double uv[2], P[3];
    if (ts_cut_uv(x, uv)) {
        ts_snap_ob((KV_OB*)e.part[0]->pedge, 1, uv);
        ts_snap_ob((KV_OB*)e.part[1]->pedge, 0, uv);
    }
    if (ts_cut_pt(x, P)) {
        const bool own = ote->edge != nullptr;
        KV_TEDGE* h[2] = {own ? ote : w.part[0], own ? ne : w.part[1]};
        for (KV_TEDGE* p : h) {
            if (!p || !p->edge) continue;
            double pd[2];
            if (kv_domain(p->edge, pd) != 0) continue;
            if (std::fabs(pd[1] - x.t()) <= std::fabs(pd[0] - x.t()))
                ts_snap_ob(p->edge, 1, P);
            else
                ts_snap_ob(p->edge, 0, P);
        }
    }
    if (tw) {
        ts_snap_ob((KV_OB*)w.part[0]->pedge, 1, x.tuv());
        ts_snap_ob((KV_OB*)w.part[1]->pedge, 0, x.tuv());
    }
    kv_tedl_end_to_part(ring, e, w);
    return 0;
}
