// kv_te_join.cpp: joining trimmed edges into twins.
#include "kv/topology/kv_te_join.h"

#include <algorithm>
#include <cmath>

#include "kv/construct/curve/kv_reparam.h"
#include "kv/construct/face/kv_gcon.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/topology/kv_te_pedge.h"
#include "kv/topology/kv_te_util.h"
#include "kv/topology/kv_te_vertex.h"

namespace {

// Reduces flipnorm to 0 or 1 so that two edges can be compared. An edge without a face gives 0,
// the same as an edge on an unflipped face.
int flip_of(KV_TEDGE* te)
{
    KV_FACE* f = kv_te_face(te);
    return f ? (f->flipnorm ? 1 : 0) : 0;
}

// Point and unit tangent of the edge at t, from the right at or before the
// middle of [t0, t1], else from the left.
bool eval_tan(KV_TEDGE* te, double t, double t0, double t1, double* P, double* T)
{
    // The tangent is taken from the side facing the middle, so at either end of the range it comes
    // from inside the edge.
    const int side = t <= 0.5 * (t0 + t1) ? 1 : -1;
    return kv_eval1_tan_curv(t, te, side, P, T, nullptr) >= 0;
}

double dot3(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The parameter of the point of te nearest Q, by a search of `steps`
// Newton steps from t (steps 0: the global search).
bool nearest(KV_TEDGE* te, const double* Q, int steps, double* t)
{
    KV_OB* crv = kv_te_edge(te);
    if (!crv) return false;
    // A reversed edge at parameter t is its curve at -t, so the sign changes on the way in and
    // again on the way out: -0.3 on the edge is 0.3 on the curve.
    const bool rev = te->revedge == 1;
    double s = rev ? -*t : *t;
    const int r =
        steps > 0 ? kv_crv_local_param(crv, Q, &s, steps) : kv_crv_closest_param(crv, Q, 0, &s);
    // On failure *t keeps the caller's start value.
    if (r < 0) return false;
    *t = rev ? -s : s;
    return true;
}

}  // namespace

// Compares the middle of e's range with the point of f nearest to it. Returns 1 when the tangents
// run the same way, -1 when they run opposite ways, 0 when they lie between, and -2 when a point
// cannot be had or the two are farther apart than tol. The parameters used go to *me and *sf, so
// that the caller can halve both ranges there.
int kv_te_mid_agree(KV_TEDGE* e, double ta, double tb, double* me, KV_TEDGE* f, double sa,
                    double sb, double* sf, double tol, double* dist)
{
    const double mE = 0.5 * (ta + tb), mF = 0.5 * (sa + sb);
    if (me) *me = mE;
    if (sf) *sf = mF;
    // sa may be greater than sb, because kv_te_pieces_agree passes f's range backwards when the
    // edges run against each other.
    const double lo = std::min(sa, sb), hi = std::max(sa, sb);
    const double margin = kv_tol_rel * std::max(hi - lo, 1.0);
    double X[3], TX[3];
    if (kv_eval1_tan_curv(mE, e, 1, X, TX, nullptr) < 0) return -2;
    double s = mF;
    if (!nearest(f, X, 20, &s)) return -2;
    // A nearest point at or beyond the end of the range would leave an empty half for the next
    // subdivision, so the plain middle of f's range is used instead.
    if (!(s > lo + margin && s < hi - margin)) s = mF;
    if (sf) *sf = s;
    double Y[3], TY[3];
    if (kv_eval1_tan_curv(s, f, 1, Y, TY, nullptr) < 0) return -2;
    const double d = kv_te_dist3(X, Y);
    if (dist) *dist = d;
    if (d > tol) return -2;
    const double c = dot3(TX, TY);
    // With unit tangents 0.5 is the cosine of 60 degrees: up to 60 degrees apart counts as the
    // same way, 120 degrees or more as opposite.
    if (c >= 0.5) return 1;
    if (c > -0.5) return 0;
    return -1;
}

// Checks seven points of e's piece against f's piece by repeated halving: the middle, the two
// quarter points, then the middles of the four quarters. Each parameter found on f bounds the next
// search, so the samples must follow each other along f in the same order as along e.
int kv_te_pieces_agree(KV_TEDGE* e, double a0, double a1, KV_TEDGE* f, double b0, double b1,
                       int opposed, double tol, double* dist)
{
    const int expected = opposed ? 1 : -1;
    // Without opposed flips the edges run against each other, so a0 belongs with b1. For e and f
    // both on [0, 1], the search for e's quarter point 0.25 then starts near 0.75 on f.
    if (!opposed) std::swap(b0, b1);
    double m, mp, q, qp, r, rp, x, xp;
    if (kv_te_mid_agree(e, a0, a1, &m, f, b0, b1, &mp, tol, dist) != expected) return 0;
    if (kv_te_mid_agree(e, a0, m, &q, f, b0, mp, &qp, tol, dist) != expected) return 0;
    if (kv_te_mid_agree(e, m, a1, &r, f, mp, b1, &rp, tol, dist) != expected) return 0;
    if (kv_te_mid_agree(e, a0, q, &x, f, b0, qp, &xp, tol, dist) != expected) return 0;
    if (kv_te_mid_agree(e, q, m, &x, f, qp, mp, &xp, tol, dist) != expected) return 0;
    if (kv_te_mid_agree(e, m, r, &x, f, mp, rp, &xp, tol, dist) != expected) return 0;
    if (kv_te_mid_agree(e, r, a1, &x, f, rp, b1, &xp, tol, dist) != expected) return 0;
    return 1;
}

// Finds which pieces of a and b coincide, without changing either edge. Each edge is cut where an
// end of the other falls inside it, giving n[i] pieces with breaks in the edge's own parameter
// (ebr) and in its p-curve's (cbr). match[0][pa] holds the number of b's piece plus one, 0 for no
// partner, and match[1] the reverse. Returns the number of pairs; the arrays are meaningful only
// when that is above 0.
int kv_te_overlap(KV_TEDGE* a, KV_TEDGE* b, int* n, int (*match)[3], double (*ebr)[4],
                  double (*cbr)[4], double tol, double* dist)
{
    double local = 0.0;
    if (!dist) dist = &local;
    *dist = 0.0;
    n[0] = n[1] = 0;
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 3; ++k) match[i][k] = 0;
    KV_TEDGE* E[2] = {a, b};
    for (KV_TEDGE* e : E)
        if (!e || e->twin || !e->edge || !e->pedge) return 0;
    const int opposed = flip_of(a) != flip_of(b) ? 1 : 0;
    // Edges with equal flips must run against each other, edges with different flips the same way.
    // Multiplying by sgn makes the wanted dot product close to -1 in both cases, so one test
    // against -0.5 serves for both.
    const double sgn = opposed ? -1.0 : 1.0;
    tol = std::max(tol, kv_tol_dist);
    // The working tolerance is at least the sum of the larger tolerance of each edge: 0.002 on one
    // and 0.003 on the other allow 0.005 even when tol is smaller.
    double tolx = tol, sum = 0.0;
    for (KV_TEDGE* e : E) sum += std::max(e->e_tol, e->pe_tol);
    tolx = std::max(tolx, sum);
    *dist = tolx;

