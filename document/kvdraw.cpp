// kvdraw.cpp - the kernel-object class on screen and under transforms.
//
// Everything on screen works from the display nodes' Bezier spans: once per
// viewport they become pixel segments (the node's display list), which are
// drawn, boxed, hit-tested and window-selected.  A root's list box covers
// its whole tree.  Transforms change the kernel geometry through a point
// map and then rebuild the spans; a cached render mesh follows affine maps
// and is dropped by general ones, which also rebuild a face's 3-D edge
// curves from the bent surface.
#include "document/kvdraw.h"

#include "core/console.h"
#include "core/interrupt.h"
#include "core/rects.h"
#include "core/settings.h"
#include "core/vecmath.h"
#include "document/kvanalysis.h"
#include "document/layer.h"
#include "document/kvmesh.h"
#include "document/kvpoints.h"
#include "document/mesh.h"
#include "gk/flatten.h"
#include "gk/nurb_ev.h"
#include "kv/construct/face/kv_face_edges.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/topology/kv_face.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/surface/kv_srf_setup.h"
#include "kv/topology/kv_shell_outer.h"
#include "view/dlist.h"
#include "view/draw.h"
#include "view/hittest.h"
#include "view/raster_layer.h"
#include "view/viewport.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr double kFlatness = 0.5;
constexpr int kSpansPerPoll = 100;
constexpr int kSegmentsPerPoll = 500;
// Fitting tolerance of edge curves rebuilt after a general map.
constexpr double kEdgeRebuildTol = 0.01;

KVOBJHEADER* Kv(HEADER* h)
{
    return reinterpret_cast<KVOBJHEADER*>(h);
}

DISPLAYOBJ* Root(HEADER* h)
{
    return h ? Kv(h)->kvobject : nullptr;
}

KV_OB* RootObject(HEADER* h)
{
    DISPLAYOBJ* root = Root(h);
    return root ? root->kvobp : nullptr;
}

// The flags are read before the kernel object, which a redraw need not touch.
bool ShowsWholeView(const DISPLAYOBJ* node)
{
    return (node->showdirs && kv_type(node->kvobp) == KV_TEDGE_ID) ||
           (node->shownormals && kv_type(node->kvobp) == KV_FACE_ID) || node->pointmode;
}

void Widen(SRECT* r, const SRECT& by)
{
    if (!by.valid) return;
    if (!r->valid) {
        *r = by;
        return;
    }
    if (by.xmin < r->xmin) r->xmin = by.xmin;
    if (by.ymin < r->ymin) r->ymin = by.ymin;
    if (by.xmax > r->xmax) r->xmax = by.xmax;
    if (by.ymax > r->ymax) r->ymax = by.ymax;
}

// The chords of one regeneration of a node, before they go to its list.
std::vector<DLINE> g_chords;

// The chords lines[0 .. n) into the node's list: whole, or false when the
// list cannot hold them.
bool StoreChords(DLIST* dl, const DLINE* lines, int n, bool whole)
{
    // The chords go to a slot of the shared pool, taken in the order the
    // objects are regenerated; without one, to the list's own array.
    if (n > 0 && SetDlistLinesPooled(dl, lines, n)) return whole;
    if (n > dl->maxlines && !GrowDlistLines(dl, n - dl->maxlines)) {
        // As appending one by one would: what fits, then growth by the step.
        for (int i = 0; i < n; ++i)
            if (!AddDline(dl, &lines[i])) break;
        return false;
    }
    if (n > 0) memcpy(dl->lines, lines, sizeof(DLINE) * (size_t)n);
    dl->numlines = n;
    return whole;
}

// The node's spans flattened into its list: 1, or 0 when the list cannot
// hold them or an interruption cut them short.
bool FlattenNode(DISPLAYOBJ* node, DLIST* dl, VIEWPORT* vp)
{
    g_chords.clear();
    bool whole = true;
    for (int i = 0; i < node->bezlist.num; ++i) {
        const BEZIER& b = node->bezlist.bez[i];
        if (b.cv) BezierToScreenChords(b.cv, b.order, vp, vp->rasterproj, kFlatness, &g_chords);
        if ((i + 1) % kSpansPerPoll == 0 && ViewportInterrupt()) {
            whole = false;
            break;
        }
    }
    return StoreChords(dl, g_chords.data(), (int)g_chords.size(), whole);
}

// Where the chords flattened ahead for the nodes of one object are: its
// records in tree order, and the chord array they point into.
struct AHEAD {
    const KVFLATNODE* at;
    const KVFLATNODE* end;
    const DLINE* chords;
    int used;  // records taken
};

