// mainmenu.cpp - the main menu's outline, its item actions and the popups'
// states.
//
// The outline is written once, as a tree of items that carry both what the
// bar shows and what a choice does; the menu resource and the lookup of an
// item's text are both built from it, so the two cannot drift apart.
#include "palettes/toolbox.h"
#include "shell/mainmenu.h"

#include "files/recent.h"
#include "core/command.h"
#include "core/console.h"
#include "shell/mainwnd.h"
#include "core/settings.h"
#include "shell/startup.h"
#include "core/undo.h"
#include "view/draw.h"
#include "view/named.h"
#include "view/navigate.h"
#include "view/projection.h"
#include "view/viewport.h"
#include "view/viewsetdlg.h"
#include "view/viewstack.h"

#include "platform/resources.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// The kind of an outline item decides both what the bar shows and what MenuCommand does. Queue and
// Answer items carry text for the command queue, Direct items are switched on by number in
// DirectAction, and Separator and Popup items exist for the bar alone and can't be chosen.
enum class Act { Queue, Answer, Direct, Separator, Popup };

// One item of the outline tree. The strings are held as bare pointers, so they have to outlive the
// outline; the literals below do.
struct Node {
    Act act;
    // 0 for separators and popups, which are never looked up by number.
    int id;
    const char* label;
    // Null for Direct, Separator and Popup items, so code that uses it checks the kind or the
    // pointer first.
    const char* text;  // queued text
    // Filled for Popup items; the nesting here becomes the nesting of the menu.
    std::vector<Node> children;
};

// Starts a command: MenuCommand cancels whatever is running before it queues the text. The text
// may hold arguments after the command's name, as in "ZoomX 1.1".
Node Q(int id, const char* label, const char* text)
{
    return Node{Act::Queue, id, label, text, {}};
}
// Gives a word to the command that is running, so MenuCommand queues it without the cancel that a
// Q item gets.
Node A(int id, const char* label, const char* text)
{
    return Node{Act::Answer, id, label, text, {}};
}
// Has no text to queue. Its number needs a matching case in DirectAction, whose default silently
// does nothing.
Node D(int id, const char* label)
{
    return Node{Act::Direct, id, label, nullptr, {}};
}
// The id 0 keeps a separator apart from the real items; Index leaves it out of the lookup map.
Node S()
{
    return Node{Act::Separator, 0, "", nullptr, {}};
}
// A popup has no number of its own: it is found by its position in the bar or reached through its
// parent.
Node P(const char* label, std::vector<Node> children)
{
    return Node{Act::Popup, 0, label, nullptr, std::move(children)};
}