    // Boxes apart.
    double mn[2][3], mx[2][3];
    for (int i = 0; i < 2; ++i)
        if (kv_get_box(E[i]->edge, mn[i], mx[i]) != 0) return 0;
    for (int k = 0; k < 3; ++k) {
        // At most one of the two gaps can be positive on an axis. The first one above tolx is
        // reported as the distance.
        const double g0 = mn[0][k] - mx[1][k], g1 = mn[1][k] - mx[0][k];
        if (g0 > tolx) {
            *dist = g0;
            return 0;
        }
        if (g1 > tolx) {
            *dist = g1;
            return 0;
        }
    }

    // Ends of both edges.
    double dom[2][2], P[2][2][3], T[2][2][3];
    bool closed[2];
    for (int i = 0; i < 2; ++i) {
        if (kv_domain(E[i], dom[i]) != 0) return 0;
        if (kv_eval1_tan_curv(dom[i][0], E[i], 1, P[i][0], T[i][0], nullptr) < 0) return 0;
        if (kv_eval1_tan_curv(dom[i][1], E[i], -1, P[i][1], T[i][1], nullptr) < 0) return 0;
        // An edge shorter than tolx also counts as closed here, since only its two ends are
        // compared.
        closed[i] = kv_te_dist3(P[i][0], P[i][1]) <= tolx;
    }

