// viewsetdlg.cpp - the zoom, pan, rotate and field-of-view dialogs.
#include "view/viewsetdlg.h"

#include "core/dlgutil.h"
#include "core/globals.h"
#include "core/settings.h"
#include "view/viewport.h"
#include "view/viewstack.h"

#include "platform/resources.h"

#include <cmath>

namespace {

using namespace rc;

constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
// Steps, factors and sizes must lie strictly above this. A typed 0 or a negative number therefore
// never becomes a step, and ZoomOk never divides by a zero it has just read.
constexpr double kLeast = 1e-6;
// OK reads the fields back as text, so a setting shown with three decimals is stored with three.
// An unlinked zoom-out factor of 1.11111 appears as 1.111 and is kept as 1.111 even when the user
// edits nothing.
constexpr const char* kFormat = "%.3lf";

// Control ids have meaning only within one template: 103 is the link check box here and an edit
// field in the pan dialog. ZoomOk and ZoomSettingsProc address the controls by these numbers, so
// renumber all three together. Labels use -1 because no code refers to them.
const DialogTemplate kZoomDialog = {
    "zoomset",
    "Change Zoom Parameters",
    0,
    0,
    228,
    118,
    kDialogStyle,
    "MS Sans Serif",
    8,
    nullptr,
    {
        LText("Zoom In:", -1, 7, 9, 142, 9),
        EditText(101, 153, 7, 65, 12),
        LText("Zoom Out:", -1, 7, 25, 142, 9),
        EditText(102, 153, 23, 65, 12),
        AutoCheckBox("Zoom Out = 1 / Zoom In", 103, 7, 41, 180, 10),
        LText("Zoom Extents Border:", -1, 7, 57, 142, 9),
        EditText(104, 153, 55, 65, 12),
        LText("Zoom Extents Perspective Border:", -1, 7, 73, 142, 9),
        EditText(105, 153, 71, 65, 12),
        DefPushButton("OK", IDOK, 49, 95, 50, 14),
        PushButton("Cancel", IDCANCEL, 129, 95, 50, 14),
    }};

// WS_GROUP on 101 opens the radio group and on 105 closes it, so picking 101 or 102 clears only
// the other one.
const DialogTemplate kPanDialog = {
    "panset",
    "Change Pan Parameters",
    0,
    0,
    180,
    86,
    kDialogStyle,
    "MS Sans Serif",
    8,
    nullptr,
    {
        AutoRadioButton("Absolute:", 101, 7, 9, 85, 10, WS_GROUP),
        EditText(103, 100, 7, 70, 12),
        AutoRadioButton("Relative Factor:", 102, 7, 25, 85, 10),
        EditText(104, 100, 23, 70, 12),
        AutoCheckBox("Reverse Action", 105, 7, 43, 100, 10, WS_GROUP),
        DefPushButton("OK", IDOK, 25, 63, 50, 14),
        PushButton("Cancel", IDCANCEL, 105, 63, 50, 14),
    }};

// Two independent radio groups, 101/102 and 107/108. Without WS_GROUP on 107, choosing the axes
// could clear the choice between degrees and divisions.
const DialogTemplate kRotateDialog = {
    "rotateset",
    "Change Rotate Parameters",
    0,
    0,
    228,
    140,
    kDialogStyle,
    "MS Sans Serif",
    8,
    nullptr,
    {
        AutoRadioButton("Absolute:", 101, 7, 9, 108, 10, WS_GROUP),
        EditText(103, 118, 7, 50, 12),
        LText("Degrees", -1, 173, 9, 50, 9),
        AutoRadioButton("Divisions of a circle:  1 / ", 102, 7, 25, 108, 10),
        EditText(104, 118, 23, 50, 12),
        LText("of a circle", -1, 173, 25, 50, 9),
        AutoCheckBox("Reverse Action", 105, 7, 43, 100, 10, WS_GROUP),
        AutoCheckBox("Stop At Poles", 106, 7, 57, 100, 10),
        AutoRadioButton("Rotate around world axes", 107, 7, 75, 150, 10, WS_GROUP),
        AutoRadioButton("Rotate relative to current view", 108, 7, 89, 150, 10),
        DefPushButton("OK", IDOK, 49, 117, 50, 14),
        PushButton("Cancel", IDCANCEL, 129, 117, 50, 14),
    }};

// The radio group 105 to 107 starts at the button that carries WS_GROUP, so that style has to stay
// on whichever button comes first.
const DialogTemplate kFovDialog = {
    "fov",
    "Set Perspective Field of View",
    0,
    0,
    200,
    150,
    kDialogStyle,
    "MS Sans Serif",
    8,
    nullptr,
    {
        LText("Current FOV in mm:", -1, 7, 7, 100, 9),
        LText("", 101, 110, 7, 80, 9),
        LText("Current angular FOV:", -1, 7, 19, 100, 9),
        LText("", 102, 110, 19, 80, 9),
        LText("Current Viewplane Size:", -1, 7, 31, 100, 9),
        LText("", 103, 110, 31, 80, 9),
        GroupBox("Change To:", -1, 7, 45, 186, 75),
        AutoRadioButton("Specific mm:", 105, 15, 59, 85, 10, WS_GROUP | WS_DISABLED),
        EditText(108, 110, 57, 70, 12, WS_DISABLED),
        AutoRadioButton("Angle:", 106, 15, 79, 85, 10),
        EditText(109, 110, 77, 70, 12),
        AutoRadioButton("Viewplane Size:", 107, 15, 99, 85, 10),
        EditText(110, 110, 97, 70, 12),
        DefPushButton("OK", IDOK, 35, 128, 50, 14),
        PushButton("Cancel", IDCANCEL, 115, 128, 50, 14),
    }};

bool Checked(HWND dialog, int id)
{
    return IsDlgButtonChecked(dialog, id) == BST_CHECKED;
}

void Check(HWND dialog, int id, int on)
{
    CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED);
}

