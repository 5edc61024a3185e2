// kvobject.cpp - the document class "kv_object": wrapping kernel objects,
// the display-node trees built by letting the kernel draw through our
// hooks, their highlight, their Bezier lists, the class's slots and
// commands.
//
// Tree build: AttachKvObject installs the hooks and calls kv_draw on the
// wrapped object.  Each hook of a kind that gets a node opens one on a
// small stack (DisplayStartObj), lets the kernel descend, and closes it
// (DisplayStopObj); splines append their spans to the node on top.  Shells
// draw their faces, faces their boundaries (each trimmed edge a node with
// its own 3-D curve below it) and then their iso-curves, whose curves get
// no node of their own.
#include "document/kvobject.h"

#include "core/blockpool.h"
#include "core/console.h"
#include "core/globals.h"
#include "core/settings.h"
#include "document/class_slots.h"
#include "document/kvdraw.h"
#include "document/kvfile.h"
#include "document/kvpoints.h"
#include "document/kvutil.h"
#include "document/layer.h"
#include "gk/gk_alloc.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_bs_trim.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/kv_convert.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_pob2.h"
#include "kv/object/curve/kv_spline_geo.h"
#include "kv/object/base/kv_stream.h"
#include "kv/topology/kv_shell_outer.h"
#include "platform/win.h"
#include "view/dlist.h"
#include "view/prompts.h"
#include "view/viewport.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

int ConstParamDensity = 1;
int KvCheckFlag = 0;

namespace {

// ------------------------------------------------------ display-build state
constexpr int kStackSize = 7;
constexpr int kMaxDepth = 6;

KVOBJHEADER* g_building = nullptr;
DISPLAYOBJ* g_stack[kStackSize];
// The last child given so far to each open node: a shell's faces are
// appended one by one, and walking the sibling chain for each would take
// time growing with the square of the face count.
DISPLAYOBJ* g_last_child[kStackSize];
int g_depth = 0;
int g_in_shell = 0;
int g_in_face = 0;
int g_in_edge = 0;

// The spans of each open node, gathered in arrays kept from node to node
// and handed to the node when it is complete (see Settle).
BEZLIST g_build[kStackSize];

DISPLAYOBJ* Top()
{
    return g_depth > 0 && g_depth <= kMaxDepth ? g_stack[g_depth - 1] : nullptr;
}

// The gathered spans handed to a list at their exact count; the gathering
// array is emptied (its room kept) unless the list had to take it itself.
void HandOverFrom(BEZLIST* from, BEZLIST* to)
{
    const int n = from->num;
    auto* exact = n > 0 ? static_cast<BEZIER*>(malloc(sizeof(BEZIER) * (size_t)n)) : nullptr;
    if (n > 0 && !exact) {
        // No room for a copy: the list takes the gathering array itself.
        *to = *from;
        *from = BEZLIST{};
        ShrinkBezlist(to);
        return;
    }
    if (n > 0) memcpy(exact, from->bez, sizeof(BEZIER) * (size_t)n);
    to->bez = exact;
    to->num = to->max = n;
    from->num = 0;
}

// A complete node (its list still empty) takes the spans gathered for it:
// as one slot of the span
// pool (the records, then every span's points), so that the nodes of the
// objects built one after another lie one after another; without room in
// the pool, as the records at their exact count with their own points.
void Settle(DISPLAYOBJ* node, BEZLIST* from)
{
    const int n = from->num;
    if (n == 0) return;
    size_t points = 0;
    for (int i = 0; i < n; ++i)
        points += (size_t)from->bez[i].order * (size_t)(from->bez[i].dim + from->bez[i].is_rat);
    auto* bez =
        static_cast<BEZIER*>(TakeBezlistSlot(sizeof(BEZIER) * (size_t)n + sizeof(double) * points));
    if (!bez) {
        HandOverFrom(from, &node->bezlist);
        return;
    }
    auto* cv = reinterpret_cast<double*>(bez + n);
    for (int i = 0; i < n; ++i) {
        BEZIER& b = from->bez[i];
        const size_t k = (size_t)b.order * (size_t)(b.dim + b.is_rat);
        memcpy(cv, b.cv, sizeof(double) * k);
        free(b.cv);
        bez[i] = BEZIER{b.dim, b.is_rat, b.order, cv};
        cv += k;
    }
    node->bezlist = BEZLIST{bez, n, n, 1};
    from->num = 0;
}

KVOBJHEADER* KvKvobject(HEADER* h)
{
    return reinterpret_cast<KVOBJHEADER*>(h);
}

template <class T, class F> void EachInRingKvobject(T* first, F fn)
{
    T* p = first;
    if (p) do {
            T* next = p->next;
            fn(p);
            p = next;
        } while (p && p != first);
}

}  // namespace

int KvObjectClassIndex()
{
    // Looked up by name: the class table is made anew whenever the program
    // starts again inside one process.
    return FindObjectClass("kv_object");
}

namespace {

BLOCKPOOL g_node_pools[kSpanPools] = {{nullptr, 64 * 1024, 0}, {nullptr, 64 * 1024, 0},
                                       {nullptr, 64 * 1024, 0}, {nullptr, 64 * 1024, 0},
                                       {nullptr, 64 * 1024, 0}};
constinit thread_local BLOCKPOOL* t_node_pool = &g_node_pools[0];

}  // namespace

