// viewcmds.cpp - the viewport commands and the view folder's command table.
#include "view/viewcmds.h"

#include "core/console.h"
#include "core/registry.h"
#include "core/settings.h"
#include "core/vecmath.h"
#include "view/aids.h"
#include "view/axisicon.h"
#include "view/cplane.h"
#include "view/getpoint.h"
#include "view/grid.h"
#include "view/named.h"
#include "view/navcmds.h"
#include "view/osnap.h"
#include "view/projection.h"
#include "view/cplaneobj.h"
#include "view/getobj.h"
#include "view/selcmds.h"
#include "view/viewport.h"
#include "view/viewdrag.h"
#include "view/viewsetdlg.h"
#include "view/viewstack.h"
#include "view/zbufview.h"

#include "platform/win.h"

#include <cstring>
#include <iterator>

// Runs the viewport commands and hands them, with the rest of the view folder's commands, to the
// program as ViewTable, which also carries the dialogs and the start-up and shutdown steps. A
// command takes no arguments: those that work on an existing view find it in ActiveViewport, and
// SwapView alone of those defined here also waits for a click. Making, placing, activating and
// drawing are left to the viewport functions, so the commands mostly decide which viewport is
// meant and in what order those calls run.
int NewViewport()
{
    VIEWPORT* vp = CreateViewport();
    if (!vp) return 0;
    // CreateViewport leaves a hidden window of zero size, already at the head of the list; this
    // call sizes it to its default frame, the left half of the frame window, and shows it.
    ShowLaidOut(vp);
    return 1;
}

// Replaces the whole layout: the existing viewports are destroyed first, and their view undo
// stacks go with them. The perspective view becomes the active one.
int ThreeViewCommand()
{
    CreateDefaultViewports();
    return 1;
}

// Like ThreeViewCommand it starts from an empty list, so pointers to earlier viewports must not be
// kept across the call.
int FourViewCommand()
{
    Create4Viewports();
    return 1;
}

void PrintViewportInfo(VIEWPORT* vp)
{
    if (!vp) return;
    ConsolePrintf("Viewport * = %p  next=%p prev=%p\n", (void*)vp, (void*)vp->next,
                  (void*)vp->prev);
    ConsolePrintf("Window param of frame:\n      left %.2lf  top %.2lf  right %.2lf  bottom%.2lf\n",
                  vp->frame[0], vp->frame[1], vp->frame[2], vp->frame[3]);
    ConsolePrintf(vp->projection == 1   ? "Projection method = PARALLEL\n"
                  : vp->projection == 2 ? "Projection method = PERSPECTIVE\n"
                                        : "Projection method = UNKNOWN\n");
    ConsolePrintf("camera  x %lf  y %lf  z %lf\n", vp->camera[0], vp->camera[1], vp->camera[2]);
    ConsolePrintf("target  x %lf  y %lf  z %lf\n", vp->target[0], vp->target[1], vp->target[2]);
    // Measured from the two points just printed, not read from vp->distance, so the row describes
    // the camera as it stands.
    ConsolePrintf("Camera -> Target distance = %lf\n", PointDistance(vp->camera, vp->target));
    ConsolePrintf("Viewplane size = %lf window size = %lf", vp->viewplanesize, vp->windowsize);
    ConsolePrintf(" xoff = %lf yoff = %lf\n", vp->xoff, vp->yoff);
    ConsolePrintf("Viewplane clip dist = %lf", vp->clipdist);
    // The angles are in radians: a front view, set to M_PI / 2, prints Angle2 as 1.57.
    ConsolePrintf(" Angle1=%.2f Angle2=%.2f Angle3=%.2f\n", vp->Angle1, vp->Angle2, vp->Angle3);
    ConsolePrintf("Width = %d Height = %d", vp->Width, vp->Height);
    ConsolePrintf(" viewptr->disabled = %d", vp->disabled);
}

int ViewInfo()
{
    VIEWPORT* vp = ActiveViewport;
    if (!vp) return 0;
    PrintViewportInfo(vp);
    return 1;
}

