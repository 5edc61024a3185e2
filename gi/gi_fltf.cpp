// gi_fltf.cpp - fltf and flte: rolling-ball fillets between picked faces
// and along creased mated edges.
#include "gi/gi_fillet.h"

#include "gi/gi_util.h"
#include "kv/construct/fillet/kv_fillet_faces.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_closest.h"
#include "view/getobj.h"
#include "view/giobjects.h"
#include "view/giprompts.h"

namespace {

// Sizes both the object and the pick point array in fltf and is also the selection limit, so a
// longer selection can't run past either array.
constexpr int kFltfMostFaces = 16;
// Sizes the edge array in flte. Picking stops at this limit, and so does the walk over a shell,
// which leaves any further creases unfilleted.
constexpr int kFlteMostEdges = 64;
// Mated edges that are not smooth; shells pass.
constexpr int kFlteCreaseFilter = 0x800;

// Accepts null. The pointer comes by value, so the caller's own pointer keeps its old value and
// must not be used afterwards.
void DropFillet(KV_OB* ob)
{
    if (ob) kv_delete(&ob);
}

// The unit normal of the face's surface at the point's closest parameters:
// 0, or -1.
int PickNormalFillet(KV_FACE* face, const double* pick, double* N)
{
    // P only receives the surface point that the evaluation also returns. The normal is that of
    // the bare surface: the face's flipnorm flag is not applied here, so callers correct for it
    // themselves.
    double uv[2], P[3];
    if (!face || !face->srf || kv_srf_closest_param(face->srf, pick, 0, uv) < 0) return -1;
    return kv_srf_pt_normal(uv[0], uv[1], face->srf, 1, P, N) < 0 ? -1 : 0;
}

// Callers use only the sign, to tell which side of a face a direction points to.
double DotFillet(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// A trimmed face the kernel left in a ring of lone pieces: the face taken
// out, the other pieces deleted.
void LoneFillet(KV_FACE* face)
{
    // A null face or a ring of one needs no work.
    if (!face || face->next == face) return;
    // The successor is read before g is deleted. Each piece is first made a ring of its own
    // without an owner, so that deleting it involves neither its neighbours nor the face being
    // kept. For a ring A, B, C with A kept, B and then C are deleted and A ends up linked to
    // itself.
    for (KV_FACE* g = face->next; g && g != face;) {
        KV_FACE* next = g->next;
        g->next = g->prev = g;
        g->owner = nullptr;
        DropFillet(g);
        g = next;
    }
    face->next = face->prev = face;
}

// The trimmed copy in the picked face's place: added first, so that a
// failed add keeps the picked face (the copy is freed with it).
void ReplaceFillet(KV_OB* picked, const double* pick, KV_FACE* trimmed)
{
    // The copy must stand alone before it is added, or the leftover pieces would still hang on its
    // ring.
    LoneFillet(trimmed);
    GI_NotifyPick(picked, pick);
    KV_OB* made = trimmed;
    if (GI_AddObjectAndDraw(&made) == 0) GI_DeleteObject(&picked);
}

}  // namespace

// Fillets the first picked face against each later one in turn. The pick points choose the side of
// each face on which the ball rolls. When trimming, the kernel works on copies, and a copy takes
// the place of its picked face only after its fillet has been tried.
int fltf()
{
    GI_BeginAction();
    KV_OB* faces[kFltfMostFaces] = {};
    double picks[kFltfMostFaces][3] = {};
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoFace;
    go.min = 2;
    go.max = kFltfMostFaces;
    go.objects = faces;
    go.pickpoints = picks;
    if (GetObjArray(&go) != 0 || go.count < 2) return GI_Cancel();
    const int count = go.count;
    int in_shell = 0;
    // One face with an owner is enough to set this, and the options question then gets 0 as its
    // second argument.
    for (int i = 0; i < count; ++i) in_shell |= static_cast<KV_FACE*>(faces[i])->owner != nullptr;
    double r = 0, tol = 0, angle = 0;
    int trim = 0, extend = 0;
    // The summary counts fillets: one per face after the first.
    if (GI_AskFilletOptions(count - 1, !in_shell, 1, &r, &trim, &extend, &tol, &angle) != 0)
        return GI_Cancel();
    KV_FACE* face0 = static_cast<KV_FACE*>(faces[0]);
    // F0 is carried through the whole loop, so with trimming each fillet cuts what the previous
    // ones left of the first face. Without trimming it is the document's own face and must not be
    // freed here.
    KV_FACE* F0 = trim ? static_cast<KV_FACE*>(kv_copy(face0)) : face0;
    double N0[3];
    if (!F0 || PickNormalFillet(F0, picks[0], N0) != 0) {
        // Only a copy may be dropped; without trimming F0 is the picked face itself.
        if (F0 != face0) DropFillet(F0);
        GI_UnhighlightObjects(count, faces);
        return GI_Cancel();
    }
    int failed = 0;
    int q = 1;
    for (; q < count; ++q) {
        KV_FACE* face = static_cast<KV_FACE*>(faces[q]);
        KV_FACE* Fq = trim ? static_cast<KV_FACE*>(kv_copy(face)) : face;
        double Nq[3];
        if (!Fq || PickNormalFillet(Fq, picks[q], Nq) != 0) {
            if (Fq != face) DropFillet(Fq);
            break;
        }
        // Vector from the first pick to this one. The ball should lie between the two picks, so
        // the radius is positive when a face's normal points toward the other pick.
        const double d[3] = {picks[q][0] - picks[0][0], picks[q][1] - picks[0][1],
                             picks[q][2] - picks[0][2]};
        // With picks (0,0,0) and (3,0,4) and N0 = (0,0,1), the product is 4 and r0 is +r.
        double r0 = DotFillet(d, N0) < 0 ? -r : r;
        // F0 is gone once a trimming fillet consumed it; the kernel then
        // refuses the pair.
        if (F0 && F0->flipnorm) r0 = -r0;
        // Seen from this face the other pick lies along -d, so the test is reversed. With d =
        // (3,0,4) and Nq = (-1,0,0) the product is -3 and rq is +r.
        double rq = DotFillet(d, Nq) > 0 ? -r : r;
        // The normal was taken from the surface, so a face flag that reverses it also reverses the
        // sign of the radius.
        if (Fq->flipnorm) rq = -rq;
        KV_OB* fillet = nullptr;
        // Both faces go in by address because the kernel may replace or consume them. F0 and Fq
        // have to be tested again after this call.
        const int st = kv_fillet_faces(&F0, r0, &Fq, rq, trim, extend, tol, angle, &fillet);
        GI_UnhighlightObject(face);
        failed = st < 0 || !fillet;
        if (fillet) {
            GI_AddObjectAndDraw(&fillet);
        } else if (trim) {
            GI_Printf("Unable to create fillet - try again without trimming.");
        } else if (extend) {
            GI_Printf("Unable to create fillet - try again without extending.");
        } else {
            GI_Printf("Unable to create fillet.");
        }
        // Without trimming the picked faces stay as they are, so there is nothing to put back.
        if (!trim) continue;
        if (Fq && Fq != face)
            ReplaceFillet(face, picks[q], Fq);
        else
            GI_Printf("Unable to trim face %d.", q + 1);
    }
    // A normal that could not be evaluated leaves the rest as they are.
    for (int i = q; i < count; ++i) GI_UnhighlightObject(faces[i]);
    // The first face takes part in every pair, so its highlight stays until the loop is over.
    GI_UnhighlightObject(face0);
    // The first face is replaced once, after the loop, when its copy carries the cuts of all the
    // fillets.
    if (trim) {
        if (!F0 || F0 == face0)
            GI_Printf("Unable to trim first face.");
        else
            ReplaceFillet(face0, picks[0], F0);
    }
    if (q < count && failed) GI_Printf("*Cancel*");
    GI_EndAction();
    return 1;
}

// Collects creased edges, either picked one by one or found by walking a shell, and then fillets
// each of them separately with the same options.
int flte()
{
    GI_BeginAction();
    GETOBJ go;
    InitGetObj(&go);
    go.prompt = "Select shell or creased edge";
    go.typefilter = kGoEdge | kGoShell;
    go.subfilter = kFlteCreaseFilter;
    if (GetObj(&go) != 0 || !go.object) return GI_Cancel();
    KV_OB* picked = go.object;
    KV_OB* edges[kFlteMostEdges] = {};
    int count = 0;
    if (kv_type(picked) == KV_TEDGE_ID) {
        // The first pick already fills slot 0. The second selection starts with a count of 1 and
        // adds behind it, and its minimum of 1 lets the user stop with a single edge.
        edges[0] = picked;
        GETOBJ more;
        InitGetObj(&more);
        more.prompt = "Select shell or creased edge";
        more.typefilter = kGoEdge;
        more.subfilter = kFlteCreaseFilter;
        more.min = 1;
        more.max = kFlteMostEdges;
        more.count = 1;
        more.objects = edges;
        if (GetObjArray(&more) != 0) return GI_Cancel();
        count = more.count;
    } else if (kv_type(picked) == KV_SHELL_ID) {
        KV_SHELL* shell = static_cast<KV_SHELL*>(picked);
        KV_FACE* f = shell->face0;
        // Faces, boundaries and trimming edges are closed rings, so each loop ends when the next
        // link is the starting element. The count is tested at all three levels so that a full
        // array stops the entire walk.
        for (; f && count < kFlteMostEdges; f = f->next == shell->face0 ? nullptr : f->next) {
            KV_BOUNDARY* b = f->ob;
            for (; b && count < kFlteMostEdges; b = b->next == f->ob ? nullptr : b->next) {
                KV_TEDGE* te = b->te0;
                for (; te && count < kFlteMostEdges; te = te->next == b->te0 ? nullptr : te->next) {
                    // The check gets the address of a copy of the pointer because it may put
                    // another edge there. That edge is the one stored, while te keeps the loop's
                    // place in the ring.
                    KV_TEDGE* crease = te;
                    if (!te->edge || !GI_IsCreasedEdge(&crease)) continue;
                    edges[count++] = crease;
                    // Found edges are highlighted here, and each loses its highlight below when
                    // its turn comes.
                    GI_HighlightObject(crease);
                }
            }
        }
        if (count == 0) {
            GI_Printf("  Only edges that lie on a crease between distinct faces can be ");
            GI_Printf("  filleted.  This shell does not have any such edges.");
            return GI_Cancel();
        }
    } else {
        return GI_Cancel();
    }
    double r = 0, tol = 0, angle = 0;
    int trim = 0, extend = 0;
    if (GI_AskFilletOptions(count, 0, 1, &r, &trim, &extend, &tol, &angle) != 0) return GI_Cancel();
    GI_NotifyPick(picked, go.pickpoint);
    for (int i = 0; i < count; ++i) {
        if (count == 1)
            GI_Printf("Filleting edge ...");
        else
            GI_Printf("Filleting edge %d ...", i + 1);
        GI_UnhighlightObject(edges[i]);
        KV_OB* fillet = nullptr;
        // A failed edge is only reported, and the loop goes on with the next one. Fillets already
        // added stay in the document.
        if (kv_fillet_edge(static_cast<KV_TEDGE*>(edges[i]), r, extend, tol, angle, &fillet) == 0 && fillet) {
            GI_Printf("  done.");
            GI_AddObjectAndDraw(&fillet);
        } else {
            // The call may fail and still leave an object behind, which is not added and so has to
            // be deleted.
            DropFillet(fillet);
            GI_Printf("  unable to create fillet.");
        }
    }
    GI_EndAction();
    return 1;
}
