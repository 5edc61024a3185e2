// The dialog manager: templates found by name ignoring case and sized in
// dialog units; a modal dialog run by a script (initialised, typed into,
// ended by OK, Enter, Escape, Tab and Space, or its close box) with its
// owner disabled meanwhile; an unanswered dialog cancelled; modeless
// dialogs with IsDialogMessage; owner-drawn list boxes measured and drawn
// by the dialog procedure; a dialog's own menu bar; and the up-down
// control's notifications with timed acceleration.
#include "platform/resources.h"
#include "support/headless_fixture.h"
#include "support/message_recorder.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace dialog_test {

using namespace testsupport;
using namespace rc;
using headless::After;

namespace {

// The style lacks WS_VISIBLE, so a modeless dialog made from this stays hidden until it is shown.
// The field comes first in the list and the buttons after it, which is the order Tab follows:
// field, OK, Cancel.
const DialogTemplate kRename = {"RENAMETEST",
                                "Rename Toolbox",
                                10,
                                10,
                                99,
                                48,
                                WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                                "MS Sans Serif",
                                8,
                                nullptr,
                                {EditText(101, 7, 7, 85, 12, ES_AUTOHSCROLL),
                                 DefPushButton("OK", IDOK, 7, 27, 40, 14),
                                 PushButton("Cancel", IDCANCEL, 52, 27, 40, 14)}};

// LBS_HASSTRINGS makes the list keep the strings although its parent draws the items. That lets
// LBS_SORT compare them without asking the parent, and lets LB_GETTEXT return them while drawing.
const DialogTemplate kColours = {
    "ColourList",
    "",
    0,
    0,
    120,
    90,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
    "MS Sans Serif",
    8,
    nullptr,
    {LText("Named Colors:", -1, 5, 2, 50, 8),
     ListBox(101, 4, 12, 89, 60,
             LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_SORT | WS_VSCROLL | WS_BORDER),
     DefPushButton("OK", IDOK, 99, 69, 20, 14)}};

const MenuTemplate kBitmapMenu = {
    "BITMAPMENU_T",
    {Popup("&File", {Item("Import BMP...", 101), Separator(), Item("&Exit", 1)}),
     Popup("&Edit", {Item("&Copy", 201), Item("&Paste", 203)})}};
// Names its menu in small letters while the menu is registered in capitals, so the menu lookup has
// to ignore case as well.
const DialogTemplate kWithMenu = {"EditBitmapT",
                                  "Edit Bitmap",
                                  0,
                                  0,
                                  150,
                                  100,
                                  WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                  "MS Sans Serif",
                                  8,
                                  "bitmapmenu_t",
                                  {OwnerDrawButton(101, 10, 10, 24, 24)}};

// The order of the items matters: with UDS_AUTOBUDDY the up-down control 109 takes the control
// made just before it, field 102, as its buddy, and UDS_SETBUDDYINT writes the position into that
// field.
const DialogTemplate kMesh = {
    "mesh",
    "Create mesh from NURBS object",
    0,
    0,
    160,
    60,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
    "MS Sans Serif",
    8,
    nullptr,
    {EditText(101, 10, 10, 40, 12), UpDown(108, 50, 10, 10, 12), EditText(102, 10, 30, 40, 12),
     UpDown(109, 50, 30, 10, 12, UDS_AUTOBUDDY | UDS_SETBUDDYINT),
     DefPushButton("OK", IDOK, 100, 10, 40, 14), PushButton("Cancel", IDCANCEL, 100, 30, 40, 14)}};

// Clicks the middle of the control in screen coordinates, wherever the dialog and its font have
// put it.
void ClickOn(HWND control)
{
    RECT r;
    GetWindowRect(control, &r);
    headless::Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// Registers the templates and the menu, then shows a recorded main window that owns the dialogs.
// Templates must be registered before a test asks for them by name.
class DialogTest : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        for (const DialogTemplate* t : {&kRename, &kColours, &kWithMenu, &kMesh})
            ASSERT_TRUE(RegisterDialogResource(t));
        ASSERT_TRUE(RegisterMenuResource(&kBitmapMenu));
        ASSERT_TRUE(rec.Register("Win", 0, (HBRUSH)GetStockObject(WHITE_BRUSH)));
        main = CreateWindow("Win", "main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 600, 450,
                            nullptr, nullptr, PlatformInstance(), nullptr);
        PumpMessages();
        // Starts the record empty, so a test can count exactly the messages that a dialog causes
        // in its owner.
        rec.Clear();
    }
    MessageRecorder rec;
    HWND main = nullptr;
};

