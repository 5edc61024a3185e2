// layerdlg.cpp - the layer chooser, the Edit Layers dialog and the layer
// commands built on them.
//
// The dialog's working state is global for its lifetime (it is modal): the
// working copy of the table, the working current layer and the grid's
// notification record.  Notifications that arrive after OK or Cancel (the
// editor losing the focus as the dialog goes) are ignored.
#include "document/layerdlg.h"

#include "document/layer.h"
#include "document/object.h"
#include "render/colordlg.h"
#include "render/palette.h"
#include "core/command.h"
#include "core/globals.h"
#include "core/undo.h"
#include "palettes/toolbox.h"
#include "view/viewport.h"

#include "platform/gridctl.h"
#include "platform/resources.h"

#include <cstdio>
#include <cstring>

namespace {

// Controls of the Edit Layers dialog.
constexpr int kGrid = 101, kColumnHeadings = 102, kRowHeadings = 103;
constexpr int kNew = 104, kDelete = 105, kSetCurrent = 106, kCurrentName = 107;
// Control of the chooser.
constexpr int kChooserList = 101;

constexpr char kNameMask[] = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";  // 47 characters
static_assert(sizeof kNameMask - 1 == kLayerNameMax, "the mask is as long as a name may be");

// Colours of the row heading beside the grid's current row; RowHeadingNotification sets them.
const COLORREF kNavy = RGB(0, 0, 128);
const COLORREF kWhite = RGB(255, 255, 255);

using namespace rc;

// DS_CENTER lets the system centre this dialog. kEditLayers has no such style, so InitEditLayers
// calls CenterWindow for it.
const DialogTemplate kChooser = {
    "QUICKLAYER",
    "Choose a layer",
    0,
    0,
    140,
    130,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER,
    "MS Sans Serif",
    8,
    nullptr,
    {
        ListBox(kChooserList, 7, 7, 126, 94, LBS_NOTIFY | WS_BORDER | WS_VSCROLL),
        DefPushButton("OK", IDOK, 15, 108, 50, 14),
        PushButton("Cancel", IDCANCEL, 75, 108, 50, 14),
    }};

const DialogTemplate kEditLayers = {
    "LAYER",
    "Edit Layers",
    0,
    0,
    286,
    180,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
    "MS Sans Serif",
    8,
    nullptr,
    {
        Control("", kColumnHeadings, "DUNUG3220", 0, 26, 7, 250, 10),
        Control("", kRowHeadings, "DUNUG3220", 0, 7, 18, 19, 112),
        Control("", kGrid, "DUNUG3220", WS_BORDER | WS_TABSTOP, 26, 18, 250, 112),
        LText("Current layer:", -1, 7, 137, 60, 9),
        LText("", kCurrentName, 70, 137, 150, 9),
        DefPushButton("OK", IDOK, 7, 157, 48, 14),
        PushButton("Cancel", IDCANCEL, 62, 157, 48, 14),
        PushButton("New", kNew, 117, 157, 48, 14),
        PushButton("Delete", kDelete, 172, 157, 48, 14),
        PushButton("Set Current", kSetCurrent, 227, 157, 52, 14),
    }};

// --- the chooser -------------------------------------------------------------------------------

INT_PTR CALLBACK ChooserProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam)
{
    switch (msg) {
    case WM_INITDIALOG: {
        // The value ChooseLayer gave to DialogBoxParam arrives here as lparam; it may be null.
        const char* title = reinterpret_cast<const char*>(lparam);
        SetWindowText(dialog, title ? title : "Choose a layer");
        HWND list = GetDlgItem(dialog, kChooserList);
        // The list box has no LBS_SORT style, so the strings keep the table's order and a list
        // position is a layer index. With sorting, the selection set below and the result read on
        // OK would name the wrong layers.
        for (int i = 0; i < LayerCount(); ++i)
            SendMessage(list, LB_ADDSTRING, 0, (LPARAM)GetLayer(i)->name);
        SendMessage(list, LB_SETCURSEL, (WPARAM)CurrentLayer, 0);
        SetFocus(list);
        // FALSE tells the dialog manager that the focus has already been set; TRUE would let it
        // choose a control itself.
        return FALSE;
    }
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case kChooserList:
            // A double click counts as OK with the row it selected. Other list notifications, such
            // as a change of selection, leave the dialog open.
            if (HIWORD(wparam) != LBN_DBLCLK) return FALSE;
            [[fallthrough]];
        case IDOK: {
            // LB_GETCURSEL gives LB_ERR, a negative value, when nothing is selected. The range
            // test turns that into -1, the same result as Cancel.
            int i = (int)SendDlgItemMessage(dialog, kChooserList, LB_GETCURSEL, 0, 0);
            EndDialog(dialog, i >= 0 && i < LayerCount() ? i : -1);
            return TRUE;
        }
        case IDCANCEL: EndDialog(dialog, -1); return TRUE;
        default: return FALSE;
        }
    default: return FALSE;
    }
}

