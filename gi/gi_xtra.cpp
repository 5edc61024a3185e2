// gi_xtra.cpp - xtra, dup, testcp and testaddkn.
#include "gi/gi_xtra.h"

#include "gi/gi_util.h"
#include "gk/bez_clp.h"
#include "gk/gk_alloc.h"
#include "gk/nurb.h"
#include "gk/nurb_ev.h"
#include "gk/nurb_knot.h"
#include "gk/tree.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/face/kv_flip_ob.h"
#include "kv/construct/kv_convert.h"
#include "kv/object/base/kv_ob.h"
#include "kv/topology/kv_te_vertex.h"
#include "view/getobj.h"
#include "view/giobjects.h"
#include "view/giprompts.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Bounds the taken faces, their paths and the detached results alike. The pick loop in xtra ends
// once this many are taken, so TakeFace has no bound check of its own.
constexpr int kMaxXtraFaces = 64;

// The faces xtra has taken, all of one shell.
struct XTRA {
    KV_FACE* faces[kMaxXtraFaces];
    int count;
    // Null while no face is taken. The first face sets it and later faces are compared with it.
    KV_OB* shell;
    // Component count of the shell, read when its first face is taken. The pick loop uses it to
    // leave at least one face behind.
    int total;
};

// A picked face taken, or refused with its message.
void TakeFace(XTRA* x, KV_FACE* face)
{
    for (int i = 0; i < x->count; ++i)
        if (x->faces[i] == face) {
            // Taken twice it would come out as two objects of one face.
            GI_Printf("face already picked.");
            return;
        }
    KV_OB* shell = kv_owner(face);
    if (x->count == 0) {
        const int total = kv_num_components(shell);
        // Taking the single face would leave an empty shell, so it is refused before x records
        // anything.
        if (total < 2) {
            GI_Printf("This face is the only one in the shell.");
            return;
        }
        x->shell = shell;
        x->total = total;
    } else if (shell != x->shell) {
        GI_Printf("This face does not belong to the same shell as the first face.");
        return;
    }
    x->faces[x->count++] = face;
    GI_HighlightObject(face);
}

void UndoFace(XTRA* x)
{
    if (x->count < 1) return;
    GI_UnhighlightObject(x->faces[--x->count]);
    for (int i = 0; i < x->count; ++i) GI_HighlightObject(x->faces[i]);
    // With no face left the shell is forgotten too, so the next pick may start on a different one.
    if (x->count == 0) {
        x->shell = nullptr;
        x->total = 0;
    }
}

// The taken faces out of a copy of the shell's top-level object: the copy
// (null on failure) and the detached faces in out.
KV_OB* ExtractInCopy(const XTRA& x, KV_OB* top, KV_FACE** out)
{
    // A copy has new objects, so the pointers in x.faces cannot be used in it. Each face is
    // described by its path from top, and that path is followed again in the copy.
    int32_t paths[kMaxXtraFaces][7] = {};
    for (int i = 0; i < x.count; ++i)
        if (kv_topo_path(top, x.faces[i], paths[i]) != 0) return nullptr;
    // All detaching happens in the copy. A failure at any later step therefore leaves the original
    // object as it was.
    KV_OB* copy = kv_copy(top);
    if (!copy) return nullptr;
    // Every face found before any is taken out: the paths count ring
    // positions in the untouched shell.
    for (int i = 0; i < x.count; ++i) {
        KV_OB* same = nullptr;
        if (kv_topo_from_path(copy, paths[i], &same) != 0) {
            kv_delete(&copy);
            return nullptr;
        }
        out[i] = static_cast<KV_FACE*>(same);
    }
    for (int i = 0; i < x.count; ++i)
        if (kv_face_detach(out[i]) != 0) {
            // Faces before i are already out of the copy and must be deleted one by one. Those
            // from i on are left to go with the copy.
            for (int j = 0; j < i; ++j) {
                KV_OB* f = out[j];
                kv_delete(&f);
            }
            kv_delete(&copy);
            return nullptr;
        }
    return copy;
}

}  // namespace

