// kvanalysis.cpp - osculating circles, curve-end comparison, direction
// arrows, edge ticks and face normals.
#include "document/kvanalysis.h"

#include "core/console.h"
#include "core/settings.h"
#include "core/vecmath.h"
#include "document/bezlist.h"
#include "document/kvdraw.h"
#include "document/kvobject.h"
#include "document/kvutil.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/face/kv_flip_ob.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/topology/kv_pt_class.h"
#include "view/draw.h"
#include "view/erase.h"
#include "view/getpoint.h"
#include "view/raster_layer.h"
#include "view/getobj.h"
#include "view/giobjects.h"
#include "view/viewport.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Walks a closed ring or a null-terminated chain: it stops on null or on coming back to first, and
// a null first calls nothing. The successor is read before fn runs, so the step does not depend on
// p->next after the call.
template <class T, class F> void EachInRing(T* first, F fn)
{
    T* p = first;
    if (p) do {
            T* next = p->next;
            fn(p);
            p = next;
        } while (p && p != first);
}

double Norm(const double* v)
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

}  // namespace

// Builds the osculating circle from a point, a tangent and the curvature vector K, whose length is
// 1 / radius. The frame's x axis points along K, from the curve point through the centre, and the
// y axis along the tangent.
int GetCurvatureCircle(const double* P, const double* T, const double* K, CIRCLEREC* circle)
{
    const double k = Norm(K);
    // Written as a negated >= so that a NaN length is refused too. The limit keeps the division
    // below in range and caps the radius at about 1e6; a straight spot has no circle.
    if (!(k >= 1e-6) || !circle) return 0;
    double C[3], x[3] = {K[0], K[1], K[2]}, y[3] = {T[0], T[1], T[2]};
    // K / k is the unit direction to the centre and 1 / k the distance, hence K / k^2. With K =
    // (0, 0.5, 0), k is 0.5 and the offset (0, 2, 0), a radius of 2.
    for (int i = 0; i < 3; ++i) C[i] = P[i] + K[i] / (k * k);
    NormalizeOrZero(x);
    NormalizeOrZero(y);
    memcpy(circle->frame.origin, C, sizeof C);
    memcpy(circle->frame.xaxis, x, sizeof x);
    memcpy(circle->frame.yaxis, y, sizeof y);
    const double d[3] = {P[0] - C[0], P[1] - C[1], P[2] - C[2]};
    circle->radius = Norm(d);
    return 1;
}

int CurvatureCircleAt(KV_OB* curve, double t, CIRCLEREC* circle)
{
    double P[3], T[3], K[3];
    if (!curve || kv_eval1_tan_curv(t, curve, 1, P, T, K) < 0) return 0;
    return GetCurvatureCircle(P, T, K, circle);
}

// Makes the circle about the world origin in the xy plane and then carries it into the record's
// frame. The caller owns the curve: the preview deletes it, the command hands it to the document.
KV_CURVE* MakeKvCircle(const CIRCLEREC* circle)
{
    if (!circle) return nullptr;
    const double origin[3] = {0, 0, 0}, normal[3] = {0, 0, 1};
    int err = 0;
    KV_SPLINE* bs = kv_bs_circle_cr(origin, circle->radius, normal, 3, &err);
    if (!bs) return nullptr;
    KV_CURVE* crv = kv_crv_from_bs(bs);
    if (!crv) {
        // Without a curve to hold it the spline still belongs to this function. kv_delete takes
        // the address of a KV_OB pointer, hence the extra variable.
        KV_OB* ob = bs;
        kv_delete(&ob);
        return nullptr;
    }
    // The direction matters to later tangent queries: the curve point lies at minus x in the
    // frame, where a counterclockwise circle runs along minus y, against the curve's tangent.
    kv_crv_reverse(crv);
    CPLANE world = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    MoveKvObjectToFrame(crv, &world, &circle->frame);
    return crv;
}

