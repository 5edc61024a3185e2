// kv_tan_pl.cpp: tangent-plane tests of a touching contact.
#include "kv/intersect/face/kv_tan_pl.h"

#include <cmath>

#include "kv/construct/kv_err_hook.h"
#include "kv/intersect/face/kv_side_test.h"
#include "kv/intersect/face/kv_vtx_turn.h"
#include "kv/object/base/kv_param.h"
#include "kv/intersect/face/kv_xff_util.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/topology/kv_access.h"

// Decides which candidate branch directions at a touching contact on a face boundary yield
// segments, from how the boundary lies to the other surface just before and just after the point.
// Both deciders clear their triples, let setup() read the oriented tangents and the two side
// codes, then work through one row per pair of code classes: -2 and -1 together, 1 and 2 together,
// 3 and 4 together. Rows that depend on the corner ask for the turn; rows that follow the boundary
// ask for a side test against the neighbour across the edge. A failed step is reported through the
// error hook, and triples already written stay as they are.
int kv_te_dir_along(const double* dir, double t, KV_TEDGE* te, int* status)
{
    KV_FACE* f = te ? kv_te_face(te) : nullptr;
    KV_OB* crv = te ? kv_te_edge(te) : nullptr;
    double D[4] = {0, 0, 0, 0};
    if (!f || !crv || kv_crv_dir(te->revedge != f->flipnorm ? 1 : 0, t, crv, D) < 0) {
        int local = 0;
        kv_error_hook(6858, 1, 904, 2, status ? status : &local);
        return 0;
    }
    // A dir exactly square to the edge counts as -1, because 0 is kept for the error.
    return kv_v_dot(dir, D, 3) > 0 ? 1 : -1;
}

// Two turns are tested one after the other, b to a and then a to c, each needing a positive triple
// product with normal. With normal = z, b = (1,0,0), a = (0,1,0) and c = (-1,0,0) both products
// are 1 and the answer is 1. The products are not normalised, so tau acts as an angle only for
// vectors of unit length.
int kv_vec_between(const double* a, const double* b, const double* c, const double* normal)
{
    const double tau = kv_sqrt_eps;
    double x[3];
    kv_v_cross(b, a, x);
    const double t1 = kv_v_dot(normal, x, 3);
    // With a lying along b the answer is 1 at once and c is not looked at; with a opposite to b it
    // is 0.
    if (std::fabs(t1) < tau) return kv_v_dot(b, a, 3) > 0 ? 1 : 0;
    if (t1 <= 0) return 0;
    kv_v_cross(a, c, x);
    const double t2 = kv_v_dot(normal, x, 3);
    if (std::fabs(t2) < tau) return kv_v_dot(c, a, 3) > 0 ? 1 : 0;
    return t2 > 0 ? 1 : 0;
}

namespace {

void put_tan_pl(int* out, int sign, int attach, int cont)
{
    out[0] = sign;
    out[1] = attach;
    out[2] = cont;
}

bool neg_tan_pl(int c) { return c == -2 || c == -1; }
bool pos_tan_pl(int c) { return c == 1 || c == 2; }
bool on_tan_pl(int c) { return c == 3 || c == 4; }

// What both deciders read at the point: the oriented boundary tangents
// before and after it, the side codes as the records give them, and the
// side tests against the neighbours across te1 and te2.
struct TanPlCtx {
    int code;  // 6869 or 6870
    int mode;
    KV_TEDGE* te1;
    KV_TEFXD* rec1;
    KV_TEDGE* te2;
    KV_TEFXD* rec2;
    const double* nA;
    const double* nB;
    KV_SPOINT* gA;
    KV_SPOINT* gB;
    int* status;
    KV_FACE* face = nullptr;
    // Valid only after setup(). tin and tout follow the boundary's travel on te1 and te2. X = nA x
    // tin is square to the incoming boundary, a quarter turn counter-clockwise about nA, so the
    // sign of a direction against X tells on which side of the boundary it leaves.
    double tin[3] = {0, 0, 0}, tout[3] = {0, 0, 0}, X[3] = {0, 0, 0};
    int before = 0, after = 0;

