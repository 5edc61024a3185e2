// importstage.cpp - staged objects of the exchange-format readers.
#include "files/importstage.h"

#include "core/console.h"
#include "document/kvfile.h"
#include "document/object.h"
#include "platform/sysfile.h"

#include <cstdlib>

// Holds the objects a reader makes in a growing array until the whole file is known to be good.
// Readers append with StageObject, FinishStage judges the result, and ReadThroughStage commits a
// stage only when its reader answers 1. The stage owns its headers until they are committed or
// discarded, and both leave it zeroed for reuse.
int StageObject(IMPORTSTAGE* stage, HEADER* h)
{
    if (!h) return 0;
    if (stage->count == stage->room) {
        // The room goes 0, 16, 32, 64, so appending stays cheap.
        const int more = stage->room ? 2 * stage->room : 16;
        auto* grown =
            static_cast<HEADER**>(realloc(stage->headers, sizeof(HEADER*) * (size_t)more));
        // A failed realloc leaves the old array intact: the objects staged before stay valid and
        // only h is lost.
        if (!grown) {
            FreeObject(h);
            return 0;
        }
        stage->headers = grown;
        stage->room = more;
    }
    stage->headers[stage->count++] = h;
    return 1;
}

void DiscardStage(IMPORTSTAGE* stage)
{
    FreeKvFileObjects(stage->headers, stage->count);
    *stage = IMPORTSTAGE{};
}

void CommitStage(IMPORTSTAGE* stage)
{
    AddKvFileObjects(stage->headers, stage->count);
    *stage = IMPORTSTAGE{};
}

void ReportDamagedFile(const char* path)
{
    ConsolePrintf("File Error - %s is damaged - nothing was read\n", path ? path : "");
}

void ReportNoObjects(const char* path)
{
    ConsolePrintf("No objects found in %s\n", path ? path : "");
}

int FinishStage(const char* path, IMPORTSTAGE* stage, bool ok)
{
    if (!ok) {
        DiscardStage(stage);
        ReportDamagedFile(path);
        return 0;
    }
    if (stage->count == 0) {
        ReportNoObjects(path);
        return 0;
    }
    return 1;
}

int StageStreamFile(const char* path, IMPORTSTAGE* stage, const char* unopened,
                    int (*reader)(FILE* file, IMPORTSTAGE* stage))
{
    *stage = IMPORTSTAGE{};
    FILE* f = plat::OpenFile(path, "rb");
    if (!f) {
        ConsolePrintf(unopened, path ? path : "");
        return 0;
    }
    // The reader borrows the stream, which is closed here whatever it answers; only an answer of
    // exactly 1 counts as read whole.
    const int ok = reader(f, stage);
    fclose(f);
    return FinishStage(path, stage, ok == 1);
}

int ReadThroughStage(const char* path, STAGEREADER reader)
{
    IMPORTSTAGE stage{};
    if (reader(path, &stage) != 1) return 0;
    CommitStage(&stage);
    return 1;
}