// The bar, popup by popup in resource order.
const std::vector<Node>& Outline()
{
    // Built on the first call and kept for the whole run, which is what lets ItemAction and
    // MenuItemText hand out its text pointers. The numbers are also written out in the Init
    // functions, in AnswersUnknown and in DirectAction, so renumbering an item means changing it
    // there too. New items must stay clear of 120 to 130: MenuCommand takes that range for recent
    // files before it looks in the outline. The same text may stand under several numbers, as
    // "PointsOff" does under 208, 451 and 527.
    static const std::vector<Node> bar = {
        P("&File",
          {Q(101, "&New", "New"), Q(102, "&Open...", "Open"), Q(103, "&Save", "Save"),
           Q(104, "Save&As...", "SaveAs"), S(), Q(105, "&Merge File...", "Merge"),
           Q(106, "&Export Selected...", "Export"), S(), Q(107, "Print Set&up...", "PrintSetup"),
           Q(108, "&Print...", "Print"), S(), Q(109, "E&xit", "Exit")}),
        P("&Edit",
          {Q(201, "&Undo", "Undo"), Q(202, "&Redo", "Redo"), S(), Q(206, "&Delete", "Delete"),
           Q(207, "Delete &All", "DeleteAll"), S(),
           P("&Select", {Q(208, "&Entire Objects", "PointsOff"), Q(209, "&Points", "PointsOn"), S(),
                         A(210, "&All", "All"), A(211, "&Deselect All", "None"),
                         A(212, "&Invert", "Invert"), A(214, "&Window", "W"),
                         A(215, "&Crossing", "C"), A(229, "&By Layer...", "SelectLayer")}),
           S(), Q(219, "&Join", "Join"), Q(220, "&Explode", "Explode"), Q(221, "&Trim", "Trim"),
           Q(222, "Sp&lit", "Split"), Q(223, "&Extend", "Extend"), Q(224, "&Offset", "Offset"),
           Q(225, "&Fillet", "Fillet"), Q(226, "&Chamfer", "Chamfer"), S(),
           Q(228, "Object &Properties...", "Edit")}),
        P("&View",
          {D(301, "Undo View Change"), D(302, "Redo View Change"), S(),
           D(303, "Viewport Settings..."), S(),
           P("Zoom", {Q(304, "In", "ZoomX 1.1"), Q(305, "Out", "ZoomX 0.9"), Q(306, "Window", "z"),
                      Q(307, "Extents", "ze"), Q(308, "Extents All", "zea"),
                      Q(309, "Extents Selected Objects", "zs"),
                      Q(310, "Extents Selected Objects All", "zsa"), D(311, "Settings...")}),
           P("Pan", {Q(312, "Left", "PanLeft"), Q(313, "Right", "PanRight"), Q(314, "Up", "PanUp"),
                     Q(315, "Down", "PanDown"), D(316, "Forward"), D(317, "Backward"),
                     D(318, "Settings...")}),
           P("Rotate", {Q(319, "Left", "RotateLeft"), Q(320, "Right", "RotateRight"),
                        Q(321, "Up", "RotateUp"), Q(322, "Down", "RotateDown"), D(323, "Tilt Left"),
                        D(324, "Tilt Right"), D(325, "Settings...")}),
           P("Interruption", {D(326, "Interrupt Redraw"), D(327, "Don't Interrupt"),
                              D(328, "Interrupt After n Objects")}),
           P("Projection", {D(329, "Parallel"), D(330, "Perspective"), S(), D(331, "Telephoto"),
                            D(332, "Wide Angle"), D(333, "Specific Field of View")}),
           P("Defined Views",
             {Q(334, "Top", "Top"), Q(335, "Bottom", "Bottom"), Q(336, "Left", "Left"),
              Q(337, "Right", "Right"), Q(338, "Front", "Front"), Q(339, "Back", "Back"),
              P("Construction Plane",
                {Q(340, "Top", "ViewCplaneTop"), Q(341, "Bottom", "ViewCplaneBottom"),
                 Q(342, "Left", "ViewCplaneLeft"), Q(343, "Right", "ViewCplaneRight"),
                 Q(344, "Front", "ViewCplaneFront"), Q(345, "Back", "ViewCplaneBack")}),
              D(346, "Named Views...")}),
           P("Set Construction Plane",
             {Q(347, "Top", "CplaneTop"), Q(348, "Right", "CplaneRight"),
              Q(349, "Front", "CplaneFront"), Q(350, "Change Origin", "CplaneOrigin"),
              Q(351, "To an object", "CplaneObject"), Q(352, "3 Points", "3Cplane"),
              Q(353, "Z Axis", "CplaneZ"), Q(354, "X Axis", "CplaneX"),
              Q(355, "To the view", "CplaneView"), Q(356, "Vertical", "VCplane"),
              P("Rotate", {Q(357, "90  Degrees around the X axis", "RotateCplaneX"),
                           Q(358, "90  Degrees around the Y axis", "RotateCplaneY"),
                           Q(359, "90  Degrees around the Z axis", "RotateCplaneZ"),
                           Q(360, "-90 Degrees around the X axis", "RotateCplaneNegX"),
                           Q(361, "-90 Degrees around the Y axis", "RotateCplaneNegY"),
                           Q(362, "-90 Degrees around the Z axis", "RotateCplaneNegZ")}),
              Q(363, "Named Construction Planes...", "NamedCplanes")}),
           P("Background Bitmaps", {Q(364, "Place", "TraceBitmap"), Q(365, "Remove", "EndTrace"),
                                    Q(366, "Move", "MoveTrace"), Q(367, "Scale", "ScaleTrace"),
                                    Q(368, "Align", "AdjustBitmap")}),
           S(), Q(369, "New Viewport", "NewViewport"), Q(370, "3 Viewports", "3View"),
           Q(371, "4 Viewports", "4View")}),
        P("&Curve",
          {Q(401, "Point", "Point"),
           P("Line",
             {Q(402, "Single Line", "Line"), Q(403, "Line Segments", "Lines"),
              Q(404, "Polyline", "Polyline"), S(), Q(405, "Continue Line", "CLine"),
              Q(406, "Tangent Line", "TanLine"), Q(407, "Perpendicular Line", "PerpLine"),
              Q(408, "Vertical to CPlane", "VLine"), Q(409, "Tangent to 2 Curves", "LineTT"),
              Q(410, "Perpendicular to 2 Curves", "LinePP"), Q(411, "Surface Normal", "Normal"),
              Q(412, "Bisector line", "Bisector")}),
           P("Freeform",
             {Q(413, "Control Points", "Curve"), Q(414, "Interpolate Points", "InterpCrv"),
              Q(415, "Sketch", "CurveSketch"),
              P("On Surface", {Q(416, "Interpolate Points", "InterpCrvSrf"),
                               Q(417, "Sketch", "CurveSketchSrf")})}),
           P("Circle",
             {Q(418, "Center, Radius", "Circle"), Q(419, "2 Points", "2Circle"),
              Q(420, "3 Points", "3Circle"), Q(421, "Tangent, Tangent, Radius", "CircleTTR"),
              Q(422, "Tangent to 3 Curves", "CircleTTT")}),
           P("Arc", {Q(423, "Center, Start, Angle", "Arc"), Q(424, "3 Points", "3Arc"),
                     Q(425, "Start, End, Direction", "DirArc"),
                     Q(426, "Tangent, Tangent, Radius", "ArcTTR"),
                     Q(427, "Continue by angle", "CArc"), Q(428, "Continue to point", "CArcPt")}),
           Q(429, "Ellipse", "Ellipse"),
           P("Polygon", {Q(430, "Center, Radius", "Polygon"), Q(431, "Edge", "PolygonEdge")}),
           P("Rectangle",
             {Q(432, "Corner to corner", "Rectangle"), Q(433, "3 Points", "3Rectangle")}),
           Q(434, "Conic", "Conic"), Q(435, "Helix", "Helix"), Q(436, "Spiral", "Spiral"),
           Q(437, "Blend", "CurveBlend"), S(),
           P("From Surfaces",
             {Q(438, "Projection", "Proj"), Q(439, "Pullback by closest points", "Pull"), S(),
              Q(440, "Duplicate Edge", "DupEdge"), Q(441, "Duplicate Border", "Cob"), S(),
              Q(442, "Intersection", "IntersectCrv"), Q(443, "Flowline", "Flowline"),
              Q(444, "Contour", "Contour"), Q(445, "Section", "Sect"),
              Q(446, "Horizon", "Horizon")}),
           P("Point Editing",
             {Q(448, "Show Control Points", "ShowCV"), Q(449, "Show Edit Points", "ShowGrev"),
              Q(451, "Turn Points Off", "PointsOff"), Q(452, "Adjust End Bulge", "EndBulge"),
              Q(453, "Add Knots", "InsertKnot"), Q(454, "Remove Knots", "RemoveKnot")}),
           P("Edit Tools",
             {Q(455, "Divide into even chunks", "Divide"), Q(456, "Attach Curve End", "AttachEnd"),
              Q(457, "Attach Curve Smooth", "Attach"), Q(458, "Smooth / Rebuild curve", "Rebuild"),
              Q(460, "Raise Degree", "Updeg")})}),
        P("&Surface",
          {Q(501, "3 or 4 Points", "SrfPoints"), Q(502, "3 or 4 Curves", "EdgeSrf"),
           Q(503, "From Planar Curves", "Srf1Crv"),
           P("Rectangle", {Q(504, "Corner to Corner", "Plane"), Q(505, "Vertical", "VPlane"),
                           Q(506, "3 Points", "3Plane")}),
           P("Extrude from curve",
             {Q(507, "Straight", "Extrude Curve"), Q(509, "Along a Curve", "SrfSum"),
              Q(510, "To a Point", "ExtrudeCrvToPt")}),
           Q(513, "Ruled", "Rule"), Q(514, "Loft Curves", "Loft"),
           Q(515, "Sweep Along Path", "Sweep1"), Q(516, "Sweep 2 Rails", "Sweep2"),
           Q(517, "Revolve", "Rev"), Q(518, "Blend", "Blndf"), Q(519, "N-Sided Patch", "Patch"),
           Q(525, "Section Cut", "Not_Implemented"), S(),
           P("Edit Tools",
             {Q(526, "Show Control Points", "ShowCV"), Q(527, "Turn Points Off", "PointsOff"),
              Q(529, "Add Knots", "InsertKnotSrf")})}),
        P("S&olid",
          {P("Sphere", {Q(601, "Center, Radius", "Sphere"), Q(602, "2 Points", "2Sphere"),
                        Q(603, "3 Points", "3Sphere")}),
           Q(604, "Cylinder", "Cylinder"), Q(605, "Tube", "Tube"), Q(606, "Pipe", "Pipe"),
           Q(607, "Cone", "Cone"), Q(608, "Truncated Cone", "TCone"),
           P("Box",
             {Q(609, "Corner to corner, height", "Box"), Q(610, "3 Points, height", "3Box")}),
           Q(611, "Ellipsoid", "Ellipsoid"), Q(612, "Torus", "Torus"), S(),
           Q(613, "Extrude Planar Curve", "Sxtrd"), Q(614, "Extrude Surface", "Extrude face"),
           Q(615, "Cap Open Planar Ends", "Cap"), S(), Q(620, "Add", "Bu"),
           Q(621, "Subtract", "Bd"), Q(622, "Intersection", "Bi")}),
        P("&Transform",
          {Q(701, "&Copy", "Copy"), Q(702, "&Move", "Move"), Q(703, "&Rotate", "Rotate"),
           Q(704, "Rotate&3D", "Rotate3D"), Q(705, "&Scale", "Scale"),
           Q(706, "Str&etch", "Stretch"), Q(707, "Mi&rror", "Mirror"), Q(708, "&Align", "Align"),
           Q(716, "S&hear", "Shear"),
           P("Arra&y", {Q(709, "&Rectangular", "Array"), Q(710, "&Polar", "ArrayPolar"),
                        Q(711, "&Along Curve", "ArrayCurve")}),
           S(), Q(713, "&Twist", "Twist"), Q(714, "&Bend", "Bend"), Q(715, "Ta&per", "Taper")}),
        P("&Assist",
          {A(801, "Repeat Last Command", ""), D(802, "Command Line History"), D(803, "Ortho"),
           D(804, "Grid Snap"), D(805, "Crosshairs"),
           P("Object Snap",
             {A(806, "End", "end"), A(807, "Near", "near"), A(808, "Point", "pt"),
              A(809, "Mid", "mid"), A(810, "Center", "cen"), A(811, "Intersection", "int"),
              A(812, "Perpendicular To", "perp"), A(813, "Perpendicular From", "alongperp"),
              A(814, "Tangent To", "tan"), A(815, "Tangent From", "alongtan"),
              A(816, "Knot", "knot"), A(817, "Along Line", "along"), A(818, "On Surface", "onsrf"),
              A(819, "None", "nosnap"), S(), A(820, "Set Persistent Osnap", "osnap"),
              A(821, "Clear Persistent Osnap", "nosnap"), S(),
              A(822, "Project To Cplane", "ProjectOsnap")}),
           Q(823, "Layers...", "Layer"), Q(824, "Create Text...", "Text"),
           P("Mesh", {Q(825, "From NURBS Object", "Mesh"), Q(826, "Plane", "MeshPlane"),
                      Q(827, "Box", "MeshBox"), Q(828, "Cylinder", "MeshCylinder"),
                      Q(829, "Cone", "MeshCone"), Q(830, "Sphere", "MeshSphere"),
                      Q(831, "Change Mesh Density", "MeshDensity"),
                      Q(832, "Hide Mesh Points", "HidePoints"),
                      Q(833, "Restore Mesh Points", "RestorePoints")}),
           Q(834, "Toolboxes...", "Toolbox"),
           P("Workspace", {Q(835, "Open...", "OpenWS"), Q(836, "Save", "SaveWS"),
                           Q(837, "Save As...", "SaveWSAs")})}),
        P("&Render",
          {Q(901, "&Quick Render", "QRender"), Q(902, "Quick Render &All Viewports", "QRenderAll"),
           Q(903, "&Full Render", "Render"), Q(904, "&Render Options...", "RenderOptions"),
           Q(905, "&Spotlight", "Spotlight"), Q(906, "&Object Color...", "Texture")}),
    };
    return bar;
}

