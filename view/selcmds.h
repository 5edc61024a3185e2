// selcmds.h - commands that change the selection as a whole, Delete and
// DeleteAll, and the selection routines the picking code shares with them.
#pragma once

#include "view/select.h"

#include <cstdint>

// Unselects every selected object, repainting each; updates the viewports
// when asked and something changed.  1 when something changed.
int UnselectAll(int update);
int UnselectAllNoUpdate();
void UnselectObject(HEADER* h);
// -1 when the object does not show its points, else its selected points.
int CountSelectedPoints(HEADER* h);
// The point's selection byte, or the object, set or cleared; then repainted.
void SelectCandidate(const SELCANDIDATE* c);
void UnselectCandidate(const SELCANDIDATE* c);
// "w", "c", "all", "none", "invert", "SelectLayer", letter case ignored.
int IsSelectionWord(const char* word);
// Runs a selection word: WindowOrCrossing's result for "w" and "c", 0 for
// the others, -1 for any other word.
int RunSelectionWord(const char* word, int keep);

// One ring of growth: a vertex of a triangle whose selection byte has bit 0
// set marks the triangle's other two vertices with bit 1 (marks of this pass
// do not spread within it); then every marked vertex becomes selected (1).
// triangles: ntri x 3 vertex indices below nverts.
void GrowSelectionRing(const int* triangles, int ntri, uint8_t* selected, int nverts);

// Commands.
int All();
int None();
int Invert();
int WindowSelect();    // "w"
int CrossingSelect();  // "c"
int SelectConnected();
int SelectLayer();
int SelMesh();
int SelPoint();
int SelCurve();
int SelSurface();
int SelSolid();
int SelLight();
int Delete();
int DeleteAll();
