// Message boxes shown as real dialogs (every button set, the default
// button, Escape), the file dialogs (scripted names through the same
// checks as typed ones: default extension, must-exist, the overwrite
// question, buffer size; the real dialog listing files by filter ignoring
// case), path splitting, and the clipboard: CF_DIB byte-exact inside the
// program, CF_TEXT bridged to the desktop with CR LF.
#include "support/headless_fixture.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace commdlg_test {

using namespace testsupport;
using headless::After;

namespace {

using CommonDialogTest = HeadlessTest;

// --- message boxes ----------------------------------------------------------------------

struct BoxCase {
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    UINT type;
    std::vector<int> keys;  // pressed in the box; 0 clicks the button `click`
    int click;
    int answer;
};

void PrintTo(const BoxCase& c, std::ostream* os)
{
    *os << c.name;
}

class RealBox : public CommonDialogTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(RealBox, AnswersWithTheButtonChosen)
{
    // The callback captures nothing, so the row reaches it through a static. It is assigned apart
    // from its declaration because a static's initializer would run for the first row alone.
    static const BoxCase* c;
    c = &GetParam();
    headless::AnswerNextDialog([](HWND box) {
        for (int k : c->keys) {
            // Lowercase letters are typed as text and other codes are pressed as virtual keys.
            // Some virtual keys, such as those of the number pad, share the codes 97 to 122 and so
            // cannot be used in the table.
            if (k >= 'a' && k <= 'z') {
                char typed[2] = {(char)k, 0};
                headless::Type(typed);
                continue;
            }
            if (k) {
                headless::KeyDown(k);
                headless::KeyUp(k);
                continue;
            }
            RECT r;
            HWND b = GetDlgItem(box, c->click);
            ASSERT_TRUE(b);
            GetWindowRect(b, &r);
            // Clicks the middle of the button in screen coordinates, so the answer takes the same
            // path as a real mouse click.
            headless::Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        }
    });
    // The call does not return until the box is answered, so the callback has to be queued before
    // it.
    EXPECT_EQ(MessageBox(nullptr, "This layer is being used by one or more objects.\nDelete it?",
                         "Layer is being used", c->type),
              c->answer);
    const auto& log = headless::MessageBoxLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].answer, c->answer);
    EXPECT_EQ(log[0].caption, "Layer is being used");
}

// Enter presses the default button, which is the first unless MB_DEFBUTTON2 moves it. Escape
// answers a box with a lone OK, but does nothing in a Yes/No box, so that row goes on to click No;
// without the second key the box would stay open. Two Tabs lead from Yes past No to Cancel.
const BoxCase kBoxes[] = {
    {"OkByEnter", MB_OK, {VK_RETURN}, 0, IDOK},
    {"OkByEscape", MB_OK | MB_ICONEXCLAMATION, {VK_ESCAPE}, 0, IDOK},
    {"OkCancelClickCancel", MB_OKCANCEL | MB_ICONQUESTION, {0}, IDCANCEL, IDCANCEL},
    {"YesNoEscapeDoesNothing", MB_YESNO | MB_ICONEXCLAMATION, {VK_ESCAPE, 0}, IDNO, IDNO},
    {"YesNoEnterIsYes", MB_YESNO, {VK_RETURN}, 0, IDYES},
    {"YesNoCancelSecondDefault", MB_YESNOCANCEL | MB_DEFBUTTON2, {VK_RETURN}, 0, IDNO},
    {"YesNoCancelTabToCancel",
     MB_YESNOCANCEL | MB_ICONQUESTION,
     {VK_TAB, VK_TAB, VK_RETURN},
     0,
     IDCANCEL},
    {"MnemonicN", MB_YESNO, {'n'}, 0, IDNO},
};

INSTANTIATE_TEST_SUITE_P(Sets, RealBox, ::testing::ValuesIn(kBoxes),
                         [](const ::testing::TestParamInfo<BoxCase>& i) {
                             return std::string(i.param.name);
                         });