// Turns one outline node into a resource entry, calling itself for the children of a popup, so any
// depth of nesting works. The queued text isn't passed on; a choice comes back as a number and
// Actions supplies the text.
MenuEntry ToEntry(const Node& n)
{
    switch (n.act) {
    case Act::Separator: return rc::Separator();
    case Act::Popup: {
        std::vector<MenuEntry> children;
        for (const Node& c : n.children) children.push_back(ToEntry(c));
        return rc::Popup(n.label, std::move(children));
    }
    // Queue, Answer and Direct items look alike on the bar; they differ only once they are chosen.
    default: return rc::Item(n.label, (UINT)n.id);
    }
}

// What a choice needs to know about an item, without its label and place in the tree. The text
// pointer is the node's own and isn't copied.
struct ItemAction {
    Act act;
    const char* text;
};

// Flattens the tree into a map from item number to action. Popups add their children but get no
// entry themselves, and separators are skipped because they share the id 0.
void Index(const std::vector<Node>& nodes, std::map<int, ItemAction>* out)
{
    for (const Node& n : nodes) {
        if (n.act == Act::Popup)
            Index(n.children, out);
        else if (n.act != Act::Separator)
            (*out)[n.id] = ItemAction{n.act, n.text};
    }
}

// Maps item numbers to actions. The map is built from the outline on the first call and reused
// after that, so lookups don't walk the tree. Recent files aren't in it, since they join the menu
// at run time.
const std::map<int, ItemAction>& Actions()
{
    static const std::map<int, ItemAction> actions = [] {
        std::map<int, ItemAction> m;
        Index(Outline(), &m);
        return m;
    }();
    return actions;
}

