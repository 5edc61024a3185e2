// toolbox.cpp - the toolbox and button records, the toolbox list and the
// picture strips.
//
// Every toolbox with buttons keeps a 24-bit strip with a slot for each
// button at all times, so the painter and the picture operations never meet
// a missing strip.  A strip that cannot be widened or remade is kept as it
// was.
#include "palettes/toolbox.h"

#include "core/globals.h"
#include "palettes/layout.h"
#include "palettes/palalloc.h"
#include "render/dither.h"
#include "render/palette.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Newest first, since LinkToolbox adds at the head. The layout uses this order to separate equal
// dock orders.
TOOLBOXREC* ToolboxList = nullptr;
int NextDockOrder = 0;
int TitleHeight = 0;

namespace {

// Shade of a slot without a picture and of the margin around a small one.
constexpr int kGrey = 190;
constexpr int kNameSize = 255;

char* Dup(const char* text)
{
    return PaletteStrDup(text);
}

// Ignores case. A null name matches nothing, not even another null.
bool SameName(const char* a, const char* b)
{
    return a && b && strcasecmp(a, b) == 0;
}

// Also serves half-built buttons, because free accepts null.
void FreeButtonStrings(TOOLBUTTON* b)
{
    free(b->link);
    free(b->title);
    free(b->reserved);
    free(b->left_command);
    free(b->right_command);
}

// Links a button at the head of its owner's list (the end of the display).
void LinkButtonAtHead(TOOLBOXREC* t, TOOLBUTTON* b)
{
    b->owner = t;
    b->prev = nullptr;
    b->next = t->first_button;
    if (t->first_button) t->first_button->prev = b;
    t->first_button = b;
}

// The tail of the list is the first button on display, so display order is walked from here
// through prev.
TOOLBUTTON* LastButton(const TOOLBOXREC* t)
{
    TOOLBUTTON* b = t->first_button;
    while (b && b->next) b = b->next;
    return b;
}

void SetWindowTitleAndRepaint(TOOLBOXREC* t)
{
    if (!t->hwnd) return;
    SetWindowText(t->hwnd, t->name);
    InvalidateRect(t->hwnd, nullptr, TRUE);
}

}  // namespace

TOOLBOXRESOURCES ToolboxResources{};

void LinkToolbox(TOOLBOXREC* t)
{
    if (!t) return;
    t->prev = nullptr;
    t->next = ToolboxList;
    if (ToolboxList) ToolboxList->prev = t;
    ToolboxList = t;
}

// Harmless for a record that is not in the list: it has no neighbours and is not the head.
// Clearing the links makes a second call harmless too.
void UnlinkToolbox(TOOLBOXREC* t)
{
    if (!t) return;
    if (t->prev) t->prev->next = t->next;
    else if (ToolboxList == t) ToolboxList = t->next;
    if (t->next) t->next->prev = t->prev;
    t->prev = t->next = nullptr;
}

TOOLBOXREC* FindToolbox(const char* name)
{
    for (TOOLBOXREC* t = ToolboxList; t; t = t->next)
        if (SameName(t->name, name)) return t;
    return nullptr;
}

int ToolboxNameExists(const char* name)
{
    return FindToolbox(name) != nullptr;
}

int AnyToolboxModified()
{
    for (TOOLBOXREC* t = ToolboxList; t; t = t->next)
        if (t->modified) return 1;
    return 0;
}

int ToolboxCount()
{
    int n = 0;
    for (TOOLBOXREC* t = ToolboxList; t; t = t->next) ++n;
    return n;
}

int ButtonCount(const TOOLBOXREC* t)
{
    int n = 0;
    if (t)
        for (TOOLBUTTON* b = t->first_button; b; b = b->next) ++n;
    return n;
}

// The buffer must hold at least 32 bytes. Names are tried from noname00 upwards, and the first
// free one stays in the buffer.
void DefaultToolboxName(char* buffer)
{
    for (int n = 0; n <= 99; ++n) {
        snprintf(buffer, 32, "noname%2.2d", n);
        if (!ToolboxNameExists(buffer)) return;
    }
    for (int n = 101; n <= 999; ++n) {
        snprintf(buffer, 32, "noname%3.3d", n);
        if (!ToolboxNameExists(buffer)) return;
    }
    // Every numbered name is taken; "noname" may be taken too, and names
    // must stay unique, so count on past the numbered ones.
    snprintf(buffer, 32, "noname");
    for (int n = 1000; ToolboxNameExists(buffer) && n < 100000000; ++n)
        snprintf(buffer, 32, "noname%d", n);
}

