// gi_corner.cpp - corner: the three picks, the points where each face meets
// the other two, the cutters between them, every face cut back to the
// region holding its pick, and the patch fitted through the three new edges
// and trimmed to their loop.  Nothing reaches the document until all three
// cuts and the patch are made; then the new objects are added before the
// old ones go (a face inside a shell is cut in a copy of its top-level
// object, which replaces it).
#include "gi/gi_corner.h"

#include "gi/gi_patch.h"
#include "gi/gi_util.h"
#include "gk/bez.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_crv_uv.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/face/kv_flip_ob.h"
#include "kv/construct/split/kv_split_face.h"
#include "kv/intersect/curve/kv_xcc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/topology/kv_access.h"
#include "kv/topology/kv_pt_class.h"
#include "view/getobj.h"
#include "view/giobjects.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The working records of the run.
CORNER_REC CornerRecs[3];

// The edges of a face's first boundary, each with its 3-D curve as a
// curve (a spline's a temporary copy, owned here).
struct CORNER_EDGE {
    KV_TEDGE* te;
    KV_CURVE* crv;
    bool own;
};

std::vector<CORNER_EDGE> CornerEdges(KV_FACE* face)
{
    std::vector<CORNER_EDGE> out;
    KV_TEDGE* te0 = face && face->ob ? face->ob->te0 : nullptr;
    KV_TEDGE* te = te0;
    if (te) do {
        KV_OB* e = kv_te_edge(te);
        CORNER_EDGE ce = {te, nullptr, false};
        if (e && kv_type(e) == KV_CURVE_ID) {
            ce.crv = static_cast<KV_CURVE*>(e);
        } else if (e && kv_type(e) == KV_SPLINE_ID) {
            KV_OB* bs = kv_copy(e);
            ce.crv = bs ? kv_crv_from_bs(static_cast<KV_SPLINE*>(bs)) : nullptr;
            if (!ce.crv && bs) kv_delete(&bs);
            ce.own = ce.crv != nullptr;
        }
        out.push_back(ce);
        te = te->next;
    } while (te && te != te0);
    return out;
}

void CornerDropEdges(std::vector<CORNER_EDGE>& edges)
{
    for (CORNER_EDGE& e : edges)
        if (e.own) {
            KV_OB* o = e.crv;
            kv_delete(&o);
        }
    edges.clear();
}

// One slot of a face's search: the edge, the point and its distance.
struct CORNER_SLOT {
    KV_TEDGE* edge;
    double pt[3];
    double d;
};

// The point M (distance d from the pick) found on edge e goes to a slot.
void CornerOffer(CORNER_SLOT* a, CORNER_SLOT* b, int* found, KV_TEDGE* e, const double* M,
                 double d)
{
    CORNER_SLOT* to = nullptr;
    int bit = 0;
    if (a->edge == e) {
        if (d < a->d) to = a, bit = 1;
    } else if (b->edge == e) {
        if (d < b->d) to = b, bit = 2;
    } else if (a->d <= b->d) {
        if (d < b->d) to = b, bit = 2;
    } else if (d < a->d) {
        to = a, bit = 1;
    }
    if (!to) return;
    to->edge = e;
    std::memcpy(to->pt, M, sizeof to->pt);
    to->d = d;
    *found |= bit;
}

// The region of a list of faces (owned by it) holding (u, v), taken out
// of the list; null when none does.
KV_FACE* CornerTakeRegion(KV_LIST* list, const double* uv)
{
    KV_LIST_LINK* k = list ? list->link0 : nullptr;
    for (int i = 0; k && i < list->length; ++i, k = k->next) {
        if (!k->ob || kv_type(k->ob) != KV_FACE_ID) continue;
        auto* f = static_cast<KV_FACE*>(k->ob);
        int flag = 0;
        if (kv_pt_in_face(uv[0], uv[1], f->ob, &flag) != 0) {
            k->owned = 0;
            return f;
        }
    }
    return nullptr;
}

