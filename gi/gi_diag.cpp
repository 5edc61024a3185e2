// gi_diag.cpp - explode, qmprint, check, testfilter, ssx and ffx.
#include "gi/gi_diag.h"

#include "core/console.h"
#include "gi/gi_util.h"
#include "kv/eval/curve/kv_small_bld.h"
#include "kv/intersect/face/kv_tedl.h"
#include "kv/intersect/face/kv_tedl_cos.h"
#include "kv/intersect/ssi/kv_x_srf_srf.h"
#include "kv/intersect/ssi/kv_xss_recs.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_stream.h"
#include "kv/object/curve/kv_crv_join.h"
#include "view/getobj.h"
#include "view/giobjects.h"
#include "view/giprompts.h"

#include <cstring>

namespace {

// The line GI_IntersectSurfaces names in its debug report.
constexpr int kXssDebugLine = 767;

// Takes the pointer's address so it can be cleared after the delete. A null object is skipped,
// which lets explode call this without asking whether it made a split copy.
void DropDiag(KV_OB** ob)
{
    if (*ob) kv_delete(ob);
    *ob = nullptr;
}

// The kinds explode accepts: those it takes apart through their components. Any other kind makes
// explode cancel before the document is touched.
bool ExplodesDiag(int type)
{
    switch (type) {
    case KV_CURVE_ID:
    case KV_LIST_ID:
    case KV_CRVS_LIST_ID:
    case KV_SRFS_LIST_ID:
    case KV_SHELL_ID:
    case KV_PART_ID:
    case KV_ASSEMBLY_ID:
        return true;
    default:
        return false;
    }
}

// The single flags FilterKVObject knows for the kind (first, count).
void KindFlagsDiag(int type, unsigned* first, int* count)
{
    *first = 0;
    *count = 0;
    // The first value is the kind's lowest flag and count is how many consecutive bits belong to
    // it: a boundary covers 0x4000 up to 0x40000. The ranges of the kinds do not overlap. A kind
    // not listed keeps count 0, so FilterOneDiag makes no single-flag call for it.
    switch (type) {
    case KV_SPLINE_ID:
    case KV_CURVE_ID:
        *first = 0x1, *count = 4;
        break;
    case KV_TEDGE_ID:
        *first = 0x10, *count = 10;
        break;
    case KV_BOUNDARY_ID:
        *first = 0x4000, *count = 5;
        break;
    case KV_FACE_ID:
        *first = 0x80000, *count = 6;
        break;
    case KV_SHELL_ID:
        *first = 0x4000000, *count = 3;
        break;
    default:
        break;
    }
}

// Runs the filter with no flags, then with each flag of the object's kind alone, then with the top
// bit. For a face the loop shifts from 0x80000 through six calls, the last with 0x1000000.
void FilterOneDiag(KV_OB* ob)
{
    FilterKVObject(0, ob);
    unsigned flag = 0;
    int count = 0;
    KindFlagsDiag(kv_type(ob), &flag, &count);
    for (int i = 0; i < count; ++i, flag <<= 1) FilterKVObject(flag, ob);
    FilterKVObject(0x80000000u, ob);
}

// Two faces and the two tolerances of ssx and ffx: 0, else the cancel.
int PickTwoFacesDiag(KV_OB** faces, double* accuracy, double* ftol, const char* accuracy_prompt)
{
    // The caller's array must have room for two objects, since the picks are written straight into
    // it. The tolerances are written before the prompts, so a cancel can leave them changed.
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoFace;
    go.objects = faces;
    go.min = 2;
    go.max = 2;
    if (GetObjArray(&go) != 0 || go.count != 2) return -2;
    kv_get_tol_fine(accuracy);
    kv_get_tol_coarse(ftol);
    if (GI_GetNumber(accuracy_prompt, 1, 1e-6, 0, 0.0, 0, 0, 1, accuracy) != 0) return -2;
    if (GI_GetNumber("Fitting Tolerance", 1, 1e-6, 0, 0.0, 0, 0, 1, ftol) != 0) return -2;
    return 0;
}

// Takes the 3-D curve out of every trimmed edge of the ring and adds it.
void AddRingCurvesDiag(KV_TEDL* ring)
{
    if (KV_TEDL* n = ring) do {
            if (n->te && n->te->edge) {
                // The edge gives up its curve before the curve goes to the document; otherwise
                // freeing the ring later would reach a curve the document now holds.
                KV_OB* crv = n->te->edge;
                n->te->edge = nullptr;
                GI_AddObjectAndDraw(&crv);
            }
            n = n->next;
        } while (n && n != ring);
}

}  // namespace

int GI_PrintLine(const char* text)
{
    // The text goes through "%s" so that a percent sign inside it is printed as it stands and not
    // read as a format.
    ConsolePrintf("%s", text);
    return 0;
}