    void fail(int sub) const
    {
        int local = 0;
        kv_error_hook(code, sub, 904, 2, status ? status : &local);
    }

    // false after an error (reported).
    bool setup()
    {
        // The other members use rec1->hits and rec2->hits without looking again, so both records
        // must have a hit before anything else runs.
        if (!te1 || !te2 || !rec1 || !rec2 || !rec1->hits || !rec2->hits) {
            fail(1);
            return false;
        }
        face = kv_te_face(te1);
        KV_OB* c1 = kv_te_edge(te1);
        KV_OB* c2 = kv_te_edge(te2);
        const int flip = face ? face->flipnorm : 0;
        if (!face || !c1 || !c2 || kv_crv_dir(te1->revedge != flip ? 1 : 0, rec1->t, c1, tin) < 0 ||
            kv_crv_dir(te2->revedge != flip ? 1 : 0, rec2->t, c2, tout) < 0) {
            fail(4);
            return false;
        }
        kv_v_cross(nA, tin, X);
        const KV_TEFXD_HIT* h1 = rec1->hits;
        const KV_TEFXD_HIT* h2 = rec2->hits;
        // side0 and side1 are ordered along the curve's parameter, so an edge travelled backwards
        // swaps them. With flip 0 and revedge 1 the code before the point is side1 of te1 and the
        // code after it is side0 of te2.
        before = te1->revedge == flip ? h1->side0 : h1->side1;
        after = te2->revedge == flip ? h2->side1 : h2->side0;
        return true;
    }

    // The turn from te1 to te2 about normalA; false after error 2.
    bool turn(int* r) const
    {
        const int flip = face->flipnorm;
        double a[3], b[3];
        int c = 0;
        const int t = kv_vtx_turn(nA, te1->revedge != flip, rec1->t, kv_te_edge(te1),
                                  te2->revedge != flip, rec2->t, kv_te_edge(te2), a, b, &c);
        // 99 is the failure value of the turn; other values pass through, and the deciders look
        // only at the sign. The vectors a, b and the value c are not used here.
        if (t == 99) {
            fail(2);
            return false;
        }
        *r = t;
        return true;
    }

    // Direction along the boundary edge of rec's first hit; 0 after error 4.
    int along(const double* v, KV_TEFXD* rec) const
    {
        // The helper reports 6858 into this local status; the caller's status is set by fail(4),
        // so the deciders report under their own code.
        int st = 0;
        const int a = kv_te_dir_along(v, rec->hits->bte_t, rec->hits->bte, &st);
        if (a == 0) fail(4);
        return a;
    }

    // The side test of v against the neighbour across te1 (at_in) or te2:
    // 1 passes, 0 does not, -1 failed (error 3 reported).
    int side(bool at_in, const double* v) const
    {
        KV_TEDGE* te = at_in ? te1 : te2;
        KV_TEFXD* rec = at_in ? rec1 : rec2;
        // Without a twin there is no neighbour, and the side test then answers 1: a free boundary
        // stops nothing.
        KV_FACE* nbr = te->twin ? kv_te_face(te->twin) : nullptr;
        const double* uv = te->edge ? rec->uv_twin : rec->uv;
        int st = 0;
        // v takes the place of the edge vector, and the two surface normals serve as d1 and d2.
        // The other face is that of rec1's first hit at both ends, so it must be the same face
        // that normalB and gB belong to.
        const int ok = kv_tp_side_test(mode, v, nB, nA, rec1->hits->face, gB, face, gA, nbr, uv, &st);
        // The test answers 0 both for a direction that fails and for an error, so only the status
        // can tell the two apart.
        if (st != 0) {
            fail(3);
            return -1;
        }
        return ok ? 1 : 0;
    }
};

// 1 when te's 3-D curve is missing or t lies within sqrt(machine epsilon)
// of an end of its domain.
bool at_domain_end_tan_pl(KV_TEDGE* te, double t)
{
    KV_OB* c = kv_te_edge(te);
    double d[2];
    // A curve without a readable domain counts as being at its end, so a code of 0 there becomes 3
    // in kv_tan_pl_segs.
    if (!c || kv_domain(c, d) != 0) return true;
    return std::fabs(t - d[0]) <= kv_sqrt_eps || std::fabs(t - d[1]) <= kv_sqrt_eps;
}

}  // namespace

