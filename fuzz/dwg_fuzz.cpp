// Fuzz target of the drawing reader: any bytes as a drawing file, opened,
// its header read, the loaded queries asked, closed, the context freed.
#include "files/dwg/dwg.h"
#include "files/dwg/dwg_header.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// The reader takes a path: one scratch file per process, rewritten for
// every input.
const std::string& ScratchPath()
{
    static const std::string path = [] {
        char name[] = "/tmp/dwg_fuzz_XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        std::atexit([] { std::remove(ScratchPath().c_str()); });
        return std::string(name);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = ScratchPath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    const bool written = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !written) return 0;

    DwgContext* context = DwgNewContext();
    if (!context) return 0;
    const int id = DwgOpenFile(context, path.c_str());
    if (id >= 0) {
        if (DwgReadHeader(context, id) != 0) context->last_error = 0;
        DwgHeaderLoaded(context, id);
        for (int t = -1; t <= DWG_TABLE_COUNT; ++t) DwgTableLoaded(context, id, t);
        context->last_error = 0;
        DwgCloseFile(context, id);
    }
    DwgFreeContext(&context);
    return 0;
}
