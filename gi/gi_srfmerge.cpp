// gi_srfmerge.cpp - srfmerge.
#include "gi/gi_srfmerge.h"

#include "gi/gi_util.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/face/kv_face_tools.h"
#include "kv/construct/surface/kv_srf_ary.h"
#include "kv/construct/surface/kv_srf_join.h"
#include "kv/construct/surface/kv_srf_kn.h"
#include "kv/construct/surface/kv_srf_query.h"
#include "kv/construct/surface/kv_srf_raise.h"
#include "kv/eval/surface/kv_bibez.h"
#include "kv/eval/surface/kv_srf_grid.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "view/getobj.h"
#include "view/giobjects.h"
#include "view/giprompts.h"

#include <cmath>
#include <utility>

namespace {

// Merges two faces by copying their surfaces, bringing both copies to one layout and joining them
// across a shared side. srfmerge drives it: GI_SrfMergePrepare aligns the copies and must succeed
// first, GI_SrfMergeRowsAgree then only decides whether the user is asked, and GI_SrfMergeJoin
// consumes both copies. Sides 1 and 3 are the low and high v ends, 4 and 2 the low and high u
// ends, so an odd side runs along u and an even one along v. The picked faces stay untouched until
// the result has been added.
template <class T> void DropMerge(T** ob)
{
    if (*ob) {
        KV_OB* o = *ob;
        kv_delete(&o);
    }
    *ob = nullptr;
}

// The direction's knot vector cut to its domain when not clamped; a
// periodic form becomes closed.
void ClampMerge(KV_SURFACE* s)
{
    // The domain comes as u low, v low, u high, v high, so d[0] and d[2] bound u while d[1] and
    // d[3] bound v.
    double d[4];
    if (kv_domain(s, d) != 0) return;
    if (!kv_srf_clamped_u(s)) {
        kv_srf_sub_u(d[0], d[2], s);
        if (s->formu == 2) s->formu = 1;
    }
    if (!kv_srf_clamped_v(s)) {
        kv_srf_sub_v(d[1], d[3], s);
        if (s->formv == 2) s->formv = 1;
    }
}

// *s replaced by its degree raised once in u (dir 0) or v; false when the
// heap failed (*s kept).
bool RaiseMerge(KV_SURFACE** s, int dir)
{
    KV_SURFACE* r = dir == 0 ? kv_srf_raise_degree_u(*s) : kv_srf_raise_degree_v(*s);
    if (!r) return false;
    DropMerge(s);
    *s = r;
    return true;
}

// The lower degree raised until both are equal in the direction.
bool SameDegreeMerge(KV_SURFACE** A, KV_SURFACE** B, int dir)
{
    // Each pass raises one surface by one degree: 3 against 5 takes two raises, and the third pass
    // finds them equal. The guard bounds the loop, and running out of passes counts as failure.
    for (int guard = 0; guard < 64; ++guard) {
        const int da = dir == 0 ? (*A)->mu : (*A)->mv, db = dir == 0 ? (*B)->mu : (*B)->mv;
        if (da == db) return true;
        if (!RaiseMerge(da < db ? A : B, dir)) return false;
    }
    return false;
}

// The side's domain, the degrees and the knots along it made equal (v for
// an even side, u for an odd one).
bool AlongSideMerge(KV_SURFACE** A, KV_SURFACE** B, int a)
{
    const int dir = a % 2 == 0 ? 1 : 0;
    double da[4], db[4];
    if (kv_domain(*A, da) != 0 || kv_domain(*B, db) != 0) return false;
    const double a0 = da[dir], a1 = da[dir + 2], b0 = db[dir], b1 = db[dir + 2];
    // The shorter interval is stretched to the longer one: A on [0, 1] and B on [0, 5] puts A on
    // [0, 5]. Equal lengths move B onto A's interval. The knots can only be matched once both
    // share one interval and one degree.
    if (a0 != b0 || a1 != b1) {
        if (a1 - a0 < b1 - b0)
            kv_srf_reparam(*A, dir, b0, b1);
        else
            kv_srf_reparam(*B, dir, a0, a1);
    }
    if (!SameDegreeMerge(A, B, dir)) return false;
    // Merging both ways round gives each surface the knots that only the other had. A negative
    // result from either call fails the step.
    if (dir == 1)
        return kv_srf_merge_v_knots(*A, *B, 1e-10) >= 0 && kv_srf_merge_v_knots(*B, *A, 1e-10) >= 0;
    return kv_srf_merge_u_knots(*A, *B, 1e-10) >= 0 && kv_srf_merge_u_knots(*B, *A, 1e-10) >= 0;
}

// A lone rational surface makes the other rational too. The u and v flags are then levelled
// separately: a nonzero flag of B overrides A's, and a flag set only in A passes to B.
bool RationalMerge(KV_SURFACE* A, KV_SURFACE* B)
{
    const bool ra = A->ratu || A->ratv, rb = B->ratu || B->ratv;
    if (ra && !rb && !kv_srf_make_rational(B)) return false;
    if (rb && !ra && !kv_srf_make_rational(A)) return false;
    if (B->ratu) A->ratu = B->ratu;
    if (A->ratu) B->ratu = A->ratu;
    if (B->ratv) A->ratv = B->ratv;
    if (A->ratv) B->ratv = A->ratv;
    return true;
}

// The first node of the side's row of control points and its count.
KV_SNODE* RowStartMerge(KV_SURFACE* s, int side, int* count)
{
    *count = side % 2 ? s->nu + s->mu : s->nv + s->mv;
    // Side 2 starts at the high u end and side 3 at the high v end; sides 1 and 4 both start at
    // the low corner. The caller then walks the row by unext for an odd side or vnext for an even
    // one.
    return kv_srf_corner_node(s, side == 2 ? 3 : 1, side == 3 ? 3 : 1);
}

}  // namespace

