// bezlist.cpp - display spans of kernel objects and the shared operations
// on NURBS records.
#include "document/bezlist.h"

#include "core/blockpool.h"
#include "core/console.h"
#include "core/globals.h"
#include "core/list.h"
#include "core/vecmath.h"
#include "core/view_types.h"
#include "document/kvobject.h"
#include "gk/arc_length.h"
#include "gk/bez_ev.h"
#include "gk/flatten.h"
#include "gk/gk_alloc.h"
#include "gk/interp.h"
#include "gk/nurb_ev.h"
#include "gk/rail_frame.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/kv_convert.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/topology/kv_face_natural.h"
#include "platform/win.h"
#include "view/dlist.h"
#include "view/draw.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------- spans

int AllocBezier(BEZIER* bez, int dim, int is_rat, int order)
{
    // On any failure bez is left untouched. A span holds order points of dim + is_rat doubles
    // each: a rational cubic in 3D takes 4 * 4 = 16.
    if (!bez || dim < 1 || order < 1) return 0;
    double* cv = static_cast<double*>(malloc(sizeof(double) * order * (dim + is_rat)));
    if (!cv) return 0;
    bez->dim = dim;
    bez->is_rat = is_rat;
    bez->order = order;
    bez->cv = cv;
    return 1;
}

namespace {

// Each span of a pooled list gets its own copy of its points, as a list
// that grows expects: 1, or 0 (the list unchanged) when memory runs out.
// The copies come from GK's heap calls (plain heap blocks) so that the
// sweep reaches them.
int Unpool(BEZLIST* list)
{
    if (!list->pooled) return 1;
    auto* own = static_cast<BEZIER*>(gk_alloc(sizeof(BEZIER) * (size_t)list->num));
    if (!own) return 0;
    int i = 0;
    for (; i < list->num; ++i) {
        own[i] = list->bez[i];
        const size_t k = (size_t)own[i].order * (size_t)(own[i].dim + own[i].is_rat);
        own[i].cv = static_cast<double*>(gk_alloc(sizeof(double) * k));
        if (!own[i].cv) break;
        memcpy(own[i].cv, list->bez[i].cv, sizeof(double) * k);
    }
    // An early break leaves i at the span whose copy failed, so the points of the spans before it
    // are freed and the list still has its pooled array.
    if (i < list->num) {
        while (i-- > 0) free(own[i].cv);
        free(own);
        return 0;
    }
    // Only now, with every copy made, does the slot go back. The pooled spans' points are not
    // freed one by one, here or in FreeBezlist; they go with the slot.
    GivePoolSlot(list->bez);
    list->bez = own;
    list->pooled = 0;
    return 1;
}

// The pooled lists of the display trees, made in the order the trees are
// built or rebuilt.
BLOCKPOOL g_span_pools[kSpanPools] = {{nullptr, 64 * 1024, 0}, {nullptr, 64 * 1024, 0},
                                       {nullptr, 64 * 1024, 0}, {nullptr, 64 * 1024, 0},
                                       {nullptr, 64 * 1024, 0}};
// Each thread has its own choice of pool, starting with the first, so one thread's UseBezlistPool
// does not redirect another's slots.
constinit thread_local BLOCKPOOL* t_span_pool = &g_span_pools[0];

}  // namespace

void* TakeBezlistSlot(size_t bytes)
{
    // The slot comes from the pool this thread chose last, so UseBezlistPool has to be called
    // before it, not after.
    return TakePoolSlot(t_span_pool, bytes);
}

void UseBezlistPool(int n)
{
    // A number outside 0 .. kSpanPools - 1 selects pool 0.
    t_span_pool = &g_span_pools[n >= 0 && n < kSpanPools ? n : 0];
}

void SealBezlistPools()
{
    for (BLOCKPOOL& p : g_span_pools) SealPool(&p);
}

int BezlistPoolBlocks()
{
    int n = 0;
    for (const BLOCKPOOL& p : g_span_pools) n += p.blocks;
    return n;
}

size_t SetBezlistPoolBlockBytes(size_t bytes)
{
    size_t was = 0;
    // Every pool gets the same size; the result is what the last one reported.
    for (BLOCKPOOL& p : g_span_pools) was = SetPoolBlockBytes(&p, bytes);
    return was;
}

// The BEZIER is copied but not its points: after a 1 the list owns bez->cv and FreeBezlist frees
// it, after a 0 it still belongs to the caller.
int AddBezlistBezier(BEZLIST* list, const BEZIER* bez)
{
    if (!list || !bez) return 0;
    // A pooled array is not a heap block of its own, so it has to be replaced before realloc may
    // touch it.
    if (!Unpool(list)) return 0;
    if (list->num >= list->max) {
        const int max = list->max + kBezlistGrowth;
        // The result goes into its own variable: when realloc fails the old array is still valid
        // and the list keeps its spans.
        auto* grown = static_cast<BEZIER*>(realloc(list->bez, sizeof(BEZIER) * max));
        if (!grown) return 0;
        list->bez = grown;
        list->max = max;
    }
    list->bez[list->num++] = *bez;
    return 1;
}

