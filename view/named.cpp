// named.cpp - named views and named construction planes.
#include "view/named.h"

#include "core/globals.h"
#include "view/grid.h"
#include "view/viewport.h"

#include "platform/resources.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

// Stores viewport settings under names in two lists and puts them back into the active viewport on
// request. One dialog procedure serves both lists: a NAMEDKIND record, passed as the dialog
// parameter, supplies the list, the texts and the functions that copy between entry and viewport.
// The shared helpers reach a name through the first field of an entry, so both entry types must
// keep the name pointer first. A row of the list box and its entry share one index, and each
// change made in a dialog refills the box to keep it so.
LIST NamedViewList = {nullptr, 0, 0, (int32_t)sizeof(NAMEDVIEW), 10};
LIST NamedCplaneList = {nullptr, 0, 0, (int32_t)sizeof(NAMEDCPLANE), 10};

namespace {

using namespace rc;

// The caption here is only a placeholder: NameDialogProc replaces it with the title of the
// request, so saving and renaming can share the template.
const DialogTemplate kNameDialog = {"Rename",
                                    "Rename",
                                    0,
                                    0,
                                    160,
                                    50,
                                    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER,
                                    "MS Sans Serif",
                                    8,
                                    nullptr,
                                    {
                                        EditText(kNameEdit, 7, 7, 146, 12, ES_AUTOHSCROLL),
                                        DefPushButton("OK", IDOK, 25, 28, 50, 14),
                                        PushButton("Cancel", IDCANCEL, 85, 28, 50, 14),
                                    }};

// Both list dialogs get the same layout and control ids, which lets one procedure drive them. The
// list box is not given LBS_SORT, because SelectedNamed takes the row number as the index in the
// list; with sorted rows, Rename and Delete would hit the wrong entry.
DialogTemplate NamedListDialog(const char* resource, const char* caption)
{
    return DialogTemplate{
        resource,
        caption,
        0,
        0,
        180,
        130,
        WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER,
        "MS Sans Serif",
        8,
        nullptr,
        {
            ListBox(kNamedList, 7, 7, 110, 116, LBS_NOTIFY | WS_BORDER | WS_VSCROLL),
            DefPushButton("OK", IDOK, 124, 7, 50, 14),
            PushButton("Save", kNamedSave, 124, 31, 50, 14),
            PushButton("Get", kNamedGet, 124, 50, 50, 14),
            PushButton("Rename", kNamedRename, 124, 69, 50, 14),
            PushButton("Delete", kNamedDelete, 124, 88, 50, 14),
        }};
}

const DialogTemplate kNamedViewsDialog = NamedListDialog("NamedViews", "Named Views");
const DialogTemplate kNamedCplanesDialog =
    NamedListDialog("NamedCplanes", "Named Construction Planes");

// --- the lists ------------------------------------------------------------------------------

// Entries of both lists begin with their name.
char* NameOf(const LIST* list, int i)
{
    // Reads the start of the entry as a char pointer without knowing the entry's type. The string
    // still belongs to the entry, so a caller must not keep it past a rename or removal.
    void* entry = GetListItem(list, i);
    return entry ? *static_cast<char**>(entry) : nullptr;
}

// Returns the first match, passing over the index in except; -1 excludes nothing. Renaming entry 2
// from "Top" to "TOP" passes 2, so the entry does not collide with itself and a change of letter
// case is allowed.
int FindName(const LIST* list, const char* name, int except)
{
    if (!name) return -1;
    for (int i = 0; i < list->count; ++i)
        if (i != except && NameOf(list, i) && strcasecmp(NameOf(list, i), name) == 0) return i;
    return -1;
}

void RemoveEntry(LIST* list, int i)
{
    if (i < 0 || i >= list->count) return;
    // The name goes first, since the only pointer to it lies inside the item that is removed next.
    free(NameOf(list, i));
    RemoveListItem(list, i);
}

void FreeEntries(LIST* list)
{
    // The list knows only blocks of bytes, so the names have to be freed here while the entries
    // can still be read.
    for (int i = 0; i < list->count; ++i) free(NameOf(list, i));
    FreeList(list);
}

// Appends a copy of an entry whose first field is its name, with a copy of
// that name.
int AppendEntry(LIST* list, const void* entry, size_t size)
{
    const char* name = *static_cast<char* const*>(entry);
    // A null name is stored as an empty string, so an appended entry has a string of its own to
    // free.
    char* copy = strdup(name ? name : "");
    if (!copy) return 0;
    // The largest entry kind, so one buffer serves both lists.
    alignas(NAMEDVIEW) unsigned char
        item[sizeof(NAMEDVIEW) > sizeof(NAMEDCPLANE) ? sizeof(NAMEDVIEW) : sizeof(NAMEDCPLANE)];
    memcpy(item, entry, size);
    // Must follow the copy of the whole entry, which brought the caller's name pointer along. Left
    // in place, that pointer would be owned by both the caller and the list, and freed twice.
    memcpy(item, &copy, sizeof copy);
    if (!AddListItem(list, item)) {
        free(copy);
        return 0;
    }
    return 1;
}

// --- the two kinds ---------------------------------------------------------------------------

// What the one dialog procedure needs to know of each list.
struct NAMEDKIND {
    // The list must hold the entry type that take and apply cast to; nothing checks the pairing.
    LIST* list;
    const char* save_title;
    int default_is_title;  // a view's default name is its viewport's title
    const char* rename_title;
    const char* taken;
    // Called after the name is already in the entry, so it must leave the first field alone.
    void (*take)(void* entry, VIEWPORT* vp);         // the viewport into the entry
    void (*apply)(const void* entry, VIEWPORT* vp);  // the entry into the viewport
};

// The view is kept as target, three angles, distance and plane size; the camera position is not
// copied. Fields of the entry not set here stay zero from the buffer in SaveEntry.
void TakeView(void* e, VIEWPORT* vp)
{
    auto* v = static_cast<NAMEDVIEW*>(e);
    v->view.projection = vp->projection;
    v->view.valid = 1;
    memcpy(v->view.target, vp->target, sizeof v->view.target);
    v->view.Angle1 = vp->Angle1;
    v->view.Angle2 = vp->Angle2;
    v->view.Angle3 = vp->Angle3;
    v->view.viewplanesize = vp->viewplanesize;
    v->view.distance = vp->distance;
    v->cplane = vp->cplane;
    v->gridspacing = vp->gridspacing;
    v->gridlines = vp->gridlines;
    v->thickfreq = vp->thickfreq;
    v->showgrid = vp->showgrid;
    v->showaxes = vp->showaxes;
    v->showicon = vp->showicon;
}

void ApplyView(const void* e, VIEWPORT* vp)
{
    const auto* v = static_cast<const NAMEDVIEW*>(e);
    // The viewport takes the view's name as its title. Since SaveEntry offers the title as the
    // default name, restoring "Front" and then saving from that viewport proposes "Front" again.
    SetWindowText(vp->hwnd, v->name);
    vp->projection = v->view.projection;
    memcpy(vp->target, v->view.target, sizeof vp->target);
    vp->Angle1 = v->view.Angle1;
    vp->Angle2 = v->view.Angle2;
    vp->Angle3 = v->view.Angle3;
    vp->viewplanesize = v->view.viewplanesize;
    vp->distance = v->view.distance;
    vp->cplane = v->cplane;
    vp->gridspacing = v->gridspacing;
    vp->gridlines = v->gridlines;
    vp->thickfreq = v->thickfreq;
    vp->showgrid = v->showgrid;
    vp->showaxes = v->showaxes;
    vp->showicon = v->showicon;
}

void TakeCplane(void* e, VIEWPORT* vp)
{
    auto* c = static_cast<NAMEDCPLANE*>(e);
    c->cplane = vp->cplane;
    c->gridspacing = vp->gridspacing;
    c->gridlines = vp->gridlines;
    c->thickfreq = vp->thickfreq;
}

// Leaves the title, the projection and the three show flags of the viewport as they are; only the
// plane and its grid measures change.
void ApplyCplane(const void* e, VIEWPORT* vp)
{
    const auto* c = static_cast<const NAMEDCPLANE*>(e);
    vp->cplane = c->cplane;
    vp->gridspacing = c->gridspacing;
    vp->gridlines = c->gridlines;
    vp->thickfreq = c->thickfreq;
}

const NAMEDKIND kViews = {&NamedViewList,
                          "Choose a name for this view",
                          1,
                          "Rename View",
                          "There is already a view with that name.",
                          TakeView,
                          ApplyView};
const NAMEDKIND kCplanes = {&NamedCplaneList,
                            "Choose a name for this cplane",
                            0,
                            "Rename Cplane",
                            "There is already a cplane with that name.",
                            TakeCplane,
                            ApplyCplane};

// --- the list dialogs ------------------------------------------------------------------------

void FillNames(HWND dialog, const NAMEDKIND* kind)
{
    HWND list = GetDlgItem(dialog, kNamedList);
    // Emptying the box also drops the selection.
    SendMessage(list, LB_RESETCONTENT, 0, 0);
    for (int i = 0; i < kind->list->count; ++i)
        SendMessage(list, LB_ADDSTRING, 0, (LPARAM)NameOf(kind->list, i));
}

int SelectedNamed(HWND dialog, const NAMEDKIND* kind)
{
    // LB_GETCURSEL gives LB_ERR, which is -1, when no row is selected; the range test turns that
    // and an outdated row into -1.
    int i = (int)SendDlgItemMessage(dialog, kNamedList, LB_GETCURSEL, 0, 0);
    return i >= 0 && i < kind->list->count ? i : -1;
}

void EnableButtons(HWND dialog, const NAMEDKIND* kind)
{
    bool picked = SelectedNamed(dialog, kind) >= 0;
    // Save needs a viewport to read but no selection, Get needs both, and Rename and Delete work
    // on the list alone.
    EnableWindow(GetDlgItem(dialog, kNamedSave), ActiveViewport != nullptr);
    EnableWindow(GetDlgItem(dialog, kNamedGet), picked && ActiveViewport);
    EnableWindow(GetDlgItem(dialog, kNamedRename), picked);
    EnableWindow(GetDlgItem(dialog, kNamedDelete), picked);
}

void Refill(HWND dialog, const NAMEDKIND* kind)
{
    // Filling comes first because it clears the selection that EnableButtons looks at. After a
    // save, rename or delete, the buttons that need a selection are therefore off until a row is
    // picked.
    FillNames(dialog, kind);
    EnableButtons(dialog, kind);
}

void SaveEntry(HWND dialog, const NAMEDKIND* kind)
{
    VIEWPORT* vp = ActiveViewport;
    if (!vp) return;
    char title[256] = "";
    // Construction planes start with an empty edit field. A title longer than 255 characters is
    // cut to fit the buffer.
    if (kind->default_is_title) GetWindowText(vp->hwnd, title, sizeof title);
    char* name = AskName(dialog, kind->save_title, title);
    if (!name) return;
    int old = FindName(kind->list, name, -1);
    if (old >= 0) {
        if (MessageBox(dialog, "That name is already in use - do you want to overwrite it?",
                       "Overwrite?", MB_YESNO) != IDYES) {
            // The typed name has not reached the list yet, so it is still this function's to free.
            free(name);
            return;
        }
        RemoveEntry(kind->list, old);
    }
    // Serves both kinds, as a NAMEDVIEW has all the fields of a NAMEDCPLANE and more. The name
    // goes in as raw bytes because the entry type is not known here.
    alignas(NAMEDVIEW) unsigned char entry[sizeof(NAMEDVIEW)] = {};
    memcpy(entry, &name, sizeof name);
    kind->take(entry, vp);
    // On success the list owns the name; on failure nobody else does.
    if (!AddListItem(kind->list, entry)) free(name);
    Refill(dialog, kind);
}

// 1 when the selected entry was restored into the active viewport.
int GetEntry(HWND dialog, const NAMEDKIND* kind)
{
    int i = SelectedNamed(dialog, kind);
    VIEWPORT* vp = ActiveViewport;
    if (i < 0 || !vp) return 0;
    kind->apply(GetListItem(kind->list, i), vp);
    // The plane and spacing have just changed, so the grid is rebuilt before the viewport is
    // regenerated.
    BuildGrid(vp);
    RegenViewport(vp);
    return 1;
}

void RenameEntry(HWND dialog, const NAMEDKIND* kind)
{
    int i = SelectedNamed(dialog, kind);
    if (i < 0) return;
    // The current name is lent to the dialog as its initial text, so it may be freed only after
    // the dialog has closed.
    char* name = AskName(dialog, kind->rename_title, NameOf(kind->list, i));
    if (!name) return;
    if (FindName(kind->list, name, i) >= 0) {
        MessageBox(dialog, kind->taken, "Can't rename", MB_OK);
        free(name);
        return;
    }
    // Only the name is exchanged: the entry keeps its index and its stored settings.
    char** slot = static_cast<char**>(GetListItem(kind->list, i));
    free(*slot);
    *slot = name;
    Refill(dialog, kind);
}

void DeleteEntry(HWND dialog, const NAMEDKIND* kind)
{
    int i = SelectedNamed(dialog, kind);
    if (i < 0) return;
    // The entry goes at once, without a question.
    RemoveEntry(kind->list, i);
    Refill(dialog, kind);
}

INT_PTR CALLBACK NamedDialogProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam)
{
    // Null until WM_INITDIALOG has stored the record; the dialog manager sends some messages
    // before that one.
    const auto* kind = reinterpret_cast<const NAMEDKIND*>(GetWindowLongPtr(dialog, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG:
        SetWindowLongPtr(dialog, DWLP_USER, lparam);
        kind = reinterpret_cast<const NAMEDKIND*>(lparam);
        CenterWindow(dialog);
        Refill(dialog, kind);
        return TRUE;
    case WM_COMMAND:
        if (!kind) return FALSE;
        switch (LOWORD(wparam)) {
        case kNamedList:
            if (HIWORD(wparam) == LBN_SELCHANGE) EnableButtons(dialog, kind);
            // A double click closes the dialog only if the entry could be restored; without an
            // active viewport it stays open.
            if (HIWORD(wparam) == LBN_DBLCLK && GetEntry(dialog, kind)) EndDialog(dialog, 1);
            return TRUE;
        case kNamedSave: SaveEntry(dialog, kind); return TRUE;
        case kNamedGet: GetEntry(dialog, kind); return TRUE;
        case kNamedRename: RenameEntry(dialog, kind); return TRUE;
        case kNamedDelete: DeleteEntry(dialog, kind); return TRUE;
        case IDOK:
        // Both buttons merely close: saves, renames and deletions have already been made in the
        // list, so Cancel takes nothing back.
        case IDCANCEL: EndDialog(dialog, 1); return TRUE;
        default: return FALSE;
        }
    default: return FALSE;
    }
}

// --- the name dialog -------------------------------------------------------------------------

struct NAMEREQUEST {
    const char* title;
    const char* initial;
    // Heap string written on OK; it passes to AskName and from there to its caller.
    char* result;
};

INT_PTR CALLBACK NameDialogProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam)
{
    auto* req = reinterpret_cast<NAMEREQUEST*>(GetWindowLongPtr(dialog, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG:
        SetWindowLongPtr(dialog, DWLP_USER, lparam);
        req = reinterpret_cast<NAMEREQUEST*>(lparam);
        SetWindowText(dialog, req->title);
        SetDlgItemText(dialog, kNameEdit, req->initial ? req->initial : "");
        return TRUE;
    case WM_COMMAND:
        if (!req) return FALSE;
        switch (LOWORD(wparam)) {
        case IDOK: {
            HWND edit = GetDlgItem(dialog, kNameEdit);
            // The length leaves out the terminating null, hence the extra byte: "Top" gives 3 and
            // takes 4 bytes. An empty field yields an empty name, not a cancel.
            int n = GetWindowTextLength(edit);
            req->result = static_cast<char*>(malloc((size_t)n + 1));
            if (req->result) GetWindowText(edit, req->result, n + 1);
            // Without memory for the name the dialog ends as if cancelled, so IDOK implies a
            // result.
            EndDialog(dialog, req->result ? IDOK : IDCANCEL);
            return TRUE;
        }
        case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
        default: return FALSE;
        }
    default: return FALSE;
    }
}

}  // namespace

