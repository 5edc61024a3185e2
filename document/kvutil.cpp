// kvutil.cpp - small operations on kernel objects of the document.
#include "document/kvutil.h"

#include "core/console.h"
#include "core/list.h"
#include "core/vecmath.h"
#include "document/kvobject.h"
#include "document/kvpoints.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "view/getobj.h"
#include "view/viewport.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Walks a circular chain joined by next pointers, starting at first; a null first calls nothing.
// The successor is read before fn runs, so fn may change the link of the node it is given. A null
// next also ends the walk, so an open chain works too. Lists, shells, faces and boundaries are all
// traversed through it.
template <class T, class F> void EachInRingKvutil(T* first, F fn)
{
    T* p = first;
    if (p) do {
            T* next = p->next;
            fn(p);
            p = next;
        } while (p && p != first);
}

// The flag sits on each link, not on the list, so every link has to be visited. Callers check the
// type first, because their cast to KV_LIST is unchecked.
void SetOwned(KV_LIST* list, int owned)
{
    EachInRingKvutil(list->link0, [owned](KV_LIST_LINK* l) { l->owned = owned; });
}

}  // namespace

void clear_list_ownership(KV_OB* list)
{
    if (kv_type(list) != KV_LIST_ID) {
        ConsolePrintf("clear_list_ownership error - not an KV_LIST\n");
        return;
    }
    SetOwned(static_cast<KV_LIST*>(list), 0);
}

void SetListOwnership(KV_OB* list)
{
    if (kv_type(list) == KV_LIST_ID) SetOwned(static_cast<KV_LIST*>(list), 1);
}

namespace {

// The kernel objects directly below ob that carry their own nodes, in
// drawing order.
template <class F> void EachDrawnComponent(KV_OB* ob, F fn)
{
    switch (kv_type(ob)) {
    case KV_SHELL_ID: EachInRingKvutil(static_cast<KV_SHELL*>(ob)->face0, fn); break;
    case KV_FACE_ID:
        // A boundary gets no level of its own: the trimmed edges of all loops follow each other as
        // direct children of the face.
        EachInRingKvutil(static_cast<KV_FACE*>(ob)->ob, [&](KV_BOUNDARY* b) { EachInRingKvutil(b->te0, fn); });
        break;
    case KV_TEDGE_ID:
        if (KV_OB* e = static_cast<KV_TEDGE*>(ob)->edge) fn(e);
        break;
    default: break;
    }
}

// Rebuilds one node and, by recursion, everything below it. The node's own prev and next are set
// by the caller: RelinkDisplayTree for the root, the parent's loop for the others. A component
// without a node is skipped together with what lies below it, and its neighbours are joined across
// the gap.
void Relink(KV_OB* ob, DISPLAYOBJ* parent, HEADER* header)
{
    DISPLAYOBJ* node = KvObjectNode(ob);
    if (!node) return;
    node->header = header;
    node->parent = parent;
    // Old links are cleared first, since an object without drawn components never reaches the code
    // that sets child.
    node->child = nullptr;
    node->twin = nullptr;
    if (kv_type(ob) == KV_TEDGE_ID)
        if (KV_TEDGE* twin = static_cast<KV_TEDGE*>(ob)->twin) node->twin = KvObjectNode(twin);
    DISPLAYOBJ* last = nullptr;
    EachDrawnComponent(ob, [&](KV_OB* c) {
        DISPLAYOBJ* cn = KvObjectNode(c);
        if (!cn) return;
        cn->prev = last;
        cn->next = nullptr;
        if (last)
            last->next = cn;
        else
            node->child = cn;
        last = cn;
        Relink(c, node, header);
    });
}

}  // namespace

int RelinkDisplayTree(KV_OB* kvobj)
{
    DISPLAYOBJ* node = KvObjectNode(kvobj);
    if (!node || !node->header) return 0;
    node->prev = node->next = nullptr;
    Relink(kvobj, nullptr, node->header);
    RegenBezlists(node->header);
    return 1;
}

int IsRootKvObject(KV_OB* kvobj)
{
    DISPLAYOBJ* node = KvObjectNode(kvobj);
    return node && !node->parent;
}