TEST_F(CommonDialogTest, ABoxDisablesItsOwnerAndIsCentredOnIt)
{
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "Owner";
    ASSERT_TRUE(RegisterClass(&wc));
    HWND owner = CreateWindow("Owner", "main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 20, 500, 400,
                              nullptr, nullptr, nullptr, nullptr);
    // Statics again carry values between the test and a callback that captures nothing.
    static HWND s_owner;
    static bool disabled;
    static RECT box_rect;
    s_owner = owner;
    headless::AnswerNextDialog([](HWND box) {
        // The owner is disabled just while the box is up, so its state has to be read in here and
        // kept.
        disabled = !IsWindowEnabled(s_owner);
        GetWindowRect(box, &box_rect);
        SendMessage(box, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(MessageBox(owner, "Can't delete the last layer.", "Can't delete this layer", MB_OK),
              IDOK);
    EXPECT_TRUE(disabled);
    EXPECT_TRUE(IsWindowEnabled(owner));
    // The owner starts at 40 and is 500 wide, so it ends at 540 and its middle is 290. The
    // tolerance of 1 allows for halving an odd width.
    EXPECT_NEAR((box_rect.left + box_rect.right) / 2, (40 + 540) / 2, 1);
    EXPECT_EQ(GetActiveWindow(), owner);
    DestroyWindow(owner);
    UnregisterClass("Owner", nullptr);
}

// A box is as wide as its caption needs: the caption's text, measured in
// the caption font, fits between the system box and the close box.
TEST_F(CommonDialogTest, ABoxShowsItsWholeCaption)
{
    // Either the text or the caption may be the longer one; a box sized by its text alone would
    // cut the caption in the second row.
    struct Case {
        const char* text;
        const char* caption;
    } cases[] = {
        {"x", "Can't delete this layer"},
        {"Short.", "A caption much longer than the text of the box it stands on"},
        {"A text much longer than its caption, on one line of the box.", "Short"},
    };
    for (const Case& c : cases) {
        static RECT client;
        headless::AnswerNextDialog([](HWND box) {
            GetClientRect(box, &client);
            SendMessage(box, WM_COMMAND, IDOK, 0);
        });
        EXPECT_EQ(MessageBox(nullptr, c.text, c.caption, MB_OK), IDOK);
        HDC dc = GetDC(nullptr);
        HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
        SIZE cap, text;
        GetTextExtentPoint32(dc, c.caption, (int)strlen(c.caption), &cap);
        GetTextExtentPoint32(dc, c.text, (int)strlen(c.text), &text);
        SelectObject(dc, old);
        ReleaseDC(nullptr, dc);
        // The caption needs its own width, one SM_CXSIZE for the box at each end, and 8 pixels to
        // spare. The client area starts at 0, so its right edge is its width.
        EXPECT_GE(client.right, cap.cx + 2 * GetSystemMetrics(SM_CXSIZE) + 8) << c.caption;
    }
}

// --- file dialogs --------------------------------------------------------------------------

class FileDialogTest : public CommonDialogTest {
protected:
    void SetUp() override
    {
        CommonDialogTest::SetUp();
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/bront-filedlg-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
        // The mixed letter case lets the tests tell matching that ignores case from exact
        // matching.
        for (const char* f : {"a.ws", "B.WS", "c.txt"}) std::ofstream(dir + "/" + f) << "x";
        mkdir((dir + "/sub").c_str(), 0755);
        std::ofstream(dir + "/sub/deep.ws") << "x";
        char buf[4096];
        cwd = getcwd(buf, sizeof buf);
    }
    void TearDown() override
    {
        // rmdir takes empty folders only, so the files go first, then the subfolder, then the
        // folder. A test that makes further files has to remove them itself.
        for (const char* f : {"a.ws", "B.WS", "c.txt", "sub/deep.ws"})
            unlink((dir + "/" + f).c_str());
        rmdir((dir + "/sub").c_str());
        rmdir(dir.c_str());
        char buf[4096];
        EXPECT_EQ(std::string(getcwd(buf, sizeof buf)), cwd)
            << "the current directory never changes";
        CommonDialogTest::TearDown();
    }
    // Prepares a request that points into the fixture's own buffers. Calling it again clears the
    // name and title of the previous dialog, so results must be checked before that.
    OPENFILENAME Ofn(DWORD flags, const char* def_ext = "WS")
    {
        OPENFILENAME o{};
        o.lStructSize = sizeof o;
        // Pairs of label and pattern, each ended by a zero. The list ends at an empty string,
        // which the literal's own closing zero supplies after the last written one.
        o.lpstrFilter = "Workspace Files (*.WS)\0*.WS\0Text\0*.txt\0All Files\0*.*\0";
        // Filters are counted from 1 here, so this is *.WS.
        o.nFilterIndex = 1;
        file[0] = 0;
        title[0] = 0;
        o.lpstrFile = file;
        o.nMaxFile = sizeof file;
        o.lpstrFileTitle = title;
        o.nMaxFileTitle = sizeof title;
        o.lpstrInitialDir = dir.c_str();
        o.lpstrTitle = "Save Workspace As";
        o.lpstrDefExt = def_ext;
        o.Flags = flags;
        return o;
    }
    std::string dir, cwd;
    char file[250];
    char title[70];
};

TEST_F(FileDialogTest, DefaultExtensionIsAppendedAsGiven)
{
    OPENFILENAME o = Ofn(OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY);
    headless::AnswerNextFileDialog("work");
    ASSERT_TRUE(GetSaveFileName(&o));
    // The extension is added in the letter case of lpstrDefExt, and a bare name lands in the
    // initial folder.
    EXPECT_EQ(std::string(file), dir + "/work.WS");
    EXPECT_STREQ(title, "work.WS");
    // Both offsets are positions in the full path: one at the start of the name, the other just
    // after the dot.
    EXPECT_STREQ(file + o.nFileOffset, "work.WS");
    EXPECT_STREQ(file + o.nFileExtension, "WS");
    EXPECT_TRUE(headless::MessageBoxLog().empty()) << "nothing to replace, nothing asked";
    // A name with an extension keeps it; a path elsewhere is taken as it is.
    o = Ofn(OFN_OVERWRITEPROMPT);
    headless::AnswerNextFileDialog("sub/x.bmp");
    ASSERT_TRUE(GetSaveFileName(&o));
    // A relative path starts from the initial folder and not from the process's current directory,
    // which is elsewhere.
    EXPECT_EQ(std::string(file), dir + "/sub/x.bmp");
    EXPECT_EQ(o.nFilterIndex, 1u);
}

TEST_F(FileDialogTest, OverwriteQuestion)
{
    OPENFILENAME o = Ofn(OFN_OVERWRITEPROMPT);
    // No keeps the dialog open for another name; Yes takes the file.
    headless::AnswerNextFileDialog("a.ws");
    // Names and box answers are queued separately and each used in order: a.ws is asked about and
    // refused, then B.WS is asked about and accepted.
    headless::AnswerNextMessageBox(IDNO);
    headless::AnswerNextFileDialog("B.WS");
    headless::AnswerNextMessageBox(IDYES);
    ASSERT_TRUE(GetSaveFileName(&o));
    EXPECT_EQ(std::string(file), dir + "/B.WS");
    const auto& log = headless::MessageBoxLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].text, dir + "/a.ws already exists.\nDo you want to replace it?");
    EXPECT_EQ(log[0].caption, "Save Workspace As");
    // The low four bits hold the button set; icon and default button lie above them and are not
    // compared.
    EXPECT_EQ(log[0].type & 0x0F, (UINT)MB_YESNO);
    // Without the flag nothing is asked.
    o = Ofn(0);
    headless::AnswerNextFileDialog("a.ws");
    ASSERT_TRUE(GetSaveFileName(&o));
    // Still the two boxes from the first half, as the log runs on through the whole test.
    EXPECT_EQ(headless::MessageBoxLog().size(), 2u);
}

struct OpenCase {
    const char* name;
    DWORD flags;
    std::vector<const char*> answers;  // nullptr: Cancel
    BOOL result;
    const char* file;  // relative to the folder
    // How many boxes the dialog must show. The same number of OK answers is queued, since each
    // refusal has to be dismissed before the next name is taken.
    size_t boxes;
};

void PrintTo(const OpenCase& c, std::ostream* os)
{
    *os << c.name;
}

class OpenDialog : public FileDialogTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenDialog, ChecksTheNameGiven)
{
    const OpenCase& c = GetParam();
    OPENFILENAME o = Ofn(c.flags | OFN_HIDEREADONLY);
    for (const char* a : c.answers) headless::AnswerNextFileDialog(a);
    for (size_t i = 0; i < c.boxes; ++i) headless::AnswerNextMessageBox(IDOK);
    EXPECT_EQ(GetOpenFileName(&o), c.result);
    // After a cancel the buffer's content is not checked.
    if (c.result) {
        EXPECT_EQ(std::string(file), dir + "/" + c.file);
    }
    EXPECT_EQ(headless::MessageBoxLog().size(), c.boxes);
}

