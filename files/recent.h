// recent.h - the list of recently used model files: kept in the settings
// file under [RecentFiles], shown at the end of the File menu, newest first.
//
// The list holds heap copies of full paths; Max (key "Max", default 10) is
// how many entries are kept.  It lives from LoadRecentFiles at start-up to
// SaveRecentFiles at shutdown.
#pragma once

#include "core/list.h"

// char* entries, newest first.
extern LIST RecentFiles;
extern int RecentFilesMax;

// Reads Max and the keys "1" to Max (never more than 100); an entry "x"
// (letter case ignored) ends the list.
void LoadRecentFiles();
// Writes the entries under "1" to n, deletes the keys n + 1 to 30 (or to Max,
// at most 100, when it is above 30), frees the
// list.  Max is not written.  Nothing when the list was never loaded.
void SaveRecentFiles();
// Puts a copy of the path at the front (an equal entry, compared exactly, is
// removed first) and trims the list to Max.
void AddRecentFile(const char* path);
void TrimRecentFiles();
// Menu identifiers 120 to 130: queues Open with that entry in double quotes;
// an entry holding a double quote is refused with a message.
void OpenRecentFile(int identifier);
// The path of entry i, or null.
const char* RecentFile(int i);
