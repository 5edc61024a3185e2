// initglobals.h - the set-up of the program-wide settings at start and their
// release at shutdown; the settings themselves are in core/settings.h.
#pragma once

// Start-up's step after the command buffers and before the main window:
// the display settings, palettes, pens, icon and cursors, the initial value
// of every option, an empty document with its lists, the recent files and
// the layer table.
void InitGlobals();
// Deletes what InitGlobals made (pens, palettes, bitmap, icon, cursors).
void FreeGlobals();
