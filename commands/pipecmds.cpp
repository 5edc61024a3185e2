// pipecmds.cpp - Pipe, ClosePoint and Extrude.
#include "commands/pipecmds.h"

#include "commands/primbuild.h"
#include "core/console.h"
#include "core/frames.h"
#include "core/rects.h"
#include "core/vecmath.h"
#include "document/bezlist.h"
#include "document/kvanalysis.h"
#include "document/kvobject.h"
#include "document/kvutil.h"
#include "document/layer.h"
#include "document/object.h"
#include "document/point.h"
#include "gk/nurb.h"
#include "gk/bez_clp.h"
#include "gk/gk_alloc.h"
#include "gk/sweep.h"
#include "gk/tree.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_area.h"
#include "kv/construct/curve/kv_join.h"
#include "kv/construct/face/kv_cap.h"
#include "kv/construct/face/kv_cap2.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_extrude_face.h"
#include "kv/construct/face/kv_flip_ob.h"
#include "kv/construct/kv_ob_closest.h"
#include "kv/construct/surface/kv_srf_entry.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/topology/kv_face_natural.h"
#include "view/draw.h"
#include "view/erase.h"
#include "view/getobj.h"
#include "view/getpoint.h"
#include "view/viewport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// --- Pipe --------------------------------------------------------------------------

constexpr double kPipeSweepTol = 0.01;
// Below this a preview circle is not drawn, a closed pipe is refused, and the two radii at one end
// of a thick pipe count as equal. Open pipes test for exactly 0 instead, since a zero radius there
// means a pointed end.
constexpr double kPipeSmallRadius = 1e-6;

// Kept for the program run, never saved; a negative radius offers no
// default.
struct PIPESETTINGS {
    // The second radii are kept as answered and may be larger or smaller than the first;
    // PipeCommand sorts each pair only when it builds the walls.
    double begin = -1.0;
    double begin2 = -1.0;
    double end = -1.0;
    double end2 = -1.0;
    int cap = 1;
    int thick = 0;
};
PIPESETTINGS PipeSet;

// What the radius prompts share with their preview. The circles are the sections already answered,
// each with its own copy of its plane, while plane moves from the start of the rail to its end. A
// thick pipe stores three at most, because no prompt follows the fourth radius.
struct PIPEWORK {
    CIRCLEREC circles[4];
    int ncircles;
    CPLANE plane;  // the section plane being asked
    double cursor[3];
};

// Drawn without the waiting-input check, like the other section previews.
int DrawPipeWork(VIEWPORT* vp, void* data)
{
    auto* work = static_cast<PIPEWORK*>(data);
    for (int i = 0; i < work->ncircles; ++i) {
        if (work->circles[i].radius > 0) DrawCircle(vp, &work->circles[i], 2);
        DrawPoint(vp, work->circles[i].frame.origin, 2);
    }
    DrawPoint(vp, work->plane.origin, 2);
    const double r = PointDistance(work->cursor, work->plane.origin);
    // With the cursor on the centre there is no circle to show, so only the points are drawn.
    if (r >= kPipeSmallRadius) {
        const CIRCLEREC c = {work->plane, r};
        DrawCircle(vp, &c, 2);
    }
    DrawTrackingPoint(vp, work->cursor);
    return 1;
}

void PipeBand(GETPOINT* request)
{
    auto* work = static_cast<PIPEWORK*>(request->userdata);
    memcpy(work->cursor, request->point, sizeof work->cursor);
    if (request->viewport) DynamicDraw(request->viewport, DrawPipeWork, work);
}