// A refusal keeps the dialog open, so the row with a missing folder needs a null to cancel it. The
// result carries the spelling on disk: "b" becomes b.WS with the default extension, finds B.WS,
// and that is what comes back.
const OpenCase kOpens[] = {
    // Names and the default extension are matched to the files ignoring case.
    {"Existing", OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST, {"a"}, TRUE, "a.ws", 0},
    {"LetterCaseIsIgnored", OFN_FILEMUSTEXIST, {"b"}, TRUE, "B.WS", 0},
    {"MissingFileRefusedThenAnother", OFN_FILEMUSTEXIST, {"missing", "c.txt"}, TRUE, "c.txt", 1},
    {"MissingFolderRefused", OFN_PATHMUSTEXIST, {"nowhere/x.ws", nullptr}, FALSE, "", 1},
    {"MissingFileAllowedWithoutTheFlag", 0, {"new.ws"}, TRUE, "new.ws", 0},
    {"IntoASubfolder", OFN_FILEMUSTEXIST, {"sub/deep"}, TRUE, "sub/deep.ws", 0},
    {"Cancelled", OFN_FILEMUSTEXIST, {nullptr}, FALSE, "", 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, OpenDialog, ::testing::ValuesIn(kOpens),
                         [](const ::testing::TestParamInfo<OpenCase>& i) {
                             return std::string(i.param.name);
                         });

TEST_F(FileDialogTest, ANameTooLongForTheBufferIsACancel)
{
    OPENFILENAME o = Ofn(0);
    // The full name needs the folder plus 6 bytes, "/a.ws" and its zero, so this buffer is two
    // bytes short.
    o.nMaxFile = (DWORD)(dir.size() + 4);  // room for "/a." only
    headless::AnswerNextFileDialog("a.ws");
    EXPECT_FALSE(GetOpenFileName(&o));
}

// The dialog's own controls, as the program lays them out.
enum { kName = 1152, kFiles = 1120, kFolders = 1121, kFilters = 1136 };

// Reads the entries in the order shown, so comparing the result checks the sorting too.
std::vector<std::string> Items(HWND list)
{
    std::vector<std::string> out;
    int n = (int)SendMessage(list, LB_GETCOUNT, 0, 0);
    for (int i = 0; i < n; ++i) {
        char buf[256];
        // LB_GETTEXT is not told the buffer's size, so an entry has to fit in the 256 bytes with
        // its zero.
        SendMessage(list, LB_GETTEXT, i, (LPARAM)buf);
        out.push_back(buf);
    }
    return out;
}

// What a scripted dialog listed: its files, then its folders, each time.
std::vector<std::vector<std::string>> seen;
// Appends to a list outside the function because the dialog callbacks capture nothing. Each test
// clears it first and then relies on the order of the snapshots.
void SeeLists(HWND d)
{
    seen.push_back(Items(GetDlgItem(d, kFiles)));
    seen.push_back(Items(GetDlgItem(d, kFolders)));
}

TEST_F(FileDialogTest, TheRealDialogListsByFilterIgnoringCase)
{
    OPENFILENAME o = Ofn(OFN_FILEMUSTEXIST);
    seen.clear();
    headless::AnswerNextDialog([](HWND d) {
        SeeLists(d);
        // The second filter: the text files.
        SendDlgItemMessage(d, kFilters, LB_SETCURSEL, 1, 0);
        // LB_SETCURSEL sends no notification to the parent, so the change is announced by hand;
        // otherwise the file list would keep the old filter. The selection counts from 0, so 1 is
        // the *.txt filter.
        SendMessage(d, WM_COMMAND, MAKEWPARAM(kFilters, LBN_SELCHANGE), 0);
        seen.push_back(Items(GetDlgItem(d, kFiles)));
        // Into the subfolder, back to the first filter, and take its file by
        // double-clicking it.
        SetDlgItemText(d, kName, "sub");
        // OK on a folder's name goes into that folder and leaves the dialog open.
        SendMessage(d, WM_COMMAND, IDOK, 0);
        SendDlgItemMessage(d, kFilters, LB_SETCURSEL, 0, 0);
        SendMessage(d, WM_COMMAND, MAKEWPARAM(kFilters, LBN_SELCHANGE), 0);
        seen.push_back(Items(GetDlgItem(d, kFiles)));
        RECT r;
        GetWindowRect(GetDlgItem(d, kFiles), &r);
        // 10 right and 8 down from the corner falls on the first row, the only file listed there.
        headless::Click(r.left + 10, r.top + 8);
        // The second click at the same point comes 50 ms later, close enough to count as a double
        // click.
        headless::Click(r.left + 10, r.top + 8, headless::Left, 0, After(50));
    });
    ASSERT_TRUE(GetOpenFileName(&o));
    EXPECT_EQ(std::string(file), dir + "/sub/deep.ws");
    EXPECT_EQ(o.nFilterIndex, 1u);
    ASSERT_EQ(seen.size(), 4u);
    // Sorted ignoring case; by character codes "B.WS" would come before "a.ws".
    EXPECT_EQ(seen[0], (std::vector<std::string>{"a.ws", "B.WS"}));
    EXPECT_EQ(seen[1], (std::vector<std::string>{"..", "sub"}));
    EXPECT_EQ(seen[2], (std::vector<std::string>{"c.txt"}));
    EXPECT_EQ(seen[3], (std::vector<std::string>{"deep.ws"}));
}

// The listing and the checks of the name chosen cross to the file system's
// UTF-8: a name outside ASCII shows and is taken in the program's 8-bit
// set, and a name the set cannot hold is not listed.
TEST_F(FileDialogTest, NamesOutsideAsciiAreListedInTheProgramsSet)
{
    // The accented letter is two bytes on disk, C3 A9, and the single byte E9 in the program's
    // set. The snowman has no byte there.
    const std::string cafe = dir + "/caf\xC3\xA9.ws", snow = dir + "/snow\xE2\x98\x83.ws",
                      ete = dir + "/\xC3\xA9t\xC3\xA9";
    std::ofstream(cafe) << "x";
    std::ofstream(snow) << "x";
    mkdir(ete.c_str(), 0755);
    OPENFILENAME o = Ofn(OFN_FILEMUSTEXIST);
    seen.clear();
    headless::AnswerNextDialog([](HWND d) {
        SeeLists(d);
        SetDlgItemText(d, kName, "caf\xE9.WS");  // the extension found ignoring case
        SendMessage(d, WM_COMMAND, IDOK, 0);
    });
    EXPECT_TRUE(GetOpenFileName(&o));
    // The path comes back in the 8-bit set, with the extension as it is on disk and not as typed.
    EXPECT_EQ(std::string(file), dir + "/caf\xE9.ws");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (std::vector<std::string>{"a.ws", "B.WS", "caf\xE9.ws"}));
    EXPECT_EQ(seen[1], (std::vector<std::string>{"..", "sub", "\xE9t\xE9"}));
    // TearDown knows just the fixture's own files, and the folder could not be removed with these
    // left in it.
    unlink(cafe.c_str());
    unlink(snow.c_str());
    rmdir(ete.c_str());
}

