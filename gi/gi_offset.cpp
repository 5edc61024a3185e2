// gi_offset.cpp - qmoffset and xtndf.
#include "gi/gi_offset.h"

#include "gi/gi_util.h"
#include "gk/gk_alloc.h"
#include "gk/nurb_srf.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_crv_offset.h"
#include "kv/construct/face/kv_face_crvs.h"
#include "kv/construct/face/kv_face_offset.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/topology/kv_access.h"
#include "kv/topology/kv_bnd_util.h"
#include "kv/topology/kv_face_natural.h"
#include "view/getobj.h"
#include "view/giobjects.h"
#include "view/giprompts.h"

#include <cmath>
#include <vector>

namespace {

// The distance qmoffset keeps for the run.
double OffsetDistance = 0.0;

// Deletes an object whose pointer may be null. The pointer comes by value, so the caller's own
// copy keeps the old address and must not be used afterwards.
void DropOffset(KV_OB* ob)
{
    if (ob) kv_delete(&ob);
}

// The faces of an offset's ring appended to out, each made a ring of its
// own (the shell join takes loose faces one by one).
void TakeRing(KV_OB* ob, std::vector<KV_FACE*>* out)
{
    // Takes ob over in either case: a result that is not a face is deleted here, a face ends up in
    // out.
    if (kv_type(ob) != KV_FACE_ID) {
        DropOffset(ob);
        return;
    }
    auto* first = static_cast<KV_FACE*>(ob);
    // The ring is collected in full before a link is changed, because resetting next during the
    // walk would cut off the faces not yet reached. The walk ends at a null next, back at the
    // first face, or at a face linked to itself.
    std::vector<KV_FACE*> ring;
    for (KV_FACE* f = first; f; f = f->next) {
        ring.push_back(f);
        if (f->next == first || f->next == f) break;
    }
    for (KV_FACE* f : ring) {
        f->next = f->prev = f;
        out->push_back(f);
    }
}

// The object's offset faces (nothing on a kernel failure).
void OffsetFaces(KV_OB* ob, double d, std::vector<KV_FACE*>* out)
{
    KV_OB* res = nullptr;
    if (kv_offset_face(ob, d, &res) == 0)
        TakeRing(res, out);
    else
        DropOffset(res);
}

// Adds the faces in order; those not added are freed.
void AddFaces(std::vector<KV_FACE*>& faces)
{
    // The add takes KV_OB pointers, hence the copy. The loop after it deletes each pointer still
    // set in obs, so it relies on GI_AddObjects to clear the entries it has taken over. Clearing
    // faces leaves the caller without stale pointers.
    std::vector<KV_OB*> obs(faces.begin(), faces.end());
    if (!obs.empty()) GI_AddObjects((int)obs.size(), obs.data());
    for (KV_OB* ob : obs) DropOffset(ob);
    faces.clear();
}

// Offsets a curve in its plane, guided by a picked point. got is the result of the distance prompt
// in offset(): 0 means a distance was entered, 1 asks for a curve through the point, and other
// values cancel.
int OffsetCurve(KV_CURVE* crv, const double* pick, int got)
{
    double n[3] = {0, 0, 0};
    const int planar = kv_crv_plane_normal(crv, n);
    if (planar != 1 && planar != -1) {
        GI_Printf("Curve must be planar.");
        return GI_Cancel();
    }
    // A straight curve has no plane of its own: the construction plane's.
    if (planar == -1) GI_GetCplane(nullptr, nullptr, nullptr, n);
    if (got != 0 && got != 1) return GI_Cancel();
    // A zero distance stands for the through-point mode: it selects the prompt and goes on to
    // kv_crv_offset together with the point. An entered distance of 0 has the same effect. The
    // zero is remembered, so the next offset proposes no distance.
    if (got == 1) OffsetDistance = 0.0;
    double P[3];
    if (GI_GetPoint(OffsetDistance == 0.0 ? "Through point" : "Side", pick, 0, P, nullptr, nullptr) != 0)
        return GI_Cancel();
    KV_OB* out = nullptr;
    if (kv_crv_offset(crv, n, OffsetDistance, P, 0, 0, &out) == 0 && out)
        GI_AddObjectAndDraw(&out);
    else
        DropOffset(out);
    GI_EndAction();
    return 1;
}

// When the shell cannot be carried as a whole, its faces are offset one at a time, the loose
// results are joined where possible, and both the joined shell and the leftover faces are added.
void OffsetShell(KV_SHELL* shell, double d)
{
    // A shell whose faces all move by one affine map (a sphere's) is offset
    // whole with its twins: nothing to join again.
    if (KV_SHELL* whole = kv_shell_offset_carried(shell, d)) {
        KV_OB* ob = whole;
        GI_AddObjectAndDraw(&ob);
        return;
    }
    std::vector<KV_FACE*> faces;
    KV_FACE* f = shell->face0;
    // The walk ends at a null link or back at face0; the count bounds it should the links do
    // neither.
    for (int n = 0; f && n < KV_MAX_STREAM_COUNT; ++n) {
        OffsetFaces(f, d, &faces);
        f = f->next;
        if (f == shell->face0) break;
    }
    if (faces.size() >= 2) {
        KV_SHELL* joined = nullptr;
        const int left = GI_JoinOffsetFaces((int)faces.size(), faces.data(), &joined);
        // The faces that stayed loose are now at the front, so shrinking to left cuts off just the
        // null tail. If three of five faces joined, left is 2 and those two go on to AddFaces.
        faces.resize(left < 0 ? 0 : left);
        if (joined) {
            KV_OB* ob = joined;
            GI_AddObjectAndDraw(&ob);
        }
    }
    AddFaces(faces);
}

}  // namespace

