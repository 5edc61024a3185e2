// rendertex.cpp - the texture list and the texel and bump lookups.
#include "render/rendertex.h"

#include "core/console.h"
#include "core/frames.h"
#include "core/vecmath.h"
#include "document/object.h"
#include "render/bitmapfile.h"
#include "render/renderbuf.h"
#include "render/renderitems.h"
#include "render/renderstate.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Nearest integer, halves away from zero; -1 for what is no number or out
// of any bitmap's reach, so that it fails the bounds test.
int RoundTexelRendertex(double x)
{
    // Written as a negated comparison so that NaN, which fails every comparison, also gives -1;
    // the limit keeps the cast within int. 2.5 becomes 3 and -2.5 becomes -3.
    if (!(std::fabs(x) < 1e9)) return -1;
    return (int)(x > 0 ? std::floor(x + 0.5) : -std::floor(0.5 - x));
}

// Clamped to [0, 1]; what is no number stays so (and then fails the bounds
// test).
double ClampUnitRendertex(double t)
{
    return t < 0 ? 0 : t > 1 ? 1 : t;
}

const uint8_t* RowOfRendertex(const DIB* dib, uint8_t* const* rows, int y)
{
    // Neither path checks y, so callers must have done the bounds test. Without a row table the
    // row is found by its offset: row 3 of a bitmap with 12 bytes a row starts 36 bytes in.
    return rows ? rows[y] : DIBBits(dib) + (size_t)y * (size_t)DIBRowBytes(dib);
}

// The caller owns the copy and releases it with free; null when memory ran out.
char* CopyNameRendertex(const char* name)
{
    const size_t n = strlen(name) + 1;
    char* copy = (char*)RenderAlloc(n);
    if (copy) memcpy(copy, name, n);
    return copy;
}

TEXTUREENTRY* EntryRendertex(const LIST* list, int i)
{
    // LoadTextures stores the bitmap through this pointer, so it must lead to the entry in the
    // list itself.
    return (TEXTUREENTRY*)GetListItem(list, i);
}

// Appends {copy of name, none}; its index, or -1 without memory.
int AppendNameRendertex(LIST* list, const char* name)
{
    TEXTUREENTRY e = {CopyNameRendertex(name), nullptr};
    if (!e.name) return -1;
    if (!AddListItem(list, &e)) {
        // The entry did not get into the list, so FreeTextures would never reach this name.
        free(e.name);
        return -1;
    }
    return list->count - 1;
}

double BrightnessRendertex(const DIB* dib, uint8_t* const* rows, int x, int y)
{
    int r = 0, g = 0, b = 0;
    GetDIBRowPixel(dib, RowOfRendertex(dib, rows, y), x, &r, &g, &b);
    // 765 is three times 255, so the result runs from 0 to 1: pure red (255, 0, 0) gives one
    // third.
    return (r + g + b) / 765.0;
}

}  // namespace

// Counts uses, not distinct files: an object with both a texture and a bump map adds two, and a
// repeated name counts each time. Null items give 0.
int CountTextureNames(const RENDERITEM* items, int count)
{
    int n = 0;
    for (int i = 0; items && i < count; ++i) {
        const HEADER* h = items[i].object;
        if (!h) continue;
        n += h->texture != nullptr;
        n += h->bump != nullptr;
    }
    return n;
}

void FreeTextures(LIST* list)
{
    if (!list) return;
    for (int i = 0; i < list->count; ++i) {
        TEXTUREENTRY* e = EntryRendertex(list, i);
        free(e->name);
        // Each bitmap hangs on one entry only; entries of repeated names hold null, which free
        // accepts, so nothing is freed twice.
        free(e->bitmap);
    }
    FreeList(list);
}

DIB* TextureBitmap(const LIST* list, int index)
{
    // Items without a texture carry index -1, which is turned away before the list is asked.
    const TEXTUREENTRY* e = list && index >= 0 ? EntryRendertex(list, index) : nullptr;
    return e ? e->bitmap : nullptr;
}