// A circle held as two or more splines does not count, nor does a bare spline that is not wrapped
// in a curve.
int IsKvCircleCurve(KV_OB* kvobj)
{
    if (kv_type(kvobj) != KV_CURVE_ID) return 0;
    auto* crv = static_cast<KV_CURVE*>(kvobj);
    return crv->nbs == 1 && crv->bs0 && crv->bs0->ctype == KV_BS_CIRCLE;
}

int IsKvCurveClosed(KV_OB* kvobj)
{
    switch (kv_type(kvobj)) {
    case KV_CURVE_ID: return kv_crv_is_closed(static_cast<KV_CURVE*>(kvobj));
    case KV_SPLINE_ID: return kv_bs_is_closed(static_cast<KV_SPLINE*>(kvobj));
    default: return 0;
    }
}

KV_CURVE* KvCurveCircle(KV_OB* curve)
{
    double d[2], a[3], b[3], c[3];
    if (!curve || kv_domain(curve, d) != 0) return nullptr;
    // The middle sample halves the parameter range, not the length: a domain of 2 to 6 is
    // evaluated at 2, 4 and 6.
    if (kv_eval1_0(d[0], curve, a) != 0 || kv_eval1_0(0.5 * (d[0] + d[1]), curve, b) != 0 ||
        kv_eval1_0(d[1], curve, c) != 0)
        return nullptr;
    int status = 0;
    KV_CURVE* circle = kv_crv_circle_3pt(a, b, c, 3, &status);
    // A negative status rejects the circle even when one was built.
    if (circle && status < 0) kv_delete(reinterpret_cast<KV_OB**>(&circle));
    return circle;
}

int IsPointOnKvCurve(const double* point, KV_OB* curve)
{
    if (!curve || !point) return 0;
    double t = 0.0, p[3];
    // A failed search or evaluation counts as not on the curve. The comparison below is strict, so
    // a distance equal to the tolerance fails as well.
    if (kv_crv_closest_param(curve, point, 0, &t) < 0 || kv_eval1_0(t, curve, p) != 0) return 0;
    return PointDistance(p, point) < kv_tol_dist;
}

double KvDomainStart(KV_OB* kvobj)
{
    // The zeros give a result of 0 when kv_domain fails without writing a range.
    double d[4] = {0, 0, 0, 0};
    kv_domain(kvobj, d);
    return d[0];
}

double KvDomainEnd(KV_OB* kvobj)
{
    double d[4] = {0, 0, 0, 0};
    kv_domain(kvobj, d);
    return d[1];
}

int CompareDoubles(const void* a, const void* b)
{
    const double x = *static_cast<const double*>(a), y = *static_cast<const double*>(b);
    // Comparing instead of subtracting keeps small differences: 0.3 cut to an int would read as
    // equal.
    return x < y ? -1 : x > y ? 1 : 0;
}

void CleanParameterList(LIST* list, KV_OB* curve)
{
    if (!list || list->count < 1 || !curve) return;
    double d[4];
    if (kv_domain(curve, d) != 0) return;
    auto* v = static_cast<double*>(list->data);
    const int n = list->count;
    const double last = v[n - 1];
    // The difference is signed, so a value anywhere below the domain start is also raised to it:
    // with a domain from 0, both -0.5 and 1e-11 become 0.
    if (v[0] - d[0] < kv_tol_rel) v[0] = d[0];
    LIST out;
    InitList(&out, (int)sizeof(double), n);
    if (!AddListItem(&out, &v[0])) return;
    double kept = v[0];
    for (int i = 1; i < n; ++i) {
        // Measured from the last kept value, not the direct neighbour, so a run of tiny steps
        // cannot vanish as a whole once it has moved a full tolerance away.
        if (v[i] - kept < kv_tol_rel) continue;
        // When memory runs out the caller's list keeps its entries, apart from a possibly snapped
        // first value.
        if (!AddListItem(&out, &v[i])) {
            FreeList(&out);
            return;
        }
        kept = v[i];
    }
    auto* w = static_cast<double*>(out.data);
    // The input's last value replaces the last kept one, as it may have been dropped as a near
    // repeat: 0, 5, 5.00000000005 becomes 0, 5.00000000005.
    w[out.count - 1] = last;
    if (d[1] - last < kv_tol_rel) w[out.count - 1] = d[1];
    // The new storage passes to the caller's list, so out must not be freed afterwards.
    FreeList(list);
    *list = out;
}

