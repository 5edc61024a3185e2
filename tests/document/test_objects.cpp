// test_objects.cpp - the test object class.
#include "document/test_objects.h"

#include "document/layer.h"
#include "core/command.h"
#include "core/parse.h"
#include "core/undo.h"

#include <cstdlib>
#include <cstring>

namespace testobj {

namespace {

// Stays -1 until Register runs; Make stamps it on new headers, and the list walks compare against
// it.
int g_class = -1;
int g_next_id = 1;
// Raised by Make and lowered by FreeTest. Register leaves it alone, unlike the ids and the
// FreeDlist count.
int g_live = 0;
int g_free_dlist = 0;

TESTOBJ* Of(HEADER* h)
{
    // Valid because header is the first member of TESTOBJ, so both share one address.
    return reinterpret_cast<TESTOBJ*>(h);
}

int FreeTest(HEADER* h)
{
    // Must come before free, or the neighbours in the list would keep pointing at released memory.
    UnhookObject(h);
    free(h);
    --g_live;
    return 1;
}

void FreeDlist(HEADER*, VIEWPORT*)
{
    ++g_free_dlist;
}

int SelectTest(HEADER* h)
{
    h->flags |= kHeaderSelected;
    return 1;
}

int UnselectTest(HEADER* h)
{
    // The flag makes the object stay selected, yet the call still reports 1.
    if (!Of(h)->refuse_unselect) h->flags &= ~kHeaderSelected;
    return 1;
}

// Reads ids until "." or the end of the queue.
std::vector<int> ReadIds()
{
    std::vector<int> ids;
    char word[100];
    for (;;) {
        GetNextWord(word, sizeof word);
        int id;
        // The word that stops the loop is consumed too, even when it is neither "." nor a number.
        if (!word[0] || strcmp(word, ".") == 0 || !ParseInt(word, &id)) break;
        ids.push_back(id);
    }
    return ids;
}

int MakeObjects()
{
    char word[100];
    GetNextWord(word, sizeof word);
    int n = 0;
    if (!ParseInt(word, &n)) return 0;
    for (int i = 0; i < n; ++i) CreateHeader(&Make()->header);
    return 1;
}

int DeleteObjects()
{
    // All ids are read before the first deletion; unknown ones are skipped.
    for (int id : ReadIds())
        if (TESTOBJ* t = Find(id)) DeleteHeader(&t->header);
    return 1;
}

int ReplaceObject()
{
    std::vector<int> ids = ReadIds();
    if (ids.empty()) return 0;
    TESTOBJ* old = Find(ids[0]);
    if (!old) return 0;
    TESTOBJ* made = Make();
    // Copied while the old object is still sure to exist, before DeleteHeader takes it.
    made->header.layer = old->header.layer;
    DeleteHeader(&old->header);
    CreateHeader(&made->header);
    return 1;
}

int MakeAndDrop()
{
    TESTOBJ* t = Make();
    CreateHeader(&t->header);
    DeleteHeader(&t->header);
    return 1;
}

int SelectObjects()
{
    for (int id : ReadIds())
        if (TESTOBJ* t = Find(id)) ClassOf(&t->header)->Select(&t->header);
    return 1;
}

TESTOBJ* FindIn(HEADER* first, int id)
{
    // The class test comes first: a header of another class has no id to read.
    for (HEADER* h = first; h; h = h->next)
        if (h->class_index == g_class && Of(h)->id == id) return Of(h);
    return nullptr;
}

std::vector<int> Ids(HEADER* first)
{
    std::vector<int> ids;
    // Objects of other classes show as -1, so they still count in the length.
    for (HEADER* h = first; h; h = h->next)
        ids.push_back(h->class_index == g_class ? Of(h)->id : -1);
    return ids;
}

}  // namespace

int Register()
{
    g_next_id = 1;
    g_free_dlist = 0;
    g_class = NewObjectClass();
    OBJCLASS* c = &ObjectClasses[g_class];
    c->name = strdup("TestObj");
    c->Free = FreeTest;
    c->FreeDlist = FreeDlist;
    c->Select = SelectTest;
    c->Unselect = UnselectTest;
    RegisterCommand("MakeObjects", MakeObjects);
    RegisterCommand("DeleteObjects", DeleteObjects);
    RegisterCommand("ReplaceObject", ReplaceObject);
    RegisterCommand("MakeAndDrop", MakeAndDrop);
    RegisterCommand("SelectObjects", SelectObjects);
    return g_class;
}

TESTOBJ* Make()
{
    // Zeroed memory leaves the links null, as hooking up requires, and the object unselected.
    auto* t = static_cast<TESTOBJ*>(calloc(1, sizeof(TESTOBJ)));
    t->header.class_index = (int16_t)g_class;
    t->header.layer = CurrentLayer;
    t->header.red = t->header.green = t->header.blue = 255;
    t->id = g_next_id++;
    ++g_live;
    return t;
}

TESTOBJ* Find(int id)
{
    // The pool is searched second, so a deleted object can still be found while undo holds it.
    TESTOBJ* t = FindIn(FirstHeader, id);
    return t ? t : FindIn(UndoHeader, id);
}

std::vector<int> DocumentIds()
{
    return Ids(FirstHeader);
}
std::vector<int> PoolIds()
{
    return Ids(UndoHeader);
}
int Live()
{
    return g_live;
}
int FreeDlistCalls()
{
    return g_free_dlist;
}

std::string Text(const std::vector<int>& ids)
{
    std::string s;
    // For {1, 2} the first pass adds "1" and the second " 2", giving "1 2" with no trailing space.
    for (int id : ids) s += (s.empty() ? "" : " ") + std::to_string(id);
    return s;
}

}  // namespace testobj
