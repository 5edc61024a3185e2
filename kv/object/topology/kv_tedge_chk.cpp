// kv_tedge_chk.cpp: check and compare of KV_TEDGE, and the interior
// agreement of a trimmed edge's 3-D curve with its pedge on the surface.
#include "kv/object/topology/kv_tedge_chk.h"

#include <cmath>
#include <new>
#include <unordered_map>

#include "kv/construct/kv_vtol.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_spline_chk.h"
#include "kv/object/topology/kv_te_sing.h"

namespace {

// Checks and compares trimmed edges, answering 0 or the number of the first test that failed,
// which is also the index of its text in these tables. A check goes from the ring links and the
// face to the twin, the surface, the 3-D curve and the pedge, then to the two ends and last to
// three interior points, so each step may rely on what the earlier ones proved. Verdicts on 3-D
// curves pass through a thread-local memo while a KV_TE_CHECK_SCOPE lives, and are worked out
// afresh otherwise.
const char* const check_msgs_tedge_chk[] = {
    "0: 44 (number of valid KV_TEDGE kv_check() messages)",
    "1: The KV_TEDGE class record is corrupt.",
    "2: tedge ->prev or ->next is NULL",
    "3: tedge ->prev->next or ->next->prev is not equal to tedge",
    "4: tedge has no face",
    "5: te equals te->twin",
    "6: tedge and tedge->twin both own a 3D edge",
    "7: neither tedge nor tedge->twin own a 3D edge",
    "8: tedge->twin has no face",
    "9: tedge and tedge's twin both go the same direction",
    "10: tedge's face has NULL surface",
    "11: tedge's surface is not 3 dimensional",
    "12: tedge->edge is NULL and kv_q_te_sing() returned FALSE",
    "13: kv_check() reported that the tedge's 3D edge is bad",
    "14: tedge's 3D edge is not 3 dimensional",
    "15: tedge has a NULL parameter space curve",
    "16: The tedge's parameter space curve is bad",
    "17: The tedge's parameter space curve is not 2 dimensional",
    "18: kv_domian() was unable to determine the pedge's domain",
    "19: kv_domian() was unable to determine the 3D edge's domain",
    "20: revedge is TRUE and (start edge param) != -(end pedge param)",
    "21: revedge is TRUE and (end edge param) != -(start pedge param)",
    "22: revedge is 0 and (start edge param) != (start pedge param)",
    "23: revedge is 0 and (end edge param) != (end pedge param)",
    "24: kv_eval1_0() unable to evaluate tedge at start",
    "25: kv_eval1_0() unable to evaluate tedge at end",
    "26: kv_eval1_0() unable to evaluate pedge at start",
    "27: kv_eval1_0() unable to evaluate pedge at end",
    "28: kv_eval2_0() unable to evaluate tedge's surface at start",
    "29: kv_eval2_0() unable to evaluate tedge's surface at end",
    "30: tedge and pedge not within tolerance at start",
    "31: tedge and pedge not within tolerance at end",
    "32: pedge is not contained within domain of face->srf",
    "33: tedge has no twin but gcon is set",
    "34: pedge is not G1",
    "35: edge is not G1",
    "36: tedge->mono != 1",
    "37: tedge->pedge has incorrect bounding box",
    "38: tedge->pedge has bspline with an incorrect bounding box",
    "39: ->gcon has illegal value (<-1 or >2)",
    "40: ->revedge has illegal value(<0 or > 1)",
    "41: edge or pedge is not within tolerance on interior (e_tol+pe_tol>0)",
    "42: edge direction, pedge direction and revedge flag do not jibe",
    "43: edge or pedge is not within tolerance on interior (e_tol+pe_tol=0)",
    "44: unknown trouble with edge and pedge",
};
const char* const compare_msgs_tedge_chk[] = {
    "0: 7 (number of valid KV_TEDGE kv_compare() messages)",
    "1: Different ->e_tol values",
    "2: Different ->pe_tol values",
    "3: Different ->revedge values",
    "4: Different ->gcon values",
    "5: Different ->mono values",
    "6: Different 3D edges.",
    "7: Different parameter space edges",
};

// Left squared: callers compare it with the square of their tolerance, which saves the root.
double dist2_tedge_chk(const double* a, const double* b, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
    return s;
}

// Tests 37 and 38: the pedge's box and its member splines' boxes against
// the members' end control points.
int pedge_boxes(KV_CURVE* P)
{
    if (!P->box) return 37;
    KV_SPLINE* bs = P->bs0;
    for (int i = 0; i < P->nbs; ++i, bs = bs->next) {
        // The count nbs leads the walk, so a list that runs out before nbs members is reported as
        // 38.
        if (!bs) return 38;
        KV_BOX* box = bs->box;
        if (!box || box->max[0] < box->min[0] || box->max[1] < box->min[1]) return 38;
        // Nodes may follow noden, so the last control point is found by walking to the end of the
        // chain.
        KV_NODE* last = bs->noden;
        while (last && last->next) last = last->next;
        if (!bs->node0 || !bs->node0->Pw || !last || !last->Pw) return 38;
        double a[2], b[2];
        for (int k = 0; k < 2; ++k) {
            a[k] = bs->node0->Pw[k];
            b[k] = last->Pw[k];
            // With a negative rat the coordinates are stored multiplied by the weight, which sits
            // at index dim: a stored (4, 2, 2) is the point (2, 1).
            if (bs->rat < 0) {
                a[k] /= bs->node0->Pw[bs->dim];
                b[k] /= last->Pw[bs->dim];
            }
        }
        for (int k = 0; k < 2; ++k) {
            const double lo = std::fmin(a[k], b[k]), hi = std::fmax(a[k], b[k]);
            // The box may reach beyond the end points but may not fall short of them by more than
            // kv_eps: ends at 1 and 3 need a minimum of at most 1 and a maximum of at least 3.
            if (box->min[k] - lo > kv_eps || hi - box->max[k] > kv_eps) return 38;
        }
    }
    return 0;
}

int check_twin(KV_TEDGE* te, KV_FACE* F)
{
    KV_TEDGE* w = te->twin;
    if (!w) return 0;
    if (w == te) return 5;
    // The edge fields are read directly because the question is which member owns the curve:
    // exactly one of the two must.
    if (te->edge && w->edge) return 6;
    if (!te->edge && !w->edge) return 7;
    KV_FACE* wf = kv_te_face(w);
    if (!wf) return 8;
    // Direction is revedge combined with the face's flipnorm, and twins must differ in it. With
    // both flipnorm 0, revedge 0 and 1 pass while 0 and 0 give 9; two edges with revedge 0 pass
    // when just one face is flipped.
    if ((te->revedge ^ F->flipnorm) == (w->revedge ^ wf->flipnorm)) return 9;
    return 0;
}

// Tests 24 to 32: the ends of the edge against the surface along the pedge.
int check_ends(KV_TEDGE* te, KV_SURFACE* S, const double* pd)
{
    // X holds the edge's ends, uv the pedge's ends and Y the surface points at uv. All are taken
    // at the pedge's parameters; evaluating te itself takes care of revedge.
    double X[2][3], uv[2][2], Y[2][3];
    for (int k = 0; k < 2; ++k)
        if (kv_eval1_0(pd[k], te, X[k]) < 0) return 24 + k;
    for (int k = 0; k < 2; ++k)
        if (kv_eval1_0(pd[k], te->pedge, uv[k]) < 0) return 26 + k;
    for (int k = 0; k < 2; ++k)
        if (kv_eval2_0(uv[k][0], uv[k][1], S, Y[k]) < 0) return 28 + k;
    const double T = te->e_tol + te->pe_tol;
    for (int k = 0; k < 2; ++k) {
        // When the tolerances add up to almost nothing, a fixed distance would be too strict for
        // large coordinates, so the points are compared relative to their size. With e_tol 0.01
        // and pe_tol 0.02 the points may lie 0.03 apart.
        const bool off = T <= kv_eps ? !kv_v_same_rel(Y[k], X[k], 3) : dist2_tedge_chk(Y[k], X[k], 3) > T * T;
        if (off) return 30 + k;
    }
    // The domain comes as low u, low v, high u, high v. Just the pedge's two end points are held
    // against it, widened by kv_tol_rel.
    double sd[4];
    if (kv_domain(S, sd) != 0) return 32;
    for (int k = 0; k < 2; ++k)
        if (uv[k][0] < sd[0] - kv_tol_rel || uv[k][0] > sd[2] + kv_tol_rel ||
            uv[k][1] < sd[1] - kv_tol_rel || uv[k][1] > sd[3] + kv_tol_rel)
            return 32;
    return 0;
}

// The curve verdicts of the living check scope (see KV_TE_CHECK_SCOPE).
thread_local std::unordered_map<const KV_OB*, int>* curve_memo = nullptr;

// Tests 13, 14 and 35: the 3-D curve's own check, dimension and tangent
// continuity; they read the curve alone.
int check_curve(KV_OB* E)
{
    // Dimension and tangent continuity are asked only of a curve that passed its own check.
    if (kv_check(E) != 0) return 13;
    if (kv_dim(E) != 3) return 14;
    if (!kv_is_g1(E)) return 35;
    return 0;
}

// The memo is keyed by the curve's address and keeps good verdicts (0) as well as bad ones. A
// curve changed or freed during the scope would therefore still answer with its old verdict.
int check_curve_once(KV_OB* E)
{
    if (!curve_memo) return check_curve(E);
    const auto at = curve_memo->find(E);
    if (at != curve_memo->end()) return at->second;
    const int r = check_curve(E);
    try {
        curve_memo->emplace(E, r);
    } catch (const std::bad_alloc&) {
        // Unremembered: the curve is asked again next time.
    }
    return r;
}

}  // namespace

