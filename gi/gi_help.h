// gi_help.h - the kernel command family's help table and the two commands
// that list it: help on the console, writehelp into a text file.
#pragma once

#include <cstdio>

// Rows of three texts (name, help text, category) in registration order,
// ended by one null pointer; sorted in place by the first listing.
extern const char* GI_HelpTable[];

// Lists the table: to the console when file is null (DEBUG categories
// left out), else every row into the file.  The first listing sorts.
void GI_ListHelp(FILE* file);
// The help text in lines of "    %s\n" of at most 60 characters, each cut
// at the last blank within its first 61 (a longer word at 60); to the
// console when file is null.
void GI_WriteWrapped(FILE* file, const char* text);
// The number of times the table has been sorted (0 or 1).
int GI_HelpSortCount();

int help();
// 1 when the file was written; 0 cancelled, or when writing or closing it
// failed ("*Cancel*").
int writehelp();