// Appends a number even if the present name is free, so the caller decides when it is needed:
// Tools becomes Tools001, or Tools002 if that exists. Button links keep the old name, unlike in
// RenameToolbox.
void MakeToolboxNameUnique(TOOLBOXREC* t)
{
    if (!t || !t->name) return;
    size_t len = strlen(t->name) + 16;
    char* name = static_cast<char*>(PaletteAlloc(len));
    if (!name) return;
    for (int n = 1;; ++n) {
        // The old name is the base on each try, so suffixes do not pile up; it can be freed just
        // after the loop.
        snprintf(name, len, "%s%3.3d", t->name, n);
        if (!ToolboxNameExists(name)) break;
    }
    free(t->name);
    t->name = name;
    SetWindowTitleAndRepaint(t);
}

// Buttons refer to toolboxes by name through link, so links in all toolboxes are changed along
// with the name.
void RenameToolbox(TOOLBOXREC* t, const char* name)
{
    if (!t || !name) return;
    char* fresh = Dup(name);
    if (!fresh) return;
    // Runs while t->name still holds the old name, which is what the links are compared with.
    for (TOOLBOXREC* o = ToolboxList; o; o = o->next)
        for (TOOLBUTTON* b = o->first_button; b; b = b->next)
            if (SameName(b->link, t->name)) SetButtonString(&b->link, name);
    free(t->name);
    t->name = fresh;
    SetWindowTitleAndRepaint(t);
}

// Builds the record, its name and its window, and links it last, so the failure paths have nothing
// to unlink. It relies on zero-filled memory for the fields not set here, such as the empty button
// list.
TOOLBOXREC* NewToolbox()
{
    TOOLBOXREC* t = static_cast<TOOLBOXREC*>(PaletteAlloc(sizeof *t));
    char* name = static_cast<char*>(PaletteAlloc(kNameSize));
    if (!t || !name) {
        free(t);
        free(name);
        return nullptr;
    }
    DefaultToolboxName(name);
    t->name = name;
    t->button_width = t->button_height = 24;
    t->modified = 1;
    // Kept between calls to cascade new windows. With a TitleHeight of 20 they open at 120, 141,
    // 162 and so on, returning to 150 when the next would cross the screen's edge.
    static int next_x = 120, next_y = 120;
    t->hwnd = CreateWindow(ToolboxClassName(), name, WS_POPUP | WS_BORDER | WS_THICKFRAME,
                           next_x, next_y, 100, 100, MainWindow, nullptr, AppInstance, nullptr);
    if (!t->hwnd) {
        free(name);
        free(t);
        return nullptr;
    }
    SetWindowLongPtr(t->hwnd, 0, (LONG_PTR)t);
    // The size rule applies once the record is in the window.
    MoveWindow(t->hwnd, next_x, next_y, 100, 100, FALSE);
    next_x += TitleHeight + 1;
    next_y += TitleHeight + 1;
    if (next_x + 100 > GetSystemMetrics(SM_CXSCREEN) ||
        next_y + 100 > GetSystemMetrics(SM_CYSCREEN))
        next_x = next_y = 150;
    LinkToolbox(t);
    return t;
}

// Frees the record and what it owns but does not destroy the window. Slot 0 is emptied so that a
// window that outlives the record cannot reach freed memory.
void FreeToolbox(TOOLBOXREC* t)
{
    if (!t) return;
    while (t->first_button) DeleteButton(t->first_button);
    UnlinkToolbox(t);
    if (t->bitmap) DeleteObject(t->bitmap);
    free(t->strip);
    if (t->hwnd && IsWindow(t->hwnd)) SetWindowLongPtr(t->hwnd, 0, 0);
    free(t->name);
    free(t);
}

void DestroyAllToolboxes()
{
    TOOLBOXREC* t = ToolboxList;
    while (t) {
        // Read first, because t may be gone by the end of this turn.
        TOOLBOXREC* next = t->next;
        if (t->hwnd) DestroyWindow(t->hwnd);
        else FreeToolbox(t);
        t = next;
    }
}

// The field must be null or a heap string. The copy is made before the old text is freed, so text
// may be the field's own string, and on failure the old value stays and 0 is returned. Null is
// stored as an empty string.
int SetButtonString(char** field, const char* text)
{
    char* fresh = Dup(text);
    if (!fresh) return 0;
    free(*field);
    *field = fresh;
    return 1;
}

