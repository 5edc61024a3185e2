// renderstate.h - the state of the one scan-line render under way, in two
// parts so that bands can be drawn side by side:
//   render-wide (RENDERWIDE): the render viewport with a copy of its whole
//     record as it was, the depth range, the band height and pixel
//     footprint, the lights and the options; set before the first band and
//     only read while bands are drawn;
//   per band (RENDERBAND): the band bitmap and its rows, the image rows it
//     covers, the material of the item being drawn and the band's store of
//     transparent fragments.
// Nothing of it outlives a render: ReleaseRenderState, called on every way
// out of the render, gives the viewport its record back, frees what the
// state owns and leaves every field empty.
//
// Ownership: a band owns its bitmap, row table, z buffer, message lines and
// fragment store; the render-wide part owns the lights and the textures.  Lights and fragment stores are freed
// through the release functions stored with them (their records come with
// the lights and the transparency).  Texture and bump bitmaps belong to the
// texture list; a material only points at them.
#pragma once

#include "core/list.h"
#include "core/view_types.h"
#include "render/dib.h"

#include <cstdint>

struct LIGHT;
struct FRAGMENTSTORE;

// The render options (RenderOptions dialog) as they were when the render
// began.
struct RENDEROPTIONS {
    int in_color;         // 1 colour, 0 greys
    int antialias;        // 0 none, 1 medium, 2 high
    int cull_back_faces;  // 1: back faces are not drawn
    int background[3];
    int ambient[3];
    int shadows;  // 0 none, 1 normal, 2 best
    int shadow_map_size;
    double shadow_offset;
};

// The object being drawn.
struct RENDERMATERIAL {
    double red, green, blue;  // 0 .. 255
    double shine;             // 0 .. 255, the highlight's exponent (0: none)
    int32_t transparency;     // not 0: transparent, level in the low byte
    int texturing;
    DIB* texture;
    uint8_t** texture_rows;
    int bumping;
    DIB* bump;
    uint8_t** bump_rows;
};

struct RENDERWIDE {
    VIEWPORT* viewport;  // changed for the render, given back at its end
    VIEWPORT saved;      // the whole record before the render
    int saved_valid;
    double zmin, zscale;  // depth d -> trunc((d - zmin) zscale)
    int band_height;      // rows of a band
    double footprint;     // half size in rendered pixels of what Best shadows sample
    LIGHT* lights;
    int light_count;
    void (*free_lights)(LIGHT* lights, int count);
    LIST textures;  // the texture list's entries (TEXTUREENTRY)
    void (*free_textures)(LIST* textures);
    RENDEROPTIONS options;
};

struct RENDERBAND {
    DIB* bitmap;     // 24-bit, rendered width x band height; row 0 the band's lowest
    uint8_t** rows;  // its row table (malloc)
    int32_t ystart, yend;  // first and last image row, counted up from the bottom
    uint16_t* zbuffer;     // band height rows of zwidth entries, row 0 the band's lowest
    int32_t zwidth;
    RENDERMATERIAL material;
    FRAGMENTSTORE* fragments;
    void (*free_fragments)(FRAGMENTSTORE* store);
    // The scratch arrays the band projects into (not owned: the program-wide
    // set while bands run one after another).
    int16_t (*screen)[2];
    double (*exact)[2];
    uint8_t* outcodes;
    uint8_t* use;
    double* depths;
    uint8_t* face_flags;
    // Messages of the band's drawing, printed by whoever runs the band once
    // it is done (a band on a worker thread must not print).
    char* messages;
    size_t message_length, message_capacity;
    int messages_lost;  // a line that found no room
};

// The state of the render under way (one at a time) and its band when the
// bands are drawn one after another.
extern RENDERWIDE RenderWide;
extern RENDERBAND RenderBand;
// The band the calling thread draws into (&RenderBand unless a band runner
// sets another); the triangle, span and shading operations reach their
// band through it.
extern thread_local RENDERBAND* CurrentRenderBand;

// Appends a formatted line to the band's messages; with no band, prints it.
void BandMessage(RENDERBAND* band, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Prints the band's messages in order and empties them.
void FlushBandMessages(RENDERBAND* band);

// Rows of a band and the shadow sampling footprint by anti-aliasing level
// (clamped to 0 .. 2): 100, 201, 301 and 3.0, 6.0, 12.0.
int RenderBandRows(int antialias);
double RenderPixelFootprint(int antialias);
void TakeRenderOptions(RENDEROPTIONS* options);

// Empties the state, then: viewport, its saved record, options, band height
// and footprint.  0 (the state empty) for no viewport.
int BeginRenderState(RENDERWIDE* wide, VIEWPORT* vp);
// The viewport's record as it was at BeginRenderState, byte for byte.
void RestoreRenderViewport(RENDERWIDE* wide);
void ReleaseRenderBand(RENDERBAND* band);
// Restores the viewport, frees the lights and empties every field.
void ReleaseRenderWide(RENDERWIDE* wide);
// Both, for `count` bands.
void ReleaseRenderState(RENDERWIDE* wide, RENDERBAND* bands, int count);
