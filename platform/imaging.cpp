// imaging.cpp - the bitmap-file component (see imaging.h).  Every reader
// works on the file's bytes in memory, checks each size it takes from the
// file against what the file holds and against the pixel limit before
// allocating, and builds its result through NewImage so the output is
// always a well-formed packed DIB.
#include "platform/imaging.h"
#include "platform/sysfile.h"

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <dlfcn.h>

#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// libtiff and libjpeg (and the compression libraries libtiff brings) are
// loaded when a TIFF or JPEG file is first read or written, so that a run
// that never does either never maps them.  The pointers hide the libraries'
// own declarations in this file.
#define BRONT_TIFF_FUNCTIONS(X) X(TIFFClientOpen) X(TIFFClose) X(TIFFGetField) \
    X(TIFFReadRGBAImageOriented) X(TIFFSetErrorHandler) X(TIFFSetField) X(TIFFSetWarningHandler) \
    X(TIFFWriteScanline) X(_TIFFfree) X(_TIFFmalloc)
// jpeglib.h defines jpeg_create_compress and jpeg_create_decompress as macros over these
// capitalised functions, adding the version and struct size, so the list names the functions. A
// library function called below but left out of these lists would bind to the header's declaration
// and need the library at link time.
#define BRONT_JPEG_FUNCTIONS(X) X(jpeg_CreateCompress) X(jpeg_CreateDecompress) \
    X(jpeg_destroy_compress) X(jpeg_destroy_decompress) X(jpeg_finish_compress) \
    X(jpeg_finish_decompress) X(jpeg_mem_dest) X(jpeg_mem_src) X(jpeg_read_header) \
    X(jpeg_read_scanlines) X(jpeg_set_defaults) X(jpeg_set_quality) X(jpeg_start_compress) \
    X(jpeg_start_decompress) X(jpeg_std_error) X(jpeg_write_scanlines)

// Takes the pointer's type from the library's own declaration, which :: reaches past this
// namespace. Ordinary calls below then find the pointer, and stay checked against the real
// signature. Each pointer is null until its library is resolved.
#define BRONT_IMAGING_POINTER(name) decltype(&::name) name = nullptr;
BRONT_TIFF_FUNCTIONS(BRONT_IMAGING_POINTER)
BRONT_JPEG_FUNCTIONS(BRONT_IMAGING_POINTER)
#undef BRONT_IMAGING_POINTER

// The libraries the headers describe.
#if TIFFLIB_VERSION >= 20221213
const char* const kTiffLibrary = "libtiff.so.6";
#else
const char* const kTiffLibrary = "libtiff.so.5";
#endif
#if JPEG_LIB_VERSION >= 90
// The soname follows the header's interface version because the compress and decompress structs
// are laid out differently from one version to the next; a library of another version would
// misread them.
const char* const kJpegLibrary = "libjpeg.so.9";
#elif JPEG_LIB_VERSION >= 80
const char* const kJpegLibrary = "libjpeg.so.8";
#else
const char* const kJpegLibrary = "libjpeg.so.62";
#endif

std::string g_tiff_name = kTiffLibrary, g_jpeg_name = kJpegLibrary;
// Set once every listed function is found. Until then the pointers above must not be called.
bool g_tiff_loaded = false, g_jpeg_loaded = false;
std::string g_missing;  // why the last load or save found no library

// Ends a failed resolve. The library is closed here, so pointers already filled from it are no
// longer valid; the loaded flag staying false keeps the readers and writers away from them.
bool SymbolMissing(void* l, const std::string& library, const char* symbol)
{
    g_missing = library + " has no " + symbol;
    dlclose(l);
    return false;
}