void UseDisplayPools(int n)
{
    t_node_pool = &g_node_pools[n >= 0 && n < kSpanPools ? n : 0];
    UseBezlistPool(n);
}

void SealDisplayPools()
{
    for (BLOCKPOOL& p : g_node_pools) SealPool(&p);
    SealBezlistPools();
}

DISPLAYOBJ* NewDisplayNode()
{
    auto* node = static_cast<DISPLAYOBJ*>(TakePoolSlot(t_node_pool, sizeof(DISPLAYOBJ)));
    if (!node) return nullptr;
    memset(static_cast<void*>(node), 0, sizeof(DISPLAYOBJ));
    node->pooled = 1;
    return node;
}

void FreeDisplayNode(DISPLAYOBJ* node)
{
    if (!node) return;
    if (node->pooled)
        GivePoolSlot(node);
    else
        free(node);
}

int DisplayNodePoolBlocks()
{
    int n = 0;
    for (const BLOCKPOOL& p : g_node_pools) n += p.blocks;
    return n;
}

size_t SetDisplayNodePoolBlockBytes(size_t bytes)
{
    size_t was = 0;
    for (BLOCKPOOL& p : g_node_pools) was = SetPoolBlockBytes(&p, bytes);
    return was;
}

DISPLAYOBJ* KvObjectNode(KV_OB* ob)
{
    return ob ? static_cast<DISPLAYOBJ*>(ob->ksm_hanger) : nullptr;
}

int DisplayBuildDepth()
{
    return g_depth;
}

int DisplayStartObj(KV_OB* kvobj)
{
    if (!g_building) {
        MessageBox(MainWindow, "Display with no object list", nullptr, MB_OK);
        return 0;
    }
    DISPLAYOBJ* node = NewDisplayNode();
    if (!node) {
        MessageBox(MainWindow, "Malloc failed in DisplayStartObj ()", nullptr, MB_OK);
        return 0;
    }
    DISPLAYOBJ* parent = Top();
    if (parent) {
        DISPLAYOBJ* last = g_last_child[g_depth - 1] ? g_last_child[g_depth - 1] : parent->child;
        while (last && last->next) last = last->next;
        if (last)
            last->next = node;
        else
            parent->child = node;
        node->prev = last;
    } else {
        g_building->kvobject = node;
    }
    node->parent = parent;
    node->kvobp = kvobj;
    node->header = &g_building->header;
    kvobj->ksm_hanger = node;
    if (g_depth + 1 > kMaxDepth) {
        // Too deep: the node never reaches the stack, so it must not stay in
        // the tree either, or a later stop would find the wrong top.
        if (node->prev)
            node->prev->next = nullptr;
        else if (parent)
            parent->child = nullptr;
        kvobj->ksm_hanger = nullptr;
        FreeDisplayNode(node);
        MessageBox(MainWindow, "Obj stack overflow in DisplayStartObj ()", nullptr, MB_OK);
        return 0;
    }
    if (parent) g_last_child[g_depth - 1] = node;
    g_last_child[g_depth] = nullptr;
    g_stack[g_depth++] = node;
    return 1;
}

int DisplayStopObj(KV_OB* kvobj)
{
    if (g_depth < 1) {
        MessageBox(MainWindow, "Obj stack underflow in DisplayStopObj()", nullptr, MB_OK);
        return 0;
    }
    DISPLAYOBJ* top = g_stack[g_depth - 1];
    if (top->kvobp != kvobj) return 0;
    Settle(top, &g_build[g_depth - 1]);
    --g_depth;
    return 1;
}

namespace {

// ------------------------------------------------------------ kernel hooks
bool IsCurveLike(KV_OB* ob)
{
    const int t = kv_type(ob);
    return t == KV_CURVE_ID || t == KV_SPLINE_ID;
}

int DrawIso(KV_OB* iso, void*)
{
    kv_draw(iso);
    return 0;
}

int ShellHook(KV_OB* ob)
{
    if (!DisplayStartObj(ob)) return 0;
    ++g_in_shell;
    EachInRingKvobject(static_cast<KV_SHELL*>(ob)->face0, [](KV_FACE* f) { kv_draw(f); });
    --g_in_shell;
    DisplayStopObj(ob);
    return 0;
}

int FaceHook(KV_OB* ob)
{
    if (!DisplayStartObj(ob)) return 0;
    ++g_in_face;
    auto* face = static_cast<KV_FACE*>(ob);
    EachInRingKvobject(face->ob, [](KV_BOUNDARY* b) { kv_draw(b); });
    ForEachFaceIsocurve(face, kv_get_iso_density(), DrawIso, nullptr);
    --g_in_face;
    DisplayStopObj(ob);
    return 0;
}

int TedgeHook(KV_OB* ob)
{
    if (!DisplayStartObj(ob)) return 0;
    auto* te = static_cast<KV_TEDGE*>(ob);
    // Only the edge's own curve: a seam partner's curve belongs to the
    // other side, whose node already holds it.
    if (IsCurveLike(te->edge)) {
        ++g_in_edge;
        kv_draw(te->edge);
        --g_in_edge;
    }
    DisplayStopObj(ob);
    return 0;
}

int CurveHook(KV_OB* ob)
{
    int started = 0;
    if (g_depth == 0 || g_in_edge) {
        started = DisplayStartObj(ob);
        if (!started) return 0;
    }
    EachInRingKvobject(static_cast<KV_CURVE*>(ob)->bs0, [](KV_SPLINE* bs) { kv_draw(bs); });
    if (started || g_in_edge) DisplayStopObj(ob);
    return 0;
}

int SplineHook(KV_OB* ob)
{
    if (Top()) AddKvSplineBezierSpans(&g_build[g_depth - 1], static_cast<KV_SPLINE*>(ob));
    return 0;
}

int StrayBezier(int, double*)
{
    ConsolePrintf("shouldn't reach here...\n");
    return 0;
}

void InstallHooks()
{
    kv_set_draw_fn(KV_SHELL_ID, ShellHook);
    kv_set_draw_fn(KV_FACE_ID, FaceHook);
    kv_set_draw_fn(KV_TEDGE_ID, TedgeHook);
    kv_set_draw_fn(KV_CURVE_ID, CurveHook);
    kv_set_draw_fn(KV_SPLINE_ID, SplineHook);
    kv_set_bezier_cb(StrayBezier);
}

}  // namespace

