// settings.h - reading the settings file "Bront.ini" in the program folder,
// and the program-wide options kept from it.
#pragma once

// 1 (the command pane above the viewports) unless [Stuff] ConsoleOnTop says no.
extern int ConsoleOnTop;

// Reads a yes/no key: "y", "true" or "1" give 1, "n", "false" or "0" give
// 0 (letter case ignored), and the result is 1; a missing or unreadable
// value leaves *out as preset and gives 0.
int ReadBoolSetting(const char* section, const char* key, int* out);
