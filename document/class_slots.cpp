// class_slots.cpp - slot bodies the object classes share.
#include "document/class_slots.h"

#include "view/hittest.h"

#include <algorithm>
#include <cmath>
#include <cstring>

int SlotYes(HEADER*)
{
    return 1;
}

int SlotNo(HEADER*)
{
    return 0;
}

int NoPlane(HEADER*, CPLANE*)
{
    return 0;
}

int NoMesh(HEADER*, void*)
{
    return 0;
}

int NoPoints(HEADER*, double** points, uint8_t** selected, int* count)
{
    // Each output may be null, so a caller can ask for the count alone.
    if (points) *points = nullptr;
    if (selected) *selected = nullptr;
    if (count) *count = 0;
    return 0;
}

int SelectFlag(HEADER* h)
{
    h->flags |= kHeaderSelected;
    return 1;
}

int UnselectFlag(HEADER* h)
{
    h->flags &= ~kHeaderSelected;
    return 1;
}

// Overwrites these slots without looking at them, so a class assigns its own versions after this
// call; slots not named here keep their values.
void FillPlainSlots(OBJCLASS* c)
{
    c->CanDelete = SlotYes;
    c->GetPlane = NoPlane;
    c->GetMesh = NoMesh;
    c->SetPointsOn = SlotNo;
    c->SetPointsOff = SlotNo;
    c->PointsAreOn = SlotNo;
    c->GetPoints = NoPoints;
    c->PutPoints = NoPoints;
    c->Select = SelectFlag;
    c->Unselect = UnselectFlag;
}

int SelectedInRegion(HEADER* h, int select)
{
    if (select) {
        // Goes through the class's slot and not SelectFlag, so a class with a Select of its own
        // gets its call.
        ClassOf(h)->Select(h);
        PaintObject(h);
    }
    return 1;
}

int DlistScreenRect(const DLIST* d, double* rect)
{
    rect[0] = rect[1] = rect[2] = rect[3] = 0;
    if (!d) return 0;
    rect[0] = d->rect.xmin;
    rect[1] = d->rect.ymin;
    rect[2] = d->rect.xmax;
    rect[3] = d->rect.ymax;
    return 1;
}

void ClampToViewport(const VIEWPORT* vp, double* rect)
{
    // std::clamp needs low <= high, so a viewport of width 0 gives 0 here and not -1; a width of
    // 800 gives 799, the last pixel.
    const double xmax = std::max(vp->Width - 1.0, 0.0), ymax = std::max(vp->Height - 1.0, 0.0);
    rect[0] = std::clamp(rect[0], 0.0, xmax);
    rect[1] = std::clamp(rect[1], 0.0, ymax);
    rect[2] = std::clamp(rect[2], 0.0, xmax);
    rect[3] = std::clamp(rect[3], 0.0, ymax);
}

int PickDlistLines(HEADER* h, VIEWPORT* vp, const DLIST* d, const double* point, double radius,
                   double* distance)
{
    if (!d) return 0;
    double square[4], rect[4];
    SquareAround(point, radius, square);
    ClassOf(h)->GetScreenRect(h, vp, rect);
    // The box test spares the walk over the lines when the object is out of reach.
    if (RectsDisjoint(square, rect)) return 0;
    double d2 = 0;
    if (HitTestDlines(point, radius, d->lines, d->numlines, 1, &d2) < 0) return 0;
    if (distance) *distance = d2;
    return 1;
}

int DlistCrossesRect(const DLIST* d, const double* min, const double* max)
{
    if (!d) return 0;
    const double lo[2] = {std::fmin(min[0], max[0]), std::fmin(min[1], max[1])};
    const double hi[2] = {std::fmax(min[0], max[0]), std::fmax(min[1], max[1])};
    return DlinesCrossRect(lo, hi, d->lines, d->numlines) >= 0;
}

void PutChunkDouble(uint8_t* at, double v)
{
    uint64_t bits;
    memcpy(&bits, &v, sizeof bits);
    // Shifting the value makes the byte order independent of the machine: 1.0 is
    // 0x3FF0000000000000, so at[6] gets 0xF0, at[7] gets 0x3F and the rest 0.
    for (int k = 0; k < 8; ++k) at[k] = (uint8_t)(bits >> (8 * k));
}

double GetChunkDouble(const uint8_t* at)
{
    uint64_t bits = 0;
    // The cast widens the byte before the shift, which reaches 56 bits, more than an int holds.
    for (int k = 0; k < 8; ++k) bits |= (uint64_t)at[k] << (8 * k);
    double v;
    memcpy(&v, &bits, sizeof v);
    return v;
}
