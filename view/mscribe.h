// mscribe.h - the digitizer arm that can stand in for the mouse during
// point input.  The arm's library is not loaded by this program yet, so the
// arm is never active and no notification arrives.
#pragma once

#include "platform/win.h"

int MscribeIsActive();
UINT MscribeNotifyMsg();
int GetMscribePoint(double* point);
int MscribePointReady();
void ResetMscribePoint();
