// remembered_settings.cpp: the settings commands remember for the rest of
// the run that a start of the program does not give back their initial
// values (InitGlobals resets the others).  A program runs once per
// process; the tests start it many times in one, so each test gets these
// back as it found them, and the next starts as a fresh process would.
// Without it, a test answering "No" to autotrim or expoints left the
// patch tests after it fitting untrimmed patches without exact corners.
// The answers commands keep in their own files are forgotten at every
// start of the program; they are forgotten after each test as well, so
// that a test that does not start the program finds them fresh too.
#include "commands/filletcmds.h"
#include "commands/knotcmds.h"
#include "commands/trimcmds.h"
#include "core/globals.h"
#include "core/remembered.h"
#include "document/kvanalysis.h"
#include "document/kvobject.h"
#include "document/mesh.h"
#include "files/filecmds.h"
#include "gi/gi_fillet.h"
#include "gi/gi_patch.h"
#include "gi/gi_rb.h"
#include "gi/gi_vrb.h"
#include "gi/gi_vrbfs_cmd.h"
#include "kv/object/base/kv_pob2.h"
#include "palettes/toolbox.h"
#include "render/attrdlg.h"
#include "render/bitmapfile.h"
#include "render/renderlines.h"
#include "support/globals_guard.h"
#include "view/navcmds.h"
#include "view/osnap.h"

#include <gtest/gtest.h>

namespace remembered_settings {

namespace {

const testsupport::Globals& remembered()
{
    static const testsupport::Globals g = [] {
        testsupport::Globals g;
        g.bytes("PatchSettings", &PatchSettings, sizeof PatchSettings)
            .var("GI_FilletRadius", &GI_FilletRadius)
            .var("GI_RbRadius", &GI_RbRadius)
            .var("GI_VrbModeWord", &GI_VrbModeWord)
            .var("GI_VrbDebugWord", &GI_VrbDebugWord)
            .var("GI_VrbDefaultsPending", &GI_VrbDefaultsPending)
            .var("GI_VrbfsAskMode", &GI_VrbfsAskMode)
            .var("KvCheckFlag", &KvCheckFlag)
            .var("ConstParamDensity", &ConstParamDensity)
            .via("kernel iso density", kv_get_iso_density, kv_set_iso_density)
            .var("RenderCurvesOn", &RenderCurvesOn)
            .var("RenderEdgesOn", &RenderEdgesOn)
            .var("RenderKVEdgesOn", &RenderKVEdgesOn)
            .var("FilletRadius", &FilletRadius)
            .var("FilletJoin", &FilletJoin)
            .bytes("ChamferDistances", ChamferDistances, sizeof ChamferDistances)
            .var("InsertKnotSrfDirection", &InsertKnotSrfDirection)
            .var("InsertKnotSrfSymmetric", &InsertKnotSrfSymmetric)
            .var("SelSrfPointsDirection", &SelSrfPointsDirection)
            .var("ExtendShape", &ExtendShape)
            .var("OpenFilterIndex", &OpenFilterIndex)
            .var("MergeFilterIndex", &MergeFilterIndex)
            .var("ExportFilterIndex", &ExportFilterIndex)
            .var("NextDockOrder", &NextDockOrder)
            .var("OsnapProjection", &OsnapProjection)
            .var("DebugState", &DebugState)
            .var("BreakAngleDegrees", &BreakAngleDegrees)
            .var("DirArrowSize", &DirArrowSize)
            .var("BumpFactor", &BumpFactor)
            .var("ChooseBitmapFilterIndex", &ChooseBitmapFilterIndex)
            .var("SaveBitmapFilterIndex", &SaveBitmapFilterIndex)
            .var("ZoomXFactor", &ZoomXFactor);
        return g;
    }();
    return g;
}

const bool kGuarded = (testsupport::GuardGlobals(remembered()), true);

class ForgetAfterEachTest : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { ForgetRememberedAnswers(); }
};
class InstallForget : public ::testing::Environment {
    void SetUp() override
    {
        if (installed_) return;
        installed_ = true;
        ::testing::UnitTest::GetInstance()->listeners().Append(new ForgetAfterEachTest);
    }
    bool installed_ = false;
};
const bool kForgotten = (::testing::AddGlobalTestEnvironment(new InstallForget), true);

}  // namespace

}  // namespace remembered_settings
