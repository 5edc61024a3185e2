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
#include "platform/win.h"
#include "headless_fuzz.h"
#include "view/named.h"
#include "view/navcmds.h"
#include "view/viewport.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using fuzz_headless::PutFile;
using fuzz_headless::RunUntilIdle;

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = fuzz_headless::StartProgram("modelfile");
    if (!ready) abort();
    const std::string in = fuzz_headless::Folder() + "/in.3dm", out = fuzz_headless::Folder() + "/out.3dm";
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