int GI_SrfMergePrepare(KV_FACE* fa, KV_FACE* fb, double tol, KV_SURFACE** A, KV_SURFACE** B,
                       int* a, int* b)
{
    *A = *B = nullptr;
    *a = *b = 0;
    KV_SURFACE* sa = fa && fa->srf ? static_cast<KV_SURFACE*>(kv_copy(fa->srf)) : nullptr;
    KV_SURFACE* sb = sa && fb && fb->srf ? static_cast<KV_SURFACE*>(kv_copy(fb->srf)) : nullptr;
    if (!sa || !sb) {
        DropMerge(&sa);
        DropMerge(&sb);
        return -1;
    }
    // The copy's own normal then agrees with its face's.
    if (fa->flipnorm) kv_srf_transpose(sa);
    if (fb->flipnorm) kv_srf_transpose(sb);
    int sida = 0, sidb = 0, dir = 0;
    // The sides are searched on the transposed copies, so their numbers already fit the surfaces
    // that are changed below.
    if (kv_srf_common_side(sa, sb, tol, &sida, &sidb, &dir) != 1) {
        DropMerge(&sa);
        DropMerge(&sb);
        return 1;
    }
    // In a clamped direction the outermost control row lies on the side itself, which the later
    // row comparison relies on.
    ClampMerge(sa);
    ClampMerge(sb);
    // The sides run against each other, so B is reversed along its own side; that leaves the
    // side's number as it was.
    if (dir == -1) {
        if (sidb % 2 == 0)
            kv_srf_reverse_v(sb);
        else
            kv_srf_reverse_u(sb);
    }
    // One side runs along u and the other along v. Transposing swaps 1 with 4 and 2 with 3, which
    // is what 5 - sidb gives.
    if (sida % 2 != sidb % 2) {
        kv_srf_transpose(sb);
        sidb = 5 - sidb;
    }
    // Equal numbers would put both bodies on the same side of the seam, so B is reversed across
    // it. With sida 2 and sidb 3, the transpose gives 2 and this reversal gives 4, opposite A's
    // side.
    if (sidb == sida) {
        if (sidb % 2 == 0) {
            kv_srf_reverse_u(sb);
            sidb = sidb == 2 ? 4 : 2;
        } else {
            kv_srf_reverse_v(sb);
            sidb = sidb == 1 ? 3 : 1;
        }
    }
    // The degree across the seam must match as well, since the join makes one surface in that
    // direction. The chain stops at the first failure, and both copies are then dropped.
    const bool ok = SameDegreeMerge(&sa, &sb, 0) && SameDegreeMerge(&sa, &sb, 1) &&
                    AlongSideMerge(&sa, &sb, sida) && RationalMerge(sa, sb);
    if (!ok) {
        DropMerge(&sa);
        DropMerge(&sb);
        return -1;
    }
    *A = sa;
    *B = sb;
    *a = sida;
    *b = sidb;
    return 0;
}

int GI_SrfMergeRowsAgree(KV_SURFACE* A, int a, KV_SURFACE* B, int b, double tol)
{
    int na = 0, nb = 0;
    KV_SNODE* p = RowStartMerge(A, a, &na);
    KV_SNODE* q = RowStartMerge(B, b, &nb);
    if (na != nb || !p || !q) return 0;
    // Only A's flags are read, so both surfaces must already share one rational form, as
    // GI_SrfMergePrepare leaves them.
    const int len = A->ratu || A->ratv ? 4 : 3;
    for (int i = 0; i < na; ++i) {
        if (!p || !q || !p->Pw || !q->Pw) return 0;
        double d2 = 0;
        for (int k = 0; k < len; ++k) d2 += (p->Pw[k] - q->Pw[k]) * (p->Pw[k] - q->Pw[k]);
        // The tolerance applies to each pair of points alone and is not summed along the row: an
        // offset of (0.003, 0.004, 0) is 0.005 and passes at 0.01.
        if (std::sqrt(d2) > tol) return 0;
        p = a % 2 ? p->unext : p->vnext;
        q = b % 2 ? q->unext : q->vnext;
    }
    return 1;
}