// Leaves the five strings null for the caller to fill, unlike NewToolboxButton, which makes them
// empty strings.
TOOLBUTTON* NewButtonRecord(TOOLBOXREC* t)
{
    if (!t) return nullptr;
    TOOLBUTTON* b = static_cast<TOOLBUTTON*>(PaletteAlloc(sizeof *b));
    if (!b) return nullptr;
    b->up = 1;
    // The reader fills in the slot; until then the strip must still cover
    // it, so a grey slot is made now.
    int slot = AddStripImage(t);
    // Without a slot the button is dropped before it is linked, so no listed button lacks a
    // picture.
    if (slot < 0) {
        free(b);
        return nullptr;
    }
    b->image_index = slot;
    UpdateToolboxBitmap(t);
    LinkButtonAtHead(t, b);
    t->modified = 1;
    return b;
}

TOOLBUTTON* NewToolboxButton(TOOLBOXREC* t)
{
    if (!t) return nullptr;
    TOOLBUTTON* b = static_cast<TOOLBUTTON*>(PaletteAlloc(sizeof *b));
    if (!b) return nullptr;
    b->link = Dup("");
    b->title = Dup("");
    b->reserved = Dup("");
    b->left_command = Dup("");
    b->right_command = Dup("");
    // Stays -1 if a string could not be copied, so both failures share one clean-up. The strip is
    // widened last, so a failed string leaves no spare slot.
    int slot = -1;
    if (b->link && b->title && b->reserved && b->left_command && b->right_command)
        slot = AddStripImage(t);
    if (slot < 0) {
        FreeButtonStrings(b);
        free(b);
        return nullptr;
    }
    b->up = 1;
    b->image_index = slot;
    UpdateToolboxBitmap(t);
    LinkButtonAtHead(t, b);
    t->modified = 1;
    return b;
}

// The button's slot stays in the strip and the other indexes remain valid, so image_count may
// exceed ButtonCount until CompactToolboxStrip runs.
void DeleteButton(TOOLBUTTON* b)
{
    if (!b) return;
    TOOLBOXREC* t = b->owner;
    if (b->prev) b->prev->next = b->next;
    else if (t && t->first_button == b) t->first_button = b->next;
    if (b->next) b->next->prev = b->prev;
    FreeButtonStrings(b);
    free(b);
}

// Counts from the tail. For the list C, B, A the display is A, B, C, so A has index 0 and C has 2.
// ButtonAtIndex is the inverse and gives null past the end.
int ButtonDisplayIndex(const TOOLBUTTON* button)
{
    if (!button || !button->owner) return -1;
    int index = 0;
    for (TOOLBUTTON* b = LastButton(button->owner); b; b = b->prev, ++index)
        if (b == button) return index;
    return -1;
}

TOOLBUTTON* ButtonAtIndex(const TOOLBOXREC* t, int index)
{
    if (!t || index < 0) return nullptr;
    TOOLBUTTON* b = LastButton(t);
    while (b && index-- > 0) b = b->prev;
    return b;
}

// Source may belong to another toolbox with another button size, as SetButtonImage fits the
// picture to the target's slot. The copy gets its own strings and slot.
TOOLBUTTON* InsertButtonCopy(TOOLBOXREC* target, TOOLBUTTON* before, const TOOLBUTTON* source)
{
    if (!target || !source) return nullptr;
    TOOLBUTTON* b = static_cast<TOOLBUTTON*>(PaletteAlloc(sizeof *b));
    if (!b) return nullptr;
    *b = *source;
    // The structure copy left the source's pointers in b. All five are replaced before the check,
    // so the clean-up below cannot free the source's strings.
    b->link = Dup(source->link);
    b->title = Dup(source->title);
    b->reserved = Dup(source->reserved);
    b->left_command = Dup(source->left_command);
    b->right_command = Dup(source->right_command);
    int slot = -1;
    if (b->link && b->title && b->reserved && b->left_command && b->right_command)
        slot = AddStripImage(target);
    if (slot < 0) {
        FreeButtonStrings(b);
        free(b);
        return nullptr;
    }
    b->up = 1;
    b->owner = target;
    b->image_index = slot;
    // If the picture cannot be taken the copy is still made, with a grey slot.
    if (DIB* picture = GetButtonImage(source)) {
        SetButtonImage(b, picture);
        free(picture);
    }
    UpdateToolboxBitmap(target);
    if (before && before->owner == target) {
        // Before in display order is after in list order.
        b->prev = before;
        // Inserting X before B in the display A, B, C turns the list C, B, A into C, B, X, A,
        // which shows as A, X, B, C.
        b->next = before->next;
        if (before->next) before->next->prev = b;
        before->next = b;
    } else {
        LinkButtonAtHead(target, b);
    }
    target->modified = 1;
    return b;
}

