// The digitizer arm's library stand-in: the report line parser and the
// line reader (split reads, over-long lines), LoadLibrary and its exports,
// a port that cannot be opened, and a pseudo-terminal playing the arm:
// reports posted as 936-byte records in order, repeats dropped, records
// kept while their messages wait, the hang-up seen on both sides.
#include "platform/armlib.h"
#include "support/arm_port.h"
#include "support/headless_fixture.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace armlib_test {

using namespace testsupport;

namespace {

// Drives the arm library from both ends: report lines go in as text, and samples or posted window
// messages come out. The parser and the line reader are tried alone first, then through exports
// fetched by name and cast to the function types here. The exports need an order: start with a
// window, connect, then set the update mode, and no report is posted before that last step. The
// message pump reads the port, so a line written by a test shows up once PeekMessage has run. A
// posted message carries the address of a record that may be used again after the message is
// taken, so tests copy the values out at once.
typedef int (*StartFn)(HWND);
typedef int (*ConnectFn)(int, int);
typedef int (*SetUpdateFn)(int);
typedef int (*EndFn)();

// The values the tests compare, held as a copy so that they outlive the record they came from.
struct Report {
    float x, y, z;
    int32_t pedal;
};

// Picks the fields out by byte offset: floats at 0, 4 and 8, and the pedal at 932, whose four
// bytes end the record at 936. The address must still belong to a waiting message or to the one
// just taken.
Report ReadRecord(LPARAM record)
{
    Report r;
    const auto* b = reinterpret_cast<const unsigned char*>(record);
    // Copying bytes asks nothing of the record's alignment and keeps within the aliasing rules,
    // which reading through a cast pointer might not.
    memcpy(&r.x, b + 0, 4);
    memcpy(&r.y, b + 4, 4);
    memcpy(&r.z, b + 8, 4);
    memcpy(&r.pedal, b + 932, 4);
    return r;
}

// A line is good when it holds exactly three finite floats and one 32-bit integer, parted by
// blanks or tabs. Too small is not an error but too large is: 1e-50 reads as 0, while 1e39 refuses
// the line. The pedal is bounded the same way, with 2147483647 taken and 2147483648 refused.
TEST(ArmLine, ReportsReadAndMalformedLinesDropped)
{
    struct Case {
        const char* line;
        bool ok;
        float x, y, z;
        int32_t pedal;
    } cases[] = {
        {"1 2 3 0", true, 1, 2, 3, 0},
        {" \t-1.5e2\t2.25   3 1  ", true, -150, 2.25f, 3, 1},
        {"0.1 0 -0 -7", true, 0.1f, 0, 0, -7},
        {"3e38 -3e38 1e-50 2147483647", true, 3e38f, -3e38f, 0, 2147483647},
        {"", false, 0, 0, 0, 0},
        {"   ", false, 0, 0, 0, 0},
        {"1 2 3", false, 0, 0, 0, 0},
        {"1 2 3 0 4", false, 0, 0, 0, 0},
        {"1 2 x 0", false, 0, 0, 0, 0},
        {"1 2 3 0.5", false, 0, 0, 0, 0},
        {"1 2 3 2147483648", false, 0, 0, 0, 0},
        {"1,2 3 4 0", false, 0, 0, 0, 0},
        {"0x10 0 0 0", false, 0, 0, 0, 0},
        {"nan 0 0 0", false, 0, 0, 0, 0},
        {"0 inf 0 0", false, 0, 0, 0, 0},
        {"0 0 -infinity 0", false, 0, 0, 0, 0},
        // Finite as a double, not as the record's float.
        {"1e39 0 0 0", false, 0, 0, 0, 0},
        {"0 -4e38 0 0", false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // No row expects -9, so a value stored before the refusal would show: "1 2 x 0" fails at
        // its third field, and a parser that wrote as it went would have left 1 in xyz[0].
        plat::ArmSample s{{-9, -9, -9}, -9};
        ASSERT_EQ(plat::ParseArmLine(c.line, strlen(c.line), &s), c.ok) << c.line;
        if (!c.ok) {
            EXPECT_EQ(s.xyz[0], -9) << "a refused line leaves the sample: " << c.line;
            continue;
        }
        // Exact comparison is meant: "0.1" must give the same float as the literal 0.1f. The "-0"
        // row still passes, since -0 equals 0.
        EXPECT_EQ(s.xyz[0], c.x) << c.line;
        EXPECT_EQ(s.xyz[1], c.y) << c.line;
        EXPECT_EQ(s.xyz[2], c.z) << c.line;
        EXPECT_EQ(s.pedal, c.pedal) << c.line;
    }
    // The size bounds the line: what follows is not read.
    plat::ArmSample s;
    // Seven characters cover "1 2 3 0" exactly. Reading on would meet a fifth field and refuse the
    // line.
    EXPECT_TRUE(plat::ParseArmLine("1 2 3 0 junk", 7, &s));
}

// The reader must give the same samples however the bytes are divided between calls, and must find
// its place again after a line it throws away.
TEST(ArmLine, ReaderJoinsSplitReadsAndDropsOverlongLines)
{
    const std::string two = "1 2 3 0\r\n4 5 6 1\n";
    // The text is 17 bytes, so 18 cuts are tried. Cuts 0 and 17 make one of the two calls empty,
    // and cut 8 falls between the CR and the LF of the first line.
    for (size_t cut = 0; cut <= two.size(); ++cut) {
        plat::ArmLineReader reader;
        std::vector<plat::ArmSample> got;
        reader.Feed(two.data(), cut, &got);
        reader.Feed(two.data() + cut, two.size() - cut, &got);
        ASSERT_EQ(got.size(), 2u) << cut;
        EXPECT_EQ(got[0].xyz[0], 1) << cut;
        EXPECT_EQ(got[1].xyz[2], 6) << cut;
        EXPECT_EQ(got[1].pedal, 1) << cut;
    }
    // Blanks pad a good report to a length.
    auto padded = [](size_t n) {
        std::string s = "7 8 9 1";
        // The report itself takes seven characters, so n must be at least that or the padding
        // would cut it short.
        s.resize(n, ' ');
        return s;
    };
    // The limit counts the text without its ending: kArmLineMax characters are kept with LF or CR
    // LF, and one more is dropped with either. One CR before the LF belongs to the ending, a
    // second one spoils the line. The row with a zero byte gives its length, 9, because the string
    // would otherwise end at that byte.
    struct Case {
        std::string line;
        bool kept;
    } cases[] = {
        {padded(plat::kArmLineMax) + "\n", true},
        {padded(plat::kArmLineMax) + "\r\n", true},
        {padded(plat::kArmLineMax + 1) + "\n", false},
        {padded(plat::kArmLineMax + 1) + "\r\n", false},
        {padded(5000) + "\n", false},
        {"1 2 3 0\r\r\n", false},
        {std::string("1 2 3\0 0\n", 9), false},
    };
    for (const Case& c : cases) {
        plat::ArmLineReader reader;
        std::vector<plat::ArmSample> got;
        reader.Feed(c.line.data(), c.line.size(), &got);
        EXPECT_EQ(got.size(), c.kept ? 1u : 0u) << c.line.size();
        // The line after a dropped one is read.
        reader.Feed("1 1 1 0\n", 8, &got);
        // The good line adds one sample in both cases, so the count is 2 after a kept line and 1
        // after a dropped one.
        ASSERT_EQ(got.size(), c.kept ? 2u : 1u) << c.line.size();
        EXPECT_EQ(got.back().xyz[0], 1);
    }
    // Reset drops a line not yet ended.
    plat::ArmLineReader reader;
    std::vector<plat::ArmSample> got;
    reader.Feed("1 2", 3, &got);
    // Without this the two pieces would join into "1 2 3 0", a good report. After it, " 3 0"
    // stands alone with two fields and is dropped, which leaves the 5 5 5 0 line.
    reader.Reset();
    reader.Feed(" 3 0\n5 5 5 0\n", 13, &got);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].xyz[0], 5);
}