// One radius request in the section plane: 1 with *r set, 0 to end the
// command.  *remembered >= 0 is offered as the default and becomes the
// answer.  with_options shows and toggles cap and thick.
int AskPipeRadius(PIPEWORK* work, const char* prompt, double* remembered, int with_options, double* r)
{
    for (;;) {
        // Both texts are rebuilt on each turn, because choosing an option changes the Yes and No
        // shown.
        char text[160], options[40];
        if (*remembered >= 0)
            snprintf(text, sizeof text, "%s <%g>", prompt, *remembered);
        else
            snprintf(text, sizeof text, "%s", prompt);
        snprintf(options, sizeof options, "Cap=%s Thick=%s", PipeSet.cap ? "Yes" : "No",
                 PipeSet.thick ? "Yes" : "No");
        GETPOINT gp;
        InitGetPoint(&gp);
        gp.prompt = text;
        gp.options = with_options ? options : nullptr;
        gp.mode = kGpPlane;
        gp.plane = work->plane;
        // Enter is accepted only when there is a remembered radius for it to stand for.
        gp.flags = kGpAcceptNumber | (*remembered >= 0 ? kGpAcceptEnter : 0);
        gp.dyndraw = PipeBand;
        gp.userdata = work;
        const int rc = GetPoint(&gp);
        EraseDynamicDraw();
        switch (rc) {
        case 0:
            *r = PointDistance(gp.point, work->plane.origin);
            break;
        // A typed radius loses its sign, so -2 gives 2; this also keeps a negative value, which
        // means no default, out of *remembered.
        case 7:
            *r = std::fabs(gp.number);
            break;
        case 1:
            if (*remembered < 0) return 0;
            *r = *remembered;
            break;
        // Option 0 is Cap and the other one is Thick. The toggle goes straight into PipeSet, so it
        // stays changed even when the command is cancelled later, and the same radius is asked
        // again.
        case 3:
            if (!with_options) return 0;
            if (gp.option == 0)
                PipeSet.cap = !PipeSet.cap;
            else
                PipeSet.thick = !PipeSet.thick;
            continue;
        default:
            return 0;
        }
        *remembered = *r;
        return 1;
    }
}

// Copies the plane as it is now, so it must be called before work->plane is moved to the other end
// of the rail.
void AddCircle(PIPEWORK* work, double r)
{
    if (work->ncircles < 4) work->circles[work->ncircles++] = {work->plane, r};
}

// Null entries are skipped, so callers can pass a fixed array with gaps for caps that were not
// made.
int AddPipeParts(KV_OB* const* parts, int n)
{
    int added = 0;
    for (int i = 0; i < n; ++i)
        if (parts[i] && AddKvObject(parts[i])) ++added;
    return added;
}

void DeletePipeParts(KV_OB** parts, int n)
{
    for (int i = 0; i < n; ++i)
        if (parts[i]) kv_delete(&parts[i]);
}

// The planar face of the circle, or null.
KV_OB* CircleCap(const CIRCLEREC* circle)
{
    // The circle is only needed to make the cap and is deleted whether or not that succeeds.
    KV_CURVE* crv = MakeKvCircle(circle);
    if (!crv) return nullptr;
    int st_out = 0, st = 0;
    KV_FACE* face = kv_cap_face(crv, &st_out, &st);
    KV_OB* c = crv;
    kv_delete(&c);
    return face;
}

// The planar ring between two concentric circles of one plane: the outer
// circle capped with the inner one as its hole.  Null on failure, or when
// the hole could not be added.
KV_OB* RingCap(const CIRCLEREC* outer, const CIRCLEREC* inner)
{
    KV_CURVE* a = MakeKvCircle(outer);
    KV_CURVE* b = a ? MakeKvCircle(inner) : nullptr;
    KV_FACE* face = nullptr;
    if (b) {
        int st_out = 0, st = 0;
        face = kv_cap_face2(a, b, kv_tol_coarse, kv_tol_coarse, &st_out, &st);
        if (face && (st_out != 0 || st != 0)) {
            KV_OB* f = face;
            kv_delete(&f);
            face = nullptr;
        }
    }
    for (KV_CURVE* c : {a, b}) {
        KV_OB* o = c;
        if (o) kv_delete(&o);
    }
    return face;
}

