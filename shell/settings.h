// settings.h - reading the settings file "Bront.ini" in the program folder,
// and the program-wide options kept from it.
#pragma once

#include "platform/win.h"

// 1 (the command pane above the viewports) unless [Stuff] ConsoleOnTop says no.
extern int ConsoleOnTop;

// Reads a yes/no key: "y", "true" or "1" give 1, "n", "false" or "0" give
// 0 (letter case ignored), and the result is 1; a missing or unreadable
// value leaves *out as preset and gives 0.
int ReadBoolSetting(const char* section, const char* key, int* out);

// Reads a colour "red green blue" (blanks or commas between, each clamped to
// 0..255): 1 with the three outputs set; 0 leaving them as preset when the
// key is missing or does not hold three integers.
int ReadColorSetting(const char* section, const char* key, int* red, int* green, int* blue);

// Palette indices of the drawing colours of [Colors] (shading palette).
extern int BackgroundIndex; // fills empty back buffers
extern int SelectIndex;     // selected and highlighted objects
extern int GridIndex;
extern int ThickGridIndex;
extern int GridXAxisIndex;
extern int GridYAxisIndex;
extern HPEN SelectPen;      // width 1 in the selection colour
// The picture of the main menu's restore item (id 999), shown while a
// viewport is maximised.
extern HBITMAP RestoreBitmap;

// How a viewport redraw may be interrupted: 0 by the user, 1 never, 2 after
// a number of objects.
extern int RedrawInterruption;

// Start-up's reading of the display settings: the palettes and the drawing
// colours, [Stuff] ConsoleOnTop, the projection's y factor.  Called once
// after the command buffers and before the main window exists.
void InitGlobals();
// Deletes what InitGlobals made (palettes, pen, bitmap).
void FreeGlobals();
