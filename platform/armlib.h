// armlib.h - the digitizer arm's library as this layer stands in for it.
//
// The arm speaks a line protocol of our own on a serial device: one report a
// line, "x y z pedal" (three decimal numbers and an integer that is nonzero
// while the pedal is down, separated by blanks or tabs, ended by a line feed
// with an optional carriage return before it).  Lines that do not read so,
// that are longer than kArmLineMax bytes, or whose numbers do not fit a
// finite float, are dropped.  Once connected and set to report, the port is
// read without blocking by the back ends' pumps (ArmPoll).
#pragma once

#include "platform/win.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The run-time library calls, under their customary names.  The only
// library known is the arm's, "armdll32.dll", and it is found only when
// BRONT_DIGITIZER names the arm's serial device.  Its exports:
//   int ArmStart(HWND window)     reports go to this window
//   int ArmConnect(int, int)      opens the port; nonzero on failure
//   int ArmSetUpdate(int mode)    2: a report on every change; other modes fail
//   int ArmEnd()                  closes the port
// Each report posts the registered message "MscribeUpdate" (wParam 0, lParam
// a 936-byte record: x, y, z as floats at 0, 4, 8, the pedal as an int32 at
// 932), which stays valid while its message is queued.
typedef void (*FARPROC)();
constexpr UINT SEM_FAILCRITICALERRORS = 0x0001;
constexpr UINT SEM_NOOPENFILEERRORBOX = 0x8000;

HMODULE LoadLibrary(LPCSTR name);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// Freeing the last load closes the port.
BOOL FreeLibrary(HMODULE module);
// No error box is ever shown; the mode is kept for the caller to restore.
UINT SetErrorMode(UINT mode);

namespace plat {

struct ArmSample {
    float xyz[3];
    int32_t pedal;
};

// Bytes a report line may have before its line feed.
constexpr size_t kArmLineMax = 120;

// One line without its end: true with the sample when it reads as a report.
bool ParseArmLine(const char* text, size_t size, ArmSample* out);

// Cuts a byte stream into report lines; a line split across reads is kept
// until its end comes, an over-long one is skipped up to its end.
class ArmLineReader {
public:
    // Appends the reports that these bytes complete.
    void Feed(const char* data, size_t size, std::vector<ArmSample>* out);
    void Reset();

private:
    char line_[kArmLineMax + 1];
    size_t used_ = 0;
    bool skipping_ = false;
};

// Reads what the port holds and posts the reports (the back ends' pumps).
void ArmPoll();
// True while the port is open and reporting.
bool ArmReporting();

// Why the library could not be used, for the program's message: the device
// named by BRONT_DIGITIZER (null when none is named) and the system error of
// the last failed open (0 when none failed).
const char* ArmPortPath();
int ArmPortError();

}  // namespace plat
