// zbufview.h - the zbuffer command: the active viewport's depth buffer as a
// grey picture in a display window.
#pragma once

#include <cstdint>

// The grey level shown for a stored depth: near is light, far is dark.
// Depths from 32767 up (the empty 0xFFFF among them) come out black.
int DepthGrey(uint16_t depth);

// 1 once the picture is shown (with a note on the console when every depth
// is empty, as before any quick render); 0 without an active viewport, without a
// depth buffer, or when the picture could not be made.
int ZBuffer();