// Holds a pseudo-terminal, the environment that names it, and a window for the library to post to.
// The library is not loaded here, because some tests need to make the calls step by step; the
// others use Connect.
class ArmLibrary : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        ASSERT_TRUE(port.Ok());
        WNDCLASS wc = {};
        wc.lpfnWndProc = DefWindowProc;
        wc.hInstance = PlatformInstance();
        wc.lpszClassName = "ArmOwner";
        ASSERT_TRUE(RegisterClass(&wc));
        win = CreateWindow("ArmOwner", "arm", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                           PlatformInstance(), nullptr);
        ASSERT_TRUE(win);
        // The library's posts are found under this registered name: registering one string twice
        // gives the same number, so neither side has to pass it to the other.
        update = RegisterWindowMessage("MscribeUpdate");
    }
    void TearDown() override
    {
        // Frees until the library refuses, so references left by a test that stopped early go too.
        // This comes before the window is destroyed, so that nothing still posts to it. A null lib
        // means the test has already let go.
        while (lib && FreeLibrary(lib)) {
        }
        DestroyWindow(win);
        UnregisterClass("ArmOwner", PlatformInstance());
        HeadlessTest::TearDown();
    }
    // Loaded, started on win, connected and reporting.
    void Connect()
    {
        lib = LoadLibrary("armdll32.dll");
        ASSERT_TRUE(lib);
        auto start = reinterpret_cast<StartFn>(GetProcAddress(lib, "ArmStart"));
        auto connect = reinterpret_cast<ConnectFn>(GetProcAddress(lib, "ArmConnect"));
        auto set = reinterpret_cast<SetUpdateFn>(GetProcAddress(lib, "ArmSetUpdate"));
        ASSERT_TRUE(start && connect && set);
        // The order is required: connecting fails before a start, and setting the mode fails
        // before a connection.
        ASSERT_EQ(start(win), 0);
        ASSERT_EQ(connect(0, 0), 0);
        ASSERT_EQ(set(2), 0);
    }
    // Every report waiting, taken from the queue in order.
    std::vector<Report> Take()
    {
        std::vector<Report> out;
        MSG m;
        // Each peek also lets the pump read the port, so lines written just before are parsed and
        // posted within this loop. The record is copied before the next peek, because taking its
        // message frees it for another report.
        while (PeekMessage(&m, nullptr, update, update, PM_REMOVE)) {
            EXPECT_EQ(m.hwnd, win);
            EXPECT_EQ(m.wParam, 0u);
            out.push_back(ReadRecord(m.lParam));
        }
        return out;
    }

    // Must stay above env, whose initializer asks it for its path; members are built in the order
    // they are declared.
    ArmPort port;
    // Names the port for the length of the test. A second DigitizerEnv in an inner scope covers
    // this one and gives it back at its end, which lets a later connect succeed.
    DigitizerEnv env{port.Path().c_str()};
    HWND win = nullptr;
    HMODULE lib = nullptr;
    UINT update = 0;
};

