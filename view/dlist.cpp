// dlist.cpp - display lists.
#include "view/dlist.h"

#include "core/blockpool.h"
#include "core/console.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// What a viewport's stamp was given for.
struct VIEWKEY {
    // Compared by address only, never followed; null marks a cleared slot.
    const VIEWPORT* vp;
    double proj[16];
    double clip[4];
    int projection;
    uint32_t stamp;
};

// Slots are taken in turn: a 33rd viewport displaces the entry in slot 0, whose viewport simply
// gets a new stamp when it next asks.
constexpr int kViewKeys = 32;
VIEWKEY g_keys[kViewKeys];
uint32_t g_last_stamp = 0;
int g_next_slot = 0;

// Stamp 0 matches no view, because DlistViewStamp never returns it.
void Forget(DLIST* list)
{
    list->stamp = 0;
    list->kept = 0;
}

// The list records and the chords regenerations make come from pools: a
// walk over the objects in the order their lists were made reads them one
// after another, and no chord list costs a heap call.
BLOCKPOOL g_records = {nullptr, 64 * 1024, 0};
BLOCKPOOL g_chords = {nullptr, 64 * 1024, 0};

// The lines of a list whose lines are pooled moved to an array of their own
// with room for max lines: false, the list unchanged, when memory runs out.
bool Unpool(DLIST* list, int max)
{
    // Lines already in their own array stay as they are, and max is then ignored.
    if (!list->pooledlines) return true;
    auto* own = static_cast<DLINE*>(malloc(sizeof(DLINE) * (size_t)max));
    if (!own) return false;
    if (list->numlines > 0) memcpy(own, list->lines, sizeof(DLINE) * (size_t)list->numlines);
    // The slot goes back only after the copy, since the lines are read from it until then.
    GivePoolSlot(list->lines);
    list->lines = own;
    list->maxlines = max;
    list->pooledlines = 0;
    return true;
}

// Pool slots and malloc arrays must each go back the way they came, which pooledlines decides. The
// counts are left alone, so a caller that keeps the list must set numlines and maxlines itself.
void FreeLines(DLIST* list)
{
    if (list->pooledlines)
        GivePoolSlot(list->lines);
    else
        free(list->lines);
    list->lines = nullptr;
    list->pooledlines = 0;
}

}  // namespace

uint32_t DlistViewStamp(const VIEWPORT* vp)
{
    VIEWKEY* key = nullptr;
    for (VIEWKEY& k : g_keys)
        if (k.vp == vp) {
            key = &k;
            break;
        }
    // The doubles are compared as bytes, so 0.0 against -0.0 counts as a change; that costs a new
    // stamp but never yields a wrong match.
    if (key && key->projection == vp->projection &&
        memcmp(key->proj, vp->rasterproj, sizeof key->proj) == 0 &&
        memcmp(key->clip, vp->clipbox, sizeof key->clip) == 0)
        return key->stamp;
    if (!key) {
        key = &g_keys[g_next_slot];
        g_next_slot = (g_next_slot + 1) % kViewKeys;
    }
    key->vp = vp;
    memcpy(key->proj, vp->rasterproj, sizeof key->proj);
    memcpy(key->clip, vp->clipbox, sizeof key->clip);
    key->projection = vp->projection;
    // When the counter wraps past 4294967295 to 0 it is stepped on to 1, keeping 0 free to mean
    // "nothing kept".
    if (++g_last_stamp == 0) ++g_last_stamp;
    key->stamp = g_last_stamp;
    return key->stamp;
}

// Without this, a later viewport allocated at the same address with an equal projection and clip
// box would inherit the old stamp.
void ForgetDlistViewStamp(const VIEWPORT* vp)
{
    for (VIEWKEY& k : g_keys)
        if (k.vp == vp) k = VIEWKEY{};
}

void ForgetKeptDlines(DLIST* chain)
{
    for (DLIST* d = chain; d; d = d->next) Forget(d);
}

