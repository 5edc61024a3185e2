// gk_globals.cpp: GK's process-wide hooks, which every GK test leaves as it
// found them (a test that does not fails).
#include "gk/error.h"
#include "support/globals_guard.h"

namespace {

const testsupport::Globals& gk_globals()
{
    static const testsupport::Globals g = [] {
        testsupport::Globals g;
        g.via(
             "GK report hook",
             [] {
                 GK_REPORT_HOOK hook = GK_SetReportHook(nullptr);
                 GK_SetReportHook(hook);
                 return hook;
             },
             GK_SetReportHook)
            .via("GK print function", GK_GetPrintFunction, GK_SetPrintFunction);
        return g;
    }();
    return g;
}

const bool kWatched = (testsupport::WatchGlobals(gk_globals()), true);

}  // namespace