KV_OB* CornerTop(KV_OB* ob)
{
    while (KV_OB* up = kv_owner(ob)) ob = up;
    return ob;
}

// The copies of the tops of the shelled faces, each face found in its
// copy before any of them is cut: 0, -1 when a copy or path failed.
int CornerCopyTops(CORNER_CUT* cut)
{
    int32_t path[3][7] = {};
    for (int i = 0; i < 3; ++i) {
        cut[i].top = CornerTop(cut[i].picked);
        if (cut[i].top == cut[i].picked) continue;
        if (kv_topo_path(cut[i].top, cut[i].picked, path[i]) != 0) return -1;
    }
    for (int i = 0; i < 3; ++i) {
        if (cut[i].top == cut[i].picked) continue;
        for (int j = 0; j < i && !cut[i].copy; ++j)
            if (cut[j].top == cut[i].top) cut[i].copy = cut[j].copy;
        if (!cut[i].copy) {
            cut[i].copy = kv_copy(cut[i].top);
            if (!cut[i].copy) return -1;
            cut[i].copy_owner = true;
        }
        KV_OB* same = nullptr;
        if (kv_topo_from_path(cut[i].copy, path[i], &same) != 0 || kv_type(same) != KV_FACE_ID)
            return -1;
        cut[i].in_copy = static_cast<KV_FACE*>(same);
    }
    return 0;
}

// A face inside a shell split by the cutter, the pieces not holding (u, v)
// taken out of the shell: the kept piece, or null.
KV_FACE* CornerCutInShell(KV_FACE* face, KV_CURVE* cutter, const double* uv)
{
    KV_SHELL* shell = face->owner;
    KV_FACE* stop = face->next;
    const int check = kv_check_on;
    kv_check_on = 0;
    const int r = kv_face_split_in_shell(face, 0.5 * kv_tol_coarse, cutter);
    kv_check_on = check;
    std::vector<KV_FACE*> pieces;
    KV_FACE* g = face;
    do {
        pieces.push_back(g);
        g = g->next;
    } while (g && g != stop && g != face);
    if (r < 0 || pieces.size() < 2) return nullptr;
    KV_FACE* keep = nullptr;
    for (KV_FACE* p : pieces) {
        int flag = 0;
        if (!keep && kv_pt_in_face(uv[0], uv[1], p->ob, &flag) != 0) keep = p;
    }
    if (!keep || !shell) return nullptr;
    for (KV_FACE* p : pieces) {
        if (p == keep) continue;
        if (kv_shell_remove_face(shell, p) != 1) return nullptr;
        KV_OB* o = p;
        kv_delete(&o);
    }
    return keep;
}

// The record's face cut back with its cutter, without touching the
// document: 0 with rec->face the region holding the pick; -1.
int CornerCut(CORNER_REC* rec, CORNER_CUT* cut)
{
    if (!rec->cutter) return -1;
    if (cut->in_copy) {
        KV_FACE* keep = CornerCutInShell(cut->in_copy, rec->cutter, rec->uv);
        if (!keep) return -1;
        rec->face = keep;
        return 0;
    }
    KV_LIST* list = nullptr;
    if (kv_split_face(rec->face, rec->cutter, &list) != 0 || !list) return -1;
    KV_FACE* region = CornerTakeRegion(list, rec->uv);
    KV_OB* l = list;
    kv_delete(&l);
    if (!region) return -1;
    cut->region = region;
    rec->face = region;
    return 0;
}

// The fitted surface made a face and cut down to the loop: the first
// region with a single boundary, else the untrimmed face; null when the
// cut fails.
KV_FACE* CornerTrim(KV_SURFACE** srf, KV_LIST* loop)
{
    KV_FACE* face = nullptr;
    return GI_TrimSurfaceByLoop(srf, loop, &face) == 0 ? face : nullptr;
}