// ------------------------------------------------------------ drawing
namespace {

// Points the face's trimming classifies as outside are skipped; those on a
// loop are kept.
bool InsideTrim(KV_FACE* face, double u, double v)
{
    int flag = 0;
    return kv_face_pt_class(face, u, v, &flag) != 0;
}

void NormalAt(KV_FACE* face, double u, double v, double size, int reverse, VIEWPORT* vp)
{
    double P[3], N[3];
    if (kv_srf_pt_normal(u, v, face->srf, 0, P, N) < 0) return;
    // The surface normal becomes the face normal through flipnorm, and reverse then turns it for
    // display only; when both are set they cancel.
    if (face->flipnorm) NegateVector(N);
    if (reverse) NegateVector(N);
    const double seg[6] = {P[0], P[1], P[2], P[0] + N[0], P[1] + N[1], P[2] + N[2]};
    DrawArrowhead(vp, seg, 1, size);
}

}  // namespace

// Draws an n by n grid of normals that includes the borders of the domain, leaving out points that
// are trimmed away, so a face may show fewer than n * n.
void DrawSrfNormals(KV_FACE* face, int n, double size, int reverse, VIEWPORT* vp)
{
    if (!face || !face->srf || !vp || n <= 0) return;
    double d[4];
    if (kv_domain(face, d) != 0) return;
    // kv_domain gives a face both lower bounds first, then both upper ones.
    const double ua = d[0], va = d[1], ub = d[2], vb = d[3];
    if (n == 1) {
        // One normal, at the centre (the grid formula would divide by zero).
        const double u = 0.5 * (ua + ub), v = 0.5 * (va + vb);
        if (InsideTrim(face, u, v)) NormalAt(face, u, v, size, reverse, vp);
        return;
    }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            // Dividing by n - 1 puts the last sample on the upper bound: over [0, 4] with n = 5
            // the values are 0, 1, 2, 3, 4.
            const double u = ua + i * (ub - ua) / (n - 1), v = va + j * (vb - va) / (n - 1);
            if (InsideTrim(face, u, v)) NormalAt(face, u, v, size, reverse, vp);
        }
}

// Draws n ticks of the given length along a trimming edge, each lying in the surface and pointing
// to one side of the edge. Returns -1 when the object is not a trimming edge with a parameter
// curve and a surface, or n is below 1; samples that cannot be evaluated are skipped and the
// answer is still 0.
int DrawTEdgeDirArrows(int n, double length, KV_OB* ob, VIEWPORT* vp)
{
    if (kv_type(ob) != KV_TEDGE_ID) return -1;
    auto* te = static_cast<KV_TEDGE*>(ob);
    KV_FACE* face = te->owner ? te->owner->owner : nullptr;
    if (!te->pedge || !face || !face->srf) return -1;
    double d[2];
    if (kv_domain(te->pedge, d) != 0 || n < 1) return -1;
    for (int i = 0; i < n; ++i) {
        // A single tick sits at three quarters of the domain, off the middle, so it also tells the
        // two ends apart: over [0, 4] it is at 3. More ticks run from end to end.
        const double t = n == 1 ? 0.25 * d[0] + 0.75 * d[1] : d[0] + (d[1] - d[0]) * i / (n - 1);
        double uv[3], duv[3], P[3], Su[3], Sv[3];
        if (kv_eval1_1(t, te->pedge, uv, duv) < 0) continue;
        if (kv_eval2_1(uv[0], uv[1], face->srf, P, Su, Sv) < 0) continue;
        double dir[3];
        // Turns the parameter-space tangent (du, dv) a quarter turn to (-dv, du) and maps it
        // through the partials. An edge running along u, (1, 0), gives (0, 1), which is Sv: the
        // left side as seen in the parameter plane.
        for (int k = 0; k < 3; ++k) dir[k] = -duv[1] * Su[k] + duv[0] * Sv[k];
        // A stationary edge point or a degenerate surface point gives no direction, so it gets no
        // tick.
        if (!NormalizeOrZero(dir)) continue;
        const double seg[6] = {P[0],
                               P[1],
                               P[2],
                               P[0] + length * dir[0],
                               P[1] + length * dir[1],
                               P[2] + length * dir[2]};
        DrawLine(vp, seg, 1);
    }
    return 0;
}

