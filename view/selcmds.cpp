// selcmds.cpp - the selection commands, Delete and DeleteAll.
#include "view/selcmds.h"

#include "document/kvobject.h"
#include "document/layer.h"
#include "kv/object/base/kv_ob.h"
#include "document/layerdlg.h"
#include "document/mesh.h"
#include "view/select.h"
#include "view/erase.h"
#include "view/viewport.h"
#include "core/command.h"
#include "core/parse.h"

#include <vector>

namespace {

// The shown points of an object for the time of one change.
struct Points {
    HEADER* h;
    double* points = nullptr;
    uint8_t* selected = nullptr;
    int count = 0;
    bool ok = false;
    // Usable only when the class has both GetPoints and PutPoints and GetPoints succeeds; the
    // short-circuit means no points are fetched from a class that could not take them back.
    explicit Points(HEADER* object) : h(object)
    {
        OBJCLASS* c = ClassOf(h);
        ok = c->GetPoints && c->PutPoints && c->GetPoints(h, &points, &selected, &count);
        // Without a selection array the count drops to 0, so a loop up to count never indexes the
        // null pointer.
        if (!selected) count = 0;
    }
    ~Points()
    {
        // Hands the arrays back exactly when GetPoints succeeded. Changes to selected must
        // therefore be made while the Points object lives.
        if (ok) ClassOf(h)->PutPoints(h, &points, &selected, &count);
    }
};

bool SelectedSelcmds(const HEADER* h)
{
    return (h->flags & kHeaderSelected) != 0;
}

// A class with its own Select hook takes over entirely: the header flag is set here only for
// classes that have none.
void Select(HEADER* h)
{
    if (ClassOf(h)->Select)
        ClassOf(h)->Select(h);
    else
        h->flags |= kHeaderSelected;
}

void Unselect(HEADER* h)
{
    if (ClassOf(h)->Unselect)
        ClassOf(h)->Unselect(h);
    else
        h->flags &= ~kHeaderSelected;
}

// Sets (1), clears (0) or inverts (-1) the selection of every shown point,
// or of the object: true when something changed.
bool ChangeSelection(HEADER* h, int how)
{
    if (ObjectPointsAreOn(h)) {
        bool changed = false;
        Points p(h);
        for (int i = 0; p.ok && i < p.count; ++i) {
            // Inverting maps 0 to 1 and any nonzero byte to 0. When setting, a byte such as 2
            // differs from 1, so it is rewritten as 1 and counts as a change.
            uint8_t want = how < 0 ? !p.selected[i] : (uint8_t)how;
            if (p.selected[i] != want) p.selected[i] = want, changed = true;
        }
        return changed;
    }
    bool want = how < 0 ? !SelectedSelcmds(h) : how != 0;
    if (want == SelectedSelcmds(h)) return false;
    want ? Select(h) : Unselect(h);
    return true;
}

// Every pickable object the test admits gets the change, and is repainted.
template <typename Test> int ChangeEach(int how, Test admit)
{
    // The order of the tests matters: ChangeSelection alters the object, so it runs last, and only
    // objects it really changed are repainted.
    for (HEADER* h = FirstHeader; h; h = h->next)
        if (IsObjectPickable(h) && admit(h) && ChangeSelection(h, how)) PaintObject(h);
    UpdateViewports();
    return 1;
}

int ClassNamed(const char* name)
{
    return FindObjectClass(name);
}

// The kind of a kernel object's document object by the kernel object at the
// root of its display tree: 1 curve, 2 surface (face), 3 solid (shell), else 0.
int KernelKind(HEADER* h);

int SelectKernelKind(int kind)
{
    int kv = KvObjectClassIndex();
    return ChangeEach(1, [kv, kind](HEADER* h) {
        // The class test must come first, because KernelKind casts the header to a kernel object's
        // header. Objects showing points are left out since ChangeSelection would select their
        // points instead of the object.
        return h->class_index == kv && !ObjectPointsAreOn(h) && KernelKind(h) == kind;
    });
}

}  // namespace

