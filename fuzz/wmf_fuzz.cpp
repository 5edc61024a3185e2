// Fuzz target: the tests' own metafile reader and replay, which judge every
// metafile the program writes: any input is read or refused, never overrun.
#include "../tests/support/wmf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    wmfread::File f;
    if (!wmfread::Read(data, size, &f).empty()) return 0;
    wmfread::Play play;
    wmfread::Replay(f, &play);
    return 0;
}
