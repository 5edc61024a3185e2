// zbufview.cpp - the zbuffer command.
#include "view/zbufview.h"

#include "core/console.h"
#include "render/dib.h"
#include "render/dibwindow.h"
#include "view/viewport.h"

#include <cstddef>

int DepthGrey(uint16_t depth)
{
    // The scale spans half the stored range: past it the value would go
    // negative and, written as a byte, wrap round to light again.
    int grey = 255 - (int)depth * 255 / 32767;
    return grey < 0 ? 0 : grey;
}

int ZBuffer()
{
    const VIEWPORT* vp = ActiveViewport;
    if (!vp || !vp->zbuffer || vp->zwidth <= 0 || vp->zheight <= 0 || vp->zrowbytes < 2 * vp->zwidth)
        return 0;
    DIB* dib = CreateDIB(vp->zwidth, vp->zheight, 24);
    if (!dib) return 0;
    // Depth rows run as the back buffer's rows, which are the picture's.
    uint8_t* bits = DIBBits(dib);
    const size_t row_bytes = (size_t)DIBRowBytes(dib);
    const size_t stride = (size_t)vp->zrowbytes / 2;
    bool any = false;
    for (int y = 0; y < vp->zheight; ++y) {
        uint8_t* row = bits + row_bytes * (size_t)y;
        const uint16_t* depth = vp->zbuffer + stride * (size_t)y;
        for (int x = 0; x < vp->zwidth; ++x) {
            if (depth[x] != 0xFFFF) any = true;
            const int g = DepthGrey(depth[x]);
            SetRowPixel(x, row, g, g, g);
        }
    }
    // Only a quick render fills the buffer: without one the picture is all
    // black, which says nothing unless the user is told why.
    if (!any)
        ConsolePrintf("The depth buffer is empty: nothing has been shaded in this viewport "
                      "(QRender1 fills it).\n");
    // The window owns the picture from here, or frees it when it could not
    // be opened.
    return ShowDIBWindow(dib, 1) ? 1 : 0;
}