// Joins the parts in order into one object: it, or null (parts kept).
KV_OB* JoinPipeParts(KV_OB* const* parts, int n)
{
    // Starts from a copy of the first part and deletes each intermediate result, so the parts
    // themselves stay untouched and the caller must still add or delete them. Null parts are
    // skipped; a single remaining part comes back as a plain copy, and none at all gives null.
    KV_OB* acc = nullptr;
    for (int i = 0; i < n; ++i) {
        if (!parts[i]) continue;
        if (!acc) {
            acc = kv_copy(parts[i]);
            if (!acc) return nullptr;
            continue;
        }
        KV_OB* joined = nullptr;
        const int rc = kv_join_ob(acc, parts[i], &joined);
        kv_delete(&acc);
        if (rc != 0 || !joined) {
            if (joined) kv_delete(&joined);
            return nullptr;
        }
        acc = joined;
    }
    return acc;
}

// Box distances below this count as inside the box.
constexpr double kInsideBoxPipecmds = 1e-6;

// One face in the nearest-point search. As a face lies inside its box, bound can never exceed the
// true distance, which is what allows faces to be dropped unevaluated. dist and point mean
// something only after ExactNearest has returned 1.
struct CLOSECAND {
    KV_FACE* face;
    double bound;  // distance from P to the face's box
    double dist;   // to the exact nearest point, once done
    int done;
    double point[3];
};

// Clamps P to the box and measures how far it moved: for a box from 0 to 1 on each axis and P =
// (3, 0.5, 0.5), Q is (1, 0.5, 0.5) and the result 2. A face without a box gets 0, so it is
// evaluated exactly and never dropped.
double BoxDistancePipecmds(KV_FACE* face, const double* P)
{
    KV_BOX* kb = kv_obj_box(face);
    if (!kb || !kb->min || !kb->max) return 0;
    BBOX box{1, {kb->min[0], kb->min[1], kb->min[2]}, {kb->max[0], kb->max[1], kb->max[2]}};
    double Q[3];
    ClampToBox(&box, P, Q);
    const double d = PointDistance(P, Q);
    return d < kInsideBoxPipecmds ? 0 : d;
}

// The exact nearest point of one candidate: 1, or 0 when the face has none.
int ExactNearest(CLOSECAND* c, const double* P)
{
    double uv[2] = {0, 0};
    // A natural face is bounded only by the edges of its surface, so the surface search is enough;
    // a trimmed one needs the search that respects its boundary. Either way uv is then evaluated
    // on the surface to get the point.
    if (kv_face_is_natural(c->face)) {
        if (kv_srf_closest_param(c->face->srf, P, 0, uv) < 0) return 0;
    } else if (kv_face_closest_uv(c->face, P, uv) != 1) {
        return 0;
    }
    if (kv_eval2_0(uv[0], uv[1], c->face->srf, c->point) < 0) return 0;
    c->dist = PointDistance(P, c->point);
    c->done = 1;
    return 1;
}

// The swept surface as the pipe's wall, which it takes over: one face when
// it is tangent-continuous, else the shell of its smooth faces, as the
// kernel's edge and sum surfaces come back (a point section's control
// points all of weight 1 against the circle's creases the sections between
// them at the circle's quarter knots).  Null, the surface deleted, when the
// wall cannot be made or fails the kernel's check.
KV_OB* PipeWall(KV_SURFACE* ks)
{
    // ob always names whatever has to be deleted on failure: first the surface, then the face or
    // shell that has taken it over.
    KV_OB* ob = ks;
    if (kv_is_g1(ob) == 1) {
        KV_FACE* face = kv_face_from_srf(ks);
        if (!face) kv_delete(&ob);
        ob = face;
    } else {
        KV_SHELL* shell = kv_shell_from_srf(&ob);
        // The shell call gets the address of ob and may have used the surface up, so it is deleted
        // only if ob is still set.
        if (!shell && ob) kv_delete(&ob);
        ob = shell;
    }
    // kv_delete clears the pointer it is given, so an object that fails the check is returned as
    // null.
    if (ob && kv_check(ob) != 0) kv_delete(&ob);
    return ob;
}

// --- Extrude -------------------------------------------------------------------------

