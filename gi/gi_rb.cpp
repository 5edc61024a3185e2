// gi_rb.cpp - rb and ffblend: the picks, one blend record per mated edge
// (rb) or one for two faces (ffblend), the blend pipeline, and ffblend's
// cut of each face back to the piece under its pick.  A face inside a shell
// is cut in a copy of the shell that replaces it, so that no fragment lies
// over a face the shell still holds.
#include "gi/gi_rb.h"

#include "gi/gi_util.h"
#include "gk/gkmath.h"
#include "kv/construct/curve/kv_crv_on_face.h"
#include "kv/construct/curve/kv_improve.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/face/kv_flip_ob.h"
#include "kv/construct/split/kv_split_face.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/topology/kv_access.h"
#include "kv/topology/kv_pt_class.h"
#include "view/getobj.h"
#include "view/giobjects.h"
#include "view/giprompts.h"

#include <cstring>
#include <vector>

double GI_RbRadius = 1.0;

namespace {

// Passed on to the pick unchanged.
constexpr int kBallPickFlags = 0x200;
// Faces that belong to a shell.
constexpr int kShellFaces = 0x200000;
// Ends of a rail closer than this (squared) make it closed.
constexpr double kClosedRail2 = 1e-6;

void DropOb(KV_OB* ob)
{
    if (ob) kv_delete(&ob);
}

// One face pick: 0 with the face and the pick point, else GetObj's result.
int PickFace(const char* prompt, int filter, KV_FACE** face, double* pick)
{
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoFace;
    go.subfilter = filter;
    go.flags |= kBallPickFlags;
    go.prompt = prompt;
    const int rc = GetObj(&go);
    if (rc != 0) return rc;
    if (!go.object || kv_type(go.object) != KV_FACE_ID) return -1;
    *face = static_cast<KV_FACE*>(go.object);
    if (pick) std::memcpy(pick, go.pickpoint, sizeof go.pickpoint);
    GI_HighlightObject(*face);
    return 0;
}

// The edge's 3-D curve (its own, else its twin's) copied as a curve and
// improved: null out of memory.
KV_CURVE* SpineOfEdge(KV_TEDGE* te, double tol)
{
    KV_OB* copy = kv_copy(kv_te_edge(te));
    if (copy && kv_type(copy) == KV_SPLINE_ID) {
        KV_CURVE* crv = kv_crv_from_bs(static_cast<KV_SPLINE*>(copy));
        if (!crv) DropOb(copy);
        copy = crv;
    }
    if (!copy) return nullptr;
    auto* spine = static_cast<KV_CURVE*>(copy);
    kv_crv_improve(spine, 1, 1, 1, tol);
    return spine;
}

// The face across a mated edge, or null.
KV_FACE* TwinFace(KV_TEDGE* te)
{
    KV_TEDGE* twin = te->twin;
    return twin && twin->owner ? twin->owner->owner : nullptr;
}

// Rail i copied and, when open, extended on face i at its start and end:
// null without a rail or a copy.
KV_CURVE* TrimCutter(GI_BALLBLEND* b, int i)
{
    if (!b->rail[i]) return nullptr;
    KV_CURVE* R = kv_crv_copy(b->rail[i], nullptr);
    if (!R) return nullptr;
    double d[2], P0[3], P1[3];
    if (kv_domain(R, d) == 0 && kv_eval1_0(d[0], R, P0) >= 0 && kv_eval1_0(d[1], R, P1) >= 0 &&
        !GK_PointsWithinTolerance(3, P0, P1, kClosedRail2)) {
        kv_crv_extend_on_face(b->face[i], &R, 0, b->tolerance, nullptr);
        kv_crv_extend_on_face(b->face[i], &R, 1, b->tolerance, nullptr);
    }
    return R;
}

// 1 when the pick's closest (u, v) on the fragment is found and not
// classified outside it.
bool UnderPick(KV_FACE* f, const double* pick)
{
    double uv[2];
    if (kv_srf_closest_param(f->srf, pick, 0, uv) < 0) return false;
    int flag = 0;
    return kv_pt_in_face(uv[0], uv[1], f->ob, &flag) != 0;
}

// A face standing alone split by R: the fragments under the pick added,
// the others deleted; the face deleted once a fragment took its place.
void TrimLoneFace(KV_FACE* face, KV_CURVE* R, const double* pick)
{
    KV_LIST* list = nullptr;
    const int n = kv_split_face_crv(face, R, &list);
    if (n > 0 && list) {
        bool added = false;
        KV_LIST_LINK* k = list->link0;
        for (int j = 0; k && j < list->length; ++j, k = k->next) {
            if (!k->ob || kv_type(k->ob) != KV_FACE_ID) continue;
            if (!UnderPick(static_cast<KV_FACE*>(k->ob), pick)) continue;
            KV_OB* fragment = k->ob;
            k->owned = 0;
            k->ob = nullptr;
            if (GI_AddObjectAndDraw(&fragment) == 0) added = true;
        }
        if (added) {
            KV_OB* old = face;
            GI_DeleteObject(&old);
        }
    }
    DropOb(list);
}

// The cut of one or two faces of one top-level object, made in its copy.
struct SHELLCUT {
    KV_FACE* face[2];   // the document's faces, face[1] null for one
    KV_CURVE* cut[2];   // their cutters
    const double* pick[2];
    int32_t path[7];    // face[1] within the top-level object
    double tol;
};

// Face split inside its shell, the pieces not under the pick taken out:
// 0 none split, 1 split, -1 split with no piece under the pick (or a piece
// that could not be taken out).
int CutInShell(KV_FACE* face, KV_CURVE* R, const double* pick, double tol)
{
    KV_SHELL* shell = face->owner;
    KV_FACE* stop = face->next;
    const int check = kv_check_on;
    kv_check_on = 0;
    const int n = kv_face_split_in_shell(face, tol, R);
    kv_check_on = check;
    if (n <= 0) return 0;
    std::vector<KV_FACE*> away;
    bool kept = false;
    KV_FACE* g = face;
    do {
        if (UnderPick(g, pick))
            kept = true;
        else
            away.push_back(g);
        g = g->next;
    } while (g && g != stop && g != face);
    if (!kept) return -1;
    for (KV_FACE* p : away) {
        if (kv_shell_remove_face(shell, p) != 1) return -1;
        DropOb(p);
    }
    return 1;
}

// GI_ReplaceSubObject's change: both faces found in the copy before either
// is cut; the copy is kept when a face was cut and none lost every piece.
int CutInCopy(KV_OB* sub, void* data)
{
    auto* c = static_cast<SHELLCUT*>(data);
    KV_FACE* in_copy[2] = {static_cast<KV_FACE*>(sub), nullptr};
    if (c->face[1]) {
        KV_OB* same = nullptr;
        if (kv_topo_from_path(kv_root_owner(sub), c->path, &same) != 0 || kv_type(same) != KV_FACE_ID)
            return -1;
        in_copy[1] = static_cast<KV_FACE*>(same);
    }
    int cut = 0;
    for (int j = 0; j < 2 && in_copy[j]; ++j) {
        const int r = CutInShell(in_copy[j], c->cut[j], c->pick[j], c->tol);
        if (r < 0) return -1;
        cut += r;
    }
    return cut > 0 ? 0 : -1;
}

}  // namespace