// The field's value when it is a number above the least step.
void TakeAbove(HWND dialog, int id, double* setting)
{
    double v;
    // v has no value until the read succeeds, so the success test must stay in front of the
    // comparison.
    if (GetDlgItemDouble(dialog, id, &v) && v > kLeast) *setting = v;
}

// OK runs `ok`; both buttons end the dialog (1 for OK).
INT_PTR Buttons(HWND dialog, WPARAM wparam, void (*ok)(HWND))
{
    // The low word is the control id. Messages from the edit fields and check boxes fall to the
    // default and return FALSE, which leaves them to the dialog manager. Escape and the close box
    // arrive as IDCANCEL, so they take the Cancel path.
    switch (LOWORD(wparam)) {
    case IDOK:
        ok(dialog);
        EndDialog(dialog, 1);
        return TRUE;
    case IDCANCEL: EndDialog(dialog, 0); return TRUE;
    default: return FALSE;
    }
}

void ZoomOk(HWND dialog)
{
    ZoomOutLinked = Checked(dialog, 103);
    double v;
    // Unlike TakeAbove, a number that is too small does not keep the old factor but resets it to
    // 0.9. This has to come before the linked case below, which divides by the new factor: 0.8
    // gives a zoom-out of 1.25, and a typed 0 gives 1 / 0.9, about 1.111. While linked, field 102
    // is not read.
    if (GetDlgItemDouble(dialog, 101, &v)) ZoomInFactor = v > kLeast ? v : 0.9;
    if (ZoomOutLinked)
        ZoomOutFactor = 1 / ZoomInFactor;
    else
        TakeAbove(dialog, 102, &ZoomOutFactor);
    // A border too small to use switches it off.
    if (GetDlgItemDouble(dialog, 104, &v)) ExtentsBorder = v < kLeast ? 0 : v;
    // Zero is a legal border, so a negative entry such as -5 is stored as 0 instead of being
    // ignored as it would be for a step.
    if (GetDlgItemDouble(dialog, 105, &v)) PerspectiveExtentsBorder = v < kLeast ? 0 : v;
}

void PanOk(HWND dialog)
{
    // Only 101 is tested; when it is clear, the relative mode is meant. Both numbers below are
    // taken whichever mode is chosen, so the idle one is kept for a later switch.
    PanAbsolute = Checked(dialog, 101);
    ReversePan = Checked(dialog, 105);
    TakeAbove(dialog, 103, &AbsolutePanStep);
    TakeAbove(dialog, 104, &RelativePanFactor);
}

void RotateOk(HWND dialog)
{
    RotateAbsolute = Checked(dialog, 101);
    ReverseRotate = Checked(dialog, 105);
    StopAtPoles = Checked(dialog, 106);
    // Stored the other way round from the button: 107 is the world-axes choice, so the flag is set
    // when it is not checked.
    RotateRelativeToView = !Checked(dialog, 107);
    double v;
    // The field is in degrees and the setting in radians: 15 is stored as about 0.2618.
    // RotateSettingsProc converts back for display.
    if (GetDlgItemDouble(dialog, 103, &v) && v > kLeast) AbsoluteRotateStep = v * M_PI / 180;
    // The setting keeps the whole divisions; fewer than one would be no
    // step at all.
    if (GetDlgItemDouble(dialog, 104, &v) && v >= 1 && v < 2147483648.0) RotateDivisions = (int)v;
}

void FovOk(HWND dialog)
{
    VIEWPORT* vp = ActiveViewport;
    if (!vp) return;
    double v;
    if (Checked(dialog, 106)) {
        // viewplanesize is the tangent of the angle, so 45 degrees gives 1 and 30 gives about
        // 0.577. The tangent grows without limit towards 90, hence the open upper bound.
        if (GetDlgItemDouble(dialog, 109, &v) && v > kLeast && v < 90) {
            // The push copies the viewport's present view, so it must precede the assignment. It
            // sits inside the range test so that a rejected number leaves no undo entry.
            PushViewUndo(vp);
            vp->viewplanesize = std::tan(v * M_PI / 180);
        }
    } else if (Checked(dialog, 107)) {
        // The size is taken directly, with no upper limit: any positive size corresponds to some
        // angle below 90.
        if (GetDlgItemDouble(dialog, 110, &v) && v > kLeast) {
            PushViewUndo(vp);
            vp->viewplanesize = v;
        }
    }
}

}  // namespace

