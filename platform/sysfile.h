// sysfile.h - file names at the system boundary.  The program names files
// in its 8-bit set; the file system takes UTF-8.  Every open, listing and
// write of a file goes through these, so a name the user typed is the name
// the file gets on disk.
#pragma once

#include <cstdio>
#include <string>

namespace plat {

// A program's file name as the file system spells it.
std::string SystemFileName(const char* name);
// A file-system name in the program's set; false (out unchanged) for one
// holding a character the set has no place for.
bool ProgramFileName(const std::string& system_name, std::string* out);
// fopen of a program's file name.
FILE* OpenFile(const char* name, const char* mode);
// A second stream on the file an open stream reads, with a position of its
// own: the same file even when its name was removed or another file saved
// over it meanwhile.  Null when the system cannot give one.
FILE* ReopenFile(FILE* stream, const char* mode);
// The file a write really replaces: a chain of links followed to its end
// (a dangling link to where it points).  In and out in system spelling.
std::string WriteTarget(const std::string& path);
// Makes a rename in the folder (system spelling) reach the disk.
void SyncFolder(const std::string& folder);

}  // namespace plat
