// scenefile.cpp - the chunk scene file and the old scene formats.
#include "files/scenefile.h"

#include "core/console.h"
#include "core/globals.h"
#include "core/parse.h"
#include "document/mesh.h"
#include "document/object.h"
#include "document/point.h"
#include "files/filecmds.h"
#include "files/filepath.h"
#include "files/modelfile.h"
#include "platform/sysfile.h"
#include "platform/win.h"
#include "view/grid.h"
#include "view/viewport.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Saves viewports and objects as a run of named chunks, reads them back, and reads two older mesh
// formats. Loading goes in two steps: the staging functions decode bytes into a stage, and only a
// later commit touches the document, so a damaged file leaves it as it was. A chunk is an
// eight-byte header (magic, name length, data size), then the name without a terminator, then the
// data. The byte-order helpers and the viewport field offsets are shared knowledge of reader and
// writer, so ParseViewportData and MakeViewportChunk have to change together.
constexpr uint16_t kSceneChunkMagic = 0x59AB;
// The fields are packed without padding: 23 doubles take 184 bytes and the two 32-bit integers 8
// more. A chunk of another size is refused, so adding a field makes existing files unreadable as
// viewports.
constexpr uint32_t kViewportChunkSize = 192;
constexpr const char* kViewportChunkName = "VIEWPORT20";
constexpr int kOldRecordHeader = 65;
constexpr int kOldSceneHeader = 46;
// Bounds the three counts of an old record before anything is allocated from them. It also stays
// below 32767, so a valid point index fits the signed 16-bit form the triangles use.
constexpr int kOldRecordLimit = 15000;

