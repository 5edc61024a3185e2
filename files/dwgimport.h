// dwgimport.h - drawings read into the document: the program's reader
// context (made at start-up, destroyed at shutdown), the conversion's
// records turned into document objects, and the solids a drawing keeps
// frozen until a Boolean combines them.
#pragma once

struct DwgContext;
struct GK_Export;
struct IMPORTSTAGE;
struct KV_OB;
struct KV_SHELL;

// The program-wide reader context; null before start-up, after shutdown, or
// when it could not be made.
extern DwgContext* DwgProgramContext;

// Makes the context (kept in DwgProgramContext) and returns it; null when
// memory is short.
DwgContext* CreateDwgContext();
// Frees the context and every drawing still open in it; clears the global.
void DestroyDwgContext();

// The files folder's start-up step: the context after the command table.
// A context that cannot be made does not end start-up: drawings then fail
// to open.
int StartDwgReader();

// A solid held back from the document until a Boolean names it: the
// record's handle text (compared up to 24 characters) and the kernel
// object, which the node owns.  The list is newest first.
struct FROZENSOLID {
    char handle[25];
    KV_OB* object;
    FROZENSOLID* next;
};

// Pushes a node keyed by the record's handle that takes *object (the
// caller's pointer becomes null): 1, or 0 when the node cannot be had (the
// object is then deleted and the pointer cleared).
int FreezeSolid(const GK_Export* record, KV_OB** object);
// Unlinks the newest node whose handle equals the text (24 characters) and
// hands it out in *node: 1, or 0 with *node null when there is none or the
// text is null.  The caller frees the node (and owns its object).
int TakeFrozenSolid(const char* handle, FROZENSOLID** node);
// Frees every node and the solids still frozen: they never reach the
// document.
void FreeFrozenSolids();
// The frozen nodes held now (for tests).
int CountFrozenSolids();

// One import's state, reached by the conversion callback through the
// options' user data: the count of objects staged (first, as the callback's
// count), the stage, and whether the import failed for want of memory.
struct DWGIMPORT {
    int count;
    IMPORTSTAGE* stage;
    int failed;
};

// The conversion's callback: the record's objects staged (user data: a
// DWGIMPORT).  0 to go on; 1 for a kind outside 0..20 ("ALERT illegal
// geometry type\n" counted as a library error) or when memory ran out
// (the import's `failed` set).  A record whose objects cannot be built
// stages nothing and the reading goes on.
int AddExportedGeometry(void* user_data, GK_Export* record);

// The Boolean of two solid-modeling operands (operation 1 difference, 2
// union, 3 intersection) as a new object in *result (a shell, or a part
// of two shells for a solid with a cavity).  The operands stay the
// caller's and unchanged.  0 with the result; 1 when the operands lie
// apart and no result exists; -1 when the Boolean cannot be made.
int CombineAMEOperands(int operation, KV_OB* a, KV_OB* b, KV_OB** result);
// Two shells that do not touch as one: b's faces join a's ring and a's box
// becomes the union of both; b is deleted and *b cleared.  1, or 0 for a
// null or faceless shell (nothing changed).
int JoinApartShells(KV_SHELL* a, KV_SHELL** b);

// The object a Boolean result becomes in the document: a part's shells (a
// solid and its cavities, the cavities' faces facing into them) joined
// into one shell, the part deleted; any other object as it is.  Null for
// a part without shells (deleted).
KV_OB* JoinPartShells(KV_OB* ob);

// The staged reader of drawings (".dwg"): 1 with the whole drawing staged
// and "Read %d entities from DWG file.\n" printed; 0 with the stage empty
// after "Unable to open file %s.\n", a damaged-file line (the drawing or
// memory failed anywhere), "Reading %s cancelled - nothing was read\n" or
// "No objects found in %s\n".
int StageDwgFile(const char* path, IMPORTSTAGE* stage);
// Open's reader as Merge and Import call it: the drawing staged, then
// added to the document (one undo step when merging); viewports updated.
// 1, or 0 with the document unchanged.
int ReadDwgFile(const char* path);