// Goes by the header flag alone, so an object without that flag is passed over even if some of its
// points are selected. The result tells whether any object was unselected, whatever update is.
int UnselectAll(int update)
{
    int changed = 0;
    for (HEADER* h = FirstHeader; h; h = h->next) {
        if (!SelectedSelcmds(h)) continue;
        Unselect(h);
        PaintObject(h);
        changed = 1;
    }
    if (update && changed) UpdateViewports();
    return changed;
}

int UnselectAllNoUpdate()
{
    return UnselectAll(0);
}

void UnselectObject(HEADER* h)
{
    if (!h) return;
    Unselect(h);
    PaintObject(h);
}

// -1 means a null object or one whose points are not shown; 0 also covers points that could not be
// fetched.
int CountSelectedPoints(HEADER* h)
{
    if (!h || !ObjectPointsAreOn(h)) return -1;
    Points p(h);
    int n = 0;
    for (int i = 0; p.ok && i < p.count; ++i)
        if (p.selected[i]) ++n;
    return n;
}

namespace {

void SetCandidate(const SELCANDIDATE* c, bool on)
{
    if (!c || !c->object) return;
    // A point index counts only while the object shows its points; otherwise the whole object is
    // changed. An index past the count changes nothing.
    if (c->point >= 0 && ObjectPointsAreOn(c->object)) {
        // The inner block ends p, and so puts the points back, before PaintObject below draws the
        // object.
        Points p(c->object);
        if (p.ok && c->point < p.count) p.selected[c->point] = on;
    } else if (on) {
        Select(c->object);
    } else {
        Unselect(c->object);
    }
    PaintObject(c->object);
}

}  // namespace

void SelectCandidate(const SELCANDIDATE* c)
{
    SetCandidate(c, true);
}

void UnselectCandidate(const SELCANDIDATE* c)
{
    SetCandidate(c, false);
}

int IsSelectionWord(const char* word)
{
    static const char* const kWords[] = {"w", "c", "all", "none", "invert", "SelectLayer"};
    if (!word) return 0;
    for (const char* w : kWords)
        if (SameTextIgnoringCase(word, w)) return 1;
    return 0;
}

// Only the window and crossing words use keep and pass on their own result. The other known words
// give 0 whatever their command returned, so a cancelled layer choice is also 0; -1 marks a null
// or unknown word.
int RunSelectionWord(const char* word, int keep)
{
    if (!word) return -1;
    if (SameTextIgnoringCase(word, "w")) return WindowOrCrossing(keep, 0);
    if (SameTextIgnoringCase(word, "c")) return WindowOrCrossing(keep, 1);
    if (SameTextIgnoringCase(word, "all"))
        All();
    else if (SameTextIgnoringCase(word, "none"))
        None();
    else if (SameTextIgnoringCase(word, "invert"))
        Invert();
    else if (SameTextIgnoringCase(word, "SelectLayer"))
        SelectLayer();
    else
        return -1;
    return 0;
}

// Grows by one ring only: new vertices are marked with bit 2 while growth starts only from bit 1.
// With triangles 0 1 2 and 1 2 3 and vertex 0 selected, the first marks 1 and 2, the second finds
// no bit 1, and vertex 3 stays clear. The last loop turns every mark into 1.
void GrowSelectionRing(const int* triangles, int ntri, uint8_t* selected, int nverts)
{
    if (!triangles || !selected) return;
    for (int t = 0; t < ntri; ++t) {
        const int* v = triangles + 3 * t;
        // A triangle with any index outside the vertex array is skipped whole.
        if (v[0] < 0 || v[1] < 0 || v[2] < 0 || v[0] >= nverts || v[1] >= nverts || v[2] >= nverts)
            continue;
        for (int k = 0; k < 3; ++k)
            if (selected[v[k]] & 1) {
                selected[v[(k + 1) % 3]] |= 2;
                selected[v[(k + 2) % 3]] |= 2;
            }
    }
    for (int i = 0; i < nverts; ++i)
        if (selected[i]) selected[i] = 1;
}

