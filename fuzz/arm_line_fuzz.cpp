// Fuzz target: the digitizer arm's report lines as they come off its serial
// port, cut into reads of varying size (the arm is a device outside the
// program, and a noisy line can send anything).
#include "platform/armlib.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto* text = reinterpret_cast<const char*>(data);
    plat::ArmSample one;
    if (plat::ParseArmLine(text, size, &one))
        for (float v : one.xyz)
            if (!std::isfinite(v)) abort();
    // The first byte sets the read size, so one input splits lines at many
    // places; the same bytes in one read give the same reports.
    const size_t step = size ? (size_t)data[0] % 17 + 1 : 1;
    plat::ArmLineReader split, whole;
    std::vector<plat::ArmSample> a, b;
    for (size_t at = 0; at < size; at += step) split.Feed(text + at, std::min(step, size - at), &a);
    whole.Feed(text, size, &b);
    if (a.size() != b.size()) abort();
    size_t lines = 0;
    for (size_t i = 0; i < size; ++i) lines += data[i] == '\n';
    if (a.size() > lines) abort();
    for (size_t i = 0; i < a.size(); ++i) {
        for (int k = 0; k < 3; ++k)
            if (!std::isfinite(a[i].xyz[k]) || a[i].xyz[k] != b[i].xyz[k]) abort();
        if (a[i].pedal != b[i].pedal) abort();
    }
    return 0;
}