// The popup at a position of the main window's bar, or null.
HMENU BarPopup(int position)
{
    // MainWindow is null before the window is created and again after WM_DESTROY, so a call at
    // either time gets null instead of a stale menu.
    HMENU bar = MainWindow ? GetMenu(MainWindow) : nullptr;
    return bar ? GetSubMenu(bar, position) : nullptr;
}

// Flags for EnableMenuItem. With MF_BYCOMMAND the call also finds items in nested popups:
// InitViewMenu reaches 331 in the Projection popup through the handle of the View popup.
UINT Grey(bool grey)
{
    return MF_BYCOMMAND | (grey ? MF_GRAYED : MF_ENABLED);
}
// Flags for CheckMenuItem, found by number like those of Grey. Both states are spelled out, so a
// call clears an old check mark as well as setting a new one.
UINT Check(bool on)
{
    return MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED);
}

// Only the identifiers the menu handles get an entry.
constexpr int kRecentItems = kLastRecentFileItem - kFirstRecentFileItem + 1;

// Rebuilds the recent files at the end of the File popup each time it opens. Everything below Exit
// is dropped and appended again from RecentFiles, so the list can't pile up from one opening to
// the next.
void InitFileMenu(HMENU popup)
{
    int count = GetMenuItemCount(popup);
    int exit_at = -1;
    // Exit is looked up by its number, not by a fixed position, so items can be added above it in
    // the outline. It has to remain the last fixed item, because whatever follows it is deleted
    // below.
    for (int i = 0; i < count; ++i)
        if (GetMenuItemID(popup, i) == 109) exit_at = i;
    // Without Exit there is no telling where the fixed items end, so the popup is left as it is.
    if (exit_at < 0) return;
    // Runs from the last item upwards: deleting an item shifts those after it, so going down the
    // list would skip every second one. The separator added last time goes too.
    for (int i = count - 1; i > exit_at; --i) DeleteMenu(popup, (UINT)i, MF_BYPOSITION);
    // Leaves before the separator is added, so an empty list doesn't end the popup with a bare
    // line.
    if (RecentFiles.count == 0) return;
    AppendMenu(popup, MF_SEPARATOR, 0, nullptr);
    // Stops at the first of three limits: the size of the list, the files it holds, and the 11
    // numbers from 120 to 130.
    for (int i = 0; i < RecentFilesMax && i < RecentFiles.count && i < kRecentItems; ++i) {
        char label[400];
        char number[16];
        // The shortcut is a single character, so the first nine entries use their digit and the
        // tenth uses the 0 of "10". For i = 0 the prefix is "&1 ", for i = 9 it is "1&0 ", and for
        // i = 10 it is "11 " with no shortcut.
        if (i < 9)
            snprintf(number, sizeof number, "&%d ", i + 1);
        else if (i == 9)
            snprintf(number, sizeof number, "1&0 ");
        else
            snprintf(number, sizeof number, "%d ", i + 1);
        // The name is cut at 300 characters, which together with a prefix of at most 15 leaves
        // room in the 400 of the label.
        snprintf(label, sizeof label, "%s%.300s", number, RecentFile(i));
        // The number carries the entry's index: entry 0 becomes 120 and entry 10 becomes 130.
        // MenuCommand hands it to OpenRecentFile unchanged.
        AppendMenu(popup, MF_STRING, (UINT_PTR)(kFirstRecentFileItem + i), label);
    }
}

