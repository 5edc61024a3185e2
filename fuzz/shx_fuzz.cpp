// Fuzz target of the shape-font loader: any bytes as a font file, loaded,
// its first 256 shapes drawn and a string of every escape drawn
// into a drawing record's segment pool, the font freed.
#include "files/dwg/dwg.h"
#include "files/dwg/dwg_alloc.h"
#include "files/dwg/dwg_shx.h"
#include "files/dwg/dwg_wire.h"
#include "scratch_path.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

const std::string& ShxScratchPath()
{
    static const std::string path = fuzzscratch::Path("shx-fuzz", ".shx");
    return path;
}

DwgTextState ShxState(DwgFile* file, const DwgShapeFont* font, int generation)
{
    DwgTextState s{};
    s.scale = 2.5;
    s.unit = 1.0 / font->above;
    s.sine = 0.6;
    s.cosine = 0.8;
    s.width = 0.75;
    s.oblique_tan = 0.2;
    s.generation = generation;
    s.down = true;
    s.colour = 1;
    s.file = file;
    s.font = font;
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = ShxScratchPath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    const bool written = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !written) return 0;
    DwgShapeFont* font = nullptr;
    if (DwgLoadShapeFont(path.c_str(), &font) != 0) return 0;
    auto* file = static_cast<DwgFile*>(DwgAlloc(sizeof(DwgFile)));
    if (file) {
        DwgResetCoords();
        for (int generation : {0, 2 | 4 | 16}) {
            // A font may hold 65,536 shapes: the first 256 of them.
            for (int n = font->first; n <= font->last && n < font->first + 256; ++n) {
                DwgTextState s = ShxState(file, font, generation);
                DwgDrawShape(&s, n);
            }
            static const char text[] = "%%d%%C%%p%%%%%u%%x%%123A z\xC9\xFF%%99999999999%%";
            DwgTextState s = ShxState(file, font, generation);
            DwgDrawShapeString(&s, DwgText{static_cast<uint16_t>(sizeof text - 1), const_cast<char*>(text)});
            // A pool of shapes drawn over and over stays bounded per input.
            DwgFreeSegments(file);
        }
        DwgFree(file);
    }
    DwgFreeShapeFont(font);
    return 0;
}