void kv_tan_pl_dirs(int mode, KV_TEDGE* te1, KV_TEFXD* rec1, KV_TEDGE* te2, KV_TEFXD* rec2,
                    const double* dir, int cPlus, int cMinus, const double* normalA,
                    const double* normalB, KV_SPOINT* geomA, KV_SPOINT* geomB, int* outPlus,
                    int* outMinus, int* status)
{
    int* P = outPlus;
    int* M = outMinus;
    put_tan_pl(P, 0, 0, 0);
    put_tan_pl(M, 0, 0, 0);
    TanPlCtx c{6869, mode, te1, rec1, te2, rec2, normalA, normalB, geomA, geomB, status};
    if (!c.setup()) return;
    // s is non-zero only when the two curvature codes have opposite signs: cPlus = -1 with cMinus
    // = 2 gives 1, the reverse gives -1. Equal signs, or a 0 in either, give 0 and go to the
    // branch below.
    const int s = cPlus < 0 && cMinus > 0 ? 1 : (cPlus > 0 && cMinus < 0 ? -1 : 0);
    const bool both_pos = cPlus > 0 && cMinus > 0;
    const double din = kv_v_dot(c.tin, dir, 3), dout = kv_v_dot(c.tout, dir, 3);
    int before = c.before, after = c.after;
    if (s == 0) {
        // The branch stays on one side: only a boundary lying on the other
        // surface can carry it.
        int a = 0;
        // The assignment inside the condition matters: a stays 0 unless the code is 4, and a 0
        // returned by along() means an error already reported.
        if (before == 4 && (a = c.along(c.tin, rec1)) == 0) return;
        // Code 4 needs the other face's boundary edge to run against tin; code 3 needs both
        // curvature codes positive instead.
        if ((before == 4 && a == -1) || (before == 3 && both_pos)) {
            const int t = c.side(true, c.tin);
            if (t < 0) return;
            // The segment follows the boundary's own travel, so its sign is that of tin along dir:
            // din = -0.7 gives {-1, 1, 1}.
            if (t) put_tan_pl(P, din > 0 ? 1 : -1, 1, 1);
        }
        a = 0;
        if (after == 4 && (a = c.along(c.tout, rec2)) == 0) return;
        if ((after == 4 && a == -1) || (after == 3 && both_pos)) {
            const int t = c.side(false, c.tout);
            if (t < 0) return;
            if (t) put_tan_pl(M, dout > 0 ? 1 : -1, 1, 1);
        }
        return;
    }
    // From here on a missing code is read as a boundary lying on the other surface, without the
    // test for the end of the curve that kv_tan_pl_segs makes.
    if (before == 0) before = 3;
    if (after == 0) after = 3;
    // One value serves both sides. When both codes are 4 only the direction before the point is
    // taken, and the rows that test after == 4 read that same a.
    int a = 0;
    if (before == 4) {
        if ((a = c.along(c.tin, rec1)) == 0) return;
    } else if (after == 4) {
        if ((a = c.along(c.tout, rec2)) == 0) return;
    }
    // Side tests, each taken once and only where a row asks for it.
    int tin_v = -2, tout_v = -2;
    bool failed = false;
    auto Tin = [&]() {
        if (tin_v == -2) tin_v = c.side(true, c.tin);
        if (tin_v < 0) failed = true;
        return tin_v == 1;
    };
    auto Tout = [&]() {
        if (tout_v == -2) tout_v = c.side(false, c.tout);
        if (tout_v < 0) failed = true;
        return tout_v == 1;
    };
    // In all the rows below both triples carry the same sign s; what tells them apart is which of
    // them is filled, with its attach and cont values.
    if (neg_tan_pl(before) && neg_tan_pl(after)) {
        // Both sides have negative codes, so the corner decides: a negative turn gives both
        // segments, a positive one gives none, and neither is attached to the edge.
        int r = 0;
        if (!c.turn(&r)) return;
        double w[3];
        kv_v_cross(normalB, normalA, w);
        if (r < 0 || (r == 0 && kv_v_dot(c.tin, w, 3) > 0)) {
            put_tan_pl(P, s, 0, 0);
            put_tan_pl(M, s, 0, 0);
        }
    } else if (neg_tan_pl(before) && pos_tan_pl(after)) {
        put_tan_pl(P, s, 1, 0);
    } else if (neg_tan_pl(before) && on_tan_pl(after)) {
        if (dout * s <= 0) {
            if (a == -1 && Tout()) put_tan_pl(P, s, 1, -1);
        } else {
            put_tan_pl(P, s, 1, 0);
            if ((after == 3 || a == -1) && Tout()) put_tan_pl(M, s, 1, 1);
        }
    } else if (pos_tan_pl(before) && neg_tan_pl(after)) {
        put_tan_pl(M, s, 1, 0);
    } else if (pos_tan_pl(before) && pos_tan_pl(after)) {
        int r = 0;
        if (!c.turn(&r)) return;
        if (r < 0 || (r == 0 && din * s < 0)) {
            put_tan_pl(P, s, 1, 0);
            put_tan_pl(M, s, 1, 0);
        }
    } else if (pos_tan_pl(before) && on_tan_pl(after)) {
        if (dout * s <= 0) {
            put_tan_pl(M, s, 1, 0);
            if (a == -1 && Tout()) put_tan_pl(P, s, 1, -1);
        } else if ((after == 3 || a == -1) && Tout()) {
            put_tan_pl(M, s, 1, 1);
        }
    } else if (on_tan_pl(before)) {
        if (din * s <= 0) {
            if (before == 4 && a == -1 && Tin()) put_tan_pl(M, s, 1, -1);
            // A failed Tin must stop here, or the rows for the code after the point would go on
            // writing after the error. Tout needs no such stop, as it comes last in its rows.
            if (failed) return;
            if (pos_tan_pl(after))
                put_tan_pl(P, s, 1, 0);
            else if (after == 4 && a == -1 && Tout())
                put_tan_pl(P, s, 1, -1);
        } else {
            if ((before == 3 || a == -1) && Tin()) put_tan_pl(P, s, 1, 1);
            if (failed) return;
            if (neg_tan_pl(after))
                put_tan_pl(M, s, 1, 0);
            else if ((after == 3 || (after == 4 && a == -1)) && Tout())
                put_tan_pl(M, s, 1, 1);
        }
    }
}

