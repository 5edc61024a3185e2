// kv_x_bnd_line.cpp: crossings of lines of constant parameter with loops.
//
// Every routine works on an axis ax: 0 for the line u = c (values of v are
// recorded), 1 for the line v = c (values of u).  "x" below is the
// coordinate crossed, "y" the recorded one.
#include "kv/intersect/face/kv_x_bnd_line.h"

#include <algorithm>
#include <cmath>

#include "kv/construct/curve/kv_crv_form.h"
#include "kv/eval/curve/kv_cp_sorted.h"
#include "kv/intersect/face/kv_vtx_turn.h"
#include "kv/intersect/face/kv_x_bnd_ray.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/topology/kv_te_seam.h"

namespace {

// Intersects a line of constant u or v with boundary loops, going from loop to edge to spline and
// using bounding boxes to skip what the line cannot reach. One family of routines collects the
// recorded coordinates in a crossing and a touching list; the other keeps only the lowest one
// within a limit that shrinks with each hit. In both, a line well inside a spline's box is solved
// for, while a line at the box's side goes to the vertex logic. The flag marks an uncertain
// result, for instance from an edge whose mono is 0. The public functions at the end mostly just
// fix the axis.
struct End {
    double x, y;
};

bool ends_of(KV_SPLINE* bs, int ax, End* P0, End* P1)
{
    if (!bs || !bs->node0 || !bs->node0->Pw) return false;
    const double* a = bs->node0->Pw;
    const double* b = kv_bs_last_cp(bs);
    if (!b) return false;
    // With rat -1 the control point holds weighted coordinates, so they are divided by the weight:
    // (2, 4, 2) stands for (1, 2). A zero weight is read as 1.
    const double wa = bs->rat == -1 && a[2] != 0.0 ? a[2] : 1.0;
    const double wb = bs->rat == -1 && b[2] != 0.0 ? b[2] : 1.0;
    P0->x = a[ax] / wa, P0->y = a[1 - ax] / wa;
    P1->x = b[ax] / wb, P1->y = b[1 - ax] / wb;
    return true;
}

double strip(double c)
{
    // The width is absolute up to |c| = 1 and relative beyond, so c = 50 gives 50 * kv_eps10.
    return kv_eps10 * std::max(1.0, std::fabs(c));
}

// Records a value in a list (when wanted) and applies the stop rule; a
// value lost to a heap failure makes the list uncertain.
int record(double y, KV_CP_LIST** list, double e, double s, int* flag)
{
    if (!list) return 0;
    if (kv_cp_list_add_sorted(y, list) != 0 && flag) *flag = 1;
    // A result of 1 tells the callers to end the search because y lies within e of s. With e = 0
    // the strict comparison cannot hold, so everything is collected.
    return std::fabs(y - s) < e ? 1 : 0;
}

int line_bs(int ax, double c, KV_SPLINE* bs, double* y, double* t, int* fail)
{
    return kv_x_line_bs_exact(c, ax, bs, strip(c), nullptr, ax == 0 ? 7770 : 0, y, t, fail);
}

int bs_add(int ax, double c, KV_SPLINE* bs, KV_CP_LIST** cross, double e, double s, int* flag)
{
    if (!cross) return 0;
    double y = 0.0, t = 0.0;
    int fail = 0;
    const int r = line_bs(ax, c, bs, &y, &t, &fail);
    // A failed solve raises the flag even when it yields no value, so the caller knows that the
    // list may lack one.
    if (fail && flag) *flag = 1;
    if (r != 1) return 0;
    return record(y, cross, e, s, flag);
}

// Decides what a boundary vertex on the line means by comparing the side from which the loop
// arrives with the side to which it leaves. Any stretch lying along the line in between is walked
// over first.
int vertex(int ax, double col, KV_SPLINE* bs, KV_TEDGE* te, KV_CP_LIST** cross, KV_CP_LIST** touch,
           double e, double s, int* flag)
{
    const double ptol = kv_tol_rel;
    End P0, P1;
    if (!ends_of(bs, ax, &P0, &P1)) return 0;
    // Only the spline that ends on the line handles the vertex. The one that starts there returns
    // here, which keeps a shared vertex from being treated twice.
    if (std::fabs(col - P1.x) >= ptol) return 0;
    // This spline has both ends on the line, so both go to touch. The results are stored before
    // being combined, since a stop on the first value would otherwise skip recording the second.
    if (std::fabs(col - P0.x) < ptol) {
        const int a = record(P0.y, touch, e, s, flag);
        const int b = record(P1.y, touch, e, s, flag);
        return a || b ? 1 : 0;
    }
    const bool din = P1.x > P0.x;
    // Walk on to the spline that leaves the line; a loop lying wholly on it
    // records nothing.
    KV_TEDGE* at = te;
    KV_SPLINE* sp = bs;
    End S, Q;
    for (;;) {
        sp = kv_bnd_next_bs(sp, &at);
        if (!sp || sp == bs) return 0;
        if (!ends_of(sp, ax, &S, &Q)) return 0;
        // Splines that end on the line are passed over. Afterwards S is where the loop leaves the
        // line, equal to P1 within tolerance when no stretch lies between.
        if (std::fabs(Q.x - P1.x) >= ptol) break;
    }
    const bool dout = Q.x > P1.x;
    const double sg = ax == 0 ? 1.0 : -1.0;
    if (din == dout) {
        // Passing through: one value, the run's end on the far side.
        const bool larger = ax == 0 ? din : !din;
        // For a stretch from v = 2 to v = 5 on a u line crossed toward larger u, 5 is recorded. On
        // a v line crossed toward larger v, the smaller u is taken instead.
        const double y = larger ? std::max(P1.y, S.y) : std::min(P1.y, S.y);
        return record(y, cross, e, s, flag);
    }
    // The loop turns back to the side it came from, and d is positive when it does so clockwise.
    // Arriving from smaller u at v = 5 and leaving at v = 2 gives d = 3, so both ends are
    // crossings. For a negative d nothing is added here, as the splines along the line record
    // their own ends as touches.
    const double d = din ? sg * (P1.y - S.y) : sg * (S.y - P1.y);
    KV_CP_LIST** into = nullptr;
    if (d > ptol) {
        into = cross;
    } else if (d < -ptol) {
        return 0;
    } else {
        double tan1[3] = {0, 0, 0}, tan2[3] = {0, 0, 0};
        int code = 0;
        int turn =
            kv_vtx_turn(nullptr, 0, *bs->noden->t, bs, 0, *sp->node0->t, sp, tan1, tan2, &code);
        // Going straight on while turning back in x means that the tangent runs along the line, so
        // its direction along y decides. On a u line reached from smaller u, an upward tangent
        // gives 1, counter-clockwise.
        if (turn == 0) {
            const bool up = tan1[1 - ax] > ptol;
            turn = din ? (up ? (int)sg : -(int)sg) : (up ? -(int)sg : (int)sg);
        }
        // Only a clockwise turn counts as a crossing. Every other answer goes to touch, including
        // the cusp codes and the failure value 99.
        into = turn == -1 ? cross : touch;
    }
    const int a = record(P1.y, into, e, s, flag);
    const int b = record(S.y, into, e, s, flag);
    return a || b ? 1 : 0;
}

// The flag is only raised here and never cleared, so the caller has to set it to 0 first.
int te_line(int ax, double c, KV_TEDGE* te, KV_CP_LIST** cross, KV_CP_LIST** touch, double e,
            double s, int* flag)
{
    if (!te || !te->pedge || !te->pedge->bs0) return 0;
    if (te->mono == 0 && flag) *flag = 1;
    const double w = strip(c);
    KV_SPLINE* bs = te->pedge->bs0;
    for (int i = 0; i < te->pedge->nbs && bs; ++i, bs = bs->next) {
        // The box starts inverted, so a spline whose box stays that way is skipped by the test
        // below.
        double lo[2] = {0, 0}, hi[2] = {-1, -1};
        kv_bs_chord_box(bs, lo, hi);
        if (hi[0] < lo[0]) continue;
        const double mn = lo[ax], mx = hi[ax];
        int r = 0;
        // For a box from 2 to 5, c = 3 is solved for, c = 2 or 5 goes to the vertex logic, and c =
        // 6 matches no branch. The vertex logic receives the box's own side instead of c, so that
        // it compares like with like.
        if (c - mn >= w && mx - c >= w)
            r = bs_add(ax, c, bs, cross, e, s, flag);
        else if (std::fabs(c - mn) < w)
            r = vertex(ax, mn, bs, te, cross, touch, e, s, flag);
        else if (std::fabs(mx - c) < w)
            r = vertex(ax, mx, bs, te, cross, touch, e, s, flag);
        if (r) return r;
    }
    return 0;
}

bool box_spans(KV_OB* ob, int ax, double c, double w)
{
    KV_BOX* box = ob ? kv_obj_box(ob) : nullptr;
    // An object without a box counts as not reached and is left out.
    if (!box) return false;
    return box->min[ax] - c <= w && c - box->max[ax] <= w;
}

int bnd_line_eps(int ax, double c, KV_BOUNDARY* bnds, KV_CP_LIST** cross, KV_CP_LIST** touch,
                 double e, double s, int* flag)
{
    int dummy = 0;
    if (!flag) flag = &dummy;
    *flag = 0;
    const double w = strip(c);
    KV_BOUNDARY* b = bnds;
    while (b) {
        if (box_spans(b, ax, c, w)) {
            KV_TEDGE* te = b->te0;
            while (te) {
                if (te->pedge && box_spans(te->pedge, ax, c, w)) {
                    int f = 0;
                    const int r = te_line(ax, c, te, cross, touch, e, s, &f);
                    if (f) *flag = 1;
                    // A stop leaves at once, with the lists holding what was found so far and not
                    // clamped to the domain.
                    if (r) return r;
                }
                te = te->next;
                if (te == b->te0) break;
            }
        }
        b = b->next;
        if (b == bnds) break;
    }
    // The index 1 - ax picks the recorded coordinate: v for a u line, u for a v line.
    kv_cpl_clamp_dom(cross, bnds, 1 - ax);
    kv_cpl_clamp_dom(touch, bnds, 1 - ax);
    return 0;
}

// Takes a crossing below the limit, or of kind 1 or 2 at it.
int take(double y, double tt, int kd, double* lim, double* t, int* kind)
{
    // At a limit of 5, a plain crossing at 5 is refused, but one at a knot or vertex replaces the
    // earlier hit. The limit drops to the value taken, so later calls must do at least as well.
    if (!(y < *lim || (kd > 0 && y <= *lim))) return 0;
    *lim = y;
    if (t) *t = tt;
    if (kind) *kind = kd;
    return 1;
}

int bs_hit(int ax, double c, KV_SPLINE* bs, double ktol, double* lim, double* t, int* kind,
           int* flag)
{
    double y = 0.0, tt = 0.0;
    int fail = 0;
    const int r = line_bs(ax, c, bs, &y, &tt, &fail);
    if (fail && flag) *flag = 1;
    if (r != 1) return 0;
    int at_knot = 0;
    // Locating the node moves bs->node to the span holding tt. A parameter within ktol of either
    // end of that span makes the hit kind 1.
    if (kv_bs_find_node(tt, bs) && bs->node && bs->node->t && bs->node->next && bs->node->next->t)
        at_knot =
            std::fabs(tt - *bs->node->t) <= ktol || std::fabs(tt - *bs->node->next->t) <= ktol;
    return take(y, tt, at_knot ? 1 : 0, lim, t, kind);
}

int vertex_hit(int ax, double col, KV_SPLINE* bs, double* lim, double* t, int* kind)
{
    const double ptol = kv_tol_rel;
    End P0, P1;
    if (!ends_of(bs, ax, &P0, &P1)) return 0;
    if (std::fabs(col - P1.x) >= ptol) return 0;
    // An end on the line gives kind 1. A spline with both ends on it gives kind 2 at the lower
    // end: with y going from 4 to 1, the value is 1 at the end parameter.
    if (std::fabs(col - P0.x) >= ptol) return take(P1.y, *bs->noden->t, 1, lim, t, kind);
    return P0.y <= P1.y ? take(P0.y, *bs->node0->t, 2, lim, t, kind)
                        : take(P1.y, *bs->noden->t, 2, lim, t, kind);
}

int te_hit(int ax, double c, KV_TEDGE* te, double ktol, double* lim, double* t, int* kind,
           int* flag)
{
    if (!te || !te->pedge || !te->pedge->bs0) return 0;
    if (te->mono == 0 && flag) *flag = 1;
    // This width is fixed, unlike the strip of the list routines, which grows with |c|.
    const double w = kv_eps10;
    int found = 0;
    KV_SPLINE* bs = te->pedge->bs0;
    for (int i = 0; i < te->pedge->nbs && bs; ++i, bs = bs->next) {
        double lo[2] = {0, 0}, hi[2] = {-1, -1};
        kv_bs_chord_box(bs, lo, hi);
        if (hi[0] < lo[0]) continue;
        // A spline whose box begins above the limit cannot hold a better hit.
        if (lo[1 - ax] > *lim) continue;
        const double mn = lo[ax], mx = hi[ax];
        if (c - mn >= w && mx - c >= w)
            found |= bs_hit(ax, c, bs, ktol, lim, t, kind, flag);
        else if (std::fabs(c - mn) < w)
            found |= vertex_hit(ax, mn, bs, lim, t, kind);
        else if (std::fabs(mx - c) < w)
            found |= vertex_hit(ax, mx, bs, lim, t, kind);
    }
    return found;
}

// On entry *lim is the highest value of interest, and on return it is the lowest hit. Without a
// hit the result is -1 and both *lim and *t keep their values.
int bnd_hit(int ax, double c, KV_BOUNDARY* bnd, double* lim, KV_TEDGE** te, double* t, int* kind,
            int* flag)
{
    int dummy = 0, kd = 0;
    if (!flag) flag = &dummy;
    if (!kind) kind = &kd;
    int result = -1;
    if (te) *te = nullptr;
    *kind = 0;
    *flag = 0;
    if (!bnd || !lim) return -1;
    const double w = kv_eps10;
    KV_TEDGE* e = bnd->te0;
    while (e) {
        KV_BOX* box = e->pedge ? kv_obj_box(e->pedge) : nullptr;
        // Seam edges cannot supply a hit. The box test uses the current limit, so each hit lets
        // more of the remaining edges be skipped.
        if (box && !kv_te_is_seam(e) && box->min[1 - ax] <= *lim && box->min[ax] - w <= c &&
            c <= box->max[ax] + w) {
            int f = 0;
            if (te_hit(ax, c, e, 10.0 * kv_tol_rel, lim, t, kind, &f)) {
                result = 1;
                // te_hit reports only a hit that the limit accepted, so the last edge stored here
                // is the one that belongs to *lim, *t and *kind.
                if (te) *te = e;
            }
            if (f) *flag = 1;
        }
        e = e->next;
        if (e == bnd->te0) break;
    }
    return result;
}

}  // namespace