// Works in four steps: list every name, map repeated names to their first entry, redirect the
// items' indices, then read each distinct file. A file that cannot be read only costs its items
// their index; the result is 0 only when memory runs out.
int LoadTextures(LIST* list, RENDERITEM* items, int count)
{
    InitList(list, sizeof(TEXTUREENTRY), kTextureListGrowStep);
    for (int i = 0; i < count; ++i) items[i].texture = items[i].bump = -1;
    // Every texture name, then every bump name: a shared name maps to the
    // first of its entries, whichever kind that is.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < count; ++i) {
            const HEADER* h = items[i].object;
            const char* name = h ? (pass ? h->bump : h->texture) : nullptr;
            if (!name) continue;
            const int at = AppendNameRendertex(list, name);
            if (at < 0) {
                FreeTextures(list);
                for (int j = 0; j < count; ++j) items[j].texture = items[j].bump = -1;
                return 0;
            }
            (pass ? items[i].bump : items[i].texture) = at;
        }
    if (list->count == 0) return 1;
    // Entry i of this array is the index of the first entry with the same name. For "A.bmp",
    // "b.bmp", "a.BMP" it ends as 0, 1, 0.
    int* first = (int*)RenderAlloc(sizeof(int) * (size_t)list->count);
    if (!first) {
        FreeTextures(list);
        for (int j = 0; j < count; ++j) items[j].texture = items[j].bump = -1;
        return 0;
    }
    for (int i = 0; i < list->count; ++i) first[i] = i;
    for (int i = 0; i < list->count; ++i) {
        // An entry already mapped to an earlier one is skipped, so every mapping leads straight to
        // the first entry and never through a chain.
        if (first[i] != i) continue;
        const char* name = EntryRendertex(list, i)->name;
        for (int j = i + 1; j < list->count; ++j)
            if (first[j] == j && strcasecmp(EntryRendertex(list, j)->name, name) == 0) first[j] = i;
    }
    for (int i = 0; i < count; ++i) {
        if (items[i].texture >= 0) items[i].texture = first[items[i].texture];
        if (items[i].bump >= 0) items[i].bump = first[items[i].bump];
    }
    for (int i = 0; i < list->count; ++i) {
        if (first[i] != i) continue;
        TEXTUREENTRY* e = EntryRendertex(list, i);
        e->bitmap = ReadBitmapFile(e->name);
        if (e->bitmap) {
            ConsolePrintf("Loaded a texture: %s\n", e->name);
            continue;
        }
        ConsolePrintf("Could not load texture %s\n", e->name);
        // The indices were redirected above, so comparing with i finds every item that uses this
        // name in whatever letter case. The entry itself stays in the list, which keeps the other
        // indices valid.
        for (int j = 0; j < count; ++j) {
            if (items[j].texture == i) items[j].texture = -1;
            if (items[j].bump == i) items[j].bump = -1;
        }
    }
    free(first);
    return 1;
}

int TextureTexel(const DIB* texture, uint8_t* const* rows, double u, double v, double rgb[3])
{
    u = ClampUnitRendertex(u);
    v = ClampUnitRendertex(v);
    const int w = DIBWidth(texture), h = DIBHeight(texture);
    // Scaling by w - 1 puts u = 1 on the last column. With w = 5, u = 0.6 gives 2.4 and so column
    // 2.
    const int tx = RoundTexelRendertex((w - 1) * u), ty = RoundTexelRendertex((h - 1) * v);
    int r = 0, g = 0, b = 0;
    // The bounds test has to come first: ty indexes the row table. It also stops a NaN coordinate,
    // which was rounded to -1, and a bitmap without columns or rows.
    if (tx < 0 || tx >= w || ty < 0 || ty >= h ||
        !GetDIBRowPixel(texture, RowOfRendertex(texture, rows, ty), tx, &r, &g, &b)) {
        BandMessage(CurrentRenderBand, "out of texture bounds.\n");
        return 0;
    }
    rgb[0] = r;
    rgb[1] = g;
    rgb[2] = b;
    return 1;
}

// Bends n in place: brightness differences between the neighbouring texels tilt it along two axes
// derived from n itself.
int BumpNormal(const DIB* bump, uint8_t* const* rows, double u, double v, double n[3])
{
    u = ClampUnitRendertex(u);
    v = ClampUnitRendertex(v);
    const int w = DIBWidth(bump), h = DIBHeight(bump);
    const int bx = RoundTexelRendertex((w - 1) * u), by = RoundTexelRendertex((h - 1) * v);
    if (bx < 0 || bx >= w || by < 0 || by >= h) {
        BandMessage(CurrentRenderBand, "out of bump map bounds.\n");
        return 0;
    }
    // The border has no neighbour on one side: no gradient there.
    if (bx == 0 || bx == w - 1 || by == 0 || by == h - 1) return 1;
    double t1[3], t2[3];
    // The axes are taken from the unbent normal, before the loop below changes n.
    CplaneAxesFromNormal(n, t1, t2);
    // Half the difference of the two neighbours, the change per texel: 0.8 on the right and 0.4 on
    // the left give 0.2. The border test above guarantees that all four neighbours exist.
    const double du = (BrightnessRendertex(bump, rows, bx + 1, by) -
                       BrightnessRendertex(bump, rows, bx - 1, by)) * 0.5;
    const double dv = (BrightnessRendertex(bump, rows, bx, by + 1) -
                       BrightnessRendertex(bump, rows, bx, by - 1)) * 0.5;
    for (int k = 0; k < 3; ++k) n[k] += du * t1[k] + dv * t2[k];
    // Adding the two axis terms changes the length, so n is brought back to unit length for
    // shading.
    NormalizeOrZero(n);
    return 1;
}