    // Where the ends of each edge lie on the other.
    int state[2][2];
    // state[i][e] tells where end e of the other edge lies on edge i: 0 not on it, 1 inside, 2 at
    // its start, 3 at its end, 4 at the joint of a closed edge. par[i][e] is the parameter there.
    double par[2][2];
    for (int i = 0; i < 2; ++i) {
        const int j = 1 - i;
        for (int e = 0; e < 2; ++e) {
            state[i][e] = 0;
            par[i][e] = 0.0;
            const double* Q = P[j][e];
            // ex is the end of edge i expected to meet end e of the other: the same end when they
            // run the same way, else the opposite one. It is tried first because on a closed edge
            // both ends are within tolerance and only the direction tells them apart.
            const int ex = opposed ? e : 1 - e;
            double t;
            if (kv_te_dist3(Q, P[i][ex]) <= tolx)
                t = dom[i][ex];
            else if (kv_te_dist3(Q, P[i][1 - ex]) <= tolx)
                t = dom[i][1 - ex];
            else {
                t = 0.5 * (dom[i][0] + dom[i][1]);
                if (!nearest(E[i], Q, 0, &t)) continue;
            }
            double X[3], TX[3];
            if (!eval_tan(E[i], t, dom[i][0], dom[i][1], X, TX)) continue;
            const double d = kv_te_dist3(X, Q);
            *dist = std::max(*dist, d);
            if (d > tolx) continue;
            // Touching in the wrong direction rules out the whole pair, not just this end.
            if (sgn * dot3(TX, T[j][e]) > -0.5) return 0;
            const bool at0 = kv_te_dist3(X, P[i][0]) <= tolx;
            const bool at1 = kv_te_dist3(X, P[i][1]) <= tolx;
            if (at0 || at1) {
                if (closed[i]) {
                    state[i][e] = 4;
                    par[i][e] =
                        (t == dom[i][0] || t == dom[i][1]) ? t : (at0 ? dom[i][0] : dom[i][1]);
                } else {
                    state[i][e] = at0 ? 2 : 3;
                    par[i][e] = at0 ? dom[i][0] : dom[i][1];
                }
            } else {
                state[i][e] = 1;
                par[i][e] = t;
            }
        }
    }

    // Consistency.
    for (int i = 0; i < 2; ++i)
        if (closed[1 - i] && state[i][0] != state[i][1]) return 0;
    // holds0 means both ends of b lie on a, holds1 the reverse. When neither edge holds the other,
    // they may only overlap in a staggered way, as [0, 2] and [1, 3] do on one line: each needs an
    // end of the other inside it. Edges that merely meet end to end are turned away here.
    const bool holds0 = state[0][0] && state[0][1];
    const bool holds1 = state[1][0] && state[1][1];
    if (!holds0 && !holds1) {
        for (int i = 0; i < 2; ++i) {
            if (!state[i][0] && !state[i][1]) return 0;
            for (int e = 0; e < 2; ++e)
                if (state[i][e] == 2 || state[i][e] == 3) return 0;
        }
    }

    // Breaks.
    for (int i = 0; i < 2; ++i) {
        int k = 0;
        // Both break lists start and finish at the ends of the edge's domain; only the interior
        // breaks can differ between the curve and the p-curve.
        ebr[i][k] = cbr[i][k] = dom[i][0];
        ++k;
        for (int e = 0; e < 2; ++e) {
            // Both ends of a closed partner fall on the same point, so a second break would repeat
            // the first.
            if (e == 1 && closed[1 - i]) break;
            if (state[i][e] != 1) continue;
            const double t3 = E[i]->revedge == 1 ? -par[i][e] : par[i][e];
            double tp;
            if (kv_te_pedge_param(E[i], t3, &tp, nullptr) != 0) return 0;
            ebr[i][k] = par[i][e];
            cbr[i][k] = tp;
            ++k;
        }
        // The ends of a partner running the other way arrive in falling order, so 0.7, 0.3 becomes
        // 0.3, 0.7. The p-curve values decide the swap; the check below then requires both lists
        // to rise.
        if (k == 3 && cbr[i][1] > cbr[i][2]) {
            std::swap(ebr[i][1], ebr[i][2]);
            std::swap(cbr[i][1], cbr[i][2]);
        }
        ebr[i][k] = cbr[i][k] = dom[i][1];
        n[i] = k;
        for (int m = 0; m < k; ++m)
            if (!(ebr[i][m + 1] - ebr[i][m] > kv_tol_rel) ||
                !(cbr[i][m + 1] - cbr[i][m] > kv_tol_rel)) {
                n[0] = n[1] = 0;
                return 0;
            }
    }