KV_SURFACE* GI_SrfMergeJoin(KV_SURFACE** A, int a, KV_SURFACE** B, int b)
{
    // Exchanging the roles leaves two cases, with A's high end meeting B's low end: 3 with 1, or 2
    // with 4.
    if ((a == 1 && b == 3) || (a == 4 && b == 2)) {
        std::swap(*A, *B);
        std::swap(a, b);
    }
    double d[4];
    if (kv_domain(*A, d) == 0) {
        if (a == 3 && b == 1) {
            kv_srf_shift_v(d[3], *B);
            kv_srf_join_v(*A, B);
        } else if (a == 2 && b == 4) {
            kv_srf_shift_u(d[2], *B);
            kv_srf_join_u(*A, B);
        }
    }
    // A successful join clears *B. If it is still set, the join refused, the domain was
    // unavailable or the sides were not an opposite pair.
    if (*B) {
        DropMerge(A);
        DropMerge(B);
        return nullptr;
    }
    KV_SURFACE* out = *A;
    *A = nullptr;
    return out;
}

int srfmerge()
{
    GI_BeginAction();
    double tol = 0.01;
    kv_get_tol_coarse(&tol);
    KV_OB* picked[2] = {nullptr, nullptr};
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoFace;
    go.subfilter = 0x80000 | 0x400000;  // untrimmed, not in a shell
    go.min = go.max = 2;
    go.objects = picked;
    go.options = "Tolerance";
    // A result of 3 means the option was chosen: the tolerance is asked for and picking resumes.
    // That one value serves both the side search and the row comparison.
    for (;;) {
        const int rc = GetObjArray(&go);
        if (rc == 3) {
            if (GI_GetNumber("Fitting tolerance", 2, 0.0, 0, 0.0, 0, 0, 1, &tol) != 0) return GI_Cancel();
            continue;
        }
        if (rc != 0 || go.count != 2) return GI_Cancel();
        break;
    }
    auto* fa = static_cast<KV_FACE*>(picked[0]);
    auto* fb = static_cast<KV_FACE*>(picked[1]);
    KV_SURFACE* A = nullptr;
    KV_SURFACE* B = nullptr;
    int a = 0, b = 0;
    const int prep = GI_SrfMergePrepare(fa, fb, tol, &A, &B, &a, &b);
    if (prep == 1) GI_Printf("These surfaces do not have a common side.");
    if (prep != 0) return GI_Cancel();
    if (!GI_SrfMergeRowsAgree(A, a, B, b, tol)) {
        GI_Printf("The result of the merge operation will differ from the input by more than the "
                  "allowed fitting tolerance.");
        int yes = 1;
        const int asked = GI_AskYesNo("Do you want to continue?", 1, &yes);
        // Declining ends the action normally and returns 1, while cancelling the question cancels
        // the command. Both copies are freed either way.
        if (asked != 0 || !yes) {
            DropMerge(&A);
            DropMerge(&B);
            if (asked != 0) return GI_Cancel();
            GI_EndAction();
            return 1;
        }
    }
    KV_SURFACE* merged = GI_SrfMergeJoin(&A, a, &B, b);
    if (!merged) return GI_Cancel();
    KV_OB* result = merged;
    if (kv_is_g1(merged) == 0) {
        GI_Printf("The result of the merge operation contains a crease.");
        static const char* const kWords[] = {"one", "multiple"};
        int which = 0;
        if (GI_GetOption("Do you want one creased face or a shell with multiple smooth faces?", 2,
                         kWords, 1, &which) != 0) {
            DropMerge(&merged);
            return GI_Cancel();
        }
        // The first answer wraps the surface in a face before adding it. Otherwise the bare
        // surface is added, as it is when there is no crease.
        if (which == 0) {
            KV_FACE* face = kv_face_from_srf(merged);
            if (!face) {
                DropMerge(&merged);
                return GI_Cancel();
            }
            result = face;
        }
    }
    // Added first: a failed add keeps both faces.
    if (GI_AddObjectAndDraw(&result) != 0) return GI_Cancel();
    GI_DeleteObjects(2, picked);
    GI_EndAction();
    return 1;
}