void kv_tan_pl_segs(int mode, KV_TEDGE* te1, KV_TEFXD* rec1, KV_TEDGE* te2, KV_TEFXD* rec2,
                    const double* d1, const double* d2, const double* normalA,
                    const double* normalB, KV_SPOINT* geomA, KV_SPOINT* geomB, int* out1,
                    int* out2, int* status)
{
    int* o1a = out1;
    int* o1b = out1 + 3;
    int* o2a = out2;
    int* o2b = out2 + 3;
    put_tan_pl(o1a, 0, 0, 0);
    put_tan_pl(o1b, 0, 0, 0);
    put_tan_pl(o2a, 0, 0, 0);
    put_tan_pl(o2b, 0, 0, 0);
    TanPlCtx c{6870, mode, te1, rec1, te2, rec2, normalA, normalB, geomA, geomB, status};
    if (!c.setup()) return;
    // A distance tolerance is used on dot products here: a direction whose product with X stays
    // below it counts as running along the boundary.
    const double dtol = kv_tol_dist;
    // A code of 0 says the boundary lies on the other surface only at the
    // very end of an edge's curve; inside, the point is passed through and
    // the other side's code stands for it.
    int before = c.before, after = c.after;
    // The order counts: the second line sees the code already replaced by the first. With before =
    // 0 inside its curve and after = 2, before becomes 2. With both 0 inside their curves each
    // borrows a 0, and the check below reports error 1.
    if (before == 0) before = at_domain_end_tan_pl(te1, rec1->t) ? 3 : after;
    if (after == 0) after = at_domain_end_tan_pl(te2, rec2->t) ? 3 : before;
    if (before == 0 || after == 0) return c.fail(1);
    int tout_v = -2;
    bool failed = false;
    auto Tout = [&]() {
        if (tout_v == -2) tout_v = c.side(false, c.tout);
        if (tout_v < 0) failed = true;
        return tout_v == 1;
    };
    const double* X = c.X;
    if (neg_tan_pl(before) || pos_tan_pl(before)) {
        const bool bneg = neg_tan_pl(before);
        const double m = kv_v_dot(X, d1, 3);
        int s1;
        if (std::fabs(m) >= dtol) {
            // s1 turns d1 so that e1 = s1 * d1 points away from X: m = -0.4 gives 1 and m = 0.4
            // gives -1, and X . e1 is -0.4 in both cases.
            s1 = m < 0 ? 1 : -1;
        } else {
            const double q = kv_v_dot(d1, c.tin, 3);
            // Along the boundary X cannot decide. e1 is then taken with tin when the code before
            // is negative and against tin when it is positive.
            s1 = (bneg ? q >= 0 : q <= 0) ? 1 : -1;
        }
        double e1[3], e2[3], w[3];
        kv_v_scale(s1, d1, e1, 3);
        kv_v_cross(normalA, e1, w);
        // e2 is taken on the counter-clockwise side of e1 about normalA. If d1 and d2 are nearly
        // parallel that side is undefined, and e2 is taken opposite to e1, half a turn on.
        const double m2 = kv_v_dot(d2, w, 3);
        int s2;
        if (std::fabs(m2) >= dtol)
            s2 = m2 >= 0 ? 1 : -1;
        else
            s2 = kv_v_dot(e1, d2, 3) < 0 ? 1 : -1;
        kv_v_scale(s2, d2, e2, 3);
        const bool aon = on_tan_pl(after);
        int r = 0;
        // The row from a negative code to 3 or 4 does not use r, so the turn is skipped there and
        // cannot fail for nothing.
        if (!(bneg && aon) && (neg_tan_pl(after) || pos_tan_pl(after) || aon) && !c.turn(&r))
            return;
        // Where a row lets r = 0 stand for a turn: by how far e1 leaves the
        // boundary.
        const bool off = std::fabs(kv_v_dot(X, e1, 3)) >= dtol;
        int a = 0;
        double h = 0;
        if (aon) {
            kv_v_cross(normalA, c.tout, w);
            // h is how far e2 leaves the outgoing boundary; hbig below means that it clearly does.
            h = kv_v_dot(w, e2, 3);
            if (after == 4 && (a = c.along(c.tout, rec2)) == 0) return;
        }
        // a is non-zero only for after == 4 in this branch, so a == -1 already implies that code.
        const bool cond3 = after == 3 || a == -1;
        const bool hbig = std::fabs(h) >= dtol;
        if (bneg && neg_tan_pl(after)) {
            // Asks whether the outgoing boundary lies counter-clockwise between e1 and e2. If so,
            // or without a turn, one segment is given for each direction. Otherwise a negative
            // turn gives both ways of both directions, and a positive one gives none.
            const int v = r != 0 ? kv_vec_between(c.tout, e1, e2, normalA) : 1;
            if (v == 1) {
                put_tan_pl(o1a, s1, 0, 0);
                put_tan_pl(o2a, s2, 0, 0);
            } else if (r < 0) {
                put_tan_pl(o1a, s1, 0, 0);
                put_tan_pl(o1b, -s1, 0, 0);
                put_tan_pl(o2a, s2, 0, 0);
                put_tan_pl(o2b, -s2, 0, 0);
            }
        } else if (bneg && pos_tan_pl(after)) {
            // Without a turn, an e1 clear of the boundary is handled as a positive turn, leaving
            // one attached segment. An e1 along it is handled as a negative turn, which gives
            // three.
            if (r == 0) r = off ? 1 : -1;
            put_tan_pl(o1a, s1, 0, 0);
            if (r < 0) {
                put_tan_pl(o1b, -s1, 1, 0);
                put_tan_pl(o2a, s2, 0, 0);
            } else {
                o1a[1] = 1;
            }
        } else if (bneg && aon) {
            const double te1d = kv_v_dot(c.tout, e1, 3);
            if (hbig && te1d >= 0) {
                put_tan_pl(o1a, s1, 0, 0);
                put_tan_pl(o2a, s2, 0, 0);
                if (a == -1 && Tout()) put_tan_pl(o1b, -s1, 1, -1);
            } else if (hbig) {
                if (a == -1 && Tout()) put_tan_pl(o1a, s1, 1, -1);
            } else if (kv_v_dot(c.tout, d2, 3) <= 0) {
                put_tan_pl(o1a, s1, 0, 0);
                put_tan_pl(o1b, -s1, 1, 0);
                put_tan_pl(o2a, s2, 0, 0);
                if (cond3 && Tout()) {
                    o2b[0] = -s2;
                    o2b[1] = 1;
                    o2a[2] = 1;
                }
            } else {
                put_tan_pl(o1a, s1, 1, 0);
                if (cond3 && Tout()) {
                    o2a[0] = s2;
                    o2a[2] = 1;
                    o2b[1] = 1;
                }
            }
        } else if (!bneg && neg_tan_pl(after)) {
            if (r == 0) r = off ? -1 : 1;
            put_tan_pl(o2a, -s2, 1, 0);
            if (r < 0) {
                put_tan_pl(o1b, s1, 0, 0);
                put_tan_pl(o2b, s2, 0, 0);
            }
        } else if (!bneg && pos_tan_pl(after)) {
            double me1[3];
            kv_v_neg(e1, me1, 3);
            // The same question as for two negative codes, but for the sector from e2 to the
            // reverse of e1.
            const int v = r != 0 ? kv_vec_between(c.tout, e2, me1, normalA) : 1;
            if (v == 1) {
                put_tan_pl(o1b, s1, 1, 0);
                put_tan_pl(o2a, -s2, 1, 0);
            } else if (r < 0) {
                put_tan_pl(o1a, -s1, 1, 0);
                put_tan_pl(o1b, s1, 0, 0);
                put_tan_pl(o2a, -s2, 1, 0);
                put_tan_pl(o2b, s2, 0, 0);
            }
        } else if (!bneg && aon) {
            if (r == 0) r = off ? -1 : 1;
            if (r < 0 && hbig) {
                put_tan_pl(o1b, s1, 0, 0);
                put_tan_pl(o2a, -s2, 1, 0);
                put_tan_pl(o2b, s2, 0, 0);
                if (a == -1 && Tout()) put_tan_pl(o1a, -s1, 0, -1);
            } else if (r < 0) {
                put_tan_pl(o1b, s1, 1, 0);
                put_tan_pl(o2a, -s2, 1, 0);
                if (cond3 && Tout()) {
                    put_tan_pl(o2b, s2, 0, 1);
                    o1b[1] = 0;
                }
            } else if (hbig) {
                put_tan_pl(o2a, -s2, 1, 0);
                if (a == -1 && Tout()) put_tan_pl(o1b, s1, 1, -1);
            } else if (cond3 && Tout()) {
                put_tan_pl(o2a, -s2, 1, 1);
            }
        }
        return;
    }
    // Codes of no known class leave all four triples clear.
    if (!on_tan_pl(before)) return;
    // The boundary before the point lies on the other surface.
    const double m = kv_v_dot(X, d1, 3);
    // big tells whether d1 crosses the boundary or runs along it, and the roles of d1 and d2 swap
    // with it. S sets d1 against X or against tin, Q sets d2 with tin or against X: tin . d1 = 0.9
    // in the second case gives S = -1.
    const bool big = std::fabs(m) >= dtol;
    int S, Q;
    if (big) {
        S = m <= 0 ? 1 : -1;
        Q = kv_v_dot(c.tin, d2, 3) >= 0 ? 1 : -1;
    } else {
        S = kv_v_dot(c.tin, d1, 3) <= 0 ? 1 : -1;
        Q = kv_v_dot(X, d2, 3) <= 0 ? 1 : -1;
    }
    int a = 0;
    if (before == 4) {
        if ((a = c.along(c.tin, rec1)) == 0) return;
    } else if (after == 4) {
        if ((a = c.along(c.tout, rec2)) == 0) return;
    }
    int r = 0;
    if (!c.turn(&r)) return;
    const bool A3 = after == 3 || (after == 4 && a == -1);
    const bool A4 = after == 4 && a == -1;
    // No answer is kept here as for Tout, because each way through the branches below asks for it
    // once at most.
    auto Tin = [&]() {
        const int t = c.side(true, c.tin);
        if (t < 0) failed = true;
        return t == 1;
    };
    if (!big) {
        // d1 runs along the boundary and -S points with tin, so this is the segment that follows
        // the incoming edge itself.
        if ((before == 3 || (before == 4 && a == -1)) && Tin()) put_tan_pl(o1a, -S, 1, 1);
        if (failed) return;
        if (neg_tan_pl(after)) {
            put_tan_pl(o2a, -Q, 1, 0);
            if (r < 0) {
                // Only the signs change; o1a keeps the attach and cont values the side test gave
                // it, or zeros if it did not pass.
                o1a[0] = S;
                o2a[0] = Q;
            }
        } else if (pos_tan_pl(after)) {
            if (r <= 0) {
                put_tan_pl(o2a, -Q, 1, 0);
                put_tan_pl(o1b, S, 1, 0);
            }
        } else if (on_tan_pl(after)) {
            if (r < 0) {
                put_tan_pl(o2a, -Q, 1, 0);
                put_tan_pl(o1b, S, 1, 0);
                if (A3 && Tout()) put_tan_pl(o2b, -Q, 1, 1);
            } else if (r == 0) {
                put_tan_pl(o2a, -Q, 1, 0);
                if (A4 && Tout()) put_tan_pl(o1b, S, 1, -1);
            } else if (A3 && Tout()) {
                put_tan_pl(o2a, -Q, 1, 1);
            }
        }
    } else {
        if (before == 4 && a == -1 && Tin()) put_tan_pl(o2a, -Q, 1, -1);
        if (failed) return;
        if (neg_tan_pl(after)) {
            if (r <= 0) {
                put_tan_pl(o1b, S, 0, 0);
                put_tan_pl(o2b, Q, 0, 0);
            }
        } else if (pos_tan_pl(after)) {
            put_tan_pl(o1b, S, 0, 0);
            if (r < 0) {
                put_tan_pl(o2b, Q, 0, 0);
                o1a[0] = -S;
            } else {
                o1b[1] = 1;
            }
        } else if (on_tan_pl(after)) {
            if (r < 0) {
                put_tan_pl(o1b, S, 0, 0);
                put_tan_pl(o2b, Q, 0, 0);
                if (A4 && Tout()) put_tan_pl(o1b, -S, 1, -1);
            } else if (r == 0) {
                put_tan_pl(o1b, S, 1, 0);
                if (A3 && Tout()) put_tan_pl(o2b, Q, 1, 1);
            } else if (A4 && Tout()) {
                put_tan_pl(o1b, S, 1, -1);
            }
        }
    }
}