// Runs after GreyUnknownCommands, which may have enabled Undo and Redo because their commands
// exist; here an empty list greys them again.
void InitEditMenu(HMENU popup)
{
    EnableMenuItem(popup, 201, Grey(UndoList.count == 0));
    EnableMenuItem(popup, 202, Grey(RedoList.count == 0));
}

// Whether the view stack has something to go back to, judged by entry 0. The tests run in order,
// so a null or empty stack is never read.
bool StackTopValid(const VIEWREC* stack, int size)
{
    return stack && size > 0 && stack[0].valid;
}

// Brings the View popup and the popups nested in it in line with the active viewport, working from
// the one handle.
void InitViewMenu(HMENU popup)
{
    VIEWPORT* vp = ActiveViewport;
    // With no active viewport there is nothing to read the states from, so the items keep the ones
    // they had.
    if (!vp) return;
    EnableMenuItem(popup, 301, Grey(!StackTopValid(vp->undoviews, vp->viewstacksize)));
    EnableMenuItem(popup, 302, Grey(!StackTopValid(vp->redoviews, vp->viewstacksize)));
    // RedrawInterruption runs from 0 to 2 in the order of the items 326 to 328. DirectAction
    // stores number - 326, so choosing 328 gives 2, and exactly that item is checked here.
    for (int i = 0; i < 3; ++i) CheckMenuItem(popup, 326 + i, Check(RedrawInterruption == i));
    // Any projection other than 1 counts as perspective here, so one of the two items is checked,
    // never both.
    bool parallel = vp->projection == 1;
    CheckMenuItem(popup, 329, Check(parallel));
    CheckMenuItem(popup, 330, Check(!parallel));
    // Telephoto, Wide Angle and Field of View change the lens, so they are offered only in
    // perspective.
    for (int id = 331; id <= 333; ++id) EnableMenuItem(popup, id, Grey(parallel));
    for (int id = 365; id <= 368; ++id) EnableMenuItem(popup, id, Grey(vp->tracebitmap == nullptr));
}

