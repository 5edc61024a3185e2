// spotlight.cpp - the spotlight class.
#include "document/spotlight.h"

#include "core/console.h"
#include "core/project_lines.h"
#include "core/rects.h"
#include "core/settings.h"
#include "document/class_slots.h"
#include "document/layer.h"
#include "document/point.h"
#include "render/printflag.h"
#include "view/dlist.h"
#include "view/draw.h"
#include "view/hittest.h"
#include "view/raster_layer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Implements an object class shaped as a cone: a circle in a plane, and an apex at the cone's
// height along the plane's normal. Line segments in space are built from the cone, regeneration
// projects them into a display list for a viewport, and painting, picking and selection read that
// list. A changed cone therefore needs its segments changed with it, then a regeneration, before
// screen and picks follow. Registration must come first, since creation refuses while the index is
// -1. Chunks carry the cone and the hotspot; the segments are rebuilt on reading.
int SpotlightClassIndex = -1;

namespace {

// The circle is drawn as 30 chords. Four side lines follow them, so an object's segment array
// needs room for at least 34 entries.
constexpr int kCircleSegments = 30;

// Relies on the header lying at the start of SPOTLIGHTOBJ and on h being of this class;
// SpotlightOf is the checked way in.
SPOTLIGHTOBJ* AsSpot(HEADER* h)
{
    return reinterpret_cast<SPOTLIGHTOBJ*>(h);
}

// The viewport's list, null without one.
DLIST* ListOf(HEADER* h, VIEWPORT* vp)
{
    return vp ? FindDlist(AsSpot(h)->dlists, vp) : nullptr;
}

// The header is unlinked while its links can still be read, and the lists and segments go before
// s, which holds the pointers to them.
int FreeSpotlight(HEADER* h)
{
    SPOTLIGHTOBJ* s = AsSpot(h);
    UnhookObject(h);
    FreeDlists(&s->dlists);
    free(s->segments);
    free(s);
    return 1;
}

void FreeSpotlightDlist(HEADER* h, VIEWPORT* vp)
{
    FreeDlistForViewport(&AsSpot(h)->dlists, vp);
}

// The segments are not copied but built afresh from the cone, so the copy shares no memory with
// the original. It starts without display lists and needs a regeneration before it can be painted.
HEADER* CopySpotlight(HEADER* h)
{
    SPOTLIGHTOBJ* s = AsSpot(h);
    HEADER* copy = NewSpotlightObject(&s->cone);
    if (!copy) return nullptr;
    copy->flags |= h->flags & kHeaderSelected;
    copy->layer = h->layer;
    copy->red = h->red;
    copy->green = h->green;
    copy->blue = h->blue;
    copy->shine = h->shine;
    AsSpot(copy)->hotspot = s->hotspot;
    return copy;
}

void ClearSpotlightDlist(HEADER* h, VIEWPORT* vp)
{
    if (DLIST* d = FindDlist(AsSpot(h)->dlists, vp)) ClearDlistContents(d);
}

int RegenSpotlightDlist(HEADER* h, VIEWPORT* vp)
{
    SPOTLIGHTOBJ* s = AsSpot(h);
    DLIST* d = vp ? FindOrNewDlist(&s->dlists, vp, s->nsegments, 0) : nullptr;
    // An existing list may be too short. With room for 20 lines and 34 segments, it grows by the
    // missing 14; if that fails, the regeneration is reported as failed.
    if (d && d->maxlines < s->nsegments && !GrowDlistLines(d, s->nsegments - d->maxlines))
        d = nullptr;
    if (!d) {
        ConsolePrintf("Couldn't get a dlist for a cone object.\n");
        return 0;
    }
    // Clearing comes before the visibility test, so a hidden object ends up with an empty list and
    // not with its old lines, which picking would still find.
    ClearDlistContents(d);
    if (IsObjectVisible(h)) {
        int n = 0;
        ProjectLinesToScreen(vp, s->segments, d->lines, s->nsegments, &n);
        // The count comes from the projection, not from nsegments, so the loops over the list stop
        // at the lines actually written.
        d->numlines = n;
    }
    DlineBounds(d->lines, d->numlines, &d->rect);
    return 1;
}

// The list's lines in the back buffer, in the selection colour when the
// object is selected, else in its layer's.
int PaintLines(HEADER* h, VIEWPORT* vp, bool selected)
{
    if (!vp || vp->disabled || !IsObjectVisible(h)) return 1;
    // The normal and the highlighted slot both come here, and this test lets one of them draw. A
    // selected object is skipped in the normal pass and painted in the highlighted one.
    if (((h->flags & kHeaderSelected) != 0) != selected) return 1;
    DLIST* d = FindDlist(AsSpot(h)->dlists, vp);
    if (!d) {
        ConsolePrintf("Couldn't find  dlist to paint a spotlight\n");
        // A missing list still returns 1, because 0 is reserved for an interrupted drawing.
        return 1;
    }
    SetRasterTarget(vp);
    SetRasterValue((uint8_t)(selected ? SelectIndex : ObjectColorIndex(h)));
    for (int i = 0; i < d->numlines; ++i) RasterLine(&d->lines[i].x1);
    return 1;
}

int DrawSpotlightNormal(HEADER* h, VIEWPORT* vp, INTERRUPTFN)
{
    return PaintLines(h, vp, false);
}

int DrawSpotlightHighlighted(HEADER* h, VIEWPORT* vp, INTERRUPTFN)
{
    return PaintLines(h, vp, true);
}

// The preview of a map on the viewport's window.
int DrawSpotlightTransformed(HEADER* h, VIEWPORT* vp, INTERRUPTFN interrupt, POINTMAPFN map,
                             void* data, int kind, int mirrored)
{
    if (kind != 1 || !vp) return 1;
    if (interrupt && interrupt()) return 0;
    // The map is applied to a copy of the cone, so the preview changes neither the object nor its
    // display lists.
    CYLINDERREC cone = AsSpot(h)->cone;
    if (map) XformConeFrame(&cone, map, data, mirrored);
    // Printed, the cone keeps the printer's pen.
    HPEN pen = PrintingFlag ? nullptr : (h->flags & kHeaderSelected) ? SelectPen : GetLayerPen();
    HGDIOBJ old_pen = pen ? SelectObject(vp->hdc, pen) : nullptr;
    DrawCone(vp, &cone, 2);
    if (old_pen) SelectObject(vp->hdc, old_pen);
    return 1;
}

int SelectSpotlightInRegion(HEADER* h, VIEWPORT* vp, void* region, const double* min,
                            const double* max, int select)
{
    DLIST* d = ListOf(h, vp);
    if (!d) return 0;
    // One hit from either test is enough, and both return a negative number for none. A null
    // region leaves the decision to the rectangle.
    bool hit = (region && DlinesInRegion(static_cast<HRGN>(region), d->lines, d->numlines) >= 0) ||
               DlinesCrossRect(min, max, d->lines, d->numlines) >= 0;
    if (!hit) return 0;
    return SelectedInRegion(h, select);
}

int SpotlightBox(HEADER* h, BBOX* box)
{
    SQUAREREC square;
    SquareAroundCircle(&square, &AsSpot(h)->cone);
    BOXREC rec = {square.rect.frame, square.rect.width, square.rect.height, square.extra};
    BoxRecordBBox(box, &rec);
    return 1;
}

int SpotlightScreenRect(HEADER* h, VIEWPORT* vp, double* rect)
{
    return DlistScreenRect(ListOf(h, vp), rect);
}

// Must agree with TransformSpotlight, which refuses the same kinds, and with the preview, which
// draws nothing for them.
int CanTransformSpotlight(HEADER*, POINTMAPFN, void*, int kind)
{
    return kind == 1;
}

int TransformSpotlight(HEADER* h, POINTMAPFN map, void* data, int kind, int mirrored)
{
    if (kind != 1) return 0;
    if (!map) return 1;
    SPOTLIGHTOBJ* s = AsSpot(h);
    XformConeFrame(&s->cone, map, data, mirrored);
    // The segments are mapped point by point, in place, to stay in step with the cone. The display
    // lists keep the old lines until RegenDlist runs.
    for (int i = 0; i < s->nsegments; ++i) {
        map(s->segments[i], s->segments[i], data);
        map(s->segments[i] + 3, s->segments[i] + 3, data);
    }
    return 1;
}

// The cone's eleven numbers in record order, then the hotspot.
void ConeNumbers(CYLINDERREC* cone, double* hotspot, double* v[12])
{
    // Both the writer and the reader go through this table of pointers, so the order in the file
    // is set in one place. Changing it would make existing chunks read wrongly. With 8 bytes a
    // number, the radius lies at offset 72, the height at 80 and the hotspot at 88.
    CPLANE& f = cone->circle.frame;
    for (int k = 0; k < 3; ++k) {
        v[k] = &f.origin[k];
        v[3 + k] = &f.xaxis[k];
        v[6 + k] = &f.yaxis[k];
    }
    v[9] = &cone->circle.radius;
    v[10] = &cone->height;
    v[11] = hotspot;
}

int SpotlightChunk(HEADER* h, void** block, long* size)
{
    *block = nullptr;
    *size = 0;
    auto* bytes = static_cast<uint8_t*>(malloc(kSpotlightChunkSize));
    if (!bytes) return 0;
    SPOTLIGHTOBJ* s = AsSpot(h);
    double* v[12];
    ConeNumbers(&s->cone, &s->hotspot, v);
    for (int i = 0; i < 12; ++i) PutChunkDouble(bytes + 8 * i, *v[i]);
    *block = bytes;
    *size = kSpotlightChunkSize;
    return 1;
}

bool Finite3(const double* p)
{
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// A file's numbers reach the projection's integer pixels: the axes must
// give a normal, and every point made from them must be finite.
bool HasNormal(const CYLINDERREC& cone)
{
    const CPLANE& f = cone.circle.frame;
    double n[3];
    // Parallel axes such as (1,0,0) and (2,0,0) give a zero normal. Axes that are finite but huge,
    // such as (1e200,0,0) and (0,1e200,0), overflow to an infinite one. Both are refused, as the
    // apex is placed along this normal.
    CrossProduct(f.xaxis, f.yaxis, n);
    return Finite3(n) && !IsZeroVector(n);
}

bool FiniteSegments(const SPOTLIGHTOBJ* s)
{
    for (int i = 0; i < s->nsegments; ++i)
        if (!Finite3(s->segments[i]) || !Finite3(s->segments[i] + 3)) return false;
    return true;
}

HEADER* ReadSpotlightChunk(void* chunk)
{
    const CHUNK* c = static_cast<const CHUNK*>(chunk);
    // The checks run from left to right, so a null chunk is not read, and the size is known to
    // match before the numbers are taken.
    bool ok = c && c->chunksize == (uint32_t)kSpotlightChunkSize && c->data;
    CYLINDERREC cone{};
    double hotspot = 0;
    if (ok) {
        const auto* bytes = static_cast<const uint8_t*>(c->data);
        double* v[12];
        ConeNumbers(&cone, &hotspot, v);
        // The loop ends at the first number that is not finite; the cone is then partly filled,
        // but it is dropped with the chunk.
        for (int i = 0; i < 12 && ok; ++i) {
            *v[i] = GetChunkDouble(bytes + 8 * i);
            ok = std::isfinite(*v[i]);
        }
        ok = ok && HasNormal(cone);
    }
    HEADER* h = nullptr;
    if (ok) {
        h = NewSpotlightObject(&cone);
        if (!h) return nullptr;  // out of memory: not the chunk's fault
        // Finite input can still overflow once points are made from it: an origin of 1e308 plus a
        // radius of 1e308 along a unit axis exceeds the largest double. This can be seen only
        // after the segments are built, so the new object is freed again.
        if (!FiniteSegments(AsSpot(h))) {
            FreeSpotlight(h);
            h = nullptr;
            ok = false;
        }
    }
    if (!ok) {
        ConsolePrintf("Bogus Spotlight Chunk\n");
        return nullptr;
    }
    // Set last, because NewSpotlightObject gives a new object a hotspot of 0.5.
    AsSpot(h)->hotspot = hotspot;
    return h;
}

int SpotlightPlane(HEADER* h, CPLANE* plane)
{
    *plane = AsSpot(h)->cone.circle.frame;
    return 1;
}

// point: back-buffer pixels (the selection code has flipped the click).
int PickSpotlight(HEADER* h, VIEWPORT* vp, const double* point, double radius, double* distance)
{
    return PickDlistLines(h, vp, ListOf(h, vp), point, radius, distance);
}

int SpotlightInRect(HEADER* h, VIEWPORT* vp, const double* min, const double* max)
{
    return DlistCrossesRect(ListOf(h, vp), min, max);
}

}  // namespace

// segments must have room for 34 entries, each a start point followed by an end point. The order
// is fixed: the circle's chords first, then the four sides.
void SpotlightSegments(const CYLINDERREC* cone, double (*segments)[6])
{
    const CPLANE& f = cone->circle.frame;
    const double r = cone->circle.radius;
    double circle[kCircleSegments][3];
    CirclePoints(&cone->circle, circle, kCircleSegments);
    for (int k = 0; k < kCircleSegments; ++k) {
        memcpy(segments[k], circle[k], sizeof circle[k]);
        // The remainder closes the circle: chord 29 runs from point 29 back to point 0.
        memcpy(segments[k] + 3, circle[(k + 1) % kCircleSegments], sizeof circle[k]);
    }
    double apex[3];
    PointAlongCplaneNormal(&f, cone->height, apex);
    // The sides start where the circle meets its own axes, at +x, +y, -x and -y times the radius,
    // and end at the apex.
    const double signs[4][2] = {{r, 0}, {0, r}, {-r, 0}, {0, -r}};
    for (int q = 0; q < 4; ++q) {
        double* s = segments[kCircleSegments + q];
        PointAlong2Vectors(f.origin, f.xaxis, signs[q][0], f.yaxis, signs[q][1], s);
        memcpy(s + 3, apex, sizeof apex);
    }
}

HEADER* NewSpotlightObject(const CYLINDERREC* cone)
{
    if (SpotlightClassIndex < 0 || !cone) return nullptr;
    auto* s = static_cast<SPOTLIGHTOBJ*>(calloc(1, sizeof(SPOTLIGHTOBJ)));
    if (!s) return nullptr;
    // The segments have their own block, owned by the object. If it cannot be had, the half-made
    // object is freed, so the caller gets a complete spotlight or null.
    s->segments = static_cast<double(*)[6]>(calloc(kSpotlightSegments, sizeof *s->segments));
    if (!s->segments) {
        free(s);
        return nullptr;
    }
    s->header.class_index = (int16_t)SpotlightClassIndex;
    s->header.layer = CurrentLayer;
    s->header.red = s->header.green = s->header.blue = 255;
    s->cone = *cone;
    // The stored height is kept from being negative. With x = (1,0,0), y = (0,1,0) and height -5,
    // the normal is +z and the apex lies at z = -5. Afterwards x is (-1,0,0), the normal is -z and
    // the height is 5, which gives the same apex. This must precede SpotlightSegments, which reads
    // the stored cone.
    if (s->cone.height < 0) {
        // Negating x turns the normal over: the apex stays on its side.
        s->cone.height = -s->cone.height;
        for (double& x : s->cone.circle.frame.xaxis) x = -x;
    }
    s->hotspot = 0.5;
    s->nsegments = kSpotlightSegments;
    SpotlightSegments(&s->cone, s->segments);
    return &s->header;
}

// Gives null for a null header, for another class, and before registration, so a caller can use it
// as a class test.
SPOTLIGHTOBJ* SpotlightOf(HEADER* h)
{
    if (!h || SpotlightClassIndex < 0 || h->class_index != SpotlightClassIndex) return nullptr;
    return AsSpot(h);
}

int RegisterSpotlightClass()
{
    if (!ObjectClasses || ObjectClassCount >= kMaxObjectClasses) return 0;
    char* name = strdup("Spotlight");
    if (!name) return 0;
    // The table was checked for room above because NewObjectClass leaves that to its caller. From
    // here on NewSpotlightObject can make objects.
    SpotlightClassIndex = NewObjectClass();
    OBJCLASS* c = &ObjectClasses[SpotlightClassIndex];
    c->name = name;
    FillPlainSlots(c);
    c->Free = FreeSpotlight;
    c->FreeDlist = FreeSpotlightDlist;
    c->MakeCopy = CopySpotlight;
    c->ClearDlist = ClearSpotlightDlist;
    c->RegenDlist = RegenSpotlightDlist;
    c->DrawNormal = DrawSpotlightNormal;
    c->DrawHighlighted = DrawSpotlightHighlighted;
    c->DrawTransformed = DrawSpotlightTransformed;
    c->selectrgn = SelectSpotlightInRegion;
    c->GetBox = SpotlightBox;
    c->GetScreenRect = SpotlightScreenRect;
    c->CanTransform = CanTransformSpotlight;
    c->Transform = TransformSpotlight;
    c->makechunk = SpotlightChunk;
    c->ReadChunk = ReadSpotlightChunk;
    c->GetPlane = SpotlightPlane;
    c->PickDistance = PickSpotlight;
    c->selectrect = SpotlightInRect;
    return 1;
}
