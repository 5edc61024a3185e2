// bmpfile.cpp - the program's own .bmp reader and writer.
#include "render/bmpfile.h"

#include "core/console.h"
#include "platform/imaging.h"
#include "platform/sysfile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

uint32_t U32(const uint8_t* p)
{
    // Lowest byte first: 36 04 00 00 in hex gives 1078. The top byte is widened to unsigned before
    // the shift so that values from 0x80 up do not run into the sign bit of int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24);
}

int64_t FileSize(FILE* f)
{
    // Success leaves the file at its start, where ReadBMPFile goes on to read the headers.
    if (fseek(f, 0, SEEK_END) != 0) return -1;
    long n = ftell(f);
    if (n < 0 || fseek(f, 0, SEEK_SET) != 0) return -1;
    return n;
}

}  // namespace

int IsBMPFile(const char* path, BITMAPINFOHEADER* header)
{
    FILE* f = plat::OpenFile(path, "rb");
    if (!f) return 0;
    uint8_t file_header[14];
    BITMAPINFOHEADER h;
    int ok = fread(file_header, 1, 14, f) == 14 && file_header[0] == 'B' && file_header[1] == 'M' &&
             fread(&h, 1, 40, f) == 40 && h.biSize == 40;
    fclose(f);
    // The caller's header is written only when all checks passed.
    if (ok && header) *header = h;
    return ok;
}

DIB* ReadBMPFile(const char* path)
{
    FILE* f = plat::OpenFile(path, "rb");
    if (!f) return nullptr;
    DIB* dib = nullptr;
    uint8_t fh[14];
    BITMAPINFOHEADER h;
    int64_t file_size = FileSize(f);
    bool ok = file_size >= 54 && fread(fh, 1, 14, f) == 14 && fh[0] == 'B' && fh[1] == 'M' &&
              fread(&h, 1, 40, f) == 40 && h.biSize == 40;
    // Everything the header claims is checked before it decides a size:
    // depths other than 1, 4, 8 and 24 and compressed rows are left to the
    // general bitmap reader.
    ok = ok && h.biWidth > 0 && h.biHeight != 0 && h.biHeight != INT32_MIN && h.biPlanes == 1 &&
         (h.biBitCount == 1 || h.biBitCount == 4 || h.biBitCount == 8 || h.biBitCount == 24) &&
         h.biCompression == 0;
    int64_t colors = 0;
    if (ok) {
        colors = h.biClrUsed;
        // A count of 0 means a full table at these depths: 256 entries for 8 bits.
        if (colors == 0 && h.biBitCount <= 8) colors = 1 << h.biBitCount;
        // A 24-bit file may carry a table too, of up to 256 entries.
        if (h.biBitCount <= 8 ? colors > (1 << h.biBitCount) : colors > 256) ok = false;
    }
    bool top_down = ok && h.biHeight < 0;
    // A negative height marks rows stored top first. INT32_MIN was refused above because it has no
    // positive counterpart.
    if (top_down) h.biHeight = -h.biHeight;
    // Sizes only from a header that passed: with 24 bits and both sides at
    // 2^31 - 1 the image size is past 2^63, so rows the file cannot hold
    // are refused before the product is formed.
    int64_t row_bytes = 0, image = 0;
    if (ok) {
        // Rows are padded to whole 4-byte units: 5 pixels of 24 bits take 15 bytes, and (120 + 31)
        // / 32 * 4 gives 16.
        row_bytes = ((int64_t)h.biBitCount * h.biWidth + 31) / 32 * 4;
        ok = h.biHeight <= file_size / row_bytes;
        image = ok ? row_bytes * h.biHeight : 0;
    }
    int64_t table = 4 * colors;
    uint32_t offset = U32(fh + 10);
    // Without an offset the rows follow the table directly, at 54 + 1024 = 1078 for 256 colours.
    int64_t rows_at = offset ? (int64_t)offset : 54 + table;
    // rows_at is checked against the file size before it is subtracted, so the remainder cannot be
    // negative. The last test keeps the whole block within a 32-bit signed size.
    ok = ok && 54 + table <= file_size && rows_at <= file_size && image <= file_size - rows_at &&
         40 + table + image <= INT32_MAX;
    if (ok) {
        // The header in memory gets the explicit colour count and image size, even where the file
        // left them 0.
        h.biClrUsed = (DWORD)colors;
        h.biSizeImage = (DWORD)image;
        dib = (DIB*)malloc((size_t)(40 + table + image));
        ok = dib != nullptr;
    }
    if (ok) {
        memcpy(dib, &h, 40);
        // The table is read from byte 54, where the header read stopped; only then does the file
        // move to the rows.
        ok = fread((uint8_t*)dib + 40, 1, (size_t)table, f) == (size_t)table &&
             (!offset || fseek(f, offset, SEEK_SET) == 0) &&
             fread(DIBBits(dib), 1, (size_t)image, f) == (size_t)image;
    }
    if (ok && top_down && h.biHeight > 1) {
        uint8_t* bits = DIBBits(dib);
        uint8_t* tmp = (uint8_t*)malloc((size_t)row_bytes);
        ok = tmp != nullptr;
        // Swaps rows from both ends inwards, giving bottom-up order; of three rows, 0 and 2 trade
        // places and 1 stays.
        for (int64_t a = 0, b = h.biHeight - 1; ok && a < b; ++a, --b) {
            memcpy(tmp, bits + a * row_bytes, (size_t)row_bytes);
            memcpy(bits + a * row_bytes, bits + b * row_bytes, (size_t)row_bytes);
            memcpy(bits + b * row_bytes, tmp, (size_t)row_bytes);
        }
        free(tmp);
    }
    fclose(f);
    // Every failure after opening ends here; dib is either null or a block to release.
    if (!ok) {
        free(dib);
        return nullptr;
    }
    return dib;
}

namespace {

// 0 with the reason in `why` (empty for a DIB that cannot be written).
int WriteBMPFileBmp(DIB* dib, const char* path, char* why, size_t why_size)
{
    if (!dib || dib->biSize != 40) return 0;
    SAFEFILE* f = SafeFileCreate(path, why, why_size);
    if (!f) return 0;
    // Changes the caller's DIB, so that the header written below states the image size.
    dib->biSizeImage = (DWORD)DIBImageSize(dib);
    uint8_t fh[14] = {'B', 'M'};
    uint32_t size = 14 + (uint32_t)DIBTotalSize(dib),
             offset = 54 + (uint32_t)DIBColorTableSize(dib);
    // Both numbers are stored lowest byte first: an offset of 1078 becomes 36 04 00 00 in hex.
    for (int i = 0; i < 4; ++i) {
        fh[2 + i] = (uint8_t)(size >> (8 * i));
        fh[10 + i] = (uint8_t)(offset >> (8 * i));
    }
    SafeFileWrite(f, fh, sizeof fh);
    SafeFileWrite(f, dib, (size_t)DIBTotalSize(dib));
    return SafeFileCommit(f, why, why_size);
}

}  // namespace

int WriteBMPFile(DIB* dib, const char* path)
{
    // Tested here as well, so that a DIB that cannot be written returns 0 without printing a
    // message that has no reason.
    if (!dib || dib->biSize != 40) return 0;
    char why[256] = "";
    if (WriteBMPFileBmp(dib, path, why, sizeof why)) return 1;
    ConsolePrintf("Unable to save file %s : %s\n", path ? path : "", why);
    return 0;
}

int WriteBMPFileQuiet(DIB* dib, const char* path)
{
    char why[256] = "";
    return WriteBMPFileBmp(dib, path, why, sizeof why);
}
