// rawfile.cpp - the raw triangle reader and writer.
#include "files/rawfile.h"

#include "core/console.h"
#include "document/mesh.h"
#include "document/object.h"
#include "files/exportcount.h"
#include "files/textio.h"
#include "platform/sysfile.h"
#include "view/viewport.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr size_t kRawLineCap = size_t(1) << 20;
constexpr int kRawMeshStart = 1000;
// What separates words: white space as scanf knows it (" \t\r\n\v\f").
bool RawBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Room for one more triangle of three points, growing by doubling.
// AddMeshPoint and AddMeshFace grow by a thousand themselves unless more
// than two places are left after the entry: 3 + 2 points and 1 + 2 faces
// are kept free.
bool RawRoom(MESHDATA* md)
{
    if (md->point_capacity - md->npoints < 5 &&
        !GrowMeshPoints(md, md->point_capacity > 4 ? md->point_capacity : 5))
        return false;
    if (md->face_capacity - md->nfaces < 3 &&
        !GrowMeshFaces(md, md->face_capacity > 2 ? md->face_capacity : 3))
        return false;
    return true;
}

// The collected triangles as one staged mesh; nothing for none.
bool RawFlush(MESHDATA* md, IMPORTSTAGE* stage)
{
    if (md->nfaces == 0) return true;
    MESHOBJ* mesh = MakeMeshObject(md);
    return mesh && StageObject(stage, &mesh->header) == 1;
}

}  // namespace

int StageRawStream(FILE* file, IMPORTSTAGE* stage)
{
    TextLineReader lines(file, kRawLineCap);
    MESHDATA md{};
    if (!InitMeshData(&md, kRawMeshStart)) {
        ConsolePrintf("not enough memory to load entire mesh\n");
        return 0;
    }
    bool named = false;
    std::string line;
    std::vector<std::string_view> words;
    int ok = 1;
    for (;;) {
        const TextLineReader::Result r = lines.Next(line);
        if (r == TextLineReader::kEnd) break;
        if (r != TextLineReader::kLine) {
            ok = 0;
            break;
        }
        words.clear();
        const char* p = line.data();
        const char* const end = p + line.size();
        for (;;) {
            while (p != end && RawBlank(*p)) ++p;
            if (p == end) break;
            const char* word = p;
            while (p != end && !RawBlank(*p)) ++p;
            words.emplace_back(word, (size_t)(p - word));
        }
        const size_t n = words.size();
        if (n == 1) {
            // The first name only tells that names are in use: what came
            // before it belongs to the first object.
            if (named) {
                if (!RawFlush(&md, stage)) {
                    ok = 0;
                    break;
                }
                FreePointArrays(&md);
                if (!InitMeshData(&md, kRawMeshStart)) {
                    ConsolePrintf("not enough memory to load entire mesh\n");
                    ok = 0;
                    break;
                }
            }
            named = true;
            continue;
        }
        if (n != 9 && n != 10 && n != 12) continue;
        // A line of that many words is a triangle only when its nine
        // coordinates are all finite numbers; any other line (a sentence of
        // ten words, "nan") is passed over, as lines of other lengths are.
        const size_t from = n == 12 ? 3 : 0;
        double v[9];
        bool corners = true;
        for (int k = 0; k < 9 && corners; ++k)
            corners = ParseFiniteDouble(words[from + (size_t)k], &v[k]);
        if (!corners) continue;
        if (!RawRoom(&md)) {
            ConsolePrintf("not enough memory to load entire mesh\n");
            ok = 0;
            break;
        }
        const int32_t first = md.npoints;
        const int32_t face[3] = {first, first + 1, first + 2};
        for (int k = 0; k < 3; ++k) AddMeshPoint(&md, v + 3 * k);
        AddMeshFace(&md, face);
    }
    if (ok && !RawFlush(&md, stage)) {
        ConsolePrintf("not enough memory to load entire mesh\n");
        ok = 0;
    }
    FreePointArrays(&md);
    return ok;
}

int StageRawFile(const char* path, IMPORTSTAGE* stage)
{
    return StageStreamFile(path, stage, "Unable to open file %s.\n", StageRawStream);
}

int ReadRawFile(const char* path)
{
    if (!ReadThroughStage(path, StageRawFile)) return 0;
    PrepBlitAllViewports();
    BlitAllViewports();
    return 1;
}

int WriteRawFile(const char* path, int selected_only)
{
    FILE* f = plat::OpenFile(path, "wb");
    if (!f) return 0;
    TextWriter w(f);
    std::string line;
    for (HEADER* h = FirstHeader; h && w.ok(); h = h->next) {
        if (selected_only && (!(h->flags & kHeaderSelected) || ObjectPointsAreOn(h))) continue;
        RENDERMESH m{};
        if (!ExportRenderMesh(h, &m)) continue;
        for (int i = 0; i < m.nfaces && w.ok(); ++i) {
            line.clear();
            for (int k = 0; k < 9; ++k) {
                const int32_t p = m.faces[3 * (size_t)i + (size_t)(k / 3)];
                if (p < 0 || p >= m.npoints) return 0;
                line += k == 8 ? '\t' : ' ';
                line += FixedDouble(m.points[3 * (size_t)p + (size_t)(k % 3)], 3);
            }
            line += ' ';
            w.Line(line);
        }
    }
    return w.Close() ? 1 : 0;
}
