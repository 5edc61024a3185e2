// linetest.h - the line timing tests behind the viewport debug keys F3 to
// F7: 40000 random short lines, drawn with each line routine of the
// viewports and timed.
//
// F3 makes the lines in the viewport's size (kept until the next F3); F4 to
// F7 draw them into its back buffer (or, F6, through the window system) and
// print the time, and do nothing before F3, without a viewport, or when a
// line would leave the back buffer (the viewport shrank since F3).
#pragma once

#include <cstdint>

struct VIEWPORT;

constexpr int kTestLineCount = 40000;

// x0, y0, x1, y1 per line; null before the first F3 and after
// FreeTestLines.
extern int16_t (*TestLines)[4];

// Start x0 = r (width - 1) / 32767 with r in 0 .. 32767 from a generator
// seeded with the tick count, y0 likewise with the height, the end from two
// further numbers; the end then becomes start + 20 x the unit direction
// (truncated) when that lies within 0 <= x < width - 1, 0 <= y < height - 1.
// The old lines are freed first; nothing more when the new ones cannot be
// had.
void MakeRandomTestLines(VIEWPORT* vp);
// The same with a given seed (tests).
void MakeRandomTestLinesSeeded(VIEWPORT* vp, uint32_t seed);
void TimeNewBresenham(VIEWPORT* vp);  // RasterLine
void TimeOldBresenham(VIEWPORT* vp);  // RasterLineLoop
void TimeGDILines(VIEWPORT* vp);      // window DC, then the back buffer's memory DC
void TimeDDALines(VIEWPORT* vp);      // RasterLineFixed
void FreeTestLines();