// --- a modal dialog run by script -------------------------------------------------------

struct RenameRun {
    std::string name = "Tools";
    std::vector<std::string> log;  // what the procedure saw
    bool owner_enabled_inside = true;
    HWND owner = nullptr;
};

// Shared by the modal and modeless tests. The run arrives with WM_INITDIALOG and is kept in a
// static, so one dialog at a time can use this procedure.
INT_PTR CALLBACK RenameProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp)
{
    static RenameRun* run = nullptr;
    switch (msg) {
    case WM_INITDIALOG:
        run = (RenameRun*)lp;
        run->log.push_back("init");
        SetDlgItemText(dlg, 101, run->name.c_str());
        // TRUE leaves the focus to the dialog manager, which gives it to the first field with its
        // text selected.
        return TRUE;
    case WM_COMMAND:
        // OK and Cancel take the same path and both store the text. Other commands, such as the
        // change notices of the field, return FALSE.
        if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) {
            char buf[100];
            GetDlgItemText(dlg, 101, buf, sizeof buf);
            run->name = buf;
            // Must be asked before EndDialog, which enables the owner again.
            run->owner_enabled_inside = IsWindowEnabled(run->owner) != 0;
            run->log.push_back(LOWORD(wp) == IDOK ? "ok" : "cancel");
            // The button's id becomes the return value of DialogBoxParam.
            EndDialog(dlg, LOWORD(wp));
            return TRUE;
        }
        return FALSE;
    default: return FALSE;
    }
}

// A script acts on the open dialog; result is what DialogBoxParam should return, and text what the
// field should hold at the end, for a cancelled dialog too.
struct ScriptCase {
    const char* name;
    std::function<void(HWND)> script;
    INT_PTR result;
    const char* text;
};

void PrintTo(const ScriptCase& c, std::ostream* os)
{
    *os << c.name;
}

class ScriptedDialog : public DialogTest, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(ScriptedDialog, EndsAsTheScriptSays)
{
    const ScriptCase& c = GetParam();
    RenameRun run;
    run.owner = main;
    // Set up beforehand, because DialogBoxParam does not return until the dialog has ended.
    headless::AnswerNextDialog(c.script);
    INT_PTR r = DialogBoxParam(PlatformInstance(), "renametest", main, RenameProc, (LPARAM)&run);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(run.name, c.text);
    // One entry for the start and one for the end. The ASSERT also protects the access to log[0].
    ASSERT_EQ(run.log.size(), 2u);
    EXPECT_EQ(run.log[0], "init");
    EXPECT_FALSE(run.owner_enabled_inside) << "the owner is disabled while the dialog runs";
    EXPECT_TRUE(IsWindowEnabled(main));
    EXPECT_EQ(GetActiveWindow(), main) << "and active again afterwards";
    // Exactly one disable followed by one enable; a second pair would mean that the owner
    // flickered between the two states.
    std::vector<Msg> enables = rec.Filter({WM_ENABLE});
    ASSERT_EQ(enables.size(), 2u);
    EXPECT_EQ(enables[0].wparam, (WPARAM)FALSE);
    EXPECT_EQ(enables[1].wparam, (WPARAM)TRUE);
}

HWND Item(HWND dlg, int id)
{
    return GetDlgItem(dlg, id);
}

