// What a user types and what the program answers, through the real program
// run headless with a script: a bad answer is refused with what the prompt
// takes and the prompt is asked again, a command that cannot go on says
// why, and a dialog takes no script line.  Each row's document is saved and
// compared with the one the same script makes without the bad lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace dialogue_test {

namespace fs = std::filesystem;

namespace {

// A folder of the run's own (the program's settings and the saved models).
class DialogueFolder {
public:
    DialogueFolder()
    {
        std::string tmpl = (fs::temp_directory_path() / "bront-dialogue-XXXXXX").string();
        // When mkdtemp fails, path_ stays empty. A test has to check path() before it uses the
        // folder, since the file names built from an empty path would start at the root folder.
        if (mkdtemp(tmpl.data())) path_ = tmpl;
    }
    ~DialogueFolder()
    {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Returns the file byte for byte. A file that can't be opened gives the same empty string as an
// empty file, so a caller that needs the file has to check.
std::string SlurpFile(const std::string& path)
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

struct DialogueRun {
    // Stays -1 when the script file or the pipe can't be opened, so a run that never started can't
    // pass for one that ended with 0.
    int status = -1;
    std::string out, err;
};

// The lines, each ended by a line feed, on the program's standard input.
DialogueRun RunDialogue(const DialogueFolder& dir, const std::vector<std::string>& lines,
                        const std::string& name)
{
    DialogueRun r;
    const std::string script = dir.path() + "/" + name + ".txt";
    const std::string err = dir.path() + "/" + name + ".err";
    FILE* f = fopen(script.c_str(), "w");
    if (!f) return r;
    for (const std::string& l : lines) fprintf(f, "%s\n", l.c_str());
    fclose(f);
    // The program starts inside the folder, so a relative file name in a script lands there, and
    // && keeps it from starting elsewhere if cd fails. BRONT_EXE is a string literal joined in at
    // compile time. Standard error goes to a file of its own because popen's pipe carries standard
    // output only.
    const std::string cmd = "cd '" + dir.path() + "' && '" BRONT_EXE
                            "' --headless --screen 640x480 < '" +
                            script + "' 2> '" + err + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    // pclose waits for the shell, so the standard error file is complete when it is read below.
    // The status is the shell's, which is that of the last command it ran; -1 marks a shell that a
    // signal ended.
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = SlurpFile(err);
    return r;
}

// A saved model without the line that holds the time of the save.
std::string ModelWithoutSaveTime(const std::string& path)
{
    std::string model = SlurpFile(path);
    // The line is overwritten up to its line feed, not cut out, so the bytes after it keep their
    // places: "Last modified: noon" turns into 19 # signs. A model without this text comes back as
    // it is.
    const size_t at = model.find("Last modified: ");
    if (at != std::string::npos) {
        const size_t end = model.find('\n', at);
        for (size_t i = at; i < end && i < model.size(); ++i) model[i] = '#';
    }
    return model;
}

// One row of the table: before followed by bad runs against before followed by clean, and both
// must save the same document. An empty clean means that the bad lines as a whole must leave no
// trace.
struct DialogueCase {
    const char* what;
    std::vector<std::string> before;  // lines both scripts start with
    std::vector<std::string> bad;     // the lines with the bad answers
    std::vector<std::string> clean;   // the same without them
    std::vector<std::string> said;    // in the console, in this order
    const char* err = "";             // in standard error when not empty
};

TEST(Dialogue, BadAnswersAreRefusedAndChangeNothing)
{
    const DialogueCase cases[] = {
        {"a point typed at a distance prompt",
         {},
         {"Ellipse", "40,0,0", "50,0", "40,3", "3"},
         {"Ellipse", "40,0,0", "50,0", "3"},
         {"Second axis: 40,3", "40,3 isn't an answer here (! cancels the command).",
          "Type a distance along the line, or pick a point.", "Second axis: 3"}},
        {"a number with more after it",
         {"Point", "1,1,0", "All"},
         {"Scale", "0,0,0", "0.5x", "2"},
         {"Scale", "0,0,0", "2"},
         {"Scale factor or first reference point (Copy): 0.5x",
          "0.5x isn't an answer here (! cancels the command).",
          "Type plane coordinates (x,y @x,y r<a @r<a x,y,z @x,y,z), a number, an option (Copy) "
          "or Enter, or pick a point.",
          "Scale factor or first reference point (Copy): 2"}},
        {"x,y,z where only plane coordinates are taken",
         {},
         {"box", "0,0,0", "10,10,0", "10,10", "5"},
         {"box", "0,0,0", "10,10", "5"},
         {"Other corner: 10,10,0", "10,10,0 isn't an answer here (! cancels the command).",
          "Type plane coordinates (x,y @x,y r<a @r<a), or pick a point.", "Other corner: 10,10"}},
        {"x,y,z where a distance lock was read",
         {},
         {"Ellipse", "40,0,0", "50,0,0", "50,0", "3"},
         {"Ellipse", "40,0,0", "50,0", "3"},
         {"First axis: 50,0,0", "50,0,0 isn't an answer here (! cancels the command).",
          "Type plane coordinates (x,y @x,y r<a @r<a) or a distance from the base point, or pick "
          "a point.",
          "First axis: 50,0"}},
        // A value refused for its range is said, asked again, and the next
        // line answers it.
        {"a sphere of radius 0",
         {"Point", "1,1,0"},
         {"Sphere", "0,0,0", "0", "-2", "3"},
         {"Sphere", "0,0,0", "3"},
         {"Radius: 0", "A sphere needs a radius greater than zero.", "Radius: -2",
          "A sphere needs a radius greater than zero.", "Radius: 3\nCommand: "}},
        {"a box of no size",
         {"Point", "1,1,0"},
         {"box", "0,0,0", "0,0", "10,0", "10,10", "5"},
         {"box", "0,0,0", "10,10", "5"},
         {"Other corner: 0,0", "A rectangle needs a width and a height.", "Other corner: 10,0",
          "A rectangle needs a width and a height.", "Other corner: 10,10", "Choose a point: 5"}},
        {"a box of no height",
         {"Point", "1,1,0"},
         {"box", "0,0,0", "10,10", "0", "5"},
         {"box", "0,0,0", "10,10", "5"},
         {"Choose a point: 0", "The height can't be zero.", "Choose a point: 5\nCommand: "}},
        {"a standing cylinder of no height",
         {},
         {"cylinder", "Vertical", "0,0,0", "2", "0", "4"},
         {"cylinder", "Vertical", "0,0,0", "2", "4"},
         {"Choose a point: 0", "The height can't be zero.", "Choose a point: 4\nCommand: "}},
        {"a 3box of no height",
         {},
         {"3box", "0,0,0", "4,0", "1,3", "0", "2"},
         {"3box", "0,0,0", "4,0", "1,3", "2"},
         {"Height: 0", "The height can't be zero.", "Height: 2\nCommand: "}},
        {"a torus whose tube is wider than its ring",
         {},
         {"Torus", "0,0,0", "5", "6", "2"},
         {"Torus", "0,0,0", "5", "2"},
         {"Second radius: 6",
          "The second radius must be greater than zero and less than the first.",
          "Second radius: 2\nCommand: "}},
        // Where the command's own flow ends at the refusal, it ends there.
        {"Scale's second reference point on the origin",
         {"Point", "1,1,0", "All"},
         {"Scale", "0,0,0", "1,0,0", "0,0,0"},
         {},
         {"Second reference point", "Invalid Scale Factor.", "Command: "}},
        {"Rotate3D about no axis",
         {"Point", "1,1,0", "All"},
         {"Rotate3D", "0,0,0", "0,0,0"},
         {},
         {"Rotate axis end point: 0,0,0", "The two points are the same point.", "Command: "}},
        {"a word for the number of sides",
         {},
         {"Polygon", "abc", "5", "0,0,0", "4,0"},
         {"Polygon", "5", "0,0,0", "4,0"},
         {"Number of sides <4>: abc", "abc isn't an answer here (! cancels the command).",
          "Type a whole number, or Enter to keep the default.", "Number of sides <4>: 5"}},
        {"scale factors 0 and 1e-12",
         {"Point", "1,1,0", "All"},
         {"Scale", "0,0,0", "0", "1e-12", "2"},
         {"Scale", "0,0,0", "2"},
         {"(Copy): 0", "Invalid scale factor.", "(Copy): 1e-12", "Invalid scale factor.",
          "(Copy): 2"}},
        {"a polygon of 2 sides gets 3",
         {},
         {"Polygon", "2", "0,0,0", "4,0"},
         {"Polygon", "3", "0,0,0", "4,0"},
         {"Number of sides <4>: 2", "A polygon has at least 3 sides: it gets 3.",
          "Center of polygon (Circumscribed): 0,0,0"}},
        {"a rho out of range keeps the points",
         {},
         {"Conic", "0,0,0", "5,5,0", "10,0,0", "1.5", "0.5"},
         {"Conic", "0,0,0", "5,5,0", "10,0,0", "0.5"},
         {"Choose a point: 1.5", "Rho values for a conic should be strictly between zero and one.",
          "Choose a point: 0.5"}},
        {"a negative scale factor is its size, as the Scale command states",
         {"Point", "1,1,0", "All"},
         {"Scale", "0,0,0", "-2"},
         {"Scale", "0,0,0", "2"},
         {"(Copy): -2", "Command: "}},
        {"a script line while the Mesh dialog is open",
         {"Sphere", "0,0,0", "5", "All"},
         {"Mesh", "zea"},
         {"zea"},
         {"Command: Mesh", "Command: zea"},
         "the line \"zea\" came while the dialog \"Create mesh from NURBS object\" was open; the "
         "dialog is cancelled"},
        {"a script line while the MeshDensity dialog is open",
         {"Point", "1,1,0"},
         {"MeshDensity", "zea"},
         {"zea"},
         {"Command: MeshDensity", "Command: zea"},
         "the line \"zea\" came while the dialog \"Densities for Mesh Primitives\" was open"},
        {"MeshOptions out of range",
         {"Point", "1,1,0"},
         {"MeshOptions", "-5", "15", "-1", "", "-3", "", "", "7", "", ""},
         {},
         {"Max allowable angle <15>: -5", "The angle must be from 0 (no limit) to 180 degrees.",
          "Max allowable angle <15>: 15", "The aspect ratio must be 0 (no limit) or at least 1.",
          "The number of triangles can't be negative.", "Answer 1 (yes) or 0 (no).",
          "Regular Grid? (1 or 0) <0>: "}},
        {"a file answer after Export asked",
         {"Point", "1,1,0", "All"},
         {"Export", "@file exported.3dm"},
         {},
         {"Command: Export", "The file dialog was cancelled.", "Command: "},
         "a file dialog was not answered by the script"},
    };
    DialogueFolder dir;
    ASSERT_FALSE(dir.path().empty());
    int row = 0;
    for (const DialogueCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Raised before use, so the first row saves row1bad.3dm and row1clean.3dm from the scripts
        // row1b.txt and row1c.txt.
        ++row;
        std::string models[2];
        std::string said;
        for (int clean = 0; clean < 2; ++clean) {
            std::vector<std::string> lines = c.before;
            const std::vector<std::string>& middle = clean ? c.clean : c.bad;
            lines.insert(lines.end(), middle.begin(), middle.end());
            const std::string model = dir.path() + "/row" + std::to_string(row) +
                                      (clean ? "clean" : "bad") + ".3dm";
            // The save comes after the row's own lines, so it also needs them to end at the
            // command prompt: a command still waiting could take this line as its answer.
            lines.push_back("SaveAs \"" + model + "\"");
            const DialogueRun r =
                RunDialogue(dir, lines, "row" + std::to_string(row) + (clean ? "c" : "b"));
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            models[clean] = ModelWithoutSaveTime(model);
            // Two models that were never saved would both be empty and compare equal, so each has
            // to hold something for the comparison at the end of the row to mean anything.
            EXPECT_FALSE(models[clean].empty()) << r.out;
            if (!clean) {
                said = r.out;
                if (*c.err) {
                    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
                }
            }
        }
        // The search moves on past each match, so order and repeats count: in the sphere row the
        // refusal must be found twice, once after "Radius: 0" and once after "Radius: -2".
        size_t at = 0;
        for (const std::string& s : c.said) {
            const size_t found = said.find(s, at);
            EXPECT_NE(found, std::string::npos) << "'" << s << "' after " << at << " in\n" << said;
            if (found != std::string::npos) at = found + s.size();
        }
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both models, which can be long
        // and binary, on a failure.
        EXPECT_TRUE(models[0] == models[1]) << "the bad lines changed the document";
    }
    EXPECT_FALSE(fs::exists(dir.path() + "/exported.3dm"));
}

// A dialog takes its answers from @field and @answer: the Mesh dialog's
// angle reaches the mesher (a finer angle makes more triangles of the same
// sphere), and an unknown field is reported without touching the dialog.
TEST(Dialogue, DirectivesAnswerADialog)
{
    DialogueFolder dir;
    ASSERT_FALSE(dir.path().empty());
    // Runs the same script with one angle and returns the number that follows the first " points "
    // in the console, or -1 when that text isn't there. The angle is part of the run's name too,
    // so the two runs keep separate files.
    auto faces = [&](const char* angle, std::string* err) {
        // The @field and @answer lines follow Mesh because they are meant for the dialog it opens.
        // The unknown field comes first, so the angle and the ok after it also show that the
        // dialog stayed usable.
        const DialogueRun r = RunDialogue(
            dir,
            {"Sphere", "0,0,0", "5", "All", "Mesh", "@field nosuch 3",
             std::string("@field \"Maximum Angle\" ") + angle, "@answer ok", "@answer no"},
            std::string("mesh") + angle);
        *err = r.err;
        const size_t at = r.out.find(" points ");
        // The search text is 8 characters long, so at + 8 is where the number starts, and atoi
        // stops at the first character after its digits.
        return at == std::string::npos ? -1 : atoi(r.out.c_str() + at + 8);
    };
    std::string err;
    const int coarse = faces("40", &err);
    // Checked before the second run, which puts its own standard error into err.
    EXPECT_NE(err.find("@field: the dialog has no field \"nosuch\""), std::string::npos) << err;
    const int fine = faces("10", &err);
    // Also rules out the -1 of a missing count: with coarse at -1 the next check would ask for
    // more than -4, which a second -1 would pass.
    EXPECT_GT(coarse, 8);
    // A quarter of the angle splits the sphere finer in both directions, for roughly 16 times the
    // faces, so 4 times is a loose bound that doesn't hang on the mesher's exact counts.
    EXPECT_GT(fine, 4 * coarse) << "angle 10 against 40";
}

}  // namespace

}  // namespace dialogue_test
