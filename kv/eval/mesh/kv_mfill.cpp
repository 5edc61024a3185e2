// kv_mfill.cpp: third vertex of the advancing front (a greedy Delaunay-like
// choice: the largest angle over the front edge without crossing the
// front).  Plain scans over the active vertex run and the front, so that
// the choice, first of equal scores included, follows ring order.
#include "kv/eval/mesh/kv_mfill.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

double side_of(const double* X, const double* M, const double* n)
{
    return (X[0] - M[0]) * n[0] + (X[1] - M[1]) * n[1];
}

}  // namespace

void kv_mfill_mid_normal(const KV_MESHVERTEX* P, const KV_MESHVERTEX* Q, double* M, double* n)
{
    const double* p = P->coordinates;
    const double* q = Q->coordinates;
    M[0] = 0.5 * (p[0] + q[0]);
    M[1] = 0.5 * (p[1] + q[1]);
    n[0] = p[1] - q[1];
    n[1] = q[0] - p[0];
}

KV_MESHVERTEX* kv_mfill_front_nbr(KV_MESHVERTEX* V, int before, const double* M, const double* n,
                                  double D)
{
    KV_MESHVERTEX* best = nullptr;
    double most = 0.0;
    for (unsigned i = 0; i < V->edgecnt; ++i) {
        KV_MESHEDGE* e = V->edge[i];
        if (!e || !e->flag) continue;
        if (e->vertex[before ? 1 : 0] != V) continue;
        KV_MESHVERTEX* C = e->vertex[before ? 0 : 1];
        if (!C || C == V || side_of(C->coordinates, M, n) <= D) continue;
        const double dx = C->coordinates[0] - V->coordinates[0];
        const double dy = C->coordinates[1] - V->coordinates[1];
        const double turn = before ? dx * n[1] - dy * n[0] : -(dx * n[1] - dy * n[0]);
        if (!best || turn > most) {
            best = C;
            most = turn;
        }
    }
    return best;
}

double kv_mfill_angle_score(const KV_MESHVERTEX* S, const KV_MESHVERTEX* A, const KV_MESHVERTEX* B)
{
    const double ax = A->coordinates[0] - S->coordinates[0], ay = A->coordinates[1] - S->coordinates[1];
    const double bx = B->coordinates[0] - S->coordinates[0], by = B->coordinates[1] - S->coordinates[1];
    const double la = ax * ax + ay * ay, lb = bx * bx + by * by;
    if (la <= 0.0 || lb <= 0.0) return -1.0;
    return 1.0 - (ax * bx + ay * by) / std::sqrt(la * lb);
}

void kv_box2_of_pts(const double* P, const double* Q, double* box)
{
    box[0] = std::fmin(P[0], Q[0]);
    box[1] = std::fmin(P[1], Q[1]);
    box[2] = std::fmax(P[0], Q[0]);
    box[3] = std::fmax(P[1], Q[1]);
}

int kv_box2_overlap(const double* a, const double* b)
{
    return a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3] ? 1 : 0;
}

int kv_mvert_off_front(const KV_MESHVERTEX* v)
{
    for (unsigned i = 0; i < v->edgecnt; ++i)
        if (v->edge[i] && v->edge[i]->flag) return 0;
    return 1;
}

int kv_mfill_no_cross(const KV_MESHVERTEX* S, const KV_MESHVERTEX* A, const KV_MESHVERTEX* B,
                      KV_MESHEDGE* q, double tol)
{
    const KV_MESHVERTEX* ends[2] = {A, B};
    for (const KV_MESHVERTEX* X : ends) {
        const double* s = S->coordinates;
        const double* x = X->coordinates;
        double box[4];
        kv_box2_of_pts(s, x, box);
        const double n[2] = {s[1] - x[1], x[0] - s[0]};
        const double t = std::sqrt(n[0] * n[0] + n[1] * n[1]) * tol;
        for (KV_MESHEDGE* E = q->next; E && E != q && E->flag; E = E->next) {
            const KV_MESHVERTEX* e0 = E->vertex[0];
            const KV_MESHVERTEX* e1 = E->vertex[1];
            if (e0 == S || e0 == A || e0 == B || e1 == S || e1 == A || e1 == B) continue;
            double ebox[4];
            kv_box2_of_pts(e0->coordinates, e1->coordinates, ebox);
            if (!kv_box2_overlap(box, ebox)) continue;
            const double d0 = side_of(e0->coordinates, s, n), d1 = side_of(e1->coordinates, s, n);
            if (!((d0 > t && d1 < -t) || (d0 < -t && d1 > t))) continue;
            double M[2], m[2];
            kv_mfill_mid_normal(e0, e1, M, m);
            const double te = std::sqrt(m[0] * m[0] + m[1] * m[1]) * tol;
            const double f0 = side_of(s, M, m), f1 = side_of(x, M, m);
            if ((f0 > te && f1 < -te) || (f0 < -te && f1 > te)) return 0;
        }
    }
    return 1;
}

KV_MESHVERTEX* kv_mfill_vertex(KV_MESHEDGE* q, KV_MESHVERTEX* A, KV_MESHVERTEX* B,
                               KV_MESHVERTEX* r, double tol)
{
    if (!q || !A || !B || !r) return nullptr;
    double M[2], n[2];
    kv_mfill_mid_normal(A, B, M, n);
    const double D = std::sqrt(n[0] * n[0] + n[1] * n[1]) * tol;
    KV_MESHVERTEX* P = kv_mfill_front_nbr(A, 1, M, n, D);
    KV_MESHVERTEX* N = kv_mfill_front_nbr(B, 0, M, n, D);
    if (P && N && P == N) return P;  // three front edges close without a scan
    double Mp[2] = {}, np[2] = {}, Mn[2] = {}, nn[2] = {};
    if (P) kv_mfill_mid_normal(P, A, Mp, np);
    if (N) kv_mfill_mid_normal(B, N, Mn, nn);
    // The ring scan keeps a candidate when its score beats the best so far
    // and its sides cross nothing, so its answer is the best-scoring
    // candidate that crosses nothing, the first in ring order among equal
    // scores.  Testing crossings in falling score order finds that one
    // with few crossing scans (the scan costs a crossing test for every
    // rise of the score, on cocircular points for nearly every vertex).
    struct Candidate {
        double score;
        int order;
        KV_MESHVERTEX* v;
    };
    std::vector<Candidate> found;
    int order = 0;
    KV_MESHVERTEX* S = r;
    do {
        if (!S->flag) break;
        if (S != A && S != B) {
            const double* s = S->coordinates;
            if (side_of(s, M, n) > D && (!P || S == P || side_of(s, Mp, np) > D) &&
                (!N || S == N || side_of(s, Mn, nn) > D)) {
                const double score = kv_mfill_angle_score(S, A, B);
                if (score > -1.0) found.push_back({score, order, S});
            }
        }
        ++order;
        S = S->next;
    } while (S && S != r);
    std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
        return a.score > b.score || (a.score == b.score && a.order < b.order);
    });
    for (const Candidate& c : found)
        if (kv_mfill_no_cross(c.v, A, B, q, tol)) return c.v;
    return nullptr;
}
