// Bitmap files: the program's own .bmp code byte for byte, every format of
// the file component by round trip and against ImageMagick as an outside
// reader and writer, hostile and truncated files, saves that fail part-way,
// and the bitmap dialogs.
#include "platform/imaging.h"
#include "platform/test.h"
#include "render/bitmapfile.h"
#include "render/bmpfile.h"
#include "app/app_harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bitmapfile_test {

namespace fs = std::filesystem;

namespace {

typedef std::vector<uint8_t> Bytes;

Bytes ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const Bytes& b)
{
    std::ofstream out(path, std::ios::binary);
    out.write((const char*)b.data(), (std::streamsize)b.size());
}

uint32_t U32(const Bytes& b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | ((uint32_t)b[at + 3] << 24);
}

// A random DIB with a random colour table (alpha bytes 0, as files keep them).
DIB* RandomDIB(int w, int h, int bits, unsigned seed)
{
    DIB* dib = CreateDIB(w, h, bits);
    std::mt19937 rng(seed);
    RGBQUAD* t = (RGBQUAD*)((uint8_t*)dib + 40);
    // As a .bmp reader states it in memory: the table's length in biClrUsed.
    if (bits <= 8) dib->biClrUsed = (DWORD)DIBNumColors(dib);
    for (int i = 0; i < DIBNumColors(dib); ++i)
        t[i] = RGBQUAD{(BYTE)rng(), (BYTE)rng(), (BYTE)rng(), 0};
    uint8_t* p = DIBBits(dib);
    for (int i = 0; i < DIBImageSize(dib); ++i) p[i] = (uint8_t)rng();
    // Padding bytes past the last pixel of a row are not image content.
    for (int y = 0; y < h; ++y) {
        size_t used = ((size_t)w * bits + 7) / 8;
        memset(p + (size_t)y * DIBRowBytes(dib) + used, 0, DIBRowBytes(dib) - used);
        if ((w * bits) % 8)
            p[(size_t)y * DIBRowBytes(dib) + used - 1] &= (uint8_t)(0xFF << (8 - (w * bits) % 8));
    }
    return dib;
}

// Largest component difference between two images, pixel by pixel; -1 for
// a size mismatch.
int MaxDifference(const DIB* a, const DIB* b)
{
    if (DIBWidth(a) != DIBWidth(b) || DIBHeight(a) != DIBHeight(b)) return -1;
    int worst = 0;
    for (int y = 0; y < DIBHeight(a); ++y)
        for (int x = 0; x < DIBWidth(a); ++x) {
            int r1, g1, b1, r2, g2, b2;
            GetDIBPixel(a, x, y, &r1, &g1, &b1);
            GetDIBPixel(b, x, y, &r2, &g2, &b2);
            worst = std::max({worst, abs(r1 - r2), abs(g1 - g2), abs(b1 - b2)});
        }
    return worst;
}

class BitmapFiles : public apptest::AppTest {
protected:
    std::string Path(const char* name) { return (fs::path(Folder()) / name).string(); }
    std::string Console(size_t from) { return apptest::ConsoleTextFrom(from); }
    size_t Mark() { return apptest::ConsoleLines().size() - 1; }
};

TEST_F(BitmapFiles, BMPRoundTripIsByteExactAtEveryDepth)
{
    for (int bits : {1, 4, 8, 24})
        for (int w : {1, 7, 33}) {
            DIB* dib = RandomDIB(w, 5, bits, (unsigned)(bits * 100 + w));
            std::string path = Path("round.bmp");
            ASSERT_EQ(WriteBMPFile(dib, path.c_str()), 1);
            Bytes file = ReadAll(path);
            ASSERT_EQ(file.size(), 14u + DIBTotalSize(dib));
            EXPECT_EQ(memcmp(file.data() + 14, dib, DIBTotalSize(dib)), 0);
            EXPECT_EQ(U32(file, 2), file.size());
            EXPECT_EQ(U32(file, 10), 54u + DIBColorTableSize(dib));
            BITMAPINFOHEADER header;
            EXPECT_EQ(IsBMPFile(path.c_str(), &header), 1);
            EXPECT_EQ(header.biBitCount, bits);
            DIB* back = ReadBMPFile(path.c_str());
            ASSERT_NE(back, nullptr) << bits << " " << w;
            EXPECT_EQ(memcmp(back, dib, DIBTotalSize(dib)), 0) << bits << " " << w;
            // The file component reads the same file to the same DIB.
            size_t n = 0;
            void* other = ImagingLoadFile(path.c_str(), &n);
            ASSERT_NE(other, nullptr);
            EXPECT_EQ(n, (size_t)DIBTotalSize(dib));
            EXPECT_EQ(memcmp(other, dib, n), 0);
            free(other);
            free(back);
            free(dib);
        }
}

