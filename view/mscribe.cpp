// mscribe.cpp - the digitizer arm while its library is not loaded.
#include "view/mscribe.h"

int MscribeIsActive()
{
    return 0;
}

UINT MscribeNotifyMsg()
{
    return 0;
}

int GetMscribePoint(double* point)
{
    (void)point;
    return 0;
}

int MscribePointReady()
{
    return 0;
}

void ResetMscribePoint() {}