// --- the Edit Layers dialog ----------------------------------------------------------------------

LIST g_work = {nullptr, 0, 0, (int32_t)sizeof(LAYER), 100};
// An index into g_work, not into LayerList. Layer() starts it from CurrentLayer and copies it back
// only on OK.
int g_work_current = 0;
// Null until InitEditLayers has set up the grid. EditLayersProc drops messages of the three grid
// controls while it is null, so the handlers use it without a test.
TBNOTIFY* g_note = nullptr;
HWND g_dialog = nullptr;
// Set just before each EndDialog of the Edit Layers dialog, and cleared when the dialog opens
// because the global outlives it.
bool g_ended = false;

LAYER* Work(int i)
{
    // Callers test for null before they use the entry, since a notification may carry a row that
    // the table does not have.
    return static_cast<LAYER*>(GetListItem(&g_work, i));
}
HWND Grid()
{
    return GetDlgItem(g_dialog, kGrid);
}

void ShowWorkingCurrent()
{
    // Has to be called whenever the working current index or the name of that entry changes; the
    // label keeps no link to the table.
    const LAYER* l = Work(g_work_current);
    SetDlgItemText(g_dialog, kCurrentName, l ? l->name : "");
}

void SetRows()
{
    // The grid keeps its own row count, so it must be told after g_work has shrunk and before it
    // redraws.
    SendMessage(Grid(), TBM_SETROWS, (WPARAM)g_work.count, 0);
    TB_RedrawTable(Grid());
}

// The cell's contents, or its colour painted into the record's device context.
void CellContents(const LAYER* l)
{
    // Columns 0 to 3 are name, shown, pickable and colour. The same numbering is used by Activate
    // and by the headings in ColumnHeadingNotification.
    TBNOTIFY& n = *g_note;
    switch (n.column) {
    case 0: snprintf(n.text, TB_TEXTSIZE, "%s", l->name); break;
    case 1:
    case 2:
        n.text[0] = 0;
        n.cellkind = TB_KIND_CHECK;
        n.checkstyle = (n.column == 1 ? l->on : l->thawed) ? TB_CHECK_ON : TB_CHECK_OFF;
        break;
    case 3:
        // Without a device context there is nothing to paint on, and painted stays as it was.
        if (!n.hdc) break;
        {
            // ShadePalette may be null; then the fill uses the device context as it came.
            // Otherwise the palette must be selected and realized before the fill, because
            // PALETTERGB picks its colour from the realized palette.
            HPALETTE old = ShadePalette ? SelectPalette(n.hdc, ShadePalette, FALSE) : nullptr;
            if (ShadePalette) RealizePalette(n.hdc);
            HBRUSH brush = CreateSolidBrush(PALETTERGB(l->red, l->green, l->blue));
            FillRect(n.hdc, &n.rect, brush);
            DeleteObject(brush);
            // The device context belongs to the grid, so its former palette goes back before the
            // handler returns.
            if (old) SelectPalette(n.hdc, old, FALSE);
            n.painted = 1;
        }
        break;
    default: break;
    }
}

// Enter or a click on a cell.
void Activate(int column, int row)
{
    // Changes go to the working copy only, so Cancel discards them. A row without an entry is
    // ignored.
    LAYER* l = Work(row);
    if (!l) return;
    switch (column) {
    // Opens the editor and returns without a redraw: the name is stored later, when
    // GridNotification gets TBN_EDITDONE.
    case 0: TB_StartEdit(Grid(), kNameMask); return;
    case 1: l->on = !l->on; break;
    case 2: l->thawed = !l->thawed; break;
    case 3: {
        // The colour dialog takes the focus; the grid gets it back.
        const int accepted = EditColorRGB(g_dialog, &l->red, &l->green, &l->blue);
        SetFocus(Grid());
        // Any result but 1 skips the redraw, as no new colour was accepted.
        if (accepted != 1) return;
        break;
    }
    default: return;
    }
    SendMessage(Grid(), TBM_REDRAWCELL, (WPARAM)column, (LPARAM)row);
}