// An unset or empty port name hides the library. Its own name is matched ignoring case, but the
// names of its exports are matched exactly.
TEST_F(ArmLibrary, FoundOnlyByNameAndOnlyWithAPort)
{
    struct Case {
        const char* env;
        const char* name;
        bool found;
    } cases[] = {
        {nullptr, "armdll32.dll", false}, {"", "armdll32.dll", false},
        {"/dev/x", "armdll32.dll", true}, {"/dev/x", "ARMDLL32.DLL", true},
        {"/dev/x", "other.dll", false},   {"/dev/x", nullptr, false},
    };
    for (const Case& c : cases) {
        DigitizerEnv scoped(c.env);
        HMODULE h = LoadLibrary(c.name);
        EXPECT_EQ(h != nullptr, c.found) << (c.env ? c.env : "(unset)") << " " << (c.name ? c.name : "");
        if (!h) continue;
        EXPECT_EQ(plat::ArmPortPath(), std::string(c.env));
        for (const char* e : {"ArmStart", "ArmConnect", "ArmSetUpdate", "ArmEnd"})
            EXPECT_NE(GetProcAddress(h, e), nullptr) << e;
        EXPECT_EQ(GetProcAddress(h, "ArmFoo"), nullptr);
        EXPECT_EQ(GetProcAddress(h, "armstart"), nullptr);
        EXPECT_EQ(GetProcAddress(nullptr, "ArmStart"), nullptr);
        EXPECT_TRUE(FreeLibrary(h));
        EXPECT_FALSE(FreeLibrary(h)) << "freed twice";
        EXPECT_EQ(GetProcAddress(h, "ArmStart"), nullptr) << "after the last free";
    }
    // SetErrorMode returns the mode it replaces, so the second call both checks what was set and
    // puts the first mode back.
    const UINT first = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    EXPECT_EQ(SetErrorMode(first), SEM_NOOPENFILEERRORBOX);
}

