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
    // A folder that cannot be written (for a user the permissions bind).
    std::string ro = Path("ro");
    fs::create_directory(ro);
    std::string path = ro + "/a.bmp";
    WriteAll(path, Bytes{'o', 'l', 'd'});
    fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec);
    bool binds = !std::ofstream(ro + "/probe");
    if (binds) {
        size_t from = Mark();
        EXPECT_EQ(SaveBitmapFile(dib, path.c_str()), 0);
        EXPECT_EQ(WriteBMPFile(dib, path.c_str()), 0);
        EXPECT_EQ(ReadAll(path), (Bytes{'o', 'l', 'd'}));
        EXPECT_NE(Console(from).find("Unable to save file " + path + " : Permission denied"),
                  std::string::npos);
    }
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
