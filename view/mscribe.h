// mscribe.h - the digitizer arm as a pointing device: its library switched
// on and off, the calibration that maps the arm's frame into the model, the
// sketch, and the hooks of the main window and of point input.
//
// The arm's library posts a report to the main window on every change; the
// main window hands it to OnMscribeUpdate while some input is waited for.
// A report that moves the arm (or changes the pedal) posts the notify
// message, which point input answers with the arm's point; a pedal press
// after a release makes that point the answer.
#pragma once

#include "platform/win.h"

// 1 when the library is loaded, not paused and no calibration holds the arm.
int MscribeIsActive();
// The registered message ids (0 before the first activation).
UINT MscribeUpdateMsg();
UINT MscribeNotifyMsg();
// The arm's position in model coordinates.
int GetMscribePoint(double* point);
// 1 when the pedal went down after a release since the last reset.
int MscribePointReady();
void ResetMscribePoint();
// One report: the record holds x, y, z as floats at bytes 0, 4, 8 and the
// pedal as an int32 at byte 932.
void OnMscribeUpdate(WPARAM wparam, LPARAM record);
// Switches the arm off when its library is loaded; 1.
int EndMscribe();

// Commands.
int MscribeCommand();
int MscribeOffCommand();
int PauseMscribeCommand();
int MscribeSketchCommand();