// Keys pressed in the name editor. Enter ends the edit, Escape cancels the whole dialog, and Up
// and Down carry the editing to the neighbouring row.
void EditKey(int key)
{
    HWND grid = Grid();
    int row = (int)SendMessage(grid, TBM_GETCURROW, 0, 0);
    switch (key) {
    case VK_RETURN: TB_EndEdit(grid); break;
    case VK_ESCAPE:
        g_ended = true;
        EndDialog(g_dialog, IDCANCEL);
        break;
    case VK_UP:
        // In row 0 the Up key does nothing and the editor stays open.
        if (row > 0) {
            // The edit ends before the current row changes, because the finished name is stored in
            // the row that the notification carries.
            TB_EndEdit(grid);
            SendMessage(grid, TBM_SETCURROW, (WPARAM)(row - 1), 0);
            TB_StartEdit(grid, kNameMask);
        }
        break;
    case VK_DOWN:
        // Unlike Up in the first row, Down in the last row still ends the edit. With three rows,
        // row 2 fails the test 2 < 2, so no new editor opens.
        TB_EndEdit(grid);
        if (row >= 0 && row < g_work.count - 1) {
            SendMessage(grid, TBM_SETCURROW, (WPARAM)(row + 1), 0);
            TB_StartEdit(grid, kNameMask);
        }
        break;
    default: break;
    }
}

void GridNotification()
{
    TBNOTIFY& n = *g_note;
    // Null when the notification's row is not in g_work; the cases that use it test for that.
    LAYER* l = Work(n.row);
    switch (n.code) {
    case TBN_CELLCONTENTS:
        if (l) CellContents(l);
        break;
    // The row headings mark the current row in navy, so they have to be repainted when it changes.
    case TBN_ROWCHANGED: InvalidateRect(GetDlgItem(g_dialog, kRowHeadings), nullptr, TRUE); break;
    case TBN_KEY:
        if (n.key == VK_ESCAPE) {
            g_ended = true;
            EndDialog(g_dialog, IDCANCEL);
        }
        break;
    case TBN_BUTTONUP:
    case TBN_BUTTONDOWN:
        // Button notifications with flag 1 are passed over here and in RowHeadingNotification.
        if (n.flag != 1) Activate(n.column, n.row);
        break;
    case TBN_ACTIVATE: Activate(n.column, n.row); break;
    case TBN_EDITKEY: EditKey(n.key); break;
    case TBN_EDITDONE:
        // Only column 0 is ever edited as text. A name too long for the entry is cut by snprintf
        // and stays NUL-terminated.
        if (l && n.column == 0) {
            snprintf(l->name, sizeof l->name, "%s", n.text);
            SendMessage(Grid(), TBM_REDRAWCELL, 0, (LPARAM)n.row);
            // The label below the grid repeats the name of the working current layer and has to
            // follow a rename.
            if (n.row == g_work_current) ShowWorkingCurrent();
        }
        break;
    default: break;
    }
}

void ColumnHeadingNotification()
{
    static const char* const kNames[4] = {"Name", "Show", "Pick", "Color"};
    TBNOTIFY& n = *g_note;
    if (n.code == TBN_CELLCONTENTS && n.column >= 0 && n.column < 4)
        snprintf(n.text, TB_TEXTSIZE, "%s", kNames[n.column]);
}

void RowHeadingNotification()
{
    TBNOTIFY& n = *g_note;
    HWND grid = Grid();
    switch (n.code) {
    case TBN_CELLCONTENTS:
        // The heading shows the row's index, counted from 0, which is also the number that objects
        // store as their layer.
        snprintf(n.text, TB_TEXTSIZE, "%d", n.row);
        if (n.row == (int)SendMessage(grid, TBM_GETCURROW, 0, 0)) {
            n.backcolor = kNavy;
            n.textcolor = kWhite;
        }
        break;
    case TBN_BUTTONUP:
    case TBN_BUTTONDOWN:
        if (n.flag == 1) break;
        // A click on a row heading keeps a name being typed, then makes that row current with the
        // cursor in the name column.
        TB_EndEdit(grid);
        SendMessage(grid, TBM_SETCURROW, (WPARAM)n.row, 0);
        SendMessage(grid, TBM_SETCURCOL, 0, 0);
        break;
    case TBN_HEADINGCLICKED: SetFocus(grid); break;
    default: break;
    }
}