// The node's list made again, for a node shown or not as `shown` tells;
// *made: the list, null when it could not be had.
int RegenShown(DISPLAYOBJ* node, VIEWPORT* vp, uint32_t stamp, AHEAD* ahead, bool shown,
               DLIST** made_list)
{
    // A new list gets no array of its own: the chords go to the pool, and
    // only a list the pool cannot take grows one (as large as its chords).
    DLIST* dl = FindOrNewDlist(&node->dlists, vp, 0, 0);
    *made_list = dl;
    if (!dl) {
        ConsolePrintf("Can't allocate display list\n");
        return 0;
    }
    ClearDlistContents(dl);
    // The chords the workers made for the node, when taken whole: their
    // box too.
    const KVFLATNODE* made = nullptr;
    if (shown) {
        if (dl->stamp == stamp && dl->kept <= dl->maxlines) {
            dl->numlines = dl->kept;
        } else {
            made = ahead && ahead->at < ahead->end && ahead->at->node == node ? ahead->at
                                                                               : nullptr;
            if (made) ++ahead->used;
            const bool whole =
                made ? StoreChords(dl, ahead->chords + made->first, made->count, true)
                     : FlattenNode(node, dl, vp);
            ShrinkDlist(dl);
            dl->stamp = whole ? stamp : 0;
            dl->kept = whole ? dl->numlines : 0;
        }
    } else {
        ShrinkDlist(dl);
    }
    if (ShowsWholeView(node))
        dl->rect = SRECT{0, 0, (int16_t)(vp->Width - 1), (int16_t)(vp->Height - 1), 1};
    else if (made && dl->numlines > 0 && dl->numlines == made->count)
        dl->rect = made->rect;
    else if (dl->numlines > 0)
        DlineBounds(dl->lines, dl->numlines, &dl->rect);
    else
        dl->rect = SRECT{0, 0, 0, 0, 0};
    for (DISPLAYOBJ* c = node->child; c; c = c->next) {
        DLIST* cl = FindDlist(c->dlists, vp);
        if (!cl) break;
        Widen(&dl->rect, cl->rect);
    }
    return 1;
}

int RegenOne(DISPLAYOBJ* node, VIEWPORT* vp, uint32_t stamp, AHEAD* ahead)
{
    DLIST* dl;
    return RegenShown(node, vp, stamp, ahead, node->header && IsObjectVisible(node->header), &dl);
}

int RegenNodes(DISPLAYOBJ* node, VIEWPORT* vp, uint32_t stamp, AHEAD* ahead)
{
    if (!node) return 1;
    if (!RegenNodes(node->next, vp, stamp, ahead)) return 0;
    if (!RegenNodes(node->child, vp, stamp, ahead)) return 0;
    const int ok = RegenOne(node, vp, stamp, ahead);
    // The records follow the same order: a node with one is past it.
    if (ahead && ahead->at < ahead->end && ahead->at->node == node) ++ahead->at;
    return ok;
}

}  // namespace

namespace {

// The viewport a regeneration walks, with its view stamp looked up once.
const VIEWPORT* g_walk_vp = nullptr;
uint32_t g_walk_stamp = 0;

}  // namespace

int RegenNodeDlists(DISPLAYOBJ* node, VIEWPORT* vp)
{
    if (!node) return 1;
    return RegenNodes(node, vp, vp == g_walk_vp ? g_walk_stamp : DlistViewStamp(vp), nullptr);
}

namespace {

void FlattenAhead(DISPLAYOBJ* node, const SCREENVIEW& view, KVFLATTENED* out)
{
    if (!node) return;
    FlattenAhead(node->next, view, out);
    FlattenAhead(node->child, view, out);
    if (node->bezlist.num >= kSpansPerPoll) return;
    const size_t first = out->chords.size();
    for (int i = 0; i < node->bezlist.num; ++i) {
        const BEZIER& b = node->bezlist.bez[i];
        if (b.cv) BezierToScreenChords(b.cv, b.order, view, kFlatness, &out->chords);
    }
    const int count = (int)(out->chords.size() - first);
    KVFLATNODE made{node, first, count, SRECT{0, 0, 0, 0, 0}};
    if (count > 0) DlineBounds(out->chords.data() + first, count, &made.rect);
    out->nodes.push_back(made);
}

}  // namespace

void FlattenKvAhead(HEADER* h, const SCREENVIEW& view, KVFLATTENED* out)
{
    FlattenAhead(Root(h), view, out);
}

int RegenKvDlistAhead(HEADER* h, VIEWPORT* vp, const KVFLATTENED& from, size_t first,
                      size_t count, int* used)
{
    if (used) *used = 0;
    if (!vp) return 0;
    DISPLAYOBJ* root = Root(h);
    if (!root) return 1;
    AHEAD ahead{from.nodes.data() + first, from.nodes.data() + first + count,
                from.chords.data(), 0};
    const int ok =
        RegenNodes(root, vp, vp == g_walk_vp ? g_walk_stamp : DlistViewStamp(vp), &ahead);
    if (used) *used = ahead.used;
    if (!ok) {
        ConsolePrintf("regenobject returned FALSE\n");
        return 0;
    }
    return 1;
}

void SetKvRegenWalk(const VIEWPORT* vp, uint32_t stamp, const VIEWPORT** was_vp,
                    uint32_t* was_stamp)
{
    if (was_vp) *was_vp = g_walk_vp;
    if (was_stamp) *was_stamp = g_walk_stamp;
    g_walk_vp = vp;
    g_walk_stamp = stamp;
}

