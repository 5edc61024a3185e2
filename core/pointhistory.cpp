// pointhistory.cpp - the point history and the last point.
#include "core/pointhistory.h"

LIST PointHistory = {};

namespace {

double LastPoint[3] = {0.0, 0.0, 0.0};

}  // namespace

void InitPointHistory()
{
    InitList(&PointHistory, (int)(3 * sizeof(double)), 40);
    LastPoint[0] = LastPoint[1] = LastPoint[2] = 0.0;
}

void FreePointHistory()
{
    FreeList(&PointHistory);
    PointHistory.count = 0;
}

int AddPointHistory(const double* point)
{
    if (PointHistory.element_size == 0) InitList(&PointHistory, (int)(3 * sizeof(double)), 40);
    return AddListItem(&PointHistory, point);
}

void ClearPointHistory()
{
    // The block is kept: the next command's points reuse it.
    PointHistory.count = 0;
}

void SetLastPoint(const double* point)
{
    for (int k = 0; k < 3; ++k) LastPoint[k] = point[k];
}

void GetLastPoint(double* point)
{
    for (int k = 0; k < 3; ++k) point[k] = LastPoint[k];
}
