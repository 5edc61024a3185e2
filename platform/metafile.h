// metafile.h - the recording device context: drawing calls written to a
// file as the records of a Windows metafile instead of pixels.
//
// A metafile DC is a memory DC whose drawing calls (lines, shapes, text,
// pixels) and state calls (objects selected and deleted, colours, modes,
// the window extent) each become one record, streamed to the file as it
// goes; CloseMetaFile writes the standard 18-byte header in front when the
// picture is whole.  Every field is a little-endian 16- or 32-bit value,
// so coordinates are clipped to the picture (the window extent once it is
// set) rather than allowed to wrap: a segment is cut at the picture's edge,
// a polygon clipped to it.  Objects are given the lowest free slot of the
// metafile's object table when first selected; a stock object is created
// once and keeps its slot.
#pragma once

#include "platform/win.h"

struct MetaFileObj;
typedef MetaFileObj* HMETAFILE;

enum : int { MM_TEXT = 1, MM_ANISOTROPIC = 8 };

// Record function numbers of the published record layout (low byte the
// function, high byte the usual parameter count).
enum : WORD {
    META_EOF = 0x0000,
    META_SETBKCOLOR = 0x0201,
    META_SETBKMODE = 0x0102,
    META_SETMAPMODE = 0x0103,
    META_SETROP2 = 0x0104,
    META_SETTEXTCOLOR = 0x0209,
    META_SETWINDOWEXT = 0x020C,
    META_LINETO = 0x0213,
    META_MOVETO = 0x0214,
    META_ELLIPSE = 0x0418,
    META_RECTANGLE = 0x041B,
    META_SETPIXEL = 0x041F,
    META_POLYGON = 0x0324,
    META_POLYLINE = 0x0325,
    META_TEXTOUT = 0x0521,
    META_EXTTEXTOUT = 0x0A32,
    META_SELECTOBJECT = 0x012D,
    META_DELETEOBJECT = 0x01F0,
    META_CREATEPENINDIRECT = 0x02FA,
    META_CREATEFONTINDIRECT = 0x02FB,
    META_CREATEBRUSHINDIRECT = 0x02FC,
};

// A metafile DC recording into the file (created or truncated); null when
// the file cannot be created.  A null name is refused: only disk metafiles.
HDC CreateMetaFile(LPCSTR file);
// Ends the recording: the header written, the DC deleted.  The handle
// stands for the file, null when a write failed (the file is removed then).
HMETAFILE CloseMetaFile(HDC dc);
// Frees the handle; the file stays.
BOOL DeleteMetaFile(HMETAFILE mf);

int SetMapMode(HDC dc, int mode);
BOOL SetWindowExtEx(HDC dc, int x, int y, LPSIZE old);

namespace plat {

struct MetaRecorder;

// The recorder behind a metafile DC, or null for any other DC.
MetaRecorder* MetaOf(HDC dc);
// The drawing calls of a metafile DC: each answers as its GDI call does.
BOOL MetaMoveTo(MetaRecorder* m, int x, int y);
BOOL MetaLineTo(MetaRecorder* m, int x, int y);
BOOL MetaPolyline(MetaRecorder* m, const POINT* points, int count);
BOOL MetaPolygon(MetaRecorder* m, const POINT* points, int count);
BOOL MetaBox(MetaRecorder* m, WORD function, int l, int t, int r, int b);
BOOL MetaSetPixel(MetaRecorder* m, int x, int y, COLORREF color);
BOOL MetaText(MetaRecorder* m, int x, int y, UINT options, const RECT* rect, const char* text,
              int count, const INT* dx, bool extended);
// State calls: the DC's state has already changed.
void MetaSelect(MetaRecorder* m, HGDIOBJ obj);
void MetaWord(MetaRecorder* m, WORD function, int value);
void MetaColor(MetaRecorder* m, WORD function, COLORREF color);
// An object deleted: every metafile holding it deletes it from its table.
void MetaForgetObject(HGDIOBJ obj);
// A metafile DC deleted without CloseMetaFile: its file removed.
void MetaDropDc(HDC dc);

}  // namespace plat
