// bitmapfile.h - bitmap files of every supported format (BMP, PCX, TGA,
// TIFF, JPEG, PNG) through the imaging component, and the two bitmap file
// dialogs.
#pragma once

#include "render/dib.h"

// The format code of the path's extension (case ignored): .bmp 6, .pcx 1,
// .tga 4, .tif 3, .jpg 10, .png 75; 0 for any other.
int BitmapFormatCode(const char* path);
// A new DIB of 1, 4, 8 or 24 bits, or NULL after "Couldn't read bitmap %s".
DIB* ReadBitmapFile(const char* path);
// Saves in the format of the path's extension.  1 when saved; 0 after
// "Unable to save file %s : unknown file extension." or "Unable to save file
// %s : <reason>" (an old file of that name is then kept).
int SaveBitmapFile(const DIB* dib, const char* path);

// The path buffers hold 500 characters.  Null title/caption and owner give
// the defaults ("Choose a bitmap" / "Save Bitmap", the main window).  1 with
// the full path stored, 0 on cancel or without a buffer.
int ChooseBitmapDialog(const char* title, HWND owner, char* path);
int SaveBitmapDialog(const char* caption, HWND owner, char* path);
// Chooses and reads a bitmap; NULL on cancel or when it cannot be read.  The
// chosen path goes to `name` when given (emptied first).
DIB* ChooseAndReadBitmap(const char* title, HWND owner, char* name);

// The filter indices the dialogs remember (both start at 1).
extern int ChooseBitmapFilterIndex;
extern int SaveBitmapFilterIndex;