// Removes entry i of a table of layers.
void RemoveLayerEntry(LIST* table, int i)
{
    RemoveListItem(table, i);
}

// Objects of both lists above the removed layer move down by one.
void ShiftObjectsDown(int row)
{
    // The undo pool is included because an object brought back from it must still find its layer.
    // When layer 2 goes, an object on 3 moves to 2 and one on 1 stays. Objects on the removed
    // layer itself are not handled here, so the caller must first make sure there are none.
    for (HEADER* first : {FirstHeader, UndoHeader})
        for (HEADER* h = first; h; h = h->next)
            if (h->layer > row) h->layer--;
}

void InitEditLayers(HWND dialog)
{
    g_dialog = dialog;
    g_ended = false;
    CenterWindow(dialog);
    ShowWorkingCurrent();
    HWND grid = Grid();
    // Ties the grid to its two heading controls and gives it the row count of the working copy and
    // four columns. This comes before the column widths and options are set.
    TB_SetupTable(grid, GetDlgItem(dialog, kColumnHeadings), GetDlgItem(dialog, kRowHeadings),
                  g_work.count, 4, 0, 3, 0);
    static const int kWidths[4] = {210, 40, 40, 60};
    for (int c = 0; c < 4; ++c) SendMessage(grid, TBM_SETCOLWIDTH, (WPARAM)c, kWidths[c]);
    SendMessage(grid, TBM_SETOPTION1, 0, 0);
    SendMessage(grid, TBM_SETOPTION2, 1, 0);
    TB_SetEditClassEx(grid, "DUN_Edit", WS_CHILD | WS_VISIBLE | WS_BORDER);
    TB_FitHeadingToTable(grid, 0, 3);
    TB_FitHeadingToTable(grid, 1, 5);
    // Fetched near the end of the set-up. Until g_note is set, the dialog procedure drops the
    // grid's notifications instead of working on a null record.
    g_note = reinterpret_cast<TBNOTIFY*>(SendMessage(grid, TBM_GETNOTIFY, 0, 0));
    SetFocus(grid);
}