void InstallKvDisplayHooks()
{
    InstallHooks();
}

namespace {

int PrintLine(const char* text)
{
    ConsolePrintf("%s", text);
    return (int)strlen(text);
}

// ------------------------------------------------------------- twins
void LinkTwinsBelow(DISPLAYOBJ* node)
{
    for (; node; node = node->next) {
        if (node->kvobp && kv_type(node->kvobp) == KV_TEDGE_ID) {
            auto* te = static_cast<KV_TEDGE*>(node->kvobp);
            DISPLAYOBJ* other = te->twin ? KvObjectNode(te->twin) : nullptr;
            if (other && other->header == node->header) {
                node->twin = other;
                other->twin = node;
            }
        }
        LinkTwinsBelow(node->child);
    }
}

}  // namespace

int AttachKvObject(HEADER* header, KV_OB* kvobj)
{
    if (!header || !kvobj) return 0;
    KVOBJHEADER* k = KvKvobject(header);
    if (k->kvobject) {
        MessageBox(MainWindow, "New header has object attached", nullptr, MB_OK);
        return 0;
    }
    g_building = k;
    g_depth = 0;
    g_in_shell = g_in_face = g_in_edge = 0;
    g_stack[0] = nullptr;
    g_last_child[0] = nullptr;
    kv_set_iso_density(ConstParamDensity < -1 ? -1 : ConstParamDensity);
    InstallHooks();
    kv_draw(kvobj);
    // Nodes left open (a stop that did not match) keep what was gathered.
    for (int d = std::min(g_depth, kMaxDepth); d-- > 0;) Settle(g_stack[d], &g_build[d]);
    g_building = nullptr;
    g_depth = 0;
    if (!k->kvobject) return 0;
    LinkTwinsBelow(k->kvobject);
    k->isodensity = ConstParamDensity;
    return 1;
}

// ------------------------------------------------------------ wrapping
namespace {

// A face whose every trimmed edge has its partner in the face or no 3-D
// curve of its own closes on itself.
bool FaceClosesOnItself(KV_FACE* face)
{
    bool closed = true;
    EachInRingKvobject(face->ob, [&](KV_BOUNDARY* b) {
        EachInRingKvobject(b->te0, [&](KV_TEDGE* te) {
            const bool partner_here = te->twin && te->twin->owner && te->twin->owner->owner == face;
            if (!partner_here && te->edge) closed = false;
        });
    });
    return closed;
}

// Orients a closed face outwards through a temporary shell.
void OrientClosedFace(KV_FACE* face)
{
    KV_SHELL* shell = kv_shell_from_faces(face);
    if (!shell) return;
    if (shell->outer < 0) face->flipnorm = !face->flipnorm;
    shell->face0 = nullptr;
    face->owner = nullptr;
    kv_delete(reinterpret_cast<KV_OB**>(&shell));
}

// The object as the document keeps it, or null (arg deleted either way
// when it was converted; on null the caller still owns nothing).
KV_OB* Convert(KV_OB* kvobj, int* failed)
{
    *failed = 0;
    KV_OB* result = nullptr;
    switch (kv_type(kvobj)) {
    case KV_SPLINE_ID:
        if (kv_convert_to_crv(kvobj, &result) < 0) result = nullptr;
        kv_delete(&kvobj);
        break;
    case KV_CURVE_ID:
    case KV_FACE_ID: result = kvobj; break;
    case KV_SURFACE_ID:
        if (kv_is_g1(kvobj)) {
            KV_FACE* face = nullptr;
            if (kv_convert_to_face(kvobj, &face) < 0) face = nullptr;
            result = face;
            kv_delete(&kvobj);
        } else {
            result = kv_shell_from_srf(&kvobj);
            if (kvobj) kv_delete(&kvobj);
        }
        break;
    case KV_SHELL_ID: {
        auto* shell = static_cast<KV_SHELL*>(kvobj);
        KV_FACE* f = shell->face0;
        if (f && f->next == f) {
            shell->face0 = nullptr;
            f->owner = nullptr;
            kv_delete(&kvobj);
            result = f;
        } else {
            kv_shell_set_outer(shell);
            if (shell->outer < 0) kv_shell_flip(shell);
            result = shell;
        }
        break;
    }
    default:
        result = nullptr;
        kv_delete(&kvobj);
        break;
    }
    if (!result) *failed = 1;
    return result;
}

}  // namespace