// Walks the exports through their refusals in one session. A refused call must leave the session
// usable, as the later good calls need no new start.
TEST_F(ArmLibrary, CallsOutOfOrderAndAMissingDeviceFail)
{
    lib = LoadLibrary("armdll32.dll");
    ASSERT_TRUE(lib);
    auto start = reinterpret_cast<StartFn>(GetProcAddress(lib, "ArmStart"));
    auto connect = reinterpret_cast<ConnectFn>(GetProcAddress(lib, "ArmConnect"));
    auto set = reinterpret_cast<SetUpdateFn>(GetProcAddress(lib, "ArmSetUpdate"));
    auto end = reinterpret_cast<EndFn>(GetProcAddress(lib, "ArmEnd"));
    EXPECT_NE(connect(0, 0), 0) << "not started";
    EXPECT_NE(set(2), 0) << "not connected";
    EXPECT_NE(start(nullptr), 0);
    ASSERT_EQ(start(win), 0);
    {
        // Connecting reads the port's name afresh, so a name that was there at load time does not
        // help.
        DigitizerEnv none(nullptr);
        EXPECT_NE(connect(0, 0), 0) << "the port unnamed since the library was found";
        EXPECT_FALSE(plat::ArmReporting());
    }
    {
        DigitizerEnv missing("/nonexistent/arm-port");
        EXPECT_NE(connect(0, 0), 0);
        EXPECT_EQ(plat::ArmPortError(), ENOENT);
        EXPECT_FALSE(plat::ArmReporting());
    }
    ASSERT_EQ(connect(0, 0), 0);
    EXPECT_EQ(plat::ArmPortError(), 0) << "cleared by a good open";
    // The refusal leaves the port open: setting mode 2 below works without connecting again.
    EXPECT_NE(set(1), 0) << "only every change is known";
    EXPECT_FALSE(plat::ArmReporting());
    // Nothing is reported before the update mode is set; then what waited
    // on the line is.
    port.Report(1, 2, 3, 0);
    MSG m;
    EXPECT_FALSE(PeekMessage(&m, nullptr, update, update, PM_REMOVE));
    ASSERT_EQ(set(2), 0);
    EXPECT_TRUE(plat::ArmReporting());
    EXPECT_TRUE(PeekMessage(&m, nullptr, update, update, PM_REMOVE));
    // Asked from the arm's side just before the end call, so the hang-up seen after it can only
    // come from that call.
    EXPECT_FALSE(port.HungUp());
    EXPECT_EQ(end(), 0);
    EXPECT_TRUE(port.HungUp()) << "the arm sees the port closed";
    EXPECT_FALSE(plat::ArmReporting());
}

