// navcmds.cpp - the view navigation commands on top of navigate.h.
#include "view/navcmds.h"

#include "core/command.h"
#include "core/console.h"
#include "core/frames.h"
#include "core/rects.h"
#include "core/settings.h"
#include "document/kvobject.h"
#include "document/layer.h"
#include "document/object.h"
#include "document/mesh.h"
#include "document/point.h"
#include "document/spotlight.h"
#include "render/clip.h"
#include "view/draw.h"
#include "view/getpoint.h"
#include "view/hittest.h"
#include "view/navigate.h"
#include "view/projection.h"
#include "view/prompts.h"
#include "view/select.h"
#include "view/viewport.h"
#include "view/viewstack.h"

#include "platform/win.h"

#include <cmath>

// Carries out the view commands: zooming to a window, a box or a factor, panning, rotating,
// placing camera and target, and the standard views. Most commands pass a small change function to
// ChangeActive, which applies it to the active viewport and regenerates that viewport only if the
// change succeeds. A window zoom instead works on the viewport where the corner was picked, and
// gathers a box of the geometry seen through the window to decide the new view. The variable below
// keeps the last accepted factor of ZoomX as the next default.
double ZoomXFactor = 1.1;

namespace {

// What the point collection of a zoom window works with.
struct WINDOWPICK {
    VIEWPORT* vp;
    // Ordered so that x0 <= x1 and y0 <= y1; InRect relies on it.
    double rect[4];  // window pixels x0, y0, x1, y1
    BBOX* box;
    // Set by CollectNode before each span is drawn, because the callback receives only parameters
    // and has no other way to know the curve.
    const BEZIER* span;
    // Points to the caller's array, which must have been filled by WindowClipPlanes before any
    // segment is collected.
    const PLANEEQN* planes;  // the window's four side planes
};

bool InRect(const double* xy, const double* r)
{
    // Points on the border count as inside.
    return xy[0] >= r[0] && xy[0] <= r[2] && xy[1] >= r[1] && xy[1] <= r[3];
}

// Called for a stretch of the current span. The pixel ends are ignored; the parameters ta and tb
// are evaluated on the curve to get model points, and just these two ends widen the box.
int GrowBySpan(int, int, int, int, double ta, double tb, void* data)
{
    auto* pick = (WINDOWPICK*)data;
    double p[3];
    if (EvalBezierPoint(pick->span, ta, p)) GrowBox(pick->box, p);
    if (EvalBezierPoint(pick->span, tb, p)) GrowBox(pick->box, p);
    return 1;
}

// A segment clipped to the window's side planes (and the near plane in
// perspective) widens the box by what is left of it.
void CollectSegment(const double* a, const double* b, WINDOWPICK* pick)
{
    // A copy, since each clip shortens the segment in place and the next plane works on what is
    // left. An edge that crosses the whole window thus adds only its part inside, not its far
    // ends.
    double seg[6] = {a[0], a[1], a[2], b[0], b[1], b[2]};
    for (int k = 0; k < 4; ++k)
        if (!ClipSegmentToPlane(seg, &pick->planes[k])) return;
    if (pick->vp->projection == 2 && !ClipSegmentToPlane(seg, &pick->vp->nearplane)) return;
    GrowBox(pick->box, seg);
    GrowBox(pick->box, seg + 3);
}

void CollectMesh(MESHOBJ* m, WINDOWPICK* pick)
{
    // A mesh without the array has no hidden vertices.
    auto hidden = [&](int i) { return m->point_hidden && m->point_hidden[i]; };
    for (int e = 0; e < m->nedges; ++e) {
        // Edges are stored as index pairs and points as coordinate triples: edge 3 reads edges[6]
        // and edges[7], and vertex 5 starts at points[15].
        const int i = m->edges[2 * e], j = m->edges[2 * e + 1];
        if (!hidden(i) && !hidden(j)) CollectSegment(m->points + 3 * i, m->points + 3 * j, pick);
    }
    // Vertices count on their own only while the mesh shows its points; the edges have been
    // collected either way.
    if (!m->points_on) return;
    for (int i = 0; i < m->npoints; ++i) {
        double xy[2];
        if (!hidden(i) && ProjectPointToPixel(m->points + 3 * i, xy, pick->vp) &&
            InRect(xy, pick->rect))
            GrowBox(pick->box, m->points + 3 * i);
    }
}

// Every visible stretch of a display node's spans, and of its children's.
void CollectNode(const DISPLAYOBJ* node, WINDOWPICK* pick)
{
    // Siblings are walked by the loop and children by recursion.
    for (; node; node = node->next) {
        for (int i = 0; i < node->bezlist.num; ++i) {
            const BEZIER* bez = &node->bezlist.bez[i];
            // The order limit matches the local buffer of 64 points with 4 numbers each; a span of
            // higher order is skipped instead of overrunning it.
            if (bez->dim != 3 || bez->order < 1 || bez->order > 64 || !bez->cv) continue;
            double h[64 * 4];
            for (int j = 0; j < bez->order; ++j) {
                // The stride depends on the weight: point 2 starts at number 8 in a rational span
                // and at 6 in a plain one. Plain points get weight 1, so the drawing routine sees
                // one format.
                const double* c = bez->cv + (size_t)j * (3 + bez->is_rat);
                for (int k = 0; k < 3; ++k) h[4 * j + k] = c[k];
                h[4 * j + 3] = bez->is_rat ? c[3] : 1.0;
            }
            pick->span = bez;
            BezierToScreenLines(h, bez->order, pick->vp, pick->vp->windowproj, 1.0, GrowBySpan,
                                pick);
        }
        CollectNode(node->child, pick);
    }
}

// The objects' points inside the window widen the box: kernel objects by
// their visible span stretches and the control points they show, meshes by
// their edges between unhidden vertices clipped to the window (and their
// shown vertices inside it), spotlights by their clipped segments, points
// when their pixel lies inside.
void CollectWindowPoints(WINDOWPICK* pick)
{
    VIEWPORT* vp = pick->vp;
    if (!ObjectClasses) return;
    double saved[4];
    for (int k = 0; k < 4; ++k) saved[k] = vp->clipbox[k];
    // The viewport's own clip box is borrowed for the walk and put back after the loop. Leaving
    // the function in between would keep the viewport clipped to the picked window, so the loop
    // body uses continue, not return.
    for (int k = 0; k < 4; ++k) vp->clipbox[k] = pick->rect[k];
    // The same rectangle in back-buffer pixels, where screen rectangles are.
    double buffer[4] = {pick->rect[0], pick->rect[1], pick->rect[2], pick->rect[3]};
    FlipScreenRectY(vp, buffer);
    int kv = KvObjectClassIndex();
    for (HEADER* h = FirstHeader; h; h = h->next) {
        if (!IsObjectVisible(h)) continue;
        // Point objects are settled by their pixel alone, before the class callbacks are needed.
        if (const double* at = PointLocation(h)) {
            double xy[2];
            if (ProjectPointToPixel(at, xy, vp) && InRect(xy, pick->rect)) GrowBox(pick->box, at);
            continue;
        }
        OBJCLASS* c = ClassOf(h);
        double r[4] = {0, 0, 0, 0};
        // A cheap rejection before the costly walks: objects of a class without a screen
        // rectangle, or whose rectangle misses the window, add nothing.
        if (!c->GetScreenRect || !c->GetScreenRect(h, vp, r) || RectsDisjoint(r, buffer)) continue;
        if (MESHOBJ* m = AsMesh(h)) {
            CollectMesh(m, pick);
            continue;
        }
        if (SPOTLIGHTOBJ* light = SpotlightOf(h)) {
            for (int i = 0; i < light->nsegments; ++i)
                CollectSegment(light->segments[i], light->segments[i] + 3, pick);
            continue;
        }
        // The second test matters if the class is not registered and its index is negative.
        if (h->class_index != kv || kv < 0) continue;
        CollectNode(((KVOBJHEADER*)h)->kvobject, pick);
        if (ObjectPointsAreOn(h) && c->GetPoints && c->PutPoints) {
            double* points = nullptr;
            uint8_t* selected = nullptr;
            int count = 0;
            // After a failed GetPoints there is nothing to hand back, so PutPoints is skipped;
            // after a successful one it must run.
            if (!c->GetPoints(h, &points, &selected, &count)) continue;
            for (int i = 0; points && i < count; ++i) {
                double xy[2];
                if (ProjectPointToPixel(points + 3 * i, xy, vp) && InRect(xy, pick->rect))
                    GrowBox(pick->box, points + 3 * i);
            }
            c->PutPoints(h, &points, &selected, &count);
        }
    }
    for (int k = 0; k < 4; ++k) vp->clipbox[k] = saved[k];
}

// Slides the target along the line of sight to the spot nearest the box's centre, so the viewing
// direction stays the same. With the camera at (0,0,10), the target at (0,0,0) and a box centre of
// (3,4,2), the target becomes (0,0,2).
void FootOnViewLine(VIEWPORT* vp, const BBOX* box)
{
    double c[3];
    for (int k = 0; k < 3; ++k) c[k] = 0.5 * (box->min[k] + box->max[k]);
    LINE line;
    LineFromPoints(vp->camera, vp->target, &line);
    ClosestPointOnLine(c, &line);
    for (int k = 0; k < 3; ++k) vp->target[k] = c[k];
}

int ZoomExtentsOf(int (*boxof)(BBOX*), bool all)
{
    BBOX box = {};
    // No box, for instance when there is nothing to enclose, leaves the views untouched.
    if (!boxof(&box)) return 0;
    if (!all) return ActiveViewport ? ZoomToBox(ActiveViewport, &box) : 0;
    // With all set, the result is 1 once a box was found, whatever the single viewports report.
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next) ZoomToBox(vp, &box);
    return 1;
}