// Expands inside a resolver and relies on its parameters l and library. The first missing name
// returns from the resolver at once, with that name in the reason.
#define BRONT_IMAGING_LOAD(name)                                                 \
    name = reinterpret_cast<decltype(name)>(dlsym(l, #name));                    \
    if (!name) return SymbolMissing(l, library, #name);

bool ResolveTiff(void* l, const std::string& library)
{
    BRONT_TIFF_FUNCTIONS(BRONT_IMAGING_LOAD)
    TIFFSetErrorHandler(nullptr);
    // Null handlers keep libtiff from printing its messages. Both calls go through the pointers
    // just filled, so they have to follow the lookups.
    TIFFSetWarningHandler(nullptr);
    return true;
}

bool ResolveJpeg(void* l, const std::string& library)
{
    BRONT_JPEG_FUNCTIONS(BRONT_IMAGING_LOAD)
    return true;
}
#undef BRONT_IMAGING_LOAD

// false, with the reason in g_missing, when the library or one of its
// functions is missing.
bool LoadOnce(bool& loaded, const std::string& library, bool (*resolve)(void*, const std::string&))
{
    if (loaded) return true;
    // RTLD_NOW makes an unresolved dependency fail here, where it can be reported, instead of at a
    // later call. RTLD_LOCAL keeps the library's names out of later symbol lookups by other
    // libraries.
    void* l = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!l) {
        const char* e = dlerror();
        g_missing = e ? e : library + " could not be loaded";
        return false;
    }
    // A failed resolve leaves the flag false, so the next call tries the library again.
    loaded = resolve(l, library);
    return loaded;
}

bool LoadTiff()
{
    return LoadOnce(g_tiff_loaded, g_tiff_name, ResolveTiff);
}

bool LoadJpeg()
{
    return LoadOnce(g_jpeg_loaded, g_jpeg_name, ResolveJpeg);
}

// Most pixels an image may have, checked by SizeAllowed before memory is taken. The starting value
// is 67108864, so 8192 by 8192 just passes and 8193 by 8192 does not.
int64_t g_pixel_limit = int64_t(1) << 26;
// Most bytes SafeFileWrite accepts for one file; a negative value means no limit.
int64_t g_write_limit = -1;
// 1 GiB, the most ImagingLoadFile reads into memory.
const size_t kMaxFileBytes = size_t(1) << 30;

typedef std::vector<uint8_t> Bytes;

// Reads bytes one at a time, so p needs no alignment and the host's byte order does not matter: 34
// 12 (hex) gives 0x1234. The caller checks that the bytes exist.
unsigned U16(const uint8_t* p)
{
    return p[0] | (p[1] << 8);
}
// The top byte is widened to unsigned before the shift, since a value of 128 or more shifted by 24
// does not fit a signed int.
uint32_t U32(const uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24);
}
void Put16(Bytes& b, unsigned v)
{
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}
void Put32(Bytes& b, uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// DIB rows are padded to a multiple of four bytes. Three pixels of 24 bits are 72 bits: (72 + 31)
// / 32 = 3 words, so 12 bytes, of which 9 carry pixels.
size_t RowBytes(int width, int bits)
{
    return (((size_t)width * bits + 31) / 32) * 4;
}

// The image being built: a packed DIB with `colors` table entries.
struct Image {
    // Owned, from calloc in NewImage. The layout is a 40-byte header, the colour table, then the
    // rows, bottom row first. A reader that gives up can simply return, as the destructor frees
    // the block.
    uint8_t* block = nullptr;
    size_t size = 0;
    int w = 0, h = 0, bits = 0;
    ~Image() { free(block); }
    RGBQUAD* Table() { return (RGBQUAD*)(block + 40); }
    // Depends on bits being set already, because the size of the colour table decides where the
    // rows start.
    uint8_t* Bits() { return block + 40 + 4 * (size_t)Colors(); }
    // The table is always full size for its depth: 2, 16 or 256 entries for 1, 4 or 8 bits, and
    // none for 24.
    int Colors() const { return bits <= 8 ? 1 << bits : 0; }
    // Row y counted from the top of the picture.
    uint8_t* Top(int y) { return Bits() + (size_t)(h - 1 - y) * RowBytes(w, bits); }
    // Passes ownership to the caller, who must release the block with free(). Clearing the pointer
    // stops the destructor from freeing it too.
    void* Release()
    {
        void* b = block;
        block = nullptr;
        return b;
    }
};

// Both sides are tested before the product is formed, so w * h is at most 65535 * 65535 and cannot
// overflow 64 bits. A side of zero or less is refused.
bool SizeAllowed(int64_t w, int64_t h)
{
    return w > 0 && h > 0 && w <= 65535 && h <= 65535 && w * h <= g_pixel_limit;
}

// Allocates the block and fills its header; false when the size is refused or memory runs out.
// Call it once per Image, since it overwrites block without freeing an earlier one.
bool NewImage(Image& im, int w, int h, int bits)
{
    if (!SizeAllowed(w, h)) return false;
    im.w = w, im.h = h, im.bits = bits;
    im.size = 40 + 4 * (size_t)im.Colors() + RowBytes(w, bits) * (size_t)h;
    // Zeroed memory matters: row padding, table entries a file does not supply and pixels that BMP
    // run codes skip all keep the value 0.
    im.block = (uint8_t*)calloc(1, im.size);
    if (!im.block) return false;
    BITMAPINFOHEADER hd{};
    hd.biSize = 40;
    hd.biWidth = w;
    hd.biHeight = h;
    hd.biPlanes = 1;
    hd.biBitCount = (WORD)bits;
    hd.biSizeImage = (DWORD)(RowBytes(w, bits) * (size_t)h);
    hd.biClrUsed = (DWORD)im.Colors();
    memcpy(im.block, &hd, 40);
    return true;
}

// A 24-bit DIB pixel is stored blue, green, red, so the arguments are written in reverse.
void SetRGB(uint8_t* row, int x, int r, int g, int b)
{
    row[3 * x] = (uint8_t)b;
    row[3 * x + 1] = (uint8_t)g;
    row[3 * x + 2] = (uint8_t)r;
}

// Sets one palette index in a packed row and leaves its neighbours in the same byte alone. The
// leftmost pixel sits in the highest bits: at 4 bits x = 5 is the low half of byte 2, at 1 bit x =
// 10 is mask 0x20 of byte 1.
void SetIndex(uint8_t* row, int bits, int x, int v)
{
    switch (bits) {
    case 8: row[x] = (uint8_t)v; break;
    case 4:
        if (x & 1)
            row[x >> 1] = (uint8_t)((row[x >> 1] & 0xF0) | (v & 15));
        else
            row[x >> 1] = (uint8_t)((row[x >> 1] & 0x0F) | ((v & 15) << 4));
        break;
    case 1:
        if (v & 1) row[x >> 3] |= (uint8_t)(0x80 >> (x & 7));
        else row[x >> 3] &= (uint8_t)~(0x80 >> (x & 7));
        break;
    }
}

// Spreads the table evenly from black to white: with 16 entries, entry 5 becomes 5 * 255 / 15 =
// 85; with two entries the table is 0 and 255. Needs an image of 8 bits or fewer to have any
// effect.
void GreyTable(Image& im)
{
    int n = im.Colors();
    for (int i = 0; i < n; ++i) {
        uint8_t v = (uint8_t)(n > 1 ? i * 255 / (n - 1) : 0);
        im.Table()[i] = RGBQUAD{v, v, v, 0};
    }
}

// --- reading a packed DIB given by the caller, for the writers --------------------------

struct Source {
    // Borrowed pointers into the caller's bitmap, which must outlive the Source.
    const BITMAPINFOHEADER* hd;
    const RGBQUAD* table;
    int colors;
    const uint8_t* bits;
    int w, h, depth;
    size_t stride;
    // Pixel x of row y counted from the top.
    void Colour(int x, int y, int* r, int* g, int* b) const
    {
        // Rows are stored bottom up, so the top row, y = 0, is the last one in memory.
        const uint8_t* row = bits + (size_t)(h - 1 - y) * stride;
        if (depth == 24) {
            *b = row[3 * x], *g = row[3 * x + 1], *r = row[3 * x + 2];
            return;
        }
        int i = Index(x, y);
        // A pixel may hold an index beyond a short colour table; it counts as black, the same
        // colour Entry gives to the writers that output a table.
        if (i >= colors) {
            *r = *g = *b = 0;
            return;
        }
        *r = table[i].rgbRed, *g = table[i].rgbGreen, *b = table[i].rgbBlue;
    }
    // For depths of 8 bits or fewer. At 4 bits the even pixel is the high half of the byte; the
    // default case is 1 bit per pixel, highest bit first.
    int Index(int x, int y) const
    {
        const uint8_t* row = bits + (size_t)(h - 1 - y) * stride;
        switch (depth) {
        case 8: return row[x];
        case 4: return (x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4;
        default: return (row[x >> 3] >> (7 - (x & 7))) & 1;
        }
    }
    // Lets a writer ask for a full table of entries: those past the bitmap's own count come back
    // black instead of being read from beyond the table.
    RGBQUAD Entry(int i) const { return i < colors ? table[i] : RGBQUAD{0, 0, 0, 0}; }
};

// Admits an uncompressed, bottom-up bitmap with a 40-byte header and 1, 4, 8 or 24 bits; anything
// else fills why. A top-down bitmap has a negative height and is refused here, so the writers need
// a single row order.
bool MakeSource(const BITMAPINFOHEADER* hd, const uint8_t* bits, Source* s, std::string* why)
{
    if (!hd || !bits || hd->biSize != 40 || hd->biWidth < 1 || hd->biHeight < 1 ||
        hd->biCompression != 0 ||
        (hd->biBitCount != 1 && hd->biBitCount != 4 && hd->biBitCount != 8 && hd->biBitCount != 24)) {
        *why = "not a bitmap that can be saved";
        return false;
    }
    s->hd = hd;
    // The colour table is expected directly after the header, even though the pixels are passed as
    // a pointer of their own.
    s->table = (const RGBQUAD*)((const uint8_t*)hd + 40);
    s->depth = hd->biBitCount;
    // A count of 0 means the full table for the depth, so 16 entries at 4 bits. At 24 bits no
    // table is used.
    s->colors = hd->biClrUsed ? (int)hd->biClrUsed : (s->depth <= 8 ? 1 << s->depth : 0);
    if (s->depth <= 8 && s->colors > (1 << s->depth)) s->colors = 1 << s->depth;
    s->bits = bits;
    s->w = hd->biWidth, s->h = hd->biHeight;
    s->stride = RowBytes(s->w, s->depth);
    return true;
}

// --- BMP -------------------------------------------------------------------------------

bool ReadBMP(const uint8_t* d, size_t n, Image& im)
{
    // The shortest BMP has a 14-byte file header and a 40-byte info header. This test lets the
    // fixed fields below be read without further length checks.
    if (n < 14 + 40 || d[0] != 'B' || d[1] != 'M') return false;
    uint32_t off = U32(d + 10), hsize = U32(d + 14);
    // The three accepted info headers share their first 40 bytes, so the offsets below hold for
    // each of them.
    if (hsize != 40 && hsize != 108 && hsize != 124) return false;
    if (hsize > n - 14) return false;
    int32_t w = (int32_t)U32(d + 18), hraw = (int32_t)U32(d + 22);
    unsigned planes = U16(d + 26), bits = U16(d + 28);
    uint32_t comp = U32(d + 30), used = U32(d + 46);
    if (planes != 1 || hraw == INT32_MIN) return false;
    // A negative height marks rows stored from the top down. The sign is split off here and h is
    // the positive height from now on.
    bool top_down = hraw < 0;
    int64_t h = top_down ? -(int64_t)hraw : hraw;
    if (!SizeAllowed(w, h)) return false;
    // Run coding is tied to its depth: compression 1 goes with 8 bits and 2 with 4 bits. The
    // decoder below fills rows from the bottom, so a top-down file with runs is refused.
    bool rle = (comp == 1 && bits == 8) || (comp == 2 && bits == 4);
    if (rle && top_down) return false;
    if (!(comp == 0 || rle || (comp == 3 && (bits == 16 || bits == 32)))) return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    size_t table_at = 14 + hsize;
    // Without masks in the file, 16-bit pixels are five bits per colour and 32-bit pixels are
    // eight, in the order red, green, blue.
    uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (bits == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    if (comp == 3) {
        // After a 40-byte header the three masks are extra data that push the table and pixels 12
        // bytes on. The longer headers contain the masks themselves, at file offset 54, and
        // nothing moves.
        if (hsize == 40) {
            if (n < table_at + 12) return false;
            for (int i = 0; i < 3; ++i) masks[i] = U32(d + table_at + 4 * i);
            table_at += 12;
        } else {
            for (int i = 0; i < 3; ++i) masks[i] = U32(d + 54 + 4 * i);
        }
    }
    int colors = 0;
    if (bits <= 8) {
        // More entries than the depth can index would overrun the table that NewImage makes for
        // the output.
        if (used > (1u << bits)) return false;
        colors = used ? (int)used : 1 << bits;
        if ((uint64_t)table_at + 4 * (uint64_t)colors > n) return false;
    }
    // An offset of 0 in the file is taken to mean that the pixels follow the colour table
    // directly.
    uint64_t data_at = off ? off : table_at + 4 * (uint64_t)colors;
    if (data_at > n) return false;
    int out_bits = bits <= 8 ? (int)bits : 24;
    uint64_t stride = RowBytes(w, bits);
    // The rows of a plain file must be present in full before memory is taken for the image. With
    // runs the length is not known in advance, so the decoder checks as it goes.
    if (!rle && data_at + stride * (uint64_t)h > n) return false;
    if (!NewImage(im, w, (int)h, out_bits)) return false;
    // File and DIB both store an entry as blue, green, red and a spare byte, so entries are copied
    // whole.
    for (int i = 0; i < colors; ++i) memcpy(&im.Table()[i], d + table_at + 4 * i, 4);
    const uint8_t* src = d + data_at;
    if (rle) {
        // Runs and escapes, bottom row first; whatever the codes skip stays 0.
        size_t p = 0, left = n - data_at;
        int x = 0, y = 0;  // y: stored row
        size_t out_stride = RowBytes(w, bits);
        auto put = [&](int v) {
            // Codes may run past the right edge or above the last row; such pixels are dropped,
            // while x still advances.
            if (x < w && y < h) SetIndex(im.Bits() + (size_t)y * out_stride, bits, x, v);
            ++x;
        };
        // Data that stops between codes, without an end code, still gives an image with the
        // remaining pixels at 0. A code whose own bytes are cut off fails the read.
        while (p + 1 < left && y < h) {
            int count = src[p], code = src[p + 1];
            p += 2;
            // A nonzero count repeats the code byte. At 4 bits its two halves alternate, so count
            // 5 with code 0x12 gives 1 2 1 2 1.
            if (count) {
                for (int i = 0; i < count; ++i)
                    put(bits == 8 ? code : (i & 1) ? code & 15 : code >> 4);
            } else if (code == 0) {
                x = 0, ++y;
            } else if (code == 1) {
                break;
            } else if (code == 2) {
                // A move: the next two bytes step right and up without writing pixels.
                if (p + 1 >= left) return false;
                x += src[p], y += src[p + 1];
                p += 2;
            } else {
                // Literal pixels, code of them. They are padded to an even number of bytes: at 4
                // bits a code of 5 uses 3 bytes and p moves on by 4.
                size_t bytes = bits == 8 ? code : ((size_t)code + 1) / 2;
                if (p + bytes > left) return false;
                for (int i = 0; i < code; ++i)
                    put(bits == 8 ? src[p + i] : (i & 1) ? src[p + i / 2] & 15 : src[p + i / 2] >> 4);
                p += (bytes + 1) & ~(size_t)1;
            }
        }
        return true;
    }
    for (int64_t y = 0; y < h; ++y) {
        // The output is always bottom up, so a top-down file is read from its last row back to its
        // first.
        const uint8_t* in = src + stride * (uint64_t)(top_down ? h - 1 - y : y);
        uint8_t* out = im.Bits() + (size_t)y * RowBytes(w, out_bits);
        if (bits <= 8 || bits == 24) {
            // These depths are laid out alike in file and DIB, padding included, so a row needs no
            // conversion.
            memcpy(out, in, RowBytes(w, bits));
            continue;
        }
        for (int x = 0; x < w; ++x) {
            uint32_t v = bits == 16 ? U16(in + 2 * x) : U32(in + 4 * x);
            int c[3];
            for (int k = 0; k < 3; ++k) {
                uint32_t m = masks[k];
                if (!m) {
                    c[k] = 0;
                    continue;
                }
                // The mask's lowest set bit gives the shift and the shifted mask gives the largest
                // value, which is scaled to 255 with rounding. For mask 0x7C00 a field of 16 gives
                // (16 * 255 + 15) / 31 = 132. A zero mask was handled above, as it has no lowest
                // bit to find.
                int shift = __builtin_ctz(m);
                uint32_t top = m >> shift;
                c[k] = (int)(((uint64_t)((v & m) >> shift) * 255 + top / 2) / top);
            }
            SetRGB(out, x, c[0], c[1], c[2]);
        }
    }
    return true;
}

// Lays out the file header, info header, table and rows in that order. The source already has
// BMP's row order and padding, so its pixels go out as they are.
void WriteBMP(const Source& s, Bytes& out)
{
    size_t table = 4 * (size_t)(s.depth <= 8 ? s.colors : 0);
    size_t image = s.stride * s.h;
    out.clear();
    out.push_back('B'), out.push_back('M');
    Put32(out, (uint32_t)(14 + 40 + table + image));
    Put32(out, 0);
    Put32(out, (uint32_t)(54 + table));
    // A copy of the header, so that size and colour count can match what is written without
    // changing the caller's bitmap.
    BITMAPINFOHEADER hd = *s.hd;
    hd.biSizeImage = (DWORD)image;
    hd.biClrUsed = s.depth <= 8 ? (DWORD)s.colors : 0;
    out.insert(out.end(), (const uint8_t*)&hd, (const uint8_t*)&hd + 40);
    out.insert(out.end(), (const uint8_t*)s.table, (const uint8_t*)s.table + table);
    out.insert(out.end(), s.bits, s.bits + image);
}

// --- PCX -------------------------------------------------------------------------------

bool ReadPCX(const uint8_t* d, size_t n, Image& im)
{
    if (n < 128 || d[0] != 0x0A || d[2] != 1) return false;
    int bpp = d[3], planes = d[65];
    // The header gives the first and last column and row, both inclusive: 0 to 319 is a width of
    // 320. Signed 64-bit arithmetic turns reversed corners into a value of zero or less, which
    // SizeAllowed refuses.
    int64_t w = (int64_t)U16(d + 8) - U16(d + 4) + 1, h = (int64_t)U16(d + 10) - U16(d + 6) + 1;
    size_t line = U16(d + 66);
    if (!SizeAllowed(w, h) || line < ((size_t)w * bpp + 7) / 8) return false;
    int out_bits;
    if (bpp == 8 && planes == 1) out_bits = 8;
    else if (bpp == 8 && (planes == 3 || planes == 4)) out_bits = 24;
    else if (bpp == 1 && planes == 1) out_bits = 1;
    else if (bpp == 1 && planes == 4) out_bits = 4;
    else return false;
    // A run expands 63-fold at most: a short file cannot claim a huge image.
    if ((uint64_t)line * planes * h > (uint64_t)(n - 128) * 63) return false;
    // One scan line holds the lines of its planes one after another, so plane k starts at k *
    // line.
    size_t scan = line * planes;
    Bytes buf(scan);
    if (!NewImage(im, (int)w, (int)h, out_bits)) return false;
    size_t p = 128, end = n;
    // A 256-colour palette takes the last 769 bytes: the marker 0x0C and 256 triples. Moving end
    // in front of it keeps the decoder from reading the palette as pixels. Without the marker the
    // picture is treated as grey.
    if (out_bits == 8 && n >= 128 + 769 && d[n - 769] == 0x0C) end = n - 769;
    // Kept outside the row loop, so a run that reaches past the end of one scan line carries on
    // into the next.
    int run = 0, value = 0;
    for (int y = 0; y < h; ++y) {
        for (size_t i = 0; i < scan; ++i) {
            if (run == 0) {
                if (p >= end) return false;
                int c = d[p++];
                // A byte with both top bits set is a run count in its low six bits, followed by
                // the value: C3 05 means three bytes of 5. Any other byte stands for itself once.
                if ((c & 0xC0) == 0xC0) {
                    if (p >= end) return false;
                    run = c & 0x3F, value = d[p++];
                    if (run == 0) {
                        // An empty run yields no byte, so the loop's step is undone. At i = 0 the
                        // unsigned index wraps round and the loop's increment brings it back to 0.
                        --i;
                        continue;
                    }
                } else {
                    run = 1, value = c;
                }
            }
            buf[i] = (uint8_t)value;
            --run;
        }
        uint8_t* row = im.Top(y);
        for (int x = 0; x < w; ++x) {
            if (out_bits == 24) {
                SetRGB(row, x, buf[x], buf[line + x], buf[2 * line + x]);
            } else if (out_bits == 8) {
                row[x] = buf[x];
            } else {
                int v = 0;
                // Builds the index from one bit per plane, plane 0 giving the lowest bit. For x =
                // 10 the bit is number 5 of byte 1 in each plane's line. With one plane the result
                // is just 0 or 1.
                for (int k = 0; k < planes; ++k) v |= ((buf[k * line + x / 8] >> (7 - x % 8)) & 1) << k;
                SetIndex(row, out_bits, x, v);
            }
        }
    }
    if (out_bits == 8) {
        if (end != n)
            for (int i = 0; i < 256; ++i)
                im.Table()[i] = RGBQUAD{d[end + 1 + 3 * i + 2], d[end + 1 + 3 * i + 1], d[end + 1 + 3 * i], 0};
        else
            GreyTable(im);
    } else if (out_bits == 4) {
        // Sixteen-colour files keep their palette in the header, from byte 16, as red, green,
        // blue; the table wants the reverse order.
        for (int i = 0; i < 16; ++i) im.Table()[i] = RGBQUAD{d[16 + 3 * i + 2], d[16 + 3 * i + 1], d[16 + 3 * i], 0};
    } else {
        GreyTable(im);
    }
    return true;
}

// Encodes one line of one plane. Since it is called per line, no run crosses a line end when
// writing.
void PCXLine(Bytes& out, const uint8_t* v, size_t n)
{
    for (size_t i = 0; i < n;) {
        size_t run = 1;
        while (i + run < n && run < 63 && v[i + run] == v[i]) ++run;
        // A run holds at most 63 because the count has six bits. A single byte of 0xC0 or more
        // also needs a count in front, or it would be read as one: C8 alone becomes C1 C8, while
        // 05 alone stays 05.
        if (run > 1 || (v[i] & 0xC0) == 0xC0) out.push_back((uint8_t)(0xC0 | run));
        out.push_back(v[i]);
        i += run;
    }
}

// Writes 8 bits per plane: three planes for 24-bit sources, one plane with a palette at the end
// for the rest. A 1-bit or 4-bit source is therefore widened to 8-bit indices.
void WritePCX(const Source& s, Bytes& out)
{
    int planes = s.depth == 24 ? 3 : 1;
    // Lines are padded to an even length. A width of 5 gives 6 bytes, the last of which stays 0
    // because the pixel loop never writes it.
    size_t line = ((size_t)s.w + 1) & ~(size_t)1;
    out.assign(128, 0);
    out[0] = 0x0A, out[1] = 5, out[2] = 1, out[3] = 8;
    out[8] = (uint8_t)(s.w - 1), out[9] = (uint8_t)((s.w - 1) >> 8);
    out[10] = (uint8_t)(s.h - 1), out[11] = (uint8_t)((s.h - 1) >> 8);
    out[12] = 72, out[14] = 72;
    out[65] = (uint8_t)planes;
    out[66] = (uint8_t)line, out[67] = (uint8_t)(line >> 8);
    out[68] = 1;
    Bytes buf(line);
    for (int y = 0; y < s.h; ++y)
        for (int k = 0; k < planes; ++k) {
            for (int x = 0; x < s.w; ++x) {
                if (planes == 1) {
                    buf[x] = (uint8_t)s.Index(x, y);
                } else {
                    int c[3];
                    s.Colour(x, y, &c[0], &c[1], &c[2]);
                    buf[x] = (uint8_t)c[k];
                }
            }
            PCXLine(out, buf.data(), line);
        }
    if (planes == 1) {
        // The marker and the full 256 entries are written however few colours the source has,
        // because ReadPCX finds the palette by its fixed distance from the end.
        out.push_back(0x0C);
        for (int i = 0; i < 256; ++i) {
            RGBQUAD q = s.Entry(i);
            out.push_back(q.rgbRed), out.push_back(q.rgbGreen), out.push_back(q.rgbBlue);
        }
    }
}

// --- TGA -------------------------------------------------------------------------------

bool ReadTGA(const uint8_t* d, size_t n, Image& im)
{
    if (n < 18) return false;
    int idlen = d[0], maptype = d[1], type = d[2];
    unsigned mapfirst = U16(d + 3), maplen = U16(d + 5), mapsize = d[7];
    int w = (int)U16(d + 12), h = (int)U16(d + 14), depth = d[16], desc = d[17];
    bool rle = type >= 9;
    // Types 9 to 11 are the run-coded forms of 1 to 3: mapped, true colour and grey. Type 8 is not
    // counted as run-coded, so it keeps base 8 and is refused below.
    int base = rle ? type - 8 : type;
    if (base < 1 || base > 3 || maptype > 1 || !SizeAllowed(w, h)) return false;
    if (base == 1 && (maptype != 1 || depth != 8)) return false;
    if (base == 2 && depth != 15 && depth != 16 && depth != 24 && depth != 32) return false;
    if (base == 3 && depth != 8) return false;
    size_t p = 18 + (size_t)idlen;
    int mapbytes = (mapsize + 7) / 8;
    std::vector<RGBQUAD> map;
    auto colour = [](const uint8_t* q, int bits) {
        if (bits <= 16) {
            unsigned v = U16(q);
            // Widens five bits to eight by repeating the top bits at the bottom, so that 31
            // becomes 255 and not 248, and 16 becomes 132.
            auto x5 = [](unsigned c) { return (uint8_t)((c << 3) | (c >> 2)); };
            return RGBQUAD{x5(v & 31), x5((v >> 5) & 31), x5((v >> 10) & 31), 0};
        }
        return RGBQUAD{q[0], q[1], q[2], 0};
    };
    // A colour map is read past whenever the file has one, even for true colour or grey pictures
    // that do not use it, because the pixels come after it.
    if (maptype == 1) {
        if (mapsize != 15 && mapsize != 16 && mapsize != 24 && mapsize != 32) return false;
        if (p + (size_t)maplen * mapbytes > n) return false;
        for (unsigned i = 0; i < maplen; ++i) map.push_back(colour(d + p + (size_t)i * mapbytes, mapsize));
        p += (size_t)maplen * mapbytes;
    }
    int bpp = (depth + 7) / 8;
    uint64_t need = (uint64_t)w * h * bpp;
    // Run packets expand at most 128-fold.
    if (rle ? need > (uint64_t)(n - std::min(n, p)) * 128 : p + need > n) return false;
    // Pixels are first unpacked here in file order, which lets a packet run across row ends, and
    // placed into rows afterwards.
    Bytes px(need);
    if (!rle) {
        memcpy(px.data(), d + p, need);
    } else {
        size_t o = 0;
        while (o < need) {
            if (p >= n) return false;
            // The low seven bits hold the count less one, so 0x83 repeats the next pixel 4 times
            // and 0x03 is followed by 4 separate pixels. Pixels beyond the picture's end are
            // dropped by the test on need.
            int c = d[p++], count = (c & 0x7F) + 1;
            if (c & 0x80) {
                if (p + bpp > n) return false;
                for (int i = 0; i < count && o < need; ++i, o += bpp) memcpy(&px[o], d + p, bpp);
                p += bpp;
            } else {
                for (int i = 0; i < count && o < need; ++i, o += bpp) {
                    if (p + bpp > n) return false;
                    memcpy(&px[o], d + p, bpp);
                    p += bpp;
                }
            }
        }
    }
    if (!NewImage(im, w, h, base == 2 ? 24 : 8)) return false;
    if (base == 1)
        for (unsigned i = 0; i < 256; ++i)
            im.Table()[i] = i >= mapfirst && i - mapfirst < map.size() ? map[i - mapfirst] : RGBQUAD{0, 0, 0, 0};
    if (base == 3) GreyTable(im);
    // Two descriptor bits say where the first pixel lies: 0x20 at the top and 0x10 at the right.
    // With neither set, the file starts at the bottom left.
    bool top = desc & 0x20, right = desc & 0x10;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = im.Top(top ? y : h - 1 - y);
        for (int x = 0; x < w; ++x) {
            const uint8_t* q = &px[((size_t)y * w + x) * bpp];
            int dx = right ? w - 1 - x : x;
            if (base == 2) {
                RGBQUAD c = colour(q, depth);
                SetRGB(row, dx, c.rgbRed, c.rgbGreen, c.rgbBlue);
            } else {
                row[dx] = q[0];
            }
        }
    }
    return true;
}

// Writes plain, uncompressed data: 8-bit indices with a 256-entry map, or 24-bit pixels. The
// descriptor byte stays 0, which means bottom left first and has to agree with the order of the
// row loop below.
void WriteTGA(const Source& s, Bytes& out)
{
    bool mapped = s.depth <= 8;
    out.assign(18, 0);
    out[1] = mapped ? 1 : 0;
    out[2] = mapped ? 1 : 2;
    if (mapped) out[5] = 0, out[6] = 1, out[7] = 24;  // 256 entries of 24 bits
    out[12] = (uint8_t)s.w, out[13] = (uint8_t)(s.w >> 8);
    out[14] = (uint8_t)s.h, out[15] = (uint8_t)(s.h >> 8);
    out[16] = mapped ? 8 : 24;
    if (mapped)
        for (int i = 0; i < 256; ++i) {
            RGBQUAD q = s.Entry(i);
            out.push_back(q.rgbBlue), out.push_back(q.rgbGreen), out.push_back(q.rgbRed);
        }
    for (int y = s.h - 1; y >= 0; --y)  // bottom row first
        for (int x = 0; x < s.w; ++x) {
            if (mapped) {
                out.push_back((uint8_t)s.Index(x, y));
            } else {
                int r, g, b;
                s.Colour(x, y, &r, &g, &b);
                out.push_back((uint8_t)b), out.push_back((uint8_t)g), out.push_back((uint8_t)r);
            }
        }
}

// --- PNG -------------------------------------------------------------------------------

struct PngIn {
    // A read position over borrowed bytes; p never passes n, which keeps the subtraction in
    // PngRead from wrapping.
    const uint8_t* d;
    size_t n, p;
};

void PngRead(png_structp png, png_bytep out, png_size_t len)
{
    PngIn* in = (PngIn*)png_get_io_ptr(png);
    // png_error does not return: it ends in PngFail, which jumps back to the setjmp of the reader
    // or writer in progress.
    if (len > in->n - in->p) png_error(png, "truncated");
    memcpy(out, in->d + in->p, len);
    in->p += len;
}

void PngWarn(png_structp, png_const_charp) {}
void PngFail(png_structp png, png_const_charp)
{
    // Replaces libpng's default handler, which would print the message first. The setjmp must be
    // armed before a libpng call that may fail.
    png_longjmp(png, 1);
}

bool ReadPNG(const uint8_t* d, size_t n, Image& im)
{
    if (n < 8 || png_sig_cmp(d, 0, 8)) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngWarn);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    PngIn in{d, n, 0};
    // Declared before setjmp so that the jump does not skip its destructor. Row pointers must stay
    // valid until the picture has been read.
    std::vector<png_bytep> rows;
    // Reached a second time, with a nonzero result, when any later step fails. A partly built
    // image is left to the destructor of im.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return false;
    }
    // The signature test did not move in.p, so libpng reads the file from its first byte.
    png_set_read_fn(png, &in, PngRead);
    png_set_user_limits(png, 65535, 65535);
    png_read_info(png, info);
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    int type = png_get_color_type(png, info), depth = png_get_bit_depth(png, info);
    if (!SizeAllowed(w, h)) png_error(png, "too large");
    int out_bits;
    if (type == PNG_COLOR_TYPE_PALETTE) {
        // Indices of 1, 4 and 8 bits are packed the same way in PNG and DIB rows, so libpng can
        // write straight into the image. Two bits have no matching depth here and end up as 8.
        out_bits = depth <= 1 ? 1 : depth <= 4 ? 4 : 8;
        if (depth == 2) png_set_packing(png);  // two-bit indices widen to a byte each
        if (depth == 2) out_bits = 8;
    } else {
        out_bits = 24;
        // Together these turn grey, 16-bit and transparent pictures into plain 8-bit blue, green,
        // red triples, the DIB's order. Transparency is dropped, not blended.
        png_set_strip_16(png);
        png_set_strip_alpha(png);
        png_set_expand(png);
        png_set_gray_to_rgb(png);
        png_set_bgr(png);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // libpng will write this many bytes to each row pointer. The check, made after the transforms
    // are settled, keeps it inside the DIB row.
    if (png_get_rowbytes(png, info) > RowBytes((int)w, out_bits)) png_error(png, "row size");
    if (!NewImage(im, (int)w, (int)h, out_bits)) png_error(png, "memory");
    if (type == PNG_COLOR_TYPE_PALETTE) {
        png_colorp pal = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &pal, &count);
        for (int i = 0; i < count && i < im.Colors(); ++i)
            im.Table()[i] = RGBQUAD{pal[i].blue, pal[i].green, pal[i].red, 0};
    }
    rows.resize(h);
    // PNG rows come top first, so the pointers run backwards through the bottom-up image.
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = im.Top((int)y);
    png_read_image(png, rows.data());
    // Reads the chunks after the pixels; an error there also makes the whole read fail.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// Appends to the output vector, which WritePNG registers as the io pointer.
void PngWrite(png_structp png, png_bytep data, png_size_t len)
{
    Bytes* out = (Bytes*)png_get_io_ptr(png);
    out->insert(out->end(), data, data + len);
}
void PngFlush(png_structp) {}

// Keeps mapped bitmaps at their own depth and writes 24-bit ones as RGB. False when libpng reports
// an error, in which case out may hold part of a file.
bool WritePNG(const Source& s, Bytes& out)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngWarn);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    Bytes row;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    out.clear();
    png_set_write_fn(png, &out, PngWrite, PngFlush);
    bool mapped = s.depth <= 8;
    png_set_IHDR(png, info, s.w, s.h, mapped ? s.depth : 8, mapped ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color pal[256];
    if (mapped) {
        // Every index the rows can hold gets an entry (unused ones black),
        // so no pixel points past the palette.
        int count = 1 << s.depth;
        for (int i = 0; i < count; ++i) {
            RGBQUAD q = s.Entry(i);
            pal[i] = png_color{q.rgbRed, q.rgbGreen, q.rgbBlue};
        }
        png_set_PLTE(png, info, pal, count);
    }
    png_write_info(png, info);
    row.resize(s.stride + 3);
    for (int y = 0; y < s.h; ++y) {
        const uint8_t* src = s.bits + (size_t)(s.h - 1 - y) * s.stride;
        if (mapped) {
            // Palette rows have the same packing as PNG's, so the row is copied as it is; libpng
            // takes the bytes the width needs and ignores the padding.
            memcpy(row.data(), src, s.stride);
        } else {
            for (int x = 0; x < s.w; ++x)
                row[3 * x] = src[3 * x + 2], row[3 * x + 1] = src[3 * x + 1], row[3 * x + 2] = src[3 * x];
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// --- JPEG ------------------------------------------------------------------------------

struct JpegError {
    // Must stay the first member: libjpeg hands back a pointer to mgr, and JpegFail casts it to
    // the whole struct to find the jump buffer.
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// libjpeg requires error_exit not to return. ReadJPEG also calls this itself for pictures it
// refuses, so those share the same clean-up.
void JpegFail(j_common_ptr c)
{
    longjmp(((JpegError*)c->err)->jump, 1);
}
// Swallows warnings and trace messages. Damage that libjpeg only warns about therefore does not
// fail the read.
void JpegQuiet(j_common_ptr, int) {}

bool ReadJPEG(const uint8_t* d, size_t n, Image& im)
{
    if (n < 3 || d[0] != 0xFF || d[1] != 0xD8 || !LoadJpeg()) return false;
    jpeg_decompress_struct c;
    JpegError err;
    c.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegFail;
    err.mgr.emit_message = JpegQuiet;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&c);
        return false;
    }
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, d, (unsigned long)n);
    jpeg_read_header(&c, TRUE);
    // The size is known once the header has been read, and is refused before the decoder allocates
    // its working memory.
    if (!SizeAllowed(c.image_width, c.image_height)) JpegFail((j_common_ptr)&c);
    // libjpeg does not convert these four-colour forms to the RGB asked for below.
    if (c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK) JpegFail((j_common_ptr)&c);
    c.out_color_space = JCS_RGB;
    jpeg_start_decompress(&c);
    if (c.output_components != 3 || !NewImage(im, (int)c.output_width, (int)c.output_height, 24))
        JpegFail((j_common_ptr)&c);
    while (c.output_scanline < c.output_height) {
        uint8_t* row = im.Top((int)c.output_scanline);
        JSAMPROW rp = row;
        jpeg_read_scanlines(&c, &rp, 1);
        // The decoder wrote red first into the image's own row; swapping the outer bytes of each
        // pixel gives the DIB's order in place.
        for (unsigned x = 0; x < c.output_width; ++x) std::swap(row[3 * x], row[3 * x + 2]);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    return true;
}

// Writes every source as RGB at quality 90, looking mapped pixels up in their table, so a mapped
// bitmap comes back as 24 bits.
bool WriteJPEG(const Source& s, Bytes& out)
{
    if (!LoadJpeg()) return false;
    jpeg_compress_struct c;
    JpegError err;
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    Bytes row(3 * (size_t)s.w);
    c.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegFail;
    err.mgr.emit_message = JpegQuiet;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&c);
        free(mem);
        return false;
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = s.w;
    c.image_height = s.h;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; the quality call then replaces
    // the default quantisation tables.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    for (int y = 0; y < s.h; ++y) {
        for (int x = 0; x < s.w; ++x) {
            int r, g, b;
            s.Colour(x, y, &r, &g, &b);
            row[3 * x] = (uint8_t)r, row[3 * x + 1] = (uint8_t)g, row[3 * x + 2] = (uint8_t)b;
        }
        JSAMPROW rp = row.data();
        jpeg_write_scanlines(&c, &rp, 1);
    }
    jpeg_finish_compress(&c);
    // mem and size describe the complete file only after jpeg_finish_compress, so the copy has to
    // wait for it. The buffer belongs to this function and is freed once copied.
    out.assign(mem, mem + size);
    jpeg_destroy_compress(&c);
    free(mem);
    return true;
}

// --- TIFF ------------------------------------------------------------------------------

struct TiffMem {
    // A file in memory with one position p. A non-null out marks writing and makes its vector the
    // file; otherwise d and n describe the bytes to read.
    Bytes* out;         // writing
    const uint8_t* d;   // reading
    size_t n, p;
};

// Returns fewer bytes than asked at the end of the data, and 0 past it, which libtiff takes as a
// short read.
tsize_t TiffRead(thandle_t h, tdata_t buf, tsize_t len)
{
    TiffMem* m = (TiffMem*)h;
    size_t avail = m->p < m->n ? m->n - m->p : 0;
    size_t k = std::min(avail, (size_t)len);
    memcpy(buf, m->d + m->p, k);
    m->p += k;
    return (tsize_t)k;
}
tsize_t TiffWrite(thandle_t h, tdata_t buf, tsize_t len)
{
    TiffMem* m = (TiffMem*)h;
    if (!m->out) return 0;
    // Writing may land in the middle, as when libtiff goes back to fill in an offset, or past the
    // end, where the gap is filled with zeros.
    if (m->p + len > m->out->size()) m->out->resize(m->p + len);
    memcpy(m->out->data() + m->p, buf, len);
    m->p += len;
    return len;
}
toff_t TiffSeek(thandle_t h, toff_t off, int whence)
{
    TiffMem* m = (TiffMem*)h;
    size_t size = m->out ? m->out->size() : m->n;
    uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->p : size;
    // A backward step arrives as a huge unsigned number and the sum wraps to the right place: from
    // 100, a step of -20 gives 80. A step to before the start wraps to an enormous value instead,
    // which the limit below refuses.
    uint64_t to = base + off;
    if (to > (uint64_t)1 << 40) return (toff_t)-1;
    m->p = (size_t)to;
    return to;
}
int TiffClose(thandle_t)
{
    return 0;
}
toff_t TiffSize(thandle_t h)
{
    TiffMem* m = (TiffMem*)h;
    return m->out ? m->out->size() : m->n;
}
// Returning 0 says that mapping is not available, so libtiff goes through TiffRead.
int TiffMap(thandle_t, tdata_t*, toff_t*)
{
    return 0;
}
void TiffUnmap(thandle_t, tdata_t, toff_t) {}

bool ReadTIFF(const uint8_t* d, size_t n, Image& im)
{
    // Accepts classic TIFF in either byte order: the number 42 is the third byte after II and the
    // fourth after MM.
    if (n < 8 || !((d[0] == 'I' && d[1] == 'I' && d[2] == 42) || (d[0] == 'M' && d[1] == 'M' && d[3] == 42)))
        return false;
    if (!LoadTiff()) return false;
    TiffMem m{nullptr, d, n, 0};
    TIFF* t = TIFFClientOpen("image", "rm", (thandle_t)&m, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize,
                             TiffMap, TiffUnmap);
    if (!t) return false;
    uint32_t w = 0, h = 0;
    // w and h start at 0, so a missing tag leaves a size that SizeAllowed refuses.
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    bool ok = SizeAllowed(w, h);
    uint32_t* rgba = ok ? (uint32_t*)_TIFFmalloc((tsize_t)w * h * 4) : nullptr;
    // libtiff converts whatever layout the file uses to packed RGBA. Asking for the bottom-left
    // orientation makes its row 0 the DIB's first stored row, so the copy below needs no flip. The
    // final 0 tells it to go on past decoding errors where it can.
    ok = rgba && TIFFReadRGBAImageOriented(t, w, h, rgba, ORIENTATION_BOTLEFT, 0) &&
         NewImage(im, (int)w, (int)h, 24);
    if (ok)
        for (uint32_t y = 0; y < h; ++y) {
            uint8_t* row = im.Bits() + (size_t)y * RowBytes(w, 24);
            for (uint32_t x = 0; x < w; ++x) {
                uint32_t v = rgba[(size_t)y * w + x];
                SetRGB(row, x, TIFFGetR(v), TIFFGetG(v), TIFFGetB(v));
            }
        }
    // Both releases run on failure as well, since a refused size or a failed conversion falls
    // through to here.
    if (rgba) _TIFFfree(rgba);
    TIFFClose(t);
    return ok;
}

// Writes LZW-compressed RGB in strips of 16 rows, top row first; mapped sources are expanded
// through their table.
bool WriteTIFF(const Source& s, Bytes& out)
{
    if (!LoadTiff()) return false;
    out.clear();
    TiffMem m{&out, nullptr, 0, 0};
    TIFF* t = TIFFClientOpen("image", "w", (thandle_t)&m, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize,
                             TiffMap, TiffUnmap);
    if (!t) return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, (uint32_t)s.w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, (uint32_t)s.h);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
    Bytes row(3 * (size_t)s.w);
    bool ok = true;
    for (int y = 0; y < s.h && ok; ++y) {
        for (int x = 0; x < s.w; ++x) {
            int r, g, b;
            s.Colour(x, y, &r, &g, &b);
            row[3 * x] = (uint8_t)r, row[3 * x + 1] = (uint8_t)g, row[3 * x + 2] = (uint8_t)b;
        }
        ok = TIFFWriteScanline(t, row.data(), (uint32_t)y, 0) == 1;
    }
    // Closing writes out the last strip and the directory into out, through m, so both must still
    // exist here.
    TIFFClose(t);
    return ok;
}