// owner_ is settled before the memo is made, so a scope nested in a working one finds the pointer
// set and leaves the memo alone.
KV_TE_CHECK_SCOPE::KV_TE_CHECK_SCOPE() : owner_(curve_memo == nullptr)
{
    // Without the heap for it, each curve is asked for each edge.
    if (owner_) curve_memo = new (std::nothrow) std::unordered_map<const KV_OB*, int>();
}

KV_TE_CHECK_SCOPE::~KV_TE_CHECK_SCOPE()
{
    if (!owner_) return;
    // The pointer must go back to null after the delete: it tells later checks to do without a
    // memo and lets the next scope on this thread make its own.
    delete curve_memo;
    curve_memo = nullptr;
}

const KV_MESSAGES kv_tedge_messages = {check_msgs_tedge_chk, compare_msgs_tedge_chk};

// Gives the first failure in the order of the code, which is not the order of the numbers: a bad
// curve (13, 14, 35) is reported before a missing pedge (15), and 36 before 18.
int kv_te_check_slot(KV_OB* ob)
{
    KV_TEDGE* te = static_cast<KV_TEDGE*>(ob);
    if (kv_check_class(te->rec, KV_POB1_ID, "KV_TEDGE", sizeof(KV_TEDGE))) return 1;
    if (!te->prev || !te->next) return 2;
    // An edge alone in its ring passes, with both links pointing to itself.
    if (te->prev->next != te || te->next->prev != te) return 3;
    KV_FACE* F = kv_te_face(te);
    if (!F) return 4;
    if (const int r = check_twin(te, F)) return r;
    KV_SURFACE* S = F->srf;
    if (!S) return 10;
    if (S->dim != 3) return 11;
    KV_OB* E = kv_te_edge(te);
    // A missing 3-D curve is accepted only for a singular edge; the domain comparison below is
    // then skipped.
    if (!E) {
        if (!kv_q_te_sing(te, 0, nullptr)) return 12;
    } else if (const int r = check_curve_once(E)) {
        return r;
    }
    KV_CURVE* P = te->pedge;
    if (!P) return 15;
    // A pedge is a 2-D KV_CURVE; its corner-to-corner tangent breaks are
    // allowed, so the spline check's tangent test is off meanwhile.
    kv_bs_g1_check_off();
    // The result is held in pr so that the tangent test is switched on again before any return.
    const int pr = kv_check(P);
    kv_bs_g1_check_on();
    if (pr != 0 || P->rec != KV_CURVE_ID) return 16;
    if (P->dim != 2) return 17;
    if (te->mono != 1) return 36;
    if (const int r = pedge_boxes(P)) return r;
    double pd[2];
    if (kv_domain(P, pd) != 0) return 18;
    if (E) {
        double ed[2];
        if (kv_domain(E, ed) != 0) return 19;
        // The allowed mismatch grows with the length of the edge's domain, so long and short
        // domains are judged alike.
        const double d = std::sqrt(kv_eps) * (ed[1] - ed[0]);
        // A reversed edge has the negated domain, with the ends swapped: an edge over [0, 5] needs
        // a pedge over [-5, 0], so both sums below are 0.
        if (te->revedge == 1) {
            if (std::fabs(pd[1] + ed[0]) > d) return 20;
            if (std::fabs(pd[0] + ed[1]) > d) return 21;
        } else {
            if (std::fabs(ed[0] - pd[0]) > d) return 22;
            if (std::fabs(ed[1] - pd[1]) > d) return 23;
        }
    }
    if (const int r = check_ends(te, S, pd)) return r;
    if (!te->twin && te->gcon > -1) return 33;
    if (te->gcon < -2 || te->gcon > 2) return 39;
    if (te->revedge < 0 || te->revedge > 1) return 40;
    // Comes last because it evaluates the curve, the pedge and the surface that the tests above
    // have accepted.
    const int a = kv_te_agree(te);
    if (a == 1) return 41;
    if (a == 2) return 42;
    if (a == 3) return 43;
    if (a < 0) return 44;
    return 0;
}