namespace {

// Reads the bytes [p, p + size), a line at a time.  The requests change
// nothing the compiler can see, so a call made of nothing else would be
// dropped as a whole: the empty volatile statement keeps it.
void Ask(const void* p, size_t size)
{
    const char* c = static_cast<const char*>(p);
    for (size_t at = 0; at < size; at += 64) __builtin_prefetch(c + at);
    __builtin_prefetch(c + size - 1);
    asm volatile("" : : "r"(c));
}

// Spans of one object asked for ahead: a long list is read in order by the
// flattening, which the hardware follows by itself.
constexpr int kSpansAhead = 4;

// Whether the object's chords for the walked view are kept, as far as its
// first display list tells: then its spans need not be read.
bool KeepsChords(const DISPLAYOBJ* root)
{
    const DLIST* dl = root->dlists;
    return dl && dl->viewptr == g_walk_vp && g_walk_stamp != 0 && dl->stamp == g_walk_stamp &&
           dl->kept <= dl->maxlines;
}

// One link of the object's chain: stage 0 the header, 1 the root node, 2
// its first display list, 3 (when its chords are not kept) its first span
// records and, in a pooled list, the points after them, as much as cubic
// spans have.
void AskLink(HEADER* h, int stage, bool lists = true)
{
    if (stage == 0) {
        Ask(h, offsetof(KVOBJHEADER, kvobject) + sizeof(DISPLAYOBJ*));
        return;
    }
    const DISPLAYOBJ* root = Root(h);
    if (!root) return;
    if (stage == 1) {
        Ask(root, offsetof(DISPLAYOBJ, cvptrs));  // the fields drawing reads
    } else if (stage == 2) {
        if (root->dlists) Ask(root->dlists, sizeof(DLIST));
    } else {
        const BEZLIST& spans = root->bezlist;
        if (!spans.bez || spans.num <= 0 || (lists && KeepsChords(root))) return;
        const size_t n = (size_t)std::min(spans.num, kSpansAhead);
        Ask(spans.bez, n * (sizeof(BEZIER) + (spans.pooled ? 16 * sizeof(double) : 0)));
    }
}

// Links of the chain, and the objects between one link's request and the
// next's.
constexpr int kLinks = 4;
constexpr size_t kLinkStep = 6;

}  // namespace

void ReadKvDrawAhead(HEADER* const* headers, const int16_t* classes, size_t count, size_t n, int kv)
{
    for (int stage = 0; stage < kLinks; ++stage) {
        const size_t k = n + (size_t)(kLinks - stage) * kLinkStep;
        if (k < count && classes[k] == kv) AskLink(headers[k], stage);
    }
}

void ReadKvSpansAhead(HEADER* const* headers, const int16_t* classes, size_t count, size_t n,
                      int kv)
{
    // The links of the drawing's chain but the display list: header, root
    // node, spans.
    constexpr int kStages[] = {0, 1, 3};
    for (int i = 0; i < 3; ++i) {
        const size_t k = n + (size_t)(3 - i) * kLinkStep;
        if (k < count && classes[k] == kv) AskLink(headers[k], kStages[i], false);
    }
}

namespace {

// The shown node's list dl drawn (see DrawDisplayNode).
int DrawNodeList(DISPLAYOBJ* node, DLIST* dl, VIEWPORT* vp, INTERRUPTFN interrupt)
{
    SetRasterTarget(vp);
    SetRasterValue((uint8_t)(node->highlight
                                 ? SelectIndex
                                 : (node->header ? ObjectColorIndex(node->header) : 0)));
    for (int i = 0; i < dl->numlines; ++i) {
        RasterLine(&dl->lines[i].x1);
        if ((i + 1) % kSegmentsPerPoll == 0 && interrupt && interrupt()) return 0;
    }
    if (node->showdirs && kv_type(node->kvobp) == KV_TEDGE_ID)
        DrawTEdgeDirArrows(5, 3.0, node->kvobp, vp);
    if (node->shownormals && kv_type(node->kvobp) == KV_FACE_ID)
        DrawSrfNormals(static_cast<KV_FACE*>(node->kvobp), 6, 3.0, 0, vp);
    if (node->pointmode && !node->parent) DrawKvPoints(node->kvobp, vp);
    return 1;
}

}  // namespace

int DrawDisplayNode(DISPLAYOBJ* node, VIEWPORT* vp, INTERRUPTFN interrupt)
{
    if (!vp || vp->disabled || (node->header && !IsObjectVisible(node->header))) return 1;
    DLIST* dl = FindDlist(node->dlists, vp);
    if (!dl) return 0;
    return DrawNodeList(node, dl, vp, interrupt);
}

int DrawDisplayTree(DISPLAYOBJ* node, VIEWPORT* vp, INTERRUPTFN interrupt, int state)
{
    if (!node) return 1;
    // Later siblings are drawn first, each after its children.  A shell holds
    // one sibling per face, so the chain is walked back from its end rather
    // than recursed along, which would grow the stack with the face count.
    DISPLAYOBJ* last = node;
    while (last->next) last = last->next;
    for (DISPLAYOBJ* n = last;; n = n->prev) {
        if (!DrawDisplayTree(n->child, vp, interrupt, state)) return 0;
        if ((n->highlight != 0) == (state != 0) && !DrawDisplayNode(n, vp, interrupt)) return 0;
        if (n == node) break;
    }
    return 1;
}

namespace {

// A span's control points through the map, each divided by its weight first
// and multiplied by it again after.
bool MapBezier(const BEZIER* in, BEZIER* out, POINTMAPFN map, void* data)
{
    if (!AllocBezier(out, in->dim, in->is_rat, in->order)) return false;
    const int stride = in->dim + in->is_rat;
    for (int j = 0; j < in->order; ++j) {
        const double* c = in->cv + (size_t)j * stride;
        double* o = out->cv + (size_t)j * stride;
        const double w = in->is_rat ? c[in->dim] : 1.0;
        double p[3] = {0, 0, 0}, q[3];
        for (int k = 0; k < in->dim && k < 3; ++k) p[k] = w != 0 ? c[k] / w : c[k];
        map(p, q, data);
        for (int k = 0; k < in->dim && k < 3; ++k) o[k] = w != 0 ? q[k] * w : q[k];
        if (in->is_rat) o[in->dim] = w;
    }
    return true;
}

}  // namespace

