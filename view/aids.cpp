// aids.cpp - the grid commands and the modelling aids.
#include "view/aids.h"

#include "core/console.h"
#include "core/dlgutil.h"
#include "core/settings.h"
#include "palettes/toolbox.h"
#include "view/grid.h"
#include "view/prompts.h"
#include "view/viewport.h"

#include "platform/resources.h"

#include <cmath>
#include <cstdlib>
#include <strings.h>

namespace {

// Asks for, flips and stores the modelling settings. Grid spacing, grid counts and snap size
// belong to the active viewport, while ortho, its angle, grid snap and the mesh densities are
// globals shared by all viewports. The commands return 0 without an active viewport or when their
// prompt is cancelled, and those that ask for a grid value rebuild the grid before they redraw.
// The density dialog works on its globals through one table, which both fills the fields and reads
// them back.
constexpr double kMinGridStep = 1e-6;

const char* OnOff(int on)
{
    return on ? "On" : "Off";
}

// The order matters: the grid is built from the changed values first, so the redraw that follows
// shows the new one.
void RebuildActive()
{
    BuildGrid(ActiveViewport);
    RegenViewport(ActiveViewport);
}

// Asks On, Off or Toggle for a switch; any other word leaves it.  0 when
// cancelled.
int AskSwitch(int* value, const char* format)
{
    if (!ActiveViewport) return 0;
    ConsolePrintf(format, OnOff(*value));
    char word[64];
    if (!GetCommandWord(word, sizeof word)) return 0;
    // Case is ignored, so on, ON and On all match.
    if (strcasecmp(word, "On") == 0)
        *value = 1;
    else if (strcasecmp(word, "Off") == 0)
        *value = 0;
    else if (strcasecmp(word, "Toggle") == 0)
        *value = !*value;
    InvalidateAllToolboxes();
    return 1;
}

// Asks nothing: the value is inverted first, so the message reports the new state.
int FlipSwitch(int* value, const char* format)
{
    if (!ActiveViewport) return 0;
    *value = !*value;
    ConsolePrintf(format, OnOff(*value));
    return 1;
}

// A grid count: its absolute value replaces *field when above 1 and at
// most kMaxGridSections.
int AskGridCount(const char* prompt, int* field)
{
    if (!ActiveViewport) return 0;
    int n = *field;
    if (GetInteger(prompt, 1, &n) != 0) return 0;
    // Widened before the absolute value is taken, because the magnitude of the smallest int does
    // not fit in an int. An answer of -20 counts as 20, while 0, 1 and -1 leave the field as it
    // was.
    long long magnitude = std::abs((long long)n);
    if (magnitude > kMaxGridSections)
        ConsolePrintf("%s can be at most %d; it stays %d.\n", prompt, kMaxGridSections, *field);
    else if (magnitude > 1)
        *field = (int)magnitude;
    // Reached for a count that was not taken too, so the grid is rebuilt even when nothing
    // changed.
    RebuildActive();
    return 1;
}

}  // namespace

int GridSize()
{
    VIEWPORT* vp = ActiveViewport;
    if (!vp) {
        ConsolePrintf("There is no active viewport. Aborting GridSize.\n");
        return 0;
    }
    double s = vp->gridspacing;
    // The active viewport is looked up again after the prompt, because it may have changed or gone
    // while the user was typing; the old pointer only supplied the default.
    if (GetReal("Grid size", 1, &s) != 0 || !ActiveViewport) return 0;
    // The sign is dropped, so -2.5 stores 2.5. A size of 1e-6 or less, 0 included, keeps the old
    // spacing.
    if (std::fabs(s) > kMinGridStep) ActiveViewport->gridspacing = std::fabs(s);
    RebuildActive();
    return 1;
}

int GridSections()
{
    return ActiveViewport ? AskGridCount("Number of grid sections", &ActiveViewport->gridlines) : 0;
}

int GridThick()
{
    return ActiveViewport ? AskGridCount("Grid thick line frequency", &ActiveViewport->thickfreq)
                          : 0;
}

int ShowGrid()
{
    VIEWPORT* vp = ActiveViewport;
    if (!vp) return 0;
    vp->showgrid = !vp->showgrid;
    vp->showaxes = !vp->showaxes;
    vp->showicon = !vp->showicon;
    // Only flags changed, so a redraw is enough and the grid is not built again.
    RegenViewport(vp);
    return 1;
}

