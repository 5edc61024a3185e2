// importstage.cpp - staged objects of the exchange-format readers.
#include "files/importstage.h"

#include "core/console.h"
#include "document/kvfile.h"
#include "document/object.h"

#include <cstdlib>

int StageObject(IMPORTSTAGE* stage, HEADER* h)
{
    if (!h) return 0;
    if (stage->count == stage->room) {
        const int more = stage->room ? 2 * stage->room : 16;
        auto* grown =
            static_cast<HEADER**>(realloc(stage->headers, sizeof(HEADER*) * (size_t)more));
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

int ReadThroughStage(const char* path, STAGEREADER reader)
{
    IMPORTSTAGE stage{};
    if (reader(path, &stage) != 1) return 0;
    CommitStage(&stage);
    return 1;
}