namespace {
int wrap_fail_in_kvobject = 0;  // the wrap that fails, counted down; 0 none
}  // namespace

void KvObjectFailWrap(int n)
{
    wrap_fail_in_kvobject = n > 0 ? n : 0;
}

HEADER* NewKvObject(KV_OB* kvobj)
{
    if (!kvobj) return nullptr;
    const int type = kv_type(kvobj);
    int failed = 0;
    KV_OB* ob = Convert(kvobj, &failed);
    if (failed) {
        ConsolePrintf("NewKvObject(): Couldn't convert input object: %s\n", kv_type_to_name(type));
        return nullptr;
    }
    if (kv_type(ob) == KV_CURVE_ID && static_cast<KV_CURVE*>(ob)->dim == 2 &&
        kv_crv_add_dim(static_cast<KV_CURVE*>(ob), 0.0) != 0) {
        ConsolePrintf("Not enough memory to create object\n");
        kv_delete(&ob);
        return nullptr;
    }
    if (kv_type(ob) == KV_FACE_ID && FaceClosesOnItself(static_cast<KV_FACE*>(ob)))
        OrientClosedFace(static_cast<KV_FACE*>(ob));
    LinkTedgeCurves(ob);
    const bool refused = wrap_fail_in_kvobject > 0 && --wrap_fail_in_kvobject == 0;
    auto* k = refused ? nullptr : static_cast<KVOBJHEADER*>(calloc(1, sizeof(KVOBJHEADER)));
    if (!k) {
        ConsolePrintf("Not enough memory to create object\n");
        kv_delete(&ob);
        return nullptr;
    }
    k->header.class_index = (int16_t)KvObjectClassIndex();
    k->header.layer = CurrentLayer;
    k->header.red = k->header.green = k->header.blue = 255;
    k->header.shine = 0;
    if (!AttachKvObject(&k->header, ob)) {
        ConsolePrintf("Failed to create object...\n");
        if (k->kvobject) {
            // Whatever was built goes with the object.
            HEADER* h = &k->header;
            ObjectClasses[h->class_index].Free(h);
        } else {
            kv_delete(&ob);
            free(k);
        }
        return nullptr;
    }
    return &k->header;
}

int AddKvObject(KV_OB* kvobj)
{
    if (!kvobj) return 0;
    HEADER* h = NewKvObject(kvobj);
    if (!h) return 0;
    AddHeader(h);
    return 1;
}

int AddKvObjectFromNurb(const GK_NURB* nurb)
{
    return AddKvObject(NurbToKvSpline(nurb));
}

int AddKvObjectFromNurbSrf(const GK_NURBSRF* nurbsrf)
{
    return AddKvObject(NurbSrfToKvSurface(nurbsrf));
}

// ------------------------------------------------------------ highlight
namespace {

// The objects that may hold highlighted nodes, so that clearing every
// highlight after a command costs what the command highlighted, not the
// size of the document.  A node without a header cannot be noted: the next
// clearing then looks at every object.
std::unordered_set<HEADER*> g_lit;
bool g_lit_unknown = false;

// The node and its following siblings with their subtrees.
void SetPlainly(DISPLAYOBJ* node, int value)
{
    for (; node; node = node->next) {
        MarkNodeHighlight(node, value);
        SetPlainly(node->child, value);
    }
}

}  // namespace

int AnyNodeHighlighted()
{
    return g_lit_unknown || !g_lit.empty();
}

int ObjectMayBeHighlighted(const HEADER* h)
{
    if (g_lit_unknown) return 1;
    return !g_lit.empty() && g_lit.count(const_cast<HEADER*>(h)) != 0;
}

void MarkNodeHighlight(DISPLAYOBJ* node, int value)
{
    node->highlight = value;
    if (!value) return;
    if (node->header)
        g_lit.insert(node->header);
    else
        g_lit_unknown = true;
}

void SetNodeHighlight(DISPLAYOBJ* node, int value)
{
    if (!node) return;
    MarkNodeHighlight(node, value);
    if (node->kvobp && kv_type(node->kvobp) == KV_FACE_ID && node->child) {
        DISPLAYOBJ* first = node->child;
        MarkNodeHighlight(first, value);
        if (first->twin && first->twin->child) MarkNodeHighlight(first->twin->child, value);
        SetPlainly(first->child, value);
        SetPlainly(first->next, value);
        return;
    }
    SetPlainly(node->child, value);
}

void SetKvObjectHighlight(KV_OB* ob, int value)
{
    SetNodeHighlight(KvObjectNode(ob), value);
}

void SetObjectHighlight(HEADER* header, int value)
{
    if (!header) return;
    header->flags = (header->flags & ~kHeaderSelected) | (value & 1 ? kHeaderSelected : 0);
    SetNodeHighlight(KvKvobject(header)->kvobject, value);
}

