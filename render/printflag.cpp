// printflag.cpp - the printing flag.
#include "render/printflag.h"

int PrintingFlag = 0;