int xtra()
{
    GI_BeginAction();
    XTRA x = {};
    // Off at the start: extracted faces become objects of their own unless the option is switched.
    int discard = 0;
    for (;;) {
        GETOBJ go;
        InitGetObj(&go);
        go.typefilter = kGoFace;
        go.subfilter = 0x200000;  // faces of a shell
        // Taken faces are highlighted, and picking one again is meant to reach TakeFace, which
        // answers with a message.
        go.flags |= kGoAllowHighlighted;
        // The second word names the state a click would switch to, so it reads Keep while faces
        // are set to be deleted. Its index stays 1 in both strings, as the tests on go.option
        // expect.
        go.options = discard ? "Undo Keep" : "Undo Delete";
        if (x.count > 0) go.flags |= kGoAcceptEnter;
        const int rc = GetObj(&go);
        if (rc == 1 && x.count > 0) break;
        if (rc == 3 && go.option == 0) {
            UndoFace(&x);
        } else if (rc == 3 && go.option == 1) {
            discard = !discard;
            GI_Printf(discard ? "Extracted faces will be deleted." : "Extracted faces will be kept.");
        } else if (rc == 0 && kv_type(go.object) == KV_FACE_ID) {
            TakeFace(&x, static_cast<KV_FACE*>(go.object));
        } else {
            return GI_Cancel();
        }
        // Stops by itself when one more face would empty the shell: with a total of 6 it ends
        // after 5 faces. The count must be tested first, because with nothing taken total is 0 and
        // 0 >= -1 would end the loop.
        if (x.count == kMaxXtraFaces || (x.count > 0 && x.count >= x.total - 1)) break;
    }
    // The shell may sit inside a larger object. The whole top-level object is copied and replaced,
    // not the shell alone.
    KV_OB* top = kv_root_owner(x.shell);
    KV_FACE* faces[kMaxXtraFaces] = {};
    KV_OB* copy = ExtractInCopy(x, top, faces);
    if (!copy) return GI_Cancel();
    GI_NotifyPick(x.faces[0], nullptr);
    // Added first: a failed add keeps the shell and its faces.
    if (GI_AddObjectAndDraw(&copy) != 0) {
        // The detached faces belong to neither the copy nor the document at this point, so they
        // are deleted here.
        for (int i = 0; i < x.count; ++i) {
            KV_OB* f = faces[i];
            kv_delete(&f);
        }
        return GI_Cancel();
    }
    // Must come before the delete below, since x.faces points into top. After that delete only the
    // faces from the copy may be used.
    GI_UnhighlightObjects(x.count, reinterpret_cast<KV_OB**>(x.faces));
    GI_DeleteObject(&top);
    for (int i = 0; i < x.count; ++i) {
        KV_OB* f = faces[i];
        if (discard)
            kv_delete(&f);
        else
            GI_AddObjectAndDraw(&f);
    }
    GI_EndAction();
    return 1;
}

int dup()
{
    GI_BeginAction();
    GETOBJ go;
    InitGetObj(&go);
    if (GetObj(&go) != 0 || !go.object) return GI_Cancel();
    KV_OB* ob = go.object;
    KV_OB* copy = nullptr;
    // Curve-like parts are converted to curves, whole objects are copied as they are, and surfaces
    // and faces become faces. Other types leave copy null, which cancels below.
    switch (kv_type(ob)) {
    case KV_SPLINE_ID:
    case KV_TEDGE_ID:
    case KV_BOUNDARY_ID:
        if (kv_convert_to_crv(ob, &copy) != 0 && copy) kv_delete(&copy);
        break;
    case KV_CURVE_ID:
    case KV_CRVS_LIST_ID:
    case KV_SRFS_LIST_ID:
    case KV_SHELL_ID:
    case KV_PART_ID:
    case KV_ASSEMBLY_ID:
        copy = kv_copy(ob);
        break;
    case KV_SURFACE_ID:
    case KV_FACE_ID: {
        KV_FACE* face = nullptr;
        // Only a negative code counts as failure here. The delete goes through f and does not
        // change face, so face is set to null by hand, or a deleted object would be added below.
        if (kv_convert_to_face(ob, &face) < 0 && face) {
            KV_OB* f = face;
            kv_delete(&f);
            face = nullptr;
        }
        copy = face;
        break;
    }
    default:
        break;
    }
    if (!copy || GI_AddObjectAndDraw(&copy) != 0) return GI_Cancel();
    GI_EndAction();
    return 1;
}

namespace {

// testcp's curve and its tree, kept between runs.
GK_NURB TestCurve = {};
// Null means that no curve is stored. testcp tests this pointer to decide whether it must ask for
// one.
GK_NURB_TREE* TestTree = nullptr;

// Frees the arrays but not the record itself. The reset to an empty record keeps a second call
// from freeing the same arrays again.
void FreeNurbArrays(GK_NURB* n)
{
    gk_free(n->cv);
    gk_free(n->knot);
    *n = GK_NURB{};
}

// A curve picked into the stored record with its tree: 0, or -1 with
// nothing stored.
int PickTestCurve()
{
    // The old curve goes before the new pick, so a cancelled pick leaves nothing stored.
    GI_FreeTestCurve();
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoCurve;
    if (GetObj(&go) != 0 || !go.object) return -1;
    KV_SPLINE* bs = nullptr;
    int rc = kv_convert_to_bs(go.object, &bs);
    // A conversion that reports success but gives no spline is turned into a failure.
    if (rc >= 0) rc = bs ? GK_ConvertKV_SPLINEToNurb(bs, &TestCurve) : -1;
    if (bs) {
        KV_OB* b = bs;
        kv_delete(&b);
    }
    if (rc >= 0 && GK_NewNurbTree(&TestCurve, &TestTree) == 0 && TestTree) return 0;
    GI_FreeTestCurve();
    return -1;
}

}  // namespace

