// class_slots.h - slot bodies the object classes share: the plain answers
// of a class without a plane, a render mesh or shown points, selection by
// the header's bit, and the rectangle, pick and crossing tests of a class
// that draws one display list of lines per viewport.
//
// Every PickDistance answers the squared back-buffer pixel distance that
// HitTestDlines and PointNearPickBox report, so the selection can compare
// the answers of different classes directly.
#pragma once

#include "document/object.h"

int SlotYes(HEADER* h);
int SlotNo(HEADER* h);
int NoPlane(HEADER* h, CPLANE* plane);
int NoMesh(HEADER* h, void* mesh);
// Null outputs, count 0; 0.
int NoPoints(HEADER* h, double** points, uint8_t** selected, int* count);
// Select sets bit 0 of the flags, Unselect clears it; 1.
int SelectFlag(HEADER* h);
int UnselectFlag(HEADER* h);
// CanDelete, GetPlane, GetMesh, the four shown-point slots, Select and
// Unselect of a class that has none of those of its own.
void FillPlainSlots(OBJCLASS* c);

// The end of a selectrgn hit: with select, the class selects the object
// and it is repainted; 1.
int SelectedInRegion(HEADER* h, int select);

// The list's screen box as x0, y0, x1, y1: 1, or 0 (zeros) without a list.
int DlistScreenRect(const DLIST* d, double* rect);
// Each value of the rectangle brought inside the viewport's pixels.
void ClampToViewport(const VIEWPORT* vp, double* rect);
// When the square of the radius around the point meets the object's screen
// rectangle (GetScreenRect), the nearest of the list's lines within the
// radius: 1 with its squared distance, else 0.  Back-buffer pixels.
int PickDlistLines(HEADER* h, VIEWPORT* vp, const DLIST* d, const double* point, double radius,
                   double* distance);
// 1 when a line of the list meets the rectangle given by two opposite
// corners in either order.
int DlistCrossesRect(const DLIST* d, const double* min, const double* max);

// A double as the chunks store it: 8 bytes, IEEE, little-endian.
void PutChunkDouble(uint8_t* at, double v);
double GetChunkDouble(const uint8_t* at);