    // Points and tangents at every break.
    double BP[2][4][3], BT[2][4][3];
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k <= n[i]; ++k)
            if (!eval_tan(E[i], ebr[i][k], dom[i][0], dom[i][1], BP[i][k], BT[i][k])) {
                n[0] = n[1] = 0;
                return 0;
            }

    // Pairing.
    int count = 0;
    for (int pa = 0; pa < n[0]; ++pa) {
        if (match[0][pa]) continue;
        for (int pb = 0; pb < n[1]; ++pb) {
            if (match[1][pb]) continue;
            // b0 is the break of b that should meet the start of a's piece, b1 the one for its
            // end. For pb = 0 with equal flips they are breaks 1 and 0.
            const int b0 = opposed ? pb : pb + 1;
            const int b1 = opposed ? pb + 1 : pb;
            const double d0 = kv_te_dist3(BP[0][pa], BP[1][b0]);
            const double d1 = kv_te_dist3(BP[0][pa + 1], BP[1][b1]);
            *dist = std::max({*dist, d0, d1});
            if (d0 > tolx || d1 > tolx) continue;
            if (sgn * dot3(BT[0][pa], BT[1][b0]) > -0.5) continue;
            if (sgn * dot3(BT[0][pa + 1], BT[1][b1]) > -0.5) continue;
            // The samples are taken from both sides, because points of a can all lie near b while
            // b bulges away between them.
            if (!kv_te_pieces_agree(a, ebr[0][pa], ebr[0][pa + 1], b, ebr[1][pb], ebr[1][pb + 1],
                                    opposed, tolx, dist))
                continue;
            if (!kv_te_pieces_agree(b, ebr[1][pb], ebr[1][pb + 1], a, ebr[0][pa], ebr[0][pa + 1],
                                    opposed, tolx, dist))
                continue;
            // Stored plus one so that 0 can mean unmatched: piece 0 of a with piece 1 of b gives
            // match[0][0] = 2 and match[1][1] = 1.
            match[0][pa] = pb + 1;
            match[1][pb] = pa + 1;
            ++count;
            break;
        }
    }
    return count;
}

namespace {

// The pieces of one edge cut at its breaks, made before anything changes.
struct Split {
    int n = 1;
    KV_OB* pc[3] = {nullptr, nullptr, nullptr};  // p-curve pieces
    KV_OB* ec[3] = {nullptr, nullptr, nullptr};  // 3-D pieces
    KV_TEDGE* made[3] = {nullptr, nullptr, nullptr};

    // Only for use before split_commit. After it made[0] is the caller's edge and the curves
    // belong to the pieces.
    void free_all()
    {
        for (int k = 0; k < 3; ++k) {
            if (pc[k]) kv_delete(&pc[k]);
            if (ec[k]) kv_delete(&ec[k]);
            if (made[k]) {
                KV_OB* o = made[k];
                kv_delete(&o);
                made[k] = nullptr;
            }
        }
    }
};

// Copies te's two curves and cuts the copies from the last interior break
// to the first, each cut giving the piece before the break.
bool split_prepare(KV_TEDGE* te, int n, const double* ebr, const double* cbr, Split* sp)
{
    sp->n = n;
    // An uncut edge keeps its own curves, and the arrays stay null.
    if (n <= 1) return true;
    KV_OB* pfront = kv_copy(te->pedge);
    KV_OB* efront = kv_copy(te->edge);
    bool ok = pfront && efront;
    // After each cut the object passed in holds the part behind the break and the returned one the
    // part before it. With three pieces, the cut at break 2 leaves piece 2, then the cut at break
    // 1 leaves piece 1, and what remains is piece 0.
    for (int k = n - 1; ok && k >= 1; --k) {
        KV_OB* p = kv_pob1_split(pfront, cbr[k]);
        KV_OB* e = kv_pob1_split(efront, ebr[k]);
        // A null result, or the same object handed back, counts as a failed cut.
        ok = p && e && p != pfront && e != efront;
        if (ok) {
            sp->pc[k] = pfront;
            sp->ec[k] = efront;
            pfront = p;
            efront = e;
        } else {
            if (p && p != pfront) kv_delete(&p);
            if (e && e != efront) kv_delete(&e);
        }
    }
    // Stored after a failure too, so that free_all releases the remaining copies.
    sp->pc[0] = pfront;
    sp->ec[0] = efront;
    for (int k = 1; ok && k < n; ++k) {
        // The new edges are built empty, with te's tolerances, while failure can still be undone;
        // split_commit only has to fill and link them.
        sp->made[k] = kv_bld_tedge(nullptr, nullptr, nullptr, nullptr, te->e_tol, 0, -1, te->mono,
                                   nullptr, te->pe_tol, nullptr);
        ok = sp->made[k] != nullptr;
    }
    if (!ok) sp->free_all();
    return ok;
}

// Gives te the first piece and links the others after it.
void split_commit(KV_TEDGE* te, Split* sp, KV_TEDGE** pieces)
{
    // te itself becomes the first piece, so pointers to it, such as a boundary's te0, stay valid.
    pieces[0] = te;
    if (sp->n <= 1) return;
    KV_OB* old = te->pedge;
    te->pedge = nullptr;
    kv_delete(&old);
    kv_delete(&te->edge);
    te->revedge = 0;
    te->gcon = -1;
    sp->made[0] = te;
    for (int k = 0; k < sp->n; ++k) {
        KV_TEDGE* piece = sp->made[k];
        double d[2];
        // The p-curve piece is brought to the range of its 3-D piece, since the cuts were made at
        // different parameters on the two.
        if (kv_domain(sp->ec[k], d) == 0) kv_te_crv_reparam(sp->pc[k], d[0], d[1]);
        kv_update_box(sp->pc[k]);
        kv_update_box(sp->ec[k]);
        piece->pedge = static_cast<KV_CURVE*>(sp->pc[k]);
        piece->edge = sp->ec[k];
        if (k > 0) {
            KV_TEDGE* prev = sp->made[k - 1];
            piece->owner = prev->owner;
            // The neighbours are read before prev->next is overwritten. This also works when te is
            // alone in its ring, where prev->next is te itself.
            piece->next = prev->next;
            piece->prev = prev;
            prev->next->prev = piece;
            prev->next = piece;
        }
        pieces[k] = piece;
    }
}

}  // namespace

