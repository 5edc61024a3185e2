// knotcmds.cpp - InsertKnot, InsertKnotSrf and SelSrfPoints.
//
// Replacements are added before the picked object is deleted and take all
// its document properties.  A face among several of a shell cannot stand
// alone: the knots go into the same face of a copy of the shell, which
// replaces the shell (its shape is kept, so every edge stays valid).
#include "commands/knotcmds.h"

#include "commands/trimcmds.h"
#include "core/console.h"
#include "document/bezlist.h"
#include "document/kvobject.h"
#include "document/kvpoints.h"
#include "document/kvutil.h"
#include "document/object.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_reparam.h"
#include "kv/construct/surface/kv_srf_kn.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "view/draw.h"
#include "view/erase.h"
#include "view/getobj.h"
#include "view/getpoint.h"
#include "view/giobjects.h"
#include "view/viewport.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

// The directions index kDirOptionsKnotcmds, so they must stay within 0 to 2. A run works on its
// own copy and writes it back only after a point is picked; a cancel keeps the earlier setting.
int InsertKnotSrfDirection = 2;
int InsertKnotSrfSymmetric = 0;
int SelSrfPointsDirection = 2;

namespace {

// Indexed by direction: 0 U, 1 V, 2 Both, the same order as the "U V Both" choices given to
// GetOption.
const char* const kDirOptionsKnotcmds[] = {"Direction=U", "Direction=V", "Direction=Both"};

int EndKnotcmds(int rc)
{
    UnhighlightAllObjects();
    UpdateViewports();
    return rc;
}

// --------------------------------------------------------------- InsertKnot

int InsertKnotRun()
{
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoCurve;
    if (GetObj(&go) != 0 || !go.object) return 0;
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.prompt = "Choose where to add a knot";
    gp.mode = kGpObject;
    gp.object = go.object;
    if (GetPoint(&gp) != 0) return EndKnotcmds(0);
    KV_OB* old = go.object;
    // The knot goes into a copy, so a failed insertion leaves the document's curve untouched.
    KV_OB* copy = kv_copy(old);
    if (!copy) return EndKnotcmds(0);
    if (kv_ob_insert_knot(&copy, gp.curveparam) != 0) {
        // The insertion takes the address of the pointer and so may change it; it is tested again
        // before the delete.
        if (copy) kv_delete(&copy);
        return EndKnotcmds(0);
    }
    if (GI_AddObject(copy) != 0) return EndKnotcmds(0);
    // The object just added is read back as FirstHeader, so nothing else may be added in between.
    // The old curve must still exist here, as its attributes are the source.
    CopyKvObjectAttributes(old, GetObjectKvObject(FirstHeader));
    GI_DeleteObjectNoRedraw(&old);
    RepaintAllViewportBuffers();
    return EndKnotcmds(1);
}

// ------------------------------------------------- iso-curve previews

struct ISOWORK {
    KV_FACE* face;
    int direction;  // 0 U, 1 V, 2 Both
    int symmetric;
    double point[3];
    double uv[2];
    // Stays zeroed in InsertKnotSrf. The null cv then makes NearestLines give -1 for both lines
    // and DrawIsoPreview skip the control points.
    GK_NURBSRF nurb;  // SelSrfPoints only
    int column, row;  // SelSrfPoints: the nearest column (u) and row (v), or -1
};

// Index 2 draws the curve at a constant v and index 1 the curve at a constant u. The curve is made
// for this one drawing and deleted at once.
void DrawIso(VIEWPORT* vp, KV_SURFACE* srf, double t, int index)
{
    KV_OB* iso = kv_iso_crv(srf, t, index);
    if (!iso) return;
    DrawKvObject(vp, iso, 2, nullptr);
    kv_delete(&iso);
}

// The iso-curves through the point (and their mirrors when asked).
int DrawIsoPreview(VIEWPORT* vp, void* data)
{
    auto* w = static_cast<ISOWORK*>(data);
    KV_SURFACE* srf = w->face->srf;
    double d[4];
    // The domain comes as u start, v start, u end, v end: d[0] to d[2] is u, d[1] to d[3] is v.
    if (!srf || kv_domain(srf, d) != 0) return 1;
    const double u = w->uv[0], v = w->uv[1];
    // "U" means the curve that runs along u, which is the one at the picked v; so direction 0 uses
    // v and direction 1 uses u. Both passes the two tests.
    if (w->direction != 1) {
        DrawIso(vp, srf, v, 2);
        // The mirror lies as far from the domain's end as v does from its start: with v running
        // from 2 to 10, v = 3 gives 10 - (3 - 2) = 9.
        if (w->symmetric) DrawIso(vp, srf, d[3] - (v - d[1]), 2);
    }
    if (w->direction != 0) {
        DrawIso(vp, srf, u, 1);
        if (w->symmetric) DrawIso(vp, srf, d[2] - (u - d[0]), 1);
    }
    if (w->nurb.cv) {
        const GK_NURBSRF& s = w->nurb;
        const int np = s.dim + s.is_rat;
        for (int i = 0; i < s.cv_count[0]; ++i)
            for (int j = 0; j < s.cv_count[1]; ++j) {
                // A control point is drawn when it is on the chosen column or the chosen row. An
                // index of -1 matches nothing, which turns that line off.
                if (i != w->column && j != w->row) continue;
                // Points are stored with the v index running fastest: with 4 points in v and 4
                // numbers per point, i = 2 and j = 1 start at (2 * 4 + 1) * 4 = 36.
                const double* cv = s.cv + ((size_t)i * s.cv_count[1] + j) * np;
                // Rational points are held multiplied by their weight, so the division gives the
                // real position. A zero weight is replaced by 1 to avoid dividing by zero.
                const double wt = s.is_rat && cv[3] != 0 ? cv[3] : 1.0;
                const double p[3] = {cv[0] / wt, cv[1] / wt, cv[2] / wt};
                DrawPoint(vp, p, 2);
            }
    }
    DrawTrackingPoint(vp, w->point);
    return 1;
}

// A column is a fixed u index and runs along v, so it is wanted for V and Both; a row is wanted
// for U and Both. The line taken is the one whose basis function weighs most at the picked
// parameter.
void NearestLines(ISOWORK* w)
{
    const GK_NURBSRF& s = w->nurb;
    w->column = w->direction != 0 && s.cv
                    ? LargestBasisIndex(s.order[0], s.cv_count[0], s.knot[0], w->uv[0])
                    : -1;
    w->row = w->direction != 1 && s.cv
                 ? LargestBasisIndex(s.order[1], s.cv_count[1], s.knot[1], w->uv[1])
                 : -1;
}

// Runs while the point is being picked: it copies the cursor's point and face parameters into the
// shared ISOWORK, then draws from that. Direction changes made by DirectionWord in the same record
// therefore show in the next preview.
void IsoBand(GETPOINT* request)
{
    auto* w = static_cast<ISOWORK*>(request->userdata);
    memcpy(w->point, request->point, sizeof w->point);
    w->uv[0] = request->faceu;
    w->uv[1] = request->facev;
    NearestLines(w);
    DynamicDraw(request->viewport, DrawIsoPreview, w);
}

// Case is ignored and an empty word never matches: "bo" fits "Both", "bothx" does not.
bool IsPrefixKnotcmds(const char* word, const char* of)
{
    const size_t n = strlen(word);
    return n > 0 && n <= strlen(of) && strncasecmp(word, of, n) == 0;
}

// "u", "v" and prefixes of "Both" set the direction; with a symmetric flag,
// prefixes of "Symmetrical" toggle it.  1 when the word was taken.
int DirectionWord(GETPOINT* request, bool symmetric_too)
{
    auto* w = static_cast<ISOWORK*>(request->userdata);
    const char* s = request->string;
    if (!s) return 0;
    if (!strcasecmp(s, "u")) {
        w->direction = 0;
    } else if (!strcasecmp(s, "v")) {
        w->direction = 1;
    } else if (IsPrefixKnotcmds(s, "Both")) {
        w->direction = 2;
    } else if (symmetric_too && IsPrefixKnotcmds(s, "Symmetrical")) {
        w->symmetric = !w->symmetric;
    } else {
        // The word is not one of ours; nothing in the record has changed.
        return 0;
    }
    return 1;
}

int KnotSrfWord(GETPOINT* request) { return DirectionWord(request, true); }
int SelSrfWord(GETPOINT* request) { return DirectionWord(request, false); }

// ----------------------------------------------------------- InsertKnotSrf

// The knots of the settings at (u, v) into the surface: false when an
// insertion ran out of memory.
bool InsertSrfKnots(KV_SURFACE* srf, int direction, int symmetric, double u, double v)
{
    // The domain is read once before any insertion, and all the knots are worked out from it
    // first.
    double d[4];
    if (kv_domain(srf, d) != 0) return false;
    std::vector<std::pair<double, int>> knots;
    if (direction != 1) {
        // Paired with the curves of DrawIsoPreview: a curve at constant v needs a knot in the v
        // direction (1), one at constant u a knot in the u direction (0).
        knots.push_back({v, 1});
        if (symmetric) knots.push_back({d[3] - (v - d[1]), 1});
    }
    if (direction != 0) {
        knots.push_back({u, 0});
        if (symmetric) knots.push_back({d[2] - (u - d[0]), 0});
    }
    // Only running out of memory counts as failure; after any other result the remaining knots are
    // still tried.
    for (const auto& [t, dir] : knots)
        if (kv_srf_insert_knot(t, 1, srf, dir, kv_tol_rel) == KV_SRF_INSERT_NO_MEMORY) return false;
    return true;
}

// The face's position in its shell's ring.
int FaceIndex(KV_FACE* face)
{
    // The faces form a ring, so the walk ends when the next face is face0 again. Without that
    // test, a face not in the ring would loop forever.
    KV_SHELL* shell = face->owner;
    int i = 0;
    for (KV_FACE* f = shell->face0; f; f = f->next, ++i) {
        if (f == face) return i;
        if (f->next == shell->face0) break;
    }
    return -1;
}

KV_FACE* FaceAt(KV_SHELL* shell, int index)
{
    // Counts from face0 as FaceIndex does, so an index taken in a shell finds the matching face in
    // its copy.
    KV_FACE* f = shell->face0;
    for (int i = 0; f && i < index; ++i) f = f->next;
    return f;
}

int InsertKnotSrfRun()
{
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoFace;
    if (GetObj(&go) != 0 || !go.object || kv_type(go.object) != KV_FACE_ID) return EndKnotcmds(0);
    auto* face = static_cast<KV_FACE*>(go.object);
    ISOWORK w = {};
    w.face = face;
    w.direction = InsertKnotSrfDirection;
    w.symmetric = InsertKnotSrfSymmetric;
    GETPOINT gp;
    for (;;) {
        char options[64];
        // The options are rebuilt on each pass, so the prompt shows the direction and symmetry as
        // last changed.
        snprintf(options, sizeof options, "%s Symmetrical=%s", kDirOptionsKnotcmds[w.direction],
                 w.symmetric ? "Yes" : "No");
        InitGetPoint(&gp);
        gp.prompt = "Choose where to add knots";
        gp.options = options;
        gp.mode = kGpObject;
        gp.object = face;
        gp.stringcallback = KnotSrfWord;
        gp.dyndraw = IsoBand;
        gp.userdata = &w;
        const int rc = GetPoint(&gp);
        EraseDynamicDraw();
        // Goes round again with whatever KnotSrfWord has changed in w.
        if (rc == 4) continue;
        if (rc == 3 && gp.option == 0) {
            if (GetOption("Direction to add?", "U V Both", 1, &w.direction) != 0)
                return EndKnotcmds(0);
            continue;
        }
        if (rc == 3) {
            w.symmetric = !w.symmetric;
            continue;
        }
        if (rc != 0) return EndKnotcmds(0);
        break;
    }
    // Reached only with a picked point, so the settings are kept even if the insertion itself then
    // fails.
    InsertKnotSrfDirection = w.direction;
    InsertKnotSrfSymmetric = w.symmetric;
    return EndKnotcmds(InsertKnotsAtFacePoint(face, w.direction, w.symmetric, gp.faceu, gp.facev));
}

}  // namespace

