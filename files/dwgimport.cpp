// dwgimport.cpp - the program's drawing reader context.
#include "files/dwgimport.h"

#include "files/dwg/dwg.h"

DwgContext* DwgProgramContext = nullptr;

DwgContext* CreateDwgContext()
{
    DwgProgramContext = DwgNewContext();
    return DwgProgramContext;
}

void DestroyDwgContext()
{
    DwgFreeContext(&DwgProgramContext);
}

int StartDwgReader()
{
    CreateDwgContext();
    return 1;
}