// Copies the title, commands, reserved text and picture, but leaves link as it was.
void CopyButtonFace(TOOLBUTTON* b, const TOOLBUTTON* source)
{
    if (!b || !source || b == source) return;
    SetButtonString(&b->title, source->title);
    SetButtonString(&b->reserved, source->reserved);
    SetButtonString(&b->left_command, source->left_command);
    SetButtonString(&b->right_command, source->right_command);
    if (DIB* picture = GetButtonImage(source)) {
        SetButtonImage(b, picture);
        free(picture);
    }
    UpdateToolboxBitmap(b->owner);
}

// Adds a grey slot at the right end and returns its index, or -1 with the strip and count
// unchanged. Three 24-pixel slots grow from 72 to 96 pixels and the result is 3. The display
// bitmap is not remade, so callers follow with UpdateToolboxBitmap.
int AddStripImage(TOOLBOXREC* t)
{
    if (!t) return -1;
    DIB* strip;
    if (t->strip && t->image_count > 0) {
        if (DIBBitCount(t->strip) != 24) return -1;
        strip = PaletteWidenDIB(t->strip, t->button_width, kGrey, kGrey, kGrey);
    } else {
        strip = PaletteCreateDIB(t->button_width, t->button_height, 24);
        if (strip) FillDIB(strip, kGrey, kGrey, kGrey);
    }
    if (!strip) return -1;
    free(t->strip);
    t->strip = strip;
    return t->image_count++;
}

// Returns a separate picture that the caller frees. A slot beyond the strip's end yields a black
// picture rather than null.
DIB* GetButtonImage(const TOOLBUTTON* b)
{
    if (!b || !b->owner) return nullptr;
    const TOOLBOXREC* t = b->owner;
    DIB* picture = PaletteCreateDIB(t->button_width, t->button_height, 24);
    if (!picture) return nullptr;
    if (t->strip && DIBBitCount(t->strip) == 24 &&
        (b->image_index + 1) * t->button_width <= DIBWidth(t->strip))
        DIBBlt(picture, 0, 0, t->button_width, t->button_height, t->strip,
               b->image_index * t->button_width, 0);
    return picture;
}

// Changes just the strip; callers finish with UpdateToolboxBitmap, which lets several pictures
// share one conversion.
void SetButtonImage(TOOLBUTTON* b, const DIB* image)
{
    if (!b || !b->owner || !image) return;
    TOOLBOXREC* t = b->owner;
    DIB* strip = t->strip;
    if (!strip || DIBBitCount(strip) != 24 || DIBBitCount(image) != 24) return;
    int w = t->button_width, h = t->button_height;
    int left = b->image_index * w;
    if (b->image_index < 0 || left + w > DIBWidth(strip)) return;
    RECT slot = {left, 0, left + w, h};
    // Clears the old picture, which would otherwise show around a smaller new one.
    SetDIBColorRect(strip, &slot, kGrey, kGrey, kGrey);
    int iw = DIBWidth(image), ih = DIBHeight(image);
    // Each axis is centred or cropped by itself. In a 24-pixel slot a 16-pixel image starts 4
    // pixels in, and a 32-pixel image loses 4 pixels at either side.
    int cw = iw < w ? iw : w, chh = ih < h ? ih : h;
    int dx = iw < w ? (w - iw) / 2 : 0, dy = ih < h ? (h - ih) / 2 : 0;
    int sx = iw > w ? (iw - w) / 2 : 0, sy = ih > h ? (ih - h) / 2 : 0;
    DIBBlt(strip, left + dx, dy, cw, chh, image, sx, sy);
}

// The bitmap is derived from the strip, so this must follow any change to the strip that is to be
// seen.
void UpdateToolboxBitmap(TOOLBOXREC* t)
{
    if (!t) return;
    if (t->bitmap) DeleteObject(t->bitmap);
    t->bitmap = t->strip ? DIBToDisplayBitmap(t->strip, ShadePalette) : nullptr;
}