int DrawBezlistsTransformed(DISPLAYOBJ* node, VIEWPORT* vp, INTERRUPTFN interrupt, POINTMAPFN map,
                            void* data)
{
    for (; node; node = node->next) {
        for (int i = 0; i < node->bezlist.num; ++i) {
            if (interrupt && interrupt()) return 0;
            BEZIER copy = {0, 0, 0, nullptr};
            if (!MapBezier(&node->bezlist.bez[i], &copy, map, data)) continue;
            DrawBezier(vp, &copy, 2);
            free(copy.cv);
        }
        if (!DrawBezlistsTransformed(node->child, vp, interrupt, map, data)) return 0;
    }
    return 1;
}

// ------------------------------------------------------------ point maps
void MapControlPoint(double* Pw, bool homogeneous, POINTMAPFN map, void* data)
{
    const double w = homogeneous ? Pw[3] : 1.0;
    double p[3], q[3];
    for (int k = 0; k < 3; ++k) p[k] = w != 0 ? Pw[k] / w : Pw[k];
    map(p, q, data);
    for (int k = 0; k < 3; ++k) Pw[k] = w != 0 ? q[k] * w : q[k];
}

void RefreshMovedSurface(KV_SURFACE* srf)
{
    kv_prop_free_all(&srf->props);
    kv_srf_set_poles(srf);
    kv_srf_set_forms(srf);
    kv_srf_set_box(srf);
}

namespace {

void MapSpline(KV_SPLINE* bs, POINTMAPFN map, void* data)
{
    if (bs->dim != 3 || !bs->node0) return;
    KV_NODE* x = bs->node0;
    for (int i = 0; i < bs->n + bs->m && x; ++i, x = x->next)
        if (x->Pw) MapControlPoint(x->Pw, bs->rat == -1, map, data);
    kv_prop_free_all(&bs->props);
    kv_update_box(bs);
}

void MapSurface(KV_SURFACE* srf, POINTMAPFN map, void* data)
{
    if (srf->dim != 3 || !srf->node0 || srf->mu + srf->nu < 2 || srf->mv + srf->nv < 2) return;
    const bool hom = srf->ratu == -1 || srf->ratv == -1;
    KV_SNODE* row = srf->node0;
    for (int j = 0; j < srf->mv + srf->nv && row; ++j, row = row->vnext) {
        KV_SNODE* x = row;
        for (int i = 0; i < srf->mu + srf->nu && x; ++i, x = x->unext)
            if (x->Pw) MapControlPoint(x->Pw, hom, map, data);
    }
    RefreshMovedSurface(srf);
}

template <class T, class F> void EachInRingKvdraw(T* first, F fn)
{
    T* p = first;
    if (p) do {
            T* next = p->next;
            fn(p);
            p = next;
        } while (p && p != first);
}

}  // namespace

void MapKvObjectPoints(KV_OB* kvobj, POINTMAPFN map, void* data)
{
    if (!kvobj || !map) return;
    switch (kv_type(kvobj)) {
    case KV_SPLINE_ID: MapSpline(static_cast<KV_SPLINE*>(kvobj), map, data); break;
    case KV_CURVE_ID: {
        auto* crv = static_cast<KV_CURVE*>(kvobj);
        EachInRingKvdraw(crv->bs0, [&](KV_SPLINE* bs) { MapSpline(bs, map, data); });
        kv_crv_split_kinks(crv);
        break;
    }
    case KV_SURFACE_ID: MapSurface(static_cast<KV_SURFACE*>(kvobj), map, data); break;
    case KV_TEDGE_ID: MapKvObjectPoints(static_cast<KV_TEDGE*>(kvobj)->edge, map, data); break;
    case KV_BOUNDARY_ID:
        EachInRingKvdraw(static_cast<KV_BOUNDARY*>(kvobj)->te0,
                   [&](KV_TEDGE* te) { MapKvObjectPoints(te, map, data); });
        break;
    case KV_FACE_ID: {
        auto* face = static_cast<KV_FACE*>(kvobj);
        MapKvObjectPoints(face->srf, map, data);
        EachInRingKvdraw(face->ob, [&](KV_BOUNDARY* b) { MapKvObjectPoints(b, map, data); });
        kv_face_box_from_srf(face);
        break;
    }
    case KV_SHELL_ID: {
        auto* shell = static_cast<KV_SHELL*>(kvobj);
        EachInRingKvdraw(shell->face0, [&](KV_FACE* f) { MapKvObjectPoints(f, map, data); });
        kv_shell_set_outer(shell);
        if (shell->outer < 0) kv_shell_flip(shell);
        break;
    }
    default: break;
    }
    kv_update_box(kvobj);
}

