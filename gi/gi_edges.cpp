// gi_edges.cpp - ejoin, emerge, esplit and the edge highlights.
#include "gi/gi_edges.h"

#include "document/kvobject.h"
#include "gi/gi_util.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/face/kv_flip_ob.h"
#include "kv/construct/face/kv_te_split.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_access.h"
#include "kv/topology/kv_te_join.h"
#include "kv/topology/kv_te_vertex.h"
#include "view/getobj.h"
#include "view/giobjects.h"
#include "view/giprompts.h"
#include "view/viewport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Edge filter words: no twin, a 3-D curve.
constexpr int kNaked = 0x200;
constexpr int kHas3d = 0x2000;

void DropEdges(KV_OB** ob)
{
    if (*ob) kv_delete(ob);
    *ob = nullptr;
}

// 0-based ring positions of a member from the ring's first member.
template <class T> int RingPos(T* first, T* member)
{
    int n = 0;
    for (T* m = first; m; m = m->next, ++n) {
        if (m == member) return n;
        if (m->next == first) break;
    }
    return -1;
}

template <class T> T* RingAt(T* first, int n)
{
    T* m = first;
    for (int i = 0; m && i < n; ++i) m = m->next;
    return m;
}

// Where a picked edge lies: its face, the face's shell, the top object
// (shell, or the face without one) and the three ring positions.
struct EDGEAT {
    KV_TEDGE* te;
    KV_FACE* face;
    KV_SHELL* shell;
    KV_OB* top;
    int fpos, bpos, epos;
    double pick[3];
};

bool Locate(EDGEAT* at)
{
    KV_BOUNDARY* b = at->te->owner;
    at->face = b ? b->owner : nullptr;
    if (!at->face) return false;
    at->shell = at->face->owner;
    at->top = at->shell ? static_cast<KV_OB*>(at->shell) : at->face;
    at->fpos = at->shell ? RingPos(at->shell->face0, at->face) : 0;
    at->bpos = RingPos(at->face->ob, b);
    at->epos = RingPos(b->te0, at->te);
    return at->fpos >= 0 && at->bpos >= 0 && at->epos >= 0;
}

// The same edge in the copy of its top object, by the ring positions.
KV_TEDGE* EdgeInCopy(const EDGEAT& at, KV_OB* copy, KV_FACE** face)
{
    KV_FACE* f = kv_type(copy) == KV_SHELL_ID ? RingAt(static_cast<KV_SHELL*>(copy)->face0, at.fpos)
                                              : static_cast<KV_FACE*>(copy);
    KV_BOUNDARY* b = f ? RingAt(f->ob, at.bpos) : nullptr;
    *face = f;
    return b ? RingAt(b->te0, at.epos) : nullptr;
}

// Picks a naked edge: 0, or -1 cancelled.
int PickNaked(EDGEAT* at, int subfilter)
{
    GETOBJ go;
    InitGetObj(&go);
    go.prompt = "Untwinned edge";
    go.typefilter = kGoEdge;
    go.subfilter = subfilter;
    if (GetObj(&go) != 0 || kv_type(go.object) != KV_TEDGE_ID) return -1;
    at->te = static_cast<KV_TEDGE*>(go.object);
    std::copy(go.pickpoint, go.pickpoint + 3, at->pick);
    GI_HighlightObject(at->te);
    return 0;
}

double EdgeTol(const KV_TEDGE* te)
{
    return std::max(te->e_tol, te->pe_tol);
}

// The two edges in copies of their top objects, their faces in one new
// shell from the first edge's face; null when a copy fails.
KV_SHELL* JoinCopies(const EDGEAT* at, KV_TEDGE** a, KV_TEDGE** b)
{
    const bool one = at[0].top == at[1].top;
    KV_OB* copy[2] = {kv_copy(at[0].top), one ? nullptr : kv_copy(at[1].top)};
    if (!copy[0] || (!one && !copy[1])) {
        for (KV_OB*& c : copy) DropEdges(&c);
        return nullptr;
    }
    KV_FACE* fa = nullptr;
    KV_FACE* fb = nullptr;
    *a = EdgeInCopy(at[0], copy[0], &fa);
    *b = EdgeInCopy(at[1], one ? copy[0] : copy[1], &fb);
    if (!*a || !*b) {
        for (KV_OB*& c : copy) DropEdges(&c);
        return nullptr;
    }
    if (!one) {
        // Two rings spliced into one.
        KV_FACE* an = fa->next;
        KV_FACE* bp = fb->prev;
        fa->next = fb;
        fb->prev = fa;
        bp->next = an;
        an->prev = bp;
    }
    for (KV_OB*& c : copy)
        if (c && kv_type(c) == KV_SHELL_ID) {
            static_cast<KV_SHELL*>(c)->face0 = nullptr;
            DropEdges(&c);
        }
    KV_SHELL* shell = kv_shell_from_faces(fa);
    if (!shell) {
        // The ring has no owner left: its faces go one by one.
        for (KV_FACE* f = fa; f;) {
            KV_FACE* next = f->next == fa ? nullptr : f->next;
            f->next = f->prev = f;
            f->owner = nullptr;
            KV_OB* o = f;
            DropEdges(&o);
            f = next;
        }
    }
    return shell;
}

}  // namespace