// Cuts the text to fit and always ends it with a zero byte; does nothing when the caller passed no
// buffer.
void SetWhy(char* why, size_t n, const std::string& text)
{
    if (why && n) snprintf(why, n, "%s", text.c_str());
}

}  // namespace

void ImagingSetPixelLimit(int64_t pixels)
{
    g_pixel_limit = pixels;
}

// A null name restores the default library. Clearing the flags makes the next TIFF or JPEG use
// load and resolve again under the new name.
void ImagingSetLibraries(const char* tiff, const char* jpeg)
{
    g_tiff_name = tiff ? tiff : kTiffLibrary;
    g_jpeg_name = jpeg ? jpeg : kJpegLibrary;
    g_tiff_loaded = g_jpeg_loaded = false;
}

// The pointer belongs to g_missing and may become stale at the next load or save. An empty text
// means no library was found missing.
const char* ImagingMissingLibrary()
{
    return g_missing.c_str();
}

void* ImagingLoadMemory(const uint8_t* data, size_t n, size_t* size)
{
    return ImagingLoadMemoryAs(data, n, 0, size);
}

// A code names the one reader to use. Code 0 picks a reader from the first bytes, and the pick is
// final: when that reader fails, no other is tried. Returns a packed DIB the caller must free(),
// or null with *size at 0.
void* ImagingLoadMemoryAs(const uint8_t* data, size_t n, int code, size_t* size)
{
    if (size) *size = 0;
    g_missing.clear();
    if (!data) return nullptr;
    Image im;
    bool ok;
    if (code == IMAGING_BMP) ok = ReadBMP(data, n, im);
    else if (code == IMAGING_PCX) ok = ReadPCX(data, n, im);
    else if (code == IMAGING_TGA) ok = ReadTGA(data, n, im);
    else if (code == IMAGING_PNG) ok = ReadPNG(data, n, im);
    else if (code == IMAGING_JPEG) ok = ReadJPEG(data, n, im);
    else if (code == IMAGING_TIFF) ok = ReadTIFF(data, n, im);
    else if (code != 0) ok = false;
    else if (n >= 2 && data[0] == 'B' && data[1] == 'M') ok = ReadBMP(data, n, im);
    else if (n >= 8 && !png_sig_cmp(data, 0, 8)) ok = ReadPNG(data, n, im);
    else if (n >= 2 && data[0] == 0xFF && data[1] == 0xD8) ok = ReadJPEG(data, n, im);
    else if (n >= 4 && ((data[0] == 'I' && data[1] == 'I') || (data[0] == 'M' && data[1] == 'M'))) ok = ReadTIFF(data, n, im);
    else if (n >= 128 && data[0] == 0x0A && data[2] == 1 && data[1] <= 5) ok = ReadPCX(data, n, im);
    else ok = ReadTGA(data, n, im);  // the one format without a signature
    if (!ok) return nullptr;
    if (size) *size = im.size;
    return im.Release();
}