TEST_F(FileDialogTest, AnUnansweredDialogIsACancelAndReported)
{
    static int faults;
    faults = 0;
    // Counts reports of failure, so the expected one can be checked by number.
    headless::SetFailureHook([](const char*) { ++faults; });
    OPENFILENAME o = Ofn(0);
    EXPECT_FALSE(GetOpenFileName(&o));
    EXPECT_EQ(faults, 1);
}

// --- paths ------------------------------------------------------------------------------------

struct SplitCase {
    // The parts keep their punctuation: the drive its colon, the folder its last separator, the
    // extension its dot. Joining them therefore gives the path back unchanged.
    const char* path;
    const char *drive, *dir, *fname, *ext;
};

void PrintTo(const SplitCase& c, std::ostream* os)
{
    *os << '"' << c.path << '"';
}

class SplitPath : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitPath, SplitsAndRejoins)
{
    const SplitCase& c = GetParam();
    char drive[_MAX_DRIVE], dir[_MAX_DIR], fname[_MAX_FNAME], ext[_MAX_EXT], path[_MAX_PATH];
    _splitpath(c.path, drive, dir, fname, ext);
    EXPECT_STREQ(drive, c.drive);
    EXPECT_STREQ(dir, c.dir);
    EXPECT_STREQ(fname, c.fname);
    EXPECT_STREQ(ext, c.ext);
    _makepath(path, drive, dir, fname, ext);
    EXPECT_STREQ(path, c.path);
    _splitpath(c.path, nullptr, nullptr, fname, nullptr);  // any part may be left out
    EXPECT_STREQ(fname, c.fname);
}