int EndExtrude(int added)
{
    // Common exit of Pipe and Extrude once something was picked: drops the highlight, redraws when
    // nothing was added, and passes the count on as the command's result.
    UnhighlightAllObjects();
    if (!added) UpdateViewports();
    return added;
}

}  // namespace

// Evaluates as few faces exactly as it can. Candidates are sorted by box distance, and each exact
// result removes those whose box is farther away. With boxes at 2, 4 and 6 and an exact distance
// of 5 on the first, the face at 6 is dropped and the one at 4 is still evaluated. Q and *face are
// written only on success; face may be null.
int NearestPointOnFaces(KV_FACE* const* faces, int n, const double* P, double* Q, KV_FACE** face)
{
    std::vector<CLOSECAND> cand;
    cand.reserve((size_t)std::max(n, 0));
    for (int i = 0; i < n; ++i)
        if (faces[i]) cand.push_back({faces[i], BoxDistancePipecmds(faces[i], P), 0, 0, {0, 0, 0}});
    std::stable_sort(cand.begin(), cand.end(),
                     [](const CLOSECAND& a, const CLOSECAND& b) { return a.bound < b.bound; });
    std::vector<CLOSECAND> done;
    auto by_dist = [](const CLOSECAND& a, const CLOSECAND& b) { return a.dist < b.dist; };
    // The faces whose box holds P, and the first in any case.
    size_t i = 0;
    // The nearest box is tried even when P is outside it, so that there is normally a distance to
    // prune with.
    while (i < cand.size() && (i == 0 || cand[i].bound == 0)) {
        if (ExactNearest(&cand[i], P)) done.push_back(cand[i]);
        ++i;
    }
    cand.erase(cand.begin(), cand.begin() + (long)i);
    std::stable_sort(done.begin(), done.end(), by_dist);
    // Without an exact result nothing is dropped, so when faces fail to give a point the search
    // goes on through the rest. A box exactly as far as the best distance is kept.
    auto prune = [&] {
        if (done.empty()) return;
        const double best = done.front().dist;
        cand.erase(std::remove_if(cand.begin(), cand.end(),
                                  [best](const CLOSECAND& c) { return c.bound > best; }),
                   cand.end());
    };
    prune();
    while (!cand.empty()) {
        CLOSECAND c = cand.front();
        cand.erase(cand.begin());
        if (ExactNearest(&c, P)) {
            done.push_back(c);
            // The sort is stable, so among equally near faces the one evaluated first stays in
            // front and wins.
            std::stable_sort(done.begin(), done.end(), by_dist);
        }
        prune();
    }
    if (done.empty()) return 0;
    memcpy(Q, done.front().point, 3 * sizeof(double));
    if (face) *face = done.front().face;
    return 1;
}

int ClosePointCommand()
{
    GETPOINT gp;
    InitGetPoint(&gp);
    if (GetPoint(&gp) != 0) return 0;
    // The pointers are borrowed from the document's objects for the length of the search; nothing
    // here owns or deletes them.
    std::vector<KV_FACE*> faces;
    for (HEADER* h = FirstHeader; h; h = h->next) {
        KV_OB* ob = GetObjectKvObject(h);
        // Hidden and frozen objects do not take part, nor do objects that are neither a face nor a
        // shell.
        if (!ob || !IsObjectVisible(h) || IsObjectFrozen(h)) continue;
        if (kv_type(ob) == KV_FACE_ID) {
            faces.push_back(static_cast<KV_FACE*>(ob));
        } else if (kv_type(ob) == KV_SHELL_ID) {
            KV_FACE* f0 = static_cast<KV_SHELL*>(ob)->face0;
            KV_FACE* f = f0;
            // The loop ends at a null next as well as on coming back to the first face, so it
            // handles both an open list and a ring.
            if (f) do {
                    faces.push_back(f);
                    f = f->next;
                } while (f && f != f0);
        }
    }
    double Q[3];
    if (!NearestPointOnFaces(faces.data(), (int)faces.size(), gp.point, Q, nullptr)) return 0;
    HEADER* h = NewPointObject(Q);
    if (!h) return 0;
    AddHeader(h);
    return 1;
}

