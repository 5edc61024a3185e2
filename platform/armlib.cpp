// armlib.cpp - the digitizer arm's run-time library: LoadLibrary and its
// companions for the one library the program loads, the arm's exports on a
// serial device, and the report lines read from it.
#include "platform/armlib.h"

#include "platform/queue.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <strings.h>
#include <termios.h>
#include <unistd.h>

namespace plat {

namespace {

constexpr size_t kRecordSize = 936;
constexpr size_t kPedalOffset = 932;
// Records posted and not yet taken beyond this many: the program is not
// reading, and later reports are dropped.
constexpr size_t kMaxRecords = 4096;
// Bytes read in one pump: a chattering port cannot hold the program.
constexpr size_t kReadPerPump = 64 * 1024;

struct Record {
    unsigned char bytes[kRecordSize];
};

struct Arm {
    int loads = 0;
    HWND window = nullptr;
    int fd = -1;
    bool reporting = false;
    int error = 0;
    ArmLineReader reader;
    bool has_last = false;
    ArmSample last{};
};

Arm g_arm;
UINT g_error_mode = 0;
char g_module;  // its address is the library's handle

// Records live as long as the program: a message may still be queued when
// the port closes.  In flight in posting order; taken back once no queued
// message holds them.
std::vector<std::unique_ptr<Record>> g_records;
std::vector<Record*> g_free;
std::deque<Record*> g_in_flight;

HMODULE Module()
{
    return reinterpret_cast<HMODULE>(&g_module);
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool ReadFloat(const char* first, const char* last, float* out)
{
    double v = 0;
    auto [end, ec] = std::from_chars(first, last, v);
    if (ec != std::errc() || end != last || !std::isfinite(v) || std::fabs(v) > 3.4028234663852886e38)
        return false;
    *out = (float)v;
    return true;
}

bool ReadInt(const char* first, const char* last, int32_t* out)
{
    auto [end, ec] = std::from_chars(first, last, *out);
    return ec == std::errc() && end == last;
}

void ClosePort()
{
    if (g_arm.fd >= 0) close(g_arm.fd);
    g_arm.fd = -1;
    g_arm.reporting = false;
}

Record* TakeRecord(UINT message)
{
    while (!g_in_flight.empty() && !PostedMessageQueued(message, (LPARAM)g_in_flight.front())) {
        g_free.push_back(g_in_flight.front());
        g_in_flight.pop_front();
    }
    Record* r = nullptr;
    if (!g_free.empty()) {
        r = g_free.back();
        g_free.pop_back();
    } else if (g_records.size() < kMaxRecords) {
        g_records.push_back(std::make_unique<Record>());
        r = g_records.back().get();
    }
    return r;
}

void Post(const ArmSample& s)
{
    // Reporting every change: a line that repeats the last one is no change.
    if (g_arm.has_last && memcmp(&s, &g_arm.last, sizeof s) == 0) return;
    const UINT message = RegisterWindowMessage("MscribeUpdate");
    Record* r = TakeRecord(message);
    if (!r) return;
    memset(r->bytes, 0, sizeof r->bytes);
    memcpy(r->bytes, s.xyz, sizeof s.xyz);
    memcpy(r->bytes + kPedalOffset, &s.pedal, sizeof s.pedal);
    if (!PostMessage(g_arm.window, message, 0, (LPARAM)r->bytes)) {
        g_free.push_back(r);
        return;
    }
    g_in_flight.push_back(r);
    g_arm.last = s;
    g_arm.has_last = true;
}

// The exports, as the program calls them through GetProcAddress.

int ArmStart(HWND window)
{
    if (!g_arm.loads || !IsWindow(window)) return 1;
    g_arm.window = window;
    return 0;
}

int ArmConnect(int, int)
{
    if (!g_arm.window) return 1;
    ClosePort();
    g_arm.error = 0;
    const char* path = ArmPortPath();
    if (!path) {
        g_arm.error = ENOENT;
        return 1;
    }
    const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        g_arm.error = errno;
        return 1;
    }
    // A terminal device is set raw: no echo back to the arm, no line
    // editing.  Its minimum of one byte makes an empty read say "not now"
    // (not end of file), so a read of nothing is the hang-up.
    termios t;
    if (isatty(fd) && tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        tcsetattr(fd, TCSANOW, &t);
    }
    g_arm.fd = fd;
    g_arm.reader.Reset();
    g_arm.has_last = false;
    return 0;
}

int ArmSetUpdate(int mode)
{
    if (g_arm.fd < 0 || mode != 2) return 1;
    g_arm.reporting = true;
    return 0;
}

int ArmEnd()
{
    ClosePort();
    g_arm.window = nullptr;
    return 0;
}

}  // namespace

bool ParseArmLine(const char* text, size_t size, ArmSample* out)
{
    const char* field[4][2];
    int n = 0;
    const char* p = text;
    const char* end = text + size;
    while (p < end) {
        while (p < end && IsBlank(*p)) ++p;
        if (p == end) break;
        if (n == 4) return false;
        field[n][0] = p;
        while (p < end && !IsBlank(*p)) ++p;
        field[n++][1] = p;
    }
    if (n != 4) return false;
    ArmSample s;
    for (int k = 0; k < 3; ++k)
        if (!ReadFloat(field[k][0], field[k][1], &s.xyz[k])) return false;
    if (!ReadInt(field[3][0], field[3][1], &s.pedal)) return false;
    *out = s;
    return true;
}

void ArmLineReader::Reset()
{
    used_ = 0;
    skipping_ = false;
}

void ArmLineReader::Feed(const char* data, size_t size, std::vector<ArmSample>* out)
{
    for (size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '\n') {
            size_t n = used_;
            if (n && line_[n - 1] == '\r') --n;
            ArmSample s;
            if (!skipping_ && n <= kArmLineMax && ParseArmLine(line_, n, &s)) out->push_back(s);
            Reset();
        } else if (skipping_) {
            continue;
        } else if (used_ == kArmLineMax + 1) {
            skipping_ = true;
        } else {
            line_[used_++] = c;
        }
    }
}