int OrthoCommand()
{
    return AskSwitch(&Ortho, "Ortho is currently %s\nEnter New Value (On/Off):\n");
}

int OrthoToggle()
{
    return FlipSwitch(&Ortho, "Ortho is now %s.\n");
}

int OrthoAngleCommand()
{
    if (!ActiveViewport) return 0;
    double degrees = OrthoAngle * 180.0 / M_PI;
    if (GetReal("Ortho Angle", 1, &degrees) != 0) return 0;
    // Ortho rounds the direction to multiples of the angle: 0 would divide
    // by zero, and a negative angle means nothing more than its size.
    if (!(degrees > 0) || !std::isfinite(degrees)) {
        // NaN ends up here as well, since it fails every comparison, and infinity is caught by the
        // second test.
        ConsolePrintf("The ortho angle must be greater than 0; it stays %g.\n",
                      OrthoAngle * 180.0 / M_PI);
        return 0;
    }
    // The prompt works in degrees and the global in radians: 45 is stored as about 0.785.
    OrthoAngle = degrees * M_PI / 180.0;
    return 1;
}

int GridSnapCommand()
{
    return AskSwitch(&GridSnap, "GridSnap is currently %s\nEnter New Value (On/Off):\n");
}

int SnapToggle()
{
    return FlipSwitch(&GridSnap, "GridSnap is now %s.\n");
}

int SnapSize()
{
    if (!ActiveViewport) return 0;
    double s = ActiveViewport->snapsize;
    if (GetReal("Snap size", 1, &s) != 0 || !ActiveViewport) return 0;
    // The same floor as for the grid spacing, but no redraw follows, since only the snap step
    // changes.
    if (std::fabs(s) > kMinGridStep) ActiveViewport->snapsize = std::fabs(s);
    return 1;
}

namespace {

using namespace rc;

const DialogTemplate kDensityDialog = {"DENSITY",
                                       "Densities for Mesh Primitives",
                                       0,
                                       0,
                                       166,
                                       118,
                                       WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                                       "MS Sans Serif",
                                       8,
                                       nullptr,
                                       {
                                           LText("X:", -1, 7, 9, 60, 9),
                                           EditText(kDensityX, 80, 7, 60, 12),
                                           LText("Y:", -1, 7, 25, 60, 9),
                                           EditText(kDensityY, 80, 23, 60, 12),
                                           LText("Z:", -1, 7, 41, 60, 9),
                                           EditText(kDensityZ, 80, 39, 60, 12),
                                           LText("Circle Points:", -1, 7, 57, 70, 9),
                                           EditText(kDensityCircle, 80, 55, 60, 12),
                                           LText("Layers:", -1, 7, 73, 60, 9),
                                           EditText(kDensityLayers, 80, 71, 60, 12),
                                           DefPushButton("OK", IDOK, 15, 95, 50, 14),
                                           PushButton("Cancel", IDCANCEL, 85, 95, 50, 14),
                                       }};

// Ties an edit field to the global it edits and to the smallest value that global may take; the
// upper limit is the same for all fields.
struct DENSITYFIELD {
    int id;
    int* value;
    int least;
};

const DENSITYFIELD kDensityFields[] = {
    {kDensityX, &MeshDensityX, 1},    {kDensityY, &MeshDensityY, 1},
    {kDensityZ, &MeshDensityZ, 1},    {kDensityCircle, &MeshCirclePoints, 3},
    {kDensityLayers, &MeshLayers, 1},
};

}  // namespace

INT_PTR CALLBACK MeshDensityDialogProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM)
{
    switch (msg) {
    case WM_INITDIALOG:
        CenterWindow(dialog);
        for (const DENSITYFIELD& f : kDensityFields) SetDlgItemInteger(dialog, f.id, *f.value);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case IDOK:
            for (const DENSITYFIELD& f : kDensityFields) {
                int v = *f.value;
                // Each field is judged by itself. With 2 typed for the circle points and 8 for X,
                // X becomes 8 and the circle points keep their old value, because 2 is below their
                // minimum of 3. The dialog closes either way, without a message.
                if (GetDlgItemInteger(dialog, f.id, &v) && v >= f.least && v <= kMaxMeshDensity)
                    *f.value = v;
            }
            EndDialog(dialog, 1);
            return TRUE;
        case IDCANCEL: EndDialog(dialog, 0); return TRUE;
        default: return FALSE;
        }
    default: return FALSE;
    }
}

void RegisterDensityDialog()
{
    RegisterDialogResource(&kDensityDialog);
}