namespace {

void FrameMap(const double* p, double* out, void* data)
{
    const auto* pair = static_cast<const CPLANEPAIR*>(data);
    double fz[3], tz[3], d[3];
    CplaneNormal(&pair->from, fz);
    CplaneNormal(&pair->to, tz);
    for (int k = 0; k < 3; ++k) d[k] = p[k] - pair->from.origin[k];
    const double x =
        d[0] * pair->from.xaxis[0] + d[1] * pair->from.xaxis[1] + d[2] * pair->from.xaxis[2];
    const double y =
        d[0] * pair->from.yaxis[0] + d[1] * pair->from.yaxis[1] + d[2] * pair->from.yaxis[2];
    const double z = d[0] * fz[0] + d[1] * fz[1] + d[2] * fz[2];
    for (int k = 0; k < 3; ++k)
        out[k] = pair->to.origin[k] + x * pair->to.xaxis[k] + y * pair->to.yaxis[k] + z * tz[k];
}

}  // namespace

void MoveKvObjectToFrame(KV_OB* kvobj, const CPLANE* from, const CPLANE* to)
{
    if (!from || !to) return;
    CPLANEPAIR pair = {*from, *to};
    MapKvObjectPoints(kvobj, FrameMap, &pair);
}

// ------------------------------------------------------------ picking
namespace {

// The flattening of one record with each segment's fraction interval and
// its span's parameter interval: the working values of the parameter
// search (one at a time).
struct PARAMFIND {
    DLINE line;
    double t0, t1;  // the span being flattened
    bool found;
    bool reversed;
    double s0, s1;
    double span0, span1;
};
PARAMFIND g_find;

int MatchSegment(int xa, int ya, int xb, int yb, double ta, double tb, void*)
{
    PARAMFIND& f = g_find;
    if (f.found) return 1;
    const DLINE& l = f.line;
    if (xa == l.x1 && ya == l.y1 && xb == l.x2 && yb == l.y2)
        f.found = true, f.reversed = false;
    else if (xa == l.x2 && ya == l.y2 && xb == l.x1 && yb == l.y1)
        f.found = true, f.reversed = true;
    if (f.found) f.s0 = ta, f.s1 = tb, f.span0 = f.t0, f.span1 = f.t1;
    return 1;
}

struct SPANFLAT {
    VIEWPORT* vp;
};

int FlattenForMatch(void* context, int, double t0, double t1, int order, const double* cv)
{
    auto* s = static_cast<SPANFLAT*>(context);
    if (g_find.found) return 0;
    g_find.t0 = t0, g_find.t1 = t1;
    BezierToScreenLines(cv, order, s->vp, s->vp->rasterproj, kFlatness, MatchSegment, nullptr);
    return 0;
}

}  // namespace

int NurbPickParameter(const GK_NURB* nurb, VIEWPORT* vp, const DLINE* line, const double* point,
                      double* parameter)
{
    if (!nurb || !vp || !line || !point) return 0;
    g_find = PARAMFIND{};
    g_find.line = *line;
    SPANFLAT flat = {vp};
    GK_NurbToBezierSpans(nurb, &flat, FlattenForMatch);
    if (!g_find.found) return 0;
    // The stretch from the line's first end to its second: reversed when the
    // flattening produced it the other way round.
    double a0 = g_find.s0, a1 = g_find.s1;
    if (g_find.reversed) std::swap(a0, a1);
    const double dx = line->x2 - line->x1, dy = line->y2 - line->y1, len2 = dx * dx + dy * dy;
    const double f =
        len2 > 0 ? ((point[0] - line->x1) * dx + (point[1] - line->y1) * dy) / len2 : 0;
    const double s = f < 0 ? a0 : f > 1 ? a1 : a0 + f * (a1 - a0);
    if (parameter) *parameter = g_find.span0 + (g_find.span1 - g_find.span0) * s;
    return 1;
}

int PickNurbPoint(const GK_NURB* nurb, VIEWPORT* vp, const double* point, double radius,
                  double* parameter, double* distance)
{
    if (!nurb || !vp || !point) return 0;
    DLIST* chain = nullptr;
    DLIST* dl = NewDlist(&chain, vp, kDlistInitialLines, 0);
    if (!dl) return 0;
    AddNurbScreenLines(nurb, dl, vp, vp->rasterproj, kFlatness);
    double d2 = 0;
    const int i = HitTestDlines(point, radius, dl->lines, dl->numlines, 1, &d2);
    int ok = 0;
    if (i >= 0) {
        if (distance) *distance = std::sqrt(d2);
        ok = NurbPickParameter(nurb, vp, &dl->lines[i], point, parameter);
    }
    FreeDlists(&chain);
    return ok;
}

int PickCurvePoint(DISPLAYOBJ* node, VIEWPORT* vp, const double* point, double radius,
                   double* parameter, double* point3d)
{
    if (!node || kv_type(node->kvobp) != KV_CURVE_ID) return 0;
    auto* crv = static_cast<KV_CURVE*>(node->kvobp);
    bool any = false;
    double best = 0, bestt = 0;
    GK_NURB kept = {0, 0, 0, 0, nullptr, nullptr};
    EachInRingKvdraw(crv->bs0, [&](KV_SPLINE* bs) {
        GK_NURB nurb = {0, 0, 0, 0, nullptr, nullptr};
        if (!KvSplineToNurb(&nurb, bs)) return;
        double t = 0, d = 0;
        if (PickNurbPoint(&nurb, vp, point, radius, &t, &d) && (!any || d < best)) {
            any = true, best = d, bestt = t;
            FreeNurb(&kept);
            kept = nurb;
            return;
        }
        FreeNurb(&nurb);
    });
    if (any) {
        if (parameter) *parameter = bestt;
        if (point3d) {
            double p[4] = {0, 0, 0, 0};
            GK_EvNurbPoint(&kept, 0, bestt, p);
            for (int k = 0; k < 3; ++k) point3d[k] = k < kept.dim ? p[k] : 0.0;
        }
    }
    FreeNurb(&kept);
    return any ? 1 : 0;
}