// Tests the object and its direct components, one level deep. A null object is accepted and does
// nothing, which testfilter relies on.
void GI_TestFilterBits(KV_OB* ob)
{
    if (!ob) return;
    FilterOneDiag(ob);
    KV_OB* first = kv_get_component(ob, 0);
    int guard = 0;
    // The sibling chain may end in null or close on its first member, and both end the loop. The
    // guard stops a chain that does neither after 100000 members.
    for (KV_OB* c = first; c && guard < 100000; ++guard) {
        FilterOneDiag(c);
        c = kv_next(c);
        if (c == first) break;
    }
}

// Intersects the whole surfaces, without regard to any face's trimming. The caller owns the
// returned header and must delete it; null means the header could not be built or the intersection
// reported a nonzero status, in which case the header is already deleted.
KV_XSS_HEADER* GI_IntersectSurfaces(KV_SURFACE* a, KV_SURFACE* b, double accuracy, double ftol)
{
    KV_XSS_HEADER* hdr = kv_bld_xss_header(a, b, accuracy, ftol, nullptr, nullptr, nullptr);
    if (!hdr) return nullptr;
    int status = 0;
    kv_x_srf_srf_eps(hdr, nullptr, 1, &status);
    if (status != 0) {
        GI_DebugInfo("kv_x_srf_srf_eps", status, "gi_srf", kXssDebugLine);
        KV_OB* h = hdr;
        DropDiag(&h);
        return nullptr;
    }
    return hdr;
}

int explode()
{
    GI_BeginAction();
    GETOBJ go;
    InitGetObj(&go);
    if (GetObj(&go) != 0 || !go.object) return GI_Cancel();
    KV_OB* picked = go.object;
    GI_HighlightObject(picked);
    GI_NotifyPick(picked, go.pickpoint);
    if (!ExplodesDiag(kv_type(picked))) {
        GI_UnhighlightObject(picked);
        return GI_Cancel();
    }
    // The kinks are split in a copy: the picked curve stays whole for Undo.
    KV_OB* work = picked;
    KV_OB* split = nullptr;
    if (kv_type(picked) == KV_CURVE_ID) {
        split = kv_copy(picked);
        if (!split) {
            GI_UnhighlightObject(picked);
            return GI_Cancel();
        }
        kv_crv_split_kinks(static_cast<KV_CURVE*>(split));
        work = split;
    }
    const int n = kv_num_components(work);
    for (int i = 0; i < n; ++i) {
        // The parts are copies because the object they come from is deleted below: the split copy
        // directly, the picked object through the document.
        KV_OB* part = kv_copy(kv_get_component(work, i));
        if (part) GI_AddObjectAndDraw(&part);
    }
    DropDiag(&split);
    GI_UnhighlightObject(picked);
    GI_DeleteObject(&picked);
    GI_EndAction();
    return 1;
}

int qmprint()
{
    GI_BeginAction();
    GETOBJ go;
    InitGetObj(&go);
    if (GetObj(&go) != 0 || !go.object) return GI_Cancel();
    KV_OB* ob = go.object;
    GI_HighlightObject(ob);
    double amount = 1;
    // Cancelling this prompt does not cancel the command; it prints with amount 1.
    if (GI_GetNumber("Amount to print? (-1 prints everything)", 1, -1.0, 0, 0.0, 0, 1, 1, &amount) != 0)
        amount = 1;
    GI_UnhighlightObject(ob);
    if (amount == 0) {
        GI_Printf("KVLib object name: \"%s\"\n", kv_type_to_name(kv_type(ob)));
    } else {
        // The print function is shared by the whole library, so the previous one is put back as
        // soon as the object is printed.
        const KV_PRINT_LINE_FN old = kv_set_print_fn(GI_PrintLine);
        kv_print(ob, (int)amount);
        kv_set_print_fn(old);
    }
    GI_EndAction();
    return 1;
}

int check()
{
    GI_BeginAction();
    GETOBJ go;
    InitGetObj(&go);
    if (GetObj(&go) != 0 || !go.object) return GI_Cancel();
    if (GI_CheckObject(go.object) != 0) return GI_Cancel();
    GI_Printf("\nNo errors detected in the %s object.\n", kv_type_to_name(kv_type(go.object)));
    GI_EndAction();
    return 1;
}

int testfilter()
{
    GI_BeginAction();
    GETOBJ go;
    InitGetObj(&go);
    // The result is not tested, so the command ends as done even when nothing was picked.
    GetObj(&go);
    GI_TestFilterBits(go.object);
    GI_EndAction();
    return 1;
}

