// fontdlg.h - the font dialog over the layer's TrueType faces.
#pragma once

#include "platform/win.h"

enum : DWORD {
    CF_SCREENFONTS = 0x00000001u,
    CF_INITTOLOGFONTSTRUCT = 0x00000040u,
    CF_FORCEFONTEXIST = 0x00010000u,
    CF_TTONLY = 0x00040000u,
};

// Control numbers of the font dialog.
enum : int { kFontFaceList = 0x470, kFontSizeField = 0x482 };

struct CHOOSEFONT {
    DWORD lStructSize;
    HWND hwndOwner;
    HDC hDC;
    LPLOGFONT lpLogFont;  // in with CF_INITTOLOGFONTSTRUCT, out on OK
    INT iPointSize;       // the size in tenths of a point: out, and in when above 0
    DWORD Flags;
    COLORREF rgbColors;
};
typedef CHOOSEFONT* LPCHOOSEFONT;

// The modal font dialog: a face of the layer's and a size in points (one
// decimal).  TRUE on OK with the record's face, weight, family and height
// (for the screen's 96 dots per inch) and the size set; FALSE when
// cancelled, the record untouched.
BOOL ChooseFont(LPCHOOSEFONT cf);
