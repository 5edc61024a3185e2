// kv_x_cross.cpp: the local tests at one point of a face-face meeting.
#include "kv/intersect/face/kv_x_cross.h"

#include <algorithm>
#include <cmath>

#include "kv/construct/kv_err_hook.h"
#include "kv/construct/kv_vtol.h"
#include "kv/intersect/face/kv_side_test.h"
#include "kv/intersect/face/kv_vtx_turn.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/topology/kv_access.h"

namespace {

constexpr double kTinyXCross = 2.22e-15;

double dot3_xcross(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// n . (a x b)
double trip_xcross(const double* n, const double* a, const double* b)
{
    double c[3];
    kv_v_cross(a, b, c);
    return dot3_xcross(n, c);
}

// The signed curvature of the projection of K into the plane of unit n,
// positive when n . (T x Kp) >= 0 (or <= 0 with neg).
double signed_curv_xcross(const double* n, const double* T, const double* K, bool neg)
{
    double Kp[3];
    // The part of K along n is removed, which needs n to be of unit length. With n = (0, 0, 1), T
    // = (1, 0, 0) and K = (0, 2, 3) the projection is (0, 2, 0), giving 2, or -2 with neg.
    const double h = dot3_xcross(K, n);
    for (int i = 0; i < 3; ++i) Kp[i] = K[i] - h * n[i];
    const double k = std::sqrt(dot3_xcross(Kp, Kp));
    const double s = trip_xcross(n, T, Kp);
    return (neg ? s <= 0 : s >= 0) ? k : -k;
}

// The decision of the sector test (step 3): 0-4, or -1.
int sector_code_xcross(const double* n, const double* U, const double* V, const double* W,
                       const double* KU, const double* KV, const double* KW)
{
    const double x = 1e-4 * kv_sqrt_eps;
    // Only 1 (same direction) and -1 (opposite) matter here; every other class becomes 0, "not
    // aligned".
    auto cls = [&](const double* p, const double* q) {
        const int c = kv_v_angle_class(p, q, x, 3);
        return c == 1 || c == -1 ? c : 0;
    };
    const int cUV = cls(U, V), cWU = cls(W, U), cWV = cls(W, V);
    double kU = 0, kV = 0, kW = 0;
    // Curvatures are worked out only when an alignment leaves the tangents unable to decide. U
    // takes the opposite sign rule because it is the arriving side.
    if (cUV == -1 || cWU == -1 || cWV == 1) {
        kU = signed_curv_xcross(n, U, KU, true);
        kV = signed_curv_xcross(n, V, KV, false);
        kW = signed_curv_xcross(n, W, KW, false);
    }
    const bool along = cWU == -1 || cWV == 1;
    if (cUV == -1) {
        // Relative tolerance: curvatures count as equal when they differ by no more than this
        // share of their combined size.
        const double e = kv_sqrt_eps * (std::fabs(kU) + std::fabs(kV) + std::fabs(kW));
        if (std::fabs(kV - kU) > e) {
            if (along) {
                if (std::fabs(kW - kU) <= e) return 2;
                if (std::fabs(kW - kV) <= e) return 3;
                // With U and V opposed, curvature orders the branches. For kU = 0 and kV = 2, kW =
                // 1 gives 0 and kW = 3 gives 1; with kU and kV exchanged the same two values give
                // 1 and 0.
                if (kV >= kU) return kU < kW && kW < kV ? 0 : 1;
                return kW <= kV || kW >= kU ? 0 : 1;
            }
            return kV < kU ? 0 : 1;
        }
        // U and V cannot be told apart even by curvature, so a W equal to either ties with both.
        return along && (std::fabs(kW - kU) <= e || std::fabs(kW - kV) <= e) ? 4 : 1;
    }
    // W lies along U alone, so only these two curvatures are compared, and equality is a tie with
    // U.
    if (cWU == -1) {
        const double e = kv_sqrt_eps * (std::fabs(kU) + std::fabs(kW));
        if (std::fabs(kW - kU) <= e) return 2;
        return kW > kU ? 0 : 1;
    }
    if (cWV == 1) {
        const double e = kv_sqrt_eps * (std::fabs(kV) + std::fabs(kW));
        if (std::fabs(kW - kV) <= e) return 3;
        return kW <= kV ? 0 : 1;
    }
    // No alignment needs curvature any more, so the signs of turn about n decide. With n = (0, 0,
    // 1), U = (1, 0, 0) and V = (0, 1, 0), g is false and both tests must hold: W = (-1, 1, 0)
    // gives 1, W = (1, 1, 0) gives 0. When V turns the other way from U, one of them is enough.
    const bool a1 = cWU == 0 ? trip_xcross(n, U, W) >= 0 : true;
    const bool a2 = cWV == 0 ? trip_xcross(n, V, W) >= 0 : true;
    const bool g = cUV == 0 ? trip_xcross(n, U, V) <= 0 : true;
    return g ? (a1 || a2 ? 1 : 0) : (a1 && a2 ? 1 : 0);
}

}  // namespace

int kv_nrm_cross(const double* a, const double* b, double* out)
{
    const int c = kv_v_cross_classify(a, b, out);
    // out is a direction only when the result is 0. The other results clear it, so that no
    // meaningless cross product is passed on.
    if (c >= 1 && c <= 3) {
        kv_v_zero(out, 3);
        return 2;
    }
    // Parallel vectors: the dot product tells the same sense (1) from the opposite one (-1).
    if (c == 4) {
        kv_v_zero(out, 3);
        return dot3_xcross(a, b) > 0 ? 1 : -1;
    }
    kv_v_unit(out, 3);
    return 0;
}

int kv_tan_to_uv_dir(int negate, const double* tan, const double* Su, const double* Sv, double* out,
                     int* flag)
{
    if (flag) *flag = 0;
    // tan = du Su + dv Sv is solved by least squares through the dot products, so a part of tan
    // normal to the surface drops out.
    const double g11 = dot3_xcross(Su, Su), g22 = dot3_xcross(Sv, Sv), g12 = dot3_xcross(Su, Sv);
    const double b1 = dot3_xcross(tan, Su), b2 = dot3_xcross(tan, Sv);
    const double det = g11 * g22 - g12 * g12;
    double d[2];
    if (std::fabs(det) > kTinyXCross) {
        // Cramer numerators; the division by det is left out because only the direction is wanted,
        // and its sign is put back below. Su = (2, 0, 0), Sv = (0, 3, 0) and tan = (1, 1, 0) give
        // (18, 12), along (3, 2).
        d[0] = b1 * g22 - b2 * g12;
        d[1] = b2 * g11 - b1 * g12;
        const double len = std::hypot(d[0], d[1]);
        // tan has no usable part in the surface; out is left as it was.
        if (len < kTinyXCross) return 0;
        const double s = (det > 0 ? 1 : -1) / len;
        d[0] *= s;
        d[1] *= s;
        // A component of rounding size becomes exactly zero, so a direction along a parameter line
        // comes out exact. After scaling to unit length both cannot be that small.
        if (std::fabs(d[0]) < kTinyXCross) {
            d[0] = 0;
        } else if (std::fabs(d[1]) < kTinyXCross) {
            d[1] = 0;
        }
    } else if (g11 < kTinyXCross && g22 < kTinyXCross) {
        return 0;
    } else if (g11 >= kTinyXCross) {
        // The derivatives are dependent or one vanishes, so the system has no unique solution. The
        // direction runs along u, or along v when Su vanishes, with the sign of tan against that
        // derivative; a zero product gives -1.
        d[0] = b1 > 0 ? 1 : -1;
        d[1] = 0;
    } else {
        d[0] = 0;
        d[1] = b2 > 0 ? 1 : -1;
    }
    out[0] = negate ? -d[0] : d[0];
    out[1] = negate ? -d[1] : d[1];
    return 1;
}

int kv_tan_sector_test(int flip, const double* normal, int rev1, double t1, KV_OB* crv1, int rev2,
                       double t2, KV_OB* crv2, int rev3, double t3, KV_OB* crv3, int* tie2, int* tie3,
                       int* code)
{
    int tie2_l = 0, tie3_l = 0, code_l = 0;
    if (!tie2) tie2 = &tie2_l;
    if (!tie3) tie3 = &tie3_l;
    if (!code) code = &code_l;
    *tie2 = *tie3 = 0;
    const int dim = crv1 ? kv_dim(crv1) : 0;
    // A missing first curve has dimension 0 and also ends here unless both others report the same
    // dimension.
    if (!crv2 || !crv3 || kv_dim(crv2) != dim || kv_dim(crv3) != dim) {
        *code = 1;
        return -1;
    }
    if (dim < 2) {
        *code = 2;
        return -1;
    }
    if (dim > 3) {
        *code = 3;
        return -1;
    }
    // The three curves share one loop, so each row holds what differs: the side to evaluate from,
    // whether the tangent is turned, and the base of its failure code. Curve 2 is taken as
    // arriving, curve 3 as leaving, and curve 1 as leaving unless flip is set. Running a curve
    // backwards exchanges its sides, hence the dependence on the rev flags.
    struct Tan {
        KV_OB* crv;
        double t;
        int side;
        bool neg;
        int fail;
        double T[3], K[3];
    } tans[3] = {
        {crv1, t1, (rev1 ? -1 : 1) * (flip ? -1 : 1), rev1 != 0, 11, {0, 0, 0}, {0, 0, 0}},
        {crv2, t2, rev2 ? 1 : -1, rev2 != 0, 21, {0, 0, 0}, {0, 0, 0}},
        {crv3, t3, rev3 ? -1 : 1, rev3 != 0, 31, {0, 0, 0}, {0, 0, 0}},
    };
    // Without a normal the z axis is used, which suits plane curves: their third tangent component
    // stays 0.
    double n[3] = {0, 0, 1};
    if (normal)
        for (int i = 0; i < 3; ++i) n[i] = normal[i];
    const double lim = std::min(kv_sin_angle_tol, 0.01);
    for (Tan& x : tans) {
        if (kv_eval1_tan_curv(x.t, x.crv, x.side, nullptr, x.T, x.K) < 0) {
            *code = x.fail;
            return -1;
        }
        // Only the tangent is turned, since a curvature vector does not depend on the direction of
        // travel.
        if (x.neg)
            for (int i = 0; i < dim; ++i) x.T[i] = -x.T[i];
        // In space each tangent must lie nearly in the plane of the normal, or the turns about it
        // mean nothing. The code is then 15, 25 or 35 instead of 11, 21 or 31 for a failed
        // evaluation.
        if (dim == 3 && std::fabs(dot3_xcross(x.T, n)) > lim * std::sqrt(dot3_xcross(n, n))) {
            *code = x.fail + 4;
            return -1;
        }
    }
    double W[3];
    // For an arriving first curve W is turned round, so that it points away from the common point.
    for (int i = 0; i < 3; ++i) W[i] = flip ? -tans[0].T[i] : tans[0].T[i];
    const int c = sector_code_xcross(n, tans[1].T, tans[2].T, W, tans[1].K, tans[2].K, tans[0].K);
    *code = c;
    switch (c) {
    case 0: return 0;
    case 1: return 1;
    // Ties count as result 1, and the flags tell the caller which branch the first curve coincides
    // with.
    case 2: *tie2 = 1; return 1;
    case 3: *tie3 = 1; return 1;
    case 4: *tie2 = *tie3 = 1; return 1;
    default: *code = 113; return -1;
    }
}

int kv_te_hit_side(const double* dir, KV_FACE* face, const KV_TEFXD_HIT* hit)
{
    KV_TEDGE* te = hit ? hit->bte : nullptr;
    KV_OB* crv = te ? kv_te_edge(te) : nullptr;
    if (!crv) return 2;
    // The edge hit must belong to the face asked about, since that face's orientation is used for
    // the sign below.
    if (!face || !te->owner || te->owner->owner != face) return 3;
    double P[3], T[3];
    if (kv_eval1_tan(hit->bte_t, crv, P, T) < 0) return 4;
    const double x = dot3_xcross(dir, T);
    // Only an exactly perpendicular direction is refused; the codes 2 to 5 can never be mistaken
    // for a side, which is 1 or -1.
    if (x == 0) return 5;
    const int s = x > 0 ? 1 : -1;
    // The edge tangent is turned to the face's orientation: with x > 0, revedge 0 and flipnorm 1
    // the result is -1.
    return te->revedge != face->flipnorm ? -s : s;
}

namespace {

KV_FACE* face_of_xcross(KV_TEDGE* te) { return te && te->owner ? te->owner->owner : nullptr; }

int fail_xcross(int sub, int* status)
{
    // Returns 1 so that callers can report and leave in one statement; a local takes the place of
    // a null status.
    int local = 0;
    kv_error_hook(6866, sub, 904, 2, status ? status : &local);
    return 1;
}

void set_xcross(KV_XCROSS_OUT* o, int attach, int cont)
{
    o->make = 1;
    o->attach = attach;
    o->cont = cont;
}

bool in_xcross(int c, int lo, int hi) { return c >= lo && c <= hi; }

}  // namespace

int kv_x_cross_class(int mode, KV_TEDGE* te1, KV_TEFXD* rec1, KV_TEDGE* te2, KV_TEFXD* rec2,
                     const double* normalOwn, const double* normalOther, KV_XCROSS_OUT* outPlus,
                     KV_XCROSS_OUT* outMinus, int* status)
{
    *outPlus = KV_XCROSS_OUT{0, 0, 0};
    *outMinus = KV_XCROSS_OUT{0, 0, 0};
    double d[3];
    // d is the direction of the line in which the two faces meet. Parallel normals give none, and
    // the signs of din and dout below would have no meaning. Both outputs are already cleared, so
    // every early return leaves them empty.
    if (kv_nrm_cross(normalOther, normalOwn, d) != 0) return fail_xcross(1, status);
    if (!te1 || !te2 || !rec1 || !rec2 || !rec1->hits || !rec2->hits) return 1;
    KV_FACE* own = face_of_xcross(te1);
    KV_FACE* other = rec1->hits->face;
    KV_FACE* nbr1 = face_of_xcross(te1->twin);
    KV_FACE* nbr2 = face_of_xcross(te2->twin);
    // The edge directions are read against the own face's orientation, so flip enters into both
    // calls and both side choices that follow.
    const int flip = own ? own->flipnorm : 0;
    KV_OB* c1 = kv_te_edge(te1);
    if (!c1) return fail_xcross(13, status);
    KV_OB* c2 = kv_te_edge(te2);
    if (!c2) return fail_xcross(14, status);
    double tin[3], tout[3];
    int tcode = 0;
    const int r = kv_vtx_turn(normalOwn, te1->revedge != flip, rec1->t, c1, te2->revedge != flip,
                              rec2->t, c2, tin, tout, &tcode);
    if (r == 99) {
        // Failure codes 1 to 4 of the turn become 3, 5, 7 and 8 in the report; anything else
        // becomes 2.
        static const int sub_xcross[5] = {2, 3, 5, 7, 8};
        return fail_xcross(tcode >= 1 && tcode <= 4 ? sub_xcross[tcode] : 2, status);
    }
    if (r < -1 || r > 2) return fail_xcross(2, status);
    // The boundary before the point is side0 when the edge runs with the
    // face's orientation, side1 against it; after the point the other one.
    const KV_TEFXD_HIT* h1 = rec1->hits;
    const KV_TEFXD_HIT* h2 = rec2->hits;
    int cin = te1->revedge == flip ? h1->side0 : h1->side1;
    int cout = te2->revedge == flip ? h2->side1 : h2->side0;
    // A side code of 0 is handled exactly like 3. From here on 1 and 2 form one group, 3 and 4 the
    // second, and -2 and -1 the remaining one.
    if (cin == 0) cin = 3;
    if (cout == 0) cout = 3;
    if (!in_xcross(cin, -2, 4) || !in_xcross(cout, -2, 4)) return fail_xcross(10, status);
    int sin_ = 0, sout = 0;
    // Code 4 says that the boundary runs along an edge of the other face, so its side of that edge
    // is needed. Without a clear 1 or -1 the function gives up with empty outputs and no report.
    // For code 3 the side stays 0.
    if (cin == 4) {
        sin_ = kv_te_hit_side(tin, other, h1);
        if (sin_ != 1 && sin_ != -1) return 1;
    }
    if (cout == 4) {
        sout = kv_te_hit_side(tout, other, h2);
        if (sout != 1 && sout != -1) return 1;
    }
    // The neighbour test across te1 (for tan_in) or te2 (tan_out); with the
    // retest a tie settled the same way for the other face turned over
    // does not count.
    auto nbr = [&](bool at_in, bool retest) {
        const double* v = at_in ? tin : tout;
        KV_TEFXD* rec = at_in ? rec1 : rec2;
        KV_FACE* f3 = at_in ? nbr1 : nbr2;
        const int s = at_in ? sin_ : sout;
        int st = 0;
        if (!kv_nbr_side_test(mode, v, normalOwn, normalOther, own, other, f3, rec->uv, h1->uv,
                              rec->uv_twin, &st))
            return false;
        // The second test is made only where no side is known and a neighbour face exists.
        if (!retest || s != 0 || !f3) return true;
        double neg[3] = {-normalOther[0], -normalOther[1], -normalOther[2]};
        // The other face is turned over in place for one call, together with its normal, and
        // turned back straight after. Nothing may return between the two toggles, or the model
        // would keep the wrong orientation.
        other->flipnorm = !other->flipnorm;
        const int again = kv_nbr_side_test(0, v, normalOwn, neg, own, other, f3, rec->uv, h1->uv,
                                           rec->uv_twin, &st);
        other->flipnorm = !other->flipnorm;
        // Passing both ways round means that the answer did not depend on the other face's
        // orientation, so it is rejected.
        return again == 0;
    };
    // The signs tell whether the boundary arrives and leaves with the meeting line or against it.
    const double din = dot3_xcross(tin, d), dout = dot3_xcross(tout, d);
    const bool pin = cin == 1 || cin == 2, pout = cout == 1 || cout == 2;
    const bool oin = cin == 3 || cin == 4, oout = cout == 3 || cout == 4;
    if (pin && pout) {
        // With both sides in the first group the line is made on both outputs or on neither,
        // decided by the turn and, for a turn of 0, by the arriving direction.
        if (r == -1 || r == 2 || (r == 0 && din < 0)) {
            set_xcross(outPlus, 1, 0);
            set_xcross(outMinus, 1, 0);
        }
    } else if (pin && oout) {
        if (dout >= 0) {
            // In this and the following cases cont 1 needs a side of 0 or -1 and the neighbour
            // test with retest, while cont -1 needs side -1 and the plain test. For cont 1 the
            // leaving boundary serves outMinus and the arriving one outPlus; for cont -1 it is the
            // reverse.
            if (sout <= 0 && nbr(false, true)) set_xcross(outMinus, 1, 1);
        } else {
            set_xcross(outMinus, 1, 0);
            if (sout == -1 && nbr(false, false)) set_xcross(outPlus, 1, -1);
        }
    } else if (pin) {
        set_xcross(outMinus, 1, 0);
    } else if (oin && pout) {
        // The mirror of the case above: the roles of arriving and leaving, and of the two outputs,
        // are exchanged, and a zero product falls on the din <= 0 side.
        if (din <= 0) {
            set_xcross(outPlus, 1, 0);
            if (sin_ == -1 && nbr(true, false)) set_xcross(outMinus, 1, -1);
        } else if (sin_ <= 0 && nbr(true, true)) {
            set_xcross(outPlus, 1, 1);
        }
    } else if (oin && oout) {
        // Neither boundary lies in the first group, so no output is set without a neighbour test.
        // Only the sign of din is consulted here, not that of dout.
        if (din <= 0) {
            if (sin_ == -1 && nbr(true, false)) set_xcross(outMinus, 1, -1);
            if (sout == -1 && nbr(false, false)) set_xcross(outPlus, 1, -1);
        } else {
            if (sin_ <= 0 && nbr(true, true)) set_xcross(outPlus, 1, 1);
            if (sout <= 0 && nbr(false, true)) set_xcross(outMinus, 1, 1);
        }
    } else if (oin) {
        // The leaving side is negative, so only the arriving boundary can be tested; for din > 0
        // outMinus is set unconditionally.
        if (din <= 0) {
            if (sin_ == -1 && nbr(true, false)) set_xcross(outMinus, 1, -1);
        } else {
            set_xcross(outMinus, 1, 0);
            if (sin_ <= 0 && nbr(true, true)) set_xcross(outPlus, 1, 1);
        }
    } else if (pout) {
        set_xcross(outPlus, 1, 0);
    } else if (oout) {
        // As for the arriving boundary above, with the two outputs exchanged.
        if (dout <= 0) {
            if (sout == -1 && nbr(false, false)) set_xcross(outPlus, 1, -1);
        } else {
            set_xcross(outPlus, 1, 0);
            if (sout <= 0 && nbr(false, true)) set_xcross(outMinus, 1, 1);
        }
    } else if (r == -1 || r == 2 || (r == 0 && din > 0)) {
        set_xcross(outPlus, 0, 0);
        set_xcross(outMinus, 0, 0);
    }
    return 0;
}