int ssx()
{
    GI_BeginAction();
    KV_OB* faces[2] = {};
    double accuracy = 0.001, ftol = 0.01;
    if (PickTwoFacesDiag(faces, &accuracy, &ftol, "Surface accuracy") != 0) return GI_Cancel();
    KV_SURFACE* srf[2] = {};
    for (int i = 0; i < 2; ++i) {
        if (kv_type(faces[i]) != KV_FACE_ID || !static_cast<KV_FACE*>(faces[i])->srf)
            return GI_Cancel();
        srf[i] = static_cast<KV_FACE*>(faces[i])->srf;
    }
    KV_XSS_HEADER* hdr = GI_IntersectSurfaces(srf[0], srf[1], accuracy, ftol);
    if (!hdr) return GI_Cancel();
    if (KV_XSS_REFPT* r = hdr->refpt0) do {
            // Each reference point gets its own buffer, as the header's copy goes away with the
            // header. The built point keeps the buffer; it is freed here only when no point could
            // be built.
            auto* xyz = static_cast<double*>(kv_alloc(3 * sizeof(double)));
            if (xyz) {
                memcpy(xyz, r->Va, 3 * sizeof(double));
                KV_OB* pt = kv_bld_point(3, xyz);
                if (pt)
                    GI_AddObjectAndDraw(&pt);
                else
                    kv_free(&xyz, 3 * sizeof(double));
            }
            r = r->next;
        } while (r && r != hdr->refpt0);
    if (KV_XSS_CSEG* c = hdr->cseg0) do {
            KV_OB* crv = c->crv;
            // Detached from the segment so that deleting the header below does not delete a curve
            // already handed to the document.
            c->crv = nullptr;
            if (crv) GI_AddObjectAndDraw(&crv);
            c = c->next;
        } while (c && c != hdr->cseg0);
    KV_OB* h = hdr;
    DropDiag(&h);
    GI_UnhighlightObject(faces[0]);
    GI_UnhighlightObject(faces[1]);
    GI_EndAction();
    return 1;
}

int ffx()
{
    GI_BeginAction();
    KV_OB* picked[2] = {};
    double accuracy = 0.001, ftol = 0.01;
    if (PickTwoFacesDiag(picked, &accuracy, &ftol, "Intersection tolerance") != 0) return GI_Cancel();
    KV_FACE* face[2] = {};
    for (int i = 0; i < 2; ++i) {
        if (kv_type(picked[i]) != KV_FACE_ID || !static_cast<KV_FACE*>(picked[i])->srf) return GI_Cancel();
        face[i] = static_cast<KV_FACE*>(picked[i]);
    }
    KV_XSS_HEADER* hdr = GI_IntersectSurfaces(face[0]->srf, face[1]->srf, accuracy, ftol);
    if (!hdr) return GI_Cancel();
    bool overlap = false;
    if (KV_XSS_CSEG* c = hdr->cseg0) do {
            // One segment with any of these four sides set is enough to treat the whole result as
            // an overlap of the two surfaces.
            if (c->lhsA || c->rhsA || c->lhsB || c->rhsB) overlap = true;
            c = c->next;
        } while (c && c != hdr->cseg0);
    KV_TEDL* ring[2] = {};
    int failed = 0;
    if (overlap) {
        // Where the surfaces coincide, the edges come from each face's boundary laid on the other
        // face, once each way round, and the intersection segments are not used.
        ring[0] = kv_bld_tedl_bnd_on_srf(face[0], face[1], ftol, &failed);
        ring[1] = kv_bld_tedl_bnd_on_srf(face[1], face[0], ftol, &failed);
    } else if (KV_XSS_CSEG* c = hdr->cseg0) {
        do {
            KV_TEDL *ra = nullptr, *rb = nullptr;
            // Each segment yields edges for both faces, gathered in two rings: ring[0] for the
            // first pick and ring[1] for the second. The header must live until this loop ends,
            // since its curves are read here.
            kv_bld_tedl_xcrv_2srf(face[0], face[1], c->crv, c->pcrvA, c->pcrvB, ftol, &ra, &rb, &failed);
            kv_tedl_ring_join(ra, &ring[0]);
            kv_tedl_ring_join(rb, &ring[1]);
            c = c->next;
        } while (c && c != hdr->cseg0);
    }
    int yes = 1;
    const int asked = GI_AskYesNo("Display A", 1, &yes);
    // Yes adds the first face's curves and no adds the second's. A cancelled question adds
    // nothing, but the clean-up below still runs and the command ends as done.
    if (asked == 0) AddRingCurvesDiag(ring[yes ? 0 : 1]);
    KV_OB* h = hdr;
    DropDiag(&h);
    for (KV_TEDL*& r : ring)
        if (r) kv_free_tedl_list(&r);
    GI_UnhighlightObject(picked[0]);
    GI_UnhighlightObject(picked[1]);
    GI_EndAction();
    return 1;
}