int ShrinkBezlist(BEZLIST* list)
{
    if (!list) return 0;
    if (list->pooled) return 1;  // made at its exact size
    // An empty list is handled apart because realloc to size 0 has no dependable result: it may
    // return null, which would read as a failure.
    if (list->num == 0) {
        free(list->bez);
        list->bez = nullptr;
        list->max = 0;
        return 1;
    }
    auto* cut = static_cast<BEZIER*>(realloc(list->bez, sizeof(BEZIER) * list->num));
    // A failed cut costs nothing but the spare room; the list still works with its old array and
    // max.
    if (!cut) return 0;
    list->bez = cut;
    list->max = list->num;
    return 1;
}

void FreeBezlist(BEZLIST* list)
{
    if (!list) return;
    if (list->pooled) {
        GivePoolSlot(list->bez);
    } else {
        for (int i = 0; i < list->num; ++i) free(list->bez[i].cv);
        free(list->bez);
    }
    // The list is left empty and not pooled, so it can be filled again or freed a second time
    // without effect.
    list->bez = nullptr;
    list->num = list->max = list->pooled = 0;
}

namespace {

// Callback for the span walkers, with the BEZLIST as context. It expects points as (x, y, z, w), 4
// doubles each, and returns 1 when memory runs out.
int AppendSpan(void* context, int, double, double, int order, const double* aCV)
{
    auto* list = static_cast<BEZLIST*>(context);
    BEZIER bez;
    if (!AllocBezier(&bez, 3, 1, order)) {
        ConsolePrintf("AllocBezier failure\n");
        return 1;
    }
    // aCV is only borrowed, for instance from the local array of EachKvSplineBezierSpan, so the
    // list needs points of its own.
    memcpy(bez.cv, aCV, sizeof(double) * 4 * order);
    if (!AddBezlistBezier(list, &bez)) {
        // The list did not take the span, so its points are still owned here.
        free(bez.cv);
        ConsolePrintf("AddBezlistBezier failure\n");
        return 1;
    }
    return 0;
}

}  // namespace

int AddNurbBezierSpans(BEZLIST* list, const GK_NURB* nurb)
{
    if (!list || !nurb) return 0;
    GK_NurbToBezierSpans(nurb, list, AppendSpan);
    return 1;
}

namespace {

// The span of a spline of one span clamped at both ends is its control
// points as they stand, homogeneous: out gets them as (x, y, z, w) and t0,
// t1 the domain.  The conversion to a record and Bezier extraction give
// those very bits (each of their blends is 0 a + 1 c) unless a number is
// not finite or a coordinate is -0 (0 a + -0 may be +0): false then, and
// for any other spline, which takes the conversion.
constexpr int kDirectOrders = 16;

bool OneSpanBezier(KV_SPLINE* bs, double* out, double* t0, double* t1)
{
    // The limit on m keeps the points within the caller's array: order is at most 16, so at most
    // 64 doubles are written.
    if (!bs || bs->n != 1 || bs->m < 1 || bs->m >= kDirectOrders || bs->dim < 2 || !bs->node0 ||
        !bs->noden)
        return false;
    // A span in Bezier form has its domain's ends as its knots (over [0, 1]
    // when so marked); one in power form is converted.
    const int ctype = bs->ctype;
    const bool bezier = ctype == KV_BS_BEZIER || ctype == KV_BS_BEZIER01;
    // Types outside the range from KV_BS_POWER to KV_BS_BEZIER01 go on and must prove themselves
    // by their knots below.
    if (!bezier && ctype >= KV_BS_POWER && ctype <= KV_BS_BEZIER01) return false;
    if (!bs->node0->t || !bs->noden->t) return false;
    const int m = bs->m, order = m + 1, dim = bs->dim;
    const bool unit = ctype == KV_BS_BEZIER01;
    const double a = unit ? 0.0 : *bs->node0->t, b = unit ? 1.0 : *bs->noden->t;
    // Two finite ends can still have an infinite difference: from -1e308 to 1e308 is 2e308, beyond
    // a double. An empty or reversed domain is refused too.
    if (!std::isfinite(a) || !std::isfinite(b) || !(a < b) || !std::isfinite(b - a)) return false;
    KV_NODE* nd = bs->node0;
    if (!bezier) {
        // The knots from m - 1 nodes before node0 on: m of them at the
        // domain's start, m at its end.
        for (int i = 0; i < m - 1 && nd; ++i) nd = nd->prev;
        // For a cubic, m = 3, the walk starts two nodes before node0 and the six knots must be a a
        // a b b b. The comparison is exact: a knot off by one bit sends the spline to the
        // conversion.
        for (int i = 0; i < 2 * m; ++i, nd = nd->next)
            if (!nd || !nd->t || *nd->t != (i < m ? a : b)) return false;
    }
    const bool rat = bs->rat != 0;
    // The control points are those of order nodes in a row from node0, 4 for a cubic.
    nd = bs->node0;
    for (int j = 0; j < order; ++j, nd = nd->next) {
        if (!nd || !nd->Pw) return false;
        const double w = rat ? nd->Pw[dim] : 1.0;
        double* o = out + 4 * j;
        // With rat 1 the node holds plain coordinates, which are multiplied by the weight here:
        // (2, 4, 0) with weight 0.5 becomes (1, 2, 0, 0.5). With another nonzero rat they are
        // taken as already multiplied. A 2D spline gets z = 0.
        for (int i = 0; i < 3; ++i) o[i] = i < dim ? (bs->rat == 1 ? nd->Pw[i] * w : nd->Pw[i]) : 0.0;
        o[3] = w;
        for (int i = 0; i < 4; ++i)
            if (!std::isfinite(o[i]) || (o[i] == 0.0 && std::signbit(o[i]))) return false;
    }
    *t0 = a;
    *t1 = b;
    // The domain is written only on success, while out may be partly filled after a false, so the
    // caller must not read it then.
    return true;
}

// Hands each Bezier span of the spline to fn, by the short way when OneSpanBezier accepts it, else
// through a temporary NURBS record. A spline that cannot be converted gives no call at all.
void EachKvSplineBezierSpan(KV_SPLINE* spline, void* context, GK_BEZIER_SPAN_FUNC fn)
{
    double span[4 * kDirectOrders], t0, t1;
    if (OneSpanBezier(spline, span, &t0, &t1)) {
        // The points lie in a local array, and in the other branch the record is freed after the
        // walk, so fn must copy whatever it keeps.
        fn(context, 3, t0, t1, spline->m + 1, span);
        return;
    }
    GK_NURB nurb;
    if (!KvSplineToNurb(&nurb, spline)) return;
    GK_NurbToBezierSpans(&nurb, context, fn);
    FreeNurb(&nurb);
}

}  // namespace