int ExtrudeCommand()
{
    GETOBJ go;
    InitGetObj(&go);
    go.prompt = "Choose a curve or face to extrude";
    go.typefilter = kGoCurve | kGoFace;
    if (GetObj(&go) != 0 || !go.object) return EndExtrude(0);
    KV_OB* picked = go.object;

    GETPOINT gp;
    InitGetPoint(&gp);
    gp.mode = kGpCplane;
    if (GetPoint(&gp) != 0 || !gp.viewport) return EndExtrude(0);
    double B[3], N[3];
    memcpy(B, gp.point, sizeof B);
    CplaneNormal(&gp.viewport->cplane, N);

    // The request is reset for the height prompt, which is why the base point and normal were
    // copied out of it first. The second point is held to the line through B along the plane's
    // normal.
    InitGetPoint(&gp);
    gp.mode = kGpLine;
    memcpy(gp.lineorigin, B, sizeof B);
    memcpy(gp.direction, N, sizeof N);
    gp.hasbase = 1;
    memcpy(gp.base, B, sizeof B);
    if (GetPoint(&gp) != 0) return EndExtrude(0);
    double H[3], D[3];
    memcpy(H, gp.point, sizeof H);
    // D carries both direction and height: B = (1, 1, 0) and H = (1, 1, 5) give (0, 0, 5).
    for (int k = 0; k < 3; ++k) D[k] = H[k] - B[k];

    KV_OB* result = nullptr;
    if (kv_type(picked) == KV_FACE_ID) {
        KV_SHELL* shell = nullptr;
        if (kv_extrude_face(picked, D, &shell) == 0) result = shell;
    } else {
        KV_SPLINE* line = nullptr;
        if (kv_line(B, H, &line) != 0) return EndExtrude(0);
        KV_OB* path = line;
        // The surface is the curve swept along the straight path, which is deleted right after the
        // call whatever the result.
        const int code = kv_sum_srf(picked, path, &result);
        kv_delete(&path);
        if (code != 0) result = nullptr;
        // The sign tells which way the curve runs around as seen along D. A negative one flips the
        // surface, so the facing does not depend on the curve's direction; 0 leaves it alone. If
        // the flip fails, the surface is deleted and nothing is added.
        int sign = 0;
        if (kv_type(picked) == KV_CURVE_ID)
            sign = kv_crv_area_sign(static_cast<KV_CURVE*>(picked), D);
        else if (kv_type(picked) == KV_SPLINE_ID)
            sign = kv_bs_area_sign(static_cast<KV_SPLINE*>(picked), D);
        if (result && sign < 0 && kv_flip_ob(&result) != 0) kv_delete(&result);
    }
    return EndExtrude(result && AddKvObject(result) ? 1 : 0);
}

void InitPipeSettings()
{
    PipeSet = PIPESETTINGS{};
}

int PipeSectionNurb(const CIRCLEREC* circle, GK_NURB* out)
{
    // A zero radius makes a pointed end. It is built as a unit circle whose control points are
    // then all moved to the centre, so it keeps the order, knots and point count of a real circle
    // and can be paired with one in the sweep. Returns 0 on success.
    if (circle->radius != 0) return MakeNurbCircle(circle, out);
    CIRCLEREC unit = *circle;
    unit.radius = 1;
    const int rc = MakeNurbCircle(&unit, out);
    if (rc != 0) return rc;
    // A rational point takes one more number than the dimension, so a 3-D one has its weight at
    // index 3. With weight 1 the stored coordinates are the centre itself.
    const int stride = out->dim + out->is_rat;
    for (int i = 0; i < out->cv_count; ++i) {
        double* cv = out->cv + (size_t)i * stride;
        for (int k = 0; k < 3; ++k) cv[k] = circle->frame.origin[k];
        if (out->is_rat) cv[3] = 1;
    }
    return 0;
}