namespace {

// Characters of a window title that SwapView carries over; the buffers add one for the terminator,
// and GetWindowText cuts a longer title to fit.
constexpr int kTitleLength = 200;

// Works on whatever can be assigned, a whole CPLANE as well as a number. An array cannot be
// assigned, which is why SwapView exchanges target element by element.
template <typename T> void Exchange(T& a, T& b)
{
    T t = a;
    a = b;
    b = t;
}

}  // namespace

int SwapView()
{
    // Taken before the pick, because a click in another viewport can make that one active; read
    // afterwards, ActiveViewport could already be the clicked one.
    VIEWPORT* vp = ActiveViewport;
    if (!vp) return 0;
    GETPOINT gp;
    InitGetScreenPoint(&gp);
    // A cancelled pick, or a point without a viewport, leaves here before anything has been
    // changed.
    if (GetScreenPoint(&gp) != 0 || !gp.viewport) return 0;
    VIEWPORT* other = gp.viewport;
    // Each viewport has its own undo stack, so both views are recorded, and before the first
    // exchange; later the records would hold the swapped values.
    PushViewUndo(vp);
    PushViewUndo(other);
    char a[kTitleLength + 1] = {}, b[kTitleLength + 1] = {};
    GetWindowText(vp->hwnd, a, sizeof a);
    GetWindowText(other->hwnd, b, sizeof b);
    SetWindowText(vp->hwnd, b);
    SetWindowText(other->hwnd, a);
    // Only the view and its grid settings change places. Fields not exchanged here, such as frame,
    // Width, Height and snapsize, stay with their viewport, so the windows do not move.
    Exchange(vp->projection, other->projection);
    for (int k = 0; k < 3; ++k) Exchange(vp->target[k], other->target[k]);
    Exchange(vp->Angle1, other->Angle1);
    Exchange(vp->Angle2, other->Angle2);
    Exchange(vp->Angle3, other->Angle3);
    Exchange(vp->viewplanesize, other->viewplanesize);
    Exchange(vp->othersize, other->othersize);
    Exchange(vp->distance, other->distance);
    Exchange(vp->cplane, other->cplane);
    Exchange(vp->gridspacing, other->gridspacing);
    Exchange(vp->gridlines, other->gridlines);
    Exchange(vp->thickfreq, other->thickfreq);
    Exchange(vp->showgrid, other->showgrid);
    Exchange(vp->showaxes, other->showaxes);
    Exchange(vp->showicon, other->showicon);
    // The built grids are not exchanged but made again from the new cplane, spacing and line
    // counts, so this must follow the exchanges and precede the regeneration that draws them.
    BuildGrid(vp);
    BuildGrid(other);
    RegenViewport(vp);
    RegenViewport(other);
    return 1;
}

// Steps along the list and wraps from its end to its head. New viewports are linked in at the
// head, so the order runs from newest to oldest: after 3View the list is Front, Perspective, Top,
// and from Perspective this command goes to Top, then to Front.
int NextViewport()
{
    if (!ActiveViewport) return 0;
    SetActiveViewport(ActiveViewport->next ? ActiveViewport->next : FirstViewport);
    return 1;
}

// The same ring the other way: after 3View it goes from Perspective to Front, whose prev is null,
// and from there to Top, the last in the list.
int PrevViewport()
{
    if (!ActiveViewport) return 0;
    SetActiveViewport(ActiveViewport->prev ? ActiveViewport->prev : LastViewport());
    return 1;
}

// Times the fixed cost of a regeneration: projection, clearing the buffer and showing it. No
// object is drawn, so the viewport is left with the background and perhaps the axis icon until it
// is next regenerated.
int TestRegenSpeed()
{
    VIEWPORT* vp = ActiveViewport;
    if (!vp) return 0;
    uint32_t start = ElapsedMilliseconds();
    for (int i = 0; i < 100; ++i) {
        // A view that cannot be projected ends the loop early; the row below is still printed and
        // then covers fewer than 100 rounds.
        if (!SetupViewportProjection(vp)) break;
        BuildViewportProjections(vp);
        FillViewportBuffer(vp, (uint8_t)BackgroundIndex);
        FlushViewport(vp);
    }
    // The total for the loop, not an average: 250 means 2.5 ms a round. The unsigned difference
    // stays right when the millisecond counter wraps between the two readings.
    ConsolePrintf("Time to prep regen 100 times ( no objects) = %d\n",
                  (int)(ElapsedMilliseconds() - start));
    return 1;
}

