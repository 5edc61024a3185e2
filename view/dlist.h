// dlist.h - display lists: per viewport, the pixel segments and points one
// display node (or mesh, or spotlight) projects to, so it can be redrawn,
// erased, bounded and hit-tested without projecting its curves again.
//
// Each node keeps a chain of lists, newest at the head, at most one per
// viewport.  A chain is rebuilt for a viewport when it is regenerated and
// that viewport's list is freed when the viewport closes.  Arrays grow by
// kDlistGrowth entries when an append finds them full and are shrunk to
// size after filling.
#pragma once

#include "core/view_types.h"

#include <cstddef>

constexpr int kDlistGrowth = 10000;
constexpr int kDlistInitialLines = 100;  // a kernel object's new list

DLIST* FindDlist(DLIST* chain, const VIEWPORT* vp);
// A new zero-filled list linked at the head of *chain, arrays allocated for
// positive counts; NULL (nothing left allocated, a console message) when
// memory runs out.
DLIST* NewDlist(DLIST** chain, VIEWPORT* vp, int lines, int points);
DLIST* FindOrNewDlist(DLIST** chain, VIEWPORT* vp, int lines, int points);
// Frees every list of the chain; the chain becomes NULL.
void FreeDlists(DLIST** chain);
// Unlinks and frees the viewport's list, if any.
void FreeDlistForViewport(DLIST** chain, const VIEWPORT* vp);
// max grows by n: 1, or 0 with the list unchanged.
int GrowDlistLines(DLIST* list, int n);
int GrowDlistPoints(DLIST* list, int n);
// Arrays reallocated to their counts (freed for 0): 1, or 0 on failure.
int ShrinkDlistLines(DLIST* list);
int ShrinkDlistPoints(DLIST* list);
int ShrinkDlist(DLIST* list);  // points, then lines
// The list's lines become a copy of lines[0 .. n), numlines = maxlines =
// n, held in the shared chord pool: lists filled one after another lie one
// after another, and no heap call is made per list.  What the list held
// before is given back and its kept lines are forgotten.  1, or 0 with the
// list unchanged for n <= 0 or when no pool block can be had.  Growing such
// a list first moves its lines to an array of its own.
int SetDlistLinesPooled(DLIST* list, const DLINE* lines, int n);
// The heap blocks the pools of list records and chords hold now.
int DlistPoolBlocks();
// Test hook: the size of the pools' blocks from now on (64 KB at start);
// the size before.
size_t SetDlistPoolBlockBytes(size_t bytes);
// Appends, growing by kDlistGrowth when full: 1, or 0 when that fails.
int AddDline(DLIST* list, const DLINE* line);
int AddDpoint(DLIST* list, const DPOINT* point);
// The segment callback of BezierToScreenLines: appends (x1, y1, x2, y2) to
// the DLIST passed as data; the span parameters are not kept.
int AddDlineCallback(int x1, int y1, int x2, int y2, double t1, double t2, void* data);
// Emptied before a regeneration: no lines or points, a zero rect; the
// arrays stay, and with them the kept lines.
void ClearDlistContents(DLIST* list);

// Kept lines (DLIST.stamp, .kept).  A view stamp names what the flattening
// of a span into a viewport's back buffer depends on (its raster projection,
// clip box and kind of projection): equal stamps, equal lines.  Never 0.
// An append or growth of a list, or a shrink below what it kept, forgets
// those lines.
uint32_t DlistViewStamp(const VIEWPORT* vp);
// The viewport is gone: its stamp is not handed out again.
void ForgetDlistViewStamp(const VIEWPORT* vp);
// Every list of the chain forgets its kept lines (their source changed).
void ForgetKeptDlines(DLIST* chain);
