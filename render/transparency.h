// transparency.h - transparent objects in the renderer: each of their
// pixels is shaded and kept as a fragment of the band instead of going
// through the z buffer; once the band's objects are drawn the fragments in
// front of the opaque surface are blended over each pixel, nearest first.
//
// Fragments are cut from 60000-byte blocks (5000 each) that the band's
// store keeps for the whole render (a block is never reused within it) and
// are linked by 32-bit indices into the store, which keeps a fragment at
// 12 bytes.  The buckets hold one head per band row and column modulo 300.
// Every operation works on the current band (CurrentRenderBand).
#pragma once

#include <cstdint>

struct FRAGMENT {
    uint32_t next;    // index + 1 of the next fragment of the bucket, 0 at the end
    uint16_t column;
    uint16_t depth;   // z value, as in the z buffer
    uint8_t red, green, blue;
    uint8_t transparency;  // 0 opaque .. 255 invisible
};
static_assert(sizeof(FRAGMENT) == 12, "fragments are 12 bytes");

constexpr int kFragmentBlockBytes = 60000;
constexpr int kFragmentsPerBlock = kFragmentBlockBytes / (int)sizeof(FRAGMENT);
constexpr int kFragmentListStep = 30;
constexpr int kFragmentBucketColumns = 300;

struct FRAGMENTSTORE {
    FRAGMENT** blocks;
    int block_count, block_capacity;
    int current;  // block handing out fragments
    int slot;     // its next free fragment
    uint32_t* buckets;  // rows x 300 heads (index + 1, 0 empty)
    int rows;
    uint64_t made;  // fragments handed out since the store was made
    int failed;     // memory ran out for a block or a sort
};

// The store of the current band: buckets for RenderWide's band height and
// one fresh block.  1, or 0 (nothing held) when memory ran out.
int InitTransparency();
void ClearTransparencyRows();
// The next free fragment (its index + 1 in *link), or null when a new
// block could not be had (the store is marked failed).
FRAGMENT* NewTransparentFragment(uint32_t* link);
// Shades the pixel and pushes it on its bucket.
void AddTransparentFragment(const double* normal, int column, int row, double depth, uint16_t z,
                            double u, double v);
// Blends every bucket of the band into the band bitmap.
void CompositeTransparency();
void FreeTransparency();
// qsort order of two FRAGMENTs: ascending depth.
int CompareFragmentDepth(const void* a, const void* b);
// The blocks a render of `fragments` fragments takes: max(1, ceil(n / 5000)).
uint64_t FragmentBlocks(uint64_t fragments);
