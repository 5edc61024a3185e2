// attribute.cpp - named attributes of document objects.
#include "document/attribute.h"

#include "document/object.h"
#include "core/parse.h"

#include <cstdlib>
#include <cstring>

ATTRIBUTE* FindAttribute(HEADER* h, const char* name)
{
    if (!h || !name) return nullptr;
    for (ATTRIBUTE* a = h->attributes; a; a = a->next)
        if (a->name && SameTextIgnoringCase(a->name, name)) return a;
    return nullptr;
}

ATTRIBUTE* AddAttribute(HEADER* h, const char* name)
{
    if (!h || !name) return nullptr;
    if (ATTRIBUTE* a = FindAttribute(h, name)) return a;
    // The zeroed block is what makes a new attribute empty: value null and size 0.
    auto* a = static_cast<ATTRIBUTE*>(calloc(1, sizeof(ATTRIBUTE)));
    char* copy = strdup(name);
    // Either allocation may have failed; free ignores the null one.
    if (!a || !copy) {
        free(a);
        free(copy);
        return nullptr;
    }
    a->name = copy;
    a->next = h->attributes;
    h->attributes = a;
    return a;
}

static void FreeAttribute(ATTRIBUTE* a)
{
    free(a->name);
    free(a->value);
    free(a);
}

void RemoveAttribute(HEADER* h, ATTRIBUTE* attr)
{
    if (!h || !attr) return;
    // link is the pointer that leads to the current attribute, the header's or its predecessor's
    // next, so the front needs no case of its own. An attr from another object is never met and
    // stays untouched.
    for (ATTRIBUTE** link = &h->attributes; *link; link = &(*link)->next)
        if (*link == attr) {
            *link = attr->next;
            FreeAttribute(attr);
            return;
        }
}

void FreeAttributes(HEADER* h)
{
    if (!h) return;
    while (ATTRIBUTE* a = h->attributes) {
        // Unlinked first, since next lies in the block about to be freed.
        h->attributes = a->next;
        FreeAttribute(a);
    }
}

int SetTextAttribute(HEADER* h, const char* name, const char* text)
{
    ATTRIBUTE* a = AddAttribute(h, name);
    if (!a || !text) return 0;
    // Copied before the old value is freed, so text may point into that value.
    char* copy = strdup(text);
    if (!copy) return 0;
    free(a->value);
    a->value = copy;
    a->size = (int32_t)strlen(text) + 1;
    return 1;
}