// ------------------------------------------------------------ slots
namespace {

void ClearNodes(DISPLAYOBJ* node, VIEWPORT* vp)
{
    for (; node; node = node->next) {
        ClearNodes(node->child, vp);
        if (DLIST* dl = FindDlist(node->dlists, vp)) ClearDlistContents(dl);
    }
}

void ClearKvDlist(HEADER* h, VIEWPORT* vp)
{
    ClearNodes(Root(h), vp);
}

int RegenKvDlist(HEADER* h, VIEWPORT* vp)
{
    if (!vp) return 0;
    if (!RegenNodeDlists(Root(h), vp)) {
        ConsolePrintf("regenobject returned FALSE\n");
        return 0;
    }
    return 1;
}

int KvScreenRect(HEADER* h, VIEWPORT* vp, double* rect)
{
    if (rect) rect[0] = rect[1] = rect[2] = rect[3] = 0;
    DLIST* dl = Root(h) && vp ? FindDlist(Root(h)->dlists, vp) : nullptr;
    if (!dl || !rect) return 0;
    rect[0] = dl->rect.xmin;
    rect[1] = dl->rect.ymin;
    rect[2] = dl->rect.xmax;
    rect[3] = dl->rect.ymax;
    return 1;
}

int DrawKvNormal(HEADER* h, VIEWPORT* vp, INTERRUPTFN interrupt)
{
    if (!IsObjectVisible(h)) return 1;
    return DrawDisplayTree(Root(h), vp, interrupt, 0);
}

int DrawKvHighlighted(HEADER* h, VIEWPORT* vp, INTERRUPTFN interrupt)
{
    // Nothing highlighted in the object: its tree need not be walked, nor
    // its header read.
    if (!ObjectMayBeHighlighted(h) || !IsObjectVisible(h)) return 1;
    return DrawDisplayTree(Root(h), vp, interrupt, 1);
}

namespace {

void KeepPoint(const double* p, double* out, void*)
{
    if (out != p) memcpy(out, p, 3 * sizeof(double));
}

}  // namespace

int DrawKvTransformed(HEADER* h, VIEWPORT* vp, INTERRUPTFN interrupt, POINTMAPFN map, void* data,
                      int kind, int)
{
    if (interrupt && interrupt()) return 0;
    DISPLAYOBJ* root = Root(h);
    if (!root || !vp) return 1;
    // No map (printing): the object as it is, its wireframe whatever it shows.
    if (!map) return DrawBezlistsTransformed(root, vp, interrupt, KeepPoint, nullptr);
    // Dragged points change the object's shape, not its place: only the
    // points and the shape they would give are drawn.
    if (root->pointmode) return DrawKvPointsTransformed(root->kvobp, vp, map, data, interrupt);
    const int t = kv_type(root->kvobp);
    if (t == KV_CURVE_ID || ((t == KV_FACE_ID || t == KV_SHELL_ID) && kind != 0))
        return DrawBezlistsTransformed(root, vp, interrupt, map, data);
    if (t == KV_FACE_ID) {
        // A general map bends the surface: its edges are drawn from a
        // mapped copy.
        KV_OB* copy = kv_copy(root->kvobp);
        if (!copy) return 1;
        MapKvObjectPoints(copy, map, data);
        kv_face_rebuild_edges(static_cast<KV_FACE*>(copy), kEdgeRebuildTol);
        const int r = DrawKvObject(vp, copy, 2, interrupt);
        kv_delete(&copy);
        return r;
    }
    return 1;
}

// A general (kind 0) map bends a face's surface, and its 3-D edge curves
// are then rebuilt from their parameter curves; only edges along iso-lines
// of the surface can be rebuilt so far, so a face with other trims refuses
// such maps, as shells do.
bool TakesGeneralMap(KV_OB* ob)
{
    const int t = kv_type(ob);
    if (t == KV_SHELL_ID) return false;
    if (t == KV_FACE_ID) return kv_face_edges_rebuildable(static_cast<KV_FACE*>(ob)) != 0;
    return true;
}

int CanTransformKv(HEADER* h, POINTMAPFN, void*, int kind)
{
    DISPLAYOBJ* root = Root(h);
    if (!root || !root->kvobp) return 0;
    if (root->pointmode) {
        if (!root->pointflags) return 0;
        for (int i = 0; i < root->npoints; ++i)
            if (root->pointflags[i] & 1) return 1;
        return 0;
    }
    if (kind == 0 && !TakesGeneralMap(root->kvobp)) return 0;
    return 1;
}

int TransformKv(HEADER* h, POINTMAPFN map, void* data, int kind, int mirrored)
{
    KV_OB* ob = RootObject(h);
    if (!ob || !map) return 0;
    DISPLAYOBJ* root = Root(h);
    if (root->pointmode) {
        // Only the shown points move; the shape they give cannot be had
        // (memory, edges that cannot follow) refuses the transform.
        if (!TransformKvPoints(ob, map, data)) return 0;
        RegenBezlists(h);
        FreeKvRenderMesh(h);
        return 1;
    }
    switch (kv_type(ob)) {
    case KV_CURVE_ID:
        MapKvObjectPoints(ob, map, data);
        if (mirrored) kv_crv_reverse(static_cast<KV_CURVE*>(ob));
        break;
    case KV_FACE_ID:
        if (kind == 0 && !TakesGeneralMap(ob)) return 0;
        MapKvObjectPoints(ob, map, data);
        if (kind == 0) kv_face_rebuild_edges(static_cast<KV_FACE*>(ob), kEdgeRebuildTol);
        if (mirrored) {
            auto* face = static_cast<KV_FACE*>(ob);
            face->flipnorm = !face->flipnorm;
        }
        break;
    case KV_SHELL_ID: {
        if (kind == 0) return 0;
        // A mirror turns a closed shell inside out: its outer value is
        // negated first so that the flip after the map points it out again.
        auto* shell = static_cast<KV_SHELL*>(ob);
        if (mirrored && shell->outer != 0) shell->outer = -shell->outer;
        MapKvObjectPoints(ob, map, data);
        break;
    }
    default: MapKvObjectPoints(ob, map, data); break;
    }
    RegenBezlists(h);
    KVOBJHEADER* k = Kv(h);
    if (kind == 0) {
        FreeKvRenderMesh(h);
        return 1;
    }
    if (k->meshpointcount < 1 || k->meshfacecount < 1 || !k->meshpoints) return 1;
    if (mirrored)
        for (int f = 0; f < k->meshfacecount; ++f)
            std::swap(k->meshfaces[3 * f + 1], k->meshfaces[3 * f + 2]);
    for (int i = 0; i < k->meshpointcount; ++i) {
        double* p = k->meshpoints + 3 * i;
        double q[3];
        map(p, q, data);
        if (k->meshnormals) {
            double* n = k->meshnormals + 3 * i;
            double tip[3] = {p[0] + n[0], p[1] + n[1], p[2] + n[2]}, mt[3];
            map(tip, mt, data);
            for (int c = 0; c < 3; ++c) n[c] = mt[c] - q[c];
            NormalizeOrZero(n);
        }
        memcpy(p, q, sizeof q);
    }
    if (k->meshfacenormals)
        ComputeMeshFaceNormals(k->meshfacecount, k->meshpoints, k->meshfaces, k->meshfacenormals);
    return 1;
}

int KvBox(HEADER* h, BBOX* box)
{
    KV_OB* ob = RootObject(h);
    KV_BOX* b = ob ? kv_obj_box(ob) : nullptr;
    if (!box) return 0;
    double mn[3] = {0, 0, 0}, mx[3] = {0, 0, 0};
    if (!b || kv_get_box(ob, mn, mx) != 0) {
        box->valid = 0;
        return 0;
    }
    memcpy(box->min, mn, sizeof mn);
    memcpy(box->max, mx, sizeof mx);
    box->valid = 1;
    return 1;
}

int KvPlane(HEADER* h, CPLANE* plane)
{
    if (!plane) return 0;
    *plane = DefaultCplane;
    KV_OB* ob = RootObject(h);
    double P[3], T[3], N[3];
    if (!ob || kv_probe_frame(ob, P, T, nullptr, N) < 0) return 0;
    if (!NormalizeOrZero(T) || !NormalizeOrZero(N)) return 0;
    double y[3];
    CrossProduct(N, T, y);
    if (!NormalizeOrZero(y)) return 0;
    memcpy(plane->origin, P, sizeof P);
    memcpy(plane->xaxis, T, sizeof T);
    memcpy(plane->yaxis, y, sizeof y);
    return 1;
}

// Meshes the object into the render-mesh cache: 20 degrees, aspect 4, no
// minimum, 20000 triangles for a face, else 2000 per component and at least
// 20000.  1, or 0 with no cache.
static int CacheKvRenderMesh(HEADER* h, KV_OB* ob)
{
    FreeKvRenderMesh(h);
    const int max_triangles =
        kv_type(ob) == KV_FACE_ID ? 20000 : std::max(20000, 2000 * kv_num_components(ob));
    MESHARRAYS r;
    if (!MeshKvObjectArrays(ob, &r, 20.0, 4.0, 0, max_triangles, 0, 0)) return 0;
    double* face_normals =
        r.nfaces > 0 ? static_cast<double*>(malloc(3 * (size_t)r.nfaces * sizeof(double))) : nullptr;
    if (!face_normals) {
        FreeMeshArrays(&r);
        return 0;
    }
    ComputeMeshFaceNormals(r.nfaces, r.points, r.faces, face_normals);
    KVOBJHEADER* k = Kv(h);
    k->meshpoints = r.points;
    k->meshnormals = r.normals;
    k->meshu = r.tex_u;
    k->meshv = r.tex_v;
    k->meshfaces = r.faces;
    k->meshfacenormals = face_normals;
    k->meshpointcount = r.npoints;
    k->meshfacecount = r.nfaces;
    return 1;
}

// The cached render mesh, made on the first request.
int KvRenderMesh(HEADER* h, void* out)
{
    KV_OB* ob = RootObject(h);
    if (!ob || kv_type(ob) == KV_CURVE_ID || !out) return 0;
    KVOBJHEADER* k = Kv(h);
    if ((k->meshpointcount < 1 || k->meshfacecount < 1) && !CacheKvRenderMesh(h, ob)) return 0;
    auto* m = static_cast<RENDERMESH*>(out);
    m->points = k->meshpoints;
    m->faces = k->meshfaces;
    m->npoints = k->meshpointcount;
    m->nfaces = k->meshfacecount;
    m->face_normals = k->meshfacenormals;
    m->vertex_normals = k->meshnormals;
    m->tex_u = k->meshu;
    m->tex_v = k->meshv;
    return 1;
}

// Children before siblings, then the node; squared pixel distances.
void PickNodes(DISPLAYOBJ* node, VIEWPORT* vp, const double* point, double radius,
               const double* square, double* best)
{
    for (; node; node = node->next) {
        PickNodes(node->child, vp, point, radius, square, best);
        DLIST* dl = FindDlist(node->dlists, vp);
        if (!dl || !dl->rect.valid) continue;
        const double r[4] = {(double)dl->rect.xmin, (double)dl->rect.ymin, (double)dl->rect.xmax,
                             (double)dl->rect.ymax};
        if (RectsDisjoint(r, square)) continue;
        double d2 = 0;
        if (HitTestDlines(point, radius, dl->lines, dl->numlines, 1, &d2) < 0) continue;
        if (*best < 0 || d2 < *best) *best = d2;
    }
}

// The click comes in back-buffer pixels (the selection turns window pixels
// into those before it asks).  An object showing its points is picked by
// them: the first shown point within the radius becomes selected, and a
// point picked has distance 0.
int KvPickDistance(HEADER* h, VIEWPORT* vp, const double* point, double radius, double* distance)
{
    if (!vp || !point) return 0;
    KV_OB* kvobj = RootObject(h);
    if (GetKvPointsMode(kvobj) != 0) {
        if (!PickKvPoint(kvobj, vp, point, radius, 1)) return 0;
        if (distance) *distance = 0;
        return 1;
    }
    double square[4];
    SquareAround(point, radius, square);
    double best = -1;
    PickNodes(Root(h), vp, point, radius, square, &best);
    if (best < 0) return 0;
    if (distance) *distance = best;
    return 1;
}

bool NodesInRect(DISPLAYOBJ* node, VIEWPORT* vp, const double* min, const double* max)
{
    for (; node; node = node->next) {
        DLIST* dl = FindDlist(node->dlists, vp);
        if (dl && DlinesCrossRect(min, max, dl->lines, dl->numlines) != -1) return true;
        if (NodesInRect(node->child, vp, min, max)) return true;
    }
    return false;
}

// An object showing its points meets the rectangle by them: the shown
// points inside it become selected.
int KvInRect(HEADER* h, VIEWPORT* vp, const double* min, const double* max)
{
    if (!vp || !min || !max) return 0;
    KV_OB* kvobj = RootObject(h);
    if (GetKvPointsMode(kvobj) != 0) return SelectKvPointsInRect(kvobj, vp, min, max);
    return NodesInRect(Root(h), vp, min, max) ? 1 : 0;
}

}  // namespace