void* ImagingLoadFile(const char* path, size_t* size)
{
    if (size) *size = 0;
    FILE* f = plat::OpenFile(path, "rb");
    if (!f) return nullptr;
    Bytes data;
    uint8_t buf[65536];
    size_t k;
    while ((k = fread(buf, 1, sizeof buf, f)) > 0) {
        // Counted while reading, so the limit does not depend on a file size asked for beforehand.
        if (data.size() + k > kMaxFileBytes) {
            fclose(f);
            return nullptr;
        }
        data.insert(data.end(), buf, buf + k);
    }
    bool failed = ferror(f);
    fclose(f);
    if (failed) return nullptr;
    return ImagingLoadMemory(data.data(), data.size(), size);
}

// Encodes the whole picture in memory before touching the disk, so a bitmap that cannot be encoded
// leaves the file at path as it was. Returns 1 on success, or 0 with the reason in why.
int ImagingSaveFile(const BITMAPINFOHEADER* header, const uint8_t* bits, const char* path, int code, char* why,
                    size_t why_size)
{
    Source s;
    std::string reason;
    if (!MakeSource(header, bits, &s, &reason)) {
        SetWhy(why, why_size, reason);
        return 0;
    }
    Bytes out;
    bool ok = true;
    g_missing.clear();
    switch (code) {
    case IMAGING_BMP: WriteBMP(s, out); break;
    case IMAGING_PCX: WritePCX(s, out); break;
    case IMAGING_TGA: WriteTGA(s, out); break;
    case IMAGING_PNG: ok = WritePNG(s, out); break;
    case IMAGING_JPEG: ok = WriteJPEG(s, out); break;
    case IMAGING_TIFF: ok = WriteTIFF(s, out); break;
    default: SetWhy(why, why_size, "unknown format"); return 0;
    }
    if (!ok) {
        // A missing library is the more useful reason, and g_missing was cleared before encoding,
        // so a text there comes from this save.
        SetWhy(why, why_size, g_missing.empty() ? "the image could not be encoded" : g_missing);
        return 0;
    }
    SAFEFILE* f = SafeFileCreate(path, why, why_size);
    if (!f) return 0;
    // The result can be ignored: a failed write is remembered in the SAFEFILE, and the commit then
    // fails with that error.
    SafeFileWrite(f, out.data(), out.size());
    return SafeFileCommit(f, why, why_size);
}