int GI_JoinOffsetFaces(int n, KV_FACE** faces, KV_SHELL** shell)
{
    if (!shell) return -1;
    *shell = nullptr;
    if (!faces || n < 0) return -1;
    if (n < 2) return n;
    double coarse = 0;
    kv_get_tol_coarse(&coarse);
    const double tol = 2 * coarse;
    // The shell takes faces[0] over, so that entry is cleared once the shell exists. If it cannot
    // be made, all n faces are still the caller's.
    KV_SHELL* sh = kv_shell_from_faces(faces[0]);
    if (!sh) return n;
    faces[0] = nullptr;
    // A face may touch nothing in the shell yet meet a neighbour that is added later, so the list
    // is gone through again. Four faces get 3 passes, ten faces get the limit of 5.
    const int passes = n - 1 < 5 ? n - 1 : 5;
    for (int pass = 0; pass < passes; ++pass)
        for (int i = 1; i < n; ++i) {
            KV_FACE* f = faces[i];
            if (!f) continue;
            int st = 0;
            int r = kv_shell_add_face(sh, f, tol, &st);
            // Without the restore after the second failure, a face that stays loose would enter
            // the next pass, or return to the caller, turned over.
            if (r < 1) {
                f->flipnorm = !f->flipnorm;
                r = kv_shell_add_face(sh, f, tol, &st);
                if (r < 1) f->flipnorm = !f->flipnorm;
            }
            if (r > 0) faces[i] = nullptr;
        }
    KV_FACE* first = sh->face0;
    if (first && first->next == first) {
        // Nothing joined: the face goes back, the shell is dropped.
        sh->face0 = nullptr;
        // With face0 and owner both cleared, shell and face no longer refer to each other, so
        // deleting the shell leaves the face alone.
        first->owner = nullptr;
        faces[0] = first;
        DropOffset(sh);
    } else {
        *shell = sh;
    }
    // Compacts in place: left is at most i, so no face is overwritten before it is read. {null, B,
    // null, D} becomes {B, D, null, null} and 2 is returned.
    int left = 0;
    for (int i = 0; i < n; ++i)
        if (faces[i]) faces[left++] = faces[i];
    for (int i = left; i < n; ++i) faces[i] = nullptr;
    return left;
}

int offset()
{
    GI_BeginAction();
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoCurve | kGoFace | kGoShell;
    if (GetObj(&go) != 0 || !go.object) return GI_Cancel();
    KV_OB* ob = go.object;
    // The prompt works on a copy, so a cancelled prompt leaves the remembered distance as it was.
    double d = OffsetDistance;
    const int got = GI_GetDistance("Offset distance", go.pickpoint, 0, 0.0, 0, 0.0, 0,
                                   OffsetDistance != 0.0 ? 1 : -1, &d);
    if (got == 0) OffsetDistance = d;
    // Curves go on with got unchecked because 1 has a meaning there; for faces and shells anything
    // but 0 cancels.
    if (kv_type(ob) == KV_CURVE_ID) return OffsetCurve(static_cast<KV_CURVE*>(ob), go.pickpoint, got);
    if (got != 0) return GI_Cancel();
    std::vector<KV_FACE*> faces;
    // A shell with a single component is unwrapped to its face0 and offset as a lone face, which
    // skips the joining.
    if (kv_type(ob) == KV_SHELL_ID && kv_num_components(ob) != 1) {
        OffsetShell(static_cast<KV_SHELL*>(ob), OffsetDistance);
    } else {
        if (kv_type(ob) == KV_SHELL_ID) ob = static_cast<KV_SHELL*>(ob)->face0;
        OffsetFaces(ob, OffsetDistance, &faces);
        AddFaces(faces);
    }
    GI_EndAction();
    return 1;
}