int ejoin()
{
    GI_BeginAction();
    EDGEAT at[2] = {};
    for (EDGEAT& e : at)
        if (PickNaked(&e, kNaked) != 0 || !Locate(&e)) return GI_Cancel();
    KV_TEDGE* a = nullptr;
    KV_TEDGE* b = nullptr;
    KV_SHELL* shell = JoinCopies(at, &a, &b);
    if (!shell) return GI_Cancel();
    double t = std::max(EdgeTol(at[0].te) + EdgeTol(at[1].te), kv_tol_dist);
    bool mated = false;
    for (;;) {
        GI_Printf("The current join tolerance is %g.", t);
        double dist = 0;
        if (kv_te_join(a, b, t, &dist) > 0) {
            mated = true;
            break;
        }
        GI_Printf("The distance between these edges is at least %g.", dist);
        int yes = 1;
        if (GI_AskYesNo("Do you want to increase the tolerance and try again?", 1, &yes) != 0 || !yes) break;
        double wider = 1.1 * dist;
        if (GI_GetNumber("New join tolerance", 1, dist, 0, 0.0, 0, 0, 1, &wider) != 0) break;
        t = wider;
    }
    KV_OB* made = shell;
    if (!mated) {
        DropEdges(&made);
        return GI_Cancel();
    }
    GI_Printf("Edges successfully mated.");
    GI_NotifyPick(at[0].top, at[0].pick);
    if (GI_AddObjectAndDraw(&made) != 0) return GI_Cancel();
    // Undo brings the objects back as they were deleted: without highlight.
    for (EDGEAT& e : at) GI_UnhighlightObject(e.te);
    if (at[0].top == at[1].top) {
        GI_DeleteObject(&at[0].top);
    } else {
        KV_OB* tops[2] = {at[0].top, at[1].top};
        GI_DeleteObjects(2, tops);
    }
    GI_EndAction();
    return 1;
}

namespace {

// The neighbour qualifies for a merge at the edge's start (its end against
// the edge's start) or end.
bool Mergeable(KV_TEDGE* te, KV_TEDGE* nb, bool at_start)
{
    if (!nb || nb == te || !nb->edge || nb->twin || !te->pedge || !nb->pedge) return false;
    double d[2], e[2], P[3], T[3], Q[3], U[3];
    if (kv_domain(te->pedge, d) != 0 || kv_domain(nb->pedge, e) != 0) return false;
    if (kv_eval1_tan(at_start ? d[0] : d[1], te->pedge, P, T) < 0) return false;
    if (kv_eval1_tan(at_start ? e[1] : e[0], nb->pedge, Q, U) < 0) return false;
    return T[0] * U[0] + T[1] * U[1] >= kv_cos_angle_tol;
}

// Replaces the edge's top object by its changed copy, the copy added
// first; the edge's highlight goes before the object does.
int ReplaceTop(KV_TEDGE* te, KV_OB** copy, const double* pick)
{
    KV_OB* top = kv_root_owner(te);
    GI_NotifyPick(top, pick);
    if (GI_AddObjectAndDraw(copy) != 0) return GI_Cancel();
    GI_UnhighlightObject(te);
    GI_DeleteObject(&top);
    GI_EndAction();
    return 1;
}

// The copy of the edge's top object and the edge in it; null on failure.
KV_OB* CopyWithEdge(KV_TEDGE* te, KV_TEDGE** same)
{
    *same = nullptr;
    KV_OB* top = kv_root_owner(te);
    int32_t path[7] = {};
    if (kv_topo_path(top, te, path) != 0) return nullptr;
    KV_OB* copy = kv_copy(top);
    KV_OB* found = nullptr;
    if (!copy || kv_topo_from_path(copy, path, &found) != 0 || kv_type(found) != KV_TEDGE_ID) {
        DropEdges(&copy);
        return nullptr;
    }
    *same = static_cast<KV_TEDGE*>(found);
    return copy;
}

}  // namespace

