// layer.h - the layer table, the current layer, the per-object layer tests,
// colours and pens, the repair step run after every command, and the layer
// commands.
//
// Objects refer to layers by position (HEADER.layer), so every change of
// positions re-indexes the objects of the document and of the undo pool.  A
// layer index out of range is repaired to 0 wherever an object's layer is
// looked up, and by CheckLayers after every command.  The table always holds
// at least one entry after CheckLayers.
#pragma once

#include "core/list.h"

#include "platform/win.h"

#include <cstdint>

struct HEADER;

struct LAYER {
    char name[256];  // NUL-terminated
    int32_t on;      // 1 shown, 0 hidden
    int32_t thawed;  // 1 its objects can be picked, 0 frozen
    int32_t flag3;   // 1 on every new layer; kept in the model file only
    int32_t flag4;   // as flag3
    uint8_t red, green, blue;
};

// Longest name the Edit Layers dialog lets the user type.
constexpr int kLayerNameMax = 47;

// The table: LAYER entries, grow step 20.  New objects go to CurrentLayer.
extern LIST LayerList;
extern int CurrentLayer;

inline LAYER* GetLayer(int i)
{
    return static_cast<LAYER*>(GetListItem(&LayerList, i));
}
inline int LayerCount()
{
    return LayerList.count;
}

// The repair step: a "Default" layer in an empty table, a valid and shown
// current layer, valid object layers, no selected objects on hidden or
// frozen layers.
void CheckLayers();
// What lets the repair step look only at what changed: an object's layer
// index is in range when it joins the object list (HookupObject notes it)
// and stays so while the table does not shrink.  Code that writes indexes
// of listed objects otherwise calls NoteLayerIndexes; the next check then
// looks at every object.
void NoteObjectLayer(const HEADER* h);
void NoteLayerIndexes();
// Index of the first layer of that name (letter case ignored), or -1.
int FindLayer(const char* name);
// Appends a layer: the name, or "Layer%d" with the count before it for
// null; all four flags 1; black.  Its index, or -1 without memory.
int NewLayer(const char* name);
int FindOrAddLayer(const char* name);
// 1 when an object of the object list, or of the undo pool, is on layer i.
int LayerUsedByObjects(int i);
int LayerUsedByUndoObjects(int i);

// Per-object operations; each repairs the header's layer index first.
int IsObjectVisible(HEADER* h);
int IsObjectFrozen(HEADER* h);
int ObjectColorIndex(HEADER* h);
// A new solid pen of width 1 in the layer's colour; the caller deletes it.
HPEN CreateObjectPen(HEADER* h);
// No check of i.
int LayerColorIndex(int i);
// A pen in the current layer's colour, kept and reused while that colour
// stays the same.  DeleteLayerPen deletes it.
HPEN GetLayerPen();
void DeleteLayerPen();
void DefaultLayerColor(uint8_t* r, uint8_t* g, uint8_t* b);
void FrozenLayerColor(uint8_t* r, uint8_t* g, uint8_t* b);

// Upper-case character by character; a prefix sorts first.  <0, 0, >0.
int CompareLayerNames(const char* a, const char* b);
// Frees the table (at shutdown).
void FreeLayerTable();

// Commands without a dialog (those that choose a layer are in layerdlg.h).
int ThawAll();
int ShowAll();
int Hide();
int Show();
int Freeze();
int Thaw();
int SortLayers();