TEST_F(BitmapFiles, BMPHeaderFieldsAsStated)
{
    DIB* dib = RandomDIB(8, 8, 8, 1);
    std::string path = Path("e.bmp");
    ASSERT_EQ(WriteBMPFile(dib, path.c_str()), 1);
    Bytes f = ReadAll(path);
    EXPECT_EQ(U32(f, 2), 1142u);
    EXPECT_EQ(U32(f, 10), 1078u);
    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');

    // Colours used 0 and offset 0: 256 entries, rows right after the table.
    f[10] = f[11] = f[12] = f[13] = 0;
    f[14 + 32] = f[14 + 33] = f[14 + 34] = f[14 + 35] = 0;
    WriteAll(path, f);
    DIB* back = ReadBMPFile(path.c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->biClrUsed, 256u);
    EXPECT_EQ(memcmp(DIBBits(back), DIBBits(dib), 64), 0);
    free(back);
    free(dib);

    DIB* colour = RandomDIB(3, 2, 24, 2);
    ASSERT_EQ(WriteBMPFile(colour, path.c_str()), 1);
    back = ReadBMPFile(path.c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->biClrUsed, 0u);
    EXPECT_EQ(DIBColorTableSize(back), 0);
    free(back);

    // A top-down file (negative height, rows stored top first) reads upright.
    Bytes td = ReadAll(path);
    int32_t h = -2;
    memcpy(&td[14 + 8], &h, 4);
    size_t rb = (size_t)DIBRowBytes(colour);
    for (size_t i = 0; i < rb; ++i) std::swap(td[54 + i], td[54 + rb + i]);
    WriteAll(path, td);
    back = ReadBMPFile(path.c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(DIBHeight(back), 2);
    EXPECT_EQ(memcmp(DIBBits(back), DIBBits(colour), 2 * rb), 0);
    void* other = ImagingLoadFile(path.c_str(), nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(memcmp(DIBBits((DIB*)other), DIBBits(colour), 2 * rb), 0);
    free(other);
    free(back);
    free(colour);

    EXPECT_EQ(WriteBMPFile(nullptr, path.c_str()), 0);
    EXPECT_EQ(IsBMPFile(Path("none.bmp").c_str(), nullptr), 0);
}

TEST_F(BitmapFiles, HostileAndTruncatedBMPFilesGiveNull)
{
    DIB* dib = RandomDIB(4, 4, 8, 3);
    std::string path = Path("h.bmp");
    ASSERT_EQ(WriteBMPFile(dib, path.c_str()), 1);
    const Bytes good = ReadAll(path);
    free(dib);
    struct {
        const char* what;
        size_t at;
        uint32_t value;
        int width;  // bytes
    } cases[] = {
        {"huge width", 14 + 4, 0x7FFFFFFF, 4},
        {"zero width", 14 + 4, 0, 4},
        {"huge height", 14 + 8, 0x40000000, 4},
        {"most negative height", 14 + 8, 0x80000000, 4},
        {"two planes", 14 + 12, 2, 2},
        {"16 bits", 14 + 14, 16, 2},
        {"5 bits", 14 + 14, 5, 2},
        {"compressed", 14 + 16, 1, 4},
        {"300 colours", 14 + 32, 300, 4},
        {"offset beyond", 10, 100000, 4},
        {"biSize 12", 14, 12, 4},
        {"not BM", 0, 'X', 1},
    };
    for (auto& c : cases) {
        Bytes f = good;
        for (int i = 0; i < c.width; ++i) f[c.at + i] = (uint8_t)(c.value >> (8 * i));
        WriteAll(path, f);
        EXPECT_EQ(ReadBMPFile(path.c_str()), nullptr) << c.what;
    }
    // Depth, width and height together: the image size passes 2^63 (the
    // last header is refused for its depth, its sizes as large).
    struct {
        const char* what;
        uint16_t bits;
        uint32_t width, height;
    } sizes[] = {
        {"24 bits, 2^31-1 square", 24, 0x7FFFFFFF, 0x7FFFFFFF},
        {"24 bits, 2^31-1 square top-down", 24, 0x7FFFFFFF, 0x80000001},
        {"65535 bits, 2^31-1 square", 65535, 0x7FFFFFFF, 0x7FFFFFFF},
    };
    for (auto& c : sizes) {
        Bytes f = good;
        for (int i = 0; i < 4; ++i) {
            f[14 + 4 + i] = (uint8_t)(c.width >> (8 * i));
            f[14 + 8 + i] = (uint8_t)(c.height >> (8 * i));
        }
        f[14 + 14] = (uint8_t)c.bits;
        f[14 + 15] = (uint8_t)(c.bits >> 8);
        f[14 + 32] = f[14 + 33] = f[14 + 34] = f[14 + 35] = 0;  // colours from the depth
        WriteAll(path, f);
        EXPECT_EQ(ReadBMPFile(path.c_str()), nullptr) << c.what;
    }
    for (size_t n : {0, 10, 14, 53, 54, 1077, 1078 + 15}) {
        WriteAll(path, Bytes(good.begin(), good.begin() + n));
        EXPECT_EQ(ReadBMPFile(path.c_str()), nullptr) << n;
        EXPECT_EQ(ImagingLoadFile(path.c_str(), nullptr), nullptr) << n;
    }
}

struct Format {
    const char* ext;
    int tolerance;  // JPEG is lossy: components within this of the original
    bool keeps_indices;
};
const Format kFormats[] = {{"bmp", 0, true}, {"pcx", 0, true},  {"tga", 0, true},
                           {"png", 0, true}, {"tif", 0, false}, {"jpg", 40, false}};

// A smooth image (so JPEG's error stays small) with a few sharp pixels.
DIB* SmoothDIB(int w, int h)
{
    DIB* dib = CreateDIB(w, h, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) SetDIBPixel(dib, x, y, 4 * x % 256, 7 * y % 256, (x + y) % 256);
    return dib;
}

TEST_F(BitmapFiles, EveryFormatRoundTrips)
{
    for (auto& f : kFormats)
        for (int bits : {1, 4, 8, 24}) {
            DIB* dib = bits == 24 ? SmoothDIB(37, 11) : RandomDIB(37, 11, bits, (unsigned)bits);
            std::string path = Path((std::string("rt.") + f.ext).c_str());
            ASSERT_EQ(SaveBitmapFile(dib, path.c_str()), 1) << f.ext;
            DIB* back = ReadBitmapFile(path.c_str());
            ASSERT_NE(back, nullptr) << f.ext << " " << bits;
            int bound = bits == 24 ? f.tolerance : (f.tolerance ? 255 : 0);
            if (bound < 255) {
                EXPECT_LE(MaxDifference(dib, back), bound) << f.ext << " " << bits;
            }
            EXPECT_EQ(MaxDifference(dib, back) >= 0, true);
            free(back);
            free(dib);
        }
}

// Runs a shell command, true when it exits 0.
bool Shell(const std::string& cmd)
{
    return system(cmd.c_str()) == 0;
}

TEST_F(BitmapFiles, ImageMagickReadsOursAndWeReadItsFiles)
{
    ASSERT_TRUE(Shell("convert -version >/dev/null 2>&1")) << "ImageMagick (convert) is missing";
    DIB* dib = SmoothDIB(23, 9);
    for (auto& f : kFormats) {
        std::string ours = Path((std::string("ours.") + f.ext).c_str());
        ASSERT_EQ(SaveBitmapFile(dib, ours.c_str()), 1);
        // Its reading of our file, as a BMP it writes, read by our own code.
        std::string via = Path((std::string("via_") + f.ext + ".bmp").c_str());
        ASSERT_TRUE(Shell("convert '" + ours + "' -auto-orient -type TrueColor BMP3:'" + via +
                          "' 2>/dev/null"))
            << f.ext;
        DIB* seen = ReadBMPFile(via.c_str());
        ASSERT_NE(seen, nullptr) << f.ext;
        EXPECT_LE(MaxDifference(dib, seen), f.tolerance) << f.ext;
        free(seen);
        // Its writing of the same picture in this format, read by ours.  (It
        // keeps a BMP's row order as an orientation note; stating the upright
        // order makes its TGA header say where the first row goes.)
        std::string theirs = Path((std::string("theirs.") + f.ext).c_str());
        ASSERT_TRUE(Shell("convert '" + via + "' -orient TopLeft '" + theirs + "' 2>/dev/null"))
            << f.ext;
        DIB* read = ReadBitmapFile(theirs.c_str());
        ASSERT_NE(read, nullptr) << f.ext;
        EXPECT_LE(MaxDifference(dib, read), 2 * f.tolerance) << f.ext;
        free(read);
    }
    // Grey, alpha and 16-bit-channel PNGs arrive as 24-bit DIBs.
    std::string src = Path("src.bmp");
    ASSERT_EQ(WriteBMPFile(dib, src.c_str()), 1);
    const char* variants[] = {"-colorspace Gray -depth 8",
                              "-alpha on -channel A -evaluate set 50% +channel", "-depth 16"};
    for (const char* v : variants) {
        std::string out = Path("variant.png");
        ASSERT_TRUE(Shell("convert '" + src + "' " + v + " '" + out + "' 2>/dev/null")) << v;
        DIB* read = ReadBitmapFile(out.c_str());
        ASSERT_NE(read, nullptr) << v;
        // Few colours may come back as a palette image; either way a usable DIB.
        EXPECT_TRUE(DIBBitCount(read) == 24 || DIBBitCount(read) == 8) << v;
        if (!strstr(v, "Gray")) {
            EXPECT_LE(MaxDifference(dib, read), 1) << v;
        }
        free(read);
    }
    free(dib);
}

// A PPM (top row first) of a DIB's pixels.
void WritePPM(const DIB* dib, const std::string& path)
{
    int w = DIBWidth(dib), h = DIBHeight(dib);
    std::string text = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    Bytes b(text.begin(), text.end());
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x) {
            int r, g, bl;
            GetDIBPixel(dib, x, y, &r, &g, &bl);
            b.insert(b.end(), {(uint8_t)r, (uint8_t)g, (uint8_t)bl});
        }
    WriteAll(path, b);
}

// A 24-bit DIB from a binary PPM of maximum 255; null when it is not one.
DIB* ReadPPM(const std::string& path)
{
    Bytes b = ReadAll(path);
    size_t at = 0;
    auto number = [&]() {
        while (at < b.size() && (isspace(b[at]) || b[at] == '#')) {
            if (b[at] == '#')
                while (at < b.size() && b[at] != '\n') ++at;
            else
                ++at;
        }
        long v = -1;
        while (at < b.size() && isdigit(b[at])) v = (v < 0 ? 0 : v * 10) + (b[at++] - '0');
        return v;
    };
    if (b.size() < 2 || b[0] != 'P' || b[1] != '6') return nullptr;
    at = 2;
    long w = number(), h = number(), maxval = number();
    if (w <= 0 || h <= 0 || w > 4096 || h > 4096 || maxval != 255 || at >= b.size()) return nullptr;
    ++at;  // the single blank before the pixels
    if (b.size() - at != (size_t)(3 * w * h)) return nullptr;
    DIB* dib = CreateDIB((int)w, (int)h, 24);
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x, at += 3)
            SetDIBPixel(dib, (int)x, (int)(h - 1 - y), b[at], b[at + 1], b[at + 2]);
    return dib;
}