// Object Properties and Section Cut stay live: choosing them tells the user
// their word is no command, as typing it would.
bool AnswersUnknown(int id)
{
    return id == 228 || id == 525;
}

// Entries that queue a command nobody registered stay grey until it is.
void GreyUnknownCommands(HMENU popup)
{
    // Looks at the popup's own items only. A nested popup reports the id -1 and a separator 0,
    // neither of which is in Actions, so both are passed over; a nested popup gets its own turn
    // when it opens.
    const int count = GetMenuItemCount(popup);
    for (int i = 0; i < count; ++i) {
        const int id = (int)GetMenuItemID(popup, i);
        auto it = Actions().find(id);
        // Answer and Direct items are left alone: the first may be meant for the running command
        // instead of naming one, and the second don't go through the command queue.
        if (it == Actions().end() || it->second.act != Act::Queue || !it->second.text) continue;
        const std::string text = it->second.text;
        // Only the command's name is looked up, not its arguments: "ZoomX 1.1" gives "ZoomX". Text
        // without a space, such as "ze", makes find return npos, and substr then takes all of it.
        const std::string word = text.substr(0, text.find(' '));
        // Sets the state both ways, so an item greyed earlier comes back once its command is
        // registered.
        EnableMenuItem(popup, (UINT)id, Grey(!AnswersUnknown(id) && FindCommand(word.c_str()) == nullptr));
    }
}