namespace {

// Marks the nodes of a sub-object and notes in `later` the objects holding
// them, to be redrawn once each: a shell's faces and edges would otherwise
// redraw the whole shell once per edge.
void LightSubObject(KV_OB* ob, int value, std::vector<HEADER*>* later)
{
    if (!ob) return;
    DISPLAYOBJ* node = KvObjectNode(ob);
    auto set = [value, later](DISPLAYOBJ* n) {
        MarkNodeHighlight(n, value);
        if (n->header && (later->empty() || later->back() != n->header)) later->push_back(n->header);
    };
    switch (kv_type(ob)) {
    case KV_BOUNDARY_ID:
        EachInRingKvobject(static_cast<KV_BOUNDARY*>(ob)->te0,
                           [value, later](KV_TEDGE* te) { LightSubObject(te, value, later); });
        break;
    case KV_TEDGE_ID:
        if (!node) break;
        set(node);
        if (node->child) set(node->child);
        if (node->twin) {
            MarkNodeHighlight(node->twin, value);
            if (node->twin->child) set(node->twin->child);
        }
        break;
    case KV_CURVE_ID:
        if (node) set(node);
        break;
    case KV_FACE_ID:
        if (!node) break;
        set(node);
        for (DISPLAYOBJ* c = node->child; c; c = c->next) LightSubObject(c->kvobp, value, later);
        break;
    case KV_SHELL_ID:
        if (!node) break;
        MarkNodeHighlight(node, value);
        for (DISPLAYOBJ* c = node->child; c; c = c->next) LightSubObject(c->kvobp, value, later);
        break;
    default: break;
    }
}

}  // namespace

void HighlightKvObject(KV_OB* ob, int value)
{
    HighlightKvObjects(&ob, 1, value);
}

void HighlightKvObjects(KV_OB* const* obs, size_t count, int value)
{
    std::vector<HEADER*> later;
    for (size_t i = 0; i < count; ++i) LightSubObject(obs[i], value, &later);
    std::sort(later.begin(), later.end());
    later.erase(std::unique(later.begin(), later.end()), later.end());
    for (HEADER* h : later) PaintObject(h);
}

namespace {

bool HasHighlight(const DISPLAYOBJ* node)
{
    for (; node; node = node->next)
        if (node->highlight || HasHighlight(node->child)) return true;
    return false;
}

int ClearTree(DISPLAYOBJ* node)
{
    int any = 0;
    for (; node; node = node->next) {
        if (node->highlight) {
            node->highlight = 0;
            any = 1;
        }
        any |= ClearTree(node->child);
    }
    return any;
}

}  // namespace

int UnhighlightAllObjects()
{
    int kv = KvObjectClassIndex();
    if (kv < 0) return 0;
    // The noted objects of the document list whose trees hold a highlight.
    std::vector<HEADER*> lit;
    if (!g_lit_unknown) {
        for (auto it = g_lit.begin(); it != g_lit.end();) {
            HEADER* h = *it;
            // Only objects of the document list are cleared; the pool's and
            // any held outside both lists stay noted until they come back.
            if ((h->flags & kHeaderInUndo) || (h != FirstHeader && !h->prev)) {
                ++it;
                continue;
            }
            if (h->class_index == kv && HasHighlight(KvKvobject(h)->kvobject)) lit.push_back(h);
            it = g_lit.erase(it);
        }
        // One object needs no order; several are painted in list order,
        // as overlapping pictures require.
        if (lit.size() <= 1) {
            for (HEADER* h : lit) {
                ClearTree(KvKvobject(h)->kvobject);
                PaintObject(h);
            }
            return lit.empty() ? 0 : 1;
        }
    }
    int any = 0;
    for (HEADER* h = FirstHeader; h; h = h->next) {
        if (h->class_index != kv) continue;
        if (ClearTree(KvKvobject(h)->kvobject)) {
            any = 1;
            PaintObject(h);
        }
    }
    g_lit_unknown = false;
    return any;
}