int InsertKnotsAtFacePoint(KV_FACE* face, int direction, int symmetric, double u, double v)
{
    // The document object standing for the face: the face, or its shell.
    KV_SHELL* shell = face->owner;
    // A shell that has a document header is the object to replace, even when it holds a single
    // face; otherwise the face itself is.
    KV_OB* old = shell && KvObjectHeader(shell) ? static_cast<KV_OB*>(shell)
                                                : static_cast<KV_OB*>(face);
    if (!KvObjectHeader(old)) return 0;
    KV_OB* copy = kv_copy(old);
    if (!copy) return 0;
    KV_FACE* target = old == face ? static_cast<KV_FACE*>(copy)
                                  : FaceAt(static_cast<KV_SHELL*>(copy), FaceIndex(face));
    // Any failure up to here deletes the copy and leaves the document as it was.
    if (!target || !target->srf || !InsertSrfKnots(target->srf, direction, symmetric, u, v)) {
        kv_delete(&copy);
        return 0;
    }
    if (GI_AddObject(copy) != 0) return 0;
    // Properties are copied while the old object still exists, and from the header that
    // GI_AddObject has just put first.
    CopyKvObjectAttributes(old, GetObjectKvObject(FirstHeader));
    GI_DeleteObjectNoRedraw(&old);
    RepaintAllViewportBuffers();
    return 1;
}