// Apart from ProgramClicksOk, the scripts act through keys and mouse. RenameProc starts the field
// with "Tools", so that text is expected wherever a script does not type.
const ScriptCase kScripts[] = {
    // The field gets the focus with its text selected, so typing replaces it.
    {"TypeThenClickOk",
     [](HWND d) {
         headless::Type("Main");
         ClickOn(Item(d, IDOK));
     },
     IDOK, "Main"},
    {"EnterPressesTheDefaultButton",
     [](HWND) {
         headless::Type("Paint");
         headless::KeyDown(VK_RETURN);
     },
     IDOK, "Paint"},
    {"EscapeCancels",
     [](HWND) {
         // The text is "x" despite the cancel, because RenameProc copies the field before it ends
         // the dialog either way.
         headless::Type("x");
         headless::KeyDown(VK_ESCAPE);
     },
     IDCANCEL, "x"},
    {"TabToCancelThenSpace",
     [](HWND) {
         // The first Tab goes from the field to OK, the second to Cancel.
         for (int k : {VK_TAB, VK_TAB}) {
             headless::KeyDown(k);
             headless::KeyUp(k);
         }
         // A button is pressed by Space going down and clicks when it comes up, so both halves are
         // needed.
         headless::KeyDown(VK_SPACE, 0, {}, ' ');
         headless::KeyUp(VK_SPACE);
     },
     IDCANCEL, "Tools"},
    {"CloseBoxCancels",
     [](HWND d) {
         // The close box has no window of its own, so the point is worked out from the dialog's
         // top right corner: 13 pixels in and 12 down, which is past the 3-pixel frame.
         RECT r;
         GetWindowRect(d, &r);
         headless::Click(r.right - 3 - 2 - 8, r.top + 3 + 9);
     },
     IDCANCEL, "Tools"},
    {"ProgramClicksOk", [](HWND d) { SendDlgItemMessage(d, IDOK, BM_CLICK, 0, 0); }, IDOK, "Tools"},
    {"EndSelectionThenBackspace",
     [](HWND) {
         // End drops the selection and puts the caret behind "Tools". Two backspaces leave "Too",
         // and the p makes "Toop".
         headless::KeyDown(VK_END);
         headless::Type("\b\bp");
         headless::KeyDown(VK_RETURN);
     },
     IDOK, "Toop"},
};

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptedDialog, ::testing::ValuesIn(kScripts),
                         [](const ::testing::TestParamInfo<ScriptCase>& i) {
                             return std::string(i.param.name);
                         });

TEST_F(DialogTest, TemplatesAreSizedInDialogUnitsOfTheirFont)
{
    RenameRun run;
    run.owner = main;
    // Modeless, so the call returns with the dialog still there to be measured; run has to live
    // until DestroyWindow.
    HWND dlg = CreateDialogParam(PlatformInstance(), "RenameTest", main, RenameProc, (LPARAM)&run);
    ASSERT_TRUE(dlg) << "found ignoring case";
    // Dialog units of the 8-point font: quarters of its average width,
    // eighths of its height.
    LOGFONT lf{};
    // A negative height asks for the character height. 8 points at 96 dots per inch are 8 * 96 /
    // 72 = 10.67, rounded to 11.
    lf.lfHeight = -11;
    snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "MS Sans Serif");
    HFONT f = CreateFontIndirect(&lf);
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, f);
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    // The old font goes back into the context first, since a font must not be deleted while it is
    // selected.
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    DeleteObject(f);
    // The OK button's place in the template, from left 7 and top 27 to right 47 and bottom 41;
    // hence the 41 in the check of the bottom edge.
    RECT du{7, 27, 7 + 40, 27 + 14};
    ASSERT_TRUE(MapDialogRect(dlg, &du));
    EXPECT_EQ(du.left, 7 * tm.tmAveCharWidth / 4);
    EXPECT_EQ(du.bottom, 41 * tm.tmHeight / 8);
    RECT c, ok;
    GetClientRect(dlg, &c);
    // The 99 by 48 units of the template measure the client area; frame and caption are added
    // outside it.
    EXPECT_EQ(c.right, 99 * tm.tmAveCharWidth / 4);
    EXPECT_EQ(c.bottom, 48 * tm.tmHeight / 8);
    GetWindowRect(Item(dlg, IDOK), &ok);
    // GetWindowRect answers in screen coordinates, so the client origin on the screen is
    // subtracted to compare with the mapped rectangle.
    POINT o{0, 0};
    ClientToScreen(dlg, &o);
    EXPECT_EQ(ok.left - o.x, du.left);
    EXPECT_EQ(ok.bottom - o.y, du.bottom);
    // A modal frame: 3 pixels, and the caption.
    RECT w;
    GetWindowRect(dlg, &w);
    // 3 pixels on each side make the 6.
    EXPECT_EQ(w.right - w.left, c.right + 6);
    EXPECT_EQ(w.bottom - w.top, c.bottom + 6 + GetSystemMetrics(SM_CYCAPTION));
    EXPECT_FALSE(IsWindowVisible(dlg)) << "the template is not visible";
    // An unknown name gives -1, which no button id can be mistaken for.
    EXPECT_EQ(DialogBox(PlatformInstance(), "NoSuchDialog", main, RenameProc), -1);
    DestroyWindow(dlg);
}