// ------------------------------------------------------------------ rb

void GI_RbFreeRing(GI_BALLBLEND* ring)
{
    if (!ring) return;
    ring->prev->next = nullptr;
    while (ring) {
        GI_BALLBLEND* next = ring->next;
        GI_BallFree(ring);
        DropOb(ring->result);
        kv_free(&ring, sizeof *ring);
        ring = next;
    }
}

int GI_RbEdgeRecords(KV_FACE* face, double radius, double tol, GI_BALLBLEND** ring)
{
    *ring = nullptr;
    KV_TEDGE* te0 = face->ob ? face->ob->te0 : nullptr;
    for (KV_TEDGE* te = te0; te; te = te->next == te0 ? nullptr : te->next) {
        KV_FACE* other = TwinFace(te);
        if (!other) continue;
        auto* b = static_cast<GI_BALLBLEND*>(kv_alloc_zero(1, sizeof(GI_BALLBLEND)));
        KV_CURVE* spine = b ? SpineOfEdge(te, tol) : nullptr;
        if (!spine) {
            if (b) kv_free(&b, sizeof *b);
            GI_RbFreeRing(*ring);
            *ring = nullptr;
            return -1;
        }
        b->face[0] = face;
        b->face[1] = other;
        b->side[0] = face->flipnorm;
        b->side[1] = other->flipnorm;
        b->spine = spine;
        b->radius = radius;
        b->tolerance = tol;
        if (GI_BALLBLEND* head = *ring) {
            b->next = head;
            b->prev = head->prev;
            head->prev->next = b;
            head->prev = b;
        } else {
            b->next = b->prev = b;
        }
        *ring = b;
    }
    return *ring ? 0 : 1;
}

