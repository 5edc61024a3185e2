// Fuzz target: a word typed at a point prompt, read as a point in every
// constraint mode, as a snap word and against an option list.
#include "core/settings.h"
#include "view/getpoint.h"
#include "view/osnap.h"
#include "view/viewport.h"
#include "core/parse.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The word field of the input loop holds 499 bytes and the terminator.
    char word[500];
    size_t n = size < sizeof word - 1 ? size : sizeof word - 1;
    memcpy(word, data, n);
    word[n] = 0;

    static VIEWPORT view;  // the active viewport's plane is all the reader uses
    view.cplane = CPLANE{{1, 2, 5}, {0, 1, 0}, {0, 0, 1}};
    ActiveViewport = &view;
    for (int mode = 0; mode <= 7; ++mode) {
        GETPOINT gp;
        InitGetPoint(&gp);
        gp.mode = mode;
        gp.plane = CPLANE{{0, 0, 5}, {1, 0, 0}, {0, 1, 0}};
        gp.planepoint[0] = 3;
        if (ParseTypedPoint(&gp, word)) {
            if (mode > 2 && mode != 6) abort();  // no typed point along a line or an object
            if (gp.typed != 1 || gp.viewport != &view) abort();
        }
    }
    int snap = -1;
    if (ParseOsnapName(word, &snap) && (snap < 0 || snap > 13)) abort();
    MatchOption(word, "Alpha Beta,Gamma");
    ActiveViewport = nullptr;
    return 0;
}