template <class Change> int ChangeActive(Change change)
{
    // Read at the time of the change, so commands that first ask for points act on the viewport
    // that is active afterwards.
    VIEWPORT* vp = ActiveViewport;
    if (!vp || !change(vp)) return 0;
    RegenViewport(vp);
    return 1;
}

int Standard(double a1, double a2, double a3)
{
    return ChangeActive([=](VIEWPORT* vp) {
        // Saved before the angles are overwritten, or undo would bring back the new view.
        PushViewUndo(vp);
        vp->Angle1 = a1;
        vp->Angle2 = a2;
        vp->Angle3 = a3;
        return 1;
    });
}

// x and y name the view frame's axes from the plane's: 1 x, 2 y, 3 normal,
// negative for the opposite direction.
int OntoCplane(int x, int y)
{
    // Neither number may be 0, as abs - 1 is used as an index. For x = -2, y = 3 the frame's x
    // axis is the plane's y axis reversed and its y axis is the plane's normal.
    return ChangeActive([=](VIEWPORT* vp) {
        double n[3];
        CplaneNormal(&vp->cplane, n);
        const double* axes[3] = {vp->cplane.xaxis, vp->cplane.yaxis, n};
        CPLANE frame;
        for (int k = 0; k < 3; ++k) {
            frame.origin[k] = vp->cplane.origin[k];
            frame.xaxis[k] = (x < 0 ? -1 : 1) * axes[std::abs(x) - 1][k];
            frame.yaxis[k] = (y < 0 ? -1 : 1) * axes[std::abs(y) - 1][k];
        }
        PushViewUndo(vp);
        SetViewFromFrame(vp, &frame);
        return 1;
    });
}

}  // namespace

