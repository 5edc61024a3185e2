// colordlg.h - the colour dialog every colour edit goes through, and the
// named colours it lists.
//
// The named colours come from "colors.txt" in the program's folder, read at
// start-up: one colour per line of exactly four words, a one-word name and
// red, green and blue as decimal integers ("%d": a sign is allowed, trailing
// characters after the digits are not looked at).  Numbers stay as read,
// even outside 0..255.  Lines are read 499 characters at a time, so a longer
// line is judged in parts; every other line is skipped without a message.
#pragma once

#include "core/list.h"
#include "platform/win.h"

#include <cstdint>

struct NAMEDCOLOR {
    char* name;  // heap copy of one word
    int red, green, blue;
};

// The table (LIST of NAMEDCOLOR, growing by 50), in the file's order.
extern LIST NamedColors;
// The dialog and its wheel while the dialog is open, else null.
extern HWND ColorDialogWindow;
extern HWND ColorDialogWheel;

// Controls of the dialog "COLOR".
enum : int {
    kColorNameList = 101,
    kColorWheelPlace = 102,
    kColorPreview = 103,
    kColorHueField = 104,
    kColorSatField = 105,
    kColorValField = 106,
    kColorRedField = 107,
    kColorGreenField = 108,
    kColorBlueField = 109,
};

// Reads ProgramFolder + "colors.txt": 1 when read, 0 when the file cannot be
// opened (the table is then empty).
int ReadNamedColors();
// The same for any file.
int ReadNamedColorsFile(const char* path);
void FreeNamedColors();

void RegisterColorDialog();
// r, g, b in [0, 1]: 1 with the chosen colour written back (clamped to
// [0, 1]) on OK, 0 and nothing changed when cancelled.
int ColorDialog(HWND parent, double* r, double* g, double* b);
// The same on bytes; the chosen colour is rounded to the nearest byte, so a
// colour accepted untouched comes back unchanged.
int EditColorRGB(HWND parent, uint8_t* r, uint8_t* g, uint8_t* b);
// A chosen component in [0, 1] as EditColorRGB writes it back: x 255,
// rounded to nearest (halves away from zero).
uint8_t ChosenColorByte(double c);
// The height of a named-colour row: the system font's text height.
int ColorListItemHeight();
// The six fields show (h, s, v) and its RGB; the field being typed in keeps
// its text.
void ShowColorFields(double h, double s, double v);
// A field the user typed in changed: the wheel follows it.
void ColorFieldChanged(int id);

// Command: the colour dialog on black.
int testcolor();