int All()
{
    return ChangeEach(1, [](HEADER*) { return true; });
}

int None()
{
    // Unlike ChangeEach this does not ask IsObjectPickable, so objects that cannot be picked are
    // cleared too.
    for (HEADER* h = FirstHeader; h; h = h->next)
        if (ChangeSelection(h, 0)) PaintObject(h);
    UpdateViewports();
    return 1;
}

int Invert()
{
    return ChangeEach(-1, [](HEADER*) { return true; });
}

int WindowSelect()
{
    return WindowOrCrossing(-1, 0) == 0;
}

int CrossingSelect()
{
    return WindowOrCrossing(-1, 1) == 0;
}

int SelectConnected()
{
    // Only meshes have triangles.
    for (HEADER* h = FirstHeader; h; h = h->next) {
        MESHOBJ* m = AsMesh(h);
        if (!m || !m->points_on || !IsObjectPickable(h)) continue;
        GrowSelectionRing(m->faces, m->nfaces, m->point_selected, m->npoints);
        PaintObject(h);
    }
    UpdateViewports();
    return 1;
}

int SelectLayer()
{
    int layer = ChooseLayer("Pick layer to select");
    if (layer < 0 || layer >= LayerCount() || !GetLayer(layer)->on) return 0;
    for (HEADER* h = FirstHeader; h; h = h->next) {
        // Selects whole objects, even those showing points, and does not test whether they can be
        // picked.
        if (h->layer != layer || SelectedSelcmds(h)) continue;
        Select(h);
        PaintObject(h);
    }
    DocumentModified = 1;
    CheckLayers();
    UpdateViewports();
    return 1;
}

int SelMesh()
{
    int mesh = ClassNamed("Mesh");
    return ChangeEach(
        1, [mesh](HEADER* h) { return h->class_index == mesh && !ObjectPointsAreOn(h); });
}

int SelPoint()
{
    return ChangeEach(1, [](HEADER* h) { return h->class_index == PointClassIndex; });
}

int SelCurve()
{
    return SelectKernelKind(1);
}

int SelSurface()
{
    return SelectKernelKind(2);
}

int SelSolid()
{
    return SelectKernelKind(3);
}

int SelLight()
{
    int light = ClassNamed("Spotlight");
    return ChangeEach(1, [light](HEADER* h) { return h->class_index == light; });
}

int Delete()
{
    if (GetObjects(1) != 0) return 0;
    EraseRestore();
    // The selected objects are gathered first because deleting during the walk would lose the next
    // link.
    std::vector<HEADER*> selected;
    for (HEADER* h = FirstHeader; h; h = h->next)
        if (SelectedSelcmds(h)) selected.push_back(h);
    for (HEADER* h : selected) {
        // A class without CanDelete always allows deletion; a refused object stays in the document
        // and is repainted.
        if (!ClassOf(h)->CanDelete || ClassOf(h)->CanDelete(h))
            DeleteHeader(h);
        else
            PaintObject(h);
    }
    UpdateViewports();
    return 1;
}

// Takes every object without asking CanDelete. The loop ends only because DeleteHeader moves
// FirstHeader on each time.
int DeleteAll()
{
    while (FirstHeader) DeleteHeader(FirstHeader);
    RegenAllViewports();
    return 1;
}

namespace {

int KernelKind(HEADER* h)
{
    DISPLAYOBJ* root = reinterpret_cast<KVOBJHEADER*>(h)->kvobject;
    // An object with no root or no kernel object behind it yields type 0.
    switch (root && root->kvobp ? kv_type(root->kvobp) : 0) {
    case KV_CURVE_ID: return 1;
    case KV_FACE_ID: return 2;
    case KV_SHELL_ID: return 3;
    default: return 0;
    }
}

}  // namespace