// ------------------------------------------------------ Bezier lists
namespace {

// Spans are gathered in one list kept from node to node and handed over
// at their exact count: a list that grows in steps of thousands of records
// for a node of a few spans costs far more than the spans.
// Each thread that builds lists gathers in its own.
struct Gather {
    BEZLIST list = {};
    ~Gather() { FreeBezlist(&list); }
};
thread_local Gather t_gather;

void HandOver(BEZLIST* to)
{
    HandOverFrom(&t_gather.list, to);
}

// A curve's spans gathered as they come, each span's order and then its
// points, in one buffer kept from node to node; failed when it could not
// grow.  The buffer comes from GK's heap calls (a plain heap block, freed
// with free()) and the lists from the span pool's blocks, which come from
// them too, so that the sweep reaches both.
struct Pool {
    double* d = nullptr;
    size_t used = 0, cap = 0;
    int spans = 0;
    bool failed = false;
    ~Pool() { free(d); }
};

// One for each thread that builds lists.
thread_local Pool t_pool;

int PoolSpan(void* context, int, double, double, int order, const double* aCV)
{
    auto* p = static_cast<Pool*>(context);
    const size_t need = 1 + 4 * (size_t)order;
    if (need > p->cap - p->used) {
        size_t cap = p->cap ? p->cap : 1024;
        while (need > cap - p->used) cap *= 2;
        auto* d = static_cast<double*>(gk_realloc(p->d, sizeof(double) * cap));
        if (!d) {
            p->failed = true;
            return 1;
        }
        p->d = d;
        p->cap = cap;
    }
    p->d[p->used] = order;
    memcpy(p->d + p->used + 1, aCV, sizeof(double) * 4 * (size_t)order);
    p->used += need;
    ++p->spans;
    return 0;
}

// The curve's spans as one pooled list: false, the list untouched, when
// memory runs out.
bool PoolCurveSpans(BEZLIST* to, KV_CURVE* curve)
{
    Pool& pool = t_pool;
    pool.used = 0;
    pool.spans = 0;
    pool.failed = false;
    EachKvCurveBezierSpan(curve, &pool, PoolSpan);
    if (pool.failed) return false;
    const int n = pool.spans;
    if (n == 0) {
        *to = BEZLIST{};
        return true;
    }
    const size_t points = pool.used - (size_t)n;
    auto* bez =
        static_cast<BEZIER*>(TakeBezlistSlot(sizeof(BEZIER) * (size_t)n + sizeof(double) * points));
    if (!bez) return false;
    auto* cv = reinterpret_cast<double*>(bez + n);
    const double* from = pool.d;
    for (int i = 0; i < n; ++i) {
        const int order = (int)from[0];
        bez[i] = BEZIER{3, 1, order, cv};
        memcpy(cv, from + 1, sizeof(double) * 4 * (size_t)order);
        cv += 4 * order;
        from += 1 + 4 * order;
    }
    *to = BEZLIST{bez, n, n, 1};
    return true;
}

void RegenNodesKvobject(DISPLAYOBJ* node, int density)
{
    for (; node; node = node->next) {
        RegenNodesKvobject(node->child, density);
        ForgetKeptDlines(node->dlists);
        const int t = kv_type(node->kvobp);
        if (t == KV_CURVE_ID) {
            FreeBezlist(&node->bezlist);
            auto* curve = static_cast<KV_CURVE*>(node->kvobp);
            if (!PoolCurveSpans(&node->bezlist, curve)) {
                // No room to pool: span by span, as any list is made.
                AddKvCurveBezierSpans(&t_gather.list, curve);
                HandOver(&node->bezlist);
            }
        } else if (t == KV_FACE_ID) {
            FreeBezlist(&node->bezlist);
            AddKvFaceIsocurveSpans(&t_gather.list, static_cast<KV_FACE*>(node->kvobp));
            HandOver(&node->bezlist);
        }
    }
    (void)density;
}

void FreeNodeLists(DISPLAYOBJ* node)
{
    for (; node; node = node->next) {
        FreeNodeLists(node->child);
        ForgetKeptDlines(node->dlists);
        FreeBezlist(&node->bezlist);
    }
}

}  // namespace

void RegenBezlists(HEADER* header)
{
    if (header) RegenNodesKvobject(KvKvobject(header)->kvobject, KvKvobject(header)->isodensity);
}

void FreeBezlists(HEADER* header)
{
    if (header) FreeNodeLists(KvKvobject(header)->kvobject);
}

void FreeKvRenderMesh(HEADER* header)
{
    KVOBJHEADER* k = KvKvobject(header);
    free(k->meshpoints);
    free(k->meshnormals);
    free(k->meshu);
    free(k->meshv);
    free(k->meshfaces);
    free(k->meshfacenormals);
    k->meshpoints = k->meshnormals = k->meshu = k->meshv = k->meshfacenormals = nullptr;
    k->meshfaces = nullptr;
    k->meshpointcount = k->meshfacecount = 0;
}

int GetNodeScreenBox(DISPLAYOBJ* node, VIEWPORT* vp, double* out)
{
    DLIST* dl = node ? FindDlist(node->dlists, vp) : nullptr;
    if (!dl || !out || !dl->rect.valid) return 0;
    out[0] = dl->rect.xmin;
    out[1] = dl->rect.ymin;
    out[2] = dl->rect.xmax;
    out[3] = dl->rect.ymax;
    return 1;
}

// ------------------------------------------------------------ slots
namespace {

void FreeTree(DISPLAYOBJ* node)
{
    while (node) {
        DISPLAYOBJ* next = node->next;
        FreeTree(node->child);
        if (node->kvobp && node->kvobp->ksm_hanger != node)
            MessageBox(MainWindow, "Serious error - obj->kvobject->ksm_hanger != obj", nullptr,
                       MB_OK);
        // The kernel object may outlive its node (freed later, elsewhere):
        // it keeps no pointer to a slot given back.
        if (node->kvobp && node->kvobp->ksm_hanger == node) node->kvobp->ksm_hanger = nullptr;
        FreeBezlist(&node->bezlist);
        FreeDlists(&node->dlists);
        // The shown points were hidden before: cvptrs never belong to the node.
        free(node->points);
        free(node->pointflags);
        FreeDisplayNode(node);
        node = next;
    }
}

// Whether hiding ob's points has anything to take down before its tree is
// freed: shown points, an edit record or a curve copy on the node that
// holds them (the root, else whichever node the kernel object names).
bool ShowsPoints(const DISPLAYOBJ* root, const KV_OB* ob)
{
    if (!root || !ob || ob->ksm_hanger != root) return ob != nullptr;
    return root->pointmode || root->points || root->pointflags || root->editinfo ||
           root->nurb.cv || root->nurb.knot;
}

// What the program can reach of h: its highlight, its place in the object
// list, its shown points and its display tree.  The kernel object it wraps.
KV_OB* TakeDownKvObject(HEADER* h)
{
    if (!g_lit.empty()) g_lit.erase(h);
    KVOBJHEADER* k = KvKvobject(h);
    UnhookObject(h);
    KV_OB* ob = k->kvobject ? k->kvobject->kvobp : nullptr;
    if (ShowsPoints(k->kvobject, ob)) SetKvPointsMode(ob, 0);
    FreeTree(k->kvobject);
    k->kvobject = nullptr;
    return ob;
}

int FreeKvObject(HEADER* h)
{
    FreeDetachedKvObject(h, TakeDownKvObject(h));
    return 1;
}

}  // namespace

