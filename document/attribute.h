// attribute.h - named attributes of document objects: small blocks of data
// looked up by name (letter case ignored), such as the layer an object came
// from before Hide or Freeze moved it.
//
// A header owns its attribute chain (newest first); each attribute owns its
// name and value.
#pragma once

#include <cstdint>

struct HEADER;

struct ATTRIBUTE {
    ATTRIBUTE* next;  // the next attribute of the same object, null at the end
    char* name;       // heap copy
    int32_t size;     // bytes in value
    void* value;      // heap block, null while empty
};

// The object's first attribute of that name, or null.
ATTRIBUTE* FindAttribute(HEADER* h, const char* name);
// The existing attribute of that name, or a new empty one at the front; null
// without memory.  The caller fills value and size (freeing an old value).
ATTRIBUTE* AddAttribute(HEADER* h, const char* name);
// Unlinks and frees attr when it is one of the object's attributes.
void RemoveAttribute(HEADER* h, ATTRIBUTE* attr);
// Frees the whole chain; the header's list becomes empty.
void FreeAttributes(HEADER* h);
// Sets an attribute to a text with its NUL (made when missing); 1, or 0
// without memory (the attribute then keeps its old value).
int SetTextAttribute(HEADER* h, const char* name, const char* text);
