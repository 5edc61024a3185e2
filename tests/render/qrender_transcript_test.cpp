// The quick shading commands and the line timing keys in the real program,
// run headless with a script: the console transcript, and the viewports'
// pictures dumped while the script runs.  QRender1 shades over the
// wireframe and keeps it between the objects; QRender and QRenderAll show
// the shaded picture (no grid, no axes) until an empty line or "!", then the
// wireframe again, as before; the keys print their timings.  Two pictures
// are held against golden images byte for byte: the box in the Top view
// (parallel) and a sphere crossing the near plane in the Perspective view.
// BRONT_UPDATE_GOLDEN=1 writes the goldens instead of comparing.
#include "bront_test_paths.h"
#include "platform/imaging.h"
#include "render/dib.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

namespace qrender_transcript_test {

namespace fs = std::filesystem;

namespace {

class QRenderTranscript : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "bront-qrender-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(tmpl.data()));
        folder_ = tmpl;
        fs::copy_file(BRONT_EXE, folder_ + "/bront", fs::copy_options::overwrite_existing);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    // Runs the script; the standard output.
    std::string Run(const std::string& script)
    {
        const std::string in = folder_ + "/script.txt";
        FILE* f = fopen(in.c_str(), "w");
        fputs(script.c_str(), f);
        fclose(f);
        const std::string cmd = folder_ + "/bront --headless --screen 800x600 < " + in + " 2>" +
                                folder_ + "/err.txt";
        FILE* p = popen(cmd.c_str(), "r");
        std::string out;
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
        return out;
    }
    std::string Path(const char* name) const { return folder_ + "/" + name; }
    std::string folder_;
};

// A dumped picture, freed with it.
struct QrPicture {
    DIB* dib = nullptr;
    explicit QrPicture(const std::string& path)
    {
        size_t n = 0;
        dib = (DIB*)ImagingLoadFile(path.c_str(), &n);
    }
    ~QrPicture() { free(dib); }
    QrPicture(const QrPicture&) = delete;
    QrPicture& operator=(const QrPicture&) = delete;
    int W() const { return DIBWidth(dib); }
    int H() const { return DIBHeight(dib); }
    // Red, green, blue of window pixel (x, y), y down.
    int At(int x, int y) const
    {
        int r, g, b;
        GetDIBPixel(dib, x, H() - 1 - y, &r, &g, &b);
        return r << 16 | g << 8 | b;
    }
};

bool QrGrey(int rgb)
{
    return (rgb >> 16) == ((rgb >> 8) & 255) && (rgb & 255) == ((rgb >> 8) & 255);
}

// Pixels that are not grey, away from the axis icon in the lower left.
int QrColoured(const QrPicture& p)
{
    int n = 0;
    for (int y = 0; y < p.H(); ++y)
        for (int x = 0; x < p.W(); ++x)
            if (!(x < 90 && y > p.H() - 90) && !QrGrey(p.At(x, y))) ++n;
    return n;
}

int QrDifferent(const QrPicture& a, const QrPicture& b)
{
    if (a.W() != b.W() || a.H() != b.H()) return -1;
    int n = 0;
    for (int y = 0; y < a.H(); ++y)
        for (int x = 0; x < a.W(); ++x) n += a.At(x, y) != b.At(x, y);
    return n;
}

const char* const kQrModel = "box\n0,0,0\n4,3\n2\nSphere\n8,0,1\n2\n";
const char* const kQrModelText =
    "Command: box\nFirst corner: 0,0,0\nOther corner: 4,3\nChoose a point: 2\n"
    "Command: Sphere\nCenter point: 8,0,1\nRadius: 2\n";

TEST_F(QRenderTranscript, QRender1ShadesOverTheWires)
{
    const std::string out = Run(std::string(kQrModel) + "@dump client:Perspective " + Path("wire.png") +
                                "\nQRender1\n@dump client:Perspective " + Path("shaded.png") + "\n");
    EXPECT_EQ(out, std::string(kQrModelText) + "Command: QRender1\nCommand: \n");
    QrPicture wire(Path("wire.png")), shaded(Path("shaded.png"));
    ASSERT_TRUE(wire.dib && shaded.dib);
    int changed = 0;
    for (int y = 0; y < wire.H(); ++y)
        for (int x = 0; x < wire.W(); ++x)
            if (wire.At(x, y) != shaded.At(x, y)) {
                ++changed;
                EXPECT_TRUE(QrGrey(shaded.At(x, y))) << x << ", " << y;
            }
    EXPECT_GT(changed, 500);
    // The axes and the grid between the objects are still there.
    EXPECT_GT(QrColoured(shaded), 200);
    EXPECT_GT(QrColoured(shaded), QrColoured(wire) * 8 / 10);
}

TEST_F(QRenderTranscript, QRenderHoldsTheShadedPictureUntilAnEmptyLine)
{
    const std::string out =
        Run(std::string(kQrModel) + "@dump client:Perspective " + Path("wire.png") + "\nQRender\n@dump client:Perspective " +
            Path("shaded.png") + "\n\n@dump client:Perspective " + Path("after.png") + "\n");
    EXPECT_EQ(out, std::string(kQrModelText) + "Command: QRender\n\nCommand: \n");
    QrPicture wire(Path("wire.png")), shaded(Path("shaded.png")), after(Path("after.png"));
    ASSERT_TRUE(wire.dib && shaded.dib && after.dib);
    EXPECT_EQ(QrColoured(shaded), 0) << "no axes while shaded";
    EXPECT_GT(QrDifferent(wire, shaded), 2000);
    EXPECT_EQ(QrDifferent(wire, after), 0) << "the wireframe again";
}

TEST_F(QRenderTranscript, QRenderAllShadesEveryViewportUntilBang)
{
    const std::string out = Run(std::string(kQrModel) + "@dump client:Top " + Path("wire.png") + "\nQRenderAll\n@dump client:Top " +
                                Path("shaded.png") + "\n!\n@dump client:Top " + Path("after.png") + "\n");
    EXPECT_EQ(out, std::string(kQrModelText) + "Command: QRenderAll\n!\nCommand: \n");
    QrPicture wire(Path("wire.png")), shaded(Path("shaded.png")), after(Path("after.png"));
    ASSERT_TRUE(wire.dib && shaded.dib && after.dib);
    EXPECT_EQ(QrColoured(shaded), 0);
    EXPECT_GT(QrColoured(wire), 200);
    EXPECT_EQ(QrDifferent(wire, after), 0);
}

TEST_F(QRenderTranscript, LineTimingKeys)
{
    std::string out = Run("@key F4\n@key F3\n@key F4\n@key F5\n@key F6\n@key F7\n");
    out = std::regex_replace(out, std::regex("time = [0-9]+"), "time = T");
    EXPECT_EQ(out,
              "Command: New Bresenham 40000 lines time = T\n"
              "Old Bresenham 40000 lines time = T\n"
              "GDI to video 40000 lines time = T\n"
              "GDI memory bitmap 40000 lines time = T\n"
              "DDALine 40000 lines time = T\n");
}

// The goldens: written by this test on request, compared byte for byte
// (every pixel's colour) otherwise.
void QrAgainstGolden(const std::string& dumped, const char* name)
{
    const std::string golden = std::string(BRONT_TEST_DATA) + "/render/" + name;
    if (getenv("BRONT_UPDATE_GOLDEN")) {
        fs::create_directories(fs::path(golden).parent_path());
        fs::copy_file(dumped, golden, fs::copy_options::overwrite_existing);
        return;
    }
    QrPicture want(golden), got(dumped);
    ASSERT_TRUE(want.dib) << golden;
    ASSERT_TRUE(got.dib) << dumped;
    EXPECT_EQ(QrDifferent(want, got), 0) << name << " differs from " << dumped;
}

TEST_F(QRenderTranscript, GoldenPictures)
{
    Run("box\n0,0,0\n4,3\n2\nQRenderAll\n@dump client:Top " + Path("top.png") + "\n!\n");
    QrAgainstGolden(Path("top.png"), "qrender_box_top.png");
    // A sphere reaching behind the perspective camera, beside the view's
    // centre line.
    Run("MeshSphere\n43.734282,-73.75,49.5\n1.05\nQRender1\n@dump client:Perspective " + Path("near.png") + "\n");
    QrAgainstGolden(Path("near.png"), "qrender_near_sphere_persp.png");
}

}  // namespace

}  // namespace qrender_transcript_test