// The extension starts at the last dot, provided that dot comes after the last separator: "a.b.c"
// gives "a.b" and ".c", while "dir.v2/name" has no extension. Both kinds of slash separate
// folders.
const SplitCase kSplits[] = {
    {"/home/u/work/Main.WS", "", "/home/u/work/", "Main", ".WS"},
    {"C:\\ws\\tools.ws", "C:", "\\ws\\", "tools", ".ws"},
    {"name", "", "", "name", ""},
    {"dir.v2/name", "", "dir.v2/", "name", ""},
    {"a.b.c", "", "", "a.b", ".c"},
    {"/", "", "/", "", ""},
    {"", "", "", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Paths, SplitPath, ::testing::ValuesIn(kSplits));

TEST(MakePath, AddsTheSeparatorsThatAreMissing)
{
    char path[_MAX_PATH];
    // Supplies a colon after the drive, a slash after the folder and a dot before the extension.
    _makepath(path, "c", "/ws", "tools", "WS");
    EXPECT_STREQ(path, "c:/ws/tools.WS");
    std::string long_dir(_MAX_PATH + 100, 'd');
    _makepath(path, nullptr, long_dir.c_str(), "x", ".y");
    EXPECT_EQ(strlen(path), (size_t)_MAX_PATH - 1) << "cut to the buffer";
}

// --- clipboard -------------------------------------------------------------------------------

TEST_F(CommonDialogTest, PackedDibRoundTripIsByteExact)
{
    // A 3 x 2 24-bit packed DIB: header, then rows padded to 12 bytes.
    std::vector<unsigned char> dib(40 + 2 * 12);
    // Three pixels of 3 bytes make 9, padded to 12 as rows fill whole 4-byte units. Two rows give
    // the image size 24, and with the header 64 bytes in all.
    BITMAPINFOHEADER h{40, 3, 2, 1, 24, BI_RGB, 24, 0, 0, 0, 0};
    memcpy(dib.data(), &h, 40);
    // The pattern fills the padding as well, so a copy that rebuilt the rows and cleared their
    // ends would be noticed.
    for (size_t i = 40; i < dib.size(); ++i) dib[i] = (unsigned char)(i * 37 + 11);
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, dib.size());
    memcpy(GlobalLock(g), dib.data(), dib.size());
    GlobalUnlock(g);
    // Put there first so that EmptyClipboard has something to remove from the desktop's side.
    headless::SetDesktopClipboard("old desktop text");
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(SetClipboardData(CF_DIB, g));
    ASSERT_TRUE(CloseClipboard());
    std::string desk;
    EXPECT_FALSE(headless::DesktopClipboard(&desk))
        << "the desktop's old text went with the emptying";
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
    ASSERT_TRUE(OpenClipboard(nullptr));
    auto back = (HGLOBAL)GetClipboardData(CF_DIB);
    ASSERT_TRUE(back);
    ASSERT_EQ(GlobalSize(back), dib.size());
    EXPECT_EQ(memcmp(GlobalLock(back), dib.data(), dib.size()), 0);
    GlobalUnlock(back);
    CloseClipboard();
}