TEST_F(DialogTest, AnUnansweredDialogIsCancelledAndReported)
{
    static std::vector<std::string> faults;
    faults.clear();
    // The hook captures nothing and so collects into the static vector. With no script and no
    // input scheduled, nothing else would end the dialog below.
    headless::SetFailureHook([](const char* what) { faults.push_back(what); });
    RenameRun run;
    run.owner = main;
    EXPECT_EQ(DialogBoxParam(nullptr, "RENAMETEST", main, RenameProc, (LPARAM)&run), IDCANCEL);
    ASSERT_EQ(faults.size(), 1u);
    // The report names the template, so a test that hangs on a dialog shows which one it was.
    EXPECT_NE(faults[0].find("RENAMETEST"), std::string::npos);
    EXPECT_TRUE(IsWindowEnabled(main));
}

TEST_F(DialogTest, ScheduledInputDrivesADialogToo)
{
    RenameRun run;
    run.owner = main;
    // No script: the clicks are scheduled before the dialog exists.  The
    // dialog sits at (10, 10) units of the owner's client area.
    headless::Type("Z", After(10));
    // Due 10 ms after the Z, so the letter has already replaced the selected "Tools" when Enter
    // presses OK.
    headless::KeyDown(VK_RETURN, 0, After(20));
    EXPECT_EQ(DialogBoxParam(nullptr, "RENAMETEST", main, RenameProc, (LPARAM)&run), IDOK);
    EXPECT_EQ(run.name, "Z");
}

// --- modeless dialogs, owner-drawn lists ---------------------------------------------------

struct DrawLog {
    std::vector<std::string> order;
    std::vector<DRAWITEMSTRUCT> draws;
    std::vector<std::string> texts;
    std::vector<WORD> notes;
    UINT measured = 0;
};
// A global, because WM_MEASUREITEM arrives before WM_INITDIALOG, too early for a pointer handed
// over in lParam. It must be set before the dialog is created and stay set until the dialog is
// destroyed.
DrawLog* g_draw = nullptr;

INT_PTR CALLBACK ListDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_MEASUREITEM: {
        auto* mi = (MEASUREITEMSTRUCT*)lp;
        g_draw->order.push_back("measure");
        // Read before it is overwritten: the structure comes in with a proposed height and goes
        // back with the 17 pixels wanted here.
        g_draw->measured = mi->itemHeight;
        mi->itemHeight = 17;
        return TRUE;
    }
    case WM_INITDIALOG:
        g_draw->order.push_back("init");
        for (const char* s : {"beta", "Alpha", "gamma", "BETA2"})
            SendDlgItemMessage(dlg, 101, LB_ADDSTRING, 0, (LPARAM)s);
        // Index 1 counts in the sorted list, where it is "beta", not in the order of adding.
        SendDlgItemMessage(dlg, 101, LB_SETCURSEL, 1, 0);
        SetFocus(GetDlgItem(dlg, 101));
        return FALSE;  // the focus is set
    case WM_DRAWITEM: {
        auto* dis = (DRAWITEMSTRUCT*)lp;
        // A copy for checking later; the pointer is good only during this message.
        g_draw->draws.push_back(*dis);
        char buf[64];
        SendMessage(dis->hwndItem, LB_GETTEXT, dis->itemID, (LPARAM)buf);
        g_draw->texts.push_back(buf);
        FillRect(
            dis->hDC, &dis->rcItem,
            (HBRUSH)GetStockObject((dis->itemState & ODS_SELECTED) ? BLACK_BRUSH : WHITE_BRUSH));
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wp) == 101) g_draw->notes.push_back(HIWORD(wp));
        return TRUE;
    default: return FALSE;
    }
}