void DrawCurveDirArrows(KV_CURVE* curve, double size, int flip, VIEWPORT* vp)
{
    if (!curve || !vp) return;
    // Every spline of the ring gets arrows at its start, middle and end, so a joint between two
    // splines shows one from each side. The return inside the lambda skips just that spline.
    EachInRing(curve->bs0, [&](KV_SPLINE* bs) {
        double d[2];
        if (kv_domain(bs, d) != 0) return;
        for (int i = 0; i < 3; ++i) {
            const double t = d[0] + (d[1] - d[0]) * i / 2;
            double P[3], T[3];
            if (kv_eval1_tan_curv(t, bs, 1, P, T, nullptr) < 0) continue;
            if (flip) NegateVector(T);
            const double seg[6] = {P[0], P[1], P[2], P[0] + T[0], P[1] + T[1], P[2] + T[2]};
            DrawArrowhead(vp, seg, 1, size);
        }
    });
}

// ------------------------------------------------------------ commands
int QCurvatureCommand()
{
    double T[2][3], K[2][3];
    for (int i = 0; i < 2; ++i) {
        GETOBJ go;
        InitGetObj(&go);
        go.typefilter = kGoCurve;
        if (GetObj(&go) != 0 || !go.object) return 0;
        double d[2];
        if (kv_domain(go.object, d) != 0) return 0;
        const double t = NearCurveEnd(go.object, go.pickpoint) ? d[1] : d[0];
        double P[3];
        if (kv_eval1_tan_curv(t, go.object, 1, P, T[i], K[i]) < 0) return 0;
    }
    UnhighlightAllObjects();
    const double angle = std::acos(DotClamped(T[0], T[1]));
    // Tangents count as shared when parallel or opposite, within 1e-6 radians of 0 or of pi,
    // because the picked ends may run towards or away from each other. The curvature vector does
    // not change with the curve's direction, so it needs no such second case.
    const bool tangent = angle < 1e-6 || angle > 3.141591653589793;
    bool curvature = true;
    // An absolute limit on each component, so one differing component is enough to fail.
    for (int k = 0; k < 3; ++k) curvature = curvature && std::fabs(K[0][k] - K[1][k]) <= 1e-10;
    if (tangent && curvature)
        ConsolePrintf("Curves share tangency and curvature. (G2)\n");
    else if (tangent)
        ConsolePrintf("Curves share tangency but not curvature. (G1)\n");
    else if (curvature)
        ConsolePrintf("Curves don't share tangency, but have the same curvature.\n");
    else
        ConsolePrintf("Curves have different tangents and different curvatures.\n");
    UpdateViewports();
    return 1;
}