// Pictures for the outside tools: many colours, few (so writers choose a
// colour table), black and white (so they choose one bit), and greys only
// (so they choose a grey file).  Only the smooth ones suit a lossy file.
struct OraclePicture {
    std::string name;
    DIB* dib;
    bool smooth;
};
std::vector<OraclePicture> OraclePictures()
{
    std::vector<OraclePicture> pictures;
    pictures.push_back({"407 colours", SmoothDIB(37, 11), true});
    std::mt19937 rng(5);
    // Black and white: a one-bit PCX with other colours in its header is
    // read two ways by the outside readers (netpbm takes the header's
    // colours, ImageMagick black and white), so only these two are certain.
    int table[16][3] = {{0, 0, 0}, {255, 255, 255}};
    for (int colours : {2, 16}) {
        for (int i = 2; i < colours; ++i)
            for (int& v : table[i]) v = (int)(rng() & 255);
        DIB* dib = CreateDIB(37, 11, 24);
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 37; ++x) {
                int* c = table[rng() % colours];
                SetDIBPixel(dib, x, y, c[0], c[1], c[2]);
            }
        pictures.push_back({std::to_string(colours) + " colours", dib, false});
    }
    DIB* grey = CreateDIB(37, 11, 24);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 37; ++x) {
            int v = (x * 7 + y * 5) % 256;
            SetDIBPixel(grey, x, y, v, v, v);
        }
    pictures.push_back({"greys", grey, true});
    return pictures;
}