int emerge()
{
    GI_BeginAction();
    EDGEAT at = {};
    KV_TEDGE* prev = nullptr;
    KV_TEDGE* next = nullptr;
    for (;;) {
        if (PickNaked(&at, kNaked | kHas3d) != 0) return GI_Cancel();
        KV_TEDGE* te = at.te;
        GI_UnhighlightObject(te);
        if (te->twin || !te->edge) {
            GI_Printf("The edge must be naked.");
            continue;
        }
        prev = Mergeable(te, te->prev, true) ? te->prev : nullptr;
        next = Mergeable(te, te->next, false) ? te->next : nullptr;
        if (prev == next) next = nullptr;
        if (prev || next) break;
        GI_Printf("This edge cannot be joined with its neighbors.");
    }
    GI_HighlightObject(at.te);
    bool before = prev != nullptr;
    if (prev && next) {
        GI_Printf("Choose the neighboring edge to merge.");
        KV_TEDGE* chosen = nullptr;
        if (GI_ChooseEdge(&chosen) != 0 || (chosen != prev && chosen != next)) return GI_Cancel();
        before = chosen == prev;
    }
    KV_TEDGE* same = nullptr;
    KV_OB* copy = CopyWithEdge(at.te, &same);
    if (!copy) return GI_Cancel();
    KV_TEDGE* gone = before ? same : same->next;
    if (kv_te_merge_next(before ? same->prev : same, &gone) != 0) {
        DropEdges(&copy);
        return GI_Cancel();
    }
    return ReplaceTop(at.te, &copy, at.pick);
}

int esplit()
{
    GI_BeginAction();
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoEdge;
    go.subfilter = kHas3d;
    if (GetObj(&go) != 0 || kv_type(go.object) != KV_TEDGE_ID) return GI_Cancel();
    auto* te = static_cast<KV_TEDGE*>(go.object);
    GI_HighlightObject(te);
    double param = 0, P[3];
    if (GI_GetPointOnObjectNoOpt("Splitting point  ", te, &param, P) != 0) return GI_Cancel();
    double t = 0, s = 0, s2 = 0;
    if (kv_te_closest_params(te, P, &t, &s, te->twin ? &s2 : nullptr) != 0) {
        GI_Printf("Unable to split the edge at this point.");
        return GI_Cancel();
    }
    if (!te->twin) s2 = -s;
    double Q[3] = {}, coarse = 0;
    kv_eval1_0(t, kv_te_edge(te), Q);
    kv_get_tol_coarse(&coarse);
    const double d = std::sqrt((P[0] - Q[0]) * (P[0] - Q[0]) + (P[1] - Q[1]) * (P[1] - Q[1]) +
                               (P[2] - Q[2]) * (P[2] - Q[2]));
    const double L = 10 * coarse;
    if (d > L) {
        GI_Printf("The distance from the edge to the point you selected");
        GI_Printf("is %g, which is greater than ten times", d);
        GI_Printf("fitting tolerance (%g).  Be sure to", L);
        GI_Printf("choose a splitting point that is on the edge.");
        return GI_Cancel();
    }
    KV_TEDGE* same = nullptr;
    KV_OB* copy = CopyWithEdge(te, &same);
    if (!copy) return GI_Cancel();
    if (kv_te_split(same, t, s, s2) != 0) {
        GI_Printf("The edge was not split because the point you");
        GI_Printf("selected is too close to an end of the edge.");
        DropEdges(&copy);
        return GI_Cancel();
    }
    return ReplaceTop(te, &copy, go.pickpoint);
}

namespace {

// The edges under `ob` that mode lights.
void EdgesToLight(int mode, KV_OB* ob, std::vector<KV_OB*>& lit)
{
    if (!ob) return;
    const int type = kv_type(ob);
    if (type == KV_TEDGE_ID) {
        auto* te = static_cast<KV_TEDGE*>(ob);
        KV_OB* curve = kv_te_edge(te);
        bool on = false;
        if (mode == 0) on = !te->twin && te->edge;
        if (mode == 1) on = curve != nullptr;
        if (mode == 2) on = curve && kv_check(te) != 0;
        if (on) lit.push_back(te);
        return;
    }
    if (type != KV_BOUNDARY_ID && type != KV_FACE_ID && type != KV_SHELL_ID && type != KV_PART_ID &&
        type != KV_ASSEMBLY_ID)
        return;
    KV_OB* first = kv_get_component(ob, 0);
    for (KV_OB* m = first; m;) {
        EdgesToLight(mode, m, lit);
        m = kv_next(m);
        if (m == first) break;
    }
}

}  // namespace

// Each object is redrawn once, whatever the number of its lit edges; the
// viewports are updated by the caller.
int GI_HighlightEdges(int mode, KV_OB* ob)
{
    if (!ob) return 0;
    std::vector<KV_OB*> lit;
    EdgesToLight(mode, ob, lit);
    HighlightKvObjects(lit.data(), lit.size(), 1);
    return 0;
}

namespace {

// The pick, its highlight swapped for its edges'; the action stays open
// after a success so that they stay lit.
int ShowEdges(int mode)
{
    GI_BeginAction();
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoFace | kGoShell;
    if (GetObj(&go) != 0 || !go.object) return GI_Cancel();
    GI_UnhighlightObject(go.object);
    const int rc = GI_HighlightEdges(mode, go.object);
    UpdateViewports();
    return rc == 0 ? 1 : 0;
}

}  // namespace

int enaked()
{
    return ShowEdges(0);
}

int eshow()
{
    return ShowEdges(1);
}

int ebroken()
{
    return ShowEdges(2);
}