// Shows the three toggles as they stand when the popup opens. They can be checked late like this
// because the menu is out of sight until then.
void InitAssistMenu(HMENU popup)
{
    CheckMenuItem(popup, 803, Check(Ortho != 0));
    CheckMenuItem(popup, 804, Check(GridSnap != 0));
    CheckMenuItem(popup, 805, Check(Crosshairs != 0));
}

// The items that act on the active viewport or an option.
void DirectAction(int number)
{
    // May be null; the cases that work on a viewport test it first, while the options and dialogs
    // go ahead without one.
    VIEWPORT* vp = ActiveViewport;
    switch (number) {
    case 303:
        MessageBox(MainWindow, "This Dialog box is not finished yet.", "Not finished", MB_OK);
        break;
    case 326:
    case 327:
    // The reverse of the check marks in InitViewMenu: 326, 327 and 328 store 0, 1 and 2.
    case 328: RedrawInterruption = number - 326; break;
    case 329:
    case 330:
        if (!vp) break;
        // Toggles only when the choice differs from the present projection. Parallel (329) with
        // projection 2 compares true with true and toggles; with projection 1 it compares true
        // with false and doesn't. Perspective (330) works the other way round, so choosing the
        // current projection again doesn't flip it.
        if ((number == 329) == (vp->projection == 2)) ToggleProjection(vp);
        RegenViewport(vp);
        break;
    // The view-change stacks, dolly, roll and lens of the active viewport,
    // regenerated after the change.
    case 301:
    case 302:
    case 316:
    case 317:
    case 323:
    case 324:
    case 331:
    case 332:
        if (!vp) break;
        if (number == 301) UndoView(vp);
        if (number == 302) RedoView(vp);
        // One call serves both directions; the flag is true for Forward (316) and false for
        // Backward (317).
        if (number == 316 || number == 317) Dolly(vp, number == 316);
        if (number == 323 || number == 324) RollKey(vp, number == 323 ? VK_LEFT : VK_RIGHT);
        // When LensZoom returns zero the case ends here, without the regeneration that follows the
        // other changes.
        if ((number == 331 || number == 332) && !LensZoom(vp, number == 331)) break;
        RegenViewport(vp);
        break;
    case 802: ToggleHistoryWindow(Console); break;
    // Toolbox buttons drawn by these states follow them.
    case 803:
        // Flips between 0 and 1, which relies on the option holding no other value; GridSnap and
        // Crosshairs are flipped the same way.
        Ortho = 1 - Ortho;
        InvalidateAllToolboxes();
        break;
    case 804:
        GridSnap = 1 - GridSnap;
        InvalidateAllToolboxes();
        break;
    case 805: Crosshairs = 1 - Crosshairs; break;
    // MenuCommand sends this number straight here, without looking it up in Actions.
    case kRestoreItem: RestoreViewports(); break;
    case 311: ZoomSettingsDialog(); break;
    case 318: PanSettingsDialog(); break;
    case 325: RotateSettingsDialog(); break;
    case 333: FovDialog(); break;
    case 346: NamedViews(); break;
    default: break;
    }
}

}  // namespace