TEST_F(DialogTest, OwnerDrawnSortedListIsMeasuredOnceAndDrawnByItsDialog)
{
    DrawLog log;
    g_draw = &log;
    HWND dlg = CreateDialog(nullptr, "colourlist", main, ListDlgProc);
    ASSERT_TRUE(dlg);
    // Needed because the template is not visible, and a hidden list would not be drawn.
    ShowWindow(dlg, SW_SHOW);
    HWND list = GetDlgItem(dlg, 101);
    EXPECT_EQ(GetFocus(), list);
    // Each message is offered to IsDialogMessage first, which handles the dialog's keys. One it
    // has taken must not be dispatched again.
    auto pump = [dlg] {
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
            if (!IsDialogMessage(dlg, &m)) {
                TranslateMessage(&m);
                DispatchMessage(&m);
            }
    };
    pump();
    // Measured once, before the procedure was initialised: the fixed row height serves all items.
    EXPECT_EQ(log.order, (std::vector<std::string>{"measure", "init"}));
    EXPECT_GT(log.measured, 0u) << "proposed: the font's height";
    EXPECT_EQ(SendMessage(list, LB_GETITEMHEIGHT, 0, 0), 17);
    // Sorted ignoring case; each item drawn in its own 17-pixel row.
    ASSERT_EQ(log.texts.size(), 4u);
    EXPECT_EQ(log.texts, (std::vector<std::string>{"Alpha", "beta", "BETA2", "gamma"}));
    for (size_t i = 0; i < log.draws.size(); ++i) {
        const DRAWITEMSTRUCT& d = log.draws[i];
        EXPECT_EQ(d.CtlType, (UINT)ODT_LISTBOX);
        EXPECT_EQ(d.CtlID, 101u);
        EXPECT_EQ(d.itemID, i);
        EXPECT_EQ(d.rcItem.top, (LONG)(17 * i));
        EXPECT_EQ(d.rcItem.bottom - d.rcItem.top, 17);
        EXPECT_EQ(d.itemState, i == 1 ? (UINT)(ODS_SELECTED | ODS_FOCUS) : 0u) << "item " << i;
    }
    // The drawing shows: the selected row black.
    RECT lr;
    GetWindowRect(list, &lr);
    // Row 1 starts at 1 + 17 pixels below the list's top edge and 8 more reach its middle; row 0
    // has its middle at 1 + 8.
    EXPECT_EQ(headless::ScreenPixel(lr.left + 10, lr.top + 1 + 17 + 8), RGB(0, 0, 0));
    EXPECT_EQ(headless::ScreenPixel(lr.left + 10, lr.top + 1 + 8), RGB(255, 255, 255));
    // A click on the last item changes the selection (notified); a double
    // click notifies that too.
    headless::Click(lr.left + 10, lr.top + 1 + 3 * 17 + 8);
    pump();
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 3);
    // The same spot 100 ms later makes this the second half of a double click, so it reports
    // LBN_DBLCLK and not another selection change.
    headless::Click(lr.left + 10, lr.top + 1 + 3 * 17 + 8, headless::Left, 0, After(100));
    headless::AdvanceTime(150);
    pump();
    // The LB_SETCURSEL made during initialisation is missing here, as the program's own changes
    // are not reported.
    EXPECT_EQ(log.notes, (std::vector<WORD>{LBN_SELCHANGE, LBN_DBLCLK}));
    // Keys move the selection.
    headless::KeyDown(VK_UP);
    pump();
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 2);
    // Destroyed before g_draw is reset, since the procedure uses the pointer without checking it.
    DestroyWindow(dlg);
    g_draw = nullptr;
}