INT_PTR CALLBACK EditLayersProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM)
{
    switch (msg) {
    case WM_INITDIALOG: InitEditLayers(dialog); return FALSE;
    case WM_QUERYNEWPALETTE:
        // Only a display of 8 bits per pixel has a palette to realize. A nonzero count from
        // RealizePalette means that colours were remapped, so the dialog and the viewports are
        // drawn again.
        if (DisplayDepth == 8 && ShadePalette) {
            HDC hdc = GetDC(dialog);
            HPALETTE old = SelectPalette(hdc, ShadePalette, FALSE);
            UINT changed = RealizePalette(hdc);
            SelectPalette(hdc, old, FALSE);
            ReleaseDC(dialog, hdc);
            if (changed) {
                InvalidateRect(dialog, nullptr, TRUE);
                UpdateWindow(dialog);
                FlushAllViewports();
            }
            return TRUE;
        }
        return FALSE;
    case WM_PALETTECHANGED:
        // wparam is the window that caused the change. Repainting for the dialog's own change
        // could realize the palette again and go round in a loop.
        if ((HWND)wparam != dialog) InvalidateRect(dialog, nullptr, TRUE);
        return TRUE;
    case WM_COMMAND: {
        int id = LOWORD(wparam);
        // Drops grid messages from before the set-up has finished and from after the dialog has
        // ended, when g_note cannot be relied on.
        if ((id == kGrid || id == kColumnHeadings || id == kRowHeadings) && (g_ended || !g_note))
            return TRUE;
        switch (id) {
        case kGrid: GridNotification(); return TRUE;
        case kColumnHeadings: ColumnHeadingNotification(); return TRUE;
        case kRowHeadings: RowHeadingNotification(); return TRUE;
        case IDOK:
            // A name being typed is kept.
            TB_EndEdit(Grid());
            // Set after TB_EndEdit, not before: with the flag already set, the TBN_EDITDONE
            // notification would be dropped and the typed name lost.
            g_ended = true;
            EndDialog(dialog, IDOK);
            return TRUE;
        case IDCANCEL:
            g_ended = true;
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        case kNew: {
            LAYER l;
            memset(&l, 0, sizeof l);
            // The number is the index the new row will have: with three rows present, the new one
            // is "Layer 3" in row 3.
            snprintf(l.name, sizeof l.name, "Layer %d", g_work.count);
            l.on = l.thawed = l.flag3 = l.flag4 = 1;
            DefaultLayerColor(&l.red, &l.green, &l.blue);
            // Without memory for the entry, the table and the grid stay as they were.
            if (!AddListItem(&g_work, &l)) return TRUE;
            // The row count goes up first, so that the new last row exists when it is made
            // current.
            SendMessage(Grid(), TBM_SETROWS, (WPARAM)g_work.count, 0);
            SendMessage(Grid(), TBM_SETCURROW, (WPARAM)(g_work.count - 1), 0);
            TB_RedrawTable(Grid());
            return TRUE;
        }
        case kSetCurrent: {
            int row = (int)SendMessage(Grid(), TBM_GETCURROW, 0, 0);
            // Guards against a grid without a valid current row. The choice reaches CurrentLayer
            // only when the dialog closes with OK.
            if (row >= 0 && row < g_work.count) {
                g_work_current = row;
                ShowWorkingCurrent();
            }
            return TRUE;
        }
        case kDelete: {
            int row = (int)SendMessage(Grid(), TBM_GETCURROW, 0, 0);
            if (row >= 0 && row < g_work.count) DeleteLayerRow(row);
            return TRUE;
        }
        default: return FALSE;
        }
    }
    default: return FALSE;
    }
}

}  // namespace

void RegisterLayerDialogs()
{
    // ChooseLayer and Layer open the dialogs by the names in these templates, so registration must
    // come before either of them.
    RegisterDialogResource(&kChooser);
    RegisterDialogResource(&kEditLayers);
}

int ChooseLayer(const char* title)
{
    INT_PTR i = DialogBoxParam(AppInstance, "QUICKLAYER", MainWindow, ChooserProc, (LPARAM)title);
    // The range test also covers the -1 that DialogBoxParam gives when the dialog cannot be
    // created.
    return i >= 0 && i < LayerCount() ? (int)i : -1;
}

void DeleteLayerRow(int row)
{
    // The test uses the working current layer, which Set Current may have moved away from
    // CurrentLayer while the dialog is open.
    if (row == g_work_current) {
        MessageBox(g_dialog, "Can't delete the current layer.", "Can't delete this layer", MB_OK);
        return;
    }
    if (g_work.count <= 1) {
        MessageBox(g_dialog, "Can't delete the last layer.", "Can't delete this layer", MB_OK);
        return;
    }
    // Document layers hold the same index in both tables: new rows are appended to g_work only,
    // and deletions below LayerCount() remove the row from both. With 3 layers and 2 new rows,
    // rows 0 to 2 are in both tables, and rows 3 and 4 in the copy alone.
    if (row < LayerCount()) {
        for (;;) {
            // Objects in the document take precedence. The undo history is cleared without a
            // question only when no listed object uses the layer.
            bool used = LayerUsedByObjects(row) != 0;
            if (!used && LayerUsedByUndoObjects(row)) {
                // Only deleted objects use it: they go with the undo history.
                ClearUndoList();
                ClearRedoList();
                if (LayerUsedByUndoObjects(row)) return;  // the pool could not be emptied
                // Looks at both lists again now that the history is gone; with no user left, the
                // loop ends and the removal follows.
                continue;
            }
            if (used) {
                int answer =
                    MessageBox(g_dialog,
                               "This layer is being used by one or more objects.\n"
                               "Deleting this layer will destroy all the objects on the layer.\n"
                               "This cannot be recovered with undo.\n"
                               "Are you sure you want to delete this layer and the objects on it?",
                               "Layer is being used", MB_YESNO | MB_ICONEXCLAMATION);
                if (answer != IDYES) return;
                for (HEADER* h = FirstHeader; h;) {
                    // Read before FreeObject, which releases h and its link.
                    HEADER* next = h->next;
                    if (h->layer == row) FreeObject(h);
                    h = next;
                }
                // Starts over with no listed object on the layer, so the question is not asked
                // twice; the second run deals with the undo pool and removes the row.
                DeleteLayerRow(row);
                RegenAllViewports();
                return;
            }
            break;
        }
        // Indexes above the removed row drop by one in the objects, in both current-layer values
        // and in the two tables. These steps belong together: leaving one out would put objects on
        // the wrong layer.
        ShiftObjectsDown(row);
        if (g_work_current > row) g_work_current--;
        if (CurrentLayer > row) CurrentLayer--;
        RemoveLayerEntry(&g_work, row);
        RemoveLayerEntry(&LayerList, row);
    } else {
        // This row was added in the dialog and is not yet in the document, so no object index and
        // no CurrentLayer needs to change.
        if (g_work_current > row) g_work_current--;
        RemoveLayerEntry(&g_work, row);
    }
    ShowWorkingCurrent();
    SetRows();
}