DLIST* FindDlist(DLIST* chain, const VIEWPORT* vp)
{
    for (DLIST* d = chain; d; d = d->next)
        if (d->viewptr == vp) return d;
    return nullptr;
}

// Does not look for a list vp already has: a second one would hide the first from FindDlist.
// Callers that are not sure use FindOrNewDlist.
DLIST* NewDlist(DLIST** chain, VIEWPORT* vp, int lines, int points)
{
    auto* d = static_cast<DLIST*>(TakePoolSlot(&g_records, sizeof(DLIST)));
    if (!d) return nullptr;
    *d = DLIST{};
    if (lines > 0) {
        d->lines = (DLINE*)malloc(sizeof(DLINE) * (size_t)lines);
        if (!d->lines) {
            ConsolePrintf("Couldn't allocate memory for %ld display lines\n", (long)lines + 1);
            GivePoolSlot(d);
            return nullptr;
        }
        d->maxlines = lines;
    }
    if (points > 0) {
        d->points = (DPOINT*)malloc(sizeof(DPOINT) * (size_t)points);
        if (!d->points) {
            ConsolePrintf("Couldn't allocate memory for %ld display points\n", (long)points + 1);
            // A plain free is right here: a new list's lines come from malloc, or are null when
            // none were asked for.
            free(d->lines);
            GivePoolSlot(d);
            return nullptr;
        }
        d->maxpoints = points;
    }
    d->viewptr = vp;
    // Linked only once every allocation has succeeded, so a failure leaves the chain as it was.
    d->next = *chain;
    if (*chain) (*chain)->prev = d;
    *chain = d;
    return d;
}

// The counts size a new list only; one that is found keeps its arrays and contents.
DLIST* FindOrNewDlist(DLIST** chain, VIEWPORT* vp, int lines, int points)
{
    DLIST* d = FindDlist(*chain, vp);
    return d ? d : NewDlist(chain, vp, lines, points);
}

static void FreeOne(DLIST* d)
{
    FreeLines(d);
    free(d->points);
    GivePoolSlot(d);
}

void FreeDlists(DLIST** chain)
{
    for (DLIST* d = *chain; d;) {
        DLIST* next = d->next;
        FreeOne(d);
        d = next;
    }
    *chain = nullptr;
}

void FreeDlistForViewport(DLIST** chain, const VIEWPORT* vp)
{
    DLIST* d = FindDlist(*chain, vp);
    if (!d) return;
    // A list without a predecessor is the head, so the chain pointer itself moves on.
    if (d->prev)
        d->prev->next = d->next;
    else
        *chain = d->next;
    if (d->next) d->next->prev = d->prev;
    FreeOne(d);
}

// Reallocates an array to `count` entries of `size` bytes; count 0 frees it.
static bool Resize(void** array, int count, size_t size)
{
    // Handled apart because realloc to zero bytes may return null, which would read as a failure.
    if (count == 0) {
        free(*array);
        *array = nullptr;
        return true;
    }
    // Held in a separate pointer: when realloc fails the old array is still valid and still owned
    // by the list.
    void* grown = realloc(*array, size * (size_t)count);
    if (!grown) return false;
    *array = grown;
    return true;
}

int GrowDlistLines(DLIST* list, int n)
{
    Forget(list);
    // The subtraction tests for overflow without overflowing: maxlines 2147480000 with n 10000 is
    // refused.
    if (n <= 0 || list->maxlines > INT32_MAX - n) return 0;
    // A pool slot cannot be passed to realloc. Unpool sets maxlines itself, so n is not added
    // again here.
    if (list->pooledlines) return Unpool(list, list->maxlines + n) ? 1 : 0;
    if (!Resize((void**)&list->lines, list->maxlines + n, sizeof(DLINE))) return 0;
    list->maxlines += n;
    return 1;
}

