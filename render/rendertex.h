// rendertex.h - the textures and bump maps of a render: one list of the
// files the render items name (every distinct name read once, names
// compared ignoring letter case), and the per-pixel lookups that shading
// makes in them.
//
// Texture coordinates: u runs along a bitmap's columns from the first (0)
// to the last (1), v along its stored rows from the first stored row (0,
// the bottom of the picture) to the last (1); both are clamped to [0, 1]
// and the nearest texel taken.
#pragma once

#include "core/list.h"
#include "render/dib.h"

#include <cstdint>

struct RENDERITEM;

// One entry of the texture list: its own copy of the name and the bitmap
// read for it (none for a repeated name or a file that could not be read).
struct TEXTUREENTRY {
    char* name;
    DIB* bitmap;
};

constexpr int kTextureListGrowStep = 10;

// Texture names plus bump-map names over the items' objects.
int CountTextureNames(const RENDERITEM* items, int count);
// Fills the list (all texture names, then all bump names, in item order)
// and each item's texture and bump index (-1 for none), reads every
// distinct file once and prints "Loaded a texture: %s\n" or "Could not load
// texture %s\n"; an index to a file that could not be read becomes -1.
// 1, or 0 when memory ran out (the list then holds nothing and every index
// is -1).
int LoadTextures(LIST* list, RENDERITEM* items, int count);
// Frees every name and bitmap and the list's block.
void FreeTextures(LIST* list);
// The bitmap of entry `index`, or null.
DIB* TextureBitmap(const LIST* list, int index);

// The nearest texel's colour at (u, v): 1, or 0 (colour untouched) after
// "out of texture bounds.\n" went to the current band.
int TextureTexel(const DIB* texture, uint8_t* const* rows, double u, double v, double rgb[3]);
// The normal n (unit or zero) bent by the bump map's brightness gradient
// at (u, v); unchanged on the map's border.  0 after "out of bump map
// bounds.\n", else 1.
int BumpNormal(const DIB* bump, uint8_t* const* rows, double u, double v, double n[3]);
