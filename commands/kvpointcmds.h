// kvpointcmds.h - the commands that show and hide the control points of
// wrapped kernel curves and faces.
#pragma once

// ShowCV: the selected curves and faces not showing points show their
// control points.  ShowGrev: the selected curves not showing points show
// their edit points at the Greville abscissae.  HideCV: every curve and face
// showing control points (selected or not) hides them and is unselected;
// edit points stay.  Every viewport is rebuilt; 1.
int ShowCVCommand();
int ShowGrevCommand();
int HideCVCommand();