void AddKvSplineBezierSpans(BEZLIST* list, KV_SPLINE* spline)
{
    if (list) EachKvSplineBezierSpan(spline, list, AppendSpan);
}

void EachKvCurveBezierSpan(KV_CURVE* curve, void* context, GK_BEZIER_SPAN_FUNC fn)
{
    if (!curve || !curve->bs0) return;
    KV_SPLINE* bs = curve->bs0;
    // The splines may form a ring or a chain ending in null; both end the loop, and a single
    // spline linked to itself is visited once. next is read after the call, so fn must not delete
    // the spline.
    do {
        EachKvSplineBezierSpan(bs, context, fn);
        bs = bs->next;
    } while (bs && bs != curve->bs0);
}

void AddKvCurveBezierSpans(BEZLIST* list, KV_CURVE* curve)
{
    if (list) EachKvCurveBezierSpan(curve, list, AppendSpan);
}

// Calls fn for the iso-curves inside the face, first for direction 1, then for 2, at the surface's
// breaks and at even steps between them as the density d asks. Returns 0, or -1 when there is no
// surface or a query fails; curves of the first direction may have been handed out by then.
int ForEachFaceIsocurve(KV_FACE* face, int d, int (*fn)(KV_OB* iso, void* data), void* data)
{
    if (!face || !face->srf) return -1;
    KV_OB* srf = face->srf;
    // A trimmed face's iso-curves are clipped to the face by its own slot.
    KV_OB* source = kv_face_is_natural(face) != 0 ? srf : face;
    int spans[2] = {0, 0};
    if (kv_q_spans2(srf, &spans[0], &spans[1]) < 0) return -1;
    for (int dir = 1; dir <= 2; ++dir) {
        const int n = spans[dir - 1];
        // At density 0 only the breaks are wanted, and a direction of one span has none inside.
        if (n < 1 || (d == 0 && n == 1)) continue;
        const int other = spans[2 - dir];
        double local[2][128];
        // n spans have n + 1 breaks. Up to 126 spans fit the local array; more take a heap block,
        // freed at the end of this pass.
        double* b =
            n + 1 < 128 ? local[0] : static_cast<double*>(kv_alloc(sizeof(double) * (n + 1)));
        double* o = other + 1 < 128 ? local[1]
                                    : static_cast<double*>(kv_alloc(sizeof(double) * (other + 1)));
        // The query fills both directions at once, in surface order; the swap makes b the breaks
        // of dir in either pass, and o merely receives the others.
        int r = (b && o) ? kv_q_breaks2(srf, dir == 1 ? b : o, dir == 1 ? o : b) : -1;
        // c is the number of steps per span. Density 1 gives one, but two when there is a single
        // span, so that it still shows a curve in the middle; from 2 on it is d itself.
        const int c = d < 1 ? 1 : d == 1 ? (n == 1 ? 2 : 1) : d;
        for (int j = 0; r >= 0 && j < n; ++j) {
            // With breaks 0, 1, 2 and c = 3 the step is 1/3 and the curves lie at 1/3, 2/3, 1, 4/3
            // and 5/3: n * c - 1 of them.
            const double step = (b[j + 1] - b[j]) / c;
            for (int k = 0; k < c; ++k) {
                // The start of the domain is skipped here, and its end is never reached since k
                // stays below c, so the surface's own borders get no curve.
                if (j == 0 && k == 0) continue;
                KV_OB* iso = kv_iso_crv(source, b[j] + k * step, dir);
                // A parameter that yields no curve is passed over; the rest are still made.
                if (!iso) continue;
                // The curve is deleted right after the call, so fn must copy what it needs. Its
                // result is not read and cannot end the walk.
                fn(iso, data);
                kv_delete(&iso);
            }
        }
        // Reached after a failed query too, so heap blocks are released before the return below.
        // The size must repeat that of the allocation.
        if (b && b != local[0]) kv_free(&b, sizeof(double) * (n + 1));
        if (o && o != local[1]) kv_free(&o, sizeof(double) * (other + 1));
        if (r < 0) return -1;
    }
    return 0;
}