// Turns the coinciding pieces of a and b into twins and returns the number of pairs. The order
// matters: the overlap is found first, both splits are prepared before either is committed, and
// only then are the pieces paired.
int kv_te_join(KV_TEDGE* a, KV_TEDGE* b, double tol, double* dist)
{
    int n[2];
    int match[2][3];
    double ebr[2][4], cbr[2][4];
    if (kv_te_overlap(a, b, n, match, ebr, cbr, tol, dist) < 1 || n[0] < 1 || n[1] < 1) return 0;
    KV_TEDGE* E[2] = {a, b};
    for (KV_TEDGE* e : E)
        if (e->revedge == 1) {
            // The breaks in ebr are in the edge's parameter. Negating the curve makes that its own
            // parameter as well, so split_prepare can cut the curve at them directly.
            kv_te_crv_negate(e->edge);
            e->revedge = 0;
        }
    const int same = flip_of(a) == flip_of(b) ? 1 : 0;
    KV_TEDGE* pieces[2][3] = {{a, nullptr, nullptr}, {b, nullptr, nullptr}};
    Split sp[2];
    if (!split_prepare(a, n[0], ebr[0], cbr[0], &sp[0])) return 0;
    if (!split_prepare(b, n[1], ebr[1], cbr[1], &sp[1])) {
        // Nothing has been linked yet, so dropping a's prepared pieces leaves both rings uncut.
        sp[0].free_all();
        return 0;
    }
    for (int i = 0; i < 2; ++i) split_commit(E[i], &sp[i], pieces[i]);
    int count = 0;
    for (int pa = 0; pa < n[0]; ++pa) {
        const int pb = match[0][pa] - 1;
        if (pb < 0 || match[1][pb] != pa + 1) continue;
        KV_TEDGE* ea = pieces[0][pa];
        KV_TEDGE* eb = pieces[1][pb];
        // The pair shares one 3-D curve, the one with the smaller e_tol; on a tie a's is kept.
        KV_TEDGE* keep = ea->e_tol <= eb->e_tol ? ea : eb;
        KV_TEDGE* lose = keep == ea ? eb : ea;
        keep->twin = lose;
        lose->twin = keep;
        kv_delete(&lose->edge);
        // With equal flips the twins run against each other, so the one without a curve reads the
        // shared curve reversed.
        lose->revedge = same;
        double d[2];
        if (kv_domain(keep->edge, d) == 0) {
            // The p-curve of a reversed twin takes the negated range: a kept edge on [0.2, 0.7]
            // gives [-0.7, -0.2].
            if (same)
                kv_crv_reparam(lose->pedge, -d[1], -d[0]);
            else
                kv_crv_reparam(lose->pedge, d[0], d[1]);
        }
        int status = 0;
        keep->gcon = -1;
        lose->gcon = kv_te_gcon_compute(keep, &status);
        ++count;
    }
    // The pieces follow one another, so one call per piece at side -1 and a last one at side 1
    // cover all the breaks and ends: three pieces take four calls.
    for (int pa = 0; pa < n[0]; ++pa) kv_te_vertex_repair(pieces[0][pa], -1);
    kv_te_vertex_repair(pieces[0][n[0] - 1], 1);
    for (int pa = 0; pa < n[0]; ++pa) {
        KV_TEDGE* ea = pieces[0][pa];
        if (!ea->twin) continue;
        // A failed gap ends the sampling of the pair.
        bool failed = false;
        for (KV_TEDGE* e : {ea, ea->twin}) {
            double pd[2];
            if (failed || !e->pedge || kv_domain(e->pedge, pd) != 0) break;
            for (int j = 0; j <= 8 && !failed; ++j) {
                // Nine evenly spaced points of the p-curve's range, both ends included.
                const double f = j / 8.0;
                double g = 0.0;
                if (kv_te_gap(e, (1.0 - f) * pd[0] + f * pd[1], &g) < 0) {
                    failed = true;
                } else if (g > e->e_tol + e->pe_tol) {
                    // The new tolerance is set slightly above the measured gap and never below
                    // kv_tol_dist. It can only matter to later samples that exceed the new sum.
                    e->e_tol = g >= kv_tol_dist ? g * (1.0 + kv_sqrt_eps) : kv_tol_dist;
                }
            }
        }
        for (KV_TEDGE* e : {ea, ea->twin})
            if (e->pe_tol < e->e_tol) e->pe_tol = e->e_tol;
    }
    return count;
}