// The outside readers and writers: netpbm for every format, pngcheck and
// tiffinfo for the structure of PNG and TIFF files, ImageMagick besides.
// Each tool must be present: a missing one fails the test.
TEST_F(BitmapFiles, OutsideToolsReadOursAndWeReadTheirs)
{
    for (const char* tool :
         {"pngcheck", "tiffinfo", "bmptopnm", "pcxtoppm", "tgatoppm", "pngtopnm", "tifftopnm",
          "jpegtopnm", "ppmtobmp", "ppmtopcx", "pamtotga", "pnmtopng", "pnmtotiff", "pnmtojpeg",
          "pamdepth", "ppmtoppm", "convert"})
        ASSERT_TRUE(Shell(std::string("command -v ") + tool + " >/dev/null"))
            << tool << " is missing";
    struct Reader {
        const char* ext;
        const char* netpbm;  // reads the format, writes a PNM
        int tolerance;
    } readers[] = {{"bmp", "bmptopnm", 0}, {"pcx", "pcxtoppm", 0},  {"tga", "tgatoppm", 0},
                   {"png", "pngtopnm", 0}, {"tif", "tifftopnm", 0}, {"jpg", "jpegtopnm", 40}};
    // Ours, at every depth, read by netpbm and by ImageMagick.
    for (auto& r : readers)
        for (int bits : {1, 4, 8, 24}) {
            if (r.tolerance && bits != 24) continue;  // a lossy file of random pixels has no bound
            DIB* dib =
                bits == 24 ? SmoothDIB(37, 11) : RandomDIB(37, 11, bits, (unsigned)(7 * bits));
            std::string ours = Path((std::string("ours.") + r.ext).c_str());
            if (SaveBitmapFile(dib, ours.c_str()) != 1) {
                ADD_FAILURE() << "saving " << r.ext << " at " << bits << " bits";
                free(dib);
                continue;
            }
            std::string ppm = Path("seen.ppm");
            std::string readers_cmds[] = {
                std::string(r.netpbm) + " '" + ours + "' 2>/dev/null | ppmtoppm",
                "convert '" + ours + "' -auto-orient -depth 8 ppm:- 2>/dev/null"};
            for (const std::string& cmd : readers_cmds) {
                remove(ppm.c_str());
                Shell(cmd + " >'" + ppm + "'");
                DIB* seen = ReadPPM(ppm);
                EXPECT_NE(seen, nullptr) << cmd << " at " << bits << " bits";
                if (seen) {
                    EXPECT_LE(MaxDifference(dib, seen), r.tolerance)
                        << cmd << " at " << bits << " bits";
                }
                free(seen);
            }
            if (!strcmp(r.ext, "png")) {
                EXPECT_TRUE(Shell("pngcheck -q '" + ours + "' >/dev/null"))
                    << "pngcheck at " << bits << " bits";
            }
            if (!strcmp(r.ext, "tif")) {
                std::string info = Path("info.txt");
                EXPECT_TRUE(Shell("tiffinfo '" + ours + "' >'" + info + "' 2>&1"))
                    << "tiffinfo at " << bits;
                Bytes b = ReadAll(info);
                std::string text(b.begin(), b.end());
                EXPECT_NE(text.find("Image Width: 37 Image Length: 11"), std::string::npos) << text;
                EXPECT_EQ(text.find("rror"), std::string::npos) << text;
                EXPECT_EQ(text.find("arning"), std::string::npos) << text;
            }
            free(dib);
        }
    // Theirs, read by ours: colour, table, grey and 16-bit-channel files.
    struct Writer {
        const char* ext;
        const char* command;  // %s: the PPM
        int tolerance;
    } writers[] = {{"bmp", "ppmtobmp '%s'", 0},
                   {"pcx", "ppmtopcx '%s'", 0},
                   {"pcx", "ppmtopcx -24bit '%s'", 0},
                   {"tga", "pamtotga '%s'", 0},
                   {"tga", "pamtotga -norle '%s'", 0},
                   {"png", "pnmtopng '%s'", 0},
                   {"png", "pamdepth 65535 '%s' | pnmtopng", 0},
                   {"tif", "pnmtotiff '%s'", 0},
                   {"tif", "pnmtotiff -lzw -truecolor '%s'", 0},
                   {"tif", "pamdepth 65535 '%s' | pnmtotiff -truecolor", 0},
                   {"jpg", "pnmtojpeg '%s'", 40}};
    std::string ppm = Path("picture.ppm");
    for (OraclePicture& picture : OraclePictures()) {
        WritePPM(picture.dib, ppm);
        for (auto& w : writers) {
            if (w.tolerance && !picture.smooth) continue;
            std::string theirs = Path((std::string("theirs.") + w.ext).c_str());
            char cmd[600];
            snprintf(cmd, sizeof cmd, w.command, ppm.c_str());
            remove(theirs.c_str());
            EXPECT_TRUE(Shell(std::string(cmd) + " >'" + theirs + "' 2>/dev/null")) << cmd;
            DIB* read = ReadBitmapFile(theirs.c_str());
            EXPECT_NE(read, nullptr) << w.command << " of " << picture.name;
            if (read) {
                EXPECT_LE(MaxDifference(picture.dib, read), w.tolerance)
                    << w.command << " of " << picture.name;
                int bits = DIBBitCount(read);
                EXPECT_TRUE(bits == 1 || bits == 4 || bits == 8 || bits == 24) << bits;
            }
            free(read);
        }
        free(picture.dib);
    }
}

