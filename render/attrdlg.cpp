// attrdlg.cpp - the Set Object Attributes dialog and the bump factor.
#include "render/attrdlg.h"

#include "core/command.h"
#include "core/dlgutil.h"
#include "core/globals.h"
#include "document/object.h"
#include "platform/resources.h"
#include "render/bitmapfile.h"
#include "render/colordlg.h"
#include "render/dlgpalette.h"
#include "render/palette.h"
#include "render/render_alloc.h"
#include "view/prompts.h"
#include "view/viewport.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Edits the colour, shine, texture, bump map and transparency of the selected objects in one modal
// dialog, and keeps a separate bump factor. Opening the dialog fills its fields and g_work_ad from
// the first selected object. The swatch changes only the colour in g_work_ad, and the file buttons
// only the text fields, so Cancel leaves the objects untouched. OK reads the fields back and gives
// the same values to every selected object. RegisterAttributesDialog supplies the template that
// Texture opens by name, so it has to run first.
double BumpFactor = 0.2;

namespace {

using namespace rc;

const DialogTemplate kAttributesTemplateAd = {
    "attributes",
    "Set Object Attributes",
    18,
    19,
    171,
    104,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
    "MS Sans Serif",
    8,
    nullptr,
    {
        OwnerDrawButton(kAttrSwatch, 6, 14, 28, 28),
        GroupBox("Color", -1, 4, 4, 32, 39),
        LText("Shine:", -1, 42, 9, 26, 8),
        EditText(kAttrShine, 69, 8, 28, 12, ES_AUTOHSCROLL),
        DefPushButton("OK", IDOK, 126, 6, 32, 14),
        PushButton("Cancel", IDCANCEL, 126, 25, 32, 14),
        PushButton("Texture:", kAttrTextureButton, 5, 51, 36, 14),
        EditText(kAttrTexture, 44, 52, 123, 11, ES_AUTOHSCROLL),
        PushButton("Bump:", kAttrBumpButton, 5, 67, 36, 14),
        EditText(kAttrBump, 44, 68, 123, 11, ES_AUTOHSCROLL),
        LText("Transparency:", -1, 8, 90, 57, 8),
        EditText(kAttrTransparency, 66, 88, 33, 12, ES_AUTOHSCROLL),
    }};

// The working values while the dialog is open.
struct ATTRWORK {
    uint8_t shine;
    int32_t transparency;
    uint8_t red, green, blue;
};
// Shared by the message handlers, which get no other state; InitAd refills it whenever the dialog
// opens on a selection.
ATTRWORK g_work_ad;

bool IsSelectedAd(const HEADER* h)
{
    return (h->flags & kHeaderSelected) != 0;
}

HEADER* FirstSelectedAd()
{
    for (HEADER* h = FirstHeader; h; h = h->next)
        if (IsSelectedAd(h)) return h;
    return nullptr;
}

void SetUnsignedAd(HWND dialog, int id, unsigned value)
{
    char text[32];
    snprintf(text, sizeof text, "%u", value);
    SetDlgItemText(dialog, id, text);
}

// The field's whole text as one whole number, or false.
bool ReadIntAd(HWND dialog, int id, long* value)
{
    int v = 0;
    // *value is left alone on failure, so the caller can keep what it had.
    if (!GetDlgItemInteger(dialog, id, &v)) return false;
    *value = v;
    return true;
}

// The field's file name, or null for "none" (any case) or an empty text;
// *ok false when the copy cannot be made.
char* FileOfFieldAd(HWND dialog, int id, bool* ok)
{
    char text[500] = "";
    GetDlgItemText(dialog, id, text, sizeof text);
    // InitAd shows a missing name as "None"; mapping it back to null here lets an untouched field
    // store no file.
    if (!text[0] || strcasecmp(text, "none") == 0) return nullptr;
    // The caller owns the copy and releases it with free.
    char* copy = RenderAllocation([&] { return strdup(text); });
    if (!copy) *ok = false;
    return copy;
}

int InitAd(HWND dialog)
{
    CenterWindow(dialog);
    HEADER* h = FirstSelectedAd();
    // With nothing selected the dialog closes at once with result 0.
    if (!h) {
        EndDialog(dialog, 0);
        return TRUE;
    }
    // Only the first selected object is shown. If three objects have shine 10, 20 and 30, the
    // field reads 10, and OK without edits sets all three to 10.
    g_work_ad = {h->shine, h->transparency, h->red, h->green, h->blue};
    SetUnsignedAd(dialog, kAttrShine, h->shine);
    SetDlgItemText(dialog, kAttrTexture, h->texture ? h->texture : "None");
    SetDlgItemText(dialog, kAttrBump, h->bump ? h->bump : "None");
    SetUnsignedAd(dialog, kAttrTransparency, (unsigned)h->transparency);
    return TRUE;
}

// OK: every selected object takes the working values.  The names are
// copied for all objects first, so that running out of memory changes none.
void StoreAd(HWND dialog)
{
    long v;
    // Text that is not a number keeps the value loaded by InitAd. Only the low byte is stored, so
    // 300 becomes 44.
    if (ReadIntAd(dialog, kAttrShine, &v)) g_work_ad.shine = (uint8_t)(v & 0xFF);
    if (ReadIntAd(dialog, kAttrTransparency, &v)) g_work_ad.transparency = (int32_t)v;
    int n = 0;
    for (HEADER* h = FirstHeader; h; h = h->next) n += IsSelectedAd(h);
    bool ok = true;
    // Zero filling lets the failure path free every slot, filled or not. The extra slot keeps the
    // request above zero bytes when nothing is selected, since calloc may return null for an empty
    // request and that would look like lack of memory.
    char** names = RenderAllocation(
        [&] { return static_cast<char**>(calloc((size_t)(2 * n + 1), sizeof(char*))); });
    if (!names) ok = false;
    for (int i = 0; ok && i < n; ++i) {
        // Object i uses slots 2*i for the texture and 2*i+1 for the bump map. Each object needs
        // its own copies because each header frees its names separately.
        names[2 * i] = FileOfFieldAd(dialog, kAttrTexture, &ok);
        if (ok) names[2 * i + 1] = FileOfFieldAd(dialog, kAttrBump, &ok);
    }
    if (!ok) {
        if (names)
            for (int i = 0; i < 2 * n; ++i) free(names[i]);
        free(names);
        return;
    }
    // i counts selected objects only, in the same list order as the counting pass, so it stays
    // below n.
    int i = 0;
    for (HEADER* h = FirstHeader; h; h = h->next) {
        if (!IsSelectedAd(h)) continue;
        h->shine = g_work_ad.shine;
        h->red = g_work_ad.red, h->green = g_work_ad.green, h->blue = g_work_ad.blue;
        h->transparency = g_work_ad.transparency;
        free(h->texture);
        // The header now owns the string; a null slot clears the texture.
        h->texture = names[2 * i];
        free(h->bump);
        h->bump = names[2 * i + 1];
        ++i;
    }
    // Only the array is freed, as the strings belong to the headers now.
    free(names);
    // The change is the document's: Exit, New and Open ask before losing it.
    if (n > 0) DocumentModified = 1;
}

void DrawSwatchAd(const DRAWITEMSTRUCT* d)
{
    HDC hdc = d->hDC;
    HPALETTE old = CubePalette ? SelectPalette(hdc, CubePalette, FALSE) : nullptr;
    if (CubePalette) RealizePalette(hdc);
    HBRUSH brush = CreateSolidBrush(PALETTERGB(g_work_ad.red, g_work_ad.green, g_work_ad.blue));
    HGDIOBJ old_brush = SelectObject(hdc, brush);
    RECT r = d->rcItem;
    // Growing the box by 2 pixels on each side puts the rectangle's outline outside the item, so
    // the colour fills all of it.
    InflateRect(&r, 2, 2);
    Rectangle(hdc, r.left, r.top, r.right, r.bottom);
    // The brush has to be out of the device context before it can be deleted.
    SelectObject(hdc, old_brush);
    DeleteObject(brush);
    if (CubePalette) SelectPalette(hdc, old ? old : (HPALETTE)GetStockObject(DEFAULT_PALETTE), TRUE);
}

void ChooseFileAd(HWND dialog, const char* title, int field)
{
    char path[500] = "";
    // A cancelled choice leaves the field's text as it was.
    if (ChooseBitmapDialog(title, dialog, path)) SetDlgItemText(dialog, field, path);
}

}  // namespace

