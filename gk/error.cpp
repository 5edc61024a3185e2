// error.cpp - return-code names, the reporting routines and their counters,
// the cancel query and the math-error repair table of the GK library.
//
// The counters are plain process-wide integers: the system is
// single-threaded and they only grow (commands measure their own signals by
// difference).
#include "gk/error.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

int error_count = 0;
int warning_count = 0;
int math_error_count = 0;
int fp_error_count = 0;

// Each thread has its own copy, starting at false, so turning quiet on in one thread leaves the
// others reporting normally; a worker has to call GK_SetQuietReports itself.
constinit thread_local bool quiet = false;
constinit thread_local int quiet_count = 0;

// Shared by all threads without locking. The reporting routines test quiet before they read
// report_hook, so a quiet thread never reaches the hook.
GK_REPORT_HOOK report_hook = nullptr;
GK_PRINT_FUNC print_function = nullptr;
GK_CANCEL_FUNC cancel_function = nullptr;

// The run time's EDOM and ERANGE, as the repair table numbers them.
constexpr int kDomainErrno = 33;
constexpr int kRangeErrno = 34;

// Needs report_hook to be set, which both callers test first. The caller also owns args and ends
// it after the return.
void pass_to_hook(int is_warning, const char* file, int line, const char* format, va_list args)
{
    // Longer messages are cut to 1023 characters plus the terminator. The buffer lives on the
    // stack, so a hook that wants to keep the text must copy it.
    char message[1024];
    std::vsnprintf(message, sizeof message, format, args);
    report_hook(is_warning, file, line, message);
}

// Counts one math-library error.  The text says what kind it was; like the
// reporting routines it is not kept.
void count_math_error(const char* /*kind*/, const char* /*function*/)
{
    // Math errors and reports share one quiet count, so a single nonzero test after the work
    // catches either kind.
    if (quiet) {
        ++quiet_count;
        return;
    }
    ++math_error_count;
}