bool DetachKvObject(HEADER* h, KV_OB** ob)
{
    *ob = nullptr;
    if (!ObjectClasses || ObjectClasses[h->class_index].Free != FreeKvObject) return false;
    *ob = TakeDownKvObject(h);
    return true;
}

void FreeDetachedKvObject(HEADER* h, KV_OB* ob)
{
    FreeKvRenderMesh(h);
    free(h);
    kv_delete(&ob);
}

void PrefetchKvObjectFree(HEADER* h, int step, bool kernel)
{
    // Each step reads only what the step before fetched.
    DISPLAYOBJ* node = KvKvobject(h)->kvobject;
    if (!node) return;
    const auto fetch = [](const void* p) { __builtin_prefetch(p); };
    if (step == 3) {
        fetch(reinterpret_cast<const char*>(node) - sizeof(void*));  // its pool slot's head
        fetch(&node->dlists);
        return;
    }
    if (step == 2) {
        fetch(node->kvobp);
        if (node->bezlist.pooled) fetch(reinterpret_cast<const char*>(node->bezlist.bez) - sizeof(void*));
        fetch(node->dlists);
        return;
    }
    if (kernel) kv_delete_prefetch(node->kvobp, 1 - step);
    // The display lists' records, one further along the chain each step,
    // with the head of the chord slot of the record reached.
    DLIST* d = node->dlists;
    for (int i = 0; d && i < 1 - step; ++i) d = d->next;
    if (d) {
        if (d->pooledlines) fetch(reinterpret_cast<const char*>(d->lines) - sizeof(void*));
        fetch(d->next);
    }
}

namespace {

void FreeNodeDlist(DISPLAYOBJ* node, VIEWPORT* vp)
{
    for (; node; node = node->next) {
        FreeNodeDlist(node->child, vp);
        FreeDlistForViewport(&node->dlists, vp);
    }
}

void FreeKvDlist(HEADER* h, VIEWPORT* vp)
{
    FreeNodeDlist(KvKvobject(h)->kvobject, vp);
}

int RootPointMode(HEADER* h)
{
    DISPLAYOBJ* root = KvKvobject(h)->kvobject;
    return root ? root->pointmode : 0;
}

int CanDeleteKv(HEADER* h)
{
    return RootPointMode(h) == 0;
}

HEADER* CopyKvObject(HEADER* h)
{
    KVOBJHEADER* src = KvKvobject(h);
    if (!src->kvobject) return nullptr;
    HEADER* c = NewKvObject(kv_copy(src->kvobject->kvobp));
    if (!c) return nullptr;
    KVOBJHEADER* k = KvKvobject(c);
    if (const int mode = RootPointMode(h)) {
        // The copy shows the same points with the same ones selected; one
        // that cannot show them is no copy of what the user sees.
        SetKvPointsMode(k->kvobject->kvobp, mode);
        DISPLAYOBJ *from = src->kvobject, *to = k->kvobject;
        if (!to->pointmode) {
            ObjectClasses[c->class_index].Free(c);
            return nullptr;
        }
        if (from->pointflags && to->npoints == from->npoints)
            memcpy(to->pointflags, from->pointflags, (size_t)to->npoints);
    } else {
        SetNodeHighlight(k->kvobject, (h->flags & kHeaderSelected) ? 1 : 0);
    }
    c->layer = h->layer;
    c->red = h->red, c->green = h->green, c->blue = h->blue, c->shine = h->shine;
    c->flags = (c->flags & ~kHeaderSelected) | (h->flags & kHeaderSelected);
    c->texture = h->texture ? strdup(h->texture) : nullptr;
    c->bump = h->bump ? strdup(h->bump) : nullptr;
    c->transparency = h->transparency;
    k->isodensity = src->isodensity;
    const int np = src->meshpointcount, nf = src->meshfacecount;
    auto dup = [](const void* p, size_t bytes) -> void* {
        if (!p || !bytes) return nullptr;
        void* q = malloc(bytes);
        if (q) memcpy(q, p, bytes);
        return q;
    };
    k->meshpoints = static_cast<double*>(dup(src->meshpoints, sizeof(double) * 3 * np));
    k->meshnormals = static_cast<double*>(dup(src->meshnormals, sizeof(double) * 3 * np));
    k->meshu = static_cast<double*>(dup(src->meshu, sizeof(double) * np));
    k->meshv = static_cast<double*>(dup(src->meshv, sizeof(double) * np));
    k->meshfaces = static_cast<int32_t*>(dup(src->meshfaces, sizeof(int32_t) * 3 * nf));
    k->meshfacenormals = static_cast<double*>(dup(src->meshfacenormals, sizeof(double) * 3 * nf));
    const bool lost = (np && (!k->meshpoints || !k->meshnormals || !k->meshu || !k->meshv)) ||
                      (nf && (!k->meshfaces || !k->meshfacenormals));
    if (lost)
        FreeKvRenderMesh(c);
    else
        k->meshpointcount = np, k->meshfacecount = nf;
    return c;
}

int NoRegion(HEADER*, VIEWPORT*, void*, const double*, const double*, int)
{
    return 0;
}

KV_OB* RootKvObject(HEADER* h)
{
    DISPLAYOBJ* root = KvKvobject(h)->kvobject;
    return root ? root->kvobp : nullptr;
}

int KvPointsOn(HEADER* h)
{
    SetKvPointsMode(RootKvObject(h), 1);
    return 1;
}

int KvPointsOff(HEADER* h)
{
    SetKvPointsMode(RootKvObject(h), 0);
    return 1;
}

int KvPointsAreOn(HEADER* h)
{
    return RootPointMode(h) != 0;
}

int KvGetPoints(HEADER* h, double** points, uint8_t** selected, int* count)
{
    DISPLAYOBJ* root = KvKvobject(h)->kvobject;
    if (!root || !root->pointmode) return NoPoints(h, points, selected, count);
    RefreshKvPoints(root->kvobp);
    if (points) *points = root->points;
    if (selected) *selected = root->pointflags;
    if (count) *count = root->npoints;
    return 1;
}

// The shown points are the tree's own arrays: nothing comes back.
int KvPutPoints(HEADER* h, double** points, uint8_t** selected, int* count)
{
    NoPoints(h, points, selected, count);
    return 1;
}

int KvSelect(HEADER* h)
{
    if (RootPointMode(h)) return 0;
    SetPlainly(KvKvobject(h)->kvobject, SelectIndex ? SelectIndex : 1);
    h->flags |= kHeaderSelected;
    return 1;
}

int KvUnselect(HEADER* h)
{
    DISPLAYOBJ* root = KvKvobject(h)->kvobject;
    if (root && root->pointmode) {
        if (root->pointflags) memset(root->pointflags, 0, (size_t)root->npoints);
        return 1;
    }
    h->flags &= ~kHeaderSelected;
    SetPlainly(root, 0);
    return 1;
}

}  // namespace

