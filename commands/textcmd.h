// textcmd.h - Text: a line of text in a TrueType font turned into closed
// curves (one per glyph contour), planar faces with holes, or those faces
// extruded into solids, each optionally meshed, built in the world XY plane
// with the baseline on the x axis from the origin.  The font dialog
// "Add Text" is the whole input; the glyphs come from the platform's native
// outlines (quadratic splines, exactly turned into degree-2 curves).
#pragma once

#include "core/list.h"
#include "kv/object/kv_types.h"
#include "platform/win.h"

#include <cstddef>

// A segment in model units: kind 1 a line (start, end), 2 a quadratic
// spline (start, control, end); x, y pairs.
struct TEXTSEGMENT {
    int kind;
    double p[6];
};

// One contour: its segments (grown 1000 at a time), start point, whether it
// runs counter-clockwise, and the results it owns.
struct TEXTCONTOUR {
    LIST segments;
    double start[2];
    int ccw;
    KV_CURVE* curve;
    KV_FACE* face;
    KV_SHELL* solid;
};

// One glyph: its contours (grown 100 at a time), its offset in font units
// and its character.
struct TEXTGLYPH {
    LIST contours;
    double offset;
    int ch;
};

// The remembered settings (for the run, never written to the settings
// file): "Bront", 10, 2, output 2 (0 curves, 1 faces, 2 solids), geometry 0
// (0 splines, 1 triangle meshes, 2 both), the dialog's last font.
struct TEXTSETTINGS {
    char text[401];
    double height;
    double depth;
    int output;
    int geometry;
    LOGFONT font;
};
extern TEXTSETTINGS TextSettings;
void InitTextSettings();
// The dialog template "font_dlg".
void RegisterTextDialog();

// Control ids of "font_dlg" beside the font dialog's own.
enum : int {
    kTextField = 101,
    kTextDepthField = 102,
    kTextCurvesRadio = 103,
    kTextFacesRadio = 104,
    kTextSolidsRadio = 105,
    kTextHeightField = 106,
    kTextSplinesRadio = 108,
    kTextMeshesRadio = 109,
    kTextBothRadio = 110,
};

void InitTextGlyph(TEXTGLYPH* g, int ch, double offset);
// Frees the contours' segments and every result slot still held.
void FreeTextGlyph(TEXTGLYPH* g);
// Reads a native outline buffer into g's contours, model x = (x + offset)
// x scale, y = y x scale.  1; 0 when a count runs past its polygon or the
// buffer, or memory runs out (g keeps what was read).
int ParseTextOutline(const void* buffer, size_t size, double scale, TEXTGLYPH* g);
// The signed area of the polygon through the contour's start and every
// segment's end (counter-clockwise positive).
double TextContourArea(const TEXTCONTOUR* c);
// The closed composite curve of a contour, segment k on [k, k + 1] (made
// members counted); null when nothing is left or a quadratic segment's
// control point sits on one of its ends (or the heap fails).
KV_CURVE* TextContourCurve(const TEXTCONTOUR* c);
// Fills every contour's curve slot.
void BuildTextCurves(TEXTGLYPH* g);
// Clockwise contours' curves into planar faces; each counter-clockwise
// curve becomes a hole of the innermost face whose contour holds it (the
// curve then deleted).
void BuildTextFaces(TEXTGLYPH* g);
// Every face extruded along (0, 0, depth).
void BuildTextSolids(TEXTGLYPH* g, double depth);

// For tests: the failure point (1 metrics size, 2 metrics memory,
// 3 metrics read, 4 outline memory, 5 outline read, 6 parse, 7 orientation
// memory) fails when it is reached the reach-th time from now; 0 disarms.
void TextFailAt(int point, int reach = 1);

int TextCommand();
