// named.h - named views and named construction planes: two lists of the
// document, saved and restored into the active viewport through the
// "Named Views" and "Named Construction Planes" dialogs, and the small
// dialog that asks for a name.
//
// Each entry owns its name.  Save and Rename keep the names of a list
// unique, letter case ignored; the model-file reader appends without that
// test, so a merged file may bring a name twice.  The dialogs act on the
// entry selected in their list, never on the first of its name.
#pragma once

#include "core/list.h"
#include "core/view_types.h"

struct NAMEDVIEW {
    char* name;
    VIEWREC view;
    CPLANE cplane;
    double gridspacing;
    int gridlines;
    int thickfreq;
    int showgrid, showaxes, showicon;
};

struct NAMEDCPLANE {
    char* name;
    CPLANE cplane;
    double gridspacing;
    int gridlines;
    int thickfreq;
};

extern LIST NamedViewList;    // of NAMEDVIEW, grow step 10
extern LIST NamedCplaneList;  // of NAMEDCPLANE, grow step 10

void InitNamedLists();
// Frees every name and both blocks (New, Open and shutdown).
void FreeNamedLists();
// Index of the first entry of that name (letter case ignored), or -1.
int FindNamedView(const char* name);
int FindNamedCplane(const char* name);
// Appends a copy of the entry with a copy of its name, as the model file's
// reader does: no test of the name.  1, or 0 without memory.
int AppendNamedView(const NAMEDVIEW* entry);
int AppendNamedCplane(const NAMEDCPLANE* entry);

// The name dialog "Rename": a heap copy of the typed name (the caller
// frees it), or null when cancelled.
char* AskName(HWND owner, const char* title, const char* initial);

// The commands (also registered as NamedView and NamedCplane); both always
// succeed.
int NamedViews();
int NamedCplanes();

void RegisterNamedDialogs();

// Controls of the two list dialogs and of the name dialog.
constexpr int kNamedList = 101, kNamedSave = 102, kNamedGet = 103, kNamedRename = 104,
              kNamedDelete = 105;
constexpr int kNameEdit = 101;