int kv_x_bnd_uline(double u, KV_BOUNDARY* bnds, KV_CP_LIST** cross, KV_CP_LIST** touch, int* flag)
{
    // With e = 0 the stop rule cannot fire, so the lists cover all loops and the value 1e10 plays
    // no part.
    return bnd_line_eps(0, u, bnds, cross, touch, 0.0, 1e10, flag);
}
int kv_x_bnd_vline(double v, KV_BOUNDARY* bnds, KV_CP_LIST** cross, KV_CP_LIST** touch, int* flag)
{
    return bnd_line_eps(1, v, bnds, cross, touch, 0.0, 1e10, flag);
}
int kv_x_bnd_uline_eps(double u, KV_BOUNDARY* bnds, KV_CP_LIST** cross, KV_CP_LIST** touch,
                       double e, double s, int* flag)
{
    return bnd_line_eps(0, u, bnds, cross, touch, e, s, flag);
}
int kv_x_bnd_vline_eps(double v, KV_BOUNDARY* bnds, KV_CP_LIST** cross, KV_CP_LIST** touch,
                       double e, double s, int* flag)
{
    return bnd_line_eps(1, v, bnds, cross, touch, e, s, flag);
}
int kv_te_uline(double u, KV_TEDGE* te, KV_CP_LIST** cross, KV_CP_LIST** touch, double e, double s,
                int* flag)
{
    return te_line(0, u, te, cross, touch, e, s, flag);
}
int kv_te_vline(double v, KV_TEDGE* te, KV_CP_LIST** cross, KV_CP_LIST** touch, double e, double s,
                int* flag)
{
    return te_line(1, v, te, cross, touch, e, s, flag);
}
int kv_uline_bs_add(double u, KV_SPLINE* bs, KV_CP_LIST** cross, double e, double s, int* flag)
{
    return bs_add(0, u, bs, cross, e, s, flag);
}
int kv_vline_bs_add(double v, KV_SPLINE* bs, KV_CP_LIST** cross, double e, double s, int* flag)
{
    return bs_add(1, v, bs, cross, e, s, flag);
}
int kv_x_uline_bs(double u, KV_SPLINE* bs, double* y, double* t, int* fail)
{
    return line_bs(0, u, bs, y, t, fail);
}
int kv_x_vline_bs(double v, KV_SPLINE* bs, double* y, double* t, int* fail)
{
    return line_bs(1, v, bs, y, t, fail);
}
int kv_uline_vertex(double col, KV_SPLINE* bs, KV_TEDGE* te, KV_CP_LIST** cross, KV_CP_LIST** touch,
                    double e, double s)
{
    return vertex(0, col, bs, te, cross, touch, e, s, nullptr);
}
int kv_vline_vertex(double col, KV_SPLINE* bs, KV_TEDGE* te, KV_CP_LIST** cross, KV_CP_LIST** touch,
                    double e, double s)
{
    return vertex(1, col, bs, te, cross, touch, e, s, nullptr);
}