int ZoomToWindow(VIEWPORT* vp, const double* rect)
{
    // Rejects windows under 2 pixels either way. The differences are signed, so a rectangle with
    // swapped corners is refused too: from 300 to 100 gives -200.
    if (!vp || rect[2] - rect[0] < 2 || rect[3] - rect[1] < 2) return 0;
    BBOX box = {};
    const double a[2] = {rect[0], rect[1]}, b[2] = {rect[2], rect[3]};
    PLANEEQN planes[4];
    WINDOWPICK pick = {vp, {rect[0], rect[1], rect[2], rect[3]}, &box, nullptr, planes};
    if (vp->projection != 2) {
        PushViewUndo(vp);
        // In a parallel view the box only sets the depth of the target further down; the zoom
        // itself comes from the rectangle, so an empty window can still be zoomed.
        if (vp->shaded)
            DepthBox(vp, a, b, &box);
        else if (WindowClipPlanes(vp, a, b, planes))
            CollectWindowPoints(&pick);
        // Brings the scale, axes and offsets read below up to date with the view.
        ComputeViewFrame(vp);
        double s = vp->invscale;
        double cx = 0.5 * (rect[0] + rect[2]), cy = 0.5 * (rect[1] + rect[3]);
        // The window's centre becomes the view's centre (xoff, yoff is where
        // the target projects).
        double move[3];
        // Pixels times s give model units. The y term is subtracted because window pixels grow
        // downwards while vyaxis points up. With s = 0.5, xoff = 200 and cx = 150 the view moves
        // by -25 along vxaxis.
        for (int k = 0; k < 3; ++k)
            move[k] = s * (cx - vp->xoff) * vp->vxaxis[k] - s * (cy - vp->yoff) * vp->vyaxis[k];
        AddVectors(vp->target, move, vp->target);
        // Moving the camera by the same vector keeps direction and distance.
        AddVectors(vp->camera, move, vp->camera);
        double hx = s * (rect[2] - cx), hy = s * (rect[3] - cy);
        // The plane size measures the shorter half side of the viewport, so the longer one is
        // scaled by the aspect ratio and the larger need wins. For xoff 200, yoff 150, hx 100 and
        // hy 25 that is max(75, 25) = 75, which leaves exactly 100 across.
        vp->viewplanesize = vp->xoff > vp->yoff ? std::fmax(hx * vp->yoff / vp->xoff, hy)
                                                : std::fmax(hy * vp->xoff / vp->yoff, hx);
        if (box.valid) FootOnViewLine(vp, &box);
        RegenViewport(vp);
        return 1;
    }
    if (vp->shaded) return DepthBox(vp, a, b, &box) ? ZoomToBox(vp, &box) : 0;
    if (!WindowClipPlanes(vp, a, b, planes)) return 0;
    CollectWindowPoints(&pick);
    // Nothing was found in the window, so its four corners, projected into the model, stand in for
    // geometry. One corner that cannot be projected ends the zoom.
    if (!box.valid) {
        const double corner[4][2] = {{a[0], a[1]}, {b[0], a[1]}, {a[0], b[1]}, {b[0], b[1]}};
        for (const double* xy : corner) {
            double p[3];
            if (!ScreenPointToLineProjected(xy, vp, p)) return 0;
            GrowBox(&box, p);
        }
    }
    return ZoomToBox(vp, &box);
}