void InitNamedLists()
{
    InitList(&NamedViewList, (int)sizeof(NAMEDVIEW), 10);
    InitList(&NamedCplaneList, (int)sizeof(NAMEDCPLANE), 10);
}

void FreeNamedLists()
{
    FreeEntries(&NamedViewList);
    FreeEntries(&NamedCplaneList);
}

int FindNamedView(const char* name)
{
    return FindName(&NamedViewList, name, -1);
}

int FindNamedCplane(const char* name)
{
    return FindName(&NamedCplaneList, name, -1);
}

int AppendNamedView(const NAMEDVIEW* entry)
{
    return entry ? AppendEntry(&NamedViewList, entry, sizeof *entry) : 0;
}

int AppendNamedCplane(const NAMEDCPLANE* entry)
{
    return entry ? AppendEntry(&NamedCplaneList, entry, sizeof *entry) : 0;
}

char* AskName(HWND owner, const char* title, const char* initial)
{
    // The request may live on the stack because DialogBoxParam returns only once the dialog has
    // ended.
    NAMEREQUEST req = {title, initial, nullptr};
    // A dialog that could not be created also gives something other than IDOK, so callers see it
    // as a cancel.
    if (DialogBoxParam(AppInstance, "Rename", owner, NameDialogProc, (LPARAM)&req) != IDOK) {
        free(req.result);
        return nullptr;
    }
    return req.result;
}

int NamedViews()
{
    DialogBoxParam(AppInstance, "NamedViews", MainWindow, NamedDialogProc, (LPARAM)&kViews);
    return 1;
}

int NamedCplanes()
{
    DialogBoxParam(AppInstance, "NamedCplanes", MainWindow, NamedDialogProc, (LPARAM)&kCplanes);
    return 1;
}

void RegisterNamedDialogs()
{
    // The templates are static, so they stay valid after registration. Their resource names have
    // to match the strings given to DialogBoxParam.
    RegisterDialogResource(&kNameDialog);
    RegisterDialogResource(&kNamedViewsDialog);
    RegisterDialogResource(&kNamedCplanesDialog);
}