// Tries the free edges of a against those of b, ring by ring, and returns the total number of twin
// pairs made. Each ring walk is capped by KV_MAX_STREAM_COUNT, so a ring that never returns to its
// start still ends.
int kv_faces_join_edges(KV_FACE* a, KV_FACE* b, double tol)
{
    if (!a || !b || a == b || !a->ob || !b->ob) return 0;
    // A negative btype on either first boundary stops the whole join; on a later boundary it only
    // skips that boundary.
    if (a->ob->btype < 0 || b->ob->btype < 0) return 0;
    tol = std::max(tol, kv_tol_dist);
    const double margin = std::max(1000.0 * kv_tol_dist, tol);
    int sum = 0;
    KV_BOUNDARY* ba = a->ob;
    for (int nba = 0; ba && nba < KV_MAX_STREAM_COUNT; ++nba) {
        if (ba->btype >= 0 && ba->te0) {
            KV_TEDGE* ea = ba->te0;
            for (int nea = 0; ea && nea < KV_MAX_STREAM_COUNT; ++nea) {
                // A cheap filter by boxes with a generous margin; kv_te_overlap makes the real
                // decision.
                if (!ea->twin && ea->edge && a->box && b->box &&
                    kv_box_overlap(kv_obj_box(ea->edge), b->box, margin, 3)) {
                    KV_BOUNDARY* bb = b->ob;
                    for (int nbb = 0; bb && nbb < KV_MAX_STREAM_COUNT; ++nbb) {
                        if (bb->btype >= 0 && bb->te0) {
                            KV_TEDGE* eb = bb->te0;
                            for (int neb = 0; eb && neb < KV_MAX_STREAM_COUNT; ++neb) {
                                // ea is tested again because an earlier join in this loop may have
                                // given it a twin. If only a later piece of ea was matched, ea is
                                // still free and goes on to the next edge.
                                if (!eb->twin && eb->edge && !ea->twin) {
                                    const int r = kv_te_join(ea, eb, tol, nullptr);
                                    if (r > 0) sum += r;
                                }
                                eb = eb->next;
                                if (eb == bb->te0) break;
                            }
                        }
                        bb = bb->next;
                        if (bb == b->ob) break;
                    }
                }
                // Pieces split off ea were linked right after it, so the walk reaches them next
                // and tries them too.
                ea = ea->next;
                if (ea == ba->te0) break;
            }
        }
        ba = ba->next;
        if (ba == a->ob) break;
    }
    return sum;
}
