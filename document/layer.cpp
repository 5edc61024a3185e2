// layer.cpp - the layer table, per-object layer tests and pens, the repair
// step after every command, and the layer commands that need no dialog.
#include "document/layer.h"

#include "document/attribute.h"
#include "document/object.h"
#include "render/palette.h"
#include "core/console.h"
#include "core/parse.h"
#include "core/undo.h"
#include "view/viewport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

LIST LayerList = {nullptr, 0, 0, (int32_t)sizeof(LAYER), 20};
int CurrentLayer = 0;

namespace {

HPEN g_layer_pen = nullptr;
uint8_t g_pen_rgb[3];

// The object lists held valid indexes into a table of g_checked_count
// layers at the last check; since then objects were linked only with valid
// indexes unless g_look_at_all.
int g_checked_count = 0;
bool g_look_at_all = true;

constexpr char kHidePrev[] = "BrHidePrevLayer";
constexpr char kFreezePrev[] = "BrFreezePrevLayer";

// The header's layer, its index repaired to 0 when out of range.  A table
// left empty by a failed allocation answers with a shown, thawed black layer.
LAYER* ObjectLayer(HEADER* h)
{
    if (h->layer < 0 || h->layer >= LayerList.count) h->layer = 0;
    if (LAYER* l = GetLayer(h->layer)) return l;
    static LAYER fallback;
    fallback = LAYER{};
    fallback.on = fallback.thawed = fallback.flag3 = fallback.flag4 = 1;
    return &fallback;
}

// The class's Unselect, then the object drawn again.
void UnselectAndPaint(HEADER* h)
{
    if (ClassOf(h)->Unselect) ClassOf(h)->Unselect(h);
    PaintObject(h);
}

// Selected shown points, -1 when the object shows none.
int CountSelectedPoints(HEADER* h)
{
    OBJCLASS* c = ClassOf(h);
    if (!c->GetPoints || !c->PutPoints) return -1;
    double* points = nullptr;
    uint8_t* selected = nullptr;
    int count = 0;
    if (!c->GetPoints(h, &points, &selected, &count)) return -1;
    int n = 0;
    for (int i = 0; selected && i < count; ++i)
        if (selected[i]) ++n;
    c->PutPoints(h, &points, &selected, &count);
    return n;
}

bool IsSelected(const HEADER* h)
{
    return (h->flags & kHeaderSelected) != 0;
}

bool OnHiddenLayer(HEADER* h)
{
    return !ObjectLayer(h)->on;
}

// Step 4 of the repair for one list; true when something stayed selected.
bool UnselectOnHiddenLayers(HEADER* first)
{
    bool stayed = false;
    for (HEADER* h = first; h; h = h->next) {
        if (!IsSelected(h) || !OnHiddenLayer(h)) continue;
        if (ObjectPointsAreOn(h))
            ObjectPointsOff(h);
        else
            UnselectAndPaint(h);
        if (IsSelected(h)) stayed = true;
    }
    return stayed;
}

void RepairObjectLayers(HEADER* first)
{
    for (HEADER* h = first; h; h = h->next)
        if (h->layer < 0 || h->layer >= LayerList.count) h->layer = 0;
}

void SetLayerFields(LAYER* l, const char* name)
{
    memset(l, 0, sizeof *l);
    snprintf(l->name, sizeof l->name, "%s", name);
    l->on = l->thawed = l->flag3 = l->flag4 = 1;
    DefaultLayerColor(&l->red, &l->green, &l->blue);
}

const char* TextValue(const ATTRIBUTE* a)
{
    if (!a || !a->value || a->size <= 0) return "";
    // The value is the name with its NUL; a value without one is cut.
    const char* v = static_cast<const char*>(a->value);
    return memchr(v, 0, (size_t)a->size) ? v : "";
}

// Hide and Freeze: every selected object remembers its layer's name and
// moves to the layer `target`, which `prepare` sets up.
void ParkSelectedObjects(const char* attribute, const char* target, void (*prepare)(LAYER*))
{
    for (HEADER* h = FirstHeader; h; h = h->next) {
        if (!IsSelected(h)) continue;
        char previous[sizeof(LAYER::name)];
        snprintf(previous, sizeof previous, "%s", ObjectLayer(h)->name);
        SetTextAttribute(h, attribute, previous);
        int i = FindOrAddLayer(target);
        if (i < 0) continue;
        prepare(GetLayer(i));
        h->layer = i;
    }
    RegenAllViewports();
}

// Show and Thaw: every object that remembers a layer returns to it.
void ReturnParkedObjects(const char* attribute)
{
    for (HEADER* h = FirstHeader; h; h = h->next) {
        ATTRIBUTE* a = FindAttribute(h, attribute);
        if (!a) continue;
        int i = FindOrAddLayer(TextValue(a));
        if (i < 0) continue;
        GetLayer(i)->on = 1;
        h->layer = i;
        RemoveAttribute(h, a);
    }
    RegenAllViewports();
}

void Remap(HEADER* first, const std::vector<int>& to_new)
{
    for (HEADER* h = first; h; h = h->next)
        if (h->layer >= 0 && h->layer < (int)to_new.size()) h->layer = to_new[h->layer];
}

}  // namespace

