// kv_te_pedge.cpp: p-curve parameters of a point of a trimmed edge.
#include "kv/topology/kv_te_pedge.h"

#include <algorithm>

#include "kv/object/topology/kv_access.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/topology/kv_te_util.h"

namespace {

// The parameter on te's p-curve of the 3-D point P reached at 3-D
// parameter t.
int own_param(KV_TEDGE* te, double t, const double* P, double* out)
{
    KV_SURFACE* srf = kv_face_srf(kv_te_face(te));
    if (!srf || !te->pedge) return -1;
    // A reversed edge runs its 3-D curve by the negated parameter, so t = 2 there is looked for
    // near -2 on the p-curve.
    const double tp = te->revedge == 1 ? -t : t;
    double uv0[2];
    if (kv_eval1_0(tp, te->pedge, uv0) < 0) return -1;
    double uv[2] = {uv0[0], uv0[1]};
    int r = kv_srf_closest_param(srf, P, 40, uv);
    if (r >= 0) {
        double S[3];
        if (kv_eval2_0(uv[0], uv[1], srf, S) < 0) return -1;
        // A foot this far from P means that the local search settled in the wrong place. With both
        // tolerances at 0.01 the limit is 3 * 0.02 + 0.001 = 0.061; beyond it the search starts
        // again from the p-curve's own point.
        if (kv_te_dist3(S, P) > 3.0 * (te->e_tol + te->pe_tol) + 0.001) {
            uv[0] = uv0[0];
            uv[1] = uv0[1];
            r = kv_srf_closest_param(srf, P, 0, uv);
        }
    }
    if (r < 0 || r >= 5) return -1;
    // On a collapsed side the projection cannot tell the running parameter:
    // keep the p-curve's own.
    if (r == 1 || r == 3) uv[0] = uv0[0];
    if (r == 2 || r == 4) uv[1] = uv0[1];
    double s = tp;
    bool ok = kv_crv_local_param(te->pedge, uv, &s, 40) >= 0;
    if (ok) {
        double q[2], S[3];
        ok = kv_eval1_0(s, te->pedge, q) >= 0 && kv_eval2_0(q[0], q[1], srf, S) >= 0;
        // The floor kv_tol_dist lets an edge with zero tolerances keep its local result.
        const double lim = std::max(te->e_tol + te->pe_tol, kv_tol_dist);
        if (ok) {
            const double d = kv_te_dist3(S, P);
            ok = d * d <= lim * lim;
        }
    }
    if (!ok) {
        // The failed local search may have moved s, so the global one starts from tp again.
        s = tp;
        if (kv_crv_closest_param(te->pedge, uv, 0, &s) < 0) return -1;
    }
    *out = s;
    return 0;
}

}  // namespace

int kv_te_pedge_param(KV_TEDGE* te, double t, double* t_own, double* t_twin)
{
    if (!te) return -1;
    KV_OB* crv = kv_te_edge(te);
    if (!crv) {
        if (t_own) *t_own = t;
        if (t_twin) {
            *t_twin = -t;
            return -1;
        }
        return 0;
    }
    double P[3];
    if (kv_dim(crv) != 3 || kv_eval1_0(t, crv, P) < 0) return -1;
    if (t_own && own_param(te, t, P, t_own) != 0) return -1;
    // The twin gets the same t, since own_param applies the twin's own revedge. Without a twin,
    // *t_twin is left unwritten and the result is still 0.
    if (t_twin && te->twin && own_param(te->twin, t, P, t_twin) != 0) return -1;
    return 0;
}