int GI_RbPickEdges(GI_BALLBLEND** ring)
{
    *ring = nullptr;
    KV_FACE* face = nullptr;
    int rc = PickFace("Pick face", kShellFaces, &face, nullptr);
    if (rc != 0) return rc;
    rc = GI_GetDistance("Radius", nullptr, 2, 0.0, 0, 0.0, 0, 1, &GI_RbRadius);
    if (rc != 0) return rc;
    double tol = 0.01;
    kv_get_tol_coarse(&tol);
    return GI_RbEdgeRecords(face, GI_RbRadius, tol, ring);
}

int rb()
{
    GI_BeginAction();
    GI_BALLBLEND* ring = nullptr;
    if (GI_RbPickEdges(&ring) != 0) return GI_Cancel();
    GI_BALLBLEND* b = ring;
    do {
        GI_BallBlend(b, 1, 1);
        b = b->next;
    } while (b != ring);
    do {
        if (b->result) {
            KV_OB* srf = b->result;
            b->result = nullptr;
            GI_AddObjectAndDraw(&srf);
        }
        b = b->next;
    } while (b != ring);
    GI_RbFreeRing(ring);
    GI_EndAction();
    return 1;
}

// ------------------------------------------------------------- ffblend

int GI_FfblendPick(GI_BALLBLEND* b)
{
    static const char* const kPrompts[2] = {"First face", "Second face"};
    for (int i = 0; i < 2; ++i) {
        const int rc = PickFace(kPrompts[i], 0, &b->face[i], b->pick[i]);
        if (rc != 0) return rc;
    }
    for (int i = 0; i < 2; ++i) {
        KV_SURFACE* srf = b->face[i]->srf;
        double uv[2] = {0, 0}, N[3] = {0, 0, 0};
        kv_srf_closest_param(srf, b->pick[i], 0, uv);
        kv_srf_normal(uv[0], uv[1], srf, 1, N);
        b->side[i] = GK_DotProductOfDifference(3, N, b->pick[1 - i], b->pick[i]) >= 0 ? 1 : 0;
    }
    b->radius = 1.0;
    const int rc = GI_GetDistance("Radius", nullptr, 2, 0.0, 0, 0.0, 0, 1, &b->radius);
    b->tolerance = 0.01;
    kv_get_tol_coarse(&b->tolerance);
    return rc;
}

int GI_FfblendTrim(GI_BALLBLEND* b)
{
    bool done[2] = {false, false};
    for (int i = 0; i < 2; ++i) {
        if (done[i]) continue;
        KV_CURVE* R = TrimCutter(b, i);
        if (!R) return -1;
        KV_FACE* face = b->face[i];
        if (!face->owner) {
            TrimLoneFace(face, R, b->pick[i]);
            DropOb(R);
            continue;
        }
        // Face 1 in the same top-level object is cut in the same copy.
        SHELLCUT c = {{face, nullptr}, {R, nullptr}, {b->pick[i], nullptr}, {}, b->tolerance};
        KV_OB* top = kv_root_owner(face);
        KV_FACE* other = b->face[1];
        // Once the copy replaced the shell, face 1 has no shell of its own
        // left to cut: without its cutter it stays whole.
        if (i == 0 && other->owner && other != face && kv_root_owner(other) == top) {
            done[1] = true;
            c.cut[1] = kv_topo_path(top, other, c.path) == 0 ? TrimCutter(b, 1) : nullptr;
            if (c.cut[1]) {
                c.face[1] = other;
                c.pick[1] = b->pick[1];
            }
        }
        GI_ReplaceSubObject(face, CutInCopy, &c);
        DropOb(R);
        DropOb(c.cut[1]);
    }
    return 0;
}

int ffblend()
{
    GI_BeginAction();
    GI_BALLBLEND b;
    std::memset(&b, 0, sizeof b);
    if (GI_FfblendPick(&b) != 0) return GI_Cancel();
    if (GI_BallBlend(&b, 0, 0) == 0) GI_FfblendTrim(&b);
    if (b.result) {
        KV_OB* srf = b.result;
        b.result = nullptr;
        GI_AddObjectAndDraw(&srf);
    }
    GI_BallFree(&b);
    GI_EndAction();
    return 1;
}