void LinkTedgeCurves(KV_OB* kvobj)
{
    switch (kv_type(kvobj)) {
    case KV_TEDGE_ID: {
        auto* te = static_cast<KV_TEDGE*>(kvobj);
        // The curve holds a single owner, so if two trimmed edges share it the one visited last
        // wins. Edges of other kernel types are left unchanged.
        if (kv_type(te->edge) == KV_CURVE_ID) static_cast<KV_CURVE*>(te->edge)->owner = te;
        break;
    }
    case KV_BOUNDARY_ID:
        EachInRingKvutil(static_cast<KV_BOUNDARY*>(kvobj)->te0,
                   [](KV_TEDGE* te) { LinkTedgeCurves(te); });
        break;
    case KV_FACE_ID:
        EachInRingKvutil(static_cast<KV_FACE*>(kvobj)->ob, [](KV_BOUNDARY* b) { LinkTedgeCurves(b); });
        break;
    case KV_SHELL_ID:
        EachInRingKvutil(static_cast<KV_SHELL*>(kvobj)->face0, [](KV_FACE* f) { LinkTedgeCurves(f); });
        break;
    default: break;
    }
}

// Compacts the array in place; kept never exceeds i, so no point is overwritten before it has been
// read.
void DropRepeated2dPoints(double* points, int* count)
{
    if (!points || !count || *count < 1) return;
    const int n = *count;
    double lastx = points[2 * (n - 1)], lasty = points[2 * (n - 1) + 1];
    int kept = 1;
    for (int i = 1; i < n; ++i) {
        const double* p = points + 2 * i;
        if (PointsNearlyEqual2d(p, points + 2 * (kept - 1))) continue;
        points[2 * kept] = p[0];
        points[2 * kept + 1] = p[1];
        ++kept;
    }
    // The last kept slot takes the input's end point: (0,0), (1,0), (1.00005,0) becomes (0,0),
    // (1.00005,0). If all points are equal, just that end point remains.
    points[2 * (kept - 1)] = lastx;
    points[2 * (kept - 1) + 1] = lasty;
    *count = kept;
}

HEADER* KvObjectHeader(KV_OB* kvobj)
{
    DISPLAYOBJ* node = KvObjectNode(kvobj);
    return node ? node->header : nullptr;
}

KV_OB* GetObjectKvObject(HEADER* header)
{
    // The class is checked before the cast, because only headers of this class have the
    // KVOBJHEADER layout.
    if (!header || header->class_index != KvObjectClassIndex()) return nullptr;
    DISPLAYOBJ* root = reinterpret_cast<KVOBJHEADER*>(header)->kvobject;
    return root ? root->kvobp : nullptr;
}

void CopyKvObjectAttributes(KV_OB* source, KV_OB* target)
{
    HEADER* s = KvObjectHeader(source);
    HEADER* t = KvObjectHeader(target);
    if (!s || !t) return;
    CopyKvPointsMode(source, target);
    t->layer = s->layer;
    // Both names are duplicated before the target's are freed, so copying between objects that
    // share one header still reads valid strings.
    char* texture = s->texture ? strdup(s->texture) : nullptr;
    char* bump = s->bump ? strdup(s->bump) : nullptr;
    free(t->texture);
    free(t->bump);
    t->texture = texture;
    t->bump = bump;
    t->transparency = s->transparency;
    t->red = s->red, t->green = s->green, t->blue = s->blue, t->shine = s->shine;
}

int CreatePCurvesCommand()
{
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoFace;
    if (GetObj(&go) != 0 || kv_type(go.object) != KV_FACE_ID) return 0;
    UnhighlightAllObjects();
    auto* face = static_cast<KV_FACE*>(go.object);
    EachInRingKvutil(face->ob, [](KV_BOUNDARY* b) {
        EachInRingKvutil(b->te0, [](KV_TEDGE* te) {
            // The new document object gets a copy of the parameter curve, so the face keeps its
            // own.
            HEADER* h = NewKvObject(kv_copy(te->pedge));
            if (!h) return;
            CreateHeader(h);
            RegenObject(h);
            PaintObject(h);
        });
    });
    UpdateViewports();
    return 1;
}

KV_SPLINE* MakeKvLine(const double* line)
{
    // Starting from null makes the result null when kv_line produces no spline.
    KV_SPLINE* out = nullptr;
    kv_line(line, line + 3, &out);
    return out;
}
