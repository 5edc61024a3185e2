// Fuzz target: the native model file's reader.  The input is a whole file,
// opened as Open does it in the running program (headless): staged first, a
// refused stage must leave the document as it was; a good one replaces the
// document, its viewports are made and painted, and the view is zoomed to
// the objects and painted again, so that faults of drawing what a file
// holds are found too.  A document read must write back and read again.
#include "core/command.h"
#include "core/globals.h"
#include "document/layer.h"
#include "document/mesh.h"
#include "document/object.h"
#include "files/filecmds.h"
#include "files/modelfile.h"
#include "platform/test.h"
#include "platform/win.h"
#include "shell/startup.h"
#include "view/named.h"
#include "view/navcmds.h"
#include "view/viewport.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

void RunUntilIdle()
{
    for (int i = 0; i < 20000; ++i) {
        int code = 0;
        if (!MainLoopTurn(&code)) abort();  // the program must not end
        if (!HIWORD(GetQueueStatus(QS_INPUT | QS_POSTMESSAGE | QS_PAINT))) return;
    }
}

std::string g_folder;

// At the end of the run the program is closed like its window, so that the
// leak checker sees only what a document left behind.
void StopProgram()
{
    DocumentModified = 0;
    if (MainWindow)
        PostMessage(MainWindow, WM_CLOSE, 0, 0);
    else
        PostQuitMessage(0);
    int code = 0;
    for (int i = 0; i < 20000 && MainLoopTurn(&code); ++i) {
    }
    PlatformShutdown();
    std::error_code ec;
    std::filesystem::remove_all(g_folder, ec);
}

bool StartProgram()
{
    PlatformOptions o;
    o.backend = PlatformBackend::Headless;
    o.width = 800;
    o.height = 600;
    if (!PlatformInit(o)) return false;
    const char* t = getenv("TMPDIR");
    std::string tmpl = std::string(t && *t ? t : "/tmp") + "/bront-modelfile-fuzz-XXXXXX";
    if (!mkdtemp(tmpl.data())) return false;
    g_folder = tmpl;
    headless::SetModuleFileNameOverride((g_folder + "/bront").c_str());
    char cl[1] = "";
    if (!StartUp(PlatformInstance(), cl, SW_SHOWDEFAULT)) return false;
    BeginMainLoop("");
    RunUntilIdle();
    atexit(StopProgram);
    return true;
}

struct Counts {
    int objects, layers, views, cplanes, viewports;
    bool operator==(const Counts& o) const
    {
        return objects == o.objects && layers == o.layers && views == o.views &&
               cplanes == o.cplanes && viewports == o.viewports;
    }
};

Counts Count()
{
    Counts c{0, LayerCount(), NamedViewList.count, NamedCplaneList.count, CountViewports()};
    for (HEADER* h = FirstHeader; h; h = h->next) ++c.objects;
    return c;
}

bool PutFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = size == 0 || fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = StartProgram();
    if (!ready) abort();
    const std::string in = g_folder + "/in.3dm", out = g_folder + "/out.3dm";
    if (!PutFile(in, data, size)) abort();

    const Counts before = Count();
    // A merge's stage passes the viewports over.
    MODELSTAGE* merged = nullptr;
    const int merge = StageModelFile(in.c_str(), 1, &merged);
    if ((merge == 1) != (merged != nullptr)) abort();
    DiscardModelStage(merged);
    MODELSTAGE* stage = nullptr;
    const int staged = StageModelFile(in.c_str(), 0, &stage);
    if ((staged == 1) != (stage != nullptr)) abort();
    if (staged != 1) {
        if (!(Count() == before)) abort();
        return 0;
    }
    // Open's commit.
    EmptyDocument();
    MergingFile = 0;
    CommitModelStage(stage);
    RegenAllViewports();
    if (FirstViewport)
        SetActiveViewport(FirstViewport);
    else
        CreateDefaultViewports();
    RunUntilIdle();
    for (HEADER* h = FirstHeader; h; h = h->next)
        if (h->layer < 0 || (LayerCount() > 0 && h->layer >= LayerCount())) abort();

    // What was read is written whole and reads again.
    if (WriteModelFile(out.c_str(), 0) != 1) abort();
    MODELSTAGE* again = nullptr;
    if (StageModelFile(out.c_str(), 0, &again) != 1) abort();
    DiscardModelStage(again);

    ZoomExtentsAll();
    RunUntilIdle();
    remove(in.c_str());
    remove(out.c_str());
    return 0;
}
