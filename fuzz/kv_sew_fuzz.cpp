// Fuzz target for sewing: the bytes drive the generator of sewing cases
// (which edges are split, bent and flipped, the order of the faces, the
// sewing mode); every case must sew into one closed shell with all its
// invariants held, and nothing may crash, hang, leak or trip a sanitizer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "kv_sew_gen.h"
#include "kv/object/base/kv_init.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = kv_init() == 0;
    if (!ready || size > 256) return 0;
    sewgen::Rng rng(data, size);
    const int mode = static_cast<int>(rng.next() & 1);
    const std::string fault = sewgen::run_case(rng, mode);
    if (!fault.empty()) {
        std::fprintf(stderr, "sewing fault: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