namespace {

int AppendIsoSpans(KV_OB* iso, void* data)
{
    auto* list = static_cast<BEZLIST*>(data);
    // An iso-curve may arrive as one spline or as a curve of several; an object of another type
    // adds nothing.
    if (kv_type(iso) == KV_SPLINE_ID)
        AddKvSplineBezierSpans(list, static_cast<KV_SPLINE*>(iso));
    else if (kv_type(iso) == KV_CURVE_ID)
        AddKvCurveBezierSpans(list, static_cast<KV_CURVE*>(iso));
    return 0;
}

// Adds a NURBS record for each spline of the iso-curve; the splines of one curve are not joined,
// so a single iso-curve may give several records.
int AppendIsoRecords(KV_OB* iso, void* data)
{
    auto* list = static_cast<LIST*>(data);
    auto add = [list](KV_SPLINE* bs) {
        GK_NURB nurb;
        // A record the list accepts keeps its arrays, now the list's to free; one it refuses is
        // freed here.
        if (KvSplineToNurb(&nurb, bs) && !AddListItem(list, &nurb)) FreeNurb(&nurb);
    };
    if (kv_type(iso) == KV_SPLINE_ID) {
        add(static_cast<KV_SPLINE*>(iso));
    } else if (kv_type(iso) == KV_CURVE_ID) {
        auto* crv = static_cast<KV_CURVE*>(iso);
        KV_SPLINE* bs = crv->bs0;
        if (bs) do {
                add(bs);
                bs = bs->next;
            } while (bs && bs != crv->bs0);
    }
    return 0;
}

int FaceDensity(KV_FACE* face)
{
    DISPLAYOBJ* node = KvObjectNode(face);
    // The density belongs to the document object the face is in. A face without a node or header
    // gets 1, which shows the inner breaks, or the middle of a single span.
    if (node && node->header) return reinterpret_cast<KVOBJHEADER*>(node->header)->isodensity;
    return 1;
}

}  // namespace

int AddKvFaceIsocurveSpans(BEZLIST* list, KV_FACE* face)
{
    return ForEachFaceIsocurve(face, FaceDensity(face), AppendIsoSpans, list);
}

int GetNurbListFromKVFace(LIST* list, KV_FACE* face)
{
    // The records are stored as items of the list, so its element size has to be that of GK_NURB
    // before the first is added.
    if (!list || list->element_size != (int)sizeof(GK_NURB)) {
        MessageBox(MainWindow, "Call InitList before GetNurbListFromKVFace() !", nullptr, MB_OK);
        return 0;
    }
    // A face with no curve inside is still a success with nothing added; -1 is kept for a missing
    // surface or a failed query.
    return ForEachFaceIsocurve(face, FaceDensity(face), AppendIsoRecords, list) < 0 ? -1 : 1;
}

void AddBezierScreenLines(DLIST* dlist, const BEZIER* bez, const VIEWPORT* vp, const double* M,
                          double tol)
{
    if (!dlist || !bez || !bez->cv) return;
    // Neither dim nor is_rat is passed on, so the points must already be (x, y, z, w), as
    // AppendSpan stores them.
    BezierToScreenLines(bez->cv, bez->order, vp, M, tol, AddDlineCallback, dlist);
}

namespace {

// What SpanToScreen needs besides the span, packed behind the single context pointer. It borrows
// its pointers and lives on the stack of AddNurbScreenLines for the length of the walk.
struct SCREENCTX {
    DLIST* dlist;
    const VIEWPORT* vp;
    const double* M;
    double tol;
};

int SpanToScreen(void* context, int, double, double, int order, const double* aCV)
{
    auto* s = static_cast<SCREENCTX*>(context);
    BezierToScreenLines(aCV, order, s->vp, s->M, s->tol, AddDlineCallback, s->dlist);
    return 0;
}

}  // namespace