int ZoomWindow()
{
    if (!ActiveViewport) return 0;
    GETPOINT gp;
    InitGetScreenPoint(&gp);
    gp.prompt = "Choose first corner";
    if (GetScreenPoint(&gp) != 0 || !gp.viewport) return 0;
    ConsolePrompt("Choose other corner: ");
    double rect[4];
    int mode = 0;
    // A negative result means no rectangle was dragged. The mode is only an output the call
    // requires.
    if (DragRectangle(gp.viewport, gp.screenpt, rect, rect + 2, &mode) < 0) return 0;
    return ZoomToWindow(gp.viewport, rect);
}

int ZoomExtents()
{
    return ZoomExtentsOf(ViewDocumentBox, false);
}

int ZoomExtentsAll()
{
    return ZoomExtentsOf(ViewDocumentBox, true);
}

int ZoomSelected()
{
    return ZoomExtentsOf(SelectedDocumentBox, false);
}

int ZoomSelectedAll()
{
    return ZoomExtentsOf(SelectedDocumentBox, true);
}

int ZoomX()
{
    double f = ZoomXFactor;
    if (GetReal("Zoom factor", 1, &f) != 0 || !ActiveViewport) return 0;
    // 0 has no inverse and a negative factor turns the view inside out.
    if (!(f > 0)) return 0;
    // Stored after the test, so a rejected entry leaves the old default. A factor of 2 is passed
    // on as 0.5.
    ZoomXFactor = f;
    return ChangeActive([f](VIEWPORT* vp) { return ZoomInOut(vp, 1 / f); });
}

int ZoomIn()
{
    return ChangeActive([](VIEWPORT* vp) { return ZoomInOut(vp, ZoomInFactor); });
}

int ZoomOut()
{
    return ChangeActive([](VIEWPORT* vp) { return ZoomInOut(vp, ZoomOutFactor); });
}

