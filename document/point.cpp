// point.cpp - the point class and the Point command.
#include "document/point.h"

#include "core/console.h"
#include "core/settings.h"
#include "document/attribute.h"
#include "document/class_slots.h"
#include "document/layer.h"
#include "render/printflag.h"
#include "view/draw.h"
#include "view/getpoint.h"
#include "view/hittest.h"
#include "view/projection.h"
#include "view/raster_layer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The cast holds because header is the first member of POINTOBJ, so both share one address.
// Nothing here checks the class, so h must be a header made by NewPointObject; code that may hold
// another class goes through PointLocation, which checks.
POINTOBJ* AsPoint(HEADER* h)
{
    return reinterpret_cast<POINTOBJ*>(h);
}

// Unlinking comes before free because the links live inside the block being freed. Strings and
// attributes are not touched here, since FreeObject releases them before it calls this slot.
int FreePoint(HEADER* h)
{
    UnhookObject(h);
    free(AsPoint(h));
    return 1;
}

void NoDlist(HEADER*, VIEWPORT*) {}

// A point keeps no display list, so there is nothing that could fail to be rebuilt and the answer
// is success.
int NoRegen(HEADER*, VIEWPORT*)
{
    return 1;
}

// Empty because the marker is drawn in the highlighted pass, for selected and unselected points
// alike. It returns 1, since 0 would tell the caller that the user interrupted.
int NoDraw(HEADER*, VIEWPORT*, INTERRUPTFN)
{
    return 1;
}

// The location, layer, colours and shine are carried over. Of the flags just the selection bit is
// taken, so a copy of a header in the undo pool does not claim to be in the pool too.
HEADER* CopyPoint(HEADER* h)
{
    HEADER* copy = NewPointObject(AsPoint(h)->location);
    if (!copy) return nullptr;
    copy->layer = h->layer;
    copy->red = h->red;
    copy->green = h->green;
    copy->blue = h->blue;
    copy->shine = h->shine;
    copy->flags |= h->flags & kHeaderSelected;
    return copy;
}