// The fit through the three edges at 36 points and 4 x 4 spans (the
// settings restored), trimmed to their loop: the face, or null.
KV_FACE* CornerPatch(KV_TEDGE* const* edges)
{
    KV_OB* obs[3] = {edges[0], edges[1], edges[2]};
    const int points = PatchSettings.total_points;
    const int su = PatchSettings.spans_u, sv = PatchSettings.spans_v;
    PatchSettings.total_points = 36;
    PatchSettings.spans_u = 4;
    PatchSettings.spans_v = 4;
    KV_SURFACE* srf = nullptr;
    const int rc = GI_FitPatch(&srf, 3, obs);
    PatchSettings.total_points = points;
    PatchSettings.spans_u = su;
    PatchSettings.spans_v = sv;
    KV_FACE* face = nullptr;
    auto* loop = rc == 0 && srf ? static_cast<KV_LIST*>(kv_new(KV_LIST_ID)) : nullptr;
    if (loop) {
        for (KV_OB* e : obs) kv_list_add(loop, e, 0);
        if (loop->length == 3) face = CornerTrim(&srf, loop);
        KV_OB* l = loop;
        kv_delete(&l);
    }
    if (srf) {
        KV_OB* s = srf;
        kv_delete(&s);
    }
    return face;
}

// The new objects added (patch first), then the picked faces (or their
// tops) deleted.  A failed add takes back what was added: -1, the
// document as it was.
int CornerCommit(CORNER_CUT* cut, KV_FACE** patch)
{
    std::vector<KV_OB*> fresh;
    fresh.push_back(*patch);
    *patch = nullptr;
    for (int i = 0; i < 3; ++i) {
        if (cut[i].region) fresh.push_back(cut[i].region);
        if (cut[i].copy_owner) fresh.push_back(cut[i].copy);
        cut[i].region = nullptr;
        cut[i].copy_owner = false;
        cut[i].copy = nullptr;
    }
    std::vector<KV_OB*> added;
    size_t n = 0;
    for (; n < fresh.size(); ++n) {
        KV_OB* keep = fresh[n];
        KV_OB* hold = keep;
        if (GI_AddObjectAndDraw(&hold) != 0) break;
        added.push_back(keep);
    }
    if (n < fresh.size()) {
        for (KV_OB* a : added) GI_DeleteObject(&a);
        for (size_t j = n + 1; j < fresh.size(); ++j) kv_delete(&fresh[j]);
        return -1;
    }
    for (int i = 0; i < 3; ++i) {
        bool again = false;
        for (int j = 0; j < i; ++j) again = again || cut[j].top == cut[i].top;
        if (again) continue;
        KV_OB* top = cut[i].top;
        GI_DeleteObject(&top);
    }
    return 0;
}

// The three picks: 0, or the cancel.
int CornerPick()
{
    static const char* const kPrompts[3] = {"First face", "Second face", "Third face"};
    for (int i = 0; i < 3; ++i) {
        CORNER_REC& r = CornerRecs[i];
        r = CORNER_REC{};
        GETOBJ go;
        InitGetObj(&go);
        go.typefilter = kGoFace;
        go.flags |= kGoAllowHighlighted;
        go.prompt = kPrompts[i];
        for (;;) {
            if (GetObj(&go) != 0 || !go.object || kv_type(go.object) != KV_FACE_ID) return -1;
            bool twice = false;
            for (int j = 0; j < i; ++j) twice = twice || CornerRecs[j].face == go.object;
            if (!twice) break;
            GI_Printf("face already picked.");
        }
        r.face = static_cast<KV_FACE*>(go.object);
        GI_HighlightObject(r.face);
        std::memcpy(r.pick, go.pickpoint, sizeof r.pick);
        r.uv[0] = r.uv[1] = 0;
        kv_srf_closest_param(r.face->srf, r.pick, 0, r.uv);
        r.found = 0;
    }
    return 0;
}

}  // namespace