// Builds the menu template from the outline and registers it. CreateMainWindow calls this first,
// because the main window's class refers to the menu by name.
void RegisterMainMenu()
{
    // The platform keeps the pointer: the template lives as long as the program.
    static const MenuTemplate menu = [] {
        // The name has to match the one in the window class and the one Menu loads.
        MenuTemplate m = {"MENU_1", {}};
        for (const Node& n : Outline()) m.entries.push_back(ToEntry(n));
        return m;
    }();
    RegisterMenuResource(&menu);
}

// Finds the text for an item number. When it returns null, for an unknown number or a Direct item,
// *answer is left untouched, so callers should test the result before reading it. The text belongs
// to the outline and must not be freed.
const char* MenuItemText(int number, int* answer)
{
    auto it = Actions().find(number);
    if (it == Actions().end() || (it->second.act != Act::Queue && it->second.act != Act::Answer))
        return nullptr;
    // The caller may pass null when it doesn't care which kind of item it is.
    if (answer) *answer = it->second.act == Act::Answer;
    return it->second.text;
}

// Carries out a choice. Recent files and the restore item are handled by number first; the rest go
// through Actions, and a number found nowhere is ignored.
void MenuCommand(int number)
{
    // Has to come before the lookup: these numbers aren't in Actions and would be dropped there.
    if (number >= kFirstRecentFileItem && number <= kLastRecentFileItem) {
        OpenRecentFile(number);
        return;
    }
    if (number == (int)kRestoreItem) {
        DirectAction(number);
        return;
    }
    auto it = Actions().find(number);
    if (it == Actions().end()) return;
    switch (it->second.act) {
    // The text goes in behind a cancel, so a command still waiting for input can't take the new
    // command's name as its answer.
    case Act::Queue: QueueCancelAndCommand(it->second.text); break;
    case Act::Answer: QueueCommand(it->second.text); break;
    case Act::Direct: DirectAction(number); break;
    default: break;
    }
}

// Sets the states of a popup that is about to open, whether it hangs from the bar or is nested
// deeper.
void InitMenuPopup(HMENU popup)
{
    if (!popup) return;
    // Has to run before the functions below, since it enables each item whose command exists. Run
    // afterwards, it would undo the greying of Undo when there is nothing to undo.
    GreyUnknownCommands(popup);
    // Finds which popup of the bar this is by comparing handles. A nested popup matches none of
    // them and is finished with the pass above.
    for (int position = 0; position < 10; ++position) {
        if (BarPopup(position) != popup) continue;
        // Positions in the outline: 0 is File, 1 Edit, 2 View and 7 Assist. Moving a popup in the
        // outline means changing these as well.
        switch (position) {
        case 0: InitFileMenu(popup); break;
        case 1: InitEditMenu(popup); break;
        case 2: InitViewMenu(popup); break;
        case 7: InitAssistMenu(popup); break;
        default: break;
        }
        return;
    }
}

// Puts a freshly loaded menu on the main window, which brings back the states and items of the
// template. The result is 1 whether or not a menu could be set.
int Menu()
{
    if (!MainWindow) return 1;
    HMENU old = GetMenu(MainWindow);
    HMENU menu = LoadMenu(AppInstance, "MENU_1");
    // SetMenu doesn't free the menu it replaces, so the old one is destroyed here, and only once
    // the new one is in place. If SetMenu fails, the window keeps its old menu and the new one is
    // destroyed instead.
    if (menu && SetMenu(MainWindow, menu)) {
        if (old) DestroyMenu(old);
        DrawMenuBar(MainWindow);
    } else if (menu) {
        DestroyMenu(menu);
    }
    return 1;
}
