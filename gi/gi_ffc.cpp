// gi_ffc.cpp - ffc.
#include "gi/gi_ffc.h"

#include "gi/gi_patch.h"
#include "gi/gi_util.h"
#include "kv/construct/curve/kv_area.h"
#include "kv/construct/curve/kv_join.h"
#include "kv/construct/face/kv_face_crvs.h"
#include "kv/construct/face/kv_plane_face.h"
#include "kv/construct/kv_convert.h"
#include "kv/construct/split/kv_split_face.h"
#include "kv/construct/surface/kv_srf_planar_crv.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/topology/kv_bnd_mono.h"
#include "view/getobj.h"
#include "view/giobjects.h"

#include <vector>

namespace {

// Runs an interactive command that turns one to four picked curves or edges into a face. The
// number of picks when picking ends chooses the route: one closed curve gives a planar face with
// optional holes, two or four go straight to library builders, and three give a joined planar face
// or a fitted patch cut by the picks. Objects to be consumed collect in a vector, and they are
// deleted only after the result has been added to the document. A failed route yields a null
// result, which cancels the command and leaves the inputs alone.
constexpr int kFfcMaxUsed = 16;  // the outer curve and at most 15 holes

// Accepts null, so failure paths can call it unconditionally. The pointer arrives by value, so the
// caller's copy is not cleared and must not be used afterwards.
void DropFfc(KV_OB* ob)
{
    if (ob) kv_delete(&ob);
}

// Evaluates the object at both ends of its domain. S and E are usable only on true, since a later
// step can fail after S has been written.
bool EndsFfc(KV_OB* ob, double* S, double* E)
{
    double d[2];
    return ob && kv_domain(ob, d) == 0 && kv_eval1_0(d[0], ob, S) == 0 &&
           kv_eval1_0(d[1], ob, E) == 0;
}

// Compares squared lengths, which avoids a square root; a gap exactly equal to tol still counts as
// meeting.
bool MeetFfc(const double* a, const double* b, double tol)
{
    const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz <= tol * tol;
}

double CoarseFfc()
{
    double t = 0.01;
    kv_get_tol_coarse(&t);
    return t;
}

// A hole's curve brought onto the face's plane, running clockwise about N,
// as an inner boundary: null with the message when it cannot be used.
KV_BOUNDARY* HoleFfc(KV_OB* pick, const double* P, const double* N, const double* T,
                     const double* V)
{
    KV_OB* made = nullptr;
    kv_convert_to_crv(pick, &made);
    KV_CURVE* crv = made && kv_type(made) == KV_CURVE_ID ? reinterpret_cast<KV_CURVE*>(made)
                                                        : nullptr;
    // Zero covers both a pick that did not convert to a curve and a loop whose area sign about N
    // cannot be told, so one test rejects both.
    const int s = crv ? kv_crv_area_sign(crv, N) : 0;
    if (s == 0) {
        DropFfc(made);
        GI_Printf("Unable to use this loop.");
        return nullptr;
    }
    // A positive sign means counterclockwise about N, so the loop is turned round to run opposite
    // to the outer boundary.
    if (s > 0) kv_crv_reverse_ring(crv);
    kv_project_to_plane(crv, P, N);
    kv_crv_merge_bs(crv);
    kv_crv_split_kinks(crv);
    // On success the curve belongs to the boundary, so it is dropped here only when no boundary
    // comes back.
    KV_BOUNDARY* bnd = kv_bnd_from_planar_crv(&crv, P, N, T, V);
    if (!bnd) {
        DropFfc(crv);
        GI_Printf("Unable to make a boundary from this loop.");
        return nullptr;
    }
    return bnd;
}

// Inner loops picked into the face, each appended to the used objects.
void HolesFfc(KV_FACE* face, const double* P, const double* N, const double* T, const double* V,
              std::vector<KV_OB*>& used)
{
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoCurve;
    go.subfilter = 5;  // closed and planar
    go.flags |= kGoAcceptEnter;
    go.prompt = "Inner boundary loop";
    while ((int)used.size() < kFfcMaxUsed) {
        // Enter, cancel or any other nonzero result just ends hole picking; the face built so far
        // is kept.
        if (GetObj(&go) != 0 || !go.object) return;
        KV_BOUNDARY* bnd = HoleFfc(go.object, P, N, T, V);
        // An unusable loop is not counted or consumed, and the user is asked again.
        if (!bnd) continue;
        GI_HighlightObject(go.object);
        used.push_back(go.object);
        bnd->btype = 1;
        int status = 0;
        kv_bnd_split_monotone_all(bnd, &status);
        // Last in the ring, just before the outer boundary.
        KV_BOUNDARY* ob = face->ob;
        // The ring is circular with the outer boundary at its head, so ob->prev is the last hole,
        // or ob itself when there is none. Both links of bnd are set before ob->prev is
        // overwritten, because the old tail is still needed.
        bnd->prev = ob->prev;
        bnd->next = ob;
        ob->prev->next = bnd;
        ob->prev = bnd;
        bnd->owner = face;
    }
}

// The planar face of one closed pick with its holes; null when it fails.
KV_OB* OneFfc(KV_OB* pick, std::vector<KV_OB*>& used)
{
    KV_OB* made = nullptr;
    if (kv_convert_to_crv(pick, &made) != 0 || !made || kv_type(made) != KV_CURVE_ID) {
        DropFfc(made);
        return nullptr;
    }
    KV_CURVE* crv = reinterpret_cast<KV_CURVE*>(made);
    double P[3], T[3], V[3], N[3];
    if (kv_probe_frame(crv, P, T, V, N) != 0) {
        DropFfc(crv);
        return nullptr;
    }
    kv_project_to_plane(crv, P, N);
    kv_crv_merge_bs(crv);
    kv_crv_split_kinks(crv);
    double n[3] = {0, 0, 1};
    GI_GetCplane(nullptr, nullptr, nullptr, n);
    if (N[0] * n[0] + N[1] * n[1] + N[2] * n[2] < 0.75)
        for (int k = 0; k < 3; ++k) {
            // N and V are negated together so that the frame keeps its handedness with T
            // unchanged. This precedes the face build because the holes are later projected and
            // oriented with the same frame.
            N[k] = -N[k];
            V[k] = -V[k];
        }
    KV_FACE* face = kv_bld_planar_face(&crv, P, N, T, V);
    if (!face) {
        DropFfc(crv);
        return nullptr;
    }
    used.push_back(pick);
    HolesFfc(face, P, N, T, V, used);
    return face;
}

// The planar face of three coplanar curves joined end to end.
KV_OB* CoplanarFfc(KV_OB** picks)
{
    KV_OB *ab = nullptr, *abc = nullptr;
    KV_FACE* face = nullptr;
    // The second join runs only if the first succeeded; if either fails, face stays null and is
    // returned as the failure. The joined curves are temporaries, deleted either way, while the
    // picks are untouched.
    if (kv_crv_join2(picks[0], picks[1], &ab) == 0 && kv_crv_join2(ab, picks[2], &abc) == 0)
        kv_srf_planar_crv(abc, &face);
    DropFfc(ab);
    DropFfc(abc);
    return face;
}

// The three-curve face: coplanar curves joined, else a fitted patch cut
// by them.  *keep is set when the picks are to stay (an uncut patch).
KV_OB* ThreeFfc(KV_OB** picks, bool* keep)
{
    bool curves = true;
    for (int i = 0; i < 3; ++i) curves = curves && kv_type(picks[i]) == KV_CURVE_ID;
    double n[3];
    if (curves &&
        kv_crvs_coplanar(reinterpret_cast<KV_CURVE*>(picks[0]),
                         reinterpret_cast<KV_CURVE*>(picks[1]), n) == 1 &&
        kv_crvs_coplanar(reinterpret_cast<KV_CURVE*>(picks[1]),
                         reinterpret_cast<KV_CURVE*>(picks[2]), n) == 1)
        return CoplanarFfc(picks);
    KV_SURFACE* srf = nullptr;
    const int rc = GI_FitPatch(&srf, 3, picks);
    KV_OB* result = nullptr;
    int cut = 0;
    if (rc == 0) result = GI_FfcTrimPatch(srf, 3, picks, &cut);
    // The trim may hand back srf itself when no split took place; then it is the result and must
    // survive. Otherwise it is only a leftover.
    if (result != srf) DropFfc(srf);
    *keep = rc == 0 && !cut;
    return result;
}

}  // namespace

