// filepath.h - small file-name services shared by the file commands and the
// bitmap dialogs.
#pragma once

// 1 when the file can be opened for binary reading (closed again at once).
int FileExists(const char* path);
// The full path of `name` (at most 500 characters with its terminator)
// into `buffer`; a relative name is taken from the current folder.
void FullPathName(const char* name, char* buffer);