void AddNurbScreenLines(const GK_NURB* nurb, DLIST* dlist, const VIEWPORT* vp, const double* M,
                        double tol)
{
    if (!nurb || !dlist) return;
    SCREENCTX s = {dlist, vp, M, tol};
    // Each span is turned into screen lines as it is extracted, so no BEZLIST is built in between.
    GK_NurbToBezierSpans(nurb, &s, SpanToScreen);
}

int EvalBezierPoint(const BEZIER* bez, double t, double* point)
{
    if (!bez || !bez->cv || !point) return 0;
    // b only borrows the points of bez; nothing is copied and nothing has to be freed.
    GK_BEZIER b = {bez->dim, bez->is_rat, bez->order, bez->cv};
    return GK_EvBezierPoint(&b, t, point) == 0;
}

// -------------------------------------------------------- NURBS records

void FreeNurb(GK_NURB* nurb)
{
    if (!nurb) return;
    free(nurb->cv);
    free(nurb->knot);
    // With the pointers null, freeing the record again does nothing.
    memset(nurb, 0, sizeof *nurb);
}

void FreeNurbSrf(GK_NURBSRF* srf)
{
    if (!srf) return;
    free(srf->cv);
    free(srf->knot[0]);
    free(srf->knot[1]);
    memset(srf, 0, sizeof *srf);
}

// The caller sets dim, is_rat, order and cv_count first; they give the sizes. Arrays the record
// already has are not freed but overwritten, so it should own none.
int AllocNurb(GK_NURB* nurb)
{
    if (!nurb || nurb->dim < 1 || nurb->order < 1 || nurb->cv_count < 1) return 0;
    const size_t ncv = (size_t)nurb->cv_count * (nurb->dim + nurb->is_rat);
    // These records carry no extra knot at either end: a cubic with 7 points has 4 + 7 - 2 = 9
    // knots.
    const size_t nk = (size_t)(nurb->order + nurb->cv_count - 2);
    double* cv = static_cast<double*>(malloc(sizeof(double) * ncv));
    // Order 1 with one point needs no knots; one double is asked for all the same, as malloc of 0
    // bytes may return null and look like a failure.
    double* knot = static_cast<double*>(malloc(sizeof(double) * (nk ? nk : 1)));
    if (!cv || !knot) {
        free(cv);
        free(knot);
        return 0;
    }
    nurb->cv = cv;
    nurb->knot = knot;
    return 1;
}

int AllocNurbSrf(GK_NURBSRF* srf)
{
    if (!srf || srf->dim < 1) return 0;
    for (int d = 0; d < 2; ++d)
        if (srf->order[d] < 1 || srf->cv_count[d] < 1) return 0;
    // The points form a grid: 4 by 5 rational points in 3D take 4 * 5 * 4 = 80 doubles.
    const size_t ncv = (size_t)srf->cv_count[0] * srf->cv_count[1] * (srf->dim + srf->is_rat);
    double* cv = static_cast<double*>(malloc(sizeof(double) * ncv));
    // Room for order + cv_count knots, two more per direction than AllocNurb counts for a curve.
    double* k0 = static_cast<double*>(malloc(sizeof(double) * (srf->order[0] + srf->cv_count[0])));
    double* k1 = static_cast<double*>(malloc(sizeof(double) * (srf->order[1] + srf->cv_count[1])));
    // All three blocks or none: the surface's pointers are set only when each allocation
    // succeeded.
    if (!cv || !k0 || !k1) {
        free(cv);
        free(k0);
        free(k1);
        return 0;
    }
    srf->cv = cv;
    srf->knot[0] = k0;
    srf->knot[1] = k1;
    return 1;
}

int MakeUniformKnots(double* knots, int order, int cv_count)
{
    if (cv_count < order) return order;
    const int count = order + cv_count - 2;
    const int spans = cv_count - order + 1;
    int i = 0;
    // Order 4 with 6 points gives 8 knots over 3 spans: 0 0 0, then 1 2 3, then 3 3. The end value
    // thus appears order - 1 times, like the start, and the curve is clamped at both ends.
    for (; i < order - 1; ++i) knots[i] = 0.0;
    for (int s = 1; s <= spans && i < count; ++s) knots[i++] = s;
    while (i < count) knots[i++] = spans;
    return count;
}

int EvalNurbPoint(const GK_NURB* nurb, double t, double* point)
{
    if (!nurb || !point) return 0;
    return GK_EvNurbPoint(nurb, 0, t, point) >= 0;
}

KV_SPLINE* NurbToKvSpline(const GK_NURB* nurb)
{
    // The converter's status is not read, so null is the only sign of failure. A spline that is
    // returned belongs to the caller, who releases it with kv_delete.
    KV_SPLINE* bs = nullptr;
    GK_ConvertNurbToKV_SPLINE(nurb, &bs);
    return bs;
}

KV_SURFACE* NurbSrfToKvSurface(const GK_NURBSRF* srf)
{
    KV_SURFACE* s = nullptr;
    GK_ConvertNurbSrfToKV_SURFACE(srf, &s);
    return s;
}

