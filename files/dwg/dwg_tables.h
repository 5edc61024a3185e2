// dwg_tables.h - the ten symbol tables: their decoded entries, the table
// pass and the lookups the import and the wireframe output ask.
//
// Every entry starts with the same head.  8-bit file values are widened
// unsigned to 16 bits; 2-D points are kept with a third coordinate 0.  The
// VIEW and VIEWPORT values have no names of their own beyond their letters.
#pragma once

#include "files/dwg/dwg.h"

#include <cstdint>

struct DwgEntryHead {
    uint16_t flags;  // one byte in the file
    char name[32];   // at most 31 characters
    int16_t extra;   // in "AC1009" files only, else 0
};

struct DwgAppidEntry {
    DwgEntryHead head;
};

struct DwgBlockEntry {
    DwgEntryHead head;
    uint32_t offset;  // of the first entity from the blocks section start; low 30 bits
    int16_t index;    // its own index in the table
};

struct DwgDimstyleEntry {
    DwgEntryHead head;
    double reals[15];
    uint16_t bytes[14];
    unsigned char texts16[2][16];  // raw, no terminator added
    unsigned char texts33[3][33];  // raw, no terminator added
    int16_t shorts[3];
    double reals2[2];
};

struct DwgLayerEntry {
    DwgEntryHead head;
    int16_t colour;  // negative: the layer is off
    int16_t l;
};

constexpr int DWG_MAX_DASHES = 15;

struct DwgLtypeEntry {
    DwgEntryHead head;
    char description[48];
    uint16_t a;
    uint16_t dash_count;  // at most 15; the lengths beyond the 15th are not kept
    double p;
    double dashes[DWG_MAX_DASHES];
};

struct DwgStyleEntry {
    DwgEntryHead head;
    double s1, s2, s3;
    uint16_t mode;  // 1: no big font; 128: no fonts at all
    double s4;
    char font[64];
    char big_font[64];
};

struct DwgUcsEntry {
    DwgEntryHead head;
    double u1[3], u2[3], u3[3];
};

struct DwgViewEntry {
    DwgEntryHead head;
    double p;
    double q[3];
    double r;
    double s[3];
    int16_t m;
    double t[3];
    double u, w, x, y;
    int16_t n;
};

struct DwgVportEntry {
    DwgEntryHead head;
    double a[4];
    double b[3];
    double c[3];
    double d;
    double e;
    double f[3];
    double g[4];
    int16_t h[8];
    double i;
    double j[3];
    double k[2];
    double l[2];
};

struct DwgVportentEntry {
    DwgEntryHead head;  // read and left empty
};

// Decodes one file entry from the bytes [at, end); false when a field runs
// past end.
using DwgEntryDecoder = bool (*)(const unsigned char* at, const unsigned char* end, bool release11,
                                 void* out);

struct DwgTableInfo {
    const char* name;
    uint32_t bit;
    size_t size;  // of one decoded entry
    DwgEntryDecoder decode;
};

// The description of a table index, null outside 0-9.
const DwgTableInfo* DwgGetTableInfo(int table);

// Reads one table into the drawing.  0, or -1 (null context), -116, -110,
// the pending code, -106 (header not read), -102, -104 (an entry cut short,
// a count above 65,535, entries that do not fit in the file), -107.  An
// empty table is left not read, but VIEWPORT, which then holds the *ACTIVE
// viewport made from the header.  A failed pass leaves the table not read.
int DwgReadTable(DwgContext* context, int id, int table);

// The descriptor's 32-bit count, or a failure (-1, -116, -110).
int64_t DwgTableCount(DwgContext* context, int id, int table);
// Set or clear the loaded bit by hand: 0, -1 for a null context or an
// unknown id (nothing stored), -116.
int DwgMarkTableLoaded(DwgContext* context, int id, int table);
int DwgClearTableLoaded(DwgContext* context, int id, int table);

// Copies the table's name ("APPID" ... "VIEWPORTENT"; out holds 12 bytes).
int DwgGetTableName(DwgContext* context, int id, int table, char* out);

// Entry names by index into out (at least 32 bytes): 0, or -1, -110, -116
// (table or entry index), -118 (table not read).
int DwgGetTableEntryName(DwgContext* context, int id, int table, int index, char* out);
int DwgGetAppidName(DwgContext* context, int id, int index, char* out);
int DwgGetBlockName(DwgContext* context, int id, int index, char* out);
int DwgGetDimstyleName(DwgContext* context, int id, int index, char* out);
int DwgGetLayerName(DwgContext* context, int id, int index, char* out);
int DwgGetLtypeName(DwgContext* context, int id, int index, char* out);
int DwgGetStyleName(DwgContext* context, int id, int index, char* out);

// Index of the first entry of that name, letter case ignored: 0, or -1
// when there is none (nothing stored), -110, -118.
int DwgFindAppid(DwgContext* context, int id, const char* name, int16_t* index);
int DwgFindBlock(DwgContext* context, int id, const char* name, int16_t* index);
int DwgFindDimstyle(DwgContext* context, int id, const char* name, int16_t* index);
int DwgFindLayer(DwgContext* context, int id, const char* name, int16_t* index);
int DwgFindLtype(DwgContext* context, int id, const char* name, int16_t* index);
int DwgFindStyle(DwgContext* context, int id, const char* name, int16_t* index);

// A style's font files into out (at least 64 bytes); empty when its mode
// says it has none.
int DwgGetStyleFont(DwgContext* context, int id, int index, char* out);
int DwgGetStyleBigFont(DwgContext* context, int id, int index, char* out);

// The viewport named "*ACTIVE" (or the one made from the header when the
// file has none): 0, or -1 when there is none, -110, -118.
int DwgGetActiveVport(DwgContext* context, int id, const DwgVportEntry** out);

struct DwgBlockListItem {
    char name[32];
    int32_t offset;
};

// The ordinary blocks (none of the flags 1, 4, 16, 128) in table order, in
// an array the caller frees with DwgFree; null and 0 when there are none.
// -1 for a null list, -110, -118, -107.
int DwgListBlocks(DwgContext* context, int id, DwgBlockListItem** list, int* count);
