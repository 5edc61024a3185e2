// linetest.cpp - the random test lines and their timings.
#include "render/linetest.h"

#include "core/console.h"
#include "core/vecmath.h"
#include "core/view_types.h"
#include "render/renderbuf.h"
#include "view/raster_layer.h"
#include "view/viewport.h"

#include <cstdlib>

// Times several line drawers on one shared set of random lines. MakeRandomTestLinesSeeded has to
// fill TestLines before a timing run, which otherwise does nothing; the set stays until it is
// replaced or freed. Each run first checks that the lines still fit the viewport's buffer, then
// draws them all, prints the elapsed milliseconds and flushes the viewport.
int16_t (*TestLines)[4] = nullptr;

namespace {

// The C library's reference generator, 0 .. 32767 whatever the library's
// own rand() reaches: the lines are scaled for that range.
struct LINERANDOM {
    uint32_t next;
    int operator()()
    {
        // Unsigned arithmetic wraps by definition, so a given seed yields the same sequence
        // everywhere.
        next = next * 1103515245u + 12345u;
        return (int)((next / 65536u) % 32768u);
    }
};

// The lines lie in the viewport's back buffer as it is now.
bool LinesFit(const VIEWPORT* vp)
{
    if (!vp || !TestLines || !vp->bits || !vp->rows) return false;
    // The viewport may have shrunk since the lines were made, and the drawing calls get the stored
    // coordinates unchanged; one end outside rejects the whole set.
    for (int i = 0; i < kTestLineCount; ++i) {
        const int16_t* l = TestLines[i];
        for (int k = 0; k < 4; k += 2)
            if (l[k] < 0 || l[k] >= vp->Width || l[k + 1] < 0 || l[k + 1] >= vp->Height)
                return false;
    }
    return true;
}

template <class Draw> void TimeRasterLines(VIEWPORT* vp, const char* format, Draw draw)
{
    if (!LinesFit(vp)) return;
    SetRasterTarget(vp);
    const uint32_t start = ElapsedMilliseconds();
    for (int i = 0; i < kTestLineCount; ++i) draw(TestLines[i]);
    ConsolePrintf(format, kTestLineCount, (int)(ElapsedMilliseconds() - start));
    // Comes after the time is taken, so the printed figure covers the drawing only.
    FlushViewport(vp);
}

}  // namespace

void MakeRandomTestLinesSeeded(VIEWPORT* vp, uint32_t seed)
{
    if (!vp) return;
    FreeTestLines();
    TestLines = (int16_t(*)[4])RenderAlloc(sizeof *TestLines * kTestLineCount);
    if (!TestLines) return;
    RECT client;
    GetClientRect(vp->hwnd, &client);
    const int width = client.right - client.left, height = client.bottom - client.top;
    LINERANDOM random{seed};
    for (int i = 0; i < kTestLineCount; ++i) {
        int16_t* l = TestLines[i];
        // The largest random value lands exactly on the last column: 32767 x (width - 1) / 32767 =
        // width - 1.
        l[0] = (int16_t)(random() * (width - 1) / 32767);
        l[1] = (int16_t)(random() * (height - 1) / 32767);
        l[2] = (int16_t)(random() * (width - 1) / 32767);
        l[3] = (int16_t)(random() * (height - 1) / 32767);
        double d[2] = {(double)(l[2] - l[0]), (double)(l[3] - l[1])};
        NormalizeVector2d(d);
        // Cuts the line to about 20 pixels from its start: (100, 50) to (300, 50) has direction
        // (1, 0) and now ends at (120, 50). If the new end fails the test below, the line keeps
        // its full length.
        const int x = (int)(l[0] + 20 * d[0]), y = (int)(l[1] + 20 * d[1]);
        if (x >= 0 && x < width - 1 && y >= 0 && y < height - 1) {
            l[2] = (int16_t)x;
            l[3] = (int16_t)y;
        }
    }
}

void MakeRandomTestLines(VIEWPORT* vp)
{
    MakeRandomTestLinesSeeded(vp, GetTickCount());
}

void TimeNewBresenham(VIEWPORT* vp)
{
    TimeRasterLines(vp, "New Bresenham %d lines time = %d\n",
                    [](const int16_t* l) { RasterLine(l); });
}

void TimeOldBresenham(VIEWPORT* vp)
{
    TimeRasterLines(vp, "Old Bresenham %d lines time = %d\n",
                    [](const int16_t* l) { RasterLineLoop(l); });
}

void TimeDDALines(VIEWPORT* vp)
{
    TimeRasterLines(vp, "DDALine %d lines time = %d\n",
                    [](const int16_t* l) { RasterLineFixed(l); });
}

void TimeGDILines(VIEWPORT* vp)
{
    if (!LinesFit(vp)) return;
    const HDC dcs[2] = {vp->hdc, vp->memdc};
    const char* formats[2] = {"GDI to video %d lines time = %d\n",
                              "GDI memory bitmap %d lines time = %d\n"};
    // The same lines go through each DC in turn with a clock of their own, so the two figures can
    // be compared.
    for (int k = 0; k < 2; ++k) {
        const uint32_t start = ElapsedMilliseconds();
        for (int i = 0; i < kTestLineCount; ++i) {
            MoveToEx(dcs[k], TestLines[i][0], TestLines[i][1], nullptr);
            LineTo(dcs[k], TestLines[i][2], TestLines[i][3]);
        }
        ConsolePrintf(formats[k], kTestLineCount, (int)(ElapsedMilliseconds() - start));
    }
    FlushViewport(vp);
}

void FreeTestLines()
{
    free(TestLines);
    TestLines = nullptr;
}