int KvSplineToNurb(GK_NURB* nurb, const KV_SPLINE* spline)
{
    return GK_ConvertKV_SPLINEToNurb(spline, nurb) == 0;
}

int KvCurveToNurb(GK_NURB* nurb, KV_CURVE* curve)
{
    if (!nurb) return 0;
    // Cleared first so that the record has null arrays if the curve cannot be made into one
    // spline. Arrays it held before are forgotten, not freed.
    memset(nurb, 0, sizeof *nurb);
    KV_SPLINE* bs = nullptr;
    if (kv_convert_to_bs(curve, &bs) != 0 || !bs) return 0;
    const int ok = KvSplineToNurb(nurb, bs);
    // The joined spline is a temporary and goes whether or not the record was made.
    kv_delete(reinterpret_cast<KV_OB**>(&bs));
    return ok;
}

KV_CURVE* NurbToKvCurve(const GK_NURB* nurb)
{
    KV_SPLINE* bs = NurbToKvSpline(nurb);
    if (!bs) return nullptr;
    bs->ctype = 0;
    bs->form = 0;
    kv_bs_set_box(bs);
    KV_CURVE* crv = nullptr;
    kv_convert_to_crv(bs, reinterpret_cast<KV_OB**>(&crv));
    kv_delete(reinterpret_cast<KV_OB**>(&bs));
    // Splitting may leave several splines where the record was one, so callers must walk the ring
    // from bs0 rather than expect a single one.
    if (crv) kv_crv_split_kinks(crv);
    return crv;
}

int BezierToNurb(const BEZIER* bez, GK_NURB* nurb)
{
    if (!bez || !bez->cv || !nurb) return 0;
    nurb->dim = bez->dim;
    nurb->is_rat = bez->is_rat;
    nurb->order = bez->order;
    // As many points as the order makes exactly one span.
    nurb->cv_count = bez->order;
    if (!AllocNurb(nurb)) return 0;
    memcpy(nurb->cv, bez->cv, sizeof(double) * bez->order * (bez->dim + bez->is_rat));
    // A cubic gets the knots 0 0 0 1 1 1, so the domain is always 0 to 1, whatever the span's
    // parameters were on the curve it came from.
    for (int i = 0; i < bez->order - 1; ++i) {
        nurb->knot[i] = 0.0;
        nurb->knot[bez->order - 1 + i] = 1.0;
    }
    return 1;
}

KV_SPLINE* BezierToKvSpline(const BEZIER* bez)
{
    GK_NURB nurb = {};
    if (!BezierToNurb(bez, &nurb)) return nullptr;
    KV_SPLINE* bs = NurbToKvSpline(&nurb);
    // The record was only a step on the way, with its own copy of the points; bez is unchanged.
    FreeNurb(&nurb);
    return bs;
}

double NurbDomainStart(const GK_NURB* nurb)
{
    // With order - 1 knots at a clamped start, the last of them opens the domain: for order 4 that
    // is knot[2].
    return nurb->knot[nurb->order - 2];
}

double NurbDomainEnd(const GK_NURB* nurb)
{
    // For order 4 and 6 points this is knot[5], which in the knots 0 0 0 1 2 3 3 3 is 3, the first
    // of the end knots.
    return nurb->knot[nurb->cv_count - 1];
}

double NurbParamAt(const GK_NURB* nurb, double f)
{
    const double a = NurbDomainStart(nurb);
    // f = 0 gives the start and 1 the end; over 0 to 3, 0.5 gives 1.5. f is not clamped, so values
    // outside 0 to 1 leave the domain.
    return a + (NurbDomainEnd(nurb) - a) * f;
}

double KvCurveLength(KV_OB* curve)
{
    // Anything but a KV_CURVE has length 0, and so has a curve whose conversion or measurement
    // fails; the caller cannot tell these from a curve of no length.
    if (!curve || kv_type(curve) != KV_CURVE_ID) return 0.0;
    GK_NURB nurb;
    if (!KvCurveToNurb(&nurb, static_cast<KV_CURVE*>(curve))) return 0.0;
    double length = 0.0;
    if (GK_LengthNurb(&nurb, NurbDomainStart(&nurb), NurbDomainEnd(&nurb), 1e-6, nullptr, nullptr,
                      nullptr, &length) < 0)
        length = 0.0;
    FreeNurb(&nurb);
    return length;
}

int NearCurveEnd(KV_OB* curve, const double* pick)
{
    double t = 0.0, d[2];
    if (!curve || !pick || kv_crv_closest_param(curve, pick, 0, &t) < 0 || kv_domain(curve, d) != 0)
        return 0;
    // The halves are split by parameter, not by length: over 0 to 10 a closest point at 7 is near
    // the end, and one at exactly 5 counts as the start.
    return t > 0.5 * (d[0] + d[1]);
}