void ArmPoll()
{
    if (g_arm.fd < 0 || !g_arm.reporting) return;
    std::vector<ArmSample> reports;
    char buf[4096];
    for (size_t total = 0; total < kReadPerPump;) {
        const ssize_t n = read(g_arm.fd, buf, sizeof buf);
        if (n > 0) {
            g_arm.reader.Feed(buf, (size_t)n, &reports);
            total += (size_t)n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Nothing more for now, or the device went away (end of file, or
        // the hang-up of a terminal): then the port is closed.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) ClosePort();
        break;
    }
    for (const ArmSample& s : reports) {
        if (!IsWindow(g_arm.window)) break;
        Post(s);
    }
}

bool ArmReporting()
{
    return g_arm.fd >= 0 && g_arm.reporting;
}

const char* ArmPortPath()
{
    const char* path = getenv("BRONT_DIGITIZER");
    return path && *path ? path : nullptr;
}

int ArmPortError()
{
    return g_arm.error;
}

}  // namespace plat

using namespace plat;

HMODULE LoadLibrary(LPCSTR name)
{
    if (!name || strcasecmp(name, "armdll32.dll") != 0 || !ArmPortPath()) return nullptr;
    g_arm.loads++;
    return Module();
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name)
{
    if (module != Module() || !g_arm.loads || !name) return nullptr;
    if (strcmp(name, "ArmStart") == 0) return reinterpret_cast<FARPROC>(&ArmStart);
    if (strcmp(name, "ArmConnect") == 0) return reinterpret_cast<FARPROC>(&ArmConnect);
    if (strcmp(name, "ArmSetUpdate") == 0) return reinterpret_cast<FARPROC>(&ArmSetUpdate);
    if (strcmp(name, "ArmEnd") == 0) return reinterpret_cast<FARPROC>(&ArmEnd);
    return nullptr;
}

BOOL FreeLibrary(HMODULE module)
{
    if (module != Module() || !g_arm.loads) return FALSE;
    // The port does not outlive the library.
    if (--g_arm.loads == 0) ArmEnd();
    return TRUE;
}

UINT SetErrorMode(UINT mode)
{
    const UINT old = g_error_mode;
    g_error_mode = mode;
    return old;
}
