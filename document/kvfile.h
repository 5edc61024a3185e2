// kvfile.h - kernel objects stored outside the document: the class's scene
// chunk (the kernel object stream in a memory block) and whole .kv files,
// a sequence of kernel objects in the stream's file form.
//
// A .kv file is written newest object first and read back one object after
// another, each added at the head of the object list, so a read reverses
// the order of the objects written.
#pragma once

#include "document/object.h"

struct OBJCLASS;

// Fills the kernel-object class's makechunk and ReadChunk slots.
void FillKvFileSlots(OBJCLASS* c);

// The scene chunk of a kernel-object header: 1 with a new block (free) of
// the object's stream bytes and its length, or 0 with null outputs ("Not
// enough memory to process object\n" when the block cannot be allocated).
int KvObjectChunk(HEADER* h, void** block, long* size);
// A new unlinked kernel-object header read from a scene chunk (a CHUNK of
// point.h), or null ("error reading databuffer\n" when no object came out).
HEADER* ReadKvObjectChunk(void* chunk);

// The objects of a .kv file read without touching the document: 1 with a
// new array (FreeKvFileObjects) of *count unlinked headers in file order,
// or 0 with a console line and nothing made when the file cannot be opened
// or any object in it cannot be read or wrapped.  An empty file gives 1
// with no headers.
int ReadKvFileObjects(const char* path, HEADER*** headers, int* count);
// Adds headers read by ReadKvFileObjects to the document in their order
// (CreateHeader while MergingFile is set, else HookupObject), each built
// and drawn, then brings the viewports up to date; frees the array.
void AddKvFileObjects(HEADER** headers, int count);
// Frees headers that were never added, and the array.
void FreeKvFileObjects(HEADER** headers, int count);

// Reads the .kv file into the document: 1, or 0 (with a console line) when
// the file cannot be opened or read to its end, the document then unchanged.
int ReadKvFile(const char* path);
// Writes the document's kernel objects, newest first (with selected_only,
// only those selected and not showing their points), to a new .kv file: 1,
// or 0 with a console line when the file cannot be created or written.
int WriteKvFile(const char* path, int selected_only);
// The user's file while a save writes its temporary file (null otherwise):
// what the writers' messages name.
extern const char* SavingFileName;