int kv_cpl_clamp_dom(KV_CP_LIST** list, KV_BOUNDARY* bnds, int index)
{
    if (!list || !*list || !bnds || !bnds->owner || !bnds->owner->srf || index < 0 || index > 1)
        return 0;
    double dom[4];
    if (kv_domain(bnds->owner->srf, dom) != 0) return 0;
    // The domain holds both lower limits and then both upper ones. For (0, 0, 1, 2) and index 1
    // the range is 0 to 2, and a value of 2.001 becomes 2.
    const double lo = dom[index], hi = dom[2 + index];
    int changed = 0;
    int i = 0;
    // The count bounds the walk as well as the null test. Clamping cannot reverse two values, so a
    // sorted list stays sorted.
    for (KV_CPOINT* p = (*list)->cp1; p && i < (*list)->n; p = p->next, ++i) {
        if (p->P[0] < lo) {
            p->P[0] = lo;
            ++changed;
        } else if (p->P[0] > hi) {
            p->P[0] = hi;
            ++changed;
        }
    }
    return changed;
}

int kv_bnd_uline_hit(double u, KV_BOUNDARY* bnd, double* vlim, KV_TEDGE** te, double* t, int* kind,
                     int* flag)
{
    return bnd_hit(0, u, bnd, vlim, te, t, kind, flag);
}
int kv_bnd_vline_hit(double v, KV_BOUNDARY* bnd, double* ulim, KV_TEDGE** te, double* t, int* kind,
                     int* flag)
{
    return bnd_hit(1, v, bnd, ulim, te, t, kind, flag);
}
// Works on one edge without the seam and edge box tests of the loop search, and neither *kind nor
// *flag is reset beforehand.
int kv_te_uline_hit(double u, KV_TEDGE* te, double ktol, double* lim, double* t, int* kind,
                    int* flag)
{
    return te_hit(0, u, te, ktol, lim, t, kind, flag);
}
int kv_te_vline_hit(double v, KV_TEDGE* te, double ktol, double* lim, double* t, int* kind,
                    int* flag)
{
    return te_hit(1, v, te, ktol, lim, t, kind, flag);
}
int kv_uline_bs_hit(double u, KV_SPLINE* bs, double ktol, double* lim, double* t, int* kind,
                    int* flag)
{
    return bs_hit(0, u, bs, ktol, lim, t, kind, flag);
}
int kv_vline_bs_hit(double v, KV_SPLINE* bs, double ktol, double* lim, double* t, int* kind,
                    int* flag)
{
    return bs_hit(1, v, bs, ktol, lim, t, kind, flag);
}
// Gives a hit only when col matches the spline's end within kv_tol_rel; a start alone on the line
// returns 0.
int kv_uline_vertex_hit(double col, KV_SPLINE* bs, double* lim, double* t, int* kind)
{
    return vertex_hit(0, col, bs, lim, t, kind);
}
int kv_vline_vertex_hit(double col, KV_SPLINE* bs, double* lim, double* t, int* kind)
{
    return vertex_hit(1, col, bs, lim, t, kind);
}