void NoteObjectLayer(const HEADER* h)
{
    if (h->layer < 0 || h->layer >= LayerList.count) g_look_at_all = true;
}

void NoteLayerIndexes()
{
    g_look_at_all = true;
}

void CheckLayers()
{
    // A table that had to be made or a current layer out of range means
    // layer state was set outside the program's own paths: every object's
    // index is looked at then, as after a table that shrank.
    bool repaired = false;
    if (LayerList.count == 0) {
        LAYER l;
        SetLayerFields(&l, "Default");
        AddListItem(&LayerList, &l);
        repaired = true;
    }
    if (LayerList.count == 0) return;  // no memory: nothing can be repaired
    if (CurrentLayer < 0 || CurrentLayer >= LayerList.count) {
        CurrentLayer = 0;
        repaired = true;
    }
    GetLayer(CurrentLayer)->on = 1;
    if (repaired || g_look_at_all || LayerList.count < g_checked_count) {
        RepairObjectLayers(FirstHeader);
        RepairObjectLayers(UndoHeader);
    }
    g_look_at_all = false;
    g_checked_count = LayerList.count;
    // Only a hidden or a frozen layer can hold objects to unselect: without
    // one the object lists need no second look.
    bool hidden = false, frozen = false;
    for (int i = 0; i < LayerList.count; ++i) {
        const LAYER* l = GetLayer(i);
        hidden = hidden || !l->on;
        frozen = frozen || !l->thawed;
    }
    if (ObjectClasses && hidden) {
        if (UnselectOnHiddenLayers(FirstHeader))
            ConsolePrintf("Warning - there is a selected object on a hidden layer.\n");
        if (UnselectOnHiddenLayers(UndoHeader))
            ConsolePrintf("Warning - there is a selected undo object on a hidden layer.\n");
    }
    if (ObjectClasses && frozen) {
        bool unselected = false;
        for (HEADER* h = FirstHeader; h; h = h->next) {
            if (!IsSelected(h) || ObjectLayer(h)->thawed) continue;
            if (!ObjectPointsAreOn(h) || CountSelectedPoints(h) > 0) {
                UnselectAndPaint(h);
                unselected = true;
            }
        }
        if (unselected) UpdateViewports();
    }
}

int FindLayer(const char* name)
{
    if (!name) return -1;
    for (int i = 0; i < LayerList.count; ++i)
        if (SameTextIgnoringCase(GetLayer(i)->name, name)) return i;
    return -1;
}

int NewLayer(const char* name)
{
    char made[32];
    if (!name) {
        snprintf(made, sizeof made, "Layer%d", LayerList.count);
        name = made;
    }
    LAYER l;
    SetLayerFields(&l, name);
    if (!AddListItem(&LayerList, &l)) return -1;
    return LayerList.count - 1;
}

int FindOrAddLayer(const char* name)
{
    int i = FindLayer(name);
    return i >= 0 ? i : NewLayer(name);
}

int LayerUsedByObjects(int i)
{
    for (HEADER* h = FirstHeader; h; h = h->next)
        if (h->layer == i) return 1;
    return 0;
}

int LayerUsedByUndoObjects(int i)
{
    for (HEADER* h = UndoHeader; h; h = h->next)
        if (h->layer == i) return 1;
    return 0;
}