TEST_F(BitmapFiles, ExtensionsCodesAndMessages)
{
    struct {
        const char* name;
        int code;
    } cases[] = {{"a.bmp", 6},  {"a.PCX", 1},  {"a.Tga", 4},  {"a.tif", 3}, {"x/a.JPG", 10},
                 {"a.png", 75}, {"a.jpeg", 0}, {"a.tiff", 0}, {"a", 0},     {"dir.bmp/a", 0}};
    for (auto& c : cases) EXPECT_EQ(BitmapFormatCode(c.name), c.code) << c.name;

    size_t from = Mark();
    DIB* dib = SmoothDIB(4, 4);
    std::string jpeg = Path("a.jpeg");
    EXPECT_EQ(SaveBitmapFile(dib, jpeg.c_str()), 0);
    EXPECT_FALSE(fs::exists(jpeg));
    EXPECT_EQ(ReadBitmapFile(Path("missing.png").c_str()), nullptr);
    std::string text = Console(from);
    EXPECT_NE(text.find("Unable to save file " + jpeg + " : unknown file extension."),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Couldn't read bitmap " + Path("missing.png")), std::string::npos) << text;
    free(dib);
}

TEST_F(BitmapFiles, FailedSavesKeepTheOldFile)
{
    DIB* dib = SmoothDIB(40, 30);
    for (const char* name : {"keep.bmp", "keep.png", "keep.tif"}) {
        std::string path = Path(name);
        WriteAll(path, Bytes{'o', 'l', 'd'});
        size_t from = Mark();
        SetSafeFileWriteLimit(100);  // the disc fills part-way through
        int ok = std::string(name) == "keep.bmp" ? WriteBMPFile(dib, path.c_str())
                                                 : SaveBitmapFile(dib, path.c_str());
        SetSafeFileWriteLimit(-1);
        EXPECT_EQ(ok, 0) << name;
        EXPECT_EQ(ReadAll(path), (Bytes{'o', 'l', 'd'})) << name;
        EXPECT_NE(Console(from).find("Unable to save file " + path), std::string::npos) << name;
        int files = 0;
        for (auto& e : fs::directory_iterator(Folder()))
            files += e.path().filename().string().find(".tmp") != std::string::npos;
        EXPECT_EQ(files, 0) << "a temporary file was left behind";
    }
    free(dib);
}

// libtiff and libjpeg are loaded on first use: when one cannot be loaded,
// the save and the read that need it fail naming it, the file on disc stays,
// and the other formats go on working.
TEST_F(BitmapFiles, AMissingImagingLibraryIsNamedWhereItIsNeeded)
{
    DIB* dib = SmoothDIB(8, 6);
    struct {
        const char* file;
        const char* tiff;
        const char* jpeg;
        const char* missing;
    } cases[] = {{"lib.tif", "libbront-no-tiff.so", nullptr, "libbront-no-tiff.so"},
                 {"lib.jpg", nullptr, "libbront-no-jpeg.so", "libbront-no-jpeg.so"}};
    for (auto& c : cases) {
        std::string path = Path(c.file), other = Path("lib.bmp");
        ASSERT_EQ(SaveBitmapFile(dib, path.c_str()), 1) << c.file;
        const Bytes before = ReadAll(path);
        ImagingSetLibraries(c.tiff, c.jpeg);
        size_t from = Mark();
        EXPECT_EQ(SaveBitmapFile(dib, path.c_str()), 0) << c.file;
        EXPECT_EQ(ReadBitmapFile(path.c_str()), nullptr) << c.file;
        EXPECT_EQ(SaveBitmapFile(dib, other.c_str()), 1);
        DIB* bmp = ReadBitmapFile(other.c_str());
        EXPECT_NE(bmp, nullptr);
        free(bmp);
        ImagingSetLibraries(nullptr, nullptr);
        std::string text = Console(from);
        EXPECT_NE(text.find("Unable to save file " + path + " : " + c.missing), std::string::npos) << text;
        EXPECT_NE(text.find("Couldn't read bitmap " + path + "\n" + c.missing), std::string::npos) << text;
        EXPECT_EQ(ReadAll(path), before) << c.file;
        DIB* back = ReadBitmapFile(path.c_str());  // found again once the library is
        EXPECT_NE(back, nullptr) << c.file;
        free(back);
    }
    free(dib);
}

// Saves into a folder the user may not write.  Root passes every permission
// check, so as root the saves run in a child process that has dropped to an
// ordinary user: the folder binds either way.
TEST_F(BitmapFiles, SavesIntoAReadOnlyFolderKeepTheOldFile)
{
    DIB* dib = SmoothDIB(40, 30);
    std::string ro = Path("ro");
    fs::create_directory(ro);
    std::string path = ro + "/a.bmp";
    WriteAll(path, Bytes{'o', 'l', 'd'});
    fs::permissions(Folder(),
                    fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                            fs::perms::others_exec | fs::perms::group_read | fs::perms::group_exec);
    // 0 when both saves failed with the message; a bit per fault otherwise.
    auto attempt = [&]() {
        size_t from = Mark();
        int faults = 0;
        if (SaveBitmapFile(dib, path.c_str()) != 0) faults |= 1;
        if (WriteBMPFile(dib, path.c_str()) != 0) faults |= 2;
        std::string text = Console(from);
        size_t first = text.find("Unable to save file " + path + " : Permission denied");
        if (first == std::string::npos)
            faults |= 4;
        else if (text.find("Unable to save file " + path + " : Permission denied", first + 1) ==
                 std::string::npos)
            faults |= 8;
        return faults;
    };
    int faults = 0;
    if (geteuid() != 0) {
        faults = attempt();
    } else {
        fflush(nullptr);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const uid_t nobody = 65534;
            if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) _exit(64);
            _exit(attempt());
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 64)
            << "could not give up root to meet the folder's permissions";
        faults = WEXITSTATUS(status);
    }
    EXPECT_EQ(faults & 1, 0) << "SaveBitmapFile reported success";
    EXPECT_EQ(faults & 2, 0) << "WriteBMPFile reported success";
    EXPECT_EQ(faults & 12, 0) << "not one \"Unable to save file ... : Permission denied\" per save";
    EXPECT_EQ(ReadAll(path), (Bytes{'o', 'l', 'd'}));
    int files = 0;
    for (auto& e : fs::directory_iterator(ro)) files += e.path().filename() != "a.bmp";
    EXPECT_EQ(files, 0) << "a temporary file was left behind";
    fs::permissions(ro, fs::perms::owner_all);
    free(dib);
}

