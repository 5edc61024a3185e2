// viewsetdlg.h - the modal dialogs that change the navigation settings
// (zoom, pan and rotate steps) and the perspective angle of the active
// viewport.  Each is centred on the screen and shows numbers with three
// decimals; a field that is not a number leaves its setting as it was.
#pragma once

#include "platform/win.h"

// The dialog templates "zoomset", "panset", "rotateset" and "fov".
void RegisterViewSettingsDialogs();

// 1 for OK, 0 for Cancel.
int ZoomSettingsDialog();
int PanSettingsDialog();
int RotateSettingsDialog();
// Only for an active viewport in perspective (otherwise 0 and no dialog);
// OK regenerates the viewport.
int FovDialog();

INT_PTR CALLBACK ZoomSettingsProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK PanSettingsProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK RotateSettingsProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK FovProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);
