// pointhistory.h - the points picked during the current command and the
// last point picked at all.
//
// Every point input that ends with a point adds it to the history and makes
// it the last point; the point snap offers the history before any object's
// points, and typed relative coordinates start from the last point.  The
// command bracket empties the history after every command; the last point
// stays for the whole run.
#pragma once

#include "core/list.h"

extern LIST PointHistory;  // elements of three doubles, growth step 40

void InitPointHistory();
void FreePointHistory();
// 1 when the point was added, 0 without memory.
int AddPointHistory(const double* point);
void ClearPointHistory();
void SetLastPoint(const double* point);
void GetLastPoint(double* point);
