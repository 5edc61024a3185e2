// object.cpp - the object class table and the object list.
#include "document/object.h"

#include "shell/console.h"

#include <cstdlib>
#include <strings.h>

OBJCLASS* ObjectClasses = nullptr;
int ObjectClassCount = 0;
int PointClassIndex = -1;
HEADER* FirstHeader = nullptr;

int CreateObjectClassTable()
{
    ObjectClasses = (OBJCLASS*)calloc(kMaxObjectClasses, sizeof(OBJCLASS));
    ObjectClassCount = 0;
    return ObjectClasses != nullptr;
}

int NewObjectClass() { return ObjectClassCount++; }

int FindObjectClass(const char* name)
{
    if (!ObjectClasses || !name) return -1;
    for (int i = 0; i < ObjectClassCount; ++i)
        if (ObjectClasses[i].name && strcasecmp(ObjectClasses[i].name, name) == 0) return i;
    return -1;
}

void FreeObjectClassTable()
{
    if (ObjectClasses)
        for (int i = 0; i < ObjectClassCount; ++i) {
            free(ObjectClasses[i].name);
            ObjectClasses[i].name = nullptr;
        }
    free(ObjectClasses);
    ObjectClasses = nullptr;
    ObjectClassCount = 0;
    PointClassIndex = -1;
}

void HookupObject(HEADER* h)
{
    if (!h) return;
    if (h->next || h->prev) {
        ConsolePrintf("Error - hookup object - prev or next is not NULL\n");
        return;
    }
    h->next = FirstHeader;
    if (FirstHeader) FirstHeader->prev = h;
    FirstHeader = h;
}

void UnhookObject(HEADER* h)
{
    if (!h) return;
    if (h->prev) h->prev->next = h->next;
    if (h->next) h->next->prev = h->prev;
    if (!(h->flags & kHeaderInUndo) && FirstHeader == h) FirstHeader = h->next;
    h->next = h->prev = nullptr;
}
