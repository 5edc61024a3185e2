// kv_te_meet.cpp: tolerance class of a trimmed edge, meeting class of two
// faces.
#include "kv/intersect/face/kv_te_meet.h"

#include <algorithm>
#include <cmath>

#include "kv/construct/face/kv_gcon.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/intersect/analytic/kv_xss_util.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/topology/kv_access.h"

namespace {

// Classifies trimmed edges by which of their curves can be relied on, and pairs of faces by how
// they meet at a point. The edge test goes from the 3-D curve to the p-curves and then to the
// surfaces, the first one that fits winning. The face test compares normals under a limit that
// shrinks with face size, and only for parallel normals asks whether the surfaces coincide.
bool te_meet_has_srf(KV_TEDGE* te)
{
    KV_FACE* f = kv_te_face(te);
    return f && f->srf;
}

// Squared diagonal of the face's 3-D box; 0 when it has none.
double te_meet_diag2(KV_FACE* f)
{
    KV_BOX* b = kv_obj_box(f);
    if (!b || !b->min || !b->max) return 0;
    double g = 0;
    for (int c = 0; c < 3; ++c) {
        const double d = b->max[c] - b->min[c];
        g += d * d;
    }
    return g;
}

bool te_meet_planar(KV_SURFACE* s)
{
    const int form = kv_srf_form(s);
    return form == 1 || form == 21;  // PLANE, PLNQUAD
}

}  // namespace

int kv_te_tol_class(KV_TEDGE* te)
{
    if (!te) return 1;
    const double tol = kv_tol_dist;
    KV_TEDGE* tw = te->twin;
    double e = te->e_tol;
    // The curve is shared, so the better of the two tolerances counts.
    if (tw && tw->e_tol < e) e = tw->e_tol;
    const double p = te->pe_tol;
    // Without a twin q is 0 and would pass the tolerance; the twin flag keeps class 3 from being
    // given then.
    const double q = tw ? tw->pe_tol : 0.0;
    const bool own = te_meet_has_srf(te);
    const bool twin = tw && te_meet_has_srf(tw);
    if (e <= tol) return 1;
    if (p <= tol && own) return 2;
    if (q <= tol && twin) return 3;
    if (!own && !twin) return 1;
    if (own && !twin) return 4;
    if (!own) return 5;
    int flag = 0;
    // A non-zero flag gives class 4 even when the continuity comes back as 0.
    return kv_te_gcon(te, &flag) == 0 && flag == 0 ? 6 : 4;
}

int kv_te_x_tangency(KV_FACE* faceA, const double* uvA, const double* NA, KV_FACE* faceB,
                     const double* uvB, const double* NB)
{
    if (!faceA || !faceB || !uvA || !uvB || !NA || !NB || !faceA->srf || !faceB->srf) return 0;
    double c = NA[0] * NB[0] + NA[1] * NB[1] + NA[2] * NB[2];
    // Exactly one flipped face reverses the relative orientation, and only the sign of c needs it;
    // the cross product below is squared.
    if ((faceA->flipnorm != 0) != (faceB->flipnorm != 0)) c = -c;
    const double g = std::min(te_meet_diag2(faceA), te_meet_diag2(faceB));
    const double cap = kv_sin2_angle_tol;
    // The sine of the angle times the smaller diagonal may reach 1e-6. With g = 100 the limit is
    // 1e-14, unless cap is smaller. At g = 1e-12 / cap both choices agree, so there is no jump.
    const double limit = g > 1e-12 / cap ? 1e-12 / g : cap;
    const double x[3] = {NA[1] * NB[2] - NA[2] * NB[1], NA[2] * NB[0] - NA[0] * NB[2],
                         NA[0] * NB[1] - NA[1] * NB[0]};
    const bool parallel = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] <= limit;
    if (!parallel) return 0;
    // Parallel planes through one point coincide, so the overlap test is spared.
    if (te_meet_planar(faceA->srf) && te_meet_planar(faceB->srf)) {
        if (c > kv_cos_angle_tol) return 2;
        if (c < -kv_cos_angle_tol) return -2;
        return 0;
    }
    const int r = c > 0 ? 1 : -1;
    int st = 0;
    return kv_xss_local_overlap(uvA, faceA->srf, uvB, faceB->srf, 1e-6, &st) != 0 ? 2 * r : r;
}