namespace {

// The preview of Curvature: the osculating circle at the tracked parameter.
struct CURVATUREWORK {
    KV_OB* curve;
    // Owned here: replaced on each preview step and deleted by CurvatureCommand at the end.
    KV_CURVE* circle;
    double point[3];
};

int DrawCurvaturePreview(VIEWPORT* vp, void* data)
{
    auto* w = static_cast<CURVATUREWORK*>(data);
    if (w->circle) DrawKvCurve(vp, w->circle, 2);
    DrawTrackingPoint(vp, w->point);
    return 1;
}

void CurvaturePreview(GETPOINT* request)
{
    auto* w = static_cast<CURVATUREWORK*>(request->userdata);
    KV_OB* old = w->circle;
    // kv_delete sees only the local copy of the pointer, so the member is cleared by hand;
    // otherwise a failure below would leave the draw function a deleted circle.
    kv_delete(&old);
    w->circle = nullptr;
    CIRCLEREC circle;
    if (CurvatureCircleAt(w->curve, request->curveparam, &circle))
        w->circle = MakeKvCircle(&circle);
    // At a spot too straight for a circle the old preview is removed, since its circle no longer
    // exists.
    if (!w->circle) {
        EraseDynamicDraw();
        return;
    }
    memcpy(w->point, request->point, sizeof w->point);
    DynamicDraw(request->viewport, DrawCurvaturePreview, w);
}

// The preview of Partials and ShowDer: segments from a point.
struct DERIVWORK {
    // The picked face for Partials, the picked curve for ShowDer.
    KV_OB* object;
    double seg[2][6];
    // Stays 0 until FillSegments has run, so nothing is drawn from unset segments.
    int count;
    int derivatives;  // ShowDer: the second segment is the second derivative
};

int DrawDerivPreview(VIEWPORT* vp, void* data)
{
    auto* w = static_cast<DERIVWORK*>(data);
    for (int i = 0; i < w->count; ++i) DrawLine(vp, w->seg[i], 2);
    // The first three values of the segment are its start, which serves as the marked point.
    if (w->derivatives) DrawTrackingPoint(vp, w->seg[0]);
    return 1;
}

// Both segments start at P and keep the full length of their vectors: P = (1, 0, 0) with A = (0,
// 2, 0) ends the first at (1, 2, 0).
void FillSegments(DERIVWORK* w, const double* P, const double* A, const double* B)
{
    for (int k = 0; k < 3; ++k) {
        w->seg[0][k] = w->seg[1][k] = P[k];
        w->seg[0][3 + k] = P[k] + A[k];
        w->seg[1][3 + k] = P[k] + B[k];
    }
    w->count = 2;
}

void PartialsPreview(GETPOINT* request)
{
    auto* w = static_cast<DERIVWORK*>(request->userdata);
    auto* face = static_cast<KV_FACE*>(w->object);
    double P[3], Pu[3], Pv[3];
    if (!face->srf || kv_eval2_1(request->faceu, request->facev, face->srf, P, Pu, Pv) < 0) {
        EraseDynamicDraw();
        return;
    }
    FillSegments(w, P, Pu, Pv);
    DynamicDraw(request->viewport, DrawDerivPreview, w);
}

void ShowDerPreview(GETPOINT* request)
{
    auto* w = static_cast<DERIVWORK*>(request->userdata);
    double P[3], D1[3], D2[3];
    if (kv_eval1_2(request->curveparam, w->object, P, D1, D2) < 0) {
        EraseDynamicDraw();
        return;
    }
    FillSegments(w, P, D1, D2);
    DynamicDraw(request->viewport, DrawDerivPreview, w);
}

// Null stands for a cancelled pick as well as for one without an object, so the callers test just
// the pointer.
KV_OB* PickOne(int filter)
{
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = filter;
    if (GetObj(&go) != 0) return nullptr;
    return go.object;
}

}  // namespace

int CurvatureCommand()
{
    KV_OB* curve = PickOne(kGoCurve);
    if (!curve) return 0;
    CURVATUREWORK work = {curve, nullptr, {0, 0, 0}};
    GETPOINT request;
    InitGetPoint(&request);
    request.mode = kGpObject;
    request.object = curve;
    request.showline1 = request.showline2 = 1;
    request.dyndraw = CurvaturePreview;
    request.userdata = &work;
    const int rc = GetPoint(&request);
    // Drawing ends before the circle it uses is deleted.
    EraseDynamicDraw();
    KV_OB* preview = work.circle;
    kv_delete(&preview);
    if (rc == 0) {
        CIRCLEREC circle;
        // The circle is computed afresh at the accepted parameter, as the last preview may belong
        // to an earlier cursor position or be absent. A straight spot adds nothing.
        if (CurvatureCircleAt(curve, request.curveparam, &circle))
            if (KV_CURVE* made = MakeKvCircle(&circle)) GI_AddObject(made);
    }
    UnhighlightAllObjects();
    UpdateViewports();
    return 1;
}

int PartialsCommand()
{
    KV_OB* face = PickOne(kGoFace);
    // PartialsPreview casts the object to a face without asking, so the type is settled here.
    if (!face || kv_type(face) != KV_FACE_ID) return 0;
    DERIVWORK work = {face, {}, 0, 0};
    GETPOINT request;
    InitGetPoint(&request);
    request.mode = kGpObject;
    request.object = face;
    request.dyndraw = PartialsPreview;
    request.userdata = &work;
    const int rc = GetPoint(&request);
    EraseDynamicDraw();
    UnhighlightAllObjects();
    UpdateViewports();
    return rc == 0 ? 1 : 0;
}