// --- a dialog with a menu bar --------------------------------------------------------------

TEST_F(DialogTest, ADialogMenuTalksToTheDialogProcedure)
{
    static std::vector<std::string> seen;
    seen.clear();
    DLGPROC proc = [](HWND dlg, UINT msg, WPARAM wp, LPARAM) -> INT_PTR {
        if (msg == WM_INITMENUPOPUP) {
            seen.push_back("popup");
            // wp is the handle of the popup about to open. Greying by command id affects the Edit
            // popup; the File popup has no item 203.
            EnableMenuItem((HMENU)wp, 203, MF_BYCOMMAND | MF_GRAYED);
            return TRUE;
        }
        if (msg == WM_COMMAND && LOWORD(wp) != 101) {
            seen.push_back("command " + std::to_string(LOWORD(wp)));
            // Exit has the id 1, and that id becomes the result of DialogBox.
            if (LOWORD(wp) == 1 || LOWORD(wp) == IDCANCEL) EndDialog(dlg, LOWORD(wp));
            return TRUE;
        }
        return FALSE;
    };
    headless::AnswerNextDialog([](HWND d) {
        // Alt+E, then Paste (greyed: nothing), then Copy; then Alt+F, Exit.
        headless::KeyDown(VK_MENU, headless::Alt);
        headless::KeyDown('E', headless::Alt);
        headless::KeyUp('E', headless::Alt);
        headless::KeyUp(VK_MENU);
        // Both keys are due at 10 ms, in this order. The greyed Paste sends no command and leaves
        // the menu open, so C still finds Copy.
        for (int k : {'P', 'C'}) headless::KeyDown(k, 0, After(10));
        // The second menu starts at 20 ms, once Copy has closed the first. Its E comes at 30 ms
        // without Alt, since letters alone choose in an open menu.
        headless::KeyDown(VK_MENU, headless::Alt, After(20));
        headless::KeyDown('F', headless::Alt, After(20));
        headless::KeyUp(VK_MENU, 0, After(20));
        headless::KeyDown('E', 0, After(30));
        (void)d;
    });
    EXPECT_EQ(DialogBox(nullptr, "EDITBITMAPT", main, proc), 1);
    // One "popup" for each menu opened and no "command 203" between them.
    EXPECT_EQ(seen, (std::vector<std::string>{"popup", "command 201", "popup", "command 1"}));
}

// --- the up-down control -----------------------------------------------------------------------

struct SpinLog {
    std::vector<int> deltas, positions;
    std::vector<uint32_t> times;
    bool refuse = true;
};
SpinLog* g_spin = nullptr;

INT_PTR CALLBACK MeshProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_INITDIALOG: {
        // The low word is the upper limit and the high word the lower one, so this is -100 to 100.
        for (int id : {108, 109}) SendDlgItemMessage(dlg, id, UDM_SETRANGE, 0, MAKELONG(100, -100));
        UDACCEL one{0, 1};
        // Pairs of seconds held and step size: 5 at once, 20 after two seconds, 50 after four.
        UDACCEL three[3] = {{0, 5}, {2, 20}, {4, 50}};
        SendDlgItemMessage(dlg, 108, UDM_SETACCEL, 1, (LPARAM)&one);
        SendDlgItemMessage(dlg, 109, UDM_SETACCEL, 3, (LPARAM)three);
        return TRUE;
    }
    case WM_NOTIFY: {
        auto* nm = (NMUPDOWN*)lp;
        // hdr is the first member, so the code can be read through this pointer for other
        // notifications as well.
        if (nm->hdr.code != UDN_DELTAPOS) return FALSE;
        g_spin->deltas.push_back(nm->iDelta);
        g_spin->positions.push_back(nm->iPos);
        g_spin->times.push_back(GetTickCount());
        return g_spin->refuse;
    }
    case WM_COMMAND:
        if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) EndDialog(dlg, LOWORD(wp));
        return TRUE;
    default: return FALSE;
    }
}

