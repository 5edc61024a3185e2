// render_alloc.cpp - the counted allocation seam.
#include "render/render_alloc.h"

int RenderAllocCount = 0;
int RenderAllocFailAt = 0;

bool RenderAllocAllowed()
{
    ++RenderAllocCount;
    return !(RenderAllocFailAt > 0 && RenderAllocCount == RenderAllocFailAt);
}
