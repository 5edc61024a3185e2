// gi_readiges.h - readiges: every independent geometric entity of an IGES
// file through the bridge into the document, with an optional journal of
// the file's sections and directory.
#pragma once

#include "gk/iges/igesr.h"
#include "kv/object/kv_types.h"

// The handler: "*Cancel*" and 0 when the import was cancelled or refused,
// else 1.
int readiges();

// The import: 0, or the code that cancelled or refused it (dialogs and
// questions answered Cancel, a file the reader cannot begin: -1, an entity
// that cannot be read or memory that ran out: that code).  Objects are
// added only after the whole file was read, so a refused file adds nothing.
int GI_ReadIges();

// The bridge's user function: counts, tidies and stages the object (value
// is the import's run record); 0.
int GI_IgesAddObject(GK_IGESR_FILE* pIGESRfile, void* value, GK_IGES_DE* pGoverningDE,
                     GK_IGES_DE* pDE, int level, const float* rgb, KV_OB* ob);

// The text and "\n" into the journal (a FILE*) when there is one.
void GI_IgesLogLine(void* log, const char* text);

// The journal's name proposed for an IGES path (out of size bytes): the
// last component's extension replaced by ".log", else ".log" appended.
void GI_IgesLogName(const char* path, char* out, int size);

// The values kept between runs: the folder of the last file and the four
// answers (log, blanked, layers, colours).  Reset puts back the initial
// ones (empty, Yes, No, No, No).
const char* GI_IgesFolder();
void GI_IgesAnswers(int* answers);
void GI_IgesResetRemembered();