// The dot annotation: the text in white on a black disc just larger than
// the text, centred on the point, drawn on the back buffer's memory DC
// (window-style pixels, y down).
void DrawAnnotationDot(HEADER* h, VIEWPORT* vp, const ATTRIBUTE* dot)
{
    double xy[2];
    // ScreenYFactor is shared state that the projection reads. It is set for this one call and put
    // back before the early return below, or later projections would come out in the wrong
    // vertical direction.
    ScreenYFactor = -1.0;
    int on = ProjectPointToScreen(AsPoint(h)->location, xy, vp);
    ResetScreenYFlip();
    // Written so that a pixel that is not a number is outside too.
    const double* box = vp->clipbox;
    if (!on || !(xy[0] >= box[0] && xy[0] <= box[2] && xy[1] >= box[1] && xy[1] <= box[3])) return;
    // The value is meant to hold its NUL, but a block from a file may not.
    int len = 0;
    const char* text = static_cast<const char*>(dot->value);
    if (text)
        while (len < dot->size && text[len]) ++len;
    // With no text the extent stays 0 by 0, which still gives a small disc: half is 2, so it is
    // five pixels across.
    SIZE extent{0, 0};
    if (len) GetTextExtentPoint32(vp->memdc, text, len, &extent);
    int d = std::max<int>(extent.cx, extent.cy);
    int x = (int)std::floor(xy[0] + 0.5), y = (int)std::floor(xy[1] + 0.5);
    // The larger side of the text sets the size. For a text of 40 by 16 pixels d is 40 and half is
    // 22, so the disc spans x - 22 to x + 22. The + 1 in the calls below is there because GDI
    // leaves out the right and bottom edges.
    int half = d / 2 + 2;
    HGDIOBJ old_brush = SelectObject(vp->memdc, GetStockObject(BLACK_BRUSH));
    HGDIOBJ old_pen = SelectObject(vp->memdc, GetStockObject(BLACK_PEN));
    Ellipse(vp->memdc, x - half, y - half, x + half + 1, y + half + 1);
    if (len) {
        COLORREF old_colour = SetTextColor(vp->memdc, RGB(255, 255, 255));
        int old_mode = SetBkMode(vp->memdc, TRANSPARENT);
        RECT r{x - half, y - half, x + half + 1, y + half + 1};
        DrawText(vp->memdc, text, len, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        SetBkMode(vp->memdc, old_mode);
        SetTextColor(vp->memdc, old_colour);
    }
    // The DC outlives this call, so its former pen and brush go back. The stock objects selected
    // meanwhile need no deletion.
    if (old_pen) SelectObject(vp->memdc, old_pen);
    if (old_brush) SelectObject(vp->memdc, old_brush);
}

// Serves both selection states, choosing the colour from the flag. A point may have a dot and an
// arrow together; the plain marker appears when it has neither. A dot outside the clip box draws
// nothing, and the marker does not take its place.
int DrawPointObject(HEADER* h, VIEWPORT* vp, INTERRUPTFN)
{
    if (!vp || vp->disabled || !IsObjectVisible(h)) return 1;
    SetRasterTarget(vp);
    SetRasterValue((uint8_t)((h->flags & kHeaderSelected) ? SelectIndex : ObjectColorIndex(h)));
    const ATTRIBUTE* dot = FindAttribute(h, kAnnotateDot);
    const ATTRIBUTE* arrow = FindAttribute(h, kAnnotateArrow);
    if (dot) DrawAnnotationDot(h, vp, dot);
    if (arrow) {
        HGDIOBJ old = SelectObject(vp->memdc, GetStockObject(BLACK_BRUSH));
        DrawAnnotationArrow(h, vp, 1, 10.0);
        if (old) SelectObject(vp->memdc, old);
    }
    if (!dot && !arrow) DrawPoint(vp, AsPoint(h)->location, 1);
    return 1;
}

int DrawTransformedPoint(HEADER* h, VIEWPORT* vp, INTERRUPTFN, POINTMAPFN map, void* data, int, int)
{
    if (!vp) return 1;
    double p[3];
    // The map works on a local copy, so a preview leaves the stored location alone. Input and
    // output are the same array here, so a map must read its input before it overwrites it.
    memcpy(p, AsPoint(h)->location, sizeof p);
    if (map) map(p, p, data);
    // The dynamic pen is the current layer's (as with every rubber band);
    // a printed point keeps the printer's pen and brush.
    HPEN pen = PrintingFlag ? nullptr : (h->flags & kHeaderSelected) ? SelectPen : GetLayerPen();
    // A null pen means that nothing is selected and nothing needs restoring, which is how a
    // printed point keeps the DC's own pen.
    HGDIOBJ old_pen = pen ? SelectObject(vp->hdc, pen) : nullptr;
    HGDIOBJ old_brush = PrintingFlag ? nullptr : SelectObject(vp->hdc, GetStockObject(WHITE_BRUSH));
    DrawPoint(vp, p, 2);
    if (old_brush) SelectObject(vp->hdc, old_brush);
    if (old_pen) SelectObject(vp->hdc, old_pen);
    return 1;
}

// Back-buffer pixel of the point, 0 when it cannot be projected.
int ProjectPoint(HEADER* h, VIEWPORT* vp, double xy[2])
{
    return vp ? ProjectPointToScreen(AsPoint(h)->location, xy, vp) : 0;
}

// Unlike PointInRect, this expects min and max already in order; swapped corners would reject the
// point. The rectangle is tested before the region, and SelectedInRegion then decides what a hit
// does to the object.
int SelectPointInRegion(HEADER* h, VIEWPORT* vp, void* region, const double* min, const double* max,
                        int select)
{
    double xy[2];
    if (!ProjectPoint(h, vp, xy)) return 0;
    if (xy[0] < min[0] || xy[0] > max[0] || xy[1] < min[1] || xy[1] > max[1]) return 0;
    // Regions are tested in whole pixels. floor rounds down on both sides of zero, so 12.9 becomes
    // 12 and -0.3 becomes -1, where a bare cast would give 0.
    if (!PtInRegion(static_cast<HRGN>(region), (int)std::floor(xy[0]), (int)std::floor(xy[1])))
        return 0;
    return SelectedInRegion(h, select);
}

// Both corners are the location itself, so the box has no size but still counts as valid.
int PointBox(HEADER* h, BBOX* box)
{
    memcpy(box->min, AsPoint(h)->location, sizeof box->min);
    memcpy(box->max, AsPoint(h)->location, sizeof box->max);
    box->valid = 1;
    return 1;
}

// The rectangle reaches 4 pixels to each side of the point. In a viewport 800 wide, a point at x =
// 802 starts at 798 and is kept, while one at 804 starts at 800, beyond 799, and is dropped. A
// dropped or unprojectable point leaves four zeros and still returns 1.
int PointScreenRect(HEADER* h, VIEWPORT* vp, double* rect)
{
    double xy[2];
    rect[0] = rect[1] = rect[2] = rect[3] = 0;
    if (!ProjectPoint(h, vp, xy)) return 1;
    double r[4] = {xy[0] - 4, xy[1] - 4, xy[0] + 4, xy[1] + 4};
    if (r[2] < 0 || r[0] > vp->Width - 1 || r[3] < 0 || r[1] > vp->Height - 1) return 1;
    ClampToViewport(vp, r);
    memcpy(rect, r, sizeof r);
    return 1;
}

int CanTransformPoint(HEADER*, POINTMAPFN, void*, int)
{
    return 1;
}

int TransformPoint(HEADER* h, POINTMAPFN map, void* data, int, int)
{
    // Maps in place, so the map must accept the same array as input and output. No display list
    // needs rebuilding afterwards.
    if (map) map(AsPoint(h)->location, AsPoint(h)->location, data);
    return 1;
}

// The scene chunk: x, y, z as IEEE doubles, little-endian.
int PointChunk(HEADER* h, void** block, long* size)
{
    *block = nullptr;
    *size = 0;
    // The three doubles land at offsets 0, 8 and 16 of the 24 bytes. The block passes to the
    // caller; when memory runs out, the caller finds a null block and a size of 0.
    auto* bytes = static_cast<uint8_t*>(malloc(kPointChunkSize));
    if (!bytes) return 0;
    for (int i = 0; i < 3; ++i) PutChunkDouble(bytes + 8 * i, AsPoint(h)->location[i]);
    *block = bytes;
    *size = kPointChunkSize;
    return 1;
}

HEADER* ReadPointChunk(void* chunk)
{
    const CHUNK* c = static_cast<const CHUNK*>(chunk);
    // The size must match exactly before a byte is read, so the loop below stays inside the data.
    if (!c || c->chunksize != (uint32_t)kPointChunkSize || !c->data) {
        ConsolePrintf("Bogus Point Chunk!\n");
        return nullptr;
    }
    const auto* bytes = static_cast<const uint8_t*>(c->data);
    double p[3];
    for (int i = 0; i < 3; ++i) {
        p[i] = GetChunkDouble(bytes + 8 * i);
        // An infinity or NaN from a file would otherwise reach the projection and the pixel
        // conversions.
        if (!std::isfinite(p[i])) {
            ConsolePrintf("Bogus Point Chunk!\n");
            return nullptr;
        }
    }
    return NewPointObject(p);
}

// The pick test of a point's box (the pick box of the selection tests).
int PickPoint(HEADER* h, VIEWPORT* vp, const double* click, double radius, double* distance)
{
    double xy[2];
    if (!ProjectPoint(h, vp, xy)) return 0;
    return PointNearPickBox(xy, vp, click, radius, distance);
}

int PointInRect(HEADER* h, VIEWPORT* vp, const double* min, const double* max)
{
    double xy[2];
    if (!ProjectPoint(h, vp, xy)) return 0;
    // The corners may come in either order: a drag from x = 300 back to 120 is tested as 120 to
    // 300, edges included.
    double x0 = std::min(min[0], max[0]), x1 = std::max(min[0], max[0]);
    double y0 = std::min(min[1], max[1]), y1 = std::max(min[1], max[1]);
    return xy[0] >= x0 && xy[0] <= x1 && xy[1] >= y0 && xy[1] <= y1;
}

}  // namespace