// Takes the points as control points, so the curve need not pass through those in the middle. The
// arrays must be there already: 3 * count doubles for cv and order + count - 2 knots for the order
// chosen below.
int PointsToNurb(const double* points, int count, GK_NURB* nurb)
{
    if (!points || !nurb || !nurb->cv || !nurb->knot || count < 2) return 0;
    nurb->dim = 3;
    nurb->is_rat = 0;
    nurb->cv_count = count;
    memcpy(nurb->cv, points, sizeof(double) * 3 * count);
    // A cubic needs four points; two make a line and three a curve of order 3, each a single span
    // over 0 to 1.
    if (count == 2) {
        nurb->order = 2;
        nurb->knot[0] = 0.0;
        nurb->knot[1] = 1.0;
    } else if (count == 3) {
        nurb->order = 3;
        const double k[4] = {0, 0, 1, 1};
        memcpy(nurb->knot, k, sizeof k);
    } else {
        nurb->order = 4;
        MakeUniformKnots(nurb->knot, 4, count);
    }
    return 1;
}

int PointsToNurbClosed(const double* points, int count, int closed, GK_NURB* nurb)
{
    if (!points || !nurb || count < 2) return 0;
    // A smooth closing needs the last point to repeat the first, hence at least 4 points for 3
    // different ones.
    bool smooth = closed && count >= 4;
    double a[3], b[3];
    if (smooth) {
        const double* p0 = points;
        const double* pl = points + 3 * (count - 1);
        for (int c = 0; c < 3 && smooth; ++c)
            if (std::fabs(p0[c] - pl[c]) > 1e-4) smooth = false;
    }
    if (smooth) {
        VectorBetween(points, points + 3, a);  // first leg
        VectorBetween(points + 3 * (count - 1), points + 3 * (count - 2),
                      b);  // last leg, backwards
        // Both legs point away from the closing point, so a straight passage gives -1. A square
        // corner gives 0 and stays a corner; a hexagon's gives -0.5 and is smoothed. A leg without
        // length rules smoothing out.
        if (IsZeroVector(a) || IsZeroVector(b) || !NormalizeVector(a) || !NormalizeVector(b) ||
            a[0] * b[0] + a[1] * b[1] + a[2] * b[2] >= -0.01)
            smooth = false;
    }
    // The moved closing point does not replace the end, so the polygon needs one point more.
    const int n = smooth ? count + 1 : count;
    nurb->dim = 3;
    nurb->is_rat = 0;
    // This has to be the order PointsToNurb will choose for n points, because AllocNurb sizes the
    // knots by it.
    nurb->order = n == 2 ? 2 : n == 3 ? 3 : 4;
    nurb->cv_count = n;
    if (!AllocNurb(nurb)) return 0;
    auto* p = static_cast<double*>(malloc(sizeof(double) * 3 * n));
    if (!p) {
        FreeNurb(nurb);
        return 0;
    }
    memcpy(p, points, sizeof(double) * 3 * count);
    if (smooth) {
        // The closing point moves onto the line from the second point
        // through the first, beyond the first, so that both end legs are
        // collinear; the first point then closes the polygon.
        const double* p0 = points;
        // With the first point at (0, 0, 0), the second at (2, 0, 0) and the last but one at (-3,
        // 4, 0), the distance is 5 and the reach 2.5, so the closing point goes to (-2.5, 0, 0).
        const double reach = 0.5 * PointDistance(p0, points + 3 * (count - 2));
        double dir[3];
        VectorBetween(points + 3, p0, dir);
        NormalizeVector(dir);
        PointAlongVector(p0, dir, reach, p + 3 * (count - 1));
        memcpy(p + 3 * count, p0, sizeof(double) * 3);
    }
    const int ok = PointsToNurb(p, n, nurb);
    free(p);
    if (!ok) FreeNurb(nurb);
    return ok;
}

namespace {

int Interpolate(int dim, double tol, const double* points, int count, int closed, GK_NURB* nurb)
{
    if (!points || !nurb || count < 2) return 0;
    int is_closed = 0;
    // The wish for a closed curve alone is not enough: the last point must repeat the first within
    // tol in every coordinate, otherwise the curve is made open.
    if (closed && count > 3) {
        const double* last = points + (size_t)dim * (count - 1);
        bool same = true;
        for (int c = 0; c < dim; ++c)
            if (std::fabs(points[c] - last[c]) > tol) same = false;
        if (same) {
            is_closed = 2;
            // The repeat is dropped, as the closed interpolation returns to the first point by
            // itself: 5 points with equal ends go in as 4.
            --count;
        }
    }
    return GK_CubicInterpolatePoints(dim, count, points, is_closed, nullptr, nullptr, 2, nurb) == 0;
}

}  // namespace

int InterpolatePoints3d(const double* points, int count, int closed, GK_NURB* nurb)
{
    return Interpolate(3, 1e-4, points, count, closed, nurb);
}

int InterpolatePoints2d(const double* points, int count, int closed, GK_NURB* nurb)
{
    // The 2D tolerance is far tighter than the 3D one, so ends 1e-5 apart count as closed there
    // but not here.
    return Interpolate(2, 1e-10, points, count, closed, nurb);
}

