// dwg_load.h - reading a drawing's header and tables in one call.
#pragma once

struct DwgContext;

// Reads the header unless it has been read, then the tables APPID to
// VIEWPORT (indices 0-8) in index order, each unless it has been read;
// VIEWPORTENT is left alone.  0, or the first failure's result.
int DwgLoadDrawing(DwgContext* context, int id);