uint32_t SceneLe32(const uint8_t* p)
{
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more shifted by
    // 24 would run into the sign bit. Bytes 01 02 00 00 give 0x201, or 513, on a machine of either
    // byte order.
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

uint16_t SceneLe16(const uint8_t* p)
{
    return (uint16_t)(p[0] | p[1] << 8);
}

double SceneDouble(const uint8_t* p)
{
    // The low word comes first. Going through bytes and memcpy means p needs no alignment, which
    // matters because the viewport's doubles start at offsets such as 36.
    const uint64_t bits = (uint64_t)SceneLe32(p) | (uint64_t)SceneLe32(p + 4) << 32;
    double d;
    memcpy(&d, &bits, 8);
    return d;
}

float SceneFloat(const uint8_t* p)
{
    const uint32_t bits = SceneLe32(p);
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

void PutSceneLe32(uint8_t* p, uint32_t v)
{
    // The inverse of SceneLe32: 513 goes out as 01 02 00 00.
    for (int k = 0; k < 4; ++k) p[k] = (uint8_t)(v >> (8 * k));
}

void PutSceneDouble(uint8_t* p, double d)
{
    uint64_t bits;
    memcpy(&bits, &d, 8);
    PutSceneLe32(p, (uint32_t)bits);
    PutSceneLe32(p + 4, (uint32_t)(bits >> 32));
}

void PutSceneDoubles(uint8_t* p, const double* v, int n)
{
    for (int i = 0; i < n; ++i) PutSceneDouble(p + 8 * i, v[i]);
}

void GetSceneDoubles(const uint8_t* p, double* v, int n)
{
    for (int i = 0; i < n; ++i) v[i] = SceneDouble(p + 8 * i);
}

// The viewport chunk's fields; false for a size other than 192 or values
// no viewport can use.
bool ParseViewportData(const uint8_t* d, uint64_t size, SCENEVIEW* v)
{
    // The size is checked first because the reads below use fixed offsets up to byte 191 and look
    // at no length again.
    if (size != kViewportChunkSize) return false;
    GetSceneDoubles(d, v->frame, 4);
    v->projection = (int32_t)SceneLe32(d + 32);
    GetSceneDoubles(d + 36, v->target, 3);
    GetSceneDoubles(d + 60, v->angles, 3);
    const double scale = SceneDouble(d + 84);
    const double stored = SceneDouble(d + 92);
    // Only projection 2 applies the stored scale: a size of 50 with scale 2 becomes 25.
    // MakeViewportChunk writes the divided size with scale 1.0, so a saved view comes back with
    // the same size in either case.
    v->viewplanesize = v->projection == 2 ? stored / scale : stored;
    v->distance = SceneDouble(d + 100);
    GetSceneDoubles(d + 108, v->cplane.origin, 3);
    GetSceneDoubles(d + 132, v->cplane.xaxis, 3);
    GetSceneDoubles(d + 156, v->cplane.yaxis, 3);
    v->gridsize = SceneDouble(d + 180);
    v->gridsections = (int32_t)SceneLe32(d + 188);
    // A scratch record, filled only so that ViewRecordUsable can judge the decoded values; it is
    // dropped on return. The caller's view has been filled in even when the answer is false, so it
    // must not be used then.
    VIEWREC rec{};
    rec.projection = v->projection;
    rec.valid = 1;
    memcpy(rec.target, v->target, sizeof rec.target);
    rec.Angle1 = v->angles[0], rec.Angle2 = v->angles[1], rec.Angle3 = v->angles[2];
    rec.viewplanesize = v->viewplanesize;
    rec.distance = v->distance;
    return FrameUsable(v->frame) && ViewRecordUsable(rec) &&
           GridUsable(v->cplane, v->gridsize, v->gridsections);
}

// Checks none of the values itself: both callers pass views that ParseViewportData has accepted.
// Returns null after a message when no viewport can be created.
VIEWPORT* MakeSceneViewport(const SCENEVIEW& v)
{
    VIEWPORT* vp = CreateViewport();
    if (!vp) {
        ConsolePrintf("Unable to create a viewport window\n");
        return nullptr;
    }
    // The fields are set before the window is placed and the grid built, since those two calls
    // receive nothing but the viewport. The window is shown last, once both are done.
    memcpy(vp->frame, v.frame, sizeof vp->frame);
    vp->projection = v.projection;
    memcpy(vp->target, v.target, sizeof vp->target);
    vp->Angle1 = v.angles[0], vp->Angle2 = v.angles[1], vp->Angle3 = v.angles[2];
    vp->viewplanesize = v.viewplanesize;
    vp->distance = v.distance;
    vp->cplane = v.cplane;
    vp->gridspacing = v.gridsize;
    vp->gridlines = v.gridsections;
    PlaceViewportWindow(vp);
    BuildGrid(vp);
    ShowWindow(vp->hwnd, SW_SHOW);
    BringWindowToTop(vp->hwnd);
    return vp;
}

// The bytes from the stream's position to its end, or -1.
long long SceneBytesLeft(FILE* f)
{
    // The position is remembered and restored, so the caller goes on reading where it was. Any
    // failed seek or tell gives -1, after which the position is not to be relied on.
    const long at = ftell(f);
    if (at < 0 || fseek(f, 0, SEEK_END) != 0) return -1;
    const long end = ftell(f);
    if (end < 0 || fseek(f, at, SEEK_SET) != 0) return -1;
    return (long long)end - at;
}

bool WriteAll(FILE* f, const void* data, size_t size)
{
    return size == 0 || fwrite(data, 1, size, f) == size;
}

bool WriteChunkHeader(FILE* f, size_t name_length, uint32_t size)
{
    // The header is built byte by byte instead of from a struct, so padding and machine byte order
    // cannot change the file. The name length has just 16 bits here; SaveScene refuses longer
    // class names before calling.
    uint8_t h[8];
    h[0] = (uint8_t)(kSceneChunkMagic & 0xFF);
    h[1] = (uint8_t)(kSceneChunkMagic >> 8);
    h[2] = (uint8_t)(name_length & 0xFF);
    h[3] = (uint8_t)(name_length >> 8);
    PutSceneLe32(h + 4, size);
    return WriteAll(f, h, 8);
}

// Reads count little-endian items of width bytes; false when short.
bool ReadSceneArray(FILE* f, std::vector<uint8_t>& out, size_t count, size_t width)
{
    // The extra byte keeps the buffer non-empty for a count of 0, where fread returns 0 and the
    // comparison still succeeds. The contents are replaced, so one vector can serve for several
    // arrays that are merely skipped.
    out.resize(count * width + 1);
    return fread(out.data(), width, count, f) == count;
}

}  // namespace

int IsSceneFile(const char* path)
{
    FILE* f = plat::OpenFile(path, "rb");
    if (!f) return 0;
    // Five bytes are read into six, which leaves a terminating NUL for the text comparison.
    char magic[6] = {0};
    const size_t got = fread(magic, 1, 5, f);
    fclose(f);
    return got == 5 && SamePrefixIgnoringCase(magic, "SCN20", 5);
}

int StageSceneStream(FILE* f, SCENESTAGE* stage)
{
    char magic[6] = {0};
    if (fread(magic, 1, 5, f) != 5 || !SamePrefixIgnoringCase(magic, "SCN20", 5)) {
        ConsolePrintf("File Error - Unknown file format or corrupted file\n");
        return 0;
    }
    // From here left is the number of bytes not yet claimed by a chunk, starting just after the
    // magic. With 300 left after a header, a 10-byte name and 192 bytes of data bring it to 98.
    long long left = SceneBytesLeft(f);
    if (left < 0) return 0;
    for (;;) {
        uint8_t h[8];
        const size_t got = fread(h, 1, 8, f);
        // The file may end only between chunks. No bytes and no stream error is the normal end;
        // one to seven bytes are a header cut short and fail the read.
        if (got == 0 && !ferror(f)) break;
        if (got != 8) return 0;
        left -= 8;
        if (SceneLe16(h) != kSceneChunkMagic) {
            ConsolePrintf("Encountered a bogus chunk - aborting read\n");
            return 0;
        }
        // Both sizes are checked against what the file still holds, so a
        // size near 2^32 neither wraps nor asks for memory the file lacks.
        const long long k = SceneLe16(h + 2);
        const long long s = SceneLe32(h + 4);
        if (k > left) {
            ConsolePrintf("Error reading file - stringsize incorrect.\n");
            return 0;
        }
        // Compared with what remains after the name, which the check above has shown not to be
        // negative. The values are held as long long, so a 32-bit size keeps its full value.
        if (s > left - k) {
            ConsolePrintf("Error reading chunk from file. chunksize = %u\n", (unsigned)s);
            return 0;
        }
        left -= k + s;
        // One byte more than the name and zeroed, because the file stores no terminator and the
        // name is used as a C string below.
        char* name = static_cast<char*>(calloc((size_t)k + 1, 1));
        if (!name) {
            ConsolePrintf("Error - Not enough memory to read in file\n");
            return 0;
        }
        if (fread(name, 1, (size_t)k, f) != (size_t)k) {
            ConsolePrintf("Error reading file - stringsize incorrect.\n");
            free(name);
            return 0;
        }
        ConsolePrintf("Found a chunk named %s\n", name);
        // The extra byte gives even an empty chunk a real block and puts a NUL after the data.
        uint8_t* data = static_cast<uint8_t*>(malloc((size_t)s + 1));
        if (!data) {
            ConsolePrintf("Error - Not enough memory to read file\n");
            free(name);
            return 0;
        }
        data[s] = 0;
        int ok = fread(data, 1, (size_t)s, f) == (size_t)s;
        if (!ok) {
            ConsolePrintf("Error reading chunk from file. chunksize = %u\n", (unsigned)s);
        } else if (SameTextIgnoringCase(name, kViewportChunkName)) {
            ConsolePrintf("Taking Care of Viewport chunk...\n");
            SCENEVIEW v{};
            if (ParseViewportData(data, (uint64_t)s, &v)) {
                stage->views.push_back(v);
            } else {
                // A viewport that cannot be used is reported and skipped with ok still 1, as is a
                // chunk of unknown name below. An object chunk its class cannot decode, by
                // contrast, fails the whole file.
                ConsolePrintf("Bogus Viewport Chunk\n");
                ConsolePrintf("Error reading Viewport Chunk\n");
            }
        } else {
            // A name with a NUL inside it names no class.
            const int c = strlen(name) == (size_t)k ? FindObjectClass(name) : -1;
            if (c < 0 || !ObjectClasses[c].ReadChunk) {
                ConsolePrintf("Found an unidentified Chunk\n");
            } else {
                // The chunk only borrows name and data, which are freed right after this branch,
                // so a ReadChunk function must not keep pointers into them.
                CHUNK chunk{name, (uint32_t)s, data};
                HEADER* obj = ObjectClasses[c].ReadChunk(&chunk);
                if (!obj) ConsolePrintf("Error decoding chunk named %s\n", name);
                ok = obj && StageObject(&stage->objects, obj);
            }
        }
        free(name);
        free(data);
        // Tested after the two frees so that a failing chunk releases its buffers too. Objects
        // staged earlier remain in the stage for the caller to discard.
        if (!ok) return 0;
    }
    return 1;
}

void DiscardSceneStage(SCENESTAGE* stage)
{
    DiscardStage(&stage->objects);
    stage->views.clear();
}

int StageSceneFile(const char* path, SCENESTAGE* stage)
{
    // Emptied before the path is even looked at, so a stage used twice does not mix two files and
    // a failed open leaves nothing in it.
    DiscardSceneStage(stage);
    char full[FilePathField];
    FILE* f = FullPathName(path, full) ? plat::OpenFile(full, "rb") : nullptr;
    if (!f) {
        ConsolePrintf("File Error - Invalid filename in OpenScene - Aborting Open\n");
        return 0;
    }
    const int ok = StageSceneStream(f, stage);
    fclose(f);
    if (ok != 1) {
        DiscardSceneStage(stage);
        ReportDamagedFile(path);
        return 0;
    }
    return 1;
}

void CommitSceneStage(SCENESTAGE* stage)
{
    // A viewport that cannot be made costs a message but does not stop the rest: by now the file
    // has been accepted, and the remaining views and objects are still added.
    for (const SCENEVIEW& v : stage->views)
        if (!MakeSceneViewport(v)) ConsolePrintf("Error reading Viewport Chunk\n");
    stage->views.clear();
    CommitStage(&stage->objects);
}

int OpenScene(const char* path)
{
    SCENESTAGE stage;
    if (!StageSceneFile(path, &stage)) return 0;
    CommitSceneStage(&stage);
    RegenAllViewports();
    // A scene may hold no viewports and the document may have had none, in which case the default
    // ones are made. Otherwise the first in the list becomes active, which may be one that was
    // open before the load.
    if (FirstViewport)
        SetActiveViewport(FirstViewport);
    else
        CreateDefaultViewports();
    return 1;
}

VIEWPORT* ReadViewportChunk(const CHUNK* chunk)
{
    SCENEVIEW v{};
    if (!chunk || !chunk->data ||
        !ParseViewportData(static_cast<const uint8_t*>(chunk->data), chunk->chunksize, &v)) {
        ConsolePrintf("Bogus Viewport Chunk\n");
        return nullptr;
    }
    return MakeSceneViewport(v);
}

int MakeViewportChunk(const VIEWPORT* vp, void** data, long* size)
{
    *data = nullptr;
    *size = 0;
    // Zeroed memory that passes to the caller, who releases it with free. The outputs are cleared
    // beforehand, so a failure leaves null and 0.
    uint8_t* d = static_cast<uint8_t*>(calloc(kViewportChunkSize, 1));
    if (!d) return 0;
    PutSceneDoubles(d, vp->frame, 4);
    PutSceneLe32(d + 32, (uint32_t)vp->projection);
    PutSceneDoubles(d + 36, vp->target, 3);
    const double angles[3] = {vp->Angle1, vp->Angle2, vp->Angle3};
    PutSceneDoubles(d + 60, angles, 3);
    // The size written next is the viewport's own, already free of any scale, so the scale stored
    // with it has to be 1.0 for projection 2 to read back correctly.
    PutSceneDouble(d + 84, 1.0);
    PutSceneDouble(d + 92, vp->viewplanesize);
    PutSceneDouble(d + 100, vp->distance);
    PutSceneDoubles(d + 108, vp->cplane.origin, 3);
    PutSceneDoubles(d + 132, vp->cplane.xaxis, 3);
    PutSceneDoubles(d + 156, vp->cplane.yaxis, 3);
    PutSceneDouble(d + 180, vp->gridspacing);
    PutSceneLe32(d + 188, (uint32_t)vp->gridlines);
    *data = d;
    *size = kViewportChunkSize;
    return 1;
}

int SaveScene(const char* path)
{
    char full[FilePathField];
    // Opening for writing empties an existing file at once, so a save that fails later does not
    // leave the former contents in place.
    FILE* f = FullPathName(path, full) ? plat::OpenFile(full, "wb") : nullptr;
    if (!f) {
        ConsolePrintf("File Error - Invalid filename in SaveScene - Aborting Save\n");
        return 0;
    }
    // A failure from here on clears ok but the loops go on, so later failures are printed as well.
    // One viewport adds 8 + 10 + 192 = 210 bytes, which makes a scene of one viewport and no
    // objects 215 bytes long.
    bool ok = WriteAll(f, "SCN20", 5);
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next) {
        void* block = nullptr;
        long size = 0;
        if (!MakeViewportChunk(vp, &block, &size)) {
            ok = false;
            continue;
        }
        if (!WriteChunkHeader(f, strlen(kViewportChunkName), (uint32_t)size)) {
            ConsolePrintf("error writing viewport chunkfileheader\n");
            ok = false;
        }
        if (!WriteAll(f, kViewportChunkName, strlen(kViewportChunkName))) {
            ConsolePrintf("error writing viewport string\n");
            ok = false;
        }
        if (!WriteAll(f, block, (size_t)size)) {
            ConsolePrintf("error writing viewport chunk\n");
            ok = false;
        }
        free(block);
    }
    for (HEADER* h = FirstHeader; h; h = h->next) {
        OBJCLASS* c = ClassOf(h);
        void* block = nullptr;
        long size = 0;
        // An object whose class has no makechunk, or whose makechunk yields no block, is left out
        // without making the save fail. The free is harmless when block is still null.
        if (!c->makechunk || c->makechunk(h, &block, &size) != 1 || !block) {
            free(block);
            continue;
        }
        const size_t name_length = strlen(c->name);
        ConsolePrintf("writing a %s chunk chunksize = %u\n", c->name, (unsigned)size);
        // Sizes the header cannot hold would make the file unreadable.
        if (size < 0 || (unsigned long)size > UINT32_MAX || name_length > 0xFFFF) {
            ConsolePrintf("error writing chunkfileheader\n");
            ok = false;
            free(block);
            continue;
        }
        if (!WriteChunkHeader(f, name_length, (uint32_t)size)) {
            ConsolePrintf("error writing chunkfileheader\n");
            ok = false;
        }
        if (!WriteAll(f, c->name, name_length)) {
            ConsolePrintf("error writing name\n");
            ok = false;
        }
        if (!WriteAll(f, block, (size_t)size)) {
            // Copied at once, because printing the first message could itself change errno before
            // the second one needs it.
            const int err = errno;
            ConsolePrintf("error writing chunk   size = %u errno - %d\n", (unsigned)size, err);
            ConsolePrintf("erro = %s\n", strerror(err));
            ok = false;
        }
        free(block);
    }
    // Writes are buffered, so a full disk may show up only when the buffer is flushed or the file
    // closed. Both results count, and the file is closed even after an earlier failure.
    if (fflush(f) != 0 || ferror(f)) ok = false;
    if (fclose(f) != 0) ok = false;
    if (!ok) return 0;
    // Reached only after a complete save, so a failed one leaves the document under its previous
    // name.
    snprintf(ModelFileName, sizeof ModelFileName, "%s", full);
    UpdateTitleBar();
    ConsolePrintf("\n");
    return 1;
}