int ShowDerCommand()
{
    KV_OB* curve = PickOne(kGoCurve);
    if (!curve) return 0;
    DERIVWORK work = {curve, {}, 0, 1};
    GETPOINT request;
    InitGetPoint(&request);
    request.mode = kGpObject;
    request.object = curve;
    request.dyndraw = ShowDerPreview;
    request.userdata = &work;
    const int rc = GetPoint(&request);
    EraseDynamicDraw();
    UnhighlightAllObjects();
    UpdateViewports();
    return rc == 0 ? 1 : 0;
}

// ------------------------------------------------------------ Dir
double DirArrowSize = 50.0;
// DirCommand sets this before each redraw, and both the arrows and the tracking preview read it.
// It is back at 0 when the command ends, as the object itself is not turned while it is shown.
int DirDisplayFlip = 0;

namespace {

struct DIRWORK {
    KV_OB* object;  // the picked curve, face or shell
    // Null for a curve; for a shell it changes when another face is clicked.
    KV_FACE* face;  // the tracked face (faces and shells)
};

// The regeneration callback of DirCommand: it runs for a viewport at a time and draws the standing
// arrows, while DirPreview handles the one that follows the cursor.
void DrawDirArrows(VIEWPORT* vp, void* data)
{
    auto* w = static_cast<DIRWORK*>(data);
    if (!vp || vp->disabled) return;
    SetRasterTarget(vp);
    SetRasterValue(255);
    switch (kv_type(w->object)) {
    case KV_CURVE_ID:
        DrawCurveDirArrows(static_cast<KV_CURVE*>(w->object), DirArrowSize, DirDisplayFlip, vp);
        break;
    case KV_FACE_ID:
        DrawSrfNormals(static_cast<KV_FACE*>(w->object), 5, DirArrowSize, DirDisplayFlip, vp);
        break;
    case KV_SHELL_ID:
        EachInRing(static_cast<KV_SHELL*>(w->object)->face0,
                   [&](KV_FACE* f) { DrawSrfNormals(f, 5, DirArrowSize, DirDisplayFlip, vp); });
        break;
    default: break;
    }
}

int DrawDirPreview(VIEWPORT* vp, void* data)
{
    const double* seg = static_cast<const double*>(data);
    DrawArrowhead(vp, seg, 2, DirArrowSize);
    return 1;
}

void DirPreview(GETPOINT* request)
{
    auto* w = static_cast<DIRWORK*>(request->userdata);
    // Static, so the pointer handed to DynamicDraw stays valid after this function returns.
    static double seg[6];
    double P[3], V[3];
    if (kv_type(w->object) == KV_CURVE_ID) {
        if (kv_eval1_tan_curv(request->curveparam, w->object, 1, P, V, nullptr) < 0) return;
    } else {
        if (!w->face || kv_srf_pt_normal(request->faceu, request->facev, w->face->srf, 0, P, V) < 0)
            return;
        if (w->face->flipnorm) NegateVector(V);
    }
    if (DirDisplayFlip) NegateVector(V);
    for (int k = 0; k < 3; ++k) seg[k] = P[k], seg[3 + k] = P[k] + V[k];
    DynamicDraw(request->viewport, DrawDirPreview, seg);
}

// The face of the shell under the window pixel (within 100 pixels), or null.
KV_FACE* ShellFaceAt(KV_SHELL* shell, VIEWPORT* vp, const double* screen)
{
    if (!vp) return nullptr;
    DISPLAYOBJ* node = NearestFaceNode(screen, 100, vp, nullptr);
    if (!node || kv_type(node->kvobp) != KV_FACE_ID) return nullptr;
    auto* face = static_cast<KV_FACE*>(node->kvobp);
    // A face of some other object may lie nearest the cursor; it must not become the tracked face
    // of this shell.
    return face->owner == shell ? face : nullptr;
}

}  // namespace