void FillKvDrawSlots(OBJCLASS* c)
{
    c->ClearDlist = ClearKvDlist;
    c->RegenDlist = RegenKvDlist;
    c->DrawNormal = DrawKvNormal;
    c->DrawHighlighted = DrawKvHighlighted;
    c->DrawTransformed = DrawKvTransformed;
    c->GetBox = KvBox;
    c->GetScreenRect = KvScreenRect;
    c->CanTransform = CanTransformKv;
    c->Transform = TransformKv;
    c->GetPlane = KvPlane;
    c->GetMesh = KvRenderMesh;
    c->PickDistance = KvPickDistance;
    c->selectrect = KvInRect;
}

bool KvDrawSlotsStandard(const OBJCLASS* c)
{
    return c->ClearDlist == ClearKvDlist && c->RegenDlist == RegenKvDlist &&
           c->DrawNormal == DrawKvNormal && c->DrawHighlighted == DrawKvHighlighted;
}

int RegenDrawKv(HEADER* h, VIEWPORT* vp, INTERRUPTFN interrupt, const KVFLATTENED* from,
                size_t first, size_t count, int* used)
{
    if (used) *used = 0;
    DISPLAYOBJ* root = Root(h);
    // A tree of more than one node, or a node whose flattening asks for
    // interrupts (what they dispatch may change what is shown), goes the
    // slots' way.
    if (!root || !vp || root->child || root->next || root->bezlist.num >= kSpansPerPoll) {
        ClearKvDlist(h, vp);
        if (from)
            RegenKvDlistAhead(h, vp, *from, first, count, used);
        else
            RegenKvDlist(h, vp);
        return DrawKvNormal(h, vp, interrupt);
    }
    // A lone root: its list is emptied when it is found for the regeneration
    // (as the clear would), the layer is asked once and the list found once.
    const bool visible = IsObjectVisible(h) != 0;
    const bool shown =
        root->header && (root->header == h ? visible : IsObjectVisible(root->header) != 0);
    AHEAD ahead{nullptr, nullptr, nullptr, 0};
    if (from)
        ahead = AHEAD{from->nodes.data() + first, from->nodes.data() + first + count,
                      from->chords.data(), 0};
    DLIST* dl = nullptr;
    if (!RegenShown(root, vp, vp == g_walk_vp ? g_walk_stamp : DlistViewStamp(vp),
                    from ? &ahead : nullptr, shown, &dl))
        ConsolePrintf("regenobject returned FALSE\n");
    if (used) *used = ahead.used;
    if (!visible || root->highlight || vp->disabled || (root->header && !shown)) return 1;
    if (!dl) return 0;
    return DrawNodeList(root, dl, vp, interrupt);
}