int GI_CornerFindPoints(CORNER_REC* rec)
{
    std::vector<CORNER_EDGE> edges[3];
    for (int i = 0; i < 3; ++i) edges[i] = CornerEdges(rec[i].face);
    double fine = kv_tol_fine;
    kv_get_tol_fine(&fine);
    int rc = 0;
    for (int i = 0; i < 3; ++i) {
        CORNER_SLOT a = {nullptr, {0, 0, 0}, 1e300}, b = {nullptr, {0, 0, 0}, 1e300};
        rec[i].found = 0;
        for (const CORNER_EDGE& e : edges[i]) {
            if (!e.crv) continue;
            for (int j = 0; j < 3; ++j) {
                if (j == i) continue;
                for (const CORNER_EDGE& f : edges[j]) {
                    if (!f.crv) continue;
                    KV_XCC_HEADER* hdr = kv_bld_xcc_header(e.crv, f.crv, fine, nullptr);
                    if (!hdr) continue;
                    int32_t st = 0;
                    kv_xcc_eps(hdr, &st);
                    KV_CCXD* x = st == 0 ? hdr->ccxd0 : nullptr;
                    if (x) do {
                        double M[3];
                        for (int k = 0; k < 3; ++k) M[k] = 0.5 * (x->A[k] + x->B[k]);
                        CornerOffer(&a, &b, &rec[i].found, e.te, M, kv_v_dist(M, rec[i].pick, 3));
                        x = x->next;
                    } while (x && x != hdr->ccxd0);
                    kv_free_xcc_header(&hdr);
                }
            }
        }
        rec[i].edge_a = a.edge;
        std::memcpy(rec[i].pt_a, a.pt, sizeof a.pt);
        rec[i].edge_b = b.edge;
        std::memcpy(rec[i].pt_b, b.pt, sizeof b.pt);
        if (rec[i].found != 3) rc = -1;
    }
    for (auto& e : edges) CornerDropEdges(e);
    return rc;
}

namespace {

// The surface point and unit normal under P through the edge's parameter
// curve: 0, -1.
int CornerFoot(KV_SURFACE* srf, KV_TEDGE* te, const double* P, double* S, double* N)
{
    if (!te || !te->pedge) return -1;
    double t = 0, uv[3] = {0, 0, 0};
    if (kv_pcrv_closest_param(P, srf, te->pedge, 0, &t) < 0) return -1;
    if (kv_eval1_0(t, te->pedge, uv) < 0) return -1;
    return kv_srf_pt_normal(uv[0], uv[1], srf, 1, S, N) < 0 ? -1 : 0;
}

// D with its component along the unit N taken off, made unit: 0, -1 when
// nothing of D is left (D along N, to rounding).
int CornerTangent(const double* D, const double* N, double* T)
{
    kv_v_sub_scaled(D, kv_v_dot(D, N, 3), N, T, 3);
    const double len = kv_v_len(T, 3);
    if (!(len > kv_tol_rel * kv_v_len(D, 3)) || !std::isfinite(len)) return -1;
    kv_v_scale(1.0 / len, T, T, 3);
    return 0;
}

}  // namespace

int GI_CornerCutter(CORNER_REC* rec)
{
    rec->cutter = nullptr;
    KV_SURFACE* srf = rec->face ? rec->face->srf : nullptr;
    if (!srf) return -1;
    double cv[12], NA[3], NB[3], D[3], TA[3], TB[3];
    double* PA = cv;
    double* PB = cv + 9;
    if (CornerFoot(srf, rec->edge_a, rec->pt_a, PA, NA) != 0 ||
        CornerFoot(srf, rec->edge_b, rec->pt_b, PB, NB) != 0)
        return -1;
    kv_v_diff(PB, PA, D, 3);
    if (CornerTangent(D, NA, TA) != 0 || CornerTangent(D, NB, TB) != 0) return -1;
    if (GK_CubicBezierFromEndTangents(3, PA, TA, PB, TB, cv + 3, cv + 6) != 0) return -1;
    KV_SPLINE* bs = nullptr;
    if (GK_ConvertBezierToKV_SPLINE(3, 0, 4, cv, &bs) != 0 || !bs) return -1;
    rec->cutter = kv_crv_from_bs(bs);
    if (!rec->cutter) {
        KV_OB* o = bs;
        kv_delete(&o);
        return -1;
    }
    return 0;
}