int RegisterPointClass()
{
    if (!ObjectClasses || ObjectClassCount >= kMaxObjectClasses) return 0;
    // The name is copied before an index is taken, so running out of memory does not use up a
    // place in the table.
    char* name = strdup("Point");
    if (!name) return 0;
    PointClassIndex = NewObjectClass();
    OBJCLASS* c = &ObjectClasses[PointClassIndex];
    c->name = name;
    // The general slots are filled first so that the assignments below replace them.
    FillPlainSlots(c);
    c->Free = FreePoint;
    c->FreeDlist = NoDlist;
    c->MakeCopy = CopyPoint;
    c->ClearDlist = NoDlist;
    c->RegenDlist = NoRegen;
    c->DrawNormal = NoDraw;
    c->DrawHighlighted = DrawPointObject;
    c->DrawTransformed = DrawTransformedPoint;
    c->selectrgn = SelectPointInRegion;
    c->GetBox = PointBox;
    c->GetScreenRect = PointScreenRect;
    c->CanTransform = CanTransformPoint;
    c->Transform = TransformPoint;
    c->makechunk = PointChunk;
    c->ReadChunk = ReadPointChunk;
    c->PickDistance = PickPoint;
    c->selectrect = PointInRect;
    return 1;
}

// calloc leaves the links, strings, attributes and flags at zero, which makes the point unlinked
// and unselected. Until the class is registered the answer is null. location must hold three
// doubles, which are copied.
HEADER* NewPointObject(const double* location)
{
    if (PointClassIndex < 0) return nullptr;
    auto* p = static_cast<POINTOBJ*>(calloc(1, sizeof(POINTOBJ)));
    if (!p) return nullptr;
    p->header.class_index = (int16_t)PointClassIndex;
    p->header.layer = CurrentLayer;
    p->header.red = p->header.green = p->header.blue = 255;
    memcpy(p->location, location, sizeof p->location);
    return &p->header;
}

// The pointer leads into the object: it shows later transforms and must not be used after the
// object is freed.
const double* PointLocation(const HEADER* h)
{
    if (!h || PointClassIndex < 0 || h->class_index != PointClassIndex) return nullptr;
    return reinterpret_cast<const POINTOBJ*>(h)->location;
}

int PointCommand()
{
    GETPOINT gp;
    InitGetPoint(&gp);
    // A non-zero result from the request ends the command before an object is made.
    if (GetPoint(&gp) != 0) return 0;
    AddHeader(NewPointObject(gp.point));
    return 1;
}