KV_OB* PipeSurface(const CIRCLEREC* begin, const CIRCLEREC* end, const GK_NURB* rail)
{
    // A single section of radius 0 would give no surface. Two sections of radius 0 are not caught
    // here; PipeCommand refuses them beforehand.
    if (!begin || !rail || (!end && begin->radius == 0)) return nullptr;
    // Zeroed so that the clean-up at the end can run over both sections even when building one of
    // them failed.
    GK_NURB sec[2] = {};
    const int n = end ? 2 : 1;
    int ok = PipeSectionNurb(begin, &sec[0]) == 0;
    if (ok && end) ok = PipeSectionNurb(end, &sec[1]) == 0;
    KV_OB* pipe = nullptr;
    if (ok) {
        double t[2] = {0, 0};
        GK_GetNurbDomain(rail, &t[0], &t[1]);
        double* cv[2] = {sec[0].cv, end ? sec[1].cv : nullptr};
        GK_SWEEP_INPUT in{};
        in.shape_count = 2;
        // Order, knots and point count are given once for both sections, so the second must match
        // the first; PipeSectionNurb sees to that for every radius.
        in.shape_is_rat = sec[0].is_rat;
        in.shape_order = sec[0].order;
        in.shape_cv_count = sec[0].cv_count;
        in.shape_knot = sec[0].knot;
        in.shape_cv = cv;
        // Without an end section exactly one of these two flags is set: a closed rail comes back
        // to its first section, an open one repeats it at the far end. With an end section both
        // are 0.
        in.is_closed = !end && GK_IsNurbClosed(rail) > 0;
        in.copy_last_shape = !end && !in.is_closed;
        in.tolerance = kPipeSweepTol;
        in.apRail[0] = const_cast<GK_NURB*>(rail);
        in.aRailParameter[0] = t;
        GK_NURBSRF srf{};
        KV_SURFACE* ks = nullptr;
        // A conversion that reports an error can still have produced a surface, which is then
        // deleted.
        if (GK_1RailSweep(&in, &srf) == GK_SUCCESS && GK_ConvertNurbSrfToKV_SURFACE(&srf, &ks) != 0 &&
            ks) {
            KV_OB* ob = ks;
            kv_delete(&ob);
            ks = nullptr;
        }
        // The sweep gave the surface its own arrays.
        gk_free(srf.cv);
        gk_free(srf.knot[0]);
        gk_free(srf.knot[1]);
        if (ks) pipe = PipeWall(ks);
    }
    for (int i = 0; i < n; ++i) FreeNurb(&sec[i]);
    return pipe;
}