// ------------------------------------------------------------ old formats

int ReadOldMeshRecord(FILE* f, IMPORTSTAGE* stage)
{
    uint8_t h[kOldRecordHeader];
    if (fread(h, 1, sizeof h, f) != sizeof h || memcmp(h, "VDR3D1", 6) != 0) return 0;
    // The counts of points, skipped entries and triangles. They fix the record's length at 65 +
    // 12n + 4e + 6m bytes: 8 points, 18 skipped entries and 12 triangles make 305.
    const int n = SceneLe16(h + 47), e = SceneLe16(h + 49), m = SceneLe16(h + 51);
    if (n > kOldRecordLimit || e > kOldRecordLimit || m > kOldRecordLimit) return 0;
    std::vector<uint8_t> x, z, y, unused, first, third, second;
    // The arrays must be read in this order, since only their order tells them apart: z comes
    // before y, and the third corner before the second. The two arrays of e entries are read just
    // to move the stream past them.
    if (!ReadSceneArray(f, x, (size_t)n, 4) || !ReadSceneArray(f, z, (size_t)n, 4) ||
        !ReadSceneArray(f, y, (size_t)n, 4) || !ReadSceneArray(f, unused, (size_t)e, 2) ||
        !ReadSceneArray(f, unused, (size_t)e, 2) || !ReadSceneArray(f, first, (size_t)m, 2) ||
        !ReadSceneArray(f, third, (size_t)m, 2) || !ReadSceneArray(f, second, (size_t)m, 2))
        return 0;
    MESHDATA md{};
    if (!InitMeshData(&md, n > m ? n : m)) return 0;
    bool ok = true;
    // Failures in both loops only clear ok, so they meet at the single place below that frees the
    // arrays.
    for (int i = 0; i < n && ok; ++i) {
        const double p[3] = {SceneFloat(&x[4 * (size_t)i]), SceneFloat(&y[4 * (size_t)i]),
                             SceneFloat(&z[4 * (size_t)i])};
        ok = std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]) &&
             AddMeshPoint(&md, p);
    }
    for (int j = 0; j < m && ok; ++j) {
        // Indices count from 0 and are taken as signed, so 0xFFFF becomes -1 and is refused below.
        // With 8 points, 0 to 7 are accepted.
        const int32_t t[3] = {(int16_t)SceneLe16(&first[2 * (size_t)j]),
                              (int16_t)SceneLe16(&second[2 * (size_t)j]),
                              (int16_t)SceneLe16(&third[2 * (size_t)j])};
        for (int k = 0; k < 3; ++k) ok = ok && t[k] >= 0 && t[k] < n;
        ok = ok && AddMeshFace(&md, t);
    }
    if (!ok) {
        FreePointArrays(&md);
        return 0;
    }
    MESHOBJ* mesh = MakeMeshObject(&md);
    // Done before the result is tested, so the working arrays are released whether or not a mesh
    // was made.
    FreePointArrays(&md);
    if (!mesh) {
        ConsolePrintf("Error Creating Object.\n");
        return n == 0 || m == 0;  // an empty record makes no mesh; else memory ran out
    }
    if (!StageObject(stage, &mesh->header)) return 0;
    ConsolePrintf("Created a mesh: num points = %d  num faces = %d\n", n, m);
    return 1;
}