int RegisterKvObjectClass()
{
    if (!ObjectClasses || ObjectClassCount >= kMaxObjectClasses) return 0;
    auto* name = static_cast<char*>(calloc(64, 1));
    if (!name) return 0;
    strcpy(name, "kv_object");
    OBJCLASS* c = &ObjectClasses[NewObjectClass()];
    c->name = name;
    c->Free = FreeKvObject;
    c->FreeDlist = FreeKvDlist;
    c->CanDelete = CanDeleteKv;
    c->MakeCopy = CopyKvObject;
    c->selectrgn = NoRegion;
    FillKvDrawSlots(c);
    FillKvFileSlots(c);
    c->SetPointsOn = KvPointsOn;
    c->SetPointsOff = KvPointsOff;
    c->PointsAreOn = KvPointsAreOn;
    c->GetPoints = KvGetPoints;
    c->PutPoints = KvPutPoints;
    c->Select = KvSelect;
    c->Unselect = KvUnselect;

    kv_init();
    InstallHooks();
    kv_set_print_fn(PrintLine);
    kv_clear_flag2();
    kv_check_mode_off();
    kv_set_angle_tol(1.5);
    return 1;
}

// ------------------------------------------------------------ commands
namespace {

void PrintTree(DISPLAYOBJ* node)
{
    for (; node; node = node->next) {
        ConsolePrintf(
            "%s ptr %p parent %p  next %p  prev %p  child %p  twin %p  kvobp %p hanger %p\n",
            kv_type_to_name(kv_type(node->kvobp)), (void*)node, (void*)node->parent,
            (void*)node->next, (void*)node->prev, (void*)node->child, (void*)node->twin,
            (void*)node->kvobp, node->kvobp ? node->kvobp->ksm_hanger : nullptr);
        ConsolePrintf("    bezlist num = %d max = %d\n", node->bezlist.num, node->bezlist.max);
        for (DLIST* dl = node->dlists; dl; dl = dl->next)
            ConsolePrintf("    dlist viewptr = %p numlines = %d max = %d numpoints = %d max = %d\n",
                          (void*)dl->viewptr, dl->numlines, dl->maxlines, dl->numpoints,
                          dl->maxpoints);
        PrintTree(node->child);
        ConsolePrintf("\n");
    }
}

}  // namespace

int KvDebugCommand()
{
    const int kv = KvObjectClassIndex();
    for (HEADER* h = FirstHeader; h; h = h->next)
        if (h->class_index == kv && (h->flags & kHeaderSelected)) PrintTree(KvKvobject(h)->kvobject);
    return 1;
}

int CpCommand()
{
    int value = ConstParamDensity;
    if (GetInteger("Constant parameter density", 1, &value) != 0) return 0;
    ConstParamDensity = value;
    return 1;
}

int SetCheckCommand()
{
    KvCheckFlag = !KvCheckFlag;
    ConsolePrintf(KvCheckFlag ? "Checking is on\n" : "Checking is off\n");
    return 1;
}