int DirCommand()
{
    GETOBJ go;
    InitGetObj(&go);
    go.prompt = "Choose object to show direction";
    go.typefilter = kGoCurve | kGoFace | kGoShell;
    if (GetObj(&go) != 0 || !go.object) return 0;
    DIRWORK work = {go.object, nullptr};
    int offer = 0;
    const int type = kv_type(go.object);
    if (type == KV_CURVE_ID) {
        // Flip is offered just for an object that stands alone. A curve or face with an owner is
        // part of something larger, and replacing it by a reversed copy would not fit the owner.
        offer = static_cast<KV_CURVE*>(go.object)->owner == nullptr;
    } else if (type == KV_FACE_ID) {
        work.face = static_cast<KV_FACE*>(go.object);
        offer = work.face->owner == nullptr;
    } else if (type == KV_SHELL_ID) {
        auto* shell = static_cast<KV_SHELL*>(go.object);
        const double screen[2] = {go.screenx, go.screeny};
        work.face = ShellFaceAt(shell, go.viewport, screen);
        // GetPoint needs a face to track, so the shell's first face stands in when none is found
        // under the pick.
        if (!work.face) work.face = shell->face0;
        offer = shell->outer == 0;
    } else {
        return 0;
    }
    int flip = 0;
    // From here on the callback holds the address of a local, so the way out must pass the reset
    // after the loop; the early returns all come before this line.
    SetRegenCallback(DrawDirArrows, &work);
    for (;;) {
        DirDisplayFlip = flip;
        RegenAllViewports();
        GETPOINT request;
        InitGetPoint(&request);
        request.mode = kGpObject;
        // Tracking works on one face, so for a shell the request names the current face and not
        // the shell.
        request.object = type == KV_CURVE_ID ? go.object : static_cast<KV_OB*>(work.face);
        request.flags =
            kGpAcceptNumber | kGpAcceptEnter | (type == KV_SHELL_ID ? kGpAcceptMiss : 0);
        request.options = offer ? "Flip" : nullptr;
        request.dyndraw = DirPreview;
        request.userdata = &work;
        const int rc = GetPoint(&request);
        EraseDynamicDraw();
        if (rc == 7) {
            // A number sets the arrow size, which lasts beyond the command; zero, tiny and
            // negative values leave it alone.
            if (request.number > 1e-6) DirArrowSize = request.number;
            continue;
        }
        if (rc == 3 && offer) {
            flip = !flip;
            continue;
        }
        // For a shell a click only moves the tracking to the face under it, also when it misses
        // the current face. A click off the shell keeps the face, and other answers end the loop.
        if (type == KV_SHELL_ID && (rc == 0 || rc == 8)) {
            if (KV_FACE* f = ShellFaceAt(static_cast<KV_SHELL*>(go.object), request.viewport,
                                         request.screenpt))
                work.face = f;
            continue;
        }
        break;
    }
    // The callback goes first, so that the redraw wipes the arrows instead of drawing them again.
    SetRegenCallback(nullptr, nullptr);
    DirDisplayFlip = 0;
    RegenAllViewports();
    // Choosing Flip twice brings flip back to 0 and the object is left untouched.
    if (flip) {
        // The reversed copy takes the old object's place only once it is in
        // the document with the old one's properties.
        KV_OB* copy = kv_copy(go.object);
        // The flip gets the pointer's address, so copy is read again afterwards; the test below
        // relies on it being null after a failed flip.
        if (copy && kv_flip_ob(&copy) != 0) kv_delete(&copy);
        if (copy) {
            if (GI_AddObject(copy) == 0) {
                // The attributes are read from the old object, so it must still exist here; it is
                // deleted only after the copy has them. If adding fails, the old object stays.
                CopyKvObjectAttributes(go.object, copy);
                KV_OB* old = go.object;
                GI_DeleteObjectNoRedraw(&old);
                RepaintAllViewportBuffers();
            }
        }
    }
    UnhighlightAllObjects();
    UpdateViewports();
    return 1;
}