int SetDlistLinesPooled(DLIST* list, const DLINE* lines, int n)
{
    if (n <= 0) return 0;
    auto* slot = static_cast<DLINE*>(TakePoolSlot(&g_chords, sizeof(DLINE) * (size_t)n));
    if (!slot) return 0;
    // Copied before the old lines are released, so the source may be the list's own array.
    memcpy(slot, lines, sizeof(DLINE) * (size_t)n);
    Forget(list);
    FreeLines(list);
    list->lines = slot;
    // The list is exactly full, so the next append moves it out of the pool: 40 lines become an
    // own array with room for 10040.
    list->numlines = list->maxlines = n;
    list->pooledlines = 1;
    return 1;
}

int DlistPoolBlocks()
{
    return g_records.blocks + g_chords.blocks;
}

size_t SetDlistPoolBlockBytes(size_t bytes)
{
    SetPoolBlockBytes(&g_records, bytes);
    return SetPoolBlockBytes(&g_chords, bytes);
}

// Points are never pooled and have no kept entries, so there is nothing to move or forget, unlike
// for lines.
int GrowDlistPoints(DLIST* list, int n)
{
    if (n <= 0 || list->maxpoints > INT32_MAX - n) return 0;
    if (!Resize((void**)&list->points, list->maxpoints + n, sizeof(DPOINT))) return 0;
    list->maxpoints += n;
    return 1;
}

int ShrinkDlistLines(DLIST* list)
{
    // Kept lines past the cut would be lost: with 40 kept and numlines 25, entries 25 to 39 go, so
    // the whole claim is dropped.
    if (list->numlines < list->kept) Forget(list);
    if (list->numlines == list->maxlines) return 1;
    if (list->pooledlines) {
        // A slot keeps its place in its block: only its count is cut.
        if (list->numlines == 0) FreeLines(list);
        list->maxlines = list->numlines;
        return 1;
    }
    // On failure maxlines still tells the true size of the larger array.
    if (!Resize((void**)&list->lines, list->numlines, sizeof(DLINE))) return 0;
    list->maxlines = list->numlines;
    return 1;
}

int ShrinkDlistPoints(DLIST* list)
{
    if (list->numpoints == list->maxpoints) return 1;
    if (!Resize((void**)&list->points, list->numpoints, sizeof(DPOINT))) return 0;
    list->maxpoints = list->numpoints;
    return 1;
}

int ShrinkDlist(DLIST* list)
{
    int ok = ShrinkDlistPoints(list);
    // The lines are shrunk even when the points failed; with ok tested first they would be
    // skipped.
    return ShrinkDlistLines(list) && ok;
}

int AddDline(DLIST* list, const DLINE* line)
{
    // Needed even when there is room: after ClearDlistContents the kept lines still lie in the
    // array, and this append overwrites the first of them.
    Forget(list);
    if (list->numlines >= list->maxlines && !GrowDlistLines(list, kDlistGrowth)) return 0;
    list->lines[list->numlines++] = *line;
    return 1;
}

int AddDpoint(DLIST* list, const DPOINT* point)
{
    if (list->numpoints >= list->maxpoints && !GrowDlistPoints(list, kDlistGrowth)) return 0;
    list->points[list->numpoints++] = *point;
    return 1;
}

int AddDlineCallback(int x1, int y1, int x2, int y2, double, double, void* data)
{
    // The casts keep 16 bits, so callers must pass coordinates within -32768 to 32767.
    DLINE line{(int16_t)x1, (int16_t)y1, (int16_t)x2, (int16_t)y2};
    return AddDline((DLIST*)data, &line);
}

void ClearDlistContents(DLIST* list)
{
    // Stamp and kept are not touched. Shrinking while numlines is still 0 would forget the kept
    // lines and free the array, so the list has to be filled first.
    list->numlines = 0;
    list->numpoints = 0;
    list->rect.xmin = list->rect.ymin = list->rect.xmax = list->rect.ymax = 0;
}
