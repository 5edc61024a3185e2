// dwg_shx.h - shape fonts (.shx) and text drawn from them as line segments
// of the wireframe output.
//
// A font is checked whole as it loads: the header text, first <= last, the
// index against the count and the file's size, every entry's number and
// length, a shape 0 of at least 4 bytes and an above value that is not 0.
// Loaded fonts are cached, most recently used first, until the last
// context is freed.
#pragma once

#include "files/dwg/dwg.h"
#include "files/dwg/dwg_entity.h"

#include <cstddef>
#include <cstdint>

// No font could be had for a text: stored and handed to the error handler.
enum : int { DWG_ERR_FONT = -120 };

struct DwgShapeDef {
    unsigned char* bytes;  // owned; null where the font has no such shape
    uint16_t length;
};

struct DwgShapeFont {
    DwgShapeFont* next;
    char* name;       // the file name it was found by, whole
    int16_t version;  // 0 " 1.0", 1 " 1.1", -1 any other text
    uint16_t first, last;
    uint16_t above, below;
    DwgShapeDef* shapes;  // last - first + 1, by shape number from first
};

// Pen positions code 5 saves.
constexpr int DWG_PEN_STACK = 8;

struct DwgTextState {
    double origin[3];
    double pen[2];  // unrotated text units from the origin
    double unit;    // 1 / above
    double scale;   // height, scaled by codes 3 and 4
    double sine, cosine;
    double width;
    double oblique_tan;
    int generation;  // 2: mirrored in x, 4: in y, 16: vertical
    bool down;
    int colour;
    DwgFile* file;
    const DwgShapeFont* font;
    double saved[DWG_PEN_STACK][2];
    int saved_count;
    int depth;  // code 7 nesting
};

// The style's font file: ".shx" added to a name without a ".", "pfb" fonts
// replaced by "simplex.shx", the path resolver asked (purpose 2).  0 with
// the path in out, or -1 (no such style, another extension, no room).
int DwgResolveFontFile(DwgContext* context, int id, int style, char* out, size_t out_size);
// The cached font of that name (letter case ignored), moved to the front,
// or the font loaded and put there: 0, or -1 when it cannot be loaded.
int DwgFindShapeFont(const char* name, const DwgShapeFont** font);
// A drawing pass: between these, a style's font is looked up once per font
// name and drawing folder (the texts of a pass share it).
void DwgBeginFontPass();
void DwgEndFontPass();
// A drawing closed during a pass: the fonts kept for its styles forgotten.
void DwgForgetStyleFonts();
// Loads a font (not cached): 0 with a font DwgFreeShapeFont frees, or -1.
int DwgLoadShapeFont(const char* name, DwgShapeFont** font);
void DwgFreeShapeFont(DwgShapeFont* font);
// Fonts in the cache.
int DwgCachedFontCount();
// Contexts hold the cache: the last one freed empties it.
void DwgRetainFontCache();
void DwgReleaseFontCache();

// Draws a TEXT, ATTRIB (its value) or ATTDEF (its tag): 0, -4 when a
// segment could not be stored, -1 when a shape and shape 63 are missing,
// or the error pattern's answer for -120 after the box when no font can be
// had.
int DwgDrawText(DwgFile* file, const DwgEntity* entity, int colour);
int DwgDrawShapeString(DwgTextState* state, const DwgText& text);
int DwgDrawShape(DwgTextState* state, int number);