// Has to run before any of the dialog functions below, which ask for their templates by name.
// Addresses are handed over, and the templates are namespace-scope constants, so they last as long
// as the program.
void RegisterViewSettingsDialogs()
{
    RegisterDialogResource(&kZoomDialog);
    RegisterDialogResource(&kPanDialog);
    RegisterDialogResource(&kRotateDialog);
    RegisterDialogResource(&kFovDialog);
}

INT_PTR CALLBACK ZoomSettingsProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM)
{
    switch (msg) {
    case WM_INITDIALOG:
        CenterWindow(dialog);
        Check(dialog, 103, ZoomOutLinked);
        SetDlgItemFormat(dialog, 101, kFormat, ZoomInFactor);
        SetDlgItemFormat(dialog, 102, kFormat, ZoomOutFactor);
        SetDlgItemFormat(dialog, 104, kFormat, ExtentsBorder);
        SetDlgItemFormat(dialog, 105, kFormat, PerspectiveExtentsBorder);
        return TRUE;
    case WM_COMMAND: return Buttons(dialog, wparam, ZoomOk);
    default: return FALSE;
    }
}

INT_PTR CALLBACK PanSettingsProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM)
{
    switch (msg) {
    case WM_INITDIALOG:
        CenterWindow(dialog);
        // Sets one button and clears the other in the range 101 to 102, so exactly one is on when
        // PanOk reads them.
        CheckRadioButton(dialog, 101, 102, PanAbsolute ? 101 : 102);
        Check(dialog, 105, ReversePan);
        SetDlgItemFormat(dialog, 103, kFormat, AbsolutePanStep);
        SetDlgItemFormat(dialog, 104, kFormat, RelativePanFactor);
        return TRUE;
    case WM_COMMAND: return Buttons(dialog, wparam, PanOk);
    default: return FALSE;
    }
}

INT_PTR CALLBACK RotateSettingsProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM)
{
    switch (msg) {
    case WM_INITDIALOG:
        CenterWindow(dialog);
        CheckRadioButton(dialog, 101, 102, RotateAbsolute ? 101 : 102);
        Check(dialog, 105, ReverseRotate);
        Check(dialog, 106, StopAtPoles);
        CheckRadioButton(dialog, 107, 108, RotateRelativeToView ? 108 : 107);
        SetDlgItemFormat(dialog, 103, kFormat, AbsoluteRotateStep * 180 / M_PI);
        SetDlgItemFormat(dialog, 104, kFormat, RotateDivisions);
        return TRUE;
    case WM_COMMAND: return Buttons(dialog, wparam, RotateOk);
    default: return FALSE;
    }
}

INT_PTR CALLBACK FovProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM)
{
    switch (msg) {
    case WM_INITDIALOG: {
        CenterWindow(dialog);
        // A missing viewport shows as size 0 and angle 0, so the procedure itself does not depend
        // on the check in FovDialog.
        const double size = ActiveViewport ? ActiveViewport->viewplanesize : 0;
        // The inverse of the tangent in FovOk: a size of 1 shows as 45.000.
        SetDlgItemFormat(dialog, 102, kFormat, std::atan(size) * 180 / M_PI);
        SetDlgItemFormat(dialog, 103, kFormat, size);
        // Angle is the starting choice. Fields 109 and 110 are not filled in, so OK without typing
        // leaves the view unchanged.
        CheckRadioButton(dialog, 105, 107, 106);
        return TRUE;
    }
    case WM_COMMAND: return Buttons(dialog, wparam, FovOk);
    default: return FALSE;
    }
}

int ZoomSettingsDialog()
{
    // DialogBox returns the value given to EndDialog, or -1 when the dialog could not be opened.
    // Comparing with 1 makes that failure count as Cancel, here and in the dialogs below.
    return DialogBox(AppInstance, "zoomset", MainWindow, ZoomSettingsProc) == 1;
}

int PanSettingsDialog()
{
    return DialogBox(AppInstance, "panset", MainWindow, PanSettingsProc) == 1;
}

int RotateSettingsDialog()
{
    return DialogBox(AppInstance, "rotateset", MainWindow, RotateSettingsProc) == 1;
}

int FovDialog()
{
    VIEWPORT* vp = ActiveViewport;
    // Projection 2 is perspective.
    if (!vp || vp->projection != 2) return 0;
    if (DialogBox(AppInstance, "fov", MainWindow, FovProc) != 1) return 0;
    // FovOk only writes the new size into the viewport record; the picture follows here. This runs
    // after every OK, even one whose number was refused.
    RegenViewport(vp);
    return 1;
}
