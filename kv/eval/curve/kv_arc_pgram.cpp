// kv_arc_pgram.cpp: the bounding parallelogram of a quadratic arc.
#include "kv/eval/curve/kv_arc_pgram.h"

#include <cmath>

#include "kv/object/base/kv_init.h"

// Reads the three control points, turns the two legs into unit vectors with their lengths, and
// crosses them for the normal; on a 0 return e1, e2 and N may already be overwritten, while
// corner, *l1 and *l2 are not.
int kv_arc_pgram(KV_SPLINE* arc, double* corner, double* e1, double* e2, double* l1, double* l2,
                 double* N)
{
    if (!arc || arc->m != 2 || arc->n != 1 || arc->dim < 2 || arc->dim > 3 || !arc->node0)
        return 0;
    double P[3][3] = {};
    KV_NODE* x = arc->node0;
    for (int i = 0; i < 3; ++i, x = x->next) {
        if (!x || !x->Pw) return 0;
        if (arc->rat == 1 && !(x->Pw[arc->dim] > 0.0)) return 0;
        for (int c = 0; c < arc->dim; ++c) P[i][c] = x->Pw[c];
    }
    double len[2];
    double* e[2] = {e1, e2};
    for (int k = 0; k < 2; ++k) {
        double s = 0.0;
        for (int c = 0; c < 3; ++c) {
            e[k][c] = P[k + 1][c] - P[k][c];
            s += e[k][c] * e[k][c];
        }
        len[k] = std::sqrt(s);
        // Tested before the division, so a vanishing leg or a NaN stops here.
        if (!(len[k] > kv_tol_dist)) return 0;
        for (int c = 0; c < 3; ++c) e[k][c] /= len[k];
    }
    N[0] = e1[1] * e2[2] - e1[2] * e2[1];
    N[1] = e1[2] * e2[0] - e1[0] * e2[2];
    N[2] = e1[0] * e2[1] - e1[1] * e2[0];
    const double n = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
    // Both legs have unit length, so n is the sine of the angle between them.
    if (!(n > kv_sqrt_eps)) return 0;
    for (int c = 0; c < 3; ++c) {
        N[c] /= n;
        corner[c] = P[0][c];
    }
    *l1 = len[0];
    *l2 = len[1];
    return 1;
}
