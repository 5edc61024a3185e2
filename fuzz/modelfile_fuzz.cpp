// Fuzz target: the native model file's reader.  The input is a whole file.
// It is staged as Open stages it (viewports included, then discarded) and
// merged into an empty document.  A read that fails leaves the document
// empty; one that succeeds must write back and read again, and everything
// is freed afterwards (the leak checker sees what stays).
#include "document/kvobject.h"
#include "document/layer.h"
#include "document/mesh.h"
#include "document/object.h"
#include "document/point.h"
#include "document/spotlight.h"
#include "files/modelfile.h"
#include "view/named.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

bool Setup()
{
    return CreateObjectClassTable() && RegisterMeshClass() && RegisterKvObjectClass() &&
           RegisterSpotlightClass() && RegisterPointClass();
}

bool DocumentEmpty()
{
    return !FirstHeader && LayerCount() == 0 && NamedViewList.count == 0 &&
           NamedCplaneList.count == 0;
}

void EmptyDocument()
{
    FreeAllObjects();
    FreeList(&LayerList);
    CurrentLayer = 0;
    FreeNamedLists();
    InitNamedLists();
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
    static const bool ready = Setup();
    if (!ready) abort();
    static const std::string dir = [] {
        const char* t = getenv("TMPDIR");
        return std::string(t && *t ? t : "/tmp") + "/bront_modelfile_fuzz_" +
               std::to_string(getpid());
    }();
    const std::string in = dir + ".in.3dm", out = dir + ".out.3dm";
    if (!PutFile(in, data, size)) abort();

    MODELSTAGE* stage = nullptr;
    const int staged = StageModelFile(in.c_str(), 0, &stage);
    if ((staged == 1) != (stage != nullptr)) abort();
    DiscardModelStage(stage);
    if (!DocumentEmpty()) abort();

    MergingFile = 0;
    const int rc = ReadModelFile(in.c_str(), 1);
    if (rc != 1 && !DocumentEmpty()) abort();
    if (rc == 1) {
        for (HEADER* h = FirstHeader; h; h = h->next)
            if (h->layer < 0 || (LayerCount() > 0 && h->layer >= LayerCount())) abort();
        if (WriteModelFile(out.c_str(), 0) != 1) abort();
        EmptyDocument();
        if (ReadModelFile(out.c_str(), 1) != 1) abort();
    }
    EmptyDocument();
    remove(in.c_str());
    remove(out.c_str());
    return 0;
}