// Gives the number of the first difference. Ring links, faces and twins are not compared, so edges
// from different faces can be equal.
int kv_te_compare_slot(KV_OB* oa, KV_OB* ob)
{
    KV_TEDGE* a = static_cast<KV_TEDGE*>(oa);
    KV_TEDGE* b = static_cast<KV_TEDGE*>(ob);
    if (!kv_v_same_rel(&a->e_tol, &b->e_tol, 1)) return 1;
    if (!kv_v_same_rel(&a->pe_tol, &b->pe_tol, 1)) return 2;
    if (a->revedge != b->revedge) return 3;
    // An unset gcon (-1) matches any value: 1 against -1 passes, 1 against 2 gives 4.
    if (a->gcon != b->gcon && a->gcon != -1 && b->gcon != -1) return 4;
    if (a->mono != b->mono) return 5;
    if (kv_compare(kv_te_edge(a), kv_te_edge(b)) != 0) return 6;
    if (kv_compare(a->pedge, b->pedge) != 0) return 7;
    return 0;
}

int kv_te_agree(KV_TEDGE* te)
{
    if (!te || !te->pedge) return -1;
    KV_FACE* face = kv_te_face(te);
    if (!te->owner || !face || !face->srf) return -1;
    KV_OB* E = kv_te_edge(te);
    if (!E) return 0;
    const int dim = kv_dim(E);
    if (dim < 1 || dim > 3 || face->srf->dim != dim) return -1;
    double tol = te->e_tol + te->pe_tol;
    const bool zero = tol == 0.0;
    // With no tolerance recorded kv_tol_dist stands in, and a point beyond it gets a second,
    // relative comparison below before it counts as off.
    if (zero) tol = kv_tol_dist;
    double ed[2], pd[2];
    if (kv_domain(E, ed) != 0 || kv_domain(te->pedge, pd) != 0) return -1;
    const bool rev = te->revedge == 1;
    // Curve parameters in the order the edge runs: the two ends here, the three found points
    // between them. For a reversed edge over [0, 4] a good result is 4, 3, 2, 1, 0.
    double q[5];
    q[0] = rev ? ed[1] : ed[0];
    q[4] = rev ? ed[0] : ed[1];
    int result = 0;
    for (int i = 1; i <= 3; ++i) {
        const double g = 0.25 * i;
        const double t = (1.0 - g) * pd[0] + g * pd[1];
        double uv[2], S[3], C[3];
        if (kv_eval1_0(t, te->pedge, uv) < 0) return -2;
        if (kv_eval2_0(uv[0], uv[1], face->srf, S) < 0) return -3;
        double p = t;
        if (kv_crv_closest_param(E, S, 0, &p) < 0) return -4;
        q[i] = p;
        if (kv_eval1_0(p, E, C) < 0) return -5;
        // A point that lies off does not end the loop, since the direction test below needs all
        // three parameters.
        if (dist2_tedge_chk(S, C, dim) > tol * tol) {
            if (!zero)
                result = 1;
            else if (!kv_v_same_rel(S, C, dim))
                result = 3;
        }
    }
    for (int i = 0; i < 4; ++i) {
        const double step = rev ? q[i] - q[i + 1] : q[i + 1] - q[i];
        // Each step must advance by more than kv_tol_rel; the negated form also turns down a NaN.
        // Parameters 0, 3, 2, 1, 4 on an unreversed edge fail at the second step and give 2.
        if (!(step > kv_tol_rel)) return 2;
    }
    return result;
}