void GI_FreeTestCurve()
{
    if (TestTree) GK_FreeNurbTree(&TestTree);
    TestTree = nullptr;
    FreeNurbArrays(&TestCurve);
}

// Ends only by cancelling: each good point prints its result and asks for another. The stored
// curve outlives the run and is used again by the next one.
int testcp()
{
    GI_BeginAction();
    if (!TestTree && PickTestCurve() != 0) return GI_Cancel();
    for (;;) {
        char options[16] = "Newcrv";
        double P[3];
        const int got = GI_GetPointOpt(nullptr, options, nullptr, -1, P, 0, 0);
        // The option replaces the stored curve, and the loop then asks for a point on the new one.
        if (got == 3) {
            if (PickTestCurve() != 0) return GI_Cancel();
            continue;
        }
        if (got != 0) return GI_Cancel();
        double t0 = 0, t1 = 0;
        GK_GetNurbDomain(&TestCurve, &t0, &t1);
        double t = t0;
        const int rc = GK_EvNurbClosestPoint(2, TestTree, t0, t1, P, &t);
        GI_Printf("GK_EvNurbClosestPoint() return code = %d\n", rc);
        if (rc < 0) return GI_Cancel();
        double Q[3] = {}, T[3] = {}, U[3];
        GK_EvNurbUnitTangent(&TestCurve, 0, t, 1, Q, T);
        double d = 0;
        for (int k = 0; k < 3; ++k) {
            U[k] = P[k] - Q[k];
            d += U[k] * U[k];
        }
        d = std::sqrt(d);
        double dot = 0;
        // A point lying on the curve has d = 0 and no direction. Its dot stays 0 and the angle
        // prints as 90 degrees, the same as for a perpendicular foot inside the curve.
        for (int k = 0; k < 3; ++k) dot += (d > 0 ? U[k] / d : 0.0) * T[k];
        // Rounding can push dot slightly past 1 or -1, where acos gives NaN, so it is clamped
        // first.
        const double angle = std::acos(std::fmax(-1.0, std::fmin(1.0, dot))) * 180.0 / M_PI;
        GI_Printf("Distance = %g, Angle = %g degrees, dot = %g\n", d, angle, dot);
    }
}

int testaddkn()
{
    GI_BeginAction();
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoCurve;
    if (GetObj(&go) != 0 || !go.object) return GI_Cancel();
    KV_OB* curve = go.object;
    GI_HighlightObject(curve);
    double t = 0, P[3];
    if (GI_GetPointOnObjectNoOpt("Knot insertion point", curve, &t, P) != 0) return GI_Cancel();
    KV_SPLINE* bs = nullptr;
    GK_NURB rec = {};
    int rc = kv_convert_to_bs(curve, &bs);
    if (rc >= 0) rc = bs ? GK_ConvertKV_SPLINEToNurb(bs, &rec) : -1;
    if (bs) {
        KV_OB* b = bs;
        kv_delete(&b);
    }
    if (rc < 0) {
        // The conversion may have failed after filling part of the record, so its arrays are freed
        // here too.
        FreeNurbArrays(&rec);
        return GI_Cancel();
    }
    // Multiplicities 1, 2 and the full order - 1 (fewer for low orders).
    const int steps = rec.order - 1 < 3 ? rec.order - 1 : 3;
    for (int i = 1; i <= steps; ++i) {
        // Order 6 gives multiplicities 1, 2 and 5, order 4 gives 1, 2 and 3, order 3 gives 1 and
        // 2, and order 2 gives 1.
        const int m = i == 3 ? rec.order - 1 : i;
        GK_NURB c = {};
        // Each round starts from the unchanged record, so the multiplicities are separate trials
        // and do not add up.
        GK_CopyNurb(&rec, &c);
        const int r = GK_AddNurbKnot(&c, 1, 1, m, t);
        // A nonzero code is reported but does not stop the round; the curve in c is still
        // converted and shown if that works.
        if (r != 0) GI_Printf("GK_AddNurbKnot( mult = %d) = %d\n", m, r);
        KV_SPLINE* out = nullptr;
        if (GK_ConvertNurbToKV_SPLINE(&c, &out) == 0 && out) {
            KV_OB* o = out;
            GI_AddObjectAndDraw(&o);
        }
        FreeNurbArrays(&c);
    }
    FreeNurbArrays(&rec);
    GI_EndAction();
    return 1;
}