TEST_F(DialogTest, UpDownAsksItsOwnerAndAcceleratesWhileHeld)
{
    SpinLog log;
    g_spin = &log;
    headless::AnswerNextDialog([](HWND d) {
        RECT r;
        GetWindowRect(GetDlgItem(d, 109), &r);
        // The upper arrow held for 4.5 seconds.
        headless::MouseDown(headless::Left, r.left + 3, r.top + 2);
        // The release is scheduled along with the press, so the button counts as held for the time
        // between. Escape follows 100 ms later to end the modal dialog.
        headless::MouseUp(headless::Left, r.left + 3, r.top + 2, 0, After(4500));
        headless::KeyDown(VK_ESCAPE, 0, After(4600));
    });
    DialogBox(nullptr, "MESH", main, MeshProc);
    ASSERT_GE(log.deltas.size(), 10u);
    uint32_t t0 = log.times[0];
    for (size_t i = 0; i < log.deltas.size(); ++i) {
        uint32_t dt = log.times[i] - t0;
        // Mirrors the table set in MeshProc: a step at 1900 ms is 5, at 2100 ms 20, and from 4000
        // ms on 50.
        int want = dt < 2000 ? 5 : dt < 4000 ? 20 : 50;
        EXPECT_EQ(log.deltas[i], want) << "step " << i << " at " << dt << " ms";
        EXPECT_EQ(log.positions[i], 0) << "refused steps leave the position";
        if (i > 0) {
            // The first repeat waits at least 400 ms after the press, the later ones at least 100
            // ms after the step before.
            EXPECT_GE(log.times[i] - log.times[i - 1], i == 1 ? 400u : 100u);
        }
    }
    // Makes sure the hold lasted into the third stage, so the step of 50 was really checked.
    EXPECT_GE(log.times.back() - t0, 4000u);
    g_spin = nullptr;
}

TEST_F(DialogTest, UpDownStepsItsBuddyWithinTheRange)
{
    SpinLog log;
    // Steps are accepted this time, so the position moves and the buddy's text with it.
    log.refuse = false;
    g_spin = &log;
    HWND dlg = CreateDialog(nullptr, "mesh", main, MeshProc);
    ASSERT_TRUE(dlg);
    ShowWindow(dlg, SW_SHOW);
    HWND spin = GetDlgItem(dlg, 109);
    EXPECT_EQ(SendMessage(spin, UDM_GETBUDDY, 0, 0), (LRESULT)GetDlgItem(dlg, 102))
        << "the control made before it";
    // The position is in the low word.
    SendMessage(spin, UDM_SETPOS, 0, MAKELONG(90, 0));
    RECT r;
    GetWindowRect(spin, &r);
    // Clicks at 10, 30, 50 and 70 ms, each a single step of 5: 90 becomes 95, then 100, and the
    // last two have no room left.
    for (int i = 0; i < 4; ++i)
        headless::Click(r.left + 3, r.top + 2, headless::Left, 0, After(10 + 20 * i));
    headless::AdvanceTime(200);
    PumpMessages();
    EXPECT_EQ(SendMessage(spin, UDM_GETPOS, 0, 0), 100) << "stops at the top of the range";
    char text[16];
    GetDlgItemText(dlg, 102, text, sizeof text);
    EXPECT_STREQ(text, "100");
    // Near the bottom edge this hits the lower arrow, one step of 5 down from 100.
    headless::Click(r.left + 3, r.bottom - 2);
    PumpMessages();
    EXPECT_EQ(SendMessage(spin, UDM_GETPOS, 0, 0), 95) << "the lower arrow steps down";
    DestroyWindow(dlg);
    g_spin = nullptr;
}

}  // namespace

}  // namespace dialog_test
