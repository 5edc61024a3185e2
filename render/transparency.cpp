// transparency.cpp - fragments of transparent objects and their blending.
#include "render/transparency.h"

#include "render/renderbuf.h"
#include "render/renderlights.h"
#include "render/renderstate.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Holds the shaded pixels of transparent objects for the current band and later blends them over
// its bitmap. InitTransparency hangs a store on the band, AddTransparentFragment shades a pixel
// and pushes it on a bucket chain, and CompositeTransparency takes each pixel's fragments off the
// chain, drops the hidden ones, sorts the rest and blends them. Compositing reads the z buffer, so
// the opaque objects must be drawn by then. When memory runs out the store is marked failed, and
// NewTransparentFragment then hands out nothing more.
void FreeStoreTransparency(FRAGMENTSTORE* store)
{
    if (!store) return;
    for (int i = 0; i < store->block_count; ++i) free(store->blocks[i]);
    free(store->blocks);
    free(store->buckets);
    free(store);
}

// Appends one fresh block: 1, or 0 when memory ran out.
int AddBlockTransparency(FRAGMENTSTORE* store)
{
    // Only the list of block pointers is reallocated. The blocks themselves stay where they are,
    // so FRAGMENT pointers already handed out remain valid.
    if (store->block_count == store->block_capacity) {
        const int capacity = store->block_capacity + kFragmentListStep;
        auto** grown = (FRAGMENT**)RenderAlloc(sizeof(FRAGMENT*) * (size_t)capacity);
        if (!grown) return 0;
        if (store->block_count) memcpy(grown, store->blocks, sizeof(FRAGMENT*) * (size_t)store->block_count);
        free(store->blocks);
        store->blocks = grown;
        store->block_capacity = capacity;
    }
    auto* block = (FRAGMENT*)RenderAlloc(kFragmentBlockBytes);
    if (!block) return 0;
    // The count rises only once the block exists, so a failed call leaves the store consistent and
    // still freeable.
    store->blocks[store->block_count++] = block;
    return 1;
}

FRAGMENT* FragmentAtTransparency(const FRAGMENTSTORE* store, uint32_t link)
{
    // Link 5001 gives i = 5000, which is block 1, slot 0. Link 0 marks the end of a chain and must
    // not be passed: the subtraction would wrap round.
    const uint32_t i = link - 1;
    return &store->blocks[i / kFragmentsPerBlock][i % kFragmentsPerBlock];
}

int RoundChannelTransparency(double c)
{
    const double r = std::round(c);
    return r < 0 ? 0 : r > 255 ? 255 : (int)r;
}

}  // namespace

int InitTransparency()
{
    RENDERBAND* band = CurrentRenderBand;
    // A store left from an earlier call is released first. With both fields cleared, a failure
    // below leaves the band without a store, which the other functions take as nothing to do.
    if (band->fragments && band->free_fragments) band->free_fragments(band->fragments);
    band->fragments = nullptr;
    band->free_fragments = nullptr;
    const int rows = RenderWide.band_height > 0 ? RenderWide.band_height : 1;
    // The block list, counters and failed flag are not set here, so this relies on RenderAlloc
    // returning zeroed memory.
    auto* store = (FRAGMENTSTORE*)RenderAlloc(sizeof(FRAGMENTSTORE));
    if (!store) return 0;
    store->rows = rows;
    store->buckets = (uint32_t*)RenderAlloc(sizeof(uint32_t) * (size_t)rows * kFragmentBucketColumns);
    if (!store->buckets || !AddBlockTransparency(store)) {
        FreeStoreTransparency(store);
        return 0;
    }
    band->fragments = store;
    band->free_fragments = FreeStoreTransparency;
    return 1;
}

void ClearTransparencyRows()
{
    FRAGMENTSTORE* store = CurrentRenderBand->fragments;
    // Only the heads are cleared. The current block and slot stay as they are, so fragments used
    // before are dropped, not handed out again.
    if (store) memset(store->buckets, 0, sizeof(uint32_t) * (size_t)store->rows * kFragmentBucketColumns);
}

FRAGMENT* NewTransparentFragment(uint32_t* link)
{
    FRAGMENTSTORE* store = CurrentRenderBand->fragments;
    if (!store || store->failed) return nullptr;
    // Equality means the last block was filled, because the slot count below moves current on past
    // it. The block added here then gets exactly the index current.
    if (store->current == store->block_count) {
        // The index must stay within 32 bits with the +1 of a link.
        if ((uint64_t)(store->block_count + 1) * kFragmentsPerBlock >= 0xFFFFFFFFull ||
            !AddBlockTransparency(store)) {
            // Nothing here clears this mark again; it lasts until InitTransparency builds a new
            // store.
            store->failed = 1;
            return nullptr;
        }
        store->slot = 0;
    }
    FRAGMENT* f = &store->blocks[store->current][store->slot];
    *link = (uint32_t)store->current * kFragmentsPerBlock + (uint32_t)store->slot + 1;
    if (++store->slot == kFragmentsPerBlock) {
        ++store->current;
        store->slot = 0;
    }
    ++store->made;
    return f;
}