int StageOldSceneFile(const char* path, IMPORTSTAGE* stage)
{
    *stage = IMPORTSTAGE{};
    FILE* f = plat::OpenFile(path, "rb");
    if (!f) {
        ConsolePrintf("File Error - Invalid filename in ReadOldScene() - Aborting Load\n");
        return 0;
    }
    uint8_t h[kOldSceneHeader];
    bool ok = fread(h, 1, sizeof h, f) == sizeof h && memcmp(h, "VDRS3D1", 7) == 0;
    // A bad header gives a count of 0, so no record is read from it. The count is signed, and a
    // negative one marks the file as damaged instead of passing for an empty scene.
    const int count = ok ? (int16_t)SceneLe16(h + 44) : 0;
    ok = ok && count >= 0;
    // Records follow one another without separators, so reading stops at the first damaged one:
    // where the next would begin is no longer known.
    for (int i = 0; i < count && ok; ++i) ok = ReadOldMeshRecord(f, stage) == 1;
    fclose(f);
    return FinishStage(path, stage, ok);
}

int StageOldObjectFile(const char* path, IMPORTSTAGE* stage)
{
    // Such a file is a single mesh record with no scene header, so the record reader itself serves
    // as the stream reader.
    return StageStreamFile(path, stage, "File Error - Invalid filename\n", ReadOldMeshRecord);
}

int ReadOldScene(const char* path)
{
    // The views are updated only after the load succeeded; on failure the document has not changed
    // and there is nothing to redraw.
    if (!ReadThroughStage(path, StageOldSceneFile)) return 0;
    UpdateViewports();
    return 1;
}

int ReadOldObjectFile(const char* path)
{
    if (!ReadThroughStage(path, StageOldObjectFile)) return 0;
    UpdateViewports();
    return 1;
}
