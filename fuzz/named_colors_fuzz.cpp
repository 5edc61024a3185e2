// Fuzz target: the named-colour reader, which takes a path: the bytes go
// through a file of their own.  Every entry must come from a line of four
// words whose name it holds whole.
#include "core/parse.h"
#include "render/colordlg.h"
#include "scratch_path.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = fuzzscratch::Path("named-colors-fuzz", ".txt");
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    if (ReadNamedColorsFile(path.c_str()) != 1) abort();
    // Every name is one non-empty word of at most 499 characters, found in
    // the input.
    const std::string input(reinterpret_cast<const char*>(data), size);
    for (int i = 0; i < NamedColors.count; ++i) {
        const auto* c = static_cast<const NAMEDCOLOR*>(GetListItem(&NamedColors, i));
        const size_t n = strlen(c->name);
        if (n == 0 || n > 499 || CountWords(c->name) != 1 || input.find(c->name) == std::string::npos)
            abort();
    }
    FreeNamedColors();
    return 0;
}
