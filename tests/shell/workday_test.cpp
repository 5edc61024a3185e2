// A new user's day through the real program run headless with a script:
// typed lines reach the console whatever window holds the focus, a dialog
// is answered wherever the focus is, an answer no question took is said
// and dropped, console lines reach standard output whole, a distance lock
// says what it does, the outer prompt comes back after a command run
// inside another, files are made with the user's mode, and the whole day
// (plate, hole, boss, mass properties, section, every export, Render,
// print, save and open again) runs without a stall or a lost line.
#include "bront_test_paths.h"
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

namespace workday_test {

namespace fs = std::filesystem;

namespace {

class Folder {
public:
    Folder()
    {
        std::string tmpl = (fs::temp_directory_path() / "bront-day-XXXXXX").string();
        if (mkdtemp(tmpl.data())) path_ = tmpl;
    }
    ~Folder()
    {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string Slurp(const std::string& path)
{
    std::string text;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        fclose(f);
    }
    return text;
}

struct DayRun {
    int status = -1;
    std::string out, err;
};

// The script on standard input of the program run headless on a screen of
// 1024 x 768 in `dir`, under umask 022.
DayRun RunDay(const Folder& dir, const std::string& script, const std::string& name = "script")
{
    DayRun r;
    const std::string in = dir / (name + ".txt"), err = dir / (name + ".err");
    FILE* f = fopen(in.c_str(), "w");
    if (!f) return r;
    fputs(script.c_str(), f);
    fclose(f);
    const std::string cmd = "cd '" + dir.path() + "' && umask 022 && '" BRONT_EXE
                            "' --headless --screen 1024x768 < '" +
                            in + "' 2> '" + err + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = Slurp(err);
    return r;
}

// Each piece in the text, in this order.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& pieces)
{
    size_t at = 0;
    for (const std::string& p : pieces) {
        const size_t found = text.find(p, at);
        EXPECT_NE(found, std::string::npos) << "'" << p << "' after " << at << " in\n" << text;
        if (found != std::string::npos) at = found + p.size();
    }
}

// A 2 x 2 picture as a 24-bit BMP file.
void WriteSmallBmp(const std::string& path)
{
    const unsigned char bmp[] = {
        'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
        40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 16, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   // info header
        255, 0, 0, 0, 255, 0, 0, 0,                       // row 0 and padding
        0, 0, 255, 255, 255, 255, 0, 0};                  // row 1 and padding
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bmp, 1, sizeof bmp, f);
    fclose(f);
}

// Render's and Display's windows stand at (50, 50): their caption runs
// along y = 60, their File menu at (70, 81) and its Save As... at
// (100, 103).  The Help window is centred: its caption at y = 193.
TEST(Workday, TypedLinesReachTheConsoleWhateverHoldsTheFocus)
{
    Folder dir;
    ASSERT_FALSE(dir.path().empty());
    WriteSmallBmp(dir / "small.bmp");
    const std::string sphere = "Sphere\n0,0,0\n5\n";
    struct Case {
        const char* what;
        std::string script;
    } cases[] = {
        {"Render's display window clicked", sphere + "Render\n@click 300 62\n"},
        {"zbuffer's display window clicked", sphere + "zbuffer\n@click 300 62\n"},
        {"a picture saved through the display window's File menu",
         sphere + "Render\n@click 70 81\n@file " + (dir / "saved.bmp") + "\n@click 100 103\n"},
        {"Display's window clicked", "@file " + (dir / "small.bmp") + "\nDisplay\n@click 300 62\n"},
        {"the Help window clicked", "Help\n@click 500 193\n"},
        {"the History window shown by F2", "@key F2\n"},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DayRun r = RunDay(dir, c.script + "hello\n@answer no\n", "focus" + std::to_string(++row));
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("Command: hello\nUnknown Command: hello\n"), std::string::npos)
            << r.out << r.err;
        EXPECT_EQ(r.err.find("still running"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(fs::exists(dir / "saved.bmp"));
}

// A chooser that opens while the display window holds the focus (Move's
// pick on two spheres in one place, then a click on the window) takes
// @answer ok; the move then goes on.
TEST(Workday, AChooserIsAnsweredWhereverTheFocusIs)
{
    Folder dir;
    ASSERT_FALSE(dir.path().empty());
    const DayRun r = RunDay(dir,
                         "Sphere\n0,0,0\n5\nSphere\n0,0,0\n5\nRender\nMove\n@click 256 515\n"
                         "@click 300 62\n@answer ok\n\n0,0,0\n1,0,0\n@answer no\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    ExpectInOrder(r.out, {"Command: Move", "Choose base point (Vertical): 0,0,0",
                          "Choose offset point: 1,0,0"});
    EXPECT_EQ(r.err.find("still running"), std::string::npos) << r.err;
}

// An answer no question took is said on standard error and dropped when
// the command it came with ends; it never answers a later question (here
// the end of the input's "save changes?", which is then not asked: status
// 4, not 3).  An answer given after the last command waits for the end.
TEST(Workday, AnAnswerNoQuestionTookIsDropped)
{
    Folder dir;
    ASSERT_FALSE(dir.path().empty());
    struct Case {
        const char* what;
        std::string script;
        int status;
        const char* err;
    } cases[] = {
        {"an @answer before a command that asks nothing", "Point\n1,2,3\n@answer ok\nPoint\n3,4,5\n",
         4, "bront: @answer ok was not taken by Point (no question asked it); it is dropped\n"},
        {"an @answer in the middle of a command", "Point\n@answer yes\n1,2,3\n", 4,
         "bront: @answer yes was not taken by Point"},
        {"an @file before a command without a file dialog", "@file x.3dm\nPoint\n1,2,3\n", 4,
         "bront: @file x.3dm was not taken by Point (no file dialog asked it); it is dropped\n"},
        {"an answer after the last command is the end's", "Point\n1,2,3\n@answer no\n", 0, ""},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DayRun r = RunDay(dir, c.script, "stale" + std::to_string(++row));
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        if (*c.err) {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }
    }
    EXPECT_FALSE(fs::exists(dir / "x.3dm"));
}

// A console line rewritten in place (the import's progress count) comes
// out as every state of it, each whole on its own line, and the line
// after it whole too.
TEST(Workday, StandardOutputHoldsEveryConsoleLineWhole)
{
    Folder dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string file = std::string(BRONT_TEST_DATA) + "/iges/box_faces.igs";
    const DayRun r = RunDay(dir, "@file " + file + "\nImport\n@answer no\n");
    EXPECT_EQ(r.status, 0) << r.err;
    const size_t at = r.out.find("Imported ");
    ASSERT_NE(at, std::string::npos) << r.out;
    const size_t end = r.out.find('\n', at);
    const std::string line = r.out.substr(at, end - at);
    const std::string tail = " entities from IGES file " + file + ".";
    ASSERT_GT(line.size(), tail.size()) << line;
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
    EXPECT_GT(atoi(line.c_str() + 9), 0) << line;
    // The last progress count before it is a line of its own, whole (other
    // whole lines, such as the file's unit, may stand between them).
    const size_t before = r.out.rfind("Reading IGES entity ", at);
    ASSERT_NE(before, std::string::npos) << r.out;
    ASSERT_TRUE(before == 0 || r.out[before - 1] == '\n') << r.out;
    const std::string progress = r.out.substr(before, r.out.find('\n', before) - before);
    EXPECT_EQ(progress.rfind("Reading IGES entity ", 0), 0u) << progress;
    EXPECT_EQ(progress.substr(progress.size() - 4), " ...") << progress;
    // Every progress line is one whole count.
    int counts = 0;
    for (size_t p = 0; (p = r.out.find("Reading IGES entity ", p)) != std::string::npos; ++p) {
        ++counts;
        EXPECT_TRUE(p == 0 || r.out[p - 1] == '\n') << r.out.substr(p - 10, 60);
        const size_t e = r.out.find('\n', p);
        int k = 0, n = 0;
        char tail[8] = "";
        EXPECT_EQ(sscanf(r.out.c_str() + p, "Reading IGES entity %d of %d %3s", &k, &n, tail), 3);
        EXPECT_EQ(std::string(tail), "...");
        EXPECT_EQ(e - p, std::string("Reading IGES entity ").size() + std::to_string(k).size() +
                             4 + std::to_string(n).size() + 4)
            << r.out.substr(p, e - p);
    }
    EXPECT_GT(counts, 10);
}

// A number typed at a point prompt with a base point (the cylinder's axis
// end) is a lock for picked points: the prompt says so and asks again, and
// a typed point that follows is taken as typed.  0 frees the lock.
TEST(Workday, ADistanceLockSaysWhatItDoes)
{
    Folder dir;
    ASSERT_FALSE(dir.path().empty());
    const DayRun r = RunDay(dir, "Cylinder\n0,0,0\n5\n12\n0\n0,0,3\n@answer no\n");
    EXPECT_EQ(r.status, 0) << r.err;
    ExpectInOrder(r.out,
                  {"Choose a point: 12\n",
                   "Picked points now stay 12 from the base point (0 frees them); a typed point is "
                   "taken as typed.\n",
                   "Choose a point: 0\n", "Picked points are free again.\n",
                   "Choose a point: 0,0,3\nCommand: "});
}

// A command run inside another (a transparent one typed at a prompt) ends
// with the outer prompt asked again, and the next line answers it.
TEST(Workday, TheOuterPromptComesBackAfterACommandRunInsideIt)
{
    Folder dir;
    ASSERT_FALSE(dir.path().empty());
    const DayRun r = RunDay(dir, "Line\n0,0,0\nOrtho\nOn\n5,0\nLine\n0,0,0\nGridSnap\nOff\n1,1\n"
                              "@answer no\n");
    EXPECT_EQ(r.status, 0) << r.err;
    ExpectInOrder(r.out, {"End point of line (FromMidpoint): Ortho\n", "Enter New Value (On/Off):\n",
                          "On\nEnd point of line (FromMidpoint): 5,0\nCommand: ",
                          "End point of line (FromMidpoint): GridSnap\n",
                          "Off\nEnd point of line (FromMidpoint): 1,1\nCommand: "});
}

// Pixels of the Top viewport for model points of the plate below, at the
// zoom `zea` gives it: x 0..40 spans 26..484, y 0..30 spans 607..265.
std::string ClickAt(double x, double y)
{
    char line[64];
    snprintf(line, sizeof line, "@click %d %d\n", (int)std::lround(26 + 11.45 * x),
             (int)std::lround(607 - 11.45 * y));
    return line;
}

// The day: a 40 x 30 x 10 plate, a boss 12 across and 6 high added, a hole
// 6 across subtracted through both; its volume and area against their
// closed forms; a section; every export; a rendering saved as a picture;
// the page printed to PDF, PostScript and PNG; the model saved, opened
// again and measured again.  Every typed word shows in the transcript in
// order, nothing stalls, every file is there with the user's mode.
TEST(Workday, ANewUsersDay)
{
    Folder dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string plate = ClickAt(0, 5), boss = ClickAt(20 + 4.243, 15 + 4.243),
                      hole = ClickAt(20 + 2.121, 15 + 2.121);
    std::string script = "box\n0,0,0\n40,30\n10\n"
                         "cylinder\nVertical\n20,15,10\n6\n6\n"
                         "cylinder\nVertical\n20,15,-0.5\n3\n17\n"
                         "zea\n"
                         "bu\n" + plate + boss +
                         "bd\n" + plate + hole +
                         "volume\nNocentroid\n" + plate +
                         "area\n" + plate +
                         "sect\n" + plate + "\n-5,15,5\n45,15,5\n"
                         "SelNone\n" + plate;
    const std::vector<std::string> exports = {"dxf", "3ds", "raw", "obj", "igs"};
    for (const std::string& e : exports) script += "@file " + (dir / ("day." + e)) + "\nExport\n";
    script += "@file " + (dir / "day.stl") + "\nExport\n@answer ok\n@answer ok\n";
    script += "@file " + (dir / "day.slc") + "\nwriteslc\n" + plate + "2\n\nMillimeters\n1\n";
    script += "Render\n@click 70 81\n@file " + (dir / "render.bmp") + "\n@click 100 103\n";
    for (const char* e : {"pdf", "ps", "png"})
        script += std::string("Print\n@field \"Print to File\" on\n@file ") + (dir / "page.") + e +
                  "\n@answer ok\n";
    script += "SaveAs \"" + (dir / "day.3dm") + "\"\nNew\nOpen \"" + (dir / "day.3dm") +
              "\"\nvolume\nNocentroid\n" + plate + "@answer no\n";
    const DayRun r = RunDay(dir, script, "day");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    for (const char* bad : {"still running", "was not taken", "not answered", "cancelled",
                            "came while the dialog"})
        EXPECT_EQ(r.err.find(bad), std::string::npos) << bad << "\n" << r.err;
    // No typed word went missing: each shows, in order.
    std::vector<std::string> words;
    size_t at = 0;
    while (at < script.size()) {
        size_t end = script.find('\n', at);
        const std::string line = script.substr(at, end - at);
        at = end + 1;
        if (line.empty() || line[0] == '@') continue;
        size_t w = 0;
        while (w < line.size()) {
            size_t e = line.find(' ', w);
            if (e == std::string::npos) e = line.size();
            if (e > w) words.push_back(line.substr(w, e - w));
            w = e + 1;
        }
    }
    ExpectInOrder(r.out, words);
    // Volume V = 40 30 10 + pi 6^2 6 - pi 3^2 16, the same after the reopen;
    // area 3800 - pi 3^2 - pi 6^2 + 2 pi 6 6 + pi (6^2 - 3^2) + 2 pi 3 16.
    const double V = 12000 + M_PI * 36 * 6 - M_PI * 9 * 16;
    const double A = 3800 - M_PI * 9 - M_PI * 36 + 2 * M_PI * 36 + M_PI * 27 + 2 * M_PI * 48;
    int volumes = 0;
    for (size_t p = 0; (p = r.out.find("Volume:   ", p)) != std::string::npos; ++p, ++volumes)
        EXPECT_NEAR(std::strtod(r.out.c_str() + p + 10, nullptr), V, 0.1);
    EXPECT_EQ(volumes, 2) << r.out;
    const size_t area = r.out.find("Area:  ");
    ASSERT_NE(area, std::string::npos) << r.out;
    EXPECT_NEAR(std::strtod(r.out.c_str() + area + 7, nullptr), A, 0.1);
    EXPECT_NE(r.out.find("The model's bounding box is 40 X 30 X 16 (model space units)."),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Rendering..."), std::string::npos);
    for (const char* name : {"day.dxf", "day.3ds", "day.raw", "day.obj", "day.igs", "day.stl",
                             "day.slc", "render.bmp", "page.pdf", "page.ps", "page.png",
                             "day.3dm"}) {
        struct stat st {};
        ASSERT_EQ(stat((dir / name).c_str(), &st), 0) << name;
        EXPECT_GT(st.st_size, 0) << name;
        EXPECT_EQ(st.st_mode & 0777, 0644u) << name;
    }
}

}  // namespace

}  // namespace workday_test