int IsObjectVisible(HEADER* h)
{
    return ObjectLayer(h)->on;
}

int IsObjectFrozen(HEADER* h)
{
    return ObjectLayer(h)->thawed == 0;
}

int ObjectColorIndex(HEADER* h)
{
    // A redraw asks once per object, nearly always for the same colour.
    static int last_rgb = -1, last_reserved = -1, last_index = 0;
    LAYER* l = ObjectLayer(h);
    const int rgb = (l->red << 16) | (l->green << 8) | l->blue;
    if (rgb != last_rgb || ReservedColors != last_reserved) {
        last_index = ShadePaletteIndex(l->red, l->green, l->blue);
        last_rgb = rgb;
        last_reserved = ReservedColors;
    }
    return last_index;
}

HPEN CreateObjectPen(HEADER* h)
{
    LAYER* l = ObjectLayer(h);
    return CreatePen(PS_SOLID, 1, PALETTERGB(l->red, l->green, l->blue));
}

int LayerColorIndex(int i)
{
    LAYER* l = GetLayer(i);
    return l ? ShadePaletteIndex(l->red, l->green, l->blue) : 0;
}

HPEN GetLayerPen()
{
    LAYER* l = GetLayer(CurrentLayer);
    uint8_t rgb[3] = {0, 0, 0};
    if (l) rgb[0] = l->red, rgb[1] = l->green, rgb[2] = l->blue;
    if (g_layer_pen && memcmp(rgb, g_pen_rgb, 3) == 0) return g_layer_pen;
    DeleteLayerPen();
    g_layer_pen = CreatePen(PS_SOLID, 1, PALETTERGB(rgb[0], rgb[1], rgb[2]));
    memcpy(g_pen_rgb, rgb, 3);
    return g_layer_pen;
}

void DeleteLayerPen()
{
    if (g_layer_pen) DeleteObject(g_layer_pen);
    g_layer_pen = nullptr;
}

void DefaultLayerColor(uint8_t* r, uint8_t* g, uint8_t* b)
{
    *r = *g = *b = 0;
}

void FrozenLayerColor(uint8_t* r, uint8_t* g, uint8_t* b)
{
    *r = *g = *b = 124;
}

int CompareLayerNames(const char* a, const char* b)
{
    auto upper = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : (int)c; };
    for (;; ++a, ++b) {
        int x = upper((unsigned char)*a), y = upper((unsigned char)*b);
        if (x != y || !x) return x - y;
    }
}

void FreeLayerTable()
{
    FreeList(&LayerList);
}

int ThawAll()
{
    for (int i = 0; i < LayerList.count; ++i) GetLayer(i)->thawed = 1;
    return 1;
}

int ShowAll()
{
    for (int i = 0; i < LayerList.count; ++i) GetLayer(i)->on = 1;
    RegenAllViewports();
    return 1;
}

int Hide()
{
    ParkSelectedObjects(kHidePrev, "Hidden", [](LAYER* l) { l->on = 0; });
    return 1;
}

int Show()
{
    ReturnParkedObjects(kHidePrev);
    return 1;
}

int Freeze()
{
    ParkSelectedObjects(kFreezePrev, "Frozen", [](LAYER* l) {
        FrozenLayerColor(&l->red, &l->green, &l->blue);
        l->thawed = 0;
        l->on = 1;
    });
    return 1;
}

int Thaw()
{
    ReturnParkedObjects(kFreezePrev);
    return 1;
}

int SortLayers()
{
    int n = LayerList.count;
    std::vector<LAYER> entries(n);
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i) {
        entries[i] = *GetLayer(i);
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return CompareLayerNames(entries[a].name, entries[b].name) < 0;
    });
    std::vector<int> to_new(n);
    for (int k = 0; k < n; ++k) {
        *GetLayer(k) = entries[order[k]];
        to_new[order[k]] = k;
    }
    Remap(FirstHeader, to_new);
    Remap(UndoHeader, to_new);
    if (CurrentLayer >= 0 && CurrentLayer < n) CurrentLayer = to_new[CurrentLayer];
    ConsolePrintf("Sorted layers alphabetically.\n");
    return 1;
}