// Times the flush as a whole and then its two halves, so the second and third figures should add
// up to about the first.
int TestBlitSpeed()
{
    VIEWPORT* vp = ActiveViewport;
    if (!vp) return 0;
    uint32_t start = ElapsedMilliseconds();
    for (int i = 0; i < 100; ++i) FlushViewport(vp);
    ConsolePrintf("Time to FlushViewport() 100 times = %d\n", (int)(ElapsedMilliseconds() - start));
    start = ElapsedMilliseconds();
    // With showicon off this returns at once and the figure is close to zero.
    for (int i = 0; i < 100; ++i) PrepBlitViewport(vp);
    ConsolePrintf("Time to PrepBlitViewport() 100 times = %d\n",
                  (int)(ElapsedMilliseconds() - start));
    start = ElapsedMilliseconds();
    // A null rectangle copies the whole client area, as FlushViewport does.
    for (int i = 0; i < 100; ++i) BlitViewport(vp, nullptr);
    ConsolePrintf("Time to BlitViewport(NULL) 100 times = %d\n",
                  (int)(ElapsedMilliseconds() - start));
    return 1;
}

namespace {

void RegisterViewDialogs()
{
    RegisterSelectDialogs();
    RegisterGetObjDialogs();
    RegisterNamedDialogs();
    RegisterDensityDialog();
    RegisterViewSettingsDialogs();
}

namespace {

// The axis icon's pens live from start-up, before the first viewport is
// drawn, to shutdown.
void MakeAxisIconPens()
{
    // PALETTERGB makes GDI match each colour against the logical palette selected in the device
    // context, which matters on a display of 256 colours.
    SetAxisIconColors(PALETTERGB(255, 0, 0), PALETTERGB(0, 255, 0), PALETTERGB(0, 0, 255));
}

// The counterpart of MakeAxisIconPens: the pens are GDI objects that live outside any viewport, so
// destroying the viewports does not release them.
void ShutDownView()
{
    DeleteAxisIconPens();
    ShutDownGetObj();
}

}  // namespace

// One function may stand under several names, as ViewCplaneTop does under "ViewCplaneTop" and
// "Plan"; a change to it reaches every such row.
const COMMANDROW kViewCommands[] = {
    {"NewViewport", NewViewport, 0},
    {"3View", ThreeViewCommand, 0},
    {"4View", FourViewCommand, 0},
    {"ViewInfo", ViewInfo, 0},
    {"NextViewport", NextViewport, 0},
    {"PrevViewport", PrevViewport, 0},
    {"TestRegenSpeed", TestRegenSpeed, 0},
    {"TestBlitSpeed", TestBlitSpeed, 0},
    {"zbuffer", ZBuffer, 0},
    {"SwapView", SwapView, 0},
    {"Osnap", OsnapCommand, 1},
    {"Nosnap", NosnapCommand, 0},
    {"ProjectOsnap", ProjectOsnapCommand, 1},
    // Construction planes.
    {"CplaneTop", CplaneTop, 0},
    {"CplaneFront", CplaneFront, 0},
    {"CplaneRight", CplaneRight, 0},
    {"CplaneView", CplaneView, 0},
    {"CplaneOrigin", CplaneOrigin, 0},
    {"RotateCplaneX", RotateCplaneX, 0},
    {"RotateCplaneNegX", RotateCplaneNegX, 0},
    {"RotateCplaneY", RotateCplaneY, 0},
    {"RotateCplaneNegY", RotateCplaneNegY, 0},
    {"RotateCplaneZ", RotateCplaneZ, 0},
    {"RotateCplaneNegZ", RotateCplaneNegZ, 0},
    {"CplaneZ", CplaneZ, 0},
    {"CplaneX", CplaneX, 0},
    {"3Cplane", ThreeCplane, 0},
    {"VCplane", VCplane, 0},
    // The grid and the modelling aids.
    {"GridSize", GridSize, 0},
    {"GridSections", GridSections, 0},
    {"GridThick", GridThick, 0},
    {"ShowGrid", ShowGrid, 0},
    {"Ortho", OrthoCommand, 1},
    {"o", OrthoToggle, 1},
    {"OrthoAngle", OrthoAngleCommand, 1},
    {"GridSnap", GridSnapCommand, 1},
    {"s", SnapToggle, 1},
    {"Snap", SnapToggle, 1},
    {"SnapSize", SnapSize, 1},
    // Named views and construction planes.
    {"NamedViews", NamedViews, 0},
    {"NamedView", NamedViews, 0},
    {"NamedCplanes", NamedCplanes, 0},
    {"NamedCplane", NamedCplanes, 0},
    // Selection.
    {"All", All, 0},
    {"None", None, 0},
    {"Invert", Invert, 0},
    {"w", WindowSelect, 0},
    {"c", CrossingSelect, 0},
    {"SelectConnected", SelectConnected, 0},
    {"SelectLayer", SelectLayer, 0},
    {"SelMesh", SelMesh, 0},
    {"SelPoint", SelPoint, 0},
    {"SelCurve", SelCurve, 0},
    {"SelSurface", SelSurface, 0},
    {"SelSolid", SelSolid, 0},
    {"SelLight", SelLight, 0},
    {"Delete", Delete, 0},
    {"DeleteAll", DeleteAll, 0},
    {"CplaneObject", CplaneObject, 0},
    // View navigation.
    {"z", ZoomWindow, 1},
    {"ze", ZoomExtents, 1},
    {"zea", ZoomExtentsAll, 1},
    {"zs", ZoomSelected, 1},
    {"zsa", ZoomSelectedAll, 1},
    {"ZoomX", ZoomX, 1},
    {"zm", ZoomDragCommand, 1},
    {"rm", RotateDragCommand, 1},
    {"pan", PanDragCommand, 1},
    {"ZoomIn", ZoomIn, 0},
    {"ZoomOut", ZoomOut, 0},
    {"PanLeft", PanLeft, 0},
    {"PanRight", PanRight, 0},
    {"PanUp", PanUp, 0},
    {"PanDown", PanDown, 0},
    {"RotateLeft", RotateLeft, 0},
    {"RotateRight", RotateRight, 0},
    {"RotateUp", RotateUp, 0},
    {"RotateDown", RotateDown, 0},
    {"PlaceTarget", PlaceTarget, 0},
    {"PlaceCameraTarget", PlaceCameraTarget, 0},
    {"Top", TopView, 1},
    {"Bottom", BottomView, 1},
    {"Left", LeftView, 1},
    {"Right", RightView, 1},
    {"Front", FrontView, 1},
    {"Back", BackView, 1},
    {"ViewCplaneTop", ViewCplaneTop, 1},
    {"Plan", ViewCplaneTop, 1},
    {"ViewCplaneBottom", ViewCplaneBottom, 1},
    {"ViewCplaneLeft", ViewCplaneLeft, 1},
    {"ViewCplaneRight", ViewCplaneRight, 1},
    {"ViewCplaneFront", ViewCplaneFront, 1},
    {"ViewCplaneBack", ViewCplaneBack, 1},
};

}  // namespace

// The initialisers are matched to the fields by position, so a step that is not needed keeps its
// place as nullptr. The row count comes from std::size and follows the table. The extern
// declaration in the included header is what gives this const object external linkage.
const FOLDERTABLE ViewTable = {
    "view",         RegisterViewDialogs, kViewCommands, (int)std::size(kViewCommands),
    InitNamedLists,  // the named views and planes live for the run
    FreeNamedLists,
    nullptr,  // no start-up step
    ShutDownView,
    MakeAxisIconPens,
};
