// renderstate.cpp - the render state: begin, restore, release.
#include "render/renderstate.h"

#include "core/console.h"
#include "core/settings.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Holds the state of one render and its bands, and frees it again. BeginRenderState releases
// whatever the record held, copies the viewport byte for byte and takes the options; the release
// functions give the viewport back, free what is owned and zero the records. Messages formatted
// while a band is drawn collect in that band until FlushBandMessages prints them. Records must
// start zeroed, because the release functions act on whatever pointers they find.
RENDERWIDE RenderWide = {};
RENDERBAND RenderBand = {};
thread_local RENDERBAND* CurrentRenderBand = &RenderBand;

namespace {

// Keeps the level a valid index for the three-entry tables below: -1 gives 0, 7 gives 2.
int Level(int antialias)
{
    return antialias < 0 ? 0 : antialias > 2 ? 2 : antialias;
}

}  // namespace

int RenderBandRows(int antialias)
{
    static const int kRows[3] = {100, 201, 301};
    return kRows[Level(antialias)];
}

double RenderPixelFootprint(int antialias)
{
    static const double kFootprint[3] = {3.0, 6.0, 12.0};
    return kFootprint[Level(antialias)];
}

// Copies the global settings once, so that a change to them during the render does not reach bands
// still to be drawn.
void TakeRenderOptions(RENDEROPTIONS* o)
{
    o->in_color = RenderInColor;
    o->antialias = RenderAntialias;
    o->cull_back_faces = RenderCullBackFaces != 0;
    for (int k = 0; k < 3; ++k) {
        o->background[k] = RenderBackground[k];
        o->ambient[k] = RenderAmbient[k];
    }
    o->shadows = RenderShadows;
    o->shadow_map_size = ShadowMapSize;
    o->shadow_offset = ShadowOffset;
}

int BeginRenderState(RENDERWIDE* wide, VIEWPORT* vp)
{
    // Must come before the copy below: if an earlier render still holds this same viewport, its
    // record is first put back, and the copy then takes the original values, not the changed ones.
    ReleaseRenderWide(wide);
    if (!vp) return 0;
    wide->viewport = vp;
    // Bytes, not members: the record comes back exactly as it was.
    memcpy(&wide->saved, vp, sizeof *vp);
    wide->saved_valid = 1;
    TakeRenderOptions(&wide->options);
    wide->band_height = RenderBandRows(wide->options.antialias);
    wide->footprint = RenderPixelFootprint(wide->options.antialias);
    return 1;
}

void RestoreRenderViewport(RENDERWIDE* wide)
{
    // After a release both fields are zero, so a second call does nothing.
    if (wide->viewport && wide->saved_valid) memcpy(wide->viewport, &wide->saved, sizeof wide->saved);
}

void BandMessage(RENDERBAND* band, const char* format, ...)
{
    // A longer line is cut to 511 characters; length is therefore measured from the buffer, not
    // taken from n.
    char line[512];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0) return;
    const size_t length = strlen(line);
    if (!band) {
        ConsolePrintf("%s", line);
        return;
    }
    // The extra 1 is for the terminator, which message_length leaves out, so the next line
    // overwrites it. With 1000 bytes held and a line of 30, 1031 exceeds 1024 and the capacity
    // becomes 2048.
    if (band->message_length + length + 1 > band->message_capacity) {
        size_t capacity = band->message_capacity ? band->message_capacity : 1024;
        while (capacity < band->message_length + length + 1) capacity *= 2;
        // Plain realloc: messages are not part of the model's size and a
        // failure only loses the line.
        char* grown = (char*)realloc(band->messages, capacity);
        if (!grown) {
            ++band->messages_lost;
            return;
        }
        band->messages = grown;
        band->message_capacity = capacity;
    }
    memcpy(band->messages + band->message_length, line, length + 1);
    band->message_length += length;
}

void FlushBandMessages(RENDERBAND* band)
{
    if (!band) return;
    // Line by line: the console formats into a buffer of its own size.
    for (size_t at = 0; at < band->message_length;) {
        const char* nl = (const char*)memchr(band->messages + at, '\n', band->message_length - at);
        // A last piece without a newline is printed too, up to message_length.
        const size_t end = nl ? (size_t)(nl - band->messages) + 1 : band->message_length;
        ConsolePrintf("%.*s", (int)(end - at), band->messages + at);
        at = end;
    }
    free(band->messages);
    band->messages = nullptr;
    // With capacity 0 and a null pointer the band can collect again; the next message allocates
    // afresh.
    band->message_length = band->message_capacity = 0;
    band->messages_lost = 0;
}

void ReleaseRenderBand(RENDERBAND* band)
{
    free(band->bitmap);
    free(band->rows);
    free(band->zbuffer);
    free(band->messages);
    if (band->fragments && band->free_fragments) band->free_fragments(band->fragments);
    memset(band, 0, sizeof *band);
}

void ReleaseRenderWide(RENDERWIDE* wide)
{
    RestoreRenderViewport(wide);
    if (wide->lights && wide->free_lights) wide->free_lights(wide->lights, wide->light_count);
    if (wide->free_textures) wide->free_textures(&wide->textures);
    memset(wide, 0, sizeof *wide);
}

void ReleaseRenderState(RENDERWIDE* wide, RENDERBAND* bands, int count)
{
    // Bands go first, since their materials may point at bitmaps that the render-wide part frees.
    for (int i = 0; i < count; ++i) ReleaseRenderBand(&bands[i]);
    ReleaseRenderWide(wide);
}