namespace {

// ------------------------------------------------------------ SelSrfPoints

int SelSrfPointsRun()
{
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoFace;
    if (GetObj(&go) != 0 || !go.object || kv_type(go.object) != KV_FACE_ID) return EndKnotcmds(0);
    auto* face = static_cast<KV_FACE*>(go.object);
    ISOWORK w = {};
    w.face = face;
    w.direction = SelSrfPointsDirection;
    // The NURBS form supplies the knots and control points for NearestLines and the preview. It is
    // kept for the whole pick and freed on both ways out.
    if (!face->srf || GK_ConvertKV_SURFACEToNurbSrf(face->srf, &w.nurb) != 0) {
        FreeNurbSrf(&w.nurb);
        return EndKnotcmds(0);
    }
    // Control points are turned on if they were off, and the object is regenerated and painted so
    // they can be seen. They stay on after a cancel.
    if (GetKvPointsMode(face) == 0) {
        SetKvPointsMode(face, 1);
        if (HEADER* h = KvObjectHeader(face)) {
            RegenObject(h);
            PaintObject(h);
        }
    }
    SetKvObjectHighlight(face, 0);
    // Cleared before the pick, so the earlier point selection is lost even when the command is
    // then cancelled.
    ClearKvPointSelection(face);
    int rc = 0;
    for (;;) {
        GETPOINT gp;
        InitGetPoint(&gp);
        gp.prompt = "Choose line of points";
        gp.options = kDirOptionsKnotcmds[w.direction];
        gp.mode = kGpObject;
        gp.object = face;
        gp.stringcallback = SelSrfWord;
        gp.dyndraw = IsoBand;
        gp.userdata = &w;
        const int code = GetPoint(&gp);
        EraseDynamicDraw();
        if (code == 4) continue;
        if (code == 3) {
            if (GetOption("Direction to select?", "U V Both", 1, &w.direction) != 0) break;
            continue;
        }
        if (code != 0) break;
        SelSrfPointsDirection = w.direction;
        w.uv[0] = gp.faceu;
        w.uv[1] = gp.facev;
        // Worked out again from the final point, since the last preview may have been for another
        // cursor position.
        NearestLines(&w);
        // The line not asked for is -1: direction U passes only a row, V only a column, Both
        // passes the two.
        SelectKvNetLines(face, w.column, w.row);
        RepaintAllViewportBuffers();
        rc = 1;
        break;
    }
    FreeNurbSrf(&w.nurb);
    return EndKnotcmds(rc);
}

}  // namespace

