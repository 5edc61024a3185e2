// importstage.h - what an exchange-format reader made, held outside the
// document until the whole file was read.
//
// A reader fills a stage from its stream and never touches the document;
// Open empties the document only after a good stage, and Merge commits the
// stage as one undo step.  A file that fails anywhere adds nothing.
#pragma once

#include <cstdio>

struct HEADER;

struct IMPORTSTAGE {
    HEADER** headers;  // unlinked objects in the order they are to be added
    int count;
    int room;
};

// Appends an unlinked header: 1, or 0 when the array cannot grow (the
// header is then freed).
int StageObject(IMPORTSTAGE* stage, HEADER* h);
// Frees every staged object; the stage is empty again.
void DiscardStage(IMPORTSTAGE* stage);
// Adds the staged objects to the document in stage order (CreateHeader
// while MergingFile is set, else HookupObject), each built and drawn; the
// stage is empty again.
void CommitStage(IMPORTSTAGE* stage);

// "File Error - %s is damaged - nothing was read\n".
void ReportDamagedFile(const char* path);
// "No objects found in %s\n".
void ReportNoObjects(const char* path);

// A path entry's last step: 1 when the reader read the whole file (ok) and
// staged at least one object; otherwise 0, the stage empty, with the
// damaged-file or no-objects line printed.
int FinishStage(const char* path, IMPORTSTAGE* stage, bool ok);
// Opens path and stages its stream with reader (1 when it read the whole
// stream), then FinishStage.  A file that does not open prints `unopened`,
// a format given the path, and gives 0.
int StageStreamFile(const char* path, IMPORTSTAGE* stage, const char* unopened,
                    int (*reader)(FILE* file, IMPORTSTAGE* stage));

// A reader's path entry: 1 with a stage holding at least one object, or 0
// with its messages printed and the stage empty.
typedef int (*STAGEREADER)(const char* path, IMPORTSTAGE* stage);
// The path entry's stage committed into the current document: 1 or 0.
int ReadThroughStage(const char* path, STAGEREADER reader);