// --- whole-or-nothing files --------------------------------------------------------------

struct SAFEFILE {
    FILE* f;
    // Data goes to temp; target keeps its old content until the commit renames temp over it.
    std::string temp, target;
    int64_t written;
    int error;  // the first errno seen
};

// Applies to the total of one file. With a limit of 100 and 80 bytes written, a further 30 are
// refused whole and the file fails as if the disk were full.
void SetSafeFileWriteLimit(int64_t bytes)
{
    g_write_limit = bytes;
}

SAFEFILE* SafeFileCreate(const char* path, char* why, size_t why_size)
{
    if (!path || !*path) {
        SetWhy(why, why_size, "no file name");
        return nullptr;
    }
    // Through a link its target is replaced, and the link stays.
    const std::string target = plat::WriteTarget(plat::SystemFileName(path));
    // Placed beside the target so that the rename stays within one file system, which rename
    // requires. The process id keeps two processes from sharing a temporary file.
    std::string temp = target + ".tmp" + std::to_string((long)getpid());
    FILE* f = fopen(temp.c_str(), "wb");
    if (!f) {
        SetWhy(why, why_size, strerror(errno));
        return nullptr;
    }
    return new SAFEFILE{f, temp, target, 0, 0};
}

int SafeFileWrite(SAFEFILE* s, const void* data, size_t n)
{
    // After the first error further writes do nothing, so a caller may write many pieces and look
    // at the result once, at the commit.
    if (!s || s->error) return 0;
    if (g_write_limit >= 0 && s->written + (int64_t)n > g_write_limit) {
        s->error = ENOSPC;
        return 0;
    }
    if (n && fwrite(data, 1, n, s->f) != n) {
        // errno may be 0 after a short write; EIO then stands in, since an error of 0 would read
        // as success.
        s->error = errno ? errno : EIO;
        return 0;
    }
    s->written += (int64_t)n;
    return 1;
}

// Finishes the file and frees s whether it succeeds or not, so s must not be used afterwards.
// Returns 1 when the target has been replaced; on failure the temporary file is removed.
int SafeFileCommit(SAFEFILE* s, char* why, size_t why_size)
{
    if (!s) return 0;
    int error = s->error;
    // Buffered data may fail to reach the disk only now, so flush and close are both checked
    // before the rename. The first error is the one kept, and the file is closed even after an
    // earlier one.
    if (fflush(s->f) != 0 && !error) error = errno ? errno : EIO;
    if (fclose(s->f) != 0 && !error) error = errno ? errno : EIO;
    if (!error && rename(s->temp.c_str(), s->target.c_str()) != 0) error = errno ? errno : EIO;
    if (error) {
        remove(s->temp.c_str());
        SetWhy(why, why_size, strerror(error));
    }
    delete s;
    return error ? 0 : 1;
}
