// error.h - the GK library's return-code names, error and warning reporting,
// signal counters, cancel query and math-error repair.
//
// Reporting only counts: GK_ReportError and GK_ReportWarning neither print
// nor keep text, so a failed argument check is silent towards the user and
// the caller decides what to say.  A debug hook may be installed to see the
// formatted messages (tests use it to check the texts).
#pragma once

#include "gk/gk_types.h"

// Report an error: the source file holding the check, its line, and a
// printf-style message with its values.  Increments the error count.
void GK_ReportError(const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Report a warning (the operation goes on); increments the warning count.
void GK_ReportWarning(const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The four process-wide 32-bit counters; they start at zero and only grow.
int GK_GetErrorCount();
int GK_GetWarningCount();
int GK_GetMathErrorCount();
int GK_GetFPErrorCount();  // nothing increments it: always 0

// Quiet reports, for work handed to another thread: while on, the reports
// and math errors of the calling thread only add to that thread's own
// quiet count (no process-wide counter, no hook), so that the work can be
// done again on the main thread when anything was reported.  Turning it
// on clears the quiet count.
void GK_SetQuietReports(int on);
// Reports and math errors counted on this thread since quiet went on.
int GK_QuietReportCount();

// GK_SUCCESS, or GK_CANCEL when a long loop should stop: the answer of the
// cancel query the embedding program installed (GK_SUCCESS without one).
int GK_CheckCancel();
// The embedding program's cancel query (GK_SUCCESS or GK_CANCEL), null for
// none.  Returns the previous one.
typedef int (*GK_CANCEL_FUNC)();
GK_CANCEL_FUNC GK_SetCancelFunction(GK_CANCEL_FUNC query);

// The name of a named return code ("GK_SUCCESS", "GK_ILLEGAL_INPUT", ...),
// or "Unknown return code".
const char* GK_GetReturnCodeName(int code);

// Debug hook: receives every report formatted (is_warning 0 or 1).  Null
// (the default) formats nothing.  Returns the previous hook.
typedef void (*GK_REPORT_HOOK)(int is_warning, const char* file, int line, const char* message);
GK_REPORT_HOOK GK_SetReportHook(GK_REPORT_HOOK hook);

// The application's console routine, used by the library's diagnostic
// listings (the banded solver).  Null (the default) prints nothing; the
// library calls nothing outside itself but this installed routine.
// Returns the previous routine.
GK_PRINT_FUNC GK_SetPrintFunction(GK_PRINT_FUNC print);
GK_PRINT_FUNC GK_GetPrintFunction();

// ------------------------------------------------------- math errors
// The record a C run time hands its math-error hook.
constexpr int GK_MATH_DOMAIN = 1;
constexpr int GK_MATH_SING = 2;
constexpr int GK_MATH_OVERFLOW = 3;
constexpr int GK_MATH_UNDERFLOW = 4;
constexpr int GK_MATH_TLOSS = 5;
constexpr int GK_MATH_PLOSS = 6;

struct GK_MATH_EXCEPTION {
    int type;          // GK_MATH_DOMAIN .. GK_MATH_PLOSS
    const char* name;  // the math function, "sqrt", "pow", "log", ...
    double arg1;
    double arg2;
    double retval;  // the function's result, repaired by the hook
};

// Repairs the result, sets errno (33 domain, 34 range) and counts the
// error (underflows are not counted).  Always returns 1 (use retval).
int GK_MathErrorHandler(GK_MATH_EXCEPTION* e);

// The C run time in use has no math-error hook, so the library calls these
// in place of the math functions whose errors the hook repairs: each
// detects the error the hook would have been called for and returns the
// hook's repaired result.
double GK_Sqrt(double x);
double GK_Pow(double x, double y);
double GK_Atan2(double y, double x);
double GK_Log(double x);
double GK_Log10(double x);

// Bit-level helpers on doubles.
int GK_IsPositiveZero(double x);  // all eight bytes zero
int GK_IsNegativeZero(double x);  // sign bit only
double GK_NaN();                  // bits 0x7FF8000000000000
double GK_PositiveInfinity();
double GK_NegativeInfinity();
double GK_NegativeZero();

// Shorthands for the library's own sources: the file is the source file
// holding the check.  GK_ILLEGAL reports "ILLEGAL INPUT: " followed by the
// failed condition and yields GK_ILLEGAL_INPUT.
#define GK_ERROR(...) GK_ReportError(__FILE_NAME__, __LINE__, __VA_ARGS__)
#define GK_WARNING(...) GK_ReportWarning(__FILE_NAME__, __LINE__, __VA_ARGS__)
#define GK_ILLEGAL(text)                                                                           \
    (GK_ReportError(__FILE_NAME__, __LINE__, "ILLEGAL INPUT: " text), GK_ILLEGAL_INPUT)
