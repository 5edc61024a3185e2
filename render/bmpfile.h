// bmpfile.h - .bmp files read and written by the program itself: the
// 14-byte file header followed by the whole packed DIB as it lies in memory.
#pragma once

#include "render/dib.h"

// 1 when the file opens, its first 14 bytes begin with "BM" and the next 40
// bytes read into `header` with biSize 40; else 0.
int IsBMPFile(const char* path, BITMAPINFOHEADER* header);
// A new DIB, or NULL for a file that is not an uncompressed 1-, 4-, 8- or
// 24-bit .bmp with a 40-byte header whose rows all lie inside it.  A
// top-down file (negative height) is stored bottom-up.
DIB* ReadBMPFile(const char* path);
// 1 after writing the whole file; 0 for no DIB, a biSize other than 40, or
// any failed write (the message "Unable to save file %s" is printed then and
// an old file of that name is kept).
int WriteBMPFile(DIB* dib, const char* path);
// The same without a message: 1 after writing the whole file, else 0.
int WriteBMPFileQuiet(DIB* dib, const char* path);