// The pan and rotate commands pass the virtual-key codes of the arrow keys to PanKey and
// RotateKey.
int PanLeft()
{
    return ChangeActive([](VIEWPORT* vp) { return PanKey(vp, VK_LEFT); });
}

int PanRight()
{
    return ChangeActive([](VIEWPORT* vp) { return PanKey(vp, VK_RIGHT); });
}

int PanUp()
{
    return ChangeActive([](VIEWPORT* vp) { return PanKey(vp, VK_UP); });
}

int PanDown()
{
    return ChangeActive([](VIEWPORT* vp) { return PanKey(vp, VK_DOWN); });
}

int RotateLeft()
{
    return ChangeActive([](VIEWPORT* vp) { return RotateKey(vp, VK_LEFT); });
}

int RotateRight()
{
    return ChangeActive([](VIEWPORT* vp) { return RotateKey(vp, VK_RIGHT); });
}

int RotateUp()
{
    return ChangeActive([](VIEWPORT* vp) { return RotateKey(vp, VK_UP); });
}

int RotateDown()
{
    return ChangeActive([](VIEWPORT* vp) { return RotateKey(vp, VK_DOWN); });
}

int PlaceTarget()
{
    if (!ActiveViewport) return 0;
    GETPOINT gp;
    InitGetPoint(&gp);
    if (GetPoint(&gp) != 0) return 0;
    // Only the target is written; the angles stay as they were.
    return ChangeActive([&gp](VIEWPORT* vp) {
        PushViewUndo(vp);
        for (int k = 0; k < 3; ++k) vp->target[k] = gp.point[k];
        return 1;
    });
}

int PlaceCameraTarget()
{
    if (!ActiveViewport) return 0;
    GETPOINT gp;
    ConsolePrintf("Pick Camera Point\n");
    InitGetPoint(&gp);
    if (GetPoint(&gp) != 0) return 0;
    // Copied out because gp is initialised again for the second pick.
    double camera[3] = {gp.point[0], gp.point[1], gp.point[2]};
    ConsolePrintf("Pick Target Point\n");
    InitGetPoint(&gp);
    if (GetPoint(&gp) != 0) return 0;
    const double* target = gp.point;
    // Equal points would leave no direction for the frame's normal.
    if (PointsEqual(camera, target)) {
        ConsolePrintf("Can't set camera and target to the same point.\n");
        return 0;
    }
    return ChangeActive([&](VIEWPORT* vp) {
        double n[3];
        VectorBetween(target, camera, n);
        NormalizeOrZero(n);
        CPLANE frame;
        CplaneFromPointNormal(target, n, &frame);
        PushViewUndo(vp);
        SetViewFromFrame(vp, &frame);
        // Set after SetViewFromFrame, so the picked distance is the one that remains: camera
        // (0,0,5) and target (0,0,1) give 4.
        vp->distance = PointDistance(camera, target);
        return 1;
    });
}

// The standard views set fixed angles in radians and ignore the construction plane. The four side
// views share a quarter turn in Angle2 and differ only in Angle3: front 0, right a quarter, back a
// half, left minus a quarter.
int TopView()
{
    return Standard(0, 0, 0);
}

int BottomView()
{
    return Standard(0, M_PI, 0);
}

int LeftView()
{
    return Standard(0, M_PI / 2, -M_PI / 2);
}

int RightView()
{
    return Standard(0, M_PI / 2, M_PI / 2);
}

int FrontView()
{
    return Standard(0, M_PI / 2, 0);
}

int BackView()
{
    return Standard(0, M_PI / 2, M_PI);
}

// The plane views follow the viewport's construction plane. The cross product of the two chosen
// axes points to the viewer's side: top gives x × y, the plane's normal, and bottom, with y
// reversed, the opposite side.
int ViewCplaneTop()
{
    return OntoCplane(1, 2);
}

int ViewCplaneBottom()
{
    return OntoCplane(1, -2);
}

int ViewCplaneRight()
{
    return OntoCplane(2, 3);
}

int ViewCplaneLeft()
{
    return OntoCplane(-2, 3);
}

// Up is the normal in all four side views. Here x × normal gives minus y, so the viewer is on the
// negative y side of the plane.
int ViewCplaneFront()
{
    return OntoCplane(1, 3);
}

int ViewCplaneBack()
{
    return OntoCplane(-1, 3);
}