int CurveSideVector(const CPLANE* plane, KV_OB* curve, const double* point, double* t, double* out)
{
    if (!plane || !curve || !t || !out) return 0;
    // With a point, t receives the parameter closest to it; without one, t is an input and the
    // caller must have set it.
    if (point && kv_crv_closest_param(curve, point, 0, t) < 0) return 0;
    double P[3], T[3], N[3];
    if (kv_eval1_tan(*t, curve, P, T) != 0) return 0;
    CrossProduct(plane->xaxis, plane->yaxis, N);
    // In a plane with x (1, 0, 0) and y (0, 1, 0), a tangent along x gives (0, -1, 0): the side to
    // the right of the direction of travel.
    CrossProduct(T, N, out);
    // A tangent along the plane's normal has no side; the product is then zero and the result 0.
    return NormalizeVector(out) ? 1 : 0;
}

int NurbRailFrame(const GK_NURB* nurb, double t, GK_RAIL_FRAME* frame)
{
    if (!nurb || !frame) return 0;
    const double t0 = NurbDomainStart(nurb);
    // Close to the start the two parameters would practically coincide, so a single frame is asked
    // for, at the start itself.
    if (std::fabs(t - t0) <= 0.00001) return GK_Get1RailFrames(nullptr, nurb, 1, &t0, frame) == 0;
    const double ts[2] = {t0, t};
    GK_RAIL_FRAME f[2];
    // frame is written only when both frames were made.
    if (GK_Get1RailFrames(nullptr, nurb, 2, ts, f) != 0) return 0;
    *frame = f[1];
    return 1;
}

int CurveFrameAxis(KV_OB* curve, const double* point, double* t, double* out)
{
    if (!curve || !t || !out) return 0;
    // t works as in CurveSideVector: found from point, or given by the caller when point is null.
    if (point && kv_crv_closest_param(curve, point, 0, t) < 0) return 0;
    GK_NURB nurb;
    KV_SPLINE* bs = nullptr;
    if (kv_convert_to_bs(curve, &bs) != 0 || !bs) return 0;
    const int ok = KvSplineToNurb(&nurb, bs);
    kv_delete(reinterpret_cast<KV_OB**>(&bs));
    if (!ok) return 0;
    const double t0 = NurbDomainStart(&nurb);
    GK_RAIL_FRAME f[2];
    int r;
    if (std::fabs(*t - t0) <= 0.001) {
        r = GK_Get1RailFrames(nullptr, &nurb, 1, &t0, f);
        // Both branches leave the wanted frame in f[1], which the copy at the end reads.
        f[1] = f[0];
    } else {
        const double ts[2] = {t0, *t};
        r = GK_Get1RailFrames(nullptr, &nurb, 2, ts, f);
    }
    // Freed before r is looked at, so a failure does not leave the record's arrays behind.
    FreeNurb(&nurb);
    if (r != 0) return 0;
    memcpy(out, f[1].x_axis, sizeof f[1].x_axis);
    return 1;
}

int NurbFrameAt(const GK_NURB* nurb, double t, CPLANE* plane)
{
    GK_RAIL_FRAME f;
    if (!plane || !NurbRailFrame(nurb, t, &f)) return 0;
    // Only the origin and the two axes are set; whatever else the plane holds is kept.
    memcpy(plane->origin, f.origin, sizeof f.origin);
    memcpy(plane->xaxis, f.x_axis, sizeof f.x_axis);
    memcpy(plane->yaxis, f.y_axis, sizeof f.y_axis);
    return 1;
}

void PlaceNurbInFrame(GK_NURB* nurb, const GK_RAIL_FRAME* frame, double scale)
{
    if (!nurb || !nurb->cv || !frame || nurb->dim < 3) return;
    double Z[3];
    // The third axis comes from the other two and is made unit length, so depth is scaled by scale
    // alone.
    CrossProduct(frame->x_axis, frame->y_axis, Z);
    NormalizeVector(Z);
    const int np = nurb->dim + nurb->is_rat;
    for (int i = 0; i < nurb->cv_count; ++i) {
        double* p = nurb->cv + (size_t)i * np;
        const double w = nurb->is_rat ? p[nurb->dim] : 1.0;
        // A point of weight 0 has no position to divide out, so it stays as it is.
        if (w == 0.0) continue;
        // The weight is divided out, the point placed, and the weight multiplied back in. Stored
        // (2, 4, 0) with weight 2 is the point (1, 2, 0); scale 3 and origin (10, 0, 0) with the
        // standard axes take it to (13, 6, 0), stored as (26, 12, 0) with the weight unchanged.
        const double x = p[0] / w, y = p[1] / w, z = p[2] / w;
        for (int c = 0; c < 3; ++c)
            p[c] = w * (frame->origin[c] +
                        scale * (x * frame->x_axis[c] + y * frame->y_axis[c] + z * Z[c]));
    }
}