double bits_to_double(std::uint64_t bits)
{
    double d;
    // Copying the bytes is the defined way to reinterpret them; reading through a cast pointer
    // would break the aliasing rules.
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

std::uint64_t double_to_bits(double d)
{
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

// Runs the repair table as a C run time would. The result passed in survives only for types whose
// case leaves retval alone; domain, singularity, overflow and underflow all overwrite it.
double call_hook(int type, const char* name, double a1, double a2, double result)
{
    GK_MATH_EXCEPTION e = {type, name, a1, a2, result};
    GK_MathErrorHandler(&e);
    return e.retval;
}

}  // namespace

void GK_ReportError(const char* file, int line, const char* format, ...)
{
    if (quiet) {
        ++quiet_count;
        return;
    }
    ++error_count;
    if (report_hook) {
        // The arguments are touched only when a hook is installed, so without one a report costs
        // just the increment.
        va_list args;
        va_start(args, format);
        pass_to_hook(0, file, line, format, args);
        va_end(args);
    }
}

void GK_ReportWarning(const char* file, int line, const char* format, ...)
{
    if (quiet) {
        ++quiet_count;
        return;
    }
    ++warning_count;
    if (report_hook) {
        va_list args;
        va_start(args, format);
        pass_to_hook(1, file, line, format, args);
        va_end(args);
    }
}

int GK_GetErrorCount()
{
    return error_count;
}
int GK_GetWarningCount()
{
    return warning_count;
}
int GK_GetMathErrorCount()
{
    return math_error_count;
}
int GK_GetFPErrorCount()
{
    return fp_error_count;
}

void GK_SetQuietReports(int on)
{
    quiet = on != 0;
    // Cleared on every call, when turning off as well as on, so GK_QuietReportCount must be read
    // before quiet is switched off.
    quiet_count = 0;
}

int GK_QuietReportCount()
{
    return quiet_count;
}

int GK_CheckCancel()
{
    return cancel_function ? cancel_function() : GK_SUCCESS;
}

GK_CANCEL_FUNC GK_SetCancelFunction(GK_CANCEL_FUNC query)
{
    GK_CANCEL_FUNC old = cancel_function;
    cancel_function = query;
    return old;
}

GK_REPORT_HOOK GK_SetReportHook(GK_REPORT_HOOK hook)
{
    GK_REPORT_HOOK old = report_hook;
    report_hook = hook;
    return old;
}

GK_PRINT_FUNC GK_SetPrintFunction(GK_PRINT_FUNC print)
{
    GK_PRINT_FUNC old = print_function;
    print_function = print;
    return old;
}

GK_PRINT_FUNC GK_GetPrintFunction()
{
    return print_function;
}

const char* GK_GetReturnCodeName(int code)
{
    switch (code) {
    case GK_SUCCESS: return "GK_SUCCESS";
    case GK_FAILURE: return "GK_FAILURE";
    case GK_ILLEGAL_INPUT: return "GK_ILLEGAL_INPUT";
    case GK_CANCEL: return "GK_CANCEL";
    case GK_OUT_OF_MEMORY: return "GK_OUT_OF_MEMORY";
    case GK_ILLEGAL_KNOTS: return "GK_ILLEGAL_KNOTS";
    case GK_ILLEGAL_CVS: return "GK_ILLEGAL_CVS";
    case GK_ILLEGAL_NURB: return "GK_ILLEGAL_NURB";
    case GK_UNABLE_TO_WRITE: return "GK_UNABLE_TO_WRITE";
    case GK_UNABLE_TO_READ: return "GK_UNABLE_TO_READ";
    case GK_UNABLE_TO_SEEK: return "GK_UNABLE_TO_SEEK";
    case GK_END_OF_FILE: return "GK_END_OF_FILE";
    case GK_CRC_FAILED: return "GK_CRC_FAILED";
    case GK_UNEXPECTED_VALUE: return "GK_UNEXPECTED_VALUE";
    case GK_NOT_ASCII_FILE: return "GK_NOT_ASCII_FILE";
    case GK_NOT_SUPPORTED: return "GK_NOT_SUPPORTED";
    default: return "Unknown return code";
    }
}

// ------------------------------------------------------------ doubles
int GK_IsPositiveZero(double x)
{
    // Compares bits because -0.0 == 0.0 is true, so an ordinary comparison can't tell the two
    // zeros apart.
    return double_to_bits(x) == 0 ? 1 : 0;
}

int GK_IsNegativeZero(double x)
{
    return double_to_bits(x) == 0x8000000000000000ull ? 1 : 0;
}

double GK_NaN()
{
    return bits_to_double(0x7FF8000000000000ull);
}
double GK_PositiveInfinity()
{
    return bits_to_double(0x7FF0000000000000ull);
}
double GK_NegativeInfinity()
{
    return bits_to_double(0xFFF0000000000000ull);
}
double GK_NegativeZero()
{
    return bits_to_double(0x8000000000000000ull);
}

// --------------------------------------------------------- math errors
int GK_MathErrorHandler(GK_MATH_EXCEPTION* e)
{
    const double pi = bits_to_double(0x400921FB54442D18ull);
    // strcmp must not get a null pointer; an empty name matches no function and takes the general
    // result of its type.
    const char* name = e->name ? e->name : "";
    switch (e->type) {
    case GK_MATH_DOMAIN:
        errno = kDomainErrno;
        // NaN is the default, and the tests below replace it only for the cases they name. The log
        // of a negative number, or a negative base with a fractional exponent, keeps the NaN.
        e->retval = GK_NaN();
        count_math_error("DOMAIN", name);
        if (std::strcmp(name, "sqrt") == 0 && e->arg1 < 0.0) {
            // The root of the magnitude: sqrt(-4) returns 2, still counted as an error and with
            // errno set.
            e->retval = std::sqrt(-e->arg1);
        } else if (std::strcmp(name, "pow") == 0 && e->arg1 == 0.0 && e->arg2 == 0.0) {
            e->retval = 1.0;
        } else if (std::strcmp(name, "atan2") == 0) {
            // arg1 is y, arg2 is x.
            const double y = e->arg1, x = e->arg2;
            // With both arguments zero the signs decide the angle: y = +0 and x = -0 gives pi,
            // while y = -0 and x = +0 gives -0.
            if (GK_IsPositiveZero(y) && GK_IsPositiveZero(x))
                e->retval = 0.0;
            else if (GK_IsPositiveZero(y) && GK_IsNegativeZero(x))
                e->retval = pi;
            else if (GK_IsNegativeZero(y) && GK_IsPositiveZero(x))
                e->retval = GK_NegativeZero();
            else if (GK_IsNegativeZero(y) && GK_IsNegativeZero(x))
                e->retval = -pi;
        }
        break;
    case GK_MATH_SING:
        errno = kDomainErrno;
        e->retval = GK_NaN();
        count_math_error("ARGUMENT SINGULARITY", name);
        // Only the logarithms become minus infinity here; pow(0, -1) arrives with the same type
        // and keeps the NaN.
        if ((std::strcmp(name, "log") == 0 || std::strcmp(name, "log10") == 0) && e->arg1 == 0.0)
            e->retval = GK_NegativeInfinity();
        break;
    case GK_MATH_OVERFLOW:
        errno = kRangeErrno;
        e->retval = GK_PositiveInfinity();
        count_math_error("OVERFLOW", name);
        break;
    case GK_MATH_UNDERFLOW:
        errno = kRangeErrno;
        e->retval = 0.0;
        break;
    case GK_MATH_TLOSS:
        errno = kRangeErrno;
        e->retval = GK_NaN();
        count_math_error("TOTAL LOSS OF SIGNIFICANCE", name);
        break;
    case GK_MATH_PLOSS:
        errno = kRangeErrno;
        // retval is left as the caller supplied it: the result has lost precision but is still
        // usable.
        count_math_error("PARTIAL LOSS OF SIGNIFICANCE", name);
        break;
    default:
        errno = kDomainErrno;
        e->retval = GK_NaN();
        count_math_error("UNDOCUMENTED ERROR", name);
        break;
    }
    return 1;
}

double GK_Sqrt(double x)
{
    // A NaN fails this comparison and passes through std::sqrt uncounted; so does -0.0.
    if (x < 0.0) return call_hook(GK_MATH_DOMAIN, "sqrt", x, 0.0, GK_NaN());
    return std::sqrt(x);
}

double GK_Pow(double x, double y)
{
    if (x == 0.0 && y == 0.0) return call_hook(GK_MATH_DOMAIN, "pow", x, y, GK_NaN());
    // A negative base is an error only with a finite, non-integer exponent: pow(-8, 0.5) is
    // caught, pow(-2, 3) goes on and gives -8.
    if (x < 0.0 && std::isfinite(y) && y != std::floor(y))
        return call_hook(GK_MATH_DOMAIN, "pow", x, y, GK_NaN());
    if (x == 0.0 && y < 0.0) return call_hook(GK_MATH_SING, "pow", x, y, GK_NaN());
    const double r = std::pow(x, y);
    // An infinite argument can rightly give an infinite or zero result, so range errors are looked
    // for only when both arguments are finite.
    if (std::isfinite(x) && std::isfinite(y)) {
        if (std::isinf(r)) return call_hook(GK_MATH_OVERFLOW, "pow", x, y, r);
        // Subnormal results are flushed too: pow(2, -1030) could be represented but returns 0. The
        // test on x keeps an exact zero such as pow(0, 2) from counting as underflow.
        if (x != 0.0 && std::fabs(r) < DBL_MIN) return call_hook(GK_MATH_UNDERFLOW, "pow", x, y, r);
    }
    return r;
}

double GK_Atan2(double y, double x)
{
    // The comparison accepts zeros of either sign; the handler then reads the sign bits to pick
    // the angle.
    if (y == 0.0 && x == 0.0) return call_hook(GK_MATH_DOMAIN, "atan2", y, x, GK_NaN());
    return std::atan2(y, x);
}

double GK_Log(double x)
{
    // Also catches -0.0, so both zeros give minus infinity, while negative values fall to the next
    // test and give NaN.
    if (x == 0.0) return call_hook(GK_MATH_SING, "log", x, 0.0, GK_NaN());
    if (x < 0.0) return call_hook(GK_MATH_DOMAIN, "log", x, 0.0, GK_NaN());
    return std::log(x);
}

double GK_Log10(double x)
{
    // The name must be spelled exactly as the handler compares it, or log10(0) would come back as
    // NaN.
    if (x == 0.0) return call_hook(GK_MATH_SING, "log10", x, 0.0, GK_NaN());
    if (x < 0.0) return call_hook(GK_MATH_DOMAIN, "log10", x, 0.0, GK_NaN());
    return std::log10(x);
}