int Layer()
{
    TB_InitTable(AppInstance);
    // Empties whatever an earlier run left and fills the copy in table order, so that rows and
    // layer indexes agree from the start.
    FreeList(&g_work);
    InitList(&g_work, (int)sizeof(LAYER), 100);
    for (int i = 0; i < LayerCount(); ++i) AddListItem(&g_work, GetLayer(i));
    g_work_current = CurrentLayer;
    g_note = nullptr;
    INT_PTR result = DialogBox(AppInstance, "LAYER", MainWindow, EditLayersProc);
    g_note = nullptr;
    g_dialog = nullptr;
    if (result == IDOK && g_work.count > 0) {
        FreeList(&LayerList);
        // The structure copy hands the storage of g_work to LayerList. InitList then detaches
        // g_work from it; otherwise the next FreeList of g_work would free the document's table.
        LayerList = g_work;
        InitList(&g_work, (int)sizeof(LAYER), 100);
        CurrentLayer = g_work_current;
        // The new table may be shorter, and its current layer may be hidden or its layers frozen,
        // so the repair runs before the viewports are rebuilt.
        CheckLayers();
        DocumentModified = 1;
        RegenAllViewports();
        InvalidateAllToolboxes();
        return 1;
    }
    FreeList(&g_work);
    // Needed after Cancel too, because layers deleted in the dialog are already gone from the
    // document.
    CheckLayers();
    return 0;
}

int SetLayer()
{
    int i = ChooseLayer("Set Current Layer");
    if (i < 0) return 0;
    CurrentLayer = i;
    LAYER* l = GetLayer(i);
    // The viewports are rebuilt only if the layer was hidden; thawing changes what can be picked,
    // not what is shown.
    if (!l->on) {
        l->on = 1;
        RegenAllViewports();
    }
    l->thawed = 1;
    CheckLayers();
    DocumentModified = 1;
    return 1;
}

int ChangeLayer()
{
    int i = ChooseLayer("Pick layer for object");
    if (i < 0) return 0;
    for (HEADER* h = FirstHeader; h; h = h->next)
        if (h->flags & kHeaderSelected) h->layer = i;
    DocumentModified = 1;
    // If the chosen layer is hidden or frozen, this takes the moved objects out of the selection.
    // The index itself came from ChooseLayer and is in range.
    CheckLayers();
    RegenAllViewports();
    return 1;
}

int FreezeAll()
{
    int keep = ChooseLayer("Choose the layer not to freeze");
    if (keep < 0) return 0;
    // The comparison gives exactly 1 for the kept layer and 0 for the others. No redraw follows,
    // since freezing affects picking and not display.
    for (int i = 0; i < LayerCount(); ++i) GetLayer(i)->thawed = i == keep;
    CurrentLayer = keep;
    return 1;
}

int HideAll()
{
    int keep = ChooseLayer("Choose the layer not to hide");
    if (keep < 0) return 0;
    for (int i = 0; i < LayerCount(); ++i) GetLayer(i)->on = i == keep;
    // The kept layer becomes current because the current layer has to be a shown one; otherwise
    // CheckLayers would have to repair it.
    CurrentLayer = keep;
    RegenAllViewports();
    return 1;
}