// Joins a and b at the first pair of ends that meet, then asks whether c spans the two free ends
// in either direction. For a from (0,0,0) to (1,0,0) and b from (1,1,0) to (1,0,0), E meets E1, so
// E becomes (1,1,0), and c must link (0,0,0) with (1,1,0).
bool GI_FfcThreeClose(KV_OB* a, KV_OB* b, KV_OB* c, double tol)
{
    double S[3], E[3], S1[3], E1[3], S2[3], E2[3];
    if (!EndsFfc(a, S, E) || !EndsFfc(b, S1, E1) || !EndsFfc(c, S2, E2)) return false;
    double* moved = nullptr;
    const double* to = nullptr;
    if (MeetFfc(E, S1, tol)) {
        moved = E;
        to = E1;
    } else if (MeetFfc(E, E1, tol)) {
        moved = E;
        to = S1;
    } else if (MeetFfc(S, S1, tol)) {
        moved = S;
        to = E1;
    } else if (MeetFfc(S, E1, tol)) {
        moved = S;
        to = S1;
    } else {
        return false;
    }
    for (int k = 0; k < 3; ++k) moved[k] = to[k];
    return (MeetFfc(S, S2, tol) && MeetFfc(E, E2, tol)) ||
           (MeetFfc(E, S2, tol) && MeetFfc(S, E2, tol));
}