// Evaluates the order basis functions that can be nonzero at t and returns the control point index
// of the largest, or -1 for a null knot vector or unusable counts. Example: order 3, 4 points,
// knots 0 0 1 2 2 and t = 0.5 give the weights 0.25, 0.625 and 0.125 for points 0 to 2, so the
// answer is 1.
int LargestBasisIndex(int order, int cv_count, const double* knot, double t)
{
    const int p = order - 1;
    if (!knot || order < 2 || cv_count < order) return -1;
    // The knots with one more at each end, as the basis recurrence reads them.
    const int nk = order + cv_count;
    // The stored vector has order + cv_count - 2 knots; repeating the first and last gives the
    // full length. In the example 0 0 1 2 2 becomes 0 0 0 1 2 2 2.
    std::vector<double> U((size_t)nk);
    U[0] = knot[0];
    for (int i = 0; i < nk - 2; ++i) U[(size_t)i + 1] = knot[i];
    U[(size_t)nk - 1] = knot[nk - 3];
    // The span: U[s] <= t < U[s + 1], s in p .. cv_count - 1.
    int s = p;
    while (s < cv_count - 1 && t >= U[(size_t)s + 1]) ++s;
    std::vector<double> N((size_t)order, 0.0), left((size_t)order), right((size_t)order);
    N[0] = 1;
    // Each pass raises the degree by one in place. saved carries the part of the old N[r] that
    // belongs to the next function, before that entry is overwritten.
    for (int j = 1; j <= p; ++j) {
        left[(size_t)j] = t - U[(size_t)(s + 1 - j)];
        right[(size_t)j] = U[(size_t)(s + j)] - t;
        double saved = 0;
        for (int r = 0; r < j; ++r) {
            const double den = right[(size_t)r + 1] + left[(size_t)(j - r)];
            // Repeated knots can make the interval zero; its term then counts as 0 instead of
            // dividing by zero.
            const double tmp = den != 0 ? N[(size_t)r] / den : 0;
            N[(size_t)r] = saved + right[(size_t)r + 1] * tmp;
            saved = left[(size_t)(j - r)] * tmp;
        }
        N[(size_t)j] = saved;
    }
    int best = 0;
    // A tie keeps the lower index: in the example t = 1 gives 0.5, 0.5, 0 and point 1 is taken,
    // not 2.
    for (int i = 1; i <= p; ++i)
        if (N[(size_t)i] > N[(size_t)best]) best = i;
    // N[0] belongs to control point s - p. In the example t = 1.5 lies in span s = 3 and the
    // middle weight is largest, so the result is 3 - 2 + 1 = 2.
    return s - p + best;
}

int InsertKnotCommand() { return InsertKnotRun(); }
int InsertKnotSrfCommand() { return InsertKnotSrfRun(); }
int SelSrfPointsCommand() { return SelSrfPointsRun(); }