TEST_F(CommonDialogTest, TextIsBridgedToTheDesktopWithCrLf)
{
    // The block is larger than the text, 12 characters and a zero, so the desktop must receive the
    // text up to its zero and not the 32 bytes.
    HGLOBAL g = GlobalAlloc(GHND, 32);
    strcpy((char*)GlobalLock(g), "Line\r\nCircle");
    GlobalUnlock(g);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    SetClipboardData(CF_TEXT, g);
    CloseClipboard();
    std::string desk;
    ASSERT_TRUE(headless::DesktopClipboard(&desk));
    EXPECT_EQ(desk, "Line\r\nCircle");
    // Text copied by another program arrives with CR LF line breaks and
    // replaces everything the program had there.
    headless::SetDesktopClipboard("Arc\nSphere\r\nBox");
    // Asked without opening the clipboard, and already true for text that came from outside.
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
    ASSERT_TRUE(OpenClipboard(nullptr));
    auto t = (HGLOBAL)GetClipboardData(CF_TEXT);
    ASSERT_TRUE(t);
    // The lone LF after "Arc" gains a CR, while the CR LF after "Sphere" is not doubled.
    EXPECT_STREQ((const char*)GlobalLock(t), "Arc\r\nSphere\r\nBox");
    GlobalUnlock(t);
    CloseClipboard();
    // The program's own text, read back, is not taken again from the desktop.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_STREQ((const char*)GlobalLock((HGLOBAL)GetClipboardData(CF_TEXT)),
                 "Arc\r\nSphere\r\nBox");
    CloseClipboard();
}

}  // namespace

}  // namespace commdlg_test