// Drops the slots of deleted buttons and renumbers the rest in list order. Indexes 3, 2, 0 become
// 0, 1, 2, and a strip of four 24-pixel slots shrinks from 96 to 72.
void CompactToolboxStrip(TOOLBOXREC* t)
{
    if (!t) return;
    int n = ButtonCount(t);
    if (n == 0) {
        free(t->strip);
        t->strip = nullptr;
        if (t->bitmap) DeleteObject(t->bitmap);
        t->bitmap = nullptr;
        t->image_count = 0;
        return;
    }
    if (!t->strip || DIBBitCount(t->strip) != 24) return;
    // Equal width means there are no spare slots, so the present indexes can stay.
    if (DIBWidth(t->strip) == n * t->button_width) return;
    DIB* strip = PaletteCreateDIB(n * t->button_width, t->button_height, 24);
    // Nothing has been changed yet, so the old strip and its indexes still agree.
    if (!strip) return;
    int c = 0;
    int width = DIBWidth(t->strip);
    for (TOOLBUTTON* b = t->first_button; b; b = b->next, ++c) {
        if ((b->image_index + 1) * t->button_width <= width && b->image_index >= 0)
            DIBBlt(strip, c * t->button_width, 0, t->button_width, t->button_height, t->strip,
                   b->image_index * t->button_width, 0);
        else
            FillDIB(strip, kGrey, kGrey, kGrey);  // unreachable with a sound strip
        b->image_index = c;
    }
    free(t->strip);
    t->strip = strip;
    UpdateToolboxBitmap(t);
    t->image_count = n;
}

// Remakes the strip for the new size. What can fail is done before the record changes, so the
// toolbox keeps either its old size with all pictures or the new one.
void SetToolboxButtonSize(TOOLBOXREC* t, int w, int h)
{
    if (!t || w <= 0 || h <= 0) return;
    int fx = GetSystemMetrics(SM_CXFRAME), fy = GetSystemMetrics(SM_CYFRAME);
    if (t->first_button) {
        if (!t->strip || DIBBitCount(t->strip) != 24) return;
        // Sized by image_count, not by the number of buttons, because the indexes are kept and may
        // point past slots left by deleted buttons.
        DIB* strip = PaletteCreateDIB(t->image_count * w, h, 24);
        if (!strip) return;  // the toolbox stays as it was
        FillDIB(strip, kGrey, kGrey, kGrey);
        DIB* old = t->strip;
        // Take every picture at the old size first, then switch.
        int n = ButtonCount(t);
        DIB** pictures = static_cast<DIB**>(PaletteAlloc((size_t)n * sizeof(DIB*)));
        if (!pictures) {
            free(strip);
            return;
        }
        int i = 0;
        bool all = true;
        // Goes on after a failure; the clean-up can free each entry, as failed ones are null.
        for (TOOLBUTTON* b = t->first_button; b; b = b->next)
            if (!(pictures[i++] = GetButtonImage(b))) all = false;
        if (!all) {
            // A picture that could not be kept would be lost: no change.
            for (int k = 0; k < n; ++k) free(pictures[k]);
            free(pictures);
            free(strip);
            return;
        }
        // Strip and button size must switch together, since SetButtonImage finds a slot from both.
        // The pictures were cut out earlier, while the old pair still matched.
        t->strip = strip;
        t->button_width = w;
        t->button_height = h;
        i = 0;
        for (TOOLBUTTON* b = t->first_button; b; b = b->next, ++i) {
            SetButtonImage(b, pictures[i]);
            free(pictures[i]);
        }
        free(pictures);
        free(old);
        UpdateToolboxBitmap(t);
        // A floating window is sized for its grid plus frame and title: 32-pixel buttons in 4
        // columns with a 4-pixel frame need 4 * 36 + 8 = 152 across. A docked one gets its size
        // from LayoutMainWindow.
        if (t->dock_side == 0 && t->hwnd)
            SetWindowPos(t->hwnd, nullptr, 0, 0, (w + 4) * t->columns + 2 * fx,
                         (h + 4) * t->rows + 2 * fy + TitleHeight,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        LayoutMainWindow();
        return;
    }
    // With no buttons there are no pictures to carry over, so the new size is simply stored.
    t->button_width = w;
    t->button_height = h;
    if (t->hwnd)
        SetWindowPos(t->hwnd, nullptr, 0, 0, (w + 4) * t->columns + 2 * fx,
                     (h + 4) * t->rows + 2 * fy + TitleHeight,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}