TEST_F(ArmLibrary, ChangedReportsPostedAsRecordsInOrder)
{
    EXPECT_FALSE(port.Raw()) << "a new terminal is cooked";
    // Set before connecting, so that the switch to raw mode has a setting it could lose.
    ASSERT_TRUE(port.SetSpeed(B4800));
    Connect();
    EXPECT_TRUE(port.Raw());
    EXPECT_EQ(port.Speed(), (speed_t)B4800) << "the line keeps its other settings";
    // Six lines give four records. A report is compared with the one before it and not with older
    // ones, so the last line is posted although the same values went out two records earlier.
    port.Write("1 2 3 0\n"
               "1 2 3 0\n"  // no change
               "garbage\n"
               "1 2 3 1\n"  // the pedal alone
               "4.5 -5 6e3 1\n"
               "1 2 3 1\n");
    const std::vector<Report> got = Take();
    const Report want[] = {{1, 2, 3, 0}, {1, 2, 3, 1}, {4.5f, -5, 6000, 1}, {1, 2, 3, 1}};
    ASSERT_EQ(got.size(), std::size(want));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].x, want[i].x) << i;
        EXPECT_EQ(got[i].y, want[i].y) << i;
        EXPECT_EQ(got[i].z, want[i].z) << i;
        EXPECT_EQ(got[i].pedal, want[i].pedal) << i;
    }
    // A line split across the pump's reads arrives whole.
    port.Write("7 8 ");
    // This peek makes the pump read the first half by itself; without it both writes could arrive
    // in one read and the join would go untested.
    EXPECT_TRUE(Take().empty());
    port.Write("9 0\n");
    const std::vector<Report> rest = Take();
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].z, 9);
}

// A record belongs to its message until that message is taken, and then goes back for use. The
// addresses in lParam show which records were used.
TEST_F(ArmLibrary, RecordsStayWhileTheirMessagesWait)
{
    Connect();
    std::set<LPARAM> first;
    auto burst = [&](int from) {
        std::string lines;
        // Neighbouring lines differ in x, so none of the 40 is dropped as a repeat.
        for (int i = from; i < from + 40; ++i) lines += ArmPort::Line(i, -i, 0.5 * i, i & 1);
        port.Write(lines);
        MSG m;
        // Looks without removing, so the reports are posted but stay in the queue.
        PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE);  // the pump reads the port
    };
    burst(0);
    burst(40);
    MSG m;
    int i = 0;
    while (PeekMessage(&m, nullptr, update, update, PM_REMOVE)) {
        const Report r = ReadRecord(m.lParam);
        EXPECT_EQ(r.x, i) << "a record was reused while its message waited";
        EXPECT_EQ(r.y, -i);
        EXPECT_EQ(r.pedal, i & 1);
        first.insert(m.lParam);
        ++i;
    }
    EXPECT_EQ(i, 80);
    // 80 messages waited together, so they must have had 80 different addresses.
    EXPECT_EQ(first.size(), 80u);
    // Taken messages free their records for later reports.
    burst(80);
    int reused = 0;
    while (PeekMessage(&m, nullptr, update, update, PM_REMOVE)) reused += first.count(m.lParam) ? 1 : 0;
    // With the 80 records free again, each of the 40 new reports lands in an old one instead of a
    // new one.
    EXPECT_EQ(reused, 40);
    // Half taken: their records serve the next reports again, while no
    // record serves two waiting messages.
    burst(200);
    std::set<LPARAM> taken;
    for (int k = 0; k < 20 && PeekMessage(&m, nullptr, update, update, PM_REMOVE); ++k)
        taken.insert(m.lParam);
    // 20 of the 40 messages still wait; these 40 more make 60, which must have 60 different
    // records.
    burst(240);
    std::set<LPARAM> waiting_now;
    while (PeekMessage(&m, nullptr, update, update, PM_REMOVE)) waiting_now.insert(m.lParam);
    ASSERT_EQ(waiting_now.size(), 60u) << "no record serves two waiting messages";
    int again = 0;
    for (LPARAM r : taken) again += (int)waiting_now.count(r);
    EXPECT_GT(again, 0);
    // A program that takes nothing: reports beyond 4096 waiting are dropped.
    for (int from = 1000; from < 6000; from += 40) burst(from);
    int waiting = 0;
    while (PeekMessage(&m, nullptr, update, update, PM_REMOVE)) ++waiting;
    EXPECT_EQ(waiting, 4096);
    burst(9000);
    EXPECT_EQ((int)Take().size(), 40) << "taken, they make room again";
}