namespace {

void FreeNurbSrfOffset(GK_NURBSRF* s)
{
    gk_free(s->cv);
    gk_free(s->knot[0]);
    gk_free(s->knot[1]);
    *s = GK_NURBSRF{};
}

// The side of the face's surface the edge lies on (1 v = vmin, 2 u = umax,
// 3 v = vmax, 4 u = umin), by the ends of its p-curve; 0 when they cannot
// be evaluated.
int EdgeSide(KV_TEDGE* te, KV_SURFACE* srf)
{
    double t[2], d[4], P0[4] = {0, 0, 0, 0}, P1[4] = {0, 0, 0, 0};
    if (!te->pedge || kv_domain(te->pedge, t) != 0 || kv_domain(srf, d) != 0 ||
        kv_eval1_0(t[0], te->pedge, P0) < 0 || kv_eval1_0_left(t[1], te->pedge, P1) < 0)
        return 0;
    const double umin = d[0], vmin = d[1], umax = d[2], vmax = d[3];
    // An edge along a side keeps one parameter nearly constant, so the coordinate that changes
    // less gives the direction and the nearer bound gives the side. On a domain of 0 to 10 by 0 to
    // 5, ends (10, 0) and (10, 5) differ by 0 in u and 5 in v; u = 10 lies at umax, so the side is
    // 2.
    if (std::fabs(P0[0] - P1[0]) < std::fabs(P0[1] - P1[1]))
        return std::fabs(P0[0] - umin) > std::fabs(P0[0] - umax) ? 2 : 4;
    return std::fabs(P0[1] - vmax) < std::fabs(P0[1] - vmin) ? 3 : 1;
}

}  // namespace

// Asks until the picked edge belongs to a natural face without an owner, extends that face's
// surface in its GK form, and puts a new face in place of the old one.
int xtndf()
{
    GI_BeginAction();
    KV_TEDGE* te = nullptr;
    KV_FACE* face = nullptr;
    double pick[3] = {0, 0, 0};
    for (;;) {
        GETOBJ go;
        InitGetObj(&go);
        go.typefilter = kGoEdge;
        go.subfilter = 0x200;  // naked edges
        go.prompt = "Edge to extend";
        if (GetObj(&go) != 0 || kv_type(go.object) != KV_TEDGE_ID) return GI_Cancel();
        te = static_cast<KV_TEDGE*>(go.object);
        face = kv_te_face(te);
        if (!face) return GI_Cancel();
        // go ends with this round of the loop, so the pick point is copied for GI_NotifyPick
        // further down.
        for (int k = 0; k < 3; ++k) pick[k] = go.pickpoint[k];
        GI_UnhighlightObject(te);
        if (kv_face_is_natural(face) == 0) {
            GI_Printf("The edge's surface is trimmed.  Before this surface can be extended, you need "
                      "to use \"untrim\" to remove the boundaries.");
            continue;
        }
        if (face->owner) {
            GI_Printf("The edge's surface belongs to a shell.  Before this surface can be extended, "
                      "you need to use \"xtra\" to extract it from its shell.");
            continue;
        }
        break;
    }
    GI_HighlightObject(face);
    GK_NURBSRF S{};
    if (GK_ConvertKV_SURFACEToNurbSrf(face->srf, &S) != 0) {
        FreeNurbSrfOffset(&S);
        return GI_Cancel();
    }
    const int side = EdgeSide(te, face->srf);
    static const char* const kWords[] = {"SMooth", "STraight"};
    int method = 1;
    double length = 0;
    // The terms are tested in order, so an unknown side ends the command before the user is asked
    // anything. method starts at 1, the STraight choice.
    if (side == 0 || GI_GetOption("Type of extension", 2, kWords, 1, &method) != 0 ||
        GI_GetDistance("Length of extension", nullptr, 2, 0.0, 0, 0.0, 0, 0, &length) != 0) {
        FreeNurbSrfOffset(&S);
        return GI_Cancel();
    }
    KV_SURFACE* srf = nullptr;
    const bool ok = GK_ExtendNurbSrf(method == 0 ? 0 : 1, length, side, 1, 1, &S) >= 0 &&
                    GK_ConvertNurbSrfToKV_SURFACE(&S, &srf) == 0 && srf;
    FreeNurbSrfOffset(&S);
    KV_FACE* ext = ok ? kv_face_from_srf(srf) : nullptr;
    if (!ext) {
        // The surface has no face to own it at this point, so it has to be deleted here.
        DropOffset(srf);
        return GI_Cancel();
    }
    // The new face is built from the bare surface, so the old face's orientation has to be copied
    // over.
    ext->flipnorm = face->flipnorm;
    GI_NotifyPick(face, pick);
    // Added first: a failed add keeps the old face.
    KV_OB* add = ext;
    if (GI_AddObjectAndDraw(&add) != 0) return GI_Cancel();
    KV_OB* old = face;
    GI_DeleteObject(&old);
    GI_EndAction();
    return 1;
}
