// imaging.h - the bitmap-file component: loads BMP, PCX, TGA, TIFF, JPEG and
// PNG files into packed DIBs and saves packed DIBs in them.  BMP, PCX and TGA
// are coded here; TIFF, JPEG and PNG go through libtiff, libjpeg and libpng
// (the first two loaded when first needed).
//
// Everything loaded arrives as a packed DIB of 1, 4, 8 or 24 bits per pixel
// (header, colour table, bottom-up rows padded to 4 bytes): 16- and 32-bit,
// grey, alpha and 16-bit-channel images are converted (alpha is dropped,
// 16-bit channels keep their high byte).  Sizes are checked against the
// limit below before any pixel memory is allocated.
//
// Saves go to a temporary file beside the target, renamed over it only when
// every write and the close succeeded, so a failed save leaves the old file.
#pragma once

#include "platform/win.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Format codes, as the program's file dialogs choose them by extension.
enum {
    IMAGING_PCX = 1,
    IMAGING_TIFF = 3,
    IMAGING_TGA = 4,
    IMAGING_BMP = 6,
    IMAGING_JPEG = 10,
    IMAGING_PNG = 75,
};

// A new heap block (free()) holding the image as a packed DIB, its size in
// *size; NULL when the file cannot be read, is not one of the six formats,
// is damaged or exceeds the pixel limit.
void* ImagingLoadFile(const char* path, size_t* size);
// The same from bytes in memory.
void* ImagingLoadMemory(const uint8_t* data, size_t n, size_t* size);
// The same with the format given by its code instead of found from the
// bytes (0: found from the bytes).
void* ImagingLoadMemoryAs(const uint8_t* data, size_t n, int code, size_t* size);

// Saves the packed DIB whose header is `header` and whose rows are at `bits`
// in the format of `code`.  1 on success; 0 with a reason in `why`.
int ImagingSaveFile(const BITMAPINFOHEADER* header, const uint8_t* bits, const char* path, int code,
                    char* why, size_t why_size);

// The largest image loaded, in pixels (width x height); 1 << 26 unless set.
void ImagingSetPixelLimit(int64_t pixels);

// libtiff and libjpeg are loaded when first needed.  After a load that
// failed, or a save that failed to encode, the reason when a library or one
// of its functions was missing; "" otherwise.
const char* ImagingMissingLibrary();
// Test hook: the file names the libraries are loaded from next (NULL: the
// usual ones); a library already loaded is looked for again.
void ImagingSetLibraries(const char* tiff, const char* jpeg);

// Files written whole or not at all: a temporary file beside `path`, renamed
// over it by SafeFileCommit.  Writes beyond the test limit fail as a full
// disc would.
struct SAFEFILE;
SAFEFILE* SafeFileCreate(const char* path, char* why, size_t why_size);
int SafeFileWrite(SAFEFILE* file, const void* data, size_t n);
// Closes, checks and renames; frees the record.  1 on success, else 0 with
// the reason and the temporary file removed.
int SafeFileCommit(SAFEFILE* file, char* why, size_t why_size);
// Test hook: writes fail once this many bytes have been written to one file
// (-1, the default: never).
void SetSafeFileWriteLimit(int64_t bytes);