TEST_F(ArmLibrary, HangUpsOnEitherSide)
{
    // Freeing the library closes the port even without ArmEnd.
    Connect();
    EXPECT_FALSE(port.HungUp());
    ASSERT_TRUE(FreeLibrary(lib));
    // Cleared so that TearDown does not free a handle that is already gone.
    lib = nullptr;
    EXPECT_TRUE(port.HungUp());
    // Reconnected, then the arm goes away: the port is closed, no report
    // comes and the pump goes on.
    Connect();
    port.Report(1, 1, 1, 0);
    EXPECT_EQ(Take().size(), 1u);
    port.Close();
    // The pump learns of the hang-up when it next reads, which this peek brings about, so
    // ArmReporting is asked after it.
    EXPECT_TRUE(Take().empty());
    EXPECT_FALSE(plat::ArmReporting());
    ASSERT_TRUE(FreeLibrary(lib));
    lib = nullptr;
    // A device whose read fails (here a memory file read at address 0) is
    // closed as well.
    DigitizerEnv failing("/proc/self/mem");
    // Connecting succeeds although this is no terminal. The failure comes with the first read, so
    // reporting is true before Take and false after.
    Connect();
    EXPECT_TRUE(plat::ArmReporting());
    EXPECT_TRUE(Take().empty());
    EXPECT_FALSE(plat::ArmReporting());
}

// The test interface's calls that play the arm: at their virtual times, in
// order; one due now runs at once; a blocked wait wakes for them.
TEST_F(ArmLibrary, ScheduledCallsRunAtTheirTimes)
{
    PumpMessages();
    const uint32_t t0 = headless::Now();
    std::vector<std::string> order;
    auto note = [&](const char* what) {
        // The label records the offset at which the call ran, so the checks cover time as well as
        // order. The list is held by reference and must outlive the calls.
        return [&order, what, t0] { order.push_back(what + std::to_string(headless::Now() - t0)); };
    };
    // Scheduled before the earlier "a", to show that time decides and not the order of scheduling.
    // "c" names the same moment as an absolute time, and such ties run in the order they were
    // scheduled.
    headless::Run(note("b@"), headless::After(20));
    headless::Run(note("a@"), headless::After(10));
    headless::Run(note("c@"), headless::At(t0 + 20));
    headless::Run(note("now@"));
    EXPECT_EQ(order, (std::vector<std::string>{"now@0"}));
    EXPECT_EQ(headless::PendingEvents(), 3u);
    // Steps to 15, past "a" and short of "b". The label reads 10, so the clock stood at the call's
    // own time when it ran.
    headless::AdvanceTime(15);
    EXPECT_EQ(order, (std::vector<std::string>{"now@0", "a@10"}));
    headless::AdvanceTime(10);
    EXPECT_EQ(order, (std::vector<std::string>{"now@0", "a@10", "b@20", "c@20"}));
    EXPECT_EQ(headless::PendingEvents(), 0u);
    headless::Run(nullptr, headless::After(5));
    EXPECT_EQ(headless::PendingEvents(), 0u) << "an empty call is not scheduled";

    const uint32_t t1 = headless::Now();
    headless::Run([this] { PostMessage(win, WM_USER, 7, 0); }, headless::After(30));
    MSG m;
    // Nothing is queued yet, so the wait itself must move the virtual clock to the call at 30,
    // which posts the message that ends it.
    ASSERT_TRUE(GetMessage(&m, win, WM_USER, WM_USER));
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_EQ(headless::Now() - t1, 30u);
}

}  // namespace

}  // namespace armlib_test
