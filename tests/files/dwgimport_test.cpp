// The program's drawing reader context: made once at start-up, freed at
// shutdown with every drawing still open in it.
#include "app/app_harness.h"
#include "files/dwg/dwg.h"
#include "files/dwg/dwg_alloc.h"
#include "files/dwg/dwg_header.h"
#include "files/dwg/dwg_wire.h"
#include "files/dwgimport.h"
#include "support/dwg_writer.h"

#include <filesystem>
#include <string>

namespace dwgimport_test {

using DwgStartUp = apptest::ProgramTest;

TEST_F(DwgStartUp, TheContextLivesFromStartUpToShutdown)
{
    ASSERT_EQ(DwgProgramContext, nullptr);
    DwgAllocFailAt(0);  // counts from here
    ASSERT_TRUE(Start());
    // Made once: the context and its work buffer.
    EXPECT_EQ(DwgAllocCount(), 2);
    DwgContext* context = DwgProgramContext;
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->entity_handler, &DwgWireframeHandler);  // the wireframe output

    // A drawing left open is closed by the shutdown (the leak checker
    // would see its record and stream otherwise).
    const std::string path = Folder() + "/open.dwg";
    ASSERT_TRUE(dwgfixture::WriteFile(path, dwgfixture::Header("AC1009", 160)));
    const int id = DwgOpenFile(context, path.c_str());
    ASSERT_EQ(id, 0);
    EXPECT_EQ(DwgReadHeader(context, id), 0);
    EXPECT_EQ(DwgHeaderLoaded(context, id), DWG_LOADED);
    Close();
    EXPECT_FALSE(running_);
    EXPECT_EQ(DwgProgramContext, nullptr);
}

TEST_F(DwgStartUp, AContextThatCannotBeMadeDoesNotEndStartUp)
{
    DwgAllocFailAt(2);  // the work buffer
    const bool started = Start();
    DwgAllocFailAt(0);
    ASSERT_TRUE(started);
    EXPECT_EQ(DwgProgramContext, nullptr);
    // Drawings are then refused as any open without a context.
    EXPECT_EQ(DwgOpenFile(DwgProgramContext, "any.dwg"), -1);
    Close();
    EXPECT_EQ(DwgProgramContext, nullptr);
}

}  // namespace dwgimport_test
