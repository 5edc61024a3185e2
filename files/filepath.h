// filepath.h - small file-name services shared by the file commands and the
// bitmap dialogs.
#pragma once

// The room of a file name in the file commands and dialogs, terminator included.
constexpr int FilePathField = 500;

// 1 when the file can be opened for binary reading (closed again at once).
int FileExists(const char* path);
// The full path of `name` into `buffer` (FilePathField characters); a
// relative name is taken from the current folder.  1, or 0 with an empty
// buffer when the path does not fit or the current folder cannot be named.
int FullPathName(const char* name, char* buffer);