// Picks a rail, asks for radii section by section, then builds walls and caps. A closed rail needs
// one radius and gets neither caps nor a second wall. An open one asks for two radii, or four when
// thick. When caps or the join fail, the pieces that were made are still added and the result is
// 1.
int PipeCommand()
{
    GETOBJ go;
    InitGetObj(&go);
    go.prompt = "Choose a curve to create a pipe from";
    go.typefilter = kGoCurve;
    if (GetObj(&go) != 0 || !go.object) return 0;
    GK_NURB rail{};
    if (kv_type(go.object) != KV_CURVE_ID || !KvCurveToNurb(&rail, static_cast<KV_CURVE*>(go.object)))
        return EndExtrude(0);
    // The record is freed on every way out.
    struct RAILHOLD {
        GK_NURB* r;
        ~RAILHOLD() { FreeNurb(r); }
    } hold{&rail};
    const int closedness = GK_IsNurbClosed(&rail);
    if (closedness < 0) return EndExtrude(0);
    const int closed = closedness > 0;
    // The rail is turned round when the pick was nearer its end, so that t0 is the picked end and
    // the beginning radius is asked there.
    if (!closed && NearCurveEnd(go.object, go.pickpoint) == 1 && GK_ReverseNurb(&rail) != 0)
        return EndExtrude(0);
    double t0 = 0, t1 = 0;
    GK_GetNurbDomain(&rail, &t0, &t1);

    PIPEWORK work{};
    double t = t0;
    if (closed) {
        GK_NURB_TREE* tree = nullptr;
        // On a closed rail the radius is asked at the point nearest the pick; the middle of the
        // domain is only the starting value for the search. The tree is freed before the result is
        // tested.
        t = 0.5 * (t0 + t1);
        const int found = GK_NewNurbTree(&rail, &tree) == 0 &&
                          GK_EvNurbClosestPoint(2, tree, t0, t1, go.pickpoint, &t) >= 0;
        GK_FreeNurbTree(&tree);
        if (!found) return EndExtrude(0);
    }
    if (!NurbFrameAt(&rail, t, &work.plane)) return EndExtrude(0);

    double r0 = 0;
    const double was = PipeSet.begin;
    if (!AskPipeRadius(&work, closed ? "Choose a radius for the closed pipe" : "Choose beginning radius",
                       &PipeSet.begin, !closed, &r0))
        return EndExtrude(0);
    // A changed beginning radius forgets the end radius, so the new one is offered there instead:
    // after 2 and then 3, the end prompt shows 3. An unchanged radius, or an earlier one of 0,
    // keeps the remembered end.
    if (was > 0 && was != r0) PipeSet.end = -1.0;

    if (closed) {
        if (r0 < kPipeSmallRadius) {
            ConsolePrintf("Radius is too small.\n");
            return EndExtrude(0);
        }
        CIRCLEREC c{};
        // The prompt's plane was at the picked point, but the sweep puts its section at the start
        // of the rail, so the frame is taken again at t0.
        if (!NurbFrameAt(&rail, t0, &c.frame)) return EndExtrude(0);
        c.radius = r0;
        UnhighlightAllObjects();
        KV_OB* pipe = PipeSurface(&c, nullptr, &rail);
        return EndExtrude(pipe && AddKvObject(pipe) ? 1 : 0);
    }

    // Read only after the first prompt, the one place where Thick can be toggled.
    const int thick = PipeSet.thick;
    double r0b = r0;
    AddCircle(&work, r0);
    if (thick) {
        if (r0 == 0) {
            ConsolePrintf("Can't have a thick pipe with a zero radius.\n");
            return EndExtrude(0);
        }
        if (!AskPipeRadius(&work, "Choose second radius for beginning", &PipeSet.begin2, 0, &r0b))
            return EndExtrude(0);
        if (r0b == 0) {
            ConsolePrintf("Can't have a thick pipe with a zero radius.\n");
            return EndExtrude(0);
        }
        AddCircle(&work, r0b);
    }
    // Saved before the next line moves work.plane to the far end; the begin circles are built from
    // it later.
    const CPLANE begin_plane = work.plane;
    if (!NurbFrameAt(&rail, t1, &work.plane)) return EndExtrude(0);
    // A zero beginning is not offered as the end radius, since both being zero is refused below.
    if (PipeSet.end < 0 && r0 != 0) PipeSet.end = r0;
    double r1 = 0, r1b = 0;
    if (!AskPipeRadius(&work, thick ? "Choose first end radius" : "Choose end radius", &PipeSet.end, 0,
                       &r1))
        return EndExtrude(0);
    if (r0 == 0 && r1 == 0) {
        ConsolePrintf("The start and end can't both be zero.\n");
        return EndExtrude(0);
    }
    r1b = r1;
    if (thick) {
        if (r1 == 0) {
            ConsolePrintf("Can't have a thick pipe with a zero radius.\n");
            return EndExtrude(0);
        }
        AddCircle(&work, r1);
        if (!AskPipeRadius(&work, "Choose second radius for end", &PipeSet.end2, 0, &r1b))
            return EndExtrude(0);
        if (r1b == 0) {
            ConsolePrintf("Can't have a thick pipe with a zero radius.\n");
            return EndExtrude(0);
        }
    }
    const CPLANE end_plane = work.plane;
    UnhighlightAllObjects();

    if (!thick) {
        const CIRCLEREC cb = {begin_plane, r0}, ce = {end_plane, r1};
        KV_OB* pipe = PipeSurface(&cb, &ce, &rail);
        if (!pipe) return EndExtrude(0);
        if (!PipeSet.cap) return EndExtrude(AddKvObject(pipe) ? 1 : 0);
        // A pointed end has radius 0 and needs no cap, so its entry stays null.
        KV_OB* parts[3] = {pipe, r0 != 0 ? CircleCap(&cb) : nullptr, r1 != 0 ? CircleCap(&ce) : nullptr};
        // At least one radius is above 0 here, so two null caps mean a failure, and the bare wall
        // is added. If only one of two caps failed, the pipe is joined with the other.
        if (!parts[1] && !parts[2]) {
            ConsolePrintf("Couldn't construct end caps.\n");
            AddKvObject(pipe);
            return EndExtrude(1);
        }
        KV_OB* joined = JoinPipeParts(parts, 3);
        if (joined) {
            // The joined object is built from copies, so the parts are deleted here; when the join
            // fails they are added separately instead.
            DeletePipeParts(parts, 3);
            AddKvObject(joined);
        } else {
            ConsolePrintf("Couldn't join caps.\n");
            AddPipeParts(parts, 3);
        }
        return EndExtrude(1);
    }

    // Thick: the smaller radius of each end goes to the inner wall; equal
    // radii pinch the walls together there.
    const double in0 = std::min(r0, r0b), out0 = std::max(r0, r0b);
    // Sorting each end keeps the walls from crossing: radii 3 and 5 at the beginning with 4 and 2
    // at the end give an inner wall from 3 to 2 and an outer one from 5 to 4, where pairing them
    // as typed would run 3 to 4 and 5 to 2.
    const double in1 = std::min(r1, r1b), out1 = std::max(r1, r1b);
    const int pinch0 = out0 - in0 < kPipeSmallRadius, pinch1 = out1 - in1 < kPipeSmallRadius;
    if (pinch0 && pinch1) {
        ConsolePrintf("Can't have a pipe with both ends pinched together.\n");
        return EndExtrude(0);
    }
    const CIRCLEREC ib = {begin_plane, in0}, ie = {end_plane, in1};
    const CIRCLEREC ob = {begin_plane, out0}, oe = {end_plane, out1};
    KV_OB* inner = PipeSurface(&ib, &ie, &rail);
    KV_OB* outer = PipeSurface(&ob, &oe, &rail);
    if (!inner || !outer) {
        if (inner) kv_delete(&inner);
        if (outer) kv_delete(&outer);
        ConsolePrintf("Couldn't create surfaces.\n");
        return EndExtrude(0);
    }
    KV_OB* walls[2] = {inner, outer};
    if (!PipeSet.cap) {
        AddPipeParts(walls, 2);
        return EndExtrude(1);
    }
    KV_OB* ring0 = pinch0 ? nullptr : RingCap(&ob, &ib);
    KV_OB* ring1 = pinch1 ? nullptr : RingCap(&oe, &ie);
    // A null ring is expected at a pinched end, so only one missing at an end that is not pinched
    // counts as a failure. Whatever ring was made is deleted and the two walls are added alone.
    if ((!pinch0 && !ring0) || (!pinch1 && !ring1)) {
        ConsolePrintf("Unable to create the caps.\n");
        if (ring0) kv_delete(&ring0);
        if (ring1) kv_delete(&ring1);
        AddPipeParts(walls, 2);
        return EndExtrude(1);
    }
    // Ordered so that each part touches what is already joined: inner wall, a ring, the outer
    // wall, then the other ring. With the beginning pinched, ring1 moves up to connect the walls
    // and the last entry is null. One ring always exists, as two pinched ends were refused above.
    KV_OB* parts[4] = {inner, ring0 ? ring0 : ring1, outer, ring0 ? ring1 : nullptr};
    KV_OB* joined = JoinPipeParts(parts, 4);
    if (joined) {
        DeletePipeParts(parts, 4);
        AddKvObject(joined);
    } else {
        ConsolePrintf("Unable to join pieces together.\n");
        KV_OB* order[4] = {parts[1], parts[3], inner, outer};
        AddPipeParts(order, 4);
    }
    return EndExtrude(1);
}