// Returns srf itself, with *cut 0, when the split fails, and a separate region, with *cut 1, when
// it succeeds. The caller compares pointers to decide whether srf still has to be deleted.
KV_OB* GI_FfcTrimPatch(KV_SURFACE* srf, int n, KV_OB** picks, int* cut)
{
    if (cut) *cut = 0;
    if (!srf) return nullptr;
    KV_LIST* loop = reinterpret_cast<KV_LIST*>(kv_new(KV_LIST_ID));
    if (!loop) return nullptr;
    for (int i = 0; i < n; ++i) kv_list_add(loop, picks[i], 0);
    KV_LIST* parts = nullptr;
    KV_OB* loop_ob = loop;
    const int rc = loop->length == n ? kv_split_face(srf, loop, &parts) : -1;
    DropFfc(loop_ob);
    if (rc != 0 || !parts) return srf;
    if (parts->length != 2)
        GI_Printf("qmfcrvs:  trimmed list has %d parts - should have 2.\n", parts->length);
    // The region the loop encloses has the loop as its only boundary.
    KV_LIST_LINK* pick = parts->link0;
    KV_LIST_LINK* k = parts->link0;
    for (int i = 0; k && i < parts->length; ++i, k = k->next)
        if (k->ob && kv_num_components(k->ob) == 1) {
            pick = k;
            break;
        }
    KV_OB* region = pick ? pick->ob : nullptr;
    // Releases the region from the list before the list is deleted; otherwise it would be
    // destroyed with the other parts.
    if (pick) pick->owned = 0;
    DropFfc(parts);
    if (region && cut) *cut = 1;
    return region;
}

int ffc()
{
    GI_BeginAction();
    const double tol = CoarseFfc();
    KV_OB* picks[4] = {};
    int n = 0;
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoCurve | kGoEdge;
    go.prompt = "Select side";
    for (bool complete = false; !complete;) {
        // Recomputed on each pass because undo can lower n: undo needs one pick, Enter needs two.
        go.flags = n >= 1 ? go.flags | kGoAcceptUndo : go.flags & ~kGoAcceptUndo;
        go.flags = n >= 2 ? go.flags | kGoAcceptEnter : go.flags & ~kGoAcceptEnter;
        const int rc = GetObj(&go);
        if (rc == -1) return GI_Cancel();
        if (rc == 1) {
            complete = n >= 2;
        } else if (rc == 2) {
            if (n > 0) GI_UnhighlightObject(picks[--n]);
            picks[n] = nullptr;
        } else if (rc == 0 && go.object) {
            GI_HighlightObject(go.object);
            picks[n++] = go.object;
            double S[3], E[3];
            // One closed curve or three picks closing a triangle end picking at once, as does a
            // fourth pick. Three that do not close leave the prompt open for a fourth or Enter.
            if (n == 1)
                complete = EndsFfc(picks[0], S, E) && MeetFfc(S, E, tol);
            else if (n == 3)
                complete = GI_FfcThreeClose(picks[0], picks[1], picks[2], tol);
            else
                complete = n == 4;
        }
    }
    int side = 0;
    // Only the first pick sets the side, and only if it is an edge; the flag is the inverse of its
    // face's flipnorm. An edge without an owning face cancels the command.
    if (n >= 2 && kv_type(picks[0]) == KV_TEDGE_ID) {
        KV_BOUNDARY* b = reinterpret_cast<KV_TEDGE*>(picks[0])->owner;
        KV_FACE* f = b ? b->owner : nullptr;
        if (!f) return GI_Cancel();
        side = f->flipnorm == 0 ? 1 : 0;
    }
    KV_OB* result = nullptr;
    std::vector<KV_OB*> used;
    bool keep = false;
    if (n == 1) {
        result = OneFfc(picks[0], used);
    } else if (n == 2) {
        if (kv_face_from_2crvs(side, picks[0], picks[1], &result) != 0) result = nullptr;
    } else if (n == 3) {
        result = ThreeFfc(picks, &keep);
    } else if (kv_face_from_4crvs(side, picks[0], picks[1], picks[2], picks[3], &result) != 0) {
        result = nullptr;
        GI_Printf("A gap between the curve's ends is too big.");
    }
    // For a single pick the list was already filled by the planar route, holes included.
    if (n > 1) used.assign(picks, picks + n);
    // Added first; the inputs go only once the face is in the document.
    if (!result || GI_AddObjectAndDraw(&result) != 0) return GI_Cancel();
    if (!keep) GI_DeleteInputObjects((int)used.size(), used.data());
    GI_EndAction();
    return 1;
}
