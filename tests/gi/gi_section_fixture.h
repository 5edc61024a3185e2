// gi_section_fixture.h - for the tests of the commands that derive curves
// from faces and shells: the running program in Top with strict dialog
// scripting, a sphere shell, and whether the kernel marches sections
// across faces yet.
#pragma once

#include "commands/pick_fixture.h"
#include "gk/transfrm.h"
#include "kv/construct/bridge/gk_kvprim.h"
#include "kv/construct/curve/kv_ob_func_crvs.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"
#include "platform/test.h"
#include "view/giobjects.h"

#include <gtest/gtest.h>

namespace sectiontest {

inline KV_SHELL* Sphere(double r)
{
    GK_Sphere s{};
    GK_IdentityXform(s.xform);
    s.radius = r;
    KV_SHELL* sh = nullptr;
    EXPECT_EQ(GK_ConvertSphereToKV_SHELL(&s, &sh), 0);
    return sh;
}

class SectionCmdTest : public cmdtest::PickTest {
protected:
    void SetUp() override
    {
        PickTest::SetUp();
        if (HasFatalFailure()) return;
        ActiveViewport = View("Top");
        headless::SetStrict(true);
    }
    void TearDown() override
    {
        headless::SetStrict(false);
        GI_EndAction();
        PickTest::TearDown();
    }
};

}  // namespace sectiontest