KV_TEDGE* GI_CornerFindEdge(CORNER_REC* rec, double tol)
{
    KV_TEDGE* te0 = rec->face && rec->face->ob ? rec->face->ob->te0 : nullptr;
    KV_TEDGE* te = te0;
    if (te) do {
        KV_OB* e = kv_te_edge(te);
        double d[2], s[3], t[3];
        if (e && kv_domain(e, d) == 0 && kv_eval1_0(d[0], e, s) >= 0 && kv_eval1_0(d[1], e, t) >= 0) {
            const bool ab = kv_v_dist(s, rec->pt_a, 3) <= tol && kv_v_dist(t, rec->pt_b, 3) <= tol;
            const bool ba = kv_v_dist(s, rec->pt_b, 3) <= tol && kv_v_dist(t, rec->pt_a, 3) <= tol;
            if (ab || ba) return te;
        }
        te = te->next;
    } while (te && te != te0);
    return nullptr;
}

int GI_CornerPrepare(CORNER_REC* rec, CORNER_CUT* cut, KV_FACE** patch)
{
    *patch = nullptr;
    for (int i = 0; i < 3; ++i) cut[i] = CORNER_CUT{rec[i].face, nullptr, nullptr, false, nullptr, nullptr};
    bool ok = CornerCopyTops(cut) == 0;
    for (int i = 0; ok && i < 3; ++i)
        ok = GI_CornerCutter(&rec[i]) == 0 && CornerCut(&rec[i], &cut[i]) == 0;
    KV_TEDGE* edges[3] = {};
    double coarse = kv_tol_coarse;
    kv_get_tol_coarse(&coarse);
    for (int i = 0; ok && i < 3; ++i) ok = (edges[i] = GI_CornerFindEdge(&rec[i], coarse)) != nullptr;
    if (ok) ok = (*patch = CornerPatch(edges)) != nullptr;
    for (int i = 0; i < 3; ++i) {
        KV_OB* c = rec[i].cutter;
        if (c) kv_delete(&c);
        rec[i].cutter = nullptr;
    }
    if (ok) return 0;
    GI_CornerRelease(rec, cut, patch);
    return -1;
}

void GI_CornerRelease(CORNER_REC* rec, CORNER_CUT* cut, KV_FACE** patch)
{
    for (int i = 0; i < 3; ++i) {
        KV_OB* c = rec[i].cutter;
        if (c) kv_delete(&c);
        rec[i].cutter = nullptr;
        if (cut[i].region) {
            KV_OB* r = cut[i].region;
            kv_delete(&r);
            cut[i].region = nullptr;
        }
        if (cut[i].copy_owner && cut[i].copy) {
            KV_OB* c2 = cut[i].copy;
            kv_delete(&c2);
        }
        cut[i].copy = nullptr;
        cut[i].copy_owner = false;
        cut[i].in_copy = nullptr;
        rec[i].face = cut[i].picked;
    }
    if (*patch) {
        KV_OB* p = *patch;
        kv_delete(&p);
        *patch = nullptr;
    }
}

int corner()
{
    GI_BeginAction();
    if (CornerPick() != 0) return GI_Cancel();
    KV_OB* lit[3] = {CornerRecs[0].face, CornerRecs[1].face, CornerRecs[2].face};
    GI_UnhighlightObjects(3, lit);
    if (GI_CornerFindPoints(CornerRecs) != 0) {
        GI_Printf("Couldn't find face intersections");
        return GI_Cancel();
    }
    CORNER_CUT cut[3];
    KV_FACE* patch = nullptr;
    if (GI_CornerPrepare(CornerRecs, cut, &patch) != 0) return GI_Cancel();
    if (CornerCommit(cut, &patch) != 0) {
        GI_CornerRelease(CornerRecs, cut, &patch);
        return GI_Cancel();
    }
    GI_EndAction();
    return 1;
}