INT_PTR CALLBACK ObjectAttributesDialogProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam)
{
    switch (msg) {
    case WM_INITDIALOG: return InitAd(dialog);
    case WM_DRAWITEM: DrawSwatchAd(reinterpret_cast<const DRAWITEMSTRUCT*>(lparam)); return TRUE;
    case WM_COMMAND: {
        const int id = LOWORD(wparam);
        switch (id) {
        case IDOK:
            StoreAd(dialog);
            EndDialog(dialog, 1);
            return TRUE;
        case IDCANCEL: EndDialog(dialog, 0); return TRUE;
        case kAttrSwatch:
            // Other notifications from the button must not open the colour editor.
            if (HIWORD(wparam) != BN_CLICKED) return FALSE;
            // The repaint brings a new WM_DRAWITEM, which draws the swatch from the changed
            // g_work_ad.
            if (EditColorRGB(dialog, &g_work_ad.red, &g_work_ad.green, &g_work_ad.blue) == 1)
                InvalidateRect(GetDlgItem(dialog, id), nullptr, TRUE);
            return TRUE;
        case kAttrTextureButton: ChooseFileAd(dialog, "Choose a texture bitmap", kAttrTexture); return TRUE;
        case kAttrBumpButton: ChooseFileAd(dialog, "Choose a bump map", kAttrBump); return TRUE;
        default: return FALSE;
        }
    }
    default: return CubePaletteDialogMessage(dialog, msg, wparam);
    }
}

void RegisterAttributesDialog()
{
    RegisterDialogResource(&kAttributesTemplateAd);
}

int Texture()
{
    DialogBox(AppInstance, "attributes", MainWindow, ObjectAttributesDialogProc);
    return 1;
}

int SetBumpFactor()
{
    double f = BumpFactor;
    // The prompt works on a copy, so a cancelled answer leaves BumpFactor unchanged.
    if (GetReal("Bump Factor", 1, &f) != 0) return 0;
    BumpFactor = f;
    return 1;
}