TEST_F(BitmapFiles, SaveDialogCompletesNamesAndAsksBeforeReplacing)
{
    char path[500];
    // The TGA filter chosen, a name without extension: .tga appended.
    SaveBitmapFilterIndex = 2;
    headless::AnswerNextFileDialog(Path("pic").c_str());
    ASSERT_EQ(SaveBitmapDialog(nullptr, nullptr, path), 1);
    EXPECT_EQ(std::string(path), Path("pic.tga"));
    // A typed extension wins.
    headless::AnswerNextFileDialog(Path("pic.bmp").c_str());
    ASSERT_EQ(SaveBitmapDialog(nullptr, nullptr, path), 1);
    EXPECT_EQ(std::string(path), Path("pic.bmp"));
    // The completed name exists: No asks again, Yes takes it.
    WriteAll(Path("pic.tga"), Bytes{1});
    headless::AnswerNextFileDialog(Path("pic").c_str());
    headless::AnswerNextMessageBox(IDNO);
    headless::AnswerNextFileDialog(Path("pic").c_str());
    headless::AnswerNextMessageBox(IDYES);
    size_t boxes = headless::MessageBoxLog().size();
    ASSERT_EQ(SaveBitmapDialog("Caption", nullptr, path), 1);
    EXPECT_EQ(std::string(path), Path("pic.tga"));
    ASSERT_EQ(headless::MessageBoxLog().size(), boxes + 2);
    EXPECT_EQ(headless::MessageBoxLog()[boxes].text,
              Path("pic.tga") + " already exists.\nDo you want to replace it?");
    EXPECT_EQ(headless::MessageBoxLog()[boxes].caption, "Caption");
    headless::AnswerNextFileDialog(nullptr);
    EXPECT_EQ(SaveBitmapDialog(nullptr, nullptr, path), 0);
    EXPECT_EQ(SaveBitmapDialog(nullptr, nullptr, nullptr), 0);
    SaveBitmapFilterIndex = 1;

    char name[500] = "junk";
    headless::AnswerNextFileDialog(nullptr);
    EXPECT_EQ(ChooseAndReadBitmap(nullptr, nullptr, name), nullptr);
    EXPECT_STREQ(name, "");
}

}  // namespace

}  // namespace bitmapfile_test