void AddTransparentFragment(const double* normal, int column, int row, double depth, uint16_t z,
                            double u, double v)
{
    RENDERBAND* band = CurrentRenderBand;
    FRAGMENTSTORE* store = band->fragments;
    const int r = row - band->ystart;
    // A negative column would make the modulo below negative and index in front of the row's
    // buckets.
    if (!store || r < 0 || r >= store->rows || column < 0) return;
    uint8_t scratch[3] = {0, 0, 0};
    // Shading goes to a scratch pixel, in blue, green, red order, so the opaque colour in the
    // bitmap stays untouched until compositing.
    ShadePixel(scratch, normal, column, row, depth, u, v);
    uint32_t link = 0;
    FRAGMENT* f = NewTransparentFragment(&link);
    if (!f) return;
    f->column = (uint16_t)column;
    f->depth = z;
    f->blue = scratch[0];
    f->green = scratch[1];
    f->red = scratch[2];
    f->transparency = (uint8_t)(band->material.transparency & 0xFF);
    // Columns 5 and 305 share bucket 5, which is why the fragment records its column. Pushing at
    // the head keeps each chain newest first.
    uint32_t* head = &store->buckets[(size_t)r * kFragmentBucketColumns + column % kFragmentBucketColumns];
    f->next = *head;
    *head = link;
}

int CompareFragmentDepth(const void* a, const void* b)
{
    const uint16_t da = ((const FRAGMENT*)a)->depth, db = ((const FRAGMENT*)b)->depth;
    return da < db ? -1 : da > db ? 1 : 0;
}

void CompositeTransparency()
{
    RENDERBAND* band = CurrentRenderBand;
    FRAGMENTSTORE* store = band->fragments;
    if (!store || !band->bitmap || !band->rows) return;
    const int width = band->zwidth;
    const int rows = store->rows < DIBHeight(band->bitmap) ? store->rows : DIBHeight(band->bitmap);
    // Up to ten visible fragments need no allocation. A larger array, once made, is kept for the
    // pixels that follow.
    FRAGMENT small[10];
    FRAGMENT* work = small;
    int room = 10;
    for (int r = 0; r < rows; ++r) {
        for (int x = 0; x < width; ++x) {
            uint32_t* head = &store->buckets[(size_t)r * kFragmentBucketColumns + x % kFragmentBucketColumns];
            if (!*head) continue;
            const uint16_t zb = band->zbuffer[(size_t)r * width + x];
            int kept = 0;
            // First count, then copy: the work array is sized before any
            // fragment is taken out.
            for (uint32_t l = *head; l;) {
                const FRAGMENT* f = FragmentAtTransparency(store, l);
                // The test is strict: a fragment at the same depth as the opaque surface is not
                // shown. The copying loop must use the same test, or the array could overflow.
                if (f->column == x && f->depth < zb) ++kept;
                l = f->next;
            }
            if (kept > room) {
                auto* exact = (FRAGMENT*)RenderAlloc(sizeof(FRAGMENT) * (size_t)kept);
                if (!exact) {
                    // Compositing stops for the whole band. Pixels already done stay blended, and
                    // this one still has its chain intact.
                    store->failed = 1;
                    if (work != small) free(work);
                    return;
                }
                if (work != small) free(work);
                work = exact;
                room = kept;
            }
            int n = 0;
            // Holding the address of the link, not the fragment, lets the head and a later
            // fragment be unlinked in the same way. Hidden fragments of this column are unlinked
            // too.
            uint32_t* link = head;
            while (*link) {
                FRAGMENT* f = FragmentAtTransparency(store, *link);
                if (f->column != x) {
                    link = &f->next;
                    continue;
                }
                *link = f->next;
                if (f->depth < zb) work[n++] = *f;
            }
            if (!n) continue;
            // Insertion sort: stable, so equal depths keep the bucket's
            // order and every run gives the same picture.
            for (int i = 1; i < n; ++i) {
                const FRAGMENT key = work[i];
                int j = i - 1;
                // Only strictly deeper fragments move back. As chains run newest first, of two
                // equal depths the one added later ends up in front.
                while (j >= 0 && CompareFragmentDepth(&work[j], &key) > 0) {
                    work[j + 1] = work[j];
                    --j;
                }
                work[j + 1] = key;
            }
            // m is the share of what lies behind that still shows through. A fragment with
            // transparency 51 and blue 200 has t = 0.8, so it adds 160 and leaves m = 0.2; over a
            // blue of 100 the result is 180. With transparency 0, m becomes 0 and hides everything
            // deeper.
            double m = 1, acc[3] = {0, 0, 0};
            for (int i = 0; i < n; ++i) {
                const double t = (255 - work[i].transparency) / 255.0;
                acc[0] += m * t * work[i].blue;
                acc[1] += m * t * work[i].green;
                acc[2] += m * t * work[i].red;
                m *= 1 - t;
            }
            uint8_t* px = band->rows[r] + 3 * x;
            for (int k = 0; k < 3; ++k) px[k] = (uint8_t)RoundChannelTransparency(acc[k] + m * px[k]);
        }
    }
    if (work != small) free(work);
}

void FreeTransparency()
{
    RENDERBAND* band = CurrentRenderBand;
    FreeStoreTransparency(band->fragments);
    band->fragments = nullptr;
    band->free_fragments = nullptr;
}

uint64_t FragmentBlocks(uint64_t fragments)
{
    // 5001 fragments take 10000 / 5000 = 2 blocks. None at all still count as one, since
    // InitTransparency takes a block at once.
    const uint64_t blocks = (fragments + kFragmentsPerBlock - 1) / kFragmentsPerBlock;
    return blocks ? blocks : 1;
}
